// The harness of the end-to-end day.

#include "journey.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/hotel/data_module.h"
#include "app/hotel/demo_database.h"
#include "app/hotel/documents_folder.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/sql/query_engine_startup.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "platform/ui/progress_windows.h"
#include "platform/ui/window.h"

namespace quorvane::e2e {

namespace {

// The whole day's limit, and the watchdog's beyond it (for an event loop that stopped
// turning, where no wait of the harness can notice). CTest's limit lies beyond both.
constexpr int kDayLimitMs = 240000;
// Added in RunProgram to the day's remaining time, so the watchdog fires only after the harness's
// own waits have had their chance to fail with a screenshot: on a first start, 240000 + 30000 =
// 270000 ms.
constexpr int kWatchdogGraceMs = 30000;
// The exit status the program is made to leave its loop with when the day failed.
constexpr int kFailedDayStatus = 70;
// How often the harness looks at the screen for message boxes and the day's start.
constexpr int kWatchIntervalMs = 20;

// The one journey the program's hooks can reach. RunProgram sets it just before the program starts
// and clears it after; the destructor clears it only when it still points here. The pre-routine
// and the watch timer check it before each use.
TJourney* GJourney = nullptr;

// Milliseconds since the first call, from a function-local timer started once. Every deadline
// (FDeadline, WaitUntil's Until, FProgramStart) is taken on this one clock, so they can be
// compared directly.
qint64 MonotonicMs() {
    static QElapsedTimer Clock = [] {
        QElapsedTimer Timer;
        Timer.start();
        return Timer;
    }();
    return Clock.elapsed();
}

QString Slug(const QString& Caption) {
    QString Result = Caption.toLower();
    // Each run of characters outside a–z and 0–9 becomes a single dash. Letters beyond ASCII, such
    // as Greek ones, count as outside the range, so "Backup Reminder!" becomes "backup-reminder"
    // after the trim below.
    Result.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    Result.remove(QRegularExpression(QStringLiteral("^-+|-+$")));
    // Names are kept to 60 characters, so a long failure message still gives a short file name.
    return Result.left(60);
}

// Copies a folder's files and subfolders into Target (made when missing).
bool CopyFolder(const QString& Source, const QString& Target) {
    // The target is made first so files at the source's top level have somewhere to go.
    if (!QDir().mkpath(Target)) return false;
    QDirIterator It(Source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir From(Source);
    while (It.hasNext()) {
        // Each entry is placed under Target at the same relative path it has under Source.
        const QString Path = It.next();
        const QString Relative = From.relativeFilePath(Path);
        if (It.fileInfo().isDir()) {
            // A subfolder is made when it is met. mkpath also succeeds when the folder is already
            // there.
            if (!QDir().mkpath(Target + QLatin1Char('/') + Relative)) return false;
        } else if (!QFile::copy(Path, Target + QLatin1Char('/') + Relative)) {
            // QFile::copy does not overwrite an existing file, so a file already present at the
            // target ends the copy with false. The files copied so far stay behind.
            return false;
        }
    }
    return true;
}

// Every shown top-level widget with this object name; the last one shown first is not
// tracked, so the first visible match serves (window names are unique in the program).
QWidget* ShownTopLevel(const QString& Name) {
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (Widget->objectName() == Name && Widget->isVisible()) return Widget;
    return nullptr;
}

// Unlike ShownTopLevel, this also finds hidden windows, so Action can reach the actions of a
// window that is not on screen.
QWidget* AnyTopLevel(const QString& Name) {
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (Widget->objectName() == Name) return Widget;
    return nullptr;
}

// The message box shown now, when one is.
QMessageBox* ShownMessageBox() {
    // The active modal widget is tried first, because that is the box blocking the user. A visible
    // box that is not the active modal is still found by the scan below.
    if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        Box && Box->isVisible())
        return Box;
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (auto* Box = qobject_cast<QMessageBox*>(Widget); Box && Box->isVisible()) return Box;
    return nullptr;
}

// Ends the process when the day's event loop stops turning past its limit; the harness's own
// waits fail long before, with a screenshot.
class TWatchdog {
public:
    explicit TWatchdog(int LimitMs)
        : FThread([this, LimitMs] {
              std::unique_lock Lock(FMutex);
              if (!FDone.wait_for(Lock, std::chrono::milliseconds(LimitMs),
                                  [this] { return FCancelled; })) {
                  std::fprintf(stderr,
                               "The day at the front desk did not end within %d s: the "
                               "program's event loop no longer turns (a busy loop or a "
                               "blocking call); ending the process.\n",
                               LimitMs / 1000);
                  std::fflush(stderr);
                  // std::_Exit ends the process at once, without destructors or exit handlers, so
                  // a stuck event loop cannot hold it. The process ends with status 3.
                  std::_Exit(3);
              }
          }) {}
    ~TWatchdog() {
        {
            // The flag is set under the lock, and the predicate is checked on wake-up. The thread
            // therefore stops whether it is already waiting or has not begun to wait.
            std::lock_guard Lock(FMutex);
            FCancelled = true;
        }
        FDone.notify_all();
        // The thread is joined before the mutex and the condition variable it uses are destroyed.
        FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FCancelled = false;
    // The thread is declared last, so the mutex, the condition variable and the flag it uses are
    // already built when its constructor starts it.
    std::thread FThread;
};

}  // namespace

// What the harness runs from inside the program, and the objects of one run.
struct TJourney::TPrivate {
    // A guarded pointer, because the timer's parent is the application object, which is destroyed
    // when the program returns.
    QPointer<QTimer> WatchTimer;
    // The run's temporary root. Resetting it in EndRun removes the folder and everything in it.
    std::unique_ptr<QTemporaryDir> Folder;
};

// The entry points the program's application object reaches.
struct TJourneyHooks {
    // Runs when the program makes its application object: from its first event on, the
    // harness watches.
    static void PreRoutine() {
        // The hook is registered for the whole process, so a program started outside Run finds no
        // journey and does nothing.
        if (!GJourney) return;
        // Queued, so the timer is made from the application's event processing rather than inside
        // its constructor.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                if (!GJourney) return;
                // Parented to the application object, the timer dies with it at the end of each
                // program run, and the next run gets a new one from this hook.
                auto* Timer = new QTimer(QCoreApplication::instance());
                Timer->setInterval(kWatchIntervalMs);
                QObject::connect(Timer, &QTimer::timeout, [] {
                    if (GJourney) GJourney->Watch();
                });
                Timer->start();
                GJourney->D->WatchTimer = Timer;
            },
            Qt::QueuedConnection);
    }
};

