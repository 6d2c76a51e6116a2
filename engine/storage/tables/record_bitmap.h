// The record bitmap of a cursor: which records of its table the cursor sees while its view is
// restricted by a filter, a range or a distinct setting. Record based, a bit stands for a
// record ID (the table's numbering, in physical order); index based, for a position in the
// cursor's index (the key path's bitmap number, in index order). A visible record's number is
// its rank among the set bits. Invariants: bit numbers fit the bits array's 32-bit count;
// reads past the size answer "not there" and writes past it grow the size first.
#pragma once

#include <cstdint>

#include "engine/storage/btree/index.h"
#include "engine/storage/core/containers.h"

class TSKNKeyPath;

// What a record bitmap needs of the table whose records its bits stand for; the table object
// implements it.
class TSKNRecordBitmapTable {
public:
    virtual ~TSKNRecordBitmapTable() = default;
    // The table's numbering of its records as bits, and back.
    virtual int64_t RecordIDToBitNo(const TSKNPageItemID& RecordID) = 0;
    virtual TSKNPageItemID BitNoToRecordID(int64_t BitNo) = 0;
    // The largest entry count of a page of the index IndexID: the base of the bit numbers of
    // its positions.
    virtual int32_t IndexMaxEntriesPerPage(int32_t IndexID) = 0;
    // The record store's change counter.
    virtual int32_t RecordTableState() = 0;
};

class TSKNRecordBitmap final : public TSKNIndexPositionBitmap {
public:
    // Empty and inactive, record based, table state -1; 10425 without a table.
    explicit TSKNRecordBitmap(TSKNRecordBitmapTable* aTableData);
    TSKNRecordBitmap(const TSKNRecordBitmap&) = delete;
    TSKNRecordBitmap& operator=(const TSKNRecordBitmap&) = delete;

    // The number of set bits.
    int64_t GetRecordCount() const;
    // The number of set bits before the record's bit, plus 1; -1 when the bit lies at or
    // beyond the size.
    int64_t GetRecNoByRecordID(const TSKNPageItemID& RecordID);
    int64_t GetRecNoByIndexPos(int32_t IndexID, const TSKNKeyPath& IndexPos);
    // The RecNo-th set bit (from 1) as a record ID or an index position: 30608 / 30609 for a
    // number below 1, the bits array's 10428 for one above the count.
    TSKNPageItemID GetRecordIDByRecNo(int64_t RecNo);
    void GetIndexPosByRecNo(int32_t IndexID, TSKNKeyPath& IndexPos, int64_t RecNo);
    // The record's bit; false when it lies at or beyond the size.
    bool IsRecordVisible(const TSKNPageItemID& RecordID);
    bool IsRecordVisible(int32_t IndexID, const TSKNKeyPath& IndexPos) override;
    // Set or clear the record's bit, growing the size to reach it. A record ID does not tell
    // an index position, so on an index-based bitmap these clear the whole bitmap instead.
    void ShowRecord(const TSKNPageItemID& RecordID);
    void HideRecord(const TSKNPageItemID& RecordID);
    void ShowRecord(int32_t IndexID, const TSKNKeyPath& IndexPos);
    void HideRecord(int32_t IndexID, const TSKNKeyPath& IndexPos) override;
    // Every bit of the current size set.
    void SetAllBits();
    // Inactive and size 0.
    void Clear();
    // The next set bit after (forward) or before (backward) the current record's, or from
    // the first or last bit with Restart; its record ID in FoundRecordID.
    bool FindRecord(bool Restart, bool GoForward, const TSKNPageItemID& CurRecordID,
                    TSKNPageItemID& FoundRecordID);
    // The same over index positions; the found position is written into FoundRecordIndexPos.
    bool FindRecord(bool Restart, bool GoForward, const TSKNKeyPath& CurIndexPos,
                    TSKNKeyPath& FoundRecordIndexPos, int32_t IndexID);

    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    bool IndexBased() const { return FIndexBased; }
    void SetIndexBased(bool Value) { FIndexBased = Value; }
    int32_t TableState() const { return FTableState; }
    void SetTableState(int32_t Value) { FTableState = Value; }
    int64_t Size() const { return FBitmap.Size(); }
    // 30611 for a size outside 0 .. the largest 32-bit count.
    void SetSize(int64_t Value);
    // The table's record store has changed since the bits were made.
    bool Outdated() const { return FTableData->RecordTableState() != FTableState; }
    TSKNRecordBitmapTable* TableData() const { return FTableData; }
    const TSKNBitsArray& Bitmap() const { return FBitmap; }

private:
    int64_t IndexPosToBitNo(int32_t IndexID, const TSKNKeyPath& IndexPos) const;
    int64_t RecNoOfBit(int64_t BitNo) const;
    bool IsBitSet(int64_t BitNo) const;
    // Sets or clears the bit, growing the size first when it lies beyond it.
    void SetBitGrowing(int64_t BitNo, bool Value);
    // The RecNo-th set bit; BelowOneCode names the caller's refusal of a number below 1.
    int32_t BitNoOfRecNo(int64_t RecNo, int32_t BelowOneCode) const;
    bool FindBit(bool Restart, bool GoForward, int64_t CurBitNo, int32_t& FoundBitNo) const;

    TSKNBitsArray FBitmap;
    TSKNRecordBitmapTable* FTableData = nullptr;
    bool FActive = false;
    bool FIndexBased = false;
    int32_t FTableState = -1;
};

// Fills the cursor's ClearRecordBitmap service (the engine's start-up does it) and takes it
// out again.
void InstallRecordBitmapServices();
void RemoveRecordBitmapServices();
