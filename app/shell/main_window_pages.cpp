// The main window's view pages (Calendar View, Layout View, Arrivals, Departures, Housekeeping,
// Customers, Global, Info Center) with their tool bars, grids and date pickers; the pager's
// switch, which refreshes the page it comes to for today; and the sheet's month tabs.
// The pages' own content is filled by their views through MainWindowHooks.

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/backoffice/reports_manager.h"
#include "app/hotel/data_module.h"
#include "app/shell/main_window.h"
#include "platform/formats/formats.h"
#include "platform/report_view/report_preview.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pagers.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/timers.h"

namespace {

// The status bar's pictures (as the sheet set them): 0 locked, 2 legend, 3 zoom.
constexpr int LockedPicture = 0;
constexpr int LegendPicture = 2;
constexpr int ZoomPicture = 3;
// The month tabs: 0 the previous year, 1 to 12 the months, 13 the next year.
constexpr int PrevYearTab = 0;
constexpr int NextYearTab = 13;

// A page's tool bar: a caption strip over a row of buttons.
TToolBarPanel* PageToolBar(QWidget* Page, const char* Name, const char* Caption) {
    auto* Bar = Named(new TToolBarPanel(Page), Name);
    Bar->SetCaption(QString::fromUtf8(Caption));
    // The row layout is made here, before any button exists, because BarButton and EndBar reach it
    // only through Bar->Content()->layout(); without it that call would yield no layout to add to.
    auto* Row = new QHBoxLayout(Bar->Content());
    Row->setContentsMargins(4, 2, 4, 2);
    return Bar;
}

// Buttons sit on the bar in the order of the calls, each appended to the row that PageToolBar
// made, so a bar must come from PageToolBar before any button is added.
QToolButton* BarButton(TToolBarPanel* Bar, const QByteArray& Name, const char* Caption) {
    auto* Button = Named(new QToolButton(Bar->Content()), Name.constData());
    Button->setText(QString::fromUtf8(Caption));
    Button->setAutoRaise(true);
    Bar->Content()->layout()->addWidget(Button);
    return Button;
}

// The stretch keeps the buttons packed at the left. It must come after the last button, since
// anything added later would land right of it; the sheet's tool bar below counts on a closing
// stretch of this kind when it inserts before the last item.
void EndBar(TToolBarPanel* Bar) {
    if (auto* Row = qobject_cast<QBoxLayout*>(Bar->Content()->layout())) Row->addStretch(1);
}

// Two rows with one fixed give a head row over a single body row, and there are no fixed columns.
TStringGrid* ListGrid(QWidget* Page, const char* Name, int Cols) {
    auto* Grid = Named(new TStringGrid(Page), Name);
    Grid->SetColCount(Cols);
    Grid->SetRowCount(2);
    Grid->SetFixedRows(1);
    Grid->SetFixedCols(0);
    return Grid;
}

// A list under column heads: each column at least as wide as its head, in either language.
TStringGrid* HeadedListGrid(QWidget* Page, const char* Name, int Cols) {
    TStringGrid* Grid = ListGrid(Page, Name, Cols);
    Grid->SetHeadsFit(true);
    return Grid;
}

// Zero margins let each page's tool bar and grid reach the page edges; each page gets exactly one
// such layout.
QVBoxLayout* PageLayout(QWidget* Page) {
    auto* Layout = new QVBoxLayout(Page);
    Layout->setContentsMargins(0, 0, 0, 0);
    return Layout;
}

}  // namespace

