/*
 * Gathers the engine's switchable shortcuts into one constant table and offers it as a whole, by
 * name, or to switch all at once. Each entry pairs a name and a one-line description with a setter
 * taking On and a getter for the counter that shortcut raises when it is taken. A caller can
 * switch one shortcut off by name, run a statement, and read the counter to see whether the
 * shortcut was used. The setters either store into a flag the owning module reads or call that
 * module's own setter function. The table holds no state of its own and changes nothing until one
 * of its setters runs.
 */
#include "engine/sql/fast_paths.h"

#include <atomic>

#include "engine/components/copy_engine.h"
#include "engine/components/dataset.h"
#include "engine/sql/expression.h"
#include "engine/sql/expression_or_chain.h"
#include "engine/sql/expression_subqueries.h"
#include "engine/sql/groupby_operator.h"
#include "engine/sql/join_inner_cache.h"
#include "engine/sql/join_operator.h"
#include "engine/sql/relational_operator.h"
#include "engine/sql/sql_data_change.h"
#include "engine/sql/table_operator.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/codecs/spill_seal.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/index_manager.h"
#include "engine/storage/tables/sort_run_file.h"
#include "engine/storage/tables/table_data.h"
#include "engine/storage/tables/temporary_engine.h"

namespace {

// Whether the tables stored at open are read for repeated keys then: off is its fast path.
void SetKeysRepeatReadAtOpen(bool On) { SKNSetKeysRepeatReadAtOpen(!On); }

// Each entry is {name, description, setter, counter}. A setter is either a module's function of
// bool or a lambda storing into an atomic flag. A counter is either a module's function or a
// lambda returning the count, some read with load(). Several descriptions begin with "those",
// "such" or "the cache" and lean on the entry just above, so moving an entry changes how its text
// reads. Descriptions tell what happens with the path on, except KeysRepeatReadAtOpen, whose text
// marks off as the fast path. That entry alone goes through the wrapper above, so its Set(true)
// hands SKNSetKeysRepeatReadAtOpen false.
const TSKNFastPath FastPaths[] = {
    {"SpillSealLanes",
     "a seal or a side file checks each quarter of a write with the processor's CRC-32C",
     [](bool On) { SKNSpillSealLanes.store(On); }, [] { return SKNSpillSealLanesRuns; }},
    {"ReadAheadIntoPages",
     "a read ahead reads its pages straight into their buffers and leaves the pages between",
     [](bool On) { SKNReadAheadIntoPages.store(On); }, [] { return SKNReadAheadIntoPagesRuns; }},
    {"UniqueKeyEndDeferred",
     "an equality on a unique key leaves the search for the range's end to a second step",
     [](bool On) { SKNUniqueKeyEndDeferred.store(On); }, SKNUniqueKeyEndDeferredRuns},
    {"IndexWalkKeepsPlace", "a walk through an index steps on from the cursor's cached position",
     [](bool On) { SKNIndexWalkKeepsPlace.store(On); }, [] { return SKNIndexWalkKeepsPlaceRuns; }},
    {"WholeNumberKeySearch", "a search in a page compares one whole-number key part in place",
     SKNSetWholeNumberKeySearch, SKNWholeNumberKeySearchRuns},
    {"RememberedLeafRemovals", "a removal takes its entry from the leaf of the last removal",
     SKNSetRememberedLeafRemovals, SKNRememberedLeafRemovalsRuns},
    {"RememberedLeafInserts", "an insert past every key goes into the leaf of the last insert",
     SKNSetRememberedLeafInserts, SKNRememberedLeafInsertsRuns},
    {"ResidentLeafReads", "a step reads an entry of a leaf held in memory from the store's block",
     SKNSetResidentLeafReads, SKNResidentLeafReadsRuns},
    {"RecordsReadFromIndexKeys",
     "a step makes the record from the index key holding every field asked for",
     SKNSetRecordsReadFromIndexKeys, SKNRecordsMadeFromIndexKeys},
    {"DirectIndexDescents",
     "a search goes down the tree level by level and reads the record from the leaf",
     SKNSetDirectIndexDescents, SKNDirectIndexDescentsRuns},
    {"KeptSearchInfos", "an index keeps its last search state for the next search",
     SKNSetKeptSearchInfos, SKNKeptSearchInfosRuns},
    {"IndexBuildFullKeysApart",
     "indexes built together keep a cut key's full key apart, each text as long as it is",
     SKNSetIndexBuildFullKeysApart, SKNIndexBuildFullKeysApartRuns},
    {"ServedExpressionsStayInPlace", "a filter node a range serves stays in place, marked served",
     SKNSetServedExpressionsStayInPlace,
     [] { return TSKNExtractedScanConditions::LeftInPlace.load(); }},
    {"SearchConditionsKept", "a search takes the conditions its cursor kept, with new key values",
     SKNSetSearchConditionsKept, [] { return TSKNKeptScanConditions::UsesInAll.load(); }},
    {"ScanConditionSpares", "a search makes its conditions from its cursor's spares",
     [](bool On) { TSKNScanConditionSpares::Enabled.store(On); },
     [] { return TSKNScanConditionSpares::SearchesServed; }},
    {"KeptScanUnions", "a search run again takes the union of index ranges its cursor kept",
     [](bool On) { TSKNKeptScanChoice::KeepUnions.store(On); },
     [] { return TSKNKeptScanChoice::UnionReusesInAll; }},
    {"ViewStepsKeepScanChoice",
     "a step of a cursor's view takes the choice of scan an earlier step of it made",
     [](bool On) { TSKNKeptScanChoice::KeepForViewSteps.store(On); },
     [] { return TSKNKeptScanChoice::ViewStepReusesInAll; }},
    {"KeyConditionsMergedInPlace",
     "a merge of key conditions on one index moves the conditions it keeps rather than copying "
     "them",
     SKNSetKeyConditionsMergedInPlace, [] { return SKNKeyConditionsMergedInPlaceRuns; }},
    {"RecordsAlikeCopiedWhole",
     "a record whose disk and memory layouts are alike is copied and compared as one run of bytes",
     [](bool On) { SKNRecordsAlikeCopiedWhole.store(On); }, SKNRecordsAlikeCopiedWholeRuns},
    {"KeysRepeatReadAtOpen",
     "(off is the fast path) a unique index is read for repeated keys when a seek first asks, not "
     "at open",
     SetKeysRepeatReadAtOpen, SKNKeysRepeatReadWhenAskedRuns},
    {"RecordPageCopySteps",
     "a walk in stored order steps within the copy of the record page it stands on",
     SKNSetRecordPageCopySteps, SKNRecordPageCopyStepsRuns},
    {"FoundRecordReadDirectly", "a seek reads the record it found by its ID",
     SKNSetFoundRecordReadDirectly, SKNFoundRecordReadDirectlyRuns},
    {"UniqueKeyScanStops", "a scan of a unique index by its whole key stops at the first record",
     SKNSetUniqueKeyScanStops, SKNUniqueKeyScanStopsRuns},
    {"OneRecordViewStepsOut",
     "a step from the one record of a view answers that there is none beyond it",
     SKNSetOneRecordViewStepsOut, SKNOneRecordViewStepsOutRuns},
    {"ViewBitmapsFromIndexEntries",
     "a view's bitmap in an index's order is made from the index's entries",
     SKNSetViewBitmapsFromIndexEntries, SKNViewBitmapsFromIndexEntriesRuns},
    {"OtherOrderRangesWeighedByRecord",
     "a range read in another index's order is weighed at a page a record",
     SKNSetOtherOrderRangesWeighedByRecord, SKNOtherOrderRangesWeighedByRecordRuns},
    {"WalkStepsPlannedOnce",
     "a step of a walk whose view is unchanged walks on without weighing its conditions",
     SKNSetWalkStepsPlannedOnce, SKNWalkStepsUnplanned},
    {"BitmapStepsRecallPositions",
     "a step through a view's bitmap starts from the index position of the last step",
     SKNSetBitmapStepsRecallPositions, SKNBitmapStepsRecalled},
    {"SortRunLoserTree", "the merge of a sort's runs plays a tournament of losers",
     SKNSetSortRunLoserTree, SKNSortRunLoserTreeRuns},
    {"TemporaryCompactRecords", "a temporary table in memory keeps its records compact",
     SKNSetTemporaryCompactRecords, SKNTemporaryCompactRecordsKept},
    {"SpareRecordBuffers", "a dataset keeps the record buffers it lets go of for its next open",
     [](bool On) { TSKNDataSet::SpareRecordBuffers.store(On); },
     [] { return TSKNDataSet::SpareRecordBuffersTaken; }},
    {"KeptOpenShortcuts", "an open shows the fields it showed before without looking at them again",
     SKNSetKeptOpenShortcuts, SKNKeptOpenShortcutsRuns},
    {"IndexDefsKeptByStamp", "a table keeps its index definitions while the stored ones stand",
     [](bool On) { SKNIndexDefsKeptByStamp.store(On); },
     [] { return SKNIndexDefsKeptByStampRuns; }},
    {"CopyAsStored", "a copy of a database takes its tables' pages as they are stored",
     SKNSetCopyAsStored, SKNCopyAsStoredRuns},
    {"KeyValuesWrittenDirectly", "a whole number is written into an index key as bytes",
     SKNSetKeyValuesWrittenDirectly, SKNKeyValuesWrittenDirectlyRuns},
    {"RejectedRangesRead",
     "a view's count reads the index ranges of the records \"Field <> Value\" turns down",
     SKNSetRejectedRangesRead, SKNRejectedRangesReadRuns},
    {"NullTestRejectedRanges", "those ranges are also told by IS NOT NULL and by an OR",
     SKNSetNullTestRejectedRanges, SKNNullTestRejectedRangesRuns},
    {"KeptIndexOffers", "a search asked for its conditions again takes the index offers kept",
     [](bool On) { TSKNExpression::KeepIndexOffers.store(On); },
     [] { return TSKNExpression::KeptIndexOffersTaken; }},
    {"EqualityChainsAsSets",
     "a chain of equalities is answered by a search of its kept values (counted per thread)",
     SKNSetEqualityChainsAsSets, EqualityChainSetAnswers},
    {"ResultTableRefill", "a kept statement's result table is emptied and filled again",
     SKNSetResultTableRefill, SKNResultTableRefillRuns},
    {"ResultLastRowSkipped", "a fill leaves out the move to its last row",
     SKNSetResultLastRowSkipped, SKNResultLastRowSkippedRuns},
    {"ResultProjectionKept", "a refilled result that shows its projection is not projected again",
     SKNSetResultProjectionKept, SKNResultProjectionKeptRuns},
    {"ResultAppend", "a fill appends its rows straight to a temporary result's store",
     SKNSetResultAppend, SKNResultAppendRuns},
    {"ResultRowsAsRead",
     "a result that is not live copies the rows it is asked for, the rest before its table "
     "changes",
     SKNSetResultRowsAsRead, [] { return SKNResultRowsAsReadRuns.load(); }},
    {"TemporaryIndexesGrowAlongPrefix",
     "a temporary index whose first columns a stored index orders is filled along it a run at a "
     "time",
     SKNSetTemporaryIndexesGrowAlongPrefix, SKNTemporaryIndexesGrownAlongPrefix},
    {"ResultSortInPlace", "a result for an ORDER BY has its records put in order in place",
     SKNSetResultSortInPlace, SKNResultSortInPlaceRuns},
    {"ResultStepsQuiet", "a step through a materialized result goes without notifications",
     SKNSetResultStepsQuiet, SKNResultStepsQuietRuns},
    {"ResultFillRecordKept", "a fill keeps the record it builds rows in for the next fill",
     SKNSetResultFillRecordKept, SKNResultFillRecordKeptRuns},
    {"ResultRowCopyKept", "a fill copies columns stored alike as bytes, by places found once",
     SKNSetResultRowCopyKept, SKNResultRowCopyKeptRuns},
    {"ResultShapeKept", "a refill takes the result's shape from the last run",
     SKNSetResultShapeKept, SKNResultShapeKeptRuns},
    {"KeptFilterBindingKept", "a kept statement's filter keeps its binding to the table's columns",
     SKNSetKeptFilterBindingKept, SKNKeptFilterBindingKeptRuns},
    {"OrderedReadsBackward",
     "an ORDER BY whose reverse an index gives is read through it backwards",
     [](bool On) { SKNOrderedReadsBackward.store(On); },
     [] { return SKNOrderedReadsBackwardRuns.load(); }},
    {"DirectRowChanges", "an UPDATE or DELETE changes rows straight through the table",
     SKNSetDirectRowChanges, SKNDirectlyUpdatedRows},
    {"NarrowedViewsTestKeptValues",
     "a view narrowed to the records a wider one kept tests the bytes of them it kept",
     SKNSetNarrowedViewsTestKeptValues, SKNNarrowedViewsTestKeptValuesRuns},
    {"WideLikeReadsFieldsInPlace",
     "LIKE's wide shortcut reads a wide text column where it lies in the record",
     SKNSetWideLikeReadsFieldsInPlace, SKNWideLikeReadsFieldsInPlaceRuns},
    {"UnchangedRowsLeft", "an UPDATE leaves a row that already holds its new values unwritten",
     SKNSetUnchangedRowsLeft, SKNUnchangedRowsLeftRuns},
    {"JoinQuickSteps", "a join steps its stored tables without scroll notifications",
     [](bool On) { SKNJoinQuickSteps.store(On); }, [] { return SKNJoinQuickStepsRuns; }},
    {"JoinQuickSeeks", "a join's seek reads the record found straight into the active record",
     [](bool On) { SKNJoinQuickSeeks.store(On); }, [] { return SKNJoinQuickSeeksRuns; }},
    {"JoinKeysFromRecords", "a join reads its key columns straight from the stored record",
     [](bool On) { SKNJoinKeysFromRecords.store(On); }, [] { return SKNJoinKeysFromRecordsRuns; }},
    {"JoinGoesOn", "a join goes on from where its last outer row left the inner side",
     [](bool On) { SKNJoinGoesOn.store(On); }, [] { return SKNJoinGoesOnRuns; }},
    {"JoinIndexesFilteredRows",
     "a join indexes the rows a filter keeps of a wide table read in key order",
     [](bool On) { SKNJoinIndexesFilteredRows.store(On); },
     [] { return SKNJoinFilteredRowsIndexed.load(); }},
    {"JoinReadsFilteredSideInStoredOrder",
     "a join reads a filtered wide table as stored and seeks its partners by a unique index",
     [](bool On) { SKNJoinReadsFilteredSideInStoredOrder.store(On); },
     [] { return SKNJoinFilteredSideInStoredOrderRuns; }},
    {"JoinWeighsFilteredSideBySample",
     "a join weighs the rows a filter keeps of a wide table from a sample of its records",
     [](bool On) { SKNJoinWeighsFilteredSideBySample.store(On); },
     [] { return SKNJoinFilteredSideWeighedBySampleRuns; }},
    {"JoinIndexesSmallTable",
     "a join of a join with a small unindexed table indexes the table and seeks it",
     [](bool On) { SKNJoinIndexesSmallTable.store(On); },
     [] { return SKNJoinSmallTablesIndexed.load(); }},
    {"JoinInnerCache", "a join seeking a unique inner index keeps what each key found",
     [](bool On) { SKNJoinInnerCache.store(On); }, [] { return SKNJoinInnerCacheRuns; }},
    {"JoinInnerCacheLooksAhead", "the cache asks for the slots of keys some steps on",
     [](bool On) { SKNJoinInnerCacheLooksAhead.store(On); },
     [] { return SKNJoinInnerCacheLooksAheadRuns; }},
    {"AggregatesKeepJoins", "aggregates over a join keep the join for the next run",
     [](bool On) { SKNAggregatesKeepJoins.store(On); }, [] { return SKNAggregatesKeepJoinsRuns; }},
    {"AggregatesReadRecords", "an aggregate reads its column straight from the stored record",
     [](bool On) { SKNAggregatesReadRecords.store(On); },
     [] { return SKNAggregatesReadRecordsRuns; }},
    {"MinMaxFromIndexEnds", "MIN or MAX of an indexed column is read from the index's end",
     [](bool On) { SKNMinMaxFromIndexEnds.store(On); },
     [] { return SKNMinMaxFromIndexEndsRuns.load(); }},
    {"ViewIndexDefsReadAgain",
     "a kept live result reads the index definitions again once its order's index is gone",
     [](bool On) { SKNViewIndexDefsReadAgain.store(On); },
     [] { return SKNViewIndexDefsReadAgainRuns.load(); }},
    {"MinMaxFromIndexEntries", "such an end is read from the index's entries, the table unmoved",
     [](bool On) { SKNMinMaxFromIndexEntries.store(On); },
     [] { return SKNMinMaxFromIndexEntriesRuns.load(); }},
    {"GroupKeysByBytes", "group keys of whole numbers and texts compare as bytes",
     [](bool On) { SKNGroupKeysByBytes.store(On); }, [] { return SKNGroupKeysByBytesRuns; }},
    {"GroupsGathered", "a table's groups are gathered in memory, with no sorted copy",
     [](bool On) { SKNGroupsGathered.store(On); }, [] { return SKNGroupsGatheredRuns; }},
    {"GroupsGatheredOverJoins", "the groups of a join of two tables are gathered from the tables",
     [](bool On) { SKNGroupsGatheredOverJoins.store(On); },
     [] { return SKNGroupsGatheredOverJoinsRuns.load(); }},
    {"JoinKeysHashed", "such a gathering finds the sums of a join key by its hashed bytes",
     [](bool On) { SKNJoinKeysHashed.store(On); }, [] { return SKNJoinKeysHashedRuns.load(); }},
    {"JoinKeysFromIndexEntries",
     "such a gathering reads the other table's join keys from an index's entries",
     [](bool On) { SKNJoinKeysFromIndexEntries.store(On); },
     [] { return SKNJoinKeysFromIndexEntriesRuns; }},
    {"ExistsFromValuesReadOnce",
     "EXISTS tied to the outer row by one column's equality is answered from its values read once",
     SKNSetExistsFromValuesReadOnce, SKNExistsFromValuesReadOnceRuns},
    {"YearRowsFromIndexEntries",
     "such a gathering reads only the summed table's records of the year its rows must hold",
     [](bool On) { SKNYearRowsFromIndexEntries.store(On); },
     [] { return SKNYearRowsFromIndexEntriesRuns; }},
    {"SummedKeysFromIndexEntries",
     "such a gathering that only counts reads the summed table's join keys from an index's entries",
     [](bool On) { SKNSummedKeysFromIndexEntries.store(On); },
     [] { return SKNSummedKeysFromIndexEntriesRuns; }},
    {"GroupColumnsFromIndexEntries",
     "such a gathering reads the other table's group columns from index entries with its keys",
     [](bool On) { SKNGroupColumnsFromIndexEntries.store(On); },
     [] { return SKNGroupColumnsFromIndexEntriesRuns; }},
};

}  // namespace

