// Index scan conditions: the condition array, merging conditions of one index, choosing the
// range to scan, and lending expression nodes to the chosen range.

#include "engine/storage/btree/scan_conditions.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/result_codes.h"

// ---- Position cache -----------------------------------------------------------------------

std::atomic<bool> SKNIndexWalkKeepsPlace{true};
// Per-thread run counter that starts at zero in each thread; `constinit` fixes that zero at
// compile time, so no thread-local initializer runs.
constinit thread_local int64_t SKNIndexWalkKeepsPlaceRuns = 0;
// Process-wide switch, on until a caller stores false; it is read and written atomically from any
// thread.
std::atomic<bool> SKNRangeStepsKeepPlace{true};
constinit thread_local int64_t SKNRangeStepsKeepPlaceRuns = 0;

namespace {

// Internal switch, reachable only through SKNSetServedExpressionsStayInPlace and
// SKNServedExpressionsStayInPlace below.
std::atomic<bool> ServedExpressionsStayInPlace{true};

}  // namespace

// Default (sequentially consistent) store; readers load it relaxed, because the flag guards no
// other data.
void SKNSetServedExpressionsStayInPlace(bool Value) { ServedExpressionsStayInPlace.store(Value); }

namespace {
// Read once at the start of each OptimizeScanConditions run past its quick exits: when true,
// unmerged key conditions are moved into the merged list instead of copied.
std::atomic<bool> KeyConditionsMergedInPlace{true};
}  // namespace

// Counts, on the calling thread only, the OptimizeScanConditions runs that took the moving path.
constinit thread_local int64_t SKNKeyConditionsMergedInPlaceRuns = 0;

void SKNSetKeyConditionsMergedInPlace(bool Value) { KeyConditionsMergedInPlace.store(Value); }

bool SKNServedExpressionsStayInPlace() {
    // Relaxed: the flag orders no other memory, so a reader sees a change at some later load, not
    // at once.
    return ServedExpressionsStayInPlace.load(std::memory_order_relaxed);
}

namespace {

// Switch readable and settable through the two functions below, with the same relaxed reads as the
// others.
std::atomic<bool> SearchConditionsKept{true};

}  // namespace

void SKNSetSearchConditionsKept(bool Value) { SearchConditionsKept.store(Value); }

bool SKNSearchConditionsKept() { return SearchConditionsKept.load(std::memory_order_relaxed); }

// The current entry fits only when index, record and table state are all equal, so any change of
// table state makes a remembered position stale.
bool TSKNIndexPositionCache::Matches(int32_t aIndexID, const TSKNPageItemID& aRecordID,
                                     int32_t aTableState) const {
    return !IsEmpty() && IndexID == aIndexID && RecordID == aRecordID && TableState == aTableState;
}

// Tries the current entry first, then the earlier one; Found is left as it was when neither fits.
bool TSKNIndexPositionCache::Recall(int32_t aIndexID, const TSKNPageItemID& aRecordID,
                                    int32_t aTableState, TSKNKeyPath& Found) const {
    if (Matches(aIndexID, aRecordID, aTableState)) {
        Found.Assign(Position);
        return true;
    }
    // EarlierMatches also requires SKNIndexWalkKeepsPlace, so with that switch off only the
    // current entry is ever recalled.
    if (!EarlierMatches(aIndexID, aRecordID, aTableState)) return false;
    Found.Assign(FEarlierPosition);
    return true;
}

// Gated by SKNIndexWalkKeepsPlace as a whole: with the switch off this says false even where
// Recall would still succeed on the current entry.
bool TSKNIndexPositionCache::Holds(int32_t aIndexID, const TSKNPageItemID& aRecordID,
                                   int32_t aTableState) const {
    return SKNIndexWalkKeepsPlace.load(std::memory_order_relaxed) &&
           (Matches(aIndexID, aRecordID, aTableState) ||
            EarlierMatches(aIndexID, aRecordID, aTableState));
}

bool TSKNIndexPositionCache::EarlierMatches(int32_t aIndexID, const TSKNPageItemID& aRecordID,
                                            int32_t aTableState) const {
    // An earlier index of -1 marks an empty earlier slot, as Clear leaves it.
    return FEarlierIndexID != -1 && FEarlierIndexID == aIndexID && FEarlierRecordID == aRecordID &&
           FEarlierTableState == aTableState &&
           SKNIndexWalkKeepsPlace.load(std::memory_order_relaxed);
}

// Unlike Matches, the record is not checked here, and an empty path gives null as well. The
// pointer is to the cache's own Position, so its content changes at the next Remember or Clear.
const TSKNKeyPath* TSKNIndexPositionCache::PositionIn(int32_t aIndexID, int32_t aTableState) const {
    if (IsEmpty() || IndexID != aIndexID || TableState != aTableState || Position.Count <= 0)
        return nullptr;
    return &Position;
}

// The current entry is saved as the earlier one only when the record or the index changes.
// Example: Remember(1, r1, s) then Remember(2, r2, s) leaves earlier (1, r1) and current (2, r2);
// a later Remember(2, r2, s2) overwrites only the current entry.
void TSKNIndexPositionCache::Remember(int32_t aIndexID, const TSKNPageItemID& aRecordID,
                                      int32_t aTableState, const TSKNKeyPath& aPosition) {
    if (!IsEmpty() && (RecordID != aRecordID || IndexID != aIndexID)) {
        FEarlierPosition.Assign(Position);
        FEarlierIndexID = IndexID;
        FEarlierRecordID = RecordID;
        FEarlierTableState = TableState;
    }
    Position.Assign(aPosition);
    IndexID = aIndexID;
    RecordID = aRecordID;
    TableState = aTableState;
}

// Resets both slots, so both Matches and EarlierMatches fail until the next Remember. It also
// drops the page copy and the range-walk state kept alongside.
void TSKNIndexPositionCache::Clear() {
    Position.Clear();
    IndexID = -1;
    RecordID = TSKNPageItemID();
    TableState = -1;
    FEarlierPosition.Clear();
    FEarlierIndexID = -1;
    FEarlierRecordID = TSKNPageItemID();
    FEarlierTableState = -1;
    PageCopy.PageNo = -1;
    RangeWalk.Valid = false;
}

