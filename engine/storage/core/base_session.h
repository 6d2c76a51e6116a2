// The engine's abstract session: one client's connection to one database, with its names,
// identifier, transaction flag and opening modes, and the named objects that belong to this
// session alone (such as the last autoincrement value it generated for a field).
// Invariants: the session holds at most one named object per identifier, and at most one per
// name (ignoring letter case) among the objects known by name; it owns every object it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStrings;
class TSKNSessionComponentManager;

class TSKNSessionNamedObject {
public:
    // An object known by name: ObjectID -1, the name cut to 255 characters.
    explicit TSKNSessionNamedObject(std::string_view Name);
    // An object known by identifier, with the empty name.
    explicit TSKNSessionNamedObject(int32_t ObjectID);
    virtual ~TSKNSessionNamedObject() = default;
    TSKNSessionNamedObject(const TSKNSessionNamedObject&) = delete;
    TSKNSessionNamedObject& operator=(const TSKNSessionNamedObject&) = delete;

    int32_t ObjectID() const { return FObjectID; }
    const std::string& Name() const { return FName; }

protected:
    int32_t FObjectID = -1;
    std::string FName;
};

// The last value a session took from a sequence (an autoincrement field, by its object ID).
class TSKNSessionNamedObjectSequenceValue : public TSKNSessionNamedObject {
public:
    TSKNSessionNamedObjectSequenceValue(int32_t ObjectID, int64_t Value)
        : TSKNSessionNamedObject(ObjectID), FValue(Value) {}

    int64_t Value() const { return FValue; }
    void SetValue(int64_t Value) { FValue = Value; }

private:
    int64_t FValue = 0;
};

class TSKNBaseSession {
public:
    // An empty named-object list, SessionID -1, no transaction, everything else empty.
    TSKNBaseSession() = default;
    // Frees every named object.
    virtual ~TSKNBaseSession();
    TSKNBaseSession(const TSKNBaseSession&) = delete;
    TSKNBaseSession& operator=(const TSKNBaseSession&) = delete;

    virtual bool GetConnected() = 0;
    virtual void SetConnected(bool Value) = 0;
    virtual bool GetSuppressDBHeaderErrors() = 0;
    virtual void SetSuppressDBHeaderErrors(bool Value) = 0;
    virtual void CreateDatabase() = 0;
    virtual void DeleteDatabase() = 0;
    virtual void RenameDatabase(const std::string& NewDatabaseFileName) = 0;
    virtual void GetTablesList(TStrings& List) = 0;
    virtual bool TableExists(const std::string& TableName) = 0;
    // Takes Value over. An object known by name (ObjectID -1) replaces the object of the same
    // name, any other one the object of the same identifier; the replaced object is freed.
    virtual void SetObject(std::unique_ptr<TSKNSessionNamedObject> Value);
    // The first object whose name equals ObjectName ignoring case, nullptr when none.
    virtual TSKNSessionNamedObject* GetObjectByName(std::string_view ObjectName) const;
    // The first object with that identifier, nullptr when none.
    virtual TSKNSessionNamedObject* GetObjectByID(int32_t id) const;
    // Frees the object with that identifier; nothing when there is none.
    virtual void DeleteObject(int32_t id);
    virtual void StartTransaction() = 0;
    virtual void Commit(bool DoFlushBuffers) = 0;
    virtual void Rollback() = 0;
    virtual void FlushBuffers() = 0;

    bool Connected() { return GetConnected(); }
    bool SuppressDBHeaderErrors() { return GetSuppressDBHeaderErrors(); }

    int32_t NamedObjectCount() const {
        return static_cast<int32_t>(FSessionNamedObjectList.size());
    }

    const std::string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string& Value) { FDatabaseName = Value; }
    const std::string& DatabaseFileName() const { return FDatabaseFileName; }
    void SetDatabaseFileName(const std::string& Value) { FDatabaseFileName = Value; }
    int32_t SessionID() const { return FSessionID; }
    void SetSessionID(int32_t Value) { FSessionID = Value; }
    bool InTransaction() const { return FInTransaction; }
    void SetInTransaction(bool Value) { FInTransaction = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value) { FInMemory = Value; }
    const std::string& Login() const { return FLogin; }
    void SetLogin(const std::string& Value) { FLogin = Value; }
    TSKNSessionComponentManager* SessionComponentManager() const { return FSessionHandle; }
    void SetSessionComponentManager(TSKNSessionComponentManager* Value) { FSessionHandle = Value; }
    int32_t MaxSessionCount() const { return FMaxSessionCount; }
    void SetMaxSessionCount(int32_t Value) { FMaxSessionCount = Value; }
    bool RepairNeeded() const { return FRepairNeeded; }
    void SetRepairNeeded(bool Value) { FRepairNeeded = Value; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool Value) { FMultiUser = Value; }
    // A session of a repair, over a working copy of the database file that nobody else uses:
    // its opening looks for the file's own small files by their pages when the system
    // directory cannot be read, and makes a sessions file that cannot be found anew.
    bool ForRepair() const { return FForRepair; }
    void SetForRepair(bool Value) { FForRepair = Value; }
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& Value) { FSessionName = Value; }

protected:
    std::string FDatabaseName;
    std::string FDatabaseFileName;
    int32_t FSessionID = -1;
    bool FInTransaction = false;
    bool FReadOnly = false;
    bool FExclusive = false;
    bool FInMemory = false;
    std::string FLogin;
    // The component-level session object; owned by the components, not by the session.
    TSKNSessionComponentManager* FSessionHandle = nullptr;
    std::vector<std::unique_ptr<TSKNSessionNamedObject>> FSessionNamedObjectList;
    int32_t FMaxSessionCount = 0;
    bool FRepairNeeded = false;
    bool FMultiUser = false;
    bool FForRepair = false;
    std::string FSessionName;

private:
    void RemoveObject(const TSKNSessionNamedObject* Object);
};
