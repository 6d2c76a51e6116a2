// The disk table: tables with fields, an index and BLOB values created, filled, closed and read
// back by a new connection and by another process; emptied, renamed and deleted; a table without
// fields; the exclusive-open conflicts; where the cursor stands after a delete; the record
// bitmap's numbering; and record changes that fail on the file.

#include "engine/storage/tables/disk_table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/internal_files.h"
#include "engine/storage/tables/disk_blob_manager.h"
#include "engine/storage/tables/disk_database.h"
#include "engine/storage/tables/disk_record_manager.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "page_store_fixture.h"
#include "platform/db/string_list.h"
#include "refusing_index.h"
#include "test_cursor.h"
#include "test_index_defs.h"
#include "test_session.h"

namespace {

using IDs = std::vector<int32_t>;

// The BLOB value of row ID: none for every third row, a large one (its own pages) for every
// seventh, a small one otherwise.
std::optional<std::string> BlobOf(int32_t ID) {
    if (ID % 3 == 0) return std::nullopt;
    std::string Value(ID % 7 == 0 ? 9000 + ID : 20 + ID, '\0');
    for (size_t i = 0; i < Value.size(); ++i) Value[i] = static_cast<char>('a' + (i * 7 + ID) % 26);
    return Value;
}

// One connection to the fixture's file: a database object, a session and a cursor over the
// table PEOPLE with ID (integer), NAME (string 20) and DATA (BLOB). Rows are cursor buffers.
class TConnection {
public:
    TConnection(const std::string& Name, const TSKNStorageOptions& Options, bool MultiUser,
                const TSKNFieldDefs& Fields, const std::string& TableName = "PEOPLE") {
        Database = std::make_unique<TSKNDiskDatabaseData>();
        Database->SetOptions(Options);
        Database->SetDatabaseName(Name);
        Database->SetMaxSessionCount(4);
        Session.SetMultiUser(MultiUser);
        Database->ConnectSession(&Session);
        Cursor = NewCursor(Fields, TableName);
    }
    ~TConnection() {
        for (auto& Open : Cursors)
            if (Table &&
                std::ranges::find(Table->CursorList(), Open.get()) != Table->CursorList().end())
                Table->CloseTable(Open.get());
        if (Table) Table->FreeIfNoCursorsConnected();
        Database->DisconnectSession(&Session);
    }

    TTestCursor* NewCursor(const TSKNFieldDefs& Fields, const std::string& TableName) {
        auto Made = std::make_unique<TTestCursor>(&Fields);
        Made->SetSession(&Session);
        Made->SetTableName(TableName);
        Cursors.push_back(std::move(Made));
        return Cursors.back().get();
    }
    TSKNDiskTableData& TableOf(TSKNCursor* For) {
        if (Table == nullptr)
            Table = static_cast<TSKNDiskTableData*>(Database->FindOrCreateTableData(For));
        return *Table;
    }
    TSKNDiskTableData& Open(bool Exclusive = false) {
        Cursor->SetExclusive(Exclusive);
        TableOf(Cursor).OpenTable(Cursor);
        Current.assign(static_cast<size_t>(Cursor->RecordBufferSize()), 0);
        Cursor->SetCurrentRecordBuffer(Current.data());
        return *Table;
    }
    std::vector<std::string> TableNames() {
        TStringList List;
        Database->GetTablesList(List);
        std::vector<std::string> Names;
        for (int32_t i = 0; i < List.Count(); ++i) Names.push_back(List.Strings(i));
        return Names;
    }

    int32_t Offset(int32_t FieldNo) {
        return Table->FieldManager()->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset();
    }
    // Inserts row ID with its name and BLOB value; answers the insert's result.
    bool Insert(int32_t ID) {
        Cursor->InternalInitRecord(Current.data(), true);
        std::memcpy(Current.data() + Offset(0), &ID, 4);
        SetFieldNull(false, 0, Current.data());
        const std::string Name = "Guest " + std::to_string(ID);
        std::memcpy(Current.data() + Offset(1), Name.c_str(), Name.size() + 1);
        SetFieldNull(false, 1, Current.data());
        if (auto Value = BlobOf(ID)) WriteBLOB(*Value);
        TSKNCursor* Inserting = Cursor;
        return Table->InsertRecord(Inserting);
    }
    void WriteBLOB(const std::string& Value) {
        std::unique_ptr<TSKNStream> Stream(
            Table->InternalCreateBlobStream(Cursor, true, 2, bomWrite));
        if (!Value.empty()) Stream->WriteBuffer(Value.data(), static_cast<int32_t>(Value.size()));
        Stream->SetModified(true);
        Table->WriteBLOBFieldToRecordBuffer(Cursor, 2, Stream.get());
    }
    int32_t CurrentID() {
        int32_t ID = 0;
        std::memcpy(&ID, Current.data() + Offset(0), 4);
        return ID;
    }
    std::string CurrentName() { return reinterpret_cast<const char*>(Current.data() + Offset(1)); }
    std::optional<std::string> CurrentBLOB() {
        if (IsFieldNull(2, Current.data())) return std::nullopt;
        std::unique_ptr<TSKNStream> Stream(
            Table->InternalCreateBlobStream(Cursor, false, 2, bomRead));
        std::string Value(static_cast<size_t>(Stream->Size()), '\0');
        Stream->SetPosition(0);
        if (!Value.empty()) Stream->ReadBuffer(Value.data(), static_cast<int32_t>(Value.size()));
        return Value;
    }
    // The IDs read walking the table in the cursor's order, each row checked against what
    // Insert wrote.
    IDs Walk(bool Forward = true) {
        Cursor->FirstPosition = Forward;
        Cursor->LastPosition = !Forward;
        IDs Read;
        while (Table->GetRecordBuffer(Cursor, Forward ? grmNext : grmPrior) == grrOK &&
               Read.size() < 10000) {
            Read.push_back(CurrentID());
            EXPECT_EQ(CurrentName(), "Guest " + std::to_string(Read.back()));
            EXPECT_EQ(CurrentBLOB(), BlobOf(Read.back())) << Read.back();
            Table->ClearBlobsCacheInRecordBuffer(Current.data());
        }
        return Read;
    }
    // Positions the cursor on the record with that ID (physical order) and reads it.
    void Seek(int32_t ID) {
        Cursor->FirstPosition = true;
        Cursor->LastPosition = false;
        while (Table->GetRecordBuffer(Cursor, grmNext) == grrOK)
            if (CurrentID() == ID) return;
        ADD_FAILURE() << "no record " << ID;
    }
    // Seek, with the record kept as stored in the edit buffer, as the cursor does before an
    // update.
    void BeginEdit(int32_t ID) {
        Seek(ID);
        Edit = Current;
        Cursor->SetEditRecordBuffer(Edit.data());
    }

