// Constraint definitions: defaults, names that fit the stored form, the saved forms byte by
// byte, damaged streams, and lists that save, load and copy by constraint type.

#include "engine/storage/core/constraint_defs.h"

#include <gtest/gtest.h>

#include "metadata_test_support.h"

namespace {

// A NOT NULL or CHECK name: one byte L + 1, then the length byte and the characters.
void AddColumnConstraintName(TBytes& Out, std::string_view Name) {
    // The size byte counts the length byte as well as the characters, so "dbo" is written as 4,
    // then 3, then the three characters, five bytes in all; a 254-character name gives a size byte
    // of 255, the largest one byte holds.
    AddByte(Out, static_cast<uint8_t>(Name.size() + 1));
    AddShortString(Out, Name);
}

// A UNIQUE or primary-key name: a 4-byte count L + 1, then the length byte and the characters.
void AddCountedName(TBytes& Out, std::string_view Name) {
    // Same layout as the column form but with a 4-byte count, so an empty name takes five bytes
    // (count 1, then length byte 0), and the count itself puts no 254-character cap on the name.
    AddInt32(Out, static_cast<int32_t>(Name.size() + 1));
    AddShortString(Out, Name);
}

// Fills a NOT NULL or CHECK definition with the values ColumnConstraintImage writes; SetNames
// takes column, table and schema in that order, while the stored form puts the schema first.
void FillColumnConstraint(TSKNColumnConstraintDef& Def) {
    Def.SetName("GuestNameNotNull");
    Def.SetObjectID(31);
    Def.SetNames("Name", "Guests", "dbo");
    Def.SetTableSchemaObjectID(1);
    Def.SetTableObjectID(2);
    Def.SetColumnObjectID(3);
}

// Expected stored form of a filled column constraint: the short-string name, the object ID, the
// schema, table and column IDs, then the schema, table and column names in the size-byte form.
// With the default schema the name takes bytes 0-16, the object ID 17-20, the IDs 21-32, and the
// schema's size byte sits at 33.
TBytes ColumnConstraintImage(std::string_view Schema = "dbo") {
    TBytes Out;
    AddShortString(Out, "GuestNameNotNull");
    AddInt32(Out, 31);
    AddInt32(Out, 1);
    AddInt32(Out, 2);
    AddInt32(Out, 3);
    AddColumnConstraintName(Out, Schema);
    AddColumnConstraintName(Out, "Guests");
    AddColumnConstraintName(Out, "Name");
    return Out;
}

// Matches UniqueImage; the empty schema name gives the smallest counted form, and each column
// pairs a name with its object ID.
void FillUnique(TSKNConstraintDefUnique& Def) {
    Def.SetName("PK_Rooms");
    Def.SetObjectID(40);
    Def.SetTableSchemaObjectID(1);
    Def.SetTableObjectID(2);
    Def.SetIndexObjectID(41);
    Def.SetTableSchemaName("");
    Def.SetTableName("Rooms");
    Def.SetIndexName("RoomsPrimary");
    Def.Columns = {{"Number", 5}, {"Floor", 6}};
}

// Key form: name, object ID, schema, table and index IDs, the three names with 4-byte counts, the
// column count, then each column's ID before its name, in list order.
TBytes UniqueImage() {
    TBytes Out;
    AddShortString(Out, "PK_Rooms");
    AddInt32(Out, 40);
    AddInt32(Out, 1);
    AddInt32(Out, 2);
    AddInt32(Out, 41);
    AddCountedName(Out, "");
    AddCountedName(Out, "Rooms");
    AddCountedName(Out, "RoomsPrimary");
    AddInt32(Out, 2);
    AddInt32(Out, 5);
    AddCountedName(Out, "Number");
    AddInt32(Out, 6);
    AddCountedName(Out, "Floor");
    return Out;
}

// A fresh stream over Image per call, so a test can wrap one load in CodeOf and read the code it
// raises.
template <typename TDef>
void LoadDef(TDef& Def, const TBytes& Image) {
    auto Stream = StreamOf(Image);
    Def.LoadFromStream(*Stream);
}

// Overwrites Image at Offset with Bytes.
TBytes Patched(TBytes Image, size_t Offset, const TBytes& Bytes) {
    // Image is taken by value, so the caller's image stays as it was; Offset plus the patch length
    // must stay within Image.
    std::copy(Bytes.begin(), Bytes.end(), Image.begin() + static_cast<long>(Offset));
    return Image;
}

}  // namespace

