// The dataset component: the base of the table and query components. It fills the dataset
// layer's record-buffer contract with an engine cursor (Handle), which its descendants make;
// it finds and holds its database component through its session, converts dates and times
// between the layer's native forms and the engine's, opens BLOB streams and hands engine values
// of fields to the query engine.
// A record buffer is a cursor record buffer (field image, 6-byte record identifier at the
// cursor's BookmarkOffset, one flag byte) followed by the calculated-field area. Bookmarks are
// 7 bytes: the identifier and a byte that is always 0. The database component stays open from
// the first database flag the dataset sets to the last it clears.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/component_blob_stream.h"
#include "engine/components/database.h"
#include "engine/components/definitions.h"
#include "engine/components/session.h"
#include "engine/storage/core/cursor.h"
#include "platform/db/dataset.h"

class TSKNBaseSession;
class TSKNConstraintDefs;
class TSKNCursor;
class TSKNDataSet;
class TSKNExpression;
class TSKNFieldDef;
class TSKNFieldDefs;
class TSKNIndexDefs;
class TSKNStream;
class TSKNVariant;

// The reasons a dataset holds its database open (bits of FDBFlags).
inline constexpr int SKNDBFlagOpen = 0;
inline constexpr int SKNDBFlagProviderTransaction = 10;

// The number of key buffers and the two of them that hold a key range.
inline constexpr int SKNKeyBufferCount = 6;
inline constexpr int SKNRangeStartKeyBuffer = 3;
inline constexpr int SKNRangeEndKeyBuffer = 4;

// Whether a dataset opened again over a result of the same shape keeps what its last open made
// without making or checking it again where nothing it depends on changed (on, the default):
// the field definitions when the cursor's definitions stamp and the list's change count are
// those of the last open, the fields bound by position to the definitions they were made from,
// and whole-number parameters handed over without a variant between. A query then also opens
// without key buffers, and its First right after the open keeps the rows the open read from a
// result of its own. Off, every open takes the general way (kept for comparing the two).
void SKNSetKeptOpenShortcuts(bool Value);
bool SKNKeptOpenShortcuts();
// How many opens showed the fields they showed before so (engine/sql/fast_paths.h).
int64_t SKNKeptOpenShortcutsRuns();

// Whether a table keeps the index definitions it loaded from its open cursor, and a dataset the
// copy it reads an index's columns from, while the stored table's own definitions keep their
// change stamp (true, the default), so that choosing an index copies and converts no
// definitions; false reads them again each time an index is chosen, the way to check that both
// give the same rows.
extern std::atomic<bool> SKNIndexDefsKeptByStamp;
// How many index choices kept the definitions so (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNIndexDefsKeptByStampRuns;

// Whether a reader of index names, columns and options alone (a table loading its index list,
// a view index looked up or dropped) takes the cursor's copy of the definitions, copied again
// only once the stored ones changed (true, the default); false copies them at each ask.
extern std::atomic<bool> SKNIndexNamesReadByStamp;
// How many such reads took the kept copy (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNIndexNamesReadByStampRuns;
// Cursor's index definitions for a reader of their names, columns and options alone: what
// changes in place (a root page, whether keys repeat) may be older there.
TSKNIndexDefs* SKNIndexDefsForNames(TSKNCursor& Cursor);

