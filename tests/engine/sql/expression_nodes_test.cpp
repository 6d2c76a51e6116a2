// Expression nodes: null logic (two- and three-valued), the case rules of comparisons, IN,
// BETWEEN, LIKE and CASE, arithmetic with nulls and dates, CAST with sizes, CASE and COALESCE.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/expression_functions.h"
#include "error_codes.h"
#include "expression_test_support.h"
#include "platform/os/os_env.h"

namespace {

// Builds a non-null 32-bit integer constant. Clear fixes the value's type first, and SetAsInteger
// then gives it its value; NullNode below shows that Clear alone leaves the value null.
std::unique_ptr<TSKNExprNode> IntNode(int32_t Value) {
    auto Node = std::make_unique<TSKNExprNodeConst>();
    Node->Value.Clear(bftSignedInt32);
    Node->Value.SetAsInteger(Value);
    return Node;
}

// A typed constant with no value: Clear sets the type and the value stays null. The default type
// matches IntNode, so a null operand in the comparison table has the same type as its integer
// partner.
std::unique_ptr<TSKNExprNode> NullNode(TSKNBaseFieldType Type = bftSignedInt32) {
    auto Node = std::make_unique<TSKNExprNodeConst>();
    Node->Value.Clear(Type);
    return Node;
}

// A varchar constant holding Text, used where a node needs a text operand rather than a parsed
// literal.
std::unique_ptr<TSKNExprNode> Str(const char* Text) {
    auto Node = std::make_unique<TSKNExprNodeConst>();
    Node->Value.Clear(bftVarchar);
    Node->Value.SetAsAnsiString(Text);
    return Node;
}

// Turns one cell of the comparison table into a node. The word NULL gives a null 32-bit constant;
// anything else goes through std::stoi, so each other cell must be a decimal integer.
std::unique_ptr<TSKNExprNode> Operand(const char* Text) {
    if (std::string(Text) == "NULL") return NullNode();
    return IntNode(std::stoi(Text));
}

// A constant that counts how often it is evaluated.
class TCountedConst : public TSKNExprNodeConst {
public:
    // Keeps a reference to the caller's counter, so the counter must outlive the node. The value
    // is always the non-null integer 1, so COALESCE takes it as its first argument and a simple
    // CASE matches it only at its WHEN 1 branch.
    explicit TCountedConst(int& Count) : FCount(Count) {
        Value.Clear(bftSignedInt32);
        Value.SetAsInteger(1);
    }
    // Each evaluation adds one to the counter, which is how CaseAndCoalesceEvaluateEachOperandOnce
    // sees whether a CASE or COALESCE node evaluated its operand more than once.
    TSKNVariant& GetDataValue() override {
        ++FCount;
        return Value;
    }

private:
    int& FCount;
};

// One row of the comparison table. Letter i of ThreeValued and of TwoValued is the expected result
// of Ops[i] in that logic, so each string holds exactly six letters.
struct TComparisonCase {
    const char* Left;
    const char* Right;
    // Results for = <> < > <= >= as T or F.
    const char* ThreeValued;
    const char* TwoValued;
};

}  // namespace

