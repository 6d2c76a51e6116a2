/*
 * Builds the reports window: a "View" tool bar of preview commands, a pager of eight filter pages
 * and the preview of the prepared report, stacked top to bottom. The constructor makes the tool
 * bar first, then the pager, then the preview, and only then lays them out, since the layout uses
 * widgets made in both helpers. FormCreate gives the pickers today's date and the year lists the
 * sheet's year, and FormShow hides the pager. The sort and filter lists only write the shared
 * ReportSortField and ReportFilter, while the Apply buttons, the No Range day and the Daily Room
 * Rates month call the re-runs of report_launch.h, which read them. Closing the window hands the
 * report back through ReleaseClosedReport.
 */
#include "app/backoffice/reports_manager.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/backoffice/report_launch.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/report_statements.h"
#include "platform/report_view/report_preview.h"
#include "platform/ui/controls.h"
#include "platform/ui/pagers.h"
#include "platform/ui/tool_icons.h"

namespace {

// Discards every key typed into a list, so it changes only by choosing an entry.
class TIgnoreKeys : public QObject {
public:
    using QObject::QObject;

protected:
    // Only key presses and shortcut overrides are checked; returning true swallows them before the
    // list sees them, and every other event, like the kept keys, goes on to the base filter, which
    // lets it through.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride) {
            const int Key = static_cast<QKeyEvent*>(Event)->key();
            // The keys that open the list stay, so a keyboard user can still choose.
            if (Key != Qt::Key_F4 && Key != Qt::Key_Space && Key != Qt::Key_Tab &&
                Key != Qt::Key_Backtab)
                return true;
        }
        return QObject::eventFilter(Watched, Event);
    }
};

// The key filter is optional: the month selection lists are made without it, so typing still moves
// them.
QComboBox* List(QWidget* Parent, const char* Name, TIgnoreKeys* IgnoreKeys = nullptr) {
    auto* Box = Named(new QComboBox(Parent), Name);
    Box->setEditable(false);
    if (IgnoreKeys) Box->installEventFilter(IgnoreKeys);
    return Box;
}

QGroupBox* Box(QWidget* Parent, const char* Name, const char* Caption) {
    return Named(new QGroupBox(QString::fromUtf8(Caption), Parent), Name);
}

// The label's name is "LabelFilter" followed by the parent's object name, so each page's label has
// a name of its own.
QLabel* FilterLabel(QWidget* Parent) {
    auto* Label = Named(new QLabel(QStringLiteral("FILTER"), Parent),
                        QStringLiteral("LabelFilter") + Parent->objectName());
    Label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return Label;
}

QPushButton* ApplyButton(QWidget* Parent, const char* Name) {
    return Named(new QPushButton(QStringLiteral("Apply Filter"), Parent), Name);
}

const char* const MonthItems[] = {"JAN   ", "FEB", "MAR", "APR", "MAI", "JUN",
                                  "JUL",    "AUG", "SEP", "OCT", "NOV", "DEC"};

// Adds the 17 years 2014 to 2030 as text; FormCreate appends the sheet's year when it lies outside
// them.
void AddYears(QComboBox* Box) {
    for (int Year = 2014; Year <= 2030; ++Year) Box->addItem(QString::number(Year));
}

}  // namespace

// CreateToolBar must run before the layout below, because the top row also takes AdvGlowButton8
// and BackToReportsButton, which it creates.
TReportsManager::TReportsManager()
    : TForm(ProgramWindowClass("TReportsManager"), "ReportsManager") {
    SetCaption(QStringLiteral("Quorvane Reports Manager"));
    // Docked, the window lies over the Reports page's buttons: it paints its own background.
    setAutoFillBackground(true);
    resize(1000, 700);
    CreateToolBar();
    CreatePager();
    frxPreview1 = Named(new TReportPreview(this), "frxPreview1");
    frxPreview1->SetThumbnailsVisible(true);

    auto* Top = new QHBoxLayout;
    Top->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the tool bar the width left over, so the two buttons stay at the right edge;
    // the preview's stretch below takes all spare height.
    Top->addWidget(AdvToolBar25, 1);
    Top->addWidget(BackToReportsButton, 0, Qt::AlignTop);
    Top->addWidget(AdvGlowButton8, 0, Qt::AlignTop);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addLayout(Top);
    Layout->addWidget(AdvOfficePager1);
    Layout->addWidget(frxPreview1, 1);
}

