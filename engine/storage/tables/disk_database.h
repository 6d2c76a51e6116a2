// The disk kind of the shared database object: one database file in the process. It creates
// the file, opens it when its first session connects and closes it when its last session
// disconnects; while the file is open it owns the disk page manager, the system directory, the
// active-sessions file, the table list and the table and record lock manager. It gives each
// session its ID (its slot in multi-user mode, 0 in single-user mode), keeps the table list for
// the disk tables, and wraps commit and rollback in the multi-user lock steps.
// Invariants: the file objects exist exactly while the file is open; every session in the list
// connected in the object's mode; a commit refused before it writes (its locks, the header lock,
// its journal) keeps the changes pending; a commit that fails once it has begun to write is
// undone from its journal where it can be, and sets the repair-needed mark, after which every
// commit is refused (30560) until the file is opened again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/storage_options.h"
#include "engine/storage/tables/database_data.h"

class TSKNActiveSessionsFile;
class TSKNDatabaseTableLockManager;
class TSKNDiskPageManager;
class TSKNSystemDirectory;
class TSKNTableListFile;
class TSKNTableLocksFile;

class TSKNDiskDatabaseData : public TSKNDatabaseData {
public:
    // No file open; a new file gets 4096-byte pages, 8 pages per extent and 500 session slots
    // unless the creator sets other values.
    TSKNDiskDatabaseData();
    // Frees the table objects, then closes the file when it is still open; never raises.
    ~TSKNDiskDatabaseData() override;

    // The first session opens the file (its mode, exclusive flag and the object's password and
    // read-only flag) and learns whether it needs repair and which mode the file opened in.
    // 20235 for a session of the other mode; 20094 (from the active-sessions file) when no slot
    // is free. A session that fails to connect is not in the list, and the file is closed again
    // when no other session uses it.
    void ConnectSession(TSKNBaseSession* Session) override;
    // Releases the session's slot (failures count only outside design-time mode; after a lost
    // connection there is no slot left to release) and takes the session out of the list. A session
    // still in a transaction is rolled back first when it is the last one or has a slot of its own
    // (multi-user), so its pending changes and transaction locks never pass to a later session. The
    // last session closes the file.
    void DisconnectSession(TSKNBaseSession* Session) override;
    // REQUIRES: the object was created with new and nothing uses it after a free.
    void FreeIfNoSessionsConnected() override;
    // The table list as the file holds it now. 20173 when the file is not open.
    void GetTablesList(TStrings& List) override;
    // Creates the database file with its directory, active-sessions file and table list, and
    // leaves it closed (also after a failure). The file is built under a temporary name in the
    // same folder and moved into place whole, so a failure or a crash leaves the file that was
    // there before. 20237 for a page size or extent size the file cannot hold; 10461 when a
    // file of that name is open elsewhere (it stays as it is).
    // REQUIRES: no session is connected.
    void CreateDatabase() override;
    // A new disk table object named after the cursor's table, closed, in the table list.
    TSKNTableData* CreateTableData(TSKNCursor* Cursor) override;
    // The file's next object ID: 1, 2, 3, ... on a new read-write file. 20109 when the file is
    // not open.
    int32_t GetNewObjectId() override;
    // Multi-user: the session's transaction table locks are turned into write locks first
    // (20233 when they cannot be had: nothing is written and the changes stay pending), and
    // given up after the pages are written: 30540 when they could not all be, the changes being
    // committed. DoFlushBuffers makes the commit durable: the page manager flushes between its
    // steps, and the file is flushed after the write. 30560 once a commit of the open file
    // failed. The lock waits leave this object's lock, so the process's other sessions go on
    // meanwhile.
    void Commit(int32_t SessionID, bool DoFlushBuffers) override;
    // Multi-user: the session's transaction locks go first; then its page changes are
    // cancelled and every open table rolls back, also when the locks could not be given up,
    // which is told afterwards (30540, or the release's own error).
    void Rollback(int32_t SessionID) override;
    // Nothing when the file is not open.
    void FlushBuffers() override;

    // Cuts the free pages at the end of the file. 20154 when the file is not open.
    void TruncateDatabase();
    // Connections holding a slot in the file, other processes' included. 20163 when the file
    // is not open.
    int32_t GetDBFileConnectionsCount();
    // The file's table-list lock, waited for as the options say, with this object's lock left
    // during the pauses: 20210 when it cannot be had.
    // UnlockTables: 20211 when it cannot be released. 20188 / 20273 when the file is not open.
    void LockTables();
    void UnlockTables();
    // Whether header errors of the file are suppressed (for repair). Only while the file is
    // open: False and ignored otherwise.
    bool GetSuppressDBHeaderErrors();
    void SetSuppressDBHeaderErrors(bool Value);

