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
#include <utility>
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

    TSQLRunner Memory{"MEMORY"};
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

// Join keys found by their bytes, hashed, meet the keys the collation meets: texts of letters
// and digits repeated on both sides or on one, differing only in case, nulls, empty texts, a
// key equal to another only by the collation (a soft hyphen it ignores, a Greek letter written
// in its two equal forms) on the summed side or on the other, and empty tables. Each statement
// shows the rows of the ordered map and of the join's sorted copy; the hash answers only where
// every summed key is one it can take.
TEST_F(GroupsOverJoin, JoinKeysFoundByTheirBytesMeetTheKeysTheCollationMeets) {
    struct TKeyCase {
        const char* Name;
        std::vector<std::string> Stays;
        std::vector<std::string> Guests;
        bool StaysHashed;
        bool GuestsHashed;
    };
    const std::string SoftHyphen = "\xC2\xAD";
    const std::string AlphaTonos = "\xCE\xAC";     // the accented alpha of the Greek block
    const std::string AlphaOxia = "\xE1\xBD\xB1";  // the same letter from the extended block
    const std::vector<TKeyCase> Cases = {
        {"repeated, unmatched, case, nulls",
         {"'A1'", "'A1'", "'a1'", "'B2'", "NULL", "'Z9'", "'0042'"},
         {"'A1'", "'a1'", "'a1'", "'B2'", "'C3'", "NULL", "'42'"},
         true,
         true},
        {"a guest's key equal by the collation alone",
         {"'A1'", "'B2'", "'B2'"},
         {"'A" + SoftHyphen + "1'", "'B2'", "'" + SoftHyphen + "B2'"},
         true,
         false},
        {"a stay's key equal by the collation alone",
         {"'B2'", "'A1'", "'A" + SoftHyphen + "1'", "'A1'"},
         {"'A1'", "'B2'"},
         false,
         true},
        {"a Greek letter in its two forms",
         {"'" + AlphaTonos + "1'", "'B2'", "'" + AlphaOxia + "1'"},
         {"'" + AlphaOxia + "1'", "'B2'", "'" + AlphaTonos + "1'"},
         false,
         false},
        {"empty texts", {"''", "'A1'", "''"}, {"'" + SoftHyphen + "'", "''", "'A1'"}, true, false},
        {"no guests", {"'A1'", "NULL"}, {}, true, true},
        {"no stays", {}, {"'A1'", "NULL"}, true, true},
    };
    const std::vector<std::pair<std::string, bool>> Statements = {
        {"select COUNTRY, count(*), sum(AMT) from HKSTAY join HKGUEST on HKSTAY.CODE = "
         "HKGUEST.CODE group by COUNTRY",
         true},
        {"select HKSTAY.N, count(*), sum(HKGUEST.K) from HKSTAY join HKGUEST on HKSTAY.CODE = "
         "HKGUEST.CODE group by HKSTAY.N",
         false},
        {"select COUNTRY, count(*), sum(AMT) from HKSTAY join HKGUEST on HKSTAY.NCODE = "
         "HKGUEST.NCODE group by COUNTRY",
         true},
    };
    Run("create table HKSTAY (ID integer, CODE widestring(12), NCODE varchar(12), N integer, AMT "
        "currency, primary key (ID))");
    Run("create table HKGUEST (ID integer, CODE widestring(12), NCODE varchar(12), COUNTRY "
        "varchar(10), K integer, primary key (ID))");
    size_t Shown = 0;
    for (const TKeyCase& Case : Cases) {
        Run("delete from HKSTAY");
        Run("delete from HKGUEST");
        for (size_t i = 0; i < Case.Stays.size(); ++i)
            Run("insert into HKSTAY values (" + std::to_string(i) + ", " + Case.Stays[i] + ", " +
                Case.Stays[i] + ", " + std::to_string(i % 3) + ", " + std::to_string(i + 1) +
                ".5)");
        for (size_t i = 0; i < Case.Guests.size(); ++i)
            Run("insert into HKGUEST values (" + std::to_string(i) + ", " + Case.Guests[i] + ", " +
                Case.Guests[i] + ", 'C" + std::to_string(i % 2) + "', " +
                std::to_string(10 * i + 1) + ")");
        for (const auto& [Text, StaysSummed] : Statements) {
            Rows Copied, Ordered;
            {
                const TSwitchedOff Off(SKNGroupsGatheredOverJoins);
                Copied = SQL->Select(Text, "NULL");
            }
            {
                const TSwitchedOff Off(SKNJoinKeysHashed);
                Ordered = SQL->Select(Text, "NULL");
            }
            const int64_t Gathered = SKNGroupsGatheredOverJoinsRuns.load();
            const int64_t Hashed = SKNJoinKeysHashedRuns.load();
            EXPECT_EQ(SQL->Select(Text, "NULL"), Copied) << Case.Name << ": " << Text;
            EXPECT_EQ(Ordered, Copied) << Case.Name << ": " << Text;
            EXPECT_EQ(SKNGroupsGatheredOverJoinsRuns.load() - Gathered, 1) << Case.Name;
            EXPECT_EQ(SKNJoinKeysHashedRuns.load() - Hashed,
                      (StaysSummed ? Case.StaysHashed : Case.GuestsHashed) ? 1 : 0)
                << Case.Name << ": " << Text;
            Shown += Copied.size();
        }
    }
    EXPECT_GT(Shown, 20u) << "the joins meet rows";
    // The keys equal by the collation alone meet: each stay 'A1' meets the guest whose key holds
    // a soft hyphen, and the two forms of the Greek letter meet each other.
    Run("delete from HKSTAY");
    Run("delete from HKGUEST");
    for (const std::string& Row : {std::string("HKSTAY values (1, 'A1', 'A1', 0, 1)"),
                                   std::string("HKSTAY values (2, 'A1', 'A1', 0, 1)"),
                                   "HKSTAY values (3, '" + AlphaTonos + "', '', 0, 1)",
                                   "HKGUEST values (1, 'A" + SoftHyphen + "1', '', 'C0', 1)",
                                   "HKGUEST values (2, '" + AlphaOxia + "', '', 'C1', 1)"})
        Run("insert into " + Row);
    EXPECT_EQ(SQL->Select(Statements[0].first, "NULL"), (Rows{"C0,2,2", "C1,1,1"}));
}

