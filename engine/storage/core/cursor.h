// The engine's abstract cursor over one table: the table's definitions, the current and edit
// record buffers, the active index, filter, key range and distinct setting, and the virtual
// operations through which the dataset components and the query engine reach a table. The
// base implements field access through typed values and raw buffers, buffer allocation, saved
// positions, projection, ranges and the filter state.
// A cursor record buffer is the field image (null bitmap, then the fields at their memory
// offsets) followed at BookmarkOffset by the record's 6-byte identifier and one flag byte.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/core/compression_settings.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/password.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/variant.h"

class TSKNBaseSession;

// A search's choice of the index range it scans, kept on its cursor for the next search of the
// same shape while Enabled: a subquery run again for every outer row searches its table with
// the same conditions and new values, and weighing the ways to scan once is enough. The choice
// only decides the cost: every way gives the same records. A search whose conditions differ in
// any way from those the choice was made for (in number, kind, index, column count or order,
// as a merge of ranges by their values may make them) chooses again.
struct TSKNKeptScanChoice {
    struct TItem {
        const void* Expression = nullptr;
        int32_t Condition = 0;
        int32_t IndexID = -1;
        int32_t KeyFieldCount = 0;
        bool CreatedFromExpression = false;
        bool PartialCompare = false;
        bool operator==(const TItem&) const = default;
    };
    bool Enabled = false;
    bool Valid = false;
    bool GoForward = true;
    bool Restart = true;
    int32_t CursorIndexID = -1;
    // The table's record count the choice was weighed for: a table grown or shrunk by more
    // than half weighs again.
    int64_t TableRecordCount = 0;
    std::vector<TItem> Shape;
    int32_t ScanConditionNo = -1;
    int32_t ScanEndConditionNo = -1;
    // Which choice this is, unique in the process (0 for none): what is kept with one choice
    // holds only while it stands.
    uint64_t Stamp = 0;
    static inline std::atomic<uint64_t> LastStamp{0};
    // How many searches took the kept choice (for tests).
    int64_t Reuses = 0;

    // Without Enabled, the steps of the cursor's own view keep the choice their first step made:
    // a live result steps through the same view with the same values row by row. Such a choice
    // (ForView) holds while the view's SQL filter, range and the table's index definitions
    // are those it was made for, as their stamps tell.
    bool ForView = false;
    uint64_t SQLFilterStamp = 0;
    uint64_t RangeStamp = 0;
    uint64_t IndexDefsStamp = 0;
    // Off, every step of a view weighs its scan anew (for tests comparing both ways).
    static inline std::atomic<bool> KeepForViewSteps{true};
    // How many steps of every cursor's view took the choice kept for it.
    static inline thread_local int64_t ViewStepReusesInAll = 0;

    // Without a range of its own a search weighs the union of the ranges of an OR's disjuncts
    // against a full scan. The outcome is kept with the choice above and holds as long as it
    // does: which OR (the expression of condition UnionConditionNo, its OrNoth OR; -1 for none
    // worth scanning) and, for each disjunct, the range chosen among its conditions, taken
    // again only when the disjunct's conditions have the shape they had. A disjunct no record
    // passes is kept without a range (Contradicted), as it adds none.
    struct TUnionPart {
        std::vector<TItem> Shape;
        int32_t ScanConditionNo = -1;
        int32_t ScanEndConditionNo = -1;
        bool Contradicted = false;
    };
    bool UnionKept = false;
    int32_t UnionConditionNo = -1;
    int32_t UnionOrNo = -1;
    std::vector<TUnionPart> UnionParts;
    // How many searches took the kept union or its absence (for tests).
    int64_t UnionReuses = 0;
    // Off, every search weighs its union anew (for tests comparing both ways).
    static inline std::atomic<bool> KeepUnions{true};
    // How many searches of every cursor took the kept union or its absence.
    static inline thread_local int64_t UnionReusesInAll = 0;
};

// The view a search of a cursor last walked in the cursor's order, no index range chosen: what
// the view and its table were then. The table's search alone reads and writes it; a step of the
// same view, nothing changed, walks on without weighing its conditions again.
struct TSKNWalkedView {
    const void* Table = nullptr;
    const void* Filter = nullptr;
    const void* SQLFilter = nullptr;
    uint64_t SQLFilterStamp = 0;
    const void* FilterRecord = nullptr;
    const void* RangeStart = nullptr;
    const void* RangeEnd = nullptr;
    uint64_t IndexDefsStamp = 0;
    int64_t RecordCount = 0;
    int32_t IndexID = -1;
    int32_t TableState = 0;
    bool Distinct = false;
    bool GoForward = true;
    bool Valid = false;
    bool operator==(const TSKNWalkedView&) const = default;
};

// Told of each record a walk through the whole table in stored order keeps for the cursor's
// view, with the record's bytes as the walk read them (see TSKNCursor::KeptRecordWatcher).
class TSKNKeptRecordWatcher {
public:
    virtual ~TSKNKeptRecordWatcher() = default;
    virtual void Kept(const TSKNPageItemID& RecordID, const uint8_t* Record) = 0;
};
class TSKNConstraintDefs;
class TSKNCursor;
class TSKNExprNode;
class TSKNExpression;
class TSKNFieldDef;
class TSKNFieldDefs;
class TSKNIndexDef;
class TSKNIndexDefs;
class TSKNIndexPositionCache;
class TSKNKeyPath;
class TSKNRecordBitmap;
class TSKNRecordPretest;
class TSKNScanConditionSpares;
class TSKNScanSearchCondition;
class TSKNScanSearchConditionArray;
class TSKNStream;
class TStrings;
enum TSKNLockType : uint8_t;

