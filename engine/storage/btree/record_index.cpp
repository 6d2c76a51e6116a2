// The B-tree record index.

#include "engine/storage/btree/record_index.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/file/page_cache.h"

namespace {

std::atomic<bool> RememberedLeafRemovals{true};
std::atomic<bool> RememberedLeafInserts{true};
std::atomic<bool> ResidentLeafReads{true};
std::atomic<bool> DirectDescents{true};
std::atomic<bool> KeptSearchInfos{true};
std::atomic<bool> LeafSeeksTestFarEnd{true};
std::atomic<bool> RecordsReadFromIndexKeys{true};
std::atomic<int64_t> RecordsMadeFromIndexKeys{0};
// How often each of those shortcuts was taken.
thread_local int64_t RememberedLeafRemovalRuns = 0;
thread_local int64_t RememberedLeafInsertRuns = 0;
thread_local int64_t ResidentLeafReadRuns = 0;
thread_local int64_t DirectDescentRuns = 0;
thread_local int64_t KeptSearchInfoRuns = 0;
thread_local int64_t FullKeysApartRuns = 0;
thread_local int64_t UniqueKeyEndDeferredRuns = 0;
thread_local int64_t LeafSeeksTestFarEndRuns = 0;

constexpr const char* InvalidPageNumber = "Invalid page number";
constexpr const char* InvalidPosition = "Index error: invalid position";
constexpr const char* EntryNotFound = "Index error: cannot delete entry. Entry not found";

int32_t SessionIDOf(const TSKNCursor* Cursor) {
    return Cursor && Cursor->Session() ? Cursor->Session()->SessionID() : -2;
}

// A record identifier in the 6-byte form of a leaf entry's reference.
struct TEncodedID {
    explicit TEncodedID(const TSKNPageItemID& ID) { ID.Encode(Bytes); }
    uint8_t Bytes[TSKNPageItemID::StoredSize];
};

// The record at the entry numbers of Path from level Level down, Page holding that level.
TSKNPageItemID ReferenceByEntryNumbers(int32_t SessionID, TSKNBTreePage& Page,
                                       const TSKNKeyPath& Path, int32_t Level) {
    const int32_t EntryNo = Path.Items[Level].EntryNo;
    const bool LastLevel = Level == Path.Count - 1;
    if (EntryNo < 0 || EntryNo >= Page.EntryCount() || Page.IsLeaf() != LastLevel)
        throw ESKNException(ecIndexPositionOutsideTree,
                            "Index error: invalid position. PageNo=%d EntryNo=%d",
                            {Page.PageNo(), EntryNo});
    if (LastLevel) return TSKNPageItemID::Decode(Page.GetPReference(EntryNo));
    TSKNBTreePage Child(Page, TSKNBTreePage::brChild);
    Child.GetChildPage(SessionID, EntryNo);
    return ReferenceByEntryNumbers(SessionID, Child, Path, Level + 1);
}

// The most bytes the entries of one index build are gathered in before they are sorted; a
// larger table's entries go into the tree one by one (SKNSetIndexBuildGatherLimit).
constexpr size_t SBulkBuildLimitBytes = size_t{64} << 20;
std::atomic<size_t> BulkBuildLimitBytes{SBulkBuildLimitBytes};
// The most bytes the entries of indexes filled together from one walk over the records take
// (SKNSetIndexBuildsTogetherLimit).
constexpr size_t SBuildsTogetherLimitBytes = size_t{32} << 20;
std::atomic<size_t> BuildsTogetherLimitBytes{SBuildsTogetherLimitBytes};
// The entries the builds from stored records put in their trees (SKNIndexBuildEntries).
std::atomic<int64_t> BuiltEntries{0};
// The parts a build's sort is split into (SKNSetIndexBuildSortParts; 0: as many as the
// processors the process may run on, for builds of enough entries), and the sorts that were
// split (SKNIndexBuildSortsInParts).
std::atomic<int> BuildSortParts{0};
// Whether the builds that fill indexes together keep the full keys of cut keys apart from the
// entries, each text only as long as it is (SKNSetIndexBuildFullKeysApart).
std::atomic<bool> FullKeysApart{true};
std::atomic<int64_t> SortsInParts{0};
// Fewer entries than this are sorted in one part when the parts are left to the processors.
constexpr size_t SEntriesForPartedSort = 16384;
constexpr int SMostSortParts = 8;
// The walks over every stored record those builds took (SKNIndexBuildRecordPasses).
std::atomic<int64_t> StoredRecordPasses{0};

// A sort word: an entry's first part's rank above its number among the gathered entries
// (fewer than 2^31).
constexpr int SEntryNumberBits = 31;
constexpr uint64_t SEntryNumberMask = (uint64_t{1} << SEntryNumberBits) - 1;

// The entries gathered for a build, Stride bytes each, in blocks of a power of two entries:
// the first block grows as a vector does up to its full size, every later one is made full at
// once, so the gathering holds at most one block more than its entries and never copies a
// block that is full.
class TGatheredEntries {
public:
    TGatheredEntries(size_t Stride, size_t BlockBytes) : FStride(Stride) {
        while ((size_t{2} << FShift) * Stride <= BlockBytes && FShift < 30) ++FShift;
        FMask = (size_t{1} << FShift) - 1;
    }
    size_t Count() const { return FCount; }
    // Bytes the blocks hold, used or not.
    size_t BytesHeld() const { return FHeld; }
    // Room for one more entry at the end, its bytes not yet set.
    uint8_t* Append() {
        const size_t Block = FCount >> FShift;
        const size_t At = (FCount & FMask) * FStride;
        if (Block == FBlocks.size()) {
            FBlocks.emplace_back(Block == 0 ? std::min(FStride * 256, FullBlockBytes())
                                            : FullBlockBytes());
            FHeld += FBlocks.back().Size;
        } else if (At + FStride > FBlocks[Block].Size) {
            // Only the first block grows; what it holds is copied, the rest is left unset.
            TBlock& First = FBlocks[Block];
            TBlock Grown(std::min(FullBlockBytes(), First.Size + First.Size / 2 + FStride));
            std::memcpy(Grown.Data.get(), First.Data.get(), At);
            FHeld += Grown.Size - First.Size;
            First = std::move(Grown);
        }
        ++FCount;
        return FBlocks[Block].Data.get() + At;
    }
    uint8_t* At(size_t i) { return FBlocks[i >> FShift].Data.get() + (i & FMask) * FStride; }
    const uint8_t* At(size_t i) const {
        return FBlocks[i >> FShift].Data.get() + (i & FMask) * FStride;
    }
    // Moves the entries into the order Sources gives (entry i becomes the one that was at
    // Sources[i] & NumberMask), each cycle of the order followed once with one entry aside;
    // Done, a bit above NumberMask, marks the places filled, and every number is left
    // marked.
    template <typename TNumber>
    void Permute(std::vector<TNumber>& Sources, TNumber NumberMask, TNumber Done) {
        std::vector<uint8_t> Aside(FStride);
        for (size_t i = 0; i < FCount; ++i) {
            if ((Sources[i] & Done) != 0) continue;
            std::memcpy(Aside.data(), At(i), FStride);
            size_t To = i;
            for (;;) {
                const auto From = static_cast<size_t>(Sources[To] & NumberMask);
                Sources[To] |= Done;
                if (From == i) {
                    std::memcpy(At(To), Aside.data(), FStride);
                    break;
                }
                std::memcpy(At(To), At(From), FStride);
                To = From;
            }
        }
    }
    // Gives back every block whose entries all stand before entry End; they are not read
    // again.
    void ReleaseBefore(size_t End) {
        for (; FReleased < FBlocks.size() && (((FReleased + 1) << FShift) <= End || End >= FCount);
             ++FReleased) {
            FHeld -= FBlocks[FReleased].Size;
            FBlocks[FReleased] = TBlock(0);
        }
    }

private:
    // A block of entries: its bytes are set only as entries are appended (no clearing first).
    struct TBlock {
        explicit TBlock(size_t Bytes)
            : Data(Bytes != 0 ? new uint8_t[Bytes] : nullptr), Size(Bytes) {}
        std::unique_ptr<uint8_t[]> Data;
        size_t Size;
    };

    size_t FullBlockBytes() const { return (FMask + 1) * FStride; }

    size_t FStride;
    size_t FShift = 0;
    size_t FMask = 0;
    size_t FCount = 0;
    size_t FHeld = 0;
    size_t FReleased = 0;
    std::vector<TBlock> FBlocks;
};

// The parts the sort of Count entries is split into.
int SortPartsFor(size_t Count) {
    const int Parts = BuildSortParts.load(std::memory_order_relaxed);
    if (Parts > 0) return static_cast<int>(std::min<size_t>(static_cast<size_t>(Parts), Count));
    if (Count < SEntriesForPartedSort) return 1;
    cpu_set_t Allowed;
    CPU_ZERO(&Allowed);
    int Processors = 0;
    if (::sched_getaffinity(0, sizeof Allowed, &Allowed) == 0) Processors = CPU_COUNT(&Allowed);
    if (Processors <= 0) Processors = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(Processors, 1, SMostSortParts);
}

// Sorts Items by Less, a strict order with no two items equal, so the result is the one
// std::sort gives: split into parts sorted side by side on threads of their own (Less only
// reads), then merged pairwise. What Less raises on any thread is raised here once all are done.
template <typename T, typename TLess>
void SortInParts(std::vector<T>& Items, TLess Less) {
    const int Parts = SortPartsFor(Items.size());
    if (Parts <= 1) {
        std::sort(Items.begin(), Items.end(), Less);
        return;
    }
    SortsInParts.fetch_add(1, std::memory_order_relaxed);
    std::vector<size_t> Bounds(static_cast<size_t>(Parts) + 1);
    for (int i = 0; i <= Parts; ++i)
        Bounds[static_cast<size_t>(i)] = Items.size() * static_cast<size_t>(i) / Parts;
    std::vector<std::exception_ptr> Failures(static_cast<size_t>(Parts));
    auto SortPart = [&](size_t Part) {
        try {
            std::sort(Items.begin() + static_cast<std::ptrdiff_t>(Bounds[Part]),
                      Items.begin() + static_cast<std::ptrdiff_t>(Bounds[Part + 1]), Less);
        } catch (...) {
            Failures[Part] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> Helpers;
        Helpers.reserve(static_cast<size_t>(Parts) - 1);
        for (size_t Part = 1; Part < static_cast<size_t>(Parts); ++Part)
            Helpers.emplace_back(SortPart, Part);
        SortPart(0);
    }
    for (const std::exception_ptr& Failure : Failures)
        if (Failure) std::rethrow_exception(Failure);
    // Neighbouring parts merged until one is left.
    for (size_t Width = 1; Width < static_cast<size_t>(Parts); Width *= 2)
        for (size_t Left = 0; Left + Width < static_cast<size_t>(Parts); Left += 2 * Width) {
            const size_t Right = std::min(Left + 2 * Width, static_cast<size_t>(Parts));
            std::inplace_merge(Items.begin() + static_cast<std::ptrdiff_t>(Bounds[Left]),
                               Items.begin() + static_cast<std::ptrdiff_t>(Bounds[Left + Width]),
                               Items.begin() + static_cast<std::ptrdiff_t>(Bounds[Right]), Less);
        }
}

// A walk over the stored records of a table in their natural order, each read into Buffer.
struct TStoredRecordWalk {
    explicit TStoredRecordWalk(TSKNKeyTable& Table)
        : Buffer(static_cast<size_t>(std::max(Table.KeyRecordBufferSize(), 1))) {
        Info.GetRecordMode = grmNext;
        Info.IndexID = -1;
        Info.FirstPosition = true;
        Info.RecordBuffer = Buffer.data();
    }
    TStoredRecordWalk(const TStoredRecordWalk&) = delete;
    TStoredRecordWalk& operator=(const TStoredRecordWalk&) = delete;

    std::vector<uint8_t> Buffer;
    TSKNNavigationInfo Info;
};

// The entries of one level of a tree being built: Count keys of KeySize bytes and their
// references of ReferenceSize bytes, entry i at Key(i) and Reference(i). The leaves are the
// gathered entries, sorted, whose blocks are given back as their pages are written; a level
// above them lies in Keys, KeyStride bytes an entry.
struct TBuildLevel {
    const uint8_t* Keys = nullptr;
    TGatheredEntries* Gathered = nullptr;
    size_t KeyStride = 0;
    int32_t ReferenceOffset = 0;
    int32_t ReferenceSize = 0;
    int64_t Count = 0;
    const uint8_t* Key(int64_t i) const {
        if (Gathered == nullptr) return Keys + static_cast<size_t>(i) * KeyStride;
        return std::as_const(*Gathered).At(static_cast<size_t>(i));
    }
    const uint8_t* Reference(int64_t i) const { return Key(i) + ReferenceOffset; }
    // Entries before End are in their pages.
    void Written(int64_t End) const {
        if (Gathered != nullptr) Gathered->ReleaseBefore(static_cast<size_t>(End));
    }
};

void WriteEntries(TSKNBTreePage& Page, const TBuildLevel& Level, int64_t From, int32_t Count,
                  int32_t KeySize) {
    Page.SetEntryCount(Count);
    uint8_t* Entry = Page.GetPKey(0);
    const auto EntrySize = static_cast<size_t>(Page.EntrySize());
    for (int32_t i = 0; i < Count; ++i, Entry += EntrySize) {
        std::memcpy(Entry, Level.Key(From + i), static_cast<size_t>(KeySize));
        std::memcpy(Entry + KeySize, Level.Reference(From + i),
                    static_cast<size_t>(Level.ReferenceSize));
    }
}

// Builds the tree under Root (an empty leaf) from leaf entries already in (key, reference)
// order, bottom up: each level's pages filled in order and linked both ways, every page above
// them holding its children's first keys, and the top level written into Root, which keeps
// its page number. Pages are full but for the spread of the remainder over a level.
void BuildSortedTree(int32_t SessionID, TSKNBTreePage& Root, TBuildLevel Level) {
    const int32_t KeySize = Root.KeyPrefixSize();
    const int32_t Room = Root.PageDataSize() - Root.EntriesOffset();
    std::vector<uint8_t> Upper;
    bool Leaf = true;
    for (;;) {
        const int32_t EntrySize =
            KeySize + (Leaf ? Level.ReferenceSize : SKNBTreeNodeReferenceSize);
        const int64_t Capacity = Room / EntrySize;
        if (Level.Count <= Capacity) {
            Root.SetIsLeaf(Leaf);
            WriteEntries(Root, Level, 0, static_cast<int32_t>(Level.Count), KeySize);
            Level.Written(Level.Count);
            Root.SetIsDirty(true);
            return;
        }
        const int64_t Pages = (Level.Count + Capacity - 1) / Capacity;
        const size_t Stride = static_cast<size_t>(KeySize) + SKNBTreeNodeReferenceSize;
        std::vector<uint8_t> Next(static_cast<size_t>(Pages) * Stride);
        std::unique_ptr<TSKNBTreePage> Previous;
        int64_t From = 0;
        for (int64_t PageNo = 0; PageNo < Pages; ++PageNo) {
            const auto Count =
                static_cast<int32_t>(Level.Count / Pages + (PageNo < Level.Count % Pages ? 1 : 0));
            auto Page = std::make_unique<TSKNBTreePage>(Root, TSKNBTreePage::brChild);
            Page->AddIndexPage(SessionID);
            Page->SetIsLeaf(Leaf);
            Page->SetHasKeys(true);
            Page->SetKeyPrefixSize(static_cast<uint16_t>(KeySize));
            WriteEntries(*Page, Level, From, Count, KeySize);
            uint8_t* Entry = Next.data() + static_cast<size_t>(PageNo) * Stride;
            std::memcpy(Entry, Level.Key(From), static_cast<size_t>(KeySize));
            EncodeFixed32(Entry + KeySize, static_cast<uint32_t>(Page->PageNo()));
            if (Previous) {
                Previous->SetRightPageNo(Page->PageNo());
                Page->SetLeftPageNo(Previous->PageNo());
                Previous->SetIsDirty(true);
            }
            Page->SetIsDirty(true);
            Previous = std::move(Page);
            From += Count;
            Level.Written(From);
        }
        Previous.reset();
        Upper = std::move(Next);
        Level =
            TBuildLevel{Upper.data(), nullptr, Stride, KeySize, SKNBTreeNodeReferenceSize, Pages};
        Leaf = false;
    }
}

}  // namespace

// ---- TSearchState ----------------------------------------------------------------------------

class TSKNBTreeRecordIndex::TSearchState {
public:
    // Compares FieldCount columns (held to the index's) until it goes.
    TSearchState(TSKNRecordKeyRef& KeyRef, int32_t FieldCount) : FKeyRef(KeyRef) {
        FKeyRef.SetCompareFieldCount(std::clamp(FieldCount, 0, FKeyRef.PartCount()));
    }
    ~TSearchState() {
        if (FPartial) FKeyRef.SetPartialCompare(nullptr, false);
        FKeyRef.SetCompareFieldCount(FKeyRef.PartCount());
    }
    TSearchState(const TSearchState&) = delete;
    TSearchState& operator=(const TSearchState&) = delete;

