// The record bitmap of a cursor.

#include "engine/storage/tables/record_bitmap.h"

#include <algorithm>
#include <limits>

#include "engine/storage/btree/keys.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"

namespace {

// The bits array counts in int32_t. Sizes may reach this value, but bit numbers stop one below it
// so that BitNo + 1 still fits as a size.
constexpr int64_t LargestBitCount = std::numeric_limits<int32_t>::max();

void RefuseBitNo(int64_t BitNo) {
    throw ESKNException(ecRecordBitmapBitNoInvalid,
                        "Record bitmap cannot hold bit no = %d: at most %d bits",
                        {BitNo, LargestBitCount});
}

}  // namespace

TSKNRecordBitmap::TSKNRecordBitmap(TSKNRecordBitmapTable* aTableData) : FTableData(aTableData) {
    if (!aTableData) throw ESKNException(ecRecordBitmapTableMissing, SKNNilPointerMessage);
}

int64_t TSKNRecordBitmap::GetRecordCount() const { return FBitmap.NonZeroBitCount(); }

void TSKNRecordBitmap::SetSize(int64_t Value) {
    if (Value < 0 || Value > LargestBitCount)
        throw ESKNException(ecRecordBitmapSizeInvalid,
                            "Record bitmap cannot have %d bits: at most %d",
                            {Value, LargestBitCount});
    // The range check above makes the narrowing cast exact.
    FBitmap.SetSize(static_cast<int32_t>(Value));
}

int64_t TSKNRecordBitmap::IndexPosToBitNo(int32_t IndexID, const TSKNKeyPath& IndexPos) const {
    return IndexPos.GetBitmapRecNoByIndexPosition(FTableData->IndexMaxEntriesPerPage(IndexID));
}

bool TSKNRecordBitmap::IsBitSet(int64_t BitNo) const {
    if (BitNo < 0) RefuseBitNo(BitNo);
    // A bit at or beyond the size reads as clear, so a record whose bit was never written is not
    // visible.
    return BitNo < FBitmap.Size() && FBitmap.GetBit(static_cast<int32_t>(BitNo));
}

int64_t TSKNRecordBitmap::RecNoOfBit(int64_t BitNo) const {
    if (BitNo < 0) RefuseBitNo(BitNo);
    if (BitNo >= FBitmap.Size()) return -1;
    int32_t Bit = static_cast<int32_t>(BitNo);
    // The rank counts the bit itself when it is set.
    int64_t SetBefore = static_cast<int64_t>(FBitmap.GetBitPositionByBitNo(Bit)) + 1 -
                        (FBitmap.GetBit(Bit) ? 1 : 0);
    return SetBefore + 1;
}

void TSKNRecordBitmap::SetBitGrowing(int64_t BitNo, bool Value) {
    if (BitNo < 0 || BitNo >= LargestBitCount) RefuseBitNo(BitNo);
    if (BitNo >= FBitmap.Size()) FBitmap.SetSize(static_cast<int32_t>(BitNo + 1));
    FBitmap.SetBit(static_cast<int32_t>(BitNo), Value);
}

int32_t TSKNRecordBitmap::BitNoOfRecNo(int64_t RecNo, int32_t BelowOneCode) const {
    // Record numbers count from 1 and positions from 0: RecNo 3 asks for position 2, the third set
    // bit.
    if (RecNo < 1)
        throw ESKNException(BelowOneCode, "Invalid record number %d: records count from 1",
                            {RecNo});
    // A number past every 32-bit position is past the count too: the bits array says so.
    return FBitmap.GetBitNoByBitPosition(
        static_cast<int32_t>(std::min(RecNo - 1, LargestBitCount)));
}

int64_t TSKNRecordBitmap::GetRecNoByRecordID(const TSKNPageItemID& RecordID) {
    // A record ID whose bit lies at or beyond the size gives -1, since RecNoOfBit reads no bit
    // past the size.
    return RecNoOfBit(FTableData->RecordIDToBitNo(RecordID));
}

int64_t TSKNRecordBitmap::GetRecNoByIndexPos(int32_t IndexID, const TSKNKeyPath& IndexPos) {
    return RecNoOfBit(IndexPosToBitNo(IndexID, IndexPos));
}

TSKNPageItemID TSKNRecordBitmap::GetRecordIDByRecNo(int64_t RecNo) {
    return FTableData->BitNoToRecordID(BitNoOfRecNo(RecNo, ecRecordBitmapRecNoBelowOne));
}

