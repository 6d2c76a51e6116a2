// The temporary engine: append-only tables numbered in insertion order, records and index
// pages that spill into private temporary files past a memory limit and read back intact,
// tables kept wholly in memory, BLOB values appended to the table's BLOB file, and the "TEMP"
// database object.

#include "engine/storage/tables/temporary_engine.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/sort_run_file.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "refusing_index.h"
#include "temp_dir.h"
#include "test_cursor.h"
#include "test_index_defs.h"
#include "test_session.h"

namespace {

using IDs = std::vector<int32_t>;

// Points the process's temporary folder at a folder of the test while it lives.
class TScopedTemporaryFolder {
public:
    TScopedTemporaryFolder() {
        if (const char* Old = std::getenv("TMPDIR")) FOld = Old;
        setenv("TMPDIR", FDir.Path().c_str(), 1);
    }
    ~TScopedTemporaryFolder() {
        if (FOld)
            setenv("TMPDIR", FOld->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // The open files of this process that were made in the folder (unlinked ones included).
    int32_t OpenFileCount() const {
        int32_t Count = 0;
        DIR* Dir = opendir("/proc/self/fd");
        if (Dir == nullptr) return -1;
        while (dirent* Entry = readdir(Dir)) {
            char Target[PATH_MAX];
            const std::string Link = std::string("/proc/self/fd/") + Entry->d_name;
            const ssize_t Length = readlink(Link.c_str(), Target, sizeof Target - 1);
            if (Length <= 0) continue;
            if (std::string(Target, static_cast<size_t>(Length)).rfind(FDir.Path() + "/", 0) == 0)
                ++Count;
        }
        closedir(Dir);
        return Count;
    }
    int32_t NamedFileCount() const {
        int32_t Count = 0;
        DIR* Dir = opendir(FDir.Path().c_str());
        while (dirent* Entry = readdir(Dir))
            if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0)
                ++Count;
        closedir(Dir);
        return Count;
    }

private:
    TTempDir FDir;
    std::optional<std::string> FOld;
};

// A temporary table RESULT with ID (integer), NAME (string 20 unless NameSize says otherwise)
// and DATA (BLOB, unless WithBLOB is false), made through
// the "TEMP" database with a session and a cursor.
class TemporaryTable : public ::testing::Test {
protected:
    void Create(bool DisableTempFiles,
                const std::vector<std::pair<std::string, std::vector<std::string>>>& Indexes = {},
                TSKNCompressionAlgorithm Algorithm = acaNone) {
        MakeFieldDefs(Algorithm);
        for (const auto& [Name, Columns] : Indexes)
            IndexDefs.InternalAdd(MakeIndexDef(Name, Columns, false, false));
        Session.SetSessionID(3);
        Cursor = std::make_unique<TTestCursor>(&FieldDefs);
        Cursor->SetSession(&Session);
        Cursor->SetTableName("RESULT");
        Cursor->SetDisableTempFiles(DisableTempFiles);
        Table = static_cast<TSKNTemporaryTableData*>(Database->CreateTableData(Cursor.get()));
        Table->CreateTable(Cursor.get(), FieldDefs, IndexDefs, ConstraintDefs);
        Current = Row(0);
        Cursor->SetCurrentRecordBuffer(Current.data());
    }

    void MakeFieldDefs(TSKNCompressionAlgorithm Algorithm) {
        for (const auto& [Name, Type] : std::vector<std::pair<std::string, TSKNAdvancedFieldType>>{
                 {"ID", aftInteger}, {"NAME", aftString}, {"DATA", aftBlob}}) {
            if (Type == aftBlob && !WithBLOB) continue;
            TSKNFieldDef* Def = FieldDefs.AddCreated();
            Def->SetName(Name);
            Def->SetFieldDefDataType(Type, Type == aftString ? NameSize : 0);
            Def->SetBLOBBlockSize(1000);
            Def->SetBLOBCompressionAlgorithm(Algorithm);
            Def->SetBLOBCompressionMode(Algorithm == acaNone ? 0 : 6);
        }
        FieldDefs.RecalcFieldOffsets();
    }
    int32_t Offset(int32_t FieldNo) {
        return Table->FieldManager()->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset();
    }
    std::vector<uint8_t> Row(int32_t ID, const std::string& Name = "") {
        std::vector<uint8_t> Record(static_cast<size_t>(Cursor->RecordBufferSize()), 0);
        Cursor->InternalInitRecord(Record.data(), true);
        std::memcpy(Record.data() + Offset(0), &ID, 4);
        SetFieldNull(false, 0, Record.data());
        std::memcpy(Record.data() + Offset(1), Name.c_str(), Name.size() + 1);
        SetFieldNull(false, 1, Record.data());
        return Record;
    }
    int32_t CurrentID() {
        int32_t ID = 0;
        std::memcpy(&ID, Current.data() + Offset(0), 4);
        return ID;
    }
    std::string CurrentName() { return reinterpret_cast<const char*>(Current.data() + Offset(1)); }
    int64_t Insert(std::vector<uint8_t> Record) {
        Current = std::move(Record);
        Cursor->SetCurrentRecordBuffer(Current.data());
        TSKNCursor* Inserting = Cursor.get();
        EXPECT_TRUE(Table->InsertRecord(Inserting));
        return TSKNTemporaryRecordManager::RecordNoOf(Cursor->CurrentRecordID);
    }
    IDs Walk(bool Forward) {
        Cursor->FirstPosition = Forward;
        Cursor->LastPosition = !Forward;
        IDs Read;
        while (Table->GetRecordBuffer(Cursor.get(), Forward ? grmNext : grmPrior) == grrOK &&
               Read.size() < 100000)
            Read.push_back(CurrentID());
        return Read;
    }
    void WriteBLOB(const std::string& Value) {
        std::unique_ptr<TSKNStream> Stream(
            Table->InternalCreateBlobStream(Cursor.get(), false, 2, bomWrite));
        if (!Value.empty()) Stream->WriteBuffer(Value.data(), static_cast<int32_t>(Value.size()));
        Stream->SetModified(true);
        Table->WriteBLOBFieldToRecordBuffer(Cursor.get(), 2, Stream.get());
    }
    std::optional<std::string> ReadBLOB() {
        if (IsFieldNull(2, Current.data())) return std::nullopt;
        std::unique_ptr<TSKNStream> Stream(
            Table->InternalCreateBlobStream(Cursor.get(), false, 2, bomRead));
        std::string Value(static_cast<size_t>(Stream->Size()), '\0');
        Stream->SetPosition(0);
        if (!Value.empty()) Stream->ReadBuffer(Value.data(), static_cast<int32_t>(Value.size()));
        return Value;
    }
    int64_t StoredPosition() {
        int64_t Position = 0;
        std::memcpy(&Position, Current.data() + Offset(2), 8);
        return Position;
    }
    static IDs Range(int32_t From, int32_t To) {
        IDs Result;
        for (int32_t ID = From; ID <= To; ++ID) Result.push_back(ID);
        return Result;
    }