// Only the sign of Comparison is used; scNone, and any value outside the enum, never holds.
bool SearchConditionHolds(TSKNSearchCondition Condition, int32_t Comparison) {
    switch (Condition) {
        case scEqual:
            return Comparison == 0;
        case scLower:
            return Comparison < 0;
        case scGreater:
            return Comparison > 0;
        case scLowerEqual:
            return Comparison <= 0;
        case scGreaterEqual:
            return Comparison >= 0;
        case scNone:
            break;
    }
    return false;
}

// ---- One condition ------------------------------------------------------------------------

TSKNScanSearchCondition::TSKNScanSearchCondition(bool ExternalKeyRecordBuffer)
    : FExternalKeyRecordBuffer(ExternalKeyRecordBuffer) {}

// Frees an owned key buffer (ClearKeyRecordBuffer leaves a lent one alone) and the spare kept by
// Reset.
TSKNScanSearchCondition::~TSKNScanSearchCondition() {
    ClearKeyRecordBuffer();
    if (FSpareKeyBuffer) GlobalMemoryManager->FreeAndNil(FSpareKeyBuffer);
}

// A lent buffer is only forgotten, never freed: its owner frees it.
void TSKNScanSearchCondition::ClearKeyRecordBuffer() {
    if (KeyRecordBuffer && !FExternalKeyRecordBuffer)
        GlobalMemoryManager->FreeAndNil(KeyRecordBuffer);
    KeyRecordBuffer = nullptr;
}

// The condition owns Buffer from here on and frees it in ClearKeyRecordBuffer or the destructor;
// any previous owned buffer is freed first.
void TSKNScanSearchCondition::SetOwnedKeyRecordBuffer(uint8_t* Buffer, int32_t Size) {
    ClearKeyRecordBuffer();
    KeyRecordBuffer = Buffer;
    KeyRecordBufferSize = Size;
    FExternalKeyRecordBuffer = false;
}

// Key bytes are always copied into a buffer this condition owns, even when Source only borrows its
// buffer. Expression and node pointers are copied as pointers, so both conditions refer to the
// same expressions.
void TSKNScanSearchCondition::Assign(const TSKNScanSearchCondition& Source) {
    if (&Source == this) return;
    uint8_t* Copy = nullptr;
    if (Source.KeyRecordBuffer && Source.KeyRecordBufferSize > 0) {
        // The spare left by Reset is reused only when its size equals the source key's size
        // exactly.
        Copy = TakeSpareKeyBuffer(Source.KeyRecordBufferSize);
        if (!Copy) Copy = GlobalMemoryManager->GetMemAs<uint8_t>(Source.KeyRecordBufferSize);
        std::memcpy(Copy, Source.KeyRecordBuffer, static_cast<size_t>(Source.KeyRecordBufferSize));
    }
    // Installed only after the copy, so the old buffer is freed last.
    SetOwnedKeyRecordBuffer(Copy, Source.KeyRecordBufferSize);
    Condition = Source.Condition;
    KeyFieldCount = Source.KeyFieldCount;
    IndexID = Source.IndexID;
    Expression = Source.Expression;
    CreatedFromExpression = Source.CreatedFromExpression;
    PartialCompare = Source.PartialCompare;
    NullPassingExpressions = Source.NullPassingExpressions;
    NullPassingNodes = Source.NullPassingNodes;
    RefusesNullKeys = Source.RefusesNullKeys;
    ServedInPlace = Source.ServedInPlace;
    ParentExpressions = Source.ParentExpressions;
    ParentExpressionNodes = Source.ParentExpressionNodes;
}

// Hands over the spare only on an exact size match; a size of zero or less never takes it. The
// caller owns the returned buffer.
uint8_t* TSKNScanSearchCondition::TakeSpareKeyBuffer(int32_t Size) {
    if (!FSpareKeyBuffer || FSpareKeyBufferSize != Size || Size <= 0) return nullptr;
    uint8_t* Buffer = FSpareKeyBuffer;
    FSpareKeyBuffer = nullptr;
    FSpareKeyBufferSize = 0;
    return Buffer;
}

// A reused spare is zeroed here; a new buffer comes from AllocMemAs instead of the GetMemAs used
// by Assign.
void TSKNScanSearchCondition::UseZeroedKeyBuffer(int32_t Size) {
    uint8_t* Buffer = TakeSpareKeyBuffer(Size);
    if (Buffer)
        std::memset(Buffer, 0, static_cast<size_t>(Size));
    else
        Buffer = GlobalMemoryManager->AllocMemAs<uint8_t>(Size);
    SetOwnedKeyRecordBuffer(Buffer, Size);
}

// Returns the condition to its empty state so that spares hold only a reset condition and, at
// most, one spare key buffer.
void TSKNScanSearchCondition::Reset() {
    if (KeyRecordBuffer && !FExternalKeyRecordBuffer) {
        // One buffer is put aside: a condition holds one key at a time.
        if (FSpareKeyBuffer) GlobalMemoryManager->FreeAndNil(FSpareKeyBuffer);
        FSpareKeyBuffer = KeyRecordBuffer;
        FSpareKeyBufferSize = KeyRecordBufferSize;
    }
    KeyRecordBuffer = nullptr;
    KeyRecordBufferSize = 0;
    // The next buffer is owned unless a caller lends one again.
    FExternalKeyRecordBuffer = false;
    Expression = nullptr;
    Condition = scNone;
    KeyFieldCount = 0;
    IndexID = -1;
    CreatedFromExpression = false;
    PartialCompare = false;
    RefusesNullKeys = false;
    ServedInPlace = false;
    ParentExpressions.clear();
    ParentExpressionNodes.clear();
    NullPassingExpressions.clear();
    NullPassingNodes.clear();
}

// ParentExpressions and ParentExpressionNodes stay parallel: entry k of each belongs to the same
// lent node.
void TSKNScanSearchCondition::AddParentNode(TSKNExpression* aExpression, TSKNExprNode* Node) {
    ParentExpressions.push_back(aExpression);
    ParentExpressionNodes.push_back(Node);
}

// ---- Spares -------------------------------------------------------------------------------

