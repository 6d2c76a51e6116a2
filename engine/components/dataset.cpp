// The dataset component: its database link, opening and closing, fetching records, record
// numbers and bookmarks, editing, and the key buffers and index map of its descendants.

#include "engine/components/dataset.h"

#include <cstring>
#include <memory>

#include "engine/components/engine_error.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/result_codes.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"

// Binds a dataset to an engine cursor (FHandle) and a database opened through a session. It loads
// records into buffers whose tail holds a record identifier followed by one flag byte, and maps
// bookmarks, record numbers and edits onto calls on that cursor. The database link is counted by
// bits in FDBFlags: SetDBFlag opens the database before CreateHandle makes a cursor, and
// CloseEngineCursor drops the link only after the cursor is destroyed. OpenRecords builds field
// definitions, the index map, fields and key buffers in that order, and CloseRecords undoes it.
// Freed record buffers, key buffers and default fields can be kept and taken back on the next
// open. Process-wide atomic switches, whose uses are counted per thread, let field and index
// definitions be reused when a cursor's definitions stamp or source matches the one last seen.
std::atomic<bool> SKNIndexDefsKeptByStamp{true};
constinit thread_local int64_t SKNIndexDefsKeptByStampRuns = 0;
std::atomic<bool> SKNIndexNamesReadByStamp{true};
constinit thread_local int64_t SKNIndexNamesReadByStampRuns = 0;

// Returns the index definitions used for reading index names. When SKNIndexNamesReadByStamp is on,
// this is the copy the cursor keeps by definitions stamp, and each such use is counted on the
// calling thread. Otherwise it is the cursor's plain IndexDefs.
TSKNIndexDefs* SKNIndexDefsForNames(TSKNCursor& Cursor) {
    if (!SKNIndexNamesReadByStamp.load(std::memory_order_relaxed)) return Cursor.IndexDefs();
    ++SKNIndexNamesReadByStampRuns;
    return Cursor.IndexDefsByStamp();
}

namespace {

// Whether two cursors' definitions are known to be made from one source, the switch letting
// that count.
bool SameDefinitionsSource(const TSKNDefinitionsSource& Now, const TSKNDefinitionsSource& Before) {
    // An unknown source never matches, not even an equal unknown one. So a cleared source such as
    // FShownSource = {} can never let definitions be skipped. A true result is counted on the
    // calling thread.
    if (!Now.Known() || !(Now == Before) ||
        !SKNDefinitionsKnownBySource.load(std::memory_order_relaxed))
        return false;
    ++SKNDefinitionsKnownBySourceRuns;
    return true;
}

constexpr const char* SDataSetNotOpened = "Dataset is not opened";
constexpr const char* SDataSetNotEditing = SKNNotEditingMessage;
constexpr const char* SDataSetReadOnlyMode = "Dataset is in read only mode";
constexpr const char* SMemoryDatabaseName = "MEMORY";
// The identifier of a record that is not stored yet.
constexpr TSKNPageItemID NewRecordID{-1, 0xFFFF};

// The bookmark's record identifier; a bookmark too short to hold one raises.
TSKNPageItemID BookmarkRecordID(const TBookmark& Bookmark) {
    // Only the first StoredSize bytes are decoded. A longer bookmark is accepted and its remaining
    // bytes are ignored.
    if (Bookmark.size() < static_cast<size_t>(TSKNPageItemID::StoredSize))
        throw ESKNException(ecDataSetBookmarkTooShort, "Invalid bookmark size: %d",
                            {static_cast<int64_t>(Bookmark.size())});
    return TSKNPageItemID::Decode(Bookmark.data());
}

// Holds a cursor's saved position and current buffer, and puts both back when it goes.
class TCursorPositionGuard {
public:
    // Members initialise in declaration order, so the position is saved before the current buffer
    // is read.
    explicit TCursorPositionGuard(TSKNCursor& Cursor)
        : FCursor(Cursor),
          FPosition(Cursor.SavePosition()),
          FBuffer(Cursor.CurrentRecordBuffer()) {}
    // The buffer is put back first and the position second. A failure to restore the position is
    // swallowed because a destructor may run during unwinding. The saved position is freed
    // whatever happens.
    ~TCursorPositionGuard() {
        FCursor.SetCurrentRecordBuffer(FBuffer);
        try {
            FCursor.RestorePosition(FPosition);
        } catch (...) {
        }
        FCursor.FreePosition(FPosition);
    }
    TCursorPositionGuard(const TCursorPositionGuard&) = delete;
    TCursorPositionGuard& operator=(const TCursorPositionGuard&) = delete;

private:
    TSKNCursor& FCursor;
    void* FPosition;
    uint8_t* FBuffer;
};

// Counts, per thread, how often BuildFieldDefs kept the shown field definitions without comparing
// them. SKNKeptOpenShortcutsRuns reads it.
thread_local int64_t KeptOpenShortcutRuns = 0;

}  // namespace

// One call turns three switches on or off together: the dataset's kept-open shortcut and two
// TDataSet switches.
void SKNSetKeptOpenShortcuts(bool Value) {
    TSKNDataSet::KeptOpenShortcuts.store(Value);
    TDataSet::BindsTakenFieldsByPosition.store(Value);
    TDataSet::DefersSpareFieldChecks.store(Value);
}

int64_t SKNKeptOpenShortcutsRuns() { return KeptOpenShortcutRuns; }

// A relaxed load is enough because the value is a plain on/off switch that orders no other data.
bool SKNKeptOpenShortcuts() {
    return TSKNDataSet::KeptOpenShortcuts.load(std::memory_order_relaxed);
}

// ---- Life ----------------------------------------------------------------------------------

TSKNDataSet::TSKNDataSet(TComponent* AOwner)
    : TDataSet(AOwner),
      FSKNFieldDefs(std::make_unique<TSKNFieldDefs>()),
      FSKNIndexDefs(std::make_unique<TSKNIndexDefs>()),
      FSKNConstraintDefs(std::make_unique<TSKNConstraintDefs>()),
      FAdvFieldDefs(std::make_unique<TSKNAdvFieldDefs>()),
      FRestructureFieldDefs(std::make_unique<TSKNAdvFieldDefs>()),
      FAdvIndexDefs(std::make_unique<TSKNAdvIndexDefs>(this)),
      FRestructureIndexDefs(std::make_unique<TSKNAdvIndexDefs>(this)),
      FIndexDefs(std::make_unique<TIndexDefs>(this)) {
    // Without an owner, or with one not in design mode, DesignTimeMode keeps its default.
    if (AOwner != nullptr && AOwner->IsDesigning()) DesignTimeMode = true;
}

// The edit copy is freed first, while the cursor still exists, so the cursor drops its link to the
// copy and frees it itself. Errors from Close are swallowed, and a handle Close left behind is
// destroyed anyway. FreeKeyBuffers only moves live key buffers into the spare slots, so it must
// run before FreeSpareKeyBuffers; in the other order those buffers would never be freed.
TSKNDataSet::~TSKNDataSet() {
    FreeEditRecordBuffer();
    try {
        Close();
    } catch (...) {
    }
    // A dataset that could not close cleanly still lets go of its cursor and database.
    if (FHandle) DestroyHandle();
    ReleaseDatabase();
    FreeKeyBuffers();
    FreeSpareKeyBuffers();
    FreeSpareRecordBuffers();
}

