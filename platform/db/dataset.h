// TDataSet: the dataset layer's record-buffer machine. It keeps a ring of record buffers
// (one per record its largest data link shows, plus one spare), moves through the records,
// runs the state machine (inactive, browse, edit, insert, and the temporary states), fires
// the Before/After events and notifies its data sources. A descendant supplies the records
// by overriding the virtual operations below: fetch a record into a buffer, read and write
// field values in a buffer, make and follow bookmarks, insert, edit, post, cancel, delete.
// Invariants: 0 <= ActiveRecord < max(RecordCount, 1); RecordCount <= BufferCount; buffer
// RecordCount (the spare, TempBuffer) is free for fetching; the cursor stands on the record
// of buffer CurrentRecord, or nowhere known when it is -1.
// A descendant's destructor closes the dataset (the base cannot reach the descendant's
// buffer operations any more when its own destructor runs). A descendant that overrides one
// form of an overloaded operation names the others with a using-declaration.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"
#include "platform/db/definitions.h"
#include "platform/db/fields.h"
#include "platform/db/variant.h"

class TDataSource;
class TDataLink;
class TParams;
class TStream;
class TStrings;
class Exception;

// The name in a ";"-separated field list that starts at Pos, without blanks around it;
// Pos moves past the ";" that ends it.
std::string ExtractFieldName(const std::string& Fields, size_t& Pos);

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* AOwner);
    ~TDataSet() override;

    // ---- Opening and closing ----
    bool Active() const { return FState != TDataSetState::dsInactive; }
    virtual void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return FState; }
    // Raise "Cannot perform this operation on a closed/an open dataset".
    void CheckActive() const;
    void CheckInactive() const;

    // ---- Navigation ----
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves Distance records (negative: back) and answers how far it got.
    int MoveBy(int Distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
    int32_t RecNo() { return GetRecNo(); }
    int32_t RecordCount() { return GetRecordCount(); }
    // Re-reads the records around the current one.
    void Refresh();
    // Rebuilds the ring around the cursor's record: rmExact requires that record (else
    // "Record not found"), rmCenter puts it in the middle of the ring.
    void Resync(TResyncMode Mode);
    // Brings the cursor to the active record / forgets where the cursor stands.
    void UpdateCursorPos();
    void CursorPosChanged() {
        FCurrentRecord = -1;
        FRingAsOpened = false;
    }

    // ---- Bookmarks ----
    // The active record's bookmark (empty when there is none to take).
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& Bookmark);
    void FreeBookmark(TBookmark& Bookmark) { Bookmark.clear(); }
    bool BookmarkAvailable();
    int32_t BookmarkSize() const { return FBookmarkSize; }

    // ---- Editing ----
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Posts or cancels a pending edit (posting when a field changed) and leaves key editing.
    void CheckBrowseMode();
    // Asks linked controls to write their pending changes into the fields.
    void UpdateRecord();
    // Empties the fields of the record being edited.
    void ClearFields();
    bool Modified() const { return FModified; }
    bool CanModify() { return GetCanModify(); }

    // ---- Fields ----
    TFields& Fields() { return FFields; }
    const TFields& Fields() const { return FFields; }
    int FieldCount() const { return FFields.Count(); }
    TFieldDefs& FieldDefs() { return *FFieldDefs; }
    void SetFieldDefs(const TFieldDefs& Value) { FFieldDefs->Assign(&Value); }
    TField* FindField(const std::string& FieldName) const { return FFields.FindField(FieldName); }
    // Raises the layer's "Field '%s' not found" for an unknown name.
    TField* FieldByName(const std::string& FieldName) const {
        return FFields.FieldByName(FieldName);
    }
    // The fields named in a ";"-separated list, in order; an unknown name raises.
    std::vector<TField*> GetFieldList(const std::string& FieldNames) const;
    void GetFieldNames(TStrings& List) const { FFields.GetFieldNames(List); }
    // The value of one field, or an array of values for several names.
    Variant FieldValues(const std::string& FieldNames) const;
    void SetFieldValues(const std::string& FieldNames, const Variant& Value);
    // The fields were made by the dataset from its field definitions.
    bool DefaultFields() const { return FDefaultFields; }
    // Whether the fields made from the field definitions are kept aside when the dataset
    // closes, and serve the next open over the same definitions as new ones would (a query
    // run again); off, every open makes them anew and every close frees them.
    bool KeepsDefaultFields() const { return FKeepsDefaultFields; }
    void SetKeepsDefaultFields(bool Value);
    bool AutoCalcFields() const { return FAutoCalcFields; }
    void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }

    // ---- Controls and links ----
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount != 0; }
    // The master source, for datasets that follow one.
    TDataSource* DataSource() { return GetDataSource(); }
    // Whether this dataset is the master, or the master's master, of ADataSource's dataset.
    bool IsLinkedTo(const TDataSource* ADataSource);

    // ---- Filters and searches ----
    const std::string& Filter() const { return FFilterText; }
    void SetFilter(const std::string& Value) { SetFilterText(Value); }
    bool Filtered() const { return FFiltered; }
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
    virtual void SetFiltered(bool Value);
    virtual void SetFilterOptions(TFilterOptions Value);
    virtual void SetFilterText(const std::string& Value);
    virtual void SetOnFilterRecord(TFilterRecordEvent Value);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return FFound; }
    // The record whose KeyFields (";"-separated) hold KeyValues (a value, or an array of
    // values for several fields) becomes current; false when there is none.
    virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues,
                        TLocateOptions Options);
    // The values of ResultFields of that record (null when there is none), without moving.
    virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                           const std::string& ResultFields);

    // ---- Events ----
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;

    // ---- The record buffers ----
    TRecordBuffer ActiveBuffer() const {
        return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FActiveRecord)];
    }
    // The spare buffer behind the records of the ring.
    TRecordBuffer TempBuffer() const {
        return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FRecordCount)];
    }
    // The buffer the calculated fields are being computed into (state dsCalcFields).
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
    int ActiveRecord() const { return FActiveRecord; }
    int BufferCount() const { return FBufferCount; }
    int BufferRecordCount() const { return FRecordCount; }
    int CurrentRecord() const { return FCurrentRecord; }
    TRecordBuffer Buffers(int Index) const { return FBuffers.at(static_cast<size_t>(Index)); }
    int32_t CalcFieldsSize() const { return FCalcFieldsSize; }

    // Reads a field's value from the state's buffer in the native form or (NativeFormat
    // false) in the accessors' form; writes likewise. TField calls these.
    bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
        if (NativeFormat || Buffer == nullptr) return GetFieldData(Field, Buffer);
        return GetConvertedFieldData(Field, Buffer);
    }
    void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);

    // ---- Overridable operations: records and buffers ----
    // Opens the descendant's cursor: InfoQuery only reads the field definitions, otherwise
    // the records open too (BuildFieldDefs, then OpenRecords).
    virtual void OpenEngineCursor(bool InfoQuery);
    // Closes the records and the cursor.
    virtual void CloseEngineCursor();
    virtual void BuildFieldDefs() = 0;
    virtual void OpenRecords() = 0;
    virtual void CloseRecords() = 0;
    virtual bool IsEngineCursorOpen() = 0;
    // Fills the field definitions: from the open cursor, else by opening it for that alone.
    virtual void LoadFieldDefs();
    // Fills the index definitions of a descendant that has them; nothing here.
    virtual void LoadIndexDefs() {}

    virtual TRecordBuffer NewRecordBuffer() = 0;
    virtual void DisposeRecordBuffer(TRecordBuffer& Buffer) = 0;
    virtual int32_t GetRecordSize() = 0;
    // Fetches the record at, after or before the cursor's position into Buffer.
    virtual TGetResult LoadRecordBuffer(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
    // Copies the current record into Buffer; false when there is none. Nothing here.
    virtual bool GetCurrentRecord(TRecordBuffer Buffer);
    virtual void ClearRecordBuffer(TRecordBuffer Buffer) = 0;
    // A new record: the buffer emptied, the calculated fields cleared, flagged inserted.
    virtual void InitializeNewRecord(TRecordBuffer Buffer);
    virtual void ClearCalculatedFields(TRecordBuffer Buffer);

    virtual void MoveToFirst() = 0;
    virtual void MoveToLast() = 0;
    virtual void MoveToBookmark(const TBookmark& Bookmark) = 0;
    virtual void MoveToRecord(TRecordBuffer Buffer) = 0;
    virtual void ReadBookmarkData(TRecordBuffer Buffer, void* Data) = 0;
    virtual void ReadBookmarkData(TRecordBuffer Buffer, TBookmark& Data);
    virtual void WriteBookmarkData(TRecordBuffer Buffer, const void* Data) = 0;
    virtual void WriteBookmarkData(TRecordBuffer Buffer, const TBookmark& Data);
    virtual TBookmarkFlag ReadBookmarkFlag(TRecordBuffer Buffer) = 0;
    virtual void WriteBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
    // Whether the bookmark still leads to a record; false here.
    virtual bool BookmarkValid(const TBookmark& Bookmark);
    // Order of two bookmarks; 0 here.
    virtual int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

    virtual int32_t GetRecordCount() { return -1; }
    virtual int32_t GetRecNo() { return -1; }
    virtual void SetRecNo(int32_t) {}
    virtual bool GetCanModify() { return true; }
    // Whether the records the open read cannot differ from what reading them again would give
    // while the dataset stays open and browses, nothing having moved (a query's result of its
    // own, read-only, without filters or calculated fields): First right after the open then
    // keeps the records the open read. False here.
    virtual bool RecordsStayWhileOpen() { return false; }
    virtual bool IsIndexField(const TField*) { return false; }

    // ---- Overridable operations: field values ----
    // Reads a field of the state's buffer in the native form into Buffer (nullptr: only
    // whether it has a value).
    virtual bool GetFieldData(TField* Field, void* Buffer) = 0;
    virtual bool GetFieldData(TField* Field, std::vector<uint8_t>& Buffer);
    virtual void WriteFieldData(TField* Field, const void* Buffer) = 0;
    virtual void WriteFieldData(TField* Field, const std::vector<uint8_t>& Buffer);
    // Turns a value between the native form and the accessors' form: dates, times and
    // date-times between their native numbers and TDateTime; others are copied.
    virtual void ConvertFieldData(TField* Field, const void* Source, void* Dest, bool ToNative);
    virtual void ConvertFieldData(TField* Field, const std::vector<uint8_t>& Source,
                                  std::vector<uint8_t>& Dest, bool ToNative);
    // A stream over a BLOB field's value; nullptr here.
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
    virtual void CloseBlob(TField*) {}

    // ---- Overridable operations: editing ----
    virtual void InsertNewRecord() {}
    virtual void AddRecordFromBuffer(TRecordBuffer Buffer, bool Append) = 0;
    virtual void AddRecordFromBuffer(std::vector<uint8_t>& Buffer, bool Append);
    virtual void EditCurrentRecord() {}
    // Checks the required fields; the descendant then writes the record.
    virtual void PostCurrentRecord();
    virtual void CancelCurrentRecord() {}
    virtual void DeleteCurrentRecord() = 0;
    virtual void RefreshRecords() {}
    // Hands the exception being handled to the application's handler.
    virtual void HandleDatasetException();

    // ---- Overridable operations: notifications and hooks ----
    virtual void DataEvent(TDataEvent Event, intptr_t Info);
    virtual TDataSource* GetDataSource() { return nullptr; }
    // Runs OnNewRecord for a record being inserted.
    virtual void RunNewRecordEvent();
    // A field or index definition was edited from outside the dataset's own fill.
    virtual void DefinitionsChanged(TObject*) {}
    // The master fields and this dataset's detail fields of a master-detail link.
    virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                     std::vector<TField*>& DetailFields);
    virtual bool FindRecord(bool Restart, bool GoForward);

    // ---- Provider operations (for a data-provider layer; empty here) ----
    virtual int32_t ProviderExecuteStatement(const std::string& SQL, TParams* Params);
    virtual int32_t ProviderExecuteStatementWithResult(const std::string& SQL, TParams* Params,
                                                       TDataSet*& ResultSet);
    virtual std::string ProviderQuoteChar() { return ""; }
    virtual void ProviderEndTransaction(bool Commit);
    virtual void ProviderAttributes(TStrings& List);
    virtual Exception* ProviderUpdateException(Exception& E, Exception* Prev);
    virtual bool ProviderInTransaction() { return false; }
    virtual bool ProviderIsSQLBased() { return false; }
    virtual bool ProviderIsSQLSupported() { return false; }
    virtual void ProviderReset() {}
    virtual void ProviderStartTransaction() {}
    virtual bool ProviderUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta);
    virtual void ProviderExecute() {}
    virtual TParams* ProviderParams() { return nullptr; }
    virtual std::string ProviderTableName() { return ""; }
    virtual std::string ProviderKeyFields();
    // A new index definition of the default record order, or nullptr.
    virtual std::unique_ptr<TIndexDef> ProviderDefaultOrder() { return nullptr; }
    virtual TIndexDefs* ProviderIndexDefs(TIndexOptions) { return nullptr; }
    virtual void ProviderSetCommandText(const std::string&) {}
    virtual void ProviderSetParams(TParams*) {}

    // ---- Services for descendants ----
    // Enters a temporary state (filter, calculated fields, old value ...) without telling the
    // links, and goes back.
    TDataSetState SetTempState(TDataSetState Value);
    void RestoreState(TDataSetState Value);
    void SetState(TDataSetState Value);
    void SetModified(bool Value) { FModified = Value; }
    void SetFound(bool Value) { FFound = Value; }
    // Computes the calculated and lookup fields of Buffer (state dsCalcFields).
    void CalculateFields(TRecordBuffer Buffer);
    // CalculateFields when the dataset has calculated or lookup fields.
    void GetCalcFields(TRecordBuffer Buffer);
    // Raises "Field '%s' must have a value" for the first required data field that is null.
    void CheckRequiredFields();
    void CreateFields();
    void DestroyFields();
    // At a close: the fields made from the field definitions leave the field list; those
    // still as they were made (or, with DefersSpareFieldChecks, that nobody would hear of being
    // freed) are kept aside for the next open, the others are freed.
    void PutDefaultFieldsAside();
    // At an open: the fields kept aside come back when they were made from definitions equal
    // to the field definitions now, one by one, and are still as made; otherwise they are
    // freed and the answer is false (the caller makes new ones).
    bool TakeDefaultFieldsBack();
    void FreeSpareFields();
    // Binds the fields to the field definitions (field numbers) and lays out the
    // calculated-field area; Binding false unbinds.
    void BindFields(bool Binding);
    // Whether BindFields may bind the fields TakeDefaultFieldsBack just gave back to the
    // definitions at their own positions, which are those it would find by name (on, the
    // default), or looks each up by name (the plain way, kept for comparing the two).
    static inline std::atomic<bool> BindsTakenFieldsByPosition{true};
    // Whether PutDefaultFieldsAside keeps aside every field nobody would hear of being freed
    // and leaves the rest of the check to TakeDefaultFieldsBack, which makes it whole anyway
    // (on, the default), or checks it all at the close too (the plain way, for comparing).
    static inline std::atomic<bool> DefersSpareFieldChecks{true};
    // Matches the ring's size to the largest buffer count of the links.
    void UpdateBufferCount();
    void DoBeforeScroll();
    void DoAfterScroll();

    // ---- Fields a descendant sets ----
    int32_t FCalcFieldsSize = 0;
    TRecordBuffer FCalcBuffer = nullptr;
    int32_t FBookmarkSize = 0;
    std::string FFilterText;
    TFilterOptions FFilterOptions;
    bool FFiltered = false;
    TFilterRecordEvent FOnFilterRecord;
    bool FFound = false;

