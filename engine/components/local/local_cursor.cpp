// The local cursor: table maintenance, opening and closing, the record layout, navigation and
// field copying.

#include "engine/components/local/local_cursor.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/components/local/local_session.h"
#include "engine/storage/btree/index.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/exact_cast.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/record_buffer.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/process_table_data.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/table_data.h"
#include "engine/storage/tables/temporary_engine.h"
#include "platform/db/string_list.h"

namespace {

// Format texts for ESKNException; the values given in braces at each throw fill the %s and %d
// places.
const char* const TableNotFoundMessage = "Table '%s' not found";
const char* const TableDataNotFoundMessage = "Table not found, table name = %s";
const char* const InvalidFieldNumberMessage =
    "Invalid field number - FieldNo = %d, FieldCount = %d";

// Closes the cursor when the scope ends, also when a failure passes: a maintenance operation
// leaves no table object attached.
class TCloseOnExit {
public:
    explicit TCloseOnExit(TSKNCursor& Cursor) : FCursor(Cursor) {}
    ~TCloseOnExit() {
        try {
            // Runs also while an exception from the operation is in flight. A failure of the close
            // is swallowed, so it neither replaces the operation's exception nor escapes a
            // destructor during unwinding.
            FCursor.CloseTable();
        } catch (...) {
            // The operation's own failure, if any, is the one told.
        }
    }
    TCloseOnExit(const TCloseOnExit&) = delete;
    TCloseOnExit& operator=(const TCloseOnExit&) = delete;

private:
    TSKNCursor& FCursor;
};

// The cursor's position, current record buffer and record ID as they were, put back and the
// saved position freed on every way out; two record buffers of the cursor's layout.
class TComparedRecords {
public:
    explicit TComparedRecords(TSKNCursor& Cursor)
        : FCursor(Cursor),
          FPosition(Cursor.SavePosition()),
          FBuffer(Cursor.CurrentRecordBuffer()),
          FRecordID(Cursor.CurrentRecordID) {
        // If the second allocation fails, the destructor does not run for this half-built object,
        // so Release here puts the cursor back and frees the first buffer.
        try {
            A = Cursor.AllocateRecordBuffer();
            B = Cursor.AllocateRecordBuffer();
        } catch (...) {
            Release();
            throw;
        }
    }
    ~TComparedRecords() { Release(); }
    TComparedRecords(const TComparedRecords&) = delete;
    TComparedRecords& operator=(const TComparedRecords&) = delete;

    uint8_t* A = nullptr;
    uint8_t* B = nullptr;

private:
    void Release() noexcept {
        try {
            // The saved position is freed only after RestorePosition has used it; the two buffers
            // go back last.
            FCursor.SetCurrentRecordBuffer(FBuffer);
            FCursor.RestorePosition(FPosition);
            FCursor.CurrentRecordID = FRecordID;
            FCursor.FreePosition(FPosition);
            if (A) GlobalMemoryManager->FreeAndNil(A);
            if (B) GlobalMemoryManager->FreeAndNil(B);
        } catch (...) {
            // A destructor never raises; the blocks go back with the memory manager.
        }
    }

    TSKNCursor& FCursor;
    void* FPosition;
    uint8_t* FBuffer;
    TSKNPageItemID FRecordID;
};

// The BLOB value read straight from a table object, freed by it on every way out.
class TDirectBLOB {
public:
    // If GetDirectBlobData throws, no destructor runs and nothing is freed; once it returns,
    // FreeDirectBlobData is called for the same cursor, field and buffer.
    TDirectBLOB(TSKNTableData& Table, TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer)
        : FTable(Table), FCursor(Cursor), FFieldNo(FieldNo), FRecordBuffer(RecordBuffer) {
        Table.GetDirectBlobData(Cursor, FieldNo, RecordBuffer, Descriptor, Data);
    }
    ~TDirectBLOB() {
        try {
            FTable.FreeDirectBlobData(FCursor, FFieldNo, FRecordBuffer, Descriptor, Data);
        } catch (...) {
            // A destructor never raises.
        }
    }
    TDirectBLOB(const TDirectBLOB&) = delete;
    TDirectBLOB& operator=(const TDirectBLOB&) = delete;

    TSKNBLOBDescriptor DescriptorValue;
    // Descriptor points at this object's own DescriptorValue, which is why copying is deleted: a
    // copy would point at another object's descriptor.
    void* Descriptor = &DescriptorValue;
    void* Data = nullptr;

private:
    TSKNTableData& FTable;
    TSKNCursor* FCursor;
    int32_t FFieldNo;
    uint8_t* FRecordBuffer;
};

// Answers -1, 0 or 1 instead of Left - Right, since a difference of two 64-bit values can overflow
// or lose its sign when narrowed to int32.
int32_t CompareSigned(int64_t Left, int64_t Right) {
    if (Left == Right) return 0;
    return Left < Right ? -1 : 1;
}

}  // namespace

TSKNLocalCursor::TDatabaseLock::TDatabaseLock(TSKNDatabaseData* Database) : FDatabase(Database) {
    // A null database takes no lock; CloseTable relies on this when no table object is attached.
    if (FDatabase) FDatabase->Lock();
}

TSKNLocalCursor::TDatabaseLock::~TDatabaseLock() {
    if (FDatabase) FDatabase->Unlock();
}

