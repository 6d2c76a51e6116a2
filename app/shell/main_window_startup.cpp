// The main window's creation, first showing and closing: single instance, formats, the sheet
// of the current year built in one transaction, sign-in or the login page, the backup offer
// and the last user-log row.

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "app/backoffice/program_language.h"
#include "app/backoffice/service_form.h"
#include "app/hotel/data_module.h"
#include "app/hotel/database_correction.h"
#include "app/hotel/program_settings.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/yes_no.h"
#include "app/shell/main_window.h"
#include "app/shell/single_instance.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"
#include "platform/ui/resources.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/translation.h"

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION (the project's version) must be defined by the build"
#endif

namespace {

const char* const ProductName = "Quorvane | HOTEL";

// The pictures the window keeps for the whole run.
const char* const LoadedPictureNames[] = {
    "MenuQV",    "MenuQV_hover", "notpaid",   "clean",   "dirty",       "arrival",   "inhouse",
    "departure", "group",        "MainGroup", "Blocked", "SplittRight", "SplittLeft"};

// A message of the settings window, in the active language.
QString SettingsText(const char* Key) {
    const TTranslationTable& Table = TTranslationTable::ForWindow(QStringLiteral("TSettings"));
    const QString Name = QString::fromLatin1(Key);
    const auto Found = Table.Messages().constFind(Name);
    if (Found == Table.Messages().constEnd()) return Name;
    return Found->In(TLanguageDispatcher::Instance().ActiveLanguage());
}

// Whether a process's executable, whole or its file name, is Name (any case).
bool SameExecutable(const QString& Executable, const QString& Name) {
    if (Executable.isEmpty()) return false;
    return Executable.compare(Name, Qt::CaseInsensitive) == 0 ||
           QFileInfo(Executable).fileName().compare(Name, Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- Creation ----

void TFormMain::FormCreate() {
    // 1. One program per user: a later start brings this one to the front and ends.
    FSingleInstance = std::make_unique<TSingleInstance>([this] { BringToFront(); });
    if (FSingleInstance->AnotherInstance()) {
        FAnotherInstance = true;
        FSingleInstance.reset();
        return;
    }
    // 2. The program's number and date formats, whatever the system's are; the month and day
    // names follow the language whoever switches it.
    ApplyProgramFormats();
    connect(&TLanguageDispatcher::Instance(), &TLanguageDispatcher::LanguageChanged, this,
            [this](int Language) {
                ApplyLanguageNames(Language);
                RetranslateSheet();
                if (!VersionLabel1->text().isEmpty()) ShowVersionLabels();
                LayoutLoginPage(width(), height());
            });
    // 3. The sheet starts locked, on the current year and month.
    SheetLocked = true;
    FirstDayCol = AdvStringGrid1->FixedCols();
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Date(), Year, Month, Day);
    SheetYear = static_cast<uint16_t>(Year);
    CurrentMonth = static_cast<uint16_t>(Month);
    // 4. The pictures.
    for (const char* Name : LoadedPictureNames)
        Pictures.insert(QString::fromLatin1(Name), NamedPicture(QString::fromLatin1(Name)));
}

void TFormMain::ReleaseSingleInstance() { FSingleInstance.reset(); }

// ---- First showing ----

QString TFormMain::Config(const char* Key) const {
    return Q(DATAForm->SKNQueryConfig->FieldByName(Key)->AsString());
}

void TFormMain::FormShow() {
    if (FFirstShown || FAnotherInstance) return;
    FFirstShown = true;
    TDATAForm& Data = *DATAForm;
    if (Data.TerminateRequested()) return;  // no database: the program is ending

    // 1, 2. The shared queries and the start-up data checks. The lists the shared refresh
    // reads only while they are shown: the Arrivals and Departures pages copy their rows and
    // list again whenever they are shown and the guest search windows search again when they
    // open, so none of them is read before that; the Customers page is read again when it is
    // shown (its query stays open for the menus that work on its guest).
    EnsureStatementIndexes();
    for (TSKNQuery* List : {Data.SKNQueryArrivals, Data.SKNQueryDepartures, Data.FindGuest}) {
        Data.SetListReadWhenShown(*List);
        Data.SetListShown(*List, false);
    }
    Data.OpenQueries();
    EnsureBlockedGuest();
    Data.SetListShown(*Data.SKNQueryCustomers, AdvOfficePager1->ActivePageIndex() == pgCustomers);
    // 3. The currency.
    CurrencySymbol = Config("General.CurencySymbol");
    FormatSettings().CurrencyString = S(CurrencySymbol);
    // 4. The language.
    SetProgramLanguage(LanguageOfSetting(Config("Language")));
    // 5. The version; the passwords' key.
    ShowVersion();
    PasswordKey = ReadPasswordKey();
    // 6. The sheet of the current year.
    BuildFirstSheet();
    // 7. The login page's users.
    AdvComboBox1->clear();
    OpenUsers(*Data.SKNUniversal2);
    for (Data.SKNUniversal2->First(); !Data.SKNUniversal2->Eof(); Data.SKNUniversal2->Next())
        AdvComboBox1->addItem(Q(Data.SKNUniversal2->FieldByName("UserName")->AsString()));
    Data.SKNUniversal2->Close();
    AdvComboBox1->setCurrentIndex(-1);
    // 8, 9. The sheet's tool bar and zoom bars (a setting that does not convert stops here).
    SheetToolBarPager->SetExpanded(StrToBool(S(Config("Main.ShowSheetToolBar"))));
    AdvOfficeStatusBar1->setFixedHeight(26);
    AdvTrackBar1->SetPosition(StrToInt(S(Config("Main.TrackBarChange"))));
    AdvTrackBar2->SetPosition(StrToInt(S(Config("Main.RowHeights"))));
    // 10. The login page, laid out for the screen.
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        LayoutLoginPage(Screen->size().width(), Screen->size().height());
    // 11, 12. Today in the middle of the sheet, its month's tab selected.
    const int TodayCol = FirstDayCol + static_cast<int>(Date() - EncodeDate(SheetYear, 1, 1));
    AdvStringGrid1->ScrollToColumnCenter(TodayCol);
    AdvStringGrid1->SetTopRow(AdvStringGrid1->FixedRows());
    IsNewReservation = false;
    AdvStringGrid1->SetSelectionResizer(false);
    AdvStringGrid1->ScrollInView(TodayCol, AdvStringGrid1->FixedRows());
    TabControl1->setCurrentIndex(CurrentMonth);
    // 13. The Layout View, when its floor plan exists.
    if (LayoutFileExists()) {
        CreateLayoutIcons();
    } else {
        AdvOfficePager1->SetTabVisible(pgLayoutView, false);
    }
    // 14. The occupancy row and today's counts.
    CalculateSheetOccLevels();
    if (MainWindowHooks.CountTodaysMovements) MainWindowHooks.CountTodaysMovements();
    // 15. Sign-in, or the login page.
    if (Config("Screen.UseSecurity") != QStringLiteral("True")) {
        ShowMainPages();
        CurrentUser = QStringLiteral("QV_Admin");
        UserPermissions = QString(50, QLatin1Char('1'));
        SignOut1->setVisible(false);
        AddUserLog(QStringLiteral("Software Started"), QString());
    } else {
        ShowLoginPage();
        SignOut1->setVisible(true);
    }
    // 16. Without rooms the sheet has nothing to work on.
    Data.SKNRooms->Open();
    if (Data.SKNRooms->IsEmpty()) AdvStringGrid1->setEnabled(false);
    // 17. The legend.
    ShowLegend();
}

void TFormMain::BuildFirstSheet() {
    // One transaction; an error rolls it back (only while it is open) before it goes on to the
    // handler, so no later change of the run is left inside it.
    DATAForm->Transaction([this] {
        if (SPLASH_FORM.Assigned()) SPLASH_FORM->StepBy(10);
        CreateSheet();
        InsertReservations_GDI_Plus();
        if (SPLASH_FORM.Assigned()) {
            SPLASH_FORM->hide();
            SPLASH_FORM.Free();
        }
    });
}

bool TFormMain::LayoutFileExists() {
    const QString Path = Config("Markers.Path");
    return !Path.isEmpty() && QFileInfo(Path).isFile();
}

void TFormMain::ShowLegend() {
    TSKNQuery& Guarantees = *DATAForm->SKNGuarantee;
    LegendList->Clear();
    Guarantees.Open();
    for (Guarantees.First(); !Guarantees.Eof(); Guarantees.Next()) {
        TColor Color = clWhite;
        if (!TryStringToColor(Guarantees.FieldByName("Color")->AsString(), Color)) Color = clWhite;
        LegendList->AddItem(Q(Guarantees.FieldByName("GuaranteeType")->AsString()), Color);
    }
    Guarantees.First();
    const bool Shown = Config("Main.Legend") == QStringLiteral("True");
    legendPanel->setVisible(Shown);
    LegendDockButton->setCheckable(Shown);
    LegendDockButton->setChecked(Shown);
}

QString TFormMain::ShowVersion() {
    const QString Version = QStringLiteral(QUORVANE_VERSION);
    ShowVersionLabels();
    SetCaption(QString::fromLatin1(ProductName));
    MainCaption = QString::fromLatin1(ProductName) + " " + Version;
    WriteVersionAndLanguage(Version, TLanguageDispatcher::Instance().ActiveLanguage());
    return Version;
}

void TFormMain::ShowVersionLabels() {
    const QString Labels =
        QString::fromLatin1(ProductName) + " " + Message("IDS_1572") + " " + QUORVANE_VERSION;
    VersionLabel1->setText(Labels);
    VersionLabel2->setText(Labels);
    VersionLabel2->adjustSize();
}

bool TFormMain::ProcessExists(const QString& ExeFileName) {
    const QDir Processes(QStringLiteral("/proc"));
    for (const QString& Entry : Processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool IsNumber = false;
        Entry.toLongLong(&IsNumber);
        if (!IsNumber) continue;
        const QString Folder = Processes.filePath(Entry);
        // The executable's path when the system shows it, else the command's first word.
        QString Executable = QFileInfo(Folder + QStringLiteral("/exe")).symLinkTarget();
        if (Executable.isEmpty()) {
            QFile CommandLine(Folder + QStringLiteral("/cmdline"));
            if (CommandLine.open(QIODevice::ReadOnly)) {
                const QByteArray Bytes = CommandLine.read(4096);
                Executable = QString::fromLocal8Bit(Bytes.left(Bytes.indexOf('\0')));
            }
        }
        if (SameExecutable(Executable, ExeFileName)) return true;
    }
    return false;
}

// ---- Closing ----

void TFormMain::FormCloseQuery(bool& CanClose) {
    CanClose = true;
    if (!DATAForm.Assigned() || DATAForm->TerminateRequested()) return;
    if (ProcessExists(QStringLiteral("QV_Updater.exe"))) return;
    TSKNQuery& Settings = *DATAForm->SKNQueryConfig;
    Settings.Open();
    if (!StrToBool(Settings.FieldByName("BackUp.Enabled")->AsString())) return;
    TField* Due = Settings.FieldByName("BackUp.Date");
    if (Due->IsNull() || std::floor(Due->AsDateTime()) != Date()) return;
    const QString Question =
        SettingsText("IDS_64") + "\n" + SettingsText("IDS_66") + "\n" + SettingsText("IDS_65");
    if (MessageDlg(Question, TMsgDlgType::mtInformation, mbYesNo) == mrYes &&
        MainWindowHooks.MakeBackup)
        MainWindowHooks.MakeBackup();
}

void TFormMain::FormClose(TCloseAction& Action) {
    (void)Action;
    if (!FFirstShown || !DATAForm.Assigned() || DATAForm->TerminateRequested()) return;
    AddUserLog(QStringLiteral("Software Terminated"), QString());
}

// ---- Stored data kept in step with the settings ----

void TFormMain::EnsureStatementIndexes() { ::EnsureStatementIndexes(); }

void TFormMain::DatabaseCorrection() {
    ::DatabaseCorrection(PrevBasicRateA, PrevBasicRateB, PrevBasicRateC);
}

void TFormMain::EnsureBlockedGuest() {
    const TMissingDailyTables Missing = EnsureStartUpRows();
    const bool NoRates = Missing.DailyRates;
    const bool NoOccupancy = Missing.Occupancy;
    // The service window's resets, run without showing it.
    if (NoRates || NoOccupancy) {
        auto Tools = std::make_unique<TServiceForm>();
        if (NoRates) Tools->ResetDailyRoomRates();
        if (NoOccupancy) Tools->ResetDailyOccupancy();
    }
    // A path that names no file, or a setting that cannot be read, is cleared.
    bool Clear = false;
    try {
        const QString Path = Config("Markers.Path");
        Clear = !Path.isEmpty() && !QFileInfo(Path).isFile();
    } catch (const std::exception&) {
        Clear = true;
    }
    if (Clear) StoreConfig("Markers.Path", QString());
}
