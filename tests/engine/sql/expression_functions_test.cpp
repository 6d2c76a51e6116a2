// The function library: every function's value and type, its nulls, and its syntax and
// evaluation errors.

#include "engine/sql/expression_functions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "error_codes.h"
#include "expression_test_support.h"
#include "platform/os/os_env.h"

namespace {

// Pairs an expression text with the value it must show once evaluated; used by ExpectValues.
struct TValueCase {
    // Passed to the parser as it stands and also printed with every failure of its case.
    const char* Text;
    const char* Expected;  // Shown(): "TYPE:value"
};

// Pairs an expression text with the code it must raise while parsed or evaluated; a code of 0
// states that the text must parse and evaluate without error.
struct TErrorCase {
    const char* Text;
    int32_t Code;
};

// Checks every case in turn; EXPECT_EQ records a failure and carries on, so one bad case does not
// hide the rest. Result is handed to CodeOf as well, so the text printed beside a nonzero code is
// whatever ended up in it.
void ExpectValues(std::initializer_list<TValueCase> Cases) {
    for (const auto& Case : Cases) {
        std::string Result;
        int32_t Code = CodeOf([&] { Result = EvaluateShown(Case.Text); }, &Result);
        EXPECT_EQ(Code, 0) << Case.Text << ": " << Result;
        EXPECT_EQ(Result, Case.Expected) << Case.Text;
    }
}

// Runs each text through EvaluateShown only for its code, dropping the shown value; Message is
// printed only when the code differs from the expected one.
void ExpectErrors(std::initializer_list<TErrorCase> Cases) {
    for (const auto& Case : Cases) {
        std::string Message;
        EXPECT_EQ(CodeOf([&] { EvaluateShown(Case.Text); }, &Message), Case.Code)
            << Case.Text << ": " << Message;
    }
}

}  // namespace

// Nulls differ by function: the case functions, TRIM and SUBSTRING keep a null string, LENGTH and
// POS give 0, and || reads a null operand as empty, so 'ab' || NULL || 'c' gives abc. A number is
// read as its text, so LENGTH(12345) is 5 and SUBSTRING(12345, 2, 2) is 23.
TEST(ExpressionFunctions, StringFunctions) {
    // POS counts from 1 and gives 0 when not found; SUBSTRING treats a start of 0 like 1, gives an
    // empty string for a start past the end and stops at the end for an overlong length.
    ExpectValues({
        {"UPPER('abc')", "STRING:ABC"},
        {"UPPER(NULL)", "STRING:NULL"},
        {"LOWER('AbC')", "STRING:abc"},
        {"UPPER('\xc3\xa9t\xc3\xa9')", "STRING:\xc3\x89T\xc3\x89"},  // the code page's letters
        {"TRIM('\t a b \r\n')", "STRING:a b"},
        {"LTRIM('  a  ')", "STRING:a  "},
        {"RTRIM('  a  ')", "STRING:  a"},
        {"TRIM(NULL)", "STRING:NULL"},
        {"LENGTH('abc')", "INTEGER:3"},
        {"LENGTH(NULL)", "INTEGER:0"},
        {"LENGTH(12345)", "INTEGER:5"},
        {"POS('c', 'abc')", "INTEGER:3"},
        {"POSITION('bc' IN 'abcbc')", "INTEGER:2"},
        {"POS('z', 'abc')", "INTEGER:0"},
        {"POS('x', NULL)", "INTEGER:0"},
        {"POS(NULL, 'abc')", "INTEGER:0"},
        {"SUBSTRING('abcdef', 3)", "STRING:cdef"},
        {"SUBSTRING('abcdef' FROM 2 FOR 3)", "STRING:bcd"},
        {"SUBSTRING('abc', 5, 2)", "STRING:"},
        {"SUBSTRING('abcdef', 0, 2)", "STRING:ab"},
        {"SUBSTRING('abcdef', 4, 100)", "STRING:def"},
        {"SUBSTRING(NULL, 1)", "STRING:NULL"},
        {"SUBSTRING(12345, 2, 2)", "STRING:23"},
        {"'ab' || NULL || 'c'", "STRING:abc"},
        {"NULL || 'c'", "STRING:c"},
        {"'a' || 1", "STRING:a1"},
    });
}

