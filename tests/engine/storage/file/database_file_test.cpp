/*
 * Exercises the database file object end to end against real files in a temporary directory:
 * create, open, close and rename state checks, replacing a file while keeping its handle, reads
 * and writes at the edges, error codes and messages, short writes, re-opening a broken handle,
 * byte locks across handles and child processes, the connection-lost state, design-time nesting,
 * and the header signature search. Failures are forced by injecting an errno, a short transfer or
 * a pause into a named OS operation, usually with a count of how many calls are hit. Pauses
 * between re-open attempts are counted on a virtual clock, so the waits can be checked in
 * milliseconds.
 */
#include "engine/storage/file/database_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "child_process.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/errors.h"
#include "error_codes.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "temp_dir.h"

namespace {

// A header image: the signature followed by the header size field.
std::string HeaderImage(uint16_t HeaderSize) {
    // The image is the 16 signature bytes, a 2-byte size field at offset 16, then zeros up to
    // SKNDatabaseHeaderSize. For example, HeaderImage(76) gives an image whose bytes 16 and 17
    // hold 76 as encoded by EncodeFixed16.
    std::string H(SKNDatabaseSignature, 16);
    char Size[2];
    EncodeFixed16(Size, HeaderSize);
    H.append(Size, 2);
    // The 18 is 16 signature bytes plus 2 size bytes, so this needs SKNDatabaseHeaderSize to be at
    // least 18.
    H.append(SKNDatabaseHeaderSize - 18, '\0');
    return H;
}

// Members are built in declaration order and destroyed in reverse, so Clock must come before
// ClockScope, which keeps a reference to it for the whole test.
class DatabaseFileTest : public ::testing::Test {
protected:
    TTempDir Dir;
    TOSFaultScope Faults;
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope ClockScope{Clock};
};

}  // namespace

TEST_F(DatabaseFileTest, CreateOpenCloseAndStateChecks) {
    TSKNDatabaseFile F;
    // CodeOf runs the lambda and returns the error code of the exception it raises; a blank name
    // is refused with its own code.
    EXPECT_EQ(CodeOf([&] { F.CreateAndOpenFile(""); }), ecFileNameBlank);
    std::string Name = Dir.File("a.skn");
    F.CreateAndOpenFile(Name);
    EXPECT_TRUE(F.IsOpened());
    try {
        // A second open on an object that is already open must raise ecFileOpen, and the message
        // must name the method that was called.
        F.OpenFile(Name, amReadWrite, smShareDenyNone);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, ecFileOpen);
        EXPECT_NE(E.Message().find("(OpenFile) on a opened file"), std::string::npos);
    }
    // The last WriteBuffer argument is the code raised if the write fails (see the 10002 case
    // further down). The five bytes at offset 0 make the size 5.
    F.WriteBuffer("hello", 5, 0, 10001);
    EXPECT_EQ(F.GetSize(), 5);
    F.CloseFile();
    try {
        F.GetSize();
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, ecFileClosed);
        EXPECT_NE(E.Message().find("(GetSize) on a closed file"), std::string::npos);
    }
    // A failed open raises ecFileNotOpened and leaves the object closed, as the next check shows.
    EXPECT_EQ(CodeOf([&] { F.OpenFile(Dir.File("missing.skn"), amReadWrite, smShareDenyNone); }),
              ecFileNotOpened);
    EXPECT_FALSE(F.IsOpened());
    EXPECT_EQ(CodeOf([&] { F.DeleteFile(Dir.File("missing.skn")); }), ecFileNotDeleted);
    F.RenameFile(Name, Dir.File("b.skn"));
    // Renaming a file onto its own name must fail rather than count as done.
    EXPECT_EQ(CodeOf([&] { F.RenameFile(Dir.File("b.skn"), Dir.File("b.skn")); }),
              ecFileNotRenamed);
    F.DeleteFile(Dir.File("b.skn"));
    EXPECT_FALSE(OSFileExists(Dir.File("b.skn")));
}

