// BLOB pages in a database file: the bytes of a shared page's entries, the item numbers it hands
// out, a large value's head, data pages and page list (behind the data, on a page of its own when
// the data fills its last page, across linked list pages), and damaged pages of both kinds.

#include "engine/storage/tables/blob_pages.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/file/page_cache.h"
#include "hex.h"
#include "page_store_fixture.h"

namespace {

// Builds a cache value with the given block count and uncompressed size; data is copied in only
// when Data is non-empty, so an empty string leaves BlobData as default-constructed.
TSKNDiskBLOBCache CacheOf(const std::string& Data, int32_t NumBlocks, int64_t UncompressedSize) {
    TSKNDiskBLOBCache Cache;
    Cache.NumBlocks = NumBlocks;
    Cache.UncompressedSize = UncompressedSize;
    if (!Data.empty()) {
        Cache.BlobData = TSKNMemoryBlock(static_cast<int64_t>(Data.size()));
        std::memcpy(Cache.BlobData.Data(), Data.data(), Data.size());
    }
    return Cache;
}

// Returns exactly DataSize() bytes of the cache's block, so a read that fills less than the block
// shows up as a shorter string.
std::string DataOf(const TSKNDiskBLOBCache& Cache) {
    return std::string(reinterpret_cast<const char*>(Cache.BlobData.Bytes()),
                       static_cast<size_t>(Cache.DataSize()));
}

// Bytes that differ from page to page and within a page, so a misplaced page shows.
std::string Pattern(int64_t Size) {
    std::string Data(static_cast<size_t>(Size), '\0');
    // Integer division makes the steps uneven: bytes 0, 1, 2 and 7 get 0, 4, 8 and 31. The value
    // is truncated to char, so the pattern wraps instead of repeating on page boundaries.
    for (int64_t i = 0; i < Size; ++i) Data[static_cast<size_t>(i)] = static_cast<char>(i * 31 / 7);
    return Data;
}

class BlobPagesTest : public PageStoreTest {
protected:
    // Each test makes its own store at the given page size; the page sizes used here are 512, 4096
    // and 16384.
    void OpenFile(uint16_t PageSize) { Pages = Create(Dir.File("blobs.db"), PageSize); }

    std::string Name() const { return Dir.File("blobs.db"); }

    // Changes a committed page in session 0's copy; CancelChanges(0) brings it back.
    void EditPage(int32_t PageNo, const std::function<void(TSKNPage&)>& Edit) {
        // SKNAnyPageType lets this edit blob and record pages alike. Marking the page dirty is
        // what keeps the edit in the session's copy, where the store's reads will see it.
        TSKNPageHolder Page(*Pages, Pages->GetPage(0, PageNo, SKNAnyPageType, false));
        Edit(*Page.Page());
        Page->SetIsDirty(true);
    }

    int32_t RemovedPageCount() const {
        // Counts the pages session 0 has queued for removal; a session with no info yet counts as
        // 0.
        const TSKNSessionPageInfo* Info = Pages->FindSessionInfo(0);
        return Info ? Info->RemovedPageNumbers.ItemCount : 0;
    }

