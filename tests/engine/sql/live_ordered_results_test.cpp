// A live result over filtered rows shows, in any order, the rows the same query shows without a
// live result: ordered through an index of the table that gives the order or through an index
// made for the rows the filter keeps, in both directions, with nulls, ties and no rows; and it
// stays live: rows edited, added and deleted through it or elsewhere, rows that stop or start
// matching, show as a fresh query shows them after a refresh. A TOP of an order shows the first
// rows of the whole order, and the index made for it holds those rows alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/components/table.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/index_defs.h"
#include "sql_test_support.h"

namespace {

// LINES holds 240 rows of 12 stays: ONDAY repeats within a stay (ties), AMOUNT and NOTE are
// sometimes null, NOTE differs in letter case. STAY and ONDAY have indexes, AMOUNT and NOTE none.
class LiveOrderedResults : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Run("create table LINES (ID integer, STAY integer, ONDAY date, NOTE varchar(20), "
            "AMOUNT integer, primary key (ID))");
        Run("create index BYSTAY on LINES (STAY)");
        Run("create index BYDAY on LINES (ONDAY)");
        Fill();
    }
    // Row i (1 to 240) belongs to stay i mod 12; into LINES of the runner's database (the
    // file's by default).
    void Fill(TSQLRunner* Into = nullptr) {
        TSQLRunner& To = Into ? *Into : *SQL;
        static const char* const Notes[] = {"'room'", "'Room'", "'bar'", "NULL", "'Bar'"};
        To.Exec("delete from LINES");
        To.Exec("start transaction");
        for (int i = 1; i <= 240; ++i) {
            const std::string Day = "'2026-05-" + std::to_string(10 + i * 7 % 9) + "'";
            const std::string Amount = i % 7 == 0 ? "NULL" : std::to_string(i * 13 % 40);
            To.Exec("insert into LINES values (" + std::to_string(i) + ", " +
                    std::to_string(i % 12) + ", " + Day + ", " + Notes[i % 5] + ", " + Amount +
                    ")");
        }
        To.Exec("commit");
    }

    // LINES made and filled in the memory database, as the file's is, where Db names that.
    void MakeLinesInMemory(TSQLRunner& Runner, const std::string& Db) {
        if (Db != "MEMORY") return;
        Runner.Exec(
            "create table LINES (ID integer, STAY integer, ONDAY date, "
            "NOTE varchar(20), AMOUNT integer, primary key (ID))");
        Runner.Exec("create index BYSTAY on LINES (STAY)");
        Fill(&Runner);
    }

    // The rows both ways (ShownRow, nulls as "null", forward with their numbers).
    static Rows Opened(const std::string& Text, bool Live) {
        auto Query = PreparedQuery("Hotel", Text, Live);
        Query->Open();
        EXPECT_EQ(Query->CanModify(), Live) << Text;
        Rows Shown;
        AddRowsBothWays(*Query, Shown);
        Query->Close();
        return Shown;
    }
};

const char* const LiveWheres[] = {
    " where STAY = 7",
    " where STAY = 7 or STAY = 3",
    " where STAY = 99",
    " where AMOUNT >= 20",
    " where AMOUNT is null",
    " where ONDAY >= '2026-05-15' and STAY <> 2",
    " where NOTE = 'room' and STAY between 2 and 5",
};

const char* const LiveOrders[] = {
    " order by AMOUNT, ID",
    " order by AMOUNT desc, NOTE, ID desc",
    " order by NOTE desc, ID",
    " order by ONDAY, ID",
    " order by ONDAY",
    " order by ONDAY desc, ID",
    " order by STAY, ONDAY desc, AMOUNT",
};

TEST_F(LiveOrderedResults, ShowTheRowsOfTheSameQueryNotLive) {
    for (const char* Where : LiveWheres)
        for (const char* Order : LiveOrders) {
            const std::string Text = std::string("select * from LINES") + Where + Order;
            const Rows Copy = Opened(Text, false);
            EXPECT_EQ(Opened(Text, true), Copy) << Text;
            // The cases with rows have them; the one with a stay no row has is empty.
            EXPECT_EQ(Copy.empty(), std::string(Where) == " where STAY = 99") << Text;
        }
}

// The temporary indexes of LINES this session's statements made, as a table component of the
// session sees the table's definitions.
std::vector<std::string> TemporaryIndexes(const char* Database = "Hotel") {
    TSKNTable Table(nullptr);
    Table.SetDatabaseName(Database);
    Table.SetTableName("LINES");
    Table.Open();
    std::vector<std::string> Names;
    const TSKNIndexDefs& Defs = *Table.Handle()->IndexDefs();
    for (int32_t i = 0; i < Defs.GetCount(); ++i)
        if (Defs.GetIndexDef(i)->Temporary()) Names.push_back(Defs.GetIndexDef(i)->Name());
    Table.Close();
    return Names;
}

