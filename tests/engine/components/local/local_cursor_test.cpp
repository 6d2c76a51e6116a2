// The local cursor over the tables of the memory and temporary databases: creating, replacing,
// emptying, renaming and deleting tables, opening (also at design time and on a table object),
// the record layout, browsing in physical and index order with record numbers, indexes added
// over stored records, the order of two records, field copying, and closing BLOB streams.

#include "engine/components/local/local_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/local/local_blob_stream.h"
#include "engine/components/local/local_session.h"
#include "engine/storage/core/base_session.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/core/record_buffer.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/tables/field_manager.h"
#include "engine/storage/tables/table_data.h"
#include "engine_databases.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "temp_dir.h"
#include "test_index_defs.h"
#include "test_session.h"

namespace {

using IDs = std::vector<int32_t>;

// One column for MakeFields to create, in order; Size is passed on with the type and is only set
// for the string columns here, so other types get zero.
struct TFieldSpec {
    std::string Name;
    TSKNAdvancedFieldType Type;
    int32_t Size = 0;
};

// ID is field 0 and NAME field 1, the order that Insert and CurrentID write and read by number;
// NAME holds 20 characters, which the layout test counts as 21 bytes.
const std::vector<TFieldSpec> PeopleFields = {{"ID", aftInteger}, {"NAME", aftString, 20}};

// Adds each spec as a created field in the order given and computes the offsets only once all of
// them are in, so every offset accounts for the fields before it; the caller owns the result.
std::unique_ptr<TSKNFieldDefs> MakeFields(const std::vector<TFieldSpec>& Specs) {
    auto Defs = std::make_unique<TSKNFieldDefs>();
    for (const TFieldSpec& Spec : Specs) {
        TSKNFieldDef* Def = Defs->AddCreated();
        Def->SetName(Spec.Name);
        Def->SetFieldDefDataType(Spec.Type, Spec.Size);
    }
    // Leaving this out would leave the definitions without the offsets the layout checks expect,
    // such as ID at 1 and NAME 4 bytes behind it.
    Defs->RecalcFieldOffsets();
    return Defs;
}

// Turns the engine's design-time mode on for a scope.
struct TDesignTimeScope {
    // Keeps the global flag's value on entry and puts it back in the destructor, so it is restored
    // even when an expectation throws out of the scope and later tests do not run in design time.
    TDesignTimeScope() : Saved(DesignTimeMode) { DesignTimeMode = true; }
    ~TDesignTimeScope() { DesignTimeMode = Saved; }
    bool Saved;
};

// A session of "MEMORY" (or "TEMP") and cursors over its tables; rows go in through the table
// object with the cursor as the cursor.
class LocalCursor : public ::testing::Test {
protected:
    // Every test starts with a connected session of the memory database; Databases is declared
    // before Memory, so it is built first and destroyed after the session.
    void SetUp() override { Memory = Connect("MEMORY"); }

    // The caller owns the session and must keep it alive while any cursor made on it is in use.
    std::unique_ptr<TSKNLocalSession> Connect(const std::string& DatabaseName) {
        auto Session = std::make_unique<TSKNLocalSession>();
        Session->SetDatabaseName(DatabaseName);
        Session->SetConnected(true);
        return Session;
    }

    // Every cursor made here is in memory with temp files disabled, also for the temporary and
    // file databases; the file test turns SetInMemory back off for its maintenance cursors.
    // Without a session the fixture's memory session is used.
    std::unique_ptr<TSKNLocalCursor> NewCursor(const std::string& TableName,
                                               TSKNBaseSession* Session = nullptr) {
        auto Cursor = std::make_unique<TSKNLocalCursor>();
        Cursor->SetSession(Session ? Session : Memory.get());
        Cursor->SetTableName(TableName);
        Cursor->SetInMemory(true);
        Cursor->SetDisableTempFiles(true);
        return Cursor;
    }

    // Creates the table through a maintenance cursor.
    void Create(const std::string& TableName, const std::vector<TFieldSpec>& Fields = PeopleFields,
                const std::vector<std::pair<std::string, std::vector<std::string>>>& Indexes = {},
                TSKNBaseSession* Session = nullptr) {
        // Index definitions are built from the name and column pairs, one InternalAdd each, before
        // the maintenance cursor creates the table.
        auto Defs = MakeFields(Fields);
        TSKNIndexDefs IndexDefs;
        for (const auto& [Name, Columns] : Indexes)
            IndexDefs.InternalAdd(MakeIndexDef(Name, Columns));
        TSKNConstraintDefs Constraints;
        // The maintenance cursor is a temporary that dies at the end of this statement, so no
        // cursor stays attached to the new table; the file test checks that this leaves no table
        // object behind.
        NewCursor(TableName, Session)->CreateTable(Defs.get(), &IndexDefs, &Constraints);
    }

    // An opened, laid-out browsing cursor with a current record buffer of its own.
    std::unique_ptr<TSKNLocalCursor> Open(const std::string& TableName,
                                          TSKNBaseSession* Session = nullptr) {
        // The order matters: the table must be open before InternalInitFieldDefs lays out the
        // record, and RecordBufferSize is only meaningful after that layout.
        auto Cursor = NewCursor(TableName, Session);
        Cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        Cursor->InternalInitFieldDefs();
        // The zeroed buffer lives in the fixture, so it outlives the cursor; growing Buffers moves
        // the inner vectors without moving their storage, so the pointer handed to the cursor
        // stays valid.
        Buffers.emplace_back(static_cast<size_t>(Cursor->RecordBufferSize()), 0);
        Cursor->SetCurrentRecordBuffer(Buffers.back().data());
        return Cursor;
    }

    // Stores a row (ID, NAME; an empty name is null) and answers its record ID.
    TSKNPageItemID Insert(TSKNLocalCursor& Cursor, int32_t ID, const std::string& Name) {
        // The row is built in a buffer of its own, so the cursor's browsing buffer keeps its
        // record; passing true to InternalInitRecord marks every field null and zeroes the values,
        // as the layout test shows.
        std::vector<uint8_t> Row(static_cast<size_t>(Cursor.RecordBufferSize()), 0);
        Cursor.InternalInitRecord(Row.data(), true);
        TSKNVariant Number;
        Number.SetAsInteger(ID);
        Cursor.SetFieldValue(Number, 0, true, Row.data());
        TSKNVariant Text;
        Text.SetAsAnsiString(Name);
        Cursor.SetFieldValue(Text, 1, true, Row.data());
        // InsertRecord reads the row through the cursor's current buffer, so that buffer is
        // swapped for the row and put back afterwards; the answer is CurrentRecordID as the insert
        // leaves it.
        uint8_t* Current = Cursor.CurrentRecordBuffer();
        Cursor.SetCurrentRecordBuffer(Row.data());
        // InsertRecord is handed the cursor through a named pointer of the base cursor type.
        TSKNCursor* Inserting = &Cursor;
        EXPECT_TRUE(Cursor.TableData()->InsertRecord(Inserting));
        Cursor.SetCurrentRecordBuffer(Current);
        return Cursor.CurrentRecordID;
    }

