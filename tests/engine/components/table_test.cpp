// The table component over tables of the memory database: opening by name, choosing the
// index by name or by fields, key searches and ranges, master-detail, Exists and the
// operations that need an open cursor.

#include "engine/components/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/local/local_cursor.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/engine_state.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/db_errors.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"
#include "temp_dir.h"
#include "test_fields.h"
#include "test_index_defs.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;  // (FLOOR, ID)

// Each test gets a fresh components scope. SetUp opens the MEMORY database on the default session
// and creates FLOORS and ROOMS there, both empty, and TearDown closes that database again. Tests
// fill the tables through short-lived "Filler" components, so the table under test is never moved
// by the writes.
class TableTest : public ::testing::Test {
protected:
    // FLOORS gets BYFLOOR, the index the provider test reads back as the unique one. ROOMS gets
    // two indexes and no unique one.
    void SetUp() override {
        // The database handle is kept so that TearDown can give back exactly the database SetUp
        // opened.
        Memory = DefaultSession()->OpenDatabase("MEMORY");
        auto Floors = MakeFieldDefs({{"FLOOR", aftInteger}, {"TITLE", aftString, 20}});
        TSKNIndexDefs FloorIndexes;
        FloorIndexes.InternalAdd(MakeIndexDef("BYFLOOR", {"FLOOR"}, true));
        MakeTable("FLOORS", *Floors, FloorIndexes);

        auto Rooms = MakeFieldDefs({{"ID", aftInteger},
                                    {"FLOOR", aftInteger},
                                    {"NAME", aftString, 20},
                                    {"NOTE", aftMemo}});
        // Field 3 is NOTE, counting ID, FLOOR, NAME, NOTE from 0.
        // ANewRecordGetsTheTextDefaultOfItsMemo expects this text in a freshly appended row.
        Rooms->GetFieldDef(3)->DefaultValue().SetAsAnsiString("Clean daily");
        TSKNIndexDefs RoomIndexes;
        // BYFLOORID orders rooms by FLOOR and then ID. BYNAME orders them by the "R<floor><id>"
        // text that AddRooms writes, so the two orders can differ.
        RoomIndexes.InternalAdd(MakeIndexDef("BYFLOORID", {"FLOOR", "ID"}));
        RoomIndexes.InternalAdd(MakeIndexDef("BYNAME", {"NAME"}));
        MakeTable("ROOMS", *Rooms, RoomIndexes);
    }
    void TearDown() override { DefaultSession()->CloseDatabase(Memory); }

    // The table is created through a local cursor bound to the memory database's session, below
    // the table component. No constraints are given.
    void MakeTable(const std::string& Name, TSKNFieldDefs& Fields, TSKNIndexDefs& Indexes) {
        TSKNConstraintDefs Constraints;
        TSKNLocalCursor Maker;
        Maker.SetSession(Memory->Handle());
        Maker.SetTableName(Name);
        Maker.SetInMemory(true);
        Maker.CreateTable(&Fields, &Indexes, &Constraints);
    }

    // Returns a closed component on the MEMORY database; the caller decides when to open it. The
    // default name "Table1" is the prefix the expected error messages carry.
    std::unique_ptr<TSKNTable> NewTable(const std::string& TableName,
                                        const std::string& Name = "Table1") {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetName(Name);
        Table->SetDatabaseName("MEMORY");
        Table->SetTableName(TableName);
        return Table;
    }

    // Rooms (FLOOR, ID) named "R<floor><id>", appended through a table of their own.
    void AddRooms(const Rows& Values) {
        auto Rooms = NewTable("ROOMS", "Filler");
        Rooms->Open();
        for (const auto& [Floor, ID] : Values) {
            Rooms->Append();
            Rooms->FieldByName("FLOOR")->SetAsInteger(Floor);
            Rooms->FieldByName("ID")->SetAsInteger(ID);
            Rooms->FieldByName("NAME")->SetAsString("R" + std::to_string(Floor) +
                                                    std::to_string(ID));
            Rooms->Post();
        }
    }

    // Each floor gets the title "Floor <n>", which the reopening test later reads back after a key
    // search.
    void AddFloors(const std::vector<int>& Floors) {
        auto Table = NewTable("FLOORS", "Filler");
        Table->Open();
        for (int Floor : Floors) {
            Table->Append();
            Table->FieldByName("FLOOR")->SetAsInteger(Floor);
            Table->FieldByName("TITLE")->SetAsString("Floor " + std::to_string(Floor));
            Table->Post();
        }
    }

    // The rooms the table shows, in its order.
    static Rows Shown(TSKNTable& Table) {
        Rows Result;
        for (Table.First(); !Table.Eof() && Result.size() < 100; Table.Next())
            Result.emplace_back(Table.FieldByName("FLOOR")->AsInteger(),
                                Table.FieldByName("ID")->AsInteger());
        return Result;
    }

    // Reads the current record's FLOOR and ID without moving the cursor.
    static std::pair<int, int> Current(TSKNTable& Table) {
        return {Table.FieldByName("FLOOR")->AsInteger(), Table.FieldByName("ID")->AsInteger()};
    }

    // Members are built in declaration order, so the components scope exists before SetUp opens
    // Memory. It is torn down only after TearDown has closed the database.
    TSKNComponentsScope Components;
    TSKNSessionDatabase* Memory = nullptr;
};

