// File services over POSIX calls and open-file-description locks.
//
// A positioned read or write takes no lock shared by the process: the writability of a handle
// is read from a flag of its own, and the fault table is only consulted when a test armed a
// fault for the operation. The table of handles changes shape only on open and close (its lock
// taken exclusively); a byte-range call takes it shared and then the one handle's own lock.

#include "platform/os/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Share-mode bytes, far above any offset the engine locks or writes.
constexpr off_t ShareBase = static_cast<off_t>(0x7FFFFFFFFFFF0000LL);
constexpr off_t HasReadByte = ShareBase + 0;
constexpr off_t HasWriteByte = ShareBase + 1;
constexpr off_t DenyReadByte = ShareBase + 2;
constexpr off_t DenyWriteByte = ShareBase + 3;
// Held by an opener while it tests and sets the four bytes above.
constexpr off_t ShareGateByte = ShareBase + 4;

struct THandleInfo {
    TOSFileAccess Access = TOSFileAccess::Read;
    std::string FileName;
    bool Writable = false;                           // the descriptor itself was opened for writing
    std::mutex Lock;                                 // guards Locks
    std::vector<std::pair<int64_t, int64_t>> Locks;  // offset, count
};

struct TFault {
    int ErrorCode = 0;
    int Times = 0;
    int Skip = 0;
    int64_t ShortBytes = 0;
    int ShortTimes = 0;
    int KillSkip = -1;  // -1: no kill asked for
    int64_t KillPartialBytes = 0;
    uint32_t PauseMilliseconds = 0;
    int PauseTimes = 0;
};

constexpr size_t OperationCount = static_cast<size_t>(TOSFileOperation::Count);

std::shared_mutex TableLock;
std::unordered_map<int, std::unique_ptr<THandleInfo>> Handles;

// What a write asks of a handle, for the descriptors below FlaggedHandles: set when the engine
// opens one and cleared before it closes it. Higher descriptors are looked up in the table.
constexpr int FlaggedHandles = 4096;
constexpr uint8_t HandleKnown = 1;
constexpr uint8_t HandleCanWrite = 2;
std::array<std::atomic<uint8_t>, FlaggedHandles> HandleFlags{};

std::mutex FaultLock;  // guards Faults
std::array<TFault, OperationCount> Faults;
// Whether Faults holds anything still to happen for the operation; read without the lock.
std::array<std::atomic<bool>, OperationCount> FaultArmed{};

struct alignas(64) TCallCount {
    std::atomic<uint64_t> Value{0};
};
std::array<TCallCount, OperationCount> CallCounts{};

bool Armed(TOSFileOperation Operation) {
    return FaultArmed[static_cast<size_t>(Operation)].load(std::memory_order_acquire);
}

// REQUIRES: FaultLock is held.
void Rearm(TOSFileOperation Operation) {
    const TFault& F = Faults[static_cast<size_t>(Operation)];
    FaultArmed[static_cast<size_t>(Operation)].store(
        F.Times > 0 || F.KillSkip >= 0 || F.ShortTimes > 0 || F.PauseTimes > 0,
        std::memory_order_release);
}

// Changes the fault entry of Operation under the fault lock.
template <typename TChange>
void ChangeFault(TOSFileOperation Operation, TChange Change) {
    std::lock_guard<std::mutex> Guard(FaultLock);
    Change(Faults[static_cast<size_t>(Operation)]);
    Rearm(Operation);
}

// Whether this call of Operation is the one a test asked the process to die at.
bool KillDue(TOSFileOperation Operation, int64_t& PartialBytes) {
    if (!Armed(Operation)) return false;
    std::lock_guard<std::mutex> Guard(FaultLock);
    TFault& F = Faults[static_cast<size_t>(Operation)];
    if (F.KillSkip < 0) return false;
    if (F.KillSkip > 0) {
        --F.KillSkip;
        return false;
    }
    F.KillSkip = -1;
    Rearm(Operation);
    PartialBytes = F.KillPartialBytes;
    return true;
}

// The power-loss recorder of the tests; Recording is read without a lock on every change.
std::atomic<bool> Recording{false};
std::mutex RecorderLock;  // guards Recorder
std::function<void(const TOSFileChange&)> Recorder;

