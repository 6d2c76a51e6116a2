// The hotel database the program comes with: its tables take full rows, its seed is the small
// hotel the program starts from, its types give the Parts' statements their meaning, and a
// failed creation leaves nothing behind.

#include <QDir>
#include <QStringList>
#include <set>

#include "engine/storage/core/errors.h"
#include "platform/db/string_list.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "tests/app/shell/hotel_test_support.h"

namespace {

const std::set<std::string> HotelTables{"CountryCodes",
                                        "DailyOccTable",
                                        "EU_TaxProfile",
                                        "GuestDetails",
                                        "GuestReservations",
                                        "GuestReservations_Source",
                                        "Report_DailyOccupancy",
                                        "Report_HouseKeeping",
                                        "Reservation_ReservationRequirements",
                                        "RoomInvoice",
                                        "Settings_Browser",
                                        "Settings_DailyRoomRates",
                                        "settings_Email",
                                        "Settings_General",
                                        "Settings_Guarantee",
                                        "Settings_HouseKeeping",
                                        "Settings_Packages",
                                        "Settings_PaymentTypes",
                                        "Settings_RoomExtras",
                                        "Settings_RoomGroups",
                                        "Settings_Rooms",
                                        "Settings_TaxProfile",
                                        "Settings_TravelAgents",
                                        "Settings_Users",
                                        "User_Log"};

// Raises ASCII letters only. The cast to unsigned char matters because the table names can sit
// beside UTF-8 text, and a byte above 127 passed as a negative char is not a valid argument to
// toupper.
std::string Upper(std::string Text) {
    for (char& C : Text) C = char(toupper(static_cast<unsigned char>(C)));
    return Text;
}

// Both sides are upper-cased before the set comparison, so a table that differs only in letter
// case (the seed has "settings_Email" with a lower-case s) still matches. Any table missing or
// added fails the test. The size check below stops the list itself from silently shrinking.
TEST_F(TDemoDatabaseTest, HoldsEveryHotelTable) {
    TStringList Tables;
    Database.GetTablesList(Tables);
    std::set<std::string> Found, Expected;
    for (int i = 0; i < Tables.Count(); ++i) Found.insert(Upper(Tables.Strings(i)));
    for (const std::string& Name : HotelTables) Expected.insert(Upper(Name));
    EXPECT_EQ(Found, Expected);
    EXPECT_EQ(HotelTables.size(), 25u);
}

// A record is fixed-size and must fit one page: each table takes a row whose every text is at
// its full width, in Greek, and gives it back unchanged.
TEST_F(TDemoDatabaseTest, EveryTableTakesARowOfFullWidthTexts) {
    // Five Greek letters of two UTF-8 bytes each, used as a cycle of 2-byte pieces to fill a
    // column character by character.
    const std::string Greek = "Ωραία";
    for (const std::string& Table : HotelTables) {
        SCOPED_TRACE(Table);
        // The rows are never read here; the query is opened only for the field list, and its types
        // and sizes decide which columns get filled.
        OpenSQL(Query, "SELECT * FROM " + Table);
        std::vector<std::pair<std::string, std::string>> Texts;
        for (int i = 0; i < Query.FieldCount(); ++i) {
            TField* Field = Query.Fields()[i];
            // Only wide-string columns are filled. Numbers, dates and booleans are left out of the
            // insert and take whatever the table gives them.
            if (Field->DataType() != TFieldType::ftWideString) continue;
            std::string Text;
            // Piece n%5 of the Greek text is appended Size() times, so the text has exactly the
            // column's width in characters but twice that in bytes. For a width of 7 the text is
            // the five letters followed by the first two again.
            for (int n = 0; n < Field->Size(); ++n) Text += Greek.substr(size_t(n % 5) * 2, 2);
            Texts.emplace_back(Field->FieldName(), Text);
        }
        // The metadata query is closed before the same query object runs the DELETE and INSERT
        // below.
        Query.Close();
        if (Texts.empty()) continue;  // a table of numbers and dates only
        std::string Columns, Parameters;
        TSQLBindings Values;
        // Columns and parameters are built side by side so that parameter pi always lands in
        // column i. With two texts this gives "[A], [B]" and ":p0, :p1". The brackets let through
        // names such as "Tax Office", "X.Pos" and "DailyPrice/Room".
        for (size_t i = 0; i < Texts.size(); ++i) {
            Columns += (i ? ", [" : "[") + Texts[i].first + "]";
            Parameters += (i ? ", :p" : ":p") + std::to_string(i);
            Values.push_back({"p" + std::to_string(i), Texts[i].second});
        }
        // Emptying the table first makes the single inserted row the only one, which the
        // RecordCount check of 1 relies on; seeded rows would otherwise be counted too.
        ExecuteSQL(Query, "DELETE FROM " + Table);
        ASSERT_EQ(
            ExecuteSQL(Query,
                       "INSERT INTO " + Table + " (" + Columns + ") VALUES (" + Parameters + ")",
                       Values),
            1);
        // Reads the same bracketed column list in the same order, so field i of the result pairs
        // with Texts[i].
        OpenSQL(Query, "SELECT " + Columns + " FROM " + Table);
        ASSERT_EQ(Query.RecordCount(), 1);
        for (size_t i = 0; i < Texts.size(); ++i)
            EXPECT_EQ(Query.Fields()[int(i)]->AsString(), Texts[i].second) << Texts[i].first;
        Query.Close();
    }
}

// The columns of every table, named and ordered as the program writes them.
TEST_F(TDemoDatabaseTest, ColumnsAreTheProgramsVocabulary) {
    // Splits a '|'-joined list into names; "ID|Source" becomes {"ID", "Source"}. The part after
    // the last bar is always pushed, so a string without a bar gives one name.
    auto Split = [](const std::string& Names) {
        std::vector<std::string> Columns;
        size_t Start = 0;
        for (size_t Bar = Names.find('|'); Bar != std::string::npos; Bar = Names.find('|', Start)) {
            Columns.push_back(Names.substr(Start, Bar - Start));
            Start = Bar + 1;
        }
        Columns.push_back(Names.substr(Start));
        return Columns;
    };
    // Each name is written with a leading bar, so the result is meant to be appended after a first
    // name. For example, "Date1" plus ("TYPE", 3) gives "Date1|TYPE1|TYPE2|TYPE3".
    auto Numbered = [](const std::string& Prefix, int Count) {
        std::string Names;
        for (int i = 1; i <= Count; ++i) Names += "|" + Prefix + std::to_string(i);
        return Names;
    };
    // Builds the tax-profile columns, rate letter first and then column, each with a leading bar:
    // BasicACode, BasicADescription, … BasicCRate, then the Extra and Fixed groups. That is 3×4 +
    // 2×5 + 2×11 = 44 names after Country.
    std::string Tax;
    for (const char* Rate : {"A", "B", "C"})
        for (const char* Column : {"Code", "Description", "Label", "Rate"})
            Tax += std::string("|Basic") + Rate + Column;
    for (const char* Rate : {"A", "B"})
        for (const char* Column : {"Code", "Description", "Enable", "Label", "Rate"})
            Tax += std::string("|Extra") + Rate + Column;
    for (const char* Rate : {"A", "B"})
        for (const char* Column :
             {"Code", "Description", "Enable", "Label", "Rate", "isPercent", "_perNight",
              "_perStay", "_perPerson", "_AdultsOnly", "_ApplyTravelAgents"})
            Tax += std::string("|Fixed") + Rate + Column;
    // One entry per table with its exact column order. Order matters because the columns are
    // compared as a vector, and the INSERT … SELECT * copy noted below depends on it.
    const std::pair<const char*, std::string> Tables[] = {
        {"GuestReservations",
         "ID|GroupID|GuestCode|ArrivalDate|DepartureDate|RoomID|RoomNumber|RoomDescription|"
         "TariffCode|Package|TravelAgentID|TravelAgent|BookingNo|Rate|PriceLocked|NoNights|"
         "NoAdults|NoChildren|GuranteeID|Gurantee|CustomColor|Requirements|EstimatedArrivaltime|"
         "BookingNotes|BookedInUser|BookedInDate|BookedInTime|CheckInUser|CheckInDate|"
         "CheckInTime|CheckOutUser|CheckOutDate|CheckOutTime|CancelledUser|CancelledDate|"
         "CancelledTime|BlockedUser|BlockedDate|BlockedTime|CheckedIn|CheckedOut|Cancelled|"
         "Blocked|Splitted|SplittedFrom|SplittedTo|UpdInvoice|RoomTotal|Payments|Balance|InvNo|"
         "InvDate|IsGroup|TaxValue|RoomTax|RoomTaxCode|RoomExtraTax|RoomExtraTaxCode|SourceID"},
        {"GuestDetails",
         "ID|GuestCode|Title|FirstName|LastName|Address1|City|PostCode|State|Country|Phone|"
         "Mobile|Fax|Email|CompName|Tax Office|VatID|Occupation|Vehicle|VehicleNo|IdNationality|"
         "IdNumber|IdType|IdExpDate|IdPlaceIssued|IdDateIssue|IdPlaceBirth|IdDateBirth|"
         "IdPlaceEntry|IdDateEntry|CCardType|CCardName|CCardNumber|CCardExpiry|CCardCVV|Notes|"
         "Visible|Blacklist"},
        {"RoomInvoice",
         "ID|ReservationID|GuestCode|RoomNo|Arrival|Departure|Date|PaymentType|Description|"
         "Payment|Qty|NetPrice_Item|NetPrice_Items_Total|Discount|Tax|ExtraTaxes|Net_SumTotal|"
         "Basic_TaxA|Basic_TaxB|Basic_TaxC|Extra_TaxA|Extra_TaxB|Fixed_TaxA|Fixed_TaxB|AllTotal|"
         "IsRoom|IsPayment|Cancelled|Cashier|Time|IsTransferred|TranferReservID|isProduct|"
         "IsDiscount"},
        {"Settings_Users", "ID|UserName|Password|Permissions|AppManager"},
        {"Settings_Rooms",
         "ID|RoomNo|SortNo|Description|DefaultTax|DefaultTaxCode|Color|Floor|Notes|RoomType|"
         "X.Pos|Y.Pos|RoomStatus|TYPE|ExtraTax"},
        {"Settings_RoomGroups", "ID|TYPE|Description|RoomType|Active|Adults|Children"},
        {"Settings_DailyRoomRates", "Date1" + Numbered("TYPE", 15)},
        {"Settings_TravelAgents",
         "ID|TravelAgentName|Adress|City|Country|PostCode|Phone1|Phone2|Fax|Email|Commision|"
         "Notes|PartnerNumber|Active"},
        {"Settings_PaymentTypes", "ID|Active|PaymentType|IsCreditCard|Commision"},
        {"Settings_Guarantee", "ID|GuaranteeType|Color"},
        {"Settings_Packages",
         "ID|PackageName|Rate|TotalNoNights|PriceExtraNight|Active|FromDate|ToDate"},
        {"Settings_HouseKeeping", "ID|HouseKeepingTypes|ChangeFrequency|NoActionLastNight"},
        {"Settings_RoomExtras",
         "ID|RoomExtraName|Price|DailyPrice/Room|DailyPrice/Person|TotalPrice/Reservation|Tax|"
         "TaxCode"},
        {"Settings_Browser", "ID|BookMarkName|Url"},
        {"settings_Email",
         "SMTP|Username|Password|RememberPass|SSL|Email|Name|UseLetter|DefaultInvoice|"
         "DefaultConfirmation|DefaultQuotation|CustomInvoice|UseCustomInvoice|DetailedInvoice|"
         "TemplateInvID"},
        // Both profiles start with the country, so that a country's row copies into the
        // hotel's with "INSERT INTO Settings_TaxProfile SELECT * FROM EU_TaxProfile".
        {"Settings_TaxProfile", "Country" + Tax},
        {"EU_TaxProfile", "Country" + Tax},
        {"GuestReservations_Source", "ID|Source"},
        {"CountryCodes", "Code|Description"},
        {"Report_DailyOccupancy",
         "Date1" + Numbered("TYPE", 15) + "|AvailableRooms|SoldOutRooms|TotalRooms|Precent"},
        {"Report_HouseKeeping", "ID|Date1|Room|Arrival|Departure|GuestName|Status"},
        {"DailyOccTable", "MyDate|Room|Country|Ammount|MyDays"},
        {"User_Log", "MyDate|Time|Username|Type|Action"},
        {"Reservation_ReservationRequirements", "ReservationRequirements"},
        {"Settings_General",
         "ID|Company.Name|Company.Address|Company.PostCode|Company.City|Company.State|"
         "Company.Country|Company.Phone|Company.Fax|Company.WebSite|Company.Email|"
         "Company.TaxID|Company.TaxOffice|Company.Logo|Colors.CheckIn|Colors.CheckOut|"
         "Colors.PendingPayment|Colors.Weekend|Colors.BlockedRoom|General.CheckInTime|"
         "General.CheckOutTime|General.Curency|General.CurencySymbol|BackUp.Enabled|"
         "BackUp.Days|BackUp.Date|BackUp.Folder|Main.TrackBarChange|Main.RowHeights|"
         "Main.ShowSheetToolBar|Main.Legend|TaxIncl|DontUseTax|Markers.BWidth|Markers.BHeight|"
         "Markers.CornerButton|Markers.Radius|Markers.Path|Screen.OccPrecent|"
         "Screen.UseSecurity|Screen.MouseWheel|DefaultDeposit|UseInfoCenter|User_Log_Clear|"
         "Language|View.Requirements|View.PhoneNumber|View.TravelAgent|View.Email"},
    };
    // Collects the tables actually checked so the final comparison fails if this list misses a
    // table or names one that HotelTables does not contain. Unlike the first test, this comparison
    // is case-sensitive.
    std::set<std::string> Checked;
    for (const auto& [Table, Names] : Tables) {
        SCOPED_TRACE(Table);
        OpenSQL(Query, std::string("SELECT * FROM ") + Table);
        std::vector<std::string> Columns;
        for (int i = 0; i < Query.FieldCount(); ++i)
            Columns.push_back(Query.Fields()[i]->FieldName());
        Query.Close();
        // Column names are compared as the engine reports them, in order, letter case included.
        EXPECT_EQ(Columns, Split(Names));
        Checked.insert(Table);
    }
    EXPECT_EQ(Checked, HotelTables);
}

TEST_F(TDemoDatabaseTest, SeedsTheDemoHotel) {
    // Three room groups, TYPE1 to TYPE3, one each of SGL, DBL and TRPL, all active.
    EXPECT_EQ(Select("SELECT [TYPE], RoomType, Active FROM Settings_RoomGroups ORDER BY ID"),
              (TShownRows{"TYPE1,SGL,True", "TYPE2,DBL,True", "TYPE3,TRPL,True"}));
    // Twelve rooms in SortNo order; only the first, third and last are pinned, along with their
    // tax code and cleaning status.
    const TShownRows Rooms = Select(
        "SELECT SortNo, RoomNo, DefaultTaxCode, RoomStatus FROM Settings_Rooms ORDER BY SortNo");
    ASSERT_EQ(Rooms.size(), 12u);
    EXPECT_EQ(Rooms.front(), "1,101,A,clean");
    EXPECT_EQ(Rooms[2], "3,103,A,dirty");
    EXPECT_EQ(Rooms.back(), "12,304,A,dirty");
    // 2026 and 2027: 365 days each, a rate row and an occupancy row per day.
    EXPECT_EQ(Select("SELECT COUNT(*), MIN(Date1), MAX(Date1) FROM Settings_DailyRoomRates"),
              TShownRows{"730,01/01/2026,31/12/2027"});
    // Each occupancy row for the same 730 days counts all twelve rooms as the hotel's total.
    EXPECT_EQ(Select("SELECT COUNT(*) FROM Report_DailyOccupancy WHERE TotalRooms = 12"),
              TShownRows{"730"});
    // Rates follow the room types: 50, 70 and 90 for the three seeded types. TYPE4, which has no
    // room group in the seed, reads 0.
    EXPECT_EQ(Select("SELECT TYPE1, TYPE2, TYPE3, TYPE4 FROM Settings_DailyRoomRates WHERE "
                     "Date1 = :d",
                     {{"d", "13/12/2026"}}),
              TShownRows{"50,70,90,0"});
    // Tax code A at 13 is the code every checked room carries as DefaultTaxCode.
    EXPECT_EQ(Select("SELECT BasicACode, BasicARate FROM Settings_TaxProfile"), TShownRows{"A,13"});
    EXPECT_EQ(Select("SELECT COUNT(*) FROM Settings_Guarantee WHERE Color <> ''"), TShownRows{"3"});
    EXPECT_EQ(Select("SELECT COUNT(*) FROM Settings_PaymentTypes"), TShownRows{"3"});
    EXPECT_EQ(Select("SELECT HouseKeepingTypes FROM Settings_HouseKeeping"),
              TShownRows{"Room Cleaning"});
    EXPECT_EQ(Select("SELECT Source FROM GuestReservations_Source"), TShownRows{"Direct"});
    // Boolean settings read back as "False"/"True", and dates as dd/mm/yyyy.
    EXPECT_EQ(Select("SELECT [Screen.UseSecurity], [BackUp.Date] FROM Settings_General"),
              TShownRows{"False,20/12/2026"});
    // Invoices print with the plain invoice template, not the custom document.
    EXPECT_EQ(Select("SELECT COUNT(*), MIN(TemplateInvID), MIN(UseCustomInvoice) FROM "
                     "settings_Email"),
              TShownRows{"1,1,False"});
    // The admin user has an empty password, shown as nothing between the commas, and a permission
    // string of 27 '1' characters.
    EXPECT_EQ(Select("SELECT UserName, [Password], Permissions FROM Settings_Users"),
              TShownRows{"admin,," + std::string(27, '1')});
    // The seed's only guest is the BLOCKED placeholder, which the guest searches leave out unless
    // asked.
    EXPECT_EQ(Select("SELECT GuestCode, LastName FROM GuestDetails"),
              TShownRows{"BLOCKED,BLOCKED ROOM"});
}

// A stay's colour tells its state: no guarantee of the demo hotel is coloured like a checked-in,
// checked-out, unpaid or blocked stay.
TEST_F(TDemoDatabaseTest, GuaranteeColoursDifferFromTheStayStateColours) {
    // The four stay-state colours come back as one comma-joined shown row and are split at ','
    // below.
    const TShownRows States = Select(
        "SELECT [Colors.CheckIn], [Colors.CheckOut], [Colors.PendingPayment], "
        "[Colors.BlockedRoom] FROM Settings_General");
    ASSERT_EQ(States.size(), 1u);
    // Colours are compared as parsed TColor values, not as text, so two spellings of the same
    // colour still collide.
    std::set<TColor> StateColours;
    for (const QString& Text : QString::fromStdString(States[0]).split(','))
        StateColours.insert(StringToColor(Text.toStdString()));
    // Requires the four state colours to be distinct, so a later clash can only come from a
    // guarantee.
    ASSERT_EQ(StateColours.size(), 4u);
    const TShownRows Guarantees = Select("SELECT Color FROM Settings_Guarantee");
    ASSERT_EQ(Guarantees.size(), 3u);
    for (const std::string& Colour : Guarantees)
        EXPECT_FALSE(StateColours.count(StringToColor(Colour))) << Colour;
}

// The statements of the program as it writes them, on the demo hotel with a few stays.
TEST_F(TDemoDatabaseTest, TypesGiveTheStatementsTheirMeaning) {
    // Stay 7 carries the amounts as text in the decimal-comma format, with empty texts for the
    // four reference IDs. The join cases at the end rely on those empty references.
    ExecuteSQL(Query,
               "INSERT INTO GuestReservations (ID, GuestCode, ArrivalDate, DepartureDate, RoomID, "
               "RoomNumber, NoNights, NoAdults, NoChildren, RoomTotal, Payments, Balance, "
               "GroupID, SourceID, GuranteeID, TravelAgentID) VALUES (7, '000001', '05/01/2026', "
               "'08/01/2026', 1, '101', 3, 2, 1, '150', '39', '111', '', '', '', '')");
    // Stay 8 belongs to group 7 and arrives in December 2025; stay 9 has no dates at all. Both
    // show up in the comparisons below.
    ExecuteSQL(Query,
               "INSERT INTO GuestReservations (ID, GuestCode, ArrivalDate, DepartureDate, GroupID, "
               "NoNights) VALUES (8, '000002', '20/12/2025', '21/12/2025', '7', 1)");
    ExecuteSQL(Query,
               "INSERT INTO GuestReservations (ID, GuestCode, GroupID) VALUES (9, 'z', '7')");
    ExecuteSQL(Query,
               "INSERT INTO GuestDetails (ID, GuestCode, FirstName) VALUES (2, '000001', 'Ann')");
    ExecuteSQL(Query,
               "INSERT INTO RoomInvoice (ReservationID, GuestCode, [Date], Description, Payment, "
               "Tax, ExtraTaxes, Net_SumTotal, AllTotal, IsPayment) VALUES (7, '000001', "
               "'05/01/2026', 'Room', '0', '39', '0', '111', '150', 'False')");
    ExecuteSQL(Query,
               "INSERT INTO DailyOccTable (MyDate, Room, Ammount, MyDays) VALUES ('05/01/2026', "
               "'101', '35,1', 1)");
    // A decimal-comma number with 13 fraction digits, bound as text; the select near the end
    // expects it back digit for digit.
    ExecuteSQL(Query, "INSERT INTO RoomInvoice (ReservationID, Payment) VALUES (9, :p)",
               {{"p", "86,3636363636364"}});
    ExecuteSQL(Query, "UPDATE Settings_DailyRoomRates SET TYPE4 = :rate WHERE Date1 = :d",
               {{"rate", "100,33"}, {"d", "01/01/2026"}});
    // A text with a point is no number under the program's formats.
    for (const char* Amount : {"35.1", "1.250,00"})
        EXPECT_THROW(
            ExecuteSQL(Query, "UPDATE RoomInvoice SET Payment = :p WHERE ReservationID = 9",
                       {{"p", Amount}}),
            std::exception)
            << Amount;
    struct TCase {
        const char* Statement;
        TShownRows Rows;
    };
    // Each statement is written the way the program writes it, with double-quoted date texts. The
    // expected rows are comma-joined, so a decimal comma inside a value reads like a separator:
    // "100,33,0" is TYPE4 = 100,33 and TYPE5 = 0.
    const TCase Cases[] = {
        {"SELECT ID FROM GuestReservations WHERE ArrivalDate >= \"28/12/2025\"", {"7"}},
        {"SELECT SortNo FROM Settings_Rooms WHERE SortNo > 8 AND SortNo < 12 order by SortNo",
         {"9", "10", "11"}},
        {"SELECT SUM(TYPE1) FROM Settings_DailyRoomRates WHERE Date1 >= \"30/12/2026\" AND "
         "Date1 < \"02/01/2027\"",
         {"150"}},
        {"SELECT Sum(NoAdults + NoChildren) FROM GuestReservations WHERE ID = 7", {"3"}},
        {"SELECT Sum(Tax + ExtraTaxes) FROM RoomInvoice", {"39"}},
        {"SELECT SUM(AllTotal), SUM(Payment), SUM(Net_SumTotal) FROM RoomInvoice "
         "WHERE ReservationID = 7",
         {"150,0,111"}},
        {"SELECT SUM(Payments), SUM(RoomTotal), SUM(Balance), SUM(NoNights) FROM "
         "GuestReservations",
         {"39,150,111,4"}},
        {"SELECT SUM(Ammount), SUM(MyDays) FROM DailyOccTable", {"35,1,1"}},
        {"SELECT SUM(TotalRooms), SUM(SoldOutRooms) FROM Report_DailyOccupancy WHERE Date1 = "
         "\"13/12/2026\"",
         {"12,0"}},
        {"SELECT GroupId FROM GuestReservations WHERE ID = 8", {"7"}},
        {"SELECT ID FROM GuestReservations WHERE GroupID = \"\" AND GuestCode <> \"BLOCKED\"",
         {"7"}},
        {"SELECT ID FROM GuestReservations WHERE GroupID <> \"\" ORDER BY ID", {"8", "9"}},
        {"SELECT ID FROM GuestReservations WHERE ArrivalDate < \"01/01/2026\" ORDER BY ID",
         {"8", "9"}},
        {"SELECT [X.Pos], [Y.Pos] FROM Settings_Rooms WHERE SortNo = 6", {"160,130"}},
        {"SELECT TODATE(\"01/01/2016\", \"dd/mm/yyyy\"), substring(FirstName, 0, 1), "
         "EXTRACT(Month from ArrivalDate) FROM GuestReservations INNER JOIN GuestDetails ON "
         "GuestReservations.GuestCode=GuestDetails.GuestCode",
         {"01/01/2016,A,1"}},
        {"SELECT MAX(ID) + 1 FROM Settings_Browser", {""}},
        {"SELECT ID FROM GuestReservations WHERE upper(GuestCode) LIKE upper(\"%0001\")", {"7"}},
        {"SELECT FirstName FROM GuestDetails WHERE FirstName LIKE \"an%\"", {}},
        {"SELECT FirstName FROM GuestDetails WHERE upper(FirstName) LIKE upper(\"an%\")", {"Ann"}},
        {"SELECT Payment FROM RoomInvoice WHERE ReservationID = 9", {"86,3636363636364"}},
        {"SELECT TYPE4, TYPE5 FROM Settings_DailyRoomRates WHERE Date1 = \"01/01/2026\"",
         {"100,33,0"}},
        // The income reports join a text reference with an integer ID; a stay without a
        // source, guarantee or travel agent joins nothing.
        {"SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
         "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN GuestReservations_Source "
         "ON GuestReservations.SourceID=GuestReservations_Source.ID WHERE "
         "GuestReservations.ArrivalDate >=\"01/01/2026\" AND GuestReservations.SourceID <>\"\"",
         {}},
        {"SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON "
         "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
         "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN "
         "GuestReservations_Source ON GuestReservations.SourceID=GuestReservations_Source.ID "
         "WHERE RoomInvoice.Date >=\"01/01/2026\" AND RoomInvoice.isPayment = \"False\" ORDER BY "
         "Source, RoomNumber",
         {}},
        {"SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON "
         "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
         "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN Settings_Guarantee ON "
         "GuestReservations.GuranteeID=Settings_Guarantee.ID WHERE RoomInvoice.isPayment = "
         "\"False\" ORDER BY Gurantee, RoomNumber",
         {}},
        {"SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON "
         "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
         "GuestReservations.GuestCode=GuestDetails.GuestCode INNER JOIN Settings_TravelAgents "
         "ON GuestReservations.TravelAgentID=Settings_TravelAgents.ID WHERE "
         "RoomInvoice.isPayment = \"False\" ORDER BY TravelAgent, RoomNumber",
         {}},
    };
    // The trace names the statement, so a failing case reports which statement returned the wrong
    // rows.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Statement);
        EXPECT_EQ(Select(Case.Statement), Case.Rows);
    }
}