enum TSKNBLOBOpenMode : uint8_t { bomWrite = 0, bomRead = 1, bomReadWrite = 2 };

// The open BLOB streams of a cursor's current record; the local cursor manages the entries.
using TSKNBLOBStreamList = std::vector<TSKNStream*>;

// What the cursor asks of units built over it: the table layer's record bitmap and the query
// engine's expressions. Each of those units fills its entries in when it starts up; until
// then an entry is nullptr and the cursor has nothing of that kind to work on (no cursor has a
// record bitmap without the table layer, nor an expression without the query engine).
// Bytes [Offset, Offset + Size) of a record buffer.
struct TSKNRecordSlice {
    int32_t Offset = 0;
    int32_t Size = 0;
    auto operator<=>(const TSKNRecordSlice&) const = default;
};

struct TSKNCursorServices {
    // Makes a record bitmap inactive and empty, so the next navigation rebuilds it.
    void (*ClearRecordBitmap)(TSKNRecordBitmap& Bitmap) = nullptr;
    // Binds an expression's field references to Cursor and its outer-query references to
    // ParentQueryAO and ParentCursor (both nullptr when there is no outer query).
    void (*AssignCursor)(TSKNExpression& Expression, TSKNCursor* Cursor, void* ParentQueryAO,
                         TSKNCursor* ParentCursor) = nullptr;
    // The expression side of index scans. Appends the key conditions the expression's
    // comparisons can serve on the indexes of IndexDefs.
    void (*CreateIndexScanConditions)(TSKNExpression& Expression, const TSKNIndexDefs& IndexDefs,
                                      TSKNScanSearchConditionArray& ScanConditions,
                                      int32_t SessionID) = nullptr;
    // The key conditions of each disjunct of the expression's OrNo-th OR (reached through AND
    // nodes), an array per disjunct; false when there is no such OR.
    bool (*CreateIndexScanDisjuncts)(
        TSKNExpression& Expression, int32_t OrNo, const TSKNIndexDefs& IndexDefs, int32_t SessionID,
        std::vector<std::unique_ptr<TSKNScanSearchConditionArray>>& Disjuncts) = nullptr;
    // Key conditions of one column each (an array per range, the range of the condition's key
    // alone) whose ranges together hold every record the expression (a cursor's SQL filter)
    // turns down: the records outside them all pass it. A record in them may pass it too. False
    // where the expression's form gives no such ranges.
    bool (*CreateRejectedRanges)(
        TSKNExpression& Expression, const TSKNIndexDefs& IndexDefs, int32_t SessionID,
        std::vector<std::unique_ptr<TSKNScanSearchConditionArray>>& Ranges) = nullptr;
    // Adds the next index column to the condition when a comparison serves it.
    bool (*ExtendMultiFieldIndexCondition)(TSKNExpression& Expression,
                                           TSKNScanSearchCondition& ScanCondition,
                                           const TSKNIndexDef& IndexDef) = nullptr;
    // Takes out of the expression the nodes the two numbered conditions were made from (a
    // number outside the array stands for none); the expression keeps them until they return.
    void (*RemoveExtractedNodes)(TSKNExpression& Expression,
                                 const TSKNScanSearchConditionArray& ScanConditions,
                                 int32_t ScanConditionNo, int32_t ScanEndConditionNo) = nullptr;
    // Puts a node taken out by RemoveExtractedNodes back; nothing for any other node.
    void (*ReturnExtractedNode)(TSKNExpression& Expression, TSKNExprNode* Node) = nullptr;
    // No root, or a Boolean root without children.
    bool (*IsExpressionEmpty)(const TSKNExpression& Expression) = nullptr;
    // Which of the expression's kept index offers served (bit k for offer k) when the last
    // conditions were made, where they were made from kept offers; false otherwise.
    bool (*KeptIndexOffersServed)(const TSKNExpression& Expression, uint64_t& Served) = nullptr;
    // Writes the values the expression's constants hold now as the keys of the conditions an
    // earlier search made from its kept offers (whose served offers were Served then); false
    // where the conditions are to be made anew.
    bool (*RefillKeptIndexScanConditions)(TSKNExpression& Expression,
                                          const TSKNIndexDefs& IndexDefs, int32_t SessionID,
                                          TSKNScanSearchConditionArray& ScanConditions,
                                          uint64_t Served) = nullptr;
    // Whether Node is the expression's root, the whole of what it tests.
    bool (*IsExpressionRoot)(const TSKNExpression& Expression, const TSKNExprNode* Node) = nullptr;
    // Adds to Pretest the tests of Cursor's stored records that any record the expression
    // (the cursor's SQL filter) holds for passes, as far as the expression's comparisons of
    // fields with fixed values make them.
    void (*MakeRecordPretest)(TSKNExpression& Expression, const TSKNCursor& Cursor,
                              TSKNRecordPretest& Pretest) = nullptr;
    // Points the expression's fields at another record buffer of the cursor's layout.
    void (*AssignCursorBuffer)(TSKNExpression& Expression, uint8_t* Buffer) = nullptr;
    // The expression's value over the record its fields point at, a null read as False.
    bool (*ExpressionResult)(TSKNExpression& Expression) = nullptr;
    // Adds to Slices the parts of the record buffer the expression's fields read; false where
    // its value may hang on more of the record than that (a blob, a subquery, a field read
    // through anything but the buffer).
    bool (*ExpressionRecordSlices)(TSKNExpression& Expression,
                                   std::vector<TSKNRecordSlice>& Slices) = nullptr;
    // The parses of a cursor's filters and searches. Each answers a new expression over the
    // cursor's fields that the caller gives back to FreeExpression; a text that does not parse
    // raises the parser's error and leaves nothing behind.
    TSKNExpression* (*CreateFilterExpression)(TSKNCursor* Cursor, const std::string& Filter,
                                              bool CaseInsensitive, bool PartialKey) = nullptr;
    // Field = value for each ";"-separated name, joined by AND.
    TSKNExpression* (*CreateLocateExpression)(TSKNCursor* Cursor, const std::string& FieldNames,
                                              const Variant& KeyValues, bool CaseInsensitive,
                                              bool PartialKey) = nullptr;
    // The one comparison FieldName Operator Value.
    TSKNExpression* (*CreateMatchConditionExpression)(TSKNCursor* Cursor,
                                                      const std::string& FieldName,
                                                      TSKNDataOperator Operator,
                                                      const TSKNVariant& Value) = nullptr;
    // Frees an expression made by the entries above (nothing for nullptr).
    void (*FreeExpression)(TSKNExpression* Expression) = nullptr;
};
extern TSKNCursorServices CursorServices;

