// Table and record locks: the per-session lock lists and the wait loops that take and give up
// the physical locks in a table's locks file.

#include "engine/storage/tables/locks.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>

#include "engine/storage/core/errors.h"
#include "engine/storage/core/retry.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/system_files.h"
#include "platform/os/os_env.h"

// TSKNTableLockList ------------------------------------------------------------------------------

void TSKNTableLockList::CheckEmpty() const {
    if (!FLockList.empty()) throw ESKNException(ecTableLocksLeft, "Some table locks still exist");
}

int32_t TSKNTableLockList::FindLock(TSKNLockType LockType, int32_t LocksFilePageNo) const {
    for (size_t i = 0; i < FLockList.size(); ++i)
        if (FLockList[i]->LockType == LockType && FLockList[i]->LocksFilePageNo == LocksFilePageNo)
            return static_cast<int32_t>(i);
    return -1;
}

void TSKNTableLockList::AddLock(TSKNLockType LockType, int32_t LocksFilePageNo,
                                bool HasPhysicalLock, bool IsXIRWAfterSIRWAllowed,
                                const TSKNPageItemID& RecordID) {
    const int32_t Index = FindLock(LockType, LocksFilePageNo);
    if (Index >= 0) {
        ++FLockList[static_cast<size_t>(Index)]->Count;
        return;
    }
    auto Item = std::make_unique<TSKNTableLockItem>();
    Item->LockType = LockType;
    Item->LocksFilePageNo = LocksFilePageNo;
    Item->Count = 1;
    Item->HasPhysicalLock = HasPhysicalLock;
    Item->IsXIRWAfterSIRWAllowed = IsXIRWAfterSIRWAllowed;
    Item->RecordID = RecordID;
    FLockList.push_back(std::move(Item));
}

void TSKNTableLockList::RemoveLock(TSKNLockType LockType, int32_t LocksFilePageNo,
                                   bool& HasPhysicalLock, bool IgnoreCount) {
    const int32_t Index = FindLock(LockType, LocksFilePageNo);
    if (Index < 0)
        throw ESKNException(ecRemovedTableLockNotFound, "Cannot remove table lock. Lock not found");
    TSKNTableLockItem& Item = *FLockList[static_cast<size_t>(Index)];
    --Item.Count;
    if (Item.Count > 0 && !IgnoreCount) {
        HasPhysicalLock = false;
        return;
    }
    HasPhysicalLock = Item.HasPhysicalLock;
    FLockList.erase(FLockList.begin() + Index);
}

bool TSKNTableLockList::LockExists(TSKNLockType LockType, int32_t LocksFilePageNo) const {
    return FindLock(LockType, LocksFilePageNo) >= 0;
}

bool TSKNTableLockList::LockExists(TSKNLockType LockType, int32_t LocksFilePageNo,
                                   bool IsXIRWAfterSIRWAllowed) const {
    const int32_t Index = FindLock(LockType, LocksFilePageNo);
    return Index >= 0 &&
           FLockList[static_cast<size_t>(Index)]->IsXIRWAfterSIRWAllowed == IsXIRWAfterSIRWAllowed;
}

bool TSKNTableLockList::StrongerLockExists(TSKNLockType LockType, int32_t LocksFilePageNo) const {
    for (const auto& Item : FLockList)
        if (Item->LocksFilePageNo == LocksFilePageNo && Item->LockType != LockType &&
            IsLockAtLeastAsStrong(Item->LockType, LockType))
            return true;
    return false;
}

void TSKNTableLockList::SetPhysicalLock(int32_t ItemNo) {
    FLockList[static_cast<size_t>(ItemNo)]->HasPhysicalLock = true;
}

bool TSKNTableLockList::IsWeakerNonPhysicalLock(int32_t ItemNo, TSKNLockType LockType) const {
    const TSKNTableLockItem& Item = *FLockList[static_cast<size_t>(ItemNo)];
    return IsLockAtLeastAsStrong(LockType, Item.LockType) && !Item.HasPhysicalLock;
}