std::unique_ptr<TSKNScanSearchCondition> TSKNScanConditionSpares::Take() {
    // Reuses the last condition given back, else creates a new one.
    if (FItems.empty()) return std::make_unique<TSKNScanSearchCondition>();
    std::unique_ptr<TSKNScanSearchCondition> Condition = std::move(FItems.back());
    FItems.pop_back();
    return Condition;
}

void TSKNScanConditionSpares::GiveBack(std::unique_ptr<TSKNScanSearchCondition> Condition) {
    // Null is ignored. A condition beyond MaxKept is not kept: the unique_ptr destroys it on
    // return.
    if (!Condition || FItems.size() >= MaxKept) return;
    // Reset before storing, so Take always hands out an empty condition.
    Condition->Reset();
    FItems.push_back(std::move(Condition));
}

std::vector<std::unique_ptr<TSKNScanSearchCondition>> TSKNScanConditionSpares::TakeList() {
    // FList keeps only storage, so an array starts with an empty vector that already has room.
    std::vector<std::unique_ptr<TSKNScanSearchCondition>> List = std::move(FList);
    // A moved-from vector is in an unspecified state; clear makes it a known empty vector.
    FList.clear();
    return List;
}

void TSKNScanConditionSpares::GiveBackList(
    std::vector<std::unique_ptr<TSKNScanSearchCondition>>&& List) {
    // Each condition goes back on its own, and each is subject to MaxKept.
    for (auto& Condition : List) GiveBack(std::move(Condition));
    List.clear();
    // Only the larger of the two buffers is kept for the next TakeList.
    if (List.capacity() > FList.capacity()) FList = std::move(List);
}

void TSKNScanConditionSpares::ForgetKept() {
    // The kept conditions go back to the spares, and the kept list is marked invalid so TakeKept
    // refuses it.
    for (auto& Condition : Kept.Items) GiveBack(std::move(Condition));
    Kept.Items.clear();
    Kept.Valid = false;
}

// ---- The array ----------------------------------------------------------------------------

TSKNScanSearchConditionArray::TSKNScanSearchConditionArray(TSKNScanConditionSpares* Spares)
    : FSpares(Spares) {
    // The array starts with the storage the spares kept, so adding conditions rarely reallocates.
    if (FSpares) Items = FSpares->TakeList();
}

TSKNScanSearchConditionArray::~TSKNScanSearchConditionArray() {
    // A kept list is filled from Items here, marked valid for TakeKept and freed for another
    // array.
    if (FKeepIn) {
        // The kept list's room comes back for the next array.
        FKeepIn->Items.swap(Items);
        // Valid lets a later array take these conditions through TakeKept.
        FKeepIn->Valid = true;
        FKeepIn->InUse = false;
    }
    // Items now holds what was in the kept list, or the array's own conditions when none was set;
    // either way they go to the spares, or are destroyed when there are none.
    if (FSpares) FSpares->GiveBackList(std::move(Items));
}

// Precondition: the array is empty, the kept list valid and unused, and no kept list set. The
// conditions are taken, not copied, and go back to the kept list in the destructor.
void TSKNScanSearchConditionArray::TakeKept(TSKNKeptScanConditions& Kept) {
    assert(Items.empty() && Kept.Valid && !Kept.InUse && !FKeepIn);
    Items.swap(Kept.Items);
    Kept.Valid = false;
    Kept.InUse = true;
    FKeepIn = &Kept;
}

// Registers Kept so that the destructor stores this array's conditions there; InUse keeps another
// array from using it meanwhile.
void TSKNScanSearchConditionArray::KeepIn(TSKNKeptScanConditions& Kept) {
    assert(Kept.Items.empty() && !Kept.InUse && !FKeepIn);
    Kept.Valid = false;
    Kept.InUse = true;
    FKeepIn = &Kept;
}

void TSKNScanSearchConditionArray::Clear() {
    // Detaching keeps the destructor from filling the kept list with an emptied array.
    if (FKeepIn) {
        FKeepIn->InUse = false;
        FKeepIn = nullptr;
    }
    // Without spares the conditions are destroyed by the clear below.
    if (FSpares)
        for (auto& Condition : Items) FSpares->GiveBack(std::move(Condition));
    Items.clear();
}

std::unique_ptr<TSKNScanSearchCondition> TSKNScanSearchConditionArray::NewCondition() {
    // A condition from the spares is already reset; without spares a new one is made.
    return FSpares ? FSpares->Take() : std::make_unique<TSKNScanSearchCondition>();
}

void TSKNScanSearchConditionArray::Delete(int32_t ItemNo) {
    // Numbers outside the array throw instead of erasing.
    if (!IsValidItemNo(ItemNo))
        throw ESKNException(ecScanConditionNumberInvalid,
                            "Invalid item number - ItemNo = %d, ItemCount = %d", {ItemNo, Count()});
    // An empty slot throws too, instead of being dereferenced or erased.
    if (!Items[static_cast<size_t>(ItemNo)])
        throw ESKNException(ecScanConditionSlotEmptyOrRecordMoved, "Nil pointer occured");
    std::unique_ptr<TSKNScanSearchCondition> Deleted =
        std::move(Items[static_cast<size_t>(ItemNo)]);
    // Later conditions move down one, so any item number kept by a caller past ItemNo must drop by
    // one (see RemoveUnusedConditionsCreatedFromExpressions).
    Items.erase(Items.begin() + ItemNo);
    if (FSpares) FSpares->GiveBack(std::move(Deleted));
}

void TSKNScanSearchConditionArray::AddExpression(TSKNExpression* Expression) {
    // An expression condition carries only the expression pointer; the array does not own the
    // expression.
    auto Condition = NewCondition();
    Condition->Expression = Expression;
    Items.push_back(std::move(Condition));
}

void TSKNScanSearchConditionArray::AddCondition(
    const TSKNScanSearchCondition& ScanSearchCondition) {
    // A condition needs an expression or an index; otherwise it is refused before anything is
    // added.
    if (!ScanSearchCondition.Expression && ScanSearchCondition.IndexID == -1)
        throw ESKNException(ecScanConditionInvalid,
                            "Invalid scan condition - indexID = %d, count = %d",
                            {ScanSearchCondition.IndexID, Count()});
    auto Condition = NewCondition();
    // Assign copies the key bytes, so the caller keeps its own condition and buffer.
    Condition->Assign(ScanSearchCondition);
    Items.push_back(std::move(Condition));
}

