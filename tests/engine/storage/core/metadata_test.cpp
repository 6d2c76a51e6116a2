// The definition and list bases: the saved head of a definition, list operations, lookups
// by name and object ID, copies of lists and the stream items.

#include "engine/storage/core/metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_page_scope.h"
#include "engine/storage/core/field_defs.h"
#include "metadata_test_support.h"
#include "platform/os/text.h"

namespace {

// Field definitions named after Names, with object IDs 100, 101, ...
void AddNamed(TSKNFieldDefs& Defs, std::initializer_list<const char*> Names) {
    for (const char* Name : Names) {
        TSKNFieldDef* Field = Defs.AddCreated();
        Field->SetName(Name);
        // GetCount already includes the new field, so the first gets 100 + 1 - 1 = 100.
        Field->SetObjectID(100 + Defs.GetCount() - 1);
        Field->SetFieldDefDataType(bftSignedInt32, 0);
    }
}

// Joins the names with commas, showing the list order at a glance, for example B,C,A,D.
std::string Names(const TSKNMetaObjectDefs& Defs) {
    std::string Out;
    for (int32_t i = 0; i < Defs.GetCount(); ++i) Out += (i ? "," : "") + Defs.GetDef(i)->Name();
    return Out;
}

}  // namespace

TEST(Metadata, DefinitionHeadIsLengthByteNameAndObjectID) {
    TSKNMetaObjectDef Def;
    Def.SetName("Rooms");
    Def.SetObjectID(-2);
    // Schema name and ID are not part of the saved head, so they come back as an empty name and
    // -1.
    Def.SetSchemaName("not stored");
    Def.SetSchemaID(9);
    TBytes Expected;
    AddShortString(Expected, "Rooms");
    AddInt32(Expected, -2);
    TBytes Image = SavedImage([&](TStream& S) { Def.SaveToStream(S); });
    EXPECT_EQ(Image, Expected);

    TSKNMetaObjectDef Loaded;
    auto Stream = StreamOf(Image);
    Loaded.LoadFromStream(*Stream);
    EXPECT_EQ(Loaded.Name(), "Rooms");
    EXPECT_EQ(Loaded.ObjectID(), -2);
    EXPECT_EQ(Loaded.SchemaName(), "");
    EXPECT_EQ(Loaded.SchemaID(), -1);
    // A cut-short head can fail only at its length byte, its name or its object ID.
    EXPECT_EQ(CodesOfEveryCut(Image, [](TStream& S) { TSKNMetaObjectDef().LoadFromStream(S); }),
              (std::set<int32_t>{ecStoredDefinitionNameLengthNotRead, ecStoredDefinitionNameNotRead,
                                 ecStoredDefinitionObjectIDNotRead}));
}

TEST(Metadata, LongestNameFillsTheLengthByte) {
    TSKNMetaObjectDef Def;
    Def.SetName(std::string(255, 'q'));
    TBytes Image = SavedImage([&](TStream& S) { Def.SaveToStream(S); });
    // One length byte holding 255, then 255 name bytes and the four-byte ID: 260 bytes.
    ASSERT_EQ(Image.size(), 1u + 255 + 4);
    EXPECT_EQ(Image[0], 255);
    TSKNMetaObjectDef Loaded;
    auto Stream = StreamOf(Image);
    Loaded.LoadFromStream(*Stream);
    EXPECT_EQ(Loaded.Name(), std::string(255, 'q'));
}

TEST(Metadata, LookupsByNameIgnoreCaseAndTakeTheFirstMatch) {
    TSKNFieldDefs Defs;
    AddNamed(Defs, {"Id", "Name", "name", "Größe"});
    // Both Name and name are stored, and a lookup returns position 1, the first of them.
    EXPECT_EQ(Defs.GetDefNumberByName("NAME"), 1);
    EXPECT_EQ(Defs.GetDefNumberByName("name"), 1);
    EXPECT_EQ(Defs.GetDefNumberByName("missing"), -1);
    EXPECT_EQ(Defs.GetDefByName("missing"), nullptr);
    EXPECT_EQ(Defs.GetFieldDefByName("iD"), Defs.GetFieldDef(0));
    // The locale's case mapping, not only ASCII: the text is in the engine's code page.
    EXPECT_EQ(Defs.GetDefNumberByName(Utf8ToAnsi("GRÖSSE")), -1);
    EXPECT_EQ(Defs.GetDefNumberByName(Utf8ToAnsi("gröSSE")), -1);
    // The stored name is now in the code page as well, so the two texts compare there and GRößE
    // finds position 3.
    Defs.GetFieldDef(3)->SetName(Utf8ToAnsi("Größe"));
    EXPECT_EQ(Defs.GetDefNumberByName(Utf8ToAnsi("GRößE")), 3);
}

