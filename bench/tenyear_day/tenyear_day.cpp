// The day at the front desk, timed, on a big hotel: the whole program run through its entry
// routine by the end-to-end day's harness (tests/e2e), each step's time from the input to the
// settled program printed beside its target, and the program's memory at the end beside the
// same day's on the demo database.
//
//   tenyear_day --database DIR|FILE   the hotel's database (its Quorvane.skn), copied first
//   tenyear_day --demo                the database the program's first start makes
//   tenyear_day                       a ten-year hotel made by the generator in a temporary
//                                     folder (--seed N, --years N)
//   --check       every step must complete (the exit status says so); no run on the demo;
//                 a shorter idle spell settles each step (the times are not read)
//   --no-demo     no second run on the demo database for the memory beside it
//   --reports [WORD]  only the start-up and the reports (those whose caption or object name
//                 holds WORD), for profiling them
//   --dialog-only start-up, the new stay by drag and the stay's steps (twice) alone
//   --start-only  start-up and the sheet's years only (for a profile of the start)
//   --find-only   start-up, the customers page and Find Guest alone
//   --customers-only  start-up and the Customers page sorted by every header, both ways
//   --steps LIST  start-up and the named parts of the day, in the order given (comma-separated:
//                 sheet, newstay, stay, transfer, pages, customers, find, log, reports[=WORD],
//                 tools, purge), to tell what one part costs after another
//   --off NAME    the engine's fast path NAME, or the hotel program's switch NAME
//                 (NightsReadTogether, ReopenTellsControlsOnce), off for the whole day
//                 (repeatable), to compare a day with it and one without it
//
// The times are printed, never checked: the exit status fails only a day that did not complete.
//
// It runs offscreen on a 1920 x 1080 screen unless QT_QPA_PLATFORM says otherwise (xcb under
// xvfb-run for a real window). Nothing the day does reaches the given file: the program works on
// its copy in the run's temporary home, which goes at the end.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/backoffice/report_launch.h"
#include "app/backoffice/reports_manager.h"
#include "app/hotel/data_module_sql.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/stay_statements.h"
#include "app/shell/main_window.h"
#include "day_clock.h"
#include "engine/sql/fast_paths.h"
#include "journey.h"
#include "platform/os/format.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace quorvane::bench {
namespace {

using e2e::TJourney;
using e2e::TRows;

const QString kMain = QStringLiteral("FormMain");
const QString kDialog = QStringLiteral("NewReservation");

TSQLValue DateValue(const QDate& Day) {
    return TSQLValue::Date(EncodeDate(Day.year(), Day.month(), Day.day()));
}
TDateTime DateTime(const QDate& Day) { return EncodeDate(Day.year(), Day.month(), Day.day()); }

// The day's steps over the program's windows, each timed.
class TTimedDay {
public:
    explicit TTimedDay(TJourney& Journey) : J(Journey), C(Journey) {}

    // Only the start-up and the reports whose caption or object name holds Word (all when
    // empty): a short run for profiling the reports.
    void RunReports(const QString& Word) {
        StartUp();
        ReportWord = Word;
        Reports();
        Memory = ProcessMemory();
    }

    void Run(bool StartOnly) {
        StartUp();
        if (CustomersOnly) {
            Customers();
            EveryCustomersHeader();
            return;
        }
        if (DialogOnly) {
            // The dialog's steps alone, twice, for a quick before and after of them.
            NewStayByDrag();
            TheStay();
            TheStay();
            return;
        }
        if (FindOnly) {
            ShowMainPage(pgCustomers);
            FindGuest();
            return;
        }
        if (BackupOnly) {
            // The memory before and at the end tells what the backup adds to the peak.
            BeforeBackup = ProcessMemory();
            PurgeAndBackup();
            Memory = ProcessMemory();
            return;
        }
        SheetYears();
        if (StartOnly) {
            Memory = ProcessMemory();
            return;
        }
        NewStayByDrag();
        TheStay();
        InvoiceTransfer();
        MainPages();
        Customers();
        FindGuest();
        LogWindow();
        Reports();
        SheetTools();
        PurgeAndBackup();
        Memory = ProcessMemory();
    }

    // The parts of the day --steps names, in the order it names them.
    static const std::vector<std::pair<const char*, void (TTimedDay::*)()>>& Parts() {
        static const std::vector<std::pair<const char*, void (TTimedDay::*)()>> Named = {
            {"sheet", &TTimedDay::SheetYears},    {"newstay", &TTimedDay::NewStayByDrag},
            {"stay", &TTimedDay::TheStay},        {"transfer", &TTimedDay::InvoiceTransfer},
            {"pages", &TTimedDay::MainPages},     {"customers", &TTimedDay::Customers},
            {"find", &TTimedDay::FindGuest},      {"log", &TTimedDay::LogWindow},
            {"reports", &TTimedDay::Reports},     {"tools", &TTimedDay::SheetTools},
            {"purge", &TTimedDay::PurgeAndBackup}};
        return Named;
    }
    // A step of --steps: a part's name, "reports" with "=WORD" to pick the reports.
    static bool KnownStep(const QString& Step) {
        const QString Name = Step.section(QLatin1Char('='), 0, 0);
        return std::any_of(Parts().begin(), Parts().end(),
                           [&](const auto& Part) { return Name == QLatin1String(Part.first); });
    }

