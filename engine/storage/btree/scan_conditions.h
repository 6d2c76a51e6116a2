// Index scan conditions and a cursor's index position cache. A search gathers its key
// conditions and filter expressions in one condition array; the expressions add key
// conditions of their own, conditions on one index are merged into one range, a start and an
// end condition are chosen, and the expression parts the range serves are taken out of their
// expressions for the time of the scan and given back afterwards.
// A chosen range never pairs two bounds on the same side; a condition made from an expression
// that the scan does not use never stays in the array; a node is given back to its expression
// only when it was taken out of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/keys.h"
#include "engine/storage/core/containers.h"

class TSKNExpression;
class TSKNExprNode;
class TSKNFieldDefs;
class TSKNIndexDef;
class TSKNIndexDefs;

// Whether a walk through an index keeps its place (true, the default): the position cache
// keeps the position before the last one too, a table search steps on from the cursor's cached
// position, and a step from a record whose position the cache holds for the table's present
// state does not read that record again first. False finds each position by searching the
// index and re-reads the record stepped from, the way to check that both give the same rows.
extern std::atomic<bool> SKNIndexWalkKeepsPlace;
// How many walks stepped on from the cursor's cached position (engine/sql/fast_paths.h).
extern constinit thread_local int64_t SKNIndexWalkKeepsPlaceRuns;

// Whether a step through a key range of the cursor's own index goes on from where the last
// step stood (true, the default), while the table stands as it did then, the step is from the
// record that step found, in the same direction, and the range's keys are the same: no search
// for the range's start, its end or the record's entry. False searches for them at each step.
extern std::atomic<bool> SKNRangeStepsKeepPlace;
// How many steps went on so.
extern constinit thread_local int64_t SKNRangeStepsKeepPlaceRuns;

// Whether a table search leaves in place a filter expression that is one node the chosen range
// serves exactly (on by default): it is marked served and no longer tested, rather than taken
// out of its expression for the scan and given back after it. Off, it is taken out and given
// back; the tests compare the two.
void SKNSetServedExpressionsStayInPlace(bool Value);
bool SKNServedExpressionsStayInPlace();

// Whether the merge of a search's key conditions on one index moves each condition it keeps into
// the merged list (on by default) rather than copying it there; how many merges moved them.
// The tests compare the two.
void SKNSetKeyConditionsMergedInPlace(bool Value);
extern constinit thread_local int64_t SKNKeyConditionsMergedInPlaceRuns;

// Whether a table search keeps its conditions whole on the cursor where the next search of the
// same kind may take them with new key values (on by default; see TSKNKeptScanConditions). Off,
// every search makes its conditions anew; the tests compare the two.
void SKNSetSearchConditionsKept(bool Value);
bool SKNSearchConditionsKept();

// A copy of the data area of the record page a walk in physical order last read, with what the
// page's image was read under: the record store that made it, the stamp of its page store's
// lists, the table state and the session. The record store fills it and alone decides whether it
// still shows the page as the session would read it now; PageNo -1 holds no copy. The buffer is
// kept when the copy is forgotten, so a walk takes memory for it once.
struct TSKNRecordPageCopy {
    const void* Store = nullptr;
    uint64_t StoreSerial = 0;
    uint64_t PageListStamp = 0;
    int32_t TableState = 0;
    int32_t SessionID = 0;
    int32_t PageNo = -1;
    std::vector<uint8_t> Data;
};

// Where record RecordID stood in index IndexID while the table had the state TableState.
// Empty (IndexID and TableState -1) until the first read through an index remembers one.
// The position remembered before it, of another record, is kept too: a walk that goes back to
// a record it read a step earlier (a join returning to the start of a run of equal keys) finds
// its place again without a search of the index.
class TSKNIndexPositionCache {
public:
    TSKNIndexPositionCache() = default;
    TSKNIndexPositionCache(const TSKNIndexPositionCache&) = delete;
    TSKNIndexPositionCache& operator=(const TSKNIndexPositionCache&) = delete;

