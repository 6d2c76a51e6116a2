// Field definitions: types and data sizes, the record layout of a list, the saved form byte
// by byte, damaged streams, copies and the default-value expression.

#include "engine/storage/core/field_defs.h"

#include <gtest/gtest.h>

#include "metadata_test_support.h"

namespace {

// INT32, VARCHAR(20), BLOB: the layout every record buffer of such a table has.
void AddThreeFields(TSKNFieldDefs& Defs) {
    // Fields are laid out in the order they are added, so the offset tests depend on Id being
    // first, Title second and Photo third.
    TSKNFieldDef* Id = Defs.AddCreated();
    Id->SetName("Id");
    Id->SetFieldDefDataType(bftSignedInt32, 0);
    TSKNFieldDef* Title = Defs.AddCreated();
    Title->SetName("Title");
    Title->SetFieldDefDataType(bftVarchar, 20);
    TSKNFieldDef* Photo = Defs.AddCreated();
    Photo->SetName("Photo");
    Photo->SetFieldDefDataType(bftBlob, 0);
}

// The saved image of a field definition without BLOB settings and with a null default.
TBytes PlainFieldImage(std::string_view Name, int32_t ObjectID, uint8_t Base, uint8_t Advanced,
                       int32_t Size) {
    TBytes Out;
    AddShortString(Out, Name);
    AddInt32(Out, ObjectID);
    AddByte(Out, Base);
    AddByte(Out, Advanced);
    AddInt32(Out, Size);
    // The four autoinc values are written even for fields that are not autoinc: increment 1,
    // initial 0, min 0 and max INT64_MAX, which match the defaults of a new definition.
    AddInt64(Out, 1);
    AddInt64(Out, 0);
    AddInt64(Out, 0);
    AddInt64(Out, INT64_MAX);
    // The cycled flag is a single byte, here 0 for false.
    AddByte(Out, 0);
    AddByte(Out, bftUnknown);  // default value: type, then the null flag
    // The image ends after the null flag, so a null default is saved with no size or data bytes.
    AddByte(Out, 255);
    return Out;
}

void LoadField(TSKNFieldDef& Field, const TBytes& Image) {
    auto Stream = StreamOf(Image);
    Field.LoadFromStream(*Stream);
}

}  // namespace

TEST(FieldDefs, NewFieldDefinitionHasTheDocumentedDefaults) {
    TSKNFieldDef Field;
    EXPECT_EQ(Field.Name(), "");
    EXPECT_EQ(Field.ObjectID(), -1);
    EXPECT_EQ(Field.SchemaID(), -1);
    EXPECT_EQ(Field.BaseFieldType(), bftUnknown);
    EXPECT_EQ(Field.AdvancedFieldType(), aftUnknown);
    EXPECT_EQ(Field.FieldSize(), 0);
    EXPECT_EQ(Field.MemoryDataSize(), 0);
    EXPECT_EQ(Field.DiskDataSize(), 0);
    EXPECT_EQ(Field.MemoryOffset(), 0);
    EXPECT_EQ(Field.DiskOffset(), 0);
    EXPECT_EQ(Field.FieldNoReference(), 0);
    EXPECT_TRUE(Field.DefaultValue().IsNull());
    EXPECT_EQ(Field.DefaultValue().DataType(), bftUnknown);
    EXPECT_EQ(Field.DefaultValueExpr(), nullptr);
    // A definition starts with these BLOB settings, and a non-BLOB field reads them back after
    // loading because they are not saved for it.
    EXPECT_EQ(Field.BLOBCompressionAlgorithm(), acaNone);
    EXPECT_EQ(Field.BLOBCompressionMode(), 0);
    EXPECT_EQ(Field.BLOBBlockSize(), 102400);
    EXPECT_EQ(Field.AutoincIncrement(), 1);
    EXPECT_EQ(Field.AutoincInitialValue(), 0);
    EXPECT_EQ(Field.AutoincMinValue(), 0);
    EXPECT_EQ(Field.AutoincMaxValue(), INT64_MAX);
    EXPECT_FALSE(Field.AutoincCycled());
}

TEST(FieldDefs, NamesAreCutAt255Characters) {
    TSKNFieldDef Field;
    // Too long a name is cut rather than refused; 255 is the most a one-byte length can hold, and
    // the BLOB image offsets below show the name "B" taking two bytes.
    Field.SetName(std::string(300, 'n'));
    EXPECT_EQ(Field.Name(), std::string(255, 'n'));
}

