// A prepared join of stored tables is kept across runs: each run takes the new parameter
// values, reads its tables again, plans again and fills its result table again, and shows
// exactly what the same statement prepared anew for that run shows (null join keys, repeated
// keys, rows without a partner, empty tables, an outer join, a join key no index serves, three
// tables), also after rows and definitions change between runs here and in another connection,
// and inside and after a transaction.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/relational_operator.h"
#include "engine/storage/core/cursor.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "sql_test_support.h"

namespace {

// Joins whose inner key an index serves.
const std::vector<std::string> IndexedJoinTexts = {
    // Both tables' columns, ordered by a column of the second table.
    "select * from STAYS inner join GUESTS on STAYS.GUEST = GUESTS.CODE where STAYS.ARRIVAL = :P "
    "order by GUESTS.NAME, STAYS.ID",
    // An OR across both tables, which the join itself applies.
    "select STAYS.ID, NAME, ROOM from STAYS inner join GUESTS on STAYS.GUEST = GUESTS.CODE where "
    "(ARRIVAL = :P or GRADE = :P) and CANCELLED = 'False' order by ROOM desc, STAYS.ID",
    // No ORDER BY: the rows come in the order the plan reads them.
    "select * from STAYS inner join GUESTS on STAYS.GUEST = GUESTS.CODE where ARRIVAL >= :P",
    "select STAYS.ID, NAME, GRADE from STAYS left join GUESTS on STAYS.GUEST = GUESTS.CODE where "
    "ARRIVAL <= :P order by STAYS.ID, NAME",
    // The parameter on the second table, the tables listed apart.
    "select STAYS.ID, NAME from STAYS, GUESTS where STAYS.GUEST = GUESTS.CODE and GRADE > :P "
    "order by NAME, STAYS.ID",
    // The parameter in an outer join's ON condition.
    "select STAYS.ID, NAME from STAYS left join GUESTS on STAYS.GUEST = GUESTS.CODE and "
    "GUESTS.GRADE >= :P where ARRIVAL <= 2 order by STAYS.ID, NAME",
    // A condition comparing the two tables' columns.
    "select * from GUESTS inner join STAYS on GUESTS.CODE = STAYS.GUEST where STAYS.ARRIVAL = :P "
    "and GUESTS.GRADE * 50 < STAYS.ROOM order by STAYS.ID desc",
};

// Joins that order a stored table by a key no index serves (the join indexes it).
const std::vector<std::string> IndexingJoinTexts = {
    "select STAYS.ID, KIND from STAYS inner join ROOMS on STAYS.ROOM = ROOMS.NO where ARRIVAL = :P "
    "order by STAYS.ID, KIND",
    "select STAYS.ID, NAME, KIND from STAYS inner join GUESTS on STAYS.GUEST = GUESTS.CODE inner "
    "join ROOMS on STAYS.ROOM = ROOMS.NO where ARRIVAL <= :P order by STAYS.ID, NAME, KIND",
    // A right and a full outer join: the stays are read by guest.
    "select STAYS.ID, NAME from STAYS right join GUESTS on STAYS.GUEST = GUESTS.CODE where "
    "GRADE <= :P order by NAME, STAYS.ID",
    "select STAYS.ID, NAME from STAYS full outer join GUESTS on STAYS.GUEST = GUESTS.CODE where "
    "GRADE is null or GRADE <> :P order by STAYS.ID, NAME",
    // One table twice.
    "select A.ID, B.ID, B.NOTE from STAYS A inner join STAYS B on A.GUEST = B.GUEST where "
    "A.ARRIVAL = :P order by A.ID, B.ID",
};

std::vector<std::string> AllJoinTexts() {
    std::vector<std::string> Texts = IndexedJoinTexts;
    Texts.insert(Texts.end(), IndexingJoinTexts.begin(), IndexingJoinTexts.end());
    return Texts;
}

// Run with the database opened for one user (the statement keeps its tables open between runs)
// and for many (the tables are closed after each run).
class KeptJoinTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    KeptJoinTest() { MultiUser = GetParam(); }

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, GUEST integer, ARRIVAL integer, ROOM integer, "
            "CANCELLED varchar(5), NOTE varchar(20), primary key (ID))");
        Run("create index BYARRIVAL on STAYS (ARRIVAL)");
        Run("create table GUESTS (CODE integer, NAME varchar(20), GRADE integer)");
        Run("create index BYCODE on GUESTS (CODE)");
        Run("create table ROOMS (NO integer, KIND varchar(10))");
        // A null guest, a guest with two rows, a guest without a row, a room without a row.
        Run("insert into STAYS values "
            "(1, 10, 1, 101, 'False', 'a'), "
            "(2, 11, 1, 102, 'True', null), "
            "(3, null, 1, 103, 'False', 'c'), "
            "(4, 12, 1, 101, 'False', 'd'), "
            "(5, 13, 2, 104, 'False', 'e'), "
            "(6, 10, 2, 102, 'False', null), "
            "(7, 14, 3, null, 'False', 'g'), "
            "(8, 11, 3, 101, 'False', 'h')");
        Run("insert into GUESTS values (10, 'Nora', 2), (11, 'Alex', 1), (12, 'Mira', 3), "
            "(12, 'Mira B', 1), (null, 'Nobody', 1), (14, 'Zoe', 5), (15, 'Unseen', 2)");
        Run("insert into ROOMS values (101, 'single'), (102, 'double'), (103, 'suite'), "
            "(101, 'twin'), (null, 'none')");
    }

    std::unique_ptr<TSKNQuery> Prepared(const std::string& Text) {
        return PreparedQuery("Hotel", Text);
    }

    // The statement prepared anew for one run, its result in a table of its own.
    Rows Fresh(const std::string& Text, int Value) {
        TPlainResultTables Plain;
        auto Query = Prepared(Text);
        std::string Name;
        return PortraitOfRun(*Query, Value, Name);
    }

    struct TKept {
        std::string Text;
        std::unique_ptr<TSKNQuery> Query;
    };
    // The statements of Texts, prepared.
    std::vector<TKept> KeptStatements(const std::vector<std::string>& Texts) {
        std::vector<TKept> Kept;
        for (const std::string& Text : Texts) Kept.push_back({Text, Prepared(Text)});
        return Kept;
    }

    // Every kept statement's run for each value shows what the statement prepared anew shows.
    void Compare(std::vector<TKept>& Kept, const std::string& Step) {
        for (TKept& Statement : Kept)
            for (const int Value : {1, 3, 0}) {
                std::string Name;
                EXPECT_EQ(PortraitOfRun(*Statement.Query, Value, Name),
                          Fresh(Statement.Text, Value))
                    << Step << ": " << Statement.Text << " value " << Value;
            }
    }
};

