// The engine's one concrete session: a session of a database that lives in this process (a
// database file, the in-memory database "MEMORY" or the temporary database "TEMP"). Connecting
// attaches it to the shared database object of its database, found in or added to the
// process-wide DatabaseDataList; every session of one database shares that object, and the
// session's cursors reach their tables through it.
// A file database is matched by the file's identity (device and inode), or by its canonical
// path while the file does not exist, together with the session name ignoring case; so two
// spellings of one file share an object and two names that differ only in letter case are two
// files. "MEMORY" and "TEMP" are matched by name.
// Invariants: the list lock is taken before a database object's lock; the password lives in the
// session's record and in the database object only, and is wiped when either lets go of it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/core/base_session.h"
#include "engine/storage/core/password.h"

class TSKNDatabaseData;

class TSKNLocalSession : public TSKNBaseSession {
public:
    TSKNLocalSession() = default;
    // Disconnects first when still connected (never raises).
    ~TSKNLocalSession() override;

    // True while attached to a database object. A session that leaves "MEMORY" or "TEMP" stays
    // attached (they live as long as the engine); one that leaves a file, or fails to join it,
    // does not, since the file's object goes with its last session.
    bool GetConnected() override;
    // True connects, false disconnects; nothing when already in that state.
    // Connect: 30445 for a wrong password on the first open of an encrypted file, 20298 when the
    // file is open in the process under another password (the session has joined and its owner
    // disconnects it), and the database object's own errors (the session has not joined).
    void SetConnected(bool Value) override;
    bool GetSuppressDBHeaderErrors() override;
    void SetSuppressDBHeaderErrors(bool Value) override;
    // Creates the database file from the session's settings and leaves the session
    // unconnected. 20092 when the database is open in the process.
    void CreateDatabase() override;
    // The database component deletes and renames files itself: nothing here.
    void DeleteDatabase() override {}
    void RenameDatabase(const std::string&) override {}
    void GetTablesList(TStrings& List) override;
    bool TableExists(const std::string& TableName) override;
    void StartTransaction() override;
    // 20229 outside a transaction; a failing commit or rollback leaves the transaction open.
    void Commit(bool DoFlushBuffers) override;
    void Rollback() override;
    void FlushBuffers() override;

    // Cuts the free pages at the end of a database file; nothing for MEMORY and TEMP.
    void TruncateDatabase();
    // Connections to the database file, other processes' included; 0 for MEMORY and TEMP.
    int32_t GetDBFileConnectionsCount();

    // Whether Data belongs to this session.
    bool MatchDatabaseData(TSKNDatabaseData* Data);
    // Under the list lock: the first matching object of DatabaseDataList, nullptr when none.
    TSKNDatabaseData* FindDatabaseData();
    // A new disk database object with this session's settings, appended to the list.
    TSKNDatabaseData* CreateDatabaseData();
    // Both steps under one take of the list lock.
    TSKNDatabaseData* FindOrCreateDatabaseData();

    TSKNDatabaseData* DatabaseData() const { return FDatabaseData; }
    // The creator fills the text and cipher in place; a connect copies the file's record back.
    TSKNPassword* Password() { return &FPassword; }
    int32_t PageSize() const { return FPageSize; }
    void SetPageSize(int32_t Value) { FPageSize = Value; }
    int32_t PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(int32_t Value) { FPageCountInExtent = Value; }

private:
    // Lets go of a file's database object, freeing it when no session is left on it; keeps
    // the in-memory and temporary ones.
    void ReleaseFileDatabaseData();

    TSKNDatabaseData* FDatabaseData = nullptr;
    // Whether the database object counts this session among its sessions.
    bool FJoined = false;
    TSKNPassword FPassword;
    int32_t FPageSize = 4096;
    int32_t FPageCountInExtent = 8;
};
