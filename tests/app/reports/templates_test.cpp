// The report templates of the hotel program (app/reports, copied into the run folder's
// Reports/): every one loads with the report layer, has the page header with the hotel's name
// and its title memo, the column header, the summary and the page footer with page N of M and
// the print date; its master bands read datasets the data module registers and its fields are
// columns of the statements the launchers give those datasets. Each one is prepared over a small
// hotel, where the groups, their sums, the growing notes, the row events and the row condition
// are checked, and where no card number or password ever prints.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/backoffice/program_language.h"
#include "app/backoffice/report_launch.h"
#include "platform/report/prepared_report.h"
#include "platform/report/report.h"
#include "platform/report/report_datasets.h"
#include "platform/report/report_model.h"
#include "platform/ui/translation.h"
#include "tests/app/shell/program_test_support.h"

namespace {

// The templates as kept with the sources; the file-catalogue test compares this folder's `.fr3`
// names and bytes with RunReports.
const QString SourceReports = QStringLiteral(QUORVANE_SOURCE_DIR "/app/reports");
// The folder every test loads templates from. Prepare and each TEST_F read here, never from
// SourceReports, so a template counts only once the build has copied it.
const QString RunReports = QStringLiteral(QUORVANE_RUN_FOLDER "/Reports");

using TQueryMember = TSKNQuery* TDATAForm::*;

// A statement a launcher gives one of the data module's report queries. Its parameters are the
// period (:From, :To), the day (:Day), the year (:Year) and the stay (:Id).
struct TStatement {
    // A pointer to a member of TDATAForm, applied with `Data->*Query`. One static case table can
    // then name a query of whichever data module instance the fixture created.
    TQueryMember Query;
    // RunStatements binds only the parameters whose `:Name` text occurs here, so a statement
    // without `:Year` gets no Year binding.
    std::string Text;
};

// One template and the statements its launcher runs. Name is the file's stem: `.fr3` is appended
// wherever the file is loaded or listed.
struct TTemplateCase {
    const char* Name;
    // With no statements the empty-rows test skips the case, and the master-band check does not
    // require each master to be one of the case's queries.
    std::vector<TStatement> Statements;  // none: the data module's lists as they are
    // The memo holding the report's title. Every template must have it (FindMemo is asserted
    // non-null), and the empty-rows test overwrites its text; MonthlyOccupancy names `memo17`
    // instead.
    const char* TitleMemo = "memo2";
};

// Each stay with its guest's columns. `SELECT *` makes every column of both tables available, so
// template fields of either table resolve.
const std::string StayJoin =
    "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
    "GuestReservations.GuestCode=GuestDetails.GuestCode";
// Invoice lines with their stay and guest, for the payment and income reports.
const std::string PaymentJoin =
    "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON  "
    "RoomInvoice.ReservationID=GuestReservations.ID INNER JOIN GuestDetails ON "
    "GuestReservations.GuestCode=GuestDetails.GuestCode";
// Leaves out blocked and cancelled stays. It begins with ` AND`, so it can only follow a WHERE
// clause.
const std::string Current =
    " AND GuestReservations.Blocked =\"False\" AND GuestReservations.Cancelled =\"False\"";

// A period on Column, inclusive at both ends. For `GuestReservations.Arrivaldate` it gives `...
// WHERE GuestReservations.Arrivaldate >= :From AND GuestReservations.Arrivaldate <= :To AND
// ...Blocked... AND ...Cancelled...`; the caller appends any ORDER BY.
std::string ArrivalsIn(const std::string& Column) {
    return StayJoin + " WHERE " + Column + " >= :From AND " + Column + " <= :To" + Current;
}
// A "Reservation By" list: grouped by its dimension, so ordered by it first.
std::string ReservationsBy(const std::string& Join, const std::string& Condition,
                           const std::string& Dimension) {
    // Join goes between StayJoin and the WHERE, and Condition must start with ` AND` or be empty.
    // Ordering by Dimension first keeps each group's rows together, because a group header prints
    // whenever the value changes; RoomNumber then orders the rows inside a group.
    return StayJoin + Join +
           " WHERE GuestReservations.ArrivalDate >= :From AND GuestReservations.ArrivalDate <= "
           ":To" +
           Current + Condition + " ORDER BY " + Dimension + ", RoomNumber";
}
// Payment lines only (`isPayment = "True"`) dated in the period. The fixed text ends with a space,
// so Extra may begin with `AND` directly; Order carries its own ORDER BY, with or without a
// leading space.
std::string IncomeBy(const std::string& Join, const std::string& Extra, const std::string& Order) {
    return PaymentJoin + Join +
           " WHERE RoomInvoice.Date >= :From AND RoomInvoice.Date <= :To AND "
           "RoomInvoice.isPayment = \"True\" " +
           Extra + Order;
}
// Stays whose Column equals the day. Condition follows a bare AND, so it must not be empty; the
// order puts the day column first, then the room.
std::string DayActivity(const std::string& Column, const std::string& Condition) {
    return StayJoin + " WHERE " + Column + " = :Day AND " + Condition + " ORDER BY " + Column +
           " , RoomNumber";
}

using D = TDATAForm;

// Every template of the program with the statements its launcher runs.
std::vector<TTemplateCase> TemplateCases() {
    // The aggregate tail shared by the two comparison statements. It starts with a space so it can
    // follow the caller's year and month columns, and it ends inside the WHERE, so the monthly
    // statement appends ` and YD = :Year` before its GROUP BY.
    const std::string Comparison =
        " Count(*) as ReservationTotal, Sum(RoomTotal) as RoomTotal, Sum(Payments) as Payments, "
        "Sum(Balance) as Balance  FROM GuestReservations INNER JOIN GuestDetails ON "
        "GuestReservations.GuestCode = GuestDetails.GuestCode where Cancelled = \"False\"";
    // The catalogue: one case per template file, in any order. The file test sorts the names and
    // requires exactly 54 of them.
    return {
        // Reservation lists.
        {"MainArrivals",
         {{&D::ReportArrivalsDepartures,
           ArrivalsIn("GuestReservations.Arrivaldate") + " ORDER BY RoomNumber"}}},
        {"ReportArrivalDepartures",
         {{&D::ReportArrivalsDepartures,
           ArrivalsIn("GuestReservations.Arrivaldate") + " ORDER BY RoomNumber"},
          {&D::ReportDepartures,
           ArrivalsIn("GuestReservations.DepartureDate") + " ORDER BY RoomNumber"}}},
        {"POLICEREPORT",
         {{&D::ReportArrivalsDepartures, ArrivalsIn("GuestReservations.Arrivaldate") +
                                             " AND GuestReservations.CheckedIn =\"True\" ORDER "
                                             "BY GuestReservations.RoomNumber"}}},
        {"BlockedRooms",
         {{&D::ReportArrivalsDepartures,
           "SELECT * FROM GuestReservations WHERE Arrivaldate >= :From AND Arrivaldate <= :To "
           "AND Blocked = \"True\" ORDER BY RoomNumber"}}},
        {"ReservationMade",
         {{&D::ReportArrivalsDepartures,
           ArrivalsIn("GuestReservations.BookedInDate") + " ORDER BY BookedInUser"}}},
        {"OutstandingPayment",
         {{&D::ReportArrivalsDepartures,
           StayJoin +
               " where GuestReservations.Cancelled = \"False\" AND GuestReservations.CheckedIn= "
               "\"True\" AND GuestReservations.CheckedOut= \"True\" AND "
               "GuestReservations.Balance > \"0\" and GuestReservations.Blocked =\"False\" ORDER "
               "BY RoomNumber"}}},
        {"GuestTrialBalance",
         {{&D::ReportPayments, StayJoin + " WHERE Payments > RoomTotal ORDER BY RoomNumber"}}},
        // Reservation By.
        {"ByTravelAgent",
         {{&D::ReportArrivalsDepartures,
           ReservationsBy("", " AND GuestReservations.TravelAgent <>\"\"", "TravelAgent")}}},
        {"ByPackage",
         {{&D::ReportArrivalsDepartures,
           ReservationsBy("", " AND GuestReservations.Package <>\"\"", "Package")}}},
        {"ByCompany",
         {{&D::ReportArrivalsDepartures,
           ReservationsBy("", " AND GuestDetails.CompName <>\"\"", "CompName")}}},
        {"ByCountry",
         {{&D::ReportArrivalsDepartures,
           ReservationsBy("", " AND GuestDetails.Country <>\"\"", "Country")}}},
        {"ByGuarantee", {{&D::ReportArrivalsDepartures, ReservationsBy("", "", "Gurantee")}}},
        {"BySource",
         {{&D::ReportArrivalsDepartures,
           ReservationsBy(" INNER JOIN GuestReservations_Source ON "
                          "GuestReservations.SourceID=GuestReservations_Source.ID",
                          " AND GuestReservations.SourceID <>\"\"", "Source")}}},
        // Financial.
        {"EstimatedIncome",
         {{&D::SKNEstimatedIncome,
           StayJoin + "  WHERE DepartureDate >= :From AND DepartureDate <= :To AND "
                      "GuestReservations.cancelled=\"False\" ORDER BY DepartureDate, RoomNumber"}}},
        {"EstimatedTax",
         {{&D::SKNQuery4,
           "SELECT * FROM RoomInvoice INNER JOIN GuestReservations ON "
           "GuestReservations.ID=RoomInvoice.ReservationID where isPayment = \"False\" AND "
           "GuestReservations.Cancelled = \"False\" AND DepartureDate >= :From AND "
           "DepartureDate <= :To order by date"}}},
        {"TravelAgentCommision",
         {{&D::SKNQueryCommision,
           "SELECT TravelAgent, Sum(RoomTotal) as Total, Count(RoomTotal) as NoBookings, "
           "Sum(NoNights) as NoNights, Sum(NoAdults) as Adults, Sum(NoChildren) as Children, "
           "Commision FROM GuestReservations INNER JOIN Settings_TravelAgents ON "
           "GuestReservations.TravelAgent=Settings_TravelAgents.TravelAgentName  WHERE "
           "GuestReservations.DepartureDate >= :From AND GuestReservations.DepartureDate <= :To" +
               Current + " Group By TravelAgent, Commision"}}},
        {"CardsCommision",
         {{&D::SKNQueryCards,
           "SELECT PaymentType, Count(*) as Payments, Sum(Payment) as Total, Commision FROM "
           "RoomInvoice INNER JOIN Settings_PaymentTypes ON "
           "RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType WHERE Cancelled =\"False\" "
           "and Commision > \"0\" and isPayment =\"True\" AND RoomInvoice.Date >= :From AND "
           "RoomInvoice.Date <= :To Group by PaymentType, Commision"}}},
        // Income By.
        {"IncomeBySource",
         {{&D::SKNIncomeBySource, IncomeBy(" INNER JOIN GuestReservations_Source ON "
                                           "GuestReservations.SourceID=GuestReservations_Source.ID",
                                           "", "ORDER BY Source, RoomNumber")}}},
        {"IncomeByCancellation",
         {{&D::SKNIncomeByCancellation,
           IncomeBy("", "AND GuestReservations.cancelled=\"True\"",
                    " ORDER BY GuestReservations.CancelledDate, RoomNumber")}}},
        {"IncomeByCountry",
         {{&D::SKNIncomeByCountry, IncomeBy("", "", "ORDER BY Country, RoomNumber")}}},
        {"IncomeByGuarantee",
         {{&D::SKNIncomeByGuarantee, IncomeBy(" INNER JOIN Settings_Guarantee ON "
                                              "GuestReservations.GuranteeID=Settings_Guarantee.ID",
                                              "", "ORDER BY Gurantee, RoomNumber")}}},
        {"IncomeByPackage",
         {{&D::SKNIncomeByPackage,
           IncomeBy(" INNER JOIN Settings_Packages ON "
                    "GuestReservations.Package=Settings_Packages.PackageName",
                    "", "ORDER BY Package, RoomNumber")}}},
        {"IncomeByPaymentDate",
         {{&D::SKNIncomeByPaymentDate, IncomeBy("", "", "ORDER BY Date, RoomNumber")}}},
        {"IncomeByPaymentType",
         {{&D::SKNIncomeByPaymentType,
           IncomeBy(" INNER JOIN Settings_PaymentTypes ON "
                    "RoomInvoice.PaymentType=Settings_PaymentTypes.PaymentType",
                    "", "ORDER BY PaymentType, RoomNumber")}}},
        {"IncomeByRooms",
         {{&D::SKNIncomeByRooms, IncomeBy(" INNER JOIN Settings_Rooms  ON "
                                          "GuestReservations.RoomNumber=Settings_Rooms.RoomNo",
                                          "", "ORDER BY RoomNumber")}}},
        {"IncomeByTravelAgents",
         {{&D::SKNIncomeByTravelAgents,
           IncomeBy(" INNER JOIN Settings_TravelAgents  ON "
                    "GuestReservations.TravelAgentID=Settings_TravelAgents.ID",
                    "", "ORDER BY TravelAgent, RoomNumber")}}},
        {"IncomeByUser", {{&D::SKNIncomeByUser, IncomeBy("", "", "ORDER BY Cashier, RoomNumber")}}},
        // Day.
        {"HouseKeeping",
         {{&D::SKNQuery2,
           "SELECT * FROM  Report_HouseKeeping WHERE DATE1 = :Day order by Room, Status"}}},
        {"DailySummary",
         {{&D::ReportPayments,
           "SELECT * FROM RoomInvoice INNER JOIN GuestDetails ON "
           "RoomInvoice.GuestCode=GuestDetails.GuestCode WHERE RoomInvoice.Date = :Day AND "
           "RoomInvoice.IsPayment =\"True\" ORDER BY  RoomInvoice.Cashier, "
           "RoomInvoice.PaymentType"}}},
        {"DailyActivity",
         {{&D::SKNTodayCheckIn, DayActivity("CheckInDate", "Cancelled = \"False\"")},
          {&D::SKNTodayCheckOut, DayActivity("CheckOutDate", "Cancelled = \"False\"")},
          {&D::SKNTodayReservation, DayActivity("BookedInDate", "Cancelled = \"False\"")},
          {&D::SKNTodayCancellations,
           DayActivity("CancelledDate", "Cancelled = \"True\" AND Blocked = \"False\"")},
          {&D::SKNTodayPayment, PaymentJoin +
                                    " WHERE RoomInvoice.Date = :Day AND RoomInvoice.isPayment = "
                                    "\"True\" ORDER BY RoomNumber"}}},
        // Occupancy and statistics.
        {"ReportAvailableRooms",
         {{&D::SKNQuery3,
           "SELECT *  FROM Report_DailyOccupancy where Date1 >= :From and Date1 <= :To Order by "
           "Date1"}}},
        {"SoldOutRooms",
         {{&D::SKNQuery3,
           "SELECT *  FROM Report_DailyOccupancy where Date1 >= :From and Date1 <= :To Order by "
           "Date1"}}},
        {"XeniosZeus",
         {{&D::SKNQueryXeniosZeus,
           "select CountryCodes.Code, CountryCodes.Description, Sum(GuestReservations.NoAdults "
           "+ GuestReservations.NoChildren) as Persons , Sum((GuestReservations.NoAdults + "
           "GuestReservations.NoChildren)*GuestReservations.NoNights) as TotalNights FROM "
           "(GuestReservations INNER JOIN GuestDetails on guestreservations.GuestCode = "
           "GuestDetails.GuestCode) INNER JOIN CountryCodes on GuestDetails.Country = "
           "CountryCodes.Description where DepartureDate >= :From AND DepartureDate < :To AND "
           "cancelled = \"False\" AND GuestReservations.Blocked =\"False\" group by "
           "CountryCodes.Code, CountryCodes.Description"}}},
        {"DailyOccupancy",
         {{&D::SKNReportOccupancy,
           "SELECT MyDate, Count(Room) as TotalRooms, Sum(MyDays) as TotalSoldOut, Sum(Ammount) "
           "as TotalAmmount FROM DailyOccTable WHERE MyDate >= :From and MyDate <=  :To Group "
           "By MyDate order by  MyDate"}}},
        {"MonthlyOccupancy",
         {{&D::SKNQueryMonthOcc,
           "SELECT EXTRACT(Month from MyDate) as M, EXTRACT(Year from MyDate) as Y, Room,  "
           "Sum(MyDays) as NightsSoldOut, Sum(Ammount) as Ammount  FROM DailyOccTable Where "
           "MyDate >= :From and  MyDate <= :To group by M, Y, Room"}},
         "memo17"},
        {"ReportMonthlyComparison",
         {{&D::SKNQuery7,
           "SELECT EXTRACT(month  from DepartureDate) as MD, EXTRACT(year from "
           "DepartureDate) as YD," +
               Comparison + " and YD = :Year group by MD,YD order by YD, MD"}}},
        {"ReportYealyComparison",
         {{&D::SKNQuery6,
           "SELECT EXTRACT(year from DepartureDate) as YD," + Comparison + " group by YD"}}},
        {"ReportTOPCountry",
         {{&D::SKNQueryTopCountry,
           "SELECT Country, Count(*) as Total FROM GuestReservations INNER JOIN GuestDetails ON "
           "GuestReservations.GuestCode=GuestDetails.GuestCode group by Country order by total "
           "Desc"}}},
        {"ReportTOPSource",
         {{&D::ReportArrivalsDepartures,
           "SELECT Source, Count(*) as Total FROM GuestReservations INNER JOIN "
           "GuestReservations_Source ON GuestReservations.SourceID=GuestReservations_Source.ID "
           "group by Source order by total Desc"}}},
        // Lists over the data module's lookup datasets.
        {"BlackList", {}},
        {"ReportRooms", {}},
        {"ReportPackages", {}},
        {"ReportCustomers", {}},
        {"ReportCustomersDetailed", {}},
        {"ReportTravelAgents", {}},
        {"ReportPaymentTypes", {}},
        {"ReportGuarantee", {}},
        {"ReportHouseKeeeping", {}},
        {"ReportUsers", {}},
        {"ReportRoomExtras", {}},
        {"ReportRoomTypes", {}},
        // Pictures and invoices: the stay the reservation dialog stands on.
        {"ReportDailyRate", {}},
        {"ReportINVOICE",
         {{&D::SKNInvoice, "SELECT * FROM RoomInvoice WHERE ReservationID = :Id order by Date"}}},
        {"ReportINVOICEDetail",
         {{&D::SKNInvoice, "SELECT * FROM RoomInvoice WHERE ReservationID = :Id order by Date"}}},
    };
}

// Fields a report must never print.
const char* const SecretFields[] = {"Password", "CCardNumber", "CCardExpiry", "CCardCVV"};

// Written into every guest's card column by AddGuest, so the tests can search the prepared text
// for it.
const char* const CardNumber = "4111111111111111";
// Stored as each guest's CCardCVV; ListsPrintTheirRowsAndNoSecrets checks that the detailed
// customer list never prints it.
const char* const CardCVV = "737";
// Set as every user's password in AddFixture, both the demo user's and the added one's, so no user
// row can print a password the tests would not recognise.
const char* const UserPassword = "Xq7!scrambled-pw";

// Every field an expression of the template reads, as (dataset, field).
std::vector<std::pair<QString, QString>> FieldsOf(const TReportTemplate& Template) {
    // One pair per field node found. A field read twice appears twice; the caller only checks that
    // each one exists and is not in SecretFields.
    std::vector<std::pair<QString, QString>> Fields;
    // Adds every field node of one expression tree, at any depth, with its data set name.
    auto Collect = [&Fields](const TReportExprNode& Root) {
        ForEachNode(Root, [&Fields](const TReportExprNode& Node) {
            if (Node.Kind == TReportExprKind::Field)
                Fields.emplace_back(Node.DataSetName, Node.FieldName);
        });
    };
    // Memo expressions of every band, then each master band's row filter and group conditions. A
    // field used only in a filter or a group header must still be a column of the dataset.
    for (const auto& Page : Template.Pages) {
        for (const TReportBand* Band : Page->Bands())
            for (const auto& Object : Band->Objects)
                if (Object->Kind() == TReportObjectKind::Memo)
                    for (const TMemoSegment& Segment :
                         static_cast<const TReportMemo&>(*Object).Segments())
                        if (Segment.Expression) Collect(*Segment.Expression);
        // A master with no Filter and no group conditions adds nothing here.
        for (const auto& Master : Page->Masters) {
            if (Master->Filter) Collect(*Master->Filter);
            for (const TReportGroup& Group : Master->Groups)
                if (Group.Condition) Collect(*Group.Condition);
        }
    }
    return Fields;
}

// True when some memo on Band has an expression containing a node of Kind. A null band answers
// false, so a template with no page footer fails the footer checks instead of crashing.
bool ReadsVariable(const TReportBand* Band, TReportExprKind Kind) {
    if (!Band) return false;
    for (const auto& Object : Band->Objects) {
        if (Object->Kind() != TReportObjectKind::Memo) continue;
        for (const TMemoSegment& Segment : static_cast<const TReportMemo&>(*Object).Segments()) {
            // Reset for each segment, and the function returns on the first segment that matches.
            bool Found = false;
            if (Segment.Expression)
                ForEachNode(*Segment.Expression,
                            [&](const TReportExprNode& Node) { Found |= Node.Kind == Kind; });
            if (Found) return true;
        }
    }
    return false;
}

// Like ReadsVariable, but looks for a field node whose FieldName equals Field, ignoring case and
// ignoring which dataset the node names.
bool ReadsField(const TReportBand* Band, const QString& Field) {
    if (!Band) return false;
    for (const auto& Object : Band->Objects) {
        if (Object->Kind() != TReportObjectKind::Memo) continue;
        for (const TMemoSegment& Segment : static_cast<const TReportMemo&>(*Object).Segments()) {
            bool Found = false;
            if (Segment.Expression)
                ForEachNode(*Segment.Expression, [&](const TReportExprNode& Node) {
                    Found |= Node.Kind == TReportExprKind::Field &&
                             Node.FieldName.compare(Field, Qt::CaseInsensitive) == 0;
                });
            if (Found) return true;
        }
    }
    return false;
}

// The lines the prepared pages draw, page after page.
QStringList DrawnLines(const TPreparedReport& Report) {
    QStringList Lines;
    for (const TPreparedPage& Page : Report.Pages)
        for (const auto& MemoLines : Page.TextLayout().Lines)
            for (const TMemoTextLine& Line : MemoLines) Lines << Line.Text;
    return Lines;
}

// Every text of every prepared page, joined with newlines. Page boundaries leave no mark, so
// `contains` can match across two pages' texts; a multi-line check only needs its lines to sit
// together in one text.
QString AllText(const TPreparedReport& Report) {
    QStringList Texts;
    for (const TPreparedPage& Page : Report.Pages) Texts += Page.Texts();
    return Texts.join('\n');
}

// The data module on a small hotel: the demo database with guests, stays (checked in, checked
// out with a balance, cancelled, blocked, split over two agents and packages), invoice lines
// and payments, housekeeping and occupancy rows.
class TReportTemplatesTest : public TProgramFoldersTest {
protected:
    // The data module is created first; the fixture rows go in before OpenQueries, so the lookup
    // datasets the list templates read already hold them. SKNQuery2 is opened on its own after
    // that. The assertion stops the test if creation asked the program to end.
    void SetUp() override {
        Data = &DATAForm.Create();
        ASSERT_FALSE(Data->TerminateRequested());
        AddFixture();
        Data->OpenQueries();
        Data->SKNQuery2->Open();
    }

