// The main window's menus and the commands that are not about stays: help, the "Action" menu,
// settings, the occupancy row's menu, the guests of the Customers page (deleting one with its
// stays in one transaction), and the print, export and day buttons of the view pages.
// Every guarded command asks its right each time; every statement binds its guest code and
// its date.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QToolButton>
#include <cmath>

#include "app/backoffice/program_resources.h"
#include "app/backoffice/user_rights.h"
#include "app/frontdesk/available_rooms.h"
#include "app/frontdesk/room_price_list.h"
#include "app/frontdesk/single_guest_card.h"
#include "app/hotel/data_module.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/stay_commands.h"
#include "app/shell/arrivals_departures.h"
#include "app/shell/log_window.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/report_view/report_preview.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid_output.h"
#include "platform/ui/help_viewer.h"
#include "platform/ui/pagers.h"
#include "platform/ui/resources.h"
#include "platform/ui/translation.h"

namespace {

// Message keys of the main window.
constexpr int MsgBlockedGuest = 19;
constexpr int MsgCustomersList = 20;
constexpr int MsgNothingToPrint = 21;
constexpr int MsgNothingToExport = 22;
constexpr int MsgDeleteCaution = 24;
constexpr int MsgDeleteTip = 25;
constexpr int MsgDeleteGuest = 26;
constexpr int MsgArrivalReport = 30;
constexpr int MsgDeparturesList = 32;
constexpr int MsgDeparturesReport = 34;
constexpr int MsgDatabaseManager = 83;
constexpr int MsgGroupHead = 1480;
constexpr int MsgNoRoomTypes = 1481;
constexpr int MsgCustomerList = 1482;
constexpr int MsgPrintSheetCaption = 1483;
constexpr int MsgArrivalsList = 1484;
constexpr int MsgInvoicedGuest = 1496;
constexpr int MsgStaysDeletedWithGuest = 1573;

// Filters take the "Name|*.ext" form handed to DialogService's SaveFile.
const QString ExcelFilter = QStringLiteral("Excel|*.xlsx");
const QString HtmlFilter = QStringLiteral("HTML|*.html");

// The object name lets ShowSettingsItem find the action again with findChild.
QAction* NamedItem(QMenu* Menu, const char* Name, const QString& Caption) {
    QAction* Action = Menu->addAction(Caption);
    Action->setObjectName(QString::fromLatin1(Name));
    return Action;
}

// The button is parented to Bar but only placed in its row later, in CreateMainMenus.
QToolButton* MenuButton(QWidget* Parent, const char* Name, const char* Caption, QMenu* Menu) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setText(QString::fromUtf8(Caption));
    Button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // InstantPopup opens the menu on a plain click, with no separate arrow to press.
    Button->setPopupMode(QToolButton::InstantPopup);
    Button->setMenu(Menu);
    return Button;
}

// Shows one picture while the mouse is over a button and another otherwise.
class THoverPicture : public QObject {
public:
    // The filter is parented to the button, so it is deleted with it and needs no owner elsewhere.
    THoverPicture(QToolButton* Button, QString Normal, QString Hover)
        : QObject(Button), FNormal(std::move(Normal)), FHover(std::move(Hover)) {
        Button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // Only Enter and Leave swap the icon; the cast holds because the filter is only installed
        // on a QToolButton.
        if (Event->type() == QEvent::Enter || Event->type() == QEvent::Leave)
            static_cast<QToolButton*>(Watched)->setIcon(
                NamedPicture(Event->type() == QEvent::Enter ? FHover : FNormal));
        // The base filter's result is returned so the events still reach the button.
        return QObject::eventFilter(Watched, Event);
    }

private:
    QString FNormal;
    QString FHover;
};

QString FieldText(TDataSet& Data, const char* Name) {
    return Q(Data.FieldByName(Name)->AsString());
}

// A date as the pages show it ("dd/mm/yyyy"), and as a file or job name wants it.
QString DayText(TDateTime Day) { return Q(DateToStr(Day)); }
// Slashes become dashes, dd/mm/yyyy turning into dd-mm-yyyy, since a file name cannot hold a
// slash.
QString DashedDayText(TDateTime Day) { return DayText(Day).replace('/', '-'); }