void TReportsManager::CreateToolBar() {
    AdvToolBar25 = Named(new TToolBarPanel(this), "AdvToolBar25");
    AdvToolBar25->SetCaption(QStringLiteral("View"));
    auto* Bar = new QHBoxLayout(AdvToolBar25->Content());
    Bar->setContentsMargins(2, 2, 2, 2);
    // One row per button: a pointer to the member that keeps the button and a pointer to its click
    // handler, so the single loop below both builds and wires all eight.
    struct TButtonDesign {
        QToolButton* TReportsManager::*Member;
        const char* Name;
        const char* Hint;
        TToolIcon Symbol;
        void (TReportsManager::*Click)();
    };
    const TButtonDesign Buttons[] = {
        {&TReportsManager::AdvGlowButton13, "AdvGlowButton13", "Zoom In", TToolIcon::ZoomIn,
         &TReportsManager::AdvGlowButton13Click},
        {&TReportsManager::AdvGlowButton14, "AdvGlowButton14", "Zoom Out", TToolIcon::ZoomOut,
         &TReportsManager::AdvGlowButton14Click},
        {&TReportsManager::AdvGlowButton2, "AdvGlowButton2", "Hand Tool", TToolIcon::Hand,
         &TReportsManager::AdvGlowButton2Click},
        {&TReportsManager::AdvGlowButton3, "AdvGlowButton3", "Zoom Tool", TToolIcon::Zoom,
         &TReportsManager::AdvGlowButton3Click},
        {&TReportsManager::AdvGlowButton4, "AdvGlowButton4", "Page Width", TToolIcon::PageWidth,
         &TReportsManager::AdvGlowButton4Click},
        {&TReportsManager::AdvGlowButton5, "AdvGlowButton5", "Whole Page", TToolIcon::WholePage,
         &TReportsManager::AdvGlowButton5Click},
        {&TReportsManager::AdvGlowButton1, "AdvGlowButton1", "Print", TToolIcon::Print,
         &TReportsManager::AdvGlowButton1Click},
        {&TReportsManager::AdvGlowButton7, "AdvGlowButton7", "Export", TToolIcon::Export,
         &TReportsManager::AdvGlowButton7Click},
    };
    for (const TButtonDesign& Design : Buttons) {
        auto* Button = Named(new QToolButton(AdvToolBar25->Content()), Design.Name);
        Button->setToolTip(QString::fromUtf8(Design.Hint));
        Button->setIcon(ToolIcon(Design.Symbol));
        Button->setIconSize(QSize(22, 22));
        Button->setAutoRaise(true);
        Button->setMinimumSize(32, 32);
        // Click is captured by value, so each button's lambda calls its own handler and not the
        // loop's last one.
        connect(Button, &QToolButton::clicked, this,
                [this, Click = Design.Click] { (this->*Click)(); });
        // Storing through the member pointer fills the header's button fields; without it they
        // would stay null.
        this->*Design.Member = Button;
        Bar->addWidget(Button);
    }
    Bar->addStretch(1);
    // The export button is built and connected but starts hidden.
    AdvGlowButton7->hide();
    // The dock and back buttons are children of the window, not of the tool bar, so the
    // constructor can place them beside it, aligned to the top.
    AdvGlowButton8 = Named(new QToolButton(this), "AdvGlowButton8");
    AdvGlowButton8->setToolTip(QStringLiteral("Dock / Undock to window"));
    AdvGlowButton8->setIcon(ToolIcon(TToolIcon::Dock));
    AdvGlowButton8->setAutoRaise(true);
    connect(AdvGlowButton8, &QToolButton::clicked, this, [this] { AdvGlowButton8Click(); });
    BackToReportsButton = Named(new QToolButton(this), "BackToReportsButton");
    BackToReportsButton->setText(QStringLiteral("Back to the reports"));
    BackToReportsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BackToReportsButton->setAutoRaise(true);
    BackToReportsButton->setMinimumHeight(32);
    // Back closes the window instead of hiding it, so FormClose runs and the shown report is let
    // go.
    connect(BackToReportsButton, &QToolButton::clicked, this, [this] { Close(); });
}

