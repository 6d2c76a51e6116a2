// The engine's block allocator.
//
// Block layout (offsets from the block start; the caller sees only the data part):
//   0  int32  requested size
//   4  uint8  allocation method (0 = the process heap; 1 and 2 are kept for the format)
//   5  uint32 header guard
//   9  data   the caller's bytes
//   9 + size  uint32 trailer guard
// The block start sits 7 bytes into the heap allocation so that the data part is 16-byte
// aligned.

#include "engine/storage/core/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "platform/os/os_env.h"

TSKNMemoryManager* GlobalMemoryManager = nullptr;

namespace {

constexpr uint32_t HeaderGuard = 0x5EC0A11Cu;
constexpr uint32_t TrailerGuard = 0x7A11E4D5u;
constexpr int64_t HeaderSize = 9;
constexpr int64_t TrailerSize = 4;
constexpr int64_t AlignmentPad = 7;  // heap allocation start to block start
constexpr int64_t MaxBlockSize = 2147483647;

enum class TAllocationMethod : uint8_t { Heap = 0, Virtual = 1, Global = 2 };

struct TMethodRow {
    int64_t UpperBound;
    TAllocationMethod Method;
};
constexpr TMethodRow MethodTable[] = {{2147483647, TAllocationMethod::Heap}};

TAllocationMethod ChooseMethod(int64_t BlockSize) {
    constexpr size_t Rows = sizeof(MethodTable) / sizeof(MethodTable[0]);
    for (size_t i = Rows; i-- > 0;)
        if (MethodTable[i].UpperBound >= BlockSize) return MethodTable[i].Method;
    return MethodTable[Rows - 1].Method;
}

uint8_t* BlockStart(const void* Data) {
    return const_cast<uint8_t*>(static_cast<const uint8_t*>(Data)) - HeaderSize;
}

bool HeaderMatches(const void* Data) {
    return DecodeFixed32(static_cast<const uint8_t*>(Data) - 4) == HeaderGuard;
}

void ReleaseBlock(uint8_t* Block) {
    // Every method this build hands out is the heap; the other methods' blocks are
    // never created, and are released the same way.
    std::free(Block - AlignmentPad);
}

}  // namespace

TSKNMemoryManager::TSKNMemoryManager() = default;

TSKNMemoryManager::TSKNMemoryManager(int64_t MaxMemorySize) : FMaxMemorySize(MaxMemorySize) {}

int64_t TSKNMemoryManager::TotalMemAllocated() const {
    std::lock_guard<std::mutex> Guard(MMLock);
    return FTotalMemAllocated;
}

void* TSKNMemoryManager::GetMem(int64_t BufferSize) {
    if (BufferSize == 0) throw ESKNException(ecZeroSizeAllocation, "Cannot allocate 0 bytes");
    {
        // Checked and counted in one step: two threads must not both pass the limit with the
        // room for one.
        std::lock_guard<std::mutex> Guard(MMLock);
        if (FMaxMemorySize != 0 && FTotalMemAllocated + BufferSize > FMaxMemorySize)
            throw ESKNException(ecMemoryLimitExceeded, "Memory limit exceeded (Limit = %d bytes)",
                                {FMaxMemorySize});
        if (BufferSize < 0 || BufferSize > MaxBlockSize - HeaderSize - TrailerSize)
            throw ESKNException(ecAllocationFailed, "GetMem error: %s",
                                {"Block size out of range: " + std::to_string(BufferSize)});
        FTotalMemAllocated += BufferSize;
    }
    auto Uncount = [&] {
        std::lock_guard<std::mutex> Guard(MMLock);
        FTotalMemAllocated -= BufferSize;
    };
    try {
        int64_t BlockSize = BufferSize + HeaderSize + TrailerSize;
        TAllocationMethod Method = ChooseMethod(BlockSize);
        if (Method != TAllocationMethod::Heap)
            throw ESKNException(ecAllocationMethodUnknown, "Unknown GetMem method type: %d",
                                {static_cast<int>(Method)});
        void* Raw =
            std::aligned_alloc(16, static_cast<size_t>((BlockSize + AlignmentPad + 15) / 16 * 16));
        if (!Raw) throw EOutOfMemory("Out of memory");
        uint8_t* Block = static_cast<uint8_t*>(Raw) + AlignmentPad;
        EncodeFixed32(Block, static_cast<uint32_t>(BufferSize));
        Block[4] = static_cast<uint8_t>(Method);
        EncodeFixed32(Block + 5, HeaderGuard);
        EncodeFixed32(Block + HeaderSize + BufferSize, TrailerGuard);
        return Block + HeaderSize;
    } catch (const Exception& E) {
        Uncount();
        throw ESKNException(ecAllocationFailed, "GetMem error: %s", {E.Message()});
    } catch (const std::exception& E) {
        Uncount();
        throw ESKNException(ecAllocationFailed, "GetMem error: %s", {std::string(E.what())});
    }
}

void* TSKNMemoryManager::AllocMem(int64_t BufferSize) {
    void* Data = GetMem(BufferSize);
    std::memset(Data, 0, static_cast<size_t>(BufferSize));
    return Data;
}