    // Every fixture write goes through the data module's SKNUniversal query, with named bindings.
    void Sql(const std::string& Text, const TSQLBindings& Values = {}) {
        ExecuteSQL(*Data->SKNUniversal, Text, Values);
    }

    // Every guest gets the same card, expiry and CVV, taken from CardNumber and CardCVV; the email
    // is built from the first name, and the nationality is bound to the same value as the country.
    void AddGuest(const char* Code, const char* First, const char* Last, const char* Country,
                  const QString& Company, const char* Blacklist, const QString& Notes = {}) {
        Sql("INSERT INTO GuestDetails (GuestCode, Title, FirstName, LastName, Address1, City, "
            "PostCode, Country, Phone, Email, CompName, IdNumber, IdType, IdNationality, "
            "CCardType, CCardNumber, CCardExpiry, CCardCVV, Notes, Blacklist) VALUES (:code, "
            "'Mr.', :first, :last, '12 Harbour Road', 'Piraeus', '18531', :country, "
            "'+30 210 555', :email, :company, 'AK 123456', 'Passport', :country, 'Visa', :card, "
            "'12/29', :cvv, :notes, :black)",
            {{"code", Code},
             {"first", First},
             {"last", Last},
             {"country", Country},
             {"email", std::string(First) + "@example.org"},
             {"company", Company},
             {"card", CardNumber},
             {"cvv", CardCVV},
             {"notes", Notes},
             {"black", Blacklist}});
    }

