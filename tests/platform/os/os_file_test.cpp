/*
 * Checks the file layer of os_file.h against real files in a temporary folder: share modes and
 * byte-range locks are tested within one process, across threads and against child processes, and
 * reads and writes are tested under injected short transfers, faults, pauses and kills. Injections
 * are armed with the OSInject calls, and each test that arms them in its own process opens a
 * TOSFaultScope first. Parent and child agree on timing by sending single characters through Send
 * and Receive, so that an open or a range test can be held at an exact point while the other side
 * acts.
 */
#include "platform/os/os_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/os/os_env.h"
#include "temp_dir.h"

// Share modes are checked both ways, and a refusal is seen by a child process as well as by this
// one, so the modes are not kept only in this process's memory.
TEST(OSFile, ShareModesRefuseConflictingOpeners) {
    TTempDir Dir;
    std::string Name = Dir.File("shared.bin");
    int A = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                       TOSFileDisposition::CreateAlways);
    ASSERT_GE(A, 0);
    EXPECT_EQ(OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                         TOSFileDisposition::OpenExisting),
              -1);
    // EBUSY marks a share conflict, as distinct from a missing file or a permission error.
    EXPECT_EQ(errno, EBUSY);
    // Another process is refused too.
    EXPECT_EQ(TChildProcess::Run([&] {
                  return OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                                    TOSFileDisposition::OpenExisting) < 0
                             ? 0
                             : 1;
              }),
              0);
    // A must be closed here, or its exclusive mode would refuse every open that follows.
    OSCloseFile(A);

    int B = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyWrite,
                       TOSFileDisposition::OpenExisting);
    ASSERT_GE(B, 0);
    int Reader = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                            TOSFileDisposition::OpenExisting);
    EXPECT_GE(Reader, 0) << "reading is shared";
    EXPECT_EQ(OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                         TOSFileDisposition::OpenExisting),
              -1)
        << "writing is denied";
    OSCloseFile(Reader);
    OSCloseFile(B);

    int C = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                       TOSFileDisposition::OpenExisting);
    int D = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                       TOSFileDisposition::OpenExisting);
    EXPECT_GE(C, 0);
    EXPECT_GE(D, 0);
    // Here the refusal comes from the handles already open: C and D both write, so a newcomer may
    // not deny writing, even though its own read access would be allowed beside them.
    EXPECT_EQ(OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyWrite,
                         TOSFileDisposition::OpenExisting),
              -1)
        << "cannot deny writing to handles that write";
    OSCloseFile(C);
    OSCloseFile(D);
}

// The share check has to come before truncation: if CreateAlways emptied the file and only then
// found A's DenyWrite, the open would fail and "precious" would still be lost.
TEST(OSFile, CreateAlwaysDoesNotTruncateAFileItMayNotOpen) {
    TTempDir Dir;
    std::string Name = Dir.File("keep.bin");
    WriteWholeFile(Name, "precious");
    int A = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyWrite,
                       TOSFileDisposition::OpenExisting);
    ASSERT_GE(A, 0);
    EXPECT_EQ(OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                         TOSFileDisposition::CreateAlways),
              -1);
    EXPECT_EQ(ReadWholeFile(Name), "precious");
    OSCloseFile(A);
}

TEST(OSFile, LocksAreExclusivePerHandleAndAcrossProcesses) {
    TTempDir Dir;
    std::string Name = Dir.File("locks.bin");
    int A = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                       TOSFileDisposition::CreateAlways);
    int B = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                       TOSFileDisposition::OpenExisting);
    ASSERT_GE(A, 0);
    ASSERT_GE(B, 0);
    // Ranges are half-open: this lock holds bytes 100 to 109, so 109 + 5 overlaps it at byte 109,
    // while 110 + 5 only touches it and is granted.
    EXPECT_TRUE(OSLockRange(A, 100, 10));
    EXPECT_FALSE(OSLockRange(A, 105, 1)) << "a second lock by the same handle fails";
    // EAGAIN shows that a handle cannot take a second lock over a range it already holds; locks do
    // not stack.
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(OSLockRange(B, 109, 5)) << "another handle of this process";
    EXPECT_TRUE(OSLockRange(B, 110, 5));
    EXPECT_EQ(TChildProcess::Run([&] {
                  int C = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                                     TOSFileDisposition::OpenExisting);
                  // The child meets the parent's lock at byte 100 but can still lock byte 200, so
                  // locks are per range and visible to other processes.
                  return (C >= 0 && !OSLockRange(C, 100, 1) && OSLockRange(C, 200, 1)) ? 0 : 1;
              }),
              0);
    // Unlocking has to name the exact range that was locked: half of it fails with EINVAL, and B
    // cannot release a range that A holds.
    EXPECT_FALSE(OSUnlockRange(A, 100, 5)) << "only the exact range held is released";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(OSUnlockRange(B, 100, 10)) << "a range held by another handle";
    EXPECT_TRUE(OSUnlockRange(A, 100, 10));
    // After A releases its range, a new process can lock byte 100, so the release reaches other
    // processes and not only this one.
    EXPECT_EQ(TChildProcess::Run([&] {
                  int C = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                                     TOSFileDisposition::OpenExisting);
                  return (C >= 0 && OSLockRange(C, 100, 1)) ? 0 : 1;
              }),
              0);
    OSCloseFile(A);
    OSCloseFile(B);
}