    void SetPartialCompare(const uint8_t* RecordBuffer, bool PartialCompare) {
        FKeyRef.SetPartialCompare(RecordBuffer, PartialCompare);
        FPartial = FPartial || PartialCompare;
    }

private:
    TSKNRecordKeyRef& FKeyRef;
    bool FPartial = false;
};

// ---- Tree and pages --------------------------------------------------------------------------

TSKNBTreeRecordIndex::TSKNBTreeRecordIndex(TSKNIndexOwner* IndexManager)
    : TSKNIndex(IndexManager) {}

int32_t TSKNBTreeRecordIndex::RootPageNo() const {
    return FIndexDef ? FIndexDef->RootPageNo() : -1;
}

int32_t TSKNBTreeRecordIndex::IndexID() const { return FIndexDef ? FIndexDef->ObjectID() : -1; }

TSKNPageManager* TSKNBTreeRecordIndex::IndexPageManager() {
    TSKNPageManager* Pages = FIndexManager ? FIndexManager->GetPageManager(*this) : nullptr;
    if (Pages == nullptr)
        throw ESKNException(ecIndexPageStoreMissing, "Index '%s' has no page store",
                            {FIndexDef ? FIndexDef->Name() : std::string()});
    return Pages;
}

void TSKNBTreeRecordIndex::CheckTree(int32_t NativeErrorCode) const {
    if (RootPageNo() == -1) throw ESKNException(NativeErrorCode, InvalidPageNumber);
}

void TSKNBTreeRecordIndex::LoadRoot(TSKNBTreePage& Root, int32_t SessionID) {
    Root.GetIndexPage(SessionID, RootPageNo());
}

void TSKNBTreeRecordIndex::LoadPathLeaf(TSKNBTreePage& Leaf, int32_t SessionID,
                                        const TSKNKeyPath& Path) {
    if (Path.Count <= 0 || Path.Count > SKNMaxKeyPathLevels)
        throw ESKNException(ecIndexPathLeafInvalid, InvalidPosition);
    const TSKNKeyPathItem& Item = Path.Items[Path.Count - 1];
    if (Path.Count == 1)
        Leaf.GetIndexPage(SessionID, Item.PageNo);
    else
        Leaf.GetLinkedPage(SessionID, Item.PageNo, ecIndexPathLeafInvalid);
    if (!Leaf.IsLeaf() || Item.EntryNo < 0 || Item.EntryNo >= Leaf.EntryCount())
        throw ESKNException(ecIndexPathLeafInvalid, InvalidPosition);
}

void TSKNBTreeRecordIndex::AssignKeyRef() {
    FResidentLeaf = {};
    FRemovalLeaf = {};
    FInsertLeaf = {};
    FKeyRef.Assign(*FIndexDef, FIndexManager ? FIndexManager->GetKeyTable() : nullptr);
    FKeyRef.SetReferenceSize(TSKNPageItemID::StoredSize);
    const auto ShortSize = static_cast<size_t>(std::max(FKeyRef.ShortKeySize(), 1));
    const auto FullSize = static_cast<size_t>(std::max(FKeyRef.FullKeySize(), 1));
    FSearchKey.assign(ShortSize, 0);
    FKeptKey.assign(ShortSize, 0);
    FFullKey1.assign(FullSize, 0);
    FFullKey2.assign(FullSize, 0);
    FRemovalLeafKeys.assign(2 * ShortSize, 0);
    FInsertLeafKey.assign(ShortSize, 0);
}

const uint8_t* TSKNBTreeRecordIndex::SearchKeyOf(const uint8_t* RecordBuffer) {
    FKeyRef.MakeShortKeyFromRecordBuffer(RecordBuffer, FSearchKey.data());
    return FSearchKey.data();
}

void TSKNBTreeRecordIndex::CheckIntegrity(int32_t SessionID) {
    if (RootPageNo() == -1) return;
    TSKNBTreePage Root(IndexPageManager(), &FKeyRef);
    LoadRoot(Root, SessionID);
    TSKNKeyPath Path;
    Root.CheckIntegrity(SessionID, Path);
}

// ---- Creating, opening, dropping -------------------------------------------------------------

void TSKNBTreeRecordIndex::CreateIndex(TSKNCursor* Cursor, TSKNIndexDef& aIndexDef) {
    CreateIndexOf(Cursor, aIndexDef, nullptr, -1);
}

void TSKNBTreeRecordIndex::CreateIndexOver(TSKNCursor* Cursor, TSKNIndexDef& aIndexDef,
                                           const std::vector<TSKNPageItemID>* RecordIDs,
                                           int64_t Limit) {
    CreateIndexOf(Cursor, aIndexDef, RecordIDs, Limit);
}

bool TSKNBTreeRecordIndex::IsPartial() const { return FIndexDef && FIndexDef->Partial(); }

void TSKNBTreeRecordIndex::CreateIndexOf(TSKNCursor* Cursor, TSKNIndexDef& aIndexDef,
                                         const std::vector<TSKNPageItemID>* Only, int64_t Limit) {
    TSKNIndex::CreateIndex(Cursor, aIndexDef);
    AssignKeyRef();
    FKeyRef.CheckFitsPage(IndexPageManager()->PageDataSize());
    const int32_t SessionID = SessionIDOf(Cursor);
    {
        TSKNBTreePage Root(IndexPageManager(), &FKeyRef);
        Root.AddIndexPage(SessionID);
        Root.InitAsRoot();
        Root.SetIsDirty(true);
        FIndexDef->SetRootPageNo(Root.PageNo());
    }
    aIndexDef.SetRootPageNo(FIndexDef->RootPageNo());
    if (Cursor == nullptr) return;
    try {
        // The records are taken as they stand; a unique index whose keys then repeat is
        // marked so, and no seek takes it for one that finds one record a key.
        InsertStoredRecords(SessionID, false, Only, Limit);
        aIndexDef.SetKeysRepeat(FIndexDef->KeysRepeat());
    } catch (...) {
        // The half-built tree goes back to the store; the build's own error is the one told.
        try {
            DropIndex(SessionID);
        } catch (...) {
        }
        aIndexDef.SetRootPageNo(-1);
        throw;
    }
}

bool TSKNBTreeRecordIndex::FillFromStoredRecords(int32_t SessionID) {
    CheckTree(ecIndexInsertWithoutTree);
    return InsertStoredRecords(SessionID, true);
}

bool TSKNBTreeRecordIndex::ShortKeyHoldsNull(const uint8_t* Key) const {
    for (const TSKNKeyPart& Part : FKeyRef.Parts)
        if (Key[Part.OffsetInShortKeyBuffer] != 0) return true;
    return false;
}

bool TSKNBTreeRecordIndex::RecordKeyHoldsNull(const uint8_t* RecordBuffer) const {
    for (const TSKNKeyPart& Part : FKeyRef.Parts)
        if (IsFieldNull(Part.FieldNo, RecordBuffer)) return true;
    return false;
}

template <typename TCounts, typename TVisit>
void TSKNBTreeRecordIndex::WalkEqualKeys(int32_t SessionID, TCounts Counts, TVisit Visit) {
    TSKNKeyPath Path;
    if (!GetFirstPosition(SessionID, Path)) return;
    bool HasKept = false;
    uint8_t KeptReference[TSKNPageItemID::StoredSize];
    do {
        TSKNBTreePage Leaf(IndexPageManager(), &FKeyRef);
        LoadPathLeaf(Leaf, SessionID, Path);
        TSKNKeyPathItem& Item = Path.Items[Path.Count - 1];
        for (;; ++Item.EntryNo) {
            const uint8_t* Key = Leaf.GetPKey(Item.EntryNo);
            if (Counts(Path, Key)) {
                const uint8_t* Reference = Leaf.GetPReference(Item.EntryNo);
                const bool Repeats =
                    HasKept && FKeyRef.CompareShortKeys(Key, FKeptKey.data(), true, SessionID,
                                                        Reference, KeptReference) == 0;
                if (!Repeats) {
                    std::memcpy(FKeptKey.data(), Key, static_cast<size_t>(FKeyRef.ShortKeySize()));
                    std::memcpy(KeptReference, Reference, sizeof(KeptReference));
                    HasKept = true;
                }
                if (!Visit(Path, Repeats)) return;
            }
            if (Item.EntryNo + 1 >= Leaf.EntryCount()) break;
        }
    } while (GoNext(SessionID, Path));
}

bool TSKNBTreeRecordIndex::FindRepeatedKeys(int32_t SessionID) {
    const bool Unique = FIndexDef && (FIndexDef->Unique() || FIndexDef->Primary());
    if (FIndexDef) FIndexDef->SetKeysRepeat(false);
    if (!Unique || RootPageNo() == -1) return false;
    bool Repeat = false;
    // Keys with a null may repeat; equal keys stand side by side.
    WalkEqualKeys(
        SessionID, [&](const TSKNKeyPath&, const uint8_t* Key) { return !ShortKeyHoldsNull(Key); },
        [&](const TSKNKeyPath&, bool Repeats) {
            Repeat = Repeats;
            return !Repeats;
        });
    if (Repeat) FIndexDef->SetKeysRepeat(true);
    return Repeat;
}

// The entries of one build from stored records as they are gathered: each a record's short key
// and reference and, where the key is cut short, the record's full key, which orders entries
// as the records do when the tree settles a tie of cut values.
class TSKNBTreeRecordIndex::TGathering {
public:
    // Apart: where the key is cut short, each entry holds the address of its full key, kept in
    // blocks of their own with each text only as long as it is (most texts are far shorter
    // than their field), not the full key itself.
    TGathering(TSKNBTreeRecordIndex& Index, bool Apart)
        : FKeyRef(Index.FKeyRef),
          KeySize(FKeyRef.ShortKeySize()),
          Cut(FKeyRef.HasCutParts()),
          FullKeysApart(Apart && Cut),
          FullKeyOffset(static_cast<size_t>(KeySize) + TSKNPageItemID::StoredSize),
          Stride(FullKeyOffset + (!Cut            ? 0
                                  : FullKeysApart ? sizeof(const uint8_t*)
                                                  : static_cast<size_t>(FKeyRef.FullKeySize()))),
          Entries(std::make_unique<TGatheredEntries>(Stride, Index.FBuildBlockBytes)) {
        if (FullKeysApart) {
            FScratch.assign(static_cast<size_t>(FKeyRef.FullKeySize()), 0);
            ++FullKeysApartRuns;
        }
    }

