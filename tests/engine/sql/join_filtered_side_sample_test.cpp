// An inner join that may read a wide stored table as stored, a filter no index range serves
// restricting it, and seek each kept row's partner by the other table's unique index, weighs
// how many rows the filter keeps from a sample of the table's records where the sample leaves
// no doubt, and counts them where it does. Either way it plans as the count would and shows
// the rows the count's plan shows: a filter that keeps most rows, one that keeps none, one
// that keeps about as many as the plan turns on, rows deleted between the sampled ones, and a
// statement kept across rows changed here and by another connection.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/join_operator.h"
#include "sql_test_support.h"

namespace {

// WIDESTAYS' records are wide enough, and many enough, that reading them in the order of
// their guests reads them scattered.
constexpr int WideStayCount = 1200;

const std::vector<std::string> SampledJoinTexts = {
    // Nine rows in ten kept; none kept; about a third kept (6 in 19).
    "select W.ID, W.ROOM, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where "
    "W.FLAG <> 'none' and (upper(NAME) like '%3%' or W.ROOM = 2) order by W.ID",
    "select W.ID, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.PAID > "
    "W.TOTAL + 1000 order by W.ID",
    "select W.ID, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.TOTAL < 60 "
    "order by W.ID",
    // The filtered table named second, and counted over the join.
    "select W.ID, KNOWN.GRADE from KNOWN join WIDESTAYS W on W.GUEST = KNOWN.CODE where W.FLAG "
    "<> 'none' and (KNOWN.GRADE = 1 or W.ROOM = 2) order by W.ID",
    "select count(*), sum(W.PAID), max(NAME) from WIDESTAYS W join KNOWN on KNOWN.CODE = "
    "W.GUEST where W.FLAG = 'no'",
};

class SampledFilteredSideJoin : public TShortcutCompareTest {
protected:
    SampledFilteredSideJoin()
        : TShortcutCompareTest(SKNJoinWeighsFilteredSideBySample, SampledJoinTexts) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table WIDESTAYS (ID integer, GUEST integer, ROOM integer, TOTAL float, PAID "
            "float, FLAG varchar(5), NOTE varchar(4000))");
        Run("create index BYGUEST on WIDESTAYS (GUEST)");
        Run("create table KNOWN (CODE integer, NAME varchar(20), GRADE integer)");
        Run("create unique index BYKNOWNCODE on KNOWN (CODE)");
        // Guests in the opposite order to their stays, so the key order is not the stored one.
        for (int First = 0; First < WideStayCount; First += 100) {
            std::string Values;
            for (int ID = First; ID < First + 100; ++ID) {
                const int Guest = (WideStayCount - ID) % 397;
                const std::string Paid = ID % 37 == 0 ? "NULL" : std::to_string(ID % 23 * 10);
                const char* Flag = ID % 10 == 9 ? "none" : (ID % 5 == 0 ? "yes" : "no");
                Values += std::string(ID > First ? ", " : "") + "(" + std::to_string(ID) + ", " +
                          std::to_string(Guest) + ", " + std::to_string(ID % 7) + ", " +
                          std::to_string(ID % 19 * 10) + ", " + Paid + ", '" + Flag + "', 'stay " +
                          std::to_string(ID) + "')";
            }
            Run("insert into WIDESTAYS values " + Values);
        }
        std::string Guests;
        for (int Code = 0; Code < 400; ++Code)
            Guests += std::string(Code ? ", " : "") + "(" + std::to_string(Code) + ", 'Guest " +
                      std::to_string(Code) + "', " + std::to_string(Code % 4) + ")";
        Run("insert into KNOWN values " + Guests);
    }

    // How the statement was planned: weighed by a sample, read as stored.
    struct TPlanned {
        int64_t Sampled = 0;
        int64_t StoredOrder = 0;
        bool operator==(const TPlanned&) const = default;
    };
    TPlanned PlannedFor(const std::string& Text, bool Sample) {
        const int64_t Sampled = SKNJoinFilteredSideWeighedBySampleRuns;
        const int64_t StoredOrder = SKNJoinFilteredSideInStoredOrderRuns;
        if (Sample)
            Quick(Text);
        else
            Plain(Text);
        return {SKNJoinFilteredSideWeighedBySampleRuns - Sampled,
                SKNJoinFilteredSideInStoredOrderRuns - StoredOrder};
    }
};

TEST_P(SampledFilteredSideJoin, PlansAsTheCountDoesAndShowsItsRows) {
    CompareAll("first");
    struct TCase {
        size_t Text;
        TPlanned Sampled;
        TPlanned Counted;
    };
    const TCase Cases[] = {
        {0, {1, 1}, {0, 1}}, {1, {1, 0}, {0, 0}}, {2, {0, 0}, {0, 0}},
        {3, {1, 1}, {0, 1}}, {4, {1, 1}, {0, 1}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(SampledJoinTexts[Case.Text]);
        EXPECT_EQ(PlannedFor(SampledJoinTexts[Case.Text], true), Case.Sampled);
        EXPECT_EQ(PlannedFor(SampledJoinTexts[Case.Text], false), Case.Counted);
    }
    // The rows twice over, a third of them gone, between the sampled places and at them; then
    // all but a few rows left out by the filter.
    Run("insert into WIDESTAYS select ID + 2000, GUEST, ROOM, TOTAL, PAID, FLAG, NOTE from "
        "WIDESTAYS");
    Run("delete from WIDESTAYS where ID - (ID / 3) * 3 = 1");
    EXPECT_EQ(PlannedFor(SampledJoinTexts[0], true), (TPlanned{1, 1}));
    Run("update WIDESTAYS set FLAG = 'none' where ID > 3");
    EXPECT_EQ(PlannedFor(SampledJoinTexts[0], true), (TPlanned{1, 0}));
    EXPECT_EQ(Quick(SampledJoinTexts[0]), (Rows{"2,2,Guest 7"}));
    CompareAll("rows gone");
}

TEST_P(SampledFilteredSideJoin, AKeptStatementShowsChangedRowsAsTheCountedPlanDoes) {
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    CompareKept(Kept, "first");
    Run("update WIDESTAYS set FLAG = 'none' where ID between 100 and 900");
    Run("delete from WIDESTAYS where ID between 950 and 1100");
    CompareKept(Kept, "rows changed here");
    for (const char* Change : {"update WIDESTAYS set FLAG = 'no' where ID between 100 and 500",
                               "insert into WIDESTAYS values (5000, 7, 2, 1, 2000, 'yes', 'late')",
                               "delete from KNOWN where CODE = 7"})
        ChangeElsewhere(Change);
    CompareKept(Kept, "rows changed by another connection");
}

INSTANTIATE_TEST_SUITE_P(Users, SampledFilteredSideJoin, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
