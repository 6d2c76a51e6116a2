// A session of the tests: the base session with every connection operation answered in
// memory, so the engine objects that take a session can be driven without a database file.
#pragma once

#include <string>
#include <vector>

#include "engine/storage/core/base_session.h"
#include "platform/db/string_list.h"

class TTestSession : public TSKNBaseSession {
public:
    bool GetConnected() override { return FConnected; }
    void SetConnected(bool Value) override { FConnected = Value; }
    bool GetSuppressDBHeaderErrors() override { return FSuppress; }
    void SetSuppressDBHeaderErrors(bool Value) override { FSuppress = Value; }
    void CreateDatabase() override {}
    void DeleteDatabase() override {}
    void RenameDatabase(const std::string& NewDatabaseFileName) override {
        FDatabaseFileName = NewDatabaseFileName;
    }
    void GetTablesList(TStrings& List) override {
        for (const auto& Name : Tables) List.Add(Name);
    }
    bool TableExists(const std::string& TableName) override {
        TStringList List;
        GetTablesList(List);
        return List.IndexOf(TableName) >= 0;
    }
    void StartTransaction() override { FInTransaction = true; }
    void Commit(bool) override { FInTransaction = false; }
    void Rollback() override { FInTransaction = false; }
    void FlushBuffers() override {}

    std::vector<std::string> Tables;

private:
    bool FConnected = false;
    bool FSuppress = false;
};
