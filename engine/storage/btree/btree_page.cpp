// B-tree pages and their controllers.

#include "engine/storage/btree/btree_page.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/file/file_layout.h"

namespace {

// Formatted with the number of the page and the number of the entry where an order check failed;
// the leaf check, the node check and CheckLeafOrder all use it.
constexpr const char* IntegrityMessage = "Index integrity error. PageNo=%d EntryNo=%d";
// Formatted with the page number and a short reason that RefuseHead supplies for the head test
// that failed.
constexpr const char* DamagedPageMessage = "Index page %d is damaged: %s";

// Room for one key or reference of a tree operation: on the stack for the usual sizes.
class TKeyScratch {
public:
    // Sizes up to 256 bytes use FInline, which FData already points to; a larger size gets a
    // vector and FData is pointed at its storage. Either way the first Size bytes start as zero,
    // and a size of 0 takes the inline branch.
    explicit TKeyScratch(int32_t Size) {
        if (Size > static_cast<int32_t>(sizeof(FInline))) {
            FHeap.assign(static_cast<size_t>(Size), 0);
            FData = FHeap.data();
        } else {
            std::memset(FInline, 0, sizeof(FInline));
        }
    }
    // Copying is deleted because FData may point into the object's own FInline array, so a copy
    // would keep pointing at the source's bytes.
    TKeyScratch(const TKeyScratch&) = delete;
    TKeyScratch& operator=(const TKeyScratch&) = delete;
    uint8_t* Data() { return FData; }

private:
    // Inline room for a key or reference of up to 256 bytes, so the usual tree operation allocates
    // nothing on the heap.
    uint8_t FInline[256];
    // Holds the bytes only when the size asked for is larger than FInline; otherwise it stays
    // empty.
    std::vector<uint8_t> FHeap;
    // Points at whichever buffer holds the bytes; Data() hands out this pointer.
    uint8_t* FData = FInline;
};

// How many pages one operation may read for each page the file holds: a descent along the
// rightmost and leftmost spine of every subtree (integrity checks) reads a page at most
// twice per level above it, once as a child.
constexpr int64_t ReadsPerPage = 2 * SKNMaxKeyPathLevels + 2;

// Process-wide switch for the rank search of single whole-number keys. SKNSetWholeNumberKeySearch
// stores it, and FindBoundInPage and FindPositionInPage load it relaxed at each search, so a
// change reaches searches that start later.
std::atomic<bool> WholeNumberSearch{true};
// The searches of this thread that compared whole numbers in place: counted per thread, as a
// search inside a page is the engine's most frequent step.
thread_local int64_t WholeNumberSearches = 0;

// The binary search of a page's entries StartPos .. Count - 1 (Count at least 1): Order(At)
// orders the key against entry At, Tie(At) settles two equal keys (0: they stay equal).
// Position receives the equal entry that Mode asks for, or the first entry greater than the
// key. Every position it reads lies in StartPos .. Count - 1.
template <typename TOrder, typename TTie>
[[gnu::always_inline]] inline TSKNPagePositionResult SearchEntries(int32_t Count, int32_t StartPos,
                                                                   TSKNEqualKeyMode Mode,
                                                                   TOrder Order, TTie Tie,
                                                                   int32_t& Position) {
    // Low and High bound the entries still possible. With StartPos 0 and Count 5, the first probe
    // is entry 2.
    int32_t Low = StartPos;
    int32_t High = Count - 1;
    while (Low <= High) {
        const int32_t Middle = (Low + High) / 2;
        // Order decides first. Tie is consulted only when the keys are equal, so entries of one
        // key can be ordered further, for example by reference at a leaf.
        int32_t Result = Order(Middle);
        if (Result == 0) Result = Tie(Middle);
        if (Result < 0) {
            High = Middle - 1;
        } else if (Result > 0) {
            Low = Middle + 1;
        } else {
            Position = Middle;
            // With ekmFirst or ekmLast, the hit is walked outward using Order alone, with no Tie,
            // to the first or last entry of the key at or after StartPos. ekmAny keeps the probe
            // where it landed. The walk is linear in the length of the run of equal keys.
            if (Mode == ekmFirst) {
                while (Position - 1 >= StartPos && Order(Position - 1) == 0) --Position;
            } else if (Mode == ekmLast) {
                while (Position + 1 < Count && Order(Position + 1) == 0) ++Position;
            }
            return pprFound;
        }
    }
    // When no entry is equal, Low has passed High and is the insertion point, in StartPos ..
    // Count. For example, with keys 10,20,30 and key 25, the search probes 20 (Low becomes 2),
    // then 30 (High becomes 1), and Position is 2.
    Position = Low;
    return pprNotFound;
}

// FindPositionInPage of the first (or Last: the last) entry of a key of one whole-number part
// (SingleWholeWordPart), without a reference, among entries StartPos .. Count - 1 (StartPos in
// 0 .. Count): the run of the key's entries is halved for by their ranks rather than walked, so
// a page in key order gives the entry the plain search gives.
[[gnu::always_inline]] inline TSKNPagePositionResult SearchRankBound(
    const uint8_t* Entries, ptrdiff_t Size, const TSKNKeyPart& Part, const uint8_t* Key,
    int32_t Count, int32_t StartPos, bool Last, int32_t& Position) {
    // The key and each entry become unsigned ranks through WholeWordKeyRank and WholeWordRank,
    // with the part's Descending flag passed for entries. The search then orders them by plain
    // unsigned comparison, with no comparator call.
    const uint64_t KeyRank = WholeWordKeyRank(Part, Key);
    // The part's value sits at OffsetInShortKeyBuffer inside each entry, and entries lie Size
    // bytes apart starting from Entries.
    const uint8_t* const Values = Entries + Part.OffsetInShortKeyBuffer;
    const bool Descending = Part.Descending;
    auto RankAt = [Values, Size, Descending](int32_t At) {
        return WholeWordRank(Values + static_cast<ptrdiff_t>(At) * Size, Descending);
    };
    // This is a lower-bound search over the Left entries from Low. Each probe at Low + Half either
    // moves Low past it or cuts the range to the Half before it. For ranks 5,7,7,9 and key 7, Last
    // ends with Low 3, so Equal is 2; without Last, Low ends at 1, so Equal is 1.
    int32_t Low = StartPos;
    int32_t Left = Count - StartPos;
    while (Left > 0) {
        const int32_t Half = Left / 2;
        const uint64_t Rank = RankAt(Low + Half);
        if (Last ? Rank <= KeyRank : Rank < KeyRank) {
            Low += Half + 1;
            Left -= Half + 1;
        } else {
            Left = Half;
        }
    }
    // Low: the first entry above the key (Last) or the first not below it.
    const int32_t Equal = Last ? Low - 1 : Low;
    // Equal is tested against both ends, because Low - 1 can fall below StartPos and Low can be
    // Count; either case means no entry of the key. When nothing is found, Position is Low, the
    // same insertion point that SearchEntries gives.
    if (Equal >= StartPos && Equal < Count && RankAt(Equal) == KeyRank) {
        Position = Equal;
        return pprFound;
    }
    Position = Low;
    return pprNotFound;
}

// Entries move between two pages only when both lay them out alike.
void CheckSameLayout(const TSKNBTreePage& Target, const TSKNBTreePage& Source) {
    // The moves copy whole entries byte for byte at EntrySize strides. A different size, entries
    // offset or suffix flag would shift every key and reference.
    if (Target.EntrySize() != Source.EntrySize() ||
        Target.EntriesOffset() != Source.EntriesOffset() ||
        Target.HasSuffixes() != Source.HasSuffixes())
        throw ESKNException(ecIndexPageLayoutsDiffer,
                            "Index error: pages %d and %d have different entry layouts",
                            {Target.PageNo(), Source.PageNo()});
}

}  // namespace

// Relaxed store: searches on other threads see the new value at some later load, with no ordering
// against other memory.
void SKNSetWholeNumberKeySearch(bool Value) {
    WholeNumberSearch.store(Value, std::memory_order_relaxed);
}

// Returns only the calling thread's count. It grows by one each time a search takes the rank path,
// and nothing here resets it.
int64_t SKNWholeNumberKeySearchRuns() { return WholeNumberSearches; }

// ---- TSKNBTreePage ---------------------------------------------------------------------------

TSKNBTreePage::TSKNBTreePage(TSKNPageManager* PageManager, TSKNBTreeKeyRef* KeyRef)
    : TSKNPageController(nullptr),
      LOperation(&FOwnOperation),
      FLeafController(*this),
      FNodeController(*this) {
    // A page built this way owns the operation state. Its FOwnOperation, which LOperation points
    // to, carries the page manager and key description that all pages related to it share.
    FOwnOperation.PageManager = PageManager;
    FOwnOperation.KeyRef = KeyRef;
}

// A related page points at Related's operation, so the read count and the page number bound
// accumulate across all pages of one tree operation. A child records Related as its parent and
// lies one level deeper. A sibling has no parent and keeps Related's depth.
TSKNBTreePage::TSKNBTreePage(TSKNBTreePage& Related, TRelation Relation)
    : TSKNPageController(nullptr),
      LOperation(Related.LOperation),
      LParent(Relation == brChild ? &Related : nullptr),
      FDepth(Relation == brChild ? Related.FDepth + 1 : Related.FDepth),
      FLeafController(*this),
      FNodeController(*this) {}

// A page still held is handed back to the manager. Any exception from that is swallowed, since a
// destructor must not throw and this one may run while another exception unwinds the operation.
TSKNBTreePage::~TSKNBTreePage() {
    if (LPage == nullptr) return;
    try {
        PutIndexPage();
    } catch (...) {
    }
}

// The bound is cached in the operation, and a negative value means it has not been fetched yet. A
// cached plain limit is fetched again once when Current is asked for, while a cached current limit
// answers both kinds of call.
int64_t TSKNBTreePage::PageNoLimit(bool Current) {
    if (LOperation->PageNoLimit < 0 || (Current && !LOperation->PageNoLimitCurrent)) {
        LOperation->PageNoLimit =
            Current ? IndexPageManager()->CurrentPageNoLimit() : IndexPageManager()->PageNoLimit();
        LOperation->PageNoLimitCurrent = Current;
    }
    return LOperation->PageNoLimit;
}

