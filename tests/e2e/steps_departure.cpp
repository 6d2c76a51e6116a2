// The departure of the day at the front desk: the stay checked out on the sheet (its room turns
// dirty, its cell takes the check-out colour), the arrivals and the daily occupancy previewed on
// the Reports page and printed to PDF files, and "Exit" with the backup it offers: the archive
// holds the day's database, made its owner's alone, the user log ends with the program's end,
// and the program leaves no error log. The day's password is found nowhere it was not typed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QWidget>
#include <cmath>

#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/shell/main_window.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "journey_actions.h"
#include "journey_steps.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/report/prepared_report.h"
#include "platform/report/report.h"
#include "platform/services/zip_archive.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/resources.h"

namespace quorvane::e2e {
namespace {

const QString kJourneyDayText = QStringLiteral("01/06/2026");
// The week the daily occupancy shows at its launch: the first seven days of the sheet's month.
const QString kOccupancyPeriod = QStringLiteral("01/06/2026 - 07/06/2026");

QString Text(const std::string& Value) { return QString::fromStdString(Value); }

// The sheet's column of a day of the journey's year.
int DayColumn(const QDate& Day) { return FirstDayCol + Day.dayOfYear() - 1; }

// ---- Controls
// ------------------------------------------------------------------------------------

// The booking sheet and the main window's pager (the first of that name in the window: the
// reports window docked in its Reports page has a pager of the same name further down).
TStringGrid* Sheet(TJourney& J) { return J.Find<TStringGrid>("FormMain", "AdvStringGrid1"); }
TPager* MainPager(TJourney& J) { return J.Find<TPager>("FormMain", "AdvOfficePager1"); }

// Shows a page of the main window by a click on its tab.
void ShowMainPage(TJourney& J, int Page) {
    TPager* Pager = MainPager(J);
    QTabBar* Tabs = Pager->TabBar();
    J.Require(Tabs && Tabs->isVisible() && Page < Tabs->count(),
              QStringLiteral("The main window's page tabs are not shown"));
    J.Click(Tabs, Tabs->tabRect(Page).center());
    J.WaitUntil([&] { return Pager->ActivePageIndex() == Page; },
                QStringLiteral("the main window's page %1 to show").arg(Page));
    J.Settle();
}

// The reports window, docked in the main window's Reports page, shown.
QWidget* ReportsWindow(TJourney& J) { return J.Find("FormMain", "ReportsManager"); }

// A shown control of the docked reports window.
template <class T = QWidget>
T* InReports(TJourney& J, const QString& Name) {
    QWidget* Reports = ReportsWindow(J);
    T* Found = nullptr;
    J.WaitUntil(
        [&] {
            for (T* Child : Reports->findChildren<T*>(Name))
                if (Child->isVisible()) {
                    Found = Child;
                    return true;
                }
            return false;
        },
        QStringLiteral("ReportsManager/%1 to show").arg(Name));
    return Found;
}

// ---- The screen
// ----------------------------------------------------------------------------------

// The part of the screen a cell of the sheet covers (its whole merged range, clipped to the
// view).
QImage CellOnScreen(TJourney& J, TStringGrid* Grid, int Col, int Row) {
    QWidget* Cells = Grid->viewport();
    const QRect Area = Grid->CellRect(Col, Row).intersected(Cells->rect());
    J.Require(!Area.isEmpty(),
              QStringLiteral("The sheet's cell %1,%2 is out of view").arg(Col).arg(Row));
    const QImage View = J.GrabOnScreen(Cells);
    return View.copy(Area);
}

// Whether Picture shows somewhere in Shown: every opaque pixel of it, exactly (the pixels it
// lets show through take the colour of what lies under it).
bool ShowsPicture(const QImage& Shown, const QImage& Picture) {
    const QImage Big = Shown.convertToFormat(QImage::Format_RGB32);
    const QImage Small = Picture.convertToFormat(QImage::Format_ARGB32);
    QList<QPoint> Opaque;
    for (int y = 0; y < Small.height(); ++y)
        for (int x = 0; x < Small.width(); ++x)
            if (qAlpha(Small.pixel(x, y)) == 255) Opaque << QPoint(x, y);
    if (Opaque.isEmpty()) return false;
    for (int Y = 0; Y + Small.height() <= Big.height(); ++Y)
        for (int X = 0; X + Small.width() <= Big.width(); ++X) {
            bool Same = true;
            for (qsizetype i = 0; Same && i < Opaque.size(); ++i) {
                const QPoint P = Opaque[i];
                Same = Big.pixel(X + P.x(), Y + P.y()) == (Small.pixel(P) | 0xff000000u);
            }
            if (Same) return true;
        }
    return false;
}

// The share of an image's pixels that show Colour exactly.
double ShareOf(const QImage& Shown, const QColor& Colour) {
    const QImage Image = Shown.convertToFormat(QImage::Format_RGB32);
    const QRgb Wanted = Colour.rgb();
    qint64 Count = 0;
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if (Image.pixel(X, Y) == Wanted) ++Count;
    const qint64 All = qint64(Image.width()) * Image.height();
    return All ? double(Count) / double(All) : 0;
}

// The colour a "Colors." setting names.
QColor SettingColour(TJourney& J, const char* Key) {
    const QString Stored = J.Value(std::string("select [") + Key + "] from Settings_General");
    TColor Colour = clNone;
    J.Require(TryStringToColor(Stored.toStdString(), Colour),
              QStringLiteral("The setting %1 holds no colour: \"%2\"")
                  .arg(QString::fromLatin1(Key), Stored));
    return ToQColor(Colour);
}

// ---- Reports and files
// ---------------------------------------------------------------------------

// Every memo of the report the preview shows.
QList<TPreparedObject> PreparedMemos() {
    QList<TPreparedObject> Memos;
    if (!DATAForm.Assigned()) return Memos;
    for (const TPreparedPage& Page : DATAForm->frxMAIN->PreparedReport().Pages)
        for (const TPreparedObject& Object : Page.Objects)
            if (Object.Kind() == TReportObjectKind::Memo) Memos << Object;
    return Memos;
}

QStringList PreparedTexts() {
    QStringList Texts;
    for (const TPreparedObject& Memo : PreparedMemos()) Texts << Memo.Text;
    return Texts;
}

// The text of a PDF file, laid out as printed (pdftotext of poppler-utils).
QString PdfText(TJourney& J, const QString& Pdf) {
    QProcess Process;
    Process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), Pdf, QStringLiteral("-")});
    J.Require(Process.waitForStarted(10000),
              QStringLiteral("pdftotext (poppler-utils) does not start"));
    J.Require(Process.waitForFinished(30000) && Process.exitCode() == 0,
              QStringLiteral("pdftotext could not read %1").arg(Pdf));
    return QString::fromUtf8(Process.readAllStandardOutput());
}

