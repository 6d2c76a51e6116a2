// Pages and the page cache shared by every storage kind. A TSKNPage is one page image; a
// TSKNPageManager keeps one shared list of clean pages for all sessions and, per session, a
// private list of changed pages with the numbers that session added and removed. A session
// sees its own uncommitted pages and everybody else's committed pages.
// Invariants: a page is in exactly one list of its manager (or, pinned, among the retired
// copies that a newer committed image replaced); a page number stands at most once in a
// list; a pinned page is never freed; after a commit no list holds an image older than the
// one committed. Each list keeps its pages in page-number order for lookups and, through
// links in the pages themselves, in order of use, so finding, touching and evicting the least
// recently used page never scans the list.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/file/file_layout.h"

// Whether a session's changed pages go to the side file in runs and come back in runs (on by
// default): room is made for an eighth of the limit more (at most a write's span) than the page
// about to be taken needs, those pages written to the side file together, and a commit reads
// the pages of consecutive numbers and slots back in one read. Off, each page is written and
// read back on its own, and room is made for the one page only. The pages that went or came
// back so, on the calling thread.
extern std::atomic<bool> SKNSpillPagesTogether;
extern constinit thread_local int64_t SKNSpillPagesTogetherRuns;
// Whether the changed pages the sessions hold in memory take their room out of the cache's
// capacity (on by default): the clean pages cached beside them are kept to the capacity less
// their number, never fewer than a quarter of it, so a long transaction holds about one cache's
// worth of pages, not a cache beside its own changed pages. Off, the clean pages fill the whole
// capacity whatever the sessions changed. The clean pages let go of for that room, on the
// calling thread.
extern std::atomic<bool> SKNCleanPagesGiveWay;
extern constinit thread_local int64_t SKNCleanPagesGiveWayRuns;

// Whether a commit's check that the session holds no page passes at once while the store counts
// no page held at all (on by default); off, it looks at every cached and changed page. The
// checks passed so, on the calling thread.
extern std::atomic<bool> SKNReleaseCheckByHeldCount;
extern constinit thread_local int64_t SKNReleaseCheckByHeldCountRuns;

// Whether a list of cached pages finds a page by its number through a hash of the numbers it
// holds (on by default) rather than a search of the sorted numbers: a scan that reads more pages
// than the cache holds asks for each page several times, and the search misses the processor's
// caches at every step. The hash is kept in step either way; the finds it answered, on the
// calling thread.
extern std::atomic<bool> SKNCachedPagesHashed;
extern constinit thread_local int64_t SKNCachedPagesHashedRuns;

class TSKNPageManager;
class TSKNPageSpillFile;
class TSKNSortedPageList;
class TSKNStream;

struct TSKNPageTableStateInfo {
    int32_t TableState = 0;
    // The load of the table's definitions the state belongs to (the multi-user table page
    // cache's load numbers; 0 for none).
    uint64_t TableLoad = 0;
    bool IsTableStateValueAssigned = false;
};

class TSKNPage {
public:
    explicit TSKNPage(TSKNPageManager* PageManager);
    ~TSKNPage();
    TSKNPage(const TSKNPage&) = delete;
    TSKNPage& operator=(const TSKNPage&) = delete;

    // PageSize zeroed bytes of the engine memory manager, then the header defaults. A buffer
    // the page owns already is zeroed again instead of being replaced.
    void AllocPageBuffer();
    void FreeAndNilPageBuffer();
    void ClearPageBuffer();
    // Header defaults: signature, State 0, type 0, no next page, no object, no record.
    // Nothing when the manager's pages have no header.
    void InitHeader();
    // Gives the page room beyond PageSize (20038 without a buffer, 20039 below PageSize).
    void EnlargePageBuffer(int32_t NewSize);
    // Lets the page use a buffer that a memory or temporary store owns.
    void SetPageBuffer(uint8_t* Buffer, bool OwnBuffer);
    // Multi-user disk store only: brings a cached image up to date with the file. False when
    // the page had to be read again and could not be; the image is then not to be used.
    bool Synchronize();

    bool GetTableState(int32_t SessionID, int32_t& TableState) const;
    void SetTableState(int32_t SessionID, int32_t TableState);
    // The same with the load of the table's definitions the state belongs to.
    bool GetTableStamp(int32_t SessionID, uint64_t& TableLoad, int32_t& TableState) const;
    void SetTableStamp(int32_t SessionID, uint64_t TableLoad, int32_t TableState);

