// The engine's one concrete cursor: the abstract cursor over a table of a database that lives
// in this process (a database file, "MEMORY" or "TEMP"). It owns no records and no pages; each
// operation finds the shared table object through the shared database object of its local
// session, takes the right lock and hands the work on.
// Invariants: a table-level operation holds its database object's lock for its whole run; a
// maintenance operation (create, delete, empty, rename) leaves no table object attached, also
// when it fails; a cursor is opened once, and after CloseTable it holds no definitions, bitmap
// or BLOB stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/core/cursor.h"

class TSKNDatabaseData;
class TSKNIndexPositionCache;
class TSKNRecordBitmap;
class TSKNScanConditionSpares;
class TSKNTableData;

// What a record-changing operation leaves in ErrorCode: 0, or the conflict the dataset turns
// into an engine error. None of them is raised by the cursor.
enum TSKNCursorErrorCode : int32_t {
    cecOK = 0,
    cecInsertRefused = -1,
    cecUpdateRefused = -2,
    cecDeleteRefused = -3,
    cecUpdateModifiedByOther = -4,
    cecDeleteModifiedByOther = -5,
    cecUpdateDeletedByOther = -6,
    cecDeleteDeletedByOther = -7,
    cecConstraintFailed = -8,  // ErrorMessage holds the failure's message
    cecUpdateInTemporaryTable = -9,
    cecDeleteInTemporaryTable = -10,
    cecRecordLocked = -12,
    cecTableLocked = -13,
};

// The bookmark flag of a record the cursor has just inserted.
inline constexpr uint8_t SKNInsertedRecordFlag = 3;

// One field copied as bytes from a record of one cursor into a record of another: the fields'
// physical numbers (for the null flags) and where their data lie. Both records hold the field
// at its offset for Size bytes while the definitions it was found by stand.
struct TSKNFieldByteCopy {
    int32_t SourceNo = -1;
    int32_t DestNo = -1;
    int32_t SourceOffset = 0;
    int32_t DestOffset = 0;
    int32_t Size = 0;

    // The field of Source into Dest: null as null, else its bytes.
    void Apply(const uint8_t* Source, uint8_t* Dest) const;
};

class TSKNLocalCursor : public TSKNCursor {
public:
    // Closed, no table object, no definitions, physical order; its own position cache.
    TSKNLocalCursor();
    // Closes the table (never raises) and frees the position cache.
    ~TSKNLocalCursor() override;