TSKNLocalCursor::TSKNLocalCursor()
    : FOwnedPositionCache(std::make_unique<TSKNIndexPositionCache>()),
      FOwnedConditionSpares(std::make_unique<TSKNScanConditionSpares>()) {
    // The cursor owns its position cache and its condition spares, and the plain pointers it uses
    // name these owned objects.
    FIndexPositionCache = FOwnedPositionCache.get();
    FScanConditionSpares = FOwnedConditionSpares.get();
}

TSKNLocalCursor::~TSKNLocalCursor() {
    try {
        CloseTable();
    } catch (...) {
        // A destructor never raises.
    }
    // These pointers are cleared because the owned objects are destroyed after this body runs;
    // after that no pointer names them.
    FIndexPositionCache = nullptr;
    FScanConditionSpares = nullptr;
}

// ---- Helpers --------------------------------------------------------------------------------

TSKNDatabaseData* TSKNLocalCursor::AttachDatabaseData() {
    // Only a local session that is connected has database data; the value is stored in
    // LDatabaseData and also returned, so a caller can lock it in one expression.
    auto* Session = dynamic_cast<TSKNLocalSession*>(FSession);
    if (Session == nullptr)
        throw ESKNException(ecLocalCursorSessionNotLocal,
                            "Cursor of table '%s' has no local session", {FTableName});
    if (Session->DatabaseData() == nullptr)
        throw ESKNException(ecLocalCursorSessionNotConnected,
                            "Cursor of table '%s': the session is not connected", {FTableName});
    LDatabaseData = Session->DatabaseData();
    return LDatabaseData;
}

TSKNTableData& TSKNLocalCursor::RequireTableData(int32_t NativeError) const {
    // Each caller passes its own native error, so a missing table object is reported under the
    // operation that needed it.
    if (LTableData == nullptr) throw ESKNException(NativeError, SKNNilPointerMessage);
    return *LTableData;
}

bool TSKNLocalCursor::IsProcessDatabase(const TSKNDatabaseData* Database) {
    // Memory and temporary databases exist only in the process, so OpenTableByFieldDefs creates a
    // missing table object for them only in design mode.
    return dynamic_cast<const TSKNMemoryDatabaseData*>(Database) != nullptr ||
           dynamic_cast<const TSKNTemporaryDatabaseData*>(Database) != nullptr;
}

bool TSKNLocalCursor::IsProcessTable(const TSKNTableData* Table) {
    return dynamic_cast<const TSKNProcessTableData*>(Table) != nullptr;
}

// ---- Table maintenance ----------------------------------------------------------------------

void TSKNLocalCursor::CreateInTableData(TSKNTableData& Table, TSKNFieldDefs* FieldDefs,
                                        TSKNIndexDefs* IndexDefs,
                                        TSKNConstraintDefs* ConstraintDefs) {
    // Empty lists stand in for absent definitions, so CreateTable always receives references.
    TSKNFieldDefs NoFields;
    TSKNIndexDefs NoIndexes;
    TSKNConstraintDefs NoConstraints;
    try {
        Table.CreateTable(this, FieldDefs ? *FieldDefs : NoFields,
                          IndexDefs ? *IndexDefs : NoIndexes,
                          ConstraintDefs ? *ConstraintDefs : NoConstraints);
    } catch (...) {
        // A table object the create left half-made would be found as the table afterwards.
        if (IsProcessTable(&Table)) {
            // The cursor stops naming the table object before DeleteTable, since a process table
            // object frees itself there.
            if (LTableData == &Table) LTableData = nullptr;
            try {
                Table.DeleteTable(this, false);
            } catch (...) {
                // The create's own failure is the one told.
            }
        }
        throw;
    }
}

// The existing table of this name is deleted, not refused. The order is: lock, close whatever is
// open, arm the closing guard, delete the old table, then find or make the table object and create
// it.
void TSKNLocalCursor::CreateTable(TSKNFieldDefs* FieldDefs, TSKNIndexDefs* IndexDefs,
                                  TSKNConstraintDefs* ConstraintDefs) {
    TDatabaseLock Lock(AttachDatabaseData());
    CloseTable();
    TCloseOnExit Close(*this);
    if (LDatabaseData->TableExists(FTableName)) DeleteNamedTable();
    LTableData = LDatabaseData->FindOrCreateTableData(this);
    if (LTableData == nullptr)
        throw ESKNException(ecLocalCreatedTableDataMissing, SKNNilPointerMessage);
    CreateInTableData(*LTableData, FieldDefs, IndexDefs, ConstraintDefs);
}

TSKNTableData& TSKNLocalCursor::AttachNamedTable(int32_t NotFoundCode, int32_t MissingCode) {
    // The two codes let each maintenance operation report which step failed: the name is unknown,
    // or no table object could be found or made for it.
    if (!LDatabaseData->TableExists(FTableName))
        throw ESKNException(NotFoundCode, TableNotFoundMessage, {FTableName});
    LTableData = LDatabaseData->FindOrCreateTableData(this);
    if (LTableData == nullptr)
        throw ESKNException(MissingCode, TableDataNotFoundMessage, {FTableName});
    return *LTableData;
}

void TSKNLocalCursor::DeleteNamedTable() {
    AttachNamedTable(ecLocalDeletedTableNotFound, ecLocalDeletedTableDataMissing);
    // The object of each field definition is deleted through the session before the table itself
    // goes.
    if (FSession && LTableData->FieldManager()) {
        const TSKNFieldDefs& Fields = LTableData->FieldManager()->FieldDefs();
        for (int32_t i = 0; i < Fields.GetCount(); ++i)
            FSession->DeleteObject(Fields.GetFieldDef(i)->ObjectID());
    }
    // A memory or temporary table object frees itself: the cursor must not name it after.
    const bool FreesItself = IsProcessTable(LTableData);
    LTableData->DeleteTable(this, false);
    if (FreesItself) LTableData = nullptr;
}