// For each pair, the second opener must be refused with EBUSY. Answering 'y' means it got in
// beside the first, and 'n' means it failed for some other reason.
TEST(OSFile, OpenersThatExcludeEachOtherNeverBothGetIn) {
    // The second opener starts while the first is between testing the share modes and setting
    // its own (the pause holds it there): it waits for the first to finish, then is refused.
    struct TCase {
        const char* Name;
        TOSFileAccess FirstAccess;
        TOSFileShare FirstShare;
        TOSFileAccess SecondAccess;
        TOSFileShare SecondShare;
    };
    const TCase Cases[] = {
        {"two exclusive writers", TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
         TOSFileAccess::ReadWrite, TOSFileShare::Exclusive},
        {"a reader after an exclusive writer", TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
         TOSFileAccess::Read, TOSFileShare::DenyNone},
        {"an exclusive writer after a reader", TOSFileAccess::Read, TOSFileShare::DenyNone,
         TOSFileAccess::ReadWrite, TOSFileShare::Exclusive},
        {"a writer after one that denies writing", TOSFileAccess::Read, TOSFileShare::DenyWrite,
         TOSFileAccess::ReadWrite, TOSFileShare::DenyNone},
    };
    TTempDir Dir;
    TOSFaultScope Faults;
    const std::string Name = Dir.File("gate.bin");
    WriteWholeFile(Name, "data");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TChildProcess Child([&](TChildProcess& Parent) {
            if (Parent.Receive() != 'g') return 1;
            // The child waits 80 ms after 'g', so its open starts well inside the 300 ms the
            // parent's open is held.
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            const int Handle = OSOpenFile(Name, Case.SecondAccess, Case.SecondShare,
                                          TOSFileDisposition::OpenExisting);
            Parent.Send(Handle >= 0 ? 'y' : (errno == EBUSY ? 'b' : 'n'));
            // The child keeps its handle, if it got one, until the parent sends 'q', so the handle
            // cannot vanish before the parent has read the answer.
            Parent.Receive();
            return 0;
        });
        ASSERT_TRUE(Child.Started());
        // The pause is armed before the child is released, so the child's head start always falls
        // inside the parent's open.
        OSInjectPause(TOSFileOperation::Open, 300);
        Child.Send('g');
        const int First =
            OSOpenFile(Name, Case.FirstAccess, Case.FirstShare, TOSFileDisposition::OpenExisting);
        EXPECT_GE(First, 0);
        EXPECT_EQ(Child.Receive(), 'b') << "the second opener got in beside the first";
        Child.Send('q');
        EXPECT_EQ(Child.Wait(), 0);
        // First is -1 when the open failed, and only a real handle is closed.
        if (First >= 0) OSCloseFile(First);
    }
    // Openers that the modes allow together still both get in.
    const int A = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                             TOSFileDisposition::OpenExisting);
    const int B = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                             TOSFileDisposition::OpenExisting);
    EXPECT_GE(A, 0);
    EXPECT_GE(B, 0);
    OSCloseFile(A);
    OSCloseFile(B);
}

