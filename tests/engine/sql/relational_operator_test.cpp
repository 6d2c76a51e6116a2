// The relational operators over tables of the memory database: the table operator (the stored
// table as its own result: live edits, projection, order, filter and distinct on the
// component) and the base operator's materialisation (select lists, computed columns, TOP,
// first row, DISTINCT, ORDER BY, naming and field access), driven through a pass-through
// operator over one child.

#include "engine/sql/relational_operator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/sql/expression.h"
#include "engine/sql/lexer.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "relational_operator_test_support.h"
#include "test_fields.h"

namespace {

// An operator over one child that streams the child's rows and offers every child column
// (hidden until selected), as the table expression operator of a FROM clause will.
class TPassThroughAO : public TSKNAO {
public:
    // Builds one link per child column, in the child's order and under the child's names, so a
    // select list can find any of them; each link reads from the child at the same field number.
    explicit TPassThroughAO(std::unique_ptr<TSKNAO> Child)
        : TSKNAO(std::move(Child), nullptr, "", "") {
        // Starts unmaterialised, so rows are read through the child by the three overrides below;
        // the materialising tests expect IsMaterialized to be true once Execute has run.
        FIsMaterialized = false;
        for (int32_t FieldNo = 0; FieldNo < FLeftAO->FieldCount(); ++FieldNo) {
            TSKNFieldLink& Link = FFieldLinks.emplace_back();
            Link.FieldName = FLeftAO->GetFieldName(FieldNo, false);
            Link.FieldType = FLeftAO->GetFieldType(FieldNo);
            Link.FieldSize = FLeftAO->GetFieldSize(FieldNo);
            Link.AO = FLeftAO.get();
            Link.FieldNo = FieldNo;
            // A column stays hidden until a select list picks it: in the field access test,
            // reading the unselected NAME raises ecAOHiddenFieldRead unless a hidden read is asked
            // for.
            Link.IsHidden = true;
        }
    }

protected:
    // Each move maps one to one onto the child, so row order and end of data are exactly the
    // child's.
    void InternalFirst() override { FLeftAO->First(); }
    void InternalNext() override { FLeftAO->Next(); }
    bool InternalGetEof() override { return FLeftAO->Eof(); }
};

class RelationalOperator : public TRoomsTest {};

// ---- The table operator ----

TEST_F(RelationalOperator, AStarOverOneTableIsTheStoredTableAndALiveEditChangesTheStoredRow) {
    auto AO = RoomsAO();
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Star());
    AO->SetResultFields(Items, false);
    // The tables are locked around execution and the edit, and unlocked before ROOMS is read again
    // through a separate component at the end.
    ASSERT_TRUE(AO->LockTables());
    AO->Execute(true, nullptr, nullptr);
    // With a star over a single table, the result dataset is the stored table itself, which is why
    // the Post below changes the row in ROOMS.
    EXPECT_TRUE(AO->IsMaterialized());
    TSKNTable& Result = *AO->ResultDataset();
    EXPECT_EQ(FieldNames(Result), (std::vector<std::string>{"ID", "STOREY", "NAME"}));
    ASSERT_EQ(AO->RecordCount(), 5);
    Result.First();
    Result.Edit();
    Result.FieldByName("NAME")->SetAsString("Oak");
    Result.Post();
    EXPECT_TRUE(AO->UnlockTables());

    // A fresh component shows that the first stored row, ID 1 on storey 2, now carries Oak instead
    // of Cedar.
    auto Check = RoomsTable();
    Check->Open();
    EXPECT_EQ(Shown(*Check).front(), "1,2,Oak");
}