TEST_F(DatabaseFileTest, CreateReplacesAReadOnlyFile) {
    std::string Name = Dir.File("ro.skn");
    WriteWholeFile(Name, "old content");
    // Mode 0444 makes the file read-only, yet creating must still replace it with an empty file of
    // size 0.
    chmod(Name.c_str(), 0444);
    TSKNDatabaseFile F;
    F.CreateAndOpenFile(Name);
    EXPECT_EQ(F.GetSize(), 0);
}

// The share check runs on the file that is there: another handle's file is neither deleted
// nor emptied, and that handle goes on working on the file everybody sees.
TEST_F(DatabaseFileTest, CreateLeavesAFileAnotherHandleHasOpen) {
    std::string Name = Dir.File("open.skn");
    WriteWholeFile(Name, "committed");
    TSKNDatabaseFile Other;
    Other.OpenFile(Name, amReadWrite, smShareDenyNone);
    TSKNDatabaseFile F;
    std::string Message;
    // The optional second argument of CodeOf receives the message, which has to carry the system
    // text for EBUSY.
    EXPECT_EQ(CodeOf([&] { F.CreateAndOpenFile(Name); }, &Message), ecFileNotCreated);
    EXPECT_NE(Message.find(OSErrorMessage(EBUSY)), std::string::npos) << Message;
    EXPECT_FALSE(F.IsOpened());
    // Writing "C" at offset 0 over "committed" gives "Committed" in the file on disk, which proves
    // the other handle still writes into the file everyone sees.
    Other.WriteBuffer("C", 1, 0, 10002);
    EXPECT_EQ(ReadWholeFile(Name), "Committed");
    Other.CloseFile();
    // Once the other handle is closed, the same create succeeds and empties the file.
    F.CreateAndOpenFile(Name);
    EXPECT_EQ(F.GetSize(), 0);
}

TEST_F(DatabaseFileTest, AnOpenFileMovesOverAnotherAndKeepsItsHandle) {
    std::string Name = Dir.File("final.skn");
    WriteWholeFile(Name, "old");
    TSKNDatabaseFile F;
    F.CreateAndOpenFile(Dir.File("building.skn"));
    F.WriteBuffer("new", 3, 0, 10002);
    // ReplaceFile moves the open file over an existing name. The object takes the new name, and
    // the old name disappears.
    F.ReplaceFile(Name);
    EXPECT_EQ(F.FileName(), Name);
    EXPECT_FALSE(OSFileExists(Dir.File("building.skn")));
    // A write through the same handle lands in final.skn: "new" becomes "New".
    F.WriteBuffer("N", 1, 0, 10002);
    EXPECT_EQ(ReadWholeFile(Name), "New");
    F.FlushFolder();
    // A failed rename raises ecFileNotRenamed and leaves the recorded name unchanged.
    OSInjectFault(TOSFileOperation::Rename, EIO);
    EXPECT_EQ(CodeOf([&] { F.ReplaceFile(Dir.File("again.skn")); }), ecFileNotRenamed);
    EXPECT_EQ(F.FileName(), Name);
    OSInjectFault(TOSFileOperation::FlushFolder, EIO);
    EXPECT_EQ(CodeOf([&] { F.FlushFolder(); }), ecFileNotFlushed);
}

TEST_F(DatabaseFileTest, ExclusiveCreateKeepsOtherOpenersOut) {
    std::string Name = Dir.File("x.skn");
    TSKNDatabaseFile F;
    F.CreateAndOpenFile(Name);
    TSKNDatabaseFile G;
    // Even a read-only open with share-deny-none is refused while the file is held from
    // CreateAndOpenFile.
    EXPECT_EQ(CodeOf([&] { G.OpenFile(Name, amReadOnly, smShareDenyNone); }), ecFileNotOpened);
}

