// Record pages of disk tables.

#include "engine/storage/tables/record_pages.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/file/page_cache.h"

// Example: 4000 data bytes and 100-byte records give 31992 / 801 = 39 slots, which take 5 bitmap
// bytes plus 3900 record bytes; 40 slots would need 4005.
int32_t MaxRecordsOnRecordPage(int32_t PageDataSize, int32_t RecordBufferSize) {
    // Each slot costs its bytes and one eighth of a byte of bitmap: counted in bits, so that no
    // rounding of a fraction decides whether a record fits.
    if (PageDataSize < 1 || RecordBufferSize < 1) return 0;
    // The byte held back covers the bitmap's last, partly used byte, so the rounded-up bitmap
    // always fits together with the slots.
    const int64_t Bits = (int64_t{PageDataSize} - 1) * 8;
    return static_cast<int32_t>(Bits / (int64_t{RecordBufferSize} * 8 + 1));
}

TSKNSmallRecordPage::TSKNSmallRecordPage(TSKNPage* Page, int32_t RecordBufferSize,
                                         int32_t MaxRecordsOnPage)
    : TSKNSmallRecordPage(Page, Page->PageData(), Page->PageDataSize(), Page->PageNo(),
                          RecordBufferSize, MaxRecordsOnPage) {}

TSKNSmallRecordPage::TSKNSmallRecordPage(const uint8_t* Data, int32_t DataSize, int32_t PageNo,
                                         int32_t RecordBufferSize, int32_t MaxRecordsOnPage)
    : TSKNSmallRecordPage(nullptr, const_cast<uint8_t*>(Data), DataSize, PageNo, RecordBufferSize,
                          MaxRecordsOnPage) {}

TSKNSmallRecordPage::TSKNSmallRecordPage(TSKNPage* Page, uint8_t* Data, int32_t DataSize,
                                         int32_t PageNo, int32_t RecordBufferSize,
                                         int32_t MaxRecordsOnPage)
    : LPage(Page),
      FData(Data),
      FPageNo(PageNo),
      FRecordBufferSize(RecordBufferSize),
      FMaxRecordsOnPage(MaxRecordsOnPage),
      FRecordDataOffset((MaxRecordsOnPage + 7) / 8) {
    // FRecordDataOffset rounds the bitmap up to whole bytes, so 39 slots take 5. Needed is summed
    // in 64 bits so that a large slot count times a large record size cannot wrap before it is
    // compared with DataSize.
    const int64_t Needed =
        int64_t{FRecordDataOffset} + int64_t{MaxRecordsOnPage} * int64_t{RecordBufferSize};
    // The limit is 65536 slots because IDOfSlot stores the slot number in the 16-bit PageItemNo,
    // which names slots 0 to 65535.
    if (MaxRecordsOnPage < 1 || RecordBufferSize < 1 ||
        MaxRecordsOnPage > std::numeric_limits<uint16_t>::max() + 1 || Needed > DataSize)
        throw ESKNException(ecRecordPageCapacityInvalid, "Invalid number of records on page");
}

uint8_t* TSKNSmallRecordPage::Bitmap() const { return FData; }

uint8_t* TSKNSmallRecordPage::Slot(int32_t SlotNo) const {
    // The constructor's size check keeps every slot from 0 to FMaxRecordsOnPage - 1 inside the
    // data area.
    return FData + FRecordDataOffset + static_cast<int64_t>(SlotNo) * FRecordBufferSize;
}

void TSKNSmallRecordPage::MarkChanged() {
    if (LPage == nullptr)
        throw ESKNException(ecRecordPageCapacityInvalid, "A copy of a record page is not changed");
    LPage->SetIsDirty(true);
}

bool TSKNSmallRecordPage::IsSlotUsed(int32_t SlotNo) const {
    if (SlotNo < 0 || SlotNo >= FMaxRecordsOnPage) return false;
    return (Bitmap()[SlotNo / 8] & (1u << (SlotNo % 8))) != 0;
}

