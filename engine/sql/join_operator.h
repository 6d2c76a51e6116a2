// The join operator: cross, inner, left, right and full outer joins of two child operators on
// pairs of key columns, with an optional further join condition. It is a sort-merge join: both
// children are read in ascending key order (through an index their ORDER BY finds or creates),
// and a run of equal keys on the inner side is replayed from a bookmark for every outer row of
// that key. Without key pairs it reads the whole inner side for every outer row. Its rows are
// copied into its own result table, or streamed to a parent that reads them once (an
// aggregate over all rows, a join that seeks a stored table for each of them).
// Once the children have run their row counts are estimated (a filtered table's from the
// index range its filter would scan, never by reading its rows) and the cheaper plan is
// chosen: a merge, which orders both sides (a side no index serves is indexed first), or an
// index nested loop, which reads the outer side in any order and seeks each outer row's
// partners in the inner side's index. A merge of an inner or full outer join reads the smaller
// child as its left one and seeks the first key it needs rather than stepping to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/expression_field.h"
#include "engine/sql/join_inner_cache.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/cursor.h"
#include "platform/db/db_types.h"

class TSKNFieldDef;
class TSKNTableData;

// Whether a join steps its stored tables without their scroll notifications (true, the
// default); false steps them as any other child, the way to check that both give the same rows.
extern std::atomic<bool> SKNJoinQuickSteps;
// How many steps taken so (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNJoinQuickStepsRuns;
// Whether a join's seek of its inner stored table reads the record found once, straight into
// the table's active record, and writes the outer key's values as they are where they have
// their column's type (true, the default); false seeks as any other caller of SeekNearestKey,
// the way to check that both give the same rows.
extern std::atomic<bool> SKNJoinQuickSeeks;
// How many seeks made so (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNJoinQuickSeeksRuns;
// Whether a join reads its key columns straight from the record of the stored table that holds
// them (true, the default); false reads them through the links of the operators between, the
// way to check that both give the same rows.
extern std::atomic<bool> SKNJoinKeysFromRecords;
// How many key columns found in a record (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNJoinKeysFromRecordsRuns;
// Whether a join goes on from where its last outer row left the inner side (true, the
// default): a merge steps on from the end of the last run of equal keys rather than back to
// its start, and a seek into a unique index is not made again for the key just sought; false
// reads as before, the way to check that both give the same rows.
extern std::atomic<bool> SKNJoinGoesOn;
// How many seeks or runs gone on from so (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNJoinGoesOnRuns;
// Whether a join that would read a stored table in a file in the order of its keys, its
// records then read scattered, while a filter that no index range serves restricts the table,
// first finds the rows the filter keeps in the order they are stored and reads them through
// an index over the keys made for them alone (true, the default); false reads the table
// through an index over every row, the filter tested on each, the way to check that both give
// the same rows. SKNJoinFilteredRowsIndexed counts the tables read that way.
extern std::atomic<bool> SKNJoinIndexesFilteredRows;
extern std::atomic<int64_t> SKNJoinFilteredRowsIndexed;
// Whether an inner join that would so index the rows a filter keeps, its other side a stored
// table with a unique index over its keys, rather reads the filtered table in the order its
// records are stored (each page once) and seeks each kept row's partner in that index (true,
// the default); false merges the two as above, the way to check that both give the same rows.
// SKNJoinFilteredSideInStoredOrderRuns counts the joins planned so.
extern std::atomic<bool> SKNJoinReadsFilteredSideInStoredOrder;
extern constinit thread_local int64_t SKNJoinFilteredSideInStoredOrderRuns;
// Whether that plan weighs how many rows the filter keeps from a sample of the table's records
// spread over it, where the sample leaves no doubt (true, the default); false counts the rows
// the filter keeps, every record read, the way to check that both give the same rows.
// SKNJoinFilteredSideWeighedBySampleRuns counts the joins weighed so.
extern std::atomic<bool> SKNJoinWeighsFilteredSideBySample;
extern constinit thread_local int64_t SKNJoinFilteredSideWeighedBySampleRuns;
// Whether a join of another join with a small stored table that has no index over its keys
// makes one and seeks the table's rows for each row the other join gives (true, the default);
// false copies the other join's rows into a table ordered by the keys and merges the two, the
// way to check that both give the same rows. SKNJoinSmallTablesIndexed counts the joins that
// made such an index.
extern std::atomic<bool> SKNJoinIndexesSmallTable;
extern std::atomic<int64_t> SKNJoinSmallTablesIndexed;
// Whether an inner join of two stored tables, its rows kept by one run (the records of each
// side that made them), runs next over those rows alone where it is told that its filter keeps
// no other row and neither table changed since (true, the default); false reads both tables
// again, the way to check that both give the same rows. SKNJoinNarrowedToKeptRowsRuns counts
// the runs made so.
extern std::atomic<bool> SKNJoinNarrowsToKeptRows;
extern constinit thread_local int64_t SKNJoinNarrowedToKeptRowsRuns;
// Whether such a run, where the join's own filter reads plain fields of the two tables alone,
// keeps the bytes of those fields with each row, and the next run tests its filter on the bytes
// kept, reading the records of the rows it passes alone (true, the default); false reads the
// records of every row kept, the way to check that both give the same rows.
// SKNJoinNarrowedFromKeptBytesRuns counts the runs made so.
extern std::atomic<bool> SKNJoinNarrowsFromKeptBytes;
extern constinit thread_local int64_t SKNJoinNarrowedFromKeptBytesRuns;
// Whether those bytes also hold the join's keys and every column its result shows, so that a
// row whose bytes pass is made from them, its records not read, where neither table's own
// filter reads a parameter (true, the default); false reads the records of each row that
// passes, the way to check that both give the same rows. SKNJoinRowsFromKeptBytesRuns counts
// the runs made so.
extern std::atomic<bool> SKNJoinRowsFromKeptBytes;
extern constinit thread_local int64_t SKNJoinRowsFromKeptBytesRuns;

