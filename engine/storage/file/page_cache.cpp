// Pages, the sorted page list and the page cache.

#include "engine/storage/file/page_cache.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <limits>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/file/page_spill_file.h"
#include "platform/os/os_env.h"

namespace {

// The random version a new page starts with lies in 0 .. this - 1.
constexpr uint32_t NewPageStateRange = 1073741823;
constexpr int32_t MaximumCacheCapacity = 1000;
constexpr int64_t CacheBytesPerPage = 65536;
// Page objects kept for reuse: enough for a stream of cache misses, each of which evicts one
// page and reads one, and little memory beside the cache.
constexpr size_t SparePageLimit = 16;
// The flags a page leaves in the side file beside its image.
constexpr uint8_t SpilledEncryptionEnabled = 1;
constexpr uint8_t SpilledSealed = 2;

// Raised out of line, so that the page release it guards keeps no room for it.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseInvalidPage() {
    throw ESKNException(ecPageStateInvalid, "Invalid page");
}

bool IsRemovedPage(const TSKNSessionPageInfo& Info, int32_t PageNo) {
    return PageNo >= 0 && static_cast<size_t>(PageNo) < Info.RemovedMarks.size() &&
           Info.RemovedMarks[static_cast<size_t>(PageNo)] != 0;
}

// Adds PageNo to the session's removed pages, once.
void NoteRemovedPage(TSKNSessionPageInfo& Info, int32_t PageNo) {
    if (IsRemovedPage(Info, PageNo)) return;
    if (PageNo >= 0) {
        const size_t Place = static_cast<size_t>(PageNo);
        if (Info.RemovedMarks.size() <= Place)
            Info.RemovedMarks.resize(std::max(Place + 1, Info.RemovedMarks.size() * 2), 0);
        Info.RemovedMarks[Place] = 1;
    }
    Info.RemovedPageNumbers.Append(PageNo);
}

// Forgets the first Count of the session's removed pages.
void DropRemovedPages(TSKNSessionPageInfo& Info, int32_t Count) {
    TSKNIntegerArray& List = Info.RemovedPageNumbers;
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t PageNo = List[i];
        if (PageNo >= 0 && static_cast<size_t>(PageNo) < Info.RemovedMarks.size())
            Info.RemovedMarks[static_cast<size_t>(PageNo)] = 0;
    }
    for (int32_t i = Count; i < List.ItemCount; ++i) List[i - Count] = List[i];
    List.SetSize(List.ItemCount - Count);
}

}  // namespace

std::atomic<bool> SKNSpillPagesTogether{true};
constinit thread_local int64_t SKNSpillPagesTogetherRuns = 0;
std::atomic<bool> SKNReleaseCheckByHeldCount{true};
constinit thread_local int64_t SKNReleaseCheckByHeldCountRuns = 0;
std::atomic<bool> SKNCleanPagesGiveWay{true};
constinit thread_local int64_t SKNCleanPagesGiveWayRuns = 0;
std::atomic<bool> SKNCachedPagesHashed{true};
constinit thread_local int64_t SKNCachedPagesHashedRuns = 0;

// TSKNPage -----------------------------------------------------------------------------------

TSKNPage::TSKNPage(TSKNPageManager* PageManager) : LPageManager(PageManager) {}

TSKNPage::~TSKNPage() {
    try {
        FreeAndNilPageBuffer();
    } catch (...) {
    }
}

void TSKNPage::AllocPageBuffer() {
    FCheckedAs = 0;
    if (FPageBuffer != nullptr && FOwnBuffer &&
        GlobalMemoryManager->GetMemoryBufferSize(FPageBuffer) >= PageSize()) {
        std::memset(FPageBuffer, 0, PageSize());
    } else {
        FreeAndNilPageBuffer();
        FPageBuffer = static_cast<uint8_t*>(GlobalMemoryManager->AllocMem(PageSize()));
        FOwnBuffer = true;
    }
    InitHeader();
}

void TSKNPage::Recycle() {
    FPageNo = -1;
    FIsDirty = false;
    FCheckedAs = 0;
    FUseCount = 0;
    FParentList = nullptr;
    FSessionID = 0;
    FReloaded = false;
    FEncryptionEnabled = true;
    // A table state left from another page would vouch for an image it never saw.
    FTableStates.clear();
    FDiscardOnRelease = false;
    FReadAhead = false;
    FLRUOlder = nullptr;
    FLRUNewer = nullptr;
    FLRUStamp = 0;
}

void TSKNPage::FreeAndNilPageBuffer() {
    FCheckedAs = 0;
    if (FPageBuffer != nullptr && FOwnBuffer) {
        GlobalMemoryManager->FreeAndNil(FPageBuffer);
    }
    FPageBuffer = nullptr;
}

void TSKNPage::ClearPageBuffer() {
    FCheckedAs = 0;
    if (FPageBuffer != nullptr) std::memset(FPageBuffer, 0, PageSize());
}

void TSKNPage::InitHeader() {
    FCheckedAs = 0;
    if (FPageBuffer == nullptr || PageHeaderSize() < SKNPageHeaderSize) return;
    EncodePageHeader(TSKNDiskPageHeader{}, FPageBuffer);
}

void TSKNPage::EnlargePageBuffer(int32_t NewSize) {
    FCheckedAs = 0;
    if (FPageBuffer == nullptr)
        throw ESKNException(ecPageBufferMissing, "Invalid page buffer. Buffer is Nil");
    if (NewSize < PageSize()) throw ESKNException(ecPageBufferShrunk, "Invalid page modification");
    if (FOwnBuffer) {
        void* Buffer = FPageBuffer;
        GlobalMemoryManager->ReallocMemAndClearTail(Buffer, NewSize);
        FPageBuffer = static_cast<uint8_t*>(Buffer);
    } else {
        auto* Buffer = static_cast<uint8_t*>(GlobalMemoryManager->AllocMem(NewSize));
        std::memcpy(Buffer, FPageBuffer, PageSize());
        FPageBuffer = Buffer;
        FOwnBuffer = true;
    }
}

void TSKNPage::SetPageBuffer(uint8_t* Buffer, bool OwnBuffer) {
    FCheckedAs = 0;
    FreeAndNilPageBuffer();
    FPageBuffer = Buffer;
    FOwnBuffer = OwnBuffer;
}

bool TSKNPage::Synchronize() {
    if (!LPageManager->MultiUser()) return true;
    int32_t StoredState = LPageManager->InternalReadPageState(FPageNo);
    if (StoredState == SKNReleasedPageState || StoredState == HeaderState()) {
        SetHeaderState(StoredState);
        return true;
    }
    // The image read now is not the one checked.
    FCheckedAs = 0;
    return LPageManager->InternalReadPage(*this);
}

bool TSKNPage::GetTableState(int32_t SessionID, int32_t& TableState) const {
    uint64_t TableLoad = 0;
    return GetTableStamp(SessionID, TableLoad, TableState);
}

void TSKNPage::SetTableState(int32_t SessionID, int32_t TableState) {
    SetTableStamp(SessionID, 0, TableState);
}

bool TSKNPage::GetTableStamp(int32_t SessionID, uint64_t& TableLoad, int32_t& TableState) const {
    int64_t Index = int64_t{SessionID} + 2;
    if (Index < 0 || Index >= static_cast<int64_t>(FTableStates.size())) return false;
    const TSKNPageTableStateInfo& Info = FTableStates[static_cast<size_t>(Index)];
    TableLoad = Info.TableLoad;
    TableState = Info.TableState;
    return Info.IsTableStateValueAssigned;
}