    // Start-up and the named parts of the day in the given order (all known).
    void RunSteps(const QStringList& Steps) {
        StartUp();
        for (const QString& Step : Steps) {
            const QString Name = Step.section(QLatin1Char('='), 0, 0);
            ReportWord = Step.section(QLatin1Char('='), 1);
            for (const auto& [PartName, Part] : Parts())
                if (Name == QLatin1String(PartName)) (this->*Part)();
        }
        Memory = ProcessMemory();
    }

    TDayClock& Clock() { return C; }
    TMemory Memory;
    bool DialogOnly = false;
    bool FindOnly = false;
    bool CustomersOnly = false;
    bool BackupOnly = false;
    TMemory BeforeBackup;

private:
    // ---- Windows
    TPager* MainPager() { return J.Find<TPager>(kMain, QStringLiteral("AdvOfficePager1")); }
    // Makes the window the active one before an input is timed: the harness would wait for it.
    void Activate(QWidget* Widget) {
        QWidget* Top = Widget->window();
        if (Top->isActiveWindow()) return;
        Top->raise();
        Top->activateWindow();
        J.WaitUntil([Top] { return Top->isActiveWindow(); },
                    QStringLiteral("the window %1 to become active").arg(Top->objectName()));
    }
    // Times a click on a control.
    double TimeClick(const QString& Step, TTarget Target, QWidget* Control,
                     const std::function<bool()>& Done = {}, QPoint At = QPoint(-1, -1)) {
        Activate(Control);
        return C.Time(
            Step, Target, [&] { J.Click(Control, At); }, Done);
    }
    // Times a click as TimeClick does, where the program may answer with its error box: the
    // box is closed and noted beside the step, and the day goes on.
    void TimeClickOrError(const QString& Step, TTarget Target, QWidget* Control) {
        Activate(Control);
        TimeOrError(Step, Target, [&] { J.Click(Control); });
    }
    void TimeOrError(const QString& Step, TTarget Target, const std::function<void()>& Input) {
        J.ExpectMessage(QStringLiteral("could not be finished"), QStringLiteral("OK"), QString(),
                        true);
        C.Time(Step, Target, Input);
        const QStringList Shown = J.WaitMessagesAnswered();
        J.DropOptionalMessages();
        if (!Shown.isEmpty()) C.NoteError(Shown.join(QLatin1Char('\n')));
    }
    void ShowMainPage(int Page) {
        TPager* Pager = MainPager();
        if (Pager->ActivePageIndex() == Page) return;
        J.Click(Pager->TabBar(), Pager->TabBar()->tabRect(Page).center());
        J.WaitUntil([&] { return Pager->ActivePageIndex() == Page; },
                    QStringLiteral("the main window's page %1").arg(Page));
        C.Settle();
    }
    void CloseWindow(const QString& Name) {
        if (QWidget* Window = J.Window(Name)) Window->close();
        J.WaitClosed(Name);
        C.Settle();
    }

    // ---- The sheet
    // The sheet's row of a room (its number in the first column), -1 when it shows none.
    int RoomRow(const QString& Room) {
        TStringGrid* Sheet = J.Sheet();
        for (int Row = Sheet->FixedRows(); Row < Sheet->RowCount(); ++Row)
            if (Sheet->Cell(0, Row) == Room) return Row;
        return -1;
    }
    QPoint InView(int Col, int Row) {
        J.Sheet()->ScrollInView(Col, Row);
        C.Settle();
        return J.SheetCellPoint(Col, Row);
    }

    // A room of the sheet free for Nights nights from the first day of the sheet's year on or
    // after From that leaves them within the year: its number and that day.
    std::pair<QString, QDate> FreeRoom(QDate From, int Nights) {
        const QDate LastStart(Today.year(), 12, 31 - Nights);
        if (From > LastStart) From = LastStart;
        const TRows Rooms = J.Select("select RoomNo from Settings_Rooms order by SortNo");
        for (QDate Day = From; Day.year() == Today.year(); Day = Day.addDays(-Nights)) {
            std::set<QString> Taken;
            for (const QStringList& Stay :
                 J.Select("select RoomNumber from GuestReservations where Cancelled = 'False' and "
                          "ArrivalDate < :last and DepartureDate > :first",
                          {{"first", DateValue(Day)}, {"last", DateValue(Day.addDays(Nights))}}))
                Taken.insert(Stay.value(0));
            for (const QStringList& Room : Rooms)
                if (!Taken.count(Room.value(0)) && RoomRow(Room.value(0)) >= 0)
                    return {Room.value(0), Day};
        }
        J.Fail(QStringLiteral("No room is free for %1 nights this year").arg(Nights));
    }

    // ---- Steps
    void StartUp() {
        const qint64 Before = C.Clock().nsecsElapsed();
        const double SinceStart = double(J.MsSinceProgramStart());
        C.Record(QStringLiteral("start-up to the usable sheet"), kStartUp,
                 SinceStart + C.SettleFrom(Before));
        Today = QDate::currentDate();
    }

    void SheetYears() {
        TimeClick(QStringLiteral("sheet: next year"), kSheet,
                  J.Find(kMain, QStringLiteral("NextYearButton")));
        TimeClick(QStringLiteral("sheet: previous year (back)"), kSheet,
                  J.Find(kMain, QStringLiteral("PrevYearButton")));
        TimeClick(QStringLiteral("sheet: this month"), kSheet,
                  J.Find(kMain, QStringLiteral("ThisMonthButton")));
    }

