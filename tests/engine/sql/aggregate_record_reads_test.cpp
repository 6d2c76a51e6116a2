// An aggregate over a column reads the column straight from the record of the stored table that
// holds it, past the links of the joins and the grouping between. Every such aggregate shows
// what it shows with the column read through the links: COUNT, SUM, AVG, MIN and MAX (and with
// DISTINCT) over columns of every type they take, over null values, repeated keys, rows
// without a partner on either side of left, right and full outer joins (also where a join
// below makes the key of the one above null), empty tables, two and three tables, groups and
// HAVING, in statements kept across rows changed here and by another connection, and inside
// and after a transaction.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/groupby_operator.h"
#include "sql_test_support.h"

namespace {

TParamCase From(int Id) { return TParamCase{Id}; }

// Every statement with the first STAYS row it reads as its parameter: all rows, some, none, and
// a null (no row either).
const std::vector<TParamCase> RecordReadCases = {From(0), From(4), From(100),
                                                 TParamCase{std::monostate{}}};

const std::vector<TKeptStatement> RecordReadStatements = {
    // Sums of every number type of the inner side, sought for each outer row.
    {"select count(*), sum(GRADE), sum(WORTH), sum(SCORE), sum(BAL), sum(AGE), sum(POINTS), "
     "sum(MILES), sum(EXT), sum(NIGHTS), sum(PAID), count(WORTH), count(NIGHTS), count(AGE) "
     "from STAYS join GUESTS on GUESTS.CODE = "
     "STAYS.GUEST where STAYS.ID >= :p1",
     RecordReadCases},
    // MIN, MAX and COUNT of texts, dates, times, truth values.
    {"select count(NAME), min(NAME), max(NAME), min(WIDE), max(LETTER), min(SINCE), max(SPAN), "
     "min(VIP), max(VIP), max(ARRIVAL), min(TAG) from STAYS join GUESTS on GUESTS.CODE = "
     "STAYS.GUEST where STAYS.ID >= :p1",
     RecordReadCases},
    {"select avg(GRADE), avg(WORTH), avg(SCORE), avg(BAL), avg(NIGHTS), avg(PAID), avg(EXT), "
     "avg(MILES) from STAYS join GUESTS on GUESTS.CODE = STAYS.GUEST where STAYS.ID >= :p1",
     RecordReadCases},
    {"select count(distinct GRADE), sum(distinct WORTH), avg(distinct POINTS), count(distinct "
     "NAME), min(distinct NAME), max(distinct SCORE) from STAYS join GUESTS on GUESTS.CODE = "
     "STAYS.GUEST where STAYS.ID >= :p1",
     RecordReadCases},
    // The inner side null for outer rows without a partner.
    {"select count(*), count(NAME), sum(GRADE), min(NAME), max(WORTH), avg(SCORE), sum(NIGHTS) "
     "from STAYS left join GUESTS on GUESTS.CODE = STAYS.GUEST where STAYS.ID >= :p1",
     RecordReadCases},
    {"select count(*), sum(STAYS.NIGHTS), max(STAYS.TAG), count(STAYS.ID), sum(GRADE) from STAYS "
     "right join GUESTS on GUESTS.CODE = STAYS.GUEST where CODE is null or CODE >= :p1",
     RecordReadCases},
    {"select count(*), sum(STAYS.ID), sum(GRADE), max(NAME), min(TAG) from STAYS full outer join "
     "GUESTS on STAYS.GUEST = GUESTS.CODE where STAYS.ID is null or STAYS.ID >= :p1",
     RecordReadCases},
    // Three tables, inner and outer.
    {"select count(*), sum(STOREY), max(KIND), sum(GRADE), sum(NIGHTS), sum(RATE) from STAYS join "
     "GUESTS on GUESTS.CODE = STAYS.GUEST join ROOMS on ROOMS.NUM = STAYS.ROOM where STAYS.ID >= "
     ":p1",
     RecordReadCases},
    {"select count(*), count(KIND), sum(STOREY), sum(RATE), min(NAME), sum(GRADE) from STAYS left "
     "join GUESTS on GUESTS.CODE = STAYS.GUEST left join ROOMS on ROOMS.NUM = STAYS.ROOM where "
     "STAYS.ID >= :p1",
     RecordReadCases},
    // The key of the join above read from the side the left join below makes null.
    {"select count(*), sum(H.GRADE), max(G.NAME), count(H.NAME) from STAYS left join GUESTS G on "
     "G.CODE = STAYS.GUEST left join GUESTS H on H.CODE = G.CODE where STAYS.ID >= :p1",
     RecordReadCases},
    {"select count(*), sum(STOREY), max(G.NAME) from STAYS left join GUESTS G on G.CODE = "
     "STAYS.GUEST join ROOMS on ROOMS.NUM = G.GRADE where STAYS.ID >= :p1",
     RecordReadCases},
    // An empty inner table.
    {"select count(*), sum(NOONE.X), max(NOONE.X), sum(NIGHTS) from STAYS left join NOONE on "
     "NOONE.CODE = STAYS.GUEST where STAYS.ID >= :p1",
     RecordReadCases},
    {"select count(*), sum(NOONE.X), min(NOONE.X) from STAYS join NOONE on NOONE.CODE = "
     "STAYS.GUEST where STAYS.ID >= :p1",
     RecordReadCases},
    // Groups of a join and of one table, and HAVING.
    {"select GUESTS.CODE, count(*), sum(NIGHTS), max(TAG), sum(GRADE) from STAYS join GUESTS on "
     "GUESTS.CODE = STAYS.GUEST where STAYS.ID >= :p1 group by GUESTS.CODE",
     RecordReadCases},
    {"select GUEST, sum(PAID), min(ARRIVAL), count(TAG) from STAYS where ID >= :p1 group by GUEST",
     RecordReadCases},
    {"select GUEST, sum(NIGHTS) from STAYS where ID >= :p1 group by GUEST having sum(PAID) > 10",
     RecordReadCases},
    {"select sum(NIGHTS), max(TAG), avg(PAID), count(ARRIVAL) from STAYS where ID >= :p1",
     RecordReadCases},
    // Aggregates over computed values, and one column twice.
    {"select sum(NIGHTS + 1), max(GRADE * 2), sum(GRADE), sum(GRADE), min(GRADE) from STAYS join "
     "GUESTS on GUESTS.CODE = STAYS.GUEST where STAYS.ID >= :p1",
     RecordReadCases},
};

class AggregateRecordReadsTest : public TKeptTwinsTest {
protected:
    AggregateRecordReadsTest()
        : TKeptTwinsTest(SKNAggregatesReadRecords, RecordReadStatements, 2) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, GUEST integer, ROOM integer, NIGHTS smallint, PAID "
            "float, ARRIVAL date, TAG varchar(12), primary key (ID))");
        Run("create table GUESTS (CODE integer, NAME varchar(20), GRADE shortint, WORTH largeint, "
            "SCORE single, SINCE datetime, VIP boolean, BAL currency, AGE byte, POINTS word, "
            "MILES cardinal, WIDE widestring(10), LETTER char(2), SPAN time, EXT extended)");
        Run("create index BYCODE on GUESTS (CODE)");
        Run("create table ROOMS (NUM integer, KIND varchar(10), STOREY smallint, RATE float, "
            "primary key (NUM))");
        Run("create table NOONE (CODE integer, X integer, primary key (CODE))");
        // A null guest, guests with two stays, a guest without a row; a stay without a room.
        Run("insert into STAYS values (1, 10, 101, 2, 10.5, '2024-01-02', 'nora'), "
            "(2, 11, 102, null, 7.25, null, 'Alex'), (3, null, 103, 1, null, '2024-01-05', null), "
            "(4, 12, 101, 3, 12, '2024-02-01', 'mira'), (5, 13, 104, 4, 13.5, '2024-02-03', "
            "'Zoe'), (6, 10, 102, 1, 10, '2024-03-01', 'NORA'), (7, 14, null, 2, 14, "
            "'2024-03-02', 'zoe'), (8, 11, 101, 5, 11, '2024-03-04', 'alex'), (9, 99, 105, 1, "
            "99, '2024-04-01', 'nobody')");
        // A guest code twice, a null code, a guest without a stay, null values of each column.
        Run("insert into GUESTS values (10, 'Nora', 2, 5000000000, 1.5, '2020-01-01 10:00:00', "
            "true, 12.34, 30, 600, 4000000000, 'Nöra', 'N', '10:15:00', 1.25), "
            "(11, 'Alex', 1, -7, -2.5, '2021-05-05 08:30:00', false, -1.5, 41, 2, 7, 'Alex', "
            "'A', '23:59:59', -3.5), "
            "(12, 'Mira', 101, null, null, null, null, null, null, null, null, null, null, null, "
            "null), "
            "(12, 'Mira B', 3, 3, 3, '2019-12-31 23:59:59', true, 3, 3, 3, 3, 'Mira', 'M', "
            "'00:00:01', 3), "
            "(null, 'Nobody', 1, 1, 1, '2022-02-02 02:02:02', false, 1, 1, 1, 1, 'No', 'X', "
            "'01:01:01', 1), "
            "(14, null, 102, 9, 9.75, '2023-03-03 03:03:03', null, 9, 9, 9, 9, null, null, "
            "'09:09:09', 9), "
            "(15, 'Unseen', 2, 2, 2, '2018-08-08 08:08:08', true, 2, 2, 2, 2, 'Un', 'U', "
            "'02:02:02', 2)");
        Run("insert into ROOMS values (101, 'single', 1, 80.5), (102, 'double', 2, 120), "
            "(103, null, null, null), (104, 'twin', 1, 95.25)");
        // Enough guests that every stay seeks its partners.
        for (int i = 0; i < 4; ++i) {
            std::string Values;
            for (int n = 0; n < 50; ++n)
                Values += (n ? ", (" : "(") + std::to_string(1000 + i * 50 + n) + ", 'filler')";
            Run("insert into GUESTS (CODE, NAME) values " + Values);
        }
        PrepareTwins();
    }
};

