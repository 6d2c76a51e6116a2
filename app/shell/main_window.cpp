// The main window's parts: the pager with its pages, the main tool bar, the booking sheet's
// page, the login page and the status bar.

#include "app/shell/main_window.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/shell/single_instance.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/pagers.h"
#include "platform/ui/resources.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tool_icons.h"

namespace {

// One pager page: its object name and its tab caption. CreatePager adds the pages in array order,
// so an entry's index is its page number.
struct TPageDesign {
    const char* Name;
    const char* Caption;
};

// The pages in the order of TMainPage.
const TPageDesign PageDesigns[] = {
    {"PageHome", "Home"},
    {"PageBookingSheet", "Booking Sheet"},
    {"PageCalendarView", "Calender View"},
    {"PageLayoutView", "Layout View"},
    {"PageArrivals", "Arrivals"},
    {"PageDepartures", "Departures"},
    {"PageHousekeeping", "Housekeeping"},
    {"PageCustomers", "Customers"},
    {"PageGlobal", "Global"},
    {"PageReports", "Reports"},
    {"PageIn", "In"},
    {"PageInfoCenter", "Info Center"},
};

// The login page's banner at whatever size the page gives it, without scaling the picture
// (which blurs it): the picture sits at the bottom left at its own size, its last column
// stretches to the right and its top row upwards, both plain colours that stretch sharply.
class TBannerLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Example: a 300x100 picture in a 500x250 label gives Top = 150. The picture fills
    // (0,150)-(300,250), and its column 299 stretches across x 300 to 500. Its row 0 stretches up
    // over y 0 to 150, and pixel (299,0) fills the top right corner. In a label lower than the
    // picture, Top is negative: the picture stays bottom-aligned and its top is cut off.
    void resizeEvent(QResizeEvent* Event) override {
        QLabel::resizeEvent(Event);
        const QPixmap Banner = NamedPicture(QStringLiteral("LoginBanner"));
        // With no picture or no area, the label keeps whatever pixmap it had.
        if (Banner.isNull() || width() <= 0 || height() <= 0) return;
        QPixmap Shown(size());
        Shown.fill(Qt::transparent);
        QPainter Painter(&Shown);
        const int BW = Banner.width(), BH = Banner.height();
        const int Top = height() - BH;
        Painter.drawPixmap(QRect(0, Top, BW, BH), Banner);
        if (width() > BW)
            Painter.drawPixmap(QRect(BW, Top, width() - BW, BH), Banner, QRect(BW - 1, 0, 1, BH));
        if (Top > 0) {
            Painter.drawPixmap(QRect(0, 0, BW, Top), Banner, QRect(0, 0, BW, 1));
            if (width() > BW)
                Painter.drawPixmap(QRect(BW, 0, width() - BW, Top), Banner, QRect(BW - 1, 0, 1, 1));
        }
        // The painter must finish with Shown before the pixmap is handed to the label.
        Painter.end();
        setPixmap(Shown);
    }
};

}  // namespace

// The exception handler captures this; the destructor removes it, so no error reaches a destroyed
// window.
TFormMain::TFormMain() : TForm(ProgramWindowClass("TFormMain"), "FormMain") {
    if (TQuorvaneApplication* Application = TQuorvaneApplication::Instance())
        Application->SetExceptionHandler(
            [this](const std::exception& Error) { ApplicationEvents1Exception(Error); });
    // The program's other windows open centred on this one.
    SetMainWindow(this);

    // CreatePager must run before CreateSheetPage and CreateLoginPage, which take their pages from
    // AdvOfficePager1. The tool bar, pager and status bar must all exist before the layout below
    // adds them.
    CreateToolBar();
    CreatePager();
    CreateSheetPage();
    CreateLoginPage();
    CreateStatusBar();
    CreateSheetInteraction();
    CreateReportsPage();
    CreateReservationCommands();
    CreateCheckInOutCommands();
    CreateRoomCommands();
    CreateGuestCommands();
    CreateInvoiceTransferCommands();
    CreateViewPages();
    // The pages' period and "Availability" (the price check).
    CreateAvailabilityCommands();
    CreateMainMenus();
    WireCustomersPage();
    WireInfoCenter();

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addWidget(MainToolBarPager);
    Layout->addWidget(AdvOfficePager1, 1);
    Layout->addWidget(AdvOfficeStatusBar1);

    // Nobody is signed in yet: only the login page, until ShowMainPages.
    for (int Page = 0; Page < AdvOfficePager1->PageCount(); ++Page)
        AdvOfficePager1->SetTabVisible(Page, false);
    // pgIn is the login page. With every tab hidden and a tab height of 0, it shows without any
    // tab row.
    AdvOfficePager1->SetActivePageIndex(pgIn);
    WirePageEvents();
    AdvOfficePager1->SetTabHeight(0);
    // The tool bar and status bar stay hidden until the working pages are shown.
    MainToolBarPager->hide();
    AdvOfficeStatusBar1->hide();
    resize(1200, 700);
    // Set last, once the window is complete. The destructor clears it only if it still points
    // here, so a newer main window is not unset.
    MainWindowHost = this;
}

