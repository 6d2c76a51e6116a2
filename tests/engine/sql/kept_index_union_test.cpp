// A kept statement whose WHERE holds ORs that indexes serve scans the union of the disjuncts'
// ranges as it was weighed on an earlier run, the ranges made of the new values. Every run
// shows the rows the same kept statement shows with each union weighed anew: over parameter
// values of other types than the column's, nulls, values that merge a disjunct's bounds into
// one key or contradict them, repeated and missing keys, an index made or dropped between runs,
// rows changed here and by another connection, and an empty table.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/storage/core/cursor.h"
#include "sql_test_support.h"

namespace {

using TUnionValue = TParamValue;

const std::string NullText;

// Each statement with values where its ORs' sides find many rows, none, the same rows twice,
// and values whose type or value the columns' indexes cannot serve (so a disjunct has no key
// condition, or its conditions another shape, than on the run before).
const std::vector<TKeptStatement> UnionStatements = {
    {"select ID, ROOM from STAYS where CANCELLED = 'False' and (ARRIVAL = :p1 or DEPARTURE = :p2) "
     "and (ROOM = :p3 or MOVEDTO = :p4) order by ID",
     {
         {"2024-03-11", "2024-03-12", 3, 3},
         {"2024-03-11", "2024-03-11", 1, 1},
         {"2024-04-01", "2024-04-02", 3, 3},
         {"2024-03-13", "2024-03-12", "3", "5"},
         {"2024-03-13", "2024-03-12", 2.5, 5},
         {TUnionValue(), "2024-03-12", TUnionValue(), 2},
         {"", "", 0, 0},
         {"2024-03-14", "2024-03-10", 3.0, 4000000000.0},
         {TUnionValue(), TUnionValue(), TUnionValue(), TUnionValue()},
         {"2024-03-11", "2024-03-12", 3, 3},
     }},
    {"select ID from STAYS where (NIGHTS >= :p1 and NIGHTS <= :p2) or ROOM = :p3 order by ID",
     {
         {2, 4, 5},
         {3, 3, 5},  // the two bounds merge into one key
         {2, 4, 5},
         {4, 2, 6},  // the bounds contradict: only the room's range
         {2, 4, 5},
         {"2", 4.5, "6"},
         {TUnionValue(), 4, 6},
         {2, 4, 5},
     }},
    {"select ID, MOVEDTO from STAYS where ROOM = :p1 or ROOM = :p2 or MOVEDTO > :p3 order by ID",
     {
         {1, 2, 6},
         {1, 1, 7},
         {1, 2, 6},
         {TUnionValue(), 2, 6},
         {1, 2, -1},
         {1, 2, 6},
     }},
};

class KeptIndexUnionTest : public TKeptTwinsTest {
protected:
    KeptIndexUnionTest() : TKeptTwinsTest(TSKNKeptScanChoice::KeepUnions, UnionStatements) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID integer, ARRIVAL varchar(10), DEPARTURE varchar(10), ROOM "
            "integer, MOVEDTO integer, NIGHTS integer, CANCELLED varchar(5), primary key (ID))");
        Run("start transaction");
        // Every column null on some rows (Every of them), the dates empty on a few more.
        auto Value = [](int ID, int Every, const std::string& Shown) {
            return ID % Every == 0 ? std::string("NULL") : Shown;
        };
        auto Day = [](int Number) { return "'2024-03-" + std::to_string(10 + Number) + "'"; };
        for (int ID = 1; ID <= 400; ++ID) {
            const std::string Row[] = {std::to_string(ID),
                                       Value(ID, 17, ID % 19 == 0 ? "''" : Day(ID % 6)),
                                       Value(ID, 23, Day(ID * 5 % 7)),
                                       Value(ID, 29, std::to_string(ID % 8)),
                                       Value(ID, 3, std::to_string(ID * 7 % 8)),
                                       Value(ID, 11, std::to_string(ID % 9)),
                                       ID % 5 == 0 ? "'True'" : "'False'"};
            std::string Values;
            for (const std::string& Shown : Row) Values += (Values.empty() ? "" : ", ") + Shown;
            Run("insert into STAYS values (" + Values + ")");
        }
        Run("commit");
        for (const char* Column : {"ARRIVAL", "DEPARTURE", "ROOM", "MOVEDTO", "NIGHTS"})
            Run(std::string("create index STAYS_") + Column + " on STAYS (" + Column + ")");
        PrepareTwins();
    }
};

TEST_P(KeptIndexUnionTest, KeptUnionsShowTheRowsOfUnionsWeighedAnew) {
    EXPECT_GT(CompareAll("first"), 100u);
    Run("insert into STAYS values (401, '2024-03-11', '2024-03-11', 3, 3, 3, 'False'), "
        "(402, NULL, NULL, NULL, NULL, NULL, 'False')");
    Run("update STAYS set ROOM = 3 where ID between 100 and 140");
    CompareAll("rows changed here");
    // Indexes made and dropped between runs: a disjunct left without an index, an index made
    // again under a new number, a further index on a column the WHERE tests.
    Run("drop index STAYS.STAYS_ROOM");
    CompareAll("no index on the room");
    Run("create index STAYS_ROOM on STAYS (ROOM)");
    CompareAll("the room's index made again");
    Run("create index STAYS_CANCELLED on STAYS (CANCELLED)");
    Run("create index STAYS_ROOM_NIGHTS on STAYS (ROOM, NIGHTS)");
    CompareAll("further indexes");
    for (const char* Change : {"delete from STAYS where ID < 200",
                               "update STAYS set ARRIVAL = '2024-03-11' where ID > 350",
                               "insert into STAYS values (403, '2024-03-11', '2024-03-12', 3, 3, "
                               "3, 'False')"})
        ChangeElsewhere(Change);
    EXPECT_GT(CompareAll("rows changed by another connection"), 0u);
    Database.StartTransaction();
    Run("delete from STAYS where ROOM = 3");
    CompareAll("in the transaction");
    Database.Rollback();
    CompareAll("rolled back");
    Run("delete from STAYS");
    EXPECT_EQ(CompareAll("empty table"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Users, KeptIndexUnionTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