// A blank table name and a name of spaces only are both refused with the same message. The failed
// open leaves the table closed and holding no database.
TEST_F(TableTest, OpensByNameAndNamesItselfWhenTheTableNameIsMissing) {
    auto Table = NewTable("");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Table->Open(); }),
              "Table1: Missing TableName property");
    Table->SetTableName("   ");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Table->Open(); }),
              "Table1: Missing TableName property");
    EXPECT_FALSE(Table->Active());
    EXPECT_EQ(Table->Database(), nullptr) << "a failed open lets the database go";

    AddRooms({{1, 1}, {1, 2}});
    Table->SetTableName("ROOMS");
    Table->Open();
    EXPECT_EQ(Table->RecordCount(), 2);
    EXPECT_EQ(Table->IndexDefs().Count(), 2);
    EXPECT_EQ(Table->IndexDefs().Items(0)->Name(), "BYFLOORID");
    EXPECT_EQ(Table->IndexDefs().Items(0)->Fields(), "FLOOR;ID");
    // Renaming an open table to another table raises. The message text is not checked, only that
    // one is given.
    EXPECT_NE(MessageOf<EDatabaseError>([&] { Table->SetTableName("FLOORS"); }), "");
    Table->SetTableName("ROOMS");  // the same name needs no closing
    Table->Close();
    Table->SetTableName("FLOORS");
    Table->Open();
    // FLOORS is empty here, because only rooms were added.
    EXPECT_EQ(Table->RecordCount(), 0);
}

// Updating IndexDefs on a closed table reads the stored definitions. The table stays closed and
// keeps no database afterwards.
TEST_F(TableTest, DefinitionsAreReadWhileClosedAndTheDatabaseIsLetGoAfterwards) {
    auto Table = NewTable("ROOMS");
    Table->IndexDefs().Update();
    EXPECT_FALSE(Table->Active());
    EXPECT_EQ(Table->Database(), nullptr);
    ASSERT_EQ(Table->IndexDefs().Count(), 2);
    EXPECT_EQ(Table->IndexDefs().Items(1)->Name(), "BYNAME");
    EXPECT_EQ(Table->RestructureIndexDefs().Count(), 2);
    ASSERT_EQ(Table->FieldDefs().Count(), 4);
    EXPECT_EQ(Table->FieldDefs().Items(2)->Name(), "NAME");
    EXPECT_EQ(Table->FieldDefs().Items(2)->Size(), 20);
    // Definitions read from the table are not marked for storing. Changing NAME's size from 20 to
    // 30 by hand sets StoreDefs to true.
    EXPECT_FALSE(Table->StoreDefs());
    Table->FieldDefs().Items(2)->SetSize(30);
    EXPECT_TRUE(Table->StoreDefs()) << "definitions edited from outside are kept";

    // A property change makes the index definitions out of date.
    Table->SetTableName("FLOORS");
    EXPECT_FALSE(Table->IndexDefs().Updated());
    Table->IndexDefs().Update();
    ASSERT_EQ(Table->IndexDefs().Count(), 1);
    EXPECT_EQ(Table->IndexDefs().Items(0)->Name(), "BYFLOOR");
    EXPECT_EQ(Table->Database(), nullptr);
}

// DAILYOCC does not exist yet. With DesignTimeMode set, Open makes it in memory from the FieldDefs
// and IndexDefs given here.
TEST_F(TableTest, ADesignerOpensANewInMemoryTableFromItsFieldDefinitions) {
    // The RAII scope clears the global design flag even if Open throws, so later tests never run
    // in design mode.
    struct TDesignScope {
        TDesignScope() { DesignTimeMode = true; }
        ~TDesignScope() { DesignTimeMode = false; }
    };
    auto Table = NewTable("DAILYOCC");
    Table->FieldDefs().Add("DAY", TFieldType::ftInteger);
    Table->FieldDefs().Add("ROOMTYPE", TFieldType::ftString, 10);
    Table->IndexDefs().Add("BYDAY", "DAY", {});
    {
        TDesignScope Designing;
        Table->Open();
    }
    // Day 3 is appended before day 2, so an ordered result can only come from the index, not from
    // insertion order.
    for (int Day : {3, 2}) {
        Table->Append();
        Table->FieldByName("DAY")->SetAsInteger(Day);
        Table->FieldByName("ROOMTYPE")->SetAsString("Double");
        Table->Post();
    }
    EXPECT_EQ(Table->FieldByName("ROOMTYPE")->Size(), 10);
    // The index is chosen after opening. First then lands on day 2, although that row was appended
    // last.
    Table->SetIndexName("BYDAY");
    Table->First();
    EXPECT_EQ(Table->FieldByName("DAY")->AsInteger(), 2);
    EXPECT_TRUE(Table->FindKey({Variant(int32_t(3))}));
    // RecNo counts in index order: day 3 is the second record by BYDAY.
    EXPECT_EQ(Table->RecNo(), 2);
}

// IndexName and IndexFieldNames clear each other. The rooms appended as (2,1), (1,3), (1,1) show
// sorted by FLOOR and then ID.
TEST_F(TableTest, IndexNameAndIndexFieldNamesShareOneSetting) {
    AddRooms({{2, 1}, {1, 3}, {1, 1}});
    auto Table = NewTable("ROOMS");
    Table->SetIndexFieldNames("FLOOR;ID");
    EXPECT_EQ(Table->IndexName(), "");
    Table->Open();
    EXPECT_EQ(Shown(*Table), (Rows{{1, 1}, {1, 3}, {2, 1}}));
    EXPECT_EQ(Table->IndexFieldCount(), 2);

    Table->SetIndexName("BYNAME");
    EXPECT_EQ(Table->IndexFieldNames(), "");
    EXPECT_EQ(Table->IndexName(), "BYNAME");
    Table->Last();
    // BYNAME sorts the names "R11" < "R13" < "R21", so Last lands on R21.
    EXPECT_EQ(Table->FieldByName("NAME")->AsString(), "R21");

    // A list no index covers raises and leaves the table on its index.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Table->SetIndexFieldNames("ID"); }),
              "Table1: No index for fields 'ID'");
    EXPECT_EQ(Table->IndexName(), "BYNAME");
    Table->First();
    EXPECT_EQ(Table->FieldByName("NAME")->AsString(), "R11");

    // With no index chosen, IndexFieldCount is 0 and every row is still counted.
    Table->SetIndexName("");
    EXPECT_EQ(Table->IndexFieldCount(), 0);
    EXPECT_EQ(Table->RecordCount(), 3);
}