    int32_t PageNo() const { return FPageNo; }
    void SetPageNo(int32_t Value) { FPageNo = Value; }
    uint8_t* PageBuffer() const { return FPageBuffer; }
    bool OwnBuffer() const { return FOwnBuffer; }
    bool IsDirty() const { return FIsDirty; }
    // A page marked changed (or settled again) forgets the check made of its image.
    void SetIsDirty(bool Value) {
        FIsDirty = Value;
        FCheckedAs = 0;
    }
    int32_t UseCount() const { return FUseCount; }
    TSKNPageManager* PageManager() const { return LPageManager; }
    TSKNSortedPageList* ParentList() const { return FParentList; }

    // A reader's check of the page's contents (a B-tree page's head, say), named by a token of
    // the reader's own (never 0), so that a page checked once is not checked again on every
    // visit. The token holds only while the image is the one checked: it is forgotten when the
    // page takes another image (read from the store or the side file, read again for another
    // connection's change, its buffer given, grown or cleared) and whenever it is marked
    // changed, and it is kept only for a clean page with a buffer of its own (a buffer a store
    // shares among page objects changes beneath all of them). CheckedAs answers true only for
    // such a page with one holder (the asker), so no writer can be between a change to the
    // buffer and its mark.
    bool CheckedAs(uint32_t Token) const {
        return FCheckedAs == Token && Token != 0 && !FIsDirty && FOwnBuffer && FUseCount == 1;
    }
    void SetCheckedAs(uint32_t Token) { FCheckedAs = FIsDirty || !FOwnBuffer ? 0 : Token; }
    int32_t SessionID() const { return FSessionID; }
    bool Reloaded() const { return FReloaded; }
    void SetReloaded(bool Value) { FReloaded = Value; }
    bool EncryptionEnabled() const { return FEncryptionEnabled; }
    void SetEncryptionEnabled(bool Value) { FEncryptionEnabled = Value; }
    uint16_t PageSize() const;
    uint16_t PageHeaderSize() const;
    uint8_t* PageData() const { return FPageBuffer + PageHeaderSize(); }
    int32_t PageDataSize() const { return PageSize() - PageHeaderSize(); }

    // The page header, decoded and encoded as a whole.
    // REQUIRES: the page has a buffer and the manager's pages have a 40-byte header.
    TSKNDiskPageHeader PageHeader() const;
    void SetPageHeader(const TSKNDiskPageHeader& Header);
    // Single header fields, read and changed in place.
    int32_t HeaderState() const;
    void SetHeaderState(int32_t Value);
    uint16_t HeaderPageType() const;
    void SetHeaderPageType(uint16_t Value);
    int32_t NextPageNo() const;
    void SetNextPageNo(int32_t Value);
    int32_t ObjectID() const;
    void SetObjectID(int32_t Value);

private:
    friend class TSKNPageManager;
    friend class TSKNSortedPageList;

    // Forgets everything but the buffer, so the page object can serve another page number.
    void Recycle();

    TSKNPageManager* LPageManager;
    int32_t FPageNo = -1;
    uint8_t* FPageBuffer = nullptr;
    bool FOwnBuffer = true;
    bool FIsDirty = false;
    // The token of the check made of the present image (CheckedAs); 0: none.
    uint32_t FCheckedAs = 0;
    int32_t FUseCount = 0;
    TSKNSortedPageList* FParentList = nullptr;
    int32_t FSessionID = 0;
    bool FReloaded = false;
    bool FEncryptionEnabled = true;
    std::vector<TSKNPageTableStateInfo> FTableStates;
    // A retired copy whose page number the store released: it is dropped at its last
    // release and its changes are never written.
    bool FDiscardOnRelease = false;
    // Read ahead of its first use (TSKNPageManager::ReadAhead): its type is checked and its table
    // state set when a session first takes it, as for a page read on demand.
    bool FReadAhead = false;
    // The page's place in the order of use of the list that holds it, and its stamp there.
    TSKNPage* FLRUOlder = nullptr;
    TSKNPage* FLRUNewer = nullptr;
    uint64_t FLRUStamp = 0;
};

