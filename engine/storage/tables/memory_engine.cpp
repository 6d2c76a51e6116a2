// The memory engine: the "MEMORY" database, its tables, record stores and page stores.

#include "engine/storage/tables/memory_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/record_pretest.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"

namespace {

// Every page of the memory store has this size, and LoadFromStream refuses a stream whose recorded
// page size differs from it.
constexpr uint16_t MemoryPageSize = 4096;

// A compressed BLOB value over a temporary stream it owns; any write marks it modified.
struct TOwnedValueStream {
    explicit TOwnedValueStream(bool DisableTempFiles)
        : Temp(std::make_unique<TSKNTemporaryStream>(DisableTempFiles)) {}
    // The temporary stream holding the compressed bytes of one BLOB value; it lives as long as the
    // value stream built over it.
    std::unique_ptr<TSKNTemporaryStream> Temp;
};

// TOwnedValueStream is listed as the first base, so its temporary stream exists before the
// compressed base is built over *Temp and is destroyed only after that base. The third argument to
// the compressed base is true only when no existing content was given.
class TSKNMemoryBLOBStream : private TOwnedValueStream, public TSKNCompressedBLOBStream {
public:
    // Content: the compressed bytes of an existing value, nullptr for a new one.
    TSKNMemoryBLOBStream(bool DisableTempFiles, TSKNBLOBDescriptor Descriptor,
                         const uint8_t* Content, int64_t ContentSize)
        : TOwnedValueStream(Fill(DisableTempFiles, Content, ContentSize)),
          TSKNCompressedBLOBStream(*Temp, Descriptor, Content == nullptr, false) {}

    // Marking the value modified is what makes WriteBLOBFieldToRecordBuffer store it; that method
    // ignores a stream that reports no change.
    int32_t Write(const void* Buffer, int32_t Count) override {
        SetModified(true);
        return TSKNCompressedBLOBStream::Write(Buffer, Count);
    }
    // Resizing counts as a change too, so truncating a value to zero bytes reaches
    // WriteBLOBFieldToRecordBuffer, which then releases the field's block.
    void SetSize(int64_t NewSize) override {
        SetModified(true);
        TSKNCompressedBLOBStream::SetSize(NewSize);
    }

private:
    // The owned stream filled and rewound before the value opens on it.
    static TOwnedValueStream Fill(bool DisableTempFiles, const uint8_t* Content,
                                  int64_t ContentSize) {
        // The content is copied in pieces of at most the int32 maximum, because WriteStreamBuffer
        // takes an int32 count. For example, 5,000,000,000 bytes go as 2,147,483,647 +
        // 2,147,483,647 + 705,032,706.
        TOwnedValueStream Owned(DisableTempFiles);
        for (int64_t Done = 0; Done < ContentSize;) {
            const auto Count = static_cast<int32_t>(
                std::min<int64_t>(ContentSize - Done, std::numeric_limits<int32_t>::max()));
            WriteStreamBuffer(Content + Done, Count, *Owned.Temp, ecMemoryBLOBNotRead);
            Done += Count;
        }
        // The compressed value reads from the current position, so the stream is rewound after
        // filling.
        Owned.Temp->SetPosition(0);
        return Owned;
    }
};

// Counts the clear bits of a flag byte, where a clear bit is a slot holding a record. For example,
// 0xF0 has four clear bits and gives 4.
int32_t LiveBitsOf(uint8_t Flags) {
    int32_t Count = 0;
    for (int Bit = 0; Bit < 8; ++Bit)
        if ((Flags & (1u << Bit)) == 0) ++Count;
    return Count;
}

}  // namespace

// The number of records added per growth: AllocRecordsBy, capped so that one growth stays within
// SKNMemoryMaxGrowthBytes, and never less than 1. A record size of zero or less divides as 1. A
// record larger than the byte cap gives a quotient of 0, which is raised to 1.
int32_t SKNGrowthRecordCount(int32_t AllocRecordsBy, int32_t RecordBufferSize) {
    return static_cast<int32_t>(std::max<int64_t>(
        std::min<int64_t>(AllocRecordsBy, SKNMemoryMaxGrowthBytes / std::max(RecordBufferSize, 1)),
        1));
}

// ---- TSKNMemoryRecordManager ----------------------------------------------------------------

TSKNMemoryRecordManager::TSKNMemoryRecordManager(int32_t RecordBufferSize, int32_t AllocRecordsBy)
    : TSKNBaseRecordManager(RecordBufferSize),
      FAllocRecordsBy(SKNGrowthRecordCount(AllocRecordsBy, RecordBufferSize)) {
    // Only design-time mode may build a manager with a zero or negative record size; Grow refuses
    // to add slots for such a size.
    if (RecordBufferSize <= 0 && !DesignTimeMode)
        throw ESKNException(ecMemoryRecordSizeZero, "Invalid record size = %d",
                            {static_cast<int64_t>(RecordBufferSize)});
    // FBitsTable[b] holds the number of live slots in flag byte b. RecNoOfSlot and SlotOfRecNo use
    // it to skip whole bytes.
    for (int Value = 0; Value < 256; ++Value)
        FBitsTable[Value] = static_cast<uint8_t>(LiveBitsOf(static_cast<uint8_t>(Value)));
}

// Drops every slot and the flag bitmap. FNoRecordsDeleted is set again, so record numbers go back
// to being slot + 1 until the next delete.
void TSKNMemoryRecordManager::Empty(int32_t) {
    FRecordBlocks.clear();
    FDeleteFlagBuffer = TSKNMemoryBlock();
    FAllocatedRecordCount = 0;
    FRecordCount = 0;
    FFirstRecordID = 0;
    FLastRecordID = 0;
    FNoRecordsDeleted = true;
    TableChanged();
}

// Adds FAllocRecordsBy slots. FAllocatedRecordCount is raised only on the last line, so a throw
// part-way leaves the old count in force.
void TSKNMemoryRecordManager::Grow() {
    const int64_t NewCount = static_cast<int64_t>(FAllocatedRecordCount) + FAllocRecordsBy;
    if (NewCount > std::numeric_limits<int32_t>::max() || FRecordBufferSize <= 0)
        throw ESKNException(ecMemoryLimitExceeded, "Memory limit exceeded");
    // One flag bit per slot, rounded up to whole bytes. For example, growing from 1000 to 2000
    // slots takes the flags from 125 bytes to 250.
    const int64_t OldFlagBytes = (FAllocatedRecordCount + 7) / 8;
    const int64_t NewFlagBytes = (NewCount + 7) / 8;
    // A block left by a growth whose flags then failed serves this growth.
    if (static_cast<int64_t>(FRecordBlocks.size()) * FAllocRecordsBy < NewCount)
        FRecordBlocks.emplace_back(static_cast<int64_t>(FAllocRecordsBy) * FRecordBufferSize, true);
    // The flags' block doubles when it must grow: growing it by the bytes of one growth would
    // copy it whole for every thousand records.
    if (FDeleteFlagBuffer.Data() == nullptr)
        FDeleteFlagBuffer = TSKNMemoryBlock(NewFlagBytes, true);
    else if (FDeleteFlagBuffer.Size() < NewFlagBytes)
        FDeleteFlagBuffer.Resize(std::max(NewFlagBytes, 2 * FDeleteFlagBuffer.Size()), true);
    // Every new slot starts without a record (a byte shared with old slots keeps their bits).
    std::memset(FDeleteFlagBuffer.Bytes() + OldFlagBytes, 0xFF,
                static_cast<size_t>(NewFlagBytes - OldFlagBytes));
    // Slots past the old count in the last old byte are also marked empty, since the memset starts
    // at the first wholly new byte. For example, with growths of 10, the old count 10 gives 2 old
    // bytes, so slots 10 to 15 in byte 1 are set here.
    for (int64_t Slot = FAllocatedRecordCount; Slot < OldFlagBytes * 8; ++Slot)
        SetDeleted(Slot, true);
    FAllocatedRecordCount = static_cast<int32_t>(NewCount);
}

