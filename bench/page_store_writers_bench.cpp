// Writer processes committing under one table lock: each writer, in a loop, takes the table's
// transaction write lock (ltXIRW, as an edit inside a transaction does: 900 tries, 100 ms), changes
// a page of its own and commits, which takes ltRW, writes the page and clears the transaction
// locks. The figures: commits per second of all writers together, and the longest time any one
// writer waited between two of its commits while the others went on (a fair lock keeps it near
// the number of writers times one commit). The reference is the same loop with the writers queued
// by the operating system (a blocking lock on one byte) and the page written with a plain pwrite,
// so the ratio tells what the engine's lock protocol costs over a plain queue.
// One writer alone gives the figure a lock that is never handed on reaches (what unfair waits
// come near, where the writer that let the lock go takes it straight back): the fair figures of
// two or more writers are read beside it; the last row measures one writer and two in one run
// and prints the share of the one writer's figure that the two keep (fair_over_unfair).
// Each writer's page holds the number of its commits, and the run fails when a page and the
// writer's own count disagree: no commit may be lost.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/system_files.h"
#include "engine/storage/tables/disk_database.h"
#include "engine/storage/tables/locks.h"
#include "engine/storage/tables/startup.h"
#include "platform/db/string_list.h"
#include "temp_dir.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr double RunSeconds = 3.0;
constexpr int32_t MaxSessions = 16;

// A session as the session layer drives it, enough for commits.
class TWriterSession : public TSKNBaseSession {
public:
    explicit TWriterSession(TSKNDiskDatabaseData& Database) : FDatabase(Database) {
        SetMultiUser(true);
    }
    bool GetConnected() override { return true; }
    void SetConnected(bool) override {}
    bool GetSuppressDBHeaderErrors() override { return false; }
    void SetSuppressDBHeaderErrors(bool) override {}
    void CreateDatabase() override {}
    void DeleteDatabase() override {}
    void RenameDatabase(const std::string&) override {}
    void GetTablesList(TStrings&) override {}
    bool TableExists(const std::string&) override { return false; }
    void StartTransaction() override { FInTransaction = true; }
    void Commit(bool DoFlushBuffers) override {
        FDatabase.Commit(SessionID(), DoFlushBuffers);
        FInTransaction = false;
    }
    void Rollback() override {
        FDatabase.Rollback(SessionID());
        FInTransaction = false;
    }
    void FlushBuffers() override {}

private:
    TSKNDiskDatabaseData& FDatabase;
};

std::unique_ptr<TSKNDiskDatabaseData> NewDatabase(const std::string& Name) {
    auto Database = std::make_unique<TSKNDiskDatabaseData>();
    Database->SetDatabaseName(Name);
    Database->SetMaxSessionCount(MaxSessions);
    return Database;
}

struct TFile {
    int32_t LocksPageNo = -1;
    std::vector<int32_t> Pages;  // one per writer
};

// A new database with one table-locks file and a data page for each writer.
TFile PrepareFile(const std::string& Name, int Writers) {
    NewDatabase(Name)->CreateDatabase();
    auto Database = NewDatabase(Name);
    TWriterSession Session(*Database);
    Session.SetMultiUser(false);
    Database->ConnectSession(&Session);
    TSKNDiskPageManager& Manager = *Database->DiskPageManager();
    TFile File;
    for (int i = 0; i < Writers; ++i) {
        TSKNPage* Page = Manager.AddPage(0, ptTableRecord);
        std::memset(Page->PageData(), 0, static_cast<size_t>(Page->PageDataSize()));
        Page->SetIsDirty(true);
        File.Pages.push_back(Page->PageNo());
        Manager.PutPage(Page);
    }
    Database->Commit(0, false);
    File.LocksPageNo = TSKNTableLocksFile(&Manager).CreateFile(MaxSessions);
    Manager.ApplyChanges(-2);
    Database->DisconnectSession(&Session);
    return File;
}