void TSKNLocalCursor::DeleteTable() {
    TDatabaseLock Lock(AttachDatabaseData());
    CloseTable();
    TCloseOnExit Close(*this);
    DeleteNamedTable();
}

void TSKNLocalCursor::EmptyTable() {
    TDatabaseLock Lock(AttachDatabaseData());
    CloseTable();
    TCloseOnExit Close(*this);
    AttachNamedTable(ecLocalEmptiedTableNotFound, ecLocalEmptiedTableDataMissing).EmptyTable(this);
}

bool TSKNLocalCursor::EmptyOpenTemporaryTable() {
    auto* Table = SKNCastTo<TSKNTemporaryTableData>(LTableData);
    // The fast path applies only when the cursor is open on a temporary table, is that table's
    // only cursor, and has no view restriction and no index applied. Otherwise it answers false
    // and changes nothing.
    if (!FIsOpen || Table == nullptr || Table->CursorList().size() != 1 ||
        Table->CursorList().front() != this || IsViewRestricted() || IsIndexApplied())
        return false;
    // The table's database is the cursor's: its lock covers the emptying too.
    TDatabaseLock Lock(Table->DatabaseData());
    // The streams read values of the old records, which go with the old BLOB file.
    if (FBLOBStreams) ClearBLOBStreams(false);
    Table->EmptyTableLocked(this);
    // The record bitmap describes records that are now gone, so it is disabled and the cursor is
    // put before the first record.
    DisableRecordBitmap();
    FirstPosition = true;
    LastPosition = false;
    return true;
}

void TSKNLocalCursor::RenameTable(const std::string& NewTableName) {
    TDatabaseLock Lock(AttachDatabaseData());
    CloseTable();
    {
        TCloseOnExit Close(*this);
        TSKNTableData& Table =
            AttachNamedTable(ecLocalRenamedTableNotFound, ecLocalRenamedTableDataMissing);
        // If SameDefName finds the new name the same as the old one but the bytes differ, the
        // existence check is skipped and the rename goes ahead. Only a byte-identical name is
        // refused.
        if (!SameDefName(NewTableName, FTableName) && LDatabaseData->TableExists(NewTableName))
            throw ESKNException(ecLocalRenameTargetExists, "Table %s already exists",
                                {NewTableName});
        if (NewTableName == FTableName)
            throw ESKNException(ecLocalRenameIntoItself, "Cannot rename table '%s' into itself",
                                {FTableName});
        Table.RenameTable(NewTableName, this);
    }
    // The name changes only after the guard has closed the cursor and the rename has succeeded;
    // any failure keeps the old name.
    FTableName = NewTableName;
}

// ---- Opening and closing --------------------------------------------------------------------

void TSKNLocalCursor::ComputeRecordLayout() {
    // Lays the record out in this order: field data, then the bookmark (whose offset is also the
    // key's), then an int32 and a uint16 to end the key buffer, then one byte, after which the
    // calculated fields start. For example, a last field at offset 20 of size 8 gives bookmark 28,
    // key buffer 34 and record 35. With no fields, the key buffer is 6 and the record is 7.
    const TSKNFieldDefs& Fields = *FFieldDefs;
    const int32_t Count = Fields.GetCount();
    FFieldValuesOffset = Count > 0 ? Fields.GetFieldDef(0)->MemoryOffset() : 0;
    const TSKNFieldDef* Last = Count > 0 ? Fields.GetFieldDef(Count - 1) : nullptr;
    FBookmarkOffset = Last ? Last->MemoryOffset() + Last->MemoryDataSize() : 0;
    FKeyOffset = FBookmarkOffset;
    FKeyBufferSize = FBookmarkOffset + static_cast<int32_t>(sizeof(int32_t) + sizeof(uint16_t));
    FRecordSize = FKeyBufferSize + 1;
    FRecordBufferSize = FRecordSize;
    FCalculatedFieldsOffset = FRecordSize;
}

void TSKNLocalCursor::InternalInitFieldDefs() {
    TSKNTableData& Table = RequireTableData(ecLocalInitFieldDefsWithoutTable);
    const TSKNBaseFieldManager* Manager = Table.FieldManager();
    // A stamp of 0 (no field manager, or a manager that reports 0) is never trusted, and the field
    // list is then always rebuilt.
    const uint64_t Stamp = Manager ? Manager->DefinitionsStamp() : 0;
    // A source still known: nothing changed the lists since they were made from it.
    TSKNDefinitionsSource Source = DefinitionsSource();
    bool FieldsMade = false;
    // A copy made from the table's definitions as they still are serves again (a kept
    // statement's result opened for each run); any change of them gives a new stamp.
    if (!FFieldDefs || Stamp == 0 || Stamp != FFieldDefsStamp) {
        FieldsMade = true;
        auto Fields = std::make_unique<TSKNFieldDefs>();
        if (Manager) Fields->Assign(Manager->FieldDefs());
        Fields->RecalcFieldOffsets();
        SetFieldDefs(std::move(Fields));
        FFieldDefsStamp = Stamp;
    }
    // Runs even for a reused list, since the offsets stored in the cursor must match the list it
    // now holds.
    ComputeRecordLayout();
    if (!FSettingProjection) {
        auto Visible = std::make_unique<TSKNFieldDefs>();
        Visible->Assign(*FFieldDefs);
        // The visible copy numbers each field by its own position, so visible field i refers to
        // physical field i until a projection replaces the list.
        for (int32_t i = 0; i < Visible->GetCount(); ++i)
            Visible->GetFieldDef(i)->SetFieldNoReference(i);
        SetVisibleFieldDefs(std::move(Visible));
    }
    RefreshConstraintDefs();
    // The lists' source: the table's definitions as they are, with the projection the visible
    // ones kept (which a projection set on other field definitions no longer matches).
    // (Field definitions kept but not of a known source may have been changed in place.)
    if (Stamp == 0 ||
        (FSettingProjection ? FieldsMade || !Source.Known() : !FieldsMade && !Source.Known()))
        return;
    if (!FSettingProjection) Source.Projection.clear();
    const TSKNBaseConstraintManager* Constraints = Table.ConstraintManager();
    Source.Fields = Stamp;
    // A table with no constraint manager records 0 for its constraints.
    Source.Constraints = Constraints != nullptr ? Constraints->ConstraintDefs().ChangeStamp() : 0;
    SetDefinitionsSource(std::move(Source));
}

