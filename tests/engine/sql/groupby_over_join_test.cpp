// Groups of an inner join of two stored tables gathered from the tables' rows, the rows of the
// table the aggregates read summed up per join key first, are the groups of the join's sorted
// copy, in the same order with the same values: group columns of either table or both, keys
// that repeat on both sides, nulls in join keys and in group keys, texts differing in case,
// whole-number and text keys and keys of two types, WHERE, HAVING and ORDER BY of aggregates,
// an empty side, and the statements the gathering leaves to the copy (a fraction summed, AVG,
// DISTINCT, a least or greatest text or fraction, aggregates over both tables, an outer join,
// groups past the bound).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/groupby_operator.h"
#include "sql_test_support.h"

namespace {

// Sets the most groups gathered for a scope; the default comes back at its end.
class TJoinGroupsLimit {
public:
    explicit TJoinGroupsLimit(int64_t Groups) { SKNGroupsGatheredLimit = Groups; }
    ~TJoinGroupsLimit() { SKNGroupsGatheredLimit = SKNGroupsGatheredLimitDefault; }
    TJoinGroupsLimit(const TJoinGroupsLimit&) = delete;
    TJoinGroupsLimit& operator=(const TJoinGroupsLimit&) = delete;
};

const char* const JoinStays = "GJSTAY join GJGUEST on GJSTAY.GCODE = GJGUEST.GCODE";

class GroupsOverJoin : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table GJSTAY (ID integer, GCODE varchar(10), WCODE widestring(10), SRC "
            "integer, AMT currency, N integer, F float, D date, primary key (ID))");
        Run("create table GJGUEST (ID integer, GCODE varchar(10), COUNTRY varchar(20), K "
            "integer, TK varchar(5), primary key (ID))");
        Run("create table GJNONE (ID integer, GCODE varchar(10), COUNTRY varchar(20))");
        const char* const Countries[] = {"'Greece'", "'greece'", "'Italy'", "NULL", "'Malta'"};
        Run("start transaction");
        for (int ID = 1; ID <= 120; ++ID) {
            // Every fifth stay has no guest code; codes 'g0'..'g30' and one 'G1' in capitals.
            const std::string Code = ID % 5 == 0 ? "NULL"
                                     : ID == 7   ? "'G1'"
                                                 : "'g" + std::to_string(ID % 31) + "'";
            Run("insert into GJSTAY values (" + std::to_string(ID) + ", " + Code + ", " + Code +
                ", " + (ID % 9 == 0 ? std::string("NULL") : std::to_string(ID % 4)) + ", " +
                std::to_string(ID * 3) + ".25, " +
                (ID % 11 == 0 ? std::string("NULL") : std::to_string(ID % 7)) + ", " +
                std::to_string(ID) + ".5, '" + std::to_string(ID % 28 + 1) + "/03/2026')");
        }
        // Guests: codes 'g0'..'g40' (those past 'g30' have no stay), 'g3' and 'g4' twice, one
        // without a code; TK a whole number as a text, some with a leading zero or none.
        for (int ID = 1; ID <= 44; ++ID) {
            const int CodeNo = ID <= 41 ? ID - 1 : ID - 39;
            const std::string Code =
                ID == 44 ? std::string("NULL") : "'g" + std::to_string(CodeNo) + "'";
            Run("insert into GJGUEST values (" + std::to_string(ID) + ", " + Code + ", " +
                Countries[ID % 5] + ", " +
                (ID % 6 == 0 ? std::string("NULL") : std::to_string(ID % 3)) + ", " +
                (ID % 10 == 0  ? std::string("NULL")
                 : ID % 4 == 0 ? "'0" + std::to_string(ID % 5) + "'"
                               : "'" + std::to_string(ID % 5) + "'") +
                ")");
        }
        Run("commit");
    }

    // The rows of Text from the join's sorted copy against those gathered (also past bounds
    // that make the gathering give way at its first group and its third); answers how many
    // rows there are.
    size_t ExpectSameRows(const std::string& Text) {
        Rows Copied;
        {
            const TSwitchedOff Off(SKNGroupsGatheredOverJoins);
            Copied = SQL->Select(Text, "NULL");
        }
        EXPECT_EQ(SQL->Select(Text, "NULL"), Copied) << Text;
        for (const int64_t Limit : {int64_t{0}, int64_t{2}}) {
            const TJoinGroupsLimit Bound(Limit);
            EXPECT_EQ(SQL->Select(Text, "NULL"), Copied) << Text << ", at most " << Limit;
        }
        return Copied.size();
    }

    int64_t GatheredRuns(const std::string& Text) {
        const int64_t Before = SKNGroupsGatheredOverJoinsRuns.load();
        SQL->Select(Text, "NULL");
        return SKNGroupsGatheredOverJoinsRuns.load() - Before;
    }
};

