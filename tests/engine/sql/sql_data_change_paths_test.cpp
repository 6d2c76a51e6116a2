// DELETE through the table's cursor itself against DELETE through the table component: over the
// same rows (repeated keys, nulls, a unique, a multi-column and a descending index, rows over
// many pages), on disk and in memory, inside a transaction that rolls back and beside another
// connection, both leave the same rows, the same entries in every index (the table read in
// the order of each index) and whole index trees. UPDATE the same way, and a kept INSERT with
// parameters against the general path and against a statement made anew for each row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/local/local_cursor.h"
#include "engine/components/table.h"
#include "engine/sql/sql_data_change.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "sql_test_support.h"

namespace {

// The direct path off for a scope, and back on at its end.
using TGeneralRowChanges = TSetOff<SKNSetDirectRowChanges>;

// The index names of a table of the test, each table's own.
std::vector<std::string> IndexNames(const std::string& Table) {
    return {Table + "_BYID", Table + "_A", Table + "_BC", Table + "_CDESC"};
}

// The reader's columns of its row, joined by commas (a null "-").
std::string ShownColumns(TSKNTable& Reader, const std::vector<int>& Columns) {
    std::string Shown;
    for (size_t i = 0; i < Columns.size(); ++i) {
        TField* Field = Reader.Fields()[Columns[i]];
        Shown += (i ? "," : "") + (Field->IsNull() ? std::string("-") : Field->AsString());
    }
    return Shown;
}

class SQLDataChangePaths : public TSQLFileTest {
protected:
    // Table (ID unique, A with repeats and nulls, B text with nulls, C, T a long text so the
    // rows take many pages) with Rows rows, indexed on ID, A, (B, C) and C descending.
    void MakeTable(const std::string& Table, bool InMemory, int Rows, bool WithMemo = false) {
        const std::string Name = (InMemory ? "memory " : "") + Table;
        Run("create table " + Name +
            " (ID integer, A integer, B varchar(8), C integer, T varchar(200)" +
            (WithMemo ? ", M memo" : "") + ")");
        const std::vector<std::string> Names = IndexNames(Table);
        Run("create unique index " + Names[0] + " on " + Name + " (ID)");
        Run("create index " + Names[1] + " on " + Name + " (A)");
        Run("create index " + Names[2] + " on " + Name + " (B, C)");
        Run("create index " + Names[3] + " on " + Name + " (C desc)");
        std::string Values;
        for (int Id = 1; Id <= Rows; ++Id) {
            const std::string A = Id % 5 == 0 ? "null" : std::to_string(Id % 7);
            const std::string B = Id % 4 == 0 ? "null" : "'b" + std::to_string(Id % 3) + "'";
            const std::string C = std::to_string((Id * 37) % 101);
            Values += std::string(Values.empty() ? "" : ", ") + "(" + std::to_string(Id) + ", " +
                      A + ", " + B + ", " + C + ", '" + std::string(150, 'x') + std::to_string(Id) +
                      "'" + (WithMemo ? ", 'memo " + std::to_string(Id) + "'" : "") + ")";
        }
        Run("insert into " + Name + " values " + Values);
    }

    // The table read in the order of each of its indexes, rows as "ID,A,B,C" (a null "-"),
    // each index's tree checked whole first.
    std::vector<Rows> ThroughEveryIndex(const std::string& Table, bool InMemory) {
        std::vector<Rows> Orders;
        for (const std::string& Index : IndexNames(Table)) {
            TSKNTable Reader(nullptr);
            Reader.SetDatabaseName(InMemory ? "Memory" : "Hotel");
            Reader.SetTableName(Table);
            Reader.SetIndexName(Index);
            Reader.Open();
            CheckTree(Reader, Index);
            Rows Order;
            for (Reader.First(); !Reader.Eof(); Reader.Next())
                Order.push_back(ShownColumns(Reader, {0, 1, 2, 3}));
            Reader.Close();
            Orders.push_back(Order);
        }
        return Orders;
    }

    // The B-tree of the named index walked whole: a fault raises.
    static void CheckTree(TSKNTable& Reader, const std::string& Index) {
        auto* Cursor = dynamic_cast<TSKNLocalCursor*>(Reader.Handle());
        ASSERT_NE(Cursor, nullptr);
        TSKNBaseIndexManager* Manager = Cursor->TableData()->IndexManager();
        const TSKNIndexDef* Def = Manager->IndexDefs().GetIndexDefByName(Index);
        ASSERT_NE(Def, nullptr) << Index;
        auto* Tree = dynamic_cast<TSKNBTreeRecordIndex*>(Manager->OpenIndex(Def->ObjectID()));
        ASSERT_NE(Tree, nullptr);
        EXPECT_NO_THROW(Tree->CheckIntegrity(TSKNTableData::SessionIDOf(Cursor))) << Index;
    }

    // The rows the statement (over the table named by %T) leaves through every index, by the
    // direct path and by the general one, each over a table made anew.
    struct TOutcome {
        int64_t Count = -1;
        std::vector<Rows> Orders;
    };
    TOutcome Outcome(const std::string& Statement, const std::string& Table, bool InMemory,
                     int Rows, bool WithMemo, const std::vector<std::string>& Before,
                     const std::vector<std::string>& After) {
        MakeTable(Table, InMemory, Rows, WithMemo);
        const std::string Name = (InMemory ? "memory " : "") + Table;
        auto Named = [&](std::string Text) {
            for (size_t At; (At = Text.find("%T")) != std::string::npos;) Text.replace(At, 2, Name);
            return Text;
        };
        for (const std::string& Text : Before) Run(Named(Text));
        TOutcome Result;
        Result.Count = Run(Named(Statement));
        for (const std::string& Text : After) Run(Named(Text));
        Result.Orders = ThroughEveryIndex(Table, InMemory);
        Run("drop table " + Name);
        return Result;
    }
};

// A statement over the table named by %T, with the statements run before and after it.
struct TPathChangeCase {
    const char* Statement;
    std::vector<std::string> Before;
    std::vector<std::string> After;
};

}  // namespace

