// File services of the operating system as the engine needs them: open with access and
// share modes, positioned read and write, size, truncate, flush, and exclusive
// non-waiting byte-range locks that fail for any other holder, a second lock of the same
// handle included. Every call can be made to fail from tests (OSInjectFault), which is
// how the engine's retry and error paths are exercised.
//
// Share modes are kept with open-file-description locks on a reserved range far beyond
// any real data, so a second opener that the modes exclude fails as on the original
// platform (errno EBUSY); an opener checks and sets them in one step, behind a gate byte of
// that range, so two openers that exclude each other never both get in. Byte-range locks
// are open-file-description locks too, so they belong to a handle, not to a process, and
// testing a range never takes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TOSFileAccess : uint8_t { Read, Write, ReadWrite };
// What other handles may do while this one is open.
enum class TOSFileShare : uint8_t { Exclusive, DenyWrite, DenyRead, DenyNone };
enum class TOSFileDisposition : uint8_t { OpenExisting, CreateAlways };

enum class TOSFileOperation : uint8_t {
    Open,
    Close,
    Read,
    Write,
    Size,
    Truncate,
    Flush,
    Lock,
    Unlock,
    TestLock,
    Delete,
    Rename,
    FlushFolder,
    Count
};

// Opens (or creates) a file and returns its handle, or -1 with errno set. A conflict
// with the share modes of other handles gives EBUSY. CreateAlways truncates an existing
// file only after the share check succeeded.
int OSOpenFile(const std::string& FileName, TOSFileAccess Access, TOSFileShare Share,
               TOSFileDisposition Disposition);
// Whether an OSOpenFile of the existing file with these modes would get in now: False with errno
// EBUSY when the share modes of other handles exclude it, or with the system's error when the
// file or its medium refuses the access (EACCES, EROFS, EPERM). Opens no handle that another
// opener could meet and changes nothing in the file. Injected faults: Open.
bool OSCanOpenFile(const std::string& FileName, TOSFileAccess Access, TOSFileShare Share);
// Creates a new file in Folder that only this process can reach: it has no name (or loses the
// one it was made under at once), only its owner may read or write it, and it is gone when its
// handle closes or the process ends. Returns the handle, or -1 with errno set. Injected faults:
// Open.
int OSCreatePrivateFile(const std::string& Folder);
bool OSCloseFile(int Handle);
// Reads up to Count bytes at Position; fewer only at the end of the file. Returns the
// bytes read, or -1 with errno set.
int64_t OSReadAt(int Handle, void* Buffer, int64_t Count, int64_t Position);
// A place a scattered read fills: Count bytes from Buffer on.
struct TOSReadPlace {
    void* Buffer = nullptr;
    int64_t Count = 0;
};
// Reads the file's bytes from Position on into the Count places in turn, as OSReadAt reads
// them into one buffer of the places' total size, but in one call of the system where it moves
// that many bytes at once: no copy between. Fewer bytes only at the end of the file. Returns the
// bytes read, or -1 with errno set. Injected faults: Read.
int64_t OSReadAtInto(int Handle, const TOSReadPlace* Places, int Count, int64_t Position);
// Writes all Count bytes at Position, continuing after partial writes. Returns Count, or -1
// with errno set (some bytes may have been written).
int64_t OSWriteAt(int Handle, const void* Buffer, int64_t Count, int64_t Position);
int64_t OSFileSize(int Handle);  // -1 with errno on failure
bool OSTruncate(int Handle, int64_t Size);
// The device and inode of the file a handle is open on: they name that file whatever names it
// has or gets. No fault is injected here.
bool OSFileIdentity(int Handle, uint64_t& Device, uint64_t& Inode);
bool OSFlush(int Handle);
// Exclusive, non-waiting lock of Count bytes at Offset. Fails (EAGAIN) when any other handle
// holds an overlapping lock, and when this handle already holds one.
bool OSLockRange(int Handle, int64_t Offset, int64_t Count);
// Releases a lock this handle holds on exactly that range; fails (EINVAL) otherwise.
bool OSUnlockRange(int Handle, int64_t Offset, int64_t Count);
// Whether any lock overlaps Count bytes at Offset: one this handle holds, or one of any other
// handle of any process. Takes nothing, so a test never stands in another locker's way.
// Answers False (errno set) when the test itself fails; Locked is then left as it was.
bool OSTestRange(int Handle, int64_t Offset, int64_t Count, bool& Locked);
// The byte ranges this handle holds with OSLockRange.
int OSHeldRangeCount(int Handle);
bool OSDeleteFile(const std::string& FileName);
// Moves a file; fails (EEXIST) when the new name exists.
bool OSRenameFile(const std::string& OldFileName, const std::string& NewFileName);
// Moves a file in one step, replacing whatever the new name held: at every moment the new name
// is either the old file or the moved one. Handles open on the moved file stay valid. Injected
// faults: Rename.
bool OSReplaceFile(const std::string& OldFileName, const std::string& NewFileName);
// Flushes the folder that holds FileName, so a file created, renamed or deleted there keeps its
// name (or its absence) after a crash of the system.
bool OSFlushFolder(const std::string& FileName);
bool OSFileExists(const std::string& FileName);
// The files whose full names start with Prefix (a folder and the start of a name), each named as
// Prefix's folder plus its own name: regular files only, never a link, and only those that belong
// to the user the process runs as. Empty when the folder cannot be read.
std::vector<std::string> OSOwnFilesStartingWith(const std::string& Prefix);
// Whether two names lead to one file: the same device and inode when both exist (so a relative
// and an absolute name, or a link and its target, are one file); when neither exists, the same
// canonical path (the folders resolved, the last part compared as given); never when only one
// of them exists. Letter case counts, as it does for the file system.
bool OSSameFile(const std::string& Left, const std::string& Right);
// Clears the read-only state of a file (gives its owner write permission).
bool OSMakeWritable(const std::string& FileName);
// Whether the handle was opened with write access.
bool OSHandleCanWrite(int Handle);

