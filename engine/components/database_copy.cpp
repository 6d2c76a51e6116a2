// The database component's whole-file operations that copy every table into a new file:
// compact, repair, password and settings change. The component checks, reports through its
// events or the wait window and replaces the file; the copy itself is the copy engine's.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/installed_hook.h"
#include "engine/components/kept_tables.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/file/commit_journal.h"
#include "engine/storage/file/disk_page_manager.h"
#include "platform/os/format.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {

constexpr const char* SCopyEngineUnavailable =
    "Compacting, repairing and changing the password or settings of a database need the copy "
    "engine, which is not installed";
constexpr const char* SOperationFailed = "Operation %s failed: %s";
constexpr const char* SMaxConnectionsNotPositive = "MaxConnections value must be positive ( >= 0)";
constexpr const char* SUnknownError = "Unknown error";
constexpr const char* SOriginalKept = "The database file before conversion was kept as '%s'";
constexpr const char* SOriginalNotKept =
    "The database file before conversion could not be kept as '%s'";
constexpr const char* SReplaceFailed = "Cannot replace database file '%s' with its new copy: %s";
constexpr const char* STargetExists = "Database file '%s' already exists";
constexpr const char* SCopyNotDeleted = "The temporary file '%s' could not be deleted: %s";

TSKNInstalledHook<TSKNCopyDatabaseRoutine>& InstalledCopyRoutine() {
    static TSKNInstalledHook<TSKNCopyDatabaseRoutine> Routine;
    return Routine;
}

TSKNCopyDatabaseRoutine CurrentCopyRoutine() { return InstalledCopyRoutine().Get(); }

// Deletes a copy that is not to take the database's place, and then the commit journal a
// failed commit of it left beside it (which nothing could ever use once the copy is gone).
bool DeleteCopyFile(const std::string& FileName) {
    const bool Deleted = OSDeleteFile(FileName);
    OSDeleteFile(SKNJournalFileName(FileName));
    return Deleted;
}

void AppendLogLine(std::string& Log, const std::string& Line) {
    if (!Log.empty() && Log.back() != '\n') Log += "\r\n";
    Log += Line;
}

}  // namespace

void SKNSetCopyDatabaseRoutine(TSKNCopyDatabaseRoutine Routine) {
    InstalledCopyRoutine().Set(std::move(Routine));
}

// ---- The relays of the four operations ----------------------------------------------------------

namespace {

struct TCopyEvents {
    TNotifyEvent TSKNDatabase::*Before;
    TSKNProgressEvent TSKNDatabase::*Progress;
    TNotifyEvent TSKNDatabase::*After;
    const char* WaitText;
};

}  // namespace

// The events and wait text of an operation, in the order of TCopyOperation.
static const TCopyEvents& EventsOf(int Operation) {
    static const TCopyEvents Events[] = {
        {&TSKNDatabase::BeforeRepair, &TSKNDatabase::OnRepairProgress, &TSKNDatabase::AfterRepair,
         "Repairing Database..."},
        {&TSKNDatabase::BeforeCompact, &TSKNDatabase::OnCompactProgress,
         &TSKNDatabase::AfterCompact, "Compacting Database..."},
        {&TSKNDatabase::BeforeChangePassword, &TSKNDatabase::OnChangePasswordProgress,
         &TSKNDatabase::AfterChangePassword, "Changing Database Password..."},
        {&TSKNDatabase::BeforeChangeDatabaseSettings,
         &TSKNDatabase::OnChangeDatabaseSettingsProgress,
         &TSKNDatabase::AfterChangeDatabaseSettings, "Changing Database Settings..."},
    };
    return Events[Operation];
}

void TSKNDatabase::BeforeRelay(TCopyOperation Operation) {
    const TCopyEvents& Events = EventsOf(static_cast<int>(Operation));
    if (const TNotifyEvent& Handler = this->*Events.Before) {
        Handler(this);
        return;
    }
    if (FSilentMode) return;
    frmWait = std::make_unique<TSKNWaitDialog>(Events.WaitText);
    // A repair shows its window at once; the others leave it to the window's own delay.
    if (Operation == TCopyOperation::Repair) {
        frmWait->ShowNow();
        frmWait->ProcessMessages();
    }
}

void TSKNDatabase::ProgressRelay(TCopyOperation Operation, int32_t PercentDone, bool& Continue) {
    const TCopyEvents& Events = EventsOf(static_cast<int>(Operation));
    if (const TSKNProgressEvent& Handler = this->*Events.Progress) {
        Handler(this, PercentDone, Continue);
        return;
    }
    if (FSilentMode || !frmWait) return;
    if (Operation == TCopyOperation::Repair) frmWait->ShowNow();
    Continue = frmWait->Progress(PercentDone);
}

