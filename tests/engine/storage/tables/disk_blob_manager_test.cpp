// The disk BLOB manager over a real database file: where values go by size, values from
// streams and direct data read back after the file is opened again, shared pages freed with
// their last value, the page-full check, item 255 never given and still read both ways, the
// cache on record buffers, damaged locations and pages, emptying and deleting a table's values.

#include "engine/storage/tables/disk_blob_manager.h"

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/btree/page_indexes.h"
#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/cursor_blob_streams.h"
#include "engine/storage/tables/field_manager.h"
#include "page_store_fixture.h"
#include "sample_text.h"
#include "test_fields.h"
#include "test_record_manager.h"

namespace {

using TRecord = std::vector<uint8_t>;

// These are field numbers in the test record: 1 is the BLOB Photo and 2 the memo Notes, after the
// integer Id at 0, as MakeManagers adds them.
constexpr int32_t PhotoField = 1;
constexpr int32_t NotesField = 2;

// Produces repeatable bytes: byte i is i*13/5 plus Seed, cut to a char, so i = 5 with seed 0 gives
// 13. Different seeds give different contents of equal size.
std::string Pattern(int64_t Size, int Seed = 0) {
    std::string Data(static_cast<size_t>(Size), '\0');
    for (int64_t i = 0; i < Size; ++i)
        Data[static_cast<size_t>(i)] = static_cast<char>(i * 13 / 5 + Seed);
    return Data;
}

// Copies the whole stream, whatever its position.
std::string BytesOf(TSKNMemoryStream& Stream) {
    return std::string(reinterpret_cast<const char*>(Stream.Buffer()),
                       static_cast<size_t>(Stream.Size()));
}

class DiskBlobManagerTest : public PageStoreTest {
protected:
    std::string Name() const { return Dir.File("blobs.db"); }

    // Opens the table and stores twelve rows with their values (photos on pages of their own
    // and shared, notes in every other row); Damage may change a row once its values are
    // written.
    void StoreTwelveRows(const std::function<void(int, TRecord&)>& Damage = {}) {
        OpenTable();
        // Photos in rows 0, 3, 6 and 9 are 7000 bytes and get pages of their own. The others run
        // from 300 to 1800 bytes (150 × (i+1)) and share pages, and 60-byte notes go in even rows
        // only. WriteBlobs runs before Damage, so damage changes only the record, never the stored
        // values.
        for (int i = 0; i < 12; ++i) {
            TRecord Row = NewRecord();
            SetStored(Row, PhotoField, Pattern(i % 3 == 0 ? 7000 : 150 * (i + 1), i));
            if (i % 2 == 0) SetStored(Row, NotesField, Pattern(60, i));
            Blobs->WriteBlobs(0, Row.data());
            if (Damage) Damage(i, Row);
            TSKNPageItemID ID;
            ASSERT_TRUE(Records->AddRecord(0, Row.data(), ID));
        }
        // Commits session 0, so the values and records are on disk.
        Pages->ApplyChanges(0);
    }

    void OpenTable(uint16_t PageSize = 4096) {
        // Each call creates a fresh file, so a test starts with no stored values.
        Pages = Create(Name(), PageSize);
        MakeManagers();
        // The BLOB page index is made and committed before any value is stored.
        Blobs->CreateBlobPageIndex();
        Pages->ApplyChanges(-2);
    }

    // Commits, then opens the file again with new managers on the saved metadata.
    void Reopen() {
        // Metadata is saved after the commit and before the managers go, because it carries the
        // index root the new manager needs. Blobs is reset before Pages because it holds the page
        // manager's pointer.
        Pages->ApplyChanges(0);
        TSKNMemoryStream Metadata;
        Blobs->SaveMetadata(Metadata);
        Blobs.reset();
        Pages.reset();
        Pages = Open(Name());
        MakeManagers();
        Metadata.SetPosition(0);
        Blobs->LoadMetadata(Metadata);
    }

    void MakeManagers() {
        // The field manager has no table. The three fields are added, and offsets are recomputed
        // before the record buffer size is read from them.
        Fields = std::make_unique<TSKNBaseFieldManager>(nullptr);
        AddTestField(Fields->FieldDefs(), {"Id", aftInteger, 0});
        AddTestField(Fields->FieldDefs(), {"Photo", aftBlob, 0});
        AddTestField(Fields->FieldDefs(), {"Notes", aftMemo, 0});
        Fields->RecalcFieldOffsets();
        Records =
            std::make_unique<TTestRecordManager>(Fields->FieldDefs().GetMemoryRecordBufferSize());
        Blobs = std::make_unique<TSKNDiskBlobManager>(Pages.get(), Fields.get(), Records.get());
    }

