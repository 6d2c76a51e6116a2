// The Calendar View of the started program on the demo database (12 rooms, today 13/12/2026):
// the year grid (months under their weekdays, headers, day colours by the occupancy rows,
// sampled from grabs), the year summary in the main status bar, clicks on days and headers,
// the day list with its kinds, filter, panels, split stays, menu and double click, and the year
// buttons.

#include "app/shell/calendar_view.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "app/backoffice/occupancy_statistics.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/reservation_dialog_state.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/resources.h"
#include "platform/ui/status_bar.h"
#include "program_test_support.h"

namespace {

// A day cell of the year grid: band, block and week row of a month's day.
struct TDayCell {
    int Col;
    int Row;
};

class TCalendarViewTest : public TStartedProgramTest {
protected:
    void SetUp() override {
        Start();
        CurrentUser = "QV_Admin";
        UserPermissions = QString(50, '1');
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM GuestDetails WHERE GuestCode <> 'BLOCKED'");
    }
    ~TCalendarViewTest() override { Form2.Free(); }

    TStringGrid& Year() { return *Main->AdvStringGrid4; }
    TStringGrid& List() { return *Main->AdvStringGrid3; }
    TStatusBar& DayBar() { return *Main->StatusBar1; }

    // The main window shown large on the Calendar View (opening the page builds it).
    void ShowCalendarPage() {
        Show();
        Main->ShowMainPages();
        Main->resize(1600, 1000);
        Main->AdvOfficePager1->SetTabVisible(pgCalendarView, true);
        Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
        QApplication::processEvents();
        Main->AdvOfficePager1->SetActivePageIndex(pgCalendarView);
        QApplication::processEvents();
    }
    // The year grid drawn for a year as the occupancy rows stand (no recalculation).
    void Draw(int CalendarYear) {
        Main->CalendarYear = CalendarYear;
        CreateCalendar(*Main);
        QApplication::processEvents();
    }
    // Where day D of month M of the year shown stands, found by its number in the month's block.
    TDayCell CellOf(int M, int D) {
        const int Band = (M - 1) / 4, Block = (M - 1) % 4;
        for (int Row = Band * 8 + 2; Row <= Band * 8 + 7; ++Row)
            for (int Col = Block * 7; Col < Block * 7 + 7; ++Col)
                if (Year().Cell(Col, Row) == QString::number(D)) return {Col, Row};
        return {-1, -1};
    }
    void SetOccupancy(TDateTime Day, double Precent, int Sold = 0, int Total = 12) {
        Sql("UPDATE Report_DailyOccupancy SET Precent = :p, SoldOutRooms = :s, TotalRooms = :t "
            "WHERE Date1 = :d",
            {{"p", TSQLValue::Float(Precent)},
             {"s", Sold},
             {"t", Total},
             {"d", TSQLValue::Date(Day)}});
    }

