// The shared object of one open database in the process (a database file, the in-memory or
// the temporary database): its lock, its connected sessions, its open table objects, its page
// store and the settings its tables read. Every session of the process that connects to the
// database shares the one object.
// Invariants: every list operation runs under the object's re-entrant lock, which its table
// objects use as theirs; the object owns its table objects and links its sessions.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TSKNBaseSession;
class TSKNCursor;
class TSKNPageManager;
class TSKNTableData;
class TStrings;

class TSKNDatabaseData {
public:
    // No sessions, no tables, no page store; TryCount 20, DelayMS 50, single-user.
    TSKNDatabaseData();
    // Frees the table objects, then leaves the process-wide list of database objects.
    virtual ~TSKNDatabaseData();
    TSKNDatabaseData(const TSKNDatabaseData&) = delete;
    TSKNDatabaseData& operator=(const TSKNDatabaseData&) = delete;

    // Adds the session to the session list and gives it the session ID 0.
    virtual void ConnectSession(TSKNBaseSession* Session);
    virtual void DisconnectSession(TSKNBaseSession* Session);
    // Frees the object when no session is connected.
    // REQUIRES: the object was created with new and nothing uses it after a free.
    virtual void FreeIfNoSessionsConnected();
    // Adds the name of every open table object, in list order.
    virtual void GetTablesList(TStrings& List);
    virtual void CreateDatabase() {}
    // Creates the table object of the kind for the cursor's table, named after the cursor's
    // table name, and adds it to the table list (AddTableData).
    virtual TSKNTableData* CreateTableData(TSKNCursor* Cursor) = 0;
    // The first open table object whose name equals the cursor's table name ignoring case.
    virtual TSKNTableData* FindTableData(TSKNCursor* Cursor);
    virtual TSKNTableData* FindOrCreateTableData(TSKNCursor* Cursor);
    // A new object ID, unique within the database, for a table, field, index or constraint.
    virtual int32_t GetNewObjectId() = 0;
    // Hands the session's page changes to the page store (DoFlushBuffers is the kinds').
    virtual void Commit(int32_t SessionID, bool DoFlushBuffers);
    // Cancels the session's page changes, then lets every table object roll back.
    virtual void Rollback(int32_t SessionID);
    virtual void FlushBuffers() {}

    void Lock() { FCSect.lock(); }
    void Unlock() { FCSect.unlock(); }
    std::recursive_mutex& CSect() { return FCSect; }

    // Whether a table of that name is open here (ignoring letter case).
    bool TableExists(const std::string& TableName);
    // The first open table object of that name (ignoring case), nullptr when none.
    TSKNTableData* FindTableDataByName(const std::string& TableName);

    // The kinds' CreateTableData hands its new table object over here.
    TSKNTableData* AddTableData(std::unique_ptr<TSKNTableData> TableData);
    // Called by a table object that is being destroyed: takes it out of the list without
    // freeing it again. Nothing when it is not in the list.
    void RemoveTableData(TSKNTableData* TableData);
    int32_t TableDataCount();
    TSKNTableData* TableDataItem(int32_t Index);

    const std::vector<TSKNBaseSession*>& SessionList() const { return FSessionList; }
    const std::string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string& Value) { FDatabaseName = Value; }
    TSKNPageManager* PageManager() const { return FPageManager.get(); }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    int32_t TryCount() const { return FTryCount; }
    void SetTryCount(int32_t Value) { FTryCount = Value; }
    int32_t DelayMS() const { return FDelayMS; }
    void SetDelayMS(int32_t Value) { FDelayMS = Value; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool Value) { FMultiUser = Value; }
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& Value) { FSessionName = Value; }

protected:
    std::recursive_mutex FCSect;
    std::vector<TSKNBaseSession*> FSessionList;
    std::vector<std::unique_ptr<TSKNTableData>> FTableDataList;
    std::string FDatabaseName;
    // The database-wide page store when the kind has one (the disk kind while its file is
    // open); nullptr for the memory kind.
    std::unique_ptr<TSKNPageManager> FPageManager;
    bool FReadOnly = false;
    // How many times the disk kind tries to take a lock, and the pause between tries.
    int32_t FTryCount = 20;
    int32_t FDelayMS = 50;
    bool FMultiUser = false;
    std::string FSessionName;
};

// The process-wide list of the shared database objects, one per database open in the process,
// in the order they were added, guarded by its own re-entrant lock. It links the objects; a
// database object takes itself out when it is destroyed. The components' start-up creates it.
class TSKNDatabaseDataList {
public:
    void Lock() { FCSect.lock(); }
    void Unlock() { FCSect.unlock(); }
    std::recursive_mutex& CSect() { return FCSect; }

    void Add(TSKNDatabaseData* DatabaseData);
    // Nothing when the object is not in the list.
    void Remove(TSKNDatabaseData* DatabaseData);
    int32_t Count();
    TSKNDatabaseData* Items(int32_t Index);
    int32_t IndexOf(const TSKNDatabaseData* DatabaseData);

private:
    std::recursive_mutex FCSect;
    std::vector<TSKNDatabaseData*> FList;
};

// nullptr outside the components' start-up and shut-down.
extern TSKNDatabaseDataList* DatabaseDataList;