// Names with quotes and Greek letters reach the table unchanged through the binding helper,
// and an emptied date reads "" and matches "".
TEST_F(TDemoDatabaseTest, BoundValuesRoundTrip) {
    // The last name includes a text that would read as an OR condition if pasted into the
    // statement. Bound as a value, it must be stored and matched literally like the others.
    const std::string Names[] = {"Νίκος Παπαδόπουλος", "O\"Brien", "O'Brien", "a\" OR \"1\"=\"1"};
    // Each name gets its own ID, and that same number as text serves as its guest code.
    int32_t Id = 10;
    for (const std::string& Name : Names) {
        SCOPED_TRACE(Name);
        ExecuteSQL(Query,
                   "INSERT INTO GuestDetails (ID, GuestCode, LastName) VALUES (:id, :code, :name)",
                   {{"id", Id}, {"code", std::to_string(Id)}, {"name", Name}});
        // The lookup binds the name again, so the match itself goes through the binding helper as
        // well.
        EXPECT_EQ(Select("SELECT ID, LastName FROM GuestDetails WHERE LastName = :name",
                         {{"name", Name}}),
                  TShownRows{std::to_string(Id) + "," + Name});
        ++Id;
    }
    ExecuteSQL(Query,
               "INSERT INTO GuestReservations (ID, GuestCode, CheckInDate) VALUES (1, 'x', :d)",
               {{"d", "05/01/2026"}});
    // Binding "" to a date column empties it; the select shows it as nothing after the comma and
    // finds it with = "".
    ExecuteSQL(Query, "UPDATE GuestReservations SET CheckInDate = :d WHERE ID = 1", {{"d", ""}});
    EXPECT_EQ(Select("SELECT ID, CheckInDate FROM GuestReservations WHERE CheckInDate = \"\""),
              TShownRows{"1,"});
}