void TSKNPage::SetTableStamp(int32_t SessionID, uint64_t TableLoad, int32_t TableState) {
    int64_t Index = int64_t{SessionID} + 2;
    if (Index < 0) return;
    if (Index >= static_cast<int64_t>(FTableStates.size()))
        FTableStates.resize(static_cast<size_t>(Index) + 1);
    FTableStates[static_cast<size_t>(Index)] = {TableState, TableLoad, true};
}

TSKNDiskPageHeader TSKNPage::PageHeader() const {
    assert(FPageBuffer != nullptr && PageHeaderSize() >= SKNPageHeaderSize);
    return DecodePageHeader(FPageBuffer);
}

void TSKNPage::SetPageHeader(const TSKNDiskPageHeader& Header) {
    assert(FPageBuffer != nullptr && PageHeaderSize() >= SKNPageHeaderSize);
    EncodePageHeader(Header, FPageBuffer);
}

void TSKNPage::SetHeaderState(int32_t Value) {
    EncodeFixed32(FPageBuffer + PageHeaderStateOffset, static_cast<uint32_t>(Value));
}

void TSKNPage::SetHeaderPageType(uint16_t Value) {
    EncodeFixed16(FPageBuffer + PageHeaderPageTypeOffset, Value);
}

void TSKNPage::SetNextPageNo(int32_t Value) {
    EncodeFixed32(FPageBuffer + PageHeaderNextPageNoOffset, static_cast<uint32_t>(Value));
}

void TSKNPage::SetObjectID(int32_t Value) {
    EncodeFixed32(FPageBuffer + PageHeaderObjectIDOffset, static_cast<uint32_t>(Value));
}

// TSKNSortedPageList -------------------------------------------------------------------------

TSKNSortedPageList::TSKNSortedPageList(int32_t Size) { SetSize(Size); }

TSKNSortedPageList::~TSKNSortedPageList() { Clear(); }

int32_t TSKNSortedPageList::SearchIndexOf(int32_t Key) const {
    int32_t& Recent = FRecentPlaces[static_cast<uint32_t>(Key) % RecentPlaceSlots];
    auto First = KeyItems.begin() + FFirst;
    auto Last = First + ItemCount;
    auto It = std::lower_bound(First, Last, Key);
    int32_t Place = static_cast<int32_t>(It - First);
    if (It != Last && *It == Key) {
        Recent = Place;
        return Place;
    }
    return -(Place + 1);
}

void TSKNSortedPageList::HashPut(int32_t Key, TSKNPage* Page) {
    if (static_cast<size_t>(FHashCount + 1) * 2 > FHash.size()) {
        std::vector<THashSlot> Old(std::max<size_t>(FHash.size() * 2, 64));
        Old.swap(FHash);
        FHashMask = FHash.size() - 1;
        FHashCount = 0;
        for (const THashSlot& At : Old)
            if (At.Page != nullptr) HashPut(At.Key, At.Page);
    }
    size_t Slot = HashSlotOf(Key);
    while (FHash[Slot].Page != nullptr && FHash[Slot].Key != Key) Slot = (Slot + 1) & FHashMask;
    if (FHash[Slot].Page == nullptr) ++FHashCount;
    FHash[Slot] = THashSlot{Key, Page};
}

void TSKNSortedPageList::HashErase(int32_t Key) {
    if (FHashCount == 0) return;
    size_t Slot = HashSlotOf(Key);
    for (; FHash[Slot].Key != Key; Slot = (Slot + 1) & FHashMask)
        if (FHash[Slot].Page == nullptr) return;
    if (FHash[Slot].Page == nullptr) return;
    // The numbers after the freed slot, up to the next free one, move back into it where their
    // own slot does not lie between it and them.
    size_t Free = Slot;
    for (size_t Next = (Slot + 1) & FHashMask; FHash[Next].Page != nullptr;
         Next = (Next + 1) & FHashMask) {
        const size_t Home = HashSlotOf(FHash[Next].Key);
        if (((Next - Home) & FHashMask) >= ((Next - Free) & FHashMask)) {
            FHash[Free] = FHash[Next];
            Free = Next;
        }
    }
    FHash[Free] = THashSlot{};
    --FHashCount;
}

void TSKNSortedPageList::LinkAsNewest(TSKNPage* Page) {
    Page->FLRUStamp = ++LRUCount;
    Page->FLRUOlder = FNewest;
    Page->FLRUNewer = nullptr;
    if (FNewest != nullptr)
        FNewest->FLRUNewer = Page;
    else
        FOldest = Page;
    FNewest = Page;
}

void TSKNSortedPageList::Unlink(TSKNPage* Page) {
    (Page->FLRUOlder != nullptr ? Page->FLRUOlder->FLRUNewer : FOldest) = Page->FLRUNewer;
    (Page->FLRUNewer != nullptr ? Page->FLRUNewer->FLRUOlder : FNewest) = Page->FLRUOlder;
    Page->FLRUOlder = nullptr;
    Page->FLRUNewer = nullptr;
    if (FLastFound == Page) FLastFound = nullptr;
}

void TSKNSortedPageList::UnlinkAll() {
    for (TSKNPage* Page = FOldest; Page != nullptr;) {
        TSKNPage* Newer = Page->FLRUNewer;
        Page->FLRUOlder = nullptr;
        Page->FLRUNewer = nullptr;
        Page = Newer;
    }
    FOldest = nullptr;
    FNewest = nullptr;
    FLastFound = nullptr;
}

void TSKNSortedPageList::Insert(std::unique_ptr<TSKNPage> Page) {
    const int32_t Key = Page->PageNo();
    int32_t Index = IndexOf(Key);
    assert(Index < 0 && "a page number stands at most once in a list");
    if (Index >= 0) return;
    const auto Place = static_cast<std::ptrdiff_t>(-(Index + 1));
    Reserve(ItemCount + 1);
    TSKNPage* Inserted = Page.get();
    if (FFirst > 0 && Place < ItemCount / 2) {
        // The pages before the place move one step into the free places at the front.
        const auto Start = static_cast<size_t>(FFirst);
        std::memmove(&KeyItems[Start - 1], &KeyItems[Start],
                     static_cast<size_t>(Place) * sizeof(int32_t));
        std::memmove(&ValueItems[Start - 1], &ValueItems[Start],
                     static_cast<size_t>(Place) * sizeof(TSKNPage*));
        --FFirst;
        KeyItems[static_cast<size_t>(FFirst + Place)] = Key;
        ValueItems[static_cast<size_t>(FFirst + Place)] = Page.release();
    } else {
        if (FFirst > 0 && KeyItems.size() == KeyItems.capacity()) MoveToFront();
        KeyItems.insert(KeyItems.begin() + FFirst + Place, Key);
        ValueItems.insert(ValueItems.begin() + FFirst + Place, Page.release());
    }
    ++ItemCount;
    HashPut(Key, Inserted);
    LinkAsNewest(Inserted);
}