    // Reads field 0, the ID in every table these tests browse, from the current record.
    static int32_t CurrentID(TSKNLocalCursor& Cursor) {
        TSKNVariant Value;
        Cursor.GetFieldValue(Value, 0, true);
        return Value.AsInteger();
    }

    // The IDs of the cursor's whole view, walked one way.
    static IDs Walk(TSKNLocalCursor& Cursor, bool Forward = true) {
        // InternalFirst and InternalLast place the cursor outside the records, so the first
        // grmNext or grmPrior fetch yields the first or last record; this is why the record number
        // right after InternalFirst is -1.
        if (Forward)
            Cursor.InternalFirst();
        else
            Cursor.InternalLast();
        IDs Read;
        // The cap of 1000 IDs stops the loop if navigation never reports an end; no table here has
        // more than four records.
        while (Cursor.GetRecordBuffer(Forward ? grmNext : grmPrior) == grrOK && Read.size() < 1000)
            Read.push_back(CurrentID(Cursor));
        return Read;
    }

    // Looks only in the fixture's memory database; tables of the temporary and file databases are
    // checked through their own sessions.
    bool Exists(const std::string& TableName) {
        return Memory->DatabaseData()->TableExists(TableName);
    }

    // Gives the tests direct access to the memory database's table objects through Memory(), next
    // to the cursors.
    TEngineDatabases Databases;
    std::unique_ptr<TSKNLocalSession> Memory;
    // Record buffers handed out by Open, one per opened cursor.
    std::vector<std::vector<uint8_t>> Buffers;
};

// Records are inserted as IDs 3, 1, 4, 2, which is also the physical order; ByName orders alice,
// bob, carol, dave, giving IDs 1 to 4. The cursor is opened as "People" although the table was
// created as "PEOPLE".
TEST_F(LocalCursor, BrowsesInPhysicalAndIndexOrderWithRecordNumbers) {
    Create("PEOPLE", PeopleFields, {{"ByName", {"NAME"}}});
    auto Cursor = Open("People");
    for (const auto& [ID, Name] : std::vector<std::pair<int32_t, std::string>>{
             {3, "carol"}, {1, "alice"}, {4, "dave"}, {2, "bob"}})
        Insert(*Cursor, ID, Name);

    EXPECT_EQ(Cursor->GetRecordCount(), 4);
    EXPECT_EQ(Walk(*Cursor), (IDs{3, 1, 4, 2}));
    EXPECT_EQ(Walk(*Cursor, false), (IDs{2, 4, 1, 3}));
    // SetRecNo only positions; the grmCurrent fetch loads the record, here the third in physical
    // order, ID 4.
    Cursor->SetRecNo(3);
    ASSERT_EQ(Cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(CurrentID(*Cursor), 4);
    EXPECT_EQ(Cursor->GetRecNo(), 3);

    // The index was created as "ByName" and is chosen here in capitals; a found index gives an ID
    // other than -1.
    Cursor->SetIndexName("BYNAME");
    ASSERT_NE(Cursor->IndexID(), -1);
    EXPECT_EQ(Walk(*Cursor), (IDs{1, 2, 3, 4}));
    EXPECT_EQ(Walk(*Cursor, false), (IDs{4, 3, 2, 1}));
    // In name order record 2 is bob, ID 2, and the next one is carol, record 3.
    Cursor->SetRecNo(2);
    ASSERT_EQ(Cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(CurrentID(*Cursor), 2);
    EXPECT_EQ(Cursor->GetRecNo(), 2);
    ASSERT_EQ(Cursor->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(Cursor->GetRecNo(), 3);
    TSKNVariant Name;
    Cursor->GetFieldValue(Name, 1, false);
    EXPECT_EQ(Name.AsAnsiString(), "carol");
    // Before the first record there is no record number.
    Cursor->InternalFirst();
    EXPECT_EQ(Cursor->GetRecNo(), -1);
}

// The autoincrement ID field gets its remembered last value from session objects keyed by the
// field's object ID.
TEST_F(LocalCursor, CreatingReplacesTheTableAndForgetsRememberedAutoincValues) {
    Create("PEOPLE", {{"ID", aftAutoInc}, {"NAME", aftString, 20}});
    {
        auto Cursor = Open("PEOPLE");
        Insert(*Cursor, 1, "alice");
        Insert(*Cursor, 2, "bob");
    }
    const int32_t OldFieldID = Databases.Memory()
                                   ->FindTableDataByName("PEOPLE")
                                   ->FieldManager()
                                   ->FieldDefs()
                                   .GetFieldDef(0)
                                   ->ObjectID();
    // Stores 41 as the last value of the table's autoincrement field, which a newly opened cursor
    // then reports for field 0.
    Memory->SetObject(std::make_unique<TSKNSessionNamedObjectSequenceValue>(OldFieldID, 41));
    // A session object under an ID no field of this table has; replacing the table must leave it
    // alone.
    Memory->SetObject(std::make_unique<TSKNSessionNamedObjectSequenceValue>(999999, 7));
    EXPECT_EQ(Open("PEOPLE")->LastAutoincValue(0), 41);

    // Creating "people" replaces the existing "PEOPLE": the session object of the old field goes,
    // the new table has only CODE and no records, and the database holds a single table object.
    Create("people", {{"CODE", aftString, 10}});
    EXPECT_EQ(Memory->GetObjectByID(OldFieldID), nullptr);
    EXPECT_NE(Memory->GetObjectByID(999999), nullptr);
    auto Cursor = Open("PEOPLE");
    EXPECT_EQ(Cursor->GetRecordCount(), 0);
    ASSERT_EQ(Cursor->FieldDefs()->GetCount(), 1);
    EXPECT_EQ(Cursor->FieldDefs()->GetFieldDef(0)->Name(), "CODE");
    EXPECT_EQ(Databases.Memory()->TableDataCount(), 1);
}

// Emptying keeps the table but leaves the maintenance cursor without a table object, and a cursor
// opened afterwards counts no records.
TEST_F(LocalCursor, EmptiesAndDeletesTablesAndNamesMissingOnes) {
    Create("PEOPLE");
    {
        auto Cursor = Open("PEOPLE");
        Insert(*Cursor, 1, "alice");
    }
    // The same maintenance cursor is used for emptying and for both delete attempts, which shows
    // it holds no table object in between.
    auto Maintenance = NewCursor("PEOPLE");
    Maintenance->EmptyTable();
    EXPECT_EQ(Maintenance->TableData(), nullptr);
    EXPECT_EQ(Open("PEOPLE")->GetRecordCount(), 0);

    // A table open elsewhere is not deleted, and the failed delete leaves nothing attached.
    {
        auto Browsing = Open("PEOPLE");
        // CodeOf yields the error code that is compared; given a string it also fills the message
        // checked after it.
        EXPECT_EQ(CodeOf([&] { Maintenance->DeleteTable(); }), ecDeletedTableOpen);
        EXPECT_EQ(Maintenance->TableData(), nullptr);
        EXPECT_TRUE(Exists("PEOPLE"));
    }
    // Once the browsing cursor is gone at the end of the block, deleting succeeds.
    Maintenance->DeleteTable();
    EXPECT_FALSE(Exists("PEOPLE"));
    EXPECT_EQ(Maintenance->TableData(), nullptr);

    // One operation on the now deleted table, with the code and the start of the message it must
    // fail with.
    struct TCase {
        const char* Operation;
        std::function<void(TSKNLocalCursor&)> Run;
        int32_t Code;
        std::string Message;
    };
    // Each case runs on a fresh cursor, and every failure must leave that cursor with no table
    // object and not open.
    for (const TCase& Case : std::vector<TCase>{
             {"delete", [](TSKNLocalCursor& C) { C.DeleteTable(); }, 20132,
              "Table 'PEOPLE' not found"},
             {"empty", [](TSKNLocalCursor& C) { C.EmptyTable(); }, 20133,
              "Table 'PEOPLE' not found"},
             {"rename", [](TSKNLocalCursor& C) { C.RenameTable("OTHER"); }, 20134,
              "Table 'PEOPLE' not found"},
             {"open", [](TSKNLocalCursor& C) { C.OpenTableByFieldDefs(nullptr, nullptr, nullptr); },
              10028, "Table not found, table name = PEOPLE"}}) {
        auto Cursor = NewCursor("PEOPLE");
        std::string Message;
        EXPECT_EQ(CodeOf([&] { Case.Run(*Cursor); }, &Message), Case.Code) << Case.Operation;
        // rfind from position 0 equals 0 only when the message starts with the expected text, so
        // more detail may follow it.
        EXPECT_EQ(Message.rfind(Case.Message, 0), 0u) << Message;
        EXPECT_EQ(Cursor->TableData(), nullptr) << Case.Operation;
        EXPECT_FALSE(Cursor->IsOpen()) << Case.Operation;
    }
}

// Renaming fails into the same name and into another existing name, whose lookup ignores letter
// case; the message quotes the name as requested.
TEST_F(LocalCursor, RenamesTablesAllowingOnlyALetterCaseChangeOfTheSameName) {
    Create("PEOPLE");
    Create("ROOMS");
    auto Cursor = NewCursor("PEOPLE");
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Cursor->RenameTable("PEOPLE"); }, &Message), ecLocalRenameIntoItself);
    EXPECT_EQ(Message.rfind("Cannot rename table 'PEOPLE' into itself", 0), 0u) << Message;
    EXPECT_EQ(CodeOf([&] { Cursor->RenameTable("rooms"); }, &Message), ecLocalRenameTargetExists);
    EXPECT_EQ(Message.rfind("Table rooms already exists", 0), 0u) << Message;
    // After both failures the cursor keeps its old name.
    EXPECT_EQ(Cursor->TableName(), "PEOPLE");

    // Only the letter case changes: the table is still found as "PEOPLE" and now stores the name
    // as "People".
    Cursor->RenameTable("People");
    EXPECT_EQ(Cursor->TableName(), "People");
    EXPECT_EQ(Databases.Memory()->FindTableDataByName("PEOPLE")->TableName(), "People");
    // A real rename removes the old name and leaves the cursor named after the new one, with no
    // table object attached.
    Cursor->RenameTable("GUESTS");
    EXPECT_EQ(Cursor->TableName(), "GUESTS");
    EXPECT_FALSE(Exists("People"));
    EXPECT_TRUE(Exists("GUESTS"));
    EXPECT_EQ(Cursor->TableData(), nullptr);
    // An open table is not renamed.
    auto Browsing = Open("ROOMS");
    // While ROOMS is open in the browsing cursor, another cursor may not rename it.
    EXPECT_EQ(CodeOf([&] { NewCursor("ROOMS")->RenameTable("HALLS"); }), ecRenamedTableOpen);
    EXPECT_TRUE(Exists("ROOMS"));
}

// In design mode, opening a missing memory table creates it from the given field and index
// definitions.
TEST_F(LocalCursor, DesignModeCreatesAMissingMemoryTableWhichDiesWithItsCursor) {
    auto Fields = MakeFields(PeopleFields);
    TSKNIndexDefs Indexes;
    Indexes.InternalAdd(MakeIndexDef("ByID", {"ID"}));
    auto Cursor = NewCursor("SCRATCH");
    Cursor->SetIsDesignMode(true);
    Cursor->OpenTableByFieldDefs(Fields.get(), &Indexes, nullptr);
    Cursor->InternalInitFieldDefs();
    EXPECT_TRUE(Exists("SCRATCH"));
    EXPECT_TRUE(Cursor->IsOpen());
    EXPECT_EQ(Cursor->FieldDefs()->GetCount(), 2);
    EXPECT_EQ(Cursor->IndexDefs()->GetCount(), 1);
    // Closing the cursor that created the table deletes it and drops the cursor's field
    // definitions and record bitmap.
    Cursor->CloseTable();
    EXPECT_FALSE(Exists("SCRATCH"));
    EXPECT_TRUE(Cursor->IsOpen());
    EXPECT_EQ(Cursor->FieldDefs(), nullptr);
    EXPECT_EQ(Cursor->RecordBitmap(), nullptr);

    // A table a design-time cursor creates stays: only an opened cursor takes its table along.
    auto Maintenance = NewCursor("KEPT");
    Maintenance->SetIsDesignMode(true);
    Maintenance->CreateTable(Fields.get(), nullptr, nullptr);
    EXPECT_TRUE(Exists("KEPT"));
    auto Designer = NewCursor("KEPT");
    Designer->SetIsDesignMode(true);
    Designer->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    Designer.reset();
    EXPECT_FALSE(Exists("KEPT"));
}

// Only design time lets a memory table be created without fields; the scope ends design time
// before PEOPLE is created.
TEST_F(LocalCursor, RecordLayoutFollowsTheFieldsAndATableWithoutFieldsHasSeven) {
    {
        TDesignTimeScope DesignTime;
        NewCursor("EMPTY")->CreateTable(nullptr, nullptr, nullptr);
        auto Cursor = Open("EMPTY");
        // With no fields there is no bitmap byte and no value, so offsets start at 0; the record
        // is the 7 bytes behind the bookmark offset and the key buffer 6 of them.
        EXPECT_EQ(Cursor->FieldValuesOffset(), 0);
        EXPECT_EQ(Cursor->BookmarkOffset(), 0);
        EXPECT_EQ(Cursor->KeyBufferSize(), 6);
        EXPECT_EQ(Cursor->RecordSize(), 7);
        EXPECT_EQ(Cursor->RecordBufferSize(), 7);
        EXPECT_EQ(Cursor->CalculatedFieldsOffset(), 7);
    }
    // One bitmap byte, a 4-byte integer and a 21-byte text: the identifier lies behind them.
    Create("PEOPLE");
    auto Cursor = Open("PEOPLE");
    EXPECT_EQ(Cursor->FieldValuesOffset(), 1);
    EXPECT_EQ(Cursor->BookmarkOffset(), 1 + 4 + 21);
    EXPECT_EQ(Cursor->KeyOffset(), 26);
    EXPECT_EQ(Cursor->KeyBufferSize(), 32);
    EXPECT_EQ(Cursor->RecordSize(), 33);
    ASSERT_EQ(Cursor->VisibleFieldDefs()->GetCount(), 2);
    // Visible field 1 refers back to table field 1, NAME.
    EXPECT_EQ(Cursor->VisibleFieldDefs()->GetFieldDef(1)->FieldNoReference(), 1);
    // A new record is all nulls and zeros.
    std::vector<uint8_t> Row(33, 0x5A);
    Cursor->InternalInitRecord(Row.data(), true);
    EXPECT_EQ(Row[0], 0xFF);
    for (size_t i = 1; i < 26; ++i) EXPECT_EQ(Row[i], 0) << i;
}

// The failed create must leave no table object, and the same name must be creatable afterwards.
TEST_F(LocalCursor, AFailedCreateLeavesNoHalfMadeTable) {
    // A memory table needs fields outside design time.
    EXPECT_EQ(CodeOf([&] { NewCursor("BROKEN")->CreateTable(nullptr, nullptr, nullptr); }),
              ecMemoryTableWithoutFields);
    EXPECT_FALSE(Exists("BROKEN"));
    EXPECT_EQ(Databases.Memory()->TableDataCount(), 0);
    Create("BROKEN");
    EXPECT_TRUE(Exists("BROKEN"));
}

// Descending by name gives zoe, mia, kim, abe, that is IDs 3, 1, 4, 2, instead of the insertion
// order 1 to 4.
TEST_F(LocalCursor, IndexesAddedOverStoredRecordsOrderTheBrowsing) {
    Create("PEOPLE");
    auto Cursor = Open("PEOPLE");
    for (const auto& [ID, Name] : std::vector<std::pair<int32_t, std::string>>{
             {1, "mia"}, {2, "abe"}, {3, "zoe"}, {4, "kim"}})
        Insert(*Cursor, ID, Name);

    auto ByNameDown = MakeIndexDef("ByNameDown", {"NAME"});
    ByNameDown->GetIndexColumn(0)->SetDescending(true);
    // The second index has the same name in other letter case and another column, and is still
    // refused.
    Cursor->AddIndex(ByNameDown.get());
    EXPECT_EQ(CodeOf([&] { Cursor->AddIndex(MakeIndexDef("BYNAMEDOWN", {"ID"}).get()); }),
              ecLocalAddedIndexExists);
    Cursor->SetIndexName("ByNameDown");
    EXPECT_EQ(Walk(*Cursor), (IDs{3, 1, 4, 2}));
    // A second cursor sees the index too.
    auto Other = Open("PEOPLE");
    ASSERT_NE(Other->IndexDefs()->GetIndexDefByName("ByNameDown"), nullptr);

    // Parallel lists with one entry per index column: the field name, its order and an empty case
    // setting.
    TStringList Names, Orders, Cases;
    Names.Add("ID");
    Orders.Add("ASC");
    Cases.Add("");
    EXPECT_FALSE(Cursor->IndexExists(Names, Orders, Cases));
    bool IsCreated = false;
    // FindOrCreateIndex answers the name of the index it created for ID ascending; asked again it
    // finds that index and sets IsCreated to false.
    const std::string ByID = Cursor->FindOrCreateIndex(Names, Orders, Cases, IsCreated);
    EXPECT_TRUE(IsCreated);
    ASSERT_NE(Cursor->IndexDefs()->GetIndexDefByName(ByID), nullptr);
    EXPECT_TRUE(Cursor->IndexExists(Names, Orders, Cases));
    EXPECT_EQ(Cursor->FindOrCreateIndex(Names, Orders, Cases, IsCreated), ByID);
    EXPECT_FALSE(IsCreated);

    // Deleting an index name that does not exist fails with its own code.
    EXPECT_EQ(CodeOf([&] { Cursor->DeleteIndex("NoSuchIndex"); }), ecLocalDeletedIndexNotFound);
    // Dropping the index the cursor is ordered by leaves it in physical order.
    Cursor->DeleteIndex("bynamedown");
    EXPECT_EQ(Cursor->IndexID(), -1);
    EXPECT_EQ(Cursor->IndexName(), "");
    EXPECT_EQ(Walk(*Cursor), (IDs{1, 2, 3, 4}));
    // The other cursor, asked through GetIndexDefs, no longer has the index either.
    EXPECT_EQ(Other->GetIndexDefs()->GetIndexDefByName("ByNameDown"), nullptr);
    // Removes the generated ID index, the last one left.
    Cursor->DeleteAllIndexes();
    EXPECT_EQ(Cursor->IndexDefs()->GetCount(), 0);
}

// ApplyProjection lets the alias GUEST stand for NAME, so asking for an index on GUEST finds
// ByName and rewrites the list entry to the field's own name.
TEST_F(LocalCursor, ProjectionAliasesStandForTheirFieldsAndFieldsAreRenamedInTheTable) {
    Create("PEOPLE", PeopleFields, {{"ByName", {"NAME"}}});
    auto Cursor = Open("PEOPLE");
    TStringList Fields, Aliases;
    Fields.Add("NAME");
    Aliases.Add("GUEST");
    Cursor->ApplyProjection(Fields, Aliases);
    TStringList Names, Orders, Cases;
    Names.Add("GUEST");
    Orders.Add("ASC");
    Cases.Add("");
    EXPECT_TRUE(Cursor->IndexExists(Names, Orders, Cases));
    EXPECT_EQ(Names.Strings(0), "NAME");

    // Fields are renamed in the table, and its indexes follow.
    Cursor->RenameField("name", "GUEST");
    EXPECT_EQ(CodeOf([&] { Cursor->RenameField("NAME", "OTHER"); }), ecTableFieldNotFound);
    // A freshly opened cursor sees the new field name, and ByName's column follows it.
    auto Reopened = Open("PEOPLE");
    EXPECT_EQ(Reopened->FieldDefs()->GetFieldDef(1)->Name(), "GUEST");
    EXPECT_EQ(Reopened->IndexDefs()->GetIndexDefByName("ByName")->GetIndexColumn(0)->FieldName(),
              "GUEST");
}

// An open cursor asked for its definitions again keeps its copy while the table's definitions
// are unchanged, and copies them anew after any change, whoever made it: it then shows what a
// cursor opened afresh shows.
TEST_F(LocalCursor, DefinitionsAskedForAgainFollowTheTablesChangesAndOnlyThem) {
    // Sums up a cursor's layout as each field's name, size and offset plus the buffer size,
    // bookmark offset and visible count, so a kept copy and a fresh cursor can be compared as
    // text.
    const auto Shape = [](TSKNLocalCursor& Cursor) {
        std::string Text;
        const TSKNFieldDefs& Defs = *Cursor.FieldDefs();
        for (int32_t i = 0; i < Defs.GetCount(); ++i) {
            const TSKNFieldDef& Def = *Defs.GetFieldDef(i);
            Text += Def.Name() + ":" + std::to_string(Def.FieldSize()) + "@" +
                    std::to_string(Def.MemoryOffset()) + " ";
        }
        return Text + "record " + std::to_string(Cursor.RecordBufferSize()) + " bookmark " +
               std::to_string(Cursor.BookmarkOffset()) + " visible " +
               std::to_string(Cursor.VisibleFieldDefs()->GetCount());
    };
    // Reaches the table's field manager directly, outside any cursor, looking the table up each
    // time it is called.
    const auto Manager = [&] {
        return Databases.Memory()->FindTableDataByName("PEOPLE")->FieldManager();
    };
    struct TCase {
        const char* What;
        std::function<void()> Change;
        bool Copied;
    };
    // The cases run in order on one table and build on each other: NAME becomes GUEST, then is
    // widened to 40, and the final check looks for GUEST:40.
    const TCase Cases[] = {
        {"nothing changed", [] {}, false},
        {"a field renamed through another cursor",
         [&] { Open("PEOPLE")->RenameField("NAME", "GUEST"); }, true},
        {"a field widened",
         [&] {
             // Widening changes the definitions in place, and the offsets are recomputed so the
             // bookmark and buffer size move with it.
             Manager()->ChangeFieldDefs().GetFieldDef(1)->SetFieldDefDataType(aftString, 40);
             Manager()->RecalcFieldOffsets();
         },
         true},
        {"the offsets recomputed alone", [&] { Manager()->RecalcFieldOffsets(); }, true},
        {"nothing changed again", [] {}, false},
    };
    Create("PEOPLE");
    auto Cursor = Open("PEOPLE");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        // A definitions pointer different after InternalInitFieldDefs means the cursor made a
        // fresh copy; the same one means it kept its copy.
        const TSKNFieldDefs* Before = Cursor->FieldDefs();
        Case.Change();
        Cursor->InternalInitFieldDefs();
        EXPECT_EQ(Cursor->FieldDefs() != Before, Case.Copied);
        EXPECT_EQ(Shape(*Cursor), Shape(*Open("PEOPLE")));
    }
    EXPECT_NE(Shape(*Cursor).find("GUEST:40@"), std::string::npos) << Shape(*Cursor);
}