void TReportsManager::CreatePager() {
    // One filter object, owned by the window, serves every list it is given.
    auto* IgnoreKeys = new TIgnoreKeys(this);
    AdvOfficePager1 = Named(new TPager(this), "AdvOfficePager1");
    // The order must match TReportsPage: the blocks below fetch each page by its rp index, so
    // Customers must be 0 and month selection 7.
    const char* const Pages[][2] = {
        {"Customers", "Customers"},
        {"NoRange", "No Range"},
        {"DailyRoomRates", "Daily Room Rates"},
        {"Range", "Range"},
        {"ReservationMade", "Reservation Made On / By"},
        {"Financial", "Financial"},
        {"Year", "Year"},
        {"MonthSelection1", "MonthSelection1"},
    };
    for (const auto& [Name, Caption] : Pages)
        AdvOfficePager1->AddPage(QString::fromLatin1(Name), QString::fromUtf8(Caption));
    // Every page gets one row that begins with the bold FILTER label; the blocks append their
    // boxes and a final stretch.
    auto PageRow = [this](int Index) {
        QWidget* Page = AdvOfficePager1->Page(Index);
        auto* Row = new QHBoxLayout(Page);
        Row->setContentsMargins(4, 0, 4, 0);
        Row->addWidget(FilterLabel(Page));
        return Row;
    };
    // Pickers arrive as pointers to the member fields and are read when the box is built, so each
    // picker must exist before its DateBox call; an empty label, as on No Range, adds the picker
    // alone. A label is named after the group, e.g. "GroupBoxRangeFrom".
    auto DateBox = [](QWidget* Page, const char* Name, const char* Caption,
                      std::initializer_list<std::pair<const char*, TDatePicker**>> Pickers) {
        QGroupBox* Group = Box(Page, Name, Caption);
        auto* Row = new QHBoxLayout(Group);
        Row->setContentsMargins(4, 0, 4, 0);
        for (const auto& [Label, Picker] : Pickers) {
            if (*Label)
                Row->addWidget(Named(new QLabel(QString::fromUtf8(Label), Group),
                                     QString::fromLatin1(Name) + QString::fromUtf8(Label)));
            Row->addWidget(*Picker);
        }
        return Group;
    };
    // The picker starts as a child of its page; adding it to the group's layout then reparents it
    // to the group.
    auto NewPicker = [this](const char* Name, int Index) {
        auto* Picker = Named(new TDatePicker(AdvOfficePager1->Page(Index)), Name);
        return Picker;
    };

    // 0 Customers.
    {
        QHBoxLayout* Row = PageRow(rpCustomers);
        AdvGlowButton6 = Named(new QPushButton(QStringLiteral("Show Detailed Report"),
                                               AdvOfficePager1->Page(rpCustomers)),
                               "AdvGlowButton6");
        // Checkable, so the button stays down; AdvGlowButton6Click passes that state to
        // ShowDetailedInvoice.
        AdvGlowButton6->setCheckable(true);
        connect(AdvGlowButton6, &QPushButton::clicked, this, [this] { AdvGlowButton6Click(); });
        Row->addWidget(AdvGlowButton6);
        Row->addStretch(1);
    }
    // 1 No Range: choosing a day runs the report.
    {
        QHBoxLayout* Row = PageRow(rpNoRange);
        PlannerDatePicker3 = NewPicker("PlannerDatePicker3", rpNoRange);
        // The chosen date is dropped here; the handler runs RerunDayReport without arguments.
        PlannerDatePicker3->OnDaySelect = [this](TDateTime) { PlannerDatePicker3DaySelect(); };
        Row->addWidget(DateBox(AdvOfficePager1->Page(rpNoRange), "GroupBoxNoRange", "Select Date",
                               {{"", &PlannerDatePicker3}}));
        Row->addStretch(1);
    }
    // 2 Daily Room Rates: choosing a month runs the report.
    {
        QHBoxLayout* Row = PageRow(rpDailyRoomRates);
        QWidget* Page = AdvOfficePager1->Page(rpDailyRoomRates);
        QGroupBox* Group = Box(Page, "GroupBoxDailyRates", "Select Date");
        ComboBox1 = List(Group, "ComboBox1", IgnoreKeys);
        (new QHBoxLayout(Group))->addWidget(ComboBox1);
        // activated is emitted only when the user chooses an entry, not when code fills or sets
        // the list, so filling the months runs no report.
        connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
        Row->addWidget(Group);
        Row->addStretch(1);
    }
    // 3 Range.
    {
        QHBoxLayout* Row = PageRow(rpRange);
        QWidget* Page = AdvOfficePager1->Page(rpRange);
        PlannerDatePicker1 = NewPicker("PlannerDatePicker1", rpRange);
        PlannerDatePicker2 = NewPicker("PlannerDatePicker2", rpRange);
        Row->addWidget(DateBox(Page, "GroupBoxRange", "Date Range",
                               {{"From", &PlannerDatePicker1}, {"To", &PlannerDatePicker2}}));
        GroupBox2 = Box(Page, "GroupBox2", "Sort By");
        AdvComboBox2 = List(GroupBox2, "AdvComboBox2", IgnoreKeys);
        // The captions of kind 1 fill the list here; AdvComboBox2Change maps the chosen index
        // through SortColumns of the current ReportType.
        AdvComboBox2->addItems(SortCaptions(1));
        (new QHBoxLayout(GroupBox2))->addWidget(AdvComboBox2);
        connect(AdvComboBox2, &QComboBox::activated, this, [this] { AdvComboBox2Change(); });
        GroupBox3 = Box(Page, "GroupBox3", "Company");
        ComboBox2 = List(GroupBox3, "ComboBox2", IgnoreKeys);
        ComboBox2->setMinimumWidth(180);
        (new QHBoxLayout(GroupBox3))->addWidget(ComboBox2);
        // Choosing a company only sets ReportFilter; the report changes only when Apply Filter
        // runs the re-run.
        connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
        Button2 = ApplyButton(Page, "Button2");
        connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
        Row->addWidget(GroupBox2);
        Row->addWidget(GroupBox3);
        Row->addWidget(Button2);
        Row->addStretch(1);
    }
    // 4 Reservation Made On / By.
    {
        QHBoxLayout* Row = PageRow(rpReservationMade);
        QWidget* Page = AdvOfficePager1->Page(rpReservationMade);
        PlannerDatePicker4 = NewPicker("PlannerDatePicker4", rpReservationMade);
        PlannerDatePicker5 = NewPicker("PlannerDatePicker5", rpReservationMade);
        Row->addWidget(DateBox(Page, "GroupBoxReservationMade", "Reservation Made",
                               {{"From", &PlannerDatePicker4}, {"To", &PlannerDatePicker5}}));
        QGroupBox* Users = Box(Page, "GroupBoxUser", "User");
        AdvComboBox1 = List(Users, "AdvComboBox1", IgnoreKeys);
        AdvComboBox1->setMinimumWidth(150);
        (new QHBoxLayout(Users))->addWidget(AdvComboBox1);
        connect(AdvComboBox1, &QComboBox::activated, this, [this] { AdvComboBox1Change(); });
        Button1 = ApplyButton(Page, "Button1");
        connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
        Row->addWidget(Users);
        Row->addWidget(Button1);
        Row->addStretch(1);
    }
    // 5 Financial.
    {
        QHBoxLayout* Row = PageRow(rpFinancial);
        QWidget* Page = AdvOfficePager1->Page(rpFinancial);
        PlannerDatePicker6 = NewPicker("PlannerDatePicker6", rpFinancial);
        PlannerDatePicker7 = NewPicker("PlannerDatePicker7", rpFinancial);
        Row->addWidget(DateBox(Page, "GroupBoxFinancial", "Select Date",
                               {{"From", &PlannerDatePicker6}, {"To", &PlannerDatePicker7}}));
        Button3 = ApplyButton(Page, "Button3");
        connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
        Row->addWidget(Button3);
        Row->addStretch(1);
    }
    // 6 Year.
    {
        QHBoxLayout* Row = PageRow(rpYear);
        QWidget* Page = AdvOfficePager1->Page(rpYear);
        QGroupBox* Group = Box(Page, "GroupBoxYear", "Select Year");
        ComboBox3 = List(Group, "ComboBox3", IgnoreKeys);
        AddYears(ComboBox3);
        (new QHBoxLayout(Group))->addWidget(ComboBox3);
        Button4 = ApplyButton(Page, "Button4");
        connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
        Row->addWidget(Group);
        Row->addWidget(Button4);
        Row->addStretch(1);
    }
    // 7 Month selection.
    {
        QHBoxLayout* Row = PageRow(rpMonthSelection);
        QWidget* Page = AdvOfficePager1->Page(rpMonthSelection);
        QGroupBox* Group = Box(Page, "GroupBoxMonths", "Select Months");
        // Both month lists and the year list below are made without the key filter.
        ComboBox5 = List(Group, "ComboBox5");
        ComboBox6 = List(Group, "ComboBox6");
        for (const char* Month : MonthItems) {
            ComboBox5->addItem(QString::fromLatin1(Month));
            ComboBox6->addItem(QString::fromLatin1(Month));
        }
        ComboBox4 = List(Group, "ComboBox4");
        AddYears(ComboBox4);
        auto* Months = new QHBoxLayout(Group);
        for (const auto& [Label, List] : {std::pair{"From", ComboBox5}, std::pair{"To", ComboBox6},
                                          std::pair{"Year", ComboBox4}}) {
            Months->addWidget(Named(new QLabel(QString::fromLatin1(Label), Group),
                                    QStringLiteral("GroupBoxMonths") + QString::fromLatin1(Label)));
            Months->addWidget(List);
        }
        Months->addWidget(ComboBox4);
        Button5 = ApplyButton(Page, "Button5");
        connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
        Row->addWidget(Group);
        Row->addWidget(Button5);
        Row->addStretch(1);
    }
}