// Bytes of a saved position: first flag, last flag, page number (4), item number (2).
inline constexpr int64_t SKNSavedPositionSize = 8;

// Records of a table as they stood at one state of it, in their stored order: those a restricted
// view kept, or those a view made next may be narrowed to.
struct TSKNViewRecords {
    // The table (its data object) and its record store's change counter then.
    const void* Table = nullptr;
    int32_t TableState = -1;
    std::vector<TSKNPageItemID> IDs;
    // Where the view could tell them, the bytes of each record its tests and its order's key
    // read, so that a view narrowed to these records tests them without reading them again:
    // Fields (sorted, apart) are the parts of a record buffer kept, and the run of Values from
    // ValueStarts[k] to ValueStarts[k + 1] is IDs[k]'s null flags (NullFlagBytes) followed by
    // each field's length (2 bytes) and bytes up to its last non-zero one. Empty where not kept.
    std::vector<TSKNRecordSlice> Fields;
    int32_t NullFlagBytes = 0;
    std::vector<uint32_t> ValueStarts;
    std::string Values;
};

// Appends to Values the bytes of Record a view keeps in that form: its NullFlagBytes null flags,
// then each of Slices' length (two bytes) and bytes up to its last non-zero one.
void SKNAppendKeptBytes(std::string& Values, const uint8_t* Record, int32_t NullFlagBytes,
                        const std::vector<TSKNRecordSlice>& Slices);
// Writes the bytes SKNAppendKeptBytes kept from Values[From] on back into Record, the rest of
// each slice zeroed; the offset past them, or SIZE_MAX where they would run past Values or past
// a slice (Record then part written).
size_t SKNRestoreKeptBytes(const std::string& Values, size_t From, uint8_t* Record,
                           int32_t NullFlagBytes, const std::vector<TSKNRecordSlice>& Slices);

// The records a long walk of a restricted view in an index's order read ahead for its next
// steps, in the order they are stored rather than one seek a step: the table's search alone
// reads and writes it. What the table, its page store and the session stood as when they were
// read is kept with them; once any of it moves on, the records stand for nothing and each step
// reads its record again. IDs are sorted; the bytes of IDs[k]'s record, packed (runs of zero
// bytes told by their length), run from Starts[k] to Starts[k + 1] in Packed.
struct TSKNWalkRecordsAhead {
    const void* Table = nullptr;
    int32_t TableState = 0;
    uint64_t PageListStamp = 0;
    uint64_t StoreSerial = 0;
    int32_t SessionID = -1;
    int32_t IndexID = -1;
    bool GoForward = true;
    // The steps the walk has made in a row in one direction through IndexID, each from the
    // record the last one came to (LastID), the first one (from an end) included: a walk that
    // has not gone far reads nothing ahead, nor a few steps from a record the cursor was put on.
    int64_t Steps = 0;
    TSKNPageItemID LastID;
    // The packed bytes of a record the walk read ahead, on average.
    int64_t AverageBytes = 0;
    // How many of IDs the walk's steps took.
    int64_t Taken = 0;
    std::vector<TSKNPageItemID> IDs;
    std::vector<uint32_t> Starts;
    TSKNPackedBytes Packed;
    // Lets go of the records (and their memory); what the walk has done stays.
    void Drop() {
        IDs = {};
        Starts = {};
        Packed = {};
        Table = nullptr;
        Taken = 0;
    }
};

// What a cursor made its field, visible field and constraint definitions from, when it made
// them from its table's definitions as they were: the table's field definitions stamp, its
// constraint list's change stamp (both unique in the process) and the projection applied to
// the visible fields (its names and aliases; empty: none). Lists made from equal sources are
// equal, in whichever cursor; Fields 0: not known.
struct TSKNDefinitionsSource {
    uint64_t Fields = 0;
    uint64_t Constraints = 0;
    std::string Projection;
    bool Known() const { return Fields != 0; }
    bool operator==(const TSKNDefinitionsSource&) const = default;
};

// Whether a dataset takes a cursor's definitions for those an earlier cursor showed it when
// both made them from the same source (on by default); off, only the same lists of the same
// cursor, unchanged, count as shown. The definitions so taken as shown, on the calling thread.
extern std::atomic<bool> SKNDefinitionsKnownBySource;
extern constinit thread_local int64_t SKNDefinitionsKnownBySourceRuns;

class TSKNCursor {
public:
    TSKNCursor();
    virtual ~TSKNCursor();
    TSKNCursor(const TSKNCursor&) = delete;
    TSKNCursor& operator=(const TSKNCursor&) = delete;

