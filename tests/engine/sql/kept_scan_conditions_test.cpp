// The fixed cost of a kept statement's run, each part with its switch.
// A cursor's searches take their scan conditions from the ones its last search left and give
// them back when they end (the key buffers refilled with the new values, not made again).
// Every run of a kept statement shows the rows its twin shows with every condition made anew:
// over keys found once, many times and not at all, nulls, ranges, IS NULL, BETWEEN, keys of
// two columns and conditions whose shape changes from run to run, with rows changed here, by
// another connection and in a transaction rolled back, an index dropped and made again, the
// table's definition changed (its records, and so the key buffers, grow) and an empty table.
// An equality on the whole key of a unique index finds its range's end only when the scan
// goes on past the first entry (a further test refused it, or the scan goes backward), and a
// dataset keeps its row buffers from one close to the next open: each shows the rows of its
// twin with the switch off over the same runs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/dataset.h"
#include "engine/components/query.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/btree/scan_conditions.h"
#include "sql_test_support.h"

namespace {

using TScanValue = TParamValue;

const std::vector<TKeptStatement> ScanConditionStatements = {
    {"select ID, NAME, ROOM from GUESTS where ID = :p1",
     {{5}, {7}, {TScanValue()}, {-1}, {299}, {5}}},
    {"select ID from GUESTS where ROOM >= :p1 and ROOM <= :p2 order by ID",
     {{2, 4}, {3, 3}, {4, 2}, {TScanValue(), 4}, {2, TScanValue()}, {2, 4}}},
    {"select ID, NIGHTS from GUESTS where :p1 < NIGHTS and ROOM = :p2 order by ID",
     {{3, 4}, {0, 1}, {TScanValue(), 4}, {8, 4}, {3, 4}}},
    {"select ID from GUESTS where ROOM = :p1 and NIGHTS = :p2 order by ID",
     {{4, 4}, {1, 1}, {TScanValue(), 3}, {4, TScanValue()}, {9, 9}, {4, 4}}},
    {"select ID from GUESTS where NAME = :p1 or ROOM is null order by ID",
     {{"Guest 12"}, {TScanValue()}, {"Nobody"}, {"Guest 3"}}},
    {"select ID from GUESTS where ROOM between :p1 and :p2 and NAME is not null order by ID",
     {{1, 2}, {5, 3}, {TScanValue(), 2}, {0, 7}}},
    {"select count(*) from GUESTS where NIGHTS > :p1", {{4}, {TScanValue()}, {-5}, {100}}},
    {"select ID, NIGHTS from GUESTS where ID = :p1 and NIGHTS = :p2",
     {{5, 5}, {5, 4}, {9, TScanValue()}, {400, 1}, {11, TScanValue()}}},
    {"select ID, NAME from GUESTS where ID = :p1 order by ID desc", {{8}, {0}, {TScanValue()}}},
    {"select ID, CODE from GUESTS where CODE = :p1 and ROOM < :p2",
     {{"c8", 9}, {"c8", 0}, {"c7", 9}, {TScanValue(), 9}, {"c999", 9}, {"c301", 9}}},
};

// The switches compared, one a test.
struct TSwitch {
    const char* Name;
    std::atomic<bool>* Value;
};

using TSwitchAndUsers = std::tuple<TSwitch, bool>;

class KeptScanConditionsTest : public TKeptTwinsTestOf<TSwitchAndUsers> {
protected:
    KeptScanConditionsTest()
        : TKeptTwinsTestOf<TSwitchAndUsers>(*std::get<0>(GetParam()).Value, ScanConditionStatements,
                                            std::get<1>(GetParam()), 2) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table GUESTS (ID integer, NAME varchar(12), ROOM integer, NIGHTS integer, "
            "CODE varchar(8), primary key (ID))");
        Run("start transaction");
        for (int ID = 1; ID <= 300; ++ID)
            Run("insert into GUESTS values " + GuestRow(ID, ", 'c" + std::to_string(ID) + "'"));
        Run("commit");
        Run("create index GUESTS_ROOM on GUESTS (ROOM)");
        Run("create index GUESTS_NAME on GUESTS (NAME)");
        Run("create index GUESTS_ROOM_NIGHTS on GUESTS (ROOM, NIGHTS)");
        Run("create unique index GUESTS_CODE on GUESTS (CODE)");
        PrepareTwins();
    }
};

TEST_P(KeptScanConditionsTest, RefilledConditionsShowTheRowsOfConditionsMadeAnew) {
    EXPECT_GT(CompareAll("first"), 50u);
    Run("insert into GUESTS values (301, 'Guest 12', 4, 4, 'c301'), (302, NULL, NULL, NULL, "
        "'c302')");
    Run("update GUESTS set ROOM = 3 where ID between 100 and 140");
    CompareAll("rows changed here");
    Run("drop index GUESTS.GUESTS_ROOM_NIGHTS");
    CompareAll("no index of two columns");
    Run("create index GUESTS_ROOM_NIGHTS on GUESTS (ROOM, NIGHTS desc)");
    CompareAll("the index of two columns made again");
    // Longer records: the key buffers put aside no longer have the size the keys need.
    Run("alter table GUESTS add (NOTE varchar(200))");
    Run("update GUESTS set NOTE = 'a long note' where ID < 50");
    CompareAll("a wider table");
    for (const char* Change :
         {"delete from GUESTS where ID < 100", "update GUESTS set NIGHTS = 4 where ID > 250",
          "drop index GUESTS.GUESTS_NAME",
          "insert into GUESTS values (303, 'Guest 12', 4, 5, 'c303', NULL)"})
        ChangeElsewhere(Change);
    Run("create index GUESTS_NAME2 on GUESTS (NAME desc)");
    Run("alter table GUESTS drop NOTE");
    EXPECT_GT(CompareAll("rows and indexes changed by another connection"), 0u);
    EXPECT_EQ(CompareThroughRollbackAndEmptying(), 1u * 2 * 4);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, KeptScanConditionsTest,
    ::testing::Combine(
        ::testing::Values(TSwitch{"ScanConditionSpares", &TSKNScanConditionSpares::Enabled},
                          TSwitch{"UniqueKeyEndDeferred", &SKNUniqueKeyEndDeferred},
                          TSwitch{"DatasetRowBuffers", &TSKNDataSet::SpareRecordBuffers},
                          TSwitch{"ViewStepsKeepSearchConditions",
                                  &TSKNKeptScanConditions::KeepForViewSteps}),
        ::testing::Values(false, true)),
    [](const ::testing::TestParamInfo<TSwitchAndUsers>& Info) {
        return std::string(std::get<0>(Info.param).Name) +
               (std::get<1>(Info.param) ? "_MultiUser" : "_SingleUser");
    });

}  // namespace