// A thin handle on one page; the B-tree page class derives from it.
class TSKNPageController {
public:
    explicit TSKNPageController(TSKNPage* Page = nullptr) : LPage(Page) {}
    virtual ~TSKNPageController() = default;

    TSKNPage* Page() const { return LPage; }
    void SetPage(TSKNPage* Page) { LPage = Page; }
    int32_t PageNo() const { return LPage->PageNo(); }
    void SetPageNo(int32_t Value) { LPage->SetPageNo(Value); }
    uint16_t PageSize() const { return LPage->PageSize(); }
    uint8_t* PageBuffer() const { return LPage->PageBuffer(); }
    bool OwnBuffer() const { return LPage->OwnBuffer(); }
    bool IsDirty() const { return LPage->IsDirty(); }
    void SetIsDirty(bool Value) { LPage->SetIsDirty(Value); }
    int32_t UseCount() const { return LPage->UseCount(); }
    TSKNPageManager* PageManager() const { return LPage->PageManager(); }
    uint8_t* PageData() const { return LPage->PageData(); }
    int32_t PageDataSize() const { return LPage->PageDataSize(); }
    void EnlargePageBuffer(int32_t NewSize) { LPage->EnlargePageBuffer(NewSize); }

protected:
    TSKNPage* LPage;
};

// Pages sorted by page number, each with a least-recently-used stamp. The list owns its
// pages: Delete hands the page back to the caller, Clear frees what is left. Stamps grow with
// every Insert and UpdateLRU (MakeOldest takes one below them all) and are unique within a
// list; the pages are also chained from the smallest stamp to the largest, so the walk in
// order of use costs nothing per step.
// The places are plain numbers and page addresses, so making room or closing a gap moves
// memory in one block; places reserved ahead are neither cleared nor built until used.
class TSKNSortedPageList {
public:
    explicit TSKNSortedPageList(int32_t Size = 0);
    ~TSKNSortedPageList();
    TSKNSortedPageList(const TSKNSortedPageList&) = delete;
    TSKNSortedPageList& operator=(const TSKNSortedPageList&) = delete;

    TSKNPage* Find(int32_t Key) const {
        if (SKNCachedPagesHashed.load(std::memory_order_relaxed)) {
            ++SKNCachedPagesHashedRuns;
            return HashFind(Key);
        }
        const int32_t Index = IndexOf(Key);
        return Index >= 0 ? Item(Index) : nullptr;
    }
    // REQUIRES: the page number is not in the list yet.
    void Insert(std::unique_ptr<TSKNPage> Page);
    // Takes the page out of the list (20165 empty list, 20166 absent number).
    std::unique_ptr<TSKNPage> Delete(int32_t PageNo);
    void Clear();
    void UpdateLRU(TSKNPage* Page);
    // The least recently used page; NextByLRU then walks on towards the most recently used
    // one, each page with a newer stamp than the one before, and answers nullptr after it.
    TSKNPage* FirstByLRU();
    TSKNPage* NextByLRU();
    // UpdateLRU without the search; nothing when the page is the most recently used already.
    // REQUIRES: the page is in this list.
    void Touch(TSKNPage* Page);
    // The opposite: the page becomes the least recently used one, with a stamp below every
    // other, so that it is the first to go. REQUIRES: the page is in this list.
    void MakeOldest(TSKNPage* Page);
    void SetSize(int32_t NewSize);
    // Takes the page at Index out of the order of use and hands it over, leaving its place
    // empty until RemoveFirst drops it. REQUIRES: RemoveFirst follows before any other call.
    std::unique_ptr<TSKNPage> TakeAt(int32_t Index);
    // Drops the first Count places, which TakeAt emptied, in one move.
    void RemoveFirst(int32_t Count);

    int32_t Count() const { return ItemCount; }
    // The page at Index in page-number order.
    TSKNPage* Item(int32_t Index) const { return ValueItems[static_cast<size_t>(FFirst + Index)]; }

