// The database manager: its pages and the rights they ask, the purges, the reset of the
// settings row, the backup (its archive, its name, the next backup date and its failures), the
// repair and restart, and the hidden service button.

#include "app/backoffice/database_manager.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "app/backoffice/service_form.h"
#include "app/hotel/hotel_logs.h"
#include "app/hotel/hotel_state.h"
#include "app/shell/single_instance.h"
#include "engine/components/database.h"
#include "file_permissions.h"
#include "platform/db/string_list.h"
#include "platform/os/exception.h"
#include "platform/services/zip_archive.h"
#include "platform/ui/controls.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"
#include "tests/app/shell/program_test_support.h"

namespace {

const QString NoRights = QStringLiteral("You have no rights to access this page!");
const QString PurgeQuestion = QStringLiteral(
    "*Warning: Restore Configuration Settings, will permanently delete Data!!!\nContinue?");

// A scripted dialog service that lets a test look at the program when each message is shown.
class TWatchedDialogs : public TScriptedDialogService {
public:
    TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                            TModalResult DefaultButton) override {
        if (OnMessage) OnMessage(Text);
        return TScriptedDialogService::MessageDlg(Text, Type, Buttons, DefaultButton);
    }
    std::function<void(const QString& Text)> OnMessage;
};

std::string Contents(const std::string& FileName) {
    std::ifstream In(FileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

unsigned ModeOf(const QString& Path) {
    struct stat Info {};
    EXPECT_EQ(stat(Path.toLocal8Bit().constData(), &Info), 0) << S(Path);
    return Info.st_mode & 0777;
}

uint16_t Word(const std::string& Bytes, size_t At) {
    return static_cast<uint16_t>(static_cast<uint8_t>(Bytes[At]) |
                                 (static_cast<uint8_t>(Bytes[At + 1]) << 8));
}

class TDatabaseManagerTest : public TStartedProgramTest {
protected:
    void SetUp() override {
        StartAndShow();
        Main->DatabaseManager1Click();
        ASSERT_TRUE(DatabaseManager.Assigned());
        Window = DatabaseManager.Get();
        Window->StartDetached = [this](const QString& Executable) {
            Started << Executable;
            return true;
        };
        Dialogs->ClearRequests();
    }
    ~TDatabaseManagerTest() override {
        DatabaseManager.Free();
        ServiceForm.Free();
    }

    // Lets closed windows go.
    static void DeleteClosedWindows() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void WithoutRight(int Number) {
        UserPermissions = QString(50, '1');
        UserPermissions[Number - 1] = '0';
    }
    QString BackupFolderPath() const { return Docs() + "/Quorvane/BACKUP"; }
    // Writes an archive's entry beside the test's files and opens it as the database Restored.
    void OpenRestored(const TZipEntry& Entry, TSKNDatabase& Restored) {
        const std::string Copy = Dir.File("Restored.skn");
        std::ofstream(Copy, std::ios::binary) << Entry.Bytes;
        Restored.SetDatabaseName("Restored");
        Restored.SetDatabaseFileName(Copy);
        Restored.Open();
    }
    QStringList BackupFiles() const {
        return QDir(BackupFolderPath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QString NextBackupDate() {
        return Q(Rows("SELECT [BackUp.Date] FROM Settings_General").front());
    }
    // The number of rows of every table of the database the component opens.
    static std::vector<std::string> TableCounts(TSKNDatabase& Database) {
        TStringList Tables;
        Database.GetTablesList(Tables);
        std::vector<std::string> Counts;
        for (int i = 0; i < Tables.Count(); ++i) {
            TSKNQuery Query(nullptr);
            Query.SetDatabaseName(Database.DatabaseName());
            OpenSQL(Query, "SELECT COUNT(*) FROM [" + Tables.Strings(i) + "]");
            Counts.push_back(Tables.Strings(i) + "=" + Query.Fields()[0]->AsString());
        }
        return Counts;
    }
    // The queries of the data module that stand open.
    std::vector<std::string> OpenQueries() const {
        std::vector<std::string> Names;
        for (TSKNQuery* Query : Data->Queries())
            if (Query->Active()) Names.push_back(Query->Name());
        return Names;
    }
    void SetClock(TDateTime When) { Clock.SetLocalDateTime(When); }

    // ---- Stays for the purges ----
    void AddStay(const char* Guest, TDateTime Arrival, const char* Cancelled,
                 const char* CheckedOut = "False") {
        Sql("INSERT INTO GuestReservations (GuestCode, ArrivalDate, DepartureDate, Cancelled, "
            "CheckedIn, CheckedOut, RoomID) VALUES (:guest, :arrival, :departure, :cancelled, "
            ":checkedin, :checkedout, 1)",
            {{"guest", Guest},
             {"arrival", TSQLValue::Date(Arrival)},
             {"departure", TSQLValue::Date(Arrival + 2)},
             {"cancelled", Cancelled},
             {"checkedin", CheckedOut},
             {"checkedout", CheckedOut}});
    }
    TShownRows Stays() {
        return Rows(
            "SELECT ArrivalDate, Cancelled FROM GuestReservations ORDER BY ArrivalDate, "
            "Cancelled");
    }

    TDatabaseManager* Window = nullptr;
    QStringList Started;
};

// ---- The window and its pages ----

TEST_F(TDatabaseManagerTest, TheWindowOpensOnItsMainPageWithoutTabsAndHoldsTheMainWindow) {
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->Caption(), "Database Manager");
    EXPECT_EQ(Window->AdvOfficePager1->ActivePageIndex(), TDatabaseManager::mpMain);
    EXPECT_EQ(Window->AdvOfficePager1->TabHeight(), 0);
    EXPECT_TRUE(Window->AdvOfficePager1->TabBar()->isHidden());
    EXPECT_FALSE(Main->isEnabled());
    EXPECT_TRUE(Window->ServiceButton->isHidden());
    EXPECT_EQ(Window->FromPicker->text(), "01/01/2015");
    EXPECT_EQ(Window->ToPicker->text(), "31/12/2015");

    // Esc closes it, gives the main window back and frees it.
    QTest::keyClick(Window, Qt::Key_Escape);
    EXPECT_TRUE(Main->isEnabled());
    DeleteClosedWindows();
    EXPECT_FALSE(DatabaseManager.Assigned());
}

// Each page is one right away; a missing right is told and leaves the main page.
TEST_F(TDatabaseManagerTest, TheButtonsSwitchPagesAndTabsWhenTheRightIsThere) {
    TPager& Pages = *Window->AdvOfficePager1;
    TPager& Tabs = *Window->AdvToolBarPager1;
    Window->ImportExportButton->click();
    EXPECT_EQ(Pages.ActivePageIndex(), TDatabaseManager::mpImportExport);
    Window->ImportExportBackButton->click();
    EXPECT_EQ(Pages.ActivePageIndex(), TDatabaseManager::mpMain);

    Window->PurgeDatabaseButton->click();
    EXPECT_EQ(Pages.ActivePageIndex(), TDatabaseManager::mpPurge);
    struct TCase {
        QPushButton* Button;
        int Tab;
        const char* Caption;
    };
    const std::vector<TCase> Cases{
        {Window->CardDetailsButton, TDatabaseManager::ptCardDetails, "Checked Out CC Data"},
        {Window->CancellationDataButton, TDatabaseManager::ptCancellations, "Cancellation Data"},
        {Window->ReservationDataButton, TDatabaseManager::ptReservations, "Reservation Data"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Caption);
        Case.Button->click();
        EXPECT_EQ(Tabs.ActivePageIndex(), Case.Tab);
        EXPECT_EQ(Tabs.ActivePage()->Caption(), Case.Caption);
        for (int i = 0; i < Tabs.PageCount(); ++i) EXPECT_EQ(Tabs.TabVisible(i), i == Case.Tab);
    }
    Window->PurgeBackButton->click();
    EXPECT_EQ(Pages.ActivePageIndex(), TDatabaseManager::mpMain);
    EXPECT_TRUE(Messages().isEmpty());

    for (const auto& [Button, Right] :
         {std::pair{Window->PurgeDatabaseButton, 20}, std::pair{Window->ImportExportButton, 22}}) {
        WithoutRight(Right);
        Dialogs->ClearRequests();
        Button->click();
        EXPECT_EQ(Messages(), QStringList{NoRights}) << Right;
        EXPECT_EQ(Pages.ActivePageIndex(), TDatabaseManager::mpMain);
    }
}

// The import and export page runs the CSV commands: a cancelled dialog changes nothing.
TEST_F(TDatabaseManagerTest, TheImportAndExportButtonsOpenTheirDialogs) {
    Window->ImportExportButton->click();
    const std::string FileName = Dir.File("Guests.csv");
    Dialogs->AnswerFile(Q(FileName));
    Window->ExportCustomersButton->click();
    EXPECT_TRUE(QFileInfo::exists(Q(FileName)));
    Window->ExportReservationsButton->click();
    Window->ImportCustomersButton->click();
    Window->ImportReservationsButton->click();
    const auto Saves = Dialogs->RequestsOf(TDialogKind::SaveFile);
    ASSERT_EQ(Saves.size(), 2u);
    EXPECT_EQ(Saves[0].FileName, "Customers");
    EXPECT_EQ(Saves[1].FileName, "GuestReservations");
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::OpenFile).size(), 2u);
    EXPECT_TRUE(Messages().isEmpty());
}

// A double click on the panel with Ctrl held shows "SERVICE", which hands over to the service
// window opened from here.
TEST_F(TDatabaseManagerTest, CtrlDoubleClickOnThePanelShowsTheServiceButton) {
    QTest::mouseDClick(Window->Panel1, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(Window->ServiceButton->isHidden());
    QTest::mouseDClick(Window->Panel1, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(Window->ServiceButton->isHidden());
    Window->ServiceButton->click();
    EXPECT_FALSE(Window->isVisible());
    ASSERT_TRUE(ServiceForm.Assigned());
    EXPECT_TRUE(ServiceForm->isVisible());
    EXPECT_EQ(ServiceForm->Access(), TServiceForm::TAccess::DatabaseManager);
    EXPECT_TRUE(Main->isEnabled());
}

// ---- The purges ----

// Each purge asks first; Cancel deletes nothing, OK deletes exactly its rows.
TEST_F(TDatabaseManagerTest, EachPurgeAsksAndDeletesOnlyItsRows) {
    struct TCase {
        const char* Name;
        std::function<void()> Choose;
        QRadioButton* Choice;
        QPushButton* Delete;
        TShownRows Remaining;
        const char* Told;
    };
    const std::vector<TCase> Cases{
        {"every reservation", [&] { Window->DeleteAllReservations->setChecked(true); },
         Window->DeleteAllReservations, Window->DeleteReservationsButton,
         TShownRows{"15/01/2026,True"}, "Reservations deleted: 5"},
        {"the arrival range",
         [&] {
             Window->DeleteArrivalRange->setChecked(true);
             Window->FromPicker->SetDate(EncodeDate(2026, 1, 10));
             Window->ToPicker->SetDate(EncodeDate(2026, 1, 20));
         },
         Window->DeleteArrivalRange, Window->DeleteReservationsButton,
         TShownRows{"09/01/2026,False", "15/01/2026,True", "21/01/2026,False"},
         "Reservations deleted: 3"},
        {"the cancellations", [] {}, Window->DeleteAllCancellations,
         Window->DeleteCancellationsButton,
         TShownRows{"09/01/2026,False", "10/01/2026,False", "15/01/2026,False", "20/01/2026,False",
                    "21/01/2026,False"},
         "Cancellations deleted: 1"},
    };
    Window->PurgeDatabaseButton->click();
    // Nothing is chosen beforehand: "DELETE" asks for a choice and deletes nothing.
    for (QRadioButton* Choice : {Window->DeleteAllReservations, Window->DeleteArrivalRange})
        EXPECT_FALSE(Choice->isChecked()) << S(Choice->objectName());
    Sql("DELETE FROM GuestReservations");
    AddStay("000001", EncodeDate(2026, 1, 9), "False");
    Window->DeleteReservationsButton->click();
    EXPECT_EQ(Messages(), QStringList{"Please choose which reservations to delete."});
    EXPECT_EQ(Stays(), TShownRows{"09/01/2026,False"});
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sql("DELETE FROM GuestReservations");
        for (int Day : {9, 10, 15, 20, 21}) AddStay("000001", EncodeDate(2026, 1, Day), "False");
        AddStay("000001", EncodeDate(2026, 1, 15), "True");
        const TShownRows Before = Stays();
        Case.Choose();
        Dialogs->ClearRequests();
        Dialogs->AnswerMessage(mrCancel);
        Case.Delete->click();
        EXPECT_EQ(Stays(), Before);
        Dialogs->AnswerMessage(mrOk);
        Case.Delete->click();
        EXPECT_EQ(Stays(), Case.Remaining);
        // Its own question, naming what goes, twice; then what was removed.
        const auto Asked = Dialogs->RequestsOf(TDialogKind::Message);
        ASSERT_EQ(Asked.size(), 3u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Asked[i].Text,
                      Case.Choice->text() + "\nThe data will be deleted for good.\nContinue?");
            EXPECT_EQ(Asked[i].Type, TMsgDlgType::mtWarning);
            EXPECT_EQ(Asked[i].Buttons, mbOKCancel);
        }
        EXPECT_EQ(Asked[2].Text, Case.Told);
    }
}

// A stay that holds an invoice number outlives every purge, cancelled or not.
TEST_F(TDatabaseManagerTest, NoPurgeDeletesAStayWithAnInvoiceNumber) {
    const std::pair<const char*, std::function<void()>> Purges[] = {
        {"every reservation",
         [&] {
             Window->DeleteAllReservations->setChecked(true);
             Window->DeleteReservationsButton->click();
         }},
        {"the arrival range",
         [&] {
             Window->DeleteArrivalRange->setChecked(true);
             Window->FromPicker->SetDate(EncodeDate(2026, 1, 1));
             Window->ToPicker->SetDate(EncodeDate(2026, 1, 31));
             Window->DeleteReservationsButton->click();
         }},
        {"the cancellations", [&] { Window->DeleteCancellationsButton->click(); }},
    };
    Window->PurgeDatabaseButton->click();
    for (const auto& [Name, Purge] : Purges) {
        SCOPED_TRACE(Name);
        Sql("DELETE FROM GuestReservations");
        AddStay("000001", EncodeDate(2026, 1, 9), "False");
        AddStay("000001", EncodeDate(2026, 1, 10), "False");
        AddStay("000001", EncodeDate(2026, 1, 15), "True");
        AddStay("000001", EncodeDate(2026, 1, 16), "True");
        Sql("UPDATE GuestReservations SET InvNo = '0007' WHERE ArrivalDate = :a",
            {{"a", TSQLValue::Date(EncodeDate(2026, 1, 10))}});
        Sql("UPDATE GuestReservations SET InvNo = '0008' WHERE ArrivalDate = :a",
            {{"a", TSQLValue::Date(EncodeDate(2026, 1, 16))}});
        Dialogs->AnswerMessage(mrOk);
        Purge();
        const TShownRows Invoiced =
            Rows("SELECT InvNo FROM GuestReservations WHERE InvNo <> '' ORDER BY InvNo");
        EXPECT_EQ(Invoiced, (TShownRows{"0007", "0008"}));
        EXPECT_EQ(Stays().size(), 3u);
    }
}

// The card data goes only for guests who have left: a checked-out stay and nothing still to
// come or under way. A guest arriving tomorrow keeps it.
TEST_F(TDatabaseManagerTest, TheCardPurgeClearsOnlyGuestsWhoHaveLeft) {
    Sql("DELETE FROM GuestReservations");
    Sql("DELETE FROM GuestDetails");
    for (const char* Code : {"000001", "000002", "000003", "000004", "000005", "000006"})
        Sql("INSERT INTO GuestDetails (GuestCode, LastName, CCardNumber, CCardExpiry, CCardCVV) "
            "VALUES (:code, 'Guest', '4111 1111 1111 1111', '12/29', '123')",
            {{"code", Code}});
    // 1 has left; 2 has left and comes back; 3 arrives tomorrow; 4 only cancelled; 5 has left
    // and cancelled another stay; 6 never stayed.
    AddStay("000001", Today - 10, "False", "True");
    AddStay("000002", Today - 10, "False", "True");
    AddStay("000002", Today + 30, "False");
    AddStay("000003", Today + 1, "False");
    AddStay("000004", Today + 5, "True");
    AddStay("000005", Today - 3, "False", "True");
    AddStay("000005", Today + 3, "True");
    const std::string Cards =
        "SELECT GuestCode, CCardNumber, CCardExpiry, CCardCVV FROM GuestDetails ORDER BY "
        "GuestCode";
    const TShownRows Before = Rows(Cards);

    Window->PurgeDatabaseButton->click();
    Window->CardDetailsButton->click();
    Dialogs->AnswerMessage(mrCancel);
    Window->DeleteCardDetailsButton->click();
    EXPECT_EQ(Rows(Cards), Before);
    Dialogs->AnswerMessage(mrOk);
    Window->DeleteCardDetailsButton->click();
    EXPECT_EQ(Rows(Cards), (TShownRows{"000001,,,", "000002,4111 1111 1111 1111,12/29,123",
                                       "000003,4111 1111 1111 1111,12/29,123",
                                       "000004,4111 1111 1111 1111,12/29,123", "000005,,,",
                                       "000006,4111 1111 1111 1111,12/29,123"}));
    const QString CardQuestion =
        "Delete All Credit Card Details where Guest has check out\nThe data will be deleted for "
        "good.\nContinue?";
    EXPECT_EQ(Messages(), QStringList({CardQuestion, CardQuestion,
                                       "Guests whose card details were cleared: 2"}));
}

// ---- The settings row ----

TEST_F(TDatabaseManagerTest, RestoringTheSettingsPutsBackARowOfDefaults) {
    Setting("Company.Name", "Seaside Rooms");
    Setting("BackUp.Days", "30");
    Dialogs->AnswerMessage(mrCancel);
    Window->RestoreSettingsButton->click();
    EXPECT_EQ(Rows("SELECT [Company.Name] FROM Settings_General"), TShownRows{"Seaside Rooms"});
    EXPECT_EQ(Messages(), QStringList{PurgeQuestion});

    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrOk);
    Window->RestoreSettingsButton->click();
    EXPECT_EQ(Messages(),
              QStringList({PurgeQuestion, "Successfully restored Configuration Settings!"}));
    EXPECT_EQ(Rows("SELECT [Company.Name], [BackUp.Days], [BackUp.Date] FROM Settings_General"),
              TShownRows{"Quorvane Hotel,7,13/12/2026"});
    // The shared settings query reads the new row.
    EXPECT_EQ(Data->SKNQueryConfig->RecordCount(), 1);
    EXPECT_EQ(Data->SKNQueryConfig->FieldByName("Company.Name")->AsString(), "Quorvane Hotel");
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());

    WithoutRight(21);
    Dialogs->ClearRequests();
    Window->RestoreSettingsButton->click();
    EXPECT_EQ(Messages(), QStringList{NoRights});
}

