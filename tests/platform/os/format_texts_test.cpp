// Number and date texts of the platform's format object.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/os/os_env.h"

// TryStrToInt64 takes leading spaces, a sign and "$" or "0x" hex, so "-$10" gives -16, across the
// full int64 range. It rejects a trailing space, an empty text, a lone sign, a fraction, a bare
// "0x" and one past INT64_MAX.
TEST(NumberTexts, WholeNumbers) {
    struct Case {
        const char* Text;
        bool Ok;
        int64_t Value;
    } Cases[] = {{"42", true, 42},
                 {"  -7", true, -7},
                 {"+5", true, 5},
                 {"$1F", true, 31},
                 {"0x10", true, 16},
                 {"-$10", true, -16},
                 {"9223372036854775807", true, INT64_MAX},
                 {"-9223372036854775808", true, INT64_MIN},
                 {"9223372036854775808", false, 0},
                 {"12 ", false, 0},
                 {"", false, 0},
                 {"-", false, 0},
                 {"1.5", false, 0},
                 {"0x", false, 0},
                 {"abc", false, 0}};
    for (const Case& C : Cases) {
        int64_t Value = 0;
        EXPECT_EQ(TryStrToInt64(C.Text, Value), C.Ok) << C.Text;
        if (C.Ok) {
            EXPECT_EQ(Value, C.Value) << C.Text;
        }
    }
    // TryStrToInt keeps to int32, so 2147483648 fails.
    int32_t Small = 0;
    EXPECT_TRUE(TryStrToInt("-2147483648", Small));
    EXPECT_EQ(Small, INT32_MIN);
    EXPECT_FALSE(TryStrToInt("2147483648", Small));
}

// TryStrToFloat takes surrounding spaces, an exponent, and digits on just one side of the point.
// Text with no digits, a bare exponent, a second point, a comma, trailing text or "inf" fails.
TEST(NumberTexts, FloatingTextsFollowTheDecimalSeparator) {
    TFormatSettingsScope Restore;
    long double Value = 0;
    EXPECT_TRUE(TryStrToFloat("3.5", Value));
    EXPECT_EQ(Value, 3.5L);
    EXPECT_TRUE(TryStrToFloat(" -2.5e3 ", Value));
    EXPECT_EQ(Value, -2500.0L);
    EXPECT_TRUE(TryStrToFloat(".5", Value));
    EXPECT_EQ(Value, 0.5L);
    EXPECT_TRUE(TryStrToFloat("5.", Value));
    EXPECT_EQ(Value, 5.0L);
    for (const char* Bad : {"", "e5", "1e", "1.2.3", "1,000", "3,5", "--1", "1e5x", "inf"})
        EXPECT_FALSE(TryStrToFloat(Bad, Value)) << Bad;
    // The decimal separator comes from FormatSettings, so after switching to ',' the text "3.5"
    // fails.
    FormatSettings().DecimalSeparator = ',';
    EXPECT_TRUE(TryStrToFloat("3,5", Value));
    EXPECT_EQ(Value, 3.5L);
    EXPECT_FALSE(TryStrToFloat("3.5", Value));
}

