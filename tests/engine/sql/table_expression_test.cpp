// The table expression and TOP operators over a table of the memory database: the columns they
// take from the child, the ORDER BY a table expression takes over from a stored table that has
// no index for it (the copy is sorted, the stored table keeps its indexes), and TOP with and
// without ORDER BY and DISTINCT.

#include "engine/sql/table_expression.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/components/local/local_cursor.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/sql/expression.h"
#include "engine/sql/lexer.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/index_defs.h"
#include "test_fields.h"

namespace {

using Rows = std::vector<std::string>;
using Names = std::vector<std::string>;

TSKNSelectListItem Field(const std::string& Name, const std::string& Alias = "") {
    TSKNSelectListItem Item;
    Item.FieldName = Name;
    Item.Pseudonym = Alias;
    return Item;
}

class TableExpression : public ::testing::Test {
protected:
    void SetUp() override {
        Memory = DefaultSession()->OpenDatabase("MEMORY");
        auto Defs =
            MakeFieldDefs({{"ID", aftInteger}, {"STOREY", aftInteger}, {"NAME", aftString, 20}});
        TSKNIndexDefs Indexes;
        TSKNConstraintDefs Constraints;
        TSKNLocalCursor Maker;
        Maker.SetSession(Memory->Handle());
        Maker.SetTableName("GUESTS");
        Maker.SetInMemory(true);
        Maker.CreateTable(Defs.get(), &Indexes, &Constraints);
        TSKNTable Filler(nullptr);
        Filler.SetDatabaseName("MEMORY");
        Filler.SetTableName("GUESTS");
        Filler.Open();
        const std::vector<std::tuple<int, int, const char*>> Values = {
            {1, 2, "Moss"}, {2, 1, "Abel"}, {3, 2, "Lind"}, {4, 1, "Abel"}, {5, 3, "Vance"}};
        for (const auto& [ID, Floor, Name] : Values) {
            Filler.Append();
            Filler.FieldByName("ID")->SetAsInteger(ID);
            Filler.FieldByName("STOREY")->SetAsInteger(Floor);
            Filler.FieldByName("NAME")->SetAsString(Name);
            Filler.Post();
        }
    }
    void TearDown() override { DefaultSession()->CloseDatabase(Memory); }

    static std::unique_ptr<TSKNAOTable> GuestsAO() {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetDatabaseName("MEMORY");
        Table->SetTableName("GUESTS");
        return std::make_unique<TSKNAOTable>("GUESTS", "", nullptr, std::move(Table));
    }
    // The table operator with the select list Items set.
    static std::unique_ptr<TSKNAOTable> GuestsAO(std::vector<TSKNSelectListItem> Items) {
        auto AO = GuestsAO();
        AO->SetResultFields(Items, false);
        return AO;
    }
    static int32_t StoredIndexCount() {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName("MEMORY");
        Table.SetTableName("GUESTS");
        Table.Open();
        Table.IndexDefs().Update();
        return Table.IndexDefs().Count();
    }

    static Rows Shown(TDataSet& Data) {
        Rows Result;
        for (Data.First(); !Data.Eof() && Result.size() < 100; Data.Next()) {
            std::string Row;
            for (int i = 0; i < Data.FieldCount(); ++i)
                Row += (i ? "," : "") + Data.Fields()[i]->AsString();
            Result.push_back(Row);
        }
        return Result;
    }
    static Names FieldNames(TDataSet& Data) {
        Names Result;
        for (int i = 0; i < Data.FieldCount(); ++i) Result.push_back(Data.Fields()[i]->FieldName());
        return Result;
    }

    std::unique_ptr<TSKNExpression> Parse(const std::string& Text) {
        Lexers.push_back(std::make_unique<TSKNLexer>(Text, nullptr, true));
        Lexers.back()->GetNextCommand();
        auto Expr = std::make_unique<TSKNExpression>();
        Expr->ParseForValueExpression(nullptr, Lexers.back().get());
        return Expr;
    }

    TSKNQueryEngineScope Engine;
    TSKNSessionDatabase* Memory = nullptr;
    std::vector<std::unique_ptr<TSKNLexer>> Lexers;
};

TEST_F(TableExpression, TakesTheChildsResultColumnsUnderTheirAliasesOrEveryColumnHidden) {
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("NAME"));
    Items.push_back(Field("ID", "Room"));
    TSKNAOTableExpr Selected(GuestsAO(std::move(Items)));
    ASSERT_EQ(Selected.FieldCount(), 2);
    EXPECT_EQ(Selected.FieldLink(0).FieldName, "NAME");
    EXPECT_EQ(Selected.FieldLink(1).FieldName, "Room");
    EXPECT_FALSE(Selected.FieldLink(1).IsHidden);
    EXPECT_EQ(Selected.FieldLink(1).FieldType, aftInteger);
    Selected.Execute(true, nullptr, nullptr);
    EXPECT_EQ(FieldNames(*Selected.ResultDataset()), (Names{"NAME", "Room"}));
    EXPECT_EQ(Shown(*Selected.ResultDataset()).back(), "Vance,5");

