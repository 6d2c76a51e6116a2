// A join that seeks its inner stored table for every outer row reads the record found once,
// straight into the table's active record, and writes the outer key as it is where it has its
// column's type; every join reads its key columns straight from the records of the stored
// tables that hold them. Every such join shows the same rows as with its seeks made, and its
// keys read, the general way:
// inner and left joins of two and three tables, over null keys, repeated keys, keys without a
// partner, an empty inner table, text keys (letter case, accents, a text longer than the inner
// column), keys of other types than their partner's, a filtered inner side, in a statement kept
// across rows changed and deleted here and by another connection, and inside a transaction.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/join_operator.h"
#include "engine/storage/tables/field_manager.h"
#include "sql_test_support.h"

namespace {

// STAYS has no index on its key columns, so every join below reads it as the outer side and
// seeks the indexed inner tables for each of its rows.
const std::vector<std::string> QuickSeekJoinTexts = {
    // Integer keys: a unique inner index, then one with repeated keys and a null key.
    "select STAYS.ID, ROOMS.KIND from STAYS join ROOMS on ROOMS.NUM = STAYS.ROOM order by "
    "STAYS.ID, KIND",
    "select STAYS.ID, NAME, GRADE from STAYS inner join GUESTS on GUESTS.CODE = STAYS.GUEST "
    "order by STAYS.ID, NAME",
    "select STAYS.ID, NAME from STAYS left join GUESTS on GUESTS.CODE = STAYS.GUEST order by "
    "STAYS.ID, NAME",
    // Streamed into an aggregate, as the suite's keyed joins.
    "select count(*), sum(GUESTS.GRADE), min(NAME), max(STAYS.ID) from STAYS join GUESTS on "
    "GUESTS.CODE = STAYS.GUEST",
    "select count(*), sum(GRADE), max(KIND) from STAYS join GUESTS on GUESTS.CODE = STAYS.GUEST "
    "join ROOMS on ROOMS.NUM = STAYS.ROOM",
    "select STAYS.ID, NAME, KIND from STAYS left join GUESTS on GUESTS.CODE = STAYS.GUEST left "
    "join ROOMS on ROOMS.NUM = STAYS.ROOM order by STAYS.ID, NAME, KIND",
    // Text keys: letter case and accents, a text longer than the inner column, a null.
    "select STAYS.ID, NICKS.NAME from STAYS join NICKS on NICKS.NICK = STAYS.TAG order by "
    "STAYS.ID, NICKS.NAME",
    "select STAYS.ID, NICKS.NAME from STAYS left join NICKS on NICKS.NICK = STAYS.TAG order by "
    "STAYS.ID, NICKS.NAME",
    // Keys of another type than their partner's: a wider integer and a floating number.
    "select STAYS.ID, WIDE.NOTE from STAYS join WIDE on WIDE.CODE = STAYS.GUEST order by "
    "STAYS.ID, WIDE.NOTE",
    "select STAYS.ID, NAME from STAYS join GUESTS on GUESTS.CODE = STAYS.SHARE order by "
    "STAYS.ID, NAME",
    // A further condition on the inner side, and one in the join's own condition.
    "select STAYS.ID, NAME from STAYS join GUESTS on GUESTS.CODE = STAYS.GUEST where GRADE > 1 "
    "order by STAYS.ID, NAME",
    "select STAYS.ID, NAME from STAYS join GUESTS on GUESTS.CODE = STAYS.GUEST and GRADE < 5 "
    "order by STAYS.ID, NAME",
    // An empty inner table.
    "select count(*), sum(ROOM) from STAYS join NOONE on NOONE.CODE = STAYS.GUEST",
    "select STAYS.ID, NOONE.CODE from STAYS left join NOONE on NOONE.CODE = STAYS.GUEST order "
    "by STAYS.ID",
    // The outer key read from the inner table of a join below, and from the side a left join
    // below makes null.
    "select STAYS.ID, G.NAME, NOTE from STAYS join GUESTS G on G.CODE = STAYS.GUEST join WIDE on "
    "WIDE.CODE = G.CODE order by STAYS.ID, G.NAME, NOTE",
    "select STAYS.ID, H.NAME from STAYS left join GUESTS G on G.CODE = STAYS.GUEST join GUESTS "
    "H on H.CODE = G.CODE order by STAYS.ID, H.NAME",
    // A right join, a merge of two sides no index orders, and an empty outer table.
    "select STAYS.ID, NAME from GUESTS right join STAYS on GUESTS.CODE = STAYS.GUEST order by "
    "STAYS.ID, NAME",
    "select A.ID, B.ID from STAYS A join STAYS B on B.GUEST = A.GUEST order by A.ID, B.ID",
    "select A.CODE, B.CODE from ZERO A join ZERO B on B.CODE = A.CODE order by A.CODE, B.CODE",
    "select A.ID, B.ID from STAYS A left join STAYS B on B.TAG = A.TAG order by A.ID, B.ID",
    "select NOONE.CODE, NAME from NOONE left join GUESTS on GUESTS.CODE = NOONE.CODE order by "
    "NOONE.CODE, NAME",
    // Outer rows that repeat their key one after another (and go back to an earlier one)
    // against a unique inner index: alone, with a condition that steps the inner side past the
    // row found, and as the middle of three tables streamed into an aggregate.
    "select VISITS.ID, KIND from VISITS join ROOMS on ROOMS.NUM = VISITS.ROOM order by "
    "VISITS.ID",
    "select VISITS.ID, KIND from VISITS left join ROOMS on ROOMS.NUM = VISITS.ROOM and KIND <> "
    "'single' order by VISITS.ID",
    "select count(*), sum(VISITS.ID), max(KIND), min(NAME) from VISITS join ROOMS on ROOMS.NUM "
    "= VISITS.ROOM join GUESTS on GUESTS.CODE = VISITS.GUEST",
    // Merges whose runs of equal keys repeat on both sides, the outer side right, and on two
    // key columns.
    "select A.ID, B.ID from VISITS A right join VISITS B on B.ROOM = A.ROOM order by A.ID, B.ID",
    "select A.ID, B.ID from VISITS A join VISITS B on B.ROOM = A.ROOM and B.GUEST = A.GUEST "
    "order by A.ID, B.ID",
};

// The tables and rows above, the joins compared with the shortcut Switch on and off.
template <std::atomic<bool>& Switch>
class TJoinShortcutTest : public TShortcutCompareTest {
protected:
    TJoinShortcutTest() : TShortcutCompareTest(Switch, QuickSeekJoinTexts) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, GUEST integer, ROOM integer, TAG varchar(12), "
            "SHARE float)");
        Run("create table GUESTS (CODE integer, NAME varchar(20), GRADE integer)");
        Run("create index BYCODE on GUESTS (CODE)");
        Run("create table ROOMS (NUM integer, KIND varchar(10), primary key (NUM))");
        Run("create table NICKS (NICK varchar(6), NAME varchar(10))");
        Run("create index BYNICK on NICKS (NICK)");
        Run("create table WIDE (CODE largeint, NOTE varchar(10))");
        Run("create index BYWIDE on WIDE (CODE)");
        Run("create table NOONE (CODE integer, primary key (CODE))");
        Run("create table VISITS (ID integer, ROOM integer, GUEST integer)");
        Run("insert into VISITS values (1, 101, 10), (2, 101, 10), (3, 101, 11), (4, null, 10), "
            "(5, null, null), (6, 103, 12), (7, 103, 12), (8, 102, 14), (9, 101, 10), "
            "(10, 104, 13), (11, 104, 13), (12, 105, 11), (13, 105, 99)");
        // Zero keys beside null ones.
        Run("create table ZERO (CODE integer)");
        Run("insert into ZERO values (0), (null), (0), (3), (null), (5), (6), (7), (8), (null)");
        // A null guest, guests with two stays, a stay whose guest is unknown; a guest code
        // twice, a null code, a guest without a stay. Tags of other letter case, an accent,
        // one longer than any nick.
        Run("insert into STAYS values (1, 10, 101, 'nora', 10), (2, 11, 102, 'Alex', 11.5), "
            "(3, null, 103, null, null), (4, 12, 101, 'mira', 12), (5, 13, 104, 'Zoë', 13), "
            "(6, 10, 102, 'NORA', 10), (7, 14, null, 'zoë', 14), (8, 11, 101, 'alex', 11), "
            "(9, 99, 105, 'nobody-at-all', 99)");
        Run("insert into GUESTS values (10, 'Nora', 2), (11, 'Alex', 1), (12, 'Mira', 3), "
            "(12, 'Mira B', null), (null, 'Nobody', 1), (14, 'Zoe', 5), (15, 'Unseen', 2)");
        Run("insert into ROOMS values (101, 'single'), (102, 'double'), (104, 'twin')");
        Run("insert into NICKS values ('nora', 'n1'), ('Nora', 'n2'), ('Alex', 'a1'), "
            "('alex', 'a2'), ('alex', 'a3'), ('zoë', 'z1'), ('Zoe', 'z2'), (null, 'none')");
        Run("insert into WIDE values (10, 'ten'), (11, 'eleven'), (11, 'eleven b'), "
            "(5000000000, 'far'), (null, 'none')");
        // Enough inner rows that every outer row seeks its partners.
        for (int i = 0; i < 4; ++i) {
            std::string Values;
            for (int n = 0; n < 50; ++n)
                Values += (n ? ", (" : "(") + std::to_string(1000 + i * 50 + n) + ", 'filler', 0)";
            Run("insert into GUESTS values " + Values);
        }
    }

    void JoinsShowTheRowsOfTheGeneralWay() {
        CompareAll("first");
        // What the quick seeks show, spelled out for a few statements.
        EXPECT_EQ(Quick(QuickSeekJoinTexts[1]),
                  (Rows{"1,Nora,2", "2,Alex,1", "4,Mira,3", "4,Mira B,null", "6,Nora,2", "7,Zoe,5",
                        "8,Alex,1"}));
        EXPECT_EQ(Quick(QuickSeekJoinTexts[2]),
                  (Rows{"1,Nora", "2,Alex", "3,null", "4,Mira", "4,Mira B", "5,null", "6,Nora",
                        "7,Zoe", "8,Alex", "9,null"}));
        EXPECT_EQ(Quick(QuickSeekJoinTexts[4]), (Rows{"6,9,single"}));
        EXPECT_EQ(Quick(QuickSeekJoinTexts[7]), (Rows{"1,n1", "2,a1", "3,null", "4,null", "5,null",
                                                      "6,null", "7,z1", "8,a2", "8,a3", "9,null"}));
        EXPECT_EQ(Quick(QuickSeekJoinTexts[8]),
                  (Rows{"1,ten", "2,eleven", "2,eleven b", "6,ten", "8,eleven", "8,eleven b"}));
        EXPECT_EQ(Quick(QuickSeekJoinTexts[9]),
                  (Rows{"1,Nora", "4,Mira", "4,Mira B", "6,Nora", "7,Zoe", "8,Alex"}));
        EXPECT_EQ(Quick(QuickSeekJoinTexts[21]),
                  (Rows{"1,single", "2,single", "3,single", "8,double", "9,single", "10,twin",
                        "11,twin"}));
        EXPECT_EQ(Quick(QuickSeekJoinTexts[22]),
                  (Rows{"1,null", "2,null", "3,null", "4,null", "5,null", "6,null", "7,null",
                        "8,double", "9,null", "10,twin", "11,twin", "12,null", "13,null"}));
        // Empty inner tables, one after another.
        Run("delete from ROOMS");
        CompareAll("no rooms");
        Run("delete from GUESTS");
        Run("delete from NICKS");
        CompareAll("no guests, no nicks");
    }

    // A statement kept across runs reads inner rows changed and deleted here and by another
    // connection between them, and rows changed inside a transaction, as a statement prepared
    // anew the general way does.
    void KeptJoinsReadChangedRowsAsTheGeneralWayDoes() {
        std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
        auto Compare = [&](const std::string& Step) { CompareKept(Kept, Step); };
        Compare("first");
        Run("insert into GUESTS values (13, 'Ines', 4), (99, 'Late', 7)");
        Run("update GUESTS set NAME = 'Nora C' where CODE = 10");
        Compare("rows changed here");
        for (const char* Change :
             {"delete from GUESTS where CODE = 12",
              "update GUESTS set NAME = 'Zoe B' where CODE = 14",
              "update GUESTS set CODE = 11 where CODE = 15", "delete from ROOMS where NUM = 102",
              "insert into ROOMS values (105, 'suite')", "delete from NICKS where NICK = 'alex'",
              "insert into NOONE values (10)"})
            ChangeElsewhere(Change);
        Compare("rows changed by another connection");
        // What a kept statement shows after the changes elsewhere, spelled out.
        Kept[1]->Open();
        EXPECT_EQ(ShownRows(*Kept[1], "null"),
                  (Rows{"1,Nora C,2", "2,Alex,1", "2,Unseen,2", "5,Ines,4", "6,Nora C,2",
                        "7,Zoe B,5", "8,Alex,1", "8,Unseen,2", "9,Late,7"}));
        Kept[1]->Close();
        Database.StartTransaction();
        Run("insert into GUESTS values (10, 'Nora B', 6)");
        Run("delete from GUESTS where CODE = 11");
        Compare("in the transaction");
        Database.Rollback();
        Compare("rolled back");
    }
};

