// The pretest of stored records: each test against records of the memory and the disk layout,
// nulls failing or passing as the pretest says, tests the pretest refuses, and a pretest that
// does not fit the layout testing nothing.

#include "engine/storage/core/record_pretest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/field_defs.h"

namespace {

using TTest = TSKNRecordPretest::TTest;
using TKind = TSKNRecordPretest::TKind;

// Fields 0..5: SMALLINT, CARDINAL, LARGEINT, DOUBLE, DATE, a VARCHAR(5) between them so that
// the disk and memory offsets differ, then TIME.
class TLayout {
public:
    // The fields are added without offsets, and RecalcFieldOffsets then places them for both
    // layouts.
    TLayout() {
        Add(bftSignedInt16, 0);
        Add(bftUnsignedInt32, 0);
        Add(bftSignedInt64, 0);
        Add(bftDouble, 0);
        Add(bftDate, 0);
        Add(bftVarchar, 5);
        Add(bftTime, 0);
        Defs.RecalcFieldOffsets();
    }
    // A record of the layout with the fields' values (nullopt: null), as a double each.
    std::vector<uint8_t> Record(const std::vector<std::optional<double>>& Values, bool Disk) const {
        // The record is sized for the chosen layout.
        std::vector<uint8_t> Bytes(static_cast<size_t>(Disk ? Defs.GetDiskRecordBufferSize()
                                                            : Defs.GetMemoryRecordBufferSize()),
                                   0);
        // Fields past the end of Values keep a clear null bit and zero bytes, so they read as not
        // null with value 0.
        for (int32_t No = 0; No < static_cast<int32_t>(Values.size()); ++No) {
            const TSKNFieldDef& Def = *Defs.GetFieldDef(No);
            SetFieldNull(!Values[static_cast<size_t>(No)], No, Bytes.data());
            if (!Values[static_cast<size_t>(No)]) continue;
            const double V = *Values[static_cast<size_t>(No)];
            // The VARCHAR field takes a different size in each layout, so field 6 lies at a
            // different offset on disk than in memory.
            uint8_t* At = Bytes.data() + (Disk ? Def.DiskOffset() : Def.MemoryOffset());
            // Date, time and any other type fall to the default and are written as 32-bit
            // integers.
            switch (Def.BaseFieldType()) {
                case bftSignedInt16:
                    // Going through int16 keeps the two's complement bytes. For example, -5
                    // becomes 0xFFFB.
                    EncodeFixed16(At, static_cast<uint16_t>(static_cast<int16_t>(V)));
                    break;
                case bftUnsignedInt32:
                    EncodeFixed32(At, static_cast<uint32_t>(V));
                    break;
                case bftSignedInt64:
                    EncodeFixed64(At, static_cast<uint64_t>(static_cast<int64_t>(V)));
                    break;
                case bftDouble:
                    EncodeDouble(At, V);
                    break;
                default:
                    EncodeFixed32(At, static_cast<uint32_t>(static_cast<int32_t>(V)));
                    break;
            }
        }
        return Bytes;
    }

