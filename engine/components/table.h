// The table component: a dataset over one named table of its database. It opens a local cursor
// on TableName, chooses the active index by name or by a field list, searches and restricts
// the records by key, and follows a master dataset through MasterSource and MasterFields.
// Key buffers carry a 6-byte header at the cursor's KeyOffset: byte 0 the modified flag,
// byte 1 the exclusive flag, bytes 2..5 the number of key fields given (0: all fields of the
// active index); the key values sit where the cursor's record layout puts the fields.
// The table is in dsSetKey only between SetKey (or one of its relatives) and Post or Cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/dataset.h"
#include "engine/components/record_transfer.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/lock_types.h"
#include "platform/db/data_link.h"
#include "platform/db/variant.h"

class TSKNLocalCursor;
class TStream;
class TStrings;

// ==== Data transfers (table_transfer.cpp) ====
// How BatchMove merges a source into the table, matching records by key.
enum TSKNBatchMoveType : uint8_t {
    bmtAppend,
    bmtAppendUpdate,
    bmtCopy,
    bmtDelete,
    bmtUpdate,
    bmtSynchronize
};
using TSKNDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
// The creation of an export's destination, done by the caller.
using TSKNCreateTableProc = std::function<void()>;
// ==== End of data transfers ====

// The reasons, besides an open cursor, for which a table holds its database open.
inline constexpr int SKNDBFlagTableMaintenance = 3;
inline constexpr int SKNDBFlagFieldDefinitions = 4;
inline constexpr int SKNDBFlagIndexMaintenance = 5;
inline constexpr int SKNDBFlagOpeningForRepair = 11;

// The key buffers of a table besides the current range (SKNRangeStartKeyBuffer and
// SKNRangeEndKeyBuffer of the dataset component).
inline constexpr int SKNLookupKeyBuffer = 0;
inline constexpr int SKNSetRangeStartKeyBuffer = 1;
inline constexpr int SKNSetRangeEndKeyBuffer = 2;
inline constexpr int SKNSavedKeyBuffer = 5;

// What SeekNearestKey found.
enum class TSKNKeySeek : uint8_t {
    Found,     // the table stands on the first record at or after the key
    PastEnd,   // no record of the view is there; the position is unchanged
    NotSought  // a value would not keep its value written as its column's type
};

// The shared table lock taken while records are resynchronised after a key search or a range
// change: tries and the delay between them in milliseconds.
inline constexpr int32_t SKNKeySearchLockTries = 900;
inline constexpr int32_t SKNKeySearchLockDelay = 100;

// Sets a reason for holding the database open and clears it again when it goes, unless it
// was set already (an outer step of the same kind clears it).
class TDBFlagGuard {
public:
    TDBFlagGuard(TSKNDataSet& DataSet, int Flag)
        : FDataSet(DataSet), FFlag(Flag), FWasSet(DataSet.DBFlag(Flag)) {
        FDataSet.SetDBFlag(FFlag, true);
    }
    ~TDBFlagGuard() {
        if (FWasSet) return;
        try {
            FDataSet.SetDBFlag(FFlag, false);
        } catch (...) {
        }
    }
    TDBFlagGuard(const TDBFlagGuard&) = delete;
    TDBFlagGuard& operator=(const TDBFlagGuard&) = delete;

private:
    TSKNDataSet& FDataSet;
    int FFlag;
    bool FWasSet;
};

// A table lock taken with the bounded retry (a later change of letter to XIRW after SIRW
// allowed) and given back when the guard goes; Locked tells whether it was had.
class TTableLockGuard {
public:
    TTableLockGuard(TSKNCursor& Cursor, TSKNLockType LockType, int32_t Tries, int32_t Delay)
        : FCursor(Cursor),
          FLockType(LockType),
          FLocked(Cursor.LockTable(LockType, Tries, Delay, /*AllowXIRWAfterSIRW=*/true)) {}
    ~TTableLockGuard() {
        if (!FLocked) return;
        try {
            FCursor.UnlockTable(FLockType, true);
        } catch (...) {
        }
    }
    TTableLockGuard(const TTableLockGuard&) = delete;
    TTableLockGuard& operator=(const TTableLockGuard&) = delete;

