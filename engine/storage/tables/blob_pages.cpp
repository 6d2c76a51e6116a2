// Shared BLOB pages and the pages of large BLOB values.

#include "engine/storage/tables/blob_pages.h"

#include <algorithm>
#include <bitset>
#include <cassert>
#include <cstring>
#include <memory>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/page_cache.h"

namespace {

// One number per data page in a page list.
constexpr int32_t PageListItemSize = 4;

// These are the numbers a shared entry may carry. 255 and 65535 are kept for locations that either
// name a large value or make the reader look at the page.
bool IsItemNoGiven(int32_t ItemNo) {
    return ItemNo != SKNAmbiguousBlobItemNo && ItemNo != SKNLargeBlobItemNo;
}

// The holder is made on the heap so that WritePageList can replace it as it chains list pages.
std::unique_ptr<TSKNPageHolder> HoldNewPage(TSKNPageManager& Manager, int32_t SessionID) {
    return std::make_unique<TSKNPageHolder>(Manager, Manager.AddPage(SessionID, ptTableBlob));
}

}  // namespace

TSKNBlobPageHolder::TSKNBlobPageHolder(TSKNPageManager& Manager, int32_t SessionID, int32_t PageNo,
                                       bool Synchronize)
    // The type is checked here, not by the read: a damaged page gives one error whether it was
    // read now or found in memory.
    : FManager(Manager), FPage(Manager.GetPage(SessionID, PageNo, SKNAnyPageType, Synchronize)) {
    // When CRC errors are ignored, any page type is accepted. Otherwise the page is put back
    // before raising, because a constructor that throws never runs the destructor that would put
    // it back.
    if (Manager.IgnoreCRCErrors() || FPage->HeaderPageType() == ptTableBlob) return;
    const uint16_t Found = FPage->HeaderPageType();
    Manager.PutPage(FPage);
    CheckPageType(Found, ptTableBlob, ecBlobPageTypeInvalid);
}

// Errors are swallowed because the holder may be destroyed while another exception unwinds, and a
// destructor is implicitly noexcept.
TSKNBlobPageHolder::~TSKNBlobPageHolder() {
    try {
        FManager.PutPage(FPage);
    } catch (...) {
    }
}

// ---- Heads ----------------------------------------------------------------------------------

void TSKNBlobEntryHead::Encode(uint8_t* Dest) const {
    // The layout is item at 0 (2 bytes), blocks at 2 (4), data size at 6 (8) and uncompressed size
    // at 14 (8), 22 bytes in all, which is SKNBlobEntryHeadSize. DeleteBlob reads the data size
    // straight from offset 6.
    EncodeFixed16(Dest + 0, ItemNo);
    EncodeFixed32(Dest + 2, static_cast<uint32_t>(NumBlocks));
    EncodeFixed64(Dest + 6, static_cast<uint64_t>(DataSize));
    EncodeFixed64(Dest + 14, static_cast<uint64_t>(UncompressedSize));
}

TSKNBlobEntryHead TSKNBlobEntryHead::Decode(const uint8_t* Src) {
    TSKNBlobEntryHead Head;
    Head.ItemNo = DecodeFixed16(Src + 0);
    // Sizes are read signed, so a damaged head can give a negative size; WalkEntries and CheckHead
    // refuse those.
    Head.NumBlocks = DecodeInt32(Src + 2);
    Head.DataSize = DecodeInt64(Src + 6);
    Head.UncompressedSize = DecodeInt64(Src + 14);
    return Head;
}

// A large value's head begins as an entry head does, with an item number that is not used.
void TSKNLargeBlobHead::Encode(uint8_t* Dest) const {
    TSKNBlobEntryHead{0, NumBlocks, DataSize, UncompressedSize}.Encode(Dest);
    // The list's location follows the 22-byte common part: page at 22, offset at 26, count at 28.
    // It ends at byte 32, where the data starts.
    EncodeFixed32(Dest + 22, static_cast<uint32_t>(PageListPageNo));
    EncodeFixed16(Dest + 26, PageListOffset);
    EncodeFixed32(Dest + 28, static_cast<uint32_t>(PageListCount));
}