std::unique_ptr<TSKNPage> TSKNSortedPageList::Delete(int32_t PageNo) {
    if (ItemCount == 0)
        throw ESKNException(ecSortedPageListEmpty,
                            "TSortedPageList.Delete - no elements in array!");
    int32_t Index = IndexOf(PageNo);
    if (Index < 0)
        throw ESKNException(ecSortedPageNotFound,
                            "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                            {PageNo, ItemCount});
    const auto Place = static_cast<std::ptrdiff_t>(Index);
    std::unique_ptr<TSKNPage> Page(Item(Index));
    if (Page != nullptr) {
        Unlink(Page.get());
        HashErase(PageNo);
    }
    if (Place < ItemCount / 2) {
        // The least recently used pages of a scan have the smallest numbers: the pages before
        // the place move one step back and the front place is left free.
        const auto Start = static_cast<size_t>(FFirst);
        std::memmove(&KeyItems[Start + 1], &KeyItems[Start],
                     static_cast<size_t>(Place) * sizeof(int32_t));
        std::memmove(&ValueItems[Start + 1], &ValueItems[Start],
                     static_cast<size_t>(Place) * sizeof(TSKNPage*));
        ValueItems[Start] = nullptr;
        ++FFirst;
    } else {
        KeyItems.erase(KeyItems.begin() + FFirst + Place);
        ValueItems.erase(ValueItems.begin() + FFirst + Place);
    }
    Reserve(ItemCount - 1);
    if (--ItemCount == 0) Clear();
    return Page;
}

void TSKNSortedPageList::Clear() {
    UnlinkAll();
    for (int32_t i = 0; i < ItemCount; ++i) {
        if (Item(i) != nullptr) HashErase(KeyItems[static_cast<size_t>(FFirst + i)]);
        delete Item(i);
    }
    KeyItems.clear();
    ValueItems.clear();
    ItemCount = 0;
    FFirst = 0;
}

void TSKNSortedPageList::UpdateLRU(TSKNPage* Page) {
    int32_t Index = Page != nullptr ? IndexOf(Page->PageNo()) : -1;
    if (Index < 0 || Item(Index) != Page)
        throw ESKNException(ecRecentPageNotFound, "Page not found");
    Unlink(Page);
    LinkAsNewest(Page);
}

void TSKNSortedPageList::Touch(TSKNPage* Page) {
    assert(Page->FParentList == this);
    if (Page == FNewest) return;
    Unlink(Page);
    LinkAsNewest(Page);
}

void TSKNSortedPageList::MakeOldest(TSKNPage* Page) {
    if (Page == FOldest) return;
    Unlink(Page);
    // Below the oldest stamp (stamps start at FirstLRUStamp, and each call takes one).
    const uint64_t Stamp = FOldest != nullptr ? FOldest->FLRUStamp - 1 : ++LRUCount;
    Page->FLRUStamp = Stamp;
    Page->FLRUOlder = nullptr;
    Page->FLRUNewer = FOldest;
    if (FOldest != nullptr)
        FOldest->FLRUOlder = Page;
    else
        FNewest = Page;
    FOldest = Page;
}

TSKNPage* TSKNSortedPageList::FirstByLRU() {
    if (FOldest == nullptr) return nullptr;
    FLastFound = FOldest;
    LRULastFound = FOldest->FLRUStamp;
    return FOldest;
}

// The chain runs in stamp order, so the page after the one answered last is the next. When
// that page has left the list or been touched since, the chain is followed from its start to
// the first stamp past the last one answered.
TSKNPage* TSKNSortedPageList::NextByLRU() {
    TSKNPage* Next = nullptr;
    if (FLastFound != nullptr && FLastFound->FLRUStamp == LRULastFound) {
        Next = FLastFound->FLRUNewer;
    } else {
        Next = FOldest;
        while (Next != nullptr && Next->FLRUStamp <= LRULastFound) Next = Next->FLRUNewer;
    }
    if (Next == nullptr) return nullptr;
    FLastFound = Next;
    LRULastFound = Next->FLRUStamp;
    return Next;
}

std::unique_ptr<TSKNPage> TSKNSortedPageList::TakeAt(int32_t Index) {
    assert(Index >= 0 && Index < ItemCount);
    TSKNPage*& Place = ValueItems[static_cast<size_t>(FFirst + Index)];
    std::unique_ptr<TSKNPage> Page(Place);
    Place = nullptr;
    if (Page != nullptr) {
        Unlink(Page.get());
        HashErase(KeyItems[static_cast<size_t>(FFirst + Index)]);
    }
    return Page;
}

void TSKNSortedPageList::RemoveFirst(int32_t Count) {
    Count = std::clamp(Count, 0, ItemCount);
    if (Count == 0) return;
    for (int32_t i = 0; i < Count; ++i) assert(Item(i) == nullptr);
    if (Count == ItemCount) {
        Clear();
        return;
    }
    FFirst += Count;
    Reserve(ItemCount - Count);
    ItemCount -= Count;
}

void TSKNSortedPageList::Reserve(int32_t NewSize) {
    // An emptied list keeps its places (see SetSize).
    if (NewSize == 0) return;
    if (NewSize > AllocItemCount) {
        MoveToFront();
        AllocBy = std::min(AllocBy * 2, MaxAllocBy);
        AllocItemCount = std::max(NewSize, AllocItemCount + AllocBy);
        KeyItems.reserve(static_cast<size_t>(AllocItemCount));
        ValueItems.reserve(static_cast<size_t>(AllocItemCount));
    } else if (NewSize < ItemCount && AllocItemCount - NewSize > deAllocBy) {
        deAllocBy = std::min(deAllocBy * 2, MaxAllocBy);
        AllocItemCount = NewSize;
    }
}

void TSKNSortedPageList::MoveToFront() {
    if (FFirst == 0) return;
    const auto Start = static_cast<size_t>(FFirst);
    const auto Count = static_cast<size_t>(ItemCount);
    std::memmove(KeyItems.data(), KeyItems.data() + Start, Count * sizeof(int32_t));
    std::memmove(ValueItems.data(), ValueItems.data() + Start, Count * sizeof(TSKNPage*));
    KeyItems.resize(Count);
    ValueItems.resize(Count);
    FFirst = 0;
}

void TSKNSortedPageList::SetSize(int32_t NewSize) {
    // Emptied lists keep their places: a session's dirty list empties on every commit and
    // would otherwise be built up again, place by place, by the next one.
    if (NewSize == 0) {
        Clear();
        return;
    }
    for (int32_t i = NewSize; i < ItemCount; ++i) {
        TSKNPage*& Page = ValueItems[static_cast<size_t>(FFirst + i)];
        if (Page != nullptr) {
            Unlink(Page);
            HashErase(KeyItems[static_cast<size_t>(FFirst + i)]);
        }
        delete Page;
        Page = nullptr;
    }
    MoveToFront();
    Reserve(NewSize);
    KeyItems.resize(static_cast<size_t>(NewSize));
    ValueItems.resize(static_cast<size_t>(NewSize));
    ItemCount = NewSize;
}

// TSKNPageManager ----------------------------------------------------------------------------

namespace {
// The serial of the next page store made.
std::atomic<uint64_t> NextStoreSerial{1};
}  // namespace

TSKNPageManager::TSKNPageManager()
    : FSharedPages(std::make_unique<TSKNSortedPageList>(0)),
      FStoreSerial(NextStoreSerial.fetch_add(1, std::memory_order_relaxed)) {
    int64_t Capacity = MaximumCacheCapacity;
    if (GlobalMemoryManager != nullptr)
        Capacity = std::min<int64_t>(GlobalMemoryManager->GetFreeMemorySize() / CacheBytesPerPage,
                                     MaximumCacheCapacity);
    FCacheCapacity = static_cast<int32_t>(std::max<int64_t>(Capacity, 0));
    FSharedRoom = FCacheCapacity;
}

void TSKNPageManager::UpdateSharedRoom() {
    FSharedRoom = FCacheCapacity;
    if (!SKNCleanPagesGiveWay.load(std::memory_order_relaxed)) return;
    int64_t Changed = 0;
    for (const auto& Info : FSessions) Changed += Info->DirtyPages->Count();
    FSharedRoom =
        static_cast<int32_t>(std::max<int64_t>(FCacheCapacity - Changed, FCacheCapacity / 4));
}

TSKNPageManager::~TSKNPageManager() {
    for (auto& Info : FSessions) Info->DirtyPages->Clear();
    FSharedPages->Clear();
    FRetiredPages.clear();
    FSparePages.clear();
}

void TSKNPageManager::SetPageSizes(uint16_t PageSize, uint16_t PageHeaderSize) {
    assert(PageHeaderSize <= PageSize);
    if (PageSize != FPageSize) FSparePages.clear();
    if (FSpilledTotal == 0) FSpillFile.reset();
    FPageSize = PageSize;
    FPageHeaderSize = PageHeaderSize;
    FPageDataSize = static_cast<uint16_t>(PageSize - PageHeaderSize);
}

bool TSKNPageManager::IsPageTableStateValid(int32_t, TSKNPage&) { return false; }

void TSKNPageManager::SetPageTableState(int32_t, TSKNPage&) {}

void TSKNPageManager::LoadFromStream(TSKNStream&) {}

void TSKNPageManager::SaveToStream(TSKNStream&) {}

int32_t TSKNPageManager::InternalReadPageState(int32_t) { return SKNReleasedPageState; }

size_t TSKNPageManager::SearchSessionPlace(int32_t SessionID) const {
    for (size_t i = 0; i < FSessions.size(); ++i)
        if (FSessions[i]->SessionID == SessionID) return FLastSession = i;
    return FSessions.size();
}

const TSKNSessionPageInfo* TSKNPageManager::FindSessionInfo(int32_t SessionID) const {
    const size_t Place = SessionPlace(SessionID);
    return Place < FSessions.size() ? FSessions[Place].get() : nullptr;
}

TSKNSessionPageInfo& TSKNPageManager::AddSessionInfo(int32_t SessionID) {
    auto Info = std::make_unique<TSKNSessionPageInfo>();
    Info->SessionID = SessionID;
    Info->DirtyPages = std::make_unique<TSKNSortedPageList>(0);
    FSessions.push_back(std::move(Info));
    FLastSession = FSessions.size() - 1;
    return *FSessions.back();
}

bool TSKNPageManager::HasSessionChanges(int32_t SessionID) const {
    const TSKNSessionPageInfo* Info = FindSessionInfo(SessionID);
    return Info != nullptr &&
           (Info->DirtyPages->Count() > 0 || Info->SpilledCount > 0 ||
            Info->AddedPageNumbers.ItemCount > 0 || Info->RemovedPageNumbers.ItemCount > 0);
}

void TSKNPageManager::CheckSessionPagesReleased(int32_t SessionID) const {
    // A memory store's cache holds every page of its tables: with none held, nothing is to find.
    if (FHeldPages == 0 && SKNReleaseCheckByHeldCount.load(std::memory_order_relaxed)) {
        ++SKNReleaseCheckByHeldCountRuns;
        return;
    }
    for (int32_t i = 0; i < FSharedPages->Count(); ++i) {
        const TSKNPage* Page = FSharedPages->Item(i);
        if (Page->FSessionID == SessionID && Page->FUseCount > 0)
            throw ESKNException(ecSessionPagesNotReleased, "Some session pages not released");
    }
    for (const auto& Page : FRetiredPages)
        if (Page->FSessionID == SessionID && Page->FUseCount > 0)
            throw ESKNException(ecSessionPagesNotReleased, "Some session pages not released");
    if (const TSKNSessionPageInfo* Info = FindSessionInfo(SessionID)) {
        for (int32_t i = 0; i < Info->DirtyPages->Count(); ++i)
            if (Info->DirtyPages->Item(i)->FUseCount > 0)
                throw ESKNException(ecPageWrittenWhileUsed, "Cannot write used page");
    }
}

void TSKNPageManager::RetireSharedCopy(int32_t PageNo, bool DiscardChanges) {
    TSKNPage* Copy = FSharedPages->Find(PageNo);
    if (Copy == nullptr) return;
    std::unique_ptr<TSKNPage> Owned = FSharedPages->Delete(PageNo);
    if (Owned->FUseCount == 0) {
        DisposePage(std::move(Owned));
        return;
    }
    Owned->FParentList = nullptr;
    Owned->FDiscardOnRelease = Owned->FDiscardOnRelease || DiscardChanges;
    FRetiredPages.push_back(std::move(Owned));
}

void TSKNPageManager::ReleaseRetiredPage(TSKNPage* Page) {
    auto It = std::find_if(FRetiredPages.begin(), FRetiredPages.end(),
                           [&](const std::unique_ptr<TSKNPage>& P) { return P.get() == Page; });
    assert(It != FRetiredPages.end());
    if (It == FRetiredPages.end()) return;
    std::unique_ptr<TSKNPage> Owned = std::move(*It);
    FRetiredPages.erase(It);
    // Changes its holder made stay that session's to commit, unless the number was released.
    if (Owned->FIsDirty && !Owned->FDiscardOnRelease) {
        TSKNSessionPageInfo& Info = SessionInfo(Owned->FSessionID);
        if (Info.DirtyPages->Find(Owned->FPageNo) == nullptr) {
            Owned->FParentList = Info.DirtyPages.get();
            Info.DirtyPages->Insert(std::move(Owned));
            UpdateSharedRoom();
        }
    }
}

void TSKNPageManager::DropUnusedSharedPages() {
    for (int32_t i = FSharedPages->Count() - 1; i >= 0; --i) {
        TSKNPage* Page = FSharedPages->Item(i);
        if (Page->FUseCount == 0) FSharedPages->Delete(Page->FPageNo);
    }
}

std::unique_ptr<TSKNPage> TSKNPageManager::NewPage() {
    if (FSparePages.empty()) return std::make_unique<TSKNPage>(this);
    std::unique_ptr<TSKNPage> Page = std::move(FSparePages.back());
    FSparePages.pop_back();
    return Page;
}

void TSKNPageManager::DisposePage(std::unique_ptr<TSKNPage> Page) {
    if (Page == nullptr || FSparePages.size() >= SparePageLimit) return;
    if (!Page->FOwnBuffer || Page->FPageBuffer == nullptr) return;
    Page->Recycle();
    FSparePages.push_back(std::move(Page));
}

TSKNPage* TSKNPageManager::AddPage(int32_t SessionID, uint16_t PageType) {
    AdvancePageListStamp();
    TSKNSessionPageInfo& Info = SessionInfo(SessionID);
    if (Info.DirtyPages->Count() > FDirtyPageLimit) MakeRoom(Info);
    std::unique_ptr<TSKNPage> Page = NewPage();
    InternalAddPage(*Page);
    const int32_t PageNo = Page->FPageNo;
    if (PageNo == -1) throw ESKNException(ecAddedPageNumberInvalid, "Invalid page number");
    if (Info.DirtyPages->Find(PageNo) != nullptr || SpilledSlotOf(Info, PageNo) >= 0)
        throw ESKNException(ecAddedPageNumberInvalid, "Invalid page number");
    Page->FUseCount = 1;
    ++FHeldPages;
    Page->SetIsDirty(true);
    Page->FReloaded = false;
    if (FPageHeaderSize > 0) {
        Page->SetHeaderPageType(PageType);
        Page->SetHeaderState(static_cast<int32_t>(OSEnvironment().Random(NewPageStateRange)));
    }
    Page->FParentList = Info.DirtyPages.get();
    Page->FSessionID = SessionID;
    RetireSharedCopy(PageNo, true);
    TSKNPage* Result = Page.get();
    Info.DirtyPages->Insert(std::move(Page));
    Info.AddedPageNumbers.Append(PageNo);
    UpdateSharedRoom();
    if (FSharedPages->Count() > FSharedRoom) EvictLeastRecentlyUsed();
    return Result;
}

int32_t TSKNPageManager::PageNoLimit() { return std::numeric_limits<int32_t>::max(); }

void TSKNPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
    AdvancePageListStamp();
    // A number removed twice is released once.
    NoteRemovedPage(SessionInfo(SessionID), PageNo);
}