    TRecord NewRecord() const { return NullRecord(Fields->FieldDefs()); }

    // The field gets a changed value of these stored bytes, as a cursor's direct write gives it.
    void SetStored(TRecord& Record, int32_t FieldNo, const std::string& Stored,
                   int32_t NumBlocks = 1) {
        TSKNBLOBDescriptor Descriptor;
        Descriptor.NumBlocks = NumBlocks;
        // The descriptor takes values tied to the length, so reads can check they came back. 500
        // stored bytes read back with a start position of 500 and an uncompressed size of 1000.
        Descriptor.UncompressedSize = static_cast<int64_t>(Stored.size()) * 2;
        Descriptor.StartPosition = static_cast<int64_t>(Stored.size());
        Blobs->SetDirectBlobInfoFromRecordBuffer(0, Record.data(), FieldNo, Descriptor,
                                                 Stored.data());
    }

    // Stores the value and answers its location.
    TSKNPageItemID Store(TRecord& Record, int32_t FieldNo, const std::string& Stored) {
        SetStored(Record, FieldNo, Stored);
        // WriteBlob stores this one field at once, and the location then shows whether it went to
        // a shared page or to a page of its own.
        Blobs->WriteBlob(0, Record.data(), FieldNo);
        return Blobs->GetBlobLocation(Record.data(), FieldNo);
    }

    // The field's stored bytes as a stream copy gives them; the cache entry is let go after.
    std::string ReadStored(TRecord& Record, int32_t FieldNo,
                           TSKNBLOBDescriptor* Descriptor = nullptr) {
        TSKNMemoryStream Stream;
        TSKNBLOBDescriptor Read;
        Blobs->CopyBlobFromRecordBufferToStream(0, Record.data(), FieldNo, Read, Stream);
        // Clearing without force lets go of the unmodified entry the read left, so tests can
        // expect an empty cache afterwards.
        Blobs->ClearBlobInRecordBuffer(Record.data(), FieldNo, false);
        if (Descriptor) *Descriptor = Read;
        return BytesOf(Stream);
    }

    int32_t IndexRoot() const { return Blobs->BlobPageIndex().RootPageNo(); }

    std::unique_ptr<TSKNDiskPageManager> Pages;
    std::unique_ptr<TSKNBaseFieldManager> Fields;
    std::unique_ptr<TTestRecordManager> Records;
    std::unique_ptr<TSKNDiskBlobManager> Blobs;
};

TEST_F(DiskBlobManagerTest, ValuesOfBothKindsSurviveAReopen) {
    OpenTable();
    // 4056 data bytes a page: a stored form of 4031 bytes shares a page, 4032 does not.
    struct TCase {
        int64_t Size;
        bool Small;
    };
    const std::vector<TCase> Cases = {{1, true}, {4031, true}, {4032, false}, {50000, false}};
    std::vector<TRecord> Rows;
    for (const TCase& Case : Cases) {
        Rows.push_back(NewRecord());
        const TSKNPageItemID Location =
            Store(Rows.back(), PhotoField, Pattern(Case.Size, static_cast<int>(Case.Size)));
        // A large value's location uses SKNLargeBlobItemNo as its item, and a shared one uses any
        // other item. IsSmallBlob must agree with where the value went.
        EXPECT_EQ(Location.PageItemNo != SKNLargeBlobItemNo, Case.Small) << Case.Size;
        EXPECT_EQ(Blobs->IsSmallBlob(Case.Size), Case.Small) << Case.Size;
        // Writing leaves no cache entry on the buffer.
        EXPECT_EQ(Blobs->GetBlobCache(Rows.back().data(), PhotoField), nullptr);
    }
    EXPECT_EQ(Blobs->BlobCacheCount(), 0u);
    const TSKNPageItemID Tiny = Blobs->GetBlobLocation(Rows[0].data(), PhotoField);
    // The 1-byte value takes 23 bytes of its shared page in the index: 1 byte of data plus a
    // 22-byte entry head.
    EXPECT_EQ(Blobs->BlobPageIndex().GetBlobPageAllocatedSpace(0, Tiny.PageNo), 1 + 22);

    Reopen();
    for (size_t i = 0; i < Cases.size(); ++i) {
        TSKNBLOBDescriptor Descriptor;
        EXPECT_EQ(ReadStored(Rows[i], PhotoField, &Descriptor),
                  Pattern(Cases[i].Size, static_cast<int>(Cases[i].Size)));
        // After the reopen, every value reads back with one block and with the uncompressed size
        // SetStored gave, twice the stored size.
        EXPECT_EQ(Descriptor.NumBlocks, 1);
        EXPECT_EQ(Descriptor.UncompressedSize, Cases[i].Size * 2);
    }
    // Every read cleared its own entry, so the release check finds nothing left.
    EXPECT_NO_THROW(Blobs->CheckBlobCacheReleased());
}

// A cursor's BLOB stream as the local engine makes it: the value sits in a compressed stream
// that the cursor's stream wraps.
class TWrappingStream : public TSKNStream {
public:
    // FUnder is declared before FValue, so FValue, the compressed stream that writes into it, is
    // destroyed first.
    TWrappingStream(std::unique_ptr<TSKNStream> Value, std::unique_ptr<TStream> Under)
        : FUnder(std::move(Under)), FValue(std::move(Value)) {}
    // Every stream call goes to the value stream; FUnder is only kept alive.
    int32_t Read(void* Buffer, int32_t Count) override { return FValue->Read(Buffer, Count); }
    int32_t Write(const void* Buffer, int32_t Count) override {
        return FValue->Write(Buffer, Count);
    }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        return FValue->Seek(Offset, Origin);
    }
    void SetSize(int64_t NewSize) override { FValue->SetSize(NewSize); }
    TSKNStream* Value() const { return FValue.get(); }

private:
    std::unique_ptr<TStream> FUnder;
    std::unique_ptr<TSKNStream> FValue;
};