TSKNLargeBlobHead TSKNLargeBlobHead::Decode(const uint8_t* Src) {
    // The common part's item number is read and dropped; a large head keeps none.
    const TSKNBlobEntryHead Common = TSKNBlobEntryHead::Decode(Src);
    TSKNLargeBlobHead Head;
    Head.NumBlocks = Common.NumBlocks;
    Head.DataSize = Common.DataSize;
    Head.UncompressedSize = Common.UncompressedSize;
    Head.PageListPageNo = DecodeInt32(Src + 22);
    Head.PageListOffset = DecodeFixed16(Src + 26);
    Head.PageListCount = DecodeInt32(Src + 28);
    return Head;
}

// ---- TSKNSmallBlobPage ----------------------------------------------------------------------

TSKNSmallBlobPage::TSKNSmallBlobPage(TSKNPage* Page) : LPage(Page) { assert(Page != nullptr); }

// The count is the first two bytes of the page's data, so entries start at SKNBlobCountSize.
uint16_t TSKNSmallBlobPage::GetBlobCount() const { return DecodeFixed16(LPage->PageData()); }

void TSKNSmallBlobPage::SetBlobCount(uint16_t Value) {
    EncodeFixed16(LPage->PageData(), Value);
    LPage->SetIsDirty(true);
}

// Each head must fit in the page, and its data in what is left behind that head, before the offset
// moves on. So Offset never passes the page's data size. With 100 bytes and a first entry of 10
// data bytes, the second head starts at 2 + 22 + 10 = 34, and its data may be at most 100 - 34 -
// 22 = 44 bytes.
template <typename TVisit>
int32_t TSKNSmallBlobPage::WalkEntries(int32_t ItemNo, int32_t& End, TVisit Visit) const {
    const uint8_t* Data = LPage->PageData();
    const int64_t Size = LPage->PageDataSize();
    const int32_t Count = GetBlobCount();
    int64_t Offset = SKNBlobCountSize;
    int32_t Found = -1;
    for (int32_t i = 0; i < Count; ++i) {
        bool Fits = Offset + SKNBlobEntryHeadSize <= Size;
        TSKNBlobEntryHead Head;
        if (Fits) {
            Head = TSKNBlobEntryHead::Decode(Data + Offset);
            Fits = Head.DataSize >= 0 && Head.DataSize <= Size - Offset - SKNBlobEntryHeadSize;
        }
        if (!Fits)
            throw ESKNException(ecBlobPageEntriesInvalid,
                                "Damaged blob page. PageNo=%d, BlobCount=%d, entry %d at offset %d",
                                {LPage->PageNo(), Count, i, Offset});
        // Only the first entry with the number counts, while Visit still sees every entry.
        if (Head.ItemNo == ItemNo && Found < 0) Found = static_cast<int32_t>(Offset);
        Visit(Head.ItemNo);
        Offset += SKNBlobEntryHeadSize + Head.DataSize;
    }
    // This is behind the last entry: where AddBlob writes and where DeleteBlob's moves end.
    End = static_cast<int32_t>(Offset);
    return Found;
}

int32_t TSKNSmallBlobPage::FindEntry(int32_t ItemNo, int32_t& End) const {
    return WalkEntries(ItemNo, End, [](uint16_t) {});
}

int32_t TSKNSmallBlobPage::GetEntriesEnd() const {
    int32_t End = 0;
    // No stored item number is negative, so this only walks, checks and finds the end.
    FindEntry(-1, End);
    return End;
}

uint16_t TSKNSmallBlobPage::NewBlobItemNo() const {
    std::bitset<65536> Used;
    int32_t End = 0;
    WalkEntries(-1, End, [&Used](uint16_t ItemNo) { Used.set(ItemNo); });
    // The search starts at the count and wraps from 65534 to 0, so it never reaches 65535. 65536
    // tries pass every other number at least once. With items 0, 1 and 3 on the page, the count is
    // 3, 3 is used, and 4 is answered.
    int32_t Candidate = GetBlobCount();
    for (int32_t Tries = 0; Tries < 65536; ++Tries) {
        if (IsItemNoGiven(Candidate) && !Used.test(static_cast<size_t>(Candidate)))
            return static_cast<uint16_t>(Candidate);
        Candidate = Candidate >= SKNLargeBlobItemNo - 1 ? 0 : Candidate + 1;
    }
    throw ESKNException(ecBlobItemNoInvalid, "Invalid blob field ID");
}