void TSKNLocalCursor::FinishOpen() {
    // Every open starts before the first record, with an index list copied fresh from the table
    // and an empty BLOB stream list.
    FirstPosition = true;
    LastPosition = false;
    SetIndexDefs(std::make_unique<TSKNIndexDefs>());
    RefreshIndexDefs();
    FBLOBStreams = std::make_unique<TSKNBLOBStreamList>();
}

void TSKNLocalCursor::OpenTableByFieldDefs(TSKNFieldDefs* FieldDefs, TSKNIndexDefs* IndexDefs,
                                           TSKNConstraintDefs* ConstraintDefs) {
    // Opening an open cursor does nothing; the definitions passed in are used only when a designer
    // creates a missing memory table.
    if (FIsOpen) return;
    TDatabaseLock Lock(AttachDatabaseData());
    TSKNTableData* Table = LDatabaseData->FindTableData(this);
    if (Table == nullptr) {
        if (!IsProcessDatabase(LDatabaseData)) {
            // A stored table of a database file gets its object now, which reads it.
            Table = LDatabaseData->CreateTableData(this);
        } else {
            if (!FIsDesignMode)
                throw ESKNException(ecLocalOpenedTableNotFound, TableDataNotFoundMessage,
                                    {FTableName});
            // A designer may open an in-memory table that does not exist yet.
            Table = LDatabaseData->CreateTableData(this);
            CreateInTableData(*Table, FieldDefs, IndexDefs, ConstraintDefs);
        }
    }
    // The repairing flag reaches the table object before it opens, so the open already sees it.
    Table->SetIsRepairing(FIsRepairing);
    Table->OpenTable(this);
    LTableData = Table;
    FinishOpen();
    FOwnedRecordBitmap = std::make_unique<TSKNRecordBitmap>(LTableData);
    FRecordBitmap = FOwnedRecordBitmap.get();
    // FIsOpen is set only after every earlier step has succeeded; a failure before it leaves the
    // cursor not open.
    FIsOpen = true;
}

void TSKNLocalCursor::OpenTable(TSKNTableData* aTableData) {
    if (aTableData == nullptr)
        throw ESKNException(ecLocalOpenTableDataMissing, SKNNilPointerMessage);
    // The lock of the database that holds the table, which may still be in the making.
    LDatabaseData = aTableData->DatabaseData();
    TDatabaseLock Lock(LDatabaseData);
    aTableData->OpenTable(this);
    LTableData = aTableData;
    try {
        FinishOpen();
        InternalInitFieldDefs();
    } catch (...) {
        // A failure after the table object has accepted the cursor detaches it again through
        // CloseTable before the exception continues.
        CloseTable();
        throw;
    }
    FOwnedRecordBitmap = std::make_unique<TSKNRecordBitmap>(LTableData);
    FRecordBitmap = FOwnedRecordBitmap.get();
    FIsOpen = true;
}

void TSKNLocalCursor::CloseTable() {
    // Also callable with nothing attached: no lock is taken then, and only the cursor's own lists
    // are dropped.
    TDatabaseLock Lock(LTableData ? LTableData->DatabaseData() : nullptr);
    // The bitmap names the table object, which a design-time close may delete.
    FRecordBitmap = nullptr;
    FOwnedRecordBitmap.reset();
    if (LTableData) {
        // The cursor stops naming the object before the object's own CloseTable runs, so even if
        // that throws, LTableData is already null.
        TSKNTableData* Table = std::exchange(LTableData, nullptr);
        Table->CloseTable(this);
        // Tables made at design time do not outlive the cursor that opened them (a
        // maintenance cursor is never opened: what it creates stays).
        if (FIsOpen && FIsDesignMode && (FInMemory || FTemporary) && IsProcessTable(Table))
            Table->DeleteTable(this, true);
        // A disk table's object lives while cursors have the table open (also one deleted,
        // which its deleting cursor held until now).
        else if (auto* Disk = dynamic_cast<TSKNDiskTableData*>(Table))
            Disk->FreeIfNoCursorsConnected();
    }
    // The streams go while the field definitions still exist: a user stream closes its field
    // by number. With the table object detached, nothing is written into the record.
    if (FBLOBStreams) {
        // Cleared while FFieldDefs still exists, because a user stream closes its field by number.
        ClearBLOBStreams(false);
        FBLOBStreams.reset();
    }
    FreeFilterExpression();
    FFieldDefs.reset();
    FFieldDefsStamp = 0;
    // While a projection is being set, the visible list survives the close so that the reopen
    // keeps it.
    if (!FSettingProjection) FVisibleFieldDefs.reset();
    FIndexDefs.reset();
    FConstraintDefs.reset();
    DefinitionsChanged();
}

