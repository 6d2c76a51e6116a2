// B-tree pages and their controllers. Every index is a B+-tree in pages of type ptTableIndex;
// a page holds an 18-byte head (root and leaf flags, the left and right page of its level, the
// key and page prefix sizes, the entry count) and then its entries packed in key order: the
// short key, then a reference (the key reference's in a leaf, a 4-byte child page number in a
// node). The tree is generic: a key reference says how long keys and references are and how
// keys compare. Invariants: the root keeps its page number for the life of the tree; the leaf
// entries stand in (key, reference) order; a node's entry i leads to child i and its key (never
// compared for entry 0) is a lower bound of that child's keys; every level is a doubly linked
// list; no page but the root is ever left without entries.
// Nothing read from a page is trusted: each page's head is checked when it is read, every
// child and sibling link before it is followed, and one operation reads no more pages than the
// file can hold over, so a damaged page gives an engine error and never an overrun or a loop.
#pragma once

#include <cstdint>

#include "engine/storage/btree/keys.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/file/page_cache.h"

class TSKNBTreePage;

// Offsets in the head of an index page, counted from the start of the page data.
inline constexpr int32_t SKNBTreeIsRootOffset = 0;
inline constexpr int32_t SKNBTreeIsLeafOffset = 1;
inline constexpr int32_t SKNBTreeLeftPageNoOffset = 2;
inline constexpr int32_t SKNBTreeRightPageNoOffset = 6;
inline constexpr int32_t SKNBTreeHasKeysOffset = 10;
inline constexpr int32_t SKNBTreeHasSuffixesOffset = 11;
inline constexpr int32_t SKNBTreeKeyPrefixSizeOffset = 12;
inline constexpr int32_t SKNBTreeEntryCountOffset = 14;
inline constexpr int32_t SKNBTreePagePrefixSizeOffset = 16;
inline constexpr int32_t SKNBTreeSuffixPtrSize = 6;

// Whether a search inside a page that compares one whole 32-bit key part (a number, a date or
// a time) orders the entries by that part's value read in place, without the key reference's
// general comparison (on by default). Off, every search compares through the key reference;
// the tests compare the two.
void SKNSetWholeNumberKeySearch(bool Value);
// How many searches inside a page compared so on this thread (engine/sql/fast_paths.h).
int64_t SKNWholeNumberKeySearchRuns();

// What a search inside one page found.
enum TSKNPagePositionResult : uint8_t { pprFound = 1, pprNotFound = 2, pprEmptyPage = 5 };
// Which of several equal keys a search inside a page answers.
enum TSKNEqualKeyMode : uint8_t { ekmFirst = 0, ekmLast = 1, ekmAny = 2 };

// The work one controller does on its page; the leaf and node controllers implement it.
class TSKNBTreePageController {
public:
    explicit TSKNBTreePageController(TSKNBTreePage& Page) : FPage(Page) {}
    virtual ~TSKNBTreePageController() = default;
    TSKNBTreePageController(const TSKNBTreePageController&) = delete;
    TSKNBTreePageController& operator=(const TSKNBTreePageController&) = delete;

