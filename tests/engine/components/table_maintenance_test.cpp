// The table component's maintenance over tables of the memory database and of a database file:
// creating from either set of definitions and the checks that refuse bad ones, deleting,
// emptying and renaming, renaming a field, adding and dropping indexes, and the refusals inside
// a transaction.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/db_errors.h"
#include "platform/db/definitions.h"
#include "platform/db/string_list.h"
#include "platform/os/os_env.h"
#include "temp_dir.h"

namespace {

using Names = std::vector<std::string>;

// Each engine refusal message ends with this text, so an expected message is its own words plus
// this suffix. A code of 5, for example, gives " - Native error: 5".
std::string NativeSuffix(int32_t Code) { return " - Native error: " + std::to_string(Code); }
// The names of the database's tables, in any order.
Names TableList(TSKNTable& Table) {
    // The list comes from the table's database. After a create, Database() is null, as the first
    // test checks, so the table is opened to reach it and then closed again.
    TStringList List;
    Table.Open();
    Table.Database()->GetTablesList(List);
    Table.Close();
    Names Result;
    for (int i = 0; i < List.Count(); ++i) Result.push_back(List.Strings(i));
    // Sorted, so a comparison with a Names literal does not depend on the order in which the
    // engine lists the tables.
    std::sort(Result.begin(), Result.end());
    return Result;
}

// Each test runs once over "MEMORY" and once over a new database file.
class TableMaintenance : public ::testing::TestWithParam<bool> {
protected:
    // The memory run makes nothing here. The file run makes a new file in the temporary directory
    // and opens it under the database name "Hotel", the name NewTable binds each table to.
    void SetUp() override {
        if (!OnDisk()) return;
        Database = std::make_unique<TSKNDatabase>(nullptr);
        Database->SetName("DB1");
        Database->SetDatabaseName("Hotel");
        Database->SetDatabaseFileName(Dir.File("hotel.db"));
        Database->SetMaxConnections(10);
        Database->CreateDatabase();
        Database->Open();
    }
    // The tables go first, then the database is closed and freed. Database is null in the memory
    // run, hence the check.
    void TearDown() override {
        Tables.clear();
        if (Database) Database->Close();
        Database.reset();
    }

    // The test parameter: false runs over "MEMORY", true over the file made in SetUp.
    bool OnDisk() const { return GetParam(); }

    // Each table is owned by Tables, and the vector holds unique_ptrs, so the reference returned
    // stays valid as more tables are added. The component name comes from the table's position:
    // the first is "Table1", which the empty-table refusal message in
    // RenameEmptyAndDeleteKeepWhatTheySay depends on.
    TSKNTable& NewTable(const std::string& TableName) {
        auto& Table = Tables.emplace_back(std::make_unique<TSKNTable>(nullptr));
        Table->SetName("Table" + std::to_string(Tables.size()));
        Table->SetDatabaseName(OnDisk() ? "Hotel" : "MEMORY");
        Table->SetTableName(TableName);
        return *Table;
    }

    // GUESTS (ID integer, NAME string 20, CODE guid) keyed by ID, with an index on NAME.
    TSKNTable& CreateGuests(const std::string& TableName = "GUESTS") {
        // Each call uses a new component object. Calling it again for a name that exists replaces
        // that table, leaving it empty, as CreatesFromFieldAndIndexDefinitions checks.
        TSKNTable& Table = NewTable(TableName);
        // The fourth argument true makes ID required; the reader later sees Required on field 0.
        Table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        Table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        Table.FieldDefs().Add("CODE", TFieldType::ftGuid);
        Table.IndexDefs().Add("PK", "ID", {TIndexOption::ixPrimary});
        Table.IndexDefs().Add("BYNAME", "NAME", {});
        Table.CreateTable();
        return Table;
    }

    // Fills only ID and NAME, so CODE stays unset. The table is opened for the appends and left
    // closed.
    static void AddGuests(TSKNTable& Table, const std::vector<std::pair<int, std::string>>& Rows) {
        Table.Open();
        for (const auto& [ID, Name] : Rows) {
            Table.Append();
            Table.FieldByName("ID")->SetAsInteger(ID);
            Table.FieldByName("NAME")->SetAsString(Name);
            Table.Post();
        }
        Table.Close();
    }

