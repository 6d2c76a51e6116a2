// The plans behind the front desk's screens give the rows a plain reading of the statement
// gives: a filter on an index with many equal keys (a log window's user), read forward and
// backward and while rows change, each case run on a table with the index and on the same rows
// without it, and checked against the rows worked out here.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "sql_test_support.h"

namespace {

// One row of the log tables as the test wrote it.
struct TLogRow {
    int ID = 0;
    std::optional<std::string> Who;
    std::string Day;
};

// The same rows in LOGINDEXED (an index on WHO, another on MYDAY) and LOGPLAIN (no index but the
// key): many equal WHO values, values differing in case only, nulls and a prefix of another.
class ScreenPlans : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        static const char* const Names[] = {"bob", "Bob", "ann", nullptr, "bob", "bo", "BOB"};
        for (int ID = 1; ID <= 1400; ++ID) {
            TLogRow Row;
            Row.ID = ID;
            if (const char* Name = Names[ID % 7]) Row.Who = Name;
            Row.Day = "2023-01-" + std::to_string(10 + ID * 7 % 19);
            Written.push_back(Row);
        }
        for (const char* Table : {"LOGINDEXED", "LOGPLAIN"}) {
            Run(std::string("create table ") + Table +
                " (ID integer, WHO varchar(10), MYDAY varchar(10), primary key (ID))");
            Run("start transaction");
            for (const TLogRow& Row : Written)
                Run(std::string("insert into ") + Table + " values (" + std::to_string(Row.ID) +
                    ", " + (Row.Who ? "'" + *Row.Who + "'" : std::string("NULL")) + ", '" +
                    Row.Day + "')");
            Run("commit");
        }
        Run("create index LOGINDEXED_WHO on LOGINDEXED (WHO)");
        Run("create index LOGINDEXED_MYDAY on LOGINDEXED (MYDAY)");
    }

    // The rows Keep accepts as the result shows them, ordered by MYDAY descending, then ID.
    template <typename TKeep>
    Rows Expected(TKeep Keep) const {
        std::vector<TLogRow> Kept;
        for (const TLogRow& Row : Written)
            if (Keep(Row)) Kept.push_back(Row);
        std::sort(Kept.begin(), Kept.end(), [](const TLogRow& A, const TLogRow& B) {
            return A.Day != B.Day ? A.Day > B.Day : A.ID < B.ID;
        });
        Rows Result;
        for (const TLogRow& Row : Kept) Result.push_back(Shown(Row));
        return Result;
    }
    static std::string Shown(const TLogRow& Row) {
        return std::to_string(Row.ID) + "," + Row.Who.value_or("NULL") + "," + Row.Day;
    }

    std::vector<TLogRow> Written;
};

struct TScreenFilterCase {
    const char* Where;
    bool (*Keep)(const TLogRow&);
};

const TScreenFilterCase ScreenFilterCases[] = {
    {"WHO = 'bob'", [](const TLogRow& R) { return R.Who == "bob"; }},
    {"WHO = 'Bob'", [](const TLogRow& R) { return R.Who == "Bob"; }},
    {"WHO = 'bo'", [](const TLogRow& R) { return R.Who == "bo"; }},
    {"WHO = 'nobody'", [](const TLogRow&) { return false; }},
    {"WHO IS NULL", [](const TLogRow& R) { return !R.Who; }},
    {"WHO = 'bob' AND MYDAY = '2023-01-12'",
     [](const TLogRow& R) { return R.Who == "bob" && R.Day == "2023-01-12"; }},
    {"WHO = 'bob' AND ID > 1390", [](const TLogRow& R) { return R.Who == "bob" && R.ID > 1390; }},
    {"WHO = 'ann' OR WHO = 'bo'", [](const TLogRow& R) { return R.Who == "ann" || R.Who == "bo"; }},
    {"upper(WHO) = 'BOB'",
     [](const TLogRow& R) { return R.Who == "bob" || R.Who == "Bob" || R.Who == "BOB"; }},
};