// The delete and the new row are one piece of work: a failure between them keeps the old row.
TEST_F(TDatabaseManagerTest, AFailureAfterTheDeleteKeepsTheOldSettingsRow) {
    Setting("Company.Name", "Seaside Rooms");
    const TShownRows Before = Rows("SELECT * FROM Settings_General");
    Window->OnSettingsDeleted = [this] {
        EXPECT_EQ(CountOf("Settings_General"), 0);
        throw Exception("The disk is full");
    };
    Dialogs->AnswerMessage(mrOk);
    Window->RestoreSettingsButton->click();
    EXPECT_EQ(Rows("SELECT * FROM Settings_General"), Before);
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    ASSERT_EQ(Messages().size(), 2);
    EXPECT_EQ(Messages()[1], ShownError("The disk is full."));
    EXPECT_EQ(Data->SKNQueryConfig->FieldByName("Company.Name")->AsString(), "Seaside Rooms");
}

// ---- The backup ----

// An archive named after the moment, holding the compacted database file as one deflated
// entry under the database's name, readable by its owner only; then the next backup date.
TEST_F(TDatabaseManagerTest, BackupNowWritesTheArchiveAndMovesTheNextBackupDate) {
    Setting("BackUp.Days", "5");
    const std::vector<std::string> OpenBefore = OpenQueries();
    const std::vector<std::string> Counts = TableCounts(*Data->SKNDatabase1);
    SetClock(EncodeDate(2026, 12, 11) + (10 * 3600 + 15 * 60 + 30) / 86400.0);
    Dialogs->AnswerMessage(mrNo);
    Window->BackupNowButton->click();
    EXPECT_FALSE(QFileInfo::exists(BackupFolderPath()));
    Dialogs->AnswerMessage(mrYes);
    Window->BackupNowButton->click();

    EXPECT_EQ(Messages(), QStringList({"Backup Database Now?", "Backup Database Now?",
                                       "Backup Successfully created."}));
    EXPECT_EQ(BackupFiles(), QStringList{"Backup 11.12.2026 101530.zip"});
    const QString Archive = BackupFolderPath() + "/Backup 11.12.2026 101530.zip";
    EXPECT_EQ(ModeOf(BackupFolderPath()), 0700u);
    EXPECT_EQ(ModeOf(Archive), 0600u);
    EXPECT_EQ(NextBackupDate(), "16/12/2026");
    EXPECT_TRUE(Data->SKNDatabase1->Connected());
    EXPECT_EQ(OpenQueries(), OpenBefore);
    EXPECT_FALSE(Window->isVisible());

    // One deflated entry.
    const std::string Bytes = Contents(S(Archive));
    ASSERT_GT(Bytes.size(), 30u);
    EXPECT_EQ(Bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(Word(Bytes, 8), 8);
    const std::vector<TZipEntry> Entries = ReadZipEntries(S(Archive));
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Name, "Quorvane.skn");

    // The entry opens as the hotel's database, with every row.
    TSKNDatabase Restored(nullptr);
    OpenRestored(Entries[0], Restored);
    EXPECT_EQ(TableCounts(Restored), Counts);
    Restored.Close();
}

