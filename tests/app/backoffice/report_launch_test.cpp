/*
 * Checks that each report command launched by name sets the report kind, loads its template, fills
 * the title memo, shows the right filter page and prints the expected rows. Later tests drive the
 * reports window's sort and filter lists, re-run buttons, docking, preview tool bar and export. A
 * table built by CommandCases feeds the main loop: for each row, WriteTemplate writes a template,
 * Run launches the command, and Prepared, ShownPage and Messages read back what was printed, shown
 * and reported. The fixture's ReportType, ReportSortField, ReportFilter, ReportHooks and its Main,
 * Reports and Data objects persist between launches within one test, so the order of Run calls and
 * clicks in each test matters.
 */
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "app/frontdesk/reservation_dialog.h"
#include "platform/db/dataset.h"
#include "platform/report/report_datasets.h"
#include "tests/app/backoffice/report_test_support.h"

namespace {

// One command: what it sets, loads, titles and shows, and the rows it prints (sorted, as
// "Dataset" + "[expression]").
struct TCommandCase {
    // Name passed to Run; the fixture's object names for the report commands use the same names.
    const char* Command;
    // Other values are the exact kind the launch must store in ReportType.
    int Kind;  // 0: ReportType unchanged
    // File name, without extension, that the launch must load; WriteTemplate writes it first so
    // the launch finds it.
    const char* Template;
    // Dataset the template's row band reads; the two cases with an empty name print no rows.
    const char* DataSet;
    // Row memo text. Each bracketed expression is filled per record, so a row with several
    // expressions prints one joined string per record, for example "DE;2;4".
    const char* Row;
    // Expected first text of the title memo; cases expecting the literal "Title" are those whose
    // launch leaves the memo's template text as written.
    QString Title;
    // Any other value is the filter page index that ShownPage must return.
    int Page;  // -1: the pager hidden
    // Compared after sorting both sides, so these entries pin which rows are printed, not their
    // order.
    QStringList Rows;
    // Name of the title memo; monthly occupancy uses another, and an empty name makes
    // WriteTemplate leave the title memo out.
    const char* TitleMemo = "memo2";
};

// Period text that most range and financial titles end with after a launch; built fresh on each
// call so it can be concatenated into each expected title.
QString Period() { return QStringLiteral("01/06/2026 - 07/06/2026"); }

// Builds the whole table on each call; the main loop runs every entry, and the release test looks
// entries up by command name.
std::vector<TCommandCase> CommandCases() {
    // Shorthands for the dataset and room-number row that most reservation reports share.
    const char* R = "ReportArrivalsDepartures";
    const char* Room = "[ReportArrivalsDepartures.RoomNumber]";
    // Same text as Period(); the financial cases append this copy instead of calling it again.
    const QString Financial = Period();
    return {
        {"ReportArrivals",
         1,
         "MainArrivals",
         R,
         Room,
         "Report: Arrivals | " + Period(),
         3,
         {"101", "102", "201", "202"}},
        {"ReportDepartures",
         2,
         "MainArrivals",
         R,
         Room,
         "Report: Departures | " + Period(),
         3,
         {"101", "102", "202"}},
        {"ReportArrivalDepartures",
         3,
         "ReportArrivalDepartures",
         "ReportDepartures",
         "[ReportDepartures.RoomNumber]",
         "Report: Arrivals and Departures | " + Period(),
         3,
         {"101", "102", "202"}},
        {"ReportCancellations",
         8,
         "MainArrivals",
         R,
         Room,
         "Report: Cancellations | " + Period(),
         3,
         {"103"}},
        {"ReservationByGroup",
         5,
         "MainArrivals",
         R,
         Room,
         "Report: Reservation By: Group | " + Period(),
         3,
         {"201"}},
        {"ReservationByTravelAgent",
         4,
         "ByTravelAgent",
         R,
         Room,
         "Report: Reservation By: Travel Agent | " + Period(),
         3,
         {"101", "102"}},
        {"ReservationByPackage",
         6,
         "ByPackage",
         R,
         Room,
         "Report: Reservation By: Package | " + Period(),
         3,
         {"101"}},
        {"ReservationByCompany",
         16,
         "ByCompany",
         R,
         Room,
         "Report: Reservation By: Company | " + Period(),
         3,
         {"101", "102", "201", "202"}},
        {"ReservationByCountry",
         18,
         "ByCountry",
         R,
         Room,
         "Report: Reservation By: Country | " + Period(),
         3,
         {"101", "102", "201", "202"}},
        {"ReservationByGuarantee",
         19,
         "ByGuarantee",
         R,
         Room,
         "Report: Reservation By: Guarantee | " + Period(),
         3,
         {"101", "102", "201", "202"}},
        {"ReservationBySource",
         20,
         "BySource",
         R,
         Room,
         "Report: Reservation By: Booking Source | " + Period(),
         3,
         {"101", "102"}},
        {"ReportPolice",
         21,
         "POLICEREPORT",
         R,
         Room,
         "Report: Police Report | " + Period(),
         3,
         {"101", "102"}},
        {"ReportBlockedRooms",
         22,
         "BlockedRooms",
         R,
         Room,
         "Report: Blocked Rooms | " + Period(),
         3,
         {"104"}},
        {"ReportReservationMade",
         23,
         "ReservationMade",
         R,
         "[ReportArrivalsDepartures.BookedInUser] [ReportArrivalsDepartures.RoomNumber]",
         "Report: Reservation Made On 20/05/2026 - 31/05/2026 / By ",
         4,
         {"admin 101", "admin 201", "admin 202", "admin 203", "maria 102"}},
        {"ReservationByXeniosZeus",
         10,
         "XeniosZeus",
         "SKNQueryXeniosZeus",
         "[SKNQueryXeniosZeus.Code];[SKNQueryXeniosZeus.Persons];[SKNQueryXeniosZeus.TotalNights]",
         "Report: Xenios ZEUS | " + Period(),
         3,
         {"DE;2;4", "GR;3;12"}},
        {"ReportAvailableRooms",
         7,
         "ReportAvailableRooms",
         "SKNQuery3",
         "[SKNQuery3.Date1 #d]",
         "Report: Available Rooms | " + Period(),
         3,
         {"01/06/2026", "02/06/2026", "03/06/2026", "04/06/2026", "05/06/2026", "06/06/2026",
          "07/06/2026"}},
        {"ReportSoldOutRooms",
         15,
         "SoldOutRooms",
         "SKNQuery3",
         "[SKNQuery3.Date1 #d]",
         "Report: Sold Out Rooms | " + Period(),
         3,
         {"01/06/2026", "02/06/2026", "03/06/2026", "04/06/2026", "05/06/2026", "06/06/2026",
          "07/06/2026"}},
        {"ReportDailyOccupancy",
         70,
         "DailyOccupancy",
         "SKNReportOccupancy",
         "[SKNReportOccupancy.MyDate]",
         "Report: Daily Occupancy | 01/12/2026 - 07/12/2026",
         3,
         // The statistics fill DailyOccTable with every day of the period.
         {"01/12/2026", "02/12/2026", "03/12/2026", "04/12/2026", "05/12/2026", "06/12/2026",
          "07/12/2026"}},
        {"ReportMonthlyOccupancy",
         0,
         "MonthlyOccupancy",
         "SKNQueryMonthOcc",
         "[SKNQueryMonthOcc.Room]",
         "Report: Monthly Occupancy | 01/01/2026 - 31/01/2026",
         7,
         // Every room of the month, from the statistics' DailyOccTable.
         {"101", "102", "103", "104", "201", "202", "203", "204", "301", "302", "303", "304"},
         "memo17"},
        {"ReportMonthlyComparison",
         0,
         "ReportMonthlyComparison",
         "SKNQuery7",
         "[SKNQuery7.MD]/[SKNQuery7.YD]",
         "Title",
         6,
         {"6/2026", "7/2026"}},
        {"ReportYearlyComparison",
         0,
         "ReportYealyComparison",
         "SKNQuery6",
         "[SKNQuery6.YD] [SKNQuery6.ReservationTotal]",
         "Title",
         -1,
         {"2026 6"}},
        {"ReportTopCountry",
         0,
         "ReportTOPCountry",
         "SKNQueryTopCountry",
         "[SKNQueryTopCountry.Country] [SKNQueryTopCountry.Total]",
         "Title",
         -1,
         {" 1", "France 2", "Germany 2", "Greece 2"}},
        {"ReportTopSource",
         0,
         "ReportTOPSource",
         R,
         "[ReportArrivalsDepartures.Source] [ReportArrivalsDepartures.Total]",
         "Title",
         -1,
         {"Direct 2"}},
        {"ReportInHouse", 0, "MainArrivals", R, Room, "Report: In House | 13/12/2026", -1, {"102"}},
        {"ReportOutstandingPayments",
         38,
         "OutstandingPayment",
         R,
         Room,
         "Report: Outstanding Payments",
         -1,
         {"101"}},
        {"ReportGuestTrialBalance",
         43,
         "GuestTrialBalance",
         "ReportPayments",
         "[ReportPayments.RoomNumber]",
         "Report: Guest Trial Balance",
         -1,
         {}},
        {"ReportHouseKeeping",
         9,
         "HouseKeeping",
         "SKNQuery2",
         "[SKNQuery2.Room]",
         "Report: Housekeeping | 13/12/2026",
         1,
         {}},
        {"ReportDailySummary",
         32,
         "DailySummary",
         "ReportPayments",
         "[ReportPayments.PaymentType]",
         "Report: Daily Summary | 13/12/2026",
         1,
         {}},
        {"ReportDailyActivity",
         33,
         "DailyActivity",
         "SKNTodayPayment",
         "[SKNTodayPayment.RoomNumber]",
         "Report: Daily Activity | 13/12/2026",
         1,
         {}},
        {"ReportEstimatedIncome",
         35,
         "EstimatedIncome",
         "SKNEstimatedIncome",
         "[SKNEstimatedIncome.RoomNumber]",
         "Report: Estimated Income | " + Financial,
         5,
         {"101", "102", "104", "202"}},
        {"ReportCollectedTax",
         36,
         "EstimatedTax",
         "SKNQuery4",
         "[SKNQuery4.RoomNo]",
         "Report: Collected Tax Report | " + Financial,
         5,
         {"101"}},
        {"ReportEstimatedTax",
         37,
         "EstimatedTax",
         "SKNQuery4",
         "[SKNQuery4.RoomNo]",
         "Report: Estimated Tax Collection | " + Financial,
         5,
         {"101"}},
        {"CommisionTravelAgent",
         40,
         "TravelAgentCommision",
         "SKNQueryCommision",
         "[SKNQueryCommision.TravelAgent]",
         "Report: Travel Agent Commision | " + Financial,
         5,
         {"Blue Travel", QuotedAgent}},
        {"CommisionPaymentType",
         41,
         "CardsCommision",
         "SKNQueryCards",
         "[SKNQueryCards.PaymentType]",
         "Report: Payment Type Commision | " + Financial,
         5,
         {"Visa"}},
        {"IncomeBySource",
         50,
         "IncomeBySource",
         "SKNIncomeBySource",
         "[SKNIncomeBySource.PaymentType]",
         "Report: Income By Booking Source | " + Financial,
         5,
         {"Cash", "Visa"}},
        {"IncomeByCancellation",
         51,
         "IncomeByCancellation",
         "SKNIncomeByCancellation",
         "[SKNIncomeByCancellation.PaymentType]",
         "Report: Income By Cancellation | " + Financial,
         5,
         {}},
        {"IncomeByCountry",
         52,
         "IncomeByCountry",
         "SKNIncomeByCountry",
         "[SKNIncomeByCountry.Country]",
         "Report: Income By Country | " + Financial,
         5,
         {"Germany", "Greece"}},
        {"IncomeByGuarantee",
         53,
         "IncomeByGuarantee",
         "SKNIncomeByGuarantee",
         "[SKNIncomeByGuarantee.PaymentType]",
         "Report: Income By Guarantee Type | " + Financial,
         5,
         {"Cash", "Visa"}},
        {"IncomeByPackage",
         54,
         "IncomeByPackage",
         "SKNIncomeByPackage",
         "[SKNIncomeByPackage.PaymentType]",
         "Report: Income By Package | " + Financial,
         5,
         {"Cash"}},
        {"IncomeByPaymentDate",
         55,
         "IncomeByPaymentDate",
         "SKNIncomeByPaymentDate",
         "[SKNIncomeByPaymentDate.PaymentType]",
         "Report: Income By Payment Date | " + Financial,
         5,
         {"Cash", "Visa"}},
        {"IncomeByPaymentType",
         56,
         "IncomeByPaymentType",
         "SKNIncomeByPaymentType",
         "[SKNIncomeByPaymentType.Cashier]",
         "Report: Income By Payment Type | " + Financial,
         5,
         {"admin", "maria"}},
        {"IncomeByRooms",
         57,
         "IncomeByRooms",
         "SKNIncomeByRooms",
         "[SKNIncomeByRooms.RoomNumber]",
         "Report: Income By Rooms | " + Financial,
         5,
         {"101", "102"}},
        {"IncomeByTravelAgents",
         59,
         "IncomeByTravelAgents",
         "SKNIncomeByTravelAgents",
         "[SKNIncomeByTravelAgents.RoomNumber]",
         "Report: Income By Travel Agents | " + Financial,
         5,
         {"101", "102"}},
        {"IncomeByUser",
         60,
         "IncomeByUser",
         "SKNIncomeByUser",
         "[SKNIncomeByUser.Cashier]",
         "Report: Income By User | " + Financial,
         5,
         {"admin", "maria"}},
        {"ReportBlackList",
         0,
         "BlackList",
         "SKNQueryCustomers",
         "[SKNQueryCustomers.Blacklist]",
         "Title",
         -1,
         {"False", "False", "True"}},
        {"ReportRooms",
         0,
         "ReportRooms",
         "SKNRooms",
         "[SKNRooms.RoomNo]",
         "Title",
         -1,
         {"101", "102", "103", "104", "201", "202", "203", "204", "301", "302", "303", "304"}},
        {"ReportPackages",
         0,
         "ReportPackages",
         "SKNPackage",
         "[SKNPackage.PackageName]",
         "Title",
         -1,
         {"Half Board"}},
        {"ReportCustomers",
         0,
         "ReportCustomers",
         "SKNQueryCustomers",
         "[SKNQueryCustomers.GuestCode]",
         "Title",
         0,
         {"000001", "000002", "000003"}},
        {"ReportTravelAgents",
         0,
         "ReportTravelAgents",
         "SKN_TravelAgents",
         "[SKN_TravelAgents.TravelAgentName]",
         "Title",
         -1,
         {"Blue Travel", QuotedAgent}},
        {"ReportPaymentTypes",
         0,
         "ReportPaymentTypes",
         "SKN_PaymentTypes",
         "[SKN_PaymentTypes.PaymentType]",
         "Title",
         -1,
         {"Cash", "Master Card", "Visa"}},
        {"ReportGuarantee",
         0,
         "ReportGuarantee",
         "SKNGuarantee",
         "[SKNGuarantee.GuaranteeType]",
         "Title",
         -1,
         {"Credit Card", "Guaranteed", "Non Guaranteed"}},
        {"ReportHouseKeepingTypes",
         0,
         "ReportHouseKeeeping",
         "SKNHouseKeeping",
         "[SKNHouseKeeping.HouseKeepingTypes]",
         "Title",
         -1,
         {"Room Cleaning"}},
        {"ReportUsers",
         0,
         "ReportUsers",
         "SKNUsers",
         "[SKNUsers.UserName]",
         "Title",
         -1,
         {"admin", "maria"}},
        {"ReportRoomExtras", 0, "ReportRoomExtras", "", "", "Title", -1, {}},
        {"ReportRoomTypes",
         0,
         "ReportRoomTypes",
         "SKNRoomTypes",
         "[SKNRoomTypes.TYPE]",
         "Title",
         -1,
         {"TYPE1", "TYPE2", "TYPE3"}},
        {"ReportDailyRoomRates", 0, "ReportDailyRate", "", "", "December 2026", 2, {}},
    };
}

// Adds nothing to TReportTest, so each TEST_F below gets a fresh fixture with its data, hooks and
// windows.
class TReportLaunchTest : public TReportTest {};

// Checks every table row in turn within one fixture, so each launch starts from the state the
// previous one left.
TEST_F(TReportLaunchTest, EveryCommandSetsItsKindTemplateTitlePageAndRows) {
    // Each case rewrites its own template first, so a file left by an earlier case cannot be the
    // one loaded.
    for (const TCommandCase& Case : CommandCases()) {
        // Adds the command name to every failure inside this iteration.
        SCOPED_TRACE(Case.Command);
        // Names are passed as Latin-1, the row text as UTF-8, matching how the table's literals
        // are written.
        WriteTemplate(QString::fromLatin1(Case.Template), QString::fromLatin1(Case.DataSet),
                      QString::fromUtf8(Case.Row), QString::fromLatin1(Case.TitleMemo));
        // A sentinel no command sets: cases with kind 0, such as monthly occupancy, must still
        // read 1234 afterwards, proving the launch left ReportType alone.
        ReportType = 1234;
        Run(Case.Command);
        EXPECT_EQ(ReportType, Case.Kind ? Case.Kind : 1234);
        EXPECT_EQ(LoadedTemplate(), QString::fromLatin1(Case.Template));
        // Prepared collects the texts the named memo printed across the prepared pages.
        const QStringList Titles = Prepared(QString::fromLatin1(Case.TitleMemo));
        // Stops this case before first() would read an empty list.
        ASSERT_FALSE(Titles.isEmpty());
        EXPECT_EQ(Titles.first(), Case.Title);
        EXPECT_EQ(ShownPage(), Case.Page);
        // Every launch docks the reports window into the Reports page's scroll box.
        EXPECT_EQ(Reports->parentWidget(), Main->ScrollBox3);
        // Both lists are sorted before comparison, so duplicates still count: the black-list case
        // must print two "False" rows and one "True".
        QStringList Rows = Prepared(QStringLiteral("row"));
        Rows.sort();
        QStringList Expected = Case.Rows;
        Expected.sort();
        EXPECT_EQ(Rows, Expected);
        // Any dialog message fails the case, and the collected texts are printed with the failure.
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
    }
}

// Reports sharing a template are printed and saved under their own names, which the print
// dialog proposes for the file.
TEST_F(TReportLaunchTest, AReportIsPrintedUnderItsOwnName) {
    // Three commands that share one template.
    const struct {
        const char* Command;
        const char* Name;
    } Cases[] = {
        {"ReportInHouse", "In House"},
        {"ReportArrivals", "Arrivals"},
        {"ReportDepartures", "Departures"},
    };
    // Written once, so the template loaded in every iteration is the same file.
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    // The template file stays the same while the expected name changes with each command, so the
    // report name must come from the command, not from the file name.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Command);
        Run(Case.Command);
        EXPECT_EQ(LoadedTemplate(), "MainArrivals");
        EXPECT_EQ(Data->frxMAIN->ReportName(), Case.Name);
    }
}

