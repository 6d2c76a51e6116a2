// Steps through an index of a table in memory read the entries of a leaf they read before
// straight from the page store's block: statements show the same rows as with every leaf
// fetched and checked again (merges through a unique index and through one of repeated keys,
// ranges both ways, a filtered walk in an index's order), kept across rows inserted, deleted
// and moved to other keys here and by another connection, leaves split and merged, inside a
// transaction and after its rollback, the table emptied and filled again. A transaction's end,
// committed or rolled back, leaves no index page of a table in memory waiting to be settled.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/record_index.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/memory_engine.h"
#include "sql_test_support.h"

namespace {

const std::vector<std::string> MemoryStepTexts = {
    // A merge through the unique index, and one with repeated keys on both sides.
    "select MSTAY.ID, MGUEST.ID, MGUEST.NAME from MSTAY join MGUEST on MGUEST.CODE = MSTAY.CODE "
    "order by MSTAY.ID",
    "select A.ID, B.ID from MSTAY A join MSTAY B on B.CODE = A.CODE where A.NIGHTS < 3 order by "
    "A.ID, B.ID",
    // Ranges through the index, both ways, and a filtered walk in its order.
    "select ID, CODE from MSTAY where CODE >= 'G1100' and CODE <= 'G1180' order by CODE, ID",
    "select ID, CODE from MSTAY where CODE >= 'G1100' and CODE <= 'G1180' order by CODE desc, ID "
    "desc",
    "select ID, CODE, NIGHTS from MSTAY where NIGHTS <> 2 order by CODE",
    "select count(*), min(CODE), max(CODE) from MSTAY where CODE > 'G1050'",
};

// A row of MSTAY: codes repeated, some null.
std::string StayRow(int ID) {
    const std::string Code =
        ID % 47 == 0 ? "null" : "'G" + std::to_string(1000 + (ID * 7) % 300) + "'";
    return "(" + std::to_string(ID) + ", " + Code + ", " + std::to_string(ID % 5) + ")";
}

class MemoryIndexSteps : public TSQLFileTest {
protected:
    void SetUp() override {
        TSQLFileTest::SetUp();
        Memory.Exec(
            "create table MGUEST (ID integer, CODE varchar(10), NAME varchar(20), "
            "primary key (ID))");
        Memory.Exec("create unique index MGUEST_CODE on MGUEST (CODE)");
        Memory.Exec(
            "create table MSTAY (ID integer, CODE varchar(10), NIGHTS integer, primary "
            "key (ID))");
        Memory.Exec("create index MSTAY_CODE on MSTAY (CODE)");
        // Filled inside a transaction, as a script loads them: leaves split as they fill.
        Memory.Exec("start transaction");
        for (int ID = 1; ID <= 300; ++ID)
            Memory.Exec("insert into MGUEST values (" + std::to_string(ID) + ", " +
                        (ID == 77 ? std::string("null") : "'G" + std::to_string(1000 + ID) + "'") +
                        ", 'Guest " + std::to_string(ID % 40) + "')");
        AddStays(1, 1500);
        Memory.Exec("commit");
    }
    void TearDown() override {
        SKNSetResidentLeafReads(true);
        for (const char* Table : {"MGUEST", "MSTAY"})
            Memory.ExecCode(std::string("drop table ") + Table);
        TSQLFileTest::TearDown();
    }

    void AddStays(int From, int To) {
        std::string Values;
        for (int ID = From; ID <= To; ++ID) {
            Values += (Values.empty() ? "" : ", ") + StayRow(ID);
            if ((ID - From) % 100 == 99 || ID == To) {
                Memory.Exec("insert into MSTAY values " + Values);
                Values.clear();
            }
        }
    }

    // The rows of Text with every leaf fetched again, prepared anew.
    Rows Plain(const std::string& Text) {
        SKNSetResidentLeafReads(false);
        Rows Shown = Memory.Select(Text, "null");
        SKNSetResidentLeafReads(true);
        return Shown;
    }
    // Every text prepared once, then run again after each change against the plain rows.
    void CompareKept(std::vector<std::unique_ptr<TSKNQuery>>& Kept, const std::string& Step) {
        for (size_t i = 0; i < Kept.size(); ++i) {
            Kept[i]->Open();
            const Rows Shown = ShownRows(*Kept[i], "null");
            Kept[i]->Close();
            EXPECT_EQ(Shown, Plain(MemoryStepTexts[i])) << Step << ": " << MemoryStepTexts[i];
            EXPECT_EQ(Memory.Select(MemoryStepTexts[i], "null"), Shown)
                << Step << ": " << MemoryStepTexts[i];
        }
    }