    // The page numbers and the pages (owned) in page-number order, ItemCount of each from
    // place FFirst on; room for AllocItemCount is reserved. The places before FFirst were
    // freed at the front and are used again by pages inserted near the front.
    std::vector<int32_t> KeyItems;
    int32_t ItemCount = 0;
    int32_t AllocBy = 1000;
    int32_t deAllocBy = 1000;
    int32_t MaxAllocBy = 10000;
    int32_t AllocItemCount = 0;
    // Stamps start far above 0, so that MakeOldest always finds room below the oldest one.
    static constexpr uint64_t FirstLRUStamp = uint64_t{1} << 40;
    uint64_t LRUCount = FirstLRUStamp;
    uint64_t LRULastFound = 0;
    std::vector<TSKNPage*> ValueItems;

private:
    // The index of Key, or where it would be inserted (negative: -(place + 1)). The place
    // where the key was last found is tried first, here, so that it inlines.
    int32_t IndexOf(int32_t Key) const {
        if (ItemCount == 0) return -1;
        const int32_t Recent = FRecentPlaces[static_cast<uint32_t>(Key) % RecentPlaceSlots];
        if (Recent < ItemCount && KeyItems[static_cast<size_t>(FFirst + Recent)] == Key)
            return Recent;
        return SearchIndexOf(Key);
    }
    int32_t SearchIndexOf(int32_t Key) const;
    // The page of that number through the hash, nullptr when the list holds none.
    TSKNPage* HashFind(int32_t Key) const {
        if (FHashCount == 0) return nullptr;
        for (size_t Slot = HashSlotOf(Key);; Slot = (Slot + 1) & FHashMask) {
            const THashSlot& At = FHash[Slot];
            if (At.Page == nullptr) return nullptr;
            if (At.Key == Key) return At.Page;
        }
    }
    size_t HashSlotOf(int32_t Key) const {
        return static_cast<size_t>(
                   (static_cast<uint64_t>(static_cast<uint32_t>(Key)) * 0x9E3779B97F4A7C15u) >>
                   32) &
               FHashMask;
    }
    void HashPut(int32_t Key, TSKNPage* Page);
    // Takes the number out of the hash; nothing when it is not there.
    void HashErase(int32_t Key);
    // Gives the page the next stamp and puts it last in the order of use.
    void LinkAsNewest(TSKNPage* Page);
    void Unlink(TSKNPage* Page);
    void UnlinkAll();
    // Moves the count of reserved places as the list grows to or shrinks to NewSize.
    void Reserve(int32_t NewSize);
    // Moves the pages to the first places, so the free places all lie at the end.
    void MoveToFront();

    TSKNPage* FOldest = nullptr;
    TSKNPage* FNewest = nullptr;
    // The page NextByLRU last answered, while it keeps that stamp in this list.
    TSKNPage* FLastFound = nullptr;
    // Where IndexOf last found keys, one place per slot chosen by the key's low bits: a record
    // scan asks for the same page again and again, and a keyed join for the same few (the
    // leaves and record pages of both tables) in turn. A place still holding its key is that
    // key's place whatever moved since, so a place kept is checked, never trusted.
    static constexpr int32_t RecentPlaceSlots = 16;
    mutable int32_t FRecentPlaces[RecentPlaceSlots] = {};
    // The place of the first page: a page taken out near the front frees its place there
    // instead of moving every page after it.
    int32_t FFirst = 0;
    // Every page of the list by its number, open addressed with linear probing: a slot without
    // a page is free, and a number taken out moves the numbers after it back into its slot, so
    // that a probe ends at the first free slot. Its size is a power of two at least twice the
    // pages it holds (none until the first page).
    struct THashSlot {
        int32_t Key = 0;
        TSKNPage* Page = nullptr;
    };
    std::vector<THashSlot> FHash;
    size_t FHashMask = 0;
    int32_t FHashCount = 0;
};

struct TSKNSessionPageInfo {
    int32_t SessionID = 0;
    std::unique_ptr<TSKNSortedPageList> DirtyPages;
    TSKNIntegerArray AddedPageNumbers{0, 100, 10};
    TSKNIntegerArray RemovedPageNumbers{0, 100, 10};
    // RemovedPageNumbers by page number (1: among them), kept in step with the list: whether a
    // page is among them is asked for each page the session removes or reads ahead, which
    // would read the whole list each time.
    std::vector<uint8_t> RemovedMarks;
    // The changed pages that wait in the side file: slot + 1 by page number (0: none there),
    // and how many they are. A page number stands in DirtyPages or here, never in both.
    std::vector<int32_t> SpilledSlots;
    int32_t SpilledCount = 0;
};