// An open table chooses among its indexes again and again from the definitions it loaded; an
// index another component adds or drops meanwhile is seen by the next choice, whether the
// definitions are kept while the stored ones stand or read again every time.
TEST_F(TableTest, AnIndexAnotherTableAddsOrDropsIsSeenByTheNextChoice) {
    // The test runs twice, once with each setting of the global SKNIndexDefsKeptByStamp. The run
    // counter shows whether the kept-by-stamp path was taken.
    AddRooms({{2, 1}, {1, 3}, {1, 2}});
    for (const bool Kept : {true, false}) {
        SCOPED_TRACE(Kept ? "kept by stamp" : "read every time");
        SKNIndexDefsKeptByStamp.store(Kept);
        const int64_t KeptBefore = SKNIndexDefsKeptByStampRuns;
        auto Table = NewTable("ROOMS");
        Table->Open();
        // Three rounds of switching between BYNAME and FLOOR;ID make the open table choose its
        // index again and again from the definitions it loaded.
        for (int Round = 0; Round < 3; ++Round) {
            Table->SetIndexName("BYNAME");
            Table->SetIndexFieldNames("FLOOR;ID");
        }
        EXPECT_EQ(Shown(*Table), (Rows{{1, 2}, {1, 3}, {2, 1}}));
        // The counter rises exactly when definitions were kept by stamp, and stays put when they
        // are read every time.
        EXPECT_EQ(SKNIndexDefsKeptByStampRuns > KeptBefore, Kept);
        EXPECT_EQ(MessageOf<EDatabaseError>([&] { Table->SetIndexFieldNames("ID"); }),
                  "Table1: No index for fields 'ID'");

        // Other is never opened. Its AddIndex adds BYID to the stored table while Table stays
        // open, and Table's next choice of "ID" finds the new index.
        auto Other = NewTable("ROOMS", "Other");
        Other->AddIndex("BYID", "ID", {});
        Table->SetIndexFieldNames("ID");
        EXPECT_EQ(Table->IndexFieldCount(), 1);
        // In ID order the rooms are (2,1), (1,2), (1,3).
        EXPECT_EQ(Shown(*Table), (Rows{{2, 1}, {1, 2}, {1, 3}}));
        Table->SetIndexName("BYNAME");
        Table->SetIndexName("BYID");
        Table->Last();
        EXPECT_EQ(Current(*Table), (std::pair<int, int>{1, 3}));

        // Table is moved off BYID and closed before the index is dropped. After reopening, neither
        // BYID by name nor "ID" by fields can be chosen.
        Table->SetIndexName("BYNAME");
        Table->Close();
        Other->DeleteIndex("BYID");
        Table->Open();
        EXPECT_ANY_THROW(Table->SetIndexName("BYID"));
        EXPECT_EQ(MessageOf<EDatabaseError>([&] { Table->SetIndexFieldNames("ID"); }),
                  "Table1: No index for fields 'ID'");
    }
    // The switch is global, so it is set back to true whichever branch ran last, for the tests
    // that follow.
    SKNIndexDefsKeptByStamp.store(true);
}

// An open table reads its index list again from its cursor; what another component added or
// dropped since is in it, whether the cursor copies the stored definitions at each read or only
// once they changed.
TEST_F(TableTest, AnOpenTableReadsTheIndexesAnotherTableAddedOrDropped) {
    // The same check runs under both settings of SKNIndexNamesReadByStamp, with the run counter
    // showing which path ran.
    AddRooms({{2, 1}, {1, 3}});
    // Marking the definitions not updated makes Update read the list again from the open table's
    // cursor. Each index is listed as "NAME(FIELDS)".
    auto Names = [](TSKNTable& Table) {
        Table.IndexDefs().SetUpdated(false);
        Table.IndexDefs().Update();
        std::vector<std::string> Listed;
        for (int i = 0; i < Table.IndexDefs().Count(); ++i)
            Listed.push_back(Table.IndexDefs().Items(i)->Name() + "(" +
                             Table.IndexDefs().Items(i)->Fields() + ")");
        return Listed;
    };
    using Listed = std::vector<std::string>;
    for (const bool ByStamp : {true, false}) {
        SCOPED_TRACE(ByStamp ? "copied once changed" : "copied at each read");
        SKNIndexNamesReadByStamp.store(ByStamp);
        const int64_t Before = SKNIndexNamesReadByStampRuns;
        auto Table = NewTable("ROOMS");
        Table->Open();
        EXPECT_EQ(Names(*Table), (Listed{"BYFLOORID(FLOOR;ID)", "BYNAME(NAME)"}));
        EXPECT_EQ(Names(*Table), (Listed{"BYFLOORID(FLOOR;ID)", "BYNAME(NAME)"}));
        // Two reads with nothing changed still give the same list; the counter rises only under
        // the stamp setting.
        EXPECT_EQ(SKNIndexNamesReadByStampRuns > Before, ByStamp);

        auto Other = NewTable("ROOMS", "Other");
        // Other adds BYID while Table is open. The next read shows it after the two existing
        // indexes.
        Other->AddIndex("BYID", "ID", {});
        EXPECT_EQ(Names(*Table), (Listed{"BYFLOORID(FLOOR;ID)", "BYNAME(NAME)", "BYID(ID)"}));
        Table->SetIndexName("BYID");
        EXPECT_EQ(Shown(*Table), (Rows{{2, 1}, {1, 3}}));
        // Table leaves BYID before Other drops it. Afterwards the list no longer has BYID and
        // choosing it raises.
        Table->SetIndexName("");
        Other->DeleteIndex("BYID");
        EXPECT_EQ(Names(*Table), (Listed{"BYFLOORID(FLOOR;ID)", "BYNAME(NAME)"}));
        EXPECT_ANY_THROW(Table->SetIndexName("BYID"));
    }
    // The global switch is restored to true for later tests.
    SKNIndexNamesReadByStamp.store(true);
}

