// The program's start-up and shutdown: the splash window and the windows' creation, the first
// showing (the sheet of the current year, sign-in or the login page), one program per user,
// settings.ini, the engine's window hooks, the backup offer and the last user-log row.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include "app/backoffice/report_launch.h"
#include "app/backoffice/settings_window.h"
#include "app/frontdesk/guest_check_in_out.h"
#include "app/frontdesk/multi_check_in_out.h"
#include "app/frontdesk/overlap_check.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/room_move_windows.h"
#include "app/frontdesk/room_price_list.h"
#include "app/hotel/guest_lists.h"
#include "app/hotel/hotel_logs.h"
#include "app/hotel/program_settings.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/shell/arrivals_departures.h"
#include "app/shell/engine_window_hooks.h"
#include "app/shell/reservation_cells.h"
#include "app/shell/single_instance.h"
#include "engine/components/database.h"
#include "engine/components/engine_dialogs.h"
#include "engine/storage/file/file_layout.h"
#include "platform/db/string_list.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/engine_dialogs.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"
#include "platform/ui/status_bar.h"
#include "program_test_support.h"

namespace {

// The start as a user's first one: the program makes the demo database itself.
class TProgramStartTest : public TStartedProgramTest {
protected:
    TProgramStartTest() { DemoDatabaseFromCopy = false; }
};

// The version the project declares: project(Quorvane VERSION x.y.z ...) in CMakeLists.txt.
QString ProjectVersion() {
    QFile Lists(QStringLiteral(QUORVANE_SOURCE_DIR "/CMakeLists.txt"));
    if (!Lists.open(QIODevice::ReadOnly)) return QString();
    const QRegularExpression Project(R"(project\(Quorvane VERSION (\d+\.\d+\.\d+))");
    return Project.match(QString::fromUtf8(Lists.readAll())).captured(1);
}

QString IniValue(const QString& Key) {
    return QSettings(SettingsFilePath(), QSettings::IniFormat).value(Key).toString();
}

TEST_F(TProgramStartTest, WithSecurityOffItComesUpOnTheSheetAsTheAdministrator) {
    StartAndShow();
    EXPECT_EQ(Main->AdvOfficePager1->ActivePageIndex(), pgBookingSheet);
    EXPECT_EQ(Main->AdvOfficePager1->ActivePage()->Caption(), "Booking Sheet");
    EXPECT_TRUE(Main->AdvOfficePager1->TabVisible(pgBookingSheet));
    EXPECT_EQ(CurrentUser, "QV_Admin");
    EXPECT_EQ(UserPermissions, QString(50, '1'));
    EXPECT_FALSE(Main->SignOut1->isVisible());
    EXPECT_TRUE(Main->MainToolBarPager->isVisible());
    EXPECT_TRUE(Main->AdvOfficeStatusBar1->isVisible());
    EXPECT_EQ(LogRows(), QStringList{"Software Started||QV_Admin"});
    // The splash went when the sheet was built; the sheet starts locked on today's month.
    EXPECT_FALSE(SPLASH_FORM.Assigned());
    EXPECT_TRUE(SheetLocked);
    EXPECT_EQ(SheetYear, 2026);
    EXPECT_EQ(CurrentMonth, 12);
    EXPECT_EQ(Main->TabControl1->currentIndex(), 12);
    QCoreApplication::processEvents();
    EXPECT_GE(Main->TabControl1->height(), 26);  // the month tabs keep their row
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    // No floor plan: the Layout View's tab stays hidden.
    EXPECT_FALSE(Main->AdvOfficePager1->TabVisible(pgLayoutView));
}

TEST_F(TProgramStartTest, WithSecurityOnItComesUpOnTheLoginPageAndLogsNothing) {
    Start();
    Setting("Screen.UseSecurity", "True");
    Show();
    EXPECT_EQ(Main->AdvOfficePager1->ActivePageIndex(), pgIn);
    EXPECT_EQ(Main->AdvOfficePager1->TabHeight(), 0);
    for (int Page = 0; Page < Main->AdvOfficePager1->PageCount(); ++Page)
        EXPECT_FALSE(Main->AdvOfficePager1->TabVisible(Page)) << Page;
    EXPECT_FALSE(Main->MainToolBarPager->isVisible());
    EXPECT_FALSE(Main->AdvOfficeStatusBar1->isVisible());
    EXPECT_TRUE(Main->SignOut1->isVisible());
    EXPECT_TRUE(CurrentUser.isEmpty());
    EXPECT_TRUE(LogRows().isEmpty());
    ASSERT_EQ(Main->AdvComboBox1->count(), 1);
    EXPECT_EQ(Main->AdvComboBox1->itemText(0), "admin");
}

TEST_F(TProgramStartTest, TheSheetHoldsEveryStayOfTheYearButTheCancelledOnes) {
    Start();
    Sql("INSERT INTO GuestDetails (GuestCode, LastName, FirstName) VALUES ('000001', 'Smith', "
        "'John')");
    auto Stay = [&](int RoomID, TDateTime Arrival, int Nights, const char* Cancelled) {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomID, ArrivalDate, DepartureDate, "
            "NoNights, CustomColor, Cancelled) VALUES ('000001', :r, :a, :d, :n, 'clYellow', :c)",
            {{"r", RoomID},
             {"a", TSQLValue::Date(Arrival)},
             {"d", TSQLValue::Date(Arrival + Nights)},
             {"n", Nights},
             {"c", Cancelled}});
    };
    Stay(1, EncodeDate(2026, 3, 2), 3, "False");
    Stay(2, EncodeDate(2026, 3, 3), 2, "False");
    Stay(3, EncodeDate(2026, 3, 3), 2, "True");
    Show();
    TStringGrid& Grid = *Main->AdvStringGrid1;
    const int Rooms = Grid.RowCount() - 3;
    const int March3 =
        FirstDayCol + static_cast<int>(EncodeDate(2026, 3, 3) - EncodeDate(2026, 1, 1));
    EXPECT_EQ(Grid.Cell(March3 - 1, 3), " ");
    EXPECT_EQ(Grid.Cell(March3, 3), " ");
    EXPECT_EQ(Grid.Cell(March3, 4), " ");
    EXPECT_EQ(Grid.Cell(March3, 5), "");  // the cancelled stay is not drawn
    EXPECT_EQ(Grid.Cell(March3 + 2, 3), "");
    // The occupancy row counts the two stays of the 3rd and the one of the 2nd.
    const QString Setting = Q(Data->SKNQueryConfig->FieldByName("Screen.OccPrecent")->AsString());
    auto Shown = [&](int Taken) {
        return Setting == "True" ? QString::number(std::lround(100.0 * Taken / Rooms)) + "%"
                                 : QString::number(Rooms - Taken);
    };
    EXPECT_EQ(Grid.Cell(March3, 2), Shown(2));
    EXPECT_EQ(Grid.Cell(March3 - 1, 2), Shown(1));
    EXPECT_EQ(Grid.Cell(March3 + 2, 2), Shown(0));
}

