// Datasets over tables of the memory database for the dataset component's tests: the database
// component of "MEMORY" and a dataset over one of its tables, as the table component makes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/dataset.h"
#include "engine/components/local/local_cursor.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/index_defs.h"
#include "test_fields.h"

// The process-wide in-memory database as an open component of the default session; it needs
// no file, so it is a temporary one.
inline std::unique_ptr<TSKNDatabase> OpenMemoryDatabase() {
    auto Memory = std::make_unique<TSKNDatabase>(nullptr);
    Memory->SetDatabaseName("MEMORY");
    Memory->SetTemporary(true);
    Memory->Open();
    return Memory;
}

// Creates a table of the session's in-memory database through a maintenance cursor, with the
// given indexes and no constraints.
inline void CreateMemoryTable(TSKNBaseSession* Session, const std::string& TableName,
                              const std::vector<TTestField>& Fields,
                              TSKNIndexDefs* Indexes = nullptr) {
    auto Defs = MakeFieldDefs(Fields);
    TSKNIndexDefs NoIndexes;
    TSKNConstraintDefs Constraints;
    TSKNLocalCursor Maker;
    Maker.SetSession(Session);
    Maker.SetTableName(TableName);
    Maker.SetInMemory(true);
    Maker.CreateTable(Defs.get(), Indexes ? Indexes : &NoIndexes, &Constraints);
}

// A dataset over one table of its database, as the table component will make it.
class TTableDataSet : public TSKNDataSet {
public:
    explicit TTableDataSet(const std::string& ATableName) : TSKNDataSet(nullptr) {
        TableName = ATableName;
        SetDatabaseName("MEMORY");
    }
    ~TTableDataSet() override { Close(); }

    TSKNCursor* CreateHandle() override {
        auto Cursor = std::make_unique<TSKNLocalCursor>();
        Cursor->SetSession(Database()->Handle());
        Cursor->SetTableName(TableName);
        Cursor->SetInMemory(true);
        Cursor->SetDisableTempFiles(true);
        Cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        if (!IndexName.empty()) Cursor->SetIndexName(IndexName);
        return Cursor.release();
    }

    std::string TableName;
    std::string IndexName;
};
