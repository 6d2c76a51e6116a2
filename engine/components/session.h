// Session components: TSKNSession is a named group of database components, and every session
// component of the process is in the one SessionList, whose first member is the default session
// ("Default" from start-up) that every component without a session of its own belongs to.
// A session is active while it holds a handle, a data-less object that only tells sessions
// apart; the default session's handle is the engine's shared one (EngineInitialized).
// Invariants: no two sessions have names equal ignoring case; the numbers of automatic names
// are never handed out twice in one process; SessionLock, one re-entrant lock for all sessions,
// guards every session's database list, activation and deactivation.
// The database component and the query component are built over this unit: they reach it
// through TSKNSessionDatabase and TSKNQueryLinkTarget, which they implement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/core/base_session.h"
#include "platform/db/component.h"
#include "platform/db/data_link.h"

class TDataSet;
class TStrings;
class TSKNSession;

// The identity of an active session component; engine sessions carry it as their
// SessionComponentManager. It holds no data.
class TSKNSessionComponentManager {
public:
    TSKNSessionComponentManager() = default;
    TSKNSessionComponentManager(const TSKNSessionComponentManager&) = delete;
    TSKNSessionComponentManager& operator=(const TSKNSessionComponentManager&) = delete;
};

// What a session tells its OnDBNotify handler about its databases.
enum class TSKNDatabaseEvent : uint8_t { dbOpen = 0, dbClose = 1, dbAdd = 2, dbRemove = 3 };

// A component that names the session it works in (the dataset and database components).
// A session with an automatic name hands its name on to the members that share its owner.
class TSKNSessionMember {
public:
    virtual ~TSKNSessionMember() = default;

    virtual const std::string& SessionName() const = 0;
    // The member's own setter, with its checks.
    virtual void SetSessionName(const std::string& Value) = 0;
    // A member added to the owner of Session while Session names itself: takes Session over
    // without the checks of the setter (a dataset keeps its name, a database the session).
    virtual void JoinAutoNamedSession(TSKNSession* Session) = 0;
};

// What a session asks of the database components of its list. The database component is a
// TComponent that implements this; a session never owns a database it did not make.
class TSKNSessionDatabase : public TSKNSessionMember {
public:
    // The database as a component (its owner, whether it is going away, freeing it).
    virtual TComponent* DatabaseComponent() = 0;
    virtual const std::string& DatabaseName() const = 0;
    // Made by a session for a dataset whose database name names no component; freed when its
    // last user lets go.
    virtual bool Temporary() const = 0;
    virtual bool KeepConnection() const = 0;
    virtual bool HandleShared() const = 0;
    // Datasets that opened the database through their session and have not closed it.
    virtual int32_t RefCount() const = 0;
    virtual void SetRefCount(int32_t Value) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    // The engine session while connected, nullptr while closed.
    virtual TSKNBaseSession* Handle() const = 0;
    // Session, still in its destructor, is going away with this database in its list: the
    // database leaves it now (RemoveDatabase, RemoveFreeNotification) and forgets it or joins
    // another session. Session must not be touched once this returns (the component base's
    // free-notification may still name it); a database still in the list is dropped from it.
    virtual void SessionDestroying(TSKNSession* Session) = 0;
};

// Makes the temporary database component that Session->OpenDatabase needs for a name no
// database component of the session has: owned by Session (and so in its database list),
// with that DatabaseName, KeepConnection as given, Temporary and silent (no dialogs).
using TSKNTemporaryDatabaseFactory = std::function<TSKNSessionDatabase*(
    TSKNSession* Session, const std::string& DatabaseName, bool KeepConnection)>;
// Installed by the database component's unit; an empty function removes it. Without one,
// opening a database of an unknown name raises ecTemporaryDatabaseUnavailable.
void SKNSetTemporaryDatabaseFactory(TSKNTemporaryDatabaseFactory Factory);

using TSKNDatabaseNotifyEvent =
    std::function<void(TSKNDatabaseEvent Event, TSKNSessionDatabase* Database)>;

