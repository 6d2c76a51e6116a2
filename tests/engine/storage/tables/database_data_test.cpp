/*
 * Tests the database object that owns table objects and sessions. It covers default settings,
 * connecting sessions, finding tables by name or by cursor without regard to letter case, the
 * shared reentrant lock, commit and rollback of page changes, and freeing the object once no
 * session is connected. The local subclasses supply what the tests need: tables that log their
 * rollbacks and destruction into a shared vector, an in-memory page store, and a database kind
 * that makes logging tables and numbers object IDs from 1. Log must be set before tables are
 * added, because each table copies the pointer when it is made.
 */
#include "engine/storage/tables/database_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/core/cursor.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/string_list.h"
#include "test_cursor.h"
#include "test_session.h"
#include "test_table.h"

namespace {

// A table object of the tests: records its rollbacks and tells when it is freed.
class TLoggingTableData : public TTestTableData {
public:
    // Log may be null, in which case nothing is recorded. The vector is borrowed and must outlive
    // the table.
    TLoggingTableData(TSKNDatabaseData* Database, const std::string& Name,
                      std::vector<std::string>* Log)
        : TTestTableData(Database, Name), FLog(Log) {}
    ~TLoggingTableData() override {
        if (FLog) FLog->push_back("free " + TableName());
    }
    void Rollback(int32_t SessionID) override {
        if (FLog) FLog->push_back("rollback " + TableName() + " " + std::to_string(SessionID));
    }

private:
    std::vector<std::string>* FLog;
};

// A page store in memory: enough for a database object's commit and rollback.
class TMemoryPageStore : public TSKNPageManager {
public:
    // Pages are 256 bytes, with the standard header size.
    TMemoryPageStore() { SetPageSizes(256, SKNPageHeaderSize); }
    void InternalAddPage(TSKNPage& Page) override {
        // Page numbers start at 1 and are never reused. The page gets a buffer here, but it has no
        // image until it is written.
        Page.SetPageNo(++LastPageNo);
        Page.AllocPageBuffer();
    }
    void InternalRemovePage(int32_t PageNo) override { Images.erase(PageNo); }
    // A page that was never written has no image and reads as missing. A page without a buffer
    // gets one before the copy.
    bool InternalReadPage(TSKNPage& Page) override {
        auto It = Images.find(Page.PageNo());
        if (It == Images.end()) return false;
        if (Page.PageBuffer() == nullptr) Page.AllocPageBuffer();
        std::memcpy(Page.PageBuffer(), It->second.data(), PageSize());
        return true;
    }
    void InternalWritePage(TSKNPage& Page) override {
        // Writing copies the whole page into Images, which the commit test counts to see what
        // reached the store.
        Images[Page.PageNo()].assign(Page.PageBuffer(), Page.PageBuffer() + PageSize());
    }
    std::map<int32_t, std::vector<uint8_t>> Images;
    int32_t LastPageNo = 0;
};

// The database kind of the tests: table objects by name, object IDs counted from 1.
class TTestDatabaseData : public TSKNDatabaseData {
public:
    // The database calls this when a cursor's table has no object yet; it makes a logging table
    // named after the cursor's table.
    TSKNTableData* CreateTableData(TSKNCursor* Cursor) override;
    int32_t GetNewObjectId() override { return ++FLastObjectID; }

    TSKNTableData* AddTable(const std::string& Name) {
        // Ownership moves into the database's table list; the returned pointer is borrowed.
        return AddTableData(std::make_unique<TLoggingTableData>(this, Name, Log));
    }
    void UsePageStore() { FPageManager = std::make_unique<TMemoryPageStore>(); }
    // Store is valid only after UsePageStore, because it casts the page manager to this class.
    TMemoryPageStore& Store() { return static_cast<TMemoryPageStore&>(*FPageManager); }

    std::vector<std::string>* Log = nullptr;

private:
    int32_t FLastObjectID = 0;
};

}  // namespace

TSKNTableData* TTestDatabaseData::CreateTableData(TSKNCursor* Cursor) {
    return AddTable(Cursor->TableName());
}

