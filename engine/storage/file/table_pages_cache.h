// What decides, in multi-user mode, whether a cached page of a table can be reused without
// looking at the file: per session and table, the ltS and ltRW locks the session holds, and
// the table state loaded since those locks began. A session's work table is the innermost
// table it is reading; a page stamped with that table's state stays trusted while the session
// has held ltS or ltRW on it without a break. Counts never go below 0; the first lock and the
// last unlock forget the loaded state.
// A table's state counts its changes only while the table keeps its definitions: another
// connection may drop and make it again, rename it, change its indexes or empty it while no
// cursor here has it open, and the counter may then give a number it gave before. So every load
// of a table's definitions here gets a load number of its own, never given twice by one
// manager, and a page is trusted only under the load and the state it was stamped with.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct TSKNDTPCTableInfo {
    int32_t TableID = 0;
    int32_t TableSLockCount = 0;
    int32_t TableRWLockCount = 0;
    bool IsMostUpdatedLoaded = false;
    int32_t TableState = -1;
    // The load of the table's definitions the state was read for; 0 for none.
    uint64_t TableLoad = 0;

    void ResetTableInfo() {
        IsMostUpdatedLoaded = false;
        TableState = -1;
        TableLoad = 0;
    }
    bool IsTableLockedFromModification() const { return TableSLockCount + TableRWLockCount > 0; }
};

struct TSKNDTPCSessionInfo {
    // The table's info, appended when the table is asked for the first time.
    TSKNDTPCTableInfo& TableInfo(int32_t TableID);

    std::vector<TSKNDTPCTableInfo> FTableInfo;
    // The tables the session works with now, innermost last.
    std::vector<int32_t> FWorkTableIDs;
};

class TSKNDiskTablePagesCacheManager {
public:
    TSKNDiskTablePagesCacheManager() = default;
    TSKNDiskTablePagesCacheManager(const TSKNDiskTablePagesCacheManager&) = delete;
    TSKNDiskTablePagesCacheManager& operator=(const TSKNDiskTablePagesCacheManager&) = delete;

    // Session IDs from -2 on; 20271 below that.
    void TableIsSLocked(int32_t SessionID, int32_t TableID);
    void TableIsRWLocked(int32_t SessionID, int32_t TableID);
    void TableIsSUnlocked(int32_t SessionID, int32_t TableID);
    void TableIsRWUnlocked(int32_t SessionID, int32_t TableID);
    bool GetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID);
    // Keeps the first state loaded under the current locks (and the load it was read for).
    void SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID, int32_t TableState);
    void SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID, int32_t TableState,
                                uint64_t TableLoad);
    // A load number for a table whose definitions are read now: 1, 2, 3, ...
    uint64_t NewTableLoad() { return ++FLastTableLoad; }
    void BeginWorkWithTable(int32_t SessionID, int32_t TableID);
    void EndWorkWithTable(int32_t SessionID, int32_t TableID);
    // False when the session works with no table; otherwise WorkTableState is the innermost
    // table's state and the answer tells whether that state can be trusted.
    bool GetWorkTableState(int32_t SessionID, int32_t& WorkTableState);
    // The same with the load the state was read for.
    bool GetWorkTableStamp(int32_t SessionID, uint64_t& TableLoad, int32_t& WorkTableState);

    // The session's info (made when missing).
    TSKNDTPCSessionInfo& SessionInfo(int32_t SessionID);

private:
    std::vector<std::unique_ptr<TSKNDTPCSessionInfo>> FSessionInfo;
    uint64_t FLastTableLoad = 0;
};
