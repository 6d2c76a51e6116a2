// The guest and reservation files of the database manager's import and export page: the round
// trip of awkward values, the card columns left out, the encodings, the owner-only files, the
// one-transaction import and its messages, and the dialogs.

#include "app/backoffice/csv_transfer.h"

#include <sys/stat.h>

#include <QFile>
#include <fstream>
#include <iterator>

#include "engine/components/database.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/ui/db_controls.h"
#include "tests/app/shell/program_test_support.h"

namespace {

class TCsvTransferTest : public TProgramTest {
protected:
    // The query that the export and import work through; reads for checks go through their own
    // query in Rows.
    TSKNQuery& Scratch() { return *Data->SKNUniversal3; }
    void Sql(const std::string& Text, const TSQLBindings& Values = {}) {
        // Values are bound by name, so texts holding quotes or SQL words are stored as they are.
        ExecuteSQL(*Data->SKNUniversal, Text, Values);
    }
    TShownRows Rows(const std::string& Text) {
        // A separate query on the same database, so reading back never moves or closes the data
        // module's queries.
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        OpenSQL(Query, Text);
        // Each row comes back as its shown values joined by commas without quoting, as the
        // expected rows below are written.
        return ShownRows(Query);
    }
    int CountOf(const std::string& Table) {
        // COUNT(*) gives one row with one value, which is parsed as a number.
        return std::stoi(Rows("SELECT COUNT(*) FROM " + Table).front());
    }
    std::string File(const char* Name) const { return Dir.File(Name); }
    static std::string Contents(const std::string& FileName) {
        std::ifstream In(FileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    }
    static void Write(const std::string& FileName, const std::string& Bytes) {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement.
        std::ofstream(FileName, std::ios::binary) << Bytes;
    }
    static unsigned ModeOf(const std::string& FileName) {
        struct stat Info {};
        EXPECT_EQ(stat(FileName.c_str(), &Info), 0);
        // Only the permission bits are kept, so 0600 can be compared directly.
        return Info.st_mode & 0777;
    }
    bool Import(const std::string& Table, const std::string& FileName) {
        return ImportCsvFileIntoTable(*Data->SKNDatabase1, Scratch(), Table, FileName);
    }
    // A guest whose values hold blanks, commas, double quotes, Greek letters and card data.
    void AddAwkwardGuest() {
        // The values carry leading and trailing blanks, commas, doubled and lone double quotes,
        // Greek letters and card data, so each quoting and encoding rule of the file is exercised.
        Sql("INSERT INTO GuestDetails (GuestCode, FirstName, LastName, Address1, City, Notes, "
            "CCardNumber, CCardExpiry, CCardCVV) VALUES (:code, :first, :last, :address, :city, "
            ":notes, :card, :expiry, :cvv)",
            {{"code", "900001"},
             {"first", "  Anna Maria "},
             {"last", "O\"Brien, \"Jr\""},
             {"address", "Οδός Ερμού 5, Αθήνα"},
             {"city", "x\"); DELETE FROM GuestDetails; --"},
             {"notes", "a,,b , \"\"c\"\""},
             {"card", "4111 1111 1111 1111"},
             {"expiry", "12/29"},
             {"cvv", "123"}});
    }
    // Every guest as the table shows it, the card columns read as empty.
    TShownRows GuestsWithoutCards() {
        // Nulls the card columns in the table, so any rows compared with these must hold no card
        // values either.
        Sql("UPDATE GuestDetails SET CCardNumber = NULL, CCardExpiry = NULL, CCardCVV = NULL");
        return Rows("SELECT * FROM GuestDetails ORDER BY ID");
    }
};

TEST_F(TCsvTransferTest, GuestsComeBackUnchangedExceptTheCardColumnsWhichAreEmpty) {
    AddAwkwardGuest();
    // More than the awkward guest is there, so the round trip covers the other guests too.
    ASSERT_GT(CountOf("GuestDetails"), 1);
    const std::string FileName = File("Customers.csv");
    ExportTableToCsvFile(Scratch(), CustomersTable, FileName);
    const std::string Bytes = Contents(FileName);
    EXPECT_EQ(Bytes.find("4111"), std::string::npos);
    EXPECT_EQ(Bytes.find("12/29"), std::string::npos);
    // A double quote inside a value is doubled, and the Greek letters bring the signature.
    EXPECT_NE(Bytes.find("\"O\"\"Brien, \"\"Jr\"\"\""), std::string::npos);
    EXPECT_EQ(Bytes.substr(0, 3), "\xEF\xBB\xBF");
    // Every line, the last one included, ends with CR LF.
    EXPECT_EQ(Bytes.substr(Bytes.size() - 2), "\r\n");

    // The table is emptied first so that no imported guest is skipped as already stored.
    Sql("DELETE FROM GuestDetails");
    ASSERT_TRUE(Import(CustomersTable, FileName));
    const TShownRows Imported = Rows("SELECT * FROM GuestDetails ORDER BY ID");
    // Read after Imported from the same imported rows with the cards nulled, so the equality shows
    // that the import itself left every card column empty.
    const TShownRows Expected = GuestsWithoutCards();
    EXPECT_EQ(Imported, Expected);
    EXPECT_EQ(Rows("SELECT FirstName, LastName, Address1, City, Notes, CCardNumber, CCardExpiry, "
                   "CCardCVV FROM GuestDetails WHERE GuestCode = '900001'"),
              TShownRows{"  Anna Maria ,O\"Brien, \"Jr\",Οδός Ερμού 5, Αθήνα,x\"); DELETE FROM "
                         "GuestDetails; --,a,,b , \"\"c\"\",,,"});
    // The message counts every row stored, here all the rows read back.
    EXPECT_EQ(Messages(), QStringList{QString("%1 rows were imported.").arg(Expected.size())});
}

// Dates, whole numbers and amounts come back as they were, with either decimal separator.
TEST_F(TCsvTransferTest, ReservationsComeBackUnchanged) {
    // Two stays that differ only by room, so the date-breaking step below can tell them apart by
    // room.
    for (const char* Room : {"101", "102"})
        Sql("INSERT INTO GuestReservations (ArrivalDate, DepartureDate, RoomID, NoNights, "
            "BookedInDate, RoomTotal, Payments, Balance, GuestCode, BookedInTime) VALUES "
            "(:arrival, :departure, :room, 3, :booked, :total, :paid, :balance, '900001', "
            "'10:15')",
            {{"arrival", TSQLValue::Date(46022)},
             {"departure", TSQLValue::Date(46025)},
             {"room", std::stoi(Room)},
             {"booked", TSQLValue::Date(46000)},
             {"total", TSQLValue::Float(345.67)},
             {"paid", TSQLValue::Float(100.5)},
             {"balance", TSQLValue::Float(245.17)}});
    // Taken with the program's own separator, which is put back before each comparison.
    const TShownRows Before = Rows("SELECT * FROM GuestReservations ORDER BY ID");
    TFormatSettingsScope Keep;
    const char ProgramSeparator = FormatSettings().DecimalSeparator;
    for (const char Separator : {'.', ','}) {
        SCOPED_TRACE(Separator);
        FormatSettings().DecimalSeparator = Separator;
        const std::string FileName = File("GuestReservations.csv");
        ExportTableToCsvFile(Scratch(), ReservationsTable, FileName);
        // Amounts are written quoted with the separator in force at export time.
        EXPECT_NE(Contents(FileName).find(std::string("\"345") + Separator + "67\""),
                  std::string::npos);
        Sql("DELETE FROM GuestReservations");
        // On failure the import's messages are printed to show why.
        ASSERT_TRUE(Import(ReservationsTable, FileName)) << Messages().join("\n").toStdString();
        // The separator goes back to the program's own before reading, so the shown amounts
        // compare with Before.
        FormatSettings().DecimalSeparator = ProgramSeparator;
        EXPECT_EQ(Rows("SELECT * FROM GuestReservations ORDER BY ID"), Before);
    }
    // A date column given a text that is no date refuses the file.
    const std::string Bad = File("BadDate.csv");
    ExportTableToCsvFile(Scratch(), ReservationsTable, Bad);
    // The arrival date as the file writes it, quoted; both stays share it.
    const std::string Arrival =
        "\"" + Rows("SELECT ArrivalDate FROM GuestReservations WHERE RoomID = 102").front() + "\"";
    std::string Bytes = Contents(Bad);
    Bytes.replace(Bytes.find(Arrival, Bytes.find("\r\n")), Arrival.size(), "\"soon\"");
    Write(Bad, Bytes);
    Sql("DELETE FROM GuestReservations");
    EXPECT_FALSE(Import(ReservationsTable, Bad));
    // The first line was good, yet nothing of the file stays.
    EXPECT_EQ(CountOf("GuestReservations"), 0);
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_TRUE(Messages().back().startsWith("Nothing was imported: line 2"))
        << S(Messages().back());
}

// A file whose values the ANSI code page holds is written in it, without a signature.
TEST_F(TCsvTransferTest, AFileTheCodePageHoldsIsAnsiWithoutSignature) {
    // Only this guest is left, so every value of the file fits the code page and no signature is
    // needed.
    Sql("DELETE FROM GuestDetails");
    Sql("INSERT INTO GuestDetails (GuestCode, FirstName) VALUES ('000001', :first)",
        {{"first", "Ren\xC3\xA9"}});
    const std::string FileName = File("Ansi.csv");
    ExportTableToCsvFile(Scratch(), CustomersTable, FileName);
    const std::string Bytes = Contents(FileName);
    EXPECT_NE(Bytes.substr(0, 3), "\xEF\xBB\xBF");
    // The two UTF-8 bytes are written as the single code-page byte \xE9.
    EXPECT_NE(Bytes.find("\"Ren\xE9\""), std::string::npos);
    Sql("DELETE FROM GuestDetails");
    ASSERT_TRUE(Import(CustomersTable, FileName));
    // The import turns the code-page byte back into the same two UTF-8 bytes.
    EXPECT_EQ(Rows("SELECT FirstName FROM GuestDetails"), TShownRows{"Ren\xC3\xA9"});
}

// The program's own export imported again, with its signature or without it (as a system whose
// code page is UTF-8 writes the file): the names keep their letters, the guests still stored
// are skipped and counted, and the others are stored.
TEST_F(TCsvTransferTest, AnExportImportedAgainKeepsItsLettersAndSkipsTheStoredGuests) {
    for (const bool Signature : {true, false}) {
        SCOPED_TRACE(Signature);
        Sql("DELETE FROM GuestDetails");
        Sql("INSERT INTO GuestDetails (GuestCode, FirstName, LastName) VALUES ('000008', "
            "'Jörg', 'Müller')");
        Sql("INSERT INTO GuestDetails (GuestCode, FirstName, LastName) VALUES ('000009', "
            "'Ελένη', 'Παπαδοπούλου')");
        const std::string FileName = File("Customers.csv");
        ExportTableToCsvFile(Scratch(), CustomersTable, FileName);
        const std::string Bytes = Contents(FileName);
        // The Greek name forces the signature, so the second pass has real bytes to strip.
        ASSERT_EQ(Bytes.substr(0, 3), "\xEF\xBB\xBF");
        // Without the signature the file is plain UTF-8, and the import must still read the Greek
        // and accented letters.
        if (!Signature) Write(FileName, Bytes.substr(3));
        // Guest 000008 stays stored, so its line is skipped and counted, while 000009 is stored
        // again.
        Sql("DELETE FROM GuestDetails WHERE GuestCode = '000009'");
        // Cleared so that Messages holds only this import's report.
        Dialogs->ClearRequests();
        EXPECT_TRUE(Import(CustomersTable, FileName));
        EXPECT_EQ(Rows("SELECT GuestCode, FirstName, LastName FROM GuestDetails ORDER BY "
                       "GuestCode"),
                  (TShownRows{"000008,Jörg,Müller", "000009,Ελένη,Παπαδοπούλου"}));
        EXPECT_EQ(Messages(),
                  QStringList{"1 rows were imported; 1 rows that were already stored were "
                              "skipped."});
    }
}

TEST_F(TCsvTransferTest, AnEmptyTableGivesAnEmptyFileOnlyItsOwnerReads) {
    Sql("DELETE FROM GuestReservations");
    const std::string FileName = File("Empty.csv");
    ExportTableToCsvFile(Scratch(), ReservationsTable, FileName);
    // An empty table gives zero bytes: no signature, heading or line end.
    EXPECT_EQ(Contents(FileName), "");
    // The owner can read and write; group and others get nothing.
    EXPECT_EQ(ModeOf(FileName), 0600u);
    ExportTableToCsvFile(Scratch(), CustomersTable, File("Guests.csv"));
    EXPECT_EQ(ModeOf(File("Guests.csv")), 0600u);
}

// Each bad file is refused whole: the message names the line and no row of it stays.
TEST_F(TCsvTransferTest, ABadLineImportsNothingAndIsNamed) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Line;
    };
    Sql("DELETE FROM GuestDetails");
    // A guest line with every column, from a one-guest table.
    Sql("INSERT INTO GuestDetails (GuestCode, FirstName) VALUES ('000100', 'Ann')");
    ExportTableToCsvFile(Scratch(), CustomersTable, File("One.csv"));
    std::string Line = Contents(File("One.csv"));
    // The trailing CR LF is cut, leaving one full guest line without a heading to build the cases
    // from.
    Line.resize(Line.size() - 2);
    // Emptied so that the count of 0 after each bad file shows that nothing of it stayed.
    Sql("DELETE FROM GuestDetails");
    // The line with its own ID and code.
    auto WithCode = [&](const char* Code) {
        std::string Copy = Line;
        // The guest code 000100 is swapped for Code.
        Copy.replace(Copy.find("000100"), 6, Code);
        // The first value, the ID, is replaced by the quoted code, so each line gets its own ID as
        // well.
        Copy.replace(0, Copy.find(','), "\"" + std::string(Code) + "\"");
        return Copy + "\r\n";
    };
    const std::vector<TCase> Cases{
        {"one value too many",
         WithCode("000101") + WithCode("000102").insert(0, "\"x\",") + WithCode("000103"),
         "line 2"},
        {"one value too few", WithCode("000101") + WithCode("000102") + "\"a\",\"b\"\r\n",
         "line 3"},
        {"an unclosed quote", WithCode("000101") + WithCode("000102") + "\"abc\r\n", "line 3"},
        {"a code already stored", WithCode("000101") + WithCode("000102") + WithCode("000101"),
         "line 3"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Dialogs->ClearRequests();
        Write(File("Bad.csv"), Case.Bytes);
        EXPECT_FALSE(Import(CustomersTable, File("Bad.csv")));
        EXPECT_EQ(CountOf("GuestDetails"), 0);
        // Exactly one message, the refusal, per bad file.
        ASSERT_EQ(Messages().size(), 1);
        EXPECT_TRUE(Messages().front().startsWith("Nothing was imported: " + QString(Case.Line)))
            << Messages().front().toStdString();
        // A refused file leaves no transaction open.
        EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    }
    // The same lines, all good, are stored, and counted.
    Dialogs->ClearRequests();
    Write(File("Good.csv"), WithCode("000101") + WithCode("000102"));
    EXPECT_TRUE(Import(CustomersTable, File("Good.csv")));
    EXPECT_EQ(CountOf("GuestDetails"), 2);
    EXPECT_EQ(Messages(), QStringList{"2 rows were imported."});

    // A name longer than its column is stored cut short, and the count says so.
    Dialogs->ClearRequests();
    std::string Long = WithCode("000103");
    // The 60-letter name replaces Ann; the column keeps 50, so the value is cut and counted in a
    // second line of the message.
    Long.replace(Long.find("\"Ann\""), 5, "\"" + std::string(60, 'A') + "\"");
    Write(File("Long.csv"), Long + WithCode("000104"));
    EXPECT_TRUE(Import(CustomersTable, File("Long.csv")));
    EXPECT_EQ(Messages(), QStringList{"2 rows were imported.\n1 values were longer than their "
                                      "columns and were stored cut short."});
    EXPECT_EQ(Rows("SELECT FirstName FROM GuestDetails WHERE GuestCode = '000103'"),
              TShownRows{std::string(50, 'A')});
}

TEST_F(TCsvTransferTest, TheDialogsProposeTheNamesAndACancelChangesNothing) {
    const int Guests = CountOf("GuestDetails");
    // No file is answered, so each dialog comes back cancelled and each click returns false.
    EXPECT_FALSE(ExportCustomersClick());
    EXPECT_FALSE(ExportReservationsClick());
    EXPECT_FALSE(ImportCustomersClick());
    EXPECT_FALSE(ImportReservationsClick());
    const auto Saves = Dialogs->RequestsOf(TDialogKind::SaveFile);
    ASSERT_EQ(Saves.size(), 2u);
    // The proposed names have no extension; the filter supplies it.
    EXPECT_EQ(Saves[0].FileName, "Customers");
    EXPECT_EQ(Saves[1].FileName, "GuestReservations");
    EXPECT_EQ(Saves[0].Filter, "CSV (Comma Delimited) (*.CSV)|*.csv|Text Files (*.TXT)|*.txt");
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::OpenFile).size(), 2u);
    EXPECT_EQ(CountOf("GuestDetails"), Guests);

    // A name without an extension gets ".csv".
    Dialogs->AnswerFile(QString::fromStdString(File("Chosen")));
    // The answered name Chosen is saved as Chosen.csv.
    EXPECT_TRUE(ExportCustomersClick());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(File("Chosen.csv"))));
    Sql("DELETE FROM GuestDetails");
    Dialogs->AnswerFile(QString::fromStdString(File("Chosen.csv")));
    // The same file imported into the emptied table brings back every guest it held.
    EXPECT_TRUE(ImportCustomersClick());
    EXPECT_EQ(CountOf("GuestDetails"), Guests);
}