    bool IsEmpty() const { return IndexID == -1; }
    // The position may be used only when index, record and table state all match; an empty
    // cache never matches.
    bool Matches(int32_t aIndexID, const TSKNPageItemID& aRecordID, int32_t aTableState) const;
    // Copies into Found the position of the record the last or the earlier entry holds, where
    // it matches as Matches would; false (Found untouched) where neither does.
    bool Recall(int32_t aIndexID, const TSKNPageItemID& aRecordID, int32_t aTableState,
                TSKNKeyPath& Found) const;
    // Whether Recall would find the record: it was read at this table state, and so is stored
    // as it was then.
    bool Holds(int32_t aIndexID, const TSKNPageItemID& aRecordID, int32_t aTableState) const;
    // The position remembered for the index while the table is in the state it was in then,
    // whatever record it was taken for; nullptr otherwise.
    const TSKNKeyPath* PositionIn(int32_t aIndexID, int32_t aTableState) const;
    // The entry before becomes the earlier one, unless it was taken for the same record.
    void Remember(int32_t aIndexID, const TSKNPageItemID& aRecordID, int32_t aTableState,
                  const TSKNKeyPath& aPosition);
    void Clear();

    TSKNKeyPath Position;
    int32_t IndexID = -1;
    TSKNPageItemID RecordID;
    int32_t TableState = -1;
    // Where a seek by key writes the position it finds, before Remember takes it: a path kept
    // with the cache, so that a seek neither makes nor clears one of its own. It holds nothing
    // of meaning between two seeks.
    TSKNKeyPath Sought;
    // The record page a walk of the table in physical order stands on (Clear forgets it too).
    TSKNRecordPageCopy PageCopy;
    // Where the last step through a key range of the cursor's index stood, and the range it
    // walked (see SKNRangeStepsKeepPlace); Clear forgets it too.
    struct TRangeWalk {
        bool Valid = false;
        int32_t IndexID = -1;
        int32_t TableState = -1;
        // The table's index definitions' change stamp: an index made again takes other pages.
        uint64_t DefsStamp = 0;
        TSKNPageItemID RecordID;
        bool GoForward = true;
        // Each condition's kind, key field count, comparison and key bytes.
        std::vector<uint8_t> Range;
        TSKNKeyPath Position;
        TSKNKeyPath EndPosition;
        bool HasEndPosition = false;
        bool EndPending = false;
    } RangeWalk;

private:
    bool EarlierMatches(int32_t aIndexID, const TSKNPageItemID& aRecordID,
                        int32_t aTableState) const;
    TSKNKeyPath FEarlierPosition;
    int32_t FEarlierIndexID = -1;
    TSKNPageItemID FEarlierRecordID;
    int32_t FEarlierTableState = -1;
};

// Whether a record whose key compares with a condition's key as Comparison (negative, 0,
// positive) passes the condition; scNone never passes.
bool SearchConditionHolds(TSKNSearchCondition Condition, int32_t Comparison);

// One key condition on one index, or one filter expression.
class TSKNScanSearchCondition {
public:
    // No key buffer, IndexID -1, no expression. With ExternalKeyRecordBuffer the key buffer
    // that is set belongs to the caller and is never freed here.
    explicit TSKNScanSearchCondition(bool ExternalKeyRecordBuffer = false);
    ~TSKNScanSearchCondition();
    TSKNScanSearchCondition(const TSKNScanSearchCondition&) = delete;
    TSKNScanSearchCondition& operator=(const TSKNScanSearchCondition&) = delete;

    // Gives an owned key buffer back to GlobalMemoryManager; an external one is only dropped.
    void ClearKeyRecordBuffer();
    // Takes a key buffer of GlobalMemoryManager (owned) of Size bytes.
    void SetOwnedKeyRecordBuffer(uint8_t* Buffer, int32_t Size);
    // An owned key buffer of Size zero bytes, as GlobalMemoryManager's AllocMem gives one: the
    // buffer Reset put aside when it has that size, else a new one.
    void UseZeroedKeyBuffer(int32_t Size);
    // Copies everything; the key buffer becomes an owned copy of the source's bytes.
    void Assign(const TSKNScanSearchCondition& Source);
    // Back to what a new condition is (no key buffer, IndexID -1, no expression, empty lists);
    // an owned key buffer is put aside for UseZeroedKeyBuffer and the lists keep their room,
    // so that a condition used again allocates nothing for them.
    void Reset();
    // Records that Node of Expression contributed a key value.
    void AddParentNode(TSKNExpression* aExpression, TSKNExprNode* Node);
    bool IsKeyCondition() const { return Expression == nullptr; }
    bool IsExternalKeyRecordBuffer() const { return FExternalKeyRecordBuffer; }

