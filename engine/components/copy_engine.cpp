// The copy engine: a new database file through a temporary database component, then every table
// of the old file copied into it by CopyTable, each in its own progress band.

#include "engine/components/copy_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/components/installed_hook.h"
#include "engine/components/record_transfer.h"
#include "engine/components/table.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/file/commit_journal.h"
#include "engine/storage/file/disk_page_manager.h"
#include "platform/db/string_list.h"
#include "platform/os/format.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {

constexpr const char* SNotEnoughFreeSpace =
    "There is not enough free space on drive to perform required operation with the database "
    "file.";
constexpr const char* SCreateDatabaseError = "Create database error: '%s'";
constexpr const char* STableCopyProblem = "Problem occured while copying table '%s': '%s'";
constexpr const char* STableListUnreadable = "Cannot read the list of tables of '%s': '%s'";
constexpr const char* SDatabaseSizeUnknown = "Cannot read the size of the database file '%s'";
constexpr const char* SWorkingCopyFailed =
    "Cannot make a working copy of the database file '%s' for its repair: %s";

std::atomic<bool>& AsStoredCopies() {
    static std::atomic<bool> AsStored{true};
    return AsStored;
}

thread_local int64_t TablesCopiedAsStored = 0;

std::atomic<int32_t>& CopyPageRuns() {
    static std::atomic<int32_t> Pages{SKNCopyPageRunLengthDefault};
    return Pages;
}

TSKNInstalledHook<TSKNFreeSpaceQuery>& InstalledFreeSpaceQuery() {
    static TSKNInstalledHook<TSKNFreeSpaceQuery> Query;
    return Query;
}

// The folder that holds FileName ("." for a bare name).
std::string FolderOf(const std::string& FileName) {
    const size_t Slash = FileName.rfind('/');
    if (Slash == std::string::npos) return ".";
    return Slash == 0 ? std::string("/") : FileName.substr(0, Slash);
}

void AddLogLine(std::string& Log, const std::string& Line) { Log += Line + SKNLogLineEnd; }

// The new file needs at most the room the old one takes, and a repair's working copy of the old
// file as much again; 20303 when the folder of the new file has less. A folder whose free space
// cannot be told is left to the creation of the files.
void CheckFreeSpace(const std::string& OldFileName, const std::string& NewFileName,
                    int64_t Copies) {
    struct stat Status {};
    if (stat(OldFileName.c_str(), &Status) != 0)
        throw ESKNException(ecCopyDatabaseSizeUnknown, SDatabaseSizeUnknown, {OldFileName});
    const TSKNFreeSpaceQuery Query = InstalledFreeSpaceQuery().Get();
    const std::string Folder = FolderOf(NewFileName);
    const int64_t Free = Query ? Query(Folder) : OSFreeDiskSpace(Folder);
    if (Free >= 0 && static_cast<int64_t>(Status.st_size) * Copies > Free)
        throw ESKNException(ecNotEnoughFreeSpace, SNotEnoughFreeSpace);
}

// Brings every byte of the file to the disk; 30449 when it cannot.
void FlushWholeFile(const std::string& FileName) {
    const int Handle = OSOpenFile(FileName, TOSFileAccess::Read, TOSFileShare::DenyNone,
                                  TOSFileDisposition::OpenExisting);
    const bool Flushed = Handle >= 0 && OSFlush(Handle);
    const int Error = errno;
    if (Handle >= 0) OSCloseFile(Handle);
    if (!Flushed)
        throw ESKNException(ecCopyCreateDatabaseFailed, SCreateDatabaseError,
                            {FileName + ": " + OSErrorMessage(Error)});
}

// Raises 30974 for a step of the working copy that failed.
[[noreturn]] void RaiseWorkingCopyFailed(const std::string& FileName) {
    throw ESKNException(ecRepairWorkingCopyFailed, SWorkingCopyFailed,
                        {FileName, OSErrorMessage(errno)});
}