// The customers list shows the guests an import brought back as soon as it is done.
TEST_F(TCsvTransferTest, TheCustomersListShowsTheImportedGuests) {
    Sql("INSERT INTO GuestDetails (GuestCode, FirstName, LastName) VALUES ('000009', "
        "'Ελένη', 'Παπαδοπούλου')");
    Dialogs->AnswerFile(QString::fromStdString(File("Customers.csv")));
    ASSERT_TRUE(ExportCustomersClick());
    // The guest is now only in the file, so the list must not show it until the import.
    Sql("DELETE FROM GuestDetails WHERE GuestCode = '000009'");
    TSKNQuery& Customers = *Data->SKNQueryCustomers;
    // The customers query feeds the grid through DataSourceCustomers.
    if (!Customers.Active()) Customers.Open();
    TDBGrid List(nullptr);
    List.SetColumns({{"GuestCode", "Guest Code", 80}, {"LastName", "Last Name", 130}});
    List.SetDataSource(Data->DataSourceCustomers);
    const auto Shows = [&List](const QString& Text) {
        // Only the data rows below the fixed heading rows are searched.
        for (int R = List.FixedRows(); R < List.RowCount(); ++R)
            for (int C = 0; C < List.ColCount(); ++C)
                if (List.Cell(C, R) == Text) return true;
        return false;
    };
    ASSERT_FALSE(Shows("Παπαδοπούλου"));
    Dialogs->AnswerFile(QString::fromStdString(File("Customers.csv")));
    ASSERT_TRUE(ImportCustomersClick());
    // The import refreshes the customers query, so the grid shows the guest without being reopened
    // by the test.
    EXPECT_TRUE(Shows("Παπαδοπούλου"));
}