    void MakeEntry(const uint8_t* RecordBuffer, const TSKNPageItemID& RecordID, uint8_t* Entry) {
        FKeyRef.MakeShortKeyFromRecordBuffer(RecordBuffer, Entry);
        RecordID.Encode(Entry + KeySize);
        if (!Cut) return;
        if (!FullKeysApart) {
            FKeyRef.MakeFullKeyFromRecordBuffer(RecordBuffer, Entry + FullKeyOffset);
            return;
        }
        FKeyRef.MakeFullKeyFromRecordBuffer(RecordBuffer, FScratch.data());
        // Each part is kept with its null mark; a text only up to its ending zero (what follows
        // it is of no account to its order and reads as zeros again), after its byte count.
        FCompact.clear();
        for (const TSKNKeyPart& Part : FKeyRef.Parts) {
            const uint8_t* At = FScratch.data() + Part.OffsetInFullKeyBuffer;
            const auto Size = static_cast<uint32_t>(std::max(Part.FullSize - 1, 0));
            FCompact.push_back(At[0]);
            const uint8_t* Value = At + 1;
            if (!IsKeptShort(Part)) {
                FCompact.insert(FCompact.end(), Value, Value + Size);
                continue;
            }
            uint32_t Used = 0;
            if (Part.DataType == bftWideChar || Part.DataType == bftWideVarchar)
                while (Used + 1 < Size && (Value[Used] != 0 || Value[Used + 1] != 0)) Used += 2;
            else
                Used = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(Value), Size));
            uint8_t Length[sizeof Used];
            std::memcpy(Length, &Used, sizeof Used);
            FCompact.insert(FCompact.end(), Length, Length + sizeof Used);
            FCompact.insert(FCompact.end(), Value, Value + Used);
        }
        uint8_t* Kept = KeepFullKey(FCompact.size());
        std::memcpy(Kept, FCompact.data(), FCompact.size());
        std::memcpy(Entry + FullKeyOffset, &Kept, sizeof Kept);
    }
    // The two entries' full keys compared.
    int32_t CompareFullKeys(const uint8_t* KeyA, const uint8_t* KeyB) const {
        if (!FullKeysApart)
            return FKeyRef.CompareFullKeys(KeyA + FullKeyOffset, KeyB + FullKeyOffset);
        // Each sorting thread widens the kept keys into its own buffers.
        thread_local std::vector<uint8_t> WideA, WideB;
        return FKeyRef.CompareFullKeys(Widened(KeyA, WideA), Widened(KeyB, WideB));
    }
    // Short keys that differ without the records decide as the full keys would; the full keys
    // settle the rest, then the references.
    bool Less(const uint8_t* KeyA, const uint8_t* KeyB) const {
        int32_t Result = FKeyRef.CompareShortKeys(KeyA, KeyB, false, -1, nullptr, nullptr);
        if (Result == 0 && Cut) Result = CompareFullKeys(KeyA, KeyB);
        if (Result != 0) return Result < 0;
        return TSKNBTreeKeyRef::CompareReferences(KeyA + KeySize, KeyB + KeySize,
                                                  TSKNPageItemID::StoredSize) < 0;
    }
    // Whether one more entry stays within the gathering limit.
    bool Fits() const {
        return (Entries->Count() + 1) * Stride + FKeptBytes <=
               BulkBuildLimitBytes.load(std::memory_order_relaxed);
    }
    // Bytes the entries and their kept full keys hold.
    size_t BytesHeld() const { return Entries->BytesHeld() + FKeptBytes; }
    // The full keys are not read again once the entries are in order.
    void ReleaseFullKeys() {
        std::vector<std::unique_ptr<uint8_t[]>>().swap(FKept);
        FKeptBytes = 0;
        FKeptRoom = 0;
    }

    TSKNRecordKeyRef& FKeyRef;
    const int32_t KeySize;
    const bool Cut;
    const bool FullKeysApart;
    const size_t FullKeyOffset;
    const size_t Stride;
    std::unique_ptr<TGatheredEntries> Entries;

private:
    static constexpr size_t SKeptBlockBytes = size_t{1} << 20;

    // Room for a kept full key of Length bytes.
    uint8_t* KeepFullKey(size_t Length) {
        if (Length > FKeptRoom) {
            const size_t Bytes = std::max(SKeptBlockBytes, Length);
            FKept.emplace_back(new uint8_t[Bytes]);
            FKeptBytes += Bytes;
            FKeptAt = FKept.back().get();
            FKeptRoom = Bytes;
        }
        uint8_t* Kept = FKeptAt;
        FKeptAt += Length;
        FKeptRoom -= Length;
        return Kept;
    }
    // The entry's kept full key made whole again in Buffer.
    const uint8_t* Widened(const uint8_t* Entry, std::vector<uint8_t>& Buffer) const {
        const uint8_t* Kept = nullptr;
        std::memcpy(&Kept, Entry + FullKeyOffset, sizeof Kept);
        const uint8_t* From = Kept;
        Buffer.resize(FScratch.size());
        for (const TSKNKeyPart& Part : FKeyRef.Parts) {
            uint8_t* At = Buffer.data() + Part.OffsetInFullKeyBuffer;
            const auto Size = static_cast<uint32_t>(std::max(Part.FullSize - 1, 0));
            At[0] = *From++;
            uint32_t Used = Size;
            if (IsKeptShort(Part)) {
                std::memcpy(&Used, From, sizeof Used);
                From += sizeof Used;
            }
            std::memcpy(At + 1, From, Used);
            std::memset(At + 1 + Used, 0, Size - Used);
            From += Used;
        }
        return Buffer.data();
    }
    // Whether a part of the full key is kept only up to its text's ending zero.
    static bool IsKeptShort(const TSKNKeyPart& Part) {
        return Part.DataType == bftChar || Part.DataType == bftVarchar ||
               Part.DataType == bftWideChar || Part.DataType == bftWideVarchar;
    }

    std::vector<uint8_t> FScratch;
    std::vector<uint8_t> FCompact;
    std::vector<std::unique_ptr<uint8_t[]>> FKept;
    size_t FKeptBytes = 0;
    uint8_t* FKeptAt = nullptr;
    size_t FKeptRoom = 0;
};

void TSKNBTreeRecordIndex::StartBuildFromStoredRecords() {
    FResidentLeaf = {};
    FLastBuild = {};
    if (FIndexDef) FIndexDef->SetKeysRepeat(false);
}

int64_t TSKNBTreeRecordIndex::GatheredBytesFor(int64_t Records) const {
    if (FKeyRef.ShortKeySize() <= 0 || Records < 0) return -1;
    const size_t Stride = static_cast<size_t>(FKeyRef.ShortKeySize()) + TSKNPageItemID::StoredSize +
                          (FKeyRef.HasCutParts() ? static_cast<size_t>(FKeyRef.FullKeySize()) : 0);
    return Records * static_cast<int64_t>(Stride);
}

bool TSKNBTreeRecordIndex::FillTogetherFromStoredRecords(
    int32_t SessionID, const std::vector<TSKNBTreeRecordIndex*>& Indexes, size_t& Refused) {
    Refused = Indexes.size();
    if (Indexes.empty()) return true;
    TSKNKeyTable* Table = Indexes.front()->FKeyRef.TableData();
    std::vector<std::unique_ptr<TGathering>> Gatherings;
    for (TSKNBTreeRecordIndex* Index : Indexes) {
        Index->CheckTree(ecIndexInsertWithoutTree);
        Index->StartBuildFromStoredRecords();
        // A key without bytes to gather goes into its tree on its own afterwards.
        Gatherings.push_back(Index->FKeyRef.ShortKeySize() > 0
                                 ? std::make_unique<TGathering>(*Index, FullKeysApart.load())
                                 : nullptr);
    }
    TStoredRecordWalk Walk(*Table);
    std::vector<uint8_t>& Buffer = Walk.Buffer;
    TSKNNavigationInfo& Info = Walk.Info;
    const bool Gathers = std::any_of(Gatherings.begin(), Gatherings.end(),
                                     [](const std::unique_ptr<TGathering>& G) { return !!G; });
    if (Gathers) StoredRecordPasses.fetch_add(1, std::memory_order_relaxed);
    while (Gathers) {
        Table->GetRecordBuffer(SessionID, Info);
        if (Info.GetRecordResult != grrOK) break;
        Info.FirstPosition = false;
        for (std::unique_ptr<TGathering>& Gathering : Gatherings) {
            if (!Gathering) continue;
            // An index whose entries outgrow the limit is built on its own afterwards.
            if (!Gathering->Fits()) {
                Gathering.reset();
                continue;
            }
            Gathering->MakeEntry(Buffer.data(), Info.RecordID, Gathering->Entries->Append());
        }
    }
    for (size_t i = 0; i < Indexes.size(); ++i) {
        TSKNBTreeRecordIndex& Index = *Indexes[i];
        const bool Built = Gatherings[i] ? Index.BuildGathered(SessionID, *Gatherings[i], true)
                                         : Index.InsertStoredRecords(SessionID, true);
        // Each gathering's room goes before the next tree takes its own.
        Gatherings[i].reset();
        if (!Built) {
            Refused = i;
            return false;
        }
    }
    return true;
}

