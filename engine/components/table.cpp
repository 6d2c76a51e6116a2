// The table component: opening its cursor, index selection, key searches, ranges and
// master-detail.

#include "engine/components/table.h"

#include <cstring>

#include "engine/components/database.h"
#include "engine/components/definitions.h"
#include "engine/components/kept_tables.h"
#include "engine/components/local/local_cursor.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/core/metadata.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/db_errors.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"
#include "platform/os/stream.h"

namespace {

// The database name that SetTemporary gives a table made temporary; turning Temporary off later
// leaves the database name as it is.
constexpr const char* STempDatabaseName = "TEMP";
// The key header lies at the cursor's KeyOffset inside each key buffer. Byte 0 holds the modified
// flag and byte 1 the exclusive flag. From byte 2 a 32-bit field count is copied in and out with
// memcpy, because that position need not be aligned.
constexpr int KeyModifiedByte = 0;
constexpr int KeyExclusiveByte = 1;
constexpr int KeyFieldCountBytes = 2;

// Holds a temporary state of the dataset and restores the previous one when it goes.
class TTempStateGuard {
public:
    // SetTempState returns the previous state, and the destructor restores it. A field setter that
    // raises in FillKeyBuffer or FillMasterRange therefore still leaves the dataset in its old
    // state.
    TTempStateGuard(TDataSet& DataSet, TDataSetState State)
        : FDataSet(DataSet), FSaved(DataSet.SetTempState(State)) {}
    ~TTempStateGuard() { FDataSet.RestoreState(FSaved); }
    TTempStateGuard(const TTempStateGuard&) = delete;
    TTempStateGuard& operator=(const TTempStateGuard&) = delete;

private:
    TDataSet& FDataSet;
    TDataSetState FSaved;
};

// Only blanks are stripped, not tabs. For example "  T1 " gives "T1", and a text of blanks only
// gives an empty string, which RequireTableName treats as a missing name.
std::string Trimmed(const std::string& Text) {
    const size_t First = Text.find_first_not_of(' ');
    if (First == std::string::npos) return {};
    return Text.substr(First, Text.find_last_not_of(' ') - First + 1);
}

}  // namespace

// ---- Life ----------------------------------------------------------------------------------

TSKNTable::TSKNTable(TComponent* AOwner)
    : TSKNDataSet(AOwner), FMasterLink(std::make_unique<TMasterDataLink>(this)) {
    // Both handlers capture this, so the destructor clears them before it detaches the link.
    FMasterLink->OnMasterChange = [this](TObject* Sender) { MasterRecordChanged(Sender); };
    FMasterLink->OnMasterDisable = [this](TObject* Sender) { MasterLinkDisabled(Sender); };
}

// Close may raise, but a destructor must not, so every error is swallowed and the master link is
// still taken down.
TSKNTable::~TSKNTable() {
    try {
        Close();
    } catch (...) {
    }
    // The master must not call back into a table that is going.
    FMasterLink->OnMasterChange = nullptr;
    FMasterLink->OnMasterDisable = nullptr;
    FMasterLink->SetDataSource(nullptr);
}

// ---- Properties ----------------------------------------------------------------------------

void TSKNTable::SetTableName(const std::string& Value) {
    // While the component is streamed in, the name is stored without the inactive check or the
    // change event.
    if (IsReading()) {
        FTableName = Value;
        return;
    }
    // Setting the same name again does nothing. A different name raises on an open table;
    // otherwise it fires dePropertyChange, which this class's DataEvent turns into "index
    // definitions not updated".
    if (FTableName == Value) return;
    CheckInactive();
    FTableName = Value;
    DataEvent(TDataEvent::dePropertyChange, 0);
}

// Raises on an open table even when the value does not change.
void TSKNTable::SetExclusive(bool Value) {
    CheckInactive();
    FExclusive = Value;
}

void TSKNTable::SetTemporary(bool Value) {
    CheckInactive();
    FTemporary = Value;
    // Only true switches the database name; false keeps whatever name the table has.
    if (Value) SetDatabaseName(STempDatabaseName);
}

void TSKNTable::SetMasterSource(TDataSource* Value) {
    // Refuses a master source that already links back to this table. nullptr is always accepted
    // and detaches the master.
    if (Value != nullptr && IsLinkedTo(Value))
        DatabaseError("Circular datalinks are not allowed", this);
    FMasterLink->SetDataSource(Value);
}

// Answers false for an empty database name and for any failure. A missing database component is
// opened through the session just for the question. The session is fetched before that open so the
// matching CloseDatabase reaches the same session.
bool TSKNTable::Exists() {
    if (DatabaseName().empty()) return false;
    TSKNSessionDatabase* Database = this->Database();
    TSKNSession* Session = nullptr;
    bool OpenedHere = false;
    bool Result = false;
    try {
        if (Database == nullptr) {
            Session = DBSession();
            Database = OpenDatabase();
            OpenedHere = true;
        }
        TSKNBaseSession* Handle = Database->Handle();
        // A database that has no engine session is not connected; the exception is caught below
        // and gives false.
        if (Handle == nullptr)
            throw ESKNException(ecTableExistsDatabaseClosed, SKNNilPointerMessage);
        Result = Handle->TableExists(FTableName);
    } catch (...) {
        Result = false;
    }
    // A database opened for the question goes back even when the question failed.
    if (OpenedHere && Database != nullptr && Session != nullptr) {
        // LockSession leaves the lock again when its activation fails, so only a successful lock
        // needs UnlockSession. A failing CloseDatabase is swallowed so that the unlock still runs.
        try {
            Session->LockSession();
            try {
                Session->CloseDatabase(Database);
            } catch (...) {
            }
            Session->UnlockSession();
        } catch (...) {
        }
    }
    return Result;
}

// Needs an open cursor, because the header position comes from the cursor's KeyOffset.
uint8_t* TSKNTable::KeyHeader(uint8_t* Buffer) const { return Buffer + Handle()->KeyOffset(); }

