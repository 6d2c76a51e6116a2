// ZIP archives: archives of files written here, a deflate stream made of blocks deflated side
// by side; archives of entries in memory, and every archive read, through libzip.

#include "platform/services/zip_archive.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {

[[noreturn]] void Fail(const std::string& ArchiveName, const std::string& Reason) {
    throw EZipArchiveError("The archive " + ArchiveName + " cannot be written: " + Reason);
}

// An archive being written; one never closed is discarded, so it leaves no file behind.
struct TZipDiscard {
    void operator()(zip_t* Archive) const { zip_discard(Archive); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipDiscard>;

struct TZipSourceFree {
    void operator()(zip_source_t* Source) const { zip_source_free(Source); }
};

// Names: each entry's name and, for the message, what it holds.
void CheckEntryNames(const std::string& ArchiveName,
                     const std::vector<std::pair<std::string, std::string>>& Names) {
    // An archive without entries would not be written at all (libzip removes the file).
    if (Names.empty()) Fail(ArchiveName, "it would hold no file");
    std::set<std::string> Seen;
    for (const auto& [Name, Holds] : Names) {
        if (Name.empty()) Fail(ArchiveName, Holds + " has no entry name");
        if (!Seen.insert(Name).second)
            Fail(ArchiveName, "the entry name " + Name + " is given twice");
    }
}

TZipHandle CreateArchive(const std::string& ArchiveName) {
    int OpenError = 0;
    TZipHandle Archive(zip_open(ArchiveName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &OpenError));
    if (!Archive) {
        zip_error_t Error;
        zip_error_init_with_code(&Error, OpenError);
        std::string Reason = zip_error_strerror(&Error);
        zip_error_fini(&Error);
        Fail(ArchiveName, Reason);
    }
    return Archive;
}

// Adds the source (which the archive then owns) as an entry deflated at Level (0: the
// library's own).
void AddEntry(const std::string& ArchiveName, zip_t* Archive, const std::string& EntryName,
              std::unique_ptr<zip_source_t, TZipSourceFree> Source, int Level = 0) {
    zip_int64_t Index = zip_file_add(Archive, EntryName.c_str(), Source.get(), ZIP_FL_ENC_UTF_8);
    if (Index < 0) Fail(ArchiveName, zip_strerror(Archive));
    Source.release();  // the archive owns it now
    if (zip_set_file_compression(Archive, static_cast<zip_uint64_t>(Index), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(Level)) != 0)
        Fail(ArchiveName, zip_strerror(Archive));
}

// The sources are read and the archive written here; libzip writes a temporary file beside the
// archive and renames it, removing it when anything fails.
void CloseArchive(const std::string& ArchiveName, TZipHandle Archive) {
    if (zip_close(Archive.get()) != 0) Fail(ArchiveName, zip_strerror(Archive.get()));
    Archive.release();
}

// ---- Archives of files ----
//
// Each file's entry is one deflate stream cut into blocks of BlockSize bytes. Every block is
// deflated on a thread of its own with the 32 KiB before it as its dictionary and ends on a
// byte boundary (a sync flush; the last block finishes the stream), so the blocks laid end to
// end are one stream any reader unpacks, and the entry's checksum is the blocks' checksums
// combined. The calling thread reads the blocks ahead and writes the deflated ones in order;
// at most a few blocks are held at once, never the whole file.

constexpr size_t BlockSize = ZipDeflateBlockSize;
constexpr size_t DictionarySize = size_t{32} << 10;

// Sizes from here on need the archive format's 64-bit fields; an entry whose file is that big
// has them from its local header on (deflate may add a little to what it is given).
constexpr uint64_t Zip64From = 0xFF000000u;
constexpr uint32_t Unknown32 = 0xFFFFFFFFu;

void Put16(std::string& Out, uint16_t Value) {
    Out += static_cast<char>(Value & 0xFF);
    Out += static_cast<char>(Value >> 8);
}
void Put32(std::string& Out, uint32_t Value) {
    Put16(Out, static_cast<uint16_t>(Value & 0xFFFF));
    Put16(Out, static_cast<uint16_t>(Value >> 16));
}
void Put64(std::string& Out, uint64_t Value) {
    Put32(Out, static_cast<uint32_t>(Value & 0xFFFFFFFFu));
    Put32(Out, static_cast<uint32_t>(Value >> 32));
}
uint32_t Field32(uint64_t Value) {
    return Value >= Unknown32 ? Unknown32 : static_cast<uint32_t>(Value);
}

// A file to archive, open and checked to be a regular file.
struct TSourceFile {
    int Handle = -1;
    uint64_t Size = 0;
    time_t Modified = 0;
    TSourceFile() = default;
    TSourceFile(TSourceFile&& Other) noexcept
        : Handle(std::exchange(Other.Handle, -1)), Size(Other.Size), Modified(Other.Modified) {}
    TSourceFile(const TSourceFile&) = delete;
    TSourceFile& operator=(const TSourceFile&) = delete;
    TSourceFile& operator=(TSourceFile&&) = delete;
    ~TSourceFile() {
        if (Handle >= 0) ::close(Handle);
    }
};

TSourceFile OpenSource(const std::string& ArchiveName, const std::string& FileName) {
    TSourceFile Source;
    Source.Handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Source.Handle < 0) Fail(ArchiveName, FileName + ": " + OSErrorMessage(errno));
    struct stat Status;
    if (::fstat(Source.Handle, &Status) != 0)
        Fail(ArchiveName, FileName + ": " + OSErrorMessage(errno));
    if (!S_ISREG(Status.st_mode)) Fail(ArchiveName, FileName + " is not a file");
    Source.Size = static_cast<uint64_t>(Status.st_size);
    Source.Modified = Status.st_mtime;
    ::posix_fadvise(Source.Handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    return Source;
}

// The archive's time fields: the file's local time, to the two seconds the format keeps.
void DosTime(time_t When, uint16_t& Time, uint16_t& Date) {
    struct tm Local {};
    if (::localtime_r(&When, &Local) == nullptr || Local.tm_year < 80) {
        Time = 0;
        Date = (1 << 5) | 1;  // 1 January 1980
        return;
    }
    Time = static_cast<uint16_t>((Local.tm_hour << 11) | (Local.tm_min << 5) | (Local.tm_sec / 2));
    Date = static_cast<uint16_t>(((Local.tm_year - 80) << 9) | ((Local.tm_mon + 1) << 5) |
                                 Local.tm_mday);
}

// The threads the blocks are deflated on: one per processor this process may run on.
unsigned DeflateThreadCount() {
    cpu_set_t Allowed;
    CPU_ZERO(&Allowed);
    int Count = 0;
    if (::sched_getaffinity(0, sizeof Allowed, &Allowed) == 0) Count = CPU_COUNT(&Allowed);
    if (Count <= 0) Count = static_cast<int>(std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp(Count, 1, 16));
}

// One block on its way: the dictionary and the bytes read in In, what deflate made in Out.
struct TDeflateBlock {
    std::vector<unsigned char> In;  // DictionarySize bytes of room, then the block
    size_t Dictionary = 0;
    size_t Size = 0;
    bool Last = false;
    std::vector<unsigned char> Out;
    size_t OutSize = 0;
    uint32_t Crc = 0;
    enum TState { Free, Waiting, Working, Done } State = Free;
    std::string Error;
};

// The threads deflating blocks at one level; the blocks are handed over under the lock and
// taken back in the order they were handed over.
class TBlockDeflater {
public:
    TBlockDeflater(int Level, unsigned Threads) : FLevel(Level), FBlocks(2 * Threads + 2) {
        for (TDeflateBlock& Block : FBlocks) Block.In.resize(DictionarySize + BlockSize);
        for (unsigned i = 0; i < Threads; ++i) FThreads.emplace_back([this] { Work(); });
    }
    ~TBlockDeflater() {
        {
            std::lock_guard<std::mutex> Lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        for (std::thread& Thread : FThreads) Thread.join();
    }
    TBlockDeflater(const TBlockDeflater&) = delete;
    TBlockDeflater& operator=(const TBlockDeflater&) = delete;

    size_t Capacity() const { return FBlocks.size(); }
    // The block of sequence number Number; free for the caller to fill when the one before it
    // of that place was taken back.
    TDeflateBlock& Block(uint64_t Number) { return FBlocks[Number % FBlocks.size()]; }

    void Hand(uint64_t Number) {
        {
            std::lock_guard<std::mutex> Lock(FLock);
            Block(Number).State = TDeflateBlock::Waiting;
            FQueue.push_back(Number);
        }
        FChanged.notify_all();
    }

    // Waits for the block and gives it back to the caller (Free again once read).
    TDeflateBlock& Take(uint64_t Number) {
        std::unique_lock<std::mutex> Lock(FLock);
        TDeflateBlock& Taken = Block(Number);
        FChanged.wait(Lock, [&] { return Taken.State == TDeflateBlock::Done; });
        Taken.State = TDeflateBlock::Free;
        return Taken;
    }

private:
    void Work() {
        z_stream Stream{};
        const bool Ready =
            deflateInit2(&Stream, FLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        for (;;) {
            uint64_t Number = 0;
            {
                std::unique_lock<std::mutex> Lock(FLock);
                FChanged.wait(Lock, [&] { return FStop || !FQueue.empty(); });
                if (FStop) break;
                Number = FQueue.front();
                FQueue.erase(FQueue.begin());
                Block(Number).State = TDeflateBlock::Working;
            }
            TDeflateBlock& Job = Block(Number);
            Job.Error.clear();
            if (!Ready)
                Job.Error = "the compressor cannot be set up";
            else
                Deflate(Stream, Job);
            {
                std::lock_guard<std::mutex> Lock(FLock);
                Job.State = TDeflateBlock::Done;
            }
            FChanged.notify_all();
        }
        if (Ready) deflateEnd(&Stream);
    }

    static void Deflate(z_stream& Stream, TDeflateBlock& Work) {
        unsigned char* Data = Work.In.data() + Work.Dictionary;
        Work.Crc = static_cast<uint32_t>(crc32(0, Data, static_cast<uInt>(Work.Size)));
        if (deflateReset(&Stream) != Z_OK ||
            (Work.Dictionary > 0 &&
             deflateSetDictionary(&Stream, Work.In.data(), static_cast<uInt>(Work.Dictionary)) !=
                 Z_OK)) {
            Work.Error = "the compressor cannot be set up";
            return;
        }
        // Room for the worst case and the flush's marker; more only if deflate asks.
        const size_t Room = deflateBound(&Stream, static_cast<uLong>(Work.Size)) + 64;
        if (Work.Out.size() < Room) Work.Out.resize(Room);
        Stream.next_in = Data;
        Stream.avail_in = static_cast<uInt>(Work.Size);
        Stream.next_out = Work.Out.data();
        Stream.avail_out = static_cast<uInt>(Work.Out.size());
        const int Flush = Work.Last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            const int Result = deflate(&Stream, Flush);
            if (Result == Z_STREAM_ERROR) {
                Work.Error = "the compressor failed";
                return;
            }
            if (Stream.avail_out == 0) {
                const size_t Made = Work.Out.size();
                Work.Out.resize(Made * 2);
                Stream.next_out = Work.Out.data() + Made;
                Stream.avail_out = static_cast<uInt>(Work.Out.size() - Made);
                continue;
            }
            if (Work.Last ? Result == Z_STREAM_END : Stream.avail_in == 0) break;
        }
        Work.OutSize = Work.Out.size() - Stream.avail_out;
    }

    const int FLevel;
    std::vector<TDeflateBlock> FBlocks;
    std::vector<uint64_t> FQueue;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FStop = false;
    std::vector<std::thread> FThreads;
};

// What the directory at the end tells of an entry written.
struct TWrittenEntry {
    std::string Name;
    uint64_t Offset = 0;
    uint64_t Size = 0;
    uint64_t CompressedSize = 0;
    uint32_t Crc = 0;
    uint16_t Time = 0;
    uint16_t Date = 0;
    bool Zip64 = false;  // 64-bit sizes from the local header on
};

constexpr uint16_t Utf8NameFlag = 1 << 11;
constexpr uint16_t MethodDeflate = 8;

// The new archive under a temporary name beside its own, put in its place only when whole;
// removed when it goes before that.
class TArchiveFile {
public:
    explicit TArchiveFile(const std::string& ArchiveName) : FArchiveName(ArchiveName) {
        FTemporaryName = ArchiveName + ".XXXXXX";
        FHandle = ::mkostemp(FTemporaryName.data(), O_CLOEXEC);
        if (FHandle < 0)
            Fail(ArchiveName, "Failure to create temporary file: " + OSErrorMessage(errno));
    }
    ~TArchiveFile() {
        if (FHandle >= 0) ::close(FHandle);
        if (!FCommitted) ::unlink(FTemporaryName.c_str());
    }
    TArchiveFile(const TArchiveFile&) = delete;
    TArchiveFile& operator=(const TArchiveFile&) = delete;

    uint64_t Position() const { return FPosition; }

    void Append(const void* Bytes, size_t Count) {
        WriteAt(Bytes, Count, FPosition);
        FPosition += Count;
    }
    void Append(const std::string& Bytes) { Append(Bytes.data(), Bytes.size()); }

    void WriteAt(const void* Bytes, size_t Count, uint64_t Offset) {
        const char* Next = static_cast<const char*>(Bytes);
        while (Count > 0) {
            const ssize_t Written = ::pwrite(FHandle, Next, Count, static_cast<off_t>(Offset));
            if (Written < 0 && errno == EINTR) continue;
            if (Written <= 0) Fail(FArchiveName, OSErrorMessage(Written < 0 ? errno : ENOSPC));
            Next += Written;
            Offset += static_cast<uint64_t>(Written);
            Count -= static_cast<size_t>(Written);
        }
    }

    // On the disk, then in the archive's place (an older archive of the name replaced at once).
    void Commit() {
        if (::fsync(FHandle) != 0) Fail(FArchiveName, OSErrorMessage(errno));
        const int Closed = ::close(FHandle);
        FHandle = -1;
        if (Closed != 0) Fail(FArchiveName, OSErrorMessage(errno));
        if (::rename(FTemporaryName.c_str(), FArchiveName.c_str()) != 0)
            Fail(FArchiveName, OSErrorMessage(errno));
        FCommitted = true;
        OSFlushFolder(FArchiveName);
    }

private:
    std::string FArchiveName;
    std::string FTemporaryName;
    int FHandle = -1;
    uint64_t FPosition = 0;
    bool FCommitted = false;
};

std::string LocalHeader(const TWrittenEntry& Entry) {
    std::string Out;
    Put32(Out, 0x04034b50);
    Put16(Out, Entry.Zip64 ? 45 : 20);
    Put16(Out, Utf8NameFlag);
    Put16(Out, MethodDeflate);
    Put16(Out, Entry.Time);
    Put16(Out, Entry.Date);
    Put32(Out, Entry.Crc);
    Put32(Out, Entry.Zip64 ? Unknown32 : static_cast<uint32_t>(Entry.CompressedSize));
    Put32(Out, Entry.Zip64 ? Unknown32 : static_cast<uint32_t>(Entry.Size));
    Put16(Out, static_cast<uint16_t>(Entry.Name.size()));
    Put16(Out, Entry.Zip64 ? 20 : 0);
    Out += Entry.Name;
    if (Entry.Zip64) {
        Put16(Out, 0x0001);
        Put16(Out, 16);
        Put64(Out, Entry.Size);
        Put64(Out, Entry.CompressedSize);
    }
    return Out;
}

std::string DirectoryHeader(const TWrittenEntry& Entry) {
    std::string Extra;
    const bool BigSizes =
        Entry.Zip64 || Entry.Size >= Unknown32 || Entry.CompressedSize >= Unknown32;
    if (BigSizes) {
        Put64(Extra, Entry.Size);
        Put64(Extra, Entry.CompressedSize);
    }
    if (Entry.Offset >= Unknown32) Put64(Extra, Entry.Offset);
    std::string Out;
    Put32(Out, 0x02014b50);
    Put16(Out, (3 << 8) | 45);  // made on a Unix system
    Put16(Out, Extra.empty() ? 20 : 45);
    Put16(Out, Utf8NameFlag);
    Put16(Out, MethodDeflate);
    Put16(Out, Entry.Time);
    Put16(Out, Entry.Date);
    Put32(Out, Entry.Crc);
    Put32(Out, BigSizes ? Unknown32 : static_cast<uint32_t>(Entry.CompressedSize));
    Put32(Out, BigSizes ? Unknown32 : static_cast<uint32_t>(Entry.Size));
    Put16(Out, static_cast<uint16_t>(Entry.Name.size()));
    Put16(Out, static_cast<uint16_t>(Extra.empty() ? 0 : Extra.size() + 4));
    Put16(Out, 0);  // no comment
    Put16(Out, 0);  // disk
    Put16(Out, 0);  // internal attributes
    Put32(Out, uint32_t{0100600} << 16);
    Put32(Out, Field32(Entry.Offset));
    Out += Entry.Name;
    if (!Extra.empty()) {
        Put16(Out, 0x0001);
        Put16(Out, static_cast<uint16_t>(Extra.size()));
        Out += Extra;
    }
    return Out;
}

std::string DirectoryEnd(uint64_t Count, uint64_t DirectoryOffset, uint64_t DirectorySize) {
    std::string Out;
    const bool Zip64 =
        Count >= 0xFFFF || DirectoryOffset >= Unknown32 || DirectorySize >= Unknown32;
    if (Zip64) {
        const uint64_t RecordOffset = DirectoryOffset + DirectorySize;
        Put32(Out, 0x06064b50);
        Put64(Out, 44);
        Put16(Out, (3 << 8) | 45);
        Put16(Out, 45);
        Put32(Out, 0);
        Put32(Out, 0);
        Put64(Out, Count);
        Put64(Out, Count);
        Put64(Out, DirectorySize);
        Put64(Out, DirectoryOffset);
        Put32(Out, 0x07064b50);
        Put32(Out, 0);
        Put64(Out, RecordOffset);
        Put32(Out, 1);
    }
    Put32(Out, 0x06054b50);
    Put16(Out, 0);
    Put16(Out, 0);
    Put16(Out, static_cast<uint16_t>(std::min<uint64_t>(Count, 0xFFFF)));
    Put16(Out, static_cast<uint16_t>(std::min<uint64_t>(Count, 0xFFFF)));
    Put32(Out, Field32(DirectorySize));
    Put32(Out, Field32(DirectoryOffset));
    Put16(Out, 0);
    return Out;
}

// Reads Count bytes at Offset; fails on anything less (the file changed while archived).
void ReadBlock(const std::string& ArchiveName, const std::string& FileName, int Handle,
               unsigned char* Into, size_t Count, uint64_t Offset) {
    while (Count > 0) {
        const ssize_t Read = ::pread(Handle, Into, Count, static_cast<off_t>(Offset));
        if (Read < 0 && errno == EINTR) continue;
        if (Read < 0) Fail(ArchiveName, FileName + ": " + OSErrorMessage(errno));
        if (Read == 0) Fail(ArchiveName, FileName + " became shorter while it was archived");
        Into += Read;
        Offset += static_cast<uint64_t>(Read);
        Count -= static_cast<size_t>(Read);
    }
}

// Writes one file's entry: the local header, then the deflate stream block by block.
TWrittenEntry WriteFileEntry(const std::string& ArchiveName, TArchiveFile& Archive,
                             TBlockDeflater& Deflater, const TZipEntrySource& Entry,
                             const TSourceFile& Source,
                             const std::function<void(uint64_t Bytes)>& Advance) {
    TWrittenEntry Written;
    Written.Name = Entry.EntryName;
    Written.Offset = Archive.Position();
    Written.Size = Source.Size;
    Written.Zip64 = Source.Size >= Zip64From;
    DosTime(Source.Modified, Written.Time, Written.Date);
    Archive.Append(LocalHeader(Written));

    const uint64_t Blocks = std::max<uint64_t>(1, (Source.Size + BlockSize - 1) / BlockSize);
    uint64_t Handed = 0;
    uint64_t Crc = 0;
    for (uint64_t Next = 0; Next < Blocks; ++Next) {
        // Blocks read ahead as far as there is room for them.
        for (; Handed < Blocks && Handed < Next + Deflater.Capacity(); ++Handed) {
            TDeflateBlock& Block = Deflater.Block(Handed);
            const uint64_t Offset = Handed * BlockSize;
            Block.Size = static_cast<size_t>(std::min<uint64_t>(BlockSize, Source.Size - Offset));
            Block.Last = Handed + 1 == Blocks;
            Block.Dictionary = 0;
            if (Handed > 0) {
                // The end of the block before, which the one before it in the ring still holds.
                const TDeflateBlock& Before = Deflater.Block(Handed - 1);
                Block.Dictionary = std::min(DictionarySize, Before.Size);
                std::memcpy(Block.In.data(),
                            Before.In.data() + Before.Dictionary + Before.Size - Block.Dictionary,
                            Block.Dictionary);
            }
            ReadBlock(ArchiveName, Entry.FileName, Source.Handle,
                      Block.In.data() + Block.Dictionary, Block.Size, Offset);
            Deflater.Hand(Handed);
        }
        TDeflateBlock& Done = Deflater.Take(Next);
        if (!Done.Error.empty()) Fail(ArchiveName, Entry.FileName + ": " + Done.Error);
        Archive.Append(Done.Out.data(), Done.OutSize);
        Crc = crc32_combine(static_cast<uLong>(Crc), Done.Crc, static_cast<z_off_t>(Done.Size));
        Written.CompressedSize += Done.OutSize;
        Advance(Done.Size);
    }
    // A file that grew while it was read is not what the entry holds.
    unsigned char More = 0;
    if (::pread(Source.Handle, &More, 1, static_cast<off_t>(Source.Size)) != 0)
        Fail(ArchiveName, Entry.FileName + " changed while it was archived");
    if (!Written.Zip64 && Written.CompressedSize >= Unknown32)
        Fail(ArchiveName, Entry.FileName + " does not deflate below 4 GiB");
    Written.Crc = static_cast<uint32_t>(Crc);
    // The header again, now with the checksum and the sizes.
    const std::string Header = LocalHeader(Written);
    Archive.WriteAt(Header.data(), Header.size(), Written.Offset);
    return Written;
}

[[noreturn]] void FailRead(const std::string& ArchiveName, const std::string& Reason) {
    throw EZipArchiveError("The archive " + ArchiveName + " cannot be read: " + Reason);
}

// An archive open for reading; closed when it goes.
struct TZipClose {
    void operator()(zip_t* Archive) const { zip_discard(Archive); }
};
struct TZipFileClose {
    void operator()(zip_file_t* File) const { zip_fclose(File); }
};

}  // namespace

void WriteZipArchive(const std::string& ArchiveName, const std::vector<TZipEntrySource>& Entries,
                     const TZipWriteOptions& Options) {
    if (Options.Level < 0 || Options.Level > 9)
        Fail(ArchiveName,
             "the compression level " + std::to_string(Options.Level) + " is not one of 0 to 9");
    std::vector<std::pair<std::string, std::string>> Names;
    for (const TZipEntrySource& Entry : Entries)
        Names.emplace_back(Entry.EntryName, Entry.FileName);
    CheckEntryNames(ArchiveName, Names);
    std::vector<TSourceFile> Sources;
    uint64_t Total = 0;
    for (const TZipEntrySource& Entry : Entries) {
        Sources.push_back(OpenSource(ArchiveName, Entry.FileName));
        Total += Sources.back().Size;
    }
    TArchiveFile Archive(ArchiveName);
    uint64_t Done = 0;
    // The share written, short of the whole until the archive is in its place.
    const auto Advance = [&](uint64_t Bytes) {
        Done += Bytes;
        if (Options.OnProgress && Total > 0)
            Options.OnProgress(0.99 * static_cast<double>(Done) / static_cast<double>(Total));
    };
    const uint64_t Blocks = std::max<uint64_t>(1, (Total + BlockSize - 1) / BlockSize);
    TBlockDeflater Deflater(
        Options.Level == 0 ? Z_DEFAULT_COMPRESSION : Options.Level,
        static_cast<unsigned>(std::min<uint64_t>(DeflateThreadCount(), Blocks)));
    std::vector<TWrittenEntry> Written;
    for (size_t i = 0; i < Entries.size(); ++i)
        Written.push_back(
            WriteFileEntry(ArchiveName, Archive, Deflater, Entries[i], Sources[i], Advance));
    const uint64_t DirectoryOffset = Archive.Position();
    for (const TWrittenEntry& Entry : Written) Archive.Append(DirectoryHeader(Entry));
    const uint64_t DirectorySize = Archive.Position() - DirectoryOffset;
    Archive.Append(DirectoryEnd(Written.size(), DirectoryOffset, DirectorySize));
    Archive.Commit();
    if (Options.OnProgress && Total > 0) Options.OnProgress(1.0);
}

void WriteZipEntries(const std::string& ArchiveName, const std::vector<TZipEntry>& Entries) {
    std::vector<std::pair<std::string, std::string>> Names;
    for (const TZipEntry& Entry : Entries)
        Names.emplace_back(Entry.Name,
                           "an entry of " + std::to_string(Entry.Bytes.size()) + " bytes");
    CheckEntryNames(ArchiveName, Names);
    TZipHandle Archive = CreateArchive(ArchiveName);
    for (const TZipEntry& Entry : Entries) {
        // The bytes are read at closing, while Entries still holds them.
        zip_error_t Error;
        zip_error_init(&Error);
        std::unique_ptr<zip_source_t, TZipSourceFree> Source(
            zip_source_buffer_create(Entry.Bytes.data(), Entry.Bytes.size(), 0, &Error));
        if (!Source) {
            std::string Reason = zip_error_strerror(&Error);
            zip_error_fini(&Error);
            Fail(ArchiveName, Entry.Name + ": " + Reason);
        }
        zip_error_fini(&Error);
        AddEntry(ArchiveName, Archive.get(), Entry.Name, std::move(Source));
    }
    CloseArchive(ArchiveName, std::move(Archive));
}

std::vector<TZipEntry> ReadZipEntries(const std::string& ArchiveName,
                                      const TZipReadLimits& Limits) {
    int OpenError = 0;
    std::unique_ptr<zip_t, TZipClose> Archive(
        zip_open(ArchiveName.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &OpenError));
    if (!Archive) {
        zip_error_t Error;
        zip_error_init_with_code(&Error, OpenError);
        std::string Reason = zip_error_strerror(&Error);
        zip_error_fini(&Error);
        FailRead(ArchiveName, Reason);
    }
    const zip_int64_t Count = zip_get_num_entries(Archive.get(), 0);
    if (Count < 0) FailRead(ArchiveName, zip_strerror(Archive.get()));
    if (static_cast<uint64_t>(Count) > Limits.MaxEntries)
        FailRead(ArchiveName, "it holds " + std::to_string(Count) + " entries, more than " +
                                  std::to_string(Limits.MaxEntries));
    // Every promised size is checked against the limit before any entry is unpacked.
    std::vector<zip_stat_t> Stats(static_cast<size_t>(Count));
    uint64_t Total = 0;
    for (zip_int64_t i = 0; i < Count; ++i) {
        zip_stat_t& Stat = Stats[static_cast<size_t>(i)];
        zip_stat_init(&Stat);
        if (zip_stat_index(Archive.get(), static_cast<zip_uint64_t>(i), 0, &Stat) != 0)
            FailRead(ArchiveName, zip_strerror(Archive.get()));
        if ((Stat.valid & ZIP_STAT_NAME) == 0 || (Stat.valid & ZIP_STAT_SIZE) == 0)
            FailRead(ArchiveName, "entry " + std::to_string(i) + " has no name or size");
        if (Stat.size > Limits.MaxUnpackedSize - Total)
            FailRead(ArchiveName, "its entries unpack to more than " +
                                      std::to_string(Limits.MaxUnpackedSize) + " bytes");
        Total += Stat.size;
    }
    std::vector<TZipEntry> Entries;
    Entries.reserve(Stats.size());
    for (size_t i = 0; i < Stats.size(); ++i) {
        const zip_stat_t& Stat = Stats[i];
        TZipEntry Entry;
        Entry.Name = Stat.name;
        std::unique_ptr<zip_file_t, TZipFileClose> File(
            zip_fopen_index(Archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!File) FailRead(ArchiveName, Entry.Name + ": " + zip_strerror(Archive.get()));
        // One byte more than promised is asked for, so an entry that holds more is seen.
        Entry.Bytes.resize(static_cast<size_t>(Stat.size) + 1);
        size_t Done = 0;
        while (Done < Entry.Bytes.size()) {
            const zip_int64_t Read =
                zip_fread(File.get(), Entry.Bytes.data() + Done, Entry.Bytes.size() - Done);
            if (Read < 0) FailRead(ArchiveName, Entry.Name + ": " + zip_file_strerror(File.get()));
            if (Read == 0) break;
            Done += static_cast<size_t>(Read);
        }
        if (Done != Stat.size)
            FailRead(ArchiveName, Entry.Name + " does not hold the " + std::to_string(Stat.size) +
                                      " bytes its directory gives");
        Entry.Bytes.resize(Done);
        Entries.push_back(std::move(Entry));
    }
    return Entries;
}

std::string BackupArchiveName(TDateTime DateTime, const TFormatSettings& Settings) {
    std::string Name = "Backup ";
    for (char c : DateTimeToStr(DateTime, Settings)) {
        if (c == '/')
            Name += '.';
        else if (c != ':')
            Name += c;
    }
    return Name + ".zip";
}