void TSKNScanSearchConditionArray::AddCondition(
    std::unique_ptr<TSKNScanSearchCondition> ScanSearchCondition) {
    // A null pointer is refused with index -1 in the message.
    if (!ScanSearchCondition ||
        (!ScanSearchCondition->Expression && ScanSearchCondition->IndexID == -1))
        throw ESKNException(ecScanConditionInvalid,
                            "Invalid scan condition - indexID = %d, count = %d",
                            {ScanSearchCondition ? ScanSearchCondition->IndexID : -1, Count()});
    // A key buffer the caller only lent is copied, as the other form does.
    if (ScanSearchCondition->IsExternalKeyRecordBuffer()) {
        // The copy is added; the passed condition is destroyed with the unique_ptr on return, not
        // given to the spares.
        AddCondition(*ScanSearchCondition);
        return;
    }
    // Otherwise ownership moves into the array with no copy.
    Items.push_back(std::move(ScanSearchCondition));
}

void TSKNScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(
    const TSKNIndexDefs& IndexDefs, int32_t SessionID) {
    // Without an index no expression has a condition to give (a filtered scan asks this for
    // every record it finds).
    if (IndexDefs.GetCount() == 0 || !CursorServices.CreateIndexScanConditions) return;
    // The conditions made are key conditions added at the end: the expressions are the ones
    // among the conditions there were before, in their order.
    const int32_t Before = Count();
    // Uses the count taken before the loop, so conditions the callback adds are not offered back
    // to it.
    for (int32_t i = 0; i < Before; ++i)
        if (TSKNExpression* Expression = Item(i).Expression)
            CursorServices.CreateIndexScanConditions(*Expression, IndexDefs, *this, SessionID);
    // Only a key of two or more columns is offered to the expressions again, which a list of
    // them is made for.
    std::vector<TSKNExpression*> Expressions;
    // Count() is read on each pass, so every condition present after the first loop is checked.
    for (int32_t i = 0; i < Count(); ++i) {
        const TSKNScanSearchCondition& Condition = Item(i);
        if (Condition.Expression) continue;
        // A condition whose index is not among IndexDefs is left as it is.
        const auto* IndexDef =
            static_cast<const TSKNIndexDef*>(IndexDefs.GetDefByObjectId(Condition.IndexID));
        if (!IndexDef || IndexDef->ColumnCount() < 2) continue;
        // The expression list is built only once, on the first multi-column key, and reused for
        // the rest.
        if (Expressions.empty())
            for (int32_t k = 0; k < Before; ++k)
                if (Item(k).Expression) Expressions.push_back(Item(k).Expression);
        // The condition's number i is passed, not a reference, so the callee finds it through
        // Item.
        ExtendIndexScanConditionFromExpressions(i, *IndexDef, Expressions);
    }
}

void TSKNScanSearchConditionArray::ExtendIndexScanConditionFromExpressions(
    int32_t ItemNo, const TSKNIndexDef& IndexDef, const std::vector<TSKNExpression*>& Expressions) {
    // A key of one column has nothing to extend, and neither has a run with no extension callback
    // set.
    if (IndexDef.ColumnCount() < 2 || !CursorServices.ExtendMultiFieldIndexCondition) return;
    TSKNScanSearchCondition& Condition = Item(ItemNo);
    // Each success adds a column, so the passes end after at most one per column.
    bool Extended = true;
    // After each success the pass starts again from the first expression, since a longer key may
    // let an earlier expression add the next column. The loop ends on a pass with no success.
    while (Extended) {
        Extended = false;
        for (TSKNExpression* Expression : Expressions)
            if (CursorServices.ExtendMultiFieldIndexCondition(*Expression, Condition, IndexDef)) {
                Extended = true;
                break;
            }
    }
}

// ---- Merging ------------------------------------------------------------------------------

bool CanMergeScanConditions(const TSKNScanSearchCondition& A, const TSKNScanSearchCondition& B) {
    // A partial key stands for every key it begins; compared as a whole key it would look
    // like a different value.
    if (A.PartialCompare || B.PartialCompare) return false;
    // Only the strict bounds meet equality in the checks below.
    auto IsStrict = [](TSKNSearchCondition C) { return C == scLower || C == scGreater; };
    // Example: A is x = 5 on one field, B is (x, y) < (5, 3) on two. Compared on one field, the
    // keys are equal, but A spans keys that B cuts off, so this returns false and both stay.
    if (A.Condition == scEqual && IsStrict(B.Condition)) return A.KeyFieldCount >= B.KeyFieldCount;
    if (B.Condition == scEqual && IsStrict(A.Condition)) return B.KeyFieldCount >= A.KeyFieldCount;
    return true;
}

namespace {

using M = TSKNConditionMerge;

// When an outcome at equal keys holds; otherwise both conditions stay.
enum class TWhen : uint8_t { Always, AHasMax, AHasMin, BHasMax, BHasMin, CountsEqual };

// The outcomes of one pair of conditions when A's key lies below, at and above B's.
struct TMergeCell {
    // Outcome when A's key compares below B's on the fields the two share.
    M Below;
    // Outcome when the keys are equal, used only when AtWhen holds for their field counts.
    M At;
    // AHasMax: A has at least as many key fields as B; AHasMin: at most as many; BHasMax and
    // BHasMin the same for B; CountsEqual: both have the same count.
    TWhen AtWhen;
    // Outcome when A's key compares above B's.
    M Above;
};

// Short names so the table reads as a grid: E contradiction, KA keep A, TB take B, FW fewer
// fields, MR more fields, EQ more fields as an equality, BT keep both.
constexpr M E = M::Contradiction, KA = M::KeepA, TB = M::TakeB, FW = M::Fewer, MR = M::More,
            EQ = M::MoreAsEqual, BT = M::Both;
// Al: the At outcome applies whatever the key field counts.
constexpr TWhen Al = TWhen::Always;

// Rows: A's condition, columns: B's, both in the order scEqual, scLower, scGreater,
// scLowerEqual, scGreaterEqual. At equal keys "below" is narrower than "at most" whatever the
// key counts (the cell scLowerEqual / scLower): were both kept, two upper bounds would stand
// for one range.
constexpr TMergeCell MergeTable[5][5] = {
    // A scEqual
    {{E, MR, Al, E},
     {KA, E, Al, E},
     {E, E, Al, KA},
     {KA, KA, TWhen::AHasMax, E},
     {E, KA, TWhen::AHasMax, KA}},
    // A scLower
    {{E, E, Al, TB},
     {KA, FW, Al, TB},
     {E, E, Al, BT},
     {KA, KA, Al, TB},
     {E, E, TWhen::AHasMin, BT}},
    // A scGreater
    {{TB, E, Al, E},
     {BT, E, Al, E},
     {TB, FW, Al, KA},
     {BT, E, TWhen::AHasMin, E},
     {TB, KA, Al, KA}},
    // A scLowerEqual
    {{E, TB, TWhen::BHasMax, TB},
     {KA, TB, Al, TB},
     {E, E, TWhen::BHasMin, BT},
     {KA, MR, Al, TB},
     {E, EQ, TWhen::CountsEqual, BT}},
    // A scGreaterEqual
    {{TB, TB, TWhen::BHasMax, E},
     {BT, E, TWhen::BHasMin, E},
     {TB, TB, Al, KA},
     {BT, EQ, TWhen::CountsEqual, E},
     {TB, MR, Al, KA}},
};

}  // namespace