// Every run of a kept join shows what the statement prepared anew shows, and a kept statement
// whose result shows every column it stores fills one result table for its life.
TEST_P(KeptJoinTest, KeptRunsShowWhatStatementsPreparedAnewShow) {
    // Many rows, none, a few, none again, many, fewer than before.
    const std::vector<int> Values = {1, 4, 2, 0, 3, 1, 2};
    std::vector<std::string> Texts = AllJoinTexts();
    Texts.push_back(
        "select * from STAYS inner join GUESTS on STAYS.GUEST = GUESTS.CODE inner join ROOMS on "
        "STAYS.ROOM = ROOMS.NO where ARRIVAL <= :P order by STAYS.ID, NAME, KIND");
    for (const std::string& Text : Texts) {
        auto Kept = Prepared(Text);
        const bool ShowsAll = Text.rfind("select * ", 0) == 0;
        std::string First, Name;
        for (size_t i = 0; i < Values.size(); ++i) {
            EXPECT_EQ(PortraitOfRun(*Kept, Values[i], Name), Fresh(Text, Values[i]))
                << Text << " value " << Values[i];
            if (i == 0) First = Name;
            if (ShowsAll) {
                EXPECT_EQ(Name, First) << Text << ": the kept statement fills its table again";
            }
        }
    }
    // What the runs show, spelled out for two statements.
    auto Rooms = Prepared(IndexingJoinTexts[0]);
    auto Outer = Prepared(IndexedJoinTexts[3]);
    std::string Name;
    const auto RowsOf = [&](TSKNQuery& Query, int Value) {
        const Rows Shown = PortraitOfRun(Query, Value, Name);
        return Rows(Shown.begin() + 2, Shown.end());
    };
    EXPECT_EQ(RowsOf(*Rooms, 1),
              (Rows{"1,single", "1,twin", "2,double", "3,suite", "4,single", "4,twin"}));
    EXPECT_EQ(RowsOf(*Rooms, 2), (Rows{"6,double"}));
    EXPECT_EQ(RowsOf(*Rooms, 3), (Rows{"8,single", "8,twin"}));
    EXPECT_EQ(RowsOf(*Outer, 1),
              (Rows{"1,Nora,2", "2,Alex,1", "3,null,null", "4,Mira,3", "4,Mira B,1"}));
    EXPECT_EQ(RowsOf(*Outer, 0), Rows{});
}

