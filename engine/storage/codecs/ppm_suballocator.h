// The PPM model's memory: one block from the engine's memory manager, kept from call to call
// (the model writes every byte it reads, so it needs no zero-fill), carved into
// 12-byte units handed out in 38 size classes (1 to 128 units), each with one free list.
// Links inside the block are 32-bit references (byte offset + 12), so 0 is the null link and
// nothing stored in the block is a machine pointer. Contexts (one unit) are taken downward from
// the top, symbol tables upward from behind a held-back area of 16384 units; the held-back
// area is released once, as 128 blocks of 128 units, when the two ends meet.
#pragma once

#include <cstdint>

#include "engine/storage/core/memory.h"

constexpr int32_t PPMUnitSize = 12;
constexpr int PPMSizeClassCount = 38;
constexpr int32_t PPMHeldBackUnits = 16384;
constexpr int32_t PPMLargestBlockUnits = 128;

class TSKNPPMSubAllocator {
public:
    TSKNPPMSubAllocator() = default;
    TSKNPPMSubAllocator(const TSKNPPMSubAllocator&) = delete;
    TSKNPPMSubAllocator& operator=(const TSKNPPMSubAllocator&) = delete;

    // Makes MemoryMB megabytes the arena. A block held from an earlier call is reused when it is
    // large enough and came from the memory manager now in place; otherwise it is released and
    // a new one taken. Raises the memory manager's error when the block cannot be had.
    // REQUIRES: 1 <= MemoryMB <= 256.
    void Start(int MemoryMB);
    // Releases the block to the memory manager it came from.
    void Stop();
    bool Started() const { return FMemory.Data() != nullptr; }

    // Empties every free list and gives the whole block back to the two growing ends.
    // REQUIRES: Started().
    void Init();

    // Each answers a reference to the block, or 0 when the memory is exhausted.
    uint32_t AllocContext();
    // REQUIRES: 1 <= NU <= 128.
    uint32_t AllocUnits(int NU);
    // A block of OldNU + 1 units holding the OldNU units of Old (Old itself when its size class
    // already covers that); Old is freed when moved. 0 when the memory is exhausted (Old kept).
    uint32_t ExpandUnits(uint32_t Old, int OldNU);
    // A block of NewNU units holding the first NewNU units of Old; never fails.
    // REQUIRES: 1 <= NewNU <= OldNU <= 128.
    uint32_t ShrinkUnits(uint32_t Old, int OldNU, int NewNU);
    void FreeUnits(uint32_t Ref, int NU);

    // The bytes behind a reference. REQUIRES: Ref was handed out by this allocator.
    uint8_t* Ptr(uint32_t Ref) const { return FArena + (static_cast<uint64_t>(Ref) - PPMUnitSize); }

private:
    uint32_t RefOfUnit(uint32_t Unit) const { return (Unit + 1) * PPMUnitSize; }
    void InsertNode(uint32_t Ref, int Index);
    uint32_t RemoveNode(int Index);
    void SplitBlock(uint32_t Ref, int OldIndex, int NewIndex);
    uint32_t AllocUnitsRare(int Index);

    TSKNMemoryBlock FMemory;
    TSKNMemoryManager* FOwner = nullptr;  // the manager FMemory came from
    uint8_t* FArena = nullptr;
    uint32_t FUnitCount = 0;
    uint32_t FLoUnit = 0;  // next unit for symbol tables (grows upward)
    uint32_t FHiUnit = 0;  // one past the last free unit for contexts (grows downward)
    bool FHeldBackReleased = false;
    uint32_t FFreeList[PPMSizeClassCount] = {};
};