// OSTestRange reports whether any byte of the range is locked by any handle, including the handle
// that asks, and it takes no lock of its own.
TEST(OSFile, TestingARangeTakesNothing) {
    TTempDir Dir;
    TOSFaultScope Faults;
    const std::string Name = Dir.File("test.bin");
    const int A = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                             TOSFileDisposition::CreateAlways);
    const int B = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                             TOSFileDisposition::OpenExisting);
    ASSERT_GE(A, 0);
    ASSERT_GE(B, 0);
    ASSERT_TRUE(OSLockRange(A, 100, 10));
    struct TCase {
        int Handle;
        int64_t Offset;
        int64_t Count;
        bool Locked;
    };
    const TCase Cases[] = {
        {A, 105, 1, true},   // a lock of this same handle
        {B, 109, 5, true},   // one of another handle
        {B, 90, 10, false},  // the bytes just before
        {B, 110, 1, false},  // and just after
        {A, 0, 1000, true},
    };
    for (const TCase& Case : Cases) {
        // Locked starts out opposite to the expected answer, so a call that returns true without
        // writing its answer is caught.
        bool Locked = !Case.Locked;
        EXPECT_TRUE(OSTestRange(Case.Handle, Case.Offset, Case.Count, Locked));
        EXPECT_EQ(Locked, Case.Locked) << Case.Offset << " + " << Case.Count;
    }
    // The counts are the same as before the five tests: A holds its one range and B holds none.
    EXPECT_EQ(OSHeldRangeCount(A), 1);
    EXPECT_EQ(OSHeldRangeCount(B), 0);
    // If the earlier test of bytes 90 to 99 had left a lock on B, this second lock by the same
    // handle would fail with EAGAIN.
    EXPECT_TRUE(OSLockRange(B, 90, 10)) << "the tests left the bytes free";

    // Another process testing the byte, however long it takes, never makes a lock fail.
    TChildProcess Child([&](TChildProcess& Parent) {
        // The child signals 't' and then tests byte 500 under a 300 ms pause. The parent waits 100
        // ms, so its lock lands while that test is under way.
        const int C = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                                 TOSFileDisposition::OpenExisting);
        OSInjectPause(TOSFileOperation::TestLock, 300);
        bool Locked = true;
        Parent.Send('t');
        const bool Tested = OSTestRange(C, 500, 1, Locked);
        Parent.Send(Tested && !Locked ? 'f' : 'x');
        Parent.Receive();
        return 0;
    });
    ASSERT_EQ(Child.Receive(), 't');
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The lock must succeed even though another process is testing the same byte at that moment.
    EXPECT_TRUE(OSLockRange(A, 500, 1));
    // 'f' means the child's test succeeded and reported the byte as free.
    EXPECT_EQ(Child.Receive(), 'f');
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);

    bool Locked = false;
    // A range of zero bytes is rejected with EINVAL.
    EXPECT_FALSE(OSTestRange(A, 500, 0, Locked));
    EXPECT_EQ(errno, EINVAL);
    // The injected EIO makes the call fail, and Locked keeps the false it had before the call.
    OSInjectFault(TOSFileOperation::TestLock, EIO);
    EXPECT_FALSE(OSTestRange(A, 500, 1, Locked));
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(Locked) << "a failed test leaves the answer as it was";
    OSCloseFile(A);
    OSCloseFile(B);
}

TEST(OSFile, ReadsWritesAndInjectedFaults) {
    TTempDir Dir;
    TOSFaultScope Faults;
    std::string Name = Dir.File("io.bin");
    int A = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                       TOSFileDisposition::CreateAlways);
    ASSERT_GE(A, 0);
    std::string Data(10000, 'x');
    // The bytes i * 7, wrapped into char, vary along the buffer, so a chunk written at the wrong
    // place would not compare equal.
    for (size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<char>(i * 7);
    // With short writes injected, OSWriteAt must still report all 10000 bytes, so it has to keep
    // writing after each partial transfer.
    OSInjectShortTransfer(TOSFileOperation::Write, 3, 100);
    EXPECT_EQ(OSWriteAt(A, Data.data(), 10000, 5), 10000) << "partial writes continue";
    // The data was written at offset 5, so the size is 5 + 10000 = 10005.
    EXPECT_EQ(OSFileSize(A), 10005);
    std::string Back(10000, '\0');
    EXPECT_EQ(OSReadAt(A, Back.data(), 10000, 5), 10000);
    EXPECT_EQ(Back, Data);
    // Reading 100 bytes from offset 10000 finds only 10005 - 10000 = 5 bytes before the end of the
    // file.
    EXPECT_EQ(OSReadAt(A, Back.data(), 100, 10000), 5) << "short only at the end";
    OSInjectFault(TOSFileOperation::Read, EIO);
    EXPECT_EQ(OSReadAt(A, Back.data(), 10, 0), -1);
    EXPECT_EQ(errno, EIO);
    // The injected fault fires once; the next identical read succeeds.
    EXPECT_EQ(OSReadAt(A, Back.data(), 10, 0), 10) << "the fault is used up";
    EXPECT_TRUE(OSTruncate(A, 3));
    EXPECT_EQ(OSFileSize(A), 3);
    OSCloseFile(A);
    int R = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                       TOSFileDisposition::OpenExisting);
    // A write through a handle opened only for reading fails.
    EXPECT_EQ(OSWriteAt(R, "a", 1, 0), -1) << "a read-only handle does not write";
    OSCloseFile(R);
}