TEST(FieldDefs, DataTypeSetsBothTypesAndTheDataSizes) {
    struct TCase {
        TSKNAdvancedFieldType Advanced;
        int32_t Size;
        TSKNBaseFieldType Base;
        int32_t Memory;
        int32_t Disk;
    };
    // Text types take their size plus one byte (20 gives 21), wide text takes twice that ((10+1)*2
    // = 22), and BLOB-like types take 10 bytes in memory but 6 on disk.
    const TCase Cases[] = {
        {aftGuid, 0, bftChar, 1, 1},
        {aftInteger, 0, bftSignedInt32, 4, 4},
        {aftString, 20, bftVarchar, 21, 21},
        {aftWideString, 10, bftWideVarchar, 22, 22},
        {aftExtended, 0, bftExtended, 10, 10},
        {aftBlob, 0, bftBlob, 10, 6},
        {aftMemo, 0, bftClob, 10, 6},
        {aftWideMemo, 0, bftWideClob, 10, 6},
        {aftAutoIncLargeint, 0, bftSignedInt64, 8, 8},
    };
    for (const TCase& C : Cases) {
        TSKNFieldDef Field;
        Field.SetFieldDefDataType(C.Advanced, C.Size);
        EXPECT_EQ(Field.AdvancedFieldType(), C.Advanced);
        EXPECT_EQ(Field.BaseFieldType(), C.Base) << AdvancedFieldTypeName(C.Advanced);
        EXPECT_EQ(Field.FieldSize(), C.Size);
        EXPECT_EQ(Field.MemoryDataSize(), C.Memory) << AdvancedFieldTypeName(C.Advanced);
        EXPECT_EQ(Field.DiskDataSize(), C.Disk) << AdvancedFieldTypeName(C.Advanced);
    }
    // Given a base type, the advanced type is set to its counterpart: bftSignedInt16 gives
    // aftSmallint, two bytes in memory.
    TSKNFieldDef Field;
    Field.SetFieldDefDataType(bftSignedInt16, 0);
    EXPECT_EQ(Field.AdvancedFieldType(), aftSmallint);
    EXPECT_EQ(Field.MemoryDataSize(), 2);
}

TEST(FieldDefs, TypesWithoutCounterpartOrSizesThatDoNotFitAreRefused) {
    TSKNFieldDef Field;
    // A valid state is set first so the checks below can show that a refused call leaves it
    // untouched.
    Field.SetFieldDefDataType(aftString, 8);
    std::string Message;
    // CodeOf runs the call and returns the native error code of the exception it throws, also
    // storing the message when a pointer is passed.
    EXPECT_EQ(CodeOf([&] { Field.SetFieldDefDataType(aftUnknown, 0); }, &Message),
              ecColumnTypeOrSizeInvalid);
    EXPECT_EQ(Message, "Unsupported data type 'Unknown' - Native error: 30007");
    // A refused base type reports ecBaseTypeOrSizeInvalid, which is a different code from the one
    // for advanced types.
    EXPECT_EQ(CodeOf([&] { Field.SetFieldDefDataType(bftBFile, 0); }), ecBaseTypeOrSizeInvalid);
    EXPECT_EQ(CodeOf([&] { Field.SetFieldDefDataType(aftString, -1); }), ecColumnTypeOrSizeInvalid);
    EXPECT_EQ(CodeOf([&] { Field.SetFieldDefDataType(bftWideVarchar, SKNMaxFieldSize + 1); }),
              ecBaseTypeOrSizeInvalid);
    // A refused type leaves the definition as it was.
    EXPECT_EQ(Field.AdvancedFieldType(), aftString);
    EXPECT_EQ(Field.FieldSize(), 8);
    EXPECT_EQ(Field.MemoryDataSize(), 9);
    // The largest size still has a data size of 32 bits.
    Field.SetFieldDefDataType(bftWideVarchar, SKNMaxFieldSize);
    EXPECT_EQ(Field.MemoryDataSize(), 2147483646);
}

