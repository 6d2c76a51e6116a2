// The disk database object: creating a file and leaving it closed, the first session opening
// it, session IDs and slots, the two modes that never mix, read-only opens beside another
// connection, object IDs, the table list, and commit and rollback with their multi-user lock
// steps, within one process and between two.

#include "engine/storage/tables/disk_database.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "engine/storage/file/system_files.h"
#include "engine/storage/tables/locks.h"
#include "engine/storage/tables/table_data.h"
#include "page_store_fixture.h"
#include "platform/db/string_list.h"
#include "test_session.h"
#include "test_table.h"

namespace {

// A session as the session layer drives it: its transaction goes to its database object.
class TDiskSession : public TTestSession {
public:
    // Both mode flags are set here, before Connect, so the database object sees the requested mode
    // when the session joins; TheFileDecidesRepairAndMode shows the file can still overrule the
    // MultiUser request.
    explicit TDiskSession(bool MultiUser = false, bool Exclusive = false) {
        SetMultiUser(MultiUser);
        SetExclusive(Exclusive);
    }
    // Passes the commit to the database object under this session's slot ID. When that call
    // throws, FInTransaction stays set, so a refused Session.Commit leaves the session in its
    // transaction and it can commit again later, as CommitAndRollbackBetweenTwoProcesses does.
    void Commit(bool DoFlushBuffers) override {
        Database->Commit(SessionID(), DoFlushBuffers);
        FInTransaction = false;
    }
    void Rollback() override {
        // Counted before the database call, so a rollback that throws still counts; the disconnect
        // tests check that leaving in a transaction brings exactly one rollback.
        ++Rollbacks;
        Database->Rollback(SessionID());
        FInTransaction = false;
    }

    // Set by the fixture's Connect and null until then; Commit and Rollback dereference it, so
    // they only work on a session that went through Connect.
    TSKNDatabaseData* Database = nullptr;
    // Counts every call of Rollback, whoever makes it: the session layer on disconnect or the test
    // itself.
    int Rollbacks = 0;
};

// A table object that notes, when it is rolled back, whether its session still held any
// transaction lock (ltXIRW or ltRW) at that moment.
class TLockWatchingTable : public TTestTableData {
public:
    // Only a disk database can be passed in, which is what makes the static_cast in Rollback
    // valid.
    explicit TLockWatchingTable(TSKNDiskDatabaseData* Database)
        : TTestTableData(Database, "Watch") {}
    void Rollback(int32_t SessionID) override {
        // Reads the lock list at the moment the database calls this table's rollback, so the flag
        // shows the order of the two steps inside Rollback.
        auto* Database = static_cast<TSKNDiskDatabaseData*>(DatabaseData());
        const TSKNTableLockList& List = Database->TableLockManager()->SessionLocks(SessionID);
        // One ltXIRW or ltRW entry is enough to set the flag, and nothing clears it, so a single
        // rollback that still held a lock marks the table for the rest of the test.
        for (int32_t i = 0; i < List.Count(); ++i)
            if (List.Item(i).LockType == ltXIRW || List.Item(i).LockType == ltRW)
                HeldTransactionLocks = true;
        ++Rollbacks;
    }
    bool HeldTransactionLocks = false;
    int Rollbacks = 0;
};

// Real time with its pauses counted, for the tests whose other process holds a lock for a while;
// the fixture's virtual clock comes back at the end.
class TCountedRealClock : public TOSEnvironment {
public:
    // Installs itself as the process's OS environment as soon as it is built, so every later
    // engine wait goes through this Sleep.
    explicit TCountedRealClock(TOSEnvironment& Virtual) : FVirtual(Virtual) {
        SetOSEnvironment(this);
    }
    // Puts the fixture's virtual clock back; the object is a local of one loop pass, so each pass
    // of the waiting test starts and ends on the virtual clock.
    ~TCountedRealClock() override { SetOSEnvironment(&FVirtual); }
    void Sleep(uint32_t Milliseconds) override {
        // The waiting test polls this count to learn that the waiting thread has really begun its
        // wait.
        ++Pauses;
        // The base class does a real pause, so time passes while the other process holds its lock.
        TOSEnvironment::Sleep(Milliseconds);
    }
    // Atomic because the waiting thread raises it while the main thread reads it.
    std::atomic<int> Pauses{0};

private:
    // Held by reference: the fixture's clock must outlive this object, which it does as a member
    // of the fixture.
    TOSEnvironment& FVirtual;
};

class DiskDatabaseTest : public PageStoreTest {
protected:
    void SetUp() override {
        PageStoreTest::SetUp();
        // Every try count is cut to 3, so a lock that never comes free fails after three pauses;
        // TheTableListLockIsWaitedForAndReleased counts exactly these three.
        Options.SessionsFileLockTryCount = 3;
        Options.LockReleaseTryCount = 3;
        Options.TransactionLockTryCount = 3;
        Options.LockTablesTryCount = 3;
        // Every database object the fixture makes works on this one file in the test's directory.
        Name = Dir.File("hotel.skn");
    }

    // A database object with the fixture's short waits.
    std::unique_ptr<TSKNDiskDatabaseData> NewDatabase(int32_t MaxSessionCount = 4) {
        // The object is only configured here; no file is opened until CreateDatabase runs or a
        // session connects.
        auto Database = std::make_unique<TSKNDiskDatabaseData>();
        // Each object gets a copy of the fixture's Options at creation, so a test that changes
        // Options later affects only objects made after the change.
        Database->SetOptions(Options);
        Database->SetDatabaseName(Name);
        // The slot count only takes effect when a file is created: an open replaces it with the
        // file's own count, as the first test shows with 99 asked and 4 read.
        Database->SetMaxSessionCount(MaxSessionCount);
        return Database;
    }

    static void Connect(TSKNDiskDatabaseData& Database, TDiskSession& Session) {
        // The pointer is set before ConnectSession, so it is already in place when that call
        // throws; the tests then still call DisconnectSession on the failed session.
        Session.Database = &Database;
        Database.ConnectSession(&Session);
    }

    // A new file holding one data page (filled from seed 1) and two table-locks files.
    void PrepareFile(int32_t MaxSessionCount = 4) {
        // CreateDatabase leaves the file closed, so a session has to connect before the data page
        // can be written.
        auto Database = NewDatabase(MaxSessionCount);
        Database->CreateDatabase();
        TDiskSession Session;
        Connect(*Database, Session);
        // The page filled from seed 1 is the untouched state that later Reads(..., 1) checks look
        // for.
        DataPageNo = AddFilledPage(*Database->DiskPageManager(), 0, 1);
        // Committed under ID 0, the ID every single-user session gets.
        Database->Commit(0, false);
        // The two locks files are made directly through the page manager after the commit; the
        // ApplyChanges call below writes them to the file, the same call
        // TheTableListIsKeptForTheDiskTables uses before another connection reads.
        LocksPageNo = TSKNTableLocksFile(Database->DiskPageManager()).CreateFile(MaxSessionCount);
        OtherLocksPageNo =
            TSKNTableLocksFile(Database->DiskPageManager()).CreateFile(MaxSessionCount);
        Database->DiskPageManager()->ApplyChanges(-2);
        // Disconnecting the only session closes the file, so each test that calls PrepareFile
        // starts from a closed file.
        Database->DisconnectSession(&Session);
    }

    // Writes Bytes over the file's bytes at Offset.
    void Damage(int32_t Offset, const std::string& Bytes) {
        // The file is read whole, spliced and written back; replace with a count of Bytes.size()
        // overwrites exactly that many bytes and leaves the length unchanged while Offset plus the
        // size stays inside the file.
        std::string File = ReadWholeFile(Name);
        File.replace(static_cast<size_t>(Offset), Bytes.size(), Bytes);
        WriteWholeFile(Name, File);
    }

    // Every step a connection takes with a file made by PrepareFile: open it, read the table
    // list and the data page, add a page, commit, cut the file's free end. The code of the
    // engine error that stopped a step; 0 when none did.
    int32_t CodeOfOpeningAndUsing(bool& RepairNeeded) {
        // Starts at 0 so that a run where no engine error is thrown reports 0.
        int32_t Code = 0;
        auto Database = NewDatabase();
        TDiskSession Session;
        try {
            // The connect is inside the try because a damaged header can stop the open itself.
            Connect(*Database, Session);
            // Read straight after the connect, so it gives what the file said as it opened, before
            // any later step can change it.
            RepairNeeded = Session.RepairNeeded();
            TStringList Tables;
            Database->GetTablesList(Tables);
            // Inside the try, a read that throws becomes the returned code, while a read of wrong
            // bytes shows up as a test failure.
            EXPECT_TRUE(Reads(*Database, 0, 1));
            // A second page filled from seed 2 and the commit that follows test that the damaged
            // file can also be written.
            AddFilledPage(*Database->DiskPageManager(), 0, 2);
            Database->Commit(0, false);
            Database->TruncateDatabase();
            EXPECT_GE(Database->DiskPageManager()->GetPageCount(), 6);
        } catch (const ESKNException& E) {
            Code = E.NativeError;
        }
        // Outside the try, so the file is closed even after a failed step and the next case can
        // rewrite it.
        Database->DisconnectSession(&Session);
        return Code;
    }

    // The data page as the session sees it (its own changes, else the file's).
    bool Reads(TSKNDiskDatabaseData& Database, int32_t SessionID, uint8_t Seed) {
        TSKNDiskPageManager& Manager = *Database.DiskPageManager();
        // TSKNPageHolder hands the page back to the manager when it leaves scope, so a read keeps
        // no page held.
        TSKNPageHolder Page(Manager, Manager.GetPage(SessionID, DataPageNo, ptTableRecord, true));
        return HasFill(*Page.Page(), Seed);
    }