// A scattered read fills its places in turn, as one read into one buffer would: across calls
// that move fewer bytes, past places of no bytes, short only at the end of the file.
TEST(OSFile, AReadIntoPlacesFillsThemInTurn) {
    TTempDir Dir;
    TOSFaultScope Faults;
    int A = OSOpenFile(Dir.File("places.bin"), TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                       TOSFileDisposition::CreateAlways);
    ASSERT_GE(A, 0);
    std::string Data(1000, 'x');
    for (size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<char>(i * 13 + 1);
    ASSERT_EQ(OSWriteAt(A, Data.data(), 1000, 0), 1000);
    // Expected is the count of bytes returned. For "one call", 100 + 0 + 250 + 50 = 400 bytes from
    // position 10 all fit in the 1000-byte file. For "the end of the file", 900 bytes are asked
    // from 500 but only 500 remain. For "past the end", the position equals the file size, so the
    // result is 0.
    struct TCase {
        const char* Name;
        std::vector<int64_t> Sizes;
        int64_t Position;
        int64_t ShortBytes;  // each call moves at most this many bytes; 0: no limit
        int64_t Expected;
    };
    const std::vector<TCase> Cases = {
        {"one call", {100, 0, 250, 50}, 10, 0, 400},
        {"calls that move 7 bytes", {100, 0, 250, 50}, 10, 7, 400},
        {"the end of the file", {300, 300, 300}, 500, 0, 500},
        {"the end, in small calls", {300, 300, 300}, 500, 64, 500},
        {"past the end", {10, 10}, 1000, 0, 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::vector<std::string> Buffers;
        for (int64_t Size : Case.Sizes) Buffers.emplace_back(static_cast<size_t>(Size), '\0');
        std::vector<TOSReadPlace> Places;
        for (std::string& Buffer : Buffers)
            Places.push_back({Buffer.data(), static_cast<int64_t>(Buffer.size())});
        // With 7 bytes at most per call, the 400 bytes need at least 58 calls (57 × 7 = 399, plus
        // 1), and many of those calls cross from one place into the next.
        if (Case.ShortBytes > 0)
            OSInjectShortTransfer(TOSFileOperation::Read, Case.ShortBytes, 1000);
        EXPECT_EQ(OSReadAtInto(A, Places.data(), static_cast<int>(Places.size()), Case.Position),
                  Case.Expected);
        // The limit is reset with zeros after each case, so the limit set for one case is not left
        // for the next.
        OSInjectShortTransfer(TOSFileOperation::Read, 0, 0);
        std::string Joined;
        for (const std::string& Buffer : Buffers) Joined += Buffer;
        const std::string Wanted =
            Data.substr(static_cast<size_t>(Case.Position), static_cast<size_t>(Case.Expected));
        EXPECT_EQ(Joined.substr(0, Wanted.size()), Wanted);
        // Bytes past the count returned must still hold the zeros the buffers started with.
        EXPECT_EQ(Joined.substr(Wanted.size()), std::string(Joined.size() - Wanted.size(), '\0'))
            << "nothing is written past the bytes read";
    }
    std::string Back(10, '\0');
    const TOSReadPlace Place{Back.data(), 10};
    OSInjectFault(TOSFileOperation::Read, EIO);
    EXPECT_EQ(OSReadAtInto(A, &Place, 1, 0), -1);
    EXPECT_EQ(errno, EIO);
    // A place with a negative size is rejected with EINVAL.
    const TOSReadPlace Negative{Back.data(), -1};
    EXPECT_EQ(OSReadAtInto(A, &Negative, 1, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    OSCloseFile(A);
}

TEST(OSFile, AFaultCanWaitForItsCall) {
    TTempDir Dir;
    TOSFaultScope Faults;
    int A = OSOpenFile(Dir.File("skip.bin"), TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                       TOSFileDisposition::CreateAlways);
    ASSERT_GE(A, 0);
    // With these arguments, the first three writes succeed, the fourth and fifth fail with ENOSPC,
    // and the sixth succeeds again.
    OSInjectFault(TOSFileOperation::Write, ENOSPC, 2, 3);
    std::vector<bool> Written;
    for (int i = 0; i < 6; ++i) Written.push_back(OSWriteAt(A, "ab", 2, i * 2) == 2);
    EXPECT_EQ(Written, (std::vector<bool>{true, true, true, false, false, true}));
    // The size of 12 comes from the sixth write, at offset 10, which ends at byte 12.
    EXPECT_EQ(OSFileSize(A), 12) << "nothing of a failed write reaches the file";
    OSCloseFile(A);
}

// A kill at the third write, with 3 of its bytes written: the first two writes and those bytes
// are in the file, nothing after them.
TEST(OSFile, AKillCanEndAProcessAtAnExactCallWithPartOfAWriteDone) {
    TTempDir Dir;
    const std::string Name = Dir.File("kill.bin");
    TChildProcess Child([&] {
        int A = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                           TOSFileDisposition::CreateAlways);
        OSInjectKill(TOSFileOperation::Write, 2, 3);
        // The kill falls on the third write, after 3 of its bytes, so the file ends as 4 + 4 + 3 =
        // 11 bytes and the last two writes never run.
        for (int i = 0; i < 5; ++i) OSWriteAt(A, "wxyz", 4, i * 4);
    });
    // The child was ended by the kill instead of leaving its lambda, so there is no exit status to
    // report.
    EXPECT_EQ(Child.Wait(), TChildProcess::NoExitStatus);
    EXPECT_EQ(ReadWholeFile(Name), "wxyzwxyzwxy");
    TChildProcess Flusher([&] {
        int A = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                           TOSFileDisposition::OpenExisting);
        OSInjectKill(TOSFileOperation::Flush, 0);
        OSFlush(A);
        // The return value of 3 is never reached, because the kill fires on the first flush.
        return 3;
    });
    EXPECT_EQ(Flusher.Wait(), TChildProcess::NoExitStatus);
}

TEST(OSFile, AClosedHandleLeavesNothingBehindOnItsNumber) {
    // A read-only handle refuses writes; once closed, a descriptor the system gives the same
    // number writes freely. The same holds for descriptors above the low numbers, which are
    // looked up another way (run in a child, which takes up the low numbers first).
    TTempDir Dir;
    std::string Name = Dir.File("numbers.bin");
    // Each step that fails returns its own code from 1 to 4, so a failed expectation shows which
    // step broke.
    auto ReuseWrites = [&Name] {
        int R = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                           TOSFileDisposition::OpenExisting);
        // The write through the read-only handle must fail with EBADF.
        if (R < 0 || OSWriteAt(R, "a", 1, 0) != -1 || errno != EBADF) return 1;
        if (!OSCloseFile(R)) return 2;
        int Raw = open(Name.c_str(), O_RDWR | O_CLOEXEC);
        // open gives back the lowest free descriptor number, so Raw is expected to reuse R's
        // number; code 3 means it did not.
        if (Raw != R) return 3;
        // This write must succeed, or the read-only state would still be attached to the reused
        // number.
        const bool Written = OSWriteAt(Raw, "b", 1, 0) == 1;
        close(Raw);
        return Written ? 0 : 4;
    };
    WriteWholeFile(Name, "x");
    EXPECT_EQ(ReuseWrites(), 0);
    EXPECT_EQ(TChildProcess::Run([&] {
                  // The child opens 5000 descriptors first, so the number it reuses lies above the
                  // low numbers.
                  for (int Taken = 0; Taken < 5000; ++Taken)
                      if (open("/dev/null", O_RDONLY) < 0) return 10;
                  return ReuseWrites();
              }),
              0);
}

// Four locker threads share handle A, and four writer threads each use a handle of their own. Each
// writer owns 8 bytes at 100 + 8t, which lie clear of the locked range 0 to 9.
TEST(OSFile, ThreadsSharingAHandleTakeARangeOneAtATime) {
    // Threads of one handle race for one range while others write and read through handles
    // of their own: at most one holds the range at any moment, every release of a range held
    // succeeds, and each thread's bytes come back as written.
    TTempDir Dir;
    std::string Name = Dir.File("threads.bin");
    int A = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                       TOSFileDisposition::CreateAlways);
    ASSERT_GE(A, 0);
    std::atomic<int> Holders{0};
    std::atomic<int> MostHolders{0};
    std::atomic<int> FailedUnlocks{0};
    std::atomic<int> BadReads{0};
    std::vector<std::thread> Threads;
    for (int t = 0; t < 4; ++t) {
        Threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                if (!OSLockRange(A, 0, 10)) continue;
                // Holders counts the threads that currently hold the range, and MostHolders
                // records the largest count ever seen.
                const int Now = ++Holders;
                int Seen = MostHolders.load();
                // This raises MostHolders to Now only when Now is larger. On a failed exchange
                // Seen is reloaded, and the loop ends once a value of at least Now is stored.
                while (Now > Seen && !MostHolders.compare_exchange_weak(Seen, Now)) {
                }
                // Yielding while holding the range widens the window in which a second holder
                // would show up.
                std::this_thread::yield();
                // Holders is lowered before the unlock, so it never counts a thread whose range is
                // already free.
                --Holders;
                if (!OSUnlockRange(A, 0, 10)) ++FailedUnlocks;
            }
        });
        Threads.emplace_back([&, t] {
            int H = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                               TOSFileDisposition::OpenExisting);
            for (int i = 0; i < 2000; ++i) {
                // The value is unique for each thread and pass; for t = 2 and i = 5 it is
                // 0x200000005.
                const int64_t Value = int64_t(t) << 32 | i;
                int64_t Back = -1;
                if (OSWriteAt(H, &Value, 8, 100 + 8 * t) != 8 ||
                    OSReadAt(H, &Back, 8, 100 + 8 * t) != 8 || Back != Value)
                    ++BadReads;
            }
            OSCloseFile(H);
        });
    }
    for (auto& Thread : Threads) Thread.join();
    EXPECT_EQ(MostHolders.load(), 1);
    EXPECT_EQ(FailedUnlocks.load(), 0);
    EXPECT_EQ(BadReads.load(), 0);
    // Every range taken was released, so A holds none at the end.
    EXPECT_EQ(OSHeldRangeCount(A), 0);
    OSCloseFile(A);
}