bool TSKNBTreeRecordIndex::InsertStoredRecords(int32_t SessionID, bool RefuseDuplicates,
                                               const std::vector<TSKNPageItemID>* Only,
                                               int64_t Limit) {
    StartBuildFromStoredRecords();
    const bool Unique = FIndexDef && (FIndexDef->Unique() || FIndexDef->Primary());
    // Whether two records without a null in the key hold the same key: refused, or noted.
    bool KeysRepeat = false;
    TSKNKeyTable* Table = FKeyRef.TableData();
    TStoredRecordWalk Walk(*Table);
    std::vector<uint8_t>& Buffer = Walk.Buffer;
    TSKNNavigationInfo& Info = Walk.Info;
    // The entries are gathered, sorted and built into the tree bottom up, where inserting them
    // one by one would search the tree for each. More entries than the gathering limit takes
    // go the one-by-one way.
    TGathering Gathering(*this, false);
    const size_t Stride = Gathering.Stride;
    bool Gather = Gathering.KeySize > 0;
    const size_t GatherLimit = BulkBuildLimitBytes.load(std::memory_order_relaxed);
    auto EntryLess = [&](const uint8_t* KeyA, const uint8_t* KeyB) {
        return Gathering.Less(KeyA, KeyB);
    };
    // With a limit the entries gathered are the first Limit in the index's order: a heap of
    // slots whose top is the last of them, each entry past it dropped as it comes.
    const bool Bounded =
        Gather && Limit >= 0 && (static_cast<uint64_t>(Limit) + 1) * Stride <= GatherLimit;
    std::vector<uint8_t> Slots;
    std::vector<uint32_t> Heap;
    std::vector<uint8_t> Candidate;
    auto HeapLess = [&](uint32_t A, uint32_t B) {
        return EntryLess(&Slots[A * Stride], &Slots[B * Stride]);
    };
    if (Bounded) {
        Slots.resize(static_cast<size_t>(Limit) * Stride);
        Heap.reserve(static_cast<size_t>(Limit));
        Candidate.resize(Stride);
    }
    size_t OnlyNo = 0;
    if (!Only) StoredRecordPasses.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        if (Only) {
            // The records named, each read by its ID; one gone since it was named is left out.
            if (Info.FirstPosition) OnlyNo = 0;
            if (OnlyNo >= Only->size()) break;
            Info.GetRecordMode = grmCurrent;
            Info.FirstPosition = false;
            Info.RecordID = (*Only)[OnlyNo++];
            Table->GetRecordBuffer(SessionID, Info);
            if (Info.GetRecordResult != grrOK) continue;
        } else {
            Table->GetRecordBuffer(SessionID, Info);
            if (Info.GetRecordResult != grrOK) break;
        }
        Info.FirstPosition = false;
        if (!Gather) {
            // One by one, each key is sought before it goes in: a refused duplicate leaves
            // the entries before it, which the caller's failure discards with the tree.
            if (Unique && !KeysRepeat && !RecordKeyHoldsNull(Buffer.data()) &&
                !CanInsertRecord(SessionID, Buffer.data())) {
                if (RefuseDuplicates) return false;
                KeysRepeat = true;
            }
            ChangeEntry(SessionID, Buffer.data(), Info.RecordID, true);
            BuiltEntries.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (!Bounded && !Gathering.Fits()) {
            // Too many to gather: the tree is built one by one, from the first record again.
            Gather = false;
            Gathering.Entries.reset();
            Info.FirstPosition = true;
            if (!Only) StoredRecordPasses.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        uint8_t* Entry = Bounded ? Candidate.data() : Gathering.Entries->Append();
        Gathering.MakeEntry(Buffer.data(), Info.RecordID, Entry);
        if (!Bounded) continue;
        if (Heap.size() < static_cast<size_t>(Limit)) {
            const auto Slot = static_cast<uint32_t>(Heap.size());
            std::memcpy(&Slots[Slot * Stride], Entry, Stride);
            Heap.push_back(Slot);
            std::push_heap(Heap.begin(), Heap.end(), HeapLess);
        } else if (!Heap.empty() && EntryLess(Entry, &Slots[Heap.front() * Stride])) {
            std::pop_heap(Heap.begin(), Heap.end(), HeapLess);
            std::memcpy(&Slots[Heap.back() * Stride], Entry, Stride);
            std::push_heap(Heap.begin(), Heap.end(), HeapLess);
        }
    }
    for (uint32_t Slot : Heap)
        std::memcpy(Gathering.Entries->Append(), &Slots[Slot * Stride], Stride);
    if (!Gather) {
        if (FIndexDef) FIndexDef->SetKeysRepeat(KeysRepeat);
        return true;
    }
    return BuildGathered(SessionID, Gathering, RefuseDuplicates);
}

bool TSKNBTreeRecordIndex::BuildGathered(int32_t SessionID, TGathering& Gathering,
                                         bool RefuseDuplicates) {
    const bool Unique = FIndexDef && (FIndexDef->Unique() || FIndexDef->Primary());
    RefuseDuplicates = RefuseDuplicates && Unique;
    std::unique_ptr<TGatheredEntries>& Entries = Gathering.Entries;
    const size_t Count = Entries->Count();
    if (Count == 0) return true;
    const size_t Stride = Gathering.Stride;
    const int32_t KeySize = Gathering.KeySize;
    const bool Cut = Gathering.Cut;
    bool KeysRepeat = false;
    BuiltEntries.fetch_add(static_cast<int64_t>(Count), std::memory_order_relaxed);
    const TGatheredEntries& Gathered = *Entries;
    auto Less = [&](uint32_t A, uint32_t B) {
        return Gathering.Less(Gathered.At(A), Gathered.At(B));
    };
    // The entries are put in order where they lie, by a word an entry when the key leads
    // with a 32-bit value (its rank and the entry's number: equal ranks leave the order to the
    // whole entries), else by the entries' numbers alone.
    const TSKNKeyPart* Lead = FKeyRef.CompareFieldCount() > 0 ? &FKeyRef.Parts.front() : nullptr;
    if (Lead && IsWholeWordKeyPart(*Lead) && Count <= SEntryNumberMask) {
        std::vector<uint64_t> Sorted(Count);
        for (size_t i = 0; i < Count; ++i)
            Sorted[i] = WholeWordKeyRank(*Lead, Gathered.At(i)) << SEntryNumberBits | i;
        SortInParts(Sorted, [&](uint64_t A, uint64_t B) {
            if ((A >> SEntryNumberBits) != (B >> SEntryNumberBits)) return A < B;
            return Less(static_cast<uint32_t>(A & SEntryNumberMask),
                        static_cast<uint32_t>(B & SEntryNumberMask));
        });
        NoteBuildPeak(Count, Stride, Gathering.BytesHeld() + Sorted.capacity() * sizeof(uint64_t));
        // The ranks are done with; the highest of them would read as the mark of a place
        // filled.
        for (uint64_t& Word : Sorted) Word &= SEntryNumberMask;
        Entries->Permute<uint64_t>(Sorted, SEntryNumberMask, uint64_t{1} << 63);
    } else {
        std::vector<uint32_t> Order(Count);
        for (size_t i = 0; i < Count; ++i) Order[i] = static_cast<uint32_t>(i);
        SortInParts(Order, Less);
        NoteBuildPeak(Count, Stride, Gathering.BytesHeld() + Order.capacity() * sizeof(uint32_t));
        Entries->Permute<uint32_t>(Order, 0x7fffffffu, 0x80000000u);
    }
    const TBuildLevel Leaves{nullptr,
                             Entries.get(),
                             0,
                             KeySize,
                             TSKNPageItemID::StoredSize,
                             static_cast<int64_t>(Count)};
    if (Unique) {
        // Equal keys stand side by side once sorted; keys that hold a null may repeat.
        for (size_t i = 1; i < Count && !KeysRepeat; ++i) {
            const uint8_t* KeyA = Leaves.Key(static_cast<int64_t>(i) - 1);
            const uint8_t* KeyB = Leaves.Key(static_cast<int64_t>(i));
            KeysRepeat = FKeyRef.CompareShortKeys(KeyA, KeyB, false, -1, nullptr, nullptr) == 0 &&
                         (!Cut || Gathering.CompareFullKeys(KeyA, KeyB) == 0) &&
                         !ShortKeyHoldsNull(KeyA);
        }
        if (KeysRepeat && RefuseDuplicates) return false;
        if (FIndexDef) FIndexDef->SetKeysRepeat(KeysRepeat);
    }
    // The tree is built from the short keys and references alone.
    Gathering.ReleaseFullKeys();
    TSKNBTreePage Root(IndexPageManager(), &FKeyRef);
    LoadRoot(Root, SessionID);
    BuildSortedTree(SessionID, Root, Leaves);
    FLastBuild.LeftAfterBuild = static_cast<int64_t>(Entries->BytesHeld());
    return true;
}

void TSKNBTreeRecordIndex::NoteBuildPeak(size_t Entries, size_t EntryBytes, size_t Bytes) {
    FLastBuild.Entries = static_cast<int64_t>(Entries);
    FLastBuild.EntryBytes = static_cast<int64_t>(EntryBytes);
    FLastBuild.PeakBytes = static_cast<int64_t>(Bytes);
}

void TSKNBTreeRecordIndex::OrderRecords(TSKNRecordKeyRef& KeyRef, const uint8_t* Records,
                                        size_t RecordSize, uint32_t Count,
                                        std::vector<uint32_t>& Order) {
    OrderRecords(
        KeyRef, [&](uint32_t No) { return Records + No * RecordSize; }, Count, Order);
}

void TSKNBTreeRecordIndex::OrderRecords(TSKNRecordKeyRef& KeyRef,
                                        const std::function<const uint8_t*(uint32_t)>& RecordAt,
                                        uint32_t Count, std::vector<uint32_t>& Order) {
    // The full keys order the records as the tree's cut keys and full keys together do.
    const auto KeySize = static_cast<size_t>(std::max(KeyRef.FullKeySize(), 1));
    const int32_t Compared = KeyRef.CompareFieldCount();
    if (Compared <= 2 && RankedFullKeyParts(KeyRef, 2) == Compared && Compared > 0 &&
        Count <= SEntryNumberMask) {
        // Every part compared has a rank that orders it whole: the ranks alone order the
        // records (equal ones by their numbers), and no record's key is kept, only its ranks.
        std::vector<uint8_t> Key(KeySize);
        std::vector<uint64_t> Sorted(Count);
        std::vector<uint64_t> Second(Compared == 2 ? Count : 0);
        for (uint32_t i = 0; i < Count; ++i) {
            KeyRef.MakeFullKeyFromRecordBuffer(RecordAt(i), Key.data());
            Sorted[i] = FullKeyPartRank(KeyRef, 0, Key.data()) << SEntryNumberBits | i;
            if (Compared == 2) Second[i] = FullKeyPartRank(KeyRef, 1, Key.data());
        }
        std::sort(Sorted.begin(), Sorted.end(), [&](uint64_t A, uint64_t B) {
            if (Compared == 1 || (A >> SEntryNumberBits) != (B >> SEntryNumberBits)) return A < B;
            const uint64_t SecondA = Second[A & SEntryNumberMask];
            const uint64_t SecondB = Second[B & SEntryNumberMask];
            return SecondA != SecondB ? SecondA < SecondB : A < B;
        });
        std::vector<uint64_t>().swap(Second);
        Order.resize(Count);
        for (uint32_t i = 0; i < Count; ++i)
            Order[i] = static_cast<uint32_t>(Sorted[i] & SEntryNumberMask);
        return;
    }
    std::vector<uint8_t> Keys(static_cast<size_t>(Count) * KeySize);
    for (uint32_t i = 0; i < Count; ++i)
        KeyRef.MakeFullKeyFromRecordBuffer(RecordAt(i), Keys.data() + i * KeySize);
    const uint8_t* Base = Keys.data();
    auto Less = [&](uint32_t A, uint32_t B) {
        const int32_t Result = KeyRef.CompareFullKeys(Base + A * KeySize, Base + B * KeySize);
        return Result != 0 ? Result < 0 : A < B;
    };
    if (RankedFullKeyParts(KeyRef, 1) == 1 && Count <= SEntryNumberMask) {
        // The lead value's rank above the record's number: equal ranks leave the order to the
        // rest of the key, and for a key of that part alone to the numbers.
        std::vector<uint64_t> Sorted(Count);
        for (uint32_t i = 0; i < Count; ++i)
            Sorted[i] = FullKeyPartRank(KeyRef, 0, Base + i * KeySize) << SEntryNumberBits | i;
        const bool LeadAlone = KeyRef.CompareFieldCount() == 1;
        // A second whole-word part settles most equal lead ranks by its own ranks.
        const bool SecondRanked = RankedFullKeyParts(KeyRef, 2) == 2;
        const bool SecondLast = KeyRef.CompareFieldCount() == 2;
        std::sort(Sorted.begin(), Sorted.end(), [&](uint64_t A, uint64_t B) {
            if (LeadAlone || (A >> SEntryNumberBits) != (B >> SEntryNumberBits)) return A < B;
            const auto NoA = static_cast<uint32_t>(A & SEntryNumberMask);
            const auto NoB = static_cast<uint32_t>(B & SEntryNumberMask);
            if (SecondRanked) {
                const uint64_t SecondA = FullKeyPartRank(KeyRef, 1, Base + NoA * KeySize);
                const uint64_t SecondB = FullKeyPartRank(KeyRef, 1, Base + NoB * KeySize);
                if (SecondA != SecondB) return SecondA < SecondB;
                if (SecondLast) return NoA < NoB;
            }
            return Less(NoA, NoB);
        });
        // The keys are done with: their room goes before the order takes its own.
        std::vector<uint8_t>().swap(Keys);
        Order.resize(Count);
        for (uint32_t i = 0; i < Count; ++i)
            Order[i] = static_cast<uint32_t>(Sorted[i] & SEntryNumberMask);
        return;
    }
    Order.resize(Count);
    for (uint32_t i = 0; i < Count; ++i) Order[i] = i;
    std::sort(Order.begin(), Order.end(), Less);
}

int32_t TSKNBTreeRecordIndex::RankedFullKeyParts(const TSKNRecordKeyRef& KeyRef, int32_t Most) {
    const int32_t Compared = std::min(KeyRef.CompareFieldCount(), KeyRef.PartCount());
    int32_t Ranked = 0;
    while (Ranked < std::min(Most, Compared) &&
           IsWholeWordKeyPart(KeyRef.Parts[static_cast<size_t>(Ranked)]))
        ++Ranked;
    return Ranked;
}

uint64_t TSKNBTreeRecordIndex::FullKeyPartRank(const TSKNRecordKeyRef& KeyRef, int32_t Part,
                                               const uint8_t* FullKey) {
    // A whole-word part is not cut: its full key bytes are those of its short key.
    const TSKNKeyPart& Ranked = KeyRef.Parts[static_cast<size_t>(Part)];
    return WholeWordKeyRank(Ranked,
                            FullKey + Ranked.OffsetInFullKeyBuffer - Ranked.OffsetInShortKeyBuffer);
}

void TSKNBTreeRecordIndex::DropIndex(int32_t SessionID) {
    CheckTree(ecIndexDropWithoutTree);
    FResidentLeaf = {};
    FRemovalLeaf = {};
    FInsertLeaf = {};
    {
        TSKNBTreePage Root(IndexPageManager(), &FKeyRef);
        LoadRoot(Root, SessionID);
        Root.FreeAllPages(SessionID, false);
    }
    FIndexDef->SetRootPageNo(-1);
}

void TSKNBTreeRecordIndex::EmptyIndex(int32_t SessionID) {
    CheckTree(ecIndexEmptyWithoutTree);
    FResidentLeaf = {};
    FRemovalLeaf = {};
    FInsertLeaf = {};
    TSKNBTreePage Root(IndexPageManager(), &FKeyRef);
    LoadRoot(Root, SessionID);
    Root.FreeAllPages(SessionID, true);
    Root.InitAsRoot();
    Root.SetIsDirty(true);
}

void TSKNBTreeRecordIndex::OpenIndex(const TSKNIndexDef& aIndexDef) {
    TSKNIndex::OpenIndex(aIndexDef);
    AssignKeyRef();
}

void TSKNBTreeRecordIndex::RebuildTemporaryIndex(TSKNCursor* Cursor) {
    DropIndex(SessionIDOf(Cursor));
    CreateIndex(Cursor, *FIndexDef);
}

// ---- Positions -------------------------------------------------------------------------------

bool TSKNBTreeRecordIndex::GetEdgePosition(int32_t SessionID, TSKNKeyPath& Path, bool First) {
    CheckTree(First ? ecIndexFirstWithoutTree : ecIndexLastWithoutTree);
    Path.Clear();
    TSKNBTreePage Root(IndexPageManager(), &FKeyRef);
    LoadRoot(Root, SessionID);
    return First ? Root.GetFirstPosition(SessionID, Path) : Root.GetLastPosition(SessionID, Path);
}

bool TSKNBTreeRecordIndex::GetFirstPosition(int32_t SessionID, TSKNKeyPath& Path) {
    return GetEdgePosition(SessionID, Path, true);
}

bool TSKNBTreeRecordIndex::GetLastPosition(int32_t SessionID, TSKNKeyPath& Path) {
    return GetEdgePosition(SessionID, Path, false);
}

inline bool TSKNBTreeRecordIndex::StepWithinLeaf(TSKNKeyPath& Path, bool Forward) {
    // What the walk of the path does when the leaf's own entry has a neighbour on that side:
    // only the entry number moves, and no page is read.
    if (Path.Count <= 0 || Path.Count > SKNMaxKeyPathLevels) return false;
    TSKNKeyPathItem& Leaf = Path.Items[Path.Count - 1];
    if (!(Forward ? Leaf.EntryNo < Leaf.EntryCount - 1 : Leaf.EntryNo >= 1)) return false;
    Leaf.EntryNo += Forward ? 1 : -1;
    return true;
}

bool TSKNBTreeRecordIndex::GoNext(int32_t SessionID, TSKNKeyPath& Path) {
    if (StepWithinLeaf(Path, true)) return true;
    TSKNBTreePage Context(IndexPageManager(), &FKeyRef);
    return Context.StepPath(SessionID, Path, true, ecIndexStepPathEmpty, ecIndexNextSiblingMissing);
}

bool TSKNBTreeRecordIndex::GoPrior(int32_t SessionID, TSKNKeyPath& Path) {
    if (StepWithinLeaf(Path, false)) return true;
    TSKNBTreePage Context(IndexPageManager(), &FKeyRef);
    return Context.StepPath(SessionID, Path, false, ecIndexStepPathEmpty,
                            ecIndexPriorSiblingMissing);
}

bool TSKNBTreeRecordIndex::MovePosition(int32_t SessionID, bool Restart, bool GoForward,
                                        TSKNKeyPath& Path) {
    if (Restart)
        return GoForward ? GetFirstPosition(SessionID, Path) : GetLastPosition(SessionID, Path);
    return GoForward ? GoNext(SessionID, Path) : GoPrior(SessionID, Path);
}

TSKNPageItemID TSKNBTreeRecordIndex::GetReferenceAtPosition(int32_t SessionID,
                                                            const TSKNKeyPath& Path) {
    if (Path.Count <= 0) throw ESKNException(ecIndexReferencePathEmpty, InvalidPosition);
    TSKNPageItemID RecordID;
    if (ReadResidentReference(SessionID, Path, RecordID)) return RecordID;
    TSKNBTreePage Leaf(IndexPageManager(), &FKeyRef);
    LoadPathLeaf(Leaf, SessionID, Path);
    NoteResidentLeaf(SessionID, Path, Leaf);
    return TSKNPageItemID::Decode(Leaf.GetPReference(Path.Items[Path.Count - 1].EntryNo));
}

bool TSKNBTreeRecordIndex::TLeafSeen::SeenAsNow(const TSKNPageManager* aStore,
                                                int32_t aSessionID) const {
    return PageNo >= 0 && aStore != nullptr && aStore == Store && aStore->StoreSerial() == Serial &&
           aStore->PageListStamp() == Stamp && aSessionID == SessionID;
}

bool TSKNBTreeRecordIndex::ReadResidentReference(int32_t SessionID, const TSKNKeyPath& Path,
                                                 TSKNPageItemID& RecordID) {
    const TResidentLeaf& Leaf = FResidentLeaf;
    if (Leaf.PageNo < 0 || Path.Count != Leaf.Levels) return false;
    const TSKNKeyPathItem& Item = Path.Items[Path.Count - 1];
    if (Item.PageNo != Leaf.PageNo || Item.EntryNo < 0 || Item.EntryNo >= Leaf.EntryCount ||
        !ResidentLeafReads.load(std::memory_order_relaxed))
        return false;
    int32_t TableState = 0;
    if (!Leaf.SeenAsNow(IndexPageManager(), SessionID) ||
        !FKeyRef.TableData()->KeyTableState(TableState) || TableState != Leaf.TableState)
        return false;
    RecordID = TSKNPageItemID::Decode(
        Leaf.Entries + static_cast<ptrdiff_t>(Item.EntryNo) * Leaf.EntrySize + Leaf.KeySize);
    ++ResidentLeafReadRuns;
    return true;
}

void TSKNBTreeRecordIndex::NoteResidentLeaf(int32_t SessionID, const TSKNKeyPath& Path,
                                            const TSKNBTreePage& Leaf) {
    FResidentLeaf = {};
    const TSKNPageManager* Store = Leaf.PageManager();
    int32_t TableState = 0;
    // Only the very block the page object works on, which the store keeps in place: a copy
    // read from a file may be replaced by another at any fetch.
    if (Store == nullptr || Store->MultiUser() || Leaf.PageBuffer() == nullptr ||
        Store->ResidentImage(Leaf.PageNo()) != Leaf.PageBuffer() ||
        !FKeyRef.TableData()->KeyTableState(TableState))
        return;
    FResidentLeaf = {
        {Store, Store->StoreSerial(), Store->PageListStamp(), SessionID, Leaf.PageNo()},
        TableState,
        Path.Count,
        Leaf.GetPKey(0),
        Leaf.EntryCount(),
        Leaf.EntrySize(),
        Leaf.KeyPrefixSize()};
}

TSKNKeyPath* TSKNBTreeRecordIndex::CreateIndexPosition() { return new TSKNKeyPath(); }

void TSKNBTreeRecordIndex::FreeIndexPosition(TSKNKeyPath*& IndexPosition) {
    delete IndexPosition;
    IndexPosition = nullptr;
}

bool TSKNBTreeRecordIndex::GetIndexPosition(int32_t SessionID, const TSKNPageItemID& RecordID,
                                            const uint8_t* RecordBuffer,
                                            TSKNKeyPath* IndexPosition) {
    assert(IndexPosition != nullptr);
    CheckTree(ecIndexPositionWithoutTree);
    IndexPosition->Clear();
    const TEncodedID Reference(RecordID);
    TSKNBTreePage Root(IndexPageManager(), &FKeyRef);
    LoadRoot(Root, SessionID);
    return Root.FindEntry(SessionID, SearchKeyOf(RecordBuffer), Reference.Bytes, *IndexPosition);
}

int32_t TSKNBTreeRecordIndex::CompareRecordPositionsInIndex(const TSKNKeyPath* RecordPosition1,
                                                            const TSKNKeyPath* RecordPosition2) {
    if (RecordPosition1 == nullptr)
        throw ESKNException(ecIndexPosition1Missing, SKNNilPointerMessage);
    if (RecordPosition2 == nullptr)
        throw ESKNException(ecIndexPosition2Missing, SKNNilPointerMessage);
    return RecordPosition1->Compare(*RecordPosition2);
}

void TSKNBTreeRecordIndex::GetRecordIDByIndexPosition(int32_t SessionID,
                                                      const TSKNKeyPath* IndexPos,
                                                      TSKNPageItemID& RecordID) {
    assert(IndexPos != nullptr);
    CheckTree(ecIndexPositionReadWithoutTree);
    if (IndexPos->Count <= 0 || IndexPos->Count > SKNMaxKeyPathLevels)
        throw ESKNException(ecIndexPositionOutsideTree, InvalidPosition);
    TSKNBTreePage Root(IndexPageManager(), &FKeyRef);
    LoadRoot(Root, SessionID);
    RecordID = ReferenceByEntryNumbers(SessionID, Root, *IndexPos, 0);
}

int32_t TSKNBTreeRecordIndex::GetMaxEntriesPerPage() {
    return IndexPageManager()->PageDataSize() / (FKeyRef.ShortKeySize() + 4);
}

// ---- Navigation ------------------------------------------------------------------------------

void TSKNBTreeRecordIndex::SetEndOfIndex(TSKNNavigationInfo& NavigationInfo, bool AtEnd) {
    NavigationInfo.GetRecordResult = AtEnd ? grrEOF : grrBOF;
    NavigationInfo.FirstPosition = !AtEnd;
    NavigationInfo.LastPosition = AtEnd;
}

const uint8_t* TSKNBTreeRecordIndex::EntryKeyAt(int32_t SessionID, const TSKNKeyPath& Path,
                                                TSKNPageItemID& RecordID,
                                                std::optional<TSKNBTreePage>& Leaf) {
    const int32_t EntryNo = Path.Items[Path.Count - 1].EntryNo;
    if (ReadResidentReference(SessionID, Path, RecordID))
        return FResidentLeaf.Entries + static_cast<ptrdiff_t>(EntryNo) * FResidentLeaf.EntrySize;
    Leaf.emplace(IndexPageManager(), &FKeyRef);
    LoadPathLeaf(*Leaf, SessionID, Path);
    NoteResidentLeaf(SessionID, Path, *Leaf);
    RecordID = TSKNPageItemID::Decode(Leaf->GetPReference(EntryNo));
    return Leaf->GetPKey(EntryNo);
}

bool TSKNBTreeRecordIndex::ReadRecordFromKeyAt(int32_t SessionID,
                                               TSKNNavigationInfo& NavigationInfo,
                                               const TSKNKeyPath& Path, TSKNPageItemID& RecordID) {
    if (NavigationInfo.KeyReadFields == nullptr || Path.Count <= 0 ||
        !RecordsReadFromIndexKeys.load(std::memory_order_relaxed))
        return false;
    std::optional<TSKNBTreePage> Leaf;
    const uint8_t* Key = EntryKeyAt(SessionID, Path, RecordID, Leaf);
    if (!FKeyRef.MakeRecordFromShortKey(Key, *NavigationInfo.KeyReadFields,
                                        NavigationInfo.RecordBuffer))
        return false;
    RecordsMadeFromIndexKeys.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool TSKNBTreeRecordIndex::MakeRecordFromEntryAt(int32_t SessionID, const TSKNKeyPath& Path,
                                                 std::span<const int32_t> FieldNos,
                                                 uint8_t* RecordBuffer, TSKNPageItemID& RecordID) {
    if (Path.Count <= 0) return false;
    std::optional<TSKNBTreePage> Leaf;
    const uint8_t* Key = EntryKeyAt(SessionID, Path, RecordID, Leaf);
    return FKeyRef.MakeRecordFromShortKey(Key, FieldNos, RecordBuffer);
}

void TSKNBTreeRecordIndex::ReadRecordAt(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                        const TSKNKeyPath& Path,
                                        TSKNIndexPositionCache* IndexPositionCache,
                                        int32_t TableState) {
    TSKNPageItemID RecordID;
    const bool FromKey = ReadRecordFromKeyAt(SessionID, NavigationInfo, Path, RecordID);
    if (!FromKey) RecordID = GetReferenceAtPosition(SessionID, Path);
    NavigationInfo.GetRecordResult = grrOK;
    NavigationInfo.FirstPosition = false;
    NavigationInfo.LastPosition = false;
    NavigationInfo.RecordID = RecordID;
    NavigationInfo.ReadFromIndexKey = FromKey;
    if (FromKey) {
        if (IndexPositionCache) IndexPositionCache->Remember(IndexID(), RecordID, TableState, Path);
        return;
    }
    const TSKNGetRecordMode Mode = NavigationInfo.GetRecordMode;
    NavigationInfo.GetRecordMode = grmCurrent;
    try {
        FKeyRef.TableData()->GetRecordBuffer(SessionID, NavigationInfo);
    } catch (...) {
        NavigationInfo.GetRecordMode = Mode;
        throw;
    }
    NavigationInfo.GetRecordMode = Mode;
    if (IndexPositionCache && NavigationInfo.GetRecordResult == grrOK)
        IndexPositionCache->Remember(IndexID(), RecordID, TableState, Path);
}

void TSKNBTreeRecordIndex::GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                           TSKNIndexPositionCache* IndexPositionCache,
                                           int32_t TableState) {
    if (NavigationInfo.GetRecordMode == grmCurrent)
        throw ESKNException(ecIndexCurrentModeInvalid,
                            "Invalid 'get record' mode for index: grmCurrent");
    CheckTree(ecIndexNavigateWithoutTree);
    // The index's own room for the path: a step neither clears nor copies a path of its own.
    TSKNKeyPath& Path = FStepPath;
    bool Found = false;
    if (NavigationInfo.FirstPosition) {
        Found = GetFirstPosition(SessionID, Path);
    } else if (NavigationInfo.LastPosition) {
        Found = GetLastPosition(SessionID, Path);
    } else {
        if (IndexPositionCache &&
            IndexPositionCache->Recall(IndexID(), NavigationInfo.RecordID, TableState, Path)) {
            Found = true;
        } else {
            Found = GetIndexPosition(SessionID, NavigationInfo.RecordID,
                                     NavigationInfo.RecordBuffer, &Path);
        }
        const bool Forward = NavigationInfo.GetRecordMode == grmNext;
        if (Found && !MovePosition(SessionID, false, Forward, Path)) {
            SetEndOfIndex(NavigationInfo, Forward);
            return;
        }
    }
    // A partial index may hold no entry while its table holds records: a walk from either end
    // finds none.
    if (!Found && IsPartial() && (NavigationInfo.FirstPosition || NavigationInfo.LastPosition)) {
        SetEndOfIndex(NavigationInfo, NavigationInfo.GetRecordMode == grmNext);
        return;
    }
    if (!Found) {
        NavigationInfo.GetRecordResult = grrError;
        return;
    }
    ReadRecordAt(SessionID, NavigationInfo, Path, IndexPositionCache, TableState);
}

void TSKNBTreeRecordIndex::GetClosestRecordBuffer(int32_t SessionID,
                                                  TSKNNavigationInfo& NavigationInfo,
                                                  TSKNIndexPositionCache* IndexPositionCache,
                                                  int32_t TableState) {
    CheckTree(ecIndexClosestWithoutTree);
    const bool Forward = NavigationInfo.GetRecordMode == grmNext;
    TSKNKeyPath Path;
    if (!FindByCondition(SessionID, Forward, NavigationInfo.RecordBuffer,
                         Forward ? scGreater : scLower, Path)) {
        SetEndOfIndex(NavigationInfo, Forward);
        return;
    }
    ReadRecordAt(SessionID, NavigationInfo, Path, IndexPositionCache, TableState);
}

// ---- Record numbers --------------------------------------------------------------------------

int64_t TSKNBTreeRecordIndex::GetRecNoByRecordID(int32_t SessionID, const TSKNPageItemID& RecordID,
                                                 const uint8_t* RecordBuffer) {
    TSKNKeyPath Path;
    if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &Path)) return -1;
    TSKNBTreePage Leaf(IndexPageManager(), &FKeyRef);
    LoadPathLeaf(Leaf, SessionID, Path);
    int64_t RecNo = 0;
    Leaf.WalkLeaves(SessionID, Path.Items[Path.Count - 1].EntryNo, false,
                    [&](const TSKNBTreePage& Page, int32_t StartEntry) {
                        RecNo += StartEntry >= 0 ? StartEntry + 1 : Page.EntryCount();
                        return false;
                    });
    return RecNo;
}