    // Orders (Key, Reference) against entry Position when their keys tie.
    virtual int32_t CompareEntryByReference(bool MayUseFullKeys, int32_t SessionID,
                                            int32_t Position, const void* Reference,
                                            const uint8_t* Key) = 0;
    virtual void InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                                 TSKNKeyPath& KeyPath) = 0;
    virtual bool DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                                 TSKNKeyPath& KeyPath) = 0;
    virtual void FreeAllPages(int32_t SessionID, bool KeepRootPage) = 0;
    virtual void CheckIntegrity(int32_t SessionID, TSKNKeyPath& KeyPath) = 0;
    virtual bool FindEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                           TSKNKeyPath& Position) = 0;
    virtual bool GetFirstPosition(int32_t SessionID, TSKNKeyPath& Position) = 0;
    virtual bool GetLastPosition(int32_t SessionID, TSKNKeyPath& Position) = 0;
    virtual bool FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                                 TSKNSearchCondition Operator, TSKNKeyPath& Position) = 0;
    virtual void GetFirstKey(int32_t SessionID, uint8_t* Key) = 0;
    virtual void GetLastKey(int32_t SessionID, uint8_t* Key) = 0;
    virtual void GetFirstEntry(int32_t SessionID, uint8_t* Key, void* Reference) = 0;
    virtual void GetLastEntry(int32_t SessionID, uint8_t* Key, void* Reference) = 0;

    bool HasRoomForEntry() const;
    bool IsOverflowed() const;
    bool IsUnderflowed() const;
    // Whether the page would be underfull holding EntryCount entries.
    bool IsUnderflowedWith(int32_t EntryCount) const;
    // Whether both pages' entries fit strictly inside one page. A page without entries always
    // merges: it must leave the tree. 30661 when the two lay out their entries differently.
    bool CanMergeWith(const TSKNBTreePage& Page) const;
    int32_t CompareKeyAt(bool MayUseFullKeys, int32_t SessionID, int32_t Position,
                         const uint8_t* Key) const;
    int32_t CompareReferenceAt(const void* Reference, int32_t Position) const;
    // Binary search from StartPos; Position receives the equal entry that Mode asks for, or the
    // first entry greater than the key.
    TSKNPagePositionResult FindPositionInPage(bool MayUseFullKeys, int32_t SessionID,
                                              const uint8_t* Key, const void* Reference,
                                              int32_t StartPos, TSKNEqualKeyMode Mode,
                                              int32_t& Position);
    // FindPositionInPage without a reference, of the first (or Last: the last) equal entry;
    // a key of one whole-number part is searched for in line.
    TSKNPagePositionResult FindBoundInPage(bool MayUseFullKeys, int32_t SessionID,
                                           const uint8_t* Key, int32_t StartPos, bool Last,
                                           int32_t& Position);
    // REQUIRES: 0 <= Position <= EntryCount.
    void InsertEntryAt(const uint8_t* Key, const void* Reference, int32_t Position);
    void DeleteEntryAt(int32_t Position);

protected:
    void Split(int32_t SessionID, TSKNKeyPath& KeyPath);
    void SplitRoot(int32_t SessionID);
    void SplitPage(int32_t SessionID, TSKNKeyPath& KeyPath);
    bool TryMergeWithNeighbour(int32_t SessionID, TSKNKeyPath& KeyPath);
    // Merges into the left (or right) sibling when both fit one page; then this page goes.
    bool TryMergeWith(int32_t SessionID, bool IsLeftSibling, TSKNKeyPath& KeyPath);
    void MergeIntoLeft(int32_t SessionID, TSKNBTreePage& Left, TSKNKeyPath& KeyPath);
    void MergeIntoRight(int32_t SessionID, TSKNBTreePage& Right, TSKNKeyPath& KeyPath);
    // After a delete: an empty page leaves the tree, an underfull one merges where it can, and
    // a root node left with one child takes that child's place.
    void RebalanceAfterDelete(int32_t SessionID, TSKNKeyPath& KeyPath);

    TSKNBTreePage& FPage;
};

class TSKNBTreeLeafController : public TSKNBTreePageController {
public:
    using TSKNBTreePageController::TSKNBTreePageController;

    int32_t CompareEntryByReference(bool MayUseFullKeys, int32_t SessionID, int32_t Position,
                                    const void* Reference, const uint8_t* Key) override;
    void InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                         TSKNKeyPath& KeyPath) override;
    bool DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                         TSKNKeyPath& KeyPath) override;
    void FreeAllPages(int32_t SessionID, bool KeepRootPage) override;
    void CheckIntegrity(int32_t SessionID, TSKNKeyPath& KeyPath) override;
    bool FindEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                   TSKNKeyPath& Position) override;
    bool GetFirstPosition(int32_t SessionID, TSKNKeyPath& Position) override;
    bool GetLastPosition(int32_t SessionID, TSKNKeyPath& Position) override;
    bool FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                         TSKNSearchCondition Operator, TSKNKeyPath& Position) override;
    void GetFirstKey(int32_t SessionID, uint8_t* Key) override;
    void GetLastKey(int32_t SessionID, uint8_t* Key) override;
    void GetFirstEntry(int32_t SessionID, uint8_t* Key, void* Reference) override;
    void GetLastEntry(int32_t SessionID, uint8_t* Key, void* Reference) override;

    // The entry with this key (nullptr: any key) and this reference; -1 when there is none.
    int32_t FindEntryNo(int32_t SessionID, const uint8_t* Key, const void* Reference);
    // The entry satisfying the condition that stands first (or last) in the page; -1: none.
    int32_t FindFirstByCondition(int32_t SessionID, const uint8_t* Key,
                                 TSKNSearchCondition Operator);

    int32_t FindLastByCondition(int32_t SessionID, const uint8_t* Key,
                                TSKNSearchCondition Operator);

