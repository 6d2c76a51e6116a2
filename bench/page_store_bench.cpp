// The page store's hot paths in one process, each beside the plain system calls that move the
// same bytes in the same run: reading cached pages and pages from the file, allocating, writing
// and committing new pages, encrypted pages, and the multi-user steps (a cached page read
// without a table state, a shared table lock, a commit under table locks). Every row counts
// the system calls per operation; the single-process rows also print the time per page of
// ours and of raw pread/pwrite, and their ratio (ours / raw).
//
// The system calls are counted, and the time spent in them summed, by wrapping the file calls
// the engine makes (pread, pwrite, fstat, fcntl, ftruncate, fdatasync), so the figures do not
// depend on the engine's own seam. Time in the system calls is printed apart (sys_us), so the
// engine's own part of a step shows even where the kernel's part varies with the machine.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/system_files.h"
#include "engine/storage/file/table_pages_cache.h"
#include "engine/storage/tables/locks.h"
#include "engine/storage/tables/startup.h"

// System call counting -------------------------------------------------------------------------

namespace {

struct TCallCounts {
    uint64_t Read = 0;
    uint64_t Write = 0;
    uint64_t Stat = 0;
    uint64_t Fcntl = 0;
    uint64_t Other = 0;        // ftruncate, fdatasync
    uint64_t Nanoseconds = 0;  // spent inside all of them
    uint64_t Total() const { return Read + Write + Stat + Fcntl + Other; }
    TCallCounts operator-(const TCallCounts& Before) const {
        return {Read - Before.Read,   Write - Before.Write, Stat - Before.Stat,
                Fcntl - Before.Fcntl, Other - Before.Other, Nanoseconds - Before.Nanoseconds};
    }
    TCallCounts operator+(const TCallCounts& More) const {
        return {Read + More.Read,   Write + More.Write, Stat + More.Stat,
                Fcntl + More.Fcntl, Other + More.Other, Nanoseconds + More.Nanoseconds};
    }
};

std::atomic<uint64_t> ReadCalls{0}, WriteCalls{0}, StatCalls{0}, FcntlCalls{0}, OtherCalls{0};
std::atomic<uint64_t> CallNanoseconds{0};

TCallCounts CallCounts() {
    return {ReadCalls.load(),  WriteCalls.load(), StatCalls.load(),
            FcntlCalls.load(), OtherCalls.load(), CallNanoseconds.load()};
}

uint64_t MonotonicNanoseconds() {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return static_cast<uint64_t>(Now.tv_sec) * 1000000000u + static_cast<uint64_t>(Now.tv_nsec);
}

// Counts one call and adds the time until the end of the scope.
class TCountedCall {
public:
    explicit TCountedCall(std::atomic<uint64_t>& Counter) : FStart(MonotonicNanoseconds()) {
        ++Counter;
    }
    ~TCountedCall() { CallNanoseconds += MonotonicNanoseconds() - FStart; }
    TCountedCall(const TCountedCall&) = delete;
    TCountedCall& operator=(const TCountedCall&) = delete;

private:
    uint64_t FStart;
};

template <typename TFunction>
TFunction NextSymbol(const char* Name) {
    return reinterpret_cast<TFunction>(dlsym(RTLD_NEXT, Name));
}

}  // namespace