// Bit (Slot % 8) of byte (Slot / 8) is set when the slot holds no record. For example, slot 13 is
// bit 5 (mask 0x20) of byte 1.
void TSKNMemoryRecordManager::SetDeleted(int64_t Slot, bool Deleted) {
    uint8_t& Byte = FDeleteFlagBuffer.Bytes()[Slot / 8];
    const auto Mask = static_cast<uint8_t>(1u << (Slot % 8));
    Byte = Deleted ? static_cast<uint8_t>(Byte | Mask) : static_cast<uint8_t>(Byte & ~Mask);
}

// A slot outside the allocated range, or any slot of an empty table, is never live, whatever its
// flag bit says.
bool TSKNMemoryRecordManager::IsSlotLive(int64_t Slot) const {
    if (Slot < 0 || Slot >= FAllocatedRecordCount || FRecordCount == 0) return false;
    return (FDeleteFlagBuffer.Bytes()[Slot / 8] & (1u << (Slot % 8))) == 0;
}

// Returns a pointer into the slot storage itself, or null when the slot holds no record.
// UpdateRecord copies the record out before it writes over the slot.
const uint8_t* TSKNMemoryRecordManager::StoredRecord(const TSKNPageItemID& RecordID) const {
    return IsSlotLive(RecordID.PageNo) ? SlotPtr(RecordID.PageNo) : nullptr;
}

bool TSKNMemoryRecordManager::AddRecord(int32_t, const uint8_t* RecordBuffer,
                                        TSKNPageItemID& RecordID) {
    try {
        // New records always go one past the last live slot, so gaps below FLastRecordID are not
        // reused. For example, with live slots 0 to 4, deleting slot 4 makes the next add use slot
        // 4, while deleting slot 2 leaves slot 2 empty and the next add uses slot 5.
        const int64_t Slot = FRecordCount == 0 ? 0 : static_cast<int64_t>(FLastRecordID) + 1;
        while (Slot >= FAllocatedRecordCount) Grow();
        // The record is copied in before its flag is cleared, so the slot never counts as live
        // while it still holds old bytes.
        std::memcpy(SlotPtr(Slot), RecordBuffer, static_cast<size_t>(FRecordBufferSize));
        SetDeleted(Slot, false);
        if (FRecordCount == 0) {
            FFirstRecordID = FLastRecordID = static_cast<int32_t>(Slot);
        } else {
            FFirstRecordID = std::min(FFirstRecordID, static_cast<int32_t>(Slot));
            FLastRecordID = std::max(FLastRecordID, static_cast<int32_t>(Slot));
        }
        ++FRecordCount;
        TableChanged();
        // The slot number travels in PageNo; the item number is always 0 in this store.
        RecordID = TSKNPageItemID{static_cast<int32_t>(Slot), 0};
        return true;
    } catch (...) {
        // Any failure, including the memory limit that Grow throws, is reported as false rather
        // than thrown.
        return false;
    }
}

bool TSKNMemoryRecordManager::UpdateRecord(int32_t, const uint8_t* RecordBuffer,
                                           const TSKNPageItemID& RecordID) {
    // Only a live slot can be overwritten. A deleted or out-of-range ID, or a null buffer, gives
    // false and leaves the store unchanged.
    if (!IsSlotLive(RecordID.PageNo) || RecordBuffer == nullptr) return false;
    std::memcpy(SlotPtr(RecordID.PageNo), RecordBuffer, static_cast<size_t>(FRecordBufferSize));
    TableChanged();
    return true;
}

bool TSKNMemoryRecordManager::DeleteRecord(int32_t, TSKNPageItemID& RecordID) {
    const int64_t Slot = RecordID.PageNo;
    // The range test against the first and last IDs comes before the flag test, and IsSlotLive
    // also checks the range, so a stale ID never reaches the bitmap out of bounds.
    if (FRecordCount == 0 || Slot < FFirstRecordID || Slot > FLastRecordID || !IsSlotLive(Slot))
        return false;
    SetDeleted(Slot, true);
    --FRecordCount;
    if (FRecordCount == 0) {
        FFirstRecordID = FLastRecordID = 0;
    } else {
        // Some live slot remains whenever the count is above zero, so this scan stops at or before
        // FLastRecordID. The scan below likewise stops at or after FFirstRecordID.
        if (Slot == FFirstRecordID)
            while (!IsSlotLive(FFirstRecordID)) ++FFirstRecordID;
        if (Slot == FLastRecordID) {
            while (!IsSlotLive(FLastRecordID)) --FLastRecordID;
            // Only when the last record goes is the caller's ID rewritten, to the new last record.
            // For example, with live slots 2, 5 and 9, deleting slot 9 sets FLastRecordID and
            // RecordID to 5.
            RecordID = TSKNPageItemID{FLastRecordID, 0};
        }
    }
    // From now on record numbers must be counted from the bitmap; only Empty sets this flag back.
    FNoRecordsDeleted = false;
    TableChanged();
    return true;
}

void TSKNMemoryRecordManager::GetRecordBuffer(int32_t, TSKNNavigationInfo& Info) {
    if (FRecordCount == 0) {
        Info.GetRecordResult = grrEOF;
        return;
    }
    int64_t Slot = -1;
    TSKNGetRecordResult Result = grrOK;
    // From the first position, only a step forward finds a record. Prior gives BOF, and any other
    // mode gives an error. The last position mirrors this.
    if (Info.FirstPosition) {
        if (Info.GetRecordMode == grmNext) {
            Slot = FFirstRecordID;
            Info.FirstPosition = false;
        } else {
            Result = Info.GetRecordMode == grmPrior ? grrBOF : grrError;
        }
    } else if (Info.LastPosition) {
        if (Info.GetRecordMode == grmPrior) {
            Slot = FLastRecordID;
            Info.LastPosition = false;
        } else {
            Result = Info.GetRecordMode == grmNext ? grrEOF : grrError;
        }
    } else {
        const int64_t From = Info.RecordID.PageNo;
        if (Info.GetRecordMode == grmCurrent) {
            if (From < FFirstRecordID || From > FLastRecordID || !IsSlotLive(From))
                Result = grrError;
            else
                Slot = From;
        } else if (Info.GetRecordMode == grmNext) {
            // For example, with live slots 3 and 7, stepping on from 3 starts at 4, skips 4 to 6
            // and lands on 7. Stepping on from 7 starts at 8, which is past the last slot, so the
            // result is EOF.
            Slot = std::max<int64_t>(From + 1, FFirstRecordID);
            while (Slot <= FLastRecordID && !IsSlotLive(Slot)) ++Slot;
            if (From >= FAllocatedRecordCount - 1 || Slot > FLastRecordID) Result = grrEOF;
        } else {
            // Stepping back starts at most at the last live slot, so an ID beyond it lands on the
            // last record.
            Slot = std::min<int64_t>(From - 1, FLastRecordID);
            while (Slot >= FFirstRecordID && !IsSlotLive(Slot)) --Slot;
            if (From <= 0 || Slot < FFirstRecordID) Result = grrBOF;
        }
    }
    // A step forward passes over the records that fail the pretest.
    if (Result == grrOK && Info.Pretest && Info.GetRecordMode == grmNext) {
        // The scan restarts at the slot already found and tests it too. It is applied only when
        // stepping forward; Current and Prior return a record without the pretest.
        while (Slot <= FLastRecordID && (!IsSlotLive(Slot) || !Info.Pretest->Passes(SlotPtr(Slot))))
            ++Slot;
        if (Slot > FLastRecordID) Result = grrEOF;
    }
    Info.GetRecordResult = Result;
    if (Result != grrOK) return;
    // The ID and the result are set before the buffer copy, and only for grrOK, so a failed step
    // leaves Info.RecordID where it was.
    Info.RecordID = TSKNPageItemID{static_cast<int32_t>(Slot), 0};
    if (Info.RecordBuffer == nullptr)
        throw ESKNException(ecMemoryRecordNotRetrieved, "Error retrieving record");
    std::memcpy(Info.RecordBuffer, SlotPtr(Slot), static_cast<size_t>(FRecordBufferSize));
}