    // A stay of this year on the sheet: selected, opened, each page of the dialog, saved; opened
    // again and cancelled. A stay to come is chosen first (saving one that arrives today goes
    // on to its check-in).
    void TheStay() {
        const std::pair<const char*, TSQLBindings> Choices[] = {
            {"select RoomNumber, ArrivalDate from GuestReservations where Cancelled = 'False' "
             "and Blocked = 'False' and CheckedIn = 'False' and ArrivalDate > :today and "
             "DepartureDate <= :end order by ArrivalDate",
             {{"today", DateValue(Today)}, {"end", DateValue(QDate(Today.year(), 12, 31))}}},
            {"select RoomNumber, ArrivalDate from GuestReservations where Cancelled = 'False' "
             "and Blocked = 'False' and ArrivalDate >= :start and ArrivalDate < :today order by "
             "ArrivalDate desc",
             {{"today", DateValue(Today)}, {"start", DateValue(QDate(Today.year(), 1, 1))}}},
        };
        QString Room;
        QDate Arrival;
        for (const auto& [Choice, Values] : Choices) {
            for (const QStringList& Stay : J.Select(Choice, Values)) {
                const QDate Day = QDate::fromString(Stay.value(1), QStringLiteral("dd/MM/yyyy"));
                if (Day.isValid() && RoomRow(Stay.value(0)) >= 0) {
                    Room = Stay.value(0);
                    Arrival = Day;
                    break;
                }
            }
            if (!Room.isEmpty()) break;
        }
        J.Require(!Room.isEmpty(), QStringLiteral("No stay on this year's sheet"));
        std::printf("  (the stay: room %s, arriving %s)\n", Room.toUtf8().constData(),
                    Arrival.toString(QStringLiteral("dd/MM/yyyy")).toUtf8().constData());
        const int Row = RoomRow(Room);
        const int Col = J.SheetColumn(Arrival);
        StayCell = {Col, Row};
        TStringGrid* Sheet = J.Sheet();
        const QPoint At = InView(Col, Row);
        TimeClick(QStringLiteral("select a stay"), kClick, Sheet->viewport(), {}, At);
        const auto DialogShown = [this] { return J.IsShown(kDialog); };
        const auto DialogClosed = [this] { return !J.IsShown(kDialog); };
        C.Time(
            QStringLiteral("open the stay (double click)"), kClick,
            [&] { J.DoubleClick(Sheet->viewport(), At); }, DialogShown);
        DialogPages();
        TimeClick(QStringLiteral("save the stay"), kClick,
                  J.Find(kDialog, QStringLiteral("BitBtn1")), DialogClosed);
        if (J.IsShown(QStringLiteral("Guest_Checkin_out")))
            CloseWindow(QStringLiteral("Guest_Checkin_out"));
        // The stay scrolled into view before the timed double click.
        const QPoint Again = InView(Col, Row);
        C.Time(
            QStringLiteral("open the stay again"), kClick,
            [&] { J.DoubleClick(Sheet->viewport(), Again); }, DialogShown);
        TimeClick(QStringLiteral("cancel the dialog"), kClick,
                  J.Find(kDialog, QStringLiteral("BitBtn2")), DialogClosed);
    }

    // The invoice transfer of the stay TheStay chose, from the sheet's menu: its window, and the
    // target stay searched for by a guest's last name typed key by key; Cancel.
    void InvoiceTransfer() {
        TStringGrid* Sheet = J.Sheet();
        J.Click(Sheet->viewport(), InView(StayCell.first, StayCell.second));
        C.Settle();
        const QString Form = QStringLiteral("TranferInvoiceForm");
        QAction* Item = J.Action(kMain, QStringLiteral("ranferInvoice1"));
        C.Time(
            QStringLiteral("open the invoice transfer"), kClick, [Item] { Item->trigger(); },
            [&] { return J.IsShown(Form); });
        TypeTimed(QStringLiteral("invoice transfer search"),
                  J.Find<QLineEdit>(Form, QStringLiteral("AdvEdit1")), SearchedName());
        J.Click(Form, QStringLiteral("AdvGlowButton3"));
        J.WaitClosed(Form);
        C.Settle();
    }

    // The first letters of a guest's last name, as a desk types them into a search.
    QString SearchedName() {
        return J
            .Value(
                "select LastName from GuestDetails where GuestCode <> 'BLOCKED' and LastName <> '' "
                "order by GuestCode")
            .left(4);
    }

    // Types Typed into Edit key by key, each key a timed click.
    void TypeTimed(const QString& Step, QLineEdit* Edit, const QString& Typed) {
        Activate(Edit);
        std::printf("  (%s: typing \"%s\")\n", Step.toUtf8().constData(),
                    Typed.toUtf8().constData());
        for (qsizetype i = 0; i < Typed.size(); ++i)
            C.Time(
                QStringLiteral("%1: key %2 (\"%3\")").arg(Step).arg(i + 1).arg(Typed.left(i + 1)),
                kClick, [&] { J.Type(Edit, QString(Typed[i])); });
    }

