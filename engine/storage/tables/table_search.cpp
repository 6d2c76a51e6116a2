// The search side of the table object: moving through a cursor's restricted view (filter,
// range, distinct setting), Locate and FindKey, and the record bitmap that counts and numbers
// the view. Every search turns its conditions into at most one index range plus tests made
// record by record, and reads a record only when something must still be tested on it.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <typeinfo>
#include <vector>

#include "engine/storage/btree/index.h"
#include "engine/storage/btree/keys.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/exact_cast.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/record_pretest.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/file/page_cache.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/memory_engine.h"
#include "engine/storage/tables/record_bitmap.h"
#include "engine/storage/tables/table_data.h"

namespace {

// Whether a scan of a unique index by its whole key stops at the first record found.
std::atomic<bool> UniqueKeyScanStops{true};

std::atomic<bool> ViewBitmapsFromIndexEntries{true};
std::atomic<bool> BitmapStepsRecallPositions{true};
// Whether a scan of the cursor's own index places a record it finds in the view's bitmap where
// the scan stands, and how many records it placed so.
std::atomic<bool> ScansPlaceWhereTheyStand{true};
thread_local int64_t PlacedWhereScansStand = 0;
std::atomic<int64_t> BitmapStepsRecalled{0};
std::atomic<int64_t> ViewBitmapsFromEntries{0};
std::atomic<int64_t> ViewBitmapsFromRanges{0};
std::atomic<int64_t> ViewBitmapsFromNarrowed{0};
// Whether a view keeps, beside the records it shows, the bytes of them its tests read, for a
// view narrowed to those records to test them without reading them again; how many such views
// tested them so; and the most bytes a view keeps so (past them, the records are read again).
std::atomic<bool> NarrowedViewsTestKeptValues{true};
std::atomic<int64_t> NarrowedViewsFromKeptValues{0};
constexpr size_t MostKeptValueBytes = size_t{64} << 20;
// From how many records on a view's records are placed in its index's order by one walk of the
// index's entries instead of a search of each one's place; and how many such walks were made.
std::atomic<int64_t> PlacesByEntryWalkFrom{1024};
std::atomic<int64_t> PlacesByEntryWalks{0};
// Whether a view's bitmap made from its index's entries places every entry, shown or hidden,
// by one walk of them after its records are read, instead of showing them all by a walk before
// and hiding those turned down after; and how many bitmaps were made so.
std::atomic<bool> ViewEntriesPlacedInOneWalk{true};
std::atomic<int64_t> ViewEntriesPlacedInOneWalkRuns{0};

std::atomic<bool> OtherOrderRangesWeighedByRecord{true};
std::atomic<int64_t> OtherOrderRangeScans{0};
std::atomic<int64_t> RangesLeftToStoredOrder{0};

std::atomic<bool> WalkStepsPlannedOnce{true};
std::atomic<int64_t> WalkStepsUnplanned{0};

// Whether a long walk of an index-ordered view reads its next records ahead in their stored
// order; how many steps took their record so; the most bytes of records it holds at once; and
// from how many pages of records on (negative: more than half the cache) it does.
std::atomic<bool> WalkRecordsReadAhead{true};
thread_local int64_t WalkRecordsReadAheadSteps = 0;
std::atomic<int64_t> WalkRecordsAheadBytes{int64_t{32} << 20};
std::atomic<int64_t> WalkRecordsAheadFromPages{-1};
// The most bytes of pages such a walk reads at once: the pages one read brings stay in the
// processor's cache while their records are packed, where a wider read's first pages are out of
// it again by then.
std::atomic<int64_t> WalkRecordsAheadReadBytes{int64_t{128} << 10};
// Whether such a walk packs each record straight from its page; how many records it packed so.
std::atomic<bool> WalkRecordsPackedFromPages{true};
thread_local int64_t WalkRecordsPackedFromPagesCount = 0;
// Whether a range read in another index's order tests the parts of each record its tests read
// before it reads the record whole; how many records were tested so.
std::atomic<bool> TestedPartsReadFirst{true};
thread_local int64_t TestedPartsReadFirstRuns = 0;
// A walk reads ahead once it has made this many steps in a row: a grid that shows its first
// rows reads them as it did.
constexpr int64_t StepsBeforeReadAhead = 64;

// How often the shortcuts of those switches that count nothing else were taken.
thread_local int64_t UniqueKeyScanStopRuns = 0;
thread_local int64_t OtherOrderRangesWeighedRuns = 0;
thread_local int64_t FoundRecordDirectReads = 0;
thread_local int64_t OneRecordViewStepsOutRuns = 0;

// Pages read by a search that takes Records entries of an index range (of EntrySize bytes
// each, PageSize bytes a page) and reads them in the order of another index. In the range's
// order the records are scattered over the table: a page each, as the walk in the other
// index's order is weighed (EstimateFullScanCost). Each one's place in the other index is then
// searched for from its root, and found again there by every later step of the view: about as
// much again. A range that holds most of the table so costs more than the walk that tests
// every record.
double RangeCostInOtherOrder(double Records, double EntrySize, double PageSize) {
    return Records * (2 + 2 * EntrySize / PageSize);
}

// A seek of one whole key of a stored unique index whose keys were not read for repeats yet
// would trust it if they were: the table counts the ask and reads the index through once the
// asks would have paid for it (TSKNTableData::AskKeysRepeat). The caller reads the table.
// With Start, only a search that seeks one whole key from it to End asks (as
// TSKNBTreeRecordIndex::EndFoundOnlyPastTheFirst trusts one); without, the caller knows.
void AskKeysRepeat(TSKNTableData& Table, TSKNCursor& Cursor, TSKNIndex& Index,
                   const TSKNScanSearchCondition* Start = nullptr,
                   const TSKNScanSearchCondition* End = nullptr) {
    const TSKNIndexDef* Def = Index.IndexDef();
    if (!Def || !Def->KeysRepeatUnknown()) return;
    if (Start) {
        const auto* Tree = dynamic_cast<const TSKNBTreeRecordIndex*>(&Index);
        if (!Tree || !Tree->SeeksOneWholeKey(Start, End)) return;
    }
    Table.AskKeysRepeat(&Cursor, Def->ObjectID(), false, true);
}

// Whether no two records of the table share a whole key of the index: a unique index of a
// disk or memory table, whose every insert and change is refused a key already there, and
// whose keys were not found repeating where it was built over stored records (the rows of
// temporary tables and temporary indexes go unchecked). A stored index not read for repeats
// yet is asked about for the Cursor's seek.
bool HoldsOneRecordPerKey(TSKNTableData& Table, TSKNCursor& Cursor, TSKNIndex& Index) {
    const TSKNIndexDef* Def = Index.IndexDef();
    if (!UniqueKeyScanStops.load(std::memory_order_relaxed) || !Def) return false;
    if (Def->KeysRepeatUnknown()) AskKeysRepeat(Table, Cursor, Index);
    if (!Def->OneRecordPerKey() || Def->Temporary()) return false;
    const std::type_info& Type = typeid(Table);
    const bool Stops = Type == typeid(TSKNDiskTableData) || Type == typeid(TSKNMemoryTableData);
    if (Stops) ++UniqueKeyScanStopRuns;
    return Stops;
}

// Whether the key sought holds a null in its first column (true where that cannot be told): a
// unique index built over stored records, or the records of a table altered, may hold such a
// key more than once, as the inserts that test it are not the only way in.
bool SoughtKeyMayRepeat(TSKNIndex& Index, const uint8_t* KeyRecordBuffer) {
    auto* Tree = SKNCastTo<TSKNBTreeRecordIndex>(&Index);
    if (Tree == nullptr || KeyRecordBuffer == nullptr || Tree->KeyRef().Parts.empty()) return true;
    return IsFieldNull(Tree->KeyRef().Parts.front().FieldNo, KeyRecordBuffer);
}

// The record-filter callback a dataset sets on its cursor: the record (with its ID at the
// cursor's BookmarkOffset) and the cursor's Dataset; true accepts the record.
using TSKNRecordFilterFunc = bool (*)(uint8_t* RecordBuffer, void* Dataset);

// An index position of one index, freed through that index on every way out.
class TIndexPosition {
public:
    explicit TIndexPosition(TSKNIndex& Index)
        : FIndex(Index), FPosition(Index.CreateIndexPosition()) {}
    ~TIndexPosition() {
        if (FPosition) FIndex.FreeIndexPosition(FPosition);
    }
    TIndexPosition(const TIndexPosition&) = delete;
    TIndexPosition& operator=(const TIndexPosition&) = delete;
    TSKNKeyPath* operator->() const { return FPosition; }
    TSKNKeyPath* Get() const { return FPosition; }

private:
    TSKNIndex& FIndex;
    TSKNKeyPath* FPosition;
};

// The search state of one index's FindRecord series, freed on every way out.
class TIndexSearchInfo {
public:
    explicit TIndexSearchInfo(TSKNIndex& Index) : FIndex(Index), FInfo(Index.CreateSearchInfo()) {}
    ~TIndexSearchInfo() { FIndex.FreeSearchInfo(FInfo); }
    TIndexSearchInfo(const TIndexSearchInfo&) = delete;
    TIndexSearchInfo& operator=(const TIndexSearchInfo&) = delete;
    void* Get() const { return FInfo; }

private:
    TSKNIndex& FIndex;
    void* FInfo;
};

// A record buffer of the cursor, freed through it.
class TCursorRecordBuffer {
public:
    explicit TCursorRecordBuffer(TSKNCursor& Cursor)
        : FCursor(Cursor), FBuffer(Cursor.AllocateRecordBuffer()) {}
    ~TCursorRecordBuffer() {
        try {
            FCursor.FreeRecordBuffer(FBuffer);
        } catch (...) {
            // A destructor never raises; the block goes back with the memory manager.
        }
    }
    TCursorRecordBuffer(const TCursorRecordBuffer&) = delete;
    TCursorRecordBuffer& operator=(const TCursorRecordBuffer&) = delete;
    uint8_t* Get() const { return FBuffer; }

private:
    TSKNCursor& FCursor;
    uint8_t* FBuffer;
};

// A zeroed record buffer of a search: records up to a few hundred bytes lie in the object
// itself, and a larger one in a buffer the thread keeps for the searches running at one depth
// (a filter's subquery searches inside a search), so that a search, which runs for every step
// through a filtered view, allocates nothing for its record.
class TSearchRecordBuffer {
public:
    explicit TSearchRecordBuffer(size_t Size) {
        if (Size > sizeof(FInline)) {
            std::vector<std::unique_ptr<std::vector<uint8_t>>>& Kept = KeptBuffers();
            const auto Level = static_cast<size_t>(Depth());
            if (Level >= Kept.size()) Kept.push_back(std::make_unique<std::vector<uint8_t>>());
            std::vector<uint8_t>& Buffer = *Kept[Level];
            Buffer.assign(Size, 0);
            FData = Buffer.data();
            // Taken only once the buffer is there: a failed construction leaves the depth.
            FDepth = Depth()++;
        } else {
            std::memset(FInline, 0, Size);
        }
    }
    ~TSearchRecordBuffer() {
        if (FDepth >= 0) --Depth();
    }
    TSearchRecordBuffer(const TSearchRecordBuffer&) = delete;
    TSearchRecordBuffer& operator=(const TSearchRecordBuffer&) = delete;
    uint8_t* data() { return FData; }
    const uint8_t* data() const { return FData; }

private:
    static std::vector<std::unique_ptr<std::vector<uint8_t>>>& KeptBuffers() {
        thread_local std::vector<std::unique_ptr<std::vector<uint8_t>>> Buffers;
        return Buffers;
    }
    static int32_t& Depth() {
        thread_local int32_t Searches = 0;
        return Searches;
    }

    alignas(8) uint8_t FInline[512];
    uint8_t* FData = FInline;
    int32_t FDepth = -1;
};

// Points the cursor's filter expressions at Buffer.
void BindViewExpressions(TSKNCursor& Cursor, uint8_t* Buffer) {
    if (!CursorServices.AssignCursorBuffer) return;
    for (TSKNExpression* Expression : {Cursor.FilterExpression(), Cursor.SQLFilterExpression()})
        if (Expression) CursorServices.AssignCursorBuffer(*Expression, Buffer);
}

// Whether the expression holds for the record its fields point at; an expression that was
// left empty holds for every record.
bool ExpressionAccepts(TSKNExpression& Expression) {
    if (CursorServices.IsExpressionEmpty && CursorServices.IsExpressionEmpty(Expression))
        return true;
    if (!CursorServices.ExpressionResult)
        throw ESKNException(ecFilterEvaluationUnavailable,
                            "Filter expressions cannot be evaluated without the query engine");
    return CursorServices.ExpressionResult(Expression);
}

// Asks the dataset's callback about a record of the table (RecordBufferSize bytes).
bool RecordFilterAccepts(TSKNTableData& Table, TSKNCursor& Cursor, const uint8_t* Record,
                         const TSKNPageItemID& RecordID) {
    const int32_t Size = Table.RecordManager()->RecordBufferSize();
    TCursorRecordBuffer Buffer(Cursor);
    struct TBlobsCacheClear {
        TSKNTableData& Table;
        uint8_t* Buffer;
        ~TBlobsCacheClear() {
            try {
                Table.ClearBlobsCacheInRecordBuffer(Buffer);
            } catch (...) {
                // The buffer is freed next whatever happens here.
            }
        }
    } Clear{Table, Buffer.Get()};
    if (Size > Cursor.RecordBufferSize() ||
        Cursor.BookmarkOffset() + TSKNPageItemID::StoredSize > Cursor.RecordBufferSize())
        throw ESKNException(ecRecordFilterBufferTooSmall,
                            "Record buffer of %d bytes cannot hold a record of %d bytes and its ID",
                            {Cursor.RecordBufferSize(), Size});
    std::memcpy(Buffer.Get(), Record, static_cast<size_t>(Size));
    RecordID.Encode(Buffer.Get() + Cursor.BookmarkOffset());
    return reinterpret_cast<TSKNRecordFilterFunc>(Cursor.FilterRecord)(Buffer.Get(),
                                                                       Cursor.Dataset);
}

[[noreturn]] void RaisePositionNotFound(int32_t Code, int32_t IndexID,
                                        const TSKNPageItemID& RecordID) {
    throw ESKNException(Code, "Cannot find record position in index %d, RecordID = %d %d",
                        {IndexID, RecordID.PageNo, static_cast<int32_t>(RecordID.PageItemNo)});
}

// One run of a search over a cursor's view: its conditions, the chosen range and the scans.
// It is the planner the condition array asks for key order and costs.
class TTableSearch : public TSKNScanSearchPlanner {
public:
    TTableSearch(TSKNTableData& Table, TSKNCursor& Cursor, bool FillBitmap,
                 TSKNRecordBitmap* Bitmap, bool GoForward, bool Restart)
        : FTable(Table),
          FCursor(Cursor),
          FSessionID(TSKNTableData::SessionIDOf(&Cursor)),
          FFillBitmap(FillBitmap),
          FBitmap(Bitmap),
          FGoForward(GoForward),
          FRestart(Restart),
          FWork(static_cast<size_t>(Table.RecordManager()->RecordBufferSize())),
          FConditions(TSKNScanConditionSpares::Enabled.load(std::memory_order_relaxed)
                          ? Cursor.ScanConditionSpares()
                          : nullptr) {
        if (TSKNScanConditionSpares::Enabled.load(std::memory_order_relaxed) &&
            Cursor.ScanConditionSpares())
            ++TSKNScanConditionSpares::SearchesServed;
    }

    TSKNScanSearchConditionArray& Conditions() { return FConditions; }
    // The values of the record Run found, when they are still in the work buffer as a read by
    // its ID would give them (a full scan read them there; BLOB fields may have been cached in
    // it by the tests, so a table with BLOBs never answers them); nullptr otherwise.
    const uint8_t* FoundRecordValues() const {
        return FFoundInWork && !FTable.FieldManager()->BlobFieldsPresent() ? FWork.data() : nullptr;
    }

    void CollectScanConditions(TSKNExpression* Expression,
                               const TSKNScanSearchCondition* KeyCondition);
    // Takes the conditions the cursor's last search kept, their key values written anew, when
    // this search is of the kind they were kept for and they still stand as its conditions
    // would be made; false, nothing taken, otherwise (the conditions are then collected).
    bool TakeKeptConditions(TSKNExpression* Expression,
                            const TSKNScanSearchCondition* KeyCondition);
    // Takes the conditions an earlier search of the cursor's view kept for its steps, as they
    // stand, when this search is a step of that view (not its start) and the view, its index
    // and the table's indexes are still those they were made for; otherwise they go and false
    // is answered.
    bool TakeViewStepConditions(TSKNExpression* Expression,
                                const TSKNScanSearchCondition* KeyCondition);
    // Merges, chooses and scans; false when nothing was found (always with FillBitmap).
    bool Run(TSKNPageItemID& FoundRecordID);
    // The cursor's view and its table as they stand, as a walk of them is noted.
    TSKNWalkedView ViewAsWalked() const;
    // Whether the search is a step of the cursor's view whose last search walked the table in
    // the cursor's order, nothing changed since: it walks on with no conditions weighed.
    bool WalksOnUnplanned() const;
    // Notes on the cursor that this step of its view walks the table, after choosing.
    void NoteWalkedView();
    // Merges and chooses as Run does, but reads no record: the approximate number of records
    // in the chosen index range, the table's record count without one, 0 when the conditions
    // contradict each other.
    int64_t EstimateRecordCount();
    // After EstimateRecordCount: whether the search would read the whole table, no range of
    // an index chosen.
    bool ReadsWholeTable() const { return FChoice.ScanConditionNo < 0 && FUnion.empty(); }
    // Whether the record of that ID passes every condition of the search (a range chosen
    // excepted), read into the work buffer; with the tests bound to it (TTestsOnWork).
    bool RecordAccepted(const TSKNPageItemID& RecordID) {
        ReadIndexedRecord(RecordID);
        return CheckResidualConditions(FWork.data(), RecordID);
    }
    // The expressions the search tests read the work buffer while this lives, then the
    // cursor's own record again. An expression left in place for the range that serves it is
    // not read by the scan, as one taken out of its tree is not: its fields stay where they
    // point.
    class TTestsOnWork {
    public:
        explicit TTestsOnWork(TTableSearch& Search) : FSearch(Search) {
            Search.BindTests(Search.FWork.data());
        }
        ~TTestsOnWork() { FSearch.BindTests(FSearch.FCursor.CurrentRecordBuffer()); }
        TTestsOnWork(const TTestsOnWork&) = delete;
        TTestsOnWork& operator=(const TTestsOnWork&) = delete;