std::string TSKNDataSet::CurrentVersion() const { return "7.70 "; }

// ---- Properties ----------------------------------------------------------------------------

void TSKNDataSet::SetDatabaseName(const std::string& Value) {
    // While properties are being streamed in, the name is set without checks and without
    // notification. Otherwise the dataset must be inactive and hold no database link. FInMemory
    // always follows the name.
    if (IsReading()) {
        FDatabaseName = Value;
        FInMemory = SameText(Value, SMemoryDatabaseName);
        return;
    }
    CheckInactive();
    if (FDatabase != nullptr)
        DatabaseError("Cannot perform this operation on an open database", this);
    FDatabaseName = Value;
    FInMemory = SameText(Value, SMemoryDatabaseName);
    DataEvent(TDataEvent::dePropertyChange, 0);
}

// True goes through SetDatabaseName and its checks. False only clears the flag and leaves the
// database name as it was.
void TSKNDataSet::SetInMemory(bool Value) {
    if (Value) SetDatabaseName(SMemoryDatabaseName);
    FInMemory = Value;
}

void TSKNDataSet::SetReadOnly(bool Value) {
    CheckInactive();
    FReadOnly = Value;
}

void TSKNDataSet::SetSessionName(const std::string& Value) {
    CheckInactive();
    FSessionName = Value;
    DataEvent(TDataEvent::dePropertyChange, 0);
}

void TSKNDataSet::JoinAutoNamedSession(TSKNSession* Session) {
    // A null session leaves FSessionName unchanged.
    if (Session != nullptr) FSessionName = Session->SessionName();
}

// Lookup order: the linked database's session, then the session named FSessionName, then the
// default session. Without a session list the result is null.
TSKNSession* TSKNDataSet::DBSession() const {
    if (FDatabase != nullptr && FDatabase->Session() != nullptr) return FDatabase->Session();
    TSKNSessionList* List = SessionList();
    if (List == nullptr) return nullptr;
    if (TSKNSession* Session = List->FindSession(FSessionName)) return Session;
    return DefaultSession();
}

void TSKNDataSet::GetDatabaseNameList(TStrings& List) const {
    List.Clear();
    if (TSKNSession* Session = DBSession()) Session->GetDatabaseNames(List);
}

// ---- Database link -------------------------------------------------------------------------

void TSKNDataSet::SetDBFlag(int Flag, bool Value) {
    // The bits count reasons for holding the database. Only the first bit set opens and registers
    // it, and only clearing the last bit releases it. Example: with FDBFlags 0b10, setting bit 0
    // gives 0b11 and opens nothing. Clearing bit 1 then leaves 0b01 and keeps the link. Because
    // the bit is set only after OpenDatabase returns, a failed open leaves FDBFlags at 0. Flag
    // must be below 32 for the shift.
    const uint32_t Bit = 1u << Flag;
    if (Value) {
        if (FDBFlags & Bit) return;
        if (FDBFlags == 0) {
            CheckDatabaseSession();
            FDatabase = OpenDatabase();
            FDatabase->AddDataSet(this);
        }
        FDBFlags |= Bit;
        return;
    }
    if (!(FDBFlags & Bit)) return;
    FDBFlags &= ~Bit;
    if (FDBFlags == 0) ReleaseDatabase();
}

void TSKNDataSet::ReleaseDatabase() {
    // The session is looked up before FDatabase is cleared, because DBSession prefers the linked
    // database's session. The fields are cleared before calling out, so a re-entrant call finds no
    // database. The session lock is released on both paths and an error is rethrown.
    if (FDatabase == nullptr) return;
    TSKNSession* Session = DBSession();
    TSKNDatabase* Database = FDatabase;
    FDatabase = nullptr;
    FDBFlags = 0;
    Database->RemoveDataSet(this);
    if (Session == nullptr) return;
    Session->LockSession();
    try {
        Session->CloseDatabase(Database);
    } catch (...) {
        Session->UnlockSession();
        throw;
    }
    Session->UnlockSession();
}

// Without a session list this raises. The database is opened by name in the named session, with
// the dataset's owner.
TSKNDatabase* TSKNDataSet::OpenDatabase() {
    TSKNSessionList* List = SessionList();
    if (List == nullptr) throw ESKNException(ecSessionListMissing, "Session list does not exist");
    TSKNSession* Session = List->GetSessionByName(FSessionName);
    TSKNSessionDatabase* Opened = Session->OpenDatabase(FDatabaseName, Owner());
    if (auto* Database = dynamic_cast<TSKNDatabase*>(Opened)) return Database;
    // A session member of another kind cannot serve a dataset: let it go again.
    Session->CloseDatabase(Opened);
    throw ESKNException(ecDataSetDatabaseNotComponent, "Database '%s' is no database component",
                        {FDatabaseName});
}

void TSKNDataSet::CheckDatabaseSession() {
    // Acts only when both names are set, a session list exists and the named session is not the
    // default. In that case, if the named session has no database of this name for this owner, a
    // TSKNDatabase of that name found in the default session is given AttachSession(true).
    if (FSessionName.empty() || FDatabaseName.empty()) return;
    TSKNSessionList* List = SessionList();
    if (List == nullptr) return;
    TSKNSession* Session = List->FindSession(FSessionName);
    TSKNSession* Default = DefaultSession();
    if (Session == nullptr || Default == nullptr || Session == Default) return;
    if (Session->FindDatabaseForOwner(FDatabaseName, this) != nullptr) return;
    if (auto* Database =
            dynamic_cast<TSKNDatabase*>(Default->FindDatabaseForOwner(FDatabaseName, this)))
        Database->AttachSession(true);
}

void TSKNDataSet::CloseForDatabase() { Close(); }

// ---- Opening and closing -------------------------------------------------------------------

void TSKNDataSet::SetActive(bool Value) {
    // Leaving the active state while editing or inserting cancels the pending change through the
    // cursor first. This frees the edit copy before the base class closes.
    if (!Value && (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert))
        CancelCurrentRecord();
    TDataSet::SetActive(Value);
}

// The database link is made before the cursor. A handle already set, such as one lent through
// SetExternalHandle, is used as it is. FOpeningCursor lets LoadRecordBuffer tolerate unreadable
// records during the open, and it is cleared on both paths.
void TSKNDataSet::OpenEngineCursor(bool InfoQuery) {
    if (FDatabaseName.empty()) DatabaseError("DatabaseName property is blank", this);
    SetDBFlag(SKNDBFlagOpen, true);
    if (FHandle == nullptr) FHandle = CreateHandle();
    if (FHandle == nullptr)
        throw ESKNException(ecDataSetHandleNotCreated, "Error creating table handle");
    FOpeningCursor = true;
    try {
        TDataSet::OpenEngineCursor(InfoQuery);
    } catch (...) {
        FOpeningCursor = false;
        throw;
    }
    FOpeningCursor = false;
}