TEST(FieldDefs, OffsetsAndRecordSizesFollowTheNullBitmapAndTheDataSizes) {
    TSKNFieldDefs Defs;
    AddThreeFields(Defs);
    // Offsets and buffer sizes come from RecalcFieldOffsets, which is why the test calls it before
    // reading them.
    Defs.RecalcFieldOffsets();
    EXPECT_EQ(Defs.NullBitmapSize(), 1);
    // Worked out for three fields: the bitmap takes 1 byte, Id starts at 1 and takes 4 bytes,
    // Title starts at 5 and takes 21, and Photo starts at 26. The memory size is 26 + 10 = 36 and
    // the disk size is 26 + 6 = 32. Disk offsets equal memory offsets because only the last field
    // has a different size on disk.
    const int32_t MemoryOffsets[] = {1, 5, 26};
    const int32_t DiskOffsets[] = {1, 5, 26};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Defs.GetFieldDef(i)->MemoryOffset(), MemoryOffsets[i]);
        EXPECT_EQ(Defs.GetFieldDef(i)->DiskOffset(), DiskOffsets[i]);
    }
    EXPECT_EQ(Defs.GetMemoryRecordBufferSize(), 36);
    EXPECT_EQ(Defs.GetDiskRecordBufferSize(), 32);
}

TEST(FieldDefs, NullBitmapTakesOneByteForEveryEightFields) {
    // The bitmap takes (Count + 7) / 8 bytes: 9 fields need 2 and 17 need 3, while zero fields
    // need none. Each int8 field adds one byte, so the record is the bitmap plus Count.
    const std::pair<int32_t, int32_t> Cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
    for (auto [Count, Bytes] : Cases) {
        TSKNFieldDefs Defs;
        for (int32_t i = 0; i < Count; ++i)
            Defs.AddCreated()->SetFieldDefDataType(bftSignedInt8, 0);
        Defs.RecalcFieldOffsets();
        EXPECT_EQ(Defs.NullBitmapSize(), Bytes) << Count;
        EXPECT_EQ(Defs.GetMemoryRecordBufferSize(), Bytes + Count) << Count;
        if (Count > 0) {
            EXPECT_EQ(Defs.GetFieldDef(0)->MemoryOffset(), Bytes);
        }
    }
}

TEST(FieldDefs, RecordLargerThan32BitsIsRefusedAndLeavesOffsetsAlone) {
    TSKNFieldDefs Defs;
    Defs.AddCreated()->SetFieldDefDataType(bftSignedInt32, 0);
    Defs.AddCreated()->SetFieldDefDataType(bftVarchar, SKNMaxFieldSize);
    // This first recalculation succeeds and puts field 1 at offset 5, after the 1-byte bitmap and
    // the 4-byte int32.
    Defs.RecalcFieldOffsets();
    // Each maximal varchar takes SKNMaxFieldSize + 1 bytes in memory, so three of them together
    // pass the 32-bit limit.
    Defs.AddCreated()->SetFieldDefDataType(bftVarchar, SKNMaxFieldSize);
    Defs.AddCreated()->SetFieldDefDataType(bftVarchar, SKNMaxFieldSize);
    EXPECT_EQ(CodeOf([&] { Defs.RecalcFieldOffsets(); }), ecRecordTooLarge);
    // The buffer-size getters refuse as well, rather than returning a size that has overflowed.
    EXPECT_EQ(CodeOf([&] { Defs.GetMemoryRecordBufferSize(); }), ecRecordTooLarge);
    EXPECT_EQ(CodeOf([&] { Defs.GetDiskRecordBufferSize(); }), ecRecordTooLarge);
    // The failed recalculation writes nothing: field 1 keeps its earlier offset, and field 2 keeps
    // 0 because it was never placed.
    EXPECT_EQ(Defs.GetFieldDef(1)->MemoryOffset(), 5);
    EXPECT_EQ(Defs.GetFieldDef(2)->MemoryOffset(), 0);
}

TEST(FieldDefs, SavedFieldDefinitionIsByteExact) {
    TSKNFieldDef Field;
    Field.SetName("Id");
    Field.SetObjectID(7);
    Field.SetFieldDefDataType(aftInteger, 0);
    // The comparison is byte for byte against the layout that PlainFieldImage writes.
    EXPECT_EQ(SavedImage([&](TStream& S) { Field.SaveToStream(S); }),
              PlainFieldImage("Id", 7, bftSignedInt32, aftInteger, 0));
}