// X1 and X2 share the name "x" around A with "a"; physically they follow insertion order X1, A,
// X2, and by name A comes first and the two x records fall back to their identifiers.
TEST_F(LocalCursor, ComparesRecordsByIndexKeyThenByRecordIdentifier) {
    Create("PEOPLE", PeopleFields, {{"ByName", {"NAME"}}});
    auto Cursor = Open("PEOPLE");
    const TSKNPageItemID X1 = Insert(*Cursor, 1, "x");
    const TSKNPageItemID A = Insert(*Cursor, 2, "a");
    const TSKNPageItemID X2 = Insert(*Cursor, 3, "x");
    // An identifier on a page no record was stored on: physically it sorts after X1, while by name
    // it sorts before X1.
    const TSKNPageItemID Missing{500, 0};

    struct TCase {
        TSKNPageItemID Left, Right;
        int32_t Physical, ByName;
    };
    const std::vector<TCase> Cases = {
        {X1, A, -1, 1},       {A, X1, 1, -1},
        {X1, X2, -1, -1},     {X2, X1, 1, 1},
        {A, A, 0, 0},         {TSKNPageItemID{0, 2}, TSKNPageItemID{0, 1}, 1, 1},
        {Missing, X1, 1, -1}, {X1, Missing, -1, 1}};
    // A current record is set first so that, after each loop, the comparisons can be shown to
    // leave the position and buffer as they were.
    Cursor->SetRecNo(2);
    const TSKNPageItemID Here = Cursor->CurrentRecordID;
    uint8_t* Buffer = Cursor->CurrentRecordBuffer();
    for (bool Indexed : {false, true}) {
        // An empty index name returns the cursor to physical order.
        Cursor->SetIndexName(Indexed ? "ByName" : "");
        for (const TCase& Case : Cases)
            EXPECT_EQ(Cursor->CompareRecordsOrder(Case.Left, Case.Right),
                      Indexed ? Case.ByName : Case.Physical)
                << Indexed << " " << Case.Left.PageNo << "." << Case.Left.PageItemNo << " vs "
                << Case.Right.PageNo << "." << Case.Right.PageItemNo;
        EXPECT_EQ(Cursor->CurrentRecordID, Here);
        EXPECT_EQ(Cursor->CurrentRecordBuffer(), Buffer);
    }
}