// Order is by slot alone; the item number takes no part.
int32_t TSKNMemoryRecordManager::CompareRecordID(const TSKNPageItemID& RecordID1,
                                                 const TSKNPageItemID& RecordID2) {
    if (RecordID1.PageNo == RecordID2.PageNo) return 0;
    return RecordID1.PageNo > RecordID2.PageNo ? 1 : -1;
}

// Interpolates linearly between the first and the last live slot, as if the live records were
// spread evenly over them. An ID outside that range gives -1.
int64_t TSKNMemoryRecordManager::GetApproximateRecNo(int32_t, const TSKNPageItemID& RecordID) {
    const int64_t Slot = RecordID.PageNo;
    if (FRecordCount == 0 || Slot < FFirstRecordID || Slot > FLastRecordID) return -1;
    if (FRecordCount == 1 || FLastRecordID == FFirstRecordID) return 1;
    // For example, with first 0, last 10, six records and slot 5, Share is 0.5 and 0.5 × 5 = 2.5
    // rounds to 2, giving record number 3.
    const double Share = static_cast<double>(Slot - FFirstRecordID) /
                         static_cast<double>(FLastRecordID - FFirstRecordID);
    // The default rounding mode rounds halves to even.
    const auto RecNo =
        static_cast<int64_t>(std::nearbyint(Share * static_cast<double>(FRecordCount - 1))) + 1;
    // The clamp keeps the estimate within 1 to the record count.
    return std::clamp<int64_t>(RecNo, 1, FRecordCount);
}

// Counts the live slots from 0 up to and including Slot. For a slot with no record, this is the
// number of the live record before it. With no delete since the last Empty, slot n is simply
// record n + 1.
int64_t TSKNMemoryRecordManager::RecNoOfSlot(int64_t Slot) const {
    if (Slot < 0 || Slot >= FAllocatedRecordCount) return -1;
    if (FNoRecordsDeleted) return Slot + 1;
    const uint8_t* Flags = FDeleteFlagBuffer.Bytes();
    int64_t Count = 0;
    // Whole bytes before the slot's own byte are counted through FBitsTable; the bits of the
    // slot's own byte are then tested one by one up to the slot.
    for (int64_t Byte = 0; Byte < Slot / 8; ++Byte) Count += FBitsTable[Flags[Byte]];
    for (int64_t Bit = (Slot / 8) * 8; Bit <= Slot; ++Bit)
        if ((Flags[Bit / 8] & (1u << (Bit % 8))) == 0) ++Count;
    return Count;
}

// The reverse of RecNoOfSlot, for a 1-based record number. For example, if flag byte 0 is
// 0b00000100, that byte holds 7 live slots, which covers record 3. The bit scan then counts slots
// 0 and 1, skips slot 2 and returns slot 3 as the third record.
int64_t TSKNMemoryRecordManager::SlotOfRecNo(int64_t RecNo) const {
    if (RecNo < 1 || RecNo > FRecordCount) return -1;
    if (FNoRecordsDeleted) return RecNo - 1;
    const uint8_t* Flags = FDeleteFlagBuffer.Bytes();
    const int64_t ByteCount = (static_cast<int64_t>(FAllocatedRecordCount) + 7) / 8;
    int64_t Before = 0;
    for (int64_t Byte = 0; Byte < ByteCount; ++Byte) {
        const int64_t Live = FBitsTable[Flags[Byte]];
        // A byte whose live slots all come before RecNo is skipped whole.
        if (Before + Live < RecNo) {
            Before += Live;
            continue;
        }
        for (int Bit = 0; Bit < 8; ++Bit) {
            if ((Flags[Byte] & (1u << Bit)) != 0) continue;
            if (++Before == RecNo) return Byte * 8 + Bit;
        }
    }
    // Reached only if the bitmap holds fewer live slots than FRecordCount.
    return -1;
}

// ---- BLOB value streams ---------------------------------------------------------------------

TSKNBLOBDescriptor BLOBDescriptorOfField(const TSKNFieldDef& Def) {
    // Only the field's block size and compression settings are filled. The block count and
    // uncompressed size come from a stored value's header when one is opened.
    TSKNBLOBDescriptor Descriptor;
    Descriptor.BlockSize = Def.BLOBBlockSize();
    Descriptor.CompressionAlgorithm = Def.BLOBCompressionAlgorithm();
    Descriptor.CompressionMode = Def.BLOBCompressionMode();
    return Descriptor;
}

TSKNStream* NewOwnedBLOBValueStream(bool DisableTempFiles, const TSKNBLOBDescriptor& Descriptor,
                                    const uint8_t* Content, int64_t ContentSize) {
    // The caller owns the returned stream.
    return new TSKNMemoryBLOBStream(DisableTempFiles, Descriptor, Content, ContentSize);
}

TSKNCompressedBLOBStream& CompressedValueOf(TSKNStream& BLOBStream, const TSKNFieldDef& Def,
                                            bool DisableTempFiles,
                                            std::unique_ptr<TSKNStream>& Converted) {
    // A stream that is already a compressed value is used as it is. Otherwise the returned
    // reference stays valid only as long as Converted holds the converted copy.
    if (auto* Value = dynamic_cast<TSKNCompressedBLOBStream*>(&BLOBStream)) return *Value;
    // A stream of another kind is stored through a compressed value of the field's own form.
    Converted = std::make_unique<TSKNMemoryBLOBStream>(DisableTempFiles, BLOBDescriptorOfField(Def),
                                                       nullptr, 0);
    Converted->LoadFromStream(BLOBStream);
    // The cast holds because Converted was just made a TSKNMemoryBLOBStream, which derives from
    // TSKNCompressedBLOBStream.
    return *static_cast<TSKNCompressedBLOBStream*>(Converted.get());
}

// ---- TSKNMemoryPageManager ------------------------------------------------------------------

TSKNMemoryPageManager::TSKNMemoryPageManager() { SetPageSizes(MemoryPageSize, 0); }

