// MIN and MAX over all rows of one table, of a column an index leads with, read the index's
// first or last value instead of every row. Each statement shows what it shows with every row
// read: ascending and descending indexes, the autoincrement primary key, nulls among the
// values, a truth value, a column all null, an empty table and a table of one row, after deletes
// and inserts, in a transaction that inserted rows not yet committed and after its rollback, and in
// statements kept across runs and changes by another connection. Statements the index cannot
// answer alone (a text index ignoring case, a column without an index, a WHERE, a COUNT
// beside, groups) read every row. Each end is read once from the index's entries and once by
// moving the table to the index's first or last record, and both show the same.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/groupby_operator.h"
#include "sql_test_support.h"

namespace {

struct TMinMaxCase {
    const char* Text;
    // Whether the index's ends answer it.
    bool FromIndexEnds;
};

const std::vector<TMinMaxCase> MinMaxCases = {
    {"select max(ID) as MaxID from STAYS", true},
    {"select min(ID), max(ID) from STAYS", true},
    {"select min(PRICE) as Low, max(PRICE) as High from STAYS", true},
    {"select max(ARRIVAL), min(ARRIVAL), max(ID) from STAYS", true},
    {"select max(NOTHING), min(NOTHING) from STAYS", true},
    {"select min(PAID), max(PAID) from STAYS", true},
    {"select min(CODE), max(CODE) from EMPTY", true},
    {"select min(NAME), max(NAME) from STAYS", false},
    {"select max(NIGHTS) from STAYS", false},
    {"select max(ID), count(*) from STAYS", false},
    {"select max(PRICE) from STAYS where ID < 20", false},
    {"select NIGHTS, max(ID) from STAYS group by NIGHTS", false},
};

std::vector<std::string> MinMaxTexts() {
    std::vector<std::string> Result;
    for (const TMinMaxCase& Case : MinMaxCases) Result.emplace_back(Case.Text);
    return Result;
}

const std::vector<std::string> CaseTexts = MinMaxTexts();

// One stay: prices with nulls and negatives, dates with nulls, names differing in case.
std::string StayValues(int Number) {
    const std::string Price =
        Number % 7 == 0 ? "null" : std::to_string((Number * 37) % 101 - 50) + ".5";
    const std::string Arrival = Number % 5 == 0 ? "null"
                                                : "'2024-0" + std::to_string(1 + Number % 9) +
                                                      "-1" + std::to_string(Number % 10) + "'";
    const char* Names[] = {"'nora'", "'Zoe'", "'alex'", "'ZED'", "null"};
    return "(" + Price + ", " + Arrival + ", " + Names[Number % 5] + ", " +
           std::to_string(Number % 4) + ", null, " +
           (Number % 3 == 0   ? "null"
            : Number % 2 == 0 ? "true"
                              : "false") +
           ")";
}

class MinMaxIndexEndsTest : public TShortcutCompareTest {
protected:
    MinMaxIndexEndsTest() : MinMaxIndexEndsTest(SKNMinMaxFromIndexEnds) {}
    explicit MinMaxIndexEndsTest(std::atomic<bool>& Shortcut)
        : TShortcutCompareTest(Shortcut, CaseTexts) {}

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table STAYS (ID autoinc(integer, increment 1), PRICE float, ARRIVAL date, "
            "NAME varchar(20), NIGHTS integer, NOTHING integer, PAID boolean, primary key (ID))");
        Run("create index BYPRICE on STAYS (PRICE desc)");
        Run("create index BYARRIVAL on STAYS (ARRIVAL)");
        Run("create index BYNAME on STAYS (NAME nocase)");
        Run("create index BYNOTHING on STAYS (NOTHING desc)");
        Run("create index BYPAID on STAYS (PAID)");
        Run("create table EMPTY (CODE integer, primary key (CODE))");
        AddStays(1, 40);
    }

    void AddStays(int From, int To) {
        for (int Number = From; Number <= To; ++Number)
            Run("insert into STAYS (PRICE, ARRIVAL, NAME, NIGHTS, NOTHING, PAID) values " +
                StayValues(Number));
    }