TSKNPageItemID TSKNBTreeRecordIndex::GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) {
    TSKNKeyPath Path;
    if (!GetFirstPosition(SessionID, Path))
        throw ESKNException(ecIndexRecNoOfEmptyIndex, "Cannot retrieve record from empty index");
    if (RecNo < 1) throw ESKNException(ecIndexRecNoBelowOne, "Cannot set RecNo less than 1");
    TSKNBTreePage Leaf(IndexPageManager(), &FKeyRef);
    LoadPathLeaf(Leaf, SessionID, Path);
    int64_t Before = 0;
    bool Found = false;
    TSKNPageItemID RecordID;
    Leaf.WalkLeaves(SessionID, 0, true, [&](const TSKNBTreePage& Page, int32_t) {
        if (Before + Page.EntryCount() < RecNo) {
            Before += Page.EntryCount();
            return false;
        }
        RecordID =
            TSKNPageItemID::Decode(Page.GetPReference(static_cast<int32_t>(RecNo - Before - 1)));
        Found = true;
        return true;
    });
    if (!Found)
        throw ESKNException(ecIndexRecNoBeyondCount, "Cannot set RecNo greater than RecordCount");
    return RecordID;
}

void TSKNBTreeRecordIndex::ApplyDistinctToRecordBitmap(int32_t SessionID,
                                                       TSKNIndexPositionBitmap& Bitmap,
                                                       int32_t DistinctFieldCount) {
    TSearchState State(FKeyRef, DistinctFieldCount);
    const int32_t ID = IndexID();
    WalkEqualKeys(
        SessionID,
        [&](const TSKNKeyPath& Path, const uint8_t*) { return Bitmap.IsRecordVisible(ID, Path); },
        [&](const TSKNKeyPath& Path, bool Repeats) {
            if (Repeats) Bitmap.HideRecord(ID, Path);
            return true;
        });
}

