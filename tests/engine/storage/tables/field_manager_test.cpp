/*
 * Tests a table's field manager: converting records between the memory and disk layouts, comparing
 * records, finding BLOB fields, handing out and storing autoincrement values, and filling new
 * records with default values. Each test builds its manager through MakeManager, which adds the
 * fields and then works out offsets and sets up counters in that order. Tests that change
 * definitions afterwards call RecalcFieldOffsets or InitLastAutoIncValues again themselves.
 * TFieldByField and TExpressionScope change process-wide settings for one scope and put them back
 * in their destructors, so tests that use them don't leak into later tests.
 */
#include "engine/storage/tables/field_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/core/typed_value.h"
#include "error_codes.h"
#include "test_fields.h"
#include "test_session.h"

namespace {

using TBytes = std::vector<uint8_t>;

// A field manager over the given fields, offsets and counters set up as a table does it.
std::unique_ptr<TSKNBaseFieldManager> MakeManager(const std::vector<TTestField>& Fields) {
    // The definitions are filled in place through FieldDefs(), with no stream or metadata
    // involved.
    auto Manager = std::make_unique<TSKNBaseFieldManager>(nullptr);
    for (const auto& Field : Fields) AddTestField(Manager->FieldDefs(), Field);
    // Offsets can only be worked out once every field is present; in the test below, the integer
    // after a 1-byte bitmap puts the next field at offset 5.
    Manager->RecalcFieldOffsets();
    // Sets each autoincrement counter from its field's initial value and each other field's
    // counter to 0, as the metadata test's {500, 0} shows.
    Manager->InitLastAutoIncValues();
    return Manager;
}

// Fields of every other kind than integers, texts and BLOBs: nine of them (a bitmap of two
// bytes).
std::vector<TTestField> FixedSizeFields() {
    // With no BLOB among them, the memory and disk layouts of these fields have the same size and
    // bytes.
    return {{"A", aftSmallint}, {"W", aftWideString, 3}, {"D", aftDateTime},
            {"E", aftExtended}, {"C", aftCurrency},      {"G", aftGuid, 38},
            {"L", aftBoolean},  {"Y", aftBytes, 4},      {"Z", aftByte}};
}

// Hands back a reference so a test can change the definition's autoincrement, default or BLOB
// settings in place.
TSKNFieldDef& FieldOf(TSKNBaseFieldManager& Manager, int32_t FieldNo) {
    return *Manager.FieldDefs().GetFieldDef(FieldNo);
}

// Copies MemoryDataSize bytes at the field's memory offset, so the record must be in the memory
// layout; for a 3-character text that is 4 bytes including the terminating zero.
TBytes FieldBytes(TSKNBaseFieldManager& Manager, const TBytes& Record, int32_t FieldNo) {
    const TSKNFieldDef& Def = FieldOf(Manager, FieldNo);
    return TBytes(Record.begin() + Def.MemoryOffset(),
                  Record.begin() + Def.MemoryOffset() + Def.MemoryDataSize());
}

// A default-value expression of the tests: each evaluation answers the next number, as a
// text, so a test sees when it was evaluated and that the value is converted.
class TCountingExpression : public TSKNBaseExpression {
public:
    // The bool argument is ignored; the first evaluation answers "10" and the second "20". A null
    // answer still counts as an evaluation.
    TSKNVariant* GetValue(bool) override {
        ++Evaluations;
        if (AnswerNull) return nullptr;
        FValue.SetAsAnsiString(std::to_string(Evaluations * 10));
        return &FValue;
    }
    int Evaluations = 0;
    bool AnswerNull = false;

private:
    // One variant is reused, so the returned pointer stays valid only as long as the expression
    // and until the next evaluation.
    TSKNVariant FValue{bftVarchar};
};

// Points at the expression the parse hook built most recently; ownership goes to the caller of the
// hook, so a test must read it right after the Assign that built the one it wants.
TCountingExpression* InstalledExpression = nullptr;

// Installs the query engine's stand-in: the text "NEXT" is an expression.
class TExpressionScope {
public:
    // Only a non-null string value equal to "NEXT" is taken for an expression; every other default
    // is applied as a plain value.
    TExpressionScope() {
        TSKNDefaultValueExpressionHook Hook;
        Hook.IsDefaultValueExpression = [](const TSKNVariant& Value) {
            return Value.IsStringDataType() && !Value.IsNull() && Value.AsAnsiString() == "NEXT";
        };
        Hook.ParseForDefaultValueExpression =
            [](const TSKNVariant&) -> std::unique_ptr<TSKNBaseExpression> {
            auto Expression = std::make_unique<TCountingExpression>();
            InstalledExpression = Expression.get();
            return Expression;
        };
        SetDefaultValueExpressionHook(Hook);
    }
    // Installs an empty hook, so later tests see no default-value expressions at all.
    ~TExpressionScope() { SetDefaultValueExpressionHook({}); }
};

}  // namespace

// ---- Record layouts ----