// Field numbers count from 0: source ID, NAME, CODE, DATA and destination ID, NAME, NUM, TEXT,
// DATA.
TEST_F(LocalCursor, CopiesFieldValuesAsNullsBytesConversionsAndBLOBs) {
    Create(
        "SRC",
        {{"ID", aftInteger}, {"NAME", aftString, 20}, {"CODE", aftString, 10}, {"DATA", aftBlob}});
    Create("DST", {{"ID", aftInteger},
                   {"NAME", aftString, 20},
                   {"NUM", aftInteger},
                   {"TEXT", aftString, 10},
                   {"DATA", aftBlob}});
    auto Source = Open("SRC");
    auto Dest = Open("DST");
    uint8_t* Row = Source->CurrentRecordBuffer();
    Source->InternalInitRecord(Row, true);
    TSKNVariant Number, Name, Code;
    Number.SetAsInteger(42);
    Source->SetFieldValue(Number, 0, true);
    Name.SetAsAnsiString("alice");
    Source->SetFieldValue(Name, 1, true);
    Code.SetAsAnsiString("17");
    Source->SetFieldValue(Code, 2, true);
    Dest->InternalInitRecord(Dest->CurrentRecordBuffer(), true);

    auto DestText = [&](int32_t FieldNo) {
        TSKNVariant Read;
        Dest->GetFieldValue(Read, FieldNo, true);
        return Read.IsNull() ? std::string("<null>") : Read.AsAnsiString();
    };
    // The calls pass the source field number, a flag, the destination field number and the
    // destination cursor; NAME goes to NAME unchanged.
    Source->CopyFieldValue(1, false, 1, Dest.get());
    EXPECT_EQ(DestText(1), "alice");
    // Values are converted between types: integer 42 into the TEXT string becomes "42" and the
    // string "17" into the NUM integer becomes 17.
    Source->CopyFieldValue(0, true, 3, Dest.get());
    EXPECT_EQ(DestText(3), "42");
    Source->CopyFieldValue(2, false, 2, Dest.get());
    TSKNVariant Copied;
    Dest->GetFieldValue(Copied, 2, true);
    EXPECT_EQ(Copied.AsInteger(), 17);
    // A null source makes the destination null.
    Name.SetNull(bftVarchar);
    Source->SetFieldValue(Name, 1, true);
    Source->CopyFieldValue(1, true, 1, Dest.get());
    EXPECT_EQ(DestText(1), "<null>");

    // Field 4 does not exist in the source, which has fields 0 to 3, and field 5 does not exist in
    // the destination, which has 0 to 4; each side fails with its own code.
    EXPECT_EQ(CodeOf([&] { Source->CopyFieldValue(4, true, 0, Dest.get()); }),
              ecLocalCopySourceFieldNoInvalid);
    EXPECT_EQ(CodeOf([&] { Source->CopyFieldValue(0, true, 5, Dest.get()); }),
              ecLocalCopyDestFieldNoInvalid);

    // A BLOB value is copied through the table objects into a block of the destination's own.
    {
        // The stream is marked modified before WriteBLOBFieldToRecordBuffer stores its text in the
        // source record, so DATA has a value to copy.
        std::unique_ptr<TSKNStream> Stream(
            Source->TableData()->InternalCreateBlobStream(Source.get(), true, 3, bomWrite));
        Stream->WriteBuffer("hello blob", 10);
        Stream->SetModified(true);
        Source->TableData()->WriteBLOBFieldToRecordBuffer(Source.get(), 3, Stream.get());
    }
    // BLOB field 3 cannot go into destination field 3, the string TEXT, but it can go into the
    // destination's DATA, field 4.
    EXPECT_EQ(CodeOf([&] { Source->CopyFieldValue(3, true, 3, Dest.get()); }),
              ecLocalCopyBLOBIntoNonBLOB);
    Source->CopyFieldValue(3, true, 4, Dest.get());
    // Clearing the source's BLOB before reading the copy shows the destination does not depend on
    // the source's block.
    Source->TableData()->ClearBLOBFieldsInRecordBuffer(Row);
    std::unique_ptr<TSKNStream> CopiedBLOB(
        Dest->TableData()->InternalCreateBlobStream(Dest.get(), true, 4, bomRead));
    std::string Text(static_cast<size_t>(CopiedBLOB->Size()), '\0');
    CopiedBLOB->SetPosition(0);
    CopiedBLOB->ReadBuffer(Text.data(), static_cast<int32_t>(Text.size()));
    EXPECT_EQ(Text, "hello blob");
    // Releases the copied BLOB held in the destination's record buffer.
    Dest->TableData()->ClearBLOBFieldsInRecordBuffer(Dest->CurrentRecordBuffer());
}

