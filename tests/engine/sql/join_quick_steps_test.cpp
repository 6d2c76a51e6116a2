// A join steps its stored tables without the scroll notifications no one receives. Every join
// shows the same rows that way as with its tables stepped as any other child: inner, outer and
// three-table joins, joins streamed into an aggregate, over null keys, repeated keys, rows
// without a partner and empty tables, in a statement kept across rows changed here and by
// another connection, and inside a transaction.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/join_operator.h"
#include "sql_test_support.h"

namespace {

const std::vector<std::string> QuickStepJoinTexts = {
    // The inner side sought by its index, a select list of both sides.
    "select STAYS.ID, NAME, GRADE from STAYS inner join GUESTS on GUESTS.CODE = STAYS.GUEST "
    "order by STAYS.ID, NAME",
    // Streamed into an aggregate, as the suite's keyed join.
    "select count(*), sum(GUESTS.GRADE), min(NAME), max(STAYS.ID) from STAYS join GUESTS on "
    "GUESTS.CODE = STAYS.GUEST",
    "select count(*), sum(ROOM) from GUESTS join STAYS on STAYS.GUEST = GUESTS.CODE",
    // Outer joins: rows without a partner, null keys.
    "select STAYS.ID, NAME from STAYS left join GUESTS on GUESTS.CODE = STAYS.GUEST order by "
    "STAYS.ID, NAME",
    "select STAYS.ID, NAME from STAYS right join GUESTS on STAYS.GUEST = GUESTS.CODE order by "
    "NAME, STAYS.ID",
    "select STAYS.ID, NAME from STAYS full outer join GUESTS on STAYS.GUEST = GUESTS.CODE order "
    "by STAYS.ID, NAME",
    // A further condition, and a key no index serves.
    "select STAYS.ID, NAME from STAYS join GUESTS on GUESTS.CODE = STAYS.GUEST and GRADE > 1 "
    "order by STAYS.ID, NAME",
    "select STAYS.ID, KIND from STAYS join ROOMS on ROOMS.NO = STAYS.ROOM order by STAYS.ID, KIND",
    // Three tables, and one table twice.
    "select count(*), sum(GRADE), max(KIND) from STAYS join GUESTS on GUESTS.CODE = STAYS.GUEST "
    "join ROOMS on ROOMS.NO = STAYS.ROOM",
    "select A.ID, B.ID from STAYS A join STAYS B on B.GUEST = A.GUEST order by A.ID, B.ID",
    // An empty table on either side.
    "select count(*), sum(ROOM) from STAYS join NOONE on NOONE.CODE = STAYS.GUEST",
    "select NOONE.CODE, STAYS.ID from NOONE right join STAYS on STAYS.GUEST = NOONE.CODE order by "
    "STAYS.ID",
    "select count(*) from NOONE join GUESTS on GUESTS.CODE = NOONE.CODE",
};

class JoinQuickStepsTest : public TShortcutCompareTest {
protected:
    JoinQuickStepsTest() : TShortcutCompareTest(SKNJoinQuickSteps, QuickStepJoinTexts) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, GUEST integer, ROOM integer, primary key (ID))");
        Run("create table GUESTS (CODE integer, NAME varchar(20), GRADE integer)");
        Run("create index BYCODE on GUESTS (CODE)");
        Run("create table ROOMS (NO integer, KIND varchar(10))");
        Run("create table NOONE (CODE integer, primary key (CODE))");
        // A null guest, guests with two stays, a stay whose guest is unknown; a guest code
        // twice, a null code, a guest without a stay.
        Run("insert into STAYS values (1, 10, 101), (2, 11, 102), (3, null, 103), (4, 12, 101), "
            "(5, 13, 104), (6, 10, 102), (7, 14, null), (8, 11, 101), (9, 99, 105)");
        Run("insert into GUESTS values (10, 'Nora', 2), (11, 'Alex', 1), (12, 'Mira', 3), "
            "(12, 'Mira B', null), (null, 'Nobody', 1), (14, 'Zoe', 5), (15, 'Unseen', 2)");
        Run("insert into ROOMS values (101, 'single'), (102, 'double'), (101, 'twin'), "
            "(null, 'none')");
    }
};

TEST_P(JoinQuickStepsTest, JoinsShowTheRowsOfTablesSteppedWithTheirNotifications) {
    CompareAll("first");
    // What the quick steps show, spelled out for three statements.
    EXPECT_EQ(Quick(QuickStepJoinTexts[0]),
              (Rows{"1,Nora,2", "2,Alex,1", "4,Mira,3", "4,Mira B,null", "6,Nora,2", "7,Zoe,5",
                    "8,Alex,1"}));
    EXPECT_EQ(Quick(QuickStepJoinTexts[1]), (Rows{"7,14,Alex,8"}));
    EXPECT_EQ(Quick(QuickStepJoinTexts[3]),
              (Rows{"1,Nora", "2,Alex", "3,null", "4,Mira", "4,Mira B", "5,null", "6,Nora", "7,Zoe",
                    "8,Alex", "9,null"}));
    // Empty tables, one and then both.
    Run("delete from GUESTS");
    CompareAll("no guests");
    Run("delete from STAYS");
    CompareAll("no stays either");
}

// A statement kept across runs reads rows changed here and by another connection between them,
// and rows changed inside a transaction, as a statement prepared anew and stepped plainly does.
TEST_P(JoinQuickStepsTest, KeptJoinsReadChangedRowsAsPlainStepsDo) {
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    auto Compare = [&](const std::string& Step) { CompareKept(Kept, Step); };
    Compare("first");
    Run("insert into GUESTS values (13, 'Ines', 4), (99, 'Late', 7)");
    Run("update STAYS set GUEST = 12 where ID = 3");
    Compare("rows changed here");
    for (const char* Change :
         {"delete from GUESTS where CODE = 12", "insert into STAYS values (10, 14, 101)",
          "update GUESTS set GRADE = 9 where CODE = 14", "insert into NOONE values (10)"})
        ChangeElsewhere(Change);
    Compare("rows changed by another connection");
    Database.StartTransaction();
    Run("insert into GUESTS values (10, 'Nora B', 6)");
    Run("delete from STAYS where ID = 1");
    Compare("in the transaction");
    Database.Rollback();
    Compare("rolled back");
}

INSTANTIATE_TEST_SUITE_P(Users, JoinQuickStepsTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
