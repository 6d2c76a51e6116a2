// The expression side of index scans: which comparisons and null tests can serve an index,
// the key conditions they make or extend, and lending their nodes to a scan that serves them.
// A node is lent (taken out of its tree) only when the key range gives exactly the rows the
// node would accept; otherwise it keeps being tested on every record the range yields.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine/sql/expression.h"
#include "engine/sql/expression_field.h"
#include "engine/storage/btree/scan_conditions.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/value_conversion.h"
#include "platform/os/text.h"

// The field and constant sides of a comparison.
struct TSKNComparisonSides {
    TSKNExprNodeField* Field = nullptr;
    TSKNExprNode* Const = nullptr;
    // The constant is the first operand: the operator reads the other way round.
    bool ConstFirst = false;
    // UPPER or LOWER around the field.
    bool CaseFunction = false;
    explicit operator bool() const { return Field && Const; }
};

namespace {

bool IsAndNode(const TSKNExprNode* Node) {
    return Node && Node->Operator == doAND && dynamic_cast<const TSKNExprNodeBoolean*>(Node);
}

bool IsOrNode(const TSKNExprNode* Node) {
    return Node && Node->Operator == doOR && dynamic_cast<const TSKNExprNodeBoolean*>(Node);
}

bool IsNullTest(const TSKNExprNode* Node) {
    return Node && (Node->Operator == doISNULL || Node->Operator == doISNOTNULL) &&
           dynamic_cast<const TSKNExprNodeBoolean*>(Node);
}

bool IsBetween(const TSKNExprNode* Node) {
    return Node && Node->Operator == doBETWEEN && Node->ChildCount() == 3 &&
           dynamic_cast<const TSKNExprNodeBoolean*>(Node);
}

// The nodes an index scan may be made from.
bool IsIndexScanCandidate(const TSKNExprNode* Node) {
    return (Node && Node->AsComparison()) || IsNullTest(Node) || IsBetween(Node);
}

// The bytes a text key value takes in a record, as a constant of that value counts them; 0 for
// null and for other types. An outer query's column stands for its current value: its declared
// size would refuse every key as long as the column may hold.
int32_t KeyTextSize(const TSKNVariant& Value) {
    if (Value.IsNull() || !Value.IsStringDataType()) return 0;
    return Value.IsWideStringDataType() ? Value.StrLen() * 2 : Value.StrLen();
}

// The field of an operand usable as a field: the field itself, or the field under UPPER or
// LOWER (Function then names that function).
TSKNExprNodeField* FieldOfOperand(TSKNExprNode* Operand, TSKNDataOperator& Function) {
    Function = doUNDEFINED;
    if (!TSKNExprNode::CanUseNodeAsField(Operand)) return nullptr;
    if (TSKNExprNodeField* Field = Operand->AsField()) return Field;
    Function = Operand->Operator;
    return Operand->Child(0)->AsField();
}

// The field an IS [NOT] NULL node tests; nullptr when its operand is none.
const TSKNExprNodeField* FieldOfNullTest(const TSKNExprNode& NullTest) {
    TSKNDataOperator Function = doUNDEFINED;
    return NullTest.ChildCount() > 0 ? FieldOfOperand(NullTest.Child(0), Function) : nullptr;
}

using TComparisonSides = TSKNComparisonSides;

TComparisonSides GetFieldAndConstNodes(const TSKNExprNodeComparison& Comparison) {
    TComparisonSides Sides;
    if (Comparison.FQuantifier != qUNDEFINED || Comparison.ChildCount() != 2) return Sides;
    TSKNDataOperator Function = doUNDEFINED;
    for (int32_t i = 0; i < 2; ++i) {
        TSKNExprNode* Operand = Comparison.Child(i);
        if (TSKNExprNode::CanUseNodeAsConst(Operand)) {
            Sides.Const = Operand;
            Sides.ConstFirst = i == 0;
        }
        TSKNDataOperator OperandFunction = doUNDEFINED;
        if (TSKNExprNodeField* Field = FieldOfOperand(Operand, OperandFunction)) {
            Sides.Field = Field;
            Function = OperandFunction;
        }
    }
    if (!Sides) return TComparisonSides();
    if (Function == doUPPER || Function == doLOWER) {
        // Only a constant already in the function's case finds the rows UPPER or LOWER would.
        const auto* Const = dynamic_cast<const TSKNExprNodeConst*>(Sides.Const);
        const bool InCase =
            Const && (Function == doUPPER ? Const->IsUpperCase() : Const->IsLowerCase());
        if (!InCase) return TComparisonSides();
        Sides.CaseFunction = true;
    }
    return Sides;
}

// The operator read with the field on the left.
TSKNDataOperator FieldFirstOperator(TSKNDataOperator Op, bool ConstFirst) {
    return ConstFirst ? SwappedComparison(Op) : Op;
}

TSKNSearchCondition SearchConditionOf(TSKNDataOperator Op, bool Descending) {
    switch (Op) {
        case doEQ:
            return scEqual;
        case doGT:
            return Descending ? scLower : scGreater;
        case doLT:
            return Descending ? scGreater : scLower;
        case doGE:
            return Descending ? scLowerEqual : scGreaterEqual;
        case doLE:
            return Descending ? scGreaterEqual : scLowerEqual;
        default:
            return scNone;
    }
}

// A whole-number type: the values it holds and how a value is set as it.
struct TWholeNumberType {
    TSKNBaseFieldType Type;
    // The bytes a value of the type takes.
    int32_t Size;
    int64_t Min;
    int64_t Max;
    void (*Set)(TSKNVariant& Key, int64_t Number);
};

constexpr TWholeNumberType WholeNumberTypes[] = {
    {bftSignedInt8, 1, INT8_MIN, INT8_MAX,
     [](TSKNVariant& K, int64_t N) { K.SetAsShortint(static_cast<int8_t>(N)); }},
    {bftSignedInt16, 2, INT16_MIN, INT16_MAX,
     [](TSKNVariant& K, int64_t N) { K.SetAsSmallint(static_cast<int16_t>(N)); }},
    {bftSignedInt32, 4, INT32_MIN, INT32_MAX,
     [](TSKNVariant& K, int64_t N) { K.SetAsInteger(static_cast<int32_t>(N)); }},
    {bftSignedInt64, 8, INT64_MIN, INT64_MAX, [](TSKNVariant& K, int64_t N) { K.SetAsInt64(N); }},
    {bftUnsignedInt8, 1, 0, UINT8_MAX,
     [](TSKNVariant& K, int64_t N) { K.SetAsByte(static_cast<uint8_t>(N)); }},
    {bftUnsignedInt16, 2, 0, UINT16_MAX,
     [](TSKNVariant& K, int64_t N) { K.SetAsWord(static_cast<uint16_t>(N)); }},
    {bftUnsignedInt32, 4, 0, UINT32_MAX,
     [](TSKNVariant& K, int64_t N) { K.SetAsCardinal(static_cast<uint32_t>(N)); }},
};

static_assert(WholeNumberTypes[0].Type == bftSignedInt8 &&
                  WholeNumberTypes[1].Type == bftSignedInt16 &&
                  WholeNumberTypes[2].Type == bftSignedInt32 &&
                  WholeNumberTypes[3].Type == bftSignedInt64 &&
                  WholeNumberTypes[4].Type == bftUnsignedInt8 &&
                  WholeNumberTypes[5].Type == bftUnsignedInt16 &&
                  WholeNumberTypes[6].Type == bftUnsignedInt32,
              "WholeNumberTypeOf finds each type at its place in the table");

// The whole-number type Type is; nullptr for other types.
const TWholeNumberType* WholeNumberTypeOf(TSKNBaseFieldType Type) {
    switch (Type) {
        case bftSignedInt8:
            return &WholeNumberTypes[0];
        case bftSignedInt16:
            return &WholeNumberTypes[1];
        case bftSignedInt32:
            return &WholeNumberTypes[2];
        case bftSignedInt64:
            return &WholeNumberTypes[3];
        case bftUnsignedInt8:
            return &WholeNumberTypes[4];
        case bftUnsignedInt16:
            return &WholeNumberTypes[5];
        case bftUnsignedInt32:
            return &WholeNumberTypes[6];
        default:
            return nullptr;
    }
}

std::atomic<bool> KeyValuesWrittenDirectly{true};
std::atomic<bool> RejectedRangesRead{true};
std::atomic<bool> NullTestRejectedRanges{true};
// How often each of those shortcuts was taken.
thread_local int64_t KeyValuesWrittenDirectlyRuns = 0;
thread_local int64_t RejectedRangesReadRuns = 0;
thread_local int64_t NullTestRejectedRangesRuns = 0;

// The number a value of a whole-number type holds, read from its own bytes; false for null and
// for values of other types.
bool WholeNumberOf(const TSKNVariant& Value, int64_t& Number) {
    const TWholeNumberType* Whole = Value.IsNull() ? nullptr : WholeNumberTypeOf(Value.DataType());
    if (!Whole || Value.DataSize() < Whole->Size) return false;
    Number = KeyValuesWrittenDirectly.load(std::memory_order_relaxed)
                 ? DecodeIntegerValue(Value.pData(), Whole->Type)
                 : Value.AsInt64();
    return true;
}

// A whole number that a whole-number type holds, set into Key as that type (what a cast would
// make of it); false, Key untouched, for any other value or type.
bool WholeNumberAsType(const TSKNVariant& Value, TSKNBaseFieldType Type, TSKNVariant& Key) {
    const TWholeNumberType* Whole = WholeNumberTypeOf(Type);
    int64_t Number = 0;
    if (!Whole || !WholeNumberOf(Value, Number)) return false;
    if (Number < Whole->Min || Number > Whole->Max) return false;
    Whole->Set(Key, Number);
    return true;
}

// Whether the value stored as the field's type still compares equal with the value itself, so
// that the key finds exactly the records the comparison accepts (2.5 as an integer does not).
bool ConvertsWithoutLoss(const TSKNVariant& Value, TSKNBaseFieldType FieldType) {
    if (Value.IsNull() || Value.DataType() == FieldType) return true;
    // A whole number into a whole-number column: exactly when the column's range holds it.
    const TWholeNumberType* Whole = WholeNumberTypeOf(FieldType);
    int64_t Number = 0;
    if (Whole && WholeNumberOf(Value, Number)) return Whole->Min <= Number && Number <= Whole->Max;
    TSKNVariant Converted;
    Converted.Assign(Value, true);
    try {
        Converted.Cast(FieldType);
        return Converted.Compare(Value, false, false, false) == cmprEqual;
    } catch (const ESKNException&) {
        // A value the column cannot hold is compared record by record, as without an index.
        return false;
    }
}

// The common tests of a field that is to serve column IndexColumnNo of the index.
bool FieldServesColumn(const TSKNExprNodeField& Field, int32_t IndexColumnNo,
                       const TSKNIndexDef& IndexDef, int32_t SessionID) {
    if (IndexColumnNo < 0 || IndexColumnNo >= IndexDef.ColumnCount()) return false;
    const TSKNIndexColumn& Column = *IndexDef.GetIndexColumn(IndexColumnNo);
    if (!AnsiSameUpperCase(Field.FFieldName, Column.FieldName())) return false;
    // Another session's temporary index is not there for this one.
    if (IndexColumnNo == 0 && IndexDef.Temporary() && IndexDef.SessionID() != SessionID)
        return false;
    // An index made for one view holds only some of the records.
    if (IndexDef.Partial()) return false;
    return !IsBlobBaseFieldType(Field.FBaseFieldType);
}

bool IsDescendingColumn(const TSKNIndexDef& IndexDef, int32_t ColumnNo) {
    return IndexDef.GetIndexColumn(ColumnNo)->Descending();
}

// A new key condition on the index, its key buffer of the field's cursor.
void StartKeyCondition(TSKNScanSearchCondition& Condition, TSKNCursor& Cursor,
                       const TSKNIndexDef& IndexDef, bool PartialCompare) {
    Condition.UseZeroedKeyBuffer(Cursor.RecordBufferSize());
    Condition.KeyFieldCount = 0;
    Condition.IndexID = IndexDef.ObjectID();
    Condition.CreatedFromExpression = true;
    Condition.PartialCompare = PartialCompare;
}

// A whole number written as a whole-number column's key value straight into its bytes, as the
// cursor's SetFieldValue would write it cast to the column's type; false, nothing written, for
// other values and columns, for a number the column cannot hold, and when the field no longer
// stands where the cursor's definitions put it. REQUIRES: the field's bytes lie in Record.
bool WriteWholeNumberKey(const TSKNExprNodeField& Field, const TSKNVariant& Value,
                         uint8_t* Record) {
    const TWholeNumberType* Whole = WholeNumberTypeOf(Field.FBaseFieldType);
    const TSKNFieldDefs* Defs = Field.LCursor ? Field.LCursor->FieldDefs() : nullptr;
    int64_t Number = 0;
    if (!Whole || !KeyValuesWrittenDirectly.load(std::memory_order_relaxed) || !Defs ||
        Field.FFieldNo >= Defs->GetCount() || !WholeNumberOf(Value, Number) ||
        Number < Whole->Min || Number > Whole->Max)
        return false;
    const TSKNFieldDef& Def = *Defs->GetFieldDef(Field.FFieldNo);
    if (Def.BaseFieldType() != Whole->Type || Def.MemoryOffset() != Field.FFieldOffsetInBuffer ||
        Def.MemoryDataSize() != Whole->Size || Def.MemoryDataSize() > Field.FFieldSize)
        return false;
    ++KeyValuesWrittenDirectlyRuns;
    uint8_t* Bytes = Record + Def.MemoryOffset();
    switch (Whole->Size) {
        case 1:
            EncodeFixed8(Bytes, static_cast<uint8_t>(Number));
            break;
        case 2:
            EncodeFixed16(Bytes, static_cast<uint16_t>(Number));
            break;
        case 4:
            EncodeFixed32(Bytes, static_cast<uint32_t>(Number));
            break;
        default:
            EncodeFixed64(Bytes, static_cast<uint64_t>(Number));
            break;
    }
    SetFieldNull(false, Field.FFieldNo, Record);
    return true;
}

// Writes Value (nullptr: null) as the field's key value and counts the column; false when the
// condition's key buffer does not hold the field.
bool WriteKeyValue(TSKNScanSearchCondition& Condition, const TSKNExprNodeField& Field,
                   const TSKNVariant* Value) {
    const int64_t FieldEnd =
        static_cast<int64_t>(Field.FFieldOffsetInBuffer) + static_cast<int64_t>(Field.FFieldSize);
    if (!Condition.KeyRecordBuffer || Field.FFieldNo < 0 ||
        FieldEnd > Condition.KeyRecordBufferSize ||
        Field.FFieldNo / 8 >= Condition.KeyRecordBufferSize)
        return false;
    if (Value && !Value->IsNull()) {
        if (WriteWholeNumberKey(Field, *Value, Condition.KeyRecordBuffer)) {
            ++Condition.KeyFieldCount;
            return true;
        }
        TSKNVariant Key;
        if (!WholeNumberAsType(*Value, Field.FBaseFieldType, Key)) Key.Assign(*Value, true);
        Field.LCursor->SetFieldValue(Key, Field.FFieldNo, true, Condition.KeyRecordBuffer);
    } else {
        SetFieldNull(true, Field.FFieldNo, Condition.KeyRecordBuffer);
    }
    ++Condition.KeyFieldCount;
    return true;
}

}  // namespace

