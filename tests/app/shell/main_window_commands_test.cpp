// The main window's menus and page commands over a demo database: deleting a guest with its
// stays (one transaction, never a group's head), the rights of the settings and guest items,
// the help window, the lists' exports and prints through the scripted dialogs, the occupancy
// menu, the page switch and the month tabs.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>

#include "app/backoffice/reports_manager.h"
#include "app/frontdesk/available_rooms.h"
#include "app/frontdesk/find_guest_form.h"
#include "app/frontdesk/room_price_list.h"
#include "app/frontdesk/single_guest_card.h"
#include "booking_sheet_test_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/help_viewer.h"
#include "platform/ui/pagers.h"

namespace {

// Checks the main window's commands against a demo database built by the booking-sheet base
// fixture. Each test sets hooks, scripted dialog answers or rights on shared globals, then
// triggers a menu item, tool button, pager change or click handler, and checks the messages,
// dialog requests, database rows, grid cells or files that result. TMainWindowCommandsTest grants
// every right to an admin user and builds the 2026 sheet, and its helpers count rows and read the
// user log through one shared query. Its destructor puts the shared globals back, so no test leaks
// state into the next. TDeleteGuestTest adds one guest with three stays and an invoice line, and
// stands the customers list on that guest.
const QString NoRights = QStringLiteral("You have no rights to access this page!");

// Base fixture for every test here; the helpers that read the database close SKNUniversal4 before
// returning, so they can be called between commands without leaving that query open.
class TMainWindowCommandsTest : public TBookingSheetTest {
protected:
    void SetUp() override {
        TBookingSheetTest::SetUp();
        CurrentUser = "QV_Admin";
        // Rights are a 50-character string with one character per right, '1' granting and '0'
        // refusing, so every right starts granted.
        UserPermissions = QString(50, '1');
        // The sheet is built for 2026, the year every date and expected label in these tests uses.
        Build(2026);
    }
    // Runs after the base fixture's TearDown and resets each global a command may have changed, so
    // the next test starts from the defaults.
    ~TMainWindowCommandsTest() override {
        RoomPriceList.Free();
        NewGuestForm.Free();
        AvailableRooms.Free();
        CurrentUser.clear();
        UserPermissions.clear();
        SheetLocked = false;
        PreviousPage = 0;
        // The hooks are lambdas that capture a finished test's locals by reference; clearing them
        // keeps a later command from calling into a dead stack frame.
        MainWindowHooks = {};
        // Help viewers are parentless top-level windows that would outlive the test; deleting them
        // here keeps HelpWindows() at zero for the next test.
        for (QWidget* Window : QApplication::topLevelWidgets())
            if (qobject_cast<THelpViewer*>(Window)) delete Window;
    }

    // Right numbers are 1-based, so right 14 is character 13. All other rights are granted again
    // first, so exactly one right is missing at a time.
    void WithoutRight(int Number) {
        UserPermissions = QString(50, '1');
        UserPermissions[Number - 1] = '0';
    }
    // Looks the action up by object name; a missing name records a non-fatal failure and returns
    // null.
    QAction* Item(QMenu* Menu, const char* Name) {
        auto* Action = Menu->findChild<QAction*>(QString::fromLatin1(Name));
        if (!Action) ADD_FAILURE() << "no item " << Name;
        return Action;
    }
    // The Customers page's list, standing on the guest Code.
    void StandOnGuest(const QString& Code) {
        // The query is reopened so guests added since the last open are seen; the walk stops with
        // the cursor on the match, which makes it the current guest the commands act on, or ends
        // at Eof with a failure recorded.
        TSKNQuery& Customers = *Data->SKNQueryCustomers;
        Customers.Close();
        Customers.Open();
        for (Customers.First(); !Customers.Eof(); Customers.Next())
            if (Q(Customers.FieldByName("GuestCode")->AsString()) == Code) return;
        ADD_FAILURE() << "no guest " << Code.toStdString();
    }
    // Text is the SQL after "from": "GuestDetails where GuestCode = :g" becomes "select count(*)
    // as N from GuestDetails where GuestCode = :g", with Values filling the named parameters.
    int Count(const std::string& Text, const TSQLBindings& Values = {}) {
        TSKNQuery& Query = *Data->SKNUniversal4;
        OpenSQL(Query, "select count(*) as N from " + Text, Values);
        const int N = Query.FieldByName("N")->AsInteger();
        Query.Close();
        return N;
    }
    // Counts every reservation of the guest, cancelled ones included.
    int Stays(const char* Code) {
        return Count("GuestReservations where GuestCode = :g", {{"g", Code}});
    }
    int Guests(const char* Code) {
        return Count("GuestDetails where GuestCode = :g", {{"g", Code}});
    }
    // A list grid with a header and Rows data rows.
    static void FillList(TStringGrid& Grid, int Rows) {
        Grid.SetColCount(3);
        Grid.SetRowCount(1 + Rows);
        Grid.SetCell(0, 0, "Room");
        Grid.SetCell(1, 0, "Guest");
        Grid.SetCell(2, 0, "Nights");
        for (int Row = 1; Row <= Rows; ++Row) {
            Grid.SetCell(0, Row, QString::number(100 + Row));
            Grid.SetCell(1, Row, QStringLiteral("Guest %1").arg(Row));
            Grid.SetCell(2, Row, QString::number(Row));
        }
    }
    // The user log's rows of one type: "Type|Action".
    QStringList LogRowsOf(const char* Type) {
        TSKNQuery& Query = *Data->SKNUniversal4;
        // Shares SKNUniversal4 with Count, and closes it before returning for the same reason.
        OpenSQL(Query, "select Type, [Action] from User_Log where Type = :t", {{"t", Type}});
        QStringList Rows;
        for (Query.First(); !Query.Eof(); Query.Next())
            Rows << Q(Query.FieldByName("Type")->AsString() + "|" +
                      Query.FieldByName("Action")->AsString());
        Query.Close();
        return Rows;
    }
    // The scripted dialogs record every request they receive; this keeps only the requests of one
    // kind.
    std::vector<TDialogRequest> Requests(TDialogKind Kind) { return Dialogs->RequestsOf(Kind); }
    // A path inside the test's temporary folder Dir, so exported and printed files never land
    // elsewhere.
    QString File(const char* Name) { return QString::fromStdString(Dir.File(Name)); }
    // The title a PDF carries, as Qt writes it (UTF-16 with a byte order mark).
    static std::string PdfTitle(const std::string& Title) {
        // Each character becomes a zero byte followed by the character: "Ab" gives "/Title (",
        // then FE FF, then 00 'A' 00 'b', then ")".
        std::string Encoded = "/Title (\xFE\xFF";
        for (char C : Title) Encoded += std::string(1, '\0') + C;
        return Encoded + ")";
    }
};

// ---- Deleting a guest ------------------------------------------------------------------------

class TDeleteGuestTest : public TMainWindowCommandsTest {
protected:
    // Guest 000012 gets three stays: June in room 101 and July in room 102, both active, and
    // August in room 103, cancelled. Only the June stay gets an invoice line.
    void SetUp() override {
        TMainWindowCommandsTest::SetUp();
        AddGuest("000012", "Smith", "John");
        Stay1 = AddStay("000012", 1, Day(2026, 6, 3), 2, {{"RoomNumber", "101"}});
        AddStay("000012", 2, Day(2026, 7, 3), 2, {{"RoomNumber", "102"}});
        AddStay("000012", 3, Day(2026, 8, 3), 2, {{"RoomNumber", "103"}, {"Cancelled", "True"}});
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo) VALUES (:r, :g, '101')",
            {{"r", Stay1}, {"g", "000012"}});
        // The stays are drawn and the occupancy row counted before any test looks at the sheet, so
        // a later change shows up as a cell that was set and then cleared.
        Main->InsertReservations_GDI_Plus();
        Main->CalculateSheetOccLevels();
        // Makes 000012 the current row of the customers list, the guest the delete command acts
        // on.
        StandOnGuest("000012");
    }
    // A drawn stay's cell holds a single space; ColOf gives the day's column and RowOf the row for
    // SortNo.
    bool OnSheet(int Month, int Day, int SortNo) {
        return Grid().Cell(ColOf(Month, Day), RowOf(SortNo)) == QLatin1String(" ");
    }
    // ID of the June stay, kept so the invoice line and, in one test, a group member's GroupID can
    // point at it.
    int Stay1 = 0;
};

