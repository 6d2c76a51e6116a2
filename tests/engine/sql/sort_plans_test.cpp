// Sorts, groups and filters on indexed columns give the rows a plain reading gives: the same
// statement on a table with indexes and on the same rows without them, sorted by whole and by
// long text values (which an index keeps cut short), both ways, with nulls, repeats, empty
// results, OR across indexed and unindexed columns and BETWEEN with either order of bounds.

#include <gtest/gtest.h>

#include <string>

#include "sql_test_support.h"

namespace {

// SORTIDX (indexes on N, on TXT and on N, TXT) and SORTPLAIN (only the key) hold the same rows:
// N repeats and is sometimes null; TXT shares a long prefix, differs in case and in what
// follows the prefix, and is sometimes null; M has no index in either table.
class SortPlans : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        static const char* const Tails[] = {"apple", "Apple", "banana", "apple pie", "Banana"};
        for (const char* Table : {"SORTIDX", "SORTPLAIN"}) {
            Run(std::string("create table ") + Table +
                " (ID integer, N integer, TXT varchar(60), M integer, primary key (ID))");
            Run("start transaction");
            for (int ID = 1; ID <= 400; ++ID) {
                const std::string N = ID % 11 == 0 ? "NULL" : std::to_string(ID * 7 % 23);
                const std::string Txt = ID % 13 == 0 ? "NULL"
                                                     : "'a shared beginning of thirty " +
                                                           std::string(Tails[ID * 3 % 5]) + "'";
                Run(std::string("insert into ") + Table + " values (" + std::to_string(ID) + ", " +
                    N + ", " + Txt + ", " + std::to_string(ID % 9) + ")");
            }
            Run("commit");
        }
        Run("create index SORTIDX_N on SORTIDX (N)");
        Run("create index SORTIDX_TXT on SORTIDX (TXT)");
        Run("create index SORTIDX_N_TXT on SORTIDX (N, TXT)");
    }

    // The statement's rows on both tables must be equal; answers how many there are.
    size_t ExpectSameOnBoth(const std::string& Head, const std::string& Tail) {
        const Rows Plain = SQL->Select(Head + "SORTPLAIN" + Tail, "NULL");
        EXPECT_EQ(SQL->Select(Head + "SORTIDX" + Tail, "NULL"), Plain) << Head << "..." << Tail;
        return Plain.size();
    }
};

TEST_F(SortPlans, SortsAndFiltersGiveTheSameRowsWithAndWithoutIndexes) {
    const char* const Wheres[] = {
        "",
        " where N = 5",
        " where N = 99",
        " where N is null",
        " where N between 4 and 9",
        " where N between 9 and 4",
        " where TXT between 'a shared beginning of thirty apple' and "
        "'a shared beginning of thirty b'",
        " where N = 5 or N = 17",
        " where N = 5 or TXT = 'a shared beginning of thirty Banana'",
        " where N = 5 or M = 3",
        " where (N = 3 or N = 8) and (TXT = 'a shared beginning of thirty apple' or M = 2)",
        " where N >= 20 or TXT is null",
    };
    const char* const Orders[] = {
        " order by ID",           " order by TXT, ID",
        " order by TXT DESC, ID", " order by N DESC, TXT, ID DESC",
        " order by M, N, ID",
    };
    for (const char* Where : Wheres)
        for (const char* Order : Orders) {
            const size_t Count =
                ExpectSameOnBoth("select ID, N, TXT, M from ", std::string(Where) + Order);
            // The cases with rows have them, and the ones without (a key no row has, reversed
            // bounds) are empty on both tables.
            const std::string Text = Where;
            const bool Empty = Text == " where N = 99" || Text == " where N between 9 and 4";
            EXPECT_EQ(Count == 0, Empty) << Where;
            if (Text.empty()) {
                EXPECT_EQ(Count, 400u);
            }
        }
}