TEST_F(TProgramStartTest, TheSplashStepsThroughItsTextsAndGoesWithTheSheet) {
    QStringList Steps;
    QSize Size;
    OnSplashCreated = [&](TSPLASH_FORM& Splash) {
        Size = Splash.size();
        QObject::connect(Splash.ProgressBar1, &QProgressBar::valueChanged, &Splash,
                         [&Steps, &Splash](int Value) {
                             Steps << Splash.Status() + " " + QString::number(Value);
                         });
    };
    StartAndShow();
    EXPECT_EQ(Size, QSize(500, 326));
    EXPECT_EQ(Steps,
              QStringList({"Initializing... 10", "Initializing... 30", "Reading preferences.. 50",
                           "Starting... 90", "Starting... 100"}));
    EXPECT_FALSE(SPLASH_FORM.Assigned());
}

TEST_F(TProgramStartTest, ASecondStartRaisesTheFirstAndEndsWithoutTheDatabase) {
    StartAndShow();
    Main->showMinimized();
    const QString Second = Root + "/second";
    QDir().mkpath(Second + "/home");
    QProcess Process;
    Process.setWorkingDirectory(Second);
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert("HOME", Second + "/home");
    Environment.insert("QT_QPA_PLATFORM", "offscreen");
    Process.setProcessEnvironment(Environment);
    Process.start(QStringLiteral(QUORVANE_PROGRAM), {});
    ASSERT_TRUE(Process.waitForStarted());
    // The first program answers from its own loop while the second runs.
    while (Process.state() != QProcess::NotRunning) {
        Process.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    for (int Round = 0; Round < 50 && Main->BringToFrontRequests() == 0; ++Round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Process.exitCode(), 0) << Process.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(Second + "/settings.ini"));
    EXPECT_FALSE(QDir(Second + "/home/Documents").exists());
    EXPECT_EQ(Main->BringToFrontRequests(), 1);
    EXPECT_FALSE(Main->isMinimized());
}

TEST_F(TProgramStartTest, AServerLeftByACrashedRunBlocksNothing) {
    // A socket file nobody listens on, as a killed program leaves it.
    QFile Stale(TSingleInstance::ServerPath());
    ASSERT_TRUE(Stale.open(QIODevice::WriteOnly));
    Stale.close();
    TSingleInstance First([] {});
    EXPECT_FALSE(First.AnotherInstance());
    TSingleInstance Second([] {});
    EXPECT_TRUE(Second.AnotherInstance());
}

TEST_F(TProgramStartTest, AMissingDatabaseEndsTheProgramWithItsMessage) {
    {
        QSettings Settings(SettingsFilePath(), QSettings::IniFormat);
        Settings.setValue("DATABASE/folder", Root + "/nowhere/");
        Settings.setValue("DATABASE/path", Root + "/nowhere/Quorvane.skn");
        Settings.setValue("DATABASE/name", "Quorvane.skn");
    }
    TQuorvaneProgram Ending;
    EXPECT_FALSE(Ending.Start());
    EXPECT_EQ(Ending.ExitCode(), 1);
    EXPECT_EQ(Messages(),
              QStringList{"File \"$Docs\\Quorvane\\Database\\Quorvane.skn\" not found!"});
    EXPECT_FALSE(QFile::exists(Root + "/nowhere/Quorvane.skn"));
}

TEST_F(TProgramStartTest, SwitchingTheLanguageLaterSwitchesTheNamesToo) {
    StartAndShow();
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    EXPECT_EQ(FormatSettings().LongMonthNames[0], "Ιανουάριος");
    EXPECT_EQ(FormatSettings().ShortDayNames[0], "Κυρ");
    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    EXPECT_EQ(FormatSettings().LongMonthNames[0], "January");
}

TEST_F(TProgramStartTest, SettingsIniGetsTheVersionTheLanguageAndThePasswordKey) {
    StartAndShow();
    const QString Version = ProjectVersion();
    ASSERT_FALSE(Version.isEmpty());
    EXPECT_EQ(IniValue("CONFIG/Version"), Version);
    EXPECT_EQ(IniValue("CONFIG/Language"), "1");
    EXPECT_EQ(IniValue("SECURITY/PasswordKey"), "61370");
    EXPECT_EQ(PasswordKey, 61370);
    EXPECT_EQ(Main->Caption(), "Quorvane | HOTEL");
    EXPECT_EQ(MainCaption, "Quorvane | HOTEL " + Version);
    EXPECT_EQ(Main->VersionLabel1->text(), "Quorvane | HOTEL Version " + Version);
    EXPECT_EQ(Main->VersionLabel2->text(), "Quorvane | HOTEL Version " + Version);
    EXPECT_TRUE(IniValue("SERVICE/CodeHash").isEmpty());
}

TEST_F(TProgramStartTest, APasswordKeyFoundInSettingsIniIsTheOneUsed) {
    {
        QSettings Settings(SettingsFilePath(), QSettings::IniFormat);
        Settings.setValue("DATABASE/folder", Docs() + "/Quorvane/Database/");
        Settings.setValue("DATABASE/path", Docs() + "/Quorvane/Database/Quorvane.skn");
        Settings.setValue("DATABASE/name", "Quorvane.skn");
        Settings.setValue("SECURITY/PasswordKey", 1234);
    }
    CreateDemoDatabase(Docs() + "/Quorvane/Database/Quorvane.skn", Today);
    Start();
    Sql("UPDATE Settings_Users SET [Password] = :p WHERE UserName = 'admin'",
        {{"p", TFormMain::EncryptStr("kλειδί", 1234)}});
    Setting("Screen.UseSecurity", "True");
    Show();
    EXPECT_EQ(PasswordKey, 1234);
    EXPECT_EQ(IniValue("SECURITY/PasswordKey"), "1234");
    Main->AdvComboBox1->setCurrentText("admin");
    Main->LabeledEdit2->setText("kλειδί");
    Main->AdvGlowButton3Click();
    EXPECT_EQ(CurrentUser, "admin");
}