    TSKNExpression* Expression = nullptr;
    TSKNSearchCondition Condition = scNone;
    uint8_t* KeyRecordBuffer = nullptr;
    int32_t KeyRecordBufferSize = 0;
    int32_t KeyFieldCount = 0;
    int32_t IndexID = -1;
    bool CreatedFromExpression = false;
    std::vector<TSKNExpression*> ParentExpressions;
    std::vector<TSKNExprNode*> ParentExpressionNodes;
    bool PartialCompare = false;
    // The nodes of a bound from below whose key test lets null keys through where the nodes
    // refuse them (three-valued logic): they stay to be tested on every record, unless the
    // range's other end keeps null keys out (see LendNullPassingEnds).
    std::vector<TSKNExpression*> NullPassingExpressions;
    std::vector<TSKNExprNode*> NullPassingNodes;
    // The key test refuses a null first key column (a bound from above of a value, an
    // equality with a value, IS NOT NULL).
    bool RefusesNullKeys = false;
    // The expression's whole tree is one node the chosen range serves exactly: it stays in
    // place for the scan and is tested no more (see TSKNExtractedScanConditions).
    bool ServedInPlace = false;

private:
    // The put-aside buffer of the given size, taken out of its place; nullptr when there is
    // none of that size.
    uint8_t* TakeSpareKeyBuffer(int32_t Size);

    bool FExternalKeyRecordBuffer = false;
    // An owned key buffer Reset put aside, never shown as KeyRecordBuffer.
    uint8_t* FSpareKeyBuffer = nullptr;
    int32_t FSpareKeyBufferSize = 0;
};

// The conditions of a cursor's last search kept whole, with what they were made for, so that
// the next search of the same kind (a kept statement run again with new values) takes them and
// has only their key values written anew (see TTableSearch). While a search holds them they
// are InUse, and a search made within it makes its own.
struct TSKNKeptScanConditions {
    bool Valid = false;
    bool InUse = false;
    std::vector<std::unique_ptr<TSKNScanSearchCondition>> Items;
    // The cursor's SQL filter they were made from, and the count of its settings then.
    const TSKNExpression* Filter = nullptr;
    uint64_t FilterStamp = 0;
    // The cursor's kept choice of scan they were chosen by, and the chosen numbers among them.
    uint64_t ChoiceStamp = 0;
    int32_t ScanConditionNo = -1;
    int32_t ScanEndConditionNo = -1;
    // The filter's kept offers whose keys served (KeptIndexOffersServed).
    uint64_t Served = 0;
    // How many searches took them, here and in all (for tests).
    int64_t Uses = 0;
    static inline std::atomic<int64_t> UsesInAll{0};

    // Kept for the next steps of the cursor's view rather than for a run again: the filter's
    // values are those of the search that made them, which a later step of the same view
    // searches with too, so they are taken as they stand, key values and all. They hold while
    // the view and the table's indexes are those they were made for (the stamps below) and
    // until the view starts again from either end, which makes them anew.
    bool ForViewSteps = false;
    uint64_t RangeStamp = 0;
    uint64_t IndexDefsStamp = 0;
    int32_t CursorIndexID = -1;
    bool GoForward = true;
    int64_t TableRecordCount = 0;
    // Off, every step of a view makes its conditions anew (for tests comparing both ways).
    static inline std::atomic<bool> KeepForViewSteps{true};
    // How many steps of every cursor's view took the conditions kept for it.
    static inline thread_local int64_t ViewStepUsesInAll = 0;
};

// Conditions a cursor's searches leave behind for its next ones: a statement run again and
// again with new values (a kept statement, a subquery run for every outer row) searches with
// conditions of the same kinds, and refilling the ones of the search before costs less than
// making and freeing them, their key buffers and lists, every time. A condition taken is as a
// new one is; only its put-aside key buffer and its lists' room come from the search before.
// The cursor's implementation owns it; one cursor is searched by one thread at a time.
class TSKNScanConditionSpares {
public:
    // Room for MaxKept is made at once: giving back, which an array's destructor does, then
    // never allocates.
    TSKNScanConditionSpares() { FItems.reserve(MaxKept); }
    TSKNScanConditionSpares(const TSKNScanConditionSpares&) = delete;
    TSKNScanConditionSpares& operator=(const TSKNScanConditionSpares&) = delete;

    // A reset condition of the spares, else a new one.
    std::unique_ptr<TSKNScanSearchCondition> Take();
    // Resets the condition and keeps it, up to MaxKept; past them it is freed.
    void GiveBack(std::unique_ptr<TSKNScanSearchCondition> Condition);
    // The room of a condition array's list, empty; given back by GiveBackList.
    std::vector<std::unique_ptr<TSKNScanSearchCondition>> TakeList();
    void GiveBackList(std::vector<std::unique_ptr<TSKNScanSearchCondition>>&& List);
    size_t Count() const { return FItems.size(); }
    // Gives back what Kept holds; it is no longer valid.
    void ForgetKept();