TEST(FieldManager, RecordLayoutsConvertBothWaysByteIdentically) {
    // Memory size 36 = 1-byte bitmap + 4 for the integer + 21 for the 20-character text with its
    // zero + a 10-byte BLOB reference; on disk only 6 bytes of the reference are kept, giving 32.
    auto Manager = MakeManager({{"I", aftInteger}, {"V", aftString, 20}, {"B", aftBlob}});
    TSKNFieldDefs& Defs = Manager->FieldDefs();
    ASSERT_EQ(Defs.GetMemoryRecordBufferSize(), 36);
    ASSERT_EQ(Defs.GetDiskRecordBufferSize(), 32);

    // The 0xEE fill makes any byte a conversion fails to write show up in the comparisons.
    TBytes Memory(36), Disk(32, 0xEE), Back(36, 0xEE), DiskAgain(32, 0xEE);
    for (size_t i = 0; i < Memory.size(); ++i) Memory[i] = static_cast<uint8_t>(i * 7 + 3);
    Manager->MemRecordBufferToDiskRecordBuffer(Memory.data(), Disk.data());
    // Bitmap, the integer, the text, then the first 6 bytes of the 10-byte BLOB reference.
    TBytes Expected(Memory.begin(), Memory.begin() + 32);
    EXPECT_EQ(Disk, Expected);

    // Back was filled with 0xEE, so the zeros expected in its last four bytes prove the reading
    // writes them rather than leaving them as they were.
    Manager->DiskRecordBufferToMemRecordBuffer(Disk.data(), Back.data());
    TBytes ExpectedBack = Memory;
    // Bytes 32 to 35 are the reference's last four bytes, which have no place on disk.
    std::fill(ExpectedBack.begin() + 32, ExpectedBack.end(), 0);
    EXPECT_EQ(Back, ExpectedBack) << "the reference's memory-only bytes come back cleared";

    // Writing the read record back gives the same disk bytes, so the cleared memory-only bytes
    // never reach the disk.
    Manager->MemRecordBufferToDiskRecordBuffer(Back.data(), DiskAgain.data());
    EXPECT_EQ(DiskAgain, Disk);
}

// Wherever BLOB references lie among the fields, a record read from its disk bytes holds the
// bitmap and every field's stored bytes where the memory layout keeps them, and nothing but
// zeros in the references' memory-only bytes, whatever the buffer held before.
TEST(FieldManager, DiskRecordsReadIntoEveryLayoutOfBlobsAndFields) {
    // The BLOB reference comes first, in the middle, twice (a memo counts as a BLOB field), alone,
    // and not at all.
    const std::vector<std::vector<TTestField>> Layouts = {
        {{"B", aftBlob}, {"I", aftInteger}, {"V", aftString, 7}},
        {{"I", aftInteger}, {"B", aftBlob}, {"V", aftString, 7}},
        {{"I", aftInteger}, {"B", aftBlob}, {"C", aftMemo}, {"J", aftInteger}},
        {{"B", aftBlob}},
        {{"I", aftInteger}, {"J", aftLargeint}, {"V", aftString, 3}},
    };
    for (size_t L = 0; L < Layouts.size(); ++L) {
        SCOPED_TRACE("layout " + std::to_string(L));
        auto Manager = MakeManager(Layouts[L]);
        const TSKNFieldDefs& Defs = Manager->FieldDefs();
        const auto DiskSize = static_cast<size_t>(Defs.GetDiskRecordBufferSize());
        const auto MemorySize = static_cast<size_t>(Defs.GetMemoryRecordBufferSize());
        TBytes Disk(DiskSize), Memory(MemorySize, 0xEE);
        for (size_t i = 0; i < Disk.size(); ++i) Disk[i] = static_cast<uint8_t>(i * 13 + 1);
        // Starts from zeros and copies in only the bitmap and each field's DiskDataSize bytes, so
        // the expected record holds zeros wherever memory-only bytes lie.
        TBytes Expected(MemorySize, 0);
        const auto Bitmap = static_cast<size_t>(Defs.NullBitmapSize());
        std::copy(Disk.begin(), Disk.begin() + static_cast<std::ptrdiff_t>(Bitmap),
                  Expected.begin());
        for (int32_t FieldNo = 0; FieldNo < Defs.GetCount(); ++FieldNo) {
            const TSKNFieldDef& Def = FieldOf(*Manager, FieldNo);
            // For a BLOB reference this moves only its 6 stored bytes from the disk offset to the
            // memory offset; for other fields the whole value is moved.
            std::memcpy(Expected.data() + Def.MemoryOffset(), Disk.data() + Def.DiskOffset(),
                        static_cast<size_t>(Def.DiskDataSize()));
        }
        // Memory was filled with 0xEE, so every byte the reading leaves alone fails the
        // comparison.
        Manager->DiskRecordBufferToMemRecordBuffer(Disk.data(), Memory.data());
        EXPECT_EQ(Memory, Expected);
        TBytes DiskAgain(DiskSize, 0xEE);
        Manager->MemRecordBufferToDiskRecordBuffer(Memory.data(), DiskAgain.data());
        EXPECT_EQ(DiskAgain, Disk);
    }
}

TEST(FieldManager, WithoutBlobsBothLayoutsAreTheSameBytes) {
    // The nine fields need a 2-byte bitmap, which checks that a bitmap longer than one byte is
    // copied whole.
    auto Manager = MakeManager(FixedSizeFields());
    const int32_t Size = Manager->FieldDefs().GetMemoryRecordBufferSize();
    ASSERT_EQ(Size, Manager->FieldDefs().GetDiskRecordBufferSize());
    TBytes Memory(static_cast<size_t>(Size)), Disk(Memory.size()), Back(Memory.size());
    // 255 - i gives each of the record's bytes a different value, so a byte moved to the wrong
    // place is caught.
    for (size_t i = 0; i < Memory.size(); ++i) Memory[i] = static_cast<uint8_t>(255 - i);
    Manager->MemRecordBufferToDiskRecordBuffer(Memory.data(), Disk.data());
    Manager->DiskRecordBufferToMemRecordBuffer(Disk.data(), Back.data());
    EXPECT_EQ(Disk, Memory);
    EXPECT_EQ(Back, Memory);
}

// Turns the one-copy reading of records whose layouts are alike off for a scope.
class TFieldByField {
public:
    // Sets the process-wide switch to false; the destructor sets it to true, not to whatever it
    // held before, so tests assume it is on by default.
    TFieldByField() { SKNRecordsAlikeCopiedWhole.store(false); }
    ~TFieldByField() { SKNRecordsAlikeCopiedWhole.store(true); }
    TFieldByField(const TFieldByField&) = delete;
    TFieldByField& operator=(const TFieldByField&) = delete;
};