// The rows are inserted by a cursor that is closed again at the end of the block, so the stack
// cursor below is the only one on the table.
TEST_F(LocalCursor, OpensOnAGivenTableObject) {
    Create("PEOPLE");
    {
        auto Cursor = Open("PEOPLE");
        Insert(*Cursor, 5, "eve");
        Insert(*Cursor, 6, "fay");
    }
    // Made directly rather than through NewCursor, so only a session is set before OpenTable is
    // tried without a table object.
    TSKNLocalCursor Cursor;
    Cursor.SetSession(Memory.get());
    EXPECT_EQ(CodeOf([&] { Cursor.OpenTable(nullptr); }), ecLocalOpenTableDataMissing);
    TSKNTableData* Table = Databases.Memory()->FindTableDataByName("PEOPLE");
    Cursor.SetTableName("PEOPLE");
    Cursor.OpenTable(Table);
    EXPECT_TRUE(Cursor.IsOpen());
    EXPECT_EQ(Cursor.TableData(), Table);
    ASSERT_EQ(Cursor.FieldDefs()->GetCount(), 2);
    // OpenTable alone lays out the fields, so the buffer can be sized right after it.
    std::vector<uint8_t> Buffer(static_cast<size_t>(Cursor.RecordBufferSize()));
    Cursor.SetCurrentRecordBuffer(Buffer.data());
    EXPECT_EQ(Walk(Cursor), (IDs{5, 6}));
    // The open cursor is listed on the table object, and CloseTable takes it off again.
    EXPECT_EQ(Table->CursorList().size(), 1u);
    Cursor.CloseTable();
    EXPECT_TRUE(Table->CursorList().empty());
}