TEST_F(TDeleteGuestTest, TheWarningNamesTheGuestAndNoKeepsEverything) {
    // No is scripted as the answer, so the warning is shown but nothing may change.
    Dialogs->AnswerMessage(mrNo);
    Main->DeleteGuest1Click();
    const auto Asked = Requests(TDialogKind::Message);
    ASSERT_EQ(Asked.size(), 1u);
    // The count in the warning is 3: the cancelled August stay is counted with the two active
    // ones.
    EXPECT_EQ(Asked[0].Text,
              "CAUTION: DELETING CUSTOMERS, WILL DELETE AS WELL ALL ACTIVE AND INACTIVE "
              "RESERVATIONS!!!\n\n***TIP: CHECK THE GUEST HISTORY FIRST FOR ANY ACTIVE "
              "RESERVATIONS*** \n\nReservations deleted with this guest: 3\n\nDelete Guest: "
              "John Smith ?");
    EXPECT_EQ(Asked[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(Asked[0].Buttons, mbYesNo);
    EXPECT_EQ(Guests("000012"), 1);
    EXPECT_EQ(Stays("000012"), 3);
}

TEST_F(TDeleteGuestTest, YesDeletesTheGuestAndEveryStayButNotTheInvoiceLines) {
    // Both active stays must be drawn before the delete, or the later checks that they are gone
    // would prove nothing.
    ASSERT_TRUE(OnSheet(6, 3, 1));
    ASSERT_TRUE(OnSheet(7, 3, 2));
    Dialogs->AnswerMessage(mrYes);
    Main->DeleteGuest1Click();
    EXPECT_EQ(Guests("000012"), 0);
    EXPECT_EQ(Stays("000012"), 0);
    // The invoice line for the June stay keeps its guest code after the guest and stays are gone.
    EXPECT_EQ(Count("RoomInvoice where GuestCode = :g", {{"g", "000012"}}), 1);
    // After the stay cells, the occupancy row (row 2) for 3 June is checked: in percent mode it
    // reads 0%, otherwise the number of room rows, the grid's rows less the three above the rooms.
    EXPECT_FALSE(OnSheet(6, 3, 1));
    EXPECT_FALSE(OnSheet(7, 3, 2));
    // The occupancy row is counted again: every room is free on 3 June.
    EXPECT_EQ(Grid().Cell(ColOf(6, 3), 2), Stored("Screen.OccPrecent") == "True"
                                               ? QStringLiteral("0%")
                                               : QString::number(Grid().RowCount() - 3));
    // Whatever the outcome, the command may not leave the database inside a transaction.
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    const QStringList Log = LogRowsOf("Guest Deleted");
    ASSERT_EQ(Log.size(), 1);
    // Exactly one log row is expected, holding the deleted guest's code.
    EXPECT_EQ(Log[0], "Guest Deleted|GuestCode: 000012");
}

TEST_F(TDeleteGuestTest, AnErrorWhileDeletingTheGuestRowKeepsGuestAndStays) {
    // The injected error fires when the guest row itself is deleted, after the warning is answered
    // Yes.
    Data->SKNQueryCustomers->BeforeDelete = [](TDataSet*) { throw std::runtime_error("injected"); };
    Dialogs->AnswerMessage(mrYes);
    // The error is expected to reach the caller, while the transaction is rolled back and nothing
    // is logged.
    EXPECT_THROW(Main->DeleteGuest1Click(), std::runtime_error);
    // Cleared before the checks so the throwing hook does not fire again on this query.
    Data->SKNQueryCustomers->BeforeDelete = nullptr;
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_EQ(Guests("000012"), 1);
    EXPECT_EQ(Stays("000012"), 3);
    EXPECT_TRUE(LogRowsOf("Guest Deleted").isEmpty());
}

TEST_F(TDeleteGuestTest, TheHeadOfAGroupWithActiveMembersIsKept) {
    AddGuest("000013", "Brown", "Anna");
    // A stay of another guest whose GroupID points at the June stay makes 000012 the head of a
    // group with an active member.
    const int Member =
        AddStay("000013", 4, Day(2026, 6, 3), 2, {{"GroupID", std::to_string(Stay1)}});
    // No answer is scripted here: the refusal must come before the warning, so Messages() holds
    // only the refusal.
    Main->DeleteGuest1Click();
    // Refused before the warning is asked: a Yes would have been for nothing.
    EXPECT_EQ(Messages(),
              QStringList{"This guest heads a group reservation. Please cancel the group first."});
    EXPECT_EQ(Guests("000012"), 1);
    EXPECT_EQ(Stays("000012"), 3);
    EXPECT_EQ(Stays("000013"), 1);
    // Once its members are cancelled, the head may go.
    Sql("UPDATE GuestReservations SET Cancelled = 'True' WHERE ID = :id", {{"id", Member}});
    // Puts the list back on the head before the second try, so the command acts on that guest
    // again.
    StandOnGuest("000012");
    Dialogs->AnswerMessage(mrYes);
    Main->DeleteGuest1Click();
    EXPECT_EQ(Guests("000012"), 0);
    // Deleting the head leaves the member's guest and stay in place.
    EXPECT_EQ(Stays("000013"), 1);
}

TEST_F(TDeleteGuestTest, AGuestWithAnInvoicedStayIsKeptWithEveryStay) {
    // Even a cancelled stay keeps the number it was given.
    Sql("UPDATE GuestReservations SET InvNo = '0007' WHERE GuestCode = '000012' AND "
        "Cancelled = 'True'");
    Main->DeleteGuest1Click();
    EXPECT_EQ(Messages(), QStringList{"This guest has invoiced reservations, which are kept. The "
                                      "guest cannot be deleted."});
    EXPECT_EQ(Guests("000012"), 1);
    EXPECT_EQ(Stays("000012"), 3);
    EXPECT_TRUE(LogRowsOf("Guest Deleted").isEmpty());
}

TEST_F(TDeleteGuestTest, TheBlockedGuestIsNeverDeleted) {
    TSKNQuery& Customers = *Data->SKNQueryCustomers;
    Customers.Close();
    // The list is reopened on the pseudo-guest alone, so the current row is that guest.
    Customers.SQL().SetText("select * from GuestDetails where GuestCode = \"BLOCKED\"");
    Customers.Open();
    AddStay("BLOCKED", 5, Day(2026, 6, 3), 2, {{"Blocked", "True"}});
    Main->DeleteGuest1Click();
    EXPECT_EQ(Messages(), QStringList{"This entry cannot modified/deleted/changed"});
    EXPECT_EQ(Guests("BLOCKED"), 1);
    EXPECT_EQ(Stays("BLOCKED"), 1);
}

TEST_F(TDeleteGuestTest, WithoutRight14NothingIsAsked) {
    WithoutRight(14);
    // Running the command twice checks the right on each call: two refusals and no warning.
    for (int Time = 0; Time < 2; ++Time) Main->DeleteGuest1Click();
    EXPECT_EQ(Messages(), QStringList({NoRights, NoRights}));
    EXPECT_EQ(Guests("000012"), 1);
}

// ---- Rights of the menus -------------------------------------------------------------------

TEST_F(TMainWindowCommandsTest, SettingsItemsAskRight26EveryTime) {
    // Pairs of settings page index and caption tail, recorded by the hook instead of opening the
    // page.
    std::vector<std::pair<int, QString>> Opened;
    int OtherWindows = 0;
    MainWindowHooks.ShowSettingsPage = [&](int Page, const QString& Tail) {
        Opened.push_back({Page, Tail});
    };
    MainWindowHooks.ShowRoomTypes = [&] { ++OtherWindows; };
    MainWindowHooks.ShowRoomExtras = [&] { ++OtherWindows; };
    // Thirteen items: ten open settings pages, Room Types and Room Extra Sales open their own
    // windows, and Room Rates opens the room price list.
    const char* Items[] = {"General1",         "UsersandSecurity1",  "TaxesandExtraTaxes1",
                           "Rooms1",           "TravelAgents1",      "PaymentTypes1",
                           "GuaranteeTypes1",  "HouseKeepingTypes1", "RoomPackages1",
                           "EmailandLetters1", "RoomTypes1",         "RoomRates1",
                           "RoomExtraSales1"};
    WithoutRight(26);
    for (const char* Name : Items) {
        // Each item is triggered twice, so the right must be checked on every call and not only
        // the first.
        for (int Time = 0; Time < 2; ++Time) Item(Main->PopupMenuSettings, Name)->trigger();
    }
    // 13 items × 2 calls = 26 messages, each of them NoRights.
    EXPECT_EQ(Messages().size(), 2 * static_cast<int>(std::size(Items)));
    EXPECT_EQ(Messages().count(NoRights), Messages().size());
    EXPECT_TRUE(Opened.empty());
    EXPECT_EQ(OtherWindows, 0);
    EXPECT_FALSE(RoomPriceList.Assigned());

    // All rights are granted again; with the requests cleared, any message after this would be an
    // error.
    UserPermissions = QString(50, '1');
    Dialogs->ClearRequests();
    for (const char* Name : Items) Item(Main->PopupMenuSettings, Name)->trigger();
    EXPECT_TRUE(Messages().isEmpty());
    // The page indexes run from 0 to 10 with 7 absent; each caption tail is an arrow followed by
    // the item's name.
    const std::vector<std::pair<int, QString>> Expected = {{0, " \u279F General"},
                                                           {1, " \u279F Users and Security"},
                                                           {2, " \u279F Taxes and Extra Taxes"},
                                                           {3, " \u279F Rooms"},
                                                           {4, " \u279F Travel Agents"},
                                                           {5, " \u279F Payment Types"},
                                                           {6, " \u279F Guarantee Types"},
                                                           {8, " \u279F House Keeping Types"},
                                                           {9, " \u279F Room Packages"},
                                                           {10, " \u279F Email and Letters"}};
    EXPECT_EQ(Opened, Expected);
    // Two other windows: Room Types and Room Extra Sales; the third non-page item, Room Rates,
    // shows the price list checked next.
    EXPECT_EQ(OtherWindows, 2);
    ASSERT_TRUE(RoomPriceList.Assigned());
    EXPECT_TRUE(RoomPriceList->isVisible());
}

TEST_F(TMainWindowCommandsTest, RoomsWithoutAnActiveRoomTypeOpensNothing) {
    int Opened = 0;
    MainWindowHooks.ShowSettingsPage = [&](int, const QString&) { ++Opened; };
    // Makes every room type inactive, the case the Rooms item refuses.
    Sql("UPDATE Settings_RoomGroups SET Active = 'False'");
    Main->Rooms1Click();
    EXPECT_EQ(Messages(), QStringList{"Please create Room Types first to add your Rooms"});
    EXPECT_EQ(Opened, 0);
}

TEST_F(TMainWindowCommandsTest, GuestHistoryAndDatabaseManagerAskTheirRights) {
    QStringList Captions;
    MainWindowHooks.ShowDatabaseManager = [&](const QString& Caption) { Captions << Caption; };
    // The Database Manager is guarded by right 18; refused, its hook never runs.
    WithoutRight(18);
    Item(Main->AdvPopupMenu1, "DatabaseManager1")->trigger();
    EXPECT_TRUE(Captions.isEmpty());
    UserPermissions = QString(50, '1');
    Item(Main->AdvPopupMenu1, "DatabaseManager1")->trigger();
    EXPECT_EQ(Captions, QStringList{"Database Manager"});

    // Guest History is guarded by right 16; a guest is added and selected so the refusal comes
    // from the missing right.
    WithoutRight(16);
    AddGuest("000012", "Smith", "John");
    StandOnGuest("000012");
    Dialogs->ClearRequests();
    Item(Main->PopupMenuCustomers, "GuestHistory2")->trigger();
    EXPECT_EQ(Messages(), QStringList{NoRights});
    // The refused command leaves the edit query browsing, not editing.
    EXPECT_EQ(Data->SKNQueryEDITCustomer->State(), TDataSetState::dsBrowse);
}

// A report command asks right 27 like any other command, and names its report in the user log.
TEST_F(TMainWindowCommandsTest, ReportCommandsAskRight27AndAreLogged) {
    // The report buttons are found by object name inside the main window.
    auto* Button = Main->findChild<QToolButton*>(QStringLiteral("ReportRooms"));
    ASSERT_NE(Button, nullptr);
    WithoutRight(27);
    Dialogs->ClearRequests();
    Button->click();
    EXPECT_EQ(Messages(), QStringList{NoRights});
    EXPECT_TRUE(LogRowsOf("Report Shown").isEmpty());
    UserPermissions = QString(50, '1');
    Button->click();
    EXPECT_EQ(LogRowsOf("Report Shown"), QStringList{"Report Shown|Rooms"});
    // The shown report creates the reports manager, so it is freed here instead of leaking into
    // the next test.
    ReportsManager.Free();
}

// ---- The help window -----------------------------------------------------------------------

int HelpWindows() {
    // Counts open help viewers among the top-level windows, so tests can check each viewer was
    // deleted.
    int Count = 0;
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (qobject_cast<THelpViewer*>(Window)) ++Count;
    return Count;
}

// Without help installed under the documents folder the program's own pages open, in the
// language chosen, with a page for each page of the main window.
TEST_F(TMainWindowCommandsTest, HelpCenterWithoutInstalledPagesShowsTheProgramsOwnHelp) {
    // For each language: the resource URL of the index page and the text the arrivals page starts
    // with.
    const struct {
        int Language;
        QString Index;
        QString Arrivals;
    } Cases[] = {{lnEnglish, "qrc:/help/en/index.html", "Arrivals"},
                 {lnGreek, "qrc:/help/el/index.html", "Αφίξεις"}};
    for (const auto& Case : Cases) {
        TLanguageDispatcher::Instance().SetActiveLanguage(Case.Language);
        Item(Main->PopupMenuHELP, "HelpCenter1")->trigger();
        // English is restored right after the trigger, before any ASSERT can return early and
        // leave Greek active for later tests.
        TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
        THelpViewer* Help = nullptr;
        for (QWidget* Window : QApplication::topLevelWidgets())
            if (auto* Viewer = qobject_cast<THelpViewer*>(Window)) Help = Viewer;
        ASSERT_NE(Help, nullptr);
        EXPECT_TRUE(Help->isVisible());
        EXPECT_EQ(Help->Page().toString(), Case.Index);
        // The qrc URL's path with ":" in front is the Qt resource path: "qrc:/help/en/index.html"
        // becomes ":/help/en/index.html".
        QFile Index(":" + QUrl(Case.Index).path());
        ASSERT_TRUE(Index.open(QIODevice::ReadOnly));
        // Twelve links are expected in the index, one per page of the main window.
        EXPECT_EQ(Index.readAll().count("<a href="), 12);  // a page per page of the main window
        // The relative link is resolved against the index, so it opens the arrivals page of the
        // same language.
        Help->FollowLink(QUrl("arrivals.html"));
        EXPECT_TRUE(Help->WebBrowser1->document()->toPlainText().startsWith(Case.Arrivals));
        // Deleted so the next language's search finds only its own new viewer.
        delete Help;
    }
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(HelpWindows(), 0);
}

TEST_F(TMainWindowCommandsTest, HelpCenterShowsTheIndexPage) {
    // Writing an index under the documents folder makes the installed help take the place of the
    // built-in pages.
    const QString Folder = Docs() + "/Quorvane/DOCUMENTATION";
    ASSERT_TRUE(QDir().mkpath(Folder));
    QFile Index(Folder + "/index.html");
    ASSERT_TRUE(Index.open(QIODevice::WriteOnly));
    Index.write("<html><body><h1>Quorvane help</h1></body></html>");
    Index.close();
    Item(Main->PopupMenuHELP, "HelpCenter1")->trigger();
    EXPECT_TRUE(Messages().isEmpty());
    THelpViewer* Help = nullptr;
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (auto* Viewer = qobject_cast<THelpViewer*>(Window)) Help = Viewer;
    ASSERT_NE(Help, nullptr);
    EXPECT_TRUE(Help->isVisible());
    // Canonical paths are compared so that different spellings of the same file still match.
    EXPECT_EQ(QFileInfo(Help->Page().toLocalFile()).canonicalFilePath(),
              QFileInfo(Index.fileName()).canonicalFilePath());
}

// ---- Exports and prints --------------------------------------------------------------------

TEST_F(TMainWindowCommandsTest, EmptyListsHaveNothingToExportOrPrint) {
    struct TCase {
        // A pointer to a member function, called on Main through std::invoke.
        void (TFormMain::*Command)();
        const char* Message;
    };
    const TCase Cases[] = {{&TFormMain::ArrivalsExportClick, "Nothing to Export found."},
                           {&TFormMain::ArrivalsPrintClick, "Nothing to Print found."},
                           {&TFormMain::DeparturesExportClick, "Nothing to Export found."},
                           {&TFormMain::DeparturesPrintClick, "Nothing to Print found."},
                           {&TFormMain::HousekeepingPrintClick, "Nothing to Print found."}};
    // A row count of 1 leaves only the header row, so both lists are empty.
    Main->AdvStringGridArrivals->SetRowCount(1);
    Main->AdvStringGridDepartures->SetRowCount(1);
    // No housekeeping rows exist for this date, so its print also has nothing to show.
    Main->PlannerDatePicker4->SetDate(Day(2026, 6, 5));
    for (const TCase& Case : Cases) {
        Dialogs->ClearRequests();
        std::invoke(Case.Command, Main);
        EXPECT_EQ(Messages(), QStringList{Case.Message});
        // The single request is the message itself: no save or print dialog may be opened.
        EXPECT_EQ(Dialogs->Requests().size(), 1u);  // the message and no dialog
    }
    // Customers: an empty guest list (every guest but "BLOCKED" gone).
    Sql("DELETE FROM GuestDetails WHERE GuestCode <> 'BLOCKED'");
    Data->SKNQueryCustomers->Close();
    Data->SKNQueryCustomers->Open();
    Dialogs->ClearRequests();
    Main->CustomersPrintClick();
    Main->CustomersExportClick();
    EXPECT_EQ(Messages(), QStringList({"Nothing to Print found.", "Nothing to Export found."}));
    EXPECT_EQ(Dialogs->Requests().size(), 2u);
}

TEST_F(TMainWindowCommandsTest, ArrivalsAndDeparturesExportAndPrintUnderTheirDate) {
    struct TCase {
        // Pointers to data members pick each page's own grid and date picker out of the main
        // window.
        TStringGrid* TFormMain::*Grid;
        TDatePicker* TFormMain::*Picker;
        void (TFormMain::*Export)();
        void (TFormMain::*Print)();
        const char* Proposed;
        const char* JobName;
    };
    // Dates are written as dd-mm-yyyy, so 5 June 2026 becomes "05-06-2026" in the proposed file
    // name and the print job name.
    const TCase Cases[] = {{&TFormMain::AdvStringGridArrivals, &TFormMain::PlannerDatePicker1,
                            &TFormMain::ArrivalsExportClick, &TFormMain::ArrivalsPrintClick,
                            "Arrivals List 05-06-2026", "Arrival Report 05-06-2026"},
                           {&TFormMain::AdvStringGridDepartures, &TFormMain::PlannerDatePicker2,
                            &TFormMain::DeparturesExportClick, &TFormMain::DeparturesPrintClick,
                            "Departures List 05-06-2026", "Departures Report 05-06-2026"}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Proposed);
        // Three data rows under the header, the last reading 103, Guest 3, 3.
        FillList(*(Main->*Case.Grid), 3);
        (Main->*Case.Picker)->SetDate(Day(2026, 6, 5));
        Dialogs->ClearRequests();
        const QString Workbook = File("list.xlsx");
        Dialogs->AnswerFile(Workbook);
        std::invoke(Case.Export, Main);
        const auto Saves = Requests(TDialogKind::SaveFile);
        ASSERT_EQ(Saves.size(), 1u);
        // The save dialog must propose the list name with its date, not the chosen file's name.
        EXPECT_EQ(Saves[0].FileName, Case.Proposed);
        EXPECT_TRUE(Saves[0].Filter.contains("xlsx"));
        const std::string Archive = ReadWholeFile(Workbook.toStdString());
        std::string Strings;
        // An .xlsx file is a zip archive; cell texts are stored in the shared strings entry.
        ASSERT_TRUE(ReadZipEntry(Archive, "xl/sharedStrings.xml", Strings));
        for (const char* Text : {"Room", "Guest 1", "Guest 3", "103"})
            EXPECT_NE(Strings.find(Text), std::string::npos) << Text;
        std::string Sheet;
        ASSERT_TRUE(ReadZipEntry(Archive, "xl/worksheets/sheet1.xml", Sheet));
        // Header plus three rows gives sheet rows 1 to 4, so a row 5 would mean an extra line was
        // written.
        EXPECT_NE(Sheet.find("<row r=\"4\""), std::string::npos);
        EXPECT_EQ(Sheet.find("<row r=\"5\""), std::string::npos);

        const QString Pdf = File("list.pdf");
        // The scripted print dialog sends the job to this PDF instead of a printer.
        Dialogs->SetPrintToPdf(Pdf);
        std::invoke(Case.Print, Main);
        EXPECT_EQ(Requests(TDialogKind::Print).size(), 1u);
        const std::string Printed = ReadWholeFile(Pdf.toStdString());
        // rfind with position 0 only matches at the start, so this checks the file begins with the
        // PDF header.
        EXPECT_EQ(Printed.rfind("%PDF-", 0), 0u);
        // The print job's name becomes the PDF's title, written in the encoding PdfTitle builds.
        EXPECT_NE(Printed.find(PdfTitle(Case.JobName)), std::string::npos);
        QFile::remove(Pdf);
        QFile::remove(Workbook);
    }
}

TEST_F(TMainWindowCommandsTest, CustomersPrintLeavesTheIndicatorOutAndExportProposesTheList) {
    AddGuest("000012", "Smith", "John");
    StandOnGuest("000012");
    Main->DBAdvGridCustomers->SetDataSource(Data->DataSourceCustomers);
    const QString Pdf = File("customers.pdf");
    Dialogs->SetPrintToPdf(Pdf);
    Main->CustomersPrintClick();
    // The customers list goes through the printer setup dialog, not the plain print dialog.
    EXPECT_EQ(Requests(TDialogKind::PrinterSetup).size(), 1u);
    EXPECT_NE(ReadWholeFile(Pdf.toStdString()).find(PdfTitle("Customers List")), std::string::npos);
    // Column 0 is left out of the printout, and once the print is done it must not stay hidden in
    // the grid.
    EXPECT_FALSE(Main->DBAdvGridCustomers->IsHiddenColumn(0));

    Dialogs->AnswerFile(File("customers.xlsx"));
    Main->CustomersExportClick();
    const auto Saves = Requests(TDialogKind::SaveFile);
    ASSERT_EQ(Saves.size(), 1u);
    // The proposed name is "Customer List", while the print title is "Customers List".
    EXPECT_EQ(Saves[0].FileName, "Customer List");
    std::string Strings;
    ASSERT_TRUE(
        ReadZipEntry(ReadWholeFile(Dir.File("customers.xlsx")), "xl/sharedStrings.xml", Strings));
    EXPECT_NE(Strings.find("Smith"), std::string::npos);
}

TEST_F(TMainWindowCommandsTest, CalendarWebExportWritesAnHtmlTable) {
    FillList(*Main->AdvStringGrid4, 2);
    const QString Page = File("calendar.html");
    Dialogs->AnswerFile(Page);
    Main->CalendarWebExportClick();
    QTextDocument Document;
    // The HTML is parsed so the check reads the cell text, not the markup around it.
    Document.setHtml(QString::fromStdString(ReadWholeFile(Page.toStdString())));
    EXPECT_TRUE(Document.toPlainText().contains("Guest 2"));
    // The raw file is checked for a table element, which the parsed text cannot show.
    EXPECT_TRUE(QString::fromStdString(ReadWholeFile(Page.toStdString())).contains("<table"));
}

TEST_F(TMainWindowCommandsTest, HousekeepingPrintReadsTheDaysRowsOnly) {
    // The only housekeeping row is dated 6 June, one day after the picker's date.
    Sql("INSERT INTO Report_HouseKeeping (Date1, Room) VALUES (:d, '101')",
        {{"d", TSQLValue::Date(Day(2026, 6, 6))}});
    Main->PlannerDatePicker4->SetDate(Day(2026, 6, 5));
    Main->HousekeepingPrintClick();
    // Only rows of the picker's day count, so the 6 June row must not be printed.
    EXPECT_EQ(Messages(), QStringList{"Nothing to Print found."});
}

// ---- The occupancy menu ----------------------------------------------------------------------

TEST_F(TMainWindowCommandsTest, TheOccupancyItemsStoreTheChoiceAndRecountTheRow) {
    // One blocked stay on 3 June occupies one room, so that day's free count is one less than the
    // rooms.
    AddStay("BLOCKED", 1, Day(2026, 6, 3), 2, {{"Blocked", "True"}});
    Main->InsertReservations_GDI_Plus();
    // The rooms are the grid's rows less the three above them.
    const int Rooms = Grid().RowCount() - 3;
    // Showing available rooms stores "False" under Screen.OccPrecent and writes a free-room count
    // into the occupancy row.
    Main->ShowAvailableRooms->trigger();
    EXPECT_EQ(Stored("Screen.OccPrecent"), "False");
    EXPECT_EQ(Grid().Cell(ColOf(6, 3), 2), QString::number(Rooms - 1));
    EXPECT_TRUE(Main->ShowAvailableRooms->isChecked());
    // Showing occupancy levels stores "True" and writes a percentage; with one room taken it
    // cannot be 0%.
    Main->ShowOccupancyLevels->trigger();
    EXPECT_EQ(Stored("Screen.OccPrecent"), "True");
    EXPECT_TRUE(Grid().Cell(ColOf(6, 3), 2).endsWith("%"));
    EXPECT_NE(Grid().Cell(ColOf(6, 3), 2), "0%");
    EXPECT_TRUE(Main->ShowOccupancyLevels->isChecked());
}

// ---- The page switch and the month tabs ------------------------------------------------------

TEST_F(TMainWindowCommandsTest, ASwitchKeepsThePageLeftAndRefreshesTheTarget) {
    TPager& Pager = *Main->AdvOfficePager1;
    TStatusBar& Bar = *Main->AdvOfficeStatusBar1;
    int Arrivals = 0;
    // The hook checks the picker's date when the arrivals page refills, so the date must be reset
    // before the refill runs.
    MainWindowHooks.ArrivalsDaySelect = [&] {
        ++Arrivals;
        EXPECT_EQ(Main->PlannerDatePicker1->Date(), Today);
    };
    Pager.SetActivePageIndex(pgBookingSheet);
    // The picker is moved away from today so the switch to arrivals has to put it back.
    Main->PlannerDatePicker1->SetDate(Day(2026, 1, 1));
    Pager.SetActivePageIndex(pgArrivals);
    // PreviousPage records the page that was left.
    EXPECT_EQ(PreviousPage, pgBookingSheet);
    EXPECT_EQ(Arrivals, 1);

    // The calendar opens on the current year, whatever it showed.
    Main->CalendarYear = 2019;
    Pager.SetActivePageIndex(pgCalendarView);
    EXPECT_EQ(PreviousPage, pgArrivals);
    EXPECT_EQ(Main->CalendarYear, 2026);
    EXPECT_EQ(Main->CalendarDate, Today);
    // Today is 13 December 2026, shown day first: "13/12/2026".
    EXPECT_EQ(Main->Label19->text(), "13/12/2026");
    EXPECT_EQ(Main->AdvComboBox3->currentText(), "Show All");

    // Leaving an unlocked sheet locks it; the sheet comes back with its lock shown.
    Pager.SetActivePageIndex(pgBookingSheet);
    // The sheet is unlocked and given a status text and a panel image, so leaving it has something
    // to clear.
    SheetLocked = false;
    Bar.SetPanelImage(6, 1);
    Bar.SetPanelText(2, "a stay");
    Pager.SetActivePageIndex(pgDepartures);
    EXPECT_TRUE(SheetLocked);
    EXPECT_EQ(Bar.PanelText(2), "");
    // Leaving the sheet clears the images of panels 4, 5 and 6.
    for (int Panel : {4, 5, 6}) EXPECT_EQ(Bar.Panel(Panel).ImageIndex, -1) << Panel;
    Pager.SetActivePageIndex(pgBookingSheet);
    // Coming back sets the images of panels 4 to 6 again, panel 6 showing the lock state.
    EXPECT_EQ(Bar.Panel(6).ImageIndex, 0);
    EXPECT_EQ(Bar.Panel(5).ImageIndex, 3);
    EXPECT_EQ(Bar.Panel(4).ImageIndex, 2);

    // Customers: the guests' list and their count.
    AddGuest("000012", "Smith", "John");
    // Reopened so the newly added guest is in the list before the page is shown.
    Data->SKNQueryCustomers->Close();
    Data->SKNQueryCustomers->Open();
    Pager.SetActivePageIndex(pgCustomers);
    EXPECT_EQ(Main->DBAdvGridCustomers->DataSource(), Data->DataSourceCustomers);
    // The grid's first row is the header, so its data rows match the query's record count.
    EXPECT_EQ(Main->DBAdvGridCustomers->RowCount() - 1, Data->SKNQueryCustomers->RecordCount());
    EXPECT_EQ(Bar.PanelText(2), QString::fromUtf8("Total Guests  ➜   ") +
                                    QString::number(Main->DBAdvGridCustomers->RowCount() - 1));
}

TEST_F(TMainWindowCommandsTest, TheReportsPageClosesTheDockedReportsWindow) {
    TPager& Pager = *Main->AdvOfficePager1;
    Pager.SetActivePageIndex(pgBookingSheet);
    // The reports window is docked inside the main window's scroll box, as it would be when shown
    // there.
    TReportsManager& Reports = ReportsManager.Create();
    Reports.setParent(Main->ScrollBox3);
    Reports.show();
    Pager.SetActivePageIndex(pgReports);
    // Passes both when the window was freed and when it only got hidden.
    EXPECT_FALSE(ReportsManager.Assigned() && ReportsManager->isVisible());
    ReportsManager.Free();
}

TEST_F(TMainWindowCommandsTest, MonthTabsScrollToTheMonthOrChangeTheYear) {
    // The window is shown so the grid has a real size; otherwise scrolling to a month does not
    // move its left column.
    ShowAndWait(*Main);
    Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
    QTabBar& Tabs = *Main->TabControl1;
    // Fourteen tabs: 0 goes a year back, 1 to 12 are the months, 13 goes a year forward.
    ASSERT_EQ(Tabs.count(), 14);
    for (int Month : {3, 7, 12}) {
        SCOPED_TRACE(Month);
        Tabs.setCurrentIndex(Month);
        Main->TabControl1Change();
        // Scrolling leaves the left column two columns before the month's first day.
        EXPECT_EQ(Grid().LeftCol(), ColOf(Month, 1) - 2);
    }
    Tabs.setCurrentIndex(0);
    Main->TabControl1Change();
    // Tab 0 takes the sheet from 2026 back to 2025.
    EXPECT_EQ(SheetYear, 2025);
    Tabs.setCurrentIndex(13);
    Main->TabControl1Change();
    Tabs.setCurrentIndex(13);
    Main->TabControl1Change();
    // From 2025, two steps forward give 2026 and then 2027.
    EXPECT_EQ(SheetYear, 2027);
}

// ---- Day buttons, the sheet's print, the guest card and the "Action" button ----------------

TEST_F(TMainWindowCommandsTest, DayButtonsSetTheirPickerAndRefillThePage) {
    int Arrivals = 0, Departures = 0, Housekeeping = 0;
    // Counts each page's refills through its hook instead of reading the refilled lists.
    MainWindowHooks.ArrivalsDaySelect = [&] { ++Arrivals; };
    MainWindowHooks.DeparturesDaySelect = [&] { ++Departures; };
    MainWindowHooks.HousekeepingDaySelect = [&] { ++Housekeeping; };
    struct TCase {
        const char* Button;
        TDatePicker* TFormMain::*Picker;
        int* Refills;
        TDateTime Day;
    };
    // Housekeeping's Tomorrow comes before Today, so the Today click changes the date and must
    // refill.
    const TCase Cases[] = {
        {"ArrivalsYesterdayButton", &TFormMain::PlannerDatePicker1, &Arrivals, Today - 1},
        {"ArrivalsTodayButton", &TFormMain::PlannerDatePicker1, &Arrivals, Today},
        {"ArrivalsTomorrowButton", &TFormMain::PlannerDatePicker1, &Arrivals, Today + 1},
        {"DeparturesYesterdayButton", &TFormMain::PlannerDatePicker2, &Departures, Today - 1},
        {"DeparturesTodayButton", &TFormMain::PlannerDatePicker2, &Departures, Today},
        {"DeparturesTomorrowButton", &TFormMain::PlannerDatePicker2, &Departures, Today + 1},
        {"HousekeepingTomorrowButton", &TFormMain::PlannerDatePicker4, &Housekeeping, Today + 1},
        {"HousekeepingTodayButton", &TFormMain::PlannerDatePicker4, &Housekeeping, Today},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Button);
        const int Before = *Case.Refills;
        auto* Button = Main->findChild<QToolButton*>(Case.Button);
        ASSERT_NE(Button, nullptr);
        Button->click();
        EXPECT_EQ((Main->*Case.Picker)->Date(), Case.Day);
        // Each click in the table moves the picker to a new day and causes exactly one refill.
        EXPECT_EQ(*Case.Refills, Before + 1);
    }
    // Housekeeping refills only when its picker shows another day.
    Main->findChild<QToolButton*>("HousekeepingTodayButton")->click();
    // Still 2, from the Tomorrow and Today clicks: a second Today click leaves the date unchanged
    // and must not refill.
    EXPECT_EQ(Housekeeping, 2);
}

