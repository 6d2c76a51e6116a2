// The occupancy statistics: the year's room-by-day grid, DailyOccTable, the daily rows of
// Report_DailyOccupancy and the room-type grid's grouping, on a fixture of four rooms and a few
// stays of 2026.

#include "app/backoffice/occupancy_statistics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProgressBar>
#include <map>
#include <utility>

#include "app/backoffice/report_launch.h"
#include "app/hotel/data_module.h"
#include "app/shell/main_window.h"
#include "engine/components/database.h"
#include "engine/components/table.h"
#include "platform/db/db_errors.h"
#include "platform/ui/progress_windows.h"
#include "tests/app/shell/program_test_support.h"

namespace {

// ---- The grouping of a work grid, without a database ----

// Rows below the header: "<column 1>|<column 2>" per row; after grouping node rows read
// "node:<value>" and summary rows "sum:<column 1>".
QStringList GridRows(const TWorkGrid& Grid) {
    QStringList Rows;
    for (int Row = 1; Row < Grid.RowCount(); ++Row) {
        if (Grid.IsNode(Row))
            Rows << "node:" + Grid.Cells(1, Row);
        else if (Grid.IsSummary(Row))
            Rows << "sum:" + Grid.Cells(1, Row);
        else
            Rows << Grid.Cells(1, Row) + "|" + Grid.Cells(2, Row);
    }
    return Rows;
}

TEST(WorkGridTest, GroupSortsRemovesTheColumnAndSumsEachGroup) {
    TWorkGrid Grid;
    Grid.SetColCount(3);
    Grid.SetRowCount(5);
    const std::vector<std::pair<QString, QString>> Rows{
        {"TYPE2", "1"}, {"TYPE1", "4"}, {"TYPE2", "2"}, {"TYPE1", "0"}};
    Grid.SetCells(1, 0, "Type");
    Grid.SetCells(2, 0, "1");
    for (int Row = 1; Row <= 4; ++Row) {
        Grid.SetCells(0, Row, QString::number(Row));
        Grid.SetCells(1, Row, Rows[size_t(Row - 1)].first);
        Grid.SetCells(2, Row, Rows[size_t(Row - 1)].second);
    }
    Grid.OnGroupCalc = [&Grid](int Col, int From, int To, double& Result) {
        Result = 0;
        for (int Row = From; Row <= To; ++Row) Result += Grid.Cells(Col, Row).toDouble();
    };
    Grid.GroupingSummary = true;
    Grid.Group(1);
    Grid.GroupCustomCalc(1);
    EXPECT_TRUE(Grid.Grouped());
    EXPECT_EQ(Grid.ColCount(), 2);
    EXPECT_EQ(Grid.Cells(1, 0), "1");
    // Column 1 now holds what column 2 held; rows keep their order inside a group.
    EXPECT_EQ(GridRows(Grid),
              QStringList({"node:TYPE1", "4|", "0|", "sum:4", "node:TYPE2", "1|", "2|", "sum:3"}));
    EXPECT_EQ(Grid.Cells(0, 2), "2");
    EXPECT_EQ(Grid.Cells(0, 3), "4");
    EXPECT_TRUE(Grid.IsSummary(Grid.RowCount() - 1));
    EXPECT_FALSE(Grid.IsNode(0));

    Grid.UnGroup();
    EXPECT_FALSE(Grid.Grouped());
    EXPECT_EQ(Grid.ColCount(), 3);
    EXPECT_EQ(Grid.Cells(1, 0), "Type");
    EXPECT_EQ(GridRows(Grid), QStringList({"TYPE1|4", "TYPE1|0", "TYPE2|1", "TYPE2|2"}));

    // Without rows there are no groups; outside the grid a cell reads empty and cannot be set.
    TWorkGrid Empty;
    Empty.SetColCount(3);
    Empty.SetRowCount(1);
    Empty.GroupingSummary = true;
    Empty.Group(1);
    EXPECT_EQ(Empty.RowCount(), 1);
    EXPECT_EQ(Empty.Cells(5, 5), "");
    EXPECT_THROW(Empty.SetCells(5, 0, "x"), Exception);
}

TEST(WorkGridTest, OnlyDigitsMakeAYear) {
    EXPECT_EQ(OccupancyYear("2026"), 2026);
    for (const char* Text : {"", "20x6", "2026\" or 1=1", " 2026", "-1", "0", "20260"})
        EXPECT_THROW(OccupancyYear(Text), EConvertError) << Text;
}

// ---- The statistics on the program's database ----

struct TFixtureStay {
    const char* Guest;
    int RoomID;
    TDateTime Arrival;
    TDateTime Departure;
    const char* Rate;
    const char* Cancelled = "False";
    const char* Splitted = "False";
    TDateTime SplittedFrom = 0;
    const char* SplittedTo = "";
};

TDateTime D(int Day, int Month, int Year = 2026) { return EncodeDate(Year, Month, Day); }
int DayOf(TDateTime Value) { return static_cast<int>(Value - D(1, 1)) + 1; }

// A long country name (more than 30 characters).
const char* const LongCountry = "Saint Vincent and the Grenadines Islands";

class OccupancyStatisticsTest : public TStartedProgramTest {
protected:
    void SetUp() override {
        Start();
        ASSERT_TRUE(Main);
        ASSERT_TRUE(Form2.Assigned());
        Window = Form2.Get();
        // Four rooms: IDs and sort order differ, so rows come from SortNo and stays find their
        // room by ID.
        Sql("DELETE FROM Settings_Rooms");
        const std::vector<std::tuple<int, const char*, int, const char*>> Rooms{
            {11, "101", 2, "TYPE1"},
            {12, "102", 1, "TYPE2"},
            {13, "201", 3, "TYPE2"},
            {14, "202", 4, "TYPE1"}};
        for (const auto& [ID, RoomNo, SortNo, Type] : Rooms)
            Sql("INSERT INTO Settings_Rooms (ID, RoomNo, SortNo, [TYPE]) VALUES (:id, :no, :sort, "
                ":type)",
                {{"id", ID}, {"no", RoomNo}, {"sort", SortNo}, {"type", Type}});
        for (const auto& [Code, Country] :
             std::vector<std::pair<const char*, const char*>>{{"000001", "Greece"},
                                                              {"000002", LongCountry},
                                                              {"000003", "Italy"},
                                                              {"000004", "France"},
                                                              {"000005", "Spain"},
                                                              {"000006", "Malta"}})
            Sql("INSERT INTO GuestDetails (GuestCode, FirstName, LastName, Country) VALUES "
                "(:code, 'F', 'L', :country)",
                {{"code", Code}, {"country", Country}});
        for (const TFixtureStay& S : Stays()) Stay(S);
    }