struct TWriterResult {
    int64_t Commits = 0;
    int64_t LongestWaitUS = 0;
    int64_t FailedLocks = 0;
};

void SaveResult(const std::string& FileName, const TWriterResult& Result) {
    FILE* Out = std::fopen(FileName.c_str(), "w");
    if (Out == nullptr) return;
    std::fprintf(Out, "%lld %lld %lld\n", static_cast<long long>(Result.Commits),
                 static_cast<long long>(Result.LongestWaitUS),
                 static_cast<long long>(Result.FailedLocks));
    std::fclose(Out);
}

TWriterResult LoadResult(const std::string& FileName) {
    TWriterResult Result;
    FILE* In = std::fopen(FileName.c_str(), "r");
    if (In == nullptr) return Result;
    long long Commits = 0, Wait = 0, Failed = 0;
    if (std::fscanf(In, "%lld %lld %lld", &Commits, &Wait, &Failed) == 3)
        Result = TWriterResult{Commits, Wait, Failed};
    std::fclose(In);
    return Result;
}

// Runs the loop until the time is up and answers its figures. The longest wait counts from the
// start signal to the first commit, between commits, and from the last commit to the end.
template <typename TCommitOnce>
TWriterResult WriterLoop(TClock::time_point Start, TCommitOnce CommitOnce) {
    TWriterResult Result;
    const auto Deadline = Start + std::chrono::duration<double>(RunSeconds);
    auto Last = Start;
    for (;;) {
        const auto Now = TClock::now();
        if (Now >= Deadline) break;
        if (!CommitOnce(Result.Commits + 1)) {
            ++Result.FailedLocks;
            continue;
        }
        ++Result.Commits;
        const auto Done = TClock::now();
        Result.LongestWaitUS = std::max<int64_t>(
            Result.LongestWaitUS,
            std::chrono::duration_cast<std::chrono::microseconds>(Done - Last).count());
        Last = Done;
    }
    Result.LongestWaitUS = std::max<int64_t>(
        Result.LongestWaitUS,
        std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - Last).count());
    return Result;
}

// One writer of the engine: its own connection, its own page, the table's lock.
int EngineWriter(TChildProcess& Parent, const std::string& Name, const TFile& File, int Index,
                 const std::string& ResultFile, bool Durable) {
    TSKNEngineScope Engine;
    auto Database = NewDatabase(Name);
    TWriterSession Session(*Database);
    Database->ConnectSession(&Session);
    const int32_t Me = Session.SessionID();
    TSKNDiskPageManager& Manager = *Database->DiskPageManager();
    TSKNTableLocksFile Locks(&Manager);
    Locks.OpenFile(File.LocksPageNo);
    const int32_t PageNo = File.Pages[static_cast<size_t>(Index)];

    Parent.Send('r');
    if (Parent.Receive() != 'g') return 1;
    const TWriterResult Result = WriterLoop(TClock::now(), [&](int64_t Count) {
        Session.StartTransaction();
        if (!Database->TableLockManager()->LockTable(Me, ltXIRW, Locks, 900, 100, false, true)) {
            Session.Rollback();
            return false;
        }
        TSKNPage* Page = Manager.GetPage(Me, PageNo, ptTableRecord, true);
        EncodeFixed64(Page->PageData(), static_cast<uint64_t>(Count));
        Page->SetIsDirty(true);
        Manager.PutPage(Page);
        Session.Commit(Durable);
        return true;
    });
    SaveResult(ResultFile, Result);
    Database->DisconnectSession(&Session);
    return 0;
}