    // Every page of the reservation dialog whose tab shows, then the first again.
    void DialogPages() {
        TPager* Pager = J.Find<TPager>(kDialog, QStringLiteral("AdvOfficePager1"));
        QTabBar* Tabs = Pager->TabBar();
        const int First = Pager->ActivePageIndex();
        std::vector<int> Pages;
        for (int Page = 0; Page < Pager->PageCount(); ++Page)
            if (Page != First && Pager->TabVisible(Page)) Pages.push_back(Page);
        Pages.push_back(First);
        for (int Page : Pages)
            TimeClick(
                QStringLiteral("dialog page \"%1\"")
                    .arg(Tabs->tabText(Page).remove(QLatin1Char('&'))),
                kClick, Tabs, [Pager, Page] { return Pager->ActivePageIndex() == Page; },
                Tabs->tabRect(Page).center());
    }

    // A drag over a week of a free room opens the dialog of a new stay; the rooms free that week
    // are listed from it; Cancel.
    void NewStayByDrag() {
        constexpr int Nights = 7;
        const auto [Room, From] = FreeRoom(Today.addDays(1), Nights);
        const int Row = RoomRow(Room);
        const int First = J.SheetColumn(From);
        const int Last = First + Nights - 1;
        InView(Last, Row);
        const QPoint Start = InView(First, Row);
        const QPoint End = J.SheetCellPoint(Last, Row);
        QWidget* Cells = J.Sheet()->viewport();
        Activate(Cells);
        // The press and the moves first; the release is the input that is timed.
        QTest::mousePress(Cells, Qt::LeftButton, {}, Start);
        for (int i = 1; i <= 4; ++i) {
            QTest::mouseMove(Cells, Start + (End - Start) * i / 4);
            C.Settle();
        }
        C.Time(
            QStringLiteral("new stay by drag (a week)"), kClick,
            [&] { QTest::mouseRelease(Cells, Qt::LeftButton, {}, End); },
            [this] { return J.IsShown(kDialog); });
        TimeClick(QStringLiteral("free rooms for the week (the dialog's list)"), kPage,
                  J.Find(kDialog, QStringLiteral("SpeedButton1")),
                  [this] { return J.IsShown(QStringLiteral("AvailableRooms")); });
        CloseWindow(QStringLiteral("AvailableRooms"));
        // A new guest from the dialog's guest search, and the first guarantee type.
        J.Click(kDialog, QStringLiteral("SpeedButton6"));
        J.Click(QStringLiteral("FindGuestOnReservation"), QStringLiteral("ButtonNewGuest"));
        J.WaitClosed(QStringLiteral("FindGuestOnReservation"));
        const QString Card = QStringLiteral("NewGuestForm");
        J.Type(J.Find(Card, QStringLiteral("DBEditFirstName")), QStringLiteral("Eleni"));
        J.Type(J.Find(Card, QStringLiteral("DBEditLastName")), QStringLiteral("Bench"));
        J.Click(Card, QStringLiteral("BitBtn1"));
        J.WaitClosed(Card);
        auto* Guarantees = J.Find<TColorListBox>(kDialog, QStringLiteral("ColorListBox1"));
        J.Require(Guarantees->count() > 0, QStringLiteral("The dialog offers no guarantee type"));
        J.Click(Guarantees->viewport(), Guarantees->visualItemRect(Guarantees->item(0)).center());
        C.Settle();
        TimeClick(QStringLiteral("save the new stay"), kClick,
                  J.Find(kDialog, QStringLiteral("BitBtn1")),
                  [this] { return !J.IsShown(kDialog); });
        FreeWeek = From;
    }

    // Every page of the main window with a tab, twice (a page's lists get slower once others
    // were shown), and back to the sheet.
    void MainPages() {
        TPager* Pager = MainPager();
        QTabBar* Tabs = Pager->TabBar();
        for (const char* Round : {"", " again"}) {
            for (int Page = 0; Page < Pager->PageCount(); ++Page) {
                if (!Pager->TabVisible(Page) || Page == Pager->ActivePageIndex()) continue;
                TimeClick(
                    QStringLiteral("page \"%1\"%2")
                        .arg(Tabs->tabText(Page).remove(QLatin1Char('&')),
                             QString::fromLatin1(Round)),
                    Page == pgBookingSheet ? kSheet : kPage, Tabs,
                    [Pager, Page] { return Pager->ActivePageIndex() == Page; },
                    Tabs->tabRect(Page).center());
            }
        }
        ShowMainPage(pgBookingSheet);
    }

    // The customers sorted by their last name, up and down.
    void Customers() {
        ShowMainPage(pgCustomers);
        auto* Grid = J.Find<TDBGrid>(kMain, QStringLiteral("DBAdvGridCustomers"));
        static constexpr int LastNameCol = 4;
        // Each click on the header turns the order.
        for (const char* Time : {"", " again (turned)"}) {
            const bool Sorted = Grid->SortColumn() == LastNameCol;
            const bool Ascending = Grid->SortAscending();
            TimeClick(
                QStringLiteral("customers sorted by last name%1").arg(QLatin1String(Time)), kPage,
                Grid->viewport(),
                [Grid, Sorted, Ascending] {
                    return Grid->SortColumn() == LastNameCol &&
                           (!Sorted || Grid->SortAscending() != Ascending);
                },
                Grid->CellRect(LastNameCol, 0).center());
        }
    }