    private:
        TTableSearch& FSearch;
    };
    // After EstimateRecordCount: the index whose range the search scans, -1 for none (the
    // whole table, or a range only a search in the stored order would walk), -2 for the union
    // of several ranges.
    int32_t ScanIndexID() const {
        if (!FUnion.empty()) return -2;
        return FChoice.ScanConditionNo < 0 || FRangeOnlyInOwnOrder ? -1 : StartCondition()->IndexID;
    }

    int32_t CompareConditionKeys(int32_t IndexID, const uint8_t* Key1, const uint8_t* Key2,
                                 int32_t FieldCount) override {
        return FTable.IndexManager()->OpenIndex(IndexID)->CompareRecordBuffersByIndex(Key1, Key2,
                                                                                      FieldCount);
    }
    double EstimateIndexScanCost(int32_t StartNo, int32_t EndNo) override;
    double EstimateFullScanCost() override;
    // Pages read scanning the range from Start to End (End = &Start for one condition),
    // reading each record when Residual.
    double EstimateRangeCost(const TSKNScanSearchCondition& Start,
                             const TSKNScanSearchCondition& End, bool Residual);

private:
    // One index range of a scan: its start and end conditions (End nullptr for none).
    struct TRange {
        const TSKNScanSearchCondition* Start = nullptr;
        const TSKNScanSearchCondition* End = nullptr;
    };
    TSKNScanChoiceInput ChoiceInput() const;
    // A search whose conditions may be kept for the next one: of the cursor's SQL filter alone
    // (no expression or key of its own, no dataset filter, range or distinct key), with spares
    // and a kept choice of scan.
    bool OfKeptKind(TSKNExpression* Expression, const TSKNScanSearchCondition* KeyCondition) const;
    // A search of the cursor's view under its SQL filter alone: no expression or key of its
    // own, no dataset filter, range or distinct key, with spares.
    bool OfViewUnderSQLFilter(TSKNExpression* Expression,
                              const TSKNScanSearchCondition* KeyCondition) const;
    // Such a search without a record filter, whose conditions the view's next steps may take.
    bool OfViewStepKind(TSKNExpression* Expression,
                        const TSKNScanSearchCondition* KeyCondition) const;
    // Keeps the conditions Run made, an index range chosen, for the next steps of the view,
    // where nothing else keeps them.
    void KeepForViewSteps();
    // Keeps the conditions Run made for the cursor's next search where only their key values
    // can differ then: every key condition made from the filter, on an index of one column of
    // its own (OwnIndexes: no two merged), the range chosen from them.
    void KeepConditions(bool OwnIndexes);
    // Whether no two key conditions are on one index.
    bool KeyConditionsOnOwnIndexes() const;
    // The conditions' choice of scan, or the one kept on the cursor for conditions of the same
    // shape.
    TSKNScanChoice ChooseScan();
    // Without a range of its own the search may scan the union of the ranges of the
    // disjuncts of an OR, when each has one and together they cost less than a full scan:
    // FUnion then holds them. A search whose choice of scan was kept takes the union kept
    // with it, its ranges made of the new values.
    void ChooseIndexUnion();
    // The kept union's ranges over the disjuncts made anew; false, nothing taken, when they
    // no longer have the shape the union was weighed for.
    bool TakeKeptUnion();
    // The ranges to scan: the union's, else the chosen range (held in Chosen, so that a search
    // of one range allocates nothing for it).
    std::span<const TRange> Ranges(TRange& Chosen) const;
    TSKNIndex& IndexOf(const TSKNScanSearchCondition& Condition) const {
        return *FTable.IndexManager()->OpenIndex(Condition.IndexID);
    }
    void AddKeyCondition(int32_t IndexID, TSKNSearchCondition Condition, uint8_t* KeyBuffer,
                         int32_t KeyBufferSize, int32_t KeyFieldCount);
    // The bytes an entry of the index takes: its key columns with their null flags and the
    // record ID.
    double IndexEntrySize(int32_t IndexID) const;
    bool HasResidualConditions() const {
        return FConditions.HasResidualConditions(
            FChoice.ScanConditionNo, FChoice.ScanEndConditionNo, FCursor.FilterRecord != nullptr);
    }
    // Every condition but the chosen ones holds for the record, then the record filter.
    // Points the expressions of the conditions the scan tests at Buffer.
    void BindTests(uint8_t* Buffer) {
        if (!CursorServices.AssignCursorBuffer) return;
        for (int32_t i = 0; i < FConditions.Count(); ++i) {
            const TSKNScanSearchCondition& C = FConditions.Item(i);
            if (C.Expression && !C.ServedInPlace)
                CursorServices.AssignCursorBuffer(*C.Expression, Buffer);
        }
    }
    bool CheckResidualConditions(const uint8_t* Record, const TSKNPageItemID& RecordID);
    // Reads the record by its ID into the work buffer; false when it is not there (the
    // cursor's record, gone with another change).
    bool ReadRecord(const TSKNPageItemID& RecordID);
    // Reads the record an index entry names into the work buffer: one that is not there is on
    // a damaged page, and the search raises rather than pass over it.
    void ReadIndexedRecord(const TSKNPageItemID& RecordID);
    void ShowInBitmap(const TSKNPageItemID& RecordID, const TSKNKeyPath* Position);
    // Whether the cursor's current record can no longer be read: deleted since the cursor
    // read it.
    bool CurrentRecordGone();
    // The cursor's kept walk through a key range of Index, when steps may go on from it
    // (SKNRangeStepsKeepPlace); nullptr otherwise.
    TSKNIndexPositionCache::TRangeWalk* KeptRangeWalk(TSKNIndex& Index);
    // Whether the walk was kept for this search's range.
    bool SameKeptRange(const TSKNIndexPositionCache::TRangeWalk& Kept) const;
    // Keeps where a step of this search's range stands, having found RecordID.
    void KeepRangeWalk(TSKNIndexPositionCache::TRangeWalk& Kept, int32_t State, uint64_t DefsStamp,
                       const TSKNPageItemID& RecordID, const void* SearchInfo);
    // The values the cursor still holds of its current record, copied into the work buffer.
    void TakeCursorValues();
    // For a current record deleted since the cursor read it: the nearest record past its place
    // in the cursor's index, in the search's direction, found by the values the cursor still
    // holds (as a step without a search finds it), with its position; false when none lies
    // past it.
    bool NearestPastGoneRecord(TSKNIndex& Order, TSKNPageItemID& RecordID, TSKNKeyPath& Position);
    // The record's position in the cursor's index (its values in the work buffer).
    bool PositionInCursorIndex(const TSKNPageItemID& RecordID, TSKNKeyPath& Position,
                               TSKNIndexPositionCache* Cache);
    void ResetBitmap(bool IndexBased);

    bool ScanRecords(TSKNPageItemID& FoundRecordID);
    bool ScanInCursorOrder(TSKNPageItemID& FoundRecordID);
    // Fills the index-based bitmap of the cursor's view from the entries of the cursor's index,
    // then takes out the records the conditions turn down, read in their stored order; false,
    // nothing done, where the cursor's index is not a tree of entries.
    bool FillBitmapFromIndexEntries(TSKNKeyPath& Position);
    // Shows the bit of every entry of Order, the cursor's index, by a walk of its leaves.
    void ShowEveryEntry(TSKNIndex& Order);
    // Shows the bits of the entries of Order whose records are Kept and hides the others', by
    // one walk of its leaves; the records read are Kept and TurnedDown, no two alike. A record
    // turned down that Order should hold and does not is reported as a search of its place
    // reports it.
    void PlaceEveryEntry(TSKNIndex& Order, bool Partial, const std::vector<TSKNPageItemID>& Kept,
                         std::vector<TSKNPageItemID>& TurnedDown);
    // Makes the bitmap from the records the cursor's view was narrowed to alone, when they are
    // of the table as it stands; false (and nothing done) otherwise.
    bool ReadNarrowedRecords(TSKNIndex& Order, bool Partial, TSKNKeyPath& Position);
    // The parts of a record buffer the view's tests and the key of Order (the cursor's index)
    // read, sorted and apart, where the view can tell them: every test an expression over the
    // record's own fields, no record filter. False otherwise.
    bool TestedRecordSlices(TSKNIndex& Order, std::vector<TSKNRecordSlice>& Slices);
    // The parts of a record buffer the search's tests read (appended to Slices), where it can
    // tell them: every test an expression over the record's own fields, no record filter.
    bool TestSlices(std::vector<TSKNRecordSlice>& Slices) const;
    // Sorts the parts and drops repeats; false (Slices emptied) unless each lies whole in the
    // record, past its null flags, apart from the others, its length within two bytes.
    bool SettleSlices(std::vector<TSKNRecordSlice>& Slices) const;
    // Reads the record an index entry names into the work buffer and answers whether it passes
    // every condition of the search but the chosen ones, as ReadIndexedRecord then
    // CheckResidualConditions do; where the tests can tell the parts they read (TestedParts),
    // those are read first and the whole record only for one the tests keep.
    bool ReadIndexedRecordAccepted(const TSKNPageItemID& RecordID);
    // Adds the record in the work buffer to Kept's values (Kept.Fields of it); false, and the
    // values dropped, once they would grow past MostKeptValueBytes.
    bool KeepTestedValues(TSKNViewRecords& Kept) const;
    // Writes the values Narrowed kept of its At-th record into the work buffer.
    void RestoreTestedValues(const TSKNViewRecords& Narrowed, size_t At);
    // Shows or hides the bit of the record in the work buffer (RecordID) at its position in
    // Order, the cursor's index.
    void SetIndexedBit(TSKNIndex& Order, bool Partial, TSKNKeyPath& Position,
                       const TSKNPageItemID& RecordID, bool Shown);
    // Whether so many records are to be placed that one walk of Order's entries does it at less
    // cost than a search of each one's place.
    static bool PlacedByEntryWalk(size_t Records);
    // Shows or hides the bits of the records IDs (no two alike) by one walk of Order's entries,
    // each entry's record looked up among them. A record Order should hold and does not is
    // reported as a search of its place reports it.
    void PlaceByEntryWalk(TSKNIndex& Order, bool Partial, std::vector<TSKNPageItemID>& IDs,
                          bool Shown);
    // Takes out of the bitmap the records of the index ranges the cursor's filter tells hold
    // every record it turns down, that it turns down; false, nothing done, where it tells none.
    // ShownFirst: whether every entry's bit is shown already; otherwise it is shown before any
    // is taken out, and only when ranges are read.
    bool ReadRejectedRanges(TSKNIndex& Order, bool Partial, TSKNKeyPath& Position, bool ShownFirst);
    bool ScanCursorIndex(TSKNPageItemID& FoundRecordID);
    bool ScanIndexInPhysicalOrder(TSKNPageItemID& FoundRecordID);
    bool ScanIndexInCursorIndexOrder(TSKNPageItemID& FoundRecordID);

    const TSKNScanSearchCondition* StartCondition() const {
        return &FConditions.Item(FChoice.ScanConditionNo);
    }
    const TSKNScanSearchCondition* EndCondition() const {
        return FChoice.ScanEndConditionNo >= 0 ? &FConditions.Item(FChoice.ScanEndConditionNo)
                                               : nullptr;
    }
    TSKNIndex& ScannedIndex() const {
        return *FTable.IndexManager()->OpenIndex(StartCondition()->IndexID);
    }
    TSKNIndex& CursorIndex() const { return *FTable.IndexManager()->OpenIndex(FCursor.IndexID()); }

