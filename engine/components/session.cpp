// Session components, the session list and the process-wide session state.

#include "engine/components/session.h"

#include <algorithm>
#include <atomic>

#include "engine/components/installed_hook.h"
#include "engine/storage/core/errors.h"
#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"

namespace {

constexpr const char* SSessionNameMissing = "Session name missing";
constexpr const char* SSessionActive = "Cannot perform this operation on an active session";
constexpr const char* SDuplicateSessionName = "Duplicate session name '%s'";
constexpr const char* SAutoSessionNameActive =
    "Cannot modify SessionName while AutoSessionName is enabled";
constexpr const char* SAutoSessionExists =
    "Cannot add a session to the form or data-module while session '%s' has AutoSessionName "
    "enabled";
constexpr const char* SAutoSessionExclusive =
    "Cannot enable AutoSessionName property with more than one session on a form or data-module";
constexpr const char* SInvalidSessionName = "Invalid session name '%s'";
constexpr const char* SDefaultSessionName = "Default";

// GSessionList is installed only by SKNCreateSessionList and cleared by SKNFreeSessionList.
// GDefaultSession is set by AddSession to the first session added and cleared by RemoveSession
// when that session leaves. Both are atomic, so SessionList() and DefaultSession() read them
// without taking SessionLock.
std::atomic<TSKNSessionList*> GSessionList{nullptr};
std::atomic<TSKNSession*> GDefaultSession{nullptr};
// Both under SessionLock.
TSKNSessionComponentManager* GCurrentSessionHandle = nullptr;
// True only while the default session holds its handle: Activate sets it and ReleaseHandle clears
// it.
bool GEngineInitialized = false;

TSKNInstalledHook<TSKNTemporaryDatabaseFactory>& InstalledFactory() {
    static TSKNInstalledHook<TSKNTemporaryDatabaseFactory> Factory;
    return Factory;
}

// OpenDatabase calls this only when no database of the asked name is found; an empty factory makes
// that open fail.
TSKNTemporaryDatabaseFactory CurrentFactory() { return InstalledFactory().Get(); }

using TSessionLockGuard = std::lock_guard<std::recursive_mutex>;

// The other session components that share Owner with Session.
template <class Visit>
void ForEachSiblingSession(const TComponent* Owner, const TSKNSession* Session, Visit&& Action) {
    // A session with no owner has no siblings to visit.
    if (Owner == nullptr) return;
    for (int Index = 0; Index < Owner->ComponentCount(); ++Index) {
        auto* Other = dynamic_cast<TSKNSession*>(Owner->Components(Index));
        if (Other != nullptr && Other != Session) Action(Other);
    }
}

}  // namespace

void SKNSetTemporaryDatabaseFactory(TSKNTemporaryDatabaseFactory Factory) {
    InstalledFactory().Set(std::move(Factory));
}

// ---- Process-wide state ----

TSKNSessionList* SessionList() { return GSessionList.load(); }

TSKNSession* DefaultSession() { return GDefaultSession.load(); }

// The lock is recursive because locked paths re-enter it on the same thread, for example Handle →
// MakeCurrent → SetActive → Activate → the default session's SetActive, each taking the lock
// again.
std::recursive_mutex& SessionLock() {
    static std::recursive_mutex Lock;
    return Lock;
}

TSKNSessionComponentManager* CurrentSessionHandle() {
    TSessionLockGuard Guard(SessionLock());
    return GCurrentSessionHandle;
}

bool EngineInitialized() {
    TSessionLockGuard Guard(SessionLock());
    return GEngineInitialized;
}

// The compare-exchange makes only the first call install a list. When one exists already, the
// unique_ptr frees the new list as the exception leaves, and release runs only after the list is
// installed.
void SKNCreateSessionList() {
    TSKNSessionList* Expected = nullptr;
    auto List = std::make_unique<TSKNSessionList>();
    if (!GSessionList.compare_exchange_strong(Expected, List.get()))
        throw ESKNException(ecSessionListExists, "The session list exists already");
    List.release();
}

