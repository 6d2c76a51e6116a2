// Record-buffer field routines: every column type stored and read back without touching its
// neighbours, the narrow columns' wider forms, null fields, and checks that come before the
// null bit or stop a damaged definition from reaching past its field.

#include "engine/storage/core/record_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "error_codes.h"
#include "test_fields.h"

namespace {

// Builds Size bytes where byte i is Seed + 3 * i + 1, cut to 8 bits. For example, Seed 2 gives 3,
// 6, 9, 12, 15. Neighbouring bytes always differ, so a copy shifted by one byte would not compare
// equal.
std::vector<uint8_t> Pattern(int32_t Size, uint8_t Seed) {
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    for (int32_t i = 0; i < Size; ++i)
        Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(Seed + 3 * i + 1);
    return Bytes;
}

// These types cross the dataset layer in a form that differs from their stored bytes, so a raw
// byte round trip cannot check them. The narrow-column test and the var bytes tests below cover
// them instead.
bool IsConvertedType(TSKNAdvancedFieldType Type) {
    return Type == aftShortint || Type == aftCardinal || Type == aftSingle || Type == aftExtended ||
           Type == aftVarBytes;
}

}  // namespace

// Each type is given a size of 5. The field is then sized by whatever MemoryDataSize reports for
// that type.
TEST(RecordBufferFields, EveryColumnTypeStoresItsBytesAndReadsThemBack) {
    // One field of each column type between two one-byte neighbours that must stay untouched.
    for (int t = aftChar; t < SKNAdvancedFieldTypeCount; ++t) {
        const auto Type = static_cast<TSKNAdvancedFieldType>(t);
        // Converted types would not read back the exact bytes written.
        if (IsConvertedType(Type)) continue;
        SCOPED_TRACE(AdvancedFieldTypeName(Type));
        // NullRecord starts with every bitmap bit set, so all three fields begin null.
        auto Defs = MakeFieldDefs({{"Before", aftByte}, {"F", Type, 5}, {"After", aftByte}});
        const TSKNFieldDef& Def = *Defs->GetFieldDef(1);
        auto Record = NullRecord(*Defs);
        // The neighbour bytes are written straight into the record, not through the setter. Their
        // null bits therefore stay set, which is what the two checks after the write expect.
        Record[static_cast<size_t>(Defs->GetFieldDef(0)->MemoryOffset())] = 0xAA;
        Record[static_cast<size_t>(Defs->GetFieldDef(2)->MemoryOffset())] = 0xBB;

        // Seeding the pattern with the type number gives each type different bytes. The value
        // covers the whole field, so every one of its bytes is checked.
        const auto Value = Pattern(Def.MemoryDataSize(), static_cast<uint8_t>(t));
        SetRecordBufferFieldData(1, Defs.get(), Value.data(), Record.data());
        // Setting a value clears only this field's null bit and leaves the neighbours' bits alone.
        EXPECT_FALSE(IsFieldNull(1, Record.data()));
        EXPECT_TRUE(IsFieldNull(0, Record.data()));
        EXPECT_TRUE(IsFieldNull(2, Record.data()));
        EXPECT_EQ(std::vector<uint8_t>(Record.begin() + Def.MemoryOffset(),
                                       Record.begin() + Def.MemoryOffset() + Def.MemoryDataSize()),
                  Value);
        EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(0)->MemoryOffset())], 0xAA);
        EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(2)->MemoryOffset())], 0xBB);

        std::vector<uint8_t> Out(static_cast<size_t>(Def.MemoryDataSize()), 0);
        // The read returns true because the field now holds a value. A BLOB column leaves the
        // output untouched here.
        EXPECT_TRUE(GetRecordBufferFieldData(1, Defs.get(), Out.data(), Record.data()));
        if (IsBlobAdvancedFieldType(Type))
            EXPECT_EQ(Out, std::vector<uint8_t>(Out.size(), 0)) << "BLOBs are read through streams";
        else
            EXPECT_EQ(Out, Value);
        // A null destination still gets the not-null answer, so a caller can ask about null
        // without copying anything.
        EXPECT_TRUE(GetRecordBufferFieldData(1, Defs.get(), nullptr, Record.data()));
    }
}