// In House prints each stay's account as its lines give it: a payment taken in the reservation
// dialog, which was then left by Cancel, is counted.
TEST_F(TReportLaunchTest, InHousePrintsTheAccountOfEachStay) {
    // Adds a room line to reservation 2: net 300 plus tax 15 plus extra taxes 5 gives the room
    // total of 320 expected below.
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Net_SumTotal, Tax, ExtraTaxes, "
        "IsRoom) VALUES (2, '000002', '300', '15', '5', 'True')");
    // The reservation must open before a payment can be taken in its dialog.
    ASSERT_EQ(NewReservation->OpenReservation(nullptr, QStringLiteral("2")),
              TNewReservation::TOpenResult::Opened);
    // A cash payment of 50 for that stay, taken while the dialog is open.
    Payment(2, "000002", "102", "04/06/2026", "Cash", 50, "admin");
    // Leaves the dialog; the check below proves it closed, and the report must still count the
    // payment.
    NewReservation->BitBtn2Click();
    ASSERT_FALSE(NewReservation->isVisible());
    // One row joining room, room total, payments and balance with "|", so the whole account is
    // checked as a single string.
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]|[ReportArrivalsDepartures.RoomTotal]|"
                  "[ReportArrivalsDepartures.Payments]|[ReportArrivalsDepartures.Balance]");
    Run("ReportInHouse");
    // Payments of 150 exceed the 50 taken here, so the rest comes from the fixture's data; the
    // balance is 320 minus 150, which is 170.
    EXPECT_EQ(Prepared(QStringLiteral("row")), QStringList{"102|320|150|170"});
}