// With no index active, FindKey raises. Under BYFLOORID a single value matches the leading FLOOR
// field only.
TEST_F(TableTest, FindKeySearchesTheLeadingIndexFieldsAndStaysWhenNothingMatches) {
    AddRooms({{1, 1}, {2, 7}, {2, 4}, {3, 1}});
    auto Table = NewTable("ROOMS");
    Table->Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Table->FindKey({Variant(int32_t(2))}); }),
              "Table1: No index currently active");

    Table->SetIndexName("BYFLOORID");
    EXPECT_TRUE(Table->FindKey({Variant(int32_t(2))}));
    // Floor 2 was appended with ID 7 before ID 4, yet the index order puts (2,4) first.
    EXPECT_EQ(Current(*Table), std::make_pair(2, 4)) << "the first key of floor 2";
    EXPECT_TRUE(Table->FindKey({Variant(int32_t(2)), Variant(int32_t(7))}));
    EXPECT_EQ(Current(*Table), std::make_pair(2, 7));
    EXPECT_FALSE(Table->FindKey({Variant(int32_t(2)), Variant(int32_t(5))}));
    EXPECT_FALSE(Table->FindKey({Variant(int32_t(9))}));
    EXPECT_EQ(Current(*Table), std::make_pair(2, 7)) << "a failed search does not move";
    EXPECT_EQ(Table->State(), TDataSetState::dsBrowse);
    // Three values for a two-field index raise "Field index out of range".
    EXPECT_EQ(MessageOf<EDatabaseError>([&] {
                  Table->FindKey({Variant(int32_t(1)), Variant(int32_t(1)), Variant(int32_t(1))});
              }),
              "Table1: Field index out of range");

    // The key edited by hand.
    Table->SetKey();
    EXPECT_EQ(Table->State(), TDataSetState::dsSetKey);
    Table->FieldByName("FLOOR")->SetAsInteger(3);
    // With a key field count of 1, GotoKey compares FLOOR alone and reaches (3,1), the only room
    // on floor 3.
    Table->SetKeyFieldCount(1);
    EXPECT_EQ(Table->KeyFieldCount(), 1);
    Table->Post();
    EXPECT_EQ(Table->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(Table->GotoKey());
    EXPECT_EQ(Current(*Table), std::make_pair(3, 1));
}

// FindNearest lands on the first key at or after the one given. (2,5) has no exact match, so it
// lands on (2,7).
TEST_F(TableTest, NearestSearchesLandOnTheNextKeyOrTheLastRecord) {
    AddRooms({{1, 1}, {2, 4}, {2, 7}, {3, 1}});
    auto Table = NewTable("ROOMS");
    Table->SetIndexName("BYFLOORID");
    Table->Open();
    Table->FindNearest({Variant(int32_t(2)), Variant(int32_t(5))});
    EXPECT_EQ(Current(*Table), std::make_pair(2, 7));
    Table->FindNearest({Variant(int32_t(2))});
    EXPECT_EQ(Current(*Table), std::make_pair(2, 4));

    // An exclusive key skips an equal one.
    Table->EditKey();
    Table->FieldByName("ID")->SetAsInteger(7);
    Table->SetKeyFieldCount(2);
    Table->SetKeyExclusive(true);
    EXPECT_TRUE(Table->KeyExclusive());
    Table->Post();
    Table->GotoNearest();
    EXPECT_EQ(Current(*Table), std::make_pair(3, 1));

    Table->FindNearest({Variant(int32_t(9))});
    EXPECT_EQ(Current(*Table), std::make_pair(3, 1)) << "past the last key: the last record";
    Table->First();
    // The seek for floor 0 comes from a cursor already at the first record, and lands on (1,1),
    // the first key at or after it.
    Table->FindNearest({Variant(int32_t(0))});
    EXPECT_EQ(Current(*Table), std::make_pair(1, 1));
}

