// The expression grammar: tree shapes, precedence, the building rules of comparisons and LIKE,
// literals, syntax errors, malformed lists that must end with an error, and backtracking that
// stays polynomial.

#include "engine/sql/expression_parser.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "error_codes.h"
#include "expression_test_support.h"

namespace {

// Parses Text as a boolean expression through a lexer, as a statement parser would. GetNextCommand
// must run first so the lexer stands on the first command. The third lexer argument is true only
// when no parameters are given.
std::string ConditionTree(const std::string& Text, bool PartialKey = false,
                          const TSKNSQLParams* Params = nullptr) {
    TSKNLexer Lexer(Text, Params, Params == nullptr);
    Lexer.GetNextCommand();
    TSKNExpression Expression;
    Expression.ParseForBooleanExpression(nullptr, &Lexer);
    (void)PartialKey;
    return Expression.TreeText();
}

// Parses Text as a filter with case sensitivity on. PartialKey turns on the partial-key reading of
// a trailing * in compared texts.
std::string FilterTree(const std::string& Text, bool PartialKey = false) {
    TSKNExpression Expression;
    Expression.ParseForFilter(nullptr, Text, false, PartialKey);
    return Expression.TreeText();
}

std::string ValueTree(const std::string& Text) { return ParseValue(Text).Expression->TreeText(); }

// Wraps Text in Depth pairs of parentheses; Nested("a = 1", 2) is ((a = 1)).
std::string Nested(const std::string& Text, int Depth) {
    return std::string(static_cast<size_t>(Depth), '(') + Text +
           std::string(static_cast<size_t>(Depth), ')');
}

// Adds a parameter of the type given, null until a value is set.
TSKNSQLParam* AddParam(TSKNSQLParams& Params, const char* Name, TSKNBaseFieldType Type) {
    // Clear without a setter leaves the parameter null, so callers chain a setter only when the
    // parameter needs a value.
    TSKNSQLParam* Param = Params.AddCreated();
    Param->Name = Name;
    Param->Clear(Type);
    return Param;
}

}  // namespace

// A chain of ORs nests to the left: a OR b OR c is (a OR b) OR c. A chain of ANDs is one node with
// a child for each term.
TEST(ExpressionParser, OrIsLeftNestedAndAndIsOneNode) {
    EXPECT_EQ(FilterTree("a = 1 OR b = 2 OR c = 3"),
              "Boolean doOR\n"
              "  Boolean doOR\n"
              "    Comparison doEQ 3VL\n"
              "      Field a\n"
              "      Const INTEGER 1\n"
              "    Comparison doEQ 3VL\n"
              "      Field b\n"
              "      Const INTEGER 2\n"
              "  Comparison doEQ 3VL\n"
              "    Field c\n"
              "    Const INTEGER 3\n");
    EXPECT_EQ(FilterTree("a = 1 AND b = 2 AND c = 3"),
              "Boolean doAND\n"
              "  Comparison doEQ 3VL\n"
              "    Field a\n"
              "    Const INTEGER 1\n"
              "  Comparison doEQ 3VL\n"
              "    Field b\n"
              "    Const INTEGER 2\n"
              "  Comparison doEQ 3VL\n"
              "    Field c\n"
              "    Const INTEGER 3\n");
    // Nested ANDs end up flat under the root.
    EXPECT_EQ(FilterTree("a AND (b AND (c AND d))"),
              "Boolean doAND\n  Field a\n  Field b\n  Field c\n  Field d\n");
}

// IS TRUE and IS NOT FALSE leave just the operand, while IS FALSE and IS NOT TRUE become a NOT of
// it. IS UNKNOWN and IS NOT UNKNOWN build the same null tests as IS NULL and IS NOT NULL.
TEST(ExpressionParser, IsTrueFalseUnknown) {
    EXPECT_EQ(FilterTree("x IS NOT FALSE"), "Field x\n");
    EXPECT_EQ(FilterTree("x IS TRUE"), "Field x\n");
    EXPECT_EQ(FilterTree("x IS FALSE"), "Boolean doNOT\n  Field x\n");
    EXPECT_EQ(FilterTree("x IS NOT TRUE"), "Boolean doNOT\n  Field x\n");
    EXPECT_EQ(FilterTree("x IS UNKNOWN"), "Boolean doISNULL\n  Field x\n");
    EXPECT_EQ(FilterTree("x IS NOT UNKNOWN"), "Boolean doISNOTNULL\n  Field x\n");
    EXPECT_EQ(FilterTree("x IS NULL"), "Boolean doISNULL\n  Field x\n");
    std::string Message;
    EXPECT_EQ(CodeOf([] { FilterTree("x IS MAYBE"); }, &Message), ecTruthValueExpected);
    // Column 6 is where MAYBE starts in x IS MAYBE, after x, a space, IS and another space.
    EXPECT_EQ(Message,
              "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 6 - "
              "Native error: 30067");
}

