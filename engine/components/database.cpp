// The database component: session membership, opening with password retries and repairs,
// closing with its datasets, the property setters, transactions and the table list.

#include "engine/components/database.h"

#include <algorithm>
#include <utility>

#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/tables/disk_database.h"
#include "engine/storage/tables/pending_rows.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_types.h"
#include "platform/os/format.h"
#include "platform/os/os_file.h"

namespace {

// The database component joins a session when it is built (its owner, an auto-named session of the
// owner, or the default session) and opens either by borrowing the handle of a sibling database
// that shares handles or by building its own engine session from its properties under the session
// lock. ConnectWithRetries repeats ConnectOnce after a wrong password while a handler or prompt
// agrees, and ConnectOnce may stop for a repair or conversion and reconnect afterwards. FHandle
// points either at FOwnHandle or, with FAcquiredHandle set, at a handle owned elsewhere, which
// Close only forgets. Setters take raw values while loading and otherwise check the open state
// first.
constexpr const char* SDatabaseNameMissing = "Database name missing";
constexpr const char* SDatabaseOpen = "Cannot perform this operation on an open database";
constexpr const char* SDatabaseClosed = "Cannot perform this operation on a closed database";
constexpr const char* SDatabaseFileMissing = "Database file '%s' does not exist";
constexpr const char* SDatabaseOpenError = "Database open error";
constexpr const char* SDuplicateDatabaseName = "Duplicate database name '%s'";
constexpr const char* SInTransaction = "Database is already within a transaction";
constexpr const char* SHandleOfOtherSession = "Database handle owned by a different session";
constexpr const char* SRepairQuestion =
    "Database file was not correctly closed last time. Do you want to repair it?";
constexpr const char* SConversionNotice =
    "Database file you are opening is of old format. It will be converted to the current "
    "Skarnel Database format now. It is recommended to make a backup of the database before "
    "continuing.";
constexpr const char* SConversionFailed =
    "Cannot convert database to the new format. Please contact support@quorvane.org with this "
    "issue";

// A session lock taken for a scope.
class TSessionLockScope {
public:
    // Session must not be null; the lock is released in the destructor, so an exception thrown
    // under the lock still unlocks it.
    explicit TSessionLockScope(TSKNSession* Session) : FSession(Session) { Session->LockSession(); }
    ~TSessionLockScope() { FSession->UnlockSession(); }
    TSessionLockScope(const TSessionLockScope&) = delete;
    TSessionLockScope& operator=(const TSessionLockScope&) = delete;

private:
    TSKNSession* FSession;
};

// The header version of the file a connected engine session works on; the sound version for
// any other database.
double FileVersion(TSKNBaseSession* Handle) {
    // Each cast yields nullptr for a handle of another kind, so any break in the chain falls back
    // to SKNDatabaseVersion instead of failing.
    auto* Local = dynamic_cast<TSKNLocalSession*>(Handle);
    auto* Disk = Local ? dynamic_cast<TSKNDiskDatabaseData*>(Local->DatabaseData()) : nullptr;
    TSKNDiskPageManager* Manager = Disk ? Disk->DiskPageManager() : nullptr;
    return Manager ? Manager->DBHeader().Version : SKNDatabaseVersion;
}

// The session the constructor joins: the owner when it is a session component; else a session
// of the owner that names itself automatically (it hands its name to the members of its owner);
// else the default session.
TSKNSession* SessionForOwner(TComponent* AOwner) {
    // The first matching component in the owner's list wins; a session without AutoSessionName is
    // skipped even when it is the only one.
    if (auto* Session = dynamic_cast<TSKNSession*>(AOwner)) return Session;
    if (AOwner != nullptr)
        for (int Index = 0; Index < AOwner->ComponentCount(); ++Index)
            if (auto* Session = dynamic_cast<TSKNSession*>(AOwner->Components(Index));
                Session != nullptr && Session->AutoSessionName())
                return Session;
    return DefaultSession();
}

}  // namespace