    bool Locked() const { return FLocked; }

private:
    TSKNCursor& FCursor;
    TSKNLockType FLockType;
    bool FLocked;
};

class TSKNTable : public TSKNDataSet {
public:
    explicit TSKNTable(TComponent* AOwner);
    ~TSKNTable() override;

    // ---- Properties ----
    const std::string& TableName() const { return FTableName; }
    // While reading a form only stores; otherwise a different name (letter case counts) needs
    // the table closed.
    void SetTableName(const std::string& Value);
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value);
    bool Temporary() const { return FTemporary; }
    // Needs the table closed; true also names the database "TEMP".
    void SetTemporary(bool Value);
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
    // IndexName and IndexFieldNames share one setting: each reads empty while the other is
    // in use.
    std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
    void SetIndexName(const std::string& Value) { SelectIndex(Value, false); }
    std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
    void SetIndexFieldNames(const std::string& Value) { SelectIndex(Value, !Value.empty()); }
    // False when DatabaseName is empty or anything fails; never raises.
    bool Exists();
    TDataSource* MasterSource() { return FMasterLink->DataSource(); }
    // "Circular datalinks are not allowed" when the table is already linked to Value.
    void SetMasterSource(TDataSource* Value);
    const std::string& MasterFields() const { return FMasterLink->FieldNames(); }
    void SetMasterFields(const std::string& Value) { FMasterLink->SetFieldNames(Value); }
    TMasterDataLink& MasterLink() { return *FMasterLink; }
    bool KeyExclusive();
    void SetKeyExclusive(bool Value);
    int32_t KeyFieldCount();
    void SetKeyFieldCount(int32_t Value);

    // ---- Keys and ranges ----
    void SetKey() { BeginKeyEdit(SKNLookupKeyBuffer, true); }
    void EditKey() { BeginKeyEdit(SKNLookupKeyBuffer, false); }
    bool GotoKey();
    void GotoNearest();
    bool FindKey(const std::vector<Variant>& KeyValues);
    void FindNearest(const std::vector<Variant>& KeyValues);
    // Moves to the first record of the view whose key in the active index is at or after
    // Values (the index's first columns, in order). A null value, or one that written as its
    // column's type would compare differently (text longer than the column, 2.5 in an
    // integer column), is not sought. No scroll events are run. Quickly, an integer or text
    // value of its column's type is written into the key as it is (and stays unchanged), and,
    // where no data source or scroll event can see the move (as for StepNext), the key is
    // sought and the record found read in one step, straight into the buffer that becomes the
    // active record, without the change notification. KeyEqual, when given, tells whether the
    // record found is known to hold Values themselves in its key columns: only there, every
    // value an integer of its column's type and the record read in that step (false where
    // that is not known, whatever the record holds).
    TSKNKeySeek SeekNearestKey(std::vector<TSKNVariant>& Values, bool Quickly = false,
                               bool* KeyEqual = nullptr);
    // Whether nothing can see the dataset move (no data source, no scroll event): a quick
    // SeekNearestKey then reads the record found straight into the active record, telling
    // no one.
    bool SeeksQuietly() const { return SpareForQuietResync() != nullptr; }
    // The table left as a quick SeekNearestKey that read quietly left it, without reading the
    // table again: Copy holds SoughtRecordSize() bytes of the active record as that seek left
    // it (nullptr: the seek found nothing), taken while the table stood as it stands now.
    // False, with nothing done, where a seek would not read quietly.
    bool ShowSoughtRecord(const uint8_t* Copy);
    // The bytes of the active record ShowSoughtRecord takes: its fields and its identifier.
    int32_t SoughtRecordSize() const;
    // The record of ID made the active one, read once straight into the buffer that becomes
    // active, as a quick SeekNearestKey reads the record it found. Shown is false, the table
    // left as it stood, where the cursor's view (its filter) does not show that record. False,
    // with nothing done, where the read would not go quietly, or the table is read through an
    // index or under a range or DISTINCT.
    bool ShowRecordQuietly(const TSKNPageItemID& ID, bool& Shown);
    // Next() for a reader of one record at a time (a join's side): where no data source or
    // scroll event can see the step, it runs without their notifications.
    void StepNext() {
        if (!StepNextQuietly()) Next();
    }
    void SetRangeStart() { BeginKeyEdit(SKNSetRangeStartKeyBuffer, true); }
    void SetRangeEnd() { BeginKeyEdit(SKNSetRangeEndKeyBuffer, true); }
    void EditRangeStart() { BeginKeyEdit(SKNSetRangeStartKeyBuffer, false); }
    void EditRangeEnd() { BeginKeyEdit(SKNSetRangeEndKeyBuffer, false); }
    void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
    void ApplyRange();
    void CancelRange();
    // The field of index column Index (0-based).
    TField* GetIndexField(int32_t Index);
    void SetIndexField(int32_t Index, const Variant& Value);

    // ---- For the query engine ----
    std::string FindOrCreateIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                  TStrings& CaseSensitivityList, bool& IsCreated);
    // An index for the table's present restricted view alone (TSKNCursor::CreateViewIndex);
    // the caller deletes it (DeleteIndex) once the view is done with it.
    std::string CreateViewIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                TStrings& CaseSensitivityList, int64_t Limit = -1,
                                int64_t* Held = nullptr);
    bool IndexExists(TStrings& FieldNamesList, TStrings& AscDescList,
                     TStrings& CaseSensitivityList);
    void ApplyDistinct(TStrings& FieldNamesList, TStrings& AscDescList,
                       TStrings& CaseSensitivityList);
    void ApplyDistinct(TSKNDataSet& DataSet);
    int64_t LastAutoincValue(int32_t FieldIndex);
    int64_t LastAutoincValue(const std::string& FieldName);
    bool IsRecordLocked();
    // Opens the table once in repair mode, which mends its own structures, and closes it.
    void OpenForRepair();

    // ---- Overrides ----
    void Post() override;
    void Cancel() override;
    TSKNCursor* CreateHandle() override;
    void ApplyMasterRange() override { RefreshMasterRange(); }
    void LoadFieldDefs() override;
    void LoadIndexDefs() override;
    void UpdateIndexDefs() override { IndexDefs().Update(); }
    std::string ProviderTableName() override { return FTableName; }
    void ProviderSetCommandText(const std::string& CommandText) override;
    std::unique_ptr<TIndexDef> ProviderDefaultOrder() override;
    std::string ProviderKeyFields() override;
    // With parameters: opens the table and restricts it to the key they give (a named one sets
    // the field of its name, an unnamed one the index field of its position); without: drops
    // the range.
    void ProviderSetParams(TParams* Params) override;