    // ---- Table maintenance ----
    virtual void CreateTable(TSKNFieldDefs* FieldDefs, TSKNIndexDefs* IndexDefs,
                             TSKNConstraintDefs* ConstraintDefs) = 0;
    virtual void DeleteTable() = 0;
    virtual void EmptyTable() = 0;
    virtual void RenameTable(const std::string& NewTableName) = 0;
    // Fills the definitions and the record layout from the table.
    virtual void InternalInitFieldDefs() = 0;
    virtual void OpenTableByFieldDefs(TSKNFieldDefs* FieldDefs, TSKNIndexDefs* IndexDefs,
                                      TSKNConstraintDefs* ConstraintDefs) = 0;
    virtual void CloseTable() = 0;
    virtual void LockTableData() = 0;
    virtual void UnlockTableData() = 0;
    virtual bool LockTable(TSKNLockType LockType, int32_t TryCount, int32_t Delay,
                           bool AllowXIRWAfterSIRW) = 0;
    virtual bool UnlockTable(TSKNLockType LockType, bool IgnoreIfNoLock) = 0;
    // Renames a physical field definition: 30345 for an unknown name, 30346 when the new name
    // is taken. The new name is cut to 255 characters.
    virtual void RenameField(const std::string& FieldName, const std::string& NewFieldName);
    virtual TSKNIndexDefs* GetIndexDefs();
    // The change stamp of the index definitions GetIndexDefs copies from: while it stays, so
    // do the definitions. 0 where the cursor cannot tell.
    virtual uint64_t IndexDefsSourceStamp() { return 0; }
    // GetIndexDefs for a reader of the indexes' names, columns and options alone: a copy of
    // them that is refreshed only when the source's stamp moved (what changes in place, a root
    // page or whether keys repeat, may be older there).
    virtual TSKNIndexDefs* IndexDefsByStamp() { return GetIndexDefs(); }
    // Before a join trusts the index IndexID to hold one record a key: a table that has not
    // read whether its keys repeat reads it now (TSKNIndexDef::KeysRepeatKnown), so that
    // IndexDefs tells. Nothing by default.
    virtual void AskKeysRepeat(int32_t /*IndexID*/) {}
    virtual void AddIndex(TSKNIndexDef* IndexDef) = 0;
    // Puts the table's records in the order an index of the key would keep them, where its
    // table can (a scratch table without indexes); False leaves them as they are.
    virtual bool SortRecords(TSKNIndexDef*) { return false; }
    // Lets the cursor fill its table without keeping the indexes record by record, where the
    // table can (one that holds no record, open by this cursor alone); BuildDeferredIndexes
    // then builds them from the stored records at once. Until then only inserts may follow.
    // False keeps the indexes as records go in.
    virtual bool DeferIndexBuilds() { return false; }
    virtual void BuildDeferredIndexes() {}
    // Lets the table's file hand out its new pages Pages at a time (1: one by one), where the
    // file can (a disk file with one user): for a file this process fills alone. Until the
    // file closes; false where it cannot.
    virtual bool TakePagesInRuns(int32_t /*Pages*/) { return false; }
    virtual void DeleteIndex(const std::string& Name) = 0;
    virtual void DeleteAllIndexes() = 0;
    virtual std::string FindOrCreateIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                          TStrings& CaseSensitivityList, bool& IsCreated) = 0;
    virtual bool IndexExists(TStrings& FieldNamesList, TStrings& AscDescList,
                             TStrings& CaseSensitivityList) = 0;
    // An index over the fields for this cursor's restricted view alone, holding the records it
    // shows (the table's records that fail its filter need not be in it), where the cursor
    // can make one; else FindOrCreateIndex's. With a Limit, only the first Limit records of
    // the view in the index's order need be in it. Made anew at each call: the caller deletes
    // it (DeleteIndex) once the view is done with it. Held, when given, is told how many
    // records the index holds, or -1 where it is not made for the view alone.
    virtual std::string CreateViewIndex(TStrings& FieldNamesList, TStrings& AscDescList,
                                        TStrings& CaseSensitivityList, int64_t Limit = -1,
                                        int64_t* Held = nullptr) {
        (void)Limit;
        if (Held) *Held = -1;
        bool IsCreated = false;
        return FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
    }

    // ---- Records and navigation ----
    virtual void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                                TSKNCursor* DestCursor) = 0;
    virtual void InternalInitRecord(uint8_t* RecordBuffer, bool InsertMode) = 0;
    // How many leading bytes of a buffer InternalInitRecord writes, whatever they held, outside
    // insert mode (0: not known).
    virtual int32_t InitRecordBytes() const { return 0; }
    // Gives the buffer back to GlobalMemoryManager and clears the pointer.
    virtual void FreeRecordBuffer(uint8_t*& Buffer);
    // Copies RecordSize bytes of Source over Dest; the copy owns what it holds, so freeing
    // either buffer leaves the other's values as they were.
    virtual void CopyRecordBuffer(const uint8_t* Source, uint8_t* Dest);
    virtual int64_t GetRecordCount() = 0;
    // About the number of records GetRecordCount would answer, without reading them.
    virtual int64_t EstimateRecordCount() { return GetRecordCount(); }
    // EstimateRecordCount, and the index whose range a search of the view would walk to find
    // its records: -1 for none (the whole table, or a view that shows every record), -2 for the
    // union of ranges of several indexes.
    virtual int64_t EstimateRecordCount(int32_t& ScanIndexID) {
        ScanIndexID = -1;
        return EstimateRecordCount();
    }
    // About the number of records a restricted view sees, weighed from Samples of its table's
    // records (TSKNTableData::SampleRecordsInView); -1 where it cannot be so weighed.
    virtual int64_t SampleRecordCount(int32_t /*Samples*/) { return -1; }
    virtual TSKNGetRecordResult GetRecordBuffer(TSKNGetRecordMode GetRecordMode) = 0;
    virtual void SetRecNo(int64_t Value) = 0;
    virtual int64_t GetRecNo() = 0;
    virtual int32_t CompareRecordsOrder(const TSKNPageItemID& RecordID1,
                                        const TSKNPageItemID& RecordID2) = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalInsert() = 0;
    virtual void InternalEdit() = 0;
    virtual void InternalCancel(bool ToInsert) = 0;
    virtual void InternalPost(bool ToInsert) = 0;
    virtual void InternalDelete() = 0;
    virtual bool IsRecordLocked() = 0;

    // ---- Views and searches ----
    virtual void ApplyDistinct(TStrings& FieldNamesList, TStrings& AscDescList,
                               TStrings& CaseSensitivityList) = 0;
    virtual void ActivateFilters(const std::string& FilterText, bool CaseInsensitive,
                                 bool PartialKey) = 0;
    virtual void DeactivateFilters() = 0;
    virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues,
                        bool CaseInsensitive, bool PartialKey) = 0;
    virtual bool FindKey(TSKNSearchCondition SearchCondition) = 0;
    // FindKey, and where a record is found, that record read into CurrentRecordBuffer as
    // GetRecordBuffer(grmCurrent) reads it, into Read. False, the position and buffer
    // unchanged, when no record is found.
    virtual bool FindKeyRecord(TSKNSearchCondition SearchCondition, TSKNGetRecordResult& Read) {
        if (!FindKey(SearchCondition)) return false;
        Read = GetRecordBuffer(grmCurrent);
        return true;
    }
    virtual bool IsAnyRecordMatchCondition(const std::string& FieldName, TSKNDataOperator Operator,
                                           TSKNVariant& Value) = 0;
    // Calls Each, for every record of the table in index IndexID's order, with a record
    // holding the fields FieldNos names (physical numbers; every other field null), made from
    // the index's entry without reading the record, and the record's ID; stops where Each
    // answers false. False, before any call, where the table cannot be read so (no tree of
    // every record holding those fields); false too where an entry cuts a field's value, Each
    // having had the entries before it, unless CutToo: such an entry is then given to Each with
    // a null Record, its record's ID alone. The cursor's view, position and buffers are left as
    // they are. Backward walks from the index's last entry to its first.
    virtual bool ReadFieldsFromIndexEntries(
        int32_t IndexID, std::span<const int32_t> FieldNos, bool Backward,
        const std::function<bool(const uint8_t* Record, const TSKNPageItemID& ID)>& Each,
        bool CutToo) {
        (void)IndexID;
        (void)FieldNos;
        (void)Backward;
        (void)Each;
        (void)CutToo;
        return false;
    }

    // ---- BLOBs, autoincrements, batches and constraints ----
    virtual TSKNStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo,
                                                 TSKNBLOBOpenMode OpenMode,
                                                 bool CanDoGetRecordBuffer) = 0;
    virtual void InternalCloseBLOB(int32_t FieldNo) = 0;
    // The same two for physical field FieldNo, visible or not: the query engine reads records
    // by physical field numbers, and a condition may name a field the projection leaves out.
    virtual TSKNStream* InternalCreatePhysicalBlobStream(bool ToInsert, bool ToEdit,
                                                         int32_t FieldNo, TSKNBLOBOpenMode OpenMode,
                                                         bool CanDoGetRecordBuffer) = 0;
    virtual void InternalClosePhysicalBLOB(int32_t FieldNo) = 0;
    virtual void ClearBLOBStreams(bool WriteOnly) = 0;
    virtual int64_t LastAutoincValue(int32_t FieldNo) = 0;
    virtual void BeginBatchUpdate() = 0;
    virtual void EndBatchUpdate() = 0;
    virtual void CancelBatchUpdate() = 0;
    virtual bool CheckConstraints(bool ToInsert) = 0;

    // ---- Field access (base) ----
    // Visible field FieldNo of RecordBuffer in the dataset layer's form; false when null.
    // 10005 for a bad number.
    bool GetFieldData(int32_t FieldNo, void* Buffer, const uint8_t* RecordBuffer);
    // The reverse; a nil Buffer makes the field null. 10006 for a bad number.
    void SetFieldData(int32_t FieldNo, const void* Buffer, uint8_t* RecordBuffer);
    // A field of CurrentRecordBuffer into Value: physical field FieldNo when DirectAccess
    // (20191 for a bad number), else visible field FieldNo (10317).
    void GetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool DirectAccess);
    // Physical field PhysicalNo, whose definition is Def, of RecordBuffer into Value: the
    // read GetFieldValue makes once the number and the buffer are checked.
    // REQUIRES: PhysicalNo names a physical field, Def is its definition, RecordBuffer is a
    // record buffer of this cursor.
    static void ReadFieldValue(TSKNVariant& Value, int32_t PhysicalNo, const TSKNFieldDef& Def,
                               const uint8_t* RecordBuffer);
    // Value into a field of RecordBuffer (CurrentRecordBuffer when nullptr): 20192 / 20193
    // for a bad number; Value is cast to the field's type in place; 20056 when its data is
    // longer than the field. A failed cast or size check leaves the record unchanged.
    void SetFieldValue(TSKNVariant& Value, int32_t FieldNo, bool DirectAccess,
                       uint8_t* RecordBuffer = nullptr);
    // Whether two records (or a record and a key buffer) both hold a value in the physical
    // field, neither of them null, in the very same bytes. Equal bytes of an integer field are
    // equal values, so a key written as it is and the record a seek stood on need no compare
    // of values: 20192 for a bad number.
    bool SameFieldBytes(int32_t FieldNo, const uint8_t* Record1, const uint8_t* Record2) const;
    // Zero-fills text fields behind their terminator (and null text fields entirely), so
    // records compare and store without leftover bytes.
    void ClearStringFieldsGarbage(uint8_t* RecordBuffer);

    // ---- Buffers and positions (base) ----
    uint8_t* AllocateRecordBuffer();
    uint8_t* AllocateKeyRecordBuffer();
    void InternalInitKeyBuffer(uint8_t* RecordBuffer);
    // An 8-byte block of GlobalMemoryManager holding the position; FreePosition releases it.
    void* SavePosition();
    void RestorePosition(const void* Pos);
    void FreePosition(void*& Pos);
    void DisableRecordBitmap();

    // ---- Projection, ranges and the filter state (base) ----
    // Shows the named physical fields, in that order, under the aliases (an empty alias keeps
    // the name; a taken name gets "_1", "_2", ...). 10321, 10322, 10323.
    void ApplyProjection(TStrings& FieldNamesList, TStrings& AliasList);
    bool IsIndexApplied() const { return FIndexID != -1; }
    bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
    bool IsFilterApplied() const {
        return FFilterExpression || FilterRecord || FSQLFilterExpression;
    }
    bool IsRangeApplied() const { return FRangeStartBuffer || FRangeEndBuffer; }
    bool IsViewRestricted() const {
        return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied();
    }
    // The cursor links the range buffers; it does not own them.
    void ApplyRange(uint8_t* StartBuffer, uint8_t* EndBuffer, int32_t StartKeyFieldCount,
                    int32_t EndKeyFieldCount, bool StartExclusive, bool EndExclusive);
    void ResetRange();
    // Keeps the query's WHERE expression (the query owns it) and binds it to this cursor and
    // to the outer query's operator and cursor.
    void SetSQLFilter(TSKNExpression* FilterExpr, void* ParentQueryAO, TSKNCursor* ParentCursor);

    // ---- Properties ----
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value) { FTableName = Value; }
    const std::string& IndexName() const { return FIndexName; }
    // Also sets IndexID: the object ID of the index of that name (ignoring case), else -1.
    void SetIndexName(const std::string& Value);
    int32_t IndexID() const { return FIndexID; }
    void SetIndexID(int32_t Value) { FIndexID = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value) { FInMemory = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    TSKNBaseSession* Session() const { return FSession; }
    void SetSession(TSKNBaseSession* Value) { FSession = Value; }
    bool IsOpen() const { return FIsOpen; }
    void SetIsOpen(bool Value) { FIsOpen = Value; }
    bool PhysicalOrder() const { return FPhysicalOrder; }
    void SetPhysicalOrder(bool Value) { FPhysicalOrder = Value; }
    TSKNKeyPath* CurrentRecordPositionInIndex() const { return FCurrentRecordPositionInIndex; }
    void SetCurrentRecordPositionInIndex(TSKNKeyPath* Value) {
        FCurrentRecordPositionInIndex = Value;
    }
    uint8_t* CurrentRecordBuffer() const { return FCurrentRecordBuffer; }
    void SetCurrentRecordBuffer(uint8_t* Value) { FCurrentRecordBuffer = Value; }
    uint8_t* DistinctRecordBuffer() const { return FDistinctRecordBuffer; }
    void SetDistinctRecordBuffer(uint8_t* Value) { FDistinctRecordBuffer = Value; }
    uint8_t* EditRecordBuffer() const { return FEditRecordBuffer; }
    void SetEditRecordBuffer(uint8_t* Value) { FEditRecordBuffer = Value; }
    TSKNPassword& Password() { return FPassword; }
    TSKNConstraintDefs* ConstraintDefs() const { return FConstraintDefs.get(); }
    TSKNCompression& BLOBCompression() { return FBLOBCompression; }
    TSKNFieldDefs* FieldDefs() const { return FFieldDefs.get(); }
    TSKNFieldDefs* VisibleFieldDefs() const { return FVisibleFieldDefs.get(); }
    // Names the field, visible field and constraint definitions as they are now, process-wide:
    // an equal stamp means the same lists of the same cursor, unchanged since. Never 0 once
    // any list was set.
    uint64_t DefinitionsStamp() const { return FDefinitionsStamp; }
    // What the lists were made from, while unchanged since (see TSKNDefinitionsSource).
    const TSKNDefinitionsSource& DefinitionsSource() const { return FDefinitionsSource; }
    TSKNIndexDefs* IndexDefs() { return GetIndexDefs(); }
    TSKNBLOBStreamList* BLOBStreams() const { return FBLOBStreams.get(); }
    TSKNRecordBitmap* RecordBitmap() const { return FRecordBitmap; }
    void SetRecordBitmap(TSKNRecordBitmap* Value) { FRecordBitmap = Value; }
    // With KeepsViewRecords, a bitmap of the view made from one walk of the records keeps the
    // records the view kept in KeptViewRecords. ViewNarrowedTo: the records the next such bitmap
    // is made from, while the table stands as it did (the one who sets them answers that the
    // view's filter keeps no other record); used once, and dropped with a new SQL filter.
    bool KeepsViewRecords() const { return FKeepsViewRecords; }
    void SetKeepsViewRecords(bool Value) { FKeepsViewRecords = Value; }
    TSKNViewRecords& KeptViewRecords() { return FKeptViewRecords; }
    TSKNViewRecords& ViewNarrowedTo() { return FViewNarrowedTo; }
    TSKNIndexPositionCache* IndexPositionCache() const { return FIndexPositionCache; }
    // The conditions the cursor's last searches left for its next ones; nullptr for none.
    TSKNScanConditionSpares* ScanConditionSpares() const { return FScanConditionSpares; }
    bool TableLockedByCursor() const { return FTableLockedByCursor; }
    void SetTableLockedByCursor(bool Value) { FTableLockedByCursor = Value; }
    bool InBatchUpdate() const { return FBatchUpdate; }
    void SetInBatchUpdate(bool Value) { FBatchUpdate = Value; }
    bool IsRepairing() const { return FIsRepairing; }
    // Keeps a temporary table the cursor creates entirely in memory.
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
    void SetIsRepairing(bool Value) { FIsRepairing = Value; }
    int32_t ErrorCode() const { return FErrorCode; }
    void SetErrorCode(int32_t Value) { FErrorCode = Value; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    void SetErrorMessage(const std::string& Value) { FErrorMessage = Value; }
    bool IsDesignMode() const { return FIsDesignMode; }
    void SetIsDesignMode(bool Value) { FIsDesignMode = Value; }
    int32_t RecordBufferSize() const { return FRecordBufferSize; }
    void SetRecordBufferSize(int32_t Value) { FRecordBufferSize = Value; }
    int32_t RecordSize() const { return FRecordSize; }
    void SetRecordSize(int32_t Value) { FRecordSize = Value; }
    int32_t KeyBufferSize() const { return FKeyBufferSize; }
    void SetKeyBufferSize(int32_t Value) { FKeyBufferSize = Value; }
    int32_t KeyOffset() const { return FKeyOffset; }
    void SetKeyOffset(int32_t Value) { FKeyOffset = Value; }
    int32_t KeyFieldCount() const { return FKeyFieldCount; }
    void SetKeyFieldCount(int32_t Value) { FKeyFieldCount = Value; }
    int32_t FieldValuesOffset() const { return FFieldValuesOffset; }
    void SetFieldValuesOffset(int32_t Value) { FFieldValuesOffset = Value; }
    int32_t CalculatedFieldsOffset() const { return FCalculatedFieldsOffset; }
    void SetCalculatedFieldsOffset(int32_t Value) { FCalculatedFieldsOffset = Value; }
    int32_t BookmarkOffset() const { return FBookmarkOffset; }
    void SetBookmarkOffset(int32_t Value) { FBookmarkOffset = Value; }
    TSKNExpression* FilterExpression() const { return FFilterExpression; }
    TSKNExpression* SQLFilterExpression() const { return FSQLFilterExpression; }
    // Counts the settings of the SQL filter: what was kept for one filter holds only while the
    // count stands (an expression freed and another made at its address is another setting).
    uint64_t SQLFilterStamp() const { return FSQLFilterStamp; }
    // Counts the settings of the range, as SQLFilterStamp those of the SQL filter.
    uint64_t RangeStamp() const { return FRangeStamp; }
    uint8_t* KeyBuffer() const { return FKeyBuffer; }
    void SetKeyBuffer(uint8_t* Value) { FKeyBuffer = Value; }
    uint8_t* RangeStartBuffer() const { return FRangeStartBuffer; }
    uint8_t* RangeEndBuffer() const { return FRangeEndBuffer; }
    bool RangeStartExclusive() const { return FRangeStartExclusive; }
    bool RangeEndExclusive() const { return FRangeEndExclusive; }
    int32_t RangeStartKeyFieldCount() const { return FRangeStartKeyFieldCount; }
    int32_t RangeEndKeyFieldCount() const { return FRangeEndKeyFieldCount; }
    int32_t DistinctFieldCount() const { return FDistinctFieldCount; }
    void SetDistinctFieldCount(int32_t Value) { FDistinctFieldCount = Value; }
    // Set while a dataset reopens on the cursor after a projection: the visible field list
    // survives the close.
    bool SettingProjection() const { return FSettingProjection; }
    void SetSettingProjection(bool Value) { FSettingProjection = Value; }

    // Fields without a property.
    TSKNKeptScanChoice KeptScanChoice;
    TSKNWalkedView WalkedView;
    TSKNWalkRecordsAhead WalkRecordsAhead;
    // While a search walks every record of the table to fill the view, testing its conditions
    // on each: how many records the table holds (else -1). A condition asked of every record
    // may weigh by it a work done once against a work done per record.
    int64_t RecordsWalkedForView = -1;
    // Set by a caller around a count that fills the view: a walk in stored order that fills it
    // tells the watcher of every record it keeps, so the caller need not read them again.
    TSKNKeptRecordWatcher* KeptRecordWatcher = nullptr;
    TSKNPageItemID CurrentRecordID;
    int32_t CurrentIndexID = -1;
    bool FirstPosition = false;  // before the first record
    bool LastPosition = false;   // after the last record
    // The records are shown last to first: an order the reverse of the current index's is
    // read through that index backwards (a dataset over the cursor turns first and last, next
    // and prior, record numbers and the order of bookmarks). A change of index ends it.
    bool ReadsBackward = false;
    // Set by a dataset around its own steps where it reads no field but those the cursor
    // shows: a step through an unrestricted view's index may then make the record from the
    // index entry when the entry holds those fields whole (see TSKNNavigationInfo), and
    // StepReadIndexKey tells whether the last step did.
    bool StepsMayReadIndexKeys = false;
    bool StepReadIndexKey = false;
    // Whether a delete leaves the cursor on the record after (or before) the one it removed;
    // a caller that places the cursor itself before each delete clears it, and the delete then
    // reads no neighbour.
    bool PlaceAfterDelete = true;
    // Set by a delete for as long as the current record buffer holds the stored record, as it
    // just read and compared it: the indexes then take their keys from the buffer unread.
    bool BufferAsStored = false;
    // Set by a caller that has just read the current record buffer by its ID, the table's data
    // lock held since: the next delete takes it as the stored record, and the next post of an
    // edit takes the edit's first state for it, unread again, where no other process can have
    // changed the record meanwhile. The delete or the post of the edit clears it; a caller
    // whose post stops before (a constraint refused) clears it itself.
    bool BufferJustRead = false;
    void* FilterRecord = nullptr;  // the dataset layer's record filter
    void* Dataset = nullptr;       // the dataset component that owns the cursor

protected:
    // The definitions lists the cursor owns (they are replaced by copies of the table's).
    void SetFieldDefs(std::unique_ptr<TSKNFieldDefs> Value);
    void SetVisibleFieldDefs(std::unique_ptr<TSKNFieldDefs> Value);
    void SetIndexDefs(std::unique_ptr<TSKNIndexDefs> Value);
    void SetConstraintDefs(std::unique_ptr<TSKNConstraintDefs> Value);
    // Gives the definitions a new stamp and forgets their source; every change of the three
    // lists calls it.
    void DefinitionsChanged();
    // Names the source the three lists were just made from.
    void SetDefinitionsSource(TSKNDefinitionsSource Source) {
        FDefinitionsSource = std::move(Source);
    }

    bool FSettingProjection = false;
    std::string FTableName;
    std::string FIndexName;
    int32_t FIndexID = -1;
    bool FReadOnly = false;
    bool FExclusive = false;
    bool FInMemory = false;
    bool FTemporary = false;
    TSKNBaseSession* FSession = nullptr;
    bool FIsOpen = false;
    bool FPhysicalOrder = false;
    // The current position in the active index; the implementation keeps it.
    TSKNKeyPath* FCurrentRecordPositionInIndex = nullptr;
    // Record buffers of the dataset layer; the cursor links them.
    uint8_t* FCurrentRecordBuffer = nullptr;
    uint8_t* FDistinctRecordBuffer = nullptr;
    uint8_t* FEditRecordBuffer = nullptr;
    TSKNPassword FPassword;
    std::unique_ptr<TSKNConstraintDefs> FConstraintDefs;
    TSKNCompression FBLOBCompression;
    std::unique_ptr<TSKNFieldDefs> FFieldDefs;
    std::unique_ptr<TSKNFieldDefs> FVisibleFieldDefs;
    uint64_t FDefinitionsStamp = 0;
    TSKNDefinitionsSource FDefinitionsSource;
    std::unique_ptr<TSKNIndexDefs> FIndexDefs;
    std::unique_ptr<TSKNBLOBStreamList> FBLOBStreams;
    // The implementation creates and frees the record bitmap and the position cache.
    TSKNRecordBitmap* FRecordBitmap = nullptr;
    bool FKeepsViewRecords = false;
    TSKNViewRecords FKeptViewRecords;
    TSKNViewRecords FViewNarrowedTo;
    TSKNIndexPositionCache* FIndexPositionCache = nullptr;
    // The implementation creates and frees the spare scan conditions too.
    TSKNScanConditionSpares* FScanConditionSpares = nullptr;
    bool FTableLockedByCursor = false;
    bool FBatchUpdate = false;
    bool FDisableTempFiles = false;
    bool FIsRepairing = false;
    int32_t FErrorCode = 0;
    std::string FErrorMessage;
    bool FIsDesignMode = false;
    int32_t FRecordBufferSize = 0;
    int32_t FRecordSize = 0;
    int32_t FKeyBufferSize = 0;
    int32_t FKeyOffset = 0;
    int32_t FKeyFieldCount = 0;
    int32_t FFieldValuesOffset = 0;
    int32_t FCalculatedFieldsOffset = 0;
    int32_t FBookmarkOffset = 0;
    // The dataset filter's expression (the implementation owns it) and the WHERE expression of
    // the query that set it (the query owns it).
    TSKNExpression* FFilterExpression = nullptr;
    TSKNExpression* FSQLFilterExpression = nullptr;
    uint64_t FSQLFilterStamp = 0;
    uint64_t FRangeStamp = 0;
    uint8_t* FKeyBuffer = nullptr;
    uint8_t* FRangeStartBuffer = nullptr;
    uint8_t* FRangeEndBuffer = nullptr;
    bool FRangeStartExclusive = false;
    bool FRangeEndExclusive = false;
    int32_t FRangeStartKeyFieldCount = 0;
    int32_t FRangeEndKeyFieldCount = 0;
    int32_t FDistinctFieldCount = 0;

private:
    // The physical field number that field FieldNo of the visible or the physical list stands
    // for, BadNumberCode raised when FieldNo is out of that list.
    int32_t PhysicalFieldNo(int32_t FieldNo, bool DirectAccess, int32_t BadNumberCode) const;
};

// A record buffer of the cursor's own that a caller builds or reads rows in while it lives; the
// cursor gets back the buffer it pointed at when this goes.
class TSKNCursorScratchRecord {
public:
    explicit TSKNCursorScratchRecord(TSKNCursor& Cursor)
        : FCursor(Cursor),
          FShown(Cursor.CurrentRecordBuffer()),
          FRecord(Cursor.AllocateRecordBuffer()) {}
    ~TSKNCursorScratchRecord() {
        FCursor.SetCurrentRecordBuffer(FShown);
        FCursor.FreeRecordBuffer(FRecord);
    }
    TSKNCursorScratchRecord(const TSKNCursorScratchRecord&) = delete;
    TSKNCursorScratchRecord& operator=(const TSKNCursorScratchRecord&) = delete;

    uint8_t* Bytes() const { return FRecord; }

private:
    TSKNCursor& FCursor;
    uint8_t* FShown;
    uint8_t* FRecord;
};