private:
    void CopyEntry(int32_t Position, uint8_t* Key, void* Reference) const;
};

class TSKNBTreeNodeController : public TSKNBTreePageController {
public:
    using TSKNBTreePageController::TSKNBTreePageController;

    int32_t CompareEntryByReference(bool MayUseFullKeys, int32_t SessionID, int32_t Position,
                                    const void* Reference, const uint8_t* Key) override;
    void InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                         TSKNKeyPath& KeyPath) override;
    bool DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                         TSKNKeyPath& KeyPath) override;
    void FreeAllPages(int32_t SessionID, bool KeepRootPage) override;
    void CheckIntegrity(int32_t SessionID, TSKNKeyPath& KeyPath) override;
    bool FindEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                   TSKNKeyPath& Position) override;
    bool GetFirstPosition(int32_t SessionID, TSKNKeyPath& Position) override;
    bool GetLastPosition(int32_t SessionID, TSKNKeyPath& Position) override;
    bool FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                         TSKNSearchCondition Operator, TSKNKeyPath& Position) override;
    void GetFirstKey(int32_t SessionID, uint8_t* Key) override;
    void GetLastKey(int32_t SessionID, uint8_t* Key) override;
    void GetFirstEntry(int32_t SessionID, uint8_t* Key, void* Reference) override;
    void GetLastEntry(int32_t SessionID, uint8_t* Key, void* Reference) override;

    // A separator for a child that split off: it goes after the path's entry of this page.
    void InsertNodeEntry(int32_t SessionID, const uint8_t* Key, int32_t ChildPageNo,
                         TSKNKeyPath& KeyPath);
    // Removes the path's entry of this page, whose child merged into a sibling. RightFirstKey
    // (merges into the right sibling only) is the first key that sibling holds now: it becomes
    // the sibling's separator, so the keys it took in stay above their separator.
    void DeleteNodeEntry(int32_t SessionID, TSKNKeyPath& KeyPath, bool MergeWithLeft,
                         const uint8_t* RightFirstKey);
    void CollapseRoot(int32_t SessionID);
    // The lowest and highest child that can hold an entry satisfying the condition.
    void GetChildRange(int32_t SessionID, const uint8_t* Key, TSKNSearchCondition Operator,
                       int32_t& Lowest, int32_t& Highest);

private:
    bool FindEntryInChildren(int32_t SessionID, const uint8_t* Key, const void* Reference,
                             TSKNKeyPath& Position);
    bool FindByConditionInChildren(int32_t SessionID, bool First, const uint8_t* Key,
                                   TSKNSearchCondition Operator, TSKNKeyPath& Position);
};

// What every page object of one tree operation shares: the bound on page numbers and the
// count of pages read, which stops a walk along links that run in a circle.
struct TSKNBTreeOperation {
    TSKNPageManager* PageManager = nullptr;
    TSKNBTreeKeyRef* KeyRef = nullptr;
    int64_t PageNoLimit = -1;  // not asked yet
    // Whether the bound came from the store itself rather than from what it last knew.
    bool PageNoLimitCurrent = false;
    int64_t PagesRead = 0;
    // The leaf a removal took its entry from; -1 before one did. With room given, that leaf's
    // first and last keys as they stood before the removal, one after the other.
    int32_t RemovalLeafPageNo = -1;
    uint8_t* RemovalLeafKeys = nullptr;
};

