// The shared object of one database file.

#include "engine/storage/tables/disk_database.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include "engine/storage/core/base_session.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/retry.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/free_space_maps.h"
#include "engine/storage/file/system_files.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/locks.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/string_list.h"

namespace {

constexpr int32_t EngineSessionID = -2;
constexpr const char* PointerIsNilMessage = "Pointer is nil";

using TGuard = std::lock_guard<std::recursive_mutex>;

// A page or extent size the file's 16-bit header field can hold, or 20237.
uint16_t StoredSize(int32_t Value) {
    if (Value < 1 || Value > std::numeric_limits<uint16_t>::max())
        throw ESKNException(ecDatabaseFormatInvalid, "Invalid database format");
    return static_cast<uint16_t>(Value);
}

}  // namespace

TSKNDiskDatabaseData::TSKNDiskDatabaseData() = default;

TSKNDiskDatabaseData::~TSKNDiskDatabaseData() {
    TGuard Guard(FCSect);
    // The table objects go while the file they work on is still open; each one takes itself
    // out of the list as it goes.
    while (!FTableDataList.empty()) {
        std::unique_ptr<TSKNTableData> First = std::move(FTableDataList.front());
        FTableDataList.erase(FTableDataList.begin());
        First.reset();
    }
    CloseDatabaseFile();
}

TSKNDiskPageManager* TSKNDiskDatabaseData::DiskPageManager() const {
    return static_cast<TSKNDiskPageManager*>(FPageManager.get());
}

TSKNDiskPageManager& TSKNDiskDatabaseData::OpenPageManager(int32_t NativeErrorCode) const {
    TSKNDiskPageManager* Manager = DiskPageManager();
    if (Manager == nullptr) throw ESKNException(NativeErrorCode, PointerIsNilMessage);
    return *Manager;
}

TSKNTableListFile& TSKNDiskDatabaseData::OpenTableList(int32_t NativeErrorCode) const {
    if (!FTableListFile) throw ESKNException(NativeErrorCode, PointerIsNilMessage);
    return *FTableListFile;
}

bool TSKNDiskDatabaseData::RepairMarked() const {
    const TSKNDiskPageManager* Manager = DiskPageManager();
    return Manager != nullptr && Manager->RepairMarked();
}

bool TSKNDiskDatabaseData::Encrypted() const {
    const TSKNDiskPageManager* Manager = DiskPageManager();
    return Manager != nullptr && Manager->Encrypted();
}

// Creating, opening and closing the file -------------------------------------------------------

void TSKNDiskDatabaseData::CreateDatabase() {
    TGuard Guard(FCSect);
    assert(FSessionList.empty() && !IsOpened());
    const uint16_t PageSize = StoredSize(FPageSize);
    const uint16_t ExtentPageCount = StoredSize(FPageCountInExtent);
    auto Manager = std::make_unique<TSKNDiskPageManager>(&FOptions);
    try {
        // Built under a name of its own and moved into place whole: a crash leaves the old
        // file or a complete new one.
        Manager->BeginCreateDatabase(FDatabaseName, FPassword, PageSize, ExtentPageCount);
        TSKNSystemDirectory Directory(Manager.get());
        TSKNActiveSessionsFile Sessions(Manager.get(), &FOptions);
        TSKNTableListFile Tables(Manager.get());
        Directory.CreateDirectory();
        Directory.CreateFile(dbftActiveSessionsList, Sessions.CreateFile(FMaxSessionCount));
        Directory.CreateFile(dbftTablesList, Tables.CreateFile());
        Directory.SaveDirectory();
        Manager->ApplyChanges(EngineSessionID);
        Manager->FinishCreateDatabase();
    } catch (...) {
        // Nothing of a failed creation may stay pending in the page store it leaves.
        try {
            Manager->CancelChanges(EngineSessionID);
        } catch (...) {
        }
        Manager->CloseDatabase();
        throw;
    }
    // The next ConnectSession opens the file.
    Manager->CloseDatabase();
}