// The constructor adds the session to the list, and the first session added is made the default
// there. This only gives it its name, and it needs the list to exist already.
TSKNSession* SKNCreateDefaultSession() {
    auto Session = std::make_unique<TSKNSession>(nullptr);
    Session->SetSessionName(SDefaultSessionName);
    return Session.release();
}

void SKNFreeSessionList() {
    // The sessions leave the list while it goes, so it stays known until it is gone.
    delete GSessionList.load();
    GSessionList.store(nullptr);
}

// ---- TSKNSession ----

TSKNSession::TSKNSession(TComponent* AOwner) : TComponent(AOwner) {
    // Creating a session is an error when another session of the same owner has AutoSessionName
    // on. This is checked before the new session joins the list.
    ForEachSiblingSession(AOwner, this, [this](TSKNSession* Other) {
        if (Other->FAutoSessionName) DatabaseErrorFmt(SAutoSessionExists, {Other->Name()}, this);
    });
    TSKNSessionList* List = SessionList();
    // Sessions need SKNCreateSessionList to have run first. FInList records that the destructor
    // must take the session out of the list again.
    if (List == nullptr)
        throw ESKNException(ecSessionListMissing, "The session list does not exist");
    List->AddSession(this);
    FInList = true;
}

TSKNSession::~TSKNSession() {
    {
        TSessionLockGuard Guard(SessionLock());
        if (Active()) {
            // Databases are closed while the current handle points at this session's handle, as
            // Deactivate also does. ReleaseHandle then points it back at the default's handle or
            // at nothing.
            GCurrentSessionHandle = FHandle.get();
            try {
                CloseDatabasesForDeactivation();
            } catch (...) {
                // The error is handed to the application handler so that the destructor goes on
                // and throws nothing.
                ApplicationHandleException(this);
            }
            // Even when a database would not close, no handle may outlive the session.
            ReleaseHandle();
        }
    }
    // The databases that stay (made elsewhere, or owned by the session and freed with it)
    // hear that it goes.
    Destroying();
    ReleaseDatabases();
    if (FInList) {
        if (TSKNSessionList* List = SessionList()) List->RemoveSession(this);
    }
}

// The loop runs over a copy, last to first, because an action may free databases and change
// FDatabases. The find skips any database that an earlier action has already taken out of the
// list.
template <class TAction>
void TSKNSession::ForEachDatabaseFromLast(TAction&& Action) {
    TSessionLockGuard Guard(SessionLock());
    std::vector<TSKNSessionDatabase*> Databases = FDatabases;
    for (auto It = Databases.rbegin(); It != Databases.rend(); ++It)
        if (std::find(FDatabases.begin(), FDatabases.end(), *It) != FDatabases.end()) Action(*It);
}

// Each remaining database is told that the session goes, with an error for one not stopping the
// others. The list is then cleared without DBNotify.
void TSKNSession::ReleaseDatabases() {
    ForEachDatabaseFromLast([this](TSKNSessionDatabase* Database) {
        try {
            Database->SessionDestroying(this);
        } catch (...) {
            ApplicationHandleException(this);
        }
    });
    TSessionLockGuard Guard(SessionLock());
    FDatabases.clear();
}

void TSKNSession::SetActive(bool Value) {
    // While the component is loading, the value is only kept; Loaded applies it once the name is
    // set.
    if (IsLoading()) {
        FStreamedActive = Value;
        return;
    }
    TSessionLockGuard Guard(SessionLock());
    // Asking for the state the session is already in does nothing, so OnStartup is not called
    // again.
    if (Value == Active()) return;
    if (Value)
        Activate();
    else
        Deactivate();
}

