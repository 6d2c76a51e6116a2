// The date format of TODATE and TOSTRING: parsing formats, writing and reading values, the
// longest text, the kind of value a format describes, and names from the format settings.

#include "engine/sql/date_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "error_codes.h"
#include "platform/os/exception.h"

namespace {

// Lists the tokens of a format as its word name, or "Text" for a literal, followed by the token's
// own text in quotes, with one space between tokens. The quoted text keeps the case it had in the
// format, so "dd.mm.yyyy" becomes "DD'dd' Text'.' MM'mm' Text'.' YYYY'yyyy'".
std::string DescribeFormat(const std::string& Format) {
    std::string Out;
    TDateFormater Formater(Format);
    for (const TDateFormatToken& Token : Formater.Tokens()) {
        // The separator goes only between tokens, so a format with no tokens gives an empty
        // string.
        if (!Out.empty()) Out += ' ';
        std::string_view Word =
            Token.TokenType == dfText ? "Text" : DateFormatWordText(Token.TokenType);
        Out += std::string(Word) + "'" + Token.Text + "'";
    }
    return Out;
}

// Joins a calendar date with a time of day; the time defaults to midnight.
TDateTime At(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0) {
    return ComposeDateTime(EncodeDate(Year, Month, Day), EncodeTime(Hour, Minute, Second, 0));
}

// Gives a time with no date part, so the value is the time encoding alone.
TDateTime TimeOnly(int Hour, int Minute, int Second = 0) {
    return EncodeTime(Hour, Minute, Second, 0);
}

// Returns true only when an EConvertError leaves the action. It returns false when nothing is
// thrown, and any other exception passes through to the test.
bool RaisesConvertError(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EConvertError&) {
        return true;
    }
    return false;
}

const char* const AllWords =
    "YYYY YY YEAR Q MONTH MON MM M RM DDD DD DAY DY DW D HH12 HH24 HH H12 H24 H NN N SS S AMPM";

}  // namespace

// The cases show several rules. Words match without regard to case, and the longest word is tried
// first: DDDD is DDD then D. Single or double quotes make a literal, and an unclosed quote runs to
// the end of the format. Neighbouring literal characters join into one Text token, as in "ate: ".
TEST(DateFormat, FormatsSplitIntoLongestWordsAndLiterals) {
    const std::pair<const char*, const char*> Cases[] = {
        {"dd.mm.yyyy", "DD'dd' Text'.' MM'mm' Text'.' YYYY'yyyy'"},
        {"DDD", "DDD'DDD'"},
        {"DDDD", "DDD'DDD' D'D'"},
        {"HH24:NN", "HH24'HH24' Text':' NN'NN'"},
        {"hh12 h24", "HH12'hh12' Text' ' H24'h24'"},
        {"MONTH MON Year", "MONTH'MONTH' Text' ' MON'MON' Text' ' YEAR'Year'"},
        {"yyyyy", "YYYY'yyyy' Text'y'"},
        {"'Q'Q YYYY", "Text'Q' Q'Q' Text' ' YYYY'YYYY'"},
        {"\"it's\" D", "Text'it's' Text' ' D'D'"},
        {"HH 'unclosed D", "HH'HH' Text' ' Text'unclosed D'"},
        {"Date: D", "D'D' Text'ate: ' D'D'"},
        {"RM/DY/DW AMPM", "RM'RM' Text'/' DY'DY' Text'/' DW'DW' Text' ' AMPM'AMPM'"},
    };
    for (auto [Format, Tokens] : Cases) EXPECT_EQ(DescribeFormat(Format), Tokens) << Format;
    // 26 word tokens plus the 25 space literals between them.
    EXPECT_EQ(TDateFormater(AllWords).Tokens().size(), 51u);
}