TSKNConditionMerge MergeScanConditions(const TSKNScanSearchCondition& A,
                                       const TSKNScanSearchCondition& B, int32_t Comparison) {
    // Unknown or empty conditions never merge; both are kept.
    if (A.Condition == scNone || B.Condition == scNone || A.Condition > scGreaterEqual ||
        B.Condition > scGreaterEqual)
        return M::Both;
    // Rows and columns run in enum order, one below the condition's value since scNone is excluded
    // above. Example: A x < 10 and B x < 20 compare below, and the scLower/scLower cell gives
    // KeepA (x < 10); the reverse order gives TakeB. A x = 5 with B x > 7 compares below and gives
    // Contradiction.
    const TMergeCell& Cell = MergeTable[A.Condition - 1][B.Condition - 1];
    if (Comparison < 0) return Cell.Below;
    if (Comparison > 0) return Cell.Above;
    // Example: A has 2 key fields and B has 1, so Min is 1 and Max is 2; AHasMax holds and BHasMax
    // does not.
    const int32_t Min = std::min(A.KeyFieldCount, B.KeyFieldCount);
    const int32_t Max = std::max(A.KeyFieldCount, B.KeyFieldCount);
    bool Holds = true;
    switch (Cell.AtWhen) {
        case TWhen::Always:
            break;
        case TWhen::AHasMax:
            Holds = A.KeyFieldCount == Max;
            break;
        case TWhen::AHasMin:
            Holds = A.KeyFieldCount == Min;
            break;
        case TWhen::BHasMax:
            Holds = B.KeyFieldCount == Max;
            break;
        case TWhen::BHasMin:
            Holds = B.KeyFieldCount == Min;
            break;
        case TWhen::CountsEqual:
            Holds = Min == Max;
            break;
    }
    // When the field-count test fails, both conditions stay.
    return Holds ? Cell.At : M::Both;
}

namespace {

// Applies a merge outcome to A (kept in the new list); false when B must be added as well.
bool ApplyMerge(TSKNConditionMerge Outcome, TSKNScanSearchCondition& A,
                const TSKNScanSearchCondition& B) {
    // True means B is absorbed and need not be added; A may have changed.
    switch (Outcome) {
        case TSKNConditionMerge::KeepA:
            return true;
        case TSKNConditionMerge::TakeB:
            // A takes a full copy of B, key bytes included.
            A.Assign(B);
            return true;
        case TSKNConditionMerge::Fewer:
            // The shorter key wins; on equal counts A stays.
            if (B.KeyFieldCount < A.KeyFieldCount) A.Assign(B);
            return true;
        case TSKNConditionMerge::More:
        case TSKNConditionMerge::MoreAsEqual:
            if (B.KeyFieldCount > A.KeyFieldCount) A.Assign(B);
            // x <= 5 together with x >= 5 leaves only x = 5, so the longer key becomes an
            // equality.
            if (Outcome == TSKNConditionMerge::MoreAsEqual) {
                A.Condition = scEqual;
                // The equality carries no null-key flag from the bound it came from.
                A.RefusesNullKeys = false;
            }
            return true;
        case TSKNConditionMerge::Both:
        case TSKNConditionMerge::Contradiction:
            break;
    }
    return false;
}

bool IsLowerBound(TSKNSearchCondition C) { return C == scGreater || C == scGreaterEqual; }
bool IsUpperBound(TSKNSearchCondition C) { return C == scLower || C == scLowerEqual; }

// Two conditions of one index that close a range from its two sides (an equality closes
// either side).
bool BoundRangeTogether(const TSKNScanSearchCondition& A, const TSKNScanSearchCondition& B) {
    // Two equalities never pair up, and neither does a condition with an empty one.
    if (A.Condition == scEqual || B.Condition == scEqual)
        return A.Condition != B.Condition && A.Condition != scNone && B.Condition != scNone;
    return (IsLowerBound(A.Condition) && IsUpperBound(B.Condition)) ||
           (IsUpperBound(A.Condition) && IsLowerBound(B.Condition));
}

// -1 for a lower bound, 1 for an upper bound, 0 otherwise: the order of range ends.
int32_t BoundOrder(const TSKNScanSearchCondition& C) {
    // Used as a difference in ChooseScanConditions: start minus end is positive when the start is
    // the upper end.
    return IsLowerBound(C.Condition) ? -1 : IsUpperBound(C.Condition) ? 1 : 0;
}

bool SameKey(TSKNScanSearchPlanner& Planner, const TSKNScanSearchCondition& A,
             const TSKNScanSearchCondition& B) {
    // The key bytes are compared only when the cheaper fields already agree, since && stops early.
    return A.IndexID == B.IndexID && A.Condition == B.Condition && A.Condition != scNone &&
           A.KeyFieldCount == B.KeyFieldCount &&
           Planner.CompareConditionKeys(A.IndexID, A.KeyRecordBuffer, B.KeyRecordBuffer,
                                        A.KeyFieldCount) == 0;
}

}  // namespace