TFormMain::~TFormMain() {
    if (MainWindowHost == this) MainWindowHost = nullptr;
    // An empty function removes the handler.
    if (TQuorvaneApplication* Application = TQuorvaneApplication::Instance())
        Application->SetExceptionHandler({});
}

// Builds the top tool bar: the Action button with its Sign Out and Exit menu on the left, and the
// version label pushed to the right by a stretch; ShowVersion fills the label's text.
void TFormMain::CreateToolBar() {
    MainToolBarPager = Named(new TToolBarPanel(this), "MainToolBarPager");
    MainToolBarPager->SetCaption(QStringLiteral("Quorvane | HOTEL"));
    auto* Bar = new QHBoxLayout(MainToolBarPager->Content());
    Bar->setContentsMargins(4, 2, 4, 2);
    ActionButton = Named(new QToolButton(MainToolBarPager->Content()), "ActionButton");
    ActionButton->setText(QStringLiteral("Action"));
    ActionButton->setIcon(NamedPicture(QStringLiteral("MenuQV")));
    ActionButton->setIconSize(QSize(32, 32));
    ActionButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // InstantPopup makes a click on Action open its menu at once.
    ActionButton->setPopupMode(QToolButton::InstantPopup);
    // The menu is parented to the button, so it is deleted with it.
    AdvPopupMenu1 = Named(new QMenu(ActionButton), "AdvPopupMenu1");
    SignOut1 = Named(AdvPopupMenu1->addAction(QStringLiteral("Sign Out")), "SignOut1");
    Exit1 = Named(AdvPopupMenu1->addAction(QStringLiteral("Exit")), "Exit1");
    ActionButton->setMenu(AdvPopupMenu1);
    connect(SignOut1, &QAction::triggered, this, [this] { SignOut1Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    VersionLabel1 = Named(new QLabel(MainToolBarPager->Content()), "VersionLabel1");
    Bar->addWidget(ActionButton);
    Bar->addStretch(1);
    Bar->addWidget(VersionLabel1);
}

// Each page gets its object name and caption from PageDesigns as Latin-1 text.
void TFormMain::CreatePager() {
    AdvOfficePager1 = Named(new TPager(this), "AdvOfficePager1");
    for (const TPageDesign& Design : PageDesigns)
        AdvOfficePager1->AddPage(QString::fromLatin1(Design.Name),
                                 QString::fromLatin1(Design.Caption));
}

// Booking sheet page: the tool bar on top; the grid with the legend panel at its right; the month
// tabs and the two zoom bars below.
void TFormMain::CreateSheetPage() {
    QWidget* Page = AdvOfficePager1->Page(pgBookingSheet);

    SheetToolBarPager = Named(new TToolBarPanel(Page), "SheetToolBarPager");
    SheetToolBarPager->SetCaption(QStringLiteral("Booking Sheet"));
    new QHBoxLayout(SheetToolBarPager->Content());

    AdvStringGrid1 = Named(new TStringGrid(Page), "AdvStringGrid1");
    // Three fixed columns and three fixed rows; with one more row the count is 4.
    AdvStringGrid1->SetFixedCols(3);
    AdvStringGrid1->SetFixedRows(3);
    AdvStringGrid1->SetRowCount(4);  // the design's one room row
    AdvStringGrid1->SetDefaultColWidth(40);
    AdvStringGrid1->SetDefaultRowHeight(30);
    AdvStringGrid1->SetDefaultAlignment(THAlign::Center, TVAlign::Center);
    AdvStringGrid1->SetGridLines(true, true);
    AdvStringGrid1->SetRangeSelect(true);
    // Both callbacks capture this and forward every cell to the window's own handlers.
    AdvStringGrid1->OnDrawCell = [this](QPainter& Canvas, int Col, int Row, const QRect& R) {
        AdvStringGrid1DrawCell(Canvas, Col, Row, R);
    };
    AdvStringGrid1->OnGetAlignment = [this](int Col, int Row, THAlign& H, TVAlign& V) {
        AdvStringGrid1GetAlignment(Col, Row, H, V);
    };

    legendPanel = Named(new QFrame(Page), "legendPanel");
    legendPanel->setFrameShape(QFrame::StyledPanel);
    // The legend keeps a fixed 170-pixel width, and the grid (stretch 1) takes the rest of the
    // row.
    legendPanel->setFixedWidth(170);
    LegendDockButton = Named(new QToolButton(legendPanel), "LegendDockButton");
    LegendDockButton->setToolTip(QStringLiteral("Dock / Undock to window"));
    LegendDockButton->setAutoRaise(true);
    LegendDockButton->setIcon(ToolIcon(TToolIcon::Dock));
    LegendList = Named(new TColorListBox(legendPanel), "LegendList");
    auto* LegendLayout = new QVBoxLayout(legendPanel);
    LegendLayout->setContentsMargins(2, 2, 2, 2);
    LegendLayout->addWidget(LegendDockButton, 0, Qt::AlignRight);
    LegendLayout->addWidget(LegendList, 1);

    TabControl1 = Named(new QTabBar(Page), "TabControl1");
    // The tabs point down under the sheet and keep their own size instead of spreading over the
    // bar; the style sheet makes each tab 60 pixels wide.
    TabControl1->setShape(QTabBar::RoundedSouth);
    TabControl1->setExpanding(false);
    TabControl1->setStyleSheet(
        "QTabBar::tab { width: 60px; padding-left: 0px; padding-right: 0px; }");
    // The month tabs keep their row however little room the sheet leaves.
    TabControl1->setMinimumHeight(26);

    // Both bars start at 0 within their ranges; AdvTrackBar1Change and AdvTrackBar2Change read
    // them to size the sheet.
    AdvTrackBar1 = Named(new TTrackBar(Qt::Horizontal, Page), "AdvTrackBar1");
    AdvTrackBar1->SetRange(-6, 20);
    AdvTrackBar1->SetPosition(0);
    AdvTrackBar2 = Named(new TTrackBar(Qt::Horizontal, Page), "AdvTrackBar2");
    AdvTrackBar2->SetRange(-21, 35);
    AdvTrackBar2->SetPosition(0);

    // These checkable actions are owned by the window rather than by a menu, so
    // CalculateSheetOccLevels can tick them whichever menu shows them.
    ShowOccupancyLevels = Named(new QAction("Show Occupancy levels", this), "ShowOccupancyLevels");
    ShowOccupancyLevels->setCheckable(true);
    ShowAvailableRooms = Named(new QAction("Show Available Rooms", this), "ShowAvailableRooms");
    ShowAvailableRooms->setCheckable(true);

    auto* Middle = new QHBoxLayout;
    Middle->addWidget(AdvStringGrid1, 1);
    Middle->addWidget(legendPanel);
    auto* Bottom = new QHBoxLayout;
    Bottom->addWidget(TabControl1, 1);
    Bottom->addWidget(AdvTrackBar1);
    Bottom->addWidget(AdvTrackBar2);
    auto* Layout = new QVBoxLayout(Page);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(SheetToolBarPager);
    Layout->addLayout(Middle, 1);
    Layout->addLayout(Bottom);
}

// Login page: the banner behind, and Panel2 holding the logo, user list, password, buttons, error
// label and version label. They are placed by coordinates rather than a layout; LayoutLoginPage
// lays the page out for the window size.
void TFormMain::CreateLoginPage() {
    QWidget* Page = AdvOfficePager1->Page(pgIn);
    Image2 = Named(new TBannerLabel(Page), "Image2");
    Image2->setPixmap(NamedPicture(QStringLiteral("LoginBanner")));
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Panel2 = Named(new QFrame(Page), "Panel2");
    Panel2->setFrameShape(QFrame::NoFrame);
    Panel2->resize(Panel2->width(), 230);
    Image1 = Named(new QLabel(Panel2), "Image1");
    Image1->setPixmap(NamedPicture(QStringLiteral("LoginLogo")));
    Image1->resize(128, 128);
    Image1->move(0, 20);
    Label6 = Named(new QLabel(QStringLiteral("User"), Panel2), "Label6");
    Label6->adjustSize();
    AdvComboBox1 = Named(new QComboBox(Panel2), "AdvComboBox1");
    // The user name can be typed, and NoInsert keeps typed names out of the list.
    AdvComboBox1->setEditable(true);
    AdvComboBox1->setInsertPolicy(QComboBox::NoInsert);
    AdvComboBox1->setGeometry(0, 30, 200, 26);
    LabeledEdit2 = Named(new QLineEdit(Panel2), "LabeledEdit2");
    LabeledEdit2->setEchoMode(QLineEdit::Password);
    LabeledEdit2->setPlaceholderText(QStringLiteral("Password"));
    LabeledEdit2->setGeometry(0, 70, 200, 26);
    AdvGlowButton3 = Named(new QPushButton(QStringLiteral("Login"), Panel2), "AdvGlowButton3");
    AdvGlowButton3->setGeometry(0, 110, 100, 30);
    AdvGlowButton4 = Named(new QPushButton(QStringLiteral("Exit"), Panel2), "AdvGlowButton4");
    AdvGlowButton4->setGeometry(0, 110, 100, 30);
    // Stays hidden until a sign-in fails.
    Label11 = Named(new QLabel(QStringLiteral("Wrong Password!"), Panel2), "Label11");
    Label11->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Label11->adjustSize();
    Label11->move(0, 150);
    Label11->hide();
    VersionLabel2 = Named(new QLabel(Panel2), "VersionLabel2");
    VersionLabel2->move(0, 200);
    connect(AdvGlowButton3, &QPushButton::clicked, this, [this] { AdvGlowButton3Click(); });
    connect(AdvGlowButton4, &QPushButton::clicked, this, [this] { AdvGlowButton4Click(); });
    // Enter in the password box runs the same login handler as the button.
    connect(LabeledEdit2, &QLineEdit::returnPressed, this, [this] { AdvGlowButton3Click(); });
}

// Seven panels result: 0 date, 1 time, 2 and 3 text, 4 to 6 pictures. The loop variable only
// counts, running over the indices 4 to 6 that those panels take.
void TFormMain::CreateStatusBar() {
    AdvOfficeStatusBar1 = Named(new TStatusBar(this), "AdvOfficeStatusBar1");
    AdvOfficeStatusBar1->setFixedHeight(26);
    AdvOfficeStatusBar1->AddPanel({TStatusPanelStyle::psDate, QString(), 120});
    AdvOfficeStatusBar1->AddPanel({TStatusPanelStyle::psTime, QString(), 120});
    AdvOfficeStatusBar1->AddPanel({TStatusPanelStyle::psText, QString(), 400});
    AdvOfficeStatusBar1->AddPanel({TStatusPanelStyle::psText, QString(), 200});
    for (int Panel = 4; Panel <= 6; ++Panel)
        AdvOfficeStatusBar1->AddPanel({TStatusPanelStyle::psImage, QString(), 50});
}

// Counts each request for BringToFrontRequests, restores a minimized window before raising it,
// then asks for keyboard focus.
void TFormMain::BringToFront() {
    ++FBringToFrontRequests;
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}