// Types and widths are fixed at parse time from the operands' declarations: UPPER keeps a CHAR(5)
// as CHAR of 5, and || adds widths, so the 2-character literal plus a VARCHAR(4) is declared 6
// wide.
TEST(ExpressionFunctions, StringFunctionTypesAndSizes) {
    TParsedValue Upper = ParseValue("UPPER(CAST('abc' AS CHAR(5)))");
    EXPECT_EQ(Upper.Expression->GetDataType(), aftChar);
    EXPECT_EQ(Upper.Expression->GetDataSize(), 5);
    TParsedValue Length = ParseValue("LENGTH('abc')");
    EXPECT_EQ(Length.Expression->GetDataType(), aftInteger);
    TParsedValue Concat = ParseValue("'ab' || CAST(1 AS VARCHAR(4))");
    EXPECT_EQ(Concat.Expression->GetDataType(), aftString);
    EXPECT_EQ(Concat.Expression->GetDataSize(), 6);
    TParsedValue Substring = ParseValue("SUBSTRING(CAST(NULL AS VARCHAR), 1, 7)");
    EXPECT_EQ(Substring.Expression->GetDataSize(), 11);  // the CAST's own width wins
    // With a literal source the width is the literal's length, 4, so asking for 7 characters does
    // not widen the result.
    TParsedValue Sized = ParseValue("SUBSTRING('abcd', 1, 7)");
    EXPECT_EQ(Sized.Expression->GetDataSize(), 4);
}

// Each text breaks the syntax at one place, and the code names the token the parser was waiting
// for there; two adjacent literals such as 'a' 'b' are how a missing separator or closing
// parenthesis is provoked.
TEST(ExpressionFunctions, StringFunctionSyntaxErrors) {
    ExpectErrors({
        {"UPPER 'a'", ecStringFunctionOpeningParenthesisExpected},
        {"UPPER('a' 'b')", ecStringFunctionClosingParenthesisExpected},
        {"UPPER()", ecStringFunctionArgumentExpected},
        {"LENGTH 'a'", ecLengthOpeningParenthesisExpected},
        {"LENGTH()", ecLengthArgumentExpected},
        {"LENGTH('a' 'b')", ecLengthClosingParenthesisExpected},
        {"POS 'a'", ecPosOpeningParenthesisExpected},
        {"POS()", ecPosSubstringExpected},
        {"POS('a' 'b')", ecPosSeparatorExpected},
        {"POS('a', )", ecPosTextExpected},
        {"POS('a', 'b' 'c')", ecPosClosingParenthesisExpected},
        {"SUBSTRING 'a'", ecSubstringOpeningParenthesisExpected},
        {"SUBSTRING()", ecSubstringTextExpected},
        {"SUBSTRING('a' 1)", ecSubstringFromExpected},
        {"SUBSTRING('a', )", ecSubstringStartExpected},
        {"SUBSTRING('a', 1 2)", ecSubstringForExpected},
        {"SUBSTRING('a', 1, 2 3)", ecSubstringClosingParenthesisExpected},
        {"SUBSTRING('a', 1, )", 0},  // a length that does not parse counts as absent
    });
}