TEST_F(SQLDataChangePaths, DeleteLeavesTheRowsAndIndexEntriesTheGeneralPathLeaves) {
    const TPathChangeCase Cases[] = {
        {"delete from %T where a = 3", {}, {}},
        {"delete from %T where a is null", {}, {}},
        {"delete from %T where a >= 2 and a <= 4", {}, {}},
        {"delete from %T where b = 'b1' and c > 40", {}, {}},
        {"delete from %T where b is null or c < 10", {}, {}},
        {"delete from %T where id > 150", {}, {}},
        {"delete from %T where c = c", {}, {}},
        {"delete from %T", {}, {}},
        {"delete from %T where id < 0", {}, {}},
        // Inside a transaction, kept and rolled back.
        {"delete from %T where a <> 1", {"start transaction"}, {"commit"}},
        {"delete from %T where a <> 1", {"start transaction"}, {"rollback"}},
        {"delete from %T where id between 40 and 160", {"start transaction"}, {"rollback"}},
        // Rows the statement's own earlier rows moved.
        {"delete from %T where c >= 20", {"update %T set c = c + 50 where id < 60"}, {}},
    };
    for (bool InMemory : {false, true}) {
        for (bool WithMemo : {false, true}) {
            for (const TPathChangeCase& Case : Cases) {
                SCOPED_TRACE(std::string(Case.Statement) + (InMemory ? " in memory" : " on disk") +
                             (WithMemo ? " with a memo" : ""));
                const TOutcome Direct =
                    Outcome(Case.Statement, "D", InMemory, 200, WithMemo, Case.Before, Case.After);
                TOutcome General;
                {
                    TGeneralRowChanges Plain;
                    General = Outcome(Case.Statement, "G", InMemory, 200, WithMemo, Case.Before,
                                      Case.After);
                }
                EXPECT_EQ(Direct.Count, General.Count);
                ASSERT_EQ(Direct.Orders.size(), General.Orders.size());
                for (size_t i = 0; i < Direct.Orders.size(); ++i)
                    EXPECT_EQ(Direct.Orders[i], General.Orders[i]) << "index " << i;
                if (HasFailure()) return;
            }
        }
    }
}

// A file another connection has open: the rows one connection removes are gone for the other,
// and the other's own delete afterwards meets the indexes as the general path leaves them.
TEST_F(SQLDataChangePaths, DeleteBesideAnotherConnection) {
    Database.Close();
    Database.SetMultiUser(true);
    Database.Open();
    TOtherConnection Other(Dir.File("hotel.skn"));
    std::vector<Rows> Counts;
    std::vector<std::vector<Rows>> Seen;
    for (const std::string Table : {"D", "G"}) {
        MakeTable(Table, false, 120);
        std::unique_ptr<TGeneralRowChanges> Plain;
        if (Table == "G") Plain = std::make_unique<TGeneralRowChanges>();
        const int64_t Mine = Run("delete from " + Table + " where a = 2 or b = 'b0'");
        const Rows Left = Other.SQL.Select("select count(*) from " + Table);
        const int64_t Theirs = Other.SQL.Exec("delete from " + Table + " where c > 50");
        Counts.push_back(
            {std::to_string(Mine), Left.empty() ? "" : Left[0], std::to_string(Theirs)});
        Seen.push_back(ThroughEveryIndex(Table, false));
    }
    EXPECT_EQ(Counts[0], Counts[1]);
    EXPECT_NE(Counts[0][0], "0");
    EXPECT_EQ(Seen[0], Seen[1]);
}

// UPDATE of key columns and of others: read through each index the keys stand in the order a
// sort of the same rows in a table without indexes gives, and the rows are that table's. A
// change that only alters the case of a text of a nocase index, and a unique key met part way
// through a statement (which leaves the table as it was), are among them.
TEST_F(SQLDataChangePaths, UpdateKeepsEveryIndexInStepWithTheRows) {
    MakeTable("K", false, 150);
    Run("create index K_BNOCASE on K (B nocase)");
    Run("create table P (ID integer, A integer, B varchar(8), C integer, T varchar(200))");
    Run("insert into P select * from K");
    struct TCase {
        const char* Statement;
        bool Refused;
    };
    const TCase Cases[] = {
        {"update %T set t = 'other' where a = 2", false},
        {"update %T set a = a + 1 where a < 3", false},
        {"update %T set a = null where c > 90", false},
        {"update %T set b = upper(b) where c < 50", false},
        {"update %T set b = 'b9', c = c - 1 where id > 100", false},
        {"update %T set c = 7 where b is null", false},
        {"update %T set id = id + 1 where id <= 20", true},
        {"update %T set id = id + 1000, a = a where a = 4", false},
    };
    auto KeysInOrder = [&](const std::string& Index) {
        TSKNTable Reader(nullptr);
        Reader.SetDatabaseName("Hotel");
        Reader.SetTableName("K");
        Reader.SetIndexName(Index);
        Reader.Open();
        CheckTree(Reader, Index);
        const std::vector<int> Columns = Index == "K_BC"        ? std::vector<int>{2, 3}
                                         : Index == "K_A"       ? std::vector<int>{1}
                                         : Index == "K_CDESC"   ? std::vector<int>{3}
                                         : Index == "K_BNOCASE" ? std::vector<int>{2}
                                                                : std::vector<int>{0};
        Rows Keys;
        for (Reader.First(); !Reader.Eof(); Reader.Next())
            Keys.push_back(ShownColumns(Reader, Columns));
        Reader.Close();
        return Keys;
    };
    const std::pair<const char*, const char*> Sorts[] = {
        {"K_BYID", "select id from P order by id"},
        {"K_A", "select a from P order by a"},
        {"K_BC", "select b, c from P order by b, c"},
        {"K_CDESC", "select c from P order by c desc"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Statement);
        std::string Text = Case.Statement;
        const size_t At = Text.find("%T");
        std::string OnK = Text, OnP = Text;
        OnK.replace(At, 2, "K");
        OnP.replace(At, 2, "P");
        const Rows Before = SQL->Select("select * from K order by id", "-");
        std::string Message;
        bool Refused = false;
        try {
            Run(OnK);
        } catch (const std::exception& E) {
            Refused = true;
            Message = E.what();
        }
        EXPECT_EQ(Refused, Case.Refused) << Message;
        if (!Refused)
            Run(OnP);
        else
            EXPECT_EQ(SQL->Select("select * from K order by id", "-"), Before);
        EXPECT_EQ(SQL->Select("select * from K order by id", "-"),
                  SQL->Select("select * from P order by id", "-"));
        for (const auto& [Index, Sort] : Sorts)
            EXPECT_EQ(KeysInOrder(Index), SQL->Select(Sort, "-")) << Index;
        Rows NoCase = KeysInOrder("K_BNOCASE");
        Rows Sorted = SQL->Select("select upper(b) as ub from P order by ub", "-");
        for (Rows* List : {&NoCase, &Sorted})
            for (std::string& Key : *List)
                for (char& C : Key)
                    C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        EXPECT_EQ(NoCase, Sorted);
        if (HasFailure()) return;
    }
}