TEST(RecordBufferFields, NarrowColumnsCrossInTheDatasetLayersWiderForms) {
    auto Defs = MakeFieldDefs(
        {{"S", aftShortint}, {"C", aftCardinal}, {"F", aftSingle}, {"E", aftExtended}});
    auto Record = NullRecord(*Defs);
    uint8_t In[8], Out[8];

    // -5 as 16 bits is 0xFFFB. The one-byte shortint column keeps only its low byte, 0xFB.
    EncodeFixed16(In, static_cast<uint16_t>(-5));
    SetRecordBufferFieldData(0, Defs.get(), In, Record.data());
    EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(0)->MemoryOffset())], 0xFB);
    // Filling with 0x77 first shows exactly how many bytes the read writes.
    std::memset(Out, 0x77, 8);
    ASSERT_TRUE(GetRecordBufferFieldData(0, Defs.get(), Out, Record.data()));
    // The stored 0xFB comes back as 0xFFFB, which is -5 again, with the sign carried into the high
    // byte.
    EXPECT_EQ(DecodeInt16(Out), -5) << "sign-extended to 16 bits";
    EXPECT_EQ(Out[2], 0x77) << "two bytes written";

    // The cardinal column takes a 64-bit value and keeps 4 bytes. 4000000000 is below 2^32, so it
    // fits whole.
    EncodeFixed64(In, 4000000000u);
    SetRecordBufferFieldData(1, Defs.get(), In, Record.data());
    EXPECT_EQ(DecodeFixed32(Record.data() + Defs->GetFieldDef(1)->MemoryOffset()), 4000000000u);
    std::memset(Out, 0x77, 8);
    ASSERT_TRUE(GetRecordBufferFieldData(1, Defs.get(), Out, Record.data()));
    // Read as a signed 32-bit number, the stored bytes would be 4000000000 - 4294967296 =
    // -294967296. The read instead widens them without sign.
    EXPECT_EQ(DecodeInt64(Out), 4000000000) << "the upper half is 0";

    // 1.5 is exact in single precision, so narrowing the double and widening it back loses nothing
    // and the equality holds.
    EncodeDouble(In, 1.5);
    SetRecordBufferFieldData(2, Defs.get(), In, Record.data());
    EXPECT_EQ(DecodeSingle(Record.data() + Defs->GetFieldDef(2)->MemoryOffset()), 1.5f);
    ASSERT_TRUE(GetRecordBufferFieldData(2, Defs.get(), Out, Record.data()));
    EXPECT_EQ(DecodeDouble(Out), 1.5);

    // -2.25 is exact in both double and extended precision.
    EncodeDouble(In, -2.25);
    SetRecordBufferFieldData(3, Defs.get(), In, Record.data());
    EXPECT_EQ(DecodeExtended(Record.data() + Defs->GetFieldDef(3)->MemoryOffset()), -2.25L);
    ASSERT_TRUE(GetRecordBufferFieldData(3, Defs.get(), Out, Record.data()));
    EXPECT_EQ(DecodeDouble(Out), -2.25);
}

TEST(RecordBufferFields, EmptyTextsAndMissingValuesMakeTheFieldNull) {
    auto Defs = MakeFieldDefs(
        {{"A", aftString, 4}, {"W", aftWideString, 4}, {"G", aftGuid, 38}, {"I", aftInteger}});
    auto Record = NullRecord(*Defs);
    const uint8_t Text[5] = {'a', 'b', 0, 0, 0};
    uint8_t Wide[10] = {'x', 0, 0, 0};
    // The GUID buffer holds only the opening brace; the byte after it is a terminator.
    std::vector<uint8_t> Guid(39, 0);
    Guid[0] = '{';
    const uint8_t Number[4] = {1, 2, 3, 4};
    SetRecordBufferFieldData(0, Defs.get(), Text, Record.data());
    SetRecordBufferFieldData(1, Defs.get(), Wide, Record.data());
    SetRecordBufferFieldData(2, Defs.get(), Guid.data(), Record.data());
    SetRecordBufferFieldData(3, Defs.get(), Number, Record.data());
    // Record[0] is the null bitmap, with field i at bit i. Clearing the low four bits leaves 0xF0,
    // because the unused high bits stay set from NullRecord.
    EXPECT_EQ(Record[0], 0xF0) << "all four have values";
    // The snapshot lets the test check later that nulling a field leaves its data bytes alone.
    const auto Stored = Record;

    // All zeros gives each text column an empty text, because its first character is already a
    // terminator.
    const uint8_t Empty[10] = {};
    for (int32_t FieldNo = 0; FieldNo < 3; ++FieldNo)
        SetRecordBufferFieldData(FieldNo, Defs.get(), Empty, Record.data());
    // A null value pointer nulls the integer field.
    SetRecordBufferFieldData(3, Defs.get(), nullptr, Record.data());
    // All four low bits are set again, so the bitmap is back to 0xFF.
    EXPECT_EQ(Record[0], 0xFF) << "an empty text and a missing value make the field null";
    EXPECT_TRUE(std::equal(Record.begin() + 1, Record.end(), Stored.begin() + 1))
        << "the data bytes are left as they were";
    uint8_t Out[10] = {};
    // A null field makes the read return false and leaves the destination untouched.
    EXPECT_FALSE(GetRecordBufferFieldData(0, Defs.get(), Out, Record.data()));
    EXPECT_EQ(Out[0], 0) << "nothing is copied for a null field";
}