// The abstract page store with its cache. Not thread-safe by itself: callers hold the
// owning database object's lock. Every GetPage and AddPage is matched by one PutPage.
class TSKNPageManager {
public:
    TSKNPageManager();
    // Frees every page without raising; CheckCommitted tells about uncommitted pages first.
    virtual ~TSKNPageManager();
    TSKNPageManager(const TSKNPageManager&) = delete;
    TSKNPageManager& operator=(const TSKNPageManager&) = delete;

    virtual int32_t GetPageCount() { return FPageCount; }
    virtual bool IsPageTableStateValid(int32_t SessionID, TSKNPage& Page);
    virtual void SetPageTableState(int32_t SessionID, TSKNPage& Page);
    virtual void LoadFromStream(TSKNStream& Stream);
    virtual void SaveToStream(TSKNStream& Stream);
    // The store: give a page a number and a buffer; release a number; fill a buffer (False
    // on failure); write a buffer.
    virtual void InternalAddPage(TSKNPage& Page) = 0;
    virtual void InternalRemovePage(int32_t PageNo) = 0;
    virtual bool InternalReadPage(TSKNPage& Page) = 0;
    virtual void InternalWritePage(TSKNPage& Page) = 0;
    // The version counter of a page as the store holds it; SKNReleasedPageState when it
    // cannot be read. Only a store shared with other processes answers anything else.
    virtual int32_t InternalReadPageState(int32_t PageNo);
    virtual void RemovePage(int32_t SessionID, int32_t PageNo);
    // PageType SKNAnyPageType accepts any type. 20186 for session -1, 20299 when the page
    // cannot be read, 20153 for another type, 20090 when another session holds it.
    virtual TSKNPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType,
                              bool SynchronizeAllowed);
    virtual void ApplyChanges(int32_t SessionID);
    // One past the highest page number the store holds, for checking page numbers read from
    // pages (an index's links) before they are followed. PageNoLimit costs nothing and may lag
    // behind pages that other connections added; CurrentPageNoLimit asks the store itself. A
    // store that sets its numbers no bound answers INT32_MAX.
    virtual int32_t PageNoLimit();
    virtual int32_t CurrentPageNoLimit() { return PageNoLimit(); }
    // The buffer the store itself keeps a page's image in, when every page object of that
    // number works on that buffer in place (a store held in memory) and the number is in use;
    // nullptr for a store that reads its pages into copies.
    virtual const uint8_t* ResidentImage(int32_t PageNo) const {
        (void)PageNo;
        return nullptr;
    }

    TSKNPage* AddPage(int32_t SessionID, uint16_t PageType);
    void PutPage(TSKNPage* Page);
    // A reader that has gone past a page and does not look for it again soon (a scan that
    // moved on to the next page) lets the cache drop that page first: its cached clean copy
    // becomes the least recently used page. A scan larger than the cache then pushes out only
    // its own pages, most recently passed first, and leaves what other readers use (an index
    // a join seeks in) and the front of the scan for the next run. Nothing for a page that is
    // held, changed or not cached. Takes no lock: the caller holds the owning object's.
    void PassPage(int32_t PageNo);
    // Whether the cache of clean pages holds the page; neither reads nor touches it.
    bool IsPageCached(int32_t PageNo) const { return FSharedPages->Find(PageNo) != nullptr; }
    // A reader about to walk the pages PageNos (Count of them, ascending, within
    // MaxReadAheadSpan numbers of the first) lets the store read those the cache lacks in one
    // call. Each page read enters the cache as a page read on demand would, its type checked and
    // its table state set when a session first takes it; a page that cannot be read whole and
    // checked (past the end of the file, damaged, failing its decryption) is left out, so the
    // reader's own read of it meets the error. Nothing is read in multi-user mode (other
    // connections change pages beneath the cache), while another session holds changes, for
    // fewer than two pages or beyond a quarter of the cache; of the reading session's own
    // changes, the pages it changed or gave back are not read (its pages and the file differ
    // there), the others are. Never raises: a read ahead that fails leaves the cache as it was.
    void ReadAhead(int32_t SessionID, const int32_t* PageNos, int32_t Count);
    static constexpr int32_t MaxReadAheadPages = 64;
    static constexpr int32_t MaxReadAheadSpan = 2 * MaxReadAheadPages;
    void CancelChanges(int32_t SessionID);
    // 20097 when a session still has uncommitted pages.
    void CheckCommitted() const;

    // Moves on with every page added or removed, every commit and cancel of a session's pages
    // and every load of the whole store: while it reads the same, no page of the store was
    // given a new use or taken back to an earlier image by the store's own lists, so a page
    // number kept from a walk (a B-tree leaf) still names the page it named. A store shared with
    // other processes changes pages beneath it; there it proves nothing. The serial tells the
    // stores of the process apart, so a stamp is only ever compared with its own store's.
    uint64_t PageListStamp() const { return FPageListStamp; }
    uint64_t StoreSerial() const { return FStoreSerial; }
    void AdvancePageListStamp() { ++FPageListStamp; }

    uint16_t PageSize() const { return FPageSize; }
    uint16_t PageHeaderSize() const { return FPageHeaderSize; }
    uint16_t PageDataSize() const { return FPageDataSize; }
    int32_t PageCount() { return GetPageCount(); }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool Value) { FMultiUser = Value; }
    bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
    void SetIgnoreCRCErrors(bool Value) { FIgnoreCRCErrors = Value; }
    std::recursive_mutex& CSect() { return FCSect; }

    int32_t CacheCapacity() const { return FCacheCapacity; }
    // Tuning and tests only; the engine keeps the capacity chosen at construction.
    void SetCacheCapacity(int32_t Value) {
        FCacheCapacity = Value;
        UpdateSharedRoom();
    }
    // How many clean pages the cache keeps now (SKNCleanPagesGiveWay).
    int32_t SharedRoom() const { return FSharedRoom; }
    const TSKNSortedPageList& SharedPages() const { return *FSharedPages; }
    // The session's entry, nullptr when it never touched a page.
    const TSKNSessionPageInfo* FindSessionInfo(int32_t SessionID) const;
    // Copies replaced by a newer committed image that are still pinned.
    size_t RetiredPageCount() const { return FRetiredPages.size(); }
    // Page objects with a buffer kept for the next page read or added.
    size_t SparePageCount() const { return FSparePages.size(); }

    // How many changed pages of one session stay in memory. Beyond it, before the session
    // takes another page, its least recently used changed pages that nobody holds go to a
    // private side file (in SpillFolder, the temporary folder when empty), from which the
    // session's next fetch, its commit or its rollback takes them again. No limit (the
    // default): every changed page stays in memory until the transaction ends.
    int32_t DirtyPageLimit() const { return FDirtyPageLimit; }
    void SetDirtyPageLimit(int32_t Value) {
        FDirtyPageLimit = Value < 1 ? NoDirtyPageLimit : Value;
    }
    static constexpr int32_t NoDirtyPageLimit = std::numeric_limits<int32_t>::max();
    const std::string& SpillFolder() const { return FSpillFolder; }
    void SetSpillFolder(const std::string& Value) { FSpillFolder = Value; }
    // The session's changed pages that are in the side file now.
    int32_t SpilledPageCount(int32_t SessionID) const;
    // The side file, nullptr while no page is in it (tests).
    TSKNPageSpillFile* SpillFile() const { return FSpillFile.get(); }