    void Change(TSKNDiskDatabaseData& Database, int32_t SessionID, uint8_t Seed) {
        TSKNDiskPageManager& Manager = *Database.DiskPageManager();
        // Unlike Reads, this takes the raw page and returns it with PutPage after filling it; the
        // fill then stays pending for that session until a commit or rollback, which
        // HasPendingChanges can see.
        TSKNPage* Page = Manager.GetPage(SessionID, DataPageNo, ptTableRecord, true);
        Fill(*Page, Seed);
        Manager.PutPage(Page);
    }

    static bool HasPendingChanges(TSKNDiskDatabaseData& Database, int32_t SessionID) {
        const TSKNSessionPageInfo* Info = Database.DiskPageManager()->FindSessionInfo(SessionID);
        // A session that has no page info counts as having no pending changes, the same as one
        // with an empty dirty list.
        return Info != nullptr && Info->DirtyPages->Count() > 0;
    }

    bool LockTable(TSKNDiskDatabaseData& Database, int32_t SessionID, TSKNLockType Type) {
        TSKNTableLocksFile File(Database.DiskPageManager());
        // The first locks file is reopened from its first page on every call, so this helper only
        // works after PrepareFile has set LocksPageNo.
        File.OpenFile(LocksPageNo);
        // The result is the lock manager's own answer: false when the lock is refused, without
        // throwing.
        return Database.TableLockManager()->LockTable(SessionID, Type, File, 1, 10, false, true);
    }

    bool UnlockTable(TSKNDiskDatabaseData& Database, int32_t SessionID, TSKNLockType Type) {
        TSKNTableLocksFile File(Database.DiskPageManager());
        File.OpenFile(LocksPageNo);
        // Unlocks in the same first locks file that LockTable uses.
        return Database.TableLockManager()->UnlockTable(SessionID, Type, File, false, false);
    }

    static bool HoldsLock(TSKNDiskDatabaseData& Database, int32_t SessionID, TSKNLockType Type) {
        // Any one entry of the given type in the session's list is enough for true.
        const TSKNTableLockList& List = Database.TableLockManager()->SessionLocks(SessionID);
        for (int32_t i = 0; i < List.Count(); ++i)
            if (List.Item(i).LockType == Type) return true;
        return false;
    }

    // Whether nobody has the file open: only then does an exclusive open get to write.
    bool FileIsClosedEverywhere(const TSKNPassword& Password = TSKNPassword{}) {
        TOpenResult Result;
        // A probe open beside this one comes back ReadOnly when another handle already has the
        // file, so a writable result means no object holds it; encrypted files need the matching
        // password for the probe to open at all.
        Open(Name, false, &Result, Password);
        return !Result.ReadOnly;
    }

    // Set in SetUp to the file every database object uses.
    std::string Name;
    // The three page numbers stay -1 until PrepareFile fills them in.
    int32_t DataPageNo = -1;
    int32_t LocksPageNo = -1;
    int32_t OtherLocksPageNo = -1;
};

}  // namespace

TEST_F(DiskDatabaseTest, CreateDatabaseLeavesTheFileClosedAndTheFirstSessionOpensIt) {
    // The new file gets 1024-byte pages, 4 pages per extent and 4 slots; the reader below asks for
    // other values to show which ones win.
    auto Database = NewDatabase(4);
    Database->SetPageSize(1024);
    Database->SetPageCountInExtent(4);
    Database->CreateDatabase();
    EXPECT_TRUE(OSFileExists(Name));
    // No page manager after creation shows the creating object kept nothing open.
    EXPECT_FALSE(Database->IsOpened());
    EXPECT_EQ(Database->PageManager(), nullptr);
    EXPECT_TRUE(FileIsClosedEverywhere());

    // Asks for 99 slots and 8192-byte pages, both of which the file's header replaces on open.
    auto Reader = NewDatabase(99);
    Reader->SetPageSize(8192);
    TDiskSession Session;
    // Preset to true, so the false read after the connect shows the connect wrote the file's
    // answer and did not just leave the old value.
    Session.SetRepairNeeded(true);
    Connect(*Reader, Session);
    EXPECT_TRUE(Reader->IsOpened());
    // A single-user session gets ID 0.
    EXPECT_EQ(Session.SessionID(), 0);
    EXPECT_FALSE(Session.RepairNeeded());
    EXPECT_FALSE(Session.MultiUser());
    EXPECT_TRUE(Reader->SingleUserConnected());
    EXPECT_FALSE(Reader->ReadOnly());
    EXPECT_FALSE(Reader->Encrypted());
    // The file's own settings replace the ones given for a new file.
    EXPECT_EQ(Reader->MaxSessionCount(), 4);
    EXPECT_EQ(Reader->PageSize(), 1024);
    EXPECT_EQ(Reader->PageCountInExtent(), 4);
    EXPECT_EQ(Reader->GetDBFileConnectionsCount(), 4) << "single-user holds every slot";
    TStringList Tables;
    Reader->GetTablesList(Tables);
    EXPECT_EQ(Tables.Count(), 0);
    // The session list holds exactly this one session.
    EXPECT_EQ(Reader->SessionList(), (std::vector<TSKNBaseSession*>{&Session}));

    // The last session leaving closes the file and clears the single-user state.
    Reader->DisconnectSession(&Session);
    EXPECT_FALSE(Reader->IsOpened());
    EXPECT_FALSE(Reader->SingleUserConnected());
    EXPECT_TRUE(Reader->SessionList().empty());
    EXPECT_TRUE(FileIsClosedEverywhere());
}

TEST_F(DiskDatabaseTest, ObjectIDsCountFromOne) {
    NewDatabase()->CreateDatabase();
    auto Database = NewDatabase();
    TDiskSession Session;
    Connect(*Database, Session);
    // The object ID counter starts at 1 in a new file.
    EXPECT_EQ(Database->GetNewObjectId(), 1);
    EXPECT_EQ(Database->GetNewObjectId(), 2);
    EXPECT_EQ(Database->GetNewObjectId(), 3);
    Database->DisconnectSession(&Session);
    // The same object is connected again after it closed its file, so the next ID comes from the
    // file: 3 were handed out, so it is 4.
    Connect(*Database, Session);
    EXPECT_EQ(Database->GetNewObjectId(), 4) << "the counter lives in the file";
    Database->DisconnectSession(&Session);
}

// Two single-user sessions on one object share ID 0, and the file stays open until both have left.
TEST_F(DiskDatabaseTest, SessionsOfASingleUserObjectShareIDZeroAndTheLastOneClosesTheFile) {
    NewDatabase()->CreateDatabase();
    auto Database = NewDatabase();
    TDiskSession First, Second;
    Connect(*Database, First);
    Connect(*Database, Second);
    EXPECT_EQ(First.SessionID(), 0);
    EXPECT_EQ(Second.SessionID(), 0);
    // The first session leaving keeps the file open for the second one.
    Database->DisconnectSession(&First);
    EXPECT_TRUE(Database->IsOpened());
    EXPECT_TRUE(Database->SingleUserConnected()) << "the slots stay with the remaining session";
    EXPECT_EQ(Database->GetDBFileConnectionsCount(), 4);
    Database->DisconnectSession(&Second);
    EXPECT_FALSE(Database->IsOpened());
}

TEST_F(DiskDatabaseTest, MultiUserSessionsTakeSlotsUntilNoneIsFree) {
    // The file is made with 2 slots; the object opening it asks for the default 4, but the file's
    // 2 apply.
    NewDatabase(2)->CreateDatabase();
    auto Database = NewDatabase();
    TDiskSession First(true), Second(true), Third(true);
    Connect(*Database, First);
    Connect(*Database, Second);
    EXPECT_TRUE(Database->MultiUser());
    EXPECT_EQ(First.SessionID(), 0);
    EXPECT_EQ(Second.SessionID(), 1);
    // The third session finds both slots taken and is refused with ecNoFreeSessionSlot.
    EXPECT_EQ(CodeOf([&] { Connect(*Database, Third); }), ecNoFreeSessionSlot);
    // -1 is the ID of a session that holds no slot.
    EXPECT_EQ(Third.SessionID(), -1);
    EXPECT_EQ(Database->SessionList().size(), 2u);
    // The session layer cleans a failed session up by disconnecting it: it held no slot, so
    // nobody else's slot may be given up.
    Database->DisconnectSession(&Third);
    EXPECT_EQ(Database->GetDBFileConnectionsCount(), 2);

    Database->DisconnectSession(&First);
    // Worked count: 2 slots in use, First leaves, 1 remains.
    EXPECT_EQ(Database->GetDBFileConnectionsCount(), 1);
    // The slot First freed (0) is the one Third gets.
    Connect(*Database, Third);
    EXPECT_EQ(Third.SessionID(), 0) << "the freed slot is taken again";
    Database->DisconnectSession(&Second);
    Database->DisconnectSession(&Third);
    EXPECT_FALSE(Database->IsOpened());
}

TEST_F(DiskDatabaseTest, SingleAndMultiUserSessionsNeverMix) {
    NewDatabase()->CreateDatabase();
    // Both orders are tried: single-user first, then multi-user first.
    for (bool FirstMultiUser : {false, true}) {
        SCOPED_TRACE(FirstMultiUser ? "multi-user first" : "single-user first");
        auto Database = NewDatabase();
        TDiskSession First(FirstMultiUser), Other(!FirstMultiUser);
        Connect(*Database, First);
        // A session of the other mode is refused with ecSessionModesMixed and never joins the
        // list.
        EXPECT_EQ(CodeOf([&] { Connect(*Database, Other); }), ecSessionModesMixed);
        EXPECT_EQ(Database->SessionList().size(), 1u);
        Database->DisconnectSession(&Other);
        EXPECT_TRUE(Database->IsOpened());
        // Worked numbers: a multi-user first session holds its 1 slot, a single-user one holds all
        // 4 of the file's slots.
        EXPECT_EQ(Database->GetDBFileConnectionsCount(), FirstMultiUser ? 1 : 4)
            << "the first session keeps what it holds";
        Database->DisconnectSession(&First);
        EXPECT_FALSE(Database->IsOpened());
    }
}

