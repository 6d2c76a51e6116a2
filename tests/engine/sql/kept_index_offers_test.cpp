// A kept statement whose WHERE compares indexed columns with parameters makes its index scan
// conditions from what its comparisons were found to serve on an earlier run, testing only the
// new key values. Every run shows the rows the same statement shows with every comparison
// offered to every index anew: over parameter values of other types than the column's, nulls,
// fractions and numbers no column holds, texts longer than the column, repeated and missing
// keys, indexes made, dropped and made again between runs, a column renamed and named back,
// rows, indexes and definitions changed by another connection, a transaction rolled back, and an
// empty table.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/expression.h"
#include "engine/storage/tables/table_data.h"
#include "sql_test_support.h"

namespace {

using TOfferValue = TParamValue;

// Each statement with values that find one row, many, none, and values an index cannot serve
// (so a comparison gives no key condition on one run and one on the next).
const std::vector<TKeptStatement> OfferStatements = {
    {"select ID, NAME, ROOM from GUESTS where ID = :p1",
     {{5}, {7}, {TOfferValue()}, {2.5}, {"9"}, {4000000000.0}, {-1}, {6.0}, {5}}},
    {"select ID from GUESTS where ROOM >= :p1 and ROOM <= :p2 order by ID",
     {{2, 4},
      {3, 3},
      {4, 2},
      {TOfferValue(), 4},
      {2, TOfferValue()},
      {1.5, 3.5},
      {"2", "3"},
      {2, 4}}},
    {"select ID, NIGHTS from GUESTS where :p1 < NIGHTS and ROOM = :p2 order by ID",
     {{3, 4}, {0, 1}, {TOfferValue(), 4}, {3, 2.0}, {8, 4}, {3, 4}}},
    {"select ID from GUESTS where NAME = :p1 and ROOM = :p2 order by ID",
     {{"Guest 12", 4},
      {"guest 12", 4},
      {"", 0},
      {TOfferValue(), 4},
      {"A name longer than the column holds", 4},
      {"Guest 12", 4}}},
};

class KeptIndexOffersTest : public TKeptTwinsTest {
protected:
    KeptIndexOffersTest() : TKeptTwinsTest(TSKNExpression::KeepIndexOffers, OfferStatements, 2) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table GUESTS (ID integer, NAME varchar(12), ROOM integer, NIGHTS integer, "
            "primary key (ID))");
        Run("start transaction");
        for (int ID = 1; ID <= 300; ++ID) Run("insert into GUESTS values " + GuestRow(ID));
        Run("commit");
        Run("create index GUESTS_ROOM on GUESTS (ROOM)");
        Run("create index GUESTS_NAME on GUESTS (NAME)");
        PrepareTwins();
    }
};

TEST_P(KeptIndexOffersTest, KeptOffersShowTheRowsOfOffersMadeAnew) {
    // Offers serve a search that weighs its conditions: here every step of a view does, as the
    // later steps of a view walked in the cursor's order otherwise weigh none (see the end).
    auto EveryStepWeighed = std::make_unique<TSetOff<SKNSetWalkStepsPlannedOnce>>();
    const int64_t UsesBefore = TSKNExpression::KeptIndexOfferUses;
    EXPECT_GT(CompareAll("first"), 50u);
    // The kept statements did take their conditions from kept offers.
    EXPECT_GT(TSKNExpression::KeptIndexOfferUses - UsesBefore, 20);
    Run("insert into GUESTS values (301, 'Guest 12', 4, 4), (302, NULL, NULL, NULL)");
    Run("update GUESTS set ROOM = 3 where ID between 100 and 140");
    CompareAll("rows changed here");
    // Indexes dropped, made again under a new number, made on a column no index served.
    Run("drop index GUESTS.GUESTS_ROOM");
    CompareAll("no index on the room");
    Run("create index GUESTS_ROOM on GUESTS (ROOM)");
    CompareAll("the room's index made again");
    Run("drop index GUESTS.GUESTS_NAME");
    Run("create index GUESTS_NAME on GUESTS (NAME nocase)");
    CompareAll("the name's index without case");
    Run("create index GUESTS_NIGHTS on GUESTS (NIGHTS)");
    Run("create index GUESTS_ROOM_NIGHTS on GUESTS (ROOM, NIGHTS)");
    CompareAll("further indexes");
    Run("alter table GUESTS rename column ROOM to ROOMNO");
    Run("alter table GUESTS rename column ROOMNO to ROOM");
    CompareAll("a column renamed and named back");
    for (const char* Change :
         {"delete from GUESTS where ID < 100", "update GUESTS set NIGHTS = 4 where ID > 250",
          "drop index GUESTS.GUESTS_NIGHTS", "create index GUESTS_NIGHTS2 on GUESTS (NIGHTS desc)",
          "insert into GUESTS values (303, 'Guest 12', 4, 5)",
          "alter table GUESTS add (NOTE integer)"})
        ChangeElsewhere(Change);
    EXPECT_GT(CompareAll("rows and indexes changed by another connection"), 0u);
    EXPECT_EQ(CompareThroughRollbackAndEmptying(), 0u);
    // Filled again, with those steps walking on unweighed.
    EveryStepWeighed.reset();
    Run("start transaction");
    for (int ID = 1; ID <= 300; ++ID) Run("insert into GUESTS values " + GuestRow(ID, ", NULL"));
    Run("commit");
    EXPECT_GT(CompareAll("steps of walked views weighing nothing"), 50u);
}

INSTANTIATE_TEST_SUITE_P(Users, KeptIndexOffersTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