TEST(FieldDefs, SavedBlobFieldCarriesItsSettingsAndDefault) {
    TSKNFieldDef Field;
    Field.SetName("Photo");
    // Each of the four bytes differs, so a change in byte order would show in the comparison.
    Field.SetObjectID(0x01020304);
    Field.SetFieldDefDataType(aftGraphic, 0);
    Field.SetBLOBCompressionAlgorithm(acaZLIB);
    Field.SetBLOBCompressionMode(6);
    Field.SetBLOBBlockSize(65536);
    // The autoinc values are saved for a BLOB field too and must round-trip unchanged.
    Field.SetAutoincIncrement(-2);
    Field.SetAutoincInitialValue(10);
    Field.SetAutoincMinValue(-5);
    Field.SetAutoincMaxValue(99);
    Field.SetAutoincCycled(true);
    Field.DefaultValue().SetAsAnsiString("x");

    TBytes Expected;
    AddShortString(Expected, "Photo");
    AddInt32(Expected, 0x01020304);
    AddByte(Expected, bftBlob);
    AddByte(Expected, aftGraphic);
    AddInt32(Expected, 0);
    // For BLOB types, the algorithm byte, the mode byte and the 32-bit block size sit between the
    // field size and the autoinc values.
    AddByte(Expected, acaZLIB);
    AddByte(Expected, 6);
    AddInt32(Expected, 65536);
    AddInt64(Expected, -2);
    AddInt64(Expected, 10);
    AddInt64(Expected, -5);
    AddInt64(Expected, 99);
    AddByte(Expected, 1);
    // The default is expected in the form a bftVarchar variant saves itself, so the field's text
    // default is written as a varchar variant.
    TSKNVariant Default(bftVarchar);
    Default.SetAsAnsiString("x");
    TBytes DefaultImage = SavedImage([&](TStream& S) { Default.SaveToStream(S); });
    Expected.insert(Expected.end(), DefaultImage.begin(), DefaultImage.end());

    TBytes Image = SavedImage([&](TStream& S) { Field.SaveToStream(S); });
    EXPECT_EQ(Image, Expected);

    TSKNFieldDef Loaded;
    LoadField(Loaded, Image);
    EXPECT_EQ(Loaded.Name(), "Photo");
    EXPECT_EQ(Loaded.ObjectID(), 0x01020304);
    EXPECT_EQ(Loaded.BaseFieldType(), bftBlob);
    EXPECT_EQ(Loaded.AdvancedFieldType(), aftGraphic);
    // Data sizes are recomputed from the loaded types. Offsets are not part of the image, so they
    // stay 0 until RecalcFieldOffsets runs.
    EXPECT_EQ(Loaded.MemoryDataSize(), 10);
    EXPECT_EQ(Loaded.DiskDataSize(), 6);
    EXPECT_EQ(Loaded.MemoryOffset(), 0);
    EXPECT_EQ(Loaded.DiskOffset(), 0);
    EXPECT_EQ(Loaded.BLOBCompressionAlgorithm(), acaZLIB);
    EXPECT_EQ(Loaded.BLOBCompressionMode(), 6);
    EXPECT_EQ(Loaded.BLOBBlockSize(), 65536);
    EXPECT_EQ(Loaded.AutoincIncrement(), -2);
    EXPECT_EQ(Loaded.AutoincInitialValue(), 10);
    EXPECT_EQ(Loaded.AutoincMinValue(), -5);
    EXPECT_EQ(Loaded.AutoincMaxValue(), 99);
    EXPECT_TRUE(Loaded.AutoincCycled());
    EXPECT_EQ(Loaded.DefaultValue().AsAnsiString(), "x");
    // Saving the loaded definition again must give exactly the bytes it was loaded from.
    EXPECT_EQ(SavedImage([&](TStream& S) { Loaded.SaveToStream(S); }), Image);
}

TEST(FieldDefs, NonBlobFieldStoresNoBlobSettings) {
    TSKNFieldDef Field;
    Field.SetFieldDefDataType(aftString, 30);
    Field.SetBLOBCompressionAlgorithm(acaBZIP);
    Field.SetBLOBBlockSize(5);
    TBytes Image = SavedImage([&](TStream& S) { Field.SaveToStream(S); });
    // BLOB settings given to a varchar are dropped from the image, which therefore equals the
    // plain layout.
    EXPECT_EQ(Image, PlainFieldImage("", -1, bftVarchar, aftString, 30));
    TSKNFieldDef Loaded;
    LoadField(Loaded, Image);
    EXPECT_EQ(Loaded.BLOBCompressionAlgorithm(), acaNone);
    EXPECT_EQ(Loaded.BLOBBlockSize(), 102400);
    EXPECT_EQ(Loaded.MemoryDataSize(), 31);
}

