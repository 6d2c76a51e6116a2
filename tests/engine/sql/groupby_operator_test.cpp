// The grouping operator over a table of the memory database: groups and their aggregates, the
// one group of a query without GROUP BY (also over no rows), null keys, HAVING, the checks of
// the select list and the group list, and what the aggregate nodes compute.

#include "engine/sql/groupby_operator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/database.h"
#include "engine/sql/expression_aggregates.h"
#include "engine/sql/select_operators.h"
#include "error_codes.h"
#include "relational_operator_test_support.h"
#include "temp_dir.h"

namespace {

std::unique_ptr<TSKNTable> MemoryTable(const std::string& Name) {
    auto Table = std::make_unique<TSKNTable>(nullptr);
    Table->SetDatabaseName("MEMORY");
    Table->SetTableName(Name);
    return Table;
}

// A table operator that counts the rows read from it (into a counter that outlives it: a
// parent frees its child once it has copied the rows).
class TCountingRoomsAO : public TSKNAOTable {
public:
    explicit TCountingRoomsAO(int& Steps)
        : TSKNAOTable("ROOMS", "", nullptr, MemoryTable("ROOMS")), FSteps(Steps) {}
    void Next() override {
        ++FSteps;
        TSKNAOTable::Next();
    }

private:
    int& FSteps;
};

class GroupBy : public TRoomsTest {
protected:
    // A group list of plain columns (names may be "TABLE.NAME").
    static TSKNFields GroupList(const std::vector<std::string>& Names) {
        TSKNFields List;
        for (const std::string& Name : Names) {
            const size_t Dot = Name.find('.');
            List.Append(Dot == std::string::npos
                            ? Field(Name)
                            : Field(Name.substr(Dot + 1), "", Name.substr(0, Dot)));
        }
        return List;
    }

    // The select list of Items: a plain name, or "expression AS alias" for a computed item.
    std::vector<TSKNSelectListItem> SelectList(const std::vector<std::string>& Items) {
        std::vector<TSKNSelectListItem> List;
        for (const std::string& Text : Items) {
            const size_t As = Text.find(" AS ");
            const std::string Expression = Text.substr(0, As);
            const std::string Alias = As == std::string::npos ? "" : Text.substr(As + 4);
            const bool Plain = Expression.find_first_of(" (*+") == std::string::npos;
            List.push_back(Plain ? Field(Expression, Alias) : ComputedItem(Expression, Alias));
        }
        return List;
    }