TEST_F(RelationalOperator, ASelectListProjectsTheTableUnderItsAliasesAndChecksTableNames) {
    auto AO = RoomsAO("R");
    std::vector<TSKNSelectListItem> Items;
    // The qualifier r matches the alias R although its case differs; NAME keeps its own name while
    // ID is shown as X.
    Items.push_back(Field("NAME", "", "r"));
    Items.push_back(Field("ID", "X"));
    AO->SetResultFields(Items, false);
    AO->Execute(true, nullptr, nullptr);
    EXPECT_EQ(FieldNames(*AO->ResultDataset()), (std::vector<std::string>{"NAME", "X"}));
    EXPECT_EQ(Shown(*AO->ResultDataset()).front(), "Cedar,1");
    // Visible numbers count from 0, so number 1 is the second selected column, X.
    EXPECT_EQ(AO->GetFieldNameByVisibleNumber(1), "X");

    auto Other = RoomsAO("R");
    std::vector<TSKNSelectListItem> Wrong;
    Wrong.push_back(Field("ID", "", "u"));
    std::string Message;
    // The qualifier u names neither the alias R nor ROOMS; the message gives all three names in
    // upper case.
    EXPECT_EQ(CodeOf([&] { Other->SetResultFields(Wrong, false); }, &Message),
              ecAOTableNameInvalid);
    EXPECT_NE(Message.find("Table name = ROOMS, table alias = R, tname = U"), std::string::npos)
        << Message;
    std::vector<TSKNSelectListItem> Missing;
    Missing.push_back(Field("WING"));
    // WING is not a column of ROOMS, so the lookup fails with the field's name in the message.
    EXPECT_EQ(CodeOf([&] { Other->SetResultFields(Missing, false); }, &Message), ecAOFieldNotFound);
    EXPECT_NE(Message.find("Cannot find field WING"), std::string::npos) << Message;
}

TEST_F(RelationalOperator, ATableThatCannotBeOpenedRaisesWithTheCauseInTheMessage) {
    auto Table = std::make_unique<TSKNTable>(nullptr);
    Table->SetDatabaseName("MEMORY");
    Table->SetTableName("NOWHERE");
    std::string Message;
    // The operator opens its table while it is being constructed, so the failure is raised by the
    // constructor itself.
    EXPECT_EQ(CodeOf([&] { TSKNAOTable AO("NOWHERE", "", nullptr, std::move(Table)); }, &Message),
              ecAOTableOpenFailed);
    EXPECT_NE(Message.find("Error on opening table \"NOWHERE\" (InMemory = 1) in SQL query: "),
              std::string::npos)
        << Message;
}

TEST_F(RelationalOperator, TheTableOperatorOrdersFiltersAndDistinctsOnTheComponent) {
    auto Ordered = RoomsAO();
    // The second list marks descending columns and matches NAME though written in lower case,
    // while ID stays ascending: names run Cedar, Birch, Aspen, the two Aspens keep ID 2 before ID
    // 4, and Elm on storey 3 is filtered out.
    Ordered->SetIndex("NAME;ID", "name", "");
    Ordered->SetFilter(Parse("STOREY < 3", true));
    Ordered->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*Ordered->ResultDataset()),
              (Rows{"1,2,Cedar", "3,2,Birch", "2,1,Aspen", "4,1,Aspen"}));

    auto Distinct = RoomsAO();
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("STOREY"));
    // DISTINCT over STOREY folds the five values 2, 1, 2, 1, 3 down to three, which the result
    // shows as 1, 2, 3.
    Distinct->SetResultFields(Items, true);
    Distinct->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*Distinct->ResultDataset()), (Rows{"1", "2", "3"}));
}

TEST_F(RelationalOperator, AnOrderNoIndexServesCanBeHandedToTheParentInstead) {
    auto AO = RoomsAO();
    AO->SetIndex("NAME", "", "");
    std::unique_ptr<TStringList> Names, AscDesc, CaseIns;
    // The order on NAME is handed over: the call fills Names and returns true. Afterwards the
    // operator has no ORDER BY of its own, so a second call has nothing to hand over and returns
    // false.
    ASSERT_TRUE(AO->TransferIndexToParentIfNeeded(Names, AscDesc, CaseIns));
    ASSERT_NE(Names, nullptr);
    EXPECT_EQ(Names->Strings(0), "NAME");
    EXPECT_FALSE(AO->HasOrderBy());
    EXPECT_FALSE(AO->TransferIndexToParentIfNeeded(Names, AscDesc, CaseIns));
}

// ---- Materialising operators ----