TEST_P(AggregateRecordReadsTest, AggregatesShowWhatColumnsReadThroughLinksShow) {
    EXPECT_GT(CompareAll("first"), 0U);
    // What the aggregates read from records show, spelled out: stays 3, 5 and 9 have no guest,
    // guest 14 no name, stay 7 no room.
    EXPECT_EQ(SQL->Select("select count(*), count(NAME), sum(GRADE), max(NAME) from STAYS left "
                          "join GUESTS on GUESTS.CODE = STAYS.GUEST",
                          "null"),
              Rows{"10,6,212,Nora"});
    EXPECT_EQ(SQL->Select("select count(*), sum(STOREY), count(KIND), sum(H.GRADE) from STAYS "
                          "left join GUESTS G on G.CODE = STAYS.GUEST left join GUESTS H on "
                          "H.CODE = G.CODE left join ROOMS on ROOMS.NUM = STAYS.ROOM",
                          "null"),
              Rows{"12,11,9,316"});
    EXPECT_EQ(SQL->Select("select count(*), sum(X) from STAYS left join NOONE on NOONE.CODE = "
                          "STAYS.GUEST",
                          "null"),
              Rows{"9,null"});
    // Empty tables, one after another.
    Run("delete from ROOMS");
    EXPECT_GT(CompareAll("no rooms"), 0U);
    Run("delete from GUESTS");
    EXPECT_GT(CompareAll("no guests"), 0U);
    Run("delete from STAYS");
    EXPECT_GT(CompareAll("no stays"), 0U);
}

