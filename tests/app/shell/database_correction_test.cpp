// Keeping the stored stays in step with the settings (names, colours, tax rates and codes),
// and the start-up checks of the rows the program needs.

#include <QFile>

#include "engine/components/database.h"
#include "engine/components/table.h"
#include "platform/os/exception.h"
#include "program_test_support.h"

namespace {

class TDatabaseCorrectionTest : public TStartedProgramTest {
protected:
    // The ID of the last row of Table.
    std::string LastID(const std::string& Table) {
        return Rows("SELECT MAX(ID) FROM " + Table).front();
    }
    // A stay in Room with its agent, guarantee, tax code and flags; answers its ID.
    std::string AddStay(const QString& Room, const TSQLBindings& Values) {
        TSQLBindings All{{"room", Room}};
        for (const char* Name :
             {"agent", "agentname", "guarantee", "code", "cancelled", "checkedout", "invno"}) {
            TSQLValue Value = TSQLValue::Null();
            for (const TSQLBinding& Given : Values)
                if (Given.Name == Name) Value = Given.Value;
            All.push_back({Name, Value});
        }
        All.push_back({"arrival", TSQLValue::Date(Today + 400)});
        All.push_back({"departure", TSQLValue::Date(Today + 402)});
        Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, TravelAgentID, TravelAgent, "
            "GuranteeID, RoomTaxCode, Cancelled, CheckedOut, InvNo, ArrivalDate, DepartureDate) "
            "VALUES ('000001', :room, :agent, :agentname, :guarantee, :code, :cancelled, "
            ":checkedout, :invno, :arrival, :departure)",
            All);
        return LastID("GuestReservations");
    }
    // The current basic rates, as the settings window notes them when its tax page opens.
    void NoteBasicRates() {
        TSKNQuery& Profile = *Data->SKNTaxProfile;
        Profile.Close();
        Profile.Open();
        Main->PrevBasicRateA = Q(Profile.FieldByName("BasicARate")->AsString());
        Main->PrevBasicRateB = Q(Profile.FieldByName("BasicBRate")->AsString());
        Main->PrevBasicRateC = Q(Profile.FieldByName("BasicCRate")->AsString());
    }
    // Saves a basic rate as the settings window does, through the shared query.
    void SaveBasicRate(const char* Field, const char* Rate) {
        TSKNQuery& Profile = *Data->SKNTaxProfile;
        Profile.Edit();
        Profile.FieldByName(Field)->SetAsString(Rate);
        Profile.Post();
    }
};

// ---- DatabaseCorrection ----

// A renamed agent's name reaches every one of its stays, cancelled ones too, exactly as typed
// (a double quote included); a guarantee's name and colour reach its stays.
TEST_F(TDatabaseCorrectionTest, NamesAndColoursReachEveryStayThatRefersToThem) {
    StartAndShow();
    Sql("INSERT INTO Settings_TravelAgents (TravelAgentName) VALUES ('Sun Tours')");
    const std::string Agent = LastID("Settings_TravelAgents");
    Sql("INSERT INTO Settings_Guarantee (GuaranteeType, Color) VALUES ('Deposit', 'clRed')");
    const std::string Guarantee = LastID("Settings_Guarantee");
    const std::string Open =
        AddStay("101", {{"agent", Agent}, {"agentname", "Sun Tours"}, {"guarantee", Guarantee}});
    const std::string Cancelled =
        AddStay("102", {{"agent", Agent}, {"agentname", "Sun Tours"}, {"cancelled", "True"}});
    const std::string Other = AddStay("103", {{"agent", "999"}, {"agentname", "Kept"}});
    Sql("UPDATE Settings_TravelAgents SET TravelAgentName = :name WHERE ID = :id",
        {{"name", "Sun \"Blue\" Tours"}, {"id", Agent}});
    Sql("UPDATE Settings_Guarantee SET GuaranteeType = 'Paid', Color = '$00FF8000' WHERE ID = "
        ":id",
        {{"id", Guarantee}});
    Main->DatabaseCorrection();
    EXPECT_EQ(Rows("SELECT ID, TravelAgent, Gurantee, CustomColor FROM GuestReservations WHERE "
                   "ID >= :first ORDER BY ID",
                   {{"first", Open}}),
              (TShownRows{Open + ",Sun \"Blue\" Tours,Paid,$00FF8000",
                          Cancelled + ",Sun \"Blue\" Tours,,", Other + ",Kept,,"}));
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    // The two shared queries are left in ID order.
    EXPECT_EQ(Data->SKN_TravelAgents->SQL().Text(),
              "Select * from Settings_TravelAgents order by ID\r\n");
    EXPECT_EQ(Data->SKNGuarantee->SQL().Text(), "Select * from Settings_Guarantee order by ID\r\n");
}