class TWrappingServices {
public:
    // Saves the process-wide stream services and installs ones that make TWrappingStream. The
    // destructor puts the saved ones back, so the change lasts only for the test's scope.
    TWrappingServices() : FSaved(CursorBLOBStreamServices) {
        CursorBLOBStreamServices.CreateStream =
            [](std::unique_ptr<TSKNStream> Value, std::unique_ptr<TStream> Under, TSKNCursor*,
               TSKNBLOBOpenMode, int32_t) -> std::unique_ptr<TSKNStream> {
            return std::make_unique<TWrappingStream>(std::move(Value), std::move(Under));
        };
        // Lets the BLOB manager reach the compressed value inside a wrapper; any other stream
        // gives null.
        CursorBLOBStreamServices.TemporaryStreamOf = [](TSKNStream& Stream) -> TSKNStream* {
            auto* Wrapper = dynamic_cast<TWrappingStream*>(&Stream);
            return Wrapper ? Wrapper->Value() : nullptr;
        };
    }
    ~TWrappingServices() { CursorBLOBStreamServices = FSaved; }

private:
    TSKNCursorBLOBStreamServices FSaved;
};

TEST_F(DiskBlobManagerTest, CursorStreamValueIsStoredAsItIsCompressed) {
    OpenTable();
    TWrappingServices Services;
    TSKNBLOBDescriptor Form;
    // Blocks of 1000 bytes over 20000 bytes of text give the 20 blocks checked below.
    Form.BlockSize = 1000;
    Form.CompressionAlgorithm = acaZLIB;
    Form.CompressionMode = 6;
    const std::string Text = CompressibleText(20000);
    auto Under = std::make_unique<TSKNTemporaryStream>();
    auto Value = std::make_unique<TSKNCompressedBLOBStream>(*Under, Form, true, false);
    ASSERT_EQ(Value->Write(Text.data(), static_cast<int32_t>(Text.size())), 20000);
    std::unique_ptr<TSKNStream> Cursor =
        CreateCursorBLOBStream(std::move(Value), std::move(Under), nullptr, bomWrite, NotesField);

    TRecord Row = NewRecord();
    // A stream not marked modified leaves the field as it was.
    Blobs->CopyBlobFromStreamToRecordBuffer(Row.data(), NotesField, *Cursor);
    EXPECT_EQ(Blobs->GetBlobCache(Row.data(), NotesField), nullptr)
        << "an unmodified stream changes nothing";
    Cursor->SetModified(true);
    Blobs->CopyBlobFromStreamToRecordBuffer(Row.data(), NotesField, *Cursor);
    const TSKNDiskBLOBCache* Cache = Blobs->GetBlobCache(Row.data(), NotesField);
    ASSERT_NE(Cache, nullptr);
    EXPECT_TRUE(Cache->Modified);
    EXPECT_EQ(Cache->NumBlocks, 20) << "the value's own blocks, not a conversion";
    EXPECT_FALSE(IsFieldNull(NotesField, Row.data()));
    // WriteBlobs stores the cached compressed blocks, after which the location's page is above 0.
    Blobs->WriteBlobs(0, Row.data());
    EXPECT_GT(Blobs->GetBlobLocation(Row.data(), NotesField).PageNo, 0);

    Reopen();
    TSKNMemoryStream Stored;
    // The read starts from the original descriptor so that its compression settings match; the
    // read fills in the block count and the size.
    TSKNBLOBDescriptor Read = Form;
    Blobs->CopyBlobFromRecordBufferToStream(0, Row.data(), NotesField, Read, Stored);
    Blobs->ClearBlobInRecordBuffer(Row.data(), NotesField, false);
    EXPECT_EQ(Read.NumBlocks, 20);
    EXPECT_EQ(Read.UncompressedSize, 20000);
    Stored.SetPosition(0);
    // The stored bytes are the compressed form, so only a compressed stream over them gives the
    // text back.
    TSKNCompressedBLOBStream Back(Stored, Read, false, false);
    std::string Out(20000, '\0');
    EXPECT_EQ(Back.Read(Out.data(), 20000), 20000);
    EXPECT_EQ(Out, Text);
}

