// The table component's maintenance: creating, deleting, emptying and renaming the table,
// renaming a field, adding or dropping indexes and restructuring the table. The definitions a
// table is created from are checked here, before the engine sees them, so a bad one names the
// field and the table. A restructure parks the records under a unique name while the new
// structure takes the table's name, so a failure can always give the old table back.

#include <memory>
#include <string>

#include "engine/components/database.h"
#include "engine/components/definitions.h"
#include "engine/components/kept_tables.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/record_transfer.h"
#include "engine/components/table.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/core/metadata.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/definitions.h"
#include "platform/os/format.h"

namespace {

constexpr const char* SInTransactionMessage =
    "Cannot perform '%s' operation on a database in transaction";
// The exclusive table lock an index change waits for.
constexpr int32_t AddIndexLockTries = 50;
// Passed with AddIndexLockTries to the lock guard in AddIndex; when the guard still has no lock,
// AddIndex throws ecTableAddIndexNotExclusive and the index is not added.
constexpr int32_t AddIndexLockDelay = 100;
// The size a GUID column keeps its braced text in.
constexpr int32_t GuidFieldSize = 38;

// Types whose columns need a size.
bool NeedsSize(TSKNAdvancedFieldType DataType) {
    // GUID is added explicitly, so a GUID definition whose Size is still 0 would be refused by
    // CheckAdvFieldDefs. CreateTable sets 38 beforehand on either path, through SetGuidFieldSizes
    // or PrepareAdvFieldDefs.
    return IsSizedAdvancedFieldType(DataType) || DataType == aftGuid;
}

// A null of Type for a value whose text is empty, else the value converted to Type.
void ConvertRangeValue(TSKNVariant& Value, TSKNBaseFieldType Type) {
    // An empty text becomes a typed null rather than a conversion of "": for example, a MinValue
    // of "" on an integer field ends up as a null integer, not as an attempt to read "" as a
    // number.
    if (Value.IsNull() || Value.AsAnsiString().empty())
        Value.Clear(Type);
    else
        Value.SetDataType(Type);
}

// Wraps DefaultValueIsExpression so that PrepareAdvFieldDefs can go on through the remaining
// definitions even when this test throws.
bool IsExpressionDefault(const TSKNVariant& Value) {
    try {
        return DefaultValueIsExpression(Value);
    } catch (...) {
        // A default the test cannot read is taken as a plain value.
        return false;
    }
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------------

std::unique_ptr<TSKNLocalCursor> TSKNTable::NewMaintenanceCursor() {
    // A stored table's maintenance needs it to itself: kept statements let go of theirs.
    if (!FTemporary) SKNReleaseKeptTables();
    auto Cursor = std::make_unique<TSKNLocalCursor>();
    SetUpTableCursor(*Cursor);
    // Writable and exclusive, so create, delete, empty and rename run with the table held by this
    // cursor alone.
    Cursor->SetReadOnly(false);
    Cursor->SetExclusive(true);
    Cursor->SetIsRepairing(false);
    return Cursor;
}

// With no database object there is nothing to test, and the call passes. Code lets each operation
// raise its own error number, while all of them share one message format.
void TSKNTable::RequireNoTransaction(int32_t Code, const char* Operation) const {
    const TSKNDatabase* Database = this->Database();
    if (Database != nullptr && Database->InTransaction())
        throw ESKNException(Code, SInTransactionMessage, {Operation});
}

// ---- Definitions a table is created from ---------------------------------------------------

void TSKNTable::SetGuidFieldSizes() {
    // Used only when CreateTable is given plain FieldDefs: every GUID field gets size 38 before
    // the conversion, so its advanced copy passes the size check.
    for (int i = 0; i < FieldDefs().Count(); ++i)
        if (FieldDefs().Items(i)->DataType() == TFieldType::ftGuid)
            FieldDefs().Items(i)->SetSize(GuidFieldSize);
}

void TSKNTable::PrepareAdvFieldDefs() {
    for (int32_t i = 0; i < AdvFieldDefs().Count(); ++i) {
        TSKNAdvFieldDef& Def = *AdvFieldDefs().GetDef(i);
        const TSKNBaseFieldType Base = AdvancedToBaseFieldType(Def.DataType);
        // A non-null default with empty text becomes a typed null. An expression default is left
        // untouched, so its text is not converted to the column type. Any other default is
        // converted to the base type.
        if (!Def.DefaultValue.IsNull() && Def.DefaultValue.AsAnsiString().empty())
            Def.DefaultValue.Clear(Base);
        else if (!IsExpressionDefault(Def.DefaultValue))
            Def.DefaultValue.SetDataType(Base);
        ConvertRangeValue(Def.MinValue, Base);
        ConvertRangeValue(Def.MaxValue, Base);
        // Sizes are kept only for string and byte types; for example, an integer field given Size
        // 10 ends up with Size 0.
        if (Def.Size != 0 && !IsStringBaseFieldType(Base) && Base != bftBytes &&
            Base != bftVarBytes)
            Def.Size = 0;
        // Comes after the zeroing, so a GUID keeps 38 whatever its base type and whatever size it
        // was given.
        if (Def.DataType == aftGuid) Def.Size = GuidFieldSize;
    }
}

// Stops at the first bad definition. Each error names the table and either the field's position
// (when the name is missing) or its name.
void TSKNTable::CheckAdvFieldDefs() {
    const TSKNAdvFieldDefs& Defs = AdvFieldDefs();
    for (int32_t i = 0; i < Defs.Count(); ++i) {
        const TSKNAdvFieldDef& Def = *Defs.GetDef(i);
        if (Def.Name.empty())
            throw ESKNException(ecTableFieldNameMissing,
                                "Missing field name. FieldNo=%d, table '%s'", {i, FTableName});
        // A sized type with Size 0 or less is refused; for example, a string field declared with
        // size 0.
        if (NeedsSize(Def.DataType) && Def.Size <= 0)
            throw ESKNException(
                ecTableFieldSizeInvalid, "Cannot create table '%s' with field: %s %s(%d)",
                {FTableName, Def.Name, BaseFieldTypeName(AdvancedToBaseFieldType(Def.DataType)),
                 Def.Size});
        // The mode is checked only for blob fields with a compression algorithm set. Modes 0 and
        // 10 are refused; with caNone, any mode passes.
        if (IsBlobAdvancedFieldType(Def.DataType) && Def.BLOBCompressionAlgorithm != caNone &&
            (Def.BLOBCompressionMode < 1 || Def.BLOBCompressionMode > 9))
            throw ESKNException(ecTableBlobCompressionModeInvalid,
                                "Invalid BlobCompressionMode (must be in 1..9 range) for blob "
                                "field '%s'. Cannot create table '%s'",
                                {Def.Name, FTableName});
    }
}

void TSKNTable::CheckDefinitionNames() {
    TSKNAdvFieldDefs& Fields = AdvFieldDefs();
    // CreateTable calls this only for stored tables, so names on temporary tables are not tested
    // against the code page.
    for (int32_t i = 0; i < Fields.Count(); ++i) CheckNameFitsCodePage(Fields.GetDef(i)->Name);
    TSKNAdvIndexDefs& Indexes = AdvIndexDefs();
    for (int32_t i = 0; i < Indexes.Count(); ++i) CheckNameFitsCodePage(Indexes.GetDef(i)->Name);
}

void TSKNTable::SetDefaultIndexedSizes() {
    for (int32_t i = 0; i < AdvIndexDefs().Count(); ++i) {
        TSKNAdvIndexDef& AdvIndex = *AdvIndexDefs().GetDef(i);
        TSKNIndexDef Index;
        // The advanced index is turned into an engine index definition so that its columns can be
        // walked with their indexed sizes.
        AdvIndexDefToIndexDef(AdvIndex, Index, FieldDefs());
        bool Changed = false;
        for (int32_t c = 0; c < Index.ColumnCount(); ++c) {
            TSKNIndexColumn& Column = *Index.GetIndexColumn(c);
            const TSKNAdvFieldDef* Field = AdvFieldDefs().Find(Column.FieldName());
            // A column whose field is not found among the advanced definitions is treated as
            // sized.
            const bool Sized = Field == nullptr || IsSizedAdvancedFieldType(Field->DataType);
            // An explicit size survives only on a sized field. For example, a string column with
            // 40 keeps 40; a string column with 0, or an integer column with 20, gets
            // SKNDefaultMaxIndexedSize.
            if (Column.MaxIndexedSize() > 0 && Sized) continue;
            if (Column.MaxIndexedSize() == SKNDefaultMaxIndexedSize) continue;
            Column.SetMaxIndexedSize(SKNDefaultMaxIndexedSize);
            Changed = true;
        }
        // Written back only when a column changed, so indexes that already agree are left as they
        // were given.
        if (Changed) EngineIndexDefToAdvIndexDef(Index, AdvIndex);
    }
}

// ---- Create, delete, empty, rename ---------------------------------------------------------

void TSKNTable::CreateTable() {
    CheckInactive();
    RequireTableName();
    TDBFlagGuard Flag(*this, SKNDBFlagTableMaintenance);
    std::unique_ptr<TSKNLocalCursor> Cursor = NewMaintenanceCursor();
    AddPersistentFieldDefs();
    // Whichever collection is filled becomes the source. Empty advanced definitions are built from
    // FieldDefs; otherwise the advanced ones are prepared, checked and copied back, so both
    // collections describe the same fields.
    if (AdvFieldDefs().Count() == 0) {
        SetGuidFieldSizes();
        FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
        CheckAdvFieldDefs();
    } else {
        PrepareAdvFieldDefs();
        CheckAdvFieldDefs();
        AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    }
    // The same rule applies to indexes. Index sizes are set only once both index collections
    // agree.
    if (AdvIndexDefs().Count() == 0)
        IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
    else
        AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    SetDefaultIndexedSizes();
    if (!FTemporary) CheckDefinitionNames();
    // The engine definitions are built from the advanced collections only after every check has
    // passed.
    AdvIndexDefsToEngineIndexDefs(AdvIndexDefs(), *SKNIndexDefs(), FieldDefs());
    // Temporary tables keep no not-null or range constraints; their index constraints stay.
    AdvFieldDefsToEngineDefs(AdvFieldDefs(), *SKNFieldDefs(), *SKNIndexDefs(), Temporary(),
                             *SKNConstraintDefs());
    // Tested after all definition checks, so a bad definition is reported even inside a
    // transaction, ahead of the transaction error.
    RequireNoTransaction(ecTableCreateInTransaction, "CreateTable");
    Cursor->CreateTable(SKNFieldDefs(), SKNIndexDefs(), SKNConstraintDefs());
}

void TSKNTable::DeleteTable() {
    // Unlike CreateTable, which refuses an open table, this closes the open table first.
    if (Active()) Close();
    RequireTableName();
    TDBFlagGuard Flag(*this, SKNDBFlagTableMaintenance);
    std::unique_ptr<TSKNLocalCursor> Cursor = NewMaintenanceCursor();
    RequireNoTransaction(ecTableDeleteInTransaction, "DeleteTable");
    Cursor->DeleteTable();
}

void TSKNTable::EmptyTable() {
    CheckInactive();
    TDBFlagGuard Flag(*this, SKNDBFlagTableMaintenance);
    // The cursor is destroyed at the end of this statement, while the flag guard lasts until the
    // method returns.
    NewMaintenanceCursor()->EmptyTable();
}

void TSKNTable::RenameTable(const std::string& NewTableName) {
    CheckInactive();
    RequireTableName();
    {
        // The scope ends the guard and the cursor before the name changes. If the engine rename
        // throws, this object keeps its old name.
        TDBFlagGuard Flag(*this, SKNDBFlagTableMaintenance);
        std::unique_ptr<TSKNLocalCursor> Cursor = NewMaintenanceCursor();
        RequireNoTransaction(ecTableRenameInTransaction, "RenameTable");
        Cursor->RenameTable(NewTableName);
    }
    SetTableName(NewTableName);
}

void TSKNTable::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
    CheckInactive();
    // Opened exclusively for the change, then closed and given its own setting back.
    struct TExclusiveOpening {
        TSKNTable& Table;
        bool WasExclusive;
        // Runs on both normal exit and a throw. A failing Close is swallowed, so FExclusive is
        // always restored.
        ~TExclusiveOpening() {
            try {
                Table.Close();
            } catch (...) {
            }
            Table.FExclusive = WasExclusive;
        }
    } Opening{*this, FExclusive};
    FExclusive = true;
    Open();
    RequireNoTransaction(ecTableRenameFieldInTransaction, "RenameField");
    // The engine keeps the names in the code page.
    Handle()->RenameField(CheckedEngineName(FieldName), CheckedEngineName(NewFieldName));
}

// ---- Indexes -------------------------------------------------------------------------------

TSKNCursor& TSKNTable::IndexMaintenanceCursor(std::unique_ptr<TSKNLocalCursor>& Temporary,
                                              bool PositionChanges) {
    // An open table's own handle is used, which requires browse mode. Otherwise a cursor is opened
    // into Temporary, which the caller owns until its scope ends.
    if (Handle() != nullptr) {
        CheckBrowseMode();
        if (PositionChanges) CursorPosChanged();
        return *Handle();
    }
    Temporary = OpenTableCursor();
    return *Temporary;
}

void TSKNTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                         const std::string& DescFields, const std::string& CaseInsFields) {
    if (!FTemporary) SKNReleaseKeptTables();
    if (Name.empty())
        throw ESKNException(ecTableAddIndexNameEmpty, "Invalid index name '%s'", {""});
    if (Fields.empty())
        throw ESKNException(ecTableAddIndexFieldsEmpty, "Cannot find index field '%s'", {""});
    if (!FTemporary) CheckNameFitsCodePage(Name);
    // Refreshed so that BuildIndexDef resolves the field names against the current fields.
    FieldDefs().Update();
    TDBFlagGuard Flag(*this, SKNDBFlagIndexMaintenance);
    std::unique_ptr<TSKNLocalCursor> Temporary;
    TSKNCursor& Cursor = IndexMaintenanceCursor(Temporary, true);
    RequireNoTransaction(ecTableAddIndexInTransaction, "AddIndex");
    TSKNIndexDef Index;
    BuildIndexDef(Index, Name, Fields, FieldDefs(), "", CaseInsFields, DescFields, false, Options);
    Cursor.InternalInitFieldDefs();
    {
        // The exclusive lock is held only for the engine call and is released when this scope
        // ends.
        TTableLockGuard Lock(Cursor, ltX, AddIndexLockTries, AddIndexLockDelay);
        if (!Lock.Locked())
            throw ESKNException(ecTableAddIndexNotExclusive,
                                "Cannot access table '%s' in exclusive mode. Table is open by "
                                "another user",
                                {FTableName});
        Cursor.AddIndex(&Index);
    }
    // Marked stale so the IndexDefs collection is read again and then includes the new index.
    IndexDefs().SetUpdated(false);
}