// Checks that every command can be found by object name, that the menus hold the expected number
// of entries, and that a button click launches its report.
TEST_F(TReportLaunchTest, EveryCommandOfThePageAndItsMenusIsReachableByName) {
    // ReportCommands lists each command's object name; each must be a child object of the main
    // window.
    for (const TReportCommand& Command : ReportCommands()) {
        QObject* Found = Main->findChild<QObject*>(QString::fromLatin1(Command.ObjectName));
        EXPECT_TRUE(Found) << Command.ObjectName;
    }
    // These counts fix the size of each popup menu, so adding or removing an entry fails here.
    EXPECT_EQ(Main->AdvPopupReservationBy->actions().size(), 8);
    EXPECT_EQ(Main->AdvPopupIncomeBy->actions().size(), 11);
    EXPECT_EQ(Main->AdvPopupMenuCommision->actions().size(), 2);
    // A click on a report button launches its report.
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    // The click goes through the button's own connection, not Run, and must reach the same launch.
    Main->findChild<QToolButton*>("ReportArrivals")->click();
    EXPECT_EQ(ReportType, 1);
    EXPECT_EQ(Title(), "Report: Arrivals | " + Period());
}

// Checks that the sort list starts on Room and sets the matching column, and which kinds show or
// hide the sort box.
TEST_F(TReportLaunchTest, SortListsStartOnRoomAndSortByTheirColumn) {
    // Entries is the number of sort choices the kind's list must offer.
    struct TSortCase {
        const char* Command;
        int Entries;
    };
    for (const TSortCase& Case :
         {TSortCase{"ReportArrivals", 10}, TSortCase{"ReportBlockedRooms", 9},
          TSortCase{"ReservationByTravelAgent", 15}, TSortCase{"ReservationBySource", 16}}) {
        SCOPED_TRACE(Case.Command);
        // A non-default column, so the check below proves the launch reset it to RoomNumber.
        ReportSortField = "Payments";
        Run(Case.Command);
        EXPECT_EQ(Reports->AdvComboBox2->count(), Case.Entries);
        EXPECT_EQ(Reports->AdvComboBox2->currentText(), "Room");
        EXPECT_EQ(ReportSortField, "RoomNumber");
        // GroupBox2 holds the sort list and must be shown for these kinds.
        EXPECT_TRUE(!Reports->GroupBox2->isHidden());
    }
    // The police report shows no sort box.
    Run("ReportPolice");
    EXPECT_FALSE(!Reports->GroupBox2->isHidden());
    // A kind without a sort list keeps the last column.
    ReportSortField = "Payments";
    Run("ReportEstimatedIncome");
    EXPECT_EQ(ReportSortField, "Payments");
}