    std::unique_ptr<TSKNDiskPageManager> Pages;
};

TEST_F(BlobPagesTest, SharedPageEntriesArePackedBehindTheirCountAndClosedUpOnDelete) {
    OpenFile(4096);
    TSKNPageHolder Page(*Pages, Pages->AddPage(0, ptTableBlob));
    TSKNSmallBlobPage Small(Page.Page());
    const TSKNPageItemID A = Small.AddBlob(CacheOf("abc", 1, 10));
    const TSKNPageItemID B = Small.AddBlob(CacheOf("xy", 2, 20));
    EXPECT_EQ(A, (TSKNPageItemID{Page->PageNo(), 0}));
    EXPECT_EQ(B, (TSKNPageItemID{Page->PageNo(), 1}));
    // Layout: a 2-byte entry count, then per entry a 2-byte item number, 4-byte block count,
    // 8-byte data size and 8-byte uncompressed size (22 bytes), then the data. Entry A is 22 + 3 =
    // 25 bytes and B is 22 + 2 = 24, all little-endian.
    EXPECT_EQ(Hex(Page->PageData(), 2 + 22 + 3 + 22 + 2, " "),
              "02 00 "
              "00 00 01 00 00 00 03 00 00 00 00 00 00 00 0a 00 00 00 00 00 00 00 61 62 63 "
              "01 00 02 00 00 00 02 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 78 79");
    EXPECT_EQ(Small.GetEntriesEnd(), 2 + 25 + 24);

    // DeleteBlob returns the bytes freed (A's 25). B moves up behind the count, and the 25 freed
    // bytes at the old end read back as zeros.
    EXPECT_EQ(Small.DeleteBlob(A), 25);
    EXPECT_EQ(Hex(Page->PageData(), 2 + 24 + 25, " "),
              "01 00 "
              "01 00 02 00 00 00 02 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 78 79 " +
                  Hex(std::string(25, '\0'), " "));
    // Filled beforehand so that a failed read can be seen to leave the value exactly as it was.
    TSKNDiskBLOBCache Read = CacheOf("untouched", 7, 7);
    EXPECT_FALSE(Small.ReadBlob(Read, A));
    EXPECT_EQ(DataOf(Read), "untouched");
    ASSERT_TRUE(Small.ReadBlob(Read, B));
    EXPECT_EQ(DataOf(Read), "xy");
    EXPECT_EQ(Read.NumBlocks, 2);
    EXPECT_EQ(Read.UncompressedSize, 20);
    EXPECT_FALSE(Read.Modified);
    EXPECT_EQ(CodeOf([&] { Small.DeleteBlob(A); }), ecBlobEntryNotFound);
    // A new number starts at the entry count and steps over the numbers in use.
    EXPECT_EQ(Small.NewBlobItemNo(), 2);
}

TEST_F(BlobPagesTest, SharedPageNeverGivesItem255) {
    OpenFile(16384);
    TSKNPageHolder Page(*Pages, Pages->AddPage(0, ptTableBlob));
    TSKNSmallBlobPage Small(Page.Page());
    std::set<int> Items;
    // Items 0 to 254 go to the first 255 values; after that, numbering skips 255, so value i = 255
    // gets item 256 and the last, i = 299, gets 300. That gives 300 distinct numbers with 300 as
    // the largest.
    for (int i = 0; i < 300; ++i) {
        const TSKNPageItemID ID =
            Small.AddBlob(CacheOf(std::string(1, static_cast<char>(i)), 1, 1));
        EXPECT_NE(ID.PageItemNo, SKNAmbiguousBlobItemNo);
        Items.insert(ID.PageItemNo);
    }
    EXPECT_EQ(Items.size(), 300u);
    EXPECT_EQ(*Items.rbegin(), 300);
    TSKNDiskBLOBCache Read;
    ASSERT_TRUE(Small.ReadBlob(Read, TSKNPageItemID{Page->PageNo(), 256}));
    EXPECT_EQ(DataOf(Read), std::string(1, static_cast<char>(255)));
}

TEST_F(BlobPagesTest, DamagedSharedPageRaisesBeforeAnyUse) {
    OpenFile(4096);
    TSKNPageHolder Page(*Pages, Pages->AddPage(0, ptTableBlob));
    TSKNSmallBlobPage Small(Page.Page());
    const TSKNPageItemID ID = Small.AddBlob(CacheOf("value", 1, 5));
    // 64 bytes cover the count and the one entry, so restoring them undoes each case's damage
    // before the next.
    const std::string Intact(reinterpret_cast<const char*>(Page->PageData()), 64);
    struct TCase {
        const char* What;
        std::function<void(uint8_t*)> Damage;
    };
    // Offset 2 + 6 is the entry's data size, behind the count, item number and block count. A size
    // of 4056 - 2 - 21 = 4033 starting at data offset 24 would end at 4057, one byte past the
    // page's 4056 data bytes.
    const std::vector<TCase> Cases = {
        {"count past the entries", [](uint8_t* Data) { EncodeFixed16(Data, 2000); }},
        {"negative data size", [](uint8_t* Data) { EncodeFixed64(Data + 2 + 6, ~0ull); }},
        {"data past the page", [](uint8_t* Data) { EncodeFixed64(Data + 2 + 6, 4056 - 2 - 21); }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        std::memcpy(Page->PageData(), Intact.data(), Intact.size());
        Case.Damage(Page->PageData());
        TSKNDiskBLOBCache Read;
        // Every use checks the entries first: read, delete and add all raise the same code, and
        // the read leaves Read empty.
        EXPECT_EQ(CodeOf([&] { Small.ReadBlob(Read, ID); }), ecBlobPageEntriesInvalid);
        EXPECT_EQ(CodeOf([&] { Small.DeleteBlob(ID); }), ecBlobPageEntriesInvalid);
        EXPECT_EQ(CodeOf([&] { Small.AddBlob(CacheOf("x", 1, 1)); }), ecBlobPageEntriesInvalid);
        EXPECT_EQ(Read.DataSize(), 0);
    }
}

TEST(LargeBlobPages, DataPageCountFollowsTheFillRule) {
    // 4056 data bytes a page: the first page holds 4024 after its head.
    struct TCase {
        int64_t DataSize;
        int64_t Pages;
        int32_t EndOffset;
    };
    // The first page keeps a 32-byte head, so it holds 4056 - 32 = 4024 data bytes. EndOffset is
    // where the data ends on the last page: 4000 bytes end at 32 + 4000 = 4032, and 4025 bytes
    // spill 1 byte onto a second page.
    for (const TCase& Case : std::vector<TCase>{{4000, 1, 4032},
                                                {4024, 1, 4056},
                                                {4025, 2, 1},
                                                {4024 + 4056, 2, 4056},
                                                {4024 + 4056 + 1, 3, 1},
                                                {4024 + 3 * 4056 - 10, 4, 4046}}) {
        int32_t EndOffset = 0;
        EXPECT_EQ(TSKNLargeBlobPages::DataPageCount(Case.DataSize, 4056, EndOffset), Case.Pages)
            << Case.DataSize;
        EXPECT_EQ(EndOffset, Case.EndOffset) << Case.DataSize;
    }
}

TEST_F(BlobPagesTest, ValueFillingItsLastPageHasItsListAtTheStartOfANewPage) {
    OpenFile(4096);
    // 4024 + 4056 = 8080 bytes fill both data pages to their last byte, leaving no room for the
    // page list behind the data.
    const std::string Data = Pattern(4024 + 4056);
    TSKNLargeBlobPages Large(*Pages, 0);
    const int32_t First = Large.StoreBlob(CacheOf(Data, 3, 70000));
    Pages->ApplyChanges(0);

    TSKNLargeBlobHead Head;
    {
        TSKNPageHolder Page(*Pages, Pages->GetPage(0, First, ptTableBlob, false));
        Head = TSKNLargeBlobHead::Decode(Page->PageData());
        // After 2 bytes come the block count 3, the data size 0x1f90 = 8080 and the uncompressed
        // size 0x011170 = 70000.
        EXPECT_EQ(Hex(Page->PageData(), 22, " "),
                  "00 00 03 00 00 00 90 1f 00 00 00 00 00 00 70 11 01 00 00 00 00 00");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(Page->PageData()) + 32, 4024),
                  Data.substr(0, 4024));
    }
    EXPECT_EQ(Head.PageListCount, 2);
    // Offset 0 is the consequence of the full last data page: the list sits at the very start of a
    // page of its own.
    EXPECT_EQ(Head.PageListOffset, 0);
    int32_t Second = 0;
    {
        TSKNPageHolder List(*Pages, Pages->GetPage(0, Head.PageListPageNo, ptTableBlob, false));
        EXPECT_EQ(DecodeInt32(List->PageData()), First);
        Second = DecodeInt32(List->PageData() + 4);
    }
    // The two data pages and the list page must be three different pages, and those three are what
    // the file's maps are checked against.
    EXPECT_EQ(std::set<int32_t>({First, Second, Head.PageListPageNo}).size(), 3u);
    EXPECT_TRUE(MapsAreConsistent(Name(), {First, Second, Head.PageListPageNo}));

