// A join that would read a wide stored table in the order of its keys, its records read
// scattered, while a filter that no index range serves restricts that table, finds the rows
// the filter keeps in the order they are stored and reads them through an index made for them
// alone. Every such join shows the rows it shows when the table is read through an index of
// every row with the filter tested on each: inner and left joins, merges and seeks, a filter
// that keeps no row, few rows and most rows, over nulls, a filter on both sides, one an index
// range serves (the way not taken), grouped and counted, and a statement kept across rows
// changed here and by another connection.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/join_operator.h"
#include "sql_test_support.h"

namespace {

// WIDESTAYS' records are wide enough, and many enough, that reading them in any order but
// the stored one reads them scattered.
constexpr int WideStayCount = 1200;

const std::vector<std::string> FilteredJoinTexts = {
    // Few rows kept, a few with null amounts; no row kept.
    "select W.ID, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.PAID > "
    "W.TOTAL order by W.ID",
    "select W.ID, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.PAID > "
    "W.TOTAL + 1000 order by W.ID",
    // Most rows kept, and the whole row of both tables.
    "select * from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.FLAG = 'no' order by "
    "W.ROOM, W.ID",
    // The filtered table named second, a filter on both sides, and a left join.
    "select W.ID, NAME from KNOWN join WIDESTAYS W on W.GUEST = KNOWN.CODE where W.FLAG = 'yes' "
    "and KNOWN.GRADE > 1 order by W.ID",
    "select KNOWN.CODE, W.ID from KNOWN left join WIDESTAYS W on W.GUEST = KNOWN.CODE where "
    "KNOWN.GRADE < 3 order by KNOWN.CODE, W.ID",
    // Grouped and counted over the join.
    "select W.ROOM, count(*), sum(W.TOTAL), max(NAME) from WIDESTAYS W join KNOWN on KNOWN.CODE "
    "= W.GUEST where W.FLAG = 'yes' group by W.ROOM",
    "select count(*), sum(W.PAID) from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where "
    "W.PAID > W.TOTAL",
    // A filter an index range serves: read through that range as before.
    "select W.ID, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.ROOM between "
    "3 and 4 and W.FLAG = 'yes' order by W.ID",
    // Three tables.
    "select W.ID, K.NAME, L.NAME from WIDESTAYS W join KNOWN K on K.CODE = W.GUEST join KNOWN L "
    "on L.CODE = W.GUEST + 1 where W.PAID > W.TOTAL order by W.ID",
};

class FilteredRowsJoin : public TShortcutCompareTest {
protected:
    FilteredRowsJoin() : TShortcutCompareTest(SKNJoinIndexesFilteredRows, FilteredJoinTexts) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table WIDESTAYS (ID integer, GUEST integer, ROOM integer, TOTAL float, PAID "
            "float, FLAG varchar(5), NOTE varchar(4000))");
        Run("create index BYROOM on WIDESTAYS (ROOM)");
        Run("create index BYGUEST on WIDESTAYS (GUEST)");
        Run("create table KNOWN (CODE integer, NAME varchar(20), GRADE integer)");
        Run("create index BYKNOWNCODE on KNOWN (CODE)");
        // Guests in the opposite order to their stays, so the key order is not the stored one.
        for (int First = 0; First < WideStayCount; First += 100) {
            std::string Values;
            for (int ID = First; ID < First + 100; ++ID) {
                const int Guest = (WideStayCount - ID) % 397;
                const std::string Paid = ID % 37 == 0 ? "NULL" : std::to_string(ID % 23 * 10);
                Values += std::string(ID > First ? ", " : "") + "(" + std::to_string(ID) + ", " +
                          std::to_string(Guest) + ", " + std::to_string(ID % 7) + ", " +
                          std::to_string(ID % 19 * 10) + ", " + Paid + ", '" +
                          (ID % 5 == 0 ? "yes" : "no") + "', 'stay " + std::to_string(ID) + "')";
            }
            Run("insert into WIDESTAYS values " + Values);
        }
        std::string Guests;
        for (int Code = 0; Code < 400; ++Code)
            Guests += std::string(Code ? ", " : "") + "(" + std::to_string(Code) + ", 'Guest " +
                      std::to_string(Code) + "', " + std::to_string(Code % 4) + ")";
        Run("insert into KNOWN values " + Guests + ", (null, 'Nobody', 1), (5, 'Five again', 2)");
    }

    int64_t TakenFor(const std::string& Text) {
        const int64_t Before = SKNJoinFilteredRowsIndexed.load();
        Quick(Text);
        return SKNJoinFilteredRowsIndexed.load() - Before;
    }
};

TEST_P(FilteredRowsJoin, ShowsTheRowsOfTheFilterTestedOnEveryRow) {
    CompareAll("first");
    // The way is taken where the filter needs every record read, and not where a range of an
    // index serves it.
    EXPECT_EQ(TakenFor(FilteredJoinTexts[1]), 1);
    EXPECT_EQ(TakenFor(FilteredJoinTexts[7]), 0);
    // What it shows, spelled out for one statement: the stays paid over their total.
    const Rows Shown = Quick(
        "select count(*), min(W.ID), max(W.ID) from WIDESTAYS W join KNOWN "
        "on KNOWN.CODE = W.GUEST where W.PAID > W.TOTAL + 1000");
    EXPECT_EQ(Shown, (Rows{"0,null,null"}));
    Run("update WIDESTAYS set PAID = 5000 where ID in (10, 500, 1111)");
    EXPECT_EQ(Quick(FilteredJoinTexts[1]),
              (Rows{"10,Guest " + std::to_string((WideStayCount - 10) % 397),
                    "500,Guest " + std::to_string((WideStayCount - 500) % 397),
                    "1111,Guest " + std::to_string((WideStayCount - 1111) % 397)}));
    CompareAll("paid more");
}

TEST_P(FilteredRowsJoin, AKeptStatementShowsChangedRowsAsTheFilterTestedOnEveryRowDoes) {
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    CompareKept(Kept, "first");
    Run("update WIDESTAYS set PAID = 9999, FLAG = 'yes' where ID between 100 and 140");
    Run("delete from WIDESTAYS where ID between 600 and 620");
    CompareKept(Kept, "rows changed here");
    for (const char* Change : {"update WIDESTAYS set PAID = 0 where ID between 100 and 120",
                               "insert into WIDESTAYS values (5000, 7, 3, 1, 2000, 'yes', 'late')",
                               "delete from KNOWN where CODE = 7"})
        ChangeElsewhere(Change);
    CompareKept(Kept, "rows changed by another connection");
}

INSTANTIATE_TEST_SUITE_P(Users, FilteredRowsJoin, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