TEST(FieldDefs, EveryCutOfASavedFieldFailsWithAReadCode) {
    TSKNFieldDef Field;
    Field.SetName("Doc");
    Field.SetFieldDefDataType(aftBlob, 0);
    Field.DefaultValue().SetAsAnsiString("abc");
    TBytes Image = SavedImage([&](TStream& S) { Field.SaveToStream(S); });
    // Every truncation of the image is loaded and the codes are collected. Each item of the layout
    // fails with its own code, and the four stored-value codes come from the default "abc".
    std::set<int32_t> Codes = CodesOfEveryCut(Image, [](TStream& S) {
        TSKNFieldDef Loaded;
        Loaded.LoadFromStream(S);
    });
    const std::set<int32_t> Expected = {ecStoredDefinitionNameLengthNotRead,
                                        ecStoredDefinitionNameNotRead,
                                        ecStoredDefinitionObjectIDNotRead,
                                        ecStoredFieldBaseTypeInvalid,
                                        ecStoredFieldColumnTypeInvalid,
                                        ecStoredFieldSizeInvalid,
                                        ecStoredFieldCompressionInvalid,
                                        ecStoredFieldCompressionModeInvalid,
                                        ecStoredFieldBLOBBlockSizeInvalid,
                                        ecStoredFieldAutoincIncrementNotRead,
                                        ecStoredFieldAutoincInitialValueNotRead,
                                        ecStoredFieldAutoincMinValueNotRead,
                                        ecStoredFieldAutoincMaxValueNotRead,
                                        ecStoredFieldAutoincCycledInvalid,
                                        ecStoredValueTypeInvalid,
                                        ecStoredValueNullFlagNotRead,
                                        ecStoredValueSizeInvalid,
                                        ecStoredValueDataInvalid};
    EXPECT_EQ(Codes, Expected);
}

TEST(FieldDefs, DamagedItemsOfASavedFieldAreRefused) {
    TSKNFieldDef Blob;
    Blob.SetName("B");
    Blob.SetFieldDefDataType(aftBlob, 0);
    const TBytes BlobImage = SavedImage([&](TStream& S) { Blob.SaveToStream(S); });
    // Offsets in BlobImage: name 0-1, object ID 2-5, types 6-7, size 8-11, algorithm 12,
    // mode 13, block size 14-17, autoinc 18-50 (cycled at 50), default 51-52.
    struct TCase {
        size_t Offset;
        TBytes Bytes;
        int32_t Code;
    };
    const TCase Cases[] = {
        {6, {26}, ecStoredFieldBaseTypeInvalid},          // base type past the last one
        {7, {37}, ecStoredFieldColumnTypeInvalid},        // column type past the last one
        {12, {4}, ecStoredFieldCompressionInvalid},       // unknown compression
        {13, {10}, ecStoredFieldCompressionModeInvalid},  // compression mode past 9
        {14, {0xFF, 0xFF, 0xFF, 0xFF}, ecStoredFieldBLOBBlockSizeInvalid},  // negative block size
        {50, {2}, ecStoredFieldAutoincCycledInvalid},  // a flag that is neither 0 nor 1
    };
    for (const TCase& C : Cases) {
        TBytes Image = BlobImage;
        // The bytes are overwritten in place, so the image keeps its length and only the chosen
        // item is damaged.
        std::copy(C.Bytes.begin(), C.Bytes.end(), Image.begin() + static_cast<long>(C.Offset));
        TSKNFieldDef Loaded;
        EXPECT_EQ(CodeOf([&] { LoadField(Loaded, Image); }), C.Code) << C.Offset;
    }
    // A declared size that is negative or too large for a text column.
    for (int32_t Size : {-1, SKNMaxFieldSize + 1}) {
        // PlainFieldImage writes the size directly, so it can bypass the check that
        // SetFieldDefDataType makes.
        TBytes Image = PlainFieldImage("T", 1, bftVarchar, aftString, Size);
        TSKNFieldDef Loaded;
        EXPECT_EQ(CodeOf([&] { LoadField(Loaded, Image); }), ecStoredFieldSizeInvalid) << Size;
    }
    // A base type without a data size.
    TSKNFieldDef Loaded;
    // bftBFile is refused by SetFieldDefDataType but can still appear in a stored image; loading
    // it reports ecDataTypeWithoutSize instead of an invalid base type.
    EXPECT_EQ(CodeOf([&] { LoadField(Loaded, PlainFieldImage("F", 1, bftBFile, aftUnknown, 0)); }),
              ecDataTypeWithoutSize);
}