// Where column FieldNo of a join's rows is read straight from the record of the stored table
// that holds it (TSKNAOJoin::FindRecordColumn, a side an outer join leaves out reading null);
// nullptr where AO is no join or the column is read through the links.
std::unique_ptr<TSKNAORecordPlace> SKNJoinRecordPlace(TSKNAO& AO, int32_t FieldNo);

class TSKNAOJoin : public TSKNAO {
public:
    // The lists name the key columns pairwise (either order of the two children); nullptr or
    // empty without key pairs. A natural join pairs the columns of equal names itself. An inner
    // join without key pairs and without a condition becomes a cross join. 10330, 10331, 10332,
    // 10334 and ecJoinKeyListLengthsDiffer for lists that cannot be used.
    TSKNAOJoin(std::unique_ptr<TSKNAO> LeftChild, std::unique_ptr<TSKNAO> RightChild,
               TSKNJoinType JoinType, bool IsNatural, const TSKNFields* FieldList1,
               const TSKNFields* FieldList2, std::unique_ptr<TSKNExpression> JoinCondition);

    void Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    // The parent reads this join's rows once, in any order, and nothing else of it (an
    // aggregate over all rows): where nothing asks for a result table of its own (a select
    // list, an ORDER BY, DISTINCT, TOP) the rows are streamed to the parent, never copied.
    void StreamIntoParent() { FStreamRequested = true; }
    // Whether the rows were streamed to the parent; known once the join has run.
    bool Streamed() const { return FStreaming; }

    bool OuterJoin() const { return FOuterJoin; }
    // Whether the join tests a condition of its own on its rows (an outer join's ON condition
    // beyond the key pairs, or a WHERE part over both sides).
    bool HasOwnCondition() const { return FJoinCondition || FFilterExpr; }
    TSKNJoinType JoinType() const { return FJoinType; }
    // The key pairs as link numbers of this operator: left child's column, right child's.
    const TSKNIntegerArray& LeftKeyFields() const { return FFields1; }
    const TSKNIntegerArray& RightKeyFields() const { return FFields2; }
    // Rows read from the children while the result was streamed (moves onto a row, and the
    // returns to a bookmark); with key pairs in key order this stays near the two inputs'
    // sizes instead of their product.
    int64_t RowsRead() const { return FRowsRead; }
    // Whether every outer row seeks its partners in the inner side's index; known once the
    // result has been read.
    bool SeeksInner() const { return FSeekInner; }