    TSKNFieldDefs Defs;

private:
    // The name is taken from the count after adding, so the fields are named F1 to F7.
    void Add(TSKNBaseFieldType Type, int32_t Size) {
        TSKNFieldDef* Def = Defs.AddCreated();
        Def->SetName("F" + std::to_string(Defs.GetCount()));
        Def->SetFieldDefDataType(Type, Size);
    }
};

TTest Whole(int32_t FieldNo, TSKNBaseFieldType Type, TSKNDataOperator Operator, int64_t Value) {
    TTest Test;
    Test.FieldNo = FieldNo;
    Test.FieldType = Type;
    Test.Kind = TKind::Whole;
    Test.Operator = Operator;
    Test.Whole = Value;
    return Test;
}

// Starts from a Whole test and changes only the kind and the float value.
TTest Float(int32_t FieldNo, TSKNBaseFieldType Type, TSKNDataOperator Operator, double Value) {
    TTest Test = Whole(FieldNo, Type, Operator, 0);
    Test.Kind = TKind::Float;
    Test.Float = Value;
    return Test;
}

// doEQ is filled in only because Whole needs an operator; the kind is Null.
TTest Null(int32_t FieldNo, TSKNBaseFieldType Type, bool IsNull) {
    TTest Test = Whole(FieldNo, Type, doEQ, 0);
    Test.Kind = TKind::Null;
    Test.IsNull = IsNull;
    return Test;
}

struct TPassCase {
    TTest Test;
    // Nullopt makes the tested field null.
    std::optional<double> Value;  // of the tested field; the other fields hold 1
    bool Passes;
};

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Some worked cases: 40000 is above the int16 maximum of 32767, so doGT fails. On the CARDINAL
// field, 0 > -1 passes, because the test value is held as a 64-bit whole. A null field fails both
// doEQ and doNE. A float test on the SMALLINT field compares 3 with 2.5 as numbers.
const TPassCase PassCases[] = {
    {Whole(0, bftSignedInt16, doEQ, -5), -5, true},
    {Whole(0, bftSignedInt16, doEQ, -5), 5, false},
    {Whole(0, bftSignedInt16, doNE, -5), 5, true},
    {Whole(0, bftSignedInt16, doLT, -32768), -32768, false},
    {Whole(0, bftSignedInt16, doLE, -32768), -32768, true},
    {Whole(0, bftSignedInt16, doGT, 40000), 32767, false},
    {Whole(0, bftSignedInt16, doEQ, 1), std::nullopt, false},
    {Whole(0, bftSignedInt16, doNE, 1), std::nullopt, false},
    {Whole(1, bftUnsignedInt32, doGT, -1), 0, true},
    {Whole(1, bftUnsignedInt32, doGE, 4294967295LL), 4294967295.0, true},
    {Whole(1, bftUnsignedInt32, doLT, 4294967295LL), 4294967295.0, false},
    {Whole(2, bftSignedInt64, doLE, -7), -8, true},
    {Whole(2, bftSignedInt64, doGE, -7), -8, false},
    {Float(3, bftDouble, doLT, 2.5), 2.25, true},
    {Float(3, bftDouble, doGE, 2.5), 2.25, false},
    {Float(3, bftDouble, doEQ, 2.5), NaN, true},  // no order: equal, as the filter compares
    {Float(3, bftDouble, doLT, 2.5), NaN, false},
    {Float(3, bftDouble, doNE, 0), std::nullopt, false},
    {Float(0, bftSignedInt16, doGT, 2.5), 3, true},
    {Float(0, bftSignedInt16, doGT, 2.5), 2, false},
    {Float(0, bftSignedInt16, doEQ, 2.0), 2, true},
    {Whole(4, bftDate, doGE, 738000), 738000, true},
    {Whole(4, bftDate, doGT, 738000), 738000, false},
    {Whole(6, bftTime, doLT, 3600000), 3599999, true},
    {Whole(6, bftTime, doLT, 3600000), std::nullopt, false},
    {Null(3, bftDouble, true), std::nullopt, true},
    {Null(3, bftDouble, true), 0, false},
    {Null(2, bftSignedInt64, false), 0, true},
    {Null(2, bftSignedInt64, false), std::nullopt, false},
};

TEST(RecordPretest, EachTestJudgesStoredRecordsOfBothLayouts) {
    TLayout Layout;
    for (const TPassCase& C : PassCases)
        for (bool Disk : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "field " << C.Test.FieldNo << " operator "
                                              << static_cast<int>(C.Test.Operator) << " kind "
                                              << static_cast<int>(C.Test.Kind) << " disk " << Disk);
            // Every other field holds 1.
            std::vector<std::optional<double>> Values(7, 1.0);
            // The VARCHAR field stays null, so the record builder writes no number into its text
            // bytes.
            Values[5] = std::nullopt;
            Values[static_cast<size_t>(C.Test.FieldNo)] = C.Value;
            TSKNRecordPretest Pretest;
            ASSERT_TRUE(Pretest.Add(C.Test));
            TSKNBoundRecordPretest Bound;
            // The pretest is bound for each layout, so the field's memory or disk offset is used.
            Bound.Bind(Pretest, Layout.Defs, Disk);
            // An empty bound pretest would test nothing, so the case must bind.
            ASSERT_FALSE(Bound.Empty());
            EXPECT_EQ(Bound.Passes(Layout.Record(Values, Disk).data()), C.Passes);
        }
}