TSKNPage* TSKNPageManager::ReadIntoCache(int32_t SessionID, int32_t PageNo, uint16_t PageType) {
    std::unique_ptr<TSKNPage> Page = NewPage();
    Page->FPageNo = PageNo;
    Page->FSessionID = SessionID;
    // A page that could not be read never enters the cache.
    if (!InternalReadPage(*Page)) {
        DisposePage(std::move(Page));
        throw ESKNException(ecPageNotRead, "Error reading database file page. Page No: %d, type %d",
                            {PageNo, static_cast<int>(PageType)});
    }
    TSKNPage* Result = Page.get();
    Result->FParentList = FSharedPages.get();
    FSharedPages->Insert(std::move(Page));
    SettleReadPage(SessionID, *Result, PageType);
    return Result;
}

void TSKNPageManager::SettleReadPage(int32_t SessionID, TSKNPage& Page, uint16_t PageType) {
    Page.FReadAhead = false;
    if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && PageType != SKNAnyPageType &&
        Page.HeaderPageType() != PageType)
        throw ESKNException(
            ecPageTypeMismatch,
            "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
            {static_cast<int>(PageType), static_cast<int>(Page.HeaderPageType())});
    SetPageTableState(SessionID, Page);
}

bool TSKNPageManager::OtherSessionsHoldChanges(int32_t SessionID) const {
    for (const auto& Info : FSessions)
        if (Info->SessionID != SessionID && HasSessionChanges(Info->SessionID)) return true;
    return false;
}