// What the three record conversions give for a record of made-up bytes: the memory record
// read from them, the disk record written back from it, and whether records differing in one
// byte compare equal, for each byte.
struct TConverted {
    // The memory record read from the disk bytes, which starts filled with 0xEE.
    TBytes Memory;
    // The disk record written back from Memory, which starts filled with 0xDD.
    TBytes Disk;
    // One entry per memory byte, true where changing only that byte still compares equal; true
    // marks bytes that are not stored, such as a BLOB reference's memory-only bytes.
    std::vector<bool> SameAfterChange;
    // The defaulted comparison checks all three members, so the two ways of reading must agree on
    // bytes and on comparisons alike.
    bool operator==(const TConverted&) const = default;
};

TConverted Convert(const TSKNBaseFieldManager& Manager, uint8_t Seed) {
    const TSKNFieldDefs& Defs = Manager.FieldDefs();
    const auto DiskSize = static_cast<size_t>(Defs.GetDiskRecordBufferSize());
    const auto MemorySize = static_cast<size_t>(Defs.GetMemoryRecordBufferSize());
    TBytes Disk(DiskSize);
    // Seed 1 and seed 200 give different byte patterns; i * 29 + Seed wraps at 256 through the
    // uint8_t cast.
    for (size_t i = 0; i < Disk.size(); ++i) Disk[i] = static_cast<uint8_t>(i * 29 + Seed);
    TConverted Result{TBytes(MemorySize, 0xEE), TBytes(DiskSize, 0xDD), {}};
    Manager.DiskRecordBufferToMemRecordBuffer(Disk.data(), Result.Memory.data());
    Manager.MemRecordBufferToDiskRecordBuffer(Result.Memory.data(), Result.Disk.data());
    for (size_t i = 0; i < MemorySize; ++i) {
        TBytes Changed = Result.Memory;
        // XOR with 0x5A always changes the byte, so a true entry can only come from
        // CompareRecordBuffers ignoring that byte.
        Changed[i] ^= 0x5A;
        Result.SameAfterChange.push_back(
            Manager.CompareRecordBuffers(Result.Memory.data(), Changed.data()));
    }
    return Result;
}

// Records of tables without BLOBs are read, written and compared as one run of bytes; every
// layout gives what the walk over the fields gives: BLOB and memo fields anywhere, texts,
// every fixed-size type, a single field, nine fields (a bitmap of two bytes).
TEST(FieldManager, RecordsOfAlikeLayoutsConvertAsFieldByField) {
    // Alike is what LayoutsAlike must answer: true only for the cases without BLOB or memo fields.
    struct TCase {
        std::vector<TTestField> Fields;
        bool Alike;
    };
    const std::vector<TCase> Cases = {
        {{{"I", aftInteger}, {"V", aftString, 30}, {"J", aftLargeint}}, true},
        {{{"I", aftInteger}}, true},
        {FixedSizeFields(), true},
        {{{"I", aftInteger}, {"B", aftBlob}, {"V", aftString, 7}}, false},
        {{{"M", aftMemo}, {"I", aftInteger}}, false},
        {{{"I", aftInteger}, {"V", aftString, 3}, {"B", aftBlob}}, false},
    };
    for (size_t c = 0; c < Cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        auto Manager = MakeManager(Cases[c].Fields);
        EXPECT_EQ(Manager->FieldDefs().LayoutsAlike(), Cases[c].Alike);
        for (uint8_t Seed : {1, 200}) {
            // Computed while the one-copy reading is on; Walk then turns it off for the second
            // Convert, and its destructor at the end of the loop body turns it back on before the
            // next seed.
            const TConverted Whole = Convert(*Manager, Seed);
            TFieldByField Walk;
            EXPECT_EQ(Whole, Convert(*Manager, Seed));
        }
    }
}

// Once a field of a table read as one run becomes a BLOB (or the offsets are worked out
// again), the record is read field by field as the new layout asks.
TEST(FieldManager, AChangedLayoutIsReadAsItIsNow) {
    auto Manager = MakeManager({{"I", aftInteger}, {"V", aftString, 5}, {"J", aftInteger}});
    ASSERT_TRUE(Manager->FieldDefs().LayoutsAlike());
    // Reads once while the layout is alike, before the change, so the reads that follow show the
    // change is taken into account.
    Convert(*Manager, 3);
    // Field 1 becomes a BLOB, whose 10-byte memory reference and 6 stored bytes make the two
    // layouts differ.
    Manager->ChangeFieldDefs().GetFieldDef(1)->SetFieldDefDataType(aftBlob, 0);
    Manager->RecalcFieldOffsets();
    EXPECT_FALSE(Manager->FieldDefs().LayoutsAlike());
    const TConverted Now = Convert(*Manager, 3);
    {
        TFieldByField Walk;
        EXPECT_EQ(Now, Convert(*Manager, 3));
    }
    // Offsets set apart from the sizes (as a layout only RecalcFieldOffsets would mend) are
    // not read as one run either.
    Manager->ChangeFieldDefs().GetFieldDef(1)->SetFieldDefDataType(aftInteger, 0);
    Manager->RecalcFieldOffsets();
    ASSERT_TRUE(Manager->FieldDefs().LayoutsAlike());
    // A Largeint needs 8 bytes where the offsets still leave 4, and with no RecalcFieldOffsets
    // call LayoutsAlike must answer false from the sizes alone.
    Manager->ChangeFieldDefs().GetFieldDef(1)->SetFieldDefDataType(aftLargeint, 0);
    EXPECT_FALSE(Manager->FieldDefs().LayoutsAlike());
}