class TSKNDataSet : public TDataSet,
                    public TSKNSessionMember,
                    public TSKNDatabaseDataSet,
                    public TSKNBLOBStreamDataSet,
                    public TSKNAdvIndexDefsDataSet {
public:
    // No cursor, no edit buffer; sets DesignTimeMode when the owner is being designed.
    explicit TSKNDataSet(TComponent* AOwner);
    // Closes the dataset. A descendant's destructor closes it first (its cursor operations
    // are gone by the time this one runs).
    ~TSKNDataSet() override;

    // Whether a dataset keeps the record buffers it lets go of for its next open (on by
    // default). Off, every buffer is made and freed by the cursor; the tests compare the two.
    static inline std::atomic<bool> SpareRecordBuffers{true};
    // How many buffers were taken from the spares.
    static inline thread_local int64_t SpareRecordBuffersTaken = 0;

    // Opens the dataset with the shared table lock (ltS) taken before its first read, waiting
    // for it Tries times DelayMS apart, and gives the lock back once open: a conflicting lock
    // of another session then costs the caller's wait, not the reads' own. False, the dataset
    // closed, when the lock is refused.
    bool OpenUnderSharedLock(int32_t Tries, int32_t DelayMS);

    // ---- Properties ----
    TSKNCursor* Handle() const { return FHandle; }
    TSKNDatabase* Database() const { return FDatabase; }
    const std::string& DatabaseName() const { return FDatabaseName; }
    // Only while closed and no database is attached; "MEMORY" in any letter case sets InMemory.
    void SetDatabaseName(const std::string& Value);
    bool InMemory() const { return FInMemory; }
    // True also names the database "MEMORY".
    void SetInMemory(bool Value);
    bool ReadOnly() const override { return FReadOnly; }
    virtual void SetReadOnly(bool Value);
    // Whether the dataset's own steps may take a record made from the entry of the index it
    // is read in (see TSKNCursor::StepsMayReadIndexKeys) where that entry holds every field
    // the dataset shows and it has no calculated fields (off by default: a dataset whose
    // cursor the SQL engine reads besides leaves it off). An edit or delete of a row so made
    // first takes the stored record's other columns.
    void SetStepsMayReadIndexKeys(bool Value) { FStepsMayReadIndexKeys = Value; }
    // Whether an open whose first records cannot be read (a damaged page) still opens, showing
    // none of them (off by default): a repair's reader then steps to each record that can be
    // read by its number, and names every one it cannot in its log.
    void SetOpensOverUnreadableRecords(bool Value) { FOpensOverUnreadableRecords = Value; }
    bool StoreDefs() const { return FStoreDefs; }
    void SetStoreDefs(bool Value) { FStoreDefs = Value; }
    bool IgnoreDesignMode() const { return FIgnoreDesignMode; }
    void SetIgnoreDesignMode(bool Value) { FIgnoreDesignMode = Value; }
    int32_t KeySize() const { return FKeySize; }
    int32_t IndexFieldCount() const { return FIndexFieldCount; }
    const std::vector<uint16_t>& IndexFieldMap() const { return FIndexFieldMap; }
    // Always the engine's version, "7.70 ".
    std::string CurrentVersion() const;
    // The attached database's session, else the session named SessionName, else the default.
    TSKNSession* DBSession() const;
    // The engine's field definitions of an open dataset; a query fills them from its cursor
    // when they are first asked for, not on every open.
    TSKNFieldDefs* SKNFieldDefs() const {
        SettleEngineFieldDefs();
        return FSKNFieldDefs.get();
    }
    TSKNIndexDefs* SKNIndexDefs() const { return FSKNIndexDefs.get(); }
    TSKNConstraintDefs* SKNConstraintDefs() const { return FSKNConstraintDefs.get(); }
    TSKNAdvFieldDefs& AdvFieldDefs() {
        SettleEngineFieldDefs();
        return *FAdvFieldDefs;
    }
    TSKNAdvIndexDefs& AdvIndexDefs() { return *FAdvIndexDefs; }
    // For reading: the list stays as the last close left it.
    const TSKNAdvFieldDefs& RestructureFieldDefs() const {
        SettleEngineFieldDefs();
        return *FRestructureFieldDefs;
    }
    TSKNAdvFieldDefs& RestructureFieldDefs() {
        SettleEngineFieldDefs();
        // The caller may change the list: a close fills it again from the cursor.
        FRestructureDefinitionsStamp = 0;
        FRestructureSource = {};
        return *FRestructureFieldDefs;
    }
    TSKNAdvIndexDefs& RestructureIndexDefs() { return *FRestructureIndexDefs; }
    TIndexDefs& IndexDefs() { return *FIndexDefs; }
    bool DBFlag(int Flag) const { return (FDBFlags & (1u << Flag)) != 0; }
    // Whether a reason other than Flag holds the database open.
    bool OtherDBFlags(int Flag) const { return (FDBFlags & ~(1u << Flag)) != 0; }

    // ---- Session member ----
    const std::string& SessionName() const override { return FSessionName; }
    void SetSessionName(const std::string& Value) override;
    void JoinAutoNamedSession(TSKNSession* Session) override;

    // ---- Database link ----
    const std::string& DataSetName() const override { return Name(); }
    bool IsQuery() const override { return false; }
    // Closes the dataset; the database component calls it when it closes.
    void CloseForDatabase() override;
    // Sets or clears one reason for holding the database open; the first opens it, the last
    // lets it go.
    virtual void SetDBFlag(int Flag, bool Value);
    // The database component of DatabaseName in the dataset's session, opened.
    virtual TSKNDatabase* OpenDatabase();
    // Moves a database component of DatabaseName that sits in the default session to the
    // dataset's own session.
    void CheckDatabaseSession();
    // Cleared, then the names of the database components of DBSession.
    void GetDatabaseNameList(TStrings& List) const;

    // ---- Cursor ----
    // Makes the engine cursor; nullptr here: the descendants make it.
    virtual TSKNCursor* CreateHandle() { return nullptr; }
    // Frees the cursor unless it is external.
    virtual void DestroyHandle();
    // Sets the master range of a detail table; nothing here.
    virtual void ApplyMasterRange() {}

    // ---- Overrides: opening and records ----
    void SetActive(bool Value) override;
    void OpenEngineCursor(bool InfoQuery) override;
    void CloseEngineCursor() override;
    void BuildFieldDefs() override;
    void OpenRecords() override;
    void CloseRecords() override;
    bool IsEngineCursorOpen() override { return FHandle != nullptr; }
    // A zeroed record buffer of the cursor: one the dataset let go of before when it has the
    // size the cursor's records take now (see SpareRecordBuffers), else a new one.
    TRecordBuffer NewRecordBuffer() override;
    // Keeps the buffer for the next NewRecordBuffer, up to two, unless the cursor's records
    // hold BLOB fields (whose caches only the cursor lets go of); else the cursor frees it.
    void DisposeRecordBuffer(TRecordBuffer& Buffer) override;
    int32_t GetRecordSize() override;
    TGetResult LoadRecordBuffer(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    bool GetCurrentRecord(TRecordBuffer Buffer) override;
    void ClearRecordBuffer(TRecordBuffer Buffer) override;
    void InitializeNewRecord(TRecordBuffer Buffer) override;
    void ClearCalculatedFields(TRecordBuffer Buffer) override;

    // ---- Overrides: navigation and bookmarks ----
    void MoveToFirst() override;
    void MoveToLast() override;
    void MoveToBookmark(const TBookmark& Bookmark) override;
    void MoveToRecord(TRecordBuffer Buffer) override;
    using TDataSet::ReadBookmarkData;
    using TDataSet::WriteBookmarkData;
    void ReadBookmarkData(TRecordBuffer Buffer, void* Data) override;
    void WriteBookmarkData(TRecordBuffer Buffer, const void* Data) override;
    TBookmarkFlag ReadBookmarkFlag(TRecordBuffer Buffer) override;
    void WriteBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    bool BookmarkValid(const TBookmark& Bookmark) override;
    int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    int32_t GetRecordCount() override;
    int32_t GetRecNo() override;
    void SetRecNo(int32_t Value) override;
    bool GetCanModify() override;
    bool IsIndexField(const TField* Field) override;

    // ---- Overrides: field values, conversions and BLOBs ----
    using TDataSet::ConvertFieldData;
    using TDataSet::GetFieldData;
    using TDataSet::WriteFieldData;
    bool GetFieldData(TField* Field, void* Buffer) override;
    void WriteFieldData(TField* Field, const void* Buffer) override;
    void ConvertFieldData(TField* Field, const void* Source, void* Dest, bool ToNative) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
    void CloseBlob(TField* Field) override;

    // ---- Overrides: editing ----
    void InsertNewRecord() override;
    using TDataSet::AddRecordFromBuffer;
    void AddRecordFromBuffer(TRecordBuffer Buffer, bool Append) override;
    void EditCurrentRecord() override;
    void PostCurrentRecord() override;
    void CancelCurrentRecord() override;
    void DeleteCurrentRecord() override;

    // ---- The dataset BLOB stream and the extended index definitions ----
    TSKNLocalBLOBStream* CreateCursorBlobStream(TField* Field, TBlobStreamMode Mode) override;
    void BlobFieldChanged(TField* Field) override;
    void UpdateIndexDefs() override {}

    // ---- Field values and conversions for the engine ----
    // A date, time, date-time or time-stamp value between the date-time number (or the
    // layer's SQL time-stamp record) and the engine's form; other types are left alone.
    void ConvertDateTimeValue(TField* Field, const void* Source, bool ToEngine, void* Dest);
    // A field of the state's buffer as an engine value: physical field FieldNo with
    // DirectAccess, else visible field FieldNo. A BLOB is read whole.
    void GetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool DirectAccess);
    // With true, every GetFieldValue takes the general way through the cursor instead of
    // reading a plain physical field of the buffer directly (both give the same value and
    // raise the same errors).
    void SetGeneralFieldReads(bool Value) { FGeneralFieldReads = Value; }
    bool GeneralFieldReads() const { return FGeneralFieldReads; }
    void SetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool DirectAccess);
    void CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo,
                        TSKNDataSet* DestDataset);

    // ---- Buffers, keys and the index map ----
    // The buffer of the current state (nullptr when there is none).
    TRecordBuffer GetActiveRecordBuffer();
    void InitKeyBuffer(uint8_t* Buffer);
    void AllocateKeyBuffers();
    void FreeKeyBuffers();
    void FreeSpareKeyBuffers();
    void FreeSpareRecordBuffers();
    uint8_t* KeyBuffers(int Index) const { return FKeyBuffers.at(static_cast<size_t>(Index)); }
    uint8_t* KeyBuffer() const { return FKeyBuffer; }
    void SetKeyBuffer(uint8_t* Value) { FKeyBuffer = Value; }
    uint8_t* FilterBuffer() const { return FFilterBuffer; }
    void SetFilterBuffer(uint8_t* Value) { FFilterBuffer = Value; }
    void BuildIndexFieldMap();
    // Drops a set key range; false when none was set.
    bool ResetKeyRange();
    // The filter text given to the cursor (an empty text: no filter expression).
    virtual void ActivateFilters();
    virtual void DeactivateFilters();
    void ChangeIndex(const std::string& IndexName);
    bool IsIndexActive();