TEST(RecordPretest, NullsPassTheComparisonsWhenThePretestKeepsThem) {
    TLayout Layout;
    TSKNRecordPretest Pretest;
    ASSERT_TRUE(Pretest.Add(Whole(0, bftSignedInt16, doEQ, 1)));
    ASSERT_TRUE(Pretest.Add(Float(3, bftDouble, doGT, 0)));
    ASSERT_TRUE(Pretest.Add(Null(4, bftDate, true)));
    // With nulls not failing, a null field passes the comparisons it is tested by.
    Pretest.SetNullsFail(false);
    TSKNBoundRecordPretest Bound;
    Bound.Bind(Pretest, Layout.Defs, true);
    const std::optional<double> None;
    // Field 0 is null for doEQ 1, field 3 is null for doGT 0, and field 4 is null for IS NULL, so
    // the record passes all three tests.
    EXPECT_TRUE(Bound.Passes(Layout.Record({None, None, 1, None, None}, true).data()));
    // Field 0 holds 2, which fails doEQ 1 even though the other tests pass.
    EXPECT_FALSE(Bound.Passes(Layout.Record({2, None, 1, None, None}, true).data()));
    // Field 3 holds -1, which fails doGT 0.
    EXPECT_FALSE(Bound.Passes(Layout.Record({None, None, 1, -1, None}, true).data()));
    // IS NULL is false, never null, on a record with a value.
    EXPECT_FALSE(Bound.Passes(Layout.Record({None, None, 1, None, 5}, true).data()));
    Pretest.SetNullsFail(true);
    Bound.Bind(Pretest, Layout.Defs, true);
    // With nulls failing, the null field 0 now fails doEQ 1.
    EXPECT_FALSE(Bound.Passes(Layout.Record({None, None, 1, None, None}, true).data()));
    // The values 1 and 1 pass doEQ 1 and doGT 0, and the null field 4 passes IS NULL.
    EXPECT_TRUE(Bound.Passes(Layout.Record({1, None, 1, 1, None}, true).data()));
}

TEST(RecordPretest, RefusesTestsItCannotMakeAndTestsNothingOnAnotherLayout) {
    TSKNRecordPretest Pretest;
    // A VARCHAR field, a whole test on a double, a float test on a date, the LIKE operator and a
    // negative field number are each refused.
    EXPECT_FALSE(Pretest.Add(Whole(5, bftVarchar, doEQ, 1)));
    EXPECT_FALSE(Pretest.Add(Whole(3, bftDouble, doEQ, 1)));
    EXPECT_FALSE(Pretest.Add(Float(4, bftDate, doEQ, 1)));
    EXPECT_FALSE(Pretest.Add(Whole(0, bftSignedInt16, doLIKE, 1)));
    EXPECT_FALSE(Pretest.Add(Whole(-1, bftSignedInt16, doEQ, 1)));
    EXPECT_EQ(Pretest.Count(), 0);
    // The pretest fills up to MaxTests, and then one more test is refused.
    for (int32_t i = 0; i < TSKNRecordPretest::MaxTests; ++i)
        EXPECT_TRUE(Pretest.Add(Whole(0, bftSignedInt16, doNE, i)));
    EXPECT_FALSE(Pretest.Add(Whole(0, bftSignedInt16, doNE, 99)));

    TLayout Layout;
    TSKNBoundRecordPretest Bound;
    TSKNRecordPretest OtherType;
    // The layout's field 1 is UNSIGNED INT32, so a SIGNED INT32 test does not match it, and the
    // bind keeps nothing.
    ASSERT_TRUE(OtherType.Add(Whole(1, bftSignedInt32, doEQ, 1)));
    Bound.Bind(OtherType, Layout.Defs, false);
    EXPECT_TRUE(Bound.Empty());
    TSKNRecordPretest OutOfRange;
    // Fields run from 0 to 6, so field 7 is out of range.
    ASSERT_TRUE(OutOfRange.Add(Whole(7, bftSignedInt32, doEQ, 1)));
    Bound.Bind(OutOfRange, Layout.Defs, false);
    EXPECT_TRUE(Bound.Empty());

    // Turned off, no pretest binds.
    TSKNRecordPretest Fits;
    ASSERT_TRUE(Fits.Add(Whole(0, bftSignedInt16, doEQ, 1)));
    // The switch is static and shared, so it must be turned back on before the test ends.
    TSKNRecordPretest::SetEnabled(false);
    Bound.Bind(Fits, Layout.Defs, false);
    // The result is read before re-enabling, so the shared setting is restored before any
    // expectation is checked.
    const bool EmptyWhenOff = Bound.Empty();
    TSKNRecordPretest::SetEnabled(true);
    EXPECT_TRUE(EmptyWhenOff);
    Bound.Bind(Fits, Layout.Defs, false);
    EXPECT_FALSE(Bound.Empty());
}

}  // namespace
