// System files: the byte layouts of the system directory, the table list, the active-sessions
// file and the table-locks file; session slots within a process and between processes; and
// the sessions file never used without its whole-file lock.

#include "engine/storage/file/system_files.h"

#include <string>
#include <vector>

#include "child_process.h"
#include "page_store_fixture.h"

namespace {

// Offset of a page in a file made with the default 4096-byte pages, after the 380-byte file
// header: page 2 starts at 8572.
int64_t PageOffset(int32_t PageNo) { return 380 + int64_t{PageNo} * 4096; }

std::vector<uint8_t> FileBytes(const std::string& Name, int64_t Offset, size_t Count) {
    // Reads the whole file on each call; the range asked for must lie inside it.
    const std::string Bytes = ReadWholeFile(Name);
    return {Bytes.begin() + Offset, Bytes.begin() + Offset + static_cast<int64_t>(Count)};
}

}  // namespace

class SystemFileTest : public PageStoreTest {
protected:
    void SetUp() override {
        PageStoreTest::SetUp();
        // Every sessions-file operation gets three tries at the whole-file lock, each sleeping
        // once on the virtual clock; the lock test below counts exactly those three sleeps.
        Options.SessionsFileLockTryCount = 3;
        Name = Dir.File("db.skn");
        // The creating handle is single-user; tests that need two handles close it first through
        // ShareFile.
        Manager = Create(Name);
    }

    // The files of a new database, committed: the directory, the sessions file of
    // MaxSessions slots and the table list.
    void CreateDatabaseFiles(int32_t MaxSessions) {
        // The directory is made first, while page 2 is still free, since it is refused anywhere
        // else. Its items are added sessions first, then tables, which is the order the layout
        // test reads back, and ApplyChanges(-2) commits everything together.
        TSKNSystemDirectory Directory(Manager.get());
        Directory.CreateDirectory();
        TSKNActiveSessionsFile Sessions(Manager.get(), &Options);
        SessionsPageNo = Sessions.CreateFile(MaxSessions);
        Directory.CreateFile(dbftActiveSessionsList, SessionsPageNo);
        TSKNTableListFile Tables(Manager.get());
        TablesPageNo = Tables.CreateFile();
        Directory.CreateFile(dbftTablesList, TablesPageNo);
        Directory.SaveDirectory();
        Manager->ApplyChanges(-2);
    }

    std::unique_ptr<TSKNDiskPageManager> OpenShared() { return Open(Name, true); }
    // Closes the creating handle and opens the file for two handles, as two processes would.
    void ShareFile() {
        // The creating handle is dropped before the file is opened shared, here by two handles in
        // the same process.
        Manager.reset();
        Mine = OpenShared();
        Theirs = OpenShared();
    }

    std::string Name;
    std::unique_ptr<TSKNDiskPageManager> Manager;
    std::unique_ptr<TSKNDiskPageManager> Mine;
    std::unique_ptr<TSKNDiskPageManager> Theirs;
    int32_t SessionsPageNo = -1;
    int32_t TablesPageNo = -1;
};

// Layouts ---------------------------------------------------------------------

TEST(SystemFileLayout, DirectoryItemIsFiveBytes) {
    uint8_t Bytes[5] = {};
    // One byte of file ID, then the page number little-endian: 0x01020304 is stored as 04 03 02
    // 01.
    TSKNSystemDirectoryListItem{dbftActiveSessionsList, 0x01020304}.Encode(Bytes);
    const uint8_t Expected[5] = {2, 4, 3, 2, 1};
    EXPECT_EQ(0, std::memcmp(Bytes, Expected, 5));
    const auto Back = TSKNSystemDirectoryListItem::Decode(Bytes);
    EXPECT_EQ(Back.FileID, dbftActiveSessionsList);
    EXPECT_EQ(Back.FirstPageNo, 0x01020304);
}