    // ---- Running again ----
    // A join of stored tables (or of joins of them) with plain columns, no DISTINCT and no TOP
    // keeps its children, its links and its ORDER BY lists as first built, and each later run
    // reads its tables again (their filters take the run's values), plans again and fills its
    // result table again.
    bool KeepForRunAgain() override;
    bool CanRunAgain() const override { return FKeepsChildren; }
    bool ReadyToRunAgain() override;
    void LetGoOfKept() override;
    // The same for a join kept under an aggregate over all its rows, which reads them
    // streamed: before the aggregate's next run the join is put back as built (false: it
    // cannot be, or its last run was not streamed), and after a run its tables are parked.
    bool ReadyToStreamAgain() { return FStreaming && RestoreBuiltState(); }
    void ParkAfterStreaming() { ParkTables(); }

    // ---- Columns read straight from records ----
    // Where an operator's column is read straight from the record of the stored table that
    // holds it, as TSKNAO::GetFieldValue would read it: the dataset and its physical field,
    // found through plain links (no computed column on the way), and the joins on the way that
    // can make the column's side null, each with the child it reads.
    struct TRecordColumn {
        TSKNDataSet* Dataset = nullptr;
        int32_t FieldNo = -1;
        const TSKNFieldDef* Def = nullptr;
        std::vector<std::pair<const TSKNAOJoin*, const TSKNAO*>> NullSides;
    };
    // Finds where column LinkNo of AO is read from; false (Column's Dataset nullptr) where it
    // is to be read through the links. Through joins only; with NullSides false, only inner
    // joins below AO, which never make a side null.
    static bool FindRecordColumn(TSKNAO& AO, int32_t LinkNo, bool NullSides, TRecordColumn& Column);
    // The record the column is read from on the current row; nullptr where it reads null, a
    // join on the way standing on a row without its side (SideNull set), or where it is to be
    // read through the links (no record, or the dataset reads its fields the general way).
    static const uint8_t* RecordOfColumn(const TRecordColumn& Column, bool& SideNull);
    // Reads the column of the current row into Value, as GetFieldValue of its link would;
    // false where it is to be read through the links.
    static bool ReadRecordColumn(const TRecordColumn& Column, TSKNVariant& Value);
    // Whether the join's current row has no row of Child (an outer join's missing side).
    bool ReadsNull(const TSKNAO* Child) const {
        return (Child == FLeftAO.get() && FLeftAONull) || (Child == FRightAO.get() && FRightAONull);
    }

    // ---- Rows kept for a narrower run ----
    // For the next run, as the query that runs it asks: with KeepRows, an inner join of two
    // stored tables keeps the records of each side that made its rows; NarrowTo (nullptr:
    // none, or what it points at lives through the run) holds the rows the last run kept, of
    // which the caller answers that they hold every row this run's filter keeps. They are read
    // alone where they are this join's and neither table changed since; else the run reads
    // both tables as ever.
    void KeepOrNarrowNextRun(const TSKNViewRecords* NarrowTo, bool KeepRows) {
        FNarrowTo = NarrowTo;
        FKeepRows = KeepRows;
    }
    // The rows the last run kept (Table this join); empty where it kept none.
    TSKNViewRecords TakeKeptRows() { return std::exchange(FKeptRows, TSKNViewRecords{}); }

protected:
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override;
    int64_t InternalGetRecordCount() override;

    void RowFilled() override;

private:
    // Where the inner, left and right joins stand between two rows.
    enum class TScanState : uint8_t { StartOuterRow, InPair, AfterOuterRow };
    // Where the full outer join stands between two rows.
    enum class TFullState : uint8_t { Merge, RunPairs, RunLeftDone, RunUnmatched };
    // The row the full outer join gave last.
    enum class TGiven : uint8_t { None, LeftOnly, RightOnly, RunPair, RunLeftOnly, RunRightOnly };

