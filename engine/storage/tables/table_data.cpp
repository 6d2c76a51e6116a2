// The shared object of one open table.

#include "engine/storage/tables/table_data.h"

#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/btree/index.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"

// The exception being handled is thrown again to tell its kind, so this must be called from inside
// a catch block. Standard exceptions give their what() text and anything else a fixed text.
void TSKNDamageReport::AddCurrentException() {
    try {
        throw;
    } catch (const std::exception& Error) {
        Add(Error.what());
    } catch (...) {
        Add("Unknown error");
    }
}

// Walks the records from the first with grmNext, calling Visit for each record ID. It stops at
// EOF, at the first result that is not OK, or at a raised read, noting the last two in Report
// instead of raising. Exceptions from Visit itself are not caught.
void TSKNBaseRecordManager::ForEachRecord(int32_t SessionID, uint8_t* RecordBuffer,
                                          const std::function<void(const TSKNPageItemID&)>& Visit,
                                          TSKNDamageReport& Report) {
    TSKNNavigationInfo Navigation;
    Navigation.FirstPosition = true;
    Navigation.GetRecordMode = grmNext;
    Navigation.RecordBuffer = RecordBuffer;
    for (;;) {
        try {
            GetRecordBuffer(SessionID, Navigation);
        } catch (...) {
            Report.AddCurrentException();
            return;
        }
        if (Navigation.GetRecordResult == grrEOF) return;
        if (Navigation.GetRecordResult != grrOK) {
            // RecordID still names the last record read, so the report points at the page before
            // the unreadable one.
            Report.Add("Record after the one at page " +
                       std::to_string(Navigation.RecordID.PageNo) + " cannot be read");
            return;
        }
        Visit(Navigation.RecordID);
    }
}

namespace {

// Saves a cursor's position and puts it back, freed, on every way out (nothing without a
// cursor).
class TSavedPosition {
public:
    // A null cursor saves nothing and its destructor does nothing; otherwise the position block
    // from SavePosition is restored and then freed.
    explicit TSavedPosition(TSKNCursor* Cursor)
        : FCursor(Cursor), FPosition(Cursor ? Cursor->SavePosition() : nullptr) {}
    ~TSavedPosition() {
        if (FCursor == nullptr) return;
        FCursor->RestorePosition(FPosition);
        try {
            FCursor->FreePosition(FPosition);
        } catch (...) {
            // A destructor never raises; the block goes back with the memory manager.
        }
    }
    TSavedPosition(const TSavedPosition&) = delete;
    TSavedPosition& operator=(const TSavedPosition&) = delete;

private:
    TSKNCursor* FCursor;
    void* FPosition;
};

// Puts the cursor's position back and frees the saved block on every way out.
class TSavedCursorState {
public:
    // Also keeps the record buffer pointer and the record ID, for callers that swap in another
    // buffer. All are put back, and the position block is freed last.
    explicit TSavedCursorState(TSKNCursor* Cursor)
        : FCursor(Cursor),
          FBuffer(Cursor->CurrentRecordBuffer()),
          FRecordID(Cursor->CurrentRecordID),
          FPosition(Cursor->SavePosition()) {}
    ~TSavedCursorState() {
        try {
            FCursor->RestorePosition(FPosition);
            FCursor->SetCurrentRecordBuffer(FBuffer);
            FCursor->CurrentRecordID = FRecordID;
            FCursor->FreePosition(FPosition);
        } catch (...) {
            // A destructor never raises; the block goes back with the memory manager.
        }
    }
    TSavedCursorState(const TSavedCursorState&) = delete;
    TSavedCursorState& operator=(const TSavedCursorState&) = delete;

private:
    TSKNCursor* FCursor;
    uint8_t* FBuffer;
    TSKNPageItemID FRecordID;
    void* FPosition;
};

// Raises when any cursor is registered on the table, including the caller's own if it called
// OpenTable; the message's format gets the table name.
void RefuseWhileOpen(const std::vector<TSKNCursor*>& Cursors, int32_t NativeError,
                     const char* Message, const std::string& TableName) {
    if (!Cursors.empty()) throw ESKNException(NativeError, Message, {TableName});
}

}  // namespace