    TSKNDiskBLOBCache Read;
    Large.ReadBlob(Read, First);
    EXPECT_EQ(DataOf(Read), Data);
    EXPECT_EQ(Read.NumBlocks, 3);
    EXPECT_EQ(Read.UncompressedSize, 70000);
    EXPECT_TRUE(Large.LooksLikeFirstPage(First));

    // Deleting and applying must leave nothing in use, which the empty set checks.
    Large.DeleteBlob(First);
    Pages->ApplyChanges(0);
    EXPECT_TRUE(MapsAreConsistent(Name(), {}));
}

// 512-byte pages: 472 data bytes, 440 of them in the first page; 200 data pages whose data ends
// at offset 400 leave room for 18 numbers there, and the rest go to two linked list pages.
constexpr int64_t LongValueSize = 440 + 198 * 472 + 400;

TEST_F(BlobPagesTest, PageListFollowsTheDataAndContinuesOnLinkedPages) {
    OpenFile(512);
    const std::string Data = Pattern(LongValueSize);
    TSKNLargeBlobPages Large(*Pages, 0);
    const int32_t First = Large.StoreBlob(CacheOf(Data, 1, LongValueSize));
    Pages->ApplyChanges(0);

    TSKNLargeBlobHead Head;
    {
        TSKNPageHolder Page(*Pages, Pages->GetPage(0, First, ptTableBlob, false));
        Head = TSKNLargeBlobHead::Decode(Page->PageData());
    }
    // 440 + 198 * 472 + 400 bytes need 200 data pages. The last one ends at offset 400, so the
    // list starts there as in the head.
    EXPECT_EQ(Head.PageListCount, 200);
    EXPECT_EQ(Head.PageListOffset, 400);
    std::vector<int32_t> Listed;
    std::set<int32_t> InUse;
    int32_t PageNo = Head.PageListPageNo;
    int32_t Offset = Head.PageListOffset;
    std::vector<int32_t> PerPage;
    while (PageNo != -1) {
        InUse.insert(PageNo);
        TSKNPageHolder Page(*Pages, Pages->GetPage(0, PageNo, ptTableBlob, false));
        int32_t Count = 0;
        // Only the first list page starts mid-page. Linked pages start at 0 and hold 472 / 4 = 118
        // numbers, so 18 + 118 + 64 = 200.
        for (; Offset + 4 <= 472 && Listed.size() < 200; Offset += 4, ++Count)
            Listed.push_back(DecodeInt32(Page->PageData() + Offset));
        PerPage.push_back(Count);
        // The next link is followed only while numbers remain, so a stale link on the last list
        // page is not walked.
        PageNo = Listed.size() < 200 ? Page->NextPageNo() : -1;
        Offset = 0;
    }
    EXPECT_EQ(PerPage, (std::vector<int32_t>{18, 118, 64}));
    ASSERT_EQ(Listed.size(), 200u);
    EXPECT_EQ(Listed.front(), First);
    EXPECT_EQ(Listed.back(), Head.PageListPageNo) << "the list starts in the last data page";
    InUse.insert(Listed.begin(), Listed.end());
    // 200 data pages plus two linked list pages; the first list page is the last data page and
    // counts once.
    EXPECT_EQ(InUse.size(), 202u);
    EXPECT_TRUE(MapsAreConsistent(Name(), InUse));

    TSKNDiskBLOBCache Read;
    Large.ReadBlob(Read, First);
    EXPECT_EQ(DataOf(Read), Data);

    Large.DeleteBlob(First);
    Pages->ApplyChanges(0);
    EXPECT_TRUE(MapsAreConsistent(Name(), {}));
}