// Each fetch through GetIndexPage or GetLinkedPage adds one to the operation's read count.
inline void TSKNBTreePage::CountRead() {
    ++LOperation->PagesRead;
    // Within the bound the operation holds already, the count passes without a call.
    const int64_t Known = LOperation->PageNoLimit;
    // The read budget is (bound + 1) × ReadsPerPage. For example, a bound of 99 allows 100 ×
    // ReadsPerPage reads before the store is asked again.
    if (Known >= 0 && LOperation->PagesRead <= (Known + 1) * ReadsPerPage) [[likely]]
        return;
    CountReadAgainstStore();
}

// Past the cached budget, the limit is fetched again: first the plain one, then the current one,
// either of which may exceed the cached value. Only a count above both budgets is refused, as a
// walk that is circling.
void TSKNBTreePage::CountReadAgainstStore() {
    if (LOperation->PagesRead <= (PageNoLimit(false) + 1) * ReadsPerPage) return;
    if (LOperation->PagesRead <= (PageNoLimit(true) + 1) * ReadsPerPage) return;
    throw ESKNException(ecIndexWalkTooLong,
                        "Index error: more pages read than the file holds. Circular links "
                        "at PageNo=%d",
                        {PageNo()});
}

// A negative number, including the -1 that marks a missing sibling, goes to the slow path and is
// refused there.
inline void TSKNBTreePage::CheckLink(int32_t aPageNo, int32_t NativeErrorCode) {
    // Below the bound the operation holds already, the number passes without a call.
    if (aPageNo >= 0 && aPageNo < LOperation->PageNoLimit) [[likely]]
        return;
    CheckLinkAgainstStore(aPageNo, NativeErrorCode);
}

// A page number passes if it lies below either the plain limit or the current limit. Each lookup
// may refresh the cached bound, as PageNoLimit describes.
void TSKNBTreePage::CheckLinkAgainstStore(int32_t aPageNo, int32_t NativeErrorCode) {
    if (aPageNo >= 0 && (aPageNo < PageNoLimit(false) || aPageNo < PageNoLimit(true))) return;
    throw ESKNException(NativeErrorCode, "Index error: invalid page number. PageNo=%d", {aPageNo});
}

inline void TSKNBTreePage::CheckHead(bool ExpectRoot) const {
    // The head is read once and every test made on what was read, with no branch until the
    // verdict: a sound page passes with a few compares; a damaged one is tested again, test by
    // test in their order, for its error.
    const TSKNPageManager& Store = *LPage->PageManager();
    const uint8_t* Data = LPage->PageBuffer() + Store.PageHeaderSize();
    // The flags are widened to unsigned so that one OR tested against 1 shows all three are 0 or
    // 1. Any flag of 2 or more sets a bit above bit 0.
    const uint32_t Root = Data[SKNBTreeIsRootOffset];
    const uint32_t Leaf = Data[SKNBTreeIsLeafOffset];
    const uint32_t Suffixes = Data[SKNBTreeHasSuffixesOffset];
    const int64_t KeySize = DecodeFixed16(Data + SKNBTreeKeyPrefixSizeOffset);
    const int64_t Count = DecodeFixed16(Data + SKNBTreeEntryCountOffset);
    const int64_t Entries =
        SKNBTreePageHeadSize + int64_t{DecodeFixed16(Data + SKNBTreePagePrefixSizeOffset)};
    // The entry size comes from the head just read, not from the page object. It is the key size,
    // plus the index's reference size for a leaf or the node reference size, plus the suffix
    // pointer when that flag is set.
    const int64_t EntrySize = KeySize +
                              (Leaf != 0 ? KeyRef()->ReferenceSize() : SKNBTreeNodeReferenceSize) +
                              (Suffixes != 0 ? SKNBTreeSuffixPtrSize : 0);
    // All sums are in 64 bits. A damaged 16-bit count of 65535 times the entry size cannot wrap
    // before it is compared with DataSize.
    const int64_t DataSize = int64_t{Store.PageSize()} - int64_t{Store.PageHeaderSize()};
    // A node must hold at least one entry, because its entry 0 is the link to its leftmost child.
    const bool Sound = (Root | Leaf | Suffixes) <= 1 && (Root != 0) == ExpectRoot &&
                       KeySize == KeyRef()->ShortKeySize() &&
                       Entries + Count * EntrySize <= DataSize && (Leaf != 0 || Count > 0);
    if (!Sound) [[unlikely]]
        RefuseHead(ExpectRoot);
}

// Runs the tests again one at a time through the page's accessors: flags, root flag, key size,
// entry overrun, then an empty node. It throws the first one that fails, each with its own error
// code.
void TSKNBTreePage::RefuseHead(bool ExpectRoot) const {
    const uint8_t* Data = PageData();
    for (int32_t Offset : {SKNBTreeIsRootOffset, SKNBTreeIsLeafOffset, SKNBTreeHasSuffixesOffset})
        if (Data[Offset] > 1)
            throw ESKNException(ecIndexPageFlagsInvalid, DamagedPageMessage,
                                {PageNo(), "a flag is neither 0 nor 1"});
    if (IsRoot() != ExpectRoot)
        throw ESKNException(ecIndexPageRootFlagInvalid, DamagedPageMessage,
                            {PageNo(), ExpectRoot ? "the root is not marked as root"
                                                  : "a page below the root is marked as root"});
    if (KeyPrefixSize() != KeyRef()->ShortKeySize())
        throw ESKNException(ecIndexPageKeySizeInvalid, DamagedPageMessage,
                            {PageNo(), "its key size is not the index's"});
    const int64_t End =
        static_cast<int64_t>(EntriesOffset()) + static_cast<int64_t>(EntryCount()) * EntrySize();
    if (End > PageDataSize())
        throw ESKNException(ecIndexPageEntriesOverrun, DamagedPageMessage,
                            {PageNo(), "its entries run past the page"});
    if (!IsLeaf() && EntryCount() == 0)
        throw ESKNException(ecIndexNodePageWithoutEntries, DamagedPageMessage,
                            {PageNo(), "a node page has no entries"});
}

// Worked example: a short key size of 12 checked as the root gives ((12 << 1) | 1) + 1 = 26, and
// checked as a child gives 25. The same page read the other way therefore fails CheckedAs and is
// checked again.
inline void TSKNBTreePage::CheckFetchedHead(bool ExpectRoot) {
    // What the check compared the page with goes into the token: a page read as the root, or
    // by an index with another key size, is checked again.
    const uint32_t Token =
        ((static_cast<uint32_t>(KeyRef()->ShortKeySize()) << 1) | (ExpectRoot ? 1U : 0U)) + 1U;
    if (LPage->CheckedAs(Token)) return;
    CheckHead(ExpectRoot);
    LPage->SetCheckedAs(Token);
}

// A fresh page gets an empty head and is marked dirty. If the operation has a cached bound, the
// bound is raised to cover the new page number, so later links to this page pass CheckLink without
// asking the store.
void TSKNBTreePage::AddIndexPage(int32_t SessionID) {
    LPage = IndexPageManager()->AddPage(SessionID, ptTableIndex);
    Init();
    MarkDirty();
    if (LOperation->PageNoLimit >= 0)
        LOperation->PageNoLimit = std::max<int64_t>(LOperation->PageNoLimit, PageNo() + 1LL);
}

// The link is checked before the manager is asked, so an out-of-range number never reaches
// GetPage. The read is counted, and the head must carry the root flag.
void TSKNBTreePage::GetIndexPage(int32_t SessionID, int32_t aPageNo) {
    CheckLink(aPageNo, ecIndexChildLinkInvalid);
    LPage = IndexPageManager()->GetPage(SessionID, aPageNo, ptTableIndex, true);
    CountRead();
    CheckFetchedHead(true);
}

// Same order for a page below the root, whose head must not carry the root flag. NativeErrorCode
// selects the error for an out-of-range number, so child links and sibling links report
// differently.
void TSKNBTreePage::GetLinkedPage(int32_t SessionID, int32_t aPageNo, int32_t NativeErrorCode) {
    CheckLink(aPageNo, NativeErrorCode);
    LPage = IndexPageManager()->GetPage(SessionID, aPageNo, ptTableIndex, true);
    CountRead();
    CheckFetchedHead(false);
}

