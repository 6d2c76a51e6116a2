// The grouping operator: GROUP BY groups, their aggregates and HAVING. Grouping is sort-based:
// the child is ordered by the group columns and read in one pass; the child's cursor looks one
// row ahead to find where a group ends and steps back, so while a group row is copied the child
// stands on the group's last row and its group columns are the group row's. Without group
// columns all rows are one group, which yields exactly one row, also for no input. Rows whose
// group columns are all null form one group. The HAVING condition is the operator's filter;
// its aggregates run with the select list's. Where the child is the sorted copy of a stored
// table's rows, the groups are first gathered in memory from the table itself (see
// SKNGroupsGathered): each group keeps its aggregates' running states and where the table holds
// its last row, on which the table stands while the group row is copied.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/sql/expression_aggregates.h"
#include "engine/sql/join_operator.h"
#include "engine/sql/key_bytes_table.h"
#include "engine/sql/relational_operator.h"

// Whether aggregates over all rows of a join keep the join as first built for their next run
// (true, the default); false builds such a statement anew each run, the way to check that both
// give the same rows.
extern std::atomic<bool> SKNAggregatesKeepJoins;
// How many joins kept so (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNAggregatesKeepJoinsRuns;
// Whether an aggregate over a column reads it straight from the record of the stored table
// that holds it (true, the default); false reads it through the links of the operators
// between, the way to check that both give the same results.
extern std::atomic<bool> SKNAggregatesReadRecords;
// How many aggregates planned to read so (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNAggregatesReadRecordsRuns;

// Whether MIN and MAX over all rows of one stored table, with no WHERE, read the first or last
// value of an index that leads with the column instead of every row (true, the default), where
// that index orders the column's values as MIN and MAX compare them; false reads every row,
// the way to check that both give the same results. SKNMinMaxFromIndexEndsRuns counts the runs
// so answered.
extern std::atomic<bool> SKNMinMaxFromIndexEnds;
extern std::atomic<int64_t> SKNMinMaxFromIndexEndsRuns;
// Whether such an end is read from the index's entries, the table's records, index and position
// left as they are (true, the default); false moves the table to the index's first or last
// record and reads the record. SKNMinMaxFromIndexEntriesRuns counts the runs whose every end
// was so read.
extern std::atomic<bool> SKNMinMaxFromIndexEntries;
extern std::atomic<int64_t> SKNMinMaxFromIndexEntriesRuns;

// Whether a group column the child stores as a whole number or a text is first compared by its
// stored bytes against the group's first row (true, the default): equal bytes of two values,
// neither null, are equal values, and other bytes are compared as values. False compares every
// key as a value, the way to check that both give the same groups.
extern std::atomic<bool> SKNGroupKeysByBytes;
// How many groupings that compared keys so (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNGroupKeysByBytesRuns;

// The least bytes of records from which a table of the "MEMORY" database without an index for
// the group columns is grouped from a sorted copy of the rows the WHERE kept, as a table in a
// file is: a smaller table is indexed for the groups and read in key order, which costs little
// while the processor's caches hold its records; a larger one would be read a cache miss a
// record. 0 copies every such table, a negative value none (the way to check that both give
// the same groups).
inline constexpr int64_t SKNGroupsInMemoryCopyBytesDefault = int64_t{4} << 20;
extern std::atomic<int64_t> SKNGroupsInMemoryCopyBytes;

// Whether the groups a sorted copy of a stored table's rows would give are first gathered in
// memory (true, the default): the table's rows are read once in stored order, each aggregated
// straight into its group, found in an ordered map by the comparison the sorted reading uses
// between neighbours, and the groups come out in that order. Past SKNGroupsGatheredLimit groups
// (or for a group column that is neither a whole number nor a text) the gathering is dropped
// and the operator groups the sorted copy from its first row. False always groups the sorted
// copy, the way to check that both give the same rows.
extern std::atomic<bool> SKNGroupsGathered;
// How many runs answered so (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNGroupsGatheredRuns;
// The most groups gathered in memory before the operator falls back to the sorted copy.
inline constexpr int64_t SKNGroupsGatheredLimitDefault = 10000;
extern std::atomic<int64_t> SKNGroupsGatheredLimit;