// UPDATE through the table's cursor itself against UPDATE through the table component, each
// over a table made anew: the same count, the same rows through every index and whole trees,
// or the same error with the rows left as they were. Among the cases are keys moved within and
// across leaves, repeated keys, nulls (which go the component's way row by row), a unique key
// met part way, a value out of the column's range, and transactions kept and rolled back.
TEST_F(SQLDataChangePaths, UpdateLeavesTheRowsAndIndexEntriesTheGeneralPathLeaves) {
    const TPathChangeCase Cases[] = {
        {"update %T set a = a + 1 where a < 3", {}, {}},
        {"update %T set a = 100 + id where c > 50", {}, {}},
        {"update %T set c = c * 2, a = id where b is null", {}, {}},
        {"update %T set a = null where c > 90", {}, {}},
        {"update %T set a = case when id > 100 then null else id end", {}, {}},
        {"update %T set c = c + 1", {}, {}},
        {"update %T set a = a where id < 0", {}, {}},
        {"update %T set id = id + 1 where id <= 20", {}, {}},
        {"update %T set id = id + 1000 where a = 4", {}, {}},
        {"update %T set a = 3000000000 where id = 7", {}, {}},
        {"update %T set c = c - 1, b = 'b7' where a = 1", {}, {}},
        // Values read from each row as it stands: columns swapped, rows of the direct path
        // between rows that go the component's way, a subquery reading the rows changed before.
        {"update %T set a = c, c = a where id > 20", {}, {}},
        {"update %T set a = case when c > 50 then null else c + id end, c = id", {}, {}},
        {"update %T u set (a, c) = ((select count(*), max(x.c) from %T x where x.c < u.c)) "
         "where id < 60",
         {},
         {}},
        {"update %T set a = a * 2, c = id where id > 50", {"start transaction"}, {"commit"}},
        {"update %T set a = a * 2, c = id where id > 50", {"start transaction"}, {"rollback"}},
        {"update %T set id = 300 - id where id > 190", {"start transaction"}, {"rollback"}},
    };
    auto Attempt = [&](const TPathChangeCase& Case, const std::string& Table, bool InMemory,
                       bool WithMemo) {
        std::string Error;
        TOutcome Result;
        std::vector<std::string> Before = Case.Before;
        // The statement's error is told instead of its count; what follows it still runs.
        try {
            Result = Outcome(Case.Statement, Table, InMemory, 200, WithMemo, Before, Case.After);
        } catch (const std::exception& E) {
            Error = E.what();
            const std::string Name = (InMemory ? "memory " : "") + Table;
            for (const std::string& Text : Case.After) {
                std::string Named = Text;
                for (size_t At; (At = Named.find("%T")) != std::string::npos;)
                    Named.replace(At, 2, Name);
                Run(Named);
            }
            Result.Orders = ThroughEveryIndex(Table, InMemory);
            Run("drop table " + Name);
        }
        return std::make_pair(Error, Result);
    };
    for (bool InMemory : {false, true}) {
        for (bool WithMemo : {false, true}) {
            for (const TPathChangeCase& Case : Cases) {
                SCOPED_TRACE(std::string(Case.Statement) + (InMemory ? " in memory" : " on disk") +
                             (WithMemo ? " with a memo" : ""));
                const auto Direct = Attempt(Case, "D", InMemory, WithMemo);
                std::pair<std::string, TOutcome> General;
                {
                    TGeneralRowChanges Plain;
                    General = Attempt(Case, "G", InMemory, WithMemo);
                }
                EXPECT_EQ(Direct.first, General.first);
                EXPECT_EQ(Direct.second.Count, General.second.Count);
                ASSERT_EQ(Direct.second.Orders.size(), General.second.Orders.size());
                for (size_t i = 0; i < Direct.second.Orders.size(); ++i)
                    EXPECT_EQ(Direct.second.Orders[i], General.second.Orders[i]) << "index " << i;
                if (HasFailure()) return;
            }
        }
    }
}

// Text columns cleared, as the purge of card data clears them (the rows found through a
// subquery of the table), go through the table's cursor row by row, as whole numbers do, and
// leave what the general path leaves; a column that may not be null refuses the same way.
TEST_F(SQLDataChangePaths, UpdateToNullOfTextColumnsGoesThroughTheCursorAsTheGeneralPathGoes) {
    const TPathChangeCase Cases[] = {
        {"update %T u set b = null, t = null where exists (select id from %T x where x.a = u.c)",
         {},
         {}},
        {"update %T set b = null where c > 50", {}, {}},
        {"update %T set b = null, a = id where a is null", {}, {}},
        {"update %T set b = null where b is null", {}, {}},
        {"update %T set t = null, b = null where id > 150", {"start transaction"}, {"commit"}},
        {"update %T set t = null, b = null", {"start transaction"}, {"rollback"}},
    };
    for (bool InMemory : {false, true})
        for (const TPathChangeCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Statement) + (InMemory ? " in memory" : " on disk"));
            const int64_t Before = SKNDirectlyUpdatedRows();
            const TOutcome Direct =
                Outcome(Case.Statement, "D", InMemory, 200, false, Case.Before, Case.After);
            EXPECT_EQ(SKNDirectlyUpdatedRows() - Before, Direct.Count);
            TOutcome General;
            {
                TGeneralRowChanges Plain;
                General =
                    Outcome(Case.Statement, "G", InMemory, 200, false, Case.Before, Case.After);
            }
            EXPECT_EQ(Direct.Count, General.Count);
            EXPECT_EQ(Direct.Orders, General.Orders);
        }
    Run("create table N (ID integer, B varchar(8) not null, C integer)");
    Run("insert into N values (1, 'x', 1), (2, 'y', 2)");
    auto Refusal = [&] {
        try {
            Run("update N set b = null where c = 2");
        } catch (const std::exception& Error) {
            return std::string("refused: ") + Error.what();
        }
        return std::string("done");
    };
    const int64_t Before = SKNDirectlyUpdatedRows();
    const std::string Direct = Refusal();
    EXPECT_EQ(SKNDirectlyUpdatedRows(), Before);
    TGeneralRowChanges Plain;
    EXPECT_EQ(Direct, Refusal());
    EXPECT_EQ(Direct.rfind("refused: ", 0), 0u);
    EXPECT_EQ(SQL->Select("select b from N order by id"), (Rows{"x", "y"}));
}

