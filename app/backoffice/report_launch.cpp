/*
 * Turns the reports window's commands into prepared reports. A catalogue ties each report kind to
 * a data-module query, a statement, a template file and a title. A launch sets ReportType, resets
 * the window through PrepareReportsManager, binds the period from the window's pickers, opens the
 * query, loads the template, sets the title memo and prepares the preview. The Rerun functions
 * call the same Run functions with Launch false when a period changes, and prepare the template
 * already loaded. Every query opened here is recorded in ReportQueries so that
 * PrepareReportsManager and ReleaseClosedReport can release it.
 */
#include "app/backoffice/report_launch.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/backoffice/main_window_host.h"
#include "app/backoffice/reports_manager.h"
#include "app/hotel/data_module.h"
#include "app/hotel/data_module_sql.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/report_statements.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/os/text.h"
#include "platform/report/report.h"
#include "platform/report/report_expressions.h"
#include "platform/report/report_model.h"
#include "platform/report/report_texts.h"
#include "platform/report_view/report_preview.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"

namespace {

using TQueryMember = TSKNQuery* TDATAForm::*;

// ---- The sort lists ----

struct TSortEntry {
    // The untranslated caption; SortCaptions passes it through TranslatedReportText for the sort
    // box.
    const char* Caption;
    // The column the sort box's entry at the same position orders by. SortColumns and SortCaptions
    // walk the same list, so captions and columns line up by index.
    const char* Column;
};

// "Rate" sorts by the amount of the stay's nightly price (a text such as "80,00"): the column
// of an in-memory table the launch fills with the amounts, joined to the stays.
const char* const RateAmountColumn = ReportRateAmountColumn;

// Kinds 1, 2, 3 and 8. Positions matter: PrepareReportsManager selects entry 7 ("Room") by index,
// so inserting an entry before "Room" means changing that index too.
const TSortEntry StaySortList[] = {
    {"Arrival Date", "ArrivalDate"},
    {"Balance", "Balance"},
    {"Country", "Country"},
    {"Days", "NoNights"},
    {"Departure Date", "DepartureDate"},
    {"Payments", "Payments"},
    {"Rate", RateAmountColumn},
    {"Room", "RoomNumber"},
    {"Total", "RoomTotal"},
    {"Travel Agent", "TravelAgent"},
};
// Kind 22; entry 4 is "Room", the one PrepareReportsManager selects.
const TSortEntry BlockSortList[] = {
    {"Blocked by User", "BlockedUser"},
    {"Blocked Date", "BlockedDate"},
    {"Blocked Time", "BlockedTime"},
    {"From Date", "ArrivalDate"},
    {"Room", "RoomNumber"},
    {"To Date", "DepartureDate"},
    {"Undo Blocked by User", "CancelledUser"},
    {"Undo Blocked Date", "CancelledDate"},
    {"Undo Blocked Time", "CancelledTime"},
};
// Kinds 4, 5, 6, 16, 18 and 19; entry 12 is "Room".
const TSortEntry ByFifteenSortList[] = {
    {"Adults", "NoAdults"},
    {"Arrival Date", "ArrivalDate"},
    {"Balance", "Balance"},
    {"Children", "NoChildren"},
    {"Company", "CompName"},
    {"Country", "Country"},
    {"Days", "NoNights"},
    {"Departure Date", "DepartureDate"},
    {"Guarantee", "Gurantee"},
    {"Package", "Package"},
    {"Payments", "Payments"},
    {"Rate", RateAmountColumn},
    {"Room", "RoomNumber"},
    {"Total", "RoomTotal"},
    {"Travel Agent", "TravelAgent"},
};
// Kind 20: the list above plus "Source", placed after "Room" so that entry 12 is still "Room".
const TSortEntry BySourceSortList[] = {
    {"Adults", "NoAdults"},    {"Arrival Date", "ArrivalDate"},
    {"Balance", "Balance"},    {"Children", "NoChildren"},
    {"Company", "CompName"},   {"Country", "Country"},
    {"Days", "NoNights"},      {"Departure Date", "DepartureDate"},
    {"Guarantee", "Gurantee"}, {"Package", "Package"},
    {"Payments", "Payments"},  {"Rate", RateAmountColumn},
    {"Room", "RoomNumber"},    {"Source", "Source"},
    {"Total", "RoomTotal"},    {"Travel Agent", "TravelAgent"},
};

// Copies a whole array into a vector; N is deduced from the array, so adding an entry needs no
// count changed anywhere.
template <size_t N>
std::vector<TSortEntry> Entries(const TSortEntry (&List)[N]) {
    return std::vector<TSortEntry>(List, List + N);
}

// Kinds without a list get an empty vector, so their SortColumns and SortCaptions are empty.
std::vector<TSortEntry> SortList(int Kind) {
    switch (Kind) {
        case 1:
        case 2:
        case 3:
        case 8:
            return Entries(StaySortList);
        case 22:
            return Entries(BlockSortList);
        case 4:
        case 5:
        case 6:
        case 16:
        case 18:
        case 19:
            return Entries(ByFifteenSortList);
        case 20:
            return Entries(BySourceSortList);
        default:
            return {};
    }
}

// ---- The catalogue ----

// How a row's statement finds its period.
enum class TPeriod { Range, ReservationMade, Financial };

// What a period report does besides the protocol.
enum TRowFlags : unsigned {
    // Flags combine with |, and RunPeriodReport tests each bit on its own.
    rfNone = 0,
    rfOccupancy = 1,    // kinds 7 and 15: the year's daily occupancy first
    rfCloseAfter = 2,   // the query is closed once the report is prepared
    rfExport = 4,       // the export button shows
    rfHideSort = 8,     // the sort box hides
    rfMadeTitle = 16,   // kind 23's title
    rfSecondQuery = 32  // kind 3: the departures too
};

// The statement of a report, from the hotel core's report statements.
using TStatement = const char* (*)();

// One catalogue row per period-report kind. FindPeriodReport searches by Kind and returns the
// first match, so each kind appears once.
struct TPeriodReport {
    // Copied into ReportType on launch; the Rerun functions look the row up again by that value.
    int Kind;
    // Resolved against the data module on each run (Data().*Row.Query). Several kinds share
    // ReportArrivalsDepartures; OpenStatement closes it first, so only the last report's rows
    // stay.
    TQueryMember Query;
    TStatement Statement;  // :DateFrom, :DateTo, {Filter}, {Sort}, {RateJoin}
    // The file name under "Reports/" without ".fr3".
    const char* Template;
    // RunPeriodReport appends "From - To" to it, and SetTitle takes the words between "Report: "
    // and "|" as the report's name.
    const char* Title;
    // Picks the pair of pickers read and the pager page shown.
    TPeriod Period;
    const char* FilterCaption;  // the filter box's caption; none: no filter list
    unsigned Flags;
};

// Example: kind 7 opens SKNQuery3. It first recalculates the daily occupancy for the year of the
// From date (rfOccupancy), closes the query once prepared (rfCloseAfter) and hides the sort box
// (rfHideSort).
const TPeriodReport PeriodReports[] = {
    {1, &TDATAForm::ReportArrivalsDepartures, &ArrivalsStatement, "MainArrivals",
     "Report: Arrivals | ", TPeriod::Range, nullptr, rfNone},
    {2, &TDATAForm::ReportArrivalsDepartures, &DeparturesStatement, "MainArrivals",
     "Report: Departures | ", TPeriod::Range, nullptr, rfNone},
    {3, &TDATAForm::ReportArrivalsDepartures, &ArrivalsAndDeparturesStatement,
     "ReportArrivalDepartures", "Report: Arrivals and Departures | ", TPeriod::Range, nullptr,
     rfSecondQuery},
    {8, &TDATAForm::ReportArrivalsDepartures, &CancellationsStatement, "MainArrivals",
     "Report: Cancellations | ", TPeriod::Range, nullptr, rfNone},
    {5, &TDATAForm::ReportArrivalsDepartures, &GroupReservationsStatement, "MainArrivals",
     "Report: Reservation By: Group | ", TPeriod::Range, nullptr, rfNone},
    {4, &TDATAForm::ReportArrivalsDepartures, &TravelAgentReservationsStatement, "ByTravelAgent",
     "Report: Reservation By: Travel Agent | ", TPeriod::Range, "Travel Agent", rfNone},
    {6, &TDATAForm::ReportArrivalsDepartures, &PackageReservationsStatement, "ByPackage",
     "Report: Reservation By: Package | ", TPeriod::Range, "Package", rfNone},
    {16, &TDATAForm::ReportArrivalsDepartures, &CompanyReservationsStatement, "ByCompany",
     "Report: Reservation By: Company | ", TPeriod::Range, "Company", rfNone},
    {18, &TDATAForm::ReportArrivalsDepartures, &CountryReservationsStatement, "ByCountry",
     "Report: Reservation By: Country | ", TPeriod::Range, "Country", rfNone},
    {19, &TDATAForm::ReportArrivalsDepartures, &GuaranteeReservationsStatement, "ByGuarantee",
     "Report: Reservation By: Guarantee | ", TPeriod::Range, "Guarantee", rfNone},
    {20, &TDATAForm::ReportArrivalsDepartures, &SourceReservationsStatement, "BySource",
     "Report: Reservation By: Booking Source | ", TPeriod::Range, "Source", rfNone},
    {21, &TDATAForm::ReportArrivalsDepartures, &PoliceStatement, "POLICEREPORT",
     "Report: Police Report | ", TPeriod::Range, nullptr, rfHideSort},
    {22, &TDATAForm::ReportArrivalsDepartures, &BlockedRoomsStatement, "BlockedRooms",
     "Report: Blocked Rooms | ", TPeriod::Range, nullptr, rfNone},
    {23, &TDATAForm::ReportArrivalsDepartures, &ReservationsMadeStatement, "ReservationMade",
     "Report: Reservation Made On ", TPeriod::ReservationMade, "User", rfMadeTitle},
    {7, &TDATAForm::SKNQuery3, &AvailableRoomsStatement, "ReportAvailableRooms",
     "Report: Available Rooms | ", TPeriod::Range, nullptr,
     rfOccupancy | rfCloseAfter | rfHideSort},
    {15, &TDATAForm::SKNQuery3, &SoldOutRoomsStatement, "SoldOutRooms", "Report: Sold Out Rooms | ",
     TPeriod::Range, nullptr, rfOccupancy | rfCloseAfter | rfHideSort},
    {10, &TDATAForm::SKNQueryXeniosZeus, &XeniosZeusStatement, "XeniosZeus",
     "Report: Xenios ZEUS | ", TPeriod::Range, nullptr, rfCloseAfter | rfExport},
    // Financial.
    {35, &TDATAForm::SKNEstimatedIncome, &EstimatedIncomeStatement, "EstimatedIncome",
     "Report: Estimated Income | ", TPeriod::Financial, nullptr, rfNone},
    {36, &TDATAForm::SKNQuery4, &CollectedTaxStatement, "EstimatedTax",
     "Report: Collected Tax Report | ", TPeriod::Financial, nullptr, rfNone},
    {37, &TDATAForm::SKNQuery4, &EstimatedTaxStatement, "EstimatedTax",
     "Report: Estimated Tax Collection | ", TPeriod::Financial, nullptr, rfNone},
    {40, &TDATAForm::SKNQueryCommision, &TravelAgentCommissionStatement, "TravelAgentCommision",
     "Report: Travel Agent Commision | ", TPeriod::Financial, nullptr, rfNone},
    {41, &TDATAForm::SKNQueryCards, &PaymentTypeCommissionStatement, "CardsCommision",
     "Report: Payment Type Commision | ", TPeriod::Financial, nullptr, rfNone},
    // Income.
    {50, &TDATAForm::SKNIncomeBySource, &IncomeBySourceStatement, "IncomeBySource",
     "Report: Income By Booking Source | ", TPeriod::Financial, nullptr, rfNone},
    {51, &TDATAForm::SKNIncomeByCancellation, &IncomeByCancellationStatement,
     "IncomeByCancellation", "Report: Income By Cancellation | ", TPeriod::Financial, nullptr,
     rfNone},
    {52, &TDATAForm::SKNIncomeByCountry, &IncomeByCountryStatement, "IncomeByCountry",
     "Report: Income By Country | ", TPeriod::Financial, nullptr, rfNone},
    {53, &TDATAForm::SKNIncomeByGuarantee, &IncomeByGuaranteeStatement, "IncomeByGuarantee",
     "Report: Income By Guarantee Type | ", TPeriod::Financial, nullptr, rfNone},
    {54, &TDATAForm::SKNIncomeByPackage, &IncomeByPackageStatement, "IncomeByPackage",
     "Report: Income By Package | ", TPeriod::Financial, nullptr, rfNone},
    {55, &TDATAForm::SKNIncomeByPaymentDate, &IncomeByPaymentDateStatement, "IncomeByPaymentDate",
     "Report: Income By Payment Date | ", TPeriod::Financial, nullptr, rfNone},
    {56, &TDATAForm::SKNIncomeByPaymentType, &IncomeByPaymentTypeStatement, "IncomeByPaymentType",
     "Report: Income By Payment Type | ", TPeriod::Financial, nullptr, rfNone},
    {57, &TDATAForm::SKNIncomeByRooms, &IncomeByRoomsStatement, "IncomeByRooms",
     "Report: Income By Rooms | ", TPeriod::Financial, nullptr, rfNone},
    {59, &TDATAForm::SKNIncomeByTravelAgents, &IncomeByTravelAgentsStatement,
     "IncomeByTravelAgents", "Report: Income By Travel Agents | ", TPeriod::Financial, nullptr,
     rfNone},
    {60, &TDATAForm::SKNIncomeByUser, &IncomeByUserStatement, "IncomeByUser",
     "Report: Income By User | ", TPeriod::Financial, nullptr, rfNone},
};

// Linear search over the catalogue; nullptr when no row has the kind.
const TPeriodReport* FindPeriodReport(int Kind) {
    for (const TPeriodReport& Row : PeriodReports)
        if (Row.Kind == Kind) return &Row;
    return nullptr;
}

// Reports without a period: their title, when they have one, is fixed or names today.
enum class TPlainTitle { None, Fixed, Today };
struct TPlainReport {
    int Kind;  // 0: none (ReportType unchanged)
    TQueryMember Query;
    TStatement Statement;
    const char* Template;
    const char* Title;
    // Fixed uses Title as it is, Today appends today's date text, and None leaves the template's
    // own title memo untouched.
    TPlainTitle TitleKind;
    // When set, RunPlainReport refreshes the query again right after opening it; only the guest
    // trial balance sets it.
    bool Refresh;
};

// Kind 0 leaves ReportType as the last report set it, and PrepareReportsManager reads that value
// to choose the sort entry.
const TPlainReport InHouseReport = {0,
                                    &TDATAForm::ReportArrivalsDepartures,
                                    &InHouseStatement,
                                    "MainArrivals",
                                    "Report: In House | ",
                                    TPlainTitle::Today,
                                    false};
const TPlainReport OutstandingPaymentsReport = {38,
                                                &TDATAForm::ReportArrivalsDepartures,
                                                &OutstandingPaymentsStatement,
                                                "OutstandingPayment",
                                                "Report: Outstanding Payments",
                                                TPlainTitle::Fixed,
                                                false};
const TPlainReport GuestTrialBalanceReport = {43,
                                              &TDATAForm::ReportPayments,
                                              &GuestTrialBalanceStatement,
                                              "GuestTrialBalance",
                                              "Report: Guest Trial Balance",
                                              TPlainTitle::Fixed,
                                              true};
// No title: ReportTitleMemo stays nullptr, as PrepareReportsManager left it.
const TPlainReport YearlyComparisonReport = {0,
                                             &TDATAForm::SKNQuery6,
                                             &YearlyComparisonStatement,
                                             "ReportYealyComparison",
                                             "",
                                             TPlainTitle::None,
                                             false};
const TPlainReport TopCountryReport = {0,
                                       &TDATAForm::SKNQueryTopCountry,
                                       &TopCountryStatement,
                                       "ReportTOPCountry",
                                       "",
                                       TPlainTitle::None,
                                       false};
const TPlainReport TopSourceReport = {0,
                                      &TDATAForm::ReportArrivalsDepartures,
                                      &TopSourceStatement,
                                      "ReportTOPSource",
                                      "",
                                      TPlainTitle::None,
                                      false};

struct TActivityQuery {
    TQueryMember Query;
    TStatement Statement;
};
// Kind 33 opens all five queries with the same :Day binding; the DailyActivity template reads
// every one of them.
const TActivityQuery DailyActivityQueries[] = {
    {&TDATAForm::SKNTodayCheckIn, &DayCheckInsStatement},
    {&TDATAForm::SKNTodayCheckOut, &DayCheckOutsStatement},
    {&TDATAForm::SKNTodayReservation, &DayReservationsStatement},
    {&TDATAForm::SKNTodayCancellations, &DayCancellationsStatement},
    {&TDATAForm::SKNTodayPayment, &DayPaymentsStatement},
};

// ---- Helpers ----

TDATAForm& Data() { return *DATAForm; }
TReport& Report() { return *DATAForm->frxMAIN; }
TReportsManager& Window() { return ReportsManager.Create(); }

// The picker's date as the program's date text, the form both the statements' bindings and the
// titles use.
QString PickerText(const TDatePicker* Picker) { return DateText(DateTimeToQDate(Picker->Date())); }

// The column a "Reservation By" template groups its rows on; nullptr for the other kinds. The
// rows must arrive with each group's rows together, or a group prints once per run of its rows
// with partial sums.
const char* GroupColumn(int Kind) {
    // Example: kind 18 gives "Country", so PeriodReportStatement(18) orders by country first and
    // by the chosen sort column within each country.
    switch (Kind) {
        case 4:
            return "TravelAgent";
        case 6:
            return "Package";
        case 16:
            return "CompName";
        case 18:
            return "Country";
        case 19:
            return "Gurantee";
        case 20:
            return "Source";
        default:
            return nullptr;
    }
}

// The row's statement with the sort (the group column first when Group is given, then the
// chosen sort column), the filter clause and, for the "Rate" sort, the join of the amounts.
std::string StatementText(TStatement Statement, const char* Group = nullptr) {
    // Reads ReportFilter.Clause and ReportSortField at the time of the call, so a rerun picks up
    // the current filter and sort.
    return ReportStatementText(Statement(), ReportFilter.Clause, ReportSortField, Group);
}

// The data module's queries (by name: a program started anew has queries of its own) opened
// with a report's statement since the last report went: their rows serve only the preparing
// of the report shown, whose pages hold all it prints.
std::vector<std::string> ReportQueries;

// Closes those queries and lets go of the statements they keep for another run, with the rows
// and tables those hold. Never while a report is being prepared from them.
void CloseReportQueries() {
    // Queries are looked up by name, so a name with no query behind it is skipped. Without the
    // data module only the list is emptied.
    if (DATAForm.Assigned())
        for (const std::string& Name : ReportQueries)
            if (TSKNQuery* Query = Data().FindQuery(Name)) Query->ReleaseStatement();
    ReportQueries.clear();
}

// Gives Query the statement with its period (and filter) bound, and opens it.
void OpenStatement(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Period) {
    // Only the bindings whose ":Name" occurs in the text are passed. Example: given DateFrom and
    // DateTo, a statement naming only :DateFrom gets only DateFrom.
    TSQLBindings Values;
    for (const TSQLBinding& Binding : Period)
        if (Text.find(":" + Binding.Name) != std::string::npos) Values.push_back(Binding);
    // The filter box's value is bound when the text names :Filter, also for callers that pass no
    // period.
    if (Text.find(":Filter") != std::string::npos) Values.push_back({"Filter", ReportFilter.Value});
    // The "Rate" sort joins the amounts table, so that table is refilled before the query opens
    // and the amounts are current.
    if (Text.find("ReportRateOrder") != std::string::npos)
        FillReportRateOrder(*Data().SKNDatabase1, *Data().SKNUniversal5);
    // Closing first lets the new statement replace rows left by an earlier report on the same
    // query.
    Query.Close();
    OpenSQL(Query, Text, Values);
    // Each name is recorded once, so CloseReportQueries releases each query once.
    if (std::find(ReportQueries.begin(), ReportQueries.end(), Query.Name()) == ReportQueries.end())
        ReportQueries.push_back(Query.Name());
}

// Loads "Reports/<Name>.fr3" into the reports window's report; see LoadReportTemplate.
bool LoadTemplate(const char* Name) {
    // Loading drops the last template with its memos.
    ReportTitleMemo = nullptr;
    ReportMemo = nullptr;
    // On failure the preview is cleared and a message shown; callers return before preparing.
    return LoadReportTemplate(Name, Window().frxPreview1);
}

// Sets the title memo when the template has it; a template without it shows no title.
// A title in the program's language: its words before the period ("Report: Arrivals | ").
QString TitleInLanguage(const QString& Title) {
    // Example: "Report: Arrivals | A - B" has its bar at the end of "Report: Arrivals ". Words
    // then covers "Report: Arrivals | ", which is translated, and " A - B"... precisely "A - B" is
    // appended unchanged. A title with no "| " is translated whole.
    const qsizetype Bar = Title.indexOf(QStringLiteral("| "));
    const qsizetype Words = Bar < 0 ? Title.size() : Bar + 2;
    return TranslatedReportText(Title.left(Words)) + Title.mid(Words);
}

// A titled report is printed and saved under its own name ("In House"), not under its
// template's, which several reports share.
TReportMemo* SetTitle(const char* MemoName, const QString& Title) {
    // A template without the memo gets no title text, and nullptr is returned for the caller to
    // store.
    TReportMemo* Memo = Report().FindMemo(QString::fromLatin1(MemoName));
    if (Memo) Memo->SetText(TitleInLanguage(Title));
    const QString Prefix = QStringLiteral("Report: ");
    // Example: "Report: In House | X" gives "In House | X", then "In House " before the bar, then
    // "In House" after trimming. A title without the prefix, such as the daily rate month title,
    // leaves the report's name unchanged.
    if (Title.startsWith(Prefix)) {
        const QString Name = Title.mid(Prefix.size()).section(QLatin1Char('|'), 0, 0).trimmed();
        if (!Name.isEmpty()) Report().SetReportName(Name);
    }
    return Memo;
}

// The preview is set before preparing so the pages go into the reports window's own preview.
void Prepare() {
    Report().SetPreview(Window().frxPreview1);
    Report().PrepareReport();
}

// A negative page leaves the pager as it is; PrepareReportsManager has already hidden it.
void ShowPage(int Page) {
    if (Page < 0) return;
    Window().AdvOfficePager1->SetActivePageIndex(Page);
    Window().AdvOfficePager1->show();
}

// The final return covers values outside the enum, which the switch does not name.
int PageOf(TPeriod Period) {
    switch (Period) {
        case TPeriod::Range:
            return rpRange;
        case TPeriod::ReservationMade:
            return rpReservationMade;
        case TPeriod::Financial:
            return rpFinancial;
    }
    return rpNone;
}

// Each kind of period has its own pair of pickers, so the three pages keep separate periods.
std::pair<TDatePicker*, TDatePicker*> Pickers(TPeriod Period) {
    TReportsManager& W = Window();
    switch (Period) {
        case TPeriod::Range:
            return {W.PlannerDatePicker1, W.PlannerDatePicker2};
        case TPeriod::ReservationMade:
            return {W.PlannerDatePicker4, W.PlannerDatePicker5};
        case TPeriod::Financial:
            return {W.PlannerDatePicker6, W.PlannerDatePicker7};
    }
    return {W.PlannerDatePicker1, W.PlannerDatePicker2};
}

int YearOf(TDateTime Value) {
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Value, Year, Month, Day);
    return Year;
}