    void AddGuest(const char* Code, const char* Last, const char* First) {
        Sql("INSERT INTO GuestDetails (GuestCode, LastName, FirstName) VALUES (:c, :l, :f)",
            {{"c", Code}, {"l", Last}, {"f", First}});
    }
    QString RoomID(const char* RoomNo) {
        return Q(Rows("SELECT ID FROM Settings_Rooms WHERE RoomNo = :r", {{"r", RoomNo}}).front());
    }
    // A stay of Guest in RoomNo from Arrival to Departure; returns its ID.
    int AddStay(const char* Guest, const char* RoomNo, TDateTime Arrival, TDateTime Departure,
                const char* Cancelled = "False", const char* Blocked = "False") {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomID, RoomNumber, ArrivalDate, "
            "DepartureDate, NoNights, Cancelled, Blocked, CustomColor) VALUES (:g, :id, :room, "
            ":a, :d, :n, :c, :b, 'clYellow')",
            {{"g", Guest},
             {"id", RoomID(RoomNo).toInt()},
             {"room", RoomNo},
             {"a", TSQLValue::Date(Arrival)},
             {"d", TSQLValue::Date(Departure)},
             {"n", static_cast<int32_t>(Departure - Arrival)},
             {"c", Cancelled},
             {"b", Blocked}});
        return std::stoi(Rows("SELECT MAX(ID) FROM GuestReservations").front());
    }
    // The stay moves into ToRoom on Day.
    void Split(int ID, TDateTime Day, const char* ToRoom) {
        Sql("UPDATE GuestReservations SET Splitted = 'True', SplittedFrom = :day, SplittedTo = "
            ":to WHERE ID = :id",
            {{"day", TSQLValue::Date(Day)}, {"to", RoomID(ToRoom)}, {"id", ID}});
    }
    // The day list as "kind room guest" lines.
    QStringList Listed() {
        QStringList Lines;
        for (int Row = 1; Row < List().RowCount(); ++Row)
            if (!List().Cell(1, Row).isEmpty())
                Lines << List().Cell(1, Row) + " " + List().Cell(2, Row) + " " +
                             List().Cell(3, Row);
        return Lines;
    }
    QStringList Panels() {
        return {DayBar().PanelText(0), DayBar().PanelText(1), DayBar().PanelText(2)};
    }
    // The day-list row showing Kind in RoomNo (-1: none).
    int RowOf(const QString& Kind, const QString& RoomNo) {
        for (int Row = 1; Row < List().RowCount(); ++Row)
            if (List().Cell(1, Row) == Kind && List().Cell(2, Row) == RoomNo) return Row;
        return -1;
    }
    void ClickYearCell(int Col, int Row) {
        QTest::mouseClick(Year().viewport(), Qt::LeftButton, {},
                          Year().CellRect(Col, Row).center());
    }
    void RightClickListCell(int Col, int Row) {
        QTest::mouseClick(List().viewport(), Qt::RightButton, {},
                          List().CellRect(Col, Row).center());
    }
    void Choose(int Filter) {
        Main->AdvComboBox3->setCurrentIndex(Filter);
        Main->AdvComboBox3Select();
    }
    // The fixture of the day list around 05/03/2026: Smith moves from room 102 to room 201 on
    // the 5th; Adams arrives that day; Clark, Evans and Ford stay over it; a cancelled stay and
    // a room block are never listed.
    int SplitStay = 0;
    void AddMarchStays() {
        AddGuest("000001", "Adams", "Anna");
        AddGuest("000002", "Smith", "John");
        AddGuest("000003", "Clark", "Carl");
        AddGuest("000004", "Evans", "Eve");
        AddGuest("000005", "Ford", "Frank");
        AddGuest("000006", "Gray", "Gus");
        AddStay("000001", "101", March(5), March(8));
        SplitStay = AddStay("000002", "102", March(2), March(9));
        Split(SplitStay, March(5), "201");
        AddStay("000003", "104", March(1), March(10));
        AddStay("000004", "202", March(4), March(6));
        AddStay("000005", "203", EncodeDate(2026, 2, 28), March(7));
        AddStay("000006", "204", March(5), March(7), "True");
        AddStay("BLOCKED", "301", March(3), March(7), "False", "True");
    }
    static TDateTime March(int Day) { return EncodeDate(2026, 3, Day); }
    // The reservation dialog put away, its caller enabled again.
    void CloseDialog() {
        NewReservation->hide();
        Main->setEnabled(true);
    }
};

// ---- The year grid ----------------------------------------------------------------------------