// Unary minus is a doSUB with a single child, and a - b is read as a + (-b). The minus therefore
// takes all that follows it in the sum: SYSDATE - 1 + 2 becomes SYSDATE + -(1 + 2). * and / nest
// to the left, and || gathers a following + into the same concatenation.
TEST(ExpressionParser, ArithmeticPrecedence) {
    EXPECT_EQ(ValueTree("Price * 2 + 1"),
              "doADD\n  doMUL\n    Field Price\n    Const INTEGER 2\n  Const INTEGER 1\n");
    EXPECT_EQ(ValueTree("- Price"), "doSUB\n  Field Price\n");
    EXPECT_EQ(ValueTree("a - b"), "doADD\n  Field a\n  doSUB\n    Field b\n");
    EXPECT_EQ(ValueTree("a / b * c"), "doMUL\n  doDIV\n    Field a\n    Field b\n  Field c\n");
    EXPECT_EQ(ValueTree("'a' || 1 + 2"),
              "doCONCAT\n  Const STRING a\n  Const INTEGER 1\n  Const INTEGER 2\n");
    EXPECT_EQ(ValueTree("t.Price"), "Field t.Price\n");
    // Square brackets are removed from the field name after the table prefix.
    EXPECT_EQ(ValueTree("t.[Date]"), "Field t.Date\n");
    EXPECT_EQ(
        ValueTree("SYSDATE - 1 + 2"),
        "doADD\n  doSYSDATE\n  doSUB\n    doADD\n      Const INTEGER 1\n      Const INTEGER 2\n");
}

TEST(ExpressionParser, Literals) {
    // The literal type changes one below the 32-bit maximum: 2147483646 is INTEGER, while
    // 2147483647 is already LARGEINT. A number too large for 64 bits becomes FLOAT.
    EXPECT_EQ(ValueTree("2147483646"), "Const INTEGER 2147483646\n");
    EXPECT_EQ(ValueTree("2147483647"), "Const LARGEINT 2147483647\n");
    EXPECT_EQ(ValueTree("99999999999999999999"), "Const FLOAT 1E20\n");
    EXPECT_EQ(ValueTree("1.25"), "Const FLOAT 1.25\n");
    EXPECT_EQ(ValueTree("'abc'"), "Const STRING abc\n");
    EXPECT_EQ(ValueTree("\"abc\""), "Const STRING abc\n");
    EXPECT_EQ(ValueTree("'\xce\xb1\xce\xb2'"),
              "Const WIDESTRING \xce\xb1\xce\xb2\n");  // Greek stays wide
    EXPECT_EQ(ValueTree("TRUE"), "Const LOGICAL True\n");
    EXPECT_EQ(ValueTree("NULL"), "Const INTEGER NULL\n");
    // Evaluate shows dates as day/month/year.
    EXPECT_EQ(Evaluate("DATE '2015-01-31'"), "31/01/2015");
    EXPECT_EQ(Evaluate("TIME '13:45:00'"), "13:45:00");
    EXPECT_EQ(Evaluate("TIMESTAMP '2015-01-31 13:45:00'"), "31/01/2015 13:45:00");
    // A date literal is reckoned with in days, as the date functions' results are.
    EXPECT_EQ(EvaluateShown("DATE '2015-01-31' + 1"), "DATE:01/02/2015");
    // 2015 has no 29 February, so a day before 1 March is 28/02/2015.
    EXPECT_EQ(EvaluateShown("DATE '2015-03-01' - 1"), "DATE:28/02/2015");
    EXPECT_EQ(Evaluate("DATE '2015-01-31' || 'x'"), "31/01/2015x");
}

// A parameter is read as a constant of its value: :b gives a LOGICAL constant in the tree, not a
// parameter node. A null parameter of unknown type becomes the same Const INTEGER NULL as the
// literal NULL.
TEST(ExpressionParser, ParametersStandWhereTheirValuesMay) {
    TSKNSQLParams Params;
    auto Add = [&](const char* Name, TSKNBaseFieldType Type) {
        return AddParam(Params, Name, Type);
    };
    Add("n", bftSignedInt32)->SetAsInteger(5);
    Add("s", bftVarchar)->SetAsAnsiString("x");
    Add("b", bftLogical)->SetAsBoolean(true);
    Add("ns", bftVarchar);
    Add("nu", bftUnknown);
    EXPECT_EQ(Evaluate(":n * 2", &Params), "10");
    EXPECT_EQ(Evaluate(":s || 'y'", &Params), "xy");
    EXPECT_EQ(ConditionTree(":b", false, &Params), "Const LOGICAL True\n");
    EXPECT_EQ(ValueTree("NULL"), "Const INTEGER NULL\n");
    // The parameter of unknown type is read by a value parse straight from a lexer, to show the
    // same null constant as the NULL literal above.
    TSKNLexer Lexer(":nu", &Params, false);
    Lexer.GetNextCommand();
    TSKNExpression Unknown;
    Unknown.ParseForValueExpression(nullptr, &Lexer);
    EXPECT_EQ(Unknown.TreeText(), "Const INTEGER NULL\n");
    // A null text parameter compared with a field becomes a null test.
    EXPECT_EQ(ConditionTree("Name = :ns", false, &Params), "Boolean doISNULL\n  Field Name\n");
    EXPECT_EQ(ConditionTree("Name <> :ns", false, &Params), "Boolean doISNOTNULL\n  Field Name\n");
}

