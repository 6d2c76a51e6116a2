/*
 * Puts each table operation of the in-process table data under its database object's critical
 * section before passing it to the TSKNTableData base; adding or deleting an index then applies
 * the changes for the cursor's session and transaction under that same lock. The field manager is
 * replaced by the base kind, and so is the index manager, which is built on the table's page
 * manager. Deleting a table destroys the object unless design mode keeps it for open cursors. The
 * database data's destructor relies on this, deleting the front table until its list is empty, and
 * hands out object IDs from a counter under its own lock.
 */
#include "engine/storage/tables/process_table_data.h"

#include <memory>
#include <mutex>

#include "engine/storage/core/cursor.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"

void TSKNProcessTableData::CreateFieldManager(TSKNFieldDefs& FieldDefs) {
    FFieldManager.reset();
    FFieldManager = std::make_unique<TSKNBaseFieldManager>(this);
    TSKNTableData::CreateFieldManager(FieldDefs);
}

void TSKNProcessTableData::CreateIndexManager(TSKNIndexDefs& IndexDefs) {
    FIndexManager.reset();
    FIndexManager = std::make_unique<TSKNBaseIndexManager>(this, FPageManager);
    TSKNTableData::CreateIndexManager(IndexDefs);
}

void TSKNProcessTableData::DeleteTable(TSKNCursor* Cursor, bool DesignMode) {
    std::lock_guard Guard(FDatabaseData->CSect());
    TSKNTableData::DeleteTable(Cursor, DesignMode);
    // Returning keeps the object alive for its cursors. Past this check it is destroyed, and
    // Guard, which holds the database object's section rather than anything of this object, is
    // released only afterwards.
    if (DesignMode && !FCursorList.empty()) return;
    // The database object's list owns the table: the destructor takes it out of there.
    delete this;
}

void TSKNProcessTableData::OpenTable(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    SetTableName(Cursor->TableName());
    TSKNTableData::OpenTable(Cursor);
}

void TSKNProcessTableData::CloseTable(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    TSKNTableData::CloseTable(Cursor);
}

void TSKNProcessTableData::AddIndex(TSKNIndexDef& IndexDef, TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    TSKNTableData::AddIndex(IndexDef, Cursor);
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
}

void TSKNProcessTableData::DeleteIndex(int32_t IndexID, TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    TSKNTableData::DeleteIndex(IndexID, Cursor);
    ApplyChanges(SessionIDOf(Cursor), InTransactionOf(Cursor));
}

int64_t TSKNProcessTableData::GetRecordBitmapSize(int32_t) {
    // The session is ignored and the size is the record manager's count; 0 before a record manager
    // exists.
    return FRecordManager ? FRecordManager->RecordCount() : 0;
}

// ---- TSKNProcessDatabaseData ----------------------------------------------------------------

TSKNProcessDatabaseData::~TSKNProcessDatabaseData() {
    try {
        while (!FTableDataList.empty()) {
            TSKNTableData* First = FTableDataList.front().get();
            if (First == nullptr) {
                // An empty entry is dropped rather than raised from a destructor.
                FTableDataList.erase(FTableDataList.begin());
                continue;
            }
            First->DeleteTable(nullptr, false);
        }
    } catch (...) {
        // Whatever is left goes with the base destructor.
    }
}

int32_t TSKNProcessDatabaseData::GetNewObjectId() {
    std::lock_guard Guard(FCSect);
    return ++FLastObjectID;
}