void Record(TOSFileChangeKind Kind, const std::string& FileName, int64_t Position = 0,
            const void* Bytes = nullptr, int64_t Count = 0) {
    std::lock_guard<std::mutex> Guard(RecorderLock);
    if (Recorder) Recorder(TOSFileChange{Kind, FileName, Position, Bytes, Count});
}

void RecordOnHandle(TOSFileChangeKind Kind, int Handle, int64_t Position = 0,
                    const void* Bytes = nullptr, int64_t Count = 0) {
    std::string FileName;
    {
        std::shared_lock<std::shared_mutex> Guard(TableLock);
        const auto Found = Handles.find(Handle);
        if (Found == Handles.end()) return;
        FileName = Found->second->FileName;
    }
    Record(Kind, FileName, Position, Bytes, Count);
}

[[noreturn]] void Die() {
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

// Every operation passes here first, so this is where the calls are counted.
bool Injected(TOSFileOperation Operation) {
    CallCounts[static_cast<size_t>(Operation)].Value.fetch_add(1, std::memory_order_relaxed);
    if (!Armed(Operation)) return false;
    int64_t PartialBytes = 0;
    if (Operation != TOSFileOperation::Write && KillDue(Operation, PartialBytes)) Die();
    std::lock_guard<std::mutex> Guard(FaultLock);
    TFault& F = Faults[static_cast<size_t>(Operation)];
    if (F.Times > 0) {
        if (F.Skip > 0) {
            --F.Skip;
            return false;
        }
        --F.Times;
        Rearm(Operation);
        errno = F.ErrorCode;
        return true;
    }
    return false;
}

int64_t TransferLimit(TOSFileOperation Operation, int64_t Count) {
    if (!Armed(Operation)) return Count;
    std::lock_guard<std::mutex> Guard(FaultLock);
    TFault& F = Faults[static_cast<size_t>(Operation)];
    if (F.ShortTimes > 0) {
        --F.ShortTimes;
        Rearm(Operation);
        return std::min(Count, F.ShortBytes);
    }
    return Count;
}

// Holds still where an injected pause asks for it; never with a lock held.
void InjectedPause(TOSFileOperation Operation) {
    if (!Armed(Operation)) return;
    uint32_t Milliseconds = 0;
    {
        std::lock_guard<std::mutex> Guard(FaultLock);
        TFault& F = Faults[static_cast<size_t>(Operation)];
        if (F.PauseTimes > 0) {
            --F.PauseTimes;
            Rearm(Operation);
            Milliseconds = F.PauseMilliseconds;
        }
    }
    if (Milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

bool OFDLock(int Handle, short Type, off_t Offset, off_t Count, int Command = F_OFD_SETLK) {
    struct flock Lock = {};
    Lock.l_type = Type;
    Lock.l_whence = SEEK_SET;
    Lock.l_start = Offset;
    Lock.l_len = Count;
    return fcntl(Handle, Command, &Lock) == 0;
}

// Whether some other open file description holds a lock overlapping the range; False with
// errno set when the test fails.
bool OthersHoldRange(int Handle, off_t Offset, off_t Count, bool& Held) {
    struct flock Lock = {};
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    Lock.l_start = Offset;
    Lock.l_len = Count;
    if (fcntl(Handle, F_OFD_GETLK, &Lock) != 0) return false;
    Held = Lock.l_type != F_UNLCK;
    return true;
}

bool OthersHold(int Handle, off_t Byte) {
    bool Held = false;
    return OthersHoldRange(Handle, Byte, 1, Held) && Held;
}

// Waits for the share-mode gate. Openers hold it for microseconds only (while they test and
// set the share bytes), and a process that dies lets it go, so the wait is short. A descriptor
// that cannot write takes it shared: such openers may pass together, and test once more.
// False on a file system without byte-range locks, where share modes cannot be kept at all.
bool TakeShareGate(int Handle, bool Writable) {
    while (!OFDLock(Handle, Writable ? F_WRLCK : F_RDLCK, ShareGateByte, 1, F_OFD_SETLKW))
        if (errno != EINTR) return false;
    return true;
}

// Whether the share modes of other handles exclude an opener that asks for Access and grants
// Share.
bool ShareConflict(int Handle, TOSFileAccess Access, TOSFileShare Share) {
    const bool WantsRead = Access != TOSFileAccess::Write;
    const bool WantsWrite = Access != TOSFileAccess::Read;
    const bool DeniesRead = Share == TOSFileShare::Exclusive || Share == TOSFileShare::DenyRead;
    const bool DeniesWrite = Share == TOSFileShare::Exclusive || Share == TOSFileShare::DenyWrite;
    return (WantsRead && OthersHold(Handle, DenyReadByte)) ||
           (WantsWrite && OthersHold(Handle, DenyWriteByte)) ||
           (DeniesRead && OthersHold(Handle, HasReadByte)) ||
           (DeniesWrite && OthersHold(Handle, HasWriteByte));
}

bool Overlaps(int64_t Offset1, int64_t Count1, int64_t Offset2, int64_t Count2) {
    return Offset1 < Offset2 + Count2 && Offset2 < Offset1 + Count1;
}

// The handle's entry, or nullptr (errno EBADF) for a descriptor this seam did not open.
// REQUIRES: TableLock is held, shared or exclusive, as long as the entry is used.
THandleInfo* FindHandle(int Handle) {
    auto It = Handles.find(Handle);
    if (It != Handles.end()) return It->second.get();
    errno = EBADF;
    return nullptr;
}

}  // namespace

int OSOpenFile(const std::string& FileName, TOSFileAccess Access, TOSFileShare Share,
               TOSFileDisposition Disposition) {
    if (Injected(TOSFileOperation::Open)) return -1;
    int Create = Disposition == TOSFileDisposition::CreateAlways ? O_CREAT : 0;
    // The descriptor is opened for reading and writing where the file allows it, so that
    // byte-range locks are exclusive whatever access was asked for; writes through a
    // read-only handle are refused by OSWriteAt.
    int Handle = open(FileName.c_str(), O_RDWR | O_CLOEXEC | Create, 0644);
    bool Writable = Handle >= 0;
    if (Handle < 0 && (errno == EACCES || errno == EROFS) && Access == TOSFileAccess::Read)
        Handle = open(FileName.c_str(), O_RDONLY | O_CLOEXEC | Create, 0644);
    if (Handle < 0) return -1;

    bool WantsRead = Access != TOSFileAccess::Write;
    bool WantsWrite = Access != TOSFileAccess::Read;
    bool DeniesRead = Share == TOSFileShare::Exclusive || Share == TOSFileShare::DenyRead;
    bool DeniesWrite = Share == TOSFileShare::Exclusive || Share == TOSFileShare::DenyWrite;
    auto ConflictsWithOthers = [&] { return ShareConflict(Handle, Access, Share); };
    const bool Gated = TakeShareGate(Handle, Writable);
    bool Conflict = ConflictsWithOthers();
    InjectedPause(TOSFileOperation::Open);
    if (!Conflict) {
        if (WantsRead) OFDLock(Handle, F_RDLCK, HasReadByte, 1);
        if (WantsWrite) OFDLock(Handle, F_RDLCK, HasWriteByte, 1);
        if (DeniesRead) OFDLock(Handle, F_RDLCK, DenyReadByte, 1);
        if (DeniesWrite) OFDLock(Handle, F_RDLCK, DenyWriteByte, 1);
        // Openers that shared the gate may have tested before each other's bytes were set.
        if (!Writable) Conflict = ConflictsWithOthers();
    }
    if (Gated) OFDLock(Handle, F_UNLCK, ShareGateByte, 1);
    if (Conflict) {
        close(Handle);
        errno = EBUSY;
        return -1;
    }
    if (Disposition == TOSFileDisposition::CreateAlways && ftruncate(Handle, 0) != 0) {
        int Saved = errno;
        close(Handle);
        errno = Saved;
        return -1;
    }
    auto Info = std::make_unique<THandleInfo>();
    Info->Access = Access;
    Info->Writable = Writable;
    Info->FileName = FileName;
    {
        std::lock_guard<std::shared_mutex> Guard(TableLock);
        Handles[Handle] = std::move(Info);
        if (Handle < FlaggedHandles)
            HandleFlags[static_cast<size_t>(Handle)].store(
                static_cast<uint8_t>(
                    HandleKnown | (Access != TOSFileAccess::Read && Writable ? HandleCanWrite : 0)),
                std::memory_order_release);
    }
    if (Disposition == TOSFileDisposition::CreateAlways &&
        Recording.load(std::memory_order_acquire))
        Record(TOSFileChangeKind::Create, FileName);
    return Handle;
}

int OSCreatePrivateFile(const std::string& Folder) {
    if (Injected(TOSFileOperation::Open)) return -1;
    // A file without a name where the system makes one; elsewhere a new name, made and opened
    // in one step, that is removed at once.
    int Handle = open(Folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (Handle < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string Template = Folder + "/.skn-private-XXXXXX";
        Handle = mkostemp(Template.data(), O_CLOEXEC);
        if (Handle >= 0) unlink(Template.c_str());
    }
    if (Handle < 0) return -1;
    auto Info = std::make_unique<THandleInfo>();
    Info->Access = TOSFileAccess::ReadWrite;
    Info->Writable = true;
    std::lock_guard<std::shared_mutex> Guard(TableLock);
    Handles[Handle] = std::move(Info);
    if (Handle < FlaggedHandles)
        HandleFlags[static_cast<size_t>(Handle)].store(
            static_cast<uint8_t>(HandleKnown | HandleCanWrite), std::memory_order_release);
    return Handle;
}

bool OSCanOpenFile(const std::string& FileName, TOSFileAccess Access, TOSFileShare Share) {
    if (Injected(TOSFileOperation::Open)) return false;
    const int Handle =
        open(FileName.c_str(), (Access == TOSFileAccess::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (Handle < 0) return false;
    // The description holds no lock and sets no share byte, so no other opener can meet it.
    const bool Conflict = ShareConflict(Handle, Access, Share);
    close(Handle);
    if (Conflict) errno = EBUSY;
    return !Conflict;
}

bool OSCloseFile(int Handle) {
    if (Injected(TOSFileOperation::Close)) return false;
    {
        std::lock_guard<std::shared_mutex> Guard(TableLock);
        Handles.erase(Handle);
        if (Handle >= 0 && Handle < FlaggedHandles)
            HandleFlags[static_cast<size_t>(Handle)].store(0, std::memory_order_release);
    }
    return close(Handle) == 0;
}

int64_t OSReadAtInto(int Handle, const TOSReadPlace* Places, int Count, int64_t Position) {
    if (Injected(TOSFileOperation::Read)) return -1;
    if (Count < 0 || Position < 0 || (Count > 0 && Places == nullptr)) {
        errno = EINVAL;
        return -1;
    }
    int64_t Total = 0;
    for (int i = 0; i < Count; ++i) {
        if (Places[i].Count < 0 || Places[i].Count > std::numeric_limits<int64_t>::max() - Total ||
            (Places[i].Count > 0 && Places[i].Buffer == nullptr)) {
            errno = EINVAL;
            return -1;
        }
        Total += Places[i].Count;
    }
    // The system takes a bounded number of places a call: a longer list, or a call that moves
    // fewer bytes, goes on from the place and the byte where the last call stopped.
    constexpr int MostPlacesACall = 256;
    iovec Vectors[MostPlacesACall];
    int Next = 0;
    int64_t IntoNext = 0;
    int64_t Done = 0;
    while (Done < Total) {
        while (Next < Count && IntoNext == Places[Next].Count) {
            ++Next;
            IntoNext = 0;
        }
        const int64_t Want = TransferLimit(TOSFileOperation::Read, Total - Done);
        int Used = 0;
        int64_t Listed = 0;
        for (int i = Next; i < Count && Used < MostPlacesACall && Listed < Want; ++i) {
            const int64_t Skip = i == Next ? IntoNext : 0;
            const int64_t Bytes = std::min(Places[i].Count - Skip, Want - Listed);
            if (Bytes <= 0) continue;
            Vectors[Used].iov_base = static_cast<unsigned char*>(Places[i].Buffer) + Skip;
            Vectors[Used].iov_len = static_cast<size_t>(Bytes);
            ++Used;
            Listed += Bytes;
        }
        const ssize_t n = preadv(Handle, Vectors, Used, Position + Done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        Done += n;
        for (int64_t Left = n; Left > 0;) {
            const int64_t Rest = Places[Next].Count - IntoNext;
            if (Left < Rest) {
                IntoNext += Left;
                break;
            }
            Left -= Rest;
            ++Next;
            IntoNext = 0;
        }
    }
    return Done;
}

int64_t OSReadAt(int Handle, void* Buffer, int64_t Count, int64_t Position) {
    const TOSReadPlace Place{Buffer, Count};
    return OSReadAtInto(Handle, &Place, 1, Position);
}

int64_t OSWriteAt(int Handle, const void* Buffer, int64_t Count, int64_t Position) {
    int64_t PartialBytes = 0;
    if (KillDue(TOSFileOperation::Write, PartialBytes)) {
        if (PartialBytes > 0 && Count > 0 && Position >= 0)
            (void)!pwrite(Handle, Buffer, static_cast<size_t>(std::min(Count, PartialBytes)),
                          Position);
        Die();
    }
    if (Injected(TOSFileOperation::Write)) return -1;
    if (Count < 0 || Position < 0) {
        errno = EINVAL;
        return -1;
    }
    if (!OSHandleCanWrite(Handle)) {
        errno = EBADF;
        return -1;
    }
    const auto* Bytes = static_cast<const unsigned char*>(Buffer);
    int64_t Done = 0;
    while (Done < Count) {
        int64_t Want = TransferLimit(TOSFileOperation::Write, Count - Done);
        ssize_t n = pwrite(Handle, Bytes + Done, static_cast<size_t>(Want), Position + Done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        Done += n;
    }
    if (Recording.load(std::memory_order_acquire))
        RecordOnHandle(TOSFileChangeKind::Write, Handle, Position, Buffer, Count);
    return Done;
}

int64_t OSFileSize(int Handle) {
    if (Injected(TOSFileOperation::Size)) return -1;
    struct stat Info;
    if (fstat(Handle, &Info) != 0) return -1;
    return static_cast<int64_t>(Info.st_size);
}

bool OSFileIdentity(int Handle, uint64_t& Device, uint64_t& Inode) {
    struct stat Info;
    if (fstat(Handle, &Info) != 0) return false;
    Device = static_cast<uint64_t>(Info.st_dev);
    Inode = static_cast<uint64_t>(Info.st_ino);
    return true;
}

bool OSTruncate(int Handle, int64_t Size) {
    if (Injected(TOSFileOperation::Truncate)) return false;
    if (!OSHandleCanWrite(Handle)) {
        errno = EBADF;
        return false;
    }
    if (ftruncate(Handle, static_cast<off_t>(Size)) != 0) return false;
    if (Recording.load(std::memory_order_acquire))
        RecordOnHandle(TOSFileChangeKind::Truncate, Handle, Size);
    return true;
}

bool OSFlush(int Handle) {
    if (Injected(TOSFileOperation::Flush)) return false;
    if (fdatasync(Handle) != 0) return false;
    if (Recording.load(std::memory_order_acquire)) RecordOnHandle(TOSFileChangeKind::Flush, Handle);
    return true;
}

bool OSLockRange(int Handle, int64_t Offset, int64_t Count) {
    if (Injected(TOSFileOperation::Lock)) return false;
    if (Count <= 0 || Offset < 0 || Offset + Count > ShareBase) {
        errno = EINVAL;
        return false;
    }
    {
        std::shared_lock<std::shared_mutex> Table(TableLock);
        THandleInfo* Info = FindHandle(Handle);
        if (!Info) return false;
        std::lock_guard<std::mutex> Guard(Info->Lock);
        for (const auto& [HeldOffset, HeldCount] : Info->Locks) {
            if (Overlaps(Offset, Count, HeldOffset, HeldCount)) {
                errno = EAGAIN;
                return false;
            }
        }
        short Type = Info->Writable ? F_WRLCK : F_RDLCK;
        if (!OFDLock(Handle, Type, Offset, Count)) {
            if (errno == EACCES) errno = EAGAIN;
            return false;
        }
        Info->Locks.emplace_back(Offset, Count);
    }
    InjectedPause(TOSFileOperation::Lock);
    return true;
}

bool OSUnlockRange(int Handle, int64_t Offset, int64_t Count) {
    if (Injected(TOSFileOperation::Unlock)) return false;
    std::shared_lock<std::shared_mutex> Table(TableLock);
    THandleInfo* Info = FindHandle(Handle);
    if (!Info) return false;
    std::lock_guard<std::mutex> Guard(Info->Lock);
    auto& Locks = Info->Locks;
    auto Held = std::find(Locks.begin(), Locks.end(), std::make_pair(Offset, Count));
    if (Held == Locks.end()) {
        errno = EINVAL;
        return false;
    }
    if (!OFDLock(Handle, F_UNLCK, Offset, Count)) return false;
    Locks.erase(Held);
    return true;
}

bool OSTestRange(int Handle, int64_t Offset, int64_t Count, bool& Locked) {
    if (Injected(TOSFileOperation::TestLock)) return false;
    if (Count <= 0 || Offset < 0 || Offset + Count > ShareBase) {
        errno = EINVAL;
        return false;
    }
    bool Held = false;
    {
        std::shared_lock<std::shared_mutex> Table(TableLock);
        THandleInfo* Info = FindHandle(Handle);
        if (!Info) return false;
        std::lock_guard<std::mutex> Guard(Info->Lock);
        for (const auto& [HeldOffset, HeldCount] : Info->Locks)
            Held = Held || Overlaps(Offset, Count, HeldOffset, HeldCount);
    }
    // A lock of this same handle never shows in the system's test: the table above tells.
    if (!Held && !OthersHoldRange(Handle, Offset, Count, Held)) return false;
    Locked = Held;
    InjectedPause(TOSFileOperation::TestLock);
    return true;
}

int OSHeldRangeCount(int Handle) {
    std::shared_lock<std::shared_mutex> Table(TableLock);
    auto It = Handles.find(Handle);
    if (It == Handles.end()) return 0;
    std::lock_guard<std::mutex> Guard(It->second->Lock);
    return static_cast<int>(It->second->Locks.size());
}

bool OSDeleteFile(const std::string& FileName) {
    if (Injected(TOSFileOperation::Delete)) return false;
    if (unlink(FileName.c_str()) != 0) return false;
    if (Recording.load(std::memory_order_acquire)) Record(TOSFileChangeKind::Delete, FileName);
    return true;
}

bool OSRenameFile(const std::string& OldFileName, const std::string& NewFileName) {
    if (Injected(TOSFileOperation::Rename)) return false;
    if (OSFileExists(NewFileName)) {
        errno = EEXIST;
        return false;
    }
    return rename(OldFileName.c_str(), NewFileName.c_str()) == 0;
}

bool OSReplaceFile(const std::string& OldFileName, const std::string& NewFileName) {
    if (Injected(TOSFileOperation::Rename)) return false;
    return rename(OldFileName.c_str(), NewFileName.c_str()) == 0;
}

bool OSFlushFolder(const std::string& FileName) {
    if (Injected(TOSFileOperation::FlushFolder)) return false;
    const size_t Slash = FileName.rfind('/');
    const std::string Folder = Slash == std::string::npos ? "."
                               : Slash == 0               ? "/"
                                                          : FileName.substr(0, Slash);
    int Handle = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Handle < 0) return false;
    const bool Ok = fsync(Handle) == 0;
    const int Error = errno;
    close(Handle);
    if (Ok && Recording.load(std::memory_order_acquire))
        Record(TOSFileChangeKind::FlushFolder, FileName);
    errno = Error;
    return Ok;
}

bool OSFileExists(const std::string& FileName) {
    struct stat Info;
    return stat(FileName.c_str(), &Info) == 0;
}

std::vector<std::string> OSOwnFilesStartingWith(const std::string& Prefix) {
    std::vector<std::string> Found;
    const size_t Slash = Prefix.rfind('/');
    const std::string Folder = Slash == std::string::npos ? "." : Prefix.substr(0, Slash + 1);
    const std::string Start = Slash == std::string::npos ? Prefix : Prefix.substr(Slash + 1);
    DIR* Listing = opendir(Folder.c_str());
    if (Listing == nullptr) return Found;
    const uid_t User = geteuid();
    while (const dirent* Entry = readdir(Listing)) {
        const std::string Name = Entry->d_name;
        if (Name.compare(0, Start.size(), Start) != 0) continue;
        struct stat Info;
        if (fstatat(dirfd(Listing), Entry->d_name, &Info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(Info.st_mode) || Info.st_uid != User) continue;
        Found.push_back(Slash == std::string::npos ? Name : Folder + Name);
    }
    closedir(Listing);
    return Found;
}

namespace {

std::string CanonicalPath(const std::string& FileName) {
    std::error_code Error;
    const std::filesystem::path Path = std::filesystem::weakly_canonical(FileName, Error);
    return Error ? FileName : Path.lexically_normal().string();
}

}  // namespace

bool OSSameFile(const std::string& Left, const std::string& Right) {
    struct stat LeftInfo;
    struct stat RightInfo;
    const bool LeftExists = stat(Left.c_str(), &LeftInfo) == 0;
    const bool RightExists = stat(Right.c_str(), &RightInfo) == 0;
    if (LeftExists && RightExists)
        return LeftInfo.st_dev == RightInfo.st_dev && LeftInfo.st_ino == RightInfo.st_ino;
    if (LeftExists || RightExists) return false;
    return CanonicalPath(Left) == CanonicalPath(Right);
}

bool OSMakeWritable(const std::string& FileName) {
    struct stat Info;
    if (stat(FileName.c_str(), &Info) != 0) return false;
    return chmod(FileName.c_str(), Info.st_mode | S_IWUSR) == 0;
}

bool OSHandleCanWrite(int Handle) {
    // A descriptor opened elsewhere: let the system decide.
    if (Handle >= 0 && Handle < FlaggedHandles) {
        const uint8_t Flags =
            HandleFlags[static_cast<size_t>(Handle)].load(std::memory_order_acquire);
        return (Flags & HandleKnown) == 0 || (Flags & HandleCanWrite) != 0;
    }
    std::shared_lock<std::shared_mutex> Table(TableLock);
    auto It = Handles.find(Handle);
    if (It == Handles.end()) return true;
    return It->second->Access != TOSFileAccess::Read && It->second->Writable;
}

void OSInjectFault(TOSFileOperation Operation, int ErrorCode, int Times, int Skip) {
    ChangeFault(Operation, [&](TFault& F) {
        F.ErrorCode = ErrorCode;
        F.Times = Times;
        F.Skip = Skip;
    });
}

void OSInjectKill(TOSFileOperation Operation, int Skip, int64_t PartialBytes) {
    ChangeFault(Operation, [&](TFault& F) {
        F.KillSkip = Skip < 0 ? 0 : Skip;
        F.KillPartialBytes = PartialBytes;
    });
}

void OSInjectShortTransfer(TOSFileOperation Operation, int64_t MaxBytes, int Times) {
    ChangeFault(Operation, [&](TFault& F) {
        F.ShortBytes = MaxBytes < 1 ? 1 : MaxBytes;
        F.ShortTimes = Times;
    });
}

uint64_t OSFileCallCount(TOSFileOperation Operation) {
    return CallCounts[static_cast<size_t>(Operation)].Value.load(std::memory_order_relaxed);
}

void OSInjectPause(TOSFileOperation Operation, uint32_t Milliseconds, int Times) {
    ChangeFault(Operation, [&](TFault& F) {
        F.PauseMilliseconds = Milliseconds;
        F.PauseTimes = Times;
    });
}

void OSSetChangeRecorder(std::function<void(const TOSFileChange&)> Value) {
    std::lock_guard<std::mutex> Guard(RecorderLock);
    Recorder = std::move(Value);
    Recording.store(static_cast<bool>(Recorder), std::memory_order_release);
}

void OSClearFaults() {
    std::lock_guard<std::mutex> Guard(FaultLock);
    Faults.fill(TFault{});
    for (size_t i = 0; i < OperationCount; ++i) Rearm(static_cast<TOSFileOperation>(i));
}