TEST_F(DiskDatabaseTest, TheFileDecidesRepairAndMode) {
    NewDatabase()->CreateDatabase();
    // The header's WriteChangesState is set to 1 and the file is made read-only on disk; the open
    // must then report repair and refuse to share.
    ChangeFileHeader(Name, [](TSKNDBHeader& Header) { Header.WriteChangesState = 1; });
    ASSERT_EQ(chmod(Name.c_str(), 0444), 0);
    auto Database = NewDatabase();
    // The session asks for multi-user, which the read-only file overrules.
    TDiskSession Session(true);
    Connect(*Database, Session);
    EXPECT_TRUE(Session.RepairNeeded());
    EXPECT_TRUE(Database->ReadOnly());
    EXPECT_FALSE(Database->MultiUser()) << "a read-only file is never shared for writing";
    EXPECT_FALSE(Session.MultiUser());
    EXPECT_EQ(Session.SessionID(), 0);
    Database->DisconnectSession(&Session);
    // Restores write permission so the file can be written again after this test.
    ASSERT_EQ(chmod(Name.c_str(), 0644), 0);
}

TEST_F(DiskDatabaseTest, AWrongPasswordLeavesTheFileClosed) {
    auto Creator = NewDatabase();
    // The file is made encrypted with Blowfish under this password text.
    Creator->SetPassword(TSKNPassword("front desk", craBlowfish));
    Creator->CreateDatabase();

    auto Database = NewDatabase();
    // Both the text (its case) and the cipher differ from the creator's; the open is refused.
    Database->SetPassword(TSKNPassword("Front desk", craRijndael_128));
    TDiskSession Session;
    EXPECT_EQ(CodeOf([&] { Connect(*Database, Session); }), ecPasswordIncorrect);
    EXPECT_FALSE(Database->IsOpened());
    EXPECT_TRUE(Database->SessionList().empty());
    // A probe with the right text but the Rijndael cipher still opens, so only the text decides
    // whether the password is accepted.
    EXPECT_TRUE(FileIsClosedEverywhere(TSKNPassword("front desk", craRijndael_128)));

    // The right text with the wrong cipher connects; after the open the object reports the file's
    // cipher instead of the one it was given.
    Database->SetPassword(TSKNPassword("front desk", craRijndael_128));
    Connect(*Database, Session);
    EXPECT_TRUE(Database->Encrypted());
    EXPECT_EQ(Database->Password().CryptoAlgorithm, craBlowfish) << "the file's cipher";
    Database->DisconnectSession(&Session);
}

TEST_F(DiskDatabaseTest, PageSizesTheFileCannotHoldCreateNothing) {
    // Each pair of page size and pages per extent must be refused at creation.
    for (auto [PageSize, Extent] : std::vector<std::pair<int32_t, int32_t>>{{70000, 8},
                                                                            {40, 8},
                                                                            {41, 8},
                                                                            {48, 8},
                                                                            {49, 8},
                                                                            {511, 8},
                                                                            {-1, 8},
                                                                            {4096, 0},
                                                                            {4096, 65536},
                                                                            {65535, 65535}}) {
        SCOPED_TRACE(std::to_string(PageSize) + " / " + std::to_string(Extent));
        auto Database = NewDatabase();
        Database->SetPageSize(PageSize);
        Database->SetPageCountInExtent(Extent);
        // Each refusal must come as ecDatabaseFormatInvalid and leave no file at Name, so the
        // sizes are checked before anything is written.
        EXPECT_EQ(CodeOf([&] { Database->CreateDatabase(); }), ecDatabaseFormatInvalid);
        EXPECT_FALSE(OSFileExists(Name));
    }
}

TEST_F(DiskDatabaseTest, EachDamagedHeaderFieldStopsTheFileWithAnEngineError) {
    // These helpers turn one value into the raw bytes of a field of that width, via the
    // EncodeFixed helpers and EncodeDouble.
    auto Int16 = [](int16_t Value) {
        std::string Bytes(2, '\0');
        EncodeFixed16(reinterpret_cast<uint8_t*>(Bytes.data()), static_cast<uint16_t>(Value));
        return Bytes;
    };
    auto Int32 = [](int32_t Value) {
        std::string Bytes(4, '\0');
        EncodeFixed32(reinterpret_cast<uint8_t*>(Bytes.data()), static_cast<uint32_t>(Value));
        return Bytes;
    };
    auto Double = [](double Value) {
        std::string Bytes(8, '\0');
        EncodeDouble(reinterpret_cast<uint8_t*>(Bytes.data()), Value);
        return Bytes;
    };
    // The offset and the bytes written over the field in a file of 14 pages of 4096 bytes with
    // pages 2 to 6 in use; what must happen: the engine error, or (0) a file that opens and
    // works, reported as needing repair where the field says so.
    struct TCase {
        const char* Field;
        int32_t Offset;
        std::string Bytes;
        int32_t Code;
        bool RepairNeeded;
    };
    // Each case names the field, and its offset is where the bytes go; the PageSize 65535 case
    // writes Int16(-1), whose 16 bits are all ones, which read back as an unsigned 16-bit value
    // equal 65535.
    const TCase Cases[] = {
        {"Signature", 0, "X", ecDatabaseSignatureInvalid, false},
        {"HeaderSize 0", 16, Int16(0), ecDatabaseFormatInvalid, false},
        {"HeaderSize 77", 16, Int16(77), ecDatabaseFormatInvalid, false},
        {"HeaderSize -1", 16, Int16(-1), ecDatabaseFormatInvalid, false},
        {"Version 1.0", 18, Double(1.0), 0, true},
        {"Version NaN", 18, Double(std::numeric_limits<double>::quiet_NaN()), 0, true},
        {"PageSize 0", 26, Int16(0), ecDatabaseFormatInvalid, false},
        {"PageSize 41", 26, Int16(41), ecDatabaseFormatInvalid, false},
        {"PageSize 49", 26, Int16(49), ecDatabaseFormatInvalid, false},
        {"PageSize 511", 26, Int16(511), ecDatabaseFormatInvalid, false},
        {"PageSize 1024", 26, Int16(1024), ecPageTypeMismatch, false},
        {"PageSize 65535", 26, Int16(-1), ecPageNotRead, false},
        {"PageCountInExtent 0", 28, Int16(0), ecDatabaseFormatInvalid, false},
        {"TotalPageCount -1", 30, Int32(-1), ecDatabaseFormatInvalid, false},
        {"TotalPageCount 0", 30, Int32(0), ecDatabaseFormatInvalid, false},
        {"TotalPageCount 2^31 - 1", 30, Int32(std::numeric_limits<int32_t>::max()),
         ecFreePageSearchMapNotRead, false},
        {"LastUsedPageNo -2^31", 34, Int32(std::numeric_limits<int32_t>::min()),
         ecDatabaseFormatInvalid, false},
        {"LastUsedPageNo -5", 34, Int32(-5), ecDatabaseFormatInvalid, false},
        {"LastUsedPageNo -1 over pages in use", 34, Int32(-1), ecDatabaseFormatInvalid, false},
        {"LastUsedPageNo 14", 34, Int32(14), ecDatabaseFormatInvalid, false},
        {"State -1", 38, Int32(-1), 0, false},
        {"WriteChangesState 0", 42, std::string(1, '\0'), 0, true},
        {"WriteChangesState 1", 42, std::string(1, '\1'), 0, true},
        {"Encrypted 255", 43, std::string(1, '\xFF'), ecPasswordIncorrect, false},
        {"CryptoHeaderSize 0", 76, Int16(0), ecDatabaseFormatInvalid, false},
        {"CryptoHeaderSize -1", 76, Int16(-1), ecDatabaseFormatInvalid, false},
        {"LockedByteSize 4", 356, Int16(4), ecDatabaseFormatInvalid, false},
        {"LockedByteSize 30000", 356, Int16(30000), ecPageTypeMismatch, false},
        {"LockedByteSize -1", 356, Int16(-1), ecDatabaseFormatInvalid, false},
    };
    // Every case starts from a freshly prepared file, so the damage of one case never reaches the
    // next.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Field);
        PrepareFile();
        Damage(Case.Offset, Case.Bytes);
        bool RepairNeeded = false;
        // The code must match exactly, so a field that fails with an engine error other than the
        // one listed also fails the case.
        EXPECT_EQ(CodeOfOpeningAndUsing(RepairNeeded), Case.Code);
        // The repair flag is checked even when the open fails; it must then still be false.
        EXPECT_EQ(RepairNeeded, Case.RepairNeeded);
    }
}