// A literal or parameter standing alone (before ",", ")" or the end) is read without the whole
// grammar; it must give the node the whole grammar gives, which it still reads when the same
// value stands inside parentheses.
TEST(ExpressionParser, ALoneValueReadsAsTheWholeGrammarReadsIt) {
    TSKNSQLParams Params;
    auto Add = [&](const char* Name, TSKNBaseFieldType Type) {
        return AddParam(Params, Name, Type);
    };
    Add("i", bftSignedInt32)->SetAsInteger(-7);
    Add("l", bftSignedInt64)->SetAsInt64(int64_t{1} << 40);
    Add("f", bftDouble)->SetAsDouble(2.5);
    Add("s", bftVarchar)->SetAsAnsiString("x y");
    Add("w", bftWideVarchar)->SetAsWideString(u"\u00e9t\u00e9");
    Add("ns", bftVarchar);
    Add("nu", bftUnknown);
    Add("nd", bftDate);
    // A date and a date-time held as day numbers; the half day in dt puts its time at noon.
    Add("d", bftDate)->SetAsTDate(45000);
    Add("t", bftTime)->SetAsTTime(0.25);
    Add("dt", bftDateTime)->SetAsTDateTime(45000.5);
    Add("b", bftLogical)->SetAsBoolean(true);
    const char* const Cases[] = {"0",
                                 "42",
                                 "2147483646",
                                 "2147483647",
                                 "9223372036854775807",
                                 "99999999999999999999",
                                 "1.5",
                                 "1e3",
                                 "'text'",
                                 "''",
                                 "'caf\xc3\xa9'",
                                 "'it''s'",
                                 ":i",
                                 ":l",
                                 ":f",
                                 ":s",
                                 ":w",
                                 ":ns",
                                 ":nu",
                                 ":nd",
                                 ":d",
                                 ":t",
                                 ":dt",
                                 ":b"};
    // Lone takes the quick reading for a value standing alone, while Enclosed goes through the
    // whole grammar because of its parentheses. Both must give the same tree and the same typed
    // value.
    for (const char* Text : Cases) {
        const std::string Lone = Text;
        const std::string Enclosed = "(" + Lone + ")";
        TParsedValue Fast = ParseValue(Lone, &Params);
        TParsedValue Whole = ParseValue(Enclosed, &Params);
        EXPECT_EQ(Fast.Expression->TreeText(), Whole.Expression->TreeText()) << Text;
        EXPECT_EQ(Shown(*Fast.Expression->GetValue(true)), Shown(*Whole.Expression->GetValue(true)))
            << Text;
        // In a row of values the value ends at the comma or the closing parenthesis after it.
        TSKNLexer Lexer("(" + Lone + ", " + Lone + ")", &Params, false);
        Lexer.GetNextCommand();
        for (const auto& [At, Ending] : {std::pair{1, tktComma}, {3, tktRightParenthesis}}) {
            TToken Token;
            Lexer.SetCurrentTokenNo(At, Token);
            TSKNExpression Expression;
            Expression.ParseForValueExpression(nullptr, &Lexer);
            EXPECT_EQ(Expression.TreeText(), Whole.Expression->TreeText()) << Text << At;
            // The parse must stop on the token that ends the value and leave it unread, so the
            // caller of a row of values still sees the comma or the ).
            ASSERT_TRUE(Lexer.GetCurrentToken(Token)) << Text << At;
            EXPECT_EQ(Token.TokenType, Ending) << Text << At;
        }
    }
    // Followed by an operator, the value is part of a larger expression.
    EXPECT_EQ(Evaluate("2 * 3"), "6");
    EXPECT_EQ(Evaluate("'a' || 'b'"), "ab");
    EXPECT_EQ(Evaluate(":i + 1", &Params), "-6");
}

// Comparisons of a field or a function of a field with NULL or a text are two-valued. Comparisons
// of two constants, or of a field with a number, are three-valued.
TEST(ExpressionParser, ComparisonBuildingRules) {
    // A field against NULL stays a comparison, in two-valued logic.
    EXPECT_EQ(FilterTree("Name = NULL"),
              "Comparison doEQ 2VL\n  Field Name\n  Const INTEGER NULL\n");
    EXPECT_EQ(FilterTree("Name = 'x'"), "Comparison doEQ 2VL\n  Field Name\n  Const STRING x\n");
    EXPECT_EQ(FilterTree("UPPER(Name) = 'X'"),
              "Comparison doEQ 2VL\n  doUPPER\n    Field Name\n  Const STRING X\n");
    EXPECT_EQ(FilterTree("1 = 'a'"), "Comparison doEQ 3VL\n  Const INTEGER 1\n  Const STRING a\n");
    EXPECT_EQ(FilterTree("Age > 1"), "Comparison doGT 3VL\n  Field Age\n  Const INTEGER 1\n");
    // Partial keys: only in partial-key mode does a trailing "*" make a prefix comparison.
    EXPECT_EQ(FilterTree("Name = 'Sm*'", true),
              "Comparison doEQ 2VL PARTIAL\n  Field Name\n  Const STRING Sm\n");
    EXPECT_EQ(FilterTree("Name = 'Sm*'", false),
              "Comparison doEQ 2VL\n  Field Name\n  Const STRING Sm*\n");
}

