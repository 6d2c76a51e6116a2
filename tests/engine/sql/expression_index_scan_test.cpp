// The expression side of index scans over a small table in memory: which filter parts give
// key conditions for which index, which nodes a chosen range takes out and gives back, and
// that a search through the chosen range finds exactly the rows the filter alone finds.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/expression_field.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "error_codes.h"
#include "expression_test_support.h"
#include "test_index_defs.h"

namespace {

constexpr int32_t OurSession = 3;

class IndexScanTable : public ::testing::Test {
protected:
    IndexScanTable()
        : Table({{"ID", aftInteger, 0},
                 {"Code", aftInteger, 0},
                 {"Name", aftString, 10},
                 {"Price", aftSingle, 0}}) {
        InstallExpressionServices();
        Table.Add({"1", "2", "Ann", "0.5"});
        Table.Add({"2", "1", "bob", "1.25"});
        Table.Add({"2", "3", "Bob", nullptr});
        Table.Add({nullptr, "2", nullptr, "2"});
        Table.Add({"3", "2", "cy", "0.1"});
        Table.Add({"5", nullptr, "Dan", "3"});
        Table.Add({nullptr, nullptr, "eve", nullptr});
        AddIndex("ByID", {"ID"});
        AddIndex("ByIDDesc", {"ID"})->GetIndexColumn(0)->SetDescending(true);
        AddIndex("ByIDCode", {"ID", "Code"});
        AddIndex("ByNameNoCase", {"Name"})->GetIndexColumn(0)->SetCaseInsensitive(true);
        AddIndex("ByName", {"Name"});
        AddIndex("ByPrice", {"Price"});
        TSKNIndexDef* Temporary = AddIndex("ByCodeOfOtherSession", {"Code"});
        Temporary->SetTemporary(true);
        Temporary->SetSessionID(OurSession + 1);
    }
    ~IndexScanTable() override { RemoveExpressionServices(); }

    TSKNIndexDef* AddIndex(const std::string& Name, const std::vector<std::string>& Columns) {
        auto Def = MakeIndexDef(Name, Columns);
        Def->SetObjectID(Defs.GetCount() + 10);
        TSKNIndexDef* Added = Defs.AddCreated();
        Added->Assign(*Def);
        return Added;
    }

    // The field numbers of an index's columns.
    std::vector<int32_t> ColumnFields(const TSKNIndexDef& Def) {
        std::vector<int32_t> Fields;
        for (int32_t i = 0; i < Def.ColumnCount(); ++i)
            Fields.push_back(
                Table.Cursor().FieldDefs()->GetDefNumberByName(Def.GetIndexColumn(i)->FieldName()));
        return Fields;
    }

    std::string FieldText(const uint8_t* Buffer, int32_t FieldNo) {
        if (IsFieldNull(FieldNo, Buffer)) return "NULL";
        TSKNVariant Value;
        uint8_t* Saved = Table.Cursor().CurrentRecordBuffer();
        Table.Cursor().SetCurrentRecordBuffer(const_cast<uint8_t*>(Buffer));
        Table.Cursor().GetFieldValue(Value, FieldNo, true);
        Table.Cursor().SetCurrentRecordBuffer(Saved);
        return ValueText(Value);
    }

    // "ByID >= 2,3" for a key condition: the index, the condition and the key values; a
    // condition that leaves its comparison to be tested on every record ends in " (recheck)".
    std::string Describe(const TSKNScanSearchCondition& C) {
        static const char* const Names[] = {"?", "=", "<", ">", "<=", ">="};
        const auto* Def = static_cast<const TSKNIndexDef*>(Defs.GetDefByObjectId(C.IndexID));
        std::string Text = (Def ? Def->Name() : "?") + " " + Names[C.Condition] + " ";
        const std::vector<int32_t> Fields = Def ? ColumnFields(*Def) : std::vector<int32_t>();
        for (int32_t i = 0; i < C.KeyFieldCount && i < static_cast<int32_t>(Fields.size()); ++i)
            Text += (i ? "," : "") + FieldText(C.KeyRecordBuffer, Fields[static_cast<size_t>(i)]);
        if (C.ParentExpressionNodes.empty()) Text += " (recheck)";
        return Text;
    }

    std::vector<std::string> ConditionsOf(const std::string& Filter) {
        TSKNExpression Expression;
        Expression.ParseForFilter(&Table.Cursor(), Filter, false, false);
        TSKNScanSearchConditionArray Array;
        Array.AddExpression(&Expression);
        Array.CreateIndexScanConditionsFromExpressions(Defs, OurSession);
        std::vector<std::string> Result;
        for (int32_t i = 1; i < Array.Count(); ++i) Result.push_back(Describe(Array.Item(i)));
        return Result;
    }

    TMemoryTable Table;
    TSKNIndexDefs Defs;
};

// A search's view of the test table: keys compare column by column as an index orders them
// (nulls first, descending columns reversed, case settings of the columns).
class TTablePlanner : public TSKNScanSearchPlanner {
public:
    TTablePlanner(TTestCursor& Cursor, const TSKNIndexDefs& Defs) : FCursor(Cursor), FDefs(Defs) {}