// Prints the report the preview shows, through its print button, into Pdf; answers its text.
QString PrintReportToPdf(TJourney& J, const QString& Pdf) {
    QFile::remove(Pdf);
    J.Dialogs().SetPrintToPdf(Pdf);
    J.Click(InReports(J, QStringLiteral("AdvGlowButton1")));
    J.WaitUntil([&] { return QFileInfo(Pdf).size() > 0; },
                QStringLiteral("the report printed to %1").arg(Pdf));
    J.Settle();
    return PdfText(J, Pdf);
}

// The files under a folder whose names match a pattern.
QStringList FilesUnder(const QString& Folder, const QStringList& Patterns) {
    QStringList Files;
    QDirIterator It(Folder, Patterns, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext()) Files << It.next();
    return Files;
}

// ---- After the program's end
// ---------------------------------------------------------------------

// The journey whose end the application's last routine checks.
TJourney* GEndingJourney = nullptr;

// Runs when the program's application object goes, after every window was freed and the
// database closed, while the day's folders still stand: nothing the program did on its way out
// wrote an error log, and the last row of the user log is still the program's end.
void CheckAfterExit() {
    TJourney* J = GEndingJourney;
    GEndingJourney = nullptr;
    if (!J) return;
    EXPECT_FALSE(QFileInfo::exists(J->ErrorLogPath()))
        << "The program wrote an error log on its way out: " << J->ErrorLogPath().toStdString();
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("JourneyAfterExit");
    Database.SetDatabaseFileName(J->DatabasePath().toStdString());
    TSKNQuery Log(nullptr);
    Log.SetDatabaseName(Database.DatabaseName());
    try {
        OpenSQL(Log, "select Type from User_Log");
        QString Last;
        for (Log.First(); !Log.Eof(); Log.Next()) Last = Text(Log.Fields()[0]->AsString());
        EXPECT_EQ(Last, "Software Terminated") << "the user log's last row after the exit";
        Log.Close();
        Database.Close();
    } catch (const std::exception& Error) {
        ADD_FAILURE() << "The database could not be read after the exit: " << Error.what();
    }
}

}  // namespace