// Column constraints (NOT NULL, CHECK) start with object ID 0 and key constraints (UNIQUE, primary
// key) with -1; a CHECK's bounds start null with an unknown type.
TEST(ConstraintDefs, NewDefinitionsHaveTheDocumentedDefaults) {
    TSKNConstraintDefNotNull NotNull;
    EXPECT_EQ(NotNull.ConstraintType(), ctNotNull);
    EXPECT_EQ(NotNull.ObjectID(), 0);
    EXPECT_EQ(NotNull.TableName(), "");
    EXPECT_EQ(NotNull.ColumnObjectID(), 0);
    TSKNConstraintDefCheck Check;
    EXPECT_EQ(Check.ConstraintType(), ctCheck);
    EXPECT_EQ(Check.ObjectID(), 0);
    EXPECT_TRUE(Check.MinValue().IsNull());
    EXPECT_EQ(Check.MinValue().DataType(), bftUnknown);
    EXPECT_TRUE(Check.MaxValue().IsNull());
    TSKNConstraintDefUnique Unique;
    EXPECT_EQ(Unique.ConstraintType(), ctUnique);
    EXPECT_EQ(Unique.ObjectID(), -1);
    EXPECT_TRUE(Unique.Columns.empty());
    TSKNConstraintDefPrimary Primary;
    EXPECT_EQ(Primary.ConstraintType(), ctPK);
    EXPECT_EQ(Primary.ObjectID(), -1);
}

TEST(ConstraintDefs, SetNamesSetsTheColumnTableAndSchema) {
    TSKNConstraintDefCheck Check;
    Check.SetNames("Price", "Rates", "hotel");
    EXPECT_EQ(Check.ColumnName(), "Price");
    EXPECT_EQ(Check.TableName(), "Rates");
    EXPECT_EQ(Check.TableSchemaName(), "hotel");
    EXPECT_EQ(Check.SchemaName(), "hotel");
}