// Checks that sorting by Rate orders the stored texts by amount, not by their characters.
TEST_F(TReportLaunchTest, RateSortsByTheAmountNotByItsCharacters) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures", "[ReportArrivalsDepartures.Rate]");
    Run("ReportArrivals");
    // Picks the sort entry by its text; AdvComboBox2Change copies the choice into ReportSortField,
    // and Button2Click re-runs the report with it.
    Reports->AdvComboBox2->setCurrentIndex(Reports->AdvComboBox2->findText("Rate"));
    Reports->AdvComboBox2Change();
    Reports->Button2Click();
    // The texts stay as stored; 80,00 comes before 100,00.
    EXPECT_EQ(Prepared("row"), QStringList({"80,00", "95,50", "100,00", "120,00"}));
    // By characters the order would differ.
    Reports->AdvComboBox2->setCurrentIndex(Reports->AdvComboBox2->findText("Travel Agent"));
    Reports->AdvComboBox2Change();
    EXPECT_EQ(ReportSortField, "TravelAgent");
    // Back to Room, the rates follow the rooms' order, which is not their amount order.
    Reports->AdvComboBox2->setCurrentIndex(Reports->AdvComboBox2->findText("Room"));
    Reports->AdvComboBox2Change();
    Reports->Button2Click();
    EXPECT_EQ(Prepared("row"), QStringList({"100,00", "80,00", "95,50", "120,00"}));
}

// Checks the filter list: "_ALL" first, narrowing only after the filter is applied, and a reset on
// the next launch.
TEST_F(TReportLaunchTest, FilterListsStartWithAllAndNarrowAfterApplyFilter) {
    // Templates for the four kinds launched below, all printing room numbers from the shared
    // dataset.
    WriteTemplate("ByTravelAgent", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    WriteTemplate("ByCompany", "ReportArrivalsDepartures", "[ReportArrivalsDepartures.RoomNumber]");
    WriteTemplate("ReservationMade", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    WriteTemplate("ByCountry", "ReportArrivalsDepartures", "[ReportArrivalsDepartures.RoomNumber]");
    Run("ReservationByTravelAgent");
    // GroupBox3 holds the filter list and takes the dimension's name as its title.
    EXPECT_TRUE(!Reports->GroupBox3->isHidden());
    EXPECT_EQ(Reports->GroupBox3->title(), "Travel Agent");
    QStringList Entries;
    // Reads every entry, so order and duplicates are both checked.
    for (int i = 0; i < Reports->ComboBox2->count(); ++i)
        Entries << Reports->ComboBox2->itemText(i);
    EXPECT_EQ(Entries, QStringList({"_ALL", "Blue Travel", QuotedAgent}));
    // The agent with double quotes narrows the report.
    Reports->ComboBox2->setCurrentIndex(2);
    Reports->ComboBox2Change();
    // The clause carries a named parameter, so the agent's quotes travel as a value rather than as
    // part of the query text.
    EXPECT_TRUE(ReportFilter.Clause.contains(":Filter"));
    // Only a re-run applies the chosen filter.
    Reports->Button2Click();
    EXPECT_EQ(Prepared("row"), QStringList({"101"}));
    // "_ALL" means no filter.
    Reports->ComboBox2->setCurrentIndex(0);
    Reports->ComboBox2Change();
    EXPECT_TRUE(ReportFilter.Empty());
    // Entry 1 is the other agent, whose only stay is room 102.
    Reports->ComboBox2->setCurrentIndex(1);
    Reports->ComboBox2Change();
    Reports->Button2Click();
    EXPECT_EQ(Prepared("row"), QStringList({"102"}));
    // The filter stays for re-runs; the next launch starts unfiltered.
    Reports->Button2Click();
    EXPECT_EQ(Prepared("row"), QStringList({"102"}));
    // A new launch clears the filter and moves the list back to "_ALL" before printing.
    Run("ReservationByTravelAgent");
    EXPECT_TRUE(ReportFilter.Empty());
    EXPECT_EQ(Reports->ComboBox2->currentIndex(), 0);
    // By agent first ("Blue Travel" before the quoted one), then by room.
    EXPECT_EQ(Prepared("row"), QStringList({"102", "101"}));

    // A Greek company name narrows too; duplicates stay in the list.
    Run("ReservationByCompany");
    Entries.clear();
    for (int i = 0; i < Reports->ComboBox2->count(); ++i)
        Entries << Reports->ComboBox2->itemText(i);
    EXPECT_EQ(Entries.first(), "_ALL");
    EXPECT_EQ(Entries.count(QString::fromUtf8(GreekCompany)), 1);
    EXPECT_EQ(Entries.count("Acme"), 1);
    // Selects the entry by its text, wherever it lies in the list.
    Reports->ComboBox2->setCurrentIndex(Entries.indexOf(QString::fromUtf8(GreekCompany)));
    Reports->ComboBox2Change();
    Reports->Button2Click();
    EXPECT_EQ(Prepared("row"), QStringList({"101", "201"}));

    // Kind 18 reads the country list the hook gives, "_ALL" first after sorting.
    ReportHooks.CountryList = [] { return QStringList({"Greece", "France", "Germany"}); };
    Run("ReservationByCountry");
    Entries.clear();
    for (int i = 0; i < Reports->ComboBox2->count(); ++i)
        Entries << Reports->ComboBox2->itemText(i);
    // The hook's list comes back sorted, with "_ALL" placed in front.
    EXPECT_EQ(Entries, QStringList({"_ALL", "France", "Germany", "Greece"}));

    // Kind 23: "_ALL", then "QV_Admin", then the users.
    Run("ReportReservationMade");
    Entries.clear();
    for (int i = 0; i < Reports->AdvComboBox1->count(); ++i)
        Entries << Reports->AdvComboBox1->itemText(i);
    EXPECT_EQ(Entries, QStringList({"_ALL", "QV_Admin", "admin", "maria"}));
    // Entry 3 is the second user after "_ALL" and "QV_Admin".
    Reports->AdvComboBox1->setCurrentIndex(3);
    Reports->AdvComboBox1Change();
    // This kind re-runs through Button1, and only that user's reservation, room 102, is printed.
    Reports->Button1Click();
    EXPECT_EQ(Prepared("row"), QStringList({"102"}));
    // The title keeps its text unchanged after the user filter is applied.
    EXPECT_EQ(Title(), "Report: Reservation Made On 20/05/2026 - 31/05/2026 / By ");
}

// Checks that each reservation-by report prints one group per value, with header, count and
// room-total sum, whether sorted by room or by the group's own column.
TEST_F(TReportLaunchTest, ReservationByPrintsOneGroupPerDimensionWithWholeSums) {
    // A second stay of the first guest with the quoted agent, between the other agent's rooms:
    // sorted by room alone the agents, companies, countries and guarantees interleave.
    Stay({.Guest = "000001",
          .Room = "105",
          .Arrival = "02/06/2026",
          .Departure = "04/06/2026",
          .Nights = 2,
          .Adults = 1,
          .Children = 0,
          .Rate = "100,00",
          .Agent = QuotedAgent,
          .Package = "Half Board",
          .Guarantee = "Guaranteed",
          .Source = "1",
          .Total = 200});
    // Column is the dataset field used both as the group condition and, later, as the sort field.
    struct TGroupCase {
        const char* Command;
        const char* Template;
        const char* Column;
        // Header texts of the groups, in printed order.
        QStringList Heads;
        QStringList Sums;  // count and room total of each group
        // Rooms in printed order, across all groups.
        QStringList Rows;
    };
    // The company text, decoded once and used as an expected header.
    const QString Greek = QString::fromUtf8(GreekCompany);
    // Worked example: the quoted agent's group sums to 600 over two stays, which includes the 200
    // of the stay added above; guarantee rows with no value form an empty-headed group whose sum
    // is 0.
    const std::vector<TGroupCase> Cases = {
        {"ReservationByTravelAgent",
         "ByTravelAgent",
         "TravelAgent",
         {"Blue Travel", QuotedAgent},
         {"1 320", "2 600"},
         {"102", "101", "105"}},
        {"ReservationByCompany",
         "ByCompany",
         "CompName",
         {"Acme", Greek},
         {"2 320", "3 600"},
         {"102", "202", "101", "105", "201"}},
        {"ReservationByCountry",
         "ByCountry",
         "Country",
         {"Germany", "Greece"},
         {"2 320", "3 600"},
         {"102", "202", "101", "105", "201"}},
        {"ReservationByGuarantee",
         "ByGuarantee",
         "Gurantee",
         {"", "Credit Card", "Guaranteed"},
         {"2 0", "1 320", "2 600"},
         {"201", "202", "102", "101", "105"}},
    };
    for (const TGroupCase& Case : Cases) {
        SCOPED_TRACE(Case.Command);
        // Fully qualified field name, as the template's group condition and header need it.
        const QString Field = QStringLiteral("ReportArrivalsDepartures.") + Case.Column;
        // Template files live under Reports/ with the .fr3 extension, relative to the working
        // directory.
        QFile File(QStringLiteral("Reports/%1.fr3").arg(Case.Template));
        // Truncates, so text left by a previous case cannot remain after the new, shorter
        // template.
        ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One title memo, a master band on the shared dataset, and a group keyed on the field; its
        // header prints the field, its footer prints COUNT() and the room-total sum, and each
        // record prints its room number. The %1 placeholder fills both the condition and the
        // header.
        File.write(QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><report><page><pageheader "
                       "height=\"24\"><memo name=\"memo2\" left=\"0\" top=\"0\" width=\"700\" "
                       "height=\"20\">Title</memo></pageheader><masterdata "
                       "dataset=\"ReportArrivalsDepartures\" height=\"20\"><group name=\"Group1\" "
                       "condition=\"%1\"><header height=\"20\"><memo name=\"head\" left=\"0\" "
                       "top=\"0\" width=\"700\" height=\"20\">[%1]</memo></header><footer "
                       "height=\"20\"><memo name=\"sum\" left=\"0\" top=\"0\" width=\"700\" "
                       "height=\"20\">[COUNT()] [SUM(ReportArrivalsDepartures.RoomTotal)]</memo>"
                       "</footer></group><memo name=\"row\" left=\"0\" top=\"0\" width=\"700\" "
                       "height=\"20\">[ReportArrivalsDepartures.RoomNumber]</memo></masterdata>"
                       "</page></report>")
                       .arg(Field)
                       .toUtf8());
        // Closing flushes the file before the launch reads it.
        File.close();
        Run(Case.Command);
        // Sorted by room (the list's first entry) within each group.
        EXPECT_EQ(ReportSortField, "RoomNumber");
        EXPECT_EQ(Prepared("head"), Case.Heads);
        EXPECT_EQ(Prepared("sum"), Case.Sums);
        EXPECT_EQ(Prepared("row"), Case.Rows);
        // Sorting by the group's own column gives the same groups.
        ReportSortField = QString::fromLatin1(Case.Column);
        Reports->Button2Click();
        EXPECT_EQ(Prepared("head"), Case.Heads);
        EXPECT_EQ(Prepared("sum"), Case.Sums);
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
    }
}

// Checks that each page's re-run button re-runs only the kinds of its own page.
TEST_F(TReportLaunchTest, EachReRunButtonReRunsOnlyItsOwnKinds) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    // A Range-page kind and a Financial-page kind.
    WriteTemplate("EstimatedIncome", "SKNEstimatedIncome", "[SKNEstimatedIncome.RoomNumber]");
    Run("ReportArrivals");
    // Narrows the Range page's period before the re-runs below.
    Reports->PlannerDatePicker1->SetDate(EncodeDate(2026, 6, 4));
    Reports->PlannerDatePicker2->SetDate(EncodeDate(2026, 6, 6));
    // The Financial page's button leaves kind 1 alone.
    Reports->Button3Click();
    EXPECT_EQ(Prepared("row"), QStringList({"101", "102", "201", "202"}));
    // Button1 also leaves kind 1 as it was launched.
    Reports->Button1Click();
    EXPECT_EQ(Prepared("row"), QStringList({"101", "102", "201", "202"}));
    // Button2 reads the narrowed Range period and prints only rooms 201 and 202.
    Reports->Button2Click();
    EXPECT_EQ(Prepared("row"), QStringList({"201", "202"}));
    EXPECT_EQ(Title(), "Report: Arrivals | 04/06/2026 - 06/06/2026");

    Run("ReportEstimatedIncome");
    // PlannerDatePicker6 belongs to the Financial page.
    Reports->PlannerDatePicker6->SetDate(EncodeDate(2026, 6, 6));
    // Button2 leaves the financial kind as launched, so all four rooms stay.
    Reports->Button2Click();
    EXPECT_EQ(Prepared("row"), QStringList({"101", "104", "202", "102"}));
    // Button3 reads the Financial page's date and narrows to two rooms.
    Reports->Button3Click();
    EXPECT_EQ(Prepared("row"), QStringList({"202", "102"}));

    // A day chosen on the No Range page re-runs the day report for it.
    WriteTemplate("DailySummary", "ReportPayments", "[ReportPayments.PaymentType]");
    // A launch on the default day prints no payment rows.
    Run("ReportDailySummary");
    EXPECT_EQ(Prepared("row"), QStringList());
    Reports->PlannerDatePicker3->SetDate(EncodeDate(2026, 6, 5));
    // Selecting a day re-runs at once, with no button click; Cash appears for that day.
    Reports->PlannerDatePicker3DaySelect();
    EXPECT_EQ(Prepared("row"), QStringList({"Cash"}));
    EXPECT_EQ(Title(), "Report: Daily Summary | 05/06/2026");
}

