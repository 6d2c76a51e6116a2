// Record-buffer field routines: every column type stored and read back without touching its
// neighbours, the narrow columns' wider forms, null fields, and checks that come before the
// null bit or stop a damaged definition from reaching past its field.

#include "engine/storage/core/record_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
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

std::vector<uint8_t> Pattern(int32_t Size, uint8_t Seed) {
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    for (int32_t i = 0; i < Size; ++i)
        Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(Seed + 3 * i + 1);
    return Bytes;
}

bool IsConvertedType(TSKNAdvancedFieldType Type) {
    return Type == aftShortint || Type == aftCardinal || Type == aftSingle || Type == aftExtended ||
           Type == aftVarBytes;
}

}  // namespace

TEST(RecordBufferFields, EveryColumnTypeStoresItsBytesAndReadsThemBack) {
    // One field of each column type between two one-byte neighbours that must stay untouched.
    for (int t = aftChar; t < SKNAdvancedFieldTypeCount; ++t) {
        const auto Type = static_cast<TSKNAdvancedFieldType>(t);
        if (IsConvertedType(Type)) continue;
        SCOPED_TRACE(AdvancedFieldTypeName(Type));
        auto Defs = MakeFieldDefs({{"Before", aftByte}, {"F", Type, 5}, {"After", aftByte}});
        const TSKNFieldDef& Def = *Defs->GetFieldDef(1);
        auto Record = NullRecord(*Defs);
        Record[static_cast<size_t>(Defs->GetFieldDef(0)->MemoryOffset())] = 0xAA;
        Record[static_cast<size_t>(Defs->GetFieldDef(2)->MemoryOffset())] = 0xBB;

        const auto Value = Pattern(Def.MemoryDataSize(), static_cast<uint8_t>(t));
        SetRecordBufferFieldData(1, Defs.get(), Value.data(), Record.data());
        EXPECT_FALSE(IsFieldNull(1, Record.data()));
        EXPECT_TRUE(IsFieldNull(0, Record.data()));
        EXPECT_TRUE(IsFieldNull(2, Record.data()));
        EXPECT_EQ(std::vector<uint8_t>(Record.begin() + Def.MemoryOffset(),
                                       Record.begin() + Def.MemoryOffset() + Def.MemoryDataSize()),
                  Value);
        EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(0)->MemoryOffset())], 0xAA);
        EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(2)->MemoryOffset())], 0xBB);

        std::vector<uint8_t> Out(static_cast<size_t>(Def.MemoryDataSize()), 0);
        EXPECT_TRUE(GetRecordBufferFieldData(1, Defs.get(), Out.data(), Record.data()));
        if (IsBlobAdvancedFieldType(Type))
            EXPECT_EQ(Out, std::vector<uint8_t>(Out.size(), 0)) << "BLOBs are read through streams";
        else
            EXPECT_EQ(Out, Value);
        EXPECT_TRUE(GetRecordBufferFieldData(1, Defs.get(), nullptr, Record.data()));
    }
}

