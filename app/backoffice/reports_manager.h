// The reports window "Quorvane Reports Manager": the one place where the program's reports are
// shown. It holds the preview of frxMAIN, the "View" tool bar, the strip of filter pages (tabs
// hidden: the launchers select the page) whose pickers and lists give the launchers and their
// re-runs their periods, days, years, months, sort order and filter, and the dock button that
// takes the window out of the main window's Reports page.
// Invariants: ReportSortField only ever holds a column of the fixed sort lists; ReportFilter is
// either empty or a clause whose entry is the bound parameter ":Filter", never quoted text.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "platform/ui/window.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;
class TDatePicker;
class TPager;
class TReportMemo;
class TReportPreview;
class TToolBarPanel;

// The kind of the report launched last (0 until the first launch); list and statistics reports
// without a kind leave it unchanged.
inline int ReportType = 0;
// The ORDER BY column of the "Sort By" list.
inline QString ReportSortField;
// The extra condition of a filter list: a clause beginning "AND " and ending with a blank, with
// the parameter ":Filter" where the chosen entry goes, and that entry; both empty for no filter.
struct TReportFilter {
    QString Clause;
    QString Value;
    bool Empty() const { return Clause.isEmpty(); }
    void Clear() {
        Clause.clear();
        Value.clear();
    }
};
inline TReportFilter ReportFilter;
// The title memos of the loaded template: the launchers' and the re-runs'.
inline TReportMemo* ReportTitleMemo = nullptr;
inline TReportMemo* ReportMemo = nullptr;
// The month the "Daily Room Rates" report shows (also the daily-rate window's month), and the
// day it was asked on.
inline uint16_t RateYear = 0;
inline uint16_t RateMonth = 0;
inline uint16_t RateDay = 0;

// The filter pages, by index.
enum TReportsPage : int {
    rpCustomers = 0,
    rpNoRange = 1,
    rpDailyRoomRates = 2,
    rpRange = 3,
    rpReservationMade = 4,
    rpFinancial = 5,
    rpYear = 6,
    rpMonthSelection = 7,
    rpNone = -1
};

class TReportsManager : public TForm {
    Q_OBJECT
public:
    TReportsManager();

    // ---- The preview and its tool bar ----
    TReportPreview* frxPreview1 = nullptr;
    TToolBarPanel* AdvToolBar25 = nullptr;
    QToolButton* AdvGlowButton13 = nullptr;  // zoom in
    QToolButton* AdvGlowButton14 = nullptr;  // zoom out
    QToolButton* AdvGlowButton2 = nullptr;   // hand tool
    QToolButton* AdvGlowButton3 = nullptr;   // zoom tool
    QToolButton* AdvGlowButton4 = nullptr;   // page width
    QToolButton* AdvGlowButton5 = nullptr;   // whole page
    QToolButton* AdvGlowButton1 = nullptr;   // print
    QToolButton* AdvGlowButton7 = nullptr;   // export (after Xenios ZEUS)
    QToolButton* AdvGlowButton8 = nullptr;   // dock button
    // Docked, back to the Reports page's list of reports (the window closes, as leaving the
    // page closes it).
    QToolButton* BackToReportsButton = nullptr;

    // ---- The filter pages ----
    TPager* AdvOfficePager1 = nullptr;
    QPushButton* AdvGlowButton6 = nullptr;  // "Show Detailed Report" (a toggle)
    TDatePicker* PlannerDatePicker1 = nullptr;
    TDatePicker* PlannerDatePicker2 = nullptr;
    TDatePicker* PlannerDatePicker3 = nullptr;
    TDatePicker* PlannerDatePicker4 = nullptr;
    TDatePicker* PlannerDatePicker5 = nullptr;
    TDatePicker* PlannerDatePicker6 = nullptr;
    TDatePicker* PlannerDatePicker7 = nullptr;
    QComboBox* ComboBox1 = nullptr;     // Daily Room Rates: the months
    QGroupBox* GroupBox2 = nullptr;     // "Sort By"
    QComboBox* AdvComboBox2 = nullptr;  // the sort list
    QGroupBox* GroupBox3 = nullptr;     // the filter box
    QComboBox* ComboBox2 = nullptr;     // the filter list
    QComboBox* AdvComboBox1 = nullptr;  // the user list
    QComboBox* ComboBox3 = nullptr;     // Year page: the year
    QComboBox* ComboBox4 = nullptr;     // month selection: the year
    QComboBox* ComboBox5 = nullptr;     // month selection: From
    QComboBox* ComboBox6 = nullptr;     // month selection: To
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;

    // ---- Handlers ----
    void AdvGlowButton13Click();
    void AdvGlowButton14Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();
    void AdvGlowButton4Click();
    void AdvGlowButton5Click();
    void AdvGlowButton1Click();
    // Undocks: an own, sizeable, maximised window; the dock button hides.
    void AdvGlowButton8Click();
    void FormMouseWheel(int WheelDelta);
    // Sets ReportSortField from the chosen entry for the current ReportType.
    void AdvComboBox2Change();
    // Sets ReportFilter from the chosen entry (the first, "_ALL", empties it).
    void ComboBox2Change();
    void AdvComboBox1Change();
    // The re-runs of the report last launched.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void PlannerDatePicker3DaySelect();
    void ComboBox1Change();
    void AdvGlowButton6Click();
    void AdvGlowButton7Click();

    // Set while the window previews a stay's invoice: "Show Detailed Report" then shows that
    // invoice, detailed when the toggle is down, instead of the customers list. Every report
    // launched from the Reports page clears it.
    std::function<void(bool Detailed)> ShowDetailedInvoice;

    // Whether the window sits in the main window's Reports page.
    bool Docked() const;

protected:
    void FormCreate() override;
    void FormShow() override;
    // A closed window lets its report go (ReleaseClosedReport).
    void FormClose(TCloseAction& Action) override;

private:
    void CreateToolBar();
    void CreatePager();
};

inline TFormHolder<TReportsManager> ReportsManager;