// ---- Step 7
// --------------------------------------------------------------------------------------

void Step7_CheckOut(TJourney& J) {
    J.Require(!J.ReservationID.isEmpty(), QStringLiteral("Step 7 needs the day's stay"));
    ShowMainPage(J, pgBookingSheet);
    TStringGrid* Grid = Sheet(J);
    const int Row = J.FirstRoomRow();
    // A night in the middle of the stay: its cell is the stay's whole range.
    const int Col = DayColumn(kJourneyDay.addDays(1));
    Grid->ScrollInView(Col, Row);
    J.Settle();
    const QRect Stay = Grid->CellRect(Col, Row).intersected(Grid->viewport()->rect());
    J.Require(!Stay.isEmpty(), QStringLiteral("The stay's cell is out of view"));

    ChooseSheetMenuItem(J, Grid, Stay.center(), QStringLiteral("GuestCheckOut1"));
    QWidget* Window = J.Window(QStringLiteral("Guest_Checkin_out"));
    EXPECT_EQ(Window->windowTitle(), "Guest Check Out");
    auto* Action =
        J.Find<QAbstractButton>(QStringLiteral("Guest_Checkin_out"), QStringLiteral("BitBtn2"));
    auto* Undo =
        J.Find<QAbstractButton>(QStringLiteral("Guest_Checkin_out"), QStringLiteral("BitBtn1"));
    EXPECT_EQ(Action->text(), "Check Out");
    EXPECT_TRUE(Action->isEnabled());
    EXPECT_FALSE(Undo->isEnabled());
    J.Shot(QStringLiteral("Step 7: Guest Check Out"));
    // The balance is 0: the check-out asks nothing (any message box fails the day).
    J.Click(Action);
    J.WaitClosed(QStringLiteral("Guest_Checkin_out"));
    J.Settle(200);

    const TRows Stored = J.Select(
        "select CheckedIn, CheckedOut, CheckOutDate, CheckOutUser, Balance from "
        "GuestReservations where ID = :id",
        {{"id", J.ReservationID.toInt()}});
    J.Require(Stored.size() == 1, QStringLiteral("The stay %1 is not stored").arg(J.ReservationID));
    EXPECT_EQ(Stored[0][0], "True");
    EXPECT_EQ(Stored[0][1], "True");
    EXPECT_EQ(Stored[0][2], kJourneyDayText);
    EXPECT_EQ(Stored[0][3], CurrentUser);
    EXPECT_EQ(J.Value("select RoomStatus from Settings_Rooms where RoomNo = :room",
                      {{"room", J.FirstRoomNumber()}}),
              "dirty");

    // On the screen: the room's "dirty" picture beside its number, the stay in the check-out
    // colour (and no longer in the check-in colour), once a click on a free night of another
    // room has taken the selection's tint off the stay.
    const int Elsewhere = DayColumn(kJourneyDay.addDays(20));
    Grid->ScrollInView(Elsewhere, Row + 2);
    J.Settle();
    J.Click(Grid->viewport(), Grid->CellRect(Elsewhere, Row + 2).center());
    Grid->ScrollInView(Col, Row);
    J.Settle(200);
    const QImage Status = CellOnScreen(J, Grid, 2, Row);
    EXPECT_TRUE(ShowsPicture(Status, NamedPicture(QStringLiteral("dirty")).toImage()))
        << "the room's status cell does not show the \"dirty\" picture";
    EXPECT_FALSE(ShowsPicture(Status, NamedPicture(QStringLiteral("clean")).toImage()));
    const QImage Cell = CellOnScreen(J, Grid, Col, Row);
    const QColor CheckOut = SettingColour(J, "Colors.CheckOut");
    const QColor CheckIn = SettingColour(J, "Colors.CheckIn");
    EXPECT_GT(ShareOf(Cell, CheckOut), 0.3)
        << "the stay's cell does not show Colors.CheckOut " << CheckOut.name().toStdString();
    if (CheckIn != CheckOut) {
        EXPECT_LT(ShareOf(Cell, CheckIn), 0.05);
    }
    J.Shot(QStringLiteral("Step 7: checked out, the room dirty"));
}

