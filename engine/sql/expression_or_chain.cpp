// Chains of ORs whose neighbouring equalities of one column are answered by one search.

#include "engine/sql/expression_or_chain.h"

#include <algorithm>
#include <atomic>

#include "engine/sql/expression_field.h"
#include "engine/sql/expression_nodes.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/value_conversion.h"

namespace {

// ChainsAsSets is shared by all threads, while the answer and build counters below are
// thread_local, so each thread reads back only its own counts.
std::atomic<bool> ChainsAsSets{true};
thread_local int64_t SetAnswers = 0;
thread_local int64_t SetsMade = 0;
std::atomic<bool> ChainsInOneLoop{true};
thread_local int64_t OneLoopAnswers = 0;

// Collect descends only into nodes that are both OR operators and Boolean nodes; any other child,
// including an OR of another node class, stays a disjunct of its own.
bool IsOrNode(const TSKNExprNode& Node) {
    return Node.Operator == doOR && dynamic_cast<const TSKNExprNodeBoolean*>(&Node) != nullptr;
}

// Whether two fields name the same column of the same source.
bool SameColumn(const TSKNExprNodeField& A, const TSKNExprNodeField& B) {
    // Used while building, to group neighbouring equalities into one run by the column they name,
    // whatever record is current.
    return A.LCursor == B.LCursor && A.LAO == B.LAO && A.FFieldNo == B.FFieldNo &&
           A.FGetFromParent == B.FGetFromParent;
}

// Whether two fields read the same bytes of the same record now.
bool SameBytes(const TSKNExprNodeField& A, const TSKNExprNodeField& B) {
    // Used while evaluating: every leaf of a run must read the very same buffer bytes and type, so
    // that one decoded key can stand for all of their fields.
    return A.LRecordBuffer == B.LRecordBuffer && A.FFieldNo == B.FFieldNo &&
           A.FFieldOffsetInBuffer == B.FFieldOffsetInBuffer && A.FBaseFieldType == B.FBaseFieldType;
}

// The three-valued answer of a Boolean value.
int ThreeValued(const TSKNVariant& Value) {
    // Encodes the answer the way EvaluateRun and Evaluate combine answers: -1 for null, 0 for
    // false, 1 for true.
    if (Value.IsNull()) return -1;
    return Value.AsBoolean() ? 1 : 0;
}

}  // namespace

void SKNSetEqualityChainsAsSets(bool Value) { ChainsAsSets.store(Value); }
// A relaxed load is enough because the switch is only compared with the value Build recorded; no
// other data is published through it.
bool EqualityChainsAsSets() { return ChainsAsSets.load(std::memory_order_relaxed); }
int64_t EqualityChainSetAnswers() { return SetAnswers; }
int64_t EqualityChainSetsMade() { return SetsMade; }
void SKNSetOrChainsAnsweredInOneLoop(bool Value) { ChainsInOneLoop.store(Value); }
bool OrChainsAnsweredInOneLoop() { return ChainsInOneLoop.load(std::memory_order_relaxed); }
int64_t SKNOrChainsAnsweredInOneLoopRuns() { return OneLoopAnswers; }

// Walks the ORs in pre-order, recording each OR node with its child count and listing the non-OR
// operands left to right. For example, OR(OR(a, b), c) gives FOrNodes [outer with 2, inner with 2]
// and FOrder [a, b, c]; ShapeHolds later retraces this same walk.
void TSKNOrChain::Collect(TSKNExprNode& Node) {
    FOrNodes.push_back({&Node, Node.ChildCount()});
    for (int32_t i = 0; i < Node.ChildCount(); ++i) {
        TSKNExprNode* Child = Node.Child(i);
        if (IsOrNode(*Child)) {
            Collect(*Child);
            continue;
        }
        FOrder.push_back(Child);
    }
}