// Whether the groups of an inner join of two stored tables on key columns are gathered in
// memory (true, the default), each table read once in the order its rows are stored: the rows
// of the table every aggregate reads are first summed up per join key (and per group column of
// theirs), and each row of the other table adds the sums of its key to its group, as a sorted
// copy of the join's rows would give them. Where the statement does not fit (another join,
// a condition over both tables, an aggregate over the other table's columns or that cannot be
// summed up so, a group column neither a whole number nor a text, keys of two types) or the
// sums or groups grow past their bounds, the join runs and its copy is grouped. False always
// groups the join's copy, the way to check that both give the same rows.
// SKNGroupsGatheredOverJoinsRuns counts the runs so answered.
extern std::atomic<bool> SKNGroupsGatheredOverJoins;
extern std::atomic<int64_t> SKNGroupsGatheredOverJoinsRuns;
// The most join keys summed up before the operator falls back to the join's copy.
inline constexpr int64_t SKNJoinKeySumsLimit = 100000;
// Whether such a gathering finds the sums of a join key by the key's bytes, hashed (true, the
// default), while every key is a whole number or a text of ASCII letters and digits alone and
// the collation tells every two such letters or digits apart (so two such texts are equal keys
// only where their characters are the same); any other text is looked up in the ordered map by
// the collation, as every key is with false (the way to check that both give the same rows).
// SKNJoinKeysHashedRuns counts the gatherings that found every summed key by its hash.
extern std::atomic<bool> SKNJoinKeysHashed;
extern std::atomic<int64_t> SKNJoinKeysHashedRuns;
// Whether such a gathering reads the other table's join keys from the entries of an index of
// that table holding them (true, the default), without reading its records, where no group
// column is that table's, nothing narrows its rows and the index holds every record. False
// reads each of its records, the way to check that both give the same rows.
// SKNJoinKeysFromIndexEntriesRuns counts the gatherings whose other table was read so.
extern std::atomic<bool> SKNJoinKeysFromIndexEntries;
extern constinit thread_local int64_t SKNJoinKeysFromIndexEntriesRuns;
// Whether such a gathering, where the summed table's rows must hold one year in a date column
// (a condition "EXTRACT(YEAR FROM column) = year", or a computed column so made equal to a
// whole number or a text of digits), reads only the records an index's entries give that year,
// in the order they are stored (true, the default), the whole condition still tested on each.
// False reads every record of the table. SKNYearRowsFromIndexEntriesRuns counts the gatherings
// whose summed table was read so.
extern std::atomic<bool> SKNYearRowsFromIndexEntries;
extern constinit thread_local int64_t SKNYearRowsFromIndexEntriesRuns;
// Whether such a gathering, where the summed table's rows must hold in one column a date or a
// whole number at or above a constant (and maybe below another) and an index leads with that
// column, reads only the records the index's entries give in that range, each bound widened by
// one, in the order they are stored (true, the default), the whole condition still tested on
// each: no page is read twice for two of its records, as in the order of the index. The index
// is walked from its end nearer the range and no further than the range. A range over more
// than half the span of the index's values, or without a lower bound (which a null may meet),
// is read as before, as everything is with false.
// SKNRangeRowsFromIndexEntriesRuns counts the gatherings whose summed table was read so.
extern std::atomic<bool> SKNRangeRowsFromIndexEntries;
extern constinit thread_local int64_t SKNRangeRowsFromIndexEntriesRuns;
// Whether such a gathering, where every aggregate is a COUNT(*) and nothing but its join key is
// read from the summed table's rows (no group column of its, no condition on them), reads those
// keys from the entries of an index of that table holding them, without reading its records
// (true, the default). False reads each of its records, the way to check that both give the
// same rows. SKNSummedKeysFromIndexEntriesRuns counts the gatherings whose summed table was
// read so.
extern std::atomic<bool> SKNSummedKeysFromIndexEntries;
extern constinit thread_local int64_t SKNSummedKeysFromIndexEntriesRuns;
// Whether the other table's join keys are read so (SKNJoinKeysFromIndexEntries) also where some
// group columns are that table's own columns (true, the default): they are read with the keys
// from one index holding both, or else from the entries of an index holding them, paired by
// record ID with the keys of another. A group whose value read so differs in its bytes from
// one read before (texts the collation does not tell apart) drops the gathering. False reads
// the records of a table that gives a group column. SKNGroupColumnsFromIndexEntriesRuns counts
// the gatherings whose other table was read so.
extern std::atomic<bool> SKNGroupColumnsFromIndexEntries;
extern constinit thread_local int64_t SKNGroupColumnsFromIndexEntriesRuns;