class TSKNSession : public TComponent {
public:
    // Raises a database error when another session component of AOwner names itself
    // automatically, and ecSessionListMissing before start-up made the session list.
    explicit TSKNSession(TComponent* AOwner);
    // Makes the session inactive (closing its databases and freeing its temporary ones),
    // tells the databases still in its list that it goes, and leaves the session list; never
    // raises.
    ~TSKNSession() override;

    bool Active() const { return FHandle != nullptr; }
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    bool AutoSessionName() const { return FAutoSessionName; }
    void SetAutoSessionName(bool Value);
    bool KeepConnections() const { return FKeepConnections; }
    void SetKeepConnections(bool Value) { FKeepConnections = Value; }
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& Value);
    // The number of the automatic name (its suffix less one), -1 when none was taken.
    int32_t SessionNumber() const { return FSessionNumber; }
    // The first session of the process.
    bool IsDefault() const { return FDefault; }
    void SetName(const std::string& NewName) override;

    // Called each time the session becomes active.
    TNotifyEvent OnStartup;
    TSKNDatabaseNotifyEvent OnDBNotify;

    // Enters SessionLock and makes the session's handle current, activating the session when
    // it has none; a failing activation leaves SessionLock again and goes on to the caller.
    void LockSession();
    void UnlockSession();
    // The handle, after the same step as LockSession (without keeping the lock).
    TSKNSessionComponentManager* Handle();

    int DatabaseCount() const;
    // REQUIRES: 0 <= Index < DatabaseCount(); ecSessionDatabaseIndexInvalid otherwise.
    TSKNSessionDatabase* GetDatabase(int Index) const;

    // The first database whose name (or, for a temporary one, even an empty name) equals
    // DatabaseName ignoring case; nullptr when none.
    TSKNSessionDatabase* FindDatabase(const std::string& DatabaseName) const;
    // Finds the database (or makes a temporary one), opens it and counts one more user.
    // A database made here that fails to open is freed again.
    TSKNSessionDatabase* OpenDatabase(const std::string& DatabaseName,
                                      TComponent* AOwner = nullptr);
    // Counts one user less; the last one closes the database, or frees a temporary one,
    // unless it keeps its connection.
    void CloseDatabase(TSKNSessionDatabase* Database);
    // Frees every temporary database that nobody uses, the last first.
    void DropConnections();
    // Clears List, then adds the names of the session's databases in sorted order.
    void GetDatabaseNames(TStrings& List) const;
    // Clears List; for a non-empty name, the tables of that database (opened for the call).
    void GetTableNames(const std::string& DatabaseName, TStrings& List);

    // For the database component.
    void AddDatabase(TSKNSessionDatabase* Database);
    void RemoveDatabase(TSKNSessionDatabase* Database);
    void DBNotify(TSKNDatabaseEvent Event, TSKNSessionDatabase* Database);
    // With AOwner, first a shared-handle database of that owner and name; else FindDatabase.
    TSKNSessionDatabase* FindDatabaseForOwner(const std::string& DatabaseName,
                                              TComponent* AOwner) const;
    // The engine session of the first shared-handle database of that name that has one.
    TSKNBaseSession* FindSharedSessionHandle(const std::string& DatabaseName) const;
    // A database error on an active session.
    void CheckSessionInactive() const;

protected:
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TSKNSessionList;

    void Activate();
    void Deactivate();
    // The two halves of deactivation: the databases (temporary ones freed, the others
    // closed, the last first), then the handle.
    void CloseDatabasesForDeactivation();
    void ReleaseHandle();
    // Tells every database still in the list that the session goes, then forgets them.
    void ReleaseDatabases();
    // Calls Action for each database of the list, the last first, skipping any that an
    // earlier call took out of the list.
    template <class TAction>
    void ForEachDatabaseFromLast(TAction&& Action);
    void MakeCurrent();
    void UpdateAutoSessionName();
    void TakeSessionNumber();
    void ReturnSessionNumber();
    // Frees a temporary database unless it is going away already.
    static void FreeTemporaryDatabase(TSKNSessionDatabase* Database);

    std::unique_ptr<TSKNSessionComponentManager> FHandle;
    std::vector<TSKNSessionDatabase*> FDatabases;
    bool FStreamedActive = false;
    bool FKeepConnections = true;
    bool FDefault = false;
    bool FAutoSessionName = false;
    bool FUpdatingAutoSessionName = false;
    bool FInList = false;
    std::string FSessionName;
    int32_t FSessionNumber = -1;
};