// A non-default session first activates the default one, so the shared engine state exists, then
// gets its own handle. Unlike the default, it is not made current here; MakeCurrent does that.
void TSKNSession::Activate() {
    if (OnStartup) OnStartup(this);
    // The handler may have opened the session itself.
    if (Active()) return;
    if (FSessionName.empty()) DatabaseError(SSessionNameMissing, this);
    if (FDefault) {
        FHandle = std::make_unique<TSKNSessionComponentManager>();
        GCurrentSessionHandle = FHandle.get();
        GEngineInitialized = true;
        return;
    }
    // This re-enters SetActive under the same recursive lock.
    if (TSKNSession* Default = DefaultSession(); Default != nullptr) Default->SetActive(true);
    FHandle = std::make_unique<TSKNSessionComponentManager>();
}

void TSKNSession::Deactivate() {
    // The closings in CloseDatabasesForDeactivation run against this session's handle;
    // ReleaseHandle then moves the current handle away from it.
    GCurrentSessionHandle = FHandle.get();
    CloseDatabasesForDeactivation();
    ReleaseHandle();
}

void TSKNSession::CloseDatabasesForDeactivation() {
    // Temporary databases are freed with their components; the others are only closed and stay in
    // the session.
    ForEachDatabaseFromLast([](TSKNSessionDatabase* Database) {
        if (Database->Temporary())
            FreeTemporaryDatabase(Database);
        else
            Database->Close();
    });
}

void TSKNSession::ReleaseHandle() {
    FHandle.reset();
    if (FDefault) {
        // The shared handle is gone: nothing may still point at it.
        GEngineInitialized = false;
        GCurrentSessionHandle = nullptr;
    } else {
        TSKNSession* Default = DefaultSession();
        // When a non-default session lets go, the default's handle becomes current again, or
        // nothing when no default exists.
        GCurrentSessionHandle = Default != nullptr ? Default->FHandle.get() : nullptr;
    }
}

void TSKNSession::MakeCurrent() {
    // A session without a handle is activated first, so asking for it opens the session.
    if (!FHandle) SetActive(true);
    GCurrentSessionHandle = FHandle.get();
}

// SessionLock stays held after this returns, until the matching UnlockSession call. When
// activation throws, the lock is released, so a failed lock leaves nothing held.
void TSKNSession::LockSession() {
    SessionLock().lock();
    try {
        MakeCurrent();
    } catch (...) {
        SessionLock().unlock();
        throw;
    }
}

void TSKNSession::UnlockSession() { SessionLock().unlock(); }

// Asking for the handle makes this session current as well; other callers rely on that side
// effect.
TSKNSessionComponentManager* TSKNSession::Handle() {
    TSessionLockGuard Guard(SessionLock());
    MakeCurrent();
    return FHandle.get();
}

void TSKNSession::CheckSessionInactive() const {
    if (Active()) DatabaseError(SSessionActive, this);
}

void TSKNSession::SetSessionName(const std::string& Value) {
    // While AutoSessionName is on, only UpdateAutoSessionName, through FUpdatingAutoSessionName,
    // may set the name.
    if (FAutoSessionName && !FUpdatingAutoSessionName) DatabaseError(SAutoSessionNameActive, this);
    CheckSessionInactive();
    TSessionLockGuard Guard(SessionLock());
    TSKNSessionList* List = SessionList();
    // An empty name skips the duplicate check, so several sessions may be unnamed.
    if (!Value.empty() && List != nullptr && List->FindOtherSession(Value, this) != nullptr)
        DatabaseErrorFmt(SDuplicateSessionName, {Value}, this);
    // The name is written under the list's lock, the same lock FindOtherSession reads FSessionName
    // under.
    if (List != nullptr) {
        std::lock_guard<std::recursive_mutex> ListGuard(List->FListLock);
        FSessionName = Value;
    } else {
        FSessionName = Value;
    }
}

void TSKNSession::SetAutoSessionName(bool Value) {
    if (Value == FAutoSessionName) return;
    // Turning the option off only returns the number and keeps the current name.
    if (!Value) {
        ReturnSessionNumber();
        FAutoSessionName = false;
        return;
    }
    CheckSessionInactive();
    // Any other session under the same owner makes this an error.
    ForEachSiblingSession(Owner(), this,
                          [this](TSKNSession*) { DatabaseError(SAutoSessionExclusive, this); });
    TakeSessionNumber();
    FAutoSessionName = true;
    // If the naming fails, both the flag and the taken number are undone.
    try {
        UpdateAutoSessionName();
    } catch (...) {
        FAutoSessionName = false;
        ReturnSessionNumber();
        throw;
    }
}