// Reads the exclusive flag of the key buffer being edited. It raises without a cursor and outside
// dsSetKey, so it works only between BeginKeyEdit and EndKeyEdit.
bool TSKNTable::KeyExclusive() {
    RequireCursor(ecTableKeyExclusiveGetCursorMissing);
    RequireKeyEditing();
    return KeyHeader(KeyBuffer())[KeyExclusiveByte] != 0;
}

void TSKNTable::SetKeyExclusive(bool Value) {
    RequireCursor(ecTableKeyExclusiveSetCursorMissing);
    RequireKeyEditing();
    KeyHeader(KeyBuffer())[KeyExclusiveByte] = Value ? 1 : 0;
}

// A stored count of 0 stands for every index field; KeyCountOf turns it into IndexFieldCount.
int32_t TSKNTable::KeyFieldCount() {
    RequireCursor(ecTableKeyFieldCountGetCursorMissing);
    RequireKeyEditing();
    int32_t Count = 0;
    std::memcpy(&Count, KeyHeader(KeyBuffer()) + KeyFieldCountBytes, sizeof(Count));
    return Count;
}

void TSKNTable::SetKeyFieldCount(int32_t Value) {
    RequireCursor(ecTableKeyFieldCountSetCursorMissing);
    RequireKeyEditing();
    std::memcpy(KeyHeader(KeyBuffer()) + KeyFieldCountBytes, &Value, sizeof(Value));
}

// Gives the number of key fields a search or range uses. For example, with a three-field index a
// stored 0 gives 3 and a stored 2 gives 2.
int32_t TSKNTable::KeyCountOf(uint8_t* Buffer) const {
    int32_t Count = 0;
    std::memcpy(&Count, KeyHeader(Buffer) + KeyFieldCountBytes, sizeof(Count));
    return Count == 0 ? IndexFieldCount() : Count;
}

// ---- Opening -------------------------------------------------------------------------------

void TSKNTable::RequireTableName() const {
    if (Trimmed(FTableName).empty()) DatabaseError("Missing TableName property", this);
}

// Code tells the caller apart in the raised error. The reference returned is to the open cursor.
TSKNCursor& TSKNTable::RequireCursor(int32_t Code) const {
    if (Handle() == nullptr) throw ESKNException(Code, SKNNilPointerMessage);
    return *Handle();
}

// Marks the index definitions stale so that Update below rereads them. FOpeningCursor lets
// LoadIndexDefs and ResolveIndexName read the cursor before it becomes the handle, and it is
// cleared on both paths. On failure the unique_ptr frees the cursor; on success ownership passes
// to the caller.
TSKNCursor* TSKNTable::CreateHandle() {
    RequireTableName();
    IndexDefs().SetUpdated(false);
    std::unique_ptr<TSKNLocalCursor> Cursor = OpenTableCursor();
    // The index definitions are read from the cursor being opened.
    FOpeningCursor = Cursor.get();
    try {
        IndexDefs().Update();
        const std::string Name = ResolveIndexName();
        if (!Name.empty()) Cursor->SetIndexName(Name);
    } catch (...) {
        FOpeningCursor = nullptr;
        throw;
    }
    FOpeningCursor = nullptr;
    return Cursor.release();
}

void TSKNTable::SetUpTableCursor(TSKNLocalCursor& Cursor) {
    TSKNDatabase* Database = this->Database();
    // The cursor is bound to the database's engine session, so the database must be connected
    // first.
    if (Database == nullptr || Database->Handle() == nullptr)
        throw ESKNException(ecTableCursorDatabaseClosed, SKNNilPointerMessage);
    Cursor.SetSession(Database->Handle());
    Cursor.SetTableName(FTableName);
    // A table opened to itself: kept statements let go of theirs.
    if (FExclusive && !FTemporary) SKNReleaseKeptTables();
    Cursor.SetExclusive(FExclusive);
    // The cursor is read-only when either the table or its database is.
    Cursor.SetReadOnly(ReadOnly() || Database->ReadOnly());
    Cursor.SetInMemory(InMemory());
    Cursor.SetTemporary(FTemporary);
    // An in-memory table never uses temp files. A table of a temporary database follows its own
    // flag; any other follows its database.
    bool NoTempFiles = true;
    if (!InMemory())
        NoTempFiles = Database->Temporary() ? FDisableTempFiles : Database->DisableTempFiles();
    Cursor.SetDisableTempFiles(NoTempFiles);
    Cursor.SetIsRepairing(FIsRepairing);
    Cursor.SetIsDesignMode(IgnoreDesignMode() ? false : DesignTimeMode);
}

// Only for persistent fields: each data field whose definition is missing gets one. Calculated and
// lookup fields are skipped, and existing definitions are kept.
void TSKNTable::AddPersistentFieldDefs() {
    if (DefaultFields()) return;
    for (int i = 0; i < Fields().Count(); ++i) {
        TField* Field = Fields()[i];
        if (Field->FieldKind() != TFieldKind::fkData) continue;
        if (FieldDefExists(FieldDefs(), Field->FieldName())) continue;
        FieldDefs().Add(Field->FieldName(), Field->DataType(), Field->Size(), Field->Required());
    }
}

// Only temporary and in-memory tables build the engine definitions from the component's
// definitions; any other table stops after the persistent fields.
void TSKNTable::PrepareCursorDefinitions() {
    AddPersistentFieldDefs();
    if (!FTemporary && !InMemory()) return;
    // With no field definitions, the advanced definitions supply both the component's field
    // definitions and the engine's field, index and constraint definitions. Otherwise the existing
    // field definitions are converted.
    if (FieldDefs().Count() == 0) {
        AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
        AdvFieldDefsToEngineDefs(AdvFieldDefs(), *SKNFieldDefs(), *SKNIndexDefs(), FTemporary,
                                 *SKNConstraintDefs());
    } else {
        FieldDefsToEngineFieldDefs(FieldDefs(), *SKNFieldDefs());
    }
    // Component index definitions, when there are any, replace the engine index definitions
    // (cleared first). They pass through the advanced index definitions.
    if (IndexDefs().Count() > 0) {
        SKNIndexDefs()->Clear();
        IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
        AdvIndexDefsToEngineIndexDefs(AdvIndexDefs(), *SKNIndexDefs(), FieldDefs());
    }
}

