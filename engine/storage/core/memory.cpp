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

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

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

// A framed block of BufferSize data bytes from the heap, its data part; nullptr when the heap
// has no room or the block's method is not the heap.
uint8_t* NewBlock(int64_t BufferSize, TAllocationMethod& Method) {
    const int64_t BlockSize = BufferSize + HeaderSize + TrailerSize;
    Method = ChooseMethod(BlockSize);
    if (Method != TAllocationMethod::Heap) return nullptr;
    const auto HeapSize = static_cast<size_t>(BlockSize + AlignmentPad);
    // The heap's own alignment is enough on most platforms; aligned_alloc costs more.
    void* Raw = alignof(std::max_align_t) >= 16 ? std::malloc(HeapSize)
                                                : std::aligned_alloc(16, (HeapSize + 15) / 16 * 16);
    if (!Raw) return nullptr;
    uint8_t* Block = static_cast<uint8_t*>(Raw) + AlignmentPad;
    EncodeFixed32(Block, static_cast<uint32_t>(BufferSize));
    Block[4] = static_cast<uint8_t>(Method);
    // The guard is written in one store, as the release reads it: merged with the method byte
    // into stores that split it, it could not be forwarded to a release that follows at once.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    EncodeFixed32(Block + 5, HeaderGuard);
    EncodeFixed32(Block + HeaderSize + BufferSize, TrailerGuard);
    return Block + HeaderSize;
}

// The errors of GetMem and FreeAndNillMem, kept apart so that their paths stay lean.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseCode(int32_t Code, const char* Message) {
    throw ESKNException(Code, Message);
}

[[noreturn, gnu::cold, gnu::noinline]] void RaiseLimitExceeded(int64_t Limit) {
    throw ESKNException(ecMemoryLimitExceeded, "Memory limit exceeded (Limit = %d bytes)", {Limit});
}

[[noreturn, gnu::cold, gnu::noinline]] void RaiseOutOfRange(int64_t BufferSize) {
    throw ESKNException(ecAllocationFailed, "GetMem error: %s",
                        {"Block size out of range: " + std::to_string(BufferSize)});
}

// NewBlock gave nothing: 30015 with the cause's own message.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseNoBlock(TAllocationMethod Method) {
    try {
        if (Method != TAllocationMethod::Heap)
            throw ESKNException(ecAllocationMethodUnknown, "Unknown GetMem method type: %d",
                                {static_cast<int>(Method)});
        throw EOutOfMemory("Out of memory");
    } catch (const Exception& E) {
        throw ESKNException(ecAllocationFailed, "GetMem error: %s", {E.Message()});
    }
}

void ReleaseBlock(uint8_t* Block) {
    // Every method this build hands out is the heap; the other methods' blocks are
    // never created, and are released the same way.
    std::free(Block - AlignmentPad);
}

}  // namespace

// Threads ---------------------------------------------------------------------------------
//
// Each thread that allocates takes a number of its own from a process-wide registry, and every
// manager keeps one counter pair per number: only that thread writes it, so a plain add does.
// A number goes back when its thread ends, with its counts left in place for the next taker.
// Threads beyond the numbers available, and a thread whose number is already given back (its
// last thread-local destructors run after that), share one more pair, added to atomically.

namespace {

constexpr int ThreadSlots = 256;
constexpr int SharedSlot = ThreadSlots;

thread_local int CurrentSlot = -1;
thread_local uint64_t CurrentThreadAllocations = 0;

class TThreadSlotRegistry {
public:
    int Take() {
        std::lock_guard<std::mutex> Guard(FLock);
        if (!FFree.empty()) {
            int Slot = FFree.back();
            FFree.pop_back();
            return Slot;
        }
        return FNext < ThreadSlots ? FNext++ : SharedSlot;
    }
    void Give(int Slot) {
        std::lock_guard<std::mutex> Guard(FLock);
        FFree.push_back(Slot);
    }

private:
    std::mutex FLock;
    std::vector<int> FFree;
    int FNext = 0;
};

// Never destroyed: threads may end after the process's static objects are gone.
TThreadSlotRegistry& ThreadSlotRegistry() {
    static auto* Registry = new TThreadSlotRegistry;
    return *Registry;
}

struct TThreadSlotOwner {
    TThreadSlotOwner() { CurrentSlot = ThreadSlotRegistry().Take(); }
    ~TThreadSlotOwner() {
        if (CurrentSlot != SharedSlot) ThreadSlotRegistry().Give(CurrentSlot);
        CurrentSlot = SharedSlot;
    }
    TThreadSlotOwner(const TThreadSlotOwner&) = delete;
    TThreadSlotOwner& operator=(const TThreadSlotOwner&) = delete;
};

[[gnu::noinline]] int TakeThreadSlot() {
    thread_local TThreadSlotOwner Owner;
    return CurrentSlot;
}

inline int ThreadSlot() {
    int Slot = CurrentSlot;
    return Slot >= 0 ? Slot : TakeThreadSlot();
}

}  // namespace