// Two guards against a cycle come before the fetch: the depth reaching SKNMaxKeyPathLevels, and
// the child number matching any held page on the parent chain. Either one throws with the parent's
// page number and the entry position.
void TSKNBTreePage::GetChildPage(int32_t SessionID, int32_t Position) {
    const int32_t ChildNo = LParent->ChildPageNo(Position);
    if (FDepth >= SKNMaxKeyPathLevels)
        throw ESKNException(ecIndexTreeTooDeep,
                            "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                            {LParent->PageNo(), Position});
    // Only pages still held are compared, because a page that was released no longer has a page
    // number to match.
    for (TSKNBTreePage* Above = LParent; Above != nullptr; Above = Above->LParent)
        if (Above->Held() && Above->PageNo() == ChildNo)
            throw ESKNException(ecIndexTreeTooDeep,
                                "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                                {LParent->PageNo(), Position});
    GetLinkedPage(SessionID, ChildNo, ecIndexChildLinkInvalid);
}

// A page that names itself as its sibling is refused before any fetch.
void TSKNBTreePage::GetSiblingPage(int32_t SessionID, const TSKNBTreePage& From, bool Right) {
    const int32_t SiblingNo = Right ? From.RightPageNo() : From.LeftPageNo();
    if (SiblingNo == From.PageNo())
        throw ESKNException(ecIndexSiblingLinkInvalid,
                            "Index error: invalid page number. PageNo=%d", {SiblingNo});
    GetLinkedPage(SessionID, SiblingNo, ecIndexSiblingLinkInvalid);
    // The fetched sibling must be of the same kind and must link back to From. Fetching to the
    // right, its left link must name From; fetching to the left, its right link must.
    if (IsLeaf() != From.IsLeaf() || (Right ? LeftPageNo() : RightPageNo()) != From.PageNo())
        throw ESKNException(ecIndexSiblingBackLinkInvalid,
                            "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d",
                            {PageNo(), -1});
}

// Compares only the boundary keys, without full keys or references. Left's last key above Right's
// first key is an error; equal keys across the boundary pass, and so does an empty side.
void TSKNBTreePage::CheckLeafOrder(const TSKNBTreePage& Left, const TSKNBTreePage& Right) {
    if (Left.EntryCount() == 0 || Right.EntryCount() == 0) return;
    if (Left.KeyRef()->CompareShortKeys(Left.GetPKey(Left.EntryCount() - 1), Right.GetPKey(0),
                                        false, -1, nullptr, nullptr) > 0)
        throw ESKNException(ecIndexSiblingKeysOutOfOrder, IntegrityMessage, {Right.PageNo(), 0});
}

// Records the page number of the leaf a delete happens on. When the operation supplies
// RemovalLeafKeys, this leaf's first and last keys, taken before the delete, are copied there back
// to back, so that room must hold two key prefixes.
void TSKNBTreePage::NoteRemovalLeaf() {
    LOperation->RemovalLeafPageNo = PageNo();
    uint8_t* Room = LOperation->RemovalLeafKeys;
    if (Room == nullptr || EntryCount() == 0) return;
    std::memcpy(Room, GetPKey(0), KeyPrefixSize());
    std::memcpy(Room + KeyPrefixSize(), GetPKey(EntryCount() - 1), KeyPrefixSize());
}

// LPage is cleared before the manager call, so that if PutPage throws, the destructor finds no
// page and does not hand it back a second time.
void TSKNBTreePage::PutIndexPage() {
    TSKNPage* Page = LPage;
    LPage = nullptr;
    if (Page) IndexPageManager()->PutPage(Page);
}

void TSKNBTreePage::RemoveIndexPage(int32_t SessionID, int32_t aPageNo) {
    IndexPageManager()->RemovePage(SessionID, aPageNo);
}

// Zeroes the whole head, then sets both sibling links to -1, the value the split, merge and step
// code reads as no sibling.
void TSKNBTreePage::Init() {
    uint8_t* Data = PageData();
    std::memset(Data, 0, SKNBTreePageHeadSize);
    EncodeFixed32(Data + SKNBTreeLeftPageNoOffset, static_cast<uint32_t>(-1));
    EncodeFixed32(Data + SKNBTreeRightPageNoOffset, static_cast<uint32_t>(-1));
}

// A new root is an empty leaf with the index's short key size, which CheckHead compares against on
// every fetch.
void TSKNBTreePage::InitAsRoot() {
    Init();
    SetIsRoot(true);
    SetIsLeaf(true);
    SetHasKeys(true);
    SetKeyPrefixSize(static_cast<uint16_t>(KeyRef()->ShortKeySize()));
}

// Copies Source's head first, so this page takes Source's flags, links and sizes. Then Count
// entries from StartNo land at position 0, and the count is set to Count; callers then fix the
// root flag and the links.
void TSKNBTreePage::CopyFrom(const TSKNBTreePage& Source, int32_t StartNo, int32_t Count) {
    std::memmove(PageData(), Source.PageData(), SKNBTreePageHeadSize);
    std::memmove(GetPKey(0), Source.GetPKey(StartNo),
                 static_cast<size_t>(Count) * static_cast<size_t>(EntrySize()));
    SetEntryCount(Count);
}

// The entries go after the current ones. No room check is made here; the merge path asks
// CanMergeWith beforehand.
void TSKNBTreePage::AppendFrom(const TSKNBTreePage& Source, int32_t StartNo, int32_t Count) {
    CheckSameLayout(*this, Source);
    std::memmove(GetPKey(EntryCount()), Source.GetPKey(StartNo),
                 static_cast<size_t>(Count) * static_cast<size_t>(EntrySize()));
    SetEntryCount(EntryCount() + Count);
}

// The existing entries shift right by Count first, then Source's run fills positions 0 .. Count -
// 1. memmove handles the overlap in the shift.
void TSKNBTreePage::InsertFrom(const TSKNBTreePage& Source, int32_t StartNo, int32_t Count) {
    CheckSameLayout(*this, Source);
    const size_t Size = static_cast<size_t>(EntrySize());
    std::memmove(GetPKey(Count), GetPKey(0), static_cast<size_t>(EntryCount()) * Size);
    std::memmove(GetPKey(0), Source.GetPKey(StartNo), static_cast<size_t>(Count) * Size);
    SetEntryCount(EntryCount() + Count);
}

// Overwrites only the key prefix of one entry; its reference stays as it was.
void TSKNBTreePage::UpdateKey(int32_t Position, const uint8_t* Key) {
    std::memmove(GetPKey(Position), Key, KeyPrefixSize());
}

void TSKNBTreePage::UpdateReference(int32_t Position, const void* Reference) {
    std::memmove(GetPReference(Position), Reference, static_cast<size_t>(ReferenceSize()));
}

// The controller is chosen from the page's leaf flag on each call. A root that SplitRoot turns
// into a node therefore routes to the node controller from then on.
TSKNBTreePageController& TSKNBTreePage::Controller() {
    if (IsLeaf()) return FLeafController;
    return FNodeController;
}

// Walks Levels steps up the parent chain. Each page on the way must still be held, because
// DeleteNodeEntry writes separators into it. Levels 0 returns this page.
TSKNBTreePage& TSKNBTreePage::Ancestor(int32_t Levels) {
    TSKNBTreePage* Page = this;
    for (int32_t i = 0; i < Levels; ++i) {
        Page = Page->LParent;
        if (Page == nullptr || !Page->Held())
            throw ESKNException(ecIndexPathEntryInvalid, "Index error: invalid position");
    }
    return *Page;
}

void TSKNBTreePage::InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                                    TSKNKeyPath& KeyPath) {
    Controller().InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}

bool TSKNBTreePage::DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                                    TSKNKeyPath& KeyPath) {
    return Controller().DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}

bool TSKNBTreePage::FindEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                              TSKNKeyPath& Position) {
    return Controller().FindEntry(SessionID, Key, Reference, Position);
}

bool TSKNBTreePage::GetFirstPosition(int32_t SessionID, TSKNKeyPath& Position) {
    return Controller().GetFirstPosition(SessionID, Position);
}

bool TSKNBTreePage::GetLastPosition(int32_t SessionID, TSKNKeyPath& Position) {
    return Controller().GetLastPosition(SessionID, Position);
}

bool TSKNBTreePage::FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                                    TSKNSearchCondition Operator, TSKNKeyPath& Position) {
    // An empty page finds nothing before any controller is consulted.
    if (EntryCount() == 0) return false;
    return Controller().FindByCondition(SessionID, First, Key, Operator, Position);
}

// Walks from this page to one leaf. At each node it takes the lowest (First) or highest child of
// GetChildRange and adds a path item for that level. Untried becomes true when any range held more
// than one child. The page returned is either this object or Below.
TSKNBTreePage& TSKNBTreePage::DescendByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                                                 TSKNSearchCondition Operator,
                                                 TSKNKeyPath& Position, TSKNBTreePage& Below,
                                                 int32_t& EntryNo, bool& Untried) {
    EntryNo = -1;
    Untried = false;
    TSKNBTreePage* Page = this;
    while (!Page->IsLeaf()) {
        int32_t Lowest = 0;
        int32_t Highest = 0;
        Page->FNodeController.GetChildRange(SessionID, Key, Operator, Lowest, Highest);
        Untried = Untried || Lowest < Highest;
        const int32_t Child = First ? Lowest : Highest;
        const int32_t ChildNo = Page->ChildPageNo(Child);
        // The item for this level is added first, so Position.Count already includes it when it is
        // compared with the depth limit.
        Position.AddItem(Page->PageNo(), Child, Page->EntryCount());
        // The levels above hold the pages of the way down: a child among them is a circle.
        if (Position.Count >= SKNMaxKeyPathLevels || Position.PageExists(ChildNo))
            throw ESKNException(ecIndexTreeTooDeep,
                                "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                                {Page->PageNo(), Child});
        // Each level lets go of the page above once it holds the child.
        TSKNBTreePage* Next = Page == this ? &Below : this;
        // Pages alternate between Below and this object: level 1 loads into Below, level 2 into
        // this page, which has already been put back, and so on. The page above is released only
        // after the child is held.
        Next->GetLinkedPage(SessionID, ChildNo, ecIndexChildLinkInvalid);
        Page->PutIndexPage();
        Page = Next;
    }
    // The leaf picks its first or last matching entry. An empty leaf keeps EntryNo at -1, and no
    // path item is added for it.
    if (Page->EntryCount() > 0)
        EntryNo = First ? Page->FLeafController.FindFirstByCondition(SessionID, Key, Operator)
                        : Page->FLeafController.FindLastByCondition(SessionID, Key, Operator);
    if (EntryNo >= 0) Position.AddItem(Page->PageNo(), EntryNo, Page->EntryCount());
    return *Page;
}

void TSKNBTreePage::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
    Controller().FreeAllPages(SessionID, KeepRootPage);
}

void TSKNBTreePage::CheckIntegrity(int32_t SessionID, TSKNKeyPath& KeyPath) {
    Controller().CheckIntegrity(SessionID, KeyPath);
}

void TSKNBTreePage::GetFirstKey(int32_t SessionID, uint8_t* Key) {
    Controller().GetFirstKey(SessionID, Key);
}

void TSKNBTreePage::GetLastKey(int32_t SessionID, uint8_t* Key) {
    Controller().GetLastKey(SessionID, Key);
}

void TSKNBTreePage::GetFirstEntry(int32_t SessionID, uint8_t* Key, void* Reference) {
    Controller().GetFirstEntry(SessionID, Key, Reference);
}

void TSKNBTreePage::GetLastEntry(int32_t SessionID, uint8_t* Key, void* Reference) {
    Controller().GetLastEntry(SessionID, Key, Reference);
}

void TSKNBTreePage::InsertNodeEntry(int32_t SessionID, const uint8_t* Key, int32_t aChildPageNo,
                                    TSKNKeyPath& KeyPath) {
    if (IsLeaf()) throw ESKNException(ecNodeEntryInsertedIntoLeaf, "Internal index error");
    FNodeController.InsertNodeEntry(SessionID, Key, aChildPageNo, KeyPath);
}

