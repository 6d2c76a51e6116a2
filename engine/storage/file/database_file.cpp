// The database file handle.

#include "engine/storage/file/database_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/retry.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {

// This is the largest byte count one read or write may ask for, the largest int32_t, checked
// before any transfer.
constexpr int64_t MaxTransfer = std::numeric_limits<int32_t>::max();
// FindSignature scans the file this many bytes per step.
constexpr int64_t SignatureWindow = 10000;

// Closes a handle of the OS seam when the scope ends.
struct TOSHandleGuard {
    // Copying is deleted so exactly one guard closes a given handle; a guard left at -1 closes
    // nothing.
    int Handle = -1;
    TOSHandleGuard() = default;
    TOSHandleGuard(const TOSHandleGuard&) = delete;
    TOSHandleGuard& operator=(const TOSHandleGuard&) = delete;
    ~TOSHandleGuard() {
        if (Handle >= 0) OSCloseFile(Handle);
    }
};

}  // namespace

// A null Options falls back to the shared defaults, so LOptions is never null.
TSKNDatabaseFile::TSKNDatabaseFile(const TSKNStorageOptions* Options)
    : LOptions(Options != nullptr ? Options : &SKNDefaultStorageOptions) {}

// Exceptions from CloseFile are swallowed because a destructor must not throw. A failed close
// leaves the handle as it was.
TSKNDatabaseFile::~TSKNDatabaseFile() {
    if (FIsOpened) {
        try {
            CloseFile();
        } catch (...) {
        }
    }
}

void TSKNDatabaseFile::CheckNotClosed(const char* Operation) const {
    if (!FIsOpened)
        throw ESKNException(ecFileClosed, "Cannot perform this operation (%s) on a closed file",
                            {Operation});
}

// FConnectionLost is set only once ReopenDatabaseFile has dropped a handle that held byte-range
// locks. OpenFile, CreateAndOpenFile and CloseFile clear it.
void TSKNDatabaseFile::CheckConnection() const {
    if (FConnectionLost)
        throw ESKNException(ecFileConnectionLost,
                            "Connection to file '%s' was lost: the locks it held are gone. "
                            "Close the file and connect again",
                            {FFileName});
}

// Closed is checked before lost, so a closed file always reports ecFileClosed.
void TSKNDatabaseFile::CheckOpened(const char* Operation) const {
    CheckNotClosed(Operation);
    CheckConnection();
}

void TSKNDatabaseFile::CheckClosed(const char* Operation) const {
    if (FIsOpened)
        throw ESKNException(ecFileOpen, "Cannot perform this operation (%s) on a opened file",
                            {Operation});
}

// Turns the stored modes into OS flags and opens the existing file; it never creates one. Unknown
// modes raise rather than open with a guess. A negative result leaves errno from OSOpenFile for
// the caller.
int TSKNDatabaseFile::OpenHandle() {
    TOSFileAccess Access;
    switch (FAccessMode) {
        case amReadOnly:
            Access = TOSFileAccess::Read;
            break;
        case amReadWrite:
            Access = TOSFileAccess::ReadWrite;
            break;
        default:
            throw ESKNException(ecFileAccessModeUnknown, "Unknown Access mode: '%d'",
                                {static_cast<int>(FAccessMode)});
    }
    TOSFileShare Share;
    switch (FShareMode) {
        case smExclusive:
            Share = TOSFileShare::Exclusive;
            break;
        case smShareDenyNone:
            Share = TOSFileShare::DenyNone;
            break;
        case smShareDenyWrite:
            Share = TOSFileShare::DenyWrite;
            break;
        default:
            throw ESKNException(ecFileShareModeUnknown, "Unknown Share mode: '%d'",
                                {static_cast<int>(FShareMode)});
    }
    return OSOpenFile(FFileName, Access, Share, TOSFileDisposition::OpenExisting);
}

