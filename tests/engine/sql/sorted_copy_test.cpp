// An ORDER BY copy whose records are put in order themselves shows exactly the rows of the same
// copy read through an index made for the order: numbers, fractions, dates, texts differing in
// case and accents, Greek under its own code page, wide texts, nulls and repeats (equal keys
// in the copy's own order), DESC and mixed directions, computed columns, TOP, DISTINCT, no rows
// and one row; and a kept statement sorts its refilled copy again as rows change between runs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "code_page_scope.h"
#include "engine/components/query.h"
#include "engine/sql/relational_operator.h"
#include "engine/storage/tables/temporary_engine.h"
#include "sql_test_support.h"

namespace {

// Reads ORDER BY copies through an index for a scope, and sorts them again at its end.
using TIndexedCopies = TSetOff<SKNSetResultSortInPlace>;

// SortedCopyTexts (UTF-8) of TXT and WTXT: repeats, case and accent twins, Greek with and without a
// tonos, a final sigma, empty, a shared long beginning; every seventh row is null.
const std::vector<const char*> SortedCopyTexts = {
    "pear",
    "Pear",
    "PEAR",
    "apple",
    "",
    "\xc3\xa9t\xc3\xa9",                                 // accented
    "ete",                                               // its unaccented twin
    "\xce\xa3\xcf\x80\xcf\x8d\xcf\x81\xce\xbf\xcf\x82",  // Greek, lower with a tonos
    "\xce\xa3\xce\xa0\xce\xa5\xce\xa1\xce\x9f\xce\xa3",  // the same word in capitals
    "\xce\xb1\xce\xb2",                                  // Greek lower
    "\xce\x91\xce\x92",                                  // Greek capitals
    "a shared beginning of thirty-one x",
    "a shared beginning of thirty-one y",
};

class SortedCopy : public TSQLFileTest, public ::testing::WithParamInterface<bool> {
protected:
    SortedCopy() { MultiUser = GetParam(); }

    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table ROWSET (ID integer, N integer, F float, D date, TXT varchar(40), "
            "WTXT widestring(40), GRP integer, primary key (ID))");
        Run("create index ROWSET_GRP on ROWSET (GRP)");
        Run("start transaction");
        for (int ID = 1; ID <= 120; ++ID) Insert(ID);
        Run("commit");
    }

    void Insert(int ID) {
        const bool Null = ID % 7 == 0;
        const std::string Text =
            Null ? "null" : "'" + std::string(SortedCopyTexts[ID % SortedCopyTexts.size()]) + "'";
        const std::string N = ID % 11 == 0 ? "null" : std::to_string(ID * 5 % 9 - 4);
        const std::string F = ID % 13 == 0 ? "null" : std::to_string(ID % 4) + ".5";
        const std::string D = ID % 10 == 0 ? "null"
                                           : "'2026-0" + std::to_string(ID % 3 + 1) + "-1" +
                                                 std::to_string(ID % 5) + "'";
        Run("insert into ROWSET values (" + std::to_string(ID) + ", " + N + ", " + F + ", " + D +
            ", " + Text + ", " + Text + ", " + std::to_string(ID % 6) + ")");
    }

    Rows Sorted(const std::string& Text) { return SQL->Select(Text, "null"); }
    Rows Indexed(const std::string& Text) {
        TIndexedCopies Plain;
        return Sorted(Text);
    }
};

// Every statement as a whole list of rows, sorted copy against indexed copy.
const std::vector<std::string> SortedCopyOrders = {
    "order by N",
    "order by N DESC",
    "order by TXT",
    "order by TXT DESC",
    "order by WTXT, ID",
    "order by WTXT DESC",
    "order by F, TXT DESC",
    "order by D DESC, N, ID",
    "order by N DESC, F, D, TXT",
    "order by GRP, TXT DESC, ID DESC",
};

const std::vector<std::string> SortedCopyWheres = {
    "",
    " where GRP = 2",
    " where ID = 42",
    " where ID < 0",
    " where TXT is null",
    " where N = 1 or F is null",
};

TEST_P(SortedCopy, SortedCopiesShowTheRowsOfIndexedCopies) {
    for (const char* Page : {"windows-1252", "windows-1253"}) {
        const TCodePageScope CodePage(Page);
        size_t Shown = 0;
        for (const std::string& Where : SortedCopyWheres)
            for (const std::string& Order : SortedCopyOrders) {
                const std::string Text =
                    "select ID, N, F, D, TXT, WTXT from ROWSET" + Where + " " + Order;
                const Rows Expected = Indexed(Text);
                EXPECT_EQ(Sorted(Text), Expected) << Page << ": " << Text;
                Shown += Expected.size();
            }
        EXPECT_GT(Shown, 1500u) << "the statements have rows";
    }
}

