// The program's colour, number and date texts.

#include "platform/formats/formats.h"

#include <gtest/gtest.h>

#include "platform/os/exception.h"

// StringToColor takes names in any case, "$" hex with six or eight digits, decimal, and "0x" hex.
// Numbers are blue-green-red, so $0000FF is red, and clLtGray reads as clSilver.
TEST(ColorTexts, NamesAndNumbersInBlueGreenRedOrder) {
    struct {
        const char* Text;
        TColor Color;
    } Cases[] = {
        {"clWhite", 0xFFFFFF},  {"clred", 0x0000FF},     {"CLBLUE", 0xFF0000},
        {"$0080FF", 0x0080FF},  {"$009DFF9D", 0x9DFF9D}, {"16777215", 0xFFFFFF},
        {"0x00FF00", 0x00FF00}, {"clNone", clNone},      {"clLtGray", clSilver},
    };
    for (const auto& Case : Cases) EXPECT_EQ(StringToColor(Case.Text), Case.Color) << Case.Text;
    // ColorToString gives the name when a colour has one, otherwise "$" and eight hex digits.
    EXPECT_EQ(ColorToString(clWhite), "clWhite");
    EXPECT_EQ(ColorToString(0x6F9DFF), "$006F9DFF");
    EXPECT_EQ(ColorToString(0x0080FF), "$000080FF");
    // $0000FF is pure red: blue-green-red order.
    QColor Red = ToQColor(StringToColor("$0000FF"));
    EXPECT_EQ(Red, QColor(255, 0, 0));
    // Red goes to the low byte: QColor(0x9D, 0xFF, 0x80) packs to 0x80FF9D. clNone maps to an
    // invalid QColor.
    EXPECT_EQ(FromQColor(QColor(0x9D, 0xFF, 0x80)), TColor(0x80FF9D));
    EXPECT_FALSE(ToQColor(clNone).isValid());
}

TEST(ColorTexts, EveryColourReadsBackFromItsText) {
    for (TColor Color : {clBlack, clMaroon, clSkyBlue, TColor(0x123456), TColor(0xABCDEF)})
        EXPECT_EQ(StringToColor(ColorToString(Color)), Color);
}

TEST(ColorTexts, AnythingElseIsAConversionError) {
    // Empty text, an unknown name, a bare "$", a bad digit, more than 32 bits and a name without
    // "cl" all fail. TryStringToColor returns false and StringToColor raises.
    for (const char* Text : {"", "clPink", "$", "$12345G", "12a", "$1FFFFFFFF", "white"}) {
        TColor Color;
        EXPECT_FALSE(TryStringToColor(Text, Color)) << Text;
        EXPECT_THROW(StringToColor(Text), EConvertError) << Text;
    }
}

TEST(ProgramFormats, DecimalCommaAndDayMonthYearWhateverTheProcessSettings) {
    TFormatSettings Saved = FormatSettings();
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ThousandSeparator = ',';
    // NumberText uses a decimal comma and thousands dots even while the process settings hold '.'
    // and ','. -0.125 to one decimal gives "-0,1".
    EXPECT_EQ(NumberText(1234.5, 2, true), "1.234,50");
    EXPECT_EQ(NumberText(-0.125, 1), "-0,1");
    // ApplyProgramFormats writes those separators and the dd/MM/yyyy date into the process
    // settings, so FloatToStr follows them. Saved puts the old settings back.
    ApplyProgramFormats();
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(FormatSettings().ThousandSeparator, '.');
    EXPECT_EQ(FormatSettings().ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    FormatSettings() = Saved;
}

TEST(ProgramFormats, DatesBetweenTheProgramAndQt) {
    EXPECT_EQ(DateText(QDate(2016, 2, 29)), "29/02/2016");
    // Day 0 is 30 Dec 1899, and the fraction is the time: 0.75 is 18:00. -1.25 is 29 Dec 1899 at
    // 06:00, with the time counted forward from that day's start.
    EXPECT_EQ(DateTimeToQDate(0), QDate(1899, 12, 30));
    EXPECT_EQ(QDateToDateTime(QDate(2024, 1, 1)), EncodeDate(2024, 1, 1));
    EXPECT_EQ(DateTimeToQTime(0.75), QTime(18, 0));
    EXPECT_DOUBLE_EQ(QTimeToDateTime(QTime(6, 0)), 0.25);
    EXPECT_EQ(DateTimeToQDate(-1.25), QDate(1899, 12, 29));
    EXPECT_EQ(DateTimeToQTime(-1.25), QTime(6, 0));
    // TextToDate reads day/month/year with single digits allowed. ISO order and 31 February give
    // an invalid QDate.
    EXPECT_EQ(TextToDate("3/1/2024"), QDate(2024, 1, 3));
    EXPECT_FALSE(TextToDate("2024-01-03").isValid());
    EXPECT_FALSE(TextToDate("31/02/2024").isValid());
}