// The grid saved as an Excel file under a name the user chooses from Proposed; a grid without
// rows (HasRows false) tells the user there is nothing to export.
void ExportGrid(const TFormMain& Main, TStringGrid& Grid, bool HasRows, const QString& Proposed) {
    if (!HasRows) {
        ShowMessage(Main.Message(MsgNothingToExport));
        return;
    }
    // An empty optional means the dialog was cancelled and nothing is written.
    const std::optional<QString> File =
        DialogService().SaveFile(QStringLiteral("Export"), ExcelFilter, Proposed);
    if (File) GridSaveToXLS(Grid, *File);
}

// The grid printed after the print dialog; a grid without rows (HasRows false) tells the user
// there is nothing to print.
void PrintGrid(const TFormMain& Main, TStringGrid& Grid, bool HasRows, const QString& Title,
               const QString& JobName) {
    // With no rows the user is told there is nothing to print and no printer dialog opens.
    if (!HasRows) {
        ShowMessage(Main.Message(MsgNothingToPrint));
        return;
    }
    QPrinter Printer;
    // Cancelling the print dialog prints nothing and shows no message.
    if (!DialogService().PrintDialog(Printer)) return;
    GridPrint(Grid, Printer, Title, JobName);
}

// Hides a grid column for one scope.
class THiddenColumn {
public:
    // The column is hidden on construction and shown again in the destructor, also when printing
    // throws; copying is deleted so it is unhidden only once.
    THiddenColumn(TStringGrid& Grid, int Col) : FGrid(Grid), FCol(Col) { FGrid.HideColumn(FCol); }
    ~THiddenColumn() { FGrid.UnHideColumn(FCol); }
    THiddenColumn(const THiddenColumn&) = delete;
    THiddenColumn& operator=(const THiddenColumn&) = delete;

private:
    TStringGrid& FGrid;
    int FCol;
};

bool HasGuests() {
    TSKNQuery& Customers = *DATAForm->SKNQueryCustomers;
    // A closed query counts as no guests, as an open one without rows does.
    return Customers.Active() && !Customers.IsEmpty();
}

}  // namespace