void TSKNOrChain::Build(TSKNExprNode& Root) {
    // The switches are recorded so that Evaluate can tell when either one has flipped since this
    // build and rebuild.
    FBuilt = true;
    FServes = false;
    FBuiltAsSets = EqualityChainsAsSets();
    FBuiltFlat = OrChainsAnsweredInOneLoop();
    FRootChildren.clear();
    // Only Root's own children are snapshotted; when the chain does not serve, Evaluate checks
    // nothing else.
    for (int32_t i = 0; i < Root.ChildCount(); ++i) FRootChildren.push_back(Root.Child(i));
    FOrNodes.clear();
    FOrder.clear();
    FDisjuncts.clear();
    FLeaves.clear();
    FRuns.clear();
    Collect(Root);
    for (TSKNExprNode* Node : FOrder) FDisjuncts.push_back({Node, -1});
    // One-loop answering takes three disjuncts or more; each LIKE is kept as its Boolean node so
    // that Evaluate can call LikeAnswer instead of GetDataValue.
    if (FBuiltFlat && FDisjuncts.size() >= 3) {
        for (TDisjunct& Disjunct : FDisjuncts)
            if (Disjunct.Node->Operator == doLIKE)
                Disjunct.Like = dynamic_cast<TSKNExprNodeBoolean*>(Disjunct.Node);
        FServes = true;
    }
    // With sets switched off, the chain serves only through one-loop answering, if at all.
    if (!FBuiltAsSets) return;
    // Each disjunct that compares a field with a constant by "=", as a leaf.
    std::vector<TLeaf> Candidates(FDisjuncts.size());
    for (size_t i = 0; i < FDisjuncts.size(); ++i) {
        TSKNExprNodeComparison* Comparison = FDisjuncts[i].Node->AsComparison();
        if (!Comparison || Comparison->Operator != doEQ || Comparison->FQuantifier != qUNDEFINED ||
            Comparison->ChildCount() != 2)
            continue;
        // Side 0 is tried first, so "f = 3" gives FieldFirst true and "3 = f" gives false; a
        // comparison of two fields has no constant side and stays a plain disjunct.
        for (int32_t Side = 0; Side < 2; ++Side) {
            TSKNExprNodeField* Field = Comparison->Child(Side)->AsField();
            TSKNExprNode* Other = Comparison->Child(1 - Side);
            if (!Field || !Other->IsConstNode()) continue;
            Candidates[i] = {Comparison, Field, static_cast<TSKNExprNodeConst*>(Other), Side == 0};
            break;
        }
    }
    // Neighbouring leaves of one column make a run.
    for (size_t i = 0; i < Candidates.size();) {
        size_t End = i + 1;
        if (Candidates[i].Comparison)
            while (End < Candidates.size() && Candidates[End].Comparison &&
                   SameColumn(*Candidates[End].Field, *Candidates[i].Field))
                ++End;
        if (!Candidates[i].Comparison || End - i < 2) {
            i = End;
            continue;
        }
        TRun Run;
        Run.First = static_cast<int32_t>(FLeaves.size());
        Run.Count = static_cast<int32_t>(End - i);
        FLeaves.insert(FLeaves.end(), Candidates.begin() + static_cast<std::ptrdiff_t>(i),
                       Candidates.begin() + static_cast<std::ptrdiff_t>(End));
        // Only the run's first disjunct carries the run index, so the run is answered at the place
        // of its first leaf and the order of disjuncts is kept.
        FDisjuncts[i].Run = static_cast<int32_t>(FRuns.size());
        // The run's other disjuncts are answered with its first.
        for (size_t j = i + 1; j < End; ++j) FDisjuncts[j].Node = nullptr;
        // ParamLeaves holds offsets from Run.First, matching the index EvaluateRun uses into Begin
        // and into Generations.
        for (int32_t j = 0; j < Run.Count; ++j)
            if (FLeaves[static_cast<size_t>(Run.First + j)].Const->IsBoundToParam())
                Run.ParamLeaves.push_back(j);
        ReadValues(Run);
        FRuns.push_back(std::move(Run));
        i = End;
    }
    // Without a run, FServes and FDisjuncts remain as the one-loop step left them.
    if (FRuns.empty()) return;
    // Drops the nulled members of each run, so every run is evaluated exactly once.
    FDisjuncts.erase(std::remove_if(FDisjuncts.begin(), FDisjuncts.end(),
                                    [](const TDisjunct& D) { return D.Node == nullptr; }),
                     FDisjuncts.end());
    FServes = true;
}

