// The memory engine: slots and record numbers of the record store, navigation and the cursor
// after a delete, B-tree indexes in the table's page store, BLOB values and the freeing of
// their blocks, the page store's reuse and stream form, and the "MEMORY" database object.

#include "engine/storage/tables/memory_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/record_bitmap.h"
#include "error_codes.h"
#include "refusing_index.h"
#include "test_cursor.h"
#include "test_index_defs.h"
#include "test_session.h"

namespace {

using IDs = std::vector<int32_t>;

// A memory table PEOPLE with ID (integer), NAME (string 20) and DATA (BLOB), made through the
// "MEMORY" database with a session and a cursor. Rows are cursor record buffers.
class MemoryTable : public ::testing::Test {
protected:
    void Create(const std::vector<std::pair<std::string, std::vector<std::string>>>& Indexes = {},
                int32_t BLOBBlockSize = SKNDefaultBLOBBlockSize,
                TSKNCompressionAlgorithm Algorithm = acaNone) {
        for (const auto& [Name, Type] : std::vector<std::pair<std::string, TSKNAdvancedFieldType>>{
                 {"ID", aftInteger}, {"NAME", aftString}, {"DATA", aftBlob}}) {
            TSKNFieldDef* Def = FieldDefs.AddCreated();
            Def->SetName(Name);
            Def->SetFieldDefDataType(Type, Type == aftString ? 20 : 0);
            Def->SetBLOBBlockSize(BLOBBlockSize);
            Def->SetBLOBCompressionAlgorithm(Algorithm);
            Def->SetBLOBCompressionMode(Algorithm == acaNone ? 0 : 6);
        }
        FieldDefs.RecalcFieldOffsets();
        for (const auto& [Name, Columns] : Indexes)
            IndexDefs.InternalAdd(MakeIndexDef(Name, Columns, Name == "ByID", false));
        Session.SetSessionID(7);
        Cursor = std::make_unique<TTestCursor>(&FieldDefs);
        Cursor->SetSession(&Session);
        Cursor->SetTableName("PEOPLE");
        Table = static_cast<TSKNMemoryTableData*>(Database->CreateTableData(Cursor.get()));
        Table->CreateTable(Cursor.get(), FieldDefs, IndexDefs, ConstraintDefs);
        Current = NewRow();
        Cursor->SetCurrentRecordBuffer(Current.data());
    }

    std::vector<uint8_t> NewRow() {
        std::vector<uint8_t> Row(static_cast<size_t>(Cursor->RecordBufferSize()), 0);
        Cursor->InternalInitRecord(Row.data(), true);
        return Row;
    }
    int32_t Offset(int32_t FieldNo) {
        return Table->FieldManager()->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset();
    }
    std::vector<uint8_t> Row(int32_t ID, const std::string& Name = "") {
        std::vector<uint8_t> Record = NewRow();
        std::memcpy(Record.data() + Offset(0), &ID, 4);
        SetFieldNull(false, 0, Record.data());
        std::memcpy(Record.data() + Offset(1), Name.c_str(), Name.size() + 1);
        SetFieldNull(false, 1, Record.data());
        return Record;
    }
    int32_t IDOf(const uint8_t* Record) {
        int32_t ID = 0;
        std::memcpy(&ID, Record + Offset(0), 4);
        return ID;
    }
    int32_t CurrentID() { return IDOf(Current.data()); }