TEST(ExpressionNodes, ComparisonsFollowTwoAndThreeValuedNullLogic) {
    const TComparisonCase Cases[] = {
        {"1", "2", "FTTFTF", "FTTFTF"},
        {"2", "2", "TFFFTT", "TFFFTT"},
        {"3", "2", "FTFTFT", "FTFTFT"},
        // A null is lowest and equals another null in two-valued logic; with three values
        // every comparison with a null is false, <> included.
        {"NULL", "2", "FFFFFF", "FTTFTF"},
        {"2", "NULL", "FFFFFF", "FTFTFT"},
        {"NULL", "NULL", "FFFFFF", "TFFFTT"},
    };
    // The order here must match the letter order in the case strings: =, <>, <, >, <=, >=.
    const TSKNDataOperator Ops[] = {doEQ, doNE, doLT, doGT, doLE, doGE};
    for (const auto& Case : Cases) {
        // Logic 0 runs the three-valued expectations and Logic 1 the two-valued ones. Worked row:
        // NULL against 2 in two-valued logic treats the null as lowest, so NULL < 2, NULL <> 2 and
        // NULL <= 2 hold, giving FTTFTF.
        for (int Logic = 0; Logic < 2; ++Logic) {
            const bool ThreeValued = Logic == 0;
            const char* Expected = ThreeValued ? Case.ThreeValued : Case.TwoValued;
            for (int i = 0; i < 6; ++i) {
                // Operand builds fresh nodes for every operator because the comparison node is
                // handed the unique_ptr operands.
                TSKNExprNodeComparison Node(Ops[i], Operand(Case.Left), Operand(Case.Right),
                                            ThreeValued, false, false);
                TSKNVariant& Result = Node.GetDataValue();
                // A comparison node never yields null here, even in three-valued logic with a null
                // operand. It yields false, which is why those rows read FFFFFF rather than
                // carrying a null.
                ASSERT_FALSE(Result.IsNull());
                EXPECT_EQ(Result.AsBoolean() ? 'T' : 'F', Expected[i])
                    << Case.Left << " op#" << i << " " << Case.Right
                    << (ThreeValued ? " 3VL" : " 2VL");
            }
        }
    }
}

// Whole numbers of every width and sign compare by their values, each pair both ways.
TEST(ExpressionNodes, WholeNumbersOfEveryWidthCompareByValue) {
    // Pairs a storage type with its number held as int64, so the expected outcome of every pair
    // can come from plain int64 comparison whatever the two types are.
    struct TTyped {
        TSKNBaseFieldType Type;
        int64_t Number;
    };
    // Each number fits its type, so the casts in Make keep it unchanged. Equal numbers stored in
    // different types, such as 4000000000 as unsigned 32-bit and as signed 64-bit, must compare
    // equal. Numbers above a signed range, such as 200 in an unsigned byte, must not turn
    // negative.
    const TTyped Values[] = {{bftSignedInt8, -5},         {bftSignedInt8, 100},
                             {bftSignedInt16, -300},      {bftSignedInt32, INT32_MIN},
                             {bftSignedInt32, 100},       {bftSignedInt64, -1},
                             {bftSignedInt64, INT64_MAX}, {bftUnsignedInt8, 200},
                             {bftUnsignedInt16, 65535},   {bftUnsignedInt32, 4000000000},
                             {bftSignedInt64, 4000000000}};
    // Builds a constant of the given width and sign, using the setter that belongs to that type.
    auto Make = [](const TTyped& Typed) {
        auto Node = std::make_unique<TSKNExprNodeConst>();
        TSKNVariant& Value = Node->Value;
        Value.Clear(Typed.Type);
        switch (Typed.Type) {
            case bftSignedInt8:
                Value.SetAsShortint(static_cast<int8_t>(Typed.Number));
                break;
            case bftSignedInt16:
                Value.SetAsSmallint(static_cast<int16_t>(Typed.Number));
                break;
            case bftSignedInt32:
                Value.SetAsInteger(static_cast<int32_t>(Typed.Number));
                break;
            case bftUnsignedInt8:
                Value.SetAsByte(static_cast<uint8_t>(Typed.Number));
                break;
            case bftUnsignedInt16:
                Value.SetAsWord(static_cast<uint16_t>(Typed.Number));
                break;
            case bftUnsignedInt32:
                Value.SetAsCardinal(static_cast<uint32_t>(Typed.Number));
                break;
            // Only bftSignedInt64 reaches this branch among the listed values.
            default:
                Value.SetAsInt64(Typed.Number);
        }
        // Checks that the setter kept the type fixed by Clear; otherwise the test would compare
        // values of some other type.
        EXPECT_EQ(Value.DataType(), Typed.Type);
        return Node;
    };
    const TSKNDataOperator Ops[] = {doEQ, doNE, doLT, doGT, doLE, doGE};
    for (const TTyped& Left : Values) {
        for (const TTyped& Right : Values) {
            const int64_t L = Left.Number, R = Right.Number;
            // The truth is taken from int64 arithmetic. For example INT32_MIN against 4000000000
            // must give <, and 4000000000 against INT64_MAX must also give <.
            const bool Expected[] = {L == R, L != R, L<R, L> R, L <= R, L >= R};
            for (int i = 0; i < 6; ++i) {
                // Three-valued logic is used, and no operand here is null.
                TSKNExprNodeComparison Node(Ops[i], Make(Left), Make(Right), true, false, false);
                EXPECT_EQ(Node.GetDataValue().AsBoolean(), Expected[i])
                    << L << " (type " << int(Left.Type) << ") op#" << i << " " << R << " (type "
                    << int(Right.Type) << ")";
            }
        }
    }
}

