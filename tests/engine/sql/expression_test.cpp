// The expression object's entry points over a small table in memory: filters, Locate, the
// any-record test, default values and the services installed into the storage engine; field
// reading, binding and the tree operations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/sql/expression_field.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/memory.h"
#include "error_codes.h"
#include "expression_test_support.h"

namespace {

using TRecords = std::vector<int>;

// Fixture over five records, each addressed by its index 0 to 4 in every TRecords list: 0
// Sam/Rome/31 with a birth date and a note, 1 Sandra/Paris/25, 2 Sem with a null City and Age, 3
// bob with a lowercase "rome", and 4 Sm/Oslo/5. Record 2 carries the null cases and record 3 the
// case-sensitivity ones.
class ExpressionTable : public ::testing::Test {
protected:
    ExpressionTable()
        : Table({{"Name", aftString, 20},
                 {"City", aftString, 20},
                 {"Age", aftInteger, 0},
                 {"Born", aftDate, 0},
                 {"Note", aftWideString, 10}}) {
        Table.Add({"Sam", "Rome", "31", "28/12/2014", "\xce\xb1"});
        Table.Add({"Sandra", "Paris", "25", nullptr, nullptr});
        Table.Add({"Sem", nullptr, nullptr, "01/01/2000", "x"});
        Table.Add({"bob", "rome", "40", nullptr, nullptr});
        Table.Add({"Sm", "Oslo", "5", nullptr, nullptr});
    }

    // Filled in the constructor, so each test gets its own fresh copy of the five records, and a
    // test that writes into a record buffer changes only its own copy.
    TMemoryTable Table;
};

}  // namespace

// Each case lists the indexes of the records the filter keeps, in ascending order. For "Age > 30"
// those are 0 (31) and 3 (40). Record 2's null Age makes the comparison false rather than unknown,
// which is why NOT later keeps it.
TEST_F(ExpressionTable, FiltersSelectTheMatchingRecords) {
    const std::pair<const char*, TRecords> Cases[] = {
        {"Age > 30", {0, 3}},
        {"Age > 30 AND City = 'Rome'", {0}},
        {"Name LIKE 'S_m%'", {0, 2}},  // "_" matches one character; "Sm" has none there
        {"Name LIKE 'Sa%'", {0, 1}},
        {"Name NOT LIKE 'Sa%'", {2, 3, 4}},
        {"Name LIKE '%m'", {0, 2, 4}},
        {"City LIKE '%me'", {0, 3}},
        {"City LIKE '%'", {0, 1, 2, 3, 4}},  // a null operand is matched as an empty text
        {"Note LIKE '_'", {0, 2}},
        {"Note LIKE '%'", {0, 1, 2, 3, 4}},
        {"City = NULL", {2}},  // field against NULL: two-valued
        {"City IS NULL", {2}},
        {"City <> 'Rome'", {1, 2, 3, 4}},
        {"Age + 1 > 30", {0, 3}},
        {"NOT (Age > 30)", {1, 2, 4}},  // a comparison with a null is false, so NOT is true
        {"Age IN (5, 25)", {1, 4}},
        {"Age BETWEEN 20 AND 35", {0, 1}},
        // A field against a date constant compares in two-valued logic: a null date is lowest.
        {"Born < DATE '2001-01-01'", {1, 2, 3, 4}},
        {"Born > DATE '2001-01-01'", {0}},
        {"EXTRACT(YEAR FROM Born) = 2014", {0}},
        {"UPPER(City) = 'ROME'", {0, 3}},
        {"LENGTH(Name) = 3", {0, 2, 3}},
        {"Note = 'x'", {2}},
        {"Note = '\xce\xb1'", {0}},
        {"Name || City = 'SamRome'", {0}},
        {"COALESCE(City, 'none') = 'none'", {2}},
        {"CASE WHEN Age > 30 THEN 'old' ELSE 'young' END = 'old'", {0, 3}},
    };
    for (const auto& [Text, Expected] : Cases) EXPECT_EQ(Table.Filter(Text), Expected) << Text;
}

