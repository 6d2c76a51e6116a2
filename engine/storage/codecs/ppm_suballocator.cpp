// The PPM model's memory.
//
// Block layout (in units of 12 bytes):
//   [0, 16384)            held back; released once as 128 blocks of 128 units
//   [16384, FLoUnit)      symbol tables handed out upward
//   [FLoUnit, FHiUnit)    not yet handed out
//   [FHiUnit, units)      contexts handed out downward
// A free block keeps the reference of the next free block of its size class in its first
// four bytes.

#include "engine/storage/codecs/ppm_suballocator.h"

#include <cassert>
#include <cstring>

namespace {

constexpr int64_t BytesPerMB = 1048576;

// Units of each size class: 1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, then 28 to 128 by 4.
constexpr uint8_t PPMUnitsByIndex[PPMSizeClassCount] = {
    1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24,  28,  32,  36,  40,  44,  48,  52,
    56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};

struct TIndexByUnits {
    uint8_t Index[PPMLargestBlockUnits];
};

// The smallest size class that holds n units.
constexpr TIndexByUnits MakeIndexByUnits() {
    TIndexByUnits T{};
    int Index = 0;
    for (int n = 1; n <= PPMLargestBlockUnits; ++n) {
        if (PPMUnitsByIndex[Index] < n) ++Index;
        T.Index[n - 1] = static_cast<uint8_t>(Index);
    }
    return T;
}

constexpr TIndexByUnits IndexByUnitsTable = MakeIndexByUnits();
static_assert(IndexByUnitsTable.Index[4] == 4 &&
              IndexByUnitsTable.Index[PPMLargestBlockUnits - 1] == 37);

int IndexOfUnits(int NU) {
    assert(NU >= 1 && NU <= PPMLargestBlockUnits);
    return IndexByUnitsTable.Index[NU - 1];
}

}  // namespace

void TSKNPPMSubAllocator::Start(int MemoryMB) {
    assert(MemoryMB >= 1 && MemoryMB <= 256);
    int64_t Size = MemoryMB * BytesPerMB;
    // Only the first Size bytes are the arena, so a larger block held over gives the same model
    // (and the same bytes) as a block of exactly this size.
    if (!FMemory.Data() || FMemory.Size() < Size || FOwner != GlobalMemoryManager) {
        Stop();
        FMemory = TSKNMemoryBlock(Size);
        FOwner = GlobalMemoryManager;
    }
    FArena = FMemory.Bytes();
    FUnitCount = static_cast<uint32_t>(Size / PPMUnitSize);
}

void TSKNPPMSubAllocator::Stop() {
    FArena = nullptr;
    FUnitCount = 0;
    if (!FMemory.Data()) return;
    // A block goes back to the manager in place, which tests may have swapped since.
    TSKNMemoryManager* InPlace = GlobalMemoryManager;
    GlobalMemoryManager = FOwner;
    try {
        FMemory.Release();
    } catch (...) {
        GlobalMemoryManager = InPlace;
        FOwner = nullptr;
        throw;
    }
    GlobalMemoryManager = InPlace;
    FOwner = nullptr;
}

void TSKNPPMSubAllocator::Init() {
    assert(Started());
    std::memset(FFreeList, 0, sizeof(FFreeList));
    FLoUnit = PPMHeldBackUnits;
    FHiUnit = FUnitCount;
    FHeldBackReleased = false;
}

void TSKNPPMSubAllocator::InsertNode(uint32_t Ref, int Index) {
    assert(Index >= 0 && Index < PPMSizeClassCount);
    std::memcpy(Ptr(Ref), &FFreeList[Index], 4);
    FFreeList[Index] = Ref;
}

uint32_t TSKNPPMSubAllocator::RemoveNode(int Index) {
    uint32_t Ref = FFreeList[Index];
    assert(Ref != 0);
    std::memcpy(&FFreeList[Index], Ptr(Ref), 4);
    return Ref;
}

