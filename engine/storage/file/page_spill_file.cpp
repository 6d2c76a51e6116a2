// The page cache's side file.

#include "engine/storage/file/page_spill_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/storage/codecs/spill_seal.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {

// Each slot holds a head of SKNSpillRecordOverhead bytes followed by the page image; the head
// holds the page number (4 bytes), the page size (2 bytes), the flags (1 byte) and the checksum (4
// bytes) at these offsets.
constexpr int PageNoAt = 0;
constexpr int PageSizeAt = 4;
constexpr int FlagsAt = 6;
// BuildRecord computes the checksum while this field is still zero, and CheckRecord computes it
// while the field holds the stored value, so the two agree only if the field's own bytes do not
// count.
constexpr int ChecksumAt = 8;
// Bytes 7 and 12 to 15 are zero.

}  // namespace

// FRecord is one record of scratch space that Write and Read share, so only one of those calls may
// run at a time.
TSKNPageSpillFile::TSKNPageSpillFile(std::string Folder, uint16_t PageSize)
    : FFolder(std::move(Folder)),
      FPageSize(PageSize),
      FRecord(static_cast<size_t>(PageSize) + SKNSpillRecordOverhead) {}

TSKNPageSpillFile::~TSKNPageSpillFile() {
    if (FHandle >= 0) OSCloseFile(FHandle);
}

// Names the same folder that Open chose, falling back to the temporary folder when none was given.
void TSKNPageSpillFile::RaiseNotWritten(int Error) const {
    const std::string Folder = FFolder.empty() ? OSTemporaryFolder() : FFolder;
    throw ESKNException(ecSpillFileNotWritten,
                        "Cannot write the transaction's side file in '%s'. ErrorCode:%d. "
                        "ErrorMessage: %s",
                        {Folder, Error, OSErrorMessage(Error)});
}

void TSKNPageSpillFile::RaiseNotRead(int32_t PageNo, const char* Reason) const {
    throw ESKNException(ecSpillFileNotRead,
                        "Cannot read page %d back from the transaction's side file: %s",
                        {PageNo, std::string(Reason)});
}

// Runs on the first write, so a cache that never spills creates no file. The random salt differs
// for each file, so a record left by another file fails its checksum.
void TSKNPageSpillFile::Open() {
    const std::string Folder = FFolder.empty() ? OSTemporaryFolder() : FFolder;
    FHandle = OSCreatePrivateFile(Folder);
    if (FHandle < 0) RaiseNotWritten(errno);
    OSEnvironment().RandomBytes(&FSalt, sizeof FSalt);
    FInLanes = SKNSpillChecksumsInLanes();
}

// Computed in 64 bits: with a page size of 8192, slot 300000 already lies past 2^31 bytes.
int64_t TSKNPageSpillFile::SlotOffset(int32_t Slot) const {
    return int64_t{Slot} * (int64_t{FPageSize} + SKNSpillRecordOverhead);
}

uint32_t TSKNPageSpillFile::Checksum(const uint8_t* Head, const uint8_t* Image) const {
    return SKNSpillChecksum(FInLanes, FSalt, Head, ChecksumAt, Image, FPageSize);
}

// The head is zeroed first, so the unused bytes and the checksum field hold zeros when the
// checksum is taken.
void TSKNPageSpillFile::BuildRecord(uint8_t* Record, int32_t PageNo, const uint8_t* Image,
                                    uint8_t Flags) const {
    std::memset(Record, 0, SKNSpillRecordOverhead);
    EncodeFixed32(Record + PageNoAt, static_cast<uint32_t>(PageNo));
    EncodeFixed16(Record + PageSizeAt, FPageSize);
    Record[FlagsAt] = Flags;
    std::memcpy(Record + SKNSpillRecordOverhead, Image, FPageSize);
    EncodeFixed32(Record + ChecksumAt, Checksum(Record, Record + SKNSpillRecordOverhead));
}