// EXTRACT gives WORD values, so seconds of 07 show as 7. TOSTRING takes the words DD, MM, YYYY,
// HH24, NN and SS and accepts FROM in place of the comma.
TEST(ExpressionFunctions, DateAndTimeFunctions) {
    ExpectValues({
        {"EXTRACT(MONTH FROM DATE '2015-02-28')", "WORD:2"},
        {"EXTRACT(YEAR FROM DATE '2015-02-28')", "WORD:2015"},
        {"EXTRACT(DAY FROM DATE '2015-02-28')", "WORD:28"},
        {"EXTRACT(HOUR FROM TIMESTAMP '2015-02-28 13:45:07')", "WORD:13"},
        {"EXTRACT(MINUTE FROM TIME '13:45:07')", "WORD:45"},
        {"EXTRACT(SECOND FROM TIME '13:45:07')", "WORD:7"},
        {"EXTRACT(YEAR FROM (NULL))", "WORD:NULL"},
        {"TOSTRING(DATE '2015-02-28', 'DD/MM/YYYY')", "STRING:28/02/2015"},
        {"TOSTRING(TIMESTAMP '2015-02-28 13:45:07' FROM 'HH24:NN:SS')", "STRING:13:45:07"},
        {"TOSTRING(NULL, 'YYYY')", "STRING:NULL"},
        {"TOSTRING(TIME '13:45:00', 'HH24:NN')", "STRING:13:45"},  // a time stands on day 0
        {"TODATE(NULL, 'YYYY')", "DATETIME:NULL"},
    });
    // A format without time words gives a date, one with time words only a time.
    TParsedValue Date = ParseValue("TODATE('28.02.2015', 'DD.MM.YYYY')");
    // GetValue(true) gives the value's own runtime type, while GetDataType() is the type settled
    // at parse time; for a date-only format both must say date.
    EXPECT_EQ(Date.Expression->GetValue(true)->DataType(), bftDate);
    EXPECT_EQ(Date.Expression->GetDataType(), aftDate);
    EXPECT_EQ(Date.Expression->GetValue(true)->AsTDate(), EncodeDate(2015, 2, 28));
    TParsedValue Time = ParseValue("TODATE('13:45', 'HH24:NN')");
    EXPECT_EQ(Time.Expression->GetValue(true)->DataType(), bftTime);
    EXPECT_EQ(Time.Expression->GetDataType(), aftTime);
    // Midnight has no day and no time of day: a time first, then a date.
    TParsedValue Midnight = ParseValue("TODATE('00:00', 'HH24:NN')");
    EXPECT_EQ(Midnight.Expression->GetValue(true)->DataType(), bftDate);
    EXPECT_EQ(Midnight.Expression->GetValue(true)->AsTDate(), 0.0);
    // Day words and time words together give a full date-time.
    TParsedValue Both = ParseValue("TODATE('28.02.2015 13:45', 'DD.MM.YYYY HH24:NN')");
    EXPECT_EQ(Both.Expression->GetValue(true)->DataType(), bftDateTime);

    // The declared width follows the format: 'YYYY' is 4 characters, so the string is 4 wide
    // whatever SYSDATE holds.
    TParsedValue ToString = ParseValue("TOSTRING(SYSDATE, 'YYYY')");
    EXPECT_EQ(ToString.Expression->GetDataType(), aftString);
    EXPECT_EQ(ToString.Expression->GetDataSize(), 4);
}

namespace {

// A date-time value to the millisecond, read through the accessor of its own type.
std::string MomentText(const TSKNVariant& Value) {
    // Picks the accessor by the value's runtime type; any type other than date or time is read as
    // a date-time.
    const TDateTime Moment = Value.DataType() == bftDate   ? Value.AsTDate()
                             : Value.DataType() == bftTime ? Value.AsTTime()
                                                           : Value.AsTDateTime();
    // The zzz part keeps milliseconds, which the clock test needs to tell the last millisecond
    // before midnight from midnight itself.
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Moment);
}

}  // namespace

