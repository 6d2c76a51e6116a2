// A prepared statement of aggregates over all rows of a join of stored tables is kept across
// runs: each run puts the join back as built, reads its tables again, plans again and counts
// into the one result row it fills again, and shows exactly what the same statement prepared
// anew with the join not kept shows (null join keys, repeated keys, rows without a partner,
// outer joins, a key no index serves, three tables, empty tables), also after rows and
// definitions change between runs here and in another connection, and inside and after a
// transaction.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/groupby_operator.h"
#include "engine/sql/relational_operator.h"
#include "engine/storage/core/cursor.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "sql_test_support.h"

namespace {

const std::vector<std::string> AggregateJoinTexts = {
    // The key an index serves: the inner side is sought.
    "select Count(*) as N, Sum(GUESTS.GRADE) as G from STAYS inner join GUESTS on STAYS.GUEST = "
    "GUESTS.CODE where STAYS.ARRIVAL = :P",
    // COUNT(*) alone counts the streamed rows.
    "select Count(*) as N from STAYS inner join GUESTS on STAYS.GUEST = GUESTS.CODE where "
    "GRADE > :P",
    "select Count(*) as N, Count(NAME) as NAMED, Max(NAME) as LATEST from STAYS left join GUESTS "
    "on "
    "STAYS.GUEST = GUESTS.CODE where ARRIVAL <= :P",
    // The parameter in an outer join's ON condition.
    "select Count(*) as N, Avg(GRADE) as MEAN from STAYS left join GUESTS on STAYS.GUEST = "
    "GUESTS.CODE and GUESTS.GRADE >= :P",
    // A key no index serves: the join orders the table for its run.
    "select Sum(ROOM) as R, Count(*) as N, Min(KIND) as K from STAYS inner join ROOMS on "
    "STAYS.ROOM = ROOMS.NO where ARRIVAL >= :P",
    // Three tables.
    "select Count(*) as N, Min(KIND) as K, Sum(GRADE) as G from STAYS inner join GUESTS on "
    "STAYS.GUEST = GUESTS.CODE inner join ROOMS on STAYS.ROOM = ROOMS.NO where ARRIVAL <= :P",
    // Right and full outer joins, the tables listed apart.
    "select Count(*) as N, Count(STAYS.ID) as S from STAYS right join GUESTS on STAYS.GUEST = "
    "GUESTS.CODE where GRADE <= :P",
    "select Count(*) as N, Sum(STAYS.ID) as S from STAYS full outer join GUESTS on STAYS.GUEST = "
    "GUESTS.CODE where GRADE is null or GRADE <> :P",
    "select Count(*) as N, Max(STAYS.NOTE) as LATEST from STAYS, GUESTS where STAYS.GUEST = "
    "GUESTS.CODE and GRADE > :P",
};

// Run with the database opened for one user (the statement keeps its tables open between runs)
// and for many (the tables are closed after each run).
class KeptJoinAggregateTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    KeptJoinAggregateTest() { MultiUser = GetParam(); }

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, GUEST integer, ARRIVAL integer, ROOM integer, "
            "NOTE varchar(20), primary key (ID))");
        Run("create index BYARRIVAL on STAYS (ARRIVAL)");
        Run("create table GUESTS (CODE integer, NAME varchar(20), GRADE integer)");
        Run("create index BYCODE on GUESTS (CODE)");
        Run("create table ROOMS (NO integer, KIND varchar(10))");
        // A null guest, a guest with two rows, a guest without a row, a room without a row.
        Run("insert into STAYS values (1, 10, 1, 101, 'a'), (2, 11, 1, 102, null), "
            "(3, null, 1, 103, 'c'), (4, 12, 1, 101, 'd'), (5, 13, 2, 104, 'e'), "
            "(6, 10, 2, 102, null), (7, 14, 3, null, 'g'), (8, 11, 3, 101, 'h')");
        Run("insert into GUESTS values (10, 'Nora', 2), (11, 'Alex', 1), (12, 'Mira', 3), "
            "(12, 'Mira B', 1), (null, 'Nobody', 1), (14, 'Zoe', null), (15, 'Unseen', 2)");
        Run("insert into ROOMS values (101, 'single'), (102, 'double'), (103, 'suite'), "
            "(101, 'twin'), (null, 'none')");
        for (const std::string& Text : AggregateJoinTexts)
            Kept.push_back(PreparedQuery("Hotel", Text));
    }
    void TearDown() override {
        Kept.clear();
        TSQLFileTest::TearDown();
    }

    // The statement prepared anew for one run with the join not kept, its result in a table of
    // its own.
    Rows Fresh(const std::string& Text, int Value) {
        const TSwitchedOff Off(SKNAggregatesKeepJoins);
        TPlainResultTables Plain;
        auto Query = PreparedQuery("Hotel", Text);
        std::string Name;
        return PortraitOfRun(*Query, Value, Name);
    }

    // Every kept statement's run for each value shows what the statement prepared anew shows;
    // with Refills, each fills the result table of its first run again (a statement built anew
    // after a change makes one of its own).
    void Compare(const std::string& Step, bool Refills = false) {
        for (size_t i = 0; i < Kept.size(); ++i) {
            std::string First;
            for (const int Value : {1, 3, 0, 2}) {
                std::string Name;
                EXPECT_EQ(PortraitOfRun(*Kept[i], Value, Name), Fresh(AggregateJoinTexts[i], Value))
                    << Step << ": " << AggregateJoinTexts[i] << " value " << Value;
                if (First.empty()) First = Name;
                if (Refills) {
                    EXPECT_EQ(Name, First) << Step << ": " << AggregateJoinTexts[i] << " is kept";
                }
            }
        }
    }

    std::vector<std::unique_ptr<TSKNQuery>> Kept;
};