class TSKNAOGroupBy : public TSKNAO {
public:
    // Groups Child's rows by FieldList (nullptr or empty: one group). SelectList names the
    // aliases a group item may use. 20245 for a group item that names no column. With
    // Gathers, Child is the sorted copy of a stored table's rows, made only where the groups
    // cannot be gathered from the table's rows in memory.
    // With GathersOverJoin, Child is a join whose groups may be gathered from its two tables
    // (SKNGroupsGatheredOverJoins).
    TSKNAOGroupBy(std::unique_ptr<TSKNAO> Child, const std::vector<TSKNSelectListItem>& SelectList,
                  const TSKNFields* FieldList, bool Gathers = false, bool GathersOverJoin = false);

    // With bDistinct equal group rows are shown once. 20269 for a computed item that reads a
    // column outside the group columns other than through an aggregate; 10341 for a plain item
    // that names no column, 10342 for one that is not a group column.
    void SetResultFields(std::vector<TSKNSelectListItem>& FieldRefs, bool bDistinct) override;

    // The group columns' names joined by ';'.
    const std::string& GroupByFields() const { return FGroupByFields; }

    // Aggregates over all rows of one stored table, or of a join of stored tables that keeps
    // itself (no group columns, HAVING, DISTINCT, ORDER BY or count), keep the table or join
    // operator, the links and their aggregates as first built, and run again by reading the
    // table anew (the join plans and streams its rows anew) into the one result row.
    // A kept table operator gives back its locks after the copy; its table stays open only
    // where nothing that needs it waits on it.
    void Execute(bool IsRootAO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor) override;
    bool KeepForRunAgain() override;
    bool CanRunAgain() const override { return FKeepsChildren; }
    bool ReadyToRunAgain() override;
    void LetGoOfKept() override;

protected:
    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override { return FEOF; }
    int64_t InternalGetRecordCount() override;

private:
    void AddGroupColumn(const TSKNSelectListItem& Item,
                        const std::vector<TSKNSelectListItem>& SelectList, int32_t ItemNo);
    void CheckSelectListItem(const TSKNSelectListItem& Item);
    // -1, 0 or 1 as the child's current group key orders against the remembered one.
    int CompareWithPriorKeys();
    void RememberKeys();
    // Finds the group columns that can be compared by their bytes in the child's rows.
    void FindKeyBytes();
    void InitAggregates();
    // Finds, for this run, the aggregates whose argument is a column read straight from a
    // record (after the child stands on its first row).
    void PlanAccumulation();
    void AccumulateRow();
    struct TAccumulator;
    // Accumulates Item's aggregate with its argument read straight from its record; false
    // where it is to be read through the links.
    // Into State where given, else into the node's own state.
    static bool AccumulateFromRecord(TAccumulator& Item,
                                     TSKNExprNodeAggregated::TGroupState* State = nullptr);
    // Every aggregate link is a COUNT(*) and HAVING needs no row.
    bool CountsWithoutReading() const;
    // Every aggregate a MIN or MAX of a column of the unrestricted stored table below, each
    // answered from an end of an index of the table; false (nothing read) otherwise.
    bool MinMaxFromIndexEnds();
    // The end of one accumulator's index read from its entries; false where they cannot say.
    bool MinMaxFromIndexEntries(TSKNCursor& Cursor, size_t Accumulator);
    void ReadGroup();
    void NextGrouped();
    void NextAllRows();