TEST_F(RelationalOperator, AParentCopiesTheSelectedAndComputedColumnsIntoATemporaryTable) {
    auto AO = std::make_unique<TPassThroughAO>(RoomsAO());
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("name", "Label"));
    TSKNSelectListItem Computed;
    Computed.IsExpression = true;
    Computed.ValueExpr = Parse("ID * 10");
    Items.push_back(std::move(Computed));
    Items.push_back(Field("ID"));
    AO->SetResultFields(Items, false);
    EXPECT_FALSE(Items[1].IsExpression) << "a parent finds the computed column by name";
    EXPECT_EQ(Items[1].FieldName.rfind("Expr{", 0), 0u) << Items[1].FieldName;
    AO->SetFilter(Parse("STOREY = 2", true));
    // The second filter joins the first rather than replacing it: of the storey-2 rows, IDs 1 and
    // 3, only ID 3 passes ID > 1, which gives Birch with 3 * 10 = 30.
    AO->SetFilter(Parse("ID > 1", true));
    AO->Execute(true, nullptr, nullptr);

    EXPECT_TRUE(AO->IsMaterialized());
    // Once the rows are copied the child is released, so LeftAO is null after Execute.
    EXPECT_EQ(AO->LeftAO(), nullptr);
    TSKNTable& Result = *AO->ResultDataset();
    EXPECT_TRUE(Result.Temporary());
    EXPECT_EQ(Result.TableName().rfind("TEMPORARY_TABLE_{", 0), 0u);
    std::vector<std::string> Names = FieldNames(Result);
    ASSERT_EQ(Names.size(), 3u);
    EXPECT_EQ(Names[0], "Label");
    EXPECT_EQ(Names[2], "ID");
    EXPECT_EQ(Shown(Result), (Rows{"Birch,30,3"}));
    TSKNVariant Value;
    // Visible number 1 is the computed column, and it is read back from the copy as 30.
    AO->GetFieldValue(Value, AO->GetFieldNoByVisibleNumber(1), false, false);
    EXPECT_EQ(Value.AsInteger(), 30);

    // The name is kept before the reset, so that a new component can look for the temporary table
    // after the operator is destroyed.
    const std::string TableName = Result.TableName();
    AO.reset();
    TSKNTable Gone(nullptr);
    Gone.SetTemporary(true);
    Gone.SetTableName(TableName);
    EXPECT_FALSE(Gone.Exists()) << "the temporary result goes with its operator";
}

TEST_F(RelationalOperator, TopAndFirstRowCountTheChildsRowsBeforeTheFilter) {
    struct Case {
        int32_t FirstRowNo, TopRowCount;
        const char* Filter;
        Rows Expected;
    };
    // A first row of -1 sets no start row, and a top of 0 yields nothing; start row 3 with top 2
    // yields IDs 3 and 4. With STOREY = 2 the passing rows are IDs 1 and 3, and starting at row 2
    // with top 5 leaves only 3; with STOREY = 1 a top of 2 yields IDs 2 and 4.
    const std::vector<Case> Cases = {
        {-1, 0, nullptr, {}},        {-1, 2, nullptr, {"1", "2"}},      {3, 2, nullptr, {"3", "4"}},
        {2, 5, "STOREY = 2", {"3"}}, {-1, 2, "STOREY = 1", {"2", "4"}},
    };
    for (const Case& C : Cases) {
        auto AO = std::make_unique<TPassThroughAO>(RoomsAO());
        std::vector<TSKNSelectListItem> Items;
        Items.push_back(Field("ID"));
        AO->SetResultFields(Items, false);
        AO->SetTopRowCount(C.FirstRowNo, C.TopRowCount);
        if (C.Filter) AO->SetFilter(Parse(C.Filter, true));
        AO->Execute(true, nullptr, nullptr);
        EXPECT_EQ(Shown(*AO->ResultDataset()), C.Expected)
            << "first " << C.FirstRowNo << " top " << C.TopRowCount;
        // After Execute, TopRowCount reads -1 in every case.
        EXPECT_EQ(AO->TopRowCount(), -1);
    }
}

TEST_F(RelationalOperator, TopIsIgnoredUnderDistinctOrOrderBy) {
    auto Ordered = std::make_unique<TPassThroughAO>(RoomsAO());
    Ordered->SetIndex("ID", "", "");
    // Set after SetIndex, the limit is dropped at once and TopRowCount reads -1; the same happens
    // after the DISTINCT select list below.
    Ordered->SetTopRowCount(1, 1);
    EXPECT_EQ(Ordered->TopRowCount(), -1);
    auto Distinct = std::make_unique<TPassThroughAO>(RoomsAO());
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("NAME"));
    Distinct->SetResultFields(Items, true);
    Distinct->SetTopRowCount(1, 1);
    EXPECT_EQ(Distinct->TopRowCount(), -1);
    Distinct->Execute(true, nullptr, nullptr);
    // The second Aspen is not next to the first: the unique index turns it away.
    EXPECT_EQ(Shown(*Distinct->ResultDataset()), (Rows{"Cedar", "Aspen", "Birch", "Elm"}));
}