// The compaction and the archive run while the windows' event loop goes on: the progress
// window is up, modal to the whole program, with its caption, and the database is closed, so
// nothing writes to it meanwhile. The archive holds the same rows as the database.
TEST_F(TDatabaseManagerTest, TheBackupRunsWithItsProgressShownAndTheWindowsAlive) {
    const TShownRows Rooms = Rows("SELECT * FROM Settings_Rooms ORDER BY ID");
    const std::vector<std::string> Counts = TableCounts(*Data->SKNDatabase1);
    SetClock(EncodeDate(2026, 12, 11) + 0.5);
    struct {
        bool Ran = false;
        bool Shown = false;
        bool Modal = false;
        QString Caption;
        bool Connected = true;
    } During;
    // (Its context ends with the test, so a timer that never fired goes with it.)
    QObject Context;
    QTimer::singleShot(0, &Context, [&During, this] {
        During.Ran = true;
        for (QWidget* Top : QApplication::topLevelWidgets())
            if (Top->objectName() == "ProgressForm" && Top->isVisible()) {
                During.Shown = true;
                During.Modal = Top->windowModality() == Qt::ApplicationModal;
                During.Caption = Top->windowTitle();
            }
        During.Connected = Data->SKNDatabase1->Connected();
    });
    Dialogs->AnswerMessage(mrYes);
    Window->BackupNowButton->click();
    EXPECT_TRUE(During.Ran);
    EXPECT_TRUE(During.Shown);
    EXPECT_TRUE(During.Modal);
    EXPECT_EQ(During.Caption, "Creating Back up! Please Wait");
    EXPECT_FALSE(During.Connected);
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_EQ(Messages().back(), "Backup Successfully created.");

    const std::vector<TZipEntry> Entries =
        ReadZipEntries(S(BackupFolderPath() + "/Backup 11.12.2026 120000.zip"));
    ASSERT_EQ(Entries.size(), 1u);
    TSKNDatabase Restored(nullptr);
    OpenRestored(Entries[0], Restored);
    EXPECT_EQ(TableCounts(Restored), Counts);
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("Restored");
    OpenSQL(Query, "SELECT * FROM Settings_Rooms ORDER BY ID");
    EXPECT_EQ(ShownRows(Query), Rooms);
    Query.Close();
    Restored.Close();
}