    static std::vector<TFixtureStay> Stays() {
        return {
            {"000001", 11, D(3, 1), D(6, 1), "80"},
            // Departs on 31 December: counted up to 30 December.
            {"000002", 12, D(28, 12), D(31, 12), "55,5"},
            // Split on 12 February from room 201 (ID 13) into 202 (ID 14).
            {"000003", 13, D(10, 2), D(15, 2), "60", "False", "True", D(12, 2), "14"},
            // Three of four rooms on 20 and 21 March, two on 22 and 23 March.
            {"000004", 11, D(20, 3), D(22, 3), "70"},
            {"000005", 12, D(20, 3), D(24, 3), "70"},
            {"000006", 13, D(20, 3), D(24, 3), "70"},
            // Across 1 January: counted on 1 and 2 January.
            {"000001", 14, D(30, 12, 2025), D(3, 1), "10"},
            // Left out: a room that does not exist, a cancelled stay, an unknown split state.
            {"000001", 99, D(5, 5), D(8, 5), "10"},
            {"000001", 14, D(5, 6), D(9, 6), "10", "True"},
            {"000001", 14, D(5, 7), D(9, 7), "10", "False", "Maybe"},
        };
    }

    void Stay(const TFixtureStay& S) {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomID, RoomNumber, ArrivalDate, "
            "DepartureDate, Rate, Cancelled, Blocked, Splitted, SplittedFrom, SplittedTo) VALUES "
            "(:guest, :room, :roomno, :arrival, :departure, :rate, :cancelled, 'False', "
            ":splitted, :from, :to)",
            {{"guest", S.Guest},
             {"room", S.RoomID},
             {"roomno", std::to_string(S.RoomID)},
             {"arrival", TSQLValue::Date(S.Arrival)},
             {"departure", TSQLValue::Date(S.Departure)},
             {"rate", S.Rate},
             {"cancelled", S.Cancelled},
             {"splitted", S.Splitted},
             {"from", S.SplittedFrom ? TSQLValue::Date(S.SplittedFrom) : TSQLValue::Null()},
             {"to", S.SplittedTo}});
    }