TEST_F(TCalendarViewTest, EveryMonthStandsUnderItsWeekdaysWithEnglishHeadersWhateverTheLocale) {
    const QLocale Previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Draw(2026);
    QLocale::setDefault(Previous);
    const char* const Months[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
    const QStringList Days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    ASSERT_EQ(Year().ColCount(), 28);
    ASSERT_EQ(Year().RowCount(), 24);
    for (int M = 1; M <= 12; ++M) {
        SCOPED_TRACE(M);
        const int Band = (M - 1) / 4, Block = (M - 1) % 4;
        const int Header = Band * 8;
        EXPECT_EQ(Year().Cell(Block * 7, Header), QString(Months[M - 1]) + " 2026");
        EXPECT_EQ(Year().CellRange(Block * 7, Header).ColCount(), 7);
        EXPECT_TRUE(Year().FontBold(Block * 7 + 3, Header));
        EXPECT_EQ(Year().CellColor(Block * 7 + 3, Header), TColor(0xE6CCB9));
        for (int J = 0; J < 7; ++J) {
            EXPECT_EQ(Year().Cell(Block * 7 + J, Header + 1), Days[J]);
            EXPECT_EQ(Year().FontColor(Block * 7 + J, Header + 1),
                      J == 0 || J == 6 ? clRed : clNone);
            EXPECT_EQ(Year().CellColor(Block * 7 + J, Header + 1), TColor(0xEDDBCD));
        }
        // Day d stands in the column of its weekday, one week row further every Sunday.
        const int FirstColumn = DayOfWeek(EncodeDate(2026, M, 1)) - 1;
        int Numbered = 0;
        for (int Row = Header + 2; Row <= Header + 7; ++Row)
            for (int J = 0; J < 7; ++J) {
                const int Index = (Row - Header - 2) * 7 + J - FirstColumn;
                const bool IsDay = Index >= 0 && Index < DaysInMonth(2026, M);
                EXPECT_EQ(Year().Cell(Block * 7 + J, Row), IsDay ? QString::number(Index + 1) : "");
                Numbered += IsDay;
            }
        EXPECT_EQ(Numbered, DaysInMonth(2026, M));
    }
    // August 2026 begins on a Saturday: its 30th and 31st fill the sixth week row.
    EXPECT_EQ(Year().Cell(27, 10), "1");
    EXPECT_EQ(Year().Cell(21, 15), "30");
    EXPECT_EQ(Year().Cell(22, 15), "31");
    // A screen lower than 900 pixels gets the small font.
    EXPECT_EQ(Year().GridFontSize() == 6,
              QGuiApplication::primaryScreen()->geometry().height() < 900);
}

TEST_F(TCalendarViewTest, DaysArePaintedByTheirOwnOccupancyRow) {
    ShowCalendarPage();
    struct TCase {
        int Day;
        double Precent;
        QColor Color;
    };
    // TColor $BBGGRR: $6F9DFF is RGB 255, 157, 111.
    const TCase Cases[] = {
        {2, 0, QColor(255, 255, 255)},    {3, 0.1, QColor(157, 255, 157)},
        {4, 0.25, QColor(255, 255, 128)}, {5, 0.5, QColor(255, 157, 111)},
        {6, 0.74, QColor(255, 157, 111)}, {9, 0.75, QColor(255, 128, 128)},
        {10, 1, QColor(255, 0, 0)},       {12, 0.9, QColor(255, 128, 128)},
    };
    for (const TCase& Case : Cases) SetOccupancy(March(Case.Day), Case.Precent);
    // The 11th has no row: it shows the no-data colour, and the 12th its own colour.
    Sql("DELETE FROM Report_DailyOccupancy WHERE Date1 = :d", {{"d", TSQLValue::Date(March(11))}});
    Draw(2026);
    const QImage Picture = GrabAndSave(Year(), "calendar_view_march_colours");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Day);
        const TDayCell Cell = CellOf(3, Case.Day);
        ASSERT_GE(Cell.Col, 0);
        const QRect R = Year().CellRect(Cell.Col, Cell.Row);
        EXPECT_EQ(PixelAt(Picture, R.topLeft() + QPoint(3, 3)), Case.Color);
    }
    const TDayCell Gap = CellOf(3, 11);
    EXPECT_EQ(Year().CellColor(Gap.Col, Gap.Row), TColor(0xEDDBCD));
    // The silver line closing a month block on the right.
    const QRect Saturday = Year().CellRect(6, 4);
    EXPECT_TRUE(SameColor(PixelAt(Picture, QPoint(Saturday.right(), Saturday.center().y())),
                          QColor(192, 192, 192)));

    TColor Color = 0;
    EXPECT_FALSE(OccupancyColor(1.5, Color));
    EXPECT_FALSE(OccupancyColor(-0.1, Color));
}