// RESULT belongs to the TEMP database only and is never seen in the memory database.
TEST_F(LocalCursor, TemporaryTablesAreCreatedBrowsedEmptiedAndDeleted) {
    auto Temp = Connect("TEMP");
    Create("RESULT", PeopleFields, {{"ByName", {"NAME"}}}, Temp.get());
    {
        auto Cursor = Open("RESULT", Temp.get());
        // Marked temporary after opening; the table still exists in TEMP once the cursor is gone.
        Cursor->SetTemporary(true);
        Insert(*Cursor, 2, "b");
        Insert(*Cursor, 1, "a");
        EXPECT_EQ(Walk(*Cursor), (IDs{2, 1}));
        Cursor->SetIndexName("ByName");
        EXPECT_EQ(Walk(*Cursor), (IDs{1, 2}));
        // Under ByName record 2 is b, and the number reads back as set.
        Cursor->SetRecNo(2);
        EXPECT_EQ(Cursor->GetRecNo(), 2);
    }
    EXPECT_FALSE(Exists("RESULT"));
    EXPECT_TRUE(Temp->DatabaseData()->TableExists("RESULT"));
    NewCursor("RESULT", Temp.get())->EmptyTable();
    EXPECT_EQ(Open("RESULT", Temp.get())->GetRecordCount(), 0);
    NewCursor("RESULT", Temp.get())->DeleteTable();
    EXPECT_FALSE(Temp->DatabaseData()->TableExists("RESULT"));
    // Opening the deleted table fails; CodeOf catches the failure raised inside Open.
    EXPECT_EQ(CodeOf([&] { Open("RESULT", Temp.get()); }), ecLocalOpenedTableNotFound);
}

