// The database manager: repair, purges, the settings reset, the CSV page and the backup.

#include "app/backoffice/database_manager.h"

#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "app/backoffice/csv_transfer.h"
#include "app/backoffice/main_window_host.h"
#include "app/backoffice/program_resources.h"
#include "app/backoffice/user_rights.h"
#include "app/hotel/data_module.h"
#include "app/hotel/data_module_sql.h"
#include "app/hotel/documents_folder.h"
#include "app/hotel/hotel_logs.h"
#include "app/hotel/maintenance_statements.h"
#include "app/hotel/yes_no.h"
#include "engine/components/database.h"
#include "engine/components/kept_tables.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/services/zip_archive.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"

namespace {

// The messages of the window's translation table.
constexpr int MsgPurgeWarning = 4;
constexpr int MsgContinue = 5;
constexpr int MsgSettingsRestored = 6;
constexpr int MsgBackupCreated = 7;
constexpr int MsgBackupNow = 3;
constexpr int MsgBackupFailed = 137;
constexpr int MsgChooseWhatToPurge = 9101;
constexpr int MsgPurgeForGood = 9102;
constexpr int MsgReservationsPurged = 9103;
constexpr int MsgCardDetailsPurged = 9104;
constexpr int MsgCancellationsPurged = 9105;
constexpr int MsgCreatingBackup = 9106;
constexpr int MsgHowToRestoreBackup = 9107;

// The backup's archive is deflated at the fastest level: a hotel's file of some hundred
// megabytes is written in seconds, where the smallest archive would take minutes for a few
// per cent less.
constexpr int BackupDeflateLevel = 1;
// The share of the progress bar the compaction takes; the archive, deflated on every
// processor, takes the rest (on a ten-year file the compaction takes most of the time).
constexpr int CompactionShare = 80;

// The design height of the window, tab row included; the tabs go at creation.
constexpr int DesignWidth = 560;
constexpr int DesignHeight = 420;

// A control of the window with its caption, named for the translation table and for tests.
template <class TControl>
TControl* Named(QWidget* Parent, const char* Name, const char* Caption) {
    auto* Control = new TControl(QString::fromUtf8(Caption), Parent);
    Control->setObjectName(QString::fromLatin1(Name));
    return Control;
}

// A group of buttons one under the other; each button is made into its member.
struct TGroupButton {
    QPushButton*& Button;
    const char* Name;
    const char* Caption;
};
QGroupBox* ButtonGroup(QWidget* Parent, const char* Name, const char* Caption,
                       std::initializer_list<TGroupButton> Buttons) {
    auto* Group = Named<QGroupBox>(Parent, Name, Caption);
    auto* Layout = new QVBoxLayout(Group);
    for (const TGroupButton& Item : Buttons) {
        Item.Button = Named<QPushButton>(Group, Item.Name, Item.Caption);
        Layout->addWidget(Item.Button);
    }
    Layout->addStretch();
    return Group;
}

// Runs Work, handing any error to the application's error handler (a click's edge).
template <class TWork>
void Guarded(TWork&& Work) {
    try {
        Work();
    } catch (const std::exception& Error) {
        HandleApplicationException(Error);
    }
}

// ---- The database closed and connected again ----

// The data module's queries that are open now: closing the database closes every one of
// them, so these are the ones to open again.
std::vector<TSKNQuery*> OpenQueriesOf(const TDATAForm& Data) {
    std::vector<TSKNQuery*> Open;
    for (TSKNQuery* Query : Data.Queries())
        if (Query->Active()) Open.push_back(Query);
    return Open;
}

// Connects the database when it is closed, opens the queries that were open and, unless the
// caller refreshes them itself next, refreshes the shared ones. Every query is tried; the first
// error is raised after the others.
void Reconnect(TDATAForm& Data, const std::vector<TSKNQuery*>& WereOpen, bool Refresh = true) {
    if (!Data.SKNDatabase1->Connected()) Data.SKNDatabase1->Open();
    std::exception_ptr First;
    for (TSKNQuery* Query : WereOpen) {
        try {
            if (!Query->Active()) Query->Open();
        } catch (...) {
            if (!First) First = std::current_exception();
        }
    }
    if (Refresh) Data.RefreshQueries();
    if (First) std::rethrow_exception(First);
}

// Reconnect on an error path: an error of its own is handed to the error handler, so that the
// error that led here is still told.
void ReconnectAfterError(TDATAForm& Data, const std::vector<TSKNQuery*>& WereOpen) {
    Guarded([&] { Reconnect(Data, WereOpen); });
}

// ---- The backup ----

// The entry name of the database file in the archive: the component's database name as a
// plain file name (settings.ini gives it, so it must not name a folder on any system).
std::string ArchiveEntryName(const TSKNDatabase& Database) {
    QString Name = Q(Database.DatabaseName());
    Name = Name.mid(std::max(Name.lastIndexOf('/'), Name.lastIndexOf('\\')) + 1);
    if (Name.isEmpty() || Name == QStringLiteral(".") || Name == QStringLiteral(".."))
        return S(QFileInfo(Q(Database.DatabaseFileName())).fileName());
    return S(Name);
}

// Today plus the settings' "BackUp.Days". EConvertError when the days are no whole number or
// the date they give cannot be stored.
TDateTime NextBackupDate(TSKNQuery& Settings) {
    Settings.Open();
    const int32_t Days = StrToInt(Settings.FieldByName("BackUp.Days")->AsString());
    const TDateTime Next = Date() + Days;
    if (Next < EncodeDate(1, 1, 1) || Next > EncodeDate(9999, 12, 31))
        throw EConvertError("The next backup date is out of range");
    return Next;
}

// The backup folder, made when missing, with its owner's rights only (an existing folder
// keeps what its owner may do, and loses what anybody else may).
void PrepareBackupFolder(const QString& Folder) {
    if (!QDir().mkpath(Folder)) throw Exception("The folder " + S(Folder) + " cannot be made");
    const QFile::Permissions Owner =
        QFile::permissions(Folder) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(Folder, Owner);
}

// Runs Work on a thread of its own while this one shows the shared progress window with
// Caption, modal to the whole program, and keeps its event loop going: the windows repaint while
// no input reaches them. Work tells its progress (0 to 100) through its argument. Answers once
// Work has ended, raising its error here.
void RunBesideTheWindows(const QString& Caption,
                         const std::function<void(std::atomic<int>& Done)>& Work) {
    std::atomic<int> Done{0};
    std::exception_ptr Error;
    TProgressForm& Progress = ProgressForm.Create();
    Progress.SetCaption(Caption);
    Progress.ProgressBar1->setRange(0, 100);
    Progress.ProgressBar1->setValue(0);
    Progress.setWindowModality(Qt::ApplicationModal);
    Progress.Show();
    QEventLoop Loop;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, &Progress,
                     [&] { Progress.ProgressBar1->setValue(Done.load()); });
    Poll.start(100);
    const auto Run = [&] {
        try {
            Work(Done);
        } catch (...) {
            Error = std::current_exception();
        }
    };
    std::thread Worker;
    // The work starts once the loop runs, so the window is drawn before it.
    QTimer::singleShot(0, &Loop, [&] {
        Worker = std::thread([&] {
            Run();
            QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    });
    Loop.exec();
    // A loop ended from elsewhere before the work began: the work is done here.
    if (Worker.joinable())
        Worker.join();
    else
        Run();
    Poll.stop();
    Progress.Close();
    Progress.setWindowModality(Qt::NonModal);
    if (Error) std::rethrow_exception(Error);
}

// The database's compaction events, for the time of a compaction on another thread: they
// only note its progress there (a window of their own would be made on the wrong thread), and
// are given back when the guard goes.
class TCompactionOffThread {
public:
    TCompactionOffThread(TSKNDatabase& Database, std::atomic<int>& Done)
        : FDatabase(Database),
          FBefore(Database.BeforeCompact),
          FProgress(Database.OnCompactProgress),
          FAfter(Database.AfterCompact) {
        Database.BeforeCompact = [](TObject*) {};
        Database.OnCompactProgress = [&Done](TObject*, int32_t Percent, bool&) {
            Done = std::clamp(Percent, 0, 100) * CompactionShare / 100;
        };
        Database.AfterCompact = [](TObject*) {};
    }
    ~TCompactionOffThread() {
        FDatabase.BeforeCompact = FBefore;
        FDatabase.OnCompactProgress = FProgress;
        FDatabase.AfterCompact = FAfter;
    }
    TCompactionOffThread(const TCompactionOffThread&) = delete;
    TCompactionOffThread& operator=(const TCompactionOffThread&) = delete;

private:
    TSKNDatabase& FDatabase;
    TNotifyEvent FBefore;
    TSKNProgressEvent FProgress;
    TNotifyEvent FAfter;
};

void StoreNextBackupDate(TSKNQuery& Settings, TDateTime Next) {
    Settings.Open();
    Settings.Edit();
    try {
        Settings.FieldByName("BackUp.Date")->SetAsDateTime(Next);
        Settings.Post();
    } catch (...) {
        Settings.Cancel();
        throw;
    }
}

}  // namespace

QString BackupFolder() { return DocumentsFolder() + QStringLiteral("/Quorvane/BACKUP"); }

TDatabaseManager::TDatabaseManager()
    : TForm(ProgramWindowClass("TDatabaseManager"), "DatabaseManager") {
    SetCaption("Database Manager");
    SetKeyPreview(true);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    StartDetached = [](const QString& Program) { return QProcess::startDetached(Program, {}); };

    AdvOfficePager1 = new TPager(this);
    AdvOfficePager1->setObjectName("AdvOfficePager1");
    BuildMainPage(AdvOfficePager1->AddPage("MainPage", "Main"));
    BuildImportExportPage(AdvOfficePager1->AddPage("ImportExportPage", "Import / Export"));
    BuildPurgePage(AdvOfficePager1->AddPage("PurgePage", "Purge"));
    AdvOfficePager1->SetActivePageIndex(mpMain);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(AdvOfficePager1);

    // The pages are switched by the buttons: the tab row goes, and the window loses its height.
    resize(DesignWidth, DesignHeight - AdvOfficePager1->TabHeight());
    AdvOfficePager1->SetTabHeight(0);
    ConnectControls();
}

QWidget* TDatabaseManager::BuildMainPage(QWidget* Page) {
    OperationsGroup = ButtonGroup(
        Page, "OperationsGroup", "Operations",
        {{RepairDatabaseButton, "RepairDatabaseButton", "Repair Database"},
         {PurgeDatabaseButton, "PurgeDatabaseButton", "Purge Database"},
         {RestoreSettingsButton, "RestoreSettingsButton", "Restore Configuration Settings"}});
    BackupGroup = ButtonGroup(Page, "BackupGroup", "Backup",
                              {{BackupNowButton, "BackupNowButton", "Backup Now"},
                               {RestoreBackupButton, "RestoreBackupButton", "Restore Backup"}});
    ImportExportGroup =
        ButtonGroup(Page, "ImportExportGroup", "Import / Export",
                    {{ImportExportButton, "ImportExportButton", "Import / Export Data"}});

    Panel1 = new QFrame(Page);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setMinimumHeight(40);
    ServiceButton = Named<QPushButton>(Panel1, "ServiceButton", "SERVICE");
    ServiceButton->hide();
    auto* PanelLayout = new QHBoxLayout(Panel1);
    PanelLayout->addStretch();
    PanelLayout->addWidget(ServiceButton);
    Panel1->installEventFilter(this);

    auto* Layout = new QGridLayout(Page);
    Layout->addWidget(OperationsGroup, 0, 0, 2, 1);
    Layout->addWidget(BackupGroup, 0, 1);
    Layout->addWidget(ImportExportGroup, 1, 1);
    Layout->addWidget(Panel1, 2, 0, 1, 2);
    return Page;
}

QWidget* TDatabaseManager::BuildImportExportPage(QWidget* Page) {
    ImportGroup =
        ButtonGroup(Page, "ImportGroup", "Import",
                    {{ImportCustomersButton, "ImportCustomersButton", "Customers"},
                     {ImportReservationsButton, "ImportReservationsButton", "Reservations"}});
    ExportGroup =
        ButtonGroup(Page, "ExportGroup", "Export",
                    {{ExportCustomersButton, "ExportCustomersButton", "Customers"},
                     {ExportReservationsButton, "ExportReservationsButton", "Reservations"}});
    ImportExportBackButton = Named<QPushButton>(Page, "ImportExportBackButton", "Back");

    auto* Layout = new QGridLayout(Page);
    Layout->addWidget(ImportGroup, 0, 0);
    Layout->addWidget(ExportGroup, 0, 1);
    Layout->addWidget(ImportExportBackButton, 1, 1, Qt::AlignRight);
    return Page;
}

QWidget* TDatabaseManager::BuildPurgePage(QWidget* Page) {
    PurgeGroup =
        ButtonGroup(Page, "PurgeGroup", "Purge Data",
                    {{ReservationDataButton, "ReservationDataButton", "Reservation Data"},
                     {CardDetailsButton, "CardDetailsButton", "Checked Out Credit Card Details"},
                     {CancellationDataButton, "CancellationDataButton", "Cancellation Data"}});
    PurgeBackButton = Named<QPushButton>(Page, "PurgeBackButton", "Back");

    AdvToolBarPager1 = new TPager(Page);
    AdvToolBarPager1->setObjectName("AdvToolBarPager1");
    const char* const Warning = "WARNING: Purging any Data, will permanently delete Data!!!";

    QWidget* Reservations = AdvToolBarPager1->AddPage("ReservationsTab", "Reservation Data");
    // Nothing is chosen for the user: the purge deletes what they pick.
    DeleteAllReservations =
        Named<QRadioButton>(Reservations, "DeleteAllReservations", "Delete All Reservations");
    DeleteArrivalRange =
        Named<QRadioButton>(Reservations, "DeleteArrivalRange", "Delete from Custom Arrival Range");
    FromLabel = Named<QLabel>(Reservations, "FromLabel", "From");
    FromPicker = new TDatePicker(Reservations);
    FromPicker->setObjectName("FromPicker");
    FromPicker->SetDate(EncodeDate(2015, 1, 1));
    ToLabel = Named<QLabel>(Reservations, "ToLabel", "To");
    ToPicker = new TDatePicker(Reservations);
    ToPicker->setObjectName("ToPicker");
    ToPicker->SetDate(EncodeDate(2015, 12, 31));
    ReservationsWarning = Named<QLabel>(Reservations, "ReservationsWarning", Warning);
    DeleteReservationsButton =
        Named<QPushButton>(Reservations, "DeleteReservationsButton", "DELETE");
    auto* ReservationsLayout = new QGridLayout(Reservations);
    ReservationsLayout->addWidget(DeleteAllReservations, 0, 0, 1, 4);
    ReservationsLayout->addWidget(DeleteArrivalRange, 1, 0, 1, 4);
    ReservationsLayout->addWidget(FromLabel, 2, 0);
    ReservationsLayout->addWidget(FromPicker, 2, 1);
    ReservationsLayout->addWidget(ToLabel, 2, 2);
    ReservationsLayout->addWidget(ToPicker, 2, 3);
    ReservationsLayout->addWidget(ReservationsWarning, 3, 0, 1, 4);
    ReservationsLayout->addWidget(DeleteReservationsButton, 4, 3);

    QWidget* Cards = AdvToolBarPager1->AddPage("CardDetailsTab", "Checked Out CC Data");
    DeleteCheckedOutCards = Named<QRadioButton>(
        Cards, "DeleteCheckedOutCards", "Delete All Credit Card Details where Guest has check out");
    DeleteCheckedOutCards->setChecked(true);
    CardDetailsWarning = Named<QLabel>(Cards, "CardDetailsWarning", Warning);
    DeleteCardDetailsButton = Named<QPushButton>(Cards, "DeleteCardDetailsButton", "DELETE");
    auto* CardsLayout = new QVBoxLayout(Cards);
    CardsLayout->addWidget(DeleteCheckedOutCards);
    CardsLayout->addWidget(CardDetailsWarning);
    CardsLayout->addWidget(DeleteCardDetailsButton, 0, Qt::AlignRight);

    QWidget* Cancellations = AdvToolBarPager1->AddPage("CancellationsTab", "Cancellation Data");
    DeleteAllCancellations =
        Named<QRadioButton>(Cancellations, "DeleteAllCancellations", "Delete All Cancellations");
    DeleteAllCancellations->setChecked(true);
    CancellationsWarning = Named<QLabel>(Cancellations, "CancellationsWarning", Warning);
    DeleteCancellationsButton =
        Named<QPushButton>(Cancellations, "DeleteCancellationsButton", "DELETE");
    auto* CancellationsLayout = new QVBoxLayout(Cancellations);
    CancellationsLayout->addWidget(DeleteAllCancellations);
    CancellationsLayout->addWidget(CancellationsWarning);
    CancellationsLayout->addWidget(DeleteCancellationsButton, 0, Qt::AlignRight);

    auto* Layout = new QGridLayout(Page);
    Layout->addWidget(PurgeGroup, 0, 0);
    Layout->addWidget(AdvToolBarPager1, 0, 1);
    Layout->addWidget(PurgeBackButton, 1, 1, Qt::AlignRight);
    Layout->setColumnStretch(1, 1);
    return Page;
}

void TDatabaseManager::ConnectControls() {
    auto OnClick = [this](QPushButton* Button, auto Handler) {
        connect(Button, &QPushButton::clicked, this, [Handler] { Guarded(Handler); });
    };
    OnClick(RepairDatabaseButton, [this] { RepairDatabaseClick(); });
    OnClick(PurgeDatabaseButton, [this] { PurgeDatabaseClick(); });
    OnClick(RestoreSettingsButton, [this] { RestoreConfigurationClick(); });
    OnClick(BackupNowButton, [this] { BackupNowClick(); });
    // A backup is restored by hand, with the program closed everywhere: the button says how.
    OnClick(RestoreBackupButton, [this] { RestoreBackupClick(); });
    OnClick(ImportExportButton, [this] { ImportExportClick(); });
    OnClick(ServiceButton, [this] { ServiceClick(); });
    OnClick(ImportCustomersButton, [] { ImportCustomersClick(); });
    OnClick(ImportReservationsButton, [] { ImportReservationsClick(); });
    OnClick(ExportCustomersButton, [] { ExportCustomersClick(); });
    OnClick(ExportReservationsButton, [] { ExportReservationsClick(); });
    OnClick(ImportExportBackButton, [this] { AdvOfficePager1->SetActivePageIndex(mpMain); });
    OnClick(PurgeBackButton, [this] { AdvOfficePager1->SetActivePageIndex(mpMain); });
    OnClick(ReservationDataButton, [this] { ShowPurgeTab(ptReservations); });
    OnClick(CardDetailsButton, [this] { ShowPurgeTab(ptCardDetails); });
    OnClick(CancellationDataButton, [this] { ShowPurgeTab(ptCancellations); });
    OnClick(DeleteReservationsButton, [this] { DeleteReservationsClick(); });
    OnClick(DeleteCardDetailsButton, [this] { DeleteCardDetailsClick(); });
    OnClick(DeleteCancellationsButton, [this] { DeleteCancellationsClick(); });
}

void TDatabaseManager::ShowManager(const QString& Caption) {
    SetCaption(Caption);
    AdvOfficePager1->SetActivePageIndex(mpMain);
    ShowFor(MainWindowWidget());
}

void TDatabaseManager::FormClose(TCloseAction& Action) { Action = TCloseAction::caFree; }

bool TDatabaseManager::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Panel1 && Event->type() == QEvent::MouseButtonDblClick)
        Panel1DblClick(static_cast<QMouseEvent*>(Event)->modifiers());
    return TForm::eventFilter(Watched, Event);
}