// TSKNDatabaseTableLockManager -------------------------------------------------------------------

// Holds a table-locks file's whole-file lock and releases it when it goes out of scope, so an
// error never leaves it held. A lock the session already holds through its ltX is used as it
// is and never released here; a granted ltX keeps the lock it took.
class TSKNDatabaseTableLockManager::TFileLock {
public:
    TFileLock(TSKNTableLocksFile& File, bool HeldThroughX)
        : FFile(File), FHeldThroughX(HeldThroughX) {}
    ~TFileLock() {
        if (!FHeld || FHeldThroughX) return;
        try {
            FFile.UnlockFile();
        } catch (...) {
        }
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    bool TryTake() {
        FHeld = FHeldThroughX || FFile.LockFile();
        return FHeld;
    }
    void Release() {
        const bool Owned = FHeld && !FHeldThroughX;
        FHeld = false;
        if (Owned) FFile.UnlockFile();
    }
    void Keep() { FHeld = false; }

private:
    TSKNTableLocksFile& FFile;
    bool FHeldThroughX;
    bool FHeld = false;
};

TSKNDatabaseTableLockManager::TSKNDatabaseTableLockManager(int32_t MaxSessionCount,
                                                           TSKNDiskPageManager* PageManager,
                                                           const TSKNStorageOptions* Options)
    : FMaxSessionCount(MaxSessionCount),
      LPageManager(PageManager),
      LOptions(Options != nullptr ? Options : &SKNDefaultStorageOptions) {
    assert(PageManager != nullptr && MaxSessionCount >= 0);
    for (int32_t i = 0; i < MaxSessionCount; ++i)
        FSessionLockList.push_back(std::make_unique<TSKNTableLockList>());
}

TSKNDatabaseTableLockManager::~TSKNDatabaseTableLockManager() = default;

void TSKNDatabaseTableLockManager::CheckNoLocksLeft() const {
    for (const auto& List : FSessionLockList) List->CheckEmpty();
}

TSKNTableLockList& TSKNDatabaseTableLockManager::SessionList(int32_t SessionID) {
    if (SessionID < 0 || SessionID >= FMaxSessionCount)
        throw ESKNException(ecLockManagerSessionInvalid,
                            "Invalid session ID: %d. Table locks are kept for %d sessions",
                            {SessionID, FMaxSessionCount});
    return *FSessionLockList[static_cast<size_t>(SessionID)];
}

const TSKNTableLockList& TSKNDatabaseTableLockManager::SessionLocks(int32_t SessionID) const {
    return const_cast<TSKNDatabaseTableLockManager*>(this)->SessionList(SessionID);
}

bool TSKNDatabaseTableLockManager::HoldsFileLockThroughX(const TSKNTableLockList& List,
                                                         int32_t LocksFilePageNo) const {
    const int32_t Index = List.FindLock(ltX, LocksFilePageNo);
    return Index >= 0 && List.Item(Index).HasPhysicalLock;
}

bool TSKNDatabaseTableLockManager::WaitForFileLock(TFileLock& FileLock, TPausing Pausing) {
    const TSKNRetryPacing Pacing{.TryCount = LOptions->LockReleaseTryCount,
                                 .DelayMS = LOptions->LockReleaseDelayMS,
                                 .LeftWhilePausing = Pausing.Own,
                                 .OuterLeftWhilePausing = Pausing.Outer};
    return RetryCall(Pacing, [&] { return FileLock.TryTake(); });
}

// A session's seat in a table's waiting room, taken on its first failed look and given up when
// the wait ends, whichever way.
class TSKNDatabaseTableLockManager::TWaitingRoomSeat {
public:
    TWaitingRoomSeat(TSKNTableLocksFile& File, int32_t SessionID, TSKNLockType LockType)
        : FFile(File), FSessionID(SessionID), FLockType(LockType) {}
    ~TWaitingRoomSeat() {
        if (!FSeated) return;
        try {
            FFile.LeaveWaitingRoom(FSessionID, FLockType);
        } catch (...) {
        }
    }
    TWaitingRoomSeat(const TWaitingRoomSeat&) = delete;
    TWaitingRoomSeat& operator=(const TWaitingRoomSeat&) = delete;