// Each page's widgets are stored in the TFormMain members that AdvOfficePager1Change later uses
// without null checks (Label19, AdvComboBox3, the date pickers, DBAdvGridCustomers), so this must
// run before the pager first changes page.
void TFormMain::CreateViewPages() {
    TPager& Pager = *AdvOfficePager1;

    // The booking sheet's "Find" and "Print".
    if (SheetToolBarPager) {
        auto* Find = Named(new QToolButton(SheetToolBarPager->Content()), "SheetFindButton");
        Find->setText(QStringLiteral("Find"));
        auto* Print = Named(new QToolButton(SheetToolBarPager->Content()), "SheetPrintButton");
        Print->setText(QStringLiteral("Print"));
        if (auto* Row = qobject_cast<QBoxLayout*>(SheetToolBarPager->Content()->layout())) {
            // count() - 1 is the index of the last item, and std::max turns an empty row's -1 into
            // 0. With three items, At is 2: Print goes to 2, then Find goes to 2 and pushes Print
            // to 3, giving Find, Print, then the stretch.
            const int At = std::max(0, Row->count() - 1);  // before the closing stretch
            Row->insertWidget(At, Print);
            Row->insertWidget(At, Find);
        }
        // If the row is not a box layout, both buttons still exist and keep their clicks, but they
        // are placed in no layout.
        connect(Find, &QToolButton::clicked, this, [this] { FindGuest1Click(); });
        connect(Print, &QToolButton::clicked, this, [this] { SheetPrintClick(); });
    }

    // 2: Calendar View.
    {
        QWidget* Page = Pager.Page(pgCalendarView);
        TToolBarPanel* Bar = PageToolBar(Page, "CalendarToolBar", "Calendar");
        connect(BarButton(Bar, "CalendarPrintButton", "Print"), &QToolButton::clicked, this,
                [this] { CalendarPrintClick(); });
        connect(BarButton(Bar, "CalendarWebExportButton", "Web Export"), &QToolButton::clicked,
                this, [this] { CalendarWebExportClick(); });
        connect(BarButton(Bar, "CalendarPrevYearButton", "Prev Year"), &QToolButton::clicked, this,
                [this] { CalendarYearClick(-1); });
        connect(BarButton(Bar, "CalendarThisYearButton", "This Year"), &QToolButton::clicked, this,
                [this] { CalendarYearClick(0); });
        connect(BarButton(Bar, "CalendarNextYearButton", "Next Year"), &QToolButton::clicked, this,
                [this] { CalendarYearClick(1); });
        connect(BarButton(Bar, "CalendarFindButton", "Find"), &QToolButton::clicked, this,
                [this] { FindGuest1Click(); });
        EndBar(Bar);
        // The year grid has eight columns and no head fitting, unlike the day list's grid below.
        AdvStringGrid4 = ListGrid(Page, "AdvStringGrid4", 8);
        CalendarLegend = Named(new QFrame(Page), "CalendarLegend");
        StatusBar1 = Named(new TStatusBar(Page), "StatusBar1");
        Label19 = Named(new QLabel(Page), "Label19");
        AdvComboBox3 = Named(new QComboBox(Page), "AdvComboBox3");
        AdvComboBox3->addItems({QStringLiteral("Show All"), QStringLiteral("Arrivals"),
                                QStringLiteral("In House"), QStringLiteral("Departures")});
        // activated is emitted only for a choice made by the user, so the reset to "Show All" in
        // AdvOfficePager1Change does not run AdvComboBox3Select.
        connect(AdvComboBox3, &QComboBox::activated, this, [this] { AdvComboBox3Select(); });
        AdvStringGrid3 = HeadedListGrid(Page, "AdvStringGrid3", 5);
        auto* DayList = new QVBoxLayout;
        auto* DayHead = new QHBoxLayout;
        DayHead->addWidget(Label19, 1);
        DayHead->addWidget(AdvComboBox3);
        DayList->addLayout(DayHead);
        DayList->addWidget(AdvStringGrid3, 1);
        DayList->addWidget(StatusBar1);
        auto* Grids = new QVBoxLayout;
        Grids->addWidget(AdvStringGrid4, 1);
        Grids->addWidget(CalendarLegend);
        auto* Body = new QHBoxLayout;
        // The stretch factors 3 and 1 give the year grids three parts of the spare width and the
        // day list one part.
        Body->addLayout(Grids, 3);
        Body->addLayout(DayList, 1);
        QVBoxLayout* Layout = PageLayout(Page);
        Layout->addWidget(Bar);
        Layout->addLayout(Body, 1);
    }

    // 3: Layout View.
    {
        QWidget* Page = Pager.Page(pgLayoutView);
        TToolBarPanel* Bar = PageToolBar(Page, "LayoutToolBar", "Layout");
        connect(BarButton(Bar, "LayoutYesterdayButton", "Yesterday"), &QToolButton::clicked, this,
                [this] { LayoutDayClick(-1); });
        connect(BarButton(Bar, "LayoutTodayButton", "Today"), &QToolButton::clicked, this,
                [this] { LayoutDayClick(0); });
        connect(BarButton(Bar, "LayoutTomorrowButton", "Tomorrow"), &QToolButton::clicked, this,
                [this] { LayoutDayClick(1); });
        // The picker is added between Tomorrow and Find because every widget is appended in call
        // order.
        PlannerDatePicker11 = Named(new TDatePicker(Bar->Content()), "PlannerDatePicker11");
        Bar->Content()->layout()->addWidget(PlannerDatePicker11);
        connect(BarButton(Bar, "LayoutFindButton", "Find"), &QToolButton::clicked, this,
                [this] { FindGuest1Click(); });
        EndBar(Bar);
        Panel7 = Named(new QFrame(Page), "Panel7");
        Image3 = Named(new QLabel(Panel7), "Image3");
        // Panel7 and Image3 are created first, so they already exist when CreateLayoutView runs.
        CreateLayoutView();
        QVBoxLayout* Layout = PageLayout(Page);
        Layout->addWidget(Bar);
        Layout->addWidget(Panel7, 1);
    }

    // 4 and 5: Arrivals and Departures.
    struct TListPage {
        int Index;
        const char* Bar;
        const char* Caption;
        const char* Prefix;
        const char* Picker;
        const char* Grid;
        TDatePicker* TFormMain::*PickerMember;
        TStringGrid* TFormMain::*GridMember;
        void (TFormMain::*Day)(int);
        void (TFormMain::*Export)();
        void (TFormMain::*Print)();
    };
    const TListPage ListPages[] = {
        {pgArrivals, "ArrivalsToolBar", "Arrivals", "Arrivals", "PlannerDatePicker1",
         "AdvStringGridArrivals", &TFormMain::PlannerDatePicker1, &TFormMain::AdvStringGridArrivals,
         &TFormMain::ArrivalsDayClick, &TFormMain::ArrivalsExportClick,
         &TFormMain::ArrivalsPrintClick},
        {pgDepartures, "DeparturesToolBar", "Departures", "Departures", "PlannerDatePicker2",
         "AdvStringGridDepartures", &TFormMain::PlannerDatePicker2,
         &TFormMain::AdvStringGridDepartures, &TFormMain::DeparturesDayClick,
         &TFormMain::DeparturesExportClick, &TFormMain::DeparturesPrintClick},
    };
    for (const TListPage& List : ListPages) {
        QWidget* Page = Pager.Page(List.Index);
        TToolBarPanel* Bar = PageToolBar(Page, List.Bar, List.Caption);
        // A QByteArray prefix lets Prefix + "YesterdayButton" build names such as
        // "ArrivalsYesterdayButton".
        const QByteArray Prefix(List.Prefix);
        // The handler pointers are copied into locals and captured by value because List refers
        // into ListPages, which ends when this method returns, long before any click.
        const auto Day = List.Day;
        const auto Export = List.Export;
        const auto Print = List.Print;
        connect(BarButton(Bar, Prefix + "YesterdayButton", "Yesterday"), &QToolButton::clicked,
                this, [this, Day] { (this->*Day)(-1); });
        connect(BarButton(Bar, Prefix + "TodayButton", "Today"), &QToolButton::clicked, this,
                [this, Day] { (this->*Day)(0); });
        connect(BarButton(Bar, Prefix + "TomorrowButton", "Tommorow"), &QToolButton::clicked, this,
                [this, Day] { (this->*Day)(1); });
        auto* Picker = Named(new TDatePicker(Bar->Content()), List.Picker);
        Bar->Content()->layout()->addWidget(Picker);
        // This fills PlannerDatePicker1 or PlannerDatePicker2, which AdvOfficePager1Change sets to
        // today.
        this->*List.PickerMember = Picker;
        connect(BarButton(Bar, Prefix + "ExportButton", "Export"), &QToolButton::clicked, this,
                [this, Export] { (this->*Export)(); });
        connect(BarButton(Bar, Prefix + "PrintButton", "Print"), &QToolButton::clicked, this,
                [this, Print] { (this->*Print)(); });
        connect(BarButton(Bar, Prefix + "FindButton", "Find"), &QToolButton::clicked, this,
                [this] { FindGuest1Click(); });
        EndBar(Bar);
        // Both list pages get ten columns, each kept at least as wide as its head.
        TStringGrid* Grid = HeadedListGrid(Page, List.Grid, 10);
        this->*List.GridMember = Grid;
        QVBoxLayout* Layout = PageLayout(Page);
        Layout->addWidget(Bar);
        Layout->addWidget(Grid, 1);
    }

    // 6: Housekeeping.
    {
        QWidget* Page = Pager.Page(pgHousekeeping);
        TToolBarPanel* Bar = PageToolBar(Page, "HousekeepingToolBar", "Housekeeping");
        connect(BarButton(Bar, "HousekeepingTodayButton", "Today"), &QToolButton::clicked, this,
                [this] { HousekeepingDayClick(0); });
        connect(BarButton(Bar, "HousekeepingTomorrowButton", "Tommorow"), &QToolButton::clicked,
                this, [this] { HousekeepingDayClick(1); });
        PlannerDatePicker4 = Named(new TDatePicker(Bar->Content()), "PlannerDatePicker4");
        Bar->Content()->layout()->addWidget(PlannerDatePicker4);
        // The chosen date passed to the callback is dropped here, and the handler is called with
        // no argument.
        PlannerDatePicker4->OnDaySelect = [this](TDateTime) { PlannerDatePicker4DaySelect(); };
        connect(BarButton(Bar, "HousekeepingPrintButton", "Print"), &QToolButton::clicked, this,
                [this] { HousekeepingPrintClick(); });
        // The zoom buttons below read frxPreview1 at click time and act on this preview.
        frxPreview1 = Named(new TReportPreview(Page), "frxPreview1");
        connect(BarButton(Bar, "HousekeepingZoomInButton", "Zoom In"), &QToolButton::clicked, this,
                [this] { frxPreview1->ZoomIn(); });
        connect(BarButton(Bar, "HousekeepingZoomOutButton", "Zoom Out"), &QToolButton::clicked,
                this, [this] { frxPreview1->ZoomOut(); });
        connect(BarButton(Bar, "HousekeepingPageWidthButton", "Page Width"), &QToolButton::clicked,
                this, [this] { frxPreview1->SetZoomMode(TPreviewZoomMode::zmPageWidth); });
        connect(BarButton(Bar, "HousekeepingWholePageButton", "Whole Page"), &QToolButton::clicked,
                this, [this] { frxPreview1->SetZoomMode(TPreviewZoomMode::zmWholePage); });
        EndBar(Bar);
        QVBoxLayout* Layout = PageLayout(Page);
        Layout->addWidget(Bar);
        Layout->addWidget(frxPreview1, 1);
    }

    // 7: Customers, over the guests (SKNQueryCustomers).
    {
        QWidget* Page = Pager.Page(pgCustomers);
        TToolBarPanel* Actions = PageToolBar(Page, "CustomersActionToolBar", "Action");
        connect(BarButton(Actions, "CustomersPrintButton", "Print"), &QToolButton::clicked, this,
                [this] { CustomersPrintClick(); });
        connect(BarButton(Actions, "CustomersExportButton", "Export"), &QToolButton::clicked, this,
                [this] { CustomersExportClick(); });
        connect(BarButton(Actions, "CustomersFindButton", "Find"), &QToolButton::clicked, this,
                [this] { FindGuest1Click(); });
        EndBar(Actions);
        TToolBarPanel* Guests = PageToolBar(Page, "CustomersToolBar", "Customers");
        connect(BarButton(Guests, "CustomersDeleteButton", "Delete"), &QToolButton::clicked, this,
                [this] { DeleteGuest1Click(); });
        connect(BarButton(Guests, "CustomersNewGuestButton", "New Guest"), &QToolButton::clicked,
                this, [this] { NewGuest1Click(); });
        connect(BarButton(Guests, "CustomersEditButton", "Edit"), &QToolButton::clicked, this,
                [this] { EditGuest1Click(); });
        EndBar(Guests);
        DBAdvGridCustomers = Named(new TDBGrid(Page), "DBAdvGridCustomers");
        // Each entry gives field, head and width. The first column has no field and is 15 wide,
        // and only Black List carries the fourth flag.
        DBAdvGridCustomers->SetColumns({{"", "", 15},
                                        {"GuestCode", "Guest Code", 80},
                                        {"Title", "Title", 60},
                                        {"FirstName", "First Name", 130},
                                        {"LastName", "Last Name", 130},
                                        {"CompName", "Company", 130},
                                        {"Address1", "Adress", 130},
                                        {"City", "City", 130},
                                        {"Country", "Country", 130},
                                        {"Phone", "Phone", 120},
                                        {"Mobile", "Mobile", 120},
                                        {"Email", "Email", 130},
                                        {"Blacklist", "Black List", 90, true}});
        // With a custom context menu policy, the grid emits customContextMenuRequested in its own
        // coordinates, and mapToGlobal converts them for popup.
        DBAdvGridCustomers->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(DBAdvGridCustomers, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& At) {
                    // The menu is looked up at request time, so a grid with no PopupMenuCustomers
                    // shows nothing.
                    if (PopupMenuCustomers)
                        PopupMenuCustomers->popup(DBAdvGridCustomers->mapToGlobal(At));
                });
        auto* Bars = new QHBoxLayout;
        Bars->addWidget(Actions);
        // Only the Customers bar takes spare width, so the Action bar stays at its natural size.
        Bars->addWidget(Guests, 1);
        QVBoxLayout* Layout = PageLayout(Page);
        Layout->addLayout(Bars);
        Layout->addWidget(DBAdvGridCustomers, 1);
    }

    // 8: Global (never shown; its buttons have no action).
    PageLayout(Pager.Page(pgGlobal))->addStretch(1);

    // 11: Info Center.
    {
        QWidget* Page = Pager.Page(pgInfoCenter);
        // The Info Center has no tool bar: the picker and the edit share one row above the
        // messages grid.
        DateTimePicker1 = Named(new TDatePicker(Page), "DateTimePicker1");
        Edit1 = Named(new QLineEdit(Page), "Edit1");
        AdvStringGridMessages = ListGrid(Page, "AdvStringGridMessages", 4);
        auto* Head = new QHBoxLayout;
        Head->addWidget(DateTimePicker1);
        Head->addWidget(Edit1, 1);
        QVBoxLayout* Layout = PageLayout(Page);
        Layout->addLayout(Head);
        Layout->addWidget(AdvStringGridMessages, 1);
    }
}