// The name carries the date and time of the backup; at midnight the time is left out. A
// second backup in the same second replaces the first.
TEST_F(TDatabaseManagerTest, BackupNowAsksRight23) {
    WithoutRight(23);
    Window->BackupNowButton->click();
    EXPECT_EQ(Messages(), QStringList{NoRights});
    EXPECT_TRUE(BackupFiles().isEmpty());
}

TEST_F(TDatabaseManagerTest, TheArchiveIsNamedAfterTheMoment) {
    struct TCase {
        TDateTime When;
        const char* Name;
    };
    const std::vector<TCase> Cases{
        {EncodeDate(2026, 12, 11), "Backup 11.12.2026.zip"},
        {EncodeDate(2027, 1, 2) + (23 * 3600 + 59 * 60 + 59) / 86400.0,
         "Backup 02.01.2027 235959.zip"},
        {EncodeDate(2027, 1, 2) + (23 * 3600 + 59 * 60 + 59) / 86400.0,
         "Backup 02.01.2027 235959.zip"},
    };
    QStringList Expected;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        SetClock(Case.When);
        DatabaseManager.Create().CreateBackup();
        if (!Expected.contains(Case.Name)) Expected << Case.Name;
        Expected.sort();
        EXPECT_EQ(BackupFiles(), Expected);
        EXPECT_EQ(Messages().back(), "Backup Successfully created.");
        DeleteClosedWindows();
    }
    EXPECT_EQ(NextBackupDate(), "09/01/2027");
}