// What a copy that opens the tables for repair reads: a working copy of the database file. A
// repair mends the structures it reads (a table's record-page index) and stores what it mended,
// so it mends them in the working copy, made beside the database file while no one may write
// it, and the database file itself is never written. The database file stays held against
// writers, and the working copy is deleted with its journal, when the scope ends.
class TRepairSource {
public:
    explicit TRepairSource(TSKNDatabase& Old)
        : FFileName(SKNMakeDatabaseCopyFileName(Old.DatabaseFileName())) {
        try {
            FOriginal = OSOpenFile(Old.DatabaseFileName(), TOSFileAccess::Read,
                                   TOSFileShare::DenyWrite, TOSFileDisposition::OpenExisting);
            if (FOriginal < 0) RaiseWorkingCopyFailed(Old.DatabaseFileName());
            CopyOriginal(Old.DatabaseFileName());
            FDatabase = std::make_unique<TSKNDatabase>(nullptr);
            FDatabase->SetDatabaseFileName(FFileName);
            FDatabase->SetDatabaseName(MakeUniqueName("RepairSource"));
            FDatabase->SetSessionName(Old.SessionName());
            FDatabase->SetPassword(Old.Password());
            FDatabase->SetCryptoAlgorithm(Old.CryptoAlgorithm());
            FDatabase->SetSilentMode(true);
            FDatabase->SetForRepair(true);
        } catch (...) {
            Discard();
            throw;
        }
    }
    ~TRepairSource() { Discard(); }
    TRepairSource(const TRepairSource&) = delete;
    TRepairSource& operator=(const TRepairSource&) = delete;

    TSKNDatabase& Database() { return *FDatabase; }

private:
    void CopyOriginal(const std::string& OriginalName) {
        const int Copy = OSOpenFile(FFileName, TOSFileAccess::Write, TOSFileShare::Exclusive,
                                    TOSFileDisposition::OpenExisting);
        if (Copy < 0) RaiseWorkingCopyFailed(OriginalName);
        struct TClose {
            int Handle;
            ~TClose() { OSCloseFile(Handle); }
        } Close{Copy};
        std::vector<uint8_t> Buffer(1 << 20);
        for (int64_t Offset = 0;;) {
            const int64_t Read =
                OSReadAt(FOriginal, Buffer.data(), static_cast<int64_t>(Buffer.size()), Offset);
            if (Read < 0) RaiseWorkingCopyFailed(OriginalName);
            if (Read == 0) return;
            if (OSWriteAt(Copy, Buffer.data(), Read, Offset) != Read)
                RaiseWorkingCopyFailed(OriginalName);
            Offset += Read;
        }
    }

    void Discard() noexcept {
        try {
            if (FDatabase) FDatabase->Close();
        } catch (...) {
        }
        FDatabase.reset();
        OSDeleteFile(SKNJournalFileName(FFileName));
        OSDeleteFile(FFileName);
        if (FOriginal >= 0) OSCloseFile(FOriginal);
        FOriginal = -1;
    }

    std::string FFileName;
    int FOriginal = -1;
    std::unique_ptr<TSKNDatabase> FDatabase;
};

// The temporary component of the new file: created and opened, so that the tables' copies find
// the file open; closed and freed with the scope.
class TNewDatabase {
public:
    TNewDatabase(TSKNDatabase& Old, const std::string& FileName,
                 const TSKNCopyDatabaseOptions& Options)
        : FDatabase(std::make_unique<TSKNDatabase>(nullptr)) {
        FDatabase->SetDatabaseFileName(FileName);
        FDatabase->SetDatabaseName(MakeUniqueName("TempDatabase"));
        FDatabase->SetSessionName(Old.SessionName());
        FDatabase->SetPassword(Options.Password.Password);
        FDatabase->SetCryptoAlgorithm(Options.Password.CryptoAlgorithm);
        FDatabase->SetPageSize(Options.PageSize);
        FDatabase->SetPageCountInExtent(Options.PageCountInExtent);
        FDatabase->SetMaxConnections(Options.MaxConnections);
        FDatabase->SetSilentMode(true);
    }
    TSKNDatabase& operator*() { return *FDatabase; }
    TSKNDatabase* operator->() { return FDatabase.get(); }

private:
    std::unique_ptr<TSKNDatabase> FDatabase;
};

