/*
 * Checks Format, which fills a printf-like template from a list of TFormatArg values, and
 * FormatFixed, which writes a number with a set count of decimals. Type letters, widths,
 * precisions, "*" and indexed arguments are covered, as are mismatched arguments, which raise
 * EConvertError, and separators taken from a TFormatSettings.
 */
#include "platform/os/format.h"

#include <gtest/gtest.h>

#include "platform/os/exception.h"

// Precision pads digits after the sign ("-00005"). -1 in hex shows 32 bits, %f defaults to two
// decimals, and %e writes fifteen digits and a three-digit exponent.
TEST(Format, IntegersWidthsAndPrecisions) {
    struct Case {
        const char* Fmt;
        TFormatArg Arg;
        const char* Expected;
    } Cases[] = {
        {"%d", 42, "42"},
        {"%.5d", 2011, "02011"},
        {"%5d", 2011, " 2011"},
        {"%-5d|", 7, "7    |"},
        {"%.5d", -5, "-00005"},
        {"%x", 255, "FF"},
        {"%.4x", 255, "00FF"},
        {"%x", -1, "FFFFFFFF"},
        {"%u", 4000000000u, "4000000000"},
        {"%d", int64_t(-9000000000LL), "-9000000000"},
        {"%s", "abc", "abc"},
        {"%.2s", "abc", "ab"},
        {"%5s", "ab", "   ab"},
        {"%f", 1.5, "1.50"},
        {"%.3f", 2.0, "2.000"},
        {"%n", 1234567.891, "1,234,567.89"},
        {"%g", 0.5, "0.5"},
        {"%g", 1e20, "1E20"},
        {"%e", 1234.5, "1.23450000000000E+003"},
        {"100%%", 1, "100%"},
    };
    for (const Case& C : Cases) {
        // "100%%" takes no argument, so it gets an empty list.
        if (std::string(C.Fmt) == "100%%") {
            EXPECT_EQ(Format(C.Fmt, {}), C.Expected);
            continue;
        }
        EXPECT_EQ(Format(C.Fmt, {C.Arg}), C.Expected) << C.Fmt;
    }
    // "*" takes the width 4 from the list; "%1:s" picks the argument by its index.
    EXPECT_EQ(Format("%*d", {4, 1}), "   1");
    EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}), "b a");
}

TEST(Format, MismatchesRaiseConvertErrors) {
    // A wrong argument kind, too few arguments, an unknown letter and a lone "%" all raise.
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    EXPECT_THROW(Format("%s", {1}), EConvertError);
    EXPECT_THROW(Format("%f", {1}), EConvertError);
    EXPECT_THROW(Format("%d %d", {1}), EConvertError);
    EXPECT_THROW(Format("%q", {1}), EConvertError);
    EXPECT_THROW(Format("%", {}), EConvertError);
}

TEST(Format, FixedUsesTheSettingsSeparators) {
    TFormatSettings Greek;
    Greek.DecimalSeparator = ',';
    Greek.ThousandSeparator = '.';
    EXPECT_EQ(FormatFixed(1234.5, 2, true, Greek), "1.234,50");
    // -0.001 rounds to zero and loses its minus sign. Without settings, '.' and ',' are used.
    EXPECT_EQ(FormatFixed(-0.001, 2, false, Greek), "0,00");
    EXPECT_EQ(FormatFixed(-1234567.125, 1, true), "-1,234,567.1");
}