TEST_F(TMainWindowCommandsTest, TheLayoutDayButtonsColourTheFreeRoomsGreen) {
    // Room 101 is taken the night before today, room 102 the night of today.
    AddStay("BLOCKED", 1, Today - 1, 1, {{"RoomNumber", "101"}, {"Blocked", "True"}});
    AddStay("BLOCKED", 2, Today, 1, {{"RoomNumber", "102"}, {"Blocked", "True"}});
    // The layout page is expected to colour buttons named "Room_" plus the room number inside
    // Panel7.
    auto* Room101 = new QToolButton(Main->Panel7);
    Room101->setObjectName("Room_101");
    auto* Room102 = new QToolButton(Main->Panel7);
    Room102->setObjectName("Room_102");
    Main->findChild<QToolButton*>("LayoutYesterdayButton")->click();
    // Yesterday room 101 is taken and shown red, while room 102 is free and shown green.
    EXPECT_EQ(Room101->property("IconColor").toString(), "#FF0000");
    EXPECT_EQ(Room102->property("IconColor").toString(), "#00FF00");
    EXPECT_EQ(Main->PlannerDatePicker11->Date(), Today - 1);
    Main->findChild<QToolButton*>("LayoutTodayButton")->click();
    // Today the colours swap: room 101 is free and room 102 is taken.
    EXPECT_EQ(Room101->property("IconColor").toString(), "#00FF00");
    EXPECT_EQ(Room102->property("IconColor").toString(), "#FF0000");
    EXPECT_EQ(Main->PlannerDatePicker11->Date(), Today);
}

