// The booking sheet: the empty sheet of a year, its coordinates and look-ups, the occupancy
// row, the lines painted over it, and the stays drawn on it as reservation cells.

#include <QAction>
#include <QTabBar>

#include "booking_sheet_test_support.h"

namespace {

TEST_F(TBookingSheetTest, TheSheetOfALeapYear) {
    Build(2016);
    TStringGrid& G = Grid();
    EXPECT_EQ(G.ColCount(), 3 + 366);
    EXPECT_EQ(G.RowCount(), 15);
    QStringList Tabs;
    for (int i = 0; i < Main->TabControl1->count(); ++i) Tabs << Main->TabControl1->tabText(i);
    EXPECT_EQ(Tabs, (QStringList{"...", "JAN '16", "FEB '16", "MAR '16", "APR '16", "MAY '16",
                                 "JUN '16", "JUL '16", "AUG '16", "SEP '16", "OCT '16", "NOV '16",
                                 "DEC '16", "..."}));
    EXPECT_EQ(G.Cell(3, 0), "  January '2016");
    EXPECT_EQ(G.CellRange(3, 0).ColCount(), 31);
    EXPECT_EQ(G.Cell(ColOf(2, 29), 0), "  February '2016");
    EXPECT_EQ(G.Cell(3, 1), "Fri\n1");
    // 2 January 2016 is a Saturday, 4 January a Monday.
    const TColor Weekend =
        StringToColor(Data->SKNQueryConfig->FieldByName("Colors.Weekend")->AsString());
    EXPECT_TRUE(G.FontBold(4, 1));
    EXPECT_EQ(G.FontColor(4, 1), clRed);
    EXPECT_EQ(G.CellColor(4, RowOf(1)), Weekend);
    EXPECT_FALSE(G.FontBold(6, 1));
    EXPECT_NE(G.CellColor(6, RowOf(1)), Weekend);
    EXPECT_EQ(G.Cell(0, 0), "Quorvane Hotel");
    EXPECT_EQ(G.CellRange(0, 0).ColCount(), 3);
    EXPECT_EQ(G.CellRange(0, 0).RowCount(), 3);
    EXPECT_EQ(G.FontSize(0, 0), 14);
    EXPECT_TRUE(G.FontBold(0, 0));
    EXPECT_EQ(G.Cell(0, 12), "302");  // SortNo 10
    EXPECT_EQ(Main->RetrieveSortNo_RoomID("10"), "10");
    EXPECT_EQ(Main->RetrieveRoomID_SortNo("10"), "10");
    EXPECT_EQ(Main->RetrieveSortNo_RoomID("99"), "");
    EXPECT_EQ(Main->RetrieveRoomID_SortNo("0"), "");
    EXPECT_THROW(Main->RoomRow("99"), EConvertError);
    Main->daysToDate(0);
    EXPECT_EQ(Main->DateText, "01/01/2016");
    Main->daysToDate(365);
    EXPECT_EQ(Main->DateText, "31/12/2016");
    Build(2015);
    EXPECT_EQ(Grid().ColCount(), 3 + 365);
}

// The occupancy row as a table of taken rooms out of 100: the text and the colour band of the
// rounded percentage; then the free rooms with the menu's ticks swapped.
TEST_F(TBookingSheetTest, TheOccupancyRowFollowsTheTakenNights) {
    Build(2016);
    Grid().SetRowCount(103);
    const std::pair<int, TColor> Cases[] = {
        {0, 0xFFFFFF},  {1, 0x9DFF9D},  {24, 0x9DFF9D}, {25, 0x80FFFF}, {49, 0x80FFFF},
        {50, 0x6F9DFF}, {74, 0x6F9DFF}, {75, 0x8080FF}, {99, 0x8080FF}, {100, 0x0000FF}};
    int Col = FirstDayCol;
    for (const auto& [Taken, Color] : Cases) {
        for (int Row = 3; Row < 3 + Taken; ++Row) Grid().SetCell(Col, Row, " ");
        ++Col;
    }
    Main->CalculateSheetOccLevels();
    Col = FirstDayCol;
    for (const auto& [Taken, Color] : Cases) {
        EXPECT_EQ(Grid().Cell(Col, 2), QString::number(Taken) + "%");
        EXPECT_EQ(Grid().CellColor(Col, 2), Color) << Taken;
        ++Col;
    }
    EXPECT_TRUE(Main->ShowOccupancyLevels->isChecked());
    EXPECT_FALSE(Main->ShowAvailableRooms->isChecked());
    Setting("Screen.OccPrecent", "False");
    Main->CalculateSheetOccLevels();
    EXPECT_EQ(Grid().Cell(FirstDayCol + 2, 2), "76");
    EXPECT_EQ(Grid().CellColor(FirstDayCol + 2, 2), 0x9DFF9DU);
    EXPECT_FALSE(Main->ShowOccupancyLevels->isChecked());
    EXPECT_TRUE(Main->ShowAvailableRooms->isChecked());
}

// Lines sampled from a picture of the grid: 2-pixel month ends, and today's column framed in
// black only on the current year's sheet (the test's clock reads 13/12/2026).
TEST_F(TBookingSheetTest, MonthEndsAndTodayArePaintedOverTheGrid) {
    auto LeftOf = [this](int Col) {
        int X = 0;
        for (int c = 0; c < Col; ++c) X += Grid().ColWidth(c);
        return X;
    };
    auto TopOf = [this](int Row) {
        int Y = 0;
        for (int r = 0; r < Row; ++r) Y += Grid().RowHeight(r);
        return Y;
    };
    const QColor Silver = ToQColor(0xC0C0C0);
    for (int Year : {2016, 2015}) {
        Build(Year);
        const QImage Picture = Grid().PictureOfWholeGrid();
        GrabAndSave(*Main->AdvStringGrid1, QString("booking_sheet_%1").arg(Year));
        const int Y = TopOf(RowOf(5)) + 10;
        const int FebruaryEnd = Year == 2016 ? 60 : 59;
        for (int DayOfTheYear : {31, FebruaryEnd}) {
            // The picture is framed by a line: a cell's right edge is at its next cell's left.
            const int Right = LeftOf(FirstDayCol + DayOfTheYear);
            EXPECT_TRUE(SameColor(Picture.pixelColor(Right, Y), Silver, 8));
            EXPECT_TRUE(SameColor(Picture.pixelColor(Right - 1, Y), Silver, 8))
                << Year << " day " << DayOfTheYear;
        }
        // An ordinary day ends in one line.
        const int Right = LeftOf(FirstDayCol + 10);
        EXPECT_TRUE(SameColor(Picture.pixelColor(Right, Y), Silver, 8)) << Year;
        EXPECT_FALSE(SameColor(Picture.pixelColor(Right - 1, Y), Silver, 8)) << Year;
    }
    for (int Year : {2026, 2025}) {
        Build(Year);
        const QImage Picture = Grid().PictureOfWholeGrid();
        const int X = LeftOf(FirstDayCol + 346) + 1;  // 13 December is day 347
        EXPECT_EQ(SameColor(Picture.pixelColor(X, TopOf(RowOf(4)) + 12), Qt::black, 40),
                  Year == 2026)
            << Year;
    }
}

// The cell rules over one fixture of stays on the 2016 sheet.
TEST_F(TBookingSheetTest, EachStayShowsItsColourPicturesAndLines) {
    AddGuest("000001", "Smith", "John", "555 1234");
    AddGuest("000002", "Παπαδοπούλου", "Αθηνά");
    AddStay("000001", 1, Day(2016, 3, 1), 3, {{"Requirements", "Sea view"}});
    AddStay("000001", 2, Day(2016, 3, 1), 2, {{"CheckedIn", "True"}});
    AddStay("000001", 3, Day(2016, 3, 1), 2,
            {{"CheckedIn", "True"}, {"CheckedOut", "True"}, {"Balance", "0"}});
    AddStay("000001", 4, Day(2016, 3, 1), 2,
            {{"CheckedIn", "True"}, {"CheckedOut", "True"}, {"Balance", "25,5"}});
    AddStay("BLOCKED", 5, Day(2016, 3, 1), 4, {{"Blocked", "True"}});
    const int Head = AddStay("000002", 6, Day(2016, 3, 1), 2,
                             {{"IsGroup", "True"}, {"TravelAgent", "Sun Tours"}});
    AddStay("000002", 7, Day(2016, 3, 1), 2, {{"GroupID", std::to_string(Head)}});
    AddStay("000002", 8, Day(2016, 3, 1), 2,
            {{"IsGroup", "True"}, {"GroupID", std::to_string(Head)}});
    AddStay("000001", 9, Day(2016, 3, 1), 2, {{"Cancelled", "True"}});
    BuildAndDraw(2016);
    const int Col = ColOf(3, 1);
    Grid().SetLeftCol(Col - 2);
    GrabAndSave(*Main->AdvStringGrid1, "booking_sheet_cells");
    const TColor CheckIn =
        StringToColor(Data->SKNQueryConfig->FieldByName("Colors.CheckIn")->AsString());
    const TColor CheckOut =
        StringToColor(Data->SKNQueryConfig->FieldByName("Colors.CheckOut")->AsString());
    const TColor Pending =
        StringToColor(Data->SKNQueryConfig->FieldByName("Colors.PendingPayment")->AsString());
    const TColor Blocked =
        StringToColor(Data->SKNQueryConfig->FieldByName("Colors.BlockedRoom")->AsString());

    ASSERT_NE(CellAt(Col, RowOf(1)), nullptr);
    EXPECT_EQ(Grid().Cell(Col + 2, RowOf(1)), " ");
    EXPECT_EQ(Grid().CellRange(Col, RowOf(1)).ColCount(), 3);
    EXPECT_EQ(CellAt(Col, RowOf(1))->mycolor, clYellow);
    EXPECT_EQ(CellAt(Col, RowOf(1))->FLine1Txt, "Smith J");
    EXPECT_EQ(CellAt(Col, RowOf(1))->FLine2Txt, "");
    EXPECT_EQ(CellAt(Col, RowOf(2))->mycolor, CheckIn);
    EXPECT_EQ(CellAt(Col, RowOf(3))->mycolor, CheckOut);
    EXPECT_TRUE(CellAt(Col, RowOf(3))->FPicture.isNull());
    EXPECT_EQ(CellAt(Col, RowOf(4))->mycolor, Pending);
    EXPECT_TRUE(IsPicture(CellAt(Col, RowOf(4))->FPicture, "notpaid"));
    EXPECT_EQ(CellAt(Col, RowOf(5))->mycolor, Blocked);
    EXPECT_TRUE(IsPicture(CellAt(Col, RowOf(5))->FPicture, "Blocked"));
    EXPECT_TRUE(IsPicture(CellAt(Col, RowOf(6))->FPicture, "MainGroup"));
    EXPECT_EQ(CellAt(Col, RowOf(6))->FLine1Txt, "Παπαδοπούλου Α");
    EXPECT_TRUE(IsPicture(CellAt(Col, RowOf(7))->FPicture, "group"));
    EXPECT_TRUE(IsPicture(CellAt(Col, RowOf(8))->FPicture, "group"));
    EXPECT_EQ(CellAt(Col, RowOf(9)), nullptr);
    EXPECT_EQ(Grid().Cell(Col, 2), "67%");  // 8 of 12 rooms

    Setting("View.TravelAgent", "True");
    Setting("View.Requirements", "True");
    BuildAndDraw(2016);
    EXPECT_EQ(CellAt(Col, RowOf(6))->FLine1Txt, "Sun Tours | Παπαδοπούλου Α");
    EXPECT_EQ(CellAt(Col, RowOf(1))->FLine2Txt, "Sea view");
    Setting("View.PhoneNumber", "True");
    BuildAndDraw(2016);
    EXPECT_EQ(CellAt(Col, RowOf(1))->FLine2Txt, "Sea view \u2022 555 1234");
    Setting("View.Requirements", "False");
    BuildAndDraw(2016);
    EXPECT_EQ(CellAt(Col, RowOf(1))->FLine2Txt, "");
}

// Stays at the turn of a year, a split stay's two pieces, and stays of rooms that are gone.
TEST_F(TBookingSheetTest, StaysAreDrawnOverTheirNightsInTheShownYear) {
    AddGuest("000001", "Smith", "John");
    AddStay("000001", 1, Day(2015, 12, 28), 6);    // to 03/01/2016
    AddStay("000001", 2, Day(2015, 12, 20), 382);  // to 05/01/2017
    AddStay("000001", 3, Day(2016, 12, 30), 5);    // past the year's end
    AddStay("000001", 4, Day(2016, 5, 1), 5,
            {{"Splitted", "True"},
             {"SplittedFrom", "03/05/2016"},
             {"SplittedTo", "5"},
             {"CheckedIn", "True"},
             {"CheckedOut", "True"},
             {"Balance", "10"}});
    Sql("DELETE FROM Settings_Rooms WHERE ID = 12");
    AddStay("000001", 12, Day(2016, 6, 1), 2);  // a room that is gone
    Sql("INSERT INTO GuestReservations (GuestCode, ArrivalDate, DepartureDate, NoNights, "
        "CustomColor) VALUES ('000001', :a, :d, 2, 'clAqua')",
        {{"a", TSQLValue::Date(Day(2016, 7, 1))}, {"d", TSQLValue::Date(Day(2016, 7, 3))}});

    BuildAndDraw(2015);
    EXPECT_NE(CellAt(ColOf(12, 28), RowOf(1)), nullptr);
    EXPECT_EQ(Grid().CellRange(ColOf(12, 28), RowOf(1)).ColCount(), 4);
    BuildAndDraw(2016);
    GrabAndSave(*Main->AdvStringGrid1, "booking_sheet_year_edges");
    EXPECT_NE(CellAt(ColOf(1, 1), RowOf(1)), nullptr);
    EXPECT_EQ(Grid().CellRange(ColOf(1, 1), RowOf(1)).ColCount(), 2);
    EXPECT_EQ(Grid().Cell(ColOf(1, 3), RowOf(1)), "");
    // Arriving before and leaving after the year: the bulk drawing does not select it.
    for (int Col = FirstDayCol; Col < Grid().ColCount(); ++Col)
        ASSERT_EQ(CellAt(Col, RowOf(2)), nullptr) << Col;
    // Cut at the last day column.
    EXPECT_EQ(Grid().CellRange(ColOf(12, 30), RowOf(3)).ColCount(), 2);
    // The split stay: two nights in room 4, then three in room 5, both pieces money due.
    TCell* First = CellAt(ColOf(5, 1), RowOf(4));
    TCell* Second = CellAt(ColOf(5, 3), RowOf(5));
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Grid().CellRange(ColOf(5, 1), RowOf(4)).ColCount(), 2);
    EXPECT_EQ(Grid().CellRange(ColOf(5, 3), RowOf(5)).ColCount(), 3);
    EXPECT_TRUE(IsPicture(First->FPictureRight, "SplittRight"));
    EXPECT_TRUE(IsPicture(First->FPicture, "notpaid"));
    EXPECT_TRUE(IsPicture(Second->FPicture, "notpaid"));
    const TColor Pending =
        StringToColor(Data->SKNQueryConfig->FieldByName("Colors.PendingPayment")->AsString());
    EXPECT_EQ(First->mycolor, Pending);
    EXPECT_EQ(Second->mycolor, Pending);
    // The room that is gone and the stay without a room are left out.
    for (int Row = 3; Row < Grid().RowCount(); ++Row) {
        EXPECT_EQ(CellAt(ColOf(6, 1), Row), nullptr);
        EXPECT_EQ(CellAt(ColOf(7, 1), Row), nullptr);
    }
}