TEST_F(ScreenPlans, AFilterOnManyEqualKeysSortedByOtherColumnsGivesTheSameRowsOnBothTables) {
    for (const TScreenFilterCase& Case : ScreenFilterCases) {
        const Rows Want = Expected(Case.Keep);
        for (const char* Table : {"LOGINDEXED", "LOGPLAIN"}) {
            EXPECT_EQ(SQL->Select(std::string("select * from ") + Table + " where " + Case.Where +
                                      " order by MYDAY DESC, ID",
                                  "NULL"),
                      Want)
                << Table << " where " << Case.Where;
        }
    }
}

// The result of a filter without ORDER BY is read through the stored table: forward, backward
// and forward again give the same rows in opposite orders.
TEST_F(ScreenPlans, AFilteredViewOfEqualKeysReadsTheSameRowsForwardAndBackward) {
    for (const char* Where : {"WHO = 'bob'", "WHO = 'nobody'", "WHO = 'BOB' AND ID < 30"}) {
        for (const char* Table : {"LOGINDEXED", "LOGPLAIN"}) {
            SQL->Exec(std::string("select ID from ") + Table + " where " + Where);
            TDataSet* Data = SQL->Result();
            ASSERT_NE(Data, nullptr);
            std::vector<int> Forward, Backward, Again;
            for (Data->First(); !Data->Eof(); Data->Next())
                Forward.push_back(Data->Fields()[0]->AsInteger());
            for (Data->Last(); !Data->Bof(); Data->Prior())
                Backward.push_back(Data->Fields()[0]->AsInteger());
            for (Data->First(); !Data->Eof(); Data->Next())
                Again.push_back(Data->Fields()[0]->AsInteger());
            std::vector<int> Want;
            for (const TLogRow& Row : Written) {
                const bool Keep = std::string(Where) == "WHO = 'bob'" ? Row.Who == "bob"
                                  : std::string(Where) == "WHO = 'BOB' AND ID < 30"
                                      ? Row.Who == "BOB" && Row.ID < 30
                                      : false;
                if (Keep) Want.push_back(Row.ID);
            }
            std::vector<int> Sorted = Forward;
            std::sort(Sorted.begin(), Sorted.end());
            EXPECT_EQ(Sorted, Want) << Table << " where " << Where;
            std::reverse(Backward.begin(), Backward.end());
            EXPECT_EQ(Backward, Forward) << Table << " where " << Where;
            EXPECT_EQ(Again, Forward) << Table << " where " << Where;
        }
    }
}

// Rows among the equal keys deleted, changed to another key and added keep the index and the
// filtered reads right (each finds its entry among hundreds of equal ones).
TEST_F(ScreenPlans, ChangesAmongManyEqualKeysKeepTheFilteredReadsRight) {
    for (const char* Table : {"LOGINDEXED", "LOGPLAIN"}) {
        Run(std::string("delete from ") + Table + " where WHO = 'bob' and ID between 200 and 600");
        Run(std::string("update ") + Table + " set WHO = 'ann' where WHO = 'bob' and ID > 1000");
        Run(std::string("update ") + Table +
            " set MYDAY = '2023-02-01' where WHO = 'bob' and ID < 100");
        Run(std::string("insert into ") + Table + " values (5000, 'bob', '2023-01-15')");
    }
    std::vector<TLogRow> Now;
    for (TLogRow Row : Written) {
        if (Row.Who == "bob" && Row.ID >= 200 && Row.ID <= 600) continue;
        if (Row.Who == "bob" && Row.ID > 1000) Row.Who = "ann";
        if (Row.Who == "bob" && Row.ID < 100) Row.Day = "2023-02-01";
        Now.push_back(Row);
    }
    Now.push_back({5000, std::string("bob"), "2023-01-15"});
    Written = Now;
    for (const TScreenFilterCase& Case : ScreenFilterCases) {
        const Rows Want = Expected(Case.Keep);
        for (const char* Table : {"LOGINDEXED", "LOGPLAIN"})
            EXPECT_EQ(SQL->Select(std::string("select * from ") + Table + " where " + Case.Where +
                                      " order by MYDAY DESC, ID",
                                  "NULL"),
                      Want)
                << Table << " where " << Case.Where;
    }
}

}  // namespace