    void ResolveKeyLists(const TSKNFields* FieldList1, const TSKNFields* FieldList2);
    void PairNaturalColumns();
    // Whether the join link LinkNo reads the left child.
    bool IsLeftLink(int32_t LinkNo) const { return FieldLink(LinkNo).AO == FLeftAO.get(); }
    // Once the children ran: whether this run keeps its rows' records, and whether it reads
    // only the rows FNarrowTo holds (FNarrowed).
    void StartKeepingRows();
    bool NarrowToKeptRows();
    // The parts of each of Tables' records (the left child's and the right child's) that the
    // join's filter reads (with WholeRow, also its keys and the columns the result shows),
    // sorted and apart; false where it reads anything else, or the switch is off.
    bool FilterSlices(TSKNTable* const (&Tables)[2], std::vector<TSKNRecordSlice> (&Slices)[2],
                      bool WholeRow);
    // Shows the bytes kept of the Row-th kept row as the records of both sides and answers
    // whether the join's filter passes them.
    bool KeptBytesPass(size_t Row);
    // Moves onto the next kept row whose records both still show under their tables' views and
    // whose keys are equal; FEof past the last.
    void NextNarrowedRow();
    const TSKNViewRecords* FNarrowTo = nullptr;
    bool FKeepRows = false;
    bool FNarrowed = false;
    // The rows kept: their records two a row (in the order of the sides that kept them), which
    // of them the left and the right child read, and where the next row starts. Where their
    // bytes are tested: the parts and null flags kept of each side, and each child's record
    // shown from them.
    const TSKNViewRecords* FNarrowRows = nullptr;
    size_t FNarrowSide[2] = {0, 1};
    size_t FNarrowAt = 0;
    bool FNarrowFromBytes = false;
    bool FRowsFromBytes = false;
    std::vector<TSKNRecordSlice> FNarrowSlices[2];
    int32_t FNarrowNullFlagBytes[2] = {0, 0};
    std::vector<uint8_t> FShownCopy[2];
    // The rows this run keeps (their Table this join, their TableState the run's stamp), and
    // the tables of their two records as they stood when the run started.
    struct TKeptSide {
        TSKNTable* Table = nullptr;
        const TSKNTableData* Data = nullptr;
        int32_t State = -1;
        // What of each record is kept with it: its null flags and the parts the filter reads.
        int32_t NullFlagBytes = 0;
        std::vector<TSKNRecordSlice> Slices;
    };
    bool FKeepingRows = false;
    bool FKeepingBytes = false;
    // The bytes kept hold whole rows (FilterSlices with WholeRow).
    bool FKeptWholeRows = false;
    TSKNViewRecords FKeptRows;
    TKeptSide FKeptSides[2];
    int32_t FKeptStamp = -1;
    // The inner or full outer join reads the smaller child as its left one; the inner side
    // of the others is sought or merged.
    void PlanChildren();
    void ChildrenExecuted() override;
    // Before the children run: a join child is streamed as the outer side of seeks into a
    // stored table indexed by the keys, or else ordered by its keys as it runs.
    void PrepareJoinChildren();
    // The plan of a join whose outer side streams: seeks into the inner side.
    void PlanStreamedOuter();
    // Child's names of its key columns Keys (links of this operator), ";"-separated.
    std::string KeyNames(TSKNAO& Child, const TSKNIntegerArray& Keys);
    // Whether an index orders Child by Keys (ascending, case-sensitive); with Apply, a stored
    // table is put in that order, its index found or made. A child that is not a stored table
    // ordered itself as it ran.
    bool KeyOrderExists(TSKNAO& Child, const TSKNIntegerArray& Keys, bool Apply);
    // Where Child is a stored table as SKNJoinIndexesFilteredRows describes, estimated at Rows
    // with its search walking no index range: puts it in key order through an index of the
    // rows its filter keeps, and Rows becomes their number. Answers whether it did.
    bool IndexFilteredRows(TSKNAO& Child, const TSKNIntegerArray& Keys, int64_t& Rows,
                           int32_t ScanIndexID);
    // Whether IndexFilteredRows would find Child's records scattered in key order under a
    // filter no index range serves (Rows estimated, ScanIndexID its search's index).
    bool FilteredRowsReadScattered(TSKNAO& Child, const TSKNIntegerArray& Keys, int64_t Rows,
                                   int32_t ScanIndexID);
    // Where SKNJoinReadsFilteredSideInStoredOrder describes this inner join, plans the seek
    // with the filtered side outer, read in stored order. Answers whether it did.
    bool SeekFromFilteredSide(int64_t LeftRows, int32_t LeftScanIndexID, int64_t RightRows,
                              int32_t RightScanIndexID);
    // Whether Child's active index starts with its key columns Keys (links of this operator),
    // ascending and case-sensitive, so that a key can be sought in it.
    bool CanSeek(TSKNAO& Child, const TSKNIntegerArray& Keys) const;
    // Whether each key column is of the type of its partner on the other side.
    bool KeysOfOneType() const;
    // Whether the inner side's active index (one CanSeek accepted) is unique over exactly its
    // key columns InnerKeys, each of the type of its outer partner: an outer row then has at
    // most one partner, and the inner side is not stepped past it.
    bool SeekFindsOneRow(TSKNAO& Inner, const TSKNIntegerArray& InnerKeys) const;
    // What seeking the inner side to the outer row's key found (FoundEqual: a row known to
    // hold the key itself, which needs no compare).
    enum class TSeekResult : uint8_t { Found, FoundEqual, PastEnd, NotSought };
    TSeekResult SeekInner(bool OuterIsLeft);
    // A unique inner side keeps the result of its last seek while it stands where the seek
    // left it: an outer row with the same key (of the same types) finds the same row again
    // without a seek, as long as no change was stored into the inner table since (its record
    // store's change count, FInnerRecords, is the same). Forgotten when the inner side moves
    // or a run starts, and never kept where the seek is seen (SKNJoinQuickSeeks off, or
    // someone watching the inner table).
    bool LastSeekStillHolds(const TSKNTable& Inner) const;
    bool FLastSeekKept = false;
    TSeekResult FLastSeek = TSeekResult::NotSought;
    int32_t FLastSeekState = 0;
    std::vector<TSKNVariant> FLastSeekKey;
    // A unique inner side sought quickly keeps, for the run, what each key's seek found:
    // KeptSeek shows what the seek of the outer key found (NotSought where it was not kept),
    // KeepSeek keeps what it found.
    TSKNJoinInnerCache FInnerCache;
    bool FInnerCacheOn = false;
    TSeekResult KeptSeek();
    void KeepSeek(TSeekResult Sought);
    // The last outer row's key was the one before it (LastSeekStillHolds held).
    bool FKeysRan = false;
    // The record store of the inner stored table (nullptr where it is not one of ours).
    TSKNTableData* FInnerRecords = nullptr;
    // A merge: whether the outer row that came before read its inner rows to their end (the
    // inner side stands on the first row above its key, or at the end), its key held in
    // FSeekKey and not null. A next outer row of a higher key then goes on from there, as
    // skipping from the start of that run would.
    bool FRunScanned = false;
    // Whether the outer row's key (read into FSeekKey) lies above FPriorOuterKey, the key of
    // the outer row before, which it takes from FSeekKey.
    bool OuterKeyMovedOn(bool OuterIsLeft);
    std::vector<TSKNVariant> FPriorOuterKey;