    TTestSession Session;
    std::unique_ptr<TSKNDiskDatabaseData> Database;
    std::vector<std::unique_ptr<TTestCursor>> Cursors;
    TTestCursor* Cursor = nullptr;
    TSKNDiskTableData* Table = nullptr;
    std::vector<uint8_t> Current;
    std::vector<uint8_t> Edit;
};

class DiskTableTest : public PageStoreTest {
protected:
    void SetUp() override {
        PageStoreTest::SetUp();
        Options.LockTablesTryCount = 3;
        Options.LockReleaseTryCount = 3;
        Name = Dir.File("hotel.skn");
        auto Database = std::make_unique<TSKNDiskDatabaseData>();
        Database->SetOptions(Options);
        Database->SetDatabaseName(Name);
        Database->SetMaxSessionCount(4);
        Database->CreateDatabase();
        for (const auto& [FieldName, Type] :
             std::vector<std::pair<std::string, TSKNAdvancedFieldType>>{
                 {"ID", aftInteger}, {"NAME", aftString}, {"DATA", aftBlob}}) {
            TSKNFieldDef* Def = Fields.AddCreated();
            Def->SetName(FieldName);
            Def->SetFieldDefDataType(Type, Type == aftString ? 20 : 0);
            Def->SetBLOBBlockSize(SKNDefaultBLOBBlockSize);
        }
        Fields.RecalcFieldOffsets();
    }

    std::unique_ptr<TConnection> Connect(bool MultiUser = false,
                                         const std::string& TableName = "PEOPLE") {
        return std::make_unique<TConnection>(Name, Options, MultiUser, Fields, TableName);
    }
    // A child process's body: it connects, takes the database header, sends 'l' and holds the
    // header until the parent sends anything.
    std::function<int(TChildProcess&)> HoldingTheHeader() {
        return [this](TChildProcess& Channel) {
            auto Committing = Connect(true);
            if (!Committing->Database->DiskPageManager()->LockDBHeader()) return 1;
            Channel.Send('l');
            Channel.Receive();
            return 0;
        };
    }
    // Creates PEOPLE with a unique index ByID on ID, descending, and fills it with rows 1 to
    // Count through an open cursor.
    void CreateFilled(TConnection& With, int32_t Count) {
        TSKNFieldDefs Defs;
        Defs.Assign(Fields);
        TSKNIndexDefs Indexes;
        auto ByID = MakeIndexDef("ByID", {"ID"}, true);
        ByID->GetIndexColumn(0)->SetDescending(true);
        Indexes.InternalAdd(std::move(ByID));
        TSKNConstraintDefs Constraints;
        With.TableOf(With.Cursor).CreateTable(With.Cursor, Defs, Indexes, Constraints);
        With.Open();
        for (int32_t ID = 1; ID <= Count; ++ID) ASSERT_TRUE(With.Insert(ID)) << ID;
    }
    // Runs Edit on a table's internal file of that type and first page through a connection
    // of its own; what it changes is applied.
    void EditInternalFile(int32_t PageNo, uint16_t PageType,
                          const std::function<void(TSKNInternalDBTransactedAccessFile&)>& Edit) {
        auto With = Connect();
        TSKNDiskPageManager& Manager = *With->Database->DiskPageManager();
        TSKNInternalDBTransactedAccessFile File(&Manager, PageType);
        File.OpenFile(PageNo);
        Edit(File);
        Manager.ApplyChanges(-2);
    }
    // Changes the header of a committed internal file as damage would, without reading it.
    void EditFileHeader(int32_t PageNo, uint16_t PageType,
                        const std::function<void(TSKNInternalFileHeader&)>& Edit) {
        auto With = Connect();
        TSKNDiskPageManager& Manager = *With->Database->DiskPageManager();
        TSKNPageHolder Page(Manager, Manager.GetPage(-2, PageNo, PageType, false));
        TSKNInternalFileHeader Header = TSKNInternalFileHeader::Decode(Page->PageData());
        Edit(Header);
        Header.Encode(Page->PageData());
        Page->SetIsDirty(true);
        Page.Release();
        Manager.ApplyChanges(-2);
    }
    static IDs Range(int32_t From, int32_t To) {
        IDs Result;
        for (int32_t ID = From; From <= To ? ID <= To : ID >= To; From <= To ? ++ID : --ID)
            Result.push_back(ID);
        return Result;
    }