void TSKNBTreePage::DeleteNodeEntry(int32_t SessionID, TSKNKeyPath& KeyPath, bool MergeWithLeft,
                                    const uint8_t* RightFirstKey) {
    if (IsLeaf()) throw ESKNException(ecNodeEntryDeletedFromLeaf, "Internal index error");
    FNodeController.DeleteNodeEntry(SessionID, KeyPath, MergeWithLeft, RightFirstKey);
}

// Moves a path to the next entry (Forward) or the previous one. It finds the deepest level that
// can step within its page, steps it, then moves each lower level to the sibling of its page, at
// that sibling's first or last entry. It returns false, leaving the path unchanged, when no level
// can step.
bool TSKNBTreePage::StepPath(int32_t SessionID, TSKNKeyPath& Path, bool Forward,
                             int32_t EmptyPathCode, int32_t NoSiblingCode) {
    if (Path.Count <= 0) throw ESKNException(EmptyPathCode, "Index error: invalid position");
    int32_t Level = Path.Count - 1;
    for (; Level >= 0; --Level) {
        const TSKNKeyPathItem& Item = Path.Items[Level];
        if (Forward ? Item.EntryNo < Item.EntryCount - 1 : Item.EntryNo >= 1) break;
    }
    // For example, with the path [root entry 0 of 2, leaf entry 4 of 5] going Forward, the leaf
    // cannot step but the root can. The root goes to entry 1, and the leaf moves to its right
    // sibling at entry 0.
    if (Level < 0) return false;
    Path.Items[Level].EntryNo += Forward ? 1 : -1;
    for (int32_t Below = Level + 1; Below < Path.Count; ++Below) {
        TSKNKeyPathItem& Item = Path.Items[Below];
        // Sibling pages share the operation but have no parent chain, so GetSiblingPage's
        // back-link test guards this step instead of GetChildPage's cycle test.
        TSKNBTreePage Current(*this, brSibling);
        Current.GetLinkedPage(SessionID, Item.PageNo, ecIndexChildLinkInvalid);
        if ((Forward ? Current.RightPageNo() : Current.LeftPageNo()) == -1)
            throw ESKNException(NoSiblingCode, "Index error: invalid page number");
        TSKNBTreePage Sibling(*this, brSibling);
        Sibling.GetSiblingPage(SessionID, Current, Forward);
        Item.PageNo = Sibling.PageNo();
        Item.EntryCount = Sibling.EntryCount();
        Item.EntryNo = Forward ? 0 : Sibling.EntryCount() - 1;
    }
    return true;
}

void TSKNBTreePage::SetIsRoot(bool Value) { PageData()[SKNBTreeIsRootOffset] = Value ? 1 : 0; }
void TSKNBTreePage::SetIsLeaf(bool Value) { PageData()[SKNBTreeIsLeafOffset] = Value ? 1 : 0; }
void TSKNBTreePage::SetLeftPageNo(int32_t Value) {
    EncodeFixed32(PageData() + SKNBTreeLeftPageNoOffset, static_cast<uint32_t>(Value));
}
void TSKNBTreePage::SetRightPageNo(int32_t Value) {
    EncodeFixed32(PageData() + SKNBTreeRightPageNoOffset, static_cast<uint32_t>(Value));
}
void TSKNBTreePage::SetHasKeys(bool Value) { PageData()[SKNBTreeHasKeysOffset] = Value ? 1 : 0; }
void TSKNBTreePage::SetKeyPrefixSize(uint16_t Value) {
    EncodeFixed16(PageData() + SKNBTreeKeyPrefixSizeOffset, Value);
}
void TSKNBTreePage::SetEntryCount(int32_t Value) {
    // The count is stored in 16 bits, like the key prefix size.
    EncodeFixed16(PageData() + SKNBTreeEntryCountOffset, static_cast<uint16_t>(Value));
}

// ---- TSKNBTreePageController ----------------------------------------------------------------

bool TSKNBTreePageController::HasRoomForEntry() const {
    // True when one more entry would still end within the page data.
    return FPage.EntriesOffset() + (FPage.EntryCount() + 1) * FPage.EntrySize() <=
           FPage.PageDataSize();
}

// After an insert into an enlarged buffer, the entries can end past the page data; the insert
// methods read this as the cue to split.
bool TSKNBTreePageController::IsOverflowed() const {
    return FPage.EntriesOffset() + FPage.EntryCount() * FPage.EntrySize() > FPage.PageDataSize();
}

bool TSKNBTreePageController::IsUnderflowed() const {
    return IsUnderflowedWith(FPage.EntryCount());
}

// A page counts as underflowed when its entries fill less than half of the room for entries, which
// is the page data less the head and the page prefix. With 4000 bytes of room and 40-byte entries,
// 49 entries (1960 bytes) are under 2000, while 50 are not.
bool TSKNBTreePageController::IsUnderflowedWith(int32_t EntryCount) const {
    return EntryCount * FPage.EntrySize() <
           (FPage.PageDataSize() - SKNBTreePageHeadSize - FPage.PagePrefixSize()) / 2;
}

bool TSKNBTreePageController::CanMergeWith(const TSKNBTreePage& Page) const {
    CheckSameLayout(Page, FPage);
    // An empty page merges in any case, because it adds nothing. Otherwise both counts together
    // must end strictly inside the other page's data, using the layout CheckSameLayout has just
    // proven to be shared.
    if (FPage.EntryCount() == 0) return true;
    return (FPage.EntryCount() + Page.EntryCount()) * FPage.EntrySize() + FPage.EntriesOffset() <
           Page.PageDataSize();
}

int32_t TSKNBTreePageController::CompareKeyAt(bool MayUseFullKeys, int32_t SessionID,
                                              int32_t Position, const uint8_t* Key) const {
    return FPage.KeyRef()->CompareShortKeys(
        Key, FPage.GetPKey(Position), MayUseFullKeys, SessionID, nullptr,
        FPage.IsLeaf() ? FPage.GetPReference(Position) : nullptr);
}

int32_t TSKNBTreePageController::CompareReferenceAt(const void* Reference, int32_t Position) const {
    return TSKNBTreeKeyRef::CompareReferences(Reference, FPage.GetPReference(Position),
                                              FPage.ReferenceSize());
}

[[gnu::always_inline]] inline TSKNPagePositionResult TSKNBTreePageController::FindBoundInPage(
    bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key, int32_t StartPos, bool Last,
    int32_t& Position) {
    const int32_t Count = FPage.EntryCount();
    const TSKNKeyPart* Part = FPage.KeyRef()->SingleWholeWordPart();
    // The rank search is taken directly only for a single whole-number key, a StartPos within 0 ..
    // Count, a non-empty page and the switch on. Otherwise FindPositionInPage runs with no
    // reference, and its ekmFirst or ekmLast walk gives the same first or last equal entry.
    if (Part != nullptr && Count > 0 && StartPos >= 0 && StartPos <= Count &&
        WholeNumberSearch.load(std::memory_order_relaxed)) {
        ++WholeNumberSearches;
        return SearchRankBound(FPage.GetPKey(0), FPage.EntrySize(), *Part, Key, Count, StartPos,
                               Last, Position);
    }
    return FindPositionInPage(MayUseFullKeys, SessionID, Key, nullptr, StartPos,
                              Last ? ekmLast : ekmFirst, Position);
}

TSKNPagePositionResult TSKNBTreePageController::FindPositionInPage(
    bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key, const void* Reference,
    int32_t StartPos, TSKNEqualKeyMode Mode, int32_t& Position) {
    const int32_t Count = FPage.EntryCount();
    // An empty page returns pprEmptyPage with Position 0, its only insertion point.
    if (Count == 0) {
        Position = 0;
        return pprEmptyPage;
    }
    // The page's layout is read once for the whole search, not once a comparison: the head
    // checked when the page was taken holds all Count entries inside the page.
    const uint8_t* Entries = FPage.GetPKey(0);
    const ptrdiff_t Size = FPage.EntrySize();
    // With no reference, equal keys stay equal and Mode picks the entry. With a reference, a leaf
    // orders them by stored reference and a node by its child's first entry.
    auto Tie = [&](int32_t At) {
        return Reference != nullptr
                   ? CompareEntryByReference(MayUseFullKeys, SessionID, At, Reference, Key)
                   : 0;
    };
    TSKNBTreeKeyRef& KeyRef = *FPage.KeyRef();
    if (const TSKNKeyPart* Part = KeyRef.SingleWholeWordPart();
        Part != nullptr && WholeNumberSearch.load(std::memory_order_relaxed)) {
        // One whole number is compared: its rank orders the keys, read from each entry without
        // a call.
        ++WholeNumberSearches;
        // The rank bound search applies no reference tie and no ekmAny. A search that needs either
        // goes through SearchEntries, still comparing ranks.
        if (Reference == nullptr && Mode != ekmAny && StartPos >= 0 && StartPos <= Count)
            return SearchRankBound(Entries, Size, *Part, Key, Count, StartPos, Mode == ekmLast,
                                   Position);
        const uint64_t KeyRank = WholeWordKeyRank(*Part, Key);
        const uint8_t* const Values = Entries + Part->OffsetInShortKeyBuffer;
        const bool Descending = Part->Descending;
        auto RankAt = [Values, Size, Descending](int32_t At) {
            return WholeWordRank(Values + static_cast<ptrdiff_t>(At) * Size, Descending);
        };
        return SearchEntries(
            Count, StartPos, Mode,
            [&](int32_t At) {
                const uint64_t EntryRank = RankAt(At);
                // The three-way result comes from two comparisons: 1 when the key ranks above the
                // entry, -1 below, 0 equal. Subtracting unsigned ranks instead would wrap.
                return static_cast<int32_t>(KeyRank > EntryRank) -
                       static_cast<int32_t>(KeyRank < EntryRank);
            },
            Tie, Position);
    }
    // The general path calls CompareShortKeys at each probe. A leaf passes the entry's reference,
    // which lies Prefix bytes after its key; a node passes none.
    const ptrdiff_t Prefix = FPage.KeyPrefixSize();
    const bool Leaf = FPage.IsLeaf();
    return SearchEntries(
        Count, StartPos, Mode,
        [&](int32_t At) {
            const uint8_t* Entry = Entries + static_cast<ptrdiff_t>(At) * Size;
            return KeyRef.CompareShortKeys(Key, Entry, MayUseFullKeys, SessionID, nullptr,
                                           Leaf ? Entry + Prefix : nullptr);
        },
        Tie, Position);
}