TEST_F(TCalendarViewTest, TheYearSummaryShowsTheSoldRoomNights) {
    Sql("UPDATE Report_DailyOccupancy SET SoldOutRooms = 2, TotalRooms = 4 WHERE Date1 >= :a AND "
        "Date1 <= :b",
        {{"a", TSQLValue::Date(EncodeDate(2026, 1, 1))},
         {"b", TSQLValue::Date(EncodeDate(2026, 12, 31))}});
    Draw(2026);
    const QString Summary = QString::fromUtf8(
        "  ▶ 730 Room nights has been sold out for Year 2026 with a total occupancy of 50,00%");
    EXPECT_EQ(Main->AdvOfficeStatusBar1->PanelText(2), Summary);

    // A year without rows, and one whose rows count no rooms, raise after the grid is drawn and
    // leave the panel as it was.
    Sql("UPDATE Report_DailyOccupancy SET TotalRooms = 0 WHERE Date1 >= :a",
        {{"a", TSQLValue::Date(EncodeDate(2027, 1, 1))}});
    for (int Empty : {2031, 2027}) {
        SCOPED_TRACE(Empty);
        Main->CalendarYear = Empty;
        EXPECT_ANY_THROW(CreateCalendar(*Main));
        EXPECT_EQ(Year().Cell(0, 0), QString("January %1").arg(Empty));
        EXPECT_EQ(Main->AdvOfficeStatusBar1->PanelText(2), Summary);
    }

    // The texts come from the split-room window's translations, also in Greek.
    SetProgramLanguage(lnGreek);
    Draw(2026);
    const QString Greek = Main->AdvOfficeStatusBar1->PanelText(2);
    SetProgramLanguage(lnEnglish);
    EXPECT_EQ(Greek, QString::fromUtf8("  ▶ 730 διανυκτερεύσεις δωματίων έχουν πωληθεί για το "
                                       "έτος 2026 με συνολική πληρότητα 50,00%"));
}

TEST_F(TCalendarViewTest, ClickingADayChoosesItAndAHeaderOnlyHidesTheSelection) {
    AddMarchStays();
    ShowCalendarPage();
    const TDayCell Fifth = CellOf(3, 5);
    ClickYearCell(Fifth.Col, Fifth.Row);
    EXPECT_EQ(Q(DateToStr(Main->CalendarDate)), "05/03/2026");
    EXPECT_EQ(Main->Label19->text(), "05/03/2026");
    EXPECT_TRUE(Year().ShowSelection());
    EXPECT_EQ(Panels(), QStringList({"Arrivals: 2", "InHouse: 5", "Departures: 1"}));

    // Month and weekday headers of every band: the day stays, the list is made for it again.
    for (const TDayCell Header :
         {TDayCell{14, 0}, TDayCell{3, 1}, TDayCell{9, 8}, TDayCell{26, 17}}) {
        SCOPED_TRACE(Header.Row);
        List().SetRowCount(1 + 1);
        List().ClearCell(1, 1);
        ClickYearCell(Header.Col, Header.Row);
        EXPECT_FALSE(Year().ShowSelection());
        EXPECT_EQ(Q(DateToStr(Main->CalendarDate)), "05/03/2026");
        EXPECT_EQ(Listed().size(), 8);
    }
    // An empty cell of a week row keeps the day too, and shows the selection again.
    ClickYearCell(27, 7);  // after the last of April
    EXPECT_TRUE(Year().ShowSelection());
    EXPECT_EQ(Main->Label19->text(), "05/03/2026");
    const TDayCell Christmas = CellOf(12, 25);
    ClickYearCell(Christmas.Col, Christmas.Row);
    EXPECT_EQ(Main->Label19->text(), "25/12/2026");
    GrabAndSave(*Main, "calendar_view_page");
}