// An ID the program writes is kept; a row inserted without one takes the next number above
// every stored ID.
TEST_F(TDemoDatabaseTest, IdentifiersContinueAboveTheLargest) {
    // The explicit ID 41 is kept. The next insert, which gives no ID, gets 42. The columns it
    // leaves out read Cancelled False and RoomTotal 0.
    ExecuteSQL(Query, "INSERT INTO GuestReservations (ID, GuestCode) VALUES (41, 'a')");
    ExecuteSQL(Query, "INSERT INTO GuestReservations (GuestCode) VALUES ('BLOCKED')");
    EXPECT_EQ(
        Select("SELECT ID, GuestCode, Cancelled, RoomTotal FROM GuestReservations ORDER BY ID"),
        (TShownRows{"41,a,False,0", "42,BLOCKED,False,0"}));
}

// What the transaction helper relies on: transactions do not nest, a rollback outside one is
// engine error 20229, and table definitions refuse to run inside one.
TEST_F(TDemoDatabaseTest, TransactionsDoNotNest) {
    // The first StartTransaction opens the only transaction; the second must throw, and its
    // message is checked for the exact wording.
    Database.StartTransaction();
    try {
        Database.StartTransaction();
        ADD_FAILURE() << "nested";
    } catch (const std::exception& Error) {
        EXPECT_NE(std::string(Error.what()).find("Database is already within a transaction"),
                  std::string::npos)
            << Error.what();
    }
    // A CREATE TABLE inside the open transaction must throw. The Rollback that follows still has a
    // transaction to end.
    EXPECT_ANY_THROW(ExecuteSQL(Query, "CREATE TABLE Extra (ID INTEGER)"));
    Database.Rollback();
    try {
        // With no transaction left, this second Rollback must fail as ESKNException carrying
        // native error 20229. A different exception type would escape the catch and fail the test.
        Database.Rollback();
        ADD_FAILURE() << "rolled back outside a transaction";
    } catch (const ESKNException& Error) {
        EXPECT_EQ(Error.NativeError, 20229);
    }
}