bool TSKNDiskDatabaseData::OpenDatabaseFile(TSKNBaseSession* Session) {
    FMultiUser = Session->MultiUser();
    bool RepairNeeded = false;
    try {
        FPageManager = std::make_unique<TSKNDiskPageManager>(&FOptions);
        TSKNDiskPageManager& Manager = *DiskPageManager();
        bool ReadOnly = FReadOnly;
        bool MultiUser = FMultiUser;
        Manager.OpenDatabase(FDatabaseName, FPassword, ReadOnly, RepairNeeded, Session->Exclusive(),
                             MultiUser);
        FReadOnly = ReadOnly;
        FMultiUser = MultiUser;

        FPassword = Manager.Password();
        FPageSize = Manager.PageSize();
        FPageCountInExtent = Manager.DBHeader().PageCountInExtent;

        FSystemDir = std::make_unique<TSKNSystemDirectory>(&Manager);
        if (Session->ForRepair()) {
            OpenSystemFilesForRepair(Session->MaxSessionCount());
        } else {
            FSystemDir->LoadDirectory();
            FActiveSessionsFile = std::make_unique<TSKNActiveSessionsFile>(&Manager, &FOptions);
            FActiveSessionsFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftActiveSessionsList));
            FTableListFile = std::make_unique<TSKNTableListFile>(&Manager);
            FTableListFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftTablesList));
            FTableListFile->Load();
        }
        FMaxSessionCount = FActiveSessionsFile->MaxSessionCount();
        FTableLockManager =
            std::make_unique<TSKNDatabaseTableLockManager>(FMaxSessionCount, &Manager, &FOptions);
    } catch (...) {
        CloseDatabaseFile();
        throw;
    }
    return RepairNeeded;
}

void TSKNDiskDatabaseData::OpenSystemFilesForRepair(int32_t MaxSessionCount) {
    TSKNDiskPageManager& Manager = *DiskPageManager();
    std::exception_ptr DirectoryError;
    int32_t TablesPageNo = -1;
    int32_t SessionsPageNo = -1;
    try {
        FSystemDir->LoadDirectory();
        TablesPageNo = FSystemDir->GetFileFirstPageNo(dbftTablesList);
        SessionsPageNo = FSystemDir->GetFileFirstPageNo(dbftActiveSessionsList);
    } catch (const ESKNException&) {
        DirectoryError = std::current_exception();
    }
    // The table list the directory names; else the one chain of table-list pages that reads
    // whole. Without it no table can be named, so nothing can be saved: the directory's own
    // error (or the list's) is the one told.
    const auto OpenTables = [&Manager, this](int32_t StartPageNo) {
        if (StartPageNo < 0)
            throw ESKNException(ecTableListClosedForOpen, "The file names no table list");
        auto Tables = std::make_unique<TSKNTableListFile>(&Manager);
        Tables->OpenFile(StartPageNo);
        Tables->Load();
        FTableListFile = std::move(Tables);
    };
    try {
        OpenTables(TablesPageNo);
    } catch (const ESKNException&) {
        if (!DirectoryError) DirectoryError = std::current_exception();
        std::vector<int32_t> Readable;
        for (const int32_t StartPageNo : SKNFindInternalFileStarts(Manager, ptTableList)) {
            try {
                OpenTables(StartPageNo);
                Readable.push_back(StartPageNo);
            } catch (const ESKNException&) {
            }
        }
        // Two lists that both read whole leave no way to tell the file's own.
        if (Readable.size() != 1) std::rethrow_exception(DirectoryError);
        OpenTables(Readable.front());
    }
    FActiveSessionsFile = std::make_unique<TSKNActiveSessionsFile>(&Manager, &FOptions);
    const auto OpenSessions = [this](int32_t StartPageNo) {
        if (StartPageNo < 0) return false;
        try {
            FActiveSessionsFile->OpenFile(StartPageNo);
            if (FActiveSessionsFile->MaxSessionCount() > 0) return true;
        } catch (const ESKNException&) {
        }
        FActiveSessionsFile->CloseFile();
        return false;
    };
    if (OpenSessions(SessionsPageNo)) return;
    for (const int32_t StartPageNo : SKNFindInternalFileStarts(Manager, ptActiveSessionList))
        if (StartPageNo != SessionsPageNo && OpenSessions(StartPageNo)) return;
    // The slots only keep other connections out, and nobody else uses the working copy: a new
    // file serves.
    const int32_t Created = FActiveSessionsFile->CreateFile(std::max(MaxSessionCount, 1));
    Manager.ApplyChanges(EngineSessionID);
    FActiveSessionsFile->OpenFile(Created);
}