// ---- Nodes --------------------------------------------------------------------------------

bool TSKNExprNode::CanUseIndex(int32_t, TSKNSearchCondition, const TSKNIndexDef&, int32_t) {
    return false;
}

void TSKNExprNode::AddAsIndexScanCondition(TSKNScanSearchConditionArray&, const TSKNIndexDef&,
                                           TSKNExpression*) {}

void TSKNExprNode::ExtendIndexScanCondition(TSKNScanSearchCondition&, const TSKNIndexDef&,
                                            TSKNExpression*) {}

namespace {

// Whether an operand of the comparison names the index's column.
bool OperandNamesColumn(const TSKNExprNodeComparison& Comparison, const std::string& Column) {
    for (int32_t i = 0; i < 2; ++i) {
        TSKNDataOperator Function = doUNDEFINED;
        const TSKNExprNodeField* Operand = FieldOfOperand(Comparison.Child(i), Function);
        if (Operand && AnsiSameUpperCase(Operand->FFieldName, Column)) return true;
    }
    return false;
}

// What of a comparison's use of the index column depends on the comparison and its field
// alone, whatever the key value.
bool SidesServeColumn(const TSKNExprNodeComparison& Comparison, const TComparisonSides& Sides,
                      int32_t IndexColumnNo, TSKNSearchCondition ConditionSearchOperator,
                      const TSKNIndexDef& IndexDef, int32_t SessionID) {
    const TSKNExprNodeField& Field = *Sides.Field;
    if (!FieldServesColumn(Field, IndexColumnNo, IndexDef, SessionID)) return false;
    const bool IsText = IsStringBaseFieldType(Field.FBaseFieldType);
    // UPPER or LOWER of the field with a constant in that case finds what a case-insensitive
    // comparison finds; the comparison itself is left as it is.
    const bool CaseInsensitive = Comparison.FCaseInsensitive || Sides.CaseFunction;
    if (IsText && IndexDef.GetIndexColumn(IndexColumnNo)->CaseInsensitive() != CaseInsensitive)
        return false;
    if (Comparison.FPartialKey) return false;
    const TSKNDataOperator Op = Comparison.Operator;
    if (Op != doEQ && Op != doGT && Op != doLT && Op != doGE && Op != doLE) return false;
    return IndexColumnNo == 0 || (ConditionSearchOperator == scEqual && Op == doEQ);
}

// What of it depends on the key value: the value must find exactly the records the comparison
// accepts.
bool KeyServesColumn(const TSKNExprNodeComparison& Comparison, const TComparisonSides& Sides,
                     const TSKNVariant& Key) {
    const TSKNExprNodeField& Field = *Sides.Field;
    if (IsStringBaseFieldType(Field.FBaseFieldType) && KeyTextSize(Key) >= Field.FFieldSize)
        return false;
    // Under three-valued logic a comparison with null accepts no record, while a null key
    // would find the null ones.
    if (Key.IsNull() && Comparison.F3ValueLogic) return false;
    return ConvertsWithoutLoss(Key, Field.FBaseFieldType);
}

// The key condition of the comparison on the index with the key value Key (the constant side's
// value), its sides already told apart.
void AddSidesAsIndexScanCondition(TSKNExprNodeComparison& Comparison, const TComparisonSides& Sides,
                                  const TSKNVariant& Key,
                                  TSKNScanSearchConditionArray& ScanConditions,
                                  const TSKNIndexDef& IndexDef, TSKNExpression* Expression) {
    if (!Sides.Field->LCursor) throw ESKNException(ecIndexScanFieldWithoutCursor, "Pointer is nil");
    if (IndexDef.ColumnCount() == 0)
        throw ESKNException(ecIndexScanIndexWithoutColumns, "Invalid index for search");
    const TSKNDataOperator Op = FieldFirstOperator(Comparison.Operator, Sides.ConstFirst);
    auto Made = ScanConditions.NewCondition();
    TSKNScanSearchCondition& Condition = *Made;
    StartKeyCondition(Condition, *Sides.Field->LCursor, IndexDef, Comparison.FPartialKey);
    Condition.Condition = SearchConditionOf(Op, IsDescendingColumn(IndexDef, 0));
    if (!WriteKeyValue(Condition, *Sides.Field, &Key)) return;
    // Nulls are the lowest keys: "below" a value they pass the key test, but under
    // three-valued logic the comparison refuses them, so it stays to be tested.
    const bool NullsPassRange = (Op == doLT || Op == doLE) && Comparison.F3ValueLogic;
    if (!NullsPassRange) {
        Condition.AddParentNode(Expression, &Comparison);
    } else {
        Condition.NullPassingExpressions.push_back(Expression);
        Condition.NullPassingNodes.push_back(&Comparison);
    }
    // Nulls are below every value: a bound from above of a value, or an equality, keeps them
    // out.
    Condition.RefusesNullKeys = (Op == doGT || Op == doGE || Op == doEQ) && !Key.IsNull();
    ScanConditions.AddCondition(std::move(Made));
}

// What the kept offers of a plain comparison rest on, read from it and its field now.
TSKNExpression::TComparisonShape ShapeOfComparison(const TSKNExprNodeComparison& Comparison,
                                                   const TComparisonSides& Sides) {
    TSKNExpression::TComparisonShape Shape;
    Shape.Operand0 = Comparison.Child(0);
    Shape.Operand1 = Comparison.Child(1);
    Shape.Operator = Comparison.Operator;
    Shape.Quantifier = Comparison.FQuantifier;
    Shape.CaseInsensitive = Comparison.FCaseInsensitive;
    Shape.PartialKey = Comparison.FPartialKey;
    Shape.ThreeValueLogic = Comparison.F3ValueLogic;
    const TSKNExprNodeField& Field = *Sides.Field;
    Shape.FieldCursor = Field.LCursor;
    Shape.FieldNo = Field.FFieldNo;
    Shape.FieldOffsetInBuffer = Field.FFieldOffsetInBuffer;
    Shape.FieldSize = Field.FFieldSize;
    Shape.FieldType = Field.FBaseFieldType;
    Shape.FieldFromParent = Field.FGetFromParent;
    return Shape;
}

}  // namespace