TEST_F(TDatabaseCorrectionTest, UnchangedBasicRatesLeaveHandEditedTaxesAlone) {
    StartAndShow();
    NoteBasicRates();
    Sql("UPDATE Settings_Rooms SET DefaultTax = '99' WHERE RoomNo = '101'");
    Sql("INSERT INTO Settings_RoomExtras (RoomExtraName, Tax, TaxCode) VALUES ('Cot', '7', 'A')");
    Main->DatabaseCorrection();
    EXPECT_EQ(Rows("SELECT DefaultTax FROM Settings_Rooms WHERE RoomNo = '101'"), TShownRows{"99"});
    EXPECT_EQ(Rows("SELECT Tax FROM Settings_RoomExtras WHERE RoomExtraName = 'Cot'"),
              TShownRows{"7"});
}

// A changed rate B becomes the default tax of the rooms and extras coded "B" only.
TEST_F(TDatabaseCorrectionTest, AChangedRateRewritesTheRoomsAndExtrasOfItsCode) {
    StartAndShow();
    NoteBasicRates();
    Sql("UPDATE Settings_Rooms SET DefaultTaxCode = 'B', DefaultTax = '1' WHERE RoomNo = '201'");
    Sql("INSERT INTO Settings_RoomExtras (RoomExtraName, Tax, TaxCode) VALUES ('Cot', '7', 'B')");
    Sql("INSERT INTO Settings_RoomExtras (RoomExtraName, Tax, TaxCode) VALUES ('Bed', '7', 'A')");
    SaveBasicRate("BasicBRate", "23,5");
    Main->DatabaseCorrection();
    EXPECT_EQ(Rows("SELECT RoomNo, DefaultTax FROM Settings_Rooms WHERE RoomNo IN ('101', '201') "
                   "ORDER BY RoomNo"),
              (TShownRows{"101,13", "201,23,5"}));
    EXPECT_EQ(Rows("SELECT RoomExtraName, Tax FROM Settings_RoomExtras ORDER BY RoomExtraName"),
              (TShownRows{"Bed,7", "Cot,23,5"}));
    // The shared room list shows the new tax.
    TSKNQuery& Rooms = *Data->SKNRooms;
    ASSERT_TRUE(Rooms.Locate("RoomNo", Variant::FromUTF8("201"), {}));
    EXPECT_EQ(Rooms.FieldByName("DefaultTax")->AsString(), "23,5");
}

// Open stays take their room's code, an empty one included; checked-out or invoiced stays
// keep the code their invoice was made with.
TEST_F(TDatabaseCorrectionTest, OpenStaysTakeTheRoomsTaxCodeInvoicedOnesKeepTheirs) {
    StartAndShow();
    NoteBasicRates();
    Sql("UPDATE Settings_Rooms SET DefaultTaxCode = 'C' WHERE RoomNo = '101'");
    Sql("UPDATE Settings_Rooms SET DefaultTaxCode = NULL WHERE RoomNo = '102'");
    const std::string Open = AddStay("101", {{"code", "A"}});
    const std::string CheckedOut = AddStay("101", {{"code", "A"}, {"checkedout", "True"}});
    const std::string Invoiced = AddStay("101", {{"code", "A"}, {"invno", "000042"}});
    const std::string Empty = AddStay("102", {{"code", "A"}});
    Main->DatabaseCorrection();
    EXPECT_EQ(Rows("SELECT ID, RoomTaxCode FROM GuestReservations WHERE ID >= :first ORDER BY ID",
                   {{"first", Open}}),
              (TShownRows{Open + ",C", CheckedOut + ",A", Invoiced + ",A", Empty + ","}));
}

// Inside the settings window's transaction it joins it: a later failure there undoes it all.
TEST_F(TDatabaseCorrectionTest, ItJoinsTheCallersTransaction) {
    StartAndShow();
    Sql("INSERT INTO Settings_TravelAgents (TravelAgentName) VALUES ('New Name')");
    const std::string Agent = LastID("Settings_TravelAgents");
    const std::string Stay = AddStay("101", {{"agent", Agent}, {"agentname", "Old Name"}});
    EXPECT_THROW(RunInTransaction(*Data->SKNDatabase1,
                                  [&] {
                                      Main->DatabaseCorrection();
                                      EXPECT_TRUE(Data->SKNDatabase1->InTransaction());
                                      throw EConvertError("the settings could not be saved");
                                  }),
                 EConvertError);
    EXPECT_EQ(Rows("SELECT TravelAgent FROM GuestReservations WHERE ID = :id", {{"id", Stay}}),
              TShownRows{"Old Name"});
}

