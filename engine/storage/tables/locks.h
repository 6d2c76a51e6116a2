// Table and record locks of sessions in multi-user mode. A physical lock is a byte of the
// table's table-locks file held with a byte-range lock (ltX: the file's whole-file lock, held
// from the grant to the release); this process's bookkeeping counts repeated locks and keeps
// weaker locks "under" a stronger one without a byte of their own. Invariants: an item of a
// session's list stands once per (type, table); a physical item's byte is held; no byte is
// ever tested and set for another process except under the whole-file lock, no other
// session's byte is ever taken, and no error leaves the whole-file lock held (the one lock
// that stays is a granted ltX's). Every wait leaves the critical section for its pauses.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/storage/core/containers.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/file/storage_options.h"

class TSKNDiskPageManager;
class TSKNTableLocksFile;

struct TSKNTableLockItem {
    TSKNLockType LockType = ltIS;
    int32_t LocksFilePageNo = -1;  // identifies the table
    int32_t Count = 1;
    bool HasPhysicalLock = false;
    // False only for a lock taken physically with AllowXIRWAfterSIRW False.
    bool IsXIRWAfterSIRWAllowed = true;
    // ltU only: the locked record, so that a record lock held under a stronger table lock
    // can take its byte, with the right record stored, when the stronger lock goes.
    TSKNPageItemID RecordID{-1, 0};
};

// One session's locks, in the order they were made.
class TSKNTableLockList {
public:
    TSKNTableLockList() = default;
    TSKNTableLockList(const TSKNTableLockList&) = delete;
    TSKNTableLockList& operator=(const TSKNTableLockList&) = delete;

    // 20201 "Some table locks still exist" while the list holds any item.
    void CheckEmpty() const;
    // Count + 1 for an existing item (its flags stay); otherwise a new item with Count 1.
    void AddLock(TSKNLockType LockType, int32_t LocksFilePageNo, bool HasPhysicalLock,
                 bool IsXIRWAfterSIRWAllowed, const TSKNPageItemID& RecordID = {-1, 0});
    // Count - 1; the item goes at 0 (or at once with IgnoreCount) and HasPhysicalLock tells
    // whether it had a byte; while it stays, HasPhysicalLock is False. 20202 when absent.
    void RemoveLock(TSKNLockType LockType, int32_t LocksFilePageNo, bool& HasPhysicalLock,
                    bool IgnoreCount);
    bool LockExists(TSKNLockType LockType, int32_t LocksFilePageNo) const;
    bool LockExists(TSKNLockType LockType, int32_t LocksFilePageNo,
                    bool IsXIRWAfterSIRWAllowed) const;
    // The index of the item, -1 when there is none.
    int32_t FindLock(TSKNLockType LockType, int32_t LocksFilePageNo) const;
    // Another type, held on the same table, at least as strong as LockType.
    bool StrongerLockExists(TSKNLockType LockType, int32_t LocksFilePageNo) const;
    void SetPhysicalLock(int32_t ItemNo);
    bool IsWeakerNonPhysicalLock(int32_t ItemNo, TSKNLockType LockType) const;

    int32_t Count() const { return static_cast<int32_t>(FLockList.size()); }
    const TSKNTableLockItem& Item(int32_t ItemNo) const {
        return *FLockList[static_cast<size_t>(ItemNo)];
    }

private:
    std::vector<std::unique_ptr<TSKNTableLockItem>> FLockList;
};

class TSKNDatabaseTableLockManager {
public:
    // The waits of releases and of the locks taken inside the manager come from Options (not
    // owned; it must outlive the manager), the defaults when it is nullptr.
    TSKNDatabaseTableLockManager(int32_t MaxSessionCount, TSKNDiskPageManager* PageManager,
                                 const TSKNStorageOptions* Options = nullptr);
    // Frees the lists without raising; CheckNoLocksLeft tells about locks still held first.
    ~TSKNDatabaseTableLockManager();
    TSKNDatabaseTableLockManager(const TSKNDatabaseTableLockManager&) = delete;
    TSKNDatabaseTableLockManager& operator=(const TSKNDatabaseTableLockManager&) = delete;

    // 20201 when some session still holds a lock.
    void CheckNoLocksLeft() const;

    // False when the lock could not be had within the time TryCount pauses of h + Random(h) ms
    // would take (h: half of DelayMS), as a loop of TryCount tries would wait: the session looks
    // again every TableLockPollMS ms of the options (DelayMS when shorter; at least TryCount
    // looks), and a look takes the whole-file lock only when the lock seems free. While it waits
    // for a type from ltS to ltRW the session sits in the table's waiting room, and a session
    // that comes while others wait there for a type that cannot be held beside its own lets them
    // go first: its first look follows a pause. So a session that lets a lock go and asks again
    // at once does not take it from those that waited. NoThreadLock: the caller holds the
    // critical section already and it stays held through the pauses.
    bool LockTable(int32_t SessionID, TSKNLockType LockType, TSKNTableLocksFile& TableLocksFile,
                   int32_t TryCount, int32_t DelayMS, bool NoThreadLock, bool AllowXIRWAfterSIRW);
    // False when the physical lock could not be given up; the lock then stays in the list.
    bool UnlockTable(int32_t SessionID, TSKNLockType LockType, TSKNTableLocksFile& TableLocksFile,
                     bool IgnoreIfNoLock, bool IgnoreCount);
    bool LockRecord(int32_t SessionID, TSKNTableLocksFile& TableLocksFile,
                    const TSKNPageItemID& RecordID, int32_t TryCount, int32_t DelayMS);
    // False when the session holds no record lock on the table, or when its byte could not be
    // cleared (then the record lock stays recorded, as it stays held).
    bool UnlockRecord(int32_t SessionID, TSKNTableLocksFile& TableLocksFile,
                      const TSKNPageItemID& RecordID);
    // Whether another session holds a record lock on RecordID. Takes no lock and waits for none,
    // so a lock tried meanwhile never fails for it; a record lock being made meanwhile is seen
    // whole or not at all (its record is stored before its byte is taken).
    bool IsRecordLocked(int32_t SessionID, TSKNTableLocksFile& TableLocksFile,
                        const TSKNPageItemID& RecordID);
    // The two transaction steps of a commit and a rollback. OuterLock, when given, is a lock of
    // the caller's (the database object's) that every pause of their waits leaves too, with the
    // manager's own critical section, so that no other session of the process waits behind
    // them. REQUIRES: the session stays connected meanwhile.
    bool AddRWLocksBeforeCommit(int32_t SessionID,
                                std::unique_lock<std::recursive_mutex>* OuterLock = nullptr);
    // False when a record lock could not be covered by ltSIRW (the transaction locks then
    // stay) or when some transaction lock could not be released.
    bool ClearTransactionLocks(int32_t SessionID,
                               std::unique_lock<std::recursive_mutex>* OuterLock = nullptr);