    // The size of NAME and whether DATA is made, set before Create.
    int32_t NameSize = 20;
    bool WithBLOB = true;
    TScopedTemporaryFolder Folder;
    std::unique_ptr<TSKNTemporaryDatabaseData> Database =
        std::make_unique<TSKNTemporaryDatabaseData>();
    TSKNTemporaryTableData* Table = nullptr;
    TTestSession Session;
    TSKNFieldDefs FieldDefs;
    TSKNIndexDefs IndexDefs;
    TSKNConstraintDefs ConstraintDefs;
    std::unique_ptr<TTestCursor> Cursor;
    std::vector<uint8_t> Current;
};

TEST_F(TemporaryTable, IsAppendOnlyAndNumbersRecordsInInsertionOrder) {
    Create(false);
    for (int32_t ID = 10; ID < 15; ++ID) EXPECT_EQ(Insert(Row(ID)), ID - 10);
    EXPECT_EQ(Table->InternalGetRecordCount(Cursor.get()), 5);
    // Updates and deletes are refused and change nothing.
    Cursor->CurrentRecordID = TSKNTemporaryRecordManager::RecordIDOf(2);
    Current = Row(99);
    Cursor->SetCurrentRecordBuffer(Current.data());
    EXPECT_FALSE(Table->UpdateRecord(Cursor.get()));
    EXPECT_FALSE(Table->DeleteRecord(Cursor.get()));
    EXPECT_EQ(Walk(true), (IDs{10, 11, 12, 13, 14}));
    EXPECT_EQ(Walk(false), (IDs{14, 13, 12, 11, 10}));
    // Record numbers: 0 and 1 both mean the first record.
    for (const auto& [RecNo, Expected] :
         std::vector<std::pair<int64_t, int32_t>>{{0, 10}, {1, 10}, {3, 12}, {5, 14}}) {
        Table->InternalSetRecNo(Cursor.get(), RecNo);
        Cursor->FirstPosition = Cursor->LastPosition = false;
        ASSERT_EQ(Table->GetRecordBuffer(Cursor.get(), grmCurrent), grrOK) << RecNo;
        EXPECT_EQ(CurrentID(), Expected) << RecNo;
        EXPECT_EQ(Table->InternalGetRecNo(Cursor.get()), std::max<int64_t>(RecNo, 1));
    }
    // Past the last record there is nothing current.
    Cursor->CurrentRecordID = TSKNTemporaryRecordManager::RecordIDOf(5);
    EXPECT_EQ(Table->GetRecordBuffer(Cursor.get(), grmCurrent), grrError);
    TSKNBaseRecordManager& Records = *Table->RecordManager();
    EXPECT_EQ(Records.GetApproximateRecNo(3, TSKNTemporaryRecordManager::RecordIDOf(4)), 5);
    EXPECT_EQ(Records.GetApproximateRecNo(3, TSKNTemporaryRecordManager::RecordIDOf(5)), -1);
    EXPECT_LT(Records.CompareRecordID(TSKNTemporaryRecordManager::RecordIDOf(1),
                                      TSKNTemporaryRecordManager::RecordIDOf(4)),
              0);
    // Record numbers beyond 32 bits keep their high part in the item number.
    const int64_t Big = (int64_t{5} << 32) + 7;
    EXPECT_EQ(TSKNTemporaryRecordManager::RecordIDOf(Big).PageItemNo, 5);
    EXPECT_EQ(TSKNTemporaryRecordManager::RecordNoOf(TSKNTemporaryRecordManager::RecordIDOf(Big)),
              Big);
    EXPECT_EQ(Table->RecordIDToBitNo(Table->BitNoToRecordID(Big)), Big);

    Table->EmptyTable(Cursor.get());
    EXPECT_EQ(Walk(true), IDs{});
    EXPECT_EQ(Insert(Row(1)), 0);
}

TEST_F(TemporaryTable, AResultOfAFewRowsTakesRoomForAFewAndGrowsByDoubling) {
    // A one-row result took room for a thousand records: a point lookup of wide rows paid
    // for megabytes it never used.
    NameSize = 1000;
    Create(true);
    const TSKNTemporaryRecordManager& Records = *Table->TemporaryRecordManager();
    const auto First = static_cast<int32_t>(std::min<int64_t>(
        SKNTemporaryAllocRecordsBy, SKNTemporaryFirstGrowthBytes / Cursor->RecordBufferSize()));
    ASSERT_LT(First, SKNTemporaryAllocRecordsBy);
    Insert(Row(1));
    EXPECT_EQ(Records.AllocatedRecordCount(), First);
    const int32_t Count = 8 * First + 3;
    for (int32_t ID = 2; ID <= Count; ++ID) Insert(Row(ID));
    EXPECT_EQ(Records.AllocatedRecordCount(), 16 * First);
    EXPECT_EQ(Walk(true), Range(1, Count));
}

TEST_F(TemporaryTable, RecordsAndIndexPagesSpillPastTheMemoryLimitAndReadBackIntact) {
    Create(false, {{"ByName", {"NAME"}}});
    Table->TemporaryRecordManager()->SetMaxCachedRecordCount(7);
    Table->TemporaryPageManager()->SetMaxMemoryPageCount(0);
    const int32_t Count = 700;
    for (int32_t ID = 1; ID <= Count / 2; ++ID) Insert(Row(ID, "N" + std::to_string(100000 - ID)));
    // Reading from the file in the middle of adding must see the records waiting to be written.
    Table->InternalSetRecNo(Cursor.get(), Count / 2);
    Cursor->FirstPosition = Cursor->LastPosition = false;
    ASSERT_EQ(Table->GetRecordBuffer(Cursor.get(), grmCurrent), grrOK);
    EXPECT_EQ(CurrentID(), Count / 2);
    for (int32_t ID = Count / 2 + 1; ID <= Count; ++ID)
        Insert(Row(ID, "N" + std::to_string(100000 - ID)));

    TSKNTemporaryRecordManager& Records = *Table->TemporaryRecordManager();
    EXPECT_EQ(Records.CachedRecordCount(), 7);
    ASSERT_NE(Records.SpillFile(), nullptr);
    ASSERT_NE(Table->TemporaryPageManager()->SpillFile(), nullptr);
    EXPECT_GT(Table->TemporaryPageManager()->PageCount(), 2);
    // The spill files are private and already gone from the folder.
    for (const TSKNFileStream* File :
         {Records.SpillFile(), Table->TemporaryPageManager()->SpillFile()}) {
        struct stat Info {};
        ASSERT_EQ(fstat(File->Handle(), &Info), 0);
        EXPECT_EQ(Info.st_mode & 0777, 0600u);
        EXPECT_EQ(Info.st_nlink, 0u);
    }
    EXPECT_EQ(Folder.NamedFileCount(), 0);
    EXPECT_EQ(Folder.OpenFileCount(), 2);

    EXPECT_EQ(Walk(true), Range(1, Count));
    IDs Backward = Range(1, Count);
    std::reverse(Backward.begin(), Backward.end());
    EXPECT_EQ(Walk(false), Backward);
    // The index, its pages in the spill file, gives the names in order: highest ID first.
    Cursor->SetIndexID(Table->IndexManager()->IndexDefs().GetIndexDefByName("ByName")->ObjectID());
    EXPECT_EQ(Walk(true), Backward);
    Cursor->SetIndexID(-1);

    // Emptying lets the files go.
    Table->EmptyTable(Cursor.get());
    EXPECT_EQ(Records.SpillFile(), nullptr);
    EXPECT_EQ(Walk(true), IDs{});
}

// An index made over records that went past the memory limit (most of them in the spill file,
// the index pages too) is built from all of them in order: the same index kept up record by
// record from the start gives the same walk.
TEST_F(TemporaryTable, AnIndexMadeOverSpilledRecordsHoldsTheirOrder) {
    Create(false, {{"NameKept", {"NAME"}}});
    Table->TemporaryRecordManager()->SetMaxCachedRecordCount(7);
    Table->TemporaryPageManager()->SetMaxMemoryPageCount(0);
    const int32_t Count = 900;
    for (int32_t ID = 1; ID <= Count; ++ID) Insert(Row(ID, "N" + std::to_string(ID * 37 % 61)));
    ASSERT_NE(Table->TemporaryRecordManager()->SpillFile(), nullptr);
    TStringList Names, Orders, Cases;
    Names.Add("NAME");
    Orders.Add("ASC");
    Cases.Add("CASE");
    const int32_t Built =
        Table->IndexManager()->CreateTemporaryIndex(Cursor.get(), Names, Orders, Cases);
    Cursor->SetIndexID(Built);
    const IDs BuiltOrder = Walk(true);
    Cursor->SetIndexID(
        Table->IndexManager()->IndexDefs().GetIndexDefByName("NameKept")->ObjectID());
    const IDs KeptOrder = Walk(true);
    Cursor->SetIndexID(-1);
    ASSERT_EQ(BuiltOrder.size(), static_cast<size_t>(Count));
    EXPECT_EQ(BuiltOrder, KeptOrder);
    EXPECT_NE(BuiltOrder, Range(1, Count));
}

// The bytes of a spill file as they are on the disk.
std::string RawFile(const TSKNFileStream* File) {
    struct stat Info {};
    if (File == nullptr || fstat(File->Handle(), &Info) != 0) return "";
    std::string Bytes(static_cast<size_t>(Info.st_size), '\0');
    const ssize_t Got = pread(File->Handle(), Bytes.data(), Bytes.size(), 0);
    Bytes.resize(static_cast<size_t>(std::max<ssize_t>(Got, 0)));
    return Bytes;
}

// Turns over the bits of Mask in one byte of a spill file whose bytes were Raw, At from its
// start (from its end when negative); answers whether the byte was written.
bool FlipByte(const TSKNFileStream* File, const std::string& Raw, int64_t At, char Mask) {
    const auto Place = static_cast<off_t>(At < 0 ? static_cast<int64_t>(Raw.size()) + At : At);
    const char Flipped = static_cast<char>(Raw[static_cast<size_t>(Place)] ^ Mask);
    return pwrite(File->Handle(), &Flipped, 1, Place) == 1;
}

std::string RawStream(TSKNStream& Stream) {
    std::string Bytes(static_cast<size_t>(Stream.Size()), '\0');
    Stream.SetPosition(0);
    if (!Bytes.empty()) Stream.ReadBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    return Bytes;
}

TEST_F(TemporaryTable, TheTempFilesOfAnEncryptedDatabaseHoldNoClearBytes) {
    for (const bool Encrypted : {false, true}) {
        SCOPED_TRACE(Encrypted);
        Database = std::make_unique<TSKNTemporaryDatabaseData>();
        FieldDefs.Clear();
        IndexDefs.Clear();
        Cursor.reset();
        // The cursor of a table of an encrypted database carries its password.
        Create(false, {{"ByName", {"NAME"}}});
        Table->DeleteTable(nullptr, false);
        Database = std::make_unique<TSKNTemporaryDatabaseData>();
        if (Encrypted) Cursor->Password() = TSKNPassword("secret", craRijndael_256);
        Table = static_cast<TSKNTemporaryTableData*>(Database->CreateTableData(Cursor.get()));
        TSKNIndexDefs Indexes;
        Indexes.InternalAdd(MakeIndexDef("ByName", {"NAME"}, false, false));
        Table->CreateTable(Cursor.get(), FieldDefs, Indexes, ConstraintDefs);
        EXPECT_EQ(Table->EncryptTempFiles(), Encrypted);
        Table->TemporaryRecordManager()->SetMaxCachedRecordCount(2);
        Table->TemporaryPageManager()->SetMaxMemoryPageCount(0);
        // A small page cache writes the spilled pages out as the index grows.
        Table->TemporaryPageManager()->SetCacheCapacity(2);
        for (int32_t ID = 1; ID <= 900; ++ID) {
            Current = Row(ID, "MARKER" + std::to_string(1000 + ID));
            Cursor->SetCurrentRecordBuffer(Current.data());
            if (ID % 50 == 0) WriteBLOB("BLOBMARKER" + std::string(3000, 'q'));
            Insert(Current);
        }
        const std::string Records = RawFile(Table->TemporaryRecordManager()->SpillFile());
        const std::string Pages = RawFile(Table->TemporaryPageManager()->SpillFile());
        ASSERT_GT(Records.size(), 1000u);
        ASSERT_GT(Pages.size(), 4096u);
        EXPECT_EQ(Records.find("MARKER1100") == std::string::npos, Encrypted);
        // Index keys are stored in their own form; the free space of an index page is zeros
        // in the clear and nothing like it when encrypted.
        const size_t FirstSpilled =
            static_cast<size_t>(Table->TemporaryPageManager()->MaxMemoryPageCount()) * 4096;
        ASSERT_GE(Pages.size(), FirstSpilled + 4096);
        EXPECT_EQ(Pages.substr(FirstSpilled, 4096).find(std::string(64, '\0')) == std::string::npos,
                  Encrypted);
        auto* Wrapped = dynamic_cast<TSKNEncryptedTemporaryStream*>(Table->BLOBFile());
        EXPECT_EQ(Wrapped != nullptr, Encrypted);
        const std::string BLOBs = RawStream(Wrapped ? Wrapped->Inner() : *Table->BLOBFile());
        EXPECT_EQ(BLOBs.find("BLOBMARKER") == std::string::npos, Encrypted);
        // Everything reads back intact through the engine.
        EXPECT_EQ(Walk(true), Range(1, 900));
        Table->InternalSetRecNo(Cursor.get(), 250);
        Cursor->FirstPosition = Cursor->LastPosition = false;
        ASSERT_EQ(Table->GetRecordBuffer(Cursor.get(), grmCurrent), grrOK);
        EXPECT_EQ(CurrentName(), "MARKER1250");
        EXPECT_TRUE(ReadBLOB() == "BLOBMARKER" + std::string(3000, 'q'));
        Cursor->SetIndexID(
            Table->IndexManager()->IndexDefs().GetIndexDefByName("ByName")->ObjectID());
        EXPECT_EQ(Walk(true), Range(1, 900));
        Cursor->SetIndexID(-1);
    }
}

TEST_F(TemporaryTable, WithTempFilesDisabledNoFileIsEverMade) {
    Create(true, {{"ByID", {"ID"}}});
    Table->TemporaryRecordManager()->SetMaxCachedRecordCount(3);
    Table->TemporaryPageManager()->SetMaxMemoryPageCount(0);
    const int32_t Count = 2500;
    std::vector<uint8_t> First;
    for (int32_t ID = 1; ID <= Count; ++ID) {
        Current = Row(ID);
        Cursor->SetCurrentRecordBuffer(Current.data());
        // A BLOB value well past the temporary stream's memory limit now and then.
        if (ID % 1000 == 1) WriteBLOB(std::string(1500000, static_cast<char>('a' + ID % 26)));
        Insert(Current);
    }
    EXPECT_EQ(Folder.OpenFileCount(), 0);
    EXPECT_EQ(Folder.NamedFileCount(), 0);
    EXPECT_EQ(Table->TemporaryRecordManager()->SpillFile(), nullptr);
    EXPECT_EQ(Table->TemporaryPageManager()->SpillFile(), nullptr);
    EXPECT_NE(dynamic_cast<TSKNMemoryStream*>(Table->BLOBFile()), nullptr);
    EXPECT_EQ(Table->TemporaryRecordManager()->CachedRecordCount(), Count);
    EXPECT_EQ(Walk(true), Range(1, Count));
    Table->InternalSetRecNo(Cursor.get(), 1001);
    Cursor->FirstPosition = Cursor->LastPosition = false;
    ASSERT_EQ(Table->GetRecordBuffer(Cursor.get(), grmCurrent), grrOK);
    ASSERT_EQ(CurrentID(), 1001);
    EXPECT_TRUE(ReadBLOB() == std::string(1500000, static_cast<char>('a' + 1001 % 26)));
    EXPECT_EQ(Folder.OpenFileCount(), 0);
}

TEST_F(TemporaryTable, BLOBValuesAreAppendedAndSurviveEmptyingTheTable) {
    for (TSKNCompressionAlgorithm Algorithm : {acaNone, acaZLIB}) {
        SCOPED_TRACE(static_cast<int>(Algorithm));
        Database = std::make_unique<TSKNTemporaryDatabaseData>();
        FieldDefs.Clear();
        Create(false, {}, Algorithm);
        std::string Value;
        for (int i = 0; i < 5000; ++i) Value += static_cast<char>('a' + i % 7 + (i / 999) % 3);
        WriteBLOB("first value");
        const int64_t FirstPosition = StoredPosition();
        WriteBLOB(Value);
        // Both copies stay in the file; the record points at the second.
        EXPECT_EQ(FirstPosition, 0);
        EXPECT_GT(StoredPosition(), FirstPosition);
        EXPECT_EQ(Table->BLOBFile()->Size(),
                  StoredPosition() + SKNTemporaryBLOBHeaderSize +
                      (Table->BLOBFile()->Size() - StoredPosition() - SKNTemporaryBLOBHeaderSize));
        Insert(Current);
        Cursor->CurrentRecordID = TSKNTemporaryRecordManager::RecordIDOf(0);
        Cursor->FirstPosition = Cursor->LastPosition = false;
        ASSERT_EQ(Table->GetRecordBuffer(Cursor.get(), grmCurrent), grrOK);
        EXPECT_EQ(ReadBLOB(), Value);

        // Direct access copies the compressed bytes out and appends them again.
        TSKNBLOBDescriptor Descriptor;
        void* DescriptorPtr = &Descriptor;
        void* Data = nullptr;
        Table->GetDirectBlobData(Cursor.get(), 2, Current.data(), DescriptorPtr, Data);
        ASSERT_NE(Data, nullptr);
        EXPECT_EQ(Descriptor.UncompressedSize, 5000);
        std::vector<uint8_t> Copy = Row(2);
        Current.swap(Copy);
        Cursor->SetCurrentRecordBuffer(Current.data());
        Table->SetDirectBlobData(Cursor.get(), 2, Current.data(), DescriptorPtr, Data);
        Table->FreeDirectBlobData(Cursor.get(), 2, Current.data(), DescriptorPtr, Data);
        EXPECT_EQ(Data, nullptr);
        EXPECT_EQ(ReadBLOB(), Value);
        // A stream of another kind is stored in the field's form; an empty one makes null.
        TSKNMemoryStream Plain;
        Plain.WriteBuffer("plain bytes", 11);
        Plain.SetModified(true);
        Table->WriteBLOBFieldToRecordBuffer(Cursor.get(), 2, &Plain);
        EXPECT_EQ(ReadBLOB(), "plain bytes");
        WriteBLOB("");
        EXPECT_TRUE(IsFieldNull(2, Current.data()));

        // Emptying leaves a new, empty BLOB file that takes values again.
        Table->EmptyTable(Cursor.get());
        ASSERT_NE(Table->BLOBFile(), nullptr);
        EXPECT_EQ(Table->BLOBFile()->Size(), 0);
        Current = Row(3);
        Cursor->SetCurrentRecordBuffer(Current.data());
        WriteBLOB("after emptying");
        EXPECT_EQ(StoredPosition(), 0);
        EXPECT_EQ(ReadBLOB(), "after emptying");
    }
}

// Emptying remembers definitions found without BLOB fields; the same table made again, with
// and without them, must still get a BLOB file exactly when it has BLOB fields.
TEST_F(TemporaryTable, EmptyingKeepsABLOBFileOnlyWhileTheDefinitionsHoldBLOBFields) {
    WithBLOB = false;
    Create(false);
    for (const bool Blobs : {false, true, false, true}) {
        SCOPED_TRACE(Blobs);
        // The same table made again over new definitions, the cursor laid out over them.
        WithBLOB = Blobs;
        FieldDefs.Clear();
        MakeFieldDefs(acaNone);
        Cursor->UseTableFields(FieldDefs);
        Table->CreateTable(Cursor.get(), FieldDefs, IndexDefs, ConstraintDefs);
        for (int Round = 0; Round < 2; ++Round) {
            Table->EmptyTable(Cursor.get());
            ASSERT_EQ(Table->BLOBFile() != nullptr, Blobs);
        }
        if (!Blobs) continue;
        Current = Row(1);
        Cursor->SetCurrentRecordBuffer(Current.data());
        WriteBLOB("after emptying");
        EXPECT_EQ(ReadBLOB(), "after emptying");
    }
}

TEST_F(TemporaryTable, AForgedBLOBPositionIsRefusedBeforeAnythingIsRead) {
    Create(false);
    WriteBLOB(std::string(3000, 'x'));
    std::string Message;
    // Inside the value: the header read there claims sizes the file does not hold.
    const int64_t Inside = 40;
    std::memcpy(Current.data() + Offset(2), &Inside, 8);
    EXPECT_EQ(CodeOf([&] { ReadBLOB(); }, &Message), ecTempBLOBValueInvalid) << Message;
    // Past the end: the header cannot be read.
    const int64_t Beyond = 1 << 20;
    std::memcpy(Current.data() + Offset(2), &Beyond, 8);
    EXPECT_EQ(CodeOf([&] { ReadBLOB(); }), ecTempBLOBStreamNotRead);
    TSKNBLOBDescriptor Descriptor;
    void* DescriptorPtr = &Descriptor;
    void* Data = nullptr;
    EXPECT_EQ(CodeOf([&] {
                  Table->GetDirectBlobData(Cursor.get(), 2, Current.data(), DescriptorPtr, Data);
              }),
              ecTempDirectBLOBNotRead);
    EXPECT_EQ(Data, nullptr);
}

TEST_F(TemporaryTable, RefusesATableWithoutFieldsAndARecordSizeOfZero) {
    TTestCursor Empty;
    Empty.SetTableName("NOTHING");
    TSKNTableData* Made = Database->CreateTableData(&Empty);
    TSKNFieldDefs NoFields;
    std::string Message;
    EXPECT_EQ(
        CodeOf([&] { Made->CreateTable(&Empty, NoFields, IndexDefs, ConstraintDefs); }, &Message),
        ecTempTableWithoutFields);
    EXPECT_EQ(Message.rfind("Error creating table - no fields were specified", 0), 0u) << Message;
    EXPECT_EQ(CodeOf([] { TSKNTemporaryRecordManager Records(0, 10, 1000, false); }),
              ecTempRecordSizeZero);
    // The table never made stays listed and goes with the database.
    EXPECT_EQ(Database->TableDataCount(), 1);
}

TEST(TemporaryRecordManager, LargeRecordsGrowByFewerRecordsNeverPastTheGrowthLimit) {
    // One growth used to take room for a thousand records whatever their size, and the spill
    // page ten: the first record of a table of 2 MB records took 2 GB.
    const struct {
        int32_t RecordSize;
        int32_t AllocRecordsBy;
        int32_t Grown;
        int32_t PerSpillPage;
    } Cases[] = {
        {100, SKNTemporaryAllocRecordsBy, SKNTemporaryAllocRecordsBy, SKNTemporaryRecordsPerPage},
        {65536, SKNTemporaryAllocRecordsBy, 1000, SKNTemporaryRecordsPerPage},
        {2 << 20, SKNTemporaryAllocRecordsBy, 32, SKNTemporaryRecordsPerPage},
        {(16 << 20) + 8, SKNTemporaryAllocRecordsBy, 3, 3},
        {(64 << 20) + 8, SKNTemporaryAllocRecordsBy, 1, 1},
        {2 << 20, 10, 10, SKNTemporaryRecordsPerPage},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.RecordSize);
        TSKNTemporaryRecordManager Records(Case.RecordSize, SKNTemporaryRecordsPerPage,
                                           Case.AllocRecordsBy, true);
        EXPECT_EQ(Records.RecordsPerSpillPage(), Case.PerSpillPage);
        const std::vector<uint8_t> Record(static_cast<size_t>(Case.RecordSize), 0x5A);
        TSKNPageItemID ID{};
        ASSERT_TRUE(Records.AddRecord(0, Record.data(), ID));
        EXPECT_EQ(Records.AllocatedRecordCount(), Case.Grown);
        for (int32_t i = 1; i <= Case.Grown; ++i)
            ASSERT_TRUE(Records.AddRecord(0, Record.data(), ID));
        EXPECT_EQ(Records.AllocatedRecordCount(), 2 * Case.Grown);
        EXPECT_EQ(Records.RecordCount(), Case.Grown + 1);
    }
}

TEST(TemporaryRecordManager, EmptyingKeepsABlockOfOneGrowthAndFreesALargerOne) {
    // A kept query's result is emptied and filled again each run: a block of the first growth
    // serves the next run's rows; a block grown for a large result goes with it.
    constexpr int32_t RecordSize = 16;
    TSKNTemporaryRecordManager Records(RecordSize, 10, 4, true);
    // The first byte of each record, read from the first on.
    auto Walk = [&] {
        std::vector<int> Firsts;
        std::vector<uint8_t> Buffer(RecordSize);
        TSKNNavigationInfo Info;
        Info.RecordBuffer = Buffer.data();
        Info.FirstPosition = true;
        Info.GetRecordMode = grmNext;
        for (Records.GetRecordBuffer(0, Info); Info.GetRecordResult == grrOK;
             Records.GetRecordBuffer(0, Info)) {
            Firsts.push_back(Buffer[0]);
            Info.FirstPosition = false;
        }
        return Firsts;
    };
    const struct {
        int32_t Added;
        int32_t KeptAfterEmpty;
    } Cases[] = {{1, 4}, {4, 4}, {5, 0}, {3, 4}, {0, 4}, {9, 0}, {2, 4}};
    TSKNPageItemID ID{};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Added);
        std::vector<int> Added;
        for (int32_t i = 0; i < Case.Added; ++i) {
            Added.push_back(10 * Case.Added + i);
            const std::vector<uint8_t> Record(RecordSize, static_cast<uint8_t>(Added.back()));
            ASSERT_TRUE(Records.AddRecord(0, Record.data(), ID));
        }
        EXPECT_EQ(Walk(), Added);
        Records.Empty(-2);
        EXPECT_EQ(Records.RecordCount(), 0);
        EXPECT_EQ(Records.AllocatedRecordCount(), Case.KeptAfterEmpty);
        EXPECT_EQ(Walk(), std::vector<int>{}) << "nothing of the last records is read";
    }
}