// The second argument makes text comparisons ignore case, so 'rome' also finds record 0's "Rome",
// and LIKE follows it too. The third argument lets a "*" in an equality act as a wildcard, so
// 'Sa*' finds Sam and Sandra; without it the star is a literal and nothing matches.
TEST_F(ExpressionTable, FilterOptionsChangeComparisonsOnly) {
    EXPECT_EQ(Table.Filter("City = 'rome'"), TRecords({3}));
    EXPECT_EQ(Table.Filter("City = 'rome'", true), TRecords({0, 3}));
    EXPECT_EQ(Table.Filter("Name = 'Sa*'"), TRecords({}));
    EXPECT_EQ(Table.Filter("Name = 'Sa*'", false, true), TRecords({0, 1}));
    EXPECT_EQ(Table.Filter("Name LIKE 'sa%'", true), TRecords({0, 1}));
}

// Each text must fail with its own code. A blank text, whether empty or holding only comments, is
// told apart from a text that parses but is not a condition.
TEST_F(ExpressionTable, FilterErrors) {
    const std::pair<const char*, int32_t> Cases[] = {
        {"", ecFilterBlank},
        {"  /* only a comment */ -- and another", ecFilterBlank},
        {"= 1", ecBooleanExpressionExpected},
        {"Age > 30 Name", ecFilterTrailingTokens},  // never a shorter filter
        {"Age > 30; Age < 5", ecFilterTrailingTokens},
        {"Age >", ecFilterTrailingTokens},
        {"Nope = 1", ecFieldNodeFieldNotFound},
        {"Age = :p", ecParameterValueMissing},  // a filter has no parameter values
    };
    for (const auto& [Text, Code] : Cases) {
        std::string Message;
        EXPECT_EQ(CodeOf([&] { Table.Filter(Text); }, &Message), Code) << Text << ": " << Message;
    }
    std::string Message;
    // The trailing-token message names the first extra token and its one-based column: in "Age >
    // 30 Name" the N is the tenth character.
    CodeOf([&] { Table.Filter("Age > 30 Name"); }, &Message);
    EXPECT_NE(Message.find("'Name'"), std::string::npos) << Message;
    EXPECT_NE(Message.find("column 10"), std::string::npos) << Message;
}

// A failed parse into an expression that already held a tree leaves it empty rather than still
// holding "Age > 1", so a caller cannot go on filtering with the old condition after an error.
TEST_F(ExpressionTable, AFailedFilterLeavesNoTree) {
    TSKNExpression Filter;
    Filter.ParseForFilter(&Table.Cursor(), "Age > 1", false, false);
    EXPECT_FALSE(Filter.IsEmpty());
    EXPECT_EQ(CodeOf([&] { Filter.ParseForFilter(&Table.Cursor(), "Age > 1 x", false, false); }),
              ecFilterTrailingTokens);
    EXPECT_TRUE(Filter.IsEmpty());
}

// Locate splits the ';' list into uppercased names and builds one two-valued equality per name,
// all joined under one AND root. The key values are taken in the same order as the names.
TEST_F(ExpressionTable, LocateBuildsOneEqualityPerNameInTwoValuedLogic) {
    TSKNExpression Locate;
    Locate.ParseForLocate(
        &Table.Cursor(), "Name; City",
        Variant::Array({Variant(std::u16string(u"Sam")), Variant(std::u16string(u"Rome"))}), false,
        false);
    EXPECT_EQ(Locate.TreeText(),
              "Boolean doAND\n"
              "  Comparison doEQ 2VL\n    Field NAME\n    Const STRING Sam\n"
              "  Comparison doEQ 2VL\n    Field CITY\n    Const STRING Rome\n");
    EXPECT_EQ(Table.Matching(Locate), TRecords({0}));

    TSKNExpression Null;
    Null.ParseForLocate(&Table.Cursor(), "City", Variant::Null(), false, false);
    EXPECT_EQ(Table.Matching(Null), TRecords({2}));  // a null key finds the null field

    // With both flags set, a lowercase "sa" finds Sam and Sandra: the key is matched ignoring case
    // and as a leading part of the name.
    TSKNExpression Prefix;
    Prefix.ParseForLocate(&Table.Cursor(), "name", Variant(std::u16string(u"sa")), true, true);
    EXPECT_EQ(Table.Matching(Prefix), TRecords({0, 1}));

    // One name against two key values is refused, and the message quotes both counts followed by
    // the native error code.
    std::string Message;
    EXPECT_EQ(CodeOf(
                  [&] {
                      TSKNExpression Wrong;
                      Wrong.ParseForLocate(&Table.Cursor(), "Name",
                                           Variant::Array({Variant(1), Variant(2)}), false, false);
                  },
                  &Message),
              ecLocateKeyCountMismatch);
    EXPECT_EQ(Message,
              "Count of FieldNames (1) not equal counts of KeyValues (2) - Native error: 30112");
    // A name the cursor does not have fails with the same code a filter naming it gets.
    EXPECT_EQ(CodeOf([&] {
                  TSKNExpression Wrong;
                  Wrong.ParseForLocate(&Table.Cursor(), "Nope", Variant(1), false, false);
              }),
              ecFieldNodeFieldNotFound);
}