// A stay the file gives no cancelled flag is stored live, so the sheet and the lists, which ask
// for "False", show it without waiting for the next start.
TEST_F(TCsvTransferTest, AnImportedStayWithoutACancelledFlagIsLive) {
    Sql("DELETE FROM GuestReservations");
    // A NULL cancelled flag is exported with no value, and the import must store it as False.
    Sql("INSERT INTO GuestReservations (ArrivalDate, DepartureDate, RoomNumber, GuestCode, "
        "Cancelled) VALUES (:arrival, :departure, '101', '900001', NULL)",
        {{"arrival", TSQLValue::Date(46022)}, {"departure", TSQLValue::Date(46025)}});
    Sql("INSERT INTO GuestReservations (ArrivalDate, DepartureDate, RoomNumber, GuestCode, "
        "Cancelled) VALUES (:arrival, :departure, '102', '900002', 'True')",
        {{"arrival", TSQLValue::Date(46022)}, {"departure", TSQLValue::Date(46025)}});
    const std::string FileName = File("GuestReservations.csv");
    ExportTableToCsvFile(Scratch(), ReservationsTable, FileName);
    Sql("DELETE FROM GuestReservations");
    ASSERT_TRUE(Import(ReservationsTable, FileName)) << Messages().join("\n").toStdString();
    EXPECT_EQ(Rows("SELECT RoomNumber, Cancelled FROM GuestReservations ORDER BY RoomNumber"),
              (TShownRows{"101,False", "102,True"}));
}

// The message speaks the program's language; a file that cannot be read names no line.
TEST_F(TCsvTransferTest, TheRefusalIsToldInGreekToo) {
    const int Guests = CountOf("GuestDetails");
    Write(File("Short.csv"), "\"1\"\r\n");
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    EXPECT_FALSE(Import(CustomersTable, File("Short.csv")));
    // A file that does not exist gives the refusal with no line named.
    EXPECT_FALSE(Import(CustomersTable, File("Missing.csv")));
    // English is put back before the checks, so the other tests' messages are not in Greek.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    ASSERT_EQ(Messages().size(), 2);
    EXPECT_TRUE(Messages()[0].startsWith(
        QString::fromUtf8("Δεν εισήχθη τίποτα: η γραμμή 1 του αρχείου δεν αποθηκεύτηκε.\n")))
        << S(Messages()[0]);
    EXPECT_TRUE(Messages()[1].startsWith(QString::fromUtf8("Δεν εισήχθη τίποτα.\n")))
        << S(Messages()[1]);
    // Neither refused file changed the stored guests.
    EXPECT_EQ(CountOf("GuestDetails"), Guests);
}

}  // namespace