TEST_F(RelationalOperator, OrderByAnAliasDescendingSortsTheCopy) {
    auto AO = std::make_unique<TPassThroughAO>(RoomsAO());
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("ID", "Room"));
    Items.push_back(Field("NAME"));
    AO->SetResultFields(Items, false);
    // NAME and the alias Room are both in the descending list, so Elm comes first and the two
    // Aspen rows run ID 4, then ID 2.
    AO->SetIndex("NAME;Room", "NAME;ROOM", "");
    AO->Execute(true, nullptr, nullptr);
    EXPECT_EQ(FieldNames(*AO->ResultDataset()), (std::vector<std::string>{"Room", "NAME"}));
    EXPECT_EQ(Shown(*AO->ResultDataset()),
              (Rows{"5,Elm", "1,Cedar", "3,Birch", "4,Aspen", "2,Aspen"}));
}

TEST_F(RelationalOperator, TopWithOrderByReadsTheChildInOrderAndStopsEarly) {
    auto AO = std::make_unique<TPassThroughAO>(RoomsAO());
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("NAME"));
    Items.push_back(Field("ID"));
    AO->SetResultFields(Items, false);
    AO->SetTopRowCount(-1, 3);
    // NAME ascends and ID descends; with a limit of 3 the copy holds Aspen 4, Aspen 2 and Birch 3,
    // which are the first three rows of that order and not of the stored order.
    AO->SetIndex("NAME;ID", "ID", "");
    AO->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*AO->ResultDataset()), (Rows{"Aspen,4", "Aspen,2", "Birch,3"}));

    // Ordered by an alias, the result table's own index is over the field.
    auto ByAlias = std::make_unique<TPassThroughAO>(RoomsAO());
    std::vector<TSKNSelectListItem> Aliased;
    Aliased.push_back(Field("ID", "Room"));
    ByAlias->SetResultFields(Aliased, false);
    ByAlias->SetTopRowCount(-1, 2);
    ByAlias->SetIndex("Room", "Room", "");
    ByAlias->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*ByAlias->ResultDataset()), (Rows{"5", "4"}));

    // A computed column cannot order the child's rows: an error, not the wrong two rows.
    auto ByComputed = std::make_unique<TPassThroughAO>(RoomsAO());
    std::vector<TSKNSelectListItem> Computed;
    Computed.push_back(Field("ID"));
    // SCORE is computed from STOREY and ID, so no child column exists to order the child's rows
    // by; Execute raises ecIndexFieldNotFound and names SCORE.
    Computed.push_back(ComputedItem("STOREY * 10 - ID", "SCORE"));
    ByComputed->SetResultFields(Computed, false);
    ByComputed->SetTopRowCount(-1, 2);
    ByComputed->SetIndex("SCORE", "SCORE", "");
    std::string Message;
    EXPECT_EQ(CodeOf([&] { ByComputed->Execute(true, nullptr, nullptr); }, &Message),
              ecIndexFieldNotFound);
    EXPECT_NE(Message.find("SCORE"), std::string::npos) << Message;
}

TEST_F(RelationalOperator, ANamedResultTableOutlivesItsOperator) {
    auto AO = std::make_unique<TPassThroughAO>(RoomsAO());
    std::vector<TSKNSelectListItem> Items;
    // An empty select list takes every column of the child.
    AO->SetResultFields(Items, false);
    AO->SetFilter(Parse("STOREY = 1", true));
    // The result goes to a table named COPY1 in MEMORY instead of a temporary table, and after the
    // reset that table still holds the two storey-1 rows.
    AO->SetResultTable(true, true, "COPY1", "MEMORY");
    AO->Execute(true, nullptr, nullptr);
    EXPECT_FALSE(AO->ResultDataset()->Temporary());
    AO.reset();
    TSKNTable Copy(nullptr);
    Copy.SetDatabaseName("MEMORY");
    Copy.SetTableName("COPY1");
    Copy.Open();
    EXPECT_EQ(Shown(Copy), (Rows{"2,1,Aspen", "4,1,Aspen"}));
}

TEST_F(RelationalOperator, AnEmptyChildGivesAnEmptyResultWithEveryColumn) {
    auto Child = RoomsAO();
    // ID > 100 keeps none of the five rows, yet the copy is still built with all three columns.
    Child->SetFilter(Parse("ID > 100", true));
    auto AO = std::make_unique<TPassThroughAO>(std::move(Child));
    std::vector<TSKNSelectListItem> Items;
    AO->SetResultFields(Items, false);
    AO->Execute(true, nullptr, nullptr);
    EXPECT_EQ(FieldNames(*AO->ResultDataset()), (std::vector<std::string>{"ID", "STOREY", "NAME"}));
    EXPECT_EQ(AO->RecordCount(), 0);
}