void TSKNSession::TakeSessionNumber() {
    TSessionLockGuard Guard(SessionLock());
    if (TSKNSessionList* List = SessionList()) FSessionNumber = List->TakeSessionNumber();
}

// -1 marks that no number is held, so returning twice, or without having taken one, changes
// nothing.
void TSKNSession::ReturnSessionNumber() {
    TSessionLockGuard Guard(SessionLock());
    TSKNSessionList* List = SessionList();
    if (List != nullptr && FSessionNumber >= 0) List->ReturnSessionNumber(FSessionNumber);
    FSessionNumber = -1;
}

void TSKNSession::UpdateAutoSessionName() {
    FUpdatingAutoSessionName = true;
    try {
        // The name is the component name plus the number plus one. For example, component
        // "Session1" holding number 0 gets "Session1_1".
        SetSessionName(Format("%s_%d", {Name(), FSessionNumber + 1}));
    } catch (...) {
        FUpdatingAutoSessionName = false;
        throw;
    }
    FUpdatingAutoSessionName = false;
    const TComponent* SessionOwner = Owner();
    if (SessionOwner == nullptr) return;
    // Each other session member of the same owner is pointed at the new name when its own differs.
    for (int Index = 0; Index < SessionOwner->ComponentCount(); ++Index) {
        TComponent* Component = SessionOwner->Components(Index);
        auto* Member = Component != this ? dynamic_cast<TSKNSessionMember*>(Component) : nullptr;
        if (Member != nullptr && !SameText(Member->SessionName(), FSessionName))
            Member->SetSessionName(FSessionName);
    }
}

void TSKNSession::SetName(const std::string& NewName) {
    TComponent::SetName(NewName);
    if (FAutoSessionName) UpdateAutoSessionName();
}

void TSKNSession::Loaded() {
    TComponent::Loaded();
    // The automatic name is set before the streamed activation, because Activate refuses a session
    // with an empty name.
    if (FAutoSessionName) UpdateAutoSessionName();
    if (FStreamedActive) SetActive(true);
}

void TSKNSession::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Only a component inserted under this session's owner, while AutoSessionName is on, is joined
    // to the session.
    if (Operation != TOperation::opInsert || !FAutoSessionName || AComponent == nullptr ||
        AComponent == this || AComponent->Owner() != Owner())
        return;
    // A component told while its own constructor still runs is no member yet (its derived
    // part does not exist), so only finished components are handed the session here.
    if (auto* Member = dynamic_cast<TSKNSessionMember*>(AComponent))
        Member->JoinAutoNamedSession(this);
}

// ---- The databases of a session ----

int TSKNSession::DatabaseCount() const {
    TSessionLockGuard Guard(SessionLock());
    return static_cast<int>(FDatabases.size());
}

TSKNSessionDatabase* TSKNSession::GetDatabase(int Index) const {
    TSessionLockGuard Guard(SessionLock());
    // A bad index throws rather than returning null.
    if (Index < 0 || static_cast<size_t>(Index) >= FDatabases.size())
        throw ESKNException(ecSessionDatabaseIndexInvalid, "Database index out of range (%d)",
                            {Index});
    return FDatabases[static_cast<size_t>(Index)];
}

TSKNSessionDatabase* TSKNSession::FindDatabase(const std::string& DatabaseName) const {
    TSessionLockGuard Guard(SessionLock());
    for (TSKNSessionDatabase* Database : FDatabases) {
        const std::string& Name = Database->DatabaseName();
        // A database with an empty name matches only if it is temporary. An unnamed non-temporary
        // database is never found by name.
        if ((!Name.empty() || Database->Temporary()) && SameText(Name, DatabaseName))
            return Database;
    }
    return nullptr;
}