    int32_t CompareConditionKeys(int32_t IndexID, const uint8_t* Key1, const uint8_t* Key2,
                                 int32_t FieldCount) override {
        const auto& Def = *static_cast<const TSKNIndexDef*>(FDefs.GetDefByObjectId(IndexID));
        for (int32_t i = 0; i < FieldCount; ++i) {
            const TSKNIndexColumn& Column = *Def.GetIndexColumn(i);
            const int32_t FieldNo = FCursor.FieldDefs()->GetDefNumberByName(Column.FieldName());
            int32_t Order = CompareField(Key1, Key2, FieldNo, Column.CaseInsensitive());
            if (Column.Descending()) Order = -Order;
            if (Order != 0) return Order;
        }
        return 0;
    }
    double EstimateIndexScanCost(int32_t, int32_t) override { return 1; }
    double EstimateFullScanCost() override { return -1; }

private:
    int32_t CompareField(const uint8_t* Buffer1, const uint8_t* Buffer2, int32_t FieldNo,
                         bool CaseInsensitive) {
        const bool Null1 = IsFieldNull(FieldNo, Buffer1);
        const bool Null2 = IsFieldNull(FieldNo, Buffer2);
        if (Null1 || Null2) return Null1 == Null2 ? 0 : Null1 ? -1 : 1;
        TSKNVariant Value1, Value2;
        Read(Buffer1, FieldNo, Value1);
        Read(Buffer2, FieldNo, Value2);
        const TSKNCompareResult Result = Value1.Compare(Value2, false, CaseInsensitive, false);
        return Result == cmprEqual ? 0 : Result == cmprLower ? -1 : 1;
    }
    void Read(const uint8_t* Buffer, int32_t FieldNo, TSKNVariant& Value) {
        uint8_t* Saved = FCursor.CurrentRecordBuffer();
        FCursor.SetCurrentRecordBuffer(const_cast<uint8_t*>(Buffer));
        FCursor.GetFieldValue(Value, FieldNo, true);
        FCursor.SetCurrentRecordBuffer(Saved);
    }

    TTestCursor& FCursor;
    const TSKNIndexDefs& FDefs;
};

}  // namespace

TEST_F(IndexScanTable, FilterPartsGiveKeyConditionsForTheIndexesTheyServe) {
    const std::pair<const char*, std::vector<std::string>> Cases[] = {
        {"Code = 2", {}},  // only another session's temporary index starts with Code
        {"ID = 2", {"ByID = 2", "ByIDDesc = 2", "ByIDCode = 2"}},
        // The constant on the left turns the operator round; a descending column turns the
        // condition round.
        {"2 < ID", {"ByID > 2", "ByIDDesc < 2", "ByIDCode > 2"}},
        {"ID >= 2", {"ByID >= 2", "ByIDDesc <= 2", "ByIDCode >= 2"}},
        {"ID <> 2", {}},
        {"ID = 1 OR ID = 2", {}},
        {"NOT (ID = 2)", {}},
        {"ID IS NULL", {"ByID = NULL", "ByIDDesc = NULL", "ByIDCode = NULL"}},
        {"ID IS NOT NULL", {"ByID > NULL", "ByIDDesc < NULL", "ByIDCode > NULL"}},
        // A prefix comparison made from LIKE never uses an index.
        {"Name LIKE 'Bo%'", {}},
        {"Name = 'Bob'", {"ByName = Bob"}},
        {"UPPER(Name) = 'BOB'", {"ByNameNoCase = BOB"}},
        {"UPPER(Name) = 'Bob'", {}},
        {"LOWER(Name) >= 'bob'", {"ByNameNoCase >= bob"}},
        // Every part of an AND gives its own conditions (the filter's ANDs are flattened,
        // nested parts last).
        {"(ID = 1 AND (Name = 'x')) AND ID > 0",
         {"ByID > 0", "ByIDDesc < 0", "ByIDCode > 0", "ByID = 1", "ByIDDesc = 1", "ByIDCode = 1",
          "ByName = x"}},
        // A constant the column cannot hold as it is stays a test on every record.
        {"ID = 2.5", {}},
        {"ID = 2.0", {"ByID = 2", "ByIDDesc = 2", "ByIDCode = 2"}},
        {"ID > 3000000000", {}},
        {"Price = 0.1", {}},
        {"Price = 0.5", {"ByPrice = 0.5"}},
        {"Name = 'Bobby and more'", {}},
        // Nulls are the lowest keys, but "below" a value a null is not under three-valued
        // logic: such a range is kept, and so is the comparison.
        {"ID < 3", {"ByID < 3 (recheck)", "ByIDDesc > 3 (recheck)", "ByIDCode < 3 (recheck)"}},
        {"Name < 'c'", {"ByName < c"}},  // text comparisons are two-valued
    };
    for (const auto& [Filter, Expected] : Cases)
        EXPECT_EQ(ConditionsOf(Filter), Expected) << Filter;
}