    TSKNAOTableExpr All(GuestsAO());
    ASSERT_EQ(All.FieldCount(), 3);
    EXPECT_EQ(All.FieldLink(2).FieldName, "NAME");
    EXPECT_TRUE(All.FieldLink(2).IsHidden);
    std::vector<TSKNSelectListItem> Picked;
    Picked.push_back(Field("STOREY"));
    All.SetResultFields(Picked, false);
    All.Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*All.ResultDataset()), (Rows{"2", "1", "2", "1", "3"}));
}

TEST_F(TableExpression, SortsTheCopyByAnAliasedColumnsOwnNameAndLeavesTheStoredIndexesAlone) {
    const int32_t IndexesBefore = StoredIndexCount();
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("ID", "Room"));
    Items.push_back(Field("NAME"));
    auto Child = GuestsAO(std::move(Items));
    Child->SetIndex("NAME;ID", "ID", "");
    TSKNAOTableExpr AO(std::move(Child));
    AO.Execute(true, nullptr, nullptr);
    EXPECT_EQ(FieldNames(*AO.ResultDataset()), (Names{"Room", "NAME"}));
    EXPECT_EQ(Shown(*AO.ResultDataset()),
              (Rows{"4,Abel", "2,Abel", "3,Lind", "1,Moss", "5,Vance"}));
    EXPECT_EQ(StoredIndexCount(), IndexesBefore);
}

TEST_F(TableExpression, CarriesAnOrderByColumnOutsideTheSelectListWithoutShowingIt) {
    const int32_t IndexesBefore = StoredIndexCount();
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("NAME"));
    auto Child = GuestsAO(std::move(Items));
    Child->SetIndex("STOREY;ID", "ID", "");
    TSKNAOTableExpr AO(std::move(Child));
    AO.Execute(true, nullptr, nullptr);
    EXPECT_EQ(FieldNames(*AO.ResultDataset()), (Names{"NAME"}));
    EXPECT_EQ(Shown(*AO.ResultDataset()), (Rows{"Abel", "Abel", "Lind", "Moss", "Vance"}));
    EXPECT_EQ(StoredIndexCount(), IndexesBefore) << "the copy is sorted, not the table";
}

TEST_F(TableExpression, TopOverAnOrderByGivesTheFirstRowsInThatOrder) {
    struct Case {
        int32_t FirstRowNo, TopRowCount;
        Rows Expected;
    };
    const std::vector<Case> Cases = {
        {-1, 3, {"Abel,4", "Abel,2", "Lind,3"}}, {2, 2, {"Abel,2", "Lind,3"}}, {-1, 0, {}}};
    for (const Case& C : Cases) {
        std::vector<TSKNSelectListItem> Items;
        Items.push_back(Field("NAME"));
        Items.push_back(Field("ID"));
        auto Child = GuestsAO(std::move(Items));
        Child->SetIndex("NAME;ID", "ID", "");
        TSKNAOSQLTopRowCount Top(std::make_unique<TSKNAOTableExpr>(std::move(Child)));
        Top.SetTopRowCount(C.FirstRowNo, C.TopRowCount);
        Top.Execute(true, nullptr, nullptr);
        EXPECT_EQ(Shown(*Top.ResultDataset()), C.Expected)
            << "first " << C.FirstRowNo << " top " << C.TopRowCount;
    }

    // An ORDER BY of the table expression itself, over a computed column: it refuses the
    // count, produces every row, and the TOP step keeps the first ones.
    auto Scored = std::make_unique<TSKNAOTableExpr>(GuestsAO());
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("ID"));
    TSKNSelectListItem Score;
    Score.IsExpression = true;
    Score.ValueExpr = Parse("STOREY * 10 - ID");
    Score.Pseudonym = "SCORE";
    Items.push_back(std::move(Score));
    Scored->SetResultFields(Items, false);
    Scored->SetIndex("SCORE", "SCORE", "");
    TSKNAOSQLTopRowCount Top(std::move(Scored));
    Top.SetTopRowCount(-1, 2);
    EXPECT_EQ(Top.LeftAO()->TopRowCount(), -1);
    Top.Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*Top.ResultDataset()), (Rows{"5,25", "1,19"}));
}

TEST_F(TableExpression, TopWithDistinctGivesDistinctRows) {
    auto Distinct = std::make_unique<TSKNAOTableExpr>(GuestsAO());
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("NAME"));
    Distinct->SetResultFields(Items, true);
    TSKNAOSQLTopRowCount Top(std::move(Distinct));
    Top.SetTopRowCount(-1, 3);
    EXPECT_EQ(Top.LeftAO()->TopRowCount(), -1) << "DISTINCT refuses the count";
    Top.Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*Top.ResultDataset()), (Rows{"Moss", "Abel", "Lind"}));
}

TEST_F(TableExpression, TopWithoutOrderByIsKeptByTheChildAndSkipsTheLeadingRowsOnce) {
    std::vector<TSKNSelectListItem> Items;
    Items.push_back(Field("ID"));
    TSKNAOSQLTopRowCount Top(std::make_unique<TSKNAOTableExpr>(GuestsAO(std::move(Items))));
    Top.SetTopRowCount(2, 2);
    EXPECT_EQ(Top.LeftAO()->TopRowCount(), 3) << "the child keeps the rows up to the last wanted";
    Top.Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*Top.ResultDataset()), (Rows{"2", "3"}));
}

}  // namespace