TSKNMemoryPageManager::~TSKNMemoryPageManager() {
    // Pages in the cache point at the blocks without owning them: they go first.
    for (auto& Info : FSessions) Info->DirtyPages->Clear();
    FSharedPages->Clear();
    FreeBlocks();
}

// Each block is freed on its own, so a failure on one does not keep the rest from being freed, and
// the method cannot throw from the destructor.
void TSKNMemoryPageManager::FreeBlocks() noexcept {
    for (uint8_t*& Block : FDataPtrs) {
        try {
            if (Block) GlobalMemoryManager->FreeAndNil(Block);
        } catch (...) {
            // A guard overwritten by a page user: the block is gone all the same.
        }
    }
    FDataPtrs.clear();
}

bool TSKNMemoryPageManager::IsPageAllocated(int32_t PageNo) const {
    // A page number is allocated only if it lies within the map and its bit is set.
    return PageNo >= 0 && PageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(PageNo);
}

void TSKNMemoryPageManager::InternalAddPage(TSKNPage& aPage) {
    int32_t PageNo = -1;
    // A number whose map bit is clear is taken first. Only when there is none does the store
    // extend past the highest page number used so far, growing the map by at least FAllocateBy
    // bits.
    if (!FAllocatedPageMap.FindBit(false, PageNo)) {
        PageNo = FLastAllocatedPageNo + 1;
        if (PageNo >= FAllocatedPageMap.Size())
            FAllocatedPageMap.SetSize(std::max(PageNo + 1, FAllocatedPageMap.Size() + FAllocateBy));
    }
    // Only reachable if the map and FLastAllocatedPageNo disagree, for instance after a load whose
    // last page number points at a page still marked.
    if (FAllocatedPageMap.GetBit(PageNo))
        throw ESKNException(ecMemoryPageAllocationNotReleased, "Page allocation not released");
    // Blocks are allocated for every new number up to the new length at once. For example, with 16
    // blocks, FAllocateBy 16 and page number 16, the list grows to 32 blocks.
    if (PageNo >= static_cast<int32_t>(FDataPtrs.size())) {
        const size_t NewLength =
            std::max<size_t>(static_cast<size_t>(PageNo) + 1, FDataPtrs.size() + FAllocateBy);
        // Reserving exactly the new length would copy the list at every growth.
        if (NewLength > FDataPtrs.capacity())
            FDataPtrs.reserve(std::max(NewLength, 2 * FDataPtrs.capacity()));
        while (FDataPtrs.size() < NewLength)
            FDataPtrs.push_back(GlobalMemoryManager->AllocMemAs<uint8_t>(FPageSize));
    } else {
        // A number used before starts from a clean page, as a new one does.
        std::memset(FDataPtrs[static_cast<size_t>(PageNo)], 0, FPageSize);
    }
    FAllocatedPageMap.SetBit(PageNo, true);
    ++FPageCount;
    FLastAllocatedPageNo = std::max(FLastAllocatedPageNo, PageNo);
    aPage.SetPageNo(PageNo);
    // The page works directly on the store's block and does not own it (false); the block stays in
    // FDataPtrs until FreeBlocks.
    aPage.SetPageBuffer(FDataPtrs[static_cast<size_t>(PageNo)], false);
}

// The block is kept for reuse. InternalAddPage clears it when the number is handed out again. An
// unallocated number is ignored.
void TSKNMemoryPageManager::InternalRemovePage(int32_t PageNo) {
    if (!IsPageAllocated(PageNo)) return;
    FAllocatedPageMap.SetBit(PageNo, false);
    --FPageCount;
}

bool TSKNMemoryPageManager::InternalReadPage(TSKNPage& aPage) {
    if (!IsPageAllocated(aPage.PageNo()))
        throw ESKNException(ecMemoryPageReadNotAllocated, "Page allocation not released");
    // Reading copies nothing: the page is pointed at the stored block.
    aPage.SetPageBuffer(FDataPtrs[static_cast<size_t>(aPage.PageNo())], false);
    return true;
}

void TSKNMemoryPageManager::InternalWritePage(TSKNPage& aPage) {
    if (!IsPageAllocated(aPage.PageNo()))
        throw ESKNException(ecMemoryPageWriteNotAllocated, "Page allocation not released");
    // A page working on its block already wrote in place; only a page holding its own buffer needs
    // copying back.
    if (!aPage.OwnBuffer()) return;
    uint8_t* Block = FDataPtrs[static_cast<size_t>(aPage.PageNo())];
    std::memcpy(Block, aPage.PageBuffer(), FPageSize);
    // From now on the page works on the block, as a page read afresh does: the copy it took
    // when an entry outgrew the page goes, and a step through the index reads the block itself.
    aPage.SetPageBuffer(Block, false);
}

// The stream form has a fixed 20-byte head: allocated count, last page number and growth step (4
// bytes each), page size and header size (2 bytes each), and page count (4 bytes). The allocation
// bitmap follows, then one page image per block. LoadFromStream reads the fields in this same
// order.
void TSKNMemoryPageManager::SaveToStream(TSKNStream& Stream) {
    uint8_t Bytes[4];
    auto Write32 = [&](int32_t Value, int32_t Code) {
        EncodeFixed32(Bytes, static_cast<uint32_t>(Value));
        WriteStreamBuffer(Bytes, 4, Stream, Code);
    };
    auto Write16 = [&](uint16_t Value, int32_t Code) {
        EncodeFixed16(Bytes, Value);
        WriteStreamBuffer(Bytes, 2, Stream, Code);
    };
    Write32(AllocatedPageCount(), ecMemoryPagesAllocatedCountNotWritten);
    Write32(FLastAllocatedPageNo, ecMemoryPagesLastPageNoNotWritten);
    Write32(FAllocateBy, ecMemoryPagesAllocateByNotWritten);
    Write16(FPageSize, ecMemoryPagesPageSizeNotWritten);
    Write16(FPageHeaderSize, ecMemoryPagesHeaderSizeNotWritten);
    Write32(FPageCount, ecMemoryPagesPageCountNotWritten);
    FAllocatedPageMap.SaveToStream(Stream);
    for (const uint8_t* Block : FDataPtrs)
        WriteStreamBuffer(Block, FPageSize, Stream, ecMemoryPagesImageNotWritten);
}