// Checks that the year page's Button4 re-runs the monthly comparison for the year chosen in
// ComboBox3.
TEST_F(TReportLaunchTest, TheYearPageReRunsTheMonthlyComparisonForTheChosenYear) {
    WriteTemplate("ReportMonthlyComparison", "SKNQuery7", "[SKNQuery7.MD]/[SKNQuery7.YD]");
    Run("ReportMonthlyComparison");
    EXPECT_EQ(Prepared("row"), QStringList({"6/2026", "7/2026"}));
    // Selects the year entry by its text, which the list must contain.
    Reports->ComboBox3->setCurrentIndex(Reports->ComboBox3->findText("2025"));
    // No reservations in that year, so nothing is printed.
    Reports->Button4Click();
    EXPECT_EQ(Prepared("row"), QStringList());
    // One stay in that year; the next re-run must read it from the table and print a single month
    // row.
    Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, ArrivalDate, DepartureDate, "
        "Cancelled) VALUES ('000002', '301', '01/03/2025', '03/03/2025', 'False')");
    Reports->Button4Click();
    EXPECT_EQ(Prepared("row"), QStringList({"3/2025"}));
}

// Checks that re-running daily occupancy refuses a period spanning two years, and fills the table
// only when it runs.
TEST_F(TReportLaunchTest, DailyOccupancyReRunRefusesTwoYears) {
    WriteTemplate("DailyOccupancy", "SKNReportOccupancy", "[SKNReportOccupancy.MyDate]");
    int Fills = 0;
    // Counts each fill of DailyOccTable, ignoring its arguments, so every run and every refusal
    // can be told apart.
    ReportHooks.FillDailyOccTable = [&](int, TDateTime, TDateTime) { ++Fills; };
    Run("ReportDailyOccupancy");
    EXPECT_EQ(Fills, 1);
    // A period running across a year end.
    Reports->PlannerDatePicker1->SetDate(EncodeDate(2026, 12, 30));
    Reports->PlannerDatePicker2->SetDate(EncodeDate(2027, 1, 2));
    // Refused: the message is shown, the fill count stays at 1, and the title keeps the earlier
    // period.
    Reports->Button2Click();
    EXPECT_EQ(Messages(), QStringList({QString::fromUtf8("The \u03A5ear must be the same.")}));
    EXPECT_EQ(Fills, 1);
    EXPECT_EQ(Title(), "Report: Daily Occupancy | 01/12/2026 - 07/12/2026");
    // Same start, now ending within the same year: the re-run fills again and retitles.
    Reports->PlannerDatePicker2->SetDate(EncodeDate(2026, 12, 31));
    Reports->Button2Click();
    EXPECT_EQ(Fills, 2);
    EXPECT_EQ(Title(), "Report: Daily Occupancy | 30/12/2026 - 31/12/2026");
}

