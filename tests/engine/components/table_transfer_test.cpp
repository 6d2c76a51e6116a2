// The table component's data transfers: export into another table, BatchMove in its kinds and
// the export as SQL text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/definitions.h"
#include "platform/os/format.h"
#include "temp_dir.h"
#include "transfer_fixture.h"
#include "vector_dataset.h"

namespace {

// Tests how a table component moves data: export into a table the caller creates, import from an
// engine table or any dataset, copy to a new name or database file, BatchMove in every move type,
// and writing the structure and rows as SQL text. Each test builds its tables with the fixture's
// MakeGuests, AddGuests, MakeTable and NewTable helpers, runs one transfer, then reads the stored
// rows back through Guests and compares them with expected lists. Many checks also confirm that a
// table closed before a transfer is closed after it. Failures are expected either as a throw with
// a specific error code or as one CRLF-terminated line appended to the caller's log string.
class TableTransferTest : public TransferFixture {};

// ---- Export into another table ------------------------------------------------------------------

TEST_F(TableTransferTest, ExportCopiesTheRecordsIntoTheTableTheCallerCreates) {
    MakeGuests("SRC");
    AddGuests("SRC", {4, 8, 15});
    auto Source = NewTable("SRC");
    auto Dest = NewTable("COPY");
    std::string Log;
    bool Created = false;
    // ExportTable first hands the source's field definitions to Dest and only then runs the
    // callback, so the callback can create the physical table from them; the check inside proves
    // both fields are already there.
    EXPECT_TRUE(Source->ExportTable(
        Dest.get(),
        [&] {
            EXPECT_EQ(Dest->AdvFieldDefs().Count(), 2) << "the structure is handed over first";
            MakeGuests("COPY");
            Created = true;
        },
        Log));
    EXPECT_TRUE(Created);
    EXPECT_EQ(Log, "");
    // Source was never opened by the test, so the export must open it for reading and close it
    // again.
    EXPECT_FALSE(Source->Active()) << "a closed table is closed again";
    Dest->Close();
    EXPECT_EQ(Guests("COPY"), Named({4, 8, 15}));

    // A destination that cannot be created: a log line and false.
    Log = "before\r\n";
    EXPECT_FALSE(Source->ExportTable(
        Dest.get(), [] { throw ESKNException(1, "no room"); }, Log));
    EXPECT_EQ(
        Log.rfind("before\r\nError exporting table. Cannot create table due to error: no room", 0),
        0u)
        << Log;
}

// ---- Import and copy ----------------------------------------------------------------------------

TEST_F(TableTransferTest, ImportTakesAnEngineTablesStructureAndRecords) {
    MakeGuests("SRC", {{"PK", {"ID"}, true, true}});
    AddGuests("SRC", {3, 1, 2});
    auto Source = NewTable("SRC");
    auto Imported = NewTable("IMPORTED");
    std::string Log;
    // With no index definitions passed, an engine table still hands over its own indexes; the
    // later check finds the primary index on the copy.
    EXPECT_TRUE(Imported->ImportTable(Source.get(), Log, nullptr));
    EXPECT_EQ(Log, "");
    EXPECT_FALSE(Imported->Active());
    // Rows were added as 3, 1, 2; reading them by the ID order gives 1, 2, 3.
    EXPECT_EQ(Guests("IMPORTED", "ID"), Named({1, 2, 3}));
    // The definitions are read again from storage before counting, so the count reflects what the
    // import created.
    Imported->IndexDefs().Update();
    ASSERT_EQ(Imported->IndexDefs().Count(), 1);
    EXPECT_TRUE(Imported->IndexDefs().Items(0)->Options().Contains(TIndexOption::ixPrimary));
}

// A plain dataset has no engine indexes, so they are passed separately; BYEXPR has no fields, so
// it cannot be built and is skipped.
TEST_F(TableTransferTest, ImportFromAnotherDatasetSkipsExpressionIndexesWithALogLine) {
    TVectorDataSet Source(nullptr,
                          {{"ID", TFieldType::ftInteger}, {"NAME", TFieldType::ftString, 20}});
    Source.AddRow({"7", "G7"});
    Source.AddRow({"5", "G5"});
    TIndexDefs Indexes(nullptr);
    Indexes.Add("", "ID", {TIndexOption::ixPrimary});
    Indexes.Add("BYEXPR", "", {});
    auto Imported = NewTable("IMPORTED");
    std::string Log;
    // The import reports false because of the skipped index, even though every row is copied.
    EXPECT_FALSE(Imported->ImportTable(&Source, Log, &Indexes));
    EXPECT_EQ(Log, "Cannot import index 'BYEXPR'. Index type is not supported, index skipped\r\n");
    EXPECT_EQ(Guests("IMPORTED", "ID"), Named({5, 7})) << "the data arrived";
    Imported->IndexDefs().Update();
    ASSERT_EQ(Imported->IndexDefs().Count(), 1);
    // The unnamed primary index is created under the name idxPrimaryKey.
    EXPECT_EQ(Imported->IndexDefs().Items(0)->Name(), "idxPrimaryKey");
}

TEST_F(TableTransferTest, CopyWritesANewTableAndRefusesToCopyATableOntoItself) {
    MakeGuests("GUESTS", {{"PK", {"ID"}, true, true}});
    AddGuests("GUESTS", {1, 2});
    auto Table = NewTable("GUESTS");
    Table->CopyTable("BACKUP", "", "");
    EXPECT_FALSE(Table->Active());
    EXPECT_EQ(Guests("BACKUP", "ID"), Named({1, 2}));

    // The same table, named in any letter case, in the same database: refused before the
    // target (the table itself) is deleted.
    for (const std::string& File : {std::string(), std::string("memory")}) {
        std::string Log, Message;
        bool Continue = true;
        EXPECT_EQ(CodeOf(
                      [&] {
                          // Comparing calls: the first flag false makes the refusal throw, true
                          // (as below) logs it and returns false. The second flag replaces an
                          // existing target; even when it is true, copying onto itself is refused.
                          Table->CopyTable("guests", Log, Continue, File, "", false, true, true, 0,
                                           100);
                      },
                      &Message),
                  ecTableCopyIntoItself)
            << File;
        EXPECT_NE(Message.find("into it self"), std::string::npos) << Message;
        // A refusal leaves the caller's Continue flag untouched.
        EXPECT_TRUE(Continue);
        EXPECT_EQ(Guests("GUESTS", "ID"), Named({1, 2})) << "nothing was deleted";
        EXPECT_FALSE(Table->CopyTable("GUESTS", Log, Continue, File, "", true, true, true, 0, 100));
        EXPECT_EQ(Log.find("Cannot copy table '"), 0u) << Log;
    }

    // An existing target: refused, or replaced when asked.
    AddGuests("GUESTS", {3});
    std::string Log;
    bool Continue = true;
    // BACKUP already exists from the first copy, so the three-argument form throws.
    EXPECT_EQ(CodeOf([&] { Table->CopyTable("BACKUP", "MEMORY", ""); }),
              ecTableCopyMemoryTargetExists);
    // With the second flag false an existing target is refused, logged as one CRLF line.
    EXPECT_FALSE(
        Table->CopyTable("BACKUP", Log, Continue, "MEMORY", "", true, false, true, 0, 100));
    EXPECT_EQ(Log, "Table 'MEMORY.GUESTS' already exists\r\n");
    // With the second flag true the existing BACKUP is replaced, so it now holds the third row as
    // well.
    EXPECT_TRUE(Table->CopyTable("BACKUP", Log, Continue, "MEMORY", "", false, true, true, 0, 100));
    EXPECT_EQ(Guests("BACKUP", "ID"), Named({1, 2, 3}));
}

TEST_F(TableTransferTest, CopyIntoADatabaseFileAndNotOntoTheSameTableThere) {
    TTempDir Dir;
    const std::string FileName = Dir.File("hotel.db");
    // Hotel lives to the end of the test, past every use of its Hotel alias by Copied.
    auto Hotel = std::make_unique<TSKNDatabase>(nullptr);
    Hotel->SetName("HotelDb");
    Hotel->SetDatabaseName("Hotel");
    Hotel->SetDatabaseFileName(FileName);
    Hotel->CreateDatabase();

    MakeGuests("GUESTS");
    AddGuests("GUESTS", {5, 6});
    NewTable("GUESTS")->CopyTable("GUESTS", FileName, "");
    {
        auto Copied = NewTable("GUESTS");
        Copied->SetDatabaseName("Hotel");
        Copied->Open();
        EXPECT_EQ(Copied->RecordCount(), 2);
        Copied->Close();

        // The file named another way is still the table's own file.
        std::string Log;
        bool Continue = true;
        EXPECT_EQ(CodeOf([&] {
                      // The path spelled with a dot segment still names the same file, so the copy
                      // is recognised as onto the table itself.
                      Copied->CopyTable("Guests", Log, Continue, Dir.Path() + "/./hotel.db", "",
                                        false, true, true, 0, 100);
                  }),
                  ecTableCopyIntoItself);
        Copied->Open();
        EXPECT_EQ(Copied->RecordCount(), 2) << "nothing was deleted";
    }
}

// ---- BatchMove ----------------------------------------------------------------------------------

struct BatchCase {
    // The kind of move to run against a freshly filled destination.
    TSKNBatchMoveType MoveType;
    // Rows the destination must hold afterwards, read in ID order.
    std::vector<std::pair<int, std::string>> Expected;  // by ID
};

// With destination 1, 2, 3 and source 2, 3, 4: Append only adds 4; AppendUpdate also overwrites 2
// and 3; Update overwrites without adding; Delete removes the matching 2 and 3; Synchronize
// deletes 1, updates 2 and 3 and adds 4.
TEST_F(TableTransferTest, BatchMoveMergesBySourceKeyInEveryKind) {
    // Destination 1 "old1", 2 "old2", 3 "old3"; source 2 "G2", 3 "G3", 4 "G4".
    const std::vector<BatchCase> Cases = {
        {bmtAppend, {{1, "old1"}, {2, "old2"}, {3, "old3"}, {4, "G4"}}},
        {bmtAppendUpdate, {{1, "old1"}, {2, "G2"}, {3, "G3"}, {4, "G4"}}},
        {bmtUpdate, {{1, "old1"}, {2, "G2"}, {3, "G3"}}},
        {bmtDelete, {{1, "old1"}}},
        {bmtSynchronize, {{2, "G2"}, {3, "G3"}, {4, "G4"}}},
    };
    MakeGuests("SRC");
    AddGuests("SRC", {2, 3, 4});
    int Run = 0;
    for (const BatchCase& Case : Cases) {
        // Each kind gets its own destination table, so the cases cannot affect one another.
        const std::string Name = "DST" + std::to_string(++Run);
        MakeGuests(Name, {{"PK", {"ID"}, true, true}});
        {
            // Filler is closed at the end of the block, before Dest opens the same table.
            auto Filler = NewTable(Name);
            Filler->Open();
            for (int ID : {1, 2, 3}) {
                Filler->Append();
                Filler->FieldByName("ID")->SetAsInteger(ID);
                Filler->FieldByName("NAME")->SetAsString("old" + std::to_string(ID));
                Filler->Post();
            }
        }
        auto Dest = NewTable(Name);
        auto Source = NewTable("SRC");
        std::vector<int> Percents;
        // Progress is reported with the source as Sender. For three source rows: 1/3, 2/3, 3/3
        // round to 33, 67, 100.
        Dest->OnBatchMoveProgress = [&](TObject* Sender, int32_t Percent, bool&) {
            EXPECT_EQ(Sender, Source.get());
            Percents.push_back(Percent);
        };
        Dest->BatchMove(Source.get(), Case.MoveType);
        Dest->Close();
        EXPECT_EQ(Guests(Name, "ID"), Case.Expected) << "kind " << int(Case.MoveType);
        // The move switches to a key index while it runs; afterwards the table's own index setting
        // is back.
        EXPECT_EQ(Dest->IndexName(), "") << "the table's index comes back";
        // Synchronize first counts 3 + 3 = 6 rows (17, 33, 50), then recounts 3 + 4 = 7 and
        // reaches 57, 71, 86, 100 for rows 4 to 7.
        if (Case.MoveType == bmtSynchronize)
            EXPECT_EQ(Percents, std::vector<int>({17, 33, 50, 57, 71, 86, 100}))
                << "3 source and 3 table records, then recounted: 3 and 4";
        else
            EXPECT_EQ(Percents, std::vector<int>({33, 67, 100}));
    }
}

TEST_F(TableTransferTest, BatchMoveCopyCreatesTheTableFromTheSource) {
    MakeGuests("SRC", {{"PK", {"ID"}, true, true}});
    AddGuests("SRC", {2, 1});
    MakeGuests("DST");
    AddGuests("DST", {9});
    for (const std::string& Name : {std::string("DST"), std::string("FRESH")}) {
        auto Dest = NewTable(Name);
        auto Source = NewTable("SRC");
        // bmtCopy rebuilds the destination from the source, so DST loses its row 9 and FRESH,
        // which did not exist, is created.
        Dest->BatchMove(Source.get(), bmtCopy);
        Dest->Close();
        EXPECT_EQ(Guests(Name, "ID"), Named({1, 2})) << Name << " is made anew";
    }
}

TEST_F(TableTransferTest, BatchMoveFindsTheKeyOnTheCommonFieldsAndReportsUnwrittenRecords) {
    // No primary index: the key is an index made on ID and NAME, dropped afterwards.
    MakeGuests("SRC");
    MakeGuests("DST", {{"BYNAME", {"NAME"}, true}});
    AddGuests("SRC", {1, 2, 3});
    AddGuests("DST", {1});
    {
        auto Dest = NewTable("DST");
        Dest->Open();
        Dest->Append();
        Dest->FieldByName("ID")->SetAsInteger(9);
        // BYNAME rejects a second G3, so the source's third record cannot be written.
        Dest->FieldByName("NAME")->SetAsString("G3");  // the source's record 3 collides
        Dest->Post();
    }
    auto Dest = NewTable("DST");
    auto Source = NewTable("SRC");
    std::string Log;
    // The result counts unwritten records. Source 1 matches the existing 1 on ID and NAME and is
    // not appended, 2 is appended and 3 fails.
    EXPECT_EQ(Dest->BatchMove(Source.get(), bmtAppend, "", Log), 1);
    EXPECT_EQ(
        Log.rfind("Batch move into table \"DST\". Record #3 was not written due to error: ", 0), 0u)
        << Log;
    // The first CRLF is the log's last two characters, so exactly one line was written.
    EXPECT_EQ(Log.find("\r\n"), Log.size() - 2) << "one line";
    Dest->Close();
    const std::vector<std::pair<int, std::string>> Expected = {{1, "G1"}, {9, "G3"}, {2, "G2"}};
    EXPECT_EQ(Guests("DST"), Expected) << "as stored: the new record follows";
    // A table opened afterwards shows that the temporary key index on ID and NAME was dropped and
    // only BYNAME remains.
    auto Fresh = NewTable("DST");
    Fresh->IndexDefs().Update();
    ASSERT_EQ(Fresh->IndexDefs().Count(), 1) << "the index made for the key is gone";
    EXPECT_EQ(Fresh->IndexDefs().Items(0)->Name(), "BYNAME");
    Dest->IndexDefs().Update();
    EXPECT_EQ(Dest->IndexDefs().Count(), 1) << "the table reads its definitions again";
}

// ---- Export as SQL text -------------------------------------------------------------------------

TEST(QuoteIdentifierTest, QuotesEveryNameThatIsNoPlainIdentifier) {
    // Names of letters, digits and underscores that do not start with a digit and are not a
    // keyword stay bare. Any other name, including the empty one and a non-ASCII one, is wrapped
    // in single quotes, and an inner quote is doubled.
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"GUESTS", "GUESTS"},
        {"_room2", "_room2"},
        {"guest list", "'guest list'"},
        {"a-b", "'a-b'"},
        {"select", "'select'"},
        {"1st", "'1st'"},
        {"O'Hara", "'O''Hara'"},
        {"na.me", "'na.me'"},
        {"", "''"},
        {"Zimmer\xC3\xA4", "'Zimmer\xC3\xA4'"},
    };
    for (const auto& [Name, Expected] : Cases)
        EXPECT_EQ(TSKNTable::QuoteIdentifier(Name), Expected) << Name;
}