    // The grouping operator over Child with the select list Items and the group list Groups;
    // run when Having is not null, with it as the filter.
    std::unique_ptr<TSKNAOGroupBy> Grouped(std::unique_ptr<TSKNAO> Child,
                                           const std::vector<std::string>& Items,
                                           const std::vector<std::string>& Groups,
                                           const std::string& Having = "") {
        std::vector<TSKNSelectListItem> List = SelectList(Items);
        TSKNFields Fields = GroupList(Groups);
        auto AO = std::make_unique<TSKNAOGroupBy>(std::move(Child), List,
                                                  Groups.empty() ? nullptr : &Fields);
        AO->SetResultFields(List, false);
        if (!Having.empty()) AO->SetFilter(Parse(Having, true));
        return AO;
    }
    Rows Run(const std::vector<std::string>& Items, const std::vector<std::string>& Groups,
             const std::string& Having = "", const std::string& Where = "") {
        auto Source = RoomsAO();
        if (!Where.empty()) Source->SetFilter(Parse(Where, true));
        auto AO = Grouped(std::move(Source), Items, Groups, Having);
        AO->Execute(true, nullptr, nullptr);
        return Shown(*AO->ResultDataset());
    }
    int32_t ErrorOf(const std::vector<std::string>& Items, const std::vector<std::string>& Groups,
                    std::string* Message = nullptr) {
        return CodeOf([&] { Run(Items, Groups); }, Message);
    }
};

TEST_F(GroupBy, EachGroupGivesOneRowWithItsAggregates) {
    EXPECT_EQ(Run({"STOREY", "COUNT(*) AS N", "SUM(ID) AS S", "MIN(NAME) AS LO", "MAX(NAME) AS HI",
                   "COUNT(NAME) AS C"},
                  {"STOREY"}),
              (Rows{"1,2,6,Aspen,Aspen,2", "2,2,4,Birch,Cedar,2", "3,1,5,Elm,Elm,1"}));
    // Two group columns; the last group has one row; a computed item over group columns.
    EXPECT_EQ(Run({"NAME", "STOREY", "STOREY * 10 AS TENS", "COUNT(*) AS N"}, {"NAME", "STOREY"}),
              (Rows{"Aspen,1,10,2", "Birch,2,20,1", "Cedar,2,20,1", "Elm,3,30,1"}));
    // A group item may name a select-list alias of a column.
    EXPECT_EQ(Run({"STOREY AS FLOOR", "COUNT(*) AS N"}, {"FLOOR"}), (Rows{"1,2", "2,2", "3,1"}));
}

TEST_F(GroupBy, WithoutAGroupListTheRowsAreOneGroupEvenWhenThereAreNone) {
    EXPECT_EQ(Run({"COUNT(*) AS N", "COUNT(*) AS M"}, {}), (Rows{"5,5"}));
    EXPECT_EQ(Run({"COUNT(*) AS N", "SUM(ID) AS S", "AVG(STOREY) AS A"}, {}, "", "STOREY < 3"),
              (Rows{"4,10,1.5"}));
    EXPECT_EQ(Run({"COUNT(*) AS N"}, {}, "", "STOREY > 5"), (Rows{"0"}));
    EXPECT_EQ(Run({"COUNT(*) AS N", "COUNT(ID) AS C", "SUM(ID) AS S", "MAX(NAME) AS M"}, {}, "",
                  "STOREY > 5"),
              (Rows{"0,0,,"}));
    EXPECT_EQ(Run({"STOREY", "COUNT(*) AS N"}, {"STOREY"}, "", "STOREY > 5"), (Rows{}));
}

TEST_F(GroupBy, CountingAllRowsAloneReadsNoRow) {
    struct {
        std::vector<std::string> Items;
        int Steps;
        const char* Shown;
    } Cases[] = {
        {{"COUNT(*) AS N", "COUNT(*) AS M"}, 0, "5,5"},
        {{"COUNT(*) AS N", "SUM(ID) AS S"}, 5, "5,15"},
    };
    for (const auto& Case : Cases) {
        int Steps = 0;
        auto AO = Grouped(std::make_unique<TCountingRoomsAO>(Steps), Case.Items, {});
        AO->Execute(true, nullptr, nullptr);
        EXPECT_EQ(Steps, Case.Steps) << Case.Shown;
        EXPECT_EQ(Shown(*AO->ResultDataset()), (Rows{Case.Shown}));
    }
}

TEST_F(GroupBy, HavingKeepsTheGroupsWhoseFinishedAggregatesPass) {
    EXPECT_EQ(Run({"STOREY", "COUNT(*) AS N"}, {"STOREY"}, "COUNT(*) > 1"), (Rows{"1,2", "2,2"}));
    // An aggregate only HAVING uses, over a group column.
    EXPECT_EQ(Run({"STOREY"}, {"STOREY"}, "SUM(ID) > 4 AND STOREY > 1"), (Rows{"3"}));
    // Without a group list HAVING counts the rows too, though the select list only counts.
    EXPECT_EQ(Run({"COUNT(*) AS N"}, {}, "COUNT(*) > 4"), (Rows{"5"}));
    EXPECT_EQ(Run({"COUNT(*) AS N"}, {}, "COUNT(*) > 5"), (Rows{}));
}

TEST_F(GroupBy, RowsWhoseKeysAreAllNullFormOneGroup) {
    CreateMemoryTable(Memory->Handle(), "STAYS",
                      {{"CITY", aftString, 20}, {"NIGHTS", aftInteger}, {"ROOM", aftInteger}});
    TSKNTable Filler(nullptr);
    Filler.SetDatabaseName("MEMORY");
    Filler.SetTableName("STAYS");
    Filler.Open();
    const std::vector<std::tuple<const char*, int, int>> Values = {
        {nullptr, 1, 0}, {"Oslo", 2, 7}, {nullptr, 3, 0}, {"Oslo", 4, 0}, {nullptr, 5, 0}};
    for (const auto& [City, Nights, Room] : Values) {
        Filler.Append();
        if (City) Filler.FieldByName("CITY")->SetAsString(City);
        Filler.FieldByName("NIGHTS")->SetAsInteger(Nights);
        if (Room) Filler.FieldByName("ROOM")->SetAsInteger(Room);
        Filler.Post();
    }
    auto Stays = [] {
        return std::make_unique<TSKNAOTable>("STAYS", "", nullptr, MemoryTable("STAYS"));
    };
    auto ByCity = Grouped(Stays(), {"CITY", "COUNT(*) AS N", "SUM(NIGHTS) AS S"}, {"CITY"});
    ByCity->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*ByCity->ResultDataset()), (Rows{",3,9", "Oslo,2,6"}));
    auto ByBoth =
        Grouped(Stays(), {"CITY", "ROOM", "COUNT(*) AS N", "COUNT(ROOM) AS R"}, {"CITY", "ROOM"});
    ByBoth->Execute(true, nullptr, nullptr);
    EXPECT_EQ(Shown(*ByBoth->ResultDataset()), (Rows{",,3,0", "Oslo,,1,0", "Oslo,7,1,1"}));
}