// Both NewBlobItemNo and GetEntriesEnd walk and check the entries, so a damaged page raises before
// anything is written. The rule that the entry fits rests on the caller's check; the assert only
// tests it.
TSKNPageItemID TSKNSmallBlobPage::AddBlob(const TSKNDiskBLOBCache& BlobCache) {
    const uint16_t ItemNo = NewBlobItemNo();
    const int32_t End = GetEntriesEnd();
    TSKNBlobEntryHead Head;
    Head.ItemNo = ItemNo;
    Head.NumBlocks = BlobCache.NumBlocks;
    Head.DataSize = BlobCache.DataSize();
    Head.UncompressedSize = BlobCache.UncompressedSize;
    assert(End + SKNBlobEntryHeadSize + Head.DataSize <= LPage->PageDataSize());
    uint8_t* Entry = LPage->PageData() + End;
    Head.Encode(Entry);
    // An empty value has no block to copy from (BlobData is null then), so only the head is
    // written.
    if (Head.DataSize > 0)
        std::memcpy(Entry + SKNBlobEntryHeadSize, BlobCache.BlobData.Data(),
                    static_cast<size_t>(Head.DataSize));
    // The count grows last, after head and data are in place. SetBlobCount marks the page dirty
    // for the whole change.
    SetBlobCount(static_cast<uint16_t>(GetBlobCount() + 1));
    return TSKNPageItemID{LPage->PageNo(), ItemNo};
}

int32_t TSKNSmallBlobPage::DeleteBlob(const TSKNPageItemID& PageItemID) {
    int32_t End = 0;
    // FindEntry has walked and checked every entry, so the size read at offset 6 fits behind the
    // found entry.
    const int32_t Offset = FindEntry(PageItemID.PageItemNo, End);
    if (Offset < 0) throw ESKNException(ecBlobEntryNotFound, "Cannot find blob field");
    uint8_t* Data = LPage->PageData();
    const auto Total = static_cast<int32_t>(SKNBlobEntryHeadSize + DecodeInt64(Data + Offset + 6));
    // Entries behind it move down over it and the freed tail is zeroed, so the entries stay
    // packed. With entries of 32 and 27 bytes at 2 and 34 (End 61), deleting the first moves 27
    // bytes to 2 and zeroes bytes 29 to 60.
    MoveOverlappingBytes(Data + Offset + Total, Data + Offset, End - Offset - Total);
    std::memset(Data + End - Total, 0, static_cast<size_t>(Total));
    SetBlobCount(static_cast<uint16_t>(GetBlobCount() - 1));
    return Total;
}

bool TSKNSmallBlobPage::ReadBlob(TSKNDiskBLOBCache& BlobCache,
                                 const TSKNPageItemID& PageItemID) const {
    int32_t End = 0;
    const int32_t Offset = FindEntry(PageItemID.PageItemNo, End);
    if (Offset < 0) return false;
    const uint8_t* Entry = LPage->PageData() + Offset;
    const TSKNBlobEntryHead Head = TSKNBlobEntryHead::Decode(Entry);
    // The data is copied into a block of its own, so the cache never points into the page. An
    // empty value leaves an empty block, and DataSize() then answers 0.
    TSKNMemoryBlock Data;
    if (Head.DataSize > 0) {
        Data = TSKNMemoryBlock(Head.DataSize);
        std::memcpy(Data.Data(), Entry + SKNBlobEntryHeadSize, static_cast<size_t>(Head.DataSize));
    }
    BlobCache.NumBlocks = Head.NumBlocks;
    BlobCache.UncompressedSize = Head.UncompressedSize;
    BlobCache.Modified = false;
    BlobCache.BlobData = std::move(Data);
    return true;
}

// ---- TSKNLargeBlobPages ---------------------------------------------------------------------

int64_t TSKNLargeBlobPages::DataPageCount(int64_t DataSize, int32_t PageDataSize,
                                          int32_t& EndOffset) {
    // The first page loses 32 bytes to the head. With 1000-byte pages and 2500 bytes, 968 go on
    // the first page, leaving 1532. That needs two more pages, the last ending at 1532 - 1000 =
    // 532, so the answer is 3. For 968 or 1968 bytes the last page is full and EndOffset is 1000.
    const int64_t FirstRoom = PageDataSize - SKNLargeBlobHeadSize;
    if (DataSize <= FirstRoom) {
        EndOffset = static_cast<int32_t>(SKNLargeBlobHeadSize + DataSize);
        return 1;
    }
    const int64_t Rest = DataSize - FirstRoom;
    const int64_t More = (Rest + PageDataSize - 1) / PageDataSize;
    EndOffset = static_cast<int32_t>(Rest - (More - 1) * PageDataSize);
    return 1 + More;
}