// A name is stored as L + 1 in one byte, so 254 characters is the most that fits: 255 would need a
// size byte of 256, which wraps to 0. NOT NULL and CHECK each report every name part with its own
// code.
TEST(ConstraintDefs, NamesThatWouldWrapTheirStoredLengthAreRefused) {
    const std::string Longest(254, 'a');
    const std::string TooLong(255, 'b');
    struct TCase {
        std::unique_ptr<TSKNColumnConstraintDef> Def;
        int32_t SchemaCode, TableCode, ColumnCode;
    };
    TCase Cases[2];
    Cases[0] = {std::make_unique<TSKNConstraintDefNotNull>(), ecNotNullSchemaNameLengthNotWritten,
                ecNotNullTableNameLengthNotWritten, ecNotNullColumnNameLengthNotWritten};
    Cases[1] = {std::make_unique<TSKNConstraintDefCheck>(), ecCheckSchemaNameLengthNotWritten,
                ecCheckTableNameLengthNotWritten, ecCheckColumnNameLengthNotWritten};
    for (TCase& C : Cases) {
        TSKNColumnConstraintDef& Def = *C.Def;
        // Known short names first, so the checks below can show that a refused setter left every
        // name as it was.
        Def.SetNames("c", "t", "s");
        EXPECT_EQ(CodeOf([&] { Def.SetNames("c", "t", TooLong); }), C.SchemaCode);
        EXPECT_EQ(CodeOf([&] { Def.SetNames("c", TooLong, "s"); }), C.TableCode);
        // Any length past 254 is refused, not only 255.
        EXPECT_EQ(CodeOf([&] { Def.SetNames(std::string(300, 'x'), "t", "s"); }), C.ColumnCode);
        EXPECT_EQ(CodeOf([&] { Def.SetTableSchemaName(TooLong); }), C.SchemaCode);
        EXPECT_EQ(CodeOf([&] { Def.SetTableName(TooLong); }), C.TableCode);
        EXPECT_EQ(CodeOf([&] { Def.SetColumnName(TooLong); }), C.ColumnCode);
        // Nothing changed.
        EXPECT_EQ(Def.ColumnName(), "c");
        EXPECT_EQ(Def.TableName(), "t");
        EXPECT_EQ(Def.TableSchemaName(), "s");

        // The longest name that fits is stored with the length byte 255 and comes back.
        Def.SetNames(Longest, Longest, Longest);
        TBytes Image = SavedImage([&](TStream& S) { Def.SaveToStream(S); });
        // A default definition has an empty name, stored as its length byte alone, so the schema's
        // size byte comes after 1 byte of name, 4 of object ID and 12 of IDs: offset 17.
        size_t SchemaAt = 1 + 0 + 4 + 12;  // empty name, object ID, three IDs
        EXPECT_EQ(Image[SchemaAt], 255);
        EXPECT_EQ(Image[SchemaAt + 1], 254);
        // The column-constraint part comes first in both forms, so a NOT NULL definition reads the
        // three names back from a CHECK's image too.
        TSKNConstraintDefNotNull Loaded;
        auto Stream = StreamOf(Image);
        Loaded.LoadFromStream(*Stream);
        EXPECT_EQ(Loaded.TableSchemaName(), Longest);
        EXPECT_EQ(Loaded.TableName(), Longest);
        EXPECT_EQ(Loaded.ColumnName(), Longest);
    }
    std::string Message;
    TSKNConstraintDefNotNull NotNull;
    CodeOf([&] { NotNull.SetColumnName(TooLong); }, &Message);
    EXPECT_EQ(Message, "The column name of a constraint may have at most 254 characters: " +
                           TooLong + " - Native error: 10247");
}

TEST(ConstraintDefs, SavedNotNullDefinitionIsByteExactAndLoadsBack) {
    TSKNConstraintDefNotNull Def;
    FillColumnConstraint(Def);
    const TBytes Image = SavedImage([&](TStream& S) { Def.SaveToStream(S); });
    EXPECT_EQ(Image, ColumnConstraintImage());
    TSKNConstraintDefNotNull Loaded;
    LoadDef(Loaded, Image);
    EXPECT_EQ(Loaded.Name(), "GuestNameNotNull");
    EXPECT_EQ(Loaded.ObjectID(), 31);
    EXPECT_EQ(Loaded.TableSchemaName(), "dbo");
    EXPECT_EQ(Loaded.TableName(), "Guests");
    EXPECT_EQ(Loaded.ColumnName(), "Name");
    EXPECT_EQ(Loaded.TableSchemaObjectID(), 1);
    EXPECT_EQ(Loaded.TableObjectID(), 2);
    EXPECT_EQ(Loaded.ColumnObjectID(), 3);
    // The loaded definition must save back to the same bytes, so no field read is lost or replaced
    // by a default.
    EXPECT_EQ(SavedImage([&](TStream& S) { Loaded.SaveToStream(S); }), Image);

    // The codes CodesOfEveryCut collects from loads of the cut image must match this set exactly,
    // one for each field a cut can stop in, from the name's length byte to the column name's
    // characters.
    EXPECT_EQ(
        CodesOfEveryCut(Image, [](TStream& S) { TSKNConstraintDefNotNull().LoadFromStream(S); }),
        (std::set<int32_t>{ecStoredDefinitionNameLengthNotRead, ecStoredDefinitionNameNotRead,
                           ecStoredDefinitionObjectIDNotRead, ecStoredNotNullSchemaIDNotRead,
                           ecStoredNotNullTableIDNotRead, ecStoredNotNullColumnIDNotRead,
                           ecStoredNotNullSchemaNameLengthInvalid, ecStoredNotNullSchemaNameInvalid,
                           ecStoredNotNullTableNameLengthInvalid, ecStoredNotNullTableNameInvalid,
                           ecStoredNotNullColumnNameLengthInvalid,
                           ecStoredNotNullColumnNameInvalid}));
}