TEST(OSFile, ReplacingMovesAFileOverAnotherInOneStep) {
    TTempDir Dir;
    TOSFaultScope Faults;
    const std::string Old = Dir.File("old.bin"), New = Dir.File("new.bin");
    WriteWholeFile(Old, "replaced");
    WriteWholeFile(New, "replacing");
    int Held = OSOpenFile(New, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                          TOSFileDisposition::OpenExisting);
    ASSERT_GE(Held, 0);
    // A plain rename refuses to land on an existing name and reports EEXIST.
    EXPECT_FALSE(OSRenameFile(New, Old)) << "a plain rename refuses an existing name";
    EXPECT_EQ(errno, EEXIST);
    OSInjectFault(TOSFileOperation::Rename, EIO);
    // A replace that fails leaves the target's contents untouched.
    EXPECT_FALSE(OSReplaceFile(New, Old));
    EXPECT_EQ(ReadWholeFile(Old), "replaced");
    // The exclusive handle held on New does not block the replace.
    EXPECT_TRUE(OSReplaceFile(New, Old));
    EXPECT_FALSE(OSFileExists(New));
    EXPECT_EQ(ReadWholeFile(Old), "replacing");
    // The handle moved with the file.
    EXPECT_EQ(OSWriteAt(Held, "R", 1, 0), 1);
    // The write through Held now shows up under Old, the name the file was moved to.
    EXPECT_EQ(ReadWholeFile(Old), "Replacing");
    OSCloseFile(Held);
    EXPECT_TRUE(OSFlushFolder(Old));
    OSInjectFault(TOSFileOperation::FlushFolder, EIO);
    EXPECT_FALSE(OSFlushFolder(Old));
    // Flushing fails when the folder that should hold the file does not exist.
    EXPECT_FALSE(OSFlushFolder(Dir.File("no such folder/x.bin")));
}