void SKNInstallTemporaryDatabaseFactory() {
    // Each call builds a new temporary component and releases its ownership to the caller.
    // Temporary databases skip the name check in RequireDatabaseName and the file check in
    // OpenUnderSessionLock.
    SKNSetTemporaryDatabaseFactory(
        [](TSKNSession* Session, const std::string& DatabaseName, bool KeepConnection) {
            auto Database = std::make_unique<TSKNDatabase>(Session);
            Database->SetDatabaseName(DatabaseName);
            Database->SetKeepConnection(KeepConnection);
            Database->SetTemporary(true);
            Database->SetSilentMode(true);
            return static_cast<TSKNSessionDatabase*>(Database.release());
        });
}

// ---- Creation and session membership ----------------------------------------------------------

TSKNDatabase::TSKNDatabase(TComponent* AOwner) : TComponent(AOwner) {
    if (AOwner != nullptr && AOwner->IsDesigning()) DesignTimeMode = true;
    // The session name is taken from the joined session so that a later AttachSession finds the
    // same session by name.
    if (TSKNSession* Session = SessionForOwner(AOwner)) {
        FSessionName = Session->SessionName();
        JoinSession(Session);
    }
}

TSKNDatabase::~TSKNDatabase() {
    // Destroying comes first so that IsDestroying holds during Close; SessionDestroying and
    // SetSessionName test it. Close errors go to the application handler because a destructor must
    // not throw.
    Destroying();
    try {
        Close();
    } catch (...) {
        ApplicationHandleException(this);
    }
    // A dataset that would not close cannot keep the engine session alive.
    FDataSets.clear();
    // Clearing the flag first makes FreeSessionHandle drop a borrowed handle as well (its last
    // step clears FHandle only when not acquired).
    FAcquiredHandle = false;
    FreeSessionHandle();
    LeaveSession();
}

void TSKNDatabase::JoinSession(TSKNSession* Session) {
    FSession = Session;
    Session->AddDatabase(this);
    // Registering for free notification is what lets Notification clear FSession when the session
    // goes away.
    FreeNotification(Session);
}

void TSKNDatabase::LeaveSession() noexcept {
    // FSession is cleared before RemoveDatabase, so a re-entrant call returns at once; removal
    // errors are handled here to keep the noexcept promise.
    TSKNSession* Session = std::exchange(FSession, nullptr);
    if (Session == nullptr) return;
    try {
        Session->RemoveDatabase(this);
    } catch (...) {
        ApplicationHandleException(this);
    }
    RemoveFreeNotification(Session);
}

void TSKNDatabase::JoinAutoNamedSession(TSKNSession* Session) {
    // Already a member: nothing to do. Otherwise it leaves, takes the session's name and joins it.
    if (Session == FSession) return;
    LeaveSession();
    FSessionName = Session->SessionName();
    JoinSession(Session);
}

void TSKNDatabase::SessionDestroying(TSKNSession* Session) {
    if (Session != FSession) return;
    try {
        // Closing before leaving lets the dying session still receive the dbClose notification.
        Close();
    } catch (...) {
        ApplicationHandleException(this);
    }
    LeaveSession();
    // A database of a session that goes joins the default session, unless that is what goes.
    TSKNSession* Default = DefaultSession();
    if (IsDestroying() || Default == nullptr || Default == Session) return;
    // The session name is left empty while the database joins the default session.
    FSessionName.clear();
    JoinSession(Default);
}

void TSKNDatabase::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // A session tells its databases in its destructor (SessionDestroying); one that is gone
    // already must not be touched.
    if (Operation == TOperation::opRemove && AComponent != nullptr &&
        AComponent == static_cast<TComponent*>(FSession))
        FSession = nullptr;
}

void TSKNDatabase::Loaded() {
    TComponent::Loaded();
    // A Connected value streamed while loading is applied here: true opens, false only attaches to
    // a session if one is found, without requiring the session list.
    if (FStreamedConnected)
        Open();
    else
        AttachSession(false);
}