TEST_F(TProgramStartTest, GreekShowsTheGreekMonthAndDayNamesOnTheSheet) {
    Start();
    Setting("Language", "Ελληνικά");
    Show();
    EXPECT_EQ(TLanguageDispatcher::Instance().ActiveLanguage(), lnGreek);
    EXPECT_EQ(IniValue("CONFIG/Language"), "2");
    EXPECT_EQ(Main->TabControl1->tabText(12), "ΔΕΚ '26");
    const int December1 =
        FirstDayCol + static_cast<int>(EncodeDate(2026, 12, 1) - EncodeDate(2026, 1, 1));
    EXPECT_EQ(Main->AdvStringGrid1->Cell(December1, 0), "  Δεκέμβριος '2026");
    EXPECT_EQ(Main->AdvStringGrid1->Cell(December1, 1), "Τρί\n1");
    EXPECT_EQ(Main->AdvOfficePager1->Page(pgBookingSheet)->Caption(), "Πλάνο Κρατήσεων");
}

// What a receptionist sees first in Greek: the Reports page with its groups, buttons and
// menus, the lists' column heads, the login page and the Calendar View's panels.
TEST_F(TProgramStartTest, GreekShowsTheReportsPageListsLoginAndCalendarInGreek) {
    Start();
    Setting("Language", "Ελληνικά");
    Show();
    const auto Text = [this](const char* Name) -> QString {
        QObject* Found = Main->findChild<QObject*>(QString::fromLatin1(Name));
        if (auto* Group = qobject_cast<QGroupBox*>(Found)) return Group->title();
        if (auto* Button = qobject_cast<QToolButton*>(Found)) return Button->text();
        if (auto* Action = qobject_cast<QAction*>(Found)) return Action->text();
        ADD_FAILURE() << "no control " << Name;
        return {};
    };
    const struct {
        const char* Name;
        const char* Greek;
    } Controls[] = {
        {"GroupReportStatistics", "Στατιστικά"},
        {"GroupReportFinancial", "Οικονομικά"},
        {"ReportArrivals", "Αφίξεις"},
        {"ReportDailyOccupancy", "Ημερήσια πληρότητα"},
        {"ButtonAdvPopupIncomeBy", "Έσοδα ανά"},
        {"ReservationByCountry", "Χώρα"},
        {"CommisionTravelAgent", "Προμήθεια ταξιδιωτικών γραφείων"},
    };
    for (const auto& Control : Controls)
        EXPECT_EQ(Text(Control.Name), QString::fromUtf8(Control.Greek)) << Control.Name;
    EXPECT_EQ(Main->LabeledEdit2->placeholderText(), "Κωδικός");
    EXPECT_EQ(Main->AdvStringGridArrivals->Cell(4, 0), "Επώνυμο");
    EXPECT_EQ(Main->AdvStringGridDepartures->Cell(6, 0), "Αναχώρηση");
    EXPECT_EQ(Main->DBAdvGridCustomers->Cell(1, 0), "Κωδικός πελάτη");
    EXPECT_EQ(Main->AdvStringGrid3->Cell(3, 0), "Όνομα Πελάτη");
    EXPECT_EQ(Main->StatusBar1->PanelText(1), "Διαμένοντες");
}

TEST_F(TProgramStartTest, EnglishShowsTheEnglishNames) {
    StartAndShow();
    EXPECT_EQ(Main->TabControl1->tabText(1), "JAN '26");
    EXPECT_EQ(Main->AdvStringGrid1->Cell(FirstDayCol, 1), "Thu\n1");
}

// A failure while the sheet is built must not leave its transaction open: every later change
// of the run would sit in it and be lost at exit.
TEST_F(TProgramStartTest, AnErrorWhileTheSheetIsBuiltRollsItsTransactionBack) {
    Start();
    Setting("Colors.Weekend", "not a colour");
    Show();
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_TRUE(Messages().back().contains("not a valid colour"))
        << Messages().back().toStdString();
    // The rest of the first showing was skipped: nobody is signed in.
    EXPECT_TRUE(CurrentUser.isEmpty());
    EXPECT_FALSE(SPLASH_FORM.Assigned());
}

// The working pages appear only through ShowMainPages: a setting that does not convert stops
// the first showing with the program signed out.
TEST_F(TProgramStartTest, ASettingThatDoesNotConvertLeavesTheProgramSignedOut) {
    const char* Cases[][2] = {{"Main.TrackBarChange", "wide"},
                              {"Main.RowHeights", "1,5"},
                              {"Main.ShowSheetToolBar", "yes"}};
    for (const auto& [Key, Value] : Cases) {
        SCOPED_TRACE(Key);
        Start();
        Setting(Key, Value);
        Show();
        EXPECT_EQ(Main->AdvOfficePager1->ActivePageIndex(), pgIn);
        EXPECT_FALSE(Main->AdvOfficePager1->TabVisible(pgBookingSheet));
        EXPECT_TRUE(CurrentUser.isEmpty());
        EXPECT_TRUE(LogRows().isEmpty());
        EXPECT_TRUE(Messages().back().startsWith(ShownError("").left(37)));
        Program.reset();
    }
}