extern "C" {

ssize_t pread(int Handle, void* Buffer, size_t Count, off_t Position) {
    static auto Real = NextSymbol<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    TCountedCall Counted(ReadCalls);
    return Real(Handle, Buffer, Count, Position);
}

ssize_t pwrite(int Handle, const void* Buffer, size_t Count, off_t Position) {
    static auto Real = NextSymbol<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    TCountedCall Counted(WriteCalls);
    return Real(Handle, Buffer, Count, Position);
}

int fstat(int Handle, struct stat* Status) noexcept {
    static auto Real = NextSymbol<int (*)(int, struct stat*)>("fstat");
    TCountedCall Counted(StatCalls);
    return Real(Handle, Status);
}

int fcntl(int Handle, int Command, ...) {
    static auto Real = NextSymbol<int (*)(int, int, ...)>("fcntl");
    va_list Arguments;
    va_start(Arguments, Command);
    void* Argument = va_arg(Arguments, void*);
    va_end(Arguments);
    TCountedCall Counted(FcntlCalls);
    return Real(Handle, Command, Argument);
}

int ftruncate(int Handle, off_t Size) noexcept {
    static auto Real = NextSymbol<int (*)(int, off_t)>("ftruncate");
    TCountedCall Counted(OtherCalls);
    return Real(Handle, Size);
}

int fdatasync(int Handle) {
    static auto Real = NextSymbol<int (*)(int)>("fdatasync");
    TCountedCall Counted(OtherCalls);
    return Real(Handle);
}

}  // extern "C"

namespace {

// Shared pieces --------------------------------------------------------------------------------

// Freed heap memory stays in the process. On some virtual machines a page fault costs tens of
// microseconds, and a round that allocated 100,000 pages would otherwise pay them all again in
// the next round, in ours and not in the raw calls.
const bool FreedMemoryIsKept = mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1;

constexpr uint16_t PageBytes = 4096;
constexpr int64_t FirstPageOffset = 380;
constexpr int32_t Session = 0;

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration Duration) {
    return std::chrono::duration<double>(Duration).count();
}

// A folder of its own under $TMPDIR (or /tmp), removed with everything in it.
class TBenchFolder {
public:
    TBenchFolder() {
        const char* Base = std::getenv("TMPDIR");
        std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/pagestoreXXXXXX";
        if (mkdtemp(Template.data()) == nullptr) std::abort();
        FPath = Template;
    }
    ~TBenchFolder() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

void Fill(TSKNPage& Page, uint32_t Seed) {
    uint8_t* Data = Page.PageData();
    const int32_t Size = Page.PageDataSize();
    for (int32_t i = 0; i < Size; ++i) Data[i] = static_cast<uint8_t>(Seed + i);
    Page.SetIsDirty(true);
}

std::unique_ptr<TSKNDiskPageManager> CreateDatabase(const std::string& Name,
                                                    const TSKNPassword& Password = {}) {
    auto Manager = std::make_unique<TSKNDiskPageManager>();
    Manager->CreateAndOpenDatabase(Name, Password, PageBytes, 8);
    return Manager;
}

std::unique_ptr<TSKNDiskPageManager> OpenDatabase(const std::string& Name, bool MultiUser,
                                                  const TSKNPassword& Password = {}) {
    auto Manager = std::make_unique<TSKNDiskPageManager>();
    bool ReadOnly = false, RepairNeeded = false, Shared = MultiUser;
    Manager->OpenDatabase(Name, Password, ReadOnly, RepairNeeded, !MultiUser, Shared);
    return Manager;
}

// Adds Count filled pages in one commit and answers their numbers.
std::vector<int32_t> AddPages(TSKNDiskPageManager& Manager, int32_t Count) {
    std::vector<int32_t> Pages;
    Pages.reserve(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i) {
        TSKNPage* Page = Manager.AddPage(Session, ptTableRecord);
        Fill(*Page, static_cast<uint32_t>(i));
        Pages.push_back(Page->PageNo());
        Manager.PutPage(Page);
    }
    Manager.ApplyChanges(Session);
    return Pages;
}

// The same bytes through the plain calls: the pages of a database file read, or written into a
// file of the same size, at the pages' own offsets.
class TRawFile {
public:
    explicit TRawFile(const std::string& Name, bool Create = false)
        : FHandle(
              ::open(Name.c_str(), O_RDWR | O_CLOEXEC | (Create ? O_CREAT | O_TRUNC : 0), 0644)) {
        if (FHandle < 0) std::abort();
    }
    ~TRawFile() { ::close(FHandle); }
    TRawFile(const TRawFile&) = delete;
    TRawFile& operator=(const TRawFile&) = delete;