// Hands out the whole table in its declared order as a view over the static array, with no
// copying. The span stays valid for the program's life and holds exactly one element per entry. A
// caller can list every name and description from it, or read every counter before and after a
// statement to see which shortcuts a run took.
std::span<const TSKNFastPath> SKNFastPaths() { return FastPaths; }

// Finds an entry by its exact name, compared byte for byte, so case matters and nothing is
// trimmed. For example, "JoinInnerCache" yields the entry whose setter stores into
// SKNJoinInnerCache, while "joininnercache" finds nothing. The returned pointer points into the
// static table, so it never needs freeing and stays valid for as long as the program runs.
const TSKNFastPath* SKNFindFastPath(std::string_view Name) {
    // A walk from the top, which stops at the first entry whose name matches. With two entries of
    // one name, the later one could never be found here, so a new entry needs a name that no other
    // entry uses. The names now in the table are all distinct.
    for (const TSKNFastPath& Path : FastPaths)
        if (Name == Path.Name) return &Path;
    // An unknown name yields null, and so does an empty one, since no entry's name is empty. A
    // caller must therefore check the result before calling its setter or its counter getter;
    // nothing here reports which name was missing.
    return nullptr;
}

// Switches every shortcut together, calling each entry's setter once, in table order, with the
// same On. It resets no counter, so counts read afterwards still include the runs made before the
// switch. A caller comparing runs must read each counter before and after, rather than expect
// zeros.
void SKNSetEveryFastPath(bool On) {
    // Each setter gets On as given, except KeysRepeatReadAtOpen, whose wrapper inverts it. After
    // SKNSetEveryFastPath(false), that entry's module setter has therefore been given true, and
    // after SKNSetEveryFastPath(true) it has been given false. A caller who wants one shortcut to
    // differ from the rest calls this first, then that entry's setter through SKNFindFastPath.
    for (const TSKNFastPath& Path : FastPaths) Path.Set(On);
}