TEST_F(DiskBlobManagerTest, DeletingTheLastValueOfASharedPageFreesThePage) {
    OpenTable();
    TRecord First = NewRecord();
    TRecord Second = NewRecord();
    const TSKNPageItemID A = Store(First, PhotoField, Pattern(100));
    const TSKNPageItemID B = Store(Second, NotesField, Pattern(200));
    // The 100-byte and 200-byte values land on the same shared page, although they are in
    // different fields of different records.
    ASSERT_EQ(A.PageNo, B.PageNo);
    Pages->ApplyChanges(0);
    // After the commit, exactly the index root and the shared page are in use.
    EXPECT_TRUE(MapsAreConsistent(Name(), {IndexRoot(), A.PageNo}));

    Blobs->DeleteBlob(0, First.data(), PhotoField);
    // A deleted value's location becomes page -1 with item 65535.
    EXPECT_EQ(Blobs->GetBlobLocation(First.data(), PhotoField), (TSKNPageItemID{-1, 65535}));
    // Only the 200-byte value and its 22-byte head stay counted: 222.
    EXPECT_EQ(Blobs->BlobPageIndex().GetBlobPageAllocatedSpace(0, A.PageNo), 222);
    EXPECT_EQ(ReadStored(Second, NotesField), Pattern(200));
    Blobs->DeleteBlob(0, Second.data(), NotesField);
    // With its last value gone, the page leaves the index, shown as -1, and is freed on commit.
    EXPECT_EQ(Blobs->BlobPageIndex().GetBlobPageAllocatedSpace(0, A.PageNo), -1);
    Pages->ApplyChanges(0);
    EXPECT_TRUE(MapsAreConsistent(Name(), {IndexRoot()}));
    // Deleting again finds nothing stored.
    EXPECT_NO_THROW(Blobs->DeleteBlob(0, Second.data(), NotesField));
}

TEST_F(DiskBlobManagerTest, AFreedSharedPageLeavesTheIndexEvenWhenItCountedMore) {
    OpenTable();
    TRecord Row = NewRecord();
    const TSKNPageItemID Location = Store(Row, PhotoField, Pattern(100));
    // The index is made to count 500 more bytes than the page holds. Deleting the only value must
    // still free the page and take it out of the index.
    Blobs->BlobPageIndex().AddBlob(0, 500, Location.PageNo);
    Blobs->DeleteBlob(0, Row.data(), PhotoField);
    EXPECT_EQ(Blobs->BlobPageIndex().GetBlobPageAllocatedSpace(0, Location.PageNo), -1);
    // The next value gets a page that exists.
    TRecord Next = NewRecord();
    // The next value must go to a page that really exists, and it reads back after the commit.
    const TSKNPageItemID Again = Store(Next, PhotoField, Pattern(100, 1));
    Pages->ApplyChanges(0);
    EXPECT_EQ(ReadStored(Next, PhotoField), Pattern(100, 1));
    EXPECT_TRUE(MapsAreConsistent(Name(), {IndexRoot(), Again.PageNo}));
}