// Puts the tail of a block of size class OldIndex, behind its first NewIndex-class units,
// on the free lists (at most two blocks).
void TSKNPPMSubAllocator::SplitBlock(uint32_t Ref, int OldIndex, int NewIndex) {
    int Diff = PPMUnitsByIndex[OldIndex] - PPMUnitsByIndex[NewIndex];
    uint32_t Tail = Ref + PPMUnitsByIndex[NewIndex] * PPMUnitSize;
    int Index = IndexOfUnits(Diff);
    if (PPMUnitsByIndex[Index] != Diff) {
        --Index;
        InsertNode(Tail, Index);
        Tail += PPMUnitsByIndex[Index] * PPMUnitSize;
        Diff -= PPMUnitsByIndex[Index];
        Index = IndexOfUnits(Diff);
        assert(PPMUnitsByIndex[Index] == Diff);
    }
    InsertNode(Tail, Index);
}

uint32_t TSKNPPMSubAllocator::AllocUnitsRare(int Index) {
    if (!FHeldBackReleased) {
        FHeldBackReleased = true;
        constexpr int Largest = PPMSizeClassCount - 1;
        for (uint32_t Unit = 0; Unit < static_cast<uint32_t>(PPMHeldBackUnits);
             Unit += PPMLargestBlockUnits)
            InsertNode(RefOfUnit(Unit), Largest);
        if (FFreeList[Index]) return RemoveNode(Index);
    }
    int Larger = Index;
    do {
        if (++Larger == PPMSizeClassCount) return 0;
    } while (!FFreeList[Larger]);
    uint32_t Ref = RemoveNode(Larger);
    SplitBlock(Ref, Larger, Index);
    return Ref;
}

uint32_t TSKNPPMSubAllocator::AllocContext() {
    if (FHiUnit != FLoUnit) return RefOfUnit(--FHiUnit);
    if (FFreeList[0]) return RemoveNode(0);
    return AllocUnitsRare(0);
}

uint32_t TSKNPPMSubAllocator::AllocUnits(int NU) {
    int Index = IndexOfUnits(NU);
    if (FFreeList[Index]) return RemoveNode(Index);
    uint32_t Units = PPMUnitsByIndex[Index];
    if (FHiUnit - FLoUnit >= Units) {
        uint32_t Ref = RefOfUnit(FLoUnit);
        FLoUnit += Units;
        return Ref;
    }
    return AllocUnitsRare(Index);
}

uint32_t TSKNPPMSubAllocator::ExpandUnits(uint32_t Old, int OldNU) {
    int OldIndex = IndexOfUnits(OldNU);
    if (OldIndex == IndexOfUnits(OldNU + 1)) return Old;
    uint32_t Ref = AllocUnits(OldNU + 1);
    if (Ref) {
        std::memcpy(Ptr(Ref), Ptr(Old), static_cast<size_t>(OldNU) * PPMUnitSize);
        InsertNode(Old, OldIndex);
    }
    return Ref;
}

uint32_t TSKNPPMSubAllocator::ShrinkUnits(uint32_t Old, int OldNU, int NewNU) {
    assert(NewNU >= 1 && NewNU <= OldNU);
    int OldIndex = IndexOfUnits(OldNU);
    int NewIndex = IndexOfUnits(NewNU);
    if (OldIndex == NewIndex) return Old;
    if (FFreeList[NewIndex]) {
        uint32_t Ref = RemoveNode(NewIndex);
        std::memcpy(Ptr(Ref), Ptr(Old), static_cast<size_t>(NewNU) * PPMUnitSize);
        InsertNode(Old, OldIndex);
        return Ref;
    }
    SplitBlock(Old, OldIndex, NewIndex);
    return Old;
}

void TSKNPPMSubAllocator::FreeUnits(uint32_t Ref, int NU) { InsertNode(Ref, IndexOfUnits(NU)); }