TEST(SystemFileLayout, TableListItemIs272Bytes) {
    TSKNTableListItem Item{"Rooms", 7, 0x0A0B0C0D, 11, -1};
    // The buffer is prefilled with 0xEE so the zero padding written by Encode shows. The item is a
    // length byte, a 255-byte name field, then four little-endian 32-bit numbers from byte 256:
    // ID, meta-data page, most-updated page and locks page, where -1 is FF FF FF FF.
    std::vector<uint8_t> Bytes(272, 0xEE);
    Item.Encode(Bytes.data());
    EXPECT_EQ(Bytes[0], 5);
    EXPECT_EQ(std::string(Bytes.begin() + 1, Bytes.begin() + 6), "Rooms");
    EXPECT_EQ(Bytes[6], 0);
    EXPECT_EQ(Bytes[255], 0);
    const std::vector<uint8_t> Tail(Bytes.begin() + 256, Bytes.end());
    const std::vector<uint8_t> ExpectedTail = {7,  0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A,
                                               11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Tail, ExpectedTail);
    const TSKNTableListItem Back = TSKNTableListItem::Decode(Bytes.data());
    EXPECT_EQ(Back.TableName, "Rooms");
    EXPECT_EQ(Back.TableID, 7);
    EXPECT_EQ(Back.MetaDataFilePageNo, 0x0A0B0C0D);
    EXPECT_EQ(Back.MostUpdatedFilePageNo, 11);
    EXPECT_EQ(Back.LocksFilePageNo, -1);

    // A long name is cut to 255 characters.
    TSKNTableListItem Long{std::string(300, 'x'), 1, 2, 3, 4};
    // Encoded over the same buffer: the length byte is 255, and only the first 255 characters come
    // back.
    Long.Encode(Bytes.data());
    EXPECT_EQ(Bytes[0], 255);
    EXPECT_EQ(TSKNTableListItem::Decode(Bytes.data()).TableName, std::string(255, 'x'));
}

// System directory ------------------------------------------------------------

TEST_F(SystemFileTest, NewDatabaseDirectoryIsPageTwoAndListsSessionsFirst) {
    CreateDatabaseFiles(4);
    Manager.reset();
    // The 40-byte page header, whose type is at byte 8, then the first 20 data bytes.
    const std::vector<uint8_t> Page = FileBytes(Name, PageOffset(2), 60);
    EXPECT_EQ(DecodeFixed16(Page.data() + 8), ptFileSystemDirectory);
    const std::vector<uint8_t> Data(Page.begin() + 40, Page.end());
    // The last ten bytes are two five-byte items, sessions first and then tables, whose page
    // numbers are written in at bytes 11 and 16.
    std::vector<uint8_t> Expected = {10, 10, 0, 0, 0, 10, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    EncodeFixed32(Expected.data() + 11, static_cast<uint32_t>(SessionsPageNo));
    EncodeFixed32(Expected.data() + 16, static_cast<uint32_t>(TablesPageNo));
    EXPECT_EQ(Data, Expected);

    // Reopened from disk; an ID not in the list gives -1 rather than an error.
    Manager = Open(Name);
    TSKNSystemDirectory Directory(Manager.get());
    Directory.LoadDirectory();
    ASSERT_EQ(Directory.FileList().size(), 2u);
    EXPECT_EQ(Directory.FileList()[0].FileID, dbftActiveSessionsList);
    EXPECT_EQ(Directory.GetFileFirstPageNo(dbftActiveSessionsList), SessionsPageNo);
    EXPECT_EQ(Directory.GetFileFirstPageNo(dbftTablesList), TablesPageNo);
    EXPECT_EQ(Directory.GetFileFirstPageNo(dbftUnknown), -1);
}

TEST_F(SystemFileTest, DirectoryAnywhereButPageTwoRaises30392) {
    // Page 2 is taken by a table record, so the directory cannot get it, and the message names
    // both page numbers. The test then drops what session -2 changed.
    TSKNPageHolder Taken(*Manager, Manager->AddPage(-2, ptTableRecord));
    TSKNSystemDirectory Directory(Manager.get());
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Directory.CreateDirectory(); }, &Message), ecSystemDirectoryMisplaced);
    EXPECT_NE(Message.find("SystemDirectoryPageNo=3. Real PageNo=2."), std::string::npos)
        << Message;
    Taken.Release();
    Manager->CancelChanges(-2);
}

