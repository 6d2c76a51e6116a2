/*
 * Exercises the conversions between three forms of table definitions: the dataset's
 * TFieldDefs/TIndexDefs, the extended TSKNAdv* lists, and the engine's field, index and constraint
 * lists. It also covers the extended lists' own Find, Delete, Assign and Update. Most tests build
 * definitions in one form, convert them and check the result member by member, often converting
 * back to see what survives the round trip. Engine read-back tests first call
 * AdvFieldDefsToEngineDefs and then GiveObjectIDs, because constraints are matched to fields
 * through object IDs. Failures are checked with CodeOf, whose result is compared with an error
 * code and whose second argument receives the message.
 */
#include "engine/components/definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_page_scope.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/index_defs.h"
#include "error_codes.h"
#include "platform/db/definitions.h"
#include "platform/db/string_list.h"
#include "test_index_defs.h"

namespace {

using enum TIndexOption;

// Collects the names in list order, so one assertion checks both the content and the order of a
// whole list.
std::vector<std::string> Names(const TSKNAdvFieldDefs& Defs) {
    std::vector<std::string> Result;
    for (int32_t i = 0; i < Defs.Count(); ++i) Result.push_back(Defs.GetDef(i)->Name);
    return Result;
}

// The same helper for index lists, so Names works on either kind of extended list.
std::vector<std::string> Names(const TSKNAdvIndexDefs& Defs) {
    std::vector<std::string> Result;
    for (int32_t i = 0; i < Defs.Count(); ++i) Result.push_back(Defs.GetDef(i)->Name);
    return Result;
}

// The dataset definitions of the hotel's room table.
void AddRoomFields(TFieldDefs& FieldDefs) {
    // Fields go in a fixed order, so later tests can index by position: Number is 1 and Notes is
    // 3. BuildIndexDef also looks index field names up in this list.
    FieldDefs.Add("ID", ftAutoInc);
    FieldDefs.Add("Number", ftString, 10, true);
    FieldDefs.Add("Floor", ftInteger);
    FieldDefs.Add("Notes", ftMemo);
}

// A fresh definition shows the defaults. Assign must then replace the copy's old content, and the
// copy's values must stay independent of the source's.
TEST(AdvFieldDefs, AssignCopiesEveryMemberAndValuesOfItsOwn) {
    TSKNAdvFieldDef Fresh;
    EXPECT_EQ(Fresh.ObjectID, -1);
    EXPECT_EQ(Fresh.AutoincMaxValue, INT64_MAX);
    EXPECT_EQ(Fresh.BLOBBlockSize, 102400);
    EXPECT_TRUE(Fresh.DefaultValue.IsNull());

    TSKNAdvFieldDefs Source;
    TSKNAdvFieldDef* Def = Source.Add("Rate", aftInteger, 0, true, caBZIP, 7);
    Def->ObjectID = 12;
    Def->DefaultValue.SetAsInteger(80);
    Def->MinValue.SetAsInteger(10);
    Def->MaxValue.SetAsInteger(900);
    Def->AutoincIncrement = 5;
    Def->AutoincInitialValue = 100;
    Def->AutoincMinValue = 50;
    Def->AutoincMaxValue = 5000;
    Def->AutoincCycled = true;
    Def->BLOBBlockSize = 4096;
    Source.Add("Code", aftString, 6);

    TSKNAdvFieldDefs Copy;
    // This entry must vanish, which shows that Assign replaces the list rather than appending to
    // it.
    Copy.Add("Stale", aftBoolean);
    Copy.Assign(Source);
    ASSERT_EQ(Names(Copy), (std::vector<std::string>{"Rate", "Code"}));
    // The source's values change afterwards; the copy keeps its own.
    Def->DefaultValue.SetAsInteger(1);
    Def->MinValue.SetNull(bftSignedInt32);
    const TSKNAdvFieldDef& C = *Copy.GetDef(0);
    EXPECT_EQ(C.ObjectID, 12);
    EXPECT_EQ(C.DataType, aftInteger);
    EXPECT_TRUE(C.Required);
    EXPECT_EQ(C.DefaultValue.AsInteger(), 80);
    EXPECT_EQ(C.MinValue.AsInteger(), 10);
    EXPECT_EQ(C.MaxValue.AsInteger(), 900);
    EXPECT_EQ(C.AutoincIncrement, 5);
    EXPECT_EQ(C.AutoincInitialValue, 100);
    EXPECT_EQ(C.AutoincMinValue, 50);
    EXPECT_EQ(C.AutoincMaxValue, 5000);
    EXPECT_TRUE(C.AutoincCycled);
    EXPECT_EQ(C.BLOBCompressionAlgorithm, caBZIP);
    EXPECT_EQ(C.BLOBCompressionMode, 7);
    EXPECT_EQ(C.BLOBBlockSize, 4096);
    EXPECT_EQ(Copy.GetDef(1)->Size, 6);
}

// Find ignores the case of ASCII letters only; DeleteFieldDef ignores case as the code page
// has it, so a national capital is found by its small letter there alone.
TEST(AdvFieldDefs, FindIgnoresAsciiCaseAndDeleteIgnoresTheCodePagesCase) {
    // Each case pairs a capital and a small spelling, both outside ASCII, under one code page.
    struct TCase {
        const char* CodePage;
        const char* Capital;  // UTF-8
        const char* Small;
    };
    const TCase Cases[] = {
        {"windows-1252", "ÄRA", "ära"},
        {"windows-1253", "ΟΡΟΦΟΣ", "οροφος"},
        {"windows-1251", "ЭТАЖ", "этаж"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.CodePage);
        // The scope sets the code page for this iteration only, so DeleteFieldDef folds case by
        // that page.
        TCodePageScope CodePage(Case.CodePage);
        TSKNAdvFieldDefs Defs;
        Defs.Add("GUESTID", aftInteger);
        Defs.Add(Case.Capital, aftString, 20);
        Defs.Add("guestid", aftInteger);  // a later match is never taken

        // Mixed-case ASCII finds the first GUESTID, not the later guestid.
        EXPECT_EQ(Defs.Find("GuestId"), Defs.GetDef(0));
        EXPECT_EQ(Defs.Find(Case.Capital), Defs.GetDef(1));
        // Find folds only ASCII letters, so the small national spelling does not find the capital.
        EXPECT_EQ(Defs.Find(Case.Small), nullptr);
        // A prefix is not a match; the whole name must be equal.
        EXPECT_EQ(Defs.Find("Guest"), nullptr);

        // Deleting by the small spelling removes the national capital. The next delete removes
        // only the first of the two GUESTID matches.
        Defs.DeleteFieldDef(Case.Small);
        EXPECT_EQ(Names(Defs), (std::vector<std::string>{"GUESTID", "guestid"}));
        Defs.DeleteFieldDef("guestId");
        EXPECT_EQ(Names(Defs), (std::vector<std::string>{"guestid"}));
    }
    TSKNAdvFieldDefs Defs;
    Defs.Add("Room", aftInteger);
    std::string Message;
    // A missing name raises ecAdvFieldDefNotFound, with the name in the message, and the list
    // keeps its one entry.
    EXPECT_EQ(CodeOf([&] { Defs.DeleteFieldDef("Rooms"); }, &Message), ecAdvFieldDefNotFound);
    EXPECT_EQ(Message, "Field 'Rooms' not found - Native error: 30349");
    EXPECT_EQ(Defs.Count(), 1);
}

// Counts UpdateIndexDefs calls, so the test can see that Update on a list built with this dataset
// reaches it exactly once.
class TCountingIndexDataSet : public TSKNAdvIndexDefsDataSet {
public:
    void UpdateIndexDefs() override { ++Updates; }
    int Updates = 0;
};

TEST(AdvIndexDefs, FindDeleteUpdateAndAssignSkippingTemporaryIndexes) {
    TCountingIndexDataSet DataSet;
    TSKNAdvIndexDefs Defs(&DataSet);
    Defs.Add("ByNumber", "Number", {ixUnique}, false, "", "Number", "8");
    // With skipping on, Assign leaves out both this index and ByFloor, which is added with its
    // fourth argument true.
    Defs.Add("my temporary index", "Floor", {});
    Defs.Add("ByFloor", "Floor;Number", {}, true);
    Defs.Add("Über", "Notes", {});

    // Index Find folds case beyond ASCII too: the small spelling finds Über, which field Find
    // would not.
    EXPECT_EQ(Defs.Find("bynumber"), Defs.GetDef(0));
    EXPECT_EQ(Defs.Find("über"), Defs.GetDef(3));
    // Find matches index names only; a field name finds nothing.
    EXPECT_EQ(Defs.Find("Number"), nullptr);
    Defs.Update();
    EXPECT_EQ(DataSet.Updates, 1);

    TSKNAdvIndexDefs All;
    // Without skipping, Assign copies every index in the same order.
    All.Assign(Defs, false);
    EXPECT_EQ(Names(All), Names(Defs));
    TSKNAdvIndexDefs Kept;
    Kept.Add("Stale", "ID", {});
    // Assign replaces Stale, and with skipping on it keeps only ByNumber and Über.
    Kept.Assign(Defs, true);
    EXPECT_EQ(Names(Kept), (std::vector<std::string>{"ByNumber", "Über"}));
    // The kept copy carries its field list, case list, sizes and options unchanged.
    const TSKNAdvIndexDef& Copy = *Kept.GetDef(0);
    EXPECT_EQ(Copy.Fields, "Number");
    EXPECT_EQ(Copy.CaseInsFields, "Number");
    EXPECT_EQ(Copy.MaxIndexedSizes, "8");
    EXPECT_TRUE(Copy.Options == TIndexOptions{ixUnique});

    // Deletion ignores case as well, including the non-ASCII initial.
    Defs.DeleteIndexDef("ÜBER");
    Defs.DeleteIndexDef("BYFLOOR");
    EXPECT_EQ(Names(Defs), (std::vector<std::string>{"ByNumber", "my temporary index"}));
    std::string Message;
    // After ByFloor is gone, deleting it again raises ecAdvIndexDefNotFound with the name in the
    // message.
    EXPECT_EQ(CodeOf([&] { Defs.DeleteIndexDef("ByFloor"); }, &Message), ecAdvIndexDefNotFound);
    EXPECT_EQ(Message, "Index 'ByFloor' not found - Native error: 20190");
    TSKNAdvIndexDefs Orphan;
    // A list made without a dataset has nothing to notify, so Update must simply return.
    EXPECT_NO_THROW(Orphan.Update());
}

// The definitions of a table made from extended definitions, given object IDs as a table
// object gives them.
struct TEngineTable {
    TSKNFieldDefs Fields;
    TSKNIndexDefs Indexes;
    TSKNConstraintDefs Constraints;
};

// Numbers the fields 100, 101 and so on by position, then points each column constraint at its
// field's new ID by column name. For example, Nights, the third field, gets 102.
void GiveObjectIDs(TEngineTable& Table) {
    for (int32_t i = 0; i < Table.Fields.GetCount(); ++i)
        Table.Fields.GetFieldDef(i)->SetObjectID(100 + i);
    for (int32_t i = 0; i < Table.Constraints.GetCount(); ++i) {
        auto* Column =
            dynamic_cast<TSKNColumnConstraintDef*>(Table.Constraints.GetConstraintDef(i));
        // Only column constraints refer to a field; others, such as a primary key, are left as
        // they are.
        if (Column)
            Column->SetColumnObjectID(Table.Fields.GetDefByName(Column->ColumnName())->ObjectID());
    }
}

// Five fields: an autoincrement with its settings, a required string with a default, an integer
// with only a minimum, a compressed BLOB and a GUID with a size.
void FillGuestDefs(TSKNAdvFieldDefs& Defs) {
    TSKNAdvFieldDef* ID = Defs.Add("ID", aftAutoIncInteger, 0, true);
    ID->AutoincIncrement = 2;
    ID->AutoincInitialValue = 1000;
    ID->AutoincMaxValue = 999999;
    ID->AutoincCycled = true;
    TSKNAdvFieldDef* Name = Defs.Add("Name", aftString, 40, true);
    Name->DefaultValue.SetAsAnsiString("guest");
    TSKNAdvFieldDef* Nights = Defs.Add("Nights", aftInteger);
    Nights->MinValue.SetAsInteger(1);
    TSKNAdvFieldDef* Photo = Defs.Add("Photo", aftBlob, 0, false, caZLIB, 6);
    // A block size of zero; the engine definition is expected to hold 102400 instead, the same
    // value a fresh definition has.
    Photo->BLOBBlockSize = 0;
    Defs.Add("Code", aftGuid, 38);
}

TEST(AdvFieldDefsToEngineDefs, FieldsWithTheirSettingsAndConstraints) {
    TSKNAdvFieldDefs Defs;
    FillGuestDefs(Defs);
    TEngineTable Table;
    // Indexes are present before conversion; only the primary one is expected to become a
    // constraint.
    Table.Indexes.InternalAdd(MakeIndexDef("PK", {"ID"}, true, true));
    Table.Indexes.InternalAdd(MakeIndexDef("ByName", {"Name"}, false, false));
    // A stale constraint; the expected count of 4 below shows that conversion removes it.
    Table.Constraints.AddNotNull()->SetColumnName("Stale");
    // false means not a temporary table, so field constraints are built alongside the key.
    AdvFieldDefsToEngineDefs(Defs, Table.Fields, Table.Indexes, false, Table.Constraints);

    ASSERT_EQ(Table.Fields.GetCount(), 5);
    const TSKNFieldDef& ID = *Table.Fields.GetFieldDef(0);
    EXPECT_EQ(ID.Name(), "ID");
    EXPECT_EQ(ID.AdvancedFieldType(), aftAutoIncInteger);
    EXPECT_EQ(ID.AutoincIncrement(), 2);
    EXPECT_EQ(ID.AutoincInitialValue(), 1000);
    EXPECT_EQ(ID.AutoincMaxValue(), 999999);
    EXPECT_TRUE(ID.AutoincCycled());
    const TSKNFieldDef& Name = *Table.Fields.GetFieldDef(1);
    EXPECT_EQ(Name.FieldSize(), 40);
    EXPECT_EQ(Name.DefaultValue().AsAnsiString(), "guest");
    const TSKNFieldDef& Photo = *Table.Fields.GetFieldDef(3);
    EXPECT_EQ(Photo.BLOBCompressionAlgorithm(), acaZLIB);
    EXPECT_EQ(Photo.BLOBCompressionMode(), 6);
    EXPECT_EQ(Photo.BLOBBlockSize(), 102400);

    // Not null for ID and Name, a range for Nights, then the primary key (not the plain index).
    ASSERT_EQ(Table.Constraints.GetCount(), 4);
    // Pairs each constraint's kind with its column name, or with its own name when it has no
    // column, so one comparison checks order and content.
    std::vector<std::pair<TSKNConstraintType, std::string>> Kinds;
    for (int32_t i = 0; i < Table.Constraints.GetCount(); ++i) {
        const TSKNConstraintDef* C = Table.Constraints.GetConstraintDef(i);
        const auto* Column = dynamic_cast<const TSKNColumnConstraintDef*>(C);
        Kinds.emplace_back(C->ConstraintType(), Column ? Column->ColumnName() : C->Name());
    }
    EXPECT_EQ(Kinds,
              (std::vector<std::pair<TSKNConstraintType, std::string>>{
                  {ctNotNull, "ID"}, {ctNotNull, "Name"}, {ctCheck, "Nights"}, {ctPK, "C_PK$ID"}}));
    // The third constraint is the range check for Nights. Only a minimum was set, so the maximum
    // stays null.
    const auto* Range =
        static_cast<const TSKNConstraintDefCheck*>(Table.Constraints.GetConstraintDef(2));
    EXPECT_EQ(Range->MinValue().AsInteger(), 1);
    EXPECT_TRUE(Range->MaxValue().IsNull());

    // A temporary table keeps only the index constraints.
    AdvFieldDefsToEngineDefs(Defs, Table.Fields, Table.Indexes, true, Table.Constraints);
    // Converting again as a temporary table rebuilds the constraints rather than adding to them,
    // leaving only the primary key.
    ASSERT_EQ(Table.Constraints.GetCount(), 1);
    EXPECT_EQ(Table.Constraints.GetConstraintDef(0)->ConstraintType(), ctPK);
}

TEST(EngineDefsToAdvFieldDefs, ReadsBackWhatWasWritten) {
    TSKNAdvFieldDefs Written;
    FillGuestDefs(Written);
    TEngineTable Table;
    Table.Indexes.InternalAdd(MakeIndexDef("PK", {"ID"}, true, true));
    AdvFieldDefsToEngineDefs(Written, Table.Fields, Table.Indexes, false, Table.Constraints);
    // Object IDs must be set before reading back, because constraints reach their fields through
    // them.
    GiveObjectIDs(Table);

    // The visible fields of a cursor that shows Nights, Name and Code, in that order.
    TSKNFieldDefs Visible;
    // Each visible definition copies the table's field and refers to that field's number in the
    // table.
    for (const char* FieldName : {"Nights", "Name", "Code"}) {
        TSKNFieldDef* Def = Visible.AddCreated();
        Def->Assign(*Table.Fields.GetFieldDefByName(FieldName));
        Def->SetFieldNoReference(Table.Fields.GetDefNumberByName(FieldName));
    }
    TSKNAdvFieldDefs Read;
    // A stale entry, which the read must replace.
    Read.Add("Stale", aftBoolean);
    // Visible decides which fields are read and in what order; the table's fields and constraints
    // are passed alongside.
    EngineDefsToAdvFieldDefs(Visible, Table.Fields, Table.Constraints, Read);
    ASSERT_EQ(Names(Read), (std::vector<std::string>{"Nights", "Name", "Code"}));
    const TSKNAdvFieldDef& Nights = *Read.GetDef(0);
    // 102 because Nights is the table's third field, numbered from 100 by GiveObjectIDs.
    EXPECT_EQ(Nights.ObjectID, 102);
    // Nights has only a check constraint, so it is not required, yet its minimum comes back from
    // that check.
    EXPECT_FALSE(Nights.Required);
    EXPECT_EQ(Nights.MinValue.AsInteger(), 1);
    EXPECT_TRUE(Nights.MaxValue.IsNull());
    const TSKNAdvFieldDef& Name = *Read.GetDef(1);
    EXPECT_TRUE(Name.Required);
    EXPECT_EQ(Name.Size, 40);
    EXPECT_EQ(Name.DefaultValue.AsAnsiString(), "guest");
    EXPECT_EQ(Read.GetDef(2)->DataType, aftGuid);
    // The GUID's size of 38 does not come back; it reads back as 0.
    EXPECT_EQ(Read.GetDef(2)->Size, 0);

    // All fields visible: the autoincrement and compression settings come back too.
    EngineDefsToAdvFieldDefs(Table.Fields, Table.Fields, Table.Constraints, Read);
    // Reading every field puts ID first, and its not-null constraint makes it required.
    EXPECT_TRUE(Read.GetDef(0)->Required);
    EXPECT_EQ(Read.GetDef(0)->AutoincInitialValue, 1000);
    EXPECT_TRUE(Read.GetDef(0)->AutoincCycled);
    EXPECT_EQ(Read.GetDef(3)->BLOBCompressionAlgorithm, caZLIB);
    EXPECT_EQ(Read.GetDef(3)->BLOBCompressionMode, 6);
}

TEST(EngineDefsToAdvFieldDefs, ConstraintsOnUnknownColumnsAndForeignKeysAreRefused) {
    TSKNAdvFieldDefs Written;
    FillGuestDefs(Written);
    TEngineTable Table;
    AdvFieldDefsToEngineDefs(Written, Table.Fields, Table.Indexes, false, Table.Constraints);
    GiveObjectIDs(Table);
    TSKNAdvFieldDefs Read;
    std::string Message;

    // The first constraint is ID's not-null. Pointing it at 77, an ID no field has, makes the read
    // fail with that ID in the message.
    static_cast<TSKNConstraintDefNotNull*>(Table.Constraints.GetConstraintDef(0))
        ->SetColumnObjectID(77);
    EXPECT_EQ(
        CodeOf(
            [&] { EngineDefsToAdvFieldDefs(Table.Fields, Table.Fields, Table.Constraints, Read); },
            &Message),
        ecNotNullConstraintFieldNotFound);
    EXPECT_EQ(Message, "Field #77 not found - Native error: 30032");
    // Deleting it moves the range check for Nights to position 1.
    Table.Constraints.Delete(0);

    // A negative ID is refused the same way, under the check constraint's own code.
    static_cast<TSKNConstraintDefCheck*>(Table.Constraints.GetConstraintDef(1))
        ->SetColumnObjectID(-5);
    EXPECT_EQ(
        CodeOf(
            [&] { EngineDefsToAdvFieldDefs(Table.Fields, Table.Fields, Table.Constraints, Read); },
            &Message),
        ecCheckConstraintFieldNotFound);
    EXPECT_EQ(Message, "Field #-5 not found - Native error: 30031");
    // Only Name's not-null remains after this.
    Table.Constraints.Delete(1);

    // A foreign key is a kind the read does not handle; it is refused rather than skipped.
    Table.Constraints.InternalAdd(std::make_unique<TSKNConstraintDef>(ctFK));
    EXPECT_EQ(
        CodeOf(
            [&] { EngineDefsToAdvFieldDefs(Table.Fields, Table.Fields, Table.Constraints, Read); },
            &Message),
        ecAdvFieldConstraintKindNotImplemented);
    EXPECT_EQ(Message, "Not implemented yet - Native error: 30039");
}

TEST(EngineFieldDefsToFieldDefs, SizesAndRequiredFromNotNull) {
    TSKNAdvFieldDefs Written;
    FillGuestDefs(Written);
    // A fixed-length character field, expected to become ftFixedChar.
    Written.Add("Initials", aftChar, 3, true);
    TEngineTable Table;
    AdvFieldDefsToEngineDefs(Written, Table.Fields, Table.Indexes, false, Table.Constraints);
    GiveObjectIDs(Table);

    TFieldDefs FieldDefs(nullptr);
    FieldDefs.Add("Stale", ftBoolean);
    // The stale field is replaced. Required comes from the not-null constraints, which is why
    // GiveObjectIDs runs first.
    EngineFieldDefsToFieldDefs(Table.Fields, Table.Constraints, FieldDefs);
    ASSERT_EQ(FieldDefs.Count(), 6);
    struct TExpected {
        const char* Name;
        TFieldType DataType;
        int32_t Size;
        bool Required;
    };
    // Code's size of 38 is not carried into the dataset definitions, and neither are the BLOB's
    // settings.
    const TExpected Expected[] = {
        {"ID", ftAutoInc, 0, false},  // an autoincrement is never required
        {"Name", ftString, 40, true},       {"Nights", ftInteger, 0, false},
        {"Photo", ftBlob, 0, false},        {"Code", ftGuid, 0, false},
        {"Initials", ftFixedChar, 3, true},
    };
    for (int i = 0; i < FieldDefs.Count(); ++i) {
        SCOPED_TRACE(i);
        const TFieldDef& Def = *FieldDefs[i];
        EXPECT_EQ(Def.Name(), Expected[i].Name);
        EXPECT_EQ(Def.DataType(), Expected[i].DataType);
        EXPECT_EQ(Def.Size(), Expected[i].Size);
        EXPECT_EQ(Def.Required(), Expected[i].Required);
    }
}

TEST(FieldDefConversions, DatasetAndExtendedAndEngineDefinitions) {
    // The code page decides how the non-ASCII name is stored in the engine.
    TCodePageScope CodePage("windows-1252");
    TFieldDefs FieldDefs(nullptr);
    AddRoomFields(FieldDefs);
    FieldDefs.Add("Größe", ftFloat);

    TSKNAdvFieldDefs Adv;
    // Order is kept: entry 1 is Number, and its size and required flag come across.
    FieldDefsToAdvFieldDefs(FieldDefs, Adv);
    ASSERT_EQ(Adv.Count(), 5);
    EXPECT_EQ(Adv.GetDef(1)->DataType, aftString);
    EXPECT_EQ(Adv.GetDef(1)->Size, 10);
    EXPECT_TRUE(Adv.GetDef(1)->Required);
    EXPECT_EQ(Adv.GetDef(3)->DataType, aftMemo);

    TFieldDefs Back(nullptr);
    // Converting back yields the same name, type, size and required flag for each field.
    AdvFieldDefsToFieldDefs(Adv, Back);
    ASSERT_EQ(Back.Count(), FieldDefs.Count());
    for (int i = 0; i < Back.Count(); ++i) {
        EXPECT_EQ(Back[i]->Name(), FieldDefs[i]->Name());
        EXPECT_EQ(Back[i]->DataType(), FieldDefs[i]->DataType());
        EXPECT_EQ(Back[i]->Size(), FieldDefs[i]->Size());
        EXPECT_EQ(Back[i]->Required(), FieldDefs[i]->Required());
    }

    // The engine keeps the names in the code page.
    TSKNFieldDefs Engine;
    FieldDefsToEngineFieldDefs(FieldDefs, Engine);
    ASSERT_EQ(Engine.GetCount(), 5);
    EXPECT_EQ(Engine.GetFieldDef(1)->AdvancedFieldType(), aftString);
    EXPECT_EQ(Engine.GetFieldDef(1)->FieldSize(), 10);
    // The engine holds the name in the code page's single-byte form, not in UTF-8.
    EXPECT_EQ(Engine.GetFieldDef(4)->Name(),
              "Gr\xF6\xDF"
              "e");
    TFieldDefs FromEngine(nullptr);
    // Reading back turns the name into UTF-8 again.
    EngineFieldDefsToFieldDefs(Engine, TSKNConstraintDefs(), FromEngine);
    EXPECT_EQ(FromEngine[4]->Name(), "Größe");

    // FieldDefExists folds letter case, but does not treat the double-s spelling as equal to the
    // sharp s.
    EXPECT_TRUE(FieldDefExists(FieldDefs, "GRÖSSE") == false);
    EXPECT_TRUE(FieldDefExists(FieldDefs, "GRÖßE"));
    EXPECT_TRUE(FieldDefExists(FieldDefs, "floor"));
    // Only whole names match, so a longer name is not found.
    EXPECT_FALSE(FieldDefExists(FieldDefs, "Floors"));

    // A cursor field has no engine type, so conversion raises ecPlatformFieldTypeUnknown.
    FieldDefs.Add("Cursor", ftCursor);
    EXPECT_EQ(CodeOf([&] { FieldDefsToEngineFieldDefs(FieldDefs, Engine); }),
              ecPlatformFieldTypeUnknown);
}

TEST(EngineToComponentCompression, MapsTheEnginesNumbers) {
    // Each engine algorithm maps to the component value of the same name.
    EXPECT_EQ(EngineToComponentCompression(acaNone), caNone);
    EXPECT_EQ(EngineToComponentCompression(acaZLIB), caZLIB);
    EXPECT_EQ(EngineToComponentCompression(acaBZIP), caBZIP);
    EXPECT_EQ(EngineToComponentCompression(acaPPM), caPPM);
    // A number outside the known algorithms falls back to caNone.
    EXPECT_EQ(EngineToComponentCompression(static_cast<TSKNCompressionAlgorithm>(9)), caNone);
}

TEST(SplitFieldList, CommasAndSemicolonsSeparateTrimmedNames) {
    TStringList List;
    List.Add("stale");
    // Names split on either separator and are trimmed. The empty entry between the two semicolons
    // is kept, and the list is cleared first.
    SplitFieldList(List, " Floor , Number;Notes;;ID");
    EXPECT_EQ(List.Text(), "Floor\r\nNumber\r\nNotes\r\n\r\nID\r\n");
    // An empty string gives no entries at all, not one empty name.
    SplitFieldList(List, "");
    EXPECT_EQ(List.Count(), 0);
}

// A plain copy of one index column's settings, so that whole column lists compare with ==.
struct TColumnShape {
    std::string FieldName;
    bool Descending;
    bool CaseInsensitive;
    int32_t MaxIndexedSize;
    bool operator==(const TColumnShape&) const = default;
};

std::vector<TColumnShape> Columns(const TSKNIndexDef& Def) {
    std::vector<TColumnShape> Result;
    for (int32_t i = 0; i < Def.ColumnCount(); ++i) {
        const TSKNIndexColumn& C = *Def.GetIndexColumn(i);
        Result.push_back({C.FieldName(), C.Descending(), C.CaseInsensitive(), C.MaxIndexedSize()});
    }
    return Result;
}

TEST(BuildIndexDef, OrderCaseAndSizesPerColumn) {
    TFieldDefs FieldDefs(nullptr);
    AddRoomFields(FieldDefs);
    struct TCase {
        const char* Fields;
        const char* Sizes;
        const char* CaseIns;
        const char* Desc;
        TIndexOptions Options;
        std::vector<TColumnShape> Expected;
    };
    // ixDescending with no list makes every column descending. A list makes only the columns it
    // names descending, matched regardless of case, even without the option; ixCaseInsensitive
    // works alike. Sizes go by position, and an empty or missing entry takes 20.
    const TCase Cases[] = {
        {"Floor;Number",
         "",
         "",
         "",
         {ixDescending},
         {{"Floor", true, false, 20}, {"Number", true, false, 20}}},
        {"Floor,Number",
         "",
         "",
         "number",
         {ixDescending},
         {{"Floor", false, false, 20}, {"Number", true, false, 20}}},
        {"Floor;Number",
         "",
         "",
         "Floor",
         {},
         {{"Floor", true, false, 20}, {"Number", false, false, 20}}},
        {"number;floor",
         "",
         "",
         "",
         {ixCaseInsensitive},
         {{"number", false, true, 20}, {"floor", false, true, 20}}},
        {"Number;Floor",
         "",
         "Floor",
         "",
         {ixCaseInsensitive},
         {{"Number", false, false, 20}, {"Floor", false, true, 20}}},
        {"Number;Floor;ID",
         "8;;4",
         "",
         "",
         {},
         {{"Number", false, false, 8}, {"Floor", false, false, 20}, {"ID", false, false, 4}}},
        {"Number;Floor",
         "30",
         "",
         "",
         {},
         {{"Number", false, false, 30}, {"Floor", false, false, 20}}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Fields) + " desc " + Case.Desc + " case " + Case.CaseIns);
        TSKNIndexDef Def;
        // Starting from five columns shows that BuildIndexDef resets the column count to the
        // length of the field list.
        Def.SetColumnCount(5);
        BuildIndexDef(Def, "ByRoom", Case.Fields, FieldDefs, Case.Sizes, Case.CaseIns, Case.Desc,
                      false, Case.Options);
        EXPECT_EQ(Columns(Def), Case.Expected);
    }