TEST(OSFile, EveryCallIsCountedByItsOperation) {
    TTempDir Dir;
    TOSFaultScope Faults;
    auto Counts = [] {
        std::vector<uint64_t> Result;
        for (int Op = 0; Op < static_cast<int>(TOSFileOperation::Count); ++Op)
            Result.push_back(OSFileCallCount(static_cast<TOSFileOperation>(Op)));
        return Result;
    };
    // Counts are compared as differences from this snapshot, so calls made by earlier tests do not
    // matter.
    const std::vector<uint64_t> Before = Counts();
    int A = OSOpenFile(Dir.File("counted.bin"), TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                       TOSFileDisposition::CreateAlways);
    ASSERT_GE(A, 0);
    char Byte = 'a';
    OSWriteAt(A, &Byte, 1, 0);
    OSWriteAt(A, &Byte, 1, 1);
    OSReadAt(A, &Byte, 1, 0);
    OSFileSize(A);
    OSInjectFault(TOSFileOperation::Lock, EIO);
    // Lock is expected to be counted twice, because this failed lock is counted as well as the one
    // that follows.
    EXPECT_FALSE(OSLockRange(A, 5, 1));  // a call that fails counts too
    OSLockRange(A, 5, 1);
    OSUnlockRange(A, 5, 1);
    OSCloseFile(A);
    std::vector<uint64_t> Made = Counts();
    for (size_t Op = 0; Op < Made.size(); ++Op) Made[Op] -= Before[Op];
    std::vector<uint64_t> Expected(Made.size(), 0);
    Expected[static_cast<size_t>(TOSFileOperation::Open)] = 1;
    Expected[static_cast<size_t>(TOSFileOperation::Write)] = 2;
    Expected[static_cast<size_t>(TOSFileOperation::Read)] = 1;
    Expected[static_cast<size_t>(TOSFileOperation::Size)] = 1;
    Expected[static_cast<size_t>(TOSFileOperation::Lock)] = 2;
    Expected[static_cast<size_t>(TOSFileOperation::Unlock)] = 1;
    Expected[static_cast<size_t>(TOSFileOperation::Close)] = 1;
    EXPECT_EQ(Made, Expected);
}