// Lookups upper-case both names by the engine's code page: letters beyond ASCII match their
// capitals there, and a letter whose capital the code page lacks, or that has no one-letter
// capital, matches only itself.
TEST(Metadata, LookupsByNameFollowTheCodePagesCapitals) {
    struct TCase {
        const char* CodePage;
        const char* Stored;  // UTF-8, stored in the code page
        const char* Wanted;
        bool Matches;
    };
    // A trailing space makes NAME differ. In windows-1251, е and ё are different letters, and in
    // windows-1253 the accented Ό matches only ό, not ο.
    const TCase Cases[] = {
        {"windows-1252", "Größe", "GRÖßE", true},
        {"windows-1252", "Größe", "GRÖSSE", false},
        {"windows-1252", "Größe", "GROßE", false},
        {"windows-1252", "café", "CAFÉ", true},
        {"windows-1252", "ÿ", "Ÿ", true},
        {"windows-1252", "µ", "Μ", false},  // the Greek capital is not in the code page
        {"windows-1252", "Name", "NAME ", false},
        {"windows-1252", "Name", "nAmE", true},
        {"windows-1251", "этаж", "ЭТАЖ", true},
        {"windows-1251", "ёлка", "ЁЛКА", true},
        {"windows-1251", "елка", "ЁЛКА", false},
        {"windows-1253", "οροφος", "ΟΡΟΦΟΣ", true},
        {"windows-1253", "όροφος", "ΌΡΟΦΟΣ", true},
        {"windows-1253", "οροφος", "ΌΡΟΦΟΣ", false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.CodePage) + " " + Case.Stored + " / " + Case.Wanted);
        TCodePageScope CodePage(Case.CodePage);
        const std::string Stored = Utf8ToAnsi(Case.Stored);
        const std::string Wanted = Utf8ToAnsi(Case.Wanted);
        TSKNFieldDefs Defs;
        AddNamed(Defs, {"Id"});
        // Id takes position 0, so a match on the stored name is position 1.
        Defs.AddCreated()->SetName(Stored);
        EXPECT_EQ(Defs.GetDefNumberByName(Wanted), Case.Matches ? 1 : -1);
        EXPECT_EQ(Defs.GetDefNumberByName(Stored), 1);
        // The same answer as upper-casing both names whole.
        EXPECT_EQ(AnsiSameUpperCase(Stored, Wanted),
                  AnsiUpperCase(Stored) == AnsiUpperCase(Wanted));
    }
}

TEST(Metadata, LookupsByObjectIDTakeTheFirstMatch) {
    TSKNFieldDefs Defs;
    AddNamed(Defs, {"A", "B", "C"});
    // C now shares 101 with B, so a lookup by 101 returns B at position 1.
    Defs.GetDef(2)->SetObjectID(101);
    EXPECT_EQ(Defs.GetDefNumberByObjectId(101), 1);
    EXPECT_EQ(Defs.GetDefByObjectId(100), Defs.GetDef(0));
    EXPECT_EQ(Defs.GetDefNumberByObjectId(7), -1);
    EXPECT_EQ(Defs.GetDefByObjectId(7), nullptr);
}

TEST(Metadata, ListOperationsKeepTheOrderAndOwnTheDefinitions) {
    TSKNFieldDefs Defs;
    AddNamed(Defs, {"A", "B", "C", "D"});
    // The item at 0 is taken out and put at 2: A,B,C,D becomes B,C,A,D.
    Defs.Move(0, 2);
    EXPECT_EQ(Names(Defs), "B,C,A,D");
    // Moving from 3 to 0 puts D first.
    Defs.Move(3, 0);
    EXPECT_EQ(Names(Defs), "D,B,C,A");
    Defs.Delete(1);
    EXPECT_EQ(Names(Defs), "D,C,A");
    auto E = std::make_unique<TSKNFieldDef>();
    E->SetName("E");
    // E goes before the item at position 1, and the list takes over the unique_ptr.
    Defs.Insert(1, std::move(E));
    EXPECT_EQ(Names(Defs), "D,E,C,A");
    auto F = std::make_unique<TSKNFieldDef>();
    F->SetName("F");
    // F takes D's place at position 0.
    Defs.SetDef(0, std::move(F));
    EXPECT_EQ(Names(Defs), "F,E,C,A");
    Defs.Clear();
    EXPECT_EQ(Defs.GetCount(), 0);
}