// The old database open exclusively and silently for the copy, every fetched page read as a
// page of the table being read; the scope clears that and closes it again.
class TOldDatabaseScope {
public:
    explicit TOldDatabaseScope(TSKNDatabase& Database) : FDatabase(Database) {
        const bool SavedSilentMode = Database.SilentMode();
        Database.SetExclusive(true);
        Database.SetSilentMode(true);
        try {
            Database.Open();
        } catch (...) {
            Database.SetSilentMode(SavedSilentMode);
            throw;
        }
        Database.SetSilentMode(SavedSilentMode);
        if (TSKNBaseSession* Handle = Database.Handle()) Handle->SetSuppressDBHeaderErrors(true);
    }
    ~TOldDatabaseScope() {
        try {
            if (TSKNBaseSession* Handle = FDatabase.Handle())
                Handle->SetSuppressDBHeaderErrors(false);
        } catch (...) {
        }
        try {
            FDatabase.Close();
        } catch (...) {
        }
    }
    TOldDatabaseScope(const TOldDatabaseScope&) = delete;
    TOldDatabaseScope& operator=(const TOldDatabaseScope&) = delete;

private:
    TSKNDatabase& FDatabase;
};

// Copies one table into the new file; false when the user aborted. A failure is a log line
// (with IgnoreErrors) or 20199.
bool CopyOneTable(TSKNDatabase& Old, const std::string& TableName,
                  const std::string& NewDatabaseFileName, std::string& Log,
                  const TSKNCopyDatabaseOptions& Options, int32_t MinProgress,
                  int32_t MaxProgress) {
    bool Continue = true;
    try {
        TSKNTable Table(nullptr);
        Table.SetTableName(TableName);
        Table.SetDatabaseName(Old.DatabaseName());
        Table.SetSessionName(Old.SessionName());
        if (Options.IgnoreErrors) {
            Table.OpenForRepair();
            // A first record page that cannot be read takes only its own records along.
            Table.SetOpensOverUnreadableRecords(true);
        }
        // Fills the restructure definitions with the table's present structure.
        Table.Open();
        Table.Close();
        Table.OnCopyProgress = Options.Progress;
        Table.BeforeCopy = [](TDataSet* DataSet) { TSKNDatabase::IgnoreTableCopyEvent(DataSet); };
        Table.AfterCopy = Table.BeforeCopy;
        // The new file is read by nobody until it is whole, and discarded when the copy fails:
        // its indexes can wait for their records. A repair reads value by value and keeps the
        // indexes record by record, so that a record left out takes nothing else with it.
        const bool AsStored = !Options.IgnoreErrors && SKNCopyAsStored();
        if (AsStored) ++TablesCopiedAsStored;
        Table.CopyTable(TableName, Log, Continue, NewDatabaseFileName, Options.Password.Password,
                        Options.IgnoreErrors, false, true, MinProgress, MaxProgress, AsStored);
    } catch (...) {
        const std::string Message = SKNCurrentExceptionMessage();
        AddLogLine(Log, Format(STableCopyProblem, {TableName, Message}));
        if (!Options.IgnoreErrors)
            throw ESKNException(ecTableCopyProblem, STableCopyProblem, {TableName, Message});
    }
    return Continue;
}

// What each table's copy weighs in the progress: its records times the bytes a record takes,
// as the pages it fills grow; at least 1, so that an empty table moves the bar too. A repair,
// whose tables may not open, and a table that cannot be weighed take the mean of the others
// (1 each when none can be weighed).
constexpr int64_t MaxWeighed = int64_t{1} << 24;

std::vector<int64_t> TableWeights(TSKNDatabase& Old, const TStringList& Names, bool Repair) {
    const int32_t Count = Names.Count();
    std::vector<int64_t> Weights(static_cast<size_t>(Count), 0);
    if (!Repair) {
        for (int32_t Index = 0; Index < Count; ++Index) {
            try {
                TSKNTable Table(nullptr);
                Table.SetTableName(Names.Strings(Index));
                Table.SetDatabaseName(Old.DatabaseName());
                Table.SetSessionName(Old.SessionName());
                Table.Open();
                // Bounded, so that a damaged count cannot overflow the sums.
                const int64_t Records = std::clamp<int64_t>(Table.RecordCount(), 0, MaxWeighed);
                const int64_t Bytes = std::clamp<int64_t>(Table.GetRecordSize(), 1, MaxWeighed);
                Table.Close();
                Weights[static_cast<size_t>(Index)] = std::max<int64_t>(Records * Bytes, 1);
            } catch (...) {
                // Its copy reports the problem; here it only takes the mean.
            }
        }
    }
    int64_t Sum = 0;
    int64_t Weighed = 0;
    for (const int64_t Weight : Weights)
        if (Weight > 0) {
            Sum += Weight;
            ++Weighed;
        }
    const int64_t Mean = Weighed > 0 ? std::max<int64_t>(Sum / Weighed, 1) : 1;
    for (int64_t& Weight : Weights)
        if (Weight == 0) Weight = Mean;
    return Weights;
}

}  // namespace