    // A stay's columns, given as text because the table stores them so. Total, Payments and
    // Balance are spliced into the statement literally and must be plain numbers such as `234.5`;
    // Rate is bound as text and keeps the decimal comma.
    struct TStay {
        const char* Guest;
        const char* Room;
        const char* Arrival;
        const char* Departure;
        int Nights;
        const char* Agent;
        const char* AgentID;
        const char* Package;
        const char* Guarantee;
        const char* GuaranteeID;
        const char* Color;
        const char* Rate;
        const char* Total;
        const char* Payments;
        const char* Balance;
        const char* CheckedIn;
        const char* CheckedOut;
        const char* Cancelled;
        const char* Blocked;
        const char* BookedBy;
        QString Notes;
    };
    // The check-in and check-out dates are stored only when their flag is `"True"`, taken from the
    // arrival and the departure; cancelled and blocked stays get a fixed date; every stay shares
    // one invoice number and source.
    void AddStay(const TStay& Stay) {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, ArrivalDate, DepartureDate, "
            "NoNights, NoAdults, NoChildren, TravelAgent, TravelAgentID, Package, Gurantee, "
            "GuranteeID, CustomColor, Rate, RoomTotal, Payments, Balance, CheckedIn, CheckedOut, "
            "Cancelled, Blocked, BookedInUser, BookedInDate, BookedInTime, CheckInUser, "
            "CheckInDate, CheckOutUser, CheckOutDate, CancelledUser, CancelledDate, BlockedUser, "
            "BlockedDate, BookingNotes, SourceID, InvNo, InvDate) VALUES (:guest, :room, "
            ":arrival, :departure, :nights, 2, 1, :agent, :agentid, :package, :guarantee, "
            ":guaranteeid, :color, :rate, " +
                std::string(Stay.Total) + ", " + Stay.Payments + ", " + Stay.Balance +
                ", :checkedin, :checkedout, "
                ":cancelled, :blocked, :bookedby, '05/06/2026', '09:30:00', 'admin', :checkindate, "
                "'admin', :checkoutdate, 'admin', :cancelleddate, 'admin', :blockeddate, :notes, "
                "'1', "
                "'0042', '05/06/2026')",
            {{"guest", Stay.Guest},
             {"room", Stay.Room},
             {"arrival", Stay.Arrival},
             {"departure", Stay.Departure},
             {"nights", Stay.Nights},
             {"agent", Stay.Agent},
             {"agentid", Stay.AgentID},
             {"package", Stay.Package},
             {"guarantee", Stay.Guarantee},
             {"guaranteeid", Stay.GuaranteeID},
             {"color", Stay.Color},
             {"rate", Stay.Rate},
             {"checkedin", Stay.CheckedIn},
             {"checkedout", Stay.CheckedOut},
             {"cancelled", Stay.Cancelled},
             {"blocked", Stay.Blocked},
             {"bookedby", Stay.BookedBy},
             {"checkindate", std::string(Stay.CheckedIn) == "True" ? Stay.Arrival : ""},
             {"checkoutdate", std::string(Stay.CheckedOut) == "True" ? Stay.Departure : ""},
             {"cancelleddate", std::string(Stay.Cancelled) == "True" ? "05/06/2026" : ""},
             {"blockeddate", std::string(Stay.Blocked) == "True" ? "05/06/2026" : ""},
             {"notes", Stay.Notes}});
    }