TEST_F(DatabaseFileTest, ReadsAtTheEndFillOnlyWhatIsThere) {
    std::string Name = Dir.File("r.skn");
    WriteWholeFile(Name, std::string(100, 'a'));
    TSKNDatabaseFile F;
    F.OpenFile(Name, amReadWrite, smShareDenyNone);
    std::string Buffer(100, '#');
    // A read of 100 bytes at offset 90 of a 100-byte file fills only 10 bytes and leaves the other
    // 90 untouched, yet still answers true. The position ends at 90 + 10 = 100.
    EXPECT_TRUE(F.ReadBuffer(Buffer.data(), 100, 90));
    EXPECT_EQ(Buffer, std::string(10, 'a') + std::string(90, '#'));
    EXPECT_EQ(F.GetPosition(), 100);
    // Shrinking to 40 leaves the position at 40 here, down from 100.
    F.SetSize(40);
    EXPECT_EQ(F.GetSize(), 40);
    EXPECT_EQ(F.GetPosition(), 40);
    EXPECT_EQ(CodeOf([&] { F.SetPosition(-1); }), ecFilePositionNotSet);
    // A count of 2^32 is refused before any transfer. ReadBuffer without a code answers false, and
    // WriteBuffer raises the caller's code 10002 with the size still 40.
    EXPECT_FALSE(F.ReadBuffer(Buffer.data(), int64_t(1) << 32, 0))
        << "counts past 32 bits are refused";
    EXPECT_EQ(CodeOf([&] { F.WriteBuffer(Buffer.data(), int64_t(1) << 32, 0, 10002); }), 10002);
    EXPECT_EQ(F.GetSize(), 40) << "nothing was written";
}

TEST_F(DatabaseFileTest, FailuresRaiseTheCallersCodeWithTheSystemText) {
    std::string Name = Dir.File("f.skn");
    TSKNDatabaseFile F;
    F.CreateAndOpenFile(Name);
    OSInjectFault(TOSFileOperation::Write, ENOSPC, 10);
    try {
        // The message must hold the file name, the position and the count, "ErrorCode:" with the
        // errno, and the system text for that errno, while NativeError is the caller's 10477.
        F.WriteBuffer("abc", 3, 0, 10477);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, 10477);
        EXPECT_NE(E.Message().find("Cannot Write to file: '" + Name + "' Position = 0, Count = 3"),
                  std::string::npos)
            << E.Message();
        EXPECT_NE(E.Message().find("ErrorCode:" + std::to_string(ENOSPC)), std::string::npos);
        EXPECT_NE(E.Message().find(OSErrorMessage(ENOSPC)), std::string::npos);
    }
    OSClearFaults();
    OSInjectFault(TOSFileOperation::Read, EIO, 10);
    char Buffer[3];
    EXPECT_EQ(CodeOf([&] { F.ReadBuffer(Buffer, 3, 0, 10478); }), 10478);
    OSClearFaults();
    OSInjectFault(TOSFileOperation::Flush, EIO, 10);
    // A failed flush raises ecFileNotFlushed, a fixed code rather than one from the caller.
    EXPECT_EQ(CodeOf([&] { F.FlushFileBuffers(); }), ecFileNotFlushed);
    OSClearFaults();
    OSInjectFault(TOSFileOperation::Size, EIO, 1);
    // With only one size failure injected, GetSize still answers the true size of 0.
    EXPECT_EQ(F.GetSize(), 0) << "a single failure is absorbed by a retry";
}

TEST_F(DatabaseFileTest, ShortWritesContinueUntilDone) {
    TSKNDatabaseFile F;
    F.CreateAndOpenFile(Dir.File("s.skn"));
    std::string Data(5000, 'z');
    // Writes are cut short by the injected setting. WriteBuffer has to keep going until all 5000
    // bytes are written at offset 10, giving a size of 10 + 5000 = 5010.
    OSInjectShortTransfer(TOSFileOperation::Write, 7, 10000);
    F.WriteBuffer(Data.data(), 5000, 10, 10001);
    EXPECT_EQ(F.GetSize(), 5010);
}