    std::string Name;
    TSKNFieldDefs Fields;
};

TEST_F(DiskTableTest, FilledTableReadsBackIdenticalAfterReopening) {
    {
        auto First = Connect();
        CreateFilled(*First, 60);
        EXPECT_EQ(First->Walk(), Range(1, 60));
    }
    auto Again = Connect();
    TSKNDiskTableData& Table = Again->Open();
    EXPECT_EQ(Table.InternalGetRecordCount(Again->Cursor), 60);
    EXPECT_EQ(Again->Walk(), Range(1, 60));
    EXPECT_EQ(Again->Walk(false), Range(60, 1));
    // The index came back with its definition and its entries.
    const int32_t ByID = Table.IndexManager()->IndexDefs().GetIndexDefByName("ByID")->ObjectID();
    Again->Cursor->SetIndexID(ByID);
    EXPECT_EQ(Again->Walk(), Range(60, 1));
    Again->Cursor->SetIndexID(-1);
    // Record numbers in physical order.
    Table.InternalSetRecNo(Again->Cursor, 42);
    EXPECT_EQ(Table.InternalGetRecNo(Again->Cursor), 42);
}

TEST_F(DiskTableTest, TableWithoutFieldsRaises20128AndLeavesTheFileAsItWas) {
    auto With = Connect();
    const std::string Before = ReadWholeFile(Name);
    TSKNFieldDefs NoFields;
    TSKNIndexDefs Indexes;
    TSKNConstraintDefs Constraints;
    std::string Message;
    EXPECT_EQ(CodeOf(
                  [&] {
                      With->TableOf(With->Cursor)
                          .CreateTable(With->Cursor, NoFields, Indexes, Constraints);
                  },
                  &Message),
              ecDiskTableWithoutFields);
    EXPECT_EQ(Message.rfind("Error creating table - no fields were specified", 0), 0u);
    EXPECT_TRUE(With->TableNames().empty());
    const TSKNSessionPageInfo* Info = With->Database->DiskPageManager()->FindSessionInfo(-2);
    EXPECT_TRUE(Info == nullptr || Info->DirtyPages->Count() == 0);
    With.reset();
    EXPECT_EQ(ReadWholeFile(Name), Before);
}

TEST_F(DiskTableTest, CursorAfterDeleteStandsOnTheNextThePriorOrTheFirstPosition) {
    auto With = Connect();
    CreateFilled(*With, 3);
    TSKNDiskTableData& Table = *With->Table;
    // A middle record: the next one.
    With->Seek(2);
    ASSERT_TRUE(Table.DeleteRecord(With->Cursor));
    ASSERT_EQ(Table.GetRecordBuffer(With->Cursor, grmCurrent), grrOK);
    EXPECT_EQ(With->CurrentID(), 3);
    // The last of several: the prior one.
    ASSERT_TRUE(Table.DeleteRecord(With->Cursor));
    EXPECT_FALSE(With->Cursor->FirstPosition);
    ASSERT_EQ(Table.GetRecordBuffer(With->Cursor, grmCurrent), grrOK);
    EXPECT_EQ(With->CurrentID(), 1);
    // The only one: the first position.
    ASSERT_TRUE(Table.DeleteRecord(With->Cursor));
    EXPECT_TRUE(With->Cursor->FirstPosition);
    EXPECT_EQ(Table.InternalGetRecordCount(With->Cursor), 0);
    EXPECT_EQ(With->Walk(), IDs{});
}

TEST_F(DiskTableTest, EmptiedRenamedAndDeletedTablesStayThatWay) {
    {
        auto With = Connect();
        CreateFilled(*With, 30);
    }
    {
        // Emptying opens the table exclusively: the cursor has it closed.
        auto With = Connect();
        const int32_t PagesBefore = With->Database->DiskPageManager()->GetPageCount();
        With->TableOf(With->Cursor).EmptyTable(With->Cursor);
        EXPECT_TRUE(With->Table->CursorList().empty());
        TSKNDiskTableData& Table = With->Open();
        EXPECT_EQ(Table.InternalGetRecordCount(With->Cursor), 0);
        EXPECT_EQ(Table.GetRecordBitmapSize(0), 1);
        // The record and BLOB pages went back: filling again does not grow the file.
        for (int32_t ID = 1; ID <= 30; ++ID) ASSERT_TRUE(With->Insert(ID));
        EXPECT_EQ(With->Database->DiskPageManager()->GetPageCount(), PagesBefore);
    }
    {
        auto With = Connect();
        With->TableOf(With->Cursor).RenameTable("GUESTS", With->Cursor);
        EXPECT_EQ(With->TableNames(), std::vector<std::string>{"GUESTS"});
    }
    {
        auto Old = Connect();
        EXPECT_EQ(CodeOf([&] { Old->Open(); }), ecOpenedTableNotListed);
    }
    int32_t PagesWithTable = 0;
    {
        // Another table's name is refused; the table keeps its own.
        auto With = Connect(false, "GUESTS");
        TTestCursor* Rooms = With->NewCursor(Fields, "ROOMS");
        TSKNFieldDefs Defs;
        Defs.Assign(Fields);
        TSKNIndexDefs Indexes;
        TSKNConstraintDefs Constraints;
        With->Database->FindOrCreateTableData(Rooms)->CreateTable(Rooms, Defs, Indexes,
                                                                  Constraints);
        std::string Message;
        EXPECT_EQ(CodeOf([&] { With->TableOf(With->Cursor).RenameTable("rooms", With->Cursor); },
                         &Message),
                  ecRenamedTableNameTaken);
        EXPECT_NE(Message.find("Table rooms already exists"), std::string::npos) << Message;
        EXPECT_EQ(With->TableNames(), (std::vector<std::string>{"GUESTS", "ROOMS"}));
        TSKNDiskTableData& Table = With->Open();
        EXPECT_EQ(Table.TableName(), "GUESTS");
        EXPECT_EQ(With->Walk(), Range(1, 30));
        PagesWithTable = With->Database->DiskPageManager()->GetPageCount();
    }
    {
        auto With = Connect(false, "GUESTS");
        With->TableOf(With->Cursor).DeleteTable(With->Cursor, false);
        EXPECT_EQ(With->TableNames(), std::vector<std::string>{"ROOMS"});
        EXPECT_EQ(CodeOf([&] { With->Open(); }), ecOpenedTableNotListed);
    }
    // Its pages are free again: a new table of the same size takes no more of the file.
    auto Again = Connect(false, "GUESTS2");
    CreateFilled(*Again, 30);
    EXPECT_EQ(Again->Database->DiskPageManager()->GetPageCount(), PagesWithTable);
}

TEST_F(DiskTableTest, DeletingADamagedTableStillRemovesItFromTheList) {
    int64_t MetadataOffset = -1;
    {
        auto With = Connect();
        CreateFilled(*With, 5);
        MetadataOffset =
            With->Database->DiskPageManager()->GetPageOffset(With->Table->MetadataFilePageNo());
    }
    // The metadata file's first page is overwritten with noise behind its headers.
    {
        std::string File = ReadWholeFile(Name);
        const auto At = static_cast<size_t>(MetadataOffset) + 60;
        for (size_t i = 0; i < 200; ++i) File[At + i] = static_cast<char>(i * 37 + 11);
        WriteWholeFile(Name, File);
    }
    auto With = Connect();
    EXPECT_NE(CodeOf([&] { With->TableOf(With->Cursor).DeleteTable(With->Cursor, false); }), 0);
    EXPECT_TRUE(With->TableNames().empty());
    EXPECT_TRUE(With->Table->CursorList().empty());
}

TEST_F(DiskTableTest, ExclusiveOpenWhileAnotherCursorHasTheTableRaises20242) {
    auto With = Connect();
    CreateFilled(*With, 2);
    TTestCursor* Second = With->NewCursor(Fields, "PEOPLE");
    Second->SetExclusive(true);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { With->Table->OpenTable(Second); }, &Message),
              ecTableOpenByAnotherCursor);
    EXPECT_EQ(Message.rfind("Cannot access table 'PEOPLE' in exclusive mode. Table is open by "
                            "another cursors",
                            0),
              0u);
    EXPECT_EQ(With->Table->CursorList().size(), 1u);
    // A cursor that asks for no exclusive access shares the table.
    TTestCursor* Third = With->NewCursor(Fields, "PEOPLE");
    With->Table->OpenTable(Third);
    EXPECT_EQ(With->Table->CursorList().size(), 2u);
}