// The reference writer: a blocking lock on byte 0 queues the writers, then one pwrite.
int ReferenceWriter(TChildProcess& Parent, const std::string& Name, int Index,
                    const std::string& ResultFile, bool Durable) {
    const int Handle = open(Name.c_str(), O_RDWR | O_CLOEXEC);
    if (Handle < 0) return 1;
    std::vector<uint8_t> Page(4096, 0);
    auto Lock = [&](short Type) {
        struct flock Range = {};
        Range.l_type = Type;
        Range.l_whence = SEEK_SET;
        Range.l_start = 0;
        Range.l_len = 1;
        while (fcntl(Handle, F_OFD_SETLKW, &Range) != 0)
            if (errno != EINTR) return false;
        return true;
    };
    Parent.Send('r');
    if (Parent.Receive() != 'g') return 1;
    const TWriterResult Result = WriterLoop(TClock::now(), [&](int64_t Count) {
        if (!Lock(F_WRLCK)) return false;
        EncodeFixed64(Page.data(), static_cast<uint64_t>(Count));
        const bool Written = pwrite(Handle, Page.data(), Page.size(), 4096 * (Index + 1)) ==
                                 static_cast<ssize_t>(Page.size()) &&
                             (!Durable || fdatasync(Handle) == 0);
        Lock(F_UNLCK);
        return Written;
    });
    SaveResult(ResultFile, Result);
    close(Handle);
    return 0;
}

struct TRun {
    double CommitsPerSecond = 0;
    double LongestWaitMS = 0;
    int64_t FailedLocks = 0;
    bool Ok = true;
};

template <typename TWriter>
TRun RunWriters(const TTempDir& Dir, int Writers, TWriter Writer) {
    std::vector<std::unique_ptr<TChildProcess>> Children;
    std::vector<std::string> ResultFiles;
    for (int i = 0; i < Writers; ++i) {
        ResultFiles.push_back(Dir.File("result" + std::to_string(i)));
        const std::string ResultFile = ResultFiles.back();
        Children.push_back(std::make_unique<TChildProcess>(
            [=](TChildProcess& Parent) { return Writer(Parent, i, ResultFile); }));
    }
    TRun Run;
    for (auto& Child : Children) Run.Ok = Child->Receive() == 'r' && Run.Ok;
    for (auto& Child : Children) Child->Send('g');
    int64_t Commits = 0;
    int64_t LongestWaitUS = 0;
    for (int i = 0; i < Writers; ++i) {
        Run.Ok = Children[static_cast<size_t>(i)]->Wait() == 0 && Run.Ok;
        const TWriterResult Result = LoadResult(ResultFiles[static_cast<size_t>(i)]);
        Commits += Result.Commits;
        LongestWaitUS = std::max(LongestWaitUS, Result.LongestWaitUS);
        Run.FailedLocks += Result.FailedLocks;
    }
    Run.CommitsPerSecond = static_cast<double>(Commits) / RunSeconds;
    Run.LongestWaitMS = static_cast<double>(LongestWaitUS) / 1000.0;
    return Run;
}

// Whether each writer's page holds the number of commits the writer reported.
bool EveryCommitIsThere(const std::string& Name, const TFile& File, const TTempDir& Dir) {
    auto Database = NewDatabase(Name);
    TWriterSession Session(*Database);
    Session.SetMultiUser(false);
    Database->ConnectSession(&Session);
    TSKNDiskPageManager& Manager = *Database->DiskPageManager();
    bool Ok = true;
    for (size_t i = 0; i < File.Pages.size(); ++i) {
        TSKNPageHolder Page(Manager, Manager.GetPage(0, File.Pages[i], ptTableRecord, false));
        const TWriterResult Result = LoadResult(Dir.File("result" + std::to_string(i)));
        Ok = Ok && DecodeFixed64(Page->PageData()) == static_cast<uint64_t>(Result.Commits);
    }
    Database->DisconnectSession(&Session);
    return Ok;
}