// NOT NULL = 1 gives TRUE, the same as NOT (NULL = 1). So NOT binds more loosely than =, and the
// false result of a comparison with a null is negated to TRUE rather than staying unknown.
TEST(ExpressionNodes, BooleanConnectivesAreThreeValued) {
    const std::pair<const char*, const char*> Cases[] = {
        {"TRUE AND NULL", "NULL"},  {"NULL AND FALSE", "FALSE"},     {"FALSE AND NULL", "FALSE"},
        {"TRUE AND TRUE", "TRUE"},  {"TRUE OR NULL", "TRUE"},        {"NULL OR TRUE", "TRUE"},
        {"FALSE OR NULL", "NULL"},  {"FALSE OR FALSE", "FALSE"},     {"NOT NULL = 1", "TRUE"},
        {"NOT (NULL = 1)", "TRUE"}, {"NOT TRUE", "FALSE"},           {"NULL IS NULL", "TRUE"},
        {"1 IS NOT NULL", "TRUE"},  {"(1 = 1) IS UNKNOWN", "FALSE"},
    };
    for (const auto& [Text, Expected] : Cases) EXPECT_EQ(Condition(Text), Expected) << Text;
}

// The third and fourth arguments of ParseForFilter are the case-insensitivity and partial-key
// switches, both off. GetValue(true) keeps the null that TRUE AND NULL yields. GetValue(false)
// turns that null into a non-null false, and GetResult reads the condition the same way.
TEST(ExpressionNodes, NullReadAsFalseOnlyWithoutTrueFalseNullLogic) {
    TSKNExpression Expression;
    Expression.ParseForFilter(nullptr, "TRUE AND NULL", false, false);
    EXPECT_TRUE(Expression.GetValue(true)->IsNull());
    TSKNVariant* Value = Expression.GetValue(false);
    ASSERT_FALSE(Value->IsNull());
    EXPECT_FALSE(Value->AsBoolean());
    EXPECT_FALSE(Expression.GetResult());
}

