// The table expression and TOP operators over a table of the memory database: the columns they
// take from the child, the ORDER BY a table expression takes over from a stored table that has
// no index for it (the copy is sorted, the stored table keeps its indexes), and TOP with and
// without ORDER BY and DISTINCT.

#include "engine/sql/table_expression.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/table_operator.h"
#include "relational_operator_test_support.h"

namespace {

using TTableNames = std::vector<std::string>;

// Declaring RoomsAO here hides TRoomsTest's overloads of that name, so the using line below brings
// back the overload without arguments that the tests also call.
class TableExpression : public TRoomsTest {
protected:
    // The table operator with the select list Items set.
    static std::unique_ptr<TSKNAOTable> RoomsAO(std::vector<TSKNSelectListItem> Items) {
        auto AO = TRoomsTest::RoomsAO();
        // The second argument stays false here; the DISTINCT test passes true.
        AO->SetResultFields(Items, false);
        return AO;
    }
    using TRoomsTest::RoomsAO;
    // Counts the indexes of the stored table through a table component of its own. Update reloads
    // the index definitions first, so a count taken before and after a run shows whether the run
    // added an index to the stored table.
    static int32_t StoredIndexCount() {
        auto Table = RoomsTable();
        Table->Open();
        Table->IndexDefs().Update();
        return Table->IndexDefs().Count();
    }
};

// With a select list, each link takes the item's alias and stays visible. Without one, the table
// expression takes every column of the child but hides it, until SetResultFields picks STOREY as
// the only shown column.
TEST_F(TableExpression, TakesTheChildsResultColumnsUnderTheirAliasesOrEveryColumnHidden) {
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("NAME"));
    Items.push_back(Field("ID", "Room"));
    TSKNAOTableExpr Selected(RoomsAO(std::move(Items)));
    ASSERT_EQ(Selected.FieldCount(), 2);
    EXPECT_EQ(Selected.FieldLink(0).FieldName, "NAME");
    EXPECT_EQ(Selected.FieldLink(1).FieldName, "Room");
    EXPECT_FALSE(Selected.FieldLink(1).IsHidden);
    EXPECT_EQ(Selected.FieldLink(1).FieldType, aftInteger);
    Selected.Execute(true, nullptr, nullptr);
    EXPECT_EQ(FieldNames(*Selected.ResultDataset()), (TTableNames{"NAME", "Room"}));
    EXPECT_EQ(Shown(*Selected.ResultDataset()).back(), "Elm,5");

    TSKNAOTableExpr All(RoomsAO());
    ASSERT_EQ(All.FieldCount(), 3);
    EXPECT_EQ(All.FieldLink(2).FieldName, "NAME");
    EXPECT_TRUE(All.FieldLink(2).IsHidden);
    std::vector<TSKNSelectListItem> Picked;
    Picked.push_back(Field("STOREY"));
    All.SetResultFields(Picked, false);
    All.Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*All.ResultDataset()), (Rows{"2", "1", "2", "1", "3"}));
}

// The expected rows put Aspen 4 before Aspen 2, so equal names follow ID downward. The alias Room
// is the shown name, while the sort still names the column ID.
TEST_F(TableExpression, SortsTheCopyByAnAliasedColumnsOwnNameAndLeavesTheStoredIndexesAlone) {
    const int32_t IndexesBefore = StoredIndexCount();
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("ID", "Room"));
    Items.push_back(Field("NAME"));
    auto Child = RoomsAO(std::move(Items));
    Child->SetIndex("NAME;ID", "ID", "");
    TSKNAOTableExpr AO(std::move(Child));
    AO.Execute(true, nullptr, nullptr);
    EXPECT_EQ(FieldNames(*AO.ResultDataset()), (TTableNames{"Room", "NAME"}));
    EXPECT_EQ(Shown(*AO.ResultDataset()),
              (Rows{"4,Aspen", "2,Aspen", "3,Birch", "1,Cedar", "5,Elm"}));
    EXPECT_EQ(StoredIndexCount(), IndexesBefore);
}