// Days that give no date stop the backup before anything is written, the database file too.
TEST_F(TDatabaseManagerTest, BadBackupDaysFailBeforeAnythingIsWritten) {
    const std::string DatabaseFile = Data->SKNDatabase1->DatabaseFileName();
    for (const char* Days : {"", "seven", "99999999"}) {
        SCOPED_TRACE(Days);
        Setting("BackUp.Days", Days);
        const std::string FileBefore = Contents(DatabaseFile);
        const QString DateBefore = NextBackupDate();
        Dialogs->ClearRequests();
        DatabaseManager.Create().CreateBackup();
        EXPECT_EQ(Messages(), QStringList{"An error is occurred on backup! Error#79."});
        EXPECT_FALSE(QFileInfo::exists(BackupFolderPath()));
        EXPECT_EQ(NextBackupDate(), DateBefore);
        EXPECT_TRUE(Contents(DatabaseFile) == FileBefore);
        EXPECT_TRUE(Data->SKNDatabase1->Connected());
        DeleteClosedWindows();
    }
    // No days means today.
    Setting("BackUp.Days", "0");
    DatabaseManager.Create().CreateBackup();
    EXPECT_EQ(NextBackupDate(), "13/12/2026");
}

// A folder that cannot be written: no archive, the old date, the database connected and the
// queries open again before the message is shown.
TEST_F(TDatabaseManagerTest, AnUnwritableFolderLeavesNoArchiveAndTheOldDate) {
    ASSERT_TRUE(QDir().mkpath(BackupFolderPath()));
    ASSERT_EQ(chmod(BackupFolderPath().toLocal8Bit().constData(), 0555), 0);
    // Days that would move the date stored now (today + 7).
    Setting("BackUp.Days", "3");
    const QString DateBefore = NextBackupDate();
    const std::vector<std::string> OpenBefore = OpenQueries();
    TDialogServiceScope<TWatchedDialogs> Watched;
    std::vector<std::string> OpenWhenTold;
    bool ConnectedWhenTold = false;
    (*Watched).OnMessage = [&](const QString&) {
        ConnectedWhenTold = Data->SKNDatabase1->Connected();
        OpenWhenTold = OpenQueries();
    };
    {
        TFilePermissionsEnforced Enforced;
        Window->CreateBackup();
    }
    std::vector<QString> Told;
    for (const TDialogRequest& Request : (*Watched).RequestsOf(TDialogKind::Message))
        Told.push_back(Request.Text);
    EXPECT_EQ(Told, std::vector<QString>{"An error is occurred on backup! Error#79."});
    // The cause is in the error log, naming the folder that could not be written.
    QFile Log(ErrorLogPath());
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly)) << S(ErrorLogPath());
    const QString Logged = QString::fromUtf8(Log.readAll());
    EXPECT_TRUE(Logged.contains(BackupFolderPath())) << S(Logged);
    EXPECT_TRUE(ConnectedWhenTold);
    EXPECT_EQ(OpenWhenTold, OpenBefore);
    EXPECT_EQ(BackupFiles(), QStringList{});
    EXPECT_EQ(NextBackupDate(), DateBefore);
    EXPECT_FALSE(Window->isVisible());
    chmod(BackupFolderPath().toLocal8Bit().constData(), 0700);
}