TEST_F(DiskBlobManagerTest, EmptyValueDeletesTheOldOneAndLeavesNoLocation) {
    OpenTable();
    // The sizes give one shared value (300 bytes) and one on pages of its own (9000 bytes).
    for (const int64_t Size : {300, 9000}) {
        SCOPED_TRACE(Size);
        TRecord Row = NewRecord();
        Store(Row, PhotoField, Pattern(Size));
        Pages->ApplyChanges(0);
        TSKNMemoryStream Empty;
        // An empty stream marked modified clears the value: the field becomes null, and writing
        // then deletes the stored bytes.
        Empty.SetModified(true);
        Blobs->CopyBlobFromStreamToRecordBuffer(Row.data(), PhotoField, Empty);
        EXPECT_TRUE(IsFieldNull(PhotoField, Row.data()));
        Blobs->WriteBlob(0, Row.data(), PhotoField);
        EXPECT_EQ(Blobs->GetBlobLocation(Row.data(), PhotoField), (TSKNPageItemID{-1, 65535}));
        EXPECT_EQ(Blobs->BlobCacheCount(), 0u);
        Pages->ApplyChanges(0);
        EXPECT_TRUE(MapsAreConsistent(Name(), {IndexRoot()}));
    }
}

TEST_F(DiskBlobManagerTest, OfferedPageWithoutRoomRaisesAndStaysAsItWas) {
    OpenTable();
    TRecord Big = NewRecord();
    const TSKNPageItemID Location = Store(Big, PhotoField, Pattern(3000));
    // The index believes the page holds 22 bytes; it holds 3022.
    Blobs->BlobPageIndex().DeleteBlob(0, 3000, Location.PageNo);
    Pages->ApplyChanges(0);
    std::string Before;
    {
        TSKNPageHolder Page(*Pages, Pages->GetPage(0, Location.PageNo, ptTableBlob, false));
        Before.assign(reinterpret_cast<const char*>(Page->PageBuffer()), Page->PageSize());
    }
    TRecord Row = NewRecord();
    SetStored(Row, PhotoField, Pattern(2000));
    std::string Message;
    // The index offers this page for the 2000-byte value, which needs 2022 bytes with its head.
    // Since 3024 + 2022 = 5046 is over 4056, the write raises instead of writing past the page.
    EXPECT_EQ(CodeOf([&] { Blobs->WriteBlob(0, Row.data(), PhotoField); }, &Message),
              ecBlobPageFull);
    EXPECT_NE(Message.find("Cannot add blob. Page is full: BlobCount=1, BlobOffset=3024, "
                           "BlobSize=2022, PageDataSize=4056, SizeInBlobPageIndex=22"),
              std::string::npos)
        << Message;
    {
        TSKNPageHolder Page(*Pages, Pages->GetPage(0, Location.PageNo, ptTableBlob, false));
        // The page is byte for byte what it was before the failed write.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(Page->PageBuffer()), Page->PageSize()),
                  Before);
    }
    const TSKNDiskBLOBCache* Pending = Blobs->GetBlobCache(Row.data(), PhotoField);
    ASSERT_NE(Pending, nullptr) << "the changed value is kept for another try";
    EXPECT_TRUE(Pending->Modified);
    // A forced clear drops the pending value, and cancelling discards session 0's page changes.
    Blobs->ClearBlobInRecordBuffer(Row.data(), PhotoField, true);
    Pages->CancelChanges(0);
}

TEST_F(DiskBlobManagerTest, SharedPageBeyond255ValuesNeverUsesItem255) {
    // Pages of 16384 bytes fit all 300 ten-byte values on one page.
    OpenTable(16384);
    // Every row starts as a copy of the same null record.
    std::vector<TRecord> Rows(300, NewRecord());
    std::set<int32_t> PagesUsed;
    for (size_t i = 0; i < Rows.size(); ++i) {
        const TSKNPageItemID Location =
            Store(Rows[i], PhotoField, Pattern(10, static_cast<int>(i)));
        EXPECT_NE(Location.PageItemNo, SKNAmbiguousBlobItemNo);
        EXPECT_NE(Location.PageItemNo, SKNLargeBlobItemNo);
        PagesUsed.insert(Location.PageNo);
    }
    EXPECT_EQ(PagesUsed.size(), 1u) << "all 300 share one page";
    // Row 255 gets item 256, so item 255 is skipped rather than given out.
    EXPECT_EQ(Blobs->GetBlobLocation(Rows[255].data(), PhotoField).PageItemNo, 256);
    Reopen();
    // The neighbours of where 255 would have been go; every other value stays whole.
    Blobs->DeleteBlob(0, Rows[254].data(), PhotoField);
    Blobs->DeleteBlob(0, Rows[255].data(), PhotoField);
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (i == 254 || i == 255) continue;
        ASSERT_EQ(ReadStored(Rows[i], PhotoField), Pattern(10, static_cast<int>(i))) << i;
    }
}