TEST(TemporaryRecordManager, TheMemoryBlockDoublesUpToTheMemoryLimitAndTheRestSpills) {
    // The block grew by a fixed thousand records and was copied whole at each growth: a join
    // of a million rows spent most of its time copying it.
    TScopedTemporaryFolder Folder;
    constexpr int32_t RecordSize = 12;
    TSKNTemporaryRecordManager Records(RecordSize, 10, 4, false);
    Records.SetMaxCachedRecordCount(50);
    std::vector<int32_t> Sizes;
    auto RecordOf = [](int32_t No) {
        std::vector<uint8_t> Record(RecordSize, 0);
        std::memcpy(Record.data(), &No, sizeof No);
        Record[RecordSize - 1] = static_cast<uint8_t>(No * 7);
        return Record;
    };
    for (int32_t No = 0; No < 120; ++No) {
        TSKNPageItemID ID{};
        ASSERT_TRUE(Records.AddRecord(0, RecordOf(No).data(), ID)) << No;
        if (Sizes.empty() || Sizes.back() != Records.AllocatedRecordCount())
            Sizes.push_back(Records.AllocatedRecordCount());
    }
    // Doubling, the last growth cut to the memory limit; past it the records spill.
    EXPECT_EQ(Sizes, (std::vector<int32_t>{4, 8, 16, 32, 50}));
    EXPECT_EQ(Records.CachedRecordCount(), 50);
    ASSERT_NE(Records.SpillFile(), nullptr);
    TSKNNavigationInfo Info;
    std::vector<uint8_t> Buffer(RecordSize);
    Info.RecordBuffer = Buffer.data();
    Info.FirstPosition = true;
    Info.GetRecordMode = grmNext;
    for (int32_t No = 0; No < 120; ++No) {
        Records.GetRecordBuffer(0, Info);
        ASSERT_EQ(Info.GetRecordResult, grrOK) << No;
        EXPECT_EQ(Buffer, RecordOf(No)) << No;
    }
    Records.GetRecordBuffer(0, Info);
    EXPECT_EQ(Info.GetRecordResult, grrEOF);
}