void TSKNDiskDatabaseData::CloseDatabaseFile() noexcept {
    FKnownLocksFiles.clear();
    FKnownKeysRepeat.clear();
    FSystemDir.reset();
    FTableListFile.reset();
    FActiveSessionsFile.reset();
    FTableLockManager.reset();
    FSingleUserConnected = false;
    if (TSKNDiskPageManager* Manager = DiskPageManager()) {
        try {
            Manager->CloseDatabase();
        } catch (...) {
        }
    }
    FPageManager.reset();
}

// Sessions ------------------------------------------------------------------------------------

void TSKNDiskDatabaseData::ConnectSession(TSKNBaseSession* Session) {
    TGuard Guard(FCSect);
    if (!IsOpened()) {
        Session->SetRepairNeeded(OpenDatabaseFile(Session));
        Session->SetMultiUser(FMultiUser);
    }
    try {
        if (Session->MultiUser() != FMultiUser)
            throw ESKNException(
                ecSessionModesMixed,
                "Cannot open database in multi-user and signle-user mode at the same time");
        if (FMultiUser) {
            Session->SetSessionID(FActiveSessionsFile->MultiUserConnect());
        } else {
            Session->SetSessionID(0);
            if (!FSingleUserConnected) {
                FSingleUserConnected = FActiveSessionsFile->SingleUserConnect();
                // Another connection holds a slot: this one may read only.
                if (!FSingleUserConnected) FReadOnly = true;
            }
        }
    } catch (...) {
        // A file opened for nobody is closed again at once.
        if (FSessionList.empty()) CloseDatabaseFile();
        throw;
    }
    FSessionList.push_back(Session);
}

bool TSKNDiskDatabaseData::ConnectionLost() const {
    const TSKNDiskPageManager* Manager = DiskPageManager();
    return Manager != nullptr && Manager->DatabaseFile().ConnectionLost();
}

void TSKNDiskDatabaseData::ReleaseSessionSlot(TSKNBaseSession* Session) {
    // The slots went with the lost connection's locks.
    if (ConnectionLost()) return;
    try {
        if (Session->MultiUser()) {
            FActiveSessionsFile->MultiUserDisconnect(Session->SessionID());
        } else if (FSingleUserConnected && FSessionList.size() == 1) {
            FActiveSessionsFile->SingleUserDisconnect();
            FSingleUserConnected = false;
        }
    } catch (...) {
        if (!DesignTimeMode) throw;
    }
}

void TSKNDiskDatabaseData::DisconnectSession(TSKNBaseSession* Session) {
    TGuard Guard(FCSect);
    auto It = std::find(FSessionList.begin(), FSessionList.end(), Session);
    const bool Connected = It != FSessionList.end();
    const bool Last = Connected && FSessionList.size() == 1;

    std::exception_ptr RollbackError;
    if (Connected && Session->InTransaction() && (Last || Session->MultiUser())) {
        try {
            Session->Rollback();
        } catch (...) {
            RollbackError = std::current_exception();
        }
    }
    // A session that never connected holds no slot: releasing one for it would free another
    // connection's slot.
    if (Connected) {
        ReleaseSessionSlot(Session);
        FSessionList.erase(std::find(FSessionList.begin(), FSessionList.end(), Session));
    }
    if (FSessionList.empty()) CloseDatabaseFile();
    if (RollbackError) std::rethrow_exception(RollbackError);
}

void TSKNDiskDatabaseData::FreeIfNoSessionsConnected() {
    bool Empty = false;
    {
        TGuard Guard(FCSect);
        Empty = FSessionList.empty();
    }
    if (Empty) delete this;
}

// Tables --------------------------------------------------------------------------------------

void TSKNDiskDatabaseData::GetTablesList(TStrings& List) {
    TGuard Guard(FCSect);
    std::vector<std::string> Names;
    OpenTableList(ecTableListClosedForNames).GetTablesList(Names);
    for (const auto& Name : Names) List.Add(Name);
}

TSKNTableData* TSKNDiskDatabaseData::CreateTableData(TSKNCursor* Cursor) {
    TGuard Guard(FCSect);
    auto Table = std::make_unique<TSKNDiskTableData>(this);
    Table->SetTableName(Cursor->TableName());
    return AddTableData(std::move(Table));
}

// Other connections change the list in the file (each under the table-list lock the caller
// holds), so every use reads it afresh: a table they added is found, and a save never drops
// their tables.
TSKNTableListFile& TSKNDiskDatabaseData::CurrentTableList(int32_t NativeErrorCode) {
    TSKNTableListFile& List = OpenTableList(NativeErrorCode);
    List.Load();
    return List;
}