bool TSKNTable::SortRecords(const std::string& Fields, const std::string& DescFields,
                            const std::string& CaseInsFields) {
    // Only a temporary table with an open handle and a non-empty field list is sorted; in any
    // other case nothing happens and the result is false.
    if (!FTemporary || Handle() == nullptr || Fields.empty()) return false;
    TSKNIndexDef Key;
    MakeSortKey(Key, Fields, DescFields, CaseInsFields);
    return SortRecords(Key);
}

void TSKNTable::MakeSortKey(TSKNIndexDef& Key, const std::string& Fields,
                            const std::string& DescFields, const std::string& CaseInsFields) {
    FieldDefs().Update();
    // The key is named SORTED_RECORDS and built with no index options.
    BuildIndexDef(Key, "SORTED_RECORDS", Fields, FieldDefs(), "", CaseInsFields, DescFields, false,
                  {});
}

bool TSKNTable::SortRecords(TSKNIndexDef& Key) {
    if (!FTemporary || Handle() == nullptr || Key.ColumnCount() == 0) return false;
    CheckBrowseMode();
    CursorPosChanged();
    // If the engine refuses, the result is false and First is not called; on success the table
    // moves to its first record.
    if (!Handle()->SortRecords(&Key)) return false;
    First();
    return true;
}