// A directory or table list whose header claims 2 GiB used to be allocated before a page was
// read; now every such claim is refused first, with one code, by either reader.
TEST_F(SystemFileTest, SizesNoSoundDirectoryOrTableListHasAreRefusedBeforeAnythingIsTaken) {
    // Each claim is written into the internal file header of the directory page and then of the
    // table-list page, committed, and read back through the matching reader. The saved bytes are
    // restored and committed before the next case, so every case meets an otherwise sound file. 40
    // << 20 is 41943040 bytes, and the last case gives two different sizes while saying it is not
    // compressed.
    CreateDatabaseFiles(4);
    const struct {
        const char* What;
        int32_t Size;
        int32_t DecompressedSize;
        uint8_t Algorithm;
    } Claims[] = {{"2 GiB", 0x7FFFFFF0, 0x7FFFFFF0, acaNone},
                  {"beyond the limit, compressed", 10, SKNMaxInternalFileSize + 1, acaZLIB},
                  {"more than the file holds", 40 << 20, 40 << 20, acaNone},
                  {"negative", -10, -10, acaNone},
                  {"two sizes uncompressed", 10, 5000, acaNone}};
    for (const auto& Claim : Claims) {
        SCOPED_TRACE(Claim.What);
        for (const auto& [PageNo, PageType] :
             {std::pair{int32_t{SKNSystemDirectoryPageNo}, uint16_t{ptFileSystemDirectory}},
              std::pair{TablesPageNo, uint16_t{ptTableList}}}) {
            std::vector<uint8_t> Saved;
            {
                // The holder's block closes before ApplyChanges(0) commits the edit.
                TSKNPageHolder Page(*Manager, Manager->GetPage(0, PageNo, PageType, false));
                // Only the first SKNInternalFileHeaderSize data bytes are kept, since those hold
                // every field the edit changes.
                Saved.assign(Page->PageData(), Page->PageData() + SKNInternalFileHeaderSize);
                TSKNInternalFileHeader Header = TSKNInternalFileHeader::Decode(Page->PageData());
                Header.Size = Claim.Size;
                Header.DecompressedSize = Claim.DecompressedSize;
                Header.CompressionAlgorithm = Claim.Algorithm;
                Header.Encode(Page->PageData());
                Page->SetIsDirty(true);
            }
            Manager->ApplyChanges(0);
            std::string Message;
            if (PageType == ptFileSystemDirectory) {
                TSKNSystemDirectory Directory(Manager.get());
                EXPECT_EQ(CodeOf([&] { Directory.LoadDirectory(); }, &Message),
                          ecInternalFileSizeInvalid);
            } else {
                TSKNTableListFile Tables(Manager.get());
                // The table list must be opened at its first page before Load.
                Tables.OpenFile(TablesPageNo);
                EXPECT_EQ(CodeOf([&] { Tables.Load(); }, &Message), ecInternalFileSizeInvalid);
            }
            // The message names the page the file starts on, so it tells which of the two files
            // was refused.
            EXPECT_NE(
                Message.find("Invalid internal file sizes. StartPageNo=" + std::to_string(PageNo)),
                std::string::npos)
                << Message;
            {
                TSKNPageHolder Page(*Manager, Manager->GetPage(0, PageNo, PageType, false));
                std::memcpy(Page->PageData(), Saved.data(), Saved.size());
                Page->SetIsDirty(true);
            }
            Manager->ApplyChanges(0);
        }
    }
    // Put back, both read again.
    TSKNSystemDirectory Directory(Manager.get());
    // After the last restore both files are whole again, and the directory still points at the
    // table list.
    EXPECT_NO_THROW(Directory.LoadDirectory());
    EXPECT_EQ(Directory.GetFileFirstPageNo(dbftTablesList), TablesPageNo);
}

// Table list ------------------------------------------------------------------

TEST_F(SystemFileTest, TableListFindsNamesIgnoringCase) {
    CreateDatabaseFiles(4);
    TSKNTableListFile Tables(Manager.get());
    Tables.OpenFile(TablesPageNo);
    Tables.Load();
    Tables.AddTable(1, "Rooms", 10, 11, 12);
    Tables.AddTable(2, "Guests", 20, 21, 22);
    Tables.AddTable(3, "Caf\xE9", 30, 31, 32);  // windows-1252 e acute
    std::string Message;
    // Names are compared ignoring case, and this includes the accented letter: \xC9 is the
    // upper-case form of \xE9 in the same code page.
    EXPECT_EQ(CodeOf([&] { Tables.AddTable(4, "ROOMS", 40, 41, 42); }, &Message),
              ecTableAlreadyListed);
    EXPECT_NE(Message.find("Cannot create table. Table 'ROOMS' already exists"), std::string::npos)
        << Message;
    EXPECT_EQ(CodeOf([&] { Tables.AddTable(4, "CAF\xC9", 40, 41, 42); }), ecTableAlreadyListed);
    int32_t ID = 0, Meta = 0, Most = 0, Locks = 0;
    // OpenTable fills its four out-arguments from the entry it finds, here under a lower-case
    // name.
    Tables.OpenTable("rooms", ID, Meta, Most, Locks);
    EXPECT_EQ(ID, 1);
    EXPECT_EQ(Meta, 10);
    EXPECT_EQ(Most, 11);
    EXPECT_EQ(Locks, 12);
    EXPECT_TRUE(Tables.TableExists("gUESTS"));
    EXPECT_FALSE(Tables.TableExists("Rates"));

    // Each operation on an unlisted name has its own code.
    EXPECT_EQ(CodeOf([&] { Tables.OpenTable("Rates", ID, Meta, Most, Locks); }, &Message),
              ecOpenedTableNotListed);
    EXPECT_NE(Message.find("Table 'Rates' not exists."), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Tables.RemoveTable("Rates"); }), ecRemovedTableNotListed);
    EXPECT_EQ(CodeOf([&] { Tables.RenameTable("Rates", "X"); }), ecRenamedTableNotListed);
    // A name another table holds is refused, ignoring case; the table's own name in other
    // letters is not.
    EXPECT_EQ(CodeOf([&] { Tables.RenameTable("guests", "CAF\xC9"); }, &Message),
              ecRenamedTableNameTaken);
    EXPECT_NE(Message.find("Table CAF\xC9 already exists"), std::string::npos) << Message;
    EXPECT_EQ(CodeOf([&] { Tables.RenameTable("guests", "rooms"); }), ecRenamedTableNameTaken);
    // A rename to the table's own name in other letters is let through and keeps the entry's
    // place: index 1 becomes GUESTS, and Café stays at index 2.
    Tables.RenameTable("guests", "GUESTS");
    EXPECT_EQ(Tables.TableList()[1].TableName, "GUESTS");
    EXPECT_EQ(Tables.TableList()[2].TableName, "Caf\xE9");
    Tables.RenameTable("GUESTS", "Visitors");
    Tables.RemoveTable("ROOMS");
    // Only Save followed by ApplyChanges puts the list on disk; the reopened file below shows
    // Visitors and Café, in that order.
    Tables.Save();
    Manager->ApplyChanges(-2);

    Manager.reset();
    Manager = Open(Name);
    TSKNTableListFile Again(Manager.get());
    Again.OpenFile(TablesPageNo);
    // A second OpenFile on an open object is refused; CloseFile, in the test below, makes the
    // object openable again.
    EXPECT_EQ(CodeOf([&] { Again.OpenFile(TablesPageNo); }), ecTableListAlreadyOpen);
    // Prefilled to show that GetTablesList replaces the vector's content instead of appending to
    // it.
    std::vector<std::string> Names{"stale"};
    Again.GetTablesList(Names);
    EXPECT_EQ(Names, (std::vector<std::string>{"Visitors", "Caf\xE9"}));
    // Read as a plain internal file, the list is its two 272-byte items, 544 bytes.
    TSKNInternalDBTransactedAccessFile Raw(Manager.get(), ptTableList);
    Raw.OpenFile(TablesPageNo);
    EXPECT_EQ(Raw.GetSize(-2), 2 * 272);
}