// A write that fails part way (the process's file size limit, as a full disk would stop it) fails
// the backup with its message: the older archive of the same name and the database stay as
// they were, connected, and nothing half written is left beside either.
TEST_F(TDatabaseManagerTest, AFailingWriteKeepsTheOlderArchiveAndTheDatabase) {
    SetClock(EncodeDate(2026, 12, 11) + 0.5);
    DatabaseManager.Create().CreateBackup();
    DeleteClosedWindows();
    const QString Archive = BackupFolderPath() + "/Backup 11.12.2026 120000.zip";
    const std::string Older = ReadWholeFile(S(Archive));
    const std::vector<std::string> Counts = TableCounts(*Data->SKNDatabase1);
    const QString DateBefore = NextBackupDate();
    const QFileInfo DatabaseFile(Q(Data->SKNDatabase1->DatabaseFileName()));
    const QStringList DatabaseFolder = DatabaseFile.dir().entryList(QDir::Files | QDir::Hidden);

    struct rlimit Before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Before), 0);
    const sighandler_t Signal = signal(SIGXFSZ, SIG_IGN);
    struct rlimit Limited = Before;
    Limited.rlim_cur = static_cast<rlim_t>(DatabaseFile.size() / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limited), 0);
    DatabaseManager.Create().CreateBackup();
    setrlimit(RLIMIT_FSIZE, &Before);
    signal(SIGXFSZ, Signal);

    EXPECT_EQ(Messages().back(), "An error is occurred on backup! Error#79.");
    EXPECT_EQ(BackupFiles(), QStringList{"Backup 11.12.2026 120000.zip"});
    EXPECT_EQ(ReadWholeFile(S(Archive)), Older);
    EXPECT_EQ(NextBackupDate(), DateBefore);
    EXPECT_TRUE(Data->SKNDatabase1->Connected());
    EXPECT_EQ(TableCounts(*Data->SKNDatabase1), Counts);
    // (The journal comes and goes with the connection's commits.)
    for (const QString& Name : DatabaseFile.dir().entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(DatabaseFolder.contains(Name)) << S(Name) << " was left beside the database";
}

