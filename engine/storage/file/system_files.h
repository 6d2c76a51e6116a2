// The database-wide internal files and each table's locks file. The system directory (always
// at page 2) says where the table list and the active-sessions file start; the table list
// names every table with the first pages of its files; the active-sessions file hands every
// connection a slot byte, held locked while the connection lasts; a table-locks file holds,
// for M sessions, six rows of M lock bytes and then M stored record IDs (12 x M bytes).
// Multi-step work on the two shared files runs only under the file's whole-file lock, and
// that lock is released before any error is raised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/core/containers.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/file/internal_files.h"
#include "engine/storage/file/storage_options.h"

class TSKNDiskPageManager;

inline constexpr int32_t SKNSystemDirectoryPageNo = 2;
inline constexpr int SKNMaxTableNameLength = 255;

enum TSKNDBFileType : uint8_t { dbftUnknown = 0, dbftTablesList = 1, dbftActiveSessionsList = 2 };

struct TSKNSystemDirectoryListItem {
    TSKNDBFileType FileID = dbftUnknown;
    int32_t FirstPageNo = -1;

    static constexpr int StoredSize = 5;
    void Encode(void* Dest) const;
    static TSKNSystemDirectoryListItem Decode(const void* Src);
};

struct TSKNTableListItem {
    std::string TableName;  // at most 255 single-byte characters
    int32_t TableID = 0;
    int32_t MetaDataFilePageNo = -1;
    int32_t MostUpdatedFilePageNo = -1;
    int32_t LocksFilePageNo = -1;

    static constexpr int StoredSize = 272;
    // The name's unused bytes are written as zeros.
    void Encode(void* Dest) const;
    static TSKNTableListItem Decode(const void* Src);
};

// The first pages of the internal files of PageType that the file's pages show, in page order:
// the pages in use of that type that no other such page names as its next. A repair finds the
// table list and the sessions file by them when the system directory cannot be read. The
// pages looked at are those the header counts and the file holds; a page's bytes decide
// nothing but whether it is taken.
std::vector<int32_t> SKNFindInternalFileStarts(TSKNDiskPageManager& Manager, uint16_t PageType);

class TSKNSystemDirectory {
public:
    explicit TSKNSystemDirectory(TSKNDiskPageManager* PageManager);

    // The directory file under session -2; 30392 when its first page is not page 2.
    void CreateDirectory();
    void CreateFile(TSKNDBFileType FileType, int32_t FirstPageNo);
    void SaveDirectory();
    void LoadDirectory();
    // -1 when the directory has no file of that type.
    int32_t GetFileFirstPageNo(TSKNDBFileType FileType) const;

    TSKNDiskPageManager* PageManager() const { return LPageManager; }
    const std::vector<TSKNSystemDirectoryListItem>& FileList() const { return FFileList; }

private:
    TSKNDiskPageManager* LPageManager;
    std::unique_ptr<TSKNInternalDBTransactedAccessFile> FHandle;
    std::vector<TSKNSystemDirectoryListItem> FFileList;
};

// The list lives in memory; the changing operations work there and the caller saves.
class TSKNTableListFile {
public:
    explicit TSKNTableListFile(TSKNDiskPageManager* PageManager);

    // A new file under session -2; answers its first page and leaves this object closed.
    int32_t CreateFile();
    // 30393 when this object is open already.
    void OpenFile(int32_t StartPageNo);
    void CloseFile();
    void Load();
    void Save();

    // 30395 when a table of that name exists (names compare ignoring case).
    void AddTable(int32_t TableID, const std::string& TableName, int32_t MetadataFilePageNo,
                  int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo);
    // 30396 when there is no such table.
    void OpenTable(const std::string& TableName, int32_t& TableID, int32_t& MetadataFilePageNo,
                   int32_t& MostUpdatedFilePageNo, int32_t& LocksFilePageNo) const;
    void RemoveTable(const std::string& TableName);
    // 30702 when another table holds the new name (ignoring case).
    void RenameTable(const std::string& TableName, const std::string& NewTableName);
    bool TableExists(const std::string& TableName) const;
    // Loads the file first; the names in stored order.
    void GetTablesList(std::vector<std::string>& List);

    int32_t StartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }
    const std::vector<TSKNTableListItem>& TableList() const { return FTableList; }

private:
    TSKNInternalDBTransactedAccessFile& Handle(const char* Operation) const;
    int32_t FindTable(const std::string& TableName) const;

    TSKNDiskPageManager* LPageManager;
    std::unique_ptr<TSKNInternalDBTransactedAccessFile> FHandle;
    std::vector<TSKNTableListItem> FTableList;
};

// Each operation that takes the whole-file lock fails with its own code when the lock cannot
// be had within the options' sessions-file wait: the file is never used without it.
class TSKNActiveSessionsFile {
public:
    // Options (not owned; it must outlive this object) gives the lock wait, the defaults when
    // it is nullptr.
    explicit TSKNActiveSessionsFile(TSKNDiskPageManager* PageManager,
                                    const TSKNStorageOptions* Options = nullptr);