bool TSKNPageManager::SessionChanged(const TSKNSessionPageInfo* Info, int32_t PageNo) {
    // A page the session added is among its changed pages until the commit.
    return Info != nullptr && (Info->DirtyPages->Find(PageNo) != nullptr ||
                               (Info->SpilledCount > 0 && SpilledSlotOf(*Info, PageNo) >= 0) ||
                               IsRemovedPage(*Info, PageNo));
}

void TSKNPageManager::InternalWritePages(TSKNPage* const* Pages, int32_t Count, int32_t& Written) {
    for (int32_t i = 0; i < Count; ++i) {
        InternalWritePage(*Pages[i]);
        ++Written;
    }
}

void TSKNPageManager::InternalReadPages(TSKNPage* const* Pages, int32_t Count, bool* Read) {
    (void)Pages;
    for (int32_t i = 0; i < Count; ++i) Read[i] = false;
}

void TSKNPageManager::ReadAhead(int32_t SessionID, const int32_t* PageNos, int32_t Count) {
    Count = std::min({Count, MaxReadAheadPages, FCacheCapacity / 4});
    // The reading session's own changes keep only the pages it changed from being read: it
    // finds those among its own. Another session's changes are not looked into.
    if (FMultiUser || SessionID == -1 || Count < 2 || OtherSessionsHoldChanges(SessionID)) return;
    const TSKNSessionPageInfo* Own = FindSessionInfo(SessionID);
    // The pages the cache lacks, each in a page object of its own until it is read whole.
    std::unique_ptr<TSKNPage> Owned[MaxReadAheadPages];
    TSKNPage* Pages[MaxReadAheadPages];
    bool Read[MaxReadAheadPages] = {};
    int32_t Wanted = 0;
    try {
        for (int32_t i = 0; i < Count; ++i) {
            const int32_t PageNo = PageNos[i];
            if (PageNo < 0 || PageNo - PageNos[0] >= MaxReadAheadSpan ||
                (Wanted > 0 && PageNo <= Pages[Wanted - 1]->FPageNo))
                break;
            if (FSharedPages->Find(PageNo) != nullptr || SessionChanged(Own, PageNo)) continue;
            Owned[Wanted] = NewPage();
            Pages[Wanted] = Owned[Wanted].get();
            Pages[Wanted]->FPageNo = PageNo;
            Pages[Wanted]->FSessionID = SessionID;
            ++Wanted;
        }
        if (Wanted < 2) {
            for (int32_t i = 0; i < Wanted; ++i) DisposePage(std::move(Owned[i]));
            return;
        }
        InternalReadPages(Pages, Wanted, Read);
    } catch (...) {
        // Read ahead is only ever a saving: a failure here leaves the reader's own read to
        // meet it. The pages not yet in the cache are freed with their holders.
        return;
    }
    for (int32_t i = 0; i < Wanted; ++i) {
        if (!Read[i]) {
            DisposePage(std::move(Owned[i]));
            continue;
        }
        // Nothing the store did may have cached the number meanwhile; checked, not assumed.
        if (FSharedPages->Find(Pages[i]->FPageNo) != nullptr) {
            DisposePage(std::move(Owned[i]));
            continue;
        }
        Pages[i]->FReadAhead = true;
        Pages[i]->FParentList = FSharedPages.get();
        FSharedPages->Insert(std::move(Owned[i]));
    }
    if (FSharedPages->Count() > FSharedRoom) EvictLeastRecentlyUsed();
}

TSKNPage* TSKNPageManager::GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType,
                                   bool SynchronizeAllowed) {
    // A reader's common case: the session found where it was last, with no changed page of its
    // own in memory or in the side file, the page cached and held by nobody else, and nothing
    // to bring up to date. It is what the whole way below comes to then; anything else goes
    // that way.
    if (FLastSession < FSessions.size() && !(SynchronizeAllowed && FMultiUser)) {
        const TSKNSessionPageInfo& Info = *FSessions[FLastSession];
        if (Info.SessionID == SessionID && SessionID != -1 && Info.DirtyPages->Count() == 0 &&
            Info.SpilledCount == 0) {
            TSKNPage* Page = FSharedPages->Find(PageNo);
            if (Page != nullptr && (Page->FUseCount == 0 || Page->FSessionID == SessionID) &&
                !Page->FReadAhead) {
                Page->FParentList = FSharedPages.get();
                Page->FSessionID = SessionID;
                if (Page->FUseCount++ == 0) ++FHeldPages;
                return Page;
            }
        }
    }
    return GetPageAnyWay(SessionID, PageNo, PageType, SynchronizeAllowed);
}