TEST(ConstraintDefs, SavedCheckDefinitionCarriesItsRange) {
    TSKNConstraintDefCheck Def;
    FillColumnConstraint(Def);
    Def.MinValue().Clear(bftSignedInt32);
    Def.MinValue().SetAsInteger(1);
    Def.MaxValue().Clear(bftSignedInt32);
    Def.MaxValue().SetAsInteger(500);
    const TBytes Image = SavedImage([&](TStream& S) { Def.SaveToStream(S); });
    TBytes Expected = ColumnConstraintImage();
    // Each bound follows the column part as its type byte, a null flag of 0, a 4-byte size of 4
    // and the 32-bit value, minimum before maximum.
    for (int32_t Value : {1, 500}) {
        AddByte(Expected, bftSignedInt32);
        AddByte(Expected, 0);
        AddInt32(Expected, 4);
        AddInt32(Expected, Value);
    }
    EXPECT_EQ(Image, Expected);

    TSKNConstraintDefCheck Loaded;
    LoadDef(Loaded, Image);
    EXPECT_EQ(Loaded.ColumnName(), "Name");
    EXPECT_EQ(Loaded.MinValue().AsInteger(), 1);
    EXPECT_EQ(Loaded.MaxValue().AsInteger(), 500);

    TSKNConstraintDefCheck Copy;
    Copy.Assign(Loaded);
    EXPECT_EQ(Copy.TableName(), "Guests");
    EXPECT_EQ(Copy.MaxValue().AsInteger(), 500);
    // The copied maximum must not be data-linked.
    EXPECT_FALSE(Copy.MaxValue().IsDataLinked());

    // These codes only have to be among those found; the shared head codes were already checked in
    // full with the NOT NULL form.
    std::set<int32_t> Codes =
        CodesOfEveryCut(Image, [](TStream& S) { TSKNConstraintDefCheck().LoadFromStream(S); });
    for (int32_t Code :
         {ecStoredCheckSchemaIDNotRead, ecStoredCheckTableIDNotRead, ecStoredCheckColumnIDNotRead,
          ecStoredCheckSchemaNameLengthInvalid, ecStoredCheckSchemaNameInvalid,
          ecStoredCheckTableNameLengthInvalid, ecStoredCheckTableNameInvalid,
          ecStoredCheckColumnNameLengthInvalid, ecStoredCheckColumnNameInvalid,
          ecStoredValueTypeInvalid, ecStoredValueNullFlagNotRead, ecStoredValueSizeInvalid,
          ecStoredValueDataInvalid})
        EXPECT_TRUE(Codes.count(Code)) << Code;
}

TEST(ConstraintDefs, DamagedNamesOfNotNullAndCheckAreRefused) {
    // Offsets in ColumnConstraintImage: head 0-20, IDs 21-32, schema size byte 33,
    // schema image 34-37.
    struct TCase {
        size_t Offset;
        TBytes Bytes;
        int32_t NotNullCode, CheckCode;
    };
    // In the third case a size byte of 5 meets a length byte still at 3, so the size and the name
    // disagree and the name, not its size, is refused.
    const TCase Cases[] = {
        {33,
         {0},
         ecStoredNotNullSchemaNameLengthInvalid,
         ecStoredCheckSchemaNameLengthInvalid},  // a size of 0 has no room for the length byte
        {34,
         {2},
         ecStoredNotNullSchemaNameInvalid,
         ecStoredCheckSchemaNameInvalid},  // the image's length byte disagrees with the size
        {33, {5}, ecStoredNotNullSchemaNameInvalid, ecStoredCheckSchemaNameInvalid},
    };
    for (const TCase& C : Cases) {
        // Each case patches a fresh image, and the same damaged bytes go to both types, so each
        // reports its own code.
        TBytes Image = Patched(ColumnConstraintImage(), C.Offset, C.Bytes);
        TSKNConstraintDefNotNull NotNull;
        EXPECT_EQ(CodeOf([&] { LoadDef(NotNull, Image); }), C.NotNullCode) << C.Offset;
        TSKNConstraintDefCheck Check;
        EXPECT_EQ(CodeOf([&] { LoadDef(Check, Image); }), C.CheckCode) << C.Offset;
    }
}