// ---- Range scans -----------------------------------------------------------------------------

void TSKNBTreeSearchInfo::Reset() {
    Direction = true;
    Started = false;
    HasEndPosition = false;
    EndPending = false;
    // A path's items past its count hold nothing of meaning: the counts and marks are enough.
    for (TSKNKeyPath* Path : {&EndPosition, &Position}) {
        Path->Clear();
        Path->PositionType = kppUnknown;
        Path->IndexState = 0;
    }
}

void* TSKNBTreeRecordIndex::CreateSearchInfo() {
    if (FSpareSearchInfo && KeptSearchInfos.load(std::memory_order_relaxed)) {
        ++KeptSearchInfoRuns;
        FSpareSearchInfo->Reset();
        return FSpareSearchInfo.release();
    }
    return new TSKNBTreeSearchInfo();
}

void TSKNBTreeRecordIndex::FreeSearchInfo(void* SearchInfo) {
    std::unique_ptr<TSKNBTreeSearchInfo> Info(static_cast<TSKNBTreeSearchInfo*>(SearchInfo));
    if (Info && !FSpareSearchInfo && KeptSearchInfos.load(std::memory_order_relaxed))
        FSpareSearchInfo = std::move(Info);
}

void TSKNBTreeRecordIndex::CheckCondition(const TSKNScanSearchCondition& Condition) const {
    const TSKNKeyTable* Table = FKeyRef.TableData();
    if (Condition.KeyRecordBuffer == nullptr ||
        (Condition.KeyRecordBufferSize > 0 && Table &&
         Condition.KeyRecordBufferSize < Table->KeyRecordBufferSize()) ||
        Condition.KeyFieldCount < 0 || Condition.KeyFieldCount > FKeyRef.PartCount())
        throw ESKNException(ecScanConditionKeyInvalid,
                            "Invalid scan condition - key field count = %d, key record size = %d",
                            {Condition.KeyFieldCount, Condition.KeyRecordBufferSize});
}

bool TSKNBTreeRecordIndex::FindByCondition(int32_t SessionID, bool First,
                                           const uint8_t* KeyRecordBuffer,
                                           TSKNSearchCondition Condition, TSKNKeyPath& Path,
                                           TSKNPageItemID* RecordID, bool NoteLeaf) {
    Path.Clear();
    TSKNBTreePage Root(IndexPageManager(), &FKeyRef);
    LoadRoot(Root, SessionID);
    const uint8_t* Key = SearchKeyOf(KeyRecordBuffer);
    if (!DirectDescents.load(std::memory_order_relaxed)) {
        if (!Root.FindByCondition(SessionID, First, Key, Condition, Path)) return false;
        if (RecordID) {
            Root.PutIndexPage();
            *RecordID = GetReferenceAtPosition(SessionID, Path);
        }
        return true;
    }
    ++DirectDescentRuns;
    if (Root.EntryCount() == 0) return false;
    TSKNBTreePage Below(Root, TSKNBTreePage::brSibling);
    int32_t EntryNo = -1;
    bool Untried = false;
    TSKNBTreePage& Leaf =
        Root.DescendByCondition(SessionID, First, Key, Condition, Path, Below, EntryNo, Untried);
    if (EntryNo >= 0) {
        // The leaf is held and was checked on the way down: the reference is read from it now.
        if (RecordID) {
            *RecordID = TSKNPageItemID::Decode(Leaf.GetPReference(EntryNo));
            if (NoteLeaf) NoteResidentLeaf(SessionID, Path, Leaf);
        }
        return true;
    }
    if (!Untried) return false;
    // The first leaf of the way holds no entry that passes, and other children may: the search
    // that tries them all, in order, decides.
    Leaf.PutIndexPage();
    Path.Clear();
    LoadRoot(Root, SessionID);
    if (!Root.FindByCondition(SessionID, First, Key, Condition, Path)) return false;
    if (RecordID) {
        Root.PutIndexPage();
        *RecordID = GetReferenceAtPosition(SessionID, Path);
    }
    return true;
}

bool TSKNBTreeRecordIndex::FindScanStart(int32_t SessionID, bool Restart, bool GoForward,
                                         const TSKNScanSearchCondition* StartScanCondition,
                                         const uint8_t* RecordBuffer,
                                         const TSKNPageItemID& RecordID, TSKNBTreeSearchInfo& Info,
                                         TSKNPageItemID* StartID, bool NoteLeaf) {
    TSKNKeyPath& Position = Info.Position;
    if (StartScanCondition == nullptr) {
        if (Restart) return MovePosition(SessionID, true, GoForward, Position);
        return GetIndexPosition(SessionID, RecordID, RecordBuffer, &Position);
    }
    const TSKNScanSearchCondition& Start = *StartScanCondition;
    CheckCondition(Start);
    {
        TSearchState State(FKeyRef, Start.KeyFieldCount);
        State.SetPartialCompare(Start.KeyRecordBuffer, Start.PartialCompare);
        if (!FindByCondition(SessionID, GoForward, Start.KeyRecordBuffer, Start.Condition, Position,
                             Restart ? StartID : nullptr, NoteLeaf))
            return false;
    }
    if (Restart) return true;
    // Going on from the current record: from the start when the record lies before the range,
    // else from the record itself.
    TSKNKeyPath Current;
    if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &Current)) return false;
    const int32_t Order = Current.Compare(Position);
    if (GoForward ? Order < 0 : Order > 0)
        // Never at the end: the current record lies beyond it. The next step lands on the start.
        MovePosition(SessionID, false, !GoForward, Position);
    else
        Position.Assign(Current);
    return true;
}

bool TSKNBTreeRecordIndex::FindEqualRunEndInLeaf(int32_t SessionID, bool GoForward,
                                                 const uint8_t* Key, TSKNBTreeSearchInfo& Info) {
    // A longer run is sought from the root: its entries are not compared one by one.
    constexpr int32_t MaxSteps = 16;
    const TSKNKeyPath& Start = Info.Position;
    TSKNBTreePage Leaf(IndexPageManager(), &FKeyRef);
    LoadPathLeaf(Leaf, SessionID, Start);
    const int32_t Count = Leaf.EntryCount();
    const int32_t Step = GoForward ? 1 : -1;
    const int32_t From = Start.Items[Start.Count - 1].EntryNo;
    for (int32_t At = From + Step, Steps = 0; 0 <= At && At < Count && Steps < MaxSteps;
         At += Step, ++Steps) {
        if (FKeyRef.CompareShortKeys(Key, Leaf.GetPKey(At), true, SessionID, nullptr,
                                     Leaf.GetPReference(At)) == 0)
            continue;
        // The first entry past the run lies in this leaf: the run ends just before it.
        Info.EndPosition.Assign(Start);
        Info.EndPosition.Items[Start.Count - 1].EntryNo = At - Step;
        Info.HasEndPosition = true;
        return true;
    }
    return false;
}

bool TSKNBTreeRecordIndex::FindScanEnd(int32_t SessionID, bool GoForward, bool StartIsPosition,
                                       const TSKNScanSearchCondition* StartScanCondition,
                                       const TSKNScanSearchCondition* EndScanCondition,
                                       TSKNBTreeSearchInfo& Info) {
    Info.HasEndPosition = false;
    if (StartScanCondition == nullptr) return true;
    // A range open towards the direction of the scan ends where the index does, which the
    // scan meets anyway: no search for its last entry.
    const TSKNSearchCondition Open = StartScanCondition->Condition;
    if (EndScanCondition == nullptr && (GoForward ? Open == scGreater || Open == scGreaterEqual
                                                  : Open == scLower || Open == scLowerEqual))
        return true;
    const TSKNScanSearchCondition& End = EndScanCondition ? *EndScanCondition : *StartScanCondition;
    // An equality's range ends where its run of equal keys does, mostly in the leaf it starts
    // in: the end is then found there rather than by a second descent. The start's search has
    // just checked the condition and made its key.
    const bool EqualRun = StartIsPosition && &End == StartScanCondition && End.Condition == scEqual;
    if (!EqualRun) CheckCondition(End);
    TSearchState State(FKeyRef, End.KeyFieldCount);
    State.SetPartialCompare(End.KeyRecordBuffer, StartScanCondition->PartialCompare);
    if (EqualRun && FindEqualRunEndInLeaf(SessionID, GoForward, FSearchKey.data(), Info))
        return true;
    if (!FindByCondition(SessionID, !GoForward, End.KeyRecordBuffer, End.Condition,
                         Info.EndPosition))
        return false;
    Info.HasEndPosition = true;
    return true;
}