    // ---- Groups gathered in memory ----
    struct TGroup {
        std::unique_ptr<TSKNVariant[]> Keys;
        std::unique_ptr<TSKNExprNodeAggregated::TGroupState[]> States;
        // Where the stored table holds the group's last row so far.
        TBookmark Row;
        // Gathered over a join: where the table the aggregates read holds a row of the group
        // (Row is then the other table's).
        TBookmark SummedRow;
    };
    // Orders key rows of KeyCount values as the grouping compares them: nulls first, and
    // keys both null equal.
    struct TKeyOrder {
        int32_t KeyCount = 0;
        bool operator()(const TSKNVariant* Left, const TSKNVariant* Right) const;
    };
    // Reads every row of Rows (the stored table under the copy) into its group; false where
    // the rows cannot be so grouped or make more groups than the limit.
    bool GatherGroups(TSKNAO& Rows);
    void AccumulateIntoGroup(TSKNExprNodeAggregated::TGroupState* States);
    // Puts the gathered groups in the order the sorted copy gives them.
    void OrderGatheredGroups();
    void ShowGatheredGroup();
    // Drops the gathering, makes the sorted copy and stands on its first row.
    void FallBackToSortedCopy();

    // ---- Groups gathered over a join ----
    // The sums of the summed table's rows of one join key and one value of its group columns.
    // Each of a key's sums and the key itself lie in chunks of many (see TChunks): the sums of
    // tens of thousands of keys take a few hundred allocations, not several each.
    struct TKeySum {
        TSKNVariant* GroupKeys = nullptr;
        TSKNExprNodeAggregated::TGroupState* States = nullptr;
        // Where FSumRows holds the bookmark of a row of the sum.
        size_t RowAt = 0;
        // The key's next sum, in the order the sums were met.
        TKeySum* Next = nullptr;
    };
    struct TJoinKey {
        TSKNVariant* Keys = nullptr;
        TKeySum* FirstSum = nullptr;
        TKeySum* LastSum = nullptr;
    };
    // Items taken Count at a time, side by side, from chunks that stay where they are until
    // Clear. Taking none (a statement with no aggregate keeps no states) answers nullptr.
    template <typename T>
    class TChunks {
    public:
        T* Take(size_t Count) {
            if (Count == 0) return nullptr;
            if (FUsed + Count > FSize) {
                // Chunks of about 32 KiB, which the heap gives from the memory it holds rather
                // than from new pages of the system; each item is made by its own constructor.
                FSize = std::max(Count, std::max<size_t>(16, (size_t{32} << 10) / sizeof(T)));
                FChunks.push_back(std::make_unique_for_overwrite<T[]>(FSize));
                FUsed = 0;
            }
            T* Taken = FChunks.back().get() + FUsed;
            FUsed += Count;
            return Taken;
        }
        void Clear() {
            FChunks.clear();
            FUsed = FSize = 0;
        }

