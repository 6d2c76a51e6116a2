// Record pages: the pages of type ptTableRecord that hold a disk table's records. After the page
// header the data area starts with a slot bitmap of ceil(MaxRecordsOnPage / 8) bytes (bit i, in
// byte i div 8 under mask 1 shl (i mod 8), is set while slot i holds a record), followed by
// MaxRecordsOnPage slots of RecordBufferSize bytes each; the rest of the page is unused.
// Invariants: every slot lies inside the page's data area; bits at or above MaxRecordsOnPage are
// never read or written, so a damaged bitmap byte cannot name a slot outside the page; a free
// slot keeps whatever bytes it held.
#pragma once

#include <cstdint>

#include "engine/storage/core/containers.h"

class TSKNPage;

// How many records of RecordBufferSize bytes a page with PageDataSize bytes of data holds, each
// with its bitmap bit: floor((PageDataSize - 1) / (RecordBufferSize + 1/8)); 0 when not one
// fits. The largest record that fits is PageDataSize - 2 bytes.
// REQUIRES: RecordBufferSize > 0.
int32_t MaxRecordsOnRecordPage(int32_t PageDataSize, int32_t RecordBufferSize);

// A view of one record page for one operation. It does not own the page and neither fetches
// nor releases it; a change sets the page's dirty flag. Slot numbers given by callers are
// checked against the page's slot count: a slot outside it is a free one.
class TSKNSmallRecordPage {
public:
    // 20140 when the slots do not fit the page's data area (or no slot is asked for, or more
    // than a record ID's item number can name).
    TSKNSmallRecordPage(TSKNPage* Page, int32_t RecordBufferSize, int32_t MaxRecordsOnPage);
    // A view for reading only of a copy of a page's data area (DataSize bytes) taken from page
    // PageNo; a change through it raises 20140 before it touches a byte.
    TSKNSmallRecordPage(const uint8_t* Data, int32_t DataSize, int32_t PageNo,
                        int32_t RecordBufferSize, int32_t MaxRecordsOnPage);
    TSKNSmallRecordPage(const TSKNSmallRecordPage&) = delete;
    TSKNSmallRecordPage& operator=(const TSKNSmallRecordPage&) = delete;

    // Stores RecordBufferSize bytes in the lowest free slot; 20141 when the page is full.
    void AddRecord(const uint8_t* RecordBuffer, TSKNPageItemID& RecordID);
    // False when the slot is free.
    bool UpdateRecord(const uint8_t* RecordBuffer, const TSKNPageItemID& RecordID);
    bool DeleteRecord(const TSKNPageItemID& RecordID);
    bool GetRecordBuffer(const TSKNPageItemID& RecordID, uint8_t* RecordBuffer) const;
    // The stored bytes of a used slot; nullptr for a free one. Valid while the page is held.
    const uint8_t* StoredRecord(const TSKNPageItemID& RecordID) const;
    // Sets the slot's bit again: undoes a DeleteRecord of this operation.
    void RestoreRecord(const TSKNPageItemID& RecordID);

    int64_t GetRecordCount() const;
    // 20143 / 20144 when no slot is used.
    void GetFirstRecordID(TSKNPageItemID& RecordID) const;
    void GetLastRecordID(TSKNPageItemID& RecordID) const;
    // The nearest used slot above / below RecordID's slot; false when there is none.
    bool GetNextRecordID(TSKNPageItemID& RecordID) const;
    bool GetPriorRecordID(TSKNPageItemID& RecordID) const;
    // The used slot with RecNoOnPage used slots below it; 20146 when there are fewer.
    void GetRecordID(int32_t RecNoOnPage, TSKNPageItemID& RecordID) const;
    // The number of used slots below RecordID's slot.
    void GetRecNoOnPage(const TSKNPageItemID& RecordID, int32_t& RecNoOnPage) const;

    bool IsSlotUsed(int32_t Slot) const;
    int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
    int32_t RecordDataOffset() const { return FRecordDataOffset; }

private:
    TSKNSmallRecordPage(TSKNPage* Page, uint8_t* Data, int32_t DataSize, int32_t PageNo,
                        int32_t RecordBufferSize, int32_t MaxRecordsOnPage);
    // Marks the page changed; a view of a copy refuses (20140).
    void MarkChanged();
    uint8_t* Bitmap() const;
    uint8_t* Slot(int32_t SlotNo) const;
    void SetSlotUsed(int32_t SlotNo, bool Used);
    // The first used slot at or after From (Step 1) or at or before it (Step -1); -1 for none.
    int32_t FindUsedSlot(int32_t From, int32_t Step) const;
    TSKNPageItemID IDOfSlot(int32_t SlotNo) const;
    // Used slots among the first Limit. REQUIRES: 0 <= Limit <= MaxRecordsOnPage.
    int32_t CountUsedSlotsBelow(int32_t Limit) const;

    TSKNPage* LPage;  // nullptr for a view of a copy
    uint8_t* FData;
    int32_t FPageNo;
    int32_t FRecordBufferSize;
    int32_t FMaxRecordsOnPage;
    int32_t FRecordDataOffset;
};