// ---- Checks -------------------------------------------------------------------------------------

void TSKNDatabase::RequireDatabaseName() const {
    // A temporary database may have no name.
    if (FDatabaseName.empty() && !FTemporary) DatabaseError(SDatabaseNameMissing, this);
}

void TSKNDatabase::AttachSession(bool Required) {
    TSKNSessionList* List = SessionList();
    TSKNSession* Found = nullptr;
    // Required uses GetSessionByName and needs the session list; otherwise FindSession may find
    // nothing and the current session is kept. Only a different session causes a switch.
    if (Required) {
        if (List == nullptr)
            throw ESKNException(ecSessionListMissing, "The session list does not exist");
        Found = List->GetSessionByName(FSessionName);
    } else if (List != nullptr) {
        Found = List->FindSession(FSessionName);
    }
    if (Found != nullptr && Found != FSession) {
        LeaveSession();
        JoinSession(Found);
        try {
            // The name is checked in the new session; on a clash the database stays in that
            // session with its name cleared, and the error passes on.
            ValidateName(FDatabaseName);
        } catch (...) {
            FDatabaseName.clear();
            throw;
        }
    }
    // Only a required attach activates the session, and it does so even when no switch happened.
    if (Required && FSession != nullptr) FSession->SetActive(true);
}

void TSKNDatabase::CheckDatabaseClosed() const {
    if (Connected()) DatabaseError(SDatabaseOpen, this);
}

void TSKNDatabase::CheckDatabaseOpen() const {
    if (!Connected()) DatabaseError(SDatabaseClosed, this);
}

void TSKNDatabase::ValidateName(const std::string& Name) {
    // An empty name or no session means nothing to check. Two databases of one name may coexist
    // only when both share handles.
    if (Name.empty() || FSession == nullptr) return;
    TSessionLockScope Lock(FSession);
    TSKNSessionDatabase* Other = FSession->FindDatabase(Name);
    if (Other == nullptr || Other == this || (Other->HandleShared() && FHandleShared)) return;
    // A clash with anything but an unused temporary database (RefCount 0) is reported as a
    // duplicate name.
    if (!Other->Temporary() || Other->RefCount() != 0)
        DatabaseErrorFmt(SDuplicateDatabaseName, {Name}, this);
    // A temporary database nobody uses gives its name up.
    TComponent* Component = Other->DatabaseComponent();
    // The unused temporary database is deleted to free its name, unless it is already being
    // destroyed.
    if (!Component->IsDestroying()) delete Component;
}

// ---- Opening and closing ----------------------------------------------------------------------

void TSKNDatabase::SetConnected(bool Value) {
    if (IsLoading()) {
        // While loading, only the wish is stored; Loaded acts on it.
        FStreamedConnected = Value;
        return;
    }
    if (Value == Connected()) return;
    if (Value)
        Open();
    else
        Close();
}

void TSKNDatabase::Open() {
    // An open database returns at once. The shared-handle path below takes no session lock, checks
    // no file and sends no dbOpen notification, and marks the handle as borrowed so Close will not
    // free it.
    if (FHandle != nullptr) return;
    RequireDatabaseName();
    AttachSession(true);
    if (FHandleShared) {
        if (TSKNBaseSession* Shared = FindSharedHandle()) {
            FHandle = Shared;
            FAcquiredHandle = true;
            return;
        }
    }
    TSessionLockScope Lock(FSession);
    OpenUnderSessionLock();
}

TSKNBaseSession* TSKNDatabase::FindSharedHandle() const {
    // The first connected sibling that shares handles and whose name matches, compared with
    // SameText, supplies its handle.
    for (int Index = 0; Index < FSession->DatabaseCount(); ++Index) {
        TSKNSessionDatabase* Other = FSession->GetDatabase(Index);
        if (Other != this && Other->Connected() && Other->HandleShared() &&
            SameText(Other->DatabaseName(), FDatabaseName))
            return Other->Handle();
    }
    return nullptr;
}