    void Take() {
        if (!FSeated) FSeated = FFile.EnterWaitingRoom(FSessionID, FLockType);
    }

private:
    TSKNTableLocksFile& FFile;
    int32_t FSessionID;
    TSKNLockType FLockType;
    bool FSeated = false;
};

bool TSKNDatabaseTableLockManager::LockTable(int32_t SessionID, TSKNLockType LockType,
                                             TSKNTableLocksFile& TableLocksFile, int32_t TryCount,
                                             int32_t DelayMS, bool NoThreadLock,
                                             bool AllowXIRWAfterSIRW) {
    if (LPageManager->Exclusive()) return true;
    std::unique_lock<std::recursive_mutex> Lock(FCSect, std::defer_lock);
    if (!NoThreadLock) Lock.lock();
    if (!DoLockTable(SessionID, LockType, TableLocksFile, TryCount, DelayMS, true,
                     AllowXIRWAfterSIRW, TPausing{NoThreadLock ? nullptr : &Lock, nullptr}))
        return false;
    // The commit looks up the tables of the transaction's locks.
    if (LockType == ltXIRW) KeepLocksFile(TableLocksFile);
    return true;
}

// The types of which the session has a lock on the table, byte or none: its own bytes that the
// test of the other sessions' bytes must leave out (one more cut of a range for a lock without
// a byte costs a call, never a wrong answer).
uint8_t TSKNDatabaseTableLockManager::OwnBytesOnTable(const TSKNTableLockList& List,
                                                      int32_t LocksFilePageNo) {
    uint8_t Bytes = 0;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const TSKNTableLockItem& Item = List.Item(i);
        if (Item.LocksFilePageNo == LocksFilePageNo && Item.LockType < ltX)
            Bytes = static_cast<uint8_t>(Bytes | (1u << Item.LockType));
    }
    return Bytes;
}

// A byte of its own that the session holds keeps out of the table every type that cannot be held
// beside it: each session that takes a byte asks under the whole-file lock about the rows of the
// types it cannot be held beside, and a byte set while a stronger lock goes was covered by that
// lock. The one exception is ltXIRW, which may be taken beside another session's ltSIRW, so
// neither of the two tells anything about the other.
uint8_t TSKNDatabaseTableLockManager::RowsKeptFree(const TSKNTableLockList& List,
                                                   int32_t LocksFilePageNo) {
    uint8_t Rows = 0;
    for (int32_t i = 0; i < List.Count(); ++i) {
        const TSKNTableLockItem& Item = List.Item(i);
        if (Item.LocksFilePageNo != LocksFilePageNo || !Item.HasPhysicalLock ||
            Item.LockType >= ltX)
            continue;
        for (int Type = ltIS; Type < ltX; ++Type) {
            if (TableLockCompatibility[Item.LockType][Type]) continue;
            if ((Item.LockType == ltSIRW && Type == ltXIRW) ||
                (Item.LockType == ltXIRW && Type == ltSIRW))
                continue;
            Rows = static_cast<uint8_t>(Rows | (1u << Type));
        }
    }
    return Rows;
}