TSKNPage* TSKNPageManager::GetPageAnyWay(int32_t SessionID, int32_t PageNo, uint16_t PageType,
                                         bool SynchronizeAllowed) {
    if (SessionID == -1) throw ESKNException(ecPageSessionInvalid, "Invalid Session ID");
    TSKNSessionPageInfo& Info = SessionInfo(SessionID);
    if (Info.DirtyPages->Count() > FDirtyPageLimit) MakeRoom(Info);
    TSKNPage* Page = Info.DirtyPages->Find(PageNo);
    if (Page == nullptr && Info.SpilledCount > 0 && SpilledSlotOf(Info, PageNo) >= 0)
        Page = ReadBackSpilledPage(Info, PageNo);
    if (Page == nullptr) {
        Page = FSharedPages->Find(PageNo);
        if (Page != nullptr) {
            // Refuse before synchronising: a re-read must never overwrite another session's
            // image while it holds the page.
            if (Page->FUseCount > 0 && Page->FSessionID != SessionID)
                throw ESKNException(ecPageUsedByOtherSession, "Page is used by other session");
            if (Page->FReadAhead) SettleReadPage(SessionID, *Page, PageType);
            // A store nobody else shares has nothing to bring up to date.
            if (SynchronizeAllowed && FMultiUser && !IsPageTableStateValid(SessionID, *Page)) {
                // A re-read that fails leaves an image that is neither the old nor the new one:
                // it leaves the cache (a holder of this session keeps its copy until it lets
                // go), and the next access reads the page afresh.
                bool Synchronized = false;
                try {
                    Synchronized = Page->Synchronize();
                } catch (...) {
                    RetireSharedCopy(PageNo, true);
                    throw;
                }
                if (!Synchronized) {
                    RetireSharedCopy(PageNo, true);
                    throw ESKNException(ecPageNotRead,
                                        "Error reading database file page. Page No: %d, type %d",
                                        {PageNo, static_cast<int>(PageType)});
                }
                SetPageTableState(SessionID, *Page);
            }
        } else {
            Page = ReadIntoCache(SessionID, PageNo, PageType);
        }
        Page->FParentList = FSharedPages.get();
    }
    if (Page->FUseCount > 0 && Page->FSessionID != SessionID)
        throw ESKNException(ecPageUsedByOtherSession, "Page is used by other session");
    Page->FSessionID = SessionID;
    if (Page->FUseCount++ == 0) ++FHeldPages;
    return Page;
}

// From the least recently used page on, pinned pages stepped over, until the cache is within
// its capacity.
void TSKNPageManager::EvictLeastRecentlyUsed() {
    TSKNPage* Page = FSharedPages->FirstByLRU();
    while (Page != nullptr && FSharedPages->Count() > FSharedRoom) {
        TSKNPage* Newer = Page->FLRUNewer;
        if (Page->FUseCount == 0) {
            if (FSharedPages->Count() <= FCacheCapacity) ++SKNCleanPagesGiveWayRuns;
            DisposePage(FSharedPages->Delete(Page->FPageNo));
        }
        Page = Newer;
    }
}

void TSKNPageManager::PutPage(TSKNPage* Page) {
    if (Page == nullptr || Page->FUseCount <= 0) RaiseInvalidPage();
    if (--Page->FUseCount == 0) {
        Page->FReloaded = false;
        --FHeldPages;
    }
    if (Page->FParentList == nullptr) {
        if (Page->FUseCount == 0) ReleaseRetiredPage(Page);
        return;
    }
    if (Page->FParentList != FSharedPages.get()) {
        // A session's changed page: the least recently used ones are the first to leave for
        // the side file.
        if (Page->FUseCount == 0 && FDirtyPageLimit != NoDirtyPageLimit)
            Page->FParentList->Touch(Page);
        return;
    }
    if (Page->FUseCount == 0) {
        if (Page->FIsDirty) {
            std::unique_ptr<TSKNPage> Owned = FSharedPages->Delete(Page->FPageNo);
            TSKNSessionPageInfo& Info = SessionInfo(Owned->FSessionID);
            assert(Info.DirtyPages->Find(Owned->FPageNo) == nullptr);
            Owned->FParentList = Info.DirtyPages.get();
            Info.DirtyPages->Insert(std::move(Owned));
            UpdateSharedRoom();
            return;
        }
        // The page's list is the shared one (checked above), so it needs no search there.
        FSharedPages->Touch(Page);
    }
    if (FSharedPages->Count() > FSharedRoom) EvictLeastRecentlyUsed();
}

void TSKNPageManager::PassPage(int32_t PageNo) {
    TSKNPage* Page = FSharedPages->Find(PageNo);
    if (Page == nullptr || Page->FUseCount > 0 || Page->FIsDirty) return;
    FSharedPages->MakeOldest(Page);
}

void TSKNPageManager::ApplyChanges(int32_t SessionID) {
    AdvancePageListStamp();
    CheckSessionPagesReleased(SessionID);
    TSKNSessionPageInfo* Info = nullptr;
    for (auto& Entry : FSessions)
        if (Entry->SessionID == SessionID) Info = Entry.get();
    if (Info == nullptr) return;

    // A number leaves the list once it is released, so neither a commit tried again nor a
    // cancel releases it a second time (by then it may be another session's page).
    TSKNIntegerArray& Removed = Info->RemovedPageNumbers;
    int32_t Released = 0;
    try {
        for (; Released < Removed.ItemCount; ++Released) {
            const int32_t PageNo = Removed[Released];
            InternalRemovePage(PageNo);
            if (Info->DirtyPages->Find(PageNo) != nullptr) Info->DirtyPages->Delete(PageNo);
            if (SpilledSlotOf(*Info, PageNo) >= 0) ForgetSpilledPage(*Info, PageNo);
            RetireSharedCopy(PageNo, true);
        }
    } catch (...) {
        DropRemovedPages(*Info, Released);
        throw;
    }
    DropRemovedPages(*Info, Removed.ItemCount);
    Info->AddedPageNumbers.SetSize(0);

    // The pages are written in page-number order and settled afterwards in one pass, so the
    // commit costs the same per page however many it writes; a failure settles the pages
    // written before it and leaves the rest in the dirty list. Pages in the side file join
    // the order where their numbers fall, each read back, written and settled on its own; or,
    // read back in runs, they go first, in the order of their slots.
    TSKNSortedPageList& Dirty = *Info->DirtyPages;
    if (SKNSpillPagesTogether.load(std::memory_order_relaxed))
        CommitSpilledPagesInRuns(*Info, Dirty.Count());
    const std::vector<int32_t> Spilled = SpilledPageNumbers(*Info);
    size_t NextSpilled = 0;
    int32_t Written = 0;
    try {
        for (; Written < Dirty.Count() || NextSpilled < Spilled.size();) {
            if (NextSpilled < Spilled.size() &&
                (Written == Dirty.Count() || Spilled[NextSpilled] < Dirty.Item(Written)->FPageNo)) {
                const int32_t PageNo = Spilled[NextSpilled];
                std::unique_ptr<TSKNPage> Page = ReadSpilledPage(*Info, PageNo);
                InternalWritePage(*Page);
                ForgetSpilledPage(*Info, PageNo);
                // Read back only to be written: it stays cached only where the changed pages
                // still in memory leave room, so that a transaction larger than its memory
                // never commits with a cache's worth of pages beside its own.
                SettleWrittenPage(std::move(Page), Dirty.Count());
                ++NextSpilled;
                continue;
            }
            // The pages of consecutive numbers up to the next spilled one go in one write.
            const int32_t SpilledLimit = NextSpilled < Spilled.size()
                                             ? Spilled[NextSpilled]
                                             : std::numeric_limits<int32_t>::max();
            int32_t Span = 0;
            while (Written + Span < Dirty.Count() && Span < MaxWriteSpan) {
                TSKNPage* Page = Dirty.Item(Written + Span);
                if (Page->FPageNo >= SpilledLimit) break;
                if (Span > 0 && Page->FPageNo != FWriteSpan[Span - 1]->FPageNo + 1) break;
                if (!Page->FIsDirty) throw ESKNException(ecPageStateInvalid, "Invalid page");
                if (Page->FUseCount > 0)
                    throw ESKNException(ecPageWrittenWhileUsed, "Cannot write used page");
                FWriteSpan[Span++] = Page;
            }
            InternalWritePages(FWriteSpan.data(), Span, Written);
        }
    } catch (...) {
        SettleWrittenPages(Dirty, Written);
        throw;
    }
    SettleWrittenPages(Dirty, Written);
    Dirty.Clear();
    CloseIdleSpillFile();
    UpdateSharedRoom();
}

