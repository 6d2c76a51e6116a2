// The database component: TSKNDatabase stands for one database (a file, or the process-wide
// "MEMORY" or "TEMP") inside one session component, and is the datasets' gate to the engine
// session it builds on Open: transactions, the table list, flushing and the whole-file
// operations. Opening is where a damaged or old-format file is noticed and repaired, and where a
// wrong password is asked for again.
// Invariants: Connected is FHandle != nullptr; every failed Open leaves no engine session behind
// and the component closed; the password lives in FPassword and in the engine session's record
// only (both wipe it), and it never goes into a message or a log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/engine_dialogs.h"
#include "engine/components/local/local_session.h"
#include "engine/components/session.h"
#include "engine/storage/core/password.h"
#include "platform/db/component.h"

class TStrings;
class TSKNDatabase;

// What the database component asks of the datasets that use it. A dataset joins the list with
// AddDataSet when it sets its first database flag and leaves it with RemoveDataSet when it
// clears its last one.
class TSKNDatabaseDataSet {
public:
    virtual ~TSKNDatabaseDataSet() = default;
    // The dataset's component name (for messages).
    virtual const std::string& DataSetName() const = 0;
    // Queries are closed before every other dataset.
    virtual bool IsQuery() const = 0;
    // Closes the dataset because its database closes (a query also unprepares); the dataset
    // leaves the database's list on the way.
    virtual void CloseForDatabase() = 0;
};

using TSKNPasswordEvent = std::function<void(TObject* Sender, bool& Continue)>;
using TSKNOnNeedRepairEvent = std::function<void(TObject* Sender, bool& DoRepair)>;
using TSKNProgressEvent = std::function<void(TObject* Sender, int32_t PercentDone, bool& Continue)>;

// The settings of the new file of a whole-file copy, and what the copy reports through.
struct TSKNCopyDatabaseOptions {
    const TSKNPassword& Password;
    int32_t PageSize;
    int32_t PageCountInExtent;
    int32_t MaxConnections;
    bool IgnoreErrors;
    // The operation's progress relay (a handler, else the wait window).
    TSKNProgressEvent Progress;
};

// Copies every table of Database (closed, name and session checked, its Exclusive and
// SilentMode restored by the caller) into a new file NewDatabaseFileName; problems go to Log as
// lines. Answers false when the copy was aborted or, with IgnoreErrors, could not start.
using TSKNCopyDatabaseRoutine =
    std::function<bool(TSKNDatabase& Database, const std::string& NewDatabaseFileName,
                       std::string& Log, const TSKNCopyDatabaseOptions& Options)>;
// Installed by the copy engine; an empty function removes it. Without one, compact, repair,
// password and settings changes raise ecCopyEngineUnavailable before they touch anything.
void SKNSetCopyDatabaseRoutine(TSKNCopyDatabaseRoutine Routine);

// Installs the factory of the temporary database components that a session makes for a dataset
// whose DatabaseName names no database component (components start-up calls it).
void SKNInstallTemporaryDatabaseFactory();

class TSKNDatabase : public TComponent, public TSKNSessionDatabase {
public:
    // Joins the owner when it is a session component, else the default session.
    explicit TSKNDatabase(TComponent* AOwner);
    // Closes and leaves the session; never raises.
    ~TSKNDatabase() override;

    // ---- Opening and closing ----
    void Open() override;
    void Close() override;
    bool Connected() const override { return FHandle != nullptr; }
    void SetConnected(bool Value);
    TSKNBaseSession* Handle() const override { return FHandle; }
    // Gives the component an engine session owned elsewhere (closing first); nullptr only
    // closes.
    void SetHandle(TSKNBaseSession* Value);
    // Closes the queries first, then the other datasets from the last one to join.
    void CloseDataSets();