// Each function is parsed once and evaluated twice, before and after a 1 ms step of the virtual
// clock; the second value must have crossed midnight, which shows the clock is read at evaluation
// and not at parse. CURRENT_DATE drops the time of day, and CURRENT_TIME drops the day, leaving
// the zero day of the date-time value.
TEST(ExpressionFunctions, CurrentDateAndTimeReadTheCalendarClockAtEachEvaluation) {
    struct TClockCase {
        const char* Text;
        TSKNBaseFieldType Type;
        const char* BeforeMidnight;
        const char* AfterMidnight;
    };
    const TClockCase Cases[] = {
        {"SYSDATE", bftDateTime, "2024-12-31 23:59:59.999", "2025-01-01 00:00:00.000"},
        {"NOW", bftDateTime, "2024-12-31 23:59:59.999", "2025-01-01 00:00:00.000"},
        {"CURRENT_TIMESTAMP", bftDateTime, "2024-12-31 23:59:59.999", "2025-01-01 00:00:00.000"},
        {"CURRENT_DATE", bftDate, "2024-12-31 00:00:00.000", "2025-01-01 00:00:00.000"},
        {"CURRENT_TIME", bftTime, "1899-12-30 23:59:59.999", "1899-12-30 00:00:00.000"}};
    for (const TClockCase& Case : Cases) {
        // A fresh clock for each case, installed by the scope object for the loop body, so no case
        // sees time moved on by an earlier one.
        TOSVirtualClockEnvironment Clock;
        TOSEnvironmentScope Scope(Clock);
        // One millisecond before midnight, so a single step changes the day for every function
        // here.
        Clock.SetLocalDateTime(EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 999));
        TParsedValue Parsed = ParseValue(Case.Text);
        const TSKNVariant& Before = *Parsed.Expression->GetValue(true);
        EXPECT_EQ(Before.DataType(), Case.Type) << Case.Text;
        EXPECT_EQ(MomentText(Before), Case.BeforeMidnight) << Case.Text;
        // 23:59:59.999 plus 1 ms is 00:00:00.000 of the next day, the AfterMidnight text of each
        // case.
        Clock.Sleep(1);
        const TSKNVariant& After = *Parsed.Expression->GetValue(true);
        EXPECT_EQ(After.DataType(), Case.Type) << Case.Text;
        EXPECT_EQ(MomentText(After), Case.AfterMidnight) << Case.Text;
    }
}

// The clock stands on a leap day with 250 ms, so CURRENT_DATE + 1 rolls into the next month and
// gives day 1, and SECOND reads 7 with the milliseconds dropped.
TEST(ExpressionFunctions, DateFunctionsOverTheCurrentDate) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    Clock.SetLocalDateTime(EncodeDate(2016, 2, 29) + EncodeTime(13, 45, 7, 250));
    EXPECT_EQ(Evaluate("TOSTRING(SYSDATE, 'DD/MM/YYYY HH24:NN:SS')"), "29/02/2016 13:45:07");
    EXPECT_EQ(Evaluate("EXTRACT(YEAR FROM (CURRENT_DATE))"), "2016");
    EXPECT_EQ(Evaluate("EXTRACT(DAY FROM (CURRENT_DATE + 1))"), "1");
    EXPECT_EQ(Evaluate("EXTRACT(HOUR FROM (CURRENT_TIME))"), "13");
    EXPECT_EQ(Evaluate("EXTRACT(SECOND FROM (NOW))"), "7");
}

