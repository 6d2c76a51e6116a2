// The engine's block allocator. Every engine buffer (records, keys, values, pages, streams)
// comes from GlobalMemoryManager and goes back to it. Each block is framed by a header
// (requested size, allocation method, header guard) and a trailer guard, so a foreign
// pointer is refused and a write past the end is detected at release. The running total
// counts requested bytes only and never exceeds MaxMemorySize when a limit is set: a request
// is checked against the limit and counted in one atomic step. No allocation or release takes
// a lock: without a limit each thread counts into a counter of its own, summed when read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class TSKNMemoryManager {
public:
    TSKNMemoryManager();
    explicit TSKNMemoryManager(int64_t MaxMemorySize);
    ~TSKNMemoryManager() = default;
    TSKNMemoryManager(const TSKNMemoryManager&) = delete;
    TSKNMemoryManager& operator=(const TSKNMemoryManager&) = delete;

    // A new block of BufferSize uncleared bytes. 30286 for 0, 30004 past the limit, 30015
    // when the block cannot be had.
    void* GetMem(int64_t BufferSize);
    // GetMem, then the data part is zero-filled.
    void* AllocMem(int64_t BufferSize);
    // Releases the block and clears the caller's pointer. 30001 for a foreign pointer,
    // 30137 (after the release) when the trailer guard was overwritten.
    void FreeAndNillMem(void*& Buffer);
    void FreeMem(void* Buffer);
    // Replaces the block by one of the new size with the old contents (30014 on failure).
    void ReallocMem(void*& Buffer, int64_t BufferSize, bool ClearTail = false);
    void ReallocMemAndClearTail(void*& Buffer, int64_t BufferSize) {
        ReallocMem(Buffer, BufferSize, true);
    }
    // The requested size of a block; 0 for nullptr, 30005 for a foreign pointer.
    int64_t GetMemoryBufferSize(const void* Buffer) const;
    // Available physical memory, capped by the limit when one is set.
    int64_t GetFreeMemorySize();

    int64_t MaxMemorySize() const { return FMaxMemorySize; }
    // The requested bytes of all live blocks. Exact whenever no other thread allocates or
    // releases meanwhile (as when leaks are looked for).
    int64_t TotalMemAllocated() const;
    // The blocks this manager has handed out so far (GetMem, AllocMem and ReallocMem each count
    // one), by all threads.
    uint64_t AllocationCount() const;
    // The blocks the calling thread has taken from any manager so far: the difference across a
    // piece of code shows whether it allocates, whatever other threads do meanwhile.
    static uint64_t ThreadAllocationCount();

    // Typed convenience forms.
    template <typename T>
    T* GetMemAs(int64_t BufferSize) {
        return static_cast<T*>(GetMem(BufferSize));
    }
    template <typename T>
    T* AllocMemAs(int64_t BufferSize) {
        return static_cast<T*>(AllocMem(BufferSize));
    }
    template <typename T>
    void FreeAndNil(T*& Buffer) {
        void* p = Buffer;
        Buffer = nullptr;
        FreeAndNillMem(p);
    }

    // One thread's share of the counts, alone on its cache lines.
    struct alignas(128) TThreadCounts {
        std::atomic<int64_t> Bytes{0};
        std::atomic<uint64_t> Allocations{0};
    };

private:
    void Count(int64_t Bytes, uint64_t Allocations);

    int64_t FMaxMemorySize = 0;
    // With a limit: the running total itself, raised only by a compare-and-swap that keeps it
    // within the limit. Without one it stays 0 and the per-thread counts hold the total.
    alignas(128) std::atomic<int64_t> FTotalMemAllocated{0};
    int64_t FFreeSystemMemorySize = 0;
    std::unique_ptr<TThreadCounts[]> FThreadCounts;
};

// The one process-wide manager; exists between the engine's start-up and shut-down.
extern TSKNMemoryManager* GlobalMemoryManager;

// A byte move that is right for overlapping ranges.
void MoveOverlappingBytes(const void* Source, void* Dest, int64_t Count);

// Overwrites Count bytes with zeros in a way the compiler may not drop: for buffers that held
// passwords, keys, key schedules or digests.
void SecureZero(void* Buffer, size_t Count);

// Owns one block of GlobalMemoryManager and releases it when it goes out of scope.
// A release error in the destructor is swallowed: destructors never throw.
class TSKNMemoryBlock {
public:
    TSKNMemoryBlock() = default;
    explicit TSKNMemoryBlock(int64_t Size, bool Zeroed = false);
    // Takes over a block of GlobalMemoryManager that someone else allocated.
    static TSKNMemoryBlock Adopt(void* Block) {
        TSKNMemoryBlock Owner;
        Owner.FData = Block;
        return Owner;
    }
    ~TSKNMemoryBlock();
    TSKNMemoryBlock(const TSKNMemoryBlock&) = delete;
    TSKNMemoryBlock& operator=(const TSKNMemoryBlock&) = delete;
    TSKNMemoryBlock(TSKNMemoryBlock&& Other) noexcept : FData(Other.FData) {
        Other.FData = nullptr;
    }
    TSKNMemoryBlock& operator=(TSKNMemoryBlock&& Other) noexcept;

    void* Data() const { return FData; }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(FData); }
    int64_t Size() const;
    void Resize(int64_t NewSize, bool ClearTail = false);
    // Frees the block now (raising if it was overrun).
    void Release();
    // Gives up ownership without freeing.
    void* Detach() {
        void* p = FData;
        FData = nullptr;
        return p;
    }

private:
    void* FData = nullptr;
};