// Derives from THotelEngineTest rather than TDemoDatabaseTest, so each test below calls
// CreateDemoDatabase itself on a path in the temporary folder.
class TDemoDatabaseCreation : public THotelEngineTest {};

TEST_F(TDemoDatabaseCreation, AFailureWhileSeedingLeavesNoFile) {
    // The database goes in a "Database" subfolder so that the check below can look at that folder
    // alone.
    const std::string Path = Dir.File("Database/Quorvane.skn");
    // The third argument runs during seeding and throws there, so creation fails part way through.
    EXPECT_THROW(CreateDemoDatabase(QString::fromStdString(Path), Today,
                                    [](TSKNDatabase&) { throw Exception("injected"); }),
                 Exception);
    // After the failure neither the database file nor any other file, hidden or system ones
    // included, may remain in the folder.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path)));
    EXPECT_EQ(QDir(QString::fromStdString(Dir.File("Database")))
                  .entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList());
}

TEST_F(TDemoDatabaseCreation, NeverReplacesAFile) {
    const std::string Path = Dir.File("Quorvane.skn");
    // A file already at the path must make creation throw and must keep its content. The listing
    // also shows that no second file was written beside it.
    WriteWholeFile(Path, "keep");
    EXPECT_THROW(CreateDemoDatabase(QString::fromStdString(Path), Today), Exception);
    EXPECT_EQ(ReadWholeFile(Path), "keep");
    EXPECT_EQ(QDir(QString::fromStdString(Dir.Path())).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Quorvane.skn"});
}

// The hotel starts with its letter templates: written into "Letters" beside the database and
// named by the e-mail settings; a template the hotel already keeps there is not replaced.
TEST_F(TDemoDatabaseCreation, TheLetterTemplatesComeWithTheHotel) {
    const QString Letters = QString::fromStdString(Dir.File("Letters"));
    // The "Letters" folder already exists and holds the hotel's own Quotation.txt before the
    // database is created.
    ASSERT_TRUE(QDir().mkpath(Letters));
    WriteWholeFile(S(Letters + "/Quotation.txt"), "our own");
    const std::string Path = Dir.File("Quorvane.skn");
    CreateDemoDatabase(QString::fromStdString(Path), Today);
    // A second connection, named "Letters", opens the new file; the query finds it through that
    // same name.
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("Letters");
    Database.SetDatabaseFileName(Path);
    Database.Open();
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("Letters");
    OpenSQL(Query,
            "SELECT DefaultConfirmation, DefaultQuotation, DefaultInvoice FROM "
            "settings_Email");
    const TShownRows Named = ShownRows(Query);
    Query.Close();
    Database.Close();
    // The e-mail settings name the three templates by their full paths inside Letters:
    // confirmation, quotation and invoice.
    EXPECT_EQ(Named, TShownRows{S(Letters + "/Confirmation.txt," + Letters + "/Quotation.txt," +
                                  Letters + "/Invoice.txt")});
    EXPECT_NE(ReadWholeFile(S(Letters + "/Confirmation.txt")).find("{FirstName}"),
              std::string::npos);
    EXPECT_NE(ReadWholeFile(S(Letters + "/Invoice.txt")).find("[*HOTEL NAME*]"), std::string::npos);
    // Each with its Greek one beside it, taking the same placeholders.
    for (const char* Greek : {"/Confirmation.el.txt", "/Quotation.el.txt", "/Invoice.el.txt"}) {
        const std::string Text = ReadWholeFile(S(Letters + Greek));
        EXPECT_NE(Text.find("{LastName}"), std::string::npos) << Greek;
        EXPECT_NE(Text.find("Αγαπητέ"), std::string::npos) << Greek;
    }
    // The template that was there before creation keeps its own text, though its path is still the
    // one named in the settings.
    EXPECT_EQ(ReadWholeFile(S(Letters + "/Quotation.txt")), "our own");
}

TEST_F(TDemoDatabaseCreation, LeavesOnlyTheDatabaseFile) {
    CreateDemoDatabase(QString::fromStdString(Dir.File("Quorvane.skn")), Today);
    // QDir::Files leaves out directories, so the Letters folder created beside the database does
    // not count here. Any other file would.
    EXPECT_EQ(QDir(QString::fromStdString(Dir.Path())).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Quorvane.skn"});
}

}  // namespace