TEST(TemporaryRecordManager, ReorderingMovesTheRecordsInPlaceAsACopyWouldAndRefusesBadOrders) {
    // Sorting a result in place once copied the whole memory block to read the records from;
    // the records now follow the order's cycles where they lie and must end as that copy put
    // them. An order that is not every record once is refused before anything moves.
    constexpr int32_t RecordSize = 5;
    auto RecordOf = [](int32_t No) {
        std::vector<uint8_t> Record(RecordSize, static_cast<uint8_t>(No * 3 + 1));
        std::memcpy(Record.data(), &No, sizeof No);
        return Record;
    };
    auto Contents = [](const TSKNTemporaryRecordManager& Records) {
        const uint8_t* Base = Records.CachedRecords();
        return std::vector<uint8_t>(Base, Base + Records.CachedRecordCount() * RecordSize);
    };
    std::vector<uint32_t> Shuffled(97);
    for (uint32_t i = 0; i < Shuffled.size(); ++i) Shuffled[i] = (i * 37 + 11) % 97;
    const struct {
        const char* Name;
        std::vector<uint32_t> Order;
        bool Refused;
    } Cases[] = {
        {"none", {}, false},
        {"one", {0}, false},
        {"as they are", {0, 1, 2, 3}, false},
        {"reversed", {4, 3, 2, 1, 0}, false},
        {"one cycle", {1, 2, 3, 4, 5, 0}, false},
        {"cycles and fixed places", {2, 0, 1, 3, 5, 4, 6}, false},
        {"shuffled", Shuffled, false},
        {"a record twice", {0, 1, 1, 3}, true},
        {"a record twice closing a cycle", {1, 2, 0, 2}, true},
        {"past the records", {0, 1, 2, 4}, true},
        {"too few numbers", {0, 1, 2}, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto Count = static_cast<int32_t>(Case.Refused ? 4 : Case.Order.size());
        TSKNTemporaryRecordManager Records(RecordSize, 10, 4, true);
        for (int32_t No = 0; No < Count; ++No) {
            TSKNPageItemID ID{};
            ASSERT_TRUE(Records.AddRecord(0, RecordOf(No).data(), ID));
        }
        const std::vector<uint8_t> Before = Contents(Records);
        if (Case.Refused) {
            EXPECT_EQ(CodeOf([&] { Records.ReorderCachedRecords(Case.Order); }),
                      ecTempRecordNotRetrieved);
            EXPECT_EQ(Contents(Records), Before) << "a refused order moves no record";
            continue;
        }
        // What a copy of the block read in the order gives.
        std::vector<uint8_t> Copied;
        for (const uint32_t From : Case.Order) {
            const std::vector<uint8_t> Record = RecordOf(static_cast<int32_t>(From));
            Copied.insert(Copied.end(), Record.begin(), Record.end());
        }
        Records.ReorderCachedRecords(Case.Order);
        EXPECT_EQ(Contents(Records), Copied);
        EXPECT_EQ(Records.RecordCount(), Count);
    }
}

TEST(TemporaryRecordManager, AGrowthPastAMemoryLimitFallsBackToTheSmallestOne) {
    // Without spill files the block doubles while memory allows; a doubling the limit
    // refuses takes one step of records instead, and only a step refused fails the insert.
    constexpr int32_t RecordSize = 1024;
    TSKNMemoryManager* Saved = GlobalMemoryManager;
    TSKNMemoryManager Limited(int64_t{1000} * RecordSize);
    GlobalMemoryManager = &Limited;
    {
        TSKNTemporaryRecordManager Records(RecordSize, 10, 100, true);
        const std::vector<uint8_t> Record(RecordSize, 0x33);
        TSKNPageItemID ID{};
        int32_t Added = 0;
        while (Added < 1000 && Records.AddRecord(0, Record.data(), ID)) ++Added;
        // 100, 200, 400; 800 beside the old 400 is refused and 500 taken; then 1000 and 600
        // are both refused beside the 500 and the insert fails, the records kept.
        EXPECT_EQ(Records.AllocatedRecordCount(), 500);
        EXPECT_EQ(Added, 500);
        EXPECT_EQ(Records.RecordCount(), 500);
    }
    GlobalMemoryManager = Saved;
}

TEST(TemporaryDatabase, NamesItselfCountsObjectIDsFromOneAndDeletesItsTables) {
    TScopedTemporaryFolder Folder;
    {
        TSKNTemporaryDatabaseData Database;
        EXPECT_EQ(Database.DatabaseName(), "TEMP");
        EXPECT_EQ(Database.GetNewObjectId(), 1);
        EXPECT_EQ(Database.GetNewObjectId(), 2);
        TTestCursor Cursor;
        Cursor.SetTableName("T1");
        auto* Table = static_cast<TSKNTemporaryTableData*>(Database.CreateTableData(&Cursor));
        EXPECT_EQ(Table->TableName(), "T1");
        EXPECT_EQ(Table->RecordsPerPage(), 10);
        EXPECT_EQ(Table->AllocRecordsBy(), 1000);
        EXPECT_EQ(Database.FindTableData(&Cursor), Table);
        // A table with spilled records still open when the database goes.
        TSKNFieldDefs Fields;
        TSKNFieldDef* Def = Fields.AddCreated();
        Def->SetName("ID");
        Def->SetFieldDefDataType(aftInteger, 0);
        Fields.RecalcFieldOffsets();
        TTestCursor Second(&Fields);
        Second.SetTableName("T2");
        TSKNIndexDefs NoIndexes;
        TSKNConstraintDefs NoConstraints;
        auto* Filled = static_cast<TSKNTemporaryTableData*>(Database.CreateTableData(&Second));
        Filled->CreateTable(&Second, Fields, NoIndexes, NoConstraints);
        Filled->TemporaryRecordManager()->SetMaxCachedRecordCount(1);
        std::vector<uint8_t> Record(static_cast<size_t>(Second.RecordBufferSize()), 0);
        Second.SetCurrentRecordBuffer(Record.data());
        TSKNCursor* Inserting = &Second;
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(Filled->InsertRecord(Inserting));
        EXPECT_EQ(Folder.OpenFileCount(), 1);
        Table->DeleteTable(nullptr, false);
        EXPECT_EQ(Database.TableDataCount(), 1);
    }
    EXPECT_EQ(Folder.OpenFileCount(), 0);
}

TEST(TemporaryDatabase, GoesQuietlyWithATableStillOpen) {
    TScopedTemporaryFolder Folder;
    TSKNFieldDefs Fields;
    TSKNFieldDef* Def = Fields.AddCreated();
    Def->SetName("ID");
    Def->SetFieldDefDataType(aftInteger, 0);
    Fields.RecalcFieldOffsets();
    TTestCursor Cursor(&Fields);
    Cursor.SetTableName("OPEN");
    auto Database = std::make_unique<TSKNTemporaryDatabaseData>();
    TSKNTableData* Table = Database->CreateTableData(&Cursor);
    TSKNIndexDefs NoIndexes;
    TSKNConstraintDefs NoConstraints;
    Table->CreateTable(&Cursor, Fields, NoIndexes, NoConstraints);
    Table->OpenTable(&Cursor);
    // Deleting an open table is refused, but the database's destructor must not raise.
    EXPECT_EQ(CodeOf([&] { Table->DeleteTable(nullptr, false); }), ecDeletedTableOpen);
    EXPECT_NO_THROW(Database.reset());
    EXPECT_EQ(Folder.OpenFileCount(), 0);
}

// An insert that one of three indexes refuses (as a unique index refuses a duplicate) leaves
// the records and every index as they were, whichever index refuses: the append-only store
// takes its last record back, and the next insert gets that record number.
TEST(TemporaryTableRefusals, AnInsertAnIndexRefusesLeavesTheRecordsAndEveryIndexAsTheyWere) {
    TSKNTemporaryDatabaseData Database;
    TRefusingTable<TSKNTemporaryTableData>* Table = nullptr;
    TRefusalBench Bench(
        [&](TSKNCursor&) {
            Table = static_cast<TRefusingTable<TSKNTemporaryTableData>*>(
                Database.AddTableData(std::make_unique<TRefusingTable<TSKNTemporaryTableData>>(
                    &Database, SKNTemporaryRecordsPerPage, SKNTemporaryAllocRecordsBy)));
            return Table;
        },
        false);
    ExpectRefusedChangesLeaveTheTableAsItWas(Bench, Table->Refusal, false);
    EXPECT_EQ(TSKNTemporaryRecordManager::RecordNoOf(Bench.Cursor->CurrentRecordID), 2);
}

}  // namespace