TSKNTableData::TSKNTableData(TSKNDatabaseData* DatabaseData) : FDatabaseData(DatabaseData) {}

// The managers are released in this fixed order before the table takes itself off its database's
// list.
TSKNTableData::~TSKNTableData() {
    FFieldManager.reset();
    FIndexManager.reset();
    FConstraintManager.reset();
    FRecordManager.reset();
    if (FDatabaseData) FDatabaseData->RemoveTableData(this);
}

// -2 when there is no cursor or the cursor has no session.
int32_t TSKNTableData::SessionIDOf(const TSKNCursor* Cursor) {
    return Cursor && Cursor->Session() ? Cursor->Session()->SessionID() : -2;
}

bool TSKNTableData::InTransactionOf(const TSKNCursor* Cursor) {
    return Cursor && Cursor->Session() && Cursor->Session()->InTransaction();
}

// ---- Managers and layout ------------------------------------------------------------------

void TSKNTableData::CreateFieldManager(TSKNFieldDefs& FieldDefs) {
    // Each definition gets a fresh object ID before the set is copied in. The offsets are
    // recalculated from the copied set before the auto-increment values are set up.
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i)
        FieldDefs.GetDef(i)->SetObjectID(FDatabaseData->GetNewObjectId());
    FFieldManager->ChangeFieldDefs().Assign(FieldDefs);
    FFieldManager->RecalcFieldOffsets();
    FFieldManager->InitLastAutoIncValues();
}

void TSKNTableData::CreateIndexManager(TSKNIndexDefs& IndexDefs) {
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i)
        IndexDefs.GetDef(i)->SetObjectID(FDatabaseData->GetNewObjectId());
    FIndexManager->CreateIndexDefs(IndexDefs);
}

// Only primary-key, unique, not-null and check constraints pass; the first constraint of any other
// kind raises NativeError.
void TSKNTableData::RefuseUnknownConstraintKinds(const TSKNConstraintDefs& ConstraintDefs,
                                                 int32_t NativeError) {
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TSKNConstraintType Type = ConstraintDefs.GetConstraintDef(i)->ConstraintType();
        if (Type != ctPK && Type != ctUnique && Type != ctNotNull && Type != ctCheck)
            throw ESKNException(NativeError, "Not implemented yet");
    }
}

// The casts below rely on this check: not-null and check constraints are column constraints, and
// the only other kinds left (primary key and unique) are unique definitions. Each gets the table
// name cut to a short string.
void TSKNTableData::CreateConstraintManager(TSKNConstraintDefs& ConstraintDefs) {
    RefuseUnknownConstraintKinds(ConstraintDefs, ecConstraintKindNotImplemented);
    const std::string Name = CutToShortString(FTableName);
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        TSKNConstraintDef* Def = ConstraintDefs.GetConstraintDef(i);
        Def->SetObjectID(FDatabaseData->GetNewObjectId());
        if (Def->ConstraintType() == ctNotNull || Def->ConstraintType() == ctCheck)
            static_cast<TSKNColumnConstraintDef*>(Def)->SetTableName(Name);
        else
            static_cast<TSKNConstraintDefUnique*>(Def)->SetTableName(Name);
    }
    FConstraintManager->SetConstraintDefs(ConstraintDefs);
    FConstraintManager->LinkObjectIds();
    FConstraintManager->FillConstraintAutoNames();
}

// Outside design time a table without fields raises; in design time it gives 0.
int32_t TSKNTableData::RecordBufferSize() const {
    const TSKNFieldDefs* Fields = FFieldManager ? &FFieldManager->FieldDefs() : nullptr;
    if ((Fields == nullptr || Fields->GetCount() == 0) && !DesignTimeMode)
        throw ESKNException(ecTableWithoutFields,
                            "Error creating table - no fields were specified");
    return Fields ? Fields->GetMemoryRecordBufferSize() : 0;
}