    // ---- Properties ----
    const std::string& DatabaseName() const override { return FDatabaseName; }
    void SetDatabaseName(const std::string& Value);
    const std::string& DatabaseFileName() const { return FDatabaseFileName; }
    void SetDatabaseFileName(const std::string& Value);
    const std::string& SessionName() const override { return FSessionName; }
    void SetSessionName(const std::string& Value) override;
    // The password text; never written to messages or logs.
    const std::string& Password() const { return FPassword.Password; }
    void SetPassword(const std::string& Value);
    TSKNCryptoAlgorithm CryptoAlgorithm() const { return FPassword.CryptoAlgorithm; }
    void SetCryptoAlgorithm(TSKNCryptoAlgorithm Value) { FPassword.CryptoAlgorithm = Value; }
    // Always "7.70 "; writes are kept and never read.
    std::string CurrentVersion() const;
    void SetCurrentVersion(const std::string& Value) { FCurrentVersion = Value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    // The component of a repair's working copy: its session opens past a system directory
    // that cannot be read (see TSKNBaseSession::ForRepair).
    bool ForRepair() const { return FForRepair; }
    void SetForRepair(bool Value) { FForRepair = Value; }
    bool HandleShared() const override { return FHandleShared; }
    void SetHandleShared(bool Value) { FHandleShared = Value; }
    bool KeepConnection() const override { return FKeepConnection; }
    void SetKeepConnection(bool Value);
    int32_t MaxConnections() const { return FMaxConnections; }
    void SetMaxConnections(int32_t Value) { FMaxConnections = Value; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool Value) { FMultiUser = Value; }
    bool SilentMode() const { return FSilentMode; }
    void SetSilentMode(bool Value) { FSilentMode = Value; }
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
    int32_t PageSize() const { return FPageSize; }
    void SetPageSize(int32_t Value) { FPageSize = Value; }
    int32_t PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(int32_t Value) { FPageCountInExtent = Value; }
    bool Temporary() const override { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    int32_t RefCount() const override { return FRefCount; }
    void SetRefCount(int32_t Value) override { FRefCount = Value; }
    TSKNSession* Session() const { return FSession; }
    // False while closed.
    bool InTransaction() const;
    // A file named DatabaseFileName exists.
    bool Exists() const;

    // ---- Datasets ----
    int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
    // REQUIRES: 0 <= Index < DataSetCount(); ecDatabaseDataSetIndexInvalid otherwise.
    TSKNDatabaseDataSet* GetDataSet(int Index) const;
    void AddDataSet(TSKNDatabaseDataSet* DataSet);
    void RemoveDataSet(TSKNDatabaseDataSet* DataSet);

    // ---- Tables and transactions ----
    // Never raises: the list is left as far as it got.
    void GetTablesList(TStrings& List);
    // Connects when closed and stays connected.
    bool TableExists(const std::string& TableName);
    void StartTransaction();
    void Commit(bool DoFlushBuffers);
    void Rollback();
    void FlushBuffers();

    // ---- Whole-file operations ----
    void CreateDatabase();
    // A file that cannot be deleted is left as it is.
    void DeleteDatabase();
    void RenameDatabase(const std::string& NewDatabaseFileName);
    void TruncateDatabase();
    int32_t GetDBFileConnectionsCount();
    bool CompactDatabase(const std::string& NewDatabaseFileName);
    bool CompactDatabase();
    bool RepairDatabase(const std::string& NewDatabaseFileName, std::string& Log);
    std::string RepairDatabase();
    // The repair in place: true when the repaired copy took the file's place, Log naming what
    // was lost; false, the file left as it was and Log saying why, when the copy could not be
    // made whole (the list of tables could not be read). A file that cannot be opened even for
    // a repair raises, also leaving it as it was.
    bool RepairDatabase(std::string& Log);
    std::string ChangePassword(const std::string& NewPassword,
                               TSKNCryptoAlgorithm NewCryptoAlgorithm);
    std::string ChangePassword(const std::string& NewPassword);
    bool ChangeDatabaseSettings(std::string& Log, bool IgnoreErrors, const std::string& NewPassword,
                                TSKNCryptoAlgorithm NewCryptoAlgorithm, int32_t NewPageSize,
                                int32_t NewPageCountInExtent, int32_t NewMaxConnections);
    // Writes ExeDbFileName: the whole stub followed by the whole database file, where the
    // engine finds the database by its signature. ExeDbFileName may name neither of the two;
    // a failure leaves no half-written file.
    void MakeExecutableDatabase(const std::string& ExeStubFileName,
                                const std::string& ExeDbFileName);

    // ---- Checks ----
    void ValidateName(const std::string& Name);
    void RequireDatabaseName() const;
    void AttachSession(bool Required);
    void CheckDatabaseClosed() const;
    void CheckDatabaseOpen() const;

    // ---- Events ----
    TSKNPasswordEvent OnPassword;
    TSKNOnNeedRepairEvent OnNeedRepair;
    TNotifyEvent BeforeRepair, AfterRepair, BeforeCompact, AfterCompact;
    TNotifyEvent BeforeChangePassword, AfterChangePassword;
    TNotifyEvent BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
    TSKNProgressEvent OnRepairProgress, OnCompactProgress, OnChangePasswordProgress,
        OnChangeDatabaseSettingsProgress;

    // The copy engine puts this into each copied table's copy events, so that the tables open
    // no wait window of their own.
    static void IgnoreTableCopyEvent(TObject*) {}

    // TSKNSessionDatabase
    TComponent* DatabaseComponent() override { return this; }
    void JoinAutoNamedSession(TSKNSession* Session) override;
    void SessionDestroying(TSKNSession* Session) override;

protected:
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // The four whole-file operations, each with its events and wait text.
    enum class TCopyOperation : uint8_t { Repair, Compact, ChangePassword, ChangeSettings };

    // Opening.
    void OpenUnderSessionLock();
    void ConnectWithRetries();
    void ConnectOnce();
    void RepairAfterConnect(bool Conversion);
    bool RepairWanted();
    bool RequestRepair();
    bool RequestConversion();
    bool RequestPassword();
    TSKNBaseSession* FindSharedHandle() const;
    // A new engine session filled from the component's settings, not yet connected.
    std::unique_ptr<TSKNLocalSession> NewSessionHandle() const;
    void CreateSessionHandle();
    void FreeSessionHandle() noexcept;
    void TakeFileSettings();

    // Session membership.
    void JoinSession(TSKNSession* Session);
    void LeaveSession() noexcept;

    // Whole-file copies.
    bool CopyDatabase(TCopyOperation Operation, const std::string& NewDatabaseFileName,
                      std::string& Log, const TSKNPassword& NewPassword, int32_t NewPageSize,
                      int32_t NewPageCountInExtent, int32_t NewMaxConnections, bool IgnoreErrors);
    // CopyDatabase into a new temporary file beside the database file, which replaces the
    // database file on success and is deleted otherwise.
    bool CopyInPlace(TCopyOperation Operation, std::string& Log, const TSKNPassword& NewPassword,
                     int32_t NewPageSize, int32_t NewPageCountInExtent, int32_t NewMaxConnections,
                     bool IgnoreErrors);
    // The checks every whole-file operation makes before it copies, and the Open and Close that
    // ask for a password or a repair as any open does.
    void PrepareCopy(bool OpenFirst);
    // PrepareCopy's checks and opening for a repair: a file whose pages are too damaged to open
    // is what a repair is for, so that damage is left to the repair's own reading of its
    // working copy; every other error raises, a file that is no database's among them.
    void PrepareRepair();
    // The database file replaced by the copy named NewFileName in one rename that keeps the
    // file's mode (and owner where permitted); ecCopyReplaceFailed leaves the database file as
    // it was. While an old-format file is converted the original is kept under a new unique
    // name as well, named by a line added to Log.
    void ReplaceWithCopy(const std::string& NewFileName, std::string& Log);
    // A new empty file of a unique name beside the database file, ending in ".tmp".
    std::string NewCopyFileName() const;
    // ecCopyTargetExists when NewDatabaseFileName names a file that holds anything.
    void RequireNewTarget(const std::string& NewDatabaseFileName) const;
    // Deletes a copy that is not wanted; a copy that stays is named in Log.
    void DiscardCopy(const std::string& NewFileName, std::string& Log);
    void CloseDataSet(TSKNDatabaseDataSet* DataSet);
    void BeforeRelay(TCopyOperation Operation);
    void ProgressRelay(TCopyOperation Operation, int32_t PercentDone, bool& Continue);
    void AfterRelay(TCopyOperation Operation);

    std::string FCurrentVersion;
    std::vector<TSKNDatabaseDataSet*> FDataSets;
    bool FKeepConnection = true;
    bool FTemporary = false;
    bool FStreamedConnected = false;
    bool FAcquiredHandle = false;
    bool FHandleShared = false;
    bool FReadOnly = false;
    bool FExclusive = false;
    bool FForRepair = false;
    int32_t FRefCount = 0;
    // The engine session: FOwnHandle, or one borrowed from elsewhere (FAcquiredHandle).
    TSKNBaseSession* FHandle = nullptr;
    std::unique_ptr<TSKNLocalSession> FOwnHandle;
    TSKNSession* FSession = nullptr;
    std::string FSessionName;
    std::string FDatabaseName;
    std::string FDatabaseFileName;
    TSKNPassword FPassword;
    int32_t FPageSize = 4096;
    int32_t FPageCountInExtent = 8;
    bool FNoRequestAutoRepair = false;
    // Set while an old-format file is converted on open.
    bool FConverting = false;
    bool FSilentMode = false;
    bool FMultiUser = false;
    int32_t FMaxConnections = 500;
    bool FDisableTempFiles = false;
    std::unique_ptr<TSKNWaitDialog> frmWait;
};