// The order matters: setup binds the session and the flags, then the definitions are prepared,
// then the table is opened. A cursor that opens read-only makes the table's ReadOnly true as well.
// If the open raises, the unique_ptr frees the cursor.
std::unique_ptr<TSKNLocalCursor> TSKNTable::OpenTableCursor() {
    auto Cursor = std::make_unique<TSKNLocalCursor>();
    SetUpTableCursor(*Cursor);
    PrepareCursorDefinitions();
    Cursor->OpenTableByFieldDefs(SKNFieldDefs(), SKNIndexDefs(), SKNConstraintDefs());
    if (Cursor->ReadOnly() && !ReadOnly()) SetReadOnly(true);
    return Cursor;
}

// An open cursor supplies the definitions directly. Without one, the table name is checked first,
// and the base loads them under the field-definitions flag guard.
void TSKNTable::LoadFieldDefs() {
    if (Handle() != nullptr) {
        TSKNDataSet::LoadFieldDefs();
        return;
    }
    RequireTableName();
    TDBFlagGuard Flag(*this, SKNDBFlagFieldDefinitions);
    TSKNDataSet::LoadFieldDefs();
}

// Takes the cursor being opened first, then the open handle; otherwise it opens a cursor of its
// own, freed on return. Field definitions are updated first, because OpenTableCursor builds from
// them.
void TSKNTable::LoadIndexDefs() {
    TDBFlagGuard Flag(*this, SKNDBFlagIndexMaintenance);
    TSKNCursor* Cursor = FOpeningCursor != nullptr ? FOpeningCursor : Handle();
    std::unique_ptr<TSKNLocalCursor> Temporary;
    if (Cursor == nullptr) {
        // A cursor being opened builds the field definitions itself.
        FieldDefs().Update();
        Temporary = OpenTableCursor();
        Cursor = Temporary.get();
    }
    // A cursor opened here gives stamp 0, so ResolveIndexName never reuses these definitions
    // without reading them again.
    const uint64_t Stamp = Temporary ? 0 : Cursor->IndexDefsSourceStamp();
    // Reset before the conversion so that a throw leaves 0, meaning not reusable. The real stamp
    // is stored only after every step has succeeded.
    FIndexDefsStamp = 0;
    // A cursor opened just now has copied them already; an open one copies them again only
    // once the stored ones changed.
    const TSKNIndexDefs* Engine = Temporary ? Cursor->IndexDefs() : SKNIndexDefsForNames(*Cursor);
    EngineIndexDefsToAdvIndexDefs(*Engine, AdvIndexDefs());
    AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    RestructureIndexDefs().Assign(AdvIndexDefs(), false);
    IndexDefs().SetUpdated(true);
    FIndexDefsStamp = Stamp;
}

// The cursor opened here is not kept: the returned unique_ptr is discarded and frees it at once.
// The repair flag is reset on both paths; SetUpTableCursor passes it to the cursor.
void TSKNTable::OpenForRepair() {
    TDBFlagGuard Flag(*this, SKNDBFlagOpeningForRepair);
    FIsRepairing = true;
    try {
        OpenTableCursor();
    } catch (...) {
        FIsRepairing = false;
        throw;
    }
    FIsRepairing = false;
}

void TSKNTable::DataEvent(TDataEvent Event, intptr_t Info) {
    // A property change, such as a new table name, makes the next IndexDefs().Update reload the
    // definitions.
    if (Event == TDataEvent::dePropertyChange) IndexDefs().SetUpdated(false);
    TSKNDataSet::DataEvent(Event, Info);
}

void TSKNTable::DefinitionsChanged(TObject*) { SetStoreDefs(true); }

// ---- Index selection -----------------------------------------------------------------------

std::string TSKNTable::ResolveIndexName() {
    // With no index name the cursor keeps its own order.
    if (FIndexName.empty()) return {};
    // The definitions loaded from the open cursor's table stand while the table's own stand
    // (a kept statement switches indexes on every run); otherwise they are read again.
    TSKNCursor* Cursor = FOpeningCursor != nullptr ? FOpeningCursor : Handle();
    // The loaded definitions are reused only when all of these hold: the global switch is on,
    // there is a cursor, the stamp is non-zero, the definitions are marked updated, and the
    // cursor's source stamp still equals the stored one. The run counter counts each reuse;
    // otherwise the definitions are forced to reload.
    if (SKNIndexDefsKeptByStamp.load(std::memory_order_relaxed) && Cursor != nullptr &&
        FIndexDefsStamp != 0 && IndexDefs().Updated() &&
        Cursor->IndexDefsSourceStamp() == FIndexDefsStamp) {
        ++SKNIndexDefsKeptByStampRuns;
    } else {
        IndexDefs().SetUpdated(false);
        IndexDefs().Update();
    }
    // A field list is turned into the name of the index that IndexDefs finds for those fields.
    if (!FFieldsIndex) return FIndexName;
    return IndexDefs().FindIndexForFields(FIndexName)->Name();
}