// A number given for a date field becomes a date-time constant, the second child of the single
// comparison. An integer and a real with the same value therefore both find record 0.
TEST_F(ExpressionTable, LocateOnADateFieldTakesANumberAsADateTime) {
    TSKNExpression Locate;
    Locate.ParseForLocate(&Table.Cursor(), "Born", Variant(int32_t{42001}), false, false);
    EXPECT_EQ(Locate.RootNode()->Child(1)->Value.DataType(), bftDateTime);
    EXPECT_EQ(Table.Matching(Locate), TRecords({0}));  // 42001 is 28/12/2014
    TSKNExpression Real;
    Real.ParseForLocate(&Table.Cursor(), "Born", Variant(42001.0), false, false);
    EXPECT_EQ(Table.Matching(Real), TRecords({0}));
}

// The condition is one comparison of the named field with a constant copied from Value at parse
// time, as the tree text shows. The text comparison is case-sensitive, so "rome" finds only record
// 3, and a null value finds record 2's null Age.
TEST_F(ExpressionTable, AnyRecordMatchConditionComparesOneFieldWithACopy) {
    TSKNVariant Value(bftSignedInt32);
    Value.SetAsInteger(30);
    TSKNExpression Condition;
    Condition.ParseForIsAnyRecordMatchCondition(&Table.Cursor(), "Age", doGT, Value);
    Value.SetAsInteger(0);  // the expression holds its own copy
    EXPECT_EQ(Table.Matching(Condition), TRecords({0, 3}));
    EXPECT_EQ(Condition.TreeText(), "Comparison doGT 2VL\n  Field Age\n  Const INTEGER 30\n");

    TSKNVariant Name(bftVarchar);
    Name.SetAsAnsiString("rome");
    TSKNExpression CaseSensitive;
    CaseSensitive.ParseForIsAnyRecordMatchCondition(&Table.Cursor(), "City", doEQ, Name);
    EXPECT_EQ(Table.Matching(CaseSensitive), TRecords({3}));

    TSKNVariant Null(bftSignedInt32);
    TSKNExpression NullCondition;
    NullCondition.ParseForIsAnyRecordMatchCondition(&Table.Cursor(), "Age", doEQ, Null);
    EXPECT_EQ(Table.Matching(NullCondition), TRecords({2}));
}