// ---- EnsureBlockedGuest ----

TEST_F(TDatabaseCorrectionTest, AMissingBlockedGuestIsMadeAtTheFirstShowing) {
    Start();
    Sql("DELETE FROM GuestDetails WHERE GuestCode = 'BLOCKED'");
    Show();
    EXPECT_EQ(Rows("SELECT GuestCode, LastName FROM GuestDetails WHERE GuestCode = 'BLOCKED'"),
              TShownRows{"BLOCKED,BLOCKED ROOM"});
}

// An older database without the unique guest code may hold several: two become one, three or
// more are left for someone to look at.
TEST_F(TDatabaseCorrectionTest, TwoBlockedGuestsBecomeOneThreeStayThree) {
    StartAndShow();
    Sql("DROP INDEX GuestDetails.ByGuestCode");
    Sql("INSERT INTO GuestDetails (GuestCode, LastName) VALUES ('BLOCKED', 'second')");
    const std::string Blocked = "GuestDetails WHERE GuestCode = 'BLOCKED'";
    Main->EnsureBlockedGuest();
    EXPECT_EQ(CountOf(Blocked), 1);
    Sql("INSERT INTO GuestDetails (GuestCode, LastName) VALUES ('BLOCKED', 'second')");
    Sql("INSERT INTO GuestDetails (GuestCode, LastName) VALUES ('BLOCKED', 'third')");
    Main->EnsureBlockedGuest();
    EXPECT_EQ(CountOf(Blocked), 3);
}

// A stay written without a cancelled flag (null or empty, as an older program writes it) is made
// live at the next start. A start notes the highest stay ID it has read, and the next reads
// only the stays written since: a flag taken from a stay read before is not looked at again,
// until the note is gone (a file an older program made), when every stay is read again.
TEST_F(TDatabaseCorrectionTest, AStartMakesTheStaysWrittenWithoutAFlagSinceTheLastOneLive) {
    Start();
    const std::string Seen = AddStay("105", {{"cancelled", "False"}});
    Show();
    const auto Noted = [this] {
        return Rows("SELECT UpToID FROM Program_Corrections WHERE Correction = 'UnflaggedStays'");
    };
    EXPECT_EQ(Noted(), TShownRows{Seen});
    const struct {
        std::string ID;
        const char* Flag;  // "-": none (an empty text is stored as none)
        const char* Kept;  // the flag after the next start; "-": none
    } Stays[] = {
        {AddStay("101", {}), "-", "False"},
        {AddStay("102", {{"cancelled", ""}}), "-", "False"},
        {AddStay("103", {{"cancelled", "True"}}), "True", "True"},
        {AddStay("104", {{"cancelled", "False"}}), "False", "False"},
        {Seen, "-", "-"},
    };
    Sql("UPDATE GuestReservations SET Cancelled = NULL WHERE ID = :id", {{"id", Seen}});
    // The stay's flag as stored; "-" when it has none.
    const auto Flag = [this](const std::string& ID) -> std::string {
        if (CountOf("GuestReservations WHERE ID = :id AND Cancelled IS NULL", {{"id", ID}}) == 1)
            return "-";
        return Rows("SELECT Cancelled FROM GuestReservations WHERE ID = :id", {{"id", ID}}).front();
    };
    for (const auto& Stay : Stays) EXPECT_EQ(Flag(Stay.ID), Stay.Flag) << Stay.ID;
    Main->EnsureBlockedGuest();
    for (const auto& Stay : Stays) EXPECT_EQ(Flag(Stay.ID), Stay.Kept) << Stay.ID;
    EXPECT_EQ(Noted(), TShownRows{LastID("GuestReservations")});
    Sql("DROP TABLE Program_Corrections");
    Main->EnsureBlockedGuest();
    EXPECT_EQ(Flag(Seen), "False");
    EXPECT_EQ(CountOf("GuestReservations WHERE Cancelled IS NULL OR Cancelled = ''"), 0);
    EXPECT_EQ(Noted(), TShownRows{LastID("GuestReservations")});
}

TEST_F(TDatabaseCorrectionTest, AnEmptyEmailTableGetsItsRow) {
    Start();
    Sql("DELETE FROM settings_Email");
    Show();
    EXPECT_EQ(CountOf("settings_Email"), 1);
    EXPECT_FALSE(Data->SKNEMAIL->IsEmpty());
}

