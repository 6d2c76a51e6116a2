// The multi-user table page cache bookkeeping.

#include "engine/storage/file/table_pages_cache.h"

#include <algorithm>
#include <iterator>

#include "engine/storage/core/errors.h"

TSKNDTPCTableInfo& TSKNDTPCSessionInfo::TableInfo(int32_t TableID) {
    for (auto& Info : FTableInfo)
        if (Info.TableID == TableID) return Info;
    TSKNDTPCTableInfo Info;
    Info.TableID = TableID;
    FTableInfo.push_back(Info);
    return FTableInfo.back();
}

TSKNDTPCSessionInfo& TSKNDiskTablePagesCacheManager::SessionInfo(int32_t SessionID) {
    // Session -2 takes slot 0 and -1 slot 1, so SessionID 3 gives index 5 and the vector grows to
    // 6 entries. The sum is taken in 64 bits so that a session ID near the 32-bit limit cannot
    // overflow.
    const int64_t Index = int64_t{SessionID} + 2;
    if (Index < 0) throw ESKNException(ecTablePagesSessionInvalid, "Invalid Session ID");
    if (Index >= static_cast<int64_t>(FSessionInfo.size())) {
        const auto NewSize = static_cast<size_t>(Index) + 1;
        // Each session's info sits behind its own pointer, so references handed out earlier stay
        // valid when the vector grows.
        while (FSessionInfo.size() < NewSize)
            FSessionInfo.push_back(std::make_unique<TSKNDTPCSessionInfo>());
    }
    return *FSessionInfo[static_cast<size_t>(Index)];
}

void TSKNDiskTablePagesCacheManager::TableIsSLocked(int32_t SessionID, int32_t TableID) {
    TSKNDTPCTableInfo& Info = SessionInfo(SessionID).TableInfo(TableID);
    // Only the first lock, taken while both counts are 0, forgets the loaded state. A second ltS
    // or ltRW keeps the state it finds.
    if (!Info.IsTableLockedFromModification()) Info.ResetTableInfo();
    ++Info.TableSLockCount;
}

void TSKNDiskTablePagesCacheManager::TableIsRWLocked(int32_t SessionID, int32_t TableID) {
    TSKNDTPCTableInfo& Info = SessionInfo(SessionID).TableInfo(TableID);
    if (!Info.IsTableLockedFromModification()) Info.ResetTableInfo();
    ++Info.TableRWLockCount;
}

void TSKNDiskTablePagesCacheManager::TableIsSUnlocked(int32_t SessionID, int32_t TableID) {
    TSKNDTPCTableInfo& Info = SessionInfo(SessionID).TableInfo(TableID);
    // An unmatched unlock leaves the count at 0. The state is forgotten once neither ltS nor ltRW
    // is still held.
    if (Info.TableSLockCount > 0) --Info.TableSLockCount;
    if (!Info.IsTableLockedFromModification()) Info.ResetTableInfo();
}

void TSKNDiskTablePagesCacheManager::TableIsRWUnlocked(int32_t SessionID, int32_t TableID) {
    TSKNDTPCTableInfo& Info = SessionInfo(SessionID).TableInfo(TableID);
    if (Info.TableRWLockCount > 0) --Info.TableRWLockCount;
    if (!Info.IsTableLockedFromModification()) Info.ResetTableInfo();
}

bool TSKNDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID) {
    return SessionInfo(SessionID).TableInfo(TableID).IsMostUpdatedLoaded;
}

void TSKNDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID,
                                                            int32_t TableState) {
    // Load 0 stands for no known load of the definitions.
    SetIsMostUpdatedLoaded(SessionID, TableID, TableState, 0);
}

void TSKNDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID,
                                                            int32_t TableState,
                                                            uint64_t TableLoad) {
    TSKNDTPCTableInfo& Info = SessionInfo(SessionID).TableInfo(TableID);
    // Under unbroken locks only the first loaded state counts: later calls change nothing until a
    // reset clears the flag.
    if (Info.IsMostUpdatedLoaded) return;
    Info.IsMostUpdatedLoaded = true;
    Info.TableState = TableState;
    Info.TableLoad = TableLoad;
}

void TSKNDiskTablePagesCacheManager::BeginWorkWithTable(int32_t SessionID, int32_t TableID) {
    SessionInfo(SessionID).FWorkTableIDs.push_back(TableID);
}

void TSKNDiskTablePagesCacheManager::EndWorkWithTable(int32_t SessionID, int32_t TableID) {
    // The innermost work with the table ends: a table read again inside a read of another one
    // that is nested in its first read leaves the other one the work table.
    std::vector<int32_t>& Work = SessionInfo(SessionID).FWorkTableIDs;
    // The search runs from the back so that the innermost entry goes. With work [A, B, A], ending
    // A leaves [A, B]; std::next(It).base() is the forward iterator to that same element.
    auto It = std::find(Work.rbegin(), Work.rend(), TableID);
    if (It != Work.rend()) Work.erase(std::next(It).base());
}

bool TSKNDiskTablePagesCacheManager::GetWorkTableState(int32_t SessionID, int32_t& WorkTableState) {
    // The load number is read and then thrown away.
    uint64_t TableLoad = 0;
    return GetWorkTableStamp(SessionID, TableLoad, WorkTableState);
}

bool TSKNDiskTablePagesCacheManager::GetWorkTableStamp(int32_t SessionID, uint64_t& TableLoad,
                                                       int32_t& WorkTableState) {
    TSKNDTPCSessionInfo& Session = SessionInfo(SessionID);
    // With no work table, the answer is False and both outputs stay as the caller set them.
    if (Session.FWorkTableIDs.empty()) return false;
    // This can append an info entry for a work table this session never locked; that entry's
    // counts are 0, so the answer is False.
    const TSKNDTPCTableInfo& Info = Session.TableInfo(Session.FWorkTableIDs.back());
    TableLoad = Info.TableLoad;
    WorkTableState = Info.TableState;
    return Info.IsTableLockedFromModification() && Info.IsMostUpdatedLoaded;
}