// Kept statements read rows changed here and by another connection between their runs, and
// inside and after a transaction, as their twins reading through the links do.
TEST_P(AggregateRecordReadsTest, KeptAggregatesReadChangedRowsAsTheLinksDo) {
    CompareAll("first");
    Run("insert into GUESTS (CODE, NAME, GRADE, WORTH, SCORE) values (13, 'Ines', 4, 40, 4.5), "
        "(99, 'Late', 7, 70, 7.5)");
    Run("update GUESTS set NAME = 'Nora C', GRADE = null where CODE = 10");
    Run("update STAYS set NIGHTS = 7, GUEST = 15 where ID = 3");
    CompareAll("rows changed here");
    for (const char* Change :
         {"delete from GUESTS where CODE = 12", "update GUESTS set WORTH = 1 where CODE = 14",
          "update GUESTS set CODE = 11 where CODE = 15", "delete from ROOMS where NUM = 102",
          "insert into ROOMS values (105, 'suite', 5, 300)", "insert into NOONE values (10, 6)",
          "update STAYS set PAID = null, TAG = 'Zed' where ID = 5"})
        ChangeElsewhere(Change);
    CompareAll("rows changed by another connection");
    ChangeElsewhere("alter table GUESTS drop GRADE");
    ChangeElsewhere("alter table GUESTS add (GRADE float)");
    Run("update GUESTS set GRADE = CODE / 4.0");
    CompareAll("a column of another type");
    Database.StartTransaction();
    Run("insert into GUESTS (CODE, NAME, GRADE) values (10, 'Nora B', 6)");
    Run("delete from GUESTS where CODE = 11");
    Run("update STAYS set NIGHTS = 9 where ID = 1");
    CompareAll("in the transaction");
    Database.Rollback();
    CompareAll("rolled back");
    Database.StartTransaction();
    Run("update GUESTS set CODE = 13 where NAME = 'Alex'");
    CompareAll("in the second transaction");
    Database.Commit(false);
    CompareAll("committed");
}

// A sum of texts, and whole sums that overflow 64 bits (at once, and after the first row
// began the sum), end as they end with the column read through the links.
TEST_P(AggregateRecordReadsTest, SumsThatCannotBeAddedEndAsThroughTheLinks) {
    Run("create table BIG (ID integer, V largeint, W integer)");
    Run("create index BYBIGID on BIG (ID)");
    Run("insert into BIG values (10, 9223372036854775000, 1), (11, 1000, 2), (12, -5, 3), "
        "(10, 7, null)");
    const std::vector<std::string> Texts = {
        "select count(*), sum(NAME) from STAYS join GUESTS on GUESTS.CODE = STAYS.GUEST",
        "select count(*), sum(V), sum(W) from STAYS join BIG on BIG.ID = STAYS.GUEST",
        "select sum(V), count(V), sum(W) from BIG where ID >= 11",
        "select sum(V), sum(W), count(W) from BIG",
    };
    const auto Outcome = [&](const std::string& Text) {
        std::string Message;
        const int32_t Code = RunCode(Text, &Message);
        return Code != 0 ? Rows{"error " + std::to_string(Code)}
                         : ShownRows(*SQL->Result(), "null");
    };
    for (const std::string& Text : Texts) {
        const Rows Quick = Outcome(Text);
        const TSwitchedOff Off(SKNAggregatesReadRecords);
        EXPECT_EQ(Quick, Outcome(Text)) << Text;
    }
    EXPECT_NE(Outcome(Texts[0]).front().rfind("error ", 0), std::string::npos);
    EXPECT_EQ(Outcome(Texts[2]), Rows{"995,2,5"});
}

INSTANTIATE_TEST_SUITE_P(Users, AggregateRecordReadsTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
