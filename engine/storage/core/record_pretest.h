// A pretest of a scan: plain tests of a record's fields against fixed values that the scan
// makes on the stored record, before the record is read out in full and its filter evaluated.
// The layer that owns a cursor's filter fills the pretest in (CursorServices) with tests each
// of which any record the filter accepts passes, anew for every search, as the filter's values
// may change from run to run; the scan then skips the records that fail one, and still
// evaluates the whole filter on every record that passes them all. A pretest that does not fit
// the table's record layout tests nothing.
// Each test reads one field of a fixed-size type: its null flag in the record's null bitmap
// (a set bit means null) and its little-endian image at the field's offset in the record.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/core/containers.h"
#include "engine/storage/core/data_types.h"

class TSKNFieldDefs;

class TSKNRecordPretest {
public:
    // How a test judges its field.
    enum class TKind : uint8_t {
        // Its whole number stands in the relation to Whole (integer storage types, and dates
        // and times compared with their own type).
        Whole,
        // Its value, taken as a double, stands in the relation to Float as the ordering of
        // doubles has it (values without an order count as equal).
        Float,
        // Null (IsNull), or not null.
        Null,
    };
    struct TTest {
        int32_t FieldNo = -1;
        TSKNBaseFieldType FieldType = bftUnknown;
        TKind Kind = TKind::Whole;
        // doEQ, doNE, doLT, doLE, doGT or doGE for Whole and Float.
        TSKNDataOperator Operator = doEQ;
        bool IsNull = false;
        int64_t Whole = 0;
        double Float = 0;
    };
    // The most tests a pretest holds; a filter with more keeps the first ones.
    static constexpr int32_t MaxTests = 8;

    // No tests; nulls fail.
    void Clear() {
        FCount = 0;
        FNullsFail = true;
    }
    // Whether a null field fails a comparison (Whole, Float); else it passes. A filter that
    // goes on evaluating past a comparison with a null (which may then raise) keeps nulls.
    bool NullsFail() const { return FNullsFail; }
    void SetNullsFail(bool Value) { FNullsFail = Value; }
    // False when the pretest is full or the test is of no kind it can make (a field type it
    // cannot read, an operator other than the six comparisons).
    bool Add(const TTest& Test);
    int32_t Count() const { return FCount; }
    const TTest& Test(int32_t No) const { return FTests[static_cast<size_t>(No)]; }

    // Whether the scans of every cursor test pretests; on unless a test of the scans turns it
    // off to compare with the scans that do not.
    static bool Enabled();
    static void SetEnabled(bool Value);

private:
    std::array<TTest, MaxTests> FTests{};
    int32_t FCount = 0;
    bool FNullsFail = true;
};

// A pretest bound to one record layout: each test with the offset of its field. A scan binds
// the pretest it is given once and tests every record with it; it allocates nothing.
class TSKNBoundRecordPretest {
public:
    // Binds the tests to the layout of FieldDefs, their disk offsets when Disk, else their
    // memory offsets. A test whose field is out of the definitions or of another type than the
    // definition's leaves the pretest empty (it tests nothing then).
    void Bind(const TSKNRecordPretest& Pretest, const TSKNFieldDefs& FieldDefs, bool Disk);
    bool Empty() const { return FCount == 0; }
    // Whether the record passes every test.
    // REQUIRES: Record holds a full record of the layout bound to.
    bool Passes(const uint8_t* Record) const;

private:
    struct TBound {
        TSKNRecordPretest::TTest Test;
        int32_t Offset = 0;
    };
    std::array<TBound, TSKNRecordPretest::MaxTests> FTests{};
    int32_t FCount = 0;
    bool FNullsFail = true;
};