// ---- The main page ----

void TDatabaseManager::Panel1DblClick(Qt::KeyboardModifiers Modifiers) {
    if (Modifiers & Qt::ControlModifier) ServiceButton->show();
}

void TDatabaseManager::ServiceClick() {
    Close();
    ServiceForm.Create().ShowWith(TServiceForm::TAccess::DatabaseManager);
}

void TDatabaseManager::PurgeDatabaseClick() {
    if (!TUserRights::checkuser(TRight::urPurgeDatabase)) return;
    ShowPurgeTab(ptReservations);
    AdvOfficePager1->SetActivePageIndex(mpPurge);
}

void TDatabaseManager::ImportExportClick() {
    if (!TUserRights::checkuser(TRight::urImportExport)) return;
    AdvOfficePager1->SetActivePageIndex(mpImportExport);
}

void TDatabaseManager::BackupNowClick() {
    if (!TUserRights::checkuser(TRight::urBackup)) return;
    if (MessageDlg(Message(MsgBackupNow), TMsgDlgType::mtConfirmation, mbYesNo) != mrYes) return;
    CreateBackup();
}

void RepairDatabaseFile(TDATAForm& Data) {
    TSKNDatabase& Database = *Data.SKNDatabase1;
    Data.StopQueries();
    Database.Close();
    // A repair that could save nothing leaves the file as it was, and says why: that is the
    // error, not what a compaction of the damaged file would meet after it.
    std::string Log;
    if (!Database.RepairDatabase(Log))
        throw Exception("The database file " + Database.DatabaseFileName() +
                        " could not be repaired: " + Log);
    // What the repair passed over (records it could not read) goes to the error log, so the
    // hotel can tell what to enter again; a repair that lost nothing says so there too.
    WriteLog(
        QStringLiteral("Repair of %1:\n%2")
            .arg(Q(Database.DatabaseFileName()),
                 Log.empty() ? QStringLiteral("Every record was read back.") : Q(Log).trimmed()));
    Database.CompactDatabase();
}