TEST_F(DiskDatabaseTest, EachDamagedDirectoryEntryStopsTheFileWithAnEngineError) {
    // The system directory is page 2; its items (a type byte and a first page number) follow
    // the 10-byte file header in the page's data: the sessions file's, then the table list's.
    constexpr int32_t Items = 380 + 2 * 4096 + 40 + 10;
    // Builds the 4 raw bytes of a page number.
    auto PageNo = [](int32_t Value) {
        std::string Bytes(4, '\0');
        EncodeFixed32(reinterpret_cast<uint8_t*>(Bytes.data()), static_cast<uint32_t>(Value));
        return Bytes;
    };
    struct TCase {
        const char* Entry;
        int32_t Offset;
        std::string Bytes;
        int32_t Code;
    };
    // The sessions-file entries come first, then the table-list entries, matching the order of the
    // items in the directory.
    const TCase Cases[] = {
        {"sessions file at page -5", Items + 1, PageNo(-5), ecPageNumberInvalid},
        {"sessions file at page -2^31", Items + 1, PageNo(std::numeric_limits<int32_t>::min()),
         ecPageNumberInvalid},
        {"sessions file at a map page", Items + 1, PageNo(1), ecDirectAccessPageTypeMismatch},
        {"sessions file at the directory", Items + 1, PageNo(2), ecDirectAccessPageTypeMismatch},
        {"sessions file past the end", Items + 1, PageNo(1000000), ecDirectAccessPageTypeMismatch},
        {"no sessions file", Items, std::string(1, '\x09'), ecDirectAccessFileClosed},
        {"table list at page -5", Items + 6, PageNo(-5), ecPageNumberInvalid},
        {"table list at page -2^31", Items + 6, PageNo(std::numeric_limits<int32_t>::min()),
         ecPageNumberInvalid},
        {"table list at a map page", Items + 6, PageNo(0), ecMapPageNotRemovable},
        {"table list at the sessions file", Items + 6, PageNo(3), ecPageTypeMismatch},
        {"table list past the end", Items + 6, PageNo(1000000), ecPageNotRead},
        {"no table list", Items + 5, std::string(1, '\x09'), ecInternalFileClosed},
    };
    // Only the code is checked here; the repair flag is read but left unchecked.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Entry);
        PrepareFile();
        Damage(Case.Offset, Case.Bytes);
        bool RepairNeeded = false;
        EXPECT_EQ(CodeOfOpeningAndUsing(RepairNeeded), Case.Code);
    }
}

TEST_F(DiskDatabaseTest, OperationsThatNeedTheOpenFile) {
    // This object never creates or opens a file, so every call below meets a closed database.
    auto Database = NewDatabase();
    int32_t Unused = 0;
    TStringList List;
    // Each operation is paired with the engine error it must throw on a closed object.
    const std::vector<std::pair<int32_t, std::function<void()>>> Operations = {
        {ecDatabaseClosedForNewObjectID, [&] { Database->GetNewObjectId(); }},
        {ecDatabaseClosedForTruncate, [&] { Database->TruncateDatabase(); }},
        {ecSessionsFileMissing, [&] { Database->GetDBFileConnectionsCount(); }},
        {ecTableListClosedForNames, [&] { Database->GetTablesList(List); }},
        {ecDatabaseClosedForTablesLock, [&] { Database->LockTables(); }},
        {ecDatabaseClosedForTablesUnlock, [&] { Database->UnlockTables(); }},
        {ecTableListClosedForAdd, [&] { Database->AddTableToList(1, "Guests", 3, 4, 5); }},
        {ecTableListClosedForOpen,
         [&] { Database->OpenTableFromList("Guests", Unused, Unused, Unused, Unused); }},
        {ecTableListClosedForRemove, [&] { Database->RemoveTableFromList("Guests"); }},
        {ecTableListClosedForRename, [&] { Database->RenameTableInList("Guests", "Clients"); }},
    };
    for (const auto& [Code, Action] : Operations) {
        std::string Message;
        EXPECT_EQ(CodeOf(Action, &Message), Code);
        // rfind with a start position of 0 only matches at the start, so this checks that the
        // message begins with "Pointer is nil".
        EXPECT_EQ(Message.rfind("Pointer is nil", 0), 0u) << Code;
    }
    // On a closed object the setting does not stick: it reads back false.
    Database->SetSuppressDBHeaderErrors(true);
    EXPECT_FALSE(Database->GetSuppressDBHeaderErrors());
    // These three must return without throwing on a closed object, since any exception here fails
    // the test.
    Database->FlushBuffers();
    Database->Commit(0, true);
    Database->Rollback(0);
}

TEST_F(DiskDatabaseTest, TheTableListIsKeptForTheDiskTables) {
    NewDatabase()->CreateDatabase();
    auto Database = NewDatabase();
    TDiskSession Session;
    Connect(*Database, Session);
    // Each entry keeps an object ID and three page numbers, which OpenTableFromList returns later.
    Database->AddTableToList(7, "Guests", 10, 11, 12);
    Database->AddTableToList(8, "Rooms", 13, 14, 15);
    // Names are matched without regard to case, so "GUESTS" collides with "Guests".
    EXPECT_EQ(CodeOf([&] { Database->AddTableToList(9, "GUESTS", 1, 1, 1); }),
              ecTableAlreadyListed);
    // The lower-case "rooms" finds "Rooms", which is renamed to "Suites".
    Database->RenameTableInList("rooms", "Suites");
    // The list changes are written to the file so the second connection below can read them.
    Database->DiskPageManager()->ApplyChanges(-2);

    // Another connection sees what was applied.
    auto Other = NewDatabase();
    TDiskSession OtherSession;
    // The first object's session leaves before the second connects: a single-user open beside
    // another connection would be read-only.
    Database->DisconnectSession(&Session);
    Connect(*Other, OtherSession);
    TStringList Names;
    Other->GetTablesList(Names);
    // The names come back one per line, each ended by CR LF.
    EXPECT_EQ(Names.Text(), "Guests\r\nSuites\r\n");
    int32_t ID = 0, Metadata = 0, MostUpdated = 0, Locks = 0;
    // Also found without regard to case; it returns the four numbers given when "Rooms" was added.
    Other->OpenTableFromList("suites", ID, Metadata, MostUpdated, Locks);
    EXPECT_EQ(ID, 8);
    EXPECT_EQ(Metadata, 13);
    EXPECT_EQ(MostUpdated, 14);
    EXPECT_EQ(Locks, 15);
    Other->RemoveTableFromList("Guests");
    Other->DiskPageManager()->ApplyChanges(-2);
    Names.Clear();
    Other->GetTablesList(Names);
    EXPECT_EQ(Names.Text(), "Suites\r\n");
    // A removed name is no longer found and raises ecOpenedTableNotListed.
    EXPECT_EQ(CodeOf([&] { Other->OpenTableFromList("Guests", ID, Metadata, MostUpdated, Locks); }),
              ecOpenedTableNotListed);
    Other->DisconnectSession(&OtherSession);
}

TEST_F(DiskDatabaseTest, TheTableListLockIsWaitedForAndReleased) {
    NewDatabase()->CreateDatabase();
    auto Mine = NewDatabase();
    auto Theirs = NewDatabase();
    // Two objects in one process stand for two connections to the same file, each with its own
    // multi-user session.
    TDiskSession MySession(true), TheirSession(true);
    Connect(*Mine, MySession);
    Connect(*Theirs, TheirSession);
    Mine->LockTables();
    // The fixture's virtual clock counts sleeps instead of sleeping, so the wait is measured
    // without real time passing.
    const uint64_t Sleeps = Clock.FSleepCount;
    EXPECT_EQ(CodeOf([&] { Theirs->LockTables(); }), ecDatabaseTablesLocked);
    // Three sleeps match the LockTablesTryCount of 3 set in SetUp.
    EXPECT_EQ(Clock.FSleepCount - Sleeps, 3u) << "the shortened wait";
    // Theirs cannot unlock a table-list lock it does not hold.
    EXPECT_EQ(CodeOf([&] { Theirs->UnlockTables(); }), ecDatabaseTablesNotUnlocked);
    // Once Mine lets go, Theirs gets the lock at once and can give it back.
    Mine->UnlockTables();
    Theirs->LockTables();
    Theirs->UnlockTables();
    Mine->DisconnectSession(&MySession);
    Theirs->DisconnectSession(&TheirSession);
}