// ---- Period reports ----

void RunPeriodReport(const TPeriodReport& Row, bool Launch) {
    // Launch true: sets ReportType, resets the window, fills the filter list, loads the template
    // and shows the page. Launch false (a rerun) checks the period first and prepares the template
    // already loaded. Both modes bind the period, open the statement and set the title memo.
    TReportsManager& W = Window();
    // ReportType is set before PrepareReportsManager, which reads it to fill and select the sort
    // box.
    if (Launch) {
        ReportType = Row.Kind;
        PrepareReportsManager();
        if (Row.FilterCaption) {
            // Kind 23 has a filter caption, but FillReportFilterList fills AdvComboBox1 for it
            // instead of GroupBox3's list, so GroupBox3 stays hidden.
            if (Row.Kind != 23) {
                W.GroupBox3->setTitle(QString::fromLatin1(Row.FilterCaption));
                W.GroupBox3->show();
            }
            FillReportFilterList();
        }
        // Comes after PrepareReportsManager, which shows the sort box for every report.
        if (Row.Flags & rfHideSort) W.GroupBox2->hide();
    }
    const auto [FromPicker, ToPicker] = Pickers(Row.Period);
    // A period that ends before it begins holds nothing: the report would show nothing without
    // a word. A period chosen again keeps the report shown until it is mended.
    if (!Launch && FromPicker->Date() > ToPicker->Date()) {
        ShowMessage(W.Message(QStringLiteral("IDS_1")));
        return;
    }
    // The period as date text, used both for the bindings and for the title.
    const QString From = PickerText(FromPicker);
    const QString To = PickerText(ToPicker);
    // Kinds 7 and 15 recalculate the daily occupancy for the year of the From date before their
    // statement reads it. The hook is optional, and without it the stored rows are read.
    if ((Row.Flags & rfOccupancy) && ReportHooks.CalculateDailyOccupancy)
        ReportHooks.CalculateDailyOccupancy(YearOf(FromPicker->Date()));
    // Both dates are offered; OpenStatement passes only those the statement names.
    const TSQLBindings Period = {{"DateFrom", From}, {"DateTo", To}};
    TSKNQuery& Query = *(Data().*Row.Query);
    // The text is rebuilt on every run, so a rerun follows the current sort box and filter.
    OpenStatement(Query, PeriodReportStatement(Row.Kind), Period);
    // Kind 3 also opens the departures for the same period on ReportDepartures, for the template's
    // second data set.
    if (Row.Flags & rfSecondQuery)
        OpenStatement(*Data().ReportDepartures, StatementText(&PeriodDeparturesStatement), Period);
    // The template is loaded only on launch; a rerun prepares the one already loaded with the new
    // rows.
    if (Launch && !LoadTemplate(Row.Template)) return;
    // Example: kind 23 gives "Report: Reservation Made On A - B / By "; every other kind gives its
    // title followed by "A - B".
    const QString Title = (Row.Flags & rfMadeTitle)
                              ? QString::fromLatin1(Row.Title) + From + " - " + To + " / By "
                              : QString::fromLatin1(Row.Title) + From + " - " + To;
    // The memo is kept in ReportTitleMemo after a launch and in ReportMemo after a rerun.
    TReportMemo* Memo = SetTitle("memo2", Title);
    (Launch ? ReportTitleMemo : ReportMemo) = Memo;
    Prepare();
    // Closed only after Prepare, because preparing reads the rows; the prepared pages keep what
    // they print.
    if (Row.Flags & rfCloseAfter) Query.Close();
    if (Launch) {
        if (Row.Flags & rfExport) W.AdvGlowButton7->show();
        // The page matching the period (range, reservation-made or financial) shows the pickers
        // read above.
        ShowPage(PageOf(Row.Period));
    }
}