TEST_F(GroupBy, AStoredTableWithoutAnIndexForTheGroupsIsGroupedFromASortedCopyOfTheKeptRows) {
    // The maker used to index the whole stored table for the groups and read its records in
    // key order; now it groups a sorted copy of the rows the WHERE kept, with the same rows.
    struct TCase {
        std::vector<std::string> Items;
        std::vector<std::string> Groups;
        std::string Where;
        Rows Expected;
    };
    const TCase Cases[] = {
        {{"STOREY", "COUNT(*) AS N", "SUM(ID) AS S", "MIN(NAME) AS LO"},
         {"STOREY"},
         "",
         {"1,2,6,Aspen", "2,2,4,Birch", "3,1,5,Elm"}},
        {{"NAME", "COUNT(*) AS N", "MAX(ID) AS M"},
         {"ROOMS.NAME"},
         "ID > 1",
         {"Aspen,2,4", "Birch,1,3", "Elm,1,5"}},
        {{"STOREY AS FLOOR", "COUNT(*) AS N"}, {"FLOOR"}, "NAME <> 'Elm'", {"1,2", "2,2"}},
        {{"STOREY", "COUNT(*) AS N"}, {"STOREY"}, "ID > 9", {}},
    };
    // The rooms in a file of their own.
    TTempDir Dir;
    TSKNDatabase File(nullptr);
    File.SetDatabaseName("GROUPFILE");
    File.SetDatabaseFileName(Dir.File("rooms.skn"));
    File.CreateDatabase();
    File.Open();
    {
        TSKNTable Rooms(nullptr);
        Rooms.SetDatabaseName("GROUPFILE");
        Rooms.SetTableName("ROOMS");
        Rooms.FieldDefs().Add("ID", TFieldType::ftInteger, 0, false);
        Rooms.FieldDefs().Add("STOREY", TFieldType::ftInteger, 0, false);
        Rooms.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        Rooms.CreateTable();
        Rooms.Open();
        auto InMemory = RoomsTable();
        InMemory->Open();
        for (InMemory->First(); !InMemory->Eof(); InMemory->Next()) {
            Rooms.Append();
            for (const char* Name : {"ID", "STOREY", "NAME"})
                Rooms.FieldByName(Name)->SetAsString(InMemory->FieldByName(Name)->AsString());
            Rooms.Post();
        }
    }
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Where);
        std::vector<TSKNSelectListItem> List = SelectList(Case.Items);
        auto Stored = std::make_unique<TSKNTable>(nullptr);
        Stored->SetDatabaseName("GROUPFILE");
        Stored->SetTableName("ROOMS");
        auto Source = std::make_unique<TSKNAOTable>("ROOMS", "", nullptr, std::move(Stored));
        if (!Case.Where.empty()) Source->SetFilter(Parse(Case.Where, true));
        auto AO = SKNMakeGroupByAO(std::move(Source), List,
                                   std::make_unique<TSKNFields>(GroupList(Case.Groups)));
        ASSERT_FALSE(AO->LeftAO()->IsAOTable()) << "the table is read through a copy";
        AO->SetResultFields(List, false);
        AO->Execute(true, nullptr, nullptr);
        EXPECT_EQ(Shown(*AO->ResultDataset()), Case.Expected);
    }
    // The stored table got no index for the groups.
    TSKNTable Rooms(nullptr);
    Rooms.SetDatabaseName("GROUPFILE");
    Rooms.SetTableName("ROOMS");
    Rooms.Open();
    TStringList Names, AscDesc, CaseIns;
    Names.Add("STOREY");
    AscDesc.Add("ASC");
    CaseIns.Add("CASE");
    EXPECT_FALSE(Rooms.IndexExists(Names, AscDesc, CaseIns));
    // With an index for the groups the table is read through it, as before; so is a table in
    // memory, whose records cost no read in any order.
    Rooms.AddIndex("BY_STOREY", "STOREY", {}, "", "");
    Rooms.Close();
    auto Stored = std::make_unique<TSKNTable>(nullptr);
    Stored->SetDatabaseName("GROUPFILE");
    Stored->SetTableName("ROOMS");
    auto Indexed = SKNMakeGroupByAO(
        std::make_unique<TSKNAOTable>("ROOMS", "", nullptr, std::move(Stored)),
        SelectList({"STOREY"}), std::make_unique<TSKNFields>(GroupList({"STOREY"})));
    EXPECT_TRUE(Indexed->LeftAO()->IsAOTable());
    Indexed.reset();
    auto InMemory = SKNMakeGroupByAO(RoomsAO(), SelectList({"STOREY"}),
                                     std::make_unique<TSKNFields>(GroupList({"STOREY"})));
    EXPECT_TRUE(InMemory->LeftAO()->IsAOTable());
    InMemory.reset();
    File.Close();
}