    int32_t MaxSessionCount() const { return FMaxSessionCount; }
    std::recursive_mutex& CSect() { return FCSect; }
    // Locks files kept open for the commit and rollback steps.
    size_t KeptLocksFileCount() const { return FLocksFiles.size(); }
    // 20207 for a session ID outside 0 .. MaxSessionCount - 1.
    const TSKNTableLockList& SessionLocks(int32_t SessionID) const;
    const TSKNStorageOptions& Options() const { return *LOptions; }

private:
    class TFileLock;
    class TWaitingRoomSeat;

    // The locks a wait leaves for each pause: the manager's critical section, held once by the
    // operation's outermost frame (nullptr: it stays held), and the caller's.
    struct TPausing {
        std::unique_lock<std::recursive_mutex>* Own = nullptr;
        std::unique_lock<std::recursive_mutex>* Outer = nullptr;
    };

    TSKNTableLockList& SessionList(int32_t SessionID);
    // The session keeps this table's whole-file lock through its granted ltX.
    bool HoldsFileLockThroughX(const TSKNTableLockList& List, int32_t LocksFilePageNo) const;
    // Takes the whole-file lock (unless the session holds it through ltX) with the release wait.
    bool WaitForFileLock(TFileLock& FileLock, TPausing Pausing);
    // Defer: the request comes from outside, so it lets those waiting for a conflicting lock
    // go first; the manager's own requests belong to a transaction under way and never do.
    bool DoLockTable(int32_t SessionID, TSKNLockType LockType, TSKNTableLocksFile& TableLocksFile,
                     int32_t TryCount, int32_t DelayMS, bool Defer, bool AllowXIRWAfterSIRW,
                     TPausing Pausing);
    // One look: False when the lock is not to be had now. Without FileLockFirst the look tests
    // first, without taking the whole-file lock, whether the lock seems free.
    bool TryLockTable(int32_t SessionID, TSKNLockType LockType, TSKNTableLocksFile& TableLocksFile,
                      bool AllowXIRWAfterSIRW, bool FileLockFirst);
    static uint8_t OwnBytesOnTable(const TSKNTableLockList& List, int32_t LocksFilePageNo);
    // The rows of the types that no other session can hold beside the session's own bytes.
    static uint8_t RowsKeptFree(const TSKNTableLockList& List, int32_t LocksFilePageNo);
    // FileLockHeld: the caller holds the table's whole-file lock already (it releases several
    // locks of the table under one), so the release neither waits for it nor gives it back.
    bool DoUnlockTable(int32_t SessionID, TSKNLockType LockType, TSKNTableLocksFile& TableLocksFile,
                       bool IgnoreIfNoLock, bool IgnoreCount, TPausing Pausing,
                       bool FileLockHeld = false);
    bool SetPhysicalWeakerLocks(int32_t SessionID, TSKNLockType LockType,
                                TSKNTableLocksFile& TableLocksFile, TPausing Pausing,
                                bool FileLockHeld);
    bool ReleasePhysicalLock(int32_t SessionID, TSKNLockType LockType,
                             TSKNTableLocksFile& TableLocksFile, TPausing Pausing,
                             bool FileLockHeld);
    // The locks file of a table some session holds a lock on, opened once and kept while any
    // session holds one there: its pages cannot change meanwhile, since a table goes only
    // under ltX. Shared, so a user keeps it whatever happens to the list.
    std::shared_ptr<TSKNTableLocksFile> LocksFile(int32_t LocksFilePageNo);
    // Keeps the file of a table the session now holds a transaction lock or a record lock on,
    // made from the caller's open file without reading it, unless one is kept already: the commit
    // and rollback steps find it there.
    void KeepLocksFile(const TSKNTableLocksFile& Known);
    // Drops the kept file of a table once no session holds a lock on it: from then on another
    // process may remove the table and give its pages to another locks file.
    void ForgetLocksFileWhenUnused(const TSKNTableLockList& List, int32_t LocksFilePageNo);

    std::vector<std::unique_ptr<TSKNTableLockList>> FSessionLockList;
    std::map<int32_t, std::shared_ptr<TSKNTableLocksFile>> FLocksFiles;
    int32_t FMaxSessionCount;
    std::recursive_mutex FCSect;
    TSKNDiskPageManager* LPageManager;
    const TSKNStorageOptions* LOptions;
};
