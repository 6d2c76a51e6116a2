// The pretest a scan without an index makes on a table's stored records, taken from the
// table's SQL filter: the comparisons of a field of the table with a fixed value at the head of
// the filter's AND chain. A record that fails one of them is one the filter rejects, and it is
// passed over unread.
// What the pretest may take is what the filter's evaluation would answer the same way without
// any other step: a comparison of a number, a date or a time field with a constant of a type
// that compares with it by value, in the filter's three-valued logic. The AND nodes evaluate
// their operands in order and stop at the first False, so the tests are taken from the front
// of the chain only, up to its first operand of another kind: a record they reject is one the
// filter rejects without evaluating anything past them. A null operand does not stop the
// chain, so nulls fail the tests only when the tests stand for the whole filter.

#include "engine/sql/expression.h"
#include "engine/sql/expression_field.h"
#include "engine/sql/expression_nodes.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/record_pretest.h"
#include "engine/storage/core/value_conversion.h"

namespace {

using TTest = TSKNRecordPretest::TTest;
using TKind = TSKNRecordPretest::TKind;

// The field node of Node when it reads a field of Cursor's own records.
const TSKNExprNodeField* OwnField(const TSKNExprNode* Node, const TSKNCursor& Cursor) {
    const TSKNExprNodeField* Field = Node->AsField();
    if (!Field || Field->FGetFromParent || Field->LAO || Field->LCursor != &Cursor ||
        Field->FFieldNo < 0)
        return nullptr;
    return Field;
}

// The constant's value when Node is a constant (a parameter's value as it is now).
TSKNVariant* ConstantValue(TSKNExprNode* Node) {
    auto* Constant = dynamic_cast<TSKNExprNodeConst*>(Node);
    if (!Constant) return nullptr;
    TSKNVariant& Value = Constant->GetDataValue();
    return Value.IsNull() ? nullptr : &Value;
}

// The test "Field Operator Value" as the filter's comparison of the two answers it on a
// record whose field is not null; false when the types do not compare in a way a test holds.
bool MakeComparisonTest(const TSKNExprNodeField& Field, TSKNDataOperator Operator,
                        const TSKNVariant& Value, TTest& Test) {
    const TSKNBaseFieldType FieldType = Field.FBaseFieldType;
    const TSKNBaseFieldType ValueType = Value.DataType();
    Test.FieldNo = Field.FFieldNo;
    Test.FieldType = FieldType;
    Test.Operator = Operator;
    // Whole numbers of any widths and signs compare by value; dates and times with their own
    // type by their day and millisecond counts.
    if ((IsIntegerBaseFieldType(FieldType) && IsIntegerBaseFieldType(ValueType)) ||
        ((FieldType == bftDate || FieldType == bftTime) && ValueType == FieldType)) {
        Test.Kind = TKind::Whole;
        Test.Whole = DecodeIntegerValue(Value.pData(), ValueType);
        return true;
    }
    // A double against a double or a whole number, both taken as doubles.
    const bool FieldFloat = FieldType == bftDouble;
    const bool ValueFloat = ValueType == bftDouble;
    if ((FieldFloat || ValueFloat) && (FieldFloat || IsIntegerBaseFieldType(FieldType)) &&
        (ValueFloat || IsIntegerBaseFieldType(ValueType))) {
        Test.Kind = TKind::Float;
        Test.Float = ValueFloat ? DecodeDouble(Value.pData())
                                : static_cast<double>(DecodeIntegerValue(Value.pData(), ValueType));
        return true;
    }
    return false;
}

bool IsRelation(TSKNDataOperator Operator) {
    return Operator == doEQ || Operator == doNE || Operator == doLT || Operator == doLE ||
           Operator == doGT || Operator == doGE;
}

// The tests of one operand of the AND chain, added to Pretest; false when the operand is of
// no kind a test stands for, or its tests do not fit (Pretest is then as it was).
bool AddOperandTests(TSKNExprNode* Node, const TSKNCursor& Cursor, TSKNRecordPretest& Pretest) {
    const int32_t Room = TSKNRecordPretest::MaxTests - Pretest.Count();
    if (auto* Comparison = dynamic_cast<TSKNExprNodeComparison*>(Node)) {
        if (Comparison->FQuantifier != qUNDEFINED || !Comparison->F3ValueLogic ||
            Comparison->FPartialKey || Comparison->ChildCount() != 2 ||
            !IsRelation(Comparison->Operator))
            return false;
        TSKNDataOperator Operator = Comparison->Operator;
        const TSKNExprNodeField* Field = OwnField(Comparison->Child(0), Cursor);
        TSKNVariant* Value = nullptr;
        if (Field) {
            Value = ConstantValue(Comparison->Child(1));
        } else if ((Field = OwnField(Comparison->Child(1), Cursor))) {
            Value = ConstantValue(Comparison->Child(0));
            Operator = SwappedComparison(Operator);
        }
        TTest Test;
        if (!Field || !Value || !MakeComparisonTest(*Field, Operator, *Value, Test)) return false;
        return Pretest.Add(Test);
    }
    auto* Predicate = dynamic_cast<TSKNExprNodeBoolean*>(Node);
    if (!Predicate || Predicate->ChildCount() < 1) return false;
    const TSKNExprNodeField* Field = OwnField(Predicate->Child(0), Cursor);
    if (!Field) return false;
    if (Predicate->Operator == doBETWEEN && Predicate->ChildCount() == 3) {
        // Low <= Field <= High; a null anywhere answers null.
        TSKNVariant* Low = ConstantValue(Predicate->Child(1));
        if (!Low) return false;
        TTest LowTest;
        if (!MakeComparisonTest(*Field, doGE, *Low, LowTest)) return false;
        TSKNVariant* High = ConstantValue(Predicate->Child(2));
        TTest HighTest;
        if (!High || !MakeComparisonTest(*Field, doLE, *High, HighTest) || Room < 2) return false;
        return Pretest.Add(LowTest) && Pretest.Add(HighTest);
    }
    if ((Predicate->Operator == doISNULL || Predicate->Operator == doISNOTNULL) &&
        Predicate->ChildCount() == 1) {
        TTest Test;
        Test.FieldNo = Field->FFieldNo;
        Test.FieldType = Field->FBaseFieldType;
        Test.Kind = TKind::Null;
        Test.IsNull = Predicate->Operator == doISNULL;
        return Pretest.Add(Test);
    }
    return false;
}

// The tests of the operands of the AND chain under Node, in the order of their evaluation, up
// to the first operand that makes none; true when every operand made its tests.
bool AddChainTests(TSKNExprNode* Node, const TSKNCursor& Cursor, TSKNRecordPretest& Pretest) {
    auto* And = dynamic_cast<TSKNExprNodeBoolean*>(Node);
    if (!And || And->Operator != doAND) return AddOperandTests(Node, Cursor, Pretest);
    for (int32_t i = 0; i < And->ChildCount(); ++i)
        if (!AddChainTests(And->Child(i), Cursor, Pretest)) return false;
    return true;
}

}  // namespace

void MakeRecordPretest(TSKNExpression& Expression, const TSKNCursor& Cursor,
                       TSKNRecordPretest& Pretest) {
    Pretest.Clear();
    TSKNExprNode* Root = Expression.RootNode();
    if (!Root) return;
    Pretest.SetNullsFail(AddChainTests(Root, Cursor, Pretest));
}