TEST_F(IndexScanTable, LaterIndexColumnsTakeOnlyEqualitiesThatConvertExactly) {
    const std::pair<const char*, std::string> Cases[] = {
        {"ID = 1 AND Code = 2", "ByIDCode = 1,2"},
        {"Code = 2 AND ID = 1", "ByIDCode = 1,2"},
        {"ID = 1 AND Code IS NULL", "ByIDCode = 1,NULL"},
        {"ID = 1 AND Code IS NOT NULL", "ByIDCode = 1"},
        {"ID > 1 AND Code = 2", "ByIDCode > 1"},
        {"ID = 1 AND Code > 2", "ByIDCode = 1"},
        {"ID = 1 AND Code = 2.5", "ByIDCode = 1"},
        {"ID = 1 AND Code = 2.0", "ByIDCode = 1,2"},
    };
    for (const auto& [Filter, Expected] : Cases) {
        std::string Found;
        for (const std::string& C : ConditionsOf(Filter))
            if (C.rfind("ByIDCode", 0) == 0) Found = C;
        EXPECT_EQ(Found, Expected) << Filter;
    }
}

TEST_F(IndexScanTable, BadComparisonsAreRefusedWithTheirCodes) {
    TSKNIndexDef NoColumns;
    TSKNScanSearchConditionArray Array;
    TSKNExpression Expression;
    Expression.ParseForFilter(&Table.Cursor(), "ID = 1", false, false);
    EXPECT_EQ(CodeOf([&] {
                  Expression.RootNode()->AddAsIndexScanCondition(Array, NoColumns, &Expression);
              }),
              ecIndexScanIndexWithoutColumns);
    TSKNExpression Null;
    Null.ParseForFilter(&Table.Cursor(), "ID IS NULL", false, false);
    EXPECT_EQ(CodeOf([&] { Null.RootNode()->AddAsIndexScanCondition(Array, NoColumns, &Null); }),
              ecIndexScanNullTestIndexWithoutColumns);
    TSKNExpression Constants;
    Constants.ParseForFilter(&Table.Cursor(), "1 = 2", false, false);
    EXPECT_EQ(CodeOf([&] {
                  Constants.RootNode()->AddAsIndexScanCondition(Array, *Defs.GetIndexDef(0),
                                                                &Constants);
              }),
              ecIndexScanOperandsMissing);
    EXPECT_EQ(Array.Count(), 0);
}

TEST_F(IndexScanTable, ChosenNodesLeaveTheirExpressionAndComeBackInTheirPlaces) {
    TSKNExpression Filter;
    Filter.ParseForFilter(&Table.Cursor(), "Name = 'x' AND ID >= 2 AND ID <= 4 AND Code = 1", false,
                          false);
    const std::string Whole = Filter.TreeText();
    TSKNScanSearchConditionArray Array;
    Array.AddExpression(&Filter);
    Array.CreateIndexScanConditionsFromExpressions(Defs, OurSession);
    TTablePlanner Planner(Table.Cursor(), Defs);
    ASSERT_TRUE(Array.OptimizeScanConditions(Planner));
    int32_t Start = -1, End = -1;
    for (int32_t i = 0; i < Array.Count(); ++i) {
        const std::string Text = Describe(Array.Item(i));
        if (Text == "ByID >= 2") Start = i;
        if (Text == "ByID <= 4 (recheck)") End = i;
    }
    ASSERT_GE(Start, 0);
    ASSERT_GE(End, 0);
    Array.RemoveUnusedConditionsCreatedFromExpressions(Start, End);
    EXPECT_EQ(Array.Count(), 3);  // the two bounds and the filter
    TSKNExpression Rest;
    Rest.ParseForFilter(&Table.Cursor(), "Name = 'x' AND ID <= 4 AND Code = 1", false, false);
    {
        TSKNExtractedScanConditions Lent(Array, {Start, End});
        EXPECT_EQ(Filter.ExtractedNodeCount(), 1);
        EXPECT_EQ(Filter.TreeText(), Rest.TreeText());
        // A second return changes nothing.
        Array.ReturnExtractedConditionsToExpressions(Start, End);
        EXPECT_EQ(Filter.ExtractedNodeCount(), 0);
        EXPECT_EQ(Filter.TreeText(), Whole);
    }
    EXPECT_EQ(Filter.TreeText(), Whole);

    // A failed scan gives every node back too.
    EXPECT_THROW(
        {
            TSKNExtractedScanConditions Lent(Array, {Start, End});
            EXPECT_EQ(Filter.TreeText(), Rest.TreeText());
            throw std::runtime_error("scan failed");
        },
        std::runtime_error);
    EXPECT_EQ(Filter.TreeText(), Whole);
    EXPECT_EQ(Filter.ExtractedNodeCount(), 0);
}