// An UPDATE that sets columns to null passes over, unread, the rows its count's walk saw
// holding null in them already, and leaves what reading each row again leaves: the same count,
// the same rows through every index, run after run, on disk and in memory, in a transaction
// kept or rolled back. The rows passed over are exactly those the WHERE keeps that hold null in
// every SET column, counted beforehand by a query of their own; none is passed over with the
// switch off, nor where a SET value is not a null constant.
TEST_F(SQLDataChangePaths, UpdateToNullsPassesOverTheRowsItsSearchSawHoldingThem) {
    struct TCase {
        const char* Statement;
        // Changes made first, and the statements just before and after the UPDATE.
        std::vector<std::string> Prepare, Before, After;
        // A count of the rows the WHERE keeps that hold every SET value already; empty where
        // no row is to be passed over.
        const char* Held;
    };
    const TCase Cases[] = {
        {"update %T set b = null, t = null where c + 0 > 30",
         {"update %T set t = null where id > 120"},
         {},
         {},
         "select count(*) from %T where c + 0 > 30 and b is null and t is null"},
        {"update %T set b = null where c + 0 > 50",
         {"update %T set b = null where c > 70"},
         {},
         {"update %T set b = null where c > 50"},
         "select count(*) from %T where c + 0 > 50 and b is null"},
        {"update %T u set b = null where exists (select id from %T x where x.a = u.c)",
         {},
         {},
         {},
         "select count(*) from %T u where exists (select id from %T x where x.a = u.c) and "
         "u.b is null"},
        {"update %T set a = null, b = null where id + 0 > 100",
         {},
         {"start transaction"},
         {"commit"},
         "select count(*) from %T where id + 0 > 100 and a is null and b is null"},
        {"update %T set a = null, b = null where t <> ''",
         {},
         {"start transaction"},
         {"rollback"},
         "select count(*) from %T where t <> '' and a is null and b is null"},
        {"update %T set b = null, a = c where id > 20", {}, {}, {}, ""},
        {"update %T set b = 'b1' where b = 'b1'", {}, {}, {}, ""},
    };
    for (bool InMemory : {false, true})
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Statement) + (InMemory ? " in memory" : " on disk"));
            std::vector<std::string> Before = Case.Prepare;
            if (*Case.Held) {
                Before.push_back("create table HELD (N integer)");
                Before.push_back(std::string("insert into HELD ") + Case.Held);
            }
            Before.insert(Before.end(), Case.Before.begin(), Case.Before.end());
            auto Held = [&]() -> int64_t {
                if (!*Case.Held) return 0;
                const Rows Stored = SQL->Select("select N from HELD");
                Run("drop table HELD");
                return Stored.size() == 1 ? std::stoll(Stored[0]) : -1;
            };
            const int64_t Seen = SKNUnchangedRowsSeenBySearchRuns();
            const TOutcome On =
                Outcome(Case.Statement, "D", InMemory, 200, false, Before, Case.After);
            const int64_t SeenOn = SKNUnchangedRowsSeenBySearchRuns() - Seen;
            EXPECT_EQ(SeenOn, Held());
            TOutcome Off;
            {
                TSetOff<SKNSetUnchangedRowsSeenBySearch> Plain;
                Off = Outcome(Case.Statement, "G", InMemory, 200, false, Before, Case.After);
                Held();
            }
            EXPECT_EQ(SKNUnchangedRowsSeenBySearchRuns() - Seen, SeenOn);
            EXPECT_EQ(On.Count, Off.Count);
            EXPECT_EQ(On.Orders, Off.Orders);
            if (HasFailure()) return;
        }
}

namespace {

// Removals from the remembered leaf off for a scope, and back on at its end.
class TDescendingRemovals {
public:
    TDescendingRemovals() { SKNSetRememberedLeafRemovals(false); }
    ~TDescendingRemovals() { SKNSetRememberedLeafRemovals(true); }
    TDescendingRemovals(const TDescendingRemovals&) = delete;
    TDescendingRemovals& operator=(const TDescendingRemovals&) = delete;
};

}  // namespace

// Index entries removed from the leaf of the last removal against entries removed by a descent
// from the root, each over a table made anew: the same rows through every index and whole
// trees, with runs of neighbouring keys (leaves emptied, merged, the tree shrunk to its root and
// emptied), repeated keys, nulls, keys moved by UPDATE, a unique key met part way and
// transactions kept and rolled back.
TEST_F(SQLDataChangePaths, RemovalsInTheRememberedLeafLeaveWhatDescentsLeave) {
    const TPathChangeCase Cases[] = {
        {"delete from %T where id between 20 and 260", {}, {}},
        {"delete from %T where a = 3 or a is null", {}, {}},
        {"delete from %T where c < 60", {"start transaction"}, {"commit"}},
        {"delete from %T where id > 5", {"start transaction"}, {"rollback"}},
        {"delete from %T", {"delete from %T where id < 100"}, {}},
        {"update %T set a = a + 40, c = 1000 - id where id < 250", {}, {}},
        {"update %T set a = null, b = 'z' where a > 2", {"start transaction"}, {"rollback"}},
        {"delete from %T where id < 150", {"update %T set c = c + 500 where id > 100"}, {}},
        // Runs of removals against the index's order, and of repeated keys whose entries
        // stand in another order than the rows are removed in.
        {"delete from %T where id < 200", {"update %T set a = 500 - id, c = id"}, {}},
        {"delete from %T where id > 30", {"update %T set a = 7, c = 300 - id where id > 40"}, {}},
        {"update %T set a = a + 1 where id > 10", {"update %T set a = 9 - id / 40"}, {}},
        // Rows removed in their own order, their keys spread over several leaves of an index,
        // each leaf taken again after others.
        {"delete from %T where c between 10 and 90", {}, {}},
        {"delete from %T where b = 'b1' or c > 70", {"start transaction"}, {"rollback"}},
        {"delete from %T where c < 50", {"update %T set c = 100 - c where id < 100"}, {}},
        {"delete from %T where id < 280",
         {"start transaction", "delete from %T where c > 50", "update %T set id = id + 1"},
         {"commit"}},
    };
    for (bool InMemory : {false, true}) {
        for (const TPathChangeCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Statement) + (InMemory ? " in memory" : " on disk"));
            std::string Errors[2];
            TOutcome Results[2];
            for (int Shortcut = 0; Shortcut < 2; ++Shortcut) {
                std::unique_ptr<TDescendingRemovals> Plain;
                if (Shortcut == 0) Plain = std::make_unique<TDescendingRemovals>();
                const std::string Table = Shortcut ? "R" : "S";
                try {
                    Results[Shortcut] = Outcome(Case.Statement, Table, InMemory, 300, false,
                                                Case.Before, Case.After);
                } catch (const std::exception& E) {
                    Errors[Shortcut] = E.what();
                    if (Database.InTransaction()) Database.Rollback();
                    Run(std::string("drop table ") + (InMemory ? "memory " : "") + Table);
                }
            }
            EXPECT_EQ(Errors[0], Errors[1]);
            EXPECT_EQ(Results[0].Count, Results[1].Count);
            EXPECT_EQ(Results[0].Orders, Results[1].Orders);
            if (HasFailure()) return;
        }
    }
}