TEST(RecordBufferFields, FieldNumberAndRecordBufferAreCheckedBeforeTheNullBit) {
    auto Defs = MakeFieldDefs({{"A", aftInteger}, {"B", aftInteger}});
    auto Record = NullRecord(*Defs);
    uint8_t Out[8];
    std::string Message;
    // Every bit of the bitmap is set, so reading the null bit first would answer false.
    EXPECT_EQ(
        CodeOf([&] { GetRecordBufferFieldData(2, Defs.get(), Out, Record.data()); }, &Message),
        ecRecordFieldReadNumberInvalid);
    EXPECT_NE(Message.find("Invalid field number - FieldNo = 2, FieldCount = 2"),
              std::string::npos);
    EXPECT_EQ(CodeOf([&] { GetRecordBufferFieldData(-1, Defs.get(), Out, Record.data()); }),
              ecRecordFieldReadNumberInvalid);
    EXPECT_EQ(CodeOf([&] { GetRecordBufferFieldData(0, Defs.get(), Out, nullptr); }),
              ecRecordFieldReadBufferMissing);
    // A missing definition list is reported as an invalid field number, not as a missing buffer.
    EXPECT_EQ(CodeOf([&] { GetRecordBufferFieldData(0, nullptr, Out, Record.data()); }),
              ecRecordFieldReadNumberInvalid);

    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(2, Defs.get(), Out, Record.data()); }),
              ecRecordFieldWriteNumberInvalid);
    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(0, Defs.get(), Out, nullptr); }),
              ecRecordFieldWriteBufferMissing);
    // A null value alone is allowed, since it means null. So with both pointers null, the missing
    // record is the error reported.
    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(0, Defs.get(), nullptr, nullptr); }),
              ecRecordFieldWriteBufferMissing);
}

TEST(RecordBufferFields, DamagedDefinitionsNeverReachPastTheField) {
    // A stored definition whose column type (10-byte extended) disagrees with its storage type
    // (one byte), as only a damaged file gives.
    TSKNFieldDefs Valid;
    AddTestField(Valid, {"E", aftShortint});
    AddTestField(Valid, {"B", aftByte});
    TSKNMemoryStream Stream;
    Valid.SaveToStream(Stream);
    // The ASSERT that follows confirms this byte really holds the column type before it is
    // overwritten. A change in the stream layout then fails here instead of damaging some other
    // byte.
    const int64_t AdvancedTypeAt = 4 + 1 + 1 + 4 + 1;  // count, name, object ID, base type
    ASSERT_EQ(Stream.Buffer()[AdvancedTypeAt], aftShortint);
    // The storage type still says one byte while the column type now claims a 10-byte extended
    // value.
    Stream.Buffer()[AdvancedTypeAt] = aftExtended;
    Stream.SetPosition(0);
    TSKNFieldDefs Damaged;
    Damaged.LoadFromStream(Stream);
    // The offsets are computed from the storage type, so the field keeps its one byte at offset 1.
    Damaged.RecalcFieldOffsets();
    ASSERT_EQ(Damaged.GetFieldDef(0)->MemoryDataSize(), 1);

    auto Record = NullRecord(Damaged);
    // Clearing the whole bitmap makes the field not null, so only the definition check can stop
    // the 10-byte copy.
    Record[0] = 0;
    // The 16-byte buffer could take a 10-byte value, so the error comes from the definition check
    // and not from the buffer.
    uint8_t Value[16] = {1, 2, 3};
    std::string Message;
    EXPECT_EQ(
        CodeOf([&] { GetRecordBufferFieldData(0, &Damaged, Value, Record.data()); }, &Message),
        ecRecordFieldReadDefinitionInvalid);
    // Offset 1 follows the one-byte bitmap, and size 1 is the storage type's size, not the 10
    // bytes the column type claims.
    EXPECT_NE(Message.find("Error getting field data - FieldNo = 0, MemoryOffset = 1, "
                           "MemoryDataSize = 1"),
              std::string::npos);
    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(0, &Damaged, Value, Record.data()); }),
              ecRecordFieldWriteDefinitionInvalid);
}

