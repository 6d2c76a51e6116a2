/*
 * Tests that a components scope brings up the shared objects on entry and takes them down on exit.
 * On entry it creates the database list (MEMORY and TEMP), the session list with its default
 * session, the field buffer block list and the BLOB stream services, and on exit each pointer is
 * null again. A nested start and stop inside the scope leaves everything up. TFileDatabase
 * records, when its session closes it at shutdown, whether the shared database list still existed,
 * so the second test can check that order after the scope is gone.
 */
#include "engine/components/components_startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/components/local/local_session.h"
#include "engine/components/session.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/tables/cursor_blob_streams.h"
#include "engine/storage/tables/database_data.h"
#include "platform/os/os_file.h"
#include "temp_dir.h"
#include "test_session_database.h"

namespace {

// A database component of a file that notes whether the shared database list still existed
// when its session closed it.
class TFileDatabase : public TTestSessionDatabase {
public:
    TFileDatabase(TSKNSession* Session, const std::string& FileName)
        : TTestSessionDatabase(Session, FileName, true) {}
    // After shutdown has already closed the component, Connected is false, so this call returns
    // early and leaves the recorded flag as it was.
    ~TFileDatabase() override { Close(); }

    void Close() override {
        if (!Connected()) return;
        // Read before the base Close runs, so the flag reflects the list at the moment the session
        // closes this component.
        ListExistedAtClose = DatabaseDataList != nullptr;
        TTestSessionDatabase::Close();
    }

    bool ListExistedAtClose = false;

protected:
    // The name "Hotel" matches the one Creator uses in the second test, so the component opens the
    // file created there.
    void Configure(TSKNLocalSession& Session) override {
        Session.SetDatabaseName("Hotel");
        Session.SetDatabaseFileName(DatabaseName());
        Session.SetMaxSessionCount(10);
    }
};

TEST(ComponentsStartup, BringsUpTheTwoDatabasesAndTheDefaultSessionAndTakesThemDown) {
    ASSERT_EQ(SessionList(), nullptr);
    DesignTimeMode = true;
    {
        TSKNComponentsScope Components;
        ASSERT_NE(DatabaseDataList, nullptr);
        ASSERT_EQ(DatabaseDataList->Count(), 2);
        EXPECT_EQ(DatabaseDataList->Items(0)->DatabaseName(), "MEMORY");
        EXPECT_EQ(DatabaseDataList->Items(1)->DatabaseName(), "TEMP");
        ASSERT_NE(SessionList(), nullptr);
        ASSERT_EQ(SessionList()->Count(), 1);
        EXPECT_EQ(SessionList()->GetSession(0), DefaultSession());
        EXPECT_EQ(DefaultSession()->SessionName(), "Default");
        EXPECT_TRUE(DefaultSession()->IsDefault());
        EXPECT_EQ(SessionList()->FindSession(""), DefaultSession());
        EXPECT_FALSE(DesignTimeMode);
        EXPECT_NE(CursorBLOBStreamServices.CreateStream, nullptr);

        // A nested start changes nothing, and its stop leaves everything up.
        TSKNDatabaseData* Memory = DatabaseDataList->Items(0);
        // The inner start and its matching finalize must keep the same objects; only the outer
        // scope's end tears them down.
        SKNInitializeComponents();
        EXPECT_EQ(DatabaseDataList->Items(0), Memory);
        EXPECT_EQ(SessionList()->Count(), 1);
        SKNFinalizeComponents();
        EXPECT_NE(SessionList(), nullptr);
        EXPECT_EQ(DatabaseDataList->Items(0), Memory);

        ASSERT_NE(FieldBufferBlockList, nullptr);
        // A new block comes back zero-filled, and each allocation counts as one block whatever its
        // size: 64 bytes, then 1 byte, gives a count of 2.
        auto* Block = static_cast<const uint8_t*>(FieldBufferBlockList->Allocate(64));
        EXPECT_EQ(std::vector<uint8_t>(Block, Block + 64), std::vector<uint8_t>(64, 0));
        FieldBufferBlockList->Allocate(1);
        EXPECT_EQ(FieldBufferBlockList->Count(), 2);
    }
    // Once the scope has ended, every shared pointer and the stream hook are null.
    EXPECT_EQ(DatabaseDataList, nullptr);
    EXPECT_EQ(SessionList(), nullptr);
    EXPECT_EQ(DefaultSession(), nullptr);
    EXPECT_EQ(FieldBufferBlockList, nullptr);
    EXPECT_EQ(CursorBLOBStreamServices.CreateStream, nullptr);
}

TEST(ComponentsStartup, ShutDownClosesAnOpenDatabaseThroughItsSessionFirst) {
    TTempDir Dir;
    const std::string FileName = Dir.File("hotel.db");
    TFileDatabase* Database = nullptr;
    {
        TSKNComponentsScope Components;
        TSKNLocalSession Creator;
        Creator.SetDatabaseName("Hotel");
        Creator.SetDatabaseFileName(FileName);
        Creator.CreateDatabase();

        // A database component opens under its session's lock, which makes the session active.
        Database = new TFileDatabase(DefaultSession(), FileName);
        DefaultSession()->LockSession();
        Database->Open();
        DefaultSession()->UnlockSession();
        // The count of 3 is MEMORY, TEMP and the opened hotel file.
        ASSERT_EQ(DatabaseDataList->Count(), 3);
    }
    // The session closed the database while the shared objects still existed, and the file
    // is closed everywhere.
    EXPECT_TRUE(Database->ListExistedAtClose);
    EXPECT_FALSE(Database->Connected());
    // An exclusive open succeeds only if no handle to the file is left anywhere.
    const int Handle = OSOpenFile(FileName, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                                  TOSFileDisposition::OpenExisting);
    EXPECT_GE(Handle, 0);
    if (Handle >= 0) OSCloseFile(Handle);
    delete Database;
}

}  // namespace
