#include "engine/components/local/local_session.h"

#include <cstddef>
#include <mutex>

#include "engine/storage/core/errors.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/disk_database.h"
#include "engine/storage/tables/pending_rows.h"
#include "platform/os/os_file.h"
#include "platform/os/text.h"

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

constexpr const char* MemoryDatabaseName = "MEMORY";
constexpr const char* TemporaryDatabaseName = "TEMP";

TSKNDatabaseDataList& TheList() {
    if (DatabaseDataList == nullptr)
        throw ESKNException(ecSessionEngineNotStarted, "The database engine is not started");
    return *DatabaseDataList;
}

TSKNDiskDatabaseData* AsDisk(TSKNDatabaseData* Data) {
    return dynamic_cast<TSKNDiskDatabaseData*>(Data);
}

// Byte for byte, in a time that does not tell how many leading bytes agree.
bool SamePasswordText(const std::string& Left, const std::string& Right) {
    if (Left.size() != Right.size()) return false;
    unsigned char Difference = 0;
    for (size_t i = 0; i < Left.size(); ++i)
        Difference |= static_cast<unsigned char>(Left[i] ^ Right[i]);
    return Difference == 0;
}

}  // namespace

TSKNLocalSession::~TSKNLocalSession() {
    try {
        SetConnected(false);
    } catch (...) {
        // A session going away cannot report; the database object has let it go either way.
    }
}

bool TSKNLocalSession::GetConnected() { return FDatabaseData != nullptr; }

bool TSKNLocalSession::MatchDatabaseData(TSKNDatabaseData* Data) {
    if (FDatabaseName == MemoryDatabaseName || FDatabaseName == TemporaryDatabaseName)
        return AsciiUpperCase(Data->DatabaseName()) == FDatabaseName;
    // A file database: the object must be a file's, name that same file and serve the same
    // session name.
    if (AsDisk(Data) == nullptr) return false;
    return AnsiUpperCase(Data->SessionName()) == AnsiUpperCase(FSessionName) &&
           OSSameFile(Data->DatabaseName(), FDatabaseFileName);
}

TSKNDatabaseData* TSKNLocalSession::FindDatabaseData() {
    TSKNDatabaseDataList& List = TheList();
    TGuard Guard(List.CSect());
    for (int32_t i = 0; i < List.Count(); ++i)
        if (MatchDatabaseData(List.Items(i))) return List.Items(i);
    return nullptr;
}

TSKNDatabaseData* TSKNLocalSession::CreateDatabaseData() {
    TSKNDatabaseDataList& List = TheList();
    auto Data = std::make_unique<TSKNDiskDatabaseData>();
    Data->SetDatabaseName(FDatabaseFileName);
    Data->SetReadOnly(FReadOnly);
    Data->SetMaxSessionCount(FMaxSessionCount);
    Data->SetPassword(FPassword);
    Data->SetPageSize(FPageSize);
    Data->SetPageCountInExtent(FPageCountInExtent);
    Data->SetSessionName(FSessionName);
    TGuard Guard(List.CSect());
    List.Add(Data.get());
    return Data.release();
}

TSKNDatabaseData* TSKNLocalSession::FindOrCreateDatabaseData() {
    TSKNDatabaseDataList& List = TheList();
    TGuard Guard(List.CSect());
    if (TSKNDatabaseData* Found = FindDatabaseData()) return Found;
    return CreateDatabaseData();
}

void TSKNLocalSession::SetConnected(bool Value) {
    if (Value ? FDatabaseData != nullptr : !FJoined) return;
    TSKNDatabaseDataList& List = TheList();
    TGuard Guard(List.CSect());
    if (Value) {
        FDatabaseData = FindOrCreateDatabaseData();
        try {
            FDatabaseData->ConnectSession(this);
        } catch (...) {
            ReleaseFileDatabaseData();
            throw;
        }
        FJoined = true;
        FReadOnly = FDatabaseData->ReadOnly();
        if (TSKNDiskDatabaseData* Disk = AsDisk(FDatabaseData)) {
            // The first session's password was checked by the file itself; every later one must
            // give the same text.
            if (Disk->Encrypted() && !Disk->Password().Password.empty() &&
                !SamePasswordText(FPassword.Password, Disk->Password().Password))
                throw ESKNException(ecSessionPasswordInvalid, "Database password is invalid.");
            FPassword = Disk->Password();
            FPageSize = Disk->PageSize();
            FPageCountInExtent = Disk->PageCountInExtent();
            FMaxSessionCount = Disk->MaxSessionCount();
        }
        return;
    }
    FJoined = false;
    try {
        FDatabaseData->DisconnectSession(this);
    } catch (...) {
        ReleaseFileDatabaseData();
        throw;
    }
    ReleaseFileDatabaseData();
}