// Every session component of the process, in creation order. The list has its own lock for
// the list itself; the numbers of automatic names are taken under SessionLock.
class TSKNSessionList {
public:
    TSKNSessionList() = default;
    // Frees every session component, the last first.
    ~TSKNSessionList();
    TSKNSessionList(const TSKNSessionList&) = delete;
    TSKNSessionList& operator=(const TSKNSessionList&) = delete;

    int Count() const;
    // REQUIRES: 0 <= Index < Count(); ecSessionIndexInvalid otherwise.
    TSKNSession* GetSession(int Index) const;
    // Clears List and adds every session's name, inside List's update bracket.
    void GetSessionNames(TStrings& List) const;

    // The session whose handle is CurrentSessionHandle, or nullptr.
    TSKNSession* CurrentSession() const;
    // Makes Value's handle current (activating it when needed).
    void SetCurrentSession(TSKNSession* Value);
    // An empty name gives the default session; otherwise the session of that name ignoring
    // case, or nullptr.
    TSKNSession* FindSession(const std::string& SessionName) const;
    // FindSession, raising ecInvalidSessionName for an unknown name.
    TSKNSession* GetSessionByName(const std::string& SessionName) const;
    // FindSession, else a new session without owner of that name; made active either way.
    TSKNSession* OpenSession(const std::string& SessionName);

private:
    friend class TSKNSession;

    void AddSession(TSKNSession* Session);
    void RemoveSession(TSKNSession* Session);
    // The first session other than Except whose name equals SessionName ignoring case.
    TSKNSession* FindOtherSession(const std::string& SessionName, const TSKNSession* Except) const;
    // Under SessionLock: the first free number, marked taken; and giving one back.
    int32_t TakeSessionNumber();
    void ReturnSessionNumber(int32_t Number);

    mutable std::recursive_mutex FListLock;
    std::vector<TSKNSession*> FSessions;
    std::vector<bool> FSessionNumbers;
};

// The process-wide state of the session components.
// The session list; nullptr before SKNCreateSessionList and after SKNFreeSessionList.
TSKNSessionList* SessionList();
// The first session of the list while it exists, nullptr otherwise.
TSKNSession* DefaultSession();
// One re-entrant lock for the databases and the activation of every session of the process.
std::recursive_mutex& SessionLock();
// The handle of the session locked or asked for its handle last.
TSKNSessionComponentManager* CurrentSessionHandle();
// Whether the default session's handle exists.
bool EngineInitialized();

// Start-up and shut-down. SKNCreateSessionList makes the empty list (ecSessionListExists when
// there is one); SKNCreateDefaultSession makes the session without owner named "Default",
// which as the list's first member becomes the default session; SKNFreeSessionList frees the
// list with every session in it and forgets it.
void SKNCreateSessionList();
TSKNSession* SKNCreateDefaultSession();
void SKNFreeSessionList();

// What a query component offers its master link: the query as a dataset, and the reopening
// with the master's new values.
class TSKNQueryLinkTarget {
public:
    virtual ~TSKNQueryLinkTarget() = default;
    virtual TDataSet* QueryDataSet() = 0;
    virtual void ReopenForMaster() = 0;
};

// The link of a query component to its master data source: when the master opens, closes or
// moves to another record as a whole, an active query reopens for the master's values; the
// master's browse-mode check reaches an active query.
class TSKNQueryDataLink : public TDetailDataLink {
public:
    explicit TSKNQueryDataLink(TSKNQueryLinkTarget* AQuery) : FQuery(AQuery) {}

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    TDataSet* GetDetailDataSet() override;
    void RecordChanged(TField* Field) override;

private:
    bool QueryActive() const;

    TSKNQueryLinkTarget* FQuery;
};