// Checks the export button of this kind: visible only here, one save dialog, and a file of
// semicolon-separated lines.
TEST_F(TReportLaunchTest, XeniosZeusExportWritesCodePersonsNightsLines) {
    WriteTemplate("XeniosZeus", "SKNQueryXeniosZeus", "[SKNQueryXeniosZeus.Code]");
    Run("ReservationByXeniosZeus");
    EXPECT_TRUE(Reports->AdvGlowButton7->isVisibleTo(Reports));
    // The export's query is not left open after the launch.
    EXPECT_FALSE(Data->SKNQueryXeniosZeus->Active());
    const QString File = Root + "/zeus.csv";
    // The scripted dialog answers the next file request with this path.
    Dialogs->AnswerFile(File);
    Reports->AdvGlowButton7->click();
    const auto Requests = Dialogs->RequestsOf(TDialogKind::SaveFile);
    // Exactly one save-file request, with its filter given as description and pattern pairs
    // separated by "|".
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Filter, "CSV (Comma Delimited) (*.CSV)|*.csv|Text Files (*.TXT)|*.txt");
    QFile Written(File);
    ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
    const QByteArray Bytes = Written.readAll();
    // Each line ends with CRLF; the two lines may come in either order.
    EXPECT_TRUE(Bytes == "DE;2;4\r\nGR;3;12\r\n" || Bytes == "GR;3;12\r\nDE;2;4\r\n")
        << Bytes.data();
    // The query is closed again after the file is written.
    EXPECT_FALSE(Data->SKNQueryXeniosZeus->Active());
    // Another report hides the export again.
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    // Launching another kind must hide the export button.
    Run("ReportArrivals");
    EXPECT_FALSE(Reports->AdvGlowButton7->isVisibleTo(Reports));
}

// Checks the month list of the daily room rates: its size, its ends, the month chosen on launch,
// and retitling on change.
TEST_F(TReportLaunchTest, DailyRoomRatesMonthList) {
    // No dataset and no row, so only the title is checked.
    WriteTemplate("ReportDailyRate", "", "");
    QList<std::pair<int, int>> Snapshots;
    // Records each year and month asked for and returns a small filled image in their place.
    ReportHooks.DailyRateSnapshot = [&](int Year, int Month) {
        Snapshots.append({Year, Month});
        QImage Image(8, 8, QImage::Format_RGB32);
        Image.fill(Qt::red);
        return Image;
    };
    Run("ReportDailyRoomRates");
    // One "Select Date:" entry plus twelve years of twelve months: 1 + 144 = 145.
    EXPECT_EQ(Reports->ComboBox1->count(), 145);
    EXPECT_EQ(Reports->ComboBox1->itemText(0), "Select Date:");
    EXPECT_EQ(Reports->ComboBox1->itemText(1), "JAN 2015");
    EXPECT_EQ(Reports->ComboBox1->itemText(144), "DEC 2026");
    // The launch selects the last month and stores it in RateYear and RateMonth.
    EXPECT_EQ(Reports->ComboBox1->currentIndex(), 144);
    EXPECT_EQ(RateYear, 2026);
    EXPECT_EQ(RateMonth, 12);
    EXPECT_EQ(Title(), "December 2026");
    // Entry 18 is 17 months after entry 1, so it is the sixth month of the list's second year.
    Reports->ComboBox1->setCurrentIndex(18);
    Reports->ComboBox1Change();
    EXPECT_EQ(Title(), "June 2016");
    // Two hook calls: one from the launch, one from this change.
    ASSERT_EQ(Snapshots.size(), 2);
    EXPECT_EQ(Snapshots[1], std::make_pair(2016, 6));
    // Entry 0 does nothing.
    Reports->ComboBox1->setCurrentIndex(0);
    Reports->ComboBox1Change();
    EXPECT_EQ(Snapshots.size(), 2);
    EXPECT_EQ(Title(), "June 2016");
}

// Checks that the monthly occupancy re-run rebuilds DailyOccTable, prints one row per room and
// month, and that an empty period still prints the title.
TEST_F(TReportLaunchTest, MonthlyOccupancyEmptyPeriodsShowTheTitleAndNoRows) {
    WriteTemplate("MonthlyOccupancy", "SKNQueryMonthOcc", "[SKNQueryMonthOcc.Room]", "memo17");
    // A row that the rebuild must remove, checked below through its MyDays of 1.
    Sql("INSERT INTO DailyOccTable (MyDate, Room, Ammount, MyDays) VALUES ('10/02/2026', '101', "
        "70, 1)");
    Run("ReportMonthlyOccupancy");
    // ComboBox5 sets the first month and ComboBox6 the last; entries 0 to 2 cover three months, as
    // the title below confirms.
    Reports->ComboBox5->setCurrentIndex(0);
    Reports->ComboBox6->setCurrentIndex(2);
    Reports->Button5Click();
    // The statistics rebuild DailyOccTable for the period: one row per room and month, the
    // row stored before gone.
    QStringList Shown = Prepared("row");
    Shown.sort();
    QStringList Rooms;
    // Every room listed three times, once per month of the period.
    for (const std::string& Room : this->Rows("SELECT RoomNo FROM Settings_Rooms"))
        Rooms << QString::fromStdString(Room) << QString::fromStdString(Room)
              << QString::fromStdString(Room);
    Rooms.sort();
    // Twelve rooms times three months gives 36 rows.
    EXPECT_EQ(Rooms.size(), 36);
    EXPECT_EQ(Shown, Rooms);
    // The stray row inserted above is gone after the rebuild.
    EXPECT_EQ(CountOf("DailyOccTable WHERE Room = '101' AND MyDays = 1"), 0);
    EXPECT_EQ(Prepared("memo17"),
              QStringList({"Report: Monthly Occupancy | 01/01/2026 - 31/03/2026"}));
    // "MAR" to "JAN": an empty period.
    Reports->ComboBox6->setCurrentIndex(0);
    Reports->ComboBox5->setCurrentIndex(2);
    Reports->Button5Click();
    EXPECT_EQ(Prepared("row"), QStringList());
    EXPECT_EQ(Prepared("memo17"),
              QStringList({"Report: Monthly Occupancy | 01/03/2026 - 31/01/2026"}));
}

// Checks that a launch with From after To prints the title but no rows.
TEST_F(TReportLaunchTest, FromAfterToShowsTheTitleAndNoRows) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    // The pickers are set before the launch, and the launch uses their values as they are.
    Reports->PlannerDatePicker1->SetDate(EncodeDate(2026, 6, 7));
    Reports->PlannerDatePicker2->SetDate(EncodeDate(2026, 6, 1));
    Run("ReportArrivals");
    EXPECT_EQ(Title(), "Report: Arrivals | 07/06/2026 - 01/06/2026");
    EXPECT_EQ(Prepared("row"), QStringList());
}