TEST_F(TableTest, ASeekLandsOnTheFirstKeyAtOrAfterItsValueAndStepsOnInKeyOrder) {
    // The rooms in memory and in a file, sought by their floor (the first of the index's two
    // columns) among repeated and null floors; the steps after a seek, and seeks after rows
    // changed through another table between them, follow the index.
    using TRoom = std::pair<std::optional<int>, int>;  // (FLOOR, ID)
    // A second database on a temp file gets its own ROOMS table. Both the MEMORY ROOMS and this
    // one have BYFLOORID over FLOOR;ID, so the same checks run on both.
    TTempDir Dir;
    TSKNDatabase File(nullptr);
    File.SetDatabaseName("SEEKFILE");
    File.SetDatabaseFileName(Dir.File("rooms.skn"));
    File.CreateDatabase();
    File.Open();
    {
        TSKNTable Maker(nullptr);
        Maker.SetDatabaseName("SEEKFILE");
        Maker.SetTableName("ROOMS");
        Maker.FieldDefs().Add("ID", TFieldType::ftInteger, 0, false);
        Maker.FieldDefs().Add("FLOOR", TFieldType::ftInteger, 0, false);
        Maker.IndexDefs().Add("BYFLOORID", "FLOOR;ID", {});
        Maker.CreateTable();
    }
    for (const char* Database : {"MEMORY", "SEEKFILE"}) {
        SCOPED_TRACE(Database);
        // Two components are opened on each table. Reader only seeks and steps, and Changer makes
        // every write, so the writes never move Reader's position directly.
        auto Open = [&](const std::string& Name) {
            auto Table = std::make_unique<TSKNTable>(nullptr);
            Table->SetName(Name);
            Table->SetDatabaseName(Database);
            Table->SetTableName("ROOMS");
            Table->SetIndexName("BYFLOORID");
            Table->Open();
            return Table;
        };
        auto Reader = Open("Reader");
        auto Changer = Open("Changer");
        std::vector<TRoom> Model;
        // Every write through Changer is mirrored in Model, so Tail can compute the expected rows.
        // An empty Floor leaves the field null.
        auto Add = [&](std::optional<int> Floor, int ID) {
            Changer->Append();
            if (Floor) Changer->FieldByName("FLOOR")->SetAsInteger(*Floor);
            Changer->FieldByName("ID")->SetAsInteger(ID);
            Changer->Post();
            Model.emplace_back(Floor, ID);
        };
        // Changer's index is by floor, so the row with a given ID is found by scanning the whole
        // table. The first match is deleted and the scan stops there.
        auto Remove = [&](int ID) {
            for (Changer->First(); !Changer->Eof(); Changer->Next())
                if (Changer->FieldByName("ID")->AsInteger() == ID) {
                    Changer->Delete();
                    break;
                }
            std::erase_if(Model, [ID](const TRoom& Room) { return Room.second == ID; });
        };
        // A null floor reads as nullopt. std::optional orders nullopt before every value, which
        // matches the index putting a null floor first.
        auto Here = [&] {
            TField* Floor = Reader->FieldByName("FLOOR");
            return TRoom(Floor->IsNull() ? std::nullopt : std::optional<int>(Floor->AsInteger()),
                         Reader->FieldByName("ID")->AsInteger());
        };
        // The rooms from the reader's record on, in key order (a null floor first).
        auto Walk = [&] {
            std::vector<TRoom> Seen;
            for (; !Reader->Eof() && Seen.size() < 50; Reader->Next()) Seen.push_back(Here());
            return Seen;
        };
        // The rooms of the index from the first floor at or after Floor.
        auto Tail = [&](int Floor) {
            std::vector<TRoom> Sorted = Model;
            std::sort(Sorted.begin(), Sorted.end());
            std::erase_if(
                Sorted, [Floor](const TRoom& Room) { return !Room.first || *Room.first < Floor; });
            return Sorted;
        };
        // One value for the two-column index makes this a partial-key seek on FLOOR alone.
        auto Seek = [&](int Floor) {
            std::vector<TSKNVariant> Key(1);
            Key[0].SetAsInteger(Floor);
            return Reader->SeekNearestKey(Key);
        };
        // Floors -1 through 10 are sought. For floors past the last key, Reader first goes to
        // First, and the seek must answer PastEnd and leave it there.
        auto CheckEverySeek = [&] {
            for (int Floor = -1; Floor <= 10; ++Floor) {
                SCOPED_TRACE(Floor);
                const std::vector<TRoom> Expected = Tail(Floor);
                if (Expected.empty()) {
                    Reader->First();
                    EXPECT_EQ(Seek(Floor), TSKNKeySeek::PastEnd);
                    // First is on the smallest row, and Model's minimum agrees: (nullopt,5) comes
                    // before (nullopt,9) and before every floor.
                    EXPECT_EQ(Here(), *std::min_element(Model.begin(), Model.end()))
                        << "a seek past the end does not move";
                    continue;
                }
                ASSERT_EQ(Seek(Floor), TSKNKeySeek::Found);
                EXPECT_EQ(Walk(), Expected);
            }
        };
        int ID = 0;
        // IDs 1 to 10 get floors 5, 1, 3, 3, null, 3, 8, 1, null, 5. The -9 marks a null floor,
        // and each element holds a value, so dereferencing it is fine.
        for (std::optional<int> Floor : {5, 1, 3, 3, -9, 3, 8, 1, -9, 5})
            Add(*Floor == -9 ? std::nullopt : Floor, ++ID);
        CheckEverySeek();
        // Rows after the one sought come and go between the seek and the steps after it.
        ASSERT_EQ(Seek(3), TSKNKeySeek::Found);
        EXPECT_EQ(Here(), TRoom(3, 3));
        Add(3, 20);
        Remove(4);
        Add(4, 21);
        Reader->Next();
        // The deleted (3,4) is skipped, so Next lands on (3,6).
        EXPECT_EQ(Here(), TRoom(3, 6));
        EXPECT_EQ(Walk(), std::vector<TRoom>({{3, 6}, {3, 20}, {4, 21}, {5, 1}, {5, 10}, {8, 7}}));
        // The row sought goes, and the seek lands on the next one.
        Remove(3);
        Remove(6);
        Add(2, 22);
        CheckEverySeek();
        while (!Model.empty()) Remove(Model.front().second);
        EXPECT_EQ(Seek(0), TSKNKeySeek::PastEnd);
    }
}