TEST_F(SystemFileTest, ClosedTableListRefusesWork) {
    TSKNTableListFile Tables(Manager.get());
    // Before OpenFile the start page is -1, and both Load and Save throw.
    EXPECT_EQ(Tables.StartPageNo(), -1);
    EXPECT_EQ(CodeOf([&] { Tables.Load(); }), ecInternalFileClosed);
    EXPECT_EQ(CodeOf([&] { Tables.Save(); }), ecInternalFileClosed);
    // CreateFile returns the new file's first page but does not open it; the pages are committed
    // before OpenFile reads them.
    const int32_t First = Tables.CreateFile();
    EXPECT_EQ(Tables.StartPageNo(), -1);  // created files are left closed
    Manager->ApplyChanges(-2);
    Tables.OpenFile(First);
    EXPECT_EQ(Tables.StartPageNo(), First);
    Tables.CloseFile();
    Tables.OpenFile(First);
}

// Active sessions -------------------------------------------------------------

TEST_F(SystemFileTest, SessionSlotsWithinOneProcess) {
    CreateDatabaseFiles(4);
    ShareFile();
    TSKNActiveSessionsFile Sessions(Mine.get(), &Options);
    Sessions.OpenFile(SessionsPageNo);
    TSKNActiveSessionsFile Others(Theirs.get(), &Options);
    Others.OpenFile(SessionsPageNo);
    EXPECT_EQ(Sessions.MaxSessionCount(), 4);
    EXPECT_EQ(Sessions.StartPageNo(), SessionsPageNo);

    // Slots are handed out lowest free first, and both handles see the same count of 2.
    EXPECT_EQ(Sessions.MultiUserConnect(), 0);
    EXPECT_EQ(Sessions.MultiUserConnect(), 1);
    EXPECT_EQ(Sessions.GetDBFileConnectionsCount(), 2);
    EXPECT_EQ(Others.GetDBFileConnectionsCount(), 2);
    // Single-user needs every slot free; it changes nothing when one is taken.
    EXPECT_FALSE(Others.SingleUserConnect());
    EXPECT_EQ(Others.GetDBFileConnectionsCount(), 2);
    EXPECT_EQ(Others.MultiUserConnect(), 2);
    EXPECT_EQ(Others.MultiUserConnect(), 3);
    EXPECT_EQ(CodeOf([&] { Others.MultiUserConnect(); }), ecNoFreeSessionSlot);
    // Freeing slot 0 lets the other handle's next connect take it back, after which it is no
    // longer this handle's to free.
    Sessions.MultiUserDisconnect(0);
    EXPECT_EQ(Others.GetDBFileConnectionsCount(), 3);
    EXPECT_EQ(Others.MultiUserConnect(), 0);
    EXPECT_EQ(CodeOf([&] { Sessions.MultiUserDisconnect(0); }),
              ecSessionNotDisconnected);  // not this handle's slot

    Others.MultiUserDisconnect(0);
    Others.MultiUserDisconnect(2);
    Others.MultiUserDisconnect(3);
    Sessions.MultiUserDisconnect(1);
    EXPECT_EQ(Sessions.GetDBFileConnectionsCount(), 0);
    // With every slot free, single-user takes all four, so the other handle counts 4 and finds no
    // slot free.
    EXPECT_TRUE(Sessions.SingleUserConnect());
    EXPECT_EQ(Others.GetDBFileConnectionsCount(), 4);
    EXPECT_EQ(CodeOf([&] { Others.MultiUserConnect(); }), ecNoFreeSessionSlot);
    Sessions.SingleUserDisconnect();
    EXPECT_EQ(Others.GetDBFileConnectionsCount(), 0);
}