// Fault injection for tests. After Skip calls that succeed, the next Times calls of Operation
// fail with ErrorCode.
void OSInjectFault(TOSFileOperation Operation, int ErrorCode, int Times = 1, int Skip = 0);
// For tests that kill a child process at an exact point: after Skip calls, the next call of
// Operation ends the calling process with SIGKILL instead of returning. A Write first writes
// at most PartialBytes bytes of its buffer (none when PartialBytes is 0), as a write that a
// kill cuts short does.
void OSInjectKill(TOSFileOperation Operation, int Skip, int64_t PartialBytes = 0);
// The next Times system calls of a Read or Write move at most MaxBytes bytes each.
void OSInjectShortTransfer(TOSFileOperation Operation, int64_t MaxBytes, int Times);
// The next Times calls of Operation hold still for Milliseconds of real time at the step where
// another process can come between: an Open between testing the share modes of other handles
// and setting its own, a Lock or a TestLock after its system call (a lock taken stays held
// meanwhile). Widens a race so that a test of two processes meets it every time.
void OSInjectPause(TOSFileOperation Operation, uint32_t Milliseconds, int Times = 1);
void OSClearFaults();
// How many calls of each operation the process has made through this seam (a lock query
// counts as Lock), so tests can pin how many calls a step of the engine costs.
uint64_t OSFileCallCount(TOSFileOperation Operation);

// A change made through this seam, as a test that models a power loss learns of it: a file made
// (or emptied) by an open, bytes written, a new size, a flush of the file's data, a file
// deleted, or a flush of the folder of a file (what was made and deleted there keeps).
enum class TOSFileChangeKind : uint8_t { Create, Write, Truncate, Flush, Delete, FlushFolder };
struct TOSFileChange {
    TOSFileChangeKind Kind = TOSFileChangeKind::Write;
    // The name the file was opened (or deleted) under.
    std::string FileName;
    // Write: where; Truncate: the new size.
    int64_t Position = 0;
    const void* Bytes = nullptr;
    int64_t Count = 0;
};
// For tests that model a power loss: while a recorder is set, it is told of every change that
// succeeded, in the order the process made them (renames and private files are not told). An
// empty function stops the recording.
void OSSetChangeRecorder(std::function<void(const TOSFileChange&)> Recorder);

// Clears all injected faults for the lifetime of the guard and again at its end.
class TOSFaultScope {
public:
    TOSFaultScope() { OSClearFaults(); }
    ~TOSFaultScope() { OSClearFaults(); }
    TOSFaultScope(const TOSFaultScope&) = delete;
    TOSFaultScope& operator=(const TOSFaultScope&) = delete;
};