// An empty subfolder keeps the shots in the base folder. "second-day" puts them in the base
// folder's "second-day" subfolder.
TJourney::TJourney(const QString& ShotsSubfolder)
    : FShotsFolder(ShotsSubfolder.isEmpty()
                       ? QStringLiteral(QUORVANE_E2E_SHOTS_DIR)
                       : QStringLiteral(QUORVANE_E2E_SHOTS_DIR "/") + ShotsSubfolder),
      FDayLimitMs(kDayLimitMs),
      D(std::make_unique<TPrivate>()) {}

TJourney::~TJourney() {
    // Cleared only when it points here, so destroying another journey leaves the running one
    // reachable.
    if (GJourney == this) GJourney = nullptr;
}

QString TJourney::DocumentsFolder() const { return ::DocumentsFolder(); }

QString TJourney::DatabasePath() const {
    return DocumentsFolder() + QStringLiteral("/Quorvane/Database/Quorvane.skn");
}

QString TJourney::ErrorLogPath() const {
    return DocumentsFolder() + QStringLiteral("/Quorvane/LOG/error.log");
}

// ---- The run ----------------------------------------------------------------------------------

void TJourney::PrepareFolders() {
    // The XXXXXX part is filled in to make a new folder for each run.
    D->Folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quorvane-e2e-XXXXXX"));
    if (!D->Folder->isValid()) throw TJourneyFailure("Cannot make the day's temporary folder");
    FRoot = D->Folder->path();
    // HOME and the XDG folders point into the temporary root, so folders found through these
    // variables lie inside it and are removed with it.
    const struct {
        const char* Name;
        QString Value;
    } Environment[] = {
        {"HOME", HomeFolder()},
        {"XDG_CONFIG_HOME", FRoot + QStringLiteral("/config")},
        {"XDG_DATA_HOME", FRoot + QStringLiteral("/data")},
        {"XDG_CACHE_HOME", FRoot + QStringLiteral("/cache")},
        {"XDG_STATE_HOME", FRoot + QStringLiteral("/state")},
        {"XDG_RUNTIME_DIR", FRoot + QStringLiteral("/runtime")},
    };
    for (const auto& [Name, Value] : Environment) {
        QDir().mkpath(Value);
        // An unset variable is kept as an empty optional and a set one as its value, even an empty
        // one. EndRun then unsets the first kind and restores the second.
        std::optional<QByteArray> Previous;
        if (qEnvironmentVariableIsSet(Name)) Previous = qgetenv(Name);
        FSavedEnvironment.emplace_back(QByteArray(Name), Previous);
        qputenv(Name, Value.toLocal8Bit());
    }
    // The runtime folder must be the user's own.
    QFile::setPermissions(FRoot + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The working folder holds settings.ini and the report templates, as the run folder does.
    if (!CopyFolder(QStringLiteral(QUORVANE_RUN_FOLDER "/Reports"),
                    WorkFolder() + QStringLiteral("/Reports")))
        throw TJourneyFailure("Cannot copy the report templates into the working folder");
    // The current folder lies inside the temporary root. EndRun restores it before that root is
    // removed.
    FPreviousWorkFolder = QDir::currentPath();
    QDir::setCurrent(WorkFolder());
    // The screenshots of the last run go.
    QDir Shots(ShotsFolder());
    Shots.mkpath(QStringLiteral("."));
    // Only PNG files and index.txt at the top of the shots folder are removed. In the first test,
    // the "second-day" subfolder below it is left as it is.
    for (const QString& Old :
         Shots.entryList({QStringLiteral("*.png"), QStringLiteral("index.txt")}, QDir::Files))
        Shots.remove(Old);
}

// The demo database at the journey's day, with the day's settings written through the engine.
void TJourney::WriteFixture() {
    // The demo database is made for the journey's day. It is then reopened exclusively to adjust
    // the day's settings.
    CreateDemoDatabase(DatabasePath(),
                       EncodeDate(kJourneyDay.year(), kJourneyDay.month(), kJourneyDay.day()));
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("JourneyFixture");
    Database.SetDatabaseFileName(DatabasePath().toStdString());
    Database.SetExclusive(true);
    Database.Open();
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName(Database.DatabaseName());
    const TDateTime Today = EncodeDate(kJourneyDay.year(), kJourneyDay.month(), kJourneyDay.day());
    // All the changes below, ExtraFixture's included, are written in one transaction.
    RunInTransaction(Database, [&] {
        // June's rates of the first room's type.
        OpenSQL(Query, "select [TYPE] from Settings_Rooms order by SortNo");
        // The first column of the first room by sort order names the room type's rate column.
        const QString Type = QString::fromStdString(Query.Fields()[0]->AsString());
        Query.Close();
        // The type name is spliced into the SQL as a column name, so only a name of the form TYPE
        // followed by digits, such as TYPE1, is let through.
        if (!QRegularExpression(QStringLiteral("^TYPE[0-9]+$")).match(Type).hasMatch())
            throw TJourneyFailure("The first room has no rate column: " + Type.toStdString());
        // Every day of June in the journey's year gets a rate of 100 for that type.
        ExecuteSQL(Query,
                   "update Settings_DailyRoomRates set [" + Type.toStdString() +
                       "] = :rate where Date1 >= :first and Date1 <= :last",
                   {{"rate", "100"},
                    {"first", TSQLValue::Date(EncodeDate(kJourneyDay.year(), 6, 1))},
                    {"last", TSQLValue::Date(EncodeDate(kJourneyDay.year(), 6, 30))}});
        // Rates without tax, basic tax A 13 %, no security, the backup due today.
        ExecuteSQL(Query,
                   "update Settings_General set TaxIncl = 'False', [Screen.UseSecurity] = "
                   "'False', [BackUp.Enabled] = 'True', [BackUp.Date] = :today",
                   {{"today", TSQLValue::Date(Today)}});
        ExecuteSQL(Query, "update Settings_TaxProfile set BasicARate = '13'");
        // Security is switched on only while every user has a password: the demo's admin
        // gets one (the journey's own user gets its own in the user editor).
        ExecuteSQL(
            Query, "update Settings_Users set [Password] = :password where UserName = 'admin'",
            {{"password", TFormMain::EncryptStr(kJourneyPassword + "-admin", DefaultPasswordKey)}});
        // The cash payment type, and a room extra sold once per stay.
        if (ExecuteSQL(Query,
                       "update Settings_PaymentTypes set PaymentType = :cash where "
                       "upper(PaymentType) = 'CASH'",
                       {{"cash", kPaymentType}}) == 0)
            ExecuteSQL(Query,
                       "insert into Settings_PaymentTypes (Active, PaymentType, IsCreditCard, "
                       "Commision) values ('True', :cash, 'False', 0)",
                       {{"cash", kPaymentType}});
        // The extra is priced per reservation, with the daily per-room and per-person flags off.
        ExecuteSQL(Query,
                   "insert into Settings_RoomExtras (RoomExtraName, Price, "
                   "[DailyPrice/Room], [DailyPrice/Person], [TotalPrice/Reservation], Tax, "
                   "TaxCode) values (:name, :price, 'False', 'False', 'True', '13', 'A')",
                   {{"name", kRoomExtraName}, {"price", kRoomExtraPrice}});
        // The second day's extra rows go into the same transaction as the base fixture.
        if (ExtraFixture) ExtraFixture(Query);
    });
    // Both are closed before the program starts, so the program is not kept from the file that was
    // opened exclusively.
    Query.Close();
    Database.Close();
}

// A single day is one program start.
int TJourney::Run(const std::function<void(TJourney&)>& Day) {
    return Run(std::vector<std::function<void(TJourney&)>>{Day});
}

int TJourney::Run(const std::vector<std::function<void(TJourney&)>>& Starts) {
    // The day is checked against the process's date before any folder or environment is touched.
    // That is why a failed check returns without calling EndRun.
    if (QDate::currentDate() != kJourneyDay) {
        ADD_FAILURE() << "The day runs on " << kJourneyDay.toString("dd/MM/yyyy").toStdString()
                      << " (faketime \"2026-06-01 09:00:00\"), but the process's date is "
                      << QDate::currentDate().toString("dd/MM/yyyy").toStdString()
                      << ": run it through CTest (the tests of TFrontDeskDay)";
        return -1;
    }
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        ADD_FAILURE() << "The day runs in a real X window (QT_QPA_PLATFORM=xcb under "
                         "xvfb-run): run it through CTest";
        return -1;
    }
    // The deadline is set once for the whole Run, so every program start shares the same day
    // limit.
    FDeadline = MonotonicMs() + FDayLimitMs;
    int Status = -1;
    {
        // This engine scope covers only writing the fixture. Each program start opens its own in
        // RunProgram.
        TSKNQueryEngineScope Engine;
        try {
            PrepareFolders();
            WriteFixture();
        } catch (const std::exception& Error) {
            ADD_FAILURE() << "The day's fixture could not be made: " << Error.what();
            // The environment and the current folder are restored even when the fixture fails.
            EndRun();
            return -1;
        }
    }
    // Each start is a full program run on the same folders and database, so a later start sees
    // what the earlier ones left. The runs stop at the first failure, and the status returned is
    // that of the last run.
    for (const auto& Day : Starts) {
        Status = RunProgram(Day);
        if (Failed()) break;
    }
    // The leftovers are checked after every start has run, and before EndRun deletes the folder
    // that holds them.
    CheckLeftBehind();
    EndRun();
    return Status;
}