TEST_F(DiskTableTest, AnotherProcessCreatesAndHoldsTheTableExclusively) {
    Options.LockTablesTryCount = 50;
    TChildProcess Child([&](TChildProcess& Channel) {
        auto With = Connect(true);
        CreateFilled(*With, 40);
        With->Table->CloseTable(With->Cursor);
        With->Open(true);
        Channel.Send('x');
        Channel.Receive();
    });
    ASSERT_EQ(Child.Receive(), 'x');
    {
        auto With = Connect(true);
        std::string Message;
        EXPECT_EQ(CodeOf([&] { With->Open(); }, &Message), ecTableLockedAtOpen);
        EXPECT_EQ(Message.rfind("Cannot open table 'PEOPLE'. Table is locked", 0), 0u);
        With->Table->CloseTable(With->Cursor);
        EXPECT_EQ(CodeOf([&] { With->Open(true); }, &Message), ecTableOpenByAnotherUser);
        EXPECT_EQ(Message.rfind("Cannot access table 'PEOPLE' in exclusive mode. Table is open "
                                "by another user",
                                0),
                  0u);
        With->Table->CloseTable(With->Cursor);
        // Delete and rename stop at the conflict: the table stays as it is.
        EXPECT_EQ(CodeOf([&] { With->Table->DeleteTable(With->Cursor, false); }),
                  ecTableOpenByAnotherUser);
        EXPECT_EQ(CodeOf([&] { With->Table->RenameTable("GUESTS", With->Cursor); }),
                  ecTableOpenByAnotherUser);
        EXPECT_EQ(CodeOf([&] { With->Table->EmptyTable(With->Cursor); }), ecTableOpenByAnotherUser);
        EXPECT_EQ(With->TableNames(), std::vector<std::string>{"PEOPLE"});
        EXPECT_TRUE(With->Table->CursorList().empty());
    }
    Child.Send('g');
    ASSERT_EQ(Child.Wait(), 0);
    auto With = Connect(true);
    With->Open();
    EXPECT_EQ(With->Walk(), Range(1, 40));
}