TEST_F(DiskBlobManagerTest, Item255IsReadAndDeletedAsWhatThePageHolds) {
    OpenTable();
    // A shared page written with item 255, as older files may hold it.
    const int32_t Shared = [&] {
        // The page is built by hand: an entry count of 1, one 22-byte entry head naming item 255,
        // then the five bytes of hello.
        TSKNPageHolder Page(*Pages, Pages->AddPage(0, ptTableBlob));
        uint8_t* Data = Page->PageData();
        EncodeFixed16(Data, 1);
        TSKNBlobEntryHead Head{255, 1, 5, 10};
        Head.Encode(Data + 2);
        std::memcpy(Data + 2 + 22, "hello", 5);
        return Page->PageNo();
    }();
    // The index is told the page holds 27 bytes: 5 of data and 22 of head.
    Blobs->BlobPageIndex().AddBlob(0, 27, Shared);
    TRecord Small = NewRecord();
    // The record points at the hand-made entry with the null flag off, so reading goes to the
    // page.
    Blobs->SetBlobLocation(Small.data(), PhotoField, TSKNPageItemID{Shared, 255});
    SetFieldNull(false, PhotoField, Small.data());

    TRecord Large = NewRecord();
    const TSKNPageItemID LargeLocation = Store(Large, PhotoField, Pattern(6000));
    // The large value's location is rewritten to item 255, so the read must follow what the page
    // holds and not the item number.
    Blobs->SetBlobLocation(Large.data(), PhotoField, TSKNPageItemID{LargeLocation.PageNo, 255});
    Pages->ApplyChanges(0);

    EXPECT_EQ(ReadStored(Small, PhotoField), "hello");
    EXPECT_EQ(ReadStored(Large, PhotoField), Pattern(6000));
    Blobs->DeleteBlob(0, Small.data(), PhotoField);
    Blobs->DeleteBlob(0, Large.data(), PhotoField);
    // After the commit only the index root is in use, so the pages of both values were freed.
    EXPECT_EQ(Blobs->GetBlobLocation(Large.data(), PhotoField), (TSKNPageItemID{-1, 65535}));
    Pages->ApplyChanges(0);
    EXPECT_TRUE(MapsAreConsistent(Name(), {IndexRoot()}));
}

TEST_F(DiskBlobManagerTest, CacheEntriesHangOnRecordBuffersUntilCleared) {
    OpenTable();
    TRecord Row = NewRecord();
    Store(Row, PhotoField, Pattern(500));
    // ReadBlob leaves an unmodified cache entry on the buffer, and a second read reuses it.
    Blobs->ReadBlob(0, Row.data(), PhotoField);
    const TSKNDiskBLOBCache* Cache = Blobs->GetBlobCache(Row.data(), PhotoField);
    ASSERT_NE(Cache, nullptr);
    EXPECT_FALSE(Cache->Modified);
    Blobs->ReadBlob(0, Row.data(), PhotoField);
    EXPECT_EQ(Blobs->GetBlobCache(Row.data(), PhotoField), Cache) << "read once, kept";
    EXPECT_EQ(Blobs->BlobCacheCount(), 1u);
    // While an entry is still held, the release check raises.
    EXPECT_EQ(CodeOf([&] { Blobs->CheckBlobCacheReleased(); }), ecBlobCacheNotReleased);

    // A copy of the buffer names the same entry until either lets it go.
    TRecord Copy = Row;
    // Clearing through the copy lets the entry go for the original as well, since both buffers
    // name it.
    Blobs->ClearBlobInRecordBuffer(Copy.data(), PhotoField, false);
    EXPECT_EQ(Blobs->GetBlobCache(Row.data(), PhotoField), nullptr);
    EXPECT_EQ(Blobs->BlobCacheCount(), 0u);

    void* Data = nullptr;
    TSKNBLOBDescriptor Descriptor;
    // Direct access reads the value into a new cache entry and hands out a pointer into its data.
    // The descriptor is the one SetStored wrote: 500 as start position and 1000 as size.
    Blobs->GetDirectBlobInfoFromRecordBuffer(0, Row.data(), PhotoField, Descriptor, Data);
    EXPECT_EQ(Descriptor.StartPosition, 500);
    EXPECT_EQ(Descriptor.UncompressedSize, 1000);
    EXPECT_EQ(Data, Blobs->GetBlobCache(Row.data(), PhotoField)->BlobData.Data());
    EXPECT_EQ(std::string(static_cast<const char*>(Data), 500), Pattern(500));

    // A changed value survives a clear without force.
    SetStored(Row, PhotoField, "changed");
    // Without force a modified entry stays. A forced clear with a null buffer is accepted, and
    // forcing on the row removes the entry.
    Blobs->ClearBlobInRecordBuffer(Row.data(), PhotoField, false);
    ASSERT_NE(Blobs->GetBlobCache(Row.data(), PhotoField), nullptr);
    Blobs->ClearBlobInRecordBuffer(nullptr, PhotoField, true);
    Blobs->ClearBlobInRecordBuffer(Row.data(), PhotoField, true);
    EXPECT_EQ(Blobs->BlobCacheCount(), 0u);
    EXPECT_NO_THROW(Blobs->CheckBlobCacheReleased());

    // Setting no bytes makes the field null; a null field reads as nothing.
    SetStored(Row, PhotoField, "");
    EXPECT_TRUE(IsFieldNull(PhotoField, Row.data()));
    Blobs->ClearBlobInRecordBuffer(Row.data(), PhotoField, true);
    // With the field null, direct access gives no data and no blocks, and a stream read gives
    // nothing and makes no cache entry.
    Blobs->GetDirectBlobInfoFromRecordBuffer(0, Row.data(), PhotoField, Descriptor, Data);
    EXPECT_EQ(Data, nullptr);
    EXPECT_EQ(Descriptor.NumBlocks, 0);
    EXPECT_EQ(ReadStored(Row, PhotoField), "");
    EXPECT_EQ(Blobs->BlobCacheCount(), 0u);
}

