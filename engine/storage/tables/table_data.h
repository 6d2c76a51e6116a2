// The shared object of one open table: every cursor of every session that opens the table
// works through it. It owns the table's four managers (fields, indexes, constraints, records),
// links the cursors that have it open and offers the cursor layer the table's operations;
// the disk, memory and temporary kinds fill in the storage. The abstract record store of a
// table, which those kinds create, is declared here too.
// Invariants: the object is in its database object's table list from creation until it is
// destroyed; it has no lock of its own (Lock is its database's); the managers are freed field,
// index, constraint, record, in this order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/core/containers.h"
#include "engine/storage/tables/record_bitmap.h"

class TSKNBaseConstraintManager;
class TSKNBaseFieldManager;
class TSKNBaseIndexManager;
class TSKNBaseSession;
class TSKNConstraintDefs;
class TSKNCursor;
class TSKNDatabaseData;
class TSKNExpression;
class TSKNFieldDefs;
class TSKNIndexDef;
class TSKNIndexDefs;
class TSKNIndexPositionCache;
class TSKNPageManager;
class TSKNScanSearchCondition;
class TSKNStream;
class TStrings;
enum TSKNBLOBOpenMode : uint8_t;
enum TSKNLockType : uint8_t;

// The record store of one table. Records are named by their page and item number and held in
// the memory layout of the field manager (null bitmap first). TableState counts every stored
// add, update and delete, so record bitmaps and temporary indexes that kept a copy of it know
// when they are out of date.
// What a walk over a table's records could not do: how many things failed, and the first
// failure's message.
struct TSKNDamageReport {
    int32_t Count = 0;
    std::string First;
    void Add(const std::string& Message) {
        if (Count++ == 0) First = Message;
    }
    // Adds the exception being handled.
    void AddCurrentException();
};

class TSKNBaseRecordManager {
public:
    explicit TSKNBaseRecordManager(int32_t RecordBufferSize)
        : FRecordBufferSize(RecordBufferSize) {}
    virtual ~TSKNBaseRecordManager() = default;
    TSKNBaseRecordManager(const TSKNBaseRecordManager&) = delete;
    TSKNBaseRecordManager& operator=(const TSKNBaseRecordManager&) = delete;

    // Every record gone; RecordCount 0.
    virtual void Empty(int32_t SessionID) = 0;
    // Stores a copy of RecordBufferSize bytes and answers its ID; RecordCount and TableState
    // grow by one. False when the record could not be stored.
    virtual bool AddRecord(int32_t SessionID, const uint8_t* RecordBuffer,
                           TSKNPageItemID& RecordID) = 0;
    // Overwrites the record; TableState grows. False for an unknown record.
    virtual bool UpdateRecord(int32_t SessionID, const uint8_t* RecordBuffer,
                              const TSKNPageItemID& RecordID) = 0;
    // RecordCount falls, TableState grows. False for an unknown or deleted record.
    virtual bool DeleteRecord(int32_t SessionID, TSKNPageItemID& RecordID) = 0;
    // Moves in physical order. FirstPosition: grmNext gives the first record, grmPrior grrBOF;
    // LastPosition: grmPrior gives the last, grmNext grrEOF. Otherwise grmCurrent re-reads
    // RecordID (grrError when it is not a live record) and grmNext / grmPrior move to the
    // neighbouring live record (grrEOF / grrBOF at the ends). On grrOK the record ID is
    // updated, the position flag used is cleared and the record is copied into the
    // navigation's RecordBuffer. An empty table gives grrEOF.
    virtual void GetRecordBuffer(int32_t SessionID, TSKNNavigationInfo& NavigationInfo) = 0;
    // Shows Take the bytes of the live record RecordID where they lie in the store, when the
    // store keeps them as the RecordBufferSize bytes GetRecordBuffer copies out, and answers
    // true once Take has run. False, Take not called, for a store that keeps them otherwise and
    // for a record it cannot show so: GetRecordBuffer then reads it and meets what failed.
    virtual bool ShowStoredRecord(int32_t SessionID, const TSKNPageItemID& RecordID,
                                  const std::function<void(const uint8_t*)>& Take) {
        (void)SessionID;
        (void)RecordID;
        (void)Take;
        return false;
    }
    // GetRecordBuffer for a cursor's walk: Place, the cursor's position cache (nullptr for
    // none), may keep what the store needs to take the next step quickly. The same records as
    // GetRecordBuffer, always.
    virtual void StepRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                            TSKNIndexPositionCache* Place) {
        (void)Place;
        GetRecordBuffer(SessionID, NavigationInfo);
    }
    // Negative, 0 or positive as the first record lies before, at or after the second.
    virtual int32_t CompareRecordID(const TSKNPageItemID& RecordID1,
                                    const TSKNPageItemID& RecordID2) = 0;
    // Whether the records lie in the store in the disk layout of the field manager (else in
    // its memory layout); a pretest of the stored records reads them in that layout.
    virtual bool StoresDiskLayout() const { return false; }
    // An estimate of the record's 1-based place in physical order; -1 outside the table.
    virtual int64_t GetApproximateRecNo(int32_t SessionID, const TSKNPageItemID& RecordID) = 0;
    // Every record in physical order, each copied into RecordBuffer for Visit; what fails is
    // added to Report. Here a record that cannot be reached ends the walk, since the next one
    // is found only from it; a store that knows its pages goes on past a page that cannot be
    // read.
    virtual void ForEachRecord(int32_t SessionID, uint8_t* RecordBuffer,
                               const std::function<void(const TSKNPageItemID&)>& Visit,
                               TSKNDamageReport& Report);

    int64_t RecordCount() const { return FRecordCount; }
    int32_t TableState() const { return FTableState; }
    int32_t RecordBufferSize() const { return FRecordBufferSize; }
    // The table state after State: one more change; the counter wraps rather than overflows.
    static int32_t NextTableState(int32_t State) {
        return static_cast<int32_t>(static_cast<uint32_t>(State) + 1u);
    }