int32_t TSKNLargeBlobPages::StoreBlob(const TSKNDiskBLOBCache& BlobCache) {
    // The first page stays held to the end, because its head is written last, once the list's
    // place and count are known.
    TSKNPageHolder First(LPageManager, LPageManager.AddPage(FSessionID, ptTableBlob));
    TSKNLargeBlobHead Head;
    Head.NumBlocks = BlobCache.NumBlocks;
    Head.DataSize = BlobCache.DataSize();
    Head.UncompressedSize = BlobCache.UncompressedSize;
    int32_t EndOffset = 0;
    const std::vector<int32_t> DataPages =
        WriteData(*First.Page(), BlobCache.BlobData.Bytes(), Head.DataSize, EndOffset);
    WritePageList(DataPages, EndOffset, Head.PageListPageNo, Head.PageListOffset);
    Head.PageListCount = static_cast<int32_t>(DataPages.size());
    Head.Encode(First->PageData());
    First->SetIsDirty(true);
    return First->PageNo();
}

std::vector<int32_t> TSKNLargeBlobPages::WriteData(TSKNPage& FirstPage, const uint8_t* Data,
                                                   int64_t DataSize, int32_t& EndOffset) {
    const int32_t PageDataSize = LPageManager.PageDataSize();
    std::vector<int32_t> DataPages{FirstPage.PageNo()};
    // The first page takes at most PageDataSize - 32 bytes behind the head. EndOffset follows the
    // same arithmetic as DataPageCount, so CheckHead later expects the list where it was put.
    int64_t Done = std::min<int64_t>(DataSize, PageDataSize - SKNLargeBlobHeadSize);
    if (Done > 0)
        std::memcpy(FirstPage.PageData() + SKNLargeBlobHeadSize, Data, static_cast<size_t>(Done));
    EndOffset = static_cast<int32_t>(SKNLargeBlobHeadSize + Done);
    while (Done < DataSize) {
        // Each further page is filled from offset 0 and released at the end of its turn through
        // the loop; only its number is kept.
        TSKNPageHolder Page(LPageManager, LPageManager.AddPage(FSessionID, ptTableBlob));
        const int64_t Count = std::min<int64_t>(DataSize - Done, PageDataSize);
        std::memcpy(Page->PageData(), Data + Done, static_cast<size_t>(Count));
        Page->SetIsDirty(true);
        DataPages.push_back(Page->PageNo());
        Done += Count;
        EndOffset = static_cast<int32_t>(Count);
    }
    return DataPages;
}

void TSKNLargeBlobPages::WritePageList(const std::vector<int32_t>& DataPages, int32_t EndOffset,
                                       int32_t& ListPageNo, uint16_t& ListOffset) {
    const int32_t PageDataSize = LPageManager.PageDataSize();
    std::unique_ptr<TSKNPageHolder> Page;
    int32_t Offset = 0;
    if (EndOffset >= PageDataSize) {
        // The data fills its last page: the list starts on a page of its own.
        Page = HoldNewPage(LPageManager, FSessionID);
    } else {
        // Otherwise the list goes behind the data on the last data page, fetched again by number
        // because WriteData has released it. With 1000-byte pages and data ending at 532, a list
        // of three pages goes at 532, 536 and 540.
        Page = std::make_unique<TSKNPageHolder>(
            LPageManager, LPageManager.GetPage(FSessionID, DataPages.back(), ptTableBlob, false));
        Offset = EndOffset;
    }
    ListPageNo = (*Page)->PageNo();
    ListOffset = static_cast<uint16_t>(Offset);
    size_t Next = 0;
    for (;;) {
        uint8_t* Data = (*Page)->PageData();
        // Entries go in while a whole 4-byte number fits. With data ending at 998 none does, so
        // the recorded start (998 on the last data page) holds no entry and the list really begins
        // on the next page. Readers and CheckHead expect just that.
        for (; Next < DataPages.size() && Offset + PageListItemSize <= PageDataSize;
             ++Next, Offset += PageListItemSize)
            EncodeFixed32(Data + Offset, static_cast<uint32_t>(DataPages[Next]));
        (*Page)->SetIsDirty(true);
        if (Next == DataPages.size()) return;
        // The full page is linked to the next before its holder is replaced.
        std::unique_ptr<TSKNPageHolder> NextPage = HoldNewPage(LPageManager, FSessionID);
        (*Page)->SetNextPageNo((*NextPage)->PageNo());
        Page = std::move(NextPage);
        Offset = 0;
    }
}