// A var bytes column of 4 bytes crosses as a 16-bit length and the bytes, and keeps 5 bytes in
// the record: every length up to the full 4 bytes reads back whole, and the records written
// before a full value had a form of its own read as they always did.
TEST(RecordBufferFields, VarBytesKeepEveryLengthUpToTheFullSize) {
    // The field's 5 bytes are the counted form's 6 bytes less one.
    auto Defs = MakeFieldDefs({{"V", aftVarBytes, 4}, {"After", aftByte}});
    const TSKNFieldDef& Def = *Defs->GetFieldDef(0);
    ASSERT_EQ(Def.MemoryDataSize(), 5);
    // Field copies out the field's 5 bytes so they can be compared with the expected stored form.
    const auto Field = [&](const std::vector<uint8_t>& Record) {
        return std::vector<uint8_t>(Record.begin() + Def.MemoryOffset(),
                                    Record.begin() + Def.MemoryOffset() + 5);
    };
    // In these cases the stored byte 1 is 0 for lengths below 4. A full value instead keeps its
    // first data byte in byte 0, then 0xFF, then its last three bytes. For example, DE AD BE EF is
    // stored as DE FF AD BE EF.
    struct TCase {
        std::vector<uint8_t> Counted;  // what the dataset layer writes: length, then 4 bytes
        std::vector<uint8_t> Stored;   // the field's 5 bytes in the record
    };
    for (const TCase& Case : {
             // The last case puts 0xFF and 0x00 among the data bytes, so the 0xFF in byte 1 is the
             // only thing that marks a full value.
             TCase{{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
             TCase{{1, 0, 0xFF, 0, 0, 0}, {1, 0, 0xFF, 0, 0}},
             TCase{{3, 0, 0xDE, 0xAD, 0xBE, 0}, {3, 0, 0xDE, 0xAD, 0xBE}},
             TCase{{4, 0, 0xDE, 0xAD, 0xBE, 0xEF}, {0xDE, 0xFF, 0xAD, 0xBE, 0xEF}},
             TCase{{4, 0, 0x00, 0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF, 0x00, 0xFF}},
         }) {
        SCOPED_TRACE(static_cast<int>(Case.Counted[0]));
        auto Record = NullRecord(*Defs);
        // The neighbour byte checks that no write runs past the field's 5 bytes.
        Record[static_cast<size_t>(Defs->GetFieldDef(1)->MemoryOffset())] = 0xBB;
        SetRecordBufferFieldData(0, Defs.get(), Case.Counted.data(), Record.data());
        EXPECT_EQ(Field(Record), Case.Stored);
        EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(1)->MemoryOffset())], 0xBB);
        // Six bytes is the largest counted form: a 2-byte length and 4 data bytes.
        std::vector<uint8_t> Out(6, 0x55);
        ASSERT_TRUE(GetRecordBufferFieldData(0, Defs.get(), Out.data(), Record.data()));
        // The counted form is the 2-byte length plus its data. For example, length 3 gives 5
        // bytes, and byte 5 must still hold 0x55.
        const size_t Length = 2u + Case.Counted[0];
        EXPECT_EQ(std::vector<uint8_t>(Out.begin(), Out.begin() + Length),
                  std::vector<uint8_t>(Case.Counted.begin(), Case.Counted.begin() + Length));
        EXPECT_EQ(std::vector<uint8_t>(Out.begin() + Length, Out.end()),
                  std::vector<uint8_t>(6 - Length, 0x55))
            << "nothing written past the value";
    }

    // Stored bytes as earlier records hold them: a full value that kept its length and lost its
    // last byte, and lengths beyond the column from a damaged record, read as the 3 bytes the
    // record holds, nothing made up for the byte that is gone.
    for (const auto& [Stored, Counted] :
         std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>>{
             {{4, 0, 0xDE, 0xAD, 0xBE}, {3, 0, 0xDE, 0xAD, 0xBE, 0x55}},
             {{0x34, 0x12, 1, 2, 3}, {3, 0, 1, 2, 3, 0x55}},
             {{0x04, 0xFE, 1, 2, 3}, {3, 0, 1, 2, 3, 0x55}},
         }) {
        // Each stored form reads back as length 3 with the record's bytes 2 to 4. For example, 4 0
        // DE AD BE keeps length 4 but has only three data bytes left, so it reads as 3 0 DE AD BE.
        auto Record = NullRecord(*Defs);
        std::copy(Stored.begin(), Stored.end(), Record.begin() + Def.MemoryOffset());
        // The bytes were copied in directly, so the null bit has to be cleared by hand before the
        // read will return them.
        SetFieldNull(false, 0, Record.data());
        std::vector<uint8_t> Out(6, 0x55);
        ASSERT_TRUE(GetRecordBufferFieldData(0, Defs.get(), Out.data(), Record.data()));
        EXPECT_EQ(Out, Counted);
    }
}