    TSKNIndexDef Def;
    // The eighth argument true makes the index temporary. Primary and unique come from the
    // options, and the type is a B-tree.
    BuildIndexDef(Def, "PK", "ID", FieldDefs, "", "", "", true, {ixPrimary, ixUnique});
    EXPECT_EQ(Def.Name(), "PK");
    EXPECT_EQ(Def.IndexType(), itBTree);
    EXPECT_TRUE(Def.Primary());
    EXPECT_TRUE(Def.Unique());
    EXPECT_TRUE(Def.Temporary());
}

TEST(BuildIndexDef, RefusesMissingNamesUnknownFieldsAndBadSizes) {
    TFieldDefs FieldDefs(nullptr);
    AddRoomFields(FieldDefs);
    TSKNIndexDef Def;
    // A valid definition comes first, so the test can see that refused calls leave it untouched.
    BuildIndexDef(Def, "ByFloor", "Floor", FieldDefs, "", "", "", false, {});
    std::string Message;
    auto Build = [&](const char* Name, const char* Fields, const char* Sizes) {
        return CodeOf(
            [&] { BuildIndexDef(Def, Name, Fields, FieldDefs, Sizes, "", "", false, {ixUnique}); },
            &Message);
    };
    // An empty name, an empty field list, an unknown field and a non-numeric size each have their
    // own code, and the message names the offending value.
    EXPECT_EQ(Build("", "Floor", ""), ecIndexDefNameEmpty);
    EXPECT_EQ(Message, "Invalid index name '' - Native error: 20048");
    EXPECT_EQ(Build("X", "", ""), ecIndexDefFieldsEmpty);
    EXPECT_EQ(Message, "Cannot find index field '' - Native error: 20049");
    EXPECT_EQ(Build("X", "Floor;Wing", ""), ecIndexDefFieldNotFound);
    EXPECT_EQ(Message, "Cannot find index field 'Wing' - Native error: 20050");
    EXPECT_EQ(Build("X", "Floor;Number", "8;wide"), ecMaxIndexedSizeNotNumber);
    // A bad size as the only entry, with no options, comes out as an EConvertError with its own
    // message instead of an engine code.
    EXPECT_EQ(MessageOf<EConvertError>(
                  [&] { BuildIndexDef(Def, "X", "Floor", FieldDefs, "wide", "", "", false, {}); }),
              "'wide' is not a valid integer value");
    // A refused definition is left as it was.
    EXPECT_EQ(Def.Name(), "ByFloor");
    EXPECT_FALSE(Def.Unique());
    EXPECT_EQ(Columns(Def), (std::vector<TColumnShape>{{"Floor", false, false, 20}}));
}