TEST_F(SystemFileTest, SingleUserModeHasNoSlots) {
    CreateDatabaseFiles(4);
    TSKNActiveSessionsFile Sessions(Manager.get(), &Options);
    Sessions.OpenFile(SessionsPageNo);
    // The creating handle is not multi-user, so connecting gives slot 0 without taking it, and
    // disconnecting it is accepted.
    EXPECT_FALSE(Manager->MultiUser());
    EXPECT_EQ(Sessions.MultiUserConnect(), 0);
    EXPECT_EQ(Sessions.GetDBFileConnectionsCount(), 0);
    Sessions.MultiUserDisconnect(0);
    EXPECT_EQ(Sessions.GetDBFileConnectionsCount(), 0);
}

TEST_F(SystemFileTest, SessionsFileIsNeverUsedWithoutItsLock) {
    CreateDatabaseFiles(4);
    ShareFile();
    TSKNActiveSessionsFile Sessions(Mine.get(), &Options);
    Sessions.OpenFile(SessionsPageNo);
    // Probe works on the other handle and holds the sessions file's whole-file lock for the whole
    // loop.
    TSKNInternalDBDirectAccessFile Probe(Theirs.get(), ptActiveSessionList);
    Probe.OpenFile(SessionsPageNo);
    ASSERT_TRUE(Probe.LockFile());

    const std::vector<std::pair<int32_t, std::function<void()>>> Operations = {
        {ecMultiUserConnectLockFailed, [&] { Sessions.MultiUserConnect(); }},
        {ecMultiUserDisconnectLockFailed, [&] { Sessions.MultiUserDisconnect(0); }},
        {ecSingleUserConnectLockFailed, [&] { Sessions.SingleUserConnect(); }},
        {ecSingleUserDisconnectLockFailed, [&] { Sessions.SingleUserDisconnect(); }},
        {ecConnectionCountLockFailed, [&] { Sessions.GetDBFileConnectionsCount(); }},
    };
    // Each operation throws its own code after the three tries set in SetUp.
    for (const auto& [Code, Action] : Operations) {
        const uint64_t Sleeps = Clock.FSleepCount;
        EXPECT_EQ(CodeOf(Action), Code);
        EXPECT_EQ(Clock.FSleepCount - Sleeps, 3u);  // the shortened wait, then the refusal
    }
    EXPECT_FALSE(Probe.IsRegionLocked(0, 4));  // no slot was taken meanwhile
    ASSERT_TRUE(Probe.UnlockFile());

    // A refused connection leaves the lock free for everybody else.
    ASSERT_TRUE(Sessions.SingleUserConnect());
    TSKNActiveSessionsFile Others(Theirs.get(), &Options);
    Others.OpenFile(SessionsPageNo);
    // Single-user holds every slot, so the other handle's connect fails, yet Probe can still take
    // and drop the whole-file lock.
    EXPECT_EQ(CodeOf([&] { Others.MultiUserConnect(); }), ecNoFreeSessionSlot);
    EXPECT_TRUE(Probe.LockFile());
    EXPECT_TRUE(Probe.UnlockFile());
}