// Appending takes a record only where the store has nothing else to keep up: no index, and the
// one cursor that opened the table the only reader.
TEST_F(TemporaryTable, AppendsRecordsOnlyForATableItsCursorAloneReadsWithoutIndex) {
    Create(false);
    EXPECT_FALSE(Table->AppendsRecords(Cursor.get())) << "not opened";
    Table->OpenTable(Cursor.get());
    EXPECT_TRUE(Table->AppendsRecords(Cursor.get()));
    TTestCursor Other(&FieldDefs);
    Table->OpenTable(&Other);
    EXPECT_FALSE(Table->AppendsRecords(Cursor.get())) << "a second reader";
    EXPECT_FALSE(Table->AppendsRecords(&Other));
    Table->CloseTable(&Other);
    EXPECT_TRUE(Table->AppendsRecords(Cursor.get()));
    Table->CloseTable(Cursor.get());
}

TEST_F(TemporaryTable, AppendsNoRecordsForAnIndexedTable) {
    Create(false, {{"ByName", {"NAME"}}});
    Table->OpenTable(Cursor.get());
    EXPECT_FALSE(Table->AppendsRecords(Cursor.get()));
    Table->CloseTable(Cursor.get());
}

// Records appended read back as inserted ones do, in order, in memory and past the memory limit
// in the spill file, BLOB values and nulls included; the cursor stands on the last one added.
TEST_F(TemporaryTable, AppendedRecordsReadBackAsInsertedOnesPastTheMemoryLimit) {
    Create(false);
    Table->OpenTable(Cursor.get());
    ASSERT_TRUE(Table->AppendsRecords(Cursor.get()));
    Table->TemporaryRecordManager()->SetMaxCachedRecordCount(7);
    const int32_t Count = 300;
    std::vector<std::optional<std::string>> Values;
    for (int32_t ID = 1; ID <= Count; ++ID) {
        Current = Row(ID, ID % 5 == 0 ? "" : "N" + std::to_string(ID));
        if (ID % 3 == 0) SetFieldNull(true, 1, Current.data());
        Cursor->SetCurrentRecordBuffer(Current.data());
        Values.push_back(std::nullopt);
        if (ID % 4 == 0) {
            Values.back() =
                std::string(static_cast<size_t>(ID * 7), static_cast<char>('a' + ID % 26));
            WriteBLOB(*Values.back());
        }
        ASSERT_TRUE(Table->AppendRecord(Cursor.get(), Current.data()));
        EXPECT_EQ(TSKNTemporaryRecordManager::RecordNoOf(Cursor->CurrentRecordID), ID - 1);
    }
    TSKNTemporaryRecordManager& Records = *Table->TemporaryRecordManager();
    EXPECT_EQ(Records.CachedRecordCount(), 7);
    EXPECT_NE(Records.SpillFile(), nullptr);
    EXPECT_EQ(Table->InternalGetRecordCount(Cursor.get()), Count);
    EXPECT_EQ(Walk(true), Range(1, Count));
    Cursor->FirstPosition = true;
    Cursor->LastPosition = false;
    for (int32_t ID = 1; ID <= Count; ++ID) {
        ASSERT_EQ(Table->GetRecordBuffer(Cursor.get(), grmNext), grrOK);
        EXPECT_EQ(CurrentID(), ID);
        EXPECT_EQ(IsFieldNull(1, Current.data()), ID % 3 == 0);
        if (ID % 3 != 0) {
            EXPECT_EQ(CurrentName(), ID % 5 == 0 ? "" : "N" + std::to_string(ID));
        }
        EXPECT_EQ(ReadBLOB(), Values[static_cast<size_t>(ID - 1)]);
    }
    Table->CloseTable(Cursor.get());
}

// ---- Sorts whose records spilled ------------------------------------------------------------

// A table of records with repeated names in both cases and null names, sorted on a key: in
// memory (nothing spilled), through runs merged as they are read, or through runs merged at
// once into the store. A walk is a list of steps, each giving the ID it read (-1 when the
// read found none, the record count negated for "k"): "f" the first record, "l" the last,
// "n"/"p" the next/prior one (with a count: that many), "N"/"P" every one to the end, "c"
// the current one again, "jX" record number X by its place (a bookmark), "k" the record
// count, "i" an added record.
class SpilledSort : public TemporaryTable {
protected:
    enum class TWay { InMemory, MergedOnRead, MergedIntoStore };