// Statements of other shapes: a column sorted by but not shown, an alias, a computed column,
// TOP, DISTINCT (an index keeps its rows apart: it is not sorted so), a join, a grouping.
TEST_P(SortedCopy, OtherShapesShowTheRowsOfIndexedCopies) {
    const TCodePageScope CodePage("windows-1253");
    const std::vector<std::string> Statements = {
        "select ID, TXT from ROWSET order by N DESC, ID",
        "select ID, TXT as T from ROWSET order by T DESC, ID",
        "select ID, upper(TXT) as U from ROWSET order by U, ID",
        "select ID, N * 2 + 1 as M from ROWSET order by M DESC, ID DESC",
        "select top 7 ID, TXT from ROWSET order by TXT DESC, ID",
        "select top 1 ID from ROWSET where GRP = 3 order by F, ID",
        "select distinct TXT from ROWSET order by TXT DESC",
        "select distinct N, GRP from ROWSET order by GRP, N",
        "select A.ID, B.TXT from ROWSET A join ROWSET B on B.ID = A.GRP order by B.TXT, A.ID DESC",
        "select GRP, count(*), max(TXT) from ROWSET group by GRP order by 3 DESC, GRP",
        "select * from ROWSET order by D, ID",
    };
    for (const std::string& Text : Statements) {
        const Rows Expected = Indexed(Text);
        EXPECT_EQ(Sorted(Text), Expected) << Text;
        EXPECT_FALSE(Expected.empty()) << Text;
    }
}

// A kept statement with a parameter sorts the copy it fills again on every run, as the
// statement prepared anew with indexed copies shows it: many rows, one, none, many again, and
// after rows are added, changed and removed between runs here or through another connection.
TEST_P(SortedCopy, KeptStatementsSortEachRunAsStatementsPreparedAnew) {
    const TCodePageScope CodePage("windows-1253");
    const std::vector<std::string> Statements = {
        "select * from ROWSET where GRP = :P order by D DESC, TXT DESC, ID",
        "select ID, TXT, N from ROWSET where GRP = :P order by N DESC, ID",
        "select ID, WTXT from ROWSET where GRP >= :P order by WTXT, ID DESC",
    };
    std::vector<std::unique_ptr<TSKNQuery>> Kept;
    for (const std::string& Text : Statements) Kept.push_back(PreparedQuery("Hotel", Text));
    auto Compare = [&](const std::string& Step) {
        for (const int Value : {2, 7, 5, 0}) {
            for (size_t i = 0; i < Kept.size(); ++i) {
                std::string Name;
                const Rows Shown = PortraitOfRun(*Kept[i], Value, Name);
                TIndexedCopies Plain;
                TPlainResultTables Fresh;
                auto Anew = PreparedQuery("Hotel", Statements[i]);
                EXPECT_EQ(Shown, PortraitOfRun(*Anew, Value, Name))
                    << Step << ": " << Statements[i] << " with " << Value;
            }
        }
    };
    Compare("as written");
    for (int ID = 121; ID <= 140; ++ID)
        ChangeElsewhere("insert into ROWSET values (" + std::to_string(ID) +
                        ", 1, 0.5, null, 'Pear', 'pear', 2)");
    Compare("rows added");
    ChangeElsewhere("update ROWSET set TXT = 'apple', D = '2026-05-05' where ID between 20 and 60");
    Compare("rows changed");
    ChangeElsewhere("delete from ROWSET where GRP = 2 and ID > 30");
    Compare("rows removed");
}

// Keeps the records of the temporary tables made in its scope in memory up to Bytes, so that
// their sorts spill into runs; the default comes back at its end.
using TCopySortMemory = TSettingScope<int64_t, SKNTemporarySortMemory, SKNSetTemporarySortMemory>;

// A copy whose records spilled is sorted through runs in a side file and merged back: it shows
// the rows of the same copy sorted in memory, for every order and shape above, groupings that
// read a sorted copy, and memories of one record (every run the shortest) to a few hundred
// bytes (runs of several lengths, a last one shorter).
TEST_P(SortedCopy, SpilledCopiesShowTheRowsOfCopiesSortedInMemory) {
    const TCodePageScope CodePage("windows-1253");
    std::vector<std::string> Statements;
    for (const std::string& Where : SortedCopyWheres)
        for (const std::string& Order : SortedCopyOrders)
            Statements.push_back("select ID, N, F, D, TXT, WTXT from ROWSET" + Where + " " + Order);
    for (const char* Text : {
             "select ID, TXT from ROWSET order by N DESC, ID",
             "select ID, upper(TXT) as U from ROWSET order by U, ID",
             "select top 7 ID, TXT from ROWSET order by TXT DESC, ID",
             "select * from ROWSET order by D, ID",
             "select N, count(*), sum(ID), min(TXT) from ROWSET group by N",
             "select TXT, count(*), max(ID) from ROWSET group by TXT",
             "select F, D, count(*) from ROWSET group by F, D",
             "select WTXT, count(*) from ROWSET where ID < 0 group by WTXT",
         })
        Statements.emplace_back(Text);
    for (const std::string& Text : Statements) {
        const Rows Expected = Sorted(Text);
        for (const int64_t Bytes : {1, 300, 2000}) {
            TCopySortMemory Small(Bytes);
            EXPECT_EQ(Sorted(Text), Expected) << Bytes << " bytes: " << Text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Users, SortedCopy, ::testing::Bool(), TShortcutCompareTest::UsersName);

}  // namespace
