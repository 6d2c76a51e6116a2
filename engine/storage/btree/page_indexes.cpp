// Record-page and BLOB-page indexes.

#include "engine/storage/btree/page_indexes.h"

#include <algorithm>
#include <limits>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/file/page_cache.h"

namespace {

// The largest value a leaf's 2-byte reference can hold (65535). CheckValue refuses anything above
// it before a value is written, so a stored count or size is never truncated.
constexpr int32_t MaxPageValue = std::numeric_limits<uint16_t>::max();
constexpr const char* InvalidPageNumber = "Invalid page number";
constexpr const char* IndexInvalidPageNumber = "Index error: invalid page number";

// The 16-bit value a leaf entry keeps for its page, read from the entry's reference. Callers treat
// it as a record count or as a BLOB byte count.
int32_t ValueOf(const TSKNBTreePage& Leaf, int32_t EntryNo) {
    return DecodeFixed16(Leaf.GetPReference(EntryNo));
}

// The page number a leaf entry stands for: its key, read back as the signed 32-bit number that
// FindPage and InsertEntry encode.
int32_t PageNoOf(const TSKNBTreePage& Leaf, int32_t EntryNo) {
    return DecodeInt32(Leaf.GetPKey(EntryNo));
}

// Both AddToPage and ReplaceValueAt pass every new value through this before it is stored. Taking
// int64_t lets a sum such as 65000 + 1000 arrive without overflow and be refused here as too
// large.
void CheckValue(int64_t Value, int32_t PageNo) {
    if (Value > MaxPageValue)
        throw ESKNException(ecPageIndexValueOverflow,
                            "Cannot add data item to page. Page is full. PageNo=%d", {PageNo});
    if (Value < 0)
        throw ESKNException(ecPageIndexValueNegative, "Index error: page is empty. PageNo=%d",
                            {PageNo});
}

}  // namespace

// ---- TSKNBTreePageIndex ----------------------------------------------------------------------

TSKNBTreePageIndex::TSKNBTreePageIndex(TSKNPageManager* PageManager) : LPageManager(PageManager) {}

// Callers pass their own native code, so each operation on an index without a root reports its own
// error.
void TSKNBTreePageIndex::CheckTree(int32_t NativeErrorCode) const {
    if (FRootPageNo == -1) throw ESKNException(NativeErrorCode, IndexInvalidPageNumber);
}

// Adds one index page and makes it an empty root. The page is marked dirty so the new root gets
// written.
void TSKNBTreePageIndex::CreateIndex(int32_t SessionID) {
    TSKNBTreePage Root(LPageManager, &FKeyRef);
    Root.AddIndexPage(SessionID);
    Root.InitAsRoot();
    Root.SetIsDirty(true);
    FRootPageNo = Root.PageNo();
}

// A missing root means there is nothing to free. The page object lives in its own scope, so it is
// gone before FRootPageNo is reset to -1.
void TSKNBTreePageIndex::DropIndex(int32_t SessionID) {
    if (FRootPageNo == -1) return;
    {
        TSKNBTreePage Root(LPageManager, &FKeyRef);
        Root.GetIndexPage(SessionID, FRootPageNo);
        Root.FreeAllPages(SessionID, false);
    }
    FRootPageNo = -1;
}

// Unlike DropIndex, the root page number stays valid: after the pages are freed, the same root
// page is set up again as an empty root.
void TSKNBTreePageIndex::EmptyIndex(int32_t SessionID) {
    if (FRootPageNo == -1) return;
    TSKNBTreePage Root(LPageManager, &FKeyRef);
    Root.GetIndexPage(SessionID, FRootPageNo);
    Root.FreeAllPages(SessionID, true);
    Root.InitAsRoot();
    Root.SetIsDirty(true);
}

// The check starts from an empty path, which Root.CheckIntegrity fills as it walks the tree.
void TSKNBTreePageIndex::CheckIntegrity(int32_t SessionID) {
    if (FRootPageNo == -1) return;
    TSKNBTreePage Root(LPageManager, &FKeyRef);
    Root.GetIndexPage(SessionID, FRootPageNo);
    TSKNKeyPath Path;
    Root.CheckIntegrity(SessionID, Path);
}