TSKNLargeBlobHead TSKNLargeBlobPages::ReadHead(int32_t FirstPageNo) {
    // The page is held through the BLOB holder, so a page of another type raises 30871 before its
    // head is read.
    TSKNBlobPageHolder First(LPageManager, FSessionID, FirstPageNo, true);
    return TSKNLargeBlobHead::Decode(First->PageData());
}

// This must run after ReadPageList has set FPageNoLimit. The offset must be where WritePageList
// put the list: 0 on a page of its own when the data fills its last page, otherwise the data's
// end.
void TSKNLargeBlobPages::CheckHead(const TSKNLargeBlobHead& Head, int32_t FirstPageNo) {
    const int32_t PageDataSize = LPageManager.PageDataSize();
    int32_t EndOffset = 0;
    // A data size past what the store can hold is refused before its page count is worked out.
    bool Valid = Head.NumBlocks >= 0 && Head.UncompressedSize >= 0 && Head.DataSize >= 0 &&
                 Head.DataSize / PageDataSize < FPageNoLimit && Head.PageListCount > 0 &&
                 Head.PageListCount < FPageNoLimit;
    if (Valid)
        Valid = DataPageCount(Head.DataSize, PageDataSize, EndOffset) == Head.PageListCount &&
                Head.PageListOffset == (EndOffset >= PageDataSize ? 0 : EndOffset);
    if (!Valid)
        throw ESKNException(
            ecLargeBlobHeadInvalid,
            "Damaged blob value. PageNo=%d, DataSize=%d, PageListCount=%d, PageListOffset=%d",
            {FirstPageNo, Head.DataSize, Head.PageListCount,
             static_cast<int>(Head.PageListOffset)});
}

void TSKNLargeBlobPages::CheckListedPageNo(int64_t PageNo, int32_t FirstPageNo) {
    // Page 0 and any number at or past the store's limit are refused.
    if (PageNo <= 0 || PageNo >= FPageNoLimit)
        throw ESKNException(ecLargeBlobPageListInvalid,
                            "Damaged blob page list. PageNo=%d, listed page %d",
                            {FirstPageNo, PageNo});
}

TSKNLargeBlobPages::TPageList TSKNLargeBlobPages::ReadPageList(int32_t FirstPageNo) {
    // The limit is taken once per list, before CheckHead and the page number checks use it.
    FPageNoLimit = LPageManager.CurrentPageNoLimit();
    TPageList List;
    List.Head = ReadHead(FirstPageNo);
    CheckHead(List.Head, FirstPageNo);
    const auto Count = static_cast<size_t>(List.Head.PageListCount);
    const int32_t PageDataSize = LPageManager.PageDataSize();
    int32_t PageNo = List.Head.PageListPageNo;
    int32_t Offset = List.Head.PageListOffset;
    List.DataPages.reserve(Count);
    for (;;) {
        CheckListedPageNo(PageNo, FirstPageNo);
        // A list page met twice is a circle; the count bounds the chain as well.
        if (std::find(List.ListPages.begin(), List.ListPages.end(), PageNo) !=
                List.ListPages.end() ||
            List.ListPages.size() > Count)
            throw ESKNException(ecLargeBlobPageListInvalid,
                                "Damaged blob page list. PageNo=%d, list page %d met twice",
                                {FirstPageNo, PageNo});
        // Because the check runs before each push, at most Count + 1 list pages are visited. The
        // first may hold no entry when the list starts at the very end of the last data page.
        List.ListPages.push_back(PageNo);
        TSKNBlobPageHolder Page(LPageManager, FSessionID, PageNo, true);
        const uint8_t* Data = Page->PageData();
        // Entries are read only up to the count, and on later pages from offset 0.
        for (; List.DataPages.size() < Count && Offset + PageListItemSize <= PageDataSize;
             Offset += PageListItemSize) {
            const int32_t DataPageNo = DecodeInt32(Data + Offset);
            CheckListedPageNo(DataPageNo, FirstPageNo);
            List.DataPages.push_back(DataPageNo);
        }
        if (List.DataPages.size() == Count) break;
        // The next link is read while the page is still held.
        PageNo = Page->NextPageNo();
        Offset = 0;
    }
    CheckPageList(List, FirstPageNo);
    return List;
}