bool TSKNExprNodeComparison::CanUseIndex(int32_t IndexColumnNo,
                                         TSKNSearchCondition ConditionSearchOperator,
                                         const TSKNIndexDef& IndexDef, int32_t SessionID) {
    // An index whose column no operand names is passed over before the sides are told apart.
    if (IndexColumnNo < 0 || IndexColumnNo >= IndexDef.ColumnCount() || ChildCount() != 2 ||
        !OperandNamesColumn(*this, IndexDef.GetIndexColumn(IndexColumnNo)->FieldName()))
        return false;
    const TComparisonSides Sides = GetFieldAndConstNodes(*this);
    return Sides &&
           SidesServeColumn(*this, Sides, IndexColumnNo, ConditionSearchOperator, IndexDef,
                            SessionID) &&
           KeyServesColumn(*this, Sides, Sides.Const->GetDataValue());
}

void TSKNExprNodeComparison::AddAsIndexScanCondition(TSKNScanSearchConditionArray& ScanConditions,
                                                     const TSKNIndexDef& IndexDef,
                                                     TSKNExpression* Expression) {
    const TComparisonSides Sides = GetFieldAndConstNodes(*this);
    if (!Sides) throw ESKNException(ecIndexScanOperandsMissing, "Pointer is nil");
    AddSidesAsIndexScanCondition(*this, Sides, Sides.Const->GetDataValue(), ScanConditions,
                                 IndexDef, Expression);
}

