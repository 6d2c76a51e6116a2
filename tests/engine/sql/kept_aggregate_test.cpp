// A prepared statement of aggregates over one table without group columns is kept across runs:
// each run reads the table anew into the one result row and shows exactly what the same
// statement prepared anew for that run shows (no rows, one, many, null values, fewer rows after
// more), also after rows and definitions change between runs here and in another connection.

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

// Run with the database opened for one user (the statement keeps its table open between runs)
// and for many (the table is closed after each run).
class KeptAggregateTest : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    KeptAggregateTest() { MultiUser = GetParam(); }

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table BOOKINGS (ID integer, ARRIVAL integer, NOTE varchar(20), "
            "CANCELLED varchar(5), AMOUNT float, PAID integer, primary key (ID))");
        Run("create index BYARRIVAL on BOOKINGS (ARRIVAL)");
        // Day 1: four rows, one AMOUNT and one PAID null; day 2: one row; day 3: two rows of
        // nulls only; no day 4.
        Run("insert into BOOKINGS values "
            "(1, 1, 'a', 'False', 10.5, 3), "
            "(2, 1, 'b', 'True', null, 4), "
            "(3, 1, null, 'False', -2.25, null), "
            "(4, 1, 'd', 'False', 7, 5), "
            "(5, 2, 'e', 'False', 100, 20), "
            "(6, 3, 'f', 'True', null, null), "
            "(7, 3, null, 'False', null, null)");
    }

    std::unique_ptr<TSKNQuery> Prepared(const std::string& Text) {
        return PreparedQuery("Hotel", Text);
    }

    // The statement prepared anew for one run, its result in a table of its own.
    Rows Fresh(const std::string& Text, int Day) {
        TPlainResultTables Plain;
        auto Query = Prepared(Text);
        std::string Name;
        return PortraitOfRun(*Query, Day, Name);
    }
};

const std::vector<std::string> AggregateTexts = {
    "select Count(*) as MYC1 from BOOKINGS where ARRIVAL = :P",
    "select Count(*) as MYC1 from BOOKINGS where ARRIVAL = :P and CANCELLED = 'False'",
    "select Sum(AMOUNT) as MyTotal, Sum(PAID) as MyPayment from BOOKINGS where ARRIVAL = :P",
    "select Count(AMOUNT) as C, Min(AMOUNT) as LO, Max(PAID) as HI, Avg(PAID) as MEAN from "
    "BOOKINGS where ARRIVAL >= :P",
    "select Count(*) as N, Sum(PAID) as PAIDSUM from BOOKINGS where ARRIVAL <= :P and NOTE is not "
    "null",
    "select Count(distinct PAID) as KINDS, Max(PAID + :P) as HIGHEST from BOOKINGS",
};

// Every run of a kept statement shows what the statement prepared anew shows, and the kept
// statement fills one result table for its life.
TEST_P(KeptAggregateTest, KeptRunsShowWhatStatementsPreparedAnewShow) {
    // Many rows, one, none, many again, nulls only, fewer than before, many.
    const std::vector<int> Days = {1, 2, 4, 1, 3, 2, 1, 0};
    for (const std::string& Text : AggregateTexts) {
        auto Kept = Prepared(Text);
        std::string First, Name;
        for (size_t i = 0; i < Days.size(); ++i) {
            EXPECT_EQ(PortraitOfRun(*Kept, Days[i], Name), Fresh(Text, Days[i]))
                << Text << " day " << Days[i];
            if (i == 0) First = Name;
            EXPECT_EQ(Name, First) << Text << ": the kept statement fills its table again";
        }
    }
    // What the runs show, spelled out for two statements.
    auto Count = Prepared(AggregateTexts[1]);
    auto Sums = Prepared(AggregateTexts[2]);
    std::string Name;
    const std::vector<std::pair<int, Rows>> Expected = {{1, {"3", "15.25,12"}},
                                                        {4, {"0", "null,null"}},
                                                        {2, {"1", "100,20"}},
                                                        {3, {"1", "null,null"}},
                                                        {1, {"3", "15.25,12"}}};
    for (const auto& [Day, Values] : Expected) {
        EXPECT_EQ(PortraitOfRun(*Count, Day, Name).back(), Values[0]) << Day;
        EXPECT_EQ(PortraitOfRun(*Sums, Day, Name).back(), Values[1]) << Day;
    }
}

// Rows and definitions changed between runs, here and through another connection, show in the
// next run of a kept statement as in one prepared anew.
TEST_P(KeptAggregateTest, RunsAfterRowAndDefinitionChangesShowWhatStatementsPreparedAnewShow) {
    std::vector<std::unique_ptr<TSKNQuery>> Kept;
    for (const std::string& Text : AggregateTexts) Kept.push_back(Prepared(Text));
    auto Compare = [&](const std::string& Step) {
        for (size_t i = 0; i < AggregateTexts.size(); ++i)
            for (const int Day : {1, 3, 4}) {
                std::string Name;
                EXPECT_EQ(PortraitOfRun(*Kept[i], Day, Name), Fresh(AggregateTexts[i], Day))
                    << Step << ": " << AggregateTexts[i] << " day " << Day;
            }
    };
    Compare("first");
    Run("insert into BOOKINGS values (8, 3, 'h', 'False', 1.5, 2), (9, 4, 'i', 'False', 8, 1)");
    Run("update BOOKINGS set AMOUNT = null, PAID = 7 where ID = 1");
    Compare("rows changed here");
    // A database opened for one user takes the changes through this connection.
    for (const char* Change : {"delete from BOOKINGS where ID in (4, 9)",
                               "update BOOKINGS set PAID = 50 where ID = 7"}) {
        if (!MultiUser) {
            Run(Change);
            continue;
        }
        TOtherConnection Other(Dir.File("hotel.skn"));
        EXPECT_EQ(Other.SQL.ExecCode(Change), 0) << Change;
    }
    Compare("rows changed by another connection");
    // The columns the aggregates read move: NOTE before them goes and comes back after them.
    Run("alter table BOOKINGS drop NOTE");
    Run("alter table BOOKINGS add (NOTE varchar(20))");
    Run("update BOOKINGS set NOTE = 'n' where ID < 6");
    Compare("columns moved");
    Run("alter table BOOKINGS drop PAID");
    Run("alter table BOOKINGS add (PAID float)");
    Run("update BOOKINGS set PAID = ID * 0.5 where ARRIVAL <> 3");
    Compare("a column of another type");
}

INSTANTIATE_TEST_SUITE_P(Users, KeptAggregateTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "MultiUser" : "SingleUser";
                         });

}  // namespace