// A pattern whose only wildcard is a trailing % becomes a partial comparison with the prefix: LIKE
// 'Sm%' is EQ with Sm, and NOT LIKE is NE. With _, a leading % or a second %, the node stays LIKE.
// Any ESCAPE keeps it LIKE as well.
TEST(ExpressionParser, LikeBecomesAPrefixComparisonOnlyWithoutWildcardsInThePrefix) {
    EXPECT_EQ(FilterTree("Name LIKE 'Sm%'"),
              "Comparison doEQ 2VL PARTIAL\n  Field Name\n  Const STRING Sm\n");
    EXPECT_EQ(FilterTree("Name NOT LIKE 'Sm%'"),
              "Comparison doNE 2VL PARTIAL\n  Field Name\n  Const STRING Sm\n");
    // "_" is a wildcard of LIKE: such a pattern stays a LIKE node.
    EXPECT_EQ(FilterTree("Name LIKE 'S_m%'"),
              "Boolean doLIKE\n  Field Name\n  Const STRING S_m%\n");
    EXPECT_EQ(FilterTree("Name LIKE '%m'"), "Boolean doLIKE\n  Field Name\n  Const STRING %m\n");
    EXPECT_EQ(FilterTree("Name LIKE 'a%b%'"),
              "Boolean doLIKE\n  Field Name\n  Const STRING a%b%\n");
    EXPECT_EQ(FilterTree("Name LIKE 'Sm%' ESCAPE '!'"),
              "Boolean doLIKE ESCAPE !\n  Field Name\n  Const STRING Sm%\n");
    // An escape of two characters, or an ESCAPE with no text after it, raises the same error.
    EXPECT_EQ(CodeOf([] { FilterTree("Name LIKE 'a' ESCAPE '!!'"); }),
              ecEscapeCharacterLengthInvalid);
    EXPECT_EQ(CodeOf([] { FilterTree("Name LIKE 'a' ESCAPE"); }), ecEscapeCharacterLengthInvalid);
    // The escape is counted in characters, not in the bytes of its text.
    EXPECT_EQ(FilterTree("Name LIKE 'a' ESCAPE '\xc3\xa9'"),
              "Boolean doLIKE ESCAPE \xe9\n  Field Name\n  Const STRING a\n");
    EXPECT_EQ(CodeOf([] { FilterTree("Name LIKE 'a' ESCAPE '\xc3\xa9\xc3\xa9'"); }),
              ecEscapeCharacterLengthInvalid);
}

TEST(ExpressionParser, InListsAndBetween) {
    // The items of an IN list need no commas between them.
    EXPECT_EQ(FilterTree("x IN (1 2 3)"),
              "Boolean doIN\n  Field x\n  Const INTEGER 1\n  Const INTEGER 2\n  Const INTEGER 3\n");
    // The comma after an item is taken when present, and ")" ends the list: a comma before
    // ")" is no error.
    EXPECT_EQ(FilterTree("x IN (1, )"), "Boolean doIN\n  Field x\n  Const INTEGER 1\n");
    EXPECT_EQ(FilterTree("x NOT IN (1, 2)"),
              "Boolean doNOTIN\n  Field x\n  Const INTEGER 1\n  Const INTEGER 2\n");
    EXPECT_EQ(FilterTree("x BETWEEN 1 AND 2"),
              "Boolean doBETWEEN\n  Field x\n  Const INTEGER 1\n  Const INTEGER 2\n");
    // Without "(" it is no IN predicate: the text has tokens left over.
    EXPECT_EQ(CodeOf([] { FilterTree("x IN 1"); }), ecFilterTrailingTokens);
}

// Each message ends with - Native error: followed by the code. Columns count from 1 at the start
// of the text. In x IN (1, = 2) the = stands at column 10, and in COALESCE(1 2) the 2 stands at
// column 12.
TEST(ExpressionParser, MalformedListsEndWithASyntaxError) {
    const struct {
        const char* Text;
        int32_t Code;
        const char* Message;
    } Cases[] = {
        {"x IN (1, = 2)", ecInListValueExpected,
         "Value expression expected in IN list, but '=' found at line 1, column 10"},
        {"x IN (AND)", ecInListValueExpected,
         "Value expression expected in IN list, but 'AND' found at line 1, column 7"},
        {"COALESCE(1 2) = 1", ecCoalesceValueExpected,
         "Token ',' or ')' expected, but '2' found at line 1, column 12"},
        {"COALESCE(1, ) = 1", ecCoalesceValueExpected,
         "Value expression expected in COALESCE, but ')' found at line 1, column 13"},
        {"COALESCE(, 1) = 1", ecCoalesceArgumentsMissing,
         "COALESCE arguments are missing at line 1, column 10"},
    };
    for (const auto& Case : Cases) {
        std::string Message;
        EXPECT_EQ(CodeOf([&] { FilterTree(Case.Text); }, &Message), Case.Code) << Case.Text;
        EXPECT_EQ(Message,
                  std::string(Case.Message) + " - Native error: " + std::to_string(Case.Code))
            << Case.Text;
    }
}

// Brackets let the reserved word Date name a column. Without them Date is read as the start of a
// date literal, which then fails with ecDateLiteralNotQuoted. Backquotes allow a space in the
// name.
TEST(ExpressionParser, ColumnNamesAndReservedWords) {
    EXPECT_EQ(FilterTree("[Date] = DATE '2015-01-31'"),
              "Comparison doEQ 2VL\n  Field Date\n  Const DATE 31/01/2015\n");
    EXPECT_EQ(CodeOf([] { FilterTree("Date = DATE '2015-01-31'"); }), ecDateLiteralNotQuoted);
    EXPECT_EQ(FilterTree("`Room No` = 1"),
              "Comparison doEQ 3VL\n  Field Room No\n  Const INTEGER 1\n");
}