TEST(FieldManager, RecordsCompareByBitmapAndStoredBytes) {
    auto Manager = MakeManager({{"V", aftString, 5}, {"B", aftBlob}});
    TBytes A(Manager->FieldDefs().GetMemoryRecordBufferSize(), 0);
    // Writes "ab", a zero byte and then 'x', so the field holds a byte after the zero that ends
    // the text.
    std::memcpy(A.data() + FieldOf(*Manager, 0).MemoryOffset(), "ab\0x", 4);
    TBytes B = A;
    EXPECT_TRUE(Manager->CompareRecordBuffers(A.data(), B.data()));
    // Offset + 3 is the byte after the zero; the comparison must take the field's full stored
    // size, not stop at the zero.
    B[static_cast<size_t>(FieldOf(*Manager, 0).MemoryOffset() + 3)] = 'y';
    EXPECT_FALSE(Manager->CompareRecordBuffers(A.data(), B.data()))
        << "a byte after a zero byte of a field counts";
    B = A;
    // Offset + 8 lies within the 10-byte reference but past its 6 stored bytes.
    B[static_cast<size_t>(FieldOf(*Manager, 1).MemoryOffset() + 8)] = 1;
    EXPECT_TRUE(Manager->CompareRecordBuffers(A.data(), B.data()))
        << "a BLOB reference's memory-only bytes are not stored";
    B = A;
    // Changes only field 1's bit in the bitmap, so any difference found here comes from the
    // bitmap.
    SetFieldNull(true, 1, B.data());
    EXPECT_FALSE(Manager->CompareRecordBuffers(A.data(), B.data()));
}

TEST(FieldManager, BlobFieldsPresent) {
    EXPECT_FALSE(MakeManager({{"A", aftInteger}, {"M", aftString, 4}})->BlobFieldsPresent());
    auto Manager = MakeManager({{"A", aftInteger}, {"M", aftMemo}});
    EXPECT_TRUE(Manager->BlobFieldsPresent());
    // A memo field with a BLOB block size of 0 makes the check fail, with a message that names the
    // field.
    FieldOf(*Manager, 1).SetBLOBBlockSize(0);
    std::string Message;
    // CodeOf runs the lambda and gives the error code it failed with, or 0 when it did not fail,
    // and fills Message with the error's text.
    EXPECT_EQ(CodeOf([&] { Manager->BlobFieldsPresent(); }, &Message), ecBLOBBlockSizeZero);
    EXPECT_NE(Message.find("BLOB block size should be > 0 for field M"), std::string::npos);
    // Definitions found without one answer as they are now once changed to hold one, and back.
    auto Plain = MakeManager({{"A", aftInteger}, {"M", aftString, 4}});
    EXPECT_FALSE(Plain->BlobFieldsPresent());
    // Asked twice, so the later answers must not simply repeat the first one.
    EXPECT_FALSE(Plain->BlobFieldsPresent());
    AddTestField(Plain->ChangeFieldDefs(), {"B", aftMemo});
    Plain->RecalcFieldOffsets();
    EXPECT_TRUE(Plain->BlobFieldsPresent());
    Plain->ChangeFieldDefs().GetFieldDef(2)->SetFieldDefDataType(aftInteger, 0);
    Plain->RecalcFieldOffsets();
    EXPECT_FALSE(Plain->BlobFieldsPresent());
    // Field 1 is made a BLOB without RecalcFieldOffsets being called, and the check still goes by
    // its current type.
    Plain->ChangeFieldDefs().GetFieldDef(1)->SetFieldDefDataType(aftBlob, 0);
    FieldOf(*Plain, 1).SetBLOBBlockSize(0);
    EXPECT_EQ(CodeOf([&] { Plain->BlobFieldsPresent(); }), ecBLOBBlockSizeZero);
}

// ---- Autoincrement ----

TEST(FieldManager, AutoincrementCountsWithIncrementMinimumMaximumAndCycling) {
    struct TCase {
        int64_t Initial, Increment, Min, Max;
        bool Cycled;
        std::vector<int64_t> Values;  // -1: the call fails with 20160
    };
    // Each row gives the initial value, increment, minimum, maximum, whether to cycle, and the
    // values expected from successive calls. In the fifth row, 0+2=2 and 4 fit under 5, 6 goes
    // past it and starts over at the minimum 7, and 7+2=9 goes past it again.
    const TCase Cases[] = {
        {0, 0, 0, INT64_MAX, false, {1, 2, 3, 4}},  // increment 0 counts as 1
        {10, 5, 0, INT64_MAX, false, {15, 20, 25}},
        {0, 1, 1, 3, true, {1, 2, 3, 1, 2}},
        {0, 1, 0, 3, false, {1, 2, 3, -1, -1}},
        {0, 2, 7, 5, true, {2, 4, 7, 7}},   // 6 > 5 starts over at 7, then 9 > 5 again
        {100, -10, 0, 0, false, {90, 80}},  // a maximum of 0 sets no limit
    };
    for (const auto& Case : Cases) {
        // The counter belongs to field 1, so every call below passes 1.
        auto Manager = MakeManager({{"Name", aftString, 4}, {"ID", aftAutoIncLargeint}});
        TSKNFieldDef& Def = FieldOf(*Manager, 1);
        Def.SetAutoincInitialValue(Case.Initial);
        Def.SetAutoincIncrement(Case.Increment);
        Def.SetAutoincMinValue(Case.Min);
        Def.SetAutoincMaxValue(Case.Max);
        Def.SetAutoincCycled(Case.Cycled);
        // Must follow the definition changes so the counter starts from Case.Initial and not from
        // the value set when MakeManager ran.
        Manager->InitLastAutoIncValues();
        std::vector<int64_t> Got;
        for (size_t i = 0; i < Case.Values.size(); ++i) {
            // Stays -1 when the call fails, so a refused call appears in Got as -1.
            int64_t Value = -1;
            std::string Message;
            int32_t Code = CodeOf([&] { Value = Manager->IncrementAutoinc(1); }, &Message);
            if (Code != 0) {
                EXPECT_EQ(Code, ecAutoincMaxValueExceeded);
                EXPECT_NE(Message.find("Autoinc max value exceeded for field 'ID'"),
                          std::string::npos);
            }
            Got.push_back(Value);
        }
        EXPECT_EQ(Got, Case.Values) << "initial " << Case.Initial << ", increment "
                                    << Case.Increment << ", max " << Case.Max;
    }
}