// Detaching the buffer and then rebinding to the cursor makes the field nodes read whichever
// record is selected at that moment: record 1 gives "Sandra/25" and record 3 gives "bob/40".
TEST_F(ExpressionTable, FieldsReadTheBufferTheyWereLastBoundTo) {
    TParsedValue Parsed =
        ParseValue("Name || '/' || CAST(Age AS VARCHAR)", nullptr, &Table.Cursor());
    Parsed.Expression->AssignCursorBuffer(nullptr, false);
    Table.Select(1);
    Parsed.Expression->AssignCursor(&Table.Cursor(), nullptr, nullptr);
    EXPECT_EQ(ValueText(*Parsed.Expression->GetValue(true)), "Sandra/25");
    Table.Select(3);
    Parsed.Expression->AssignCursor(&Table.Cursor(), nullptr, nullptr);
    EXPECT_EQ(ValueText(*Parsed.Expression->GetValue(true)), "bob/40");

    // A lone field reports itself as a field, with its type, its four-byte size and its name. A
    // compound expression refuses GetFieldInfo instead.
    TParsedValue Field = ParseValue("Age", nullptr, &Table.Cursor());
    EXPECT_TRUE(Field.Expression->IsField());
    EXPECT_EQ(Field.Expression->GetDataType(), aftInteger);
    EXPECT_EQ(Field.Expression->GetDataSize(), 4);
    std::string TableName, FieldName;
    Field.Expression->GetFieldInfo(TableName, FieldName);
    EXPECT_EQ(FieldName, "Age");
    EXPECT_EQ(CodeOf([&] { Parsed.Expression->GetFieldInfo(TableName, FieldName); }),
              ecExpressionNotField);
    EXPECT_EQ(CodeOf([&] { Field.Expression->AssignCursor(nullptr, nullptr, nullptr); }),
              ecFieldNodeCursorMissing);

    // A field bound to nothing has nowhere to read from.
    TSKNExprNodeField Unbound(nullptr, "Age", "");
    // A field node built without a cursor fails on each use: reading its value, asking its type,
    // and binding with no operator.
    EXPECT_EQ(CodeOf([&] { Unbound.GetDataValue(); }), ecFieldNodeSourceMissing);
    EXPECT_EQ(CodeOf([&] { Unbound.GetDataType(); }), ecFieldNodeTypeUnknown);
    EXPECT_EQ(CodeOf([&] { Unbound.AssignAO(nullptr, nullptr, nullptr); }),
              ecFieldNodeQualifiedFieldNotFound);
}

// The cursor binds a filter passed to SetSQLFilter only through a service installed in the storage
// engine. Once bound, the expression keeps reading the cursor's records after the service is
// removed, here matching records 0 and 3.
TEST_F(ExpressionTable, TheCursorBindsItsSQLFilterThroughTheInstalledService) {
    TSKNExpression Where;
    Where.ParseForFilter(nullptr, "Age > 30", false, false);
    EXPECT_EQ(CodeOf([&] { Where.GetResult(); }), ecFieldNodeSourceMissing);  // not bound yet
    InstallExpressionServices();
    Table.Select(0);
    Table.Cursor().SetSQLFilter(&Where, nullptr, nullptr);
    RemoveExpressionServices();
    EXPECT_TRUE(Where.GetResult());
    EXPECT_EQ(Table.Matching(Where), TRecords({0, 3}));
    // The filter is taken off the cursor before Where, a local, is destroyed while the fixture's
    // table still exists.
    Table.Cursor().SetSQLFilter(nullptr, nullptr, nullptr);
}

// Evaluates one filter over 3000 rows to show that once the first row has given its nodes their
// room, evaluation allocates nothing more. This is measured both by the thread's allocation count
// and by the global total, and the result must still equal a list worked out in C++ with the same
// rule.
TEST(ExpressionFilterRows, RowsAfterTheFirstTakeNoMemory) {
    TMemoryTable FilterRows({{"A", aftInteger, 0}, {"B", aftString, 20}, {"C", aftInteger, 0}});
    std::vector<int> Expected;
    constexpr int RowCount = 3000;
    for (int i = 0; i < RowCount; ++i) {
        const int A = (i * 37 + 101) % 200;  // the first row reaches every node
        // Texts from one to twenty characters; every seventh row (not the first) has none.
        std::string B = std::string(i % 3 == 0 ? "x" : "y") + std::string(i % 20, 'b');
        // B is null at i = 3, 10, 17 and so on, and C at i = 4, 9, 14, so row 0 has both values.
        const bool BIsNull = i % 7 == 3;
        const bool CIsNull = i % 5 == 4;
        const std::string AText = std::to_string(A), CText = std::to_string(i);
        FilterRows.Add(
            {AText.c_str(), BIsNull ? nullptr : B.c_str(), CIsNull ? nullptr : CText.c_str()});
        // Mirrors the filter. For i = 4, A is (148 + 101) % 200 = 49 and C is null, so the row is
        // expected through the OR alone. For i = 1, A is 138 but B is "yb", so the row is not
        // expected.
        if ((A > 100 && !BIsNull && B[0] == 'x') || CIsNull) Expected.push_back(i);
    }
    TSKNExpression Filter;
    Filter.ParseForFilter(&FilterRows.Cursor(), "(A > 100 AND B LIKE 'x%') OR C IS NULL", false,
                          false);
    // The first row may give the nodes their room; no row after it takes a block.
    auto Holds = [&](int i) {
        // Rebinds the filter to the selected record's buffer before each evaluation; without this
        // the nodes would keep reading the row they were last bound to.
        FilterRows.Select(static_cast<size_t>(i));
        Filter.AssignCursorBuffer(FilterRows.Cursor().CurrentRecordBuffer(), false);
        return Filter.GetResult();
    };
    TRecords Matching;
    Matching.reserve(RowCount);
    // Row 0 runs before the counters are read, so whatever its nodes allocate is left out of the
    // comparison.
    if (Holds(0)) Matching.push_back(0);
    const int64_t HeldBefore = GlobalMemoryManager->TotalMemAllocated();
    const uint64_t TakenBefore = TSKNMemoryManager::ThreadAllocationCount();
    for (int i = 1; i < RowCount; ++i)
        if (Holds(i)) Matching.push_back(i);
    // Over rows 1 to 2999 there may be neither a new block on this thread nor any change in the
    // global total.
    EXPECT_EQ(TSKNMemoryManager::ThreadAllocationCount(), TakenBefore);
    EXPECT_EQ(GlobalMemoryManager->TotalMemAllocated(), HeldBefore);
    EXPECT_EQ(Matching, Expected);
}