void TSKNDatabase::AfterRelay(TCopyOperation Operation) {
    const TCopyEvents& Events = EventsOf(static_cast<int>(Operation));
    if (const TNotifyEvent& Handler = this->*Events.After) {
        Handler(this);
        return;
    }
    if (FSilentMode || !frmWait) return;
    std::unique_ptr<TSKNWaitDialog> Window = std::move(frmWait);
    Window->Close();
}

// ---- The copy -----------------------------------------------------------------------------------

void TSKNDatabase::PrepareCopy(bool OpenFirst) {
    RequireDatabaseName();
    AttachSession(true);
    CheckDatabaseClosed();
    if (!CurrentCopyRoutine()) throw ESKNException(ecCopyEngineUnavailable, SCopyEngineUnavailable);
    if (!OpenFirst) return;
    // Asks for a password or a repair as any open does.
    Open();
    Close();
}

void TSKNDatabase::PrepareRepair() {
    try {
        PrepareCopy(true);
    } catch (const ESKNException& Error) {
        // A page that does not decrypt under the password the file accepted is damaged too.
        if (SKNFileDamageOf(Error) != TSKNFileDamage::Damaged &&
            Error.NativeError != ecPageDecryptionFailed)
            throw;
        if (Connected()) Close();
    }
}

bool TSKNDatabase::CopyDatabase(TCopyOperation Operation, const std::string& NewDatabaseFileName,
                                std::string& Log, const TSKNPassword& NewPassword,
                                int32_t NewPageSize, int32_t NewPageCountInExtent,
                                int32_t NewMaxConnections, bool IgnoreErrors) {
    RequireDatabaseName();
    AttachSession(true);
    CheckDatabaseClosed();
    const TSKNCopyDatabaseRoutine Routine = CurrentCopyRoutine();
    if (!Routine) throw ESKNException(ecCopyEngineUnavailable, SCopyEngineUnavailable);
    // The copy needs the whole file: kept statements let go of their tables.
    SKNReleaseKeptTables();
    Log.clear();
    const bool SavedExclusive = FExclusive;
    const bool SavedSilentMode = FSilentMode;
    BeforeRelay(Operation);
    const TSKNCopyDatabaseOptions Options{
        NewPassword,
        NewPageSize,
        NewPageCountInExtent,
        NewMaxConnections,
        IgnoreErrors,
        [this, Operation](TObject*, int32_t PercentDone, bool& Continue) {
            ProgressRelay(Operation, PercentDone, Continue);
        }};
    bool Result = false;
    try {
        Result = Routine(*this, NewDatabaseFileName, Log, Options);
    } catch (...) {
        FExclusive = SavedExclusive;
        FSilentMode = SavedSilentMode;
        // The copy's own error is the one the caller hears.
        try {
            AfterRelay(Operation);
        } catch (...) {
        }
        throw;
    }
    FExclusive = SavedExclusive;
    FSilentMode = SavedSilentMode;
    AfterRelay(Operation);
    return Result;
}

void TSKNDatabase::ReplaceWithCopy(const std::string& NewFileName, std::string& Log) {
    // The copy takes the mode, and where the system permits the owner, of the file it replaces.
    struct stat Original {};
    if (stat(FDatabaseFileName.c_str(), &Original) == 0) {
        chmod(NewFileName.c_str(), Original.st_mode & 07777);
        if (chown(NewFileName.c_str(), Original.st_uid, Original.st_gid) != 0) {
            // Another owner needs privileges the process may lack; the mode is what counts.
        }
    }
    std::string KeptName;
    if (FConverting) {
        // The file before conversion stays beside the converted one: a second name for it, so
        // the database file's own name never stands empty.
        KeptName = MakeUniqueName(FDatabaseFileName + ".");
        if (link(FDatabaseFileName.c_str(), KeptName.c_str()) != 0)
            throw ESKNException(ecConversionOriginalNotKept, SOriginalNotKept, {KeptName});
    }
    // One step: the name holds either the old file or the whole new one.
    if (!OSReplaceFile(NewFileName, FDatabaseFileName)) {
        const std::string Reason = OSErrorMessage(errno);
        if (!KeptName.empty()) OSDeleteFile(KeptName);
        throw ESKNException(ecCopyReplaceFailed, SReplaceFailed, {FDatabaseFileName, Reason});
    }
    OSFlushFolder(FDatabaseFileName);
    if (!KeptName.empty()) AppendLogLine(Log, Format(SOriginalKept, {KeptName}));
}

std::string TSKNDatabase::NewCopyFileName() const {
    // A name nobody else holds, made in the database's folder so that the copy can take the
    // database file's place in one rename; the next open of the database removes it when a
    // killed copy left it behind.
    return SKNMakeDatabaseCopyFileName(FDatabaseFileName);
}