    private:
        std::vector<std::unique_ptr<T[]>> FChunks;
        size_t FUsed = 0;
        size_t FSize = 0;
    };
    // The join under this operator, or under the table expression that computes columns of
    // its rows for it (nullptr: neither).
    TSKNAOJoin* GatheredJoin() const;
    // Whether the join's shape lets its groups be gathered (its two sides stored tables, an
    // inner join on key pairs with no condition of its own, and nothing but computed columns
    // in the table expression between).
    bool JoinFitsGathering() const;
    // Follows column LinkNo of From (this operator, the table expression between or an operator
    // below) down its plain links to a stored table's column, found as
    // TSKNAOJoin::FindRecordColumn finds it; Expr is set instead where the table expression
    // computes the column.
    bool FindJoinColumn(TSKNAO& From, int32_t LinkNo, TSKNAOJoin::TRecordColumn& Column,
                        TSKNExpression*& Expr);
    // Whether every column Node reads is a column of Left's or Right's records, all of one
    // table (Summed, found where nullptr), and Node holds no subquery.
    bool ReadsOneTable(TSKNExprNode* Node, TSKNTable* Left, TSKNTable* Right, TSKNTable*& Summed);
    // Reads group column KeyNo of the current row into Value; false where it cannot be read so
    // or is neither null, a whole number nor a text.
    bool ReadJoinGroupKey(size_t KeyNo, TSKNVariant& Value);
    // Reads both tables of the join into the groups; false where the statement or its rows do
    // not fit the gathering.
    bool GatherJoinGroups();
    // Reads the summed table's rows into their join keys' sums.
    bool SumJoinKeys(TSKNAO& Rows, TSKNTable& Table);
    // The IDs, in stored order, of the summed table's records of the one year its rows must
    // hold (SKNYearRowsFromIndexEntries), as an index's entries give them; false where the
    // statement or the table does not fit, every record then read.
    bool PickRowsOfYear(TSKNAO& Rows, TSKNTable& Table, std::vector<TSKNPageItemID>& Picked);
    // The same for a range of one column (SKNRangeRowsFromIndexEntries).
    bool PickRowsInRange(TSKNAO& Rows, TSKNTable& Table, std::vector<TSKNPageItemID>& Picked);
    // The summed table's cursor where its records may be picked so; nullptr where they may not.
    static TSKNCursor* CursorToPickRows(TSKNAO& Rows, TSKNTable& Table);
    // Adds the parts of the AND of Condition (nullptr: none) to Parts.
    static void AddConditionParts(TSKNExpression* Condition, std::vector<TSKNExprNode*>& Parts);
    // What a walk through an index's entries does with a value: leaves it, takes its record,
    // or stops.
    enum class TPick { Skip, Take, Stop };
    // The IDs, in stored order, of the records whose value of Column (not null) Keep takes, as
    // the entries of an index of the table holding it give them (where OnlyIndexID is an
    // index's ID: that index alone), from the index's last entry back with Backward; false
    // where no index holds it.
    static bool PickRowsFromIndexEntries(TSKNCursor& Cursor,
                                         const TSKNAOJoin::TRecordColumn& Column,
                                         const std::function<TPick(const TSKNVariant&)>& Keep,
                                         std::vector<TSKNPageItemID>& Picked,
                                         int32_t OnlyIndexID = -1, bool Backward = false);
    // Adds the sums of each of the other table's rows' key into the row's groups.
    bool AddSumsToGroups(TSKNAO& Rows, TSKNTable& Table);
    // Adds the sums of the key of Record (the other table's record ID, its key columns read
    // from Record where given, else from the table's current row) into its groups.
    // Given, where not nullptr, holds the values of the table's group columns in their order.
    bool AddSumsOfRow(TSKNTable& Table, const uint8_t* Record, const TSKNPageItemID* ID,
                      const std::vector<size_t>& SummedAt, const TSKNVariant* Given = nullptr);
    // AddSumsToGroups over the other table's join keys read from an index's entries (see
    // SKNJoinKeysFromIndexEntries): NotRead where no index serves, before any group changed.
    enum class TIndexRead { Done, Failed, NotRead };
    TIndexRead AddSumsFromIndexEntries(TSKNAO& Rows, TSKNTable& Table,
                                       const std::vector<size_t>& SummedAt);
    // Whether the summed table's rows give the sums nothing but their join keys, which may then
    // be read from an index's entries (SKNSummedKeysFromIndexEntries).
    bool SumsNeedOnlyJoinKeys(const TSKNAO& Rows) const;
    // Calls Each for every record of Table (under Rows, which nothing may narrow) with a record
    // holding the columns Keys names, made from the entries of an index of Table that holds
    // them, and its ID: NotRead where no index serves (before any call), Failed where an index
    // cut a key on its way (unless CutToo: Each then has a null Record for such an entry) or
    // Each answered false.
    static TIndexRead ReadJoinKeysFromIndexEntries(
        const TSKNAO& Rows, TSKNTable& Table, const std::vector<TSKNAOJoin::TRecordColumn>& Keys,
        const std::function<bool(const uint8_t* Record, const TSKNPageItemID& ID)>& Each,
        bool CutToo);
    // Reads the current row's join key from Columns (the summed table's or the other's) into
    // FJoinKeyValues, each in the type its pair compares in; NullKey is set where a value is
    // null. False where a key cannot be so read.
    // Record, where given, is the record the columns are read from.
    bool ReadJoinKeys(const std::vector<TSKNAOJoin::TRecordColumn>& Columns, bool& NullKey,
                      const uint8_t* Record = nullptr);
    void FallBackToJoin();
    // Writes the join key in FJoinKeyValues into Bytes, a type and the value's own bytes per
    // column; false where a column holds a key the hash cannot take (see SKNJoinKeysHashed).
    bool PlainKeyBytes(std::string& Bytes) const;
    // The summed key the key in FJoinKeyValues meets, found by its hash where both can be, else
    // in the ordered map, filled from the hashed keys the first time it is needed; nullptr for
    // none.
    TJoinKey* FindJoinKey();
    void FillJoinKeyIndex();
    void ClearJoinKeys();
    bool FGathersOverJoin = false;
    bool FGathersOverJoinWhenRun = false;
    // The table the aggregates read (summed) and the other one.
    TSKNTable* FSummedTable = nullptr;
    TSKNTable* FOtherTable = nullptr;
    // Per join key pair, the summed table's column and the other table's.
    std::vector<TSKNAOJoin::TRecordColumn> FSummedKeys;
    std::vector<TSKNAOJoin::TRecordColumn> FOtherKeys;
    // Per key pair, the common type its two columns compare in (bftUnknown: of one type).
    std::vector<TSKNBaseFieldType> FKeyCastTypes;
    // Per group column, its column and whether it is the summed table's; the summed table's
    // group columns in their order.
    std::vector<bool> FKeySummed;
    std::vector<TSKNExpression*> FKeyExprs;
    // The filter of the table expression between, tested on the summed table's rows.
    TSKNExpression* FRowFilter = nullptr;
    std::vector<size_t> FSummedGroupColumns;
    std::vector<TJoinKey*> FJoinKeys;
    TChunks<TJoinKey> FJoinKeyItems;
    TChunks<TKeySum> FKeySumItems;
    TChunks<TSKNVariant> FKeyValues;
    TChunks<TSKNExprNodeAggregated::TGroupState> FSumStates;
    // The hashed keys' bytes (FJoinKeyHash's keys point into them) and the sums' bookmarks.
    TChunks<char> FJoinKeyText;
    std::vector<uint8_t> FSumRows;
    std::map<const TSKNVariant*, TJoinKey*, TKeyOrder> FJoinKeyIndex;
    // The summed keys by their bytes while FHashesJoinKeys; FJoinKeyIndex then holds them
    // only once FIndexHoldsJoinKeys.
    TSKNKeyBytesTable<TJoinKey> FJoinKeyHash;
    bool FHashesJoinKeys = false;
    bool FIndexHoldsJoinKeys = false;
    // Whether FindJoinKey's key was found by its bytes, which FJoinKeyBytes then holds.
    bool FJoinKeyPlain = false;
    std::string FJoinKeyBytes;
    int64_t FKeySumCount = 0;
    std::unique_ptr<TSKNVariant[]> FJoinKeyValues;
    std::unique_ptr<TSKNVariant[]> FSummedGroupValues;