// A payment taken while the dialog of a stay opened from the Arrivals list stands shows in the
// list's balance as soon as the dialog closes.
TEST_F(TProgramStartTest, TheArrivalsListShowsAPaymentWhenTheDialogCloses) {
    StartAndShow();
    Sql("INSERT INTO GuestDetails (GuestCode, LastName) VALUES ('G1', 'Doe')");
    Sql("INSERT INTO GuestReservations (GuestCode, RoomID, RoomNumber, ArrivalDate, "
        "DepartureDate, NoNights, CustomColor) SELECT 'G1', ID, RoomNo, :a, :d, 2, 'clYellow' "
        "FROM Settings_Rooms WHERE SortNo = 1",
        {{"a", TSQLValue::Date(Today)}, {"d", TSQLValue::Date(Today + 2)}});
    const QString ID = Q(Rows("SELECT MAX(ID) FROM GuestReservations").front());
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Net_SumTotal, Tax, ExtraTaxes, "
        "AllTotal, Payment) VALUES (:id, 'G1', 300, 0, 0, 300, 0)",
        {{"id", ID.toInt()}});
    Main->AdvOfficePager1->SetActivePageIndex(pgArrivals);
    TStringGrid& List = *Main->AdvStringGridArrivals;
    const auto Balance = [&] {
        for (int Row = List.FixedRows(); Row < List.RowCount(); ++Row)
            if (List.Cell(12, Row) == ID) return List.Cell(10, Row);
        return QString();
    };
    ASSERT_EQ(Balance(), "300,00");
    int Row = List.FixedRows();
    while (List.Cell(12, Row) != ID) ++Row;
    AdvStringGridArrivalsDblClickCell(*Main, Row, 3);
    ASSERT_TRUE(NewReservation->isVisible());
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Payment, IsPayment) VALUES (:id, "
        "'G1', 100, 'True')",
        {{"id", ID.toInt()}});
    NewReservation->Close();
    EXPECT_EQ(Balance(), "200,00");
}

// ---- Stored values that do not stop the program ----

QString ErrorLogText() {
    QFile Log(TFormMain::ErrorLogPath());
    return Log.open(QIODevice::ReadOnly) ? QString::fromUtf8(Log.readAll()) : QString();
}

// A room blocked on the sheet (a block has no colour of its own) is drawn again with its year,
// after Next Year and This Month, and after a restart.
TEST_F(TProgramStartTest, ARoomBlockIsDrawnAgainWithItsYearAndAfterARestart) {
    StartAndShow();
    const int Col =
        FirstDayCol + static_cast<int>(EncodeDate(2026, 12, 28) - EncodeDate(2026, 1, 1));
    TStringGrid* Grid = Main->AdvStringGrid1;
    int Row = Grid->FixedRows();
    while (Row < Grid->RowCount() && !Grid->Cell(Col, Row).isEmpty()) ++Row;
    ASSERT_LT(Row, Grid->RowCount());
    const QString Free = Grid->Cell(Col, 2);
    Grid->SetCurrentCell(Col, Row);
    Main->BlockRoom1->trigger();
    ASSERT_TRUE(BlockedRoom->isVisible());
    Data->SKNQueryReservations->FieldByName("RoomNumber")->SetAsString(S(Grid->Cell(0, Row)));
    BlockedRoom->BitBtn1Click();
    ASSERT_FALSE(BlockedRoom->isVisible());
    const auto Blocked = [&] {
        TStringGrid& Sheet = *Main->AdvStringGrid1;
        const auto* Cell =
            dynamic_cast<TFormMain::TComplexGradientCell*>(Sheet.CellGraphic(Col, Row).get());
        return Cell && Cell->mycolor == clGray && Sheet.Cell(Col, 2) != Free;
    };
    ASSERT_TRUE(Blocked());
    Main->NextYearClick();
    Main->ThisMonthClick();
    EXPECT_TRUE(Blocked());
    Program.reset();
    StartAndShow();
    EXPECT_TRUE(Blocked());
    EXPECT_EQ(Messages(), QStringList{});
}

// No value read at the start ends it: the program comes up after a restart on a database
// without a settings row, or with a number of days to keep the user log that is no number
// (every row kept, a line in the error log); with a stay whose flag does not convert the start
// goes on after a plain message, the error in the error log.
TEST_F(TProgramStartTest, NoStoredValueEndsTheStart) {
    struct TCase {
        const char* Name;
        std::string Change;
        QString Logged;  // in the error log
        int OldLogRows;  // the user log's row of 2000 left after the start
    };
    const TCase Cases[] = {
        {"no settings row", "DELETE FROM Settings_General", "", 0},
        {"user log days", "UPDATE Settings_General SET User_Log_Clear = 'ninety'", "'ninety'", 1},
    };
    Start();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sql("INSERT INTO User_Log (MyDate, Type) VALUES ('01/01/2000', 'Software Started')");
        Sql(Case.Change);
        Program.reset();
        Dialogs->ClearRequests();
        StartAndShow();
        EXPECT_EQ(Messages(), QStringList{});
        EXPECT_EQ(CurrentUser, "QV_Admin");
        EXPECT_TRUE(ErrorLogText().contains(Case.Logged));
        EXPECT_EQ(CountOf("User_Log WHERE MyDate = '01/01/2000'"), Case.OldLogRows);
    }
    Sql("INSERT INTO GuestReservations (GuestCode, RoomID, ArrivalDate, DepartureDate, NoNights, "
        "CheckedIn) SELECT 'BLOCKED', ID, '20/12/2026', '22/12/2026', 2, 'maybe' FROM "
        "Settings_Rooms WHERE SortNo = 1");
    Program.reset();
    Dialogs->ClearRequests();
    Start();
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_EQ(Messages().front(),
              "Part of the program could not be prepared from the stored data. The program goes "
              "on; the details are in the error log.");
    EXPECT_TRUE(ErrorLogText().contains("'maybe'"));
}

TEST_F(TProgramStartTest, TheLegendListsTheGuaranteesAndFollowsItsSetting) {
    Start();
    Setting("Main.Legend", "True");
    Show();
    ASSERT_GT(Main->LegendList->ItemCount(), 0);
    Data->SKNGuarantee->First();
    EXPECT_EQ(Main->LegendList->Items(0),
              Q(Data->SKNGuarantee->FieldByName("GuaranteeType")->AsString()));
    EXPECT_EQ(Main->LegendList->Colors(0),
              StringToColor(Data->SKNGuarantee->FieldByName("Color")->AsString()));
    EXPECT_TRUE(Main->legendPanel->isVisible());
    EXPECT_TRUE(Main->LegendDockButton->isChecked());
}