    // ---- Table maintenance ----
    // Creates the table TableName of the session's database from the three lists (nullptr
    // stands for an empty list), replacing a table of that name. A table object made by a
    // create that fails is deleted again.
    void CreateTable(TSKNFieldDefs* FieldDefs, TSKNIndexDefs* IndexDefs,
                     TSKNConstraintDefs* ConstraintDefs) override;
    // Also forgets the session's remembered autoincrement values of the table's fields.
    // 20132 for a missing table.
    void DeleteTable() override;
    // 20133 for a missing table.
    void EmptyTable() override;
    // Empties the temporary table this cursor has open without closing it, when this cursor
    // is its only reader and shows it whole (no filter, range, distinct view or index): the
    // cursor stays open on the empty table, before its first record, its definitions and
    // projection as they were. False, and nothing changed, in any other case.
    bool EmptyOpenTemporaryTable();
    // 20134 for a missing table, 30451 when another table has the new name (in any letter
    // case), 30452 for the same name; a change of letter case only is allowed.
    void RenameTable(const std::string& NewTableName) override;
    // The definitions and the record layout from the attached table object: field values
    // after the null bitmap, the 6-byte record identifier at BookmarkOffset, one flag byte.
    // The copy of the field definitions is made again only when the table's definitions
    // changed since the last copy (their stamp). 30823 without a table object.
    void InternalInitFieldDefs() override;
    // Attaches the cursor to the table TableName; nothing when the cursor is open. A missing
    // table of the memory or temporary database raises 10028, except in design mode, where it
    // is created from the given lists.
    void OpenTableByFieldDefs(TSKNFieldDefs* FieldDefs, TSKNIndexDefs* IndexDefs,
                              TSKNConstraintDefs* ConstraintDefs) override;
    // Opens the cursor on a table object that already exists (also one being created), under
    // that object's database lock. 30839 for nullptr.
    void OpenTable(TSKNTableData* aTableData);
    // Detaches the table object (an opened design-time cursor of the memory or temporary
    // database deletes its table) and frees the definitions, the bitmap and every BLOB stream.
    // IsOpen stays set.
    void CloseTable() override;
    // The table object's lock (its database's): 10260 / 10261 without a table object.
    void LockTableData() override;
    void UnlockTableData() override;
    // The table object's locks in the file for the session (a table of this process locks
    // nothing and answers true). 20221 / 20222 without a table object.
    bool LockTable(TSKNLockType LockType, int32_t TryCount, int32_t Delay,
                   bool AllowXIRWAfterSIRW) override;
    bool UnlockTable(TSKNLockType LockType, bool IgnoreIfNoLock) override;
    // The table object's RenameField. 30832 without a table object.
    void RenameField(const std::string& FieldName, const std::string& NewFieldName) override;
    // Refreshed from the table's index manager first when the cursor has index definitions.
    TSKNIndexDefs* GetIndexDefs() override;
    // The change stamp of the table's own index definitions.
    uint64_t IndexDefsSourceStamp() override;
    TSKNIndexDefs* IndexDefsByStamp() override;
    // The table object's AskKeysRepeat, at once, guarded as a read.
    void AskKeysRepeat(int32_t IndexID) override;
    // 20022 when the cursor knows an index of that name; builds the index over the stored
    // records. 30833 without a table object.
    void AddIndex(TSKNIndexDef* IndexDef) override;
    bool SortRecords(TSKNIndexDef* IndexDef) override;
    bool DeferIndexBuilds() override;
    bool TakePagesInRuns(int32_t Pages) override;
    void BuildDeferredIndexes() override;
    // 20021 for a name the cursor does not know; 30834 without a table object. A cursor
    // ordered by the index it drops falls back to physical order.
    void DeleteIndex(const std::string& Name) override;
    // 30835 without a table object.
    void DeleteAllIndexes() override;
    // Projection aliases in FieldNamesList are replaced by their physical names first.
    // 30836 / 30837 without a table object.
    std::string FindOrCreateIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                  TStrings& CaseSensitivityList, bool& IsCreated) override;
    std::string CreateViewIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                TStrings& CaseSensitivityList, int64_t Limit = -1,
                                int64_t* Held = nullptr) override;
    bool IndexExists(TStrings& FieldNamesList, TStrings& AscDescList,
                     TStrings& CaseSensitivityList) override;

    // ---- Records and navigation ----
    // One field of this cursor's current record (physical with DirectAccess, else visible)
    // into visible field DestFieldNo of DestCursor's current record: nulls as nulls, equal
    // types as bytes, BLOBs through the table objects, anything else through a typed value.
    // 10501 / 10502 for bad numbers; 30829 / 30830 without a table object or record; 30831
    // for a BLOB copied into a field that is no BLOB.
    void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                        TSKNCursor* DestCursor) override;
    // Where CopyFieldValue copies a field as bytes (neither field a BLOB, both of one base type
    // and size): its place in this cursor's records and in DestCursor's, worked out once and
    // used for many records while the definitions of both cursors stay as they were (their
    // DefinitionsStamp). False where CopyFieldValue copies that field another way. The same
    // field numbers and errors as CopyFieldValue, the records aside.
    bool FindFieldByteCopy(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                           const TSKNCursor& DestCursor, TSKNFieldByteCopy& Copy) const;
    // Every field null and every data byte zero; a new record of a lasting table gets the
    // fields' default values.
    void InternalInitRecord(uint8_t* RecordBuffer, bool InsertMode) override;
    int32_t InitRecordBytes() const override;
    // Lets the table object release the buffer's cached BLOB values first.
    void FreeRecordBuffer(uint8_t*& Buffer) override;
    // The table object gives the copy BLOB values of its own.
    void CopyRecordBuffer(const uint8_t* Source, uint8_t* Dest) override;
    // 30825 without a table object.
    int64_t GetRecordCount() override;
    int64_t EstimateRecordCount() override;
    int64_t EstimateRecordCount(int32_t& ScanIndexID) override;
    int64_t SampleRecordCount(int32_t Samples) override;
    // Under the table object's lock. 30824 without a table object.
    TSKNGetRecordResult GetRecordBuffer(TSKNGetRecordMode GetRecordMode) override;
    // 30826 / 30827 without a table object.
    void SetRecNo(int64_t Value) override;
    int64_t GetRecNo() override;
    // The order of two records in the cursor's order: by the index's columns when an index is
    // active, then by page number (signed) and item number. A record that cannot be read
    // sorts first (-1 for the first, 1 for the second). 30828 without a table object.
    int32_t CompareRecordsOrder(const TSKNPageItemID& RecordID1,
                                const TSKNPageItemID& RecordID2) override;
    void InternalFirst() override;
    void InternalLast() override;
    // Nothing: a new record lives in the dataset's buffer until it is posted.
    void InternalInsert() override;
    // The record-changing operations work on CurrentRecordBuffer, whose record identifier (at
    // BookmarkOffset) names the stored record; a post of an edit compares the stored record
    // with EditRecordBuffer, the record as the edit found it. Each leaves a TSKNCursorErrorCode
    // in ErrorCode and keeps the user's values in the buffer; only failures that are no
    // conflict (a full disk) are raised. A shared table in a multi-user session is locked in
    // the file: an edit keeps its record lock until the post or cancel (also after a post that
    // failed a constraint, so the user can correct it). 30820 / 30690 / 30691 without a table.
    void InternalEdit() override;
    // Closes the streams opened for writing and drops the BLOB values the edit or insert made.
    void InternalCancel(bool ToInsert) override;
    // REQUIRES: EditRecordBuffer holds the record as the edit found it when ToInsert is false.
    void InternalPost(bool ToInsert) override;
    void InternalDelete() override;
    // Whether another session holds a lock on the buffer's record (a shared table in a
    // multi-user session only). 30692 without a table object.
    bool IsRecordLocked() override;

    // ---- Views and searches ----
    // Orders the cursor by an index over the fields (made when none fits) and shows one record
    // of each run of equal values. 30693 without a table object.
    void ApplyDistinct(TStrings& FieldNamesList, TStrings& AscDescList,
                       TStrings& CaseSensitivityList) override;
    // The filter the text states replaces the cursor's filter; a text that does not parse
    // leaves the cursor without a filter and raises the parser's error. The filters and
    // searches need the query engine's parses (30699 while they are not installed); 30694,
    // 30695, 30696, 30697 without a table object.
    void ActivateFilters(const std::string& FilterText, bool CaseInsensitive,
                         bool PartialKey) override;
    void DeactivateFilters() override;
    // Moves to the first record in the cursor's order whose fields equal the values.
    bool Locate(const std::string& KeyFields, const Variant& KeyValues, bool CaseInsensitive,
                bool PartialKey) override;
    bool FindKey(TSKNSearchCondition SearchCondition) override;
    bool ReadFieldsFromIndexEntries(
        int32_t IndexID, std::span<const int32_t> FieldNos, bool Backward,
        const std::function<bool(const uint8_t* Record, const TSKNPageItemID& ID)>& Each,
        bool CutToo) override;
    // The key sought and the record read under one hold of the table.
    bool FindKeyRecord(TSKNSearchCondition SearchCondition, TSKNGetRecordResult& Read) override;
    // Whether some record's field stands in the relation to Value (the cursor moves to it).
    bool IsAnyRecordMatchCondition(const std::string& FieldName, TSKNDataOperator Operator,
                                   TSKNVariant& Value) override;

    // ---- BLOBs, autoincrements, batches and constraints ----
    // A stream over visible field FieldNo of the current record, kept in BLOBStreams until
    // the field is closed; nullptr when a shared table cannot be read-locked or the record is
    // gone. 10110 for a bad number, 10113 without a stream list, 10114 for an empty entry,
    // 10115 when the field is open for writing already and OpenMode writes too.
    TSKNStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo,
                                         TSKNBLOBOpenMode OpenMode,
                                         bool CanDoGetRecordBuffer) override;
    // Closes every open stream of visible field FieldNo: a stream opened for writing first
    // puts its value into the current record buffer (when a table object is attached).
    // 10118 for a bad number, 10119 without a stream list, 10120 for an empty entry.
    void InternalCloseBLOB(int32_t FieldNo) override;
    // The two above for physical field FieldNo, which need not be visible (10110 and 10118
    // for a number beyond the physical fields).
    TSKNStream* InternalCreatePhysicalBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo,
                                                 TSKNBLOBOpenMode OpenMode,
                                                 bool CanDoGetRecordBuffer) override;
    void InternalClosePhysicalBLOB(int32_t FieldNo) override;
    // Frees every open stream (only those opened for writing with WriteOnly): a stream's user
    // stream, whose release closes it through the dataset, or else the stream itself as
    // InternalCloseBLOB does. 10121 for an empty entry.
    void ClearBLOBStreams(bool WriteOnly) override;
    // The table object's last autoincrement value of the field for the session. 30838 without
    // a table object.
    int64_t LastAutoincValue(int32_t FieldNo) override;
    // A batch gathers a shared table's changes of the session outside a transaction and
    // writes (or drops) them once at its end; inside a transaction these do nothing.
    void BeginBatchUpdate() override;
    void EndBatchUpdate() override;
    void CancelBatchUpdate() override;
    // Whether the current record passes the constraints and unique indexes; never raises for
    // a failed check. 30698 without a table object.
    bool CheckConstraints(bool ToInsert) override;
    // Set for a cursor that carries the records of a table into a new structure of it: a key
    // of a unique index that holds a null is then never a duplicate (off by default).
    void SetCarriesRecordsOver(bool Value) { FCarriesRecordsOver = Value; }

    // ---- Properties ----
    TSKNTableData* TableData() const { return LTableData; }
    TSKNDatabaseData* DatabaseData() const { return LDatabaseData; }

