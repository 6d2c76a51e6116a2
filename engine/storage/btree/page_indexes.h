// The two small B-trees a disk table keeps beside its records. The record-page index lists
// every record page with the number of records on it; the BLOB-page index lists every shared
// BLOB page with the bytes used on it. Each leaf entry is a 4-byte signed page number (the key)
// and a 2-byte value (the reference), so entries stand in page-number order. A page has at
// most one entry, and a page whose value falls to 0 has none. Finding a page with room reads
// at most two leaves, whatever the size of the table.
#pragma once

#include <cstdint>

#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/keys.h"

class TSKNPageManager;

class TSKNBTreePageIndex {
public:
    // No tree yet: RootPageNo -1.
    explicit TSKNBTreePageIndex(TSKNPageManager* PageManager);
    virtual ~TSKNBTreePageIndex() = default;
    TSKNBTreePageIndex(const TSKNBTreePageIndex&) = delete;
    TSKNBTreePageIndex& operator=(const TSKNBTreePageIndex&) = delete;

    // Whether a page whose entry holds Value can take Amount more.
    virtual bool CanAddToPage(int32_t Value, int32_t Amount) = 0;

    // A new empty tree; its root page number becomes RootPageNo.
    void CreateIndex(int32_t SessionID);
    // Frees every page of the tree, the root too; RootPageNo becomes -1.
    void DropIndex(int32_t SessionID);
    // Frees every page but the root, which becomes an empty leaf again.
    void EmptyIndex(int32_t SessionID);
    void OpenIndex(int32_t aRootPageNo) { FRootPageNo = aRootPageNo; }
    // Walks the whole tree and raises on the first fault it finds.
    void CheckIntegrity(int32_t SessionID);

    int32_t RootPageNo() const { return FRootPageNo; }
    TSKNPageKeyRef& KeyRef() { return FKeyRef; }
    TSKNPageManager* PageManager() const { return LPageManager; }

protected:
    // 20115 / 20116 without a tree.
    bool GetFirstPosition(int32_t SessionID, TSKNKeyPath& Path);
    bool GetLastPosition(int32_t SessionID, TSKNKeyPath& Path);
    bool GoNext(int32_t SessionID, TSKNKeyPath& Path);
    bool GoPrior(int32_t SessionID, TSKNKeyPath& Path);
    // The entry of a page; 20117 without a tree.
    bool FindPage(int32_t SessionID, int32_t PageNo, TSKNKeyPath& Path);
    int32_t GetValueAt(int32_t SessionID, const TSKNKeyPath& Path);
    void SetValueAt(int32_t SessionID, const TSKNKeyPath& Path, int32_t Value);
    int32_t GetPageNoAt(int32_t SessionID, const TSKNKeyPath& Path);
    // A page whose value can take Amount more, looked for in the last leaf (from its end) and
    // the first leaf only; false when neither has one.
    bool FindPageWithRoom(int32_t SessionID, int32_t Amount, int32_t& PageNo);
    void AddToPage(int32_t SessionID, int32_t PageNo, int32_t Amount);
    // The page's value becomes NewValue when HasNewValue, else drops by Amount; at 0 its entry
    // goes.
    void TakeFromPage(int32_t SessionID, int32_t PageNo, int32_t Amount, bool HasNewValue,
                      int32_t NewValue);
    // Calls Visit for every leaf from the one the path ends in, rightwards (Forward) or
    // leftwards, until Visit answers true; StartEntry is the path's entry in the first leaf and
    // -1 in the others.
    template <typename TVisit>
    void WalkLeaves(int32_t SessionID, const TSKNKeyPath& Path, bool Forward, TVisit Visit);

    void CheckTree(int32_t NativeErrorCode) const;

    int32_t FRootPageNo = -1;
    TSKNPageKeyRef FKeyRef;
    TSKNPageManager* LPageManager;

private:
    // Loads the leaf the path ends in and checks that its entry lies in it.
    void LoadPathLeaf(TSKNBTreePage& Leaf, int32_t SessionID, const TSKNKeyPath& Path,
                      int32_t EmptyPathCode);
    // Reads the value of the entry the path ends in (into Value) and writes NewValueOf(Value),
    // checked, in its place unless it is 0, with one load of the leaf; the new value.
    template <typename TNewValue>
    int64_t ReplaceValueAt(int32_t SessionID, const TSKNKeyPath& Path, int32_t PageNo,
                           TNewValue NewValueOf, int32_t& Value);
    void InsertEntry(int32_t SessionID, int32_t PageNo, int32_t Value);
    void DeleteEntry(int32_t SessionID, int32_t PageNo, int32_t Value);
};

class TSKNBTreeRecordPageIndex : public TSKNBTreePageIndex {
public:
    using TSKNBTreePageIndex::TSKNBTreePageIndex;

    // Value < MaxRecordsOnPage; Amount is not looked at.
    bool CanAddToPage(int32_t Value, int32_t Amount) override;

    bool FindPageForNewRecord(int32_t SessionID, int32_t& PageNo);
    void AddRecord(int32_t SessionID, int32_t PageNo, int32_t AddCount);
    // The page's count becomes NewItemCount; at 0 its entry goes.
    void DeleteRecord(int32_t SessionID, int32_t PageNo, int32_t NewItemCount);
    // False for an empty index.
    bool GetFirstRecordPage(int32_t SessionID, int32_t& PageNo);
    bool GetLastRecordPage(int32_t SessionID, int32_t& PageNo);
    // The neighbouring page in page-number order; false at the end; 20104 / 20105 for a page
    // that is not in the index.
    bool GetNextRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& NextPageNo);
    bool GetPriorRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& PriorPageNo);
    // The first Most pages listed above PageNo (listed or not), in page-number order, found by
    // one search and a walk along the leaves; how many were put into Pages.
    int32_t ListRecordPagesAfter(int32_t SessionID, int32_t PageNo, int32_t* Pages, int32_t Most);
    // Record numbers count from 0 over the pages in page-number order.
    void GetRecordByRecNo(int32_t SessionID, int64_t RecNo, int32_t& PageNo, int32_t& RecNoOnPage);
    void GetRecNoByRecord(int32_t SessionID, int32_t PageNo, int32_t RecNoOnPage, int64_t& RecNo);
    // 20292 when the counts do not add up to StoredRecordCount.
    void Validate(int32_t SessionID, int64_t StoredRecordCount);

    int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
    void SetMaxRecordsOnPage(int32_t Value) { FMaxRecordsOnPage = Value; }

private:
    // The page after (Forward) or before CurrentPageNo; UnknownCode when it is not listed.
    bool StepRecordPage(int32_t SessionID, int32_t CurrentPageNo, bool Forward, int32_t& PageNo,
                        int32_t UnknownCode);

    int32_t FMaxRecordsOnPage = 0;
};

class TSKNBTreeBlobPageIndex : public TSKNBTreePageIndex {
public:
    using TSKNBTreePageIndex::TSKNBTreePageIndex;

    // Value + Amount < the page data size - 2.
    bool CanAddToPage(int32_t Value, int32_t Amount) override;

    bool FindPageForNewBlob(int32_t SessionID, int32_t BlobSize, int32_t& PageNo);
    void AddBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo);
    void DeleteBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo);
    // The page's used bytes; -1 when it is not in the index.
    int32_t GetBlobPageAllocatedSpace(int32_t SessionID, int32_t PageNo);
};