TEST_F(SortPlans, GroupsGiveTheSameRowsWithAndWithoutIndexes) {
    for (const char* Where :
         {"", " where N between 2 and 12", " where N = 5 or M = 1", " where N = 999"}) {
        ExpectSameOnBoth("select N, count(*), min(ID), max(TXT) from ",
                         std::string(Where) + " group by N order by N");
        ExpectSameOnBoth("select TXT, count(*), sum(M) from ",
                         std::string(Where) + " group by TXT order by TXT DESC");
    }
}

// Groups of a table in a file without an index for them are read from a copy of the rows put
// in group order: they come out as the groups of the same rows read through an index, in
// group order without ORDER BY, by one or more columns of whole numbers, texts differing in
// case, fractions and dates, with nulls, repeats, HAVING, a WHERE, one row and none.
TEST_F(SortPlans, GroupsOfASortedCopyComeOutAsGroupsReadThroughAnIndex) {
    for (const char* Table : {"GRPIDX", "GRPPLAIN"}) {
        Run(std::string("create table ") + Table +
            " (ID integer, N integer, TXT varchar(20), F float, D date, primary key (ID))");
        Run("start transaction");
        for (int ID = 1; ID <= 300; ++ID) {
            static const char* const Words[] = {"'pear'", "'Pear'", "NULL", "'apple'", "'PEAR'"};
            const std::string N = ID % 7 == 0 ? "NULL" : std::to_string((ID * 5 % 17) - 8);
            const std::string F = ID % 10 == 0 ? "NULL" : std::to_string(ID % 6) + ".25";
            const std::string D = ID % 12 == 0 ? "NULL"
                                               : "'2026-0" + std::to_string(ID % 3 + 1) + "-1" +
                                                     std::to_string(ID % 4) + "'";
            Run(std::string("insert into ") + Table + " values (" + std::to_string(ID) + ", " + N +
                ", " + Words[ID % 5] + ", " + F + ", " + D + ")");
        }
        Run("commit");
    }
    Run("create index GRPIDX_N on GRPIDX (N)");
    Run("create index GRPIDX_TXT on GRPIDX (TXT)");
    Run("create index GRPIDX_F on GRPIDX (F)");
    Run("create index GRPIDX_D on GRPIDX (D)");
    Run("create index GRPIDX_TXT_N on GRPIDX (TXT, N)");
    Run("create index GRPIDX_D_F on GRPIDX (D, F)");
    Run("create table GRPEMPTYIDX (ID integer, N integer, primary key (ID))");
    Run("create table GRPEMPTYPLAIN (ID integer, N integer, primary key (ID))");
    Run("create index GRPEMPTYIDX_N on GRPEMPTYIDX (N)");
    auto SameOnBoth = [&](const std::string& Head, const std::string& From,
                          const std::string& Tail) {
        const Rows Plain = SQL->Select(Head + From + "PLAIN" + Tail, "NULL");
        EXPECT_EQ(SQL->Select(Head + From + "IDX" + Tail, "NULL"), Plain) << Head << Tail;
        return Plain.size();
    };
    const char* const Groups[] = {"N", "TXT", "F", "D", "TXT, N", "D, F"};
    const char* const Tails[] = {"", " where ID > 150", " where ID = 42", " where ID < 0",
                                 " having count(*) > 3"};
    size_t Shown = 0;
    for (const char* Group : Groups)
        for (const char* Tail : Tails) {
            const bool Having = std::string(Tail).find("having") != std::string::npos;
            const std::string Where = Having ? "" : Tail;
            Shown +=
                SameOnBoth(std::string("select ") + Group + ", count(*), min(ID), max(ID) from ",
                           "GRP", Where + " group by " + Group + (Having ? Tail : ""));
        }
    EXPECT_GT(Shown, 200u) << "the groups hold rows";
    EXPECT_EQ(SameOnBoth("select N, count(*) from ", "GRPEMPTY", " group by N"), 0u);
    Run("insert into GRPEMPTYIDX values (1, 5)");
    Run("insert into GRPEMPTYPLAIN values (1, 5)");
    EXPECT_EQ(SameOnBoth("select N, count(*) from ", "GRPEMPTY", " group by N"), 1u);
}

}  // namespace
