// The join operator over tables of the memory database: each kind of join with nulls,
// duplicate keys and rows without partners, natural joins and key lists, three tables, the
// columns' names, where WHERE and ON conditions end up, and the key lists it refuses.

#include "engine/sql/join_operator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/scan_join_conditions.h"
#include "engine/sql/select_operators.h"
#include "engine/storage/core/result_codes.h"
#include "join_set_test_support.h"

namespace {

using TJoinNames = std::vector<std::string>;

TSKNFields KeyFields(std::initializer_list<std::pair<const char*, const char*>> Columns) {
    TSKNFields List;
    for (const auto& [Table, Name] : Columns) List.Append(Field(Name, "", Table));
    return List;
}

class JoinOperator : public TJoinSetTest {
protected:
    void SetUp() override {
        TJoinSetTest::SetUp();
        // Key 2 twice on each side, a null key on each side, and keys without partners.
        MakeTable("A", {"ID", "V"}, {{1, 10}, {2, 20}, {2, 21}, {NullCell, 40}, {4, 50}});
        MakeTable("B", {"AID", "W"}, {{2, 200}, {2, 201}, {3, 300}, {NullCell, 400}, {1, 100}});
    }
    // L and R: 400 rows each, keys 0..399 once each in two different orders, indexed on K.
    void MakeIndexedPair() {
        std::vector<std::vector<TCell>> LeftRows, RightRows;
        for (int i = 0; i < 400; ++i) {
            LeftRows.push_back({(i * 7919) % 400, i});
            RightRows.push_back({(i * 104729) % 400, i});
        }
        MakeTable("L", {"K", "LV"}, LeftRows);
        MakeTable("R", {"K", "RV"}, RightRows);
        StoredTable("L")->AddIndex("L_K", "K", {}, "", "");
        StoredTable("R")->AddIndex("R_K", "K", {}, "", "");
    }
    // A join of A and B on A.ID = B.AID.
    std::unique_ptr<TSKNAOJoin> JoinAB(TSKNJoinType Type,
                                       std::unique_ptr<TSKNExpression> Condition = nullptr) {
        const TSKNFields Left = KeyFields({{"A", "ID"}});
        const TSKNFields Right = KeyFields({{"B", "AID"}});
        return std::make_unique<TSKNAOJoin>(TableAO("A"), TableAO("B"), Type, false, &Left, &Right,
                                            std::move(Condition));
    }
};

const Rows InnerRows = {"1,10,1,100", "2,20,2,200", "2,20,2,201", "2,21,2,200", "2,21,2,201"};

TEST_F(JoinOperator, EachKindGivesItsRowsWithNullsDuplicatesAndRowsWithoutPartners) {
    struct TCase {
        TSKNJoinType Type;
        Rows Extra;  // The rows beyond the inner join's.
    };
    const std::vector<TCase> Cases = {
        {ajtInner, {}},
        {ajtLeftOuter, {"4,50,NULL,NULL", "NULL,40,NULL,NULL"}},
        {ajtRightOuter, {"NULL,NULL,3,300", "NULL,NULL,NULL,400"}},
        {ajtFullOuter,
         {"4,50,NULL,NULL", "NULL,40,NULL,NULL", "NULL,NULL,3,300", "NULL,NULL,NULL,400"}},
    };
    for (const TCase& Case : Cases) {
        auto Join = JoinAB(Case.Type);
        Rows Expected = InnerRows;
        Expected.insert(Expected.end(), Case.Extra.begin(), Case.Extra.end());
        EXPECT_EQ(RunAll(*Join), Sorted(Expected)) << "join type " << int(Case.Type);
        EXPECT_EQ(FieldNames(*Join->ResultDataset()), (TJoinNames{"ID", "V", "AID", "W"}));
    }
}

TEST_F(JoinOperator, OuterJoinConditionDecidesPartnersAndKeepsEveryRowOnce) {
    auto Left = JoinAB(ajtLeftOuter, Parse("W > 200", true));
    EXPECT_EQ(RunAll(*Left), Sorted({"1,10,NULL,NULL", "2,20,2,201", "2,21,2,201", "4,50,NULL,NULL",
                                     "NULL,40,NULL,NULL"}));
    auto Full = JoinAB(ajtFullOuter, Parse("W > 200", true));
    EXPECT_EQ(RunAll(*Full), Sorted({"1,10,NULL,NULL", "2,20,2,201", "2,21,2,201", "4,50,NULL,NULL",
                                     "NULL,40,NULL,NULL", "NULL,NULL,1,100", "NULL,NULL,2,200",
                                     "NULL,NULL,3,300", "NULL,NULL,NULL,400"}));
    auto Right = JoinAB(ajtRightOuter, Parse("V = 21", true));
    EXPECT_EQ(RunAll(*Right), Sorted({"2,21,2,200", "2,21,2,201", "NULL,NULL,1,100",
                                      "NULL,NULL,3,300", "NULL,NULL,NULL,400"}));
}

TEST_F(JoinOperator, FullOuterJoinOfTwoKeySetsWithNullsGivesFiveRows) {
    MakeTable("X", {"K", "T"}, {{1, 11}, {2, 12}, {NullCell, 13}});
    MakeTable("Y", {"K", "U"}, {{2, 22}, {3, 23}, {NullCell, 24}});
    const TSKNFields Left = KeyFields({{"X", "K"}});
    const TSKNFields Right = KeyFields({{"Y", "K"}});
    TSKNAOJoin Join(TableAO("X"), TableAO("Y"), ajtFullOuter, false, &Left, &Right, nullptr);
    EXPECT_EQ(RunAll(Join), Sorted({"1,11,NULL,NULL", "2,12,2,22", "NULL,NULL,3,23",
                                    "NULL,13,NULL,NULL", "NULL,NULL,NULL,24"}));
    EXPECT_EQ(FieldNames(*Join.ResultDataset()), (TJoinNames{"K", "T", "K_1", "U"}));
}

TEST_F(JoinOperator, CrossJoinCountsTheProductAndIsEmptyWithAnEmptyChild) {
    auto Cross = JoinAB(ajtCross);
    EXPECT_EQ(RunAll(*Cross).size(), 25u);
    EXPECT_EQ(Cross->RecordCount(), 25);
    // An inner join without keys and without a condition is a cross join.
    TSKNAOJoin Plain(TableAO("A"), TableAO("B"), ajtInner, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(Plain.JoinType(), ajtCross);
    EXPECT_EQ(Plain.RecordCount(), 25) << "the product while streaming";
    MakeTable("EMPTY", {"E"}, {});
    TSKNAOJoin WithEmpty(TableAO("A"), TableAO("EMPTY"), ajtCross, false, nullptr, nullptr,
                         nullptr);
    EXPECT_EQ(RunAll(WithEmpty), Rows{});
    EXPECT_EQ(FieldNames(*WithEmpty.ResultDataset()), (TJoinNames{"ID", "V", "E"}));
    // Outer joins with an empty side keep the other side's rows.
    const TSKNFields Left = KeyFields({{"A", "ID"}});
    const TSKNFields Right = KeyFields({{"EMPTY", "E"}});
    TSKNAOJoin Outer(TableAO("EMPTY"), TableAO("A"), ajtFullOuter, false, &Right, &Left, nullptr);
    EXPECT_EQ(RunAll(Outer).size(), 5u);
}

TEST_F(JoinOperator, TextKeysMeetInTheOrderTheirIndexesGive) {
    // Letter case and accents decide the key order: the merge must agree with the indexes.
    const std::vector<std::string> Left = {"apple", "Banana", "cherry", "Apple", "éclair", "b"};
    const std::vector<std::string> Right = {"Apple",  "b",  "banana", "éclair",
                                            "cherry", "zz", "apple"};
    for (const auto& [Name, Values] : {std::pair{"TL", Left}, std::pair{"TR", Right}}) {
        CreateMemoryTable(Memory->Handle(), Name, {{"S", aftString, 20}});
        auto Filler = StoredTable(Name);
        Filler->Open();
        for (const std::string& Text : Values) {
            Filler->Append();
            Filler->FieldByName("S")->SetAsString(Text);
            Filler->Post();
        }
    }
    const TSKNFields K1 = KeyFields({{"TL", "S"}});
    const TSKNFields K2 = KeyFields({{"TR", "S"}});
    TSKNAOJoin Inner(TableAO("TL"), TableAO("TR"), ajtInner, false, &K1, &K2, nullptr);
    EXPECT_EQ(RunAll(Inner),
              Sorted({"Apple,Apple", "apple,apple", "b,b", "cherry,cherry", "éclair,éclair"}));
    TSKNAOJoin Full(TableAO("TL"), TableAO("TR"), ajtFullOuter, false, &K1, &K2, nullptr);
    EXPECT_EQ(RunAll(Full), Sorted({"Apple,Apple", "apple,apple", "b,b", "cherry,cherry",
                                    "éclair,éclair", "Banana,NULL", "NULL,banana", "NULL,zz"}));
}

TEST_F(JoinOperator, KeysWrittenTheOtherWayRoundAndALargerLeftChildGiveTheSameRows) {
    // B has fewer rows after the filter, so the inner join reads it as its left child; the
    // result keeps the written column order.
    MakeTable("BIG", {"ID", "V"}, {{1, 1}, {2, 2}, {2, 3}, {3, 4}, {5, 5}, {6, 6}, {7, 7}});
    const TSKNFields First = KeyFields({{"B", "AID"}});
    const TSKNFields Second = KeyFields({{"BIG", "ID"}});
    TSKNAOJoin Join(TableAO("BIG"), TableAO("B"), ajtInner, false, &First, &Second, nullptr);
    EXPECT_EQ(Join.FieldLink(Join.LeftKeyFields()[0]).FieldName, "ID");
    EXPECT_EQ(RunAll(Join), Sorted({"1,1,1,100", "2,2,2,200", "2,2,2,201", "2,3,2,200", "2,3,2,201",
                                    "3,4,3,300"}));
    EXPECT_EQ(FieldNames(*Join.ResultDataset()), (TJoinNames{"ID", "V", "AID", "W"}));
}

TEST_F(JoinOperator, NaturalJoinPairsEveryColumnOfTheSameName) {
    MakeTable("P", {"ID", "FLOOR", "V"}, {{1, 1, 10}, {2, 1, 20}, {2, 2, 21}, {NullCell, 1, 30}});
    MakeTable("Q", {"FLOOR", "W", "ID"},
              {{1, 100, 2}, {2, 200, 2}, {1, 300, 1}, {1, 400, NullCell}});
    TSKNAOJoin Join(TableAO("P"), TableAO("Q"), ajtInner, true, nullptr, nullptr, nullptr);
    EXPECT_EQ(Join.LeftKeyFields().ItemCount, 2);
    EXPECT_EQ(RunAll(Join), Sorted({"1,1,10,1,300,1", "2,1,20,1,100,2", "2,2,21,2,200,2"}));
    EXPECT_EQ(FieldNames(*Join.ResultDataset()),
              (TJoinNames{"ID", "FLOOR", "V", "FLOOR_1", "W", "ID_1"}));
}

TEST_F(JoinOperator, ThreeTablesOfOneColumnNameComeOutAsIdId1Id12) {
    MakeTable("T1", {"ID"}, {{1}, {2}, {3}});
    MakeTable("T2", {"ID"}, {{2}, {3}, {4}});
    MakeTable("T3", {"ID"}, {{3}, {2}, {3}});
    const TSKNFields K1 = KeyFields({{"T1", "ID"}});
    const TSKNFields K2 = KeyFields({{"T2", "ID"}});
    auto Inner = std::make_unique<TSKNAOJoin>(TableAO("T1"), TableAO("T2"), ajtInner, false, &K1,
                                              &K2, nullptr);
    // The second join's key names the middle table through the first join.
    const TSKNFields K3 = KeyFields({{"T3", "ID"}});
    TSKNAOJoin Outer(std::move(Inner), TableAO("T3"), ajtLeftOuter, false, &K2, &K3, nullptr);
    EXPECT_EQ(RunAll(Outer), Sorted({"2,2,2", "3,3,3", "3,3,3"}));
    EXPECT_EQ(FieldNames(*Outer.ResultDataset()), (TJoinNames{"ID", "ID_1", "ID_12"}));
}

TEST_F(JoinOperator, CommaJoinTakesItsKeysFromWhereAndTheRestFilters) {
    // select * from A, B where A.ID = B.AID and W > 200
    auto AOA = TableAO("A");
    auto AOB = TableAO("B");
    auto Where = Parse("A.ID = B.AID and W > 200", true);
    TSKNFields Left, Right;
    ASSERT_EQ(ExtractJoinConditions(*Where, AOA.get(), AOB.get(), Left, Right), 1);
    TSKNAOJoin Join(std::move(AOA), std::move(AOB), ajtInner, false, &Left, &Right, nullptr);
    ApplyFilterParts(*Where, &Join, nullptr, nullptr, true, false);
    EXPECT_EQ(Where->RootNode(), nullptr) << "every part found an operator";
    EXPECT_EQ(RunAll(Join), Sorted({"2,20,2,201", "2,21,2,201"}));
}

TEST_F(JoinOperator, WhereIsNeverPushedBelowAnOuterJoin) {
    // Below the left join, W > 200 would keep A's rows without partners padded with nulls;
    // applied to the join it keeps only the rows whose W is above 200.
    auto Join = JoinAB(ajtLeftOuter);
    auto Where = Parse("W > 200 and V < 30", true);
    ApplyFilterParts(*Where, Join.get(), nullptr, nullptr, true, false);
    EXPECT_EQ(Where->RootNode(), nullptr);
    EXPECT_EQ(RunAll(*Join), Sorted({"2,20,2,201", "2,21,2,201"}));
    // Over an inner join the same parts go down to the tables and give the same rows.
    auto Inner = JoinAB(ajtInner);
    auto Again = Parse("W > 200 and V < 30", true);
    ApplyFilterParts(*Again, Inner.get(), nullptr, nullptr, true, false);
    EXPECT_EQ(RunAll(*Inner), Sorted({"2,20,2,201", "2,21,2,201"}));
}

TEST_F(JoinOperator, KeyComparisonsAreServedByTheChildrensIndexes) {
    // 400 rows a side with one partner each: in key order the join reads each side about once,
    // where a scan of the whole inner side for every outer row would read 160,000 rows.
    MakeIndexedPair();
    const int32_t LeftIndexes = IndexCount("L");
    const int32_t RightIndexes = IndexCount("R");
    for (TSKNJoinType Type : {ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter}) {
        const TSKNFields K1 = KeyFields({{"L", "K"}});
        const TSKNFields K2 = KeyFields({{"R", "K"}});
        TSKNAOJoin Join(TableAO("L"), TableAO("R"), Type, false, &K1, &K2, nullptr);
        const Rows Result = RunAll(Join);
        EXPECT_EQ(Result.size(), 400u);
        EXPECT_LE(Join.RowsRead(), 4 * 800) << "join type " << int(Type);
        EXPECT_EQ(IndexCount("L"), LeftIndexes) << "the stored index serves the key order";
        EXPECT_EQ(IndexCount("R"), RightIndexes);
    }
}

TEST_F(JoinOperator, AFewOuterRowsSeekTheirPartnersInTheInnerIndex) {
    // A filter through the index leaves four outer rows whose partners lie at the end of the
    // inner side's key order: stepping there from its first key would read about 400 rows.
    MakeIndexedPair();
    struct TCase {
        TSKNJoinType Type;
        bool FilterLeft;  // else the right child is filtered
        const char* Filter;
    };
    // The filtered child is the smaller one and the outer side: an inner join reads it left
    // whichever child it is. An OR of indexed conditions and a BETWEEN are estimated by their
    // index ranges too.
    for (const TCase& Case :
         {TCase{ajtInner, true, "K >= 396"}, TCase{ajtInner, false, "K >= 396"},
          TCase{ajtLeftOuter, true, "K >= 396"}, TCase{ajtRightOuter, false, "K >= 396"},
          TCase{ajtInner, true, "K = 396 OR K BETWEEN 397 AND 399"},
          TCase{ajtLeftOuter, true, "K BETWEEN 396 AND 399"}}) {
        SCOPED_TRACE(testing::Message() << "join type " << int(Case.Type) << ", " << Case.Filter);
        auto Left = TableAO("L");
        auto Right = TableAO("R");
        (Case.FilterLeft ? Left : Right)->SetFilter(Parse(Case.Filter, true));
        const TSKNFields K1 = KeyFields({{"L", "K"}});
        const TSKNFields K2 = KeyFields({{"R", "K"}});
        TSKNAOJoin Join(std::move(Left), std::move(Right), Case.Type, false, &K1, &K2, nullptr);
        const Rows Result = RunAll(Join);
        ASSERT_EQ(Result.size(), 4u);
        for (const std::string& Row : Result) EXPECT_EQ(Row.substr(0, 2), "39") << Row;
        EXPECT_TRUE(Join.SeeksInner());
        EXPECT_LE(Join.RowsRead(), 20);
    }
    // Without the filter both sides are as large: they are merged, each read about once.
    const TSKNFields K1 = KeyFields({{"L", "K"}});
    const TSKNFields K2 = KeyFields({{"R", "K"}});
    TSKNAOJoin Merged(TableAO("L"), TableAO("R"), ajtInner, false, &K1, &K2, nullptr);
    EXPECT_EQ(RunAll(Merged).size(), 400u);
    EXPECT_FALSE(Merged.SeeksInner());
}

TEST_F(JoinOperator, AMergeSeeksTheFirstKeyItNeeds) {
    // 200 outer rows with keys 800..999 against 1,000 inner rows with keys 0..999: too many
    // outer rows to seek each, but the merge starts at key 800 instead of stepping to it.
    std::vector<std::vector<TCell>> OuterRows, InnerSide;
    for (int i = 0; i < 200; ++i) OuterRows.push_back({800 + (i * 37) % 200, i});
    for (int i = 0; i < 1000; ++i) InnerSide.push_back({(i * 7919) % 1000, i});
    MakeTable("O", {"K", "OV"}, OuterRows);
    MakeTable("I", {"K", "IV"}, InnerSide);
    StoredTable("I")->AddIndex("I_K", "K", {}, "", "");
    for (TSKNJoinType Type : {ajtInner, ajtLeftOuter}) {
        const TSKNFields K1 = KeyFields({{"O", "K"}});
        const TSKNFields K2 = KeyFields({{"I", "K"}});
        TSKNAOJoin Join(TableAO("O"), TableAO("I"), Type, false, &K1, &K2, nullptr);
        EXPECT_EQ(RunAll(Join).size(), 200u);
        EXPECT_FALSE(Join.SeeksInner());
        EXPECT_LE(Join.RowsRead(), 4 * 200) << "join type " << int(Type);
    }
}

TEST_F(JoinOperator, RefusesKeyListsItCannotUse) {
    const TSKNFields AID = KeyFields({{"B", "AID"}});
    const TSKNFields ID = KeyFields({{"A", "ID"}});
    const TSKNFields V = KeyFields({{"A", "V"}});
    const TSKNFields Missing = KeyFields({{"A", "NOPE"}});
    const TSKNFields Two = KeyFields({{"A", "ID"}, {"A", "V"}});
    const TSKNFields Unqualified = KeyFields({{"", "ID"}});
    struct TCase {
        const TSKNFields* First;
        const TSKNFields* Second;
        int32_t Code;
    };
    const std::vector<TCase> Cases = {
        {&Two, &AID, ecJoinListLengthsDiffer},     {&Missing, &AID, ecJoinFirstFieldInvalid},
        {&ID, &Missing, ecJoinSecondFieldInvalid}, {&ID, &V, ecJoinFieldsFromOneTable},
        {&ID, nullptr, ecJoinListLengthsDiffer},
    };
    for (const TCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(CodeOf(
                      [&] {
                          TSKNAOJoin(TableAO("A"), TableAO("B"), ajtLeftOuter, false, Case.First,
                                     Case.Second, nullptr);
                      },
                      &Message),
                  Case.Code)
            << Message;
    }
    // A column both children have, named without a table, is not one column.
    MakeTable("A2", {"ID"}, {{1}});
    EXPECT_EQ(CodeOf([&] {
                  TSKNAOJoin(TableAO("A"), TableAO("A2"), ajtInner, false, &Unqualified, &AID,
                             nullptr);
              }),
              ecJoinFirstFieldInvalid);
}

TEST_F(JoinOperator, KeysOfTypesThatCannotBeComparedRaise10328) {
    // A date and a Boolean have no common type to compare in.
    CreateMemoryTable(Memory->Handle(), "D", {{"DAY", aftDate}});
    CreateMemoryTable(Memory->Handle(), "F", {{"FLAG", aftBoolean}});
    for (const char* Name : {"D", "F"}) {
        auto Filler = StoredTable(Name);
        Filler->Open();
        Filler->Append();
        if (std::string(Name) == "D")
            Filler->FieldByName("DAY")->SetAsDateTime(43831.0);
        else
            Filler->FieldByName("FLAG")->SetAsBoolean(true);
        Filler->Post();
    }
    const TSKNFields K1 = KeyFields({{"D", "DAY"}});
    const TSKNFields K2 = KeyFields({{"F", "FLAG"}});
    std::string Message;
    EXPECT_EQ(CodeOf(
                  [&] {
                      TSKNAOJoin Join(TableAO("D"), TableAO("F"), ajtLeftOuter, false, &K1, &K2,
                                      nullptr);
                      RunAll(Join);
                  },
                  &Message),
              ecJoinKeysNotComparable)
        << Message;
    EXPECT_NE(Message.find("Cannot compare values for fields: DAY, FLAG. Error: "),
              std::string::npos)
        << Message;
}

TEST_F(JoinOperator, TheMakerOfTheSelectBuilderMakesTheJoin) {
    auto Left = std::make_unique<TSKNFields>(KeyFields({{"A", "ID"}}));
    auto Right = std::make_unique<TSKNFields>(KeyFields({{"B", "AID"}}));
    auto Join = SKNMakeJoinAO(TableAO("A"), TableAO("B"), ajtInner, false, std::move(Left),
                              std::move(Right), nullptr);
    EXPECT_EQ(RunAll(*Join), Sorted(InnerRows));
}

}  // namespace

namespace {

// The same joins written as SQL.
class SQLJoin : public TJoinSetSQLTest {
protected:
    void SetUp() override {
        TJoinSetSQLTest::SetUp();
        MakeTable("A", {"ID", "V"}, {{1, 10}, {2, 20}, {2, 21}, {NullCell, 40}, {4, 50}});
        MakeTable("B", {"AID", "W"}, {{2, 200}, {2, 201}, {3, 300}, {NullCell, 400}, {1, 100}});
    }
};

TEST_F(SQLJoin, EachKindOfJoinGivesTheRowsOfItsOperator) {
    EXPECT_EQ(RunSorted("select * from a join b on a.id = b.aid"), Sorted(InnerRows));
    EXPECT_EQ(RunSorted("select * from a inner join b on b.aid = a.id"), Sorted(InnerRows));
    Rows Left = InnerRows;
    Left.insert(Left.end(), {"4,50,NULL,NULL", "NULL,40,NULL,NULL"});
    EXPECT_EQ(RunSorted("select * from a left outer join b on a.id = b.aid"), Sorted(Left));
    Rows Right = InnerRows;
    Right.insert(Right.end(), {"NULL,NULL,3,300", "NULL,NULL,NULL,400"});
    EXPECT_EQ(RunSorted("select * from a right join b on a.id = b.aid"), Sorted(Right));
    Rows Full = Left;
    Full.insert(Full.end(), {"NULL,NULL,3,300", "NULL,NULL,NULL,400"});
    EXPECT_EQ(RunSorted("select * from a full join b on a.id = b.aid"), Sorted(Full));
    EXPECT_EQ(Run("select * from a cross join b").size(), 25u);
    EXPECT_EQ(FieldNames(*SQL.Processor.Statement()->GetResultDataset()),
              (TJoinNames{"ID", "V", "AID", "W"}));
}

TEST_F(SQLJoin, OnAndWhereConditionsGoWhereTheyHold) {
    // In ON, the outer join's condition decides the partners; every A row stays.
    EXPECT_EQ(RunSorted("select v, w from a left join b on a.id = b.aid and b.w > 200"),
              Sorted({"10,NULL", "20,201", "21,201", "40,NULL", "50,NULL"}));
    // In WHERE, it filters the joined rows.
    EXPECT_EQ(RunSorted("select v, w from a left join b on a.id = b.aid where b.w > 200"),
              Sorted({"20,201", "21,201"}));
    EXPECT_EQ(RunSorted("select v, w from a left join b on a.id = b.aid where w is null"),
              Sorted({"40,NULL", "50,NULL"}));
    // A comma join takes its keys from WHERE.
    EXPECT_EQ(RunSorted("select v, w from a, b where a.id = b.aid and w > 200 and v > 20"),
              Sorted({"21,201"}));
    EXPECT_EQ(Run("select v, w from a, b where w = 100 and v = 40"), (Rows{"40,100"}));
    // What is left of an inner join's ON condition filters the joined rows.
    EXPECT_EQ(RunSorted("select v, w from a join b on a.id = b.aid and (v = 20 or w = 100)"),
              Sorted({"10,100", "20,200", "20,201"}));
}

TEST_F(SQLJoin, JoinsSubqueriesAndSetOperations) {
    EXPECT_EQ(RunSorted("select v, s.x from a join (select aid as k, w as x from b) s "
                        "on a.id = s.k where s.x > 200"),
              Sorted({"20,201", "21,201"}));
    EXPECT_EQ(RunSorted("select a.v, u.aid from a left join "
                        "(select aid from b union select id from a where v > 20) u "
                        "on a.id = u.aid"),
              Sorted({"10,1", "20,2", "21,2", "40,NULL", "50,4"}));
}

TEST_F(SQLJoin, FullOuterJoinOfTwoKeySetsWithNullsGivesFiveRows) {
    MakeTable("X", {"K", "T"}, {{1, 11}, {2, 12}, {NullCell, 13}});
    MakeTable("Y", {"K", "U"}, {{2, 22}, {3, 23}, {NullCell, 24}});
    EXPECT_EQ(RunSorted("select * from x full outer join y on x.k = y.k"),
              Sorted({"1,11,NULL,NULL", "2,12,2,22", "NULL,NULL,3,23", "NULL,13,NULL,NULL",
                      "NULL,NULL,NULL,24"}));
    EXPECT_EQ(ResultNames(), (TJoinNames{"K", "T", "K_1", "U"}));
}

TEST_F(SQLJoin, NaturalUsingAndThreeTables) {
    MakeTable("P", {"ID", "STOREY", "V"}, {{1, 1, 10}, {2, 1, 20}, {2, 2, 21}, {NullCell, 1, 30}});
    MakeTable("Q", {"STOREY", "W", "ID"},
              {{1, 100, 2}, {2, 200, 2}, {1, 300, 1}, {1, 400, NullCell}});
    EXPECT_EQ(RunSorted("select v, w from p natural join q"),
              Sorted({"10,300", "20,100", "21,200"}));
    EXPECT_EQ(RunSorted("select v, w from p join q using (id)"),
              Sorted({"10,300", "20,100", "20,200", "21,100", "21,200"}));
    EXPECT_EQ(RunSorted("select v, w from p left join q using (id, storey)"),
              Sorted({"10,300", "20,100", "21,200", "30,NULL"}));
    MakeTable("T1", {"ID"}, {{1}, {2}, {3}});
    MakeTable("T2", {"ID"}, {{2}, {3}, {4}});
    MakeTable("T3", {"ID"}, {{3}, {2}, {3}});
    EXPECT_EQ(RunSorted("select * from t1 join t2 on t1.id = t2.id join t3 on t2.id = t3.id"),
              Sorted({"2,2,2", "3,3,3", "3,3,3"}));
    EXPECT_EQ(ResultNames(), (TJoinNames{"ID", "ID_1", "ID_12"}));
    EXPECT_EQ(
        RunSorted("select t1.id, t3.id from t1, t2, t3 where t1.id = t2.id and t3.id = t2.id"),
        Sorted({"2,2", "3,3", "3,3"}));
}

}  // namespace