bool TSKNDatabaseTableLockManager::TryLockTable(int32_t SessionID, TSKNLockType LockType,
                                                TSKNTableLocksFile& TableLocksFile,
                                                bool AllowXIRWAfterSIRW, bool FileLockFirst) {
    TSKNTableLockList& List = SessionList(SessionID);
    const uint8_t OwnBytes = OwnBytesOnTable(List, TableLocksFile.StartPageNo());
    const uint8_t KeptFree = RowsKeptFree(List, TableLocksFile.StartPageNo());
    // A waiter looks without the whole-file lock first, so that its looks never stand in the way
    // of the sessions that hold the table; the test is made again under the lock.
    if (!FileLockFirst && (TableLocksFile.IsFileLocked() ||
                           !TableLocksFile.IsTableLockAllowed(
                               SessionID, LockType, AllowXIRWAfterSIRW, OwnBytes, KeptFree)))
        return false;
    TFileLock FileLock(TableLocksFile, false);
    // Another session's ltX shows here: it holds the whole-file lock.
    if (!FileLock.TryTake()) return false;
    if (!TableLocksFile.IsTableLockAllowed(SessionID, LockType, AllowXIRWAfterSIRW, OwnBytes,
                                           KeptFree)) {
        FileLock.Release();
        return false;
    }
    if (LockType != ltX && !TableLocksFile.LockTable(SessionID, LockType)) {
        FileLock.Release();
        throw ESKNException(ecTableLockNotSet, "Cannot set table lock");
    }
    try {
        List.AddLock(LockType, TableLocksFile.StartPageNo(), true, AllowXIRWAfterSIRW);
    } catch (...) {
        if (LockType != ltX) TableLocksFile.UnlockTable(SessionID, LockType);
        throw;
    }
    if (LockType == ltX)
        FileLock.Keep();
    else
        FileLock.Release();
    return true;
}

bool TSKNDatabaseTableLockManager::DoLockTable(int32_t SessionID, TSKNLockType LockType,
                                               TSKNTableLocksFile& TableLocksFile, int32_t TryCount,
                                               int32_t DelayMS, bool Defer, bool AllowXIRWAfterSIRW,
                                               TPausing Pausing) {
    TSKNTableLockList& List = SessionList(SessionID);
    const int32_t PageNo = TableLocksFile.StartPageNo();

    if (List.LockExists(LockType, PageNo)) {
        // An ltSIRW lock is never taken twice.
        if (LockType == ltSIRW) return false;
        List.AddLock(LockType, PageNo, false, true);
        return true;
    }
    if (List.StrongerLockExists(LockType, PageNo)) {
        List.AddLock(LockType, PageNo, false, true);
        return true;
    }
    TWaitingRoomSeat Seat(TableLocksFile, SessionID, LockType);
    bool FirstLook = true;
    // As long as TryCount pauses of h + Random(h) ms (h: half the delay) would last.
    const TSKNRetryPacing Pacing{.TryCount = TryCount,
                                 .DelayMS = static_cast<uint32_t>(std::max(DelayMS, 0)),
                                 .RandomPause = true,
                                 .LeftWhilePausing = Pausing.Own,
                                 .OuterLeftWhilePausing = Pausing.Outer,
                                 .PollMS = std::max<uint32_t>(LOptions->TableLockPollMS, 1),
                                 .ShortPollMS = LOptions->TableLockShortPollMS,
                                 .ShortPollUS = LOptions->TableLockShortPollUS,
                                 .SpinLooks = LOptions->TableLockSpinLooks};
    return RetryCall(Pacing, [&] {
        const bool Newcomer = FirstLook;
        FirstLook = false;
        // Whoever waits already goes first: a session that just let the lock go and asks
        // again at once would otherwise take it back every time.
        if (Newcomer && Defer && TableLocksFile.IsIncompatibleLockAwaited(LockType)) {
            Seat.Take();
            return false;
        }
        if (TryLockTable(SessionID, LockType, TableLocksFile, AllowXIRWAfterSIRW, Newcomer))
            return true;
        Seat.Take();
        return false;
    });
}