// Clearing the path first matters because the descent appends one item per level through AddItem.
// The result is false when the tree holds no entry.
bool TSKNBTreePageIndex::GetFirstPosition(int32_t SessionID, TSKNKeyPath& Path) {
    CheckTree(ecPageIndexFirstWithoutTree);
    Path.Clear();
    TSKNBTreePage Root(LPageManager, &FKeyRef);
    Root.GetIndexPage(SessionID, FRootPageNo);
    return Root.GetFirstPosition(SessionID, Path);
}

// Same as GetFirstPosition but down the last edges of the tree, which gives the highest page
// number.
bool TSKNBTreePageIndex::GetLastPosition(int32_t SessionID, TSKNKeyPath& Path) {
    CheckTree(ecPageIndexLastWithoutTree);
    Path.Clear();
    TSKNBTreePage Root(LPageManager, &FKeyRef);
    Root.GetIndexPage(SessionID, FRootPageNo);
    return Root.GetLastPosition(SessionID, Path);
}

// The page object starts with no page loaded. StepPath loads pages itself from Path, and the two
// codes name the empty path and the missing sibling that it may run into.
bool TSKNBTreePageIndex::GoNext(int32_t SessionID, TSKNKeyPath& Path) {
    TSKNBTreePage Context(LPageManager, &FKeyRef);
    return Context.StepPath(SessionID, Path, true, ecPageIndexNextPathEmpty,
                            ecPageIndexNextSiblingMissing);
}

bool TSKNBTreePageIndex::GoPrior(int32_t SessionID, TSKNKeyPath& Path) {
    TSKNBTreePage Context(LPageManager, &FKeyRef);
    return Context.StepPath(SessionID, Path, false, ecPageIndexPriorPathEmpty,
                            ecPageIndexPriorSiblingMissing);
}

// The key is the page number's 4 bytes, so an equality search from the root lands on that page's
// leaf entry. Path is left at the entry when one is found.
bool TSKNBTreePageIndex::FindPage(int32_t SessionID, int32_t PageNo, TSKNKeyPath& Path) {
    CheckTree(ecPageIndexFindWithoutTree);
    Path.Clear();
    uint8_t Key[4];
    EncodeFixed32(Key, static_cast<uint32_t>(PageNo));
    TSKNBTreePage Root(LPageManager, &FKeyRef);
    Root.GetIndexPage(SessionID, FRootPageNo);
    return Root.FindByCondition(SessionID, true, Key, scEqual, Path);
}

// The last path item is the leaf. A one-item path means the leaf is the root, so it is read as an
// index page. A deeper leaf is reached as a linked child page. The page must turn out to be a leaf
// and the entry must lie within it, or ecIndexPathEntryInvalid is thrown.
void TSKNBTreePageIndex::LoadPathLeaf(TSKNBTreePage& Leaf, int32_t SessionID,
                                      const TSKNKeyPath& Path, int32_t EmptyPathCode) {
    if (Path.Count <= 0) throw ESKNException(EmptyPathCode, "Index error: invalid position");
    const TSKNKeyPathItem& Item = Path.Items[Path.Count - 1];
    if (Path.Count == 1)
        Leaf.GetIndexPage(SessionID, Item.PageNo);
    else
        Leaf.GetLinkedPage(SessionID, Item.PageNo, ecIndexChildLinkInvalid);
    if (!Leaf.IsLeaf() || Item.EntryNo < 0 || Item.EntryNo >= Leaf.EntryCount())
        throw ESKNException(ecIndexPathEntryInvalid, "Index error: invalid position");
}

int32_t TSKNBTreePageIndex::GetValueAt(int32_t SessionID, const TSKNKeyPath& Path) {
    TSKNBTreePage Leaf(LPageManager, &FKeyRef);
    LoadPathLeaf(Leaf, SessionID, Path, ecPageIndexValuePathEmpty);
    return ValueOf(Leaf, Path.Items[Path.Count - 1].EntryNo);
}