// Date, time and timestamp literals are checked here too: an unquoted operand and an unreadable
// text have separate codes, and a month of 13 or a timestamp without a time is invalid.
TEST(ExpressionFunctions, DateFunctionErrors) {
    ExpectErrors({
        {"EXTRACT 1", ecExtractOpeningParenthesisExpected},
        {"EXTRACT(1 FROM NOW)", ecExtractFieldExpected},
        {"EXTRACT(DATE FROM NOW)", ecExtractFieldUnknown},
        {"EXTRACT(YEAR NOW)", ecExtractFromExpected},
        {"EXTRACT(YEAR FROM SYSDATE)", ecExtractSourceExpected},  // the source is a primary only
        {"EXTRACT(YEAR FROM (SYSDATE) 1)", ecExtractClosingParenthesisExpected},
        {"EXTRACT(YEAR FROM (SYSDATE))", 0},
        {"TOSTRING 1", ecToStringOpeningParenthesisExpected},
        {"TOSTRING()", ecToStringValueExpected},
        {"TOSTRING(SYSDATE 'x')", ecToStringCommaExpected},
        {"TOSTRING(SYSDATE, 1)", ecToStringFormatExpected},
        {"TOSTRING(SYSDATE, 'YYYY' 1)", ecToStringClosingParenthesisExpected},
        {"TODATE 'a'", ecToDateOpeningParenthesisExpected},
        {"TODATE()", ecToDateTextExpected},
        {"TODATE('a' 'b')", ecToDateCommaExpected},
        {"TODATE('a', 1)", ecToDateFormatExpected},
        {"TODATE('a', 'YYYY' 1)", ecToDateClosingParenthesisExpected},
        {"DATE 1", ecDateLiteralNotQuoted},
        {"DATE 'x'", ecDateLiteralInvalid},
        {"DATE '2015-13-01'", ecDateLiteralInvalid},
        {"TIME 1", ecTimeLiteralNotQuoted},
        {"TIME 'x'", ecTimeLiteralInvalid},
        {"TIMESTAMP 1", ecTimestampLiteralNotQuoted},
        {"TIMESTAMP '2015-02-28'", ecTimestampLiteralInvalid},
    });
}

// ROUND without a mode sends a half to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives
// -2. HALFUP sends 2.345 to 2.35, RNDUP moves away from zero and RNDDOWN toward it at the given
// digits, and negative digits round left of the point, 1234 to 1200.
TEST(ExpressionFunctions, MathematicalFunctions) {
    ExpectValues({
        {"ABS(-5)", "INTEGER:5"},
        {"ABS(5)", "INTEGER:5"},
        {"ABS(-2.5)", "FLOAT:2.5"},
        {"ABS(NULL)", "INTEGER:NULL"},
        {"ACOS(1)", "FLOAT:0"},
        {"ASIN(0)", "FLOAT:0"},
        {"ATAN(0)", "FLOAT:0"},
        {"CEIL(1.2)", "INTEGER:2"},
        {"CEIL(-1.2)", "INTEGER:-1"},
        {"FLOOR(-1.2)", "INTEGER:-2"},
        {"FLOOR(1.8)", "INTEGER:1"},
        {"COS(0)", "FLOAT:1"},
        {"SIN(0)", "FLOAT:0"},
        {"EXP(0)", "FLOAT:1"},
        {"LOG(EXP(1))", "FLOAT:1"},
        {"POWER(2, 10)", "FLOAT:1024"},
        {"RAND(1)", "INTEGER:0"},
        {"ROUND(2.5)", "INTEGER:2"},
        {"ROUND(3.5)", "INTEGER:4"},
        {"ROUND(-2.5)", "INTEGER:-2"},
        {"ROUND(2.345, 2)", "FLOAT:2.34"},
        {"ROUND(2.345, 2, HALFUP)", "FLOAT:2.35"},
        {"ROUND(2.341, 2, RNDUP)", "FLOAT:2.35"},
        {"ROUND(-2.349, 2, RNDDOWN)", "FLOAT:-2.34"},
        {"ROUND(1234, -2)", "FLOAT:1200"},
        {"SIGN(-0.5)", "INTEGER:-1"},
        {"SIGN(0)", "INTEGER:0"},
        {"SIGN(3)", "INTEGER:1"},
        {"SQR(3)", "INTEGER:9"},
        {"SQR(1.5)", "FLOAT:2.25"},
        {"SQR(NULL)", "INTEGER:NULL"},
        {"SQRT(16)", "FLOAT:4"},
    });
    // RAND(n) gives an integer from 0 to n-1, checked over twenty draws; this is why RAND(1) above
    // must be 0.
    for (int i = 0; i < 20; ++i) {
        int32_t Value = std::stoi(Evaluate("RAND(10)"));
        EXPECT_GE(Value, 0);
        EXPECT_LT(Value, 10);
    }
    // ROUND without digits and CEIL give INTEGER, ROUND with digits and SQRT a double, and ABS
    // keeps its argument's type, SMALLINT here.
    EXPECT_EQ(ParseValue("ROUND(2.5)").Expression->GetDataType(), aftInteger);
    EXPECT_EQ(ParseValue("ROUND(2.5, 1)").Expression->GetDataType(), aftDouble);
    EXPECT_EQ(ParseValue("ABS(CAST(1 AS SMALLINT))").Expression->GetDataType(), aftSmallint);
    EXPECT_EQ(ParseValue("SQRT(4)").Expression->GetDataType(), aftDouble);
    EXPECT_EQ(ParseValue("CEIL(4.5)").Expression->GetDataType(), aftInteger);
}