void TFormMain::CreateMainMenus() {
    // Every connection uses this as its context, so it ends when the window goes.
    QWidget* Bar = MainToolBarPager->Content();

    PopupMenuHELP = new QMenu(this);
    PopupMenuHELP->setObjectName("PopupMenuHELP");
    connect(NamedItem(PopupMenuHELP, "HelpCenter1", "Help Center"), &QAction::triggered, this,
            [this] { HelpCenter1Click(); });
    connect(NamedItem(PopupMenuHELP, "AuditLog1", "Audit Log"), &QAction::triggered, this,
            [this] { AuditLog1Click(); });
    PopupMenuHELP->addSeparator();
    connect(NamedItem(PopupMenuHELP, "AboutQuorvane1", QStringLiteral("About Quorvane® Hotel")),
            &QAction::triggered, this, [this] { AboutQuorvane1Click(); });
    HelpButton = MenuButton(Bar, "HelpButton", "Help", PopupMenuHELP);

    // The support menu's items (home page, e-mail and live chat) are not offered: its button
    // stays hidden while the menu has nothing to show.
    PopupMenuSUPPORT = new QMenu(this);
    PopupMenuSUPPORT->setObjectName("PopupMenuSUPPORT");
    SupportButton = MenuButton(Bar, "SupportButton", "Support", PopupMenuSUPPORT);
    // isEmpty is true for a menu with no actions, so the button stays hidden.
    SupportButton->setVisible(!PopupMenuSUPPORT->isEmpty());

    DatabaseManager1 = new QAction(QStringLiteral("Database Manager"), AdvPopupMenu1);
    DatabaseManager1->setObjectName("DatabaseManager1");
    // Both go in front of SignOut1, giving Database Manager, a separator, then Sign Out.
    AdvPopupMenu1->insertAction(SignOut1, DatabaseManager1);
    AdvPopupMenu1->insertSeparator(SignOut1);
    connect(DatabaseManager1, &QAction::triggered, this, [this] { DatabaseManager1Click(); });
    // The hover filter is owned by ActionButton; no pointer to it is kept.
    new THoverPicture(ActionButton, QStringLiteral("MenuQV"), QStringLiteral("MenuQV_hover"));

    PopupMenuSettings = new QMenu(this);
    PopupMenuSettings->setObjectName("PopupMenuSettings");
    // Each row names an action, its caption with '&' before the shortcut letter, and its handler;
    // a row of nulls becomes a separator.
    struct TSettingsItem {
        const char* Name;
        const char* Caption;
        void (TFormMain::*Click)();
    };
    const TSettingsItem SettingsItems[] = {
        {"General1", "&General", &TFormMain::General1Click},
        {"UsersandSecurity1", "&Users and Security", &TFormMain::UsersandSecurity1Click},
        {"TaxesandExtraTaxes1", "&Taxes and Extra Taxes", &TFormMain::TaxesandExtraTaxes1Click},
        {nullptr, nullptr, nullptr},
        {"RoomTypes1", "Room T&ypes", &TFormMain::RoomTypes1Click},
        {"Rooms1", "&Rooms", &TFormMain::Rooms1Click},
        {"RoomRates1", "Room R&ates", &TFormMain::RoomRates1Click},
        {"RoomExtraSales1", "Room &Extra Sales", &TFormMain::RoomExtraSales1Click},
        {"RoomPackages1", "Room &Packages", &TFormMain::RoomPackages1Click},
        {nullptr, nullptr, nullptr},
        {"TravelAgents1", "Travel A&gents", &TFormMain::TravelAgents1Click},
        {"PaymentTypes1", "Pay&ment Types", &TFormMain::PaymentTypes1Click},
        {"GuaranteeTypes1", "G&uarantee Types", &TFormMain::GuaranteeTypes1Click},
        {"HouseKeepingTypes1", "&House Keeping Types", &TFormMain::HouseKeepingTypes1Click},
        {"EmailandLetters1", "E&mail and Letters", &TFormMain::EmailandLetters1Click},
    };
    for (const TSettingsItem& Item : SettingsItems) {
        if (!Item.Name) {
            PopupMenuSettings->addSeparator();
            continue;
        }
        // The member pointer is copied so the lambda holds it by value, not a reference to the
        // loop variable.
        const auto Click = Item.Click;
        connect(NamedItem(PopupMenuSettings, Item.Name, QString::fromUtf8(Item.Caption)),
                &QAction::triggered, this, [this, Click] { (this->*Click)(); });
    }
    SettingsButton = MenuButton(Bar, "SettingsButton", "Settings", PopupMenuSettings);

    // The main tool bar: help, support, "Action", settings.
    if (auto* Row = qobject_cast<QBoxLayout*>(Bar->layout())) {
        Row->insertWidget(0, HelpButton);
        Row->insertWidget(1, SupportButton);
        Row->insertWidget(Row->indexOf(ActionButton) + 1, SettingsButton);
    }

    // The Customers page's menu.
    PopupMenuCustomers = new QMenu(this);
    PopupMenuCustomers->setObjectName("PopupMenuCustomers");
    connect(NamedItem(PopupMenuCustomers, "NewGuest1", "New Guest"), &QAction::triggered, this,
            [this] { NewGuest1Click(); });
    connect(NamedItem(PopupMenuCustomers, "EditGuest1", "Edit Guest"), &QAction::triggered, this,
            [this] { EditGuest1Click(); });
    connect(NamedItem(PopupMenuCustomers, "DeleteGuest1", "Delete Guest"), &QAction::triggered,
            this, [this] { DeleteGuest1Click(); });
    PopupMenuCustomers->addSeparator();
    connect(NamedItem(PopupMenuCustomers, "FindGuest2", "Find Guest"), &QAction::triggered, this,
            [this] { FindGuest1Click(); });
    connect(NamedItem(PopupMenuCustomers, "GuestHistory2", "Guest History"), &QAction::triggered,
            this, [this] { GuestHistory2Click(); });

    // The occupancy row's menu.
    connect(ShowOccupancyLevels, &QAction::triggered, this,
            [this] { ShowOccupancylevels1Click(); });
    connect(ShowAvailableRooms, &QAction::triggered, this, [this] { ShowAvailableRooms1Click(); });
}

// ---- Help and "Action" ---------------------------------------------------------------------