TEST_F(DiskDatabaseTest, EachObjectWaitsAsItsOwnOptionsSay) {
    PrepareFile();
    auto Mine = NewDatabase();
    auto Theirs = NewDatabase();
    // Patient is a copy given only to Theirs; Mine keeps the fixture's try counts of 3.
    TSKNStorageOptions Patient = Options;
    Patient.HeaderLockTryCount = 4;
    Patient.HeaderLockDelayMS = 7;
    Patient.SessionsFileLockTryCount = 5;
    Patient.LockTablesTryCount = 6;
    Patient.TransactionLockTryCount = 7;
    Patient.TransactionLockDelayMS = 40;
    Theirs->SetOptions(Patient);
    TDiskSession MySession(true), TheirSession(true);
    Connect(*Mine, MySession);
    Connect(*Theirs, TheirSession);
    const int32_t Me = MySession.SessionID();
    const int32_t They = TheirSession.SessionID();
    // The file objects read the object's own set, not a copy of it.
    EXPECT_EQ(&Theirs->DiskPageManager()->Options(), &Theirs->Options());
    EXPECT_EQ(&Theirs->DiskPageManager()->DatabaseFile().Options(), &Theirs->Options());
    EXPECT_EQ(&Theirs->TableLockManager()->Options(), &Theirs->Options());

    struct TWait {
        int32_t Code;
        uint64_t Pauses;
        uint64_t Milliseconds;
        bool operator==(const TWait&) const = default;
    };
    // Returns the error code together with the number of sleeps and the milliseconds slept on the
    // virtual clock during the action.
    auto Waited = [&](const std::function<void()>& Action) {
        const uint64_t Sleeps = Clock.FSleepCount;
        const uint64_t Slept = Clock.FSleptMilliseconds;
        const int32_t Code = CodeOf(Action);
        return TWait{Code, Clock.FSleepCount - Sleeps, Clock.FSleptMilliseconds - Slept};
    };

    // The table-list lock.
    Mine->LockTables();
    // Worked: Theirs has 6 tries for the table-list lock, and 120 ms over 6 pauses makes 20 ms
    // each.
    EXPECT_EQ(Waited([&] { Theirs->LockTables(); }), (TWait{20210, 6, 120}));
    Mine->UnlockTables();
    Theirs->LockTables();
    // Mine keeps the fixture's 3 tries: 3 pauses of 20 ms make 60 ms.
    EXPECT_EQ(Waited([&] { Mine->LockTables(); }), (TWait{20210, 3, 60}));
    Theirs->UnlockTables();

    // The write locks of a commit: 7 pauses of 20 + Random(20) ms (39 ms with this clock),
    // looked at every millisecond.
    ASSERT_TRUE(LockTable(*Theirs, They, ltXIRW));
    ASSERT_TRUE(LockTable(*Mine, Me, ltS));
    Change(*Theirs, They, 40);
    // Worked: 7 tries of 39 ms make 273 ms, and one look per millisecond gives 273 pauses of 1 ms.
    EXPECT_EQ(Waited([&] { Theirs->Commit(They, false); }), (TWait{20233, 273, 273}));
    // Theirs's change stays pending after the refused commit, so the header-lock case below
    // commits that same change.
    ASSERT_TRUE(UnlockTable(*Mine, Me, ltS));

    // The header lock, held by another handle.
    TSKNDatabaseFile Other;
    // A second handle shares the file and holds one byte of it locked, which the commit below
    // waits on.
    Other.OpenFile(Name, amReadWrite, smShareDenyNone);
    ASSERT_TRUE(Other.LockByte(356 + 4, 1));
    // Worked: 4 header-lock tries of 7 ms make 28 ms.
    EXPECT_EQ(Waited([&] { Theirs->Commit(They, false); }), (TWait{20213, 4, 28}));
    ASSERT_TRUE(Other.UnlockByte(356 + 4, 1));
    // Drops the pending change so the sessions-file case starts with Theirs idle.
    Theirs->Rollback(They);

    // The sessions file's lock, held by another connection, for a third object's first session.
    auto Probing = Open(Name, true);
    TSKNSystemDirectory Directory(Probing.get());
    Directory.LoadDirectory();
    TSKNInternalDBDirectAccessFile Probe(Probing.get(), ptActiveSessionList);
    Probe.OpenFile(Directory.GetFileFirstPageNo(dbftActiveSessionsList));
    ASSERT_TRUE(Probe.LockFile());
    auto Late = NewDatabase();
    Late->SetOptions(Patient);
    TDiskSession LateSession(true);
    // Worked: 5 tries on the sessions file, 100 ms over 5 pauses making 20 ms each; the object
    // stays closed after the refusal.
    EXPECT_EQ(Waited([&] { Connect(*Late, LateSession); }), (TWait{20091, 5, 100}));
    EXPECT_FALSE(Late->IsOpened());
    ASSERT_TRUE(Probe.UnlockFile());

    // A change reaches an open file's next wait.
    Patient.HeaderLockTryCount = 2;
    Theirs->SetOptions(Patient);
    Change(*Theirs, They, 41);
    ASSERT_TRUE(Other.LockByte(356 + 4, 1));
    // Worked: the new count of 2 tries at 7 ms makes 14 ms, showing the open file follows the
    // changed options.
    EXPECT_EQ(Waited([&] { Theirs->Commit(They, false); }), (TWait{20213, 2, 14}));
    ASSERT_TRUE(Other.UnlockByte(356 + 4, 1));
    // With the byte released the commit goes through, and Mine reads the committed seed 41 from
    // the file.
    Theirs->Commit(They, false);
    EXPECT_TRUE(Reads(*Mine, Me, 41));
    Mine->DisconnectSession(&MySession);
    Theirs->DisconnectSession(&TheirSession);
}

TEST_F(DiskDatabaseTest, HeaderErrorSuppressionReachesTheOpenFile) {
    NewDatabase()->CreateDatabase();
    auto Database = NewDatabase();
    TDiskSession Session;
    Connect(*Database, Session);
    EXPECT_FALSE(Database->GetSuppressDBHeaderErrors());
    // The setting takes on an open object and reaches its free-space manager, unlike on the closed
    // object of OperationsThatNeedTheOpenFile.
    Database->SetSuppressDBHeaderErrors(true);
    EXPECT_TRUE(Database->GetSuppressDBHeaderErrors());
    EXPECT_TRUE(Database->DiskPageManager()->FreeSpaceManager()->SuppressDBHeaderErrors());
    Database->DisconnectSession(&Session);
}

// A durable commit flushes between its steps: a flush that fails before the file is marked
// mid-commit leaves the commit to be made again; one that fails after it undoes the commit and
// stops the object committing until the file is opened again.
TEST_F(DiskDatabaseTest, ADurableCommitFlushesBetweenItsSteps) {
    PrepareFile();
    auto Database = NewDatabase();
    TDiskSession Session;
    Connect(*Database, Session);
    // The file's State is taken as the baseline; the tests expect one more for each commit that
    // reaches the file.
    const int32_t State = FileHeader(Name).State;
    Change(*Database, 0, 20);
    // Two injected flush failures cover the first try and its retry, so the journal is never
    // flushed.
    OSInjectFault(TOSFileOperation::Flush, EINVAL, 2);  // the journal's, and its retry
    // A journal that could not be flushed leaves the header as it was, no repair mark, and the
    // change still pending, so the commit can be made again.
    EXPECT_EQ(CodeOf([&] { Database->Commit(0, true); }), ecJournalNotWritten);
    EXPECT_EQ(FileHeader(Name).State, State);
    EXPECT_FALSE(Database->RepairMarked());
    EXPECT_TRUE(HasPendingChanges(*Database, 0));
    // The journal's flush passes; the file's flush after the mark fails, with its retry.
    OSInjectFault(TOSFileOperation::Flush, EINVAL, 2, 1);
    // This time the commit fails after the file was marked mid-commit: State is unchanged, the
    // header shows the mark, and the object is repair-marked.
    EXPECT_EQ(CodeOf([&] { Database->Commit(0, true); }), ecFileNotFlushed);
    EXPECT_EQ(FileHeader(Name).State, State);
    EXPECT_EQ(FileHeader(Name).WriteChangesState, 2);
    EXPECT_TRUE(Database->RepairMarked());
    Database->Rollback(0);
    Change(*Database, 0, 21);
    // While repair-marked, the object refuses any further commit with ecDatabaseNeedsReopen.
    EXPECT_EQ(CodeOf([&] { Database->Commit(0, false); }), ecDatabaseNeedsReopen);
    Database->Rollback(0);
    Database->DisconnectSession(&Session);

    // Reconnecting the same object opens the file again; the mark is gone and the page is back at
    // seed 1, so the failed commit was undone.
    Connect(*Database, Session);
    EXPECT_FALSE(Database->RepairMarked());
    EXPECT_TRUE(Reads(*Database, 0, 1));
    Change(*Database, 0, 22);
    // A durable commit after the reopen goes through and raises State by one.
    Database->Commit(0, true);
    EXPECT_EQ(FileHeader(Name).State, State + 1);
    EXPECT_TRUE(Reads(*Database, 0, 22));
    Database->DisconnectSession(&Session);
}

// Session A's commit fails with one of its pages written and the file marked mid-commit, and
// even the undo fails; A cancels. Session B's commit must not then mark the file committed with
// A's page in it: it is refused, and the next open undoes A's commit from its journal.
TEST_F(DiskDatabaseTest, AFailedCommitIsNeverPassedOffAsCommittedByALaterOne) {
    PrepareFile();
    auto Database = NewDatabase();
    TDiskSession A(true), B(true);
    Connect(*Database, A);
    Connect(*Database, B);
    // Session A changes the data page and adds a new page, so its commit has two page writes after
    // the journal and the mark.
    Change(*Database, A.SessionID(), 30);
    AddFilledPage(*Database->DiskPageManager(), A.SessionID(), 31);
    // The journal, the mark and the data page are written; the new page fails, and so does
    // every write after it.
    OSInjectFault(TOSFileOperation::Write, EIO, 1 << 30, 3);
    EXPECT_EQ(CodeOf([&] { Database->Commit(A.SessionID(), false); }), ecPageNotWritten);
    OSClearFaults();
    // The header is left marked mid-commit, and the object is repair-marked.
    EXPECT_EQ(FileHeader(Name).WriteChangesState, 1);
    EXPECT_TRUE(Database->RepairMarked());
    Database->Rollback(A.SessionID());
    Change(*Database, B.SessionID(), 40);
    // B's commit is refused and the header keeps A's mark, so B cannot record the file as
    // committed with A's page in it.
    EXPECT_EQ(CodeOf([&] { Database->Commit(B.SessionID(), false); }), ecDatabaseNeedsReopen);
    EXPECT_EQ(FileHeader(Name).WriteChangesState, 1);
    Database->Rollback(B.SessionID());
    Database->DisconnectSession(&A);
    Database->DisconnectSession(&B);

    TDiskSession Next;
    // A fresh connect after both sessions have left reopens the file, which undoes A's commit from
    // its journal: the page is at seed 1 and no repair is reported.
    Connect(*Database, Next);
    EXPECT_FALSE(Next.RepairNeeded()) << "undone from the journal as the file opened";
    EXPECT_TRUE(Reads(*Database, 0, 1));
    Database->DisconnectSession(&Next);
    // The maps must show exactly the pages in use: the prepared data page, both locks files and
    // pages 2, 3 and 4, so A's added page was freed again.
    EXPECT_TRUE(MapsAreConsistent(Name, {DataPageNo, LocksPageNo, OtherLocksPageNo, 2, 3, 4}));
}

// Creating a database over a file that another object has open leaves that file alone: the
// other object goes on committing into the file everybody sees.
TEST_F(DiskDatabaseTest, CreatingOverAnOpenDatabaseLeavesItAlone) {
    PrepareFile();
    auto Open = NewDatabase();
    TDiskSession Session(true);
    Connect(*Open, Session);
    std::string Message;
    // The creating object is refused with ecDatabaseInUse and a message naming the file.
    EXPECT_EQ(CodeOf([&] { NewDatabase()->CreateDatabase(); }, &Message), ecDatabaseInUse);
    EXPECT_NE(Message.find(Name), std::string::npos);
    // The open object goes on committing, and a later connection reads its seed 50, so the refused
    // creation changed nothing in the file.
    Change(*Open, Session.SessionID(), 50);
    Open->Commit(Session.SessionID(), false);
    Open->DisconnectSession(&Session);
    auto Reader = NewDatabase();
    TDiskSession Check;
    Connect(*Reader, Check);
    EXPECT_TRUE(Reads(*Reader, 0, 50));
    Reader->DisconnectSession(&Check);
}