TEST(Metadata, AssignCopiesEachDefinitionAndRefusesRepeatedNames) {
    TSKNFieldDefs Source;
    AddNamed(Source, {"A", "B"});
    TSKNFieldDefs Copy;
    AddNamed(Copy, {"old"});
    // Assign replaces old entirely; the copies are new objects with the same names and IDs.
    Copy.Assign(Source);
    EXPECT_EQ(Names(Copy), "A,B");
    EXPECT_NE(Copy.GetDef(0), Source.GetDef(0));
    EXPECT_EQ(Copy.GetDef(1)->ObjectID(), 101);
    // Assigning a list to itself leaves it as it was.
    Copy.Assign(Copy);
    EXPECT_EQ(Names(Copy), "A,B");

    // Renaming B to a makes it equal to A in upper case, so the copy is refused and the message
    // names the repeated a.
    Source.GetDef(1)->SetName("a");
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Copy.Assign(Source); }, &Message), ecDuplicateFieldName);
    EXPECT_EQ(Message, "Duplicate field name a - Native error: 10424");
}

// A long list (a wide table's fields) finds repeated names as a short one does: the same
// name reported (the first one repeated, in list order), the names before it copied, names
// equal in the code page's upper case taken as one.
TEST(Metadata, AssignOfALongListRefusesTheFirstRepeatedName) {
    struct TCase {
        std::vector<std::string> Names;
        const char* Repeated;  // nullptr: copied whole
    };
    std::vector<std::string> Wide;
    for (int i = 0; i < 40; ++i) Wide.push_back("Column" + std::to_string(i));
    // Returns Wide with the given positions renamed.
    auto With = [&](std::initializer_list<std::pair<size_t, const char*>> Changes) {
        std::vector<std::string> Names = Wide;
        for (const auto& [Index, Name] : Changes) Names[Index] = Name;
        return Names;
    };
    // Column3 at 3 is repeated by column3 at 30. COLUMN5 at 12 repeats Column5 at 5 and comes
    // first in list order, so it is reported. Of the Column0 and X repeats, X at 25 comes first.
    // The last two cases use names that are equal in windows-1252 upper case in one case and not
    // in the other.
    const TCase Cases[] = {
        {Wide, nullptr},
        {With({{30, "column3"}}), "column3"},
        {With({{30, "column3"}, {12, "COLUMN5"}}), "COLUMN5"},
        {With({{39, "Column0"}, {20, "x"}, {25, "X"}}), "X"},
        {With({{5, "caf\xE9"}, {33, "CAF\xC9"}}), "CAF\xC9"},
        {With({{5, "caf\xE9"}, {33, "CAFE"}}), nullptr},
    };
    const TCodePageScope CodePage("windows-1252");
    for (const TCase& Case : Cases) {
        TSKNFieldDefs Source;
        for (const std::string& Name : Case.Names) {
            TSKNFieldDef* Field = Source.AddCreated();
            Field->SetName(Name);
            Field->SetObjectID(100 + Source.GetCount() - 1);
            Field->SetFieldDefDataType(bftSignedInt32, 0);
        }
        TSKNFieldDefs Copy;
        std::string Message;
        const int32_t Code = CodeOf([&] { Copy.Assign(Source); }, &Message);
        if (Case.Repeated == nullptr) {
            EXPECT_EQ(Code, 0) << Message;
            EXPECT_EQ(Names(Copy), Names(Source));
            // Field i got object ID 100 + i, so the last of the 40 has 139.
            EXPECT_EQ(Copy.GetDef(39)->ObjectID(), 139);
            continue;
        }
        EXPECT_EQ(Code, ecDuplicateFieldName) << Case.Repeated;
        EXPECT_EQ(Message,
                  std::string("Duplicate field name ") + Case.Repeated + " - Native error: 10424");
        // The names before the repeated one were copied, as the one-by-one copy leaves them.
        const int32_t At = Source.GetDefNumberByObjectId([&] {
            for (int32_t i = 0; i < Source.GetCount(); ++i)
                if (Source.GetDef(i)->Name() == Case.Repeated) return 100 + i;
            return -1;
        }());
        EXPECT_EQ(Copy.GetCount(), At) << Case.Repeated;
    }
}