TEST_F(TCalendarViewTest, OpeningThePageCountsTheYearsStaysBeforeDrawing) {
    AddMarchStays();
    ShowCalendarPage();
    // The work grids: the split stay in room 102 (row 2) before the 5th, in room 201 (row 5)
    // from it; the cancelled stay in room 204 (row 8) not at all, the block in room 301 (row 9)
    // counted.
    const TWorkGrid& Nights = Form2->AdvStringGrid2;
    const int Fourth = 63, Fifth = 64;  // days of the year
    EXPECT_EQ(Nights.Cells(0, 2), "102");
    EXPECT_EQ(Nights.Cells(Fourth, 2), "1");
    EXPECT_EQ(Nights.Cells(Fifth, 2), "0");
    EXPECT_EQ(Nights.Cells(Fourth, 5), "0");
    EXPECT_EQ(Nights.Cells(Fifth, 5), "1");
    EXPECT_EQ(Nights.Cells(Fifth, 8), "0");
    EXPECT_EQ(Nights.Cells(Fifth, 9), "1");

    // 6 of 12 rooms sold on the 5th, 5 on the 4th, none on the 20th.
    const QImage Picture = GrabAndSave(Year(), "calendar_view_march_stays");
    const struct {
        int Day;
        QColor Color;
    } Days[] = {
        {5, QColor(255, 157, 111)}, {4, QColor(255, 255, 128)}, {20, QColor(255, 255, 255)}};
    for (const auto& Day : Days) {
        SCOPED_TRACE(Day.Day);
        const TDayCell Cell = CellOf(3, Day.Day);
        EXPECT_EQ(PixelAt(Picture, Year().CellRect(Cell.Col, Cell.Row).topLeft() + QPoint(3, 3)),
                  Day.Color);
    }
    // 32 room nights of 12 x 365.
    EXPECT_EQ(Main->AdvOfficeStatusBar1->PanelText(2),
              QString::fromUtf8("  ▶ 32 Room nights has been sold out for Year 2026 with a total "
                                "occupancy of 0,73%"));
}

// ---- The day list -----------------------------------------------------------------------------