void TSKNTable::DeleteIndex(const std::string& Name) {
    if (!FTemporary) SKNReleaseKeptTables();
    TDBFlagGuard Flag(*this, SKNDBFlagIndexMaintenance);
    std::unique_ptr<TSKNLocalCursor> Temporary;
    // Unlike AddIndex, the record position is not marked as changed here.
    TSKNCursor& Cursor = IndexMaintenanceCursor(Temporary, false);
    RequireNoTransaction(ecTableDeleteIndexInTransaction, "DeleteIndex");
    Cursor.InternalInitFieldDefs();
    Cursor.DeleteIndex(Name);
    IndexDefs().SetUpdated(false);
}

void TSKNTable::DeleteAllIndexes() {
    TDBFlagGuard Flag(*this, SKNDBFlagIndexMaintenance);
    std::unique_ptr<TSKNLocalCursor> Temporary;
    TSKNCursor& Cursor = IndexMaintenanceCursor(Temporary, false);
    RequireNoTransaction(ecTableDeleteAllIndexesInTransaction, "DeleteAllIndexes");
    Cursor.InternalInitFieldDefs();
    Cursor.DeleteAllIndexes();
    IndexDefs().SetUpdated(false);
}

// ---- Restructure ---------------------------------------------------------------------------

bool TSKNTable::RestructureTable() {
    std::string Log;
    return RestructureTable(Log);
}