// Every run shows what the statement prepared anew shows; what the runs show, spelled out for
// two statements.
TEST_P(KeptJoinAggregateTest, KeptRunsShowWhatStatementsPreparedAnewShow) {
    Compare("first", true);
    Compare("second", true);
    std::string Name;
    const auto Values = [&](size_t Statement, int Value) {
        return PortraitOfRun(*Kept[Statement], Value, Name).back();
    };
    // Day 1: stays 1, 2 and 4 meet guests 10, 11 and 12 twice.
    EXPECT_EQ(Values(0, 1), "4,7");
    EXPECT_EQ(Values(0, 3), "2,1");
    EXPECT_EQ(Values(0, 4), "0,null");
    EXPECT_EQ(Values(2, 1), "5,4,Nora");
    EXPECT_EQ(Values(0, 2), "1,2");
}

// Rows and definitions changed between runs, here and through another connection, show in the
// next run of a kept statement as in one prepared anew.
TEST_P(KeptJoinAggregateTest, RunsAfterRowAndDefinitionChangesShowWhatStatementsPreparedAnewShow) {
    Compare("first");
    Run("insert into GUESTS values (13, 'Ines', 4), (11, 'Alex B', 2)");
    Run("update STAYS set GUEST = 12, ROOM = 102 where ID = 3");
    Compare("rows changed here");
    for (const char* Change :
         {"delete from GUESTS where CODE = 12", "update STAYS set ARRIVAL = 3 where ID = 1",
          "insert into STAYS values (9, 14, 1, 103, 'i')",
          "update GUESTS set NAME = 'Aaron', GRADE = 9 where CODE = 14"})
        ChangeElsewhere(Change);
    Compare("rows changed by another connection");
    Run("alter table STAYS drop NOTE");
    Run("alter table STAYS add (NOTE varchar(20))");
    Compare("the first table's columns moved");
    ChangeElsewhere("alter table GUESTS drop GRADE");
    ChangeElsewhere("alter table GUESTS add (GRADE float)");
    Run("update GUESTS set GRADE = CODE / 4.0");
    Compare("a column of another type");
    ChangeElsewhere("create index BYNO on ROOMS (NO)");
    Run("drop index GUESTS.BYCODE");
    Compare("indexes changed");
    ChangeElsewhere("drop table ROOMS");
    ChangeElsewhere("create table ROOMS (KIND varchar(10), NO integer)");
    Run("insert into ROOMS values ('attic', 101), ('cellar', 102), ('twin', 101)");
    Compare("a table made again");
    Run("delete from GUESTS");
    Compare("no guests");
    ChangeElsewhere("delete from STAYS");
    Compare("no stays either");
    Run("insert into GUESTS values (10, 'Olga', 1)");
    Run("insert into STAYS (ID, GUEST, ARRIVAL, ROOM) values (1, 10, 1, 101)");
    Compare("one row each");
}

// Runs inside a transaction, and after it is rolled back or committed, show what statements
// prepared anew show.
TEST_P(KeptJoinAggregateTest, RunsInsideAndAfterATransactionShowWhatStatementsPreparedAnewShow) {
    Compare("before");
    Database.StartTransaction();
    Run("insert into GUESTS values (13, 'Ines', 4)");
    Run("delete from STAYS where ID = 4");
    Compare("in the transaction");
    Database.Rollback();
    Compare("rolled back");
    Database.StartTransaction();
    Run("update GUESTS set CODE = 13 where NAME = 'Nora'");
    Compare("in the second transaction");
    Database.Commit(false);
    Compare("committed");
}

INSTANTIATE_TEST_SUITE_P(Users, KeptJoinAggregateTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "MultiUser" : "SingleUser";
                         });

}  // namespace