TEST(DatabaseData, Defaults) {
    TTestDatabaseData Database;
    EXPECT_EQ(Database.TryCount(), 20);
    EXPECT_EQ(Database.DelayMS(), 50);
    EXPECT_FALSE(Database.MultiUser());
    EXPECT_FALSE(Database.ReadOnly());
    EXPECT_EQ(Database.PageManager(), nullptr);
    // A new database has no sessions, no tables and no page manager until one is set.
    EXPECT_TRUE(Database.SessionList().empty());
    EXPECT_EQ(Database.TableDataCount(), 0);
    EXPECT_EQ(Database.DatabaseName(), "");
}

TEST(DatabaseData, SessionsConnectWithIdentifierZeroAndDisconnect) {
    TTestDatabaseData Database;
    TTestSession First, Second;
    EXPECT_EQ(First.SessionID(), -1);
    Database.ConnectSession(&First);
    Database.ConnectSession(&Second);
    // Both sessions get ID 0, not IDs of their own.
    EXPECT_EQ(First.SessionID(), 0);
    EXPECT_EQ(Second.SessionID(), 0) << "the memory and temporary kinds share one ID";
    EXPECT_EQ(Database.SessionList(), (std::vector<TSKNBaseSession*>{&First, &Second}));
    Database.DisconnectSession(&First);
    EXPECT_EQ(Database.SessionList(), (std::vector<TSKNBaseSession*>{&Second}));
    Database.DisconnectSession(&First);
    EXPECT_EQ(Database.SessionList().size(), 1u) << "an unknown session changes nothing";
}

TEST(DatabaseData, TablesAreFoundIgnoringLetterCase) {
    TTestDatabaseData Database;
    TSKNTableData* Guests = Database.AddTable("Guests");
    TSKNTableData* Rooms = Database.AddTable("Rooms");
    EXPECT_EQ(Database.FindTableDataByName("GUESTS"), Guests);
    EXPECT_EQ(Database.FindTableDataByName("rooms"), Rooms);
    EXPECT_EQ(Database.FindTableDataByName("Guest"), nullptr);
    EXPECT_TRUE(Database.TableExists("gUeStS"));
    EXPECT_FALSE(Database.TableExists("Rates"));

    TStringList List;
    Database.GetTablesList(List);
    // The names come back in the order the tables were added, each ended by CR LF.
    EXPECT_EQ(List.Text(), "Guests\r\nRooms\r\n");
    EXPECT_EQ(Guests->DatabaseData(), &Database);
}

TEST(DatabaseData, CursorsFindTheirTableObjectIgnoringCaseAndCreateItOnce) {
    TTestDatabaseData Database;
    TTestCursor Cursor;
    Cursor.SetTableName("Guests");
    // Before FindOrCreateTableData runs, the cursor's table has no object.
    EXPECT_EQ(Database.FindTableData(&Cursor), nullptr);
    TSKNTableData* Created = Database.FindOrCreateTableData(&Cursor);
    ASSERT_NE(Created, nullptr);
    EXPECT_EQ(Created->TableName(), "Guests");
    Cursor.SetTableName("GUESTS");
    EXPECT_EQ(Database.FindTableData(&Cursor), Created);
    // A second cursor lookup in other letter case finds the existing object instead of making
    // another, so the count stays at 1.
    EXPECT_EQ(Database.FindOrCreateTableData(&Cursor), Created);
    EXPECT_EQ(Database.TableDataCount(), 1);
    Cursor.SetTableName("Rooms");
    EXPECT_NE(Database.FindOrCreateTableData(&Cursor), Created);
    EXPECT_EQ(Database.TableDataCount(), 2);
}

TEST(DatabaseData, TableObjectsShareTheDatabasesReentrantLock) {
    TTestDatabaseData Database;
    TSKNTableData* Table = Database.AddTable("A");
    auto OtherThreadGetsIt = [&] {
        bool Got = false;
        std::thread Other([&] {
            // The attempt runs on another thread because the owning thread would always get a
            // reentrant lock back. Got is read only after join.
            Got = Database.CSect().try_lock();
            if (Got) Database.CSect().unlock();
        });
        Other.join();
        return Got;
    };
    // The table's lock is taken first, then the database's on the same thread, and TableExists
    // locks once more inside, so three levels nest.
    Table->Lock();
    Database.Lock();  // the same thread enters again
    EXPECT_TRUE(Database.TableExists("a")) << "the lists' own locking nests inside";
    Database.Unlock();
    EXPECT_FALSE(OtherThreadGetsIt()) << "the table's lock is the database's";
    Table->Unlock();
    EXPECT_TRUE(OtherThreadGetsIt());
}