// Already active returns true at once. Otherwise a cursor is made here, and the dataset opens only
// if a shared table lock is gained within Tries attempts spaced DelayMS apart. A lock not gained
// deletes the cursor, drops the database link and returns false.
bool TSKNDataSet::OpenUnderSharedLock(int32_t Tries, int32_t DelayMS) {
    if (Active()) return true;
    if (FDatabaseName.empty()) DatabaseError("DatabaseName property is blank", this);
    std::unique_ptr<TSKNCursor> Cursor;
    try {
        SetDBFlag(SKNDBFlagOpen, true);
        Cursor.reset(CreateHandle());
        if (Cursor == nullptr)
            throw ESKNException(ecDataSetHandleNotCreated, "Error creating table handle");
    } catch (...) {
        // CloseEngineCursor also clears SKNDBFlagOpen, so a failed handle creation leaves no
        // database link.
        CloseEngineCursor();
        throw;
    }
    if (!Cursor->LockTable(ltS, Tries, DelayMS, true)) {
        Cursor.reset();
        CloseEngineCursor();
        return false;
    }
    // Lent while opening, so that a failed open leaves the cursor here to give the lock back.
    SetExternalHandle(Cursor.get());
    try {
        Open();
    } catch (...) {
        Cursor->UnlockTable(ltS, true);
        // A failure after the dataset became active (its first read of a damaged table, an
        // AfterOpen handler) closes it too: the cursor goes with this frame.
        if (Active()) {
            try {
                Close();
            } catch (...) {
            }
        }
        // DestroyHandle leaves the lent cursor alone; the unique_ptr deletes it when this frame
        // unwinds.
        if (FHandle != nullptr) CloseEngineCursor();
        throw;
    }
    Cursor->UnlockTable(ltS, true);
    // FExternalHandle is cleared before release() so that the dataset now owns FHandle and a later
    // DestroyHandle deletes it.
    FExternalHandle = nullptr;
    Cursor.release();
    return true;
}

void TSKNDataSet::BuildFieldDefs() {
    // Cleared first, so a failure below leaves no definitions pending.
    FEngineFieldDefsPending = false;
    if (FHandle == nullptr) {
        FieldDefs().Clear();
        return;
    }
    try {
        if (!FIgnoreDesignMode) FHandle->SetIsDesignMode(DesignTimeMode);
        FHandle->InternalInitFieldDefs();
    } catch (...) {
        FieldDefs().Clear();
        throw;
    }
    // A query run again with a result of the same definition keeps its definitions (nobody
    // is told of a change there is not). They need no comparing when neither the cursor's
    // definitions nor the list changed since they last showed them.
    const uint64_t Stamp = FHandle->DefinitionsStamp();
    // The shown definitions are kept without comparing only when all of these hold: deferral is
    // on, the global switch is on, the list is unchanged since it was shown, and the definitions
    // match. They match when the stamp is non-zero and equal to the shown one, or the source is
    // the same. Example: shown stamp 42, cursor stamp 42 and an equal change count keep the list.
    // A stamp of 0 never matches by stamp.
    const bool Shown = FDeferEngineFieldDefs && SKNKeptOpenShortcuts() &&
                       FieldDefs().ChangeCount() == FShownFieldDefsChanges &&
                       ((Stamp != 0 && Stamp == FShownDefinitionsStamp) ||
                        SameDefinitionsSource(FHandle->DefinitionsSource(), FShownSource));
    if (Shown) ++KeptOpenShortcutRuns;
    // The remembered match is wiped before the comparison or rebuild, so an exception here cannot
    // leave a stale match for the next open.
    FShownDefinitionsStamp = 0;
    FShownSource = {};
    // Without deferral the list is always rebuilt. With deferral it is rebuilt only when the
    // comparison says the cursor's visible definitions differ from it.
    if (!Shown && (!FDeferEngineFieldDefs ||
                   !FieldDefsShowEngineFieldDefs(*FHandle->VisibleFieldDefs(),
                                                 *FHandle->ConstraintDefs(), FieldDefs()))) {
        FieldDefs().Clear();
        EngineFieldDefsToFieldDefs(*FHandle->VisibleFieldDefs(), *FHandle->ConstraintDefs(),
                                   FieldDefs());
    }
    FShownDefinitionsStamp = Stamp;
    FShownSource = FHandle->DefinitionsSource();
    // The change count is taken after any rebuild, so the next open matches as long as nobody
    // touches the list in between.
    FShownFieldDefsChanges = FieldDefs().ChangeCount();
    FEngineFieldDefsPending = true;
    // With deferral, FillEngineFieldDefs waits until something asks for the engine lists or the
    // cursor goes. Otherwise it fills them now, which also clears the pending flag.
    if (!FDeferEngineFieldDefs) FillEngineFieldDefs();
}

void TSKNDataSet::FillEngineFieldDefs() const {
    if (FHandle != nullptr) {
        // The stamp and source are cleared before filling and recorded only after. An exception
        // midway therefore leaves no stamp, and CloseRecords will not trust a half-filled
        // restructure list.
        FRestructureDefinitionsStamp = 0;
        FRestructureSource = {};
        FSKNFieldDefs->Assign(*FHandle->VisibleFieldDefs());
        EngineDefsToAdvFieldDefs(*FHandle->VisibleFieldDefs(), *FHandle->FieldDefs(),
                                 *FHandle->ConstraintDefs(), *FAdvFieldDefs);
        FRestructureFieldDefs->Assign(*FAdvFieldDefs);
        FRestructureDefinitionsStamp = FHandle->DefinitionsStamp();
        FRestructureSource = FHandle->DefinitionsSource();
    }
    // Cleared even without a handle, since there is then nothing left to fill.
    FEngineFieldDefsPending = false;
}

void TSKNDataSet::OpenRecords() {
    if (FHandle == nullptr) return;
    FBookmarkSize = 7;
    // Field definitions come before the index map, and the edit copy is freed because the record
    // layout may have changed.
    BuildFieldDefs();
    BuildIndexFieldMap();
    FreeEditRecordBuffer();
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        TFieldDef* Def = FieldDefs().Items(i);
        // GUID field definitions get size 38 before any field is made from them.
        if (Def->DataType() == TFieldType::ftGuid) Def->SetSize(38);
    }
    // Fields of the last open over the same definitions serve again, else new ones are made.
    if (!DefaultFields())
        FreeSpareFields();
    else if (!TakeDefaultFieldsBack())
        CreateFields();
    BindFields(true);
    FHandle->Dataset = this;
    // The cursor's record buffer grows by FCalcFieldsSize to make room for calculated fields.
    FHandle->SetRecordBufferSize(FHandle->RecordBufferSize() + FCalcFieldsSize);
    if (Filtered())
        ActivateFilters();
    else
        DeactivateFilters();
    // Key buffers must exist before ResetKeyRange looks at their range bytes; a missing buffer
    // counts as unset there.
    if (UsesKeyBuffers()) AllocateKeyBuffers();
    ResetKeyRange();
    ApplyMasterRange();
    // A result read backwards stands before its first row at its index's end, not its start:
    // the open's first read is then its first row, numbered 1.
    if (FHandle->ReadsBackward) MoveToFirst();
}