// A leaf that left the tree is never taken for the leaf of the last removal: the last removal's
// leaf is merged into, then the root takes the merged entries and gives the leaf back, all in
// one transaction, where the page still holds what it held. A removal after that goes to the
// root; the leaf's entry, removed alone, would leave the root's entry of a row that is gone.
// How full the two leaves must be for that depends on the page size: rows are added to the
// right leaf one at a time until the steps go as described.
TEST_F(SQLDataChangePaths, ALeafThatLeftTheTreeIsNotTakenForTheRememberedOne) {
    bool Shown = false;
    for (int Extra = 0; Extra < 40 && !Shown; ++Extra) {
        Run("create table X (ID integer, K integer)");
        Run("create index X_K on X (K)");
        TSKNTable Reader(nullptr);
        Reader.SetDatabaseName("Hotel");
        Reader.SetTableName("X");
        Reader.SetIndexName("X_K");
        Reader.Open();
        auto* Cursor = dynamic_cast<TSKNLocalCursor*>(Reader.Handle());
        ASSERT_NE(Cursor, nullptr);
        TSKNBaseIndexManager* Manager = Cursor->TableData()->IndexManager();
        const TSKNIndexDef* Def = Manager->IndexDefs().GetIndexDefByName("X_K");
        ASSERT_NE(Def, nullptr);
        const int32_t IndexID = Def->ObjectID();
        const int32_t SessionID = TSKNTableData::SessionIDOf(Cursor);
        auto Height = [&] {
            auto* Tree = dynamic_cast<TSKNBTreeRecordIndex*>(Manager->OpenIndex(IndexID));
            TSKNKeyPath Path;
            if (!Tree || !Tree->GetFirstPosition(SessionID, Path)) return 0;
            return static_cast<int>(Path.Count);
        };
        // Rising keys until the root splits into a left and a right leaf, then Extra more.
        int Last = 0;
        auto Add = [&] {
            ++Last;
            Run("insert into X values (" + std::to_string(Last) + ", " + std::to_string(Last) +
                ")");
        };
        while (Height() < 2 && Last < 100000) Add();
        ASSERT_EQ(Height(), 2);
        for (int i = 0; i < Extra; ++i) Add();
        Run("start transaction");
        // The last removal's leaf is the right one, which stays in the tree.
        Run("delete from X where id = " + std::to_string(Last));
        const bool RightStays = Height() == 2;
        // The left leaf, underfull, merges into the right one; the root takes the merged
        // entries and gives the right leaf back.
        Run("delete from X where id = 1");
        if (!RightStays || Height() != 1) {
            Run("rollback");
            Reader.Close();
            Run("drop table X");
            continue;
        }
        Shown = true;
        Run("delete from X where id = " + std::to_string(Last - 1));
        Run("commit");
        Rows Expected;
        for (int Id = 2; Id <= Last - 2; ++Id) Expected.push_back(std::to_string(Id));
        Reader.Close();
        Reader.Open();
        CheckTree(Reader, "X_K");
        Rows Keys;
        for (Reader.First(); !Reader.Eof(); Reader.Next())
            Keys.push_back(Reader.Fields()[1]->AsString());
        Reader.Close();
        EXPECT_EQ(Keys, Expected);
        EXPECT_EQ(SQL->Select("select count(*) from X"), Rows{std::to_string(Last - 3)});
    }
    EXPECT_TRUE(Shown);
}