protected:
    // Buffer, into which the cursor has just read its current record, takes that record's
    // identifier and calculated fields, as a record LoadRecordBuffer fetched.
    void RecordLoaded(TRecordBuffer Buffer);
    // Buffer holds a copy of a record that RecordLoaded made ready, its identifier and flag
    // byte with it, and the cursor stands on that record again: only the calculated fields
    // are made anew.
    void RecordCopyLoaded(TRecordBuffer Buffer);
    // The cursor a projection lends the dataset (not owned).
    void SetExternalHandle(TSKNCursor* Value);

    std::unique_ptr<TSKNFieldDefs> FSKNFieldDefs;
    std::unique_ptr<TSKNIndexDefs> FSKNIndexDefs;
    std::unique_ptr<TSKNConstraintDefs> FSKNConstraintDefs;
    std::unique_ptr<TSKNAdvFieldDefs> FAdvFieldDefs;
    std::unique_ptr<TSKNAdvFieldDefs> FRestructureFieldDefs;
    std::unique_ptr<TSKNAdvIndexDefs> FAdvIndexDefs;
    std::unique_ptr<TSKNAdvIndexDefs> FRestructureIndexDefs;
    std::unique_ptr<TIndexDefs> FIndexDefs;
    // Set by a descendant whose cursor's definitions only the engine's own steps read (a
    // query): the engine's field definitions are filled when first asked for.
    bool FDeferEngineFieldDefs = false;
    // Whether an open makes the key buffers (KeyBuffers): a dataset that seeks by key or sets
    // ranges (a table) needs them; one that does neither may go without them.
    virtual bool UsesKeyBuffers() const { return true; }