TEST_F(IndexScanTable, OnlyWhatTheRangeLeavesCountsAsResidual) {
    TSKNExpression Filter;
    Filter.ParseForFilter(&Table.Cursor(), "ID >= 2", false, false);
    TSKNScanSearchConditionArray Array;
    Array.AddExpression(&Filter);
    Array.CreateIndexScanConditionsFromExpressions(Defs, OurSession);
    ASSERT_EQ(Describe(Array.Item(1)), "ByID >= 2");
    int32_t Start = 1, End = -1;
    Array.RemoveUnusedConditionsCreatedFromExpressions(Start, End);
    ASSERT_EQ(Array.Count(), 2);
    EXPECT_TRUE(Array.HasResidualConditions(Start, End, false));  // the filter is whole
    {
        TSKNExtractedScanConditions Lent(Array, {Start, End});
        EXPECT_TRUE(Filter.IsEmpty());
        EXPECT_FALSE(Array.HasResidualConditions(Start, End, false));
        EXPECT_TRUE(Array.HasResidualConditions(Start, End, true));  // a record filter
        TSKNScanSearchCondition RangeEnd;
        RangeEnd.Assign(Array.Item(Start));
        RangeEnd.CreatedFromExpression = false;
        Array.AddCondition(RangeEnd);
        EXPECT_TRUE(Array.HasResidualConditions(Start, End, false));
    }
    EXPECT_FALSE(Filter.IsEmpty());
}

// A filter that is one node the chosen range serves stays whole in its tree, marked served, and
// counts as residual again once the scan is over; a filter the range serves only in part has
// its served node taken out as before, and one whose node the range leaves to be tested is
// neither marked nor taken apart.
TEST_F(IndexScanTable, AFilterTheRangeServesWholeStaysInPlaceMarkedServed) {
    struct TCase {
        const char* Filter;
        const char* Chosen;  // the chosen condition, as Describe shows it
        bool InPlace;        // the filter is left whole and marked
        int32_t TakenOut;    // nodes out of the tree during the scan
        bool Residual;       // something is still tested on each record during the scan
    };
    const TCase Cases[] = {
        {"ID >= 2", "ByID >= 2", true, 0, false},
        {"ID = 3", "ByID = 3", true, 0, false},
        {"ID >= 2 AND Code = 1", "ByID >= 2", false, 1, true},
        {"ID <= 4", "ByID <= 4 (recheck)", false, 0, true},
    };
    for (const TCase& Case : Cases) {
        for (const bool LeaveInPlace : {false, true}) {
            SCOPED_TRACE(std::string(Case.Filter) + (LeaveInPlace ? ", left in place" : ""));
            TSKNExpression Filter;
            Filter.ParseForFilter(&Table.Cursor(), Case.Filter, false, false);
            const std::string Whole = Filter.TreeText();
            TSKNScanSearchConditionArray Array;
            Array.AddExpression(&Filter);
            Array.CreateIndexScanConditionsFromExpressions(Defs, OurSession);
            int32_t Start = -1, End = -1;
            for (int32_t i = 1; i < Array.Count() && Start < 0; ++i)
                if (Describe(Array.Item(i)) == Case.Chosen) Start = i;
            ASSERT_GE(Start, 0);
            Array.RemoveUnusedConditionsCreatedFromExpressions(Start, End);
            ASSERT_EQ(Array.Count(), 2);
            const bool InPlace = LeaveInPlace && Case.InPlace;
            const int64_t LeftBefore = TSKNExtractedScanConditions::LeftInPlace;
            {
                TSKNExtractedScanConditions Lent(Array, {Start, End}, LeaveInPlace);
                EXPECT_EQ(Array.Item(0).ServedInPlace, InPlace);
                EXPECT_EQ(TSKNExtractedScanConditions::LeftInPlace - LeftBefore, InPlace ? 1 : 0);
                EXPECT_EQ(Filter.ExtractedNodeCount(),
                          InPlace ? 0 : Case.TakenOut + (Case.InPlace ? 1 : 0));
                EXPECT_EQ(Filter.IsEmpty(), Case.InPlace && !InPlace);
                if (InPlace) {
                    EXPECT_EQ(Filter.TreeText(), Whole);
                }
                EXPECT_EQ(Array.HasResidualConditions(Start, End, false), Case.Residual);
                EXPECT_TRUE(Array.HasResidualConditions(Start, End, true));  // a record filter
            }
            EXPECT_FALSE(Array.Item(0).ServedInPlace);
            EXPECT_EQ(Filter.ExtractedNodeCount(), 0);
            EXPECT_EQ(Filter.TreeText(), Whole);
            EXPECT_TRUE(Array.HasResidualConditions(Start, End, false));
        }
    }
}

// A node recorded by both chosen conditions (a key condition and one made from the filter,
// both extended by the same equality) is taken out once and given back once.
TEST_F(IndexScanTable, ANodeSharedByBothChosenConditionsIsLentOnce) {
    TSKNExpression Filter;
    Filter.ParseForFilter(&Table.Cursor(), "ID = 1 AND Code = 2 AND Name > 'a'", false, false);
    const TSKNIndexDef& ByIDCode = *Defs.GetIndexDefByName("ByIDCode");
    TSKNScanSearchCondition Key;
    Key.SetOwnedKeyRecordBuffer(Table.Cursor().AllocateRecordBuffer(),
                                Table.Cursor().RecordBufferSize());
    TSKNVariant One(bftSignedInt32);
    One.SetAsInteger(1);
    Table.Cursor().SetFieldValue(One, 0, true, Key.KeyRecordBuffer);
    Key.IndexID = ByIDCode.ObjectID();
    Key.Condition = scEqual;
    Key.KeyFieldCount = 1;
    TSKNScanSearchConditionArray Array;
    Array.AddCondition(Key);
    Array.AddExpression(&Filter);
    Array.CreateIndexScanConditionsFromExpressions(Defs, OurSession);
    int32_t FromFilter = -1;
    for (int32_t i = 2; i < Array.Count(); ++i)
        if (Describe(Array.Item(i)) == "ByIDCode = 1,2") FromFilter = i;
    ASSERT_EQ(Describe(Array.Item(0)), "ByIDCode = 1,2");
    ASSERT_GT(FromFilter, 0);
    Array.ExtractChosenConditionsFromExpressions(0, FromFilter);
    EXPECT_EQ(Filter.ExtractedNodeCount(), 2);
    EXPECT_EQ(Filter.RootNode()->ChildCount(), 1);
    Array.ReturnExtractedConditionsToExpressions(0, FromFilter);
    EXPECT_EQ(Filter.ExtractedNodeCount(), 0);
    EXPECT_EQ(Filter.RootNode()->ChildCount(), 3);
    Array.ReturnExtractedConditionsToExpressions(0, FromFilter);
    EXPECT_EQ(Filter.RootNode()->ChildCount(), 3);
    EXPECT_EQ(Table.Matching(Filter), std::vector<int>({0}));
}