void TReportsManager::FormCreate() {
    // Only the six range pickers start on today; the No Range picker keeps its own date.
    const TDateTime Today = Date();
    for (TDatePicker* Picker : {PlannerDatePicker1, PlannerDatePicker2, PlannerDatePicker4,
                                PlannerDatePicker5, PlannerDatePicker6, PlannerDatePicker7})
        Picker->SetDate(Today);
    // The year boxes show the sheet's year as their text, also one outside their items.
    for (QComboBox* Year : {ComboBox3, ComboBox4}) {
        const QString Text = QString::number(SheetYear);
        const int Index = Year->findText(Text);
        if (Index < 0) Year->addItem(Text);
        Year->setCurrentIndex(Year->findText(Text));
    }
}

void TReportsManager::FormShow() {
    // The tab strip has zero height, so pages change only from code, and the pager starts hidden
    // at every show.
    AdvOfficePager1->setFixedHeight(60);
    AdvOfficePager1->SetTabHeight(0);
    AdvOfficePager1->hide();
}

void TReportsManager::FormClose(TCloseAction&) { ReleaseClosedReport(); }

void TReportsManager::AdvGlowButton13Click() { frxPreview1->ZoomIn(); }
void TReportsManager::AdvGlowButton14Click() { frxPreview1->ZoomOut(); }
void TReportsManager::AdvGlowButton2Click() { frxPreview1->SetTool(TPreviewTool::ptHand); }
void TReportsManager::AdvGlowButton3Click() { frxPreview1->SetTool(TPreviewTool::ptZoom); }
void TReportsManager::AdvGlowButton4Click() {
    frxPreview1->SetZoomMode(TPreviewZoomMode::zmPageWidth);
}
void TReportsManager::AdvGlowButton5Click() {
    frxPreview1->SetZoomMode(TPreviewZoomMode::zmWholePage);
}
void TReportsManager::AdvGlowButton1Click() { frxPreview1->Print(); }