TEST_F(BlobPagesTest, DamagedLargeValueRaisesAndReleasesNothing) {
    OpenFile(512);
    TSKNLargeBlobPages Large(*Pages, 0);
    const int32_t First = Large.StoreBlob(CacheOf(Pattern(LongValueSize), 1, LongValueSize));
    const int32_t Stranger = AddFilledPage(*Pages, 0, 9, ptTableRecord);
    Pages->ApplyChanges(0);
    TSKNLargeBlobHead Head;
    int32_t SecondListPage = 0;
    {
        TSKNPageHolder Page(*Pages, Pages->GetPage(0, First, ptTableBlob, false));
        Head = TSKNLargeBlobHead::Decode(Page->PageData());
        TSKNPageHolder List(*Pages, Pages->GetPage(0, Head.PageListPageNo, ptTableBlob, false));
        // SecondListPage is the first linked list page, holding numbers 19 to 136; its offsets 0
        // and 8 are the 19th and 21st numbers.
        SecondListPage = List->NextPageNo();
    }
    auto HeadEdit = [&](std::function<void(TSKNLargeBlobHead&)> Change) {
        // Change is captured by value because the returned lambda runs after HeadEdit's parameter
        // is gone.
        return [Change, First, this] {
            EditPage(First, [&](TSKNPage& Page) {
                TSKNLargeBlobHead H = TSKNLargeBlobHead::Decode(Page.PageData());
                // The head is decoded, changed and encoded back, so each case alters only the one
                // field it names.
                Change(H);
                H.Encode(Page.PageData());
            });
        };
    };
    auto ListEdit = [&](int32_t PageNo, int32_t Offset, int32_t Value) {
        // PageNo, Offset and Value are copied for the same reason: the edit runs later, inside the
        // case loop.
        return [=, this] {
            EditPage(PageNo, [&](TSKNPage& Page) {
                EncodeFixed32(Page.PageData() + Offset, static_cast<uint32_t>(Value));
            });
        };
    };
    struct TCase {
        const char* What;
        std::function<void()> Damage;
        int32_t Code;
    };
    const std::vector<TCase> Cases = {
        {"data size past the store", HeadEdit([](auto& H) { H.DataSize = int64_t{1} << 40; }),
         ecLargeBlobHeadInvalid},
        {"negative data size", HeadEdit([](auto& H) { H.DataSize = -5; }), ecLargeBlobHeadInvalid},
        {"count that does not fit the size", HeadEdit([](auto& H) { ++H.PageListCount; }),
         ecLargeBlobHeadInvalid},
        {"list offset not at the data's end", HeadEdit([](auto& H) { H.PageListOffset += 4; }),
         ecLargeBlobHeadInvalid},
        {"list page outside the file", HeadEdit([](auto& H) { H.PageListPageNo = 1000000; }),
         ecLargeBlobPageListInvalid},
        {"list page that is not the last data page",
         HeadEdit([&](auto& H) { H.PageListPageNo = SecondListPage; }), ecLargeBlobPageListInvalid},
        {"list circling back",
         [&] {
             EditPage(SecondListPage, [&](TSKNPage& P) { P.SetNextPageNo(Head.PageListPageNo); });
         },
         ecLargeBlobPageListInvalid},
        {"next list page 0",
         [&] { EditPage(Head.PageListPageNo, [](TSKNPage& P) { P.SetNextPageNo(0); }); },
         ecLargeBlobPageListInvalid},
        {"data page listed twice", ListEdit(SecondListPage, 0, First), ecLargeBlobPageListInvalid},
        {"first page not listed first", ListEdit(Head.PageListPageNo, 400, Stranger),
         ecLargeBlobPageListInvalid},
        // The stranger is in the cache already, where the store does not look at its type.
        {"data page that is another table's",
         [&] {
             ListEdit(SecondListPage, 8, Stranger)();
             TSKNPageHolder Cached(*Pages, Pages->GetPage(0, Stranger, ptTableRecord, false));
         },
         ecBlobPageTypeInvalid},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        Case.Damage();
        TSKNDiskBLOBCache Read;
        // Both read and delete must raise the case's code before touching anything. The read
        // leaves Read empty and the delete queues no page for removal.
        EXPECT_EQ(CodeOf([&] { Large.ReadBlob(Read, First); }), Case.Code);
        EXPECT_EQ(Read.DataSize(), 0);
        EXPECT_EQ(CodeOf([&] { Large.DeleteBlob(First); }), Case.Code);
        EXPECT_EQ(RemovedPageCount(), 0);
        // Undoes this case's edit in session 0, so each case starts from the intact value.
        Pages->CancelChanges(0);
    }
    // Undamaged again, the value reads whole.
    TSKNDiskBLOBCache Read;
    Large.ReadBlob(Read, First);
    EXPECT_EQ(DataOf(Read), Pattern(LongValueSize));
}

TEST_F(BlobPagesTest, OnlyALargeValuesHeadLooksLikeOne) {
    OpenFile(4096);
    TSKNLargeBlobPages Large(*Pages, 0);
    const int32_t First = Large.StoreBlob(CacheOf(Pattern(5000), 1, 5000));
    // The shared page is added directly and handed back with PutPage before the changes are
    // applied.
    TSKNPage* Shared = Pages->AddPage(0, ptTableBlob);
    const int32_t SharedNo = Shared->PageNo();
    TSKNSmallBlobPage(Shared).AddBlob(CacheOf(Pattern(100), 1, 100));
    Pages->PutPage(Shared);
    Pages->ApplyChanges(0);
    EXPECT_TRUE(Large.LooksLikeFirstPage(First));
    EXPECT_FALSE(Large.LooksLikeFirstPage(SharedNo));
    // A page number far past the file end gives false rather than raising.
    EXPECT_FALSE(Large.LooksLikeFirstPage(1000000)) << "a page that cannot be read is no answer";
}

}  // namespace