QString TFormMain::BuiltInHelpIndex() {
    ProgramWindowClass("THelpViewer");  // makes sure the program's resources are there
    // Greek chooses the Greek pages; every other language gets the English ones.
    const bool Greek = TLanguageDispatcher::Instance().ActiveLanguage() == lnGreek;
    return Greek ? QStringLiteral(":/help/el/index.html") : QStringLiteral(":/help/en/index.html");
}

void TFormMain::HelpCenter1Click() {
    auto* Help = new THelpViewer;
    Help->AfterConstruction();
    // The help installed under the documents folder wins; the program's own pages stand in.
    const QString Installed = Help->HelpIndexFile();
    // When OpenHelp reports failure, the viewer is deleted here.
    if (!Help->OpenHelp(QFileInfo(Installed).isFile() ? Installed : BuiltInHelpIndex()))
        delete Help;
}

void TFormMain::AuditLog1Click() { LogForm.Create().Show(); }

void TFormMain::AboutQuorvane1Click() {
    // A hook may be unset; a missing one makes the item do nothing.
    if (MainWindowHooks.ShowAboutWindow) MainWindowHooks.ShowAboutWindow();
}

void TFormMain::DatabaseManager1Click() {
    // The right is checked on every click, before the hook is asked for.
    if (!TUserRights::checkuser(TRight::urViewDatabaseManager)) return;
    if (MainWindowHooks.ShowDatabaseManager)
        MainWindowHooks.ShowDatabaseManager(Message(MsgDatabaseManager));
}

// Signing out returns to the login page, which clears the user and permissions.
void TFormMain::SignOut1Click() { ShowLoginPage(); }

void TFormMain::Exit1Click() { Close(); }

// ---- Settings ------------------------------------------------------------------------------

namespace {

// The settings window on Page, its caption gaining the item's text without its "&".
void ShowSettingsItem(TFormMain& Main, int Page, const char* ItemName) {
    // The action is found by the object name NamedItem gave it; if it is missing, the caption is
    // empty. "Room T&ypes" becomes "Room Types", shown after an arrow.
    auto* Item = Main.PopupMenuSettings->findChild<QAction*>(QString::fromLatin1(ItemName));
    const QString Caption = Item ? Item->text().remove('&') : QString();
    if (MainWindowHooks.ShowSettingsPage)
        MainWindowHooks.ShowSettingsPage(Page, QStringLiteral(" \u279F ") + Caption);
}

void OpenSettingsPage(TFormMain& Main, int Page, const char* ItemName) {
    // The settings right is checked on each call, before the window is asked for.
    if (TUserRights::checkuser(TRight::urViewSettings)) ShowSettingsItem(Main, Page, ItemName);
}

}  // namespace

void TFormMain::General1Click() { OpenSettingsPage(*this, stpGeneral, "General1"); }
void TFormMain::UsersandSecurity1Click() {
    OpenSettingsPage(*this, stpUsersAndSecurity, "UsersandSecurity1");
}
void TFormMain::TaxesandExtraTaxes1Click() {
    OpenSettingsPage(*this, stpTaxes, "TaxesandExtraTaxes1");
}
void TFormMain::TravelAgents1Click() { OpenSettingsPage(*this, stpTravelAgents, "TravelAgents1"); }
void TFormMain::PaymentTypes1Click() { OpenSettingsPage(*this, stpPaymentTypes, "PaymentTypes1"); }
void TFormMain::GuaranteeTypes1Click() {
    OpenSettingsPage(*this, stpGuaranteeTypes, "GuaranteeTypes1");
}
void TFormMain::HouseKeepingTypes1Click() {
    OpenSettingsPage(*this, stpHouseKeepingTypes, "HouseKeepingTypes1");
}
void TFormMain::RoomPackages1Click() { OpenSettingsPage(*this, stpPackages, "RoomPackages1"); }
void TFormMain::EmailandLetters1Click() {
    OpenSettingsPage(*this, stpEmailAndLetters, "EmailandLetters1");
}

void TFormMain::Rooms1Click() {
    if (!TUserRights::checkuser(TRight::urViewSettings)) return;
    // Rooms need active room types; without any, the user is told so and the page stays shut.
    if (!HasActiveRoomTypes(*DATAForm->SKNUniversal)) {
        ShowMessage(Message(MsgNoRoomTypes));
        return;
    }
    ShowSettingsItem(*this, stpRooms, "Rooms1");
}