// Groups whose summed table must hold a date or a whole number in a range read only the
// records an index gives in that range, in stored order, and are the groups read both ways and
// of the join's sorted copy: both bounds, strict bounds equal to stored values, a bound written
// before the column, an equality, a descending index, a range past every value. A range with
// no lower bound (where a null may be kept) or holding most of the values is read as before.
TEST_F(GroupsOverJoin, RowsOfARangeReadFromTheIndexAreTheRowsOfTheRange) {
    Run("insert into GJSTAY values (200, 'g1', 'g1', 1, 7.25, 3, 1.5, NULL)");
    Run("insert into GJSTAY values (201, 'g2', 'g2', 1, 9.25, NULL, 1.5, NULL)");
    Run("create index GJBYD on GJSTAY (D)");
    Run("create index GJBYN on GJSTAY (N desc)");
    const std::vector<std::pair<std::string, bool>> Cases = {
        {"GJSTAY.D >= '10/03/2026' and GJSTAY.D <= '12/03/2026'", true},
        {"GJSTAY.D > '10/03/2026' and GJSTAY.D < '13/03/2026'", true},
        {"'10/03/2026' <= GJSTAY.D and GJSTAY.D <= '11/03/2026' and GJSTAY.SRC <> 2", true},
        {"GJSTAY.D = '05/03/2026'", true},
        {"GJSTAY.N >= 6", true},
        {"GJSTAY.N >= 6 and GJSTAY.N < 3000000000", true},
        {"GJSTAY.D >= '01/01/2027'", true},
        {"GJSTAY.D <= '03/03/2026'", false},
        {"GJSTAY.D >= '02/03/2026'", false},
    };
    size_t Shown = 0;
    for (const auto& [Condition, Taken] : Cases) {
        const std::string Text = "select COUNTRY, count(*), sum(AMT), sum(N) from " +
                                 std::string(JoinStays) + " where " + Condition +
                                 " group by COUNTRY";
        Rows Plain;
        {
            const TSwitchedOff Off(SKNRangeRowsFromIndexEntries);
            const int64_t Before = SKNRangeRowsFromIndexEntriesRuns;
            Plain = SQL->Select(Text, "NULL");
            EXPECT_EQ(SKNRangeRowsFromIndexEntriesRuns, Before) << Condition;
        }
        const int64_t Before = SKNRangeRowsFromIndexEntriesRuns;
        EXPECT_EQ(SQL->Select(Text, "NULL"), Plain) << Condition;
        EXPECT_EQ(SKNRangeRowsFromIndexEntriesRuns - Before, Taken ? 1 : 0) << Condition;
        EXPECT_EQ(ExpectSameRows(Text), Plain.size()) << Condition;
        Shown += Plain.size();
    }
    EXPECT_GT(Shown, 15u) << "the ranges meet rows";
}