protected:
    void SetPageSizes(uint16_t PageSize, uint16_t PageHeaderSize);
    // The session's entry, made when it has none.
    TSKNSessionPageInfo& SessionInfo(int32_t SessionID) {
        const size_t Place = SessionPlace(SessionID);
        return Place < FSessions.size() ? *FSessions[Place] : AddSessionInfo(SessionID);
    }
    TSKNSessionPageInfo& AddSessionInfo(int32_t SessionID);
    // Whether the session has anything to commit.
    bool HasSessionChanges(int32_t SessionID) const;
    // Refuses a commit while the session holds pages (20152 cached pages, 20086 its own).
    void CheckSessionPagesReleased(int32_t SessionID) const;
    // Drops every cached page nobody holds, so no image outlives the store it came from.
    void DropUnusedSharedPages();
    // The numbers of the session's changed pages in the side file, ascending.
    static std::vector<int32_t> SpilledPageNumbers(const TSKNSessionPageInfo& Info);
    // The image a changed page leaves in the side file: the page's own buffer unless the store
    // keeps its pages sealed (Sealed then set, and the answer a copy that stays valid until the
    // next call); UnsealSpilledImage makes the image read back plain again.
    virtual const uint8_t* SealSpilledImage(TSKNPage& Page, bool& Sealed);
    virtual void UnsealSpilledImage(TSKNPage& Page);
    // The store's half of ReadAhead: fills the Count pages (ascending numbers within
    // MaxReadAheadSpan of the first, each with a buffer or none) in one read where it can, and
    // sets Read[i] where page i now holds the image and state InternalReadPage would give it.
    // The default reads nothing. May raise; the pages are then dropped.
    virtual void InternalReadPages(TSKNPage* const* Pages, int32_t Count, bool* Read);
    // Writes the Count pages (consecutive numbers, ascending, at most MaxWriteSpan) as
    // InternalWritePage writes each, in one write where the store can, adding each page
    // written to Written. Raises what the writes raise: the pages not added count as not
    // written. The default writes them one by one.
    virtual void InternalWritePages(TSKNPage* const* Pages, int32_t Count, int32_t& Written);
    static constexpr int32_t MaxWriteSpan = 64;

    std::recursive_mutex FCSect;
    // The pages of one write of a commit.
    std::array<TSKNPage*, MaxWriteSpan> FWriteSpan{};
    int32_t FCacheCapacity = 0;
    // The capacity less the changed pages in memory, while SKNCleanPagesGiveWay is on; set
    // again whenever a session's changed pages in memory grow or go.
    int32_t FSharedRoom = 0;
    void UpdateSharedRoom();
    std::unique_ptr<TSKNSortedPageList> FSharedPages;
    std::vector<std::unique_ptr<TSKNSessionPageInfo>> FSessions;
    // The place in FSessions where the last session was found: checked against the session
    // asked for before use, so a place that moved or went is never trusted.
    mutable size_t FLastSession = 0;
    // The session's place in FSessions, FSessions.size() when it has none.
    size_t SessionPlace(int32_t SessionID) const {
        if (FLastSession < FSessions.size() && FSessions[FLastSession]->SessionID == SessionID)
            return FLastSession;
        return SearchSessionPlace(SessionID);
    }
    size_t SearchSessionPlace(int32_t SessionID) const;
    uint16_t FPageSize = 0;
    uint16_t FPageHeaderSize = 0;
    uint16_t FPageDataSize = 0;
    int32_t FPageCount = 0;
    bool FMultiUser = false;
    bool FIgnoreCRCErrors = false;