void TSKNLocalCursor::LockTableData() { RequireTableData(ecLocalTableDataLockWithoutTable).Lock(); }

void TSKNLocalCursor::UnlockTableData() {
    RequireTableData(ecLocalTableDataUnlockWithoutTable).Unlock();
}

void TSKNLocalCursor::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
    RequireTableData(ecLocalRenameFieldWithoutTable).RenameField(FieldName, NewFieldName);
}

// ---- Indexes --------------------------------------------------------------------------------

void TSKNLocalCursor::RefreshIndexDefs() {
    // The source stamp is recorded before the copy is made, and this is the stamp IndexDefsByStamp
    // later compares with.
    if (!FIndexDefs) FIndexDefs = std::make_unique<TSKNIndexDefs>();
    FIndexDefsCopiedStamp = IndexDefsSourceStamp();
    if (LTableData && LTableData->IndexManager())
        FIndexDefs->Assign(LTableData->IndexManager()->IndexDefs());
    else
        FIndexDefs->Clear();
    // If the index the cursor was ordered by no longer appears in the fresh copy, the cursor falls
    // back to physical order.
    if (FIndexID != -1 && FIndexDefs->GetDefByObjectId(FIndexID) == nullptr) {
        // The index the cursor was ordered by is gone: physical order.
        FIndexName.clear();
        FIndexID = -1;
    }
}

void TSKNLocalCursor::RefreshConstraintDefs() {
    // A new copy is made whenever either side has constraints, even if they are unchanged.
    const TSKNConstraintDefs* Table = LTableData && LTableData->ConstraintManager()
                                          ? &LTableData->ConstraintManager()->ConstraintDefs()
                                          : nullptr;
    // An empty list stays (and so does the definitions stamp) where the table has none.
    if (FConstraintDefs && FConstraintDefs->GetCount() == 0 &&
        (Table == nullptr || Table->GetCount() == 0))
        return;
    auto Constraints = std::make_unique<TSKNConstraintDefs>();
    if (Table) Constraints->Assign(*Table);
    SetConstraintDefs(std::move(Constraints));
}

void TSKNLocalCursor::AskKeysRepeat(int32_t IndexID) {
    if (LTableData) LTableData->AskKeysRepeat(this, IndexID, true, false);
}

// Answers 0 when there is no index manager; IndexDefsByStamp treats 0 as unknown and copies again.
uint64_t TSKNLocalCursor::IndexDefsSourceStamp() {
    return LTableData && LTableData->IndexManager()
               ? LTableData->IndexManager()->IndexDefs().ChangeStamp()
               : 0;
}

TSKNIndexDefs* TSKNLocalCursor::IndexDefsByStamp() {
    // A closed cursor has no list and answers nullptr without making one. GetIndexDefs, by
    // contrast, copies again on every call while a list exists.
    if (!FIndexDefs) return nullptr;
    const uint64_t Stamp = IndexDefsSourceStamp();
    if (Stamp == 0 || Stamp != FIndexDefsCopiedStamp) RefreshIndexDefs();
    return FIndexDefs.get();
}

TSKNIndexDefs* TSKNLocalCursor::GetIndexDefs() {
    if (FIndexDefs) RefreshIndexDefs();
    return FIndexDefs.get();
}

void TSKNLocalCursor::AddIndex(TSKNIndexDef* IndexDef) {
    TSKNTableData& Table = RequireTableData(ecLocalAddIndexWithoutTable);
    // Duplicate names are checked against the cursor's copy, not the table's own list.
    if (FIndexDefs && FIndexDefs->GetIndexDefByName(IndexDef->Name()) != nullptr)
        throw ESKNException(ecLocalAddedIndexExists,
                            "Cannot create index '%s'. Index already exists", {IndexDef->Name()});
    // After the table adds the index, both the index copy and the constraint copy are rebuilt from
    // the table.
    Table.AddIndex(*IndexDef, this);
    RefreshIndexDefs();
    RefreshConstraintDefs();
}

bool TSKNLocalCursor::SortRecords(TSKNIndexDef* IndexDef) {
    // A null IndexDef answers false before any table is required.
    return IndexDef && RequireTableData(ecLocalAddIndexWithoutTable).SortRecords(*IndexDef, this);
}

bool TSKNLocalCursor::DeferIndexBuilds() {
    // With no table object attached, the next three calls answer false or do nothing instead of
    // raising.
    return LTableData != nullptr && LTableData->DeferIndexBuilds(this);
}

bool TSKNLocalCursor::TakePagesInRuns(int32_t Pages) {
    return LTableData != nullptr && LTableData->TakePagesInRuns(Pages);
}

void TSKNLocalCursor::BuildDeferredIndexes() {
    if (LTableData != nullptr) LTableData->BuildDeferredIndexes(this);
}