TEST_F(GroupsOverJoin, GatheredGroupsAreTheGroupsOfTheJoinsSortedCopy) {
    const std::string Join = JoinStays;
    const std::vector<std::string> Statements = {
        // Group columns of the other table, of the summed one, and of both.
        "select COUNTRY, count(*) from " + Join + " group by COUNTRY",
        "select COUNTRY, count(*) as TOTAL from " + Join + " group by COUNTRY order by TOTAL desc",
        "select COUNTRY, K, count(*), sum(AMT), min(N), max(D), count(N), sum(N + 1) from " + Join +
            " group by COUNTRY, K",
        "select SRC, count(*), sum(AMT), max(GJSTAY.GCODE) from " + Join + " group by SRC",
        "select SRC, COUNTRY, count(*), sum(N), min(WCODE) from " + Join +
            " group by SRC, COUNTRY order by 3 desc, 1, 2",
        "select GJSTAY.GCODE, K, count(*), sum(AMT) from " + Join + " group by GJSTAY.GCODE, K",
        // WHERE on either table, HAVING, and a join written in WHERE.
        "select COUNTRY, count(*), sum(AMT) from " + Join + " where N > 2 group by COUNTRY",
        "select COUNTRY, count(*) from " + Join + " where K = 1 group by COUNTRY",
        "select COUNTRY, sum(N) from " + Join + " group by COUNTRY having count(*) > 10",
        "select K, count(*) from GJGUEST, GJSTAY where GJGUEST.GCODE = GJSTAY.GCODE group by K",
        // Whole-number keys, the summed table written second, a key no row matches.
        "select COUNTRY, count(*), sum(AMT) from GJSTAY join GJGUEST on GJSTAY.SRC = GJGUEST.K "
        "group by COUNTRY",
        "select COUNTRY, count(*) from GJGUEST join GJSTAY on GJGUEST.GCODE = GJSTAY.GCODE "
        "group by COUNTRY",
        "select COUNTRY, count(*) from " + Join + " where N > 100 group by COUNTRY",
        "select COUNTRY, count(*) from GJSTAY join GJNONE on GJSTAY.GCODE = GJNONE.GCODE group "
        "by COUNTRY",
        // Left to the copy: a fraction summed, AVG, DISTINCT, a least or greatest text or
        // fraction, both tables summed, an outer join.
        "select COUNTRY, sum(F) from " + Join + " group by COUNTRY",
        "select COUNTRY, avg(N) from " + Join + " group by COUNTRY",
        "select COUNTRY, count(distinct N) from " + Join + " group by COUNTRY",
        "select COUNTRY, min(GJGUEST.GCODE), max(F) from " + Join + " group by COUNTRY",
        "select COUNTRY, sum(N) + sum(K) from " + Join + " group by COUNTRY",
        "select COUNTRY, count(*) from GJSTAY left join GJGUEST on GJSTAY.GCODE = GJGUEST.GCODE "
        "group by COUNTRY",
        // Keys of two types, compared in their common type.
        "select COUNTRY, count(*) from GJSTAY join GJGUEST on GJSTAY.WCODE = GJGUEST.GCODE group "
        "by COUNTRY",
        "select COUNTRY, count(*), sum(AMT) from GJSTAY join GJGUEST on GJSTAY.N = GJGUEST.TK "
        "group by COUNTRY",
        "select TK, count(*) from GJSTAY join GJGUEST on GJSTAY.SRC = GJGUEST.TK group by TK",
        // Group columns computed from one table's columns, and a WHERE naming one of them.
        "select K * 2 as KK, count(*) from " + Join + " group by KK",
        "select extract(month from D) as MD, extract(year from D) as YD, count(*), sum(AMT) "
        "from " +
            Join + " where N > 0 and YD = 2026 group by MD, YD order by YD, MD",
        "select extract(day from D) as DD, COUNTRY, count(*) from " + Join +
            " group by DD, COUNTRY",
        "select COUNTRY || '!' as C, GJSTAY.GCODE || K as GK, count(*) from " + Join +
            " group by C, GK",
        "select extract(day from D) as DD, K, count(*) from " + Join +
            " where DD > 9 and K = 1 group by DD, K",
        "select extract(day from D) as DD, count(*) from " + Join +
            " where DD + K > 12 group by DD",
    };
    size_t Shown = 0;
    for (const std::string& Text : Statements) Shown += ExpectSameRows(Text);
    EXPECT_GT(Shown, 60u) << "the groups hold rows";
}