void TSKNExprNodeComparison::ExtendIndexScanCondition(TSKNScanSearchCondition& ScanCondition,
                                                      const TSKNIndexDef&,
                                                      TSKNExpression* Expression) {
    const TComparisonSides Sides = GetFieldAndConstNodes(*this);
    if (!Sides || !Sides.Field->LCursor) return;
    if (WriteKeyValue(ScanCondition, *Sides.Field, &Sides.Const->GetDataValue()))
        ScanCondition.AddParentNode(Expression, this);
}

namespace {

// The field a BETWEEN tests and its two bounds, when it can serve an index: a plain field
// between two constants that are not null and keep their values as the field's type.
struct TBetweenSides {
    TSKNExprNodeField* Field = nullptr;
    TSKNExprNode* Low = nullptr;
    TSKNExprNode* High = nullptr;
};

bool GetBetweenSides(TSKNExprNodeBoolean& Between, TBetweenSides& Sides) {
    TSKNDataOperator Function = doUNDEFINED;
    Sides.Field = FieldOfOperand(Between.Child(0), Function);
    Sides.Low = Between.Child(1);
    Sides.High = Between.Child(2);
    if (!Sides.Field || Function != doUNDEFINED || !TSKNExprNode::CanUseNodeAsConst(Sides.Low) ||
        !TSKNExprNode::CanUseNodeAsConst(Sides.High))
        return false;
    for (TSKNExprNode* Bound : {Sides.Low, Sides.High}) {
        const TSKNVariant& Value = Bound->GetDataValue();
        if (Value.IsNull() || !ConvertsWithoutLoss(Value, Sides.Field->FBaseFieldType))
            return false;
        if (IsStringBaseFieldType(Sides.Field->FBaseFieldType) &&
            KeyTextSize(Value) >= Sides.Field->FFieldSize)
            return false;
    }
    return true;
}

}  // namespace

bool TSKNExprNodeBoolean::CanUseIndex(int32_t IndexColumnNo,
                                      TSKNSearchCondition ConditionSearchOperator,
                                      const TSKNIndexDef& IndexDef, int32_t SessionID) {
    if (IsBetween(this)) {
        // Only as the range of the index's first column. BETWEEN compares texts ignoring case,
        // so only a case-insensitive index orders them as it does.
        TBetweenSides Sides;
        if (IndexColumnNo != 0 || !GetBetweenSides(*this, Sides) ||
            !FieldServesColumn(*Sides.Field, 0, IndexDef, SessionID))
            return false;
        return !IsStringBaseFieldType(Sides.Field->FBaseFieldType) ||
               IndexDef.GetIndexColumn(0)->CaseInsensitive();
    }
    if (!IsNullTest(this) || ChildCount() < 1) return false;
    const TSKNExprNodeField* Field = FieldOfNullTest(*this);
    if (!Field || !FieldServesColumn(*Field, IndexColumnNo, IndexDef, SessionID)) return false;
    return IndexColumnNo == 0 || (Operator == doISNULL && ConditionSearchOperator == scEqual);
}

void TSKNExprNodeBoolean::AddAsIndexScanCondition(TSKNScanSearchConditionArray& ScanConditions,
                                                  const TSKNIndexDef& IndexDef,
                                                  TSKNExpression* Expression) {
    if (IsBetween(this)) {
        TBetweenSides Sides;
        if (!GetBetweenSides(*this, Sides) || !Sides.Field->LCursor || IndexDef.ColumnCount() == 0)
            return;
        // The two bounds of the range. The node is not lent to the scan: a range may be chosen
        // with one of its bounds only, so BETWEEN is still tested on every record.
        const bool Descending = IsDescendingColumn(IndexDef, 0);
        for (const auto& [Op, Bound] : {std::pair{doGE, Sides.Low}, std::pair{doLE, Sides.High}}) {
            auto Condition = ScanConditions.NewCondition();
            StartKeyCondition(*Condition, *Sides.Field->LCursor, IndexDef, false);
            Condition->Condition = SearchConditionOf(Op, Descending);
            if (!WriteKeyValue(*Condition, *Sides.Field, &Bound->GetDataValue())) return;
            ScanConditions.AddCondition(std::move(Condition));
        }
        return;
    }
    const TSKNExprNodeField* Field = FieldOfNullTest(*this);
    if (!Field || !Field->LCursor)
        throw ESKNException(ecIndexScanNullTestFieldWithoutCursor, "Pointer is nil");
    if (IndexDef.ColumnCount() == 0)
        throw ESKNException(ecIndexScanNullTestIndexWithoutColumns, "Invalid index for search");
    auto Made = ScanConditions.NewCondition();
    TSKNScanSearchCondition& Condition = *Made;
    StartKeyCondition(Condition, *Field->LCursor, IndexDef, FPartialKey);
    Condition.Condition = Operator == doISNULL              ? scEqual
                          : IsDescendingColumn(IndexDef, 0) ? scLower
                                                            : scGreater;
    if (!WriteKeyValue(Condition, *Field, nullptr)) return;
    Condition.AddParentNode(Expression, this);
    Condition.RefusesNullKeys = Operator == doISNOTNULL;
    ScanConditions.AddCondition(std::move(Made));
}

void TSKNExprNodeBoolean::ExtendIndexScanCondition(TSKNScanSearchCondition& ScanCondition,
                                                   const TSKNIndexDef&,
                                                   TSKNExpression* Expression) {
    const TSKNExprNodeField* Field = FieldOfNullTest(*this);
    if (!Field || !Field->LCursor) return;
    if (WriteKeyValue(ScanCondition, *Field, nullptr))
        ScanCondition.AddParentNode(Expression, this);
}