private:
    // Takes the cached copy of a page number out of the shared list: freed when nobody holds
    // it, else kept valid among the retired pages until its last release.
    void RetireSharedCopy(int32_t PageNo, bool DiscardChanges);
    void ReleaseRetiredPage(TSKNPage* Page);
    void EvictLeastRecentlyUsed();
    TSKNPage* ReadIntoCache(int32_t SessionID, int32_t PageNo, uint16_t PageType);
    // The checks a page read into the cache gets when a session first takes it: its type (20153)
    // and its table state.
    void SettleReadPage(int32_t SessionID, TSKNPage& Page, uint16_t PageType);
    // Whether a session other than SessionID holds pages or page numbers it changed.
    bool OtherSessionsHoldChanges(int32_t SessionID) const;
    // Whether the session holds PageNo changed (in memory or in the side file) or gave its
    // number back.
    static bool SessionChanged(const TSKNSessionPageInfo* Info, int32_t PageNo);
    // GetPage's whole way: the session's own pages, the side file, the cache, the store.
    TSKNPage* GetPageAnyWay(int32_t SessionID, int32_t PageNo, uint16_t PageType,
                            bool SynchronizeAllowed);
    // A page object for a page about to be read or added: a spare one with its buffer when
    // there is one, so a cache miss neither allocates nor clears memory that the read fills.
    std::unique_ptr<TSKNPage> NewPage();
    // Frees a page the lists let go of, or keeps it (with its buffer) as a spare.
    void DisposePage(std::unique_ptr<TSKNPage> Page);
    // Moves the first Count pages of a session's dirty list, written to the store, into the
    // shared list (or frees them) and drops their places from the dirty list.
    void SettleWrittenPages(TSKNSortedPageList& Dirty, int32_t Count);
    // Moves a written page into the shared list when there is room beside Beside pages held
    // in memory otherwise (the capacity counts them too), else lets it go.
    void SettleWrittenPage(std::unique_ptr<TSKNPage> Page, int32_t Beside = 0);

    // The side file: what the session's changed pages beyond the limit are moved to, and how
    // they come back. A failed write (30564) leaves the page in memory and the session as it
    // was; a failed read (30565) leaves the page in the side file.
    static int32_t SpilledSlotOf(const TSKNSessionPageInfo& Info, int32_t PageNo) {
        return PageNo >= 0 && static_cast<size_t>(PageNo) < Info.SpilledSlots.size()
                   ? Info.SpilledSlots[static_cast<size_t>(PageNo)] - 1
                   : -1;
    }
    void MakeRoom(TSKNSessionPageInfo& Info);
    void SpillPage(TSKNSessionPageInfo& Info, TSKNPage* Page);
    // The side file's runs (SKNSpillPagesTogether): room made by writing the least recently
    // used changed pages in runs; a commit's pages in the side file read back in the order of
    // their slots, those of consecutive slots (Count of them from FirstSlot on, the pages
    // PageNos) in one read, and each written and settled beside Beside pages in memory.
    void MakeRoomInRuns(TSKNSessionPageInfo& Info);
    void SpillPages(TSKNSessionPageInfo& Info, TSKNPage* const* Pages, int32_t Count);
    void CommitSpilledPagesInRuns(TSKNSessionPageInfo& Info, int32_t Beside);
    void CommitSpilledRun(TSKNSessionPageInfo& Info, const int32_t* PageNos, int32_t FirstSlot,
                          int32_t Count, int32_t Beside);
    // A page object holding the session's image of PageNo read back from the side file, which
    // still holds it.
    std::unique_ptr<TSKNPage> ReadSpilledPage(TSKNSessionPageInfo& Info, int32_t PageNo);
    // Takes the page out of the side file into the session's dirty list.
    TSKNPage* ReadBackSpilledPage(TSKNSessionPageInfo& Info, int32_t PageNo);
    void ForgetSpilledPage(TSKNSessionPageInfo& Info, int32_t PageNo);
    void ForgetSpilledPages(TSKNSessionPageInfo& Info);
    // Closes the side file once no session has a page in it.
    void CloseIdleSpillFile();

    std::vector<std::unique_ptr<TSKNPage>> FRetiredPages;
    // The pages a holder took and has not put back, of every session: never fewer than the
    // pages whose use count is above 0 (a page dropped while held leaves it higher, so that the
    // release check then looks page by page).
    int64_t FHeldPages = 0;
    std::vector<std::unique_ptr<TSKNPage>> FSparePages;
    int32_t FDirtyPageLimit = NoDirtyPageLimit;
    std::string FSpillFolder;
    std::unique_ptr<TSKNPageSpillFile> FSpillFile;
    int32_t FSpilledTotal = 0;
    uint64_t FPageListStamp = 0;
    uint64_t FStoreSerial;
};