// On an open table, KeyExclusive and SetKeyFieldCount raise unless a key is being edited. Compare
// the cursor-missing codes the closed-table test expects.
TEST_F(TableTest, KeyEditingIsLeftByPostOrCancelAndItsPropertiesNeedIt) {
    AddRooms({{1, 1}, {2, 2}});
    auto Table = NewTable("ROOMS");
    Table->SetIndexName("BYFLOORID");
    Table->Open();
    for (auto Read : std::vector<std::function<void()>>{[&] { Table->KeyExclusive(); },
                                                        [&] { Table->SetKeyFieldCount(1); }})
        EXPECT_EQ(MessageOf<EDatabaseError>(Read), "Table1: Dataset not in edit or insert mode");

    // This stores a key of FLOOR 2 with one key field, for the EditKey below to start from.
    Table->SetKey();
    Table->FieldByName("FLOOR")->SetAsInteger(2);
    Table->SetKeyFieldCount(1);
    Table->Post();
    // An edit given up restores the key as it was.
    Table->EditKey();
    // EditKey shows the key stored earlier. Cancel throws away the edit to 1, so GotoKey still
    // finds (2,2).
    EXPECT_EQ(Table->FieldByName("FLOOR")->AsInteger(), 2);
    Table->FieldByName("FLOOR")->SetAsInteger(1);
    Table->Cancel();
    EXPECT_EQ(Table->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(Table->GotoKey());
    EXPECT_EQ(Current(*Table), std::make_pair(2, 2));
    // Moving leaves key editing through Post.
    Table->SetKey();
    // Moving the cursor ends key editing and returns the table to browsing.
    Table->First();
    EXPECT_EQ(Table->State(), TDataSetState::dsBrowse);
}

TEST_F(TableTest, RangesRestrictTheRecordsAndTheSameRangeTwiceDoesNotMove) {
    AddRooms({{1, 1}, {2, 1}, {2, 2}, {2, 3}, {3, 1}});
    auto Table = NewTable("ROOMS");
    Table->SetIndexName("BYFLOORID");
    Table->Open();
    // The range keeps only floor 2: the three rows (2,1), (2,2), (2,3).
    Table->SetRange({Variant(int32_t(2))}, {Variant(int32_t(2))});
    EXPECT_EQ(Shown(*Table), (Rows{{2, 1}, {2, 2}, {2, 3}}));

    // Before the same range is applied again the cursor is put on (2,2), so staying there shows no
    // reposition happened.
    Table->First();
    Table->Next();
    Table->ApplyRange();
    EXPECT_EQ(Current(*Table), std::make_pair(2, 2)) << "the same range again does not move";

    // The end is edited to floor 3. Shown still sees the old range until ApplyRange, which then
    // moves to the new range's first record.
    Table->EditRangeEnd();
    Table->FieldByName("FLOOR")->SetAsInteger(3);
    Table->Post();
    EXPECT_EQ(Shown(*Table), (Rows{{2, 1}, {2, 2}, {2, 3}}))
        << "an edited range waits for ApplyRange";
    Table->First();
    Table->Next();
    Table->ApplyRange();
    EXPECT_EQ(Current(*Table), std::make_pair(2, 1)) << "a new range starts at its first record";
    EXPECT_EQ(Shown(*Table), (Rows{{2, 1}, {2, 2}, {2, 3}, {3, 1}}));

    // Exclusive ends and a partial key.
    Table->SetRangeStart();
    Table->FieldByName("FLOOR")->SetAsInteger(2);
    Table->FieldByName("ID")->SetAsInteger(1);
    Table->SetKeyExclusive(true);
    Table->Post();
    Table->SetRangeEnd();
    Table->FieldByName("FLOOR")->SetAsInteger(2);
    // The end compares FLOOR alone, so every ID on floor 2 falls inside the range.
    Table->SetKeyFieldCount(1);
    Table->Post();
    Table->ApplyRange();
    EXPECT_EQ(Shown(*Table), (Rows{{2, 2}, {2, 3}}));

    // CancelRange brings back all five rows, both in RecordCount and in a walk.
    Table->CancelRange();
    EXPECT_EQ(Table->RecordCount(), 5);
    EXPECT_EQ(Shown(*Table).size(), 5u);
    // A switch of index drops the range too.
    Table->SetRange({Variant(int32_t(3))}, {Variant(int32_t(3))});
    EXPECT_EQ(Table->RecordCount(), 1);
    Table->SetIndexName("BYNAME");
    EXPECT_EQ(Table->RecordCount(), 5);
}

// Rooms follows Floors through FloorSource. The master's FLOOR limits the detail to rooms on the
// current floor, and an Append on the detail takes the master's floor.
TEST_F(TableTest, ADetailFollowsItsMasterAndANewDetailGetsTheMastersKey) {
    AddFloors({1, 2, 3});
    AddRooms({{1, 1}, {1, 2}, {2, 5}});
    auto Floors = NewTable("FLOORS", "Floors");
    Floors->SetIndexName("BYFLOOR");
    TDataSource FloorSource(nullptr);
    FloorSource.SetDataSet(Floors.get());
    auto Rooms = NewTable("ROOMS", "Rooms");
    Rooms->SetIndexFieldNames("FLOOR;ID");
    Rooms->SetMasterSource(&FloorSource);
    Rooms->SetMasterFields("FLOOR");
    // DataSource reports the master source that was set.
    EXPECT_EQ(Rooms->DataSource(), &FloorSource);
    // The master is opened first, so the detail has a current floor to follow when it opens.
    Floors->Open();
    Rooms->Open();
    EXPECT_EQ(Shown(*Rooms), (Rows{{1, 1}, {1, 2}}));
    Floors->Next();
    EXPECT_EQ(Shown(*Rooms), (Rows{{2, 5}}));
    Floors->Next();
    EXPECT_TRUE(Rooms->IsEmpty());

    // Floor 3 has no rooms. The appended room gets FLOOR 3 from the master before any field is
    // set.
    Rooms->Append();
    EXPECT_EQ(Rooms->FieldByName("FLOOR")->AsInteger(), 3);
    Rooms->FieldByName("ID")->SetAsInteger(9);
    Rooms->Post();
    EXPECT_EQ(Shown(*Rooms), (Rows{{3, 9}}));
    Floors->First();
    EXPECT_EQ(Shown(*Rooms), (Rows{{1, 1}, {1, 2}}));

    // A closed master lets the detail show everything.
    Floors->Close();
    // The three rooms added earlier plus (3,9) make four.
    EXPECT_EQ(Rooms->RecordCount(), 4);
}

// Rooms already follows FloorSource. Floors may take neither RoomSource, which would close a loop,
// nor its own source.
TEST_F(TableTest, CircularMasterLinksAreRefused) {
    auto Floors = NewTable("FLOORS", "Floors");
    auto Rooms = NewTable("ROOMS", "Rooms");
    TDataSource FloorSource(nullptr);
    FloorSource.SetDataSet(Floors.get());
    TDataSource RoomSource(nullptr);
    RoomSource.SetDataSet(Rooms.get());
    Rooms->SetMasterSource(&FloorSource);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Floors->SetMasterSource(&RoomSource); }),
              "Floors: Circular datalinks are not allowed");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Floors->SetMasterSource(&FloorSource); }),
              "Floors: Circular datalinks are not allowed");
    // A refused link leaves Floors with no master.
    EXPECT_EQ(Floors->MasterSource(), nullptr);
    // Once Rooms drops its link, the same link for Floors is accepted. It is undone at the end, so
    // neither table keeps a master.
    Rooms->SetMasterSource(nullptr);
    Floors->SetMasterSource(&RoomSource);
    EXPECT_EQ(Floors->MasterSource(), &RoomSource);
    Floors->SetMasterSource(nullptr);
}