TSKNMemoryManager::TSKNMemoryManager() : TSKNMemoryManager(0) {}

TSKNMemoryManager::TSKNMemoryManager(int64_t MaxMemorySize)
    : FMaxMemorySize(MaxMemorySize),
      FThreadCounts(std::make_unique<TThreadCounts[]>(ThreadSlots + 1)) {}

inline void TSKNMemoryManager::Count(int64_t Bytes, uint64_t Allocations) {
    const int Slot = ThreadSlot();
    TThreadCounts& Counts = FThreadCounts[static_cast<size_t>(Slot)];
    if (Slot != SharedSlot) {
        Counts.Bytes.store(Counts.Bytes.load(std::memory_order_relaxed) + Bytes,
                           std::memory_order_relaxed);
        Counts.Allocations.store(Counts.Allocations.load(std::memory_order_relaxed) + Allocations,
                                 std::memory_order_relaxed);
    } else {
        Counts.Bytes.fetch_add(Bytes, std::memory_order_relaxed);
        Counts.Allocations.fetch_add(Allocations, std::memory_order_relaxed);
    }
}

int64_t TSKNMemoryManager::TotalMemAllocated() const {
    if (FMaxMemorySize != 0) return FTotalMemAllocated.load(std::memory_order_relaxed);
    int64_t Total = 0;
    for (size_t i = 0; i <= ThreadSlots; ++i)
        Total += FThreadCounts[i].Bytes.load(std::memory_order_relaxed);
    return Total;
}

uint64_t TSKNMemoryManager::AllocationCount() const {
    uint64_t Total = 0;
    for (size_t i = 0; i <= ThreadSlots; ++i)
        Total += FThreadCounts[i].Allocations.load(std::memory_order_relaxed);
    return Total;
}

uint64_t TSKNMemoryManager::ThreadAllocationCount() { return CurrentThreadAllocations; }

void* TSKNMemoryManager::GetMem(int64_t BufferSize) {
    if (BufferSize == 0) RaiseCode(ecZeroSizeAllocation, "Cannot allocate 0 bytes");
    const bool OutOfRange = BufferSize < 0 || BufferSize > MaxBlockSize - HeaderSize - TrailerSize;
    const bool Limited = FMaxMemorySize != 0;
    if (Limited) {
        // Checked and counted in one step: two threads must not both pass the limit with the
        // room for one.
        int64_t Total = FTotalMemAllocated.load(std::memory_order_relaxed);
        do {
            if (Total + BufferSize > FMaxMemorySize) RaiseLimitExceeded(FMaxMemorySize);
            if (OutOfRange) break;
        } while (!FTotalMemAllocated.compare_exchange_weak(Total, Total + BufferSize,
                                                           std::memory_order_relaxed));
    }
    if (OutOfRange) RaiseOutOfRange(BufferSize);
    TAllocationMethod Method;
    uint8_t* Data = NewBlock(BufferSize, Method);
    if (!Data) {
        if (Limited) FTotalMemAllocated.fetch_sub(BufferSize, std::memory_order_relaxed);
        RaiseNoBlock(Method);
    }
    Count(Limited ? 0 : BufferSize, 1);
    ++CurrentThreadAllocations;
    return Data;
}

void* TSKNMemoryManager::AllocMem(int64_t BufferSize) {
    void* Data = GetMem(BufferSize);
    std::memset(Data, 0, static_cast<size_t>(BufferSize));
    return Data;
}

void TSKNMemoryManager::FreeAndNillMem(void*& Buffer) {
    try {
        if (!Buffer || !HeaderMatches(Buffer))
            RaiseCode(ecReleaseOfForeignPointer, "Invalid pointer");
        uint8_t* Block = BlockStart(Buffer);
        int64_t Size = DecodeInt32(Block);
        bool TrailerIntact = DecodeFixed32(static_cast<uint8_t*>(Buffer) + Size) == TrailerGuard;
        if (FMaxMemorySize != 0)
            FTotalMemAllocated.fetch_sub(Size, std::memory_order_relaxed);
        else
            Count(-Size, 0);
        // Spoil the guard so that a second release of the same block is refused.
        EncodeFixed32(Block + 5, 0);
        ReleaseBlock(Block);
        Buffer = nullptr;
        if (!TrailerIntact) RaiseCode(ecMemoryOverrun, "Memory overrun detected");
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