void TSKNTableData::InitCursorRecordLayout(TSKNCursor* Cursor) {
    const TSKNFieldDefs& Fields = FFieldManager->FieldDefs();
    // Field values start at the first field's memory offset, or 0 without fields.
    Cursor->SetFieldValuesOffset(Fields.GetCount() > 0 ? Fields.GetFieldDef(0)->MemoryOffset() : 0);
    Cursor->SetRecordSize(RecordBufferSize());
}

// Inside a transaction the pages are left alone here; only outside one are a session's page
// changes applied.
void TSKNTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
    if (!InTransaction && FPageManager) FPageManager->ApplyChanges(SessionID);
}

void TSKNTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
    if (!InTransaction && FPageManager) FPageManager->CancelChanges(SessionID);
}

// ---- Table maintenance --------------------------------------------------------------------

void TSKNTableData::DeleteTable(TSKNCursor*, bool DesignMode) {
    if (!DesignMode)
        RefuseWhileOpen(FCursorList, ecDeletedTableOpen,
                        "Cannot delete table '%s'. Table is open by another dataset", FTableName);
}

// Auto-increment values restart before every index is emptied.
void TSKNTableData::EmptyTable(TSKNCursor* Cursor) {
    if (FFieldManager) FFieldManager->InitLastAutoIncValues();
    EmptyAllIndexes(SessionIDOf(Cursor));
}

void TSKNTableData::RenameTable(const std::string& NewTableName, TSKNCursor*) {
    RefuseWhileOpen(FCursorList, ecRenamedTableOpen,
                    "Cannot rename table '%s'. Table is open by another dataset", FTableName);
    // Renamed only when no cursor is open on the table.
    FTableName = NewTableName;
}

// A cursor opened twice is listed twice, and CloseTable removes every entry of that pointer at
// once.
void TSKNTableData::OpenTable(TSKNCursor* Cursor) { FCursorList.push_back(Cursor); }

void TSKNTableData::CloseTable(TSKNCursor* Cursor) { std::erase(FCursorList, Cursor); }

// The old name must exist and the new one must be free; the index manager is told with both names
// after the definition has changed.
void TSKNTableData::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
    TSKNFieldDefs& Fields = FFieldManager->ChangeFieldDefs();
    TSKNFieldDef* Def = Fields.GetFieldDefByName(FieldName);
    if (Def == nullptr)
        throw ESKNException(ecTableFieldNotFound, "Field '%s' not found", {FieldName});
    if (Fields.GetFieldDefByName(NewFieldName) != nullptr)
        throw ESKNException(ecTableFieldNameTaken,
                            "Cannot rename field '%s'. Field '%s' already exists",
                            {FieldName, NewFieldName});
    Def->SetName(NewFieldName);
    if (FIndexManager) FIndexManager->RenameField(FieldName, NewFieldName);
}

void TSKNTableData::AddIndex(TSKNIndexDef& IndexDef, TSKNCursor* Cursor) {
    // The cursor's position is put back after the index is built, even when building raises.
    TSavedPosition Position(Cursor);
    FIndexManager->CreateIndex(Cursor, IndexDef);
    if (!IndexDef.Temporary() && !(Cursor && Cursor->Temporary()) && FConstraintManager)
        FConstraintManager->AddConstraintFromIndex(IndexDef);
}

// The constraint is dropped before the index, while the index's definition can still be found by
// its ID; without a cursor no constraint is touched.
void TSKNTableData::DeleteIndex(int32_t IndexID, TSKNCursor* Cursor) {
    if (Cursor) {
        const auto* Def =
            static_cast<TSKNIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(IndexID));
        if (Def && !Def->Temporary() && !Cursor->Temporary() && FConstraintManager)
            FConstraintManager->DeleteConstraintForIndexID(IndexID);
    }
    FIndexManager->DropIndex(SessionIDOf(Cursor), IndexID);
}

// ---- Record changes seen by the cursor -----------------------------------------------------