// A primary key saves the same bytes as a unique constraint filled alike; only a list's type byte
// tells them apart.
TEST(ConstraintDefs, SavedUniqueDefinitionIsByteExactAndLoadsBack) {
    TSKNConstraintDefPrimary Def;
    FillUnique(Def);
    const TBytes Image = SavedImage([&](TStream& S) { Def.SaveToStream(S); });
    EXPECT_EQ(Image, UniqueImage());
    TSKNConstraintDefUnique Unique;
    FillUnique(Unique);
    EXPECT_EQ(SavedImage([&](TStream& S) { Unique.SaveToStream(S); }), Image);

    TSKNConstraintDefPrimary Loaded;
    LoadDef(Loaded, Image);
    EXPECT_EQ(Loaded.Name(), "PK_Rooms");
    EXPECT_EQ(Loaded.TableName(), "Rooms");
    EXPECT_EQ(Loaded.IndexName(), "RoomsPrimary");
    EXPECT_EQ(Loaded.IndexObjectID(), 41);
    ASSERT_EQ(Loaded.Columns.size(), 2u);
    EXPECT_EQ(Loaded.Columns[1].ColumnName, "Floor");
    EXPECT_EQ(Loaded.Columns[1].ColumnObjectID, 6);

    EXPECT_EQ(
        CodesOfEveryCut(Image, [](TStream& S) { TSKNConstraintDefPrimary().LoadFromStream(S); }),
        (std::set<int32_t>{ecStoredDefinitionNameLengthNotRead, ecStoredDefinitionNameNotRead,
                           ecStoredDefinitionObjectIDNotRead, ecStoredKeySchemaIDNotRead,
                           ecStoredKeyTableIDNotRead,
                           ecKeyTableNameLengthNotWrittenOrIndexIDNotRead,
                           ecStoredKeySchemaNameLengthInvalid, ecStoredKeySchemaNameInvalid,
                           ecStoredKeyTableNameLengthInvalid, ecStoredKeyTableNameInvalid,
                           ecKeyColumnNameLengthNotWrittenOrIndexNameLengthInvalid,
                           ecKeyColumnNameNotWrittenOrIndexNameInvalid,
                           ecStoredKeyColumnCountInvalid, ecStoredKeyColumnIDNotRead,
                           ecStoredKeyColumnNameLengthInvalid, ecStoredKeyColumnNameInvalid}));
}

TEST(ConstraintDefs, DamagedUniqueDefinitionIsRefused) {
    // Offsets in UniqueImage: head 0-12, IDs 13-24, schema count 25-28 and image 29,
    // table count 30-33 and image 34-39, index name 40-56, column count 57-60.
    struct TCase {
        size_t Offset;
        TBytes Bytes;
        int32_t Code;
    };
    // Counts are little-endian: 0 leaves no room for the length byte; 1, 1, 0, 0 is 257, more than
    // a length byte and 255 characters; FF FF FF FF is -1. At 29 the length byte 3 disagrees with
    // the count of 1. Column counts of 2147483647 and -1 are both refused.
    const TCase Cases[] = {
        {25, {0, 0, 0, 0}, ecStoredKeySchemaNameLengthInvalid},
        {25, {1, 1, 0, 0}, ecStoredKeySchemaNameLengthInvalid},
        {29, {3}, ecStoredKeySchemaNameInvalid},
        {30, {0xFF, 0xFF, 0xFF, 0xFF}, ecStoredKeyTableNameLengthInvalid},
        {57, {0xFF, 0xFF, 0xFF, 0x7F}, ecStoredKeyColumnCountInvalid},
        {57, {0xFF, 0xFF, 0xFF, 0xFF}, ecStoredKeyColumnCountInvalid},
    };
    for (const TCase& C : Cases) {
        TBytes Image = Patched(UniqueImage(), C.Offset, C.Bytes);
        TSKNConstraintDefUnique Loaded;
        EXPECT_EQ(CodeOf([&] { LoadDef(Loaded, Image); }), C.Code) << C.Offset;
    }
}