    // The values of Field in the table's order (the table is opened and closed again).
    static Names Column(TSKNTable& Table, const std::string& Field) {
        Names Result;
        Table.Open();
        for (Table.First(); !Table.Eof(); Table.Next())
            Result.push_back(Table.FieldByName(Field)->AsString());
        Table.Close();
        return Result;
    }

    // Update reads the index definitions as the table now holds them, so changes made through
    // another component object of the same table show up. The names come back in the definitions'
    // own order, which the tests expect to be creation order.
    static Names IndexNames(TSKNTable& Table) {
        Table.IndexDefs().Update();
        Names Result;
        for (int i = 0; i < Table.IndexDefs().Count(); ++i)
            Result.push_back(Table.IndexDefs().Items(i)->Name());
        return Result;
    }

    // The members are destroyed in reverse order. Declared first, the directory outlives the
    // tables, the database and the components scope that use the file in it.
    TTempDir Dir;
    TSKNComponentsScope Components;
    std::unique_ptr<TSKNDatabase> Database;
    std::vector<std::unique_ptr<TSKNTable>> Tables;
};

TEST_P(TableMaintenance, CreatesFromFieldAndIndexDefinitions) {
    TSKNTable& Guests = CreateGuests();
    EXPECT_TRUE(Guests.Exists());
    // A create on a closed table leaves Database() null again. That is why TableList opens the
    // table before asking for its database.
    EXPECT_EQ(Guests.Database(), nullptr) << "the database goes back after the create";
    AddGuests(Guests, {{3, "Cole"}, {1, "Ames"}, {2, "Bell"}});

    TSKNTable& Reader = NewTable("GUESTS");
    // A new object for the same table reads both index definitions from what the create stored.
    EXPECT_EQ(IndexNames(Reader), (Names{"PK", "BYNAME"}));
    Reader.Open();
    ASSERT_EQ(Reader.AdvFieldDefs().Count(), 3);
    EXPECT_EQ(Reader.AdvFieldDefs().GetDef(2)->DataType, aftGuid);
    EXPECT_TRUE(Reader.AdvFieldDefs().GetDef(0)->Required);
    EXPECT_EQ(Reader.FieldDefs().Items(1)->Size(), 20);
    Reader.Close();
    Reader.SetIndexName("BYNAME");
    // The rows went in as IDs 3, 1, 2. Read through BYNAME they come in name order, Ames, Bell,
    // Cole, which gives IDs 1, 2, 3.
    EXPECT_EQ(Column(Reader, "ID"), (Names{"1", "2", "3"}));

    // A second create replaces the table.
    TSKNTable& Again = CreateGuests();
    EXPECT_EQ(Column(Again, "ID"), Names{});
}

TEST_P(TableMaintenance, ExtendedDefinitionsAreBroughtToTheirColumnTypes) {
    TSKNTable& Table = NewTable("RATES");
    // The size 12 given to an integer is dropped by the create (see the check of GetDef(0)->Size
    // below).
    TSKNAdvFieldDef* Nights = Table.AdvFieldDefs().Add("NIGHTS", aftInteger, 12);
    Nights->DefaultValue.SetAsAnsiString("2");
    Nights->MinValue.SetAsAnsiString("1");
    // An empty maximum sets no upper bound, so NIGHTS 1000 is accepted further down.
    Nights->MaxValue.SetAsAnsiString("");
    TSKNAdvFieldDef* Room = Table.AdvFieldDefs().Add("ROOM", aftString, 10);
    Room->DefaultValue.SetAsAnsiString("");
    Table.AdvFieldDefs().Add("CODE", aftGuid);
    Table.AdvIndexDefs().Add("BYNIGHTS", "NIGHTS", {}, false, "", "", "40");
    Table.AdvIndexDefs().Add("BYROOM", "ROOM", {}, false, "", "", "8");
    Table.CreateTable();
    EXPECT_EQ(Table.AdvFieldDefs().GetDef(0)->Size, 0) << "an integer keeps no size";
    // The GUID field, given no size, is stored with size 38.
    EXPECT_EQ(Table.AdvFieldDefs().GetDef(2)->Size, 38);
    EXPECT_EQ(Table.FieldDefs().Count(), 3) << "the dataset definitions follow";
    EXPECT_EQ(Table.IndexDefs().Count(), 2);
    // The integer index asked for "40" keeps "20", while the string index keeps the "8" it was
    // given.
    EXPECT_EQ(Table.AdvIndexDefs().GetDef(0)->MaxIndexedSizes, "20");
    EXPECT_EQ(Table.AdvIndexDefs().GetDef(1)->MaxIndexedSizes, "8");

    Table.Open();
    Table.Append();
    Table.Post();
    EXPECT_EQ(Table.FieldByName("NIGHTS")->AsInteger(), 2) << "the default, as a number";
    EXPECT_TRUE(Table.FieldByName("ROOM")->IsNull()) << "an empty default is no default";
    Table.Append();
    Table.FieldByName("NIGHTS")->SetAsInteger(0);
    // NIGHTS 0 is below MinValue 1, so the post throws. Cancel drops the rejected record before
    // the next append.
    EXPECT_ANY_THROW(Table.Post()) << "below the minimum";
    Table.Cancel();
    Table.Append();
    Table.FieldByName("NIGHTS")->SetAsInteger(1000);
    Table.Post();
    EXPECT_EQ(Table.RecordCount(), 2) << "an empty maximum sets no bound";
    Table.Close();
    // A second object reads the sizes back through RestructureIndexDefs after
    // IndexDefs().Update(). This shows they were stored with the table, not only kept in the
    // creating object.
    TSKNTable& Reader = NewTable("RATES");
    Reader.IndexDefs().Update();
    EXPECT_EQ(Reader.RestructureIndexDefs().GetDef(0)->MaxIndexedSizes, "20");
    EXPECT_EQ(Reader.RestructureIndexDefs().GetDef(1)->MaxIndexedSizes, "8");
}

TEST_P(TableMaintenance, BadFieldDefinitionsAreRefusedNamingFieldAndTable) {
    struct TCase {
        const char* Title;
        void (*Define)(TSKNTable&);
        int32_t Code;
        const char* Message;
    };
    // Each case names the engine code and the full message text the create must give. Every
    // message names the field as written and the table 'BAD'.
    const TCase Cases[] = {
        {"string of size 0",
         [](TSKNTable& T) {
             T.AdvFieldDefs().Add("ID", aftInteger);
             T.AdvFieldDefs().Add("NAME", aftString, 0);
         },
         ecTableFieldSizeInvalid, "Cannot create table 'BAD' with field: NAME STRING(0)"},
        {"dataset string of size 0",
         [](TSKNTable& T) { T.FieldDefs().Add("NOTE", TFieldType::ftString, 0); },
         ecTableFieldSizeInvalid, "Cannot create table 'BAD' with field: NOTE STRING(0)"},
        {"bytes of negative size", [](TSKNTable& T) { T.AdvFieldDefs().Add("B", aftBytes, -4); },
         ecTableFieldSizeInvalid, "Cannot create table 'BAD' with field: B BYTES(-4)"},
        {"memo with zlib at mode 0",
         [](TSKNTable& T) { T.AdvFieldDefs().Add("NOTE", aftMemo, 0, false, caZLIB, 0); },
         ecTableBlobCompressionModeInvalid,
         "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'NOTE'. Cannot "
         "create table 'BAD'"},
        {"blob with bzip at mode 10",
         [](TSKNTable& T) { T.AdvFieldDefs().Add("PIC", aftBlob, 0, false, caBZIP, 10); },
         ecTableBlobCompressionModeInvalid,
         "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'PIC'. Cannot "
         "create table 'BAD'"},
        {"missing name",
         [](TSKNTable& T) {
             T.AdvFieldDefs().Add("ID", aftInteger);
             // The unnamed field is the second one, and the message reports it as FieldNo=1, so
             // field numbers count from zero.
             T.AdvFieldDefs().Add("", aftInteger);
         },
         ecTableFieldNameMissing, "Missing field name. FieldNo=1, table 'BAD'"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        // Each case uses a new object for "BAD". A refused create leaves no table, so every case
        // starts from nothing.
        TSKNTable& Table = NewTable("BAD");
        Case.Define(Table);
        std::string Message;
        EXPECT_EQ(CodeOf([&] { Table.CreateTable(); }, &Message), Case.Code);
        EXPECT_EQ(Message, Case.Message + NativeSuffix(Case.Code));
        EXPECT_FALSE(Table.Exists());
    }
    // Compressed at a valid mode, the memo is made.
    TSKNTable& Good = NewTable("GOOD");
    // Mode 9 is the top of the 1..9 range the messages above give, so this create goes through.
    Good.AdvFieldDefs().Add("NOTE", aftMemo, 0, false, caZLIB, 9);
    Good.CreateTable();
    EXPECT_TRUE(Good.Exists());
}

TEST_P(TableMaintenance, RenameEmptyAndDeleteKeepWhatTheySay) {
    TSKNTable& Guests = CreateGuests();
    AddGuests(Guests, {{1, "Ames"}, {2, "Bell"}});

    // The rename moves the table's data with it, and the object now reads under the new name.
    Guests.RenameTable("VISITORS");
    EXPECT_EQ(Guests.TableName(), "VISITORS");
    EXPECT_FALSE(NewTable("GUESTS").Exists());
    EXPECT_EQ(Column(Guests, "NAME"), (Names{"Ames", "Bell"}));
    TSKNTable& Other = CreateGuests("OTHER");
    // VISITORS exists, and the lower-case "visitors" is refused as an existing target, so table
    // names are matched without regard to case.
    EXPECT_EQ(CodeOf([&] { Other.RenameTable("visitors"); }), ecLocalRenameTargetExists);
    EXPECT_EQ(Other.TableName(), "OTHER") << "a refused rename keeps the name";

    // RenameField leaves the table closed, with Exclusive back at the object's own false.
    Guests.RenameField("NAME", "SURNAME");
    EXPECT_FALSE(Guests.Active());
    EXPECT_FALSE(Guests.Exclusive()) << "the table's own setting comes back";
    EXPECT_EQ(Column(Guests, "SURNAME"), (Names{"Ames", "Bell"}));

    Guests.Open();
    // "Table1" is the component name NewTable gave Guests, the first table of this test.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Guests.EmptyTable(); }),
              "Table1: Cannot perform this operation on an open dataset");
    Guests.Close();
    Guests.EmptyTable();
    EXPECT_EQ(Column(Guests, "ID"), Names{});
    EXPECT_EQ(IndexNames(Guests), (Names{"PK", "BYNAME"})) << "the structure stays";

    Guests.Open();
    // DeleteTable on the open table closes it itself before dropping it.
    Guests.DeleteTable();
    EXPECT_FALSE(Guests.Active()) << "deleting closes the table first";
    EXPECT_FALSE(Guests.Exists());
    // A second delete of the same table finds nothing and throws with the not-found code.
    EXPECT_EQ(CodeOf([&] { Guests.DeleteTable(); }), ecLocalDeletedTableNotFound);
}

TEST_P(TableMaintenance, IndexesAreAddedAndDroppedOpenOrClosed) {
    TSKNTable& Guests = CreateGuests();
    AddGuests(Guests, {{1, "Cole"}, {2, "Ames"}, {3, "Bell"}});

    // Refused before the table is touched: the table need not exist.
    TSKNTable& Missing = NewTable("NOSUCHTABLE");
    std::string Message;
    // Both refusals come from checking the arguments, so they are given for "NOSUCHTABLE" without
    // touching the file, and the table is still not there afterwards.
    EXPECT_EQ(CodeOf([&] { Missing.AddIndex("", "ID", {}); }, &Message), ecTableAddIndexNameEmpty);
    EXPECT_EQ(Message, "Invalid index name ''" + NativeSuffix(ecTableAddIndexNameEmpty));
    EXPECT_EQ(CodeOf([&] { Missing.AddIndex("X", "", {}); }, &Message), ecTableAddIndexFieldsEmpty);
    EXPECT_EQ(Message, "Cannot find index field ''" + NativeSuffix(ecTableAddIndexFieldsEmpty));
    EXPECT_FALSE(Missing.Exists());

    // With NAME as the fourth argument, the new index reads NAME descending: Cole, Bell, Ames.
    Guests.AddIndex("BYNAMEDESC", "NAME", {}, "NAME");
    EXPECT_EQ(IndexNames(Guests), (Names{"PK", "BYNAME", "BYNAMEDESC"}));
    Guests.SetIndexName("BYNAMEDESC");
    EXPECT_EQ(Column(Guests, "NAME"), (Names{"Cole", "Bell", "Ames"}));
    EXPECT_EQ(CodeOf([&] { Guests.AddIndex("BYX", "NOSUCHFIELD", {}); }), ecIndexDefFieldNotFound);

    // On the open table the index is there at once; a duplicate key refuses a unique one.
    Guests.SetIndexName("");
    Guests.Open();
    // Added while the table is open, the index can be made current and searched at once, without
    // reopening.
    Guests.AddIndex("BYIDNAME", "ID;NAME", {TIndexOption::ixUnique});
    EXPECT_EQ(IndexNames(Guests), (Names{"PK", "BYNAME", "BYNAMEDESC", "BYIDNAME"}));
    Guests.SetIndexName("BYIDNAME");
    // The key holds only ID, the first field of ID;NAME. ID 3 alone finds the row, whose NAME is
    // Bell.
    EXPECT_TRUE(Guests.FindKey({Variant(int32_t(3))}));
    EXPECT_EQ(Guests.FieldByName("NAME")->AsString(), "Bell");
    // The current index is set back to none before BYIDNAME is dropped.
    Guests.SetIndexName("");
    Guests.DeleteIndex("BYIDNAME");
    EXPECT_EQ(IndexNames(Guests), (Names{"PK", "BYNAME", "BYNAMEDESC"}));
    Guests.Close();

    EXPECT_EQ(CodeOf([&] { Guests.DeleteIndex("NOSUCHINDEX"); }), ecLocalDeletedIndexNotFound);
    // This drops the primary index PK as well; the rows stay.
    Guests.DeleteAllIndexes();
    EXPECT_EQ(IndexNames(Guests), Names{});
    EXPECT_EQ(Column(Guests, "ID"), (Names{"1", "2", "3"})) << "the records stay";
}

TEST_P(TableMaintenance, RestructureKeepsTheDataOfRenamedFields) {
    TSKNTable& Guests = CreateGuests();
    AddGuests(Guests, {{1, "Ames"}, {2, "Bell"}});
    // Update fills RestructureFieldDefs with the table's three fields. These are the target
    // definitions edited below.
    Guests.FieldDefs().Update();
    TSKNAdvFieldDefs& Target = Guests.RestructureFieldDefs();
    ASSERT_EQ(Target.Count(), 3);
    // The new name takes effect in the list at once, so the next line finds the field as SURNAME.
    Target.Find("NAME")->Name = "SURNAME";
    Target.Find("SURNAME")->Size = 30;
    Target.DeleteFieldDef("CODE");
    Target.Add("VIP", aftBoolean);
    Guests.IndexDefs().Update();
    Guests.RestructureIndexDefs().DeleteIndexDef("BYNAME");
    // SURNAME as the fifth argument makes BYSURNAME descending, which is why the reader below sees
    // Bell before Ames.
    Guests.RestructureIndexDefs().Add("BYSURNAME", "SURNAME", {}, false, "SURNAME");
    int Reports = 0;
    // The handler leaves Continue as it is, so the restructure runs on; Reports only counts the
    // calls.
    Guests.OnRestructureProgress = [&](TObject*, int32_t, bool&) { ++Reports; };

    std::string Log;
    // Success returns true and writes nothing to the log.
    EXPECT_TRUE(Guests.RestructureTable(Log));
    EXPECT_EQ(Log, "");
    EXPECT_GT(Reports, 0);
    EXPECT_EQ(Guests.TableName(), "GUESTS");
    EXPECT_EQ(TableList(Guests), Names{"GUESTS"}) << "the old structure is gone";
    TSKNTable& Reader = NewTable("GUESTS");
    EXPECT_EQ(IndexNames(Reader), (Names{"PK", "BYSURNAME"}));
    Reader.SetIndexName("BYSURNAME");
    EXPECT_EQ(Column(Reader, "SURNAME"), (Names{"Bell", "Ames"}));
    Reader.Open();
    // ID, SURNAME and VIP: CODE was dropped and VIP added. VIP is null in the rows that were
    // copied over.
    EXPECT_EQ(Reader.FieldDefs().Count(), 3);
    EXPECT_EQ(Reader.FieldByName("SURNAME")->Size(), 30);
    EXPECT_TRUE(Reader.FieldByName("VIP")->IsNull());
    EXPECT_EQ(Reader.FindField("CODE"), nullptr);
    Reader.Close();
}

TEST_P(TableMaintenance, ARestructureThatCannotBeMadeLeavesTheOldTable) {
    TSKNTable& Guests = CreateGuests();
    AddGuests(Guests, {{1, "Ames"}});
    Guests.FieldDefs().Update();
    Guests.RestructureFieldDefs().Find("NAME")->Size = 0;
    // The log is appended to: the text already in it stays ahead of the error line, which ends
    // with CRLF.
    std::string Log = "before\r\n";
    // A size of 0 refuses the new table's create. The restructure then returns false and wraps
    // that create message in its own.
    EXPECT_FALSE(Guests.RestructureTable(Log));
    EXPECT_EQ(Log,
              "before\r\nError restructuring table. Cannot create table due to error: Cannot "
              "create table 'GUESTS' with field: NAME STRING(0)" +
                  NativeSuffix(ecTableFieldSizeInvalid) + "\r\n");
    EXPECT_EQ(Guests.TableName(), "GUESTS");
    EXPECT_EQ(TableList(Guests), Names{"GUESTS"});
    EXPECT_EQ(Column(Guests, "NAME"), Names{"Ames"});
    EXPECT_EQ(IndexNames(Guests), (Names{"PK", "BYNAME"}));
}

TEST_P(TableMaintenance, ARestructureStoppedByTheUserLeavesTheOldTable) {
    TSKNTable& Guests = CreateGuests();
    AddGuests(Guests, {{1, "Ames"}, {2, "Bell"}, {3, "Cole"}});
    Guests.FieldDefs().Update();
    Guests.RestructureFieldDefs().Find("NAME")->Name = "SURNAME";
    // Clearing Continue at the first report stops the restructure, which returns false and keeps
    // the old table.
    Guests.OnRestructureProgress = [](TObject*, int32_t, bool& Continue) { Continue = false; };
    EXPECT_FALSE(Guests.RestructureTable());
    EXPECT_EQ(Guests.TableName(), "GUESTS");
    EXPECT_EQ(TableList(Guests), Names{"GUESTS"});
    EXPECT_EQ(Column(Guests, "NAME"), (Names{"Ames", "Bell", "Cole"}));
}

TEST_P(TableMaintenance, ARestructureWhoseRecordsDoNotFitGivesTheOldTableBack) {
    TSKNTable& Guests = CreateGuests();
    // Row 2 gets an empty NAME. The restructure reports it as having no value once NAME is made
    // required.
    AddGuests(Guests, {{1, "Ames"}, {2, ""}});
    Guests.FieldDefs().Update();
    Guests.RestructureFieldDefs().Find("NAME")->Required = true;
    std::string Log;
    // This failure throws rather than returning false. The log still names the record, counting
    // from 1.
    EXPECT_ANY_THROW(Guests.RestructureTable(Log)) << "a record without NAME cannot be written";
    EXPECT_NE(Log.find("Record #2 was not imported due to error: Field 'NAME' must have a value"),
              std::string::npos)
        << Log;
    EXPECT_EQ(Guests.TableName(), "GUESTS");
    EXPECT_EQ(TableList(Guests), Names{"GUESTS"});
    EXPECT_EQ(Column(Guests, "ID"), (Names{"1", "2"}));
    Guests.Open();
    // The table's own definition still has NAME as not required.
    EXPECT_FALSE(Guests.AdvFieldDefs().Find("NAME")->Required) << "the old structure stays";
    Guests.Close();
}

// Transactions and other connections exist for database files only.
class TableMaintenanceOnFile : public TableMaintenance {
protected:
    // A second multi-user connection to the file.
    std::unique_ptr<TSKNDatabase> SecondConnection() {
        // Distinct component and database names, the same file, and multi-user mode, so both
        // connections can have the file open at once.
        auto Second = std::make_unique<TSKNDatabase>(nullptr);
        Second->SetName("DB2");
        Second->SetDatabaseName("Hotel2");
        Second->SetDatabaseFileName(Dir.File("hotel.db"));
        Second->SetMultiUser(true);
        Second->Open();
        return Second;
    }
};

TEST_P(TableMaintenanceOnFile, AddIndexWaitsForTheExclusiveLockAndGivesUp) {
    // On the virtual clock, the lock waits below add to FSleptMilliseconds instead of taking real
    // time.
    TOSVirtualClockEnvironment Env;
    TOSEnvironmentScope Clock(Env);
    // The first connection is reopened in multi-user mode so that SecondConnection can open the
    // same file.
    Database->Close();
    Database->SetMultiUser(true);
    Database->Open();
    TSKNTable& Guests = CreateGuests();
    AddGuests(Guests, {{1, "Ames"}});
    auto Second = SecondConnection();
    TSKNTable Editor(nullptr);
    Editor.SetName("Editor");
    Editor.SetDatabaseName("Hotel2");
    Editor.SetTableName("GUESTS");
    Editor.Open();
    // Edit on the second connection holds GUESTS, so the first connection cannot get the exclusive
    // access AddIndex needs.
    Editor.Edit();

    const uint64_t Before = Env.FSleptMilliseconds;
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Guests.AddIndex("BYID", "ID", {}); }, &Message),
              ecTableAddIndexNotExclusive);
    EXPECT_EQ(Message,
              "Cannot access table 'GUESTS' in exclusive mode. Table is open by another user" +
                  NativeSuffix(ecTableAddIndexNotExclusive));
    // Fifty tries, each pause 50 + Random(50) ms.
    EXPECT_GE(Env.FSleptMilliseconds - Before, 2500u);
    EXPECT_LE(Env.FSleptMilliseconds - Before, 4950u);
    EXPECT_EQ(IndexNames(Guests), (Names{"PK", "BYNAME"}));

    // Once the editor has cancelled and closed, the same AddIndex goes through on the first try.
    Editor.Cancel();
    Editor.Close();
    Guests.AddIndex("BYID", "ID", {});
    EXPECT_EQ(IndexNames(Guests), (Names{"PK", "BYNAME", "BYID"}));
    Second->Close();
}