TEST_F(SystemFileTest, AConnectionThatCannotReleaseTheLockGivesItsSlotBack) {
    CreateDatabaseFiles(4);
    ShareFile();
    TSKNActiveSessionsFile Sessions(Mine.get(), &Options);
    Sessions.OpenFile(SessionsPageNo);
    // Unlock calls fail with EINVAL as set here, so the connect cannot release the whole-file lock
    // and reports its own code; the slot it was taking is given back, as Probe sees byte 0 free.
    OSInjectFault(TOSFileOperation::Unlock, EINVAL, 1);
    EXPECT_EQ(CodeOf([&] { Sessions.MultiUserConnect(); }), ecMultiUserConnectUnlockFailed);
    TSKNInternalDBDirectAccessFile Probe(Theirs.get(), ptActiveSessionList);
    Probe.OpenFile(SessionsPageNo);
    EXPECT_FALSE(Probe.IsByteLocked(0));
    // The whole-file lock stayed with the handle that could not release it.
    TSKNInternalDBDirectAccessFile Own(Mine.get(), ptActiveSessionList);
    // Own works through the same handle that kept the lock, so its UnlockFile releases it.
    Own.OpenFile(SessionsPageNo);
    EXPECT_TRUE(Own.UnlockFile());
}

TEST_F(SystemFileTest, SessionSlotsBetweenProcesses) {
    CreateDatabaseFiles(4);
    // The single-user creating handle is closed before either process opens the file shared.
    Manager.reset();
    TChildProcess Child([&](TChildProcess& Parent) {
        Theirs = OpenShared();
        TSKNActiveSessionsFile Sessions(Theirs.get(), &Options);
        Sessions.OpenFile(SessionsPageNo);
        // The child sends its slot as a digit, '0' for slot 0, and keeps the slot until the
        // parent's next message arrives.
        const int32_t Slot = Sessions.MultiUserConnect();
        Parent.Send(static_cast<char>('0' + Slot));
        Parent.Receive();  // hold the slot until told to go
        return 0;
    });
    ASSERT_TRUE(Child.Started());
    EXPECT_EQ(Child.Receive(), '0');

    Mine = OpenShared();
    TSKNActiveSessionsFile Sessions(Mine.get(), &Options);
    Sessions.OpenFile(SessionsPageNo);
    // Slot 0 belongs to the child, so this process gets slot 1, counts 2 connections and cannot go
    // single-user.
    EXPECT_EQ(Sessions.MultiUserConnect(), 1);
    EXPECT_EQ(Sessions.GetDBFileConnectionsCount(), 2);
    EXPECT_FALSE(Sessions.SingleUserConnect());
    // After 'q' the child leaves its lambda with 0 and ends, and Wait returns that result.
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    // The slot of a process that ended is free again.
    EXPECT_EQ(Sessions.GetDBFileConnectionsCount(), 1);
    EXPECT_EQ(Sessions.MultiUserConnect(), 0);
}

// Table-locks file ------------------------------------------------------------

class TableLocksFileTest : public SystemFileTest {
protected:
    void SetUp() override {
        SystemFileTest::SetUp();
        // The locks file for four sessions is made and committed on the single-user handle, and
        // then the file is shared. Locks works through one handle and Probe tests byte locks
        // through the other, so Probe sees Locks's locks as another holder's.
        TSKNTableLocksFile Creator(Manager.get());
        LocksPageNo = Creator.CreateFile(4);
        Manager->ApplyChanges(-2);
        ShareFile();
        Locks = std::make_unique<TSKNTableLocksFile>(Mine.get());
        Locks->OpenFile(LocksPageNo);
        Probe = std::make_unique<TSKNInternalDBDirectAccessFile>(Theirs.get(), ptTableLocks);
        Probe->OpenFile(LocksPageNo);
    }

    int32_t LocksPageNo = -1;
    std::unique_ptr<TSKNTableLocksFile> Locks;
    std::unique_ptr<TSKNInternalDBDirectAccessFile> Probe;
};

TEST_F(TableLocksFileTest, FourSessionsMakeA48ByteFile) {
    // Record IDs take six bytes each, as read back below, so session 2's starts at 36 and session
    // 3's ends at 48, the file size. The lock bytes lie before them, at 18 for ltRW and 22 for ltU
    // of session 2.
    EXPECT_EQ(Probe->GetSize(), 48);
    EXPECT_EQ(Locks->MaxSessionCount(), 4);
    EXPECT_EQ(Locks->StartPageNo(), LocksPageNo);
    EXPECT_EQ(Locks->LockByteNo(ltRW, 2), 18);
    EXPECT_EQ(Locks->LockByteNo(ltU, 2), 22);
    EXPECT_EQ(Locks->RecordIDByteNo(2), 36);

    ASSERT_TRUE(Locks->LockTable(2, ltRW));
    // Only session 2's ltRW byte is locked; the bytes on either side stay free.
    EXPECT_TRUE(Probe->IsByteLocked(18));
    EXPECT_FALSE(Probe->IsRegionLocked(0, 18));
    EXPECT_FALSE(Probe->IsRegionLocked(19, 29));

    // A record lock takes the session's ltU byte and writes the ID little-endian, the 32-bit part
    // and then the 16-bit part: 4 3 2 1 6 5. Here the file's bytes begin 50 bytes into its page.
    ASSERT_TRUE(Locks->LockRecord(2, {0x01020304, 0x0506}));
    EXPECT_TRUE(Probe->IsByteLocked(22));
    const std::vector<uint8_t> Stored =
        FileBytes(Mine->DatabaseFile().FileName(), PageOffset(LocksPageNo) + 50 + 36, 6);
    EXPECT_EQ(Stored, (std::vector<uint8_t>{4, 3, 2, 1, 6, 5}));
    // Unlocking keeps the stored ID; only the byte tells.
    EXPECT_TRUE(Locks->UnlockRecord(2, {0x01020304, 0x0506}));
    EXPECT_FALSE(Probe->IsByteLocked(22));
    EXPECT_EQ(FileBytes(Mine->DatabaseFile().FileName(), PageOffset(LocksPageNo) + 50 + 36, 6),
              Stored);
    EXPECT_TRUE(Locks->UnlockTable(2, ltRW));
    EXPECT_FALSE(Probe->IsRegionLocked(0, 48));
}