TSKNSessionDatabase* TSKNSession::FindDatabaseForOwner(const std::string& DatabaseName,
                                                       TComponent* AOwner) const {
    TSessionLockGuard Guard(SessionLock());
    // A shared-handle database whose component belongs to AOwner is preferred; otherwise any
    // database of the name is taken.
    if (AOwner != nullptr) {
        for (TSKNSessionDatabase* Database : FDatabases)
            if (Database->DatabaseComponent()->Owner() == AOwner && Database->HandleShared() &&
                SameText(Database->DatabaseName(), DatabaseName))
                return Database;
    }
    return FindDatabase(DatabaseName);
}

TSKNBaseSession* TSKNSession::FindSharedSessionHandle(const std::string& DatabaseName) const {
    TSessionLockGuard Guard(SessionLock());
    // The first database with an open, shared handle and the given name supplies its handle.
    for (TSKNSessionDatabase* Database : FDatabases)
        if (Database->Handle() != nullptr && Database->HandleShared() &&
            SameText(Database->DatabaseName(), DatabaseName))
            return Database->Handle();
    return nullptr;
}

TSKNSessionDatabase* TSKNSession::OpenDatabase(const std::string& DatabaseName,
                                               TComponent* AOwner) {
    TSessionLockGuard Guard(SessionLock());
    // A database that is found is opened and counted. One made by the factory is freed again if
    // its open fails, so a failed call leaves nothing new in the session. Each successful call
    // must be paired with CloseDatabase.
    TSKNSessionDatabase* Database = FindDatabaseForOwner(DatabaseName, AOwner);
    bool Made = false;
    if (Database == nullptr) {
        TSKNTemporaryDatabaseFactory Factory = CurrentFactory();
        if (Factory) Database = Factory(this, DatabaseName, FKeepConnections);
        if (Database == nullptr)
            throw ESKNException(ecTemporaryDatabaseUnavailable,
                                "Database '%s' not found in session '%s'",
                                {DatabaseName, FSessionName});
        Made = true;
    }
    try {
        Database->Open();
    } catch (...) {
        if (Made) FreeTemporaryDatabase(Database);
        throw;
    }
    Database->SetRefCount(Database->RefCount() + 1);
    return Database;
}

void TSKNSession::CloseDatabase(TSKNSessionDatabase* Database) {
    if (Database == nullptr) return;
    TSessionLockGuard Guard(SessionLock());
    // The count never goes below zero. For example, two OpenDatabase calls and one CloseDatabase
    // leave the count at 1 and the database open.
    if (Database->RefCount() > 0) Database->SetRefCount(Database->RefCount() - 1);
    // At zero, a database with KeepConnection stays open. Otherwise a temporary one is freed and
    // any other is closed.
    if (Database->RefCount() != 0 || Database->KeepConnection()) return;
    if (Database->Temporary())
        FreeTemporaryDatabase(Database);
    else
        Database->Close();
}

void TSKNSession::DropConnections() {
    ForEachDatabaseFromLast([](TSKNSessionDatabase* Database) {
        // Only temporary databases that nobody references are freed; referenced and permanent ones
        // stay.
        if (Database->Temporary() && Database->RefCount() == 0) FreeTemporaryDatabase(Database);
    });
}

void TSKNSession::FreeTemporaryDatabase(TSKNSessionDatabase* Database) {
    TComponent* Component = Database->DatabaseComponent();
    // A component already being destroyed is left to finish, so it is not deleted twice.
    if (!Component->IsDestroying()) delete Component;
}

void TSKNSession::GetDatabaseNames(TStrings& List) const {
    TStringList Names;
    {
        // The names are gathered under the lock, then sorted and handed to List outside it.
        // EndUpdate runs on both the normal and the error path.
        TSessionLockGuard Guard(SessionLock());
        for (TSKNSessionDatabase* Database : FDatabases) Names.Add(Database->DatabaseName());
    }
    Names.Sort();
    List.BeginUpdate();
    try {
        List.Clear();
        List.AddStrings(Names);
    } catch (...) {
        List.EndUpdate();
        throw;
    }
    List.EndUpdate();
}