bool TSKNTableData::FindPositionAfterDelete(TSKNCursor* Cursor, TSKNPageItemID& Neighbour) {
    // The neighbour is read into a scratch buffer so the cursor's own record stays intact. The
    // next record is tried first, then the prior one from the same saved place. On return the
    // cursor's position, buffer and record ID are put back.
    if (!Cursor->PlaceAfterDelete) return false;
    std::vector<uint8_t> Scratch(static_cast<size_t>(FRecordManager->RecordBufferSize()));
    TSavedCursorState Saved(Cursor);
    Cursor->SetCurrentRecordBuffer(Scratch.data());
    void* At = Cursor->SavePosition();
    bool HasNeighbour = GetRecordBuffer(Cursor, grmNext) == grrOK;
    if (!HasNeighbour) {
        Cursor->RestorePosition(At);
        HasNeighbour = GetRecordBuffer(Cursor, grmPrior) == grrOK;
    }
    Cursor->FreePosition(At);
    if (HasNeighbour) Neighbour = Cursor->CurrentRecordID;
    return HasNeighbour;
}

// The deleted record is hidden in an active bitmap. The bitmap's table state moves to the current
// one only if it still equals NotedState and no distinct is applied, so a bitmap that was stale
// stays stale. The cursor is put on the neighbour, or before the first record when there is none.
void TSKNTableData::PlaceCursorAfterDelete(TSKNCursor* Cursor, const TSKNPageItemID& RecordID,
                                           int32_t NotedState, bool HasNeighbour,
                                           const TSKNPageItemID& Neighbour) {
    TSKNRecordBitmap* Bitmap = Cursor->RecordBitmap();
    if (Bitmap && Bitmap->Active()) {
        Bitmap->HideRecord(RecordID);
        if (Bitmap->TableState() == NotedState && !Cursor->IsDistinctApplied())
            Bitmap->SetTableState(FRecordManager->TableState());
    }
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    if (HasNeighbour)
        Cursor->CurrentRecordID = Neighbour;
    else
        Cursor->FirstPosition = true;
}

void TSKNTableData::ShowInBitmap(TSKNCursor* Cursor) {
    TSKNRecordBitmap* Bitmap = Cursor->RecordBitmap();
    if (Bitmap == nullptr || !Bitmap->Active()) return;
    if (IsRecordAccepted(Cursor))
        Bitmap->ShowRecord(Cursor->CurrentRecordID);
    else
        Bitmap->HideRecord(Cursor->CurrentRecordID);
}

// Hides the refused record in an active bitmap and deletes it. Any raise is swallowed, as the
// noexcept requires.
void TSKNTableData::ForgetRefusedInsert(TSKNCursor* Cursor) noexcept {
    try {
        if (TSKNRecordBitmap* Bitmap = Cursor->RecordBitmap(); Bitmap && Bitmap->Active())
            Bitmap->HideRecord(Cursor->CurrentRecordID);
        RemoveRefusedRecord(SessionIDOf(Cursor), Cursor->CurrentRecordID);
    } catch (...) {
        // The first failure is the one told.
    }
}

void TSKNTableData::RemoveRefusedRecord(int32_t SessionID, const TSKNPageItemID& RecordID) {
    // A copy, as DeleteRecord takes the record ID by a non-const reference.
    TSKNPageItemID Removed = RecordID;
    FRecordManager->DeleteRecord(SessionID, Removed);
}

// ---- Record bitmaps ----------------------------------------------------------------------

int32_t TSKNTableData::IndexMaxEntriesPerPage(int32_t IndexID) {
    return FIndexManager->OpenIndex(IndexID)->GetMaxEntriesPerPage();
}

int32_t TSKNTableData::RecordTableState() {
    return FRecordManager ? FRecordManager->TableState() : 0;
}

// ---- BLOBs --------------------------------------------------------------------------------

void TSKNTableData::ClearBlobsCacheInRecordBuffer(uint8_t*) {}

void TSKNTableData::OwnBLOBsOfCopy(uint8_t*) {}

void TSKNTableData::ClearBLOBFieldInRecordBuffer(uint8_t*, int32_t) {}

// Calls ClearBLOBFieldInRecordBuffer with the index of each BLOB, CLOB and wide CLOB field; the
// body of that method shown here does nothing.
void TSKNTableData::ClearBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer) {
    if (!FFieldManager || !FFieldManager->BlobFieldsPresent()) return;
    const TSKNFieldDefs& Fields = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < Fields.GetCount(); ++i) {
        const TSKNBaseFieldType Type = Fields.GetFieldDef(i)->BaseFieldType();
        if (Type == bftBlob || Type == bftClob || Type == bftWideClob)
            ClearBLOBFieldInRecordBuffer(RecordBuffer, i);
    }
}