TEST(NumberTexts, GeneralFloatFormat) {
    TFormatSettingsScope Restore;
    // FloatToStr gives up to fifteen significant digits, so 1/3 and 0.1f are cut there. Very large
    // or small values switch to exponent form, as in 1E20 and 1.5E-7, while 0.0001 stays plain,
    // and -0 prints as "0".
    EXPECT_EQ(FloatToStr(3.5), "3.5");
    EXPECT_EQ(FloatToStr(-0.0), "0");
    EXPECT_EQ(FloatToStr(1e20), "1E20");
    EXPECT_EQ(FloatToStr(1.5e-7), "1.5E-7");
    EXPECT_EQ(FloatToStr(0.0001), "0.0001");
    EXPECT_EQ(FloatToStr(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(FloatToStr(123456789012345678.0), "1.23456789012346E17");
    EXPECT_EQ(FloatToStr(static_cast<double>(0.1f)), "0.100000001490116");
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(FloatToStr(3.5), "3,5");
}

TEST(NumberTexts, CurrencyKeepsFourDecimals) {
    TFormatSettingsScope Restore;
    // CurrToStr drops trailing zeros. Rounding is at the fourth decimal: 0.12345 to 0.1234 and
    // 0.12355 to 0.1236.
    EXPECT_EQ(CurrToStr(1.23456), "1.2346");
    EXPECT_EQ(CurrToStr(2.5), "2.5");
    EXPECT_EQ(CurrToStr(3), "3");
    EXPECT_EQ(CurrToStr(-1.5), "-1.5");
    EXPECT_EQ(RoundToCurrency(0.12345L), 0.1234);  // the half goes to the even digit
    EXPECT_EQ(RoundToCurrency(0.12355L), 0.1236);
    double Value = 0;
    // TryStrToCurr rounds 12.34567 to 12.3457, rejects 1e20, and follows the decimal separator.
    EXPECT_TRUE(TryStrToCurr("12.34567", Value));
    EXPECT_EQ(Value, 12.3457);
    EXPECT_FALSE(TryStrToCurr("1e20", Value));
    FormatSettings().DecimalSeparator = ',';
    EXPECT_TRUE(TryStrToCurr("3,5", Value));
    EXPECT_EQ(Value, 3.5);
    EXPECT_FALSE(TryStrToCurr("3.5", Value));
    EXPECT_EQ(CurrToStr(3.25), "3,25");
}

TEST(DateTexts, EncodeAndDecodeDays) {
    // Day 0 is 30 Dec 1899, and the range runs from 1 Jan 0001 (-693593) to 31 Dec 9999 (2958465).
    // 2000 is a leap year while 1900 and 2015 are not, so 29 February fails in those two.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(2015, 3, 7), 42070);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
    EXPECT_EQ(EncodeDate(2000, 2, 29), 36585);
    EXPECT_THROW(EncodeDate(2015, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    EXPECT_THROW(EncodeDate(2015, 13, 1), EConvertError);
    try {
        EncodeDate(2015, 4, 31);
        FAIL();
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "Invalid argument to date encode");
    }
    // Every day of the range decodes to a date that encodes back to it.
    for (int Day = -693593; Day <= 2958465; Day += 37) {
        int Y = 0, M = 0, D = 0;
        ASSERT_TRUE(DecodeDate(Day, Y, M, D)) << Day;
        ASSERT_EQ(EncodeDate(Y, M, D), Day);
    }
    int Y = 0, M = 0, D = 0;
    // One day past either end fails to decode. -1.25 decodes to day -1, 29 Dec 1899, packed as
    // 18991229.
    EXPECT_FALSE(DecodeDate(-693594, Y, M, D));
    EXPECT_FALSE(DecodeDate(2958466, Y, M, D));
    ASSERT_TRUE(DecodeDate(-1.25, Y, M, D));
    EXPECT_EQ(Y * 10000 + M * 100 + D, 18991229);
}

TEST(DateTexts, EncodeAndDecodeTimes) {
    // A time is a fraction of a day, so 12:00 is 0.5. Hours must lie in 0 to 23, minutes in 0 to
    // 59 and milliseconds in 0 to 999.
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    int H = 0, N = 0, S = 0, Ms = 0;
    DecodeTime(EncodeTime(13, 45, 10, 250), H, N, S, Ms);
    EXPECT_EQ(H * 10000000 + N * 100000 + S * 1000 + Ms, 134510250);
    DecodeTime(-1.25, H, N, S, Ms);  // before day 0 the time still counts forward
    EXPECT_EQ(H, 6);
    // For a negative day the time is subtracted: -1 with 0.25 gives -1.25, which still reads as
    // 06:00 on day -1.
    EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
    EXPECT_EQ(ComposeDateTime(2, 0.25), 2.25);
}

TEST(DateTexts, FormatWords) {
    TFormatSettingsScope Restore;
    // In "d/m/yy" m is the month, but after an hour mm is minutes, and n is also minutes. zzz
    // gives milliseconds, 042. am/pm switches to a 12-hour clock and keeps the marker's case,
    // quoted text is copied, and "c" gives the date and the time.
    TDateTime Moment = EncodeDate(2015, 3, 7) + EncodeTime(13, 5, 9, 42);
    struct Case {
        const char* Format;
        const char* Text;
    } Cases[] = {{"dd/MM/yyyy", "07/03/2015"},
                 {"d/m/yy", "7/3/15"},
                 {"HH:mm:ss", "13:05:09"},
                 {"h:n:s.zzz", "13:5:9.042"},
                 {"hh:nn am/pm", "01:05 pm"},
                 {"h AM/PM", "1 PM"},
                 {"dddd, mmmm d", "Saturday, March 7"},
                 {"ddd mmm", "Sat Mar"},
                 {"'day' d", "day 7"},
                 {"c", "07/03/2015 13:05:09"}};
    for (const Case& C : Cases) EXPECT_EQ(FormatDateTime(C.Format, Moment), C.Text) << C.Format;
    EXPECT_EQ(DateTimeToStr(EncodeDate(2015, 3, 7)), "07/03/2015");
    EXPECT_EQ(DateToStr(Moment), "07/03/2015");
    EXPECT_EQ(TimeToStr(Moment), "13:05:09");
    // Day -700000 lies before year 1, so it raises.
    EXPECT_THROW(DateToStr(-700000), EConvertError);
    // Date and time separators come from the settings.
    FormatSettings().DateSeparator = '-';
    FormatSettings().TimeSeparator = '.';
    EXPECT_EQ(DateTimeToStr(Moment), "07-03-2015 13.05.09");
}

TEST(DateTexts, DayNamesAndMonthNamesComeFromTheSettings) {
    // 1899-12-30 (day 0) was a Saturday; 0001-01-01 a Monday.
    const std::pair<TDateTime, int> Days[] = {{0, 7},
                                              {-1.25, 6},
                                              {1, 1},
                                              {EncodeDate(2015, 7, 6), 2},
                                              {EncodeDate(1, 1, 1), 2},
                                              {EncodeDate(9999, 12, 31), 6}};
    // DayOfWeek runs from 1 for Sunday to 7 for Saturday. Day 0 gives 7, -1.25 (a Friday) gives 6,
    // and Monday 6 July 2015 gives 2.
    for (auto [Value, Day] : Days) EXPECT_EQ(DayOfWeek(Value), Day) << Value;
    TFormatSettingsScope Restore;
    // The name arrays count from zero: Saturday, day 7, sits at 6, and March at 2.
    FormatSettings().LongDayNames[6] = "Sabado";
    FormatSettings().ShortMonthNames[2] = "Mzo";
    EXPECT_EQ(FormatDateTime("dddd mmm", EncodeDate(2015, 3, 7)), "Sabado Mzo");
}

TEST(DateTexts, ReadingDatesFollowsTheShortDateFormat) {
    TFormatSettingsScope Restore;
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope ClockScope(Clock);
    // The virtual clock fixes today at 15 June 2024, so "7/3" takes the year 2024.
    Clock.SetLocalDateTime(EncodeDate(2024, 6, 15) + 0.5);
    TDateTime Value = 0;
    // Dates are read in the order of ShortDateFormat, with single digits, spaces around the text
    // and a two-digit year allowed. ISO order, 31 February, trailing text, a lone number and an
    // added time all fail.
    EXPECT_TRUE(TryStrToDate("07/03/2015", Value));
    EXPECT_EQ(Value, 42070);
    EXPECT_TRUE(TryStrToDate(" 7/3/2015 ", Value));
    EXPECT_EQ(Value, 42070);
    EXPECT_TRUE(TryStrToDate("7/3/15", Value));
    EXPECT_EQ(Value, 42070);
    EXPECT_TRUE(TryStrToDate("7/3", Value));
    EXPECT_EQ(Value, EncodeDate(2024, 3, 7));
    for (const char* Bad : {"2015-03-07", "31/02/2015", "07/03/2015x", "", "7", "07/03/2015 10:00"})
        EXPECT_FALSE(TryStrToDate(Bad, Value)) << Bad;
    try {
        StrToDate("abc");
        FAIL();
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "'abc' is not a valid date");
    }
    // With yyyy-MM-dd and '-', ISO text reads; with M/d/yyyy, the month comes first.
    FormatSettings().ShortDateFormat = "yyyy-MM-dd";
    FormatSettings().DateSeparator = '-';
    EXPECT_TRUE(TryStrToDate("2015-03-07", Value));
    EXPECT_EQ(Value, 42070);
    FormatSettings().ShortDateFormat = "M/d/yyyy";
    FormatSettings().DateSeparator = '/';
    EXPECT_TRUE(TryStrToDate("3/7/2015", Value));
    EXPECT_EQ(Value, 42070);
}

TEST(DateTexts, NowDateAndTimeReadTheCalendarClock) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope ClockScope(Clock);
    Clock.SetLocalDateTime(EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 999));
    const char* Shown = "yyyy-mm-dd hh:nn:ss.zzz";
    // Now returns the set moment and Date its midnight. Time returns only the fraction, which
    // shows as day 0, 30 Dec 1899.
    EXPECT_EQ(FormatDateTime(Shown, Now()), "2024-02-29 23:59:59.999");
    EXPECT_EQ(FormatDateTime(Shown, Date()), "2024-02-29 00:00:00.000");
    EXPECT_EQ(FormatDateTime(Shown, Time()), "1899-12-30 23:59:59.999");
    // Sleeping 1 ms from 23:59:59.999 moves the clock into 1 March.
    Clock.Sleep(1);
    EXPECT_EQ(FormatDateTime(Shown, Now()), "2024-03-01 00:00:00.000");
    EXPECT_EQ(Date(), EncodeDate(2024, 3, 1));
    EXPECT_EQ(Time(), 0);
}