// A drag over free nights of the sheet opens the reservation dialog on a new stay of that
// room, arrival and nights; the overlap check sees the sheet's resize flag.
TEST_F(TProgramStartTest, TheSheetHandsANewStayToTheReservationDialog) {
    StartAndShow();
    ASSERT_TRUE(NewReservation.Assigned());
    ASSERT_TRUE(ReservationValidChecker.Assigned());
    EXPECT_EQ(ReservationValidChecker->LSelectionResizeMode, &SelectionResizeMode);
    ASSERT_TRUE(Main->OnNewReservationFromSheet);
    TFormMain::TSheetNewStay Stay;
    Stay.Row = 4;  // the second room by SortNo
    Stay.Arrival = EncodeDate(2026, 12, 20);
    Stay.Nights = 3;
    Main->OnNewReservationFromSheet(Stay);
    EXPECT_TRUE(NewReservation->isVisible());
    OpenSQL(*Data->SKNUniversal, "SELECT RoomNo FROM Settings_Rooms WHERE SortNo = 2");
    const std::string RoomNo = Data->SKNUniversal->FieldByName("RoomNo")->AsString();
    Data->SKNUniversal->Close();
    TSKNQuery& Reservations = *Data->SKNQueryReservations;
    EXPECT_TRUE(Reservations.State() == TDataSetState::dsInsert ||
                Reservations.State() == TDataSetState::dsEdit);
    EXPECT_EQ(Reservations.FieldByName("RoomNumber")->AsString(), RoomNo);
    EXPECT_EQ(NewReservation->Edit1->text(), "3");
    // The new stay's guest gets the next guest code.
    const QString GuestCode = Main->NewGuestCode;
    Main->GetGuestCode();
    EXPECT_EQ(GuestCode, Main->NewGuestCode);
    EXPECT_EQ(Q(Reservations.FieldByName("GuestCode")->AsString()), GuestCode);
    NewReservation->close();
}

TEST_F(TProgramStartTest, TheReportsReadTheCountryListAndTheRateWindowsPictureOfAMonth) {
    StartAndShow();
    ASSERT_TRUE(ReportHooks.CountryList);
    EXPECT_EQ(ReportHooks.CountryList(), CountryNames());
    ASSERT_TRUE(ReportHooks.DailyRateSnapshot);
    const QImage Picture = ReportHooks.DailyRateSnapshot(2016, 2);
    EXPECT_EQ(RoomPriceList->RateYear, 2016);
    EXPECT_EQ(RoomPriceList->RateMonth, 2);
    // One label column and February 2016's 29 day columns, drawn whole.
    EXPECT_EQ(Picture.width(),
              TRoomPriceList::LabelColWidth + 29 * TRoomPriceList::DayColWidth + 1);
    Program.reset();
    EXPECT_FALSE(ReportHooks.CountryList);
    EXPECT_FALSE(ReportHooks.DailyRateSnapshot);
}

// The front desk's windows live for the run; the sheet's double click runs the Edit command
// and the dialog's "Cancel Reservation" runs the main window's Cancel on the sheet's stay.
// A stay stored without a cancelled flag (null or empty) is a live stay: drawn and counted.
TEST_F(TProgramStartTest, AStayWithoutACancelledFlagIsOnTheSheet) {
    Start();
    Sql("INSERT INTO GuestDetails (GuestCode, LastName) VALUES ('G1', 'Doe')");
    const TDateTime Arrival = EncodeDate(2026, 3, 2);
    for (const auto& [SortNo, Flag] :
         {std::pair{1, TSQLValue::Null()}, std::pair{2, TSQLValue("")}}) {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomID, ArrivalDate, DepartureDate, "
            "NoNights, CustomColor) SELECT 'G1', ID, :a, :d, 2, 'clYellow' FROM Settings_Rooms "
            "WHERE SortNo = :s",
            {{"a", TSQLValue::Date(Arrival)}, {"d", TSQLValue::Date(Arrival + 2)}, {"s", SortNo}});
        Sql("UPDATE GuestReservations SET Cancelled = :c WHERE ID = (SELECT MAX(ID) FROM "
            "GuestReservations)",
            {{"c", Flag}});
    }
    Show();
    const int Col = FirstDayCol + static_cast<int>(Arrival - EncodeDate(2026, 1, 1));
    EXPECT_EQ(Main->AdvStringGrid1->Cell(Col, 3), " ");
    EXPECT_EQ(Main->AdvStringGrid1->Cell(Col, 4), " ");
}

TEST_F(TProgramStartTest, TheDialogsCancelReservationRunsTheMainWindowsCancel) {
    StartAndShow();
    EXPECT_TRUE(Guest_Checkin_out.Assigned());
    EXPECT_TRUE(MultiCheckInOut.Assigned());
    const TDateTime Arrival = EncodeDate(2026, 12, 20);
    Sql("INSERT INTO GuestDetails (GuestCode, LastName) VALUES ('G1', 'Doe')");
    Sql("INSERT INTO GuestReservations (GuestCode, RoomID, RoomNumber, ArrivalDate, "
        "DepartureDate, NoNights, CustomColor) SELECT 'G1', ID, RoomNo, :a, :d, 2, 'clYellow' "
        "FROM Settings_Rooms WHERE SortNo = 1",
        {{"a", TSQLValue::Date(Arrival)}, {"d", TSQLValue::Date(Arrival + 2)}});
    Main->InsertReservations_GDI_Plus();
    const int Col = FirstDayCol + static_cast<int>(Arrival - EncodeDate(2026, 1, 1));
    Main->AdvStringGrid1->SetCurrentCell(Col, 3);
    Main->AdvStringGrid1DblClickCell(Col, 3);
    ASSERT_TRUE(NewReservation->isVisible());
    EXPECT_FALSE(IsNewReservation);
    Dialogs->AnswerMessage(mrYes);
    NewReservation->CancelReservation1->trigger();
    OpenSQL(*Data->SKNUniversal, "SELECT Cancelled FROM GuestReservations");
    EXPECT_EQ(Data->SKNUniversal->FieldByName("Cancelled")->AsString(), "True");
    Data->SKNUniversal->Close();
    EXPECT_TRUE(Main->AdvStringGrid1->Cell(Col, 3).isEmpty());
    NewReservation->close();
}