void TSKNMemoryPageManager::LoadFromStream(TSKNStream& Stream) {
    AdvancePageListStamp();
    uint8_t Bytes[4];
    auto Read32 = [&](int32_t Code) {
        ReadStreamBuffer(Bytes, 4, Stream, Code);
        return static_cast<int32_t>(DecodeFixed32(Bytes));
    };
    auto Read16 = [&](int32_t Code) {
        ReadStreamBuffer(Bytes, 2, Stream, Code);
        return DecodeFixed16(Bytes);
    };
    // The reading order must match SaveToStream field for field; every value is checked before any
    // of the current pages change.
    const int32_t AllocatedCount = Read32(ecMemoryPagesAllocatedCountNotRead);
    const int32_t LastPageNo = Read32(ecMemoryPagesLastPageNoNotRead);
    const int32_t AllocateBy = Read32(ecMemoryPagesAllocateByNotRead);
    const uint16_t PageSize = Read16(ecMemoryPagesPageSizeNotRead);
    const uint16_t HeaderSize = Read16(ecMemoryPagesHeaderSizeNotRead);
    const int32_t PageCount = Read32(ecMemoryPagesPageCountNotRead);
    auto Refuse = [] {
        throw ESKNException(ecMemoryPagesStreamInvalid, "Invalid memory page store in stream");
    };
    // The checks refuse a page size other than MemoryPageSize, a nonzero header, a growth step
    // below 1, a last page number outside -1 to AllocatedCount - 1, and more live pages than
    // images.
    if (PageSize != MemoryPageSize || HeaderSize != 0 || AllocatedCount < 0 || AllocateBy < 1 ||
        LastPageNo < -1 || LastPageNo >= std::max(AllocatedCount, 0) || PageCount < 0 ||
        PageCount > AllocatedCount)
        Refuse();
    // The map and every image must be there before memory is taken for them.
    const int64_t MapStart = Stream.Position();
    // The map's own leading 32-bit field gives its bit count. It is peeked here and the stream
    // rewound, so the map is then loaded from its start.
    const int32_t MapBits = Read32(ecMemoryPagesPageCountNotRead);
    Stream.SetPosition(MapStart);
    // For example, a 20-bit map with 3 images of 4096 bytes needs 8 + 3 + 12,288 = 12,299 bytes
    // after the map start. A shorter stream is refused before any image memory is taken.
    const int64_t Needed = 8 + (static_cast<int64_t>(MapBits) + 7) / 8 +
                           static_cast<int64_t>(AllocatedCount) * PageSize;
    if (MapBits < 0 || Needed > Stream.Size() - MapStart) Refuse();
    TSKNBitsArray Map;
    Map.LoadFromStream(Stream);
    // The map must mark exactly PageCount pages, and none at a number with no image.
    if (Map.CountSetBits() != PageCount) Refuse();
    for (int32_t PageNo = AllocatedCount; PageNo < Map.Size(); ++PageNo)
        if (Map.GetBit(PageNo)) Refuse();
    // The images are read into blocks owned here, so a failing read frees them and leaves the
    // current store untouched.
    std::vector<TSKNMemoryBlock> Blocks;
    Blocks.reserve(static_cast<size_t>(AllocatedCount));
    for (int32_t i = 0; i < AllocatedCount; ++i) {
        Blocks.emplace_back(PageSize, false);
        ReadStreamBuffer(Blocks.back().Data(), PageSize, Stream, ecMemoryPagesImageNotRead);
    }
    // No cached page may keep pointing at a block that is about to go.
    DropUnusedSharedPages();
    FreeBlocks();
    // Detach hands each block over to FDataPtrs, from which FreeBlocks later frees it.
    for (TSKNMemoryBlock& Block : Blocks)
        FDataPtrs.push_back(static_cast<uint8_t*>(Block.Detach()));
    // Shrinking to zero before sizing to the loaded map drops every old bit, since the loop below
    // only sets bits.
    FAllocatedPageMap.SetSize(0);
    FAllocatedPageMap.SetSize(Map.Size());
    for (int32_t PageNo = 0; PageNo < Map.Size(); ++PageNo)
        if (Map.GetBit(PageNo)) FAllocatedPageMap.SetBit(PageNo, true);
    FLastAllocatedPageNo = LastPageNo;
    FAllocateBy = AllocateBy;
    FPageCount = PageCount;
}

// ---- TSKNMemoryTableData --------------------------------------------------------------------

TSKNMemoryTableData::TSKNMemoryTableData(TSKNDatabaseData* aDatabaseData, int32_t AllocRecordsBy)
    : TSKNProcessTableData(aDatabaseData),
      FAllocRecordsBy(AllocRecordsBy),
      FMemoryPageManager(std::make_unique<TSKNMemoryPageManager>()) {
    // FPageManager is a plain alias of the owned manager; the destructor clears it before the
    // manager goes.
    FPageManager = FMemoryPageManager.get();
    // Every BLOB stream this table creates is given true for DisableTempFiles.
    FDisableTempFiles = true;
}

TSKNMemoryTableData::~TSKNMemoryTableData() {
    try {
        // Emptying first frees the BLOB blocks the records hold. Failures are swallowed because a
        // destructor must not throw.
        EmptyTable(nullptr);
    } catch (...) {
    }
    try {
        DeleteAllIndexes(nullptr);
        FMemoryPageManager->ApplyChanges(-2);
    } catch (...) {
    }
    // The managers go before the page store their indexes point into.
    FFieldManager.reset();
    FIndexManager.reset();
    FConstraintManager.reset();
    FRecordManager.reset();
    FPageManager = nullptr;
    FMemoryPageManager.reset();
}

void TSKNMemoryTableData::CreateRecordManager() {
    FRecordManager.reset();
    // The record size is taken from the table's current layout, so this must run after the field
    // manager is built, as CreateTable does.
    FRecordManager = std::make_unique<TSKNMemoryRecordManager>(RecordBufferSize(), FAllocRecordsBy);
}

void TSKNMemoryTableData::CreateConstraintManager(TSKNConstraintDefs& ConstraintDefs) {
    FConstraintManager.reset();
    // Unknown constraint kinds are refused before any manager is made, so a refused table keeps no
    // new constraint manager.
    RefuseUnknownConstraintKinds(ConstraintDefs, ecStoredConstraintKindNotImplemented);
    FConstraintManager = std::make_unique<TSKNBaseConstraintManager>(this);
    TSKNTableData::CreateConstraintManager(ConstraintDefs);
}

void TSKNMemoryTableData::CreateTable(TSKNCursor* Cursor, TSKNFieldDefs& FieldDefs,
                                      TSKNIndexDefs& IndexDefs,
                                      TSKNConstraintDefs& ConstraintDefs) {
    std::lock_guard Guard(FDatabaseData->CSect());
    // A table without fields is refused outside design-time mode, in line with the record manager
    // refusing a zero record size.
    if (FieldDefs.GetCount() == 0 && !DesignTimeMode)
        throw ESKNException(ecMemoryTableWithoutFields,
                            "Error creating table - no fields were specified");
    // The field manager comes first and the index, constraint and record managers follow. The
    // indexes are built only after the cursor's record layout is set.
    SetTableName(Cursor->TableName());
    CreateFieldManager(FieldDefs);
    CreateIndexManager(IndexDefs);
    CreateConstraintManager(ConstraintDefs);
    CreateRecordManager();
    InitCursorRecordLayout(Cursor);
    FIndexManager->CreateIndexesByIndexDefs(Cursor);
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
}

void TSKNMemoryTableData::EmptyTable(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    TSKNTableData::EmptyTable(Cursor);
    if (!FRecordManager) return;
    // BLOB blocks are freed only through the records that name them, so every record is read and
    // its blocks released before Empty drops the slots. A table without BLOB fields skips the
    // scan.
    if (FFieldManager && FFieldManager->BlobFieldsPresent() && FRecordManager->RecordCount() > 0) {
        std::vector<uint8_t> Record(static_cast<size_t>(FRecordManager->RecordBufferSize()));
        TSKNNavigationInfo Read;
        Read.GetRecordMode = grmNext;
        Read.IndexID = -1;
        Read.FirstPosition = true;
        Read.RecordBuffer = Record.data();
        // Each step copies one record into Record and frees the blocks it names. The slots
        // themselves are not changed until Empty.
        for (FRecordManager->GetRecordBuffer(-2, Read); Read.GetRecordResult == grrOK;
             FRecordManager->GetRecordBuffer(-2, Read))
            ClearBLOBFieldsInRecordBuffer(Record.data());
    }
    FRecordManager->Empty(-2);
    FMemoryPageManager->ApplyChanges(-2);
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
}

