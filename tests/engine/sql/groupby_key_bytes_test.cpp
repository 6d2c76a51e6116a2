// Group keys compared by their stored bytes give the groups of keys compared as values: whole
// numbers of several widths, texts and wide texts differing in case and in length, fractions
// (a zero of either sign), dates, one column and two, with nulls beside zeros and empty texts,
// repeats, HAVING, a WHERE, one row and none; over a sorted copy, through an index, and over a
// join whose outer side has no row for some groups.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/groupby_operator.h"
#include "sql_test_support.h"

namespace {

class GroupKeyBytes : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        // KEYSPLAIN has no index for the groups (they come from a sorted copy); KEYSIDX holds
        // the same rows with an index on each group list (they are read through it).
        for (const char* Table : {"KEYSPLAIN", "KEYSIDX"}) {
            Run(std::string("create table ") + Table +
                " (ID integer, N integer, S smallint, B largeint, TXT varchar(20), "
                "WTXT widestring(20), F float, D date, primary key (ID))");
            Run("start transaction");
            // Nulls stand beside zeros (the same bytes once the null is set aside).
            for (int ID = 1; ID <= 160; ++ID)
                Run(std::string("insert into ") + Table + " values " + GroupsRow(ID, true));
            Run("commit");
        }
        Run("create index KEYSIDX_N on KEYSIDX (N)");
        Run("create index KEYSIDX_S on KEYSIDX (S)");
        Run("create index KEYSIDX_B on KEYSIDX (B)");
        Run("create index KEYSIDX_TXT on KEYSIDX (TXT)");
        Run("create index KEYSIDX_WTXT on KEYSIDX (WTXT)");
        Run("create index KEYSIDX_N_TXT on KEYSIDX (N, TXT)");
        Run("create index KEYSIDX_TXT_F on KEYSIDX (TXT, F)");
        Run("create index KEYSIDX_D_S on KEYSIDX (D, S)");
        Run("create table KEYSNONE (ID integer, N integer, TXT varchar(20), primary key (ID))");
        // The outer side of the join: a row for some values of N only.
        Run("create table KEYSOUTER (ID integer, M integer, T varchar(10), primary key (ID))");
        Run("insert into KEYSOUTER values (-2, 0, ''), (0, 0, 'zero'), (1, NULL, NULL)");
    }

    // The rows of Text with keys compared by their bytes, against the same text compared as
    // values; answers how many rows there are.
    size_t ExpectSameGroups(const std::string& Text) {
        Rows Plain;
        {
            const TSwitchedOff Off(SKNGroupKeysByBytes);
            Plain = SQL->Select(Text, "NULL");
        }
        EXPECT_EQ(SQL->Select(Text, "NULL"), Plain) << Text;
        return Plain.size();
    }
};

TEST_F(GroupKeyBytes, GroupsOfKeysComparedByBytesAreTheGroupsOfKeysComparedAsValues) {
    const char* const Groups[] = {"N", "S", "B",      "TXT",    "WTXT",
                                  "F", "D", "N, TXT", "TXT, F", "D, S"};
    const char* const Tails[] = {"", " where ID > 80", " where ID = 42", " where ID < 0",
                                 " having count(*) > 8"};
    size_t Shown = 0;
    for (const char* Table : {"KEYSPLAIN", "KEYSIDX"})
        for (const char* Group : Groups)
            for (const char* Tail : Tails) {
                const bool Having = std::string(Tail).find("having") != std::string::npos;
                Shown += ExpectSameGroups(
                    std::string("select ") + Group + ", count(*), min(ID), max(ID) from " + Table +
                    (Having ? "" : Tail) + " group by " + Group + (Having ? Tail : ""));
            }
    EXPECT_GT(Shown, 300u) << "the groups hold rows";
    // A null key and a zero are groups of their own (an empty text is stored as a null).
    for (const char* Table : {"KEYSPLAIN", "KEYSIDX"})
        EXPECT_EQ(ExpectSameGroups(std::string("select N, count(*) from ") + Table +
                                   " where N = 0 or N is null group by N"),
                  2u);
    EXPECT_EQ(ExpectSameGroups("select N, count(*) from KEYSNONE group by N"), 0u);
    Run("insert into KEYSNONE values (1, NULL, NULL)");
    EXPECT_EQ(ExpectSameGroups("select N, TXT, count(*) from KEYSNONE group by N, TXT"), 1u);
}

TEST_F(GroupKeyBytes, GroupsOverAJoinWithMissingOuterRowsAreTheGroupsOfValues) {
    const std::vector<std::string> Statements = {
        "select O.M, count(*), sum(K.ID) from KEYSPLAIN K left join KEYSOUTER O on O.ID = K.N "
        "group by O.M",
        "select O.T, K.S, count(*) from KEYSPLAIN K left join KEYSOUTER O on O.ID = K.N "
        "group by O.T, K.S",
        "select K.N, O.M, count(*) from KEYSIDX K left join KEYSOUTER O on O.ID = K.N "
        "group by K.N, O.M",
        "select O.M, count(*) from KEYSOUTER O join KEYSIDX K on K.N = O.ID group by O.M",
    };
    size_t Shown = 0;
    for (const std::string& Text : Statements) Shown += ExpectSameGroups(Text);
    EXPECT_GT(Shown, 10u) << "the groups hold rows";
}

}  // namespace