// ---- Records ------------------------------------------------------------------------------

int64_t TSKNTableData::GetRecordCount(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    // A cursor restricted to a view counts only the records in its view.
    return Cursor->IsViewRestricted() ? CountRecordsInView(Cursor) : InternalGetRecordCount(Cursor);
}

// Clamps RecNo into 1..Count: with 10 records, 15 becomes 10 and 0 becomes 1. An empty table
// leaves the cursor unmoved.
void TSKNTableData::SetRecNo(TSKNCursor* Cursor, int64_t RecNo) {
    std::lock_guard Guard(FDatabaseData->CSect());
    const int64_t Count = GetRecordCount(Cursor);
    if (Count <= 0) return;
    if (RecNo >= Count) RecNo = Count;
    // Record numbers start at 1: anything below names the first record.
    if (RecNo < 1) RecNo = 1;
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    if (Cursor->IsViewRestricted()) {
        Cursor->CurrentRecordID = RecordIDInView(Cursor, RecNo);
    } else if (Cursor->IndexID() != -1) {
        // With an index, the index maps the record number to a record ID in its order.
        Cursor->CurrentRecordID = FIndexManager->OpenIndex(Cursor->IndexID())
                                      ->GetRecordIDByRecNo(SessionIDOf(Cursor), RecNo);
    } else {
        InternalSetRecNo(Cursor, RecNo);
    }
}

int64_t TSKNTableData::GetRecNo(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    // -1 when the cursor is at either end or the table is empty.
    if (Cursor->FirstPosition || Cursor->LastPosition) return -1;
    if (GetRecordCount(Cursor) <= 0) return -1;
    if (Cursor->IndexID() == -1)
        return Cursor->IsViewRestricted() ? RecNoInView(Cursor, nullptr) : InternalGetRecNo(Cursor);
    // The index needs the record itself to locate it, so the current record is read first; a
    // failed read gives -1.
    std::vector<uint8_t> Record(static_cast<size_t>(FRecordManager->RecordBufferSize()));
    if (ReadRecordByID(SessionIDOf(Cursor), Cursor->CurrentRecordID, Record.data()) != grrOK)
        return -1;
    if (Cursor->IsViewRestricted()) return RecNoInView(Cursor, Record.data());
    return FIndexManager->OpenIndex(Cursor->IndexID())
        ->GetRecNoByRecordID(SessionIDOf(Cursor), Cursor->CurrentRecordID, Record.data());
}

int64_t TSKNTableData::LastAutoincValue(int32_t, TSKNBaseSession*) { return 0; }

void TSKNTableData::Rollback(int32_t SessionID) {
    // Temporary indexes of this session's cursors are rebuilt before any cursor's cached index
    // places are dropped.
    RebuildTemporaryIndexes(SessionID);
    // The change count is read back with the pages, so the counts the transaction used come
    // again with other rows behind them: an index place remembered inside it is forgotten.
    for (TSKNCursor* Cursor : FCursorList)
        if (TSKNIndexPositionCache* Cache = Cursor ? Cursor->IndexPositionCache() : nullptr)
            Cache->Clear();
}

// ---- Locks in the file ----------------------------------------------------------------------

bool TSKNTableData::LockTable(int32_t, TSKNLockType, int32_t, int32_t, bool) { return true; }

// These lock calls lock nothing: each lock or unlock reports success, and no record is ever
// reported locked.
bool TSKNTableData::UnlockTable(int32_t, TSKNLockType, bool) { return true; }

bool TSKNTableData::LockRecord(int32_t, const TSKNPageItemID&, int32_t, int32_t) { return true; }

bool TSKNTableData::UnlockRecord(int32_t, const TSKNPageItemID&) { return true; }

bool TSKNTableData::IsRecordLocked(int32_t, const TSKNPageItemID&) { return false; }

void TSKNTableData::LoadMostUpdated(int32_t) {}