TEST_P(TableMaintenanceOnFile, StructuralChangesAreRefusedInsideATransaction) {
    TSKNTable& Guests = CreateGuests();
    AddGuests(Guests, {{1, "Ames"}});
    Database->StartTransaction();
    struct TCase {
        const char* Operation;
        std::function<void()> Run;
        int32_t Code;
    };
    // FRESH gets its definition before the cases run, so its create reaches the transaction check.
    TSKNTable& Fresh = NewTable("FRESH");
    Fresh.FieldDefs().Add("ID", TFieldType::ftInteger);
    const TCase Cases[] = {
        {"CreateTable", [&] { Fresh.CreateTable(); }, ecTableCreateInTransaction},
        {"DeleteTable", [&] { Guests.DeleteTable(); }, ecTableDeleteInTransaction},
        {"RenameTable", [&] { Guests.RenameTable("VISITORS"); }, ecTableRenameInTransaction},
        {"RenameField", [&] { Guests.RenameField("NAME", "SURNAME"); },
         ecTableRenameFieldInTransaction},
        {"AddIndex", [&] { Guests.AddIndex("BYID", "ID", {}); }, ecTableAddIndexInTransaction},
        {"DeleteIndex", [&] { Guests.DeleteIndex("BYNAME"); }, ecTableDeleteIndexInTransaction},
        {"DeleteAllIndexes", [&] { Guests.DeleteAllIndexes(); },
         ecTableDeleteAllIndexesInTransaction},
        {"RestructureTable",
         [&] {
             // The definitions are loaded first so that the restructure is refused for the
             // transaction and not for an empty target.
             Guests.FieldDefs().Update();
             Guests.RestructureTable();
         },
         ecTableRestructureInTransaction},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Operation);
        std::string Message;
        EXPECT_EQ(CodeOf(Case.Run, &Message), Case.Code);
        // Every refusal uses the same sentence, with the case's operation name inside the quotes.
        EXPECT_EQ(Message, std::string("Cannot perform '") + Case.Operation +
                               "' operation on a database in transaction" +
                               NativeSuffix(Case.Code));
    }
    // After the rollback, none of the refused operations has left a trace: no FRESH, and GUESTS
    // keeps its name, indexes and row.
    Database->Rollback();
    EXPECT_FALSE(Fresh.Exists());
    EXPECT_EQ(Guests.TableName(), "GUESTS");
    EXPECT_EQ(IndexNames(Guests), (Names{"PK", "BYNAME"}));
    EXPECT_EQ(Column(Guests, "NAME"), Names{"Ames"});
}