// The counters a table keeps in its file (the record count, the next autoincrement value) as
// DELETE and UPDATE leave them, each table's written once a statement, against the general path,
// which writes them for every row: the database is closed and opened again, so the counters are
// read back from the file, and they must give what the rows give. Among the cases are
// transactions kept and rolled back, an UPDATE refused part way inside a transaction that is
// then kept, and statements outside a transaction, each a batch of its own.
TEST_F(SQLDataChangePaths, CountersOnFileAreWhatTheRowsGive) {
    struct TCase {
        std::vector<std::string> Statements;
    };
    const TCase Cases[] = {
        {{"delete from %T where a = 3"}},
        {{"delete from %T where id > 20 and id < 90", "delete from %T where b is null"}},
        {{"start transaction", "delete from %T where a <> 1", "commit"}},
        {{"start transaction", "delete from %T where a <> 1", "rollback"}},
        {{"start transaction", "insert into %T (a, b) values (5, 'n')",
          "delete from %T where a = 5", "commit"}},
        {{"start transaction", "update %T set a = a + 10 where a < 4",
          "delete from %T where a > 12", "commit"}},
        {{"start transaction", "update %T set k = 395 - k where k >= 190",
          "delete from %T where k < 30", "commit"}},
        {{"update %T set k = 395 - k where k >= 190", "delete from %T where k > 100"}},
        {{"delete from %T"}},
    };
    auto Outcome = [&](const TCase& Case, const std::string& Table) {
        Run("create table " + Table +
            " (ID autoinc(integer, increment 1), K integer, A integer, B varchar(8))");
        Run("create unique index " + Table + "_K on " + Table + " (K)");
        Run("create index " + Table + "_A on " + Table + " (A)");
        for (int K = 1; K <= 200; ++K)
            Run("insert into " + Table + " (k, a, b) values (" + std::to_string(K) + ", " +
                (K % 5 == 0 ? std::string("null") : std::to_string(K % 7)) + ", " +
                (K % 4 == 0 ? std::string("null") : "'b" + std::to_string(K % 3) + "'") + ")");
        Rows Seen;
        for (const std::string& Statement : Case.Statements) {
            std::string Text = Statement;
            for (size_t At; (At = Text.find("%T")) != std::string::npos;)
                Text.replace(At, 2, Table);
            // A refusal is told, not its text (which names the table).
            try {
                Seen.push_back(std::to_string(Run(Text)));
            } catch (const std::exception&) {
                Seen.push_back("refused");
            }
        }
        if (Database.InTransaction()) Database.Rollback();
        // The counters read back from the file.
        SQL.reset();
        Database.Close();
        Database.Open();
        SQL = std::make_unique<TSQLRunner>("Hotel");
        {
            TSKNTable Reader(nullptr);
            Reader.SetDatabaseName("Hotel");
            Reader.SetTableName(Table);
            Reader.Open();
            int64_t Walked = 0;
            for (Reader.First(); !Reader.Eof(); Reader.Next()) ++Walked;
            Seen.push_back("count " + std::to_string(Reader.RecordCount()) + " of " +
                           std::to_string(Walked));
            Reader.Close();
        }
        Run("insert into " + Table + " (k, a) values (1000, 1)");
        for (const Rows& Part : {SQL->Select("select id from " + Table + " where k = 1000"),
                                 SQL->Select("select * from " + Table + " order by id", "-")})
            Seen.insert(Seen.end(), Part.begin(), Part.end());
        Run("drop table " + Table);
        return Seen;
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Statements.back());
        const Rows Held = Outcome(Case, "H");
        Rows General;
        {
            TGeneralRowChanges Plain;
            General = Outcome(Case, "W");
        }
        EXPECT_EQ(Held, General);
        // The count the file gives is the count of the rows.
        for (const Rows* Seen : {&Held, static_cast<const Rows*>(&General)}) {
            const auto Count = std::find_if(Seen->begin(), Seen->end(), [](const std::string& S) {
                return S.rfind("count ", 0) == 0;
            });
            ASSERT_NE(Count, Seen->end());
            const size_t Of = Count->find(" of ");
            EXPECT_EQ(Count->substr(6, Of - 6), Count->substr(Of + 4)) << *Count;
        }
        if (HasFailure()) return;
    }
}

namespace {

// One parameter of a row of a kept INSERT: "i5" an integer, "L5" a large integer, "f2.5" a
// float, "sab" a text, "n" a null integer, "u" a parameter of no type and no value.
void SetParam(TParam& Param, const std::string& Cell) {
    const std::string Text = Cell.substr(1);
    switch (Cell[0]) {
        case 'i':
            Param.SetAsInteger(std::stoi(Text));
            break;
        case 'L':
            Param.SetAsLargeInt(std::stoll(Text));
            break;
        case 'f':
            Param.SetAsFloat(std::stod(Text));
            break;
        case 's':
            Param.SetAsString(Text);
            break;
        case 'n':
            Param.SetAsInteger(0);
            Param.Clear();
            break;
        default:
            Param.SetDataType(TFieldType::ftUnknown);
            Param.Clear();
            break;
    }
}

// Rows of parameters for "insert into T values (:id, :a, :b, :c, :s, :l)", with statements
// run before the first row and after the last.
struct TInsertCase {
    const char* Name;
    std::vector<std::vector<std::string>> Rows;
    std::vector<std::string> Before;
    std::vector<std::string> After;
};

}  // namespace

// A kept INSERT with parameters, its values written into the fields as they are read, against
// the general path (values through the conversions) and against a statement made anew for each
// row (its parameters passed into a new list): the same count or error for each row, and the
// same rows through every index. Among the rows are nulls, repeated keys, whole numbers at and
// past the ends of their columns, texts and fractions into whole-number columns, a parameter
// without a value, a unique key met part way (the rows before it stay, the error is told),
// parameters of another type than the run before, and transactions kept and rolled back.
TEST_F(SQLDataChangePaths, KeptInsertWithParametersStoresWhatTheGeneralPathStores) {
    const std::vector<std::string> R1 = {"i1", "i5", "sx", "i7", "i3", "L10"};
    const std::vector<std::string> R2 = {"i2", "n", "n", "i-4", "i-32768", "L-5"};
    const std::vector<std::string> R3 = {"i3", "i5", "sy", "n", "n", "n"};
    const std::vector<std::string> R4 = {"i4",           "L2147483647", "sx",
                                         "L-2147483648", "i32767",      "L9000000000"};
    const TInsertCase Cases[] = {
        {"plain", {R1, R2, R3, R4}, {}, {}},
        {"past the ends",
         {R1,
          {"i2", "L3000000000", "sx", "i1", "i1", "i1"},
          {"i3", "i1", "sx", "L-2147483649", "i1", "i1"},
          {"i4", "i1", "sx", "i1", "i40000", "i1"},
          {"i5", "i1", "sx", "i1", "i-32769", "i1"},
          R4},
         {},
         {}},
        {"unique met part way", {R1, R2, R3, {"i2", "i9", "sz", "i9", "i9", "L9"}, R4}, {}, {}},
        {"texts and fractions",
         {{"s5", "s-12", "i7", "f2.7", "s3", "s11"},
          {"f6.2", "f-3.5", "sq", "s", "f1.5", "f-7.9"},
          {"i7", "sabc", "sx", "i1", "i1", "i1"},
          R1},
         {},
         {}},
        {"no value",
         {R1, {"i2", "u", "sx", "i1", "i1", "i1"}, {"i3", "i6", "u", "i1", "i1", "i1"}, R4},
         {},
         {}},
        {"types change",
         {R1, {"L2", "i5", "sx", "i1", "L7", "i3"}, {"i3", "L6", "sx", "f1", "i7", "L3"}},
         {},
         {}},
        {"rolled back", {R1, R2, R3, R4}, {"start transaction"}, {"rollback"}},
        {"kept with a unique met",
         {R1, R2, {"i1", "i2", "sx", "i1", "i1", "i1"}, R3},
         {"start transaction"},
         {"commit"}},
    };
    // What the rows leave: each row's count or error, then the rows through every index.
    auto Outcome = [&](const TInsertCase& Case, bool Fresh) {
        Run("create table T (ID integer, A integer, B varchar(8), C integer, S smallint, "
            "L largeint)");
        const std::vector<std::string> Names = IndexNames("T");
        Run("create unique index " + Names[0] + " on T (ID)");
        Run("create index " + Names[1] + " on T (A)");
        Run("create index " + Names[2] + " on T (B, C)");
        Run("create index " + Names[3] + " on T (C desc)");
        Run("create index T_L on T (L, S)");
        for (const std::string& Text : Case.Before) Run(Text);
        const std::string Insert = "insert into T values (:id, :a, :b, :c, :s, :l)";
        std::unique_ptr<TSKNQuery> Kept = PreparedQuery("Hotel", Insert);
        Rows Seen;
        for (const std::vector<std::string>& Row : Case.Rows) {
            std::unique_ptr<TSKNQuery> Made;
            if (Fresh) Made = PreparedQuery("Hotel", Insert);
            TSKNQuery& Query = Fresh ? *Made : *Kept;
            for (size_t i = 0; i < Row.size(); ++i)
                SetParam(*Query.Params()[static_cast<int>(i)], Row[i]);
            try {
                Query.ExecSQL();
                Seen.push_back("inserted " + std::to_string(Query.RowsAffected()));
            } catch (const std::exception& E) {
                Seen.push_back(E.what());
            }
        }
        Kept.reset();
        for (const std::string& Text : Case.After) Run(Text);
        for (const Rows& Order : ThroughEveryIndex("T", false))
            Seen.insert(Seen.end(), Order.begin(), Order.end());
        const Rows All = SQL->Select("select * from T order by l, s, id", "-");
        Seen.insert(Seen.end(), All.begin(), All.end());
        Run("drop table T");
        return Seen;
    };
    for (const TInsertCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Rows General;
        Rows GeneralKept;
        {
            TGeneralRowChanges Plain;
            General = Outcome(Case, true);
            GeneralKept = Outcome(Case, false);
        }
        const Rows Direct = Outcome(Case, false);
        const Rows DirectFresh = Outcome(Case, true);
        EXPECT_EQ(Direct, General);
        EXPECT_EQ(GeneralKept, General);
        EXPECT_EQ(DirectFresh, General);
        if (HasFailure()) return;
    }
}

