// Kept statements whose WHERE gives key conditions of index scans, run again and again with new
// parameter values, show what the same text prepared anew shows with the kept runs' key and
// filter shortcuts off: keys in columns of every whole-number type, numbers a column cannot
// hold (which must not wrap round into one it holds), null, text and floating values, unknown
// keys, ranges, several conditions, OR; across rows changed here and by another connection and
// a column dropped before the keyed ones (every key moves in the record); for one user of the
// file (the table stays open between runs) and for several.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/expression.h"
#include "engine/sql/table_operator.h"
#include "platform/db/params.h"
#include "sql_test_support.h"

namespace {

using TSearchKey = TKeyValue;

constexpr int64_t Power32 = int64_t{1} << 32;

// Each key twice over in places, so that a run after another one with the same shape reuses
// what that one kept. Numbers past a column's range sit where a wrapped-round number would be
// a key of the table (67536 wraps to W's 2000, 65534 is -2 as a word, 2^32 + 300000000 wraps
// to C's 300000000).
const TSearchKey SearchKeys[] = {
    int32_t{3},
    int32_t{-2},
    int32_t{2000},
    int32_t{67536},
    int32_t{-14000},
    int32_t{70000},
    int32_t{300000000},
    int64_t{Power32 + 300000000},
    int64_t{3 * Power32},
    int64_t{-Power32},
    int32_t{3},
    int32_t{65534},
    TSearchKey{},
    int32_t{999},
    3.0,
    2.5,
    std::string("3"),
    std::string("2000"),
    int32_t{0},
    int64_t{7 * Power32},
    int32_t{-1},
    int32_t{2000},
};

const std::vector<std::string> SearchKeyTexts = {
    "select ID, NAME from KEYS where SH = :p1 order by ID",
    "select ID from KEYS where SM = :p1",
    "select ID from KEYS where W = :p1",
    "select ID from KEYS where C = :p1",
    "select ID, NAME from KEYS where BIG = :p1",
    "select NAME, ID from KEYS where ID = :p1",
    "select ID from KEYS where :p1 = ID",
    "select ID from KEYS where ID >= :p1 and ID < 20 order by ID",
    "select ID from KEYS where SM > :p1 and W <= :p1 order by ID",
    "select ID from KEYS where ID = :p1 or SM = :p1 order by ID",
    "select ID, NAME from KEYS where ID <= :p1 and NAME is not null and SH <> 0 order by ID",
    "select ID from KEYS where BIG < :p1 and C >= :p1 order by ID",
    "select ID from KEYS where NAME = :p1 and ID < 25 order by ID",
};

class KeptSearchKeysTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MultiUser = GetParam();
        TSQLFileTest::SetUp();
        Run("create table KEYS (FRONT varchar(30), ID integer, SH shortint, SM smallint, W word, "
            "C cardinal, BIG largeint, NAME varchar(20), primary key (ID))");
        for (const char* Column : {"SH", "SM", "W", "C", "BIG"})
            Run(std::string("create index BY") + Column + " on KEYS (" + Column + ")");
        for (int ID = 1; ID <= 30; ++ID) {
            auto Or = [ID](int Every, const std::string& Value) {
                return ID % Every == 0 ? std::string("null") : Value;
            };
            const int64_t Big = (ID % 2 == 0 ? ID : -ID) * Power32;
            Run("insert into KEYS values ('pad" + std::to_string(ID) + "', " + std::to_string(ID) +
                ", " + std::to_string(ID % 5 - 2) + ", " +
                Or(7, std::to_string(ID * 1000 - 15000)) + ", " + std::to_string(ID * 2000) + ", " +
                std::to_string(ID * 100000000LL) + ", " + Or(11, std::to_string(Big)) + ", " +
                Or(4, "'N" + std::to_string(ID % 6) + "'") + ")");
        }
        for (const std::string& Text : SearchKeyTexts) Kept.push_back(PreparedQuery("Hotel", Text));
    }
    void TearDown() override {
        Kept.clear();
        TSQLFileTest::TearDown();
    }

    // Every kept statement with every key, against its text prepared anew and run with the
    // shortcuts off; answers how many rows were shown in all.
    size_t CompareAll(const std::string& Step) {
        return CompareKeptWithFresh<TSetOff<SKNSetKeyValuesWrittenDirectly>,
                                    TSetOff<SKNSetKeptFilterBindingKept>>(Kept, SearchKeyTexts,
                                                                          SearchKeys, Step);
    }

    std::vector<std::unique_ptr<TSKNQuery>> Kept;
};

TEST_P(KeptSearchKeysTest, KeptRunsFindWhatFreshPlainRunsFindAcrossChanges) {
    // The keys find rows at all: a comparison of two empty results proves nothing.
    EXPECT_GT(CompareAll("first runs"), 400u);
    Run("update KEYS set SM = 3, W = 3, NAME = 'Changed' where ID in (2, 3)");
    Run("delete from KEYS where ID = 5");
    CompareAll("rows changed here");
    ChangeElsewhere("insert into KEYS values ('else', 40, -2, 2000, 2000, 300000000, " +
                    std::to_string(3 * Power32) + ", 'Else')");
    ChangeElsewhere("update KEYS set SH = -2, C = 300000000 where ID = 1");
    CompareAll("rows changed elsewhere");
    // Every column the statements read moves to another place in the record.
    Run("alter table KEYS drop FRONT");
    CompareAll("column dropped before the keys");
    Run("alter table KEYS add (BACK varchar(40))");
    Run("insert into KEYS (ID, SH, SM, W, C, BIG, NAME) values (41, -2, 3, 2000, 3, 3, 'Late')");
    CompareAll("column added, row inserted");
}

INSTANTIATE_TEST_SUITE_P(Users, KeptSearchKeysTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "ManyUsers" : "OneUser");
                         });

}  // namespace