// Nodes under nested ANDs that are not flattened are found, taken out and given back.
TEST_F(IndexScanTable, NodesUnderNestedAndsAreLentToo) {
    auto Compare = [&](const char* Field, int32_t Value) {
        auto Const = std::make_unique<TSKNExprNodeConst>();
        Const->Value.Clear(bftSignedInt32);
        Const->Value.SetAsInteger(Value);
        return std::make_unique<TSKNExprNodeComparison>(
            doEQ, std::make_unique<TSKNExprNodeField>(&Table.Cursor(), Field, ""), std::move(Const),
            true, false, false);
    };
    auto Inner = std::make_unique<TSKNExprNodeBoolean>(doAND, Compare("ID", 2), Compare("Code", 3),
                                                       true, false);
    auto Root = std::make_unique<TSKNExprNodeBoolean>(doAND, std::move(Inner), true, false);
    TSKNExpression Filter(std::move(Root));
    const std::string Whole = Filter.TreeText();
    TSKNScanSearchConditionArray Array;
    Array.AddExpression(&Filter);
    Array.CreateIndexScanConditionsFromExpressions(Defs, OurSession);
    int32_t Chosen = -1;
    for (int32_t i = 1; i < Array.Count(); ++i)
        if (Describe(Array.Item(i)) == "ByIDCode = 2,3") Chosen = i;
    ASSERT_GT(Chosen, 0);
    Table.Select(2);  // ID 2, Code 3
    Filter.AssignCursorBuffer(Table.Cursor().CurrentRecordBuffer(), false);
    {
        TSKNExtractedScanConditions Lent(Array, {Chosen, -1});
        EXPECT_EQ(Filter.ExtractedNodeCount(), 2);
        EXPECT_EQ(Filter.RootNode()->Child(0)->ChildCount(), 0);
    }
    EXPECT_EQ(Filter.ExtractedNodeCount(), 0);
    EXPECT_EQ(Filter.TreeText(), Whole);
    EXPECT_EQ(Table.Matching(Filter), std::vector<int>({2}));
}

// The rows a filter finds through the chosen index range, with what is left of the filter
// tested on the rows of the range; with LendEnds the end of a range that lets null keys through
// is lent as the search lends it when the other end keeps them out. Lent tells whether the
// range took the whole filter.
std::vector<int> ScannedRows(TMemoryTable& Table, const TSKNIndexDefs& Defs, const char* Text,
                             bool LendEnds, bool* Lent = nullptr) {
    TSKNExpression Filter;
    Filter.ParseForFilter(&Table.Cursor(), Text, false, false);
    const std::string Whole = Filter.TreeText();
    TSKNScanSearchConditionArray Array;
    Array.AddExpression(&Filter);
    Array.CreateIndexScanConditionsFromExpressions(Defs, OurSession);
    TTablePlanner Planner(Table.Cursor(), Defs);
    std::vector<int> Scanned;
    if (Lent) *Lent = false;
    if (Array.OptimizeScanConditions(Planner)) {
        TSKNScanChoiceInput Input;
        Input.IndexDefs = &Defs;
        Input.FieldDefs = Table.Cursor().FieldDefs();
        Input.TableRecordCount = 100;
        TSKNScanChoice Choice = Array.ChooseScanConditions(Planner, Input);
        Array.RemoveUnusedConditionsCreatedFromExpressions(Choice.ScanConditionNo,
                                                           Choice.ScanEndConditionNo);
        if (LendEnds) Array.LendNullPassingEnds(Choice);
        TSKNExtractedScanConditions Extracted(Array, Choice);
        if (Lent) *Lent = Filter.IsEmpty();
        for (size_t r = 0; r < Table.Count(); ++r) {
            Table.Select(r);
            const uint8_t* Record = Table.Cursor().CurrentRecordBuffer();
            bool Accepted = true;
            for (int32_t i = 0; i < Array.Count() && Accepted; ++i) {
                const TSKNScanSearchCondition& C = Array.Item(i);
                if (C.Expression) {
                    if (C.Expression->IsEmpty()) continue;
                    C.Expression->AssignCursorBuffer(const_cast<uint8_t*>(Record), false);
                    Accepted = C.Expression->GetResult();
                } else {
                    Accepted = SearchConditionHolds(
                        C.Condition, Planner.CompareConditionKeys(
                                         C.IndexID, Record, C.KeyRecordBuffer, C.KeyFieldCount));
                }
            }
            if (Accepted) Scanned.push_back(static_cast<int>(r));
        }
    }
    EXPECT_EQ(Filter.TreeText(), Whole) << Text;
    return Scanned;
}