TEST_F(LiveOrderedResults, TopRowsAreTheFirstRowsOfTheWholeOrder) {
    const char* const Tops[] = {"top 0", "top 1", "top 3", "top 25", "top 4, 6", "top 500"};
    const char* const Tails[] = {
        " from LINES order by AMOUNT, ID",
        " from LINES order by AMOUNT desc",
        " from LINES order by NOTE desc, ONDAY",
        " from LINES where STAY = 7 order by AMOUNT",
        " from LINES where AMOUNT is null or NOTE = 'Bar' order by NOTE, AMOUNT desc",
        " from LINES where STAY = 99 order by AMOUNT",
        " from LINES order by ONDAY desc, ID",
    };
    for (const char* Tail : Tails) {
        const Rows Whole = SQL->Select(std::string("select *") + Tail, "null");
        for (const char* Top : Tops) {
            const std::string Text = std::string("select ") + Top + " *" + Tail;
            int Count = 0;
            int First = 1;
            std::sscanf(Top, "top %d, %d", &Count, &First);
            Rows Expected;
            for (size_t i = static_cast<size_t>(First - 1);
                 i < Whole.size() && Expected.size() < static_cast<size_t>(Count); ++i)
                Expected.push_back(Whole[i]);
            EXPECT_EQ(SQL->Select(Text, "null"), Expected) << Text;
        }
    }
}

// An order no index of the table gives is served by an index of the rows shown alone: the
// rows a live result's filter keeps, the first rows of the order a TOP takes.
TEST_F(LiveOrderedResults, AnOrderNoIndexGivesIndexesTheRowsShownAlone) {
    struct TCase {
        const char* Text;
        bool Live;
        int64_t Indexed;
    };
    const TCase Cases[] = {
        {"select * from LINES where STAY = 7 order by AMOUNT desc, ID", true, 20},
        {"select * from LINES where STAY = 7 or STAY = 3 order by NOTE", true, 40},
        {"select * from LINES where AMOUNT is null order by NOTE, ID", true, 34},
        {"select * from LINES where STAY = 99 order by AMOUNT", true, 0},
        {"select top 3 * from LINES order by AMOUNT desc, ID", false, 3},
        {"select top 2, 5 * from LINES order by NOTE", false, 6},
        {"select top 4 * from LINES where STAY = 7 order by AMOUNT", false, 4},
        {"select top 30 * from LINES where STAY = 7 order by AMOUNT", false, 20},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        auto Query = PreparedQuery("Hotel", Case.Text, Case.Live);
        const int64_t Before = SKNIndexBuildEntries();
        Query->Open();
        EXPECT_EQ(SKNIndexBuildEntries() - Before, Case.Indexed);
        if (Case.Live) {
            EXPECT_EQ(Query->RecordCount(), Case.Indexed);
        }
        Query->Close();
        // The index goes with the statement.
        Query.reset();
        EXPECT_TRUE(TemporaryIndexes().empty());
    }
}

// Stays from :p1 to :p2, in an order no index of LINES gives.
const char* const RangeOrderedByAmount =
    "select * from LINES where STAY >= :p1 and STAY <= :p2 order by AMOUNT desc, ID";

// A live result ordered through an index made for its rows, opened again and again with new
// values, shows each time the rows the query shows not live, and its index goes as it closes:
// on a table in memory, which outlives its cursors, as on one of the file. An index left
// behind would be kept up to date through every later change of the table.
TEST_F(LiveOrderedResults, ClosedResultsLeaveNoIndexBehind) {
    for (const char* Db : {"Hotel", "MEMORY"}) {
        SCOPED_TRACE(Db);
        TSQLRunner Runner(Db);
        MakeLinesInMemory(Runner, Db);
        const std::string Text = RangeOrderedByAmount;
        auto Live = PreparedQuery(Db, Text, true);
        for (int Stay = 0; Stay < 12; ++Stay) {
            BindParams(*Live, {Stay, Stay + 1});
            Live->Open();
            Rows Shown;
            AddRowsBothWays(*Live, Shown);
            Live->Close();
            auto Copy = PreparedQuery(Db, Text);
            BindParams(*Copy, {Stay, Stay + 1});
            Copy->Open();
            Rows Expected;
            AddRowsBothWays(*Copy, Expected);
            Copy->Close();
            EXPECT_EQ(Shown, Expected) << "stays from " << Stay;
            EXPECT_FALSE(Shown.empty());
            EXPECT_TRUE(TemporaryIndexes(Db).empty()) << "stays from " << Stay;
        }
        Live.reset();
        EXPECT_TRUE(TemporaryIndexes(Db).empty());
        if (std::string(Db) == "MEMORY") Runner.Exec("drop table LINES");
    }
}