// Counters set up again follow the definitions as they are now, also after they were last
// found without autoincrement fields: a field added as one or made one takes its initial value.
TEST(FieldManager, CountersSetUpAgainFollowDefinitionsChangedToHoldAutoincrements) {
    auto Manager = MakeManager({{"Name", aftString, 4}, {"N", aftInteger}});
    Manager->InitLastAutoIncValues();
    // One counter per field: 0 for the text and 0 for the plain integer.
    EXPECT_EQ(Manager->LastAutoIncValues(), (std::vector<int64_t>{0, 0}));
    // AddTestField returns the new definition, so its initial value can be set before the counters
    // are set up again.
    AddTestField(Manager->ChangeFieldDefs(), {"ID", aftAutoInc})->SetAutoincInitialValue(7);
    Manager->RecalcFieldOffsets();
    Manager->InitLastAutoIncValues();
    EXPECT_EQ(Manager->LastAutoIncValues(), (std::vector<int64_t>{0, 0, 7}));
    // The counter for field 2 starts from its initial value 7, so the next value is 8.
    EXPECT_EQ(Manager->IncrementAutoinc(2), 8);

    auto Plain = MakeManager({{"N", aftInteger}});
    Plain->InitLastAutoIncValues();
    TSKNFieldDef* Def = Plain->ChangeFieldDefs().GetFieldDef(0);
    Def->SetFieldDefDataType(aftAutoInc, 0);
    Def->SetAutoincInitialValue(40);
    Plain->InitLastAutoIncValues();
    EXPECT_EQ(Plain->LastAutoIncValues(), (std::vector<int64_t>{40}));
    // Emptying resets a counter that moved.
    EXPECT_EQ(Plain->IncrementAutoinc(0), 41);
    // Setting up again goes back to the initial value 40 and drops the 41 that was handed out.
    Plain->InitLastAutoIncValues();
    EXPECT_EQ(Plain->LastAutoIncValues(), (std::vector<int64_t>{40}));
}

TEST(FieldManager, PastTheMaximumTheCounterKeepsTheIncreasedNumber) {
    auto Manager = MakeManager({{"ID", aftAutoInc}});
    // With the initial value 0 the first two calls give 1 and 2; the third would give 3, which is
    // past the maximum 2.
    FieldOf(*Manager, 0).SetAutoincMaxValue(2);
    Manager->InitLastAutoIncValues();
    Manager->IncrementAutoinc(0);
    Manager->IncrementAutoinc(0);
    EXPECT_EQ(CodeOf([&] { Manager->IncrementAutoinc(0); }), ecAutoincMaxValueExceeded);
    // The refused call still leaves the counter at 3, and the next refused call moves it on to 4.
    EXPECT_EQ(Manager->LastAutoIncValues()[0], 3);
    EXPECT_EQ(CodeOf([&] { Manager->IncrementAutoinc(0); }), ecAutoincMaxValueExceeded);
    EXPECT_EQ(Manager->LastAutoIncValues()[0], 4);
}

TEST(FieldManager, AutoincrementNeverHandsOutWhatTheFieldCannotHold) {
    auto Manager = MakeManager({{"S", aftAutoIncShortint}, {"W", aftAutoIncWord}});
    FieldOf(*Manager, 0).SetAutoincInitialValue(126);
    FieldOf(*Manager, 1).SetAutoincInitialValue(65534);
    FieldOf(*Manager, 1).SetAutoincMinValue(1);
    FieldOf(*Manager, 1).SetAutoincCycled(true);
    Manager->InitLastAutoIncValues();
    // No maximum is set; the limit comes from the Shortint type, whose largest value is 127.
    EXPECT_EQ(Manager->IncrementAutoinc(0), 127);
    EXPECT_EQ(CodeOf([&] { Manager->IncrementAutoinc(0); }), ecAutoincMaxValueExceeded)
        << "128 is no Shortint";
    // The Word field cycles with minimum 1, so after 65535, the largest Word, it starts over at 1.
    EXPECT_EQ(Manager->IncrementAutoinc(1), 65535);
    EXPECT_EQ(Manager->IncrementAutoinc(1), 1) << "a cycling Word starts over";
}

TEST(FieldManager, AutoincrementFieldNumbersAreChecked) {
    auto Manager = MakeManager({{"A", aftAutoInc}, {"B", aftAutoInc}});
    std::string Message;
    // Only fields 0 and 1 exist, so field 2 is refused, and so is -1 below.
    EXPECT_EQ(CodeOf([&] { Manager->IncrementAutoinc(2); }, &Message), ecAutoincFieldNotDefined);
    EXPECT_NE(Message.find("Field #2 not found"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { Manager->IncrementAutoinc(-1); }), ecAutoincFieldNotDefined);
    TTestSession Session;
    EXPECT_EQ(CodeOf([&] { Manager->GetLastAutoinc(&Session, 2); }), ecLastAutoincFieldNotDefined);
    // Fields whose counters were never set up.
    TSKNBaseFieldManager Bare(nullptr);
    AddTestField(Bare.FieldDefs(), {"A", aftAutoInc});
    Bare.RecalcFieldOffsets();
    EXPECT_EQ(CodeOf([&] { Bare.IncrementAutoinc(0); }), ecAutoincFieldWithoutValue);
    EXPECT_EQ(CodeOf([&] { Bare.UpdateLastAutoinc(&Session, 0, 5); }), ecAutoincFieldWithoutValue);
}