    // Off, searches make and free their conditions as they did before spares were kept (for
    // tests comparing both ways).
    static inline std::atomic<bool> Enabled{true};
    // How many searches took their conditions from a cursor's spares.
    static inline thread_local int64_t SearchesServed = 0;
    static constexpr size_t MaxKept = 16;
    // The conditions of the last search, kept whole (with the spares: the same cursor's).
    TSKNKeptScanConditions Kept;

private:
    std::vector<std::unique_ptr<TSKNScanSearchCondition>> FItems;
    std::vector<std::unique_ptr<TSKNScanSearchCondition>> FList;
};

// What merging and choosing key conditions ask of the table a search runs on: the key order
// of its indexes and the costs of the ways to scan it. The table object implements it.
class TSKNScanSearchPlanner {
public:
    virtual ~TSKNScanSearchPlanner() = default;
    // The keys of two key conditions of index IndexID compared over their first FieldCount
    // columns, with the columns' order and case settings: negative, 0 or positive.
    virtual int32_t CompareConditionKeys(int32_t IndexID, const uint8_t* Key1, const uint8_t* Key2,
                                         int32_t FieldCount) = 0;
    // Pages read by an index scan from condition StartNo to EndNo (EndNo = StartNo for one).
    virtual double EstimateIndexScanCost(int32_t StartNo, int32_t EndNo) = 0;
    // Pages read by a scan without index; negative when it is not to be weighed.
    virtual double EstimateFullScanCost() = 0;
};

// The chosen scan: start and end condition numbers, -1 for none.
struct TSKNScanChoice {
    int32_t ScanConditionNo = -1;
    int32_t ScanEndConditionNo = -1;
};

// What the choice of a scan needs to know of the search besides its conditions.
struct TSKNScanChoiceInput {
    const TSKNIndexDefs* IndexDefs = nullptr;
    const TSKNFieldDefs* FieldDefs = nullptr;
    // The index of the cursor's order; -1 for none.
    int32_t CursorIndexID = -1;
    int64_t TableRecordCount = 0;
    bool GoForward = true;
};

class TSKNScanSearchConditionArray {
public:
    // With Spares the conditions made through NewCondition, and every condition the array
    // drops or holds when it goes, come from and go back to them; Spares outlives the array.
    explicit TSKNScanSearchConditionArray(TSKNScanConditionSpares* Spares = nullptr);
    ~TSKNScanSearchConditionArray();
    TSKNScanSearchConditionArray(const TSKNScanSearchConditionArray&) = delete;
    TSKNScanSearchConditionArray& operator=(const TSKNScanSearchConditionArray&) = delete;

    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // REQUIRES: 0 <= ItemNo < Count().
    TSKNScanSearchCondition& Item(int32_t ItemNo) const {
        return *Items[static_cast<size_t>(ItemNo)];
    }

    // A condition as a new one is, of the spares when the array has them.
    std::unique_ptr<TSKNScanSearchCondition> NewCondition();
    // Takes the conditions Kept holds as its own. REQUIRES: the array holds none, Kept is valid
    // and not in use. Kept is in use, not valid, until the array goes and they go back to it,
    // valid again, unless Clear is called first.
    void TakeKept(TSKNKeptScanConditions& Kept);
    // When the array goes, its conditions go to Kept, valid, rather than back to the spares.
    // REQUIRES: Kept holds none and is not in use.
    void KeepIn(TSKNKeptScanConditions& Kept);
    // Gives every condition back (to the spares, or frees it); none is kept.
    void Clear();
    // Frees the condition and closes the gap: 10413 for a number outside the array, 10414 for
    // an empty slot.
    void Delete(int32_t ItemNo);
    // Appends a condition that holds only the expression (not owned).
    void AddExpression(TSKNExpression* Expression);
    // Appends a copy of the condition; 10388 for one with neither an expression nor an index.
    void AddCondition(const TSKNScanSearchCondition& ScanSearchCondition);
    // Appends the condition itself (its key buffer copied only when it was lent).
    void AddCondition(std::unique_ptr<TSKNScanSearchCondition> ScanSearchCondition);

    // Every expression adds the key conditions it can serve for IndexDefs; then every key
    // condition is offered to the expressions, in order, to cover further index columns.
    void CreateIndexScanConditionsFromExpressions(const TSKNIndexDefs& IndexDefs,
                                                  int32_t SessionID);
    // Only for an index of two or more columns: offers condition ItemNo to the expressions
    // until a whole pass adds no column.
    void ExtendIndexScanConditionFromExpressions(int32_t ItemNo, const TSKNIndexDef& IndexDef,
                                                 const std::vector<TSKNExpression*>& Expressions);