// A descending or case-free list that names the index's whole field list, whatever its case
// (by the locale's mapping, letters outside ASCII too) and blanks at its ends, makes the index
// wholly so; an empty, blank, partial or longer list does not.
TEST(IndexDefConversions, WholeFieldListsMakeTheWholeIndexSo) {
    struct TCase {
        const char* Fields;
        const char* List;
        bool Whole;
    };
    const TCase Cases[] = {
        {"Floor;Number", "Floor;Number", true},
        {"Floor;Number", " floor;NUMBER ", true},
        {"Floor", "", false},
        {"Floor", "   ", false},
        {"Floor", "Floor;Number", false},
        {"Floor;Number", "Floor", false},
        {"\xC3\x84rea", "\xC3\xA4REA", true},
        {"\xC3\x84rea", "Area", false},
    };
    for (const TCase& Case : Cases) {
        TSKNAdvIndexDefs Adv;
        // The same list is passed as both the descending and the case-insensitive list, so a whole
        // match sets both options at once.
        Adv.Add("ByList", Case.Fields, {}, false, Case.List, Case.List, "");
        TIndexDefs IndexDefs(nullptr);
        AdvIndexDefsToIndexDefs(Adv, IndexDefs);
        ASSERT_EQ(IndexDefs.Count(), 1);
        const TIndexOptions Expected =
            Case.Whole ? TIndexOptions{ixDescending, ixCaseInsensitive} : TIndexOptions{};
        EXPECT_TRUE(IndexDefs[0]->Options() == Expected) << Case.Fields << " / " << Case.List;
    }
}

