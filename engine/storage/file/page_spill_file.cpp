// The page cache's side file.

#include "engine/storage/file/page_spill_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/storage/codecs/spill_seal.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {

constexpr int PageNoAt = 0;
constexpr int PageSizeAt = 4;
constexpr int FlagsAt = 6;
constexpr int ChecksumAt = 8;
// Bytes 7 and 12 to 15 are zero.

}  // namespace

TSKNPageSpillFile::TSKNPageSpillFile(std::string Folder, uint16_t PageSize)
    : FFolder(std::move(Folder)),
      FPageSize(PageSize),
      FRecord(static_cast<size_t>(PageSize) + SKNSpillRecordOverhead) {}

TSKNPageSpillFile::~TSKNPageSpillFile() {
    if (FHandle >= 0) OSCloseFile(FHandle);
}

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

void TSKNPageSpillFile::Open() {
    const std::string Folder = FFolder.empty() ? OSTemporaryFolder() : FFolder;
    FHandle = OSCreatePrivateFile(Folder);
    if (FHandle < 0) RaiseNotWritten(errno);
    OSEnvironment().RandomBytes(&FSalt, sizeof FSalt);
    FInLanes = SKNSpillChecksumsInLanes();
}

int64_t TSKNPageSpillFile::SlotOffset(int32_t Slot) const {
    return int64_t{Slot} * (int64_t{FPageSize} + SKNSpillRecordOverhead);
}

uint32_t TSKNPageSpillFile::Checksum(const uint8_t* Record) const {
    return SKNSpillChecksum(FInLanes, FSalt, Record, ChecksumAt, Record + SKNSpillRecordOverhead,
                            FPageSize);
}

int32_t TSKNPageSpillFile::Write(int32_t PageNo, const uint8_t* Image, uint8_t Flags) {
    if (FHandle < 0) Open();
    uint8_t* Record = FRecord.data();
    std::memset(Record, 0, SKNSpillRecordOverhead);
    EncodeFixed32(Record + PageNoAt, static_cast<uint32_t>(PageNo));
    EncodeFixed16(Record + PageSizeAt, FPageSize);
    Record[FlagsAt] = Flags;
    std::memcpy(Record + SKNSpillRecordOverhead, Image, FPageSize);
    EncodeFixed32(Record + ChecksumAt, Checksum(Record));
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

void TSKNPageSpillFile::Read(int32_t Slot, int32_t PageNo, uint8_t* Image, uint8_t& Flags) {
    if (FHandle < 0 || Slot < 0 || Slot >= FSlotCount) RaiseNotRead(PageNo, "no such slot");
    uint8_t* Record = FRecord.data();
    const auto Size = static_cast<int64_t>(FRecord.size());
    const int64_t Got = OSReadAt(FHandle, Record, Size, SlotOffset(Slot));
    if (Got < 0) RaiseNotRead(PageNo, OSErrorMessage(errno).c_str());
    if (Got != Size) RaiseNotRead(PageNo, "the file ends before the page");
    if (DecodeInt32(Record + PageNoAt) != PageNo) RaiseNotRead(PageNo, "another page is there");
    if (DecodeFixed16(Record + PageSizeAt) != FPageSize)
        RaiseNotRead(PageNo, "the page size differs");
    if (DecodeFixed32(Record + ChecksumAt) != Checksum(Record))
        RaiseNotRead(PageNo, "the checksum does not match");
    Flags = Record[FlagsAt];
    std::memcpy(Image, Record + SKNSpillRecordOverhead, FPageSize);
}

void TSKNPageSpillFile::Free(int32_t Slot) {
    if (Slot >= 0 && Slot < FSlotCount) FFreeSlots.push_back(Slot);
}

void TSKNPageSpillFile::FreeAll() {
    FFreeSlots.clear();
    // Handed out from the first slot on again: the lowest slots are given out first.
    for (int32_t Slot = FSlotCount - 1; Slot >= 0; --Slot) FFreeSlots.push_back(Slot);
}