    // Whether this run gathers the groups, and the parent query's the copy is made with.
    bool FGathers = false;
    bool FGathersWhenRun = false;
    TSKNAO* FParentQueryAO = nullptr;
    TSKNCursor* FParentCursor = nullptr;
    bool FShowsGathered = false;
    std::vector<std::unique_ptr<TGroup>> FGroups;
    std::map<const TSKNVariant*, TGroup*, TKeyOrder> FGroupIndex;
    // Group columns that are all whole numbers read from the stored record find their group by
    // their values, hashed: the order comes only with the groups shown.
    static constexpr size_t WholeKeysMost = 4;
    struct TWholeKeys {
        int64_t Numbers[WholeKeysMost] = {};
        uint32_t Nulls = 0;
        bool operator==(const TWholeKeys& Other) const;
    };
    struct TWholeKeysHash {
        size_t operator()(const TWholeKeys& Keys) const;
    };
    std::unordered_map<TWholeKeys, TGroup*, TWholeKeysHash> FWholeIndex;
    // Reads the row's whole-number keys from their records; false where one cannot be so read.
    bool ReadWholeKeys(TWholeKeys& Keys) const;
    // Finds or makes the group of the row's keys (read into FRowKeys); nullptr past the limit.
    TGroup* GroupOfRowKeys(TSKNTable& Table, bool Indexed);
    // The groups in key order, as they come out, and the next one to come.
    std::vector<TGroup*> FGroupOrder;
    size_t FNextGroup = 0;
    std::unique_ptr<TSKNVariant[]> FRowKeys;
    // Every aggregate node of the select list and HAVING; each group holds a state for each.
    std::vector<TSKNExprNodeAggregated*> FGroupNodes;