// One page of a tree, held from GetIndexPage or AddIndexPage until PutIndexPage or the end of
// the object's life. A page object made for a tree operation shares that operation; one made
// from another page (a child or a sibling of it) shares the other's.
class TSKNBTreePage : public TSKNPageController {
public:
    TSKNBTreePage(TSKNPageManager* PageManager, TSKNBTreeKeyRef* KeyRef);
    enum TRelation : uint8_t { brChild, brSibling };
    TSKNBTreePage(TSKNBTreePage& Related, TRelation Relation);
    // Puts back a page still held; never raises.
    ~TSKNBTreePage() override;
    TSKNBTreePage(const TSKNBTreePage&) = delete;
    TSKNBTreePage& operator=(const TSKNBTreePage&) = delete;

    // A new page of the tree, Init-ed.
    void AddIndexPage(int32_t SessionID);
    // The page PageNo as the root of the tree (its root flag must be set).
    void GetIndexPage(int32_t SessionID, int32_t PageNo);
    // The page a child or sibling link names: the number is checked against the file first,
    // the head after the read, and a child must not be a root.
    void GetLinkedPage(int32_t SessionID, int32_t PageNo, int32_t NativeErrorCode);
    // Child Position of the parent this object was made for.
    void GetChildPage(int32_t SessionID, int32_t Position);
    // The right (or left) sibling of From; its level and its link back must match From.
    void GetSiblingPage(int32_t SessionID, const TSKNBTreePage& From, bool Right);
    void PutIndexPage();
    void RemoveIndexPage(int32_t SessionID, int32_t PageNo);

    void Init();
    void InitAsRoot();

    // REQUIRES: both pages have the same entry layout (else 30661) and this page has room.
    void CopyFrom(const TSKNBTreePage& Source, int32_t StartNo, int32_t Count);
    void AppendFrom(const TSKNBTreePage& Source, int32_t StartNo, int32_t Count);
    void InsertFrom(const TSKNBTreePage& Source, int32_t StartNo, int32_t Count);

    uint8_t* GetPKey(int32_t KeyPosition) const;
    // The child page number of node entry Position.
    int32_t ChildPageNo(int32_t Position) const;
    uint8_t* GetPReference(int32_t RefPosition) const;
    void UpdateKey(int32_t Position, const uint8_t* Key);
    void UpdateReference(int32_t Position, const void* Reference);