// A creation killed at any write, flush or rename leaves at the name the database that was
// there, or the whole new one; never a file that does not open.
TEST_F(DiskDatabaseTest, ACreationKilledAnywhereLeavesTheOldDatabaseOrTheNewOne) {
    PrepareFile();
    // The prepared file's bytes are kept so each try can start from the same old database.
    const std::string Old = ReadWholeFile(Name);
    int NewOnes = 0;
    // The kill is tried at each kind of operation a creation makes: writes, flushes, folder
    // flushes and renames.
    for (const TOSFileOperation Operation :
         {TOSFileOperation::Write, TOSFileOperation::Flush, TOSFileOperation::FlushFolder,
          TOSFileOperation::Rename}) {
        bool Completed = false;
        // Each pass moves the kill one operation later, until a creation runs to the end without
        // being killed.
        for (int Skip = 0; !Completed; ++Skip) {
            SCOPED_TRACE(Skip);
            WriteWholeFile(Name, Old);
            TChildProcess Creator([&](TChildProcess& Parent) {
                auto Database = NewDatabase(7);
                // Only the child process is killed; the parent then opens whatever was left at
                // Name.
                OSInjectKill(Operation, Skip, 100);
                Database->CreateDatabase();
                Parent.Send('c');
            });
            // The child sends 'c' only after CreateDatabase returned, so any other answer means it
            // was killed first.
            Completed = Creator.Receive() == 'c';
            Creator.Wait();
            auto Database = NewDatabase();
            TDiskSession Session;
            // Whatever the kill point, the file must open without error and without asking for
            // repair.
            ASSERT_EQ(CodeOf([&] { Connect(*Database, Session); }), 0);
            EXPECT_FALSE(Session.RepairNeeded());
            // The old bytes unchanged mean the old database: seed 1 and 4 slots; otherwise it is
            // the new one, with the 7 slots it was created with and no tables.
            if (ReadWholeFile(Name) == Old) {
                EXPECT_TRUE(Reads(*Database, 0, 1));
                EXPECT_EQ(Database->MaxSessionCount(), 4);
            } else {
                ++NewOnes;
                EXPECT_EQ(Database->MaxSessionCount(), 7);
                TStringList Tables;
                Database->GetTablesList(Tables);
                EXPECT_EQ(Tables.Count(), 0);
            }
            Database->DisconnectSession(&Session);
            ASSERT_FALSE(HasFailure());
            // A bound of 40 passes per operation stops a creation that never completes from
            // looping forever.
            ASSERT_LT(Skip, 40);
        }
    }
    // Each of the four operations ends with a creation that completed and left the new file, so at
    // least 4 new ones are seen.
    EXPECT_GE(NewOnes, 4) << "each completed creation at least";
}

TEST_F(DiskDatabaseTest, AFailedCommitLockWritesNothingAndKeepsTheChanges) {
    PrepareFile();
    auto Mine = NewDatabase();
    auto Theirs = NewDatabase();
    TDiskSession MySession(true), TheirSession(true);
    Connect(*Mine, MySession);
    Connect(*Theirs, TheirSession);
    const int32_t Me = MySession.SessionID();
    ASSERT_TRUE(LockTable(*Mine, Me, ltXIRW));
    // Theirs's read lock stands in the way of the write lock that Mine's commit needs.
    ASSERT_TRUE(LockTable(*Theirs, TheirSession.SessionID(), ltS));  // a reader in the way
    Change(*Mine, Me, 30);
    const int32_t State = FileHeader(Name).State;

    // A durable commit that cannot get its write lock fails with ecCommitLocksFailed before
    // writing: State and the other connection's view are unchanged.
    EXPECT_EQ(CodeOf([&] { Mine->Commit(Me, true); }), ecCommitLocksFailed);
    EXPECT_EQ(FileHeader(Name).State, State);
    EXPECT_TRUE(Reads(*Theirs, TheirSession.SessionID(), 1));
    // The refused commit keeps the changes pending and the ltXIRW lock held, and leaves no ltRW
    // behind.
    EXPECT_TRUE(HasPendingChanges(*Mine, Me));
    EXPECT_TRUE(Reads(*Mine, Me, 30));
    EXPECT_TRUE(HoldsLock(*Mine, Me, ltXIRW)) << "the transaction keeps its locks";
    EXPECT_FALSE(HoldsLock(*Mine, Me, ltRW));

    ASSERT_TRUE(UnlockTable(*Theirs, TheirSession.SessionID(), ltS));
    // Once the reader lets go, the commit goes through: State rises by one, the other connection
    // reads seed 30, and both transaction locks are released.
    Mine->Commit(Me, false);
    EXPECT_EQ(FileHeader(Name).State, State + 1);
    EXPECT_FALSE(HasPendingChanges(*Mine, Me));
    EXPECT_TRUE(Reads(*Theirs, TheirSession.SessionID(), 30));
    EXPECT_FALSE(HoldsLock(*Mine, Me, ltXIRW)) << "the transaction locks went after the write";
    EXPECT_FALSE(HoldsLock(*Mine, Me, ltRW));
    Mine->DisconnectSession(&MySession);
    Theirs->DisconnectSession(&TheirSession);
}

TEST_F(DiskDatabaseTest, RollbackClearsTheTransactionLocksFirst) {
    PrepareFile();
    auto Database = NewDatabase();
    TDiskSession Session(true);
    Connect(*Database, Session);
    const int32_t Me = Session.SessionID();
    // AddTableData takes ownership of the table and returns it, so the test can still read its
    // flags.
    auto* Table = static_cast<TLockWatchingTable*>(
        Database->AddTableData(std::make_unique<TLockWatchingTable>(Database.get())));
    ASSERT_TRUE(LockTable(*Database, Me, ltXIRW));
    Change(*Database, Me, 40);
    // The rollback must reach the table exactly once and, at that moment, the session must already
    // hold no ltXIRW or ltRW lock.
    Database->Rollback(Me);
    EXPECT_EQ(Table->Rollbacks, 1);
    EXPECT_FALSE(Table->HeldTransactionLocks);
    EXPECT_FALSE(HoldsLock(*Database, Me, ltXIRW));
    EXPECT_FALSE(HasPendingChanges(*Database, Me));
    // After rollback the session reads the file's seed 1 again, with nothing pending.
    EXPECT_TRUE(Reads(*Database, Me, 1));
    Database->DisconnectSession(&Session);
}

TEST_F(DiskDatabaseTest, DisconnectingTheLastSessionRollsBackItsTransaction) {
    PrepareFile();
    auto Database = NewDatabase();
    TDiskSession Session;
    Connect(*Database, Session);
    const int32_t State = FileHeader(Name).State;
    // The session is in a transaction with a pending change when its last disconnect happens.
    Session.StartTransaction();
    Change(*Database, 0, 50);
    // Disconnecting rolls the session back once through its own Rollback, ends the transaction and
    // closes the file, with State unchanged.
    Database->DisconnectSession(&Session);
    EXPECT_EQ(Session.Rollbacks, 1);
    EXPECT_FALSE(Session.InTransaction());
    EXPECT_FALSE(Database->IsOpened());
    EXPECT_EQ(FileHeader(Name).State, State);

    TDiskSession Next;
    // A new session on the same object sees the untouched seed 1.
    Connect(*Database, Next);
    EXPECT_TRUE(Reads(*Database, 0, 1));
    Database->DisconnectSession(&Next);
}

TEST_F(DiskDatabaseTest, AMultiUserSessionLeavingInATransactionPassesNothingOn) {
    // A file of 2 slots, so the slot Leaving frees is the only one Next can get.
    PrepareFile(2);
    auto Database = NewDatabase();
    TDiskSession Leaving(true), Staying(true), Next(true);
    Connect(*Database, Leaving);
    Connect(*Database, Staying);
    const int32_t Slot = Leaving.SessionID();
    Leaving.StartTransaction();
    ASSERT_TRUE(LockTable(*Database, Slot, ltXIRW));
    Change(*Database, Slot, 60);
    // The disconnect rolls back Leaving's transaction, and the file stays open for Staying.
    Database->DisconnectSession(&Leaving);
    EXPECT_EQ(Leaving.Rollbacks, 1);
    EXPECT_TRUE(Database->IsOpened());

    Connect(*Database, Next);
    // Next takes Leaving's slot and finds no pending change, no ltXIRW lock and the file's seed 1
    // there.
    ASSERT_EQ(Next.SessionID(), Slot);
    EXPECT_FALSE(HasPendingChanges(*Database, Slot));
    EXPECT_FALSE(HoldsLock(*Database, Slot, ltXIRW));
    EXPECT_TRUE(Reads(*Database, Slot, 1));
    Database->DisconnectSession(&Staying);
    Database->DisconnectSession(&Next);
}

TEST_F(DiskDatabaseTest, DestroyingAnOpenObjectClosesTheFileAndFreesItsTables) {
    NewDatabase()->CreateDatabase();
    std::vector<std::string> Freed;
    {
        auto Database = NewDatabase();
        TDiskSession Session;
        Connect(*Database, Session);
        Database->AddTableData(std::make_unique<TLockWatchingTable>(Database.get()));
        EXPECT_FALSE(FileIsClosedEverywhere());
    }
    // Destroying it closed the file.
    EXPECT_TRUE(FileIsClosedEverywhere());
    auto Database = NewDatabase();
    TDiskSession Session(true);
    Connect(*Database, Session);
    // Worked: the destroyed single-user object held all 4 slots; a new multi-user session counts
    // only its own 1, so none were left behind.
    EXPECT_EQ(Database->GetDBFileConnectionsCount(), 1) << "no slot was left behind";
    Database->DisconnectSession(&Session);
}