bool TSKNTable::RestructureTable(std::string& Log) {
    CheckInactive();
    {
        // Refused as a whole before the rename, which would refuse it under its own name.
        TDBFlagGuard Flag(*this, SKNDBFlagTableMaintenance);
        // The guard is dropped before RenameTable, which takes its own.
        RequireNoTransaction(ecTableRestructureInTransaction, "RestructureTable");
    }
    bool Continue = true;
    const std::string OldName = FTableName;
    // The records wait under a name no other table has while the new structure takes the old.
    RenameTable(MakeUniqueName("OLD_" + OldName + "_"));
    try {
        // The new table takes OldName and is built from the restructure definitions.
        std::unique_ptr<TSKNTable> NewTable = NewRestructuredTable(OldName);
        try {
            NewTable->CreateTable();
        } catch (const Exception& E) {
            Log += Format("Error restructuring table. Cannot create table due to error: %s\r\n",
                          {E.Message()});
            UndoRestructure(OldName);
            // A creation refused for being in a transaction is raised again as the restructure's
            // own error. Every other creation failure is only logged and gives false.
            const auto* Engine = dynamic_cast<const ESKNException*>(&E);
            if (Engine != nullptr && Engine->NativeError == ecTableCreateInTransaction)
                throw ESKNException(ecTableRestructureInTransaction, SInTransactionMessage,
                                    {"RestructureTable"});
            return false;
        }
        // When the copy fails, the new table is deleted and the parked records take their name
        // back.
        if (!CopyIntoRestructuredTable(*NewTable, Continue, Log)) {
            NewTable->DeleteTable();
            RenameTable(OldName);
            return false;
        }
    } catch (...) {
        UndoRestructure(OldName);
        throw;
    }
    bool Result = true;
    try {
        // The copy succeeded, so the parked table is dropped. If this fails, the new table stays
        // in place, the failure is logged and the result is false.
        DeleteTable();
    } catch (const Exception& E) {
        Log += Format("Error restructuring table. Cannot delete table due to error: %s\r\n",
                      {E.Message()});
        Result = false;
    }
    // This object then refers to the new table under the old name.
    SetTableName(OldName);
    return Result;
}