TEST_F(DiskBlobManagerTest, DamagedLocationsAndPagesRaiseAndLeaveNoCacheEntry) {
    OpenTable();
    TRecord Row = NewRecord();
    const TSKNPageItemID Shared = Store(Row, PhotoField, Pattern(40));
    // A filled page of record type, used for the case of a page of the wrong kind.
    const int32_t Stranger = AddFilledPage(*Pages, 0, 3, ptTableRecord);
    Pages->ApplyChanges(0);
    struct TCase {
        const char* What;
        TSKNPageItemID Location;
        int32_t Code;
    };
    // Each bad location must raise its own code, leave no cache entry and write nothing into the
    // stream.
    const std::vector<TCase> Cases = {
        {"page past the file", {1000000, 0}, ecBlobLocationInvalid},
        {"negative page", {-7, 0}, ecBlobLocationInvalid},
        {"item not on the page", {Shared.PageNo, 9}, ecBlobEntryNotFoundForRead},
        {"page of another kind", {Stranger, 0}, ecBlobPageTypeInvalid},
        {"shared page taken for a large one", {Shared.PageNo, 65535}, ecLargeBlobHeadInvalid},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        Blobs->SetBlobLocation(Row.data(), PhotoField, Case.Location);
        TSKNMemoryStream Stream;
        TSKNBLOBDescriptor Descriptor;
        EXPECT_EQ(CodeOf([&] {
                      Blobs->CopyBlobFromRecordBufferToStream(0, Row.data(), PhotoField, Descriptor,
                                                              Stream);
                  }),
                  Case.Code);
        EXPECT_EQ(Blobs->BlobCacheCount(), 0u);
        EXPECT_EQ(Stream.Size(), 0);
    }
    // A shared page whose count runs past its entries.
    {
        TSKNPageHolder Page(*Pages, Pages->GetPage(0, Shared.PageNo, ptTableBlob, false));
        // The entry count is set to 900, far past what the page holds. Both reading and deleting
        // refuse it, and the change is cancelled afterwards.
        EncodeFixed16(Page->PageData(), 900);
        Page->SetIsDirty(true);
    }
    Blobs->SetBlobLocation(Row.data(), PhotoField, Shared);
    EXPECT_EQ(CodeOf([&] { Blobs->ReadBlob(0, Row.data(), PhotoField); }),
              ecBlobPageEntriesInvalid);
    EXPECT_EQ(CodeOf([&] { Blobs->DeleteBlob(0, Row.data(), PhotoField); }),
              ecBlobPageEntriesInvalid);
    EXPECT_EQ(Blobs->BlobCacheCount(), 0u);
    Pages->CancelChanges(0);
    // A field that is not null but names nothing stored cannot be read.
    Blobs->SetBlobLocation(Row.data(), PhotoField, TSKNPageItemID{0, 0});
    SetFieldNull(false, PhotoField, Row.data());
    TSKNMemoryStream Stream;
    TSKNBLOBDescriptor Descriptor;
    void* Data = nullptr;
    EXPECT_EQ(CodeOf([&] {
                  Blobs->CopyBlobFromRecordBufferToStream(0, Row.data(), PhotoField, Descriptor,
                                                          Stream);
              }),
              ecBlobNotReadForStream);
    EXPECT_EQ(CodeOf([&] {
                  Blobs->GetDirectBlobInfoFromRecordBuffer(0, Row.data(), PhotoField, Descriptor,
                                                           Data);
              }),
              ecBlobNotReadForDirectAccess);
    // Field 0 is the integer Id, which holds no BLOB.
    EXPECT_EQ(CodeOf([&] { Blobs->ReadBlob(0, Row.data(), 0); }), ecBlobFieldInvalid);
    // A null cache cannot be saved to a stream.
    EXPECT_EQ(CodeOf([&] { TSKNDiskBlobManager::SaveBlobCacheToStream(nullptr, Stream); }),
              ecBlobCacheMissingForStream);
}