TEST_F(RelationalOperator, FieldAccessRefusesBadNumbersAndHiddenColumns) {
    TPassThroughAO AO(RoomsAO());
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("ID"));
    AO.SetResultFields(Items, false);
    // The values are read without Execute: First moves the child, so they come from the first
    // stored row.
    AO.First();
    TSKNVariant Value;
    std::string Message;
    // Number 3 is past the three links, which are numbered 0 to 2; the message gives both the
    // number asked for and the count.
    EXPECT_EQ(CodeOf([&] { AO.GetFieldValue(Value, 3, false, false); }, &Message),
              ecAOGetFieldValueNumberInvalid);
    EXPECT_NE(Message.find("FieldNo = 3, FieldCount = 3"), std::string::npos) << Message;
    // Link 2 is NAME, which is still hidden because only ID was selected; passing true as the last
    // argument reads it anyway.
    EXPECT_EQ(CodeOf([&] { AO.GetFieldValue(Value, 2, false, false); }), ecAOHiddenFieldRead);
    AO.GetFieldValue(Value, 2, false, true);
    EXPECT_EQ(Value.AsWideString(), u"Cedar");
    EXPECT_EQ(CodeOf([&] { AO.GetFieldName(-1, false); }), ecAOGetFieldNameNumberInvalid);
    EXPECT_EQ(CodeOf([&] { AO.GetFieldType(9); }), ecAOGetFieldTypeNumberInvalid);
    // Only one column is visible, so visible number 1 is out of range; the message counts from 1
    // and names the ORDER BY clause.
    EXPECT_EQ(CodeOf([&] { AO.GetFieldNameByVisibleNumber(1); }, &Message),
              ecAOOrderByFieldNumberInvalid);
    EXPECT_NE(Message.find("ORDER BY clause: 2"), std::string::npos) << Message;
}

TEST_F(RelationalOperator, RepeatedNamesGetNumberedSuffixes) {
    // Three children named ID under one operator, as a join of three tables gives.
    class TThreeIDs : public TPassThroughAO {
    public:
        // Every link is unhidden, and the second and third are renamed so that three columns carry
        // ID in differing case.
        explicit TThreeIDs(std::unique_ptr<TSKNAO> Child) : TPassThroughAO(std::move(Child)) {
            for (TSKNFieldLink& Link : FFieldLinks) Link.IsHidden = false;
            FFieldLinks[1].FieldName = "id";
            FFieldLinks[2].FieldName = "ID";
            for (TSKNFieldLink& Link : FFieldLinks) {
                Link.AO = this;  // names of their own, not the child's
                Link.IsExpression = false;
            }
        }
    };
    TThreeIDs AO(RoomsAO());
    // The expected names show that names are compared without regard to case: id becomes id_1, and
    // the third ID ends as ID_12 rather than ID_1, which would clash with id_1.
    AO.MakeFieldNamesUnique();
    EXPECT_EQ(AO.FieldLink(0).FieldName, "ID");
    EXPECT_EQ(AO.FieldLink(1).FieldName, "id_1");
    EXPECT_EQ(AO.FieldLink(2).FieldName, "ID_12");
}

TEST_F(RelationalOperator, AColumnListCopiesItsItemsWithExpressionsOfTheirOwn) {
    TSKNSelectListItem Item = Field("ID", "X", "R");
    Item.IsExpression = true;
    Item.ValueExpr = Parse("2 + 3");
    TSKNFields Fields;
    Fields.Append(Item);
    Fields.Append(Star());
    ASSERT_EQ(Fields.ItemCount(), 2);
    // Resetting the original's expression leaves the stored item's expression intact, so the copy
    // owns one of its own that still evaluates 2 + 3 = 5.
    Item.ValueExpr.reset();
    const TSKNSelectListItem& Copy = Fields.Items[0];
    EXPECT_EQ(Copy.FieldName + Copy.Pseudonym + Copy.TableName, "IDXR");
    ASSERT_NE(Copy.ValueExpr, nullptr);
    EXPECT_EQ(Copy.ValueExpr->GetValue(true)->AsInteger(), 5);
    EXPECT_TRUE(Fields.Items[1].AllFields);
    // A star item carries no expression, and its copy gets none either.
    EXPECT_EQ(Fields.Items[1].ValueExpr, nullptr);
}

}  // namespace
