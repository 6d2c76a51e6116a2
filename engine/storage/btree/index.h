// The abstract index of a table: the operations every index kind offers (navigation in key
// order, record numbers, range searches, uniqueness tests, keeping entries in step with the
// records) and the link to the manager that owns it. An index keeps a copy of its definition
// of its own; the stored definition lives with the manager, which copies back what the index
// changes (its root page). Index positions are key paths the kind creates and frees.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/core/containers.h"

class TSKNCursor;
class TSKNIndex;
class TSKNIndexDef;
class TSKNIndexPositionCache;
class TSKNKeyPath;
class TSKNKeyTable;
class TSKNPageManager;
class TSKNScanSearchCondition;

// What an index asks of the manager that owns it. The table layer's index manager fills it
// in; the index kinds, which lie beneath that layer, reach the manager only through it.
class TSKNIndexOwner {
public:
    virtual ~TSKNIndexOwner() = default;
    // The page store the index takes its pages from: the temporary store for a temporary
    // index, the table's own otherwise.
    virtual TSKNPageManager* GetPageManager(const TSKNIndex& Index) = 0;
    // The table whose records the indexes key: its fields, its record size and its stored
    // records.
    virtual TSKNKeyTable* GetKeyTable() = 0;
};

// What an index asks of a bitmap whose bits stand for positions in the index (a key path's
// bitmap number). The table layer's record bitmap implements it.
class TSKNIndexPositionBitmap {
public:
    virtual ~TSKNIndexPositionBitmap() = default;
    // Whether the record at the position is shown; false when its bit lies beyond the bitmap.
    virtual bool IsRecordVisible(int32_t IndexID, const TSKNKeyPath& IndexPos) = 0;
    virtual void HideRecord(int32_t IndexID, const TSKNKeyPath& IndexPos) = 0;
};

// What a direct seek of an index found.
enum class TSKNIndexSeek : uint8_t {
    Found,
    NotFound,
    // The kind offers no direct seek: the caller searches the general way.
    NotOffered
};

class TSKNIndex {
public:
    // Starts without a definition.
    explicit TSKNIndex(TSKNIndexOwner* IndexManager);
    virtual ~TSKNIndex();
    TSKNIndex(const TSKNIndex&) = delete;
    TSKNIndex& operator=(const TSKNIndex&) = delete;