// STOREY orders the copy but is not in the select list, so the result has NAME as its only field.
TEST_F(TableExpression, CarriesAnOrderByColumnOutsideTheSelectListWithoutShowingIt) {
    const int32_t IndexesBefore = StoredIndexCount();
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("NAME"));
    auto Child = RoomsAO(std::move(Items));
    Child->SetIndex("STOREY;ID", "ID", "");
    TSKNAOTableExpr AO(std::move(Child));
    AO.Execute(true, nullptr, nullptr);
    EXPECT_EQ(FieldNames(*AO.ResultDataset()), (TTableNames{"NAME"}));
    EXPECT_EQ(Shown(*AO.ResultDataset()), (Rows{"Aspen", "Aspen", "Birch", "Cedar", "Elm"}));
    EXPECT_EQ(StoredIndexCount(), IndexesBefore) << "the copy is sorted, not the table";
}

// The full sorted order is Aspen,4; Aspen,2; Birch,3; Cedar,1; Elm,5. FirstRowNo -1 starts at the
// top. FirstRowNo 2 with count 2 starts at the second row and gives Aspen,2 and Birch,3. A count
// of 0 gives no rows.
TEST_F(TableExpression, TopOverAnOrderByGivesTheFirstRowsInThatOrder) {
    struct Case {
        int32_t FirstRowNo, TopRowCount;
        Rows Expected;
    };
    const std::vector<Case> Cases = {
        {-1, 3, {"Aspen,4", "Aspen,2", "Birch,3"}}, {2, 2, {"Aspen,2", "Birch,3"}}, {-1, 0, {}}};
    for (const Case& C : Cases) {
        std::vector<TSKNSelectListItem> Items;
        Items.push_back(Field("NAME"));
        Items.push_back(Field("ID"));
        auto Child = RoomsAO(std::move(Items));
        Child->SetIndex("NAME;ID", "ID", "");
        TSKNAOSQLTopRowCount Top(std::make_unique<TSKNAOTableExpr>(std::move(Child)));
        Top.SetTopRowCount(C.FirstRowNo, C.TopRowCount);
        Top.Execute(true, nullptr, nullptr);
        EXPECT_EQ(Shown(*Top.ResultDataset()), C.Expected)
            << "first " << C.FirstRowNo << " top " << C.TopRowCount;
    }

    // An ORDER BY of the table expression itself, over a computed column: it refuses the
    // count, produces every row, and the TOP step keeps the first ones.
    auto Scored = std::make_unique<TSKNAOTableExpr>(RoomsAO());
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("ID"));
    Items.push_back(ComputedItem("STOREY * 10 - ID", "SCORE"));
    Scored->SetResultFields(Items, false);
    // SCORE is STOREY * 10 - ID. With storeys 2,1,2,1,3 for IDs 1 to 5, the scores are 19, 8, 17,
    // 6 and 25, and the expected rows show the two highest, 25 and 19, in that order.
    Scored->SetIndex("SCORE", "SCORE", "");
    TSKNAOSQLTopRowCount Top(std::move(Scored));
    Top.SetTopRowCount(-1, 2);
    // The child keeps -1, so it returns every row and the TOP step cuts the result to two.
    EXPECT_EQ(Top.LeftAO()->TopRowCount(), -1);
    Top.Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*Top.ResultDataset()), (Rows{"5,25", "1,19"}));
}

TEST_F(TableExpression, TopWithDistinctGivesDistinctRows) {
    auto Distinct = std::make_unique<TSKNAOTableExpr>(RoomsAO());
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("NAME"));
    Distinct->SetResultFields(Items, true);
    TSKNAOSQLTopRowCount Top(std::move(Distinct));
    Top.SetTopRowCount(-1, 3);
    // In stored order the names run Cedar, Aspen, Birch, Aspen, Elm. The repeated Aspen is
    // dropped, and the first three distinct names remain.
    EXPECT_EQ(Top.LeftAO()->TopRowCount(), -1) << "DISTINCT refuses the count";
    Top.Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*Top.ResultDataset()), (Rows{"Cedar", "Aspen", "Birch"}));
}

TEST_F(TableExpression, TopWithoutOrderByIsKeptByTheChildAndSkipsTheLeadingRowsOnce) {
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("ID"));
    TSKNAOSQLTopRowCount Top(std::make_unique<TSKNAOTableExpr>(RoomsAO(std::move(Items))));
    Top.SetTopRowCount(2, 2);
    // The child is handed 2 + 2 - 1 = 3, so it keeps rows 1 to 3. The TOP step then skips the
    // first row once and leaves IDs 2 and 3.
    EXPECT_EQ(Top.LeftAO()->TopRowCount(), 3) << "the child keeps the rows up to the last wanted";
    Top.Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*Top.ResultDataset()), (Rows{"2", "3"}));
}

}  // namespace