TSKNIndexSeek TSKNBTreeRecordIndex::SeekKey(int32_t SessionID, const uint8_t* KeyRecordBuffer,
                                            int32_t KeyFieldCount, TSKNSearchCondition Condition,
                                            TSKNKeyPath& Position, TSKNPageItemID& RecordID,
                                            const TSKNKeyPath* Near) {
    // What a range search opened by the same key finds first, without its set-up.
    if (RootPageNo() == -1 || KeyRecordBuffer == nullptr || KeyFieldCount < 0 ||
        KeyFieldCount > FKeyRef.PartCount() ||
        (Condition != scGreaterEqual && Condition != scGreater))
        return TSKNIndexSeek::NotOffered;
    {
        TSearchState State(FKeyRef, KeyFieldCount);
        if (Near && SeekInLeafOf(SessionID, *Near, SearchKeyOf(KeyRecordBuffer), Condition,
                                 Position, RecordID))
            return TSKNIndexSeek::Found;
        if (!FindByCondition(SessionID, true, KeyRecordBuffer, Condition, Position, &RecordID))
            return TSKNIndexSeek::NotFound;
    }
    return TSKNIndexSeek::Found;
}

bool TSKNBTreeRecordIndex::SeekInLeafOf(int32_t SessionID, const TSKNKeyPath& Near,
                                        const uint8_t* Key, TSKNSearchCondition Condition,
                                        TSKNKeyPath& Position, TSKNPageItemID& RecordID) {
    if (Near.Count <= 0 || Near.Count > SKNMaxKeyPathLevels) return false;
    const int32_t LeafPageNo = Near.Items[Near.Count - 1].PageNo;
    TSKNBTreePage Leaf(IndexPageManager(), &FKeyRef);
    if (Near.Count == 1) {
        if (LeafPageNo != RootPageNo()) return false;
        Leaf.GetIndexPage(SessionID, LeafPageNo);
    } else {
        Leaf.GetLinkedPage(SessionID, LeafPageNo, ecIndexPathLeafInvalid);
    }
    const int32_t Count = Leaf.EntryCount();
    if (!Leaf.IsLeaf() || Count < 2) return false;
    // The entries' place, size and key size are read from the page once: the head checked when
    // the page was taken holds every one of the Count entries inside the page.
    const uint8_t* const Entries = Leaf.GetPKey(0);
    const ptrdiff_t EntrySize = Leaf.EntrySize();
    const ptrdiff_t KeySize = Leaf.KeyPrefixSize();
    auto EntryAt = [&](int32_t At) { return Entries + At * EntrySize; };
    auto Order = [&](int32_t At) {
        return FKeyRef.CompareShortKeys(Key, EntryAt(At), true, SessionID, nullptr,
                                        EntryAt(At) + KeySize);
    };
    // The first entry of the leaf at or after the key (after it, for scGreater), found with one
    // before it that is not: that one is sought, as no entry of an earlier leaf passes then.
    // Entries before Low do not pass and entries from High on do, the leaf being in key order.
    // Near's entry and the one next to it on the key's side are tried first: the next key of a
    // join is often there; the rest of the leaf is halved from there.
    auto Passes = [&](int32_t At) {
        const int32_t Result = Order(At);
        return Condition == scGreater ? Result < 0 : Result <= 0;
    };
    const int32_t Last = std::clamp(Near.Items[Near.Count - 1].EntryNo, 0, Count - 1);
    // Most keys of a join that are not next to the last lie in other leaves: the far end on the
    // key's side tells so in one comparison.
    const bool FarEndFirst = LeafSeeksTestFarEnd.load(std::memory_order_relaxed);
    int32_t Low = 0;
    int32_t High = Count;
    if (Passes(Last)) {
        High = Last;
        if (High >= 1 && !Passes(High - 1)) {
            Low = High;
        } else if (FarEndFirst && High >= 2 && Near.Count != 1) {
            // The entry sought is at or before High - 1; where the first passes, it is the
            // first, and one of an earlier leaf may pass too.
            if (Passes(0)) {
                ++LeafSeeksTestFarEndRuns;
                return false;
            }
            Low = 1;
            High = High - 1;
        }
    } else {
        Low = Last + 1;
        if (Low < Count) {
            if (Passes(Low))
                High = Low;
            else
                ++Low;
        }
        if (FarEndFirst && Low < High && High == Count) {
            // No entry from Low on may pass: the last then does not.
            if (!Passes(Count - 1)) {
                ++LeafSeeksTestFarEndRuns;
                return false;
            }
            High = Count - 1;
        }
    }
    while (Low < High) {
        const int32_t Middle = Low + (High - Low) / 2;
        if (Passes(Middle))
            High = Middle;
        else
            Low = Middle + 1;
    }
    // At the leaf's first entry, or past its last, the entry sought may lie in another leaf,
    // unless the leaf is the root and so the whole index.
    if (Low >= Count || (Low < 1 && Near.Count != 1)) return false;
    const int32_t EntryNo = Low;
    // The path a descent from the root takes to this leaf: the levels above it as Near has them.
    Position.AssignLevels(Near, Near.Count - 1);
    Position.AddItem(LeafPageNo, EntryNo, Count);
    RecordID = TSKNPageItemID::Decode(EntryAt(EntryNo) + KeySize);
    return true;
}

std::atomic<bool> SKNUniqueKeyEndDeferred{true};

bool TSKNBTreeRecordIndex::SeeksOneWholeKey(const TSKNScanSearchCondition* Start,
                                            const TSKNScanSearchCondition* End) const {
    return Start && (!End || End == Start) && Start->Condition == scEqual &&
           !Start->PartialCompare && Start->KeyFieldCount == FKeyRef.PartCount();
}

bool TSKNBTreeRecordIndex::EndFoundOnlyPastTheFirst(const TSKNScanSearchCondition* Start,
                                                    const TSKNScanSearchCondition* End) const {
    // The first entry an equality's search finds has its key, so it lies in the range: the
    // range's end is needed only to go on from it.
    if (!SKNUniqueKeyEndDeferred.load(std::memory_order_relaxed) || !SeeksOneWholeKey(Start, End))
        return false;
    const TSKNIndexDef* Def = IndexDef();
    const bool Deferred = Def && Def->OneRecordPerKey();
    if (Deferred) ++UniqueKeyEndDeferredRuns;
    return Deferred;
}

bool TSKNBTreeRecordIndex::FindRecord(int32_t SessionID, bool Restart, bool GoForward,
                                      const TSKNScanSearchCondition* StartScanCondition,
                                      const TSKNScanSearchCondition* EndScanCondition,
                                      uint8_t* RecordBuffer, TSKNPageItemID& RecordID,
                                      void* SearchInfo) {
    if (SearchInfo == nullptr) throw ESKNException(ecIndexSearchInfoMissing, "Pointer is nil");
    TSKNBTreeSearchInfo& Info = *static_cast<TSKNBTreeSearchInfo*>(SearchInfo);
    if (Restart && Info.Started)
        throw ESKNException(ecIndexSearchRestarted, "Index error: invalid params");
    CheckTree(ecIndexFindWithoutTree);
    // A restarted search by a condition reads the record at its start from the leaf it found.
    // Where that is the one entry of its key, no step reads that leaf again: it is not noted.
    TSKNPageItemID StartID;
    const bool OneEntry =
        Restart && !Info.Started && EndFoundOnlyPastTheFirst(StartScanCondition, EndScanCondition);
    if ((Restart || !Info.Started) &&
        !FindScanStart(SessionID, Restart, GoForward, StartScanCondition, RecordBuffer, RecordID,
                       Info, Restart && StartScanCondition ? &StartID : nullptr, !OneEntry))
        return false;
    if (!Info.Started) {
        Info.EndPending = OneEntry;
        if (Info.EndPending)
            Info.HasEndPosition = false;
        else if (!FindScanEnd(SessionID, GoForward, Restart, StartScanCondition, EndScanCondition,
                              Info))
            return false;
    } else if (Info.EndPending) {
        // Going on past the first entry: the end is found now, from the root, as the start's
        // key may have been made again by another search since.
        Info.EndPending = false;
        if (!FindScanEnd(SessionID, GoForward, false, StartScanCondition, EndScanCondition, Info))
            return false;
    }
    // A step to a neighbour in the same leaf, the most common, moves the entry number in line.
    if (!Restart && !StepWithinLeaf(Info.Position, GoForward) &&
        !MovePosition(SessionID, false, GoForward, Info.Position))
        return false;
    if (Info.HasEndPosition) {
        const int32_t Order = Info.Position.Compare(Info.EndPosition);
        if (GoForward ? Order > 0 : Order < 0) return false;
    }
    RecordID =
        Restart && StartScanCondition ? StartID : GetReferenceAtPosition(SessionID, Info.Position);
    if (!Info.Started) {
        Info.Direction = GoForward;
        Info.Started = true;
    }
    return true;
}

int32_t TSKNBTreeRecordIndex::CompareRecordBuffersByIndex(const uint8_t* Buffer1,
                                                          const uint8_t* Buffer2,
                                                          int32_t IndexFieldCount) {
    TSearchState State(FKeyRef, IndexFieldCount);
    FKeyRef.MakeFullKeyFromRecordBuffer(Buffer1, FFullKey1.data());
    FKeyRef.MakeFullKeyFromRecordBuffer(Buffer2, FFullKey2.data());
    return FKeyRef.CompareFullKeys(FFullKey1.data(), FFullKey2.data());
}

bool TSKNBTreeRecordIndex::KeysEqual(const uint8_t* Buffer1, const uint8_t* Buffer2) {
    // Key columns of the same bytes (an UPDATE of other columns) need no keys made.
    if (FKeyRef.SameKeyBytes(Buffer1, Buffer2)) return true;
    return CompareRecordBuffersByIndex(Buffer1, Buffer2, FKeyRef.PartCount()) == 0;
}

int32_t TSKNBTreeRecordIndex::CompareConditions(const TSKNScanSearchCondition& Condition1,
                                                const TSKNScanSearchCondition&) {
    switch (Condition1.Condition) {
        case scGreater:
        case scGreaterEqual:
            return -1;
        case scLower:
        case scLowerEqual:
            return 1;
        default:
            return 0;
    }
}

int64_t TSKNBTreeRecordIndex::GetApproxRangeRecordCount(
    int32_t SessionID, int64_t TableRecordCount, const TSKNScanSearchCondition* RangeCondition1,
    const TSKNScanSearchCondition* RangeCondition2) {
    CheckTree(ecIndexRangeCountWithoutTree);
    const TSKNScanSearchCondition* Lower = nullptr;
    const TSKNScanSearchCondition* Upper = nullptr;
    if (RangeCondition1 && RangeCondition2) {
        const bool FirstIsLower = CompareConditions(*RangeCondition1, *RangeCondition2) < 0;
        Lower = FirstIsLower ? RangeCondition1 : RangeCondition2;
        Upper = FirstIsLower ? RangeCondition2 : RangeCondition1;
    } else if (const auto* Single = RangeCondition1 ? RangeCondition1 : RangeCondition2) {
        // A lone bound closes the end its kind names and leaves the other open; an equality
        // closes both.
        const int32_t Kind = CompareConditions(*Single, *Single);
        if (Kind <= 0) Lower = Single;
        if (Kind >= 0) Upper = Single;
    }
    for (const auto* Bound : {Lower, Upper})
        if (Bound) CheckCondition(*Bound);
    const int64_t Limit = std::max<int64_t>(TableRecordCount, 0);
    const TSKNScanSearchCondition* Leading = Lower ? Lower : Upper;
    TSearchState State(FKeyRef, Leading ? Leading->KeyFieldCount : FKeyRef.PartCount());
    double From = 0;
    double To = 1;
    TSKNKeyPath Path;
    if (Lower) {
        if (!FindByCondition(SessionID, true, Lower->KeyRecordBuffer, Lower->Condition, Path))
            return 0;
        From = Path.GetApproxRecNoInPercents();
    }
    if (Upper) {
        if (!FindByCondition(SessionID, false, Upper->KeyRecordBuffer, Upper->Condition, Path))
            return 0;
        To = Path.GetApproxRecNoInPercents();
    }
    const auto Estimate = static_cast<int64_t>((To - From) * static_cast<double>(Limit));
    return std::clamp<int64_t>(Estimate, 0, Limit);
}

// ---- Uniqueness and keeping in step ----------------------------------------------------------

bool TSKNBTreeRecordIndex::CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) {
    if (FIndexDef && !FIndexDef->Unique() && !FIndexDef->Primary()) return true;
    CheckTree(ecIndexUniqueTestWithoutTree);
    {
        // A key above every key of the last leaf equals none in the tree.
        TSKNBTreePage Leaf(IndexPageManager(), &FKeyRef);
        if (OpenInsertLeafBelow(Leaf, SessionID, SearchKeyOf(RecordBuffer))) return true;
    }
    TSKNKeyPath Path;
    return !FindByCondition(SessionID, true, RecordBuffer, scEqual, Path);
}

bool TSKNBTreeRecordIndex::CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                                           const uint8_t* NewRecordBuffer) {
    if (KeysEqual(OldRecordBuffer, NewRecordBuffer)) return true;
    return CanInsertRecord(SessionID, NewRecordBuffer);
}