void TSKNPageManager::CommitSpilledPagesInRuns(TSKNSessionPageInfo& Info, int32_t Beside) {
    if (Info.SpilledCount == 0) return;
    // The pages are read back in the order of their slots, so that the records of one write
    // to the side file come back in one read; each is written on its own where it belongs.
    const int32_t SlotCount = FSpillFile->SlotCount();
    std::vector<int32_t> PageOfSlot(static_cast<size_t>(SlotCount), -1);
    for (size_t PageNo = 0; PageNo < Info.SpilledSlots.size(); ++PageNo)
        if (Info.SpilledSlots[PageNo] > 0 && Info.SpilledSlots[PageNo] <= SlotCount)
            PageOfSlot[static_cast<size_t>(Info.SpilledSlots[PageNo] - 1)] =
                static_cast<int32_t>(PageNo);
    for (int32_t Slot = 0; Slot < SlotCount;) {
        if (PageOfSlot[static_cast<size_t>(Slot)] < 0) {
            ++Slot;
            continue;
        }
        int32_t Count = 1;
        while (Slot + Count < SlotCount && Count < MaxWriteSpan &&
               PageOfSlot[static_cast<size_t>(Slot + Count)] >= 0)
            ++Count;
        CommitSpilledRun(Info, PageOfSlot.data() + Slot, Slot, Count, Beside);
        Slot += Count;
    }
}

void TSKNPageManager::CommitSpilledRun(TSKNSessionPageInfo& Info, const int32_t* PageNos,
                                       int32_t FirstSlot, int32_t Count, int32_t Beside) {
    std::vector<std::unique_ptr<TSKNPage>> Pages;
    Pages.reserve(static_cast<size_t>(Count));
    std::array<uint8_t*, MaxWriteSpan> Images{};
    std::array<uint8_t, MaxWriteSpan> Flags{};
    for (size_t i = 0; i < static_cast<size_t>(Count); ++i) {
        Pages.push_back(NewPage());
        if (Pages[i]->FPageBuffer == nullptr) Pages[i]->AllocPageBuffer();
        Images[i] = Pages[i]->FPageBuffer;
    }
    FSpillFile->ReadRun(FirstSlot, Count, PageNos, Images.data(), Flags.data());
    for (size_t i = 0; i < static_cast<size_t>(Count); ++i) {
        TSKNPage& Page = *Pages[i];
        Page.FPageNo = PageNos[i];
        Page.FEncryptionEnabled = (Flags[i] & SpilledEncryptionEnabled) != 0;
        if ((Flags[i] & SpilledSealed) != 0) UnsealSpilledImage(Page);
        Page.SetIsDirty(true);
        Page.FSessionID = Info.SessionID;
    }
    // As one by one: a page written leaves the side file and is settled; one not written stays
    // there for the commit's undoing.
    for (size_t i = 0; i < static_cast<size_t>(Count); ++i) {
        InternalWritePage(*Pages[i]);
        ForgetSpilledPage(Info, PageNos[i]);
        SettleWrittenPage(std::move(Pages[i]), Beside);
        ++SKNSpillPagesTogetherRuns;
    }
}

void TSKNPageManager::SettleWrittenPages(TSKNSortedPageList& Dirty, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
        SettleWrittenPage(Dirty.TakeAt(i));
    }
    Dirty.RemoveFirst(Count);
}

void TSKNPageManager::SettleWrittenPage(std::unique_ptr<TSKNPage> Page, int32_t Beside) {
    Page->SetIsDirty(false);
    // Whether or not the new image stays cached, no older copy may answer a later read.
    RetireSharedCopy(Page->FPageNo, false);
    if (FSharedPages->Count() + Beside < FCacheCapacity) {
        Page->FParentList = FSharedPages.get();
        FSharedPages->Insert(std::move(Page));
    } else {
        DisposePage(std::move(Page));
    }
}

void TSKNPageManager::CancelChanges(int32_t SessionID) {
    AdvancePageListStamp();
    TSKNSessionPageInfo* Info = nullptr;
    for (auto& Entry : FSessions)
        if (Entry->SessionID == SessionID) Info = Entry.get();
    if (Info == nullptr) return;
    TSKNSortedPageList& Dirty = *Info->DirtyPages;
    // Every page is checked before any is dropped, so a refusal leaves the session intact.
    for (int32_t i = 0; i < Dirty.Count(); ++i) {
        const TSKNPage* Page = Dirty.Item(i);
        if (Page->FIsDirty && Page->FUseCount > 0)
            throw ESKNException(ecPageDroppedWhileUsed, "Cannot remove used page");
        if (!Page->FIsDirty) throw ESKNException(ecDroppedPageNotChanged, "Invalid index page");
    }
    Dirty.Clear();
    UpdateSharedRoom();
    ForgetSpilledPages(*Info);
    CloseIdleSpillFile();
    for (int32_t i = 0; i < Info->AddedPageNumbers.ItemCount; ++i)
        InternalRemovePage(Info->AddedPageNumbers[i]);
    DropRemovedPages(*Info, Info->RemovedPageNumbers.ItemCount);
    Info->AddedPageNumbers.SetSize(0);
}

void TSKNPageManager::CheckCommitted() const {
    for (const auto& Info : FSessions)
        if (Info->DirtyPages->Count() > 0 || Info->SpilledCount > 0)
            throw ESKNException(ecUncommittedPagesFreed, "Cannot free non-commited pages");
}

// The side file ------------------------------------------------------------------------------

int32_t TSKNPageManager::SpilledPageCount(int32_t SessionID) const {
    const TSKNSessionPageInfo* Info = FindSessionInfo(SessionID);
    return Info != nullptr ? Info->SpilledCount : 0;
}

std::vector<int32_t> TSKNPageManager::SpilledPageNumbers(const TSKNSessionPageInfo& Info) {
    std::vector<int32_t> Pages;
    if (Info.SpilledCount == 0) return Pages;
    Pages.reserve(static_cast<size_t>(Info.SpilledCount));
    for (size_t PageNo = 0; PageNo < Info.SpilledSlots.size(); ++PageNo)
        if (Info.SpilledSlots[PageNo] != 0) Pages.push_back(static_cast<int32_t>(PageNo));
    return Pages;
}

const uint8_t* TSKNPageManager::SealSpilledImage(TSKNPage& Page, bool& Sealed) {
    Sealed = false;
    return Page.FPageBuffer;
}

void TSKNPageManager::UnsealSpilledImage(TSKNPage&) {}

// From the least recently used changed page on, pinned ones stepped over, until the session
// is within the limit.
void TSKNPageManager::MakeRoom(TSKNSessionPageInfo& Info) {
    if (SKNSpillPagesTogether.load(std::memory_order_relaxed)) {
        MakeRoomInRuns(Info);
        return;
    }
    TSKNSortedPageList& Dirty = *Info.DirtyPages;
    TSKNPage* Page = Dirty.FirstByLRU();
    while (Page != nullptr && Dirty.Count() > FDirtyPageLimit) {
        TSKNPage* Newer = Page->FLRUNewer;
        if (Page->FUseCount == 0 && Page->FOwnBuffer && Page->FPageBuffer != nullptr &&
            Page->FIsDirty)
            SpillPage(Info, Page);
        Page = Newer;
    }
}