// Integer-valued functions raise ecFunctionResultOutOfRange when the result leaves
// -2147483648..2147483647: CEIL(2147483647.5) would be 2147483648 and fails, while
// CEIL(2147483647) fits. Not a number, as from SQRT(-1), fails the same way, and a null argument
// to CEIL, LOG or POWER raises ecNullValueRead.
TEST(ExpressionFunctions, IntegerResultsNeverWrap) {
    ExpectErrors({
        {"CEIL(3000000000.5)", ecFunctionResultOutOfRange},
        {"FLOOR(-3000000000.5)", ecFunctionResultOutOfRange},
        {"ROUND(10000000000)", ecFunctionResultOutOfRange},
        {"ROUND(2147483647.4)", 0},
        {"CEIL(2147483647)", 0},
        {"CEIL(2147483647.5)", ecFunctionResultOutOfRange},
        {"FLOOR(-2147483648.5)", ecFunctionResultOutOfRange},
        {"CEIL(SQRT(-1))", ecFunctionResultOutOfRange},  // not a number
        {"CEIL(NULL)", ecNullValueRead},
        {"LOG(NULL)", ecNullValueRead},
        {"POWER(NULL, 2)", ecNullValueRead},
    });
    // -2147483648.5 + 0.5 is exactly the lowest 32-bit value, which FLOOR must accept.
    EXPECT_EQ(Evaluate("FLOOR(-2147483648.5 + 0.5)"), "-2147483648");
}

// A text argument to SQRT is reported with the same code as a missing one. ROUND's third argument
// must be a mode word: a number is reported as expected, a word that is no mode as unknown.
TEST(ExpressionFunctions, MathematicalSyntaxErrors) {
    ExpectErrors({
        {"ABS 1", ecMathFunctionOpeningParenthesisExpected},
        {"ABS()", ecMathFunctionArgumentExpected},
        {"ABS(1 2)", ecMathFunctionClosingParenthesisExpected},
        {"SQRT('a')", ecMathFunctionArgumentExpected},
        {"POWER 2", ecPowerOpeningParenthesisExpected},
        {"POWER(, 2)", ecPowerBaseExpected},
        {"POWER(2 3)", ecPowerCommaExpected},
        {"POWER(2, )", ecPowerExponentExpected},
        {"POWER(2, 3 4)", ecPowerClosingParenthesisExpected},
        {"ROUND 1", ecRoundOpeningParenthesisExpected},
        {"ROUND()", ecRoundNumberExpected},
        {"ROUND(1, )", ecRoundDigitsExpected},
        {"ROUND(1, 2, 3)", ecRoundModeExpected},
        {"ROUND(1, 2, TRUE)", ecRoundModeUnknown},
        {"ROUND(1, 2 3)", ecRoundClosingParenthesisExpected},
    });
}

// Each ROWNUM node counts its own evaluations: the first gives 1 + 1 * 10 = 11, the second 2 + 2 *
// 10 = 22.
TEST(ExpressionFunctions, RowNumCountsEachNodesOwnEvaluations) {
    TParsedValue Parsed = ParseValue("ROWNUM + ROWNUM * 10");
    EXPECT_EQ(ValueText(*Parsed.Expression->GetValue(true)), "11");
    EXPECT_EQ(ValueText(*Parsed.Expression->GetValue(true)), "22");
    EXPECT_EQ(Parsed.Expression->GetDataType(), aftInteger);
}