// Condition evaluates each text as a filter and reports TRUE, FALSE or NULL.
TEST(ExpressionNodes, InBetweenAndLikeFollowTheirCaseAndNullRules) {
    const std::pair<const char*, const char*> Cases[] = {
        {"1 IN (1, NULL)", "TRUE"},
        {"2 IN (1, NULL)", "FALSE"},  // a null item never matches, and never makes it null
        {"NULL IN (1, 2)", "NULL"},
        {"2 NOT IN (1, NULL)", "TRUE"},
        {"NULL NOT IN (1)", "NULL"},
        {"'a' IN ('A', 'b')", "TRUE"},              // IN ignores case
        {"'abc' BETWEEN 'ABA' AND 'ABD'", "TRUE"},  // so does BETWEEN
        {"1 BETWEEN 1 AND NULL", "NULL"},
        {"3 BETWEEN 1 AND 3", "TRUE"},
        {"5 NOT BETWEEN 1 AND 3", "TRUE"},
        {"NULL NOT BETWEEN 1 AND 3", "NULL"},
        {"'Sam' LIKE 'S_m%'", "TRUE"},
        {"'Sum' LIKE 'S_m%'", "TRUE"},
        {"'Sm' LIKE 'S_m%'", "FALSE"},
        {"'abc' LIKE 'ABC'", "FALSE"},  // LIKE follows the expression's case setting
        {"'abc' NOT LIKE 'a%c'", "FALSE"},
        {"NULL LIKE '%'", "TRUE"},  // a null operand is matched as an empty text
        {"'a' LIKE NULL", "NULL"},
        {"'a' NOT LIKE NULL", "NULL"},
        {"'a%b' LIKE 'a!%b' ESCAPE '!'", "TRUE"},
        {"'axb' LIKE 'a!%b' ESCAPE '!'", "FALSE"},
        {"'a%b' LIKE 'a\xc3\xa9%b' ESCAPE '\xc3\xa9'", "TRUE"},  // one character, two bytes
        {"'axb' LIKE 'a\xc3\xa9%b' ESCAPE '\xc3\xa9'", "FALSE"},
        {"'\xce\xb1%' LIKE '\xce\xb1!%' ESCAPE '!'", "TRUE"},  // wide texts, the same escape
        {"'\xce\xb1x' LIKE '\xce\xb1!%' ESCAPE '!'", "FALSE"},
    };
    // The text is streamed after a failure, so the message names the case that went wrong.
    for (const auto& [Text, Expected] : Cases) EXPECT_EQ(Condition(Text), Expected) << Text;
}

// The same three texts fail with case sensitivity on and all succeed with it off, so GetResult
// must equal the flag in every run.
TEST(ExpressionNodes, EqualityAndLikeIgnoreCaseOnlyWhenAsked) {
    for (bool CaseInsensitive : {false, true}) {
        for (const char* Text : {"'abc' = 'ABC'", "'abc' LIKE 'A%C'", "'abc' LIKE 'A_C'"}) {
            TSKNExpression Expression;
            Expression.ParseForFilter(nullptr, Text, CaseInsensitive, false);
            EXPECT_EQ(Expression.GetResult(), CaseInsensitive) << Text;
        }
    }
}

// A simple CASE compares its input with each WHEN like two-valued equality that ignores case, so
// 'A' matches 'a' and NULL matches NULL. A searched CASE takes NULL = 1 as false and goes on to
// ELSE. Without an ELSE, a CASE in which nothing matches yields NULL.
TEST(ExpressionNodes, CaseComparesWithoutRegardToCaseAndTwoValuedNulls) {
    const std::pair<const char*, const char*> Cases[] = {
        {"CASE 'A' WHEN 'a' THEN 1 END", "1"},
        {"CASE NULL WHEN NULL THEN 1 ELSE 2 END", "1"},
        {"CASE 3 WHEN 1 THEN 'x' END", "NULL"},
        {"CASE 3 WHEN 1 THEN 'x' WHEN 3 THEN 'y' ELSE 'z' END", "y"},
        {"CASE WHEN 1 = 2 THEN 'a' WHEN 2 = 2 THEN 'b' ELSE 'c' END", "b"},
        {"CASE WHEN NULL = 1 THEN 'a' ELSE 'c' END", "c"},
        {"CASE WHEN 1 = 2 THEN 'a' END", "NULL"},
        {"COALESCE(NULL, NULL)", "NULL"},
        {"COALESCE(NULL, 'x', 'y')", "x"},
        {"COALESCE(7)", "7"},
    };
    for (const auto& [Text, Expected] : Cases) EXPECT_EQ(Evaluate(Text), Expected) << Text;
}