    // The grid cells the fixture's stays occupy in 2026: (day, row) -> text. Rows: 1 room 102,
    // 2 room 101, 3 room 201, 4 room 202.
    static std::map<std::pair<int, int>, QString> OccupiedCells() {
        std::map<std::pair<int, int>, QString> Cells;
        const auto Put = [&](int Row, TDateTime From, TDateTime To, const QString& Text) {
            for (TDateTime Day = From; Day < To; Day += 1) Cells[{DayOf(Day), Row}] = Text;
        };
        Put(4, D(1, 1), D(3, 1), "10:000001");
        Put(2, D(3, 1), D(6, 1), "80:000001");
        Put(1, D(28, 12), D(31, 12), "55,5:000002");
        Put(3, D(10, 2), D(12, 2), "60:000003");
        Put(4, D(12, 2), D(15, 2), "60:000003");
        Put(2, D(20, 3), D(22, 3), "70:000004");
        Put(1, D(20, 3), D(24, 3), "70:000005");
        Put(3, D(20, 3), D(24, 3), "70:000006");
        return Cells;
    }

    // The year's rows of Report_DailyOccupancy, each "date,TYPE1,TYPE2,TYPE3,Available,Sold,
    // Total,Precent".
    TShownRows YearRows(int Year = 2026) {
        return Rows(
            "SELECT Date1, TYPE1, TYPE2, TYPE3, AvailableRooms, SoldOutRooms, TotalRooms, Precent "
            "FROM Report_DailyOccupancy WHERE Date1 >= :a AND Date1 <= :b ORDER BY Date1",
            {{"a", TSQLValue::Date(D(1, 1, Year))}, {"b", TSQLValue::Date(D(31, 12, Year))}});
    }

    void CalculateYear(const QString& Year = "2026") {
        Window->FillCalendarGrids(Year);
        Window->CalculateDailyOccupancy(Year);
    }

    void ExpectSettledAfterWork() {
        EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
        EXPECT_TRUE(Main->isEnabled());
        EXPECT_TRUE(!ProgressForm.Assigned() || ProgressForm->isHidden());
    }

    TForm2* Window = nullptr;
};

TEST_F(OccupancyStatisticsTest, CreateOccupancyPutsEveryNightOfTheYearInItsRoomsRow) {
    Main->CreateOccupancy("2026");
    const TWorkGrid& Grid = Window->AdvStringGrid2;
    ASSERT_EQ(Grid.RowCount(), 5);
    ASSERT_EQ(Grid.ColCount(), 366);
    EXPECT_EQ(Grid.Cells(0, 1), "102");
    EXPECT_EQ(Grid.Cells(0, 2), "101");
    EXPECT_EQ(Grid.Cells(0, 3), "201");
    EXPECT_EQ(Grid.Cells(0, 4), "202");
    EXPECT_EQ(Grid.Cells(1, 0), "01/01/2026");
    EXPECT_EQ(Grid.Cells(59, 0), "28/02/2026");
    EXPECT_EQ(Grid.Cells(365, 0), "31/12/2026");
    const auto Occupied = OccupiedCells();
    for (int Row = 1; Row <= 4; ++Row)
        for (int Day = 1; Day <= 365; ++Day) {
            const auto Found = Occupied.find({Day, Row});
            EXPECT_EQ(Grid.Cells(Day, Row), Found == Occupied.end() ? "0" : Found->second)
                << "day " << Day << " row " << Row;
        }

    // A leap year has a column for 29 February; no stay lies in 2028.
    Main->CreateOccupancy("2028");
    EXPECT_EQ(Grid.ColCount(), 367);
    EXPECT_EQ(Grid.Cells(60, 0), "29/02/2028");
    EXPECT_EQ(Grid.Cells(366, 4), "0");
    EXPECT_EQ(Grid.Cells(3, 2), "0");
}