private:
    // Fills the engine's field definitions from the cursor when an open left them to be
    // filled: whoever asks sees what the open would have filled.
    void SettleEngineFieldDefs() const {
        if (FEngineFieldDefsPending) FillEngineFieldDefs();
    }
    void FillEngineFieldDefs() const;
    // The cursor, raising Code when there is none.
    TSKNCursor& RequireHandle(int32_t Code) const;
    // The identifier bytes and the flag byte of a record buffer.
    uint8_t* IdentifierOf(TRecordBuffer Buffer) const;
    // After a cursor operation: an ESKNEngineError for a code it left.
    void CheckCursorError() const;
    void FreeEditRecordBuffer();
    // Before an edit or delete of a row a step made from an index entry: the stored record
    // with the values the row shows into Buffer, so that no column it does not show is lost
    // (a change elsewhere of one it shows is found by the cursor's check as before). A record
    // that cannot be read leaves the row as read.
    void TakeStoredRecordOfKeyMadeRow(TRecordBuffer Buffer);
    void ReleaseDatabase();
    // The engine's native date, time or date-time of a field read from the cursor, in place.
    void EngineToNativeDateTime(TField* Field, void* Buffer);
    // A native date, time or date-time turned into the engine's form in Dest.
    void NativeToEngineDateTime(TField* Field, const void* Buffer, void* Dest);
    bool GetCalculatedFieldData(TField* Field, void* Buffer);
    void WriteCalculatedFieldData(TField* Field, const void* Buffer);
    // The dataset field whose cursor field is FieldNo (physical with DirectAccess).
    TField* FieldOfCursorField(int32_t FieldNo, bool DirectAccess) const;
    // A visible field of the cursor read straight from a record: its physical number and
    // definition, checked to lie inside the record once for the cursor's definitions stamp.
    struct TDirectFieldRead {
        int32_t PhysicalNo = -1;
        const TSKNFieldDef* Def = nullptr;
    };
    // The direct read of visible field VisibleNo of the cursor whose definitions have Stamp;
    // nullptr where the general way must serve (an unchecked or bad field, definitions without
    // a stamp, the shortcuts switched off).
    const TDirectFieldRead* DirectFieldRead(const TSKNCursor& Cursor, uint64_t Stamp,
                                            int32_t VisibleNo) {
        if (Stamp != FDirectReadsStamp || Stamp == 0) MakeDirectFieldReads(Cursor, Stamp);
        if (VisibleNo < 0 || VisibleNo >= static_cast<int32_t>(FDirectReads.size())) return nullptr;
        const TDirectFieldRead& Read = FDirectReads[static_cast<size_t>(VisibleNo)];
        return Read.Def != nullptr ? &Read : nullptr;
    }
    void MakeDirectFieldReads(const TSKNCursor& Cursor, uint64_t Stamp);
    friend void SKNSetKeptOpenShortcuts(bool Value);
    friend bool SKNKeptOpenShortcuts();
    static inline std::atomic<bool> KeptOpenShortcuts{true};

    TSKNCursor* FHandle = nullptr;
    TSKNCursor* FExternalHandle = nullptr;
    std::string FSessionName;
    std::string FDatabaseName;
    uint32_t FDBFlags = 0;
    TSKNDatabase* FDatabase = nullptr;
    bool FInMemory = false;
    bool FReadOnly = false;
    bool FStoreDefs = false;
    bool FIsRefreshing = false;
    bool FIgnoreDesignMode = false;
    bool FGeneralFieldReads = false;
    bool FStepsMayReadIndexKeys = false;
    bool FOpensOverUnreadableRecords = false;
    bool FOpeningCursor = false;
    uint8_t* FEditRecordBuffer = nullptr;
    uint8_t* FFilterBuffer = nullptr;
    uint8_t* FKeyBuffer = nullptr;
    std::array<uint8_t*, SKNKeyBufferCount> FKeyBuffers{};
    // The key buffers of the last open, kept for the next open of a cursor whose key buffers
    // have the same size (FKeyBufferBytes); freed when the dataset goes.
    std::array<uint8_t*, SKNKeyBufferCount> FSpareKeyBuffers{};
    int32_t FKeyBufferBytes = 0;
    int32_t FSpareKeyBufferBytes = 0;
    // The record buffers of the last close (the row buffers an open makes), kept for the next
    // open, all of FSpareRecordBufferBytes bytes; freed when the dataset goes.
    std::array<uint8_t*, 2> FSpareRecordBuffers{};
    int64_t FSpareRecordBufferBytes = 0;
    // Whether the records of the cursor whose definitions had stamp FBLOBsCheckedStamp (0 for
    // none) hold BLOB fields.
    uint64_t FBLOBsCheckedStamp = 0;
    // The direct reads of the visible fields of the cursor whose definitions had stamp
    // FDirectReadsStamp (0: none made).
    std::vector<TDirectFieldRead> FDirectReads;
    uint64_t FDirectReadsStamp = 0;
    bool FRecordsHoldBLOBs = true;
    mutable bool FEngineFieldDefsPending = false;
    // The cursor's definitions stamp and the field definitions' change count with which the
    // field definitions last showed the cursor's (0: never).
    uint64_t FShownDefinitionsStamp = 0;
    uint64_t FShownFieldDefsChanges = 0;
    // The source of the cursor's definitions the field definitions last showed (unknown:
    // none).
    TSKNDefinitionsSource FShownSource;
    // The cursor's definitions stamp FRestructureFieldDefs was last filled from; 0 for none.
    mutable uint64_t FRestructureDefinitionsStamp = 0;
    // The source of the definitions FRestructureFieldDefs was last filled from (unknown: none).
    mutable TSKNDefinitionsSource FRestructureSource;
    int32_t FIndexFieldCount = 0;
    std::vector<uint16_t> FIndexFieldMap;
    int32_t FKeySize = 0;

    // ==== Provider support (record_transfer.cpp) ====
    // The answers to a data provider that an application adds; the statements it runs come
    // with the query component.
