// A table of a database file read one record after another in physical order, as the outer
// side of a join reads it: the walk that steps within a page from the copy of the page it keeps
// shows, step for step, what a walk that reads the page on every step shows, while another
// table object of the same connection updates, deletes and inserts rows between two steps (on
// their own, inside a transaction the walk reads in, inside one that is rolled back or
// committed), and while another connection to the file changes rows.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/storage/tables/table_data.h"
#include "file_connection.h"
#include "platform/db/definitions.h"
#include "temp_dir.h"

namespace {

std::unique_ptr<TSKNTable> OpenRows(const std::string& Connection, const std::string& Name) {
    auto Table = std::make_unique<TSKNTable>(nullptr);
    Table->SetName(Name);
    Table->SetSessionName(Connection);
    Table->SetDatabaseName(Connection);
    Table->SetTableName("ROWS");
    Table->Open();
    return Table;
}

// NameSize: a name of 3,000 characters makes a record fill a page of its own; such rows are
// indexed by ID, so that a change finds its row without walking the table.
void MakeRows(const std::string& Connection, int Count, int NameSize = 30) {
    {
        TSKNTable Maker(nullptr);
        Maker.SetSessionName(Connection);
        Maker.SetDatabaseName(Connection);
        Maker.SetTableName("ROWS");
        Maker.FieldDefs().Add("ID", TFieldType::ftInteger, 0, false);
        Maker.FieldDefs().Add("V", TFieldType::ftInteger, 0, false);
        Maker.FieldDefs().Add("NAME", TFieldType::ftString, NameSize, false);
        if (NameSize > 30) Maker.IndexDefs().Add("BYID", "ID", {});
        Maker.CreateTable();
    }
    auto Table = OpenRows(Connection, "Maker");
    for (int ID = 1; ID <= Count; ++ID) {
        Table->Append();
        Table->FieldByName("ID")->SetAsInteger(ID);
        if (ID % 11 != 0) Table->FieldByName("V")->SetAsInteger(ID % 7);
        Table->FieldByName("NAME")->SetAsString("row " + std::to_string(ID));
        Table->Post();
    }
}

std::string Here(TSKNTable& Table) {
    TField* V = Table.FieldByName("V");
    return std::to_string(Table.FieldByName("ID")->AsInteger()) + "/" +
           (V->IsNull() ? std::string("null") : std::to_string(V->AsInteger())) + "/" +
           Table.FieldByName("NAME")->AsString();
}

// Moves the changer to the row with ID (false when there is none).
bool FindRow(TSKNTable& Changer, int ID) {
    for (Changer.First(); !Changer.Eof(); Changer.Next())
        if (Changer.FieldByName("ID")->AsInteger() == ID) return true;
    return false;
}

class TablePhysicalWalkTest : public ::testing::Test {
protected:
    void TearDown() override {
        SKNSetRecordPageCopySteps(true);
        SKNSetNextPagesFromReadAheadList(true);
    }
    TSKNComponentsScope Components;
};

TEST_F(TablePhysicalWalkTest, StepsFromAPageCopyShowWhatStepsThatReadThePageShow) {
    TTempDir Dir;
    struct TChange {
        const char* Name;
        // Given the changer, the changer's database and the ID of the row the walk stands on.
        std::function<void(TSKNTable&, TSKNDatabase&, int)> Run;
    };
    auto Update = [](TSKNTable& Changer, int ID, int V) {
        if (!FindRow(Changer, ID)) return;
        Changer.Edit();
        Changer.FieldByName("V")->SetAsInteger(V);
        Changer.FieldByName("NAME")->SetAsString("changed " + std::to_string(ID));
        Changer.Post();
    };
    auto Delete = [](TSKNTable& Changer, int ID) {
        if (FindRow(Changer, ID)) Changer.Delete();
    };
    auto Insert = [](TSKNTable& Changer, int ID) {
        Changer.Append();
        Changer.FieldByName("ID")->SetAsInteger(ID);
        Changer.FieldByName("NAME")->SetAsString("new " + std::to_string(ID));
        Changer.Post();
    };
    const std::vector<TChange> Changes = {
        {"rows ahead and behind updated",
         [&](TSKNTable& C, TSKNDatabase&, int ID) {
             for (int Other : {ID - 1, ID + 1, ID + 2}) Update(C, Other, 100 + Other);
         }},
        {"the walk's row deleted", [&](TSKNTable& C, TSKNDatabase&, int ID) { Delete(C, ID); }},
        {"the next rows deleted, others inserted",
         [&](TSKNTable& C, TSKNDatabase&, int ID) {
             for (int Other : {ID + 1, ID - 1, ID + 3}) Delete(C, Other);
             for (int New = 0; New < 3; ++New) Insert(C, 10000 + ID * 10 + New);
         }},
        {"rows changed inside a transaction the walk reads in",
         [&](TSKNTable& C, TSKNDatabase& Database, int ID) {
             if (!Database.InTransaction()) Database.StartTransaction();
             for (int Other : {ID - 1, ID + 1, ID + 2}) Update(C, Other, 200 + Other);
             Delete(C, ID + 3);
         }},
        {"rows changed in a transaction that is rolled back",
         [&](TSKNTable& C, TSKNDatabase& Database, int ID) {
             Database.StartTransaction();
             Update(C, ID + 1, -1);
             Delete(C, ID + 2);
             Insert(C, 20000 + ID);
             Database.Rollback();
         }},
        {"rows changed in a transaction that is committed",
         [&](TSKNTable& C, TSKNDatabase& Database, int ID) {
             Database.StartTransaction();
             Update(C, ID + 1, -2);
             Delete(C, ID + 2);
             Database.Commit(false);
         }},
    };
    struct TConnection {
        const char* Name;
        bool Shared;  // the changes come through another connection to the file
    };
    int Run = 0;
    for (const TConnection& Connection :
         std::vector<TConnection>{{"the same connection", false}, {"another connection", true}}) {
        for (const TChange& Change : Changes) {
            for (const bool Forward : {true, false}) {
                SCOPED_TRACE(std::string(Connection.Name) + ", " + Change.Name +
                             (Forward ? ", forward" : ", backward"));
                const std::string FileName = Dir.File("walk" + std::to_string(Run++) + ".skn");
                CreateDatabaseFile("WALKFILE", FileName);
                TFileConnection A("A", FileName, Connection.Shared);
                std::unique_ptr<TFileConnection> B;
                if (Connection.Shared) B = std::make_unique<TFileConnection>("B", FileName);
                TSKNDatabase& ChangerDatabase = Connection.Shared ? B->Database() : A.Database();
                MakeRows("A", 600);
                auto Quick = OpenRows("A", "Quick");
                auto Plain = OpenRows("A", "Plain");
                auto Changer = OpenRows(Connection.Shared ? "B" : "A", "Changer");
                auto Step = [&] {
                    SKNSetRecordPageCopySteps(true);
                    Forward ? Quick->Next() : Quick->Prior();
                    SKNSetRecordPageCopySteps(false);
                    Forward ? Plain->Next() : Plain->Prior();
                };
                SKNSetRecordPageCopySteps(true);
                Forward ? Quick->First() : Quick->Last();
                SKNSetRecordPageCopySteps(false);
                Forward ? Plain->First() : Plain->Last();
                int Steps = 0;
                for (; !(Forward ? Plain->Eof() : Plain->Bof()); ++Steps) {
                    ASSERT_EQ(Forward ? Quick->Eof() : Quick->Bof(), false) << "step " << Steps;
                    ASSERT_EQ(Here(*Quick), Here(*Plain)) << "step " << Steps;
                    if (Steps % 97 == 40)
                        Change.Run(*Changer, ChangerDatabase,
                                   Quick->FieldByName("ID")->AsInteger());
                    Step();
                    ASSERT_LT(Steps, 2000);
                }
                if (ChangerDatabase.InTransaction()) ChangerDatabase.Rollback();
                EXPECT_TRUE(Forward ? Quick->Eof() : Quick->Bof());
                EXPECT_GT(Steps, 500);
                Quick->Close();
                Plain->Close();
                Changer->Close();
            }
        }
    }
}

// A walk over more record pages than the cache holds reads pages ahead and takes each next
// page from the pages its read ahead listed: step for step it shows what a walk that asks the
// table's list of pages on every step shows, while the same connection deletes the rows ahead
// (their pages leave the list), adds rows (new pages) and changes rows inside a transaction.
TEST_F(TablePhysicalWalkTest, NextPagesTakenFromTheReadAheadListShowWhatTheTableListsNow) {
    TTempDir Dir;
    struct TChange {
        const char* Name;
        std::function<void(TSKNTable&, TSKNDatabase&, int)> Run;
    };
    auto Seek = [](TSKNTable& Changer, int ID) { return Changer.FindKey({Variant(ID)}); };
    const std::vector<TChange> Changes = {
        {"nothing changed", [](TSKNTable&, TSKNDatabase&, int) {}},
        {"rows ahead deleted",
         [&](TSKNTable& C, TSKNDatabase&, int ID) {
             for (int Other : {ID + 1, ID + 2, ID + 5, ID + 9})
                 if (Seek(C, Other)) C.Delete();
         }},
        {"rows added",
         [](TSKNTable& C, TSKNDatabase&, int ID) {
             for (int New = 0; New < 3; ++New) {
                 C.Append();
                 C.FieldByName("ID")->SetAsInteger(10000 + ID * 10 + New);
                 C.FieldByName("NAME")->SetAsString("new");
                 C.Post();
             }
         }},
        {"rows ahead deleted in a transaction the walk reads in",
         [&](TSKNTable& C, TSKNDatabase& Database, int ID) {
             if (!Database.InTransaction()) Database.StartTransaction();
             for (int Other : {ID + 3, ID + 4})
                 if (Seek(C, Other)) C.Delete();
         }},
    };
    int Run = 0;
    for (const TChange& Change : Changes) {
        SCOPED_TRACE(Change.Name);
        const std::string FileName = Dir.File("pages" + std::to_string(Run++) + ".skn");
        CreateDatabaseFile("WALKFILE", FileName);
        TFileConnection A("A", FileName, false);
        MakeRows("A", 1500, 3000);
        auto Quick = OpenRows("A", "Quick");
        auto Plain = OpenRows("A", "Plain");
        auto Changer = OpenRows("A", "Changer");
        Changer->SetIndexFieldNames("ID");
        const int64_t Before = SKNNextPagesFromReadAheadListRuns();
        SKNSetNextPagesFromReadAheadList(true);
        Quick->First();
        SKNSetNextPagesFromReadAheadList(false);
        Plain->First();
        int Steps = 0;
        for (; !Plain->Eof(); ++Steps) {
            ASSERT_FALSE(Quick->Eof()) << "step " << Steps;
            ASSERT_EQ(Here(*Quick), Here(*Plain)) << "step " << Steps;
            if (Steps % 37 == 20)
                Change.Run(*Changer, A.Database(), Quick->FieldByName("ID")->AsInteger());
            SKNSetNextPagesFromReadAheadList(true);
            Quick->Next();
            SKNSetNextPagesFromReadAheadList(false);
            Plain->Next();
            ASSERT_LT(Steps, 3000);
        }
        EXPECT_TRUE(Quick->Eof());
        EXPECT_GT(Steps, 1000);
        EXPECT_GT(SKNNextPagesFromReadAheadListRuns(), Before);
        if (A.Database().InTransaction()) A.Database().Rollback();
        Quick->Close();
        Plain->Close();
        Changer->Close();
    }
}

}  // namespace