protected:
    // One more stored change.
    void TableChanged() { FTableState = NextTableState(FTableState); }

    int64_t FRecordCount = 0;
    int32_t FTableState = 0;
    int32_t FRecordBufferSize = 0;
};

// Whether a walk of a table in a file in physical order reads a step within the record page it
// stands on from the copy of that page its position cache keeps, while nothing can have changed
// the page since (on by default). Off, every step reads the page; the tests compare the two.
void SKNSetRecordPageCopySteps(bool Value);
// How many steps were read from the page's copy (engine/sql/fast_paths.h).
int64_t SKNRecordPageCopyStepsRuns();

// How many record pages a walk of a table in a file in physical order reads ahead in one read
// of the file once it has stepped from page to page twice in a row and comes to a page the
// cache lacks: the next ones the table lists, within twice that many page numbers (the default
// SKNRecordPageReadAheadDefault; at most TSKNPageManager::MaxReadAheadPages). 0 or 1: none,
// every page read on its own; the tests compare the two.
inline constexpr int32_t SKNRecordPageReadAheadDefault = 16;
void SKNSetRecordPageReadAhead(int32_t Pages);

// Whether such a walk lists the pages it reads ahead by one search and a walk along the leaves of
// the table's index of record pages, and takes the record page after the one it leaves from the
// pages its last read ahead listed while nothing can have changed the table's list of pages
// since (on by default). Off, each page listed and each step asks the index from its root; the
// tests compare the two.
void SKNSetNextPagesFromReadAheadList(bool Value);
// How many next pages were taken from the list (engine/sql/fast_paths.h).
int64_t SKNNextPagesFromReadAheadListRuns();

// Whether a seek by key reads the record it found by its ID, below the navigation layers, where
// the cursor's view shows every record (on by default). Off, the record is read as any read of
// the current record is; the tests compare the two.
void SKNSetFoundRecordReadDirectly(bool Value);
// How many found records read so (engine/sql/fast_paths.h).
int64_t SKNFoundRecordReadDirectlyRuns();

// Whether a scan of a unique index by its whole key stops at the first record found, there
// being no second (on by default). Off, the scan looks on for a next one; the tests compare the
// two.
void SKNSetUniqueKeyScanStops(bool Value);
// How many scans told to stop so (engine/sql/fast_paths.h).
int64_t SKNUniqueKeyScanStopsRuns();

// Whether a step from the one record a restricted view shows (its up-to-date, record-based
// bitmap holding that record's bit alone) answers that there is none beyond it without
// searching the bitmap (on by default). Off, the step searches as any step of the view does;
// the tests compare the two.
void SKNSetOneRecordViewStepsOut(bool Value);
// How many steps answered so (engine/sql/fast_paths.h).
int64_t SKNOneRecordViewStepsOutRuns();

// Whether the record bitmap of a restricted view read in the order of an index of the table is
// made from that index's entries, with the records the view's tests turn down (found in one
// walk of the records in their stored order) taken out, instead of reading every record in the
// index's order (on by default). Off, the records are read in the index's order; the tests
// compare the two. SKNViewBitmapsFromIndexEntriesRuns counts the bitmaps made the first way.
void SKNSetViewBitmapsFromIndexEntries(bool Value);
int64_t SKNViewBitmapsFromIndexEntriesRuns();
// Whether a scan of a range of the cursor's own index (a tree of entries) places each record it
// finds in the view's bitmap at the entry the scan stands on (on by default), rather than
// searching the index for the record's place by its values (off, the plain way; the tests
// compare the two). SKNScansPlaceWhereTheyStandRuns counts the records placed the first way
// on the calling thread.
void SKNSetScansPlaceWhereTheyStand(bool Value);
int64_t SKNScansPlaceWhereTheyStandRuns();
// How many of those bitmaps read only the index ranges the view's filter tells hold the records
// it turns down (CursorServices::CreateRejectedRanges), instead of every record.
int64_t SKNViewBitmapsFromRejectedRanges();
// How many of those bitmaps were made from the records the cursor's view was narrowed to
// (TSKNCursor::ViewNarrowedTo) alone.
int64_t SKNViewBitmapsFromNarrowedRecords();
// Whether a view that keeps its records keeps with them the bytes of each its tests and its
// index's key read, and a view narrowed to them that reads no other byte of a record tests
// those bytes instead of reading the records again (on by default). Off, the narrowed view
// reads every record it was narrowed to; the tests compare the two.
// SKNNarrowedViewsTestKeptValuesRuns counts the views made from kept bytes.
void SKNSetNarrowedViewsTestKeptValues(bool Value);
int64_t SKNNarrowedViewsTestKeptValuesRuns();
// From how many records on (1,024 by default) the records such a bitmap shows or hides one by
// one (those its tests turn down; those kept of the records it was narrowed to) are placed in
// the index's order by one walk of the index's entries, each entry's record looked up among
// them, instead of a search of each one's place by its values; negative, never. The tests
// compare the two; SKNViewPlacesByEntryWalks counts the walks.
void SKNSetViewPlacesByEntryWalkFrom(int64_t Records);
int64_t SKNViewPlacesByEntryWalkFrom();
int64_t SKNViewPlacesByEntryWalks();
// Whether such a bitmap shows or hides each entry of the index by one walk of its entries
// once the records are read (on by default). Off, every entry is shown by a walk before the
// records are read and those turned down hidden after; the tests compare the two.
// SKNViewEntriesPlacedInOneWalkRuns counts the bitmaps made the first way.
void SKNSetViewEntriesPlacedInOneWalk(bool Value);
int64_t SKNViewEntriesPlacedInOneWalkRuns();