// ---- The expression -----------------------------------------------------------------------

namespace {

// Calls Visit for every index-scan candidate reached from Node through AND nodes, in order,
// until Visit answers true; answers whether one did.
template <typename TVisit>
bool WalkIndexScanCandidates(TSKNExprNode* Node, TVisit& Visit) {
    if (IsIndexScanCandidate(Node)) return Visit(Node);
    if (!IsAndNode(Node)) return false;
    for (int32_t i = 0; i < Node->ChildCount(); ++i)
        if (WalkIndexScanCandidates(Node->Child(i), Visit)) return true;
    return false;
}

}  // namespace

void TSKNExpression::CreateIndexScanConditions(const TSKNIndexDefs& IndexDefs,
                                               TSKNScanSearchConditionArray& ScanConditions,
                                               int32_t SessionID) {
    const bool Keep = KeepIndexOffers.load(std::memory_order_relaxed);
    FKeptIndexOffers.LastMadeFromKept = false;
    if (Keep && CreateKeptIndexScanConditions(IndexDefs, ScanConditions, SessionID)) {
        ++KeptIndexOffersTaken;
        return;
    }
    // Offers that no longer hold are kept anew only on the next search after this one, so
    // that searches whose offers never hold twice pay for keeping them at most every other
    // time.
    if (FKeptIndexOffers.Valid) ForgetKeptIndexOffers();
    auto Offer = [&](TSKNExprNode* Node) {
        for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
            const TSKNIndexDef& IndexDef = *IndexDefs.GetIndexDef(i);
            if (Node->CanUseIndex(0, scNone, IndexDef, SessionID))
                Node->AddAsIndexScanCondition(ScanConditions, IndexDef, this);
        }
        return false;
    };
    WalkIndexScanCandidates(FRootExprNode.get(), Offer);
    if (!Keep) return;
    // The first search keeps nothing: a statement run once would only pay for it.
    if (FKeptIndexOffers.Asked)
        KeepIndexOffersOf(IndexDefs, SessionID);
    else
        FKeptIndexOffers.Asked = true;
}

namespace {

// The comparison, when it compares a field of the searched table with a constant, either way
// round and without a quantifier: the only kind whose offers are kept. Its sides are then
// told apart by its shape alone.
TSKNExprNodeComparison* PlainFieldComparison(TSKNExprNode* Node, TComparisonSides& Sides) {
    TSKNExprNodeComparison* Comparison = Node ? Node->AsComparison() : nullptr;
    if (!Comparison || Comparison->FQuantifier != qUNDEFINED || Comparison->ChildCount() != 2)
        return nullptr;
    for (int32_t i = 0; i < 2; ++i) {
        TSKNExprNode* Operand = Comparison->Child(i);
        TSKNExprNode* Other = Comparison->Child(1 - i);
        TSKNExprNodeField* Field = Operand->AsField();
        if (Field && !Field->FGetFromParent && Other && Other->IsConstNode()) {
            Sides.Field = Field;
            Sides.Const = Other;
            Sides.ConstFirst = i == 1;
            Sides.CaseFunction = false;
            return Comparison;
        }
    }
    return nullptr;
}

}  // namespace

void TSKNExpression::KeepIndexOffersOf(const TSKNIndexDefs& IndexDefs, int32_t SessionID) {
    TKeptIndexOffers& Kept = FKeptIndexOffers;
    Kept.Valid = false;
    Kept.Offers.clear();
    bool Plain = true;
    auto Collect = [&](TSKNExprNode* Node) {
        TComparisonSides Sides;
        TSKNExprNodeComparison* Comparison = PlainFieldComparison(Node, Sides);
        if (!Comparison) {
            Plain = false;
            return true;
        }
        TKeptIndexOffer& Offer = Kept.Offers.emplace_back();
        Offer.Node = Comparison;
        Offer.Shape = ShapeOfComparison(*Comparison, Sides);
        Offer.FieldName = Sides.Field->FFieldName;
        for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
            const TSKNIndexDef& IndexDef = *IndexDefs.GetIndexDef(i);
            if (IndexDef.ColumnCount() > 0 &&
                OperandNamesColumn(*Comparison, IndexDef.GetIndexColumn(0)->FieldName()) &&
                SidesServeColumn(*Comparison, Sides, 0, scNone, IndexDef, SessionID))
                Offer.IndexDefs.push_back(&IndexDef);
        }
        return false;
    };
    WalkIndexScanCandidates(FRootExprNode.get(), Collect);
    if (!Plain) {
        Kept.Offers.clear();
        return;
    }
    Kept.IndexDefs = &IndexDefs;
    Kept.IndexDefsStamp = IndexDefs.ChangeStamp();
    Kept.SessionID = SessionID;
    Kept.Valid = true;
}

bool TSKNExpression::KeptIndexOffersHold(const TSKNIndexDefs& IndexDefs, int32_t SessionID,
                                         TSKNComparisonSides* Told, size_t ToldCount) const {
    const TKeptIndexOffers& Kept = FKeptIndexOffers;
    if (!Kept.Valid || Kept.IndexDefs != &IndexDefs ||
        Kept.IndexDefsStamp != IndexDefs.ChangeStamp() || Kept.SessionID != SessionID)
        return false;
    // The tree still reaches the same candidates, in the same order, each as it was.
    size_t Reached = 0;
    bool Same = true;
    auto Match = [&](TSKNExprNode* Node) {
        Same = Reached < Kept.Offers.size() && Kept.Offers[Reached].Node == Node;
        ++Reached;
        return !Same;
    };
    WalkIndexScanCandidates(FRootExprNode.get(), Match);
    if (!Same || Reached != Kept.Offers.size()) return false;
    for (size_t k = 0; k < Kept.Offers.size(); ++k) {
        const TKeptIndexOffer& Offer = Kept.Offers[k];
        TComparisonSides Sides;
        if (PlainFieldComparison(Offer.Node, Sides) != Offer.Node ||
            !(ShapeOfComparison(*Offer.Node, Sides) == Offer.Shape) ||
            Sides.Field->FFieldName != Offer.FieldName)
            return false;
        if (k < ToldCount) Told[k] = Sides;
    }
    return true;
}

bool TSKNExpression::CreateKeptIndexScanConditions(const TSKNIndexDefs& IndexDefs,
                                                   TSKNScanSearchConditionArray& ScanConditions,
                                                   int32_t SessionID) {
    TKeptIndexOffers& Kept = FKeptIndexOffers;
    // The sides told apart while checking serve the conditions made below (those of a
    // statement's first few offers; a later one's are told apart again).
    std::array<TComparisonSides, 8> Told;
    if (!KeptIndexOffersHold(IndexDefs, SessionID, Told.data(), Told.size())) return false;
    KeptIndexOfferUses.fetch_add(1, std::memory_order_relaxed);
    uint64_t Served = 0;
    for (size_t k = 0; k < Kept.Offers.size(); ++k) {
        const TKeptIndexOffer& Offer = Kept.Offers[k];
        TComparisonSides Sides;
        if (k < Told.size())
            Sides = Told[k];
        else
            PlainFieldComparison(Offer.Node, Sides);
        if (Offer.IndexDefs.empty()) continue;
        // Whether the key serves rests on the comparison and its value alone, not the index.
        // The value is read once for the test and every condition made of it.
        const TSKNVariant& Key = Sides.Const->GetDataValue();
        if (!KeyServesColumn(*Offer.Node, Sides, Key)) continue;
        if (k < 64) Served |= uint64_t{1} << k;
        for (const TSKNIndexDef* IndexDef : Offer.IndexDefs)
            AddSidesAsIndexScanCondition(*Offer.Node, Sides, Key, ScanConditions, *IndexDef, this);
    }
    Kept.Served = Served;
    Kept.LastMadeFromKept = Kept.Offers.size() <= 64;
    return true;
}