void TSKNDatabase::RequireNewTarget(const std::string& NewDatabaseFileName) const {
    // A file that holds anything is never overwritten, nor deleted when the copy fails.
    struct stat Status {};
    if (stat(NewDatabaseFileName.c_str(), &Status) == 0 && Status.st_size > 0)
        throw ESKNException(ecCopyTargetExists, STargetExists, {NewDatabaseFileName});
}

void TSKNDatabase::DiscardCopy(const std::string& NewFileName, std::string& Log) {
    if (OSFileExists(NewFileName) && !OSDeleteFile(NewFileName))
        AppendLogLine(Log, Format(SCopyNotDeleted, {NewFileName, OSErrorMessage(errno)}));
    OSDeleteFile(SKNJournalFileName(NewFileName));
}

bool TSKNDatabase::CompactDatabase(const std::string& NewDatabaseFileName) {
    PrepareCopy(true);
    RequireNewTarget(NewDatabaseFileName);
    std::string Log;
    bool Result = false;
    try {
        Result = CopyDatabase(TCopyOperation::Compact, NewDatabaseFileName, Log, FPassword,
                              FPageSize, FPageCountInExtent, FMaxConnections, false);
    } catch (...) {
        DeleteCopyFile(NewDatabaseFileName);
        throw;
    }
    if (!Result) {
        DiscardCopy(NewDatabaseFileName, Log);
        throw ESKNException(ecCompactFailed, SOperationFailed, {"CompactDatabase", Log});
    }
    return true;
}

bool TSKNDatabase::CompactDatabase() {
    PrepareCopy(false);
    const std::string NewFileName = NewCopyFileName();
    std::string Log;
    try {
        // The copy is flushed whole before it takes the file's place; no one reads it before.
        const TSKNCopyFlushedWhole FlushedWhole(NewFileName);
        CompactDatabase(NewFileName);
        ReplaceWithCopy(NewFileName, Log);
    } catch (...) {
        DeleteCopyFile(NewFileName);
        throw;
    }
    return true;
}

bool TSKNDatabase::RepairDatabase(const std::string& NewDatabaseFileName, std::string& Log) {
    PrepareRepair();
    RequireNewTarget(NewDatabaseFileName);
    return CopyDatabase(TCopyOperation::Repair, NewDatabaseFileName, Log, FPassword, FPageSize,
                        FPageCountInExtent, FMaxConnections, true);
}

bool TSKNDatabase::CopyInPlace(TCopyOperation Operation, std::string& Log,
                               const TSKNPassword& NewPassword, int32_t NewPageSize,
                               int32_t NewPageCountInExtent, int32_t NewMaxConnections,
                               bool IgnoreErrors) {
    const std::string NewFileName = NewCopyFileName();
    try {
        bool Copied = false;
        {
            // The copy is flushed whole before it takes the file's place; no one reads it before.
            const TSKNCopyFlushedWhole FlushedWhole(NewFileName);
            Copied = CopyDatabase(Operation, NewFileName, Log, NewPassword, NewPageSize,
                                  NewPageCountInExtent, NewMaxConnections, IgnoreErrors);
        }
        if (Copied) {
            ReplaceWithCopy(NewFileName, Log);
            return true;
        }
    } catch (...) {
        DeleteCopyFile(NewFileName);
        throw;
    }
    DiscardCopy(NewFileName, Log);
    return false;
}

bool TSKNDatabase::RepairDatabase(std::string& Log) {
    PrepareRepair();
    const bool Replaced = CopyInPlace(TCopyOperation::Repair, Log, FPassword, FPageSize,
                                      FPageCountInExtent, FMaxConnections, true);
    if (!Replaced && Log.empty()) Log = SUnknownError;
    return Replaced;
}

std::string TSKNDatabase::RepairDatabase() {
    std::string Log;
    RepairDatabase(Log);
    return Log;
}

bool TSKNDatabase::ChangeDatabaseSettings(std::string& Log, bool IgnoreErrors,
                                          const std::string& NewPassword,
                                          TSKNCryptoAlgorithm NewCryptoAlgorithm,
                                          int32_t NewPageSize, int32_t NewPageCountInExtent,
                                          int32_t NewMaxConnections) {
    PrepareCopy(true);
    if (NewMaxConnections <= 0)
        throw ESKNException(ecMaxConnectionsNotPositive, SMaxConnectionsNotPositive);
    const TSKNPassword Settings(NewPassword, NewCryptoAlgorithm);
    if (!CopyInPlace(TCopyOperation::ChangeSettings, Log, Settings, NewPageSize,
                     NewPageCountInExtent, NewMaxConnections, IgnoreErrors))
        return false;
    SetPassword(NewPassword);
    SetCryptoAlgorithm(NewCryptoAlgorithm);
    return true;
}