// The redraws place a stay as the bulk drawing does: a stay of the year before starts on
// 1 January; a group without a number stops at the message.
TEST_F(TBookingSheetTest, RedrawsPlaceAStayAsTheBulkDrawingDoes) {
    AddGuest("000001", "Smith", "John");
    const int Early = AddStay("000001", 1, Day(2025, 12, 28), 6);
    const int Block = AddStay("BLOCKED", 2, Day(2026, 3, 1), 3, {{"Blocked", "True"}});
    const int Old = AddStay("000001", 3, Day(2024, 3, 1), 3);
    Build(2026);
    for (int ID : {Early, Block, Old}) {
        OpenSQL(*Data->SKNQueryReservations, "select * from GuestReservations where ID = :id",
                {{"id", ID}});
        Main->EditReservations_GDI_Plus();
    }
    EXPECT_EQ(Grid().CellRange(ColOf(1, 1), RowOf(1)).ColCount(), 2);
    EXPECT_EQ(CellAt(ColOf(12, 28), RowOf(1)), nullptr);
    TCell* Blocked = CellAt(ColOf(3, 1), RowOf(2));
    ASSERT_NE(Blocked, nullptr);
    EXPECT_EQ(Blocked->FLine1Txt, "BLOCKED ROOM");
    EXPECT_TRUE(IsPicture(Blocked->FPicture, "Blocked"));
    EXPECT_EQ(CellAt(ColOf(3, 1), RowOf(3)), nullptr);  // a stay of 2024

    // A group redraw without a reservation number: the message, and nothing drawn.
    Data->SKNQueryReservations->Close();
    OpenSQL(*Data->SKNQueryReservations, "select * from GuestReservations where ID = -1");
    AddStay("000001", 6, Day(2026, 4, 1), 2);  // a single stay: its GroupID is empty
    ReservationID.clear();
    Main->EditGroupReservations_GDI_Plus();
    EXPECT_EQ(Messages(), QStringList{"An error is occurred. Please restart software. (code#E45)"});
    EXPECT_EQ(CellAt(ColOf(4, 1), RowOf(6)), nullptr);

    // A group: the members are drawn with the group picture.
    const int Head = AddStay("000001", 7, Day(2026, 5, 1), 2, {{"IsGroup", "True"}});
    AddStay("000001", 8, Day(2026, 5, 1), 2, {{"GroupID", std::to_string(Head)}});
    ReservationID = QString::number(Head);
    Main->EditGroupReservations_GDI_Plus();
    ASSERT_NE(CellAt(ColOf(5, 1), RowOf(8)), nullptr);
    EXPECT_TRUE(IsPicture(CellAt(ColOf(5, 1), RowOf(8))->FPicture, "group"));
}

}  // namespace