void TSKNSmallRecordPage::SetSlotUsed(int32_t SlotNo, bool Used) {
    uint8_t& Byte = Bitmap()[SlotNo / 8];
    const auto Mask = static_cast<uint8_t>(1u << (SlotNo % 8));
    // MarkChanged runs before the write, so a view of a copy raises while its bitmap is still
    // untouched.
    MarkChanged();
    Byte = Used ? static_cast<uint8_t>(Byte | Mask) : static_cast<uint8_t>(Byte & ~Mask);
}

TSKNPageItemID TSKNSmallRecordPage::IDOfSlot(int32_t SlotNo) const {
    TSKNPageItemID ID;
    ID.PageNo = FPageNo;
    ID.PageItemNo = static_cast<uint16_t>(SlotNo);
    return ID;
}

int32_t TSKNSmallRecordPage::FindUsedSlot(int32_t From, int32_t Step) const {
    for (int32_t SlotNo = From; SlotNo >= 0 && SlotNo < FMaxRecordsOnPage; SlotNo += Step) {
        // A whole byte without a used slot is stepped over at once.
        if (Bitmap()[SlotNo / 8] == 0) {
            // Example going forward from slot 10 with byte 1 zero: SlotNo jumps to 15 and the
            // loop's step makes it 16, the first slot of byte 2. Going backward it jumps to 8 and
            // the step makes it 7.
            SlotNo = Step > 0 ? (SlotNo / 8) * 8 + 7 : (SlotNo / 8) * 8;
            continue;
        }
        if (IsSlotUsed(SlotNo)) return SlotNo;
    }
    return -1;
}

void TSKNSmallRecordPage::AddRecord(const uint8_t* RecordBuffer, TSKNPageItemID& RecordID) {
    int32_t SlotNo = 0;
    while (SlotNo < FMaxRecordsOnPage && IsSlotUsed(SlotNo)) ++SlotNo;
    if (SlotNo >= FMaxRecordsOnPage)
        throw ESKNException(ecRecordPageFull, "Cannot add record to page. Page is full");
    std::memcpy(Slot(SlotNo), RecordBuffer, static_cast<size_t>(FRecordBufferSize));
    SetSlotUsed(SlotNo, true);
    RecordID = IDOfSlot(SlotNo);
}

bool TSKNSmallRecordPage::UpdateRecord(const uint8_t* RecordBuffer,
                                       const TSKNPageItemID& RecordID) {
    // IsSlotUsed also turns away an item number at or beyond the slot count, so the memcpy stays
    // inside the page.
    if (!IsSlotUsed(RecordID.PageItemNo)) return false;
    MarkChanged();
    std::memcpy(Slot(RecordID.PageItemNo), RecordBuffer, static_cast<size_t>(FRecordBufferSize));
    return true;
}

bool TSKNSmallRecordPage::DeleteRecord(const TSKNPageItemID& RecordID) {
    if (!IsSlotUsed(RecordID.PageItemNo)) return false;
    // Only the bit is cleared; the record's bytes stay in the slot, which is what lets
    // RestoreRecord bring the record back.
    SetSlotUsed(RecordID.PageItemNo, false);
    return true;
}

void TSKNSmallRecordPage::RestoreRecord(const TSKNPageItemID& RecordID) {
    // An item number beyond the slot count is ignored; otherwise the bit is set without checking
    // whether the slot was in use.
    if (RecordID.PageItemNo < FMaxRecordsOnPage) SetSlotUsed(RecordID.PageItemNo, true);
}

const uint8_t* TSKNSmallRecordPage::StoredRecord(const TSKNPageItemID& RecordID) const {
    return IsSlotUsed(RecordID.PageItemNo) ? Slot(RecordID.PageItemNo) : nullptr;
}