// A kept INSERT beside another connection to the file, which adds rows of its own between the
// kept statement's runs and meets its unique key: each side sees the other's rows, and the
// file holds what the general path leaves.
TEST_F(SQLDataChangePaths, KeptInsertBesideAnotherConnection) {
    Database.Close();
    Database.SetMultiUser(true);
    Database.Open();
    TOtherConnection Other(Dir.File("hotel.skn"));
    std::vector<Rows> Seen;
    for (bool Direct : {true, false}) {
        std::unique_ptr<TGeneralRowChanges> Plain;
        if (!Direct) Plain = std::make_unique<TGeneralRowChanges>();
        Run("create table T (ID integer, A integer, B varchar(8), C integer)");
        Run("create unique index T_BYID on T (ID)");
        Run("create index T_A on T (A)");
        std::unique_ptr<TSKNQuery> Kept =
            PreparedQuery("Hotel", "insert into T values (:id, :a, :b, :c)");
        Rows Told;
        for (int Id = 1; Id <= 40; ++Id) {
            Kept->Params()[0]->SetAsInteger(Id * 2);
            if (Id % 6 == 0)
                Kept->Params()[1]->Clear();
            else
                Kept->Params()[1]->SetAsInteger(Id % 4);
            Kept->Params()[2]->SetAsString("b" + std::to_string(Id % 3));
            Kept->Params()[3]->SetAsLargeInt(Id * 1000);
            try {
                Kept->ExecSQL();
                Told.push_back("inserted");
            } catch (const std::exception& E) {
                Told.push_back(E.what());
            }
            if (Id % 5 == 0) {
                Told.push_back(std::to_string(Other.SQL.ExecCode(
                    "insert into T values (" + std::to_string(Id * 2 + 1) + ", 9, 'o', 0)")));
                // The other side's next key is one this side gives next.
                Told.push_back(std::to_string(Other.SQL.ExecCode(
                    "insert into T values (" + std::to_string(Id * 2 + 2) + ", 8, 'o', 1)")));
                const Rows Count = Other.SQL.Select("select count(*) from T");
                Told.push_back(Count.empty() ? "" : Count[0]);
            }
        }
        Kept.reset();
        const Rows Mine = SQL->Select("select * from T order by id", "-");
        Told.insert(Told.end(), Mine.begin(), Mine.end());
        const Rows ByA = SQL->Select("select id from T where a = 1 order by id");
        Told.insert(Told.end(), ByA.begin(), ByA.end());
        Seen.push_back(Told);
        Run("drop table T");
    }
    EXPECT_EQ(Seen[0], Seen[1]);
}

namespace {

// Inserts into the last leaf of the last insert off for a scope, and back on at its end.
using TDescendingInserts = TSetOff<SKNSetRememberedLeafInserts>;

// One step of an insert case: "k<id>,<a>,<b>" runs the kept INSERT with those parameters (an
// empty value is a null), any other text runs as a statement over the table named by %T.
struct TLeafInsertCase {
    const char* Name;
    bool InMemory;
    std::vector<std::string> Steps;
};

// Kept-INSERT steps for the ids From, From + Step, ... up to and including To.
std::vector<std::string> KeptRun(int From, int To, int Step = 1) {
    std::vector<std::string> Steps;
    for (int Id = From; Step > 0 ? Id <= To : Id >= To; Id += Step)
        Steps.push_back("k" + std::to_string(Id) + "," + std::to_string(Id % 7) + ",b" +
                        std::to_string(Id % 3));
    return Steps;
}

std::vector<std::string> JoinedParts(std::initializer_list<std::vector<std::string>> Parts) {
    std::vector<std::string> All;
    for (const auto& Part : Parts) All.insert(All.end(), Part.begin(), Part.end());
    return All;
}

}  // namespace

