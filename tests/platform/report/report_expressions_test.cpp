// The expressions of report memos: parsing, numbers from money texts, formats, comparisons
// and the errors that name the field at fault.

#include "platform/report/report_expressions.h"

#include <gtest/gtest.h>

#include <map>

#include "error_text.h"
#include "platform/formats/formats.h"

namespace {

// The running report, played by a table of field values.
class TFixedValues : public IReportValues {
public:
    // Keys are the field texts that FieldText returns, such as "Guests.Amount". The quoted name
    // Rooms."DailyPrice/Room" is looked up here as Rooms.DailyPrice/Room, without its quotes.
    std::map<QString, TReportValue> Fields;
    // Every aggregate node gets this one value, whatever its argument or band. With the default of
    // 0, "[SUM(Guests.Amount) #n2]" prints "0,00".
    double AggregateResult = 0;
    int Page = 1;
    // A fixed print date, so "[Date]" always prints "01/06/2026" in day/month/year form.
    QDate Today = QDate(2026, 6, 1);

    // An unknown field gives a default TReportValue rather than an error. It prints as nothing
    // ("[Guests.Missing]x" gives "x"), and in sums an empty text adds as zero ("[Guests.Empty +
    // 1]" gives "1").
    TReportValue FieldValue(const TReportExprNode& Field) override {
        auto Found = Fields.find(Field.FieldText());
        return Found == Fields.end() ? TReportValue{} : Found->second;
    }
    TReportValue AggregateValue(const TReportExprNode&) override {
        return TReportValue::OfNumber(AggregateResult);
    }
    int PageNumber() override { return Page; }
    QDate PrintDate() override { return Today; }
};

// The text a memo prints.
QString Print(const QString& Text, IReportValues& Values) {
    // Literal segments are copied as they are. Each expression segment is evaluated against Values
    // and turned into text with the format that followed its "#". A parse error or value error
    // leaves this function as an exception.
    QString Result;
    for (const TMemoSegment& Segment : ParseMemoText(Text))
        Result += Segment.Expression
                      ? ReportValueText(EvaluateReportExpression(*Segment.Expression, Values),
                                        Segment.Format)
                      : Segment.Literal;
    return Result;
}

// Only parses the memo and returns the message of the EReportError it throws. Tests search this
// message for a phrase instead of comparing it whole.
QString ParseError(const QString& Text) {
    return QString::fromStdString(MessageOf<EReportError>([&] { ParseMemoText(Text); }));
}

TEST(ReportExpressions, MoneyTextsInTheProgramsFormReadAsNumbers) {
    struct TCase {
        const char* Text;
        bool Ok;
        double Value;
    };
    // In the money form "." groups thousands in threes and "," marks the decimals. So "12.5" and
    // "1234.500" fail on their grouping, while "1.234.567" reads as 1234567. Outer spaces are
    // trimmed. A currency sign, an exponent, a bare "," at either end and the empty text all fail.
    const TCase Cases[] = {{"39", true, 39},   {"0,5", true, 0.5},     {"1.234,50", true, 1234.5},
                           {"-3", true, -3},   {" 12 ", true, 12},     {"1.234.567", true, 1234567},
                           {"12.5", false, 0}, {"1234.500", false, 0}, {"12,", false, 0},
                           {",5", false, 0},   {"abc", false, 0},      {"12 €", false, 0},
                           {"", false, 0},     {"1e5", false, 0}};
    for (const TCase& Case : Cases) {
        // Starts at -1 so a stale zero cannot pass, and it is compared only when the call reports
        // success.
        double Value = -1;
        EXPECT_EQ(MoneyTextToNumber(Case.Text, Value), Case.Ok) << Case.Text;
        if (Case.Ok) {
            EXPECT_DOUBLE_EQ(Value, Case.Value) << Case.Text;
        }
    }
}

TEST(ReportExpressions, MemosPrintFieldsArithmeticAndFormats) {
    TFixedValues Values;
    // The amount is stored as money text and the nights as a number, so the arithmetic below mixes
    // both kinds of value.
    Values.Fields["Guests.Amount"] = TReportValue::OfText("1.234,5");
    Values.Fields["Guests.Nights"] = TReportValue::OfNumber(3);
    Values.Fields["Guests.Name"] = TReportValue::OfText("Smith");
    Values.Fields["Guests.Arrival"] = TReportValue::OfText("1/6/2026");
    Values.Fields["Guests.Empty"] = TReportValue::OfText("");
    Values.Fields["Rooms.DailyPrice/Room"] = TReportValue::OfText("True");
    Values.Page = 2;
    struct TCase {
        const char* Text;
        const char* Printed;
    };
    // In these cases n groups thousands and f does not. For example, 1234,5 * 2 = 2469 prints
    // "2.469" with #n0, and 1234,5 / 3 = 411,5 prints "411,500" with #f3. An unformatted number
    // still prints a decimal comma. "[[" prints a literal "[". A number format on a text leaves it
    // unchanged. Comparisons and logic print "True" or "False".
    const TCase Cases[] = {
        {"Guest: [Guests.Name]", "Guest: Smith"},
        {"[Guests.Amount #n2]", "1.234,50"},
        {"[Guests.Amount #f2]", "1234,50"},
        {"[Guests.Amount * 2 #n0]", "2.469"},
        {"[Guests.Amount / Guests.Nights #f3]", "411,500"},
        {"[Guests.Nights + 0.5]", "3,5"},
        {"[-Guests.Nights * (1 + 1)]", "-6"},
        {"[Guests.Empty + 1]", "1"},
        {"[Guests.Arrival #d]", "01/06/2026"},
        {"[Date]", "01/06/2026"},
        {"[Page]", "2"},
        {"[[not an expression]", "[not an expression]"},
        {"[Rooms.\"DailyPrice/Room\"]", "True"},
        {"[Guests.Name #n2]", "Smith"},
        {"[Guests.Missing]x", "x"},
        {"[Guests.Nights > 2]", "True"},
        {"[Guests.Name = 'Smith' and not (Guests.Nights = 3)]", "False"},
        {"[Guests.Amount = 1234.5]", "True"},
        {"[Rooms.\"DailyPrice/Room\" = 'True' or Guests.Nights]", "True"},
        {"[SUM(Guests.Amount) #n2]", "0,00"},
    };
    for (const TCase& Case : Cases) EXPECT_EQ(Print(Case.Text, Values), Case.Printed) << Case.Text;
}

TEST(ReportExpressions, MoneyRoundsHalfAwayFromZeroOnItsDecimalValue) {
    // The doubles nearest 2,675 and 1,005 lie just below them, and 0,125 is a tie that a
    // binary rounding sends to the even 0,12; each must still gain its cent.
    struct TCase {
        const char* Amount;
        const char* Format;
        const char* Printed;
    };
    // The amount 1.000.000,005 shows that the half cent survives even at a magnitude where a
    // double has few digits left for it. A negative amount that rounds to zero prints "0,00"
    // without a minus sign.
    const TCase Cases[] = {
        {"2,675", "n2", "2,68"},
        {"1,005", "n2", "1,01"},
        {"0,125", "n2", "0,13"},
        {"2,674", "n2", "2,67"},
        {"-2,675", "n2", "-2,68"},
        {"-0,125", "f2", "-0,13"},
        {"-0,004", "n2", "0,00"},
        {"1.234,565", "n2", "1.234,57"},
        {"1.234,565", "f2", "1234,57"},
        {"1.000.000,005", "n2", "1.000.000,01"},
        {"2,5", "n0", "3"},
        {"-2,5", "n0", "-3"},
        {"0,0005", "f3", "0,001"},
        {"10,075", "f2", "10,08"},
    };
    for (const TCase& Case : Cases) {
        TFixedValues Values;
        Values.Fields["Guests.Amount"] = TReportValue::OfText(Case.Amount);
        const QString Memo = QStringLiteral("[Guests.Amount #%1]").arg(Case.Format);
        EXPECT_EQ(Print(Memo, Values).toStdString(), Case.Printed)
            << Case.Amount << " #" << Case.Format;
        // The same from a field of a number type.
        double Number = 0;
        // The same amount goes in again as a double. It must print identically, so the rounding
        // cannot depend on whether the field holds text or a number.
        ASSERT_TRUE(MoneyTextToNumber(Case.Amount, Number));
        Values.Fields["Guests.Amount"] = TReportValue::OfNumber(Number);
        EXPECT_EQ(Print(Memo, Values).toStdString(), Case.Printed) << Case.Amount << " as a number";
    }
}

TEST(ReportExpressions, MoneyArithmeticIsExactInDecimals) {
    // 0,7 x 2,05 is 1,435, but the doubles multiply to 1,43499...; 0,20 + 1,005 to 1,20499...
    struct TCase {
        const char* Left;
        const char* Operator;
        const char* Right;
        const char* Printed;
    };
    // Each product or difference lands exactly on a half cent and must round up away from zero.
    // For example, 2,3 - 1,125 = 1,175 gives 1,18, and 10,1 - 0,015 = 10,085 gives 10,09.
    const TCase Cases[] = {
        {"0,7", "*", "2,05", "1,44"},    {"0,35", "*", "3", "1,05"},
        {"0,20", "+", "1,005", "1,21"},  {"2,3", "-", "1,125", "1,18"},
        {"10,1", "-", "0,015", "10,09"}, {"-0,7", "*", "2,05", "-1,44"},
        {"1.234,50", "*", "0", "0,00"},
    };
    for (const TCase& Case : Cases) {
        TFixedValues Values;
        Values.Fields["Line.A"] = TReportValue::OfText(Case.Left);
        Values.Fields["Line.B"] = TReportValue::OfText(Case.Right);
        const QString Memo = QStringLiteral("[Line.A %1 Line.B #n2]").arg(Case.Operator);
        EXPECT_EQ(Print(Memo, Values).toStdString(), Case.Printed)
            << Case.Left << ' ' << Case.Operator << ' ' << Case.Right;
    }
}

TEST(ReportExpressions, TextsThatReadAsDatesCompareAsDates) {
    struct TCase {
        const char* Arrival;
        const char* Condition;
        const char* Result;
    };
    // Dates take the form day/month/year, and leading zeros are optional. Compared as texts,
    // "31/12/2027" < "01/06/2028" would be False because '3' > '0'. The case expects True, which
    // shows a date comparison. The invalid "31/02/2028" and the text "Smith" fall back to text
    // order, and both come after "01/...".
    const TCase Cases[] = {
        {"15/05/2028", "Guests.ArrivalDate < '01/06/2028'", "True"},
        {"31/12/2027", "Guests.ArrivalDate < '01/06/2028'", "True"},
        {"02/06/2028", "Guests.ArrivalDate < '01/06/2028'", "False"},
        {"02/06/2028", "Guests.ArrivalDate >= '01/06/2028'", "True"},
        {"1/6/2028", "Guests.ArrivalDate = '01/06/2028'", "True"},
        {"01/06/2028", "Guests.ArrivalDate <> '1/6/2028'", "False"},
        {"31/12/2027", "'01/01/2028' > Guests.ArrivalDate", "True"},
        // Texts that are no dates in the program's form still compare as texts.
        {"2028-05-15", "Guests.ArrivalDate < '2028-06-01'", "True"},
        {"Smith", "Guests.ArrivalDate < '01/06/2028'", "False"},
        {"31/02/2028", "Guests.ArrivalDate < '01/06/2028'", "False"},
    };
    for (const TCase& Case : Cases) {
        TFixedValues Values;
        Values.Fields["Guests.ArrivalDate"] = TReportValue::OfText(Case.Arrival);
        EXPECT_EQ(Print(QStringLiteral("[%1]").arg(Case.Condition), Values).toStdString(),
                  Case.Result)
            << Case.Arrival << ": " << Case.Condition;
    }
    // A field of a date type against a date text.
    TFixedValues Values;
    // A date-typed value built through QDateToDateTime must compare with a date text the same way
    // a date text does.
    Values.Fields["Guests.ArrivalDate"] = TReportValue::OfDate(QDateToDateTime(QDate(2028, 5, 15)));
    EXPECT_EQ(Print("[Guests.ArrivalDate < '01/06/2028']", Values).toStdString(), "True");
    EXPECT_EQ(Print("[Guests.ArrivalDate > '31/12/2027']", Values).toStdString(), "True");
    EXPECT_EQ(Print("[Guests.ArrivalDate = '15/05/2028']", Values).toStdString(), "True");
}

TEST(ReportExpressions, TotalPagesIsAMarkTheEngineReplacesAndCannotBeComputedWith) {
    TFixedValues Values;
    // [TotalPages] prints as the single character TotalPagesMark rather than a number. Using it
    // inside arithmetic or an aggregate is refused at parse time, and the message names
    // TotalPages.
    EXPECT_EQ(Print("of [TotalPages]", Values), "of " + QString(QChar(TotalPagesMark)));
    EXPECT_NE(ParseError("[TotalPages + 1]").indexOf("TotalPages"), -1);
    EXPECT_NE(ParseError("[SUM(TotalPages)]").indexOf("TotalPages"), -1);
}

TEST(ReportExpressions, MalformedTextsAreRefusedWithTheReason) {
    struct TCase {
        const char* Text;
        const char* Reason;
    };
    // Each reason is a phrase searched for in the parse message. The last literal is a number too
    // large to hold and must be refused, not read as infinity.
    const TCase Cases[] = {
        {"Total [SUM(Guests.Amount)", "without its \"]\""},
        {"[]", "an empty expression"},
        {"[Guests.]", "a field name expected"},
        {"[Unknown]", "unknown name \"Unknown\""},
        {"[Guests.Amount + ]", "ends too early"},
        {"[(1 + 2]", "\")\" expected"},
        {"[Median(Guests.Amount)]", "unknown function \"Median\""},
        {"[SUM(SUM(Guests.Amount))]", "cannot hold another aggregate"},
        {"[Guests.Amount #x2]", "unknown format \"x2\""},
        {"[Guests.Amount #n11]", "unknown format"},
        {"['open]", "without its"},
        {"[Guests.Amount ; 1]", "is not allowed"},
        {"[1 2]", "unexpected \"2\""},
        {"[SUM(Guests.Amount, )]", "a band name expected"},
        {"[99999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "99999999999999999999999999999999999999999999999999999999999999999]",
         "too large"},
    };
    for (const TCase& Case : Cases)
        EXPECT_NE(ParseError(Case.Text).indexOf(Case.Reason), -1)
            << Case.Text << " gave " << ParseError(Case.Text).toStdString();
}