// Trailing tokens after a complete condition, including a second statement after ;, raise
// ecFilterTrailingTokens rather than being ignored.
TEST(ExpressionParser, BooleanErrors) {
    const std::pair<const char*, int32_t> Cases[] = {
        {"a = 1 OR", ecBooleanTermExpectedAfterOr}, {"a = 1 AND", ecBooleanTermExpectedAfterAnd},
        {"= 1", ecBooleanExpressionExpected},       {"a = 1 b", ecFilterTrailingTokens},
        {"a = 1; b = 2", ecFilterTrailingTokens},
    };
    for (const auto& [Text, Code] : Cases) {
        std::string Message;
        EXPECT_EQ(CodeOf([&] { FilterTree(Text); }, &Message), Code) << Text << ": " << Message;
    }
    std::string Message;
    // Only the message is checked here; its column 1 is the = that opens the text.
    CodeOf([] { FilterTree("= 1"); }, &Message);
    EXPECT_EQ(
        Message,
        "Boolean expression expected, but '=' found at line 1, column 1 - Native error: 30066");
}

// With both hooks cleared, aggregates and subqueries are refused. The syntax around a set function
// is still checked first, so COUNT(* 1) raises its parenthesis error rather than
// ecAggregateNotAllowed.
TEST(ExpressionParser, AggregatesAndSubqueriesNeedTheirUnits) {
    // As before the engine lends the parser its aggregate and subquery nodes.
    struct TWithoutAggregatesAndSubqueries {
        // std::exchange stores the current hook and clears it in one step. The destructor puts
        // both hooks back when the test ends, so later tests see them again.
        decltype(ExpressionParserServices.CreateAggregateNode) SavedAggregates =
            std::exchange(ExpressionParserServices.CreateAggregateNode, nullptr);
        decltype(ExpressionParserServices.CreateSubqueryNode) SavedSubqueries =
            std::exchange(ExpressionParserServices.CreateSubqueryNode, nullptr);
        ~TWithoutAggregatesAndSubqueries() {
            ExpressionParserServices.CreateAggregateNode = SavedAggregates;
            ExpressionParserServices.CreateSubqueryNode = SavedSubqueries;
        }
    } WithoutUnits;
    const std::pair<const char*, int32_t> Cases[] = {
        {"SUM(x) > 1", ecAggregateNotAllowed},
        {"COUNT(*) > 1", ecAggregateNotAllowed},
        {"COUNT(* 1) > 1", ecCountAllClosingParenthesisExpected},
        {"SUM 1 > 1", ecSetFunctionOpeningParenthesisExpected},
        {"SUM() > 1", ecSetFunctionArgumentExpected},
        {"SUM(1 2) > 1", ecSetFunctionClosingParenthesisExpected},
        {"x IN (SELECT a FROM t)", ecSubqueryNotAllowed},
        {"EXISTS (SELECT a FROM t)", ecSubqueryNotAllowed},
        {"x = (SELECT a FROM t)", ecSubqueryNotAllowed},
        {"x > ALL (SELECT a FROM t)", ecSubqueryNotAllowed},
    };
    for (const auto& [Text, Code] : Cases) {
        std::string Message;
        EXPECT_EQ(CodeOf([&] { FilterTree(Text); }, &Message), Code) << Text << ": " << Message;
    }
}

// Each function family raises its own code when ( is missing. The message names the token found in
// its place, with its line and column.
TEST(ExpressionParser, AFunctionWithoutItsParenthesisRaisesItsOwnCode) {
    struct {
        const char* Text;
        int32_t Code;
        const char* Found;  // the token met instead of "(", with its line and column
    } Cases[] = {
        {"SUM 1", 30074, "'1' found at line 1, column 5"},
        {"COUNT x", 30074, "'x' found at line 1, column 7"},
        {"COALESCE 1", 20275, "'1' found at line 1, column 10"},
        {"MIMETOBIN 'a'", 30479, "'a' found at line 1, column 11"},
        {"POSITION 'a'", 30078, "'a' found at line 1, column 10"},
        {"EXTRACT 1", 20277, "'1' found at line 1, column 9"},
        {"LENGTH 'a'", 30083, "'a' found at line 1, column 8"},
        {"LASTAUTOINC t", 30086, "'t' found at line 1, column 13"},
        {"SQRT 1", 20261, "'1' found at line 1, column 6"},
        {"POWER 2", 20264, "'2' found at line 1, column 7"},
        {"ROUND 1", 30502, "'1' found at line 1, column 7"},
        {"LTRIM 'a'", 30090, "'a' found at line 1, column 7"},
        {"TOSTRING 1", 30093, "'1' found at line 1, column 10"},
        {"SUBSTRING 'a'", 30098, "'a' found at line 1, column 11"},
        {"TODATE 'a'", 30105, "'a' found at line 1, column 8"},
        // At the end of the command the message points at the last token.
        {"ABS", 20261, "'' found at line 1, column 1"},
        {"1 +\n  UPPER 2", 30090, "'2' found at line 2, column 9"},
    };
    // In the two-line text the column counts from the start of the second line: two spaces, UPPER,
    // a space, then the 2 at column 9.
    for (const auto& Case : Cases) {
        std::string Message;
        EXPECT_EQ(CodeOf([&] { ParseValue(Case.Text); }, &Message), Case.Code) << Case.Text;
        EXPECT_EQ(Message, std::string("Token '(' expected, but ") + Case.Found +
                               " - Native error: " + std::to_string(Case.Code))
            << Case.Text;
    }
}