void TSKNMemoryManager::FreeAndNillMem(void*& Buffer) {
    try {
        if (!Buffer || !HeaderMatches(Buffer))
            throw ESKNException(ecReleaseOfForeignPointer, "Invalid pointer");
        uint8_t* Block = BlockStart(Buffer);
        int64_t Size = DecodeInt32(Block);
        bool TrailerIntact = DecodeFixed32(static_cast<uint8_t*>(Buffer) + Size) == TrailerGuard;
        {
            std::lock_guard<std::mutex> Guard(MMLock);
            FTotalMemAllocated -= Size;
        }
        // Spoil the guard so that a second release of the same block is refused.
        EncodeFixed32(Block + 5, 0);
        ReleaseBlock(Block);
        Buffer = nullptr;
        if (!TrailerIntact) throw ESKNException(ecMemoryOverrun, "Memory overrun detected");
    } catch (const ESKNException&) {
        throw;
    } catch (const Exception& E) {
        throw ESKNException(ecReleaseFailed, "FreeAndNillMem error: %s", {E.Message()});
    } catch (const std::exception& E) {
        throw ESKNException(ecReleaseFailed, "FreeAndNillMem error: %s", {std::string(E.what())});
    }
}

void TSKNMemoryManager::FreeMem(void* Buffer) { FreeAndNillMem(Buffer); }

void TSKNMemoryManager::ReallocMem(void*& Buffer, int64_t BufferSize, bool ClearTail) {
    try {
        if (!Buffer || !HeaderMatches(Buffer))
            throw ESKNException(ecReallocationOfForeignPointer, "Invalid pointer");
        int64_t OldSize = DecodeInt32(BlockStart(Buffer));
        void* NewBuffer = GetMem(BufferSize);
        std::memcpy(NewBuffer, Buffer,
                    static_cast<size_t>(OldSize < BufferSize ? OldSize : BufferSize));
        if (ClearTail && OldSize < BufferSize)
            std::memset(static_cast<uint8_t*>(NewBuffer) + OldSize, 0,
                        static_cast<size_t>(BufferSize - OldSize));
        try {
            FreeAndNillMem(Buffer);
        } catch (...) {
            FreeMem(NewBuffer);
            throw;
        }
        Buffer = NewBuffer;
    } catch (const Exception& E) {
        throw ESKNException(ecReallocationFailed, "ReallocMem error: %s", {E.Message()});
    } catch (const std::exception& E) {
        throw ESKNException(ecReallocationFailed, "ReallocMem error: %s", {std::string(E.what())});
    }
}

int64_t TSKNMemoryManager::GetMemoryBufferSize(const void* Buffer) const {
    if (!Buffer) return 0;
    if (!HeaderMatches(Buffer)) throw ESKNException(ecSizeOfForeignPointer, "Invalid pointer");
    return DecodeInt32(BlockStart(Buffer));
}

int64_t TSKNMemoryManager::GetFreeMemorySize() {
    FFreeSystemMemorySize = OSAvailablePhysicalMemory();
    if (FMaxMemorySize == 0) return FFreeSystemMemorySize;
    return FMaxMemorySize < FFreeSystemMemorySize ? FMaxMemorySize : FFreeSystemMemorySize;
}

void MoveOverlappingBytes(const void* Source, void* Dest, int64_t Count) {
    if (Count <= 0) return;
    const auto* s = static_cast<const uint8_t*>(Source);
    auto* d = static_cast<uint8_t*>(Dest);
    std::ptrdiff_t Distance = d - s;
    if (Distance >= 1 && Distance <= 3) {
        for (int64_t i = Count; i-- > 0;) d[i] = s[i];
    } else if (Distance >= -3 && Distance <= -1) {
        for (int64_t i = 0; i < Count; ++i) d[i] = s[i];
    } else {
        std::memmove(d, s, static_cast<size_t>(Count));
    }
}

void SecureZero(void* Buffer, size_t Count) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(Buffer);
    while (Count-- > 0) *p++ = 0;
}

TSKNMemoryBlock::TSKNMemoryBlock(int64_t Size, bool Zeroed)
    : FData(Zeroed ? GlobalMemoryManager->AllocMem(Size) : GlobalMemoryManager->GetMem(Size)) {}

TSKNMemoryBlock::~TSKNMemoryBlock() {
    if (FData) {
        try {
            GlobalMemoryManager->FreeAndNillMem(FData);
        } catch (...) {
        }
    }
}

TSKNMemoryBlock& TSKNMemoryBlock::operator=(TSKNMemoryBlock&& Other) noexcept {
    if (this != &Other) {
        if (FData) {
            try {
                GlobalMemoryManager->FreeAndNillMem(FData);
            } catch (...) {
            }
        }
        FData = Other.FData;
        Other.FData = nullptr;
    }
    return *this;
}

int64_t TSKNMemoryBlock::Size() const { return GlobalMemoryManager->GetMemoryBufferSize(FData); }

void TSKNMemoryBlock::Resize(int64_t NewSize, bool ClearTail) {
    if (!FData) {
        FData = ClearTail ? GlobalMemoryManager->AllocMem(NewSize)
                          : GlobalMemoryManager->GetMem(NewSize);
        return;
    }
    GlobalMemoryManager->ReallocMem(FData, NewSize, ClearTail);
}

void TSKNMemoryBlock::Release() {
    if (FData) GlobalMemoryManager->FreeAndNillMem(FData);
}