// The decoded value is a BLOB whose size is the decoded byte count, while the parse-time type
// stays a string.
TEST(ExpressionFunctions, MimeToBinDecodesBase64) {
    const std::pair<const char*, std::string> Cases[] = {
        {"MIMETOBIN('YWJj')", "abc"},
        {"MIMETOBIN('YW Jj')", "abc"},  // characters outside the alphabet are skipped
        {"MIMETOBIN('YWI')", "ab"},     // an unfinished group is padded
        {"MIMETOBIN('AAE=')", std::string("\0\1", 2)},
    };
    for (const auto& [Text, Bytes] : Cases) {
        TParsedValue Parsed = ParseValue(Text);
        TSKNVariant& Value = *Parsed.Expression->GetValue(true);
        EXPECT_EQ(Value.DataType(), bftBlob) << Text;
        // ASSERT ends the test on a size mismatch, so the byte comparison below never reads past
        // the value's data.
        ASSERT_EQ(Value.DataSize(), static_cast<int32_t>(Bytes.size())) << Text;
        EXPECT_EQ(std::string(static_cast<const char*>(Value.pData()), Bytes.size()), Bytes)
            << Text;
        EXPECT_EQ(Parsed.Expression->GetDataType(), aftString);
    }
    ExpectErrors({{"MIMETOBIN 'a'", ecMimeToBinOpeningParenthesisExpected},
                  {"MIMETOBIN(1)", ecMimeToBinStringExpected},
                  {"MIMETOBIN('a' 1)", ecMimeToBinClosingParenthesisExpected}});
}

// COALESCE reports ecCoalesceValueExpected alike for a missing comma, an empty value and one
// starting with an operator. An empty THEN result counts as a missing WHEN value in the simple
// CASE but as a missing result in the searched one, and a CAST size gives one code whether the
// extra token is inside or after its parentheses.
TEST(ExpressionFunctions, CoalesceAndCaseSyntaxErrors) {
    ExpectErrors({
        {"COALESCE 1", ecCoalesceOpeningParenthesisExpected},
        {"COALESCE()", ecCoalesceArgumentsMissing},
        {"COALESCE(1 2)", ecCoalesceValueExpected},
        {"COALESCE(1, )", ecCoalesceValueExpected},
        {"COALESCE(1, = 2)", ecCoalesceValueExpected},
        {"CASE END", ecSimpleCaseInputExpected},
        {"CASE 1 THEN 2 END", ecSimpleCaseWhenExpected},
        {"CASE 1 WHEN THEN 2 END", ecSimpleCaseWhenValueExpected},
        {"CASE 1 WHEN 1 2 END", ecSimpleCaseThenExpected},
        {"CASE 1 WHEN 1 THEN END", ecSimpleCaseWhenValueExpected},
        {"CASE 1 WHEN 1 THEN 2 ELSE END", ecSimpleCaseElseValueExpected},
        {"CASE 1 WHEN 1 THEN 2 3", ecSimpleCaseEndExpected},
        {"CASE WHEN THEN 1 END", ecSearchedCaseConditionExpected},
        {"CASE WHEN 1 = 1 1 END", ecSearchedCaseThenExpected},
        {"CASE WHEN 1 = 1 THEN END", ecSearchedCaseResultExpected},
        {"CASE WHEN 1 = 1 THEN 1 ELSE END", ecSearchedCaseElseValueExpected},
        {"CASE WHEN 1 = 1 THEN 1 2", ecSearchedCaseEndExpected},
        {"CAST(1 AS INTEGER 2)", ecCastClosingParenthesisExpected},
        {"CAST('a' AS CHAR(3 4))", ecCastSizeClosingParenthesisExpected},
        {"CAST('a' AS CHAR(3) 4)", ecCastSizeClosingParenthesisExpected},
    });
}