void TSKNLocalSession::ReleaseFileDatabaseData() {
    // The in-memory and temporary objects live as long as the engine: a session may go on
    // naming them. A file's object goes with its last session, so nothing keeps a link to it.
    TSKNDatabaseData* Data = FDatabaseData;
    if (Data == nullptr || AsDisk(Data) == nullptr) return;
    FDatabaseData = nullptr;
    if (Data->SessionList().empty()) {
        DatabaseDataList->Remove(Data);
        Data->FreeIfNoSessionsConnected();
    }
}

bool TSKNLocalSession::GetSuppressDBHeaderErrors() {
    TSKNDiskDatabaseData* Disk = FDatabaseData ? AsDisk(FDatabaseData) : nullptr;
    return Disk != nullptr && Disk->GetSuppressDBHeaderErrors();
}

void TSKNLocalSession::SetSuppressDBHeaderErrors(bool Value) {
    if (TSKNDiskDatabaseData* Disk = FDatabaseData ? AsDisk(FDatabaseData) : nullptr)
        Disk->SetSuppressDBHeaderErrors(Value);
}

void TSKNLocalSession::CreateDatabase() {
    TSKNDatabaseDataList& List = TheList();
    TGuard Guard(List.CSect());
    if (FindDatabaseData())
        throw ESKNException(ecSessionCreateOpenDatabase,
                            "Cannot create database. Database is already open");
    // The object serves the creation only: no session connects to it, so it goes afterwards,
    // whether the file was made or not.
    FDatabaseData = CreateDatabaseData();
    try {
        FDatabaseData->CreateDatabase();
    } catch (...) {
        ReleaseFileDatabaseData();
        throw;
    }
    ReleaseFileDatabaseData();
}

void TSKNLocalSession::GetTablesList(TStrings& List) {
    if (FDatabaseData == nullptr)
        throw ESKNException(ecSessionNotConnected, "Session is not connected to a database");
    FDatabaseData->GetTablesList(List);
}

bool TSKNLocalSession::TableExists(const std::string& TableName) {
    if (FDatabaseData == nullptr)
        throw ESKNException(ecSessionNotConnected, "Session is not connected to a database");
    return FDatabaseData->TableExists(TableName);
}

void TSKNLocalSession::StartTransaction() { FInTransaction = true; }

void TSKNLocalSession::Commit(bool DoFlushBuffers) {
    if (!FInTransaction || FDatabaseData == nullptr)
        throw ESKNException(ecSessionNotInTransaction,
                            "Database is not within a transaction. Cannot perform operation");
    try {
        FDatabaseData->Commit(FSessionID, DoFlushBuffers);
    } catch (const ESKNException& E) {
        // The transaction is over; only the flush asked for after it failed.
        if (E.NativeError == ecCommittedButNotFlushed) FInTransaction = false;
        throw;
    }
    FInTransaction = false;
}

void TSKNLocalSession::Rollback() {
    if (!FInTransaction || FDatabaseData == nullptr)
        throw ESKNException(ecSessionNotInTransaction,
                            "Database is not within a transaction. Cannot perform operation");
    // Results that copy rows as they are read take them as they stand before the rollback.
    SKNFinishPendingRows(nullptr);
    FDatabaseData->Rollback(FSessionID);
    FInTransaction = false;
}

void TSKNLocalSession::FlushBuffers() {
    if (FDatabaseData) FDatabaseData->FlushBuffers();
}

void TSKNLocalSession::TruncateDatabase() {
    if (TSKNDiskDatabaseData* Disk = FDatabaseData ? AsDisk(FDatabaseData) : nullptr)
        Disk->TruncateDatabase();
}

int32_t TSKNLocalSession::GetDBFileConnectionsCount() {
    TSKNDiskDatabaseData* Disk = FDatabaseData ? AsDisk(FDatabaseData) : nullptr;
    return Disk ? Disk->GetDBFileConnectionsCount() : 0;
}
