#include "platform/os/os_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform/os/os_env.h"
#include "temp_dir.h"

TEST(OSFile, ShareModesRefuseConflictingOpeners) {
    TTempDir Dir;
    std::string Name = Dir.File("shared.bin");
    int A = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                       TOSFileDisposition::CreateAlways);
    ASSERT_GE(A, 0);
    EXPECT_EQ(OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                         TOSFileDisposition::OpenExisting),
              -1);
    EXPECT_EQ(errno, EBUSY);
    // Another process is refused too.
    EXPECT_EQ(TChildProcess::Run([&] {
                  return OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                                    TOSFileDisposition::OpenExisting) < 0
                             ? 0
                             : 1;
              }),
              0);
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
    EXPECT_EQ(OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyWrite,
                         TOSFileDisposition::OpenExisting),
              -1)
        << "cannot deny writing to handles that write";
    OSCloseFile(C);
    OSCloseFile(D);
}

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
    EXPECT_TRUE(OSLockRange(A, 100, 10));
    EXPECT_FALSE(OSLockRange(A, 105, 1)) << "a second lock by the same handle fails";
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(OSLockRange(B, 109, 5)) << "another handle of this process";
    EXPECT_TRUE(OSLockRange(B, 110, 5));
    EXPECT_EQ(TChildProcess::Run([&] {
                  int C = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                                     TOSFileDisposition::OpenExisting);
                  return (C >= 0 && !OSLockRange(C, 100, 1) && OSLockRange(C, 200, 1)) ? 0 : 1;
              }),
              0);
    EXPECT_FALSE(OSUnlockRange(A, 100, 5)) << "only the exact range held is released";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(OSUnlockRange(B, 100, 10)) << "a range held by another handle";
    EXPECT_TRUE(OSUnlockRange(A, 100, 10));
    EXPECT_EQ(TChildProcess::Run([&] {
                  int C = OSOpenFile(Name, TOSFileAccess::ReadWrite, TOSFileShare::DenyNone,
                                     TOSFileDisposition::OpenExisting);
                  return (C >= 0 && OSLockRange(C, 100, 1)) ? 0 : 1;
              }),
              0);
    OSCloseFile(A);
    OSCloseFile(B);
}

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
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            const int Handle = OSOpenFile(Name, Case.SecondAccess, Case.SecondShare,
                                          TOSFileDisposition::OpenExisting);
            Parent.Send(Handle >= 0 ? 'y' : (errno == EBUSY ? 'b' : 'n'));
            Parent.Receive();
            return 0;
        });
        ASSERT_TRUE(Child.Started());
        OSInjectPause(TOSFileOperation::Open, 300);
        Child.Send('g');
        const int First =
            OSOpenFile(Name, Case.FirstAccess, Case.FirstShare, TOSFileDisposition::OpenExisting);
        EXPECT_GE(First, 0);
        EXPECT_EQ(Child.Receive(), 'b') << "the second opener got in beside the first";
        Child.Send('q');
        EXPECT_EQ(Child.Wait(), 0);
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
        bool Locked = !Case.Locked;
        EXPECT_TRUE(OSTestRange(Case.Handle, Case.Offset, Case.Count, Locked));
        EXPECT_EQ(Locked, Case.Locked) << Case.Offset << " + " << Case.Count;
    }
    EXPECT_EQ(OSHeldRangeCount(A), 1);
    EXPECT_EQ(OSHeldRangeCount(B), 0);
    EXPECT_TRUE(OSLockRange(B, 90, 10)) << "the tests left the bytes free";

    // Another process testing the byte, however long it takes, never makes a lock fail.
    TChildProcess Child([&](TChildProcess& Parent) {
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
    EXPECT_TRUE(OSLockRange(A, 500, 1));
    EXPECT_EQ(Child.Receive(), 'f');
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);

    bool Locked = false;
    EXPECT_FALSE(OSTestRange(A, 500, 0, Locked));
    EXPECT_EQ(errno, EINVAL);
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
    for (size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<char>(i * 7);
    OSInjectShortTransfer(TOSFileOperation::Write, 3, 100);
    EXPECT_EQ(OSWriteAt(A, Data.data(), 10000, 5), 10000) << "partial writes continue";
    EXPECT_EQ(OSFileSize(A), 10005);
    std::string Back(10000, '\0');
    EXPECT_EQ(OSReadAt(A, Back.data(), 10000, 5), 10000);
    EXPECT_EQ(Back, Data);
    EXPECT_EQ(OSReadAt(A, Back.data(), 100, 10000), 5) << "short only at the end";
    OSInjectFault(TOSFileOperation::Read, EIO);
    EXPECT_EQ(OSReadAt(A, Back.data(), 10, 0), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(OSReadAt(A, Back.data(), 10, 0), 10) << "the fault is used up";
    EXPECT_TRUE(OSTruncate(A, 3));
    EXPECT_EQ(OSFileSize(A), 3);
    OSCloseFile(A);
    int R = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                       TOSFileDisposition::OpenExisting);
    EXPECT_EQ(OSWriteAt(R, "a", 1, 0), -1) << "a read-only handle does not write";
    OSCloseFile(R);
}

TEST(OSFile, NetworkClassErrorsAreLostHandlesOnly) {
    for (int E : {EIO, EBADF, ESTALE, ENOLCK}) EXPECT_TRUE(OSIsNetworkError(E)) << E;
    for (int E : {EAGAIN, EACCES, EINVAL, ENOENT, EBUSY}) EXPECT_FALSE(OSIsNetworkError(E)) << E;
}

TEST(OSEnv, GUIDsAreBracedUpperCaseAndDistinct) {
    std::string A = OSNewGUIDText(), B = OSNewGUIDText();
    ASSERT_EQ(A.size(), 38u);
    EXPECT_EQ(A.front(), '{');
    EXPECT_EQ(A.back(), '}');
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
    EXPECT_EQ(OSEnvironment().TickCount() - Start, 5000u);
    EXPECT_EQ(Clock.FSleepCount, 1u);
}

TEST(OSEnv, SystemFacts) {
    EXPECT_GT(OSAvailablePhysicalMemory(), 0);
    EXPECT_GT(OSFreeDiskSpace(OSTemporaryFolder()), 0);
    TTempDir Dir;
    EXPECT_EQ(OSFreeDiskSpace(Dir.File("missing/inner")), -1);
    EXPECT_FALSE(OSErrorMessage(ENOENT).empty());
}