protected:
    void DataEvent(TDataEvent Event, intptr_t Info) override;
    void DefinitionsChanged(TObject* Sender) override;
    void RunNewRecordEvent() override;
    TDataSource* GetDataSource() override { return FMasterLink->DataSource(); }

private:
    void RequireTableName() const;
    // A new open cursor on the table; a failure frees it and passes the error on.
    std::unique_ptr<TSKNLocalCursor> OpenTableCursor();
    // The cursor's settings from the table and its database component.
    void SetUpTableCursor(TSKNLocalCursor& Cursor);
    // Adds a field definition for every persistent data field that has none, and for a
    // temporary or in-memory table brings the engine definitions in step with the dataset's.
    void PrepareCursorDefinitions();
    // A field definition (name, type, required, size) for every persistent data field that has
    // none.
    void AddPersistentFieldDefs();
    // The index name for FIndexName: a field list resolved through IndexDefs.
    std::string ResolveIndexName();
    void SelectIndex(const std::string& Name, bool IsFieldList);
    void RefreshMasterRange();
    void FillMasterRange(const std::vector<TField*>& MasterFields);
    void MasterRecordChanged(TObject* Sender);
    void MasterLinkDisabled(TObject* Sender);
    void BeginKeyEdit(int Buffer, bool Clear);
    void FillKeyBuffer(int Buffer, const std::vector<Variant>& Values);
    void EndKeyEdit(bool Commit);
    void RequireKeyEditing();
    // Hands the start and end buffers to the cursor; false when they hold the range the
    // cursor has already.
    bool SetCursorRange();
    // Repositions the records on the cursor's record, under the shared table lock when it can
    // be had.
    void ResyncUnderSharedLock(TResyncMode Mode);
    // Moves to the key in the lookup buffer with SearchCondition.
    bool SearchLookupKey(TSKNCursor& Cursor, TSKNSearchCondition SearchCondition);
    void WriteBlobDefaults();
    // Whether every field of the index is a field of the dataset (of its definitions while it
    // has no fields).
    bool IndexFieldsExist(const TIndexDef& Index);
    // The first primary index, else the first unique one, whose fields exist (any primary or
    // unique one when AnyWithoutFields and the dataset has no fields); nullptr when none.
    TIndexDef* FirstKeyIndex(bool AnyWithoutFields);
    TSKNCursor& RequireCursor(int32_t Code) const;
    // The header of key buffer Buffer (the current one when nullptr).
    uint8_t* KeyHeader(uint8_t* Buffer) const;
    // The header field count, 0 read as all the active index's fields.
    int32_t KeyCountOf(uint8_t* Buffer) const;

    // ==== Data transfers (table_transfer.cpp) ====