TEST(FieldManager, ABlockWithAnotherCountOfValuesThanFieldsIsRefused) {
    auto Manager = MakeManager({{"Name", aftString, 4}, {"ID", aftAutoInc}});
    // Moves field 1's counter to 1; each refused block below must leave it there.
    Manager->IncrementAutoinc(1);
    for (int32_t Count : {0, 1, 3}) {
        SCOPED_TRACE(Count);
        // A block is a 4-byte count followed by 8 bytes per counter, as MostUpdatedBlockSize
        // reckons it; counts of 0, 1 and 3 don't match the 2 fields.
        TBytes Block(static_cast<size_t>(MostUpdatedBlockSize(Count)), 0);
        EncodeFixed32(Block.data(), static_cast<uint32_t>(Count));
        for (int32_t i = 0; i < Count; ++i) EncodeFixed64(Block.data() + 4 + 8 * i, 90);
        int32_t Offset = 0;
        EXPECT_EQ(CodeOf([&] {
                      Manager->LoadMostUpdated(Block.data(), static_cast<int32_t>(Block.size()),
                                               Offset);
                  }),
                  ecStoredAutoincBlockInvalid);
        // Offset stays 0, so a refused block consumes nothing.
        EXPECT_EQ(Offset, 0);
        EXPECT_EQ(Manager->LastAutoIncValues(), (std::vector<int64_t>{0, 1}));
    }
    // A record posted with an explicit value still moves the counter of the right field.
    TBytes Record = NullRecord(Manager->FieldDefs());
    SetFieldNull(false, 1, Record.data());
    // The explicit value 70 goes into the 4-byte autoincrement field, whose null bit was just
    // cleared.
    EncodeFixed32(Record.data() + FieldOf(*Manager, 1).MemoryOffset(), 70);
    TTestSession Session;
    Manager->ApplyAutoincsToRecordBuffer(&Session, Record.data());
    // 70 is above the counter, which moves to it; the refused blocks left the counters fit to use.
    EXPECT_EQ(Manager->LastAutoIncValues(), (std::vector<int64_t>{0, 70}));
}

TEST(FieldManager, SessionsRememberTheirOwnLastValues) {
    auto Manager = MakeManager({{"Name", aftString, 4}, {"ID", aftAutoInc}});
    FieldOf(*Manager, 1).SetAutoincInitialValue(40);
    Manager->InitLastAutoIncValues();
    TTestSession First, Second, MultiUser;
    MultiUser.SetMultiUser(true);

    // Before a session takes a value, it is given the table's counter, here the initial value 40.
    EXPECT_EQ(Manager->GetLastAutoinc(&First, 1), 40) << "no value taken: the table's counter";
    EXPECT_EQ(Manager->GetLastAutoinc(&First, 0), 0) << "not an autoincrement field";
    std::string Message;
    // A multi-user session that has taken no value gets an error instead of the table's counter.
    EXPECT_EQ(CodeOf([&] { Manager->GetLastAutoinc(&MultiUser, 1); }, &Message),
              ecLastAutoincNotTaken);
    EXPECT_NE(Message.find("No SequenceLastValue in session for sequence 'ID'. Call GetNextVal "
                           "first"),
              std::string::npos);

    // The sessions share the table's counter, so the values are 41, 42 and 43 in the order the
    // calls are made.
    EXPECT_EQ(Manager->GetNextAutoinc(&First, 1), 41);
    EXPECT_EQ(Manager->GetNextAutoinc(&Second, 1), 42);
    EXPECT_EQ(Manager->GetNextAutoinc(&MultiUser, 1), 43);
    EXPECT_EQ(Manager->GetLastAutoinc(&First, 1), 41);
    EXPECT_EQ(Manager->GetLastAutoinc(&Second, 1), 42);
    EXPECT_EQ(Manager->GetLastAutoinc(&MultiUser, 1), 43);
    EXPECT_EQ(Manager->GetNextAutoinc(&First, 1), 44);
    // Two values taken by First for the same field keep a single remembered value, which the
    // second value replaced.
    EXPECT_EQ(First.NamedObjectCount(), 1) << "one remembered value per field";
    EXPECT_EQ(Manager->GetLastAutoinc(&First, 1), 44);
}

TEST(FieldManager, InsertedRecordsTakeTheNextValuesOrMoveTheCounter) {
    auto Manager =
        MakeManager({{"ID", aftAutoInc}, {"Name", aftString, 4}, {"No", aftAutoIncWord}});
    TTestSession Session;
    TBytes Record = NullRecord(Manager->FieldDefs());
    // A null record gets the next value of each autoincrement field: 1, written as 4 bytes for the
    // AutoInc field and as 2 bytes for the Word field, little-endian.
    Manager->ApplyAutoincsToRecordBuffer(&Session, Record.data());
    EXPECT_EQ(FieldBytes(*Manager, Record, 0), (TBytes{1, 0, 0, 0}));
    EXPECT_EQ(FieldBytes(*Manager, Record, 2), (TBytes{1, 0}));
    EXPECT_FALSE(IsFieldNull(0, Record.data()));
    EXPECT_TRUE(IsFieldNull(1, Record.data())) << "other fields are left alone";
    EXPECT_FALSE(IsFieldNull(2, Record.data()));

    // Explicit values: above the counter it moves, below it stays.
    Record = NullRecord(Manager->FieldDefs());
    SetFieldNull(false, 0, Record.data());
    // Writes 50 while the counter is at 1, so the counter moves to it.
    EncodeFixed32(Record.data() + FieldOf(*Manager, 0).MemoryOffset(), 50);
    Manager->ApplyAutoincsToRecordBuffer(&Session, Record.data());
    EXPECT_EQ(Manager->LastAutoIncValues()[0], 50);
    // The session remembers the explicit value as its last one.
    EXPECT_EQ(Manager->GetLastAutoinc(&Session, 0), 50);
    // The record keeps field 0 marked as not null from before; 7 is below the counter, which stays
    // at 50.
    EncodeFixed32(Record.data() + FieldOf(*Manager, 0).MemoryOffset(), 7);
    Manager->ApplyAutoincsToRecordBuffer(&Session, Record.data());
    EXPECT_EQ(Manager->LastAutoIncValues()[0], 50);
    EXPECT_EQ(Manager->GetNextAutoinc(&Session, 0), 51)
        << "the next value follows the explicit one";
}