    // The table list on behalf of the disk tables, each under the object's lock. The changing
    // ones save the list (for the engine's session -2; the caller applies its changes).
    // Without an open table list: 20184, 20129, 20130 and 20131, "Pointer is nil".
    void AddTableToList(int32_t TableID, const std::string& TableName, int32_t MetadataFilePageNo,
                        int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo);
    void OpenTableFromList(const std::string& TableName, int32_t& TableID,
                           int32_t& MetadataFilePageNo, int32_t& MostUpdatedFilePageNo,
                           int32_t& LocksFilePageNo);
    void RemoveTableFromList(const std::string& TableName);
    void RenameTableInList(const std::string& TableName, const std::string& NewTableName);
    // The locks files of the tables opened here, by table ID: a table's locks file keeps its
    // pages from the table's creation to its deletion, and a table ID is never given twice in a
    // file (the list is read only after an unfinished commit has been undone), so a table that
    // the list gives with the same ID and locks file page opens its locks file from here
    // without reading the file. KnownLocksFile answers nullptr for a table not known so, or
    // known with another page. Under the object's lock; forgotten when the file closes.
    const TSKNTableLocksFile* KnownLocksFile(int32_t TableID, int32_t LocksFilePageNo);
    void RememberLocksFile(int32_t TableID, const TSKNTableLocksFile& File);
    void ForgetLocksFile(int32_t TableID);
    // Whether keys without a null repeat in a unique index (TSKNIndexDef::KeysRepeat), by the
    // index's object ID, as a read of the index found when its table was opened here: an index
    // keeps its ID and root page for life (a build makes a new one, outside any transaction),
    // and inserts and changes refuse a key already there, so a table opened again is not read
    // through again. KnownKeysRepeat answers false for an index not known so, or known with
    // another root page. Under the object's lock; forgotten when the file closes.
    bool KnownKeysRepeat(int32_t IndexID, int32_t RootPageNo, bool& Repeat);
    void RememberKeysRepeat(int32_t IndexID, int32_t RootPageNo, bool Repeat);

    bool IsOpened() const { return FPageManager != nullptr; }
    // The repair-needed mark of the open file: a commit failed or an interrupted one was found,
    // and commits are refused until the file is opened again. False while it is closed.
    bool RepairMarked() const;
    // The open file's handle had to be opened again and its locks were lost with the old one:
    // every operation on the file raises 30539 until the last session has disconnected.
    bool ConnectionLost() const;
    // The password given for opening or creating; after an open, the file's (with its cipher).
    TSKNPassword& Password() { return FPassword; }
    void SetPassword(const TSKNPassword& Value) { FPassword = Value; }
    // Whether the open file is encrypted; False while it is closed.
    bool Encrypted() const;
    int32_t MaxSessionCount() const { return FMaxSessionCount; }
    void SetMaxSessionCount(int32_t Value) { FMaxSessionCount = Value; }
    int32_t PageSize() const { return FPageSize; }
    void SetPageSize(int32_t Value) { FPageSize = Value; }
    int32_t PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(int32_t Value) { FPageCountInExtent = Value; }
    // Whether this object holds every slot of the active-sessions file.
    bool SingleUserConnected() const { return FSingleUserConnected; }
    // nullptr while the file is closed.
    TSKNDiskPageManager* DiskPageManager() const;
    TSKNDatabaseTableLockManager* TableLockManager() const { return FTableLockManager.get(); }
    // The waits of this object and of the file objects it makes, which read them at every wait,
    // so a change reaches an open file's next wait.
    const TSKNStorageOptions& Options() const { return FOptions; }
    // REQUIRES: no other thread waits on this object's file meanwhile.
    void SetOptions(const TSKNStorageOptions& Value) { FOptions = Value; }

private:
    // Opens the file for the first session and answers whether it needs repair; a failure
    // closes everything again and passes on.
    bool OpenDatabaseFile(TSKNBaseSession* Session);
    // A repair's opening of the table list and the sessions file (see ForRepair).
    void OpenSystemFilesForRepair(int32_t MaxSessionCount);
    // Frees the file objects and closes the file; never raises.
    void CloseDatabaseFile() noexcept;
    // Gives up the slot (or the slots) a connected session holds.
    void ReleaseSessionSlot(TSKNBaseSession* Session);
    // The page manager of the open file, or NativeErrorCode when the file is closed.
    TSKNDiskPageManager& OpenPageManager(int32_t NativeErrorCode) const;
    TSKNTableListFile& OpenTableList(int32_t NativeErrorCode) const;
    // The open table list, read again from the file.
    TSKNTableListFile& CurrentTableList(int32_t NativeErrorCode);

    // Declared first: the file objects that link it go before it. The page manager, which the
    // base holds, is gone by then too: the destructor closes the file.
    TSKNStorageOptions FOptions;
    std::unique_ptr<TSKNSystemDirectory> FSystemDir;
    std::unique_ptr<TSKNActiveSessionsFile> FActiveSessionsFile;
    std::unique_ptr<TSKNTableListFile> FTableListFile;
    TSKNPassword FPassword;
    int32_t FMaxSessionCount = 500;
    int32_t FPageSize = 4096;
    int32_t FPageCountInExtent = 8;
    std::unique_ptr<TSKNDatabaseTableLockManager> FTableLockManager;
    std::map<int32_t, std::unique_ptr<TSKNTableLocksFile>> FKnownLocksFiles;
    // By index ID: the root page and whether keys repeat.
    std::map<int32_t, std::pair<int32_t, bool>> FKnownKeysRepeat;
    bool FSingleUserConnected = false;
};