// Applying a period that ends before it begins says so and keeps the report shown, on the
// Range and the Financial pages and for the daily occupancy alike.
TEST_F(TReportLaunchTest, ReRunningAPeriodWhoseFromIsAfterItsToSaysSoAndKeepsTheReport) {
    // Uses the common arrivals template printing room numbers.
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    Reports->PlannerDatePicker1->SetDate(EncodeDate(2026, 6, 4));
    Reports->PlannerDatePicker2->SetDate(EncodeDate(2026, 6, 6));
    Run("ReportArrivals");
    // Snapshot of the printed rows that the refused re-run must leave unchanged.
    const QStringList Shown = Prepared("row");
    ASSERT_FALSE(Shown.isEmpty());
    Reports->PlannerDatePicker1->SetDate(EncodeDate(2026, 6, 7));
    // Clears earlier dialog requests, so Messages sees only what this click causes.
    Dialogs->ClearRequests();
    // Clicked as a widget, so the re-run goes through the button's connection.
    Reports->Button2->click();
    EXPECT_EQ(Messages(), QStringList{"The From date comes after the To date: choose a From "
                                      "date on or before the To date."});
    // Refused: the earlier rows and title stay shown.
    EXPECT_EQ(Prepared("row"), Shown);
    EXPECT_EQ(Title(), "Report: Arrivals | 04/06/2026 - 06/06/2026");
    // Mended, the period runs.
    Reports->PlannerDatePicker2->SetDate(EncodeDate(2026, 6, 8));
    Dialogs->ClearRequests();
    Reports->Button2->click();
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Title(), "Report: Arrivals | 07/06/2026 - 08/06/2026");
}

// Docked, the window offers the way back to the page's list of reports; undocked it does not.
TEST_F(TReportLaunchTest, BackToTheReportsShowsThePagesListOfReports) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    Run("ReportArrivals");
    ASSERT_TRUE(Reports->isVisible());
    ASSERT_TRUE(Reports->BackToReportsButton->isVisible());
    EXPECT_EQ(Reports->BackToReportsButton->text(), "Back to the reports");
    // Hides the reports window and shows the page's report buttons again.
    Reports->BackToReportsButton->click();
    EXPECT_FALSE(Reports->isVisible());
    EXPECT_TRUE(Main->findChild<QToolButton*>("ReportArrivals")->isVisible());
    Run("ReportArrivals");
    // AdvGlowButton8 undocks the window.
    Reports->AdvGlowButton8->click();
    EXPECT_FALSE(Reports->BackToReportsButton->isVisibleTo(Reports));
}

// Checks that a missing or damaged template is reported with its path and leaves nothing prepared
// or previewed, and that a template without a title memo still prints.
TEST_F(TReportLaunchTest, MissingOrDamagedTemplateIsToldAndNothingIsPrepared) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    Run("ReportArrivals");
    // Pages from a good launch exist, so the checks below prove the failure cleared them.
    ASSERT_GT(Reports->frxPreview1->PageCount(), 0);
    // Another kind uses the same file, so its launch must find the file missing.
    QFile::remove("Reports/MainArrivals.fr3");
    Run("ReportDepartures");
    EXPECT_EQ(Messages(), QStringList({"Report template \"Reports/MainArrivals.fr3\" not found"}));
    // Both the prepared report and the preview are emptied, not left holding the previous kind's
    // pages.
    EXPECT_EQ(Data->frxMAIN->PreparedPageCount(), 0);
    EXPECT_EQ(Reports->frxPreview1->PageCount(), 0);
    Dialogs->ClearRequests();
    {
        // The file's fourth line holds a memo with a misspelled attribute: declaration, report,
        // page, then memo.
        QFile File("Reports/MainArrivals.fr3");
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(
            "<?xml version=\"1.0\"?>\n<report>\n<page>\n<memo heigth=\"3\"/>\n</page>\n"
            "</report>\n");
    }
    Run("ReportArrivals");
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].contains("Reports/MainArrivals.fr3")) << Messages()[0].toStdString();
    // The message must give the file and the line of the fault.
    EXPECT_TRUE(Messages()[0].contains("line 4")) << Messages()[0].toStdString();
    EXPECT_EQ(Reports->frxPreview1->PageCount(), 0);
    // A template without the title memo only skips the title.
    Dialogs->ClearRequests();
    // An empty title-memo name writes a template with no title memo.
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]", "");
    Run("ReportArrivals");
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Prepared("row"), QStringList({"101", "102", "201", "202"}));
}

// Checks that undocking detaches and maximises the window, and that the next launch docks it back
// with a fixed margin.
TEST_F(TReportLaunchTest, UndockingMaximisesAndTheNextLaunchDocksAgain) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    Run("ReportArrivals");
    EXPECT_EQ(Reports->parentWidget(), Main->ScrollBox3);
    // Docked at a 5-pixel inset inside the scroll box.
    EXPECT_EQ(Reports->pos(), QPoint(5, 5));
    // Undocking removes the parent and hides the undock button itself.
    Reports->AdvGlowButton8->click();
    EXPECT_EQ(Reports->parentWidget(), nullptr);
    // The filter page stays, so the report can still be re-run.
    EXPECT_EQ(ShownPage(), 3);
    EXPECT_TRUE(Reports->isMaximized() || (Reports->windowState() & Qt::WindowMaximized));
    EXPECT_FALSE(Reports->AdvGlowButton8->isVisibleTo(Reports));
    // Docked again: the size is the box's minus 10 in each direction, a 5-pixel margin on every
    // side.
    Run("ReportDepartures");
    EXPECT_EQ(Reports->parentWidget(), Main->ScrollBox3);
    EXPECT_EQ(Reports->pos(), QPoint(5, 5));
    EXPECT_EQ(Reports->size(), Main->ScrollBox3->size() - QSize(10, 10));
    EXPECT_TRUE(Reports->AdvGlowButton8->isVisibleTo(Reports));
}

// Docked in the Reports page, the reports window hides the page's report buttons under it:
// the page shows the same with or without them.
TEST_F(TReportLaunchTest, TheDockedWindowCoversThePagesButtons) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    Run("ReportArrivals");
    QWidget* Box = Main->ScrollBox3;
    ASSERT_EQ(Reports->parentWidget(), Box);
    // The window's rectangle in the scroll box's coordinates, which is the area grabbed.
    const QRect Covered = Reports->geometry();
    const QImage WithButtons = Box->grab(Covered).toImage();
    int Hidden = 0;
    // Each group must be a direct child of the box and must overlap the window, or hiding it would
    // prove nothing.
    for (const char* Group : {"GroupReportStatistics", "GroupReportLists",
                              "GroupReportReservations", "GroupReportFinancial"}) {
        auto* Buttons = Box->findChild<QGroupBox*>(Group, Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(Buttons) << Group;
        ASSERT_TRUE(Covered.intersects(Buttons->geometry())) << Group;
        Buttons->hide();
        ++Hidden;
    }
    // All four groups were found and hidden.
    EXPECT_EQ(Hidden, 4);
    // An identical image means nothing of the buttons showed through before they were hidden.
    EXPECT_TRUE(Box->grab(Covered).toImage() == WithButtons)
        << "the report buttons show through the docked reports window";
}

// Checks that coming back to the Reports page hides the reports window and shows the page's
// buttons.
TEST_F(TReportLaunchTest, ComingToTheReportsPageShowsItsButtonsFirst) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    Run("ReportArrivals");
    EXPECT_TRUE(Reports->isVisible());
    // Leaving for another page and returning, as a user would.
    Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
    Main->AdvOfficePager1->SetActivePageIndex(pgReports);
    EXPECT_FALSE(Reports->isVisible());
    EXPECT_TRUE(Main->findChild<QToolButton*>("ReportArrivals")->isVisible());
    // The next launch shows it again.
    Run("ReportArrivals");
    EXPECT_TRUE(Reports->isVisible());
}