// Writes Value's low 16 bits into the entry's reference and marks the leaf dirty. No range check
// is made here.
void TSKNBTreePageIndex::SetValueAt(int32_t SessionID, const TSKNKeyPath& Path, int32_t Value) {
    TSKNBTreePage Leaf(LPageManager, &FKeyRef);
    LoadPathLeaf(Leaf, SessionID, Path, ecPageIndexSetValuePathEmpty);
    EncodeFixed16(Leaf.GetPReference(Path.Items[Path.Count - 1].EntryNo),
                  static_cast<uint16_t>(Value));
    Leaf.SetIsDirty(true);
}

int32_t TSKNBTreePageIndex::GetPageNoAt(int32_t SessionID, const TSKNKeyPath& Path) {
    TSKNBTreePage Leaf(LPageManager, &FKeyRef);
    LoadPathLeaf(Leaf, SessionID, Path, ecPageIndexPageNoPathEmpty);
    return PageNoOf(Leaf, Path.Items[Path.Count - 1].EntryNo);
}

// Loads the leaf under Path and hands it to the page's own walk, starting at the path's entry.
// Visit gets each leaf with a start entry and returns true to stop the walk.
template <typename TVisit>
void TSKNBTreePageIndex::WalkLeaves(int32_t SessionID, const TSKNKeyPath& Path, bool Forward,
                                    TVisit Visit) {
    TSKNBTreePage First(LPageManager, &FKeyRef);
    LoadPathLeaf(First, SessionID, Path, ecPageIndexValuePathEmpty);
    First.WalkLeaves(SessionID, Path.Items[Path.Count - 1].EntryNo, Forward, Visit);
}

// Only two leaves are searched: the last leaf from its highest entry down, then the first leaf
// from its lowest entry up. With three leaves the middle one is never looked at. With a single
// leaf it is scanned twice. The result is false when neither leaf has a page that CanAddToPage
// accepts.
bool TSKNBTreePageIndex::FindPageWithRoom(int32_t SessionID, int32_t Amount, int32_t& PageNo) {
    TSKNKeyPath Path;
    if (!GetLastPosition(SessionID, Path)) return false;
    {
        TSKNBTreePage Leaf(LPageManager, &FKeyRef);
        LoadPathLeaf(Leaf, SessionID, Path, ecPageIndexValuePathEmpty);
        for (int32_t i = Leaf.EntryCount() - 1; i >= 0; --i)
            if (CanAddToPage(ValueOf(Leaf, i), Amount)) {
                PageNo = PageNoOf(Leaf, i);
                return true;
            }
    }
    if (!GetFirstPosition(SessionID, Path)) return false;
    TSKNBTreePage Leaf(LPageManager, &FKeyRef);
    LoadPathLeaf(Leaf, SessionID, Path, ecPageIndexValuePathEmpty);
    for (int32_t i = 0; i < Leaf.EntryCount(); ++i)
        if (CanAddToPage(ValueOf(Leaf, i), Amount)) {
            PageNo = PageNoOf(Leaf, i);
            return true;
        }
    return false;
}

// The key is the page number and the reference is its starting value. A fresh path gives
// InsertLeafEntry room to record the descent.
void TSKNBTreePageIndex::InsertEntry(int32_t SessionID, int32_t PageNo, int32_t Value) {
    uint8_t Key[4];
    uint8_t Reference[2];
    EncodeFixed32(Key, static_cast<uint32_t>(PageNo));
    EncodeFixed16(Reference, static_cast<uint16_t>(Value));
    TSKNKeyPath Path;
    TSKNBTreePage Root(LPageManager, &FKeyRef);
    Root.GetIndexPage(SessionID, FRootPageNo);
    Root.InsertLeafEntry(SessionID, Key, Reference, Path);
}

// Key and reference are both encoded, so the entry is only found while it still holds Value. When
// no entry matches, the page is treated as unknown.
void TSKNBTreePageIndex::DeleteEntry(int32_t SessionID, int32_t PageNo, int32_t Value) {
    uint8_t Key[4];
    uint8_t Reference[2];
    EncodeFixed32(Key, static_cast<uint32_t>(PageNo));
    EncodeFixed16(Reference, static_cast<uint16_t>(Value));
    TSKNKeyPath Path;
    TSKNBTreePage Root(LPageManager, &FKeyRef);
    Root.GetIndexPage(SessionID, FRootPageNo);
    if (!Root.DeleteLeafEntry(SessionID, Key, Reference, Path))
        throw ESKNException(ecPageIndexTakeFromUnknownPage, InvalidPageNumber);
}