bool TSKNSmallRecordPage::GetRecordBuffer(const TSKNPageItemID& RecordID,
                                          uint8_t* RecordBuffer) const {
    const uint8_t* Stored = StoredRecord(RecordID);
    if (Stored == nullptr) return false;
    std::memcpy(RecordBuffer, Stored, static_cast<size_t>(FRecordBufferSize));
    return true;
}

int32_t TSKNSmallRecordPage::CountUsedSlotsBelow(int32_t Limit) const {
    int32_t Count = 0;
    // Example: Limit 13 counts all of byte 0, then byte 1 masked with (1 << 5) - 1, which covers
    // slots 8 to 12.
    for (int32_t i = 0; i < Limit / 8; ++i) Count += std::popcount(Bitmap()[i]);
    if (Limit % 8 > 0)
        Count +=
            std::popcount(static_cast<uint8_t>(Bitmap()[Limit / 8] & ((1u << (Limit % 8)) - 1)));
    return Count;
}

// Bits past the last slot may hold anything in a damaged page: they are not counted.
int64_t TSKNSmallRecordPage::GetRecordCount() const {
    return CountUsedSlotsBelow(FMaxRecordsOnPage);
}

void TSKNSmallRecordPage::GetFirstRecordID(TSKNPageItemID& RecordID) const {
    const int32_t SlotNo = FindUsedSlot(0, 1);
    if (SlotNo < 0)
        throw ESKNException(ecRecordPageFirstNotFound,
                            "Record not found. PageNo=%d, PageRecordCount=%d",
                            {FPageNo, GetRecordCount()});
    RecordID = IDOfSlot(SlotNo);
}

void TSKNSmallRecordPage::GetLastRecordID(TSKNPageItemID& RecordID) const {
    const int32_t SlotNo = FindUsedSlot(FMaxRecordsOnPage - 1, -1);
    if (SlotNo < 0) throw ESKNException(ecRecordPageLastNotFound, "Record not found");
    RecordID = IDOfSlot(SlotNo);
}

bool TSKNSmallRecordPage::GetNextRecordID(TSKNPageItemID& RecordID) const {
    // The number is widened to int32_t: from slot 65535 the search starts at 65536, which is never
    // below the slot count, so the result is false rather than a wrap to slot 0.
    const int32_t SlotNo = FindUsedSlot(int32_t{RecordID.PageItemNo} + 1, 1);
    if (SlotNo < 0) return false;
    RecordID = IDOfSlot(SlotNo);
    return true;
}

bool TSKNSmallRecordPage::GetPriorRecordID(TSKNPageItemID& RecordID) const {
    // A slot number beyond the page (a damaged ID) has every used slot below it.
    const int32_t From = std::min<int32_t>(RecordID.PageItemNo, FMaxRecordsOnPage) - 1;
    const int32_t SlotNo = FindUsedSlot(From, -1);
    if (SlotNo < 0) return false;
    RecordID = IDOfSlot(SlotNo);
    return true;
}

void TSKNSmallRecordPage::GetRecordID(int32_t RecNoOnPage, TSKNPageItemID& RecordID) const {
    int32_t Seen = 0;
    // RecNoOnPage counts from 0, so 0 picks the first used slot; a negative number never matches
    // and ends in 20146.
    for (int32_t SlotNo = FindUsedSlot(0, 1); SlotNo >= 0; SlotNo = FindUsedSlot(SlotNo + 1, 1)) {
        if (Seen == RecNoOnPage) {
            RecordID = IDOfSlot(SlotNo);
            return;
        }
        ++Seen;
    }
    throw ESKNException(ecRecordSlotNotFound, "Record not found");
}

void TSKNSmallRecordPage::GetRecNoOnPage(const TSKNPageItemID& RecordID,
                                         int32_t& RecNoOnPage) const {
    // A free slot gets the number that the next used slot above it has. The clamp keeps Limit
    // within CountUsedSlotsBelow's required range.
    RecNoOnPage = CountUsedSlotsBelow(std::min<int32_t>(RecordID.PageItemNo, FMaxRecordsOnPage));
}