private:
    // Holds a database object's lock for a scope (nothing for nullptr).
    class TDatabaseLock {
    public:
        explicit TDatabaseLock(TSKNDatabaseData* Database);
        ~TDatabaseLock();
        TDatabaseLock(const TDatabaseLock&) = delete;
        TDatabaseLock& operator=(const TDatabaseLock&) = delete;

    private:
        TSKNDatabaseData* FDatabase;
    };

    // DatabaseData taken again from the session: 30821 when the session is not a local one,
    // 30822 when it is attached to no database.
    TSKNDatabaseData* AttachDatabaseData();
    // The attached table object; NativeError when there is none.
    TSKNTableData& RequireTableData(int32_t NativeError) const;
    // Whether the database object is the memory or the temporary one.
    static bool IsProcessDatabase(const TSKNDatabaseData* Database);
    // Whether the table object is a memory or temporary one (it frees itself when deleted).
    static bool IsProcessTable(const TSKNTableData* Table);
    // Attaches the table object of the table the cursor names: NotFoundCode when there is no
    // such table, MissingCode when its object cannot be had.
    TSKNTableData& AttachNamedTable(int32_t NotFoundCode, int32_t MissingCode);
    // Deletes the table the cursor names; the caller holds the database lock and closes.
    void DeleteNamedTable();
    // Creates the table object's table from the lists, deleting the object again when that
    // fails, so no half-made table stays in the database.
    void CreateInTableData(TSKNTableData& Table, TSKNFieldDefs* FieldDefs, TSKNIndexDefs* IndexDefs,
                           TSKNConstraintDefs* ConstraintDefs);
    // What every open does once the table object has registered the cursor.
    void FinishOpen();
    // The cursor's index and constraint definitions copied again from the table; a cursor
    // whose index is gone falls back to physical order.
    void RefreshIndexDefs();
    // The source stamp FIndexDefs was last copied at.
    uint64_t FIndexDefsCopiedStamp = 0;
    void RefreshConstraintDefs();
    // The record layout of the cursor's field definitions.
    void ComputeRecordLayout();
    // The physical numbers of the fields CopyFieldValue copies between: 10501 / 10502 for a
    // field number the source or the destination does not show.
    void CopiedFieldNumbers(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                            const TSKNCursor* DestCursor, int32_t& SourceNo, int32_t& DestNo) const;
    // Replaces projection aliases of the list by the physical names they stand for.
    void ResolveVisibleNames(TStrings& FieldNamesList) const;
    // Closes and frees the stream list's entry at Index, writing a stream opened for writing
    // into the current record buffer when a table object is attached.
    void CloseBLOBEntry(size_t Index);
    // ---- Editing (local_cursor_editing.cpp) ----
    // A table several processes share, opened by a multi-user session: its changes take locks
    // in the file.
    bool LocksInFile(const TSKNTableData& Table) const;
    // A table of the temporary database (or a cursor made for one): no edit, no delete, no
    // constraint checks.
    bool IsTemporaryTable(const TSKNTableData& Table) const;
    bool SessionInTransaction() const;
    // The identifier at BookmarkOffset of CurrentRecordBuffer.
    TSKNPageItemID BufferRecordID() const;
    // Reads the stored record CurrentRecordID into CurrentRecordBuffer; false when it is gone.
    bool ReReadCurrentRecord();
    // The record lock for a change, the table lock of that type held: without it the table
    // lock goes again and ErrorCode is -12.
    bool LockRecordUnderTableLock(TSKNTableData& Table, int32_t SessionID,
                                  const TSKNPageItemID& RecordID, TSKNLockType TableLockType);
    // The edit's check of the stored record against the buffer, under both locks.
    int32_t CheckRecordUnchangedForEdit(TSKNTableData& Table);
    // Autoincrements, constraints, the BLOB streams, then the insert or the update.
    void PostRecord(TSKNTableData& Table, bool ToInsert);
    void UpdateEditedRecord(TSKNTableData& Table);
    void DeleteRecord(TSKNTableData& Table);
    // A memory table frees BLOB values with the record: the buffer's links to them go.
    void ForgetDeletedBLOBs(TSKNTableData& Table);
    // The filter expression freed through the query engine.
    void FreeFilterExpression();
    // The physical number of visible field FieldNo; ErrorCode for a bad number.
    int32_t PhysicalNoOfVisibleField(int32_t FieldNo, int32_t ErrorCode) const;
    // Checks physical field FieldNo; ErrorCode for a bad number.
    void CheckPhysicalFieldNo(int32_t FieldNo, int32_t ErrorCode) const;
    // The stream of a physical field, registered (the creation step proper).
    TSKNStream* CreateBLOBStreamOfField(bool ToInsert, int32_t PhysicalNo,
                                        TSKNBLOBOpenMode OpenMode);
    // Whether the current record can still be read; the position stays as it was.
    bool CurrentRecordStillExists();

    TSKNTableData* LTableData = nullptr;
    TSKNDatabaseData* LDatabaseData = nullptr;
    std::unique_ptr<TSKNIndexPositionCache> FOwnedPositionCache;
    bool FCarriesRecordsOver = false;
    std::unique_ptr<TSKNScanConditionSpares> FOwnedConditionSpares;
    std::unique_ptr<TSKNRecordBitmap> FOwnedRecordBitmap;
    // The table's definitions stamp FFieldDefs was copied under; 0 for none.
    uint64_t FFieldDefsStamp = 0;
};