void TSKNTableData::ClearModifiedBLOBFieldsInRecordBuffer(uint8_t*) {}

const TSKNFieldDefs* TSKNTableData::KeyReadFieldsOf(const TSKNCursor& Cursor,
                                                    TSKNGetRecordMode Mode) {
    // Gives the visible fields only when the cursor allows index-key reads, steps by next or
    // prior, is on an index and applies no distinct; otherwise null.
    if (!Cursor.StepsMayReadIndexKeys || (Mode != grmNext && Mode != grmPrior) ||
        Cursor.IndexID() == -1 || Cursor.IsDistinctApplied())
        return nullptr;
    return Cursor.VisibleFieldDefs();
}

TSKNGetRecordResult TSKNTableData::NavigateRecord(int32_t SessionID,
                                                  TSKNNavigationInfo& NavigationInfo,
                                                  int32_t TableState,
                                                  TSKNIndexPositionCache* IndexPositionCache) {
    // Each missing manager or buffer raises its own error before any read.
    if (!FRecordManager)
        throw ESKNException(ecNavigationRecordManagerMissing, SKNNilPointerMessage);
    if (!FIndexManager) throw ESKNException(ecNavigationIndexManagerMissing, SKNNilPointerMessage);
    if (NavigationInfo.RecordBuffer == nullptr)
        throw ESKNException(ecNavigationRecordBufferMissing, SKNNilPointerMessage);
    // Only next or prior on an index goes through the index manager; every other mode, or no
    // index, goes through the record manager.
    if (NavigationInfo.IndexID != -1 &&
        (NavigationInfo.GetRecordMode == grmNext || NavigationInfo.GetRecordMode == grmPrior))
        FIndexManager->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
    else
        FRecordManager->StepRecord(SessionID, NavigationInfo, IndexPositionCache);
    return NavigationInfo.GetRecordResult;
}

TSKNGetRecordResult TSKNTableData::ReadRecordByID(int32_t SessionID, const TSKNPageItemID& RecordID,
                                                  uint8_t* RecordBuffer,
                                                  TSKNPageItemID* ReadRecordID,
                                                  const std::vector<TSKNRecordSlice>* Parts,
                                                  bool* PartsRead) {
    // grmCurrent with IndexID -1 reads the record at RecordID directly; the optional outputs are
    // filled only when given.
    TSKNNavigationInfo Read;
    Read.GetRecordMode = grmCurrent;
    Read.IndexID = -1;
    Read.RecordID = RecordID;
    Read.RecordBuffer = RecordBuffer;
    Read.ReadParts = Parts;
    FRecordManager->GetRecordBuffer(SessionID, Read);
    if (ReadRecordID) *ReadRecordID = Read.RecordID;
    if (PartsRead) *PartsRead = Read.PartsRead;
    return Read.GetRecordResult;
}

// ---- Non-virtual operations ---------------------------------------------------------------

void TSKNTableData::Lock() { FDatabaseData->Lock(); }

void TSKNTableData::Unlock() { FDatabaseData->Unlock(); }

void TSKNTableData::EmptyIndex(int32_t IndexID, int32_t SessionID) {
    std::lock_guard Guard(FDatabaseData->CSect());
    FIndexManager->EmptyIndex(SessionID, IndexID);
}

void TSKNTableData::DeleteAllIndexes(TSKNCursor* Cursor) {
    if (!FIndexManager) return;
    // Index 0 is deleted again and again until the list is empty, each time with its constraint if
    // it has one.
    while (FIndexManager->IndexDefs().GetCount() > 0)
        DeleteIndex(FIndexManager->IndexDefs().GetDef(0)->ObjectID(), Cursor);
}

void TSKNTableData::EmptyAllIndexes(int32_t SessionID) {
    if (FIndexManager) FIndexManager->EmptyAllIndexes(SessionID);
}