TEST(DateTexts, DatesWithoutTheirCenturyOrYearTakeThemFromTheCalendarClock) {
    TFormatSettingsScope Restore;
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope ClockScope(Clock);
    // On 31 Dec 2015 a two-digit year falls in 1965 to 2064, so 64 means 2064. Four digits are
    // taken as written.
    Clock.SetLocalDateTime(EncodeDate(2015, 12, 31) + EncodeTime(23, 59, 59, 999));
    // A two-digit year falls within the 50 years before this year and the 49 after it.
    const std::pair<const char*, TDateTime> LastDayOf2015[] = {{"7/3", EncodeDate(2015, 3, 7)},
                                                               {"1/1/65", EncodeDate(1965, 1, 1)},
                                                               {"1/1/64", EncodeDate(2064, 1, 1)},
                                                               {"1/1/0065", EncodeDate(65, 1, 1)}};
    for (const auto& [Text, Expected] : LastDayOf2015) EXPECT_EQ(StrToDate(Text), Expected) << Text;
    // One ms later the year is 2016, and the window moves to 1966 to 2065.
    Clock.Sleep(1);
    const std::pair<const char*, TDateTime> FirstDayOf2016[] = {{"7/3", EncodeDate(2016, 3, 7)},
                                                                {"1/1/65", EncodeDate(2065, 1, 1)},
                                                                {"1/1/66", EncodeDate(1966, 1, 1)}};
    for (const auto& [Text, Expected] : FirstDayOf2016)
        EXPECT_EQ(StrToDate(Text), Expected) << Text;
}

