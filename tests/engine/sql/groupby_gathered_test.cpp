// Groups gathered in memory from a stored table's rows are the groups of the table's sorted
// copy, in the same order with the same values: every aggregate (DISTINCT ones too), HAVING,
// ORDER BY over the groups, computed items, several keys, whole numbers of three widths, texts
// and wide texts differing in case and length, fractions and dates (left to the copy), nulls,
// a WHERE keeping one row or none, and groups past the bound, where the gathering gives way to
// the copy at its first row, at its last or between; GROUP BY under a join and in subqueries.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/groupby_operator.h"
#include "sql_test_support.h"

namespace {

// Sets the most groups gathered for a scope; the default comes back at its end.
class TGatheredLimit {
public:
    explicit TGatheredLimit(int64_t Groups) { SKNGroupsGatheredLimit = Groups; }
    ~TGatheredLimit() { SKNGroupsGatheredLimit = SKNGroupsGatheredLimitDefault; }
    TGatheredLimit(const TGatheredLimit&) = delete;
    TGatheredLimit& operator=(const TGatheredLimit&) = delete;
};

class GroupsGathered : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        // No index for the groups: they come from a sorted copy, or are gathered.
        Run("create table GATH (ID integer, N integer, S smallint, B largeint, TXT varchar(20), "
            "WTXT widestring(20), F float, D date, primary key (ID))");
        Run("start transaction");
        for (int ID = 1; ID <= 160; ++ID) Run("insert into GATH values " + GroupsRow(ID, true));
        Run("commit");
        Run("create table GATHSIDE (ID integer, M integer, T varchar(10), primary key (ID))");
        Run("insert into GATHSIDE values (0, 0, 'zero'), (1, NULL, 'one'), (2, 5, 'two')");
        Run("create table GATHNONE (ID integer, N integer, TXT varchar(20))");
    }

    // The rows of Text from the sorted copy, against the rows gathered (with the default
    // bound, and past bounds that make the gathering give way at the first group, the third
    // and the last); answers how many rows there are.
    size_t ExpectSameRows(const std::string& Text) {
        Rows Copied;
        {
            const TSwitchedOff Off(SKNGroupsGathered);
            Copied = SQL->Select(Text, "NULL");
        }
        EXPECT_EQ(SQL->Select(Text, "NULL"), Copied) << Text;
        for (const int64_t Limit : {int64_t{0}, int64_t{2}, int64_t{20}}) {
            const TGatheredLimit Bound(Limit);
            EXPECT_EQ(SQL->Select(Text, "NULL"), Copied) << Text << ", at most " << Limit;
        }
        return Copied.size();
    }
};

TEST_F(GroupsGathered, GatheredGroupsAreTheGroupsOfTheSortedCopy) {
    const char* const Groups[] = {"N", "S",  "B",      "TXT",    "WTXT",    "F",
                                  "D", "ID", "N, TXT", "TXT, N", "B, S, N", "D, S"};
    const char* const Tails[] = {"",
                                 " where ID > 80",
                                 " where ID = 42",
                                 " where ID < 0",
                                 " having count(*) > 8",
                                 " having sum(ID) > 1500",
                                 " order by 2 desc, 1"};
    size_t Shown = 0;
    for (const char* Group : Groups)
        for (const char* Tail : Tails) {
            const std::string After = Tail;
            const bool Where = After.find("where") != std::string::npos;
            Shown += ExpectSameRows(
                std::string("select ") + Group +
                ", count(*), count(TXT), sum(N), avg(B), min(TXT), max(WTXT), min(F), max(D), "
                "count(distinct S), sum(distinct N), avg(distinct ID) from GATH" +
                (Where ? After : "") + " group by " + Group + (Where ? "" : After));
        }
    EXPECT_GT(Shown, 500u) << "the groups hold rows";
    // A null key and a zero are groups of their own.
    EXPECT_EQ(ExpectSameRows("select N, count(*) from GATH where N = 0 or N is null group by N"),
              2u);
    EXPECT_EQ(ExpectSameRows("select N, count(*) from GATHNONE group by N"), 0u);
}

TEST_F(GroupsGathered, ComputedItemsHavingAndNestedGroupsAreTheSortedCopys) {
    const std::vector<std::string> Statements = {
        // Computed items over the group columns and over the aggregates.
        "select N + 1, TXT || '!', sum(ID) * 2, count(*) + min(S) from GATH group by N, TXT",
        "select S, sum(ID) / count(*), max(ID) - min(ID) from GATH group by S",
        // An aggregate only HAVING reads, and HAVING over a group column.
        "select TXT from GATH group by TXT having count(distinct N) > 2",
        "select N, count(*) from GATH group by N having N > 0 and max(TXT) >= 'pea'",
        "select distinct S, count(*) from GATH group by S, N",
        "select N, count(*) from GATH where TXT = 'pear' group by N order by 2, 1 desc",
        // A group column named by its alias, and one computed below the grouping.
        "select N as K, count(*) from GATH group by K",
        "select N * 2 as K, count(*) from GATH group by K",
        // Under a join, and in subqueries.
        "select M, count(*), sum(GATH.ID) from GATH join GATHSIDE on GATHSIDE.ID = GATH.S "
        "group by M",
        "select ID, N from GATH where ID in (select max(ID) from GATH group by TXT) order by ID",
        "select * from (select N, count(*) as C from GATH group by N) X where C > 20",
        "select top 2 S, count(*) from GATH group by S order by S desc",
    };
    for (const std::string& Text : Statements) EXPECT_GT(ExpectSameRows(Text), 0u) << Text;
    // A sum of texts fails as it fails over the copy.
    for (const char* Text : {"select N, sum(TXT) from GATH group by N",
                             "select TXT, avg(WTXT) from GATH group by TXT"}) {
        int32_t Copied = 0;
        {
            const TSwitchedOff Off(SKNGroupsGathered);
            Copied = RunCode(Text);
        }
        EXPECT_NE(Copied, 0) << Text;
        EXPECT_EQ(RunCode(Text), Copied) << Text;
    }
}

// Rows that all fall in one group, and a table of one row, over several keys of each kind.
TEST_F(GroupsGathered, OneGroupAndOneRowAreTheSortedCopys) {
    Run("insert into GATHNONE values (7, 3, 'x')");
    for (const char* Group : {"N", "TXT", "N, TXT", "TXT, N, ID"})
        EXPECT_EQ(ExpectSameRows(std::string("select ") + Group +
                                 ", count(*), sum(ID), min(TXT) from GATHNONE group by " + Group),
                  1u)
            << Group;
    Run("update GATH set N = 4, TXT = 'same'");
    EXPECT_EQ(ExpectSameRows("select N, TXT, count(*), sum(ID), avg(S) from GATH group by N, TXT"),
              1u);
    // The table's rows once more: nothing was counted twice.
    EXPECT_EQ(SQL->Select("select N, count(*), sum(ID) from GATH group by N", "NULL"),
              Rows{"4,160,12880"});
}

}  // namespace