void TSKNOrChain::ReadValues(TRun& Run) {
    // SetsMade counts every read, both the first one in Build and each re-read after a parameter
    // takes a new value.
    ++SetsMade;
    Run.AllWhole = true;
    Run.Values.clear();
    Run.Generations.clear();
    for (int32_t i = Run.First; i < Run.First + Run.Count; ++i) {
        TSKNExprNodeConst& Const = *FLeaves[static_cast<size_t>(i)].Const;
        // A generation is stored for every leaf, whether or not its value is usable, so the
        // indices in ParamLeaves stay valid.
        Run.Generations.push_back(Const.ParamGeneration());
        const TSKNVariant& Value = Const.GetDataValue();
        // A null or non-integer value clears AllWhole. The list of values is then incomplete, and
        // EvaluateRun falls back to evaluating the comparisons one by one.
        if (Value.IsNull() || !IsIntegerBaseFieldType(Value.DataType())) {
            Run.AllWhole = false;
            continue;
        }
        Run.Values.push_back(DecodeIntegerValue(Value.pData(), Value.DataType()));
    }
    // Sorting and dropping duplicates lets a single binary search decide membership; values 3, 1,
    // 3 become [1, 3].
    std::sort(Run.Values.begin(), Run.Values.end());
    Run.Values.erase(std::unique(Run.Values.begin(), Run.Values.end()), Run.Values.end());
}

bool TSKNOrChain::ShapeHolds(const TSKNExprNode& Node, size_t& OrAt, size_t& DisjunctAt) const {
    // Retraces the pre-order walk of Collect, checking that each OR is the same node with the same
    // child count and each operand is the recorded disjunct; OrAt and DisjunctAt carry the walk's
    // progress between recursive calls.
    if (OrAt >= FOrNodes.size() || FOrNodes[OrAt].Node != &Node ||
        FOrNodes[OrAt].ChildCount != Node.ChildCount())
        return false;
    ++OrAt;
    for (int32_t i = 0; i < Node.ChildCount(); ++i) {
        const TSKNExprNode* Child = Node.Child(i);
        if (Child->Operator == doOR) {
            if (!ShapeHolds(*Child, OrAt, DisjunctAt)) return false;
            continue;
        }
        if (DisjunctAt >= FOrder.size() || FOrder[DisjunctAt] != Child) return false;
        ++DisjunctAt;
    }
    return true;
}

bool TSKNOrChain::LeafHolds(const TLeaf& Leaf) const {
    const TSKNExprNodeComparison& Comparison = *Leaf.Comparison;
    // Checks that a leaf's comparison is still an unquantified equality with the same field and
    // constant nodes on the same sides as when it was built.
    return Comparison.Operator == doEQ && Comparison.FQuantifier == qUNDEFINED &&
           Comparison.ChildCount() == 2 &&
           Comparison.Child(Leaf.FieldFirst ? 0 : 1) == static_cast<TSKNExprNode*>(Leaf.Field) &&
           Comparison.Child(Leaf.FieldFirst ? 1 : 0) == static_cast<TSKNExprNode*>(Leaf.Const);
}