TEST(Metadata, BaseListHasNoKindOfItsOwn) {
    TSKNMetaObjectDefs Defs;
    std::string Message;
    // The base list cannot create a definition of its own, and loading a stored item fails with
    // the same code.
    EXPECT_EQ(CodeOf([&] { Defs.InternalAddCreated(); }, &Message), ecDefinitionKindMissing);
    EXPECT_EQ(Message,
              "The method 'InternalAddCreated' not overrided in class 'TSKNMetaObjectDefs' - "
              "Native error: 30339");
    // One stored definition: count 1, name x, object ID 1.
    TBytes Image;
    AddInt32(Image, 1);
    AddShortString(Image, "x");
    AddInt32(Image, 1);
    auto Stream = StreamOf(Image);
    EXPECT_EQ(CodeOf([&] { Defs.LoadFromStream(*Stream); }), ecDefinitionKindMissing);
    // Plain definitions can still be kept and saved.
    auto Def = std::make_unique<TSKNMetaObjectDef>();
    Def->SetName("x");
    Def->SetObjectID(1);
    // InternalAdd takes a ready definition, so no kind is needed.
    Defs.InternalAdd(std::move(Def));
    EXPECT_EQ(SavedImage([&](TStream& S) { Defs.SaveToStream(S); }), Image);
}

TEST(Metadata, StreamItemsAreLittleEndianAndChecked) {
    TBytes Image = SavedImage([](TStream& S) {
        // Each write takes a code after its value. In the bytes below, -2 is FE FF FF FF, the
        // int64 runs from 08 down to 01, and hi is a length byte of 2 followed by its letters.
        WriteStreamInt8(S, 0xAB, 1);
        WriteStreamInt32(S, -2, 2);
        WriteStreamInt64(S, 0x0102030405060708, 3);
        WriteStreamBoolean(S, true, 4);
        WriteStreamShortString(S, "hi", 5, 6);
    });
    EXPECT_EQ(Image,
              (TBytes{0xAB, 0xFE, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1, 1, 2, 'h', 'i'}));
    auto Stream = StreamOf(Image);
    EXPECT_EQ(ReadStreamInt8(*Stream, 1), 0xAB);
    EXPECT_EQ(ReadStreamInt32(*Stream, 2), -2);
    EXPECT_EQ(ReadStreamInt64(*Stream, 3), 0x0102030405060708);
    EXPECT_TRUE(ReadStreamBoolean(*Stream, 4));
    // Three bytes are left: the length and the two letters.
    EXPECT_EQ(StreamBytesLeft(*Stream), 3);
    EXPECT_EQ(ReadStreamShortString(*Stream, 5, 6), "hi");
    EXPECT_EQ(StreamBytesLeft(*Stream), 0);
    // Reading past the end fails with the code passed in, 77.
    EXPECT_EQ(CodeOf([&] { ReadStreamInt32(*Stream, 77); }), 77);

    auto Flag = StreamOf({7});
    // A boolean byte of 7 is refused with the given code 41.
    EXPECT_EQ(CodeOf([&] { ReadStreamBoolean(*Flag, 41); }), 41);
    auto Short = StreamOf({3, 'a'});
    // A length of 3 with only one letter after it fails with the second code, 51.
    EXPECT_EQ(CodeOf([&] { ReadStreamShortString(*Short, 50, 51); }), 51);

    auto Counted = StreamOf(TBytes(20));
    // Twenty bytes hold four items of five bytes but not five, which would need 25, so code 60 is
    // raised; a negative count is refused with a message naming the items.
    EXPECT_EQ(CodeOf([&] { CheckStoredCount(*Counted, 4, 5, 60, "items"); }), 0);
    EXPECT_EQ(CodeOf([&] { CheckStoredCount(*Counted, 5, 5, 60, "items"); }), 60);
    EXPECT_EQ(MessageOf([&] { CheckStoredCount(*Counted, -1, 5, 30060, "items"); }),
              "Stored count of items is invalid: -1 - Native error: 30060");
}