TEST(ReportExpressions, CraftedDeepExpressionsAreRefusedBeforeTheyCanExhaustTheStack) {
    // Each test input runs to thousands of tokens: 200000 nested brackets, a chain of 100000
    // additions, or 5000 unary minus signs. Each is refused at parse with "too long".
    const QString Deep = '[' + QString(200000, '(') + '1' + QString(200000, ')') + ']';
    EXPECT_NE(ParseError(Deep).indexOf("too long"), -1);
    QString Long = QStringLiteral("[1");
    for (int I = 0; I < 100000; ++I) Long += QStringLiteral(" + 1");
    EXPECT_NE(ParseError(Long + ']').indexOf("too long"), -1);
    EXPECT_NE(ParseError('[' + QString(5000, '-') + "1]").indexOf("too long"), -1);
    // Within the bound an expression still works.
    TFixedValues Values;
    QString Sum = QStringLiteral("[1");
    for (int I = 0; I < 400; ++I) Sum += QStringLiteral(" + 1");
    // A chain of 400 additions stays within the bound and evaluates to 401, so the limit lies
    // between these sizes.
    EXPECT_EQ(Print(Sum + ']', Values), "401");
}

TEST(ReportExpressions, ATextThatIsNoNumberNamesItsField) {
    TFixedValues Values;
    // A text that cannot be read as money raises EReportValueError at evaluation. Field() names
    // the field, and Reason() quotes the text.
    Values.Fields["Guests.Amount"] = TReportValue::OfText("n/a");
    Values.Fields["Guests.Nights"] = TReportValue::OfNumber(0);
    try {
        Print("[Guests.Amount * 2]", Values);
        FAIL() << "no error";
    } catch (const EReportValueError& E) {
        EXPECT_EQ(E.Field(), "Guests.Amount");
        EXPECT_NE(E.Reason().indexOf("\"n/a\""), -1);
    }
    try {
        // For a zero divisor, the error names the field that held the zero, not the constant 10.
        Print("[10 / Guests.Nights]", Values);
        FAIL() << "no error";
    } catch (const EReportValueError& E) {
        EXPECT_EQ(E.Field(), "Guests.Nights");
        EXPECT_EQ(E.Reason(), "division by zero");
    }
}

TEST(ReportExpressions, AggregatesKeepTheirArgumentAndBand) {
    // The second argument becomes BandName, and Left keeps the argument's own tree, here the
    // Binary multiply.
    const auto Node = ParseReportExpression("SUM(Departures.Total * 2, MasterData2)");
    ASSERT_EQ(Node->Kind, TReportExprKind::Aggregate);
    EXPECT_EQ(Node->Function, TReportAggregate::Sum);
    EXPECT_EQ(Node->BandName, "MasterData2");
    ASSERT_TRUE(Node->Left);
    EXPECT_EQ(Node->Left->Kind, TReportExprKind::Binary);
    // Function names are matched regardless of case. A single argument to count is taken as the
    // band name, so Left stays empty.
    const auto Count = ParseReportExpression("count(MasterData1)");
    EXPECT_EQ(Count->Function, TReportAggregate::Count);
    EXPECT_EQ(Count->BandName, "MasterData1");
    EXPECT_FALSE(Count->Left);
}

}  // namespace