bool TSKNDatabaseTableLockManager::SetPhysicalWeakerLocks(int32_t SessionID, TSKNLockType LockType,
                                                          TSKNTableLocksFile& TableLocksFile,
                                                          TPausing Pausing, bool FileLockHeld) {
    TSKNTableLockList& List = SessionList(SessionID);
    const int32_t PageNo = TableLocksFile.StartPageNo();
    auto IsCovered = [&](int32_t i) {
        return List.Item(i).LocksFilePageNo == PageNo && List.IsWeakerNonPhysicalLock(i, LockType);
    };
    bool Needed = false;
    for (int32_t i = 0; i < List.Count() && !Needed; ++i) Needed = IsCovered(i);
    if (!Needed) return true;

    TFileLock FileLock(TableLocksFile,
                       LockType == ltX || FileLockHeld || HoldsFileLockThroughX(List, PageNo));
    if (!WaitForFileLock(FileLock, Pausing)) return false;
    for (int32_t i = 0; i < List.Count(); ++i) {
        if (!IsCovered(i)) continue;
        const TSKNTableLockItem& Item = List.Item(i);
        const bool Locked = Item.LockType == ltU
                                ? TableLocksFile.LockRecord(SessionID, Item.RecordID)
                                : TableLocksFile.LockTable(SessionID, Item.LockType);
        if (!Locked) return false;
        List.SetPhysicalLock(i);
    }
    FileLock.Release();
    return true;
}

bool TSKNDatabaseTableLockManager::ReleasePhysicalLock(int32_t SessionID, TSKNLockType LockType,
                                                       TSKNTableLocksFile& TableLocksFile,
                                                       TPausing Pausing, bool FileLockHeld) {
    if (LockType == ltX) {
        const TSKNRetryPacing Pacing{.TryCount = LOptions->LockReleaseTryCount,
                                     .DelayMS = LOptions->LockReleaseDelayMS,
                                     .LeftWhilePausing = Pausing.Own,
                                     .OuterLeftWhilePausing = Pausing.Outer};
        return RetryCall(Pacing, [&] { return TableLocksFile.UnlockFile(); });
    }
    TFileLock FileLock(TableLocksFile,
                       FileLockHeld || HoldsFileLockThroughX(SessionList(SessionID),
                                                             TableLocksFile.StartPageNo()));
    if (!WaitForFileLock(FileLock, Pausing)) return false;
    const bool Cleared = TableLocksFile.UnlockTable(SessionID, LockType);
    FileLock.Release();
    if (!Cleared) throw ESKNException(ecTableNotUnlocked, "Cannot unlock table");
    return true;
}

bool TSKNDatabaseTableLockManager::UnlockTable(int32_t SessionID, TSKNLockType LockType,
                                               TSKNTableLocksFile& TableLocksFile,
                                               bool IgnoreIfNoLock, bool IgnoreCount) {
    if (LPageManager->Exclusive()) return true;
    std::unique_lock<std::recursive_mutex> Lock(FCSect);
    return DoUnlockTable(SessionID, LockType, TableLocksFile, IgnoreIfNoLock, IgnoreCount,
                         TPausing{&Lock, nullptr});
}

bool TSKNDatabaseTableLockManager::DoUnlockTable(int32_t SessionID, TSKNLockType LockType,
                                                 TSKNTableLocksFile& TableLocksFile,
                                                 bool IgnoreIfNoLock, bool IgnoreCount,
                                                 TPausing Pausing, bool FileLockHeld) {
    TSKNTableLockList& List = SessionList(SessionID);
    const int32_t PageNo = TableLocksFile.StartPageNo();
    const int32_t Index = List.FindLock(LockType, PageNo);
    if (Index < 0 && IgnoreIfNoLock) return true;
    const TSKNPageItemID RecordID = Index >= 0 ? List.Item(Index).RecordID : TSKNPageItemID{-1, 0};

    bool HadPhysicalLock = false;
    List.RemoveLock(LockType, PageNo, HadPhysicalLock, IgnoreCount);
    ForgetLocksFileWhenUnused(List, PageNo);
    if (!HadPhysicalLock) return true;
    // A lock whose byte could not be given up stays in the list, as it stays held.
    auto PutBack = [&] { List.AddLock(LockType, PageNo, true, true, RecordID); };
    bool Released = false;
    try {
        Released =
            SetPhysicalWeakerLocks(SessionID, LockType, TableLocksFile, Pausing, FileLockHeld) &&
            ReleasePhysicalLock(SessionID, LockType, TableLocksFile, Pausing, FileLockHeld);
    } catch (...) {
        PutBack();
        throw;
    }
    if (!Released) PutBack();
    return Released;
}