void TSKNDiskDatabaseData::AddTableToList(int32_t TableID, const std::string& TableName,
                                          int32_t MetadataFilePageNo, int32_t MostUpdatedFilePageNo,
                                          int32_t LocksFilePageNo) {
    TGuard Guard(FCSect);
    TSKNTableListFile& List = CurrentTableList(ecTableListClosedForAdd);
    List.AddTable(TableID, TableName, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
    List.Save();
}

void TSKNDiskDatabaseData::OpenTableFromList(const std::string& TableName, int32_t& TableID,
                                             int32_t& MetadataFilePageNo,
                                             int32_t& MostUpdatedFilePageNo,
                                             int32_t& LocksFilePageNo) {
    TGuard Guard(FCSect);
    CurrentTableList(ecTableListClosedForOpen)
        .OpenTable(TableName, TableID, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
}

const TSKNTableLocksFile* TSKNDiskDatabaseData::KnownLocksFile(int32_t TableID,
                                                               int32_t LocksFilePageNo) {
    TGuard Guard(FCSect);
    const auto Known = FKnownLocksFiles.find(TableID);
    if (Known == FKnownLocksFiles.end() || Known->second->StartPageNo() != LocksFilePageNo)
        return nullptr;
    return Known->second.get();
}

void TSKNDiskDatabaseData::RememberLocksFile(int32_t TableID, const TSKNTableLocksFile& File) {
    TGuard Guard(FCSect);
    auto Copy = std::make_unique<TSKNTableLocksFile>(DiskPageManager());
    Copy->OpenFileAs(File);
    FKnownLocksFiles[TableID] = std::move(Copy);
}

void TSKNDiskDatabaseData::ForgetLocksFile(int32_t TableID) {
    TGuard Guard(FCSect);
    FKnownLocksFiles.erase(TableID);
}

bool TSKNDiskDatabaseData::KnownKeysRepeat(int32_t IndexID, int32_t RootPageNo, bool& Repeat) {
    TGuard Guard(FCSect);
    const auto Known = FKnownKeysRepeat.find(IndexID);
    if (Known == FKnownKeysRepeat.end() || Known->second.first != RootPageNo) return false;
    Repeat = Known->second.second;
    return true;
}

void TSKNDiskDatabaseData::RememberKeysRepeat(int32_t IndexID, int32_t RootPageNo, bool Repeat) {
    TGuard Guard(FCSect);
    FKnownKeysRepeat[IndexID] = {RootPageNo, Repeat};
}

void TSKNDiskDatabaseData::RemoveTableFromList(const std::string& TableName) {
    TGuard Guard(FCSect);
    TSKNTableListFile& List = CurrentTableList(ecTableListClosedForRemove);
    List.RemoveTable(TableName);
    List.Save();
}

void TSKNDiskDatabaseData::RenameTableInList(const std::string& TableName,
                                             const std::string& NewTableName) {
    TGuard Guard(FCSect);
    TSKNTableListFile& List = CurrentTableList(ecTableListClosedForRename);
    List.RenameTable(TableName, NewTableName);
    List.Save();
}

int32_t TSKNDiskDatabaseData::GetNewObjectId() {
    TGuard Guard(FCSect);
    return OpenPageManager(ecDatabaseClosedForNewObjectID).GetNextObjectID(FTryCount, FDelayMS);
}

// Transactions --------------------------------------------------------------------------------

void TSKNDiskDatabaseData::Commit(int32_t SessionID, bool DoFlushBuffers) {
    std::unique_lock<std::recursive_mutex> Lock(FCSect);
    TSKNDiskPageManager* Manager = DiskPageManager();
    // Refused before any lock is taken once a commit of the open file failed.
    if (Manager != nullptr) Manager->CheckCommitsAllowed();
    const bool LockSteps = FMultiUser && FTableLockManager != nullptr;
    // The lock steps wait for other processes with this object's lock left, so the process's
    // other sessions go on meanwhile.
    if (LockSteps && !FTableLockManager->AddRWLocksBeforeCommit(SessionID, &Lock))
        throw ESKNException(ecCommitLocksFailed,
                            "Cannot commit changes. Locks of modified tables failed");
    // A durable commit is on the disk once ApplyChanges returns: its committed header was
    // flushed. A commit with nothing to write still flushes what earlier commits left in the
    // system's buffers.
    const bool Written = Manager != nullptr && Manager->ApplyChanges(SessionID, DoFlushBuffers);
    // A commit that failed above keeps its locks: its changes are still pending. From here on
    // the transaction is over whatever fails: a failed flush is told after its locks went.
    bool FlushFailed = false;
    std::string FlushFailure;
    if (DoFlushBuffers && !Written) {
        try {
            FlushBuffers();
        } catch (const Exception& E) {
            FlushFailed = true;
            FlushFailure = E.Message();
        }
    }
    if (LockSteps && !FTableLockManager->ClearTransactionLocks(SessionID, &Lock))
        throw ESKNException(ecTransactionLocksNotCleared,
                            "Changes committed, but the transaction's table locks could not be "
                            "released");
    if (FlushFailed)
        throw ESKNException(ecCommittedButNotFlushed,
                            "Transaction ended, but the database file's buffers could not be "
                            "flushed: %s",
                            {FlushFailure});
}

void TSKNDiskDatabaseData::Rollback(int32_t SessionID) {
    std::unique_lock<std::recursive_mutex> Lock(FCSect);
    // The changes are given up whatever became of the locks; what failed is told afterwards.
    bool Cleared = true;
    std::exception_ptr ClearError;
    if (FMultiUser && FTableLockManager) {
        try {
            Cleared = FTableLockManager->ClearTransactionLocks(SessionID, &Lock);
        } catch (...) {
            ClearError = std::current_exception();
        }
    }
    TSKNDatabaseData::Rollback(SessionID);
    if (ClearError) std::rethrow_exception(ClearError);
    if (!Cleared)
        throw ESKNException(ecTransactionLocksNotCleared,
                            "Changes rolled back, but the transaction's table locks could not be "
                            "released");
}

void TSKNDiskDatabaseData::FlushBuffers() {
    TGuard Guard(FCSect);
    if (TSKNDiskPageManager* Manager = DiskPageManager())
        Manager->DatabaseFile().FlushFileBuffers();
}

// File-wide operations ------------------------------------------------------------------------

void TSKNDiskDatabaseData::TruncateDatabase() {
    TGuard Guard(FCSect);
    OpenPageManager(ecDatabaseClosedForTruncate).TruncateDatabase();
}

int32_t TSKNDiskDatabaseData::GetDBFileConnectionsCount() {
    TGuard Guard(FCSect);
    if (!FActiveSessionsFile) throw ESKNException(ecSessionsFileMissing, PointerIsNilMessage);
    return FActiveSessionsFile->GetDBFileConnectionsCount();
}

void TSKNDiskDatabaseData::LockTables() {
    std::unique_lock<std::recursive_mutex> Lock(FCSect);
    OpenPageManager(ecDatabaseClosedForTablesLock);
    // Waited for with this object's lock left, so the process's other sessions go on; the file
    // may close meanwhile, so each try asks for it again.
    const TSKNRetryPacing Pacing{.TryCount = FOptions.LockTablesTryCount,
                                 .DelayMS = FOptions.LockTablesDelayMS,
                                 .LeftWhilePausing = &Lock};
    if (!RetryCall(Pacing,
                   [&] { return OpenPageManager(ecDatabaseClosedForTablesLock).LockTables(); }))
        throw ESKNException(ecDatabaseTablesLocked, "Database tables are locked");
}

void TSKNDiskDatabaseData::UnlockTables() {
    TGuard Guard(FCSect);
    if (!OpenPageManager(ecDatabaseClosedForTablesUnlock).UnlockTables())
        throw ESKNException(ecDatabaseTablesNotUnlocked, "Cannot unlock database tables");
}

bool TSKNDiskDatabaseData::GetSuppressDBHeaderErrors() {
    TGuard Guard(FCSect);
    TSKNDiskPageManager* Manager = DiskPageManager();
    return Manager != nullptr && Manager->FreeSpaceManager() != nullptr &&
           Manager->FreeSpaceManager()->SuppressDBHeaderErrors();
}

void TSKNDiskDatabaseData::SetSuppressDBHeaderErrors(bool Value) {
    TGuard Guard(FCSect);
    TSKNDiskPageManager* Manager = DiskPageManager();
    if (Manager != nullptr && Manager->FreeSpaceManager() != nullptr)
        Manager->FreeSpaceManager()->SetSuppressDBHeaderErrors(Value);
}