    // Inserts the row through the cursor; answers its slot.
    int32_t Insert(std::vector<uint8_t> Record) {
        Current = std::move(Record);
        Cursor->SetCurrentRecordBuffer(Current.data());
        TSKNCursor* Inserting = Cursor.get();
        EXPECT_TRUE(Table->InsertRecord(Inserting));
        return Cursor->CurrentRecordID.PageNo;
    }
    // Reads the record of the slot into the current buffer and deletes it.
    bool Delete(int32_t Slot) {
        Cursor->CurrentRecordID = {Slot, 0};
        Cursor->FirstPosition = Cursor->LastPosition = false;
        Table->GetRecordBuffer(Cursor.get(), grmCurrent);
        return Table->DeleteRecord(Cursor.get());
    }
    // Reads the record of the slot into the current buffer and keeps it as stored in the edit
    // buffer, as the cursor does before an update.
    void BeginEdit(int32_t Slot) {
        Cursor->CurrentRecordID = {Slot, 0};
        Cursor->FirstPosition = Cursor->LastPosition = false;
        ASSERT_EQ(Table->GetRecordBuffer(Cursor.get(), grmCurrent), grrOK);
        Edit = Current;
        Cursor->SetEditRecordBuffer(Edit.data());
    }
    // The IDs the cursor reads walking its whole view one way.
    IDs Walk(bool Forward) {
        Cursor->FirstPosition = Forward;
        Cursor->LastPosition = !Forward;
        IDs Read;
        while (Table->GetRecordBuffer(Cursor.get(), Forward ? grmNext : grmPrior) == grrOK &&
               Read.size() < 10000)
            Read.push_back(CurrentID());
        return Read;
    }
    int32_t IndexID(const std::string& Name) {
        return Table->IndexManager()->IndexDefs().GetIndexDefByName(Name)->ObjectID();
    }

    // Writes Value into the DATA field of the current buffer through a new BLOB stream.
    void WriteBLOB(const std::string& Value) {
        std::unique_ptr<TSKNStream> Stream(
            Table->InternalCreateBlobStream(Cursor.get(), false, 2, bomWrite));
        if (!Value.empty()) Stream->WriteBuffer(Value.data(), static_cast<int32_t>(Value.size()));
        Stream->SetModified(true);
        Table->WriteBLOBFieldToRecordBuffer(Cursor.get(), 2, Stream.get());
    }
    // The DATA value of the current buffer; nullopt when the field is null.
    std::optional<std::string> ReadBLOB() {
        if (IsFieldNull(2, Current.data())) return std::nullopt;
        std::unique_ptr<TSKNStream> Stream(
            Table->InternalCreateBlobStream(Cursor.get(), false, 2, bomRead));
        std::string Value(static_cast<size_t>(Stream->Size()), '\0');
        Stream->SetPosition(0);
        if (!Value.empty()) Stream->ReadBuffer(Value.data(), static_cast<int32_t>(Value.size()));
        return Value;
    }
    static int64_t Allocated() { return GlobalMemoryManager->TotalMemAllocated(); }