// The page number, size and checksum are all checked before Flags is set, so a failed check leaves
// the caller's flags untouched.
void TSKNPageSpillFile::CheckRecord(const uint8_t* Head, const uint8_t* Image, int32_t PageNo,
                                    uint8_t& Flags) const {
    if (DecodeInt32(Head + PageNoAt) != PageNo) RaiseNotRead(PageNo, "another page is there");
    if (DecodeFixed16(Head + PageSizeAt) != FPageSize)
        RaiseNotRead(PageNo, "the page size differs");
    if (DecodeFixed32(Head + ChecksumAt) != Checksum(Head, Image))
        RaiseNotRead(PageNo, "the checksum does not match");
    Flags = Head[FlagsAt];
}

int32_t TSKNPageSpillFile::Write(int32_t PageNo, const uint8_t* Image, uint8_t Flags) {
    if (FHandle < 0) Open();
    uint8_t* Record = FRecord.data();
    BuildRecord(Record, PageNo, Image, Flags);
    // Takes the most recently freed slot first. The slot bookkeeping changes only after the write
    // succeeds, so a failed write uses up no slot.
    const int32_t Slot = FFreeSlots.empty() ? FSlotCount : FFreeSlots.back();
    const auto Size = static_cast<int64_t>(FRecord.size());
    if (OSWriteAt(FHandle, Record, Size, SlotOffset(Slot)) != Size) RaiseNotWritten(errno);
    if (FFreeSlots.empty()) {
        ++FSlotCount;
        // Room for every slot to come back, so that freeing one never allocates.
        if (FFreeSlots.capacity() < static_cast<size_t>(FSlotCount))
            FFreeSlots.reserve(static_cast<size_t>(FSlotCount) * 2);
    } else {
        FFreeSlots.pop_back();
    }
    return Slot;
}

// Records are laid side by side in FRun, and WriteRun writes them out. ReadRun reuses FRun, so it
// must not be called between AddToRun and WriteRun.
void TSKNPageSpillFile::AddToRun(int32_t PageNo, const uint8_t* Image, uint8_t Flags) {
    if (FHandle < 0) Open();
    const auto Size = static_cast<size_t>(RecordSize());
    // The room of a run goes on to the next: a record writes every byte of its own, and room
    // made anew would be cleared first.
    const size_t Needed = (static_cast<size_t>(FRunCount) + 1) * Size;
    if (FRun.size() < Needed) FRun.resize(Needed);
    BuildRecord(FRun.data() + static_cast<size_t>(FRunCount) * Size, PageNo, Image, Flags);
    ++FRunCount;
}

void TSKNPageSpillFile::WriteRun(std::vector<int32_t>& Slots) {
    const int32_t Count = FRunCount;
    // Cleared before any write, so a run whose write throws is dropped rather than written again.
    FRunCount = 0;
    // Freed slots first, lowest first as they are handed out, then new ones at the end.
    Slots.resize(static_cast<size_t>(Count));
    const size_t FreeTaken = std::min(FFreeSlots.size(), static_cast<size_t>(Count));
    // For example, with FFreeSlots [9,4,7], a count of 5 and FSlotCount 12, the slots are
    // [7,4,9,12,13].
    for (size_t i = 0; i < FreeTaken; ++i) Slots[i] = FFreeSlots[FFreeSlots.size() - 1 - i];
    for (size_t i = FreeTaken; i < Slots.size(); ++i)
        Slots[i] = FSlotCount + static_cast<int32_t>(i - FreeTaken);
    const int64_t Size = RecordSize();
    // Each stretch of consecutive slots is written with one call; for [7,4,9,12,13] that is four
    // writes, the last one covering slots 12 and 13.
    for (int32_t First = 0; First < Count;) {
        int32_t Last = First;
        while (Last + 1 < Count &&
               Slots[static_cast<size_t>(Last) + 1] == Slots[static_cast<size_t>(Last)] + 1)
            ++Last;
        const int64_t Bytes = int64_t{Last - First + 1} * Size;
        if (OSWriteAt(FHandle, FRun.data() + First * Size, Bytes,
                      SlotOffset(Slots[static_cast<size_t>(First)])) != Bytes)
            RaiseNotWritten(errno);
        First = Last + 1;
    }
    // Reached only when every write succeeded, so a failure leaves the free slots and the slot
    // count as they were.
    FFreeSlots.resize(FFreeSlots.size() - FreeTaken);
    FSlotCount += Count - static_cast<int32_t>(FreeTaken);
    // Room for every slot to come back, so that freeing one never allocates.
    if (FFreeSlots.capacity() < static_cast<size_t>(FSlotCount))
        FFreeSlots.reserve(static_cast<size_t>(FSlotCount) * 2);
}