// Take data pages [5, 9, 12] with the list starting on 12 and going on to 20. The first data page,
// 5, must be FirstPageNo, and the list must start on 12. The pages 5, 9, 12 and 20 must all
// differ, with the shared page 12 counted once.
void TSKNLargeBlobPages::CheckPageList(const TPageList& List, int32_t FirstPageNo) {
    int32_t EndOffset = 0;
    DataPageCount(List.Head.DataSize, LPageManager.PageDataSize(), EndOffset);
    // The list starts behind the data in the last data page, unless the data fills that page.
    const bool ListInLastDataPage = EndOffset < LPageManager.PageDataSize();
    bool Valid = List.DataPages.front() == FirstPageNo &&
                 (!ListInLastDataPage || List.ListPages.front() == List.DataPages.back());
    if (Valid) {
        std::vector<int32_t> Pages = List.DataPages;
        Pages.insert(Pages.end(), List.ListPages.begin() + (ListInLastDataPage ? 1 : 0),
                     List.ListPages.end());
        std::sort(Pages.begin(), Pages.end());
        Valid = std::adjacent_find(Pages.begin(), Pages.end()) == Pages.end();
    }
    if (!Valid)
        throw ESKNException(ecLargeBlobPageListInvalid,
                            "Damaged blob page list. PageNo=%d, pages do not fit the value",
                            {FirstPageNo});
}

void TSKNLargeBlobPages::ReadBlob(TSKNDiskBLOBCache& BlobCache, int32_t FirstPageNo) {
    const TPageList List = ReadPageList(FirstPageNo);
    const int64_t DataSize = List.Head.DataSize;
    const int32_t PageDataSize = LPageManager.PageDataSize();
    TSKNMemoryBlock Data;
    if (DataSize > 0) Data = TSKNMemoryBlock(DataSize);
    int64_t Done = 0;
    for (size_t i = 0; i < List.DataPages.size() && Done < DataSize; ++i) {
        // Each data page is held through the BLOB holder again, so one of another type raises. The
        // first page's data starts behind the 32-byte head.
        const int32_t Start = i == 0 ? SKNLargeBlobHeadSize : 0;
        const int64_t Count = std::min<int64_t>(DataSize - Done, PageDataSize - Start);
        TSKNBlobPageHolder Page(LPageManager, FSessionID, List.DataPages[i], true);
        std::memcpy(Data.Bytes() + Done, Page->PageData() + Start, static_cast<size_t>(Count));
        Done += Count;
    }
    BlobCache.NumBlocks = List.Head.NumBlocks;
    BlobCache.UncompressedSize = List.Head.UncompressedSize;
    BlobCache.Modified = false;
    BlobCache.BlobData = std::move(Data);
}

void TSKNLargeBlobPages::DeleteBlob(int32_t FirstPageNo) {
    const TPageList List = ReadPageList(FirstPageNo);
    // Only BLOB pages are released: a damaged list must not give away pages of anything else.
    for (size_t i = 1; i < List.DataPages.size(); ++i)
        TSKNBlobPageHolder Checked(LPageManager, FSessionID, List.DataPages[i], true);
    // Data pages go first, then list pages. A list page that is the last data page was removed
    // with the data. CheckPageList has made sure no other page repeats, so none is removed twice.
    for (const int32_t PageNo : List.DataPages) LPageManager.RemovePage(FSessionID, PageNo);
    for (const int32_t PageNo : List.ListPages)
        if (PageNo != List.DataPages.back()) LPageManager.RemovePage(FSessionID, PageNo);
}

bool TSKNLargeBlobPages::LooksLikeFirstPage(int32_t FirstPageNo) {
    try {
        const TSKNLargeBlobHead Head = ReadHead(FirstPageNo);
        const int64_t PageDataSize = LPageManager.PageDataSize();
        const int64_t Count = Head.PageListCount;
        // This test is looser than CheckHead: with a count of 3 and 1000-byte pages, any size
        // strictly between 1000 and 3000 passes. Offsets and page numbers are not looked at.
        return (Count - 2) * PageDataSize < Head.DataSize && Head.DataSize < Count * PageDataSize;
    } catch (const ESKNException&) {
        // A page that cannot be read, or is not a BLOB page, raises ESKNException and so answers
        // false.
        return false;
    }
}
