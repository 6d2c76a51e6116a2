// Decimal rounding in the nine modes: ties, values meant as decimals, exact integers,
// negative places, values left unchanged, and scales beyond the integer step.

#include "engine/sql/decimal_rounding.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

struct TModeRow {
    double Value;
    int32_t Digits;
    long double Results[9];  // modes 1 to 9
};

}  // namespace

TEST(DecimalRounding, EveryModeOnTiesAndBoundaries) {
    const TModeRow ModeRows[] = {
        {2.5, 0, {2, 3, 2, 2, 3, 2, 3, 2, 3}},
        {-2.5, 0, {-2, -2, -3, -2, -3, -3, -2, -2, -3}},
        {3.5, 0, {4, 4, 3, 3, 4, 3, 4, 3, 4}},
        {2.4, 0, {2, 2, 2, 2, 2, 2, 3, 2, 3}},
        {-2.4, 0, {-2, -2, -2, -2, -2, -3, -2, -2, -3}},
        // Exact integers are not pushed to the next one.
        {3.0, 0, {3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {-3.0, 0, {-3, -3, -3, -3, -3, -3, -3, -3, -3}},
        // 1.005 is held just below itself and still rounds as the decimal it means.
        {1.005, 2, {1, 1.01L, 1, 1, 1.01L, 1, 1.01L, 1, 1.01L}},
        {-1.005, 2, {-1, -1, -1.01L, -1, -1.01L, -1.01L, -1, -1, -1.01L}},
        {2.675, 2, {2.68L, 2.68L, 2.67L, 2.67L, 2.68L, 2.67L, 2.68L, 2.67L, 2.68L}},
        {0.125, 2, {0.12L, 0.13L, 0.12L, 0.12L, 0.13L, 0.12L, 0.13L, 0.12L, 0.13L}},
        // Negative places round to tens, hundreds, ...
        {1234.5, -2, {1200, 1200, 1200, 1200, 1200, 1200, 1300, 1200, 1300}},
        {1250, -2, {1200, 1300, 1200, 1200, 1300, 1200, 1300, 1200, 1300}},
        {1350, -2, {1400, 1400, 1300, 1300, 1400, 1300, 1400, 1300, 1400}},
        {-1250, -1, {-1250, -1250, -1250, -1250, -1250, -1250, -1250, -1250, -1250}},
    };
    for (const TModeRow& Row : ModeRows)
        for (uint8_t Mode = 1; Mode <= 9; ++Mode)
            EXPECT_EQ(RoundDecimalDouble(Row.Value, Row.Digits, Mode), Row.Results[Mode - 1])
                << Row.Value << " to " << Row.Digits << " places, mode " << int(Mode);
}

TEST(DecimalRounding, TheToleranceDecidesTies) {
    EXPECT_EQ(RoundDecimal(1.005, 2, 0, drHalfUp), 1);
    EXPECT_EQ(RoundDecimal(1.005, 2, DoubleRelativeTolerance, drHalfUp), 1.01L);
    EXPECT_EQ(RoundDecimal(3.0, 0, 0.1, drRndUp), 3);
    EXPECT_EQ(RoundDecimal(3.2, 0, 0.1, drRndUp), 3);  // within the tolerance of 3
}

TEST(DecimalRounding, ValuesLeftUnchanged) {
    const long double NaN = std::numeric_limits<long double>::quiet_NaN();
    const long double Infinity = std::numeric_limits<long double>::infinity();
    EXPECT_EQ(RoundDecimal(2.5, 0, DoubleRelativeTolerance, drNone), 2.5);
    EXPECT_TRUE(std::isnan(RoundDecimal(NaN, 2, DoubleRelativeTolerance, drHalfUp)));
    EXPECT_EQ(RoundDecimal(Infinity, 2, DoubleRelativeTolerance, drHalfUp), Infinity);
    EXPECT_EQ(RoundDecimal(-Infinity, 2, DoubleRelativeTolerance, drRndDown), -Infinity);
    // An unknown mode rounds to the nearest, ties to even, without the tolerance.
    EXPECT_EQ(RoundDecimalDouble(2.5, 0, 10), 2);
    EXPECT_EQ(RoundDecimalDouble(3.5, 0, 200), 4);
}

TEST(DecimalRounding, ScalesBeyondTheIntegerStepKeepTheValue) {
    struct TLargeCase {
        long double Value;
        int32_t Digits;
        long double Result;
    };
    const TLargeCase Cases[] = {
        {1e19L, 0, 1e19L},
        {-1e19L, 0, -1e19L},
        {1e300L, 2, 1e300L},
        {123.456L, 17, 123.456L},
        {123.456L, 4932, 123.456L},
        {123.456L, INT_MAX, 123.456L},
        {123.456L, -4932, 0},
        {123.456L, INT_MIN, 0},
        {9e18L, 0, 9e18L},
        // Scaled, these fit the integer step, but their tolerance covers half a unit: shifted
        // by it, whole numbers would move to other whole numbers.
        {123.456L, 15, 123.456L},
        {1e16L, 0, 1e16L},
        {-123456789012345678.0L, 0, -123456789012345678.0L},
    };
    for (const TLargeCase& Case : Cases)
        for (uint8_t Mode = 1; Mode <= 9; ++Mode)
            EXPECT_EQ(RoundDecimal(Case.Value, Case.Digits, DoubleRelativeTolerance, Mode),
                      Case.Result)
                << Case.Value << " to " << Case.Digits << " places, mode " << int(Mode);
    // Just below that point the tolerance still decides ties.
    EXPECT_EQ(RoundDecimalDouble(4e14 + 0.5, 0, drHalfUp), 4e14L + 1);
    EXPECT_EQ(RoundDecimalDouble(4e14 + 0.5, 0, drHalfEven), 4e14L);
    EXPECT_EQ(RoundDecimalDouble(4e14 + 1, 0, drRndUp), 4e14L + 1);
    // The largest scale still rounds a value of that size.
    long double Huge = RoundDecimal(6e4931L, -4932, DoubleRelativeTolerance, drHalfUp);
    EXPECT_TRUE(std::isfinite(Huge));
    EXPECT_NEAR(static_cast<double>(Huge / 1e4931L), 10.0, 1e-12);
}