// A table opened again takes its locks file from what its first open read; a table deleted
// and made anew is a new table, whose locks file is read afresh.
TEST_F(DiskTableTest, ATableOpenedAgainLocksThroughTheLocksFileTheTableHasNow) {
    auto Mine = Connect(true);
    CreateFilled(*Mine, 3);
    const int32_t FirstLocksPage = Mine->Table->LocksFilePageNo();
    Mine->Table->CloseTable(Mine->Cursor);
    // Opened again, exclusively: another connection sees the table held.
    Mine->Open(true);
    EXPECT_EQ(Mine->Table->LocksFilePageNo(), FirstLocksPage);
    auto Other = Connect(true);
    EXPECT_EQ(CodeOf([&] { Other->Open(); }), ecTableLockedAtOpen);
    Other->Table->CloseTable(Other->Cursor);
    Mine->Table->CloseTable(Mine->Cursor);

    Mine->Table->DeleteTable(Mine->Cursor, false);
    // Another table takes the pages the deleted one gave back, so the new one lies elsewhere.
    TTestCursor* Rooms = Mine->NewCursor(Fields, "ROOMS");
    {
        TSKNFieldDefs Defs;
        Defs.Assign(Fields);
        TSKNIndexDefs Indexes;
        TSKNConstraintDefs Constraints;
        Mine->Database->FindOrCreateTableData(Rooms)->CreateTable(Rooms, Defs, Indexes,
                                                                  Constraints);
    }
    CreateFilled(*Mine, 2);
    const int32_t NewLocksPage = Mine->Table->LocksFilePageNo();
    EXPECT_NE(NewLocksPage, FirstLocksPage);
    Mine->Table->CloseTable(Mine->Cursor);
    // Opened again, it holds the new table: the other connection's open fails on the new
    // locks file, and succeeds once the table is let go.
    Mine->Open(true);
    EXPECT_EQ(Mine->Table->LocksFilePageNo(), NewLocksPage);
    EXPECT_EQ(Mine->Walk(), Range(1, 2));
    EXPECT_EQ(CodeOf([&] { Other->Open(); }), ecTableLockedAtOpen);
    Other->Table->CloseTable(Other->Cursor);
    Mine->Table->CloseTable(Mine->Cursor);
    Other->Open(true);
    EXPECT_EQ(Other->Table->LocksFilePageNo(), NewLocksPage);
    EXPECT_EQ(CodeOf([&] { Mine->Open(); }), ecTableLockedAtOpen);
    Mine->Table->CloseTable(Mine->Cursor);
}

TEST_F(DiskTableTest, RecordBitmapNumbersRecordsByPageAndSlot) {
    auto With = Connect();
    CreateFilled(*With, 0);
    TSKNDiskTableData& Table = *With->Table;
    EXPECT_EQ(Table.GetRecordBitmapSize(0), 1);
    ASSERT_TRUE(With->Insert(1));
    const TSKNPageItemID First = With->Cursor->CurrentRecordID;
    const int64_t PerPage = Table.DiskRecordManager()->MaxRecordsOnPage();
    ASSERT_GT(PerPage, 1);
    EXPECT_EQ(Table.GetRecordBitmapSize(0), (First.PageNo + 1) * PerPage);
    const TSKNPageItemID Inner{First.PageNo, static_cast<uint16_t>(PerPage - 1)};
    EXPECT_EQ(Table.RecordIDToBitNo(Inner), First.PageNo * PerPage + PerPage - 1);
    EXPECT_EQ(Table.BitNoToRecordID(Table.RecordIDToBitNo(Inner)), Inner);
    EXPECT_EQ(Table.BitNoToRecordID(Table.RecordIDToBitNo(First)), First);
}

TEST_F(DiskTableTest, ChangesThatFailOnTheFileRaiseWithCountersAndPagesUnchanged) {
    {
        auto With = Connect();
        CreateFilled(*With, 5);
    }
    struct TCase {
        const char* Name;
        std::function<void(TConnection&)> Prepare;
        std::function<bool(TConnection&)> Change;
    };
    const std::vector<TCase> Cases = {
        {"insert", [](TConnection&) {}, [](TConnection& With) { return With.Insert(6); }},
        {"update",
         [](TConnection& With) {
             With.BeginEdit(3);
             With.WriteBLOB(std::string(5000, 'u'));
             std::memcpy(With.Current.data() + With.Offset(1), "Changed", 8);
         },
         [](TConnection& With) { return With.Table->UpdateRecord(With.Cursor); }},
        {"delete", [](TConnection& With) { With.Seek(4); },
         [](TConnection& With) { return With.Table->DeleteRecord(With.Cursor); }},
    };
    // Every read of the file from the Skip-th on fails: the change stops at each of its steps
    // in turn, until it needs no read that fails. Whatever it did before is undone.
    for (const TCase& Case : Cases) {
        int Failures = 0;
        for (int Skip = 0; Skip < 60; ++Skip) {
            auto With = Connect();
            TSKNDiskTableData& Table = With->Open();
            Case.Prepare(*With);
            const int32_t State = Table.RecordManager()->TableState();
            OSInjectFault(TOSFileOperation::Read, EIO, 1000, Skip);
            const int32_t Code = CodeOf([&] { EXPECT_TRUE(Case.Change(*With)); });
            OSClearFaults();
            if (Code == 0) {
                // The change went through: the next connection sees it.
                With.reset();
                auto Again = Connect();
                Again->Open();
                EXPECT_EQ(Again->Table->InternalGetRecordCount(Again->Cursor),
                          std::string(Case.Name) == "insert"   ? 6
                          : std::string(Case.Name) == "delete" ? 4
                                                               : 5);
                break;
            }
            ++Failures;
            EXPECT_EQ(Table.RecordManager()->RecordCount(), 5) << Case.Name << Skip;
            EXPECT_EQ(Table.RecordManager()->TableState(), State) << Case.Name << Skip;
            const TSKNSessionPageInfo* Info = With->Database->DiskPageManager()->FindSessionInfo(0);
            EXPECT_TRUE(Info == nullptr || Info->DirtyPages->Count() == 0) << Case.Name << Skip;
            Table.ClearModifiedBLOBFieldsInRecordBuffer(With->Current.data());
            EXPECT_EQ(With->Walk(), Range(1, 5)) << Case.Name << Skip;
            With->Cursor->SetIndexID(
                Table.IndexManager()->IndexDefs().GetIndexDefByName("ByID")->ObjectID());
            EXPECT_EQ(With->Walk(), Range(5, 1)) << Case.Name << Skip;
        }
        EXPECT_GE(Failures, 2) << Case.Name;
        // Back to the five rows for the next case.
        auto With = Connect();
        With->TableOf(With->Cursor).EmptyTable(With->Cursor);
        With->Open();
        for (int32_t ID = 1; ID <= 5; ++ID) ASSERT_TRUE(With->Insert(ID));
    }
}