// Each filter finds the same rows through the chosen index range (with what is left of the
// filter tested on the rows of the range) as on its own, with and without the ends lent.
TEST_F(IndexScanTable, ARangeScanFindsTheRowsTheFilterFinds) {
    const char* const Filters[] = {
        "ID = 2.5",
        "ID = 2",
        "ID < 3",
        "ID <= 2",
        "ID > 1",
        "2 > ID",
        "ID <= 3 AND ID < 3",
        "ID < 3 AND ID <= 3",
        "ID >= 2 AND ID <= 3",
        "ID > 4 AND ID < 2",
        "ID IS NULL",
        "ID IS NOT NULL AND ID < 5",
        "ID = 2 AND Code = 3",
        "ID = 2 AND Code >= 2",
        "ID >= 2 AND Code = 2",
        "Price = 0.1",
        "Price <= 1.25 AND Price > 0.1",
        "UPPER(Name) = 'BOB'",
        "Name >= 'Bob' AND Name < 'c'",
        "ID = 2 OR Code = 2",
    };
    for (const char* Text : Filters) {
        TSKNExpression Filter;
        Filter.ParseForFilter(&Table.Cursor(), Text, false, false);
        const std::vector<int> Plain = Table.Matching(Filter);
        EXPECT_EQ(ScannedRows(Table, Defs, Text, false), Plain) << Text;
        EXPECT_EQ(ScannedRows(Table, Defs, Text, true), Plain) << Text;
    }
}

// A bound from below lets null keys through, where its comparison refuses them: it is lent to
// the scan only beside an end of the same range that keeps null keys out, and the range then
// finds the rows the filter finds with nothing left to test.
TEST_F(IndexScanTable, ARangeClosedAgainstNullsTakesItsEndThatLetsThemThrough) {
    const std::pair<const char*, bool> Cases[] = {
        {"ID >= 2 AND ID <= 3", true},
        {"ID <= 3 AND ID > 1", true},
        {"2 <= ID AND 3 >= ID", true},
        {"ID IS NOT NULL AND ID < 5", true},
        {"ID < 9 AND ID IS NOT NULL", true},
        {"ID <= 3", false},
        {"ID <= 3 AND ID < 5", false},
        {"ID <= 3 AND ID IS NULL", false},
        {"ID >= 1 AND ID < 9 AND Name = 'cy'", false},
    };
    for (const auto& [Text, WholeFilterLent] : Cases) {
        TSKNExpression Filter;
        Filter.ParseForFilter(&Table.Cursor(), Text, false, false);
        const std::vector<int> Plain = Table.Matching(Filter);
        bool Lent = false;
        EXPECT_EQ(ScannedRows(Table, Defs, Text, true, &Lent), Plain) << Text;
        EXPECT_EQ(Lent, WholeFilterLent) << Text;
        EXPECT_EQ(ScannedRows(Table, Defs, Text, false, &Lent), Plain) << Text;
        EXPECT_FALSE(Lent) << Text;
    }
}

// The end that lets null keys through is lent only beside an end of the same index that keeps
// them out; an end that finds null keys (a null key sought) or another index's leaves it be.
TEST_F(IndexScanTable, AnEndLettingNullKeysThroughIsLentOnlyBesideOneKeepingThemOut) {
    TSKNExpression Filter;
    Filter.ParseForFilter(&Table.Cursor(), "ID <= 3", false, false);
    TSKNScanSearchConditionArray Array;
    Array.AddExpression(&Filter);
    Array.CreateIndexScanConditionsFromExpressions(Defs, OurSession);
    int32_t End = -1;
    for (int32_t i = 1; i < Array.Count(); ++i)
        if (Describe(Array.Item(i)) == "ByID <= 3 (recheck)") End = i;
    ASSERT_GT(End, 0);
    ASSERT_EQ(Array.Item(End).NullPassingNodes.size(), 1u);
    const int32_t Start = Array.Count();
    TSKNScanSearchCondition NullKey;
    NullKey.SetOwnedKeyRecordBuffer(Table.Cursor().AllocateRecordBuffer(),
                                    Table.Cursor().RecordBufferSize());
    NullKey.Condition = scEqual;
    NullKey.KeyFieldCount = 1;
    NullKey.IndexID = Array.Item(End).IndexID + 1;
    NullKey.RefusesNullKeys = true;
    Array.AddCondition(NullKey);
    Array.LendNullPassingEnds({Start, End});  // another index
    EXPECT_EQ(Describe(Array.Item(End)), "ByID <= 3 (recheck)");
    Array.Item(Start).IndexID = Array.Item(End).IndexID;
    Array.Item(Start).RefusesNullKeys = false;
    Array.LendNullPassingEnds({Start, End});  // a null key sought
    Array.LendNullPassingEnds({End, -1});     // one end only
    EXPECT_EQ(Describe(Array.Item(End)), "ByID <= 3 (recheck)");
    Array.Item(Start).RefusesNullKeys = true;
    Array.LendNullPassingEnds({Start, End});
    EXPECT_EQ(Describe(Array.Item(End)), "ByID <= 3");
    EXPECT_TRUE(Array.Item(End).NullPassingNodes.empty());
    {
        TSKNExtractedScanConditions Lent(Array, {Start, End});
        EXPECT_TRUE(Filter.IsEmpty());
    }
    EXPECT_FALSE(Filter.IsEmpty());
}