    // One RoomInvoice line. Payment and AllTotal are spliced in literally; AllTotal fills both
    // Net_SumTotal and AllTotal. TaxA is bound as text, so `1.234,50` keeps its comma.
    void AddLine(int Reservation, const char* Guest, const char* Room, const char* Date,
                 const char* Description, const char* Type, const char* Payment, const char* TaxA,
                 const char* AllTotal, const char* Cashier) {
        // A Payment of exactly `"0"` marks a charge line (IsRoom True, IsPayment False); any other
        // value makes a payment line.
        const bool IsPayment = std::string(Payment) != "0";
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, [Date], PaymentType, "
            "Description, Payment, Qty, NetPrice_Item, NetPrice_Items_Total, Discount, Tax, "
            "ExtraTaxes, Net_SumTotal, Basic_TaxA, AllTotal, IsRoom, IsPayment, Cancelled, "
            "Cashier, [Time]) VALUES (:res, :guest, :room, :date, :type, :description, " +
                std::string(Payment) + ", '3', '100', '300', '0', 0, 0, " + AllTotal + ", :taxa, " +
                AllTotal + ", :isroom, :ispayment, 'False', :cashier, '10:15:00')",
            {{"res", Reservation},
             {"guest", Guest},
             {"room", Room},
             {"date", Date},
             {"type", Type},
             {"description", Description},
             {"taxa", TaxA},
             {"isroom", IsPayment ? "False" : "True"},
             {"ispayment", IsPayment ? "True" : "False"},
             {"cashier", Cashier}});
    }

    // The fixture: two agents (one name holding double quotes), two packages with decimal-comma
    // prices, two country codes, three extras each priced on one basis, a second user, three
    // guests, five stays, five invoice lines and the housekeeping and occupancy rows.
    void AddFixture() {
        Sql("INSERT INTO Settings_TravelAgents (TravelAgentName, City, Country, Commision, "
            "Active) VALUES ('Sun \"Gold\" Tours', 'Athens', 'Greece', 10, 'True')");
        Sql("INSERT INTO Settings_TravelAgents (TravelAgentName, City, Country, Commision, "
            "Active) VALUES ('Moon Travel', 'Berlin', 'Germany', 5, 'True')");
        Sql("INSERT INTO Settings_Packages (PackageName, Rate, TotalNoNights, PriceExtraNight, "
            "FromDate, [ToDate]) VALUES ('Half Board', '1.234,50', '3', '80,00', '01/05/2026', "
            "'30/09/2026')");
        Sql("INSERT INTO Settings_Packages (PackageName, Rate, TotalNoNights, PriceExtraNight) "
            "VALUES ('Bed and Breakfast', '100,00', '2', '50,00')");
        Sql("INSERT INTO CountryCodes (Code, Description) VALUES ('GR', 'Greece')");
        Sql("INSERT INTO CountryCodes (Code, Description) VALUES ('ES', 'Spain')");
        Sql("INSERT INTO Settings_RoomExtras (RoomExtraName, Price, [DailyPrice/Room], "
            "[DailyPrice/Person], [TotalPrice/Reservation]) VALUES ('Baby cot', '10,00', 'True', "
            "'False', 'False')");
        Sql("INSERT INTO Settings_RoomExtras (RoomExtraName, Price, [DailyPrice/Room], "
            "[DailyPrice/Person], [TotalPrice/Reservation]) VALUES ('Breakfast', '12,50', "
            "'False', 'True', 'False')");
        Sql("INSERT INTO Settings_RoomExtras (RoomExtraName, Price, [DailyPrice/Room], "
            "[DailyPrice/Person], [TotalPrice/Reservation]) VALUES ('Transfer', '40,00', "
            "'False', 'False', 'True')");
        // Sets the password of every existing user row before the new user is added with the same
        // value.
        Sql("UPDATE Settings_Users SET [Password] = :pw", {{"pw", UserPassword}});
        Sql("INSERT INTO Settings_Users (UserName, [Password], Permissions) VALUES ('maria', :pw, "
            "'1010')",
            {{"pw", UserPassword}});

        // The first guest's company is non-ASCII, which the company grouping must print intact;
        // her note is checked in the detailed customer list.
        AddGuest("000001", "Anna", "Smith", "Greece", QString::fromUtf8("Ακμή Α.Ε."), "False",
                 "Prefers a quiet room");
        // The only blacklisted guest; the BlackList row condition must keep this guest and nothing
        // else.
        AddGuest("000002", "Bob", "Jones", "Germany", "", "True", "Left without paying");
        AddGuest("000003", "Carla", "Diaz", "Spain", "Iberia Trading", "False");

        // Ids 1 to 5, in this order.
        AddStay(
            {"000001", "101",        "01/06/2026",  "04/06/2026", 3,        "Sun \"Gold\" Tours",
             "1",      "Half Board", "Credit Card", "2",          "clLime", "1.234,50",
             "1234.5", "1000",       "234.5",       "True",       "True",   "False",
             "False",  "admin",      LongNote()});
        // Stay 2: paid more than its total, so its balance is -100 and the guest trial balance
        // (Payments > RoomTotal) lists it; booked by the second user.
        AddStay(
            {"000003", "102",        "02/06/2026",  "05/06/2026", 3,           "Sun \"Gold\" Tours",
             "1",      "Half Board", "Guaranteed",  "1",          "$00F0CAA6", "100,00",
             "300",    "400",        "-100",        "True",       "False",     "False",
             "False",  "maria",      "Late arrival"});
        // Stay 3 is cancelled, which keeps it out of every list built with Current while its
        // payment still counts in the income reports.
        AddStay({"000002",         "103",  "03/06/2026", "06/06/2026", 3,     "",   "",    "",
                 "Non Guaranteed", "3",    "clYellow",   "80,00",      "240", "50", "190", "False",
                 "False",          "True", "False",      "admin",      ""});
        // Stay 4 is blocked, with its note; only BlockedRooms lists it.
        AddStay({"BLOCKED", "104",   "04/06/2026", "08/06/2026", 4,      "",      "",
                 "",        "",      "",           "clGray",     "",     "0",     "0",
                 "0",       "False", "False",      "False",      "True", "admin", "Painting"});
        // Stay 5, not checked in, with the second agent and package; it is the third arrival and
        // the only stay of its agent.
        AddStay({"000003",
                 "201",
                 "10/06/2026",
                 "12/06/2026",
                 2,
                 "Moon Travel",
                 "2",
                 "Bed and Breakfast",
                 "Guaranteed",
                 "1",
                 "clAqua",
                 "100,00",
                 "200",
                 "0",
                 "200",
                 "False",
                 "False",
                 "False",
                 "False",
                 "admin",
                 ""});

        // Two room charges (IsPayment False) and three payments. By cashier, the first user takes
        // 1000 and the second 400 + 50 = 450, which is 1450 together, the sums IncomeByUser
        // prints.
        AddLine(1, "000001", "101", "01/06/2026", "Room 101, 3 nights", "", "0", "1.234,50",
                "1234.5", "admin");
        AddLine(2, "000003", "102", "02/06/2026", "Room 102, 3 nights", "", "0", "0,5", "300",
                "admin");
        AddLine(1, "000001", "101", "05/06/2026", "Deposit", "Cash", "1000", "", "0", "admin");
        AddLine(2, "000003", "102", "05/06/2026", "Card payment", "Visa", "400", "", "0", "maria");
        AddLine(3, "000002", "103", "05/06/2026", "Cancellation fee", "Cash", "50", "", "0",
                "maria");

        // One housekeeping row on the fixture's day, which the HouseKeeping statement's `:Day`
        // selects.
        Sql("INSERT INTO Report_HouseKeeping (Date1, Room, Arrival, Departure, GuestName, Status) "
            "VALUES ('05/06/2026', '101', '01/06/2026', '04/06/2026', 'Anna Smith', 'Room "
            "Cleaning')");
        // Occupancy rows: room 101 on two days and room 102 on one, all in one month, giving
        // MonthlyOccupancy two rooms in that month.
        Sql("INSERT INTO DailyOccTable (MyDate, Room, Country, Ammount, MyDays) VALUES "
            "('01/06/2026', '101', 'Greece', 411.5, 1)");
        Sql("INSERT INTO DailyOccTable (MyDate, Room, Country, Ammount, MyDays) VALUES "
            "('02/06/2026', '101', 'Greece', 411.5, 1)");
        Sql("INSERT INTO DailyOccTable (MyDate, Room, Country, Ammount, MyDays) VALUES "
            "('02/06/2026', '102', 'Spain', 100, 1)");
    }

    // A note longer than a sheet's row: its words, "w1" to "w70", must all print.
    static QString LongNote() {
        // Seventy distinct words, `w1` to `w70`, so each can be counted and found on its page
        // after wrapping.
        QStringList Words;
        for (int i = 1; i <= 70; ++i) Words << QStringLiteral("w%1").arg(i);
        return Words.join(' ');
    }

    // Gives each query of the case its statement, with the fixture's period, day, year and
    // stay; Empty gives a period whose From lies after its To, a day, a year and a stay without
    // rows.
    void RunStatements(const TTemplateCase& Case, bool Empty = false) {
        // The parameter values. With Empty the period's From falls after its To, and the day, year
        // and stay ID (0) match no fixture row, so every narrowed statement returns nothing.
        const std::pair<const char*, TSQLValue> Values[] = {
            {"From", Empty ? "30/06/2026" : "01/06/2026"},
            {"To", Empty ? "01/06/2026" : "30/06/2026"},
            {"Day", Empty ? "06/06/2026" : "05/06/2026"},
            {"Year", Empty ? "2025" : "2026"},
            {"Id", Empty ? 0 : 1}};
        // Each statement gets only the names it contains; a name found as a prefix of a longer
        // one, such as `:To` inside `:Total`, would also be bound.
        for (const TStatement& Statement : Case.Statements) {
            TSQLBindings Bindings;
            for (const auto& [Name, Value] : Values)
                if (Statement.Text.find(std::string(":") + Name) != std::string::npos)
                    Bindings.push_back({Name, Value});
            // Opens the case's query on the data module through its member pointer.
            OpenSQL(*(Data->*Statement.Query), Statement.Text, Bindings);
        }
        // The invoices read the stay and the guest the reservation dialog stands on.
        OpenSQL(*Data->SKNQueryReservations, "select * from GuestReservations where ID = :Id",
                {{"Id", Empty ? 0 : 1}});
        OpenSQL(*Data->SKNQueryEDITCustomer, "select * from GuestDetails where GuestCode = :Code",
                {{"Code", Empty ? "" : "000001"}});
    }

    // Loads the run folder's template into frxMAIN, gives it its statements and prepares it.
    const TPreparedReport& Prepare(const TTemplateCase& Case) {
        // The result belongs to frxMAIN and is replaced by the next prepare. A load failure is
        // only EXPECTed, so the test goes on and fails later on what was prepared.
        RunStatements(Case);
        TReport& Report = *Data->frxMAIN;
        EXPECT_TRUE(Report.LoadFromFile(RunReports + '/' + Case.Name + ".fr3", false)) << Case.Name;
        Report.PrepareReport();
        return Report.PreparedReport();
    }

    // Cases are built once and kept for the whole run; an unknown name throws, which fails the
    // calling test.
    static const TTemplateCase& CaseOf(const char* Name) {
        static const std::vector<TTemplateCase> Cases = TemplateCases();
        for (const TTemplateCase& Case : Cases)
            if (std::string(Case.Name) == Name) return Case;
        throw std::runtime_error(std::string("no template case ") + Name);
    }

    // Set in SetUp to the created data module; every helper reaches the queries and frxMAIN
    // through it.
    TDATAForm* Data = nullptr;
};