TEST(OSFile, NetworkClassErrorsAreLostHandlesOnly) {
    // Only errors that suggest a lost handle count as network errors; errors such as contention,
    // permission and missing files do not.
    for (int E : {EIO, EBADF, ESTALE, ENOLCK}) EXPECT_TRUE(OSIsNetworkError(E)) << E;
    for (int E : {EAGAIN, EACCES, EINVAL, ENOENT, EBUSY}) EXPECT_FALSE(OSIsNetworkError(E)) << E;
}

TEST(OSEnv, GUIDsAreBracedUpperCaseAndDistinct) {
    std::string A = OSNewGUIDText(), B = OSNewGUIDText();
    // 38 characters = 32 hex digits + 4 dashes + 2 braces.
    ASSERT_EQ(A.size(), 38u);
    EXPECT_EQ(A.front(), '{');
    EXPECT_EQ(A.back(), '}');
    // The opening brace shifts the standard dash positions 8, 13, 18 and 23 up by one, and index
    // 15 holds the version digit that opens the third group.
    for (int i : {9, 14, 19, 24}) EXPECT_EQ(A[i], '-');
    EXPECT_EQ(A[15], '4') << "version 4";
    for (char c : A) EXPECT_FALSE(c >= 'a' && c <= 'f');
    EXPECT_NE(A, B);
}

TEST(OSEnv, VirtualClockRunsWaitsInstantly) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    uint64_t Start = OSEnvironment().TickCount();
    OSEnvironment().Sleep(5000);
    // The virtual clock moves by exactly the time slept without waiting, and it counts the sleep
    // once.
    EXPECT_EQ(OSEnvironment().TickCount() - Start, 5000u);
    EXPECT_EQ(Clock.FSleepCount, 1u);
}