// Rows and definitions changed between runs, here and through another connection, show in the
// next run of a kept join as in one prepared anew; no change waits on the kept statements.
TEST_P(KeptJoinTest, RunsAfterRowAndDefinitionChangesShowWhatStatementsPreparedAnewShow) {
    auto Kept = KeptStatements(AllJoinTexts());
    Compare(Kept, "first");
    Compare(Kept, "second");
    Run("insert into GUESTS values (13, 'Ines', 4), (11, 'Alex B', 2)");
    Run("update STAYS set GUEST = 12, ROOM = 102 where ID = 3");
    Run("insert into ROOMS values (104, 'loft')");
    Compare(Kept, "rows changed here");
    for (const char* Change :
         {"delete from GUESTS where CODE = 12", "update STAYS set ARRIVAL = 3 where ID = 1",
          "insert into STAYS values (9, 14, 1, 103, 'False', 'i')",
          "update GUESTS set NAME = 'Aaron', GRADE = 9 where CODE = 14"})
        ChangeElsewhere(Change);
    Compare(Kept, "rows changed by another connection");
    // The columns the joins read move: NOTE before them goes and comes back after them, and
    // GRADE goes and comes back as a column of another type.
    Run("alter table STAYS drop NOTE");
    Run("alter table STAYS add (NOTE varchar(20))");
    Compare(Kept, "the first table's columns moved");
    ChangeElsewhere("alter table GUESTS drop GRADE");
    ChangeElsewhere("alter table GUESTS add (GRADE float)");
    Run("update GUESTS set GRADE = CODE / 4.0");
    Compare(Kept, "the second table's columns moved");
    // An index for the key no index served, and the index of the other key dropped.
    ChangeElsewhere("create index BYNO on ROOMS (NO)");
    Run("drop index GUESTS.BYCODE");
    Compare(Kept, "indexes changed");
    ChangeElsewhere("create unique index BYCODE on GUESTS (CODE, NAME)");
    Compare(Kept, "an index made again");
    // A table made again with its columns in another order.
    ChangeElsewhere("drop table ROOMS");
    ChangeElsewhere("create table ROOMS (KIND varchar(10), NO integer)");
    Run("insert into ROOMS values ('attic', 101), ('cellar', 102), ('twin', 101)");
    Compare(Kept, "a table made again");
    // Empty tables, one and then both.
    Run("delete from GUESTS");
    Compare(Kept, "no guests");
    ChangeElsewhere("delete from STAYS");
    Compare(Kept, "no stays either");
    Run("insert into GUESTS values (10, 'Olga', 1)");
    Run("insert into STAYS (ID, GUEST, ARRIVAL, ROOM, CANCELLED) values (1, 10, 1, 101, 'False')");
    Compare(Kept, "one row each");
}

// Runs inside a transaction, and after it is rolled back or committed, show what statements
// prepared anew show.
TEST_P(KeptJoinTest, RunsInsideAndAfterATransactionShowWhatStatementsPreparedAnewShow) {
    // Every join, those that index a stored table for their run among them.
    auto Kept = KeptStatements(AllJoinTexts());
    Compare(Kept, "before");
    Database.StartTransaction();
    Run("insert into GUESTS values (13, 'Ines', 4)");
    Run("delete from STAYS where ID = 4");
    Compare(Kept, "in the transaction");
    Database.Rollback();
    Compare(Kept, "rolled back");
    Database.StartTransaction();
    Run("update GUESTS set CODE = 13 where NAME = 'Nora'");
    Compare(Kept, "in the second transaction");
    Database.Commit(false);
    Compare(Kept, "committed");
}

// Kept joins outlive their database closed, compacted and opened again between runs, and read
// the rows as they are then.
TEST_P(KeptJoinTest, KeptJoinsOutliveTheirDatabaseClosedAndCompacted) {
    auto Kept = KeptStatements(AllJoinTexts());
    Compare(Kept, "before");
    SQL.reset();
    Database.Close();
    Database.CompactDatabase();
    Database.Open();
    SQL = std::make_unique<TSQLRunner>("Hotel");
    Run("update GUESTS set NAME = 'Nina' where CODE = 10");
    Run("update STAYS set GUEST = 10 where ID = 3");
    Compare(Kept, "after the compaction");
}

INSTANTIATE_TEST_SUITE_P(Users, KeptJoinTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "MultiUser" : "SingleUser";
                         });

}  // namespace