// ---- Step 8
// --------------------------------------------------------------------------------------

void Step8_Reports(TJourney& J) {
    ShowMainPage(J, pgReports);
    // Arrivals of the day: the Range page's period is today's at the first launch.
    J.Click(J.Find(QStringLiteral("FormMain"), QStringLiteral("ReportArrivals")));
    auto* From = InReports<QDateEdit>(J, QStringLiteral("PlannerDatePicker1"));
    auto* To = InReports<QDateEdit>(J, QStringLiteral("PlannerDatePicker2"));
    EXPECT_EQ(From->text(), kJourneyDayText);
    EXPECT_EQ(To->text(), kJourneyDayText);
    const QString ArrivalsTitle =
        QStringLiteral("Report: Arrivals | ") + kJourneyDayText + " - " + kJourneyDayText;
    J.WaitUntil([&] { return PreparedTexts().contains(ArrivalsTitle); },
                QStringLiteral("the preview of \"%1\"").arg(ArrivalsTitle));
    const QString Arrivals = PreparedTexts().join(QLatin1Char('\n'));
    EXPECT_TRUE(Arrivals.contains(kGuestLastName) && Arrivals.contains(kGuestFirstName))
        << "the arrivals do not show the guest:\n"
        << Arrivals.toStdString();
    J.Shot(QStringLiteral("Step 8: the arrivals of the day"));
    const QString ArrivalsPdf = J.WorkFolder() + QStringLiteral("/arrivals-report.pdf");
    const QString ArrivalsPrinted = PrintReportToPdf(J, ArrivalsPdf);
    EXPECT_TRUE(ArrivalsPrinted.contains(kGuestFirstName + " " + kGuestLastName))
        << "the printed arrivals do not name the guest:\n"
        << ArrivalsPrinted.toStdString();
    EXPECT_TRUE(ArrivalsPrinted.contains(ArrivalsTitle)) << ArrivalsPrinted.toStdString();

    // The Reports page shows its buttons again once it is shown anew.
    ShowMainPage(J, pgBookingSheet);
    ShowMainPage(J, pgReports);
    J.Click(J.Find(QStringLiteral("FormMain"), QStringLiteral("ReportDailyOccupancy")));
    const QString OccupancyTitle = QStringLiteral("Report: Daily Occupancy | ") + kOccupancyPeriod;
    J.WaitUntil([&] { return PreparedTexts().contains(OccupancyTitle); },
                QStringLiteral("the preview of \"%1\"").arg(OccupancyTitle));
    EXPECT_EQ(From->text(), QStringLiteral("01/06/2026"));
    EXPECT_EQ(To->text(), QStringLiteral("07/06/2026"));
    // The nights sold per day: the memo in the "Nights Sold" column on the line of each date.
    const QList<TPreparedObject> Memos = PreparedMemos();
    double SoldLeft = -1;
    for (const TPreparedObject& Memo : Memos)
        if (Memo.Text == QStringLiteral("Nights Sold")) SoldLeft = Memo.Bounds.left();
    J.Require(SoldLeft >= 0, QStringLiteral("The daily occupancy has no \"Nights Sold\" column"));
    auto SoldOn = [&](const QString& Day) {
        for (const TPreparedObject& Date : Memos) {
            if (Date.Text != Day) continue;
            for (const TPreparedObject& Sold : Memos)
                if (std::abs(Sold.Bounds.top() - Date.Bounds.top()) < 1 &&
                    std::abs(Sold.Bounds.left() - SoldLeft) < 1)
                    return Sold.Text;
        }
        return QStringLiteral("(no line)");
    };
    for (const char* Day : {"01/06/2026", "02/06/2026", "03/06/2026"})
        EXPECT_EQ(SoldOn(QString::fromLatin1(Day)), "1") << "nights sold on " << Day;
    EXPECT_EQ(SoldOn(QStringLiteral("04/06/2026")), "0") << "nights sold on 04/06/2026";
    J.Shot(QStringLiteral("Step 8: the daily occupancy of the week"));
    const QString OccupancyPdf = J.WorkFolder() + QStringLiteral("/daily-occupancy-report.pdf");
    const QString OccupancyPrinted = PrintReportToPdf(J, OccupancyPdf);
    EXPECT_TRUE(OccupancyPrinted.contains(kOccupancyPeriod))
        << "the printed daily occupancy does not show its period:\n"
        << OccupancyPrinted.toStdString();
    ShowMainPage(J, pgBookingSheet);
}