TEST(IndexDefConversions, DatasetExtendedAndEngineDefinitions) {
    TFieldDefs FieldDefs(nullptr);
    AddRoomFields(FieldDefs);
    TSKNAdvIndexDefs Adv;
    Adv.Add("PK", "ID", {ixPrimary, ixUnique});
    // ByFloor's descending list names both fields with other case and padding. Its case list names
    // only Number, and sizes are given per column.
    Adv.Add("ByFloor", "Floor;Number", {}, false, " floor;NUMBER ", "Number", "10;12");
    Adv.Add("ByNumber", "Number", {}, false, "", " number", "");

    TIndexDefs IndexDefs(nullptr);
    AdvIndexDefsToIndexDefs(Adv, IndexDefs);
    ASSERT_EQ(IndexDefs.Count(), 3);
    EXPECT_TRUE(IndexDefs[0]->Options() == (TIndexOptions{ixPrimary, ixUnique}));
    // The whole descending list sets ixDescending, and the partial case list leaves
    // ixCaseInsensitive off. Both lists are kept as written.
    EXPECT_TRUE(IndexDefs[1]->Options() == TIndexOptions{ixDescending});
    EXPECT_EQ(IndexDefs[1]->DescFields(), " floor;NUMBER ");
    EXPECT_EQ(IndexDefs[1]->CaseInsFields(), "Number");
    // The padded, small-letter list still names ByNumber's whole field list, so ixCaseInsensitive
    // is set.
    EXPECT_TRUE(IndexDefs[2]->Options() == TIndexOptions{ixCaseInsensitive});

    TSKNAdvIndexDefs FromDataset;
    // Back from the dataset form, fields and case list return, max sizes come back empty and
    // nothing is temporary.
    IndexDefsToAdvIndexDefs(IndexDefs, FromDataset);
    ASSERT_EQ(FromDataset.Count(), 3);
    EXPECT_EQ(FromDataset.GetDef(1)->Fields, "Floor;Number");
    EXPECT_EQ(FromDataset.GetDef(1)->CaseInsFields, "Number");
    EXPECT_EQ(FromDataset.GetDef(1)->MaxIndexedSizes, "");
    EXPECT_FALSE(FromDataset.GetDef(1)->Temporary);

    TSKNIndexDefs Engine;
    AdvIndexDefsToEngineIndexDefs(Adv, Engine, FieldDefs);
    ASSERT_EQ(Engine.GetCount(), 3);
    // The engine form resolves the lists per column: both columns descending, only Number
    // case-insensitive, sizes 10 and 12.
    EXPECT_EQ(Columns(*Engine.GetIndexDef(1)),
              (std::vector<TColumnShape>{{"Floor", true, false, 10}, {"Number", true, true, 12}}));
    // Set by hand so that Temporary can be seen to read back.
    Engine.GetIndexDef(2)->SetTemporary(true);

    TSKNAdvIndexDefs Read;
    // Reading back rebuilds the descending list from the columns, in the field list's spelling,
    // with ixDescending left off. ByNumber's size, never given, reads as 20.
    EngineIndexDefsToAdvIndexDefs(Engine, Read);
    ASSERT_EQ(Names(Read), (std::vector<std::string>{"PK", "ByFloor", "ByNumber"}));
    EXPECT_TRUE(Read.GetDef(0)->Options == (TIndexOptions{ixPrimary, ixUnique}));
    const TSKNAdvIndexDef& ByFloor = *Read.GetDef(1);
    EXPECT_EQ(ByFloor.Fields, "Floor;Number");
    EXPECT_EQ(ByFloor.DescFields, "Floor;Number");
    EXPECT_EQ(ByFloor.CaseInsFields, "Number");
    EXPECT_EQ(ByFloor.MaxIndexedSizes, "10;12");
    EXPECT_TRUE(ByFloor.Options.Empty());
    EXPECT_TRUE(Read.GetDef(2)->Temporary);
    EXPECT_EQ(Read.GetDef(2)->MaxIndexedSizes, "20");
}

}  // namespace
