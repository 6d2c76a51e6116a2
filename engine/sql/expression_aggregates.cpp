// Aggregate nodes: accumulating the rows of a group and the value and type they give.

#include "engine/sql/expression_aggregates.h"

#include <cstdint>
#include <utility>

#include "engine/sql/expression_parser.h"
#include "engine/sql/groupby_operator.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/value_conversion.h"

namespace {

const char* const SNotNumericArgument = "Not numeric argument in numeric operator '%s'";

std::unique_ptr<TSKNExprNode> CreateAggregateNode(TSKNDataOperator Op, bool Distinct,
                                                  std::unique_ptr<TSKNExprNode> Argument) {
    if (Op == doCOUNTALL || !Argument) return std::make_unique<TSKNExprNodeAggregated>(Op);
    return std::make_unique<TSKNExprNodeAggregated>(Op, std::move(Argument), Distinct);
}

// Adds a whole number to a running 64-bit whole sum where it lies; false (the sum as it was)
// where the sum is not one, or the total would overflow.
bool AddToWholeSum(TSKNVariant& Sum, int64_t Number) {
    int64_t Total = 0;
    if (Sum.DataType() != bftSignedInt64 || Sum.IsNull() ||
        __builtin_add_overflow(DecodeInt64(Sum.pData()), Number, &Total))
        return false;
    // Written where the sum lies: the same bytes, size and type SetAsInt64 leaves.
    if (!Sum.IsDataLinked() && Sum.DataSize() == 8)
        EncodeFixed64(Sum.pData(), static_cast<uint64_t>(Total));
    else
        Sum.SetAsInt64(Total);
    return true;
}

// Adds a non-null number to a running sum, which the first one starts in the type SumType
// gives for it; false for a null. Code (with Name) for a value that is not a number.
template <class TSumType>
bool AddToSum(TSKNVariant& Sum, const TSKNVariant& Argument, int32_t Code, const char* Name,
              TSumType SumType) {
    if (Argument.IsNull()) return false;
    if (!Argument.IsNumericDataType()) throw ESKNException(Code, SNotNumericArgument, {Name});
    // A whole number added to a 64-bit whole sum, the usual case, in place; an overflow takes
    // the general way, which tells it.
    if (IsIntegerBaseFieldType(Argument.DataType()) &&
        AddToWholeSum(Sum, DecodeIntegerValue(Argument.pData(), Argument.DataType())))
        return true;
    if (Sum.IsNull()) {
        Sum.Assign(Argument, true);
        const TSKNBaseFieldType Type = SumType(Sum.DataType());
        if (Type != Sum.DataType()) Sum.Cast(Type);
    } else {
        Sum.Add(Argument);
    }
    return true;
}

}  // namespace

TSKNExprNodeAggregated::TSKNExprNodeAggregated(TSKNDataOperator Op)
    : TSKNExprNode(Op, false, false), AvgSum(bftUnknown) {}

TSKNExprNodeAggregated::TSKNExprNodeAggregated(TSKNDataOperator Op,
                                               std::unique_ptr<TSKNExprNode> Node, bool Distinct)
    : TSKNExprNode(Op, std::move(Node), false, false), distinct(Distinct), AvgSum(bftUnknown) {}

std::unique_ptr<TSKNExprNode> TSKNExprNodeAggregated::Clone() const {
    auto Copy = std::make_unique<TSKNExprNodeAggregated>(Operator);
    CloneBaseInto(*Copy);
    Copy->distinct = distinct;
    return Copy;
}

void TSKNExprNodeAggregated::Init() {
    count = 0;
    Value.Clear(bftUnknown);
    AvgSum.Clear(bftUnknown);
    FSeenValues.clear();
}

bool TSKNExprNodeAggregated::TValueOrder::operator()(
    const std::unique_ptr<TSKNVariant>& Left, const std::unique_ptr<TSKNVariant>& Right) const {
    return Left->Compare(*Right, false, false, false) == cmprLower;
}

namespace {

// For DISTINCT: whether Argument was seen before in its group (remembering it when not).
bool SeenBefore(TSKNExprNodeAggregated::TSeenValues& Seen, const TSKNVariant& Argument) {
    auto Copy = std::make_unique<TSKNVariant>(bftUnknown);
    Copy->Assign(Argument, true);
    return !Seen.insert(std::move(Copy)).second;
}

}  // namespace

void TSKNExprNodeAggregated::Accumulate() {
    if (Operator == doCOUNTALL) {
        ++count;
        return;
    }
    if (ChildCount() == 0)
        throw ESKNException(ecAggregateOperatorUnknown, "Unknown operator: '%s'",
                            {DataOperatorText(Operator)});
    AccumulateArgument(EvaluateChild(0));
}

void TSKNExprNodeAggregated::AccumulateArgument(TSKNVariant& Argument) {
    AccumulateValues(count, Value, AvgSum, FSeenValues, Argument);
}

void TSKNExprNodeAggregated::AccumulateArgumentInto(TGroupState& State, TSKNVariant& Argument) {
    AccumulateValues(State.Count, State.Value, State.AvgSum, State.Seen, Argument);
}