TEST_F(IndexScanTable, BetweenGivesTheTwoBoundsOfARangeThatNeverTakesItOut) {
    const std::pair<const char*, std::vector<std::string>> Cases[] = {
        {"ID BETWEEN 1 AND 3",
         {"ByID >= 1 (recheck)", "ByID <= 3 (recheck)", "ByIDDesc <= 1 (recheck)",
          "ByIDDesc >= 3 (recheck)", "ByIDCode >= 1 (recheck)", "ByIDCode <= 3 (recheck)"}},
        // BETWEEN compares texts ignoring case: only a case-insensitive index orders them so.
        {"Name BETWEEN 'a' AND 'c'",
         {"ByNameNoCase >= a (recheck)", "ByNameNoCase <= c (recheck)"}},
        {"ID BETWEEN 1 AND 2.5", {}},
        {"ID BETWEEN NULL AND 3", {}},
        {"ID NOT BETWEEN 1 AND 3", {}},
        {"2 BETWEEN ID AND Code", {}},
        {"Price > 1 AND ID BETWEEN 2 AND 2",
         {"ByPrice > 1", "ByID >= 2 (recheck)", "ByID <= 2 (recheck)", "ByIDDesc <= 2 (recheck)",
          "ByIDDesc >= 2 (recheck)", "ByIDCode >= 2 (recheck)", "ByIDCode <= 2 (recheck)"}},
    };
    for (const auto& [Filter, Expected] : Cases)
        EXPECT_EQ(ConditionsOf(Filter), Expected) << Filter;
}

TEST_F(IndexScanTable, EachDisjunctOfAnOrGivesItsOwnConditions) {
    struct TCase {
        const char* Filter;
        int32_t OrNo;
        bool Found;
        std::vector<std::vector<std::string>> Disjuncts;
    };
    const TCase Cases[] = {
        {"ID = 1 OR Name = 'Bob'",
         0,
         true,
         {{"ByID = 1", "ByIDDesc = 1", "ByIDCode = 1"}, {"ByName = Bob"}}},
        // An OR below an OR adds its disjuncts; an AND in a disjunct adds each of its parts.
        {"(ID = 1 OR ID >= 5) OR (Name = 'x' AND Price < 2)",
         0,
         true,
         {{"ByID = 1", "ByIDDesc = 1", "ByIDCode = 1"},
          {"ByID >= 5", "ByIDDesc <= 5", "ByIDCode >= 5"},
          {"ByName = x", "ByPrice < 2 (recheck)"}}},
        // The list stops at a disjunct without a condition.
        {"Code = 2 OR ID = 1 OR Name = 'x'", 0, true, {{}}},
        {"ID = 1 OR Name = 'x' OR ID <> 2",
         0,
         true,
         {{"ByID = 1", "ByIDDesc = 1", "ByIDCode = 1"}, {"ByName = x"}, {}}},
        // ORs are found through AND nodes, in order.
        {"Price > 1 AND (ID = 1 OR ID = 2) AND (Name = 'a' OR Name = 'b')",
         1,
         true,
         {{"ByName = a"}, {"ByName = b"}}},
        {"Price > 1 AND (ID = 1 OR ID = 2)", 1, false, {}},
        {"ID = 1", 0, false, {}},
        {"NOT (ID = 1 OR ID = 2)", 0, false, {}},
    };
    for (const TCase& Case : Cases) {
        TSKNExpression Expression;
        Expression.ParseForFilter(&Table.Cursor(), Case.Filter, false, false);
        const std::string Whole = Expression.TreeText();
        std::vector<std::unique_ptr<TSKNScanSearchConditionArray>> Disjuncts;
        EXPECT_EQ(Expression.CreateIndexScanDisjuncts(Case.OrNo, Defs, OurSession, Disjuncts),
                  Case.Found)
            << Case.Filter;
        std::vector<std::vector<std::string>> Found;
        for (const auto& Disjunct : Disjuncts) {
            std::vector<std::string>& Texts = Found.emplace_back();
            for (int32_t i = 0; i < Disjunct->Count(); ++i)
                Texts.push_back(Describe(Disjunct->Item(i)));
        }
        EXPECT_EQ(Found, Case.Disjuncts) << Case.Filter;
        EXPECT_EQ(Expression.TreeText(), Whole) << "the disjuncts' nodes stay in " << Case.Filter;
    }
}