TEST_F(DiskTableTest, BLOBValuesAreReplacedCopiedDirectlyAndWritingNeverReadsTheOldOne) {
    {
        auto With = Connect();
        CreateFilled(*With, 8);
        TSKNDiskTableData& Table = *With->Table;
        // Row 7 holds a large value: it becomes a small one, row 8's small one goes.
        With->BeginEdit(7);
        With->WriteBLOB("short now");
        ASSERT_TRUE(Table.UpdateRecord(With->Cursor));
        With->BeginEdit(8);
        With->WriteBLOB("");
        ASSERT_TRUE(Table.UpdateRecord(With->Cursor));
        // Row 1's stored value copied as it is stored into row 2.
        With->Seek(1);
        TSKNBLOBDescriptor Descriptor;
        void* DescriptorPtr = &Descriptor;
        void* Data = nullptr;
        Table.GetDirectBlobData(With->Cursor, 2, With->Current.data(), DescriptorPtr, Data);
        ASSERT_NE(Data, nullptr);
        const std::string Stored(static_cast<const char*>(Data),
                                 static_cast<size_t>(Descriptor.StartPosition));
        const TSKNBLOBDescriptor Copy = Descriptor;
        Table.FreeDirectBlobData(With->Cursor, 2, With->Current.data(), DescriptorPtr, Data);
        With->BeginEdit(2);
        TSKNBLOBDescriptor Target = Copy;
        void* TargetPtr = &Target;
        void* Bytes = const_cast<char*>(Stored.data());
        Table.SetDirectBlobData(With->Cursor, 2, With->Current.data(), TargetPtr, Bytes);
        ASSERT_TRUE(Table.UpdateRecord(With->Cursor));
        // A changed value given up is dropped with its cache entry, the stored one stays.
        With->Seek(4);
        With->WriteBLOB("not kept");
        const size_t Cached = Table.BlobManager()->BlobCacheCount();
        Table.ClearModifiedBLOBFieldsInRecordBuffer(With->Current.data());
        EXPECT_EQ(Table.BlobManager()->BlobCacheCount(), Cached - 1);
    }
    auto With = Connect();
    TSKNDiskTableData& Table = With->Open();
    With->Seek(7);
    EXPECT_EQ(With->CurrentBLOB(), "short now");
    With->Seek(8);
    EXPECT_EQ(With->CurrentBLOB(), std::nullopt);
    With->Seek(2);
    EXPECT_EQ(With->CurrentBLOB(), BlobOf(1));
    With->Seek(4);
    EXPECT_EQ(With->CurrentBLOB(), BlobOf(4));
    Table.ClearBlobsCacheInRecordBuffer(With->Current.data());
    // Opening for writing reads nothing: it works while every read of the file fails.
    With->Seek(5);
    OSInjectFault(TOSFileOperation::Read, EIO, 1000);
    std::unique_ptr<TSKNStream> Stream(
        Table.InternalCreateBlobStream(With->Cursor, false, 2, bomWrite));
    OSClearFaults();
    EXPECT_EQ(Stream->Size(), 0);
}

TEST_F(DiskTableTest, MultiUserReadsSeeAnotherConnectionsChangesAndWaitForItsLocks) {
    auto Writer = Connect(true);
    CreateFilled(*Writer, 3);
    auto Reader = Connect(true);
    TSKNDiskTableData& Table = Reader->Open();
    EXPECT_EQ(Table.InternalGetRecordCount(Reader->Cursor), 3);
    ASSERT_TRUE(Writer->Insert(4));
    Reader->Cursor->FirstPosition = false;
    EXPECT_EQ(Table.InternalGetRecordCount(Reader->Cursor), 4);
    EXPECT_EQ(Reader->Walk(), Range(1, 4));
    // While the writer holds ltRW a read gives up.
    const int32_t WriterSession = Writer->Session.SessionID();
    ASSERT_TRUE(Writer->Table->LockTable(WriterSession, ltRW, 1, 10, true));
    Reader->Cursor->FirstPosition = true;
    EXPECT_EQ(Table.GetRecordBuffer(Reader->Cursor, grmNext), grrError);
    EXPECT_EQ(CodeOf([&] { Table.InternalGetRecordCount(Reader->Cursor); }),
              ecTableLockedForRecordCount);
    EXPECT_EQ(CodeOf([&] { Table.SetRecNo(Reader->Cursor, 2); }), ecTableLockedForSetRecNo);
    ASSERT_TRUE(Writer->Table->UnlockTable(WriterSession, ltRW, false));
    EXPECT_EQ(Table.GetRecordBuffer(Reader->Cursor, grmNext), grrOK);
}