void TFormMain::WirePageEvents() {
    // Both arguments are ignored. The pager's index at this call is what AdvOfficePager1Changing
    // stores as PreviousPage.
    AdvOfficePager1->OnChanging = [this](int, bool&) {
        AdvOfficePager1Changing(AdvOfficePager1->ActivePageIndex());
    };
    AdvOfficePager1->OnChange = [this] { AdvOfficePager1Change(); };
    // A month tab chosen by the user (the sheet's own changes of the tab run nothing).
    connect(TabControl1, &QTabBar::tabBarClicked, this, [this](int Index) {
        // Index is -1 when the click falls on no tab.
        if (Index < 0) return;
        TabControl1->setCurrentIndex(Index);
        TabControl1Change();
    });
}

// ---- The pager's switch --------------------------------------------------------------------

void TFormMain::AdvOfficePager1Changing(int FromPage) { PreviousPage = FromPage; }

// Without a CountTodaysMovements hook, nothing is counted.
void TFormMain::ShowTodayCounts() {
    if (MainWindowHooks.CountTodaysMovements) MainWindowHooks.CountTodaysMovements();
}

// Every switch first clears the sheet's status pictures, text, resize state and lock, whatever the
// pages are, and then the switch below sets up the page that was reached. The booking sheet and
// the layout view put their pictures back after the reset.
void TFormMain::AdvOfficePager1Change() {
    // The resize panel and Timer1 are stopped together, and only when the panel is showing.
    if (ResizeSheetPanel && !ResizeSheetPanel->isHidden()) {
        ResizeSheetPanel->hide();
        Timer1->Stop();
    }
    TStatusBar& Bar = *AdvOfficeStatusBar1;
    Bar.SetPanelDark(6, false);
    // An image index of -1 clears panels 6, 5 and 4.
    for (int Panel : {6, 5, 4}) Bar.SetPanelImage(Panel, -1);
    Bar.SetPanelText(2, QString());
    AdvStringGrid1->SetSelectionResizer(false);
    SheetLocked = true;
    AdvStringGrid1->SetRowSizing(false);
    ShowTodayCounts();
    // The customers' list is read again by the shared refresh only while its page is shown.
    if (DATAForm.Assigned())
        DATAForm->SetListShown(*DATAForm->SKNQueryCustomers,
                               AdvOfficePager1->ActivePageIndex() == pgCustomers);

    // Today is read once, so every case uses the same date even if midnight passes during the
    // refresh.
    const TDateTime Today = Date();
    switch (AdvOfficePager1->ActivePageIndex()) {
        case pgBookingSheet:
            Bar.SetPanelImage(6, LockedPicture);
            Bar.SetPanelImage(5, ZoomPicture);
            Bar.SetPanelImage(4, LegendPicture);
            break;
        case pgCalendarView: {
            int Year = 0, Month = 0, Day = 0;
            // Only the year is kept from the decoded date.
            DecodeDate(Today, Year, Month, Day);
            CalendarYear = Year;
            CalendarDate = Today;
            Label19->setText(QString::fromStdString(DateToStr(Today)));
            // This reset does not emit activated, so AdvComboBox3Select does not run; the
            // RefreshCalendar hook refreshes instead.
            AdvComboBox3->setCurrentIndex(0);  // "Show All"
            if (MainWindowHooks.RefreshCalendar) MainWindowHooks.RefreshCalendar();
            break;
        }
        case pgLayoutView:
            // The picker shows today before PlaceLayoutIcons and LayoutDayClick(0) run.
            PlannerDatePicker11->SetDate(Today);
            PlaceLayoutIcons();
            LayoutDayClick(0);
            Bar.SetPanelImage(6, LockedPicture);
            break;
        case pgArrivals:
            // The picker is set before the hook runs. The same holds for Departures and
            // Housekeeping below.
            PlannerDatePicker1->SetDate(Today);
            if (MainWindowHooks.ArrivalsDaySelect) MainWindowHooks.ArrivalsDaySelect();
            break;
        case pgDepartures:
            PlannerDatePicker2->SetDate(Today);
            if (MainWindowHooks.DeparturesDaySelect) MainWindowHooks.DeparturesDaySelect();
            break;
        case pgHousekeeping:
            PlannerDatePicker4->SetDate(Today);
            if (MainWindowHooks.HousekeepingDaySelect) MainWindowHooks.HousekeepingDaySelect();
            break;
        case pgCustomers:
            // The grid lists the guests from the first visit on (the data module comes after
            // the main window).
            if (!DBAdvGridCustomers->DataSource())
                DBAdvGridCustomers->SetDataSource(DATAForm->DataSourceCustomers);
            // Subtracting 1 leaves out the head row, so a grid of 41 rows reports 40.
            Bar.SetPanelText(2, Message(84) + QString::number(DBAdvGridCustomers->RowCount() - 1));
            break;
        case pgReports:
            // The reports page shows its buttons: the docked reports window closes.
            if (ReportsManager.Assigned() && ReportsManager->parentWidget() == ScrollBox3)
                ReportsManager->Close();
            break;
        default:
            break;
    }
}

// ---- The month tabs --------------------------------------------------------------------------

void TFormMain::TabControl1Change() {
    const int Tab = TabControl1->currentIndex();
    if (Tab == PrevYearTab) {
        PrevYearClick();
        return;
    }
    if (Tab == NextYearTab) {
        NextYearClick();
        return;
    }
    // Any other index is ignored.
    if (Tab < 1 || Tab > 12) return;
    // The column is FirstDayCol plus the days from 1 January. For tab 3 that difference is 59 in a
    // common year and 60 in a leap year, so March 1 sits at FirstDayCol + 59 or + 60.
    const int FirstOfMonth =
        FirstDayCol + static_cast<int>(EncodeDate(SheetYear, Tab, 1) - EncodeDate(SheetYear, 1, 1));
    TStringGrid& Grid = *AdvStringGrid1;
    // The trailing target is clamped to ColCount() - 1, so it never names a column past the grid.
    // The leading scroll runs last and settles the view with two days before the month's first day
    // on the left.
    Grid.ScrollToColumnTrailing(std::min(FirstOfMonth + 30, Grid.ColCount() - 1));
    Grid.ScrollToColumnLeading(FirstOfMonth - 2);
}