// Whether a search weighs an index range read in the order of another index (the cursor's) at
// a page per record it finds and as much again to place the record in the cursor's order, so
// that a range holding most of the table loses to the walk in the cursor's order that tests
// every record (on by default). Off, each record is weighed at its share of a page, and such a
// range is taken even when it holds nearly every record; the tests compare the two.
// SKNOtherOrderRangeScans counts the searches that read a range in another index's order.
// On, the estimate of a view in the stored order (EstimateRecordCount) names no index whose
// range it walks where that range holds so much of the table that a search in another index's
// order (a join's seek of a key) would walk the table instead: SKNRangesLeftToStoredOrder
// counts those estimates.
void SKNSetOtherOrderRangesWeighedByRecord(bool Value);
int64_t SKNOtherOrderRangeScans();
int64_t SKNRangesLeftToStoredOrder();
// How many ranges in another index's order weighed so (engine/sql/fast_paths.h).
int64_t SKNOtherOrderRangesWeighedByRecordRuns();

// Whether a step of a cursor's view whose last search walked the table in the cursor's order
// (no index range chosen), the view, the table and its indexes unchanged since, walks on
// without making and weighing its scan conditions again (on by default): the walk tests every
// condition on every record either way. Off, every step weighs them; the tests compare the two.
// SKNWalkStepsUnplanned counts the steps that walked on so.
void SKNSetWalkStepsPlannedOnce(bool Value);
int64_t SKNWalkStepsUnplanned();

// Whether a step through a restricted view's record bitmap in an index's order starts from the
// index position the cursor's last step found there, while the table stands as it did then
// (on by default), instead of reading the current record and seeking it in the index. Off,
// every step reads and seeks; the tests compare the two. SKNBitmapStepsRecalled counts the
// steps that started from a remembered position.
void SKNSetBitmapStepsRecallPositions(bool Value);
int64_t SKNBitmapStepsRecalled();

// Whether a long walk of a restricted view in an index's order (through its record bitmap), over
// a table in a file whose records fill more pages than half the cache holds, reads the records
// of its next steps ahead in the order they are stored, pages close together in one read, and
// takes each step's record from them while the table, its page store and the session stand as
// they were then (on by default). Off, each step reads its record by its ID, a read of the file
// a record where the cache lacks its page; the tests compare the two.
// SKNWalkRecordsReadAheadRuns counts the steps that took their record so.
void SKNSetWalkRecordsReadAhead(bool Value);
int64_t SKNWalkRecordsReadAheadRuns();
// The most bytes of records (packed) such a walk holds at once, 32 MB by default: a longer walk
// reads ahead again once it has passed them. And from how many pages of records on a table is
// read so; negative (the default): more than half the cache holds.
// Whether a search that reads a range of one index in another index's order reads of each
// record first only the parts its tests read (on by default), then the whole record for one they
// keep: a record of wide columns is otherwise copied whole for every record the tests turn down.
// Taken where the tests read only the record's own fields and the record's stored and memory
// layouts are alike. SKNTestedPartsReadFirstRuns counts the records tested so.
void SKNSetTestedPartsReadFirst(bool Value);
int64_t SKNTestedPartsReadFirstRuns();
void SKNSetWalkRecordsAheadBytes(int64_t Bytes);
int64_t SKNWalkRecordsAheadBytes();
void SKNSetWalkRecordsAheadFromPages(int64_t Pages);
int64_t SKNWalkRecordsAheadFromPages();
// The most bytes of pages such a walk reads in one read of the file, 128 KB by default (2 pages
// at least, TSKNPageManager::MaxReadAheadPages at most).
void SKNSetWalkRecordsAheadReadBytes(int64_t Bytes);
int64_t SKNWalkRecordsAheadReadBytes();
// How such a walk packs a record of Size bytes (appended to Into), and unpacks the bytes from
// Packed to End into Record; false where they do not make a record of Size bytes exactly.
void PackWalkRecord(const uint8_t* Record, size_t Size, TSKNPackedBytes& Into);
bool UnpackWalkRecord(const uint8_t* Packed, const uint8_t* End, uint8_t* Record, size_t Size);
// Whether such a walk packs each record straight from the bytes its page holds where the store
// keeps them as they lie in memory (on by default). Off, each is copied out of its page first;
// the tests compare the two. SKNWalkRecordsPackedFromPagesRuns counts the records packed so.
void SKNSetWalkRecordsPackedFromPages(bool Value);
int64_t SKNWalkRecordsPackedFromPagesRuns();