TEST(RecordBufferFields, NarrowColumnsCrossInTheDatasetLayersWiderForms) {
    auto Defs = MakeFieldDefs(
        {{"S", aftShortint}, {"C", aftCardinal}, {"F", aftSingle}, {"E", aftExtended}});
    auto Record = NullRecord(*Defs);
    uint8_t In[8], Out[8];

    EncodeFixed16(In, static_cast<uint16_t>(-5));
    SetRecordBufferFieldData(0, Defs.get(), In, Record.data());
    EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(0)->MemoryOffset())], 0xFB);
    std::memset(Out, 0x77, 8);
    ASSERT_TRUE(GetRecordBufferFieldData(0, Defs.get(), Out, Record.data()));
    EXPECT_EQ(DecodeInt16(Out), -5) << "sign-extended to 16 bits";
    EXPECT_EQ(Out[2], 0x77) << "two bytes written";

    EncodeFixed64(In, 4000000000u);
    SetRecordBufferFieldData(1, Defs.get(), In, Record.data());
    EXPECT_EQ(DecodeFixed32(Record.data() + Defs->GetFieldDef(1)->MemoryOffset()), 4000000000u);
    std::memset(Out, 0x77, 8);
    ASSERT_TRUE(GetRecordBufferFieldData(1, Defs.get(), Out, Record.data()));
    EXPECT_EQ(DecodeInt64(Out), 4000000000) << "the upper half is 0";

    EncodeDouble(In, 1.5);
    SetRecordBufferFieldData(2, Defs.get(), In, Record.data());
    EXPECT_EQ(DecodeSingle(Record.data() + Defs->GetFieldDef(2)->MemoryOffset()), 1.5f);
    ASSERT_TRUE(GetRecordBufferFieldData(2, Defs.get(), Out, Record.data()));
    EXPECT_EQ(DecodeDouble(Out), 1.5);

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
    std::vector<uint8_t> Guid(39, 0);
    Guid[0] = '{';
    const uint8_t Number[4] = {1, 2, 3, 4};
    SetRecordBufferFieldData(0, Defs.get(), Text, Record.data());
    SetRecordBufferFieldData(1, Defs.get(), Wide, Record.data());
    SetRecordBufferFieldData(2, Defs.get(), Guid.data(), Record.data());
    SetRecordBufferFieldData(3, Defs.get(), Number, Record.data());
    EXPECT_EQ(Record[0], 0xF0) << "all four have values";
    const auto Stored = Record;

    const uint8_t Empty[10] = {};
    for (int32_t FieldNo = 0; FieldNo < 3; ++FieldNo)
        SetRecordBufferFieldData(FieldNo, Defs.get(), Empty, Record.data());
    SetRecordBufferFieldData(3, Defs.get(), nullptr, Record.data());
    EXPECT_EQ(Record[0], 0xFF) << "an empty text and a missing value make the field null";
    EXPECT_TRUE(std::equal(Record.begin() + 1, Record.end(), Stored.begin() + 1))
        << "the data bytes are left as they were";
    uint8_t Out[10] = {};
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
    EXPECT_EQ(CodeOf([&] { GetRecordBufferFieldData(0, nullptr, Out, Record.data()); }),
              ecRecordFieldReadNumberInvalid);

    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(2, Defs.get(), Out, Record.data()); }),
              ecRecordFieldWriteNumberInvalid);
    EXPECT_EQ(CodeOf([&] { SetRecordBufferFieldData(0, Defs.get(), Out, nullptr); }),
              ecRecordFieldWriteBufferMissing);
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
    const int64_t AdvancedTypeAt = 4 + 1 + 1 + 4 + 1;  // count, name, object ID, base type
    ASSERT_EQ(Stream.Buffer()[AdvancedTypeAt], aftShortint);
    Stream.Buffer()[AdvancedTypeAt] = aftExtended;
    Stream.SetPosition(0);
    TSKNFieldDefs Damaged;
    Damaged.LoadFromStream(Stream);
    Damaged.RecalcFieldOffsets();
    ASSERT_EQ(Damaged.GetFieldDef(0)->MemoryDataSize(), 1);

    auto Record = NullRecord(Damaged);
    Record[0] = 0;
    uint8_t Value[16] = {1, 2, 3};
    std::string Message;
    EXPECT_EQ(
        CodeOf([&] { GetRecordBufferFieldData(0, &Damaged, Value, Record.data()); }, &Message),
        ecRecordFieldReadDefinitionInvalid);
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
    auto Defs = MakeFieldDefs({{"V", aftVarBytes, 4}, {"After", aftByte}});
    const TSKNFieldDef& Def = *Defs->GetFieldDef(0);
    ASSERT_EQ(Def.MemoryDataSize(), 5);
    const auto Field = [&](const std::vector<uint8_t>& Record) {
        return std::vector<uint8_t>(Record.begin() + Def.MemoryOffset(),
                                    Record.begin() + Def.MemoryOffset() + 5);
    };
    struct TCase {
        std::vector<uint8_t> Counted;  // what the dataset layer writes: length, then 4 bytes
        std::vector<uint8_t> Stored;   // the field's 5 bytes in the record
    };
    for (const TCase& Case : {
             TCase{{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
             TCase{{1, 0, 0xFF, 0, 0, 0}, {1, 0, 0xFF, 0, 0}},
             TCase{{3, 0, 0xDE, 0xAD, 0xBE, 0}, {3, 0, 0xDE, 0xAD, 0xBE}},
             TCase{{4, 0, 0xDE, 0xAD, 0xBE, 0xEF}, {0xDE, 0xFF, 0xAD, 0xBE, 0xEF}},
             TCase{{4, 0, 0x00, 0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF, 0x00, 0xFF}},
         }) {
        SCOPED_TRACE(static_cast<int>(Case.Counted[0]));
        auto Record = NullRecord(*Defs);
        Record[static_cast<size_t>(Defs->GetFieldDef(1)->MemoryOffset())] = 0xBB;
        SetRecordBufferFieldData(0, Defs.get(), Case.Counted.data(), Record.data());
        EXPECT_EQ(Field(Record), Case.Stored);
        EXPECT_EQ(Record[static_cast<size_t>(Defs->GetFieldDef(1)->MemoryOffset())], 0xBB);
        std::vector<uint8_t> Out(6, 0x55);
        ASSERT_TRUE(GetRecordBufferFieldData(0, Defs.get(), Out.data(), Record.data()));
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
        auto Record = NullRecord(*Defs);
        std::copy(Stored.begin(), Stored.end(), Record.begin() + Def.MemoryOffset());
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
    std::vector<uint8_t> Counted(static_cast<size_t>(VarBytesMarkLimit) + 2, 0x11);
    EncodeFixed16(Counted.data(), static_cast<uint16_t>(VarBytesMarkLimit));
    EXPECT_EQ(
        CodeOf([&] { SetRecordBufferFieldData(0, Defs.get(), Counted.data(), Record.data()); }),
        ecVarBytesFullValueUnmarkable);
    EXPECT_TRUE(IsFieldNull(0, Record.data()));
    EncodeFixed16(Counted.data(), static_cast<uint16_t>(VarBytesMarkLimit - 1));
    SetRecordBufferFieldData(0, Defs.get(), Counted.data(), Record.data());
    std::vector<uint8_t> Out(Counted.size(), 0);
    ASSERT_TRUE(GetRecordBufferFieldData(0, Defs.get(), Out.data(), Record.data()));
    EXPECT_EQ(VarBytesCountedLength(Out.data()), VarBytesMarkLimit - 1);
    EXPECT_EQ(Out[Out.size() - 2], 0x11);
}

TEST(RecordBufferFields, BuffersEqual) {
    const uint8_t A[3] = {1, 2, 3}, B[3] = {1, 2, 4};
    EXPECT_TRUE(BuffersEqual(A, B, 2));
    EXPECT_FALSE(BuffersEqual(A, B, 3));
    EXPECT_TRUE(BuffersEqual(A, B, 0)) << "a size of 0 compares equal";
    EXPECT_EQ(CodeOf([&] { BuffersEqual(nullptr, B, 1); }), ecComparedFirstBufferMissing);
    EXPECT_EQ(CodeOf([&] { BuffersEqual(A, nullptr, 1); }), ecComparedSecondBufferMissing);
}