    static std::unique_ptr<TSKNIndexDef> Key(const std::vector<std::string>& Columns,
                                             const std::vector<bool>& Descending,
                                             bool CaseInsensitive) {
        auto Def = MakeIndexDef("SortKey", Columns);
        for (size_t i = 0; i < Columns.size(); ++i) {
            Def->GetIndexColumn(static_cast<int32_t>(i))->SetDescending(Descending[i]);
            Def->GetIndexColumn(static_cast<int32_t>(i))->SetCaseInsensitive(CaseInsensitive);
        }
        return Def;
    }

    void Remake(bool Encrypted, int32_t MaxCached) {
        Database = std::make_unique<TSKNTemporaryDatabaseData>();
        FieldDefs.Clear();
        IndexDefs.Clear();
        Cursor.reset();
        Create(false);
        if (Encrypted) {
            Table->DeleteTable(nullptr, false);
            Database = std::make_unique<TSKNTemporaryDatabaseData>();
            Cursor->Password() = TSKNPassword("secret", craRijndael_256);
            Table = static_cast<TSKNTemporaryTableData*>(Database->CreateTableData(Cursor.get()));
            Table->CreateTable(Cursor.get(), FieldDefs, IndexDefs, ConstraintDefs);
        }
        Table->TemporaryRecordManager()->SetMaxCachedRecordCount(MaxCached);
    }

    std::vector<uint8_t> Named(int32_t ID) {
        static const char* const Names[] = {"pear", "Apple", "apple", "fig", "Pear", "kiwi"};
        std::vector<uint8_t> Record = Row(ID, std::string("MARKER") + Names[ID * 7 % 6]);
        if (ID % 11 == 0) SetFieldNull(true, 1, Record.data());
        return Record;
    }

    // Fills a table of Count records the way says and sorts it on Key.
    void FillAndSort(TWay Way, const TSKNIndexDef& SortKey, int32_t Count, int32_t MaxCached,
                     bool Encrypted = false) {
        Remake(Encrypted, Way == TWay::InMemory ? 1 << 20 : MaxCached);
        for (int32_t ID = 1; ID <= Count; ++ID) Insert(Named(ID));
        TSKNTemporaryRecordManager::SetMergeIntoStore(Way == TWay::MergedIntoStore);
        const bool Sorted = Table->SortRecords(SortKey, Cursor.get());
        TSKNTemporaryRecordManager::SetMergeIntoStore(false);
        ASSERT_TRUE(Sorted);
        EXPECT_EQ(Table->TemporaryRecordManager()->MergesOnRead(), Way == TWay::MergedOnRead);
        EXPECT_EQ(Table->TemporaryRecordManager()->AllInMemory(), Way == TWay::InMemory);
    }

    int32_t Step(TSKNGetRecordMode Mode) {
        return Table->GetRecordBuffer(Cursor.get(), Mode) == grrOK ? CurrentID() : -1;
    }

    IDs Run(const std::string& Steps) {
        IDs Read;
        size_t At = 0;
        while (At < Steps.size()) {
            const char Op = Steps[At++];
            int32_t Arg = 0;
            bool HasArg = false;
            while (At < Steps.size() && Steps[At] >= '0' && Steps[At] <= '9') {
                Arg = Arg * 10 + (Steps[At++] - '0');
                HasArg = true;
            }
            const int32_t Times = HasArg ? Arg : 1;
            switch (Op) {
                case 'f':
                case 'l':
                    Cursor->FirstPosition = Op == 'f';
                    Cursor->LastPosition = Op == 'l';
                    Read.push_back(Step(Op == 'f' ? grmNext : grmPrior));
                    break;
                case 'n':
                case 'p':
                    for (int32_t i = 0; i < Times; ++i)
                        Read.push_back(Step(Op == 'n' ? grmNext : grmPrior));
                    break;
                case 'N':
                case 'P':
                    for (int32_t ID = Step(Op == 'N' ? grmNext : grmPrior); ID != -1;
                         ID = Step(Op == 'N' ? grmNext : grmPrior))
                        Read.push_back(ID);
                    break;
                case 'c':
                    Read.push_back(Step(grmCurrent));
                    break;
                case 'j':
                    Table->InternalSetRecNo(Cursor.get(), Arg);
                    Cursor->FirstPosition = Cursor->LastPosition = false;
                    Read.push_back(Step(grmCurrent));
                    break;
                case 'k':
                    Read.push_back(
                        static_cast<int32_t>(-Table->InternalGetRecordCount(Cursor.get())));
                    break;
                case 'i': {
                    const std::vector<uint8_t> Saved = Current;
                    Insert(Row(5000 + static_cast<int32_t>(Read.size()), "MARKERlast"));
                    Current = Saved;
                    Cursor->SetCurrentRecordBuffer(Current.data());
                    break;
                }
                default:
                    ADD_FAILURE() << "no step " << Op;
            }
        }
        return Read;
    }
};

TEST_F(SpilledSort, RecordsMergedOnReadShowTheSortInMemoryWhateverTheWalk) {
    const std::unique_ptr<TSKNIndexDef> Keys[] = {
        Key({"NAME"}, {false}, false),
        Key({"NAME"}, {true}, false),
        Key({"NAME", "ID"}, {false, true}, true),
        Key({"ID"}, {true}, false),
    };
    const char* const Walks[] = {
        "fN",                 // first to last
        "lP",                 // last to first
        "fn150p20N",          // forward, back a little, forward again
        "fn5p9n3",            // back past the first one and on again
        "fn60cj10j250nnnck",  // the current one, bookmarks, the count
        "kfNfN",              // twice over
        "fn100ifN",           // a record added half way
        "fn2ifNlp3",          // a record added early
        "fj300cn5",           // a bookmark ahead of the merge
    };
    const int32_t Count = 300;
    for (const auto& SortKey : Keys) {
        for (const char* Walk : Walks) {
            SCOPED_TRACE(std::string(SortKey->GetIndexColumn(0)->FieldName()) + " " + Walk);
            FillAndSort(TWay::InMemory, *SortKey, Count, 7);
            const IDs Expected = Run(Walk);
            ASSERT_GT(Expected.size(), 3u);
            for (const int32_t MaxCached : {7, 40}) {
                for (const TWay Way : {TWay::MergedOnRead, TWay::MergedIntoStore}) {
                    SCOPED_TRACE(MaxCached);
                    FillAndSort(Way, *SortKey, Count, MaxCached);
                    EXPECT_EQ(Run(Walk), Expected);
                }
            }
        }
    }
}

TEST_F(SpilledSort, ASideFileReadBackDamagedRaisesAndTheRunsOfAnEncryptedTableAreNotClear) {
    const std::unique_ptr<TSKNIndexDef> ByName = Key({"NAME", "ID"}, {true, false}, false);
    const int32_t Count = 3000;
    // Runs of 1000 records, two blocks each: the second block of a run is read as the walk
    // gets there, the first again when the walk goes back.
    const struct {
        bool Encrypted;
        int64_t Damaged;  // a byte from the file's end (negative) or start; 0 for none
        const char* Walk;
    } Cases[] = {
        {false, 0, "fN"},    {true, 0, "fN"},    {true, 0, "fn1500p1200N"},
        {false, -100, "fN"}, {true, -100, "fN"}, {false, 40, "fn1500p1200N"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Encrypted) + " " + std::to_string(Case.Damaged) + " " +
                     Case.Walk);
        FillAndSort(TWay::InMemory, *ByName, Count, 1000, Case.Encrypted);
        const IDs Expected = Run(Case.Walk);
        FillAndSort(TWay::MergedOnRead, *ByName, Count, 1000, Case.Encrypted);
        TSKNTemporaryRecordManager& Records = *Table->TemporaryRecordManager();
        const std::string Raw = RawFile(Records.SortRunsFile());
        ASSERT_GT(Raw.size(), 100000u);
        EXPECT_EQ(Raw.find("MARKER") == std::string::npos, Case.Encrypted);
        if (Case.Damaged == 0) {
            EXPECT_EQ(Run(Case.Walk), Expected);
            continue;
        }
        ASSERT_TRUE(FlipByte(Records.SortRunsFile(), Raw, Case.Damaged, 0x20));
        std::string Message;
        EXPECT_EQ(CodeOf([&] { Run(Case.Walk); }, &Message), ecSortRunsNotRead) << Message;
        // Nothing half merged is left to read as if it were the table.
        EXPECT_EQ(Records.RecordCount(), 0);
        EXPECT_EQ(Records.SortRunsFile(), nullptr);
        EXPECT_EQ(Run("fN"), IDs{-1});
    }
}

