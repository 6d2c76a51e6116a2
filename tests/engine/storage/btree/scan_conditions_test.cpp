/*
 * Checks the B-tree scan-condition code: whether a comparison passes a condition, how key
 * conditions on one index merge or contradict, how an optimized array is ordered, and how a scan
 * start and end are chosen from costs. It also checks which conditions made from expressions are
 * dropped, how conditions are recycled through spares, and when an index position cache recalls a
 * path. Keys are rows of 32-bit numbers built by KeyCondition and compared column by column by
 * CompareKeys, so a key of fewer columns compares equal to every longer key sharing its prefix.
 * TPlanner gives the array that comparison and answers cost requests from a table each test fills,
 * logging every request so a test can tell whether costs were asked at all. Two tests change
 * global switches and set them back to true before they return.
 */
#include "engine/storage/btree/scan_conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/memory.h"
#include "error_codes.h"
#include "test_fields.h"
#include "test_index_defs.h"

namespace {

// Keys of these tests: one 32-bit number per index column, side by side.
using TKey = std::vector<int32_t>;

// Builds a key condition that owns a buffer of four bytes per column, taken from
// GlobalMemoryManager and filled with Key's numbers in order. For example, {5, 1} gives an 8-byte
// buffer and KeyFieldCount 2. FromExpression only sets CreatedFromExpression, which decides what
// RemoveUnusedConditionsCreatedFromExpressions may drop.
std::unique_ptr<TSKNScanSearchCondition> KeyCondition(int32_t IndexID, TSKNSearchCondition C,
                                                      const TKey& Key,
                                                      bool FromExpression = false) {
    auto Condition = std::make_unique<TSKNScanSearchCondition>();
    // Byte size, not column count: each column is one int32_t.
    const int32_t Size = static_cast<int32_t>(Key.size() * sizeof(int32_t));
    auto* Buffer = GlobalMemoryManager->GetMemAs<uint8_t>(Size);
    std::memcpy(Buffer, Key.data(), static_cast<size_t>(Size));
    // Handed over as owned, unlike the lent buffer in the copy test further down.
    Condition->SetOwnedKeyRecordBuffer(Buffer, Size);
    Condition->IndexID = IndexID;
    Condition->Condition = C;
    Condition->KeyFieldCount = static_cast<int32_t>(Key.size());
    Condition->CreatedFromExpression = FromExpression;
    return Condition;
}

// Returns -1, 0 or 1 at the first column that differs, reading each column through memcpy so the
// buffers need no alignment. Only FieldCount columns are read, so {5, 3} against {5} with
// FieldCount 1 gives 0.
int32_t CompareKeys(const uint8_t* Key1, const uint8_t* Key2, int32_t FieldCount) {
    for (int32_t i = 0; i < FieldCount; ++i) {
        int32_t a, b;
        std::memcpy(&a, Key1 + i * 4, 4);
        std::memcpy(&b, Key2 + i * 4, 4);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// Whether a record key passes a key condition.
bool Passes(const TKey& Record, const TSKNScanSearchCondition& C) {
    // The record is the first operand and the condition's column count decides how much is
    // compared. A two-column record therefore meets a one-column key on its first column alone,
    // and scLower passes records that sort below the key.
    const int32_t Comparison = CompareKeys(reinterpret_cast<const uint8_t*>(Record.data()),
                                           C.KeyRecordBuffer, C.KeyFieldCount);
    // SearchConditionHolds turns the sign into pass or fail for the condition's kind, as the first
    // test tabulates.
    return SearchConditionHolds(C.Condition, Comparison);
}

// A table whose index keys compare as numbers; its scan costs are set by the test.
class TPlanner : public TSKNScanSearchPlanner {
public:
    // The index number is ignored: every index here compares its keys as plain numbers.
    int32_t CompareConditionKeys(int32_t, const uint8_t* Key1, const uint8_t* Key2,
                                 int32_t FieldCount) override {
        return CompareKeys(Key1, Key2, FieldCount);
    }
    // Each (StartNo, EndNo) pair asked is logged before the lookup. A pair with StartNo equal to
    // EndNo is a scan on one condition, and a pair with two different numbers is a range. Pairs
    // missing from Costs get DefaultCost.
    double EstimateIndexScanCost(int32_t StartNo, int32_t EndNo) override {
        Asked.emplace_back(StartNo, EndNo);
        auto Found = Costs.find({StartNo, EndNo});
        return Found == Costs.end() ? DefaultCost : Found->second;
    }
    double EstimateFullScanCost() override { return FullScanCost; }

    // Keyed by (start condition, end condition) positions in the array.
    std::map<std::pair<int32_t, int32_t>, double> Costs;
    double DefaultCost = 1;
    // With -1, the cheapest-scan test still gets an index scan; setting 9 there makes the full
    // scan win.
    double FullScanCost = -1;
    // Read by tests to see whether a range was considered, or whether a choice was made with no
    // cost asked.
    std::vector<std::pair<int32_t, int32_t>> Asked;
};

// Nine one-column records 0..8, or 45 two-column records (x 0..8, y 0..4). Both spread below,
// between and above the keys 3, 5 and 7 the tests use.
std::vector<TKey> AllKeys(int32_t Columns) {
    std::vector<TKey> Keys;
    for (int32_t x = 0; x <= 8; ++x) {
        if (Columns == 1) {
            Keys.push_back({x});
            continue;
        }
        for (int32_t y = 0; y <= 4; ++y) Keys.push_back({x, y});
    }
    return Keys;
}

// An expression the array only carries and hands on: nothing here looks into it.
TSKNExpression* OpaqueExpression() {
    // Static, so the pointer stays valid for every test and each call returns the same address,
    // which lets tests compare expressions by identity.
    alignas(16) static char Placeholder[16];
    return reinterpret_cast<TSKNExpression*>(Placeholder);
}

// The five kinds that compare keys; scNone is left out because no comparison passes it.
const TSKNSearchCondition KeyKinds[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};

}  // namespace

// Comparisons of -3 and 2 rather than -1 and 1 show that only the sign of the comparison counts.
TEST(ScanConditions, AConditionPassesByItsComparison) {
    const struct {
        TSKNSearchCondition Condition;
        bool Below, At, Above;
    } Cases[] = {{scNone, false, false, false},     {scEqual, false, true, false},
                 {scLower, true, false, false},     {scGreater, false, false, true},
                 {scLowerEqual, true, true, false}, {scGreaterEqual, false, true, true}};
    for (const auto& Case : Cases) {
        EXPECT_EQ(SearchConditionHolds(Case.Condition, -3), Case.Below) << int(Case.Condition);
        EXPECT_EQ(SearchConditionHolds(Case.Condition, 0), Case.At) << int(Case.Condition);
        EXPECT_EQ(SearchConditionHolds(Case.Condition, 2), Case.Above) << int(Case.Condition);
    }
}

// Every pair of key conditions on one index, with one- and two-column keys around each other:
// the merged list accepts exactly the keys both conditions accept, and finds a contradiction
// only when no key passes both.
TEST(ScanConditions, MergingKeepsExactlyTheKeysBothConditionsAccept) {
    // The two-column keys sit around 5, so the one-column key 5 is a prefix of three of them and
    // both column counts meet on every mix.
    const std::vector<TKey> Keys1 = {{3}, {5}, {7}};
    const std::vector<TKey> Keys2 = {{3, 2}, {5, 1}, {5, 2}, {5, 3}, {7, 2}};
    const std::vector<TKey> Records = AllKeys(2);
    // Counts only the cases that did not end in a contradiction.
    int Checked = 0;
    for (const auto& AKeys : {Keys1, Keys2})
        for (const auto& BKeys : {Keys1, Keys2})
            for (TSKNSearchCondition AKind : KeyKinds)
                for (TSKNSearchCondition BKind : KeyKinds)
                    for (const TKey& AKey : AKeys)
                        for (const TKey& BKey : BKeys) {
                            // Both conditions are on index 1, so the array may merge them.
                            auto A = KeyCondition(1, AKind, AKey);
                            auto B = KeyCondition(1, BKind, BKey);
                            // Worked out by brute force over every record, independent of the
                            // merging code.
                            std::set<TKey> Wanted;
                            for (const TKey& R : Records)
                                if (Passes(R, *A) && Passes(R, *B)) Wanted.insert(R);
                            TSKNScanSearchConditionArray Array;
                            Array.AddCondition(*A);
                            Array.AddCondition(*B);
                            TPlanner Planner;
                            const std::string Case =
                                std::to_string(AKind) + " " + std::to_string(BKind) + " " +
                                std::to_string(AKey.size()) + "/" + std::to_string(BKey.size()) +
                                " " + std::to_string(AKey[0]) + " vs " + std::to_string(BKey[0]);
                            // A false return means a contradiction was found; the only check left
                            // is that no record passes both conditions.
                            if (!Array.OptimizeScanConditions(Planner)) {
                                EXPECT_TRUE(Wanted.empty()) << Case;
                                continue;
                            }
                            // No expression was added, so every item left is a key condition and
                            // the record must pass all of them.
                            std::set<TKey> Got;
                            for (const TKey& R : Records) {
                                bool All = true;
                                for (int32_t i = 0; i < Array.Count(); ++i)
                                    All = All && Passes(R, Array.Item(i));
                                if (All) Got.insert(R);
                            }
                            EXPECT_EQ(Got, Wanted) << Case;
                            ++Checked;
                        }
    // Guards against the loops skipping most cases through contradictions and so checking little.
    EXPECT_GT(Checked, 500);
}

// Each case calls MergeScanConditions with c given directly as A's key compared with B's. Every
// key is Count copies of 5, so the keys agree on their shared prefix. For x > a and x < b, c = -1
// (a below b) leaves a range and gives Both, while c = 1 empties it and gives Contradiction.
TEST(ScanConditions, MergeTableCells) {
    using M = TSKNConditionMerge;
    const struct {
        TSKNSearchCondition A;
        int32_t ACount;
        TSKNSearchCondition B;
        int32_t BCount;
        int32_t c;
        M Outcome;
    } Cases[] = {
        // At equal keys "below" is narrower than "at most", whichever comes first.
        {scLowerEqual, 1, scLower, 1, 0, M::TakeB},
        {scLowerEqual, 2, scLower, 1, 0, M::TakeB},
        {scLowerEqual, 1, scLower, 2, 0, M::TakeB},
        {scLower, 1, scLowerEqual, 1, 0, M::KeepA},
        {scGreaterEqual, 1, scGreater, 1, 0, M::TakeB},
        {scEqual, 1, scEqual, 2, 0, M::More},
        {scEqual, 1, scEqual, 1, 1, M::Contradiction},
        {scLower, 1, scLower, 2, 0, M::Fewer},
        {scLowerEqual, 1, scGreaterEqual, 1, 0, M::MoreAsEqual},
        {scLowerEqual, 1, scGreaterEqual, 2, 0, M::Both},
        {scLower, 1, scGreaterEqual, 2, 0, M::Contradiction},
        {scLower, 2, scGreaterEqual, 1, 0, M::Both},
        {scEqual, 2, scLowerEqual, 1, 0, M::KeepA},
        {scEqual, 1, scLowerEqual, 2, 0, M::Both},
        {scGreater, 1, scLower, 1, -1, M::Both},
        {scGreater, 1, scLower, 1, 1, M::Contradiction},
    };
    for (const auto& Case : Cases) {
        // TKey(n, 5) is n fives, so an ACount of 2 gives the key {5, 5}.
        auto A = KeyCondition(1, Case.A, TKey(static_cast<size_t>(Case.ACount), 5));
        auto B = KeyCondition(1, Case.B, TKey(static_cast<size_t>(Case.BCount), 5));
        // For the scLower 2 with scGreaterEqual 1 case, x < {5,5} and x >= {5} still let
        // {5,0}..{5,4} through, so both conditions stay. The same two kinds with the column counts
        // swapped leave nothing.
        EXPECT_EQ(MergeScanConditions(*A, *B, Case.c), Case.Outcome)
            << int(Case.A) << "/" << Case.ACount << " " << int(Case.B) << "/" << Case.BCount
            << " c=" << Case.c;
    }
}

// A condition flagged PartialCompare is not merged even with a plain equality. An equality of one
// column is not merged with a two-column bound either, although the reverse pair is allowed.
TEST(ScanConditions, PartialKeysAndEqualitiesOfFewerColumnsAreNotMerged) {
    auto Partial = KeyCondition(1, scEqual, {5});
    Partial->PartialCompare = true;
    auto Other = KeyCondition(1, scEqual, {6});
    EXPECT_FALSE(CanMergeScanConditions(*Partial, *Other));
    EXPECT_FALSE(
        CanMergeScanConditions(*KeyCondition(1, scEqual, {5}), *KeyCondition(1, scLower, {5, 1})));
    EXPECT_TRUE(
        CanMergeScanConditions(*KeyCondition(1, scEqual, {5, 1}), *KeyCondition(1, scLower, {5})));
}

// Index 2's conditions, added first, come first. Its two bounds form a range, so both are kept.
// Index 1's x <= 9 and x <= 7 are merged to x <= 7, and the expression ends up last, whatever its
// place when added.
TEST(ScanConditions, OptimizingGroupsByIndexDropsTwinsAndKeepsExpressionsLast) {
    TSKNScanSearchConditionArray Array;
    TSKNExpression* Filter = OpaqueExpression();
    Array.AddExpression(Filter);
    Array.AddCondition(*KeyCondition(2, scGreater, {1}));
    Array.AddCondition(*KeyCondition(1, scLowerEqual, {9}));
    Array.AddCondition(*KeyCondition(2, scLower, {4}));
    Array.AddCondition(*KeyCondition(1, scLowerEqual, {7}));
    TPlanner Planner;
    ASSERT_TRUE(Array.OptimizeScanConditions(Planner));
    // One condition fewer than was added: the looser of index 1's two upper bounds has gone.
    ASSERT_EQ(Array.Count(), 4);
    EXPECT_EQ(Array.Item(0).IndexID, 2);
    EXPECT_EQ(Array.Item(0).Condition, scGreater);
    EXPECT_EQ(Array.Item(1).Condition, scLower);
    EXPECT_EQ(Array.Item(2).IndexID, 1);
    EXPECT_EQ(CompareKeys(Array.Item(2).KeyRecordBuffer,
                          reinterpret_cast<const uint8_t*>(TKey{7}.data()), 1),
              0);
    EXPECT_EQ(Array.Item(3).Expression, Filter);

    // x < 5 AND x > 7 on one index: no record, and the array is left as it was.
    TSKNScanSearchConditionArray None;
    None.AddCondition(*KeyCondition(1, scLower, {5}));
    None.AddCondition(*KeyCondition(1, scGreater, {7}));
    EXPECT_FALSE(None.OptimizeScanConditions(Planner));
    // Two items still: a failed optimization leaves both conditions in place.
    EXPECT_EQ(None.Count(), 2);
}

// A range ending at 5 inclusive and "x < 5" leave one upper bound, so 5 is never scanned.
TEST(ScanConditions, ARangeEndAndAStricterUpperBoundLeaveOnlyTheStricterOne) {
    TSKNScanSearchConditionArray Array;
    Array.AddCondition(*KeyCondition(1, scGreaterEqual, {2}));
    Array.AddCondition(*KeyCondition(1, scLowerEqual, {5}));
    // Comes from an expression, which shows such a condition still takes part in the merge.
    Array.AddCondition(*KeyCondition(1, scLower, {5}, true));
    TPlanner Planner;
    ASSERT_TRUE(Array.OptimizeScanConditions(Planner));
    // x <= 5 gave way to x < 5, as in the TakeB row of the merge table, leaving the lower bound
    // and one upper bound.
    ASSERT_EQ(Array.Count(), 2);
    TSKNScanChoiceInput Input;
    // With 100 records the default cost of 1 is cheaper, so an index scan is chosen.
    Input.TableRecordCount = 100;
    const TSKNScanChoice Choice = Array.ChooseScanConditions(Planner, Input);
    ASSERT_EQ(Choice.ScanConditionNo, 0);
    ASSERT_EQ(Choice.ScanEndConditionNo, 1);
    const TSKNScanSearchCondition& End = Array.Item(Choice.ScanEndConditionNo);
    EXPECT_EQ(End.Condition, scLower);
    std::vector<int32_t> Scanned;
    // Walks the records that pass the chosen start and end: 2, 3 and 4, with 5 excluded by the
    // strict end.
    for (const TKey& R : AllKeys(1))
        if (Passes(R, Array.Item(Choice.ScanConditionNo)) && Passes(R, End))
            Scanned.push_back(R[0]);
    EXPECT_EQ(Scanned, (std::vector<int32_t>{2, 3, 4}));
}

// A range is only considered when a lower and an upper end face each other, and an equality can
// serve as either end. Two bounds on the same side, or two equalities, are never paired. The pair
// (0, 1) is made cheap so that asking for it is the sign it was considered; no optimization runs,
// so the two keys, 3 and 6, stay as given.
TEST(ScanConditions, OnlyALowerAndAnUpperBoundArePairedAsARange) {
    const struct {
        TSKNSearchCondition First, Second;
        bool Paired;
    } Cases[] = {
        {scGreaterEqual, scLower, true}, {scLowerEqual, scGreater, true},
        {scEqual, scLowerEqual, true},   {scGreater, scEqual, true},
        {scLowerEqual, scLower, false},  {scGreater, scGreaterEqual, false},
        {scEqual, scEqual, false},
    };
    for (const auto& Case : Cases) {
        TSKNScanSearchConditionArray Array;
        Array.AddCondition(*KeyCondition(1, Case.First, {3}));
        Array.AddCondition(*KeyCondition(1, Case.Second, {6}));
        TPlanner Planner;
        // Single-condition scans cost 5, so the range at 1 would win whenever it is considered.
        Planner.DefaultCost = 5;
        Planner.Costs[{0, 1}] = 1;
        TSKNScanChoiceInput Input;
        Input.TableRecordCount = 100;
        Array.ChooseScanConditions(Planner, Input);
        const bool AskedPair = std::find(Planner.Asked.begin(), Planner.Asked.end(),
                                         std::make_pair(0, 1)) != Planner.Asked.end();
        EXPECT_EQ(AskedPair, Case.Paired) << int(Case.First) << " " << int(Case.Second);
    }
}

// The upper bound is added first. Going forward, the scan starts at the lower bound (item 1) and
// ends at the upper bound (item 0); going backward, the roles swap.
TEST(ScanConditions, ARangeStartsAtItsLowerEndGoingForwardAndAtItsUpperEndGoingBack) {
    TSKNScanSearchConditionArray Array;
    Array.AddCondition(*KeyCondition(1, scLower, {9}));
    Array.AddCondition(*KeyCondition(1, scGreaterEqual, {3}));
    TPlanner Planner;
    TSKNScanChoiceInput Input;
    Input.TableRecordCount = 100;
    // GoForward is left as the input sets it by default, and that choice starts at the lower end.
    TSKNScanChoice Forward = Array.ChooseScanConditions(Planner, Input);
    EXPECT_EQ(Forward.ScanConditionNo, 1);
    EXPECT_EQ(Forward.ScanEndConditionNo, 0);
    Input.GoForward = false;
    TSKNScanChoice Backward = Array.ChooseScanConditions(Planner, Input);
    EXPECT_EQ(Backward.ScanConditionNo, 0);
    EXPECT_EQ(Backward.ScanEndConditionNo, 1);
}

// Three conditions on three different indexes, so no range exists and only single scans are
// costed. Items 1 and 2 both cost 10.
TEST(ScanConditions, TheCheapestScanIsChosenAndAFullScanWhenThatCostsLess) {
    TSKNScanSearchConditionArray Array;
    Array.AddCondition(*KeyCondition(1, scGreater, {3}));
    Array.AddCondition(*KeyCondition(2, scGreater, {3}));
    Array.AddCondition(*KeyCondition(3, scGreater, {3}));
    TPlanner Planner;
    Planner.Costs = {{{0, 0}, 40}, {{1, 1}, 10}, {{2, 2}, 10}};
    TSKNScanChoiceInput Input;
    Input.TableRecordCount = 50;
    TSKNScanChoice Choice = Array.ChooseScanConditions(Planner, Input);
    EXPECT_EQ(Choice.ScanConditionNo, 1);  // the earlier of two equal costs
    // -1 because a scan on one condition has no end condition.
    EXPECT_EQ(Choice.ScanEndConditionNo, -1);
    Planner.FullScanCost = 9;
    Choice = Array.ChooseScanConditions(Planner, Input);
    // A full scan cost of 9 undercuts the cheapest index scan of 10, so no condition is chosen.
    EXPECT_EQ(Choice.ScanConditionNo, -1);
    Input.TableRecordCount = 5;  // no index scan beats the table's size
    Planner.FullScanCost = -1;
    // With 5 records, no index scan cost of 10 or more is chosen, even with the full-scan estimate
    // back at -1.
    EXPECT_EQ(Array.ChooseScanConditions(Planner, Input).ScanConditionNo, -1);
}

// An equality is taken at once, with no cost asked, on ByCode (index 2) and on ByID (index 3, over
// the auto-increment field). On ByName (index 1) and on ByNameCode, whose two columns the
// one-column key {7} does not fill, costs are asked.
TEST(ScanConditions, QuickChoicesNeedNoCost) {
    auto Fields =
        MakeFieldDefs({{"ID", aftAutoInc, 0}, {"Code", aftInteger, 0}, {"Name", aftString, 10}});
    TSKNIndexDefs Defs;
    // The object id set here is the IndexID that the conditions name.
    auto AddIndex = [&](std::unique_ptr<TSKNIndexDef> Def, int32_t ObjectID) {
        Def->SetObjectID(ObjectID);
        Defs.AddCreated()->Assign(*Def);
    };
    AddIndex(MakeIndexDef("ByName", {"Name"}), 1);
    AddIndex(MakeIndexDef("ByCode", {"Code"}, true), 2);
    AddIndex(MakeIndexDef("ByID", {"ID"}), 3);
    AddIndex(MakeIndexDef("ByNameCode", {"Name", "Code"}, true), 4);
    TSKNScanChoiceInput Input;
    Input.IndexDefs = &Defs;
    Input.FieldDefs = Fields.get();
    Input.TableRecordCount = 1000;
    const struct {
        int32_t IndexID;
        bool Quick;
    } Cases[] = {{1, false}, {2, true}, {3, true}, {4, false}};
    for (const auto& Case : Cases) {
        TSKNScanSearchConditionArray Array;
        // Always item 0 on index 1, so a quick choice of item 1 shows that the equality was picked
        // over the earlier condition.
        Array.AddCondition(*KeyCondition(1, scGreater, {0}));
        Array.AddCondition(*KeyCondition(Case.IndexID, scEqual, {7}));
        TPlanner Planner;
        const TSKNScanChoice Choice = Array.ChooseScanConditions(Planner, Input);
        // An empty log means the choice was made without asking any cost.
        EXPECT_EQ(Planner.Asked.empty(), Case.Quick) << Case.IndexID;
        if (Case.Quick) {
            EXPECT_EQ(Choice.ScanConditionNo, 1) << Case.IndexID;
        }
    }
    // One key condition on the cursor's own index.
    TSKNScanSearchConditionArray Array;
    Array.AddCondition(*KeyCondition(1, scGreater, {0}));
    TPlanner Planner;
    // With the cursor already on index 1, its single condition is chosen without any cost asked.
    Input.CursorIndexID = 1;
    EXPECT_EQ(Array.ChooseScanConditions(Planner, Input).ScanConditionNo, 0);
    EXPECT_TRUE(Planner.Asked.empty());
}

// Item 0 is a bound not made from an expression and items 1..4 are equalities on 1..4 made from
// one, followed by the filter. Every made condition that is neither Start nor End is removed, the
// last included. Start and End are rewritten to their new places: Start 4 and End 2 keep keys 0, 2
// and 4 and become 2 and 1.
TEST(ScanConditions, EveryUnusedConditionFromAnExpressionGoesIncludingTheLast) {
    TSKNExpression* Filter = OpaqueExpression();
    const struct {
        int32_t Start, End;
        std::vector<int32_t> Kept;  // the keys left, in order
        int32_t NewStart, NewEnd;
    } Cases[] = {
        {2, -1, {0, 2}, 1, -1},
        {4, 2, {0, 2, 4}, 2, 1},
        {-1, -1, {0}, -1, -1},
        {0, -1, {0}, 0, -1},
    };
    for (const auto& Case : Cases) {
        TSKNScanSearchConditionArray Array;
        Array.AddCondition(*KeyCondition(1, scLower, {0}));  // a range: not from the filter
        for (int32_t k = 1; k <= 4; ++k) Array.AddCondition(*KeyCondition(1, scEqual, {k}, true));
        Array.AddExpression(Filter);
        // Passed by reference, since the call renumbers them after removing items.
        int32_t Start = Case.Start, End = Case.End;
        Array.RemoveUnusedConditionsCreatedFromExpressions(Start, End);
        // The extra item is the filter expression, which stays at the end.
        ASSERT_EQ(Array.Count(), static_cast<int32_t>(Case.Kept.size()) + 1) << Case.Start;
        for (size_t i = 0; i < Case.Kept.size(); ++i) {
            int32_t Key;
            std::memcpy(&Key, Array.Item(static_cast<int32_t>(i)).KeyRecordBuffer, 4);
            EXPECT_EQ(Key, Case.Kept[i]) << Case.Start;
        }
        EXPECT_EQ(Array.Item(Array.Count() - 1).Expression, Filter);
        EXPECT_EQ(Start, Case.NewStart);
        EXPECT_EQ(End, Case.NewEnd);
    }
}

// Delete refuses positions past the end and -1 alike, reporting the number and the item count, and
// leaves the array as it was. A default condition with neither a key nor an expression (index -1)
// is refused by AddCondition with its own code.
TEST(ScanConditions, BadItemsAreRefused) {
    TSKNScanSearchConditionArray Array;
    for (int k = 0; k < 4; ++k) Array.AddCondition(*KeyCondition(1, scEqual, {k}));
    std::string Message;
    // CodeOf runs the call and gives back the error code it raised, and here the message text as
    // well.
    EXPECT_EQ(CodeOf([&] { Array.Delete(5); }, &Message), ecScanConditionNumberInvalid);
    EXPECT_NE(Message.find("ItemNo = 5, ItemCount = 4"), std::string::npos) << Message;
    EXPECT_EQ(CodeOf([&] { Array.Delete(-1); }), ecScanConditionNumberInvalid);
    EXPECT_EQ(Array.Count(), 4);

    TSKNScanSearchCondition Neither;
    EXPECT_EQ(CodeOf([&] { Array.AddCondition(Neither); }, &Message), ecScanConditionInvalid);
    EXPECT_NE(Message.find("indexID = -1, count = 4"), std::string::npos) << Message;
    EXPECT_EQ(Array.Count(), 4);
}

// Source is built with true and lent a pointer to a local number; the array's copy must hold its
// own buffer instead.
TEST(ScanConditions, AConditionCopiesAnExternalKeyIntoItsOwnBuffer) {
    int32_t External = 42;
    TSKNScanSearchCondition Source(true);
    Source.KeyRecordBuffer = reinterpret_cast<uint8_t*>(&External);
    Source.KeyRecordBufferSize = 4;
    Source.IndexID = 3;
    Source.KeyFieldCount = 1;
    Source.Condition = scGreaterEqual;
    TSKNScanSearchConditionArray Array;
    Array.AddCondition(Source);
    const TSKNScanSearchCondition& Copy = Array.Item(0);
    ASSERT_NE(Copy.KeyRecordBuffer, Source.KeyRecordBuffer);
    EXPECT_FALSE(Copy.IsExternalKeyRecordBuffer());
    // Changing the lent number after the copy leaves the copy's 42 untouched.
    External = 7;
    int32_t Kept;
    std::memcpy(&Kept, Copy.KeyRecordBuffer, 4);
    EXPECT_EQ(Kept, 42);
    EXPECT_EQ(Copy.Condition, scGreaterEqual);
    // Dropping Source's lent buffer leaves the local number as it is.
    Source.ClearKeyRecordBuffer();  // the external buffer is only dropped
    EXPECT_EQ(External, 7);
}

// A condition filled every way a search fills one, then given back to the spares and taken
// again, is as a new condition is: nothing of the search before shows, and its key buffer,
// asked for again, is zeroed whatever it held.
TEST(ScanConditionSpares, ATakenConditionIsAsANewOne) {
    // Spares starts empty, so the first Take of each round makes a new condition.
    TSKNScanConditionSpares Spares;
    int32_t Node = 0;
    // Both pointers name the same local number; they give each fill a non-null expression and node
    // to record.
    auto* Expression = reinterpret_cast<TSKNExpression*>(&Node);
    auto* ExprNode = reinterpret_cast<TSKNExprNode*>(&Node);
    struct TFill {
        const char* Name;
        void (*Fill)(TSKNScanSearchCondition&, TSKNExpression*, TSKNExprNode*);
    };
    // One fill sets every field a key comparison uses, including parent and null-passing lists.
    // One sets only an expression, and one takes a lent key through Assign.
    const TFill Fills[] = {
        {"key of a comparison",
         [](TSKNScanSearchCondition& C, TSKNExpression* E, TSKNExprNode* N) {
             C.UseZeroedKeyBuffer(16);
             std::memset(C.KeyRecordBuffer, 0x5A, 16);
             C.IndexID = 4;
             C.Condition = scLowerEqual;
             C.KeyFieldCount = 2;
             C.CreatedFromExpression = true;
             C.PartialCompare = true;
             C.RefusesNullKeys = true;
             C.AddParentNode(E, N);
             C.NullPassingExpressions.push_back(E);
             C.NullPassingNodes.push_back(N);
         }},
        {"expression",
         [](TSKNScanSearchCondition& C, TSKNExpression* E, TSKNExprNode*) { C.Expression = E; }},
        {"lent key",
         [](TSKNScanSearchCondition& C, TSKNExpression*, TSKNExprNode*) {
             // Static, so the lent bytes outlive the call; Source drops its pointer after Assign,
             // as in the copy test above.
             static uint8_t Lent[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             TSKNScanSearchCondition Source(true);
             Source.KeyRecordBuffer = Lent;
             Source.KeyRecordBufferSize = 8;
             Source.IndexID = 2;
             Source.KeyFieldCount = 1;
             C.Assign(Source);
             Source.ClearKeyRecordBuffer();
         }},
    };
    for (const TFill& Fill : Fills) {
        SCOPED_TRACE(Fill.Name);
        auto Used = Spares.Take();
        Fill.Fill(*Used, Expression, ExprNode);
        Spares.GiveBack(std::move(Used));
        // The one given back is the only spare, so the next Take must return it.
        ASSERT_EQ(Spares.Count(), 1u);
        auto Taken = Spares.Take();
        // A default-constructed condition, used as the reference for each field below.
        const TSKNScanSearchCondition Fresh;
        EXPECT_EQ(Taken->Expression, Fresh.Expression);
        EXPECT_EQ(Taken->Condition, Fresh.Condition);
        EXPECT_EQ(Taken->KeyRecordBuffer, nullptr);
        EXPECT_EQ(Taken->KeyRecordBufferSize, Fresh.KeyRecordBufferSize);
        EXPECT_EQ(Taken->KeyFieldCount, Fresh.KeyFieldCount);
        EXPECT_EQ(Taken->IndexID, Fresh.IndexID);
        EXPECT_EQ(Taken->CreatedFromExpression, Fresh.CreatedFromExpression);
        EXPECT_EQ(Taken->PartialCompare, Fresh.PartialCompare);
        EXPECT_EQ(Taken->RefusesNullKeys, Fresh.RefusesNullKeys);
        EXPECT_FALSE(Taken->IsExternalKeyRecordBuffer());
        EXPECT_TRUE(Taken->ParentExpressions.empty());
        EXPECT_TRUE(Taken->ParentExpressionNodes.empty());
        EXPECT_TRUE(Taken->NullPassingExpressions.empty());
        EXPECT_TRUE(Taken->NullPassingNodes.empty());
        // Of the size it had and of another size, the key buffer comes zeroed.
        for (const int32_t Size : {16, 24}) {
            Taken->UseZeroedKeyBuffer(Size);
            ASSERT_NE(Taken->KeyRecordBuffer, nullptr);
            EXPECT_EQ(Taken->KeyRecordBufferSize, Size);
            EXPECT_TRUE(std::all_of(Taken->KeyRecordBuffer, Taken->KeyRecordBuffer + Size,
                                    [](uint8_t Byte) { return Byte == 0; }));
            std::memset(Taken->KeyRecordBuffer, 0x33, static_cast<size_t>(Size));
            Taken->Reset();
        }
    }
    // Each round's taken condition is never given back, so the pool is empty at the end.
    EXPECT_EQ(Spares.Count(), 0u);
}

// An array with spares takes its conditions from them and gives every one back when it goes,
// those it deleted on the way too; past MaxKept they are freed.
TEST(ScanConditionSpares, AnArrayGivesItsConditionsBack) {
    TSKNScanConditionSpares Spares;
    {
        // Conditions are handed over as unique pointers here, and the array draws from Spares.
        // Delete(1) sends its condition back at once.
        TSKNScanSearchConditionArray Array(&Spares);
        for (int32_t i = 0; i < 3; ++i) Array.AddCondition(KeyCondition(i + 1, scEqual, {i}));
        Array.Delete(1);
        EXPECT_EQ(Spares.Count(), 1u);
        EXPECT_EQ(Array.Count(), 2);
    }
    // The two still held go back when the array is destroyed, joining the deleted one for three.
    EXPECT_EQ(Spares.Count(), 3u);
    {
        TSKNScanSearchConditionArray Array(&Spares);
        // The first three additions use up the spares and the rest are new, so MaxKept + 4 go back
        // on destruction.
        for (size_t i = 0; i < TSKNScanConditionSpares::MaxKept + 4; ++i)
            Array.AddCondition(*KeyCondition(1, scEqual, {7}));
        EXPECT_EQ(Spares.Count(), 0u);
        // A reused spare carries the values of the added condition, not those of its earlier use.
        EXPECT_EQ(Array.Item(0).IndexID, 1);
    }
    // Of the MaxKept + 4 handed back, only MaxKept are kept; the rest are freed.
    EXPECT_EQ(Spares.Count(), TSKNScanConditionSpares::MaxKept);
}

// Remember stores index, record, table state and path. Matches needs all three of the first to
// agree, and a single differing page, item, index or state fails it. An empty cache matches
// nothing, not even its own -1 defaults.
TEST(IndexPositionCache, IsTrustedOnlyWhileIndexRecordAndTableStateAllMatch) {
    TSKNIndexPositionCache Cache;
    EXPECT_TRUE(Cache.IsEmpty());
    EXPECT_FALSE(Cache.Matches(-1, TSKNPageItemID(), -1));
    TSKNKeyPath Path;
    // The first argument is the page number, as Items[0].PageNo shows.
    Path.AddItem(7, 3, 10);
    const TSKNPageItemID Record{12, 4};
    Cache.Remember(5, Record, 30, Path);
    EXPECT_TRUE(Cache.Matches(5, Record, 30));
    EXPECT_EQ(Cache.Position.Count, 1);
    EXPECT_EQ(Cache.Position.Items[0].PageNo, 7);
    EXPECT_FALSE(Cache.Matches(6, Record, 30));
    EXPECT_FALSE(Cache.Matches(5, TSKNPageItemID{12, 5}, 30));
    EXPECT_FALSE(Cache.Matches(5, TSKNPageItemID{13, 4}, 30));
    EXPECT_FALSE(Cache.Matches(5, Record, 31));
    Cache.Clear();
    EXPECT_FALSE(Cache.Matches(5, Record, 30));
    // Clear puts the index and table state back to -1.
    EXPECT_EQ(Cache.IndexID, -1);
    EXPECT_EQ(Cache.TableState, -1);
}

// The cache keeps the position before the last one, of another record: each entry is recalled
// only while index, record and table state all match it, and neither is with the walk's place
// kept off (then only the last entry is, as Matches has it).
TEST(IndexPositionCache, RecallsTheLastAndTheEarlierEntryOnlyWhereAllMatch) {
    TSKNKeyPath First, Second;
    First.AddItem(7, 3, 10);
    Second.AddItem(8, 1, 10);
    const TSKNPageItemID A{12, 4}, B{12, 5}, C{13, 1};
    struct TCase {
        const char* Name;
        bool KeepsPlace;
        int32_t IndexID;
        TSKNPageItemID Record;
        int32_t TableState;
        bool Recalled;
        int32_t PageNo;  // of the position recalled
    };
    const std::vector<TCase> Cases = {
        {"the last entry", true, 5, B, 30, true, 8},
        {"the earlier entry", true, 5, A, 30, true, 7},
        {"a record never remembered", true, 5, C, 30, false, 0},
        {"the earlier entry in another index", true, 6, A, 30, false, 0},
        {"the earlier entry at a later table state", true, 5, A, 31, false, 0},
        {"the last entry at a later table state", true, 5, B, 31, false, 0},
        {"the last entry, place not kept", false, 5, B, 30, true, 8},
        {"the earlier entry, place not kept", false, 5, A, 30, false, 0},
    };
    for (const TCase& Case : Cases) {
        // A global switch, set for each case and put back to true after the loop.
        SKNIndexWalkKeepsPlace = Case.KeepsPlace;
        TSKNIndexPositionCache Cache;
        Cache.Remember(5, A, 30, First);
        Cache.Remember(5, B, 30, Second);
        // The same record again keeps the earlier entry.
        Cache.Remember(5, B, 30, Second);
        TSKNKeyPath Found;
        EXPECT_EQ(Cache.Recall(Case.IndexID, Case.Record, Case.TableState, Found), Case.Recalled)
            << Case.Name;
        // Holds agrees with Recall only while the walk keeps its place; with the place not kept,
        // it is false even where Recall succeeds.
        EXPECT_EQ(Cache.Holds(Case.IndexID, Case.Record, Case.TableState),
                  Case.Recalled && Case.KeepsPlace)
            << Case.Name;
        if (Case.Recalled) {
            ASSERT_EQ(Found.Count, 1) << Case.Name;
            EXPECT_EQ(Found.Items[0].PageNo, Case.PageNo) << Case.Name;
        } else {
            EXPECT_EQ(Found.Count, 0) << Case.Name;
        }
        // Cleared, nothing is recalled.
        Cache.Clear();
        // Found is reused from the case above; only the false return is checked.
        EXPECT_FALSE(Cache.Recall(Case.IndexID, Case.Record, Case.TableState, Found)) << Case.Name;
    }
    SKNIndexWalkKeepsPlace = true;
}

// Three conditions of every kind and key on one index, beside one on another index and an
// expression: the merge that moves the conditions it keeps leaves the list the merge that
// copies them leaves, and finds the same contradictions.
TEST(ScanConditions, MergesMovingOrCopyingTheKeptConditionsLeaveTheSameList) {
    // The Optimized lambda builds an index-1 condition, the filter, an index-2 bound and two more
    // index-1 conditions, then optimizes with spares. It prints each item, or "none" on a
    // contradiction. Each mix runs once with merging in place on and once with it off, so the two
    // outputs can be compared.
    const TKey Keys[] = {{3}, {5}, {7}};
    TSKNExpression* Filter = OpaqueExpression();
    // Each condition of the optimized list as text, or "none" where no record passes.
    auto Optimized = [&](TSKNSearchCondition K1, TSKNSearchCondition K2, TSKNSearchCondition K3,
                         const TKey& Key1, const TKey& Key2, const TKey& Key3) {
        TSKNScanConditionSpares Spares;
        TSKNScanSearchConditionArray Array(&Spares);
        Array.AddCondition(*KeyCondition(1, K1, Key1));
        Array.AddExpression(Filter);
        Array.AddCondition(*KeyCondition(2, scGreater, {4}));
        Array.AddCondition(*KeyCondition(1, K2, Key2));
        Array.AddCondition(*KeyCondition(1, K3, Key3));
        TPlanner Planner;
        if (!Array.OptimizeScanConditions(Planner)) return std::string("none");
        std::string Shown;
        for (int32_t i = 0; i < Array.Count(); ++i) {
            const TSKNScanSearchCondition& C = Array.Item(i);
            if (C.Expression) {
                Shown += C.Expression == Filter ? "filter;" : "other;";
                continue;
            }
            // Every key here has one column, so the first number is the whole key.
            int32_t First = 0;
            std::memcpy(&First, C.KeyRecordBuffer, 4);
            Shown += std::to_string(C.IndexID) + " " + std::to_string(C.Condition) + " " +
                     std::to_string(C.KeyFieldCount) + " " + std::to_string(First) + ";";
        }
        return Shown;
    };
    const int64_t Before = SKNKeyConditionsMergedInPlaceRuns;
    int Contradictions = 0;
    int Checked = 0;
    for (TSKNSearchCondition K1 : KeyKinds)
        for (TSKNSearchCondition K2 : KeyKinds)
            for (TSKNSearchCondition K3 : KeyKinds)
                for (const TKey& Key1 : Keys)
                    for (const TKey& Key2 : Keys)
                        for (const TKey& Key3 : Keys) {
                            const std::string Moved = Optimized(K1, K2, K3, Key1, Key2, Key3);
                            // Turned off for the copying run and straight back on, so the next
                            // moving run uses the in-place merge.
                            SKNSetKeyConditionsMergedInPlace(false);
                            const std::string Copied = Optimized(K1, K2, K3, Key1, Key2, Key3);
                            SKNSetKeyConditionsMergedInPlace(true);
                            EXPECT_EQ(Moved, Copied) << K1 << " " << K2 << " " << K3 << " "
                                                     << Key1[0] << " " << Key2[0] << " " << Key3[0];
                            Contradictions += Moved == "none";
                            ++Checked;
                        }
    // Over 100 contradictions ensure that both paths' contradiction handling is compared, not just
    // their kept lists.
    EXPECT_GT(Contradictions, 100);
    // 5 kinds cubed times 3 keys cubed: 125 × 27 = 3375.
    EXPECT_EQ(Checked, 3375);
    // The counter rises at least once per moving run, which shows the in-place path really ran.
    EXPECT_GE(SKNKeyConditionsMergedInPlaceRuns - Before, Checked);
}
