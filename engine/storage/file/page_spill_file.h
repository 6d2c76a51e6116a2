// The side file of the page cache: where a transaction's changed pages go when more of them are
// changed than the memory allowed them holds, until the transaction fetches them again, commits
// or rolls back. Nothing in it is ever part of the database: the database file is written only
// by the commit, as without it. The file is this process's alone (no name, owner-only access,
// gone when it closes or the process ends) and lives in the temporary folder unless another
// folder is given.
//
// The file is made of slots of PageSize + SKNSpillRecordOverhead bytes. A slot holds one image:
// the page number, the page size, the owner's flags and a checksum over all of them salted with
// the file's own random salt, then the image. The checksum is taken by quarters with the
// processor's CRC-32C where it has one (SKNSpillSealLanes on when the file is made), else by
// one CRC-32: a page goes to the file and back once for each time it is spilled, and the
// processor's way costs a fraction of the other's. Every read checks the page number, the size and
// the checksum before the image is used, and a slot is given out again only after the page it
// held was read back or dropped. Records gathered for one write (a run) go to the file in one
// write per stretch of consecutive slots, and slots of consecutive numbers come back in one read,
// each record still checked on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t SKNSpillRecordOverhead = 16;

class TSKNPageSpillFile {
public:
    // Folder empty: the temporary folder. The file is made on the first Write.
    TSKNPageSpillFile(std::string Folder, uint16_t PageSize);
    // Closes the file, which removes it; never raises.
    ~TSKNPageSpillFile();
    TSKNPageSpillFile(const TSKNPageSpillFile&) = delete;
    TSKNPageSpillFile& operator=(const TSKNPageSpillFile&) = delete;

    // Writes the PageSize bytes of Image for PageNo into a free slot and answers the slot. A
    // failure (30564) leaves every slot as it was.
    int32_t Write(int32_t PageNo, const uint8_t* Image, uint8_t Flags);
    // Reads the image of PageNo from Slot into Image and gives its flags; the slot is not
    // freed. 30565 when it cannot be read or the bytes are not what was written there.
    void Read(int32_t Slot, int32_t PageNo, uint8_t* Image, uint8_t& Flags);
    // A run: StartRun, then the records of AddToRun, built at once (the image may change or go
    // after the call), written by WriteRun into free slots, a stretch of consecutive slots in
    // one write. WriteRun gives the slots in the order the records were added; a failure
    // (30564) leaves every slot as it was.
    void StartRun() { FRunCount = 0; }
    void AddToRun(int32_t PageNo, const uint8_t* Image, uint8_t Flags);
    int32_t RunCount() const { return FRunCount; }
    void WriteRun(std::vector<int32_t>& Slots);
    // Reads Count records from the consecutive slots from FirstSlot on in one read, each
    // checked as Read checks it, into Images[i] for PageNos[i] with its flags in Flags[i]. 30565
    // as Read (the images are then not to be used); the slots are not freed.
    void ReadRun(int32_t FirstSlot, int32_t Count, const int32_t* PageNos, uint8_t* const* Images,
                 uint8_t* Flags);
    // The slot may be given out again.
    void Free(int32_t Slot);
    // Every slot is free; the file keeps its size for the next transaction.
    void FreeAll();

    const std::string& Folder() const { return FFolder; }
    uint16_t PageSize() const { return FPageSize; }
    // Slots holding an image now, and slots the file has room for.
    int32_t UsedSlots() const { return FSlotCount - static_cast<int32_t>(FFreeSlots.size()); }
    int32_t SlotCount() const { return FSlotCount; }
    // The file's handle, -1 before the first Write (tests).
    int Handle() const { return FHandle; }

private:
    void Open();
    int64_t SlotOffset(int32_t Slot) const;
    int64_t RecordSize() const { return int64_t{FPageSize} + SKNSpillRecordOverhead; }
    // Over a record's head (its checksum left out) and its image.
    uint32_t Checksum(const uint8_t* Head, const uint8_t* Image) const;
    void BuildRecord(uint8_t* Record, int32_t PageNo, const uint8_t* Image, uint8_t Flags) const;
    // Checks a record read for PageNo, its head and its image where each was read, and gives
    // its flags.
    void CheckRecord(const uint8_t* Head, const uint8_t* Image, int32_t PageNo,
                     uint8_t& Flags) const;
    [[noreturn]] void RaiseNotWritten(int Error) const;
    [[noreturn]] void RaiseNotRead(int32_t PageNo, const char* Reason) const;

    std::string FFolder;
    uint16_t FPageSize;
    int FHandle = -1;
    uint32_t FSalt = 0;
    // The checksums are taken by quarters with the processor's CRC-32C.
    bool FInLanes = false;
    int32_t FSlotCount = 0;
    std::vector<int32_t> FFreeSlots;
    // One record, built before it is written and read into before it is checked.
    std::vector<uint8_t> FRecord;
    // The records of the run being gathered, one after the other.
    std::vector<uint8_t> FRun;
    int32_t FRunCount = 0;
};