TEST_F(GroupBy, SelectedColumnsMustBeGroupColumnsOrInsideAggregates) {
    std::string Message;
    EXPECT_EQ(ErrorOf({"NAME", "COUNT(*) AS N"}, {"STOREY"}, &Message),
              ecGroupBySelectedFieldNotGrouped);
    EXPECT_NE(Message.find("Field is not included in GROUP BY list. Table name = '', Field name = "
                           "'NAME', FieldNo = 2, Found field name = 'NAME'"),
              std::string::npos)
        << Message;
    EXPECT_EQ(ErrorOf({"ID", "COUNT(*) AS N"}, {}), ecGroupBySelectedFieldNotGrouped);
    EXPECT_EQ(ErrorOf({"NOPE"}, {"STOREY"}), ecGroupBySelectedFieldNotFound);
    EXPECT_EQ(ErrorOf({"ID + 1 AS X"}, {"STOREY"}, &Message), ecGroupByExpressionInvalid);
    EXPECT_NE(Message.find("Expression (Name=\"X\", DisplayName=\"X\") cannot be used with GROUP "
                           "BY."),
              std::string::npos)
        << Message;
    EXPECT_EQ(ErrorOf({"COUNT(*) + ID AS X"}, {}), ecGroupByExpressionInvalid);
    EXPECT_EQ(ErrorOf({"NOPE"}, {"NOPE"}, &Message), ecGroupByFieldInvalid);
    EXPECT_NE(Message.find("Invalid field for 'GROUP BY.' Table name = '', FieldName = 'NOPE', i "
                           "= 0, FieldExists = 0"),
              std::string::npos)
        << Message;
    // An aggregate's alias is no group column.
    EXPECT_EQ(ErrorOf({"COUNT(*) AS N"}, {"N"}), ecGroupByFieldInvalid);
    EXPECT_EQ(ErrorOf({"STOREY", "COUNT(*) AS N"}, {"OTHER.STOREY"}), ecGroupByFieldInvalid);
}

// ---- The aggregate nodes ----

class Aggregates : public TRoomsTest {
protected:
    // Runs Text over the values (each a constant expression) as one group.
    std::string Aggregate(const std::string& Text, const std::vector<std::string>& Values) {
        auto Expr = Parse(Text);
        auto* Node = dynamic_cast<TSKNExprNodeAggregated*>(Expr->RootNode());
        EXPECT_NE(Node, nullptr) << Text;
        if (!Node) return "";
        Expr->Init();
        for (const std::string& Value : Values) {
            // The argument is swapped for the next value, so the node reads it like a row.
            Node->ReplaceChild(0, Parse(Value)->ReleaseRootNode());
            Expr->Accumulate();
        }
        TSKNVariant* Result = Expr->GetValue(true);
        return Result->IsNull() ? "NULL" : Result->AsAnsiString();
    }
};