    // A new file of that many slot bytes; answers its first page, leaves this object closed.
    int32_t CreateFile(int32_t MaxSessionCount);
    void OpenFile(int32_t StartPageNo);
    void CloseFile();

    // The slot this connection now holds (0 outside multi-user mode); 20094 when none is free.
    int32_t MultiUserConnect();
    void MultiUserDisconnect(int32_t SessionID);
    // Takes every slot when none is taken; False (nothing changed) otherwise.
    bool SingleUserConnect();
    void SingleUserDisconnect();
    // Slots held by any connection, this process's included.
    int32_t GetDBFileConnectionsCount();

    int32_t StartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }
    int32_t MaxSessionCount() const { return FMaxSessionCount; }

private:
    class TSessionsFileLock;

    TSKNInternalDBDirectAccessFile& Handle(const char* Operation) const;

    TSKNDiskPageManager* LPageManager;
    const TSKNStorageOptions* LOptions;
    std::unique_ptr<TSKNInternalDBDirectAccessFile> FHandle;
    int32_t FMaxSessionCount = 0;
};

// The lock manager holds the whole-file lock around every call that tests or sets bytes.
class TSKNTableLocksFile {
public:
    explicit TSKNTableLocksFile(TSKNDiskPageManager* PageManager);

    // A new file of 12 x MaxSessionCount bytes under session -2; answers its first page.
    int32_t CreateFile(int32_t MaxSessionCount);
    void DeleteFile();
    void OpenFile(int32_t StartPageNo);
    // Opens the locks file Known has open without reading the file. A table's locks file keeps
    // its pages and size from the table's creation to its deletion, so this serves for a table
    // whose ID and locks file page the table list still gives as when Known was opened.
    void OpenFileAs(const TSKNTableLocksFile& Known);
    void CloseFile();

    // False for ltX (it has no byte) and when the byte is held already.
    bool LockTable(int32_t SessionID, TSKNLockType LockType);
    bool UnlockTable(int32_t SessionID, TSKNLockType LockType);
    bool IsTableLockedByAnyOtherSession(int32_t SessionID, TSKNLockType LockType);
    // OwnBytesHeld: a bit (1 << type) for each type whose byte the session may hold itself;
    // only those bytes are left out of the test, so the rows of the types that cannot be held
    // beside LockType and lie side by side are asked about in one range where the session holds
    // none of its own bytes among them. The default leaves every own byte out.
    // RowsKnownFree: a bit for each type that the caller knows no other session holds (its own
    // byte of a type that cannot be held beside it keeps them out); those rows are not asked
    // about.
    static constexpr uint8_t AllOwnBytes = 0x3F;
    bool IsTableLockAllowed(int32_t SessionID, TSKNLockType LockType, bool AllowXIRWAfterSIRW,
                            uint8_t OwnBytesHeld = AllOwnBytes, uint8_t RowsKnownFree = 0);
    // Stores the record's ID in the session's slot, then locks the session's record byte.
    bool LockRecord(int32_t SessionID, const TSKNPageItemID& RecordID);
    // Clears the record byte; the stored ID stays.
    bool UnlockRecord(int32_t SessionID, const TSKNPageItemID& RecordID);
    bool IsRecordLockedByAnyOtherSession(int32_t SessionID, const TSKNPageItemID& RecordID);
    bool LockFile();
    bool UnlockFile();
    // Whether any handle holds the whole-file lock, this one included.
    bool IsFileLocked();

    // The waiting room: a session that waits for a table lock of type ltS to ltRW holds a byte
    // of its own for that type meanwhile, so that sessions asking later for a type that cannot
    // be held beside it let it go first. Nothing is stored: the bytes are lock targets only,
    // outside the file's data, and a process that ends leaves the room with them. Types without
    // a room (ltIS, ltU, ltX) and sessions beyond what a room holds are never seated; entering
    // then answers False.
    bool EnterWaitingRoom(int32_t SessionID, TSKNLockType LockType);
    bool LeaveWaitingRoom(int32_t SessionID, TSKNLockType LockType);
    // Whether any session, this process's included, waits for a lock that LockType cannot be
    // held beside.
    bool IsIncompatibleLockAwaited(TSKNLockType LockType);

    // File bytes of the layout.
    int32_t LockByteNo(TSKNLockType LockType, int32_t SessionID) const {
        return static_cast<int32_t>(LockType) * FMaxSessionCount + SessionID;
    }
    int32_t RecordIDByteNo(int32_t SessionID) const { return 6 * FMaxSessionCount + 6 * SessionID; }

    int32_t MaxSessionCount() const { return FMaxSessionCount; }
    // 10483 when no file is open.
    int32_t StartPageNo() const;

private:
    TSKNInternalDBDirectAccessFile& Handle(int32_t NativeErrorCode) const;
    // 20212 for a session ID outside the file.
    void CheckSessionID(int32_t SessionID) const;
    // The session's byte in the room of LockType, -1 when it has none.
    int32_t WaitingRoomByteNo(TSKNLockType LockType, int32_t SessionID) const;

    TSKNDiskPageManager* LPageManager;
    std::unique_ptr<TSKNInternalDBDirectAccessFile> FHandle;
    int32_t FMaxSessionCount = 0;
};