    // The customers sorted by each header the page offers, down and up.
    void EveryCustomersHeader() {
        auto* Grid = J.Find<TDBGrid>(kMain, QStringLiteral("DBAdvGridCustomers"));
        const int Columns = static_cast<int>(Grid->Columns().size());
        for (int Col = 1; Col < Columns; ++Col) {
            const QString Title = Grid->Columns()[static_cast<size_t>(Col)].Title;
            for (const char* Time : {"", " again (turned)"}) {
                const bool Sorted = Grid->SortColumn() == Col;
                const bool Ascending = Grid->SortAscending();
                Grid->ScrollInView(Col, Grid->TopRow());
                TimeClick(
                    QStringLiteral("customers sorted by \"%1\"%2").arg(Title, QLatin1String(Time)),
                    kPage, Grid->viewport(),
                    [Grid, Col, Sorted, Ascending] {
                        return Grid->SortColumn() == Col &&
                               (!Sorted || Grid->SortAscending() != Ascending);
                    },
                    Grid->CellRect(Col, 0).center());
            }
        }
    }

    // Find Guest from the customers page: a guest's last name typed key by key.
    void FindGuest() {
        const QString Form = QStringLiteral("FindGuestForm");
        TimeClick(QStringLiteral("open Find Guest"), kClick,
                  J.Find(kMain, QStringLiteral("CustomersFindButton")),
                  [&] { return J.IsShown(Form); });
        TypeTimed(QStringLiteral("Find Guest"), J.Find<QLineEdit>(Form, QStringLiteral("AdvEdit1")),
                  SearchedName());
        J.Click(Form, QStringLiteral("ButtonCancel"));
        J.WaitClosed(Form);
        ShowMainPage(pgBookingSheet);
    }

    void LogWindow() {
        QAction* Item = J.Action(kMain, QStringLiteral("AuditLog1"));
        C.Time(
            QStringLiteral("the log window"), kPage, [Item] { Item->trigger(); },
            [this] { return J.IsShown(QStringLiteral("LogForm")); });
        CloseWindow(QStringLiteral("LogForm"));
    }

    // ---- Reports
    QWidget* ReportsWindow() { return J.Find(kMain, QStringLiteral("ReportsManager")); }
    template <class T>
    T* InReports(const char* Name) {
        return ReportsWindow()->findChild<T*>(QString::fromLatin1(Name));
    }

    // Each report of the Reports page: shown, then over this month and over this year where
    // it has a period.
    void Reports() {
        const QDate MonthStart(Today.year(), Today.month(), 1);
        const QDate MonthEnd = MonthStart.addMonths(1).addDays(-1);
        const QDate YearStart(Today.year(), 1, 1);
        const QDate YearEnd(Today.year(), 12, 31);
        for (const TReportCommand& Command : ReportCommands()) {
            if (!Command.Run) continue;
            // The page shows its buttons again once shown anew.
            ShowMainPage(pgBookingSheet);
            ShowMainPage(pgReports);
            const QString Name = QString::fromLatin1(Command.ObjectName);
            if (!ReportWord.isEmpty() && !Name.contains(ReportWord, Qt::CaseInsensitive) &&
                !QString::fromUtf8(Command.Caption).contains(ReportWord, Qt::CaseInsensitive))
                continue;
            QWidget* Button = nullptr;
            for (QToolButton* Candidate : J.Window(kMain)->findChildren<QToolButton*>(Name))
                if (Candidate->isVisible()) Button = Candidate;
            QString Caption = QString::fromUtf8(Command.Caption);
            if (Button) {
                TimeClickOrError(QStringLiteral("report %1").arg(Caption), kPage, Button);
            } else {
                // A report of one of the page's menus ("Reservation By", "Income By", ...),
                // chosen there: its item, named by the command, tells which menu.
                auto* Item = J.Window(kMain)->findChild<QAction*>(Name);
                if (!Item || !Item->isEnabled()) continue;
                Caption = Name;
                TimeOrError(QStringLiteral("report %1").arg(Caption), kPage,
                            [Item] { Item->trigger(); });
            }
            auto* Pager = InReports<TPager>("AdvOfficePager1");
            if (!Pager || !Pager->isVisible()) continue;
            switch (Pager->ActivePageIndex()) {
                case rpRange:
                    Periods(Caption, "PlannerDatePicker1", "PlannerDatePicker2", "Button2",
                            {MonthStart, MonthEnd}, {YearStart, YearEnd});
                    break;
                case rpReservationMade:
                    Periods(Caption, "PlannerDatePicker4", "PlannerDatePicker5", "Button1",
                            {MonthStart, MonthEnd}, {YearStart, YearEnd});
                    break;
                case rpFinancial:
                    Periods(Caption, "PlannerDatePicker6", "PlannerDatePicker7", "Button3",
                            {MonthStart, MonthEnd}, {YearStart, YearEnd});
                    break;
                case rpMonthSelection:
                    Months(Caption);
                    break;
                default:
                    break;
            }
        }
        ShowMainPage(pgBookingSheet);
    }

