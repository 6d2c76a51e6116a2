// A chain of ORs read as one list of disjuncts, in which neighbouring equalities of one
// whole-number column with fixed values ("RoomID = 1 OR RoomID = 2 OR ...", either side first)
// are answered together by one search of their values, kept sorted from run to run (and made
// again when a parameter among them takes a new value), instead of one comparison each. A
// chain of three disjuncts or more is also answered in one loop over them, its nested ORs
// passed over, and its LIKE disjuncts asked for their answers without writing them into
// values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TSKNExprNode;
class TSKNExprNodeBoolean;
class TSKNExprNodeComparison;
class TSKNExprNodeConst;
class TSKNExprNodeField;

class TSKNOrChain {
public:
    // The three-valued answer (-1 null, 0 false, 1 true) of the OR node Root, its disjuncts
    // evaluated in their order until one is true, as the nested ORs answer; false, nothing
    // evaluated, where the chain has no two neighbouring equalities of one column with fixed
    // values and is not answered in one loop either (the caller evaluates the ORs as they
    // stand).
    bool Evaluate(TSKNExprNode& Root, int& Result);

private:
    // One equality of the chain: the field and the fixed value it compares.
    struct TLeaf {
        TSKNExprNodeComparison* Comparison = nullptr;
        TSKNExprNodeField* Field = nullptr;
        TSKNExprNodeConst* Const = nullptr;
        bool FieldFirst = true;
    };
    // Neighbouring equalities of one column: FLeaves[First, First + Count).
    struct TRun {
        int32_t First = 0;
        int32_t Count = 0;
        // Every value is a non-null whole number: Values holds them, sorted, duplicates
        // dropped.
        bool AllWhole = false;
        std::vector<int64_t> Values;
        // The parameter generations the values were read at, one per leaf (0 for a literal).
        std::vector<uint64_t> Generations;
        // The leaves (from First) whose values are parameters'.
        std::vector<int32_t> ParamLeaves;
    };
    // A disjunct: a run (Run >= 0) or a node evaluated as it is.
    struct TDisjunct {
        TSKNExprNode* Node = nullptr;
        int32_t Run = -1;
        // Node as a LIKE, where the chain is answered in one loop.
        TSKNExprNodeBoolean* Like = nullptr;
    };
    struct TOrNode {
        const TSKNExprNode* Node = nullptr;
        int32_t ChildCount = 0;
    };

    void Build(TSKNExprNode& Root);
    void Collect(TSKNExprNode& Node);
    bool ShapeHolds(const TSKNExprNode& Node, std::size_t& OrAt, std::size_t& DisjunctAt) const;
    bool LeafHolds(const TLeaf& Leaf) const;
    void ReadValues(TRun& Run);
    int EvaluateRun(TRun& Run);

    bool FBuilt = false;
    // The tree edits counted when the chain was last found to hold.
    uint64_t FEdits = 0;
    bool FServes = false;
    // The switches the chain was built under.
    bool FBuiltAsSets = false;
    bool FBuiltFlat = false;
    // Where the chain does not serve, only Root's own children are looked at again after an
    // edit.
    std::vector<const TSKNExprNode*> FRootChildren;
    std::vector<TOrNode> FOrNodes;
    // The disjuncts in the order of the tree, runs not yet told apart.
    std::vector<TSKNExprNode*> FOrder;
    std::vector<TDisjunct> FDisjuncts;
    std::vector<TLeaf> FLeaves;
    std::vector<TRun> FRuns;
};

// Whether chains of equalities are answered by their kept values (on, the default); off,
// every OR evaluates its operands one by one, which answers the same; tests compare the two.
void SKNSetEqualityChainsAsSets(bool Value);
bool EqualityChainsAsSets();
// How many runs of equalities this thread answered by one search of their values so far, and
// how many times it read a run's values into their sorted list (for tests).
int64_t EqualityChainSetAnswers();
int64_t EqualityChainSetsMade();
// Whether a chain of three disjuncts or more is answered in one loop over them, a LIKE among
// them asked for its answer alone (on, the default); off, each OR evaluates its two operands
// and gives its answer as a value to the OR above it, which answers the same; tests compare
// the two. The runs count the chains this thread answered in one loop.
void SKNSetOrChainsAnsweredInOneLoop(bool Value);
bool OrChainsAnsweredInOneLoop();
int64_t SKNOrChainsAnsweredInOneLoopRuns();