void LaunchPeriodReport(int Kind) { RunPeriodReport(*FindPeriodReport(Kind), true); }

// ---- Kind 70: daily occupancy ----

void RunDailyOccupancy(bool Launch) {
    // Launch proposes seven days starting on the first of CurrentMonth in SheetYear (From = the
    // 1st, To = From + 6). A rerun requires From and To in the same year and in order, because the
    // table is filled from one year's grids.
    TReportsManager& W = Window();
    if (Launch) {
        ReportType = 70;
        const TDateTime First = EncodeDate(SheetYear, CurrentMonth, 1);
        W.PlannerDatePicker1->SetDate(First);
        W.PlannerDatePicker2->SetDate(First + 6);
    } else if (YearOf(W.PlannerDatePicker1->Date()) != YearOf(W.PlannerDatePicker2->Date())) {
        ShowMessage(QStringLiteral("The \u03A5ear must be the same."));
        return;
    } else if (W.PlannerDatePicker1->Date() > W.PlannerDatePicker2->Date()) {
        ShowMessage(W.Message(QStringLiteral("IDS_1")));
        return;
    }
    const TDateTime From = W.PlannerDatePicker1->Date();
    const TDateTime To = W.PlannerDatePicker2->Date();
    // DailyOccTable is rebuilt for the From date's year and the period before the statement reads
    // it.
    if (ReportHooks.FillDailyOccTable) ReportHooks.FillDailyOccTable(YearOf(From), From, To);
    if (Launch) PrepareReportsManager();
    const QString FromText = PickerText(W.PlannerDatePicker1);
    const QString ToText = PickerText(W.PlannerDatePicker2);
    // The dates are bound as text, in the same form PickerText gives the title.
    OpenStatement(*Data().SKNReportOccupancy, DailyOccupancyStatement(),
                  {{"DateFrom", FromText}, {"DateTo", ToText}});
    if (Launch && !LoadTemplate("DailyOccupancy")) return;
    TReportMemo* Memo = SetTitle("memo2", "Report: Daily Occupancy | " + FromText + " - " + ToText);
    (Launch ? ReportTitleMemo : ReportMemo) = Memo;
    Prepare();
    if (Launch) {
        // Kind 70 is in none of PrepareReportsManager's sort lists, and the sort box is hidden
        // here after that call showed it.
        ShowPage(rpRange);
        W.GroupBox2->hide();
    }
}