class TSKNTableData : public TSKNRecordBitmapTable {
public:
    // No managers, no cursors, temporary files allowed.
    // REQUIRES: DatabaseData outlives the object; the database object's kinds create table
    // objects and add them to its table list (TSKNDatabaseData::AddTableData).
    explicit TSKNTableData(TSKNDatabaseData* DatabaseData);
    // Frees the managers and leaves the database object's table list.
    ~TSKNTableData() override;
    TSKNTableData(const TSKNTableData&) = delete;
    TSKNTableData& operator=(const TSKNTableData&) = delete;

    // ---- Managers and layout ----
    // (Re)creates the record manager for the current field definitions.
    virtual void CreateRecordManager() = 0;
    // Each takes the list over after giving every definition of the given list a new object
    // ID, in list order.
    // REQUIRES: the kind has created the manager.
    virtual void CreateFieldManager(TSKNFieldDefs& FieldDefs);
    virtual void CreateIndexManager(TSKNIndexDefs& IndexDefs);
    // Also refuses a foreign key or an unknown kind (30058) before anything is taken over,
    // writes the table's name into every definition, links the object IDs and names the
    // unnamed definitions.
    virtual void CreateConstraintManager(TSKNConstraintDefs& ConstraintDefs);
    // The cursor's FieldValuesOffset (the first field's memory offset, 0 without fields) and
    // its RecordSize (RecordBufferSize below).
    virtual void InitCursorRecordLayout(TSKNCursor* Cursor);
    // Outside a transaction, the session's page changes go to (or are dropped by) the page
    // store; inside one nothing happens.
    virtual void ApplyChanges(int32_t SessionID, bool InTransaction);
    virtual void CancelChanges(int32_t SessionID, bool InTransaction);

    // ---- Table maintenance ----
    virtual void CreateTable(TSKNCursor* Cursor, TSKNFieldDefs& FieldDefs, TSKNIndexDefs& IndexDefs,
                             TSKNConstraintDefs& ConstraintDefs) = 0;
    // 20017 while any cursor has the table open, unless DesignMode.
    virtual void DeleteTable(TSKNCursor* Cursor, bool DesignMode);
    // Resets the autoincrement counters and empties every index for the cursor's session
    // (session -2 without a cursor).
    virtual void EmptyTable(TSKNCursor* Cursor);
    // 10150 while any cursor has the table open.
    virtual void RenameTable(const std::string& NewTableName, TSKNCursor* Cursor);
    virtual void OpenTable(TSKNCursor* Cursor);
    virtual void CloseTable(TSKNCursor* Cursor);
    // 30343 for an unknown field, 30344 when the new name is taken (ignoring case, another
    // field); index columns follow the new name in any letter case. Constraints refer to
    // columns by object ID and stay as they are.
    virtual void RenameField(const std::string& FieldName, const std::string& NewFieldName);
    // Creates and builds the index; a lasting index added by a lasting cursor also gets the
    // primary-key or unique constraint it stands for. The cursor's position is kept.
    virtual void AddIndex(TSKNIndexDef& IndexDef, TSKNCursor* Cursor);
    // Puts the stored records in the order an index of the key would keep them, where the
    // table can; False leaves them as they are (the index is the way then).
    virtual bool SortRecords(const TSKNIndexDef&, TSKNCursor*) { return false; }
    // Lets the cursor fill the table without keeping its indexes record by record, to build
    // them at once from the stored records by BuildDeferredIndexes, where the table can (a
    // disk table that holds no record, with indexes, open by this cursor alone); false
    // leaves the indexes kept as records go in. Until the build, only inserts may follow,
    // and nobody may read the table.
    virtual bool DeferIndexBuilds(TSKNCursor*) { return false; }
    // Lets the table's file hand out new pages Pages at a time (1: one by one), where it can
    // (a disk file with one user); false where it cannot.
    virtual bool TakePagesInRuns(int32_t /*Pages*/) { return false; }
    // Fills the deferred indexes and stores the table's definitions with them; nothing
    // without a deferral. A unique or primary index over equal keys raises 30320.
    virtual void BuildDeferredIndexes(TSKNCursor*) {}
    // Drops the index (and, with a lasting cursor and index, the constraint made from it).
    // Without a cursor the session is -2.
    virtual void DeleteIndex(int32_t IndexID, TSKNCursor* Cursor);
    // A seek through the stored unique or primary index IndexID would trust one record a key
    // (TSKNIndexDef::OneRecordPerKey) if its definition knew that the keys do not repeat
    // (KeysRepeatKnown false): the index is read through for repeated keys now (AtOnce: a join
    // that seeks it for every outer row), or once the seeks that asked would have paid for the
    // read; the table's definitions and open index then know. InRead: the caller reads the
    // table already (a search), else the read is guarded here. Nothing by default: a table
    // kept in memory knows from the build.
    virtual void AskKeysRepeat(TSKNCursor*, int32_t /*IndexID*/, bool /*AtOnce*/, bool /*InRead*/) {
    }