void TSKNBTreePageController::InsertEntryAt(const uint8_t* Key, const void* Reference,
                                            int32_t Position) {
    // A page without room gets its buffer enlarged by one entry first, so the write always fits.
    // The page may overflow its data size until the caller splits it.
    if (!HasRoomForEntry()) FPage.EnlargePageBuffer(FPage.PageSize() + FPage.EntrySize());
    const int32_t Count = FPage.EntryCount();
    const size_t Size = static_cast<size_t>(FPage.EntrySize());
    std::memmove(FPage.GetPKey(Position + 1), FPage.GetPKey(Position),
                 static_cast<size_t>(Count - Position) * Size);
    // Entries from Position onward have shifted one slot right. The new slot is zeroed, so a null
    // Key, as for node entry 0 in SplitRoot, leaves a zero key.
    std::memset(FPage.GetPKey(Position), 0, Size);
    if (Key) std::memcpy(FPage.GetPKey(Position), Key, FPage.KeyPrefixSize());
    std::memcpy(FPage.GetPReference(Position), Reference,
                static_cast<size_t>(FPage.ReferenceSize()));
    FPage.SetEntryCount(Count + 1);
}

// Entries after Position shift left over it. An empty page throws, and Position must be below
// Count.
void TSKNBTreePageController::DeleteEntryAt(int32_t Position) {
    const int32_t Count = FPage.EntryCount();
    if (Count == 0) throw ESKNException(ecIndexPageEmptyOnDelete, "Index error: page is empty");
    std::memmove(
        FPage.GetPKey(Position), FPage.GetPKey(Position + 1),
        static_cast<size_t>(Count - Position - 1) * static_cast<size_t>(FPage.EntrySize()));
    FPage.SetEntryCount(Count - 1);
}

void TSKNBTreePageController::Split(int32_t SessionID, TSKNKeyPath& KeyPath) {
    if (FPage.IsRoot())
        SplitRoot(SessionID);
    else
        SplitPage(SessionID, KeyPath);
}

// The root keeps its page number. Its entries are split between two new children, with Left
// getting Count / 2 and Right the rest (for 7 entries, 3 and 4), and the root becomes a node of
// two entries pointing at them.
void TSKNBTreePageController::SplitRoot(int32_t SessionID) {
    const int32_t Count = FPage.EntryCount();
    const int32_t Half = Count / 2;
    TSKNBTreePage Left(FPage, TSKNBTreePage::brChild);
    TSKNBTreePage Right(FPage, TSKNBTreePage::brChild);
    Left.AddIndexPage(SessionID);
    Right.AddIndexPage(SessionID);
    Left.CopyFrom(FPage, 0, Half);
    Left.SetIsRoot(false);
    Left.SetLeftPageNo(-1);
    Left.SetRightPageNo(Right.PageNo());
    Right.CopyFrom(FPage, Half, Count - Half);
    Right.SetIsRoot(false);
    Right.SetLeftPageNo(Left.PageNo());
    Right.SetRightPageNo(-1);
    Left.SetIsDirty(true);
    Right.SetIsDirty(true);

    // The root is cleared to a node with no entries and no siblings. Its head keeps the key size
    // and suffix flag, so the child entries inserted next match its layout.
    FPage.SetIsLeaf(false);
    FPage.SetEntryCount(0);
    FPage.SetLeftPageNo(-1);
    FPage.SetRightPageNo(-1);
    uint8_t Child[SKNBTreeNodeReferenceSize];
    EncodeFixed32(Child, static_cast<uint32_t>(Left.PageNo()));
    // Entry 0 gets a zero key, since node searches start at entry 1. Entry 1 carries Right's first
    // key as the separator between the two children.
    InsertEntryAt(nullptr, Child, 0);
    EncodeFixed32(Child, static_cast<uint32_t>(Right.PageNo()));
    InsertEntryAt(Right.GetPKey(0), Child, 1);
    FPage.SetIsDirty(true);
}

// A new sibling on the right takes the upper Count - Half entries and is linked between this page
// and its old right neighbour, whose left link is updated. The parent then gets a separator for
// the new page.
void TSKNBTreePageController::SplitPage(int32_t SessionID, TSKNKeyPath& KeyPath) {
    TSKNBTreePage* Parent = FPage.Parent();
    if (Parent == nullptr)
        throw ESKNException(ecIndexPathEntryInvalid, "Index error: invalid position");
    const int32_t Count = FPage.EntryCount();
    const int32_t Half = Count / 2;
    TSKNBTreePage New(FPage, TSKNBTreePage::brSibling);
    New.AddIndexPage(SessionID);
    New.CopyFrom(FPage, Half, Count - Half);
    New.SetIsRoot(false);
    New.SetLeftPageNo(FPage.PageNo());
    New.SetRightPageNo(FPage.RightPageNo());
    if (FPage.RightPageNo() != -1) {
        TSKNBTreePage Right(FPage, TSKNBTreePage::brSibling);
        Right.GetSiblingPage(SessionID, FPage, true);
        Right.SetLeftPageNo(New.PageNo());
        Right.SetIsDirty(true);
    }
    FPage.SetRightPageNo(New.PageNo());
    FPage.SetEntryCount(Half);
    FPage.SetIsDirty(true);
    New.SetIsDirty(true);

    // KeyPath's current level moves up for the parent's insert and back down after it.
    // InsertNodeEntry reads the entry at that level, the child that split, and places the new
    // entry right after it.
    KeyPath.DecLevel();
    Parent->InsertNodeEntry(SessionID, New.GetPKey(0), New.PageNo(), KeyPath);
    KeyPath.IncLevel();
}

// The root has no neighbours. The left neighbour is tried first; the right one only when there is
// no left neighbour or it has no room.
bool TSKNBTreePageController::TryMergeWithNeighbour(int32_t SessionID, TSKNKeyPath& KeyPath) {
    if (FPage.IsRoot()) return false;
    if (FPage.LeftPageNo() != -1 && TryMergeWith(SessionID, true, KeyPath)) return true;
    return FPage.RightPageNo() != -1 && TryMergeWith(SessionID, false, KeyPath);
}

// IsLeftSibling fetches the neighbour to the left, because GetSiblingPage takes Right = false for
// it.
bool TSKNBTreePageController::TryMergeWith(int32_t SessionID, bool IsLeftSibling,
                                           TSKNKeyPath& KeyPath) {
    TSKNBTreePage Sibling(FPage, TSKNBTreePage::brSibling);
    Sibling.GetSiblingPage(SessionID, FPage, !IsLeftSibling);
    if (!CanMergeWith(Sibling)) return false;
    if (IsLeftSibling)
        MergeIntoLeft(SessionID, Sibling, KeyPath);
    else
        MergeIntoRight(SessionID, Sibling, KeyPath);
    // The page is removed only after the merge, including the parent's separator delete, so by
    // then nothing in the tree points at it.
    FPage.RemoveIndexPage(SessionID, FPage.PageNo());
    return true;
}

// Order: repoint the right neighbour's back link, give entry 0 a real key, append everything to
// Left, then delete this page's separator in the parent.
void TSKNBTreePageController::MergeIntoLeft(int32_t SessionID, TSKNBTreePage& Left,
                                            TSKNKeyPath& KeyPath) {
    TSKNBTreePage* Parent = FPage.Parent();
    if (Parent == nullptr)
        throw ESKNException(ecIndexPathEntryInvalid, "Index error: invalid position");
    if (FPage.RightPageNo() != -1) {
        TSKNBTreePage Right(FPage, TSKNBTreePage::brSibling);
        Right.GetSiblingPage(SessionID, FPage, true);
        Right.SetLeftPageNo(Left.PageNo());
        Right.SetIsDirty(true);
    }
    // Entry 0's key was never compared; behind the left page's entries it will be.
    if (!FPage.IsLeaf() && FPage.EntryCount() > 0) {
        // For a node, entry 0's real key is the first key of its subtree, found by descending
        // through child 0 of each level.
        TKeyScratch FirstKey(FPage.KeyRef()->ShortKeySize());
        FPage.GetFirstKey(SessionID, FirstKey.Data());
        FPage.UpdateKey(0, FirstKey.Data());
    }
    Left.AppendFrom(FPage, 0, FPage.EntryCount());
    Left.SetRightPageNo(FPage.RightPageNo());
    Left.SetIsDirty(true);
    // The count drops to zero because the entries now live in Left.
    FPage.SetEntryCount(0);
    FPage.SetIsDirty(true);

    KeyPath.DecLevel();
    // MergeWithLeft true: when this page was its parent's first child, DeleteNodeEntry moves the
    // separator further up.
    Parent->DeleteNodeEntry(SessionID, KeyPath, true);
    KeyPath.IncLevel();
}

// This page's entries go in front of Right's. Before that, Right's entry 0 gets its real key,
// because it will no longer be first.
void TSKNBTreePageController::MergeIntoRight(int32_t SessionID, TSKNBTreePage& Right,
                                             TSKNKeyPath& KeyPath) {
    TSKNBTreePage* Parent = FPage.Parent();
    if (Parent == nullptr)
        throw ESKNException(ecIndexPathEntryInvalid, "Index error: invalid position");
    if (FPage.LeftPageNo() != -1) {
        TSKNBTreePage Left(FPage, TSKNBTreePage::brSibling);
        Left.GetSiblingPage(SessionID, FPage, false);
        Left.SetRightPageNo(Right.PageNo());
        Left.SetIsDirty(true);
    }
    TKeyScratch FirstKey(FPage.KeyRef()->ShortKeySize());
    // The right page's entry 0 goes behind this page's entries, where its key is compared.
    if (!Right.IsLeaf()) {
        // GetFirstKey on a node descends through its first children, so the key is that of the
        // leftmost leaf below Right.
        Right.GetFirstKey(SessionID, FirstKey.Data());
        Right.UpdateKey(0, FirstKey.Data());
    }
    Right.InsertFrom(FPage, 0, FPage.EntryCount());
    Right.SetLeftPageNo(FPage.LeftPageNo());
    Right.SetIsDirty(true);
    FPage.SetEntryCount(0);
    FPage.SetIsDirty(true);
    // After the move, Right opens with this page's old entries. Its first key is read again and
    // passed up as the new bound of Right's subtree.
    Right.GetFirstKey(SessionID, FirstKey.Data());

    KeyPath.DecLevel();
    // MergeWithLeft false with RightFirstKey: DeleteNodeEntry lowers Right's separator to this
    // key.
    Parent->DeleteNodeEntry(SessionID, KeyPath, false, FirstKey.Data());
    KeyPath.IncLevel();
}