TEST_F(DatabaseFileTest, ABrokenHandleIsOpenedAgainOnce) {
    std::string Name = Dir.File("reopen.skn");
    WriteWholeFile(Name, "0123456789");
    TSKNDatabaseFile F;
    F.OpenFile(Name, amReadWrite, smShareDenyNone);
    // The handle stops answering: the next size query fails, the re-open tests the handle
    // (fails too), opens the file again and the read is repeated on the new handle.
    OSInjectFault(TOSFileOperation::Read, EBADF, 1);
    OSInjectFault(TOSFileOperation::Size, EBADF, 1);
    char Buffer[4] = {};
    F.ReadBuffer(Buffer, 4, 2, 10478);
    // Bytes 2 to 5 of "0123456789" are "2345", read through the handle that was opened again.
    EXPECT_EQ(std::string(Buffer, 4), "2345");
    // Three failed opening attempts, with two pauses between them, leave the file unusable.
    OSInjectFault(TOSFileOperation::Read, EBADF, 100);
    OSInjectFault(TOSFileOperation::Size, EBADF, 100);
    // Three opens fail in a row. Two pauses totalling 2000 ms means each default pause is 1000 ms.
    OSInjectFault(TOSFileOperation::Open, ENOENT, 3);
    uint64_t Sleeps = Clock.FSleepCount;
    EXPECT_FALSE(F.ReopenDatabaseFile());
    EXPECT_EQ(Clock.FSleepCount - Sleeps, 2u);
    EXPECT_EQ(Clock.FSleptMilliseconds, 2000u);
    // A failed re-open still leaves the object reporting itself as opened.
    EXPECT_TRUE(F.IsOpened());
}

TEST_F(DatabaseFileTest, TheReopenWaitIsTheOneItsOptionsGive) {
    std::string Name = Dir.File("waits.skn");
    WriteWholeFile(Name, "0123456789");
    TSKNStorageOptions Options;
    Options.ReopenTryCount = 5;
    Options.ReopenDelayMS = 30;
    // Options is passed by pointer, and the test changes ReopenTryCount after construction and
    // expects it to apply. So Options must outlive F and be read at re-open time.
    TSKNDatabaseFile F(&Options);
    F.OpenFile(Name, amReadWrite, smShareDenyNone);
    OSInjectFault(TOSFileOperation::Size, EBADF, 100);
    OSInjectFault(TOSFileOperation::Open, ENOENT, 100);
    EXPECT_FALSE(F.ReopenDatabaseFile());
    // Five failed attempts with four pauses of 30 ms give 120 ms.
    EXPECT_EQ(Clock.FSleepCount, 4u);
    EXPECT_EQ(Clock.FSleptMilliseconds, 120u);
    // The handle is gone now; the fourth opening works: three pauses before it, none after.
    Options.ReopenTryCount = 6;
    OSClearFaults();
    OSInjectFault(TOSFileOperation::Open, ENOENT, 3);
    EXPECT_TRUE(F.ReopenDatabaseFile());
    // Three failed opens and a fourth that works add three pauses to the earlier four, so 4 + 3 =
    // 7.
    EXPECT_EQ(Clock.FSleepCount, 7u);
    char Buffer[4] = {};
    F.ReadBuffer(Buffer, 4, 2, 10478);
    EXPECT_EQ(std::string(Buffer, 4), "2345");
}

TEST_F(DatabaseFileTest, LocksBetweenHandlesAndProcesses) {
    std::string Name = Dir.File("l.skn");
    TSKNDatabaseFile A, B;
    A.CreateAndOpenFile(Name);
    A.CloseFile();
    A.OpenFile(Name, amReadWrite, smShareDenyNone);
    B.OpenFile(Name, amReadWrite, smShareDenyNone);
    // Asked twice so the second answer shows that the first probe did not leave the byte locked
    // behind it.
    EXPECT_FALSE(A.IsByteLocked(500));
    EXPECT_FALSE(A.IsByteLocked(500)) << "the probe left the byte unlocked";
    EXPECT_TRUE(A.LockByte(500, 1));
    EXPECT_TRUE(A.IsByteLocked(500)) << "a byte this object holds reads as locked";
    EXPECT_TRUE(B.IsByteLocked(500));
    EXPECT_FALSE(B.LockByte(500, 1));
    // The region from 495 for 10 bytes covers 495 to 504, so it includes the locked byte 500.
    EXPECT_TRUE(A.IsRegionLocked(495, 10));
    // The child's exit code is 1 only if it took the lock, so 0 means another process was refused.
    EXPECT_EQ(TChildProcess::Run([&] {
                  TSKNDatabaseFile C;
                  C.OpenFile(Name, amReadWrite, smShareDenyNone);
                  return C.LockByte(500, 1) ? 1 : 0;
              }),
              0)
        << "a lock taken by one process is refused to another";
    EXPECT_TRUE(A.UnlockByte(500, 1));
    // Unlocking a range that is no longer held answers false.
    EXPECT_FALSE(A.UnlockByte(500, 1)) << "a range not held";
    EXPECT_EQ(TChildProcess::Run([&] {
                  TSKNDatabaseFile C;
                  C.OpenFile(Name, amReadWrite, smShareDenyNone);
                  return C.LockByte(500, 1) ? 0 : 1;
              }),
              0)
        << "released on unlock";
}