void TSKNRecordBitmap::GetIndexPosByRecNo(int32_t IndexID, TSKNKeyPath& IndexPos, int64_t RecNo) {
    int32_t BitNo = BitNoOfRecNo(RecNo, ecRecordBitmapIndexRecNoBelowOne);
    IndexPos.FillItemsByBitmapRecNo(BitNo, FTableData->IndexMaxEntriesPerPage(IndexID));
}

bool TSKNRecordBitmap::IsRecordVisible(const TSKNPageItemID& RecordID) {
    return IsBitSet(FTableData->RecordIDToBitNo(RecordID));
}

bool TSKNRecordBitmap::IsRecordVisible(int32_t IndexID, const TSKNKeyPath& IndexPos) {
    return IsBitSet(IndexPosToBitNo(IndexID, IndexPos));
}

void TSKNRecordBitmap::ShowRecord(const TSKNPageItemID& RecordID) {
    // Clear also makes the bitmap inactive, so Active() turns false and every record reads as not
    // visible.
    if (FIndexBased) return Clear();
    SetBitGrowing(FTableData->RecordIDToBitNo(RecordID), true);
}

void TSKNRecordBitmap::HideRecord(const TSKNPageItemID& RecordID) {
    if (FIndexBased) return Clear();
    SetBitGrowing(FTableData->RecordIDToBitNo(RecordID), false);
}

void TSKNRecordBitmap::ShowRecord(int32_t IndexID, const TSKNKeyPath& IndexPos) {
    SetBitGrowing(IndexPosToBitNo(IndexID, IndexPos), true);
}

void TSKNRecordBitmap::HideRecord(int32_t IndexID, const TSKNKeyPath& IndexPos) {
    SetBitGrowing(IndexPosToBitNo(IndexID, IndexPos), false);
}

// Bits beyond the current size stay unset; call SetSize first to cover more.
void TSKNRecordBitmap::SetAllBits() { FBitmap.SetAllBits(); }

void TSKNRecordBitmap::Clear() {
    FActive = false;
    // FTableState is left as it is, so Outdated() answers as it did before.
    FBitmap.SetSize(0);
}

bool TSKNRecordBitmap::FindBit(bool Restart, bool GoForward, int64_t CurBitNo,
                               int32_t& FoundBitNo) const {
    // A current bit outside the bits still has a direction: backward from past the end finds
    // the last set bit, forward from before the start the first.
    int64_t Start = std::clamp<int64_t>(CurBitNo, -1, FBitmap.Size());
    return FBitmap.Find(Restart, GoForward, static_cast<int32_t>(Start), FoundBitNo);
}

bool TSKNRecordBitmap::FindRecord(bool Restart, bool GoForward, const TSKNPageItemID& CurRecordID,
                                  TSKNPageItemID& FoundRecordID) {
    // With Restart, CurRecordID is not converted; where the search starts is left to Find with
    // Restart set.
    int64_t CurBitNo = Restart ? 0 : FTableData->RecordIDToBitNo(CurRecordID);
    int32_t FoundBitNo = 0;
    if (!FindBit(Restart, GoForward, CurBitNo, FoundBitNo)) return false;
    FoundRecordID = FTableData->BitNoToRecordID(FoundBitNo);
    return true;
}

bool TSKNRecordBitmap::FindRecord(bool Restart, bool GoForward, const TSKNKeyPath& CurIndexPos,
                                  TSKNKeyPath& FoundRecordIndexPos, int32_t IndexID) {
    int64_t CurBitNo = Restart ? 0 : IndexPosToBitNo(IndexID, CurIndexPos);
    int32_t FoundBitNo = 0;
    if (!FindBit(Restart, GoForward, CurBitNo, FoundBitNo)) return false;
    // The found bit goes back into a key path using the same index page capacity that
    // IndexPosToBitNo uses.
    FoundRecordIndexPos.FillItemsByBitmapRecNo(FoundBitNo,
                                               FTableData->IndexMaxEntriesPerPage(IndexID));
    return true;
}

// ---- The cursor's service ---------------------------------------------------------------

namespace {

// Wraps Clear in a free function so that it fits the CursorServices slot.
void ClearRecordBitmapHook(TSKNRecordBitmap& Bitmap) { Bitmap.Clear(); }

}  // namespace

void InstallRecordBitmapServices() { CursorServices.ClearRecordBitmap = ClearRecordBitmapHook; }

void RemoveRecordBitmapServices() { CursorServices.ClearRecordBitmap = nullptr; }