// A null on the right of + keeps the left value: 1 + NULL is 1. A null left operand, or a null on
// either side of * or /, gives a typed null. Integer division truncates, so 7 / 2 is 3. With ||
// the + after it does not add first: 'a' || 1 + 2 joins 'a', 1 and 2 into a12.
TEST(ExpressionNodes, AdditionKeepsTheLeftOperandWhenTheRightIsNull) {
    const std::pair<const char*, const char*> Cases[] = {
        {"1 + NULL", "INTEGER:1"},
        {"NULL + 1", "INTEGER:NULL"},
        {"2 * NULL", "INTEGER:NULL"},
        {"NULL * 2", "INTEGER:NULL"},
        {"NULL / 2", "INTEGER:NULL"},
        {"7 / 2", "INTEGER:3"},
        {"7.0 / 2", "FLOAT:3.5"},
        {"1 - 3", "INTEGER:-2"},
        {"- (2 + 3)", "INTEGER:-5"},
        {"'a' || NULL", "STRING:a"},
        {"'ab' || NULL || 'c'", "STRING:abc"},
        {"NULL || 'c'", "STRING:c"},
        {"'a' || 1 + 2", "STRING:a12"},
    };
    for (const auto& [Text, Expected] : Cases) EXPECT_EQ(EvaluateShown(Text), Expected) << Text;

    // The node itself, with a text on the left: 'a' + NULL is 'a'.
    TSKNExprNodeArithmetic Sum(doADD, Str("a"), NullNode(), true, false);
    // Shown gives the value's type and its text, so this also checks that the text type survives
    // the null right operand.
    EXPECT_EQ(Shown(Sum.GetDataValue()), "STRING:a");
    // The null is on the left here, so the sum is null and the 1 on the right is lost.
    TSKNExprNodeArithmetic Reverse(doADD, NullNode(), IntNode(1), true, false);
    EXPECT_TRUE(Reverse.GetDataValue().IsNull());
}

// The parser reads SYSDATE - 1 + 2 as SYSDATE + -(1 + 2). So 2015-03-01 00:00:00.500 minus 3 days
// is 2015-02-26, and the 500 ms stay.
TEST(ExpressionNodes, DateArithmeticTakesTheWholeRestOfTheExpression) {
    // SYSDATE - 1 + 2 subtracts 3 days.
    TOSVirtualClockEnvironment Clock;
    // The scope installs the virtual clock for SYSDATE. It is declared after Clock, so it is
    // destroyed first, while the clock still exists.
    TOSEnvironmentScope Scope(Clock);
    Clock.SetLocalDateTime(EncodeDate(2015, 3, 1) + EncodeTime(0, 0, 0, 500));
    TParsedValue Parsed = ParseValue("SYSDATE - 1 + 2");
    EXPECT_EQ(
        FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Parsed.Expression->GetValue(true)->AsTDateTime()),
        "2015-02-26 00:00:00.500");

    // A date parameter set to 2015-02-28. Adding 1 crosses into March, giving day 1 of month 3.
    // Subtracting 30 goes back 28 days to 2015-01-31 and 2 more to 2015-01-29, so the day is 29.
    TSKNSQLParams Params;
    TSKNSQLParam* Day = Params.AddCreated();
    Day->Name = "d";
    Day->Clear(bftDate);
    Day->SetAsTDate(EncodeDate(2015, 2, 28));
    EXPECT_EQ(Evaluate("EXTRACT(DAY FROM (:d + 1))", &Params), "1");
    EXPECT_EQ(Evaluate("EXTRACT(MONTH FROM (:d + 1))", &Params), "3");
    EXPECT_EQ(Evaluate("EXTRACT(DAY FROM (:d - 30))", &Params), "29");
}