// ---- Step 9
// --------------------------------------------------------------------------------------

void Step9_ExitWithBackup(TJourney& J) {
    const QString BackupFolder = J.DocumentsFolder() + QStringLiteral("/Quorvane/BACKUP");
    const QStringList Before = QDir(BackupFolder).entryList({QStringLiteral("*.zip")}, QDir::Files);
    const QString Question = QStringLiteral(
        "Backup Reminder! \nIt's recommended to create backups to avoid any accidental data "
        "loss.\nPerform this action Now?");
    J.ExpectMessage(QStringLiteral("Backup Reminder! "), QStringLiteral("Yes"),
                    QStringLiteral("Step 9: Exit, the backup reminder"));
    J.ExpectMessage(QStringLiteral("Backup Successfully created."), QStringLiteral("OK"),
                    QStringLiteral("Step 9: the backup made"));
    // The checks after the program's end run when its application object goes.
    GEndingJourney = &J;
    static const bool Registered = [] {
        qAddPostRoutine(&CheckAfterExit);
        return true;
    }();
    (void)Registered;
    J.ChooseMenuItem(J.Find(QStringLiteral("FormMain"), QStringLiteral("ActionButton")),
                     QStringLiteral("Exit1"));
    const QStringList Answered = J.WaitMessagesAnswered();
    ASSERT_EQ(Answered.size(), 2);
    EXPECT_EQ(Answered[0], Question);
    EXPECT_EQ(Answered[1], "Backup Successfully created.");
    J.WaitUntil([] { return !FormMain.Assigned() || !FormMain->isVisible(); },
                QStringLiteral("the main window to close after \"Exit\""));

    // One new archive, its owner's alone, of one entry: the database file, which the engine
    // opens and which holds the stay invoiced and checked out.
    QStringList Archives = QDir(BackupFolder).entryList({QStringLiteral("*.zip")}, QDir::Files);
    for (const QString& Old : Before) Archives.removeAll(Old);
    J.Require(Archives.size() == 1,
              QStringLiteral("One new backup archive expected in %1, found: %2")
                  .arg(BackupFolder, Archives.join(QStringLiteral(", "))));
    EXPECT_TRUE(Archives[0].startsWith(QStringLiteral("Backup 01.06.2026 ")))
        << Archives[0].toStdString();
    const QString Archive = BackupFolder + QLatin1Char('/') + Archives[0];
    struct stat Mode {};
    J.Require(::stat(QFile::encodeName(Archive).constData(), &Mode) == 0,
              QStringLiteral("The archive %1 cannot be examined").arg(Archive));
    EXPECT_EQ(Mode.st_mode & 0777, 0600u) << "the backup archive's mode";
    std::vector<TZipEntry> Entries;
    try {
        Entries = ReadZipEntries(Archive.toStdString());
    } catch (const std::exception& Error) {
        J.Fail(QStringLiteral("The backup archive cannot be read: ") +
               QString::fromUtf8(Error.what()));
    }
    J.Require(Entries.size() == 1,
              QStringLiteral("The backup archive holds %1 entries").arg(Entries.size()));
    EXPECT_EQ(Entries[0].Name, "Quorvane.skn");
    const QString Restored = J.Root() + QStringLiteral("/restored/Quorvane.skn");
    QDir().mkpath(QFileInfo(Restored).path());
    {
        QFile File(Restored);
        J.Require(File.open(QIODevice::WriteOnly) &&
                      File.write(Entries[0].Bytes.data(), qint64(Entries[0].Bytes.size())) ==
                          qint64(Entries[0].Bytes.size()),
                  QStringLiteral("The archive's database cannot be written out"));
    }
    try {
        TSKNDatabase Database(nullptr);
        Database.SetDatabaseName("JourneyBackup");
        Database.SetDatabaseFileName(Restored.toStdString());
        Database.Open();
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName(Database.DatabaseName());
        OpenSQL(Query, "select InvNo, CheckedOut from GuestReservations where ID = :id",
                {{"id", J.ReservationID.toInt()}});
        ASSERT_FALSE(Query.IsEmpty()) << "the archive's database lacks the stay";
        EXPECT_EQ(Text(Query.FieldByName("InvNo")->AsString()), "0001");
        EXPECT_EQ(Text(Query.FieldByName("CheckedOut")->AsString()), "True");
        Query.Close();
        Database.Close();
    } catch (const std::exception& Error) {
        J.Fail(QStringLiteral("The archive's database does not open with the engine: ") +
               QString::fromUtf8(Error.what()));
    }
    // The next backup is due "BackUp.Days" days on.
    const TRows Due = J.Select("select [BackUp.Date], [BackUp.Days] from Settings_General");
    J.Require(Due.size() == 1, QStringLiteral("The settings row is missing"));
    EXPECT_EQ(Due[0][0],
              kJourneyDay.addDays(Due[0][1].toInt()).toString(QStringLiteral("dd/MM/yyyy")));

    // The user log ends with the program's end; no error was logged.
    const TRows Log = J.Select("select Type, [Action], Username from User_Log");
    J.Require(!Log.isEmpty(), QStringLiteral("The user log is empty"));
    EXPECT_EQ(Log.back()[0], "Software Terminated");
    EXPECT_FALSE(QFileInfo::exists(J.ErrorLogPath())) << J.ErrorLogPath().toStdString();

    // The day's password: in no row of the user log, no error log, no PDF, no screenshot's
    // name or caption, and not in the clear in the backup.
    for (const QStringList& Row : Log)
        EXPECT_FALSE(Row.join(QLatin1Char('|')).contains(kJourneyPassword))
            << "a user-log row holds the password";
    for (const QString& Pdf : FilesUnder(J.Root(), {QStringLiteral("*.pdf")}))
        EXPECT_FALSE(PdfText(J, Pdf).contains(kJourneyPassword)) << Pdf.toStdString();
    QFile Index(J.ShotsFolder() + QStringLiteral("/index.txt"));
    if (Index.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(QString::fromUtf8(Index.readAll()).contains(kJourneyPassword));
    }
    const QByteArray Backup(Entries[0].Bytes.data(), qsizetype(Entries[0].Bytes.size()));
    const QByteArray Utf16(reinterpret_cast<const char*>(kJourneyPassword.utf16()),
                           kJourneyPassword.size() * 2);
    EXPECT_FALSE(Backup.contains(kJourneyPassword.toUtf8()) || Backup.contains(Utf16))
        << "the backup holds the password in the clear";
}

}  // namespace quorvane::e2e