// Only `.fr3` files, sorted, so the comparison does not depend on the order the directory lists
// them in.
QStringList FileNames(const QString& Folder) {
    QStringList Names = QDir(Folder).entryList({QStringLiteral("*.fr3")}, QDir::Files);
    Names.sort();
    return Names;
}

// The 54 templates of the catalogue are the files of app/reports, and the build copies them
// unchanged into the run folder's Reports/, where the launchers load them.
TEST(ReportTemplateFiles, TheCatalogueIsTheSourceFolderAndTheBuildCopiesItIntoTheRunFolder) {
    // The expected names are sorted the same way as FileNames sorts the folders' names.
    QStringList Expected;
    for (const TTemplateCase& Case : TemplateCases()) Expected << QString(Case.Name) + ".fr3";
    Expected.sort();
    // The source folder must hold exactly the catalogue's files, no more and no fewer.
    EXPECT_EQ(Expected.size(), 54);
    EXPECT_EQ(FileNames(SourceReports), Expected);
    // Asserted, so a run folder that differs stops before the byte comparison opens files that may
    // not exist.
    ASSERT_EQ(FileNames(RunReports), Expected);
    for (const QString& Name : Expected) {
        // The copy must be byte for byte the source; any change made at copy time fails here.
        QFile Source(SourceReports + '/' + Name), Copy(RunReports + '/' + Name);
        ASSERT_TRUE(Source.open(QIODevice::ReadOnly) && Copy.open(QIODevice::ReadOnly));
        EXPECT_TRUE(Source.readAll() == Copy.readAll()) << Name.toStdString();
    }
}

// Each template: the bands every report has, its master bands over registered datasets, its
// fields columns of its statements' results (or of the lists as the data module holds them),
// none of them a secret, and it prepares over the fixture.
TEST_F(TReportTemplatesTest, EveryTemplateReadsRegisteredDatasetsAndTheColumnsItsStatementsGive) {
    // The user names of every dataset the data module registers with the report layer.
    QSet<QString> Registered;
    for (TReportDataSet* DataSet : Data->ReportDataSets()) Registered << DataSet->UserName();
    // Each case's statements are opened before its template loads, so the masters and fields are
    // checked against the launcher's own result columns.
    for (const TTemplateCase& Case : TemplateCases()) {
        SCOPED_TRACE(Case.Name);
        RunStatements(Case);
        TReport& Report = *Data->frxMAIN;
        ASSERT_TRUE(Report.LoadFromFile(RunReports + '/' + Case.Name + ".fr3", false));
        const TReportTemplate& Template = *Report.Template();
        // Every template is a single page, which the band checks below read.
        ASSERT_EQ(Template.Pages.size(), 1u);
        const TReportPage& Page = *Template.Pages[0];
        // The hotel's name is read in the page header, and the title memo named by the case must
        // exist.
        EXPECT_TRUE(ReadsField(Page.PageHeader.get(), "Company.Name"));
        ASSERT_NE(Report.FindMemo(Case.TitleMemo), nullptr);
        // The footer must read the page number, the page count and the print date.
        EXPECT_TRUE(ReadsVariable(Page.PageFooter.get(), TReportExprKind::Page));
        EXPECT_TRUE(ReadsVariable(Page.PageFooter.get(), TReportExprKind::TotalPages));
        EXPECT_TRUE(ReadsVariable(Page.PageFooter.get(), TReportExprKind::Date));
        EXPECT_NE(Page.ColumnHeader, nullptr);
        EXPECT_NE(Page.Summary, nullptr);
        ASSERT_FALSE(Page.Masters.empty());
        // Each master walks a registered dataset; for cases with statements it must also be one of
        // the queries the statements fill, matched by the query's Name.
        for (const auto& Master : Page.Masters) {
            EXPECT_TRUE(Registered.contains(Master->DataSetName))
                << Master->DataSetName.toStdString();
            // A master band walks the query its launcher fills.
            if (!Case.Statements.empty()) {
                // True when any statement's query carries the master's dataset name.
                bool Given = false;
                for (const TStatement& Statement : Case.Statements)
                    Given |= QString::fromStdString((Data->*Statement.Query)->Name()) ==
                             Master->DataSetName;
                EXPECT_TRUE(Given) << Master->DataSetName.toStdString();
            }
        }
        // Every field of the template must be a column of its dataset as opened, and must not be
        // named in SecretFields, whatever its case.
        for (const auto& [DataSetName, FieldName] : FieldsOf(Template)) {
            const std::string Where = (DataSetName + '.' + FieldName).toStdString();
            TReportDataSet* DataSet = nullptr;
            // Finds the dataset by user name; with several matches the last one is used.
            for (TReportDataSet* Candidate : Data->ReportDataSets())
                if (Candidate->UserName() == DataSetName) DataSet = Candidate;
            ASSERT_NE(DataSet, nullptr) << Where;
            EXPECT_NE(DataSet->FindField(FieldName), nullptr) << Where;
            for (const char* Secret : SecretFields)
                EXPECT_NE(FieldName.compare(QLatin1String(Secret), Qt::CaseInsensitive), 0)
                    << Where;
        }
        // Prepared over the fixture: at least one page, the hotel's name, `Page 1 of N` with N the
        // prepared page count, the print date, and neither the card number nor the password.
        Report.PrepareReport();
        const TPreparedReport& Prepared = Report.PreparedReport();
        ASSERT_GE(Prepared.Pages.size(), 1u);
        const QString Text = AllText(Prepared);
        EXPECT_TRUE(Text.contains("Quorvane Hotel"));
        EXPECT_TRUE(Text.contains(QStringLiteral("Page 1 of %1").arg(Prepared.Pages.size())))
            << Text.toStdString();
        EXPECT_TRUE(Text.contains("13/12/2026"));
        EXPECT_FALSE(Text.contains(CardNumber));
        EXPECT_FALSE(Text.contains(UserPassword));
    }
}