// A full value of a var bytes column too long for the mark is refused, not cut.
TEST(RecordBufferFields, AFullVarBytesValueWithoutRoomForTheMarkIsRefused) {
    auto Defs = MakeFieldDefs({{"V", aftVarBytes, VarBytesMarkLimit}});
    auto Record = NullRecord(*Defs);
    // The counted form is a 2-byte length followed by VarBytesMarkLimit data bytes.
    std::vector<uint8_t> Counted(static_cast<size_t>(VarBytesMarkLimit) + 2, 0x11);
    EncodeFixed16(Counted.data(), static_cast<uint16_t>(VarBytesMarkLimit));
    // With the length equal to the column size, the value is full, and at this size it is refused.
    EXPECT_EQ(
        CodeOf([&] { SetRecordBufferFieldData(0, Defs.get(), Counted.data(), Record.data()); }),
        ecVarBytesFullValueUnmarkable);
    // The refused write leaves the field null.
    EXPECT_TRUE(IsFieldNull(0, Record.data()));
    // One byte shorter, the value is not full and is stored as counted.
    EncodeFixed16(Counted.data(), static_cast<uint16_t>(VarBytesMarkLimit - 1));
    SetRecordBufferFieldData(0, Defs.get(), Counted.data(), Record.data());
    std::vector<uint8_t> Out(Counted.size(), 0);
    ASSERT_TRUE(GetRecordBufferFieldData(0, Defs.get(), Out.data(), Record.data()));
    EXPECT_EQ(VarBytesCountedLength(Out.data()), VarBytesMarkLimit - 1);
    // Out.size() - 2 is index VarBytesMarkLimit, the last of the limit - 1 data bytes that start
    // at index 2.
    EXPECT_EQ(Out[Out.size() - 2], 0x11);
}

TEST(RecordBufferFields, BuffersEqual) {
    const uint8_t A[3] = {1, 2, 3}, B[3] = {1, 2, 4};
    // Only the first two bytes are compared, and they match.
    EXPECT_TRUE(BuffersEqual(A, B, 2));
    EXPECT_FALSE(BuffersEqual(A, B, 3));
    EXPECT_TRUE(BuffersEqual(A, B, 0)) << "a size of 0 compares equal";
    // A missing buffer raises an error even when only one byte is asked for.
    EXPECT_EQ(CodeOf([&] { BuffersEqual(nullptr, B, 1); }), ecComparedFirstBufferMissing);
    EXPECT_EQ(CodeOf([&] { BuffersEqual(A, nullptr, 1); }), ecComparedSecondBufferMissing);
}