std::unique_ptr<TSKNTable> TSKNTable::NewRestructuredTable(const std::string& TableName) {
    // The new table is a separate object. It copies the session, the database, and the in-memory
    // and temporary settings.
    auto NewTable = std::make_unique<TSKNTable>(nullptr);
    NewTable->SetSessionName(SessionName());
    NewTable->SetDatabaseName(DatabaseName());
    if (InMemory()) NewTable->SetInMemory(true);
    if (FTemporary) NewTable->SetTemporary(true);
    NewTable->SetTableName(TableName);
    NewTable->AdvFieldDefs().Assign(RestructureFieldDefs());
    NewTable->AdvIndexDefs().Assign(RestructureIndexDefs(), false);
    return NewTable;
}

bool TSKNTable::CopyIntoRestructuredTable(TSKNTable& NewTable, bool& Continue, std::string& Log) {
    NewTable.Open();
    // Only a local cursor handle is marked; any other handle is left as it is.
    CarryRecordsOverInto(NewTable);
    // Opening reads this table's structure into RestructureFieldDefs; the target structure,
    // whose object IDs tell which old field feeds which new one, goes back in its place.
    TSKNAdvFieldDefs Target;
    Target.Assign(RestructureFieldDefs());
    Open();
    RestructureFieldDefs().Assign(Target);
    const bool WasFiltered = Filtered();
    bool Copied = false;
    try {
        TransferBeforeRelay(TTransferOperation::Restructure);
        SetFiltered(false);
        // ByObjectID matches each old field to its new one by the object IDs in the restored
        // target definitions.
        Copied = TransferRecords(this, this, &NewTable, 99, 0,
                                 TransferProgressEvent(TTransferOperation::Restructure),
                                 /*ByObjectID=*/true, /*IgnoreErrors=*/false, Continue, Log);
    } catch (...) {
        // Clean-up errors are swallowed so that the transfer's own exception propagates after both
        // tables are closed.
        try {
            SetFiltered(WasFiltered);
            TransferAfterRelay(TTransferOperation::Restructure);
        } catch (...) {
        }
        NewTable.Close();
        Close();
        throw;
    }
    SetFiltered(WasFiltered);
    TransferAfterRelay(TTransferOperation::Restructure);
    NewTable.Close();
    Close();
    return Copied;
}

void TSKNTable::CarryRecordsOverInto(TSKNTable& Target) {
    if (auto* Carrier = dynamic_cast<TSKNLocalCursor*>(Target.Handle()))
        Carrier->SetCarriesRecordsOver(true);
}

void TSKNTable::UndoRestructure(const std::string& OldName) {
    // The same name means nothing was parked, so there is nothing to undo.
    if (FTableName == OldName) return;
    if (Active()) Close();
    const std::string WaitingName = FTableName;
    SetTableName(OldName);
    // Whatever now holds the old name, such as a partly created new table, is deleted before the
    // parked records take that name back.
    if (Exists()) DeleteTable();
    SetTableName(WaitingName);
    RenameTable(OldName);
}