// Unlike NOT NULL and CHECK, key names are not refused past 254: a 300-character index or column
// name comes back as 255 characters.
TEST(ConstraintDefs, UniqueNamesTakeAllOf255Characters) {
    TSKNConstraintDefUnique Def;
    Def.SetIndexName(std::string(300, 'i'));
    Def.Columns = {{std::string(300, 'c'), 1}};
    TBytes Image = SavedImage([&](TStream& S) { Def.SaveToStream(S); });
    TSKNConstraintDefUnique Loaded;
    LoadDef(Loaded, Image);
    EXPECT_EQ(Loaded.IndexName(), std::string(255, 'i'));
    EXPECT_EQ(Loaded.Columns[0].ColumnName, std::string(255, 'c'));
}

// A list saves a 4-byte count, then for each definition its type byte and the definition's own
// form; the count takes bytes 0-3, so the first type byte is at 4.
TEST(ConstraintDefs, ListKeepsEachDefinitionsClassThroughSaveAndLoad) {
    TSKNConstraintDefs Defs;
    FillUnique(*Defs.AddPK());
    FillColumnConstraint(*Defs.AddNotNull());
    TSKNConstraintDefCheck* Check = Defs.AddCheck();
    FillColumnConstraint(*Check);
    TSKNConstraintDefUnique* Unique = Defs.AddUnique();
    Unique->SetName("U");
    const TBytes Image = SavedImage([&](TStream& S) { Defs.SaveToStream(S); });

    TBytes Expected;
    AddInt32(Expected, 4);
    for (int32_t i = 0; i < 4; ++i) {
        AddByte(Expected, Defs.GetConstraintDef(i)->ConstraintType());
        TBytes One = SavedImage([&](TStream& S) { Defs.GetDef(i)->SaveToStream(S); });
        Expected.insert(Expected.end(), One.begin(), One.end());
    }
    EXPECT_EQ(Image, Expected);
    EXPECT_EQ(Image[4], ctPK);

    TSKNConstraintDefs Loaded;
    // An entry added before loading must not survive: the loaded list holds exactly the four
    // stored definitions.
    Loaded.AddNotNull();
    auto Stream = StreamOf(Image);
    Loaded.LoadFromStream(*Stream);
    EXPECT_EQ(Loaded.LoadedItemCount(), 4);
    ASSERT_EQ(Loaded.GetCount(), 4);
    EXPECT_NE(dynamic_cast<TSKNConstraintDefPrimary*>(Loaded.GetDef(0)), nullptr);
    EXPECT_NE(dynamic_cast<TSKNConstraintDefNotNull*>(Loaded.GetDef(1)), nullptr);
    EXPECT_NE(dynamic_cast<TSKNConstraintDefCheck*>(Loaded.GetDef(2)), nullptr);
    // The type byte picks the class, so the UNIQUE entry loads as a unique constraint and not as a
    // primary key, whose form is the same.
    EXPECT_EQ(Loaded.GetConstraintDef(3)->ConstraintType(), ctUnique);
    EXPECT_EQ(dynamic_cast<TSKNConstraintDefPrimary*>(Loaded.GetDef(3)), nullptr);
    EXPECT_EQ(SavedImage([&](TStream& S) { Loaded.SaveToStream(S); }), Image);
}