// Size is what GetDataSize reports after parsing. It is the declared length for sized texts, 0 for
// the number types, and here 11 and 5 for unsized VARCHARs, not the length of the converted text.
TEST(ExpressionNodes, CastConvertsAndCutsTextsToTheirSize) {
    struct TCastCase {
        const char* Text;
        const char* Value;
        int32_t Size;
    };
    // CHAR(3) and WIDESTRING(2) cut the text to their sizes. CAST(1.5, VARCHAR(10)) shows that a
    // comma is accepted in place of AS.
    const TCastCase Cases[] = {
        {"CAST('abcdef' AS CHAR(3))", "CHAR:abc", 3},
        {"CAST(12345 AS VARCHAR)", "STRING:12345", 11},
        {"CAST('12' AS INTEGER)", "INTEGER:12", 0},
        {"CAST(NULL AS INTEGER)", "INTEGER:NULL", 0},
        {"CAST('abcdef' AS WIDESTRING(2))", "WIDESTRING:ab", 2},
        {"CAST(TRUE AS VARCHAR)", "STRING:True", 5},
        {"CAST(1.5, VARCHAR(10))", "STRING:1.5", 10},
        {"CAST(7 AS SMALLINT)", "SMALLINT:7", 0},
    };
    for (const auto& Case : Cases) {
        TParsedValue Parsed = ParseValue(Case.Text);
        EXPECT_EQ(Shown(*Parsed.Expression->GetValue(true)), Case.Value) << Case.Text;
        EXPECT_EQ(Parsed.Expression->GetDataSize(), Case.Size) << Case.Text;
    }
    // CodeOf runs the lambda and returns the error code raised, filling Message when one is
    // passed. BLOB, FOO and GUID are refused while parsing. 'x1' parses and only fails when
    // evaluated, so that case uses Evaluate.
    std::string Message;
    EXPECT_EQ(CodeOf([] { ParseValue("CAST('x' AS BLOB)"); }), ecCastTypeInvalid);
    EXPECT_EQ(CodeOf([] { ParseValue("CAST('x' AS FOO)"); }, &Message), ecCastTypeInvalid);
    EXPECT_NE(Message.find("'Unknown'"), std::string::npos) << Message;
    EXPECT_EQ(CodeOf([] { ParseValue("CAST('x' AS GUID)"); }), ecCastTypeInvalid);
    EXPECT_EQ(CodeOf([] { Evaluate("CAST('x1' AS INTEGER)"); }), ecValueNotConvertible);
}

// Each level wraps the previous COALESCE as its first argument, with 2 as the fallback. The
// innermost value is the non-null 1, so every level takes its first argument. A count of 1 proves
// each level evaluated that argument exactly once.
TEST(ExpressionNodes, CaseAndCoalesceEvaluateEachOperandOnce) {
    // Evaluating an operand again for each use would double the work with each level of
    // nesting: 20 levels would take a million evaluations, 60 would never finish.
    constexpr int Levels = 20;
    int Evaluations = 0;
    std::unique_ptr<TSKNExprNode> Coalesce = std::make_unique<TCountedConst>(Evaluations);
    for (int i = 0; i < Levels; ++i) {
        std::vector<std::unique_ptr<TSKNExprNode>> Arguments;
        Arguments.push_back(std::move(Coalesce));
        Arguments.push_back(IntNode(2));
        Coalesce = TSKNExprNodeCase::CreateCoalesce(std::move(Arguments));
    }
    EXPECT_EQ(ValueText(Coalesce->GetDataValue()), "1");
    EXPECT_EQ(Evaluations, 1);

    // Each CASE tests WHEN 2 before WHEN 1, so its input is compared twice per level. The count
    // must still be 1, so the input value is computed once and reused for both WHENs.
    Evaluations = 0;
    std::unique_ptr<TSKNExprNode> Case = std::make_unique<TCountedConst>(Evaluations);
    for (int i = 0; i < Levels; ++i) {
        auto Outer = TSKNExprNodeCase::CreateSimpleCase(std::move(Case));
        Outer->AddWhenExpression(IntNode(2));
        Outer->AddResultExpression(IntNode(2));
        Outer->AddWhenExpression(IntNode(1));
        Outer->AddResultExpression(IntNode(1));
        Case = std::move(Outer);
    }
    EXPECT_EQ(ValueText(Case->GetDataValue()), "1");
    EXPECT_EQ(Evaluations, 1);
}