// ---- Day reports (kinds 9, 32, 33) ----

void RunDayReport(int Kind, bool Launch) {
    // Launch sets the day picker to today (kind 32 also sets the first range picker) and sets
    // ReportType before PrepareReportsManager reads it. A rerun reads the picker as it stands.
    TReportsManager& W = Window();
    if (Launch) {
        ReportType = Kind;
        W.PlannerDatePicker3->SetDate(Date());
        if (Kind == 32) W.PlannerDatePicker1->SetDate(Date());
        PrepareReportsManager();
    }
    const QString Day = PickerText(W.PlannerDatePicker3);
    // One :Day binding serves every day report, including all five activity queries.
    const TSQLBindings Values = {{"Day", Day}};
    const char* Template = nullptr;
    QString Title;
    switch (Kind) {
        case 9:
            // The housekeeping rows are filled for the chosen day before the statement reads them;
            // without the hook the stored rows are read.
            if (ReportHooks.FillHouseKeeping)
                ReportHooks.FillHouseKeeping(W.PlannerDatePicker3->Date());
            OpenStatement(*Data().SKNQuery2, HouseKeepingStatement(), Values);
            Template = "HouseKeeping";
            Title = "Report: Housekeeping | " + Day;
            break;
        case 32:
            OpenStatement(*Data().ReportPayments, DailySummaryStatement(), Values);
            Template = "DailySummary";
            Title = "Report: Daily Summary | " + Day;
            break;
        case 33:
            for (const TActivityQuery& Activity : DailyActivityQueries)
                OpenStatement(*(Data().*Activity.Query), Activity.Statement(), Values);
            Template = "DailyActivity";
            Title = "Report: Daily Activity | " + Day;
            break;
        // Any other kind returns before a query is opened or a template loaded.
        default:
            return;
    }
    // A day chosen later prepares the template loaded then; the housekeeping list loads its
    // template each time, as its page does.
    if ((Launch || Kind == 9) && !LoadTemplate(Template)) return;
    // The title is the report's title followed by the day text, e.g. "Report: Daily Summary | " +
    // Day.
    TReportMemo* Memo = SetTitle("memo2", Title);
    (Launch ? ReportTitleMemo : ReportMemo) = Memo;
    Prepare();
    // The page without a range, which holds the day picker.
    if (Launch) ShowPage(rpNoRange);
}