TEST(FieldDefs, AssignCopiesEverythingButTheFieldNumberReference) {
    TSKNFieldDef Source;
    Source.SetName("Amount");
    Source.SetObjectID(12);
    Source.SetSchemaName("main");
    Source.SetSchemaID(3);
    Source.SetFieldDefDataType(aftCurrency, 0);
    Source.SetMemoryOffset(9);
    Source.SetDiskOffset(8);
    Source.SetFieldNoReference(4);
    Source.SetBLOBCompressionMode(3);
    Source.SetBLOBBlockSize(77);
    Source.SetAutoincIncrement(5);
    Source.SetAutoincInitialValue(6);
    Source.SetAutoincMinValue(7);
    Source.SetAutoincMaxValue(8);
    Source.SetAutoincCycled(true);
    Source.DefaultValue().SetAsAnsiString("1.5");

    TSKNFieldDef Copy;
    // Assign copies every setting except the field number reference, which stays at its default of
    // 0.
    Copy.Assign(Source);
    EXPECT_EQ(Copy.Name(), "Amount");
    EXPECT_EQ(Copy.ObjectID(), 12);
    EXPECT_EQ(Copy.SchemaName(), "main");
    EXPECT_EQ(Copy.SchemaID(), 3);
    EXPECT_EQ(Copy.BaseFieldType(), bftCurrency);
    EXPECT_EQ(Copy.AdvancedFieldType(), aftCurrency);
    EXPECT_EQ(Copy.MemoryDataSize(), 8);
    EXPECT_EQ(Copy.MemoryOffset(), 9);
    EXPECT_EQ(Copy.DiskOffset(), 8);
    EXPECT_EQ(Copy.FieldNoReference(), 0);
    EXPECT_EQ(Copy.BLOBCompressionMode(), 3);
    EXPECT_EQ(Copy.BLOBBlockSize(), 77);
    EXPECT_EQ(Copy.AutoincIncrement(), 5);
    EXPECT_EQ(Copy.AutoincInitialValue(), 6);
    EXPECT_EQ(Copy.AutoincMinValue(), 7);
    EXPECT_EQ(Copy.AutoincMaxValue(), 8);
    EXPECT_TRUE(Copy.AutoincCycled());
    // The default value is a copy of its own.
    EXPECT_EQ(Copy.DefaultValue().AsAnsiString(), "1.5");
    // The copy owns its default data rather than linking to the source's, so changing the source
    // afterwards leaves it unchanged.
    EXPECT_FALSE(Copy.DefaultValue().IsDataLinked());
    Source.DefaultValue().SetAsAnsiString("2");
    EXPECT_EQ(Copy.DefaultValue().AsAnsiString(), "1.5");
}

TEST(FieldDefs, DefaultValueExpressionIsBuiltOnlyThroughTheQueryEnginesHook) {
    TSKNFieldDef Source;
    Source.SetFieldDefDataType(aftDateTime, 0);
    // The size of 4 covers the three characters of "NOW" plus the terminating NUL of the literal.
    Source.DefaultValue().SetData("NOW", 4, bftVarchar, true);
    const TBytes Image = SavedImage([&](TStream& S) { Source.SaveToStream(S); });

    // Without the query engine no default is an expression.
    TSKNFieldDef Plain;
    Plain.Assign(Source);
    EXPECT_EQ(Plain.DefaultValueExpr(), nullptr);
    EXPECT_FALSE(DefaultValueIsExpression(Source.DefaultValue()));

    // While this scope object lives, both Assign and LoadFromStream build a default expression, as
    // the checks below show for each path.
    TFakeExpressionHookScope Hook;
    TSKNFieldDef Copied;
    Copied.Assign(Source);
    ASSERT_NE(Copied.DefaultValueExpr(), nullptr);
    EXPECT_EQ(static_cast<TFakeExpression*>(Copied.DefaultValueExpr())->Text, "NOW");
    EXPECT_EQ(Copied.DefaultValueExpr()->GetValue(true)->AsAnsiString(), "evaluated");

    TSKNFieldDef Loaded;
    LoadField(Loaded, Image);
    ASSERT_NE(Loaded.DefaultValueExpr(), nullptr);

    // A plain default drops the expression at the next copy.
    TSKNFieldDef Literal;
    Literal.DefaultValue().SetData("5", 2, bftVarchar, true);
    // Assigning from a definition with a literal default clears the expression the target already
    // held.
    Copied.Assign(Literal);
    EXPECT_EQ(Copied.DefaultValueExpr(), nullptr);
}