// The pager's visibility is read before hide() and restored after showMaximized(), because showing
// the window again runs FormShow, which would hide the filter page.
void TReportsManager::AdvGlowButton8Click() {
    // The report shown keeps its filter page: showing the window again is no new report.
    const bool PagerShown = !AdvOfficePager1->isHidden();
    hide();
    // Without a parent the window leaves the Reports page and becomes a top-level window, so
    // Docked() turns false; setParent hides a widget, hence the explicit show after it.
    setParent(nullptr, Qt::Window);
    SetBorderStyle(TFormBorderStyle::bsSizeable);
    AdvGlowButton8->hide();
    BackToReportsButton->hide();
    showMaximized();
    AdvOfficePager1->setVisible(PagerShown);
}

bool TReportsManager::Docked() const { return parentWidget() != nullptr; }

void TReportsManager::FormMouseWheel(int WheelDelta) { frxPreview1->MouseWheelScroll(WheelDelta); }

// The index must fall inside the kind's columns: with three columns, an index of 4, or -1 for an
// empty list, leaves ReportSortField as it was.
void TReportsManager::AdvComboBox2Change() {
    const QStringList Columns = SortColumns(ReportType);
    const int Index = AdvComboBox2->currentIndex();
    if (Index >= 0 && Index < Columns.size()) ReportSortField = Columns[Index];
}