TEST(OSEnv, SystemFacts) {
    EXPECT_GT(OSAvailablePhysicalMemory(), 0);
    EXPECT_GT(OSFreeDiskSpace(OSTemporaryFolder()), 0);
    TTempDir Dir;
    // For a path in a missing folder the result is -1 rather than a size.
    EXPECT_EQ(OSFreeDiskSpace(Dir.File("missing/inner")), -1);
    EXPECT_FALSE(OSErrorMessage(ENOENT).empty());
}

TEST(OSFile, SameFileFollowsIdentityNotSpelling) {
    TTempDir Dir;
    const std::string Name = Dir.File("data.db");
    WriteWholeFile(Name, "x");
    ASSERT_EQ(symlink(Name.c_str(), Dir.File("link.db").c_str()), 0);
    WriteWholeFile(Dir.File("DATA.db"), "y");
    std::filesystem::create_directory(Dir.File("sub"));

    struct TCase {
        std::string Left, Right;
        bool Same;
    };
    // The paths are compared as files, not as strings. sub/../ resolves through the real folder
    // sub, and two names that do not exist yet count as the same only when they resolve to the
    // same path. DATA.db is a separate file, created here with its own contents.
    const TCase Cases[] = {
        {Name, Dir.File("sub/../data.db"), true},               // another spelling of the path
        {Name, Dir.File("link.db"), true},                      // a link and its target
        {Name, Dir.File("DATA.db"), false},                     // letter case names another file
        {Name, Dir.File("new.db"), false},                      // only one of them exists
        {Dir.File("new.db"), Dir.File("sub/../new.db"), true},  // neither exists yet
        {Dir.File("new.db"), Dir.File("NEW.db"), false},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(OSSameFile(Case.Left, Case.Right), Case.Same) << Case.Left << " / " << Case.Right;
}

// Asking whether an open would get in answers as the open would, and leaves nothing that
// another opener could meet: an exclusive opener gets in beside a question under way.
TEST(OSFile, AskingWhetherAnOpenWouldGetInTakesNothing) {
    TTempDir Dir;
    const std::string Name = Dir.File("asked.bin");
    WriteWholeFile(Name, "data");
    // With nothing open on the file, even read-write access that denies reading is allowed.
    EXPECT_TRUE(OSCanOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyRead));
    const int Holder = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                                  TOSFileDisposition::OpenExisting);
    ASSERT_GE(Holder, 0);
    EXPECT_TRUE(OSCanOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone));
    // A reader already holds the file, so an open that would deny reading is refused with EBUSY.
    EXPECT_FALSE(OSCanOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyRead));
    EXPECT_EQ(errno, EBUSY);
    OSCloseFile(Holder);
    EXPECT_FALSE(
        OSCanOpenFile(Dir.File("missing.bin"), TOSFileAccess::Read, TOSFileShare::DenyNone));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ReadWholeFile(Name), "data");
    // The range count of the closed holder's number is 0, so the question left no range behind.
    EXPECT_EQ(OSHeldRangeCount(Holder), 0);
    // An exclusive open fails if any handle or share state is left, so its success shows the
    // questions took nothing.
    const int Exclusive = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                                     TOSFileDisposition::OpenExisting);
    EXPECT_GE(Exclusive, 0) << "a question left something behind";
    OSCloseFile(Exclusive);
}

// Only regular files of this user whose names start as asked are found; a link never is.
TEST(OSFile, OwnFilesAreFoundByTheStartOfTheirNames) {
    TTempDir Dir;
    for (const char* File : {"db.skn-x1", "db.skn-x2", "db.skn", "other-x3", "target"})
        WriteWholeFile(Dir.File(File), "x");
    ASSERT_EQ(symlink(Dir.File("target").c_str(), Dir.File("db.skn-x4").c_str()), 0);
    std::filesystem::create_directory(Dir.File("db.skn-x5"));
    // Of the names starting with "db.skn-x", only x1 and x2 are regular files: x4 is a link and x5
    // is a folder. "db.skn" is shorter than the prefix asked for.
    std::vector<std::string> Found = OSOwnFilesStartingWith(Dir.File("db.skn-x"));
    // The results are sorted before comparing, because the order they come back in is not fixed.
    std::sort(Found.begin(), Found.end());
    EXPECT_EQ(Found, (std::vector<std::string>{Dir.File("db.skn-x1"), Dir.File("db.skn-x2")}));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(OSOwnFilesStartingWith(Dir.File("missing/db.skn-x")).empty());
}