// A period, day, year or stay without rows: every report narrowed so prepares a single sheet
// with its headers, its title, no rows and zero totals.
TEST_F(TReportTemplatesTest, EveryReportWithoutRowsShowsItsTitleAndNoRows) {
    // Runs each narrowed case with the empty parameters and expects a single sheet.
    for (const TTemplateCase& Case : TemplateCases()) {
        // Only the reports of a period, a day, a year or a stay.
        bool Narrowed = false;
        // A case counts as narrowed when any of its statements holds a `:`, the mark of a named
        // parameter; the lookup lists have none and are skipped.
        for (const TStatement& Statement : Case.Statements)
            Narrowed |= Statement.Text.find(':') != std::string::npos;
        // Cases without statements, and statements without parameters, never reach the checks
        // below.
        if (!Narrowed) continue;
        SCOPED_TRACE(Case.Name);
        RunStatements(Case, true);
        TReport& Report = *Data->frxMAIN;
        ASSERT_TRUE(Report.LoadFromFile(RunReports + '/' + Case.Name + ".fr3", false));
        // A fixed title text is set, so its presence proves the title memo still prints when no
        // row does.
        Report.FindMemo(Case.TitleMemo)->SetText("Report: Nothing | 30/06/2026 - 01/06/2026");
        Report.PrepareReport();
        ASSERT_EQ(Report.PreparedPageCount(), 1);
        const QString Text = AllText(Report.PreparedReport());
        EXPECT_TRUE(Text.contains("Report: Nothing | 30/06/2026 - 01/06/2026"));
        EXPECT_TRUE(Text.contains("Page 1 of 1"));
        // No guest name, the guests' city or the word `Direct` may print once the statements
        // return nothing.
        for (const char* Guest : {"Smith", "Jones", "Diaz", "Piraeus", "Direct"})
            EXPECT_FALSE(Text.contains(Guest)) << Guest;
        // A zero total shows up either as a count text containing `: 0 ` or as a whole line that
        // is exactly `0,00`.
        EXPECT_TRUE(
            Text.contains(QRegularExpression("(: 0 |^0,00$)", QRegularExpression::MultilineOption)))
            << Text.toStdString();
    }
}

// The rows each report prints from the fixture, and its totals.
// The income reports' launchers read only the columns the pages show: over the fixture's month
// each report prints, page for page, what the statement of every column of its join prints.
TEST_F(TReportTemplatesTest, IncomeReportsPrintWhatReadingEveryColumnPrints) {
    // Each income report with the number PeriodReportStatement takes to give its launcher's
    // statement.
    const std::pair<const char*, int> IncomeReports[] = {
        {"IncomeBySource", 50},      {"IncomeByCancellation", 51}, {"IncomeByCountry", 52},
        {"IncomeByGuarantee", 53},   {"IncomeByPackage", 54},      {"IncomeByPaymentDate", 55},
        {"IncomeByPaymentType", 56}, {"IncomeByRooms", 57},        {"IncomeByTravelAgents", 59},
        {"IncomeByUser", 60}};
    // For each report the template is prepared twice on the same query: first over the case's
    // `SELECT *` join, then over the launcher's statement.
    for (const auto& [Name, Kind] : IncomeReports) {
        SCOPED_TRACE(Name);
        const TTemplateCase& Case = CaseOf(Name);
        ASSERT_EQ(Case.Statements.size(), 1u);
        // `rfind(..., 0)` tests only the start, so the launcher's statement must not begin with
        // `SELECT * `; it names its columns.
        const std::string Launched = PeriodReportStatement(Kind);
        ASSERT_EQ(Launched.rfind("SELECT * ", 0), std::string::npos) << Launched;
        // The reference text, which must contain at least one payment date, so an empty run cannot
        // match an empty one.
        const QString EveryColumn = AllText(Prepare(Case));
        EXPECT_TRUE(EveryColumn.contains(QStringLiteral("05/06/2026"))) << "no payment printed";
        // The launcher's statement names its period `:DateFrom` and `:DateTo`, so it is bound
        // directly and not through RunStatements.
        OpenSQL(*(Data->*Case.Statements[0].Query), Launched,
                {{"DateFrom", "01/06/2026"}, {"DateTo", "30/06/2026"}});
        // The template is still loaded, so this prepares the same layout over the narrower
        // columns, and its text must equal the reference exactly.
        Data->frxMAIN->PrepareReport();
        EXPECT_EQ(AllText(Data->frxMAIN->PreparedReport()), EveryColumn);
    }
}

// MainArrivals over the month: stays 1, 2 and 5 arrive in it; the cancelled stay 3 and the blocked
// stay 4 are left out by Current, so it prints three reservations.
TEST_F(TReportTemplatesTest, ReservationListsPrintTheirStaysWithTotals) {
    const QString Arrivals = AllText(Prepare(CaseOf("MainArrivals")));
    // Not the cancelled stay, nor the blocked room.
    EXPECT_TRUE(Arrivals.contains("Anna Smith"));
    // The totals add the three stays: 1234,5 + 300 + 200 = 1734,50 for the room totals and 1000 +
    // 400 + 0 = 1400,00 for the payments.
    EXPECT_TRUE(Arrivals.contains("Carla Diaz"));
    EXPECT_FALSE(Arrivals.contains("Bob Jones"));
    EXPECT_TRUE(Arrivals.contains("01/06/2026"));
    EXPECT_TRUE(Arrivals.contains("1.234,50"));
    EXPECT_TRUE(Arrivals.contains("Total: 3 reservations"));
    // 1234,5 + 300 + 200 and 1000 + 400 + 0.
    EXPECT_TRUE(Arrivals.contains("1.734,50"));
    EXPECT_TRUE(Arrivals.contains("1.400,00"));
    // Arrivals and departures come from two queries; each returns the same three live stays in the
    // month.
    const QString Both = AllText(Prepare(CaseOf("ReportArrivalDepartures")));
    EXPECT_TRUE(Both.contains("Arrivals: 3   Departures: 3")) << Both.toStdString();
    // Only the blocked stay has `Blocked = "True"`, and its note prints.
    const QString Blocked = AllText(Prepare(CaseOf("BlockedRooms")));
    EXPECT_TRUE(Blocked.contains("Painting"));
    EXPECT_TRUE(Blocked.contains("Total: 1 blocked rooms"));
    // The police list keeps checked-in arrivals (stays 1 and 2) and prints the ID number and the
    // address on three lines.
    const QString Police = AllText(Prepare(CaseOf("POLICEREPORT")));
    EXPECT_TRUE(Police.contains("AK 123456"));
    EXPECT_TRUE(Police.contains("12 Harbour Road\n18531 Piraeus\nGreece"));
}