TEST(ConstraintDefs, UnknownConstraintTypeIsRefusedAndLeavesTheListEmpty) {
    TSKNConstraintDefs Defs;
    FillColumnConstraint(*Defs.AddNotNull());
    FillColumnConstraint(*Defs.AddNotNull());
    const TBytes Image = SavedImage([&](TStream& S) { Defs.SaveToStream(S); });
    // The second type byte follows the 4-byte count, the first type byte and the first
    // definition's form.
    const size_t SecondType = 4 + 1 + ColumnConstraintImage().size();
    ASSERT_EQ(Image[SecondType], ctNotNull);
    // ctFK, an unused value and the largest byte all raise the same code, and the list ends empty
    // though its first definition came before the damage.
    for (uint8_t Type : {uint8_t(ctFK), uint8_t(5), uint8_t(255)}) {
        TSKNConstraintDefs Loaded;
        auto Stream = StreamOf(Patched(Image, SecondType, {Type}));
        std::string Message;
        EXPECT_EQ(CodeOf([&] { Loaded.LoadFromStream(*Stream); }, &Message),
                  ecKeySchemaNameNotWrittenOrConstraintTypeUnknown);
        EXPECT_EQ(Message,
                  "Unknown Constraint Type: '" + std::to_string(Type) + "' - Native error: 30316");
        EXPECT_EQ(Loaded.GetCount(), 0);
    }
    std::set<int32_t> Codes = CodesOfEveryCut(Image, [](TStream& S) {
        TSKNConstraintDefs Loaded;
        Loaded.LoadFromStream(S);
    });
    EXPECT_TRUE(Codes.count(ecStoredDefinitionCountInvalid));
    EXPECT_TRUE(Codes.count(ecStoredConstraintTypeNotRead));
    TSKNConstraintDefs Loaded;
    // A count of 268435455 is refused.
    auto Huge = StreamOf(Patched(Image, 0, {0xFF, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(CodeOf([&] { Loaded.LoadFromStream(*Huge); }), ecStoredDefinitionCountInvalid);
}

TEST(ConstraintDefs, ListCopiesByTypeAndRefusesForeignKeys) {
    TSKNConstraintDefs Source;
    FillUnique(*Source.AddPK());
    TSKNConstraintDefCheck* Check = Source.AddCheck();
    FillColumnConstraint(*Check);
    Check->MinValue().Clear(bftDouble);
    Check->MinValue().SetAsDouble(0.5);
    Source.AddNotNull();
    Source.AddNotNull();  // two unnamed NOT NULL constraints are fine

    TSKNConstraintDefs Copy;
    // Assign rebuilds each entry as its own class: the primary key keeps both columns and the
    // CHECK its double bound and names, so both lists save the same bytes.
    Copy.Assign(Source);
    ASSERT_EQ(Copy.GetCount(), 4);
    EXPECT_NE(dynamic_cast<TSKNConstraintDefPrimary*>(Copy.GetDef(0)), nullptr);
    EXPECT_EQ(static_cast<TSKNConstraintDefPrimary*>(Copy.GetDef(0))->Columns.size(), 2u);
    auto* CopiedCheck = dynamic_cast<TSKNConstraintDefCheck*>(Copy.GetDef(1));
    ASSERT_NE(CopiedCheck, nullptr);
    EXPECT_EQ(CopiedCheck->MinValue().AsDouble(), 0.5);
    EXPECT_EQ(CopiedCheck->ColumnName(), "Name");
    EXPECT_EQ(SavedImage([&](TStream& S) { Copy.SaveToStream(S); }),
              SavedImage([&](TStream& S) { Source.SaveToStream(S); }));

    // A plain definition of type ctFK goes at the end, after three entries that copy and save.
    Source.InternalAdd(std::make_unique<TSKNConstraintDef>(ctFK));
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Copy.Assign(Source); }, &Message), ecForeignKeyNotImplemented);
    EXPECT_EQ(Message, "Not implemented yet - Native error: 30035");
    // A foreign key has no stored form: nothing is written.
    TSKNMemoryStream Stream;
    // The foreign key is the last entry, yet the stream stays empty: the list is checked before
    // its count or any earlier entry is written.
    EXPECT_EQ(CodeOf([&] { Source.SaveToStream(Stream); }), ecConstraintTypeNotWritten);
    EXPECT_EQ(Stream.Size(), 0);
}