int TSKNOrChain::EvaluateRun(TRun& Run) {
    const auto Begin = FLeaves.begin() + Run.First;
    const auto End = Begin + Run.Count;
    // One changed generation is enough to re-read the whole run, which refreshes every leaf's
    // generation, so the loop stops there.
    for (const int32_t At : Run.ParamLeaves) {
        if (Begin[At].Const->ParamGeneration() != Run.Generations[static_cast<size_t>(At)]) {
            ReadValues(Run);
            break;
        }
    }
    const TSKNExprNodeField& Field = *Begin->Field;
    // The search is used only for whole-number values and a whole-number field that has a record
    // buffer and is not null now. A null field instead falls through to the comparisons, which
    // give it its null answer.
    bool Direct = Run.AllWhole && Field.LRecordBuffer &&
                  IsIntegerBaseFieldType(Field.FBaseFieldType) &&
                  !IsFieldNull(Field.FFieldNo, Field.LRecordBuffer);
    for (auto Leaf = Begin + 1; Direct && Leaf != End; ++Leaf)
        Direct = SameBytes(*Leaf->Field, Field);
    if (Direct) {
        // Each leaf compares two whole numbers by value, as the comparison itself does.
        ++SetAnswers;
        const int64_t Key = DecodeIntegerValue(Field.LRecordBuffer + Field.FFieldOffsetInBuffer,
                                               Field.FBaseFieldType);
        // The answer is 1 or 0 only: neither the key nor any kept value can be null on this path.
        return std::binary_search(Run.Values.begin(), Run.Values.end(), Key) ? 1 : 0;
    }
    // The fallback evaluates leaf by leaf and stops at the first true answer, while a null met
    // earlier is remembered. For example, answers 0, -1, 0 give -1, and -1, 1 give 1.
    int Result = 0;
    for (auto Leaf = Begin; Leaf != End; ++Leaf) {
        const int Answer = ThreeValued(Leaf->Comparison->GetDataValue());
        if (Answer < 0) Result = -1;
        if (Answer > 0) return 1;
    }
    return Result;
}

bool TSKNOrChain::Evaluate(TSKNExprNode& Root, int& Result) {
    const uint64_t Edits = ExpressionTreeEdits();
    // A flip of either switch since the last build forces a full rebuild, whatever the edit
    // counter says.
    if (FBuilt &&
        (FBuiltAsSets != EqualityChainsAsSets() || FBuiltFlat != OrChainsAnsweredInOneLoop()))
        FBuilt = false;
    if (!FBuilt || Edits != FEdits) {
        // Some tree changed since: where this one did not, what was worked out still holds.
        bool Holds = FBuilt;
        if (Holds && !FServes) {
            // A chain that does not serve only needs the same children under Root for that finding
            // to still hold.
            Holds = static_cast<size_t>(Root.ChildCount()) == FRootChildren.size();
            for (int32_t i = 0; Holds && i < Root.ChildCount(); ++i)
                Holds = Root.Child(i) == FRootChildren[static_cast<size_t>(i)];
        } else if (Holds) {
            size_t OrAt = 0;
            size_t DisjunctAt = 0;
            // Both counters must end exactly at the recorded sizes, so a tree that has lost
            // trailing ORs or operands is not accepted.
            Holds = ShapeHolds(Root, OrAt, DisjunctAt) && OrAt == FOrNodes.size() &&
                    DisjunctAt == FOrder.size();
            for (size_t i = 0; Holds && i < FLeaves.size(); ++i) Holds = LeafHolds(FLeaves[i]);
        }
        // FEdits is updated whether or not a rebuild took place, so an unchanged tree is not
        // checked again until the next edit.
        if (!Holds) Build(Root);
        FEdits = Edits;
    }
    // When the chain does not serve, false is returned and Result is left untouched.
    if (!FServes) return false;
    if (FBuiltFlat) ++OneLoopAnswers;
    Result = 0;
    // As with the ORs, the first true disjunct decides and ends the loop. Otherwise any null
    // answer makes the result -1, and if none came the result is 0.
    for (const TDisjunct& Disjunct : FDisjuncts) {
        const int Answer = Disjunct.Run >= 0 ? EvaluateRun(FRuns[static_cast<size_t>(Disjunct.Run)])
                           : Disjunct.Like   ? Disjunct.Like->LikeAnswer()
                                             : ThreeValued(Disjunct.Node->GetDataValue());
        if (Answer < 0) Result = -1;
        if (Answer > 0) {
            Result = 1;
            break;
        }
    }
    return true;
}