// ---- Reports without a period ----

void RunPlainReport(const TPlainReport& Row) {
    // Kind 0 leaves ReportType as the last report set it.
    if (Row.Kind) ReportType = Row.Kind;
    PrepareReportsManager();
    TSKNQuery& Query = *(Data().*Row.Query);
    // No period is bound; a :Filter in the text would still get the filter box's value.
    OpenStatement(Query, Row.Statement(), {});
    if (Row.Refresh) Query.Refresh();
    if (!LoadTemplate(Row.Template)) return;
    // Plain reports always store their title in ReportTitleMemo; they have no rerun that would use
    // ReportMemo.
    if (Row.TitleKind == TPlainTitle::Fixed)
        ReportTitleMemo = SetTitle("memo2", QString::fromLatin1(Row.Title));
    else if (Row.TitleKind == TPlainTitle::Today)
        ReportTitleMemo =
            SetTitle("memo2", QString::fromLatin1(Row.Title) + DateText(DateTimeToQDate(Date())));
    // No page is shown, so the pager stays hidden as PrepareReportsManager left it.
    Prepare();
}

// ---- Statistics without a kind ----

void RunMonthlyComparison(bool Launch) {
    // The year is bound as ComboBox3's text, exactly as shown in the box.
    if (Launch) PrepareReportsManager();
    OpenStatement(*Data().SKNQuery7, MonthlyComparisonStatement(),
                  {{"Year", Window().ComboBox3->currentText()}});
    if (Launch && !LoadTemplate("ReportMonthlyComparison")) return;
    Prepare();
    if (Launch) ShowPage(rpYear);
}

void RunMonthlyOccupancy(bool Launch) {
    TReportsManager& W = Window();
    // Launch uses the sheet's year. A rerun parses ComboBox4 and raises EConvertError, with the
    // usual conversion message, when that text is not an integer.
    int Year = SheetYear;
    if (!Launch) {
        bool Number = false;
        Year = W.ComboBox4->currentText().trimmed().toInt(&Number);
        if (!Number)
            throw EConvertError(S(QStringLiteral("'%1' is not a valid integer value")
                                      .arg(W.ComboBox4->currentText())));
    }
    // Combo indexes 0..11 become months 1..12.
    const int FromMonth = W.ComboBox5->currentIndex() + 1;
    const int ToMonth = W.ComboBox6->currentIndex() + 1;
    const QDate FromDay(Year, FromMonth, 1);
    // The last day of ToMonth: with ToMonth 2, the first of month 2 plus one month is the first of
    // month 3, and one day back is the last day of month 2 (28 or 29).
    const QDate ToDay = QDate(Year, ToMonth, 1).addMonths(1).addDays(-1);
    // DailyOccTable is refilled for the chosen months before MonthlyOccupancyStatement reads it.
    if (ReportHooks.FillDailyOccTable)
        ReportHooks.FillDailyOccTable(Year, QDateToDateTime(FromDay), QDateToDateTime(ToDay));
    if (Launch) PrepareReportsManager();
    const QString From = DateText(FromDay);
    const QString To = DateText(ToDay);
    OpenStatement(*Data().SKNQueryMonthOcc, MonthlyOccupancyStatement(),
                  {{"DateFrom", From}, {"DateTo", To}});
    if (Launch && !LoadTemplate("MonthlyOccupancy")) return;
    // This template holds its title in "memo17", not in "memo2" as the others do.
    TReportMemo* Memo = SetTitle("memo17", "Report: Monthly Occupancy | " + From + " - " + To);
    (Launch ? ReportTitleMemo : ReportMemo) = Memo;
    Prepare();
    if (Launch) ShowPage(rpMonthSelection);
}

// ---- Lists ----

void RunListReport(const char* Template) {
    // Opens no query; the template is loaded and prepared as it is.
    PrepareReportsManager();
    if (!LoadTemplate(Template)) return;
    Prepare();
}

void RunCustomers(bool Launch) {
    // AdvGlowButton6 chooses the detailed list. Launch unchecks it so the short list comes first.
    // A rerun clears the report before loading, since the template may change.
    TReportsManager& W = Window();
    if (Launch) {
        PrepareReportsManager();
        W.AdvGlowButton6->setChecked(false);
    } else {
        Report().Clear();
    }
    if (!LoadTemplate(W.AdvGlowButton6->isChecked() ? "ReportCustomersDetailed"
                                                    : "ReportCustomers"))
        return;
    Prepare();
    if (Launch) ShowPage(rpCustomers);
}

// ---- Daily Room Rates ----