void SKNSetCopyAsStored(bool AsStored) { AsStoredCopies().store(AsStored); }

void SKNSetCopyPageRunLength(int32_t Pages) { CopyPageRuns().store(std::max(Pages, 1)); }

int32_t SKNCopyPageRunLength() { return CopyPageRuns().load(); }

bool SKNCopyAsStored() { return AsStoredCopies().load(); }

int64_t SKNCopyAsStoredRuns() { return TablesCopiedAsStored; }

void SKNSetFreeSpaceQuery(TSKNFreeSpaceQuery Query) {
    InstalledFreeSpaceQuery().Set(std::move(Query));
}

bool SKNCopyDatabase(TSKNDatabase& Database, const std::string& NewDatabaseFileName,
                     std::string& Log, const TSKNCopyDatabaseOptions& Options) {
    CheckFreeSpace(Database.DatabaseFileName(), NewDatabaseFileName, Options.IgnoreErrors ? 2 : 1);

    TNewDatabase NewDatabase(Database, NewDatabaseFileName, Options);
    try {
        NewDatabase->CreateDatabase();
        NewDatabase->Open();
    } catch (...) {
        const std::string Text = Format(SCreateDatabaseError, {SKNCurrentExceptionMessage()});
        AddLogLine(Log, Text);
        if (!Options.IgnoreErrors) throw ESKNException(ecCopyCreateDatabaseFailed, Text);
        return false;
    }

    {
        // Tables opened for repair are read from a working copy; the others from the file.
        std::optional<TRepairSource> Working;
        if (Options.IgnoreErrors) Working.emplace(Database);
        TSKNDatabase& Source = Working ? Working->Database() : Database;
        TOldDatabaseScope Old(Source);
        TStringList Names;
        try {
            // The engine session's listing raises; a list that cannot be read is no list of
            // every table, so nothing may replace the old file after it.
            Source.Handle()->GetTablesList(Names);
        } catch (...) {
            AddLogLine(Log, Format(STableListUnreadable,
                                   {Database.DatabaseFileName(), SKNCurrentExceptionMessage()}));
            return false;
        }
        // Each table's band of the progress is as wide as its share of the work.
        const std::vector<int64_t> Weights = TableWeights(Source, Names, Options.IgnoreErrors);
        int64_t Total = 0;
        for (const int64_t Weight : Weights) Total += Weight;
        int64_t Before = 0;
        for (int32_t Index = 0; Index < Names.Count(); ++Index) {
            const int64_t After = Before + Weights[static_cast<size_t>(Index)];
            const auto MinProgress = static_cast<int32_t>(Before * 100 / Total);
            const auto MaxProgress = static_cast<int32_t>(After * 100 / Total);
            Before = After;
            if (!CopyOneTable(Source, Names.Strings(Index), NewDatabaseFileName, Log, Options,
                              MinProgress, MaxProgress))
                return false;
        }
    }

    bool Continue = true;
    if (Options.Progress) Options.Progress(&Database, 100, Continue);
    NewDatabase->Close();
    NewDatabase->TruncateDatabase();
    // The tables' commits did not wait for the disk: the whole file does, once, before anyone
    // relies on it (it takes the old file's place next).
    FlushWholeFile(NewDatabaseFileName);
    return Options.IgnoreErrors || Log.empty();
}

void SKNInstallCopyEngine() { SKNSetCopyDatabaseRoutine(SKNCopyDatabase); }

void SKNRemoveCopyEngine() { SKNSetCopyDatabaseRoutine(nullptr); }