public:
    using TSKNUpdateRecordEvent =
        std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;
    // Asked by ProviderUpdateRecord to apply one change itself.
    TSKNUpdateRecordEvent OnUpdateRecord;
    // Runs SQL through a query component of its own (same database, session and InMemory)
    // with Params' values, and answers its RowsAffected; no result set is handed out.
    int32_t ProviderExecuteStatement(const std::string& SQL, TParams* Params) override;
    int32_t ProviderExecuteStatementWithResult(const std::string& SQL, TParams* Params,
                                               TDataSet*& ResultSet) override;
    std::string ProviderQuoteChar() override { return "`"; }
    // Commits (flushing the buffers) or rolls back the database component's transaction; the
    // provider's hold on the database ends also when that fails.
    void ProviderEndTransaction(bool Commit) override;
    // Whether the cursor's session is in a transaction; false without a cursor.
    bool ProviderInTransaction() override;
    bool ProviderIsSQLBased() override { return true; }
    bool ProviderIsSQLSupported() override { return true; }
    // Holds the database open and starts its transaction; the hold ends when that fails.
    void ProviderStartTransaction() override;
    // Whether OnUpdateRecord applied the change (false without a handler).
    bool ProviderUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;
    // ==== End of provider support ====

    // ==== Filters, searches and projections (dataset_filters.cpp) ====