    void Move(TSKNAO& Child);
    // Finds the children that are stored tables, which Move steps directly.
    void FindStepTables();
    TSKNTable* FLeftStepTable = nullptr;
    TSKNTable* FRightStepTable = nullptr;
    // Seeks read the record found straight into the inner table's active record.
    bool FQuickSeeks = false;
    // SKNJoinGoesOn for this run.
    bool FGoesOn = false;
    void Rewind(TSKNAO& Child, const TBookmark& Bookmark);
    TBookmark BookmarkOf(TSKNAO& Child);
    TSKNCompareResult CompareJoinKeys();
    // Raises the error of the KeyNo-th pair of join keys, which would not compare.
    [[noreturn]] void KeysNotComparable(int32_t KeyNo, const Exception& E) const;
    // Reads the outer row's key values into FSeekKey unless they are there already.
    void HoldOuterKey(bool OuterIsLeft);
    // CompareJoinKeys with the outer row's key values held in FSeekKey.
    TSKNCompareResult CompareWithOuterKey(bool OuterIsLeft);
    // Where a key link's value is read straight from a stored table's record, found through
    // plain links of this join and of inner joins below it (which never make a side null).
    // Dataset is nullptr where the key is read through the links.
    using TKeySource = TRecordColumn;
    // Finds the key sources of both sides for this run (a table's fields can differ from one
    // run to the next).
    void FindKeySources();
    TKeySource KeySourceOf(int32_t LinkNo);
    // The record the key source reads now, or nullptr where its value is to be read through the
    // links (no record, or the table is empty).
    static const uint8_t* KeyRecord(const TKeySource& Source);
    // GetFieldValue of key link LinkNo, straight from its record where it has a source.
    void ReadKey(TSKNVariant& Value, int32_t LinkNo, const TKeySource& Source);
    // ReadKey where Value holds the key of the row before, an integer of the source's type
    // and width that is not null: its bytes alone are copied from the record. False, with
    // nothing done, where that does not hold (ReadKey then reads the key).
    static bool HoldIntegerKey(TSKNVariant& Value, const TKeySource& Source);
    std::vector<TKeySource> FLeftKeySources;
    std::vector<TKeySource> FRightKeySources;
    bool JoinConditionHolds();