TEST(DatabaseData, FreeingATableObjectTakesItOutOfTheList) {
    TTestDatabaseData Database;
    Database.AddTable("A");
    TSKNTableData* B = Database.AddTable("B");
    // Deleting the table object directly takes it out of the database's list. No Log is set here,
    // so nothing is recorded.
    delete B;
    EXPECT_EQ(Database.TableDataCount(), 1);
    EXPECT_EQ(Database.FindTableDataByName("B"), nullptr);
    EXPECT_EQ(Database.TableDataItem(0)->TableName(), "A");
}

TEST(DatabaseData, RollbackWithoutPageStoreStillRollsEveryTableBack) {
    std::vector<std::string> Log;
    TTestDatabaseData Database;
    Database.Log = &Log;
    Database.AddTable("A");
    Database.AddTable("B");
    // Even without a page store, each table is rolled back, in the order the tables were added.
    Database.Rollback(3);
    EXPECT_EQ(Log, (std::vector<std::string>{"rollback A 3", "rollback B 3"}));
    Log.clear();
    // The log holds only rollbacks and frees, so an empty log shows that commit rolled no table
    // back.
    Database.Commit(3, true);
    EXPECT_TRUE(Log.empty()) << "commit without a page store does nothing";
}

TEST(DatabaseData, CommitAppliesAndRollbackCancelsTheSessionsPageChanges) {
    std::vector<std::string> Log;
    TTestDatabaseData Database;
    Database.Log = &Log;
    Database.UsePageStore();
    Database.AddTable("A");

    // Session 1's new page is marked dirty and handed back, so Commit(1) writes it into the store.
    TSKNPage* Page = Database.PageManager()->AddPage(1, ptTableRecord);
    const int32_t Committed = Page->PageNo();
    Page->SetIsDirty(true);
    Database.PageManager()->PutPage(Page);
    Database.Commit(1, false);
    EXPECT_EQ(Database.Store().Images.count(Committed), 1u);

    Page = Database.PageManager()->AddPage(1, ptTableRecord);
    const int32_t RolledBack = Page->PageNo();
    Page->SetIsDirty(true);
    Database.PageManager()->PutPage(Page);
    // Rollback drops session 1's pending page, so the later commit has nothing of it to write. The
    // table's rollback is logged once.
    Database.Rollback(1);
    Database.Commit(1, false);
    EXPECT_EQ(Database.Store().Images.count(RolledBack), 0u) << "the rolled-back page never lands";
    EXPECT_EQ(Log, (std::vector<std::string>{"rollback A 1"}));
}

TEST(DatabaseData, DestroyingFreesTablesAndLeavesTheProcessList) {
    std::vector<std::string> Log;
    TSKNDatabaseDataList List;
    // The process-wide list is swapped for a local one and put back at the end.
    TSKNDatabaseDataList* Saved = DatabaseDataList;
    DatabaseDataList = &List;
    // The object is made on the heap because FreeIfNoSessionsConnected is expected to free it; the
    // test never deletes it.
    auto* Database = new TTestDatabaseData;
    TTestDatabaseData Other;
    List.Add(Database);
    List.Add(&Other);
    Database->Log = &Log;
    Database->AddTable("A");
    Database->AddTable("B");

    TTestSession Session;
    Database->ConnectSession(&Session);
    // With a session still connected, the call leaves both the object and its list entry.
    Database->FreeIfNoSessionsConnected();
    EXPECT_EQ(List.Count(), 2) << "a connected session keeps the object";
    Database->DisconnectSession(&Session);
    Database->FreeIfNoSessionsConnected();
    // Freeing destroys both tables in the order they were added and takes the object out of the
    // list, which leaves Other at index 0.
    EXPECT_EQ(Log, (std::vector<std::string>{"free A", "free B"}));
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(List.IndexOf(&Other), 0);
    DatabaseDataList = Saved;
}