// Value receives the stored value. The new value from NewValueOf must pass CheckValue. A zero
// result is deliberately not written, so the entry still holds Value and TakeFromPage's
// DeleteEntry with that Value can find it.
template <typename TNewValue>
int64_t TSKNBTreePageIndex::ReplaceValueAt(int32_t SessionID, const TSKNKeyPath& Path,
                                           int32_t PageNo, TNewValue NewValueOf, int32_t& Value) {
    TSKNBTreePage Leaf(LPageManager, &FKeyRef);
    LoadPathLeaf(Leaf, SessionID, Path, ecPageIndexValuePathEmpty);
    const int32_t EntryNo = Path.Items[Path.Count - 1].EntryNo;
    Value = ValueOf(Leaf, EntryNo);
    const int64_t Result = NewValueOf(Value);
    CheckValue(Result, PageNo);
    if (Result != 0) {
        EncodeFixed16(Leaf.GetPReference(EntryNo), static_cast<uint16_t>(Result));
        Leaf.SetIsDirty(true);
    }
    return Result;
}

// A page not yet in the index gets an entry that starts at Amount. A known page must satisfy
// CanAddToPage, and then Amount is added. For example, stored 10 plus Amount 3 gives 13.
void TSKNBTreePageIndex::AddToPage(int32_t SessionID, int32_t PageNo, int32_t Amount) {
    CheckTree(ecPageIndexAddWithoutTree);
    TSKNKeyPath Path;
    if (!FindPage(SessionID, PageNo, Path)) {
        CheckValue(Amount, PageNo);
        InsertEntry(SessionID, PageNo, Amount);
        return;
    }
    int32_t Value = 0;
    ReplaceValueAt(
        SessionID, Path, PageNo,
        [&](int32_t Stored) {
            if (!CanAddToPage(Stored, Amount))
                throw ESKNException(ecPageIndexPageFull,
                                    "Cannot add data item to page. Page is full");
            return static_cast<int64_t>(Stored) + Amount;
        },
        Value);
}

// With HasNewValue the stored value is replaced by NewValue; otherwise Amount is subtracted. For
// example, stored 100 with Amount 30 gives 70. Stored 30 with Amount 30 gives 0, and the entry is
// removed. A negative result is refused by CheckValue, and taking from a stored 0 throws.
void TSKNBTreePageIndex::TakeFromPage(int32_t SessionID, int32_t PageNo, int32_t Amount,
                                      bool HasNewValue, int32_t NewValue) {
    if (FRootPageNo == -1) throw ESKNException(ecPageIndexTakeWithoutTree, InvalidPageNumber);
    TSKNKeyPath Path;
    if (!FindPage(SessionID, PageNo, Path))
        throw ESKNException(ecPageIndexTakeFromUnknownPage, InvalidPageNumber);
    int32_t Value = 0;
    const int64_t Result = ReplaceValueAt(
        SessionID, Path, PageNo,
        [&](int32_t Stored) {
            if (HasNewValue) return static_cast<int64_t>(NewValue);
            if (Stored == 0)
                throw ESKNException(ecPageIndexTakeFromEmptyPage, "Index error: page is empty");
            return static_cast<int64_t>(Stored) - Amount;
        },
        Value);
    if (Result == 0) DeleteEntry(SessionID, PageNo, Value);
}

// ---- TSKNBTreeRecordPageIndex ----------------------------------------------------------------

bool TSKNBTreeRecordPageIndex::CanAddToPage(int32_t Value, int32_t) {
    // The amount is ignored: a page has room while it holds fewer records than FMaxRecordsOnPage.
    return Value < FMaxRecordsOnPage;
}

bool TSKNBTreeRecordPageIndex::FindPageForNewRecord(int32_t SessionID, int32_t& PageNo) {
    return FindPageWithRoom(SessionID, 1, PageNo);
}

void TSKNBTreeRecordPageIndex::AddRecord(int32_t SessionID, int32_t PageNo, int32_t AddCount) {
    AddToPage(SessionID, PageNo, AddCount);
}