int32_t TSKNMemoryTableData::ScanCostPageDataSize() const { return FPageManager->PageDataSize(); }

int64_t TSKNMemoryTableData::LastAutoincValue(int32_t FieldNo, TSKNBaseSession* Session) {
    return FFieldManager->GetLastAutoinc(Session, FieldNo);
}

// ---- BLOB values ----------------------------------------------------------------------------

bool TSKNMemoryTableData::IsBLOBField(int32_t FieldNo) const {
    // Returns false without a field manager or for a number outside the field list.
    if (!FFieldManager) return false;
    const TSKNFieldDefs& Fields = FFieldManager->FieldDefs();
    return FieldNo >= 0 && FieldNo < Fields.GetCount() &&
           IsBlobBaseFieldType(Fields.GetFieldDef(FieldNo)->BaseFieldType());
}

// A BLOB field stores a raw block pointer at its memory offset. The pointer is copied out with
// memcpy because that offset need not be aligned for a pointer.
void* TSKNMemoryTableData::BLOBBlockOf(const uint8_t* RecordBuffer, int32_t FieldNo) const {
    if (RecordBuffer == nullptr || IsFieldNull(FieldNo, RecordBuffer)) return nullptr;
    void* Block = nullptr;
    std::memcpy(&Block,
                RecordBuffer + FFieldManager->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset(),
                sizeof(Block));
    return Block;
}

const uint8_t* TSKNMemoryTableData::LiveBLOBBlockOf(const uint8_t* RecordBuffer, int32_t FieldNo,
                                                    int32_t MissingCode) const {
    const void* Block = BLOBBlockOf(RecordBuffer, FieldNo);
    if (Block == nullptr) throw ESKNException(MissingCode, SKNNilPointerMessage);
    // A cursor's buffer may still hold a pointer that another cursor's change has already freed;
    // only blocks in FLiveBLOBBlocks are read.
    if (FLiveBLOBBlocks.count(Block) == 0)
        throw ESKNException(ecMemoryBLOBValueGone,
                            "The BLOB value was changed or deleted by another cursor. Read the "
                            "record again");
    return static_cast<const uint8_t*>(Block);
}

// The block is registered as live before Detach hands its ownership to the record buffer; from
// then on only ClearBLOBFieldInRecordBuffer frees it.
void TSKNMemoryTableData::AdoptBLOBBlock(uint8_t* RecordBuffer, int32_t FieldNo,
                                         TSKNMemoryBlock& Block) {
    FLiveBLOBBlocks.insert(Block.Bytes());
    SetBLOBBlock(RecordBuffer, FieldNo, Block.Detach());
}

void TSKNMemoryTableData::SetBLOBBlock(uint8_t* RecordBuffer, int32_t FieldNo, void* Block) {
    std::memcpy(RecordBuffer + FFieldManager->FieldDefs().GetFieldDef(FieldNo)->MemoryOffset(),
                &Block, sizeof(Block));
    // A null block marks the field null, so a null BLOB field never names a block.
    SetFieldNull(Block == nullptr, FieldNo, RecordBuffer);
}

void TSKNMemoryTableData::ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FFieldManager || !FFieldManager->BlobFieldsPresent() || RecordBuffer == nullptr ||
        IsFieldNull(FieldNo, RecordBuffer))
        return;
    void* Block = BLOBBlockOf(RecordBuffer, FieldNo);
    if (Block == nullptr)
        throw ESKNException(ecMemoryBLOBClearBlockMissingOrCloseBLOBFieldNoInvalid,
                            SKNNilPointerMessage);
    // The field is emptied before the free, so the buffer never names a freed block.
    SetBLOBBlock(RecordBuffer, FieldNo, nullptr);
    // A block the table no longer holds went with another cursor's change: never freed twice.
    if (FLiveBLOBBlocks.erase(Block) == 0) return;
    GlobalMemoryManager->FreeMem(Block);
}

// A block that the stored record Kept also names in this field is only dropped from the buffer,
// since the stored record still uses it; any other block is freed. A null Kept gives no block, so
// the buffer's block is always freed then.
void TSKNMemoryTableData::ReleaseBLOBUnlessKept(uint8_t* RecordBuffer, int32_t FieldNo,
                                                const uint8_t* Kept) {
    void* Block = BLOBBlockOf(RecordBuffer, FieldNo);
    if (Block != nullptr && Block == BLOBBlockOf(Kept, FieldNo)) {
        SetBLOBBlock(RecordBuffer, FieldNo, nullptr);
        return;
    }
    ClearBLOBFieldInRecordBuffer(RecordBuffer, FieldNo);
}

// Frees every block in Buffer that Other does not name in the same field. With Other null, every
// block in Buffer goes.
void TSKNMemoryTableData::FreeBLOBsNotIn(uint8_t* Buffer, const uint8_t* Other) {
    const int32_t Count = FFieldManager->FieldDefs().GetCount();
    for (int32_t FieldNo = 0; FieldNo < Count; ++FieldNo) {
        if (!IsBLOBField(FieldNo)) continue;
        void* Block = BLOBBlockOf(Buffer, FieldNo);
        if (Block != nullptr && Block != BLOBBlockOf(Other, FieldNo))
            ClearBLOBFieldInRecordBuffer(Buffer, FieldNo);
    }
}

// For an insert there is no stored record to share blocks with, so every block in the edited
// buffer is freed.
void TSKNMemoryTableData::DiscardEditedBLOBs(TSKNCursor* Cursor, bool ToInsert) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FFieldManager || !FFieldManager->BlobFieldsPresent() || !FRecordManager) return;
    const uint8_t* Stored =
        ToInsert ? nullptr : MemoryRecordManager()->StoredRecord(Cursor->CurrentRecordID);
    uint8_t* Buffer = Cursor->CurrentRecordBuffer();
    if (Buffer == nullptr) return;
    // The fields still naming the stored blocks keep them.
    FreeBLOBsNotIn(Buffer, Stored);
}