void TSKNDataSet::CloseRecords() {
    // Buffers are freed through the cursor only while it exists.
    if (FHandle != nullptr) {
        FreeEditRecordBuffer();
        FreeKeyBuffers();
    }
    BindFields(false);
    if (DefaultFields()) PutDefaultFieldsAside();
    // The restructure list outlives the open: the cursor's definitions, left unasked, fill it,
    // unless it was filled from these very definitions (a kept query's result, run again).
    if (FEngineFieldDefsPending && FHandle != nullptr) {
        const uint64_t Stamp = FHandle->DefinitionsStamp();
        if ((Stamp == 0 || Stamp != FRestructureDefinitionsStamp) &&
            !SameDefinitionsSource(FHandle->DefinitionsSource(), FRestructureSource)) {
            // The stamp is cleared before refilling for the same reason as in FillEngineFieldDefs.
            FRestructureDefinitionsStamp = 0;
            FRestructureSource = {};
            EngineDefsToAdvFieldDefs(*FHandle->VisibleFieldDefs(), *FHandle->FieldDefs(),
                                     *FHandle->ConstraintDefs(), *FRestructureFieldDefs);
            FRestructureDefinitionsStamp = Stamp;
            FRestructureSource = FHandle->DefinitionsSource();
        }
    }
    FEngineFieldDefsPending = false;
    FAdvFieldDefs->Clear();
    FSKNFieldDefs->Clear();
    FAdvIndexDefs->Clear();
    FSKNIndexDefs->Clear();
    FIndexFieldMap.clear();
    FIndexFieldCount = 0;
    FKeySize = 0;
}

void TSKNDataSet::CloseEngineCursor() {
    // The base close runs first, the handle is destroyed next, and the database link is dropped
    // last. The database therefore outlives the cursor.
    TDataSet::CloseEngineCursor();
    if (FHandle != nullptr) DestroyHandle();
    SetDBFlag(SKNDBFlagOpen, false);
}

void TSKNDataSet::DestroyHandle() {
    // Definitions still to be filled come from this cursor.
    SettleEngineFieldDefs();
    if (FHandle != nullptr && FHandle != FExternalHandle) delete FHandle;
    FHandle = nullptr;
    FExternalHandle = nullptr;
}

void TSKNDataSet::SetExternalHandle(TSKNCursor* Value) {
    // Definitions pending from the old cursor are settled before it is replaced. Passing the
    // current handle again settles nothing.
    if (Value != FHandle) SettleEngineFieldDefs();
    FExternalHandle = Value;
    FHandle = Value;
}

// ---- Buffers -------------------------------------------------------------------------------

TSKNCursor& TSKNDataSet::RequireHandle(int32_t Code) const {
    // Code names the caller in the raised exception.
    if (FHandle == nullptr) throw ESKNException(Code, SKNNilPointerMessage);
    return *FHandle;
}

uint8_t* TSKNDataSet::IdentifierOf(TRecordBuffer Buffer) const {
    // Requires FHandle to be set. The identifier takes StoredSize bytes from the cursor's
    // BookmarkOffset, and the flag byte follows at index StoredSize.
    return Buffer + FHandle->BookmarkOffset();
}

void TSKNDataSet::CheckCursorError() const {
    // Raises from the cursor's last error code and message.
    CheckEngineError(FHandle->ErrorCode(), FHandle->ErrorMessage());
}

void TSKNDataSet::FreeEditRecordBuffer() {
    if (FEditRecordBuffer == nullptr) return;
    // The cursor never keeps a link to a buffer that is gone.
    if (FHandle != nullptr && FHandle->EditRecordBuffer() == FEditRecordBuffer)
        FHandle->SetEditRecordBuffer(nullptr);
    // The copy came from the cursor's AllocateRecordBuffer, so it is freed through the cursor when
    // one exists. Otherwise the global memory manager frees it.
    if (FHandle != nullptr)
        FHandle->FreeRecordBuffer(FEditRecordBuffer);
    else
        GlobalMemoryManager->FreeAndNil(FEditRecordBuffer);
    FEditRecordBuffer = nullptr;
}

TRecordBuffer TSKNDataSet::NewRecordBuffer() {
    TSKNCursor& Cursor = RequireHandle(ecDataSetNewRecordBufferCursorMissing);
    const int32_t Bytes = Cursor.RecordBufferSize();
    // A spare is taken only when its recorded block size equals the cursor's current record buffer
    // size and that size is positive. Example: spares of 120 bytes serve a 120-byte cursor, but a
    // 128-byte cursor allocates anew.
    if (Bytes > 0 && Bytes == FSpareRecordBufferBytes)
        for (uint8_t*& Spare : FSpareRecordBuffers) {
            if (Spare == nullptr) continue;
            // As the cursor's AllocateRecordBuffer gives it: zeroed.
            uint8_t* Buffer = Spare;
            Spare = nullptr;
            ++SpareRecordBuffersTaken;
            std::memset(Buffer, 0, static_cast<size_t>(Bytes));
            return Buffer;
        }
    return Cursor.AllocateRecordBuffer();
}

namespace {

// Whether records of the cursor hold BLOB fields, whose caches in a record buffer the cursor
// lets go of when it frees the buffer.
bool RecordsHoldBLOBs(TSKNCursor& Cursor) {
    const TSKNFieldDefs* Fields = Cursor.FieldDefs();
    // With no definitions to inspect, the records are treated as holding BLOBs, so their buffers
    // always go back through the cursor.
    if (Fields == nullptr) return true;
    for (int32_t i = 0; i < Fields->GetCount(); ++i)
        if (IsBlobBaseFieldType(Fields->GetFieldDef(i)->BaseFieldType())) return true;
    return false;
}

}  // namespace

void TSKNDataSet::DisposeRecordBuffer(TRecordBuffer& Buffer) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetDisposeRecordBufferCursorMissing);
    // The BLOB check is cached per definitions stamp. A stamp of 0 is checked again on every call.
    const uint64_t Stamp = Cursor.DefinitionsStamp();
    if (Stamp == 0 || Stamp != FBLOBsCheckedStamp) {
        FRecordsHoldBLOBs = RecordsHoldBLOBs(Cursor);
        FBLOBsCheckedStamp = Stamp;
    }
    // A buffer is kept only when the switch is on and records hold no BLOBs. Otherwise the cursor
    // frees it, along with any BLOB caches.
    if (Buffer != nullptr && SpareRecordBuffers.load(std::memory_order_relaxed) &&
        !FRecordsHoldBLOBs) {
        // The block's own size: the cursor's record size may have changed since it was made.
        const int64_t Bytes = GlobalMemoryManager->GetMemoryBufferSize(Buffer);
        // Spares of another block size cannot serve the same record, so they are freed and the
        // kept size changes.
        if (Bytes != FSpareRecordBufferBytes) {
            FreeSpareRecordBuffers();
            FSpareRecordBufferBytes = Bytes;
        }
        // The buffer goes into the first free slot and the caller's pointer is nulled. With every
        // slot full, it falls through to the cursor's free.
        for (uint8_t*& Spare : FSpareRecordBuffers)
            if (Spare == nullptr) {
                Spare = Buffer;
                Buffer = nullptr;
                return;
            }
    }
    Cursor.FreeRecordBuffer(Buffer);
}