// Make returns the new or found index's ID, and its name is looked up. Page changes are applied
// outside a transaction; on any raise they are cancelled and the exception passes on. The cursor's
// position is put back either way.
template <typename TMake>
std::string TSKNTableData::IndexNameOf(TSKNCursor* Cursor, TMake Make) {
    TSavedPosition Position(Cursor);
    const int32_t SessionID = SessionIDOf(Cursor);
    const bool InTransaction = InTransactionOf(Cursor);
    try {
        const int32_t IndexID = Make();
        const TSKNMetaObjectDef* Def = FIndexManager->IndexDefs().GetDefByObjectId(IndexID);
        if (Def == nullptr)
            throw ESKNException(ecIndexByIDNotFound, "Cannot find index by ID = %d", {IndexID});
        std::string Name = Def->Name();
        ApplyChanges(SessionID, InTransaction);
        return Name;
    } catch (...) {
        CancelChanges(SessionID, InTransaction);
        throw;
    }
}

std::string TSKNTableData::FindOrCreateIndex(TSKNCursor* Cursor, TStrings& FieldNamesList,
                                             TStrings& AscDescList, TStrings& CaseSensitivityList,
                                             bool& IsCreated) {
    std::lock_guard Guard(FDatabaseData->CSect());
    return IndexNameOf(Cursor, [&] {
        return FIndexManager->FindOrCreateIndex(Cursor, FieldNamesList, AscDescList,
                                                CaseSensitivityList, IsCreated);
    });
}

std::string TSKNTableData::CreateViewIndex(TSKNCursor* Cursor, TStrings& FieldNamesList,
                                           TStrings& AscDescList, TStrings& CaseSensitivityList,
                                           int64_t Limit, int64_t* Held) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (Held) *Held = -1;
    std::vector<TSKNPageItemID> IDs;
    // The whole table is indexed when Limit is not negative and the cursor has no view restriction
    // or index. For example, Limit -1 always takes the view path.
    const bool Whole = Limit >= 0 && !Cursor->IsViewRestricted() && Cursor->IndexID() == -1;
    // When the view's record IDs cannot be gathered, a full index is found or created instead and
    // Held stays -1.
    if (!Whole && !RecordIDsOfView(Cursor, IDs)) {
        bool IsCreated = false;
        return FindOrCreateIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList,
                                 IsCreated);
    }
    std::string Name = IndexNameOf(Cursor, [&] {
        return FIndexManager->CreatePartialIndex(Cursor, FieldNamesList, AscDescList,
                                                 CaseSensitivityList, Whole ? nullptr : &IDs,
                                                 Limit);
    });
    // Held gets the number of view records indexed; for the whole table it stays -1.
    if (Held && !Whole) *Held = static_cast<int64_t>(IDs.size());
    return Name;
}

bool TSKNTableData::IndexExists(TSKNCursor* Cursor, TStrings& FieldNamesList, TStrings& AscDescList,
                                TStrings& CaseSensitivityList) {
    std::lock_guard Guard(FDatabaseData->CSect());
    return FIndexManager->IsIndexExists(FieldNamesList, AscDescList, CaseSensitivityList,
                                        SessionIDOf(Cursor), Cursor->FieldDefs());
}

bool TSKNTableData::IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID,
                                             const uint8_t* NewRecordBuffer,
                                             const uint8_t* OldRecordBuffer, bool ToInsert,
                                             const TSKNPageItemID&) {
    // An empty table can never break a unique constraint. Otherwise an insert checks the new
    // record alone, and an update checks the old record against the new one.
    if (FRecordManager->RecordCount() == 0) return false;
    TSKNIndex* Index = FIndexManager->OpenIndex(IndexID);
    if (ToInsert) return !Index->CanInsertRecord(SessionID, NewRecordBuffer);
    return !Index->CanUpdateRecord(SessionID, OldRecordBuffer, NewRecordBuffer);
}

void TSKNTableData::RebuildTemporaryIndexes(int32_t SessionID) {
    if (!FIndexManager) return;
    // A copy, as a rebuild reads through cursors that may open and close.
    const std::vector<TSKNCursor*> Cursors = FCursorList;
    for (TSKNCursor* Cursor : Cursors) {
        // Only cursors of the rolling-back session have their temporary indexes brought in line.
        if (SessionIDOf(Cursor) != SessionID) continue;
        bool IsChanged = false;
        FIndexManager->SynchronizeTemporaryIndexes(Cursor, IsChanged);
    }
}