TEST_F(DiskTableTest, RenamedFieldsAndAddedOrDeletedIndexesLastAfterReopening) {
    {
        auto With = Connect();
        CreateFilled(*With, 12);
        TSKNDiskTableData& Table = *With->Table;
        Table.RenameField("NAME", "GUEST");
        auto ByName = MakeIndexDef("ByName", {"GUEST"});
        Table.AddIndex(*ByName, With->Cursor);
        Table.DeleteIndex(Table.IndexManager()->IndexDefs().GetIndexDefByName("ByID")->ObjectID(),
                          With->Cursor);
    }
    auto With = Connect();
    TSKNDiskTableData& Table = With->Open();
    EXPECT_NE(Table.FieldManager()->FieldDefs().GetFieldDefByName("GUEST"), nullptr);
    EXPECT_EQ(Table.FieldManager()->FieldDefs().GetFieldDefByName("NAME"), nullptr);
    TSKNIndexDefs& Indexes = Table.IndexManager()->IndexDefs();
    EXPECT_EQ(Indexes.GetIndexDefByName("ByID"), nullptr);
    ASSERT_NE(Indexes.GetIndexDefByName("ByName"), nullptr);
    // In name order: "Guest 1", "Guest 10", "Guest 11", "Guest 12", "Guest 2", ...
    With->Cursor->SetIndexID(Indexes.GetIndexDefByName("ByName")->ObjectID());
    EXPECT_EQ(With->Walk(), (IDs{1, 10, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A disk table whose indexes can refuse entries: its index manager is replaced by a refusing one
// over the same definitions whenever the table is opened.
class TRefusingDiskTable : public TSKNDiskTableData {
public:
    using TSKNDiskTableData::TSKNDiskTableData;
    void OpenTable(TSKNCursor* Cursor) override {
        TSKNDiskTableData::OpenTable(Cursor);
        if (dynamic_cast<TRefusingIndexManager*>(FIndexManager.get())) return;
        auto Refusing = std::make_unique<TRefusingIndexManager>(
            this, FIndexManager->TemporaryPageManager(), Refusal);
        Refusing->CreateIndexDefs(FIndexManager->IndexDefs());
        FIndexManager = std::move(Refusing);
    }
    TIndexRefusal Refusal;
};

// A change that one of three indexes refuses leaves the records and every index as they were,
// whichever index refuses: outside a transaction, and inside one, where nothing else takes the
// change back.
TEST_F(DiskTableTest, AChangeAnIndexRefusesLeavesTheRecordsAndEveryIndexAsTheyWere) {
    for (const bool InTransaction : {false, true}) {
        SCOPED_TRACE(InTransaction);
        TSKNDiskDatabaseData Database;
        Database.SetOptions(Options);
        Database.SetDatabaseName(Dir.File(InTransaction ? "in.skn" : "out.skn"));
        Database.SetMaxSessionCount(4);
        Database.CreateDatabase();
        TRefusingDiskTable* Table = nullptr;
        {
            TRefusalBench Bench(
                [&](TSKNCursor& Cursor) {
                    Database.ConnectSession(Cursor.Session());
                    Table = static_cast<TRefusingDiskTable*>(
                        Database.AddTableData(std::make_unique<TRefusingDiskTable>(&Database)));
                    Table->SetTableName(Cursor.TableName());
                    return Table;
                },
                true);
            Bench.Session.SetInTransaction(InTransaction);
            ExpectRefusedChangesLeaveTheTableAsItWas(Bench, Table->Refusal, true);
            if (InTransaction) Database.Commit(Bench.Session.SessionID(), false);
            Bench.Close();
            Database.DisconnectSession(&Bench.Session);
        }
    }
}

TEST_F(DiskTableTest, InsertInABatchSavesTheCountersButLeavesTheChangesPending) {
    auto With = Connect();
    CreateFilled(*With, 1);
    const TSKNSessionPageInfo* Info = With->Database->DiskPageManager()->FindSessionInfo(0);
    EXPECT_TRUE(Info == nullptr || Info->DirtyPages->Count() == 0);
    With->Cursor->SetInBatchUpdate(true);
    ASSERT_TRUE(With->Insert(2));
    Info = With->Database->DiskPageManager()->FindSessionInfo(0);
    ASSERT_NE(Info, nullptr);
    EXPECT_GT(Info->DirtyPages->Count(), 0);
    // What the session reads of its own most-updated file already counts the record.
    With->Table->LoadMostUpdated(0);
    EXPECT_EQ(With->Table->RecordManager()->RecordCount(), 2);
    With->Cursor->SetInBatchUpdate(false);
    With->Table->ApplyChanges(0, false);
    EXPECT_EQ(Info->DirtyPages->Count(), 0);
}

TEST_F(DiskTableTest, DeleteStopsWhenTheTableListIsLockedElsewhere) {
    auto Owner = Connect(true);
    CreateFilled(*Owner, 2);
    Owner->Table->CloseTable(Owner->Cursor);
    auto Other = Connect(true);
    Other->Database->LockTables();
    EXPECT_EQ(CodeOf([&] { Owner->Table->DeleteTable(Owner->Cursor, false); }),
              ecDatabaseTablesLocked);
    Other->Database->UnlockTables();
    EXPECT_EQ(Owner->TableNames(), std::vector<std::string>{"PEOPLE"});
    Owner->Open();
    EXPECT_EQ(Owner->Walk(), Range(1, 2));
}

TEST_F(DiskTableTest, RepairingOpenRebuildsARecordPageIndexThatDisagreesWithTheCount) {
    int32_t MostUpdatedPageNo = -1;
    {
        auto With = Connect();
        CreateFilled(*With, 50);
        MostUpdatedPageNo = With->Table->MostUpdatedFilePageNo();
    }
    // The stored record count (the last 4 bytes) says 7.
    EditInternalFile(MostUpdatedPageNo, ptTableMostUpdated, [](auto& File) {
        std::vector<uint8_t> Content(static_cast<size_t>(File.GetSize(-2)));
        File.ReadFile(-2, Content.data(), static_cast<int32_t>(Content.size()), true);
        const int32_t Wrong = 7;
        std::memcpy(Content.data() + Content.size() - 4, &Wrong, 4);
        File.WriteFile(-2, Content.data(), static_cast<int32_t>(Content.size()), acaNone, 0);
    });
    {
        auto With = Connect();
        EXPECT_EQ(With->Open().RecordManager()->RecordCount(), 7);
    }
    {
        auto With = Connect();
        With->TableOf(With->Cursor).SetIsRepairing(true);
        TSKNDiskTableData& Table = With->Open();
        EXPECT_EQ(Table.RecordManager()->RecordCount(), 50);
        EXPECT_EQ(With->Walk(), Range(1, 50));
    }
    // The repair was saved.
    auto With = Connect();
    EXPECT_EQ(With->Open().RecordManager()->RecordCount(), 50);
}

TEST_F(DiskTableTest, MetadataSizesBeyondWhatTheFileCanHoldAreRefusedBeforeAnythingIsTaken) {
    int32_t MetadataPageNo = -1;
    {
        auto With = Connect();
        CreateFilled(*With, 2);
        MetadataPageNo = With->Table->MetadataFilePageNo();
    }
    for (const int32_t Decompressed : {0x7FFFFFF0, 0, -5}) {
        EditFileHeader(MetadataPageNo, ptTableMetaData, [&](TSKNInternalFileHeader& Header) {
            Header.DecompressedSize = Decompressed;
        });
        auto With = Connect();
        EXPECT_EQ(CodeOf([&] { With->Open(); }), ecTableMetadataInvalid) << Decompressed;
    }
}

// The bound on the stored size used to be the header's page count, read under the header lock,
// and none at all while another process held that lock: a table claiming 30 MB of stored
// metadata took that much and more before the read found the chain short (30388).
TEST_F(DiskTableTest, MetadataSizesAreBoundedWhileAnotherProcessHoldsTheDatabaseHeader) {
    int32_t MetadataPageNo = -1;
    {
        auto With = Connect(true);
        CreateFilled(*With, 2);
        MetadataPageNo = With->Table->MetadataFilePageNo();
    }
    EditFileHeader(MetadataPageNo, ptTableMetaData, [](TSKNInternalFileHeader& Header) {
        Header.Size = 30 << 20;
        Header.DecompressedSize = 60 << 20;
    });
    auto With = Connect(true);
    TChildProcess Child(HoldingTheHeader());
    ASSERT_EQ(Child.Receive(), 'l');
    std::string Message;
    EXPECT_EQ(CodeOf([&] { With->Open(); }, &Message), ecTableMetadataInvalid) << Message;
    Child.Send('e');
    EXPECT_EQ(Child.Wait(), 0);
}

}  // namespace

namespace {

// Another process commits (and holds the header) while a connection opens a table: the open
// does not fail on the header it cannot have at once.
TEST_F(DiskTableTest, ATableOpensWhileAnotherProcessHoldsTheDatabaseHeader) {
    {
        auto With = Connect(true);
        CreateFilled(*With, 5);
    }
    auto With = Connect(true);
    TChildProcess Child(HoldingTheHeader());
    ASSERT_EQ(Child.Receive(), 'l');
    EXPECT_NO_THROW(With->Open());
    EXPECT_EQ(With->Walk(), Range(1, 5));
    Child.Send('e');
    EXPECT_EQ(Child.Wait(), 0);
}

// A table whose open failed halfway keeps nothing of it: the session's rollback, which visits
// every table of the database, does not trip on it.
TEST_F(DiskTableTest, ATableThatFailedToOpenLeavesNothingForTheRollback) {
    int32_t MetadataPageNo = -1;
    {
        auto With = Connect();
        CreateFilled(*With, 2);
        MetadataPageNo = With->Table->MetadataFilePageNo();
    }
    EditFileHeader(MetadataPageNo, ptTableMetaData,
                   [](TSKNInternalFileHeader& Header) { Header.DecompressedSize = -5; });
    auto With = Connect();
    EXPECT_EQ(CodeOf([&] { With->Open(); }), ecTableMetadataInvalid);
    EXPECT_EQ(With->Table->FieldManager(), nullptr);
    EXPECT_NO_THROW(With->Database->Rollback(With->Session.SessionID()));
}

}  // namespace