TEST_F(ExpressionTable, TextFieldsWithoutATerminatorReadToTheirEnd) {
    // Hostile record bytes: every byte of the text fields is a character.
    Table.Select(4);
    // Fills record 4's whole Name area with 'n' and its Note area with two-byte units of 'w'
    // followed by a zero byte, leaving neither field a terminator. The concatenation must read
    // each field exactly to the end of its area: half of Note's size in characters, then all of
    // Name's.
    uint8_t* Record = Table.Cursor().CurrentRecordBuffer();
    const TSKNFieldDefs& Defs = *Table.Cursor().FieldDefs();
    const TSKNFieldDef& Name = *Defs.GetFieldDef(0);
    const TSKNFieldDef& Note = *Defs.GetFieldDef(4);
    std::memset(Record + Name.MemoryOffset(), 'n', static_cast<size_t>(Name.MemoryDataSize()));
    for (int32_t i = 0; i < Note.MemoryDataSize(); i += 2) {
        Record[Note.MemoryOffset() + i] = 'w';
        Record[Note.MemoryOffset() + i + 1] = 0;
    }
    // Record 4 was added with a null Note, so its null flag is cleared to make the written bytes
    // count.
    SetFieldNull(false, 4, Record);
    TParsedValue Both = ParseValue("Note || Name", nullptr, &Table.Cursor());
    // Read twice: the second read reuses the room of the first.
    for (int Pass = 0; Pass < 2; ++Pass)
        EXPECT_EQ(ValueText(*Both.Expression->GetValue(true)),
                  std::string(static_cast<size_t>(Note.MemoryDataSize() / 2), 'w') +
                      std::string(static_cast<size_t>(Name.MemoryDataSize()), 'n'));
}

// A wide-string constant compared with the varchar Name field is turned into a varchar constant
// when the tree is bound to a record buffer.
TEST_F(ExpressionTable, ConstantsSuitTheFieldsAfterTheTreeChanges) {
    auto WideComparison = [&](const char16_t* Text) {
        auto Const = std::make_unique<TSKNExprNodeConst>();
        Const->Value.SetAsWideString(Text);
        return std::make_unique<TSKNExprNodeComparison>(
            doEQ, std::make_unique<TSKNExprNodeField>(&Table.Cursor(), "Name", ""),
            std::move(Const), true, false, false);
    };
    auto ConstantType = [](TSKNExprNode* Comparison) {
        return Comparison->Child(1)->Value.DataType();
    };
    Table.Select(0);
    TSKNExpression Filter(WideComparison(u"Sam"));
    Filter.AssignCursorBuffer(Table.Cursor().CurrentRecordBuffer(), false);
    EXPECT_EQ(ConstantType(Filter.RootNode()), bftVarchar);
    EXPECT_TRUE(Filter.GetResult());

    // A tree that grows after binding has its new constants adjusted at the next record.
    TSKNExpression More(WideComparison(u"Sam"));
    // Moving More's comparison in and then adding a third makes the root an AND with the
    // comparisons as its children. Rebinding converts the constants of the added nodes too, and
    // only record 0 matches.
    Filter.AddAndMoveNodesFromExpression(More);
    Filter.AddNode(WideComparison(u"Sam"));
    Filter.AssignCursorBuffer(Table.Cursor().CurrentRecordBuffer(), false);
    for (int32_t i = 0; i < Filter.RootNode()->ChildCount(); ++i)
        EXPECT_EQ(ConstantType(Filter.RootNode()->Child(i)), bftVarchar) << i;
    EXPECT_EQ(Table.Matching(Filter), TRecords({0}));
}

