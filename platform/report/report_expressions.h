// What a memo of a report template computes: its text is literal pieces and bracketed
// expressions ("Total: [SUM(Guests.Amount) #n2]"). An expression reads fields of report datasets,
// numbers and texts, + - * /, comparisons, and/or/not, the aggregates SUM, AVG, MIN, MAX and
// COUNT, and the report's Page, TotalPages and Date. Nothing here runs a script or SQL: parsing
// builds a small tree that only the report engine evaluates. Parsing checks everything it can
// (names, arguments, TotalPages only as a whole expression); a value that turns out not to be a
// number is found while the report runs.
#pragma once

#include <QDate>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/os/exception.h"

// A report that cannot be loaded or prepared: the message names the template and, when known,
// its line or the band and field at fault.
QUORVANE_EXCEPTION_KIND(EReportError, Exception);
// Preparing, printing or writing a PDF file was cancelled by the user; the message says so.
QUORVANE_EXCEPTION_KIND(EReportCancelled, EReportError);

// A value that the report engine must place in context (template, band) before it reaches the
// caller: a field whose text is not a number, a division by zero.
class EReportValueError : public EReportError {
public:
    EReportValueError(const QString& Field, const QString& Reason);
    const char* ClassName() const noexcept override { return "EReportValueError"; }
    // "Dataset.Field", or empty when no field is at fault.
    const QString& Field() const { return FField; }
    const QString& Reason() const { return FReason; }

private:
    QString FField;
    QString FReason;
};

// A value while a report runs. Null reads as 0 in arithmetic and as "" in text.
struct TReportValue {
    enum class TKind { Null, Number, Text, Date, Boolean };
    TKind Kind = TKind::Null;
    double Number = 0;  // Number, Date (days since 1899-12-30), Boolean (0 or 1)
    QString Text;

    static TReportValue OfNumber(double Value) { return {TKind::Number, Value, {}}; }
    static TReportValue OfText(QString Value) { return {TKind::Text, 0, std::move(Value)}; }
    static TReportValue OfDate(double Value) { return {TKind::Date, Value, {}}; }
    static TReportValue OfBoolean(bool Value) { return {TKind::Boolean, Value ? 1.0 : 0.0, {}}; }
};

enum class TReportExprKind {
    Number,      // Number
    Text,        // Text
    Field,       // DataSetName.FieldName
    Page,        // the page number, from 1
    TotalPages,  // the number of pages, known once the report is laid out
    Date,        // the day the report is prepared
    Negate,      // -Left
    Not,         // not Left
    Binary,      // Left Operator Right
    Aggregate    // Function(Left [, BandName])
};

enum class TReportOperator {
    Add,
    Subtract,
    Multiply,
    Divide,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessOrEqual,
    GreaterOrEqual,
    And,
    Or
};

enum class TReportAggregate { Sum, Avg, Min, Max, Count };

struct TReportExprNode {
    TReportExprKind Kind = TReportExprKind::Number;
    double Number = 0;
    QString Text;  // the literal of Text nodes
    QString DataSetName, FieldName;
    TReportOperator Operator = TReportOperator::Add;
    TReportAggregate Function = TReportAggregate::Sum;
    QString BandName;  // an aggregate's master band, when named
    std::unique_ptr<TReportExprNode> Left, Right;

    // "Dataset.Field" for messages.
    QString FieldText() const { return DataSetName + '.' + FieldName; }
};

// Calls Visit for every node of a tree, parents before children.
template <class TVisit>
void ForEachNode(const TReportExprNode& Node, TVisit&& Visit) {
    Visit(Node);
    if (Node.Left) ForEachNode(*Node.Left, Visit);
    if (Node.Right) ForEachNode(*Node.Right, Visit);
}

// REQUIRES (every function below that takes a tree): the tree came from ParseReportExpression.
// Parses one expression; raises EReportError "<reason>" for anything else.
std::unique_ptr<TReportExprNode> ParseReportExpression(const QString& Source);

// How a value is written: as it stands, fixed decimals with "." thousands ("n2": "1.234,50"),
// fixed decimals without them ("f2": "1234,50"), or a date ("d": "dd/MM/yyyy").
struct TReportFormat {
    enum class TKind { General, Number, Fixed, Date };
    TKind Kind = TKind::General;
    int Decimals = 0;
};

// One piece of a memo's text: a literal, or an expression with its format.
struct TMemoSegment {
    QString Literal;
    std::unique_ptr<TReportExprNode> Expression;
    TReportFormat Format;
};

// Splits a memo's text into its pieces: "[[" is a literal "[", "[expr]" or "[expr #format]" an
// expression. Raises EReportError for an unclosed bracket, a bad format or a bad expression.
std::vector<TMemoSegment> ParseMemoText(const QString& Text);

// What an expression reads from the running report.
class IReportValues {
public:
    virtual ~IReportValues() = default;
    virtual TReportValue FieldValue(const TReportExprNode& Field) = 0;
    virtual TReportValue AggregateValue(const TReportExprNode& Aggregate) = 0;
    virtual int PageNumber() = 0;
    virtual QDate PrintDate() = 0;
};

// The character that stands for the page count in a text until the report is laid out.
inline constexpr char16_t TotalPagesMark = 0xE000;

TReportValue EvaluateReportExpression(const TReportExprNode& Node, IReportValues& Values);
// The number a value stands for: Null and "" are 0; a text must be a number in the program's
// form ("1.234,50", "-3", "0,5"). Source names the field in the error when it is one.
double ReportNumber(const TReportValue& Value, const TReportExprNode& Source);
// Whether a condition holds: a true comparison, a number other than 0, or the text "True".
bool ReportTruth(const TReportValue& Value);
QString ReportValueText(const TReportValue& Value, const TReportFormat& Format);

// A number written in the program's form: optional sign, digits with optional "." thousands in
// groups of three, optional "," and decimals. Blanks around are allowed.
bool MoneyTextToNumber(const QString& Text, double& Value);