// A database component that opens but shows no engine session, as a broken one would.
class TSessionlessDatabase : public TSKNDatabase {
public:
    using TSKNDatabase::TSKNDatabase;
    // Opening this database yields no engine session handle. Exists must then fail and still give
    // the database back.
    TSKNBaseSession* Handle() const override { return nullptr; }
};

// Exists answers false instead of raising for an unknown table, an empty database name and an
// unknown database. The database count shows no database is left registered afterwards.
TEST_F(TableTest, ExistsAnswersWithoutRaisingAndGivesBackTheDatabaseItOpened) {
    auto Table = NewTable("ROOMS");
    EXPECT_TRUE(Table->Exists());
    Table->SetTableName("NOSUCH");
    EXPECT_FALSE(Table->Exists());
    Table->SetDatabaseName("");
    EXPECT_FALSE(Table->Exists());
    const int Databases = DefaultSession()->DatabaseCount();
    Table->SetDatabaseName("Nowhere");
    EXPECT_FALSE(Table->Exists());
    EXPECT_EQ(DefaultSession()->DatabaseCount(), Databases);

    // A failure after the database was opened for the call still gives it back.
    TTempDir Dir;
    {
        // Maker only creates hotel.db and goes at the end of the block.
        TSKNDatabase Maker(nullptr);
        Maker.SetDatabaseName("Maker");
        Maker.SetDatabaseFileName(Dir.File("hotel.db"));
        Maker.CreateDatabase();
    }
    // Broken names the same file but has no session handle. Exists is false, and a reference count
    // of 0 shows the open done for the call was given back.
    auto Broken = std::make_unique<TSessionlessDatabase>(nullptr);
    Broken->SetDatabaseName("Broken");
    Broken->SetDatabaseFileName(Dir.File("hotel.db"));
    Table->SetDatabaseName("Broken");
    EXPECT_FALSE(Table->Exists());
    EXPECT_EQ(Broken->RefCount(), 0);
    Broken.reset();
}

// GUESTS is created through a local cursor on Hotel's session. Then Hotel is closed and made
// read-only before a table component opens it.
TEST_F(TableTest, ATableOfAReadOnlyDatabaseOpensReadOnly) {
    TTempDir Dir;
    TSKNDatabase Hotel(nullptr);
    Hotel.SetName("DB1");
    Hotel.SetDatabaseName("Hotel");
    Hotel.SetDatabaseFileName(Dir.File("hotel.db"));
    Hotel.CreateDatabase();
    Hotel.Open();
    auto Fields = MakeFieldDefs({{"ID", aftInteger}});
    TSKNIndexDefs Indexes;
    TSKNConstraintDefs Constraints;
    {
        TSKNLocalCursor Maker;
        Maker.SetSession(Hotel.Handle());
        Maker.SetTableName("GUESTS");
        Maker.CreateTable(Fields.get(), &Indexes, &Constraints);
    }
    Hotel.Close();
    Hotel.SetReadOnly(true);

    TSKNTable Guests(nullptr);
    Guests.SetDatabaseName("Hotel");
    Guests.SetTableName("GUESTS");
    EXPECT_TRUE(Guests.Exists());
    Guests.Open();
    // Opening through the read-only database makes the table read-only, and CanModify is false.
    EXPECT_TRUE(Guests.ReadOnly());
    EXPECT_FALSE(Guests.CanModify());
    Guests.Close();
    // Closing the table lets its database go again.
    EXPECT_EQ(Guests.Database(), nullptr);
}

// Command text becomes the table name, and an empty text leaves the name empty. The key fields and
// the default order come from the unique index BYFLOOR.
TEST_F(TableTest, AProviderGetsTheTableNameTheDefaultOrderAndTheKeyFields) {
    auto Floors = NewTable("");
    Floors->ProviderSetCommandText("");
    EXPECT_EQ(Floors->ProviderTableName(), "");
    Floors->ProviderSetCommandText("FLOORS");
    EXPECT_EQ(Floors->TableName(), "FLOORS");
    EXPECT_EQ(Floors->ProviderTableName(), "FLOORS");
    EXPECT_EQ(Floors->ProviderKeyFields(), "FLOOR") << "the fields of the unique index";
    std::unique_ptr<TIndexDef> Order = Floors->ProviderDefaultOrder();
    ASSERT_NE(Order, nullptr);
    EXPECT_EQ(Order->Name(), "BYFLOOR");

    // No unique index: the active one orders, every field is the key.
    auto Rooms = NewTable("ROOMS");
    // ROOMS has no unique index and no active one, so there is no default order.
    EXPECT_EQ(Rooms->ProviderDefaultOrder(), nullptr);
    Rooms->SetIndexFieldNames("NAME");
    Order = Rooms->ProviderDefaultOrder();
    ASSERT_NE(Order, nullptr);
    EXPECT_EQ(Order->Name(), "BYNAME");
    EXPECT_EQ(Order->Fields(), "NAME");
    // With no unique index, the key is every field in definition order. An unknown table gives an
    // empty key list.
    EXPECT_EQ(Rooms->ProviderKeyFields(), "ID;FLOOR;NAME;NOTE");
    Rooms->SetTableName("NOSUCH");
    EXPECT_EQ(Rooms->ProviderKeyFields(), "");
}