// Save goes on to the check-in of a stay that arrives today, and to the check-out of one that
// leaves today, checked in.
TEST_F(TProgramStartTest, SavingAStayThatHasBegunOrEndedGoesOnToItsCheckInOrCheckOut) {
    StartAndShow();
    TNewReservation& Dialog = *NewReservation;
    TGuest_Checkin_out& Window = *Guest_Checkin_out;
    Main->AdvToolBarButton13Click();
    ASSERT_TRUE(Dialog.isVisible());
    Dialog.TakeSheetRoom(1);
    TSKNQuery& Stay = *Data->SKNQueryReservations;
    Stay.FieldByName("Rate")->SetAsString("100,00");
    Data->SKNQueryEDITCustomer->FieldByName("LastName")->SetAsString("Doe");
    Data->SKNQueryEDITCustomer->FieldByName("FirstName")->SetAsString("John");
    Dialog.ColorListBox1->SetItemIndex(0);
    Dialog.BitBtn1Click();
    EXPECT_FALSE(Dialog.isVisible());
    ASSERT_TRUE(Window.isVisible());
    EXPECT_EQ(Window.Caption(), "Guest Check In");
    EXPECT_TRUE(Window.BitBtn2->isEnabled());
    Window.BitBtn2Click();
    EXPECT_EQ(Stay.FieldByName("CheckedIn")->AsString(), "True");

    // A stay checked in two days ago that leaves today.
    Sql("UPDATE GuestReservations SET ArrivalDate = :a, NoNights = 2",
        {{"a", TSQLValue::Date(Today - 2)}});
    Sql("UPDATE GuestReservations SET DepartureDate = :d", {{"d", TSQLValue::Date(Today)}});
    OpenSQL(*Data->SKNUniversal, "SELECT ID FROM GuestReservations");
    const QString ID = Q(Data->SKNUniversal->FieldByName("ID")->AsString());
    Data->SKNUniversal->Close();
    ASSERT_EQ(Dialog.OpenReservation(Main, ID), TNewReservation::TOpenResult::Opened);
    Dialog.BitBtn1Click();
    EXPECT_FALSE(Dialog.isVisible());
    ASSERT_TRUE(Window.isVisible());
    EXPECT_EQ(Window.Caption(), "Guest Check Out");
    EXPECT_TRUE(Window.BitBtn2->isEnabled());
    Window.close();
}

TEST_F(TProgramStartTest, TheStatusPanelsFollowTheWindowsWidth) {
    StartAndShow();
    Main->showNormal();
    Main->resize(1400, 800);
    QCoreApplication::processEvents();
    TStatusBar& Bar = *Main->AdvOfficeStatusBar1;
    ASSERT_EQ(Bar.PanelCount(), 7);
    const int Expected[] = {120, 120, Bar.width() - 590, 200, 50, 50, 50};
    for (int Panel = 0; Panel < 7; ++Panel) EXPECT_EQ(Bar.Panel(Panel).Width, Expected[Panel]);
    EXPECT_EQ(Bar.width(), Main->width());
    EXPECT_EQ(Bar.Panel(0).Style, TStatusPanelStyle::psDate);
    EXPECT_EQ(Bar.Panel(1).Style, TStatusPanelStyle::psTime);
    EXPECT_EQ(Bar.height(), 26);
}

// ---- Closing ----

class TClosingTest : public TStartedProgramTest {
protected:
    void StartWithBackupDue(TDateTime Due) {
        Start();
        Setting("BackUp.Enabled", "True");
        Sql("UPDATE Settings_General SET [BackUp.Date] = :d", {{"d", TSQLValue::Date(Due)}});
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
        Show();
        MainWindowHooks.MakeBackup = [this] { ++Backups; };
    }
    int Backups = 0;
    const QString Question =
        "Backup Reminder! \nIt's recommended to create backups to avoid any accidental data "
        "loss.\nPerform this action Now?";
};

TEST_F(TClosingTest, ABackupDueTodayIsOfferedAndNoDeclinesIt) {
    StartWithBackupDue(Today);
    Dialogs->AnswerMessage(mrNo);
    Main->Exit1->trigger();
    const auto Asked = Dialogs->RequestsOf(TDialogKind::Message);
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Text, Question);
    EXPECT_EQ(Asked[0].Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(Asked[0].Buttons, mbYesNo);
    EXPECT_EQ(Backups, 0);
    EXPECT_FALSE(Main->isVisible());
    EXPECT_EQ(LogRows(),
              QStringList({"Software Started||QV_Admin", "Software Terminated||QV_Admin"}));
}

TEST_F(TClosingTest, YesMakesTheBackup) {
    StartWithBackupDue(Today);
    Dialogs->AnswerMessage(mrYes);
    Main->Close();
    EXPECT_EQ(Backups, 1);
}

TEST_F(TClosingTest, ABackupDueAnotherDayIsNotOffered) {
    for (const TDateTime Due : {Today - 1, Today + 1}) {
        StartWithBackupDue(Due);
        Main->Exit1->trigger();
        EXPECT_TRUE(Dialogs->RequestsOf(TDialogKind::Message).empty());
        EXPECT_FALSE(Main->isVisible());
        EXPECT_EQ(LogRows().back(), "Software Terminated||QV_Admin");
        Program.reset();
    }
}

TEST_F(TClosingTest, ExitOfTheLoginPageClosesThroughTheSameEvents) {
    Start();
    Setting("Screen.UseSecurity", "True");
    Show();
    Main->AdvGlowButton4->click();
    EXPECT_FALSE(Main->isVisible());
    EXPECT_EQ(LogRows(), QStringList{"Software Terminated||"});
}

TEST(ProcessExists, FindsARunningProgramByItsFileNameOrPathInAnyCase) {
    const QString Self = QCoreApplication::applicationFilePath();
    const QString Name = QFileInfo(Self).fileName();
    EXPECT_TRUE(TFormMain::ProcessExists(Name));
    EXPECT_TRUE(TFormMain::ProcessExists(Name.toUpper()));
    EXPECT_TRUE(TFormMain::ProcessExists(Self));
    EXPECT_FALSE(TFormMain::ProcessExists("QV_Updater.exe"));
    EXPECT_FALSE(TFormMain::ProcessExists(Name.left(Name.size() - 1)));
}

// ---- The engine's windows ----