    void Periods(const QString& Caption, const char* FromName, const char* ToName,
                 const char* Apply, std::pair<QDate, QDate> Month, std::pair<QDate, QDate> Year) {
        auto* From = InReports<TDatePicker>(FromName);
        auto* To = InReports<TDatePicker>(ToName);
        auto* Button = InReports<QPushButton>(Apply);
        if (!From || !To || !Button || !Button->isVisible()) return;
        for (const auto& [Label, Period] : {std::pair{"month", Month}, std::pair{"year", Year}}) {
            From->SetDate(DateTime(Period.first));
            To->SetDate(DateTime(Period.second));
            TimeClickOrError(
                QStringLiteral("report %1 over a %2").arg(Caption, QLatin1String(Label)), kPage,
                Button);
        }
    }

    void Months(const QString& Caption) {
        auto* From = InReports<QComboBox>("ComboBox5");
        auto* To = InReports<QComboBox>("ComboBox6");
        auto* Button = InReports<QPushButton>("Button5");
        if (!From || !To || !Button || !Button->isVisible()) return;
        for (const auto& [Label, First, Last] :
             {std::tuple{"month", Today.month() - 1, Today.month() - 1},
              std::tuple{"year", 0, 11}}) {
            From->setCurrentIndex(First);
            To->setCurrentIndex(Last);
            TimeClickOrError(
                QStringLiteral("report %1 over a %2").arg(Caption, QLatin1String(Label)), kPage,
                Button);
        }
    }

    // The sheet's occupancy levels and free rooms, and the prices of the rooms free for a week.
    void SheetTools() {
        ShowMainPage(pgBookingSheet);
        for (const auto& [Item, Step] :
             {std::pair{"ShowOccupancyLevels", "occupancy statistics: the sheet's levels"},
              std::pair{"ShowAvailableRooms", "occupancy statistics: the sheet's free rooms"}}) {
            QAction* Action = J.Action(kMain, QString::fromLatin1(Item));
            C.Time(QString::fromLatin1(Step), kSheet, [Action] { Action->trigger(); });
        }
        J.Find<TDatePicker>(kMain, QStringLiteral("PlannerDatePicker5"))
            ->SetDate(DateTime(FreeWeek));
        J.Find<TSpinEdit>(kMain, QStringLiteral("AdvSpinEdit2"))->SetValue(7);
        TimeClick(QStringLiteral("price check of a week"), kPage,
                  J.Find(kMain, QStringLiteral("AdvToolBarButton44")),
                  [this] { return J.IsShown(QStringLiteral("PriceRoomCheck")); });
        CloseWindow(QStringLiteral("PriceRoomCheck"));
    }

    // The database manager: the purge of last year's arrivals up to its question (answered
    // Cancel: nothing goes), then a backup.
    void PurgeAndBackup() {
        const QString Manager = QStringLiteral("DatabaseManager");
        QAction* Item = J.Action(kMain, QStringLiteral("DatabaseManager1"));
        C.Time(
            QStringLiteral("the database manager"), kPage, [Item] { Item->trigger(); },
            [&] { return J.IsShown(Manager); });
        TimeClick(QStringLiteral("purge: its page"), kClick,
                  J.Find(Manager, QStringLiteral("PurgeDatabaseButton")));
        J.Click(J.Find(Manager, QStringLiteral("DeleteArrivalRange")));
        J.Find<TDatePicker>(Manager, QStringLiteral("FromPicker"))
            ->SetDate(DateTime(QDate(Today.year() - 1, 1, 1)));
        J.Find<TDatePicker>(Manager, QStringLiteral("ToPicker"))
            ->SetDate(DateTime(QDate(Today.year() - 1, 12, 31)));
        J.ExpectMessage(QStringLiteral("The data will be deleted for good."),
                        QStringLiteral("Cancel"));
        TimeClick(QStringLiteral("purge: last year's arrivals, to its question"), kClick,
                  J.Find(Manager, QStringLiteral("DeleteReservationsButton")));
        J.WaitMessagesAnswered();
        // The card data of the guests who have left goes for good (the day works on a copy).
        J.Click(J.Find(Manager, QStringLiteral("CardDetailsButton")));
        C.Settle();
        J.ExpectMessage(QStringLiteral("The data will be deleted for good."), QStringLiteral("OK"));
        J.ExpectMessage(QStringLiteral("Guests whose card details were cleared"),
                        QStringLiteral("OK"));
        QWidget* Cards = J.Find(Manager, QStringLiteral("DeleteCardDetailsButton"));
        Activate(Cards);
        C.Time(QStringLiteral("purge: the card data of guests who left"), kPage, [&] {
            J.Click(Cards);
            J.WaitMessagesAnswered();
        });
        J.Click(J.Find(Manager, QStringLiteral("PurgeBackButton")));
        C.Settle();
        J.ExpectMessage(QStringLiteral("Backup Database Now?"), QStringLiteral("Yes"));
        J.ExpectMessage(QStringLiteral("Backup Successfully created."), QStringLiteral("OK"));
        QWidget* Backup = J.Find(Manager, QStringLiteral("BackupNowButton"));
        Activate(Backup);
        C.Time(QStringLiteral("backup now"), kBackup, [&] {
            J.Click(Backup);
            J.WaitMessagesAnswered(TDayClock::kLongestStepMs);
        });
        if (J.IsShown(Manager)) CloseWindow(Manager);
    }