public:
    // Creates the table from SourceTable's structure (an engine dataset's extended definitions,
    // else its field definitions and the given index definitions) and copies its records.
    // Problems go to Log; true when Log stayed as it was.
    bool ImportTable(TDataSet* SourceTable, std::string& Log, TIndexDefs* aIndexDefs);
    bool ImportTable(TDataSet* SourceTable);
    // Gives DestinationTable this table's structure, has CreateTablePointer create it and
    // copies the records into it. Problems go to Log; true when Log stayed as it was.
    bool ExportTable(TDataSet* DestinationTable, const TSKNCreateTableProc& CreateTablePointer,
                     std::string& Log);
    bool ExportTable(TDataSet* DestinationTable, const TSKNCreateTableProc& CreateTablePointer);
    // Copies the table as NewTableName into another database file ("MEMORY": the memory
    // database; empty: the table's own database). A copy onto the table itself is refused
    // (30447) before anything is touched. With CopyAsStored, a copy into another file without
    // IgnoreErrors takes each value as the old table stores it where the two fields are alike
    // (a BLOB byte for byte), and fills the new table's indexes after its records, from the
    // stored records at once: for a file that nobody else reads until the copy is whole, and
    // that is discarded when the copy fails. Its commits then do not wait for the disk: the
    // caller flushes the file before it relies on it.
    bool CopyTable(const std::string& NewTableName, std::string& Log, bool& Continue,
                   const std::string& DestDatabaseFileName, const std::string& DestDatabasePassword,
                   bool IgnoreErrors, bool OverwriteExistingTable, bool CopyIndexes,
                   int32_t MinProgress, int32_t MaxProgress, bool CopyAsStored = false);
    void CopyTable(const std::string& NewTableName, const std::string& DestDatabaseFileName,
                   const std::string& DestDatabasePassword);
    // Merges SourceTableOrQuery into this table, matching records by the named index (else the
    // primary one, else one made on the common fields). A record that cannot be written is
    // left out.
    void BatchMove(TDataSet* SourceTableOrQuery, TSKNBatchMoveType MoveType,
                   const std::string& DstTableIndexNameToIdentifyEqualRecords = "");
    // The same, with a log line for each record that could not be written; answers their
    // count.
    int32_t BatchMove(TDataSet* SourceTableOrQuery, TSKNBatchMoveType MoveType,
                      const std::string& DstTableIndexNameToIdentifyEqualRecords, std::string& Log);
    // The table's structure and records as SQL statements, by ExportToSqlOptions. The table
    // must be closed. A stream gets the text in the single-byte code page.
    void ExportToSQL(TStream& Stream);
    void ExportToSQL(const std::string& FileName);
    std::string ExportToSQL();
    TSKNExportToSqlOptions& ExportToSqlOptions() { return FExportToSqlOptions; }
    // An identifier as the SQL text writes it: in single quotes (inner quotes doubled) unless
    // it is a letter or underscore followed by letters, digits and underscores and no reserved
    // word.
    static std::string QuoteIdentifier(const std::string& Identifier);

    TSKNDataSetNotifyEvent BeforeCopy, AfterCopy, BeforeImport, AfterImport, BeforeExport,
        AfterExport, BeforeRestructure, AfterRestructure, BeforeBatchMove, AfterBatchMove;
    TSKNProgressEvent OnCopyProgress, OnImportProgress, OnExportProgress, OnRestructureProgress,
        OnBatchMoveProgress;