protected:
    void Loaded() override;
    // MoveBy(1) without the browse check and scroll notifications, for a reader of one record
    // at a time where nothing can receive them: in browse state, one record kept (no data
    // source asks for a window), no scroll events set. False, with nothing done, otherwise.
    // REQUIRES: the dataset's DataEvent does nothing with deCheckBrowseMode, deDataSetScroll
    // and deDataSetChange beyond telling its data sources.
    bool StepNextQuietly();
    // Resync({rmExact, rmCenter}) in two halves, for the same reader and under the same
    // conditions as StepNextQuietly: the spare buffer for the cursor's record to be read into
    // (nullptr, with nothing done, where the conditions do not hold), and, once it holds that
    // record, the spare made the one record of the ring, without the change notification.
    TRecordBuffer SpareForQuietResync() const;
    void EndQuietResync();

private:
    friend class TDataSource;
    friend class TDataLink;
    friend class TField;

    // In browse state, one record kept, no data source, no scroll events.
    bool QuietStepsPossible() const;
    // GetFieldData in the accessors' form, through a native copy.
    bool GetConvertedFieldData(TField* Field, void* Buffer);
    void DoInternalOpen();
    void OpenCursorComplete();
    void ClearBuffers();
    void ActivateBuffers();
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void SetCurrentRecord(int Index);
    void MoveBuffer(int CurrentIndex, int NewIndex);
    void SetBufferCount(int Value);
    void SetBufferListSize(int Value);
    void BeginInsertAppend();
    void EndInsertAppend();
    void CalculateLookupFields();
    void AddDataSource(TDataSource* ADataSource);
    void RemoveDataSource(TDataSource* ADataSource);
    void NotifyDataSources(TDataEvent Event, intptr_t Info);
    void RunEvent(const TDataSetNotifyEvent& Event) {
        if (Event) Event(this);
    }

    TDataSetState FState = TDataSetState::dsInactive;
    TDataSetState FDisableState = TDataSetState::dsInactive;
    TDataEvent FEnableEvent = TDataEvent::deDataSetChange;
    std::vector<TRecordBuffer> FBuffers;
    int FBufferCount = 0;
    int FRecordCount = 0;
    int FActiveRecord = 0;
    int FCurrentRecord = -1;
    bool FBOF = true;
    bool FEOF = true;
    bool FModified = false;
    bool FStreamedActive = false;
    bool FDefaultFields = false;
    bool FKeepsDefaultFields = true;
    bool FAutoCalcFields = true;
    bool FInternalOpenComplete = false;
    // Set once an open completes where RecordsStayWhileOpen, cleared by anything that loads, moves
    // or drops a buffer of the ring, moves the cursor or changes the state: while set, the ring
    // holds what the open read from the first record on, as First would read it again.
    bool FRingAsOpened = false;
    int FDisableCount = 0;
    std::vector<bool> FSavedModified;  // the modified flags hidden by temporary states
    TFields FFields;
    std::unique_ptr<TFieldDefs> FFieldDefs;
    // A field kept aside by PutDefaultFieldsAside, with the size of the definition it was made
    // from and its own size when set aside.
    struct TSpareField {
        TField* Field = nullptr;
        int32_t DefSize = 0;
        int32_t FieldSize = 0;
    };
    std::vector<TSpareField> FSpareFields;
    // Set by TakeDefaultFieldsBack when the fields it gave back are, in order, those made from
    // the field definitions at the same positions; the next BindFields uses it and clears it.
    bool FFieldsMatchDefs = false;
    // Whether the field definitions' names, at change count FUniqueNamesChanges, were unique
    // ignoring case (each found by name at its own position).
    bool FDefNamesUnique = false;
    bool FUniqueNamesKnown = false;
    uint64_t FUniqueNamesChanges = 0;
    bool DefNamesUnique();
    // Whether a kept field is as the dataset made it from Def and bound it: nothing set on it
    // since, no component of its own and nobody to tell when it goes.
    bool SpareFieldAsMade(const TSpareField& Spare, const TFieldDef& Def) const;
    // The part of SpareFieldAsMade that tells whether anyone would hear of the field being
    // freed: it is the dataset's, without a name, components or free notifications.
    bool SpareFieldUnheard(const TField& Field) const;
    std::vector<TDataSource*> FDataSources;
};

// Closes a dataset when the scope ends, whichever way it ends (an edit left open is cancelled;
// an error of the close itself is dropped, since a first error may be on its way).
class TClosedAtEnd {
public:
    explicit TClosedAtEnd(TDataSet& DataSet) : LDataSet(DataSet) {}
    ~TClosedAtEnd() {
        try {
            LDataSet.Close();
        } catch (...) {
        }
    }
    TClosedAtEnd(const TClosedAtEnd&) = delete;
    TClosedAtEnd& operator=(const TClosedAtEnd&) = delete;

private:
    TDataSet& LDataSet;
};