using JoinQuickSeeksTest = TJoinShortcutTest<SKNJoinQuickSeeks>;
using JoinKeysFromRecordsTest = TJoinShortcutTest<SKNJoinKeysFromRecords>;
using JoinGoesOnTest = TJoinShortcutTest<SKNJoinGoesOn>;
using JoinRecordsCopiedWholeTest = TJoinShortcutTest<SKNRecordsAlikeCopiedWhole>;
using JoinInnerCacheKeysTest = TJoinShortcutTest<SKNJoinInnerCache>;

TEST_P(JoinQuickSeeksTest, JoinsShowTheRowsOfGeneralSeeks) { JoinsShowTheRowsOfTheGeneralWay(); }

TEST_P(JoinQuickSeeksTest, KeptJoinsSeekChangedRowsAsGeneralSeeksDo) {
    KeptJoinsReadChangedRowsAsTheGeneralWayDoes();
}

TEST_P(JoinKeysFromRecordsTest, JoinsShowTheRowsOfKeysReadThroughLinks) {
    JoinsShowTheRowsOfTheGeneralWay();
}

TEST_P(JoinKeysFromRecordsTest, KeptJoinsReadChangedKeysAsLinksDo) {
    KeptJoinsReadChangedRowsAsTheGeneralWayDoes();
}