bool TSKNExpression::KeptIndexOffersServed(uint64_t& Served) const {
    if (!FKeptIndexOffers.Valid || !FKeptIndexOffers.LastMadeFromKept) return false;
    Served = FKeptIndexOffers.Served;
    return true;
}

namespace {

// The one node a condition made from an expression's comparison was made from, whether the
// scan lends it or leaves it to be tested; nullptr unless there is exactly one, of Expression.
const TSKNExprNode* SoleSourceNode(const TSKNScanSearchCondition& Condition,
                                   const TSKNExpression* Expression) {
    const size_t Lent = Condition.ParentExpressionNodes.size();
    if (Lent + Condition.NullPassingNodes.size() != 1) return nullptr;
    if (Lent == 1)
        return Condition.ParentExpressions[0] == Expression ? Condition.ParentExpressionNodes[0]
                                                            : nullptr;
    return Condition.NullPassingExpressions[0] == Expression ? Condition.NullPassingNodes[0]
                                                             : nullptr;
}

}  // namespace

bool TSKNExpression::RefillKeptIndexScanConditions(const TSKNIndexDefs& IndexDefs,
                                                   int32_t SessionID,
                                                   TSKNScanSearchConditionArray& ScanConditions,
                                                   uint64_t Served) {
    const TKeptIndexOffers& Kept = FKeptIndexOffers;
    std::array<TComparisonSides, 8> Told;
    if (Kept.Offers.size() > Told.size() ||
        !KeptIndexOffersHold(IndexDefs, SessionID, Told.data(), Told.size()))
        return false;
    // The offers whose keys serve now must be the ones that did: conditions of the same
    // kinds, on the same indexes, would be made, and no others.
    std::array<const TSKNVariant*, 8> Keys{};
    uint64_t Now = 0;
    for (size_t k = 0; k < Kept.Offers.size(); ++k) {
        if (Kept.Offers[k].IndexDefs.empty()) continue;
        Keys[k] = &Told[k].Const->GetDataValue();
        if (KeyServesColumn(*Kept.Offers[k].Node, Told[k], *Keys[k])) Now |= uint64_t{1} << k;
    }
    if (Now != Served) return false;
    for (int32_t i = 0; i < ScanConditions.Count(); ++i) {
        TSKNScanSearchCondition& Condition = ScanConditions.Item(i);
        if (!Condition.CreatedFromExpression) continue;
        const TSKNExprNode* Node = SoleSourceNode(Condition, this);
        size_t k = 0;
        while (k < Kept.Offers.size() && Kept.Offers[k].Node != Node) ++k;
        if (!Node || k == Kept.Offers.size() || !(Served >> k & 1)) return false;
        const TKeptIndexOffer& Offer = Kept.Offers[k];
        const TComparisonSides& Sides = Told[k];
        const TSKNVariant& Key = *Keys[k];
        const auto* IndexDef =
            static_cast<const TSKNIndexDef*>(IndexDefs.GetDefByObjectId(Condition.IndexID));
        if (!IndexDef || std::find(Offer.IndexDefs.begin(), Offer.IndexDefs.end(), IndexDef) ==
                             Offer.IndexDefs.end())
            return false;
        // As AddSidesAsIndexScanCondition would make it of the value now.
        const TSKNDataOperator Op = FieldFirstOperator(Offer.Node->Operator, Sides.ConstFirst);
        const bool RefusesNullKeys = (Op == doGT || Op == doGE || Op == doEQ) && !Key.IsNull();
        if (Condition.Condition != SearchConditionOf(Op, IsDescendingColumn(*IndexDef, 0)) ||
            Condition.PartialCompare != Offer.Node->FPartialKey ||
            Condition.RefusesNullKeys != RefusesNullKeys || Condition.KeyFieldCount != 1 ||
            !Condition.KeyRecordBuffer || Condition.IsExternalKeyRecordBuffer() ||
            !Sides.Field->LCursor ||
            Condition.KeyRecordBufferSize != Sides.Field->LCursor->RecordBufferSize())
            return false;
        std::memset(Condition.KeyRecordBuffer, 0,
                    static_cast<size_t>(Condition.KeyRecordBufferSize));
        Condition.KeyFieldCount = 0;
        if (!WriteKeyValue(Condition, *Sides.Field, &Key)) return false;
    }
    KeptIndexOfferUses.fetch_add(1, std::memory_order_relaxed);
    return true;
}

namespace {

// The disjuncts of an OR: its children, an OR among them giving its own disjuncts instead.
void CollectDisjuncts(TSKNExprNode& Or, std::vector<TSKNExprNode*>& Disjuncts) {
    for (int32_t i = 0; i < Or.ChildCount(); ++i) {
        TSKNExprNode* Child = Or.Child(i);
        if (IsOrNode(Child))
            CollectDisjuncts(*Child, Disjuncts);
        else
            Disjuncts.push_back(Child);
    }
}

// The OrNo-th OR reached from Node through AND nodes, counting down OrNo; nullptr when there
// are fewer.
TSKNExprNode* FindOrNode(TSKNExprNode* Node, int32_t& OrNo) {
    if (IsOrNode(Node)) return OrNo-- == 0 ? Node : nullptr;
    if (!IsAndNode(Node)) return nullptr;
    for (int32_t i = 0; i < Node->ChildCount(); ++i)
        if (TSKNExprNode* Found = FindOrNode(Node->Child(i), OrNo)) return Found;
    return nullptr;
}

}  // namespace

bool TSKNExpression::CreateIndexScanDisjuncts(
    int32_t OrNo, const TSKNIndexDefs& IndexDefs, int32_t SessionID,
    std::vector<std::unique_ptr<TSKNScanSearchConditionArray>>& Disjuncts) {
    Disjuncts.clear();
    TSKNExprNode* Or = FRootExprNode ? FindOrNode(FRootExprNode.get(), OrNo) : nullptr;
    if (!Or) return false;
    std::vector<TSKNExprNode*> Nodes;
    CollectDisjuncts(*Or, Nodes);
    for (TSKNExprNode* Disjunct : Nodes) {
        auto& Conditions = Disjuncts.emplace_back(std::make_unique<TSKNScanSearchConditionArray>());
        auto Offer = [&](TSKNExprNode* Node) {
            for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
                const TSKNIndexDef& IndexDef = *IndexDefs.GetIndexDef(i);
                if (Node->CanUseIndex(0, scNone, IndexDef, SessionID))
                    Node->AddAsIndexScanCondition(*Conditions, IndexDef, this);
            }
            return false;
        };
        WalkIndexScanCandidates(Disjunct, Offer);
        // A disjunct without a key condition leaves the OR without a union of ranges.
        if (Conditions->Count() == 0) break;
    }
    return true;
}