void TSKNSession::GetTableNames(const std::string& DatabaseName, TStrings& List) {
    List.Clear();
    // An empty database name gives an empty list without opening anything.
    if (DatabaseName.empty()) return;
    // The open raises the reference count, and CloseDatabase lowers it on both paths, so the count
    // stays balanced.
    TSKNSessionDatabase* Database = OpenDatabase(DatabaseName);
    try {
        if (Database->Connected() && Database->Handle() != nullptr)
            Database->Handle()->GetTablesList(List);
    } catch (...) {
        CloseDatabase(Database);
        throw;
    }
    CloseDatabase(Database);
}

void TSKNSession::AddDatabase(TSKNSessionDatabase* Database) {
    {
        TSessionLockGuard Guard(SessionLock());
        // Adding does not check for duplicates, and the notification is sent only after the lock
        // is released.
        FDatabases.push_back(Database);
    }
    DBNotify(TSKNDatabaseEvent::dbAdd, Database);
}

void TSKNSession::RemoveDatabase(TSKNSessionDatabase* Database) {
    {
        TSessionLockGuard Guard(SessionLock());
        auto Found = std::find(FDatabases.begin(), FDatabases.end(), Database);
        // Removing a database that is not in the list does nothing and notifies no one.
        if (Found == FDatabases.end()) return;
        FDatabases.erase(Found);
    }
    DBNotify(TSKNDatabaseEvent::dbRemove, Database);
}

void TSKNSession::DBNotify(TSKNDatabaseEvent Event, TSKNSessionDatabase* Database) {
    if (OnDBNotify) OnDBNotify(Event, Database);
}

// ---- TSKNSessionList ----

TSKNSessionList::~TSKNSessionList() {
    // Sessions are deleted last to first, so the default, which was added first, goes last. Delete
    // runs without FListLock held: the session's destructor takes SessionLock, and the other
    // methods take SessionLock before FListLock, never after it.
    for (;;) {
        TSKNSession* Last = nullptr;
        {
            std::lock_guard<std::recursive_mutex> Guard(FListLock);
            if (FSessions.empty()) break;
            Last = FSessions.back();
        }
        // The session leaves the list in its destructor; the check only guards the loop.
        delete Last;
        std::lock_guard<std::recursive_mutex> Guard(FListLock);
        if (!FSessions.empty() && FSessions.back() == Last) FSessions.pop_back();
    }
}

int TSKNSessionList::Count() const {
    std::lock_guard<std::recursive_mutex> Guard(FListLock);
    return static_cast<int>(FSessions.size());
}

TSKNSession* TSKNSessionList::GetSession(int Index) const {
    std::lock_guard<std::recursive_mutex> Guard(FListLock);
    if (Index < 0 || static_cast<size_t>(Index) >= FSessions.size())
        throw ESKNException(ecSessionIndexInvalid, "Session index out of range (%d)", {Index});
    return FSessions[static_cast<size_t>(Index)];
}

void TSKNSessionList::GetSessionNames(TStrings& List) const {
    std::lock_guard<std::recursive_mutex> Guard(FListLock);
    List.BeginUpdate();
    try {
        List.Clear();
        for (const TSKNSession* Session : FSessions) List.Add(Session->SessionName());
    } catch (...) {
        List.EndUpdate();
        throw;
    }
    List.EndUpdate();
}

TSKNSession* TSKNSessionList::CurrentSession() const {
    TSessionLockGuard Guard(SessionLock());
    // The current session is the one whose handle is the current handle; null when none matches.
    if (GCurrentSessionHandle == nullptr) return nullptr;
    std::lock_guard<std::recursive_mutex> ListGuard(FListLock);
    for (TSKNSession* Session : FSessions)
        if (Session->FHandle.get() == GCurrentSessionHandle) return Session;
    return nullptr;
}

void TSKNSessionList::SetCurrentSession(TSKNSession* Value) {
    // This works through Handle's side effect of making the session current; a null value changes
    // nothing.
    if (Value != nullptr) Value->Handle();
}