void TSKNDatabase::OpenUnderSessionLock() {
    // Order matters: connect, then copy the file's actual settings back into the properties, then
    // tell the session the database is open.
    if (!FTemporary && !OSFileExists(FDatabaseFileName))
        DatabaseErrorFmt(SDatabaseFileMissing, {FDatabaseFileName}, this);
    ConnectWithRetries();
    TakeFileSettings();
    FSession->DBNotify(TSKNDatabaseEvent::dbOpen, this);
}

void TSKNDatabase::ConnectWithRetries() {
    // Only ecPasswordIncorrect leads to a retry, and only while RequestPassword answers true; the
    // loop keeps going as long as the handler keeps agreeing. Any other error, or a refusal,
    // passes on.
    for (;;) {
        try {
            ConnectOnce();
            return;
        } catch (const ESKNException& E) {
            // The failed engine session is gone already: a retry starts from nothing.
            if (E.NativeError != ecPasswordIncorrect || !RequestPassword()) throw;
        }
    }
}

void TSKNDatabase::ConnectOnce() {
    try {
        // Each try builds a fresh engine session; any failure, including one from the repair step,
        // frees it, so FHandle is null after a throw.
        CreateSessionHandle();
        if (FHandle == nullptr) DatabaseError(SDatabaseOpenError, this);
        FHandle->SetConnected(true);
        // Repair or conversion is offered only to a component that is neither silent nor in design
        // mode; declining keeps the connection as it is.
        if (FHandle->RepairNeeded() && !FSilentMode && !DesignTimeMode) {
            // "Version < 2.99" so that 2.99 itself counts as a sound version.
            const bool Conversion = FileVersion(FHandle) < SKNOldestSoundVersion;
            // A header version below SKNOldestSoundVersion asks for conversion; any other file
            // that needs repair asks for a repair.
            if (Conversion ? RequestConversion() : RequestRepair()) RepairAfterConnect(Conversion);
        }
    } catch (...) {
        FreeSessionHandle();
        throw;
    }
}

bool TSKNDatabase::RequestRepair() {
    // When OnNeedRepair is set it decides, starting from false; otherwise a confirmation message
    // decides.
    if (FNoRequestAutoRepair) return false;
    if (OnNeedRepair) {
        bool DoRepair = false;
        OnNeedRepair(this, DoRepair);
        return DoRepair;
    }
    return ShowEngineMessage(TSKNMessageKind::mkConfirmation, SRepairQuestion);
}

bool TSKNDatabase::RequestConversion() {
    if (FNoRequestAutoRepair) return false;
    // Without a message box the component behaves as a silent one: nothing is converted.
    return ShowEngineMessage(TSKNMessageKind::mkInformation, SConversionNotice);
}

void TSKNDatabase::RepairAfterConnect(bool Conversion) {
    // The handle is freed first so RepairDatabase works on a closed database; FNoRequestAutoRepair
    // stops nested prompts during it.
    FreeSessionHandle();
    const bool SavedNoRequest = FNoRequestAutoRepair;
    FNoRequestAutoRepair = true;
    FConverting = Conversion;
    try {
        const std::string Log = RepairDatabase();
        if (!Log.empty()) ShowEngineMessage(TSKNMessageKind::mkWarning, Log);
    } catch (...) {
        // Both flags are restored on either path; any repair failure, even a plain repair's,
        // becomes ecDatabaseConversionFailed.
        FNoRequestAutoRepair = SavedNoRequest;
        FConverting = false;
        throw ESKNException(ecDatabaseConversionFailed, SConversionFailed);
    }
    FNoRequestAutoRepair = SavedNoRequest;
    FConverting = false;
    // A fresh engine session reconnects to the repaired file.
    CreateSessionHandle();
    FHandle->SetConnected(true);
}