TEST_F(DatabaseFileTest, AProbeAfterAFailedReadTakesNothing) {
    std::string Name = Dir.File("probe.skn");
    WriteWholeFile(Name, std::string(8192, 'p'));
    // The child's first read fails, so it asks whether the region is locked before reading
    // again; it is held in that question a while. Meanwhile this process locks a byte of the
    // region, which only works if the question took nothing.
    TChildProcess Child([&](TChildProcess& Parent) {
        TSKNDatabaseFile C;
        C.OpenFile(Name, amReadWrite, smShareDenyNone);
        OSInjectFault(TOSFileOperation::Read, EIO, 2);
        // The 300 ms pauses on lock and test-lock keep the child inside its probe while the parent
        // tries byte 2000 of the same region.
        OSInjectPause(TOSFileOperation::Lock, 300);
        OSInjectPause(TOSFileOperation::TestLock, 300);
        std::string Buffer(4096, '\0');
        Parent.Send('r');
        C.ReadBuffer(Buffer.data(), 4096, 0, 10478);
        Parent.Send(Buffer == std::string(4096, 'p') ? 'y' : 'n');
        Parent.Receive();
    });
    ASSERT_EQ(Child.Receive(), 'r');
    // The 100 ms sleep gives the child time after sending 'r' to reach its paused probe. This is
    // timing only; no signal marks the moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TSKNDatabaseFile A;
    A.OpenFile(Name, amReadWrite, smShareDenyNone);
    EXPECT_TRUE(A.LockByte(2000, 1)) << "the probe held the region";
    EXPECT_EQ(Child.Receive(), 'y');
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    // A zero or negative length reads as unlocked.
    EXPECT_FALSE(A.IsRegionLocked(2000, 0)) << "an empty region holds nothing";
    EXPECT_FALSE(A.IsRegionLocked(2000, -1));
    // A region whose state cannot be learnt reads as held.
    OSInjectFault(TOSFileOperation::TestLock, EINVAL, 2);
    // Two failed test-lock calls make the region read as held, the cautious answer.
    EXPECT_TRUE(A.IsRegionLocked(3000, 1));
}

TEST_F(DatabaseFileTest, ALockConflictNeverOpensTheFileAgain) {
    std::string Name = Dir.File("conflict.skn");
    WriteWholeFile(Name, "0123456789");
    TSKNDatabaseFile A;
    A.OpenFile(Name, amReadWrite, smShareDenyNone);
    ASSERT_TRUE(A.LockByte(7, 1));
    TChildProcess Child([&](TChildProcess& Parent) {
        TSKNDatabaseFile C;
        C.OpenFile(Name, amReadWrite, smShareDenyNone);
        // The child holds byte 8, so the parent's lock and unlock on byte 8 below meet a real
        // conflict.
        const bool Held = C.LockByte(8, 1);
        Parent.Send(Held ? 'h' : 'n');
        Parent.Receive();
        // Whether this process can take the byte the other one holds.
        Parent.Send(C.LockByte(7, 1) ? 't' : 'r');
        Parent.Receive();
    });
    ASSERT_EQ(Child.Receive(), 'h');
    // Were the conflict to reach the re-open step, the handle would test as broken and be
    // opened again, and the byte held would go with the old one.
    OSInjectFault(TOSFileOperation::Size, EBADF, 1);
    // Three rounds of refused lock and unlock calls must neither mark the connection lost nor use
    // up the armed size fault by re-opening.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(A.LockByte(8, 1));
        EXPECT_FALSE(A.UnlockByte(8, 1));
    }
    EXPECT_FALSE(A.ConnectionLost());
    Child.Send('c');
    // The child still cannot take byte 7, so A's lock is still held on its original handle.
    EXPECT_EQ(Child.Receive(), 'r') << "the byte went with a handle opened again";
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 0);
    EXPECT_TRUE(A.UnlockByte(7, 1));
}