// Entry 0 ("_ALL"), no entry, or a kind without a filter clause all leave ReportFilter empty;
// otherwise the chosen text becomes the value bound to ":Filter".
void TReportsManager::ComboBox2Change() {
    ReportFilter.Clear();
    const int Index = ComboBox2->currentIndex();
    if (Index <= 0) return;
    const char* Clause = ReportFilterClause(ReportType);
    if (!Clause) return;
    ReportFilter.Clause = QString::fromLatin1(Clause);
    ReportFilter.Value = ComboBox2->currentText();
}

// The user filter takes the reservations-made clause whatever ReportType is; entry 0 empties the
// filter.
void TReportsManager::AdvComboBox1Change() {
    ReportFilter.Clear();
    const int Index = AdvComboBox1->currentIndex();
    if (Index <= 0) return;
    ReportFilter.Clause = QString::fromLatin1(ReservationsMadeFilterClause());
    ReportFilter.Value = AdvComboBox1->currentText();
}

void TReportsManager::Button1Click() { RerunReservationMadeReport(); }
void TReportsManager::Button2Click() { RerunRangeReport(); }
void TReportsManager::Button3Click() { RerunFinancialReport(); }
void TReportsManager::Button4Click() { RerunYearReport(); }
void TReportsManager::Button5Click() { RerunMonthSelectionReport(); }
void TReportsManager::PlannerDatePicker3DaySelect() { RerunDayReport(); }
void TReportsManager::ComboBox1Change() { RerunDailyRoomRates(); }
// With no invoice hook set, the toggle's state is not used and the customers report is run again.
void TReportsManager::AdvGlowButton6Click() {
    if (ShowDetailedInvoice)
        ShowDetailedInvoice(AdvGlowButton6->isChecked());
    else
        RerunCustomers();
}
void TReportsManager::AdvGlowButton7Click() { ExportXeniosZeus(); }