namespace {

// A subquery of the tests: "SELECT" and one more token; it keeps the lexer and reads the
// token's text again at every evaluation, as a real subquery re-reads its text.
class TFakeSubquery : public TSKNExprNodeSubqueryBase {
public:
    // The node keeps a pointer to the lexer, not a copy of the text, so the lexer must outlive the
    // node and every clone of it. Clone shares the lexer and the token number.
    TFakeSubquery(TSKNLexer& Lexer, int32_t TokenNo)
        : TSKNExprNodeSubqueryBase(true, false), LLex(&Lexer), FTokenNo(TokenNo) {}
    std::unique_ptr<TSKNExprNode> Clone() const override {
        return std::make_unique<TFakeSubquery>(*LLex, FTokenNo);
    }
    // Reads the token text again at each call, so the value is right only while the lexer still
    // holds that command.
    TSKNVariant& GetDataValue() override {
        Value.Clear(bftVarchar);
        Value.SetAsAnsiString(Text());
        return Value;
    }
    // Indexes the lexer's current command, so it reads the right token only while that command is
    // still the current one.
    std::string Text() const {
        return LLex->Commands[static_cast<size_t>(LLex->CurrentCommandNo())]
            .Tokens[static_cast<size_t>(FTokenNo)]
            .Text;
    }
    // EXISTS is true when the recorded token has text.
    bool HasRows() override { return !Text().empty(); }
    // IN holds when the probe's ANSI text equals the token text; the second argument is not used.
    bool ContainsValue(const TSKNVariant& Probe, bool) override {
        return Probe.AsAnsiString() == Text();
    }
    // The quantifier is not used; Left is compared once with the token text. For 'b' > ANY (SELECT
    // a) the test is whether b comes after a, which is true.
    bool CompareQuantified(const TSKNVariant& Left, TSKNDataOperator Op, TSKNQuantifier, bool, bool,
                           bool) override {
        TSKNVariant Right(bftVarchar);
        Right.SetAsAnsiString(Text());
        return ComparisonHolds(Op, Left.Compare(Right, false, false, false), false);
    }

private:
    TSKNLexer* LLex;
    int32_t FTokenNo;
};

// Called with the lexer on SELECT. It steps onto the value token, records its number, then steps
// past it, so the caller finds the closing parenthesis next.
std::unique_ptr<TSKNExprNode> CreateFakeSubquery(TSKNExpression&, TSKNLexer& Lexer, bool, bool) {
    TToken Token;
    Lexer.GetNextToken(Token);  // past SELECT, onto the value
    auto Node = std::make_unique<TFakeSubquery>(Lexer, Lexer.GetCurrentTokenNo());
    Lexer.GetNextToken(Token);
    return Node;
}

// While it lives, subqueries are built by CreateFakeSubquery. The previous hook is captured by
// FSaved's initializer before the constructor body replaces it, and the destructor restores it.
class TFakeSubqueryScope {
public:
    TFakeSubqueryScope() { ExpressionParserServices.CreateSubqueryNode = CreateFakeSubquery; }
    ~TFakeSubqueryScope() { ExpressionParserServices.CreateSubqueryNode = FSaved; }

private:
    decltype(ExpressionParserServices.CreateSubqueryNode) FSaved =
        ExpressionParserServices.CreateSubqueryNode;
};

}  // namespace

TEST(ExpressionParser, AFilterKeepsItsLexerAliveForItsSubqueries) {
    TFakeSubqueryScope Subqueries;
    TSKNExpression Filter;
    // The filter text is gone once the call returns; the subquery reads from the lexer later.
    Filter.ParseForFilter(nullptr, std::string("'abc' IN (SELECT abc)"), false, false);
    EXPECT_TRUE(Filter.GetResult());
    TSKNExpression Exists;
    // Extra parentheses around a subquery are accepted.
    Exists.ParseForFilter(nullptr, "EXISTS ((SELECT x))", false, false);
    EXPECT_TRUE(Exists.GetResult());
    TSKNExpression Quantified;
    Quantified.ParseForFilter(nullptr, "'b' > ANY (SELECT a)", false, false);
    EXPECT_TRUE(Quantified.GetResult());
    // A token after a parenthesized subquery inside the outer parentheses raises
    // ecListClosingParenthesisMissing, for EXISTS and for a comparison alike.
    EXPECT_EQ(CodeOf([] {
                  TSKNExpression Missing;
                  Missing.ParseForFilter(nullptr, "EXISTS ((SELECT x) y)", false, false);
              }),
              ecListClosingParenthesisMissing);
    EXPECT_EQ(CodeOf([] {
                  TSKNExpression Missing;
                  Missing.ParseForFilter(nullptr, "x = ((SELECT x) y)", false, false);
              }),
              ecListClosingParenthesisMissing);
}

TEST(ExpressionParser, NestedParenthesesParseToThePlainTreeWithPolynomialWork) {
    const std::pair<const char*, bool> Cases[] = {
        {"a = 1", true}, {"a + b * 2 = c", true}, {"a = 1 OR b = 2", true}};
    for (const auto& [Text, IsCondition] : Cases) {
        (void)IsCondition;
        const std::string Plain = FilterTree(Text);
        // Thirty pairs of parentheses must give exactly the tree without them.
        EXPECT_EQ(FilterTree(Nested(Text, 30)), Plain) << Text;
    }
    const std::string PlainValue = ValueTree("'x' || 1 + 2");
    EXPECT_EQ(ValueTree(Nested("'x' || 1 + 2", 30)), PlainValue);
    // Parentheses around the left operand of || alone, and around the whole concatenation, both
    // disappear from the tree.
    EXPECT_EQ(ValueTree(Nested(Nested("'x'", 10) + " || 'y'", 10)), ValueTree("'x' || 'y'"));

    // The work grows at most quadratically with the depth.
    auto Steps = [](int Depth) {
        TSKNExpression Expression;
        Expression.ParseForFilter(nullptr, Nested("a = 1", Depth), false, false);
        return Expression.LastParseSteps();
    };
    const int64_t At10 = Steps(10), At20 = Steps(20), At40 = Steps(40);
    EXPECT_LE(At20, At10 * 5);
    EXPECT_LE(At40, At20 * 5);
    EXPECT_LT(At40, 200000);
}