void TSKNDataSet::FreeSpareRecordBuffers() {
    // The slots end up null, but FSpareRecordBufferBytes keeps its value.
    for (uint8_t*& Buffer : FSpareRecordBuffers)
        if (Buffer != nullptr) GlobalMemoryManager->FreeAndNil(Buffer);
}

int32_t TSKNDataSet::GetRecordSize() {
    return RequireHandle(ecDataSetRecordSizeCursorMissing).RecordSize() - 7;
}

void TSKNDataSet::ClearRecordBuffer(TRecordBuffer Buffer) {
    RequireHandle(ecDataSetClearRecordBufferCursorMissing).InternalInitRecord(Buffer, true);
}

void TSKNDataSet::InitializeNewRecord(TRecordBuffer Buffer) {
    // The whole flag byte is written, so any key-made mark left in the buffer is cleared too.
    TDataSet::InitializeNewRecord(Buffer);
    NewRecordID.Encode(IdentifierOf(Buffer));
    IdentifierOf(Buffer)[TSKNPageItemID::StoredSize] =
        static_cast<uint8_t>(TBookmarkFlag::bfInserted);
}

void TSKNDataSet::ClearCalculatedFields(TRecordBuffer Buffer) {
    if (Buffer == nullptr)
        throw ESKNException(ecDataSetClearCalculatedBufferMissing, SKNNilPointerMessage);
    TSKNCursor& Cursor = RequireHandle(ecDataSetClearCalculatedCursorMissing);
    // Only the calculated part of the buffer is zeroed; with no calculated fields nothing happens.
    if (FCalcFieldsSize > 0)
        std::memset(Buffer + Cursor.CalculatedFieldsOffset(), 0,
                    static_cast<size_t>(FCalcFieldsSize));
}

TRecordBuffer TSKNDataSet::GetActiveRecordBuffer() {
    switch (State()) {
        case TDataSetState::dsBrowse:
            // An empty dataset yields null in browse mode, so field reads find no record.
            return IsEmpty() ? nullptr : ActiveBuffer();
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
            return ActiveBuffer();
        case TDataSetState::dsSetKey:
            return FKeyBuffer;
        case TDataSetState::dsCalcFields:
            return CalcBuffer();
        case TDataSetState::dsFilter:
            return FFilterBuffer;
        case TDataSetState::dsOldValue:
            // The copy EditCurrentRecord made, or null when no edit is under way.
            return FEditRecordBuffer;
        default:
            return nullptr;
    }
}

// ---- Fetching records ----------------------------------------------------------------------

namespace {

// The flag byte's bit that marks a row a step made from an index entry (the flag itself is
// one of TBookmarkFlag's values below it).
constexpr uint8_t KeyMadeRowMark = 0x80;

// The cursor's leave for its steps to make records from index entries, for one step.
class TKeyReadSteps {
public:
    // The leave is reset in the destructor, so it never outlasts one step, even when the step
    // throws.
    TKeyReadSteps(TSKNCursor& Cursor, bool Allowed) : FCursor(Cursor) {
        FCursor.StepsMayReadIndexKeys = Allowed;
    }
    ~TKeyReadSteps() { FCursor.StepsMayReadIndexKeys = false; }
    TKeyReadSteps(const TKeyReadSteps&) = delete;
    TKeyReadSteps& operator=(const TKeyReadSteps&) = delete;

private:
    TSKNCursor& FCursor;
};

// Copies into Record the value, or null, of every field Shown shows from Row.
void CopyShownFields(const TSKNFieldDefs& Stored, const TSKNFieldDefs& Shown, const uint8_t* Row,
                     uint8_t* Record) {
    // FieldNoReference indexes the stored definitions, and a field missing there is skipped. Both
    // buffers are read and written at the stored definition's offset, so Row and Record must share
    // the stored layout.
    for (int32_t i = 0; i < Shown.GetCount(); ++i) {
        const int32_t FieldNo = Shown.GetFieldDef(i)->FieldNoReference();
        const TSKNFieldDef* Def = Stored.GetFieldDef(FieldNo);
        if (Def == nullptr) continue;
        SetFieldNull(IsFieldNull(FieldNo, Row), FieldNo, Record);
        std::memcpy(Record + Def->MemoryOffset(), Row + Def->MemoryOffset(),
                    static_cast<size_t>(Def->MemoryDataSize()));
    }
}

}  // namespace

TGetResult TSKNDataSet::LoadRecordBuffer(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetLoadRecordCursorMissing);
    // A cursor that reads backward is shown as reading forward: next and prior swap, and so do BOF
    // and EOF.
    const bool Backward = Cursor.ReadsBackward;
    TSKNGetRecordMode Mode = grmCurrent;
    if (GetMode == TGetMode::gmNext) Mode = Backward ? grmPrior : grmNext;
    if (GetMode == TGetMode::gmPrior) Mode = Backward ? grmNext : grmPrior;
    Cursor.SetCurrentRecordBuffer(Buffer);
    TSKNGetRecordResult Result;
    {
        // Steps may build rows from index entries only when they move, the dataset allows it, and
        // there are no calculated fields to compute from a full record.
        TKeyReadSteps Steps(Cursor,
                            FStepsMayReadIndexKeys && Mode != grmCurrent && CalcFieldsSize() == 0);
        try {
            Result = Cursor.GetRecordBuffer(Mode);
        } catch (const ESKNException&) {
            // Only during the open, and only when unreadable records are allowed, does an engine
            // error turn into an unchecked grError. Any other time it propagates.
            if (!FOpeningCursor || !FOpensOverUnreadableRecords) throw;
            Result = grrError;
            DoCheck = false;
        }
    }
    switch (Result) {
        case grrOK:
            RecordLoaded(Buffer);
            // The mark is set after RecordLoaded, because RecordLoaded zeroes the flag byte.
            if (Cursor.StepReadIndexKey)
                IdentifierOf(Buffer)[TSKNPageItemID::StoredSize] |= KeyMadeRowMark;
            return TGetResult::grOK;
        case grrBOF:
            return Backward ? TGetResult::grEOF : TGetResult::grBOF;
        case grrEOF:
            return Backward ? TGetResult::grBOF : TGetResult::grEOF;
        default:
            if (DoCheck) RaiseRecordNotRetrieved();
            return TGetResult::grError;
    }
}

void TSKNDataSet::RecordLoaded(TRecordBuffer Buffer) {
    // Stores the cursor's current record ID as the buffer's identifier and sets the flag byte to
    // 0, which also drops any key-made mark.
    FHandle->CurrentRecordID.Encode(IdentifierOf(Buffer));
    IdentifierOf(Buffer)[TSKNPageItemID::StoredSize] = 0;
    // Without calculated or lookup fields the record has no part to clear or compute.
    if (CalcFieldsSize() == 0) return;
    ClearCalculatedFields(Buffer);
    GetCalcFields(Buffer);
}

void TSKNDataSet::RecordCopyLoaded(TRecordBuffer Buffer) {
    // What RecordLoaded writes besides is in the copy already.
    if (CalcFieldsSize() > 0) RecordLoaded(Buffer);
}