// Groups with no aggregate in the select list gathered over a join (nothing summed up per key
// but the key's group columns) are the groups of the join's sorted copy: whole-number and text
// keys, a join written in WHERE, a further WHERE, HAVING, a constant column, in a file and in
// memory, live or not.
TEST_F(GroupsOverJoin, GroupsWithNoAggregateAreTheGroupsOfTheJoinsSortedCopy) {
    struct TNoAggregateCase {
        const char* Text;
        Rows Expected;
    };
    const std::vector<TNoAggregateCase> Cases = {
        {"select NA.K from NA join NB on NA.K = NB.K group by NA.K", {"1", "2"}},
        {"select NA.T from NA join NB on NA.T = NB.T group by NA.T", {"x1", "x2"}},
        {"select NB.K from NA, NB where NA.K = NB.K group by NB.K", {"1", "2"}},
        {"select NA.K from NA join NB on NA.K = NB.K where NA.ID > 1 group by NA.K", {"2"}},
        {"select NA.K from NA join NB on NA.K = NB.K group by NA.K having NA.K > 1", {"2"}},
        {"select NA.K, 'c' from NA join NB on NA.K = NB.K group by NA.K", {"1,c", "2,c"}},
        {"select NA.T, NB.ID from NA join NB on NA.T = NB.T group by NA.T, NB.ID",
         {"x1,1", "x2,2"}},
    };
    for (TSQLRunner* Runner : {SQL.get(), &Memory})
        for (const char* Table : {"NA", "NB"}) {
            Runner->Exec(std::string("create table ") + Table +
                         " (ID integer, K integer, T varchar(10))");
            Runner->Exec(std::string("insert into ") + Table +
                         (std::string(Table) == "NA"
                              ? " values (1, 1, 'x1'), (2, 2, 'x2'), (3, 2, 'x2')"
                              : " values (1, 1, 'x1'), (2, 2, 'x2'), (3, 3, 'x3')"));
        }
    for (const char* Store : {"Hotel", "MEMORY"})
        for (const bool Live : {false, true})
            for (const TNoAggregateCase& Case : Cases) {
                const std::string Name =
                    std::string(Store) + (Live ? ", live: " : ": ") + Case.Text;
                const auto Shown = [&] {
                    auto Query = PreparedQuery(Store, Case.Text, Live);
                    Query->Open();
                    return ShownRows(*Query, "NULL");
                };
                Rows Copied;
                {
                    const TSwitchedOff Off(SKNGroupsGatheredOverJoins);
                    Copied = Shown();
                }
                const int64_t Gathered = SKNGroupsGatheredOverJoinsRuns.load();
                EXPECT_EQ(Shown(), Copied) << Name;
                EXPECT_EQ(Copied, Case.Expected) << Name;
                EXPECT_EQ(SKNGroupsGatheredOverJoinsRuns.load() - Gathered, 1) << Name;
            }
    for (const char* Table : {"NA", "NB"}) Memory.ExecCode(std::string("drop table ") + Table);
}

}  // namespace