namespace {

// Runs Body on a thread of its own whose stack holds StackSize bytes, and raises again here
// what Body raised.
void RunOnStackOf(size_t StackSize, const std::function<void()>& Body) {
    // Job lives on the calling thread's stack. pthread_join waits for the thread to finish, so Job
    // and Body outlive it. An exception cannot leave the thread, so it is stored as an
    // exception_ptr and thrown again here after the join.
    struct TJob {
        const std::function<void()>* Body;
        std::exception_ptr Error;
    } Job{&Body, nullptr};
    auto Run = [](void* Argument) -> void* {
        auto* Work = static_cast<TJob*>(Argument);
        try {
            (*Work->Body)();
        } catch (...) {
            Work->Error = std::current_exception();
        }
        return nullptr;
    };
    pthread_attr_t Attributes;
    pthread_attr_init(&Attributes);
    pthread_attr_setstacksize(&Attributes, StackSize);
    pthread_t Thread;
    const int Started = pthread_create(&Thread, &Attributes, Run, &Job);
    pthread_attr_destroy(&Attributes);
    // If the thread was not created, ASSERT_EQ returns from the function before the join.
    ASSERT_EQ(Started, 0);
    pthread_join(Thread, nullptr);
    if (Job.Error) std::rethrow_exception(Job.Error);
}

std::string Repeated(const std::string& Text, int Count) {
    std::string Out;
    for (int i = 0; i < Count; ++i) Out += Text;
    return Out;
}

// A subquery read the way the statement parser reads one: by a parser of its own over the
// same lexer (here the SELECT list is one value, which stands for the subquery's value).
std::unique_ptr<TSKNExprNode> CreateParsedSubquery(TSKNExpression& Owner, TSKNLexer& Lexer, bool,
                                                   bool) {
    TToken Token;
    Lexer.GetNextToken(Token);  // past SELECT
    TSKNExpressionParser Inner(Owner, Lexer);
    std::unique_ptr<TSKNExprNode> Value = Inner.ParseValueExpression();
    if (!Value) throw ESKNException(ecSubqueryNotAllowed, "no value in the subquery");
    return Value;
}

class TParsedSubqueryScope {
public:
    TParsedSubqueryScope() { ExpressionParserServices.CreateSubqueryNode = CreateParsedSubquery; }
    ~TParsedSubqueryScope() { ExpressionParserServices.CreateSubqueryNode = FSaved; }

private:
    // Captures the hook in place before the constructor installs CreateParsedSubquery, so the
    // destructor can restore it.
    decltype(ExpressionParserServices.CreateSubqueryNode) FSaved =
        ExpressionParserServices.CreateSubqueryNode;
};

// The value of Text (a condition when Condition) nested Levels deep; empty when it is only
// read.
std::string ValueOfNested(std::string (*Make)(int), int Levels, bool Condition, bool Evaluated) {
    if (Condition) {
        TSKNExpression Filter;
        Filter.ParseForFilter(nullptr, Make(Levels), false, false);
        return Evaluated ? ValueText(*Filter.GetValue(true)) : std::string();
    }
    TParsedValue Parsed = ParseValue(Make(Levels));
    return Evaluated ? ValueText(*Parsed.Expression->GetValue(true)) : std::string();
}

// A quarter of the usual 8 MB: the deepest expression allowed takes under 1 MB even with the
// sanitizers, and 5000 levels would take several times this without the bound.
constexpr size_t SmallStack = 2 << 20;

}  // namespace