bool TSKNExpression::ExtendMultiFieldIndexCondition(TSKNScanSearchCondition& ScanCondition,
                                                    const TSKNIndexDef& IndexDef) {
    // A partial key would compare the added text columns partially too.
    if (ScanCondition.PartialCompare || !ScanCondition.KeyRecordBuffer) return false;
    auto Extend = [&](TSKNExprNode* Node) {
        const int32_t Before = ScanCondition.KeyFieldCount;
        if (Before >= IndexDef.ColumnCount() ||
            !Node->CanUseIndex(Before, ScanCondition.Condition, IndexDef, -1))
            return false;
        Node->ExtendIndexScanCondition(ScanCondition, IndexDef, this);
        return ScanCondition.KeyFieldCount > Before;
    };
    return WalkIndexScanCandidates(FRootExprNode.get(), Extend);
}

bool TSKNExpression::ExtractFromAndNodes(TSKNExprNode& Parent, const TSKNExprNode* Node) {
    for (int32_t i = 0; i < Parent.ChildCount(); ++i) {
        TSKNExprNode* Child = Parent.Child(i);
        if (Child == Node) {
            TExtractedNode Taken;
            Taken.Parent = &Parent;
            // A sibling taken out before keeps the order the children had before either went.
            auto Earlier =
                std::find_if(FExtractedNodes.begin(), FExtractedNodes.end(),
                             [&](const TExtractedNode& E) { return E.Parent == &Parent; });
            if (Earlier != FExtractedNodes.end())
                Taken.Siblings = Earlier->Siblings;
            else
                for (const auto& Sibling : Parent.Children) Taken.Siblings.push_back(Sibling.get());
            Taken.Node = Parent.ExtractChild(i);
            FExtractedNodes.push_back(std::move(Taken));
            return true;
        }
        if (IsAndNode(Child) && ExtractFromAndNodes(*Child, Node)) return true;
    }
    return false;
}

bool TSKNExpression::IsAndNodeOfTree(const TSKNExprNode* Node) const {
    std::vector<const TSKNExprNode*> Pending;
    if (IsAndNode(FRootExprNode.get())) Pending.push_back(FRootExprNode.get());
    while (!Pending.empty()) {
        const TSKNExprNode* And = Pending.back();
        Pending.pop_back();
        if (And == Node) return true;
        for (const auto& Child : And->Children)
            if (IsAndNode(Child.get())) Pending.push_back(Child.get());
    }
    return false;
}

void TSKNExpression::RemoveExtractedNodes(const TSKNScanSearchConditionArray& ScanConditions,
                                          int32_t ScanConditionNo, int32_t ScanEndConditionNo) {
    for (const int32_t No : {ScanConditionNo, ScanEndConditionNo}) {
        if (No < 0 || No >= ScanConditions.Count()) continue;
        const TSKNScanSearchCondition& Condition = ScanConditions.Item(No);
        for (size_t k = 0; k < Condition.ParentExpressions.size(); ++k) {
            if (Condition.ParentExpressions[k] != this || !FRootExprNode) continue;
            const TSKNExprNode* Node = Condition.ParentExpressionNodes[k];
            if (FRootExprNode.get() == Node) {
                TExtractedNode Taken;
                Taken.Node = std::move(FRootExprNode);
                FExtractedNodes.push_back(std::move(Taken));
            } else if (!IsAndNode(FRootExprNode.get()) ||
                       !ExtractFromAndNodes(*FRootExprNode, Node)) {
                continue;
            }
            FConstantTypesAdjusted = false;
        }
    }
}

void TSKNExpression::ReturnExtractedNode(TSKNExprNode* Node) {
    auto Found =
        std::find_if(FExtractedNodes.begin(), FExtractedNodes.end(),
                     [Node](const TExtractedNode& Held) { return Held.Node.get() == Node; });
    if (Found == FExtractedNodes.end()) return;
    TExtractedNode Returned = std::move(*Found);
    FExtractedNodes.erase(Found);
    FConstantTypesAdjusted = false;
    if (Returned.Parent && IsAndNodeOfTree(Returned.Parent)) {
        // Back after the nearest sibling that stood before it and is there now, so the
        // conditions are tested in their written order again.
        std::vector<std::unique_ptr<TSKNExprNode>>& Children = Returned.Parent->Children;
        size_t Place = 0;
        for (const TSKNExprNode* Sibling : Returned.Siblings) {
            if (Sibling == Node) break;
            for (size_t i = 0; i < Children.size(); ++i)
                if (Children[i].get() == Sibling) Place = std::max(Place, i + 1);
        }
        Children.insert(Children.begin() + static_cast<std::ptrdiff_t>(Place),
                        std::move(Returned.Node));
        return;
    }
    if (FRootExprNode && !IsAndNode(FRootExprNode.get()))
        FRootExprNode =
            std::make_unique<TSKNExprNodeBoolean>(doAND, std::move(FRootExprNode), true, false);
    AddNode(std::move(Returned.Node));
}

void SKNSetKeyValuesWrittenDirectly(bool Value) { KeyValuesWrittenDirectly.store(Value); }

void SKNSetRejectedRangesRead(bool Value) { RejectedRangesRead.store(Value); }

void SKNSetNullTestRejectedRanges(bool Value) { NullTestRejectedRanges.store(Value); }

int64_t SKNKeyValuesWrittenDirectlyRuns() { return KeyValuesWrittenDirectlyRuns; }

int64_t SKNRejectedRangesReadRuns() { return RejectedRangesReadRuns; }

int64_t SKNNullTestRejectedRangesRuns() { return NullTestRejectedRangesRuns; }

// ---- Services to the storage engine -------------------------------------------------------