bool TSKNDatabaseTableLockManager::LockRecord(int32_t SessionID, TSKNTableLocksFile& TableLocksFile,
                                              const TSKNPageItemID& RecordID, int32_t TryCount,
                                              int32_t DelayMS) {
    const uint64_t Start = OSEnvironment().TickCount();
    std::unique_lock<std::recursive_mutex> Lock(FCSect);
    TSKNTableLockList& List = SessionList(SessionID);
    const int32_t PageNo = TableLocksFile.StartPageNo();

    // One record lock per session and table.
    if (List.LockExists(ltU, PageNo)) return false;
    // Under ltX, or ltXIRW taken without letting others edit, no other session edits here.
    if (List.LockExists(ltX, PageNo) || List.LockExists(ltXIRW, PageNo, false)) {
        List.AddLock(ltU, PageNo, false, true, RecordID);
        return true;
    }
    // The wait for the critical section counts against the tries' time as well.
    const TSKNRetryPacing Pacing{.TryCount = TryCount,
                                 .DelayMS = static_cast<uint32_t>(std::max(DelayMS, 0)),
                                 .BudgetStart = Start,
                                 .LeftWhilePausing = &Lock};
    const bool Locked = RetryCall(Pacing, [&] {
        TFileLock FileLock(TableLocksFile, false);
        if (!FileLock.TryTake()) return false;
        if (TableLocksFile.IsRecordLockedByAnyOtherSession(SessionID, RecordID)) {
            FileLock.Release();
            return false;
        }
        if (!TableLocksFile.LockRecord(SessionID, RecordID)) {
            FileLock.Release();
            throw ESKNException(ecRecordLockNotSet, "Cannot lock record");
        }
        try {
            List.AddLock(ltU, PageNo, true, true, RecordID);
        } catch (...) {
            TableLocksFile.UnlockRecord(SessionID, RecordID);
            throw;
        }
        FileLock.Release();
        return true;
    });
    // Once the transaction ends, the record lock is covered on this table.
    if (Locked) KeepLocksFile(TableLocksFile);
    return Locked;
}

bool TSKNDatabaseTableLockManager::UnlockRecord(int32_t SessionID,
                                                TSKNTableLocksFile& TableLocksFile,
                                                const TSKNPageItemID& RecordID) {
    std::unique_lock<std::recursive_mutex> Lock(FCSect);
    TSKNTableLockList& List = SessionList(SessionID);
    const int32_t PageNo = TableLocksFile.StartPageNo();
    const int32_t Index = List.FindLock(ltU, PageNo);
    if (Index < 0) return false;
    const TSKNTableLockItem Saved = List.Item(Index);

    bool HadPhysicalLock = false;
    List.RemoveLock(ltU, PageNo, HadPhysicalLock, false);
    ForgetLocksFileWhenUnused(List, PageNo);
    if (!HadPhysicalLock) return true;
    // A record lock whose byte stays held stays recorded, so it can be released later.
    auto PutBack = [&] {
        List.AddLock(ltU, PageNo, true, Saved.IsXIRWAfterSIRWAllowed, Saved.RecordID);
    };
    bool Cleared = false;
    try {
        TFileLock FileLock(TableLocksFile, HoldsFileLockThroughX(List, PageNo));
        if (!WaitForFileLock(FileLock, TPausing{&Lock, nullptr})) {
            PutBack();
            return false;
        }
        Cleared = TableLocksFile.UnlockRecord(SessionID, RecordID);
        FileLock.Release();
    } catch (...) {
        PutBack();
        throw;
    }
    if (!Cleared) {
        PutBack();
        throw ESKNException(ecRecordNotUnlocked, "Cannot unlock record");
    }
    return true;
}