bool TSKNDatabase::RequestPassword() {
    // An OnPassword handler decides, starting from false; a silent component without a handler
    // never retries.
    if (OnPassword) {
        bool Continue = false;
        OnPassword(this, Continue);
        return Continue;
    }
    if (FSilentMode) return false;
    // The prompt writes the typed text straight into the component's password, wiping the old.
    return RequestUserPassword("", FPassword.Password);
}

std::unique_ptr<TSKNLocalSession> TSKNDatabase::NewSessionHandle() const {
    // Every setting is copied from the properties. The session name is passed only for multi-user
    // use, and the component manager ties the engine session to FSession's handle, which SetHandle
    // later compares against.
    auto Session = std::make_unique<TSKNLocalSession>();
    Session->SetDatabaseName(FDatabaseName);
    Session->SetDatabaseFileName(FDatabaseFileName);
    *Session->Password() = FPassword;
    Session->SetPageSize(FPageSize);
    Session->SetPageCountInExtent(FPageCountInExtent);
    Session->SetMaxSessionCount(FMaxConnections);
    Session->SetReadOnly(FReadOnly);
    Session->SetExclusive(FExclusive);
    Session->SetForRepair(FForRepair);
    Session->SetMultiUser(FMultiUser);
    if (FMultiUser) Session->SetSessionName(FSessionName);
    if (FSession != nullptr) Session->SetSessionComponentManager(FSession->Handle());
    return Session;
}

void TSKNDatabase::CreateSessionHandle() {
    FOwnHandle = NewSessionHandle();
    FHandle = FOwnHandle.get();
    // A cleared flag marks FHandle as owned, so Close will free it.
    FAcquiredHandle = false;
}

void TSKNDatabase::FreeSessionHandle() noexcept {
    // Disconnect errors are swallowed to keep noexcept. FHandle is cleared when it points at the
    // owned session, and also whenever the handle is not borrowed.
    if (FOwnHandle) {
        try {
            FOwnHandle->SetConnected(false);
        } catch (...) {
            // The session lets go of its database object whichever way the disconnect ends.
        }
        if (FHandle == FOwnHandle.get()) FHandle = nullptr;
        FOwnHandle.reset();
    }
    if (!FAcquiredHandle) FHandle = nullptr;
}

void TSKNDatabase::TakeFileSettings() {
    // After a connect the file's own values replace the requested ones; encryption and page
    // settings are read only from a local engine session.
    FReadOnly = FHandle->ReadOnly();
    if (auto* Local = dynamic_cast<TSKNLocalSession*>(FHandle)) {
        FPassword.CryptoAlgorithm = Local->Password()->CryptoAlgorithm;
        FPageSize = Local->PageSize();
        FPageCountInExtent = Local->PageCountInExtent();
    }
    FMaxConnections = FHandle->MaxSessionCount();
}

void TSKNDatabase::Close() {
    // A closed database returns at once. Order: notify the session, close the datasets while the
    // handle still exists, then drop the handle, which is only forgotten when borrowed.
    if (FHandle == nullptr) return;
    if (FSession != nullptr) FSession->DBNotify(TSKNDatabaseEvent::dbClose, this);
    CloseDataSets();
    if (FAcquiredHandle) {
        FAcquiredHandle = false;
        FHandle = nullptr;
    } else {
        FreeSessionHandle();
    }
    // The reference count restarts at zero on every close.
    FRefCount = 0;
}

void TSKNDatabase::SetHandle(TSKNBaseSession* Value) {
    // Any present connection closes first; nullptr leaves the database closed.
    if (Connected()) Close();
    if (Value == nullptr) return;
    RequireDatabaseName();
    AttachSession(true);
    // The handle must come from the same session's engine manager; it is then borrowed, so Close
    // will not free it.
    if (Value->SessionComponentManager() != FSession->Handle())
        DatabaseError(SHandleOfOtherSession, this);
    FHandle = Value;
    FAcquiredHandle = true;
    FSession->DBNotify(TSKNDatabaseEvent::dbOpen, this);
}