TEST_F(TCalendarViewTest, TheDayListShowsEachKindInTheRoomTheGuestSleepsIn) {
    AddMarchStays();
    ShowCalendarPage();
    struct TCase {
        TDateTime Day;
        QStringList Rows;
        QStringList Panels;
    };
    const TCase Cases[] = {
        // The day before the split Smith is in house in his first room.
        {March(4),
         {"Arrival 202 Evans E", "InHouse 102 Smith J", "InHouse 104 Clark C",
          "InHouse 202 Evans E", "InHouse 203 Ford F"},
         {"Arrivals: 1", "InHouse: 4", "Departures: 0"}},
        // On the split date he leaves room 102 and arrives in room 201, where he sleeps.
        {March(5),
         {"Arrival 101 Adams A", "Arrival 201 Smith J", "InHouse 101 Adams A",
          "InHouse 201 Smith J", "InHouse 104 Clark C", "InHouse 202 Evans E", "InHouse 203 Ford F",
          "Departure 102 Smith J"},
         {"Arrivals: 2", "InHouse: 5", "Departures: 1"}},
        // He leaves from the second room.
        {March(9),
         {"InHouse 104 Clark C", "Departure 201 Smith J"},
         {"Arrivals: 0", "InHouse: 1", "Departures: 1"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(DateToStr(Case.Day));
        Main->CalendarDate = Case.Day;
        Choose(0);
        EXPECT_EQ(Listed(), Case.Rows);
        EXPECT_EQ(Panels(), Case.Panels);
    }
    // Each row's picture stands over its kind, written in white.
    Main->CalendarDate = March(5);
    Choose(0);
    const int Arrival = RowOf("Arrival", "101");
    ASSERT_GT(Arrival, 0);
    EXPECT_EQ(List().FontColor(1, Arrival), clWhite);
    EXPECT_EQ(List().Picture(1, Arrival).toImage(), NamedPicture("arrival").toImage());
    EXPECT_EQ(List().Picture(1, RowOf("InHouse", "104")).toImage(),
              NamedPicture("inhouse").toImage());
    EXPECT_EQ(List().Picture(1, RowOf("Departure", "102")).toImage(),
              NamedPicture("departure").toImage());
    EXPECT_EQ(List().Cell(3, 0), "Guest Name");
    GrabAndSave(*Main->AdvStringGrid3, "calendar_view_day_list");
}

TEST_F(TCalendarViewTest, TheFilterListsOneKindAndMarksTheOthersLeftOut) {
    AddMarchStays();
    ShowCalendarPage();
    Main->CalendarDate = March(5);
    struct TCase {
        int Filter;
        QString Kind;
        QStringList Panels;
    };
    const TCase Cases[] = {
        {1, "Arrival", {"Arrivals: 2", "-", "-"}},
        {2, "InHouse", {"-", "InHouse: 5", "-"}},
        {3, "Departure", {"-", "-", "Departures: 1"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Filter);
        Choose(Case.Filter);
        EXPECT_EQ(Panels(), Case.Panels);
        const QStringList Rows = Listed();
        EXPECT_FALSE(Rows.isEmpty());
        for (const QString& Row : Rows) EXPECT_TRUE(Row.startsWith(Case.Kind + " ")) << S(Row);
    }
    // A click on a day keeps the filter.
    const TDayCell Fourth = CellOf(3, 4);
    ClickYearCell(Fourth.Col, Fourth.Row);
    EXPECT_EQ(Panels(), QStringList({"-", "-", "Departures: 0"}));
    EXPECT_EQ(Listed(), QStringList());
}

TEST_F(TCalendarViewTest, TheMenuAndDoubleClickOpenTheStayTheRowShows) {
    AddMarchStays();
    ShowCalendarPage();
    QMenu* Menu = Main->AdvPopupMenuCalender;
    ASSERT_NE(Menu, nullptr);
    QStringList Items;
    for (QAction* Item : Menu->actions()) Items << Item->objectName() + "=" + Item->text();
    EXPECT_EQ(Items,
              QStringList({"NewReservation3=New Reservation", "EditReservation2=Edit Reservation",
                           "CancelReservation2=Cancel Reservation", "Invoice2=Room Invoice"}));
    QAction* Edit = Menu->findChild<QAction*>("EditReservation2");

    // Before the split date the in-house row shows room 102, where the stay is booked: it opens.
    Main->CalendarDate = March(4);
    Choose(0);
    const int Before = RowOf("InHouse", "102");
    ASSERT_GT(Before, 0);
    RightClickListCell(2, Before);
    EXPECT_EQ(List().PopupMenu(), Menu);
    EXPECT_EQ(List().Row(), Before);
    Menu->hide();
    Edit->trigger();
    ASSERT_TRUE(NewReservation->isVisible());
    EXPECT_EQ(ReservationID, QString::number(SplitStay));
    CloseDialog();

    // From the split date on the row shows the second room, which the stay is not booked in.
    Dialogs->ClearRequests();
    Main->CalendarDate = March(6);
    Choose(0);
    const int After = RowOf("InHouse", "201");
    ASSERT_GT(After, 0);
    RightClickListCell(3, After);
    Menu->hide();
    Edit->trigger();
    EXPECT_FALSE(NewReservation->isVisible());
    EXPECT_EQ(Messages(), QStringList{"No Reservation found! Room is free."});

    // The header and the first column take the menu away; a double click on them does nothing.
    RightClickListCell(2, 0);
    EXPECT_EQ(List().PopupMenu(), nullptr);
    RightClickListCell(0, After);
    EXPECT_EQ(List().PopupMenu(), nullptr);
    Dialogs->ClearRequests();
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, List().CellRect(2, 0).center());
    EXPECT_TRUE(Messages().isEmpty());

    // A double click on a row edits its stay.
    const int Clark = RowOf("InHouse", "104");
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, List().CellRect(3, Clark).center());
    ASSERT_TRUE(NewReservation->isVisible());
    EXPECT_NE(ReservationID, QString::number(SplitStay));
    EXPECT_EQ(Rows("SELECT GuestCode FROM GuestReservations WHERE ID = :id",
                   {{"id", ReservationID.toInt()}}),
              TShownRows{"000003"});
    CloseDialog();
}

// ---- The year buttons and the page --------------------------------------------------------

TEST_F(TCalendarViewTest, TheYearButtonsRebuildTheYearAndEnableTheWindow) {
    ShowCalendarPage();
    EXPECT_EQ(Year().Cell(0, 0), "January 2026");
    struct TCase {
        const char* Button;
        int Year;
    };
    for (const TCase& Case :
         {TCase{"CalendarPrevYearButton", 2025}, TCase{"CalendarPrevYearButton", 2024},
          TCase{"CalendarThisYearButton", 2026}, TCase{"CalendarNextYearButton", 2027}}) {
        SCOPED_TRACE(Case.Button);
        Main->findChild<QToolButton*>(Case.Button)->click();
        EXPECT_EQ(Main->CalendarYear, Case.Year);
        EXPECT_EQ(Year().Cell(21, 16), QString("December %1").arg(Case.Year));
        EXPECT_TRUE(Main->isEnabled());
    }
    // "Prev Year" disables the window before it starts, and a failure still enables it.
    bool EnabledDuring = true;
    const auto Refresh = MainWindowHooks.RefreshCalendar;
    MainWindowHooks.RefreshCalendar = [&] {
        EnabledDuring = Main->isEnabled();
        throw EConvertError("no such year");
    };
    EXPECT_THROW(Main->CalendarYearClick(-1), EConvertError);
    EXPECT_FALSE(EnabledDuring);
    EXPECT_TRUE(Main->isEnabled());

    // Opening the page always shows the current year.
    MainWindowHooks.RefreshCalendar = Refresh;
    Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
    Main->AdvOfficePager1->SetActivePageIndex(pgCalendarView);
    EXPECT_EQ(Main->CalendarYear, 2026);
    EXPECT_EQ(Year().Cell(0, 0), "January 2026");
}

TEST_F(TCalendarViewTest, TheLegendShowsTheColourScale) {
    ShowCalendarPage();
    const QColor Colors[] = {QColor(255, 255, 255), QColor(157, 255, 157), QColor(255, 255, 128),
                             QColor(255, 157, 111), QColor(255, 128, 128), QColor(255, 0, 0)};
    const QStringList Captions = {"EMTY", "< 25%", "< 50%", "< 75%", "< 100%", "SOLD OUT"};
    const QImage Picture = GrabAndSave(*Main->CalendarLegend, "calendar_view_legend");
    for (int I = 0; I < 6; ++I) {
        SCOPED_TRACE(I);
        auto* Box = Main->CalendarLegend->findChild<QFrame*>(QString("CalendarLegendBox%1").arg(I));
        auto* Caption =
            Main->CalendarLegend->findChild<QLabel*>(QString("CalendarLegendLabel%1").arg(I));
        ASSERT_NE(Box, nullptr);
        ASSERT_NE(Caption, nullptr);
        EXPECT_EQ(Caption->text(), Captions[I]);
        EXPECT_EQ(PixelAt(Picture, Box->geometry().center()), Colors[I]);
    }
}

}  // namespace