// A byte of the record store's spill file turned over is found when the record is read (or
// the records are sorted), in the clear as when encrypted, and never read as a record.
TEST_F(SpilledSort, SpilledRecordsReadBackDamagedRaiseWhetherEncryptedOrNot) {
    const std::unique_ptr<TSKNIndexDef> ByName = Key({"NAME", "ID"}, {true, false}, false);
    // Three writes of the spill page and records waiting behind them.
    const int32_t Count = 3000;
    const struct {
        bool Encrypted;
        int64_t Damaged;  // a byte from the file's end (negative) or start; 0 for none
        const char* Walk;
        bool Sort;  // the records are sorted rather than walked
    } Cases[] = {
        {false, 0, "fN", false},         {true, 0, "fN", false},  {false, 0, "lP", false},
        {true, 0, "fj200p30n50", false}, {false, 1, "fN", false}, {true, 1, "fN", false},
        {false, -1, "lP", false},        {true, -1, "lP", false}, {false, 3000, "fj150", false},
        {true, 3000, "fj150", false},    {false, 5, "", true},    {true, -5, "", true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Encrypted) + " " + std::to_string(Case.Damaged) + " " +
                     Case.Walk);
        Remake(Case.Encrypted, 1 << 20);
        for (int32_t ID = 1; ID <= Count; ++ID) Insert(Named(ID));
        const IDs Expected = Run(Case.Walk);
        Remake(Case.Encrypted, 40);
        for (int32_t ID = 1; ID <= Count; ++ID) Insert(Named(ID));
        TSKNTemporaryRecordManager& Records = *Table->TemporaryRecordManager();
        const std::string Raw = RawFile(Records.SpillFile());
        ASSERT_GT(Raw.size(), 5000u);
        EXPECT_EQ(Raw.find("MARKER") == std::string::npos, Case.Encrypted);
        if (Case.Damaged == 0) {
            EXPECT_EQ(Run(Case.Walk), Expected);
            continue;
        }
        ASSERT_TRUE(FlipByte(Records.SpillFile(), Raw, Case.Damaged, 0x01));
        std::string Message;
        const int32_t Code =
            Case.Sort ? CodeOf([&] { Table->SortRecords(*ByName, Cursor.get()); }, &Message)
                      : CodeOf([&] { Run(Case.Walk); }, &Message);
        EXPECT_EQ(Code, ecTempSpillCheckFailed) << Message;
    }
}

// The merge of the runs gives exactly the order of a sort in memory, by its tournament and by
// the heap it replaced, over one run (shorter than the memory block, or exactly its size),
// two, a power of two and one past it, and dozens; over keys a lead integer with repeats and
// nulls orders alone or with more parts after it (descending, case-insensitive text), and
// keys that begin with text.
TEST_F(SpilledSort, TheMergeOfAnyNumberOfRunsGivesTheOrderOfTheSortInMemory) {
    const std::unique_ptr<TSKNIndexDef> Keys[] = {
        Key({"ID"}, {false}, false),
        Key({"ID"}, {true}, false),
        Key({"ID", "NAME"}, {false, true}, true),
        Key({"ID", "NAME"}, {true, false}, false),
        Key({"NAME", "ID"}, {false, true}, true),
        Key({"NAME"}, {true}, false),
    };
    // Records and the memory block's records: runs of max(block, 16) records.
    const struct {
        int32_t Count;
        int32_t MaxCached;
    } Shapes[] = {{10, 7},    {16, 7},   {17, 7},   {600, 300}, {600, 299},
                  {600, 100}, {512, 16}, {528, 16}, {600, 31},  {1040, 16}};
    // Every record's ID and name as read, nulls shown: equal keys tell apart by their names.
    auto Read = [&] {
        std::vector<std::string> Shown;
        Cursor->FirstPosition = true;
        Cursor->LastPosition = false;
        while (Table->GetRecordBuffer(Cursor.get(), grmNext) == grrOK) {
            Shown.push_back((IsFieldNull(0, Current.data()) ? std::string("null")
                                                            : std::to_string(CurrentID())) +
                            " " +
                            (IsFieldNull(1, Current.data()) ? std::string("null") : CurrentName()));
        }
        return Shown;
    };
    auto Fill = [&](TWay Way, const TSKNIndexDef& SortKey, int32_t Count, int32_t MaxCached) {
        Remake(false, Way == TWay::InMemory ? 1 << 20 : MaxCached);
        for (int32_t No = 1; No <= Count; ++No) {
            // A few IDs, each many times and in no order, some null.
            std::vector<uint8_t> Record = Named(No);
            const int32_t ID = No * 37 % 23 - 11;
            std::memcpy(Record.data() + Offset(0), &ID, 4);
            if (No % 13 == 0) SetFieldNull(true, 0, Record.data());
            Insert(Record);
        }
        ASSERT_TRUE(Table->SortRecords(SortKey, Cursor.get()));
        ASSERT_EQ(Table->TemporaryRecordManager()->MergesOnRead(), Way == TWay::MergedOnRead);
    };
    for (const auto& SortKey : Keys) {
        for (const auto& Shape : Shapes) {
            SCOPED_TRACE(std::string(SortKey->GetIndexColumn(0)->FieldName()) + " " +
                         std::to_string(SortKey->ColumnCount()) + " " +
                         std::to_string(Shape.Count) + "/" + std::to_string(Shape.MaxCached));
            Fill(TWay::InMemory, *SortKey, Shape.Count, Shape.MaxCached);
            const std::vector<std::string> Expected = Read();
            ASSERT_EQ(Expected.size(), static_cast<size_t>(Shape.Count));
            for (const bool Tournament : {true, false}) {
                SCOPED_TRACE(Tournament);
                SKNSetSortRunLoserTree(Tournament);
                Fill(TWay::MergedOnRead, *SortKey, Shape.Count, Shape.MaxCached);
                SKNSetSortRunLoserTree(true);
                EXPECT_EQ(Read(), Expected);
            }
        }
    }
}

// The same records written again at their places (a sort that finds them in order writes the
// store anew) are not the same bytes on the disk when encrypted: each write has a key stream
// of its own. In the clear they are the same bytes.
TEST_F(SpilledSort, RecordsWrittenAgainAtTheirPlacesTakeOtherBytesWhenEncrypted) {
    const std::unique_ptr<TSKNIndexDef> ByID = Key({"ID"}, {false}, false);
    for (const bool Encrypted : {false, true}) {
        SCOPED_TRACE(Encrypted);
        Remake(Encrypted, 40);
        for (int32_t ID = 1; ID <= 3000; ++ID) Insert(Named(ID));
        TSKNTemporaryRecordManager& Records = *Table->TemporaryRecordManager();
        const std::string Before = RawFile(Records.SpillFile());
        ASSERT_GT(Before.size(), 50000u);
        TSKNTemporaryRecordManager::SetMergeIntoStore(true);
        const bool Sorted = Table->SortRecords(*ByID, Cursor.get());
        TSKNTemporaryRecordManager::SetMergeIntoStore(false);
        ASSERT_TRUE(Sorted);
        ASSERT_FALSE(Records.MergesOnRead());
        // The records that waited in the spill page buffer come after the ones compared.
        const std::string After = RawFile(Records.SpillFile());
        ASSERT_GT(After.size(), Before.size());
        EXPECT_EQ(After.substr(0, Before.size()) == Before, !Encrypted);
        EXPECT_EQ(Run("fN"), Range(1, 3000));
    }
}

// The last record taken back out of the spill file (an insert an index refused) leaves the
// records before it readable, and the records added after it take its place.
namespace {

// Reads every record of Records forward from the first and backward from the last: record n
// must be RecordOf(Held[n]).
template <typename TRecordOf>
void ExpectRecordsBothWays(TSKNTemporaryRecordManager& Records, int32_t RecordSize,
                           const std::vector<int32_t>& Held, const TRecordOf& RecordOf) {
    TSKNNavigationInfo Info;
    std::vector<uint8_t> Buffer(static_cast<size_t>(RecordSize));
    Info.RecordBuffer = Buffer.data();
    for (const bool Forward : {true, false}) {
        Info.FirstPosition = Forward;
        Info.LastPosition = !Forward;
        Info.GetRecordMode = Forward ? grmNext : grmPrior;
        for (size_t i = 0; i < Held.size(); ++i) {
            const int32_t Expected = Held[Forward ? i : Held.size() - 1 - i];
            Records.GetRecordBuffer(0, Info);
            ASSERT_EQ(Info.GetRecordResult, grrOK) << i;
            EXPECT_EQ(Buffer, RecordOf(Expected)) << i;
        }
    }
}

}  // namespace

TEST(TemporaryRecordManager, TheLastSpilledRecordTakenBackLeavesTheOthersReadable) {
    TScopedTemporaryFolder Folder;
    constexpr int32_t RecordSize = 12;
    auto RecordOf = [](int32_t No) {
        std::vector<uint8_t> Record(RecordSize, static_cast<uint8_t>(No * 5 + 3));
        std::memcpy(Record.data(), &No, sizeof No);
        return Record;
    };
    // Each step: records added (positive) or taken back (negative).
    const std::vector<std::vector<int32_t>> Plans = {
        {8, -2, 5},       // back into the written page, then on
        {8, -6, 2},       // every record of the written page and one in memory
        {20, -1, -1, 3},  // the waiting one, then one written
        {16, -9, 9},      // across two written pages
    };
    for (const bool Encrypted : {false, true}) {
        for (const auto& Plan : Plans) {
            SCOPED_TRACE(std::to_string(Encrypted) + " " + std::to_string(Plan[1]));
            TSKNTemporaryRecordManager Records(RecordSize, 4, 4, false);
            Records.SetEncrypted(Encrypted);
            Records.SetMaxCachedRecordCount(3);
            std::vector<int32_t> Held;
            int32_t Next = 0;
            for (const int32_t Step : Plan) {
                for (int32_t i = 0; i < Step; ++i, ++Next) {
                    TSKNPageItemID ID{};
                    ASSERT_TRUE(Records.AddRecord(0, RecordOf(Next).data(), ID));
                    EXPECT_EQ(TSKNTemporaryRecordManager::RecordNoOf(ID),
                              static_cast<int64_t>(Held.size()));
                    Held.push_back(Next);
                }
                for (int32_t i = 0; i < -Step; ++i) {
                    Records.RemoveLastRecord();
                    Held.pop_back();
                }
            }
            ASSERT_EQ(Records.RecordCount(), static_cast<int64_t>(Held.size()));
            ExpectRecordsBothWays(Records, RecordSize, Held, RecordOf);
        }
    }
}