void RunWritersUnderOneTableLock(benchmark::State& State, bool Durable) {
    const int Writers = static_cast<int>(State.range(0));
    TRun Engine, Reference;
    for (auto _ : State) {
        TTempDir Dir;
        const std::string Name = Dir.File("writers.skn");
        TFile File;
        {
            TSKNEngineScope Scope;
            File = PrepareFile(Name, Writers);
        }
        Engine = RunWriters(Dir, Writers,
                            [&](TChildProcess& Parent, int Index, const std::string& ResultFile) {
                                return EngineWriter(Parent, Name, File, Index, ResultFile, Durable);
                            });
        {
            TSKNEngineScope Scope;
            if (!EveryCommitIsThere(Name, File, Dir)) {
                State.SkipWithError("a writer's page lost one of its commits");
                break;
            }
        }
        const std::string ReferenceName = Dir.File("reference.bin");
        WriteWholeFile(ReferenceName, std::string(4096 * (Writers + 1), '\0'));
        Reference = RunWriters(
            Dir, Writers, [&](TChildProcess& Parent, int Index, const std::string& ResultFile) {
                return ReferenceWriter(Parent, ReferenceName, Index, ResultFile, Durable);
            });
        State.SetIterationTime(RunSeconds);
    }
    if (!Engine.Ok || !Reference.Ok) State.SkipWithError("a writer process failed");
    State.counters["commits_per_s"] = Engine.CommitsPerSecond;
    State.counters["longest_wait_ms"] = Engine.LongestWaitMS;
    State.counters["failed_locks"] = static_cast<double>(Engine.FailedLocks);
    State.counters["ref_commits_per_s"] = Reference.CommitsPerSecond;
    State.counters["ref_longest_wait_ms"] = Reference.LongestWaitMS;
    State.counters["commits_ratio"] =
        Reference.CommitsPerSecond > 0 ? Engine.CommitsPerSecond / Reference.CommitsPerSecond : 0;
}

void BM_WritersUnderOneTableLock(benchmark::State& State) {
    RunWritersUnderOneTableLock(State, false);
}
BENCHMARK(BM_WritersUnderOneTableLock)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The fair figure beside the unfair one, from one run: two engine writers, whose waits hand the
// lock on at every commit, against one writer, which never hands it on (what waits that let the
// writer that let the lock go take it straight back come near). fair_over_unfair is the share of
// the unfair figure that the fair waits keep.
void BM_TwoWritersFairOverOneUnfair(benchmark::State& State) {
    TRun Unfair, Fair;
    for (auto _ : State) {
        for (const int Writers : {1, 2}) {
            TTempDir Dir;
            const std::string Name = Dir.File("writers.skn");
            TFile File;
            {
                TSKNEngineScope Scope;
                File = PrepareFile(Name, Writers);
            }
            TRun& Run = Writers == 1 ? Unfair : Fair;
            Run = RunWriters(Dir, Writers,
                             [&](TChildProcess& Parent, int Index, const std::string& ResultFile) {
                                 return EngineWriter(Parent, Name, File, Index, ResultFile, false);
                             });
            TSKNEngineScope Scope;
            if (!EveryCommitIsThere(Name, File, Dir)) {
                State.SkipWithError("a writer's page lost one of its commits");
                return;
            }
        }
        State.SetIterationTime(2 * RunSeconds);
    }
    if (!Unfair.Ok || !Fair.Ok) State.SkipWithError("a writer process failed");
    State.counters["one_writer_commits_per_s"] = Unfair.CommitsPerSecond;
    State.counters["two_writers_commits_per_s"] = Fair.CommitsPerSecond;
    State.counters["two_writers_longest_wait_ms"] = Fair.LongestWaitMS;
    State.counters["fair_over_unfair"] =
        Unfair.CommitsPerSecond > 0 ? Fair.CommitsPerSecond / Unfair.CommitsPerSecond : 0;
}
// The same with durable commits: each commit reaches the disk before it returns, and each
// reference write is followed by fdatasync under the lock.
void BM_DurableWritersUnderOneTableLock(benchmark::State& State) {
    RunWritersUnderOneTableLock(State, true);
}
BENCHMARK(BM_DurableWritersUnderOneTableLock)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_TwoWritersFairOverOneUnfair)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