// DW counts Monday as 1 and Sunday as 7. DY is the day of the year: 2015 is not a leap year, so
// January to June hold 181 days, and 181 + 4 gives 185 for July 4.
TEST(DateFormat, WritesEveryWord) {
    struct TWriteCase {
        const char* Format;
        TDateTime Value;
        const char* Text;
    };
    // HH12 writes 12:30 as "00", so the 12-hour words run from 00 to 11 and AMPM tells the halves
    // apart.
    const TWriteCase Cases[] = {
        {"YYYY-MM-DD", At(2015, 7, 4), "2015-07-04"},
        {"D.M.YY", At(2015, 7, 4), "4.7.15"},
        {"YEAR/YY", At(987, 1, 9), "0987/87"},
        {"YY", At(2005, 1, 1), "05"},
        {"'Q'Q YYYY", At(2015, 8, 20), "Q3 2015"},
        {"Q", At(2015, 12, 31), "4"},
        {"MONTH MON", At(2015, 7, 4), "July Jul"},
        {"MONTH", At(2015, 9, 1), "September"},
        {"DAY DDD DW", At(2015, 7, 4), "Saturday Sat 6"},
        {"DAY DW", At(2015, 7, 5), "Sunday 7"},
        {"DDD DW", At(2015, 7, 6), "Mon 1"},
        {"DY", At(2015, 7, 4), "185"},
        {"DY", At(2016, 12, 31), "366"},
        {"DY", At(2016, 1, 1), "1"},
        {"RM", At(2015, 7, 4), "VII"},
        {"RM", At(2015, 12, 4), "XII"},
        {"HH24:NN:SS", At(2015, 7, 4, 15, 5, 9), "15:05:09"},
        {"H24:N:S", TimeOnly(15, 5, 9), "15:5:9"},
        {"HH12 H12 HH H", TimeOnly(15, 5), "03 3 03 3"},
        {"HH:NN AMPM", TimeOnly(15, 5), "03:05 PM"},
        {"HH:NN AMPM", TimeOnly(12, 30), "00:30 PM"},
        {"HH:NN AMPM", TimeOnly(0, 30), "00:30 AM"},
        {"HH:NN AMPM", TimeOnly(11, 59), "11:59 AM"},
        {"'at' HH24", TimeOnly(7, 0), "at 07"},
    };
    for (const TWriteCase& Case : Cases)
        EXPECT_EQ(TDateFormater(Case.Format).ToString(Case.Value), Case.Text) << Case.Format;
    // A time format does not need a date in range; a date word does.
    EXPECT_EQ(TDateFormater("HH24").ToString(-700000.5), "12");
    // The fraction .5 of the value is noon, which is where the "12" above comes from. The year
    // word also needs the whole part as a date.
    EXPECT_TRUE(RaisesConvertError([] { TDateFormater("YYYY").ToString(-700000.5); }));
}

// A two-digit YY of 29 or below is read in the 2000s, and 30 or above in the 1900s. Q alone sets
// no day and gives 0. Q followed by DD starts at the quarter's first month, so quarter 3 with day
// 05 gives July 5. Names and AM/PM are read without regard to case.
TEST(DateFormat, ReadsEveryWord) {
    struct TReadCase {
        const char* Format;
        const char* Text;
        TDateTime Value;
    };
    const TReadCase Cases[] = {
        {"YYYY-MM-DD", "2015-07-04", At(2015, 7, 4)},
        {"YYYY-MM-DD", "2015/07/04", At(2015, 7, 4)},  // a literal is skipped by its length
        {"DD/MM/YY", "01/02/29", At(2029, 2, 1)},
        {"DD/MM/YY", "01/02/30", At(1930, 2, 1)},
        {"DD/MM/YY", "01/02/00", At(2000, 2, 1)},
        {"YEAR MM DD", "1999 12 31", At(1999, 12, 31)},
        {"D.M.YYYY", "4.7.2015", At(2015, 7, 4)},
        {"D.M.YYYY", "14.12.2015", At(2015, 12, 14)},
        {"'Q'Q YYYY", "Q3 2015", 0},  // no day: the zero date
        {"YYYY Q DD", "2015 3 05", At(2015, 7, 5)},
        {"HH24:NN:SS", "23:59:58", TimeOnly(23, 59, 58)},
        {"H:N:S", "9:5:7", TimeOnly(9, 5, 7)},
        {"YYYY-MM-DD HH24:NN", "2015-07-04 18:30", At(2015, 7, 4, 18, 30)},
        {"HH:NN AMPM", "03:05 PM", TimeOnly(15, 5)},
        {"HH:NN AMPM", "03:05 am", TimeOnly(3, 5)},
        {"HH:NN AMPM", "00:30 PM", TimeOnly(12, 30)},
        {"HH:NN AMPM", "12:30 PM", TimeOnly(12, 30)},
        {"HH:NN AMPM", "12:30 AM", TimeOnly(0, 30)},
        {"H12 AMPM", "12 am", 0},
        {"DD MONTH YYYY", "04 July 2015", At(2015, 7, 4)},
        {"DD MONTH YYYY", "04 SEPTEMBER 2015", At(2015, 9, 4)},
        {"DD MON YYYY", "04 jul 2015", At(2015, 7, 4)},
        {"DAY, DD MONTH YYYY", "Saturday, 04 July 2015", At(2015, 7, 4)},
        {"DDD DD.MM.YYYY", "Sat 04.07.2015", At(2015, 7, 4)},
        {"DD RM YYYY", "04 VII 2015", At(2015, 7, 4)},
        {"DD RM YYYY", "04 XII 2015", At(2015, 12, 4)},
        {"DD RM YYYY", "04 ix 2015", At(2015, 9, 4)},
        {"YYYY DY DW MM DD", "2015 185 6 07 04", At(2015, 7, 4)},
        {"YYYY DY MM DD", "2015 5 01 05", At(2015, 1, 5)},
    };
    // The format and the text are both streamed, so a failing case shows which pair it was.
    for (const TReadCase& Case : Cases)
        EXPECT_EQ(TDateFormater(Case.Format).ToDate(Case.Text), Case.Value)
            << Case.Format << " / " << Case.Text;
}