// Every construct must work at 40 levels and be refused with ecExpressionNestedTooDeeply at 5000.
// Each runs on the small stack, so a path that recursed without the bound would overflow the stack
// rather than pass. Date arithmetic is only parsed, as its value depends on the clock.
TEST(ExpressionParser, NestingPastTheBoundIsRefusedOnEveryRecursivePath) {
    TParsedSubqueryScope Subqueries;
    struct TCase {
        const char* Construct;
        std::string (*Make)(int);
        bool Condition;
        const char* ValueAt40;  // nullptr: read only
    };
    const TCase Cases[] = {
        {"parentheses", [](int N) { return Repeated("(", N) + "1" + Repeated(")", N); }, false,
         "1"},
        {"parenthesized conditions",
         [](int N) { return Repeated("(", N) + "1 = 1" + Repeated(")", N); }, true, "TRUE"},
        {"NOT", [](int N) { return Repeated("NOT (", N) + "1 = 1" + Repeated(")", N); }, true,
         "TRUE"},
        {"unary minus", [](int N) { return Repeated("-(", N) + "1" + Repeated(")", N); }, false,
         "1"},
        {"numeric function arguments",
         [](int N) { return Repeated("ABS(", N) + "-1" + Repeated(")", N); }, false, "1"},
        {"string function arguments",
         [](int N) { return Repeated("UPPER(", N) + "'a'" + Repeated(")", N); }, false, "A"},
        {"CASE results",
         [](int N) {
             return Repeated("CASE WHEN 1 = 1 THEN ", N) + "1" + Repeated(" ELSE 0 END", N);
         },
         false, "1"},
        {"CASE inputs",
         [](int N) {
             return Repeated("CASE ", N) + "1" + Repeated(" WHEN 2 THEN 2 WHEN 1 THEN 1 END", N);
         },
         false, "1"},
        {"COALESCE", [](int N) { return Repeated("COALESCE(", N) + "1" + Repeated(", 2)", N); },
         false, "1"},
        {"CAST", [](int N) { return Repeated("CAST(", N) + "1" + Repeated(" AS INTEGER)", N); },
         false, "1"},
        {"subqueries", [](int N) { return Repeated("(SELECT ", N) + "1" + Repeated(")", N); },
         false, "1"},
        {"date arithmetic", [](int N) { return "SYSDATE" + Repeated(" - SYSDATE", N); }, false,
         nullptr},
        {"multiplication", [](int N) { return "1" + Repeated(" * 1", N); }, false, "1"},
        {"OR", [](int N) { return "1 = 2" + Repeated(" OR 1 = 1", N); }, true, "TRUE"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Construct);
        RunOnStackOf(SmallStack, [&] {
            EXPECT_EQ(ValueOfNested(Case.Make, 40, Case.Condition, Case.ValueAt40 != nullptr),
                      Case.ValueAt40 ? Case.ValueAt40 : "");
            EXPECT_EQ(CodeOf([&] { ValueOfNested(Case.Make, 5000, Case.Condition, true); }),
                      ecExpressionNestedTooDeeply);
        });
    }
    std::string Message;
    // 3000 levels is past the bound of 500 named in the message.
    EXPECT_EQ(CodeOf([] { FilterTree(Nested("a = 1", 3000)); }, &Message),
              ecExpressionNestedTooDeeply);
    EXPECT_EQ(Message.substr(0, 50), "Expression nested too deeply (more than 500 levels");
    // Every level is given back on the way out: the same thread reads at full depth again.
    EXPECT_EQ(FilterTree(Nested("a = 1", 40)), FilterTree("a = 1"));
}

// A chain of * or OR deepens the tree by one level per operand, so its length is bounded like
// nesting. SKNMaxExpressionNesting - 2 operators still evaluate. The leading 2 makes the product
// differ from the 1s it is multiplied by.
TEST(ExpressionParser, ChainsUpToTheBoundEvaluateOnASmallStack) {
    // Each operand of these chains puts the tree so far one level down while no production
    // runs deeper: the tree's depth is what is bounded.
    RunOnStackOf(SmallStack, [] {
        const int Longest = SKNMaxExpressionNesting - 2;
        EXPECT_EQ(Evaluate("2" + Repeated(" * 1", Longest)), "2");
        EXPECT_EQ(CodeOf([] { Evaluate("2" + Repeated(" * 1", SKNMaxExpressionNesting)); }),
                  ecExpressionNestedTooDeeply);
        TSKNExpression Condition;
        // The first term and Longest - 1 further ORs, then one more, make Longest ORs; only the
        // last term is true.
        Condition.ParseForFilter(
            nullptr, "1 = 2" + Repeated(" OR 1 = 2", Longest - 1) + " OR 1 = 1", false, false);
        EXPECT_TRUE(Condition.GetResult());
        EXPECT_EQ(CodeOf([] {
                      TSKNExpression Longer;
                      Longer.ParseForFilter(
                          nullptr, "1 = 1" + Repeated(" OR 1 = 1", SKNMaxExpressionNesting), false,
                          false);
                  }),
                  ecExpressionNestedTooDeeply);
    });
}

TEST(ExpressionParser, ParsesFromTheLexersPositionAndStopsAfterTheExpression) {
    // The tokens are numbered from SELECT at 0: a is 1, the comma 4, FROM 6, c 9 and ORDER 12.
    TSKNLexer Lexer("SELECT a + 1, b FROM t WHERE c = 2 ORDER BY a", nullptr, true);
    Lexer.GetNextCommand();
    TToken Token;
    Lexer.SetCurrentTokenNo(1, Token);
    TSKNExpression Item;
    // The parse starts at a and stops on the comma, leaving it unread.
    Item.ParseForValueExpression(nullptr, &Lexer);
    EXPECT_EQ(Item.TreeText(), "doADD\n  Field a\n  Const INTEGER 1\n");
    Lexer.GetCurrentToken(Token);
    EXPECT_EQ(Token.TokenType, tktComma);
    Lexer.SetCurrentTokenNo(9, Token);
    TSKNExpression Where;
    // The WHERE condition starts at c and stops before ORDER.
    Where.ParseForBooleanExpression(nullptr, &Lexer);
    Lexer.GetCurrentToken(Token);
    EXPECT_EQ(Token.Text, "ORDER");
    // At the end of the command.
    Lexer.SetCurrentTokenNo(Lexer.Commands[0].NumTokens(), Token);
    EXPECT_EQ(CodeOf([&] { Where.ParseForBooleanExpression(nullptr, &Lexer); }),
              ecConditionMissingAtEnd);
    EXPECT_EQ(CodeOf([&] { Item.ParseForValueExpression(nullptr, &Lexer); }), ecValueMissingAtEnd);
    // A value expression that does not start: no root, no error.
    Lexer.SetCurrentTokenNo(6, Token);
    Item.ParseForValueExpression(nullptr, &Lexer);
    EXPECT_EQ(Item.RootNode(), nullptr);
}
