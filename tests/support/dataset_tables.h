// Datasets over tables of the memory database for the dataset component's tests: a database
// component of "MEMORY" and a dataset over one of its tables, as the table component makes it.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/dataset.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/local/local_session.h"
#include "engine/components/session.h"

// The simplest database component of "MEMORY": an engine session opened and closed for its
// session, and the list of the datasets that hold it, which it closes when it closes.
class TMemoryDatabase : public TComponent, public TSKNSessionDatabase, public TSKNDataSetDatabase {
public:
    explicit TMemoryDatabase(TSKNSession* Session) : TComponent(nullptr), FSession(Session) {
        FSessionName = Session->SessionName();
        Session->AddDatabase(this);
    }
    ~TMemoryDatabase() override {
        Destroying();
        Close();
        if (FSession) FSession->RemoveDatabase(this);
    }

    TComponent* DatabaseComponent() override { return this; }
    const std::string& DatabaseName() const override { return FName; }
    bool Temporary() const override { return false; }
    bool KeepConnection() const override { return false; }
    bool HandleShared() const override { return false; }
    int32_t RefCount() const override { return FRefCount; }
    void SetRefCount(int32_t Value) override { FRefCount = Value; }
    void Open() override {
        if (FEngineSession) return;
        FEngineSession = std::make_unique<TSKNLocalSession>();
        FEngineSession->SetDatabaseName(FName);
        FEngineSession->SetConnected(true);
    }
    void Close() override {
        while (!DataSets.empty()) DataSets.back()->CloseForDatabase();
        FEngineSession.reset();
    }
    bool Connected() const override { return FEngineSession != nullptr; }
    TSKNBaseSession* Handle() const override { return FEngineSession.get(); }
    const std::string& SessionName() const override { return FSessionName; }
    void SetSessionName(const std::string& Value) override { FSessionName = Value; }
    void JoinAutoNamedSession(TSKNSession*) override {}
    void SessionDestroying(TSKNSession* Session) override {
        Session->RemoveDatabase(this);
        FSession = nullptr;
    }
    void AddDataSet(TSKNDataSet* DataSet) override { DataSets.push_back(DataSet); }
    void RemoveDataSet(TSKNDataSet* DataSet) override {
        DataSets.erase(std::remove(DataSets.begin(), DataSets.end(), DataSet), DataSets.end());
    }

    std::vector<TSKNDataSet*> DataSets;

private:
    TSKNSession* FSession;
    std::string FName = "MEMORY";
    std::string FSessionName;
    int32_t FRefCount = 0;
    std::unique_ptr<TSKNLocalSession> FEngineSession;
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