std::string TSKNDatabase::ChangePassword(const std::string& NewPassword,
                                         TSKNCryptoAlgorithm NewCryptoAlgorithm) {
    PrepareCopy(false);
    std::string Log;
    const TSKNPassword Settings(NewPassword, NewCryptoAlgorithm);
    if (CopyInPlace(TCopyOperation::ChangePassword, Log, Settings, FPageSize, FPageCountInExtent,
                    FMaxConnections, false)) {
        SetPassword(NewPassword);
        SetCryptoAlgorithm(NewCryptoAlgorithm);
    }
    return Log;
}

std::string TSKNDatabase::ChangePassword(const std::string& NewPassword) {
    return ChangePassword(NewPassword, CryptoAlgorithm());
}

// ---- An executable database ---------------------------------------------------------------------

namespace {

constexpr const char* SExecutableFailed = "Cannot write executable database '%s': %s (%s)";
constexpr const char* SExecutableOverSource =
    "Executable database '%s' would replace the file it is made from";

// An open file handle, closed with the scope.
class TFileScope {
public:
    explicit TFileScope(int Handle) : FHandle(Handle) {}
    ~TFileScope() {
        if (FHandle >= 0) OSCloseFile(FHandle);
    }
    TFileScope(const TFileScope&) = delete;
    TFileScope& operator=(const TFileScope&) = delete;
    int Handle() const { return FHandle; }

private:
    int FHandle;
};

[[noreturn]] void RaiseExecutableFailed(const std::string& ExeDbFileName,
                                        const std::string& FileName) {
    throw ESKNException(ecExecutableDatabaseFailed, SExecutableFailed,
                        {ExeDbFileName, FileName, OSErrorMessage(errno)});
}

int OpenOrRaise(const std::string& FileName, TOSFileAccess Access, TOSFileShare Share,
                TOSFileDisposition Disposition, const std::string& ExeDbFileName) {
    const int Handle = OSOpenFile(FileName, Access, Share, Disposition);
    if (Handle < 0) RaiseExecutableFailed(ExeDbFileName, FileName);
    return Handle;
}

// Appends the whole of Source to Dest from Position on; answers the position after it.
int64_t AppendWholeFile(int Source, const std::string& SourceName, int Dest, int64_t Position,
                        const std::string& ExeDbFileName) {
    std::vector<uint8_t> Buffer(1 << 20);
    for (int64_t Offset = 0;;) {
        const int64_t Read =
            OSReadAt(Source, Buffer.data(), static_cast<int64_t>(Buffer.size()), Offset);
        if (Read < 0) RaiseExecutableFailed(ExeDbFileName, SourceName);
        if (Read == 0) return Position;
        if (OSWriteAt(Dest, Buffer.data(), Read, Position) != Read)
            RaiseExecutableFailed(ExeDbFileName, ExeDbFileName);
        Offset += Read;
        Position += Read;
    }
}

}  // namespace

void TSKNDatabase::MakeExecutableDatabase(const std::string& ExeStubFileName,
                                          const std::string& ExeDbFileName) {
    // Creating the new file would empty a source before it is read.
    if (OSSameFile(ExeDbFileName, FDatabaseFileName) || OSSameFile(ExeDbFileName, ExeStubFileName))
        throw ESKNException(ecExecutableDatabaseOverSource, SExecutableOverSource, {ExeDbFileName});
    TFileScope Database(OpenOrRaise(FDatabaseFileName, TOSFileAccess::Read, TOSFileShare::DenyWrite,
                                    TOSFileDisposition::OpenExisting, ExeDbFileName));
    TFileScope Stub(OpenOrRaise(ExeStubFileName, TOSFileAccess::Read, TOSFileShare::DenyNone,
                                TOSFileDisposition::OpenExisting, ExeDbFileName));
    TFileScope Exe(OpenOrRaise(ExeDbFileName, TOSFileAccess::Write, TOSFileShare::Exclusive,
                               TOSFileDisposition::CreateAlways, ExeDbFileName));
    try {
        const int64_t StubEnd =
            AppendWholeFile(Stub.Handle(), ExeStubFileName, Exe.Handle(), 0, ExeDbFileName);
        AppendWholeFile(Database.Handle(), FDatabaseFileName, Exe.Handle(), StubEnd, ExeDbFileName);
        if (!OSFlush(Exe.Handle())) RaiseExecutableFailed(ExeDbFileName, ExeDbFileName);
    } catch (...) {
        OSDeleteFile(ExeDbFileName);
        throw;
    }
}