// The union of the disjuncts' chosen ranges holds every row an OR accepts, and a BETWEEN's
// range every row it accepts: the whole filter tested on the union's rows finds what it finds
// alone.
TEST_F(IndexScanTable, TheUnionOfTheDisjunctsRangesHoldsEveryRowTheFilterFinds) {
    const char* const Filters[] = {
        "ID = 2 OR Name = 'cy'",
        "ID BETWEEN 2 AND 3 OR Price = 0.5",
        "(ID = 1 OR ID = 5) OR Name = 'eve'",
        "Price > 0.2 AND (ID = 1 OR Name = 'bob')",
        "ID < 3 OR ID > 2",
        "ID IS NULL OR Price >= 2",
        "UPPER(Name) = 'BOB' OR ID BETWEEN 5 AND 9",
        "Name BETWEEN 'b' AND 'C' OR ID = 1",
        "ID > 4 AND ID < 2 OR Name = 'Dan'",
    };
    for (const char* Text : Filters) {
        TSKNExpression Filter;
        Filter.ParseForFilter(&Table.Cursor(), Text, false, false);
        const std::vector<int> Plain = Table.Matching(Filter);
        std::vector<std::unique_ptr<TSKNScanSearchConditionArray>> Disjuncts;
        ASSERT_TRUE(Filter.CreateIndexScanDisjuncts(0, Defs, OurSession, Disjuncts)) << Text;
        TTablePlanner Planner(Table.Cursor(), Defs);
        TSKNScanChoiceInput Input;
        Input.IndexDefs = &Defs;
        Input.FieldDefs = Table.Cursor().FieldDefs();
        Input.TableRecordCount = 100;
        std::vector<std::vector<const TSKNScanSearchCondition*>> Ranges;
        for (auto& Disjunct : Disjuncts) {
            ASSERT_GT(Disjunct->Count(), 0) << Text;
            if (!Disjunct->OptimizeScanConditions(Planner)) continue;
            const TSKNScanChoice Choice = Disjunct->ChooseScanConditions(Planner, Input);
            ASSERT_GE(Choice.ScanConditionNo, 0) << Text;
            auto& Range = Ranges.emplace_back();
            Range.push_back(&Disjunct->Item(Choice.ScanConditionNo));
            if (Choice.ScanEndConditionNo >= 0)
                Range.push_back(&Disjunct->Item(Choice.ScanEndConditionNo));
        }
        std::vector<int> Scanned;
        for (size_t r = 0; r < Table.Count(); ++r) {
            Table.Select(r);
            const uint8_t* Record = Table.Cursor().CurrentRecordBuffer();
            bool InUnion = false;
            for (const auto& Range : Ranges) {
                bool InRange = true;
                for (const TSKNScanSearchCondition* C : Range)
                    InRange = InRange &&
                              SearchConditionHolds(
                                  C->Condition,
                                  Planner.CompareConditionKeys(
                                      C->IndexID, Record, C->KeyRecordBuffer, C->KeyFieldCount));
                InUnion = InUnion || InRange;
            }
            Filter.AssignCursorBuffer(const_cast<uint8_t*>(Record), false);
            if (InUnion && Filter.GetResult()) Scanned.push_back(static_cast<int>(r));
        }
        EXPECT_EQ(Scanned, Plain) << Text;
    }
}

// A correlated subquery's condition on an outer query's column: the column stands for its
// value in the outer row being read, so it serves an index as that value written as a constant
// would, however long the outer column is declared.
TEST_F(IndexScanTable, AnOuterQueryColumnServesTheIndexAsItsCurrentValue) {
    TMemoryTable Outer({{"Guest", aftString, 20}});
    const char* const Values[] = {"Bob", "Ann", "0123456789", "Bobby and more"};
    for (const char* Value : Values) Outer.Add({Value});
    Outer.Add({nullptr});
    auto OuterGuest = std::make_unique<TSKNExprNodeField>(&Outer.Cursor(), "Guest", "");
    OuterGuest->FGetFromParent = true;
    TSKNExpression Correlated;
    Correlated.AddNode(std::make_unique<TSKNExprNodeComparison>(
        doEQ, std::make_unique<TSKNExprNodeField>(&Table.Cursor(), "Name", ""),
        std::move(OuterGuest), true, false, false));
    auto ConditionsForRow = [&](size_t Row) {
        Outer.Select(Row);
        Correlated.AssignCursorBuffer(Outer.Cursor().CurrentRecordBuffer(), true);
        TSKNScanSearchConditionArray Array;
        Array.AddExpression(&Correlated);
        Array.CreateIndexScanConditionsFromExpressions(Defs, OurSession);
        std::vector<std::string> Result;
        for (int32_t i = 1; i < Array.Count(); ++i) Result.push_back(Describe(Array.Item(i)));
        return Result;
    };
    for (size_t Row = 0; Row < std::size(Values); ++Row)
        EXPECT_EQ(ConditionsForRow(Row), ConditionsOf("Name = '" + std::string(Values[Row]) + "'"))
            << Values[Row];
    EXPECT_EQ(ConditionsForRow(0), (std::vector<std::string>{"ByName = Bob"}));
    // Under three-valued logic a null finds no row: no key is made of it.
    EXPECT_EQ(ConditionsForRow(std::size(Values)), (std::vector<std::string>{}));
}