TEST_F(GroupsOverJoin, TheGatheringAnswersOnlyTheStatementsItFits) {
    const std::string Join = JoinStays;
    // Gathered: one run each.
    for (const std::string& Text :
         {"select COUNTRY, count(*) from " + Join + " group by COUNTRY",
          "select SRC, COUNTRY, sum(AMT), min(N) from " + Join + " group by SRC, COUNTRY",
          std::string("select COUNTRY, count(*) from GJSTAY join GJGUEST on GJSTAY.SRC = "
                      "GJGUEST.K group by COUNTRY"),
          "select extract(year from D) as YD, count(*), sum(AMT) from " + Join + " group by YD",
          std::string("select TK, count(*) from GJSTAY join GJGUEST on GJSTAY.SRC = GJGUEST.TK "
                      "group by TK"),
          "select extract(month from D) as MD, extract(year from D) as YD, count(*) from " + Join +
              " where YD = 2026 group by MD, YD order by YD, MD"})
        EXPECT_EQ(GatheredRuns(Text), 1) << Text;
    // Left to the join's copy.
    for (const std::string& Text :
         {"select COUNTRY, avg(N) from " + Join + " group by COUNTRY",
          "select COUNTRY, sum(F) from " + Join + " group by COUNTRY",
          "select K, max(WCODE) from " + Join + " group by K",
          "select COUNTRY, sum(N) + sum(K) from " + Join + " group by COUNTRY",
          std::string("select COUNTRY, count(*) from GJSTAY left join GJGUEST on GJSTAY.GCODE = "
                      "GJGUEST.GCODE group by COUNTRY"),
          "select count(*) from " + Join})
        EXPECT_EQ(GatheredRuns(Text), 0) << Text;
    {
        const TSwitchedOff Off(SKNGroupsGatheredOverJoins);
        EXPECT_EQ(GatheredRuns("select COUNTRY, count(*) from " + Join + " group by COUNTRY"), 0);
    }
    // The counts the join's rows make: nulls on either side meet no partner, 'G1' is not 'g1',
    // and the guests 'g3' and 'g4' (twice each) meet each of their three stays.
    EXPECT_EQ(SQL->Select("select K, count(*) from " + Join +
                              " where GJSTAY.GCODE in ('g3', 'g4') or GJSTAY.ID = 7 group by K",
                          "NULL"),
              (Rows{"NULL,3", "1,6", "2,3"}));
}

}  // namespace