TEST_F(TMainWindowCommandsTest, TheSheetsPrintHandsTheYearTheMonthAndTheRooms) {
    QString Caption;
    int Month = 0;
    QStringList Rooms;
    MainWindowHooks.ShowPrintableSheet = [&](const QString& C, int M, const QStringList& R) {
        Caption = C;
        Month = M;
        Rooms = R;
    };
    // The current cell is on 15 July, so the printable sheet is handed month 7.
    Grid().SetCurrentCell(ColOf(7, 15), RowOf(1));
    Main->findChild<QToolButton*>("SheetPrintButton")->click();
    EXPECT_EQ(Caption, QString::fromUtf8("Print Booking Sheet  →  Year: 2026"));
    EXPECT_EQ(Month, 7);
    // One room per room row of the grid, in grid order from row 3 to the last.
    ASSERT_EQ(Rooms.size(), Grid().RowCount() - 3);
    EXPECT_EQ(Rooms.first(), Grid().Cell(0, 3));
    EXPECT_EQ(Rooms.last(), Grid().Cell(0, Grid().RowCount() - 1));
}

TEST_F(TMainWindowCommandsTest, EditGuestOpensTheCardOnTheListsGuestInEditMode) {
    AddGuest("000012", "Smith", "John");
    AddGuest("000013", "Brown", "Anna");
    StandOnGuest("000013");
    // The card opens on the list's current guest, 000013, and not on the other guest.
    Item(Main->PopupMenuCustomers, "EditGuest1")->trigger();
    TSKNQuery& Guest = *Data->SKNQueryEDITCustomer;
    EXPECT_EQ(Q(Guest.FieldByName("GuestCode")->AsString()), "000013");
    EXPECT_EQ(Guest.State(), TDataSetState::dsEdit);
    ASSERT_TRUE(NewGuestForm.Assigned());
    EXPECT_TRUE(NewGuestForm->isVisible());
    // Cancelling leaves edit mode before the form is freed, so the next trigger starts clean.
    NewGuestForm->CancelClick();
    NewGuestForm.Free();

    // The pseudo-guest is never edited.
    TSKNQuery& Customers = *Data->SKNQueryCustomers;
    Customers.Close();
    // The list is reopened on the pseudo-guest alone, so it becomes the current row.
    Customers.SQL().SetText("select * from GuestDetails where GuestCode = \"BLOCKED\"");
    Customers.Open();
    Item(Main->PopupMenuCustomers, "EditGuest1")->trigger();
    EXPECT_EQ(Messages(), QStringList{"This entry cannot modified/deleted/changed"});
    // The refusal comes before the form would be created, so none exists.
    EXPECT_FALSE(NewGuestForm.Assigned());
}