// The daily tables are filled when empty (one row per day of 2010 to 2050) and left alone
// otherwise.
TEST_F(TDatabaseCorrectionTest, EmptyDailyTablesAreFilledFullOnesLeftAlone) {
    Start();
    const int Rates = CountOf("Settings_DailyRoomRates");
    Sql("DELETE FROM Report_DailyOccupancy");
    Show();
    EXPECT_EQ(CountOf("Settings_DailyRoomRates"), Rates);
    EXPECT_EQ(Rows("SELECT COUNT(*), MIN(Date1), MAX(Date1) FROM Report_DailyOccupancy"),
              TShownRows{"14975,01/01/2010,31/12/2050"});
    EXPECT_EQ(Messages(), QStringList{});
    EXPECT_FALSE(Data->SKNOccupancy->IsEmpty());
    Sql("DELETE FROM Settings_DailyRoomRates");
    Main->EnsureBlockedGuest();
    EXPECT_EQ(CountOf("Settings_DailyRoomRates"), 14975);
}

// A file made before the statements' indexes were part of its tables gets them when the
// program opens it, and the split-stay lists and a stay's invoice lines read through them give
// the rows they gave without.
TEST_F(TDatabaseCorrectionTest, AnOlderFileGetsTheStatementIndexesOnOpen) {
    const struct {
        const char* Table;
        const char* Name;
        const char* Column;
    } Indexes[] = {{"GuestReservations", "BySplittedFrom", "SplittedFrom"},
                   {"GuestReservations", "ByRoomNumber", "RoomNumber"},
                   {"GuestReservations", "ByCheckInDate", "CheckInDate"},
                   {"GuestReservations", "ByCheckOutDate", "CheckOutDate"},
                   {"GuestReservations", "ByBookedInDate", "BookedInDate"},
                   {"GuestReservations", "ByCancelledDate", "CancelledDate"},
                   {"RoomInvoice", "ByTransferReservation", "TranferReservID"},
                   {"GuestDetails", "ByTitle", "Title"},
                   {"GuestDetails", "ByFirstName", "FirstName"},
                   {"GuestDetails", "ByLastName", "LastName"},
                   {"GuestDetails", "ByCompName", "CompName"},
                   {"GuestDetails", "ByAddress1", "Address1"},
                   {"GuestDetails", "ByCity", "City"},
                   {"GuestDetails", "ByCountry", "Country"},
                   {"GuestDetails", "ByPhone", "Phone"},
                   {"GuestDetails", "ByMobile", "Mobile"},
                   {"GuestDetails", "ByEmail", "Email"},
                   {"GuestDetails", "ByBlacklist", "Blacklist"}};
    const auto IndexFields = [this](const char* TableName, const char* Name) {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
        Table.SetTableName(TableName);
        Table.IndexDefs().Update();
        const int Found = Table.IndexDefs().IndexOf(Name);
        return Found < 0 ? std::string() : Table.IndexDefs().Items(Found)->Fields();
    };
    Start();
    for (const auto& Index : Indexes)
        Sql(std::string("DROP INDEX ") + Index.Table + "." + Index.Name);
    Sql("DELETE FROM GuestReservations");
    Sql("DELETE FROM RoomInvoice");
    Sql("INSERT INTO GuestDetails (GuestCode, FirstName) VALUES ('900001', 'Anna')");
    // Guests of every column's order: repeated, Greek and Latin in either case, and missing.
    for (int Guest = 0; Guest < 24; ++Guest) {
        const char* const Names[] = {"Ζερβού", "zervou", "Alexiou", "ΑΛΕΞΊΟΥ", "", "Zervou"};
        const QString Name = QString::fromUtf8(Names[Guest % 6]);
        const TSQLValue Value = Guest % 5 == 4 ? TSQLValue::Null() : TSQLValue(Name);
        Sql("INSERT INTO GuestDetails (GuestCode, Title, FirstName, LastName, CompName, Address1, "
            "City, Country, Phone, Mobile, Email, Blacklist) VALUES (:code, :v1, :v2, :v3, :v4, "
            ":v5, :v6, :v7, :v8, :v9, :v10, :black)",
            {{"code", QString::number(910000 + Guest)},
             {"v1", Value},
             {"v2", Value},
             {"v3", Value},
             {"v4", Value},
             {"v5", Value},
             {"v6", Value},
             {"v7", Value},
             {"v8", Value},
             {"v9", Value},
             {"v10", Value},
             {"black", Guest % 3 == 0 ? "True" : "False"}});
    }
    for (int Stay = 0; Stay < 60; ++Stay)
        Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, ArrivalDate, DepartureDate, "
            "Splitted, SplittedFrom, SplittedTo, Cancelled, Blocked) VALUES ('900001', :room, "
            ":arrival, :departure, :split, :from, :to, 'False', 'False')",
            {{"room", QString::number(101 + Stay % 7)},
             {"arrival", TSQLValue::Date(Today + Stay)},
             {"departure", TSQLValue::Date(Today + Stay + 4)},
             {"split", Stay % 3 == 0 ? "True" : "False"},
             {"from", Stay % 3 == 0 ? TSQLValue::Date(Today + Stay + 2) : TSQLValue::Null()},
             {"to", Stay % 3 == 0 ? "1" : ""}});
    // Lines of stays 1 to 9, every fourth one transferred to the stay after its own.
    for (int Line = 0; Line < 40; ++Line)
        Sql("INSERT INTO RoomInvoice (ReservationID, [Date], Description, IsTransferred, "
            "TranferReservID) VALUES (:stay, :day, :text, :moved, :to)",
            {{"stay", 1 + Line % 9},
             {"day", TSQLValue::Date(Today + Line % 5)},
             {"text", QString::number(Line)},
             {"moved", Line % 4 == 0 ? "True" : "False"},
             {"to", Line % 4 == 0 ? QString::number(2 + Line % 9) : QString()}});
    const std::string SplitDay =
        "SELECT GuestReservations.ID, GuestDetails.FirstName FROM GuestReservations INNER JOIN "
        "GuestDetails ON GuestReservations.GuestCode = GuestDetails.GuestCode WHERE "
        "(GuestReservations.SplittedFrom = :day) and (GuestReservations.Cancelled = 'False') "
        "ORDER BY GuestReservations.ID";
    const std::string OfRoom = "SELECT ID FROM GuestReservations WHERE RoomNumber = :room";
    const std::string StayLines =
        "SELECT Description FROM RoomInvoice WHERE ReservationID = :ID OR (TranferReservID = "
        ":TextID AND IsTransferred = 'True') ORDER BY [Date], Description";
    const auto Read = [&] {
        std::vector<TShownRows> Shown;
        for (int Day = 0; Day < 64; ++Day)
            Shown.push_back(Rows(SplitDay, {{"day", TSQLValue::Date(Today + Day)}}));
        Shown.push_back(Rows(OfRoom, {{"room", "103"}}));
        for (int Stay = 1; Stay <= 10; ++Stay)
            Shown.push_back(Rows(StayLines, {{"ID", Stay}, {"TextID", QString::number(Stay)}}));
        // The Customers page's list, live, in the order of each column it sorts by.
        for (const auto& Index : Indexes) {
            if (std::string(Index.Table) != "GuestDetails") continue;
            TSKNQuery Customers(nullptr);
            Customers.SetDatabaseName(Data->SKNDatabase1->DatabaseName());
            Customers.SetRequestLive(true);
            OpenSQL(Customers, std::string("select * from GuestDetails where guestcode <> "
                                           "\"BLOCKED\" ORDER BY ") +
                                   Index.Column);
            Shown.push_back(ShownRows(Customers));
        }
        return Shown;
    };
    const std::vector<TShownRows> Before = Read();
    for (const auto& Index : Indexes)
        ASSERT_EQ(IndexFields(Index.Table, Index.Name), "") << Index.Name;

    Show();
    for (const auto& Index : Indexes)
        EXPECT_EQ(IndexFields(Index.Table, Index.Name), Index.Column) << Index.Name;
    EXPECT_EQ(Read(), Before);
    EXPECT_EQ(Before[2].size(), 1u);
    EXPECT_EQ(Before[64].size(), 9u);
    // Stay 2: its own five lines and the two moved to it from stay 1; stay 10 has none but
    // the one moved to it.
    EXPECT_EQ(Before[66].size(), 7u);
    EXPECT_EQ(Before[74].size(), 1u);
    EXPECT_GE(Before.back().size(), 25u);
    EXPECT_EQ(Messages(), QStringList{});
}

TEST_F(TDatabaseCorrectionTest, AMarkersPathNamingNoFileIsEmptiedAnExistingOneKept) {
    Start();
    Setting("Markers.Path", Root + "/no such plan.png");
    Show();
    EXPECT_EQ(Rows("SELECT [Markers.Path] FROM Settings_General"), TShownRows{""});
    const QString Plan = Root + "/plan.png";
    QFile File(Plan);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.close();
    Setting("Markers.Path", Plan);
    Main->EnsureBlockedGuest();
    EXPECT_EQ(Rows("SELECT [Markers.Path] FROM Settings_General"), TShownRows{Plan.toStdString()});
}

}  // namespace