// ---- Datasets -----------------------------------------------------------------------------------

TSKNDatabaseDataSet* TSKNDatabase::GetDataSet(int Index) const {
    if (Index < 0 || Index >= DataSetCount())
        throw ESKNException(ecDatabaseDataSetIndexInvalid, "Dataset index out of range (%d)",
                            {Index});
    return FDataSets[static_cast<size_t>(Index)];
}

void TSKNDatabase::AddDataSet(TSKNDatabaseDataSet* DataSet) {
    // Adding a dataset that is already listed changes nothing.
    if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end())
        FDataSets.push_back(DataSet);
}

void TSKNDatabase::RemoveDataSet(TSKNDatabaseDataSet* DataSet) {
    auto Found = std::find(FDataSets.begin(), FDataSets.end(), DataSet);
    if (Found != FDataSets.end()) FDataSets.erase(Found);
}

// The dataset is removed even though it closed itself, which keeps CloseDataSets' loops finite.
void TSKNDatabase::CloseDataSet(TSKNDatabaseDataSet* DataSet) {
    DataSet->CloseForDatabase();
    // A dataset that stayed in the list would be closed for ever.
    RemoveDataSet(DataSet);
}

void TSKNDatabase::CloseDataSets() {
    // Queries close first. The search restarts each time because CloseDataSet erases from the
    // list, which invalidates iterators; the rest close from the back.
    for (;;) {
        auto Query = std::find_if(FDataSets.begin(), FDataSets.end(),
                                  [](TSKNDatabaseDataSet* DataSet) { return DataSet->IsQuery(); });
        if (Query == FDataSets.end()) break;
        CloseDataSet(*Query);
    }
    // A result left open elsewhere that still copies rows of a table closing now takes them
    // first.
    if (!FDataSets.empty()) SKNFinishPendingRows(nullptr);
    while (!FDataSets.empty()) CloseDataSet(FDataSets.back());
}

// ---- Properties ---------------------------------------------------------------------------------

void TSKNDatabase::SetDatabaseName(const std::string& Value) {
    if (IsLoading()) {
        // While loading, the raw value is stored; otherwise a changed name needs a closed database
        // and a name unique in the session.
        FDatabaseName = Value;
        return;
    }
    if (Value == FDatabaseName) return;
    CheckDatabaseClosed();
    ValidateName(Value);
    FDatabaseName = Value;
}

void TSKNDatabase::SetDatabaseFileName(const std::string& Value) {
    if (IsLoading()) {
        FDatabaseFileName = Value;
        return;
    }
    if (Value == FDatabaseFileName) return;
    // A changed file name closes the database first, unlike SetDatabaseName, which raises on an
    // open one.
    SetConnected(false);
    FDatabaseFileName = Value;
}

void TSKNDatabase::SetSessionName(const std::string& Value) {
    if (IsLoading()) {
        FSessionName = Value;
        return;
    }
    // The closed check comes before the comparison, so even an unchanged name raises on an open
    // database.
    CheckDatabaseClosed();
    if (Value == FSessionName) return;
    FSessionName = Value;
    if (!IsDestroying()) AttachSession(false);
}

void TSKNDatabase::SetKeepConnection(bool Value) {
    if (Value == FKeepConnection) return;
    FKeepConnection = Value;
    // Turning KeepConnection off closes the database when no dataset holds a reference.
    if (!Value && FRefCount == 0) Close();
}

void TSKNDatabase::SetPassword(const std::string& Value) {
    // Passing the component's own password would wipe the source before the copy, so that case
    // returns early.
    if (&Value == &FPassword.Password) return;
    // The old text is zeroed in place before it is replaced.
    if (!FPassword.Password.empty())
        SecureZero(FPassword.Password.data(), FPassword.Password.size());
    FPassword.Password = Value;
}