TEST_F(TMainWindowCommandsTest, TheActionButtonLightsUpUnderTheMouse) {
    QToolButton& Button = *Main->ActionButton;
    QEvent Enter(QEvent::Enter);
    // An Enter event sets the hover icon and a Leave event brings back the normal one; each is
    // read as a 32×32 image.
    QApplication::sendEvent(&Button, &Enter);
    const QImage Hover = Button.icon().pixmap(32, 32).toImage();
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(&Button, &Leave);
    const QImage Normal = Button.icon().pixmap(32, 32).toImage();
    EXPECT_NE(Hover, Normal);
    // The icons are compared pixel by pixel with the two named pictures.
    EXPECT_EQ(Normal, QIcon(NamedPicture("MenuQV")).pixmap(32, 32).toImage());
    EXPECT_EQ(Hover, QIcon(NamedPicture("MenuQV_hover")).pixmap(32, 32).toImage());
}

TEST_F(TMainWindowCommandsTest, TheCalendarsYearButtonsAndPrint) {
    std::vector<int> Years;
    // Records the year shown at each refresh, so the order of the clicks shows in the list.
    MainWindowHooks.RefreshCalendar = [&] { Years.push_back(Main->CalendarYear); };
    Main->CalendarYear = 2026;
    for (const char* Name : {"CalendarPrevYearButton", "CalendarPrevYearButton",
                             "CalendarThisYearButton", "CalendarNextYearButton"})
        Main->findChild<QToolButton*>(Name)->click();
    // From 2026: back to 2025, back to 2024, the current year 2026, then forward to 2027.
    EXPECT_EQ(Years, std::vector<int>({2025, 2024, 2026, 2027}));
    // The main window must be enabled again after the refreshes.
    EXPECT_TRUE(Main->isEnabled());

    Setting("Company.Name", "Hotel Aurora");
    FillList(*Main->AdvStringGrid4, 2);
    const QString Pdf = File("calendar.pdf");
    Dialogs->SetPrintToPdf(Pdf);
    Main->findChild<QToolButton*>("CalendarPrintButton")->click();
    // The PDF title joins the company name and the calendar's year, 2027 after the clicks above.
    EXPECT_NE(ReadWholeFile(Pdf.toStdString()).find(PdfTitle("Hotel Aurora 2027")),
              std::string::npos);
}