void TFormMain::RoomTypes1Click() {
    if (!TUserRights::checkuser(TRight::urViewSettings)) return;
    // Room types open through a hook rather than through the settings window's pages.
    if (MainWindowHooks.ShowRoomTypes) MainWindowHooks.ShowRoomTypes();
}

void TFormMain::RoomRates1Click() {
    if (!TUserRights::checkuser(TRight::urViewSettings)) return;
    // The rates list is created and shown over the main window.
    RoomPriceList.Create().ShowFor(this);
}

void TFormMain::RoomExtraSales1Click() {
    if (!TUserRights::checkuser(TRight::urViewSettings)) return;
    if (MainWindowHooks.ShowRoomExtras) MainWindowHooks.ShowRoomExtras();
}

// ---- The booking sheet's occupancy menu, "Find" and "Print" --------------------------------

void TFormMain::ShowOccupancylevels1Click() {
    // True here shows occupancy levels and the other item stores False for available rooms; either
    // way the row is recalculated at once.
    StoreConfig("Screen.OccPrecent", QStringLiteral("True"));
    CalculateSheetOccLevels();
}

void TFormMain::ShowAvailableRooms1Click() {
    StoreConfig("Screen.OccPrecent", QStringLiteral("False"));
    CalculateSheetOccLevels();
}

void TFormMain::SheetPrintClick() {
    TStringGrid& Grid = *AdvStringGrid1;
    int Month = 1;
    // The month follows the selected column: FirstDayCol + 40 is day 41 of SheetYear, in February,
    // so Month is 2. A fixed column or no SheetYear leaves January.
    if (Grid.Col() >= FirstDayCol && SheetYear > 0) {
        int Year = 0, Day = 0;
        DecodeDate(EncodeDate(SheetYear, 1, 1) + (Grid.Col() - FirstDayCol), Year, Month, Day);
    }
    QStringList Rooms;
    // Column 0 of every row below the fixed ones gives the room list.
    for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row) Rooms << Grid.Cell(0, Row);
    // The caption ends in the sheet's year; the hook gets the month and the rooms in row order.
    if (MainWindowHooks.ShowPrintableSheet)
        MainWindowHooks.ShowPrintableSheet(
            Message(MsgPrintSheetCaption) + QString::number(SheetYear), Month, Rooms);
}

// ---- Arrivals and Departures ---------------------------------------------------------------

void TFormMain::ArrivalsDayClick(int DaysFromToday) {
    // The picker is set relative to today and the hook reloads the page for that day.
    PlannerDatePicker1->SetDate(Date() + DaysFromToday);
    if (MainWindowHooks.ArrivalsDaySelect) MainWindowHooks.ArrivalsDaySelect();
}

void TFormMain::DeparturesDayClick(int DaysFromToday) {
    PlannerDatePicker2->SetDate(Date() + DaysFromToday);
    if (MainWindowHooks.DeparturesDaySelect) MainWindowHooks.DeparturesDaySelect();
}

void TFormMain::ArrivalsExportClick() {
    // Only a grid with at least one listed stay is exported; the proposed name ends in the day
    // with dashes.
    ExportGrid(*this, *AdvStringGridArrivals, ListedStays(*AdvStringGridArrivals) > 0,
               Message(MsgArrivalsList) + DashedDayText(PlannerDatePicker1->Date()));
}

void TFormMain::ArrivalsPrintClick() {
    const TDateTime Day = PlannerDatePicker1->Date();
    // The title shows the day with slashes, the job name with dashes.
    PrintGrid(*this, *AdvStringGridArrivals, ListedStays(*AdvStringGridArrivals) > 0,
              Message(MsgArrivalReport) + DayText(Day),
              Message(MsgArrivalReport) + DashedDayText(Day));
}

void TFormMain::DeparturesExportClick() {
    ExportGrid(*this, *AdvStringGridDepartures, ListedStays(*AdvStringGridDepartures) > 0,
               Message(MsgDeparturesList) + DashedDayText(PlannerDatePicker2->Date()));
}