TEST(FieldManager, ExplicitValuesOfSignedFieldsAreSignExtended) {
    struct TCase {
        TSKNAdvancedFieldType Type;
        TBytes Stored;
        int64_t Counter;  // after the insert, from a counter of 10
    };
    // Starting from a counter of 10, signed types read the stored bytes as negative numbers that
    // stay below 10, while unsigned types read them as large positive numbers that move the
    // counter.
    const TCase Cases[] = {
        {aftAutoInc, {0xFF, 0xFF, 0xFF, 0xFF}, 10},                  // -1 stays below the counter
        {aftAutoIncShortint, {0x80}, 10},                            // -128
        {aftAutoIncSmallint, {0x00, 0x80}, 10},                      // -32768
        {aftAutoIncLargeint, TBytes(8, 0xFF), 10},                   // -1
        {aftAutoIncCardinal, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295},  // unsigned: zero-extended
        {aftAutoIncByte, {0xFF}, 255},
        {aftAutoIncWord, {0xFF, 0xFF}, 65535},
        {aftAutoIncInteger, {0x10, 0, 0, 0}, 16},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(AdvancedFieldTypeName(Case.Type));
        auto Manager = MakeManager({{"ID", Case.Type}});
        FieldOf(*Manager, 0).SetAutoincInitialValue(10);
        Manager->InitLastAutoIncValues();
        TBytes Record = NullRecord(Manager->FieldDefs());
        SetFieldNull(false, 0, Record.data());
        // The bytes are copied in as stored, little-endian, to the field's memory offset.
        std::copy(Case.Stored.begin(), Case.Stored.end(),
                  Record.begin() + FieldOf(*Manager, 0).MemoryOffset());
        TTestSession Session;
        Manager->ApplyAutoincsToRecordBuffer(&Session, Record.data());
        EXPECT_EQ(Manager->LastAutoIncValues()[0], Case.Counter);
    }
}

// ---- Default values ----

TEST(FieldManager, DefaultsFillNewRecordsAndTextsAreCutToTheField) {
    // Guard and Guard2 sit right after the two texts so that a default written past its field
    // would overwrite them; None has no default.
    auto Manager = MakeManager({{"N", aftInteger},
                                {"T", aftString, 3},
                                {"Guard", aftByte},
                                {"W", aftWideString, 2},
                                {"Guard2", aftByte},
                                {"None", aftInteger},
                                {"B", aftMemo},
                                {"F", aftDouble}});
    FieldOf(*Manager, 0).DefaultValue().SetAsInteger(7);
    FieldOf(*Manager, 1).DefaultValue().SetAsAnsiString("abcdef");
    FieldOf(*Manager, 3).DefaultValue().SetAsWideString(u"xyz");
    FieldOf(*Manager, 6).DefaultValue().SetAsAnsiString("memo");
    FieldOf(*Manager, 7).DefaultValue().SetAsAnsiString("2.5");  // another type: converted
    TBytes Record = NullRecord(Manager->FieldDefs());
    // 0xAA and 0xBB are the bytes that must survive the defaults being written into T and W.
    Record[static_cast<size_t>(FieldOf(*Manager, 2).MemoryOffset())] = 0xAA;
    Record[static_cast<size_t>(FieldOf(*Manager, 4).MemoryOffset())] = 0xBB;
    TTestSession Session;
    Manager->ApplyDefaultValuesToRecordBuffer(&Session, Record.data());

    EXPECT_EQ(FieldBytes(*Manager, Record, 0), (TBytes{7, 0, 0, 0}));
    EXPECT_EQ(FieldBytes(*Manager, Record, 1), (TBytes{'a', 'b', 'c', 0}))
        << "cut to the field's size, keeping its terminating zero";
    EXPECT_EQ(FieldBytes(*Manager, Record, 2), (TBytes{0xAA})) << "nothing written past it";
    // The wide text of 2 characters takes 6 bytes: 'x' and 'y' as UTF-16 little-endian plus a
    // 2-byte terminating zero, so "xyz" loses its 'z'.
    EXPECT_EQ(FieldBytes(*Manager, Record, 3), (TBytes{'x', 0, 'y', 0, 0, 0}));
    EXPECT_EQ(FieldBytes(*Manager, Record, 4), (TBytes{0xBB}));
    // The text "2.5" given as the default of a Double field is converted to the number 2.5.
    EXPECT_EQ(DecodeDouble(Record.data() + FieldOf(*Manager, 7).MemoryOffset()), 2.5);
    for (int32_t FieldNo : {0, 1, 3, 7}) EXPECT_FALSE(IsFieldNull(FieldNo, Record.data()));
    for (int32_t FieldNo : {2, 4, 5, 6})
        EXPECT_TRUE(IsFieldNull(FieldNo, Record.data()))
            << "fields without a default, and BLOBs, stay null";
}