    double ReadPages(const std::vector<int32_t>& Pages, int Rounds) {
        std::vector<uint8_t> Buffer(PageBytes);
        const auto Start = TClock::now();
        for (int Round = 0; Round < Rounds; ++Round)
            for (int32_t PageNo : Pages)
                if (::pread(FHandle, Buffer.data(), PageBytes, Offset(PageNo)) != PageBytes)
                    std::abort();
        benchmark::DoNotOptimize(Buffer.data());
        return Seconds(TClock::now() - Start);
    }
    double WritePages(const std::vector<int32_t>& Pages, int Rounds) {
        std::vector<uint8_t> Buffer(PageBytes, 0x5A);
        const auto Start = TClock::now();
        for (int Round = 0; Round < Rounds; ++Round)
            for (int32_t PageNo : Pages)
                if (::pwrite(FHandle, Buffer.data(), PageBytes, Offset(PageNo)) != PageBytes)
                    std::abort();
        return Seconds(TClock::now() - Start);
    }

private:
    static off_t Offset(int32_t PageNo) { return FirstPageOffset + off_t{PageNo} * PageBytes; }
    int FHandle;
};

// What a row reports: per operation, the system calls (by kind) and, where a reference ran,
// our time, the reference's time and their ratio.
struct TReport {
    double Operations = 0;
    TCallCounts Calls;
    double OurSeconds = 0;
    double RawSeconds = -1;
};

void Publish(benchmark::State& State, const TReport& Report, const char* Unit = "page") {
    const double Ops = Report.Operations > 0 ? Report.Operations : 1;
    State.counters["syscalls"] = static_cast<double>(Report.Calls.Total()) / Ops;
    State.counters["pread"] = static_cast<double>(Report.Calls.Read) / Ops;
    State.counters["pwrite"] = static_cast<double>(Report.Calls.Write) / Ops;
    State.counters["fstat"] = static_cast<double>(Report.Calls.Stat) / Ops;
    State.counters["fcntl"] = static_cast<double>(Report.Calls.Fcntl) / Ops;
    State.counters["us"] = Report.OurSeconds * 1e6 / Ops;
    State.counters["sys_us"] = static_cast<double>(Report.Calls.Nanoseconds) / 1e3 / Ops;
    if (Report.RawSeconds >= 0) {
        State.counters["raw_us"] = Report.RawSeconds * 1e6 / Ops;
        State.counters["ratio"] = Report.RawSeconds > 0 ? Report.OurSeconds / Report.RawSeconds : 0;
    }
    State.SetLabel(std::string("per ") + Unit);
}

// Single process -------------------------------------------------------------------------------

// 10,000 committed pages, all cached, read by number again and again.
// Reads Pages in turn through the page store each round, beside raw reads of the same bytes.
template <typename TManager>
void MeasurePageReads(benchmark::State& State, TManager& Manager, const std::string& Name,
                      const std::vector<int32_t>& Pages) {
    TRawFile Raw(Name);
    uint64_t Sum = 0;
    TReport Report;
    const TCallCounts Before = CallCounts();
    for (auto _ : State) {
        const auto Start = TClock::now();
        for (int32_t PageNo : Pages) {
            TSKNPage* Page = Manager.GetPage(Session, PageNo, ptTableRecord, false);
            Sum += Page->PageData()[0];
            Manager.PutPage(Page);
        }
        Report.OurSeconds += Seconds(TClock::now() - Start);
        Report.Operations += static_cast<double>(Pages.size());
    }
    Report.Calls = CallCounts() - Before;
    benchmark::DoNotOptimize(Sum);
    Report.RawSeconds = Raw.ReadPages(Pages, static_cast<int>(State.iterations()));
    Publish(State, Report);
}

void BM_ReadCachedPages(benchmark::State& State) {
    TSKNEngineScope Engine;
    TBenchFolder Folder;
    const std::string Name = Folder.File("cached.skn");
    auto Manager = CreateDatabase(Name);
    Manager->SetCacheCapacity(20000);
    const std::vector<int32_t> Pages = AddPages(*Manager, 10000);
    MeasurePageReads(State, *Manager, Name, Pages);
}
BENCHMARK(BM_ReadCachedPages)->Unit(benchmark::kMillisecond);

// 1,000 cached pages (a cache's worth) read in a scattered order, as the seeks of a join ask
// for them: with the pages found through the hash of their numbers (argument 1) and by the
// search of the sorted numbers (0), each beside raw reads of the same bytes.
void BM_ReadCachedPagesScattered(benchmark::State& State) {
    TSKNEngineScope Engine;
    TBenchFolder Folder;
    const std::string Name = Folder.File("scattered.skn");
    auto Manager = CreateDatabase(Name);
    Manager->SetCacheCapacity(1000);
    std::vector<int32_t> Pages = AddPages(*Manager, 1000);
    std::shuffle(Pages.begin(), Pages.end(), std::mt19937(7));
    Pages.resize(Pages.size() * 10);
    for (size_t i = 1000; i < Pages.size(); ++i) Pages[i] = Pages[(i * 7919) % 1000];
    const bool Before = SKNCachedPagesHashed.load();
    SKNCachedPagesHashed.store(State.range(0) != 0);
    MeasurePageReads(State, *Manager, Name, Pages);
    SKNCachedPagesHashed.store(Before);
}
BENCHMARK(BM_ReadCachedPagesScattered)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 10,000 committed pages read in turn through a cache of 1,000: every read misses.
void BM_ReadPagesFromFile(benchmark::State& State) {
    TSKNEngineScope Engine;
    TBenchFolder Folder;
    const std::string Name = Folder.File("misses.skn");
    std::vector<int32_t> Pages;
    {
        auto Creator = CreateDatabase(Name);
        Pages = AddPages(*Creator, 10000);
    }
    auto Manager = OpenDatabase(Name, false);
    Manager->SetCacheCapacity(1000);
    MeasurePageReads(State, *Manager, Name, Pages);
}
BENCHMARK(BM_ReadPagesFromFile)->Unit(benchmark::kMillisecond);

// A new file each round: N pages allocated and filled, then one commit. Besides the whole, the
// allocation and the commit are reported apart (their system calls and the commit's time per
// page), so a commit that is not linear in its pages shows as a time per page that grows with N.
// In multi-user mode the file is shared, so nothing learnt from the maps outlives an allocation.
void AllocateWriteCommit(benchmark::State& State, bool MultiUser) {
    TSKNEngineScope Engine;
    TBenchFolder Folder;
    const auto Count = static_cast<int32_t>(State.range(0));
    TReport Report;
    TCallCounts AllocationCalls, CommitCalls;
    double CommitSeconds = 0;
    double RawSeconds = 0;
    int Round = 0;
    // One round, with its figures added when Counted; the raw writes follow untimed.
    auto RunRound = [&](bool Counted) {
        const std::string Name = Folder.File("new" + std::to_string(Round) + ".skn");
        auto Manager = CreateDatabase(Name);
        if (MultiUser) {
            Manager.reset();
            Manager = OpenDatabase(Name, true);
        }
        std::vector<int32_t> Pages;
        Pages.reserve(static_cast<size_t>(Count));
        if (Counted) State.ResumeTiming();

        const TCallCounts Start = CallCounts();
        const auto Began = TClock::now();
        for (int32_t i = 0; i < Count; ++i) {
            TSKNPage* Page = Manager->AddPage(Session, ptTableRecord);
            Fill(*Page, static_cast<uint32_t>(i));
            Pages.push_back(Page->PageNo());
            Manager->PutPage(Page);
        }
        const TCallCounts Allocated = CallCounts();
        const auto CommitBegan = TClock::now();
        Manager->ApplyChanges(Session);
        const auto Ended = TClock::now();
        const TCallCounts Committed = CallCounts();

        if (Counted) State.PauseTiming();
        Manager.reset();
        std::filesystem::remove(Name);
        const std::string RawName = Folder.File("raw" + std::to_string(Round) + ".bin");
        double Raw = 0;
        {
            TRawFile RawFile(RawName, true);
            Raw = RawFile.WritePages(Pages, 1);
        }
        std::filesystem::remove(RawName);
        ++Round;
        if (!Counted) return;
        AllocationCalls = AllocationCalls + (Allocated - Start);
        CommitCalls = CommitCalls + (Committed - Allocated);
        Report.OurSeconds += Seconds(Ended - Began);
        CommitSeconds += Seconds(Ended - CommitBegan);
        Report.Operations += Count;
        RawSeconds += Raw;
    };
    // A first round that is not counted brings in the memory that the others reuse.
    RunRound(false);
    for (auto _ : State) {
        State.PauseTiming();
        RunRound(true);
        State.ResumeTiming();
    }
    Report.Calls = AllocationCalls + CommitCalls;
    Report.RawSeconds = RawSeconds;
    Publish(State, Report);
    const double Ops = Report.Operations > 0 ? Report.Operations : 1;
    State.counters["alloc_syscalls"] = static_cast<double>(AllocationCalls.Total()) / Ops;
    State.counters["commit_syscalls"] = static_cast<double>(CommitCalls.Total()) / Ops;
    State.counters["commit_us"] = CommitSeconds * 1e6 / Ops;
    // The commit's own work, its system calls left out: the same per page whatever N.
    State.counters["commit_engine_us"] =
        (CommitSeconds * 1e6 - static_cast<double>(CommitCalls.Nanoseconds) / 1e3) / Ops;
}

void BM_AllocateWriteCommit(benchmark::State& State) { AllocateWriteCommit(State, false); }
BENCHMARK(BM_AllocateWriteCommit)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Encrypted pages: 1,000 pages written (changed and committed) or read from the file (a cache
// that keeps nothing, so every read decrypts), beside pwrite / pread of the same pages.
void EncryptedPages(benchmark::State& State, bool Write) {
    TSKNEngineScope Engine;
    TBenchFolder Folder;
    const auto Algorithm = static_cast<TSKNCryptoAlgorithm>(State.range(0));
    const TSKNPassword Password("Night porter", Algorithm);
    const std::string Name = Folder.File("secret.skn");
    std::vector<int32_t> Pages;
    {
        auto Creator = CreateDatabase(Name, Password);
        Pages = AddPages(*Creator, 1000);
    }
    auto Manager = OpenDatabase(Name, false, Password);
    Manager->SetCacheCapacity(Write ? 2000 : 0);
    TRawFile Raw(Name);
    uint64_t Sum = 0;
    uint8_t Seed = 0;
    TReport Report;
    const TCallCounts Before = CallCounts();
    for (auto _ : State) {
        const auto Start = TClock::now();
        if (Write) {
            ++Seed;
            for (int32_t PageNo : Pages) {
                TSKNPage* Page = Manager->GetPage(Session, PageNo, ptTableRecord, false);
                Page->PageData()[0] = Seed;
                Page->SetIsDirty(true);
                Manager->PutPage(Page);
            }
            Manager->ApplyChanges(Session);
        } else {
            for (int32_t PageNo : Pages) {
                TSKNPage* Page = Manager->GetPage(Session, PageNo, ptTableRecord, false);
                Sum += Page->PageData()[0];
                Manager->PutPage(Page);
            }
        }
        Report.OurSeconds += Seconds(TClock::now() - Start);
        Report.Operations += static_cast<double>(Pages.size());
    }
    Report.Calls = CallCounts() - Before;
    benchmark::DoNotOptimize(Sum);
    const int Rounds = static_cast<int>(State.iterations());
    if (Write) {
        const std::string RawName = Folder.File("raw.bin");
        TRawFile Copy(RawName, true);
        Report.RawSeconds = Copy.WritePages(Pages, Rounds);
    } else {
        Report.RawSeconds = Raw.ReadPages(Pages, Rounds);
    }
    Publish(State, Report);
    State.SetLabel(std::string(FindCryptoAlgorithm(Algorithm)->Name) + ", per page");
}

void BM_EncryptedRead(benchmark::State& State) { EncryptedPages(State, false); }
void BM_EncryptedWrite(benchmark::State& State) { EncryptedPages(State, true); }
BENCHMARK(BM_EncryptedRead)
    ->Arg(craRijndael_128)
    ->Arg(craBlowfish)
    ->Arg(craTwofish_256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptedWrite)
    ->Arg(craRijndael_128)
    ->Arg(craBlowfish)
    ->Arg(craTwofish_256)
    ->Unit(benchmark::kMillisecond);

// Multi-user -----------------------------------------------------------------------------------

// A database file shared by two page managers of this process, with two tables' locks files,
// as two processes would share it.
struct TSharedDatabase {
    static constexpr int32_t Sessions = 8;

    explicit TSharedDatabase(const TBenchFolder& Folder) : Name(Folder.File("shared.skn")) {
        {
            auto Creator = CreateDatabase(Name);
            Table1 = TSKNTableLocksFile(Creator.get()).CreateFile(Sessions);
            Table2 = TSKNTableLocksFile(Creator.get()).CreateFile(Sessions);
            Creator->ApplyChanges(-2);
            Pages = AddPages(*Creator, 100);
        }
        Mine = OpenDatabase(Name, true);
        Theirs = OpenDatabase(Name, true);
        Locks = std::make_unique<TSKNDatabaseTableLockManager>(Sessions, Mine.get());
        Locks1 = std::make_unique<TSKNTableLocksFile>(Mine.get());
        Locks1->OpenFile(Table1);
        Locks2 = std::make_unique<TSKNTableLocksFile>(Mine.get());
        Locks2->OpenFile(Table2);
    }

    std::string Name;
    int32_t Table1 = -1;
    int32_t Table2 = -1;
    std::vector<int32_t> Pages;
    std::unique_ptr<TSKNDiskPageManager> Mine;
    std::unique_ptr<TSKNDiskPageManager> Theirs;
    std::unique_ptr<TSKNDatabaseTableLockManager> Locks;
    std::unique_ptr<TSKNTableLocksFile> Locks1;
    std::unique_ptr<TSKNTableLocksFile> Locks2;
};

void BM_MultiUserAllocateWriteCommit(benchmark::State& State) { AllocateWriteCommit(State, true); }
BENCHMARK(BM_MultiUserAllocateWriteCommit)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A cached page read with synchronisation by a session that works with no table: nothing
// vouches for the cached image, so every read asks the file.
void BM_MultiUserUnstampedRead(benchmark::State& State) {
    TSKNEngineScope Engine;
    TBenchFolder Folder;
    TSharedDatabase Database(Folder);
    TSKNDiskPageManager& Manager = *Database.Mine;
    uint64_t Sum = 0;
    TReport Report;
    const TCallCounts Before = CallCounts();
    for (auto _ : State) {
        const auto Start = TClock::now();
        for (int32_t PageNo : Database.Pages) {
            TSKNPage* Page = Manager.GetPage(Session, PageNo, ptTableRecord, true);
            Sum += Page->PageData()[0];
            Manager.PutPage(Page);
        }
        Report.OurSeconds += Seconds(TClock::now() - Start);
        Report.Operations += static_cast<double>(Database.Pages.size());
    }
    Report.Calls = CallCounts() - Before;
    benchmark::DoNotOptimize(Sum);
    Publish(State, Report, "read");
}
BENCHMARK(BM_MultiUserUnstampedRead)->Unit(benchmark::kMicrosecond);

// A read step's shared table lock: ltS taken and given up on a table where the session holds
// ltIS and a session of another process holds ltIS and ltS.
void BM_SharedTableLock(benchmark::State& State) {
    TSKNEngineScope Engine;
    TBenchFolder Folder;
    TSharedDatabase Database(Folder);
    TSKNDatabaseTableLockManager& Locks = *Database.Locks;
    // A session with others before and after it, as most sessions are.
    const int32_t Reader = 3;
    TSKNDatabaseTableLockManager TheirLocks(TSharedDatabase::Sessions, Database.Theirs.get());
    TSKNTableLocksFile TheirFile(Database.Theirs.get());
    TheirFile.OpenFile(Database.Table1);
    if (!TheirLocks.LockTable(5, ltIS, TheirFile, 1, 0, false, false) ||
        !TheirLocks.LockTable(5, ltS, TheirFile, 1, 0, false, false) ||
        !Locks.LockTable(Reader, ltIS, *Database.Locks1, 1, 0, false, false)) {
        State.SkipWithError("the table locks could not be set up");
        return;
    }
    TReport Report;
    const TCallCounts Before = CallCounts();
    for (auto _ : State) {
        const auto Start = TClock::now();
        if (!Locks.LockTable(Reader, ltS, *Database.Locks1, 1, 0, false, false) ||
            !Locks.UnlockTable(Reader, ltS, *Database.Locks1, false, false)) {
            State.SkipWithError("ltS was refused");
            break;
        }
        Report.OurSeconds += Seconds(TClock::now() - Start);
        Report.Operations += 1;
    }
    Report.Calls = CallCounts() - Before;
    Locks.UnlockTable(Reader, ltIS, *Database.Locks1, false, false);
    TheirLocks.UnlockTable(5, ltS, TheirFile, false, false);
    TheirLocks.UnlockTable(5, ltIS, TheirFile, false, false);
    Publish(State, Report, "lock and unlock");
}
BENCHMARK(BM_SharedTableLock)->Unit(benchmark::kMicrosecond);

// A transaction that changed one page of each of two tables commits: ltXIRW on both is turned
// into ltRW before the pages are written and given up after, as the disk database does; the next
// transaction takes ltXIRW again. The session keeps ltIS on both tables throughout.
void BM_MultiUserCommit(benchmark::State& State) {
    TSKNEngineScope Engine;
    TBenchFolder Folder;
    TSharedDatabase Database(Folder);
    TSKNDiskPageManager& Manager = *Database.Mine;
    TSKNDatabaseTableLockManager& Locks = *Database.Locks;
    TSKNTableLocksFile* Tables[] = {Database.Locks1.get(), Database.Locks2.get()};
    for (TSKNTableLocksFile* Table : Tables)
        Locks.LockTable(Session, ltIS, *Table, 1, 0, false, false);
    TReport Report;
    uint8_t Seed = 0;
    const TCallCounts Before = CallCounts();
    for (auto _ : State) {
        const auto Start = TClock::now();
        ++Seed;
        for (size_t i = 0; i < 2; ++i) {
            if (!Locks.LockTable(Session, ltXIRW, *Tables[i], 1, 0, false, true)) {
                State.SkipWithError("ltXIRW was refused");
                break;
            }
            TSKNPage* Page = Manager.GetPage(Session, Database.Pages[i], ptTableRecord, true);
            Page->PageData()[0] = Seed;
            Page->SetIsDirty(true);
            Manager.PutPage(Page);
        }
        if (!Locks.AddRWLocksBeforeCommit(Session)) {
            State.SkipWithError("ltRW was refused");
            break;
        }
        Manager.ApplyChanges(Session);
        Locks.ClearTransactionLocks(Session);
        Report.OurSeconds += Seconds(TClock::now() - Start);
        Report.Operations += 1;
    }
    Report.Calls = CallCounts() - Before;
    for (TSKNTableLocksFile* Table : Tables) Locks.UnlockTable(Session, ltIS, *Table, false, false);
    Publish(State, Report, "commit");
}
BENCHMARK(BM_MultiUserCommit)->Unit(benchmark::kMicrosecond);

}  // namespace