TEST_P(JoinGoesOnTest, JoinsShowTheRowsOfReadingEveryRunFromItsStart) {
    JoinsShowTheRowsOfTheGeneralWay();
}

TEST_P(JoinGoesOnTest, KeptJoinsGoOnOverChangedRowsAsReadingFromTheStartDoes) {
    KeptJoinsReadChangedRowsAsTheGeneralWayDoes();
}

TEST_P(JoinRecordsCopiedWholeTest, JoinsShowTheRowsOfRecordsReadFieldByField) {
    JoinsShowTheRowsOfTheGeneralWay();
}

TEST_P(JoinRecordsCopiedWholeTest, KeptJoinsReadChangedRecordsAsFieldByFieldDoes) {
    KeptJoinsReadChangedRowsAsTheGeneralWayDoes();
}

TEST_P(JoinInnerCacheKeysTest, JoinsShowTheRowsOfEveryKeySought) {
    JoinsShowTheRowsOfTheGeneralWay();
}

TEST_P(JoinInnerCacheKeysTest, KeptJoinsShowChangedRowsAsEveryKeySoughtDoes) {
    KeptJoinsReadChangedRowsAsTheGeneralWayDoes();
}

INSTANTIATE_TEST_SUITE_P(Users, JoinInnerCacheKeysTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);
INSTANTIATE_TEST_SUITE_P(Users, JoinRecordsCopiedWholeTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);
INSTANTIATE_TEST_SUITE_P(Users, JoinGoesOnTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);
INSTANTIATE_TEST_SUITE_P(Users, JoinQuickSeeksTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);
INSTANTIATE_TEST_SUITE_P(Users, JoinKeysFromRecordsTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