void ShowDailyRoomRates(int Year, int Month) {
    // The picture of the rate grid first, as the rate window shows that month.
    const QImage Picture =
        ReportHooks.DailyRateSnapshot ? ReportHooks.DailyRateSnapshot(Year, Month) : QImage();
    // Cleared before loading, so the picture and title go into a fresh report.
    Report().Clear();
    if (!LoadTemplate("ReportDailyRate")) return;
    // A template without "Picture1" is prepared without the picture.
    if (TReportPicture* Holder = Report().FindPicture(QStringLiteral("Picture1")))
        Holder->SetImage(Picture);
    // The month name comes from the active language's names; Month must lie in 1..12 to index
    // them.
    const QString MonthName = Q(FormatSettings().LongMonthNames[size_t(Month - 1)]);
    // The title does not start with "Report: ", so SetTitle leaves the report's name unchanged.
    ReportTitleMemo = SetTitle("memo2", MonthName + " " + QString::number(Year));
    Prepare();
    ShowPage(rpDailyRoomRates);
}

void LaunchDailyRoomRates() {
    TReportsManager& W = Window();
    // Refilled on every launch, so the month names follow the current language.
    W.ComboBox1->clear();
    W.ComboBox1->addItems(DailyRoomRateMonths());
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Date(), Year, Month, Day);
    // Today's date becomes the rate window's year, month and day before the report is built.
    RateYear = uint16_t(Year);
    RateMonth = uint16_t(Month);
    RateDay = uint16_t(Day);
    // Follows DailyRoomRateMonths' layout. Example: the third month of the year five years after
    // the first listed year gives 5 * 12 + 3 = 63, the entry of that month.
    const int Index = (RateYear - 2015) * 12 + RateMonth;
    // A date outside the listed years gives an index out of range, and no entry is selected; the
    // report still shows today's month.
    W.ComboBox1->setCurrentIndex(Index >= 1 && Index < W.ComboBox1->count() ? Index : -1);
    PrepareReportsManager();
    ShowDailyRoomRates(RateYear, RateMonth);
}

// ---- The commands ----

#define PERIOD_COMMAND(Kind) [] { LaunchPeriodReport(Kind); }

// Each command carries its group, its object name (looked up by FindReportCommand), its caption,
// its kind and the action run on click.
const std::vector<TReportCommand> Commands = {
    // Statistics.
    {TReportCommandGroup::Statistics, "ReportAvailableRooms", "Available Rooms", 7,
     PERIOD_COMMAND(7)},
    {TReportCommandGroup::Statistics, "ReportSoldOutRooms", "Sold Out Rooms", 15,
     PERIOD_COMMAND(15)},
    {TReportCommandGroup::Statistics, "ReportDailyOccupancy", "Daily Occuppancy", 70,
     [] { RunDailyOccupancy(true); }},
    {TReportCommandGroup::Statistics, "ReportMonthlyOccupancy", "Monthly Occupancy", 0,
     [] { RunMonthlyOccupancy(true); }},
    {TReportCommandGroup::Statistics, "ReportMonthlyComparison", "Monthly Comparison", 0,
     [] { RunMonthlyComparison(true); }},
    {TReportCommandGroup::Statistics, "ReportYearlyComparison", "Yearly Comparison", 0,
     [] { RunPlainReport(YearlyComparisonReport); }},
    {TReportCommandGroup::Statistics, "ReportTopCountry", "Top Booking Country", 0,
     [] { RunPlainReport(TopCountryReport); }},
    {TReportCommandGroup::Statistics, "ReportTopSource", "Top Booking Source", 0,
     [] { RunPlainReport(TopSourceReport); }},
    // Lists.
    {TReportCommandGroup::Lists, "ReportBlackList", "Guests Blacklist", 0,
     [] { RunListReport("BlackList"); }},
    {TReportCommandGroup::Lists, "ReportRooms", "Rooms", 0, [] { RunListReport("ReportRooms"); }},
    {TReportCommandGroup::Lists, "ReportPackages", "Packages", 0,
     [] { RunListReport("ReportPackages"); }},
    {TReportCommandGroup::Lists, "ReportCustomers", "Customers", 0, [] { RunCustomers(true); }},
    {TReportCommandGroup::Lists, "ReportTravelAgents", "Travel Agents", 0,
     [] { RunListReport("ReportTravelAgents"); }},
    {TReportCommandGroup::Lists, "ReportPaymentTypes", "Payment Types", 0,
     [] { RunListReport("ReportPaymentTypes"); }},
    {TReportCommandGroup::Lists, "ReportGuarantee", "Guarantee Types", 0,
     [] { RunListReport("ReportGuarantee"); }},
    {TReportCommandGroup::Lists, "ReportHouseKeepingTypes", "House Keeping Types", 0,
     [] { RunListReport("ReportHouseKeeeping"); }},
    {TReportCommandGroup::Lists, "ReportUsers", "Users", 0, [] { RunListReport("ReportUsers"); }},
    {TReportCommandGroup::Lists, "ReportRoomExtras", "Room Extras", 0,
     [] { RunListReport("ReportRoomExtras"); }},
    {TReportCommandGroup::Lists, "ReportRoomTypes", "Room Types", 0,
     [] { RunListReport("ReportRoomTypes"); }},
    {TReportCommandGroup::Lists, "ReportDailyRoomRates", "Daily Room Rates", 0,
     [] { LaunchDailyRoomRates(); }},
    // Reservations.
    {TReportCommandGroup::Reservations, "ReportArrivals", "Arrivals", 1, PERIOD_COMMAND(1)},
    {TReportCommandGroup::Reservations, "ReportDepartures", "Departures", 2, PERIOD_COMMAND(2)},
    {TReportCommandGroup::Reservations, "ReportArrivalDepartures", "Arrival and Departures", 3,
     PERIOD_COMMAND(3)},
    {TReportCommandGroup::Reservations, "ReportInHouse", "In House", 0,
     [] { RunPlainReport(InHouseReport); }},
    {TReportCommandGroup::Reservations, "ReportCancellations", "Cancellations", 8,
     PERIOD_COMMAND(8)},
    {TReportCommandGroup::Reservations, "ReportPolice", "Police Report", 21, PERIOD_COMMAND(21)},
    {TReportCommandGroup::Reservations, "ReportBlockedRooms", "Blocked Rooms", 22,
     PERIOD_COMMAND(22)},
    {TReportCommandGroup::Reservations, "ReportReservationMade", "Reservation Made On / By", 23,
     PERIOD_COMMAND(23)},
    {TReportCommandGroup::Reservations, "ReportHouseKeeping", "House Keeping", 9,
     [] { RunDayReport(9, true); }},
    {TReportCommandGroup::Reservations, "ReportDailySummary", "Summary", 32,
     [] { RunDayReport(32, true); }},
    {TReportCommandGroup::Reservations, "ReportDailyActivity", "Daily Acitivity", 33,
     [] { RunDayReport(33, true); }},
    // Financial.
    {TReportCommandGroup::Financial, "ReportEstimatedIncome", "Estimated Income", 35,
     PERIOD_COMMAND(35)},
    {TReportCommandGroup::Financial, "ReportCollectedTax", "Tax Collection Report", 36,
     PERIOD_COMMAND(36)},
    {TReportCommandGroup::Financial, "ReportEstimatedTax", "Estimated Tax Collection", 37,
     PERIOD_COMMAND(37)},
    {TReportCommandGroup::Financial, "ReportOutstandingPayments", "Outstanding Payments", 38,
     [] { RunPlainReport(OutstandingPaymentsReport); }},
    {TReportCommandGroup::Financial, "ReportGuestTrialBalance", "Guest Trail Balance", 43,
     [] { RunPlainReport(GuestTrialBalanceReport); }},
    // "Reservation By".
    {TReportCommandGroup::ReservationBy, "ReservationByTravelAgent", "Travel Agent", 4,
     PERIOD_COMMAND(4)},
    {TReportCommandGroup::ReservationBy, "ReservationByGroup", "Group", 5, PERIOD_COMMAND(5)},
    {TReportCommandGroup::ReservationBy, "ReservationByPackage", "Package", 6, PERIOD_COMMAND(6)},
    {TReportCommandGroup::ReservationBy, "ReservationByCompany", "Company", 16, PERIOD_COMMAND(16)},
    {TReportCommandGroup::ReservationBy, "ReservationByCountry", "Country", 18, PERIOD_COMMAND(18)},
    {TReportCommandGroup::ReservationBy, "ReservationByGuarantee", "Guarantee", 19,
     PERIOD_COMMAND(19)},
    {TReportCommandGroup::ReservationBy, "ReservationBySource", "Booking Source", 20,
     PERIOD_COMMAND(20)},
    {TReportCommandGroup::ReservationBy, "ReservationByXeniosZeus", "Xenios ZEUS", 10,
     PERIOD_COMMAND(10)},
    // "Income By".
    {TReportCommandGroup::IncomeBy, "IncomeBySource", "Booking Source", 50, PERIOD_COMMAND(50)},
    {TReportCommandGroup::IncomeBy, "IncomeByCancellation", "Cancellations", 51,
     PERIOD_COMMAND(51)},
    {TReportCommandGroup::IncomeBy, "IncomeByCountry", "Country", 52, PERIOD_COMMAND(52)},
    {TReportCommandGroup::IncomeBy, "IncomeByGuarantee", "Guarantee", 53, PERIOD_COMMAND(53)},
    {TReportCommandGroup::IncomeBy, "IncomeByPackage", "Package", 54, PERIOD_COMMAND(54)},
    {TReportCommandGroup::IncomeBy, "IncomeByPaymentDate", "Payment Date", 55, PERIOD_COMMAND(55)},
    {TReportCommandGroup::IncomeBy, "IncomeByPaymentType", "Payment Type", 56, PERIOD_COMMAND(56)},
    {TReportCommandGroup::IncomeBy, "IncomeByRooms", "Room", 57, PERIOD_COMMAND(57)},
    {TReportCommandGroup::IncomeBy, "IncomeByTravelAgents", "Travel Agent", 59, PERIOD_COMMAND(59)},
    {TReportCommandGroup::IncomeBy, "IncomeByUser", "User", 60, PERIOD_COMMAND(60)},
    {TReportCommandGroup::IncomeBy, "IncomeByExtraSales", "Room Extra Sales", 0, nullptr},
    // "Commision Report".
    {TReportCommandGroup::Commision, "CommisionTravelAgent", "Travel Agent Commision", 40,
     PERIOD_COMMAND(40)},
    {TReportCommandGroup::Commision, "CommisionPaymentType", "Payment Type Commision", 41,
     PERIOD_COMMAND(41)},
};

