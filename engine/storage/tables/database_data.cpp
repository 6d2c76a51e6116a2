// The shared object of one open database.

#include "engine/storage/tables/database_data.h"

#include <algorithm>

#include "engine/storage/core/base_session.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/metadata.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/table_data.h"
#include "platform/db/string_list.h"

// Database objects touch it only when it is set, as the destructor shows.
TSKNDatabaseDataList* DatabaseDataList = nullptr;

TSKNDatabaseData::TSKNDatabaseData() = default;

TSKNDatabaseData::~TSKNDatabaseData() {
    // Always the first table object: each one takes itself out of the list as it goes.
    while (!FTableDataList.empty()) {
        // The object leaves the list before it is freed, so a RemoveTableData call made while it
        // is destroyed finds nothing to release.
        std::unique_ptr<TSKNTableData> First = std::move(FTableDataList.front());
        FTableDataList.erase(FTableDataList.begin());
        First.reset();
    }
    if (DatabaseDataList) {
        // The list's own lock guards the removal, not this object's.
        std::lock_guard<std::recursive_mutex> ListGuard(DatabaseDataList->CSect());
        DatabaseDataList->Remove(this);
    }
}

void TSKNDatabaseData::ConnectSession(TSKNBaseSession* Session) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    FSessionList.push_back(Session);
    Session->SetSessionID(0);
}

void TSKNDatabaseData::DisconnectSession(TSKNBaseSession* Session) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    auto It = std::find(FSessionList.begin(), FSessionList.end(), Session);
    if (It != FSessionList.end()) FSessionList.erase(It);
}

void TSKNDatabaseData::FreeIfNoSessionsConnected() {
    // After delete this, nothing of the object may be used, including by the caller.
    if (FSessionList.empty()) delete this;
}

void TSKNDatabaseData::GetTablesList(TStrings& List) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    for (const auto& TableData : FTableDataList) List.Add(TableData->TableName());
}

TSKNTableData* TSKNDatabaseData::FindTableData(TSKNCursor* Cursor) {
    return FindTableDataByName(Cursor->TableName());
}

TSKNTableData* TSKNDatabaseData::FindOrCreateTableData(TSKNCursor* Cursor) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    // Find and create run under one hold of the lock, so two sessions asking for the same table
    // get one object; the re-entrant lock lets FindTableDataByName take it again.
    TSKNTableData* Found = FindTableData(Cursor);
    return Found ? Found : CreateTableData(Cursor);
}

TSKNTableData* TSKNDatabaseData::FindTableDataByName(const std::string& TableName) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    for (const auto& TableData : FTableDataList)
        if (SameDefName(TableData->TableName(), TableName)) return TableData.get();
    return nullptr;
}

void TSKNDatabaseData::Commit(int32_t SessionID, bool) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    // DoFlushBuffers is not used at this level; without a page store Commit does nothing.
    if (FPageManager) FPageManager->ApplyChanges(SessionID);
}

void TSKNDatabaseData::Rollback(int32_t SessionID) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    if (FPageManager) FPageManager->CancelChanges(SessionID);
    // The session's page changes are cancelled first, then each table object rolls back in list
    // order.
    for (size_t i = 0; i < FTableDataList.size(); ++i) FTableDataList[i]->Rollback(SessionID);
}

bool TSKNDatabaseData::TableExists(const std::string& TableName) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    TStringList List;
    // GetTablesList takes the same lock again, which the re-entrant mutex allows.
    GetTablesList(List);
    return List.IndexOf(TableName) >= 0;
}

TSKNTableData* TSKNDatabaseData::AddTableData(std::unique_ptr<TSKNTableData> TableData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    FTableDataList.push_back(std::move(TableData));
    // Returns a plain pointer; the list keeps ownership.
    return FTableDataList.back().get();
}

void TSKNDatabaseData::RemoveTableData(TSKNTableData* TableData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    auto It = std::find_if(FTableDataList.begin(), FTableDataList.end(),
                           [TableData](const auto& Item) { return Item.get() == TableData; });
    if (It == FTableDataList.end()) return;
    // The object is being destroyed by its own destructor: give up ownership only.
    (void)It->release();
    FTableDataList.erase(It);
}

int32_t TSKNDatabaseData::TableDataCount() {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    return static_cast<int32_t>(FTableDataList.size());
}

TSKNTableData* TSKNDatabaseData::TableDataItem(int32_t Index) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    // at() throws std::out_of_range outside 0 to count minus 1; a negative Index becomes a huge
    // size_t and throws too.
    return FTableDataList.at(static_cast<size_t>(Index)).get();
}

// ---- TSKNDatabaseDataList ----

void TSKNDatabaseDataList::Add(TSKNDatabaseData* DatabaseData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    FList.push_back(DatabaseData);
}

void TSKNDatabaseDataList::Remove(TSKNDatabaseData* DatabaseData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    auto It = std::find(FList.begin(), FList.end(), DatabaseData);
    if (It != FList.end()) FList.erase(It);
}

int32_t TSKNDatabaseDataList::Count() {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    return static_cast<int32_t>(FList.size());
}

TSKNDatabaseData* TSKNDatabaseDataList::Items(int32_t Index) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    return FList.at(static_cast<size_t>(Index));
}

int32_t TSKNDatabaseDataList::IndexOf(const TSKNDatabaseData* DatabaseData) {
    std::lock_guard<std::recursive_mutex> Guard(FCSect);
    auto It = std::find(FList.begin(), FList.end(), DatabaseData);
    // -1 when absent, otherwise the zero-based position in the order the objects were added.
    return It == FList.end() ? -1 : static_cast<int32_t>(It - FList.begin());
}