TEST_F(DatabaseFileTest, OpeningAgainAHandleThatHeldLocksLosesTheConnection) {
    std::string Name = Dir.File("lost.skn");
    WriteWholeFile(Name, "0123456789");
    TSKNDatabaseFile A;
    A.OpenFile(Name, amReadWrite, smShareDenyNone);
    ASSERT_TRUE(A.LockByte(7, 1));
    // The handle stops answering while it holds a lock: the file opens again, the lock is gone.
    OSInjectFault(TOSFileOperation::Read, EBADF, 1);
    OSInjectFault(TOSFileOperation::Size, EBADF, 1);
    char Buffer[4] = {};
    std::string Message;
    // Breaking the handle while it holds a lock raises ecFileConnectionLost with the file name in
    // the message. The object stays opened but is marked lost.
    EXPECT_EQ(CodeOf([&] { A.ReadBuffer(Buffer, 4, 2, 10478); }, &Message), ecFileConnectionLost);
    EXPECT_NE(Message.find("lost.skn"), std::string::npos) << Message;
    EXPECT_TRUE(A.ConnectionLost());
    EXPECT_TRUE(A.IsOpened());
    EXPECT_EQ(TChildProcess::Run([&] {
                  TSKNDatabaseFile C;
                  C.OpenFile(Name, amReadWrite, smShareDenyNone);
                  return C.LockByte(7, 1) ? 0 : 1;
              }),
              0)
        << "the lock really went";
    // Every operation says so until the file is closed, the non-raising ones too.
    const std::vector<std::function<void()>> Operations = {
        [&] { A.ReadBuffer(Buffer, 4, 2, 10478); },
        [&] { A.ReadBuffer(Buffer, 4, 2); },
        [&] { A.WriteBuffer(Buffer, 4, 2, 10479); },
        [&] { A.GetSize(); },
        [&] { A.SetSize(10); },
        [&] { A.FlushFileBuffers(); },
        [&] { A.LockByte(7, 1); },
        [&] { A.UnlockByte(7, 1); },
        [&] { A.IsByteLocked(7); },
        [&] { A.IsRegionLocked(0, 10); },
    };
    // Each operation in the list must raise ecFileConnectionLost, including the ReadBuffer call
    // with no error code.
    for (size_t i = 0; i < Operations.size(); ++i)
        EXPECT_EQ(CodeOf(Operations[i]), ecFileConnectionLost) << "operation " << i;
    // Re-opening does not clear the lost state; only a close followed by an open does, as the
    // following lines show.
    EXPECT_FALSE(A.ReopenDatabaseFile());
    A.CloseFile();
    A.OpenFile(Name, amReadWrite, smShareDenyNone);
    EXPECT_FALSE(A.ConnectionLost());
    A.ReadBuffer(Buffer, 4, 2, 10478);
    EXPECT_EQ(std::string(Buffer, 4), "2345");

    // A lock or a test that fails for a lost medium reaches the same step.
    ASSERT_TRUE(A.LockByte(7, 1));
    // A lock failing with EIO while another lock is held, followed by a size failure, leads to the
    // same connection-lost result.
    OSInjectFault(TOSFileOperation::Lock, EIO, 1);
    OSInjectFault(TOSFileOperation::Size, EIO, 1);
    EXPECT_EQ(CodeOf([&] { A.LockByte(8, 1); }), ecFileConnectionLost);
    A.CloseFile();
    A.OpenFile(Name, amReadWrite, smShareDenyNone);
    ASSERT_TRUE(A.LockByte(7, 1));
    // The same result must come from a test-lock failure.
    OSInjectFault(TOSFileOperation::TestLock, EIO, 1);
    OSInjectFault(TOSFileOperation::Size, EIO, 1);
    EXPECT_EQ(CodeOf([&] { A.IsByteLocked(8); }), ecFileConnectionLost);
}