void TSKNLocalCursor::DeleteIndex(const std::string& Name) {
    TSKNTableData& Table = RequireTableData(ecLocalDeleteIndexWithoutTable);
    // The name is looked up in the cursor's copy, and the table deletes the index by that
    // definition's object ID.
    const TSKNIndexDef* Def = FIndexDefs ? FIndexDefs->GetIndexDefByName(Name) : nullptr;
    if (Def == nullptr)
        throw ESKNException(ecLocalDeletedIndexNotFound,
                            "Cannot delete index '%s'. Index not found", {Name});
    Table.DeleteIndex(Def->ObjectID(), this);
    RefreshIndexDefs();
    RefreshConstraintDefs();
}

void TSKNLocalCursor::DeleteAllIndexes() {
    RequireTableData(ecLocalDeleteAllIndexesWithoutTable).DeleteAllIndexes(this);
    RefreshIndexDefs();
    RefreshConstraintDefs();
}

// Rewrites the caller's list in place. A name that is already a physical field stays. A visible
// name with FieldNoReference 3 becomes the name of physical field 3. Unknown names and
// out-of-range references are left as they are, for the table to judge.
void TSKNLocalCursor::ResolveVisibleNames(TStrings& FieldNamesList) const {
    if (!FVisibleFieldDefs) return;
    for (int32_t i = 0; i < FieldNamesList.Count(); ++i) {
        const std::string Name = FieldNamesList.Strings(i);
        if (FFieldDefs && FFieldDefs->GetDefNumberByName(Name) >= 0) continue;
        const TSKNFieldDef* Visible = FVisibleFieldDefs->GetFieldDefByName(Name);
        if (Visible == nullptr || !FFieldDefs) continue;
        const int32_t PhysicalNo = Visible->FieldNoReference();
        if (PhysicalNo < 0 || PhysicalNo >= FFieldDefs->GetCount()) continue;
        FieldNamesList.SetStrings(i, FFieldDefs->GetFieldDef(PhysicalNo)->Name());
    }
}

std::string TSKNLocalCursor::FindOrCreateIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                               TStrings& CaseSensitivityList, bool& IsCreated) {
    TSKNTableData& Table = RequireTableData(ecLocalFindOrCreateIndexWithoutTable);
    ResolveVisibleNames(FieldNamesList);
    std::string Name =
        Table.FindOrCreateIndex(this, FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
    // Refreshed because the call may have created a new index; IndexExists changes nothing and
    // does not refresh.
    RefreshIndexDefs();
    return Name;
}

std::string TSKNLocalCursor::CreateViewIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                             TStrings& CaseSensitivityList, int64_t Limit,
                                             int64_t* Held) {
    TSKNTableData& Table = RequireTableData(ecLocalFindOrCreateIndexWithoutTable);
    ResolveVisibleNames(FieldNamesList);
    std::string Name =
        Table.CreateViewIndex(this, FieldNamesList, AscDescList, CaseSensitivityList, Limit, Held);
    RefreshIndexDefs();
    return Name;
}

bool TSKNLocalCursor::IndexExists(TStrings& FieldNamesList, TStrings& AscDescList,
                                  TStrings& CaseSensitivityList) {
    TSKNTableData& Table = RequireTableData(ecLocalIndexExistsWithoutTable);
    ResolveVisibleNames(FieldNamesList);
    return Table.IndexExists(this, FieldNamesList, AscDescList, CaseSensitivityList);
}

// ---- Records and navigation -----------------------------------------------------------------

namespace {

// Whether CopyFieldValue copies the field as bytes (neither a BLOB, one base type and size),
// and where they lie.
bool ByteCopyOf(int32_t SourceNo, const TSKNFieldDef& SourceDef, int32_t DestNo,
                const TSKNFieldDef& DestDef, TSKNFieldByteCopy& Copy) {
    // A BLOB is never copied as bytes, because its bytes are a reference into its own table's
    // storage. Other fields are copied as bytes only when the base type and the in-memory size
    // match exactly.
    if (IsBlobBaseFieldType(SourceDef.BaseFieldType()) ||
        SourceDef.BaseFieldType() != DestDef.BaseFieldType() ||
        SourceDef.MemoryDataSize() != DestDef.MemoryDataSize())
        return false;
    Copy.SourceNo = SourceNo;
    Copy.DestNo = DestNo;
    Copy.SourceOffset = SourceDef.MemoryOffset();
    Copy.DestOffset = DestDef.MemoryOffset();
    Copy.Size = SourceDef.MemoryDataSize();
    return true;
}

}  // namespace

void TSKNFieldByteCopy::Apply(const uint8_t* Source, uint8_t* Dest) const {
    // The null flag is always copied. The data bytes are copied only for a non-null value, so a
    // null destination keeps whatever bytes it held.
    if (IsFieldNull(SourceNo, Source)) {
        SetFieldNull(true, DestNo, Dest);
        return;
    }
    SetFieldNull(false, DestNo, Dest);
    std::memcpy(Dest + DestOffset, Source + SourceOffset, static_cast<size_t>(Size));
}