TEST(FieldDefs, ListSavesItsCountThenEachDefinition) {
    TSKNFieldDefs Defs;
    AddThreeFields(Defs);
    // A block size set on a non-BLOB field does not appear in the list image, which is built by
    // saving each definition on its own.
    Defs.GetFieldDef(1)->SetBLOBBlockSize(3);
    TBytes Image = SavedImage([&](TStream& S) { Defs.SaveToStream(S); });
    TBytes Expected;
    AddInt32(Expected, 3);
    for (int32_t i = 0; i < 3; ++i) {
        TBytes One = SavedImage([&](TStream& S) { Defs.GetFieldDef(i)->SaveToStream(S); });
        Expected.insert(Expected.end(), One.begin(), One.end());
    }
    EXPECT_EQ(Image, Expected);

    TSKNFieldDefs Loaded;
    // Loading replaces the list's contents, so this stale entry is gone and the count is 3, not 4.
    Loaded.AddCreated()->SetName("stale");
    auto Stream = StreamOf(Image);
    Loaded.LoadFromStream(*Stream);
    EXPECT_EQ(Loaded.LoadedItemCount(), 3);
    ASSERT_EQ(Loaded.GetCount(), 3);
    EXPECT_EQ(Loaded.GetFieldDef(2)->Name(), "Photo");
    EXPECT_EQ(Loaded.GetFieldDef(1)->FieldSize(), 20);
    // Loaded definitions carry no offsets, so they must be recalculated before the layout can be
    // read.
    Loaded.RecalcFieldOffsets();
    EXPECT_EQ(Loaded.GetFieldDef(2)->MemoryOffset(), 26);
    EXPECT_EQ(Loaded.GetDiskRecordBufferSize(), 32);
    EXPECT_EQ(SavedImage([&](TStream& S) { Loaded.SaveToStream(S); }), Image);
}

TEST(FieldDefs, DamagedListCountOrContentLeavesTheListEmpty) {
    TSKNFieldDefs Defs;
    AddThreeFields(Defs);
    const TBytes Image = SavedImage([&](TStream& S) { Defs.SaveToStream(S); });
    for (int32_t Count : {-1, 4, INT32_MAX}) {
        TBytes Damaged = Image;
        // Only the leading 32-bit count is overwritten; the three stored definitions that follow
        // stay intact.
        EncodeFixed32(Damaged.data(), static_cast<uint32_t>(Count));
        TSKNFieldDefs Loaded;
        auto Stream = StreamOf(Damaged);
        std::string Message;
        int32_t Code = CodeOf([&] { Loaded.LoadFromStream(*Stream); }, &Message);
        // A count the stream cannot hold is refused before any definition is read: even one
        // more than the three stored needs more bytes than the image has left.
        EXPECT_EQ(Code, ecStoredDefinitionCountInvalid) << Count;
        EXPECT_EQ(Message, "Stored count of definitions is invalid: " + std::to_string(Count) +
                               " - Native error: 10159");
        // A refused count leaves the list empty rather than partly filled.
        EXPECT_EQ(Loaded.GetCount(), 0);
    }
    std::set<int32_t> Codes = CodesOfEveryCut(Image, [](TStream& S) {
        TSKNFieldDefs Loaded;
        Loaded.LoadFromStream(S);
    });
    // Cuts that leave fewer bytes than the stored count of three needs also produce the count
    // code.
    EXPECT_TRUE(Codes.count(ecStoredDefinitionCountInvalid));
}
