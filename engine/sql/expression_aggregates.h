// The aggregate node of expression trees: COUNT(*), COUNT, SUM, AVG, MIN and MAX over the rows
// of one group. The grouping operator drives it: Init at the start of every group, Accumulate
// once per row, then the value is read (or SetCountAll gives COUNT(*) the row count without
// reading rows). With DISTINCT only the first of equal non-null values counts. SUM of whole
// numbers runs in 64 bits, so it cannot overflow where the column's own type would.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "engine/sql/expression_nodes.h"

class TSKNExprNodeAggregated : public TSKNExprNode {
public:
    // COUNT(*).
    explicit TSKNExprNodeAggregated(TSKNDataOperator Op);
    // COUNT, SUM, AVG, MIN or MAX over Node.
    TSKNExprNodeAggregated(TSKNDataOperator Op, std::unique_ptr<TSKNExprNode> Node, bool Distinct);

    std::unique_ptr<TSKNExprNode> Clone() const override;
    bool IsAggregated() const override { return true; }
    bool IsAggregatedCountAll() const override { return Operator == doCOUNTALL; }
    void Init() override;
    // 30132 (SUM) and 30133 (AVG) for a value that is not a number; 30134 for an operator
    // that is no aggregate.
    void Accumulate() override;
    // Accumulate with the row's argument already read (what the node's child would give).
    void AccumulateArgument(TSKNVariant& Argument);
    // Accumulate of a row whose argument is the whole number Number, not null, of one of the
    // integer storage types, where it is counted or added to a whole sum already begun; false
    // (nothing done) where the argument is to be given whole to AccumulateArgument.
    bool AccumulateWholeNumber(int64_t Number);
    void SetCountAll(int32_t RecordCount) override { count = RecordCount; }
    TSKNVariant& GetDataValue() override;
    TSKNAdvancedFieldType GetDataType() override;
    int32_t GetDataSize() override;
    // Only a grouping operator evaluates an aggregate.
    bool CanBeAssigned(TSKNAO* AO, TSKNAO* ParentQueryAO, TSKNCursor* ParentCursor,
                       bool ForHavingClause) override;
    bool CanBeUsedInGroupBy(const std::vector<std::string>&) override { return true; }

    int32_t count = 0;
    bool distinct = false;
    TSKNVariant AvgSum;

    struct TValueOrder {
        bool operator()(const std::unique_ptr<TSKNVariant>& Left,
                        const std::unique_ptr<TSKNVariant>& Right) const;
    };
    using TSeenValues = std::set<std::unique_ptr<TSKNVariant>, TValueOrder>;

    // One group's running state, held apart from the node's own: a grouping operator that
    // holds many groups at once accumulates each row into its group's state, then loads a
    // group's state into the node to read that group's value.
    struct TGroupState {
        int32_t Count = 0;
        TSKNVariant Value{bftUnknown};
        TSKNVariant AvgSum{bftUnknown};
        TSeenValues Seen;
    };
    // AccumulateArgument and AccumulateWholeNumber into State in place of the node's own.
    void AccumulateArgumentInto(TGroupState& State, TSKNVariant& Argument);
    bool AccumulateWholeNumberInto(TGroupState& State, int64_t Number);
    // Adds Part, the state of some of a group's rows, into State, as accumulating those rows
    // into it would have; false (State perhaps part added) for DISTINCT, AVG, a sum that is not
    // of whole numbers or money, or a least or greatest text or fraction, where the order the
    // rows were met in could show.
    bool MergeStateInto(TGroupState& State, TGroupState& Part);
    // The node takes State's running values (State's DISTINCT values move over).
    void LoadState(TGroupState& State);
    // The argument's value for the row the child node reads now (not for COUNT(*)).
    TSKNVariant& ArgumentValue() { return EvaluateChild(0); }

protected:
    std::string NodeText() const override;

private:
    // The accumulation of one row's Argument into a running state.
    void AccumulateValues(int32_t& Count, TSKNVariant& Total, TSKNVariant& AverageSum,
                          TSeenValues& Seen, TSKNVariant& Argument);
    bool AccumulateWhole(int32_t& Count, TSKNVariant& Total, int64_t Number) const;

    TSeenValues FSeenValues;
};

// Lets the expression parser make aggregate nodes; the query engine's start-up calls them.
void InstallAggregateServices();
void RemoveAggregateServices();