// The new item count is written directly instead of subtracting one. A count of 0 removes the page
// from the index.
void TSKNBTreeRecordPageIndex::DeleteRecord(int32_t SessionID, int32_t PageNo,
                                            int32_t NewItemCount) {
    TakeFromPage(SessionID, PageNo, 1, true, NewItemCount);
}

// Entries are ordered by page number, so the first leaf entry is the lowest record page.
bool TSKNBTreeRecordPageIndex::GetFirstRecordPage(int32_t SessionID, int32_t& PageNo) {
    TSKNKeyPath Path;
    if (!GetFirstPosition(SessionID, Path)) return false;
    PageNo = GetPageNoAt(SessionID, Path);
    return true;
}

bool TSKNBTreeRecordPageIndex::GetLastRecordPage(int32_t SessionID, int32_t& PageNo) {
    TSKNKeyPath Path;
    if (!GetLastPosition(SessionID, Path)) return false;
    PageNo = GetPageNoAt(SessionID, Path);
    return true;
}

// The current page must be in the index; otherwise UnknownCode is thrown, which also happens when
// there is no tree. The result is false when there is no page further on in that direction.
bool TSKNBTreeRecordPageIndex::StepRecordPage(int32_t SessionID, int32_t CurrentPageNo,
                                              bool Forward, int32_t& PageNo, int32_t UnknownCode) {
    TSKNKeyPath Path;
    if (FRootPageNo == -1 || !FindPage(SessionID, CurrentPageNo, Path))
        throw ESKNException(UnknownCode, InvalidPageNumber);
    if (!(Forward ? GoNext(SessionID, Path) : GoPrior(SessionID, Path))) return false;
    PageNo = GetPageNoAt(SessionID, Path);
    return true;
}

bool TSKNBTreeRecordPageIndex::GetNextRecordPage(int32_t SessionID, int32_t CurrentPageNo,
                                                 int32_t& NextPageNo) {
    return StepRecordPage(SessionID, CurrentPageNo, true, NextPageNo, ecPageIndexNextPageUnknown);
}

bool TSKNBTreeRecordPageIndex::GetPriorRecordPage(int32_t SessionID, int32_t CurrentPageNo,
                                                  int32_t& PriorPageNo) {
    return StepRecordPage(SessionID, CurrentPageNo, false, PriorPageNo,
                          ecPageIndexPriorPageUnknown);
}

// The search finds the first entry whose page number is greater than PageNo. Then up to Most page
// numbers are copied in ascending order. A negative StartEntry is treated as 0. The return value
// is how many were written, or 0 without a tree or when Most <= 0.
int32_t TSKNBTreeRecordPageIndex::ListRecordPagesAfter(int32_t SessionID, int32_t PageNo,
                                                       int32_t* Pages, int32_t Most) {
    if (FRootPageNo == -1 || Most <= 0) return 0;
    uint8_t Key[4];
    EncodeFixed32(Key, static_cast<uint32_t>(PageNo));
    TSKNKeyPath Path;
    {
        TSKNBTreePage Root(LPageManager, &FKeyRef);
        Root.GetIndexPage(SessionID, FRootPageNo);
        if (!Root.FindByCondition(SessionID, true, Key, scGreater, Path)) return 0;
    }
    int32_t Count = 0;
    WalkLeaves(SessionID, Path, true, [&](const TSKNBTreePage& Leaf, int32_t StartEntry) {
        for (int32_t i = std::max(StartEntry, 0); i < Leaf.EntryCount() && Count < Most; ++i)
            Pages[Count++] = PageNoOf(Leaf, i);
        return Count >= Most;
    });
    return Count;
}