namespace {

void CreateIndexScanConditionsHook(TSKNExpression& Expression, const TSKNIndexDefs& IndexDefs,
                                   TSKNScanSearchConditionArray& ScanConditions,
                                   int32_t SessionID) {
    Expression.CreateIndexScanConditions(IndexDefs, ScanConditions, SessionID);
}

bool ExtendMultiFieldIndexConditionHook(TSKNExpression& Expression,
                                        TSKNScanSearchCondition& ScanCondition,
                                        const TSKNIndexDef& IndexDef) {
    return Expression.ExtendMultiFieldIndexCondition(ScanCondition, IndexDef);
}

void RemoveExtractedNodesHook(TSKNExpression& Expression,
                              const TSKNScanSearchConditionArray& ScanConditions,
                              int32_t ScanConditionNo, int32_t ScanEndConditionNo) {
    Expression.RemoveExtractedNodes(ScanConditions, ScanConditionNo, ScanEndConditionNo);
}

void ReturnExtractedNodeHook(TSKNExpression& Expression, TSKNExprNode* Node) {
    Expression.ReturnExtractedNode(Node);
}

bool IsExpressionEmptyHook(const TSKNExpression& Expression) { return Expression.IsEmpty(); }

bool KeptIndexOffersServedHook(const TSKNExpression& Expression, uint64_t& Served) {
    return Expression.KeptIndexOffersServed(Served);
}

bool RefillKeptIndexScanConditionsHook(TSKNExpression& Expression, const TSKNIndexDefs& IndexDefs,
                                       int32_t SessionID,
                                       TSKNScanSearchConditionArray& ScanConditions,
                                       uint64_t Served) {
    return Expression.RefillKeptIndexScanConditions(IndexDefs, SessionID, ScanConditions, Served);
}

bool IsExpressionRootHook(const TSKNExpression& Expression, const TSKNExprNode* Node) {
    return Node && Expression.RootNode() == Node;
}

bool CreateIndexScanDisjunctsHook(
    TSKNExpression& Expression, int32_t OrNo, const TSKNIndexDefs& IndexDefs, int32_t SessionID,
    std::vector<std::unique_ptr<TSKNScanSearchConditionArray>>& Disjuncts) {
    return Expression.CreateIndexScanDisjuncts(OrNo, IndexDefs, SessionID, Disjuncts);
}

// The null keys of an index of Field: the range an IS NOT NULL of the field turns down.
bool AddNullKeyRange(const TSKNExprNodeField& Field, const TSKNIndexDefs& IndexDefs,
                     int32_t SessionID,
                     std::vector<std::unique_ptr<TSKNScanSearchConditionArray>>& Ranges) {
    if (!Field.LCursor) return false;
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        const TSKNIndexDef& IndexDef = *IndexDefs.GetIndexDef(i);
        if (!FieldServesColumn(Field, 0, IndexDef, SessionID)) continue;
        auto Range = std::make_unique<TSKNScanSearchConditionArray>();
        auto Made = Range->NewCondition();
        StartKeyCondition(*Made, *Field.LCursor, IndexDef, false);
        Made->Condition = scEqual;
        if (!WriteKeyValue(*Made, Field, nullptr)) return false;
        Range->AddCondition(std::move(Made));
        Ranges.push_back(std::move(Range));
        return true;
    }
    return false;
}

// The ranges of the records Node may turn down (every record outside them passes it), false
// when none are known. A comparison "Field <> Value" of a field with a constant turns down the
// records whose field is null or holds the value: the equal keys of an index of the field whose
// equality finds what the comparison read as "=" finds, and the null keys of that index.
// "Field IS NOT NULL" turns down the null keys of an index of the field. An OR turns down only
// records one of its operands turns down, so that operand's ranges hold them all.
bool AddRejectedRanges(TSKNExprNode* Node, const TSKNIndexDefs& IndexDefs, int32_t SessionID,
                       std::vector<std::unique_ptr<TSKNScanSearchConditionArray>>& Ranges) {
    if (!Node) return false;
    if (IsOrNode(Node)) {
        if (!NullTestRejectedRanges.load(std::memory_order_relaxed)) return false;
        for (int32_t i = 0; i < Node->ChildCount(); ++i)
            if (AddRejectedRanges(Node->Child(i), IndexDefs, SessionID, Ranges)) {
                ++NullTestRejectedRangesRuns;
                return true;
            }
        return false;
    }
    if (Node->Operator == doISNOTNULL && IsNullTest(Node)) {
        if (!NullTestRejectedRanges.load(std::memory_order_relaxed)) return false;
        const TSKNExprNodeField* Field = FieldOfNullTest(*Node);
        if (!Field || !AddNullKeyRange(*Field, IndexDefs, SessionID, Ranges)) return false;
        ++NullTestRejectedRangesRuns;
        return true;
    }
    TSKNExprNodeComparison* Comparison = Node->AsComparison();
    if (!Comparison || Comparison->Operator != doNE || Comparison->FPartialKey) return false;
    const TComparisonSides Sides = GetFieldAndConstNodes(*Comparison);
    if (!Sides || Sides.CaseFunction || !Sides.Field->LCursor) return false;
    const TSKNVariant& Key = Sides.Const->GetDataValue();
    // A comparison with null turns down every record.
    if (Key.IsNull() || !KeyServesColumn(*Comparison, Sides, Key)) return false;
    const bool IsText = IsStringBaseFieldType(Sides.Field->FBaseFieldType);
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        const TSKNIndexDef& IndexDef = *IndexDefs.GetIndexDef(i);
        if (!FieldServesColumn(*Sides.Field, 0, IndexDef, SessionID) ||
            (IsText &&
             IndexDef.GetIndexColumn(0)->CaseInsensitive() != Comparison->FCaseInsensitive))
            continue;
        const size_t Before = Ranges.size();
        for (const TSKNVariant* Value : {&Key, static_cast<const TSKNVariant*>(nullptr)}) {
            auto Range = std::make_unique<TSKNScanSearchConditionArray>();
            auto Made = Range->NewCondition();
            StartKeyCondition(*Made, *Sides.Field->LCursor, IndexDef, false);
            Made->Condition = scEqual;
            if (!WriteKeyValue(*Made, *Sides.Field, Value)) {
                Ranges.resize(Before);
                return false;
            }
            Made->RefusesNullKeys = Value != nullptr;
            Range->AddCondition(std::move(Made));
            Ranges.push_back(std::move(Range));
        }
        return true;
    }
    return false;
}

bool CreateRejectedRangesHook(TSKNExpression& Expression, const TSKNIndexDefs& IndexDefs,
                              int32_t SessionID,
                              std::vector<std::unique_ptr<TSKNScanSearchConditionArray>>& Ranges) {
    Ranges.clear();
    if (!RejectedRangesRead.load(std::memory_order_relaxed)) return false;
    if (AddRejectedRanges(Expression.RootNode(), IndexDefs, SessionID, Ranges)) {
        ++RejectedRangesReadRuns;
        return true;
    }
    Ranges.clear();
    return false;
}

}  // namespace

void InstallIndexScanServices() {
    CursorServices.CreateIndexScanConditions = CreateIndexScanConditionsHook;
    CursorServices.ExtendMultiFieldIndexCondition = ExtendMultiFieldIndexConditionHook;
    CursorServices.RemoveExtractedNodes = RemoveExtractedNodesHook;
    CursorServices.ReturnExtractedNode = ReturnExtractedNodeHook;
    CursorServices.IsExpressionEmpty = IsExpressionEmptyHook;
    CursorServices.IsExpressionRoot = IsExpressionRootHook;
    CursorServices.KeptIndexOffersServed = KeptIndexOffersServedHook;
    CursorServices.RefillKeptIndexScanConditions = RefillKeptIndexScanConditionsHook;
    CursorServices.CreateIndexScanDisjuncts = CreateIndexScanDisjunctsHook;
    CursorServices.CreateRejectedRanges = CreateRejectedRangesHook;
}

void RemoveIndexScanServices() {
    CursorServices.CreateIndexScanConditions = nullptr;
    CursorServices.ExtendMultiFieldIndexCondition = nullptr;
    CursorServices.RemoveExtractedNodes = nullptr;
    CursorServices.ReturnExtractedNode = nullptr;
    CursorServices.IsExpressionEmpty = nullptr;
    CursorServices.IsExpressionRoot = nullptr;
    CursorServices.KeptIndexOffersServed = nullptr;
    CursorServices.RefillKeptIndexScanConditions = nullptr;
    CursorServices.CreateIndexScanDisjuncts = nullptr;
    CursorServices.CreateRejectedRanges = nullptr;
}