// ParseForDefaultValueExpression accepts exactly one whole expression. A lone trailing ';' is
// allowed, but a second expression, a dangling operator or a blank text is not, and the expression
// is left empty whenever the call answers false.
TEST(ExpressionObject, DefaultValueExpressions) {
    const std::pair<const char*, bool> Parses[] = {
        {"NOW", true},   {"CURRENT_DATE", true}, {"1 + 2", true}, {"'abc'", true},
        {"1; 2", false}, {"1 2", false},         {"", false},     {"1 +", false},
        {"(", false},    {"= 1", false},         {"Name", true},  {"1;", true},
    };
    for (const auto& [Text, Expected] : Parses) {
        TSKNExpression Expression;
        EXPECT_EQ(Expression.ParseForDefaultValueExpression(Text), Expected) << Text;
        EXPECT_EQ(Expression.IsEmpty(), !Expected) << Text;
    }

    // IsDefaultValueExpression accepts a text value that parses and is not a bare number or a
    // field name. Case and a wide text type make no difference, as the lowercase wide "now" shows.
    auto Text = [](const char* Value, TSKNBaseFieldType Type = bftVarchar) {
        TSKNVariant V(Type);
        V.SetAsAnsiString(Value);
        return IsDefaultValueExpression(V);
    };
    EXPECT_TRUE(Text("CURRENT_DATE"));
    EXPECT_TRUE(Text("NOW"));
    EXPECT_TRUE(Text("now", bftWideVarchar));
    EXPECT_TRUE(Text("1 + 2"));
    EXPECT_FALSE(Text("5"));
    EXPECT_FALSE(Text("123"));
    EXPECT_FALSE(Text("Name"));  // names a field
    EXPECT_FALSE(Text("1; 2"));
    EXPECT_FALSE(Text("LASTAUTOINC(t, c)"));  // cannot be evaluated here: kept as a plain value
    // A non-text value, or a text value with nothing set, is never taken as an expression.
    TSKNVariant Number(bftSignedInt32);
    Number.SetAsInteger(5);
    EXPECT_FALSE(IsDefaultValueExpression(Number));
    EXPECT_FALSE(IsDefaultValueExpression(TSKNVariant(bftVarchar)));
}

// Assign builds a default-value expression only while the services are installed, and only for a
// default that is an expression. "NOW" gives one that evaluates to a date-time, "5" on an integer
// field gives none, and after removal the same "NOW" gives none.
TEST(ExpressionObject, FieldDefinitionsKeepExpressionDefaultsOnceTheServicesAreInstalled) {
    InstallExpressionServices();
    TSKNFieldDef Def;
    Def.SetFieldDefDataType(aftDateTime, 0);
    Def.DefaultValue().SetAsAnsiString("NOW");
    TSKNFieldDef Copy;
    Copy.Assign(Def);
    ASSERT_NE(Copy.DefaultValueExpr(), nullptr);
    EXPECT_EQ(Copy.DefaultValueExpr()->GetValue(true)->DataType(), bftDateTime);
    TSKNFieldDef Plain;
    Plain.SetFieldDefDataType(aftInteger, 0);
    Plain.DefaultValue().SetAsAnsiString("5");
    TSKNFieldDef PlainCopy;
    PlainCopy.Assign(Plain);
    EXPECT_EQ(PlainCopy.DefaultValueExpr(), nullptr);
    RemoveExpressionServices();
    TSKNFieldDef After;
    After.Assign(Def);
    EXPECT_EQ(After.DefaultValueExpr(), nullptr);
}