// A root leaf is never merged. A root node with one child collapses into that child, and one with
// no entries becomes an empty leaf root again.
void TSKNBTreePageController::RebalanceAfterDelete(int32_t SessionID, TSKNKeyPath& KeyPath) {
    if (FPage.IsRoot()) {
        if (FPage.IsLeaf()) return;
        if (FPage.EntryCount() == 1) {
            FPage.NodeController().CollapseRoot(SessionID);
        } else if (FPage.EntryCount() == 0) {
            FPage.InitAsRoot();
            FPage.SetIsDirty(true);
        }
        return;
    }
    // A non-root page left empty must merge, or the tree keeps an empty page, which is refused as
    // an integrity error.
    if (FPage.EntryCount() == 0) {
        if (!TryMergeWithNeighbour(SessionID, KeyPath))
            throw ESKNException(ecIndexEmptyPageNotMerged,
                                "Index integrity error. PageNo=%d EntryNo=%d has no sibling",
                                {FPage.PageNo(), 0});
        return;
    }
    // A page under half full tries to merge, and stays as it is if neither neighbour has room.
    if (IsUnderflowed()) TryMergeWithNeighbour(SessionID, KeyPath);
}

// ---- TSKNBTreeLeafController ----------------------------------------------------------------

int32_t TSKNBTreeLeafController::CompareEntryByReference(bool, int32_t, int32_t Position,
                                                         const void* Reference, const uint8_t*) {
    // At a leaf, the tie between equal keys is settled by the stored reference.
    return CompareReferenceAt(Reference, Position);
}

void TSKNBTreeLeafController::InsertLeafEntry(int32_t SessionID, const uint8_t* Key,
                                              const void* Reference, TSKNKeyPath& KeyPath) {
    int32_t Position = 0;
    // ekmAny, with the reference as the tie, gives the slot that keeps equal keys in reference
    // order.
    FindPositionInPage(true, SessionID, Key, Reference, 0, ekmAny, Position);
    InsertEntryAt(Key, Reference, Position);
    // After an overflow the split takes over, and no path item is added for this leaf. Otherwise
    // the leaf's item is appended to KeyPath.
    if (IsOverflowed()) {
        Split(SessionID, KeyPath);
        return;
    }
    FPage.SetIsDirty(true);
    KeyPath.AddItem(FPage.PageNo(), Position, FPage.EntryCount());
}

bool TSKNBTreeLeafController::DeleteLeafEntry(int32_t SessionID, const uint8_t* Key,
                                              const void* Reference, TSKNKeyPath& KeyPath) {
    const int32_t Position = FindEntryNo(SessionID, Key, Reference);
    if (Position < 0) return false;
    // The leaf is noted before the delete, so NoteRemovalLeaf copies its keys with the entry still
    // in place. When the entry is not found, nothing is noted or changed.
    FPage.NoteRemovalLeaf();
    DeleteEntryAt(Position);
    FPage.SetIsDirty(true);
    RebalanceAfterDelete(SessionID, KeyPath);
    return true;
}

// Removes this leaf unless it is the root and the caller keeps it.
void TSKNBTreeLeafController::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
    if (!(FPage.IsRoot() && KeepRootPage)) FPage.RemoveIndexPage(SessionID, FPage.PageNo());
}

void TSKNBTreeLeafController::CheckIntegrity(int32_t, TSKNKeyPath&) {
    TSKNBTreeKeyRef* KeyRef = FPage.KeyRef();
    // Adjacent keys must not descend. Equal keys must have strictly ascending references, which is
    // tested only when no part is cut, since cut parts can compare equal for differing values.
    const bool KeysWhole = !KeyRef->HasCutParts();
    for (int32_t i = 0; i + 1 < FPage.EntryCount(); ++i) {
        const int32_t Order = KeyRef->CompareShortKeys(FPage.GetPKey(i), FPage.GetPKey(i + 1),
                                                       false, -1, nullptr, nullptr);
        if (Order > 0 ||
            (Order == 0 && KeysWhole &&
             TSKNBTreeKeyRef::CompareReferences(FPage.GetPReference(i), FPage.GetPReference(i + 1),
                                                FPage.ReferenceSize()) >= 0))
            throw ESKNException(ecIndexLeafOrderInvalid, IntegrityMessage, {FPage.PageNo(), i});
    }
}

int32_t TSKNBTreeLeafController::FindEntryNo(int32_t SessionID, const uint8_t* Key,
                                             const void* Reference) {
    const int32_t Count = FPage.EntryCount();
    // A null Key scans every entry for the reference and returns -1 if none matches.
    if (Key == nullptr) {
        for (int32_t i = 0; i < Count; ++i)
            if (CompareReferenceAt(Reference, i) == 0) return i;
        return -1;
    }
    int32_t Position = 0;
    // Entries of equal keys lie in the order of their references, so a search by key and
    // reference lands on the entry itself; the walk below is kept for a page where it does not.
    if (FindPositionInPage(true, SessionID, Key, Reference, 0, ekmAny, Position) == pprFound &&
        CompareReferenceAt(Reference, Position) == 0)
        return Position;
    // Otherwise the search starts from the first entry of the key. Each entry is checked for the
    // reference, and the walk stops at -1 once the next key differs from Key.
    if (FindPositionInPage(true, SessionID, Key, Reference, 0, ekmFirst, Position) != pprFound)
        return -1;
    for (; Position < Count; ++Position) {
        if (CompareReferenceAt(Reference, Position) == 0) return Position;
        if (Position + 1 < Count &&
            FPage.KeyRef()->CompareShortKeys(Key, FPage.GetPKey(Position + 1), false, -1, nullptr,
                                             nullptr) != 0)
            return -1;
    }
    return -1;
}

bool TSKNBTreeLeafController::FindEntry(int32_t SessionID, const uint8_t* Key,
                                        const void* Reference, TSKNKeyPath& Position) {
    const int32_t EntryNo = FindEntryNo(SessionID, Key, Reference);
    if (EntryNo < 0) return false;
    Position.AddItem(FPage.PageNo(), EntryNo, FPage.EntryCount());
    return true;
}

bool TSKNBTreeLeafController::GetFirstPosition(int32_t, TSKNKeyPath& Position) {
    if (FPage.EntryCount() == 0) return false;
    Position.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
    return true;
}

bool TSKNBTreeLeafController::GetLastPosition(int32_t, TSKNKeyPath& Position) {
    if (FPage.EntryCount() == 0) return false;
    Position.AddItem(FPage.PageNo(), FPage.EntryCount() - 1, FPage.EntryCount());
    return true;
}

// Returns an entry number or -1. With no operator or no key, entry 0 matches.
int32_t TSKNBTreeLeafController::FindFirstByCondition(int32_t SessionID, const uint8_t* Key,
                                                      TSKNSearchCondition Operator) {
    const int32_t Count = FPage.EntryCount();
    if (Operator == scNone || Key == nullptr) return 0;
    int32_t Position = 0;
    switch (Operator) {
        case scEqual:
            return FindBoundInPage(true, SessionID, Key, 0, false, Position) == pprFound ? Position
                                                                                         : -1;
        // Entries before the first one of the key are lower, so entry 0 matches whenever that
        // bound lies above 0.
        case scLower:
            FindBoundInPage(true, SessionID, Key, 0, false, Position);
            return Position - 1 >= 0 ? 0 : -1;
        // The first entry above the key is the last equal entry plus one, or else the insertion
        // point.
        case scGreater:
            if (FindBoundInPage(true, SessionID, Key, 0, true, Position) == pprFound) ++Position;
            return Position < Count ? Position : -1;
        // A found key means entry 0 is at or below it. Otherwise the insertion point decides, as
        // for scLower.
        case scLowerEqual:
            if (FindBoundInPage(true, SessionID, Key, 0, false, Position) == pprFound) return 0;
            return Position - 1 >= 0 ? 0 : -1;
        case scGreaterEqual:
            FindBoundInPage(true, SessionID, Key, 0, false, Position);
            return Position < Count ? Position : -1;
        default:
            return 0;
    }
}

// Returns an entry number or -1. With no operator or no key, the last entry matches, which gives
// -1 on an empty page.
int32_t TSKNBTreeLeafController::FindLastByCondition(int32_t SessionID, const uint8_t* Key,
                                                     TSKNSearchCondition Operator) {
    const int32_t Count = FPage.EntryCount();
    if (Operator == scNone || Key == nullptr) return Count - 1;
    int32_t Position = 0;
    switch (Operator) {
        case scEqual:
            return FindBoundInPage(true, SessionID, Key, 0, true, Position) == pprFound ? Position
                                                                                        : -1;
        // The last entry before the first one of the key is the last lower entry, and is -1 when
        // there is none.
        case scLower:
            FindBoundInPage(true, SessionID, Key, 0, false, Position);
            return Position - 1;
        case scLowerEqual:
            if (FindBoundInPage(true, SessionID, Key, 0, true, Position) == pprFound)
                return Position;
            return Position - 1;
        case scGreater:
            if (FindBoundInPage(true, SessionID, Key, 0, true, Position) == pprFound) ++Position;
            return Position < Count ? Count - 1 : -1;
        // Any position of the key, or its insertion point, below Count means an entry at or above
        // the key exists, so the last entry matches.
        case scGreaterEqual:
            FindPositionInPage(true, SessionID, Key, nullptr, 0, ekmAny, Position);
            return Position < Count ? Count - 1 : -1;
        default:
            return Count - 1;
    }
}

// When a match is found, this leaf's item is added to Position and the method returns true.
bool TSKNBTreeLeafController::FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                                              TSKNSearchCondition Operator, TSKNKeyPath& Position) {
    if (FPage.EntryCount() == 0) return false;
    const int32_t EntryNo = First ? FindFirstByCondition(SessionID, Key, Operator)
                                  : FindLastByCondition(SessionID, Key, Operator);
    if (EntryNo < 0) return false;
    Position.AddItem(FPage.PageNo(), EntryNo, FPage.EntryCount());
    return true;
}