bool TSKNDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
    if (FHandle == nullptr || IsEmpty()) return false;
    // Works only when the active buffer's flag reads bfCurrent. UpdateCursorPos first moves the
    // cursor to that record.
    if (ReadBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
    UpdateCursorPos();
    uint8_t* Saved = FHandle->CurrentRecordBuffer();
    // The record is read straight into Buffer: no identifier is written and no calculated fields
    // are computed. The cursor's own current buffer is put back on both paths.
    FHandle->SetCurrentRecordBuffer(Buffer);
    TSKNGetRecordResult Result;
    try {
        Result = FHandle->GetRecordBuffer(grmCurrent);
    } catch (...) {
        FHandle->SetCurrentRecordBuffer(Saved);
        throw;
    }
    FHandle->SetCurrentRecordBuffer(Saved);
    return Result == grrOK;
}

// ---- Navigation and bookmarks --------------------------------------------------------------

void TSKNDataSet::MoveToFirst() {
    TSKNCursor& Cursor = RequireHandle(ecDataSetMoveToFirstCursorMissing);
    // The ends swap for a cursor that reads backward.
    if (Cursor.ReadsBackward)
        Cursor.InternalLast();
    else
        Cursor.InternalFirst();
}

void TSKNDataSet::MoveToLast() {
    TSKNCursor& Cursor = RequireHandle(ecDataSetMoveToLastCursorMissing);
    if (Cursor.ReadsBackward)
        Cursor.InternalFirst();
    else
        Cursor.InternalLast();
}

void TSKNDataSet::MoveToBookmark(const TBookmark& Bookmark) {
    if (Bookmark.empty())
        throw ESKNException(ecDataSetMoveToBookmarkDataMissing, SKNNilPointerMessage);
    TSKNCursor& Cursor = RequireHandle(ecDataSetMoveToBookmarkCursorMissing);
    // Only positions the cursor; the record itself is read by the next fetch. A bookmark shorter
    // than an identifier raises.
    Cursor.CurrentRecordID = BookmarkRecordID(Bookmark);
    Cursor.FirstPosition = false;
    Cursor.LastPosition = false;
}

void TSKNDataSet::MoveToRecord(TRecordBuffer Buffer) {
    if (Buffer == nullptr)
        throw ESKNException(ecDataSetMoveToRecordBufferMissing, SKNNilPointerMessage);
    RequireHandle(ecDataSetMoveToRecordCursorMissing);
    const uint8_t* Identifier = IdentifierOf(Buffer);
    // The bookmark holds the identifier bytes only, not the flag byte.
    MoveToBookmark(TBookmark(Identifier, Identifier + TSKNPageItemID::StoredSize));
}

void TSKNDataSet::ReadBookmarkData(TRecordBuffer Buffer, void* Data) {
    if (Buffer == nullptr)
        throw ESKNException(ecDataSetReadBookmarkBufferMissing, SKNNilPointerMessage);
    if (Data == nullptr)
        throw ESKNException(ecDataSetReadBookmarkDataMissing, SKNNilPointerMessage);
    RequireHandle(ecDataSetReadBookmarkCursorMissing);
    // Data must have room for StoredSize bytes; the flag byte is not copied.
    std::memcpy(Data, IdentifierOf(Buffer), TSKNPageItemID::StoredSize);
}

void TSKNDataSet::WriteBookmarkData(TRecordBuffer Buffer, const void* Data) {
    if (Buffer == nullptr)
        throw ESKNException(ecDataSetWriteBookmarkDataBufferMissing, SKNNilPointerMessage);
    RequireHandle(ecDataSetWriteBookmarkDataCursorMissing);
    // A null Data leaves the identifier as it was.
    if (Data != nullptr) std::memcpy(IdentifierOf(Buffer), Data, TSKNPageItemID::StoredSize);
}

TBookmarkFlag TSKNDataSet::ReadBookmarkFlag(TRecordBuffer Buffer) {
    if (Buffer == nullptr)
        throw ESKNException(ecDataSetReadBookmarkFlagBufferMissing, SKNNilPointerMessage);
    RequireHandle(ecDataSetReadBookmarkFlagCursorMissing);
    // The key-made mark is masked off, and values above 3 read as bfCurrent. Example: a byte of
    // 0x81 reads as flag 1.
    const uint8_t Flag = IdentifierOf(Buffer)[TSKNPageItemID::StoredSize] & ~KeyMadeRowMark;
    return Flag <= 3 ? static_cast<TBookmarkFlag>(Flag) : TBookmarkFlag::bfCurrent;
}

void TSKNDataSet::WriteBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    if (Buffer == nullptr)
        throw ESKNException(ecDataSetWriteBookmarkFlagMissing, SKNNilPointerMessage);
    RequireHandle(ecDataSetWriteBookmarkFlagMissing);
    const auto Flag = static_cast<uint8_t>(Value);
    // The whole byte is overwritten, clearing any key-made mark. Values above 3 are ignored.
    if (Flag <= 3) IdentifierOf(Buffer)[TSKNPageItemID::StoredSize] = Flag;
}

bool TSKNDataSet::BookmarkValid(const TBookmark& Bookmark) {
    // A missing cursor or an empty bookmark gives false, while a too-short bookmark raises before
    // anything moves.
    if (FHandle == nullptr || Bookmark.empty()) return false;
    const TSKNPageItemID RecordID = BookmarkRecordID(Bookmark);
    // The base class is told the cursor moves. The guard puts the position and current buffer back
    // once the probe read is done.
    CursorPosChanged();
    TCursorPositionGuard Guard(*FHandle);
    uint8_t* Fresh = FHandle->AllocateRecordBuffer();
    bool Found = false;
    try {
        FHandle->CurrentRecordID = RecordID;
        FHandle->FirstPosition = false;
        FHandle->LastPosition = false;
        FHandle->SetCurrentRecordBuffer(Fresh);
        Found = FHandle->GetRecordBuffer(grmCurrent) == grrOK;
    } catch (...) {
        FHandle->FreeRecordBuffer(Fresh);
        throw;
    }
    // The probe buffer is freed on both paths, before the guard restores the cursor.
    FHandle->FreeRecordBuffer(Fresh);
    return Found;
}

int32_t TSKNDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    // Empty bookmarks sort after non-empty ones, and two empty ones are equal.
    if (Bookmark1.empty() && Bookmark2.empty()) return 0;
    if (Bookmark1.empty()) return 1;
    if (Bookmark2.empty()) return -1;
    TSKNCursor& Cursor = RequireHandle(ecDataSetCompareBookmarksCursorMissing);
    const int32_t Order =
        Cursor.CompareRecordsOrder(BookmarkRecordID(Bookmark1), BookmarkRecordID(Bookmark2));
    // The order is negated for a backward cursor, so it follows the order the dataset shows.
    return Cursor.ReadsBackward ? -Order : Order;
}

int32_t TSKNDataSet::GetRecordCount() {
    if (!Active()) return 0;
    // The engine's count is narrowed to int32_t.
    return static_cast<int32_t>(RequireHandle(ecDataSetRecordCountCursorMissing).GetRecordCount());
}