    TJourney& J;
    TDayClock C;
    QString ReportWord;
    QDate Today;
    QDate FreeWeek;
    // The sheet's cell (column, row) of the stay TheStay chose.
    std::pair<int, int> StayCell{-1, -1};
};

struct TOptions {
    QString Database;
    bool Demo = false;
    bool Check = false;
    bool CompareDemo = true;
    bool MemoryOnly = false;
    bool ReportsOnly = false;
    QString ReportWord;
    bool DialogOnly = false;
    bool StartOnly = false;
    bool FindOnly = false;
    bool CustomersOnly = false;
    bool BackupOnly = false;
    QStringList Steps;
    std::vector<std::string> Off;
    unsigned long long Seed = 1;
    int Years = 10;
};

// The setter of the hotel program's switch Name (its plain path taken when set off); none for
// another name.
void (*ProgramSwitch(const std::string& Name))(bool) {
    if (Name == "NightsReadTogether") return SetNightsReadTogether;
    if (Name == "ReopenTellsControlsOnce") return SetReopenTellsControlsOnce;
    return nullptr;
}

std::optional<TOptions> ParseOptions(int argc, char** argv) {
    TOptions Options;
    for (int i = 1; i < argc; ++i) {
        const std::string Arg = argv[i];
        const bool HasValue = i + 1 < argc;
        if (Arg == "--database" && HasValue)
            Options.Database = QString::fromLocal8Bit(argv[++i]);
        else if (Arg == "--demo")
            Options.Demo = true;
        else if (Arg == "--check")
            Options.Check = true;
        else if (Arg == "--no-demo")
            Options.CompareDemo = false;
        else if (Arg == "--reports") {
            Options.ReportsOnly = true;
            if (HasValue && argv[i + 1][0] != '-')
                Options.ReportWord = QString::fromLocal8Bit(argv[++i]);
        } else if (Arg == "--memory-only")
            Options.MemoryOnly = true;
        else if (Arg == "--dialog-only")
            Options.DialogOnly = Options.MemoryOnly = true;
        else if (Arg == "--start-only")
            Options.StartOnly = true;
        else if (Arg == "--find-only")
            Options.FindOnly = true;
        else if (Arg == "--backup-only")
            Options.BackupOnly = true;
        else if (Arg == "--customers-only") {
            Options.CustomersOnly = true;
            Options.CompareDemo = false;
        } else if (Arg == "--steps" && HasValue) {
            Options.Steps = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
            for (const QString& Step : Options.Steps)
                if (!TTimedDay::KnownStep(Step)) {
                    std::fprintf(stderr, "tenyear_day: unknown part \"%s\" in --steps\n",
                                 Step.toLocal8Bit().constData());
                    return std::nullopt;
                }
        } else if (Arg == "--off" && HasValue) {
            Options.Off.push_back(argv[++i]);
            if (!SKNFindFastPath(Options.Off.back()) && !ProgramSwitch(Options.Off.back())) {
                std::fprintf(stderr, "tenyear_day: no fast path \"%s\"\n", argv[i]);
                return std::nullopt;
            }
        } else if (Arg == "--seed" && HasValue)
            Options.Seed = std::strtoull(argv[++i], nullptr, 10);
        else if (Arg == "--years" && HasValue)
            Options.Years = std::clamp(std::atoi(argv[++i]), 1, 50);
        else
            return std::nullopt;
    }
    return Options;
}

// The database file a --database argument names: the file, or Quorvane.skn in the folder, its
// Database folder, or its Quorvane/Database folder.
// The day runs in a working folder of its own, so the file is named by its absolute path: a
// relative one would name another file there.
QString DatabaseFileOf(const QString& Given) {
    if (QFileInfo(Given).isFile()) return QFileInfo(Given).absoluteFilePath();
    for (const char* Under :
         {"/Quorvane.skn", "/Database/Quorvane.skn", "/Quorvane/Database/Quorvane.skn"}) {
        const QFileInfo File(Given + QLatin1String(Under));
        if (File.isFile()) return File.absoluteFilePath();
    }
    return QString();
}

// The peak memory of the same day on the demo database, from a run of this program.
std::optional<TMemory> DemoMemory(const char* Self) {
    const std::string Command = std::string("'") + Self + "' --demo --memory-only 2>/dev/null";
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe) return std::nullopt;
    std::optional<TMemory> Memory;
    char Line[512];
    while (std::fgets(Line, sizeof Line, Pipe)) {
        TMemory Read;
        if (std::sscanf(Line, "memory %lld %lld", &Read.ResidentKB, &Read.PeakKB) == 2)
            Memory = Read;
    }
    pclose(Pipe);
    return Memory;
}