private:
    enum class TTransferOperation : uint8_t { Copy, Import, Export, Restructure, BatchMove };
    void TransferBeforeRelay(TTransferOperation Operation);
    void TransferProgressRelay(TTransferOperation Operation, TObject* Sender, int32_t PercentDone,
                               bool& Continue);
    void TransferAfterRelay(TTransferOperation Operation);
    TSKNProgressEvent TransferProgressEvent(TTransferOperation Operation);
    // Copies Source into Dest (errors ignored) under this open table's data lock, between the
    // operation's Before and After relays; a non-empty error text goes to Log through
    // LineFormat. Done runs last, also on failure.
    void TransferUnderDataLock(TTransferOperation Operation, TDataSet* Source, TDataSet* Dest,
                               const char* LineFormat, std::string& Log,
                               const std::function<void()>& Done);
    // The SQL text of the open table in UTF-8.
    std::string BuildSQLText();
    int32_t RunBatchMove(TDataSet* Source, TSKNBatchMoveType MoveType, const std::string& IndexName,
                         std::string* Log);

    TSKNExportToSqlOptions FExportToSqlOptions;
    std::unique_ptr<TSKNWaitDialog> FTransferWait;
    // ==== End of data transfers ====

    std::string FTableName;
    bool FExclusive = false;
    bool FTemporary = false;
    std::string FIndexName;
    bool FFieldsIndex = false;
    std::unique_ptr<TMasterDataLink> FMasterLink;
    bool FDisableTempFiles = false;
    bool FIsRepairing = false;
    // The cursor CreateHandle is opening, before it becomes Handle.
    TSKNCursor* FOpeningCursor = nullptr;
    // The source stamp of the index definitions the last load read from an open cursor; 0
    // when the last load read none so.
    uint64_t FIndexDefsStamp = 0;
    // SeekNearestKey's copy of a value written cast to its column's type.
    TSKNVariant FSeekWritten;

    // ==== Table maintenance (table_maintenance.cpp) ====
    // Each operation holds its database open while it runs. The structural ones refuse to run
    // while the engine session is in a transaction; CreateTable, DeleteTable, EmptyTable and
    // RenameTable work through a cursor of their own that is never opened.