namespace {

// The list every case below starts from: A (4 bytes) at 1, B (21) at 5, C (4) at 26, D (4) at
// 30, a record of 34 bytes.
std::unique_ptr<TSKNFieldDefs> SizesBase() {
    // B occupies 21 bytes, so C starts at 5 + 21 = 26.
    return MakeFieldDefs(
        {{"A", aftInteger}, {"B", aftString, 20}, {"C", aftInteger}, {"D", aftInteger}});
}

// The definition is made outside any list, and its offset is set by hand. Nothing computes it
// again unless a list recalculates offsets.
std::unique_ptr<TSKNFieldDef> LooseField(const std::string& Name, TSKNAdvancedFieldType Type,
                                         int32_t Size, int32_t MemoryOffset) {
    auto Def = std::make_unique<TSKNFieldDef>();
    Def->SetName(Name);
    Def->SetFieldDefDataType(Type, Size);
    Def->SetMemoryOffset(MemoryOffset);
    return Def;
}

// The expected record size is the bitmap plus every field's size, with no gaps. It is summed in 64
// bits so a total beyond the 32-bit range can be seen rather than wrapped.
int64_t AddedUpSize(const TSKNFieldDefs& Defs, bool Memory) {
    int64_t Size = Defs.NullBitmapSize();
    for (int32_t i = 0; i < Defs.GetCount(); ++i)
        Size +=
            Memory ? Defs.GetFieldDef(i)->MemoryDataSize() : Defs.GetFieldDef(i)->DiskDataSize();
    return Size;
}

// Name is the trace label for each case, and Change applies the change to a fresh copy of the base
// list.
struct TDefsChange {
    const char* Name;
    std::function<void(TSKNFieldDefs&)> Change;
    // The field whose read and write the change decides (-1: none), and the code they raise
    // afterwards (0: none). A record size kept from before the change would decide otherwise.
    int32_t FieldNo;
    int32_t ReadCode;
    int32_t WriteCode;
};

}  // namespace