void TSKNMemoryTableData::WriteBLOBFieldToRecordBuffer(TSKNCursor* Cursor, int32_t FieldNo,
                                                       TSKNStream* BLOBStream) {
    std::lock_guard Guard(FDatabaseData->CSect());
    // Nothing is stored unless the value was changed through the stream.
    if (BLOBStream == nullptr || !BLOBStream->Modified()) return;
    uint8_t* Buffer = Cursor->CurrentRecordBuffer();
    const uint8_t* Stored =
        FRecordManager ? MemoryRecordManager()->StoredRecord(Cursor->CurrentRecordID) : nullptr;
    if (BLOBStream->Size() == 0) {
        ReleaseBLOBUnlessKept(Buffer, FieldNo, Stored);
        return;
    }
    std::unique_ptr<TSKNStream> Converted;
    TSKNCompressedBLOBStream* Value =
        &CompressedValueOf(*BLOBStream, *FFieldManager->FieldDefs().GetFieldDef(FieldNo),
                           FDisableTempFiles, Converted);
    TStream& Compressed = *Value->CompressedStream();
    const int64_t Size = Compressed.Size();
    if (Size > std::numeric_limits<int32_t>::max() - SKNMemoryBLOBHeaderSize)
        throw ESKNException(ecMemoryBLOBNotRead, "BLOB value too large for memory: %d", {Size});
    // The block holds the block count as 4 bytes at offset 0, the uncompressed size as 8 bytes at
    // offset 4, and the compressed bytes after SKNMemoryBLOBHeaderSize. The size check above keeps
    // the whole block within int32.
    TSKNMemoryBlock Block(Size + SKNMemoryBLOBHeaderSize, false);
    EncodeFixed32(Block.Bytes(), static_cast<uint32_t>(Value->Headers().ItemCount));
    EncodeFixed64(Block.Bytes() + 4, static_cast<uint64_t>(Value->Size()));
    Compressed.SetPosition(0);
    ReadStreamBuffer(Block.Bytes() + SKNMemoryBLOBHeaderSize, static_cast<int32_t>(Size),
                     Compressed, ecMemoryBLOBNotRead);
    // The old block is released only after the new one is fully built, so a failure while building
    // keeps the field's old value; until adoption, Block frees itself.
    ReleaseBLOBUnlessKept(Buffer, FieldNo, Stored);
    AdoptBLOBBlock(Buffer, FieldNo, Block);
}

TSKNStream* TSKNMemoryTableData::InternalCreateBlobStream(TSKNCursor* Cursor, bool, int32_t FieldNo,
                                                          TSKNBLOBOpenMode OpenMode) {
    std::lock_guard Guard(FDatabaseData->CSect());
    const TSKNFieldDef& Def = *FFieldManager->FieldDefs().GetFieldDef(FieldNo);
    if (Def.BLOBBlockSize() == 0)
        throw ESKNException(ecMemoryBLOBBlockSizeZero, "Stream block size = %d is not allowed",
                            {static_cast<int64_t>(0)});
    TSKNBLOBDescriptor Descriptor = BLOBDescriptorOfField(Def);
    const uint8_t* Buffer = Cursor->CurrentRecordBuffer();
    // A write, a record buffer that is missing or a null field opens an empty new value; otherwise
    // the stored compressed bytes are copied into the stream.
    if (OpenMode == bomWrite || Buffer == nullptr || IsFieldNull(FieldNo, Buffer))
        return new TSKNMemoryBLOBStream(FDisableTempFiles, Descriptor, nullptr, 0);
    const uint8_t* Block = LiveBLOBBlockOf(Buffer, FieldNo, ecMemoryBLOBStreamBlockMissing);
    Descriptor.NumBlocks = static_cast<int32_t>(DecodeFixed32(Block));
    Descriptor.UncompressedSize = static_cast<int64_t>(DecodeFixed64(Block + 4));
    // The compressed size is not stored in the header; it is the allocator's size of the block
    // minus the header.
    const int64_t Size = GlobalMemoryManager->GetMemoryBufferSize(Block) - SKNMemoryBLOBHeaderSize;
    return new TSKNMemoryBLOBStream(FDisableTempFiles, Descriptor, Block + SKNMemoryBLOBHeaderSize,
                                    Size);
}

void TSKNMemoryTableData::GetDirectBlobData(TSKNCursor*, int32_t FieldNo, uint8_t* RecordBuffer,
                                            void*& BLOBDescriptor, void*& pBlobData) {
    std::lock_guard Guard(FDatabaseData->CSect());
    // BLOBDescriptor must point to a TSKNBLOBDescriptor; it is reset, so a null field returns an
    // empty descriptor and no data.
    auto& Descriptor = *static_cast<TSKNBLOBDescriptor*>(BLOBDescriptor);
    Descriptor = TSKNBLOBDescriptor();
    pBlobData = nullptr;
    if (IsFieldNull(FieldNo, RecordBuffer)) return;
    const uint8_t* Block = LiveBLOBBlockOf(RecordBuffer, FieldNo, ecMemoryBLOBDirectBlockMissing);
    const int64_t Size = GlobalMemoryManager->GetMemoryBufferSize(Block) - SKNMemoryBLOBHeaderSize;
    Descriptor.NumBlocks = static_cast<int32_t>(DecodeFixed32(Block));
    Descriptor.UncompressedSize = static_cast<int64_t>(DecodeFixed64(Block + 4));
    // The descriptor's start position carries the compressed size.
    Descriptor.StartPosition = Size;
    if (Size <= 0) return;
    // The caller gets its own copy from GlobalMemoryManager and hands it back through
    // FreeDirectBlobData.
    pBlobData = GlobalMemoryManager->GetMem(Size);
    std::memcpy(pBlobData, Block + SKNMemoryBLOBHeaderSize, static_cast<size_t>(Size));
}

void TSKNMemoryTableData::SetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo,
                                            uint8_t* RecordBuffer, void*& BLOBDescriptor,
                                            void*& pBlobData) {
    std::lock_guard Guard(FDatabaseData->CSect());
    const auto& Descriptor = *static_cast<const TSKNBLOBDescriptor*>(BLOBDescriptor);
    const uint8_t* Stored = Cursor && FRecordManager
                                ? MemoryRecordManager()->StoredRecord(Cursor->CurrentRecordID)
                                : nullptr;
    // The compressed size arrives in StartPosition, as GetDirectBlobData put it there. A zero size
    // or null data leaves the field null.
    const int64_t Size = Descriptor.StartPosition;
    if (Size <= 0 || pBlobData == nullptr) {
        ReleaseBLOBUnlessKept(RecordBuffer, FieldNo, Stored);
        return;
    }
    TSKNMemoryBlock Block(Size + SKNMemoryBLOBHeaderSize, false);
    EncodeFixed32(Block.Bytes(), static_cast<uint32_t>(Descriptor.NumBlocks));
    EncodeFixed64(Block.Bytes() + 4, static_cast<uint64_t>(Descriptor.UncompressedSize));
    std::memcpy(Block.Bytes() + SKNMemoryBLOBHeaderSize, pBlobData, static_cast<size_t>(Size));
    ReleaseBLOBUnlessKept(RecordBuffer, FieldNo, Stored);
    AdoptBLOBBlock(RecordBuffer, FieldNo, Block);
}

void TSKNMemoryTableData::FreeDirectBlobData(TSKNCursor*, int32_t, uint8_t*, void*&,
                                             void*& pBlobData) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (pBlobData != nullptr) GlobalMemoryManager->FreeAndNillMem(pBlobData);
}

// ---- Records --------------------------------------------------------------------------------

bool TSKNMemoryTableData::InsertRecord(TSKNCursor*& Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecMemoryInsertManagerMissing, SKNNilPointerMessage);
    if (Cursor->CurrentRecordBuffer() == nullptr)
        throw ESKNException(ecMemoryInsertBufferMissing, SKNNilPointerMessage);
    TSKNPageItemID ID;
    // The record is stored first, then shown in the cursor's bitmap, then given to the indexes.
    if (!FRecordManager->AddRecord(SessionIDOf(Cursor), Cursor->CurrentRecordBuffer(), ID))
        return false;
    Cursor->CurrentRecordID = TSKNPageItemID{ID.PageNo, 0};
    ShowInBitmap(Cursor);
    try {
        FIndexManager->InsertRecord(Cursor);
    } catch (...) {
        // No index took the record: it goes again, its BLOB values staying with the buffer.
        ForgetRefusedInsert(Cursor);
        throw;
    }
    // Once inserted, the cursor is at neither end of the table.
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
    return true;
}