void TSKNLocalCursor::CopiedFieldNumbers(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                                         const TSKNCursor* DestCursor, int32_t& SourceNo,
                                         int32_t& DestNo) const {
    // With DirectAccess the source number is physical; otherwise it is a visible number mapped
    // through FieldNoReference. For example, visible field 2 with reference 5 gives SourceNo 5.
    // The destination number is always visible.
    const TSKNFieldDefs* Source = DirectAccess ? FFieldDefs.get() : FVisibleFieldDefs.get();
    // A missing list counts as zero fields, so every field number is out of range and raises.
    const int32_t SourceCount = Source ? Source->GetCount() : 0;
    if (SrcFieldNo < 0 || SrcFieldNo >= SourceCount)
        throw ESKNException(ecLocalCopySourceFieldNoInvalid, InvalidFieldNumberMessage,
                            {SrcFieldNo, SourceCount});
    const TSKNFieldDefs* Dest = DestCursor ? DestCursor->VisibleFieldDefs() : nullptr;
    const int32_t DestCount = Dest ? Dest->GetCount() : 0;
    if (DestFieldNo < 0 || DestFieldNo >= DestCount)
        throw ESKNException(ecLocalCopyDestFieldNoInvalid, InvalidFieldNumberMessage,
                            {DestFieldNo, DestCount});
    SourceNo = DirectAccess ? SrcFieldNo : Source->GetFieldDef(SrcFieldNo)->FieldNoReference();
    DestNo = Dest->GetFieldDef(DestFieldNo)->FieldNoReference();
}

bool TSKNLocalCursor::FindFieldByteCopy(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                                        const TSKNCursor& DestCursor,
                                        TSKNFieldByteCopy& Copy) const {
    int32_t SourceNo = -1;
    int32_t DestNo = -1;
    // Raises the same range errors as CopyFieldValue, but reads no record: it only plans the copy.
    CopiedFieldNumbers(SrcFieldNo, DirectAccess, DestFieldNo, &DestCursor, SourceNo, DestNo);
    if (!FFieldDefs || DestCursor.FieldDefs() == nullptr) return false;
    return ByteCopyOf(SourceNo, *FFieldDefs->GetFieldDef(SourceNo), DestNo,
                      *DestCursor.FieldDefs()->GetFieldDef(DestNo), Copy);
}

void TSKNLocalCursor::CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                                     TSKNCursor* DestCursor) {
    int32_t SourceNo = -1;
    int32_t DestNo = -1;
    CopiedFieldNumbers(SrcFieldNo, DirectAccess, DestFieldNo, DestCursor, SourceNo, DestNo);
    if (LTableData == nullptr || FCurrentRecordBuffer == nullptr || !FFieldDefs)
        throw ESKNException(ecLocalCopySourceWithoutRecord, SKNNilPointerMessage);
    uint8_t* DestBuffer = DestCursor->CurrentRecordBuffer();
    if (DestBuffer == nullptr || DestCursor->FieldDefs() == nullptr)
        throw ESKNException(ecLocalCopyDestWithoutRecord, SKNNilPointerMessage);

    const TSKNFieldDef& SourceDef = *FFieldDefs->GetFieldDef(SourceNo);
    const TSKNFieldDef& DestDef = *DestCursor->FieldDefs()->GetFieldDef(DestNo);
    TSKNFieldByteCopy Copy;
    // Cases are tried in order: a byte copy, then a null source, then a BLOB, and finally a copy
    // through a value.
    if (ByteCopyOf(SourceNo, SourceDef, DestNo, DestDef, Copy)) {
        Copy.Apply(FCurrentRecordBuffer, DestBuffer);
        return;
    }
    if (IsFieldNull(SourceNo, FCurrentRecordBuffer)) {
        SetFieldNull(true, DestNo, DestBuffer);
        return;
    }
    const bool SourceIsBLOB = IsBlobBaseFieldType(SourceDef.BaseFieldType());
    if (SourceIsBLOB) {
        // A BLOB field holds a reference into its table's storage, which only a BLOB field of
        // the destination table can take.
        auto* DestLocal = dynamic_cast<TSKNLocalCursor*>(DestCursor);
        if (!IsBlobBaseFieldType(DestDef.BaseFieldType()))
            throw ESKNException(ecLocalCopyBLOBIntoNonBLOB,
                                "Cannot copy BLOB field '%s' into field '%s'",
                                {SourceDef.Name(), DestDef.Name()});
        if (DestLocal == nullptr || DestLocal->LTableData == nullptr)
            throw ESKNException(ecLocalCopyDestWithoutRecord, SKNNilPointerMessage);
        // The source's BLOB data is fetched straight from its table and handed to the destination
        // table. Value's destructor frees the fetched data afterwards, also when SetDirectBlobData
        // throws.
        TDirectBLOB Value(*LTableData, this, SourceNo, FCurrentRecordBuffer);
        DestLocal->LTableData->SetDirectBlobData(DestLocal, DestNo, DestBuffer, Value.Descriptor,
                                                 Value.Data);
        return;
    }
    TSKNVariant Value;
    // The original field numbers are used here, so the source and destination cursors do any
    // conversion through their own value routines.
    GetFieldValue(Value, SrcFieldNo, DirectAccess);
    DestCursor->SetFieldValue(Value, DestFieldNo, false);
}

void TSKNLocalCursor::InternalInitRecord(uint8_t* RecordBuffer, bool InsertMode) {
    const int32_t Count = FFieldDefs ? FFieldDefs->GetCount() : 0;
    const int32_t Bitmap = NullBitmapSize(Count);
    const int32_t Size = FFieldDefs ? FFieldDefs->GetMemoryRecordBufferSize() : 0;
    // Every bit of the null bitmap is set and the rest of the buffer is zeroed. Defaults are
    // applied only when inserting, only for a cursor that is not temporary, and only with a field
    // manager.
    std::memset(RecordBuffer, 0xFF, static_cast<size_t>(Bitmap));
    if (Size > Bitmap) std::memset(RecordBuffer + Bitmap, 0, static_cast<size_t>(Size - Bitmap));
    if (InsertMode && !FTemporary && LTableData && LTableData->FieldManager())
        LTableData->FieldManager()->ApplyDefaultValuesToRecordBuffer(FSession, RecordBuffer);
}

