/*
 * Checks pretests as they are added, binds them to one record layout, then judges stored records
 * without reading them out in full. Add accepts only tests whose field type Passes can decode and
 * whose operator is one of the six comparisons. Bind copies the tests and gives each its field's
 * disk or memory offset. Any mismatch with the definitions empties the whole bound pretest. Passes
 * reads each field's null bit and its value at that offset, and stops at the first test that
 * fails.
 */
#include "engine/storage/core/record_pretest.h"

#include <atomic>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/value_conversion.h"

namespace {

// One switch for the whole process, read relaxed in Enabled; while it is false, Bind keeps no
// tests, so every record passes.
std::atomic<bool> PretestsEnabled{true};

bool IsWholeType(TSKNBaseFieldType Type) {
    return IsIntegerBaseFieldType(Type) || Type == bftDate || Type == bftTime;
}

// Negative, 0 or positive as Left lies below, at or above Right; two values of which neither
// lies below the other are at the same place (so a double without an order equals any).
template <typename T>
int OrderOf(T Left, T Right) {
    if (Left < Right) return -1;
    if (Right < Left) return 1;
    return 0;
}

bool RelationHolds(TSKNDataOperator Operator, int Order) {
    switch (Operator) {
        case doEQ:
            return Order == 0;
        case doNE:
            return Order != 0;
        case doLT:
            return Order < 0;
        case doLE:
            return Order <= 0;
        case doGT:
            return Order > 0;
        // Only the six relations reach this switch, because Add refuses any other operator through
        // IsRelation.
        default:  // doGE
            return Order >= 0;
    }
}

bool IsRelation(TSKNDataOperator Operator) {
    return Operator == doEQ || Operator == doNE || Operator == doLT || Operator == doLE ||
           Operator == doGT || Operator == doGE;
}

}  // namespace

bool TSKNRecordPretest::Add(const TTest& Test) {
    // Only a negative field number is refused here; too high a number is found at Bind, against
    // the definitions.
    if (FCount >= MaxTests || Test.FieldNo < 0) return false;
    switch (Test.Kind) {
        case TKind::Whole:
            if (!IsWholeType(Test.FieldType) || !IsRelation(Test.Operator)) return false;
            break;
        case TKind::Float:
            if (!(IsIntegerBaseFieldType(Test.FieldType) || Test.FieldType == bftDouble) ||
                !IsRelation(Test.Operator))
                return false;
            break;
        case TKind::Null:
            if (!IsWholeType(Test.FieldType) && Test.FieldType != bftDouble) return false;
            break;
    }
    // The test goes into slot FCount before the count rises; with MaxTests (8) held, the check
    // above returns false first.
    FTests[static_cast<size_t>(FCount++)] = Test;
    return true;
}

bool TSKNRecordPretest::Enabled() { return PretestsEnabled.load(std::memory_order_relaxed); }

void TSKNRecordPretest::SetEnabled(bool Value) { PretestsEnabled.store(Value); }

void TSKNBoundRecordPretest::Bind(const TSKNRecordPretest& Pretest, const TSKNFieldDefs& FieldDefs,
                                  bool Disk) {
    FCount = 0;
    // Copied before the enabled check, so an empty bound pretest still keeps the policy.
    FNullsFail = Pretest.NullsFail();
    if (!TSKNRecordPretest::Enabled()) return;
    for (int32_t No = 0; No < Pretest.Count(); ++No) {
        const TSKNRecordPretest::TTest& Test = Pretest.Test(No);
        // One bad test drops every test bound so far, not just this one.
        if (Test.FieldNo >= FieldDefs.GetCount()) {
            FCount = 0;
            return;
        }
        const TSKNFieldDef& Def = *FieldDefs.GetFieldDef(Test.FieldNo);
        if (Def.BaseFieldType() != Test.FieldType) {
            FCount = 0;
            return;
        }
        TBound& Bound = FTests[static_cast<size_t>(FCount++)];
        Bound.Test = Test;
        Bound.Offset = Disk ? Def.DiskOffset() : Def.MemoryOffset();
    }
}

bool TSKNBoundRecordPretest::Passes(const uint8_t* Record) const {
    for (int32_t No = 0; No < FCount; ++No) {
        const TBound& Bound = FTests[static_cast<size_t>(No)];
        const TSKNRecordPretest::TTest& Test = Bound.Test;
        // Bit FieldNo of the bitmap: field 10, for example, reads bit 2 of byte 1.
        const bool Null = (Record[Test.FieldNo / 8] >> (Test.FieldNo % 8)) & 1;
        const uint8_t* Data = Record + Bound.Offset;
        switch (Test.Kind) {
            case TSKNRecordPretest::TKind::Whole:
                if (Null) {
                    if (FNullsFail) return false;
                } else if (!RelationHolds(
                               Test.Operator,
                               OrderOf(DecodeIntegerValue(Data, Test.FieldType), Test.Whole))) {
                    return false;
                }
                break;
            case TSKNRecordPretest::TKind::Float: {
                if (Null) {
                    if (FNullsFail) return false;
                    // A null Float field is judged by FNullsFail alone; its bytes are not decoded.
                    break;
                }
                const double Value =
                    Test.FieldType == bftDouble
                        ? DecodeDouble(Data)
                        : static_cast<double>(DecodeIntegerValue(Data, Test.FieldType));
                if (!RelationHolds(Test.Operator, OrderOf(Value, Test.Float))) return false;
                break;
            }
            case TSKNRecordPretest::TKind::Null:
                // FNullsFail plays no part here; the test passes only when the null flag equals
                // IsNull.
                if (Null != Test.IsNull) return false;
                break;
        }
    }
    return true;
}
