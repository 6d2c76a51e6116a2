// The BLOB pages of a disk table. A small stored value is one entry of a shared BLOB page: a
// 22-byte head (item number, block count, data size, uncompressed size) and its data, the entries
// packed behind a 2-byte count with no gaps. A large value has pages of its own: a first page with
// a 32-byte head and the start of the data, further data pages filled from offset 0, and behind
// the data the list of its data pages, continued on linked list pages when it does not fit.
// Invariants: a shared page never hands out item number 255 or 65535, so a location with item
// 65535 always names a large value; every count, size, offset and page number read from a page is
// checked against the page and the store before it is used, and a page list is never followed
// past the pages that its count needs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/core/containers.h"
#include "engine/storage/core/memory.h"

class TSKNPage;
class TSKNPageManager;

// Item 65535 of a location names a large value whose first page is the location's page.
inline constexpr uint16_t SKNLargeBlobItemNo = 65535;
// Item 255 may name either kind: readers and deleters look at the page to decide.
inline constexpr uint16_t SKNAmbiguousBlobItemNo = 255;
// The bytes in front of the entries of a shared page: the entry count.
inline constexpr int32_t SKNBlobCountSize = 2;
// The head of one entry of a shared page.
inline constexpr int32_t SKNBlobEntryHeadSize = 22;
// The head of a large value's first page, where its data starts.
inline constexpr int32_t SKNLargeBlobHeadSize = 32;
// Where a large value's head keeps the page list's page, offset and count.
inline constexpr int32_t SKNLargeBlobPageListOffset = 22;

// Holds a page of the store that must be a BLOB page: 30871 for a page of another type, even one
// the cache holds already (the store checks the type only when it reads a page).
class TSKNBlobPageHolder {
public:
    TSKNBlobPageHolder(TSKNPageManager& Manager, int32_t SessionID, int32_t PageNo,
                       bool Synchronize);
    ~TSKNBlobPageHolder();
    TSKNBlobPageHolder(const TSKNBlobPageHolder&) = delete;
    TSKNBlobPageHolder& operator=(const TSKNBlobPageHolder&) = delete;

    TSKNPage* operator->() const { return FPage; }
    TSKNPage* Page() const { return FPage; }

private:
    TSKNPageManager& FManager;
    TSKNPage* FPage;
};

// One BLOB value as it is stored: the compressed blocks one after the other (BlobData, nullptr
// when empty), with the block count and the uncompressed size. Modified: changed by a cursor and
// not stored yet.
struct TSKNDiskBLOBCache {
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    bool Modified = false;
    TSKNMemoryBlock BlobData;

    int64_t DataSize() const { return BlobData.Data() ? BlobData.Size() : 0; }
};

// The head of an entry of a shared page.
struct TSKNBlobEntryHead {
    uint16_t ItemNo = 0;
    int32_t NumBlocks = 0;
    int64_t DataSize = 0;
    int64_t UncompressedSize = 0;

    void Encode(uint8_t* Dest) const;
    static TSKNBlobEntryHead Decode(const uint8_t* Src);
};

// The head of a large value's first page (the first two bytes are not used).
struct TSKNLargeBlobHead {
    int32_t NumBlocks = 0;
    int64_t DataSize = 0;
    int64_t UncompressedSize = 0;
    int32_t PageListPageNo = -1;
    uint16_t PageListOffset = 0;
    int32_t PageListCount = 0;

    void Encode(uint8_t* Dest) const;
    static TSKNLargeBlobHead Decode(const uint8_t* Src);
};

// A view of one shared BLOB page for one operation. Every call that reads entries first walks
// them all and raises 30860 when they do not fit the page.
class TSKNSmallBlobPage {
public:
    // REQUIRES: Page is held by the caller for the life of the view.
    explicit TSKNSmallBlobPage(TSKNPage* Page);

