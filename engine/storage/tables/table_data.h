// The shared object of one open table: every cursor of every session that opens the table
// works through it. This is the base part that its database object and its field manager rely
// on: the table's name, its database object, its page store, its field manager and the
// cursors that have it open. Invariants: the object is in its database object's table list
// from creation until it is destroyed; it has no lock of its own (Lock is its database's).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSKNBaseFieldManager;
class TSKNCursor;
class TSKNDatabaseData;
class TSKNPageManager;

class TSKNTableData {
public:
    // REQUIRES: DatabaseData outlives the object; the database object's kinds create table
    // objects and add them to its table list (TSKNDatabaseData::AddTableData).
    explicit TSKNTableData(TSKNDatabaseData* DatabaseData);
    // Frees the managers and leaves the database object's table list.
    virtual ~TSKNTableData();
    TSKNTableData(const TSKNTableData&) = delete;
    TSKNTableData& operator=(const TSKNTableData&) = delete;

    // What a rollback of the session leaves to the table: the temporary indexes built over
    // rolled-back data are brought back in step. A table without indexes has nothing to do.
    virtual void Rollback(int32_t SessionID);

    // Enter and leave the database object's critical section.
    void Lock();
    void Unlock();

    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value) { FTableName = Value; }
    TSKNDatabaseData* DatabaseData() const { return FDatabaseData; }
    TSKNPageManager* PageManager() const { return FPageManager; }
    TSKNBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
    const std::vector<TSKNCursor*>& CursorList() const { return FCursorList; }
    bool IsRepairing() const { return FIsRepairing; }
    void SetIsRepairing(bool Value) { FIsRepairing = Value; }
    bool DisableTempFiles() const { return FDisableTempFiles; }

protected:
    bool FIsRepairing = false;
    // The page store of the table's records, BLOBs and indexes; set by each kind.
    TSKNPageManager* FPageManager = nullptr;
    TSKNDatabaseData* FDatabaseData = nullptr;
    std::string FTableName;
    std::unique_ptr<TSKNBaseFieldManager> FFieldManager;
    // Links to the cursors that have the table open, in opening order.
    std::vector<TSKNCursor*> FCursorList;
    bool FDisableTempFiles = false;
};