namespace {

// Moves the key conditions ahead of the expressions, each kind in its order.
void MoveKeyConditionsAhead(std::vector<std::unique_ptr<TSKNScanSearchCondition>>& Items) {
    // Next is where the next key condition goes; each one is rotated back to it, so both kinds
    // keep their order. Example: [E1, K1, E2, K2] becomes [K1, K2, E1, E2].
    size_t Next = 0;
    for (size_t i = 0; i < Items.size(); ++i)
        if (!Items[i]->Expression) {
            std::rotate(Items.begin() + static_cast<std::ptrdiff_t>(Next),
                        Items.begin() + static_cast<std::ptrdiff_t>(i),
                        Items.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            ++Next;
        }
}

}  // namespace

// Returns false only when two conditions of one index contradict each other, so no record can
// pass. Otherwise the key conditions come first, merged per index and grouped by index in order of
// first appearance, and the expressions follow in their order.
bool TSKNScanSearchConditionArray::OptimizeScanConditions(TSKNScanSearchPlanner& Planner) {
    // A few conditions, each key condition on an index of its own (the common case): told
    // without a list of the indexes.
    constexpr size_t FewConditions = 16;
    // Up to sixteen items, a pairwise test replaces building the list of indexes.
    if (Items.size() <= FewConditions) {
        size_t KeyConditions = 0;
        bool OwnIndexes = true;
        for (size_t i = 0; i < Items.size() && OwnIndexes; ++i) {
            if (Items[i]->Expression) continue;
            ++KeyConditions;
            for (size_t k = 0; k < i; ++k)
                if (!Items[k]->Expression && Items[k]->IndexID == Items[i]->IndexID)
                    OwnIndexes = false;
        }
        // With no key condition the order is left as it is.
        if (KeyConditions == 0) return true;
        if (OwnIndexes) {
            MoveKeyConditionsAhead(Items);
            return true;
        }
    }
    // Index IDs in order of first appearance; this sets the order of the groups in the merged
    // list.
    std::vector<int32_t> IndexIDs;
    for (const auto& Item : Items)
        if (!Item->Expression &&
            std::find(IndexIDs.begin(), IndexIDs.end(), Item->IndexID) == IndexIDs.end())
            IndexIDs.push_back(Item->IndexID);
    // Only expressions: nothing to merge, and they stay in their order.
    if (IndexIDs.empty()) return true;
    // One key condition an index: none merges with another and none has a twin (twins share
    // their index), so the conditions only move ahead of the expressions, in their order.
    const auto KeyConditions = static_cast<size_t>(std::count_if(
        Items.begin(), Items.end(), [](const auto& Item) { return !Item->Expression; }));
    // Equal counts mean each index has exactly one key condition.
    if (KeyConditions == IndexIDs.size()) {
        MoveKeyConditionsAhead(Items);
        return true;
    }

    // A condition kept whole moves into the merged list, its place left empty: the list
    // replaces the conditions, and those merged into others go back to the spares. No
    // record passing, the conditions fill the empty places again, as the array is dropped.
    const bool MoveKept = KeyConditionsMergedInPlace.load(std::memory_order_relaxed);
    // The counter is raised only on this thread and only on the moving path.
    if (MoveKept) ++SKNKeyConditionsMergedInPlaceRuns;
    std::vector<std::unique_ptr<TSKNScanSearchCondition>> Merged;
    // Puts moved conditions back into the empty slots so that the array has no empty slot when
    // left early. Merges already applied to them stay.
    auto RefillPlaces = [&] {
        size_t m = 0;
        for (auto& Item : Items)
            if (!Item && m < Merged.size()) Item = std::move(Merged[m++]);
    };
    // A condition merges only with those of its own index already in Merged, which start at
    // FirstOfIndex.
    for (const int32_t IndexID : IndexIDs) {
        const size_t FirstOfIndex = Merged.size();
        for (auto& Item : Items) {
            if (!Item || Item->Expression || Item->IndexID != IndexID) continue;
            const TSKNScanSearchCondition& B = *Item;
            bool Absorbed = false;
            // B is tried against every kept condition of its index and may change more than one of
            // them.
            for (size_t k = FirstOfIndex; k < Merged.size(); ++k) {
                TSKNScanSearchCondition& A = *Merged[k];
                if (!CanMergeScanConditions(A, B)) continue;
                int32_t Comparison = 0;
                try {
                    // Keys are compared only over the fields both conditions have.
                    Comparison =
                        Planner.CompareConditionKeys(IndexID, A.KeyRecordBuffer, B.KeyRecordBuffer,
                                                     std::min(A.KeyFieldCount, B.KeyFieldCount));
                } catch (...) {
                    if (MoveKept) RefillPlaces();
                    throw;
                }
                const TSKNConditionMerge Outcome = MergeScanConditions(A, B, Comparison);
                // On a contradiction, Items without moving are untouched; the copies in Merged are
                // dropped.
                if (Outcome == TSKNConditionMerge::Contradiction) {
                    if (MoveKept) RefillPlaces();
                    return false;
                }
                if (ApplyMerge(Outcome, A, B)) Absorbed = true;
            }
            // An absorbed condition stays in Items: it goes to the spares below when moving, or is
            // destroyed with the old list when copying.
            if (Absorbed) continue;
            if (MoveKept) {
                // The slot becomes empty; later loops skip it through the null check.
                Merged.push_back(std::move(Item));
                continue;
            }
            // The copy is new, not from the spares, so Items is left unchanged.
            auto Copy = std::make_unique<TSKNScanSearchCondition>();
            Copy->Assign(B);
            Merged.push_back(std::move(Copy));
        }
    }
    // The later of two twins survives.
    for (size_t i = 0; Merged.size() > 1 && i < Merged.size();) {
        bool HasLaterTwin = false;
        for (size_t k = i + 1; k < Merged.size() && !HasLaterTwin; ++k)
            HasLaterTwin = SameKey(Planner, *Merged[i], *Merged[k]);
        if (HasLaterTwin)
            Merged.erase(Merged.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    // Expressions go after the key conditions in their order, leaving empty slots behind them.
    for (auto& Item : Items)
        if (Item && Item->Expression) Merged.push_back(std::move(Item));
    // What remains in Items is absorbed conditions and empty slots; GiveBack ignores the empty
    // ones.
    if (FSpares && MoveKept)
        for (auto& Item : Items) FSpares->GiveBack(std::move(Item));
    // Without moving, the old conditions are destroyed here, not given to the spares.
    Items = std::move(Merged);
    return true;
}

// ---- Choosing the scan --------------------------------------------------------------------

int32_t TSKNScanSearchConditionArray::FindSingleRecordEquality(
    const TSKNScanChoiceInput& Input) const {
    // Without index definitions no index can be shown to give one record.
    if (!Input.IndexDefs) return -1;
    for (int32_t i = 0; i < Count(); ++i) {
        const TSKNScanSearchCondition& C = Item(i);
        // Only whole-key equalities on key conditions count.
        if (C.Expression || C.Condition != scEqual || C.PartialCompare) continue;
        const auto* Def =
            static_cast<const TSKNIndexDef*>(Input.IndexDefs->GetDefByObjectId(C.IndexID));
        if (!Def || Def->ColumnCount() != 1) continue;
        // A unique or primary single-column index gives at most one record for an equality.
        if (Def->Unique() || Def->Primary()) return i;
        const TSKNFieldDef* Field =
            Input.FieldDefs
                ? Input.FieldDefs->GetFieldDefByName(Def->GetIndexColumn(0)->FieldName())
                : nullptr;
        // An equality on a column whose field type is autoinc is taken as well; without field
        // definitions this test is skipped.
        if (Field && IsAutoincAdvancedFieldType(Field->AdvancedFieldType())) return i;
    }
    return -1;
}

TSKNScanChoice TSKNScanSearchConditionArray::ChooseScanConditions(
    TSKNScanSearchPlanner& Planner, const TSKNScanChoiceInput& Input) const {
    TSKNScanChoice Choice;
    // The first such equality in array order is used at once, with no cost estimate.
    Choice.ScanConditionNo = FindSingleRecordEquality(Input);
    if (Choice.ScanConditionNo >= 0) return Choice;

    int32_t KeyConditionCount = 0;
    int32_t OnlyKeyCondition = -1;
    for (int32_t i = 0; i < Count(); ++i)
        if (!Item(i).Expression) {
            ++KeyConditionCount;
            OnlyKeyCondition = i;
        }
    // A single key condition on the cursor's own index is taken without estimating.
    if (KeyConditionCount == 1 && Input.CursorIndexID != -1 &&
        Item(OnlyKeyCondition).IndexID == Input.CursorIndexID) {
        Choice.ScanConditionNo = OnlyKeyCondition;
        return Choice;
    }

    // An index scan is chosen only if it is estimated below one pass over the table's record
    // count.
    double BestCost = static_cast<double>(Input.TableRecordCount);
    bool Chosen = false;
    for (int32_t i = 0; i < Count(); ++i) {
        const TSKNScanSearchCondition& C = Item(i);
        if (C.Expression) continue;
        int32_t End = -1;
        // Only the next item is tried as the other end of a range, so the pairing relies on
        // conditions of one index lying side by side, as OptimizeScanConditions leaves them.
        if (i + 1 < Count()) {
            const TSKNScanSearchCondition& Next = Item(i + 1);
            if (!Next.Expression && Next.IndexID == C.IndexID && BoundRangeTogether(C, Next))
                End = i + 1;
        }
        // A lone condition is passed as both start and end.
        const double Cost = Planner.EstimateIndexScanCost(i, End == -1 ? i : End);
        if (Cost < BestCost) {
            BestCost = Cost;
            Choice.ScanConditionNo = i;
            Choice.ScanEndConditionNo = End;
            Chosen = true;
        }
        // The paired end is skipped so it is not also tried as a start.
        if (End != -1) ++i;
    }
    if (!Chosen) return Choice;
    const double FullCost = Planner.EstimateFullScanCost();
    // A negative full-scan estimate means there is none; a cheaper one gives the default choice, a
    // full scan.
    if (FullCost >= 0 && FullCost < BestCost) return TSKNScanChoice();
    if (Choice.ScanEndConditionNo != -1) {
        // Going forward the scan starts at the lower end, going backward at the upper one.
        const int32_t Order =
            BoundOrder(Item(Choice.ScanConditionNo)) - BoundOrder(Item(Choice.ScanEndConditionNo));
        // Example: start scLowerEqual (1) and end scGreater (-1) give Order 2; going forward they
        // are swapped so the scan starts at the lower bound. An equality start with a scGreater
        // end gives Order 1 and is swapped too.
        if ((Input.GoForward && Order > 0) || (!Input.GoForward && Order < 0))
            std::swap(Choice.ScanConditionNo, Choice.ScanEndConditionNo);
    }
    return Choice;
}

bool TSKNScanSearchConditionArray::HasResidualConditions(int32_t StartNo, int32_t EndNo,
                                                         bool HasRecordFilter) const {
    // A record filter always leaves something to check per record.
    if (HasRecordFilter) return true;
    for (int32_t i = 0; i < Count(); ++i) {
        if (i == StartNo || i == EndNo) continue;
        const TSKNScanSearchCondition& C = Item(i);
        // Conditions made from expressions and those whose expression is served in place need no
        // check of their own.
        if (C.CreatedFromExpression || C.ServedInPlace) continue;
        // An empty expression is skipped only when the callback that tells this is set.
        if (C.Expression && CursorServices.IsExpressionEmpty &&
            CursorServices.IsExpressionEmpty(*C.Expression))
            continue;
        return true;
    }
    return false;
}

// ---- Lending nodes to the scan ------------------------------------------------------------

void TSKNScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(
    int32_t& ScanConditionNo, int32_t& ScanEndConditionNo) {
    // Walks backward so deleting an item never moves one not yet visited.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (i == ScanConditionNo || i == ScanEndConditionNo || !Item(i).CreatedFromExpression)
            continue;
        Delete(i);
        // Example: chosen numbers 3 and 5 with item 1 deleted become 2 and 4.
        if (ScanConditionNo > i) --ScanConditionNo;
        if (ScanEndConditionNo > i) --ScanEndConditionNo;
    }
}

void TSKNScanSearchConditionArray::ExtractChosenConditionsFromExpressions(
    int32_t ScanConditionNo, int32_t ScanEndConditionNo) {
    if (!CursorServices.RemoveExtractedNodes) return;
    // Expressions served in place are skipped, since their nodes stay in their trees.
    for (const auto& Item : Items)
        if (Item->Expression && !Item->ServedInPlace)
            CursorServices.RemoveExtractedNodes(*Item->Expression, *this, ScanConditionNo,
                                                ScanEndConditionNo);
}

bool TSKNScanSearchConditionArray::MarkExpressionsServedInPlace(int32_t ScanConditionNo,
                                                                int32_t ScanEndConditionNo) {
    // Without the root test nothing is marked and false is returned.
    if (!CursorServices.IsExpressionRoot) return false;
    bool Marked = false;
    // A scan start equal to its end is visited twice, which marks nothing new.
    for (const int32_t No : {ScanConditionNo, ScanEndConditionNo}) {
        if (!IsValidItemNo(No)) continue;
        const TSKNScanSearchCondition& Chosen = Item(No);
        for (size_t k = 0; k < Chosen.ParentExpressions.size(); ++k) {
            TSKNExpression* Expression = Chosen.ParentExpressions[k];
            // Only a node that is its expression's root counts: then the whole expression is the
            // chosen condition.
            if (!Expression ||
                !CursorServices.IsExpressionRoot(*Expression, Chosen.ParentExpressionNodes[k]))
                continue;
            // Every condition that shares the expression is marked, not only the first.
            for (const auto& C : Items)
                if (C->Expression == Expression) {
                    C->ServedInPlace = true;
                    Marked = true;
                }
        }
    }
    return Marked;
}

void TSKNScanSearchConditionArray::ClearServedInPlace() {
    // Clears the flag on every item, including ones not marked by MarkExpressionsServedInPlace.
    for (const auto& C : Items) C->ServedInPlace = false;
}

void TSKNScanSearchConditionArray::LendNullPassingEnds(const TSKNScanChoice& Choice) {
    const int32_t Start = Choice.ScanConditionNo;
    const int32_t End = Choice.ScanEndConditionNo;
    // Both ends must be valid and distinct: a single-sided scan lends nothing.
    if (!IsValidItemNo(Start) || !IsValidItemNo(End) || Start == End) return;
    // Each end is checked against the other in turn.
    for (const auto& [No, OtherNo] : {std::pair{Start, End}, std::pair{End, Start}}) {
        TSKNScanSearchCondition& C = Item(No);
        const TSKNScanSearchCondition& Other = Item(OtherNo);
        // Lending applies only when the other end on the same index refuses null keys.
        if (C.NullPassingNodes.empty() || C.IndexID != Other.IndexID || !Other.RefusesNullKeys)
            continue;
        for (size_t k = 0; k < C.NullPassingNodes.size(); ++k)
            C.AddParentNode(C.NullPassingExpressions[k], C.NullPassingNodes[k]);
        C.NullPassingExpressions.clear();
        C.NullPassingNodes.clear();
    }
}

void TSKNScanSearchConditionArray::ReturnExtractedConditionsToExpressions(
    int32_t ScanConditionNo, int32_t ScanEndConditionNo) {
    // Without this callback nothing is returned; the constructor and destructor of
    // TSKNExtractedScanConditions call this either way.
    if (!CursorServices.ReturnExtractedNode) return;
    // The chosen conditions, each once.
    const int32_t Nos[] = {ScanConditionNo,
                           ScanEndConditionNo != ScanConditionNo ? ScanEndConditionNo : -1};
    // Invalid numbers, such as -1 for no end, are skipped.
    for (const int32_t No : Nos) {
        if (!IsValidItemNo(No)) continue;
        const TSKNScanSearchCondition* C = &Item(No);
        for (size_t k = 0; k < C->ParentExpressions.size(); ++k) {
            // A node that is its expression's root is in its tree, not out of it.
            if (CursorServices.IsExpressionRoot &&
                CursorServices.IsExpressionRoot(*C->ParentExpressions[k],
                                                C->ParentExpressionNodes[k]))
                continue;
            // Every non-root parent node of the chosen conditions is returned, including any that
            // were never extracted when extraction failed part way.
            CursorServices.ReturnExtractedNode(*C->ParentExpressions[k],
                                               C->ParentExpressionNodes[k]);
        }
    }
}

// Conditions must outlive this object, and the chosen item numbers are used again in the
// destructor, so items must not be added, removed or moved while it exists.
TSKNExtractedScanConditions::TSKNExtractedScanConditions(TSKNScanSearchConditionArray& Conditions,
                                                         const TSKNScanChoice& Choice,
                                                         bool LeaveServedInPlace)
    : FConditions(Conditions), FChoice(Choice) {
    // Marking happens before extraction, so expressions served in place are skipped by
    // ExtractChosenConditionsFromExpressions.
    if (LeaveServedInPlace && FConditions.MarkExpressionsServedInPlace(
                                  FChoice.ScanConditionNo, FChoice.ScanEndConditionNo)) {
        FLeftInPlace = true;
        // LeftInPlace counts, across threads, the objects that marked expressions served in place;
        // it is only ever raised here.
        LeftInPlace.fetch_add(1, std::memory_order_relaxed);
    }
    try {
        FConditions.ExtractChosenConditionsFromExpressions(FChoice.ScanConditionNo,
                                                           FChoice.ScanEndConditionNo);
    } catch (...) {
        // What was taken out before the failure goes back at once.
        FConditions.ReturnExtractedConditionsToExpressions(FChoice.ScanConditionNo,
                                                           FChoice.ScanEndConditionNo);
        // Marks are cleared only when this object set some, and then on every item.
        if (FLeftInPlace) FConditions.ClearServedInPlace();
        throw;
    }
}

// Puts the nodes back and clears the marks, undoing the constructor whatever happened in between.
TSKNExtractedScanConditions::~TSKNExtractedScanConditions() {
    FConditions.ReturnExtractedConditionsToExpressions(FChoice.ScanConditionNo,
                                                       FChoice.ScanEndConditionNo);
    if (FLeftInPlace) FConditions.ClearServedInPlace();
}
