// The table kinds held in the process (the memory and the temporary kinds): each operation runs
// under its database object's lock, and what it changes is applied at once. Such a table is
// owned by its database object's list and frees itself when it is deleted. Their database
// objects share TSKNProcessDatabaseData: object IDs counted from 1, every table deleted when the
// database goes.
#pragma once

#include <cstdint>

#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"

class TSKNProcessTableData : public TSKNTableData {
public:
    using TSKNTableData::TSKNTableData;

    void CreateFieldManager(TSKNFieldDefs& FieldDefs) override;
    // The indexes are B-trees in the table's own page store.
    void CreateIndexManager(TSKNIndexDefs& IndexDefs) override;
    // After the base check the object frees itself (unless in design mode with cursors still
    // open): nothing may use it afterwards.
    void DeleteTable(TSKNCursor* Cursor, bool DesignMode) override;
    void OpenTable(TSKNCursor* Cursor) override;
    void CloseTable(TSKNCursor* Cursor) override;
    void AddIndex(TSKNIndexDef& IndexDef, TSKNCursor* Cursor) override;
    void DeleteIndex(int32_t IndexID, TSKNCursor* Cursor) override;
    int64_t GetRecordBitmapSize(int32_t SessionID) override;
};

class TSKNProcessDatabaseData : public TSKNDatabaseData {
public:
    // Deletes every table; never raises.
    ~TSKNProcessDatabaseData() override;

    // 1, 2, 3, ... under the object's lock.
    int32_t GetNewObjectId() override;

private:
    int32_t FLastObjectID = 0;
};