void TSKNPageManager::SpillPage(TSKNSessionPageInfo& Info, TSKNPage* Page) {
    const int32_t PageNo = Page->FPageNo;
    assert(PageNo >= 0 && SpilledSlotOf(Info, PageNo) < 0);
    if (PageNo < 0) return;
    // Everything that can fail comes before the write, and nothing after it.
    if (Info.SpilledSlots.size() <= static_cast<size_t>(PageNo))
        Info.SpilledSlots.resize(
            std::max(static_cast<size_t>(PageNo) + 1, Info.SpilledSlots.size() * 2), 0);
    if (!FSpillFile) FSpillFile = std::make_unique<TSKNPageSpillFile>(FSpillFolder, FPageSize);
    bool Sealed = false;
    const uint8_t* Image = SealSpilledImage(*Page, Sealed);
    const auto Flags = static_cast<uint8_t>(
        (Page->FEncryptionEnabled ? SpilledEncryptionEnabled : 0) | (Sealed ? SpilledSealed : 0));
    const int32_t Slot = FSpillFile->Write(PageNo, Image, Flags);
    Info.SpilledSlots[static_cast<size_t>(PageNo)] = Slot + 1;
    ++Info.SpilledCount;
    ++FSpilledTotal;
    DisposePage(Info.DirtyPages->Delete(PageNo));
}

void TSKNPageManager::MakeRoomInRuns(TSKNSessionPageInfo& Info) {
    TSKNSortedPageList& Dirty = *Info.DirtyPages;
    // Room for more than the one page about to be taken, so that the pages changed next do
    // not each cost a write of their own.
    const int32_t Within = FDirtyPageLimit - std::min(MaxWriteSpan, FDirtyPageLimit / 8);
    std::array<TSKNPage*, MaxWriteSpan> Run{};
    int32_t Count = 0;
    TSKNPage* Page = Dirty.FirstByLRU();
    while (Page != nullptr && Dirty.Count() - Count > Within) {
        TSKNPage* Newer = Page->FLRUNewer;
        if (Page->FUseCount == 0 && Page->FOwnBuffer && Page->FPageBuffer != nullptr &&
            Page->FIsDirty && Page->FPageNo >= 0) {
            Run[static_cast<size_t>(Count++)] = Page;
            if (Count == MaxWriteSpan) {
                SpillPages(Info, Run.data(), Count);
                Count = 0;
            }
        }
        Page = Newer;
    }
    if (Count > 0) SpillPages(Info, Run.data(), Count);
}

void TSKNPageManager::SpillPages(TSKNSessionPageInfo& Info, TSKNPage* const* Pages, int32_t Count) {
    // Everything that can fail comes before the write, and nothing after it.
    int32_t Highest = -1;
    for (int32_t i = 0; i < Count; ++i) {
        assert(SpilledSlotOf(Info, Pages[i]->FPageNo) < 0);
        Highest = std::max(Highest, Pages[i]->FPageNo);
    }
    if (Info.SpilledSlots.size() <= static_cast<size_t>(Highest))
        Info.SpilledSlots.resize(
            std::max(static_cast<size_t>(Highest) + 1, Info.SpilledSlots.size() * 2), 0);
    if (!FSpillFile) FSpillFile = std::make_unique<TSKNPageSpillFile>(FSpillFolder, FPageSize);
    FSpillFile->StartRun();
    for (int32_t i = 0; i < Count; ++i) {
        TSKNPage& Page = *Pages[i];
        bool Sealed = false;
        const uint8_t* Image = SealSpilledImage(Page, Sealed);
        FSpillFile->AddToRun(
            Page.FPageNo, Image,
            static_cast<uint8_t>((Page.FEncryptionEnabled ? SpilledEncryptionEnabled : 0) |
                                 (Sealed ? SpilledSealed : 0)));
    }
    std::vector<int32_t> Slots;
    FSpillFile->WriteRun(Slots);
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t PageNo = Pages[i]->FPageNo;
        Info.SpilledSlots[static_cast<size_t>(PageNo)] = Slots[static_cast<size_t>(i)] + 1;
        ++Info.SpilledCount;
        ++FSpilledTotal;
        DisposePage(Info.DirtyPages->Delete(PageNo));
    }
    SKNSpillPagesTogetherRuns += Count;
}

std::unique_ptr<TSKNPage> TSKNPageManager::ReadSpilledPage(TSKNSessionPageInfo& Info,
                                                           int32_t PageNo) {
    const int32_t Slot = SpilledSlotOf(Info, PageNo);
    assert(Slot >= 0 && FSpillFile);
    std::unique_ptr<TSKNPage> Page = NewPage();
    if (Page->FPageBuffer == nullptr) Page->AllocPageBuffer();
    uint8_t Flags = 0;
    try {
        FSpillFile->Read(Slot, PageNo, Page->FPageBuffer, Flags);
        Page->FPageNo = PageNo;
        Page->FEncryptionEnabled = (Flags & SpilledEncryptionEnabled) != 0;
        if ((Flags & SpilledSealed) != 0) UnsealSpilledImage(*Page);
    } catch (...) {
        DisposePage(std::move(Page));
        throw;
    }
    Page->SetIsDirty(true);
    Page->FSessionID = Info.SessionID;
    return Page;
}

TSKNPage* TSKNPageManager::ReadBackSpilledPage(TSKNSessionPageInfo& Info, int32_t PageNo) {
    std::unique_ptr<TSKNPage> Page = ReadSpilledPage(Info, PageNo);
    TSKNPage* Result = Page.get();
    Page->FParentList = Info.DirtyPages.get();
    Info.DirtyPages->Insert(std::move(Page));
    ForgetSpilledPage(Info, PageNo);
    UpdateSharedRoom();
    if (FSharedPages->Count() > FSharedRoom) EvictLeastRecentlyUsed();
    return Result;
}

void TSKNPageManager::ForgetSpilledPage(TSKNSessionPageInfo& Info, int32_t PageNo) {
    const int32_t Slot = SpilledSlotOf(Info, PageNo);
    if (Slot < 0) return;
    FSpillFile->Free(Slot);
    Info.SpilledSlots[static_cast<size_t>(PageNo)] = 0;
    --Info.SpilledCount;
    --FSpilledTotal;
}

void TSKNPageManager::ForgetSpilledPages(TSKNSessionPageInfo& Info) {
    if (Info.SpilledCount == 0) return;
    for (size_t PageNo = 0; PageNo < Info.SpilledSlots.size(); ++PageNo) {
        if (Info.SpilledSlots[PageNo] == 0) continue;
        FSpillFile->Free(Info.SpilledSlots[PageNo] - 1);
        Info.SpilledSlots[PageNo] = 0;
        --FSpilledTotal;
    }
    Info.SpilledCount = 0;
}

void TSKNPageManager::CloseIdleSpillFile() {
    if (FSpilledTotal == 0) FSpillFile.reset();
}

// TSKNPageHolder ------------------------------------------------------------------------------

TSKNPageHolder::~TSKNPageHolder() {
    if (FPage == nullptr) return;
    try {
        FManager.PutPage(FPage);
    } catch (...) {
    }
}

void TSKNPageHolder::Release() {
    TSKNPage* Page = FPage;
    FPage = nullptr;
    if (Page != nullptr) FManager.PutPage(Page);
}