    bool FFirstTimeCalled = false;
    bool FAllFields = false;
    TSKNIntegerArray FFields{0, 16, 16};
    bool FEOF = false;
    std::string FGroupByFields;
    std::vector<std::unique_ptr<TSKNVariant>> FPriorKeys;
    TSKNVariant FKeyValue;
    // Per group column, its field in the child's result table where its bytes are compared
    // (-1: compared as a value only); the table and a copy of the group's first record.
    std::vector<int32_t> FKeyByteFields;
    TSKNDataSet* FKeyRows = nullptr;
    std::vector<uint8_t> FPriorRecord;
    // The links as built, before the copy pointed them at its result table (their
    // expressions are kept apart, in FKeptLinkExprs).
    std::vector<TSKNFieldLink> FBuiltLinks;
    // The aggregates of the links in link order, as PlanAccumulation found them: Node is set
    // where the argument is read straight from Column's record into Argument, or (with
    // WholeNumbers, a count or sum of an integer column) counted or added as it lies there.
    struct TAccumulator {
        TSKNExpression* Expr = nullptr;
        TSKNExprNodeAggregated* Node = nullptr;
        TSKNAOJoin::TRecordColumn Column;
        std::unique_ptr<TSKNVariant> Argument;
        bool WholeNumbers = false;
    };
    std::vector<TAccumulator> FAccumulators;
    // Per accumulator, for MinMaxFromIndexEnds: the index read and whether from its last key.
    struct TIndexEnd {
        std::string IndexName;
        int32_t IndexID = -1;
        bool FromLast = false;
    };
    std::vector<TIndexEnd> FIndexEnds;
    // The index definitions' source stamp and the table FIndexEnds were found for; 0: none.
    uint64_t FIndexEndsStamp = 0;
    const void* FIndexEndsTable = nullptr;
    // False where the last MinMaxFromIndexEnds read every end from index entries, the table
    // not moved.
    bool FIndexEndsMovedTable = true;
    // Per node of FGroupNodes, where its argument is read straight from a record (Node set).
    std::vector<TAccumulator> FGroupAggregates;
    // Per group column, where a gathering reads it straight from the stored table's record
    // (Dataset nullptr: through the links).
    std::vector<TSKNAOJoin::TRecordColumn> FKeyColumns;
    // Finds the stored table's column that column LinkNo of From (this operator or the copy,
    // while the copy is not made) reads, as TSKNAOJoin::FindRecordColumn.
    bool FindGatheredColumn(TSKNAO& From, int32_t LinkNo, TSKNAOJoin::TRecordColumn& Column);
    // Plans Item for Node: its argument read straight from a record where it can be.
    void PlanAccumulator(TAccumulator& Item, TSKNExprNodeAggregated* Node, bool FromRecords);
};