bool TSKNMemoryTableData::UpdateRecord(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecMemoryUpdateManagerMissing, SKNNilPointerMessage);
    uint8_t* Buffer = Cursor->CurrentRecordBuffer();
    if (Buffer == nullptr) throw ESKNException(ecMemoryUpdateBufferMissing, SKNNilPointerMessage);
    // The stored record as it was: its BLOB blocks go only once the new record is stored.
    std::vector<uint8_t> Old;
    if (const uint8_t* Stored = MemoryRecordManager()->StoredRecord(Cursor->CurrentRecordID))
        Old.assign(Stored, Stored + FRecordManager->RecordBufferSize());
    // The index update runs in two passes: with true before the record is stored, and with false
    // after.
    FIndexManager->UpdateRecord(Cursor, true);
    const bool Stored =
        FRecordManager->UpdateRecord(SessionIDOf(Cursor), Buffer, Cursor->CurrentRecordID);
    if (!Stored) {
        FIndexManager->RestoreUpdatedEntries(Cursor);
        // The refused edit's own blocks are freed; those the stored record still names are kept.
        FreeBLOBsNotIn(Buffer, Old.empty() ? nullptr : Old.data());
        return false;
    }
    try {
        FIndexManager->UpdateRecord(Cursor, false);
    } catch (...) {
        // The record as it was goes back, and with it every index's entry of it; the edited
        // values' BLOB blocks stay with the cursor's buffer.
        try {
            if (!Old.empty() && FRecordManager->UpdateRecord(SessionIDOf(Cursor), Old.data(),
                                                             Cursor->CurrentRecordID))
                FIndexManager->RestoreUpdatedEntries(Cursor);
        } catch (...) {
            // The first failure is the one told.
        }
        throw;
    }
    // Only the replaced values' blocks go: those the old record named and the new one does not.
    if (!Old.empty()) FreeBLOBsNotIn(Old.data(), Buffer);
    ShowInBitmap(Cursor);
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
    return true;
}

bool TSKNMemoryTableData::DeleteRecord(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecMemoryDeleteManagerMissing, SKNNilPointerMessage);
    const TSKNPageItemID RecordID = Cursor->CurrentRecordID;
    // The record as stored: its BLOB blocks are freed from this copy after the delete. A table
    // without BLOB fields has nothing to free and keeps no copy.
    std::vector<uint8_t> Stored;
    bool HasStored = false;
    if (FFieldManager && FFieldManager->BlobFieldsPresent()) {
        Stored.resize(static_cast<size_t>(FRecordManager->RecordBufferSize()));
        // Read through ReadRecordByID before anything changes; HasStored is false when the read
        // fails, and then no block is freed.
        HasStored = ReadRecordByID(SessionIDOf(Cursor), RecordID, Stored.data()) == grrOK;
    }

    TSKNPageItemID Neighbour;
    // The neighbour is found while the record is still in the table.
    const bool HasNeighbour = FindPositionAfterDelete(Cursor, Neighbour);

    FIndexManager->DeleteRecord(Cursor);
    // The table state is noted before the record store changes, for PlaceCursorAfterDelete.
    const int32_t NotedState = FRecordManager->TableState();
    TSKNPageItemID Deleting = RecordID;
    const bool Deleted = FRecordManager->DeleteRecord(SessionIDOf(Cursor), Deleting);
    if (!Deleted) return false;

    if (HasStored) {
        // The cursor's copy may name the same blocks: those fields lose them first.
        if (uint8_t* Current = Cursor->CurrentRecordBuffer()) {
            const int32_t Count = FFieldManager->FieldDefs().GetCount();
            for (int32_t FieldNo = 0; FieldNo < Count; ++FieldNo)
                if (IsBLOBField(FieldNo) && BLOBBlockOf(Current, FieldNo) != nullptr &&
                    BLOBBlockOf(Current, FieldNo) == BLOBBlockOf(Stored.data(), FieldNo))
                    SetBLOBBlock(Current, FieldNo, nullptr);
        }
        // Frees every block the deleted record named, through the stored copy.
        ClearBLOBFieldsInRecordBuffer(Stored.data());
    }
    PlaceCursorAfterDelete(Cursor, RecordID, NotedState, HasNeighbour, Neighbour);
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
    return true;
}

void TSKNMemoryTableData::InternalSetRecNo(TSKNCursor* Cursor, int64_t RecNo) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecMemorySetRecNoManagerMissing, SKNNilPointerMessage);
    const int64_t Slot = MemoryRecordManager()->SlotOfRecNo(RecNo);
    // A record number outside 1 to the record count leaves the cursor where it was.
    if (Slot < 0) return;
    Cursor->CurrentRecordID = TSKNPageItemID{static_cast<int32_t>(Slot), 0};
}

int64_t TSKNMemoryTableData::InternalGetRecNo(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager) throw ESKNException(ecMemoryGetRecNoManagerMissing, SKNNilPointerMessage);
    // Gives -1 for a slot outside the allocated range.
    return MemoryRecordManager()->RecNoOfSlot(Cursor->CurrentRecordID.PageNo);
}

int64_t TSKNMemoryTableData::InternalGetRecordCount(TSKNCursor*) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (!FRecordManager)
        throw ESKNException(ecMemoryRecordCountManagerMissing, SKNNilPointerMessage);
    return FRecordManager->RecordCount();
}

// ---- TSKNMemoryDatabaseData -----------------------------------------------------------------

TSKNMemoryDatabaseData::TSKNMemoryDatabaseData() { SetDatabaseName("MEMORY"); }

void TSKNMemoryDatabaseData::ConnectSession(TSKNBaseSession* Session) {
    // Every session connected to this database gets session ID 0.
    Session->SetSessionID(0);
    TSKNDatabaseData::ConnectSession(Session);
}

void TSKNMemoryDatabaseData::Commit(int32_t SessionID, bool DoFlushBuffers) {
    std::lock_guard Guard(FCSect);
    // Commit settles the memory tables' pages after the base commit, while Rollback settles them
    // before the base rollback.
    TSKNProcessDatabaseData::Commit(SessionID, DoFlushBuffers);
    SettleTablePages(SessionID);
}

void TSKNMemoryDatabaseData::Rollback(int32_t SessionID) {
    std::lock_guard Guard(FCSect);
    SettleTablePages(SessionID);
    TSKNProcessDatabaseData::Rollback(SessionID);
}

void TSKNMemoryDatabaseData::SettleTablePages(int32_t SessionID) {
    // Only memory tables have a memory page manager; other tables in the list are skipped.
    for (const auto& Table : FTableDataList)
        if (auto* Memory = dynamic_cast<TSKNMemoryTableData*>(Table.get()))
            Memory->MemoryPageManager()->ApplyChanges(SessionID);
}

TSKNTableData* TSKNMemoryDatabaseData::CreateTableData(TSKNCursor* Cursor) {
    std::lock_guard Guard(FCSect);
    // Each table grows its record store by SKNMemoryAllocRecordsBy, as capped by
    // SKNGrowthRecordCount; AddTableData takes ownership of the table.
    auto Table = std::make_unique<TSKNMemoryTableData>(this, SKNMemoryAllocRecordsBy);
    Table->SetTableName(Cursor->TableName());
    return AddTableData(std::move(Table));
}