std::string TSKNDatabase::CurrentVersion() const {
    TFormatSettings Settings = FormatSettings();
    Settings.DecimalSeparator = '.';
    // Two decimals with '.' whatever the locale, plus a trailing space; a version of 3.5 would
    // give "3.50 ".
    return FormatFixed(SKNDatabaseVersion, 2, false, Settings) + " ";
}

bool TSKNDatabase::InTransaction() const { return FHandle != nullptr && FHandle->InTransaction(); }

bool TSKNDatabase::Exists() const { return OSFileExists(FDatabaseFileName); }

// ---- Tables and transactions --------------------------------------------------------------------

void TSKNDatabase::GetTablesList(TStrings& List) {
    try {
        const bool WasConnected = Connected();
        // A closed database is opened just for the listing; any error is swallowed and List keeps
        // the names gathered so far.
        if (!WasConnected) Open();
        FHandle->GetTablesList(List);
        // A listing that failed leaves the database as it is.
        if (!WasConnected) Close();
    } catch (...) {
        // The list is what it got so far.
    }
}

bool TSKNDatabase::TableExists(const std::string& TableName) {
    // A closed database is opened and left open.
    if (!Connected()) Open();
    return FHandle->TableExists(TableName);
}

void TSKNDatabase::StartTransaction() {
    CheckDatabaseOpen();
    // Nested transactions are refused.
    if (InTransaction()) DatabaseError(SInTransaction);
    FHandle->StartTransaction();
}

void TSKNDatabase::Commit(bool DoFlushBuffers) {
    CheckDatabaseOpen();
    FHandle->Commit(DoFlushBuffers);
}

void TSKNDatabase::Rollback() {
    CheckDatabaseOpen();
    FHandle->Rollback();
}

void TSKNDatabase::FlushBuffers() {
    CheckDatabaseOpen();
    FHandle->FlushBuffers();
}

// ---- Files --------------------------------------------------------------------------------------

void TSKNDatabase::CreateDatabase() {
    RequireDatabaseName();
    AttachSession(true);
    CheckDatabaseClosed();
    TSessionLockScope Lock(FSession);
    // A session of its own: the component stays closed whatever happens.
    std::unique_ptr<TSKNLocalSession> Creator = NewSessionHandle();
    Creator->CreateDatabase();
}

void TSKNDatabase::DeleteDatabase() {
    RequireDatabaseName();
    AttachSession(true);
    CheckDatabaseClosed();
    OSDeleteFile(FDatabaseFileName);
}

void TSKNDatabase::RenameDatabase(const std::string& NewDatabaseFileName) {
    RequireDatabaseName();
    AttachSession(true);
    CheckDatabaseClosed();
    // The rename refuses a name that exists, so no other file is overwritten.
    if (OSRenameFile(FDatabaseFileName, NewDatabaseFileName))
        FDatabaseFileName = NewDatabaseFileName;
}

void TSKNDatabase::TruncateDatabase() {
    RequireDatabaseName();
    AttachSession(true);
    CheckDatabaseClosed();
    // Cutting the file's end is safe only while nobody else works on it.
    const bool SavedExclusive = FExclusive;
    // Exclusive is forced for the truncation and restored on both paths; close errors after a
    // failure are swallowed so the original error passes on.
    FExclusive = true;
    try {
        Open();
        // Only a local engine session is truncated; any other handle is opened and closed without
        // change.
        if (auto* Local = dynamic_cast<TSKNLocalSession*>(FHandle)) Local->TruncateDatabase();
    } catch (...) {
        try {
            Close();
        } catch (...) {
        }
        FExclusive = SavedExclusive;
        throw;
    }
    Close();
    FExclusive = SavedExclusive;
}

int32_t TSKNDatabase::GetDBFileConnectionsCount() {
    CheckDatabaseOpen();
    auto* Local = dynamic_cast<TSKNLocalSession*>(FHandle);
    // A handle other than a local engine session answers 0.
    return Local ? Local->GetDBFileConnectionsCount() : 0;
}