TEST_F(TMainWindowCommandsTest, TheNewMessagesSpeakGreek) {
    // The message and the caption are read while Greek is active, then English is restored before
    // any check can fail.
    SetProgramLanguage(lnGreek);
    const QString Greek = Main->Message(1480);
    const QString Caption = Item(Main->PopupMenuSettings, "General1")->text();
    SetProgramLanguage(lnEnglish);
    EXPECT_EQ(Greek, QString::fromUtf8(
                         "Ο πελάτης είναι επικεφαλής κράτησης γκρουπ. Παρακαλώ ακυρώστε πρώτα "
                         "το γκρουπ."));
    EXPECT_EQ(Caption, QString::fromUtf8("&Γενικά"));
    // Back in English, the same message number reads in English.
    EXPECT_EQ(Main->Message(1480),
              "This guest heads a group reservation. Please cancel the group first.");
}

TEST_F(TMainWindowCommandsTest, EveryFindOpensTheGuestSearch) {
    // The search form is created once; every button must show that same form again after it has
    // been closed.
    FindGuestForm.Create();
    for (const char* Name : {"SheetFindButton", "CalendarFindButton", "LayoutFindButton",
                             "ArrivalsFindButton", "DeparturesFindButton", "CustomersFindButton"}) {
        SCOPED_TRACE(Name);
        // Closing before each click makes sure the form is visible only because of that click.
        FindGuestForm->Close();
        ASSERT_FALSE(FindGuestForm->isVisible());
        Main->findChild<QToolButton*>(Name)->click();
        EXPECT_TRUE(FindGuestForm.Assigned() && FindGuestForm->isVisible());
    }
    FindGuestForm->Close();
    // The customers menu item opens the same search as the buttons.
    Item(Main->PopupMenuCustomers, "FindGuest2")->trigger();
    EXPECT_TRUE(FindGuestForm.Assigned() && FindGuestForm->isVisible());
    FindGuestForm.Free();
}

}  // namespace