// A null Key or Reference skips that part. An empty page throws; Position is not otherwise
// checked.
void TSKNBTreeLeafController::CopyEntry(int32_t Position, uint8_t* Key, void* Reference) const {
    if (FPage.EntryCount() == 0)
        throw ESKNException(ecIndexPageWithoutEntries, "Index error: page is empty. PageNo=%d",
                            {FPage.PageNo()});
    if (Key) std::memcpy(Key, FPage.GetPKey(Position), FPage.KeyPrefixSize());
    if (Reference)
        std::memcpy(Reference, FPage.GetPReference(Position),
                    static_cast<size_t>(FPage.ReferenceSize()));
}

void TSKNBTreeLeafController::GetFirstKey(int32_t, uint8_t* Key) { CopyEntry(0, Key, nullptr); }

void TSKNBTreeLeafController::GetLastKey(int32_t, uint8_t* Key) {
    CopyEntry(FPage.EntryCount() - 1, Key, nullptr);
}

void TSKNBTreeLeafController::GetFirstEntry(int32_t, uint8_t* Key, void* Reference) {
    CopyEntry(0, Key, Reference);
}

void TSKNBTreeLeafController::GetLastEntry(int32_t, uint8_t* Key, void* Reference) {
    CopyEntry(FPage.EntryCount() - 1, Key, Reference);
}

// ---- TSKNBTreeNodeController ----------------------------------------------------------------

int32_t TSKNBTreeNodeController::CompareEntryByReference(bool, int32_t SessionID, int32_t Position,
                                                         const void* Reference,
                                                         const uint8_t* Key) {
    // At a node, equal keys are told apart by the child's first entry. The child at Position is
    // fetched, its first key and reference are compared with full keys, and then by reference
    // alone. Each tie costs a descent to a leaf.
    TSKNBTreeKeyRef* KeyRef = FPage.KeyRef();
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, Position);
    TKeyScratch FirstKey(KeyRef->ShortKeySize());
    TKeyScratch FirstReference(KeyRef->ReferenceSize());
    Child.GetFirstEntry(SessionID, FirstKey.Data(), FirstReference.Data());
    const int32_t Order = KeyRef->CompareShortKeys(Key, FirstKey.Data(), true, SessionID, Reference,
                                                   FirstReference.Data());
    if (Order != 0) return Order;
    return TSKNBTreeKeyRef::CompareReferences(Reference, FirstReference.Data(),
                                              KeyRef->ReferenceSize());
}

void TSKNBTreeNodeController::InsertLeafEntry(int32_t SessionID, const uint8_t* Key,
                                              const void* Reference, TSKNKeyPath& KeyPath) {
    int32_t Position = 0;
    // The search starts at entry 1, because entry 0's key is not compared. Without a match, the
    // child left of the insertion point covers the key. For separators 20 and 40 at entries 1 and
    // 2 and key 30, the insertion point is 2, so child 1 is used.
    if (FindPositionInPage(false, SessionID, Key, Reference, 1, ekmAny, Position) != pprFound)
        --Position;
    KeyPath.AddItem(FPage.PageNo(), Position, FPage.EntryCount());
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, Position);
    Child.InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}

// Follows the same descent as the insert, so the delete reaches the leaf the entry was put in.
bool TSKNBTreeNodeController::DeleteLeafEntry(int32_t SessionID, const uint8_t* Key,
                                              const void* Reference, TSKNKeyPath& KeyPath) {
    int32_t Position = 0;
    if (FindPositionInPage(false, SessionID, Key, Reference, 1, ekmAny, Position) != pprFound)
        --Position;
    KeyPath.AddItem(FPage.PageNo(), Position, FPage.EntryCount());
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, Position);
    return Child.DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}

// Returns at once if the page is not held. Children are freed depth first, each as a non-root, and
// then this page unless it is the root the caller keeps.
void TSKNBTreeNodeController::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
    if (!FPage.Held()) return;
    for (int32_t i = 0; i < FPage.EntryCount(); ++i) {
        TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
        Child.GetChildPage(SessionID, i);
        Child.FreeAllPages(SessionID, false);
    }
    if (!(FPage.IsRoot() && KeepRootPage)) FPage.RemoveIndexPage(SessionID, FPage.PageNo());
}

// The first pass fetches each child and recurses into it, with this page on KeyPath. The second
// pass checks separator order and each separator against its neighbouring children's edge keys.
void TSKNBTreeNodeController::CheckIntegrity(int32_t SessionID, TSKNKeyPath& KeyPath) {
    const int32_t Count = FPage.EntryCount();
    const int32_t PageNo = FPage.PageNo();
    for (int32_t i = 0; i < Count; ++i) {
        // This page already on the path means the tree loops back to it.
        if (KeyPath.PageExists(PageNo))
            throw ESKNException(ecIndexCircularLinks,
                                "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                                {PageNo, i});
        KeyPath.AddItem(PageNo, i, Count);
        {
            TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
            Child.GetChildPage(SessionID, i);
            // Child i's left link must name child i - 1, and its right link child i + 1. The outer
            // children's outward links are not checked here.
            if (i > 0 && Child.LeftPageNo() != FPage.ChildPageNo(i - 1))
                throw ESKNException(ecIndexChildLeftLinkInvalid,
                                    "Index integrity error. Invlaid leaf link. PageNo=%d "
                                    "EntryNo=%d",
                                    {PageNo, i});
            if (i + 1 < Count && Child.RightPageNo() != FPage.ChildPageNo(i + 1))
                throw ESKNException(ecIndexChildRightLinkInvalidOrQueryWithoutSQL,
                                    "Index integrity error. Invlaid leaf link. PageNo=%d "
                                    "EntryNo=%d",
                                    {PageNo, i});
            Child.CheckIntegrity(SessionID, KeyPath);
        }
        // The item is dropped after each child, so KeyPath holds only the current way down.
        KeyPath.DeleteLastItem();
    }

    // Every separator (entry 0's is never compared) lies between the keys of the children on
    // either side of it.
    TSKNBTreeKeyRef* KeyRef = FPage.KeyRef();
    const bool KeysWhole = !KeyRef->HasCutParts();
    TKeyScratch LastKey(KeyRef->ShortKeySize());
    TKeyScratch FirstKey(KeyRef->ShortKeySize());
    TKeyScratch LastReference(KeyRef->ReferenceSize());
    TKeyScratch FirstReference(KeyRef->ReferenceSize());
    // Separator i must not be below separator i - 1 (checked from i = 2), below the last key of
    // child i - 1, or above the first key of child i. When keys are whole, equal boundary keys
    // need ascending references.
    for (int32_t i = 1; i < Count; ++i) {
        if (i >= 2 && KeyRef->CompareShortKeys(FPage.GetPKey(i - 1), FPage.GetPKey(i), false, -1,
                                               nullptr, nullptr) > 0)
            throw ESKNException(ecIndexNodeKeyOrderInvalid, IntegrityMessage, {PageNo, i});
        {
            TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
            Child.GetChildPage(SessionID, i - 1);
            Child.GetLastEntry(SessionID, LastKey.Data(), LastReference.Data());
        }
        if (KeyRef->CompareShortKeys(LastKey.Data(), FPage.GetPKey(i), false, -1, nullptr,
                                     nullptr) > 0)
            throw ESKNException(ecIndexNodeLeftChildKeyInvalid, IntegrityMessage, {PageNo, i});
        {
            TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
            Child.GetChildPage(SessionID, i);
            Child.GetFirstEntry(SessionID, FirstKey.Data(), FirstReference.Data());
        }
        if (KeyRef->CompareShortKeys(FirstKey.Data(), FPage.GetPKey(i), false, -1, nullptr,
                                     nullptr) < 0)
            throw ESKNException(ecIndexNodeRightChildKeyInvalid, IntegrityMessage, {PageNo, i});
        if (KeysWhole &&
            KeyRef->CompareShortKeys(LastKey.Data(), FirstKey.Data(), false, -1, nullptr,
                                     nullptr) == 0 &&
            TSKNBTreeKeyRef::CompareReferences(LastReference.Data(), FirstReference.Data(),
                                               KeyRef->ReferenceSize()) >= 0)
            throw ESKNException(ecIndexNodeChildReferencesInvalid, IntegrityMessage, {PageNo, i});
    }
}

// Lowest and Highest are the child indices the search must cover. With no key or no operator, that
// is all children.
void TSKNBTreeNodeController::GetChildRange(int32_t SessionID, const uint8_t* Key,
                                            TSKNSearchCondition Operator, int32_t& Lowest,
                                            int32_t& Highest) {
    const int32_t Count = FPage.EntryCount();
    Lowest = 0;
    Highest = Count - 1;
    // Searches start at entry 1, so First and Last are at least 1, and BeforeFirst and UpToLast
    // are at least 0.
    if (Key == nullptr || Operator == scNone) return;
    // Separators are compared without the records, so where a column's values are cut a
    // separator that compares equal may stand for a value before or after the key: a child
    // left of the last such separator may still hold keys after it, and one right of the first
    // such separator keys before it. A strict bound then takes in all of them.
    const bool MayNotTellApart = FPage.KeyRef()->HasCutParts();
    int32_t First = 0;
    int32_t Last = 0;
    // Each bound the operator uses is searched, the other not.
    const bool UsesFirst = Operator == scEqual || Operator == scLower ||
                           Operator == scGreaterEqual || (Operator == scGreater && MayNotTellApart);
    const bool UsesLast = Operator == scEqual || Operator == scLowerEqual ||
                          Operator == scGreater || (Operator == scLower && MayNotTellApart);
    const bool FirstFound =
        UsesFirst && FindBoundInPage(false, SessionID, Key, 1, false, First) == pprFound;
    // Where both are searched, the last equal separator lies at or after the first, and without
    // one both give the same insertion point.
    bool LastFound = false;
    if (UsesFirst && UsesLast && !FirstFound)
        Last = First;
    else if (UsesLast)
        LastFound =
            FindBoundInPage(false, SessionID, Key, FirstFound ? First : 1, true, Last) == pprFound;
    // Without an equal separator both searches give the insertion point.
    const int32_t BeforeFirst = First - 1;
    // The child at the last equal separator, or the one left of the insertion point, is the last
    // that may hold keys up to the key.
    const int32_t UpToLast = LastFound ? Last : Last - 1;
    // Example for scEqual: separators 20,30,30 at entries 1..3 and key 30 give First 2, Last 3, so
    // children 1..3. Key 25 gives insertion point 2, so child 1 only.
    switch (Operator) {
        case scEqual:
            Lowest = FirstFound ? std::max(BeforeFirst, 0) : BeforeFirst;
            Highest = LastFound ? Last : Lowest;
            break;
        case scLower:
            Highest = MayNotTellApart ? UpToLast : BeforeFirst;
            break;
        case scLowerEqual:
            Highest = UpToLast;
            break;
        case scGreater:
            Lowest = MayNotTellApart ? BeforeFirst : UpToLast;
            break;
        case scGreaterEqual:
            Lowest = BeforeFirst;
            break;
        default:
            break;
    }
    // Both bounds are clamped to the page's children.
    Lowest = std::clamp(Lowest, 0, Count - 1);
    Highest = std::clamp(Highest, 0, Count - 1);
}

bool TSKNBTreeNodeController::FindEntryInChildren(int32_t SessionID, const uint8_t* Key,
                                                  const void* Reference, TSKNKeyPath& Position) {
    // First the one child an insert of this key and reference descends to: among many equal
    // keys that child holds the entry, where trying every child of the key's range costs a
    // page per child. The range is still tried when it does not.
    int32_t Direct = -1;
    // The direct child is chosen the way InsertLeafEntry chooses it, then clamped into the page.
    // Its path item is removed again when it does not hold the entry.
    if (Key && Reference && FPage.EntryCount() > 0) {
        if (FindPositionInPage(false, SessionID, Key, Reference, 1, ekmAny, Direct) != pprFound)
            --Direct;
        Direct = std::clamp(Direct, 0, FPage.EntryCount() - 1);
        Position.AddItem(FPage.PageNo(), Direct, FPage.EntryCount());
        TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
        Child.GetChildPage(SessionID, Direct);
        if (Child.FindEntry(SessionID, Key, Reference, Position)) return true;
        Position.DeleteLastItem();
    }
    int32_t Lowest = 0;
    int32_t Highest = 0;
    GetChildRange(SessionID, Key, scEqual, Lowest, Highest);
    for (int32_t i = Lowest; i <= Highest; ++i) {
        // The direct child has already been searched.
        if (i == Direct) continue;
        Position.AddItem(FPage.PageNo(), i, FPage.EntryCount());
        TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
        Child.GetChildPage(SessionID, i);
        if (Child.FindEntry(SessionID, Key, Reference, Position)) return true;
        Position.DeleteLastItem();
    }
    return false;
}

bool TSKNBTreeNodeController::FindEntry(int32_t SessionID, const uint8_t* Key,
                                        const void* Reference, TSKNKeyPath& Position) {
    return FindEntryInChildren(SessionID, Key, Reference, Position);
}

// Descends child 0 at each level. The leaf reports false when it is empty.
bool TSKNBTreeNodeController::GetFirstPosition(int32_t SessionID, TSKNKeyPath& Position) {
    Position.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, 0);
    return Child.GetFirstPosition(SessionID, Position);
}