void TFormMain::DeparturesPrintClick() {
    const TDateTime Day = PlannerDatePicker2->Date();
    PrintGrid(*this, *AdvStringGridDepartures, ListedStays(*AdvStringGridDepartures) > 0,
              Message(MsgDeparturesReport) + DayText(Day),
              Message(MsgDeparturesReport) + DashedDayText(Day));
}

// ---- Housekeeping --------------------------------------------------------------------------

void TFormMain::HousekeepingDayClick(int DaysFromToday) {
    const TDateTime Day = Date() + DaysFromToday;
    // Nothing is reloaded when the picker already shows that day; floor drops its time so whole
    // days are compared.
    if (std::floor(PlannerDatePicker4->Date()) == Day) return;
    PlannerDatePicker4->SetDate(Day);
    if (MainWindowHooks.HousekeepingDaySelect) MainWindowHooks.HousekeepingDaySelect();
}

void TFormMain::HousekeepingPrintClick() {
    TSKNQuery& Query = *DATAForm->SKNQuery2;
    // The work list for the shown day fills Query; an empty list prints nothing.
    OpenWorkListToPrint(Query, std::floor(PlannerDatePicker4->Date()));
    if (Query.IsEmpty()) {
        ShowMessage(Message(MsgNothingToPrint));
        return;
    }
    frxPreview1->Print();
}

// ---- Customers -----------------------------------------------------------------------------

void TFormMain::NewGuest1Click() {
    // Queries are refreshed first, then GetGuestCode fills NewGuestCode for the new card.
    DATAForm->RefreshQueries();
    GetGuestCode();
    NewGuestForm.Create().ShowNewGuest(this, NewGuestCode);
}

namespace {

// The guest card on the Customers page's current guest, in edit mode (History: its history
// page); "BLOCKED" is never edited.
void EditCurrentGuest(TFormMain& Main, bool History) {
    if (!HasGuests()) return;
    TSKNQuery& Customers = *DATAForm->SKNQueryCustomers;
    TSKNQuery& Guest = *DATAForm->SKNQueryEDITCustomer;
    Guest.Close();
    // The edit query gets the list's own SQL, so it holds the same rows in the same order.
    Guest.SetSQL(Customers.SQL());
    Guest.Open();
    // BLOCKED is refused after the edit query is opened, so that query stays open with the list's
    // rows.
    if (FieldText(Customers, "GuestCode") == QStringLiteral("BLOCKED")) {
        ShowMessage(Main.Message(MsgBlockedGuest));
        return;
    }
    Guest.First();
    // Record numbers start at 1: RecNo 5 means First, then MoveBy(4), landing on the same guest as
    // the list.
    Guest.MoveBy(Customers.RecNo() - 1);
    NewGuestForm.Create().ShowCard(&Main, History);
    // Edit mode is entered after the card is shown.
    Guest.Edit();
}

}  // namespace

void TFormMain::EditGuest1Click() { EditCurrentGuest(*this, false); }

void TFormMain::GuestHistory2Click() {
    // Only the history view asks for a right; editing asks for none.
    if (!TUserRights::checkuser(TRight::urViewHistory)) return;
    EditCurrentGuest(*this, true);
}