namespace {

// A table for LASTAUTOINC with one autoincrement column "ID".
class TFakeAutoincTable : public TSKNLastAutoincTable {
public:
    // Only a name matching ID through SameDefName is autoincrement, which the test's lowercase id
    // satisfies; any other column is aftUnknown, and parsing then raises
    // ecLastAutoincFieldNotFound.
    TSKNAdvancedFieldType FieldType(const std::string& ColumnName) override {
        return SameDefName(ColumnName, "ID") ? aftAutoInc : aftUnknown;
    }
    // Gives 42 once OpenFakeTable has run and 41 before, so a result of 42 shows the table came
    // through the opener.
    int64_t LastAutoincValue(const std::string&) override { return 41 + (Opened ? 1 : 0); }
    // Static, so the test can read what OpenFakeTable recorded after the table it returned is
    // gone; the values carry over from earlier calls.
    static inline bool Opened = false;
    static inline bool InMemory = false;
    static inline std::string Names;
};

// Records the call in the class's static fields, the three names joined by slashes, and returns a
// new table owned by the caller.
std::unique_ptr<TSKNLastAutoincTable> OpenFakeTable(const std::string& Session,
                                                    const std::string& Database,
                                                    const std::string& Table, bool InMemory) {
    TFakeAutoincTable::Opened = true;
    TFakeAutoincTable::InMemory = InMemory;
    TFakeAutoincTable::Names = Session + "/" + Database + "/" + Table;
    return std::make_unique<TFakeAutoincTable>();
}

// Sets OpenFakeTable as the table opener while the object lives and sets the opener back to null
// when it is destroyed.
class TAutoincServicesScope {
public:
    TAutoincServicesScope() { LastAutoincServices.OpenTable = OpenFakeTable; }
    ~TAutoincServicesScope() { LastAutoincServices.OpenTable = nullptr; }
};

}  // namespace

// With no opener a call still parses but fails when evaluated. Once the opener is set, a new parse
// opens the table at once, an expression parsed earlier opens it at its first evaluation, and
// MEMORY after the table name sets the in-memory flag, which a later parse without it clears.
TEST(ExpressionFunctions, LastAutoincParsesNowAndReadsTheTableThroughTheComponentLayer) {
    ExpectErrors({{"LASTAUTOINC t", ecLastAutoincOpeningParenthesisExpected},
                  {"LASTAUTOINC(t c)", ecLastAutoincCommaExpected},
                  {"LASTAUTOINC(t, c d)", ecLastAutoincClosingParenthesisExpected}});
    // Without the component layer the call parses but cannot be evaluated.
    TParsedValue Parsed = ParseValue("LASTAUTOINC(Guests, ID)");
    EXPECT_EQ(CodeOf([&] { Parsed.Expression->GetValue(true); }), ecLastAutoincTableNotOpened);

    TAutoincServicesScope Services;
    // Cleared because the static flag keeps its value from any earlier call.
    TFakeAutoincTable::Opened = false;
    TParsedValue Memory = ParseValue("LASTAUTOINC(Guests MEMORY, id)");
    EXPECT_TRUE(TFakeAutoincTable::Opened);  // opened while parsed
    EXPECT_TRUE(TFakeAutoincTable::InMemory);
    EXPECT_EQ(Shown(*Memory.Expression->GetValue(true)), "INTEGER:42");
    EXPECT_EQ(Memory.Expression->GetDataType(), aftAutoInc);
    EXPECT_EQ(Shown(*Parsed.Expression->GetValue(true)), "INTEGER:42");  // opened late
    ParseValue("LASTAUTOINC(Guests, ID)");
    EXPECT_FALSE(TFakeAutoincTable::InMemory);
    // The unknown column is caught while parsing, since the table is opened then.
    EXPECT_EQ(CodeOf([] { ParseValue("LASTAUTOINC(Guests, Nope)"); }), ecLastAutoincFieldNotFound);
}