// A session that is not a TSKNLocalSession is refused, and so is a local session that is not
// connected.
TEST_F(LocalCursor, NeedsAConnectedLocalSessionAndATableObject) {
    TTestSession Foreign;
    auto Cursor = NewCursor("PEOPLE", &Foreign);
    EXPECT_EQ(
        CodeOf([&] { Cursor->CreateTable(MakeFields(PeopleFields).get(), nullptr, nullptr); }),
        ecLocalCursorSessionNotLocal);
    TSKNLocalSession Unconnected;
    Cursor->SetSession(&Unconnected);
    EXPECT_EQ(CodeOf([&] { Cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr); }),
              ecLocalCursorSessionNotConnected);

    // The cursor has no table object, and every operation below fails with a code of its own; the
    // locking calls are checked against their numbers and message starts.
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Cursor->LockTableData(); }, &Message), 10260);
    EXPECT_EQ(Message.rfind("Nil pointer occured", 0), 0u);
    EXPECT_EQ(CodeOf([&] { Cursor->UnlockTableData(); }), 10261);
    EXPECT_EQ(CodeOf([&] { Cursor->GetRecordBuffer(grmNext); }), ecLocalGetRecordWithoutTable);
    EXPECT_EQ(CodeOf([&] { Cursor->GetRecordCount(); }), ecLocalRecordCountWithoutTable);
    EXPECT_EQ(CodeOf([&] { Cursor->InternalInitFieldDefs(); }), ecLocalInitFieldDefsWithoutTable);

    // The editing half needs the table object too, each operation with its own code.
    EXPECT_EQ(CodeOf([&] { Cursor->InternalPost(true); }, &Message), ecLocalPostWithoutTable);
    EXPECT_EQ(Message.rfind("Nil pointer occured", 0), 0u) << Message;
    EXPECT_EQ(CodeOf([&] { Cursor->Locate("ID", Variant(), false, false); }),
              ecLocalLocateWithoutTable);
    EXPECT_EQ(CodeOf([&] { Cursor->InternalEdit(); }), ecLocalEditWithoutTable);
    EXPECT_EQ(CodeOf([&] { Cursor->InternalDelete(); }), ecLocalDeleteWithoutTable);
    EXPECT_EQ(CodeOf([&] { Cursor->LockTable(ltS, 1, 0, true); }, &Message), 20221);
    EXPECT_EQ(Message.rfind("Pointer is nil", 0), 0u) << Message;
    EXPECT_EQ(CodeOf([&] { Cursor->UnlockTable(ltS, true); }), 20222);
    EXPECT_EQ(CodeOf([&] { Cursor->CheckConstraints(true); }), ecLocalCheckConstraintsWithoutTable);
}

// The dataset's stream over a cursor's BLOB stream: freeing it detaches it and closes the field
// through the cursor, as the dataset does.
class TUserStream : public TSKNMemoryStream {
public:
    TUserStream(TSKNLocalBLOBStream& Engine, TSKNCursor& Cursor, int32_t VisibleFieldNo, int& Freed)
        : FEngine(Engine), FCursor(Cursor), FFieldNo(VisibleFieldNo), FFreed(Freed) {
        Engine.SetUserBLOBStream(this);
    }
    // Counts itself, detaches from the engine stream, then closes its whole field through the
    // cursor, which also takes the field's other streams.
    ~TUserStream() override {
        ++FFreed;
        FEngine.SetUserBLOBStream(nullptr);
        FCursor.InternalCloseBLOB(FFieldNo);
    }

private:
    TSKNLocalBLOBStream& FEngine;
    TSKNCursor& FCursor;
    int32_t FFieldNo;
    // Points to the test's counter, which must outlive every such stream.
    int& FFreed;
};