// 12:30 checks the noon edge: HH writes "00" with PM, and reading must turn that back into 12.
TEST(DateFormat, WrittenTextsReadBack) {
    const TDateTime Value = At(2015, 7, 4, 12, 30, 15);
    for (const char* Format : {"YYYY-MM-DD HH24:NN:SS", "DAY, DD MONTH YYYY HH:NN:SS AMPM",
                               "DDD D MON YY H:N:S AMPM", "DD RM YEAR DY DW HH24 NN SS"}) {
        TDateFormater Formater(Format);
        // The text is read with the same formater that wrote it.
        EXPECT_EQ(Formater.ToDate(Formater.ToString(Value)), Value) << Format;
    }
}

// CodeOf returns the error code raised and, when given a string, fills it with the full message.
TEST(DateFormat, BadFieldsRaise) {
    std::string Message;
    EXPECT_EQ(CodeOf([] { TDateFormater("HH:NN AMPM").ToDate("03:05 xm"); }, &Message),
              ecAmPmWordExpected);
    EXPECT_EQ(Message, "AM/PM word expected, but 'xm' found - Native error: 30129");
    // Text that ends before the AM/PM word raises the same code as a wrong word.
    EXPECT_EQ(CodeOf([] { TDateFormater("HH AMPM").ToDate("03"); }), ecAmPmWordExpected);
    // Each of these raises EConvertError: a wrong digit, empty text, an impossible date, an hour
    // out of range, an unknown name, a DW above 7, or a DY above 366.
    const std::pair<const char*, const char*> Cases[] = {
        {"YYYY", "20x5"},
        {"YYYY-MM-DD", ""},
        {"YYYY-MM-DD", "2015-02-30"},  // no such day
        {"HH24:NN", "25:00"},
        {"DD MONTH YYYY", "04 Jul 2015"},  // MONTH reads the long name
        {"DD MON YYYY", "04 Foo 2015"},
        {"DAY", "Someday"},
        {"DDD", "Sa"},
        {"RM", "Q"},
        {"DW", "8"},
        {"DY", "x"},
        {"DY", "367"},
    };
    for (auto [Format, Text] : Cases)
        EXPECT_TRUE(RaisesConvertError([&] { TDateFormater(Format).ToDate(Text); }))
            << Format << " / " << Text;
}

TEST(DateFormat, NamesComeFromTheFormatSettings) {
    TFormatSettingsScope Scope;
    FormatSettings().LongMonthNames[6] = "Julio";
    FormatSettings().ShortMonthNames[6] = "Jl";
    FormatSettings().LongDayNames[6] = "Sabado";
    FormatSettings().ShortDayNames[6] = "Sa";
    TDateFormater Formater("DAY DDD DD MONTH MON YYYY");
    EXPECT_EQ(Formater.ToString(At(2015, 7, 4)), "Sabado Sa 04 Julio Jl 2015");
    EXPECT_EQ(Formater.ToDate("sabado SA 04 JULIO jl 2015"), At(2015, 7, 4));
    // Once the names are replaced, the English ones are no longer accepted on reading.
    EXPECT_TRUE(RaisesConvertError([&] { Formater.ToDate("Saturday Sat 04 July Jul 2015"); }));
}

TEST(DateFormat, LongestTextAndKindOfValue) {
    // The size is the longest text the format can produce. For "'at' HH24:NN" it is 2 + 1 + 2 + 1
    // + 2 = 8.
    const std::pair<const char*, int32_t> Sizes[] = {{"YYYY-MM-DD", 10},
                                                     {"DAY, DD MONTH YYYY", 31},
                                                     {"'at' HH24:NN", 8},
                                                     {"", 0},
                                                     {AllWords, 102}};
    for (auto [Format, Size] : Sizes)
        EXPECT_EQ(TDateFormater(Format).GetStringMaxSize(), Size) << Format;
    // A format is aftDate when it holds only date words and aftTime when it holds only time words,
    // AMPM included. It is aftDateTime when it mixes both, or when it holds no words at all (a
    // quoted literal, or an empty format).
    const std::pair<const char*, TSKNAdvancedFieldType> Kinds[] = {
        {"YYYY-MM-DD", aftDate},  {"DW", aftDate},       {"HH24:NN", aftTime}, {"AMPM", aftTime},
        {"DD HH24", aftDateTime}, {"'DD'", aftDateTime}, {"", aftDateTime}};
    for (auto [Format, Kind] : Kinds)
        EXPECT_EQ(TDateFormater(Format).GetDataType(), Kind) << Format;
}

// Each token is numbered from 1 and shown as its df-prefixed type name and its text, ending in
// CRLF.
TEST(DateFormat, DebugListingNamesEveryToken) {
    EXPECT_EQ(TDateFormater("dd.MM").DebugGetTotenList(),
              "1 <dfDD> = 'dd'\r\n2 <dfText> = '.'\r\n3 <dfMM> = 'MM'\r\n");
    EXPECT_EQ(TDateFormater("").DebugGetTotenList(), "");
}