void TSKNExprNodeAggregated::AccumulateValues(int32_t& Count, TSKNVariant& Total,
                                              TSKNVariant& AverageSum, TSeenValues& Seen,
                                              TSKNVariant& Argument) {
    // MIN and MAX come out the same with or without DISTINCT, so only the others remember.
    const bool Counts = Operator == doSUM || Operator == doAVG || Operator == doCOUNT;
    if (distinct && Counts && !Argument.IsNull() && SeenBefore(Seen, Argument)) return;
    switch (Operator) {
        case doSUM:
            // Whole numbers add up in 64 bits, as the column's type says.
            AddToSum(Total, Argument, ecSumArgumentNotNumeric, "SUM", [](TSKNBaseFieldType Type) {
                return IsIntegerBaseFieldType(Type) ? bftSignedInt64 : Type;
            });
            return;
        case doAVG:
            if (AddToSum(AverageSum, Argument, ecAvgArgumentNotNumeric, "AVG",
                         [](TSKNBaseFieldType) { return bftDouble; }))
                ++Count;
            return;
        case doMIN:
            if (Total.IsNull() ||
                (!Argument.IsNull() && Argument.Compare(Total, true, true, false) == cmprLower))
                Total.Assign(Argument, true);
            return;
        case doMAX:
            if (Total.IsNull() ||
                (!Argument.IsNull() && Argument.Compare(Total, true, true, false) == cmprGreater))
                Total.Assign(Argument, true);
            return;
        case doCOUNT:
            if (!Argument.IsNull()) ++Count;
            return;
        default:
            throw ESKNException(ecAggregateOperatorUnknown, "Unknown operator: '%s'",
                                {DataOperatorText(Operator)});
    }
}

bool TSKNExprNodeAggregated::AccumulateWholeNumber(int64_t Number) {
    return AccumulateWhole(count, Value, Number);
}

bool TSKNExprNodeAggregated::AccumulateWholeNumberInto(TGroupState& State, int64_t Number) {
    return AccumulateWhole(State.Count, State.Value, Number);
}

bool TSKNExprNodeAggregated::AccumulateWhole(int32_t& Count, TSKNVariant& Total,
                                             int64_t Number) const {
    if (distinct) return false;
    if (Operator == doCOUNT) {
        ++Count;
        return true;
    }
    return Operator == doSUM && AddToWholeSum(Total, Number);
}

bool TSKNExprNodeAggregated::MergeStateInto(TGroupState& State, TGroupState& Part) {
    if (distinct) return false;
    switch (Operator) {
        case doCOUNTALL:
        case doCOUNT:
            State.Count += Part.Count;
            return true;
        case doSUM: {
            // No row of the part added anything.
            if (Part.Value.IsNull()) return true;
            const TSKNBaseFieldType Type = Part.Value.DataType();
            if (!IsIntegerBaseFieldType(Type) && Type != bftCurrency) return false;
            break;
        }
        case doMIN:
        case doMAX: {
            if (Part.Value.IsNull()) return true;
            // Values equal to the comparison but shown apart (texts of other case, a zero of
            // either sign) would come out as the first of them met, which the order tells.
            const TSKNBaseFieldType Type = Part.Value.DataType();
            if (!IsIntegerBaseFieldType(Type) && !IsDateTimeBaseFieldType(Type) &&
                Type != bftCurrency)
                return false;
            break;
        }
        default:
            return false;
    }
    // The part's sum, least or greatest value is one more argument to the group's.
    AccumulateValues(State.Count, State.Value, State.AvgSum, State.Seen, Part.Value);
    return true;
}

void TSKNExprNodeAggregated::LoadState(TGroupState& State) {
    count = State.Count;
    Value.Assign(State.Value, true);
    AvgSum.Assign(State.AvgSum, true);
    FSeenValues.swap(State.Seen);
}

TSKNVariant& TSKNExprNodeAggregated::GetDataValue() {
    switch (Operator) {
        case doAVG:
            if (AvgSum.IsNull() || count == 0) {
                Value.Clear(bftDouble);
            } else {
                Value.SetAsDouble(AvgSum.AsDouble() / count);
            }
            break;
        case doCOUNT:
        case doCOUNTALL:
            Value.SetAsInteger(count);
            break;
        default:
            break;
    }
    return Value;
}

TSKNAdvancedFieldType TSKNExprNodeAggregated::GetDataType() {
    switch (Operator) {
        case doSUM: {
            const TSKNAdvancedFieldType Type = Child(0)->GetDataType();
            const bool KeepsType = Type == aftSingle || Type == aftDouble || Type == aftExtended ||
                                   Type == aftCurrency;
            return KeepsType ? Type : aftLargeint;
        }
        case doAVG:
            return aftDouble;
        case doMIN:
        case doMAX:
            return Child(0)->GetDataType();
        default:
            return aftInteger;
    }
}

int32_t TSKNExprNodeAggregated::GetDataSize() {
    if ((Operator == doMIN || Operator == doMAX) && ChildCount() > 0)
        return Child(0)->GetDataSize();
    return TSKNExprNode::GetDataSize();
}

bool TSKNExprNodeAggregated::CanBeAssigned(TSKNAO* AO, TSKNAO* ParentQueryAO,
                                           TSKNCursor* ParentCursor, bool /*ForHavingClause*/) {
    if (!dynamic_cast<TSKNAOGroupBy*>(AO)) return false;
    return TSKNExprNode::CanBeAssigned(AO, ParentQueryAO, ParentCursor, false);
}

std::string TSKNExprNodeAggregated::NodeText() const {
    return TSKNExprNode::NodeText() + (distinct ? " DISTINCT" : "");
}

void InstallAggregateServices() {
    ExpressionParserServices.CreateAggregateNode = CreateAggregateNode;
}

void RemoveAggregateServices() { ExpressionParserServices.CreateAggregateNode = nullptr; }