void TDatabaseManager::RepairDatabaseClick() {
    if (!TUserRights::checkuser(TRight::urRepairDatabase)) return;
    TDATAForm& Data = *DATAForm;
    const std::vector<TSKNQuery*> WereOpen = OpenQueriesOf(Data);
    try {
        RepairDatabaseFile(Data);
        Reconnect(Data, WereOpen);
    } catch (const std::exception& Error) {
        // The program goes on: it needs its database and its queries before the error is told.
        ReconnectAfterError(Data, WereOpen);
        HandleApplicationException(Error);
        return;
    }
    RestartProgram();
}

void TDatabaseManager::RestoreBackupClick() {
    ShowMessage(Message(MsgHowToRestoreBackup)
                    .arg(BackupFolder(), Q(DATAForm->SKNDatabase1->DatabaseFileName())));
}

void TDatabaseManager::RestartProgram() { ::RestartProgram(StartDetached); }

void TDatabaseManager::RestoreConfigurationClick() {
    if (!TUserRights::checkuser(TRight::urRestoreConfigurations)) return;
    if (!ConfirmPurge()) return;
    TDATAForm& Data = *DATAForm;
    TSKNQuery& Scratch = *Data.SKNPURGE;
    try {
        RestoreDefaultSettings(*Data.SKNDatabase1, Scratch, OnSettingsDeleted);
    } catch (const std::exception& Error) {
        Scratch.Close();
        Guarded([&] { Data.SKNQueryConfig->Refresh(); });
        HandleApplicationException(Error);
        return;
    }
    if (Data.SKNQueryConfig->Active())
        Data.SKNQueryConfig->Refresh();
    else
        Data.SKNQueryConfig->Open();
    ShowMessage(Message(MsgSettingsRestored));
}