// Runs on a database file given from outside, with no fixture and no check of the date or the
// display.
int TJourney::RunOn(const QString& DatabaseFile, const std::function<void(TJourney&)>& Day) {
    FDeadline = MonotonicMs() + FDayLimitMs;
    try {
        PrepareFolders();
    } catch (const std::exception& Error) {
        ADD_FAILURE() << "The run's folders could not be made: " << Error.what();
        EndRun();
        return -1;
    }
    if (!DatabaseFile.isEmpty()) {
        // The files beside the database (its letter templates) come along.
        const QString Target = DatabasePath();
        const QFileInfo Source(DatabaseFile);
        // The source's whole folder is copied next to the target. When the file names differ, the
        // database is also copied under the target's name. For example, a database called
        // hotel.skn arrives both under its own name and as Quorvane.skn.
        if (!CopyFolder(Source.absolutePath(), QFileInfo(Target).path()) ||
            (Source.fileName() != QFileInfo(Target).fileName() &&
             !QFile::copy(DatabaseFile, Target))) {
            ADD_FAILURE() << "The database " << DatabaseFile.toStdString()
                          << " could not be copied to " << Target.toStdString();
            EndRun();
            return -1;
        }
        // QFile::copy carries the source's permissions over, so a read-only source would stay
        // read-only. The owner is given read and write access.
        QFile::setPermissions(Target, QFile::ReadOwner | QFile::WriteOwner);
    }
    const int Status = RunProgram(Day);
    // Only the error log is checked here. The password scan is left to CheckLeftBehind in Run.
    QFile ErrorLog(ErrorLogPath());
    if (ErrorLog.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "The program wrote an error log:\n" << ErrorLog.readAll().toStdString();
    EndRun();
    return Status;
}

// Measured from the latest QuorvaneMain start, not from the start of Run.
qint64 TJourney::MsSinceProgramStart() const { return MonotonicMs() - FProgramStart; }

void TJourney::EndRun() {
    // The current folder is restored before the temporary root is deleted below, because the
    // current folder lies inside that root.
    if (!FPreviousWorkFolder.isEmpty()) QDir::setCurrent(FPreviousWorkFolder);
    for (const auto& [Name, Previous] : FSavedEnvironment) {
        if (Previous)
            qputenv(Name.constData(), *Previous);
        else
            qunsetenv(Name.constData());
    }
    FSavedEnvironment.clear();
    // Deletes the temporary root and everything the run wrote into it.
    D->Folder.reset();
}

int TJourney::RunProgram(const std::function<void(TJourney&)>& Day) {
    // The day and its two flags are reset for each program start.
    FDay = Day;
    FDayStarted = false;
    FDayDone = false;
    int Status = -1;
    {
        TSKNQueryEngineScope Engine;
        TRealMessageDialogScope Dialogs;
        // The pointer is valid only inside this scope, and it is cleared again once the program
        // returns.
        FDialogs = &*Dialogs;
        // qAddPreRoutine adds to a list, so a static initialiser makes sure the hook is registered
        // once per process, however many starts follow.
        static const bool Registered = [] {
            qAddPreRoutine(&TJourneyHooks::PreRoutine);
            return true;
        }();
        (void)Registered;
        // This is set before the program makes its application object, so the pre-routine finds
        // the journey.
        GJourney = this;
        {
            // The limit is the day's time still left plus the grace. For example, after 100 s of a
            // 240 s day it is 140000 + 30000 ms. Leaving this block when the program returns
            // cancels the watchdog.
            TWatchdog Watchdog(RemainingMs(FDayLimitMs) + kWatchdogGraceMs);
            char Name[] = "quorvane";
            // The argument vector ends with a null pointer, as argv does.
            char* Arguments[] = {Name, nullptr};
            FProgramStart = MonotonicMs();
            Status = QuorvaneMain(1, Arguments);
        }
        GJourney = nullptr;
        FDialogs = nullptr;
    }
    // A program that never started the day failed before its main window settled. One that started
    // the day but never finished it left its loop while a step was still running.
    if (!FDayStarted && !Failed()) {
        FFailure = QStringLiteral(
                       "The program ended (status %1) before its main window came up "
                       "in its event loop")
                       .arg(Status);
        ADD_FAILURE() << FFailure.toStdString();
    } else if (FDayStarted && !FDayDone && !Failed()) {
        FFailure = QStringLiteral("The program's event loop ended while the day was running");
        ADD_FAILURE() << FFailure.toStdString();
    }
    return Status;
}

// What the run left in its folders: no error log, and the password in no file in the clear
// (the database keeps it scrambled).
void TJourney::CheckLeftBehind() {
    QFile ErrorLog(ErrorLogPath());
    if (ErrorLog.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "The program wrote an error log:\n" << ErrorLog.readAll().toStdString();
    // The password is looked for in UTF-8 and also in UTF-16, taken from the string's own 16-bit
    // units.
    const QByteArray Utf8 = kJourneyPassword.toUtf8();
    const QByteArray Utf16(reinterpret_cast<const char*>(kJourneyPassword.utf16()),
                           kJourneyPassword.size() * 2);
    // Hidden files are included, and every subfolder of the run's root is searched: settings, the
    // database, logs and reports.
    QDirIterator It(FRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        QFile File(It.next());
        // A file that cannot be opened is skipped, not reported.
        if (!File.open(QIODevice::ReadOnly)) continue;
        const QByteArray Bytes = File.readAll();
        if (Bytes.contains(Utf8) || Bytes.contains(Utf16))
            ADD_FAILURE() << "The password is in the clear in " << File.fileName().toStdString();
    }
}

void TJourney::Watch() {
    // Answering a box and taking a shot both spin the event loop, so this tick could fire again
    // inside itself. The flag turns such nested calls away.
    if (FWatching) return;
    FWatching = true;
    if (QMessageBox* Box = ShownMessageBox()) AnswerBox(*Box);
    // The day starts only once the main window is shown, the splash is gone, the thread is in its
    // outermost event loop (level 1, not a nested modal loop) and no modal window is up.
    if (!FDayStarted && FormMain.Assigned() && FormMain->isVisible() && !SPLASH_FORM.Assigned() &&
        QThread::currentThread()->loopLevel() == 1 && !QApplication::activeModalWidget()) {
        // The flag is set first, so later ticks never start the day twice.
        FDayStarted = true;
        // With a zero-delay single shot, the day runs from its own event instead of inside the
        // timer's slot, where Watch's guard would block the boxes the day expects.
        QTimer::singleShot(0, QCoreApplication::instance(), [this] { StartDay(); });
    }
    FWatching = false;
}

void TJourney::StartDay() {
    try {
        FDay(*this);
        // A failure recorded by AnswerBox, inside a timer tick, throws nothing along the day's own
        // path. It is picked up here.
        ThrowIfFailed();
        EndProgramIfRunning();
        ThrowIfFailed();
    } catch (const TJourneyFailure&) {
        // Recorded where it was raised.
    } catch (const std::exception& Error) {
        RecordFailure(QStringLiteral("The day raised an error: ") +
                      QString::fromUtf8(Error.what()));
    }
    // Set before the exit, so RunProgram does not report that the loop ended mid-day.
    FDayDone = true;
    if (Failed()) {
        // Open menus and message boxes are closed before the program is told to leave with
        // kFailedDayStatus (70).
        Unwind();
        QCoreApplication::exit(kFailedDayStatus);
    }
}

void TJourney::EndProgramIfRunning() {
    // Nothing to do when the day itself already closed the program.
    if (!FormMain.Assigned() || !FormMain->isVisible()) return;
    // The windows still open go first, each through its own closing.
    std::vector<QPointer<TForm>> Open;
    // Guarded pointers turn null when a form is freed, so a window freed by another one's closing
    // is skipped below.
    for (TForm* Form : TForm::Forms())
        if (Form != FormMain.Get() && Form->isVisible()) Open.emplace_back(Form);
    // A window may free itself, or another, as it closes.
    for (const QPointer<TForm>& Form : Open)
        if (Form && Form->isVisible()) Form->Close();
    Settle();
    // The fixture makes the backup due today, so Exit may ask about it. The answer is optional,
    // and it is No.
    ExpectMessage(QStringLiteral("Backup Reminder!"), QStringLiteral("No"), QString(), true);
    FormMain->Exit1->trigger();
    // Optional answers that were never used are removed, so they do not wait to catch some later
    // box.
    DropOptionalMessages();
    WaitUntil([] { return !FormMain.Assigned() || !FormMain->isVisible(); },
              QStringLiteral("the main window to close after \"Exit\""));
}

// ---- Windows and controls ---------------------------------------------------------------------

int TJourney::RemainingMs(int TimeoutMs) const {
    // The smaller of TimeoutMs and the day's time left, never below zero. With 3000 ms left, a
    // 10000 ms timeout becomes 3000; past the deadline it is 0.
    const qint64 Left = FDeadline - MonotonicMs();
    return int(std::max<qint64>(0, std::min<qint64>(TimeoutMs, Left)));
}

void TJourney::WaitUntil(const std::function<bool()>& Condition, const QString& What,
                         int TimeoutMs) {
    // The condition is still tested once even with a limit of 0, before the wait fails.
    const int Limit = RemainingMs(TimeoutMs);
    const qint64 Until = MonotonicMs() + Limit;
    for (;;) {
        ThrowIfFailed();
        if (Condition()) return;
        // The message tells the two cases apart: a limit cut short by the day's deadline, or the
        // caller's own timeout running out in full. Fail throws, so the loop ends here.
        if (MonotonicMs() >= Until)
            Fail(Limit < TimeoutMs
                     ? QStringLiteral("The day's time ran out waiting for %1").arg(What)
                     : QStringLiteral("Waited %1 ms for %2 in vain").arg(TimeoutMs).arg(What));
        // Events keep being processed between checks, including the watch timer that answers
        // message boxes.
        QTest::qWait(10);
    }
}

void TJourney::Settle(int Ms) {
    QTest::qWait(Ms);
    ThrowIfFailed();
}

bool TJourney::IsShown(const QString& FormName) const { return ShownTopLevel(FormName); }

QWidget* TJourney::Window(const QString& FormName, int TimeoutMs) {
    QWidget* Found = nullptr;
    WaitUntil([&] { return (Found = ShownTopLevel(FormName)) != nullptr; },
              QStringLiteral("the window %1 to show").arg(FormName), TimeoutMs);
    return Found;
}

// Of the named window's descendants with this name, the first visible one is returned.
QWidget* TJourney::Find(const QString& FormName, const QString& ChildName, int TimeoutMs) {
    QWidget* Found = nullptr;
    WaitUntil(
        [&] {
            QWidget* Top = ShownTopLevel(FormName);
            if (!Top) return false;
            for (QWidget* Child : Top->findChildren<QWidget*>(ChildName))
                if (Child->isVisible()) {
                    Found = Child;
                    return true;
                }
            return false;
        },
        QStringLiteral("%1/%2 to show").arg(FormName, ChildName), TimeoutMs);
    return Found;
}

// No waiting here: the window must already exist, shown or not, and an action that is missing
// fails the day at once.
QAction* TJourney::Action(const QString& FormName, const QString& ActionName) {
    QWidget* Top = AnyTopLevel(FormName);
    if (!Top) Fail(QStringLiteral("There is no window %1").arg(FormName));
    auto* Found = Top->findChild<QAction*>(ActionName);
    if (!Found) Fail(QStringLiteral("The window %1 has no action %2").arg(FormName, ActionName));
    return Found;
}

void TJourney::WaitClosed(const QString& FormName, int TimeoutMs) {
    WaitUntil([&] { return !ShownTopLevel(FormName); },
              QStringLiteral("the window %1 to close").arg(FormName), TimeoutMs);
}

// ---- Input --------------------------------------------------------------------------------------

namespace {
QString Describe(QWidget* Widget) {
    QStringList Path;
    // Builds a path from the widget up to its window, using the class name where the object has no
    // name. For example, the sheet gives "FormMain/AdvStringGrid1".
    for (QWidget* W = Widget; W; W = W->parentWidget()) {
        Path.prepend(W->objectName().isEmpty() ? QString::fromLatin1(W->metaObject()->className())
                                               : W->objectName());
        if (W->isWindow()) break;
    }
    return Path.join(QLatin1Char('/'));
}
}  // namespace

// The keyboard and the focus belong to the active window, as the user's clicks and keys do:
// a control left by the focus finishes its edit only in an active window.
void TJourney::Activate(QWidget* Widget) {
    QWidget* Top = Widget->window();
    // The window is only raised and activated when it is not already active, and the call then
    // waits until the window manager has made it so.
    if (Top->isActiveWindow()) return;
    Top->raise();
    Top->activateWindow();
    WaitUntil([&] { return Top->isActiveWindow(); },
              QStringLiteral("the window %1 to become active").arg(Describe(Top)));
}

void TJourney::Click(QWidget* Widget, QPoint At) {
    Require(Widget && Widget->isVisible(), QStringLiteral("Clicking %1, which is not shown")
                                               .arg(Widget ? Describe(Widget) : QString()));
    // A control that is shown but disabled is waited for rather than failed at once.
    WaitUntil([&] { return Widget->isEnabled(); },
              QStringLiteral("%1 to be enabled for a click").arg(Describe(Widget)));
    Activate(Widget);
    // A point of (-1, -1) means the centre of the widget.
    if (At == QPoint(-1, -1)) At = Widget->rect().center();
    QTest::mouseClick(Widget, Qt::LeftButton, {}, At);
    ThrowIfFailed();
}

void TJourney::RightClick(QWidget* Widget, QPoint At) {
    Require(Widget && Widget->isVisible(), QStringLiteral("Right-clicking a control not shown"));
    Activate(Widget);
    // Unlike Click, no centre is chosen here: At is used as it is given.
    QTest::mouseClick(Widget, Qt::RightButton, {}, At);
    ThrowIfFailed();
}

void TJourney::DoubleClick(QWidget* Widget, QPoint At) {
    Require(Widget && Widget->isVisible(), QStringLiteral("Double-clicking a control not shown"));
    Activate(Widget);
    // A plain click comes before the double-click events, followed by a release.
    QTest::mouseClick(Widget, Qt::LeftButton, {}, At);
    QTest::mouseDClick(Widget, Qt::LeftButton, {}, At);
    QTest::mouseRelease(Widget, Qt::LeftButton, {}, At);
    ThrowIfFailed();
}

void TJourney::Type(QWidget* Widget, const QString& Text, bool Replace) {
    Require(Widget && Widget->isVisible() && Widget->isEnabled(),
            QStringLiteral("Typing into %1, which is not shown and enabled")
                .arg(Widget ? Describe(Widget) : QString()));
    Activate(Widget);
    // The focus is set, and then confirmed by waiting, so the keys below reach this control.
    Widget->setFocus(Qt::TabFocusReason);
    WaitUntil([&] { return Widget->hasFocus(); },
              QStringLiteral("%1 to take the focus").arg(Describe(Widget)));
    if (Replace) {
        // Ctrl+A then Delete clears the existing text before typing.
        QTest::keyClick(Widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Widget, Qt::Key_Delete);
    }
    // A letter beyond ASCII (a Greek name) comes as a keyboard with that layout sends it: a key
    // press and release carrying the letter as its text.
    for (const QChar Letter : Text) {
        if (Letter.unicode() < 0x80) {
            // An ASCII character goes through keyClick, which maps it to its key.
            QTest::keyClick(Widget, Letter.toLatin1());
        } else {
            // Any other letter is sent with no key code, only as text, in a press and a release.
            QTest::sendKeyEvent(QTest::Press, Widget, Qt::Key_unknown, QString(Letter),
                                Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, Widget, Qt::Key_unknown, QString(Letter),
                                Qt::NoModifier);
        }
    }
    ThrowIfFailed();
}

void TJourney::Key(QWidget* Widget, Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
    Require(Widget && Widget->isVisible(), QStringLiteral("A key for a control not shown"));
    Activate(Widget);
    QTest::keyClick(Widget, Key, Modifiers);
    ThrowIfFailed();
}

void TJourney::Drag(QWidget* Widget, QPoint From, QPoint To) {
    Require(Widget && Widget->isVisible(), QStringLiteral("Dragging on a control not shown"));
    Activate(Widget);
    QTest::mousePress(Widget, Qt::LeftButton, {}, From);
    constexpr int Steps = 4;
    // The drag passes through four steps. From (0,0) to (40,20), the mouse moves to (10,5),
    // (20,10), (30,15) and (40,20), with a 5 ms pause between moves.
    for (int i = 1; i <= Steps; ++i) {
        QTest::mouseMove(Widget, From + (To - From) * i / Steps);
        QTest::qWait(5);
    }
    QTest::mouseRelease(Widget, Qt::LeftButton, {}, To);
    ThrowIfFailed();
}

void TJourney::ChooseMenuItem(QWidget* Opener, const QString& ItemName) {
    Require(Opener && Opener->isVisible(),
            QStringLiteral("Opening a menu from a control not shown"));
    // Guarded, so a menu that closes and is freed reads as null.
    QPointer<QMenu> Shown;
    WhileModal(
        [&] { Click(Opener); },
        [&] {
            WaitUntil(
                [&] {
                    return (Shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) !=
                           nullptr;
                },
                QStringLiteral("the menu of %1 to drop down").arg(Describe(Opener)));
            // The item is looked for first among the menu's child objects. It is then looked for
            // among the actions added to the menu, which may belong to another object.
            QAction* Item = Shown->findChild<QAction*>(ItemName);
            if (!Item) {
                for (QAction* Candidate : Shown->actions())
                    if (Candidate->objectName() == ItemName) Item = Candidate;
            }
            Require(
                Item != nullptr,
                QStringLiteral("The menu of %1 has no item %2").arg(Describe(Opener), ItemName));
            Require(Item->isVisible() && Item->isEnabled(),
                    QStringLiteral("The menu item %1 is not shown enabled").arg(ItemName));
            const QRect Where = Shown->actionGeometry(Item);
            // The mouse moves onto the item before the click, so the item is the menu's active one
            // when the click lands.
            QTest::mouseMove(Shown, Where.center());
            QTest::mouseClick(Shown, Qt::LeftButton, {}, Where.center());
        });
}

// ---- Modal windows ----------------------------------------------------------------------------

void TJourney::WhileModal(const std::function<void()>& Opener, const std::function<void()>& Inner) {
    // Inner starts once a new menu or modal window shows: before that, Opener may still be
    // waiting for its own turn (the window to become active, the control to be enabled).
    QWidget* const PopupBefore = QApplication::activePopupWidget();
    // The popup and the modal window already up are noted, so that only a new one starts Inner.
    QWidget* const ModalBefore = QApplication::activeModalWidget();
    bool Started = false;
    // Inner runs at most once. A failure inside it closes popups and boxes, so the blocking call
    // Opener made returns and the failure surfaces after it.
    const auto RunInner = [&] {
        Started = true;
        try {
            Inner();
        } catch (const TJourneyFailure&) {
            Unwind();
        } catch (const std::exception& Error) {
            RecordFailure(QString::fromUtf8(Error.what()));
            Unwind();
        }
    };
    // A local timer keeps firing inside the nested event loop of a modal window or menu opened by
    // Opener, and that is where Inner runs.
    QTimer Trigger;
    Trigger.setInterval(kWatchIntervalMs);
    QObject::connect(&Trigger, &QTimer::timeout, [&] {
        if (Started) return;
        QWidget* Popup = QApplication::activePopupWidget();
        QWidget* Modal = QApplication::activeModalWidget();
        if ((Popup && Popup != PopupBefore) || (Modal && Modal != ModalBefore)) {
            Trigger.stop();
            RunInner();
        }
    });
    Trigger.start();
    // While the modal window or menu is open, Opener stays inside this call. Inner runs during
    // that time, through the timer.
    Opener();
    Trigger.stop();
    // No modal window came while Opener ran: the actions run now (and fail where they wait for
    // the window).
    if (!Started) RunInner();
    // A failure recorded inside Inner is thrown here, once Opener has returned.
    ThrowIfFailed();
}

void TJourney::ExpectMessage(const QString& TextPart, const QString& Button,
                             const QString& ShotCaption, bool Optional) {
    // Expected boxes are queued and answered in order by AnswerBox, on the watch timer's ticks.
    FExpected.push_back({TextPart, Button, ShotCaption, Optional});
}

QStringList TJourney::WaitMessagesAnswered(int TimeoutMs) {
    WaitUntil(
        [&] {
            // Only required answers are waited for. Optional ones may still be queued when this
            // returns.
            return std::none_of(FExpected.begin(), FExpected.end(),
                                [](const TExpectedMessage& M) { return !M.Optional; });
        },
        QStringLiteral("the message box \"%1\"")
            .arg(FExpected.empty() ? QString() : FExpected.front().TextPart),
        TimeoutMs);
    QStringList Texts;
    // The texts of the boxes answered are handed back, and the list starts empty again.
    Texts.swap(FAnswered);
    return Texts;
}

void TJourney::DropOptionalMessages() {
    std::erase_if(FExpected, [](const TExpectedMessage& M) { return M.Optional; });
}

QString TJourney::Answer(const QString& TextPart, const QString& Button,
                         const std::function<void()>& Opener, const QString& ShotCaption) {
    // Earlier answers are cleared, so the text returned belongs to a box opened by this Opener.
    FAnswered.clear();
    ExpectMessage(TextPart, Button, ShotCaption);
    Opener();
    const QStringList Texts = WaitMessagesAnswered();
    return Texts.isEmpty() ? QString() : Texts.back();
}

void TJourney::AnswerBox(QMessageBox& Box) {
    // Optional expectations whose text is not in this box are dropped first. With the queue
    // holding an optional "Backup" and then "Saved", a box reading "Saved" drops "Backup" and is
    // matched by "Saved".
    const QString Text = Box.text();
    // An optional box that did not come gives way to the next expected one.
    while (!FExpected.empty() && FExpected.front().Optional &&
           !Text.contains(FExpected.front().TextPart))
        FExpected.pop_front();
    // A box nobody expected is recorded as the failure and rejected, so the program's blocking
    // call can return.
    if (FExpected.empty() || !Text.contains(FExpected.front().TextPart)) {
        const QString Expected =
            FExpected.empty()
                ? QStringLiteral("no message box")
                : QStringLiteral("a box holding \"%1\"").arg(FExpected.front().TextPart);
        RecordFailure(
            QStringLiteral("An unexpected message box: \"%1\" (expected %2)").arg(Text, Expected));
        Box.reject();
        return;
    }
    const TExpectedMessage Expected = FExpected.front();
    FExpected.pop_front();
    QAbstractButton* Chosen = nullptr;
    for (QAbstractButton* Button : Box.buttons())
        if (Button->text().remove(QLatin1Char('&')) == Expected.Button) Chosen = Button;
    if (!Chosen) {
        QStringList Offered;
        for (QAbstractButton* Button : Box.buttons()) Offered << Button->text();
        RecordFailure(QStringLiteral("The message box \"%1\" has no button \"%2\" (it offers %3)")
                          .arg(Text, Expected.Button, Offered.join(QStringLiteral(", "))));
        Box.reject();
        return;
    }
    if (!Expected.ShotCaption.isEmpty()) {
        // A short wait lets the box paint before the screenshot.
        QTest::qWait(30);
        Shot(Expected.ShotCaption);
    }
    // The text is recorded before the click, because clicking closes the box and returns from its
    // loop.
    FAnswered << Text;
    QTest::mouseClick(Chosen, Qt::LeftButton);
}

TRealMessageDialogService& TJourney::Dialogs() {
    Require(FDialogs != nullptr, QStringLiteral("The dialog service is there only during Run"));
    return *FDialogs;
}

// ---- The screen -------------------------------------------------------------------------------

QString TJourney::Shot(const QString& Caption) {
    QCoreApplication::processEvents();
    QTest::qWait(30);
    // The number is zero-padded to two digits and keeps counting across program starts. A third
    // shot captioned "Backup Reminder!" is saved as "03-backup-reminder.png".
    const QString Name =
        QStringLiteral("%1-%2.png").arg(++FShotNumber, 2, 10, QLatin1Char('0')).arg(Slug(Caption));
    const QString Path = ShotsFolder() + QLatin1Char('/') + Name;
    const QImage Screen = GrabScreen();
    // A screenshot that cannot be saved is reported without throwing, so the step that asked for
    // it goes on.
    if (Screen.isNull() || !Screen.save(Path)) {
        ADD_FAILURE() << "Could not save the screenshot " << Path.toStdString();
        return Path;
    }
    QFile Index(ShotsFolder() + QStringLiteral("/index.txt"));
    // index.txt gets one line per shot, the file name and the full caption separated by a tab.
    if (Index.open(QIODevice::Append | QIODevice::Text))
        Index.write((Name + QLatin1Char('\t') + Caption + QLatin1Char('\n')).toUtf8());
    return Path;
}

QImage TJourney::GrabScreen() {
    QScreen* Screen = QGuiApplication::primaryScreen();
    if (!Screen) return QImage();
    // Window 0 grabs the whole primary screen rather than one window.
    return Screen->grabWindow(0).toImage();
}

QImage TJourney::GrabOnScreen(QWidget* Widget) {
    Require(Widget && Widget->isVisible(), QStringLiteral("Grabbing a control not shown"));
    QScreen* Screen = Widget->screen();
    Require(Screen != nullptr, QStringLiteral("No screen to grab"));
    const QPoint TopLeft = Widget->mapToGlobal(QPoint(0, 0));
    // The widget's area is grabbed from the screen, not rendered from the widget, so whatever lies
    // on top of it shows.
    return Screen->grabWindow(0, TopLeft.x(), TopLeft.y(), Widget->width(), Widget->height())
        .toImage();
}

QColor TJourney::PixelOnScreen(QWidget* Widget, QPoint At) {
    Require(Widget && Widget->isVisible(), QStringLiteral("Sampling a control not shown"));
    QScreen* Screen = Widget->screen();
    Require(Screen != nullptr, QStringLiteral("No screen to sample"));
    const QPoint Global = Widget->mapToGlobal(At);
    return Screen->grabWindow(0, Global.x(), Global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// ---- The booking sheet ------------------------------------------------------------------------

TStringGrid* TJourney::Sheet() {
    return Find<TStringGrid>(QStringLiteral("FormMain"), QStringLiteral("AdvStringGrid1"));
}

// The fixed columns come first, then one column per day of the year. With one fixed column, the
// year's 152nd day is column 152.
int TJourney::SheetColumn(const QDate& Day) { return Sheet()->FixedCols() + Day.dayOfYear() - 1; }

QPoint TJourney::SheetCellPoint(int Col, int Row, double Fraction) {
    TStringGrid& Grid = *Sheet();
    // The cell may be part of a merged range, and its rectangle starts at the range's left column.
    const TGridRect Range = Grid.CellRange(Col, Row);
    const QRect Cell = Grid.CellRect(Col, Row);
    int X = Cell.left();
    // The widths of the range's columns before Col are added, so the point falls in the middle of
    // Col itself and not of the merged cell.
    for (int c = Range.Left; c < Col; ++c) X += Grid.ColWidth(c);
    // Fraction picks the height within the cell: 0.5 is its middle row.
    const QPoint Point(X + Grid.ColWidth(Col) / 2, Cell.top() + int(Cell.height() * Fraction));
    // A point outside the visible viewport fails, rather than returning coordinates that cannot be
    // clicked.
    Require(Grid.viewport()->rect().contains(Point),
            QStringLiteral("The sheet's cell (%1, %2) is not in view").arg(Col).arg(Row));
    return Point;
}

QColor TJourney::SheetPixel(int Col, int Row, double Fraction) {
    TStringGrid& Grid = *Sheet();
    const QPoint At = SheetCellPoint(Col, Row, Fraction);
    // When the viewport is the topmost widget at that point, the screen is sampled. When another
    // window covers it, the viewport renders that pixel itself.
    if (QApplication::widgetAt(Grid.viewport()->mapToGlobal(At)) == Grid.viewport())
        return PixelOnScreen(Grid.viewport(), At);
    return Grid.viewport()->grab(QRect(At, QSize(1, 1))).toImage().pixelColor(0, 0);
}

// ---- The database -----------------------------------------------------------------------------

TRows TJourney::Select(const std::string& SQL, const TSQLBindings& Values) {
    // Each read gets a new connection name, so it cannot collide with an earlier one or with the
    // program's own.
    static int Connections = 0;
    // The file the program has open is read while its data module exists. Otherwise the fixture's
    // path is read.
    const std::string FileName = DATAForm.Assigned() && DATAForm->SKNDatabase1
                                     ? DATAForm->SKNDatabase1->DatabaseFileName()
                                     : DatabasePath().toStdString();
    TRows Rows;
    try {
        TSKNDatabase Database(nullptr);
        Database.SetDatabaseName("JourneyCheck" + std::to_string(++Connections));
        Database.SetDatabaseFileName(FileName);
        // Opened shared, so the program can keep its own connection open while the harness reads.
        Database.SetExclusive(false);
        Database.SetMultiUser(false);
        Database.Open();
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(Database.DatabaseName());
        OpenSQL(Query, SQL, Values);
        // Every field of every row is read as text.
        for (Query.First(); !Query.Eof(); Query.Next()) {
            QStringList Row;
            for (int i = 0; i < Query.FieldCount(); ++i)
                Row << QString::fromStdString(Query.Fields()[i]->AsString());
            Rows << Row;
        }
        Query.Close();
        Database.Close();
    } catch (const std::exception& Error) {
        // Fail throws, so the rows are returned only after a successful read.
        Fail(QStringLiteral("Reading the database (%1) failed: %2")
                 .arg(QString::fromStdString(SQL), QString::fromUtf8(Error.what())));
    }
    return Rows;
}

QString TJourney::Value(const std::string& SQL, const TSQLBindings& Values) {
    const TRows Rows = Select(SQL, Values);
    // The first column of the first row, or an empty string when there is none.
    return Rows.isEmpty() || Rows.front().isEmpty() ? QString() : Rows.front().front();
}

QString TJourney::FirstRoomNumber() {
    const QString Number = Value("select RoomNo from Settings_Rooms order by SortNo");
    Require(!Number.isEmpty(), QStringLiteral("The database has no room"));
    return Number;
}

int TJourney::FirstRoomRow() {
    bool Ok = false;
    const int SortNo = Value("select SortNo from Settings_Rooms order by SortNo").toInt(&Ok);
    Require(Ok, QStringLiteral("The first room has no sort number"));
    // The rooms' rows follow the sheet's fixed rows in sort order, so SortNo 1 is the first row
    // after them.
    return kSheetFixedRows + SortNo - 1;
}

// ---- Failing ----------------------------------------------------------------------------------

void TJourney::RecordFailure(const QString& Message) {
    // Only the first failure is kept. Later ones neither replace it nor take another screenshot.
    if (!FFailure.isEmpty()) return;
    FFailure = Message;
    const QString Path = Shot(QStringLiteral("failed ") + Message);
    ADD_FAILURE() << Message.toStdString() << "\n(the screen then: " << Path.toStdString() << ")";
}

void TJourney::Fail(const QString& Message) {
    RecordFailure(Message);
    Unwind();
    // The exception carries the failure first recorded, which may be an earlier one than this
    // message.
    throw TJourneyFailure(FFailure.toStdString());
}

void TJourney::ThrowIfFailed() {
    if (!FFailure.isEmpty()) throw TJourneyFailure(FFailure.toStdString());
}

void TJourney::Unwind() {
    // Up to 20 rounds, so a box that keeps coming back cannot hold the harness forever.
    for (int i = 0; i < 20; ++i) {
        // Popups go first: while a menu is open, it takes the input.
        if (QWidget* Popup = QApplication::activePopupWidget()) {
            Popup->close();
            continue;
        }
        if (QMessageBox* Box = ShownMessageBox()) {
            Box->reject();
            // Events are processed after each rejection, so the next box, if any, becomes the one
            // found.
            QCoreApplication::processEvents();
            continue;
        }
        break;
    }
}

}  // namespace quorvane::e2e