bool TSKNDatabaseTableLockManager::IsRecordLocked(int32_t SessionID,
                                                  TSKNTableLocksFile& TableLocksFile,
                                                  const TSKNPageItemID& RecordID) {
    std::unique_lock<std::recursive_mutex> Lock(FCSect);
    // Asked without the whole-file lock, which would make a record lock tried meanwhile fail.
    // A session stores the record it locks before it takes the byte, so a byte seen held never
    // stands over a record the session locked before; and the question takes no byte.
    return TableLocksFile.IsRecordLockedByAnyOtherSession(SessionID, RecordID);
}

void TSKNDatabaseTableLockManager::KeepLocksFile(const TSKNTableLocksFile& Known) {
    const int32_t PageNo = Known.StartPageNo();
    if (FLocksFiles.find(PageNo) != FLocksFiles.end()) return;
    auto File = std::make_shared<TSKNTableLocksFile>(LPageManager);
    File->OpenFileAs(Known);
    FLocksFiles.emplace(PageNo, std::move(File));
}

std::shared_ptr<TSKNTableLocksFile> TSKNDatabaseTableLockManager::LocksFile(
    int32_t LocksFilePageNo) {
    std::shared_ptr<TSKNTableLocksFile>& Kept = FLocksFiles[LocksFilePageNo];
    if (Kept == nullptr) {
        auto File = std::make_shared<TSKNTableLocksFile>(LPageManager);
        try {
            File->OpenFile(LocksFilePageNo);
        } catch (...) {
            FLocksFiles.erase(LocksFilePageNo);
            throw;
        }
        Kept = std::move(File);
    }
    return Kept;
}

// Looked at only when the session that gave up a lock holds none on the table any more, which
// happens when it closes the table, not at every read step.
void TSKNDatabaseTableLockManager::ForgetLocksFileWhenUnused(const TSKNTableLockList& List,
                                                             int32_t LocksFilePageNo) {
    auto Kept = FLocksFiles.find(LocksFilePageNo);
    if (Kept == FLocksFiles.end()) return;
    auto HoldsAny = [&](const TSKNTableLockList& Locks) {
        for (int32_t i = 0; i < Locks.Count(); ++i)
            if (Locks.Item(i).LocksFilePageNo == LocksFilePageNo) return true;
        return false;
    };
    if (HoldsAny(List)) return;
    for (const auto& Other : FSessionLockList)
        if (HoldsAny(*Other)) return;
    FLocksFiles.erase(Kept);
}

bool TSKNDatabaseTableLockManager::AddRWLocksBeforeCommit(
    int32_t SessionID, std::unique_lock<std::recursive_mutex>* OuterLock) {
    std::unique_lock<std::recursive_mutex> Lock(FCSect);
    const TPausing Pausing{&Lock, OuterLock};
    TSKNTableLockList& List = SessionList(SessionID);
    if (List.Count() == 0) return true;
    std::vector<int32_t> Tables;
    for (int32_t i = 0; i < List.Count(); ++i)
        if (List.Item(i).LockType == ltXIRW) Tables.push_back(List.Item(i).LocksFilePageNo);

    // Only the ltRW locks taken here are given back after a failure; locks the session held
    // before keep their counts.
    std::vector<int32_t> Taken;
    auto GiveBack = [&] {
        bool AllReleased = true;
        for (int32_t PageNo : Taken) {
            std::shared_ptr<TSKNTableLocksFile> File = LocksFile(PageNo);
            if (!DoUnlockTable(SessionID, ltRW, *File, false, false, Pausing)) AllReleased = false;
        }
        return AllReleased;
    };
    bool Failed = false;
    try {
        for (int32_t PageNo : Tables) {
            if (List.LockExists(ltX, PageNo)) continue;
            std::shared_ptr<TSKNTableLocksFile> File = LocksFile(PageNo);
            if (!DoLockTable(SessionID, ltRW, *File, LOptions->TransactionLockTryCount,
                             static_cast<int32_t>(LOptions->TransactionLockDelayMS), false, true,
                             Pausing)) {
                Failed = true;
                break;
            }
            Taken.push_back(PageNo);
        }
    } catch (...) {
        try {
            GiveBack();
        } catch (...) {
        }
        throw;
    }
    if (!Failed) return true;
    if (!GiveBack()) throw ESKNException(ecReadWriteLocksLeft, "Some table locks still exist");
    return false;
}