int Main(int argc, char** argv) {
    const std::optional<TOptions> Parsed = ParseOptions(argc, argv);
    if (!Parsed) {
        std::fprintf(
            stderr,
            "usage: tenyear_day [--database DIR|FILE | --demo] [--seed N] [--years N] "
            "[--check] [--no-demo] [--reports [WORD]] [--dialog-only] [--start-only] "
            "[--find-only] [--customers-only] [--backup-only] [--steps LIST] [--off NAME]\n");
        return 2;
    }
    const TOptions& Options = *Parsed;
    for (const std::string& Name : Options.Off) {
        if (const TSKNFastPath* Engine = SKNFindFastPath(Name))
            Engine->Set(false);
        else
            ProgramSwitch(Name)(false);
    }
    // Offscreen on a screen of a desk's size (the plugin's own is 800 x 600), as the real
    // window's runs have under xvfb-run.
    QTemporaryDir Screen(QDir::tempPath() + QStringLiteral("/quorvane-screen-XXXXXX"));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        const QString Config = Screen.filePath(QStringLiteral("screen.json"));
        QFile File(Config);
        if (!Screen.isValid() || !File.open(QIODevice::WriteOnly) ||
            File.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920,
                "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0) {
            std::fprintf(stderr, "Cannot write the offscreen screen's settings\n");
            return 2;
        }
        File.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + Config).toLocal8Bit());
    }

    QString Database;
    std::unique_ptr<QTemporaryDir> Made;
    if (!Options.Demo && !Options.Database.isEmpty()) {
        Database = DatabaseFileOf(Options.Database);
        if (Database.isEmpty()) {
            std::fprintf(stderr, "No database (Quorvane.skn) at %s\n",
                         Options.Database.toLocal8Bit().constData());
            return 2;
        }
    } else if (!Options.Demo) {
        // The generator runs as a command of its own: its memory is not the day's.
        Made = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/quorvane-tenyear-XXXXXX"));
        std::printf("Making a %d-year hotel (seed %llu) in %s ...\n", Options.Years,
                    (unsigned long long)Options.Seed, Made->path().toLocal8Bit().constData());
        std::fflush(stdout);
        const std::string Command = std::string("'" QUORVANE_TENYEAR_HOTEL_COMMAND "' --out '") +
                                    Made->path().toStdString() + "' --seed " +
                                    std::to_string(Options.Seed) + " --years " +
                                    std::to_string(Options.Years) + " >&2";
        if (!Made->isValid() || std::system(Command.c_str()) != 0) {
            std::fprintf(stderr, "The ten-year hotel could not be made\n");
            return 1;
        }
        Database = DatabaseFileOf(Made->path());
    }

    std::printf("The day on %s\n",
                Database.isEmpty() ? "the demo database" : Database.toLocal8Bit().constData());
    std::fflush(stdout);

    TJourney Journey(QStringLiteral("tenyear-day"));
    Journey.SetDayLimit(3600 * 1000);
    std::unique_ptr<TTimedDay> Day;
    const int Status = Journey.RunOn(Database, [&Day, &Options](TJourney& J) {
        Day = std::make_unique<TTimedDay>(J);
        Day->DialogOnly = Options.DialogOnly;
        Day->FindOnly = Options.FindOnly;
        if (Options.Check) Day->Clock().QuietMs = TDayClock::kCheckQuietMs;
        Day->CustomersOnly = Options.CustomersOnly;
        Day->BackupOnly = Options.BackupOnly;
        if (!Options.Steps.isEmpty())
            Day->RunSteps(Options.Steps);
        else if (Options.ReportsOnly)
            Day->RunReports(Options.ReportWord);
        else
            Day->Run(Options.StartOnly);
    });
    if (Options.MemoryOnly) {
        if (Day && !Journey.Failed())
            std::printf("memory %lld %lld\n", Day->Memory.ResidentKB, Day->Memory.PeakKB);
        return Journey.Failed() ? 1 : 0;
    }
    if (!Day) {
        std::fprintf(stderr, "The program did not come up (status %d)\n", Status);
        return 1;
    }
    std::printf("\n%s\n", StepTable(Day->Clock().Steps()).toUtf8().constData());
    if (Journey.Failed()) {
        std::printf("\nThe day did not complete: %s\n", Journey.Failure().toUtf8().constData());
        return 1;
    }
    const bool Errors = std::any_of(Day->Clock().Steps().begin(), Day->Clock().Steps().end(),
                                    [](const TStepTime& Step) { return !Step.Error.isEmpty(); });
    std::printf("\nmemory at the end of the day: %lld MB resident, %lld MB at the peak\n",
                Day->Memory.ResidentKB / 1024, Day->Memory.PeakKB / 1024);
    if (Options.BackupOnly)
        std::printf("memory before the backup: %lld MB resident, %lld MB at the peak\n",
                    Day->BeforeBackup.ResidentKB / 1024, Day->BeforeBackup.PeakKB / 1024);
    if (Options.CompareDemo && !Options.Demo && !Options.Check && !Options.ReportsOnly &&
        !Options.StartOnly && !Options.FindOnly && !Options.BackupOnly && Options.Steps.isEmpty()) {
        if (const std::optional<TMemory> Demo = DemoMemory(argv[0])) {
            const double Ratio =
                Demo->PeakKB ? double(Day->Memory.PeakKB) / double(Demo->PeakKB) : 0;
            std::printf(
                "the same day on the demo database: %lld MB resident, %lld MB at the "
                "peak; peak %.2fx the demo's (target 2x): %s\n",
                Demo->ResidentKB / 1024, Demo->PeakKB / 1024, Ratio, Ratio <= 2 ? "under" : "OVER");
        } else {
            std::printf("the day on the demo database did not complete: no memory beside it\n");
        }
    }
    return Status == 0 && !Errors ? 0 : 1;
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
    // The harness records its failures as a test's; they print as they come.
    int NoArguments = 1;
    ::testing::InitGoogleTest(&NoArguments, argv);
    return quorvane::bench::Main(argc, argv);
}