// ---- The purge page ----

void TDatabaseManager::ShowPurgeTab(TPurgeTab Tab) {
    for (int i = 0; i < AdvToolBarPager1->PageCount(); ++i)
        AdvToolBarPager1->SetTabVisible(i, i == Tab);
    AdvToolBarPager1->SetActivePageIndex(Tab);
}

bool TDatabaseManager::ConfirmPurge() {
    return MessageDlg(Message(MsgPurgeWarning) + "\n" + Message(MsgContinue),
                      TMsgDlgType::mtWarning, mbOKCancel) == mrOk;
}

bool TDatabaseManager::ConfirmPurgeOf(const QRadioButton& Choice) {
    return MessageDlg(Choice.text() + "\n" + Message(MsgPurgeForGood) + "\n" + Message(MsgContinue),
                      TMsgDlgType::mtWarning, mbOKCancel) == mrOk;
}

void TDatabaseManager::Purge(const QRadioButton& Choice,
                             const std::function<int32_t(TSKNQuery&)>& Work, int DoneMessage) {
    if (!ConfirmPurgeOf(Choice)) return;
    Guarded([&] {
        const int32_t Removed = Work(*DATAForm->SKNPURGE);
        ShowMessage(Message(DoneMessage).arg(std::max(Removed, 0)));
    });
}