// A temporary table keeps its index constraints but no not-null or range constraints.
TEST(TemporaryTableMaintenance, KeepsOnlyTheIndexConstraints) {
    TSKNComponentsScope Components;
    // No database name is set: SetTemporary(true) decides where the table goes.
    TSKNTable Table(nullptr);
    Table.SetName("Work");
    Table.SetTemporary(true);
    Table.SetTableName("WORK");
    TSKNAdvFieldDef* ID = Table.AdvFieldDefs().Add("ID", aftInteger, 0, true);
    // MinValue 10 and the required flags below are defined, yet the appends of IDs 1 and 2 with
    // NAME unset are posted without error.
    ID->MinValue.SetAsInteger(10);
    Table.AdvFieldDefs().Add("NAME", aftString, 10, true);
    Table.AdvIndexDefs().Add("PK", "ID", {TIndexOption::ixPrimary});
    Table.CreateTable();
    Table.Open();
    for (int32_t Value : {1, 2}) {
        Table.Append();
        Table.FieldByName("ID")->SetAsInteger(Value);
        Table.Post();
    }
    EXPECT_EQ(Table.RecordCount(), 2) << "a null NAME and an ID below 10 are taken";
    std::vector<TSKNConstraintType> Kinds;
    // The constraints are read from the engine handle of the open table.
    const TSKNConstraintDefs& Constraints = *Table.Handle()->ConstraintDefs();
    for (int32_t i = 0; i < Constraints.GetCount(); ++i)
        Kinds.push_back(Constraints.GetConstraintDef(i)->ConstraintType());
    EXPECT_EQ(Kinds, std::vector<TSKNConstraintType>{ctPK});
    Table.Close();
    Table.DeleteTable();
    EXPECT_FALSE(Table.Exists());
}

// Runs every TableMaintenance test twice, with test names ending in Memory and File.
INSTANTIATE_TEST_SUITE_P(Storage, TableMaintenance, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "File" : "Memory"; });
// TableMaintenanceOnFile runs only with true, so its SetUp always makes and opens the file that
// transactions and a second connection need.
INSTANTIATE_TEST_SUITE_P(Storage, TableMaintenanceOnFile, ::testing::Values(true),
                         [](const auto&) { return "File"; });

}  // namespace