    // Keeps a copy of aIndexDef (unless it is already the index's own). A kind then creates
    // its first page, writes its number into aIndexDef's RootPageNo and, with a cursor,
    // enters every record of the table.
    virtual void CreateIndex(TSKNCursor* Cursor, TSKNIndexDef& aIndexDef);
    // Gives back every page of the index.
    virtual void DropIndex(int32_t SessionID) = 0;
    // Removes every entry.
    virtual void EmptyIndex(int32_t SessionID) = 0;
    // Replaces the index's copy of its definition by a new copy of aIndexDef.
    virtual void OpenIndex(const TSKNIndexDef& aIndexDef);
    // Drops the index and creates it again from the table's records.
    virtual void RebuildTemporaryIndex(TSKNCursor* Cursor) = 0;
    // Moves to the next or prior record in key order (the first or last one when the
    // navigation stands on its first or last position) and reads it.
    virtual void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                 TSKNIndexPositionCache* IndexPositionCache,
                                 int32_t TableState) = 0;
    // The same when the current record is gone: moves on from where the key still in the
    // navigation's record buffer would stand.
    virtual void GetClosestRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                        TSKNIndexPositionCache* IndexPositionCache,
                                        int32_t TableState) = 0;
    virtual TSKNKeyPath* CreateIndexPosition() = 0;
    // Frees the position and clears the reference.
    virtual void FreeIndexPosition(TSKNKeyPath*& IndexPosition) = 0;
    // The position of the record (its values in RecordBuffer); false without an entry for it.
    virtual bool GetIndexPosition(int32_t SessionID, const TSKNPageItemID& RecordID,
                                  const uint8_t* RecordBuffer, TSKNKeyPath* IndexPosition) = 0;
    // Negative, 0 or positive as the first position lies before, at or after the second.
    virtual int32_t CompareRecordPositionsInIndex(const TSKNKeyPath* RecordPosition1,
                                                  const TSKNKeyPath* RecordPosition2) = 0;
    // The 1-based place of the record in key order.
    virtual int64_t GetRecNoByRecordID(int32_t SessionID, const TSKNPageItemID& RecordID,
                                       const uint8_t* RecordBuffer) = 0;
    virtual TSKNPageItemID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) = 0;
    // Walking in key order, hides every visible record whose first DistinctFieldCount key
    // columns equal those of the last visible record kept.
    virtual void ApplyDistinctToRecordBitmap(int32_t SessionID, TSKNIndexPositionBitmap& Bitmap,
                                             int32_t DistinctFieldCount) = 0;
    // The state of a series of FindRecord calls.
    virtual void* CreateSearchInfo() = 0;
    virtual void FreeSearchInfo(void* SearchInfo) = 0;
    // The first (Restart) or next record, in the given direction, of the range the start
    // condition opens and the end condition (may be nullptr) closes: its ID and key values.
    // False at the end of the range.
    virtual bool FindRecord(int32_t SessionID, bool Restart, bool GoForward,
                            const TSKNScanSearchCondition* StartScanCondition,
                            const TSKNScanSearchCondition* EndScanCondition, uint8_t* RecordBuffer,
                            TSKNPageItemID& RecordID, void* SearchInfo) = 0;
    // The first entry in key order whose first KeyFieldCount key columns compare with those of
    // KeyRecordBuffer (a record of the table) as Condition asks (scGreaterEqual or scGreater):
    // its position and its record's ID. Every record of the index counts (no range, filter or
    // distinct key of a view). A kind without such a seek answers NotOffered. Near, when
    // given, is a position taken in the index as it is now (the last one a cursor used): a key
    // that falls inside that position's page of entries is sought there alone.
    virtual TSKNIndexSeek SeekKey(int32_t SessionID, const uint8_t* KeyRecordBuffer,
                                  int32_t KeyFieldCount, TSKNSearchCondition Condition,
                                  TSKNKeyPath& Position, TSKNPageItemID& RecordID,
                                  const TSKNKeyPath* Near);
    // The two records over the first IndexFieldCount key columns, with the columns' order
    // and case settings: negative, 0 or positive.
    virtual int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                                int32_t IndexFieldCount) = 0;
    // Orders two key conditions of this index as range bounds; the lower one is negative.
    virtual int32_t CompareConditions(const TSKNScanSearchCondition& Condition1,
                                      const TSKNScanSearchCondition& Condition2) = 0;
    virtual int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                              const TSKNScanSearchCondition* RangeCondition1,
                                              const TSKNScanSearchCondition* RangeCondition2) = 0;
    // For a unique or primary index, false when a record with the same key exists; true for
    // any other index.
    virtual bool CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) = 0;
    // True when the key does not change, else as CanInsertRecord for the new values.
    virtual bool CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                                 const uint8_t* NewRecordBuffer) = 0;
    // The entry of the cursor's current record (CurrentRecordBuffer, CurrentRecordID).
    virtual void InsertRecord(TSKNCursor* Cursor) = 0;
    virtual void DeleteRecord(TSKNCursor* Cursor) = 0;
    // Called before (true) and after (false) a changed record is stored; the kind moves the
    // entry between the two.
    virtual void UpdateRecord(TSKNCursor* Cursor, bool BeforeNewRecordIsStored) = 0;
    // The most entries a page of this index holds: the base of index-position bit numbers.
    virtual int32_t GetMaxEntriesPerPage() = 0;
    virtual void GetRecordIDByIndexPosition(int32_t SessionID, const TSKNKeyPath* IndexPos,
                                            TSKNPageItemID& RecordID) = 0;

    // The index's own copy of its definition; nullptr before it is created or opened.
    TSKNIndexDef* IndexDef() const { return FIndexDef.get(); }
    TSKNIndexOwner* IndexManager() const { return FIndexManager; }

protected:
    std::unique_ptr<TSKNIndexDef> FIndexDef;
    TSKNIndexOwner* FIndexManager = nullptr;
};