void TDatabaseManager::DeleteReservationsClick() {
    if (DeleteArrivalRange->isChecked()) {
        // An empty picker bounds nothing, so nothing is deleted.
        auto Bound = [](const TDatePicker& Picker) {
            return Picker.IsEmpty() ? std::nullopt : std::optional<TDateTime>(Picker.Date());
        };
        const TArrivalRange Range{Bound(*FromPicker), Bound(*ToPicker)};
        Purge(
            *DeleteArrivalRange, [&](TSKNQuery& Query) { return PurgeReservations(Query, Range); },
            MsgReservationsPurged);
    } else if (DeleteAllReservations->isChecked()) {
        Purge(
            *DeleteAllReservations, [](TSKNQuery& Query) { return PurgeReservations(Query); },
            MsgReservationsPurged);
    } else {
        ShowMessage(Message(MsgChooseWhatToPurge));
    }
}

void TDatabaseManager::DeleteCardDetailsClick() {
    Purge(*DeleteCheckedOutCards, &ClearCheckedOutCards, MsgCardDetailsPurged);
}

void TDatabaseManager::DeleteCancellationsClick() {
    Purge(*DeleteAllCancellations, &PurgeCancellations, MsgCancellationsPurged);
}

// ---- The backup ----

void TDatabaseManager::CreateBackup() {
    TDATAForm& Data = *DATAForm;
    TSKNDatabase& Database = *Data.SKNDatabase1;
    const std::vector<TSKNQuery*> WereOpen = OpenQueriesOf(Data);
    try {
        const TDateTime NextBackup = NextBackupDate(*Data.SKNQueryConfig);
        const QString Folder = BackupFolder();
        PrepareBackupFolder(Folder);
        const std::string ArchiveName = S(Folder) + "/" + BackupArchiveName(Now());
        Data.StopQueries();
        Database.Close();
        // Nothing of this thread keeps a table of the file open while the copy runs.
        SKNReleaseKeptTables();
        const std::string EntryName = ArchiveEntryName(Database);
        RunBesideTheWindows(Message(MsgCreatingBackup), [&](std::atomic<int>& Done) {
            {
                TCompactionOffThread Events(Database, Done);
                Database.CompactDatabase();
            }
            WriteZipArchive(ArchiveName, {{Database.DatabaseFileName(), EntryName}},
                            {BackupDeflateLevel, [&Done](double Written) {
                                 Done = CompactionShare +
                                        static_cast<int>(Written * (100 - CompactionShare));
                             }});
        });
        QFile::setPermissions(Q(ArchiveName), QFile::ReadOwner | QFile::WriteOwner);
        // The queries are read once after the date is stored, not once more before it: at ten
        // years each refresh of the shared queries reads thousands of rows.
        Reconnect(Data, WereOpen, false);
        StoreNextBackupDate(*Data.SKNQueryConfig, NextBackup);
        Data.RefreshQueries();
    } catch (const std::exception& Error) {
        ReconnectAfterError(Data, WereOpen);
        // The message stays the one the staff know; the cause goes to the error log.
        if (MainWindowHost) MainWindowHost->LogError(Error);
        ShowMessage(Message(MsgBackupFailed));
        Close();
        return;
    }
    ShowMessage(Message(MsgBackupCreated));
    Close();
}