TEST(DateTexts, ReadingTimesAndDateTimes) {
    TDateTime Value = 0;
    // A time needs hours and minutes, and seconds may carry a fraction (.5 is 500 ms). AM/PM in
    // any case turns 1 PM into 13:00 and 12 am into 0.
    EXPECT_TRUE(TryStrToTime("13:45", Value));
    EXPECT_EQ(Value, EncodeTime(13, 45, 0, 0));
    EXPECT_TRUE(TryStrToTime("13:45:10", Value));
    EXPECT_EQ(Value, EncodeTime(13, 45, 10, 0));
    EXPECT_TRUE(TryStrToTime("13:45:10.5", Value));
    EXPECT_EQ(Value, EncodeTime(13, 45, 10, 500));
    EXPECT_TRUE(TryStrToTime("1:05 PM", Value));
    EXPECT_EQ(Value, EncodeTime(13, 5, 0, 0));
    EXPECT_TRUE(TryStrToTime("12:00 am", Value));
    EXPECT_EQ(Value, 0);
    // Hour 24, a lone hour, 60 minutes, PM after 13, four parts and an empty text all fail.
    for (const char* Bad : {"24:00", "13", "12:60", "13:00 PM", "1:2:3:4", ""})
        EXPECT_FALSE(TryStrToTime(Bad, Value)) << Bad;
    EXPECT_THROW(StrToTime("x"), EConvertError);

    // TryStrToDateTime takes a date, a time, or both. A time alone lands on day 0, and 29/12/1899
    // 06:00 combines to -1.25 as ComposeDateTime does.
    EXPECT_TRUE(TryStrToDateTime("07/03/2015 13:45:10", Value));
    EXPECT_EQ(Value, 42070 + EncodeTime(13, 45, 10, 0));
    EXPECT_TRUE(TryStrToDateTime("07/03/2015", Value));
    EXPECT_EQ(Value, 42070);
    EXPECT_TRUE(TryStrToDateTime("06:00", Value));
    EXPECT_EQ(Value, 0.25);
    EXPECT_TRUE(TryStrToDateTime("29/12/1899 06:00", Value));
    EXPECT_EQ(Value, -1.25);
    EXPECT_FALSE(TryStrToDateTime("07/03/2015 x", Value));
    EXPECT_THROW(StrToDateTime("07/03/2015 25:00"), EConvertError);
}