int32_t TSKNLocalCursor::InitRecordBytes() const {
    const int32_t Count = FFieldDefs ? FFieldDefs->GetCount() : 0;
    const int32_t Size = FFieldDefs ? FFieldDefs->GetMemoryRecordBufferSize() : 0;
    // The same extent InternalInitRecord writes: the bitmap bytes plus the rest of the buffer,
    // which is the larger of the two sizes.
    return std::max(NullBitmapSize(Count), Size);
}

void TSKNLocalCursor::FreeRecordBuffer(uint8_t*& Buffer) {
    // The table object drops the buffer's BLOB cache entries before the memory is freed, whenever
    // a table is attached.
    if (LTableData && Buffer) LTableData->ClearBlobsCacheInRecordBuffer(Buffer);
    TSKNCursor::FreeRecordBuffer(Buffer);
}

void TSKNLocalCursor::CopyRecordBuffer(const uint8_t* Source, uint8_t* Dest) {
    TSKNCursor::CopyRecordBuffer(Source, Dest);
    // The plain byte copy is followed by OwnBLOBsOfCopy on the destination whenever a table object
    // is attached.
    if (LTableData) LTableData->OwnBLOBsOfCopy(Dest);
}

int64_t TSKNLocalCursor::GetRecordCount() {
    // All four counting calls share one native error when no table object is attached.
    return RequireTableData(ecLocalRecordCountWithoutTable).GetRecordCount(this);
}

int64_t TSKNLocalCursor::EstimateRecordCount() {
    return RequireTableData(ecLocalRecordCountWithoutTable).EstimateRecordCount(this);
}

int64_t TSKNLocalCursor::SampleRecordCount(int32_t Samples) {
    return RequireTableData(ecLocalRecordCountWithoutTable).SampleRecordsInView(this, Samples);
}

int64_t TSKNLocalCursor::EstimateRecordCount(int32_t& ScanIndexID) {
    return RequireTableData(ecLocalRecordCountWithoutTable).EstimateRecordCount(this, &ScanIndexID);
}

TSKNGetRecordResult TSKNLocalCursor::GetRecordBuffer(TSKNGetRecordMode GetRecordMode) {
    // The table data takes the database's lock for the read itself.
    return RequireTableData(ecLocalGetRecordWithoutTable).GetRecordBuffer(this, GetRecordMode);
}

void TSKNLocalCursor::SetRecNo(int64_t Value) {
    RequireTableData(ecLocalSetRecNoWithoutTable).SetRecNo(this, Value);
}

int64_t TSKNLocalCursor::GetRecNo() {
    return RequireTableData(ecLocalGetRecNoWithoutTable).GetRecNo(this);
}

int32_t TSKNLocalCursor::CompareRecordsOrder(const TSKNPageItemID& RecordID1,
                                             const TSKNPageItemID& RecordID2) {
    TSKNTableData& Table = RequireTableData(ecLocalCompareOrderWithoutTable);
    // With an index applied, both records are read into scratch buffers and compared by that
    // index; only a tie falls back to the record IDs.
    if (FIndexID != -1) {
        int32_t ByIndex = 0;
        {
            TComparedRecords Records(*this);
            for (int Which = 0; Which < 2; ++Which) {
                SetCurrentRecordBuffer(Which == 0 ? Records.A : Records.B);
                CurrentRecordID = Which == 0 ? RecordID1 : RecordID2;
                // Both boundary flags are cleared before each read, which is made at the record ID
                // just set.
                FirstPosition = false;
                LastPosition = false;
                // A record that cannot be read sorts first when it is the first argument and last
                // when it is the second. The early return still restores the cursor through
                // Records' destructor.
                if (GetRecordBuffer(grmCurrent) != grrOK) return Which == 0 ? -1 : 1;
            }
            const auto* Def = static_cast<const TSKNIndexDef*>(
                FIndexDefs ? FIndexDefs->GetDefByObjectId(FIndexID) : nullptr);
            // If the index definition is missing from the copy, the comparison uses 0 columns.
            const int32_t Columns = Def ? Def->ColumnCount() : 0;
            ByIndex = Table.IndexManager()->OpenIndex(FIndexID)->CompareRecordBuffersByIndex(
                Records.A, Records.B, Columns);
        }
        // The index's answer is reduced to -1 or 1; zero falls through to physical order.
        if (ByIndex != 0) return ByIndex < 0 ? -1 : 1;
    }
    // Physical order compares the page first, then the item: IDs (3,7) and (3,9) tie on page 3 and
    // give -1 because 7 is less than 9.
    const int32_t ByPage = CompareSigned(RecordID1.PageNo, RecordID2.PageNo);
    return ByPage != 0 ? ByPage : CompareSigned(RecordID1.PageItemNo, RecordID2.PageItemNo);
}

void TSKNLocalCursor::InternalFirst() {
    // Only the boundary flags are set here; no record is read until the next GetRecordBuffer.
    FirstPosition = true;
    LastPosition = false;
}

void TSKNLocalCursor::InternalLast() {
    FirstPosition = false;
    LastPosition = true;
}

int64_t TSKNLocalCursor::LastAutoincValue(int32_t FieldNo) {
    // The session is passed along with the field number to the table object's LastAutoincValue.
    return RequireTableData(ecLocalLastAutoincWithoutTable).LastAutoincValue(FieldNo, FSession);
}
