// Datasets over tables of the memory database for the dataset component's tests: a database
// component of "MEMORY" that closes the datasets holding it, and a dataset over one of its
// tables, as the table component makes it.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/dataset.h"
#include "engine/components/local/local_cursor.h"
#include "test_session_database.h"

// The database component of "MEMORY", with the list of the datasets that hold it, which it
// closes when it closes.
class TMemoryDatabase : public TTestSessionDatabase, public TSKNDataSetDatabase {
public:
    explicit TMemoryDatabase(TSKNSession* Session)
        : TTestSessionDatabase(Session, "MEMORY", false) {}
    ~TMemoryDatabase() override { Close(); }

    void Close() override {
        while (!DataSets.empty()) DataSets.back()->CloseForDatabase();
        TTestSessionDatabase::Close();
    }
    void AddDataSet(TSKNDataSet* DataSet) override { DataSets.push_back(DataSet); }
    void RemoveDataSet(TSKNDataSet* DataSet) override {
        DataSets.erase(std::remove(DataSets.begin(), DataSets.end(), DataSet), DataSets.end());
    }

    std::vector<TSKNDataSet*> DataSets;
};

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