// The branches 'abc' and 'de' give a string of size 3, the longer of the two.
TEST(ExpressionNodes, CaseAndCoalesceBranchesAgreeInTypeOnceSized) {
    TParsedValue Parsed = ParseValue("CASE WHEN 1 = 1 THEN 'abc' ELSE 'de' END");
    EXPECT_EQ(Parsed.Expression->GetDataType(), aftString);
    EXPECT_EQ(Parsed.Expression->GetDataSize(), 3);

    // The type of COALESCE(NULL, 5, 2.5) is double, yet before GetDataSize the result is still the
    // integer 5. Sizing rewrites the arguments of another type, after which the same value shows
    // as FLOAT:5.
    TParsedValue Mixed = ParseValue("COALESCE(NULL, 5, 2.5)");
    EXPECT_EQ(Mixed.Expression->GetDataType(), aftDouble);
    EXPECT_EQ(Shown(*Mixed.Expression->GetValue(true)), "INTEGER:5");  // before sizing
    Mixed.Expression->GetDataSize();
    // Every argument of another type is now a CAST to the node's type.
    EXPECT_EQ(Shown(*Mixed.Expression->GetValue(true)), "FLOAT:5");
    // Child(0) is the NULL argument, so Child(1) is the 5, now wrapped in a CAST.
    EXPECT_EQ(Mixed.Expression->RootNode()->Child(1)->Operator, doCAST);
    Mixed.Expression->GetDataSize();  // idempotent
    // After a second GetDataSize the child of the CAST is still the bare literal, with no operator
    // of its own. The node was not wrapped in another CAST.
    EXPECT_EQ(Mixed.Expression->RootNode()->Child(1)->Child(0)->Operator, doUNDEFINED);
}

// 2147483647 + 1 is a Largeint because that literal is already read as LARGEINT (see the Literals
// test of the parser), not because the sum overflowed.
TEST(ExpressionNodes, TypesOfNodes) {
    const std::pair<const char*, TSKNAdvancedFieldType> Cases[] = {
        {"1 + 2", aftInteger},           {"1 + 2.5", aftDouble}, {"'a' || 'b'", aftString},
        {"2147483647 + 1", aftLargeint}, {"TRUE", aftBoolean},   {"CAST(1 AS CHAR(2))", aftChar},
    };
    for (const auto& [Text, Type] : Cases)
        EXPECT_EQ(ParseValue(Text).Expression->GetDataType(), Type) << Text;
    TSKNExpression Condition;
    Condition.ParseForFilter(nullptr, "1 = 2", false, false);
    EXPECT_EQ(Condition.GetDataType(), aftBoolean);
    // An arithmetic node with no operands has no type to give, and GetDataType raises
    // ecExpressionTypeUnknown.
    TSKNExprNodeArithmetic Empty(doADD, true, false);
    EXPECT_EQ(CodeOf([&] { Empty.GetDataType(); }), ecExpressionTypeUnknown);
}

// The copy is made, then the original expression is destroyed. The copy must still evaluate on its
// own, its CAST to CHAR(2) cutting 'abc' to ab.
TEST(ExpressionNodes, ClonesAreIndependentDeepCopies) {
    TParsedValue Parsed = ParseValue("CASE 1 WHEN 1 THEN CAST('abc' AS CHAR(2)) ELSE 'x' END");
    std::unique_ptr<TSKNExprNode> Copy = Parsed.Expression->RootNode()->Clone();
    EXPECT_EQ(Copy->TreeText(), Parsed.Expression->RootNode()->TreeText());
    Parsed.Expression.reset();
    EXPECT_EQ(ValueText(Copy->GetDataValue()), "ab");
}