// A live result ordered through an index made for its rows, kept and opened again with new
// values, runs as kept once the index its last run made is gone, and shows each time what it
// shows built anew each run (the definitions' check not reading the index again): with rows
// changed between runs, and after an index of the table is made and dropped, which the kept
// statement must see as a change of the table.
TEST_F(LiveOrderedResults, KeptOrderThroughItsOwnIndexRunsAgain) {
    for (const char* Db : {"Hotel", "MEMORY"}) {
        SCOPED_TRACE(Db);
        TSQLRunner Runner(Db);
        MakeLinesInMemory(Runner, Db);
        const std::string Text = RangeOrderedByAmount;
        // Each run's rows, of the kept statement and of one built anew without reading the
        // definitions again, and the runs the kept statement served.
        auto Shown = [&](TSKNQuery& Query, int Stay) {
            BindParams(Query, {Stay, Stay + 2});
            Query.Open();
            Rows Read;
            AddRowsBothWays(Query, Read);
            Query.Close();
            return Read;
        };
        auto Plain = PreparedQuery(Db, Text, true);
        auto Live = PreparedQuery(Db, Text, true);
        int64_t KeptRuns = 0;
        int64_t ReadAgain = 0;
        for (int Stay = 0; Stay < 10; ++Stay) {
            if (Stay == 4) Runner.Exec("update LINES set AMOUNT = AMOUNT + 7 where ID < 100");
            if (Stay == 6) Runner.Exec("create index BYAMOUNT on LINES (AMOUNT)");
            if (Stay == 8) Runner.Exec("drop index LINES.BYAMOUNT");
            Rows Expected;
            {
                const TSwitchedOff Off(SKNViewIndexDefsReadAgain);
                Expected = Shown(*Plain, Stay);
            }
            const int64_t KeptBefore = TSKNSQLProcessor::KeptRuns();
            const int64_t ReadAgainBefore = SKNViewIndexDefsReadAgainRuns.load();
            EXPECT_EQ(Shown(*Live, Stay), Expected) << "stays from " << Stay;
            EXPECT_FALSE(Expected.empty());
            KeptRuns += TSKNSQLProcessor::KeptRuns() - KeptBefore;
            ReadAgain += SKNViewIndexDefsReadAgainRuns.load() - ReadAgainBefore;
            EXPECT_TRUE(TemporaryIndexes(Db).empty()) << "stays from " << Stay;
        }
        // Every run but the first and those after the table's indexes changed ran as kept.
        EXPECT_GE(KeptRuns, 6);
        EXPECT_GE(ReadAgain, 6);
        Live.reset();
        Plain.reset();
        if (std::string(Db) == "MEMORY") Runner.Exec("drop table LINES");
    }
}

// A change made to the rows while a live result is open: through the result itself (on the
// row of the given ID), or by another statement.
struct TLiveChange {
    const char* Name;
    const char* Statement;  // run by another statement; nullptr: through the result
    int ID = 0;
    const char* Field = nullptr;
    const char* Value = nullptr;  // nullptr: the row is deleted
};

const TLiveChange LiveChanges[] = {
    {"stops matching", nullptr, 19, "STAY", "2"},
    {"moves in the order", nullptr, 43, "AMOUNT", "4"},
    {"order value becomes null", nullptr, 55, "AMOUNT", ""},
    {"deleted through the result", nullptr, 67},
    {"starts matching, order value kept", "update LINES set STAY = 7 where ID = 8", 0},
    {"starts matching, order value changed",
     "update LINES set STAY = 7, AMOUNT = 1, ONDAY = '2026-05-01' where ID = 9", 0},
    {"added", "insert into LINES values (1000, 7, '2026-05-12', 'x', 5)", 0},
    {"deleted elsewhere", "delete from LINES where ID = 79", 0},
};

TEST_F(LiveOrderedResults, StayLiveThroughChanges) {
    const char* const Texts[] = {
        "select * from LINES where STAY = 7 order by AMOUNT desc, ID",
        "select * from LINES where STAY = 7 order by ONDAY desc, ID",
        "select * from LINES where STAY = 7 and AMOUNT > 3 order by NOTE, ID",
    };
    for (const char* Text : Texts)
        for (const TLiveChange& Change : LiveChanges) {
            SCOPED_TRACE(std::string(Text) + ": " + Change.Name);
            Fill();
            auto Live = PreparedQuery("Hotel", Text, true);
            Live->Open();
            ASSERT_FALSE(Live->IsEmpty());
            if (Change.Statement) {
                Run(Change.Statement);
            } else {
                ASSERT_TRUE(Live->Locate("ID", Variant(Change.ID), TLocateOptions()));
                if (!Change.Value) {
                    Live->Delete();
                } else {
                    Live->Edit();
                    TField* Field = Live->FieldByName(Change.Field);
                    if (*Change.Value)
                        Field->SetAsString(Change.Value);
                    else
                        Field->Clear();
                    Live->Post();
                }
            }
            Live->Refresh();
            Rows Shown;
            AddRowsBothWays(*Live, Shown);
            Live->Close();
            EXPECT_EQ(Shown, Opened(Text, false));
            // The table itself holds the change.
            EXPECT_EQ(Opened("select * from LINES order by ID", true),
                      Opened("select * from LINES order by ID", false));
        }
}

}  // namespace