    // The next row of the join, before any filter of its own.
    void NextRow();
    void NextCross();
    void NextKeyed();
    void NextFullOuter();
    // The full outer join's step inside a run of equal keys: true when it gave a row.
    bool NextInRun();

    bool FDekart = false;
    bool FOuterJoin = false;
    bool FInnerJoin = false;
    TSKNJoinType FJoinType = ajtCross;
    TSKNIntegerArray FFields1;
    TSKNIntegerArray FFields2;
    std::unique_ptr<TSKNExpression> FJoinCondition;
    TSKNCompareResult FCompareResult = cmprEqual;
    bool FFirstTimeCalled = false;
    bool FEof = false;
    TBookmark FRightBeginBookmark;
    int64_t FLinkCount = 0;
    bool FFieldsLink = false;
    bool FChildrenOrdered = false;
    // The children IndexFilteredRows put in key order in this run's plan, each with the rows
    // its index holds and the records of its table.
    struct TFilteredIndexed {
        const TSKNAO* Child;
        int64_t Held;
        int64_t Records;
    };
    std::vector<TFilteredIndexed> FFilteredIndexed;
    // Where Child is among FFilteredIndexed; its end when not.
    std::vector<TFilteredIndexed>::iterator FilteredIndexedOf(const TSKNAO& Child);

    // Inner, left and right joins.
    TScanState FScanState = TScanState::StartOuterRow;
    // Every inner row is below the outer keys reached so far.
    bool FInnerExhausted = false;
    // Full outer join: the state, the length of the current run of equal right keys, which of
    // its rows met a left partner, and the position within it.
    TFullState FFullState = TFullState::Merge;
    TGiven FGiven = TGiven::None;
    std::vector<bool> FRunMatched;
    int64_t FRunLength = 0;
    int64_t FRunPosition = 0;
    bool FRunLengthKnown = false;

    // The inner side can be sought; every outer row seeks it (else only the first one does).
    bool FInnerSeekable = false;
    // The outer side is read in key order (a merge); a seek reads it in any order.
    bool FOuterOrdered = true;
    bool FSeekInner = false;
    // Every seek finds at most one partner (a unique index over the keys).
    bool FInnerUnique = false;
    bool FFirstOuterRow = false;
    std::vector<TSKNVariant> FSeekKey;
    // FSeekKey holds the key values of the outer side's current row: read once a row, for its
    // seek and every comparison with inner rows, and forgotten when the outer side moves.
    bool FOuterKeyHeld = false;

    bool FChildrenPrepared = false;
    // The outer side is a join that streams its rows in its own order.
    bool FStreamOuter = false;
    bool FStreamRequested = false;
    bool FStreaming = false;
    // The rows a streamed join gives, once counted; -1 before.
    int64_t FStreamedCount = -1;

    int64_t FRowsRead = 0;
    TSKNVariant FLeftKey;
    TSKNVariant FRightKey;

    // ---- Kept for running again ----
    // Takes the state as first built (after the children were prepared, before the first
    // plan): the links, the ORDER BY lists, the children's order and the key pairs.
    void TakeBuiltState();
    // Puts the join and its join children back as taken, their stored tables opened as
    // remembered; false when a table cannot be (the statement is then built anew).
    bool RestoreBuiltState();
    // After a run: every stored table of the tree gives back its locks and stays open where
    // nothing waits on it.
    void ParkTables();
    bool FBuiltTaken = false;
    std::vector<TSKNFieldLink> FBuiltLinks;
    TSKNKeptOrderBy FBuiltOrderBy;
    TSKNAO* FBuiltLeft = nullptr;
    TSKNIntegerArray FBuiltFields1;
    TSKNIntegerArray FBuiltFields2;
};