// INSERTs whose keys come past every key of an index, checked and entered in the last leaf the
// last insert used, against inserts that descend from the root for both, each over a table
// made anew: each step's count or error and then the rows through every index, each tree
// checked whole. Among the steps are rising keys over many leaves (the last leaf split again
// and again), a unique key met at the last key and below it, falling keys, nulls in the unique
// key (two nulls are equal), text keys compared without case, removals of the last rows, rows
// added by other statements between the kept runs, keys moved past the last by UPDATE, and
// transactions kept and rolled back.
TEST_F(SQLDataChangePaths, InsertsInTheLastLeafLeaveWhatDescentsLeave) {
    const TLeafInsertCase Cases[] = {
        {"rising", false, KeptRun(1, 700)},
        {"rising in memory", true, KeptRun(1, 700)},
        {"unique met at the last key", false,
         JoinedParts({KeptRun(1, 300), {"k300,1,x", "k299,1,x"}, KeptRun(301, 320)})},
        {"unique met by a statement", false,
         JoinedParts({KeptRun(1, 50),
                      {"insert into %T values (50, 1, 'q')", "insert into %T values (51, 1, 'q')"},
                      KeptRun(51, 60)})},
        {"falling", false, KeptRun(400, 1, -1)},
        {"nulls in the unique key", false,
         JoinedParts({KeptRun(1, 30),
                      {"k,1,n1", "k,2,n2"},
                      KeptRun(31, 40),
                      {"k,3,n3", "k41,1,", "k42,1,"}})},
        {"text keys without case",
         false,
         {"k1,1,apple", "k2,1,Banana", "k3,1,BANANA", "k4,1,cherry", "k5,1,CHERRY", "k6,1,date",
          "k7,1,Apple", "k8,1,zulu", "k9,1,ZULU"}},
        {"last rows removed", false,
         JoinedParts({KeptRun(1, 400),
                      {"delete from %T where id > 250"},
                      KeptRun(240, 260),
                      {"delete from %T where id > 100"},
                      KeptRun(101, 130)})},
        {"other rows between", false,
         JoinedParts({KeptRun(1, 100),
                      {"insert into %T values (500, 1, 'r')"},
                      KeptRun(101, 120),
                      KeptRun(499, 505),
                      {"update %T set id = id + 1000 where id = 5",
                       "update %T set id = 3 where id = 4", "update %T set id = 1005 where id = 6"},
                      KeptRun(1004, 1008)})},
        {"rolled back", false,
         JoinedParts({KeptRun(1, 200),
                      {"start transaction"},
                      KeptRun(201, 500),
                      {"rollback"},
                      KeptRun(201, 260),
                      {"k200,1,x"}})},
        {"kept", false,
         JoinedParts(
             {{"start transaction"}, KeptRun(1, 300), {"k150,1,x", "commit"}, KeptRun(301, 330)})},
        {"keys moved past the last in a transaction", false,
         JoinedParts({{"start transaction"},
                      KeptRun(1, 100),
                      {"update %T set id = id + 1000 where id = 5"},
                      KeptRun(1004, 1008),
                      {"update %T set id = 2000 where id = 6", "k1999,1,y", "k2000,1,z"},
                      KeptRun(2001, 2003),
                      {"commit"}})},
        {"rolled back in memory", true,
         JoinedParts({KeptRun(1, 200),
                      {"start transaction"},
                      KeptRun(201, 400),
                      {"rollback"},
                      KeptRun(201, 230)})},
    };
    auto Outcome = [&](const TLeafInsertCase& Case) {
        const std::string Name = (Case.InMemory ? "memory " : "") + std::string("L");
        Run("create table " + Name + " (ID integer, A integer, B varchar(12), T varchar(120))");
        Run("create unique index L_BYID on " + Name + " (ID)");
        Run("create index L_A on " + Name + " (A)");
        Run("create unique index L_B on " + Name + " (B nocase)");
        Run("create index L_BID on " + Name + " (B, ID desc)");
        std::unique_ptr<TSKNQuery> Kept =
            PreparedQuery("Hotel", "insert into " + Name + " values (:id, :a, :b, :t)");
        Rows Seen;
        for (const std::string& Step : Case.Steps) {
            try {
                if (Step[0] != 'k') {
                    std::string Text = Step;
                    for (size_t At; (At = Text.find("%T")) != std::string::npos;)
                        Text.replace(At, 2, Name);
                    Seen.push_back(std::to_string(Run(Text)));
                    continue;
                }
                std::vector<std::string> Values;
                size_t From = 1;
                for (size_t At; (At = Step.find(',', From)) != std::string::npos; From = At + 1)
                    Values.push_back(Step.substr(From, At - From));
                Values.push_back(Step.substr(From));
                for (int i = 0; i < 3; ++i) {
                    TParam& Param = *Kept->Params()[i];
                    if (Values[static_cast<size_t>(i)].empty()) {
                        Param.SetDataType(i == 2 ? TFieldType::ftString : TFieldType::ftInteger);
                        Param.Clear();
                    } else if (i == 2) {
                        // Unique texts for a run of rising keys; the named ones as they are.
                        const std::string& B = Values[2];
                        Param.SetAsString(B.size() == 2 && B[0] == 'b' ? B + "-" + Values[0] : B);
                    } else {
                        Param.SetAsInteger(std::stoi(Values[static_cast<size_t>(i)]));
                    }
                }
                Kept->Params()[3]->SetAsString(std::string(100, 't') + Values[0]);
                Kept->ExecSQL();
                Seen.push_back("inserted " + std::to_string(Kept->RowsAffected()));
            } catch (const std::exception& E) {
                Seen.push_back(E.what());
            }
        }
        Kept.reset();
        if (Database.InTransaction()) Database.Rollback();
        for (const char* Index : {"L_BYID", "L_A", "L_B", "L_BID"}) {
            TSKNTable Reader(nullptr);
            Reader.SetDatabaseName(Case.InMemory ? "Memory" : "Hotel");
            Reader.SetTableName("L");
            Reader.SetIndexName(Index);
            Reader.Open();
            CheckTree(Reader, Index);
            Seen.push_back(Index);
            for (Reader.First(); !Reader.Eof(); Reader.Next())
                Seen.push_back(ShownColumns(Reader, {0, 1, 2}));
            Reader.Close();
        }
        Run("drop table " + Name);
        return Seen;
    };
    for (const TLeafInsertCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Rows Descending;
        {
            TDescendingInserts Plain;
            Descending = Outcome(Case);
        }
        const Rows InLastLeaf = Outcome(Case);
        EXPECT_EQ(InLastLeaf, Descending);
        EXPECT_GT(InLastLeaf.size(), Case.Steps.size());
        if (HasFailure()) return;
    }
}