TEST_F(OccupancyStatisticsTest, CalculateOccWritesOneRowPerRoomAndDay) {
    Main->CreateOccupancy("2026");
    Window->CalculateOcc(D(10, 2), D(13, 2));
    // Room order, then date order; Ammount, MyDays and Country only for occupied nights, the
    // long country whole.
    EXPECT_EQ(Rows("SELECT MyDate, Room, Country, Ammount, MyDays FROM DailyOccTable"),
              TShownRows({"10/02/2026,102,,0,0", "11/02/2026,102,,0,0", "12/02/2026,102,,0,0",
                          "13/02/2026,102,,0,0", "10/02/2026,101,,0,0", "11/02/2026,101,,0,0",
                          "12/02/2026,101,,0,0", "13/02/2026,101,,0,0", "10/02/2026,201,Italy,60,1",
                          "11/02/2026,201,Italy,60,1", "12/02/2026,201,,0,0", "13/02/2026,201,,0,0",
                          "10/02/2026,202,,0,0", "11/02/2026,202,,0,0", "12/02/2026,202,Italy,60,1",
                          "13/02/2026,202,Italy,60,1"}));
    EXPECT_EQ(Main->OccupancyParts, QStringList({"60", "000003"}));
    EXPECT_EQ(ProgressForm->Caption(), "calculating...");
    EXPECT_EQ(ProgressForm->ProgressBar1->maximum(), 4);
    EXPECT_TRUE(ProgressForm->isHidden());

    // A second run replaces the first; the decimal rate and the long country come over whole.
    Window->CalculateOcc(D(29, 12), D(31, 12));
    EXPECT_EQ(
        Rows("SELECT MyDate, Country, Ammount, MyDays FROM DailyOccTable WHERE Room = "
             "'102'"),
        TShownRows({"29/12/2026," + std::string(LongCountry) + ",55,5,1",
                    "30/12/2026," + std::string(LongCountry) + ",55,5,1", "31/12/2026,,0,0"}));
    EXPECT_EQ(CountOf("DailyOccTable"), 12);

    // DateTo before DateFrom: the table is there and empty.
    Window->CalculateOcc(D(13, 2), D(10, 2));
    EXPECT_EQ(CountOf("DailyOccTable"), 0);
}

TEST_F(OccupancyStatisticsTest, CalculateOccRunsOutsideATransactionAndClosesItsProgressOnError) {
    Main->CreateOccupancy("2026");
    Window->CalculateOcc(D(10, 2), D(11, 2));
    // Inside a transaction the table component refuses to drop the table: the error passes on,
    // the progress window is closed and the last table stays.
    Data->SKNDatabase1->StartTransaction();
    EXPECT_THROW(Window->CalculateOcc(D(1, 3), D(31, 3)), Exception);
    Data->SKNDatabase1->Rollback();
    EXPECT_TRUE(ProgressForm->isHidden());
    EXPECT_EQ(CountOf("DailyOccTable"), 8);
}

// The period's rows are written in one transaction: an error part-way leaves none of them (the
// new table empty), passes on with its own message, and leaves no transaction open.
TEST_F(OccupancyStatisticsTest, AnErrorPartWayThroughCalculateOccKeepsNoRowOfThePeriod) {
    Main->CreateOccupancy("2026");
    int Posted = 0;
    Window->SKNTable1->BeforePost = [&Posted](TDataSet*) {
        if (++Posted == 6) throw Exception("The disk is full.");
    };
    try {
        Window->CalculateOcc(D(10, 2), D(13, 2));
        ADD_FAILURE() << "no error";
    } catch (const Exception& Error) {
        EXPECT_EQ(Error.Message(), "The disk is full.");
    }
    Window->SKNTable1->BeforePost = nullptr;
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_TRUE(ProgressForm->isHidden());
    EXPECT_EQ(CountOf("DailyOccTable"), 0);
    // The next calculation writes the whole period.
    Window->CalculateOcc(D(10, 2), D(13, 2));
    EXPECT_EQ(CountOf("DailyOccTable"), 16);
}

// The expected row of a day: TYPE1, TYPE2, TYPE3, Available, Sold, Total, Precent.
struct TDayCase {
    TDateTime Day;
    const char* Row;
};