// Read on every access to a page's data: defined here, where the manager is complete, so that
// they inline.
inline uint16_t TSKNPage::PageSize() const { return LPageManager->PageSize(); }
inline uint16_t TSKNPage::PageHeaderSize() const { return LPageManager->PageHeaderSize(); }
inline int32_t TSKNPage::HeaderState() const {
    return DecodeInt32(FPageBuffer + PageHeaderStateOffset);
}
inline uint16_t TSKNPage::HeaderPageType() const {
    return DecodeFixed16(FPageBuffer + PageHeaderPageTypeOffset);
}
inline int32_t TSKNPage::NextPageNo() const {
    return DecodeInt32(FPageBuffer + PageHeaderNextPageNoOffset);
}
inline int32_t TSKNPage::ObjectID() const {
    return DecodeInt32(FPageBuffer + PageHeaderObjectIDOffset);
}

// Holds one page taken with GetPage or AddPage and gives it back when it goes out of scope.
class TSKNPageHolder {
public:
    TSKNPageHolder(TSKNPageManager& Manager, TSKNPage* Page) : FManager(Manager), FPage(Page) {}
    ~TSKNPageHolder();
    TSKNPageHolder(const TSKNPageHolder&) = delete;
    TSKNPageHolder& operator=(const TSKNPageHolder&) = delete;

    TSKNPage* operator->() const { return FPage; }
    TSKNPage* Page() const { return FPage; }
    // Gives the page back now (raising errors of PutPage).
    void Release();

private:
    TSKNPageManager& FManager;
    TSKNPage* FPage;
};