// RecNo is zero-based across pages in page-number order. For example, with counts 5 and 3 and
// RecNo 6: at the second page Before is 5, and 5 + 3 > 6, so RecNoOnPage is 1. A negative RecNo,
// an empty index or a RecNo at or past the total throws ecPageIndexRecNoBeyondCount. A missing
// tree makes GetFirstPosition throw first.
void TSKNBTreeRecordPageIndex::GetRecordByRecNo(int32_t SessionID, int64_t RecNo, int32_t& PageNo,
                                                int32_t& RecNoOnPage) {
    TSKNKeyPath Path;
    bool Found = false;
    if (RecNo >= 0 && GetFirstPosition(SessionID, Path)) {
        int64_t Before = 0;
        WalkLeaves(SessionID, Path, true, [&](const TSKNBTreePage& Leaf, int32_t) {
            for (int32_t i = 0; i < Leaf.EntryCount(); ++i) {
                const int32_t Count = ValueOf(Leaf, i);
                if (Before + Count > RecNo) {
                    PageNo = PageNoOf(Leaf, i);
                    RecNoOnPage = static_cast<int32_t>(RecNo - Before);
                    Found = true;
                    return true;
                }
                Before += Count;
            }
            return false;
        });
    }
    if (!Found)
        throw ESKNException(ecPageIndexRecNoBeyondCount,
                            "Cannot set RecNo greater than RecordCount");
}

// The walk goes backward from the page's leaf. In that leaf only the entries before the page are
// counted; every earlier leaf, seen with a negative StartEntry, counts whole. For example, with
// counts 5 and 3 before the page, RecNoOnPage 2 gives RecNo 10.
void TSKNBTreeRecordPageIndex::GetRecNoByRecord(int32_t SessionID, int32_t PageNo,
                                                int32_t RecNoOnPage, int64_t& RecNo) {
    TSKNKeyPath Path;
    if (FRootPageNo == -1 || !FindPage(SessionID, PageNo, Path))
        throw ESKNException(ecPageIndexRecNoOfUnknownPage, InvalidPageNumber);
    int64_t Before = 0;
    WalkLeaves(SessionID, Path, false, [&](const TSKNBTreePage& Leaf, int32_t StartEntry) {
        const int32_t End = StartEntry >= 0 ? StartEntry : Leaf.EntryCount();
        for (int32_t i = 0; i < End; ++i) Before += ValueOf(Leaf, i);
        return false;
    });
    RecNo = Before + RecNoOnPage;
}

// Adds up every leaf's count and compares the sum with the count stored for the table. An empty
// index sums to 0.
void TSKNBTreeRecordPageIndex::Validate(int32_t SessionID, int64_t StoredRecordCount) {
    TSKNKeyPath Path;
    int64_t Sum = 0;
    if (GetFirstPosition(SessionID, Path))
        WalkLeaves(SessionID, Path, true, [&](const TSKNBTreePage& Leaf, int32_t) {
            for (int32_t i = 0; i < Leaf.EntryCount(); ++i) Sum += ValueOf(Leaf, i);
            return false;
        });
    if (Sum != StoredRecordCount)
        throw ESKNException(ecPageIndexRecordCountMismatch,
                            "Invalid table RecordPageIndex or MostUpdated. "
                            "RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d",
                            {Sum, StoredRecordCount});
}

// ---- TSKNBTreeBlobPageIndex ------------------------------------------------------------------

bool TSKNBTreeBlobPageIndex::CanAddToPage(int32_t Value, int32_t Amount) {
    // Widening to 64 bits keeps Value + Amount from overflowing. For example, with a page data
    // size of 4000, the sum must stay below 3998.
    return static_cast<int64_t>(Value) + Amount <
           static_cast<int64_t>(LPageManager->PageDataSize()) - 2;
}

bool TSKNBTreeBlobPageIndex::FindPageForNewBlob(int32_t SessionID, int32_t BlobSize,
                                                int32_t& PageNo) {
    return FindPageWithRoom(SessionID, BlobSize, PageNo);
}

void TSKNBTreeBlobPageIndex::AddBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo) {
    AddToPage(SessionID, PageNo, BlobSize);
}

void TSKNBTreeBlobPageIndex::DeleteBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo) {
    TakeFromPage(SessionID, PageNo, BlobSize, false, 0);
}

// The result is -1 for a page the index does not hold. FindPage still throws when there is no
// tree.
int32_t TSKNBTreeBlobPageIndex::GetBlobPageAllocatedSpace(int32_t SessionID, int32_t PageNo) {
    TSKNKeyPath Path;
    if (!FindPage(SessionID, PageNo, Path)) return -1;
    return GetValueAt(SessionID, Path);
}