    // ---- Record bitmaps over record IDs ----
    virtual int64_t GetRecordBitmapSize(int32_t SessionID) = 0;
    int64_t RecordIDToBitNo(const TSKNPageItemID& RecordID) override = 0;
    TSKNPageItemID BitNoToRecordID(int64_t BitNo) override = 0;
    // The base of the bit numbers of index positions: the most entries a page of the index
    // holds (20018 for an unknown index).
    int32_t IndexMaxEntriesPerPage(int32_t IndexID) override;
    // The record store's change counter, which a bitmap compares with its own copy; 0 before
    // the record store exists.
    int32_t RecordTableState() override;

    // ---- BLOBs ----
    virtual void ClearBlobsCacheInRecordBuffer(uint8_t* Buffer);
    // Copy, a byte copy of another record buffer, gets BLOB values of its own where the kind
    // hangs them on the buffer; nothing in the base.
    virtual void OwnBLOBsOfCopy(uint8_t* Copy);
    virtual void WriteBLOBFieldToRecordBuffer(TSKNCursor* Cursor, int32_t FieldNo,
                                              TSKNStream* BLOBStream) = 0;
    virtual void ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo);
    // ClearBLOBFieldInRecordBuffer for every BLOB, CLOB and wide CLOB field.
    virtual void ClearBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer);
    virtual TSKNStream* InternalCreateBlobStream(TSKNCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                                 TSKNBLOBOpenMode OpenMode) = 0;
    virtual void GetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                   void*& BLOBDescriptor, void*& pBlobData) = 0;
    virtual void SetDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                   void*& BLOBDescriptor, void*& pBlobData) = 0;
    virtual void FreeDirectBlobData(TSKNCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                    void*& BLOBDescriptor, void*& pBlobData) = 0;

    // ---- Records ----
    // The record is the cursor's current record buffer, its ID the cursor's CurrentRecordID.
    virtual bool InsertRecord(TSKNCursor*& Cursor) = 0;
    virtual bool DeleteRecord(TSKNCursor* Cursor) = 0;
    virtual bool UpdateRecord(TSKNCursor* Cursor) = 0;
    // Positions the cursor on the RecNo-th record the cursor sees; past the end on the last,
    // below 1 on the first; nothing moves when it sees no record.
    virtual void SetRecNo(TSKNCursor* Cursor, int64_t RecNo);
    // The 1-based number of the cursor's record among those it sees; -1 before the first or
    // after the last record, when it sees none, or when its record cannot be read.
    virtual int64_t GetRecNo(TSKNCursor* Cursor);
    // Positions on the RecNo-th record in physical order.
    virtual void InternalSetRecNo(TSKNCursor* Cursor, int64_t RecNo) = 0;
    virtual int64_t InternalGetRecNo(TSKNCursor* Cursor) = 0;
    virtual int64_t InternalGetRecordCount(TSKNCursor* Cursor) = 0;
    virtual int64_t LastAutoincValue(int32_t FieldNo, TSKNBaseSession* Session);
    // Rebuilds the session's temporary indexes that the rollback left behind, and makes every
    // cursor forget the index places it remembered (the change count comes back with the pages).
    virtual void Rollback(int32_t SessionID);

    // ---- Locks in the file and what other processes wrote ----
    // A table that several processes share locks itself and its records in the file for a
    // session; a table of this process alone (memory, temporary) locks nothing: every lock is
    // had at once, no record counts as locked by another session and nothing is reloaded.
    virtual bool LockTable(int32_t SessionID, TSKNLockType LockType, int32_t TryCount,
                           int32_t DelayMS, bool AllowXIRWAfterSIRW);
    virtual bool UnlockTable(int32_t SessionID, TSKNLockType LockType, bool IgnoreIfNoLock);
    virtual bool LockRecord(int32_t SessionID, const TSKNPageItemID& RecordID, int32_t TryCount,
                            int32_t DelayMS);
    virtual bool UnlockRecord(int32_t SessionID, const TSKNPageItemID& RecordID);
    // Whether another session holds a lock on the record.
    virtual bool IsRecordLocked(int32_t SessionID, const TSKNPageItemID& RecordID);
    // Takes in the autoincrement counters and record count other processes wrote.
    virtual void LoadMostUpdated(int32_t SessionID);
    // Forgets the BLOB values of an edit given up that the buffer caches.
    virtual void ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer);

    // ---- Non-virtual operations ----
    // Enter and leave the database object's critical section.
    void Lock();
    void Unlock();
    // The record buffer size of the field definitions: 10131 for a table without fields
    // (except in design-time mode).
    int32_t RecordBufferSize() const;
    void EmptyIndex(int32_t IndexID, int32_t SessionID);
    void DeleteAllIndexes(TSKNCursor* Cursor);
    void EmptyAllIndexes(int32_t SessionID);
    // The name of an index over the fields with those orders and case options; a temporary
    // index is made when none fits (IsCreated). 10324 when the index manager answers an ID
    // that names no definition. The session's page changes are applied, or cancelled when
    // anything fails; the cursor's position is kept.
    std::string FindOrCreateIndex(TSKNCursor* Cursor, TStrings& FieldNamesList,
                                  TStrings& AscDescList, TStrings& CaseSensitivityList,
                                  bool& IsCreated);
    // The name of a new partial temporary index over the fields holding the records the
    // cursor's restricted view shows (TSKNIndexDef::Partial), made for that view alone, or
    // with a Limit (not below 0) the first Limit of them in the index's order (of every
    // record where the view is not restricted); where the view is distinct or read through an
    // index, or restricted without a Limit, FindOrCreateIndex's. Held, when given, is told how
    // many records a partial index was made for (before any Limit), -1 for any other.
    std::string CreateViewIndex(TSKNCursor* Cursor, TStrings& FieldNamesList, TStrings& AscDescList,
                                TStrings& CaseSensitivityList, int64_t Limit = -1,
                                int64_t* Held = nullptr);
    bool IndexExists(TSKNCursor* Cursor, TStrings& FieldNamesList, TStrings& AscDescList,
                     TStrings& CaseSensitivityList);
    // Whether the new values would duplicate a key of the unique index: false while the table
    // is empty. CurrentRecordID is not used.
    bool IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID,
                                  const uint8_t* NewRecordBuffer, const uint8_t* OldRecordBuffer,
                                  bool ToInsert, const TSKNPageItemID& CurrentRecordID);
    // The number of records the cursor sees.
    int64_t GetRecordCount(TSKNCursor* Cursor);
    // About the number of records the cursor sees, found without reading them: the count of an
    // unrestricted view or of an up-to-date record bitmap; else the approximate size of the
    // index range a search of the view would scan (0 when its conditions contradict each
    // other), or the table's record count when it would scan the whole table. ScanIndexID,
    // when given, is told the index whose range the search would walk (TSKNCursor's
    // EstimateRecordCount).
    int64_t EstimateRecordCount(TSKNCursor* Cursor, int32_t* ScanIndexID = nullptr);
    // About the number of records a restricted view sees that its whole table would be read
    // to find, weighed from Samples records spread evenly over the table in the order they are
    // stored, each tested as a read of the view tests it; -1 where a range of an index serves
    // the view or the table holds no more records than Samples (a count then costs as much).
    int64_t SampleRecordsInView(TSKNCursor* Cursor, int32_t Samples);
    // The temporary indexes of every cursor of that session are brought in step.
    void RebuildTemporaryIndexes(int32_t SessionID);
    // The fields a step of the cursor in Mode may make its record of from an index entry (see
    // TSKNNavigationInfo::KeyReadFields): those it shows, where its dataset asked for such
    // steps (StepsMayReadIndexKeys) and the step goes through an index, without distinct
    // values to keep apart; nullptr otherwise.
    static const TSKNFieldDefs* KeyReadFieldsOf(const TSKNCursor& Cursor, TSKNGetRecordMode Mode);
    // Every record read goes through here: in the named index's order for grmNext and
    // grmPrior, else in physical order. 10015 without a record manager, 10380 without an
    // index manager, 10016 without a record buffer. Answers the navigation's result.
    TSKNGetRecordResult NavigateRecord(int32_t SessionID, TSKNNavigationInfo& NavigationInfo,
                                       int32_t TableState,
                                       TSKNIndexPositionCache* IndexPositionCache);

    // ---- Searches over a cursor's view ----
    // Moves the cursor and reads the record into its current record buffer. In a restricted
    // view grmNext and grmPrior find the next or prior record the view accepts.
    // Takes the database's lock itself.
    virtual TSKNGetRecordResult GetRecordBuffer(TSKNCursor* Cursor,
                                                TSKNGetRecordMode GetRecordMode);
    // Positions on and reads the first record, in the cursor's order, that passes the
    // expression and the cursor's view; false leaves the cursor where it was. 10272 for no
    // expression.
    virtual bool Locate(TSKNCursor* Cursor, TSKNExpression* SearchExpression);
    // Positions on the first record of the view whose key in the cursor's index stands in
    // the relation SearchCondition to the cursor's key buffer; the record is not read. 20258
    // without an index.
    virtual bool FindKey(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition);
    // FindKey and, where a record is found, GetRecordBuffer(grmCurrent) into Read, both under
    // one hold of the database's lock (and of the table, where reads take it): the record read
    // is the one the key led to. False, the cursor where it was, when no record is found.
    virtual bool FindKeyRecord(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition,
                               TSKNGetRecordResult& Read);
    // Calls Each, for the entry of every record in index IndexID's order, with a record that
    // holds the fields FieldNos names (every other field null), made from the entry's key
    // without reading the record, and the record's ID; stops where Each answers false. False,
    // before any call, where the index is no tree of the table's records, leaves records out
    // (a partial index) or lacks one of the fields; false too where an entry's key cuts a
    // field's value, Each having had the entries before it, unless CutToo (Each then has such
    // an entry with a null Record and its ID). Every record of the table counts, whatever the
    // cursor's view. Backward walks from the last entry to the first.
    using TIndexEntryVisit = std::function<bool(const uint8_t* Record, const TSKNPageItemID& ID)>;
    virtual bool ReadFieldsFromIndexEntries(TSKNCursor* Cursor, int32_t IndexID,
                                            std::span<const int32_t> FieldNos, bool Backward,
                                            const TIndexEntryVisit& Each, bool CutToo);
    // Whether the cursor's current record buffer lies in its range and passes its filters.
    bool IsRecordAccepted(TSKNCursor* Cursor);
    // REQUIRES: the caller holds the database's lock (see GetRecordBufferLocked).
    TSKNGetRecordResult FetchRecord(TSKNCursor* Cursor, TSKNGetRecordMode GetRecordMode,
                                    bool FillBitmap);
    // Rebuilds the cursor's record bitmap when the table changed since it was made, or when
    // it is inactive while the view is restricted.
    void RefreshRecordBitmap(TSKNCursor* Cursor);
    void RebuildRecordBitmap(TSKNCursor* Cursor);
    // Finds the next (GoForward) or prior record of the view after the cursor's record, or
    // the first or last one with Restart, that also passes Expression and KeyCondition (either
    // may be nullptr). With FillBitmap every such record is shown in Bitmap instead and the
    // answer is false. The found ID goes to FoundRecordID when it is given. With
    // FoundRecordBuffer the found record's values are copied there when the search holds them
    // already, and FoundRecordCopied tells whether it did (else the caller reads the record).
    bool SearchRecord(TSKNCursor* Cursor, TSKNExpression* Expression, bool FillBitmap,
                      TSKNRecordBitmap* Bitmap, TSKNPageItemID* FoundRecordID, bool GoForward,
                      bool Restart, const TSKNScanSearchCondition* KeyCondition,
                      uint8_t* FoundRecordBuffer = nullptr, bool* FoundRecordCopied = nullptr);
    // SearchRecord for a caller that holds the database's lock already.
    bool SearchRecordLocked(TSKNCursor* Cursor, TSKNExpression* Expression, bool FillBitmap,
                            TSKNRecordBitmap* Bitmap, TSKNPageItemID* FoundRecordID, bool GoForward,
                            bool Restart, const TSKNScanSearchCondition* KeyCondition,
                            uint8_t* FoundRecordBuffer, bool* FoundRecordCopied);
    // The IDs of the records the cursor's restricted view shows, in the order a walk from its
    // first record reads them, taken from its up-to-date record-based bitmap without reading a
    // record; false (IDs left empty) when the view is not held by such a bitmap (unrestricted,
    // distinct, index based or outdated): the caller then walks the records.
    bool RecordIDsOfBitmapView(TSKNCursor* Cursor, std::vector<TSKNPageItemID>& IDs);
    // The same after the bitmap is brought up to date (one made for the call where the cursor
    // has none): false only for a view such a bitmap does not hold.
    bool RecordIDsOfView(TSKNCursor* Cursor, std::vector<TSKNPageItemID>& IDs);
    // The data bytes of a page of the table's store, the unit of the scan costs; 0 when the
    // table has no page store (then an index range is chosen only on its own estimate).
    virtual int32_t ScanCostPageDataSize() const;

    // Reads the record RecordID in physical order into RecordBuffer and answers the read's
    // result; ReadRecordID, when given, gets the ID of the record actually read.
    // With Parts, only those parts of it may be read (see TSKNNavigationInfo::ReadParts);
    // PartsRead, when given, tells whether they alone were.
    TSKNGetRecordResult ReadRecordByID(int32_t SessionID, const TSKNPageItemID& RecordID,
                                       uint8_t* RecordBuffer,
                                       TSKNPageItemID* ReadRecordID = nullptr,
                                       const std::vector<TSKNRecordSlice>* Parts = nullptr,
                                       bool* PartsRead = nullptr);

    // The session ID of the cursor, -2 without a cursor or session; whether that session is
    // in a transaction.
    static int32_t SessionIDOf(const TSKNCursor* Cursor);
    static bool InTransactionOf(const TSKNCursor* Cursor);

    // ---- Properties ----
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value) { FTableName = Value; }
    TSKNDatabaseData* DatabaseData() const { return FDatabaseData; }
    TSKNPageManager* PageManager() const { return FPageManager; }
    TSKNBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
    TSKNBaseIndexManager* IndexManager() const { return FIndexManager.get(); }
    TSKNBaseConstraintManager* ConstraintManager() const { return FConstraintManager.get(); }
    TSKNBaseRecordManager* RecordManager() const { return FRecordManager.get(); }
    const std::vector<TSKNCursor*>& CursorList() const { return FCursorList; }
    bool IsRepairing() const { return FIsRepairing; }
    void SetIsRepairing(bool Value) { FIsRepairing = Value; }
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }

protected:
    // The name of the index Make answers the object ID of, made with the cursor's position
    // kept; the session's page changes applied, or cancelled when anything fails.
    template <typename TMake>
    std::string IndexNameOf(TSKNCursor* Cursor, TMake Make);
    // FindKey and FindKeyRecord for a caller that holds the database's lock already, so that a
    // seek takes it once.
    bool FindKeyLocked(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition);
    bool ReadFieldsFromIndexEntriesLocked(TSKNCursor* Cursor, int32_t IndexID,
                                          std::span<const int32_t> FieldNos, bool Backward,
                                          const TIndexEntryVisit& Each, bool CutToo);
    bool FindKeyRecordLocked(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition,
                             TSKNGetRecordResult& Read);
    // GetRecordBuffer for a caller that holds the database's lock already.
    TSKNGetRecordResult GetRecordBufferLocked(TSKNCursor* Cursor, TSKNGetRecordMode GetRecordMode);
    // The record FindKeyLocked has just found, read into the cursor's record buffer: what
    // GetRecordBufferLocked(Cursor, grmCurrent) gives, without its layers where the cursor's
    // view shows every record.
    TSKNGetRecordResult ReadFoundRecord(TSKNCursor* Cursor);
    // NativeError ("Not implemented yet") when a definition is a foreign key or of an unknown
    // kind.
    static void RefuseUnknownConstraintKinds(const TSKNConstraintDefs& ConstraintDefs,
                                             int32_t NativeError);
    // The record Found of a step of a restricted view, into the cursor's record buffer: taken
    // from the records the walk read ahead, reading them first where the walk has gone far
    // (SKNSetWalkRecordsReadAhead), else read by its ID.
    TSKNGetRecordResult ReadStepRecord(TSKNCursor* Cursor, const TSKNPageItemID& Found,
                                       bool GoForward, bool Restart);
    // Whether the records the cursor's walk read ahead show the table as it is now.
    bool RecordsAheadStand(const TSKNCursor& Cursor) const;
    // Whether the cursor's walk is one that reads ahead: through an up-to-date bitmap in an
    // index's order, over a table in a file of one user too large for the cache.
    bool WalkPaysReadingAhead(const TSKNCursor& Cursor) const;
    // Reads the records of the walk's next steps, Found first, in their stored order.
    void ReadRecordsAhead(TSKNCursor* Cursor, const TSKNPageItemID& Found, bool GoForward);
    // Found's record from those read ahead into the cursor's record buffer; false where they
    // lack it.
    bool TakeRecordAhead(TSKNCursor* Cursor, const TSKNPageItemID& Found);
    // The numbering of a restricted view (a filter, a range or a distinct setting) by the
    // cursor's record bitmap, brought up to date first: how many records the cursor sees, the
    // ID of the RecNo-th of them, and the number of the cursor's current record (its values in
    // RecordBuffer when the cursor has an index; -1 when the view does not hold it). A cursor
    // without a record bitmap of its own is counted and numbered through a bitmap made for
    // the call.
    virtual int64_t CountRecordsInView(TSKNCursor* Cursor);
    virtual TSKNPageItemID RecordIDInView(TSKNCursor* Cursor, int64_t RecNo);
    virtual int64_t RecNoInView(TSKNCursor* Cursor, const uint8_t* RecordBuffer);
    // Where a cursor stands once its record is deleted: the next record of its view, else the
    // prior one (Neighbour; true), else none (false). The cursor's position, buffer and record
    // ID are as before afterwards. None (false) without a look when the cursor's caller places
    // it itself (PlaceAfterDelete false).
    bool FindPositionAfterDelete(TSKNCursor* Cursor, TSKNPageItemID& Neighbour);
    // After a stored delete of RecordID: an active record bitmap hides it and stays valid when
    // it was up to date (NotedState, the state before the delete) and no distinct setting
    // applies; the cursor goes to the neighbour, or to its first position without one.
    void PlaceCursorAfterDelete(TSKNCursor* Cursor, const TSKNPageItemID& RecordID,
                                int32_t NotedState, bool HasNeighbour,
                                const TSKNPageItemID& Neighbour);
    // After a stored insert or update: an active record bitmap shows the cursor's record when
    // the view accepts it and hides it otherwise.
    void ShowInBitmap(TSKNCursor* Cursor);
    // After a stored insert that no index took (the cursor's CurrentRecordID): an active record
    // bitmap hides the record and the record store forgets it (RemoveRefusedRecord). Failures
    // on the way are dropped: the index's failure is the one told.
    void ForgetRefusedInsert(TSKNCursor* Cursor) noexcept;
    // Takes the record just added out of the record store again; the record manager's delete.
    virtual void RemoveRefusedRecord(int32_t SessionID, const TSKNPageItemID& RecordID);
    // The next or prior record the active bitmap shows after the cursor's record (the first
    // or last one with Restart).
    bool FindRecordInBitmap(TSKNCursor* Cursor, TSKNRecordBitmap& Bitmap, bool GoForward,
                            bool Restart, TSKNPageItemID& FoundRecordID);

    bool FIsRepairing = false;
    // The page store of the table's records, BLOBs and indexes; set by each kind.
    TSKNPageManager* FPageManager = nullptr;
    TSKNDatabaseData* FDatabaseData = nullptr;
    std::string FTableName;
    std::unique_ptr<TSKNBaseFieldManager> FFieldManager;
    std::unique_ptr<TSKNBaseConstraintManager> FConstraintManager;
    std::unique_ptr<TSKNBaseIndexManager> FIndexManager;
    std::unique_ptr<TSKNBaseRecordManager> FRecordManager;
    // Links to the cursors that have the table open, in opening order.
    std::vector<TSKNCursor*> FCursorList;
    bool FDisableTempFiles = false;
};