std::vector<TDayCase> DayCases() {
    return {
        {D(1, 1), "1,0,0,3,1,4,0,25"},  {D(4, 1), "1,0,0,3,1,4,0,25"},
        {D(11, 2), "0,1,0,3,1,4,0,25"}, {D(12, 2), "1,0,0,3,1,4,0,25"},
        {D(20, 3), "1,2,0,1,3,4,0,75"}, {D(22, 3), "0,2,0,2,2,4,0,5"},
        {D(24, 3), "0,0,0,4,0,4,0"},    {D(5, 5), "0,0,0,4,0,4,0"},
        {D(5, 6), "0,0,0,4,0,4,0"},     {D(30, 12), "0,1,0,3,1,4,0,25"},
        {D(31, 12), "0,0,0,4,0,4,0"},
    };
}

std::string DateOf(TDateTime Day) { return S(DateText(DateTimeToQDate(Day))); }

void ExpectDays(const TShownRows& Year) {
    ASSERT_EQ(Year.size(), 365u);
    for (const TDayCase& Case : DayCases())
        EXPECT_EQ(Year[size_t(DayOf(Case.Day) - 1)], DateOf(Case.Day) + "," + Case.Row);
}

TEST_F(OccupancyStatisticsTest, CalculateDailyOccupancyWritesEachDaysCounts) {
    // A stale count of a type the hotel has no rooms of is cleared.
    Sql("UPDATE Report_DailyOccupancy SET TYPE3 = 7");
    CalculateYear();
    ExpectDays(YearRows());
    ExpectSettledAfterWork();
    EXPECT_EQ(ProgressForm->Caption(), "calculating...");
    EXPECT_EQ(ProgressForm->ProgressBar1->maximum(), 365);
    // The next year's rows are not touched.
    EXPECT_EQ(YearRows(2027).front(), "01/01/2027,0,0,7,12,0,12,0");

    // The year's sums for the Calendar View's year.
    Main->CalendarYear = 2026;
    Window->CalculateYearlyOccupancy();
    EXPECT_EQ(ShownRows(*Data->SKNOccupancy), TShownRows({"23,1460"}));
    EXPECT_EQ(Data->SKNOccupancy->FieldByName("SoldOut")->AsString(), "23");
    EXPECT_EQ(Data->SKNOccupancy->FieldByName("Total")->AsString(), "1460");
}

TEST_F(OccupancyStatisticsTest, MissingDaysGetTheirRowAndEveryDayItsOwnCounts) {
    // Gaps before and inside the occupied days: each later row keeps its own day's counts.
    for (const TDateTime Day : {D(1, 1), D(4, 1), D(11, 2), D(21, 3)})
        Sql("DELETE FROM Report_DailyOccupancy WHERE Date1 = :d", {{"d", TSQLValue::Date(Day)}});
    ASSERT_EQ(YearRows().size(), 361u);
    CalculateYear();
    const TShownRows Year = YearRows();
    ExpectDays(Year);
    EXPECT_EQ(Year[size_t(DayOf(D(21, 3)) - 1)], "21/03/2026,1,2,0,1,3,4,0,75");
    EXPECT_EQ(Year[size_t(DayOf(D(5, 1)) - 1)], "05/01/2026,1,0,0,3,1,4,0,25");
    ExpectSettledAfterWork();
}

TEST_F(OccupancyStatisticsTest, AnErrorMidYearLeavesTheRowsAsTheyWere) {
    CalculateYear();
    const TShownRows Before = YearRows();
    // New stays, then an error on the 100th day of the next calculation.
    Stay({"000001", 14, D(1, 1), D(1, 2), "90"});
    Window->OnDayWritten = [](int Day) {
        if (Day == 100) throw Exception("stopped");
    };
    EXPECT_THROW(CalculateYear(), Exception);
    Window->OnDayWritten = nullptr;
    EXPECT_EQ(YearRows(), Before);
    ExpectSettledAfterWork();

    // The same after a missing row was added in the undone work.
    Sql("DELETE FROM Report_DailyOccupancy WHERE Date1 = :d", {{"d", TSQLValue::Date(D(2, 1))}});
    const TShownRows Gap = YearRows();
    Window->OnDayWritten = [](int) { throw Exception("stopped"); };
    EXPECT_THROW(CalculateYear(), Exception);
    Window->OnDayWritten = nullptr;
    EXPECT_EQ(YearRows(), Gap);
    ExpectSettledAfterWork();
}