TEST_F(DatabaseFileTest, NetworkClassLockFailuresAnswerFailure) {
    std::string Name = Dir.File("n.skn");
    TSKNDatabaseFile A, B;
    A.CreateAndOpenFile(Name);
    A.CloseFile();
    A.OpenFile(Name, amReadWrite, smShareDenyNone);
    B.OpenFile(Name, amReadWrite, smShareDenyNone);
    ASSERT_TRUE(B.LockByte(7, 1));
    OSInjectFault(TOSFileOperation::Lock, EIO, 2);
    // A lock call failing with EIO must answer false and set WasCriticalError.
    EXPECT_FALSE(A.LockByte(8, 1)) << "a lost medium never reads as a lock taken";
    EXPECT_TRUE(A.WasCriticalError());
    // Byte 7 is held by B, so this call fails whatever faults remain.
    EXPECT_FALSE(A.LockByte(7, 1)) << "later failures stay failures";
    // Once the injected failures are spent, byte 8 can be locked normally.
    EXPECT_TRUE(A.LockByte(8, 1));
    OSInjectFault(TOSFileOperation::Unlock, EIO, 2);
    // The first unlock under the injected EIO answers false; the next one succeeds.
    EXPECT_FALSE(A.UnlockByte(8, 1));
    EXPECT_TRUE(A.UnlockByte(8, 1));
}

TEST_F(DatabaseFileTest, FailedUnlockCountsAsDoneInDesignMode) {
    TSKNDatabaseFile A;
    A.CreateAndOpenFile(Dir.File("d.skn"));
    // DesignTimeMode is reset before any expectation runs, so a failing check cannot leave the
    // global switched on for later tests.
    DesignTimeMode = true;
    bool Answer = A.UnlockByte(3, 1);
    DesignTimeMode = false;
    EXPECT_TRUE(Answer);
    // With design mode off, unlocking byte 3, which was never locked, answers false.
    EXPECT_FALSE(A.UnlockByte(3, 1));
}

TEST_F(DatabaseFileTest, DesignTimeOpensNest) {
    std::string Name = Dir.File("dt.skn");
    TSKNDatabaseFile F;
    F.CreateAndOpenFile(Name);
    F.CloseFile();
    F.CloseFileForDesignTime();  // nothing open: nothing happens
    // The design-time open uses the name kept from the earlier create. Two opens need two
    // design-time closes before the file is really closed.
    F.OpenFileForDesignTime();
    F.OpenFileForDesignTime();
    EXPECT_TRUE(F.IsOpened());
    F.CloseFileForDesignTime();
    EXPECT_TRUE(F.IsOpened());
    F.CloseFileForDesignTime();
    EXPECT_FALSE(F.IsOpened());
}

TEST_F(DatabaseFileTest, FindSignatureAtTheStartAfterOtherDataAndNotAtAll) {
    struct Case {
        std::string Content;
        bool Found;
        int64_t Offset;
    };
    std::string Filler(20480, 'q');
    // 9990 bytes of filler put the signature across the end of the first window searched.
    std::string Straddling(9990, 'w');  // the match crosses the first window's end
    Case Cases[] = {
        {HeaderImage(76) + std::string(300, '\0'), true, 0},
        {Filler + HeaderImage(76) + std::string(100, '\0'), true, 20480},
        {Straddling + HeaderImage(76), true, 9990},
        {std::string(100, 'p') + HeaderImage(75) + std::string(50, '\0'), false, -1},
        {std::string(5, 'p') + std::string(SKNDatabaseSignature, 16), false, -1},
        {"", false, -1},
    };
    for (const Case& C : Cases) {
        std::string Name = Dir.File("sig.skn");
        WriteWholeFile(Name, C.Content);
        TSKNDatabaseFile F;
        F.OpenFile(Name, amReadOnly, smShareDenyNone);
        // The position is set to 3 before the search so the test can check that it is put back
        // afterwards.
        F.SetPosition(3);
        int64_t Offset = -1;
        EXPECT_EQ(F.FindSignature(Offset), C.Found) << C.Content.size();
        // When nothing is found, Offset stays at the -1 it held before the call.
        EXPECT_EQ(Offset, C.Offset);
        EXPECT_EQ(F.GetPosition(), 3) << "the position is left as it was";
    }
}