// The record size a field's bytes are checked against is kept with the list: every way the
// definitions change (the list's own changes, a definition changed through its pointer, with
// or without the offsets computed again) is seen by the next read and write.
TEST(RecordBufferFields, ChecksFollowEveryChangeOfTheDefinitions) {
    // In these cases, a field whose offset plus size passes the record size after the change makes
    // that field's read and write fail.
    const std::vector<TDefsChange> Changes = {
        {"shrink B through its pointer",
         [](TSKNFieldDefs& D) { D.GetFieldDef(1)->SetFieldDefDataType(aftString, 5); }, 3,
         ecRecordFieldReadDefinitionInvalid, ecRecordFieldWriteDefinitionInvalid},
        {"shrink B, then compute the offsets again",
         [](TSKNFieldDefs& D) {
             // B shrinks but C and D keep offsets 26 and 30, so D now ends at 34, past the smaller
             // added-up size.
             D.GetFieldDef(1)->SetFieldDefDataType(aftString, 5);
             // Computing the offsets again moves C and D back inside the smaller record, so field
             // 3 passes.
             D.RecalcFieldOffsets();
         },
         3, 0, 0},
        {"widen B through its pointer",
         [](TSKNFieldDefs& D) { D.GetFieldDef(1)->SetFieldDefDataType(aftString, 40); }, 1, 0, 0},
        {"widen B by its base type",
         [](TSKNFieldDefs& D) { D.GetFieldDef(1)->SetFieldDefDataType(bftVarchar, 40); }, 1, 0, 0},
        {"copy a wider definition onto B",
         [](TSKNFieldDefs& D) { D.GetFieldDef(1)->Assign(*LooseField("B", aftString, 40, 5)); }, 1,
         0, 0},
        {"load a wider definition into B",
         [](TSKNFieldDefs& D) {
             // The wider definition reaches B only through a stream, not through the list's own
             // methods.
             TSKNMemoryStream Stream;
             LooseField("B", aftString, 40, 5)->SaveToStream(Stream);
             Stream.SetPosition(0);
             D.GetFieldDef(1)->LoadFromStream(Stream);
         },
         1, 0, 0},
        {"delete C", [](TSKNFieldDefs& D) { D.Delete(2); }, 2, ecRecordFieldReadDefinitionInvalid,
         ecRecordFieldWriteDefinitionInvalid},
        {"add E placed by hand",
         [](TSKNFieldDefs& D) {
             // E sits right after D, at 34. The record grows by its 4 bytes to 38, so E ends
             // inside it.
             AddTestField(D, {"E", aftInteger})->SetMemoryOffset(34);
         },
         4, 0, 0},
        {"insert E placed by hand",
         [](TSKNFieldDefs& D) { D.Insert(4, LooseField("E", aftInteger, 0, 34)); }, 4, 0, 0},
        {"put a wider C in C's place",
         [](TSKNFieldDefs& D) { D.SetDef(2, LooseField("C", aftString, 10, 26)); }, 2, 0, 0},
        {"assign a wider list",
         [](TSKNFieldDefs& D) {
             // The list is replaced whole, and field 2 is now R.
             D.Assign(*MakeFieldDefs({{"P", aftString, 30}, {"Q", aftInteger}, {"R", aftInteger}}));
         },
         2, 0, 0},
        {"clear, then add X and Y with a gap",
         [](TSKNFieldDefs& D) {
             // Clearing drops A to D, so the size must be recomputed from the new fields alone.
             D.Clear();
             AddTestField(D, {"X", aftInteger})->SetMemoryOffset(1);
             // The record is the 1-byte bitmap plus two 4-byte fields, 9 bytes in all. Y at 9
             // would end at 13, so field 1 is refused.
             AddTestField(D, {"Y", aftInteger})->SetMemoryOffset(9);
         },
         1, ecRecordFieldReadDefinitionInvalid, ecRecordFieldWriteDefinitionInvalid},
        {"load another list",
         [](TSKNFieldDefs& D) {
             TSKNMemoryStream Stream;
             // The new list has only P and a BLOB, so no field is probed (-1).
             MakeFieldDefs({{"P", aftString, 50}, {"Q", aftBlob}})->SaveToStream(Stream);
             Stream.SetPosition(0);
             D.LoadFromStream(Stream);
         },
         -1, 0, 0},
        {"move A to the end", [](TSKNFieldDefs& D) { D.Move(0, 3); }, -1, 0, 0},
        {"widen B and C past 32 bits",
         [](TSKNFieldDefs& D) {
             // Two fields of the maximum size add up past the 32-bit range. Both the size and a
             // read of field 0 then raise ecRecordTooLarge.
             D.GetFieldDef(1)->SetFieldDefDataType(aftString, SKNMaxFieldSize);
             D.GetFieldDef(2)->SetFieldDefDataType(aftString, SKNMaxFieldSize);
         },
         0, ecRecordTooLarge, ecRecordTooLarge},
    };
    for (const TDefsChange& Case : Changes) {
        SCOPED_TRACE(Case.Name);
        auto Defs = SizesBase();
        // Both sizes asked for before the change, as every read asks for the memory one.
        ASSERT_EQ(Defs->GetMemoryRecordBufferSize(), 34);
        ASSERT_EQ(Defs->GetDiskRecordBufferSize(), 34);
        // The probe is large enough to receive any field these cases read or write.
        uint8_t Probe[64] = {1};
        // 200 bytes covers every record the cases build short of the overflow one, so the checks
        // can only fail on the definitions.
        std::vector<uint8_t> Record(200, 0);
        // Field 3 passes before the change, so any error afterwards comes from the change.
        ASSERT_EQ(CodeOf([&] { GetRecordBufferFieldData(3, Defs.get(), Probe, Record.data()); }),
                  0);
        Case.Change(*Defs);
        const int64_t Memory = AddedUpSize(*Defs, true);
        const int64_t Disk = AddedUpSize(*Defs, false);
        // A size beyond the 32-bit range cannot be returned, so the getter must raise an error
        // instead.
        if (Memory <= std::numeric_limits<int32_t>::max()) {
            EXPECT_EQ(Defs->GetMemoryRecordBufferSize(), Memory);
            EXPECT_EQ(Defs->GetDiskRecordBufferSize(), Disk);
        } else {
            EXPECT_EQ(CodeOf([&] { Defs->GetMemoryRecordBufferSize(); }), ecRecordTooLarge);
        }
        if (Case.FieldNo < 0) continue;
        // With the bitmap all zero no field is null, so the definition check alone decides the
        // result.
        std::fill(Record.begin(), Record.end(), 0);  // no field null
        EXPECT_EQ(CodeOf([&] {
                      // A null destination still runs the checks but copies nothing.
                      GetRecordBufferFieldData(Case.FieldNo, Defs.get(), nullptr, Record.data());
                  }),
                  Case.ReadCode);
        EXPECT_EQ(CodeOf([&] {
                      SetRecordBufferFieldData(Case.FieldNo, Defs.get(), Probe, Record.data());
                  }),
                  Case.WriteCode);
    }
}
