// The report launch protocol and the catalogue of the hotel's reports: each command of the main
// window's Reports page (and of its three menus) sets the report kind, puts the reports window
// into its start state, gives its query the statement of its row with the period, day or year
// bound as parameters, loads its template from "Reports/<name>.fr3", sets the title memo and
// prepares the report into the reports window's preview; the re-runs build the same statement
// again from the pickers, the sort list and the filter. A template that is missing or damaged
// is told to the user, naming the file, and nothing is prepared.
// Invariants: no text a user typed or chose is ever part of a statement's text; the sort
// column comes only from the fixed sort lists.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/format.h"

class TReportPreview;
class TSKNQuery;

// What later parts of the program hand to the reports; each one that is not set is skipped, and
// the report then shows the rows already stored.
struct TReportHooks {
    // Kinds 7 and 15: the room-by-day grid of Year and its rows of Report_DailyOccupancy.
    std::function<void(int Year)> CalculateDailyOccupancy;
    // Kind 70 and "Monthly Occupancy": the occupancy grid of Year, then DailyOccTable over the
    // period.
    std::function<void(int Year, TDateTime From, TDateTime To)> FillDailyOccTable;
    // Kind 9: the housekeeping rows of the day (Report_HouseKeeping).
    std::function<void(TDateTime Day)> FillHouseKeeping;
    // "Daily Room Rates": the picture of the rate grid showing Year/Month.
    std::function<QImage(int Year, int Month)> DailyRateSnapshot;
    // Kind 18: the program's country list (the one the guest card and the settings show).
    std::function<QStringList()> CountryList;
};
inline TReportHooks ReportHooks;

// Where a command sits: a group of the Reports page's buttons or one of its three menus.
enum class TReportCommandGroup {
    Statistics,
    Lists,
    Reservations,
    Financial,
    ReservationBy,
    IncomeBy,
    Commision
};

// One command of the Reports page: the object name of its button or menu entry, its caption,
// and the kind it sets (0: none); a command without Run does nothing.
struct TReportCommand {
    TReportCommandGroup Group;
    const char* ObjectName;
    const char* Caption;
    int Kind;
    void (*Run)();
};
// Every command, in the order of the page's groups and menus.
const std::vector<TReportCommand>& ReportCommands();
// The command with that object name; none when there is no such command.
const TReportCommand* FindReportCommand(const QString& ObjectName);

// Loads "Reports/<Name>.fr3" into the data module's report (frxMAIN). A template that is missing
// or damaged is told to the user, naming the file, Preview (when given) is emptied, and the
// answer is false.
bool LoadReportTemplate(const char* Name, TReportPreview* Preview);

// The reports window's start state for the current ReportType (docked, pager hidden, the sort
// list of the kind with "Room" chosen).
void PrepareReportsManager();
// Once the reports window has closed: closes the queries opened for the report it showed and
// drops the report's pages (from frxMAIN too when they were the last it prepared), so that a
// closed report holds no memory. Nothing while frxMAIN is being prepared, printed or exported.
void ReleaseClosedReport();
// The filter list of the current ReportType, with "_ALL" chosen; empties ReportFilter.
void FillReportFilterList();

// The re-runs of the reports window's pages.
void RerunRangeReport();            // "Apply Filter" of the Range page
void RerunFinancialReport();        // "Apply Filter" of the Financial page
void RerunReservationMadeReport();  // "Apply Filter" of the Reservation Made page
void RerunYearReport();             // "Apply Filter" of the Year page
void RerunMonthSelectionReport();   // "Apply Filter" of the month selection page
void RerunDayReport();              // a day chosen on the No Range page
void RerunDailyRoomRates();         // a month chosen on the Daily Room Rates page
void RerunCustomers();              // "Show Detailed Report"
void ExportXeniosZeus();            // the export button

// The statement a period report's launch and re-runs give its query for a kind, with the current
// sort and filter in it and the period as the parameters :DateFrom and :DateTo; empty for a kind
// without a period.
std::string PeriodReportStatement(int Kind);

// The columns of the sort list of a kind, by entry; empty for a kind without a sort list.
QStringList SortColumns(int Kind);
QStringList SortCaptions(int Kind);
// The 145 entries of the Daily Room Rates month list.
QStringList DailyRoomRateMonths();