void TSKNTable::SelectIndex(const std::string& Name, bool IsFieldList) {
    // When the name and its kind are both unchanged, nothing else happens.
    if (Active()) CheckBrowseMode();
    if (Name == FIndexName && IsFieldList == FFieldsIndex) return;
    // Another index has an order of its own: it is read forwards until told otherwise.
    if (TSKNCursor* Cursor = Handle()) Cursor->ReadsBackward = false;
    const std::string OldName = FIndexName;
    const bool OldKind = FFieldsIndex;
    FIndexName = Name;
    FFieldsIndex = IsFieldList;
    // A closed table only stores the choice; CreateHandle applies it through ResolveIndexName.
    if (!Active()) return;
    try {
        ChangeIndex(ResolveIndexName());
    } catch (...) {
        // A list no index covers leaves the table on its old index.
        FIndexName = OldName;
        FFieldsIndex = OldKind;
        throw;
    }
    // The master range is rebuilt for the new index fields before the resync.
    RefreshMasterRange();
    Resync({});
}

// ---- Keys ----------------------------------------------------------------------------------

void TSKNTable::BeginKeyEdit(int Buffer, bool Clear) {
    // The chosen buffer becomes the key buffer. Its whole content, header included, is saved to
    // SKNSavedKeyBuffer so that EndKeyEdit(false) can restore it. Modified starts from the
    // header's flag.
    RequireCursor(ecTableBeginKeyEditCursorMissing);
    CheckBrowseMode();
    SetKeyBuffer(KeyBuffers(Buffer));
    std::memcpy(KeyBuffers(SKNSavedKeyBuffer), KeyBuffer(),
                static_cast<size_t>(Handle()->KeyBufferSize()));
    if (Clear) InitKeyBuffer(KeyBuffer());
    SetState(TDataSetState::dsSetKey);
    SetModified(KeyHeader(KeyBuffer())[KeyModifiedByte] != 0);
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TSKNTable::EndKeyEdit(bool Commit) {
    RequireCursor(ecTableEndKeyEditCursorMissing);
    // Sent first so that edits still held by controls reach the key buffer before it is committed
    // or restored.
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    // A commit stores Modified in the header. A cancel copies the saved buffer back whole, which
    // also undoes changes to the header.
    if (Commit)
        KeyHeader(KeyBuffer())[KeyModifiedByte] = Modified() ? 1 : 0;
    else
        std::memcpy(KeyBuffer(), KeyBuffers(SKNSavedKeyBuffer),
                    static_cast<size_t>(Handle()->KeyBufferSize()));
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TSKNTable::RequireKeyEditing() {
    if (State() != TDataSetState::dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
}

// The key edit ends only when the dataset is still in dsSetKey after the base Post; Cancel below
// follows the same pattern.
void TSKNTable::Post() {
    TSKNDataSet::Post();
    if (State() == TDataSetState::dsSetKey) EndKeyEdit(true);
}

void TSKNTable::Cancel() {
    TSKNDataSet::Cancel();
    if (State() == TDataSetState::dsSetKey) EndKeyEdit(false);
}

// An IndexID of -1 means no active index, and that raises. Under dsSetKey the field setters write
// into the key buffer, which stays selected afterwards. The count equals the number of values: two
// values on a three-field index give a partial key of 2. No values give 0, which means every
// field. More values than index fields make GetIndexField raise.
void TSKNTable::FillKeyBuffer(int Buffer, const std::vector<Variant>& Values) {
    TSKNCursor& Cursor = RequireCursor(ecTableFillKeyBufferCursorMissing);
    if (Cursor.IndexID() == -1) DatabaseError("No index currently active", this);
    TTempStateGuard TempState(*this, TDataSetState::dsSetKey);
    SetKeyBuffer(KeyBuffers(Buffer));
    InitKeyBuffer(KeyBuffer());
    for (size_t i = 0; i < Values.size(); ++i)
        GetIndexField(static_cast<int32_t>(i))->SetAsVariant(Values[i]);
    const auto Count = static_cast<int32_t>(Values.size());
    std::memcpy(KeyHeader(KeyBuffer()) + KeyFieldCountBytes, &Count, sizeof(Count));
    KeyHeader(KeyBuffer())[KeyModifiedByte] = Modified() ? 1 : 0;
}

// The shared table lock is held for the whole resync, with the search retry count and delay.
void TSKNTable::ResyncUnderSharedLock(TResyncMode Mode) {
    TTableLockGuard Lock(*Handle(), ltS, SKNKeySearchLockTries, SKNKeySearchLockDelay);
    Resync(Mode);
}

// CursorPosChanged is called before the cursor moves. The cursor then reads the lookup buffer and
// its effective field count.
bool TSKNTable::SearchLookupKey(TSKNCursor& Cursor, TSKNSearchCondition SearchCondition) {
    CursorPosChanged();
    uint8_t* Lookup = KeyBuffers(SKNLookupKeyBuffer);
    Cursor.SetKeyBuffer(Lookup);
    Cursor.SetKeyFieldCount(KeyCountOf(Lookup));
    return Cursor.FindKey(SearchCondition);
}

// On a miss it returns false after BeforeScroll has fired and without AfterScroll.
bool TSKNTable::GotoKey() {
    TSKNCursor& Cursor = RequireCursor(ecTableGotoKeyCursorMissing);
    CheckBrowseMode();
    DoBeforeScroll();
    if (!SearchLookupKey(Cursor, scEqual)) return false;
    ResyncUnderSharedLock({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
    DoAfterScroll();
    return true;
}

void TSKNTable::GotoNearest() {
    TSKNCursor& Cursor = RequireCursor(ecTableGotoNearestCursorMissing);
    CheckBrowseMode();
    // The exclusive flag turns the search into "greater than" instead of "greater or equal".
    const bool Exclusive = KeyHeader(KeyBuffers(SKNLookupKeyBuffer))[KeyExclusiveByte] != 0;
    if (SearchLookupKey(Cursor, Exclusive ? scGreater : scGreaterEqual)) {
        ResyncUnderSharedLock({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
        return;
    }
    // Past the last key: the last record, which the resync finds going back from the end.
    Cursor.InternalLast();
    ResyncUnderSharedLock({TResyncModeItem::rmCenter});
}

// The browse-mode check comes before FillKeyBuffer, which switches to a temporary state.
// FindNearest follows the same order.
bool TSKNTable::FindKey(const std::vector<Variant>& KeyValues) {
    CheckBrowseMode();
    FillKeyBuffer(SKNLookupKeyBuffer, KeyValues);
    return GotoKey();
}

void TSKNTable::FindNearest(const std::vector<Variant>& KeyValues) {
    CheckBrowseMode();
    FillKeyBuffer(SKNLookupKeyBuffer, KeyValues);
    GotoNearest();
}

// NotSought: no active index, no values, more values than index fields, a null value, or a value
// that cannot be written exactly. PastEnd: no key at or after the values. Found: a record was
// shown. KeyEqual is set true only on the quick path, when the read succeeds and every value was
// an integer of its column's type.
TSKNKeySeek TSKNTable::SeekNearestKey(std::vector<TSKNVariant>& Values, bool Quickly,
                                      bool* KeyEqual) {
    if (KeyEqual) *KeyEqual = false;
    TSKNCursor& Cursor = RequireCursor(ecTableGotoNearestCursorMissing);
    // Where nothing can see the dataset move (as for StepNext), the record found is read once,
    // straight into the buffer that becomes the active one.
    TRecordBuffer Spare = Quickly ? SpareForQuietResync() : nullptr;
    if (!Spare) CheckBrowseMode();
    const std::vector<uint16_t>& Map = IndexFieldMap();
    if (Cursor.IndexID() == -1 || Values.empty() || Values.size() > Map.size())
        return TSKNKeySeek::NotSought;
    uint8_t* Lookup = KeyBuffers(SKNLookupKeyBuffer);
    InitKeyBuffer(Lookup);
    // Every value an integer written as it is: the record found holds the key itself where its
    // key fields hold the very bytes written.
    bool IntegersAsWritten = true;
    for (size_t i = 0; i < Values.size(); ++i) {
        TSKNVariant& Value = Values[i];
        if (Value.IsNull()) return TSKNKeySeek::NotSought;
        // The map holds 1-based field numbers, and the cursor's definitions are 0-based.
        const int32_t FieldNo = Map[i] - 1;
        try {
            // An integer or a text of its column's type is written as it is (no cast, so
            // unchanged, and it compares equal to itself), or not at all when it is longer
            // than the column.
            const TSKNFieldDef* Def = Cursor.FieldDefs()->GetFieldDef(FieldNo);
            const TSKNBaseFieldType Type = Value.DataType();
            if (Quickly && Def && Def->BaseFieldType() == Type &&
                (IsIntegerBaseFieldType(Type) || IsStringBaseFieldType(Type))) {
                // An integer that fits its column is copied byte for byte and marked not null. A
                // longer one goes through SetFieldValue but still counts as written as is.
                if (IsIntegerBaseFieldType(Type) && Value.DataSize() <= Def->MemoryDataSize()) {
                    // What SetFieldValue does with an integer of the column's type.
                    std::memcpy(Lookup + Def->MemoryOffset(), Value.pData(),
                                static_cast<size_t>(Value.DataSize()));
                    SetFieldNull(false, FieldNo, Lookup);
                    continue;
                }
                Cursor.SetFieldValue(Value, FieldNo, true, Lookup);
                IntegersAsWritten = IntegersAsWritten && IsIntegerBaseFieldType(Type);
                continue;
            }
            IntegersAsWritten = false;
            // Other values are written cast to the column's type, and sought only where the
            // value written compares equal to the one given.
            FSeekWritten.Assign(Value, true);
            Cursor.SetFieldValue(FSeekWritten, FieldNo, true, Lookup);
            // A cast value that no longer compares equal, for example a fraction in an integer
            // column, would seek the wrong key.
            if (FSeekWritten.Compare(Value, true, false, false) != cmprEqual)
                return TSKNKeySeek::NotSought;
        } catch (const Exception&) {
            // A value the column cannot hold, or cannot be compared with, is not sought.
            return TSKNKeySeek::NotSought;
        }
    }
    const auto Count = static_cast<int32_t>(Values.size());
    std::memcpy(KeyHeader(Lookup) + KeyFieldCountBytes, &Count, sizeof(Count));
    // Cleared so that an exclusive flag left from an earlier lookup does not carry over.
    KeyHeader(Lookup)[KeyExclusiveByte] = 0;
    if (!Spare) {
        if (!SearchLookupKey(Cursor, scGreaterEqual)) return TSKNKeySeek::PastEnd;
        ResyncUnderSharedLock({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
        return TSKNKeySeek::Found;
    }
    // The key and its record under one hold of the table: no other connection's change comes
    // between them.
    CursorPosChanged();
    Cursor.SetKeyBuffer(Lookup);
    Cursor.SetKeyFieldCount(Count);
    // The cursor's record buffer is saved so that a miss leaves the cursor as it was. On a hit the
    // spare buffer stays as the cursor's current record.
    uint8_t* const Before = Cursor.CurrentRecordBuffer();
    Cursor.SetCurrentRecordBuffer(Spare);
    TSKNGetRecordResult Read = grrError;
    if (!Cursor.FindKeyRecord(scGreaterEqual, Read)) {
        Cursor.SetCurrentRecordBuffer(Before);
        return TSKNKeySeek::PastEnd;
    }
    if (Read == grrOK) {
        // Compares the bytes of each key field in the record found with the lookup buffer. For
        // keys 7 and 12 it is true only when the record holds exactly those values in both fields
        // and neither is null.
        if (KeyEqual && IntegersAsWritten) {
            // The key fields were written above, none of them null.
            bool Same = true;
            for (size_t i = 0; Same && i < Values.size(); ++i) {
                const int32_t FieldNo = Map[i] - 1;
                const TSKNFieldDef& Def = *Cursor.FieldDefs()->GetFieldDef(FieldNo);
                Same = !IsFieldNull(FieldNo, Spare) &&
                       std::memcmp(Spare + Def.MemoryOffset(), Lookup + Def.MemoryOffset(),
                                   static_cast<size_t>(Def.MemoryDataSize())) == 0;
            }
            *KeyEqual = Same;
        }
        RecordLoaded(Spare);
        EndQuietResync();
    } else {
        // The general read of the record found, to fail (or not) as it fails.
        ResyncUnderSharedLock({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
    }
    return TSKNKeySeek::Found;
}

// Copy is a record image of SoughtRecordSize bytes; the page-item ID stored at BookmarkOffset
// becomes the cursor's current record. Returns false only when there is no spare buffer or no
// cursor; a nullptr Copy returns true after CursorPosChanged.
bool TSKNTable::ShowSoughtRecord(const uint8_t* Copy) {
    TRecordBuffer Spare = SpareForQuietResync();
    TSKNCursor* Cursor = Handle();
    if (!Spare || !Cursor) return false;
    CursorPosChanged();
    // Found nothing: the seek left the active record and the cursor where they stood.
    if (!Copy) return true;
    std::memcpy(Spare, Copy, static_cast<size_t>(SoughtRecordSize()));
    Cursor->SetCurrentRecordBuffer(Spare);
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    Cursor->CurrentRecordID = TSKNPageItemID::Decode(Spare + Cursor->BookmarkOffset());
    RecordCopyLoaded(Spare);
    EndQuietResync();
    return true;
}

// Returns true when the request was handled and Shown tells whether the record was loaded. It is
// only handled in natural order, with no range and no distinct. False tells the caller to position
// by other means.
bool TSKNTable::ShowRecordQuietly(const TSKNPageItemID& ID, bool& Shown) {
    Shown = false;
    TRecordBuffer Spare = SpareForQuietResync();
    TSKNCursor* Cursor = Handle();
    if (!Spare || !Cursor || Cursor->IndexID() != -1 || Cursor->IsRangeApplied() ||
        Cursor->IsDistinctApplied())
        return false;
    CursorPosChanged();
    uint8_t* const Before = Cursor->CurrentRecordBuffer();
    const TSKNPageItemID Was = Cursor->CurrentRecordID;
    const bool WasFirst = Cursor->FirstPosition;
    const bool WasLast = Cursor->LastPosition;
    Cursor->SetCurrentRecordBuffer(Spare);
    Cursor->CurrentRecordID = ID;
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    // A record the view's filter does not accept reads as an error.
    if (Cursor->GetRecordBuffer(grmCurrent) != grrOK) {
        Cursor->SetCurrentRecordBuffer(Before);
        Cursor->CurrentRecordID = Was;
        Cursor->FirstPosition = WasFirst;
        Cursor->LastPosition = WasLast;
        return true;
    }
    Shown = true;
    RecordLoaded(Spare);
    EndQuietResync();
    return true;
}

// The record bytes up to the bookmark, then the stored page-item ID, then one byte more. For
// example, BookmarkOffset 40 gives 40 + StoredSize + 1. It is 0 while closed.
int32_t TSKNTable::SoughtRecordSize() const {
    const TSKNCursor* Cursor = Handle();
    return Cursor ? Cursor->BookmarkOffset() + TSKNPageItemID::StoredSize + 1 : 0;
}

// Index counts among the index fields from 0. The field number from the map is matched against
// each TField's FieldNo. When no field has it, the error names the cursor's definition at FieldNo
// - 1.
TField* TSKNTable::GetIndexField(int32_t Index) {
    if (Index < 0 || Index >= IndexFieldCount()) DatabaseError("Field index out of range", this);
    const int32_t FieldNo = IndexFieldMap().at(static_cast<size_t>(Index));
    for (int i = 0; i < Fields().Count(); ++i)
        if (Fields()[i]->FieldNo() == FieldNo) return Fields()[i];
    const TSKNFieldDef* Def = Handle()->FieldDefs()->GetFieldDef(FieldNo - 1);
    DatabaseErrorFmt("Cannot access index field '%s'", {Def != nullptr ? Def->Name() : ""}, this);
}

void TSKNTable::SetIndexField(int32_t Index, const Variant& Value) {
    GetIndexField(Index)->SetAsVariant(Value);
}

// ---- Ranges --------------------------------------------------------------------------------

bool TSKNTable::SetCursorRange() {
    TSKNCursor& Cursor = RequireCursor(ecTableSetCursorRangeCursorMissing);
    const size_t Size = static_cast<size_t>(Cursor.KeyBufferSize());
    uint8_t* Start = KeyBuffers(SKNSetRangeStartKeyBuffer);
    uint8_t* End = KeyBuffers(SKNSetRangeEndKeyBuffer);
    uint8_t* CurrentStart = KeyBuffers(SKNRangeStartKeyBuffer);
    uint8_t* CurrentEnd = KeyBuffers(SKNRangeEndKeyBuffer);
    for (uint8_t* Buffer : {Start, End, CurrentStart, CurrentEnd})
        Cursor.ClearStringFieldsGarbage(Buffer);
    if (std::memcmp(Start, CurrentStart, Size) == 0 && std::memcmp(End, CurrentEnd, Size) == 0)
        return false;
    // The cursor links the buffers it is given, so it gets the current copies, which change
    // only here: editing the next range does not move the one applied.
    std::memcpy(CurrentStart, Start, Size);
    std::memcpy(CurrentEnd, End, Size);
    // Each end uses its own effective field count and its own exclusive flag.
    Cursor.ApplyRange(CurrentStart, CurrentEnd, KeyCountOf(CurrentStart), KeyCountOf(CurrentEnd),
                      KeyHeader(CurrentStart)[KeyExclusiveByte] != 0,
                      KeyHeader(CurrentEnd)[KeyExclusiveByte] != 0);
    return true;
}

void TSKNTable::ApplyRange() {
    CheckBrowseMode();
    // An unchanged range keeps the current record; a new one moves to its first record under the
    // shared lock.
    if (!SetCursorRange()) return;
    TTableLockGuard Lock(*Handle(), ltS, SKNKeySearchLockTries, SKNKeySearchLockDelay);
    First();
}

void TSKNTable::SetRange(const std::vector<Variant>& StartValues,
                         const std::vector<Variant>& EndValues) {
    CheckBrowseMode();
    // Both ends are filled with FillKeyBuffer, which does not touch the exclusive flags; they keep
    // what InitKeyBuffer leaves.
    FillKeyBuffer(SKNSetRangeStartKeyBuffer, StartValues);
    FillKeyBuffer(SKNSetRangeEndKeyBuffer, EndValues);
    ApplyRange();
}

void TSKNTable::CancelRange() {
    CheckBrowseMode();
    // The cursor is moved onto the active record before the range is dropped. The resync runs only
    // when ResetKeyRange reports that a range was removed.
    UpdateCursorPos();
    if (ResetKeyRange()) ResyncUnderSharedLock({});
}

// ---- Master-detail -------------------------------------------------------------------------

void TSKNTable::FillMasterRange(const std::vector<TField*>& MasterFields) {
    // The i-th master field goes to the i-th index field, and the end buffer is a byte copy of the
    // start. For example, master value 5 with one link field gives the range from 5 to 5 on the
    // first index field, as a partial key of count 1.
    RequireCursor(ecTableFillMasterRangeCursorMissing);
    TTempStateGuard TempState(*this, TDataSetState::dsSetKey);
    uint8_t* Start = KeyBuffers(SKNSetRangeStartKeyBuffer);
    SetKeyBuffer(Start);
    InitKeyBuffer(Start);
    KeyHeader(Start)[KeyModifiedByte] = 1;
    for (size_t i = 0; i < MasterFields.size(); ++i)
        GetIndexField(static_cast<int32_t>(i))->SetAsVariant(MasterFields[i]->AsVariant());
    const auto Count = static_cast<int32_t>(MasterFields.size());
    std::memcpy(KeyHeader(Start) + KeyFieldCountBytes, &Count, sizeof(Count));
    std::memcpy(KeyBuffers(SKNSetRangeEndKeyBuffer), Start,
                static_cast<size_t>(Handle()->KeyBufferSize()));
}

void TSKNTable::RefreshMasterRange() {
    // Rebuilds the range without moving to its first record; SelectIndex resyncs itself
    // afterwards.
    if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
    FillMasterRange(FMasterLink->Fields());
    SetCursorRange();
}

void TSKNTable::MasterRecordChanged(TObject*) {
    // Moves only when the new master values change the applied range.
    CheckBrowseMode();
    FillMasterRange(FMasterLink->Fields());
    ApplyRange();
}

void TSKNTable::MasterLinkDisabled(TObject*) { CancelRange(); }

// The master's values are written into the index fields before the base new-record event runs, so
// its handler can still change them. Blob defaults are written after it.
void TSKNTable::RunNewRecordEvent() {
    if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
        const std::vector<TField*>& MasterFields = FMasterLink->Fields();
        for (size_t i = 0; i < MasterFields.size(); ++i)
            GetIndexField(static_cast<int32_t>(i))->SetAsVariant(MasterFields[i]->AsVariant());
    }
    TSKNDataSet::RunNewRecordEvent();
    WriteBlobDefaults();
}

// Only blob and clob columns that have a non-null default and a field get one. The stored
// default's text is replaced by the expression's non-null value when it has one. Each stream is
// freed at the end of its loop pass.
void TSKNTable::WriteBlobDefaults() {
    const TSKNFieldDefs* Defs = Handle() != nullptr ? Handle()->FieldDefs() : nullptr;
    if (Defs == nullptr) return;
    for (int32_t i = 0; i < Defs->GetCount(); ++i) {
        const TSKNFieldDef* Def = Defs->GetFieldDef(i);
        if (Def->BaseFieldType() != bftBlob && Def->BaseFieldType() != bftClob) continue;
        if (Def->DefaultValue().IsNull()) continue;
        TField* Field = FindField(Def->Name());
        if (Field == nullptr) continue;
        std::string Text = Def->DefaultValue().AsAnsiString();
        if (TSKNBaseExpression* Expression = Def->DefaultValueExpr()) {
            try {
                if (TSKNVariant* Value = Expression->GetValue(false))
                    if (!Value->IsNull()) Text = Value->AsAnsiString();
            } catch (...) {
                // The stored default's text stands.
            }
        }
        std::unique_ptr<TStream> Stream = CreateBlobStream(Field, TBlobStreamMode::bmWrite);
        if (!Text.empty()) Stream->WriteBuffer(Text.data(), static_cast<int32_t>(Text.size()));
    }
}

// ---- Provider support ----------------------------------------------------------------------

void TSKNTable::ProviderSetCommandText(const std::string& CommandText) {
    // Empty command text keeps the current table name.
    if (!CommandText.empty()) SetTableName(CommandText);
}

// An index with no field list counts as missing. Names are read one by one from the list. Existing
// fields are checked when there are any, otherwise the field definitions.
bool TSKNTable::IndexFieldsExist(const TIndexDef& Index) {
    const std::string& Names = Index.Fields();
    if (Names.empty()) return false;
    for (size_t Pos = 0; Pos < Names.size();) {
        const std::string Name = ExtractFieldName(Names, Pos);
        const bool Known =
            Fields().Count() > 0 ? FindField(Name) != nullptr : FieldDefExists(FieldDefs(), Name);
        if (!Known) return false;
    }
    return true;
}

// All primary indexes are tried before any unique one. Any skips the field check, but only when
// asked for and the table has no fields.
TIndexDef* TSKNTable::FirstKeyIndex(bool AnyWithoutFields) {
    const bool Any = AnyWithoutFields && Fields().Count() == 0;
    for (TIndexOption Kind : {TIndexOption::ixPrimary, TIndexOption::ixUnique})
        for (int i = 0; i < IndexDefs().Count(); ++i) {
            TIndexDef* Index = IndexDefs().Items(i);
            if (Index->Options().Contains(Kind) && (Any || IndexFieldsExist(*Index))) return Index;
        }
    return nullptr;
}

// The index named by IndexName or IndexFieldNames wins unless its fields are missing. Otherwise
// the first primary or unique index whose fields exist is used. The caller owns the copy returned,
// which belongs to no collection.
std::unique_ptr<TIndexDef> TSKNTable::ProviderDefaultOrder() {
    IndexDefs().Update();
    TIndexDef* Chosen = nullptr;
    if (!FIndexName.empty()) {
        if (FFieldsIndex)
            Chosen = IndexDefs().GetIndexForFields(FIndexName, false);
        else if (const int Position = IndexDefs().IndexOf(FIndexName); Position >= 0)
            Chosen = IndexDefs().Items(Position);
        if (Chosen != nullptr && !IndexFieldsExist(*Chosen)) Chosen = nullptr;
    }
    if (Chosen == nullptr) Chosen = FirstKeyIndex(false);
    if (Chosen == nullptr) return nullptr;
    auto Copy =
        std::make_unique<TIndexDef>(nullptr, Chosen->Name(), Chosen->Fields(), Chosen->Options());
    Copy->Assign(Chosen);
    return Copy;
}

// The base's answer comes first; a table that does not exist answers empty. Then come the fields
// of the first primary or unique index, and otherwise every field. For example, fields A, B and C
// give "A;B;C".
std::string TSKNTable::ProviderKeyFields() {
    std::string Result = TSKNDataSet::ProviderKeyFields();
    if (!Result.empty() || !Exists()) return Result;
    IndexDefs().Update();
    if (TIndexDef* Index = FirstKeyIndex(true)) return Index->Fields();
    FieldDefs().Update();
    const int Count = Fields().Count() > 0 ? Fields().Count() : FieldDefs().Count();
    for (int i = 0; i < Count; ++i) {
        if (i > 0) Result += ';';
        Result += Fields().Count() > 0 ? Fields()[i]->FieldName() : FieldDefs().Items(i)->Name();
    }
    return Result;
}

// Both range ends receive the same parameter values. A named parameter sets the field of that
// name; an unnamed one sets the index field at its position. No parameters cancel the range of an
// open table. ProviderReset runs in every case.
void TSKNTable::ProviderSetParams(TParams* Params) {
    if (Params != nullptr && Params->Count() > 0) {
        Open();
        for (int Buffer : {SKNSetRangeStartKeyBuffer, SKNSetRangeEndKeyBuffer}) {
            BeginKeyEdit(Buffer, true);
            for (int i = 0; i < Params->Count(); ++i) {
                const TParam* Param = Params->Items(i);
                TField* Field =
                    Param->Name().empty() ? GetIndexField(i) : FieldByName(Param->Name());
                Field->SetAsVariant(Param->Value());
            }
        }
        ApplyRange();
    } else if (Active()) {
        CancelRange();
    }
    ProviderReset();
}

// ---- For the query engine ------------------------------------------------------------------

std::string TSKNTable::FindOrCreateIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                         TStrings& CaseSensitivityList, bool& IsCreated) {
    // Raises without an open cursor; otherwise the cursor does the work. CreateViewIndex and
    // IndexExists below forward in the same way.
    return RequireCursor(ecTableFindOrCreateIndexCursorMissing)
        .FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
}

std::string TSKNTable::CreateViewIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                       TStrings& CaseSensitivityList, int64_t Limit,
                                       int64_t* Held) {
    return RequireCursor(ecTableFindOrCreateIndexCursorMissing)
        .CreateViewIndex(FieldNamesList, AscDescList, CaseSensitivityList, Limit, Held);
}

bool TSKNTable::IndexExists(TStrings& FieldNamesList, TStrings& AscDescList,
                            TStrings& CaseSensitivityList) {
    return RequireCursor(ecTableIndexExistsCursorMissing)
        .IndexExists(FieldNamesList, AscDescList, CaseSensitivityList);
}

void TSKNTable::ApplyDistinct(TStrings& FieldNamesList, TStrings& AscDescList,
                              TStrings& CaseSensitivityList) {
    TSKNCursor& Cursor = RequireCursor(ecTableApplyDistinctCursorMissing);
    Cursor.ApplyDistinct(FieldNamesList, AscDescList, CaseSensitivityList);
    // The table's index name follows the index the cursor chose for the distinct view.
    SetIndexName(Cursor.IndexName());
}

// Copies the other dataset's index name and distinct field count onto this cursor and turns the
// record bitmap off. The other dataset must be open.
void TSKNTable::ApplyDistinct(TSKNDataSet& DataSet) {
    TSKNCursor& Cursor = RequireCursor(ecTableApplyDistinctCursorMissing);
    TSKNCursor* Other = DataSet.Handle();
    if (Other == nullptr)
        throw ESKNException(ecTableApplyDistinctCursorMissing, SKNNilPointerMessage);
    SetIndexName(Other->IndexName());
    Cursor.SetDistinctFieldCount(Other->DistinctFieldCount());
    Cursor.DisableRecordBitmap();
}

int64_t TSKNTable::LastAutoincValue(int32_t FieldIndex) {
    return RequireCursor(ecTableLastAutoincTableClosed).LastAutoincValue(FieldIndex);
}

int64_t TSKNTable::LastAutoincValue(const std::string& FieldName) {
    RequireCursor(ecTableLastAutoincTableClosed);
    TField* Field = FieldByName(FieldName);
    // The name is turned into the field's position in Fields, which the overload by index
    // receives.
    return LastAutoincValue(Field->Index());
}

// A closed table answers false.
bool TSKNTable::IsRecordLocked() { return Handle() != nullptr && Handle()->IsRecordLocked(); }