// The growing note of an arrival prints whole, whichever sheet its row lands on; a sheet full
// of arrivals before it moves its row to the next sheet.
TEST_F(TReportTemplatesTest, ALongNotePrintsWholeAcrossAPageBreak) {
    // Thirty-four one-night stays in room 301 arriving on the same day, which makes 37 live
    // arrivals with stays 2 and 5.
    for (int i = 0; i < 34; ++i)
        AddStay({"000003",     "301",     "01/06/2026",
                 "02/06/2026", 1,         "",
                 "",           "",        "Guaranteed",
                 "1",          "clWhite", "10,00",
                 "10",         "0",       "10",
                 "False",      "False",   "False",
                 "False",      "admin",   QStringLiteral("filler %1").arg(i)});
    // Room 101's stay (the long note) sorts after the 34 stays of room "1..".
    Sql("UPDATE GuestReservations SET RoomNumber = '401' WHERE ID = 1");
    // Room 401 sorts after 301 and after 102 and 201 as text, so the long-note stay is the last
    // row, after enough rows to fill the first sheet.
    const TPreparedReport& Report = Prepare(CaseOf("MainArrivals"));
    // At least two sheets, or no page break would be tested.
    ASSERT_GE(Report.Pages.size(), 2u);
    const QStringList Lines = DrawnLines(Report);
    QStringList Words;
    for (const QString& Line : Lines)
        Words += Line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    // Each of the 70 words is drawn exactly once: the note is neither cut at the break nor
    // repeated on the next sheet.
    for (int i = 1; i <= 70; ++i)
        EXPECT_EQ(Words.count(QStringLiteral("w%1").arg(i)), 1) << "w" << i;
    // The note's first and last words are drawn on the same sheet, after the first one.
    int FirstPage = -1, LastPage = -1;
    // Records the last page on which the first and the last word of the note are drawn.
    for (int p = 0; p < int(Report.Pages.size()); ++p)
        for (const auto& MemoLines : Report.Pages[size_t(p)].TextLayout().Lines)
            for (const TMemoTextLine& Line : MemoLines) {
                const QStringList LineWords = Line.Text.split(' ', Qt::SkipEmptyParts);
                if (LineWords.contains("w1")) FirstPage = p;
                if (LineWords.contains("w70")) LastPage = p;
            }
    // The row starts after the first sheet and ends on the sheet it starts on, so it was moved
    // whole.
    EXPECT_GE(FirstPage, 1);
    EXPECT_EQ(FirstPage, LastPage);
    // The count covers every row: 34 filler stays plus the three live stays of the fixture.
    EXPECT_TRUE(AllText(Report).contains("Total: 37 reservations"));
}

// The row events colour memo5 by the stay's colour, memo4 by the guarantee's and set memo6 to
// the extra's pricing basis.
TEST_F(TReportTemplatesTest, RowEventsColourAndNameTheirMemosPerRow) {
    // Every prepared object with the given name, compared ignoring case, across all pages in page
    // order.
    auto Objects = [](const TPreparedReport& Report, const char* Name) {
        std::vector<TPreparedObject> Found;
        for (const TPreparedPage& Page : Report.Pages)
            for (const TPreparedObject& Object : Page.Objects)
                if (Object.Name().compare(QLatin1String(Name), Qt::CaseInsensitive) == 0)
                    Found.push_back(Object);
        return Found;
    };
    // MainArrivals prints one `memo5` per arrival, ordered by room, and the row event colours each
    // from its stay's CustomColor.
    const std::vector<TPreparedObject> Rooms = Objects(Prepare(CaseOf("MainArrivals")), "memo5");
    // The first row is room 101, coloured clLime, and the third room 201, coloured clAqua, as
    // AddStay stored them.
    ASSERT_EQ(Rooms.size(), 3u);
    EXPECT_EQ(Rooms[0].Text, "101");
    EXPECT_EQ(Rooms[0].Look().Color, clLime);
    EXPECT_EQ(Rooms[2].Text, "201");
    EXPECT_EQ(Rooms[2].Look().Color, clAqua);
    // The guarantee list: one `memo4` per guarantee, coloured by the guarantee's own colour.
    const std::vector<TPreparedObject> Guarantees =
        Objects(Prepare(CaseOf("ReportGuarantee")), "memo4");
    ASSERT_EQ(Guarantees.size(), 3u);
    // "Guaranteed", in name order: the demo hotel's colour "$00FF80C0", which no stay state takes.
    EXPECT_EQ(Guarantees[1].Look().Color, 0x00FF80C0);
    // Each extra sets only one basis flag: per room per day gives `Night`, per person `Person`,
    // per reservation `Stay`, in the order the three extras were inserted.
    const std::vector<TPreparedObject> Bases =
        Objects(Prepare(CaseOf("ReportRoomExtras")), "memo6");
    ASSERT_EQ(Bases.size(), 3u);
    EXPECT_EQ(Bases[0].Text, "Night");
    EXPECT_EQ(Bases[1].Text, "Person");
    EXPECT_EQ(Bases[2].Text, "Stay");
}

// "Reservation By" and "Income By" groups: a header per value, a footer with its count and sums.
TEST_F(TReportTemplatesTest, GroupsSumTheirRowsAndTheSummaryTheWholeReport) {
    // Agents sort by name, so the second agent's group comes first; its slice up to the other
    // group holds exactly one count text.
    const QStringList Agents = Prepare(CaseOf("ByTravelAgent")).Pages[0].Texts();
    const qsizetype Moon = Agents.indexOf("Travel Agent: Moon Travel");
    const qsizetype Sun = Agents.indexOf("Travel Agent: Sun \"Gold\" Tours");
    ASSERT_GE(Moon, 0);
    ASSERT_GT(Sun, Moon);
    // Moon Travel: one stay of 200; Sun "Gold" Tours: 1.234,50 + 300.
    EXPECT_EQ(Agents.mid(Moon, Sun - Moon).filter("reservations"), QStringList{"1 reservations"});
    // The first agent's group holds stays 1 and 2: two reservations, 1234,50 + 300 = 1534,50; the
    // summary adds stay 5's 200 for 1734,50.
    EXPECT_TRUE(Agents.mid(Sun).contains("2 reservations"));
    EXPECT_TRUE(Agents.mid(Sun).contains("1.534,50"));
    EXPECT_TRUE(Agents.contains("Total: 3 reservations"));
    EXPECT_TRUE(Agents.contains("1.734,50"));

    // The group header prints the non-ASCII company name intact.
    const QStringList Company = Prepare(CaseOf("ByCompany")).Pages[0].Texts();
    EXPECT_TRUE(Company.contains(QString::fromUtf8("Company: Ακμή Α.Ε.")));

    // Payments by cashier: 1000,00 for the first user, 400 + 50 = 450,00 for the second, and
    // 1450,00 for the report.
    const QStringList Users = Prepare(CaseOf("IncomeByUser")).Pages[0].Texts();
    ASSERT_TRUE(Users.contains("User: admin"));
    ASSERT_TRUE(Users.contains("User: maria"));
    EXPECT_TRUE(Users.contains("1.000,00"));
    EXPECT_TRUE(Users.contains("450,00"));
    EXPECT_TRUE(Users.contains("1.450,00"));

    // Cashier, then payment type: maria's Cash and Visa each their own footer.
    const QStringList Summary = Prepare(CaseOf("DailySummary")).Pages[0].Texts();
    EXPECT_EQ(Summary.filter(QRegularExpression("^Payment type: ")).size(), 3);
    EXPECT_TRUE(Summary.contains("Cashier: maria"));
    EXPECT_TRUE(Summary.contains("50,00"));
    EXPECT_TRUE(Summary.contains("400,00"));
    EXPECT_TRUE(Summary.contains("Total: 3 payments"));
}

// Money held as text with the decimal comma adds up exactly: 1.234,50 + 0,5 (+ nothing for
// an empty text).
TEST_F(TReportTemplatesTest, MoneyTextsWithTheDecimalCommaSumRight) {
    // Charge lines of stays not cancelled and leaving in the month: stays 1 and 2. Their TaxA
    // texts `1.234,50` and `0,5` parse with the decimal comma and sum to 1.235,00.
    const QStringList Tax = Prepare(CaseOf("EstimatedTax")).Pages[0].Texts();
    EXPECT_TRUE(Tax.contains("1.235,00")) << Tax.join('|').toStdString();
    EXPECT_TRUE(Tax.contains("Total: 2 invoice lines"));
    // The commission is the agent's rate on its room totals: 10 % of 1534,50 is 153,45, 5 % of 200
    // is 10,00, and the two add to 163,45.
    const QStringList Commission = Prepare(CaseOf("TravelAgentCommision")).Pages[0].Texts();
    // 10 % of 1.534,50 and 5 % of 200.
    EXPECT_TRUE(Commission.contains("153,45"));
    EXPECT_TRUE(Commission.contains("10,00"));
    EXPECT_TRUE(Commission.contains("163,45"));
}