TEST_F(OccupancyStatisticsTest, OnlyTheFifteenTypeColumnsTakeARoomTypesCount) {
    CalculateYear();
    const TShownRows Before = YearRows();
    // A room whose type names another column (or none) is refused before anything is written.
    for (const char* Type : {"SoldOutRooms", "TYPE16", "TYPE0", "TYPE1]; DROP"}) {
        Sql("UPDATE Settings_Rooms SET [TYPE] = :t WHERE ID = 14", {{"t", Type}});
        EXPECT_THROW(CalculateYear(), EDatabaseError) << Type;
        EXPECT_EQ(YearRows(), Before) << Type;
        ExpectSettledAfterWork();
    }
    // Any of TYPE1 .. TYPE15 is written, in any case.
    Sql("UPDATE Settings_Rooms SET [TYPE] = 'type15' WHERE ID = 14");
    Stay({"000001", 14, D(7, 8), D(8, 8), "90"});
    CalculateYear();
    EXPECT_EQ(Rows("SELECT TYPE15, SoldOutRooms FROM Report_DailyOccupancy WHERE Date1 = :d",
                   {{"d", TSQLValue::Date(D(7, 8))}}),
              TShownRows({"1,1"}));
}

TEST_F(OccupancyStatisticsTest, CountsOfAThousandRoomsAreWrittenWhole) {
    // A room-type grid of a thousand TYPE1 rooms, all sold on every day.
    TWorkGrid& Grid = Window->AdvStringGrid3;
    Grid.UnGroup();
    Grid.SetRowCount(1001);
    Grid.SetColCount(367);
    for (int Row = 1; Row <= 1000; ++Row) {
        Grid.SetCells(1, Row, "TYPE1");
        for (int Col = 2; Col <= 366; ++Col) Grid.SetCells(Col, Row, "1");
    }
    Grid.GroupingSummary = true;
    Grid.Group(1);
    for (int Col = 1; Col < Grid.ColCount(); ++Col) Grid.GroupCustomCalc(Col);
    EXPECT_EQ(Grid.Cells(5, Grid.RowCount() - 1), "1000");
    Window->CalculateDailyOccupancy("2026");
    EXPECT_EQ(Rows("SELECT TYPE1, SoldOutRooms FROM Report_DailyOccupancy WHERE Date1 = :d",
                   {{"d", TSQLValue::Date(D(9, 9))}}),
              TShownRows({"1000,1000"}));
}

TEST_F(OccupancyStatisticsTest, WithoutRoomsNothingIsCounted) {
    const TShownRows Before = YearRows();
    Sql("DELETE FROM Settings_Rooms");
    CalculateYear();
    EXPECT_EQ(Window->AdvStringGrid3.RowCount(), 1);
    EXPECT_EQ(Window->AdvStringGrid2.RowCount(), 1);
    EXPECT_EQ(YearRows(), Before);
    ExpectSettledAfterWork();
    // The shared query over the rows is left with a SELECT: opened again, it writes nothing.
    Data->SKNOccupancy->Open();
    EXPECT_TRUE(Data->SKNOccupancy->Active());
    Data->SKNOccupancy->Close();
}

// A stay across the new year counts its nights in each year.
TEST_F(OccupancyStatisticsTest, AStayAcrossTheNewYearCountsInBothYears) {
    Stay({"000001", 11, D(30, 12), D(2, 1, 2027), "90"});
    CalculateYear("2026");
    CalculateYear("2027");
    EXPECT_EQ(Rows("SELECT Date1, TYPE1, SoldOutRooms FROM Report_DailyOccupancy WHERE Date1 >= "
                   ":a AND Date1 <= :b ORDER BY Date1",
                   {{"a", TSQLValue::Date(D(30, 12))}, {"b", TSQLValue::Date(D(2, 1, 2027))}}),
              TShownRows({"30/12/2026,1,2", "31/12/2026,1,1", "01/01/2027,1,1", "02/01/2027,0,0"}));
}