TEST_F(DiskDatabaseTest, FreeIfNoSessionsConnectedFreesOnlyAnUnusedObject) {
    NewDatabase()->CreateDatabase();
    TSKNDatabaseDataList List;
    // The global list is swapped for a local one so the object's removal can be seen, and is put
    // back at the end.
    TSKNDatabaseDataList* Saved = DatabaseDataList;
    DatabaseDataList = &List;
    // Released from the unique_ptr so that the list and FreeIfNoSessionsConnected decide its
    // lifetime.
    auto* Database = NewDatabase().release();
    List.Add(Database);
    TDiskSession Session;
    Connect(*Database, Session);
    // With a session still connected the object stays in the list.
    Database->FreeIfNoSessionsConnected();
    EXPECT_EQ(List.Count(), 1);
    Database->DisconnectSession(&Session);
    // With no session left it leaves the list; the test uses the pointer no more after this.
    Database->FreeIfNoSessionsConnected();
    EXPECT_EQ(List.Count(), 0);
    DatabaseDataList = Saved;
}

// Between processes ---------------------------------------------------------------------------

TEST_F(DiskDatabaseTest, ASingleUserOpenBesideAnotherProcessesSlotIsReadOnly) {
    PrepareFile();
    TChildProcess Child([&](TChildProcess& Parent) {
        // The child process opens multi-user and reports its slot as a digit.
        auto Database = NewDatabase();
        TDiskSession Session(true);
        Connect(*Database, Session);
        Parent.Send(static_cast<char>('0' + Session.SessionID()));
        // The child waits for the parent's word before leaving, so its slot stays taken while the
        // parent opens.
        Parent.Receive();
        Database->DisconnectSession(&Session);
        return 0;
    });
    ASSERT_TRUE(Child.Started());
    ASSERT_EQ(Child.Receive(), '0');

    auto Database = NewDatabase();
    TDiskSession Session;
    // A single-user open beside the child's slot comes up read-only and not single-user-connected,
    // yet still gets ID 0 and can read the data page.
    Connect(*Database, Session);
    EXPECT_TRUE(Database->ReadOnly());
    EXPECT_FALSE(Database->SingleUserConnected());
    EXPECT_EQ(Session.SessionID(), 0);
    EXPECT_TRUE(Reads(*Database, 0, 1));
    // Worked: only the child's one slot is in use, since the read-only open takes none.
    EXPECT_EQ(Database->GetDBFileConnectionsCount(), 1);
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    Database->DisconnectSession(&Session);
}

TEST_F(DiskDatabaseTest, ASingleUserProcessLeavesNoSlotForOthers) {
    PrepareFile();
    auto Database = NewDatabase();
    TDiskSession Session;
    Connect(*Database, Session);
    // The parent's single-user session holds every slot of the file.
    ASSERT_TRUE(Database->SingleUserConnected());
    TChildProcess Child([&](TChildProcess&) {
        auto Other = NewDatabase();
        TDiskSession OtherSession(true);
        // The child's multi-user session must be refused for want of a slot and leave its object
        // closed; the exit code carries the result.
        const bool Refused = CodeOf([&] { Connect(*Other, OtherSession); }) == ecNoFreeSessionSlot;
        return Refused && !Other->IsOpened() ? 0 : 1;
    });
    ASSERT_TRUE(Child.Started());
    EXPECT_EQ(Child.Wait(), 0);
    Database->DisconnectSession(&Session);
}

TEST_F(DiskDatabaseTest, CommitAndRollbackBetweenTwoProcesses) {
    PrepareFile();
    // The child reads the data page and answers with its first data byte; it holds a read
    // lock on the table until told to let it go.
    TChildProcess Child([&](TChildProcess& Parent) {
        auto Database = NewDatabase();
        TDiskSession Session(true);
        Connect(*Database, Session);
        const int32_t Me = Session.SessionID();
        if (!LockTable(*Database, Me, ltS)) return 1;
        Parent.Send('L');
        for (;;) {
            const char Order = Parent.Receive();
            if (Order == 'u') {
                Parent.Send(UnlockTable(*Database, Me, ltS) ? 'U' : 'F');
            } else if (Order == 'r') {
                TSKNDiskPageManager& Manager = *Database->DiskPageManager();
                TSKNPageHolder Page(Manager, Manager.GetPage(Me, DataPageNo, ptTableRecord, true));
                // The tests take the first data byte of a page filled from seed S to be S, so the
                // parent compares it with the seed number.
                Parent.Send(static_cast<char>(Page->PageData()[0]));
            } else {
                break;
            }
        }
        Database->DisconnectSession(&Session);
        return 0;
    });
    ASSERT_TRUE(Child.Started());
    ASSERT_EQ(Child.Receive(), 'L');

    auto Database = NewDatabase();
    TDiskSession Session(true);
    Connect(*Database, Session);
    const int32_t Me = Session.SessionID();
    // The child connected first and holds slot 0, so the parent gets slot 1.
    EXPECT_EQ(Me, 1) << "the child holds slot 0";
    Session.StartTransaction();
    ASSERT_TRUE(LockTable(*Database, Me, ltXIRW));
    Change(*Database, Me, 70);
    // The child's read lock makes the commit fail; the session stays in its transaction, so the
    // later Session.Commit needs no new StartTransaction.
    EXPECT_EQ(CodeOf([&] { Session.Commit(false); }), ecCommitLocksFailed);
    Child.Send('r');
    // The child still reads seed 1, so the refused commit wrote nothing.
    EXPECT_EQ(Child.Receive(), 1) << "nothing was written";

    Child.Send('u');
    ASSERT_EQ(Child.Receive(), 'U');
    // With the read lock gone the same commit goes through, and the child reads seed 70 from the
    // file.
    Session.Commit(false);
    Child.Send('r');
    EXPECT_EQ(Child.Receive(), 70);

    Session.StartTransaction();
    ASSERT_TRUE(LockTable(*Database, Me, ltXIRW));
    Change(*Database, Me, 90);
    // Rolled back through the session, which clears the lock; both sides still read the committed
    // 70, never the 90.
    Session.Rollback();
    EXPECT_TRUE(Reads(*Database, Me, 70));
    EXPECT_FALSE(HoldsLock(*Database, Me, ltXIRW));
    Child.Send('r');
    EXPECT_EQ(Child.Receive(), 70);

    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    Database->DisconnectSession(&Session);
}

TEST_F(DiskDatabaseTest, ALockConflictNeverCostsTheConnectionItsLocks) {
    PrepareFile();
    // The other process holds the table-list lock, then connects a second session and tries the
    // locks this process holds.
    TChildProcess Child([&](TChildProcess& Parent) {
        auto Database = NewDatabase();
        TDiskSession First(true), Second(true);
        Connect(*Database, First);
        // The child holds the table-list lock in its slot 0 while the parent tries for it.
        Database->LockTables();
        Parent.Send('t');
        if (Parent.Receive() != 'c') return 1;
        // Only on 'c' does the child connect a second session, whose slot and attempt at ltX show
        // what the parent still holds.
        Connect(*Database, Second);
        Parent.Send(static_cast<char>('0' + Second.SessionID()));
        Parent.Send(LockTable(*Database, Second.SessionID(), ltX) ? 'x' : 'n');
        Parent.Receive();
        return 0;
    });
    ASSERT_EQ(Child.Receive(), 't');
    auto Database = NewDatabase();
    TDiskSession Session(true);
    Connect(*Database, Session);
    const int32_t Me = Session.SessionID();
    ASSERT_EQ(Me, 1);
    // The parent's slot 1 holds ltS on the table, which the child's second session then tries to
    // get past with ltX.
    ASSERT_TRUE(LockTable(*Database, Me, ltS));
    // Were the conflict to reach the re-open step, the handle would test as broken and be opened
    // again, and every lock of this process would go with the old one.
    OSInjectFault(TOSFileOperation::Size, EBADF, 1);
    EXPECT_EQ(CodeOf([&] { Database->LockTables(); }), ecDatabaseTablesLocked);
    OSClearFaults();
    EXPECT_FALSE(Database->ConnectionLost());
    Child.Send('c');
    // The child's second session gets slot 2, so the parent's slot 1 is still held.
    EXPECT_EQ(Child.Receive(), '2') << "this process's slot was given to another";
    // 'n' means the child was refused ltX, so the parent's ltS survived the conflict.
    EXPECT_EQ(Child.Receive(), 'n') << "ltX was granted beside this process's ltS";
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    // The parent's ltS is still its own to unlock.
    EXPECT_TRUE(UnlockTable(*Database, Me, ltS));
    Database->DisconnectSession(&Session);
}