    // Merges the key conditions of each index into as few as can stand for them, drops
    // duplicates and keeps the expressions after them. False when some index's conditions
    // contradict each other: then no record passes and the array is left as it was.
    bool OptimizeScanConditions(TSKNScanSearchPlanner& Planner);
    // The index range to scan, or none (-1, -1) when a full scan costs less.
    TSKNScanChoice ChooseScanConditions(TSKNScanSearchPlanner& Planner,
                                        const TSKNScanChoiceInput& Input) const;
    // Whether anything but conditions StartNo and EndNo remains to be tested on a record.
    bool HasResidualConditions(int32_t StartNo, int32_t EndNo, bool HasRecordFilter) const;

    // Deletes every condition made from an expression that is not chosen; the chosen numbers
    // follow their conditions.
    void RemoveUnusedConditionsCreatedFromExpressions(int32_t& ScanConditionNo,
                                                      int32_t& ScanEndConditionNo);
    // The expressions take out the nodes the chosen conditions were made from; an expression
    // marked ServedInPlace is left as it is.
    void ExtractChosenConditionsFromExpressions(int32_t ScanConditionNo,
                                                int32_t ScanEndConditionNo);
    // Marks ServedInPlace every expression whose root is a node of a chosen condition;
    // answers whether one was.
    bool MarkExpressionsServedInPlace(int32_t ScanConditionNo, int32_t ScanEndConditionNo);
    // Takes every ServedInPlace mark off.
    void ClearServedInPlace();
    // A chosen range whose one end keeps null keys out holds no null key: the other end's
    // nodes that only let null keys through are lent to the scan with its own.
    void LendNullPassingEnds(const TSKNScanChoice& Choice);
    // The expressions take back the nodes they gave out, in the recorded order (a node that is
    // its expression's root was never out).
    void ReturnExtractedConditionsToExpressions(int32_t ScanConditionNo,
                                                int32_t ScanEndConditionNo);

private:
    bool IsValidItemNo(int32_t ItemNo) const { return ItemNo >= 0 && ItemNo < Count(); }
    // A quick choice: an equality that finds at most one record by its index.
    int32_t FindSingleRecordEquality(const TSKNScanChoiceInput& Input) const;

    TSKNScanConditionSpares* FSpares = nullptr;
    TSKNKeptScanConditions* FKeepIn = nullptr;
    std::vector<std::unique_ptr<TSKNScanSearchCondition>> Items;
};

// Takes the chosen conditions' nodes out of their expressions and gives them back when it
// goes, whatever happened in between. With LeaveServedInPlace an expression that is nothing but
// a node a chosen condition serves (its root) is marked ServedInPlace instead, for as long as
// the object lives: its tree is the same whole either way, and a scan tests it no more in both.
class TSKNExtractedScanConditions {
public:
    TSKNExtractedScanConditions(TSKNScanSearchConditionArray& Conditions,
                                const TSKNScanChoice& Choice, bool LeaveServedInPlace = false);
    ~TSKNExtractedScanConditions();
    TSKNExtractedScanConditions(const TSKNExtractedScanConditions&) = delete;
    TSKNExtractedScanConditions& operator=(const TSKNExtractedScanConditions&) = delete;

    // Expressions left in place so far, over all objects (for tests).
    static inline std::atomic<int64_t> LeftInPlace{0};

private:
    TSKNScanSearchConditionArray& FConditions;
    TSKNScanChoice FChoice;
    bool FLeftInPlace = false;
};

// How two key conditions on one index combine (the outcome of comparing A, already kept,
// with B, incoming; Comparison orders A's key against B's over the smaller key count).
enum class TSKNConditionMerge : uint8_t {
    Contradiction,  // no record passes both
    KeepA,
    TakeB,
    Fewer,        // the one with fewer key columns (A on a tie)
    More,         // the one with more key columns (A on a tie)
    MoreAsEqual,  // as More, the result an equality
    Both          // both stay
};
TSKNConditionMerge MergeScanConditions(const TSKNScanSearchCondition& A,
                                       const TSKNScanSearchCondition& B, int32_t Comparison);
// Whether A and B may be compared for merging at all.
bool CanMergeScanConditions(const TSKNScanSearchCondition& A, const TSKNScanSearchCondition& B);