void TFormMain::DeleteGuest1Click() {
    if (!TUserRights::checkuser(TRight::urDeleteCustomers)) return;
    // The right comes first, then an empty list returns without a word.
    if (!HasGuests()) return;
    TSKNQuery& Customers = *DATAForm->SKNQueryCustomers;
    const QString Code = FieldText(Customers, "GuestCode");
    // What keeps the guest is told before the warning, so that nobody answers a question whose
    // Yes would then be refused.
    if (Code == QStringLiteral("BLOCKED")) {
        ShowMessage(Message(MsgBlockedGuest));
        return;
    }
    // Deleting the head of a group would strand its members and their lines on its invoice.
    if (HeadsActiveGroup(*DATAForm->SKNUniversal, Code)) {
        ShowMessage(Message(MsgGroupHead));
        return;
    }
    if (HasInvoicedStay(*DATAForm->SKNUniversal, Code)) {
        ShowMessage(Message(MsgInvoicedGuest));
        return;
    }
    // The question gives the caution, the tip, how many stays go with the guest, and the guest's
    // name; No is the default button.
    const QString Question =
        Message(MsgDeleteCaution) + "\n\n" + Message(MsgDeleteTip) + "\n\n" +
        Message(MsgStaysDeletedWithGuest).arg(GuestStayCount(*DATAForm->SKNUniversal, Code)) +
        "\n\n" + Message(MsgDeleteGuest) + FieldText(Customers, "FirstName") + " " +
        FieldText(Customers, "LastName") + " ?";
    // Anything but Yes, closing the dialog included, leaves the guest in place.
    if (MessageDlg(Question, TMsgDlgType::mtWarning, mbYesNo, mrNo) != mrYes) return;
    TSKNQuery& Stays = *DATAForm->SKNQueryReservations;
    try {
        DATAForm->Transaction([&] {
            DeleteGuestStays(Stays, Code);
            Customers.Delete();
        });
    } catch (...) {
        // The rows are back in the database: the lists show them again.
        Stays.Close();
        Customers.Close();
        Customers.Open();
        throw;
    }
    // Only after the transaction succeeds is the sheet rebuilt, its stays redrawn and occupancy
    // recalculated, and the deletion then logged with the code.
    CreateSheet();
    InsertReservations_GDI_Plus();
    CalculateSheetOccLevels();
    AddUserLog(QStringLiteral("Guest Deleted"), QStringLiteral("GuestCode: ") + Code);
}

void TFormMain::CustomersPrintClick() {
    if (!HasGuests()) {
        ShowMessage(Message(MsgNothingToPrint));
        return;
    }
    QPrinter Printer;
    // This list asks through PrinterSetup, not PrintDialog; cancelling it prints nothing.
    if (!DialogService().PrinterSetup(Printer)) return;
    TStringGrid& Grid = *DBAdvGridCustomers;
    // Column 0 is hidden while GridPrint runs and shown again when Indicator leaves scope.
    THiddenColumn Indicator(Grid, 0);
    GridPrint(Grid, Printer, Message(MsgCustomersList), Message(MsgCustomersList));
}

void TFormMain::CustomersExportClick() {
    // The export needs guests in the list and proposes the customer list's name.
    ExportGrid(*this, *DBAdvGridCustomers, HasGuests(), Message(MsgCustomerList));
}

// ---- Calendar View -------------------------------------------------------------------------

void TFormMain::CalendarPrintClick() {
    QPrinter Printer;
    if (!DialogService().PrintDialog(Printer)) return;
    // The title and job name are the company name and the calendar year.
    const QString Title = Config("Company.Name") + " " + QString::number(CalendarYear);
    GridPrint(*AdvStringGrid4, Printer, Title, Title);
}

void TFormMain::CalendarWebExportClick() {
    const std::optional<QString> File =
        DialogService().SaveFile(QStringLiteral("Web Export"), HtmlFilter, QString());
    if (File) GridSaveToHTML(*AdvStringGrid4, *File);
}

void TFormMain::CalendarYearClick(int Step) {
    // The statistics disable the window while they run; it is enabled again whatever happens.
    struct TEnableAfter {
        TFormMain& Main;
        ~TEnableAfter() { Main.setEnabled(true); }
    } EnableAfter{*this};
    // Only a step back disables the window; EnableAfter enables it again on every return, also
    // when the hook throws.
    if (Step < 0) setEnabled(false);
    // Step 0 jumps to this year; any other step is added, so -1 goes one year back.
    if (Step == 0) {
        int Year = 0, Month = 0, Day = 0;
        DecodeDate(Date(), Year, Month, Day);
        CalendarYear = Year;
    } else {
        CalendarYear += Step;
    }
    // The hook refreshes the calendar for the new year.
    if (MainWindowHooks.RefreshCalendar) MainWindowHooks.RefreshCalendar();
}

void TFormMain::AdvComboBox3Select() {
    if (MainWindowHooks.RedrawCalendarDayList) MainWindowHooks.RedrawCalendarDayList();
}

// ---- Layout View ---------------------------------------------------------------------------

void TFormMain::LayoutDayClick(int DaysFromToday) {
    const TDateTime Day = Date() + DaysFromToday;
    // The day handler is given the day before the picker itself is set to it.
    PlannerDatePicker11DaySelect(Day);
    PlannerDatePicker11->SetDate(Day);
}