    uint16_t GetBlobCount() const;
    void SetBlobCount(uint16_t Value);
    // Where the next entry would start: behind the last one.
    int32_t GetEntriesEnd() const;
    // Appends the cache's value as a new entry and answers its location.
    // REQUIRES: the caller has checked that the entry fits behind the last one.
    TSKNPageItemID AddBlob(const TSKNDiskBLOBCache& BlobCache);
    // Removes the entry and answers its total size (head and data); 20171 for an unknown item.
    int32_t DeleteBlob(const TSKNPageItemID& PageItemID);
    // Fills the cache from the entry (not modified, a copy of the data); false, with the cache
    // untouched, for an unknown item.
    bool ReadBlob(TSKNDiskBLOBCache& BlobCache, const TSKNPageItemID& PageItemID) const;
    // The number a new entry gets: from the entry count upwards, past the numbers in use and
    // never 255 or 65535; 20172 when every number is taken.
    uint16_t NewBlobItemNo() const;

private:
    // Walks the entries: the offset of the entry with ItemNo (-1 when none) and, in End, where
    // the entries end. Visit, when given, sees every item number.
    template <typename TVisit>
    int32_t WalkEntries(int32_t ItemNo, int32_t& End, TVisit Visit) const;
    int32_t FindEntry(int32_t ItemNo, int32_t& End) const;

    TSKNPage* LPage;
};

// The pages of large values in one page store, for one session.
class TSKNLargeBlobPages {
public:
    TSKNLargeBlobPages(TSKNPageManager& PageManager, int32_t SessionID)
        : LPageManager(PageManager), FSessionID(SessionID) {}

    // Stores the cache's value on new pages and answers its first page's number.
    int32_t StoreBlob(const TSKNDiskBLOBCache& BlobCache);
    // Fills the cache (not modified) from the value whose first page is FirstPageNo. 30861 for a
    // head whose sizes and counts do not agree, 30862 for a damaged page list.
    void ReadBlob(TSKNDiskBLOBCache& BlobCache, int32_t FirstPageNo);
    // Releases every page of the value: its data pages and its list pages. Everything is checked
    // before the first page is released.
    void DeleteBlob(int32_t FirstPageNo);
    // Whether the page's head looks like a large value's: its list count fits its data size.
    // Never raises: a page that cannot be read does not look like one.
    bool LooksLikeFirstPage(int32_t FirstPageNo);

    // How many data pages a value of DataSize bytes takes, and at which offset of the last one its
    // data ends (the page's data size when the data fills it).
    static int64_t DataPageCount(int64_t DataSize, int32_t PageDataSize, int32_t& EndOffset);

private:
    struct TPageList {
        TSKNLargeBlobHead Head;
        std::vector<int32_t> DataPages;
        std::vector<int32_t> ListPages;
    };

    // Reads and checks the head and the page list of the value.
    TPageList ReadPageList(int32_t FirstPageNo);
    TSKNLargeBlobHead ReadHead(int32_t FirstPageNo);
    void CheckHead(const TSKNLargeBlobHead& Head, int32_t FirstPageNo);
    void CheckPageList(const TPageList& List, int32_t FirstPageNo);
    // Writes the data from the first page on; answers the data pages, and the offset where the
    // data ends in the last one.
    std::vector<int32_t> WriteData(TSKNPage& FirstPage, const uint8_t* Data, int64_t DataSize,
                                   int32_t& EndOffset);
    // Writes the list of data pages behind the data; answers where it starts.
    void WritePageList(const std::vector<int32_t>& DataPages, int32_t EndOffset,
                       int32_t& ListPageNo, uint16_t& ListOffset);
    // A page number read from a page: 30862 unless it can name a page of the store.
    void CheckListedPageNo(int64_t PageNo, int32_t FirstPageNo);

    TSKNPageManager& LPageManager;
    int32_t FSessionID;
    // One past the highest page number of the store, taken when a page list is read.
    int32_t FPageNoLimit = 0;
};