// An empty expression has no value, no type and no size, and GetResult fails on it with its own
// code.
TEST(ExpressionObject, EmptyExpressionsAndTreeOperations) {
    TSKNExpression Empty;
    EXPECT_TRUE(Empty.IsEmpty());
    EXPECT_EQ(Empty.GetValue(true), nullptr);
    EXPECT_EQ(CodeOf([&] { Empty.GetResult(); }), ecResultWithoutExpression);
    EXPECT_EQ(Empty.GetDataType(), aftUnknown);
    EXPECT_EQ(Empty.GetDataSize(), 0);
    EXPECT_TRUE(Empty.CanBeUsedInGroupBy("a"));
    EXPECT_FALSE(Empty.IsAggregated());

    TSKNExpression Conjunction;
    // Nested ANDs are flattened into one root, so the four comparisons become its four children;
    // removing all of them makes the expression count as empty.
    Conjunction.ParseForFilter(nullptr, "1 = 1 AND (2 = 2 AND (3 = 3 AND 4 = 4))", false, false);
    EXPECT_EQ(Conjunction.RootNode()->ChildCount(), 4);
    while (Conjunction.RootNode()->ChildCount() > 0) Conjunction.RootNode()->ExtractChild(0);
    EXPECT_TRUE(Conjunction.IsEmpty());  // an AND root that lost all its children

    TSKNExpression Left, Right, More;
    Left.ParseForFilter(nullptr, "1 = 1", false, false);
    Right.ParseForFilter(nullptr, "2 = 2 AND 3 = 3", false, false);
    More.ParseForFilter(nullptr, "4 = 5", false, false);
    // Moving "2 = 2 AND 3 = 3" into "1 = 1" merges the comparisons into one AND of three and
    // leaves Right empty. Adding the false "4 = 5" makes four children and turns the result false.
    Left.AddAndMoveNodesFromExpression(Right);
    EXPECT_TRUE(Right.IsEmpty());
    EXPECT_EQ(Left.RootNode()->Operator, doAND);
    EXPECT_EQ(Left.RootNode()->ChildCount(), 3);
    EXPECT_TRUE(Left.GetResult());
    Left.AddAndMoveNodesFromExpression(More);
    EXPECT_EQ(Left.RootNode()->ChildCount(), 4);
    EXPECT_FALSE(Left.GetResult());

    TSKNExpression Taker;
    // An empty expression takes over the whole tree it is given, still four children. AddNode
    // appends a fifth child to an AND root, or becomes the root of an empty expression.
    Taker.AddAndMoveNodesFromExpression(Left);
    EXPECT_EQ(Taker.RootNode()->ChildCount(), 4);
    Taker.AddNode(std::make_unique<TSKNExprNodeConst>());
    EXPECT_EQ(Taker.RootNode()->ChildCount(), 5);
    TSKNExpression Single;
    Single.AddNode(std::make_unique<TSKNExprNodeConst>());
    EXPECT_NE(Single.RootNode(), nullptr);
}

TEST(ExpressionObject, NameListsAndTypeNames) {
    using TNames = std::vector<std::string>;
    // SplitNameList trims and uppercases each name, drops a trailing empty entry, but keeps an
    // empty one between two ';'. Type names are matched ignoring case, with an unknown name giving
    // aftUnknown, and DataOperatorText answers "unknown" for an operator it has no text for, here
    // doSUBSTRING.
    EXPECT_EQ(SplitNameList(" Name ; city"), TNames({"NAME", "CITY"}));
    EXPECT_EQ(SplitNameList(""), TNames());
    EXPECT_EQ(SplitNameList("a;"), TNames({"A"}));
    EXPECT_EQ(SplitNameList("a;;b"), TNames({"A", "", "B"}));
    EXPECT_EQ(AdvancedFieldTypeByName("varchar"), aftString);
    EXPECT_EQ(AdvancedFieldTypeByName("Int64"), aftLargeint);
    EXPECT_EQ(AdvancedFieldTypeByName("MONEY"), aftCurrency);
    EXPECT_EQ(AdvancedFieldTypeByName("nothing"), aftUnknown);
    EXPECT_EQ(DataOperatorText(doCOUNTALL), "COUNT(*)");
    EXPECT_EQ(DataOperatorText(doSUBSTRING), "unknown");
}