bool TSKNDatabaseTableLockManager::ClearTransactionLocks(
    int32_t SessionID, std::unique_lock<std::recursive_mutex>* OuterLock) {
    std::unique_lock<std::recursive_mutex> Lock(FCSect);
    const TPausing Pausing{&Lock, OuterLock};
    TSKNTableLockList& List = SessionList(SessionID);

    // Record locks must stay covered by a table lock once the transaction locks go.
    std::vector<int32_t> RecordTables;
    for (int32_t i = 0; i < List.Count(); ++i)
        if (List.Item(i).LockType == ltU) RecordTables.push_back(List.Item(i).LocksFilePageNo);
    for (int32_t PageNo : RecordTables) {
        if (List.LockExists(ltSIRW, PageNo)) continue;
        if (List.LockExists(ltX, PageNo)) {
            List.AddLock(ltSIRW, PageNo, false, true);
            continue;
        }
        std::shared_ptr<TSKNTableLocksFile> File = LocksFile(PageNo);
        if (!DoLockTable(SessionID, ltSIRW, *File, LOptions->TransactionLockTryCount,
                         static_cast<int32_t>(LOptions->TransactionLockDelayMS), false, true,
                         Pausing))
            return false;
    }

    // A release that fails puts its lock back at the end of the list; the list is walked again
    // a bounded number of times.
    std::exception_ptr FirstError;
    auto TransactionLocks = [&] {
        std::vector<std::pair<TSKNLockType, int32_t>> Locks;
        for (int32_t i = 0; i < List.Count(); ++i)
            if (List.Item(i).LockType == ltXIRW || List.Item(i).LockType == ltRW)
                Locks.emplace_back(List.Item(i).LockType, List.Item(i).LocksFilePageNo);
        return Locks;
    };
    // The locks of one table go under one whole-file lock.
    for (int32_t Round = 0; Round < LOptions->ClearTransactionRounds; ++Round) {
        const auto Locks = TransactionLocks();
        if (Locks.empty()) break;
        std::vector<int32_t> Tables;
        for (const auto& Item : Locks)
            if (std::find(Tables.begin(), Tables.end(), Item.second) == Tables.end())
                Tables.push_back(Item.second);
        for (int32_t PageNo : Tables) {
            try {
                std::shared_ptr<TSKNTableLocksFile> File = LocksFile(PageNo);
                TFileLock FileLock(*File, HoldsFileLockThroughX(List, PageNo));
                if (!WaitForFileLock(FileLock, Pausing)) continue;
                for (const auto& [LockType, LockPageNo] : Locks) {
                    if (LockPageNo != PageNo) continue;
                    try {
                        DoUnlockTable(SessionID, LockType, *File, false, true, Pausing, true);
                    } catch (...) {
                        if (!FirstError) FirstError = std::current_exception();
                    }
                }
                FileLock.Release();
            } catch (...) {
                if (!FirstError) FirstError = std::current_exception();
            }
        }
    }
    if (FirstError) std::rethrow_exception(FirstError);
    return TransactionLocks().empty();
}