public:
    // Filtered is set and an OnFilterRecord handler is assigned.
    bool HasFilterEvent() const;
    // Runs the OnFilterRecord handler for the record in Buffer (state dsFilter); true when
    // there is no handler to ask. An error of the handler goes to the application's handler.
    bool InternalFilterRecord(TRecordBuffer Buffer);
    // The record filter the cursor calls: InternalFilterRecord of Dataset.
    static bool FilterRecord(uint8_t* Buffer, void* Dataset);
    // Stores the filter text and options; an open, filtered dataset applies them at once and
    // goes to its first record. A text that does not parse is refused and the former stays.
    void SetFilterData(const std::string& Text, TFilterOptions Options);
    void SetFiltered(bool Value) override;
    void SetFilterOptions(TFilterOptions Value) override;
    void SetFilterText(const std::string& Value) override;
    void SetOnFilterRecord(TFilterRecordEvent Value) override;
    // Lets the handler decide afresh on every record.
    void RefreshRecords() override;
    // Searches with the filter without filtering the dataset (FindFirst, FindNext ...).
    bool FindRecord(bool Restart, bool GoForward) override;
    // Brings the cursor to the record of the key values, read into the temporary buffer; the
    // dataset's records stay as they were.
    bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues,
                      TLocateOptions Options);
    bool Locate(const std::string& KeyFields, const Variant& KeyValues,
                TLocateOptions Options) override;
    Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                   const std::string& ResultFields) override;
    // The WHERE condition of a query (the query owns it), with the outer query's operator
    // and cursor for correlated subqueries.
    void SetSQLFilter(TSKNExpression* FilterExpr, void* ParentQueryAO, TSKNCursor* ParentCursor);
    // Shows only the named fields (UTF-8) under the aliases: the cursor's visible list is
    // rebuilt and the dataset reopened on the same cursor.
    void ApplyProjection(TStrings& FieldNamesList, TStrings& AliasList);

private:
    // ApplyProjection with the names as the engine keeps them.
    void ProjectEngineNames(TStrings& FieldNamesList, TStrings& AliasList);

public:
    bool IsDistinctApplied();
    // ==== End of filters, searches and projections ====
};

// Copies one dataset field's value into another field, of the same type or not: large
// integers as 64-bit numbers, BLOBs through streams (a picture's 8-byte header left out),
// wide text between text and BLOB fields as UTF-16 bytes.
void AssignFieldValue(TField* Source, TField* Dest);