// "Restore Backup" restores nothing itself (the program would be replacing the file it has
// open): it says how a backup is restored, naming the backup folder and the database file.
TEST_F(TDatabaseManagerTest, RestoreBackupSaysHowABackupIsRestored) {
    const std::vector<std::string> Counts = TableCounts(*Data->SKNDatabase1);
    Window->RestoreBackupButton->click();
    ASSERT_EQ(Messages().size(), 1);
    const QString Told = Messages().back();
    EXPECT_TRUE(Told.startsWith("A backup is restored by hand.")) << S(Told);
    EXPECT_TRUE(Told.contains(BackupFolderPath())) << S(Told);
    EXPECT_TRUE(Told.contains(Q(Data->SKNDatabase1->DatabaseFileName()))) << S(Told);
    EXPECT_TRUE(Data->SKNDatabase1->Connected());
    EXPECT_EQ(TableCounts(*Data->SKNDatabase1), Counts);
}

// The closing offer's Yes makes the backup through the database manager.
TEST_F(TDatabaseManagerTest, TheClosingOffersYesMakesTheBackup) {
    DatabaseManager.Free();
    Setting("BackUp.Enabled", "True");
    Sql("UPDATE Settings_General SET [BackUp.Date] = :d", {{"d", TSQLValue::Date(Today)}});
    Data->SKNQueryConfig->Close();
    Data->SKNQueryConfig->Open();
    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrYes);
    Main->Exit1->trigger();
    EXPECT_EQ(BackupFiles(), QStringList{"Backup 13.12.2026 120000.zip"});
    EXPECT_EQ(Messages().back(), "Backup Successfully created.");
    EXPECT_EQ(NextBackupDate(), "20/12/2026");
}