    std::unique_ptr<TSKNMemoryDatabaseData> Database = std::make_unique<TSKNMemoryDatabaseData>();
    TSKNMemoryTableData* Table = nullptr;
    TTestSession Session;
    TSKNFieldDefs FieldDefs;
    TSKNIndexDefs IndexDefs;
    TSKNConstraintDefs ConstraintDefs;
    std::unique_ptr<TTestCursor> Cursor;
    std::vector<uint8_t> Current;
    std::vector<uint8_t> Edit;
};

TEST_F(MemoryTable, SlotsAreReusedOnlyOnceTheTableIsEmptyAndRecordNumbersCountLiveSlots) {
    Create();
    EXPECT_EQ(Insert(Row(1)), 0);
    EXPECT_EQ(Insert(Row(2)), 1);
    EXPECT_EQ(Insert(Row(3)), 2);
    ASSERT_TRUE(Delete(1));
    EXPECT_EQ(Insert(Row(4)), 3);
    TSKNMemoryRecordManager& Records = *Table->MemoryRecordManager();
    EXPECT_EQ(Records.RecordCount(), 3);
    for (const auto& [Slot, RecNo] :
         std::vector<std::pair<int32_t, int64_t>>{{0, 1}, {2, 2}, {3, 3}}) {
        Cursor->CurrentRecordID = {Slot, 0};
        EXPECT_EQ(Table->InternalGetRecNo(Cursor.get()), RecNo) << Slot;
        Table->InternalSetRecNo(Cursor.get(), RecNo);
        EXPECT_EQ(Cursor->CurrentRecordID.PageNo, Slot) << RecNo;
    }
    // A number that names no record leaves the cursor where it is.
    Table->InternalSetRecNo(Cursor.get(), 4);
    EXPECT_EQ(Cursor->CurrentRecordID.PageNo, 3);
    EXPECT_EQ(Walk(true), (IDs{1, 3, 4}));
    EXPECT_EQ(Walk(false), (IDs{4, 3, 1}));
    // A deleted slot cannot be read or deleted again.
    Cursor->CurrentRecordID = {1, 0};
    Cursor->FirstPosition = Cursor->LastPosition = false;
    EXPECT_EQ(Table->GetRecordBuffer(Cursor.get(), grmCurrent), grrError);
    EXPECT_FALSE(Table->DeleteRecord(Cursor.get()));

    for (int32_t Slot : {3, 0, 2}) ASSERT_TRUE(Delete(Slot));
    EXPECT_EQ(Records.RecordCount(), 0);
    EXPECT_EQ(Records.FirstRecordID(), 0);
    EXPECT_EQ(Records.LastRecordID(), 0);
    EXPECT_EQ(Walk(true), IDs{});
    EXPECT_EQ(Insert(Row(5)), 0);
    EXPECT_EQ(Walk(true), IDs{5});
}

TEST_F(MemoryTable, RecordNumbersWalkTheDeleteFlagsAcrossBytes) {
    Create();
    for (int32_t ID = 0; ID < 30; ++ID) Insert(Row(ID));
    // Slot 8 (the first bit of the second flag byte) and a few more go.
    for (int32_t Slot : {8, 3, 17, 23}) ASSERT_TRUE(Delete(Slot));
    Table->InternalSetRecNo(Cursor.get(), 8);
    EXPECT_EQ(Cursor->CurrentRecordID.PageNo, 9);
    IDs Live;
    for (int32_t Slot = 0; Slot < 30; ++Slot)
        if (Slot != 8 && Slot != 3 && Slot != 17 && Slot != 23) Live.push_back(Slot);
    for (size_t i = 0; i < Live.size(); ++i) {
        const auto RecNo = static_cast<int64_t>(i + 1);
        Table->InternalSetRecNo(Cursor.get(), RecNo);
        EXPECT_EQ(Cursor->CurrentRecordID.PageNo, Live[i]);
        EXPECT_EQ(Table->InternalGetRecNo(Cursor.get()), RecNo);
    }
    EXPECT_EQ(Walk(true), Live);
    EXPECT_EQ(Table->InternalGetRecordCount(Cursor.get()), 26);
}

// The store grows three slots at a time: records written before a growth keep their bytes
// after it, and updates and deletes reach slots in every block.
TEST(MemoryRecordStore, RecordsKeepTheirBytesAcrossGrowthSteps) {
    TSKNMemoryRecordManager Records(5, 3);
    auto Bytes = [](int32_t Value) {
        return std::vector<uint8_t>{static_cast<uint8_t>(Value), 1, 2, 3,
                                    static_cast<uint8_t>(Value * 7)};
    };
    for (int32_t i = 0; i < 10; ++i) {
        TSKNPageItemID ID{};
        ASSERT_TRUE(Records.AddRecord(0, Bytes(i).data(), ID));
        EXPECT_EQ(ID.PageNo, i);
    }
    EXPECT_EQ(Records.AllocatedRecordCount(), 12);
    ASSERT_TRUE(Records.UpdateRecord(0, Bytes(40).data(), TSKNPageItemID{4, 0}));
    TSKNPageItemID Gone{7, 0};
    ASSERT_TRUE(Records.DeleteRecord(0, Gone));
    for (int32_t i = 0; i < 10; ++i) {
        const uint8_t* Stored = Records.StoredRecord(TSKNPageItemID{i, 0});
        if (i == 7) {
            EXPECT_EQ(Stored, nullptr);
            continue;
        }
        ASSERT_NE(Stored, nullptr) << i;
        EXPECT_EQ(std::vector<uint8_t>(Stored, Stored + 5), Bytes(i == 4 ? 40 : i)) << i;
    }
    EXPECT_EQ(Records.StoredRecord(TSKNPageItemID{10, 0}), nullptr);
    EXPECT_EQ(Records.RecordCount(), 9);
}

TEST_F(MemoryTable, ApproximateRecordNumbersSpreadTheSlotsOverTheRecordCount) {
    Create();
    TSKNMemoryRecordManager& Records = *Table->MemoryRecordManager();
    EXPECT_EQ(Records.GetApproximateRecNo(7, {0, 0}), -1);
    Insert(Row(1));
    EXPECT_EQ(Records.GetApproximateRecNo(7, {0, 0}), 1);
    // Slots 0..10 with 1..9 deleted: two records over a span of ten slots.
    for (int32_t ID = 2; ID <= 11; ++ID) Insert(Row(ID));
    for (int32_t Slot = 1; Slot <= 9; ++Slot) ASSERT_TRUE(Delete(Slot));
    EXPECT_EQ(Records.GetApproximateRecNo(7, {0, 0}), 1);
    EXPECT_EQ(Records.GetApproximateRecNo(7, {5, 0}), 1);  // 0.5 rounds to even: 0, then + 1
    EXPECT_EQ(Records.GetApproximateRecNo(7, {6, 0}), 2);
    EXPECT_EQ(Records.GetApproximateRecNo(7, {10, 0}), 2);
    EXPECT_EQ(Records.GetApproximateRecNo(7, {11, 0}), -1);
    EXPECT_EQ(Records.GetApproximateRecNo(7, {-1, 0}), -1);
    // Five records in slots 0..4: the estimate is exact.
    Table->EmptyTable(Cursor.get());
    for (int32_t ID = 1; ID <= 5; ++ID) Insert(Row(ID));
    for (int32_t Slot = 0; Slot < 5; ++Slot)
        EXPECT_EQ(Records.GetApproximateRecNo(7, {Slot, 0}), Slot + 1);
}

TEST_F(MemoryTable, DeletingMovesTheCursorToTheNextThePriorOrTheFirstPosition) {
    Create();
    for (int32_t ID = 1; ID <= 3; ++ID) Insert(Row(ID));
    ASSERT_TRUE(Delete(1));
    EXPECT_EQ(Cursor->CurrentRecordID.PageNo, 2);
    EXPECT_FALSE(Cursor->FirstPosition);
    ASSERT_TRUE(Delete(2));
    EXPECT_EQ(Cursor->CurrentRecordID.PageNo, 0);
    EXPECT_FALSE(Cursor->FirstPosition || Cursor->LastPosition);
    ASSERT_TRUE(Delete(0));
    EXPECT_TRUE(Cursor->FirstPosition);
}

TEST_F(MemoryTable, AnInsertShowsTheRecordInTheBitmapOnlyWhenTheViewAcceptsIt) {
    Create();
    for (int32_t ID = 1; ID <= 4; ++ID) Insert(Row(ID * 10));
    bool (*Small)(uint8_t*, void*) = [](uint8_t* Record, void* Dataset) {
        int32_t ID = 0;
        std::memcpy(&ID, Record + *static_cast<int32_t*>(Dataset), sizeof ID);
        return ID < 25;
    };
    int32_t IDOffset = Offset(0);
    Cursor->Dataset = &IDOffset;
    Cursor->SetFilterRecordForTest(reinterpret_cast<void*>(Small));
    TSKNRecordBitmap Bitmap(Table);
    Cursor->SetRecordBitmap(&Bitmap);
    EXPECT_EQ(Table->GetRecordCount(Cursor.get()), 2);
    ASSERT_FALSE(Bitmap.IndexBased());
    const int32_t Accepted = Insert(Row(5));
    const int32_t Refused = Insert(Row(50));
    EXPECT_TRUE(Bitmap.IsRecordVisible(TSKNPageItemID{Accepted, 0}));
    EXPECT_FALSE(Bitmap.IsRecordVisible(TSKNPageItemID{Refused, 0}));
    // A delete hides the record and keeps the bitmap valid.
    ASSERT_TRUE(Delete(Accepted));
    EXPECT_FALSE(Bitmap.IsRecordVisible(TSKNPageItemID{Accepted, 0}));
    EXPECT_EQ(Walk(true), (IDs{10, 20}));
    Cursor->SetRecordBitmap(nullptr);
    Cursor->SetFilterRecordForTest(nullptr);
}

TEST(MemoryRecordManager, LargeRecordsGrowByFewerRecordsNeverPastTheGrowthLimit) {
    // One growth used to take room for a thousand records whatever their size: the first record
    // of a table of 2 MB records took 2 GB.
    const struct {
        int32_t RecordSize;
        int32_t AllocRecordsBy;
        int32_t Grown;
    } Cases[] = {
        {100, SKNMemoryAllocRecordsBy, SKNMemoryAllocRecordsBy},
        {65536, SKNMemoryAllocRecordsBy, 1000},
        {2 << 20, SKNMemoryAllocRecordsBy, 32},
        {(64 << 20) + 8, SKNMemoryAllocRecordsBy, 1},
        {2 << 20, 10, 10},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.RecordSize);
        TSKNMemoryRecordManager Records(Case.RecordSize, Case.AllocRecordsBy);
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

TEST_F(MemoryTable, ZeroRecordOrBlockSizesAreRefused) {
    std::string Message;
    EXPECT_EQ(CodeOf([] { TSKNMemoryRecordManager Records(0, 10); }, &Message),
              ecMemoryRecordSizeZero);
    EXPECT_EQ(Message.rfind("Invalid record size = 0", 0), 0u) << Message;
    Create({}, 0);
    EXPECT_EQ(CodeOf([&] { WriteBLOB("x"); }, &Message), ecMemoryBLOBBlockSizeZero);
    EXPECT_EQ(Message.rfind("Stream block size = 0 is not allowed", 0), 0u) << Message;
    EXPECT_EQ(CodeOf([&] {
                  TSKNFieldDefs None;
                  Table->CreateTable(Cursor.get(), None, IndexDefs, ConstraintDefs);
              }),
              ecMemoryTableWithoutFields);
}

TEST_F(MemoryTable, BTreeIndexesLiveInTheTablesPageStoreAndFollowEveryChange) {
    Create({{"ByID", {"ID"}}, {"ByName", {"NAME"}}});
    // Enough rows for the indexes to split over several pages.
    const int32_t Count = 600;
    for (int32_t ID = Count; ID >= 1; --ID) Insert(Row(ID, "N" + std::to_string(100000 + ID)));
    EXPECT_GT(Table->MemoryPageManager()->PageCount(), 2);
    Cursor->SetIndexID(IndexID("ByID"));
    IDs Ascending;
    for (int32_t ID = 1; ID <= Count; ++ID) Ascending.push_back(ID);
    EXPECT_EQ(Walk(true), Ascending);

    // FindKey through the index.
    std::vector<uint8_t> Key = Row(321);
    Key.resize(static_cast<size_t>(Cursor->KeyBufferSize()));
    Cursor->SetKeyBuffer(Key.data());
    Cursor->SetKeyFieldCount(1);
    ASSERT_TRUE(Table->FindKey(Cursor.get(), scEqual));
    Table->GetRecordBuffer(Cursor.get(), grmCurrent);
    EXPECT_EQ(CurrentID(), 321);

    // Deletes and updates keep the entries in step.
    for (int32_t Slot = 0; Slot < Count; Slot += 2) ASSERT_TRUE(Delete(Slot));
    BeginEdit(1);
    const int32_t Old = CurrentID();
    Current = Row(100000, "LAST");
    Cursor->SetCurrentRecordBuffer(Current.data());
    ASSERT_TRUE(Table->UpdateRecord(Cursor.get()));
    IDs Walked = Walk(true);
    ASSERT_EQ(Walked.size(), static_cast<size_t>(Count / 2));
    EXPECT_EQ(Walked.back(), 100000);
    EXPECT_EQ(std::count(Walked.begin(), Walked.end(), Old), 0);
    EXPECT_TRUE(std::is_sorted(Walked.begin(), Walked.end()));

    // A filter over the index order: odd IDs below 20 only.
    bool (*Small)(uint8_t*, void*) = [](uint8_t* Record, void* Dataset) {
        int32_t ID = 0;
        std::memcpy(&ID, Record + *static_cast<int32_t*>(Dataset), sizeof ID);
        return ID < 20;
    };
    int32_t IDOffset = Offset(0);
    Cursor->Dataset = &IDOffset;
    Cursor->SetFilterRecordForTest(reinterpret_cast<void*>(Small));
    TSKNRecordBitmap Bitmap(Table);
    Cursor->SetRecordBitmap(&Bitmap);
    EXPECT_EQ(Table->GetRecordCount(Cursor.get()), 10);
    EXPECT_EQ(Walk(true), (IDs{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
    Cursor->SetRecordBitmap(nullptr);
    Cursor->SetFilterRecordForTest(nullptr);

    // Emptying frees the entries; the table fills again.
    Table->EmptyTable(Cursor.get());
    EXPECT_EQ(Walk(true), IDs{});
    Insert(Row(7));
    EXPECT_EQ(Walk(true), IDs{7});
}

TEST_F(MemoryTable, BLOBValuesReadBackAndAnEmptyWriteMakesTheFieldNull) {
    for (TSKNCompressionAlgorithm Algorithm : {acaNone, acaZLIB}) {
        SCOPED_TRACE(static_cast<int>(Algorithm));
        Database = std::make_unique<TSKNMemoryDatabaseData>();
        FieldDefs.Clear();
        Create({}, 1000, Algorithm);
        std::string Value;
        for (int i = 0; i < 5000; ++i) Value += static_cast<char>('a' + i % 7 + (i / 999) % 3);
        Current = Row(1);
        Cursor->SetCurrentRecordBuffer(Current.data());
        WriteBLOB(Value);
        ASSERT_FALSE(IsFieldNull(2, Current.data()));
        EXPECT_EQ(ReadBLOB(), Value);
        const int32_t Slot = Insert(Current);
        // Read back from the stored record, written again: same size and content.
        Cursor->CurrentRecordID = {Slot, 0};
        ASSERT_EQ(Table->GetRecordBuffer(Cursor.get(), grmCurrent), grrOK);
        const std::optional<std::string> Stored = ReadBLOB();
        EXPECT_EQ(Stored, Value);

        // Direct access copies the compressed bytes out and in.
        TSKNBLOBDescriptor Descriptor;
        void* DescriptorPtr = &Descriptor;
        void* Data = nullptr;
        Table->GetDirectBlobData(Cursor.get(), 2, Current.data(), DescriptorPtr, Data);
        ASSERT_NE(Data, nullptr);
        EXPECT_EQ(Descriptor.UncompressedSize, 5000);
        std::vector<uint8_t> Copy = Row(2);
        Table->SetDirectBlobData(nullptr, 2, Copy.data(), DescriptorPtr, Data);
        Table->FreeDirectBlobData(Cursor.get(), 2, Current.data(), DescriptorPtr, Data);
        EXPECT_EQ(Data, nullptr);
        Current = Copy;
        Cursor->SetCurrentRecordBuffer(Current.data());
        EXPECT_EQ(ReadBLOB(), Value);
        // A stream of another kind is stored in the field's form; an unmodified one is not.
        TSKNMemoryStream Plain;
        Plain.WriteBuffer("plain bytes", 11);
        Table->WriteBLOBFieldToRecordBuffer(Cursor.get(), 2, &Plain);
        EXPECT_EQ(ReadBLOB(), Value);
        Plain.SetModified(true);
        Table->WriteBLOBFieldToRecordBuffer(Cursor.get(), 2, &Plain);
        EXPECT_EQ(ReadBLOB(), "plain bytes");
        const int64_t Before = Allocated();
        WriteBLOB("");
        EXPECT_TRUE(IsFieldNull(2, Current.data()));
        EXPECT_LT(Allocated(), Before);
    }
}

TEST_F(MemoryTable, AnUpdateFreesTheOldBLOBOnlyOnceStoredAndARefusedOneFreesTheNew) {
    Create();
    Current = Row(1);
    Cursor->SetCurrentRecordBuffer(Current.data());
    WriteBLOB("old value");
    const int32_t Slot = Insert(Current);
    const int64_t Stored = Allocated();

    // Editing: the new value goes into the cursor's buffer; the stored one stays readable.
    BeginEdit(Slot);
    WriteBLOB("new value, longer");
    std::vector<uint8_t> StoredCopy(Current.size());
    TSKNPageItemID ID{Slot, 0};
    ASSERT_EQ(Table->ReadRecordByID(7, ID, StoredCopy.data()), grrOK);
    {
        std::vector<uint8_t> Edited = Current;
        Current = StoredCopy;
        Cursor->SetCurrentRecordBuffer(Current.data());
        EXPECT_EQ(ReadBLOB(), "old value");
        Current = Edited;
        Cursor->SetCurrentRecordBuffer(Current.data());
    }
    // Given up: the new block goes, the stored one stays.
    Table->DiscardEditedBLOBs(Cursor.get(), false);
    EXPECT_EQ(Allocated(), Stored);

    // Refused (the record is gone meanwhile): the new block is freed too.
    WriteBLOB("refused value");
    Cursor->CurrentRecordID = {Slot + 5, 0};
    EXPECT_FALSE(Table->UpdateRecord(Cursor.get()));
    EXPECT_EQ(Allocated(), Stored);

    // Stored: the old block goes, the new one is the record's.
    BeginEdit(Slot);
    WriteBLOB("stored value");
    ASSERT_TRUE(Table->UpdateRecord(Cursor.get()));
    Table->GetRecordBuffer(Cursor.get(), grmCurrent);
    EXPECT_EQ(ReadBLOB(), "stored value");
    EXPECT_EQ(Allocated(), Stored + 3);

    // A refused delete frees nothing; a delete frees the record's block.
    Cursor->CurrentRecordID = {Slot + 1, 0};
    EXPECT_FALSE(Table->DeleteRecord(Cursor.get()));
    EXPECT_EQ(Allocated(), Stored + 3);
    ASSERT_TRUE(Delete(Slot));
    EXPECT_LT(Allocated(), Stored);
}

TEST_F(MemoryTable, EmptyingAndDestroyingFreeEveryBlock) {
    const int64_t Start = Allocated();
    Create({{"ByID", {"ID"}}});
    for (int32_t ID = 1; ID <= 50; ++ID) {
        Current = Row(ID);
        Cursor->SetCurrentRecordBuffer(Current.data());
        WriteBLOB(std::string(static_cast<size_t>(ID) * 10, 'v'));
        Insert(Current);
    }
    const int64_t Filled = Allocated();
    Table->EmptyTable(Cursor.get());
    EXPECT_LT(Allocated(), Filled);
    EXPECT_EQ(Table->InternalGetRecordCount(Cursor.get()), 0);
    for (int32_t ID = 1; ID <= 5; ++ID) {
        Current = Row(ID);
        Cursor->SetCurrentRecordBuffer(Current.data());
        WriteBLOB("again");
        Insert(Current);
    }
    // A table that a cursor still has open goes with the database all the same.
    Table->OpenTable(Cursor.get());
    Database.reset();
    EXPECT_EQ(Allocated(), Start);
}

TEST(MemoryPageStore, FreedPageNumbersAreGivenOutAgainLowestFirst) {
    TSKNMemoryPageManager Pages;
    EXPECT_EQ(Pages.PageSize(), 4096);
    EXPECT_EQ(Pages.PageHeaderSize(), 0);
    std::vector<int32_t> Numbers;
    for (int i = 0; i < 60; ++i) {
        TSKNPage* Page = Pages.AddPage(0, 0);
        Page->PageData()[0] = static_cast<uint8_t>(i);
        Page->SetIsDirty(true);
        Numbers.push_back(Page->PageNo());
        Pages.PutPage(Page);
    }
    Pages.ApplyChanges(0);
    EXPECT_EQ(Numbers.front(), 0);
    EXPECT_EQ(Numbers.back(), 59);
    for (int32_t PageNo : {40, 7, 12}) Pages.RemovePage(0, PageNo);
    Pages.ApplyChanges(0);
    EXPECT_EQ(Pages.PageCount(), 57);
    for (int32_t Expected : {7, 12, 40, 60}) {
        TSKNPage* Page = Pages.AddPage(0, 0);
        EXPECT_EQ(Page->PageNo(), Expected);
        EXPECT_EQ(Page->PageData()[0], 0);  // a reused number starts clean
        Pages.PutPage(Page);
    }
    Pages.ApplyChanges(0);
    EXPECT_EQ(Pages.PageCount(), 61);
    // A released number cannot be read.
    Pages.RemovePage(0, 3);
    Pages.ApplyChanges(0);
    EXPECT_EQ(CodeOf([&] { Pages.GetPage(0, 3, 0, false); }), ecMemoryPageReadNotAllocated);
}

TEST(MemoryPageStore, TheStreamFormReloadsEveryPageAndRefusesForgedCounts) {
    TSKNMemoryPageManager Pages;
    for (int i = 0; i < 5; ++i) {
        TSKNPage* Page = Pages.AddPage(0, 0);
        std::memset(Page->PageData(), 'a' + i, 4096);
        Page->SetIsDirty(true);
        Pages.PutPage(Page);
    }
    Pages.RemovePage(0, 2);
    Pages.ApplyChanges(0);
    TSKNMemoryStream Saved;
    Pages.SaveToStream(Saved);
    // Six counts, the page map, and an image of every allocated block (one growth step).
    EXPECT_GE(Saved.Size(), 20 + 50 * 4096);

    TSKNMemoryPageManager Loaded;
    Saved.SetPosition(0);
    Loaded.LoadFromStream(Saved);
    EXPECT_EQ(Loaded.PageCount(), 4);
    EXPECT_EQ(Loaded.LastAllocatedPageNo(), 4);
    EXPECT_FALSE(Loaded.IsPageAllocated(2));
    for (int32_t PageNo : {0, 1, 3, 4}) {
        TSKNPage* Page = Loaded.GetPage(0, PageNo, 0, false);
        EXPECT_EQ(Page->PageData()[4095], 'a' + PageNo);
        Loaded.PutPage(Page);
    }
    TSKNPage* Reused = Loaded.AddPage(0, 0);
    EXPECT_EQ(Reused->PageNo(), 2);
    Loaded.PutPage(Reused);
    Loaded.ApplyChanges(0);

    // Forged headers and a cut stream are refused; the store keeps what it had.
    const std::string Bytes(reinterpret_cast<const char*>(Saved.Buffer()),
                            static_cast<size_t>(Saved.Size()));
    struct TForgery {
        size_t Offset;
        int32_t Value;
        size_t Keep;  // bytes kept of the stream
    };
    for (const TForgery& F :
         {TForgery{0, -1, 0}, TForgery{0, 1 << 30, 0}, TForgery{4, 99, 0}, TForgery{8, 0, 0},
          TForgery{16, 9, 0}, TForgery{20, 0x7FFFFFFF, 0}, TForgery{0, 0, 100}}) {
        std::string Forged = Bytes;
        if (F.Keep)
            Forged.resize(F.Keep);
        else
            std::memcpy(Forged.data() + F.Offset, &F.Value, 4);
        TSKNMemoryStream In;
        In.WriteBuffer(Forged.data(), static_cast<int32_t>(Forged.size()));
        In.SetPosition(0);
        EXPECT_NE(CodeOf([&] { Loaded.LoadFromStream(In); }), 0) << F.Offset;
        EXPECT_EQ(Loaded.PageCount(), 5);
    }
}

// A change that one of three indexes refuses (as a unique index refuses a duplicate) leaves the
// records and every index as they were, whichever index refuses, in a transaction or not.
TEST(MemoryTableRefusals, AChangeAnIndexRefusesLeavesTheRecordsAndEveryIndexAsTheyWere) {
    for (const bool InTransaction : {false, true}) {
        SCOPED_TRACE(InTransaction);
        TSKNMemoryDatabaseData Database;
        TRefusingTable<TSKNMemoryTableData>* Table = nullptr;
        TRefusalBench Bench(
            [&](TSKNCursor&) {
                Table = static_cast<TRefusingTable<TSKNMemoryTableData>*>(
                    Database.AddTableData(std::make_unique<TRefusingTable<TSKNMemoryTableData>>(
                        &Database, SKNMemoryAllocRecordsBy)));
                return Table;
            },
            false);
        Bench.Session.SetInTransaction(InTransaction);
        ExpectRefusedChangesLeaveTheTableAsItWas(Bench, Table->Refusal, true);
    }
}

TEST(MemoryDatabase, NamesItselfCountsObjectIDsFromOneAndGivesSessionsIDZero) {
    TSKNMemoryDatabaseData Database;
    EXPECT_EQ(Database.DatabaseName(), "MEMORY");
    EXPECT_EQ(Database.GetNewObjectId(), 1);
    EXPECT_EQ(Database.GetNewObjectId(), 2);
    TTestSession Session;
    Session.SetSessionID(9);
    Database.ConnectSession(&Session);
    EXPECT_EQ(Session.SessionID(), 0);
    Database.DisconnectSession(&Session);
    TTestCursor Cursor;
    Cursor.SetTableName("T1");
    TSKNTableData* Table = Database.CreateTableData(&Cursor);
    EXPECT_EQ(Table->TableName(), "T1");
    EXPECT_TRUE(Table->DisableTempFiles());
    EXPECT_EQ(Database.FindTableData(&Cursor), Table);
    Table->DeleteTable(nullptr, false);
    EXPECT_EQ(Database.TableDataCount(), 0);
}

}  // namespace