// Compact records leave runs of zero words out: records of every size (under a word, not a
// whole number of words), all zeros, none, zeros at either end, short zero runs between
// values, read back byte for byte forward and backward, reordered, with the last taken back,
// and widened to full width (memory block and spill file) when they pass their memory.
TEST(TemporaryRecordManager, CompactRecordsReadBackAsAddedReorderedTakenBackAndWidened) {
    TScopedTemporaryFolder Folder;
    auto RecordOf = [](int32_t Size, int32_t No) {
        std::vector<uint8_t> Record(static_cast<size_t>(Size), 0);
        for (int32_t At = 0; At < Size; ++At) {
            const int32_t Shape = (No + At / 8) % 6;
            // Zero runs of several words, single zero words, bytes alone, a full tail.
            if (Shape == 1 || (Shape == 2 && At % 8 == 3) || (No % 5 == 0 && At >= Size - 3) ||
                No % 7 == 1)
                Record[static_cast<size_t>(At)] = static_cast<uint8_t>(No * 31 + At + 1);
        }
        if (No % 7 == 2) std::fill(Record.begin(), Record.end(), 0);
        return Record;
    };
    for (const int32_t Size : {1, 5, 8, 13, 64, 203, 4096}) {
        for (const int64_t Memory : {int64_t{1} << 30, int64_t{0}}) {
            SCOPED_TRACE(std::to_string(Size) + " bytes, memory " + std::to_string(Memory));
            TSKNTemporaryRecordManager Records(Size, 4, 4, false);
            Records.SetMaxCachedRecordCount(3);
            Records.KeepCompact(Memory);
            std::vector<int32_t> Held;
            const int64_t WidenedBefore = SKNTemporaryCompactRecordsWidened();
            for (int32_t No = 0; No < 40; ++No) {
                TSKNPageItemID ID{};
                ASSERT_TRUE(Records.AddRecord(0, RecordOf(Size, No).data(), ID)) << No;
                Held.push_back(No);
            }
            Records.RemoveLastRecord();
            Held.pop_back();
            // Full-width records keep three in memory: the rest spilled once widened.
            EXPECT_EQ(Records.Compact(), Memory > 0);
            EXPECT_EQ(SKNTemporaryCompactRecordsWidened() > WidenedBefore, Memory == 0);
            EXPECT_EQ(Records.CachedRecordCount(), Memory > 0 ? 39 : 3);
            if (Records.Compact()) {
                EXPECT_LT(Records.CompactBytes(), int64_t{39} * Size + 39 * 16);
                std::vector<uint32_t> Order;
                for (uint32_t i = 0; i < 39; ++i) Order.push_back((i * 17 + 5) % 39);
                Records.ReorderCachedRecords(Order);
                std::vector<int32_t> Moved;
                for (const uint32_t From : Order) Moved.push_back(Held[From]);
                Held = Moved;
                Records.RemoveLastRecord();
                Held.pop_back();
                TSKNPageItemID ID{};
                ASSERT_TRUE(Records.AddRecord(0, RecordOf(Size, 99).data(), ID));
                Held.push_back(99);
            }
            ExpectRecordsBothWays(Records, Size, Held,
                                  [&](int32_t No) { return RecordOf(Size, No); });
            // Emptied, the store takes compact records again.
            Records.Empty(0);
            EXPECT_TRUE(Records.Compact());
            EXPECT_EQ(Records.RecordCount(), 0);
        }
    }
}

// Compact records that fill many blocks widen when they pass their memory: the first ones into
// the memory block, the others into the spill file (in order, each block given up as its
// records are wide, or after a reorder, every block kept until all are), and the records
// added after them follow; all read back as added, forward and backward.
TEST(TemporaryRecordManager, CompactRecordsOfManyBlocksWidenInOrderOrReordered) {
    TScopedTemporaryFolder Folder;
    constexpr int32_t Size = 203;
    auto RecordOf = [](int32_t No) {
        std::vector<uint8_t> Record(static_cast<size_t>(Size), 0);
        std::memcpy(Record.data(), &No, sizeof No);
        // A text of its own length, zeros behind it.
        for (int32_t At = 8; At < 8 + No % 150; ++At)
            Record[static_cast<size_t>(At)] = static_cast<uint8_t>('a' + (No + At) % 26);
        return Record;
    };
    const struct {
        const char* Name;
        int32_t MaxCached;  // full-width records kept in memory once widened
        bool Reordered;
    } Cases[] = {{"in order", 700, false},
                 {"in order, most in memory", 1900, false},
                 {"reordered", 700, true},
                 {"in order, none in memory", 0, false}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSKNTemporaryRecordManager Records(Size, 16, 64, false);
        Records.SetMaxCachedRecordCount(Case.MaxCached);
        Records.KeepCompact(int64_t{400} << 10);
        std::vector<int32_t> Held;
        int32_t No = 0;
        auto Add = [&](int32_t Count) {
            for (int32_t i = 0; i < Count; ++i, ++No) {
                TSKNPageItemID ID{};
                ASSERT_TRUE(Records.AddRecord(0, RecordOf(No).data(), ID)) << No;
                Held.push_back(No);
            }
        };
        Add(1500);
        ASSERT_TRUE(Records.Compact());
        if (Case.Reordered) {
            std::vector<uint32_t> Order;
            for (uint32_t i = 0; i < Held.size(); ++i)
                Order.push_back((i * 7 + 3) % static_cast<uint32_t>(Held.size()));
            Records.ReorderCachedRecords(Order);
            std::vector<int32_t> Moved;
            for (const uint32_t From : Order) Moved.push_back(Held[From]);
            Held = Moved;
        }
        // Over 400 KiB of records of about 90 bytes compact: past the memory by far.
        Add(4000);
        EXPECT_FALSE(Records.Compact());
        EXPECT_EQ(Records.CachedRecordCount(), std::min<int32_t>(Case.MaxCached, 5500));
        EXPECT_EQ(Records.SpillFile() != nullptr, Case.MaxCached < 5500);
        Records.RemoveLastRecord();
        Held.pop_back();
        ExpectRecordsBothWays(Records, Size, Held, RecordOf);
    }
}

// A spilled index page reads back as it was last written; a byte turned over, or an earlier
// image of the page put back, is found when it is read. Every write of a page takes a key
// stream of its own when encrypted: two images of the page do not differ on the disk as they
// differ in what they hold.
TEST(TemporaryPageManager, ASpilledPageReadsBackAsLastWrittenOrRaises) {
    TScopedTemporaryFolder Folder;
    constexpr int32_t Size = 4096;
    const struct {
        const char* Name;
        int32_t Flipped;  // a byte of the page in the file turned over; -1 none
        bool EarlierImage;
    } Cases[] = {
        {"as written", -1, false},
        {"the first byte", 0, false},
        {"a byte of the free space", 2047, false},
        {"the last byte", Size - 1, false},
        {"an earlier image", -1, true},
    };
    for (const bool Encrypted : {false, true}) {
        for (const auto& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Name) + (Encrypted ? " encrypted" : " plain"));
            TSKNTemporaryPageManager Pages(false, Encrypted);
            Pages.SetMaxMemoryPageCount(0);
            TSKNPage Page(&Pages);
            Pages.InternalAddPage(Page);
            const int32_t PageNo = Page.PageNo();
            uint8_t* Bytes = Page.PageBuffer();
            std::memset(Bytes, 0, Size);
            std::memcpy(Bytes, "FIRSTIMAGE", 10);
            const std::vector<uint8_t> First(Bytes, Bytes + Size);
            Pages.InternalWritePage(Page);
            const int Handle = Pages.SpillFile()->Handle();
            const off_t At = static_cast<off_t>(PageNo) * Size;
            std::vector<uint8_t> OnDiskFirst(Size);
            ASSERT_EQ(pread(Handle, OnDiskFirst.data(), Size, At), Size);
            std::memcpy(Bytes, "OTHERIMAGE", 10);
            Bytes[3000] = 0x42;
            const std::vector<uint8_t> Second(Bytes, Bytes + Size);
            Pages.InternalWritePage(Page);
            std::vector<uint8_t> OnDisk(Size);
            ASSERT_EQ(pread(Handle, OnDisk.data(), Size, At), Size);
            bool SameDifference = true;
            for (size_t i = 0; i < static_cast<size_t>(Size); ++i)
                SameDifference &= (OnDiskFirst[i] ^ OnDisk[i]) == (First[i] ^ Second[i]);
            EXPECT_EQ(SameDifference, !Encrypted);
            EXPECT_EQ(OnDisk == Second, !Encrypted);

            if (Case.Flipped >= 0) OnDisk[static_cast<size_t>(Case.Flipped)] ^= 0x10;
            if (Case.EarlierImage) OnDisk = OnDiskFirst;
            ASSERT_EQ(pwrite(Handle, OnDisk.data(), Size, At), Size);
            TSKNPage Back(&Pages);
            Back.SetPageNo(PageNo);
            bool Read = false;
            const int32_t Code = CodeOf([&] { Read = Pages.InternalReadPage(Back); });
            if (Case.Flipped < 0 && !Case.EarlierImage) {
                EXPECT_EQ(Code, 0);
                EXPECT_TRUE(Read);
                EXPECT_EQ(std::vector<uint8_t>(Back.PageBuffer(), Back.PageBuffer() + Size),
                          Second);
            } else {
                EXPECT_EQ(Code, ecTempSpillCheckFailed);
            }
        }
    }
}