    // Dispatched to the leaf or node controller.
    void InsertLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                         TSKNKeyPath& KeyPath);
    bool DeleteLeafEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                         TSKNKeyPath& KeyPath);
    bool FindEntry(int32_t SessionID, const uint8_t* Key, const void* Reference,
                   TSKNKeyPath& Position);
    bool GetFirstPosition(int32_t SessionID, TSKNKeyPath& Position);
    bool GetLastPosition(int32_t SessionID, TSKNKeyPath& Position);
    // False at once for a page without entries.
    bool FindByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                         TSKNSearchCondition Operator, TSKNKeyPath& Position);
    // The first way FindByCondition takes from this page, the root, down to a leaf: at each
    // node the child its range offers first (the lowest, or the highest for !First), followed
    // level by level with this page object and Below in turn, each letting go of its page as
    // the other takes the child. Answers the one of the two that holds the leaf reached (the
    // other holds nothing), with Position the path to it and EntryNo the
    // entry FindByCondition's leaf search gives there (-1: none; Position then stops above the
    // leaf). Untried tells whether a node on the way offered more children, which a leaf
    // without a passing entry leaves to FindByCondition. Every child link is checked as
    // GetChildPage checks it, each page's head once as it is read.
    // REQUIRES: this page holds the root; Below was made from it and holds nothing; Position
    // is empty.
    TSKNBTreePage& DescendByCondition(int32_t SessionID, bool First, const uint8_t* Key,
                                      TSKNSearchCondition Operator, TSKNKeyPath& Position,
                                      TSKNBTreePage& Below, int32_t& EntryNo, bool& Untried);
    void FreeAllPages(int32_t SessionID, bool KeepRootPage);
    void CheckIntegrity(int32_t SessionID, TSKNKeyPath& KeyPath);
    void GetFirstKey(int32_t SessionID, uint8_t* Key);
    void GetLastKey(int32_t SessionID, uint8_t* Key);
    void GetFirstEntry(int32_t SessionID, uint8_t* Key, void* Reference);
    void GetLastEntry(int32_t SessionID, uint8_t* Key, void* Reference);
    // Node pages only: 20020 and 20024 on a leaf.
    void InsertNodeEntry(int32_t SessionID, const uint8_t* Key, int32_t ChildPageNo,
                         TSKNKeyPath& KeyPath);
    void DeleteNodeEntry(int32_t SessionID, TSKNKeyPath& KeyPath, bool MergeWithLeft,
                         const uint8_t* RightFirstKey = nullptr);

    // Moves a position one entry along the leaves (Forward: to the right); false at either
    // end. EmptyPathCode is raised for an empty path, NoSiblingCode for a missing sibling.
    bool StepPath(int32_t SessionID, TSKNKeyPath& Path, bool Forward, int32_t EmptyPathCode,
                  int32_t NoSiblingCode);

    // Calls Visit(Leaf, StartEntry) for this leaf, which the object holds, and then for every
    // leaf beyond it (Forward: rightwards) with StartEntry -1, until Visit answers true. The
    // keys must not fall from one leaf to the next (30666), and the walk reads no more pages
    // than the operation's bound allows, so links in a circle end it with an error.
    template <typename TVisit>
    void WalkLeaves(int32_t SessionID, int32_t StartEntry, bool Forward, TVisit Visit);

    bool IsRoot() const;
    void SetIsRoot(bool Value);
    bool IsLeaf() const;
    void SetIsLeaf(bool Value);
    int32_t LeftPageNo() const;
    void SetLeftPageNo(int32_t Value);
    int32_t RightPageNo() const;
    void SetRightPageNo(int32_t Value);
    bool HasKeys() const;
    void SetHasKeys(bool Value);
    bool HasSuffixes() const;
    uint16_t KeyPrefixSize() const;
    void SetKeyPrefixSize(uint16_t Value);
    int32_t EntryCount() const;
    void SetEntryCount(int32_t Value);
    uint16_t PagePrefixSize() const;
    int32_t ReferenceSize() const;
    int32_t EntrySize() const;
    int32_t EntriesOffset() const;
    int32_t SuffixPtrSize() const { return SKNBTreeSuffixPtrSize; }
    TSKNBTreeKeyRef* KeyRef() const { return LOperation->KeyRef; }
    TSKNPageManager* IndexPageManager() const { return LOperation->PageManager; }
    bool Held() const { return LPage != nullptr; }
    const TSKNBTreeOperation& Operation() const { return *LOperation; }
    // This leaf is the one the operation's removal takes its entry from.
    void NoteRemovalLeaf();
    // Where NoteRemovalLeaf copies the leaf's first and last keys (two short keys of room).
    void SetRemovalLeafKeys(uint8_t* Room) { LOperation->RemovalLeafKeys = Room; }
    // The page above this one on the current descent; nullptr for the root and for siblings.
    TSKNBTreePage* Parent() const { return LParent; }
    TSKNBTreePageController& Controller();
    TSKNBTreeNodeController& NodeController() { return FNodeController; }
    TSKNBTreeLeafController& LeafController() { return FLeafController; }
    // The page Levels steps above this one on the current descent.
    TSKNBTreePage& Ancestor(int32_t Levels);

private:
    void CheckHead(bool ExpectRoot) const;
    // The error of the first test of CheckHead a page fails (nothing when it passes them all).
    [[gnu::cold, gnu::noinline]] void RefuseHead(bool ExpectRoot) const;
    // CheckHead for a page fetched for this index: skipped when the cache vouches that this
    // image passed the same check already (same root expectation and key size) and cannot
    // have changed since.
    void CheckFetchedHead(bool ExpectRoot);
    // 30666 when the last key of Left lies above the first key of Right.
    static void CheckLeafOrder(const TSKNBTreePage& Left, const TSKNBTreePage& Right);
    void CheckLink(int32_t PageNo, int32_t NativeErrorCode);
    // CheckLink and CountRead past the bound the operation holds: against the store's.
    void CheckLinkAgainstStore(int32_t PageNo, int32_t NativeErrorCode);
    void CountReadAgainstStore();
    // The bound on page numbers: what the store knows at no cost, or (Current) what it holds.
    int64_t PageNoLimit(bool Current);
    void CountRead();
    void MarkDirty() { LPage->SetIsDirty(true); }
    friend class TSKNBTreePageController;

    TSKNBTreeOperation FOwnOperation;
    TSKNBTreeOperation* LOperation;
    TSKNBTreePage* LParent = nullptr;
    int32_t FDepth = 0;
    TSKNBTreeLeafController FLeafController;
    TSKNBTreeNodeController FNodeController;
};