// Named parameters are matched to fields by name, not by position: ID comes first here. Setting
// them opens the table on (2,4) alone.
TEST_F(TableTest, ProviderParametersOpenTheTableOnTheirKeyAndNoneDropTheRange) {
    AddRooms({{1, 1}, {2, 3}, {2, 4}});
    auto Rooms = NewTable("ROOMS");
    Rooms->SetIndexName("BYFLOORID");
    // Integer parameters of the given names, in order.
    const auto Integers = [](TParams& Params,
                             const std::vector<std::pair<std::string, int>>& Values) {
        for (const auto& [Name, Value] : Values)
            Params.CreateParam(TFieldType::ftInteger, Name, TParamType::ptInput)
                ->SetValue(Variant(int32_t(Value)));
    };
    TParams Params;
    Integers(Params, {{"ID", 4}, {"FLOOR", 2}});
    Rooms->ProviderSetParams(&Params);
    EXPECT_TRUE(Rooms->Active());
    EXPECT_EQ(Shown(*Rooms), (Rows{{2, 4}}));

    // Unnamed parameters go to the index fields in order.
    TParams Unnamed;
    // Empty names go to the index fields in order: FLOOR 1, then ID 1.
    Integers(Unnamed, {{"", 1}, {"", 1}});
    Rooms->ProviderSetParams(&Unnamed);
    EXPECT_EQ(Shown(*Rooms), (Rows{{1, 1}}));

    TParams None;
    // With no parameters, the table shows every row again.
    Rooms->ProviderSetParams(&None);
    EXPECT_EQ(Rooms->RecordCount(), 3);
}

TEST_F(TableTest, TemporaryPointsAtTheTempDatabase) {
    auto Table = NewTable("ROOMS");
    // Making the table temporary points its database name at "TEMP".
    Table->SetTemporary(true);
    EXPECT_TRUE(Table->Temporary());
    EXPECT_EQ(Table->DatabaseName(), "TEMP");
}

TEST_F(TableTest, ANewRecordGetsTheTextDefaultOfItsMemo) {
    auto Table = NewTable("ROOMS");
    Table->Open();
    Table->Append();
    // The default comes from the NOTE definition made in SetUp, and it is stored with the row on
    // Post.
    EXPECT_EQ(Table->FieldByName("NOTE")->AsString(), "Clean daily");
    Table->FieldByName("ID")->SetAsInteger(1);
    Table->Post();
    Table->First();
    EXPECT_EQ(Table->FieldByName("NOTE")->AsString(), "Clean daily");
}

// On a closed table, each operation that needs the cursor raises its own error code, read back
// through CodeOf. The string lists passed in stay empty.
TEST_F(TableTest, OperationsThatNeedTheCursorRaiseTheirOwnCodesWhileClosed) {
    auto Table = NewTable("ROOMS");
    TStringList Names, Orders, Cases;
    bool Created = false;
    // Each entry pairs the expected code with the action that should raise it.
    const std::vector<std::pair<int32_t, std::function<void()>>> Cases_ = {
        {ecTableKeyExclusiveGetCursorMissing, [&] { Table->KeyExclusive(); }},
        {ecTableKeyExclusiveSetCursorMissing, [&] { Table->SetKeyExclusive(true); }},
        {ecTableKeyFieldCountGetCursorMissing, [&] { Table->KeyFieldCount(); }},
        {ecTableKeyFieldCountSetCursorMissing, [&] { Table->SetKeyFieldCount(1); }},
        {ecTableBeginKeyEditCursorMissing, [&] { Table->SetKey(); }},
        {ecTableGotoKeyCursorMissing, [&] { Table->GotoKey(); }},
        {ecTableGotoNearestCursorMissing, [&] { Table->GotoNearest(); }},
        {ecTableFindOrCreateIndexCursorMissing,
         [&] { Table->FindOrCreateIndex(Names, Orders, Cases, Created); }},
        {ecTableIndexExistsCursorMissing, [&] { Table->IndexExists(Names, Orders, Cases); }},
        {ecTableApplyDistinctCursorMissing, [&] { Table->ApplyDistinct(Names, Orders, Cases); }},
        {ecTableLastAutoincTableClosed, [&] { Table->LastAutoincValue(0); }},
    };
    // The expected code is streamed into the failure message, so a failing case names the action.
    for (const auto& [Code, Action] : Cases_) EXPECT_EQ(CodeOf(Action), Code) << Code;
    // IsRecordLocked does not raise on a closed table; it answers false.
    EXPECT_FALSE(Table->IsRecordLocked());
}

}  // namespace

namespace {

// The key buffers one table component keeps from one open to the next serve a table of a
// larger record as well as the same table again: keys are written whole, searches find what
// they should, and the buffers go back unharmed when the component goes.
TEST_F(TableTest, KeySearchesAfterReopeningOnTablesOfOtherRecordSizes) {
    AddFloors({1, 2, 3});
    AddRooms({{1, 1}, {2, 7}, {2, 4}, {3, 1}});
    auto Table = NewTable("FLOORS");
    // One component is reopened twice in turn, on FLOORS by BYFLOOR and on ROOMS by BYNAME. The
    // second round's FLOORS searches therefore reuse buffers a ROOMS open has already used.
    for (int Round = 0; Round < 2; ++Round) {
        Table->SetTableName("FLOORS");
        Table->SetIndexName("BYFLOOR");
        Table->Open();
        EXPECT_TRUE(Table->FindKey({Variant(int32_t(2))}));
        EXPECT_EQ(Table->FieldByName("TITLE")->AsString(), "Floor 2");
        // Floor 4 was never added, so the search fails.
        EXPECT_FALSE(Table->FindKey({Variant(int32_t(4))}));
        Table->Close();

        Table->SetTableName("ROOMS");
        Table->SetIndexName("BYNAME");
        Table->Open();
        // "R27" is the name AddRooms gave floor 2, ID 7.
        EXPECT_TRUE(Table->FindKey({Variant::FromUTF8("R27")}));
        EXPECT_EQ(Current(*Table), std::make_pair(2, 7));
        // As text, R24 < R27 < R31, while R11 sorts below the range, so three rooms fall inside.
        Table->SetRange({Variant::FromUTF8("R24")}, {Variant::FromUTF8("R31")});
        EXPECT_EQ(Shown(*Table), (Rows{{2, 4}, {2, 7}, {3, 1}}));
        Table->Close();
    }
    // Destroying the component returns the buffers it kept across the reopenings, and must not
    // throw.
    EXPECT_NO_THROW(Table.reset());
}

}  // namespace