TEST_F(TableLocksFileTest, SessionRangeAndExclusiveType) {
    std::string Message;
    // Sessions run from 0 to 3, and 4 and -1 are refused, with one code for locking a table and
    // another for unlocking or record locks. ltX is never locked: lock, unlock and test all answer
    // false, and no byte is taken.
    EXPECT_EQ(CodeOf([&] { Locks->LockTable(4, ltS); }, &Message), ecTableLockSessionInvalid);
    EXPECT_NE(Message.find("Cannot set table lock. Try to repair database"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Locks->LockTable(-1, ltS); }), ecTableLockSessionInvalid);
    EXPECT_EQ(CodeOf([&] { Locks->UnlockTable(4, ltS); }), ecLocksFileSessionInvalid);
    EXPECT_EQ(CodeOf([&] { Locks->LockRecord(4, {1, 1}); }), ecLocksFileSessionInvalid);
    EXPECT_FALSE(Locks->LockTable(0, ltX));
    EXPECT_FALSE(Locks->UnlockTable(0, ltX));
    EXPECT_FALSE(Locks->IsTableLockedByAnyOtherSession(0, ltX));
    EXPECT_FALSE(Probe->IsRegionLocked(0, 48));
}

TEST_F(TableLocksFileTest, OtherSessionsLocksAreSeenAndOwnAreNot) {
    ASSERT_TRUE(Locks->LockTable(2, ltRW));
    // A session's own lock is left out of the checks: session 2 sees none, sessions 1 and 3 see
    // it, and session 2 may still take ltS.
    EXPECT_FALSE(Locks->IsTableLockedByAnyOtherSession(2, ltRW));
    EXPECT_TRUE(Locks->IsTableLockedByAnyOtherSession(1, ltRW));
    EXPECT_TRUE(Locks->IsTableLockedByAnyOtherSession(3, ltRW));
    // After another session's ltRW, ltS is refused while ltIS is allowed.
    EXPECT_FALSE(Locks->IsTableLockAllowed(1, ltS, false));
    EXPECT_TRUE(Locks->IsTableLockAllowed(1, ltIS, false));
    EXPECT_TRUE(Locks->IsTableLockAllowed(2, ltS, false));  // its own ltRW does not count
    EXPECT_TRUE(Locks->UnlockTable(2, ltRW));

    // ltXIRW after another session's ltSIRW only when asked for.
    ASSERT_TRUE(Locks->LockTable(0, ltSIRW));
    // The third argument lets ltXIRW follow another session's ltSIRW, but it does not do so for
    // ltX.
    EXPECT_FALSE(Locks->IsTableLockAllowed(1, ltXIRW, false));
    EXPECT_TRUE(Locks->IsTableLockAllowed(1, ltXIRW, true));
    EXPECT_FALSE(Locks->IsTableLockAllowed(1, ltX, true));
    EXPECT_TRUE(Locks->UnlockTable(0, ltSIRW));

    const TSKNPageItemID Record{7, 3};
    ASSERT_TRUE(Locks->LockRecord(1, Record));
    // The record check compares the stored ID as well as the byte: (7,4) and (8,3) are not seen as
    // locked.
    EXPECT_FALSE(Locks->IsRecordLockedByAnyOtherSession(1, Record));
    EXPECT_TRUE(Locks->IsRecordLockedByAnyOtherSession(0, Record));
    EXPECT_FALSE(Locks->IsRecordLockedByAnyOtherSession(0, {7, 4}));
    EXPECT_FALSE(Locks->IsRecordLockedByAnyOtherSession(0, {8, 3}));
    // A second lock of the same record byte fails.
    EXPECT_FALSE(Locks->LockRecord(1, {9, 9}));
    EXPECT_TRUE(Locks->UnlockRecord(1, Record));
    EXPECT_FALSE(Locks->IsRecordLockedByAnyOtherSession(0, Record));
}