// True when Kind is one of Kinds.
bool KindIn(int Kind, std::initializer_list<int> Kinds) {
    return std::find(Kinds.begin(), Kinds.end(), Kind) != Kinds.end();
}

// Sorts a list's entries in the program's text order, keeping equal ones in their order.
void SortEntries(QStringList& Entries) {
    // When the program's text comparison fails, QString's own ordering decides. Being a stable
    // sort, it keeps entries that compare equal in the order they came.
    std::stable_sort(Entries.begin(), Entries.end(), [](const QString& A, const QString& B) {
        int Result = 0;
        if (!TryCompareWideText(A.toStdU16String(), B.toStdU16String(), false, Result))
            return A < B;
        return Result < 0;
    });
}

}  // namespace

const std::vector<TReportCommand>& ReportCommands() { return Commands; }

// nullptr when no command has the object name.
const TReportCommand* FindReportCommand(const QString& ObjectName) {
    for (const TReportCommand& Command : Commands)
        if (ObjectName == QLatin1String(Command.ObjectName)) return &Command;
    return nullptr;
}

// An empty string for a kind with no catalogue row. The "Reservation By" kinds get their group
// column first in the order.
std::string PeriodReportStatement(int Kind) {
    const TPeriodReport* Row = FindPeriodReport(Kind);
    return Row ? StatementText(Row->Statement, GroupColumn(Kind)) : std::string();
}

// In the sort list's order, matching SortCaptions index by index.
QStringList SortColumns(int Kind) {
    QStringList Columns;
    for (const TSortEntry& Entry : SortList(Kind)) Columns << QString::fromLatin1(Entry.Column);
    return Columns;
}

QStringList SortCaptions(int Kind) {
    QStringList Captions;
    for (const TSortEntry& Entry : SortList(Kind))
        Captions << TranslatedReportText(QString::fromLatin1(Entry.Caption));
    return Captions;
}

// Entry 0 is the prompt, followed by twelve months for each listed year. Entry i >= 1 is year 2015
// + (i - 1) / 12, month (i - 1) % 12 + 1; LaunchDailyRoomRates and RerunDailyRoomRates depend on
// this layout.
QStringList DailyRoomRateMonths() {
    QStringList Months{TranslatedReportText(QStringLiteral("Select Date:"))};
    for (int Year = 2015; Year <= 2026; ++Year)
        for (int Month = 1; Month <= 12; ++Month)
            Months << Q(FormatSettings().ShortMonthNames[size_t(Month - 1)]).toUpper() + " " +
                          QString::number(Year);
    return Months;
}

bool LoadReportTemplate(const char* Name, TReportPreview* Preview) {
    // The path is relative, so the template is found from the process's working directory.
    const QString FileName = QStringLiteral("Reports/%1.fr3").arg(QString::fromLatin1(Name));
    QString Failure;
    try {
        // A file not found and an EReportError both end in a message; exceptions of any other type
        // pass on.
        if (!Report().LoadFromFile(FileName, false))
            Failure = QStringLiteral("Report template \"%1\" not found").arg(FileName);
    } catch (const EReportError& Error) {
        Failure = Q(Error.Message());
    }
    if (Failure.isEmpty()) return true;
    if (Preview) Preview->Clear();
    ShowMessage(Failure);
    return false;
}