TEST_F(TableTransferTest, ExportToSqlWithTheDefaultOptionsWritesTheDropAndTheDefinition) {
    // The table name contains a space, so both statements must quote it.
    MakeTable("GUEST LIST", {{"ID", aftInteger}, {"GUEST_NAME", aftString, 20}},
              {{"PK", {"ID"}, true, true}});
    AddGuests("GUEST LIST", {});
    auto Table = NewTable("GUEST LIST");
    // The space after the comma before the key line and the empty last line are part of the
    // expected text.
    const std::string Golden =
        "DROP TABLE 'GUEST LIST';\r\n"
        "CREATE TABLE 'GUEST LIST' (\r\n"
        "  ID INTEGER,\r\n"
        "  GUEST_NAME VARCHAR(20), \r\n"
        "  PRIMARY KEY PK (ID)\r\n"
        ");\r\n"
        "\r\n";
    EXPECT_EQ(Table->ExportToSQL(), Golden);
    EXPECT_FALSE(Table->Active());

    Table->Open();
    // Only a closed table can be exported; the call on the open table must throw.
    EXPECT_ANY_THROW(Table->ExportToSQL()) << "an open table is refused";
    Table->Close();

    // Into a file, in the single-byte code page.
    TTempDir Dir;
    const std::string File = Dir.File("guests.sql");
    Table->ExportToSQL(File);
    EXPECT_EQ(ReadWholeFile(File), Golden);
}