// A room without a room type is left out of the counts, with a line in the error log; the
// other rooms are counted as before.
TEST_F(OccupancyStatisticsTest, ARoomWithoutATypeIsLeftOut) {
    for (const TSQLValue& Type : {TSQLValue(""), TSQLValue::Null()}) {
        Sql("UPDATE Settings_Rooms SET [TYPE] = :t WHERE ID = 14", {{"t", Type}});
        CalculateYear();
        EXPECT_EQ(Rows("SELECT TYPE1, AvailableRooms, SoldOutRooms, TotalRooms FROM "
                       "Report_DailyOccupancy WHERE Date1 = :d",
                       {{"d", TSQLValue::Date(D(4, 1))}}),
                  TShownRows({"1,2,1,3"}));
        ExpectSettledAfterWork();
    }
    QFile Log(TFormMain::ErrorLogPath());
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(Log.readAll()).contains("202"));
}

TEST_F(OccupancyStatisticsTest, FillCalendarGridsGroupsTheNightsByRoomType) {
    Window->FillCalendarGrids("2026");
    const TWorkGrid& Rooms = Window->AdvStringGrid2;
    EXPECT_EQ(Rooms.ColCount(), 366);
    EXPECT_EQ(Rooms.Cells(DayOf(D(11, 2)), 3), "1");
    EXPECT_EQ(Rooms.Cells(DayOf(D(12, 2)), 3), "0");
    EXPECT_EQ(Rooms.Cells(DayOf(D(12, 2)), 4), "1");
    const TWorkGrid& Types = Window->AdvStringGrid3;
    ASSERT_TRUE(Types.Grouped());
    EXPECT_TRUE(Types.Contracted());
    // Day d is column d; each type's node, its rooms, its summary.
    EXPECT_EQ(Types.ColCount(), 366);
    EXPECT_EQ(Types.Cells(1, 0), "1");
    ASSERT_EQ(Types.RowCount(), 9);
    EXPECT_TRUE(Types.IsNode(1));
    EXPECT_EQ(Types.Cells(1, 1), "TYPE1");
    EXPECT_TRUE(Types.IsSummary(4));
    EXPECT_TRUE(Types.IsNode(5));
    EXPECT_EQ(Types.Cells(1, 5), "TYPE2");
    EXPECT_TRUE(Types.IsSummary(8));
    const int March20 = DayOf(D(20, 3));
    EXPECT_EQ(Types.Cells(March20, 4), "1");
    EXPECT_EQ(Types.Cells(March20, 8), "2");
    // Calculating again starts from the ungrouped grid.
    Window->FillCalendarGrids("2026");
    EXPECT_EQ(Types.RowCount(), 9);
    EXPECT_EQ(Types.Cells(March20, 8), "2");
}

TEST_F(OccupancyStatisticsTest, ShowEmtyRoomsCopiesTheNightsOfAStay) {
    Main->CreateOccupancy("2026");
    Window->ShowEmtyRooms("10/02/2026", "14/02/2026");
    const TWorkGrid& Grid = Window->AdvStringGrid1;
    ASSERT_EQ(Grid.RowCount(), 5);
    ASSERT_EQ(Grid.ColCount(), 5);
    QStringList Cells;
    for (int Row = 1; Row <= 4; ++Row)
        for (int Col = 1; Col <= 4; ++Col) Cells << Grid.Cells(Col, Row);
    EXPECT_EQ(Cells, QStringList({"0", "0", "0", "0",                     // 102
                                  "0", "0", "0", "0",                     // 101
                                  "60:000003", "60:000003", "0", "0",     // 201
                                  "0", "0", "60:000003", "60:000003"}));  // 202
    EXPECT_THROW(Window->ShowEmtyRooms("31/02/2026", "14/02/2026"), EConvertError);
}

TEST_F(OccupancyStatisticsTest, TheReportsRunTheStatisticsThroughTheirHooks) {
    ASSERT_TRUE(ReportHooks.CalculateDailyOccupancy);
    ASSERT_TRUE(ReportHooks.FillDailyOccTable);
    ReportHooks.CalculateDailyOccupancy(2026);
    ExpectDays(YearRows());
    ReportHooks.FillDailyOccTable(2026, D(20, 3), D(20, 3));
    EXPECT_EQ(Rows("SELECT Room, MyDays FROM DailyOccTable"),
              TShownRows({"102,1", "101,1", "201,1", "202,0"}));
    ExpectSettledAfterWork();
}

}  // namespace