// ---- The repair ----

// The queries stop, the file is repaired and compacted while the database is closed, the
// database comes back and the program starts anew, the one-program guard released first.
TEST_F(TDatabaseManagerTest, RepairStopsRepairsCompactsReconnectsAndRestarts) {
    TSKNDatabase& Database = *Data->SKNDatabase1;
    const std::vector<std::string> Counts = TableCounts(Database);
    const std::vector<std::string> OpenBefore = OpenQueries();
    ASSERT_FALSE(OpenBefore.empty());
    QStringList Steps;
    auto State = [&] {
        return QString(Database.Connected() ? " connected" : " closed") +
               (OpenQueries().empty() ? " no queries" : " queries");
    };
    Database.BeforeRepair = [&](TObject*) { Steps << "repair" + State(); };
    const TNotifyEvent ShowProgress = Database.BeforeCompact;
    Database.BeforeCompact = [&](TObject* Sender) {
        ShowProgress(Sender);
        Steps << "compact" + State();
    };
    Window->StartDetached = [&](const QString& Executable) {
        TSingleInstance Probe([] {});
        Steps << QString("start") + (Probe.AnotherInstance() ? " guarded" : " free") + State();
        Started << Executable;
        return true;
    };
    Window->RepairDatabaseButton->click();
    EXPECT_EQ(Steps, QStringList({"repair closed no queries", "compact closed no queries",
                                  "start free connected queries"}));
    EXPECT_EQ(Started, QStringList{QFileInfo("/proc/self/exe").symLinkTarget()});
    EXPECT_EQ(OpenQueries(), OpenBefore);
    EXPECT_EQ(TableCounts(Database), Counts);
    EXPECT_TRUE(Messages().isEmpty());
}

// A repair that fails leaves the program working: the database connected and the queries open
// by the time the error is told, and no restart.
TEST_F(TDatabaseManagerTest, AFailedRepairReconnectsBeforeTheErrorIsShown) {
    TSKNDatabase& Database = *Data->SKNDatabase1;
    const std::vector<std::string> OpenBefore = OpenQueries();
    Database.BeforeRepair = [](TObject*) { throw Exception("The file is locked"); };
    TDialogServiceScope<TWatchedDialogs> Watched;
    std::vector<std::string> OpenWhenTold;
    bool ConnectedWhenTold = false;
    (*Watched).OnMessage = [&](const QString&) {
        ConnectedWhenTold = Database.Connected();
        OpenWhenTold = OpenQueries();
    };
    Window->RepairDatabaseButton->click();
    const auto Told = (*Watched).RequestsOf(TDialogKind::Message);
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_EQ(Told[0].Text, ShownError("The file is locked."));
    EXPECT_TRUE(ConnectedWhenTold);
    EXPECT_EQ(OpenWhenTold, OpenBefore);
    EXPECT_TRUE(Database.Connected());
    EXPECT_EQ(OpenQueries(), OpenBefore);
    EXPECT_TRUE(Started.isEmpty());
    EXPECT_EQ(Data->SKNRooms->RecordCount(), 12);

    Database.BeforeRepair = nullptr;
    WithoutRight(19);
    (*Watched).ClearRequests();
    Window->RepairDatabaseButton->click();
    const auto Refused = (*Watched).RequestsOf(TDialogKind::Message);
    ASSERT_EQ(Refused.size(), 1u);
    EXPECT_EQ(Refused[0].Text, NoRights);
    EXPECT_TRUE(Started.isEmpty());
}

}  // namespace