bool TSKNBTreeNodeController::GetLastPosition(int32_t SessionID, TSKNKeyPath& Position) {
    const int32_t Last = FPage.EntryCount() - 1;
    Position.AddItem(FPage.PageNo(), Last, FPage.EntryCount());
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, Last);
    return Child.GetLastPosition(SessionID, Position);
}

// The children of the range are tried in order (First) or in reverse. Each failed child's path
// item is dropped, so Position keeps only the way to the match.
bool TSKNBTreeNodeController::FindByConditionInChildren(int32_t SessionID, bool First,
                                                        const uint8_t* Key,
                                                        TSKNSearchCondition Operator,
                                                        TSKNKeyPath& Position) {
    int32_t Lowest = 0;
    int32_t Highest = 0;
    GetChildRange(SessionID, Key, Operator, Lowest, Highest);
    const int32_t Step = First ? 1 : -1;
    // Testing Lowest <= i <= Highest ends the loop correctly in both directions.
    for (int32_t i = First ? Lowest : Highest; Lowest <= i && i <= Highest; i += Step) {
        Position.AddItem(FPage.PageNo(), i, FPage.EntryCount());
        TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
        Child.GetChildPage(SessionID, i);
        if (Child.FindByCondition(SessionID, First, Key, Operator, Position)) return true;
        Position.DeleteLastItem();
    }
    return false;
}

bool TSKNBTreeNodeController::FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                                              TSKNSearchCondition Operator, TSKNKeyPath& Position) {
    return FindByConditionInChildren(SessionID, First, Key, Operator, Position);
}

// Descends the leftmost children down to a leaf. Each child page is held only until its call
// returns.
void TSKNBTreeNodeController::GetFirstKey(int32_t SessionID, uint8_t* Key) {
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, 0);
    Child.GetFirstKey(SessionID, Key);
}

void TSKNBTreeNodeController::GetLastKey(int32_t SessionID, uint8_t* Key) {
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, FPage.EntryCount() - 1);
    Child.GetLastKey(SessionID, Key);
}

void TSKNBTreeNodeController::GetFirstEntry(int32_t SessionID, uint8_t* Key, void* Reference) {
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, 0);
    Child.GetFirstEntry(SessionID, Key, Reference);
}

void TSKNBTreeNodeController::GetLastEntry(int32_t SessionID, uint8_t* Key, void* Reference) {
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, FPage.EntryCount() - 1);
    Child.GetLastEntry(SessionID, Key, Reference);
}

// The path entry at the current level is the child that split, and the new separator and child go
// right after it. An overflow splits this node in turn, continuing toward the root.
void TSKNBTreeNodeController::InsertNodeEntry(int32_t SessionID, const uint8_t* Key,
                                              int32_t aChildPageNo, TSKNKeyPath& KeyPath) {
    const int32_t EntryNo = KeyPath.Items[KeyPath.ItemNo].EntryNo;
    if (EntryNo < 0 || EntryNo >= FPage.EntryCount())
        throw ESKNException(ecIndexPathEntryInvalid, "Index error: invalid position");
    uint8_t Child[SKNBTreeNodeReferenceSize];
    EncodeFixed32(Child, static_cast<uint32_t>(aChildPageNo));
    InsertEntryAt(Key, Child, EntryNo + 1);
    if (IsOverflowed())
        Split(SessionID, KeyPath);
    else
        FPage.SetIsDirty(true);
}

void TSKNBTreeNodeController::DeleteNodeEntry(int32_t SessionID, TSKNKeyPath& KeyPath,
                                              bool MergeWithLeft, const uint8_t* RightFirstKey) {
    const int32_t Level = KeyPath.ItemNo;
    const int32_t Count = FPage.EntryCount();
    const int32_t EntryNo = Level >= 0 && Level < KeyPath.Count ? KeyPath.Items[Level].EntryNo : -1;
    if (EntryNo < 0 || EntryNo >= Count)
        throw ESKNException(ecIndexPathEntryInvalid, "Index error: invalid position");

    // Removes the parent entry of a child that merged away, at KeyPath's current level, after
    // moving separators so they still bound the children.
    if (MergeWithLeft && EntryNo == 0 && Count >= 2) {
        // The subtree's first child went left: its separator further up becomes the key of
        // what is now its first child. A page with one entry empties and leaves the tree
        // instead, and its parent sees to that separator.
        int32_t Above = Level - 1;
        while (Above >= 0 && KeyPath.Items[Above].EntryNo == 0) --Above;
        // Above is the nearest level up whose path entry is not 0; that ancestor's separator
        // bounds this subtree from the left. When every level above is on entry 0, the subtree is
        // leftmost and no separator moves.
        if (Above >= 0) {
            TSKNBTreePage& Ancestor = FPage.Ancestor(Level - Above);
            const int32_t AncestorEntry = KeyPath.Items[Above].EntryNo;
            if (AncestorEntry >= Ancestor.EntryCount())
                throw ESKNException(ecIndexPathEntryInvalid, "Index error: invalid position");
            // The new separator is entry 1's key, because entry 1 becomes entry 0 after the
            // delete.
            Ancestor.UpdateKey(AncestorEntry, FPage.GetPKey(1));
            Ancestor.SetIsDirty(true);
        }
    } else if (!MergeWithLeft && RightFirstKey != nullptr) {
        // The merged child's keys now open its right sibling: that sibling's separator, here
        // or where the two subtrees part further up, drops to its new first key.
        for (int32_t At = Level; At >= 0; --At) {
            // Climbs from this level until a page has an entry to the right of the path's. That
            // entry is the separator of the right subtree; the first one found is updated and the
            // climb stops.
            TSKNBTreePage& Page = FPage.Ancestor(Level - At);
            const int32_t AtEntry = KeyPath.Items[At].EntryNo;
            if (AtEntry + 1 < Page.EntryCount()) {
                Page.UpdateKey(AtEntry + 1, RightFirstKey);
                Page.SetIsDirty(true);
                break;
            }
        }
    }
    // The delete comes after the separator updates, which read entry 1 and the path positions in
    // the current layout.
    DeleteEntryAt(EntryNo);
    FPage.SetIsDirty(true);
    // This may cascade: the node may merge in turn, or the root may collapse.
    RebalanceAfterDelete(SessionID, KeyPath);
}

// The root takes over its one child's head and entries while keeping its own page number. The
// child page is then handed back and removed.
void TSKNBTreeNodeController::CollapseRoot(int32_t SessionID) {
    TSKNBTreePage Child(FPage, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, 0);
    const int32_t ChildNo = Child.PageNo();
    // The root's buffer may be shorter than the child's entries only if the child overran its
    // page, which its head check refuses.
    FPage.CopyFrom(Child, 0, Child.EntryCount());
    // The copied head was the child's, so the root flag is set again and both sibling links are
    // cleared.
    FPage.SetIsRoot(true);
    FPage.SetLeftPageNo(-1);
    FPage.SetRightPageNo(-1);
    FPage.SetIsDirty(true);
    // The child is handed back before its page number is removed.
    Child.PutIndexPage();
    FPage.RemoveIndexPage(SessionID, ChildNo);
}