TSKNSession* TSKNSessionList::FindSession(const std::string& SessionName) const {
    // An empty name stands for the default session.
    if (SessionName.empty()) return DefaultSession();
    return FindOtherSession(SessionName, nullptr);
}

TSKNSession* TSKNSessionList::FindOtherSession(const std::string& SessionName,
                                               const TSKNSession* Except) const {
    std::lock_guard<std::recursive_mutex> Guard(FListLock);
    for (TSKNSession* Session : FSessions)
        if (Session != Except && SameText(Session->FSessionName, SessionName)) return Session;
    return nullptr;
}

TSKNSession* TSKNSessionList::GetSessionByName(const std::string& SessionName) const {
    TSKNSession* Session = FindSession(SessionName);
    if (Session == nullptr)
        throw ESKNException(ecInvalidSessionName, SInvalidSessionName, {SessionName});
    return Session;
}

TSKNSession* TSKNSessionList::OpenSession(const std::string& SessionName) {
    TSessionLockGuard Guard(SessionLock());
    // An existing session is only activated. A new one is created, named and activated, and the
    // list, whose destructor deletes its sessions, keeps it.
    if (TSKNSession* Session = FindSession(SessionName)) {
        Session->SetActive(true);
        return Session;
    }
    auto Session = std::make_unique<TSKNSession>(nullptr);
    Session->SetSessionName(SessionName);
    Session->SetActive(true);
    return Session.release();
}

void TSKNSessionList::AddSession(TSKNSession* Session) {
    std::lock_guard<std::recursive_mutex> Guard(FListLock);
    // The first session added to an empty list becomes the default.
    if (FSessions.empty()) {
        Session->FDefault = true;
        GDefaultSession.store(Session);
    }
    FSessions.push_back(Session);
}

void TSKNSessionList::RemoveSession(TSKNSession* Session) {
    std::lock_guard<std::recursive_mutex> Guard(FListLock);
    auto Found = std::find(FSessions.begin(), FSessions.end(), Session);
    if (Found != FSessions.end()) FSessions.erase(Found);
    TSKNSession* Expected = Session;
    // The default pointer is cleared only if the session leaving is the default; other removals
    // leave it as it is.
    GDefaultSession.compare_exchange_strong(Expected, nullptr);
}

// This takes the lowest free slot. For example, slots {true, false, true} give 1, and when all are
// taken, a new slot is appended and its index returned. It runs without FListLock; the session's
// caller holds SessionLock.
int32_t TSKNSessionList::TakeSessionNumber() {
    auto Free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
    auto Number = static_cast<int32_t>(Free - FSessionNumbers.begin());
    if (Free == FSessionNumbers.end())
        FSessionNumbers.push_back(true);
    else
        *Free = true;
    return Number;
}

void TSKNSessionList::ReturnSessionNumber(int32_t Number) {
    // A number out of range is ignored.
    if (Number >= 0 && static_cast<size_t>(Number) < FSessionNumbers.size())
        FSessionNumbers[static_cast<size_t>(Number)] = false;
}

// ---- TSKNQueryDataLink ----

bool TSKNQueryDataLink::QueryActive() const {
    TDataSet* Query = FQuery->QueryDataSet();
    return Query != nullptr && Query->Active();
}

void TSKNQueryDataLink::ActiveChanged() {
    // The detail query is reopened for the new master only if it is already open.
    if (QueryActive()) FQuery->ReopenForMaster();
}

void TSKNQueryDataLink::RecordChanged(TField* Field) {
    // Only a change not tied to one field (a null Field) reopens the detail.
    if (Field == nullptr && QueryActive()) FQuery->ReopenForMaster();
}

TDataSet* TSKNQueryDataLink::GetDetailDataSet() { return FQuery->QueryDataSet(); }

void TSKNQueryDataLink::CheckBrowseMode() {
    // The check is passed on only to an open detail query.
    if (QueryActive()) FQuery->QueryDataSet()->CheckBrowseMode();
}