void TSKNDatabaseFile::CreateAndOpenFile(const std::string& FileName) {
    CheckClosed("CreateFile");
    if (FileName.empty())
        throw ESKNException(ecFileNameBlank, "Cannot create file with blank FileName");
    auto RaiseNotCreated = [&FileName](int Error) {
        throw ESKNException(ecFileNotCreated,
                            "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                            {FileName, Error, OSErrorMessage(Error)});
    };
    // The share check runs on the file that is there: a handle another user has open on it
    // keeps it. Held exclusively until the new file stands in its place, so nobody opens the
    // old one meanwhile.
    TOSHandleGuard OldFile;
    // An EBUSY from the exclusive open means another handle has the old file open, and creating is
    // refused. Other open failures are passed over and the delete is tried anyway. The results of
    // OSMakeWritable and OSDeleteFile are not checked: the CreateAlways open below replaces the
    // file or reports its own error.
    if (OSFileExists(FileName)) {
        OldFile.Handle = OSOpenFile(FileName, TOSFileAccess::Read, TOSFileShare::Exclusive,
                                    TOSFileDisposition::OpenExisting);
        if (OldFile.Handle < 0 && errno == EBUSY) RaiseNotCreated(EBUSY);
        OSMakeWritable(FileName);
        OSDeleteFile(FileName);
    }
    // A created file is always read-write and exclusive, and later reopens through OpenHandle
    // repeat those modes.
    FFileName = FileName;
    FAccessMode = amReadWrite;
    FShareMode = smExclusive;
    int Handle = OSOpenFile(FileName, TOSFileAccess::ReadWrite, TOSFileShare::Exclusive,
                            TOSFileDisposition::CreateAlways);
    if (Handle < 0) RaiseNotCreated(errno);
    FHandle = Handle;
    FIsOpened = true;
    FConnectionLost = false;
    FPosition = 0;
    // Each new handle bumps FHandleGeneration: here, in OpenFile and on every reopen attempt.
    ++FHandleGeneration;
}

void TSKNDatabaseFile::OpenFile(const std::string& FileName, TSKNAccessMode AccessMode,
                                TSKNShareMode ShareMode) {
    CheckClosed("OpenFile");
    // Name and modes are stored before opening because OpenHandle reads them. After a failed open
    // they stay set while FIsOpened stays false.
    FFileName = FileName;
    FAccessMode = AccessMode;
    FShareMode = ShareMode;
    int Handle = OpenHandle();
    if (Handle < 0) {
        int Error = errno;
        throw ESKNException(ecFileNotOpened,
                            "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                            {FileName, Error, OSErrorMessage(Error)});
    }
    FHandle = Handle;
    FIsOpened = true;
    FConnectionLost = false;
    FPosition = 0;
    ++FHandleGeneration;
}

// A failed close raises and leaves the file counted as open, with its handle. A handle already at
// -1, after reopens that all failed, just marks the file closed. Closing also clears a lost
// connection, which is how a caller gets past ecFileConnectionLost.
void TSKNDatabaseFile::CloseFile() {
    CheckNotClosed("CloseFile");
    if (FHandle >= 0 && !OSCloseFile(FHandle)) {
        int Error = errno;
        throw ESKNException(ecFileNotClosed,
                            "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                            {FFileName, Error, OSErrorMessage(Error)});
    }
    FHandle = -1;
    FIsOpened = false;
    FConnectionLost = false;
}

// Only allowed on a closed file.
void TSKNDatabaseFile::DeleteFile(const std::string& FileName) {
    CheckClosed("DeleteFile");
    if (!OSDeleteFile(FileName)) {
        int Error = errno;
        throw ESKNException(ecFileNotDeleted,
                            "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s",
                            {FileName, Error, OSErrorMessage(Error)});
    }
}

// Uses no member, so it works whether the file is open or not.
void TSKNDatabaseFile::RenameFile(const std::string& OldFileName, const std::string& NewFileName) {
    if (!OSRenameFile(OldFileName, NewFileName)) {
        int Error = errno;
        throw ESKNException(ecFileNotRenamed,
                            "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                            {OldFileName, NewFileName, Error, OSErrorMessage(Error)});
    }
}

// FFileName follows only when OSReplaceFile succeeds; on failure the old name is kept.
void TSKNDatabaseFile::ReplaceFile(const std::string& NewFileName) {
    if (!OSReplaceFile(FFileName, NewFileName)) {
        int Error = errno;
        throw ESKNException(ecFileNotRenamed,
                            "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                            {FFileName, NewFileName, Error, OSErrorMessage(Error)});
    }
    FFileName = NewFileName;
}

// Flushes the folder that holds FFileName, so its entry for the file is written out too.
void TSKNDatabaseFile::FlushFolder() {
    if (!OSFlushFolder(FFileName)) {
        int Error = errno;
        throw ESKNException(
            ecFileNotFlushed,
            "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
            {FFileName, Error, OSErrorMessage(Error)});
    }
}

// Keeps a nesting count. Only the first call opens, with the stored name and modes, and only the
// matching last close closes; extra closes are ignored.
void TSKNDatabaseFile::OpenFileForDesignTime() {
    if (DesignOpenCount == 0) OpenFile(FFileName, FAccessMode, FShareMode);
    ++DesignOpenCount;
}

void TSKNDatabaseFile::CloseFileForDesignTime() {
    if (DesignOpenCount < 1) return;
    if (--DesignOpenCount == 0) CloseFile();
}

// Answers whether the handle may be used again. A lost connection always answers false, and a
// handle that still reports a size is kept as it is. Otherwise the handle is closed and opened
// again, up to ReopenTryCount times, ReopenDelayMS apart, with no pause after the last try.
bool TSKNDatabaseFile::ReopenDatabaseFile() {
    if (FConnectionLost) return false;
    if (FHandle >= 0 && OSFileSize(FHandle) >= 0) return true;
    // Closing the old handle lets go of every byte-range lock it held (a session's slot, its
    // table locks, the header lock): another process may take them at once, so nothing this
    // process believes it holds may be used again.
    const bool HeldLocks = FHandle >= 0 && OSHeldRangeCount(FHandle) > 0;
    const TSKNRetryPacing Pacing{.TryCount = LOptions->ReopenTryCount,
                                 .DelayMS = LOptions->ReopenDelayMS,
                                 .PauseAfterLastTry = false};
    const bool Reopened = RetryCall(Pacing, [this] {
        if (FHandle >= 0) {
            OSCloseFile(FHandle);
            FHandle = -1;
        }
        try {
            // OpenHandle raises on unknown modes; inside the retry that counts as one failed
            // attempt rather than escaping with the handle gone.
            FHandle = OpenHandle();
        } catch (...) {
            FHandle = -1;
        }
        ++FHandleGeneration;
        return FHandle >= 0;
    });
    // When locks were held, even a successful reopen answers false. FConnectionLost then makes
    // every CheckOpened raise until the file is closed.
    if (HeldLocks) FConnectionLost = true;
    return Reopened && !HeldLocks;
}

namespace {
// One attempt, and when it fails and the handle had to be opened again, one more. A lost
// connection raises its own error rather than the operation's.
template <typename TAttempt>
bool WithOneRetry(TSKNDatabaseFile& File, TAttempt Attempt) {
    // RetryOnceAfterReopen calls this between the two attempts; true lets the second run. When the
    // reopen failed because locks were lost, CheckConnection raises ecFileConnectionLost in place
    // of the operation's own error.
    return RetryOnceAfterReopen(Attempt, [&File] {
        if (File.ReopenDatabaseFile()) return true;
        File.CheckConnection();
        return false;
    });
}
}  // namespace

// Only records the position in FPosition. Reads and writes pass their own offset to the OS, so no
// system seek is made. The retry matters only for a handle at -1, which a reopen may bring back.
bool TSKNDatabaseFile::Seek(int64_t Position) {
    CheckOpened("Seek");
    return WithOneRetry(*this, [&] {
        if (FHandle < 0) {
            errno = EBADF;
            return false;
        }
        if (Position < 0) {
            errno = EINVAL;
            return false;
        }
        FPosition = Position;
        return true;
    });
}

// Used only in error messages: no checks and no retry, and -1 with no handle.
int64_t TSKNDatabaseFile::SizeForMessage() { return FHandle >= 0 ? OSFileSize(FHandle) : -1; }

// An ErrorCode of 0 picks ecFilePositionNotSet.
void TSKNDatabaseFile::SeekOrRaise(int64_t Position, int32_t ErrorCode) {
    if (!Seek(Position))
        throw ESKNException(
            ErrorCode != 0 ? ErrorCode : ecFilePositionNotSet,
            "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
            {Position, FFileName, FPosition, SizeForMessage()});
}

void TSKNDatabaseFile::SetPosition(int64_t Position) {
    CheckOpened("SetPosition");
    SeekOrRaise(Position, ecFilePositionNotSet);
}

// Answers the remembered FPosition without asking the OS. The retry only gives a missing handle a
// chance to be opened again.
int64_t TSKNDatabaseFile::GetPosition() {
    CheckOpened("GetPosition");
    bool Ok = WithOneRetry(*this, [&] {
        if (FHandle < 0) errno = EBADF;
        return FHandle >= 0;
    });
    if (!Ok) {
        int Error = errno;
        throw ESKNException(
            ecFilePositionNotRead,
            "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s",
            {FFileName, Error, OSErrorMessage(Error)});
    }
    return FPosition;
}

// The seek first refuses a negative Size with ecFilePositionNotSet and leaves FPosition at the new
// end.
void TSKNDatabaseFile::SetSize(int64_t Size) {
    CheckOpened("SetSize");
    SeekOrRaise(Size, ecFilePositionNotSet);
    if (!WithOneRetry(*this, [&] { return OSTruncate(FHandle, Size); })) {
        int Error = errno;
        throw ESKNException(ecFileNotTruncated,
                            "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                            {FFileName, Size, Error, OSErrorMessage(Error)});
    }
}

int64_t TSKNDatabaseFile::GetSize() {
    CheckOpened("GetSize");
    int64_t Size = -1;
    if (!WithOneRetry(*this, [&] { return (Size = OSFileSize(FHandle)) >= 0; })) {
        int Error = errno;
        throw ESKNException(ecFileSizeNotRead,
                            "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                            {FFileName, Error, OSErrorMessage(Error)});
    }
    return Size;
}

// A short read still returns true, with FPosition ending at Position plus the bytes read;
// ReadWholeBuffer is the call that demands every byte. Failures return false with errno set. The
// only raises are from CheckOpened and from a lost connection.
bool TSKNDatabaseFile::ReadBuffer(void* Buffer, int64_t Count, int64_t Position) {
    CheckOpened("ReadBuffer");
    if (Count < 0 || Count > MaxTransfer) {
        errno = EINVAL;
        return false;
    }
    return WithOneRetry(*this, [&] {
        if (!Seek(Position)) return false;
        int64_t Read = OSReadAt(FHandle, Buffer, Count, Position);
        if (Read < 0) return false;
        FPosition = Position + Read;
        return true;
    });
}

// For any non-negative Count, a short read or an error makes this false.
bool TSKNDatabaseFile::ReadWholeBuffer(void* Buffer, int64_t Count, int64_t Position) {
    return ReadAvailable(Buffer, Count, Position) == Count;
}

int64_t TSKNDatabaseFile::ReadAvailable(void* Buffer, int64_t Count, int64_t Position) {
    const TOSReadPlace Place{Buffer, Count};
    return ReadAvailableInto(&Place, 1, Position);
}

// Reads one span of the file, starting at Position, into several buffers in turn. Each count is
// tested against MaxTransfer minus the total so far, so the sum cannot overflow: places of 1000
// and 2000 bytes give a Total of 3000.
int64_t TSKNDatabaseFile::ReadAvailableInto(const TOSReadPlace* Places, int Count,
                                            int64_t Position) {
    CheckOpened("ReadBuffer");
    int64_t Total = 0;
    for (int i = 0; i < Count; ++i) {
        if (Places[i].Count < 0 || Places[i].Count > MaxTransfer - Total) {
            errno = EINVAL;
            return -1;
        }
        Total += Places[i].Count;
    }
    int64_t Read = -1;
    // A short read means the bytes are not there, not that the handle broke: no re-open.
    const bool Answered = WithOneRetry(*this, [&] {
        if (!Seek(Position)) return false;
        Read = OSReadAtInto(FHandle, Places, Count, Position);
        if (Read < 0) return false;
        FPosition = Position + Read;
        return true;
    });
    // Answers the bytes read, which may be fewer than Total at the end of the file, or -1 on
    // error.
    return Answered ? Read : -1;
}

bool TSKNDatabaseFile::TryRead(void* Buffer, int64_t Count, int64_t Position, int& SystemError) {
    if (ReadBuffer(Buffer, Count, Position)) return true;
    // A region locked by another handle may refuse the read for a moment; ask, then try again.
    IsRegionLocked(Position, static_cast<int32_t>(Count));
    if (ReadBuffer(Buffer, Count, Position)) return true;
    // SystemError takes errno from the second failed read, for the caller's message.
    SystemError = errno;
    return false;
}

void TSKNDatabaseFile::ReadBuffer(void* Buffer, int64_t Count, int64_t Position,
                                  int32_t ErrorCode) {
    CheckOpened("ReadBuffer");
    // EINVAL stands for a Count outside 0 to MaxTransfer, which fails before any read.
    int SystemError = EINVAL;
    // The retry wraps TryRead, which reads twice, and each ReadBuffer inside retries again. So one
    // failing read may be tried several times before this raises.
    bool Ok = Count >= 0 && Count <= MaxTransfer &&
              WithOneRetry(*this, [&] { return TryRead(Buffer, Count, Position, SystemError); });
    if (!Ok)
        throw ESKNException(
            ErrorCode,
            "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, "
            "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
            {FFileName, Position, Count, FPosition, SizeForMessage(), SystemError,
             OSErrorMessage(SystemError)});
}

void TSKNDatabaseFile::WriteBuffer(const void* Buffer, int64_t Count, int64_t Position,
                                   int32_t ErrorCode) {
    CheckOpened("WriteBuffer");
    int SystemError = EINVAL;
    bool Ok = false;
    if (Count >= 0 && Count <= MaxTransfer) {
        // A negative Position raises here, with the caller's ErrorCode, before anything is
        // written.
        SeekOrRaise(Position, ErrorCode);
        Ok = WithOneRetry(*this, [&] {
            // A short write counts as a failure, keeps errno in SystemError and gets the one retry
            // an error gets.
            if (OSWriteAt(FHandle, Buffer, Count, Position) != Count) {
                SystemError = errno;
                return false;
            }
            FPosition = Position + Count;
            return true;
        });
    }
    if (!Ok)
        throw ESKNException(
            ErrorCode,
            "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, "
            "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
            {FFileName, Position, Count, FPosition, SizeForMessage(), SystemError,
             OSErrorMessage(SystemError)});
}

void TSKNDatabaseFile::FlushFileBuffers() {
    CheckOpened("FlushFileBuffers");
    if (!WithOneRetry(*this, [&] { return OSFlush(FHandle); })) {
        int Error = errno;
        throw ESKNException(
            ecFileNotFlushed,
            "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
            {FFileName, Error, OSErrorMessage(Error)});
    }
}

// A failed unlock answers true only in DesignTimeMode; a failed lock always answers false.
bool TSKNDatabaseFile::TryLock(bool Unlock, int64_t Offset, int32_t Count) {
    bool Ok = Unlock ? OSUnlockRange(FHandle, Offset, Count) : OSLockRange(FHandle, Offset, Count);
    if (Ok) return true;
    // A lost handle or medium is remembered, but it never counts as a lock taken or
    // released: two processes both believing they hold a lock would corrupt the file.
    if (OSIsNetworkError(errno)) FWasCriticalError = true;
    return Unlock && DesignTimeMode;
}

bool TSKNDatabaseFile::LockOrUnlock(bool Unlock, int64_t Offset, int32_t Count) {
    if (TryLock(Unlock, Offset, Count)) return true;
    // A conflict with another handle, or a range not held, is an answer, not a broken handle:
    // opening the file again would only throw this handle's other locks away.
    if (!OSIsNetworkError(errno)) return false;
    // After a network error the file is reopened. A handle that held locks cannot come back:
    // ReopenDatabaseFile marks the connection lost and CheckConnection raises. A reopen that
    // simply failed answers false.
    if (!ReopenDatabaseFile()) {
        CheckConnection();
        return false;
    }
    // The fresh handle gets one more try. The flag set by the first failure is cleared first, and
    // a second network failure sets it again.
    FWasCriticalError = false;
    return TryLock(Unlock, Offset, Count);
}

bool TSKNDatabaseFile::LockByte(int64_t Offset, int32_t Count) {
    CheckOpened("LockByte");
    return LockOrUnlock(false, Offset, Count);
}

bool TSKNDatabaseFile::UnlockByte(int64_t Offset, int32_t Count) {
    CheckOpened("UnlockByte");
    return LockOrUnlock(true, Offset, Count);
}

bool TSKNDatabaseFile::IsByteLocked(int64_t Offset) {
    CheckOpened("IsByteLocked");
    return IsRegionLocked(Offset, 1);
}

// Asked without taking the lock: a probe that took it, however briefly, would make a lock
// that another handle tries meanwhile fail. A question that cannot be answered, even after a
// re-open, counts as locked, as a lock that cannot be taken does.
bool TSKNDatabaseFile::IsRegionLocked(int64_t Offset, int32_t Count) {
    CheckOpened("IsRegionLocked");
    // An empty or negative range never counts as locked.
    if (Count <= 0) return false;
    bool Locked = true;
    // OSTestRange reports its answer through Locked.
    if (OSTestRange(FHandle, Offset, Count, Locked)) return Locked;
    if (OSIsNetworkError(errno) && ReopenDatabaseFile() &&
        OSTestRange(FHandle, Offset, Count, Locked))
        return Locked;
    CheckConnection();
    // Nobody may act on a lock it cannot see: a range whose state is unknown counts as held.
    return true;
}

// Searches for the database signature followed by a 16-bit header size equal to
// SKNDatabaseHeaderSize, and answers its offset. The reads here move FPosition, so the guard below
// restores it on every exit, a raise included.
bool TSKNDatabaseFile::FindSignature(int64_t& Offset) {
    CheckOpened("FindSignature");
    const int64_t SavedPosition = FPosition;
    struct TRestorePosition {
        TSKNDatabaseFile& File;
        int64_t Position;
        ~TRestorePosition() { File.FPosition = Position; }
    } Restore{*this, SavedPosition};

    TSKNMemoryBlock Window(SignatureWindow, true);
    uint8_t* Bytes = Window.Bytes();

    // Clamps a read to the end of the file and answers 0 when nothing could be read, so the scan
    // never asks for bytes past the end.
    auto ReadAtMost = [&](void* Dest, int64_t Count, int64_t Position) -> int64_t {
        int64_t Size = OSFileSize(FHandle);
        if (Size < 0 || Position >= Size) return 0;
        int64_t Available = std::min<int64_t>(Count, Size - Position);
        if (!ReadBuffer(Dest, Available, Position)) return 0;
        return Available;
    };
    // The size field follows the signature. When it lies past the bytes already in the window it
    // is read from the file directly. When the file ends first, the -1 never matches.
    auto HeaderSizeAt = [&](int64_t WindowStart, int64_t P, int64_t Filled) -> int {
        uint8_t Field[2];
        if (P + SKNDatabaseSignatureLength + 2 <= Filled) {
            std::memcpy(Field, Bytes + P + SKNDatabaseSignatureLength, 2);
        } else if (ReadAtMost(Field, 2, WindowStart + P + SKNDatabaseSignatureLength) != 2) {
            return -1;
        }
        return DecodeFixed16(Field);
    };
    auto Matches = [&](int64_t WindowStart, int64_t P, int64_t Filled) {
        return std::memcmp(Bytes + P, SKNDatabaseSignature, SKNDatabaseSignatureLength) == 0 &&
               HeaderSizeAt(WindowStart, P, Filled) == SKNDatabaseHeaderSize;
    };

    // A file that starts with the signature is settled with one small read.
    int64_t Filled = ReadAtMost(Bytes, SKNDatabaseSignatureLength + SKNDatabaseHeaderSize, 0);
    if (Filled >= SKNDatabaseSignatureLength && Matches(0, 0, Filled)) {
        Offset = 0;
        return true;
    }
    // Windows overlap by the signature's length L, so a signature cut off by one window's end is
    // found in the next. The window at 0 tests starts 0 to 10000 − L, and the next window begins
    // at 10000 − L. GetSize is asked on every step and raises if the size cannot be read.
    for (int64_t W = 0; W < GetSize(); W += SignatureWindow - SKNDatabaseSignatureLength) {
        Filled = ReadAtMost(Bytes, SignatureWindow, W);
        for (int64_t P = 0; P + SKNDatabaseSignatureLength <= Filled; ++P) {
            if (Matches(W, P, Filled)) {
                Offset = W + P;
                return true;
            }
        }
        // A window shorter than SignatureWindow reached the end of the file.
        if (Filled < SignatureWindow) break;
    }
    return false;
}

// With no handle this answers false without asking the OS.
bool TSKNDatabaseFile::Identity(uint64_t& Device, uint64_t& Inode) const {
    return FHandle >= 0 && OSFileIdentity(FHandle, Device, Inode);
}