// Read on every step through a page: defined here, so that they inline.
inline uint8_t* TSKNBTreePage::GetPKey(int32_t KeyPosition) const {
    return PageData() + EntriesOffset() +
           static_cast<ptrdiff_t>(KeyPosition) * static_cast<ptrdiff_t>(EntrySize());
}
inline uint8_t* TSKNBTreePage::GetPReference(int32_t RefPosition) const {
    return GetPKey(RefPosition) + KeyPrefixSize();
}
inline int32_t TSKNBTreePage::ChildPageNo(int32_t Position) const {
    return DecodeInt32(GetPReference(Position));
}
inline bool TSKNBTreePage::IsRoot() const { return PageData()[SKNBTreeIsRootOffset] != 0; }
inline bool TSKNBTreePage::IsLeaf() const { return PageData()[SKNBTreeIsLeafOffset] != 0; }
inline int32_t TSKNBTreePage::LeftPageNo() const {
    return DecodeInt32(PageData() + SKNBTreeLeftPageNoOffset);
}
inline int32_t TSKNBTreePage::RightPageNo() const {
    return DecodeInt32(PageData() + SKNBTreeRightPageNoOffset);
}
inline bool TSKNBTreePage::HasKeys() const { return PageData()[SKNBTreeHasKeysOffset] != 0; }
inline bool TSKNBTreePage::HasSuffixes() const {
    return PageData()[SKNBTreeHasSuffixesOffset] != 0;
}
inline uint16_t TSKNBTreePage::KeyPrefixSize() const {
    return DecodeFixed16(PageData() + SKNBTreeKeyPrefixSizeOffset);
}
inline int32_t TSKNBTreePage::EntryCount() const {
    return DecodeFixed16(PageData() + SKNBTreeEntryCountOffset);
}
inline uint16_t TSKNBTreePage::PagePrefixSize() const {
    return DecodeFixed16(PageData() + SKNBTreePagePrefixSizeOffset);
}
inline int32_t TSKNBTreePage::ReferenceSize() const {
    return IsLeaf() ? KeyRef()->ReferenceSize() : SKNBTreeNodeReferenceSize;
}
inline int32_t TSKNBTreePage::EntrySize() const {
    return KeyPrefixSize() + ReferenceSize() + (HasSuffixes() ? SKNBTreeSuffixPtrSize : 0);
}
inline int32_t TSKNBTreePage::EntriesOffset() const {
    return SKNBTreePageHeadSize + PagePrefixSize();
}

template <typename TVisit>
void TSKNBTreePage::WalkLeaves(int32_t SessionID, int32_t StartEntry, bool Forward, TVisit Visit) {
    if (Visit(*this, StartEntry)) return;
    // Two page objects take turns, so the walk holds at most two pages besides this one.
    TSKNBTreePage First(*this, brSibling);
    TSKNBTreePage Second(*this, brSibling);
    TSKNBTreePage* Current = this;
    while ((Forward ? Current->RightPageNo() : Current->LeftPageNo()) != -1) {
        TSKNBTreePage* Next = Current == &First ? &Second : &First;
        Next->GetSiblingPage(SessionID, *Current, Forward);
        if (Forward)
            CheckLeafOrder(*Current, *Next);
        else
            CheckLeafOrder(*Next, *Current);
        if (Current != this) Current->PutIndexPage();
        Current = Next;
        if (Visit(*Current, -1)) return;
    }
}
