/*
 * Tests a counting memory manager. It tracks each block's requested size, enforces a byte limit
 * against the running total, and checks overrun and ownership when a block is released, including
 * while threads allocate, free and race at once. It also covers resizing that keeps contents,
 * zeroed allocation, an overlap-safe byte move, a scoped block on the global manager, and
 * allocation counts kept per manager and per thread.
 */
#include "engine/storage/core/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "engine/storage/core/errors.h"
#include "error_codes.h"

TEST(MemoryManager, GetMemCountsRequestedBytesOnly) {
    TSKNMemoryManager M;
    // A request for zero bytes is refused rather than returning a pointer.
    EXPECT_EQ(CodeOf([&] { M.GetMem(0); }), ecZeroSizeAllocation);
    void* p = M.GetMem(10);
    // The size and the total report the 10 bytes asked for, whatever is reserved around them.
    EXPECT_EQ(M.GetMemoryBufferSize(p), 10);
    EXPECT_EQ(M.TotalMemAllocated(), 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "data parts are aligned";
    M.FreeAndNillMem(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(M.TotalMemAllocated(), 0);
    // Null has size 0 rather than being refused as a foreign pointer.
    EXPECT_EQ(M.GetMemoryBufferSize(nullptr), 0);
}

TEST(MemoryManager, LimitIsEnforcedAndAFailedGetMemChangesNothing) {
    TSKNMemoryManager M(100);
    void* a = M.GetMem(90);
    void* b = M.GetMem(10);
    // 90 plus 10 reaches the limit of 100 exactly and is granted; once b is freed, 90 plus 11 is
    // 101, one byte over.
    M.FreeMem(b);
    try {
        M.GetMem(11);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, ecMemoryLimitExceeded);
        EXPECT_EQ(E.Message(), "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
    }
    // The refused request left the total at a's 90 bytes.
    EXPECT_EQ(M.TotalMemAllocated(), 90);
    M.FreeMem(a);
}

TEST(MemoryManager, TheLimitHoldsAgainstThreadsAllocatingAtOnce) {
    // Each block takes more than half the limit, so at most one may exist at any moment. A
    // check apart from the count would let two threads pass it together.
    constexpr int64_t Limit = 1 << 20;
    TSKNMemoryManager M(Limit);
    std::atomic<int> Holders{0};
    std::atomic<int> MostHolders{0};
    std::atomic<int> Granted{0};
    std::vector<std::thread> Threads;
    for (int t = 0; t < 4; ++t)
        Threads.emplace_back([&] {
            for (int i = 0; i < 4000; ++i) {
                void* Block = nullptr;
                try {
                    Block = M.GetMem(Limit / 2 + 1);
                } catch (const ESKNException&) {
                    continue;
                }
                ++Granted;
                const int Now = ++Holders;
                int Seen = MostHolders.load();
                // Records the highest number of blocks seen held at once, retrying until
                // MostHolders is at least Now.
                while (Now > Seen && !MostHolders.compare_exchange_weak(Seen, Now)) {
                }
                // Held for a moment, so that a second block granted meanwhile is seen.
                for (int Spin = 0; Spin < 20; ++Spin) std::this_thread::yield();
                --Holders;
                M.FreeMem(Block);
            }
        });
    for (auto& Thread : Threads) Thread.join();
    EXPECT_GT(Granted.load(), 0);
    EXPECT_EQ(MostHolders.load(), 1);
    EXPECT_EQ(M.TotalMemAllocated(), 0);
}

TEST(MemoryManager, OverrunIsDetectedAfterTheRelease) {
    TSKNMemoryManager M;
    void* p = M.GetMem(16);
    static_cast<uint8_t*>(p)[16] ^= 0xFF;  // the first byte behind the data part
    // The overrun is found on release, yet the pointer is still set to null and the bytes still
    // leave the total.
    EXPECT_EQ(CodeOf([&] { M.FreeAndNillMem(p); }), ecMemoryOverrun);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(M.TotalMemAllocated(), 0);
}

TEST(MemoryManager, ForeignPointersAreRefused) {
    TSKNMemoryManager M;
    std::vector<uint8_t> Foreign(64, 0);
    // This points into the middle of a vector's buffer, which M never handed out.
    void* p = Foreign.data() + 32;
    EXPECT_EQ(CodeOf([&] { M.FreeAndNillMem(p); }), ecReleaseOfForeignPointer);
    // A refused release leaves the caller's pointer unchanged.
    EXPECT_EQ(p, Foreign.data() + 32);
    EXPECT_EQ(CodeOf([&] { M.GetMemoryBufferSize(p); }), ecSizeOfForeignPointer);
    try {
        // ReallocMem reports a foreign pointer with its own code.
        M.ReallocMem(p, 10);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, ecReallocationFailed);
        EXPECT_NE(E.Message().find("Native error: 30002"), std::string::npos) << E.Message();
    }
    EXPECT_EQ(M.TotalMemAllocated(), 0);
}

TEST(MemoryManager, ReallocKeepsContentsAndClearsTheTail) {
    TSKNMemoryManager M;
    void* p = M.GetMem(4);
    std::memcpy(p, "abcd", 4);
    // Growing from 4 to 8 keeps abcd and zero-fills the four new bytes, and the total follows the
    // new size.
    M.ReallocMemAndClearTail(p, 8);
    EXPECT_EQ(std::memcmp(p, "abcd\0\0\0\0", 8), 0);
    EXPECT_EQ(M.TotalMemAllocated(), 8);
    // Shrinking keeps only the first two bytes, and the total drops to 2.
    M.ReallocMem(p, 2);
    EXPECT_EQ(std::memcmp(p, "ab", 2), 0);
    EXPECT_EQ(M.GetMemoryBufferSize(p), 2);
    EXPECT_EQ(M.TotalMemAllocated(), 2);
    M.FreeMem(p);
}

TEST(MemoryManager, AllocMemZeroes) {
    TSKNMemoryManager M;
    auto* p = static_cast<uint8_t*>(M.AllocMem(100));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    M.FreeMem(p);
}

TEST(MemoryManager, MoveOverlappingBytesMatchesACopyThroughABuffer) {
    // Copying through a separate buffer gives the right result whatever the overlap; shifts of 1
    // to 5 in both directions put the destination before and after the source.
    for (int Shift : {-5, -3, -2, -1, 1, 2, 3, 5}) {
        uint8_t Data[32], Expected[32];
        for (int i = 0; i < 32; ++i) Data[i] = Expected[i] = static_cast<uint8_t>(i + 1);
        uint8_t Copy[10];
        std::memcpy(Copy, Expected + 10, 10);
        std::memcpy(Expected + 10 + Shift, Copy, 10);
        MoveOverlappingBytes(Data + 10, Data + 10 + Shift, 10);
        EXPECT_EQ(std::memcmp(Data, Expected, 32), 0) << "shift " << Shift;
    }
}

TEST(MemoryManager, BlockGuardReleasesOnScopeExit) {
    // The global manager may already hold memory, so only the change in its total is checked.
    int64_t Before = GlobalMemoryManager->TotalMemAllocated();
    {
        TSKNMemoryBlock Block(100, true);
        EXPECT_EQ(GlobalMemoryManager->TotalMemAllocated(), Before + 100);
        Block.Resize(200, true);
        EXPECT_EQ(Block.Size(), 200);
    }
    // Leaving the scope gives back all 200 bytes of the resized block.
    EXPECT_EQ(GlobalMemoryManager->TotalMemAllocated(), Before);
}

TEST(MemoryManager, FreeMemorySizeIsCappedByTheLimit) {
    TSKNMemoryManager Unlimited;
    // With no limit the free size is positive; with a limit of 1000 and nothing allocated, it is
    // the whole limit.
    EXPECT_GT(Unlimited.GetFreeMemorySize(), 0);
    TSKNMemoryManager Limited(1000);
    EXPECT_EQ(Limited.GetFreeMemorySize(), 1000);
}

TEST(MemoryManager, ThreadsRacingForTheLastBytesGetExactlyTheLimit) {
    // Every thread takes small blocks until it is refused: together they must end holding the
    // limit to the byte, never more (a lost race passing the limit) and never less (a refusal
    // while room was left).
    constexpr int64_t BlockSize = 48;
    // 9600000 bytes, a whole number of 48-byte blocks, so the threads can fill the limit exactly.
    constexpr int64_t Limit = BlockSize * 200000;
    TSKNMemoryManager M(Limit);
    std::vector<std::vector<void*>> Held(4);
    std::atomic<bool> Go{false};
    std::vector<std::thread> Threads;
    for (auto& Blocks : Held)
        Threads.emplace_back([&M, &Blocks, &Go] {
            while (!Go.load()) std::this_thread::yield();
            for (;;) {
                try {
                    Blocks.push_back(M.GetMem(BlockSize));
                } catch (const ESKNException& E) {
                    EXPECT_EQ(E.NativeError, ecMemoryLimitExceeded);
                    return;
                }
            }
        });
    Go = true;
    for (auto& Thread : Threads) Thread.join();
    size_t Granted = 0;
    for (const auto& Blocks : Held) Granted += Blocks.size();
    // 200000 blocks of 48 bytes in all, however the threads split them.
    EXPECT_EQ(static_cast<int64_t>(Granted) * BlockSize, Limit);
    EXPECT_EQ(M.TotalMemAllocated(), Limit);
    // With the limit full, even one more byte is refused.
    EXPECT_EQ(CodeOf([&] { M.GetMem(1); }), ecMemoryLimitExceeded);
    for (auto& Blocks : Held)
        for (void* Block : Blocks) M.FreeMem(Block);
    EXPECT_EQ(M.TotalMemAllocated(), 0);
}

TEST(MemoryManager, TheTotalAddsUpAcrossThreadsThatFreeEachOthersBlocks) {
    // More threads at once than have counters of their own, each taking blocks that another
    // thread gives back: the total is the live bytes at every quiet moment and 0 at the end,
    // and threads that end leave their counts behind for the next.
    TSKNMemoryManager M;
    constexpr int ThreadCount = 300;
    for (int Round = 0; Round < 2; ++Round) {
        std::vector<void*> Blocks(ThreadCount);
        std::vector<std::thread> Threads;
        // Every thread stays until all have allocated, so they hold their counters at once.
        std::latch AllAllocated(ThreadCount);
        for (int t = 0; t < ThreadCount; ++t)
            Threads.emplace_back([&M, &Blocks, &AllAllocated, t] {
                Blocks[t] = M.GetMem(t + 1);
                AllAllocated.arrive_and_wait();
            });
        for (auto& Thread : Threads) Thread.join();
        // Thread t took t + 1 bytes, so the 300 threads hold 1 + 2 + ... + 300 = 45150 bytes.
        EXPECT_EQ(M.TotalMemAllocated(), int64_t(ThreadCount) * (ThreadCount + 1) / 2);
        Threads.clear();
        for (int t = 0; t < ThreadCount; ++t)
            Threads.emplace_back([&M, &Blocks, t] { M.FreeMem(Blocks[ThreadCount - 1 - t]); });
        for (auto& Thread : Threads) Thread.join();
        EXPECT_EQ(M.TotalMemAllocated(), 0);
    }
    // Two rounds of 300 allocations each, 600 in all.
    EXPECT_EQ(M.AllocationCount(), 2u * ThreadCount);
}

TEST(MemoryManager, AllocationsAreCountedPerManagerAndPerThread) {
    TSKNMemoryManager M(1000);
    const uint64_t ThreadBefore = TSKNMemoryManager::ThreadAllocationCount();
    void* a = M.GetMem(10);
    void* b = M.AllocMem(20);
    M.ReallocMem(a, 30);
    // GetMem, AllocMem and ReallocMem each count as an allocation, three in all; the 2000-byte
    // request over the 1000 limit does not count.
    EXPECT_EQ(CodeOf([&] { M.GetMem(2000); }), ecMemoryLimitExceeded);
    EXPECT_EQ(M.AllocationCount(), 3u) << "a refused request is not an allocation";
    EXPECT_EQ(TSKNMemoryManager::ThreadAllocationCount(), ThreadBefore + 3);
    uint64_t OtherThreadCount = 0;
    // The other thread's allocation adds to M's count but only to that thread's own counter.
    std::thread Other([&] {
        const uint64_t Before = TSKNMemoryManager::ThreadAllocationCount();
        M.FreeMem(M.GetMem(5));
        OtherThreadCount = TSKNMemoryManager::ThreadAllocationCount() - Before;
    });
    Other.join();
    EXPECT_EQ(OtherThreadCount, 1u);
    EXPECT_EQ(TSKNMemoryManager::ThreadAllocationCount(), ThreadBefore + 3)
        << "another thread's allocations are not this thread's";
    EXPECT_EQ(M.AllocationCount(), 4u);
    M.FreeMem(a);
    M.FreeMem(b);
    EXPECT_EQ(M.TotalMemAllocated(), 0);
}