    // The changed pages of the memory table's page store that wait for their session.
    static int32_t WaitingPages(const char* Table) {
        auto* Data = dynamic_cast<TSKNMemoryTableData*>(
            DatabaseDataList->Items(0)->FindTableDataByName(Table));
        EXPECT_NE(Data, nullptr) << Table;
        if (Data == nullptr) return -1;
        const TSKNSessionPageInfo* Info = Data->MemoryPageManager()->FindSessionInfo(0);
        return Info ? Info->DirtyPages->Count() + Info->SpilledCount : 0;
    }

    TSQLRunner Memory{"MEMORY"};
};

TEST_F(MemoryIndexSteps, KeptStatementsShowTheRowsOfFetchedLeavesAcrossChanges) {
    std::vector<std::unique_ptr<TSKNQuery>> Kept;
    for (const std::string& Text : MemoryStepTexts) Kept.push_back(PreparedQuery("MEMORY", Text));
    auto Compare = [&](const std::string& Step) { CompareKept(Kept, Step); };
    Compare("first");
    // What the steps show, spelled out for one guest.
    EXPECT_EQ(Memory.Select("select MSTAY.ID from MSTAY join MGUEST on MGUEST.CODE = MSTAY.CODE "
                            "where MGUEST.ID = 8 order by MSTAY.ID"),
              (Rows{"44", "344", "644", "944", "1244"}));
    struct TChange {
        const char* Step;
        std::vector<std::string> Statements;
        bool Elsewhere;
    };
    const std::vector<TChange> Changes = {
        {"inserts among the keys",
         {"insert into MSTAY values (5001, 'G1100', 1), (5002, null, 2)"},
         false},
        {"deletes", {"delete from MSTAY where ID between 200 and 260"}, false},
        {"keys moved", {"update MSTAY set CODE = 'G1299' where ID between 300 and 340"}, false},
        {"another connection",
         {"delete from MSTAY where NIGHTS = 4 and ID < 900",
          "update MGUEST set CODE = 'G0000' where ID = 10",
          "insert into MSTAY values (5003, 'G1101', 3)"},
         true},
        {"leaves split", {"insert into MSTAY select ID + 10000, CODE, NIGHTS from MSTAY"}, false},
        {"leaves merged", {"delete from MSTAY where ID > 10100 or ID < 1400"}, false},
        {"emptied", {"delete from MSTAY"}, false},
    };
    for (const TChange& Change : Changes) {
        for (const std::string& Statement : Change.Statements) {
            if (Change.Elsewhere) {
                TSQLRunner Other{"MEMORY"};
                EXPECT_EQ(Other.ExecCode(Statement), 0) << Statement;
            } else {
                Memory.Exec(Statement);
            }
        }
        Compare(Change.Step);
    }
    AddStays(1, 700);
    Compare("filled again");
    Memory.Exec("start transaction");
    Memory.Exec("delete from MSTAY where ID between 100 and 400");
    Memory.Exec("update MSTAY set CODE = 'G1001' where ID between 500 and 520");
    Compare("in the transaction");
    Memory.Exec("rollback");
    Compare("rolled back");
}

TEST_F(MemoryIndexSteps, ATransactionsEndLeavesNoIndexPageWaiting) {
    EXPECT_EQ(WaitingPages("MSTAY"), 0);
    EXPECT_EQ(WaitingPages("MGUEST"), 0);
    for (const char* End : {"commit", "rollback"}) {
        Memory.Exec("start transaction");
        AddStays(2001, 2600);
        Memory.Exec("update MSTAY set CODE = 'GX111' where ID between 2100 and 2300");
        EXPECT_GT(WaitingPages("MSTAY"), 0) << End;
        Memory.Exec(End);
        EXPECT_EQ(WaitingPages("MSTAY"), 0) << End;
        // The rows stay as the transaction left them either way, and the index agrees.
        EXPECT_EQ(Memory.Select("select count(*) from MSTAY where CODE = 'GX111'"), (Rows{"201"}))
            << End;
        EXPECT_EQ(Memory.Select("select count(*) from MSTAY where ID + 0 between 2100 and 2300 "
                                "and CODE = 'GX111'"),
                  (Rows{"201"}))
            << End;
        for (const std::string& Text : MemoryStepTexts)
            EXPECT_EQ(Memory.Select(Text, "null"), Plain(Text)) << End << ": " << Text;
        Memory.Exec("delete from MSTAY where ID > 2000");
    }
}

}  // namespace