TEST(EngineWindowHooks, TheWaitAdapterPassesProgressOnAndAbortBack) {
    InstallEngineWindowHooks();
    EXPECT_TRUE(WaitWindowInstalled());
    EXPECT_TRUE(PasswordPromptInstalled());
    EXPECT_TRUE(MessageBoxInstalled());
    {
        TWaitWindowAdapter Adapter;
        ASSERT_NE(Adapter.Window(), nullptr);
        Adapter.Show("Compacting");
        Adapter.SetProgress(40);
        EXPECT_EQ(Adapter.Window()->Progress(), 40);
        EXPECT_EQ(Adapter.Window()->lMessage->text(), "Compacting");
        EXPECT_FALSE(Adapter.Terminated());
        Adapter.Window()->ShowNow();
        Adapter.Window()->btnCancel->click();
        EXPECT_TRUE(Adapter.Terminated());
        QPointer<TfrmWait> Window = Adapter.Window();
        Adapter.Close();
        EXPECT_EQ(Adapter.Window(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(Window.isNull());
    }
    {
        // The engine's own wait dialog over the installed factory: Abort stops the work.
        TSKNWaitDialog Dialog("Repairing");
        ASSERT_TRUE(Dialog.HasWindow());
        EXPECT_TRUE(Dialog.Progress(10));
        for (QWidget* Widget : QApplication::topLevelWidgets())
            if (auto* Wait = qobject_cast<TfrmWait*>(Widget); Wait && !Wait->IsClosed()) {
                Wait->ShowNow();
                Wait->btnCancel->click();
            }
        EXPECT_FALSE(Dialog.Progress(20));
        Dialog.Close();
    }
    RemoveEngineWindowHooks();
    EXPECT_FALSE(WaitWindowInstalled());
}

TEST_F(TProgramFoldersTest, TheEngineMessagesGoThroughTheDialogService) {
    InstallEngineWindowHooks();
    Dialogs->AnswerMessage(mrNo);
    EXPECT_FALSE(ShowEngineMessage(TSKNMessageKind::mkConfirmation, "Repair the database?"));
    EXPECT_TRUE(ShowEngineMessage(TSKNMessageKind::mkWarning, "Converted"));
    const auto Asked = Dialogs->RequestsOf(TDialogKind::Message);
    ASSERT_EQ(Asked.size(), 2u);
    EXPECT_EQ(Asked[0].Text, "Repair the database?");
    EXPECT_EQ(Asked[0].Buttons, mbYesNo);
    EXPECT_EQ(Asked[1].Type, TMsgDlgType::mtWarning);
    RemoveEngineWindowHooks();
}

// The whole program block in this process: it comes up signed in with the engine's hooks
// installed, and "Exit" ends its loop with the last log row written.
TEST_F(TProgramFoldersTest, QuorvaneMainRunsTheProgramUntilExit) {
    bool HooksInstalled = false;
    QString User;
    QTimer::singleShot(0, [&] {
        HooksInstalled =
            WaitWindowInstalled() && PasswordPromptInstalled() && MessageBoxInstalled();
        User = CurrentUser;
        if (FormMain.Assigned()) FormMain->Exit1->trigger();
        if (FormMain.Assigned() && FormMain->isVisible()) QCoreApplication::exit(2);
    });
    char Name[] = "quorvane";
    char* Arguments[] = {Name, nullptr};
    EXPECT_EQ(QuorvaneMain(1, Arguments), 0);
    EXPECT_TRUE(HooksInstalled);
    EXPECT_EQ(User, "QV_Admin");
    EXPECT_FALSE(WaitWindowInstalled());
    EXPECT_FALSE(FormMain.Assigned());
    // No hook outlives the windows it calls.
    EXPECT_FALSE(MainWindowHooks.CountTodaysMovements);
    EXPECT_FALSE(MainWindowHooks.RefreshCalendar);
    EXPECT_FALSE(ReportHooks.CalculateDailyOccupancy);
    // The log of the run, read back from the database file.
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("Check");
    Database.SetDatabaseFileName(S(Docs() + "/Quorvane/Database/Quorvane.skn"));
    TSKNQuery Log(nullptr);
    Log.SetDatabaseName("Check");
    OpenSQL(Log, "select Type from User_Log");
    EXPECT_EQ(ShownRows(Log), TShownRows({"Software Started", "Software Terminated"}));
    Log.Close();
    Database.Close();
    CurrentUser.clear();
    UserPermissions.clear();
    SetProgramLanguage(lnEnglish);
    ApplyProgramFormats();
}

}  // namespace

namespace {

QByteArray FileBytes(const QString& File) {
    QFile In(File);
    return In.open(QIODevice::ReadOnly) ? In.readAll() : QByteArray();
}

void WriteFileBytes(const QString& File, const QByteArray& Bytes) {
    QFile Out(File);
    ASSERT_TRUE(Out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(Out.write(Bytes), Bytes.size());
}

// The database file's bytes with its first page of type Type zeroed, or every one when Every.
QByteArray WithPagesZeroed(const QByteArray& Sound, uint16_t Type, bool Every = false) {
    const TSKNDBHeader Header = DecodeDBHeader(reinterpret_cast<const uint8_t*>(Sound.data()));
    const qsizetype PageSize = Header.PageSize;
    QByteArray Zeroed = Sound;
    for (qsizetype At = SKNFirstPageOffset; At + PageSize <= Sound.size(); At += PageSize) {
        if ((uint8_t(Sound[At + 8]) | (uint8_t(Sound[At + 9]) << 8)) != Type) continue;
        Zeroed.replace(At, PageSize, QByteArray(PageSize, '\0'));
        if (!Every) break;
    }
    return Zeroed;
}

// A damaged database file, or a file of another program, is told once by name and the start
// ends with the file as it was; no "could not be prepared" message comes before it.
TEST_F(TStartedProgramTest, ADamagedDatabaseIsToldOnceByNameAndNoLeavesItAsItWas) {
    Start();
    const QString File = Q(Data->SKNDatabase1->DatabaseFileName());
    Program.reset();
    const QByteArray Sound = FileBytes(File);
    // The first page of the file's directory, which every table's opening reads, zeroed.
    const QByteArray ZeroedPage = WithPagesZeroed(Sound, ptFileSystemDirectory);
    ASSERT_NE(ZeroedPage, Sound);
    QByteArray Foreign(64 * 1024, '\0');
    for (qsizetype I = 0; I < Foreign.size(); ++I) Foreign[I] = char((I * 7919 + 13) & 0xFF);
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        QString Told;
    };
    const TCase Cases[] = {
        {"a zeroed page", ZeroedPage,
         "The hotel's database " + File +
             " is damaged: part of it cannot be read. Yes makes a copy of it beside it and "
             "repairs it, keeping every row that can be read, then starts the program again; No "
             "closes the program and changes nothing."},
        {"another program's file", Foreign,
         "The file " + File +
             " is not a database of this program, so it cannot be repaired. The program closes "
             "and changes nothing."},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        {
            QFile Out(File);
            ASSERT_TRUE(Out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            Out.write(Case.Bytes);
        }
        const QStringList Before = QFileInfo(File).dir().entryList(QDir::Files);
        Dialogs->ClearRequests();
        Dialogs->AnswerMessage(mrNo);
        Program = std::make_unique<TQuorvaneProgram>();
        int Restarts = 0;
        Program->StartDetached = [&Restarts](const QString&) { return ++Restarts > 0; };
        EXPECT_FALSE(Program->Start());
        EXPECT_EQ(Program->ExitCode(), 1);
        EXPECT_EQ(Messages(), QStringList{Case.Told});
        EXPECT_EQ(Restarts, 0);
        Program.reset();
        QFile Check(File);
        ASSERT_TRUE(Check.open(QIODevice::ReadOnly));
        EXPECT_EQ(Check.readAll(), Case.Bytes);
        EXPECT_EQ(QFileInfo(File).dir().entryList(QDir::Files), Before);
    }
}

}  // namespace

namespace {

// The rows of every table of the started program's database.
std::map<std::string, int> TableRows(TDATAForm& Data) {
    TStringList Tables;
    Data.SKNDatabase1->GetTablesList(Tables);
    std::map<std::string, int> Rows;
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName(Data.SKNDatabase1->DatabaseName());
    for (int I = 0; I < Tables.Count(); ++I) {
        OpenSQL(Query, "SELECT COUNT(*) FROM [" + Tables.Strings(I) + "]");
        Rows[Tables.Strings(I)] = Query.Fields()[0]->AsInteger();
        Query.Close();
    }
    return Rows;
}

// Yes to the damaged database's message, through the program's own start: a copy of the file
// as it was stands beside it; the repair keeps every row that can be read and the next start
// runs on it. Where nothing can be saved (no table list can be read), that is told, and the
// file and its copy are both as the file was.
TEST_F(TStartedProgramTest, YesKeepsACopyRepairsTheDatabaseAndTheProgramStartsOnIt) {
    Start();
    const QString File = Q(Data->SKNDatabase1->DatabaseFileName());
    const std::map<std::string, int> SoundRows = TableRows(*Data);
    ASSERT_GT(SoundRows.size(), 10u);
    ASSERT_EQ(SoundRows.at("Settings_Rooms"), 12);
    Program.reset();
    const QByteArray Sound = FileBytes(File);
    struct TCase {
        const char* Name;
        QByteArray Damaged;
        bool Saved;
    };
    const TCase Cases[] = {
        {"a zeroed directory page", WithPagesZeroed(Sound, ptFileSystemDirectory), true},
        {"no table list left",
         WithPagesZeroed(WithPagesZeroed(Sound, ptFileSystemDirectory), ptTableList, true), false},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ASSERT_NE(Case.Damaged, Sound);
        WriteFileBytes(File, Case.Damaged);
        const QDir Folder = QFileInfo(File).dir();
        const QStringList Before = Folder.entryList(QDir::Files);
        Dialogs->ClearRequests();
        Dialogs->AnswerMessage(mrYes);
        Program = std::make_unique<TQuorvaneProgram>();
        int Restarts = 0;
        Program->StartDetached = [&Restarts](const QString&) { return ++Restarts > 0; };
        EXPECT_FALSE(Program->Start());
        const QStringList Told = Messages();
        EXPECT_EQ(Program->ExitCode(), Case.Saved ? 0 : 1);
        EXPECT_EQ(Restarts, Case.Saved ? 1 : 0);
        Program.reset();
        // One new file: the copy, byte for byte the damaged file.
        QStringList New = Folder.entryList(QDir::Files);
        for (const QString& Name : Before) New.removeOne(Name);
        ASSERT_EQ(New.size(), 1) << New.join(", ").toStdString();
        const QString Copy = Folder.filePath(New.front());
        EXPECT_EQ(FileBytes(Copy), Case.Damaged);
        if (!Case.Saved) {
            ASSERT_EQ(Told.size(), 2) << Told.join("\n").toStdString();
            EXPECT_EQ(Told[1], "The database " + File +
                                   " could not be repaired; the details are in the error log. "
                                   "The copy " +
                                   Copy + " keeps it as it was. The program closes.");
            EXPECT_EQ(FileBytes(File), Case.Damaged) << "the file as it was";
        } else {
            EXPECT_EQ(Told.size(), 1) << Told.join("\n").toStdString();
            // What the repair did is in the error log, under the file's name.
            QFile Log(ErrorLogPath());
            ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(Log.readAll()).contains("Repair of " + File + ":\n"));
            // The next start runs on the repaired file, with every row of every table.
            Dialogs->ClearRequests();
            Program = std::make_unique<TQuorvaneProgram>();
            ASSERT_TRUE(Program->Start());
            EXPECT_EQ(Messages(), QStringList());
            EXPECT_EQ(TableRows(*DATAForm), SoundRows);
            Program.reset();
        }
        QFile::remove(Copy);
        WriteFileBytes(File, Sound);
    }
}

}  // namespace

namespace {

// The first start, where the program makes the demo database itself: one window is shown, the
// main window; every window made for the whole run waits hidden, the settings window under its
// own caption, and the splash is gone.
TEST_F(TStartedProgramTest, AFirstStartShowsTheMainWindowAlone) {
    DemoDatabaseFromCopy = false;
    StartAndShow();
    QApplication::processEvents();
    QStringList Shown;
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->isVisible()) Shown << Window->windowTitle();
    EXPECT_EQ(Shown, QStringList{"Quorvane | HOTEL"});
    ASSERT_TRUE(Settings.Assigned());
    EXPECT_EQ(Settings->Caption(), "Settings");
    EXPECT_FALSE(SPLASH_FORM.Assigned());
}

}  // namespace