// Lists: the blacklist's row condition keeps the blacklisted guest only; the user list never
// prints a password; no list prints a card.
TEST_F(TReportTemplatesTest, ListsPrintTheirRowsAndNoSecrets) {
    // Only the blacklisted guest passes the row condition, so the count is one.
    const QString Black = AllText(Prepare(CaseOf("BlackList")));
    EXPECT_TRUE(Black.contains("Bob Jones"));
    EXPECT_FALSE(Black.contains("Anna Smith"));
    EXPECT_TRUE(Black.contains("Total: 1 guests"));
    // Both user names print, and the password every user row holds never does.
    const QString Users = AllText(Prepare(CaseOf("ReportUsers")));
    EXPECT_TRUE(Users.contains("admin"));
    EXPECT_TRUE(Users.contains("maria"));
    EXPECT_FALSE(Users.contains(UserPassword));
    // The notes print, but not the card number, its expiry or its CVV.
    const QString Detailed = AllText(Prepare(CaseOf("ReportCustomersDetailed")));
    EXPECT_TRUE(Detailed.contains("Prefers a quiet room"));
    EXPECT_FALSE(Detailed.contains(CardNumber));
    EXPECT_FALSE(Detailed.contains("12/29"));
    EXPECT_FALSE(Detailed.contains(CardCVV));
    // The housekeeping list prints the housekeeping status stored in the demo database.
    const QString Types = AllText(Prepare(CaseOf("ReportHouseKeeeping")));
    EXPECT_TRUE(Types.contains("Room Cleaning"));
}

// The invoice: hotel and guest blocks, the stay's lines and what is still due; the logo and the
// rate grid's picture come from the program.
TEST_F(TReportTemplatesTest, InvoicesAndTheRateGridShowTheirBlocksAndPictures) {
    // Replaces the tax profile with one row naming three taxes and their rates; the invoices must
    // print none of them.
    Sql("DELETE FROM Settings_TaxProfile");
    Sql("INSERT INTO Settings_TaxProfile (BasicALabel, BasicARate, BasicBLabel, BasicBRate, "
        "FixedALabel, FixedARate) VALUES ('VAT', '13', 'Reduced VAT', '6,5', 'City tax', '1,5')");
    // Both invoice layouts over stay 1 and its guest, with the tax profile opened and a logo set.
    for (const char* Name : {"ReportINVOICE", "ReportINVOICEDetail"}) {
        SCOPED_TRACE(Name);
        RunStatements(CaseOf(Name));
        OpenSQL(*Data->SKNTaxProfile, "select * from settings_TaxProfile");
        TReport& Report = *Data->frxMAIN;
        ASSERT_TRUE(Report.LoadFromFile(RunReports + '/' + Name + ".fr3", false));
        // A 40×20 red image put into Picture1, so a drawn picture with a non-null image can be
        // found on the first page.
        QImage Logo(40, 20, QImage::Format_RGB32);
        Logo.fill(Qt::red);
        ASSERT_NE(Report.FindPicture("Picture1"), nullptr);
        Report.FindPicture("Picture1")->SetImage(Logo);
        Report.PrepareReport();
        const QString Text = AllText(Report.PreparedReport());
        // The stay's invoice number, the guest's title and name, the room line and its total, the
        // payment, and the balance 1234,50 - 1000 = 234,50.
        EXPECT_TRUE(Text.contains("Invoice No: 0042")) << Text.toStdString();
        EXPECT_TRUE(Text.contains("Mr. Anna Smith"));
        EXPECT_TRUE(Text.contains("Room 101, 3 nights"));
        EXPECT_TRUE(Text.contains("1.234,50"));
        EXPECT_TRUE(Text.contains("1.000,00"));
        EXPECT_TRUE(Text.contains("234,50"));  // the balance due
        EXPECT_TRUE(Text.contains("Guest code: 000001"));
        // The net and the totals in the hotel's currency; the taxes charged, each with its
        // rate, are named by the program that prints the invoice, which leaves out the others.
        const QStringList Texts = Report.PreparedReport().Pages.back().Texts();
        for (const char* Shown : {"Net total", "Total", "Payments", "Balance due"})
            EXPECT_TRUE(Texts.contains(Shown)) << Shown;
        for (const char* Left : {"VAT 13 %", "Reduced VAT 6,5 %", "City tax (1,5)"})
            EXPECT_FALSE(Texts.join('\n').contains(Left)) << Left;
        // The line's net and total, and the net and total of the summary.
        EXPECT_EQ(Texts.count("1.234,50"), 4);
        EXPECT_EQ(Texts.count("€"), 4);
        bool Drawn = false;
        for (const TPreparedObject& Object : Report.PreparedReport().Pages[0].Objects)
            Drawn |= Object.Kind() == TReportObjectKind::Picture && !Object.Look().Image.isNull();
        EXPECT_TRUE(Drawn);
    }
    // The rate grid takes its heading from `memo2`; with the text set, it must prepare to one page
    // showing it.
    TReport& Report = *Data->frxMAIN;
    ASSERT_TRUE(Report.LoadFromFile(RunReports + "/ReportDailyRate.fr3", false));
    Report.FindMemo("memo2")->SetText("June 2026");
    Report.PrepareReport();
    EXPECT_EQ(Report.PreparedPageCount(), 1);
    EXPECT_TRUE(AllText(Report.PreparedReport()).contains("June 2026"));
}

// The monthly occupancy over June and July: a month's footer counts its rooms; the report's
// total adds the nights sold and the amounts, and claims no count of rooms from its room-month
// rows (101 in both months and 102 in June are two rooms, not three).
TEST_F(TReportTemplatesTest, MonthlyOccupancyTotalsNightsNotRoomMonths) {
    // A row for room 101 in the next month, so the report spans two months.
    Sql("INSERT INTO DailyOccTable (MyDate, Room, Country, Ammount, MyDays) VALUES "
        "('01/07/2026', '101', 'Greece', 411.5, 1)");
    // The monthly statement opened directly with a two-month period, not through RunStatements.
    OpenSQL(*Data->SKNQueryMonthOcc, CaseOf("MonthlyOccupancy").Statements[0].Text,
            {{"From", "01/06/2026"}, {"To", "31/07/2026"}});
    TReport& Report = *Data->frxMAIN;
    ASSERT_TRUE(Report.LoadFromFile(RunReports + "/MonthlyOccupancy.fr3", false));
    Report.PrepareReport();
    const QStringList Texts = Report.PreparedReport().Pages[0].Texts();
    // Month footers count the room rows of each month: rooms 101 and 102 in the first month, room
    // 101 in the second.
    EXPECT_EQ(Texts.filter(QRegularExpression("rooms$")), (QStringList{"2 rooms", "1 rooms"}))
        << Texts.join('|').toStdString();
    // The summary shows `Total`, then the nights, then the amount: 1 + 1 + 1 + 1 = 4 nights and
    // 411,5 × 3 + 100 = 1334,50. It has no room count.
    const qsizetype Total = Texts.indexOf("Total");
    ASSERT_GE(Total, 0);
    // 2 + 1 nights in June and 1 in July; 823 + 100 + 411,50.
    EXPECT_EQ(Texts.mid(Total, 3), (QStringList{"Total", "4", "1.334,50"}));
}

// With Greek chosen a report's fixed texts print in Greek: its title, its column heads, its
// totals and its page numbers; no English head is left.
TEST_F(TReportTemplatesTest, GreekReportsPrintTheirFixedTextsInGreek) {
    // The language is switched back right after the texts are taken, so every check and the final
    // prepare run in English.
    SetProgramLanguage(lnGreek);
    const QStringList Texts = Prepare(CaseOf("MainArrivals")).Pages[0].Texts();
    const QString Shown = Texts.join('|');
    SetProgramLanguage(lnEnglish);
    // The title, column heads, total and page number each appear as whole texts in Greek.
    for (const char* Greek : {"Αφίξεις", "Δωμάτιο", "Πελάτης", "Άφιξη", "Αναχώρ.", "Νύχτ.",
                              "Υπόλοιπο", "Σύνολο: 3 κρατήσεις", "Σελίδα 1 από 1"})
        EXPECT_TRUE(Texts.contains(QString::fromUtf8(Greek)))
            << Greek << " in " << Shown.toStdString();
    // No English column head is left as a whole text, and the words Total, Page and Printed on
    // appear nowhere in the joined texts.
    for (const char* English : {"Arrivals", "Room", "Guest", "Arrival", "Departure", "Nights",
                                "Persons", "Guarantee", "Rate", "Payments", "Balance", "Notes"})
        EXPECT_FALSE(Texts.contains(English)) << English;
    EXPECT_FALSE(Shown.contains("Total")) << Shown.toStdString();
    EXPECT_FALSE(Shown.contains("Page")) << Shown.toStdString();
    EXPECT_FALSE(Shown.contains("Printed on")) << Shown.toStdString();
    // Back in English the same template prints its English texts again.
    EXPECT_TRUE(AllText(Prepare(CaseOf("MainArrivals"))).contains("Total: 3 reservations"));
}

}  // namespace