void TSKNPageSpillFile::ReadRun(int32_t FirstSlot, int32_t Count, const int32_t* PageNos,
                                uint8_t* const* Images, uint8_t* Flags) {
    if (Count <= 0) return;
    // FirstSlot > FSlotCount - Count is the form of FirstSlot + Count > FSlotCount that cannot
    // overflow.
    if (FHandle < 0 || FirstSlot < 0 || FirstSlot > FSlotCount - Count)
        RaiseNotRead(PageNos[0], "no such slot");
    // Each record's head into the run's buffer, its image straight into the page's buffer.
    FRun.resize(static_cast<size_t>(Count) * SKNSpillRecordOverhead);
    FRunCount = 0;
    // One contiguous read is scattered over two places per record, so the images go straight into
    // the caller's buffers without a copy. Those buffers hold unchecked bytes if a check then
    // fails.
    std::vector<TOSReadPlace> Places(static_cast<size_t>(Count) * 2);
    for (size_t i = 0; i < static_cast<size_t>(Count); ++i) {
        Places[2 * i] = {FRun.data() + i * SKNSpillRecordOverhead, SKNSpillRecordOverhead};
        Places[2 * i + 1] = {Images[i], FPageSize};
    }
    const int64_t Size = RecordSize();
    const int64_t Got = OSReadAtInto(FHandle, Places.data(), static_cast<int>(Places.size()),
                                     SlotOffset(FirstSlot));
    if (Got < 0) RaiseNotRead(PageNos[0], OSErrorMessage(errno).c_str());
    for (int32_t i = 0; i < Count; ++i) {
        // With a count of 3 and a short read that covers two records, pages 0 and 1 are checked
        // and page 2 raises.
        if (Got < (i + 1) * Size) RaiseNotRead(PageNos[i], "the file ends before the page");
        CheckRecord(FRun.data() + static_cast<size_t>(i) * SKNSpillRecordOverhead, Images[i],
                    PageNos[i], Flags[i]);
    }
}

void TSKNPageSpillFile::Read(int32_t Slot, int32_t PageNo, uint8_t* Image, uint8_t& Flags) {
    if (FHandle < 0 || Slot < 0 || Slot >= FSlotCount) RaiseNotRead(PageNo, "no such slot");
    uint8_t* Record = FRecord.data();
    const auto Size = static_cast<int64_t>(FRecord.size());
    const int64_t Got = OSReadAt(FHandle, Record, Size, SlotOffset(Slot));
    if (Got < 0) RaiseNotRead(PageNo, OSErrorMessage(errno).c_str());
    if (Got != Size) RaiseNotRead(PageNo, "the file ends before the page");
    // The record is checked before the copy, so the caller's image is untouched when a check
    // fails.
    CheckRecord(Record, Record + SKNSpillRecordOverhead, PageNo, Flags);
    std::memcpy(Image, Record + SKNSpillRecordOverhead, FPageSize);
}

// Out-of-range slots are ignored. The capacity reserved when writing lets this push_back never
// allocate.
void TSKNPageSpillFile::Free(int32_t Slot) {
    if (Slot >= 0 && Slot < FSlotCount) FFreeSlots.push_back(Slot);
}

// The file keeps its size; later writes overwrite slots from 0 upwards.
void TSKNPageSpillFile::FreeAll() {
    FFreeSlots.clear();
    // Handed out from the first slot on again: the lowest slots are given out first.
    for (int32_t Slot = FSlotCount - 1; Slot >= 0; --Slot) FFreeSlots.push_back(Slot);
}