TEST_F(TableTransferTest, ExportToSqlWritesValidLiteralsForDefaultsAndData) {
    MakeTable("STAYS",
              {{"NOTE", aftString, 30},
               {"ARRIVAL", aftDate},
               {"CHECKIN", aftTime},
               {"RATE", aftDouble},
               {"PAID", aftBoolean},
               {"SCAN", aftBlob},
               {"CODE", aftBytes, 3},
               {"MEMO", aftMemo}},
              {}, [](TSKNFieldDefs& Defs) {
                  // An apostrophe in a string default must come out doubled inside the quoted
                  // literal.
                  Defs.GetFieldDef(0)->DefaultValue().SetAsAnsiString("Guest's note");
                  Defs.GetFieldDef(1)->DefaultValue().SetAsTDate(EncodeDate(2026, 3, 4));
              });
    {
        auto Filler = NewTable("STAYS");
        Filler->Open();
        Filler->Append();
        Filler->FieldByName("NOTE")->SetAsString("It's late");
        Filler->FieldByName("ARRIVAL")->SetAsDateTime(EncodeDate(2026, 12, 1));
        Filler->FieldByName("CHECKIN")->SetAsDateTime(EncodeTime(14, 5, 9, 0));
        Filler->FieldByName("RATE")->SetAsFloat(99.5);
        Filler->FieldByName("PAID")->SetAsBoolean(true);
        Filler->FieldByName("SCAN")->SetAsBytes({'H', 'i'});
        Filler->Post();
        Filler->Append();
        Filler->FieldByName("NOTE")->SetAsString("x");
        // The second row sets only NOTE, so ARRIVAL takes its default on posting and every other
        // field stays null.
        Filler->Post();
    }
    TFormatSettingsScope Settings;
    // A comma separator checks that the float literal is still written as 99.5, whatever the
    // process format settings say.
    FormatSettings().DecimalSeparator = ',';
    auto Table = NewTable("STAYS");
    Table->ExportToSqlOptions().AddDropTable = false;
    Table->ExportToSqlOptions().Data = true;
    Table->ExportToSqlOptions().FieldNamesInInserts = true;
    // Defaults use DATE-prefixed literals while data dates are plain quoted strings. Times go
    // through ToDate, booleans are True, blob bytes go through MimeToBin as Base64, and unset
    // fields are NULL.
    const std::string Expected =
        "CREATE TABLE STAYS (\r\n"
        "  NOTE VARCHAR(30) DEFAULT 'Guest''s note',\r\n"
        "  ARRIVAL DATE DEFAULT DATE '2026-03-04',\r\n"
        "  CHECKIN TIME,\r\n"
        "  RATE FLOAT,\r\n"
        "  PAID LOGICAL,\r\n"
        "  SCAN BLOB,\r\n"
        "  CODE BYTES(3),\r\n"
        "  MEMO MEMO\r\n"
        ");\r\n"
        "INSERT INTO STAYS (NOTE, ARRIVAL, CHECKIN, RATE, PAID, SCAN, CODE, MEMO) values ("
        "'It''s late', '2026-12-01', ToDate('14:05:09','HH24:NN:SS'), 99.5, True, "
        "MimeToBin('SGk='), NULL, NULL);\r\n"
        "INSERT INTO STAYS (NOTE, ARRIVAL, CHECKIN, RATE, PAID, SCAN, CODE, MEMO) values ("
        "'x', '2026-03-04', NULL, NULL, NULL, NULL, NULL, NULL);\r\n"
        "\r\n";
    EXPECT_EQ(Table->ExportToSQL(), Expected);
    // The export must leave the process-wide separator as it found it.
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',') << "the separator comes back";
}

}  // namespace