TEST_F(LocalCursor, ClosingBLOBStreamsWritesTheWrittenOnesIntoTheRecord) {
    // ID is field 0, BODY field 1 and NOTE field 2.
    Create("DOCS", {{"ID", aftInteger}, {"BODY", aftBlob}, {"NOTE", aftBlob}});
    auto Cursor = Open("DOCS");
    Cursor->InternalInitRecord(Cursor->CurrentRecordBuffer(), true);
    TSKNTableData& Table = *Cursor->TableData();
    // Wraps a table BLOB stream in an engine stream and puts it on the cursor's list, from which
    // the cursor's closing calls free it; the test keeps only the raw pointer.
    auto OpenStream = [&](int32_t FieldNo, TSKNBLOBOpenMode Mode) {
        auto* Stream =
            new TSKNLocalBLOBStream(std::unique_ptr<TSKNStream>(Table.InternalCreateBlobStream(
                                        Cursor.get(), true, FieldNo, Mode)),
                                    nullptr, Cursor.get(), Mode, FieldNo);
        Cursor->BLOBStreams()->push_back(Stream);
        return Stream;
    };
    // Reads the field's value as the record buffer now holds it, through a table stream of its
    // own.
    auto Read = [&](int32_t FieldNo) {
        std::unique_ptr<TSKNStream> Stream(
            Table.InternalCreateBlobStream(Cursor.get(), true, FieldNo, bomRead));
        std::string Text(static_cast<size_t>(Stream->Size()), '\0');
        Stream->SetPosition(0);
        if (!Text.empty()) Stream->ReadBuffer(Text.data(), static_cast<int32_t>(Text.size()));
        return Text;
    };

    // Closing a field closes every stream of it; a written one puts its value in the record.
    OpenStream(1, bomWrite)->WriteBuffer("body text", 9);
    OpenStream(1, bomRead);
    OpenStream(2, bomRead);
    // Both streams of field 1 are closed and the written one stores "body text", while field 2's
    // reading stream stays and field 2 stays null.
    Cursor->InternalCloseBLOB(1);
    ASSERT_EQ(Cursor->BLOBStreams()->size(), 1u);
    EXPECT_EQ(Read(1), "body text");
    EXPECT_TRUE(IsFieldNull(2, Cursor->CurrentRecordBuffer()));

    int Freed = 0;
    OpenStream(1, bomRead);
    // Opened for reading and writing, this stream starts from "body text", so writing "note" at
    // the start makes "note text".
    TSKNLocalBLOBStream* Note = OpenStream(1, bomReadWrite);
    Note->WriteBuffer("note", 4);
    new TUserStream(*Note, *Cursor, 1, Freed);
    OpenStream(2, bomWrite)->WriteBuffer("two", 3);
    // The writing streams go, one through its user stream (which closes its whole field); the
    // reading stream of the other field stays.
    Cursor->ClearBLOBStreams(true);
    EXPECT_EQ(Freed, 1);
    ASSERT_EQ(Cursor->BLOBStreams()->size(), 1u);
    // The stream opened for reading and writing started from the stored value.
    EXPECT_EQ(Read(1), "note text");
    EXPECT_EQ(Read(2), "two");
    // Passing false removes every stream that remains.
    Cursor->ClearBLOBStreams(false);
    EXPECT_TRUE(Cursor->BLOBStreams()->empty());

    // The table has fields 0 to 2, so field 3 fails.
    EXPECT_EQ(CodeOf([&] { Cursor->InternalCloseBLOB(3); }),
              ecMemoryBLOBClearBlockMissingOrCloseBLOBFieldNoInvalid);
    // A null entry in the list makes both closing calls fail with their own codes; the list is
    // then cleared by hand.
    Cursor->BLOBStreams()->push_back(nullptr);
    EXPECT_EQ(CodeOf([&] { Cursor->InternalCloseBLOB(1); }), ecLocalCloseBLOBEntryMissing);
    EXPECT_EQ(CodeOf([&] { Cursor->ClearBLOBStreams(false); }), ecLocalClearBLOBEntryMissing);
    Cursor->BLOBStreams()->clear();

    // Closing the cursor frees what is still open, through the user streams too, and writes
    // nothing into the record.
    TSKNLocalBLOBStream* Left = OpenStream(2, bomWrite);
    Left->WriteBuffer("lost", 4);
    new TUserStream(*Left, *Cursor, 2, Freed);
    Cursor->CloseTable();
    EXPECT_EQ(Freed, 2);
    EXPECT_EQ(Cursor->BLOBStreams(), nullptr);
    EXPECT_EQ(Read(2), "two");
    // Table was taken before the close, so it can still release the BLOB values left in the
    // cursor's buffer.
    Table.ClearBLOBFieldsInRecordBuffer(Cursor->CurrentRecordBuffer());
}

}  // namespace

namespace {

// The same cursor over a table of a database file: the table object is the file's, kept while
// a cursor has the table open and let go by the last close.
TEST_F(LocalCursor, WorksOnDiskTablesAndLetsGoOfTheirObjects) {
    // The database file lives in a temporary folder of its own.
    TTempDir Dir;
    // Each call gives a new, unconnected session on the same file.
    auto FileSession = [&] {
        auto Session = std::make_unique<TSKNLocalSession>();
        Session->SetDatabaseName("Hotel");
        Session->SetDatabaseFileName(Dir.File("hotel.db"));
        Session->SetMaxSessionCount(10);
        return Session;
    };
    // The session that creates the file is a temporary, gone before Disk connects.
    FileSession()->CreateDatabase();
    auto Disk = FileSession();
    Disk->SetConnected(true);
    TSKNDatabaseData* Database = Disk->DatabaseData();
    auto DiskCursor = [&](const std::string& TableName) {
        auto Cursor = NewCursor(TableName, Disk.get());
        Cursor->SetInMemory(false);
        return Cursor;
    };

    // Create's maintenance cursor releases the table object, so none is left in the database after
    // it.
    Create("Guests", PeopleFields, {{"BYNAME", {"NAME"}}}, Disk.get());
    EXPECT_EQ(Database->TableDataCount(), 0) << "the maintenance cursor let go of the table";
    EXPECT_TRUE(Disk->TableExists("GUESTS"));
    {
        auto Cursor = Open("Guests", Disk.get());
        Insert(*Cursor, 1, "Carol");
        Insert(*Cursor, 2, "Alice");
        Insert(*Cursor, 3, "Bob");
        auto Second = Open("Guests", Disk.get());
        // Both cursors on the table share one table object.
        EXPECT_EQ(Second->TableData(), Cursor->TableData()) << "one table object per table";
        Second->SetIndexName("BYNAME");
        // BYNAME orders Alice, Bob, Carol, that is IDs 2, 3, 1.
        EXPECT_EQ(Walk(*Second), (IDs{2, 3, 1}));
        Cursor->CloseTable();
        // Closing the first cursor keeps the object while the second still has the table open;
        // leaving the block lets it go.
        EXPECT_EQ(Database->TableDataCount(), 1) << "still open in the second cursor";
    }
    EXPECT_EQ(Database->TableDataCount(), 0);

    // A new connection reads what was stored.
    Disk.reset();
    Disk = FileSession();
    Disk->SetConnected(true);
    Database = Disk->DatabaseData();
    {
        auto Cursor = Open("Guests", Disk.get());
        // The stored records come back in insertion order, 1, 2, 3.
        EXPECT_EQ(Walk(*Cursor), (IDs{1, 2, 3}));
        EXPECT_EQ(Cursor->GetRecordCount(), 3);
    }
    // Rename, empty and delete go through cursors with in-memory turned off, each a temporary that
    // dies after its call.
    DiskCursor("Guests")->RenameTable("Rooms");
    EXPECT_FALSE(Disk->TableExists("Guests"));
    DiskCursor("Rooms")->EmptyTable();
    {
        auto Cursor = Open("Rooms", Disk.get());
        EXPECT_EQ(Cursor->GetRecordCount(), 0);
    }
    DiskCursor("Rooms")->DeleteTable();
    EXPECT_FALSE(Disk->TableExists("Rooms"));
    EXPECT_EQ(Database->TableDataCount(), 0);
    // Deleting the table a second time fails because it no longer exists.
    EXPECT_EQ(CodeOf([&] { DiskCursor("Rooms")->DeleteTable(); }), ecLocalDeletedTableNotFound);
}

}  // namespace