public:
    // Creates TableName (replacing a table of that name) from AdvFieldDefs and AdvIndexDefs, or,
    // when AdvFieldDefs is empty, from FieldDefs and IndexDefs; the other set is rebuilt to
    // match. Needs the table closed.
    void CreateTable();
    // Closes the table first.
    void DeleteTable();
    // Deletes every record; needs the table closed.
    void EmptyTable();
    // Needs the table closed; TableName follows the table.
    void RenameTable(const std::string& NewTableName);
    // Needs the table closed; opens it exclusively for the change and closes it again.
    void RenameField(const std::string& FieldName, const std::string& NewFieldName);
    // Adds a B-tree index over Fields (names separated by ";" or ","), built over the stored
    // records under the exclusive table lock. An empty name or field list is refused before
    // the table is touched.
    void AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                  const std::string& DescFields = "", const std::string& CaseInsFields = "");
    // Puts the records of an open scratch table without indexes in the order an index over
    // Fields would keep them (DescFields descending, CaseInsFields without case), records of
    // equal keys in their own order; the table stands on its first record then. False where
    // the table cannot: its records are left as they are.
    bool SortRecords(const std::string& Fields, const std::string& DescFields,
                     const std::string& CaseInsFields);
    // The two steps of SortRecords: the key for the three lists, which serves the table again
    // while its fields stay as they are (a table emptied and filled again), and the sorting by
    // such a key.
    void MakeSortKey(TSKNIndexDef& Key, const std::string& Fields, const std::string& DescFields,
                     const std::string& CaseInsFields);
    bool SortRecords(TSKNIndexDef& Key);
    void DeleteIndex(const std::string& Name);
    void DeleteAllIndexes();
    // Gives the table the structure of RestructureFieldDefs and RestructureIndexDefs, keeping
    // the records (a field keeps its data under a new name through its ObjectID). Problems go to
    // Log. A restructure that fails leaves the table under its name in the old structure and
    // answers false; a failure other than making or filling the new table also passes on.
    bool RestructureTable(std::string& Log);
    bool RestructureTable();

private:
    // A table component for TableName in this table's database, to be created with the target
    // structure.
    std::unique_ptr<TSKNTable> NewRestructuredTable(const std::string& TableName);
    // Copies the records into the new structure; false when not all of them came over.
    bool CopyIntoRestructuredTable(TSKNTable& NewTable, bool& Continue, std::string& Log);
    // Records posted through Target (open) from now on are carried over as they stood: keys of
    // a unique index that hold a null may repeat, as they may where such an index was built
    // over stored records.
    static void CarryRecordsOverInto(TSKNTable& Target);
    // Gives the table its name OldName back, deleting a new table that took it.
    void UndoRestructure(const std::string& OldName);
    // A cursor for one maintenance operation: the table's names, exclusive, not read-only.
    // REQUIRES: the database is held open (a database flag is set).
    std::unique_ptr<TSKNLocalCursor> NewMaintenanceCursor();
    // Raises Code with the transaction message for Operation when the engine session is in a
    // transaction.
    void RequireNoTransaction(int32_t Code, const char* Operation) const;
    // Defaults, ranges, sizes and GUID sizes of AdvFieldDefs brought to their columns' types.
    void PrepareAdvFieldDefs();
    // Names present, sized types sized, compressed BLOBs with a mode in 1..9.
    void CheckAdvFieldDefs();
    void SetGuidFieldSizes();
    // Indexed sizes of 20 for the columns of AdvIndexDefs whose size does not fit their field.
    void SetDefaultIndexedSizes();
    // Every column and index name of AdvFieldDefs and AdvIndexDefs one the code page holds
    // (CheckNameFitsCodePage).
    void CheckDefinitionNames();
    // The cursor to change the indexes with: the open one (in browse mode, its position marked
    // as changed when PositionChanges), else a new one kept in Temporary.
    TSKNCursor& IndexMaintenanceCursor(std::unique_ptr<TSKNLocalCursor>& Temporary,
                                       bool PositionChanges);
    // ==== End of table maintenance ====
};