TEST(FieldManager, ExpressionDefaultsAreEvaluatedWhenTheRecordIsMade) {
    TExpressionScope Scope;
    auto Manager = MakeManager({{"N", aftInteger}, {"T", aftString, 1}});
    // Only sets the default's value; nothing is parsed yet.
    FieldOf(*Manager, 0).DefaultValue().SetAsAnsiString("NEXT");
    // The definition builds its expression when a default is assigned through Assign.
    TSKNFieldDef Copy;
    Copy.Assign(FieldOf(*Manager, 0));
    // Assigning the copy back runs the hook, which builds field 0's expression.
    FieldOf(*Manager, 0).Assign(Copy);
    ASSERT_NE(FieldOf(*Manager, 0).DefaultValueExpr(), nullptr);
    // Field 0's expression is kept now, because the next Assign replaces what InstalledExpression
    // points at.
    TCountingExpression* Expression = InstalledExpression;
    FieldOf(*Manager, 1).DefaultValue().SetAsAnsiString("NEXT");
    // Takes Copy's name, type and "NEXT" default, building field 1 its own expression; the name
    // and type are then set back, and the type change needs the offsets worked out again.
    FieldOf(*Manager, 1).Assign(Copy);  // a second field whose default is an expression
    FieldOf(*Manager, 1).SetName("T");
    FieldOf(*Manager, 1).SetFieldDefDataType(aftString, 1);
    Manager->RecalcFieldOffsets();

    TTestSession Session;
    TBytes Record = NullRecord(Manager->FieldDefs());
    Manager->ApplyDefaultValuesToRecordBuffer(&Session, Record.data());
    // Field 0's expression was evaluated once; it gives "10", which is converted to the integer
    // 10.
    EXPECT_EQ(Expression->Evaluations, 1);
    EXPECT_EQ(DecodeInt32(Record.data() + FieldOf(*Manager, 0).MemoryOffset()), 10)
        << "the text 10 converted to the integer field";
    // Field 1's own expression also answers "10" on its first evaluation, which a 1-character text
    // cuts to "1" plus its zero.
    EXPECT_EQ(FieldBytes(*Manager, Record, 1), (TBytes{'1', 0})) << "cut to the field";
    Record = NullRecord(Manager->FieldDefs());
    Manager->ApplyDefaultValuesToRecordBuffer(&Session, Record.data());
    EXPECT_EQ(Expression->Evaluations, 2);
    // A second record evaluates the expression again, giving 20.
    EXPECT_EQ(DecodeInt32(Record.data() + FieldOf(*Manager, 0).MemoryOffset()), 20);

    // An expression that yields nothing leaves its field null.
    Expression->AnswerNull = true;
    Record = NullRecord(Manager->FieldDefs());
    Manager->ApplyDefaultValuesToRecordBuffer(&Session, Record.data());
    EXPECT_TRUE(IsFieldNull(0, Record.data()));
    EXPECT_FALSE(IsFieldNull(1, Record.data()));
}

// ---- Metadata and the most-updated block ----

TEST(FieldManager, MetadataLoadsWithOffsetsAndCounters) {
    auto Source = MakeManager({{"ID", aftAutoInc}, {"Name", aftString, 10}});
    FieldOf(*Source, 0).SetAutoincInitialValue(500);
    TSKNMemoryStream Stream;
    Source->SaveMetadata(Stream);
    // The stream must be rewound before loading, since saving leaves its position at the end.
    Stream.SetPosition(0);
    TSKNBaseFieldManager Loaded(nullptr);
    Loaded.LoadMetadata(Stream);
    ASSERT_EQ(Loaded.FieldDefs().GetCount(), 2);
    // Offset 5 = the 1-byte bitmap + the 4-byte ID field before Name.
    EXPECT_EQ(Loaded.FieldDefs().GetFieldDef(1)->MemoryOffset(), 5);
    // Loading also sets up the counters from the loaded definitions: the initial value 500 for ID
    // and 0 for Name.
    EXPECT_EQ(Loaded.LastAutoIncValues(), (std::vector<int64_t>{500, 0}));
}

TEST(FieldManager, MostUpdatedBlockRoundTripsAndRefusesDamage) {
    auto Manager = MakeManager({{"A", aftAutoInc}, {"B", aftInteger}});
    Manager->IncrementAutoinc(0);
    Manager->IncrementAutoinc(0);
    // 20 = a 4-byte count + 8 bytes for each of the 2 fields' counters.
    ASSERT_EQ(Manager->MostUpdatedSize(), 20);
    TBytes Buffer(24, 0xCC);
    int32_t Offset = 2;
    // Writes from Offset 2 and moves Offset on by the 20 bytes written.
    Manager->SaveMostUpdated(Buffer.data(), 24, Offset);
    EXPECT_EQ(Offset, 22);
    // The count 2, then counter values 2 and 0 as 8-byte little-endian numbers; the 0xCC bytes at
    // both ends were not touched.
    EXPECT_EQ(Buffer, (TBytes{0xCC, 0xCC, 2, 0, 0, 0, 2, 0, 0, 0, 0,    0,
                              0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0xCC, 0xCC}));

    auto Other = MakeManager({{"A", aftAutoInc}, {"B", aftInteger}});
    Offset = 2;
    // A manager with the same fields reads back the counters {2, 0} and moves Offset the same 20
    // bytes.
    Other->LoadMostUpdated(Buffer.data(), 24, Offset);
    EXPECT_EQ(Offset, 22);
    EXPECT_EQ(Other->LastAutoIncValues(), (std::vector<int64_t>{2, 0}));

    // A count that the bytes cannot hold, a negative count, a cut block: refused, nothing taken.
    for (int32_t Count : {3, -1, 0x7FFFFFFF}) {
        TBytes Damaged = Buffer;
        EncodeFixed32(Damaged.data() + 2, static_cast<uint32_t>(Count));
        Offset = 2;
        EXPECT_EQ(CodeOf([&] { Other->LoadMostUpdated(Damaged.data(), 24, Offset); }),
                  ecStoredAutoincBlockInvalid);
        // Each refused block leaves Offset where it was.
        EXPECT_EQ(Offset, 2);
    }
    // From offset 21 only 3 bytes remain, too few even for the count.
    Offset = 21;
    EXPECT_EQ(CodeOf([&] { Other->LoadMostUpdated(Buffer.data(), 24, Offset); }),
              ecStoredAutoincBlockInvalid);
    // No refused block changed the counters.
    EXPECT_EQ(Other->LastAutoIncValues(), (std::vector<int64_t>{2, 0}));
}
