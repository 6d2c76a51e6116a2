// The shared object of one open table: its base part.

#include "engine/storage/tables/table_data.h"

#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"

TSKNTableData::TSKNTableData(TSKNDatabaseData* DatabaseData) : FDatabaseData(DatabaseData) {}

TSKNTableData::~TSKNTableData() {
    if (FDatabaseData) FDatabaseData->RemoveTableData(this);
}

void TSKNTableData::Rollback(int32_t) {}

void TSKNTableData::Lock() { FDatabaseData->Lock(); }

void TSKNTableData::Unlock() { FDatabaseData->Unlock(); }