int32_t TSKNDataSet::GetRecNo() {
    TSKNCursor& Cursor = RequireHandle(ecDataSetGetRecNoCursorMissing);
    // An inserted record has no number, and neither does a missing buffer; both give -1.
    if (State() == TDataSetState::dsInsert) return -1;
    TRecordBuffer Buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (Buffer == nullptr) return -1;
    TCursorPositionGuard Guard(Cursor);
    Cursor.FirstPosition = false;
    Cursor.LastPosition = false;
    Cursor.CurrentRecordID = TSKNPageItemID::Decode(IdentifierOf(Buffer));
    const int64_t RecNo = Cursor.GetRecNo();
    // Record numbers are mirrored for a backward cursor. Example: with 10 records, cursor number 3
    // shows as 10 + 1 - 3 = 8. Numbers of 0 or below pass through unchanged.
    if (!Cursor.ReadsBackward || RecNo <= 0) return static_cast<int32_t>(RecNo);
    return static_cast<int32_t>(Cursor.GetRecordCount() + 1 - RecNo);
}

void TSKNDataSet::SetRecNo(int32_t Value) {
    TSKNCursor& Cursor = RequireHandle(ecDataSetSetRecNoCursorMissing);
    CheckBrowseMode();
    DoBeforeScroll();
    // Mirrored the same way as in GetRecNo: asking for 8 of 10 records moves the cursor to its
    // number 3. The scroll events surround the move, and the buffers are reloaded around the new
    // record.
    Cursor.SetRecNo(Cursor.ReadsBackward ? Cursor.GetRecordCount() + 1 - Value : Value);
    Resync({TResyncModeItem::rmCenter});
    DoAfterScroll();
}

bool TSKNDataSet::GetCanModify() { return TDataSet::GetCanModify() && !FReadOnly; }

bool TSKNDataSet::IsIndexField(const TField* Field) {
    if (Field == nullptr || Field->FieldNo() <= 0) return false;
    // The map holds 1-based field numbers, so a field numbered 0 or below never counts as indexed.
    for (uint16_t FieldNo : FIndexFieldMap)
        if (FieldNo == Field->FieldNo()) return true;
    return false;
}

// ---- Editing -------------------------------------------------------------------------------

void TSKNDataSet::InsertNewRecord() {
    // A read-only dataset skips the engine insert without raising. The error code used for a
    // missing cursor is the one Post uses.
    if (FReadOnly) return;
    RequireHandle(ecDataSetPostCursorMissing).InternalInsert();
}

// Requires FHandle to be set. A row built from an index entry may lack unindexed fields, so the
// full stored record for its identifier is read into a temporary buffer. The fields the row shows
// are copied over it, and the result, up to the identifier, replaces the row in Buffer. A failed
// read leaves Buffer and its mark as they were. The cursor's current buffer is restored on both
// paths, but its CurrentRecordID stays at this record.
void TSKNDataSet::TakeStoredRecordOfKeyMadeRow(TRecordBuffer Buffer) {
    uint8_t& Flag = IdentifierOf(Buffer)[TSKNPageItemID::StoredSize];
    if ((Flag & KeyMadeRowMark) == 0) return;
    TSKNCursor& Cursor = *FHandle;
    uint8_t* Shown = Cursor.CurrentRecordBuffer();
    uint8_t* Stored = Cursor.AllocateRecordBuffer();
    TSKNGetRecordResult Result = grrError;
    try {
        Cursor.CurrentRecordID = TSKNPageItemID::Decode(IdentifierOf(Buffer));
        Cursor.SetCurrentRecordBuffer(Stored);
        Result = Cursor.GetRecordBuffer(grmCurrent);
    } catch (...) {
        Cursor.SetCurrentRecordBuffer(Shown);
        Cursor.FreeRecordBuffer(Stored);
        throw;
    }
    Cursor.SetCurrentRecordBuffer(Shown);
    const TSKNFieldDefs* StoredDefs = Cursor.FieldDefs();
    const TSKNFieldDefs* ShownDefs = Cursor.VisibleFieldDefs();
    if (Result == grrOK && StoredDefs && ShownDefs) {
        CopyShownFields(*StoredDefs, *ShownDefs, Buffer, Stored);
        std::memcpy(Buffer, Stored, static_cast<size_t>(Cursor.BookmarkOffset()));
        Flag = static_cast<uint8_t>(Flag & ~KeyMadeRowMark);
    }
    Cursor.FreeRecordBuffer(Stored);
}

void TSKNDataSet::EditCurrentRecord() {
    // A read-only dataset returns without raising. The full record is fetched first, so the
    // old-value copy holds every field.
    if (FReadOnly) return;
    TSKNCursor& Cursor = RequireHandle(ecDataSetEditCursorMissing);
    TRecordBuffer Active = ActiveBuffer();
    if (Active == nullptr) throw ESKNException(ecDataSetEditBufferMissing, SKNNilPointerMessage);
    TakeStoredRecordOfKeyMadeRow(Active);
    FreeEditRecordBuffer();
    FEditRecordBuffer = Cursor.AllocateRecordBuffer();
    // The copy serves dsOldValue and is handed to the cursor on post. It is freed if the engine
    // edit fails.
    Cursor.CopyRecordBuffer(Active, FEditRecordBuffer);
    Cursor.SetCurrentRecordBuffer(Active);
    try {
        Cursor.InternalEdit();
        CheckCursorError();
    } catch (...) {
        FreeEditRecordBuffer();
        throw;
    }
}

void TSKNDataSet::PostCurrentRecord() {
    // The base class runs first; only then are the state checks made.
    TDataSet::PostCurrentRecord();
    if (!Active()) throw ESKNException(ecDataSetPostNotOpen, SDataSetNotOpened);
    const bool Inserting = State() == TDataSetState::dsInsert;
    if (!Inserting && State() != TDataSetState::dsEdit)
        throw ESKNException(ecDataSetPostNotEditing, SDataSetNotEditing);
    if (FReadOnly) throw ESKNException(ecDataSetPostReadOnly, SDataSetReadOnlyMode);
    TSKNCursor& Cursor = RequireHandle(ecDataSetPostCursorMissing);
    Cursor.SetCurrentRecordBuffer(GetActiveRecordBuffer());
    if (!Inserting) Cursor.SetEditRecordBuffer(FEditRecordBuffer);
    Cursor.InternalPost(Inserting);
    // The old-value copy is freed only after a successful edit post. After a failed post,
    // dsOldValue still reads it.
    if (!Inserting && Cursor.ErrorCode() == 0) FreeEditRecordBuffer();
    CheckCursorError();
}

void TSKNDataSet::CancelCurrentRecord() {
    TSKNCursor& Cursor = RequireHandle(ecDataSetCancelCursorMissing);
    // The copy is freed before the cancel. The cursor is told whether an insert or an edit is
    // being undone.
    FreeEditRecordBuffer();
    Cursor.SetCurrentRecordBuffer(GetActiveRecordBuffer());
    Cursor.InternalCancel(State() == TDataSetState::dsInsert);
    CheckCursorError();
}

void TSKNDataSet::DeleteCurrentRecord() {
    if (!Active()) throw ESKNException(ecDataSetDeleteNotOpen, SDataSetNotOpened);
    if (FReadOnly) throw ESKNException(ecDataSetDeleteReadOnly, SDataSetReadOnlyMode);
    TSKNCursor& Cursor = RequireHandle(ecDataSetDeleteCursorMissing);
    TRecordBuffer Active = ActiveBuffer();
    if (Active == nullptr) throw ESKNException(ecDataSetDeleteBufferMissing, SKNNilPointerMessage);
    // The full stored record is fetched first, so the cursor deletes with every field present.
    TakeStoredRecordOfKeyMadeRow(Active);
    Cursor.SetCurrentRecordBuffer(Active);
    Cursor.InternalDelete();
    CheckCursorError();
}