// A report whose window closed lets go of the rows its queries read and of its pages (a query
// the program's pages share stays open); launched again it shows the same. Launching another
// report lets go of the rows of the one before.
TEST_F(TReportLaunchTest, AClosedReportLetsGoOfItsRowsAndPagesAndShowsTheSameWhenRunAgain) {
    // Finds the dataset that the report component registers under the given user name; null if
    // none has that name.
    const auto QueryOf = [this](const char* DataSet) -> TDataSet* {
        for (TReportDataSet* Registered : Data->frxMAIN->DataSets())
            if (Registered->UserName() == QLatin1String(DataSet)) return Registered->DataSet();
        return nullptr;
    };
    const std::vector<TCommandCase> All = CommandCases();
    // The flag says whether the query is shared and must stay open; only the customer list's query
    // is.
    const std::pair<const char*, bool> Commands[] = {{"ReportArrivalDepartures", false},
                                                     {"IncomeBySource", false},
                                                     {"ReportDailySummary", false},
                                                     {"ReportMonthlyComparison", false},
                                                     {"ReportCustomers", true}};
    for (const auto& [Command, Shared] : Commands) {
        SCOPED_TRACE(Command);
        // Looks up the table row by command name, so the template, dataset and row match the main
        // test's.
        const auto Case = std::find_if(All.begin(), All.end(), [&](const TCommandCase& C) {
            return QLatin1String(C.Command) == QLatin1String(Command);
        });
        ASSERT_NE(Case, All.end());
        WriteTemplate(QString::fromLatin1(Case->Template), QString::fromLatin1(Case->DataSet),
                      QString::fromUtf8(Case->Row), QString::fromLatin1(Case->TitleMemo));
        // The query is registered before any launch, so it can be found before Run.
        TDataSet* Query = QueryOf(Case->DataSet);
        ASSERT_TRUE(Query);
        Run(Command);
        // Snapshot of all prepared texts, compared after the second launch.
        const QStringList Shown = PreparedTexts();
        const int Pages = Reports->frxPreview1->PageCount();
        ASSERT_GT(Pages, 0);
        EXPECT_TRUE(Query->Active());
        // Away from the Reports page and back: the window closes.
        Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
        Main->AdvOfficePager1->SetActivePageIndex(pgReports);
        ASSERT_FALSE(Reports->isVisible());
        // Only the shared query stays active; the others are closed.
        EXPECT_EQ(Query->Active(), Shared);
        EXPECT_EQ(Reports->frxPreview1->PageCount(), 0);
        EXPECT_EQ(Data->frxMAIN->PreparedPageCount(), 0);
        // The same command again must rebuild the same texts and page count and reopen its query.
        Run(Command);
        EXPECT_EQ(PreparedTexts(), Shown);
        EXPECT_EQ(Reports->frxPreview1->PageCount(), Pages);
        EXPECT_TRUE(Query->Active());
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
    }
    // Launching one income report after another closes the earlier report's query and leaves only
    // the new one open.
    WriteTemplate("IncomeByCountry", "SKNIncomeByCountry", "[SKNIncomeByCountry.Country]");
    Run("IncomeBySource");
    Run("IncomeByCountry");
    EXPECT_FALSE(QueryOf("SKNIncomeBySource")->Active());
    EXPECT_TRUE(QueryOf("SKNIncomeByCountry")->Active());
}

// Checks the view tool bar: zoom steps and modes, preview tools, and printing through the print
// dialog.
TEST_F(TReportLaunchTest, TheViewToolBarZoomsAndPrintsThePreview) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    Run("ReportArrivals");
    TReportPreview* Preview = Reports->frxPreview1;
    ASSERT_EQ(Preview->PageCount(), 1);
    // Fixed start, so each step can be checked: one zoom-in gives 1.2, and two zoom-outs give 1.0,
    // then 0.8, a step of 0.2 each.
    Preview->SetZoom(1.0);
    Reports->AdvGlowButton13->click();
    EXPECT_DOUBLE_EQ(Preview->Zoom(), 1.2);
    Reports->AdvGlowButton14->click();
    Reports->AdvGlowButton14->click();
    EXPECT_DOUBLE_EQ(Preview->Zoom(), 0.8);
    Reports->AdvGlowButton4->click();
    EXPECT_EQ(Preview->ZoomMode(), TPreviewZoomMode::zmPageWidth);
    Reports->AdvGlowButton5->click();
    EXPECT_EQ(Preview->ZoomMode(), TPreviewZoomMode::zmWholePage);
    Reports->AdvGlowButton3->click();
    EXPECT_EQ(Preview->Tool(), TPreviewTool::ptZoom);
    Reports->AdvGlowButton2->click();
    EXPECT_EQ(Preview->Tool(), TPreviewTool::ptHand);
    // Printing asks the print dialog; the scripted one prints into a PDF file.
    const QString File = Root + "/printed.pdf";
    // The scripted print dialog writes the printout to this PDF file.
    Dialogs->SetPrintToPdf(File);
    Reports->AdvGlowButton1->click();
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::Print).size(), 1u);
    QFile Printed(File);
    ASSERT_TRUE(Printed.open(QIODevice::ReadOnly));
    // A PDF file starts with these five bytes.
    EXPECT_TRUE(Printed.read(5) == "%PDF-");
}

// The view tool bar's buttons show drawn symbols, never a character the font lacks.
TEST_F(TReportLaunchTest, TheViewToolBarsButtonsHaveSymbolsThatDraw) {
    // The tool bar's buttons plus the undock button; eight on the bar, nine in all.
    QList<QToolButton*> Buttons = Reports->AdvToolBar25->Content()->findChildren<QToolButton*>();
    Buttons.append(Reports->AdvGlowButton8);
    ASSERT_EQ(Buttons.size(), 9);
    for (QToolButton* Button : Buttons) {
        EXPECT_FALSE(Button->icon().isNull()) << Button->objectName().toStdString();
        // The icon must give a real pixmap at the bar's size, not only be non-null.
        EXPECT_FALSE(Button->icon().pixmap(22, 22).isNull());
        // UndrawableCharacters returns the characters of the text that the button's font cannot
        // draw; an empty result means all draw.
        EXPECT_EQ(UndrawableCharacters(*Button, Button->text()), "")
            << Button->objectName().toStdString();
    }
}

// Checks that letters, digits, Down and End leave every report list's selection where it was.
TEST_F(TReportLaunchTest, TheListsIgnoreTypedKeys) {
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]");
    Run("ReportArrivals");
    // Extra entries, so a key that moved the selection would change the current text.
    Reports->ComboBox1->addItems({"Select Date:", "JAN 2015", "FEB 2015"});
    Reports->ComboBox2->addItems({"_ALL", "Acme", "Beta"});
    Reports->AdvComboBox1->addItems({"_ALL", "QV_Admin", "admin"});
    for (QComboBox* List : {Reports->AdvComboBox2, Reports->ComboBox1, Reports->ComboBox2,
                            Reports->ComboBox3, Reports->AdvComboBox1}) {
        SCOPED_TRACE(List->objectName().toStdString());
        List->setCurrentIndex(0);
        const QString Before = List->currentText();
        // Keys that a combo box would normally use to move its selection.
        for (const Qt::Key Key : {Qt::Key_A, Qt::Key_2, Qt::Key_Down, Qt::Key_End})
            QTest::keyClick(List, Key);
        EXPECT_EQ(List->currentText(), Before);
    }
    // The sort field set by the launch stays, so no key reached the sort list's change handling.
    EXPECT_EQ(ReportSortField, "RoomNumber");
}

}  // namespace
