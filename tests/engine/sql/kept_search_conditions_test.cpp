// Kept statements whose WHERE a table search turns into index conditions, run again and again
// with new values: the search takes the conditions the last run kept and writes only their key
// values anew, or makes them anew where the new values would make other ones (a key that no
// longer serves its index, or serves it again), and shows what the same text prepared anew
// shows with the kept conditions and the filter left in place both off. Across rows changed
// here and by another connection, an index dropped and made again, a column dropped before
// the keyed ones and one added, for one user of the file and for several.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/components/query.h"
#include "engine/storage/btree/scan_conditions.h"
#include "platform/db/params.h"
#include "sql_test_support.h"

namespace {

using TConditionKey = TKeyValue;

// Runs of one shape follow each other (the second takes what the first kept), and between
// them, in values of the same type, come keys that serve no index and serve it again after: a
// number SM cannot hold, a text longer than NAME, 2.5 for a whole-number column, null.
const TConditionKey ConditionKeys[] = {
    int32_t{3},
    int32_t{4},
    int32_t{4},
    int32_t{70000},
    int32_t{70000},
    int32_t{2},
    int32_t{2},
    int32_t{-40000},
    int32_t{1},
    int32_t{1},
    int32_t{0},
    std::string("N3"),
    std::string("N3"),
    std::string("LONGER_THAN_NAME"),
    std::string("N4"),
    std::string("N4"),
    std::string("LONGER_THAN_NAME"),
    std::string("LONGER_THAN_NAME"),
    std::string("N1"),
    2.0,
    2.0,
    2.5,
    2.5,
    3.0,
    3.0,
    TConditionKey{},
    TConditionKey{},
    int32_t{5},
    int32_t{5},
    TConditionKey{},
};

const std::vector<std::string> ConditionTexts = {
    "select ID from KC where ID = :p1",
    "select ID, NAME from KC where CODE = :p1 order by ID",
    "select ID from KC where :p1 < CODE order by ID",
    "select ID from KC where CODE <= :p1 order by ID",
    "select ID from KC where NAME = :p1 order by ID",
    "select ID from KC where SM = :p1 order by ID",
    "select ID from KC where CODE = :p1 and SM > 0 order by ID",
    "select ID from KC where FREE = :p1 order by ID",
    "select ID from KC where CODE = :p1 or ID = :p1 order by ID",
    "select ID from KC where ID >= :p1 and ID < 12 order by ID",
    "select ID from KC where SM <= :p1 and CODE > 0 order by ID",
    "select ID, SM from KC where NAME < :p1 and SM >= 0 order by ID",
};

class KeptSearchConditionsTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MultiUser = GetParam();
        TSQLFileTest::SetUp();
        Run("create table KC (FRONT varchar(20), ID integer, CODE integer, NAME varchar(8), "
            "SM smallint, FREE integer, primary key (ID))");
        Run("create index BYCODE on KC (CODE)");
        Run("create index BYNAME on KC (NAME)");
        Run("create index BYSM on KC (SM)");
        for (int ID = 1; ID <= 24; ++ID) {
            auto Or = [ID](int Every, const std::string& Value) {
                return ID % Every == 0 ? std::string("null") : Value;
            };
            Run("insert into KC values ('front" + std::to_string(ID) + "', " + std::to_string(ID) +
                ", " + Or(7, std::to_string(ID % 10 - 2)) + ", " +
                Or(5, "'N" + std::to_string(ID % 6) + "'") + ", " + std::to_string(ID % 4 - 1) +
                ", " + std::to_string(ID % 9) + ")");
        }
        for (const std::string& Text : ConditionTexts) Kept.push_back(PreparedQuery("Hotel", Text));
    }
    void TearDown() override {
        Kept.clear();
        TSQLFileTest::TearDown();
    }

    // Every kept statement with every key in turn, against its text prepared anew and run
    // with both shortcuts off; answers how many rows were shown in all.
    size_t CompareAll(const std::string& Step) {
        return CompareKeptWithFresh<TSetOff<SKNSetSearchConditionsKept>,
                                    TSetOff<SKNSetServedExpressionsStayInPlace>>(
            Kept, ConditionTexts, ConditionKeys, Step);
    }

    std::vector<std::unique_ptr<TSKNQuery>> Kept;
};

TEST_P(KeptSearchConditionsTest, KeptConditionsFindWhatConditionsMadeAnewFindAcrossChanges) {
    // The keys find rows at all: a comparison of two empty results proves nothing.
    EXPECT_GT(CompareAll("first runs"), 250u);
    Run("update KC set CODE = 4, NAME = 'N3', SM = 2 where ID in (2, 3)");
    Run("delete from KC where ID = 5");
    CompareAll("rows changed here");
    ChangeElsewhere("insert into KC values ('else', 40, 4, 'N4', 2, 4)");
    ChangeElsewhere("update KC set CODE = -2, NAME = 'N4' where ID = 1");
    CompareAll("rows changed elsewhere");
    Run("drop index KC.BYCODE");
    CompareAll("index dropped");
    Run("create index BYCODE on KC (CODE)");
    CompareAll("index made again");
    // Every column the statements read moves to another place in the record.
    Run("alter table KC drop FRONT");
    CompareAll("column dropped before the keys");
    Run("alter table KC add (BACK varchar(30))");
    Run("insert into KC (ID, CODE, NAME, SM, FREE) values (41, 5, 'N5', 2, 5)");
    CompareAll("column added, row inserted");
}

// Where the table stays open between runs (one user of the file), a run of a statement takes
// the conditions the run before it kept; with the switch off none does. Each run shows the
// rows of its own key either way.
TEST_P(KeptSearchConditionsTest, RunsOfOneShapeTakeTheKeptConditionsUnlessOff) {
    for (const bool On : {true, false}) {
        SKNSetSearchConditionsKept(On);
        const int64_t TakenBefore = TSKNKeptScanConditions::UsesInAll;
        for (int32_t Key = -2; Key <= 7; ++Key) {
            Rows Expected;
            for (int ID = 1; ID <= 24; ++ID)
                if (ID % 7 != 0 && ID % 10 - 2 == Key)
                    Expected.push_back(std::to_string(ID) + "," +
                                       (ID % 5 == 0 ? "null" : "N" + std::to_string(ID % 6)));
            EXPECT_EQ(ShownWithKey(*Kept[1], Key), Expected)
                << "key " << Key << (On ? "" : ", off");
        }
        const int64_t Taken = TSKNKeptScanConditions::UsesInAll - TakenBefore;
        if (!On) {
            EXPECT_EQ(Taken, 0);
        } else if (!MultiUser) {
            EXPECT_GE(Taken, 6);
        }
    }
    SKNSetSearchConditionsKept(true);
}

INSTANTIATE_TEST_SUITE_P(Users, KeptSearchConditionsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "ManyUsers" : "OneUser");
                         });

}  // namespace