TEST_F(Aggregates, AccumulateAsTheirOperatorsSay) {
    EXPECT_EQ(Aggregate("SUM(0)", {"2000000000", "2000000000"}), "4000000000");
    EXPECT_EQ(Aggregate("AVG(0)", {"1", "2"}), "1.5");
    EXPECT_EQ(Aggregate("MIN('a')", {"'b'", "'B'"}), "b");
    EXPECT_EQ(Aggregate("MAX('a')", {"'B'", "'b'", "'a'"}), "B");
    EXPECT_EQ(Aggregate("MIN(0)", {"NULL", "3", "2"}), "2");
    EXPECT_EQ(Aggregate("SUM(0)", {"NULL", "NULL"}), "NULL");
    EXPECT_EQ(Aggregate("AVG(0)", {"NULL"}), "NULL");
    EXPECT_EQ(Aggregate("COUNT(0)", {"NULL", "1", "NULL"}), "1");
    EXPECT_EQ(Aggregate("COUNT(DISTINCT 0)", {"1", "2", "1", "NULL", "2"}), "2");
    EXPECT_EQ(Aggregate("SUM(DISTINCT 0)", {"5", "5", "7"}), "12");
    EXPECT_EQ(Aggregate("AVG(DISTINCT 0)", {"1", "1", "4"}), "2.5");
    EXPECT_EQ(Aggregate("SUM(0)", {"1.5", "2"}), "3.5");
}

// A whole sum adds up in 64 bits whatever the widths of its numbers; past the 64-bit range it
// fails as the general addition does, and a number with a fraction turns it into a fraction.
TEST_F(Aggregates, WholeSumsAddUpInSixtyFourBitsAndFailPastThem) {
    EXPECT_EQ(Aggregate("SUM(0)", {"9223372036854775807", "-1", "1"}), "9223372036854775807");
    EXPECT_EQ(Aggregate("SUM(0)", {"-9223372036854775807", "-1"}), "-9223372036854775808");
    EXPECT_EQ(Aggregate("SUM(0)", {"CAST(-5 AS SMALLINT)", "4000000000", "NULL", "-3"}),
              "3999999992");
    EXPECT_EQ(Aggregate("SUM(0)", {"2", "NULL", "1.5", "3"}), "6.5");
    EXPECT_EQ(Aggregate("SUM(DISTINCT 0)", {"4000000000", "4000000000", "-1"}), "3999999999");
    EXPECT_EQ(CodeOf([&] {
                  Aggregate("SUM(0)", {"9223372036854775807", "1"});
              }),
              ecValueNotConvertible);
    EXPECT_EQ(CodeOf([&] {
                  Aggregate("SUM(0)", {"-9223372036854775807", "-1", "-1"});
              }),
              ecValueNotConvertible);
}

TEST_F(Aggregates, TypesAndErrors) {
    CreateMemoryTable(Memory->Handle(), "RATES", {{"PRICE", aftCurrency}, {"N", aftSmallint}});
    TSKNAOTable AO("RATES", "", nullptr, MemoryTable("RATES"));
    const std::pair<const char*, TSKNAdvancedFieldType> Types[] = {
        {"SUM(N)", aftLargeint},     {"SUM(PRICE)", aftCurrency}, {"AVG(N)", aftDouble},
        {"MIN(PRICE)", aftCurrency}, {"MAX(N)", aftSmallint},     {"COUNT(N)", aftInteger},
        {"COUNT(*)", aftInteger}};
    for (const auto& [Text, Type] : Types) {
        auto Expr = Parse(Text);
        Expr->AssignAO(&AO, nullptr, nullptr);
        EXPECT_EQ(Expr->GetDataType(), Type) << Text;
    }
    EXPECT_EQ(CodeOf([&] { Aggregate("SUM(0)", {"1", "'x'"}); }), ecSumArgumentNotNumeric);
    EXPECT_EQ(CodeOf([&] { Aggregate("AVG(0)", {"'x'"}); }), ecAvgArgumentNotNumeric);
    std::string Message;
    CodeOf([&] { Aggregate("AVG(0)", {"'x'"}); }, &Message);
    EXPECT_NE(Message.find("Not numeric argument in numeric operator 'AVG'"), std::string::npos);
    // Only a grouping operator takes an aggregate.
    EXPECT_FALSE(Parse("COUNT(*)")->RootNode()->CanBeAssigned(&AO, nullptr, nullptr, false));
    EXPECT_TRUE(Parse("NAME || COUNT(*)")->CanBeUsedInGroupBy("NAME"));
    EXPECT_FALSE(Parse("ID + COUNT(*)")->CanBeUsedInGroupBy("NAME"));
    EXPECT_FALSE(Parse("ID + 1")->CanBeUsedInGroupBy("NAME"));
}

}  // namespace