TEST_F(TableLocksFileTest, NoOpenFileGivesEachOperationItsCode) {
    // Closed is never opened, so every operation, StartPageNo included, throws a code of its own,
    // each with the same message text.
    TSKNTableLocksFile Closed(Mine.get());
    const std::vector<std::pair<int32_t, std::function<void()>>> Operations = {
        {ecLocksFileClosedForStartPage, [&] { Closed.StartPageNo(); }},
        {ecLocksFileClosedForFileLock, [&] { Closed.LockFile(); }},
        {ecLocksFileClosedForFileUnlock, [&] { Closed.UnlockFile(); }},
        {ecLocksFileClosedForDelete, [&] { Closed.DeleteFile(); }},
        {ecLocksFileClosedForTableLock, [&] { Closed.LockTable(0, ltS); }},
        {ecLocksFileClosedForTableLockTest, [&] { Closed.IsTableLockedByAnyOtherSession(0, ltS); }},
        {ecLocksFileClosedForRecordLock,
         [&] {
             Closed.LockRecord(0, {1, 1});
         }},
        {ecLocksFileClosedForRecordUnlock,
         [&] {
             Closed.UnlockRecord(0, {1, 1});
         }},
        {ecLocksFileClosedForRecordLockTest,
         [&] {
             Closed.IsRecordLockedByAnyOtherSession(0, {1, 1});
         }},
        {ecLocksFileClosedForTableUnlock, [&] { Closed.UnlockTable(0, ltS); }},
    };
    for (const auto& [Code, Action] : Operations) {
        std::string Message;
        EXPECT_EQ(CodeOf(Action, &Message), Code);
        EXPECT_NE(Message.find("Nil pointer occured"), std::string::npos) << Message;
    }
}

TEST_F(TableLocksFileTest, DeleteGivesThePagesBack) {
    // Deleting closes the file, and its pages go back once the change is committed.
    Locks->DeleteFile();
    Mine->ApplyChanges(-2);
    EXPECT_EQ(CodeOf([&] { Locks->StartPageNo(); }), ecLocksFileClosedForStartPage);
    EXPECT_EQ(Locks->MaxSessionCount(), 0);
    // Every holder of the file goes before MapsAreConsistent reads it. The locks file is the only
    // file ever made here, so nothing but map pages may be marked used.
    Probe.reset();
    Locks.reset();
    Mine.reset();
    Theirs.reset();
    EXPECT_TRUE(MapsAreConsistent(Name, {}));
}

// Single-user takes the slots with one lock per page they lie on: over a sessions file of three
// pages, one slot that another handle holds on any page refuses it and leaves nothing locked,
// and once it is free every slot of every page counts as taken until the disconnect.
TEST_F(SystemFileTest, SingleUserTakesTheSlotsOfEveryPageOrNone) {
    // With 10000 slots the file spans three pages; the held bytes 0, 4095, 5000 and 9999 put one
    // taken slot at each end and two in between.
    constexpr int32_t Slots = 10000;
    CreateDatabaseFiles(Slots);
    ShareFile();
    TSKNActiveSessionsFile Sessions(Mine.get(), &Options);
    Sessions.OpenFile(SessionsPageNo);
    TSKNActiveSessionsFile Others(Theirs.get(), &Options);
    Others.OpenFile(SessionsPageNo);
    // The other handle's slot, held as its connection would hold it.
    TSKNInternalDBDirectAccessFile Raw(Theirs.get(), ptActiveSessionList);
    Raw.OpenFile(SessionsPageNo);
    for (int32_t Held : {0, 4095, 5000, Slots - 1}) {
        SCOPED_TRACE(Held);
        // Raw locks the single slot byte directly. Each refused single-user try must leave just
        // that byte locked, so the count stays 1.
        ASSERT_TRUE(Raw.LockByte(Held));
        EXPECT_FALSE(Sessions.SingleUserConnect());
        EXPECT_EQ(Others.GetDBFileConnectionsCount(), 1) << "nothing of the refused try stays";
        ASSERT_TRUE(Raw.UnlockByte(Held));
    }
    // Once nothing is held, single-user takes all 10000 slots, and the disconnect frees them all,
    // so slot 0 is the first handed out again.
    EXPECT_TRUE(Sessions.SingleUserConnect());
    EXPECT_EQ(Others.GetDBFileConnectionsCount(), Slots);
    Sessions.SingleUserDisconnect();
    EXPECT_EQ(Others.GetDBFileConnectionsCount(), 0);
    EXPECT_EQ(Others.MultiUserConnect(), 0);
    Others.MultiUserDisconnect(0);
}