TEST_F(DiskBlobManagerTest, EmptyingFreesEveryValueAndDeletingDropsTheIndex) {
    StoreTwelveRows();
    const int32_t Root = IndexRoot();
    // Empty frees every stored value but keeps the index and its root page, which the emptied
    // table then reuses.
    Blobs->Empty(0);
    // The table empties its records after their values, as a disk table does.
    Records->Empty(0);
    Pages->ApplyChanges(0);
    EXPECT_TRUE(MapsAreConsistent(Name(), {Root}));
    EXPECT_EQ(IndexRoot(), Root);
    // The emptied table takes values again.
    TRecord Row = NewRecord();
    Store(Row, PhotoField, Pattern(80));
    TSKNPageItemID ID;
    ASSERT_TRUE(Records->AddRecord(0, Row.data(), ID));
    // Delete drops the index as well, so its root becomes -1 and no page stays in use.
    Blobs->Delete(0);
    Pages->ApplyChanges(0);
    EXPECT_EQ(IndexRoot(), -1);
    EXPECT_TRUE(MapsAreConsistent(Name(), {}));
}

// Emptying used to stop at the first value it could not delete, and every later value's pages
// stayed taken without a word.
TEST_F(DiskBlobManagerTest, EmptyingGoesOnPastADamagedValueAndCountsWhatItCouldNotFree) {
    StoreTwelveRows([&](int i, TRecord& Row) {
        // The notes of rows 1 and 5 name pages past the file.
        if (i == 1 || i == 5) {
            // Rows 1 and 5 have no notes of their own. Here they get a location past the file and
            // lose their null flag, after the real values were written.
            Blobs->SetBlobLocation(Row.data(), NotesField, TSKNPageItemID{1000000 + i, 0});
            SetFieldNull(false, NotesField, Row.data());
        }
    });
    const int32_t Root = IndexRoot();
    const TSKNDamageReport Report = Blobs->Empty(0);
    // Both bad locations are counted, and the first report names row 1's page, 1000001.
    EXPECT_EQ(Report.Count, 2);
    EXPECT_NE(Report.First.find("Invalid blob location. PageNo=1000001"), std::string::npos)
        << Report.First;
    Records->Empty(0);
    Pages->ApplyChanges(0);
    // Every value that was stored is freed: only the index root stays.
    EXPECT_TRUE(MapsAreConsistent(Name(), {Root}));
    // After the emptying nothing is left to fail, so Delete reports no damage.
    EXPECT_EQ(Blobs->Delete(0).Count, 0);
}

TEST_F(DiskBlobManagerTest, MetadataIsTheIndexRootAndIsCheckedWhenLoaded) {
    OpenTable();
    TSKNMemoryStream Saved;
    Blobs->SaveMetadata(Saved);
    uint8_t Expected[4];
    // The saved metadata is only the index root's page number, as four bytes in EncodeFixed32's
    // form.
    EncodeFixed32(Expected, static_cast<uint32_t>(IndexRoot()));
    EXPECT_EQ(BytesOf(Saved), std::string(reinterpret_cast<char*>(Expected), 4));
    // Roots of -7 and 0 are refused when loaded, and so is a stream holding only three bytes.
    for (const int32_t Root : {-7, 0}) {
        TSKNMemoryStream Bad;
        EncodeFixed32(Expected, static_cast<uint32_t>(Root));
        Bad.Write(Expected, 4);
        Bad.SetPosition(0);
        EXPECT_EQ(CodeOf([&] { Blobs->LoadMetadata(Bad); }), ecBlobMetadataNotRead) << Root;
    }
    TSKNMemoryStream Short;
    Short.Write(Expected, 3);
    Short.SetPosition(0);
    EXPECT_EQ(CodeOf([&] { Blobs->LoadMetadata(Short); }), ecBlobMetadataNotRead);
}

}  // namespace