    TSKNTableData& FTable;
    TSKNCursor& FCursor;
    int32_t FSessionID;
    bool FFillBitmap;
    TSKNRecordBitmap* FBitmap;
    bool FGoForward;
    bool FRestart;
    TSearchRecordBuffer FWork;
    bool FFoundInWork = false;
    // The parts ReadIndexedRecordAccepted reads first, once FTestedPartsKnown: empty when the
    // tests cannot tell them (or test nothing).
    std::vector<TSKNRecordSlice> FTestedParts;
    bool FTestedPartsKnown = false;
    bool FPretestAllowed = false;
    TSKNScanSearchConditionArray FConditions;
    TSKNScanChoice FChoice;
    // Set by EstimateRecordCount: the chosen range holds so much of the table that a search in
    // another index's order would walk the table in that order instead.
    bool FRangeOnlyInOwnOrder = false;
    // The search is a step of the cursor's view alone (no expression or key of its own).
    bool FViewStep = false;
    // The choice of scan may be kept on the cursor (KeptScanChoice), and was taken from it.
    bool FChoiceKeepable = false;
    bool FChoiceReused = false;
    // The search is of the kind whose conditions are kept, and took the kept ones.
    bool FKeepable = false;
    bool FKeptTaken = false;
    std::vector<std::unique_ptr<TSKNScanSearchConditionArray>> FUnionConditions;
    std::vector<TRange> FUnion;
};

// Chooses among the key conditions of one disjunct of an OR for its table search.
class TDisjunctPlanner : public TSKNScanSearchPlanner {
public:
    TDisjunctPlanner(TTableSearch& Search, TSKNScanSearchConditionArray& Conditions)
        : FSearch(Search), FConditions(Conditions) {}
    int32_t CompareConditionKeys(int32_t IndexID, const uint8_t* Key1, const uint8_t* Key2,
                                 int32_t FieldCount) override {
        return FSearch.CompareConditionKeys(IndexID, Key1, Key2, FieldCount);
    }
    // The whole condition is still tested on every record of the range.
    double EstimateIndexScanCost(int32_t StartNo, int32_t EndNo) override {
        const double Cost =
            FSearch.EstimateRangeCost(FConditions.Item(StartNo), FConditions.Item(EndNo), true);
        if (FWeighedCount < FWeighed.size())
            FWeighed[FWeighedCount++] = {std::min(StartNo, EndNo), std::max(StartNo, EndNo), Cost};
        return Cost;
    }
    double EstimateFullScanCost() override { return FSearch.EstimateFullScanCost(); }
    // The cost of scanning the chosen range: the one the choice weighed it at, else weighed
    // now (a range chosen without weighing, as a single record's key is).
    double ChosenRangeCost(const TSKNScanChoice& Choice) {
        const int32_t End =
            Choice.ScanEndConditionNo >= 0 ? Choice.ScanEndConditionNo : Choice.ScanConditionNo;
        const int32_t Low = std::min(Choice.ScanConditionNo, End);
        const int32_t High = std::max(Choice.ScanConditionNo, End);
        for (size_t i = 0; i < FWeighedCount; ++i)
            if (FWeighed[i].Low == Low && FWeighed[i].High == High) return FWeighed[i].Cost;
        return FSearch.EstimateRangeCost(FConditions.Item(Choice.ScanConditionNo),
                                         FConditions.Item(End), true);
    }

private:
    struct TWeighed {
        int32_t Low = -1;
        int32_t High = -1;
        double Cost = 0;
    };
    TTableSearch& FSearch;
    TSKNScanSearchConditionArray& FConditions;
    // The ranges the choice weighed, each range weighed once: a disjunct has few conditions.
    std::array<TWeighed, 8> FWeighed{};
    size_t FWeighedCount = 0;
};

void TTableSearch::AddKeyCondition(int32_t IndexID, TSKNSearchCondition Condition,
                                   uint8_t* KeyBuffer, int32_t KeyBufferSize,
                                   int32_t KeyFieldCount) {
    // The cursor's buffer is only borrowed: the array keeps a copy of its own.
    TSKNScanSearchCondition Key(true);
    Key.IndexID = IndexID;
    Key.Condition = Condition;
    Key.KeyRecordBuffer = KeyBuffer;
    Key.KeyRecordBufferSize = KeyBufferSize;
    Key.KeyFieldCount = KeyFieldCount;
    FConditions.AddCondition(Key);
}

void TTableSearch::CollectScanConditions(TSKNExpression* Expression,
                                         const TSKNScanSearchCondition* KeyCondition) {
    FViewStep = !Expression && !KeyCondition;
    if (KeyCondition) {
        if (KeyCondition->IndexID == -1)
            throw ESKNException(ecKeySearchWithoutIndex,
                                "No active index is set for Key search. Set Table.IndexName to "
                                "the index on search fields.");
        FConditions.AddCondition(*KeyCondition);
    }
    // The pretest stands for the SQL filter alone: the records it passes over must be ones
    // that no other test of the search would have been asked about first.
    FPretestAllowed = !Expression && !FCursor.FilterExpression() && !FCursor.FilterRecord;
    if (Expression) FConditions.AddExpression(Expression);
    if (FCursor.FilterExpression()) FConditions.AddExpression(FCursor.FilterExpression());
    if (FCursor.SQLFilterExpression()) FConditions.AddExpression(FCursor.SQLFilterExpression());
    const int32_t IndexID = FCursor.IndexID();
    if (FCursor.RangeStartBuffer())
        AddKeyCondition(IndexID, FCursor.RangeStartExclusive() ? scGreater : scGreaterEqual,
                        FCursor.RangeStartBuffer(), FCursor.KeyBufferSize(),
                        FCursor.RangeStartKeyFieldCount());
    if (FCursor.RangeEndBuffer())
        AddKeyCondition(IndexID, FCursor.RangeEndExclusive() ? scLower : scLowerEqual,
                        FCursor.RangeEndBuffer(), FCursor.KeyBufferSize(),
                        FCursor.RangeEndKeyFieldCount());
    // Past a distinct key: the next record must differ from the current one in its first
    // distinct columns.
    if (FCursor.IsDistinctApplied() && FCursor.DistinctRecordBuffer() && !FCursor.FirstPosition &&
        !FCursor.LastPosition)
        AddKeyCondition(IndexID, FGoForward ? scGreater : scLower, FCursor.DistinctRecordBuffer(),
                        FCursor.RecordBufferSize(), FCursor.DistinctFieldCount());
}

TSKNScanChoiceInput TTableSearch::ChoiceInput() const {
    TSKNScanChoiceInput Input;
    Input.IndexDefs = &FTable.IndexManager()->IndexDefs();
    Input.FieldDefs = &FTable.FieldManager()->FieldDefs();
    Input.CursorIndexID = FCursor.IndexID();
    Input.TableRecordCount = FTable.RecordManager()->RecordCount();
    Input.GoForward = FGoForward;
    return Input;
}

TSKNWalkedView TTableSearch::ViewAsWalked() const {
    TSKNWalkedView View;
    View.Table = &FTable;
    View.Filter = FCursor.FilterExpression();
    View.SQLFilter = FCursor.SQLFilterExpression();
    View.SQLFilterStamp = FCursor.SQLFilterStamp();
    View.FilterRecord = FCursor.FilterRecord;
    View.RangeStart = FCursor.RangeStartBuffer();
    View.RangeEnd = FCursor.RangeEndBuffer();
    View.IndexDefsStamp = FTable.IndexManager()->IndexDefs().ChangeStamp();
    View.RecordCount = FTable.RecordManager()->RecordCount();
    View.IndexID = FCursor.IndexID();
    View.TableState = FTable.RecordManager()->TableState();
    View.Distinct = FCursor.IsDistinctApplied();
    View.GoForward = FGoForward;
    View.Valid = true;
    return View;
}

bool TTableSearch::WalksOnUnplanned() const {
    // A first step weighs its conditions; one that took the conditions its cursor kept for a
    // range (a statement run again) scans that range.
    if (!FViewStep || FRestart || FKeptTaken || !FCursor.WalkedView.Valid ||
        !WalkStepsPlannedOnce.load(std::memory_order_relaxed))
        return false;
    return FCursor.WalkedView == ViewAsWalked();
}

void TTableSearch::NoteWalkedView() {
    if (FViewStep && FChoice.ScanConditionNo < 0 && FUnion.empty())
        FCursor.WalkedView = ViewAsWalked();
}

bool TTableSearch::Run(TSKNPageItemID& FoundRecordID) {
    if (WalksOnUnplanned()) {
        // Every condition is tested on every record of the walk, as after a choice of none.
        WalkStepsUnplanned.fetch_add(1, std::memory_order_relaxed);
        FChoice = TSKNScanChoice();
    } else if (!FKeptTaken) {
        // Noted again below when this step walks too.
        if (FViewStep) FCursor.WalkedView.Valid = false;
        FConditions.CreateIndexScanConditionsFromExpressions(FTable.IndexManager()->IndexDefs(),
                                                             FSessionID);
        const bool OwnIndexes = FKeepable && KeyConditionsOnOwnIndexes();
        if (!FConditions.OptimizeScanConditions(*this)) return false;
        FChoice = ChooseScan();
        FConditions.RemoveUnusedConditionsCreatedFromExpressions(FChoice.ScanConditionNo,
                                                                 FChoice.ScanEndConditionNo);
        if (FChoice.ScanConditionNo < 0) ChooseIndexUnion();
        FConditions.LendNullPassingEnds(FChoice);
        if (FKeepable) KeepConditions(OwnIndexes);
        KeepForViewSteps();
        NoteWalkedView();
    }
    TSKNExtractedScanConditions Extracted(FConditions, FChoice, SKNServedExpressionsStayInPlace());
    return ScanRecords(FoundRecordID);
}

bool TTableSearch::OfViewUnderSQLFilter(TSKNExpression* Expression,
                                        const TSKNScanSearchCondition* KeyCondition) const {
    return !Expression && !KeyCondition && FCursor.ScanConditionSpares() &&
           TSKNScanConditionSpares::Enabled.load(std::memory_order_relaxed) &&
           FCursor.SQLFilterExpression() && !FCursor.FilterExpression() &&
           !FCursor.RangeStartBuffer() && !FCursor.RangeEndBuffer() && !FCursor.IsDistinctApplied();
}

bool TTableSearch::OfKeptKind(TSKNExpression* Expression,
                              const TSKNScanSearchCondition* KeyCondition) const {
    return OfViewUnderSQLFilter(Expression, KeyCondition) && SKNSearchConditionsKept() &&
           FCursor.KeptScanChoice.Enabled && CursorServices.RefillKeptIndexScanConditions &&
           CursorServices.KeptIndexOffersServed;
}

bool TTableSearch::TakeKeptConditions(TSKNExpression* Expression,
                                      const TSKNScanSearchCondition* KeyCondition) {
    FKeepable = OfKeptKind(Expression, KeyCondition);
    TSKNScanConditionSpares* Spares = FCursor.ScanConditionSpares();
    if (!Spares || Spares->Kept.InUse) {
        // A search within the one that holds them makes its own and keeps nothing.
        FKeepable = false;
        return false;
    }
    TSKNKeptScanConditions& Kept = Spares->Kept;
    if (!Kept.Valid) return false;
    if (Kept.ForViewSteps) return TakeViewStepConditions(Expression, KeyCondition);
    TSKNKeptScanChoice& Choice = FCursor.KeptScanChoice;
    TSKNExpression* Filter = FCursor.SQLFilterExpression();
    // The kept choice would be taken, as ChooseScan takes it: the conditions were chosen by it.
    const int64_t Records = FTable.RecordManager()->RecordCount();
    const bool SimilarSize =
        Records <= 2 * Choice.TableRecordCount + 1 && Choice.TableRecordCount <= 2 * Records + 1;
    if (!FKeepable || Kept.Filter != Filter || Kept.FilterStamp != FCursor.SQLFilterStamp() ||
        !Choice.Valid || Choice.Stamp != Kept.ChoiceStamp || Choice.GoForward != FGoForward ||
        Choice.Restart != FRestart || Choice.CursorIndexID != FCursor.IndexID() || !SimilarSize) {
        Spares->ForgetKept();
        return false;
    }
    FConditions.TakeKept(Kept);
    bool Refilled = false;
    try {
        Refilled = CursorServices.RefillKeptIndexScanConditions(
            *Filter, FTable.IndexManager()->IndexDefs(), FSessionID, FConditions, Kept.Served);
    } catch (...) {
        FConditions.Clear();
        throw;
    }
    if (!Refilled) {
        FConditions.Clear();
        return false;
    }
    FPretestAllowed = !FCursor.FilterRecord;
    FChoice = TSKNScanChoice{Kept.ScanConditionNo, Kept.ScanEndConditionNo};
    FChoiceKeepable = true;
    FChoiceReused = true;
    ++Choice.Reuses;
    ++Kept.Uses;
    TSKNKeptScanConditions::UsesInAll.fetch_add(1, std::memory_order_relaxed);
    FKeptTaken = true;
    return true;
}

bool TTableSearch::OfViewStepKind(TSKNExpression* Expression,
                                  const TSKNScanSearchCondition* KeyCondition) const {
    // The steps take the choice of scan with the conditions: both keeps are to be on.
    return OfViewUnderSQLFilter(Expression, KeyCondition) && !FCursor.FilterRecord &&
           TSKNKeptScanConditions::KeepForViewSteps.load(std::memory_order_relaxed) &&
           TSKNKeptScanChoice::KeepForViewSteps.load(std::memory_order_relaxed);
}

bool TTableSearch::TakeViewStepConditions(TSKNExpression* Expression,
                                          const TSKNScanSearchCondition* KeyCondition) {
    TSKNScanConditionSpares& Spares = *FCursor.ScanConditionSpares();
    TSKNKeptScanConditions& Kept = Spares.Kept;
    const int64_t Records = FTable.RecordManager()->RecordCount();
    const bool SimilarSize =
        Records <= 2 * Kept.TableRecordCount + 1 && Kept.TableRecordCount <= 2 * Records + 1;
    // A start from either end makes them anew: a run again with new values starts so, and its
    // values are the ones its steps are to search with.
    if (FRestart || !OfViewStepKind(Expression, KeyCondition) ||
        Kept.Filter != FCursor.SQLFilterExpression() ||
        Kept.FilterStamp != FCursor.SQLFilterStamp() || Kept.RangeStamp != FCursor.RangeStamp() ||
        Kept.IndexDefsStamp != FTable.IndexManager()->IndexDefs().ChangeStamp() ||
        Kept.CursorIndexID != FCursor.IndexID() || Kept.GoForward != FGoForward || !SimilarSize) {
        Spares.ForgetKept();
        return false;
    }
    FConditions.TakeKept(Kept);
    FViewStep = true;
    // As CollectScanConditions allows it for a view without a dataset or record filter.
    FPretestAllowed = true;
    FChoice = TSKNScanChoice{Kept.ScanConditionNo, Kept.ScanEndConditionNo};
    FChoiceReused = true;
    FKeptTaken = true;
    ++Kept.Uses;
    ++TSKNKeptScanConditions::ViewStepUsesInAll;
    // The choice an earlier step of the view made is taken with them.
    ++FCursor.KeptScanChoice.Reuses;
    ++TSKNKeptScanChoice::ViewStepReusesInAll;
    return true;
}

void TTableSearch::KeepForViewSteps() {
    if (!FViewStep || !FUnion.empty() || FChoice.ScanConditionNo < 0 ||
        !OfViewStepKind(nullptr, nullptr))
        return;
    TSKNScanConditionSpares& Spares = *FCursor.ScanConditionSpares();
    TSKNKeptScanConditions& Kept = Spares.Kept;
    // Kept for a run again, or held by a search this one is made within.
    if (Kept.InUse) return;
    Spares.ForgetKept();
    Kept.ForViewSteps = true;
    Kept.Filter = FCursor.SQLFilterExpression();
    Kept.FilterStamp = FCursor.SQLFilterStamp();
    Kept.RangeStamp = FCursor.RangeStamp();
    Kept.IndexDefsStamp = FTable.IndexManager()->IndexDefs().ChangeStamp();
    Kept.CursorIndexID = FCursor.IndexID();
    Kept.GoForward = FGoForward;
    Kept.TableRecordCount = FTable.RecordManager()->RecordCount();
    Kept.ScanConditionNo = FChoice.ScanConditionNo;
    Kept.ScanEndConditionNo = FChoice.ScanEndConditionNo;
    FConditions.KeepIn(Kept);
}

bool TTableSearch::KeyConditionsOnOwnIndexes() const {
    for (int32_t i = 0; i < FConditions.Count(); ++i) {
        const TSKNScanSearchCondition& C = FConditions.Item(i);
        if (C.Expression) continue;
        for (int32_t k = 0; k < i; ++k)
            if (!FConditions.Item(k).Expression && FConditions.Item(k).IndexID == C.IndexID)
                return false;
    }
    return true;
}

void TTableSearch::KeepConditions(bool OwnIndexes) {
    TSKNScanConditionSpares& Spares = *FCursor.ScanConditionSpares();
    TSKNKeptScanConditions& Kept = Spares.Kept;
    if (Kept.InUse) return;
    Spares.ForgetKept();
    const TSKNKeptScanChoice& Choice = FCursor.KeptScanChoice;
    TSKNExpression* Filter = FCursor.SQLFilterExpression();
    uint64_t Served = 0;
    if (!OwnIndexes || FChoice.ScanConditionNo < 0 || !FChoiceKeepable || !Choice.Valid ||
        Choice.Stamp == 0 || !CursorServices.KeptIndexOffersServed(*Filter, Served))
        return;
    const TSKNIndexDefs& IndexDefs = FTable.IndexManager()->IndexDefs();
    for (int32_t i = 0; i < FConditions.Count(); ++i) {
        const TSKNScanSearchCondition& C = FConditions.Item(i);
        if (C.Expression) {
            if (C.Expression != Filter) return;
            continue;
        }
        const auto* Def = static_cast<const TSKNIndexDef*>(IndexDefs.GetDefByObjectId(C.IndexID));
        if (!C.CreatedFromExpression || !Def || Def->ColumnCount() != 1) return;
    }
    Kept.ForViewSteps = false;
    Kept.Filter = Filter;
    Kept.FilterStamp = FCursor.SQLFilterStamp();
    Kept.ChoiceStamp = Choice.Stamp;
    Kept.ScanConditionNo = FChoice.ScanConditionNo;
    Kept.ScanEndConditionNo = FChoice.ScanEndConditionNo;
    Kept.Served = Served;
    FConditions.KeepIn(Kept);
}

namespace {

TSKNKeptScanChoice::TItem ShapeOf(const TSKNScanSearchCondition& C) {
    return TSKNKeptScanChoice::TItem{
        C.Expression,    static_cast<int32_t>(C.Condition), C.IndexID,
        C.KeyFieldCount, C.CreatedFromExpression,           C.PartialCompare};
}

void KeepShape(const TSKNScanSearchConditionArray& Conditions,
               std::vector<TSKNKeptScanChoice::TItem>& Shape) {
    Shape.clear();
    for (int32_t i = 0; i < Conditions.Count(); ++i) Shape.push_back(ShapeOf(Conditions.Item(i)));
}

bool SameShape(const TSKNScanSearchConditionArray& Conditions,
               const std::vector<TSKNKeptScanChoice::TItem>& Shape) {
    if (Shape.size() != static_cast<size_t>(Conditions.Count())) return false;
    for (size_t i = 0; i < Shape.size(); ++i)
        if (!(Shape[i] == ShapeOf(Conditions.Item(static_cast<int32_t>(i))))) return false;
    return true;
}

}  // namespace

TSKNScanChoice TTableSearch::ChooseScan() {
    TSKNKeptScanChoice& Kept = FCursor.KeptScanChoice;
    // A step of the view searches with the conditions and values of the step before it as
    // long as the view stands: its first step weighs the ways to scan for the rest.
    const bool ForView = !Kept.Enabled && FViewStep &&
                         TSKNKeptScanChoice::KeepForViewSteps.load(std::memory_order_relaxed);
    if (!Kept.Enabled && !ForView) return FConditions.ChooseScanConditions(*this, ChoiceInput());
    FChoiceKeepable = true;
    const auto Count = static_cast<size_t>(FConditions.Count());
    const int64_t Records = FTable.RecordManager()->RecordCount();
    const bool SimilarSize =
        Records <= 2 * Kept.TableRecordCount + 1 && Kept.TableRecordCount <= 2 * Records + 1;
    const uint64_t IndexDefsStamp = FTable.IndexManager()->IndexDefs().ChangeStamp();
    const bool SameView = !ForView || (Kept.ForView && Kept.IndexDefsStamp == IndexDefsStamp &&
                                       Kept.SQLFilterStamp == FCursor.SQLFilterStamp() &&
                                       Kept.RangeStamp == FCursor.RangeStamp());
    // The first step of a view and the steps after it search with the same conditions.
    bool Same = Kept.Valid && SameView && Kept.GoForward == FGoForward &&
                (ForView || Kept.Restart == FRestart) && Kept.CursorIndexID == FCursor.IndexID() &&
                Kept.Shape.size() == Count && SimilarSize && SameShape(FConditions, Kept.Shape);
    if (Same) {
        ++Kept.Reuses;
        if (ForView) ++TSKNKeptScanChoice::ViewStepReusesInAll;
        FChoiceReused = true;
        return TSKNScanChoice{Kept.ScanConditionNo, Kept.ScanEndConditionNo};
    }
    const TSKNScanChoice Choice = FConditions.ChooseScanConditions(*this, ChoiceInput());
    Kept.Valid = false;
    Kept.UnionKept = false;
    KeepShape(FConditions, Kept.Shape);
    Kept.Stamp = TSKNKeptScanChoice::LastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    Kept.GoForward = FGoForward;
    Kept.Restart = FRestart;
    Kept.CursorIndexID = FCursor.IndexID();
    Kept.TableRecordCount = Records;
    Kept.ForView = ForView;
    Kept.IndexDefsStamp = IndexDefsStamp;
    Kept.SQLFilterStamp = FCursor.SQLFilterStamp();
    Kept.RangeStamp = FCursor.RangeStamp();
    Kept.ScanConditionNo = Choice.ScanConditionNo;
    Kept.ScanEndConditionNo = Choice.ScanEndConditionNo;
    Kept.Valid = true;
    return Choice;
}

int64_t TTableSearch::EstimateRecordCount() {
    const int64_t TableRecords = FTable.RecordManager()->RecordCount();
    FConditions.CreateIndexScanConditionsFromExpressions(FTable.IndexManager()->IndexDefs(),
                                                         FSessionID);
    if (!FConditions.OptimizeScanConditions(*this)) return 0;
    FChoice = FConditions.ChooseScanConditions(*this, ChoiceInput());
    if (FChoice.ScanConditionNo < 0) ChooseIndexUnion();
    if (FChoice.ScanConditionNo < 0 && FUnion.empty()) return TableRecords;
    int64_t Count = 0;
    TRange Chosen;
    for (const TRange& Range : Ranges(Chosen))
        Count += IndexOf(*Range.Start)
                     .GetApproxRangeRecordCount(FSessionID, TableRecords, Range.Start, Range.End);
    Count = std::min(Count, TableRecords);
    // A search of the view in the order of another index (a seek of a key in that index's
    // order) would walk the table in that order rather than this range.
    const double P = FTable.ScanCostPageDataSize();
    FRangeOnlyInOwnOrder =
        FUnion.empty() && FCursor.IndexID() == -1 && P > 0 &&
        OtherOrderRangesWeighedByRecord.load(std::memory_order_relaxed) &&
        RangeCostInOtherOrder(static_cast<double>(Count), IndexEntrySize(StartCondition()->IndexID),
                              P) >= static_cast<double>(TableRecords);
    if (FRangeOnlyInOwnOrder) RangesLeftToStoredOrder.fetch_add(1, std::memory_order_relaxed);
    return Count;
}

bool TTableSearch::TakeKeptUnion() {
    const TSKNKeptScanChoice& Kept = FCursor.KeptScanChoice;
    // None was worth scanning: the full scan the weighing chose.
    if (Kept.UnionConditionNo < 0) return true;
    if (Kept.UnionConditionNo >= FConditions.Count()) return false;
    TSKNExpression* Expression = FConditions.Item(Kept.UnionConditionNo).Expression;
    std::vector<std::unique_ptr<TSKNScanSearchConditionArray>> Disjuncts;
    if (!Expression ||
        !CursorServices.CreateIndexScanDisjuncts(*Expression, Kept.UnionOrNo,
                                                 FTable.IndexManager()->IndexDefs(), FSessionID,
                                                 Disjuncts) ||
        Disjuncts.size() != Kept.UnionParts.size())
        return false;
    std::vector<TRange> Union;
    for (size_t d = 0; d < Disjuncts.size(); ++d) {
        TSKNScanSearchConditionArray& Disjunct = *Disjuncts[d];
        const TSKNKeptScanChoice::TUnionPart& Part = Kept.UnionParts[d];
        if (Disjunct.Count() == 0) return false;
        TDisjunctPlanner Planner(*this, Disjunct);
        // A disjunct no record passes adds no range, whatever it was before.
        if (!Disjunct.OptimizeScanConditions(Planner)) continue;
        // Only conditions of the same kinds on the same indexes in the same places make the
        // kept numbers a range of this disjunct.
        if (Part.Contradicted || !SameShape(Disjunct, Part.Shape)) return false;
        TRange Range;
        Range.Start = &Disjunct.Item(Part.ScanConditionNo);
        if (Part.ScanEndConditionNo >= 0) Range.End = &Disjunct.Item(Part.ScanEndConditionNo);
        Union.push_back(Range);
    }
    FUnion = std::move(Union);
    FUnionConditions = std::move(Disjuncts);
    return true;
}

void TTableSearch::ChooseIndexUnion() {
    if (!CursorServices.CreateIndexScanDisjuncts) return;
    TSKNKeptScanChoice& Kept = FCursor.KeptScanChoice;
    const bool Keeping =
        FChoiceKeepable && TSKNKeptScanChoice::KeepUnions.load(std::memory_order_relaxed);
    if (Keeping && FChoiceReused && Kept.UnionKept && TakeKeptUnion()) {
        ++Kept.UnionReuses;
        ++TSKNKeptScanChoice::UnionReusesInAll;
        return;
    }
    int32_t BestConditionNo = -1;
    int32_t BestOrNo = -1;
    std::vector<TSKNKeptScanChoice::TUnionPart> BestParts;
    TSKNScanChoiceInput Input = ChoiceInput();
    // Each disjunct's range is weighed on its own, not against the cursor's order.
    Input.CursorIndexID = -1;
    double BestCost = static_cast<double>(Input.TableRecordCount);
    const double FullCost = EstimateFullScanCost();
    if (FullCost >= 0) BestCost = std::min(BestCost, FullCost);
    std::vector<std::unique_ptr<TSKNScanSearchConditionArray>> Disjuncts;
    for (int32_t i = 0; i < FConditions.Count(); ++i) {
        TSKNExpression* Expression = FConditions.Item(i).Expression;
        if (!Expression) continue;
        for (int32_t OrNo = 0; CursorServices.CreateIndexScanDisjuncts(
                 *Expression, OrNo, *Input.IndexDefs, FSessionID, Disjuncts);
             ++OrNo) {
            std::vector<TRange> Union;
            std::vector<TSKNKeptScanChoice::TUnionPart> Parts;
            double Cost = 0;
            bool Usable = true;
            for (auto& Disjunct : Disjuncts) {
                if (Disjunct->Count() == 0) {
                    Usable = false;
                    break;
                }
                TDisjunctPlanner Planner(*this, *Disjunct);
                // A disjunct no record passes adds no range.
                if (!Disjunct->OptimizeScanConditions(Planner)) {
                    if (Keeping) Parts.emplace_back().Contradicted = true;
                    continue;
                }
                const TSKNScanChoice Choice = Disjunct->ChooseScanConditions(Planner, Input);
                if (Choice.ScanConditionNo < 0) {
                    Usable = false;
                    break;
                }
                TRange Range;
                Range.Start = &Disjunct->Item(Choice.ScanConditionNo);
                if (Choice.ScanEndConditionNo >= 0)
                    Range.End = &Disjunct->Item(Choice.ScanEndConditionNo);
                Cost += Planner.ChosenRangeCost(Choice);
                // A union dearer already than the best way found is not weighed further.
                if (Cost >= BestCost) {
                    Usable = false;
                    break;
                }
                Union.push_back(Range);
                if (Keeping) {
                    TSKNKeptScanChoice::TUnionPart& Part = Parts.emplace_back();
                    KeepShape(*Disjunct, Part.Shape);
                    Part.ScanConditionNo = Choice.ScanConditionNo;
                    Part.ScanEndConditionNo = Choice.ScanEndConditionNo;
                }
            }
            if (!Usable || Cost >= BestCost) continue;
            BestCost = Cost;
            FUnion = std::move(Union);
            FUnionConditions = std::move(Disjuncts);
            Disjuncts.clear();
            BestConditionNo = i;
            BestOrNo = OrNo;
            BestParts = std::move(Parts);
        }
    }
    if (!Keeping || !Kept.Valid) return;
    Kept.UnionConditionNo = BestConditionNo;
    Kept.UnionOrNo = BestOrNo;
    Kept.UnionParts = std::move(BestParts);
    Kept.UnionKept = true;
}

std::span<const TTableSearch::TRange> TTableSearch::Ranges(TRange& Chosen) const {
    if (!FUnion.empty() || FChoice.ScanConditionNo < 0) return FUnion;
    Chosen = TRange{StartCondition(), EndCondition()};
    return {&Chosen, 1};
}

double TTableSearch::IndexEntrySize(int32_t IndexID) const {
    const auto* Def = static_cast<const TSKNIndexDef*>(
        FTable.IndexManager()->IndexDefs().GetDefByObjectId(IndexID));
    double Size = TSKNPageItemID::StoredSize;
    if (!Def) return Size;
    const TSKNFieldDefs& Fields = FTable.FieldManager()->FieldDefs();
    for (int32_t i = 0; i < Def->ColumnCount(); ++i) {
        const TSKNFieldDef* Field = Fields.GetFieldDefByName(Def->GetIndexColumn(i)->FieldName());
        Size += 1 + (Field ? Field->MemoryDataSize() : 0);
    }
    return Size;
}

double TTableSearch::EstimateIndexScanCost(int32_t StartNo, int32_t EndNo) {
    bool Residual = false;
    {
        TSKNScanChoice Candidate{StartNo, EndNo == StartNo ? -1 : EndNo};
        TSKNExtractedScanConditions Extracted(FConditions, Candidate);
        Residual =
            FConditions.HasResidualConditions(StartNo, EndNo, FCursor.FilterRecord != nullptr);
    }
    return EstimateRangeCost(FConditions.Item(StartNo), FConditions.Item(EndNo), Residual);
}

double TTableSearch::EstimateRangeCost(const TSKNScanSearchCondition& Start,
                                       const TSKNScanSearchCondition& End, bool Residual) {
    TSKNIndex* Index = FTable.IndexManager()->FindOpenIndex(Start.IndexID);
    if (!Index && FTable.IndexManager()->IndexDefs().GetDefByObjectId(Start.IndexID))
        Index = FTable.IndexManager()->OpenIndex(Start.IndexID);
    if (!Index) throw ESKNException(ecScanIndexNotOpened, "Pointer is nil");
    const double P = FTable.ScanCostPageDataSize();
    const double K = IndexEntrySize(Start.IndexID);
    const double R = FTable.RecordManager()->RecordBufferSize();
    const double n = static_cast<double>(Index->GetApproxRangeRecordCount(
        FSessionID, FTable.RecordManager()->RecordCount(), &Start, &End));
    // Without a page size the estimate is in entries and records rather than pages.
    const double PerPage = P > 0 ? P : 1;
    double Cost = n * K / PerPage;
    const bool OtherOrder = FCursor.IndexID() != -1 && FCursor.IndexID() != Start.IndexID;
    if (OtherOrder && P > 0 && OtherOrderRangesWeighedByRecord.load(std::memory_order_relaxed)) {
        ++OtherOrderRangesWeighedRuns;
        return RangeCostInOtherOrder(n, K, P);
    }
    if (Residual || OtherOrder) Cost += R / PerPage * n;
    if (OtherOrder) Cost += n * K / PerPage;
    return Cost;
}

double TTableSearch::EstimateFullScanCost() {
    const double P = FTable.ScanCostPageDataSize();
    if (P <= 0) return -1;
    TSKNBaseRecordManager& Records = *FTable.RecordManager();
    int64_t Remaining = Records.RecordCount();
    if (!FRestart) {
        const int64_t Here = Records.GetApproximateRecNo(FSessionID, FCursor.CurrentRecordID);
        if (Here > 0 && Here <= Remaining) Remaining -= Here;
    }
    const double m = static_cast<double>(Remaining);
    return FCursor.IndexID() == -1 ? m * Records.RecordBufferSize() / P : m;
}

bool TTableSearch::CheckResidualConditions(const uint8_t* Record, const TSKNPageItemID& RecordID) {
    for (int32_t i = 0; i < FConditions.Count(); ++i) {
        if (i == FChoice.ScanConditionNo || i == FChoice.ScanEndConditionNo) continue;
        const TSKNScanSearchCondition& C = FConditions.Item(i);
        if (C.ServedInPlace) continue;
        if (C.Expression) {
            if (!ExpressionAccepts(*C.Expression)) return false;
            continue;
        }
        const int32_t Comparison =
            FTable.IndexManager()->OpenIndex(C.IndexID)->CompareRecordBuffersByIndex(
                Record, C.KeyRecordBuffer, C.KeyFieldCount);
        if (!SearchConditionHolds(C.Condition, Comparison)) return false;
    }
    if (!FCursor.FilterRecord) return true;
    return RecordFilterAccepts(FTable, FCursor, Record, RecordID);
}

bool TTableSearch::ReadRecord(const TSKNPageItemID& RecordID) {
    TSKNPageItemID ReadID;
    return FTable.ReadRecordByID(FSessionID, RecordID, FWork.data(), &ReadID) == grrOK &&
           ReadID == RecordID;
}

void TTableSearch::ReadIndexedRecord(const TSKNPageItemID& RecordID) {
    if (!ReadRecord(RecordID)) RaiseRecordNotRetrieved();
}

void TTableSearch::ShowInBitmap(const TSKNPageItemID& RecordID, const TSKNKeyPath* Position) {
    if (!FBitmap) return;
    if (Position)
        FBitmap->ShowRecord(FCursor.IndexID(), *Position);
    else
        FBitmap->ShowRecord(RecordID);
}

bool TTableSearch::CurrentRecordGone() {
    TSKNPageItemID ReadID;
    return FTable.ReadRecordByID(FSessionID, FCursor.CurrentRecordID, FWork.data(), &ReadID) !=
           grrOK;
}

void TTableSearch::TakeCursorValues() {
    const uint8_t* Values = FCursor.CurrentRecordBuffer();
    if (Values == nullptr) return;
    const int32_t Size =
        std::min(FTable.RecordManager()->RecordBufferSize(), FCursor.RecordBufferSize());
    if (Size > 0) std::memcpy(FWork.data(), Values, static_cast<size_t>(Size));
}

bool TTableSearch::NearestPastGoneRecord(TSKNIndex& Order, TSKNPageItemID& RecordID,
                                         TSKNKeyPath& Position) {
    TakeCursorValues();
    TSKNNavigationInfo Nearest;
    Nearest.GetRecordMode = FGoForward ? grmNext : grmPrior;
    Nearest.IndexID = FCursor.IndexID();
    Nearest.RecordID = RecordID;
    Nearest.RecordBuffer = FWork.data();
    Order.GetClosestRecordBuffer(FSessionID, Nearest, nullptr,
                                 FTable.RecordManager()->TableState());
    if (Nearest.GetRecordResult != grrOK) return false;
    RecordID = Nearest.RecordID;
    return Order.GetIndexPosition(FSessionID, RecordID, FWork.data(), &Position);
}

bool TTableSearch::PositionInCursorIndex(const TSKNPageItemID& RecordID, TSKNKeyPath& Position,
                                         TSKNIndexPositionCache* Cache) {
    const int32_t State = FTable.RecordManager()->TableState();
    if (Cache && Cache->Recall(FCursor.IndexID(), RecordID, State, Position)) return true;
    return CursorIndex().GetIndexPosition(FSessionID, RecordID, FWork.data(), &Position);
}

void TTableSearch::ResetBitmap(bool IndexBased) {
    if (!FBitmap) return;
    FBitmap->Clear();
    FBitmap->SetTableState(FTable.RecordManager()->TableState());
    FBitmap->SetIndexBased(IndexBased);
}

bool TTableSearch::ScanRecords(TSKNPageItemID& FoundRecordID) {
    if (FChoice.ScanConditionNo >= FConditions.Count())
        throw ESKNException(ecScanStartConditionInvalid,
                            "Invalid condition number = %d, count = %d",
                            {FChoice.ScanConditionNo, FConditions.Count()});
    const TTestsOnWork Bound(*this);
    if (FChoice.ScanConditionNo < 0 && FUnion.empty()) return ScanInCursorOrder(FoundRecordID);
    if (FCursor.IndexID() == -1) return ScanIndexInPhysicalOrder(FoundRecordID);
    // The union's ranges may overlap and do not follow one another in any index's order.
    if (FUnion.empty() && StartCondition()->IndexID == FCursor.IndexID())
        return ScanCursorIndex(FoundRecordID);
    return ScanIndexInCursorIndexOrder(FoundRecordID);
}

bool TTableSearch::ScanInCursorOrder(TSKNPageItemID& FoundRecordID) {
    // The walk through the cursor's index starts where the cursor's last read left it: its
    // position is taken from the cursor's cache rather than searched for, and the walk leaves
    // the record found there for the next search.
    TSKNIndexPositionCache OwnCache;
    const bool KeepsPlace =
        FCursor.IndexPositionCache() && SKNIndexWalkKeepsPlace.load(std::memory_order_relaxed);
    if (KeepsPlace) ++SKNIndexWalkKeepsPlaceRuns;
    TSKNIndexPositionCache* Cache = KeepsPlace ? FCursor.IndexPositionCache() : &OwnCache;
    std::optional<TIndexPosition> Position;
    if (FBitmap && FBitmap->IndexBased() && FCursor.IndexID() != -1)
        Position.emplace(CursorIndex());
    // A whole view's bitmap does without reading the records in the index's order, which
    // reads a page for nearly every record of a table larger than the cache.
    if (Position && FFillBitmap && FRestart && FGoForward &&
        ViewBitmapsFromIndexEntries.load(std::memory_order_relaxed) &&
        FillBitmapFromIndexEntries(*Position->Get()))
        return false;
    // A current record deleted since the cursor read it is stepped from by the values the
    // cursor still holds: the step then starts where the record stood.
    if (!FRestart) TakeCursorValues();
    TSKNNavigationInfo Navigation;
    Navigation.GetRecordMode = FGoForward ? grmNext : grmPrior;
    Navigation.IndexID = FCursor.IndexID();
    Navigation.RecordID = FCursor.CurrentRecordID;
    Navigation.RecordBuffer = FWork.data();
    Navigation.FirstPosition = FGoForward && FRestart;
    Navigation.LastPosition = FRestart && !FGoForward;
    // Forward in physical order the record store passes over the records that fail the SQL
    // filter's pretest; every record it gives is still tested in full below.
    TSKNBoundRecordPretest Pretest;
    if (FPretestAllowed && FGoForward && FCursor.IndexID() == -1 && FCursor.SQLFilterExpression() &&
        CursorServices.MakeRecordPretest && TSKNRecordPretest::Enabled()) {
        TSKNRecordPretest Made;
        CursorServices.MakeRecordPretest(*FCursor.SQLFilterExpression(), FCursor, Made);
        Pretest.Bind(Made, FTable.FieldManager()->FieldDefs(),
                     FTable.RecordManager()->StoresDiskLayout());
        if (!Pretest.Empty()) Navigation.Pretest = &Pretest;
    }
    const int32_t State = FTable.RecordManager()->TableState();
    // A walk that fills the whole view tests every record: its conditions learn how many.
    struct TWalkedForView {
        TSKNCursor& Cursor;
        int64_t Saved;
        ~TWalkedForView() { Cursor.RecordsWalkedForView = Saved; }
    } WalkedForView{FCursor, FCursor.RecordsWalkedForView};
    if (FFillBitmap && FRestart && FGoForward)
        FCursor.RecordsWalkedForView = FTable.RecordManager()->RecordCount();
    TSKNKeptRecordWatcher* const Watcher =
        FFillBitmap && FRestart && FGoForward ? FCursor.KeptRecordWatcher : nullptr;
    for (;;) {
        const TSKNGetRecordResult Step =
            FTable.NavigateRecord(FSessionID, Navigation, State, Cache);
        // A step that cannot read the next record met a damaged page: the walk does not end
        // there as if the table did.
        if (Step == grrError) RaiseRecordNotRetrieved();
        if (Step != grrOK) break;
        if (!CheckResidualConditions(FWork.data(), Navigation.RecordID)) continue;
        if (Watcher) Watcher->Kept(Navigation.RecordID, FWork.data());
        if (Position) {
            if (!PositionInCursorIndex(Navigation.RecordID, *Position->Get(), Cache))
                RaisePositionNotFound(ecScanFoundRecordPositionMissing, FCursor.IndexID(),
                                      Navigation.RecordID);
            ShowInBitmap(Navigation.RecordID, Position->Get());
        } else {
            ShowInBitmap(Navigation.RecordID, nullptr);
        }
        if (!FFillBitmap) {
            FoundRecordID = Navigation.RecordID;
            FFoundInWork = true;
            return true;
        }
    }
    return false;
}

bool TTableSearch::FillBitmapFromIndexEntries(TSKNKeyPath& Position) {
    TSKNIndex& Order = CursorIndex();
    if (SKNCastTo<TSKNBTreeRecordIndex>(&Order) == nullptr) return false;
    const bool Partial = Order.IndexDef() && Order.IndexDef()->Partial();
    if (ReadNarrowedRecords(Order, Partial, Position)) return true;
    // Every entry's bit, from the index alone: a walk of its leaves reads no record. In one
    // walk, it is placed once the records are read, as shown or hidden.
    const bool OneWalk = ViewEntriesPlacedInOneWalk.load(std::memory_order_relaxed);
    if (!OneWalk) ShowEveryEntry(Order);
    ViewBitmapsFromEntries.fetch_add(1, std::memory_order_relaxed);
    // Only the records of the ranges its filter tells may be turned down are tested.
    if (ReadRejectedRanges(Order, Partial, Position, !OneWalk)) return true;
    // The records the view turns down, read page by page in their stored order (and those it
    // keeps noted where the cursor keeps them).
    const bool KeepIDs = FCursor.KeepsViewRecords();
    std::vector<TSKNPageItemID> Kept, TurnedDown;
    TSKNViewRecords KeptValues;
    bool KeepValues = KeepIDs && TestedRecordSlices(Order, KeptValues.Fields);
    TSKNIndexPositionCache OwnCache;
    TSKNNavigationInfo Navigation;
    Navigation.GetRecordMode = grmNext;
    Navigation.IndexID = -1;
    Navigation.RecordBuffer = FWork.data();
    Navigation.FirstPosition = true;
    const int32_t State = FTable.RecordManager()->TableState();
    for (;;) {
        const TSKNGetRecordResult Step =
            FTable.NavigateRecord(FSessionID, Navigation, State, &OwnCache);
        if (Step == grrError) RaiseRecordNotRetrieved();
        if (Step != grrOK) break;
        Navigation.FirstPosition = false;
        if (CheckResidualConditions(FWork.data(), Navigation.RecordID)) {
            if (KeepIDs || OneWalk) Kept.push_back(Navigation.RecordID);
            if (KeepValues) KeepValues = KeepTestedValues(KeptValues);
            continue;
        }
        // Noted, while few, to be placed by their values after the walk; once many, by one
        // walk of the index.
        if (OneWalk || PlacedByEntryWalk(SIZE_MAX))
            TurnedDown.push_back(Navigation.RecordID);
        else
            SetIndexedBit(Order, Partial, Position, Navigation.RecordID, false);
    }
    if (OneWalk) {
        PlaceEveryEntry(Order, Partial, Kept, TurnedDown);
    } else if (PlacedByEntryWalk(TurnedDown.size())) {
        PlaceByEntryWalk(Order, Partial, TurnedDown, false);
    } else {
        for (const TSKNPageItemID& RecordID : TurnedDown) {
            if (!ReadRecord(RecordID)) RaiseRecordNotRetrieved();
            SetIndexedBit(Order, Partial, Position, RecordID, false);
        }
    }
    if (KeepIDs) {
        KeptValues.Table = &FTable;
        KeptValues.TableState = State;
        KeptValues.IDs = std::move(Kept);
        FCursor.KeptViewRecords() = std::move(KeptValues);
    }
    return true;
}

void TTableSearch::ShowEveryEntry(TSKNIndex& Order) {
    const int32_t OrderID = FCursor.IndexID();
    TIndexSearchInfo Info(Order);
    const auto& Walk = *static_cast<const TSKNBTreeSearchInfo*>(Info.Get());
    TSKNPageItemID RecordID;
    for (bool First = true; Order.FindRecord(FSessionID, First, true, nullptr, nullptr,
                                             FWork.data(), RecordID, Info.Get());
         First = false)
        FBitmap->ShowRecord(OrderID, Walk.Position);
}

void TTableSearch::PlaceEveryEntry(TSKNIndex& Order, bool Partial,
                                   const std::vector<TSKNPageItemID>& Kept,
                                   std::vector<TSKNPageItemID>& TurnedDown) {
    ViewEntriesPlacedInOneWalkRuns.fetch_add(1, std::memory_order_relaxed);
    // Each entry's record is looked up among the fewer of the two.
    const bool ByKept = Kept.size() <= TurnedDown.size();
    std::vector<TSKNPageItemID> Sought = ByKept ? Kept : TurnedDown;
    if (!std::is_sorted(Sought.begin(), Sought.end())) std::sort(Sought.begin(), Sought.end());
    // Where their pages lie close together, where each page's records start among them is
    // noted, and an entry's record is looked for among its page's alone.
    const int64_t FirstPage = Sought.empty() ? 0 : Sought.front().PageNo;
    const int64_t Pages = Sought.empty() ? 0 : int64_t{Sought.back().PageNo} - FirstPage + 1;
    std::vector<uint32_t> PageStarts;
    if (Pages > 0 && Pages <= 4 * static_cast<int64_t>(Sought.size()) + 4096) {
        PageStarts.assign(static_cast<size_t>(Pages) + 1, 0);
        for (const TSKNPageItemID& ID : Sought)
            ++PageStarts[static_cast<size_t>(ID.PageNo - FirstPage) + 1];
        for (size_t Page = 1; Page < PageStarts.size(); ++Page)
            PageStarts[Page] += PageStarts[Page - 1];
    }
    const auto Holds = [&](const TSKNPageItemID& ID) {
        if (PageStarts.empty()) return std::binary_search(Sought.begin(), Sought.end(), ID);
        const int64_t Page = ID.PageNo - FirstPage;
        if (Page < 0 || Page >= Pages) return false;
        for (uint32_t At = PageStarts[static_cast<size_t>(Page)];
             At < PageStarts[static_cast<size_t>(Page) + 1]; ++At)
            if (Sought[At].PageItemNo == ID.PageItemNo) return true;
        return false;
    };
    const int32_t OrderID = FCursor.IndexID();
    TIndexSearchInfo Info(Order);
    const auto& Walk = *static_cast<const TSKNBTreeSearchInfo*>(Info.Get());
    TSKNPageItemID RecordID;
    size_t Hidden = 0;
    for (bool First = true; Order.FindRecord(FSessionID, First, true, nullptr, nullptr,
                                             FWork.data(), RecordID, Info.Get());
         First = false) {
        if (Holds(RecordID) == ByKept) {
            FBitmap->ShowRecord(OrderID, Walk.Position);
        } else {
            FBitmap->HideRecord(OrderID, Walk.Position);
            ++Hidden;
        }
    }
    // A partial index holds only some records: one it lacks is not in the view anyway. One
    // lacking from a whole index is told by its search.
    if (!Partial && Hidden != TurnedDown.size())
        PlaceByEntryWalk(Order, Partial, TurnedDown, false);
}

bool TTableSearch::ReadNarrowedRecords(TSKNIndex& Order, bool Partial, TSKNKeyPath& Position) {
    TSKNViewRecords Narrowed = std::move(FCursor.ViewNarrowedTo());
    FCursor.ViewNarrowedTo() = TSKNViewRecords{};
    const int32_t State = FTable.RecordManager()->TableState();
    if (Narrowed.Table != &FTable || Narrowed.TableState != State) return false;
    // Only the records the view was narrowed to are read and tested, in their stored order,
    // and the kept ones placed on the emptied bitmap. Where the narrowing kept every byte the
    // tests and the index's key read, those bytes are tested instead of the records read.
    TSKNViewRecords Next;
    const bool Tells = TestedRecordSlices(Order, Next.Fields);
    const bool FromKept =
        Tells && !Narrowed.Fields.empty() && Narrowed.ValueStarts.size() == Narrowed.IDs.size() &&
        Narrowed.NullFlagBytes == FTable.FieldManager()->FieldDefs().NullBitmapSize() &&
        std::includes(Narrowed.Fields.begin(), Narrowed.Fields.end(), Next.Fields.begin(),
                      Next.Fields.end());
    bool KeepValues = Tells && FCursor.KeepsViewRecords();
    if (!KeepValues) Next.Fields.clear();
    // What the narrowing kept is as much as this view keeps of the same records at most.
    if (KeepValues && FromKept) Next.Values.reserve(Narrowed.Values.size());
    std::vector<TSKNPageItemID> Kept;
    const bool Walked = PlacedByEntryWalk(Narrowed.IDs.size());
    for (size_t At = 0; At < Narrowed.IDs.size(); ++At) {
        const TSKNPageItemID& RecordID = Narrowed.IDs[At];
        if (FromKept) {
            RestoreTestedValues(Narrowed, At);
        } else if (!ReadRecord(RecordID)) {
            // A record gone all the same: the view is made the whole way.
            FBitmap->Clear();
            return false;
        }
        if (!CheckResidualConditions(FWork.data(), RecordID)) continue;
        Kept.push_back(RecordID);
        if (KeepValues) KeepValues = KeepTestedValues(Next);
        if (!Walked) SetIndexedBit(Order, Partial, Position, RecordID, true);
    }
    if (Walked) {
        std::vector<TSKNPageItemID> Shown = Kept;
        PlaceByEntryWalk(Order, Partial, Shown, true);
    }
    if (FromKept) NarrowedViewsFromKeptValues.fetch_add(1, std::memory_order_relaxed);
    if (FCursor.KeepsViewRecords()) {
        Next.Table = &FTable;
        Next.TableState = State;
        Next.IDs = std::move(Kept);
        FCursor.KeptViewRecords() = std::move(Next);
    }
    ViewBitmapsFromNarrowed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool TTableSearch::TestSlices(std::vector<TSKNRecordSlice>& Slices) const {
    if (FCursor.FilterRecord || !CursorServices.ExpressionRecordSlices) return false;
    for (int32_t i = 0; i < FConditions.Count(); ++i) {
        if (i == FChoice.ScanConditionNo || i == FChoice.ScanEndConditionNo) continue;
        const TSKNScanSearchCondition& C = FConditions.Item(i);
        if (C.ServedInPlace) continue;
        if (!C.Expression) return false;
        if (CursorServices.IsExpressionEmpty && CursorServices.IsExpressionEmpty(*C.Expression))
            continue;
        if (!CursorServices.ExpressionRecordSlices(*C.Expression, Slices)) return false;
    }
    return true;
}

bool TTableSearch::SettleSlices(std::vector<TSKNRecordSlice>& Slices) const {
    std::sort(Slices.begin(), Slices.end());
    Slices.erase(std::unique(Slices.begin(), Slices.end()), Slices.end());
    const int32_t Flags = FTable.FieldManager()->FieldDefs().NullBitmapSize();
    int32_t End = Flags;
    for (const TSKNRecordSlice& Slice : Slices) {
        // Each part lies whole in the record, past its null flags, apart from the others, and
        // its length fits the two bytes it is kept with.
        if (Slice.Offset < End || Slice.Size <= 0 || Slice.Size > UINT16_MAX ||
            Slice.Size > FTable.RecordManager()->RecordBufferSize() - Slice.Offset) {
            Slices.clear();
            return false;
        }
        End = Slice.Offset + Slice.Size;
    }
    return true;
}

bool TTableSearch::ReadIndexedRecordAccepted(const TSKNPageItemID& RecordID) {
    if (!FTestedPartsKnown) {
        FTestedPartsKnown = true;
        FTestedParts.clear();
        if (!HasResidualConditions() || !TestSlices(FTestedParts) || !SettleSlices(FTestedParts))
            FTestedParts.clear();
    }
    if (!FTestedParts.empty() && TestedPartsReadFirst.load(std::memory_order_relaxed)) {
        TSKNPageItemID ReadID;
        bool PartsRead = false;
        if (FTable.ReadRecordByID(FSessionID, RecordID, FWork.data(), &ReadID, &FTestedParts,
                                  &PartsRead) != grrOK ||
            ReadID != RecordID)
            RaiseRecordNotRetrieved();
        if (PartsRead) {
            ++TestedPartsReadFirstRuns;
            if (!CheckResidualConditions(FWork.data(), RecordID)) return false;
            ReadIndexedRecord(RecordID);
            return true;
        }
        return CheckResidualConditions(FWork.data(), RecordID);
    }
    ReadIndexedRecord(RecordID);
    return CheckResidualConditions(FWork.data(), RecordID);
}

bool TTableSearch::TestedRecordSlices(TSKNIndex& Order, std::vector<TSKNRecordSlice>& Slices) {
    Slices.clear();
    if (!NarrowedViewsTestKeptValues.load(std::memory_order_relaxed) ||
        Order.IndexDef() == nullptr || !TestSlices(Slices)) {
        Slices.clear();
        return false;
    }
    // The key a record is placed by in the cursor's order is made of its columns' bytes.
    const TSKNIndexDef& Def = *Order.IndexDef();
    const TSKNFieldDefs& Fields = FTable.FieldManager()->FieldDefs();
    for (int32_t Column = 0; Column < Def.ColumnCount(); ++Column) {
        const int32_t FieldNo = Fields.GetDefNumberByName(Def.GetIndexColumn(Column)->FieldName());
        if (FieldNo < 0) return false;
        const TSKNFieldDef& Field = *Fields.GetFieldDef(FieldNo);
        if (IsBlobBaseFieldType(Field.BaseFieldType())) return false;
        Slices.push_back({Field.MemoryOffset(), Field.MemoryDataSize()});
    }
    return SettleSlices(Slices);
}

bool TTableSearch::KeepTestedValues(TSKNViewRecords& Kept) const {
    if (Kept.ValueStarts.empty())
        Kept.NullFlagBytes = FTable.FieldManager()->FieldDefs().NullBitmapSize();
    Kept.ValueStarts.push_back(static_cast<uint32_t>(Kept.Values.size()));
    SKNAppendKeptBytes(Kept.Values, FWork.data(), Kept.NullFlagBytes, Kept.Fields);
    if (Kept.Values.size() <= MostKeptValueBytes) return true;
    Kept.Fields.clear();
    Kept.ValueStarts = {};
    Kept.Values = {};
    return false;
}

void TTableSearch::RestoreTestedValues(const TSKNViewRecords& Narrowed, size_t At) {
    SKNRestoreKeptBytes(Narrowed.Values, Narrowed.ValueStarts[At], FWork.data(),
                        Narrowed.NullFlagBytes, Narrowed.Fields);
}

void TTableSearch::SetIndexedBit(TSKNIndex& Order, bool Partial, TSKNKeyPath& Position,
                                 const TSKNPageItemID& RecordID, bool Shown) {
    // A partial index holds only some records: one it lacks is not in the view anyway.
    if (!Order.GetIndexPosition(FSessionID, RecordID, FWork.data(), &Position)) {
        if (Partial) return;
        RaisePositionNotFound(ecScanFoundRecordPositionMissing, FCursor.IndexID(), RecordID);
    }
    if (Shown)
        FBitmap->ShowRecord(FCursor.IndexID(), Position);
    else
        FBitmap->HideRecord(FCursor.IndexID(), Position);
}

bool TTableSearch::PlacedByEntryWalk(size_t Records) {
    const int64_t From = PlacesByEntryWalkFrom.load(std::memory_order_relaxed);
    return From >= 0 && Records >= static_cast<size_t>(From);
}

void TTableSearch::PlaceByEntryWalk(TSKNIndex& Order, bool Partial,
                                    std::vector<TSKNPageItemID>& IDs, bool Shown) {
    if (IDs.empty()) return;
    PlacesByEntryWalks.fetch_add(1, std::memory_order_relaxed);
    if (!std::is_sorted(IDs.begin(), IDs.end())) std::sort(IDs.begin(), IDs.end());
    std::vector<bool> Placed(IDs.size(), false);
    size_t PlacedCount = 0;
    const int32_t OrderID = FCursor.IndexID();
    TIndexSearchInfo Info(Order);
    const auto& Walk = *static_cast<const TSKNBTreeSearchInfo*>(Info.Get());
    TSKNPageItemID RecordID;
    for (bool First = true;
         PlacedCount < IDs.size() && Order.FindRecord(FSessionID, First, true, nullptr, nullptr,
                                                      FWork.data(), RecordID, Info.Get());
         First = false) {
        const auto Found = std::lower_bound(IDs.begin(), IDs.end(), RecordID);
        if (Found == IDs.end() || *Found != RecordID) continue;
        const size_t At = static_cast<size_t>(Found - IDs.begin());
        if (Placed[At]) continue;
        Placed[At] = true;
        ++PlacedCount;
        if (Shown)
            FBitmap->ShowRecord(OrderID, Walk.Position);
        else
            FBitmap->HideRecord(OrderID, Walk.Position);
    }
    // A partial index holds only some records: one it lacks is not in the view anyway.
    if (Partial || PlacedCount == IDs.size()) return;
    for (size_t At = 0; At < IDs.size(); ++At)
        if (!Placed[At]) RaisePositionNotFound(ecScanFoundRecordPositionMissing, OrderID, IDs[At]);
}

bool TTableSearch::ReadRejectedRanges(TSKNIndex& Order, bool Partial, TSKNKeyPath& Position,
                                      bool ShownFirst) {
    // The ranges stand for the cursor's SQL filter alone: nothing else of the view may turn a
    // record down.
    TSKNExpression* Filter = FCursor.SQLFilterExpression();
    if (!Filter || FCursor.FilterExpression() || FCursor.FilterRecord ||
        FCursor.RangeStartBuffer() || FCursor.RangeEndBuffer() || FCursor.IsDistinctApplied() ||
        !CursorServices.CreateRejectedRanges)
        return false;
    std::vector<std::unique_ptr<TSKNScanSearchConditionArray>> Ranges;
    if (!CursorServices.CreateRejectedRanges(*Filter, FTable.IndexManager()->IndexDefs(),
                                             FSessionID, Ranges) ||
        Ranges.empty())
        return false;
    if (!ShownFirst) ShowEveryEntry(Order);
    const int32_t OrderID = FCursor.IndexID();
    for (const auto& Range : Ranges) {
        const TSKNScanSearchCondition& Start = Range->Item(0);
        TSKNIndex& Index = IndexOf(Start);
        TIndexSearchInfo Info(Index);
        TSKNPageItemID RecordID;
        for (bool First = true; Index.FindRecord(FSessionID, First, true, &Start, nullptr,
                                                 FWork.data(), RecordID, Info.Get());
             First = false) {
            ReadIndexedRecord(RecordID);
            if (CheckResidualConditions(FWork.data(), RecordID)) continue;
            if (!Order.GetIndexPosition(FSessionID, RecordID, FWork.data(), &Position)) {
                if (Partial) continue;
                RaisePositionNotFound(ecScanFoundRecordPositionMissing, OrderID, RecordID);
            }
            FBitmap->HideRecord(OrderID, Position);
        }
    }
    ViewBitmapsFromRanges.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool TTableSearch::ScanCursorIndex(TSKNPageItemID& FoundRecordID) {
    TSKNPageItemID RecordID = FCursor.CurrentRecordID;
    TSKNIndex& Index = ScannedIndex();
    TSKNIndexPositionCache::TRangeWalk* Kept = KeptRangeWalk(Index);
    const int32_t State = FTable.RecordManager()->TableState();
    const uint64_t DefsStamp = FTable.IndexManager()->IndexDefs().ChangeStamp();
    // The record the last step found, the table and its indexes as they were: it stands where
    // that step left it.
    const bool StepsOn = !FRestart && Kept && Kept->Valid && Kept->IndexID == FCursor.IndexID() &&
                         Kept->TableState == State && Kept->DefsStamp == DefsStamp &&
                         Kept->RecordID == RecordID && Kept->GoForward == FGoForward &&
                         SameKeptRange(*Kept);
    // A record deleted since the cursor read it has no entry to go on from: the range is
    // walked for the records past its place.
    if (!FRestart && !StepsOn && CurrentRecordGone())
        return ScanIndexInCursorIndexOrder(FoundRecordID);
    if (!FRestart && !StepsOn && !ReadRecord(RecordID)) return false;
    // A restarted seek of one whole key would trust a unique index (EndFoundOnlyPastTheFirst).
    if (FRestart && Index.IndexDef() && Index.IndexDef()->KeysRepeatUnknown())
        AskKeysRepeat(FTable, FCursor, Index, StartCondition(), EndCondition());
    TIndexSearchInfo Info(Index);
    // A walk of a tree of entries stands on the entry of the record it found: that is the
    // record's position, found again by its values otherwise.
    const TSKNBTreeSearchInfo* Walk =
        FBitmap && SKNCastTo<TSKNBTreeRecordIndex>(&Index) &&
                ScansPlaceWhereTheyStand.load(std::memory_order_relaxed)
            ? static_cast<const TSKNBTreeSearchInfo*>(Info.Get())
            : nullptr;
    std::optional<TIndexPosition> Position;
    if (FBitmap && !Walk) Position.emplace(Index);
    if (StepsOn) {
        ++SKNRangeStepsKeepPlaceRuns;
        auto& Search = *static_cast<TSKNBTreeSearchInfo*>(Info.Get());
        Search.Started = true;
        Search.Direction = FGoForward;
        Search.Position.Assign(Kept->Position);
        Search.EndPosition.Assign(Kept->EndPosition);
        Search.HasEndPosition = Kept->HasEndPosition;
        Search.EndPending = Kept->EndPending;
    }
    if (Kept) Kept->Valid = false;
    const bool Residual = HasResidualConditions();
    bool First = true;
    while (Index.FindRecord(FSessionID, FRestart && First, FGoForward, StartCondition(),
                            EndCondition(), FWork.data(), RecordID, Info.Get())) {
        First = false;
        // Read either way: an entry whose record is missing tells of a damaged page.
        if (Residual || FBitmap) ReadIndexedRecord(RecordID);
        if (Residual && !CheckResidualConditions(FWork.data(), RecordID)) continue;
        if (Walk) {
            ++PlacedWhereScansStand;
            ShowInBitmap(RecordID, &Walk->Position);
        } else if (Position) {
            // The index answers the record's ID only: its position is found by its values.
            if (!Index.GetIndexPosition(FSessionID, RecordID, FWork.data(), Position->Get()))
                RaisePositionNotFound(ecScanFoundRecordPositionMissing, FCursor.IndexID(),
                                      RecordID);
            ShowInBitmap(RecordID, Position->Get());
        }
        if (!FFillBitmap) {
            FoundRecordID = RecordID;
            if (Kept) KeepRangeWalk(*Kept, State, DefsStamp, RecordID, Info.Get());
            return true;
        }
    }
    return false;
}

TSKNIndexPositionCache::TRangeWalk* TTableSearch::KeptRangeWalk(TSKNIndex& Index) {
    TSKNIndexPositionCache* Cache = FCursor.IndexPositionCache();
    const TSKNIndexDef* Def = Index.IndexDef();
    // A partial or temporary index may be made again over other rows while the table stands.
    if (!Cache || FFillBitmap || !StartCondition() || !SKNCastTo<TSKNBTreeRecordIndex>(&Index) ||
        !Def || Def->Partial() || Def->Temporary() ||
        !SKNRangeStepsKeepPlace.load(std::memory_order_relaxed))
        return nullptr;
    return &Cache->RangeWalk;
}

namespace {

// A range's conditions as the bytes a kept walk compares: each one's kind, key field count,
// comparison and key.
template <typename TAppend>
void DescribeRange(const TSKNScanSearchCondition* Start, const TSKNScanSearchCondition* End,
                   TAppend&& Append) {
    for (const TSKNScanSearchCondition* Condition : {Start, End}) {
        const uint8_t Present = Condition != nullptr;
        Append(&Present, 1);
        if (!Condition) continue;
        const int32_t Head[] = {static_cast<int32_t>(Condition->Condition), Condition->IndexID,
                                Condition->KeyFieldCount, Condition->PartialCompare ? 1 : 0,
                                Condition->KeyRecordBuffer ? Condition->KeyRecordBufferSize : -1};
        Append(Head, sizeof Head);
        if (Condition->KeyRecordBuffer)
            Append(Condition->KeyRecordBuffer,
                   static_cast<size_t>(std::max(0, Condition->KeyRecordBufferSize)));
    }
}

}  // namespace

bool TTableSearch::SameKeptRange(const TSKNIndexPositionCache::TRangeWalk& Kept) const {
    size_t At = 0;
    bool Same = true;
    DescribeRange(StartCondition(), EndCondition(), [&](const void* Bytes, size_t Size) {
        Same = Same && At + Size <= Kept.Range.size() &&
               std::memcmp(Kept.Range.data() + At, Bytes, Size) == 0;
        At += Size;
    });
    return Same && At == Kept.Range.size();
}

void TTableSearch::KeepRangeWalk(TSKNIndexPositionCache::TRangeWalk& Kept, int32_t State,
                                 uint64_t DefsStamp, const TSKNPageItemID& RecordID,
                                 const void* SearchInfo) {
    const auto& Search = *static_cast<const TSKNBTreeSearchInfo*>(SearchInfo);
    Kept.Range.clear();
    DescribeRange(StartCondition(), EndCondition(), [&](const void* Bytes, size_t Size) {
        const auto* From = static_cast<const uint8_t*>(Bytes);
        Kept.Range.insert(Kept.Range.end(), From, From + Size);
    });
    Kept.IndexID = FCursor.IndexID();
    Kept.TableState = State;
    Kept.DefsStamp = DefsStamp;
    Kept.RecordID = RecordID;
    Kept.GoForward = FGoForward;
    Kept.Position.Assign(Search.Position);
    Kept.EndPosition.Assign(Search.EndPosition);
    Kept.HasEndPosition = Search.HasEndPosition;
    Kept.EndPending = Search.EndPending;
    Kept.Valid = true;
}

bool TTableSearch::ScanIndexInPhysicalOrder(TSKNPageItemID& FoundRecordID) {
    TRange Chosen;
    const std::span<const TRange> Scanned = Ranges(Chosen);
    const TSKNScanSearchCondition& Start = *Scanned.front().Start;
    TSKNIndex& FirstIndex = IndexOf(Start);
    const bool Exact = Scanned.size() == 1 && Start.Condition == scEqual && !Start.PartialCompare &&
                       FirstIndex.IndexDef() && FirstIndex.IndexDef()->ColumnCount() == 1;
    // A unique index of a stored table holds at most one entry equal to its whole key (the
    // equality its inserts test is the one the scan takes) unless the key holds a null: past
    // the first record found none is left to look for.
    const bool OnlyOne = Exact && Start.KeyFieldCount == 1 &&
                         !SoughtKeyMayRepeat(FirstIndex, Start.KeyRecordBuffer) &&
                         HoldsOneRecordPerKey(FTable, FCursor, FirstIndex);
    const TSKNPageItemID Current = FCursor.CurrentRecordID;
    TSKNPageItemID RecordID = Current;
    // A record deleted since the cursor read it has no entry to go on from: the range is
    // scanned from its start for the records past its ID.
    const bool FromCurrent = !FRestart && Exact && !CurrentRecordGone();
    if (FromCurrent && !ReadRecord(Current)) return false;
    if (FRestart) ResetBitmap(false);
    TSKNBaseRecordManager& Records = *FTable.RecordManager();
    const bool Residual = HasResidualConditions();
    std::optional<TSKNPageItemID> Best;
    // Going forward the lowest record ID is the nearest, going backward the highest.
    auto Nearer = [&](const TSKNPageItemID& A, const TSKNPageItemID& B) {
        const int32_t Order = Records.CompareRecordID(A, B);
        return FGoForward ? Order < 0 : Order > 0;
    };
    for (const TRange& Range : Scanned) {
        TSKNIndex& Index = IndexOf(*Range.Start);
        TIndexSearchInfo Info(Index);
        bool First = true;
        while (Index.FindRecord(FSessionID, !FromCurrent && First, FGoForward, Range.Start,
                                Range.End, FWork.data(), RecordID, Info.Get())) {
            First = false;
            if (Residual) {
                ReadIndexedRecord(RecordID);
                if (!CheckResidualConditions(FWork.data(), RecordID)) continue;
            }
            ShowInBitmap(RecordID, nullptr);
            if (FFillBitmap) continue;
            if (!FRestart && !Nearer(Current, RecordID)) continue;
            if (!Best || Nearer(RecordID, *Best)) Best = RecordID;
            // A first search of a view that keeps a bitmap reads the whole range, so that
            // every further step takes the next record from the bitmap instead of searching
            // the index again.
            if (OnlyOne || (Exact && (FRestart || FGoForward) && !(FRestart && FBitmap))) break;
        }
    }
    if (FBitmap && !FFillBitmap && FRestart) FBitmap->SetActive(true);
    if (!Best) return false;
    FoundRecordID = *Best;
    return true;
}

bool TTableSearch::ScanIndexInCursorIndexOrder(TSKNPageItemID& FoundRecordID) {
    OtherOrderRangeScans.fetch_add(1, std::memory_order_relaxed);
    TSKNIndex& Order = CursorIndex();
    const int32_t OrderID = FCursor.IndexID();
    TSKNPageItemID Current = FCursor.CurrentRecordID;
    TIndexPosition CurrentPosition(Order);
    // Whether the record at CurrentPosition is itself past the cursor's place: so when the
    // cursor's record was deleted since it read it, and the position is the nearest one past
    // where it stood.
    bool TakesCurrentPosition = false;
    if (!FRestart && CurrentRecordGone()) {
        if (!NearestPastGoneRecord(Order, Current, *CurrentPosition.Get())) return false;
        TakesCurrentPosition = true;
    } else if (!FRestart) {
        TSKNPageItemID ReadID;
        if (FTable.ReadRecordByID(FSessionID, Current, FWork.data(), &ReadID) != grrOK)
            RaisePositionNotFound(ecScanCurrentRecordUnreadable, OrderID, Current);
        if (ReadID != Current) RaisePositionNotFound(ecScanCurrentRecordChanged, OrderID, Current);
        if (!Order.GetIndexPosition(FSessionID, Current, FWork.data(), CurrentPosition.Get()))
            RaisePositionNotFound(ecScanCurrentRecordPositionMissing, OrderID, Current);
        TSKNPageItemID AtPosition;
        Order.GetRecordIDByIndexPosition(FSessionID, CurrentPosition.Get(), AtPosition);
        if (AtPosition != Current)
            RaisePositionNotFound(ecScanConditionSlotEmptyOrRecordMoved, OrderID, Current);
    }
    if (FRestart) ResetBitmap(true);
    TIndexPosition Hit(Order);
    TIndexPosition Best(Order);
    bool HasBest = false;
    TSKNPageItemID BestID;
    // Going forward the lowest position is the nearest, going backward the highest.
    auto Nearer = [&](const TSKNKeyPath* A, const TSKNKeyPath* B) {
        const int32_t Comparison = Order.CompareRecordPositionsInIndex(A, B);
        return FGoForward ? Comparison < 0 : Comparison > 0;
    };
    TSKNPageItemID RecordID;
    TRange Chosen;
    for (const TRange& Range : Ranges(Chosen)) {
        TSKNIndex& Index = IndexOf(*Range.Start);
        TIndexSearchInfo Info(Index);
        bool First = true;
        while (Index.FindRecord(FSessionID, First, FGoForward, Range.Start, Range.End, FWork.data(),
                                RecordID, Info.Get())) {
            First = false;
            if (!ReadIndexedRecordAccepted(RecordID)) continue;
            if (!Order.GetIndexPosition(FSessionID, RecordID, FWork.data(), Hit.Get()))
                RaisePositionNotFound(ecScanFoundRecordPositionMissing, OrderID, RecordID);
            ShowInBitmap(RecordID, Hit.Get());
            if (FFillBitmap) continue;
            if (!FRestart && !Nearer(CurrentPosition.Get(), Hit.Get()) &&
                !(TakesCurrentPosition &&
                  Order.CompareRecordPositionsInIndex(CurrentPosition.Get(), Hit.Get()) == 0))
                continue;
            if (!HasBest || Nearer(Hit.Get(), Best.Get())) {
                Best->Assign(*Hit.Get());
                BestID = RecordID;
                HasBest = true;
            }
        }
    }
    if (FBitmap && !FFillBitmap && FRestart) FBitmap->SetActive(true);
    if (!HasBest) return false;
    FoundRecordID = BestID;
    return true;
}

// The saved position of a cursor, put back when the search fails (or always).
class TPositionKeeper {
public:
    explicit TPositionKeeper(TSKNCursor& Cursor)
        : FCursor(Cursor), FPosition(Cursor.SavePosition()) {}
    ~TPositionKeeper() {
        try {
            if (FRestore) FCursor.RestorePosition(FPosition);
            FCursor.FreePosition(FPosition);
        } catch (...) {
            // A destructor never raises; the block goes back with the memory manager.
        }
    }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;
    void Keep() { FRestore = false; }

private:
    TSKNCursor& FCursor;
    void* FPosition;
    bool FRestore = true;
};

}  // namespace

// ---- Navigation ---------------------------------------------------------------------------

namespace {

std::atomic<bool> FoundRecordReadDirectly{true};
std::atomic<bool> OneRecordViewStepsOut{true};

// Whether the cursor's restricted view shows its current record alone, by its up-to-date,
// record-based bitmap: a step from it in either direction finds nothing.
bool StandsOnOnlyRecordOfView(TSKNCursor& Cursor) {
    if (!OneRecordViewStepsOut.load(std::memory_order_relaxed) || !Cursor.IsViewRestricted() ||
        Cursor.IsDistinctApplied() || Cursor.FirstPosition || Cursor.LastPosition)
        return false;
    TSKNRecordBitmap* Bitmap = Cursor.RecordBitmap();
    return Bitmap && Bitmap->Active() && !Bitmap->IndexBased() && !Bitmap->Outdated() &&
           Bitmap->GetRecordCount() == 1 && Bitmap->IsRecordVisible(Cursor.CurrentRecordID);
}

}  // namespace

void SKNSetFoundRecordReadDirectly(bool Value) { FoundRecordReadDirectly.store(Value); }

void SKNSetUniqueKeyScanStops(bool Value) { UniqueKeyScanStops.store(Value); }

void SKNSetOneRecordViewStepsOut(bool Value) { OneRecordViewStepsOut.store(Value); }

void SKNSetViewBitmapsFromIndexEntries(bool Value) { ViewBitmapsFromIndexEntries.store(Value); }

int64_t SKNViewBitmapsFromIndexEntriesRuns() { return ViewBitmapsFromEntries.load(); }

int64_t SKNViewBitmapsFromRejectedRanges() { return ViewBitmapsFromRanges.load(); }

void SKNSetViewPlacesByEntryWalkFrom(int64_t Records) { PlacesByEntryWalkFrom.store(Records); }

int64_t SKNViewPlacesByEntryWalkFrom() { return PlacesByEntryWalkFrom.load(); }

int64_t SKNViewPlacesByEntryWalks() { return PlacesByEntryWalks.load(); }

void SKNSetViewEntriesPlacedInOneWalk(bool Value) { ViewEntriesPlacedInOneWalk.store(Value); }

int64_t SKNViewEntriesPlacedInOneWalkRuns() { return ViewEntriesPlacedInOneWalkRuns.load(); }

void SKNSetOtherOrderRangesWeighedByRecord(bool Value) {
    OtherOrderRangesWeighedByRecord.store(Value);
}

int64_t SKNOtherOrderRangeScans() { return OtherOrderRangeScans.load(); }

int64_t SKNRangesLeftToStoredOrder() { return RangesLeftToStoredOrder.load(); }

void SKNSetWalkStepsPlannedOnce(bool Value) { WalkStepsPlannedOnce.store(Value); }

int64_t SKNWalkStepsUnplanned() { return WalkStepsUnplanned.load(); }

int64_t SKNUniqueKeyScanStopsRuns() { return UniqueKeyScanStopRuns; }

int64_t SKNOtherOrderRangesWeighedByRecordRuns() { return OtherOrderRangesWeighedRuns; }

int64_t SKNFoundRecordReadDirectlyRuns() { return FoundRecordDirectReads; }

int64_t SKNOneRecordViewStepsOutRuns() { return OneRecordViewStepsOutRuns; }

void SKNSetBitmapStepsRecallPositions(bool Value) { BitmapStepsRecallPositions.store(Value); }

void SKNSetScansPlaceWhereTheyStand(bool Value) { ScansPlaceWhereTheyStand.store(Value); }

int64_t SKNScansPlaceWhereTheyStandRuns() { return PlacedWhereScansStand; }

int64_t SKNBitmapStepsRecalled() { return BitmapStepsRecalled.load(); }

int64_t SKNViewBitmapsFromNarrowedRecords() { return ViewBitmapsFromNarrowed.load(); }

void SKNSetNarrowedViewsTestKeptValues(bool Value) { NarrowedViewsTestKeptValues.store(Value); }

int64_t SKNNarrowedViewsTestKeptValuesRuns() { return NarrowedViewsFromKeptValues.load(); }

bool TSKNTableData::IsRecordAccepted(TSKNCursor* Cursor) {
    uint8_t* Record = Cursor->CurrentRecordBuffer();
    if (Cursor->IndexID() != -1 && (Cursor->RangeStartBuffer() || Cursor->RangeEndBuffer())) {
        TSKNIndex* Index = FIndexManager->OpenIndex(Cursor->IndexID());
        if (Cursor->RangeStartBuffer()) {
            const int32_t C = Index->CompareRecordBuffersByIndex(Record, Cursor->RangeStartBuffer(),
                                                                 Cursor->RangeStartKeyFieldCount());
            if (Cursor->RangeStartExclusive() ? C <= 0 : C < 0) return false;
        }
        if (Cursor->RangeEndBuffer()) {
            const int32_t C = Index->CompareRecordBuffersByIndex(Record, Cursor->RangeEndBuffer(),
                                                                 Cursor->RangeEndKeyFieldCount());
            if (Cursor->RangeEndExclusive() ? C >= 0 : C > 0) return false;
        }
    }
    for (TSKNExpression* Expression : {Cursor->FilterExpression(), Cursor->SQLFilterExpression()}) {
        if (!Expression) continue;
        if (CursorServices.AssignCursorBuffer)
            CursorServices.AssignCursorBuffer(*Expression, Record);
        if (!ExpressionAccepts(*Expression)) return false;
    }
    if (!Cursor->FilterRecord) return true;
    return reinterpret_cast<TSKNRecordFilterFunc>(Cursor->FilterRecord)(Record, Cursor->Dataset);
}

TSKNGetRecordResult TSKNTableData::FetchRecord(TSKNCursor* Cursor, TSKNGetRecordMode GetRecordMode,
                                               bool FillBitmap) {
    const int32_t SessionID = SessionIDOf(Cursor);
    const bool Restricted = Cursor->IsViewRestricted();
    Cursor->StepReadIndexKey = false;
    if (Restricted && (GetRecordMode == grmNext || GetRecordMode == grmPrior)) {
        const bool GoForward = GetRecordMode == grmNext;
        // Nothing lies before the first position or after the last one.
        if ((GoForward && Cursor->LastPosition) || (!GoForward && Cursor->FirstPosition))
            return GoForward ? grrEOF : grrBOF;
        const bool Restart = Cursor->FirstPosition || Cursor->LastPosition;
        TSKNPageItemID Found;
        bool Copied = false;
        if (!SearchRecordLocked(Cursor, nullptr, FillBitmap, Cursor->RecordBitmap(), &Found,
                                GoForward, Restart, nullptr, Cursor->CurrentRecordBuffer(),
                                &Copied))
            return GoForward ? grrEOF : grrBOF;
        const TSKNGetRecordResult Result =
            Copied ? grrOK : ReadStepRecord(Cursor, Found, GoForward, Restart);
        Cursor->CurrentRecordID = Found;
        Cursor->FirstPosition = false;
        Cursor->LastPosition = false;
        return Result;
    }
    TSKNNavigationInfo Navigation;
    Navigation.GetRecordMode = GetRecordMode;
    Navigation.IndexID = Cursor->IndexID();
    Navigation.RecordID = Cursor->CurrentRecordID;
    Navigation.RecordBuffer = Cursor->CurrentRecordBuffer();
    Navigation.FirstPosition = Cursor->FirstPosition;
    Navigation.LastPosition = Cursor->LastPosition;
    if (!Restricted) Navigation.KeyReadFields = KeyReadFieldsOf(*Cursor, GetRecordMode);
    const TSKNGetRecordResult Result = NavigateRecord(
        SessionID, Navigation, FRecordManager->TableState(), Cursor->IndexPositionCache());
    Cursor->StepReadIndexKey = Result == grrOK && Navigation.ReadFromIndexKey;
    if (Result == grrOK && Restricted && !IsRecordAccepted(Cursor)) return grrError;
    Cursor->CurrentRecordID = Navigation.RecordID;
    Cursor->FirstPosition = Navigation.FirstPosition;
    Cursor->LastPosition = Navigation.LastPosition;
    return Result;
}

TSKNGetRecordResult TSKNTableData::GetRecordBuffer(TSKNCursor* Cursor,
                                                   TSKNGetRecordMode GetRecordMode) {
    std::lock_guard Guard(FDatabaseData->CSect());
    return GetRecordBufferLocked(Cursor, GetRecordMode);
}

TSKNGetRecordResult TSKNTableData::GetRecordBufferLocked(TSKNCursor* Cursor,
                                                         TSKNGetRecordMode GetRecordMode) {
    if (FRecordManager->RecordCount() == 0) return grrEOF;
    const bool Moving = GetRecordMode == grmNext || GetRecordMode == grmPrior;
    // As FetchRecord would find, a step from the one record of a view (a unique key's match)
    // leaves the view, the cursor where it stood.
    if (Moving && StandsOnOnlyRecordOfView(*Cursor)) {
        ++OneRecordViewStepsOutRuns;
        return GetRecordMode == grmNext ? grrEOF : grrBOF;
    }
    if (!(Cursor->IsDistinctApplied() && Moving && !Cursor->FirstPosition && !Cursor->LastPosition))
        return FetchRecord(Cursor, GetRecordMode, false);
    // The current record's values, so that the next record found differs in its distinct key.
    struct TDistinctBuffer {
        TSKNCursor& Cursor;
        uint8_t* Buffer;
        ~TDistinctBuffer() {
            Cursor.SetDistinctRecordBuffer(nullptr);
            try {
                Cursor.FreeRecordBuffer(Buffer);
            } catch (...) {
                // A destructor never raises; the block goes back with the memory manager.
            }
        }
    } Distinct{*Cursor, Cursor->AllocateRecordBuffer()};
    Cursor->SetDistinctRecordBuffer(Distinct.Buffer);
    if (ReadRecordByID(SessionIDOf(Cursor), Cursor->CurrentRecordID, Distinct.Buffer) != grrOK)
        return grrError;
    return FetchRecord(Cursor, GetRecordMode, false);
}

bool TSKNTableData::Locate(TSKNCursor* Cursor, TSKNExpression* SearchExpression) {
    if (!SearchExpression) throw ESKNException(ecLocateWithoutExpression, SKNNilPointerMessage);
    std::lock_guard Guard(FDatabaseData->CSect());
    TPositionKeeper Position(*Cursor);
    TSKNPageItemID Found;
    if (!SearchRecord(Cursor, SearchExpression, false, nullptr, &Found, true, true, nullptr))
        return false;
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    Cursor->CurrentRecordID = Found;
    GetRecordBuffer(Cursor, grmCurrent);
    Position.Keep();
    return true;
}

bool TSKNTableData::ReadFieldsFromIndexEntries(TSKNCursor* Cursor, int32_t IndexID,
                                               std::span<const int32_t> FieldNos, bool Backward,
                                               const TIndexEntryVisit& Each, bool CutToo) {
    std::lock_guard Guard(FDatabaseData->CSect());
    return ReadFieldsFromIndexEntriesLocked(Cursor, IndexID, FieldNos, Backward, Each, CutToo);
}

bool TSKNTableData::ReadFieldsFromIndexEntriesLocked(TSKNCursor* Cursor, int32_t IndexID,
                                                     std::span<const int32_t> FieldNos,
                                                     bool Backward, const TIndexEntryVisit& Each,
                                                     bool CutToo) {
    if (IndexID < 0 || !FIndexManager || !FRecordManager) return false;
    auto* Tree = SKNCastTo<TSKNBTreeRecordIndex>(FIndexManager->OpenIndex(IndexID));
    if (!Tree || (Tree->IndexDef() && Tree->IndexDef()->Partial()) ||
        !Tree->KeyHoldsFields(FieldNos))
        return false;
    if (FRecordManager->RecordCount() == 0) return true;
    const int32_t SessionID = SessionIDOf(Cursor);
    std::vector<uint8_t> Record(static_cast<size_t>(RecordBufferSize()));
    TIndexSearchInfo Info(*Tree);
    const auto& Walk = *static_cast<const TSKNBTreeSearchInfo*>(Info.Get());
    TSKNPageItemID RecordID;
    for (bool First = true; Tree->FindRecord(SessionID, First, !Backward, nullptr, nullptr,
                                             Record.data(), RecordID, Info.Get());
         First = false) {
        const bool Whole = Tree->MakeRecordFromEntryAt(SessionID, Walk.Position, FieldNos,
                                                       Record.data(), RecordID);
        if (!Whole && !CutToo) return false;
        if (!Each(Whole ? Record.data() : nullptr, RecordID)) break;
    }
    return true;
}

bool TSKNTableData::FindKey(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition) {
    std::lock_guard Guard(FDatabaseData->CSect());
    return FindKeyLocked(Cursor, SearchCondition);
}

bool TSKNTableData::FindKeyLocked(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition) {
    // A key at or after which every record of the index counts is sought in the index
    // directly, and the position found is kept for the next step in key order.
    if ((SearchCondition == scGreaterEqual || SearchCondition == scGreater) &&
        Cursor->IndexID() != -1 && !Cursor->IsViewRestricted()) {
        if (FRecordManager->RecordCount() == 0) return false;
        TSKNPageItemID Found;
        TSKNIndexPositionCache* Cache = Cursor->IndexPositionCache();
        // The cursor's last position in the index, while no record of the table has changed
        // since: a key near it (the next key of a join, say) is sought in its leaf alone.
        const TSKNKeyPath* Near =
            Cache ? Cache->PositionIn(Cursor->IndexID(), FRecordManager->TableState()) : nullptr;
        auto SeekInto = [&](TSKNKeyPath& Position) {
            return FIndexManager->OpenIndex(Cursor->IndexID())
                ->SeekKey(SessionIDOf(Cursor), Cursor->KeyBuffer(), Cursor->KeyFieldCount(),
                          SearchCondition, Position, Found, Near);
        };
        TSKNIndexSeek Seek;
        if (Cache) {
            Seek = SeekInto(Cache->Sought);
        } else {
            TSKNKeyPath Position;
            Seek = SeekInto(Position);
        }
        if (Seek == TSKNIndexSeek::NotFound) return false;
        if (Seek == TSKNIndexSeek::Found) {
            Cursor->FirstPosition = false;
            Cursor->LastPosition = false;
            Cursor->CurrentRecordID = Found;
            if (Cache)
                Cache->Remember(Cursor->IndexID(), Found, FRecordManager->TableState(),
                                Cache->Sought);
            return true;
        }
    }
    TPositionKeeper Position(*Cursor);
    // The cursor's key buffer is only borrowed: the search copies what it keeps.
    TSKNScanSearchCondition Key(true);
    Key.Condition = SearchCondition;
    Key.KeyFieldCount = Cursor->KeyFieldCount();
    Key.KeyRecordBuffer = Cursor->KeyBuffer();
    Key.KeyRecordBufferSize = Cursor->KeyBufferSize();
    Key.IndexID = Cursor->IndexID();
    TSKNPageItemID Found;
    if (!SearchRecord(Cursor, nullptr, false, nullptr, &Found, true, true, &Key)) return false;
    Cursor->FirstPosition = false;
    Cursor->LastPosition = false;
    Cursor->CurrentRecordID = Found;
    Position.Keep();
    return true;
}

bool TSKNTableData::FindKeyRecord(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition,
                                  TSKNGetRecordResult& Read) {
    std::lock_guard Guard(FDatabaseData->CSect());
    return FindKeyRecordLocked(Cursor, SearchCondition, Read);
}

bool TSKNTableData::FindKeyRecordLocked(TSKNCursor* Cursor, TSKNSearchCondition SearchCondition,
                                        TSKNGetRecordResult& Read) {
    // The base forms: a table whose reads guard themselves has done so around this call.
    if (!FindKeyLocked(Cursor, SearchCondition)) return false;
    Read = ReadFoundRecord(Cursor);
    return true;
}

TSKNGetRecordResult TSKNTableData::ReadFoundRecord(TSKNCursor* Cursor) {
    // A view that shows every record reads the record found by its ID, as a read of the
    // current record does below the navigation layers; a restricted view, a missing buffer or
    // an empty table go the general way.
    uint8_t* Buffer = Cursor->CurrentRecordBuffer();
    if (!FoundRecordReadDirectly.load(std::memory_order_relaxed) || Cursor->IsViewRestricted() ||
        Buffer == nullptr || FRecordManager->RecordCount() == 0 || Cursor->FirstPosition ||
        Cursor->LastPosition)
        return GetRecordBufferLocked(Cursor, grmCurrent);
    ++FoundRecordDirectReads;
    TSKNPageItemID ReadID = Cursor->CurrentRecordID;
    const TSKNGetRecordResult Result =
        ReadRecordByID(SessionIDOf(Cursor), Cursor->CurrentRecordID, Buffer, &ReadID);
    Cursor->CurrentRecordID = ReadID;
    return Result;
}

// ---- The record bitmap of a restricted view -------------------------------------------------

void TSKNTableData::RefreshRecordBitmap(TSKNCursor* Cursor) {
    TSKNRecordBitmap* Bitmap = Cursor->RecordBitmap();
    if (!Bitmap) return;
    if (Bitmap->Active() ? Bitmap->Outdated() : Cursor->IsViewRestricted())
        RebuildRecordBitmap(Cursor);
}

void TSKNTableData::RebuildRecordBitmap(TSKNCursor* Cursor) {
    std::lock_guard Guard(FDatabaseData->CSect());
    TSKNRecordBitmap* Bitmap = Cursor->RecordBitmap();
    if (!Bitmap) return;
    Bitmap->Clear();
    Bitmap->SetSize(GetRecordBitmapSize(SessionIDOf(Cursor)));
    if (FRecordManager->RecordCount() == 0) return;
    struct TCursorState {
        TSKNCursor& Cursor;
        uint8_t* Buffer;
        TPositionKeeper Position;
        ~TCursorState() {
            Cursor.SetCurrentRecordBuffer(Buffer);
            BindViewExpressions(Cursor, Buffer);
        }
    } Saved{*Cursor, Cursor->CurrentRecordBuffer(), TPositionKeeper(*Cursor)};
    Cursor->SetCurrentRecordBuffer(nullptr);
    Cursor->FirstPosition = true;
    Cursor->LastPosition = false;
    SearchRecord(Cursor, nullptr, true, Bitmap, nullptr, true, true, nullptr);
}

bool TSKNTableData::SearchRecord(TSKNCursor* Cursor, TSKNExpression* Expression, bool FillBitmap,
                                 TSKNRecordBitmap* Bitmap, TSKNPageItemID* FoundRecordID,
                                 bool GoForward, bool Restart,
                                 const TSKNScanSearchCondition* KeyCondition,
                                 uint8_t* FoundRecordBuffer, bool* FoundRecordCopied) {
    std::lock_guard Guard(FDatabaseData->CSect());
    return SearchRecordLocked(Cursor, Expression, FillBitmap, Bitmap, FoundRecordID, GoForward,
                              Restart, KeyCondition, FoundRecordBuffer, FoundRecordCopied);
}

bool TSKNTableData::SearchRecordLocked(TSKNCursor* Cursor, TSKNExpression* Expression,
                                       bool FillBitmap, TSKNRecordBitmap* Bitmap,
                                       TSKNPageItemID* FoundRecordID, bool GoForward, bool Restart,
                                       const TSKNScanSearchCondition* KeyCondition,
                                       uint8_t* FoundRecordBuffer, bool* FoundRecordCopied) {
    if (FoundRecordCopied) *FoundRecordCopied = false;
    if (FRecordManager->RecordCount() == 0) return false;
    const int32_t SessionID = SessionIDOf(Cursor);
    if (Bitmap && (FillBitmap || Bitmap->Outdated())) {
        Bitmap->Clear();
        Bitmap->SetTableState(FRecordManager->TableState());
        Bitmap->SetIndexBased(Cursor->IndexID() != -1);
    }
    TSKNPageItemID Found;
    if (Bitmap && Bitmap->Active()) {
        if (!FindRecordInBitmap(Cursor, *Bitmap, GoForward, Restart, Found)) return false;
        if (FoundRecordID) *FoundRecordID = Found;
        return true;
    }
    TTableSearch Search(*this, *Cursor, FillBitmap, Bitmap, GoForward, Restart);
    if (!Search.TakeKeptConditions(Expression, KeyCondition))
        Search.CollectScanConditions(Expression, KeyCondition);
    const bool IsFound = Search.Run(Found);
    if (FillBitmap && Bitmap) Bitmap->SetActive(true);
    if (Restart && Bitmap && Bitmap->Active() && Cursor->IsDistinctApplied() &&
        Cursor->IndexID() != -1)
        FIndexManager->OpenIndex(Cursor->IndexID())
            ->ApplyDistinctToRecordBitmap(SessionID, *Bitmap, Cursor->DistinctFieldCount());
    if (IsFound && FoundRecordID) *FoundRecordID = Found;
    const uint8_t* Values = IsFound ? Search.FoundRecordValues() : nullptr;
    if (Values && FoundRecordBuffer && FoundRecordCopied) {
        std::memcpy(FoundRecordBuffer, Values,
                    static_cast<size_t>(FRecordManager->RecordBufferSize()));
        *FoundRecordCopied = true;
    }
    return IsFound;
}

bool TSKNTableData::RecordIDsOfBitmapView(TSKNCursor* Cursor, std::vector<TSKNPageItemID>& IDs) {
    std::lock_guard Guard(FDatabaseData->CSect());
    IDs.clear();
    TSKNRecordBitmap* Bitmap = Cursor->RecordBitmap();
    // The walk steps through the bitmap's set bits in their order only for such a view (see
    // FetchRecord and SearchRecord).
    if (!Cursor->IsViewRestricted() || Cursor->IsDistinctApplied() || !Bitmap ||
        !Bitmap->Active() || Bitmap->IndexBased() || Bitmap->Outdated())
        return false;
    if (FRecordManager->RecordCount() == 0) return true;
    IDs.reserve(static_cast<size_t>(Bitmap->GetRecordCount()));
    TSKNPageItemID Current;
    TSKNPageItemID Found;
    for (bool Restart = true; Bitmap->FindRecord(Restart, true, Current, Found); Restart = false) {
        IDs.push_back(Found);
        Current = Found;
    }
    return true;
}

bool TSKNTableData::FindRecordInBitmap(TSKNCursor* Cursor, TSKNRecordBitmap& Bitmap, bool GoForward,
                                       bool Restart, TSKNPageItemID& FoundRecordID) {
    if (!Bitmap.IndexBased())
        return Bitmap.FindRecord(Restart, GoForward, Cursor->CurrentRecordID, FoundRecordID);
    const int32_t SessionID = SessionIDOf(Cursor);
    TSKNIndex& Index = *FIndexManager->OpenIndex(Cursor->IndexID());
    TIndexPosition Current(Index);
    // The position the last step found, while the table stands as it did then, spares reading
    // the record and seeking it in the index.
    TSKNIndexPositionCache* Cache = BitmapStepsRecallPositions.load(std::memory_order_relaxed)
                                        ? Cursor->IndexPositionCache()
                                        : nullptr;
    const int32_t State = FRecordManager->TableState();
    if (!Restart) {
        if (Cache &&
            Cache->Recall(Cursor->IndexID(), Cursor->CurrentRecordID, State, *Current.Get())) {
            BitmapStepsRecalled.fetch_add(1, std::memory_order_relaxed);
        } else {
            std::vector<uint8_t> Record(static_cast<size_t>(RecordBufferSize()));
            if (ReadRecordByID(SessionID, Cursor->CurrentRecordID, Record.data()) != grrOK ||
                !Index.GetIndexPosition(SessionID, Cursor->CurrentRecordID, Record.data(),
                                        Current.Get()))
                return false;
        }
    }
    TIndexPosition Found(Index);
    if (!Bitmap.FindRecord(Restart, GoForward, *Current.Get(), *Found.Get(), Cursor->IndexID()))
        return false;
    Index.GetRecordIDByIndexPosition(SessionID, Found.Get(), FoundRecordID);
    if (Cache) Cache->Remember(Cursor->IndexID(), FoundRecordID, State, *Found.Get());
    return true;
}

// A record packed for the records read ahead, eight bytes (a word) at a time: pairs of 16-bit
// counts (least significant byte first), words of zeros then words written out, each pair
// followed by its words' bytes, and last the bytes past the last whole word as they are. A
// record of mostly empty text fields packs to a small part of its size.
void PackWalkRecord(const uint8_t* Record, size_t Size, TSKNPackedBytes& Into) {
    constexpr size_t MostRun = 0xFFFF;
    const size_t Words = Size / 8;
    const auto WordAt = [Record](size_t Word) {
        uint64_t Value;
        std::memcpy(&Value, Record + Word * 8, 8);
        return Value;
    };
    // Most of such a record is zeros: eight words at a time are passed over where all are, the
    // eight tested together rather than one after another.
    const auto ZerosFrom = [&](size_t Word, size_t Most) {
        size_t End = Word;
        while (End + 8 <= Most) {
            uint64_t Block[8];
            std::memcpy(Block, Record + End * 8, sizeof Block);
            if (((Block[0] | Block[1]) | (Block[2] | Block[3]) | (Block[4] | Block[5]) |
                 (Block[6] | Block[7])) != 0)
                break;
            End += 8;
        }
        while (End < Most && WordAt(End) == 0) ++End;
        return End - Word;
    };
    // Every pair moves on by a word at least: the record packs into its own size and a pair a
    // word. Written straight into Into, which is cut back to what the record took: one growth
    // a record rather than one a pair, and the room taken is not cleared first.
    const size_t Old = Into.size();
    Into.resize(Old + Size + 4 * Words);
    uint8_t* Out = Into.data() + Old;
    size_t At = 0;
    while (At < Words) {
        const size_t Zeros = ZerosFrom(At, std::min(Words, At + MostRun));
        const size_t From = At + Zeros;
        const size_t Most = std::min(Words, From + MostRun);
        size_t End = From;
        // One zero word between others is written out: a pair costs half a word.
        while (End < Most && (WordAt(End) != 0 || (End + 1 < Most && WordAt(End + 1) != 0))) ++End;
        const size_t Written = End - From;
        Out[0] = static_cast<uint8_t>(Zeros);
        Out[1] = static_cast<uint8_t>(Zeros >> 8);
        Out[2] = static_cast<uint8_t>(Written);
        Out[3] = static_cast<uint8_t>(Written >> 8);
        std::memcpy(Out + 4, Record + From * 8, Written * 8);
        Out += 4 + Written * 8;
        At = End;
    }
    if (Size > Words * 8) std::memcpy(Out, Record + Words * 8, Size - Words * 8);
    Out += Size - Words * 8;
    Into.resize(static_cast<size_t>(Out - Into.data()));
}

bool UnpackWalkRecord(const uint8_t* Packed, const uint8_t* End, uint8_t* Record, size_t Size) {
    const size_t Words = Size / 8;
    const size_t Tail = Size % 8;
    if (static_cast<size_t>(End - Packed) < Tail) return false;
    const uint8_t* PairsEnd = End - Tail;
    size_t At = 0;
    while (Packed != PairsEnd) {
        if (PairsEnd - Packed < 4) return false;
        const size_t Zeros = Packed[0] | size_t{Packed[1]} << 8;
        const size_t Written = Packed[2] | size_t{Packed[3]} << 8;
        Packed += 4;
        if (Zeros > Words - At || Written > Words - At - Zeros ||
            Written * 8 > static_cast<size_t>(PairsEnd - Packed))
            return false;
        std::memset(Record + At * 8, 0, Zeros * 8);
        std::memcpy(Record + (At + Zeros) * 8, Packed, Written * 8);
        Packed += Written * 8;
        At += Zeros + Written;
    }
    if (At != Words) return false;
    std::memcpy(Record + Words * 8, PairsEnd, Tail);
    return true;
}

void SKNSetWalkRecordsReadAhead(bool Value) { WalkRecordsReadAhead.store(Value); }

void SKNSetTestedPartsReadFirst(bool Value) { TestedPartsReadFirst.store(Value); }

int64_t SKNTestedPartsReadFirstRuns() { return TestedPartsReadFirstRuns; }

int64_t SKNWalkRecordsReadAheadRuns() { return WalkRecordsReadAheadSteps; }

void SKNSetWalkRecordsPackedFromPages(bool Value) { WalkRecordsPackedFromPages.store(Value); }

int64_t SKNWalkRecordsPackedFromPagesRuns() { return WalkRecordsPackedFromPagesCount; }

void SKNSetWalkRecordsAheadBytes(int64_t Bytes) {
    // The packed records are found by 32-bit offsets.
    WalkRecordsAheadBytes.store(std::min<int64_t>(Bytes, int64_t{1} << 30));
}

int64_t SKNWalkRecordsAheadBytes() { return WalkRecordsAheadBytes.load(); }

void SKNSetWalkRecordsAheadFromPages(int64_t Pages) { WalkRecordsAheadFromPages.store(Pages); }

int64_t SKNWalkRecordsAheadFromPages() { return WalkRecordsAheadFromPages.load(); }

void SKNSetWalkRecordsAheadReadBytes(int64_t Bytes) { WalkRecordsAheadReadBytes.store(Bytes); }

int64_t SKNWalkRecordsAheadReadBytes() { return WalkRecordsAheadReadBytes.load(); }

bool TSKNTableData::RecordsAheadStand(const TSKNCursor& Cursor) const {
    const TSKNWalkRecordsAhead& Ahead = Cursor.WalkRecordsAhead;
    return Ahead.Table == this && Ahead.TableState == FRecordManager->TableState() &&
           Ahead.SessionID == SessionIDOf(&Cursor) &&
           Ahead.PageListStamp == FPageManager->PageListStamp() &&
           Ahead.StoreSerial == FPageManager->StoreSerial() && !FPageManager->MultiUser();
}

bool TSKNTableData::WalkPaysReadingAhead(const TSKNCursor& Cursor) const {
    const TSKNRecordBitmap* Bitmap = Cursor.RecordBitmap();
    if (!FPageManager || FPageManager->MultiUser() || !FRecordManager->StoresDiskLayout() ||
        Cursor.IsDistinctApplied() || Cursor.IndexID() == -1 || !Bitmap || !Bitmap->Active() ||
        !Bitmap->IndexBased() || Bitmap->Outdated() || FPageManager->PageDataSize() <= 0)
        return false;
    // The pages the records fill, as near as the record's size in memory tells.
    const int64_t Pages = FRecordManager->RecordCount() * FRecordManager->RecordBufferSize() /
                          FPageManager->PageDataSize();
    const int64_t From = WalkRecordsAheadFromPages.load(std::memory_order_relaxed);
    return Pages > (From < 0 ? FPageManager->CacheCapacity() / 2 : From);
}

void TSKNTableData::ReadRecordsAhead(TSKNCursor* Cursor, const TSKNPageItemID& Found,
                                     bool GoForward) {
    TSKNWalkRecordsAhead& Ahead = Cursor->WalkRecordsAhead;
    Ahead.Drop();
    const int32_t SessionID = SessionIDOf(Cursor);
    const int32_t IndexID = Cursor->IndexID();
    const int32_t State = FRecordManager->TableState();
    const size_t Size = static_cast<size_t>(FRecordManager->RecordBufferSize());
    const int64_t Bytes = WalkRecordsAheadBytes.load(std::memory_order_relaxed);
    // The first read ahead is a short one, which tells the records' packed size; a walk that
    // goes past it reads as many as the bytes allowed hold, to its end where they can: a page
    // whose records a walk in another order comes to at different times is read once.
    int64_t Count = Ahead.AverageBytes > 0 ? Bytes / Ahead.AverageBytes : 4 * StepsBeforeReadAhead;
    if (Count < 2) return;
    // The records of the walk's next steps: those its bitmap shows from Found on.
    TSKNRecordBitmap& Bitmap = *Cursor->RecordBitmap();
    TSKNIndex& Index = *FIndexManager->OpenIndex(IndexID);
    TIndexPosition Current(Index);
    // Found's place is the one the step remembered (SKNSetBitmapStepsRecallPositions): without
    // it, nothing is read ahead.
    TSKNIndexPositionCache* Cache = Cursor->IndexPositionCache();
    if (!Cache || !Cache->Recall(IndexID, Found, State, *Current.Get())) return;
    std::vector<TSKNPageItemID> IDs{Found};
    TIndexPosition Next(Index);
    while (static_cast<int64_t>(IDs.size()) < Count &&
           Bitmap.FindRecord(false, GoForward, *Current.Get(), *Next.Get(), IndexID)) {
        TSKNPageItemID ID;
        Index.GetRecordIDByIndexPosition(SessionID, Next.Get(), ID);
        IDs.push_back(ID);
        Current->Assign(*Next.Get());
    }
    std::sort(IDs.begin(), IDs.end());
    IDs.erase(std::unique(IDs.begin(), IDs.end()), IDs.end());
    Ahead.IDs.reserve(IDs.size());
    if (Ahead.AverageBytes > 0)
        Ahead.Packed.reserve(static_cast<size_t>(std::min<int64_t>(
            Bytes, Ahead.AverageBytes * static_cast<int64_t>(IDs.size()) * 9 / 8)));
    // Their pages in the order they are stored, those close together read in one read, each
    // let go first by the cache once its records are taken.
    std::vector<uint8_t> Record(Size);
    const bool FromPages = WalkRecordsPackedFromPages.load(std::memory_order_relaxed);
    const std::function<void(const uint8_t*)> Pack =
        [&Into = Ahead.Packed, Size](const uint8_t* Stored) { PackWalkRecord(Stored, Size, Into); };
    std::vector<int32_t> Pages;
    const int32_t ReadPages = static_cast<int32_t>(
        std::clamp<int64_t>(WalkRecordsAheadReadBytes.load(std::memory_order_relaxed) /
                                std::max<int64_t>(1, FPageManager->PageDataSize()),
                            2, TSKNPageManager::MaxReadAheadPages));
    Ahead.Starts.reserve(IDs.size() + 1);
    size_t First = 0;
    while (First < IDs.size()) {
        Pages.clear();
        size_t Last = First;
        while (Last < IDs.size() &&
               IDs[Last].PageNo - IDs[First].PageNo < TSKNPageManager::MaxReadAheadSpan &&
               (Pages.empty() || Pages.back() != IDs[Last].PageNo ||
                static_cast<int32_t>(Pages.size()) < ReadPages)) {
            if (Pages.empty() || Pages.back() != IDs[Last].PageNo) {
                if (static_cast<int32_t>(Pages.size()) == ReadPages) break;
                Pages.push_back(IDs[Last].PageNo);
            }
            ++Last;
        }
        FPageManager->ReadAhead(SessionID, Pages.data(), static_cast<int32_t>(Pages.size()));
        for (size_t k = First; k < Last; ++k) {
            const auto Start = static_cast<uint32_t>(Ahead.Packed.size());
            if (FromPages && FRecordManager->ShowStoredRecord(SessionID, IDs[k], Pack)) {
                ++WalkRecordsPackedFromPagesCount;
            } else if (ReadRecordByID(SessionID, IDs[k], Record.data()) == grrOK) {
                PackWalkRecord(Record.data(), Size, Ahead.Packed);
            } else {
                // Left for the step to read, and to meet what failed.
                IDs[k] = TSKNPageItemID{-1, 0};
                continue;
            }
            Ahead.IDs.push_back(IDs[k]);
            Ahead.Starts.push_back(Start);
        }
        for (const int32_t PageNo : Pages) FPageManager->PassPage(PageNo);
        First = Last;
        // Past the bytes allowed, the records taken so far are the ones kept.
        if (static_cast<int64_t>(Ahead.Packed.size()) > Bytes) break;
    }
    Ahead.Starts.push_back(static_cast<uint32_t>(Ahead.Packed.size()));
    if (!Ahead.IDs.empty())
        Ahead.AverageBytes =
            std::max<int64_t>(1, static_cast<int64_t>(Ahead.Packed.size() / Ahead.IDs.size()));
    Ahead.Table = this;
    Ahead.TableState = State;
    Ahead.SessionID = SessionID;
    Ahead.PageListStamp = FPageManager->PageListStamp();
    Ahead.StoreSerial = FPageManager->StoreSerial();
}

bool TSKNTableData::TakeRecordAhead(TSKNCursor* Cursor, const TSKNPageItemID& Found) {
    TSKNWalkRecordsAhead& Ahead = Cursor->WalkRecordsAhead;
    const auto At = std::lower_bound(Ahead.IDs.begin(), Ahead.IDs.end(), Found);
    if (At == Ahead.IDs.end() || *At != Found) return false;
    const auto k = static_cast<size_t>(At - Ahead.IDs.begin());
    if (!UnpackWalkRecord(Ahead.Packed.data() + Ahead.Starts[k],
                          Ahead.Packed.data() + Ahead.Starts[k + 1], Cursor->CurrentRecordBuffer(),
                          static_cast<size_t>(FRecordManager->RecordBufferSize())))
        return false;
    ++WalkRecordsReadAheadSteps;
    // Every record taken: the memory goes before the walk's next read ahead.
    if (++Ahead.Taken == static_cast<int64_t>(Ahead.IDs.size())) Ahead.Drop();
    return true;
}

TSKNGetRecordResult TSKNTableData::ReadStepRecord(TSKNCursor* Cursor, const TSKNPageItemID& Found,
                                                  bool GoForward, bool Restart) {
    TSKNWalkRecordsAhead& Ahead = Cursor->WalkRecordsAhead;
    if (!WalkRecordsReadAhead.load(std::memory_order_relaxed)) {
        if (Ahead.Table) Ahead.Drop();
    } else {
        if (Restart || Cursor->IndexID() != Ahead.IndexID || GoForward != Ahead.GoForward) {
            Ahead = TSKNWalkRecordsAhead{};
            Ahead.IndexID = Cursor->IndexID();
            Ahead.GoForward = GoForward;
        } else if (Cursor->CurrentRecordID != Ahead.LastID) {
            // The cursor was put on another record: its steps from there start a walk of their
            // own, which reads ahead once it goes as far; the records read stand meanwhile.
            Ahead.Steps = 0;
        }
        Ahead.LastID = Found;
        ++Ahead.Steps;
        if (Ahead.Table && !RecordsAheadStand(*Cursor)) Ahead.Drop();
        if (Ahead.Table && TakeRecordAhead(Cursor, Found)) return grrOK;
        // The walk has gone past the records read ahead, or goes far enough now to read some.
        if (Ahead.Steps >= StepsBeforeReadAhead && WalkPaysReadingAhead(*Cursor)) {
            try {
                ReadRecordsAhead(Cursor, Found, GoForward);
            } catch (const ESKNException&) {
                // The step's own read meets what failed.
                Ahead.Drop();
            } catch (const std::bad_alloc&) {
                // No room for the records: each step reads its own.
                Ahead.Drop();
            }
            if (Ahead.Table && TakeRecordAhead(Cursor, Found)) return grrOK;
        }
    }
    return ReadRecordByID(SessionIDOf(Cursor), Found, Cursor->CurrentRecordBuffer());
}

int32_t TSKNTableData::ScanCostPageDataSize() const {
    return FPageManager ? FPageManager->PageDataSize() : 0;
}

// ---- Counting and numbering the view ----------------------------------------------------------

namespace {

// The cursor's record bitmap, or one made for the call when the cursor has none; brought up
// to date either way.
class TViewBitmap {
public:
    TViewBitmap(TSKNTableData& Table, TSKNCursor& Cursor) : FCursor(Cursor) {
        if (!Cursor.RecordBitmap()) {
            FOwn = std::make_unique<TSKNRecordBitmap>(&Table);
            Cursor.SetRecordBitmap(FOwn.get());
        }
        Table.RefreshRecordBitmap(&Cursor);
    }
    ~TViewBitmap() {
        if (FOwn) FCursor.SetRecordBitmap(nullptr);
    }
    TViewBitmap(const TViewBitmap&) = delete;
    TViewBitmap& operator=(const TViewBitmap&) = delete;
    TSKNRecordBitmap& operator*() const { return *FCursor.RecordBitmap(); }
    TSKNRecordBitmap* operator->() const { return FCursor.RecordBitmap(); }

private:
    TSKNCursor& FCursor;
    // The bitmap made for the call when the cursor has none of its own.
    std::unique_ptr<TSKNRecordBitmap> FOwn;
};

}  // namespace

int64_t TSKNTableData::EstimateRecordCount(TSKNCursor* Cursor, int32_t* ScanIndexID) {
    std::lock_guard Guard(FDatabaseData->CSect());
    if (ScanIndexID) *ScanIndexID = -1;
    if (!Cursor->IsViewRestricted()) return InternalGetRecordCount(Cursor);
    if (FRecordManager->RecordCount() == 0) return 0;
    const TSKNRecordBitmap* Bitmap = Cursor->RecordBitmap();
    const bool Counted = Bitmap && Bitmap->Active() && !Bitmap->Outdated();
    if (Counted && !ScanIndexID) return Bitmap->GetRecordCount();
    TTableSearch Search(*this, *Cursor, false, nullptr, true, true);
    Search.CollectScanConditions(nullptr, nullptr);
    const int64_t Count = Search.EstimateRecordCount();
    if (ScanIndexID) *ScanIndexID = Search.ScanIndexID();
    return Counted ? Bitmap->GetRecordCount() : Count;
}

bool TSKNTableData::RecordIDsOfView(TSKNCursor* Cursor, std::vector<TSKNPageItemID>& IDs) {
    if (!Cursor->IsViewRestricted() || Cursor->IsDistinctApplied() || Cursor->IndexID() != -1)
        return false;
    TViewBitmap Bitmap(*this, *Cursor);
    return RecordIDsOfBitmapView(Cursor, IDs);
}

int64_t TSKNTableData::SampleRecordsInView(TSKNCursor* Cursor, int32_t Samples) {
    std::lock_guard Guard(FDatabaseData->CSect());
    const int64_t Records = InternalGetRecordCount(Cursor);
    if (!Cursor->IsViewRestricted() || Records <= 0) return Records;
    if (Samples <= 0 || Records <= Samples) return -1;
    TTableSearch Search(*this, *Cursor, false, nullptr, true, true);
    Search.CollectScanConditions(nullptr, nullptr);
    if (Search.EstimateRecordCount() == 0) return 0;
    if (!Search.ReadsWholeTable()) return -1;
    const TPositionKeeper Position(*Cursor);
    const TTableSearch::TTestsOnWork Bound(Search);
    int64_t Accepted = 0;
    for (int64_t i = 0; i < Samples; ++i) {
        // The middle record of each of Samples equal parts of the table.
        InternalSetRecNo(Cursor, 1 + (2 * i + 1) * Records / (2 * Samples));
        if (Search.RecordAccepted(Cursor->CurrentRecordID)) ++Accepted;
    }
    return Records * Accepted / Samples;
}

int64_t TSKNTableData::CountRecordsInView(TSKNCursor* Cursor) {
    TViewBitmap Bitmap(*this, *Cursor);
    return Bitmap->GetRecordCount();
}

TSKNPageItemID TSKNTableData::RecordIDInView(TSKNCursor* Cursor, int64_t RecNo) {
    TViewBitmap Bitmap(*this, *Cursor);
    if (!Bitmap->IndexBased()) return Bitmap->GetRecordIDByRecNo(RecNo);
    TSKNIndex& Index = *FIndexManager->OpenIndex(Cursor->IndexID());
    TIndexPosition Position(Index);
    Bitmap->GetIndexPosByRecNo(Cursor->IndexID(), *Position.Get(), RecNo);
    TSKNPageItemID RecordID;
    Index.GetRecordIDByIndexPosition(SessionIDOf(Cursor), Position.Get(), RecordID);
    return RecordID;
}

int64_t TSKNTableData::RecNoInView(TSKNCursor* Cursor, const uint8_t* RecordBuffer) {
    TViewBitmap Bitmap(*this, *Cursor);
    if (!Bitmap->IndexBased()) {
        if (!Bitmap->IsRecordVisible(Cursor->CurrentRecordID)) return -1;
        return Bitmap->GetRecNoByRecordID(Cursor->CurrentRecordID);
    }
    if (!RecordBuffer) return -1;
    TSKNIndex& Index = *FIndexManager->OpenIndex(Cursor->IndexID());
    TIndexPosition Position(Index);
    if (!Index.GetIndexPosition(SessionIDOf(Cursor), Cursor->CurrentRecordID, RecordBuffer,
                                Position.Get()) ||
        !Bitmap->IsRecordVisible(Cursor->IndexID(), *Position.Get()))
        return -1;
    return Bitmap->GetRecNoByIndexPos(Cursor->IndexID(), *Position.Get());
}