// Resets the reports window for a new report. It empties the report and releases the last report's
// queries, clears both title memos and the detailed-invoice handler, docks the window into the
// main window's reports area, and hides the pager, export button and filter box. It then fills and
// selects the sort box according to ReportType.
void PrepareReportsManager() {
    Report().Clear();
    // The last report's rows go with it (clearing refuses while a report works).
    CloseReportQueries();
    ReportTitleMemo = nullptr;
    ReportMemo = nullptr;
    TReportsManager& W = Window();
    W.ShowDetailedInvoice = nullptr;
    W.AdvGlowButton8->show();
    W.BackToReportsButton->show();
    // With a host, the window is placed in its reports dock with a 5-pixel margin on each side; a
    // dock smaller than 10 pixels gives a size of 0.
    if (QWidget* Box = MainWindowHost ? MainWindowHost->ReportsDock() : nullptr) {
        if (W.parentWidget() != Box) W.setParent(Box, Qt::Widget);
        W.raise();
        W.setGeometry(5, 5, std::max(0, Box->width() - 10), std::max(0, Box->height() - 10));
    }
    W.show();
    W.AdvOfficePager1->hide();
    W.AdvGlowButton7->hide();
    W.GroupBox3->hide();
    W.GroupBox2->show();
    // Example: kind 22 selects entry 4 of the blocked-rooms list ("Room"), and kind 20 selects
    // entry 12 ("Room"). Kind 21 hides the sort box and leaves its entries as they were.
    int Entry = -1;
    if (KindIn(ReportType, {1, 2, 3, 8}))
        Entry = 7;
    else if (ReportType == 22)
        Entry = 4;
    else if (KindIn(ReportType, {4, 5, 6, 16, 18, 19, 20}))
        Entry = 12;
    else if (ReportType == 21)
        W.GroupBox2->hide();
    // Kinds outside these lists keep the sort box's current entries and selection.
    if (Entry < 0) return;
    W.AdvComboBox2->clear();
    W.AdvComboBox2->addItems(SortCaptions(ReportType));
    W.AdvComboBox2->setCurrentIndex(Entry);
    // Runs the sort box's change handler for the entry just selected.
    W.AdvComboBox2Change();
}

#ifdef __GLIBC__
// How long after a report's window closed the memory its pages held is given back.
constexpr int kTrimDelayMs = 500;
#endif

// Does nothing while the report is working, or when there is no data module. The report itself is
// cleared only if it still previews into this window's preview, so a report prepared for another
// preview stays. The memos are cleared along with the report that held them.
void ReleaseClosedReport() {
    if (!DATAForm.Assigned() || Report().Work() != TReportWork::rwNone) return;
    CloseReportQueries();
    if (!ReportsManager.Assigned()) return;
    TReportPreview* Preview = ReportsManager->frxPreview1;
    if (Report().Preview() == Preview) {
        Report().Clear();
        ReportTitleMemo = nullptr;
        ReportMemo = nullptr;
    }
    Preview->Clear();
#ifdef __GLIBC__
    // A long report's pages are many small blocks among blocks that stay: the allocator keeps
    // the memory they held unless asked to give back what is free. Some of their last holders
    // go with events still queued, so this waits for a quiet moment.
    QTimer::singleShot(kTrimDelayMs, ReportsManager.Get(), [] { malloc_trim(0); });
#endif
}

// Kind 18 takes its countries from the hook, or else from the query, with "_ALL" appended. Other
// kinds with a list statement get "_ALL" first (kind 23 also "QV_Admin") and then the query's
// non-empty values.
void FillReportFilterList() {
    TReportsManager& W = Window();
    QStringList Entries;
    const std::string Statement = ReportFilterListStatement(ReportType);
    if (ReportType == 18) {
        if (ReportHooks.CountryList) {
            Entries = ReportHooks.CountryList();
        } else {
            TSKNQuery& Query = *Data().SKNQueryXeniosZeus;
            OpenSQL(Query, Statement);
            for (Query.First(); !Query.Eof(); Query.Next())
                Entries << Q(Query.Fields()[0]->AsString());
            Query.Close();
        }
        Entries << QStringLiteral("_ALL");
    } else if (!Statement.empty()) {
        TSKNQuery& Query = *Data().SKNQueryXeniosZeus;
        OpenSQL(Query, Statement);
        Entries << QStringLiteral("_ALL");
        if (ReportType == 23) Entries << QStringLiteral("QV_Admin");
        for (Query.First(); !Query.Eof(); Query.Next()) {
            const QString Value = Q(Query.Fields()[0]->AsString());
            if (!Value.isEmpty()) Entries << Value;
        }
    }
    // Kind 23's list goes to AdvComboBox1 unsorted, so "_ALL" stays first. The other lists are
    // sorted, so the sort decides where "_ALL" ends up.
    if (ReportType == 23) {
        W.AdvComboBox1->clear();
        W.AdvComboBox1->addItems(Entries);
        W.AdvComboBox1->setCurrentIndex(Entries.isEmpty() ? -1 : 0);
    } else if (!Entries.isEmpty()) {
        SortEntries(Entries);
        W.ComboBox2->clear();
        W.ComboBox2->addItems(Entries);
        W.ComboBox2->setCurrentIndex(0);
    }
    // The filter is reset, so the first run after filling is unfiltered.
    ReportFilter.Clear();
}

// Kind 70 has its own run. The kinds listed are the catalogue's range-period kinds other than 23,
// which RerunReservationMadeReport handles.
void RerunRangeReport() {
    if (ReportType == 70) {
        RunDailyOccupancy(false);
        return;
    }
    if (!KindIn(ReportType, {1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 16, 18, 19, 20, 21, 22})) return;
    RunPeriodReport(*FindPeriodReport(ReportType), false);
}

// The kinds listed are the catalogue's financial-period kinds.
void RerunFinancialReport() {
    if (!KindIn(ReportType, {35, 36, 37, 40, 41, 50, 51, 52, 53, 54, 55, 56, 57, 59, 60})) return;
    RunPeriodReport(*FindPeriodReport(ReportType), false);
}

void RerunReservationMadeReport() {
    if (ReportType != 23) return;
    RunPeriodReport(*FindPeriodReport(23), false);
}

void RerunYearReport() { RunMonthlyComparison(false); }

void RerunMonthSelectionReport() { RunMonthlyOccupancy(false); }

void RerunDayReport() {
    if (KindIn(ReportType, {9, 32, 33})) RunDayReport(ReportType, false);
}

// Entry 0 is the prompt and -1 means nothing selected; both return without a report. Otherwise the
// inverse of LaunchDailyRoomRates' index: entry 63 gives 2015 + 5 and month 3.
void RerunDailyRoomRates() {
    const int Index = Window().ComboBox1->currentIndex();
    if (Index <= 0) return;
    const int Month = (Index - 1) % 12 + 1;
    const int Year = 2015 + (Index - 1) / 12;
    ShowDailyRoomRates(Year, Month);
}

void RerunCustomers() { RunCustomers(false); }

// Reopens the Xenios Zeus query, which kind 10 closed after preparing. It writes each row as
// "Code;Persons;TotalNights" ending in CR LF, then closes the query whether or not a file was
// chosen.
void ExportXeniosZeus() {
    TSKNQuery& Query = *Data().SKNQueryXeniosZeus;
    Query.Open();
    std::string Lines;
    for (Query.First(); !Query.Eof(); Query.Next())
        Lines += Query.FieldByName("Code")->AsString() + ";" +
                 Query.FieldByName("Persons")->AsString() + ";" +
                 Query.FieldByName("TotalNights")->AsString() + "\r\n";
    const std::optional<QString> FileName = DialogService().SaveFile(
        QString(), QStringLiteral("CSV (Comma Delimited) (*.CSV)|*.csv|Text Files (*.TXT)|*.txt"),
        QString());
    if (FileName) {
        QFile File(*FileName);
        // The UTF-8 lines are converted with Utf8ToAnsi before writing.
        const std::string Bytes = Utf8ToAnsi(Lines);
        // A file that will not open, or a short write, gives a message naming the file; nothing is
        // raised.
        if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            File.write(Bytes.data(), qint64(Bytes.size())) != qint64(Bytes.size()))
            ShowMessage(QStringLiteral("Cannot write \"%1\"").arg(*FileName));
    }
    Query.Close();
}