// The second parameter is ignored. Buffer is posted as an insert, which requires dsInsert.
void TSKNDataSet::AddRecordFromBuffer(TRecordBuffer Buffer, bool) {
    if (!Active()) throw ESKNException(ecDataSetAddRecordNotOpen, SDataSetNotOpened);
    if (State() != TDataSetState::dsInsert)
        throw ESKNException(ecDataSetAddRecordNotInserting, SDataSetNotEditing);
    if (FReadOnly) throw ESKNException(ecDataSetAddRecordReadOnly, SDataSetReadOnlyMode);
    TSKNCursor& Cursor = RequireHandle(ecDataSetAddRecordCursorMissing);
    Cursor.SetCurrentRecordBuffer(Buffer);
    Cursor.InternalPost(true);
    CheckCursorError();
}

// ---- Key buffers and the index map ---------------------------------------------------------

void TSKNDataSet::BuildIndexFieldMap() {
    // Without a cursor or an index name, the map stays empty and the key size stays 0.
    FIndexFieldMap.clear();
    FIndexFieldCount = 0;
    FKeySize = 0;
    if (FHandle == nullptr || FHandle->IndexName().empty()) return;
    // The index's columns, read from a copy kept while the table's definitions stand.
    TSKNIndexDefs* Indexes = SKNIndexDefsKeptByStamp.load(std::memory_order_relaxed)
                                 ? FHandle->IndexDefsByStamp()
                                 : FHandle->IndexDefs();
    TSKNIndexDef* Index = Indexes ? Indexes->GetIndexDefByName(FHandle->IndexName()) : nullptr;
    if (Index == nullptr)
        throw ESKNException(ecDataSetIndexNotFound, "Cannot find index %s", {FHandle->IndexName()});
    const TSKNFieldDefs& Fields = *FHandle->FieldDefs();
    // Columns are matched to fields by name, and each entry is the 0-based field position plus 1.
    // Example: columns Name and Id, with Name at position 2 and Id at 0, give the map {3, 1}. The
    // key size is the sum of both fields' data sizes. A column with no matching field adds
    // nothing, yet FIndexFieldCount still counts every column.
    for (int32_t i = 0; i < Index->ColumnCount(); ++i) {
        const std::string& Name = Index->GetIndexColumn(i)->FieldName();
        for (int32_t FieldNo = 0; FieldNo < Fields.GetCount(); ++FieldNo) {
            const TSKNFieldDef* Def = Fields.GetFieldDef(FieldNo);
            if (!SameText(Def->Name(), Name)) continue;
            FIndexFieldMap.push_back(static_cast<uint16_t>(FieldNo + 1));
            FKeySize += Def->MemoryDataSize();
            break;
        }
    }
    FIndexFieldCount = Index->ColumnCount();
}

void TSKNDataSet::ChangeIndex(const std::string& IndexName) {
    // The range is reset before the switch and UpdateCursorPos puts the cursor on the active
    // record. Requires FHandle to be set.
    ResetKeyRange();
    UpdateCursorPos();
    FHandle->SetIndexName(IndexName);
    FKeySize = 0;
    FIndexFieldCount = 0;
    BuildIndexFieldMap();
}

bool TSKNDataSet::ResetKeyRange() {
    TSKNCursor& Cursor = RequireHandle(ecDataSetResetKeyRangeCursorMissing);
    uint8_t* Start = FKeyBuffers[SKNRangeStartKeyBuffer];
    uint8_t* End = FKeyBuffers[SKNRangeEndKeyBuffer];
    // A key buffer counts as set when its byte at KeyOffset is non-zero. A missing buffer counts
    // as unset.
    const auto IsSet = [&](const uint8_t* Buffer) {
        return Buffer != nullptr && Buffer[Cursor.KeyOffset()] != 0;
    };
    // The cursor's range is reset in both cases. The result says whether a range was set, and only
    // then are the buffers reinitialised.
    if (!IsSet(Start) && !IsSet(End)) {
        Cursor.ResetRange();
        return false;
    }
    InitKeyBuffer(Start);
    InitKeyBuffer(End);
    Cursor.ResetRange();
    return true;
}

void TSKNDataSet::InitKeyBuffer(uint8_t* Buffer) {
    RequireHandle(ecDataSetInitKeyBufferCursorMissing).InternalInitKeyBuffer(Buffer);
}

void TSKNDataSet::AllocateKeyBuffers() {
    TSKNCursor& Cursor = RequireHandle(ecDataSetAllocateKeyBuffersCursorMissing);
    // Live buffers are parked first, so their slots can be taken back below. Spares of another
    // size are freed.
    FreeKeyBuffers();
    const int32_t Bytes = Cursor.KeyBufferSize();
    if (FSpareKeyBufferBytes != Bytes) FreeSpareKeyBuffers();
    FKeyBufferBytes = Bytes;
    try {
        for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
            uint8_t*& Spare = FSpareKeyBuffers[i];
            // Each slot takes its own spare when there is one. The first buffer is initialised by
            // the cursor and the rest copy it.
            FKeyBuffers[i] = Spare != nullptr ? Spare : Cursor.AllocateKeyRecordBuffer();
            Spare = nullptr;
            // Every key buffer starts as the first does: a copy of it.
            if (i == 0)
                Cursor.InternalInitKeyBuffer(FKeyBuffers[i]);
            else
                std::memcpy(FKeyBuffers[i], FKeyBuffers[0], static_cast<size_t>(Bytes));
        }
    } catch (...) {
        // Buffers obtained before the failure are parked, not lost.
        FreeKeyBuffers();
        throw;
    }
}

void TSKNDataSet::FreeKeyBuffers() {
    // Kept for the next open, which takes them when its key buffers have the same size.
    for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
        uint8_t*& Buffer = FKeyBuffers[i];
        if (Buffer == nullptr) continue;
        uint8_t*& Spare = FSpareKeyBuffers[i];
        // A spare already in the slot is freed before the slot takes the live buffer.
        if (Spare != nullptr) GlobalMemoryManager->FreeAndNil(Spare);
        Spare = Buffer;
        Buffer = nullptr;
    }
    // The size is recorded even when no buffer was live.
    FSpareKeyBufferBytes = FKeyBufferBytes;
    // FKeyBuffer is cleared so that dsSetKey reads no parked buffer through GetActiveRecordBuffer.
    FKeyBuffer = nullptr;
}

void TSKNDataSet::FreeSpareKeyBuffers() {
    for (uint8_t*& Buffer : FSpareKeyBuffers)
        if (Buffer != nullptr) GlobalMemoryManager->FreeAndNil(Buffer);
}

bool TSKNDataSet::IsIndexActive() {
    // An IndexID of -1 means the cursor has no active index.
    return RequireHandle(ecDataSetIsIndexActiveCursorMissing).IndexID() != -1;
}