bool TSKNBTreeRecordIndex::OpenInsertLeafBelow(TSKNBTreePage& Leaf, int32_t SessionID,
                                               const uint8_t* Key) {
    const TRemovalLeaf Remembered = FInsertLeaf;
    TSKNPageManager* Store = IndexPageManager();
    if (!RememberedLeafInserts.load(std::memory_order_relaxed) ||
        !Remembered.SeenAsNow(Store, SessionID) || Store->MultiUser())
        return false;
    // Keys at or below the entry remembered are not looked for in the leaf.
    if (FKeyRef.CompareShortKeys(Key, FInsertLeafKey.data(), false, -1, nullptr, nullptr) <= 0)
        return false;
    try {
        if (Remembered.PageNo == RootPageNo())
            Leaf.GetIndexPage(SessionID, Remembered.PageNo);
        else
            Leaf.GetLinkedPage(SessionID, Remembered.PageNo, ecIndexPathLeafInvalid);
        // The last leaf of the tree, and the key above its last entry: above every entry.
        const int32_t Count = Leaf.EntryCount();
        if (!Leaf.IsLeaf() || Leaf.RightPageNo() != -1 || Count <= 0) return false;
        return Leaf.LeafController().CompareKeyAt(true, SessionID, Count - 1, Key) > 0;
    } catch (const ESKNException&) {
        // The descent reads the tree again, or tells why it cannot.
        return false;
    }
}

bool TSKNBTreeRecordIndex::AppendInInsertLeaf(int32_t SessionID, const uint8_t* Key,
                                              const void* Reference) {
    TSKNBTreePage Leaf(IndexPageManager(), &FKeyRef);
    if (!OpenInsertLeafBelow(Leaf, SessionID, Key)) return false;
    TSKNBTreeLeafController& Controller = Leaf.LeafController();
    // A full leaf splits, which the descent does with the path it holds.
    if (!Controller.HasRoomForEntry()) return false;
    const int32_t Count = Leaf.EntryCount();
    Controller.InsertEntryAt(Key, Reference, Count);
    Leaf.SetIsDirty(true);
    ++RememberedLeafInsertRuns;
    std::memcpy(FInsertLeafKey.data(), Key, FInsertLeafKey.size());
    return true;
}

void TSKNBTreeRecordIndex::NoteInsertLeaf(int32_t SessionID, const TSKNKeyPath& Path,
                                          uint64_t Stamp, const uint8_t* Key) {
    TSKNPageManager* Store = IndexPageManager();
    FInsertLeaf = {};
    if (Store == nullptr || Store->PageListStamp() != Stamp || Path.Count <= 0 ||
        Path.Count > SKNMaxKeyPathLevels)
        return;
    const TSKNKeyPathItem& Item = Path.Items[Path.Count - 1];
    if (Item.EntryNo != Item.EntryCount - 1) return;
    std::memcpy(FInsertLeafKey.data(), Key, FInsertLeafKey.size());
    FInsertLeaf = {{Store, Store->StoreSerial(), Stamp, SessionID, Item.PageNo}};
}

bool TSKNBTreeRecordIndex::ChangeEntry(int32_t SessionID, const uint8_t* RecordBuffer,
                                       const TSKNPageItemID& RecordID, bool Insert) {
    const TEncodedID Reference(RecordID);
    TSKNPageManager* Store = IndexPageManager();
    const uint8_t* Key = SearchKeyOf(RecordBuffer);
    if (!Insert && RemoveInRememberedLeaf(*Store, SessionID, Key, Reference.Bytes)) return true;
    TSKNKeyPath Path;
    TSKNBTreePage Root(Store, &FKeyRef);
    LoadRoot(Root, SessionID);
    if (Insert) {
        Root.InsertLeafEntry(SessionID, Key, Reference.Bytes, Path);
        return true;
    }
    const uint64_t Stamp = Store->PageListStamp();
    // The room takes the keys of the leaf this removal finds; the leaf remembered before is
    // forgotten unless it is that leaf.
    FRemovalLeaf = {};
    Root.SetRemovalLeafKeys(FRemovalLeafKeys.data());
    if (!Root.DeleteLeafEntry(SessionID, Key, Reference.Bytes, Path)) return false;
    // A removal that gave no page a new use leaves its leaf where it found it.
    if (Store->PageListStamp() == Stamp)
        FRemovalLeaf = {
            {Store, Store->StoreSerial(), Stamp, SessionID, Root.Operation().RemovalLeafPageNo}};
    return true;
}

int32_t TSKNBTreeRecordIndex::RemovalEntryNo(TSKNBTreePage& Leaf, int32_t SessionID,
                                             const uint8_t* Key, const void* Reference,
                                             int32_t Guess) {
    TSKNBTreeLeafController& Controller = Leaf.LeafController();
    // A record has one entry in the index: the entry of its reference and its key is it.
    // The same bytes are the same reference.
    const auto ReferenceSize = static_cast<size_t>(std::max(Leaf.ReferenceSize(), 0));
    for (const int32_t Position : {Guess, Guess - 1})
        if (Position >= 0 && Position < Leaf.EntryCount() &&
            std::memcmp(Leaf.GetPReference(Position), Reference, ReferenceSize) == 0 &&
            Controller.CompareKeyAt(true, SessionID, Position, Key) == 0)
            return Position;
    return Controller.FindEntryNo(SessionID, Key, Reference);
}

bool TSKNBTreeRecordIndex::RemoveInRememberedLeaf(TSKNPageManager& Store, int32_t SessionID,
                                                  const uint8_t* Key, const void* Reference) {
    const TRemovalLeaf Leaf = FRemovalLeaf;
    if (!RememberedLeafRemovals.load(std::memory_order_relaxed) ||
        !Leaf.SeenAsNow(&Store, SessionID) || Store.MultiUser())
        return false;
    // A key outside the leaf's keys as they last stood is not looked for there: entries only
    // leave the leaf by removals, and one that came in since is found by the descent.
    const uint8_t* First = FRemovalLeafKeys.data();
    const uint8_t* Last = First + FKeyRef.ShortKeySize();
    if (FKeyRef.CompareShortKeys(Key, First, false, -1, nullptr, nullptr) < 0 ||
        FKeyRef.CompareShortKeys(Key, Last, false, -1, nullptr, nullptr) > 0)
        return false;
    try {
        TSKNBTreePage Page(&Store, &FKeyRef);
        if (Leaf.PageNo == RootPageNo())
            Page.GetIndexPage(SessionID, Leaf.PageNo);
        else
            Page.GetLinkedPage(SessionID, Leaf.PageNo, ecIndexPathLeafInvalid);
        if (!Page.IsLeaf()) return false;
        TSKNBTreeLeafController& Controller = Page.LeafController();
        const int32_t Position = RemovalEntryNo(Page, SessionID, Key, Reference, Leaf.Entry);
        // Only a removal the descent would not follow with a rebalance: from the root, or
        // leaving the leaf at least half full.
        if (Position < 0 || (!Page.IsRoot() && Controller.IsUnderflowedWith(Page.EntryCount() - 1)))
            return false;
        Controller.DeleteEntryAt(Position);
        Page.SetIsDirty(true);
        FRemovalLeaf.Entry = Position;
        ++RememberedLeafRemovalRuns;
        return true;
    } catch (const ESKNException&) {
        // Nothing changed: the descent finds the entry, or tells why not.
        return false;
    }
}

void TSKNBTreeRecordIndex::AddEntry(int32_t SessionID, const uint8_t* RecordBuffer,
                                    const TSKNPageItemID& RecordID) {
    CheckTree(ecIndexInsertWithoutTree);
    // No change of the table's records comes with this one: no leaf seen before holds.
    FResidentLeaf = {};
    FRemovalLeaf = {};
    FInsertLeaf = {};
    ChangeEntry(SessionID, RecordBuffer, RecordID, true);
}

void TSKNBTreeRecordIndex::RefillFromStoredRecords(int32_t SessionID) {
    EmptyIndex(SessionID);
    InsertStoredRecords(SessionID, false);
}

void TSKNBTreeRecordIndex::InsertRecord(TSKNCursor* Cursor) {
    assert(Cursor != nullptr);
    CheckTree(ecIndexInsertWithoutTree);
    const int32_t SessionID = SessionIDOf(Cursor);
    const TEncodedID Reference(Cursor->CurrentRecordID);
    const uint8_t* Key = SearchKeyOf(Cursor->CurrentRecordBuffer());
    if (AppendInInsertLeaf(SessionID, Key, Reference.Bytes)) return;
    TSKNPageManager* Store = IndexPageManager();
    const uint64_t Stamp = Store->PageListStamp();
    TSKNKeyPath Path;
    TSKNBTreePage Root(Store, &FKeyRef);
    LoadRoot(Root, SessionID);
    Root.InsertLeafEntry(SessionID, Key, Reference.Bytes, Path);
    NoteInsertLeaf(SessionID, Path, Stamp, Key);
}

void TSKNBTreeRecordIndex::DeleteRecord(TSKNCursor* Cursor) {
    assert(Cursor != nullptr);
    // A partial index need not hold the record.
    if (RootPageNo() == -1 || (!ChangeEntry(SessionIDOf(Cursor), Cursor->CurrentRecordBuffer(),
                                            Cursor->CurrentRecordID, false) &&
                               !IsPartial()))
        throw ESKNException(ecIndexEntryNotDeleted, EntryNotFound);
}

void TSKNBTreeRecordIndex::UpdateRecord(TSKNCursor* Cursor, bool BeforeNewRecordIsStored) {
    assert(Cursor != nullptr && Cursor->EditRecordBuffer() != nullptr);
    const bool KeyKept = KeysEqual(Cursor->EditRecordBuffer(), Cursor->CurrentRecordBuffer());
    const int32_t SessionID = SessionIDOf(Cursor);
    if (IsPartial()) {
        // A partial index holds every record changed since it was made: the old entry goes
        // where there is one, and the record goes in with its new key.
        CheckTree(ecIndexUpdateWithoutTree);
        if (BeforeNewRecordIsStored) {
            if (!KeyKept)
                ChangeEntry(SessionID, Cursor->EditRecordBuffer(), Cursor->CurrentRecordID, false);
            return;
        }
        if (KeyKept)
            ChangeEntry(SessionID, Cursor->CurrentRecordBuffer(), Cursor->CurrentRecordID, false);
        ChangeEntry(SessionID, Cursor->CurrentRecordBuffer(), Cursor->CurrentRecordID, true);
        return;
    }
    if (KeyKept) return;
    if (BeforeNewRecordIsStored) {
        if (RootPageNo() == -1 ||
            !ChangeEntry(SessionID, Cursor->EditRecordBuffer(), Cursor->CurrentRecordID, false))
            throw ESKNException(ecIndexEntryNotMoved, EntryNotFound);
        return;
    }
    CheckTree(ecIndexUpdateWithoutTree);
    ChangeEntry(SessionID, Cursor->CurrentRecordBuffer(), Cursor->CurrentRecordID, true);
}

void SKNSetRememberedLeafRemovals(bool Value) { RememberedLeafRemovals.store(Value); }

void SKNSetRememberedLeafInserts(bool Value) { RememberedLeafInserts.store(Value); }

void SKNSetResidentLeafReads(bool Value) { ResidentLeafReads.store(Value); }

void SKNSetKeptSearchInfos(bool Value) { KeptSearchInfos.store(Value); }

void SKNSetRecordsReadFromIndexKeys(bool Value) { RecordsReadFromIndexKeys.store(Value); }

int64_t SKNRecordsMadeFromIndexKeys() { return RecordsMadeFromIndexKeys.load(); }

int64_t SKNRememberedLeafRemovalsRuns() { return RememberedLeafRemovalRuns; }
int64_t SKNRememberedLeafInsertsRuns() { return RememberedLeafInsertRuns; }
int64_t SKNResidentLeafReadsRuns() { return ResidentLeafReadRuns; }
int64_t SKNDirectIndexDescentsRuns() { return DirectDescentRuns; }
int64_t SKNKeptSearchInfosRuns() { return KeptSearchInfoRuns; }
int64_t SKNIndexBuildFullKeysApartRuns() { return FullKeysApartRuns; }
int64_t SKNUniqueKeyEndDeferredRuns() { return UniqueKeyEndDeferredRuns; }
int64_t SKNLeafSeeksTestFarEndRuns() { return LeafSeeksTestFarEndRuns; }

void SKNSetLeafSeeksTestFarEnd(bool Value) { LeafSeeksTestFarEnd.store(Value); }

void SKNSetDirectIndexDescents(bool Value) { DirectDescents.store(Value); }

void SKNSetIndexBuildGatherLimit(size_t Bytes) { BulkBuildLimitBytes.store(Bytes); }

size_t SKNIndexBuildGatherLimit() { return BulkBuildLimitBytes.load(); }

int64_t SKNIndexBuildEntries() { return BuiltEntries.load(); }

int64_t SKNIndexBuildRecordPasses() { return StoredRecordPasses.load(); }

void SKNSetIndexBuildFullKeysApart(bool Apart) { FullKeysApart.store(Apart); }

bool SKNIndexBuildFullKeysApart() { return FullKeysApart.load(); }

void SKNSetIndexBuildSortParts(int Parts) { BuildSortParts.store(std::max(Parts, 0)); }

int SKNIndexBuildSortParts() { return BuildSortParts.load(); }

int64_t SKNIndexBuildSortsInParts() { return SortsInParts.load(); }

void SKNSetIndexBuildsTogetherLimit(size_t Bytes) { BuildsTogetherLimitBytes.store(Bytes); }

size_t SKNIndexBuildsTogetherLimit() { return BuildsTogetherLimitBytes.load(); }