TEST_F(DiskDatabaseTest, ALostConnectionIsToldToItsSessionsUntilTheyLeave) {
    PrepareFile();
    auto Database = NewDatabase();
    TDiskSession First(true), Second(true);
    Connect(*Database, First);
    Connect(*Database, Second);
    // First holds a read lock and Second a pending change when the handle stops answering.
    ASSERT_TRUE(LockTable(*Database, First.SessionID(), ltS));
    Second.StartTransaction();
    Change(*Database, Second.SessionID(), 50);
    // The handle stops answering and is opened again: every lock went with the old one.
    OSInjectFault(TOSFileOperation::Read, EBADF, 1);
    OSInjectFault(TOSFileOperation::Size, EBADF, 1);
    EXPECT_EQ(CodeOf([&] { Database->GetNewObjectId(); }), ecFileConnectionLost);
    EXPECT_TRUE(Database->ConnectionLost());
    // Another process can take what this one held: its slot and, beside its ltS, ltX.
    EXPECT_EQ(TChildProcess::Run([&] {
                  auto Other = NewDatabase();
                  TDiskSession Session(true);
                  Connect(*Other, Session);
                  const bool Took = Session.SessionID() == 0 &&
                                    LockTable(*Other, Session.SessionID(), ltX) &&
                                    UnlockTable(*Other, Session.SessionID(), ltX);
                  Other->DisconnectSession(&Session);
                  return Took ? 0 : 1;
              }),
              0);
    // So every session of this process hears of it at its next call, whatever the call.
    const std::vector<std::function<void()>> Calls = {
        [&] { Database->GetNewObjectId(); },
        [&] { LockTable(*Database, First.SessionID(), ltIS); },
        [&] { UnlockTable(*Database, First.SessionID(), ltS); },
        [&] { Database->Commit(Second.SessionID(), false); },
        [&] { Database->GetDBFileConnectionsCount(); },
        [&] { Database->LockTables(); },
    };
    // Every kind of call from any session of the lost object gets ecFileConnectionLost, whether it
    // locks, commits or counts.
    for (size_t i = 0; i < Calls.size(); ++i)
        EXPECT_EQ(CodeOf(Calls[i]), ecFileConnectionLost) << "call " << i;
    TDiskSession Late(true);
    // A new session cannot join a lost object; it is still cleaned up with DisconnectSession.
    EXPECT_EQ(CodeOf([&] { Connect(*Database, Late); }), ecFileConnectionLost);
    Database->DisconnectSession(&Late);
    // Leaving works, the last session closes the file, and the next one starts afresh.
    EXPECT_EQ(CodeOf([&] { Database->DisconnectSession(&First); }), 0);
    EXPECT_EQ(CodeOf([&] { Database->DisconnectSession(&Second); }), 0);
    EXPECT_FALSE(Database->IsOpened());
    TDiskSession Next(true);
    // The next connect opens afresh: no loss is reported, the page reads seed 1 and only the one
    // new slot is in use.
    Connect(*Database, Next);
    EXPECT_FALSE(Database->ConnectionLost());
    EXPECT_TRUE(Reads(*Database, Next.SessionID(), 1)) << "the lost transaction wrote nothing";
    EXPECT_EQ(Database->GetDBFileConnectionsCount(), 1);
    Database->DisconnectSession(&Next);
}

TEST_F(DiskDatabaseTest, WaitsForOtherProcessesLeaveTheProcesssOtherSessionsFree) {
    PrepareFile();
    // The counts are raised for this test so the waits outlast the steps taken during them; each
    // object made in the loop copies them.
    Options.LockTablesTryCount = 250;
    Options.LockReleaseTryCount = 250;
    Options.TransactionLockTryCount = 50;
    enum TCase { TableList, CommitLock, RollbackRelease };
    for (TCase Case : {TableList, CommitLock, RollbackRelease}) {
        SCOPED_TRACE(Case == TableList    ? "the table-list lock"
                     : Case == CommitLock ? "a commit's write lock"
                                          : "a rollback's release");
        // A real clock for each pass; its destructor brings the virtual clock back at the end of
        // the pass.
        TCountedRealClock Real(Clock);
        auto Database = NewDatabase();
        TDiskSession Waiting(true), Other(true);
        Connect(*Database, Waiting);
        Connect(*Database, Other);
        const int32_t Me = Waiting.SessionID();
        // The commit and rollback cases need a transaction with an ltXIRW lock and a pending
        // change.
        if (Case != TableList) {
            ASSERT_TRUE(LockTable(*Database, Me, ltXIRW));
            Change(*Database, Me, 60);
        }
        // The other process holds what the waiting session needs until told to let it go.
        TChildProcess Child([&](TChildProcess& Parent) {
            auto Theirs = NewDatabase();
            TDiskSession Session(true);
            Connect(*Theirs, Session);
            auto Probing = Open(Name, true);
            TSKNInternalDBDirectAccessFile Probe(Probing.get(), ptTableLocks);
            Probe.OpenFile(LocksPageNo);
            // The child holds what the waiting call needs: the table-list lock, a read lock that
            // blocks the commit's write lock, or the whole table-locks file that a rollback's
            // release needs.
            const bool Held = Case == TableList    ? (Theirs->LockTables(), true)
                              : Case == CommitLock ? LockTable(*Theirs, Session.SessionID(), ltS)
                                                   : Probe.LockFile();
            Parent.Send(Held ? 'h' : 'n');
            Parent.Receive();
            if (Case == TableList) Theirs->UnlockTables();
            if (Case == CommitLock) UnlockTable(*Theirs, Session.SessionID(), ltS);
            if (Case == RollbackRelease) Probe.UnlockFile();
            Parent.Send('u');
            Parent.Receive();
            Theirs->DisconnectSession(&Session);
        });
        ASSERT_EQ(Child.Receive(), 'h');

        std::atomic<bool> Done{false};
        int32_t Code = -1;
        // The wait runs on its own thread so the main thread can use the object while it lasts.
        std::thread Waiter([&] {
            Code = CodeOf([&] {
                if (Case == TableList) {
                    Database->LockTables();
                    Database->UnlockTables();
                } else if (Case == CommitLock) {
                    Database->Commit(Me, false);
                } else {
                    Database->Rollback(Me);
                }
            });
            Done = true;
        });
        while (Real.Pauses == 0 && !Done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // While the wait goes on, another session of this process gets its work done.
        int32_t ObjectID = 0;
        // While the wait goes on, the other session of the same object gets a new object ID at
        // once.
        EXPECT_EQ(CodeOf([&] { ObjectID = Database->GetNewObjectId(); }), 0);
        EXPECT_GT(ObjectID, 0);
        // The waiting call has not finished yet, so it was still waiting for the child's lock.
        EXPECT_FALSE(Done) << "the other session waited for the whole wait";
        // Once the child lets go, the waiting call finishes without error and leaves no ltXIRW
        // behind.
        Child.Send('u');
        EXPECT_EQ(Child.Receive(), 'u');
        Waiter.join();
        EXPECT_EQ(Code, 0);
        EXPECT_FALSE(HoldsLock(*Database, Me, ltXIRW));
        Child.Send('q');
        EXPECT_EQ(Child.Wait(), 0);
        Database->DisconnectSession(&Waiting);
        Database->DisconnectSession(&Other);
    }
}

TEST_F(DiskDatabaseTest, ALockCleanUpThatFailsIsToldAfterTheWorkIsDone) {
    PrepareFile();
    auto Database = NewDatabase();
    TDiskSession Session(true);
    Connect(*Database, Session);
    const int32_t Me = Session.SessionID();
    // The session edits in a transaction, and holds a record lock on a second table under no
    // table lock of its own: clearing the transaction must cover it with ltSIRW, which needs
    // that table's whole-file lock, and the other process holds that.
    TSKNTableLocksFile Second(Database->DiskPageManager());
    Second.OpenFile(OtherLocksPageNo);
    ASSERT_TRUE(LockTable(*Database, Me, ltXIRW));
    // A record lock on the second table with no table lock on it; clearing the transaction must
    // then cover it with ltSIRW.
    ASSERT_TRUE(Database->TableLockManager()->LockRecord(Me, Second, {5, 5}, 1, 10));
    TChildProcess Child([&](TChildProcess& Parent) {
        auto Probing = Open(Name, true);
        TSKNInternalDBDirectAccessFile Probe(Probing.get(), ptTableLocks);
        Probe.OpenFile(OtherLocksPageNo);
        // The child process locks the second table's whole locks file, which the ltSIRW step
        // needs.
        Parent.Send(Probe.LockFile() ? 'h' : 'n');
        Parent.Receive();
        Parent.Send(Probe.UnlockFile() ? 'u' : 'n');
        Parent.Receive();
    });
    ASSERT_EQ(Child.Receive(), 'h');

    Change(*Database, Me, 80);
    const int32_t State = FileHeader(Name).State;
    std::string Message;
    // The commit writes first and then fails to clear its locks: the message says the work was
    // committed and State rises by one.
    EXPECT_EQ(CodeOf([&] { Database->Commit(Me, false); }, &Message), ecTransactionLocksNotCleared);
    EXPECT_NE(Message.find("committed"), std::string::npos) << Message;
    EXPECT_EQ(FileHeader(Name).State, State + 1) << "the changes were written first";
    EXPECT_FALSE(HasPendingChanges(*Database, Me));
    // The changes are gone from the session, but its ltXIRW is still held.
    EXPECT_TRUE(HoldsLock(*Database, Me, ltXIRW)) << "the transaction locks stay, as held";

    Change(*Database, Me, 81);
    // A rollback that cannot clear the locks still gives up its changes first; the message says
    // so, and the page reads the committed 80.
    EXPECT_EQ(CodeOf([&] { Database->Rollback(Me); }, &Message), ecTransactionLocksNotCleared);
    EXPECT_NE(Message.find("rolled back"), std::string::npos) << Message;
    EXPECT_FALSE(HasPendingChanges(*Database, Me)) << "the changes were given up first";
    EXPECT_TRUE(Reads(*Database, Me, 80));

    // Once the other process lets go, the next clean-up goes through.
    Child.Send('u');
    ASSERT_EQ(Child.Receive(), 'u');
    // Once the child has let go, the rollback releases ltXIRW and covers the record lock with
    // ltSIRW.
    Database->Rollback(Me);
    EXPECT_FALSE(HoldsLock(*Database, Me, ltXIRW));
    EXPECT_TRUE(HoldsLock(*Database, Me, ltSIRW)) << "the record lock is covered";
    // The record lock and ltSIRW are released by hand so the session leaves with nothing held.
    EXPECT_TRUE(Database->TableLockManager()->UnlockRecord(Me, Second, {5, 5}));
    EXPECT_TRUE(Database->TableLockManager()->UnlockTable(Me, ltSIRW, Second, false, false));
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    Database->DisconnectSession(&Session);
}