    // Every case against the same statement with every row read, and whether the index's ends
    // answered it (read from the index's entries, where the entries counter is given).
    void CompareEvery(const std::string& Step) {
        for (const TMinMaxCase& Case : MinMaxCases) {
            const int64_t Before = SKNMinMaxFromIndexEndsRuns.load();
            const int64_t EntriesBefore = SKNMinMaxFromIndexEntriesRuns.load();
            const Rows Shown = Quick(Case.Text);
            EXPECT_EQ(SKNMinMaxFromIndexEndsRuns.load() > Before, Case.FromIndexEnds)
                << Step << ": " << Case.Text;
            if (FEntriesCounted) {
                EXPECT_EQ(SKNMinMaxFromIndexEntriesRuns.load() > EntriesBefore, Case.FromIndexEnds)
                    << Step << ": " << Case.Text;
            }
            EXPECT_EQ(Shown, Plain(Case.Text)) << Step << ": " << Case.Text;
        }
    }

    void ShowWhatEveryRowShows();
    void ShowRowsChangedSince();

    bool FEntriesCounted = false;
};

// The ends read from the index's entries against the table moved to them.
class MinMaxIndexEntriesTest : public MinMaxIndexEndsTest {
protected:
    MinMaxIndexEntriesTest() : MinMaxIndexEndsTest(SKNMinMaxFromIndexEntries) {
        FEntriesCounted = true;
    }
};

void MinMaxIndexEndsTest::ShowWhatEveryRowShows() {
    CompareEvery("first rows");
    EXPECT_EQ(Quick("select max(ID) as MaxID from STAYS"), (Rows{"40"}));
    EXPECT_EQ(Quick("select max(NOTHING), min(CODE) from STAYS, EMPTY"), (Rows{"null,null"}));
    Run("delete from STAYS where ID < 3 or ID > 35 or PRICE > 40");
    CompareEvery("ends deleted");
    AddStays(41, 60);
    Run("update STAYS set NOTHING = NIGHTS - 2 where ID > 50");
    CompareEvery("rows added");
    Database.StartTransaction();
    AddStays(61, 64);
    Run("update STAYS set PRICE = 1000.25, ARRIVAL = '2030-01-01' where ID = 62");
    Run("update STAYS set PRICE = -1000.25, ARRIVAL = '1990-01-01' where ID = 63");
    CompareEvery("in the transaction");
    EXPECT_EQ(Quick("select min(PRICE), max(PRICE), max(ID) from STAYS"),
              (Rows{"-1000.25,1000.25,64"}));
    Database.Rollback();
    CompareEvery("rolled back");
    Run("delete from STAYS where ID <> 44");
    CompareEvery("one row");
    Run("delete from STAYS");
    CompareEvery("no rows");
}

void MinMaxIndexEndsTest::ShowRowsChangedSince() {
    std::vector<std::unique_ptr<TSKNQuery>> Kept = KeepAll();
    int64_t Answered = 0;
    for (const TMinMaxCase& Case : MinMaxCases) Answered += Case.FromIndexEnds ? 1 : 0;
    // Every run of a kept statement the index's ends answer is answered so again.
    // The runs counted are those of the shortcut compared: the plain runs beside them have it off.
    std::atomic<int64_t>& Runs =
        FEntriesCounted ? SKNMinMaxFromIndexEntriesRuns : SKNMinMaxFromIndexEndsRuns;
    auto Compare = [&](const std::string& Step) {
        const int64_t Before = Runs.load();
        CompareKept(Kept, Step);
        EXPECT_EQ(Runs.load() - Before, Answered) << Step;
    };
    Compare("first");
    ChangeElsewhere("insert into STAYS (PRICE, ARRIVAL, NOTHING) values (999.5, '2029-05-05', 3)");
    ChangeElsewhere("insert into EMPTY values (7)");
    Compare("rows added elsewhere");
    Database.StartTransaction();
    Run("delete from STAYS where PRICE > 900 or ID < 10");
    Compare("in the transaction");
    Database.Rollback();
    Compare("rolled back");
    Run("delete from STAYS");
    Run("delete from EMPTY");
    Compare("emptied");
}

TEST_P(MinMaxIndexEndsTest, IndexEndsShowWhatEveryRowShows) { ShowWhatEveryRowShows(); }
TEST_P(MinMaxIndexEndsTest, KeptStatementsShowRowsChangedSince) { ShowRowsChangedSince(); }
TEST_P(MinMaxIndexEntriesTest, EntriesShowWhatTheRecordsShow) { ShowWhatEveryRowShows(); }
TEST_P(MinMaxIndexEntriesTest, KeptStatementsShowRowsChangedSince) { ShowRowsChangedSince(); }

INSTANTIATE_TEST_SUITE_P(Users, MinMaxIndexEndsTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);
INSTANTIATE_TEST_SUITE_P(Users, MinMaxIndexEntriesTest, ::testing::Values(false, true),
                         TShortcutCompareTest::UsersName);

}  // namespace
