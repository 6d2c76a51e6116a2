// The main window's reservation commands: guest codes, New from the tool bar and the three
// menus, Edit (the sheet's selection, a group member, a room block, the Layout and Calendar
// views), Cancel (single stays, groups as a whole and in one transaction, the refusals) and
// Invoice, each behind its right.

#include <QTest>
#include <QToolButton>
#include <functional>
#include <set>

#include "front_desk_commands_test_support.h"
#include "platform/db/db_errors.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"

namespace {

// The one message each command must show when the user lacks its right; the refusal test expects
// exactly this text and nothing else.
const QString NoRights = "You have no rights to access this page!";

// Adds helpers that seed the Calendar View and Layout View selections and read stays back from the
// database, so each test can drive a command from the sheet or either view.
class TReservationCommandsTest : public TFrontDeskCommandsTest {
protected:
    // Looks a room's ID up by its number through the support's Value, and turns the returned text
    // into an int with std::stoi.
    int RoomIDOf(const char* RoomNo) {
        return std::stoi(Value("SELECT ID FROM Settings_Rooms WHERE RoomNo = :n", {{"n", RoomNo}}));
    }
    // A stay counts as cancelled only when its Cancelled column reads exactly "True"; "False" or
    // anything else is false.
    bool Cancelled(int ID) { return StayField(ID, "Cancelled") == "True"; }
    // Gathers every cancelled stay's ID, so a test can compare the whole cancelled set and notice
    // stays cancelled that should not be.
    std::set<int> CancelledStays() {
        std::set<int> IDs;
        OpenSQL(*Data->SKNUniversal4, "SELECT ID FROM GuestReservations WHERE Cancelled = 'True'");
        for (Data->SKNUniversal4->First(); !Data->SKNUniversal4->Eof(); Data->SKNUniversal4->Next())
            IDs.insert(Data->SKNUniversal4->FieldByName("ID")->AsInteger());
        // Closing the query after the walk leaves SKNUniversal4 free for the next call or for the
        // code under test.
        Data->SKNUniversal4->Close();
        return IDs;
    }
    // The Calendar View's day list with one row: its kind and room.
    void CalendarRow(const char* Kind, const char* RoomNo, TDateTime Day) {
        // The grid is created only on first use: a header row and one data row of three columns;
        // later calls just overwrite that data row.
        if (!Main->AdvStringGrid3) {
            Main->AdvStringGrid3 = new TStringGrid(Main);
            Main->AdvStringGrid3->SetColCount(3);
            Main->AdvStringGrid3->SetRowCount(2);
            Main->AdvStringGrid3->SetFixedRows(1);
        }
        // Column 1 holds the row kind ("Arrival", "InHouse", "Departure") and column 2 the room
        // number; the current cell on the data row is what the calendar commands read.
        Main->AdvStringGrid3->SetCell(1, 1, Kind);
        Main->AdvStringGrid3->SetCell(2, 1, RoomNo);
        Main->AdvStringGrid3->SetCurrentCell(1, 1);
        // The calendar commands also take the day from CalendarDate, so it must be set along with
        // the row.
        Main->CalendarDate = Day;
    }
    // Selects a room and day in the Layout View; its date picker is created lazily, just as the
    // calendar grid is.
    void LayoutRoom(const char* RoomNo, TDateTime Day) {
        if (!Main->PlannerDatePicker11) Main->PlannerDatePicker11 = new TDatePicker(Main);
        Main->LayoutRoomNo = RoomNo;
        Main->PlannerDatePicker11->SetDate(Day);
    }
};

TEST_F(TReservationCommandsTest, GuestCodesFollowTheLargestGuestID) {
    // With no guests at all, the first code is "000001".
    Sql("DELETE FROM GuestDetails");
    Main->GetGuestCode();
    EXPECT_EQ(Main->NewGuestCode, "000001");
    // The code is the largest ID plus one, zero-padded to six digits: ID 41 gives "000042",
    // whatever the GuestCode text of that row.
    Sql("INSERT INTO GuestDetails (ID, GuestCode) VALUES (41, 'A')");
    Main->GetGuestCode();
    EXPECT_EQ(Main->NewGuestCode, "000042");
    // Past the six digits the code grows.
    Sql("INSERT INTO GuestDetails (ID, GuestCode) VALUES (999999, 'B')");
    // 999999 + 1 needs seven digits, so the padding stops there and the code becomes "1000000".
    Main->GetGuestCode();
    EXPECT_EQ(Main->NewGuestCode, "1000000");
}

TEST_F(TReservationCommandsTest, NewOpensAStayOfTodayWithTheNextIDAndGuestCode) {
    // An empty table makes the new stay's ID start at 1.
    Sql("DELETE FROM GuestReservations");
    Main->AdvToolBarButton13->click();
    ASSERT_TRUE(Dialog->isVisible());
    EXPECT_EQ(ReservationID, "1");
    EXPECT_TRUE(IsNewReservation);
    EXPECT_FALSE(NewFromSheetSelection);
    Main->GetGuestCode();
    // GetGuestCode is called again after the dialog opened, so the expected code is worked out the
    // same way the dialog worked it out.
    EXPECT_EQ(Q(Field("GuestCode")), Main->NewGuestCode);
    EXPECT_EQ(Dialog->DBEdit1->text(), Main->NewGuestCode);
    EXPECT_EQ(Data->SKNQueryEDITCustomer->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Dialog->DBPlannerDatePicker1->Date(), Today);
    EXPECT_EQ(Dialog->DBPlannerDatePicker2->Date(), Today + 1);
    EXPECT_EQ(Dialog->Edit1->text(), "1");
    EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), TNewReservation::DetailsPage);
    DropNewStay();

    // With 117 as the largest stay ID the next new stay gets 118; the handler is called directly
    // here instead of through the button.
    Sql("INSERT INTO GuestReservations (ID, GuestCode, RoomNumber) VALUES (117, 'G1', '12')");
    Main->AdvToolBarButton13Click();
    EXPECT_EQ(ReservationID, "118");
    DropNewStay();
}

TEST_F(TReservationCommandsTest, NewFromTheMenusTakesTheirDayOneNightAndTheCheckInTime) {
    // The check-in time is read from SKNQueryConfig, so the query is reopened to pick up the
    // changed setting.
    Sql("UPDATE Settings_General SET [General.CheckInTime] = '15:30:00'");
    Data->SKNQueryConfig->Close();
    Data->SKNQueryConfig->Open();
    struct TCase {
        const char* Name;
        std::function<void()> Run;
        TDateTime Arrival;
    };
    const TCase Cases[] = {
        {"sheet",
         [&] {
             // The sheet case selects room row 14 on 20 December; each case must give a one-night
             // stay arriving on its own day.
             Grid().SetCurrentCell(ColOf(12, 20), RowOf(14));
             Main->NewReservation1->trigger();
         },
         Day(2026, 12, 20)},
        {"layout",
         [&] {
             LayoutRoom("12", Day(2026, 12, 24));
             Main->Newreservation2Click();
         },
         Day(2026, 12, 24)},
        {"calendar",
         [&] {
             Main->CalendarDate = Day(2026, 12, 27);
             Main->NewReservation3Click();
         },
         Day(2026, 12, 27)},
    };
    // Each case ends with DropNewStay, so the next case starts with no dialog open and nothing
    // pending.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Case.Run();
        ASSERT_TRUE(Dialog->isVisible());
        EXPECT_EQ(Dialog->DBPlannerDatePicker1->Date(), Case.Arrival);
        EXPECT_EQ(Dialog->DBPlannerDatePicker2->Date(), Case.Arrival + 1);
        EXPECT_EQ(Dialog->Edit1->text(), "1");
        // The dialog's arrival time is the configured check-in time, 15:30:00, in all three cases.
        EXPECT_EQ(Q(TimeToStr(Dialog->DateTimePicker1->Time())), "15:30:00");
        DropNewStay();
    }
}

// Each command asks its right first: refused, it tells the user and opens or changes nothing.
TEST_F(TReservationCommandsTest, EveryCommandAsksItsRightFirst) {
    // The stay, the Layout room and the Calendar row all point at one stay on the same day, so
    // every command would find something if its right were granted.
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 20), 2);
    Draw();
    LayoutRoom("12", Day(2026, 12, 20));
    CalendarRow("Arrival", "12", Day(2026, 12, 20));
    struct TCase {
        const char* Name;
        int Right;
        std::function<void(TFormMain&)> Command;
    };
    const TCase Cases[] = {
        {"New", 1, [](TFormMain& M) { M.AdvToolBarButton13Click(); }},
        {"New (sheet)", 1, [](TFormMain& M) { M.NewReservation1Click(); }},
        {"New (layout)", 1, [](TFormMain& M) { M.Newreservation2Click(); }},
        {"New (calendar)", 1, [](TFormMain& M) { M.NewReservation3Click(); }},
        {"Edit", 2, [](TFormMain& M) { M.AdvToolBarButton23Click(); }},
        {"Edit (layout)", 2, [](TFormMain& M) { M.Edit7Click(); }},
        {"Edit (calendar)", 2, [](TFormMain& M) { M.EditReservation2Click(); }},
        {"Cancel", 3, [](TFormMain& M) { M.AdvToolBarButton18Click(); }},
        {"Cancel (layout)", 3, [](TFormMain& M) { M.Cancel1Click(); }},
        {"Cancel (calendar)", 3, [](TFormMain& M) { M.CancelReservation2Click(); }},
        {"Invoice", 4, [](TFormMain& M) { M.AdvToolBarButton21Click(); }},
        {"Invoice (layout)", 4, [](TFormMain& M) { M.Invoice1Click(); }},
        {"Invoice (calendar)", 4, [](TFormMain& M) { M.Invoice2Click(); }},
    };
    // The sheet selection is set again before each case, in case an earlier command changed it.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Grid().SetCurrentCell(ColOf(12, 20), RowOf(14));
        // Only the case's right is taken away: 1 for New, 2 for Edit, 3 for Cancel, 4 for Invoice,
        // as the table pairs them.
        UserPermissions = WithoutRight(Case.Right);
        // Drains the messages left from earlier cases, so only this command's messages are
        // compared.
        TakeMessages();
        Case.Command(*Main);
        EXPECT_EQ(TakeMessages(), QStringList{NoRights});
        EXPECT_FALSE(Dialog->isVisible());
        // A refused Cancel must not have touched the stay.
        EXPECT_FALSE(Cancelled(Stay));
    }
}

// ---- Edit ----------------------------------------------------------------------------------

TEST_F(TReservationCommandsTest, EditFindsTheStayOfTheSelection) {
    // The stay takes the nights of 3, 4 and 5 December, so the selection of the 4th to 5th lies
    // inside it.
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 3), 3);
    // A selection that starts after the arrival and ends on the last night.
    Select(14, 12, 4, 5);
    Main->EditReservation1->trigger();
    ASSERT_TRUE(Dialog->isVisible());
    EXPECT_EQ(ReservationID, QString::number(Stay));
    EXPECT_FALSE(IsNewReservation);
    EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), TNewReservation::DetailsPage);
    // Edit1 shows the stay's own three nights, not the two nights selected.
    EXPECT_EQ(Dialog->Edit1->text(), "3");
    Dialog->hide();

    // A selection over free nights finds nothing and says nothing.
    TakeMessages();
    // The 8th and 9th are after the stay has left, so Edit has nothing to open and shows no
    // message.
    Select(14, 12, 8, 9);
    Main->AdvToolBarButton23Click();
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_TRUE(TakeMessages().isEmpty());
}

TEST_F(TReservationCommandsTest, EditRefusesAGroupMemberFromTheSheet) {
    // A member is a stay whose GroupID holds the head's ID; the head itself carries IsGroup
    // "True".
    const int Head = AddStay(Room20, "20", Day(2026, 12, 3), 2, {{"IsGroup", "True"}});
    AddStay(Room12, "12", Day(2026, 12, 3), 2, {{"GroupID", std::to_string(Head)}});
    Draw();
    Grid().SetCurrentCell(ColOf(12, 3), RowOf(14));
    TakeMessages();
    Main->AdvToolBarButton23Click();
    EXPECT_EQ(TakeMessages(),
              QStringList{"Group Reservation! To view please open the main Reservation!"});
    EXPECT_FALSE(Dialog->isVisible());
}

TEST_F(TReservationCommandsTest, EditOffersToUnblockARoomBlock) {
    // The block, and the question Edit asks about it, come from the shared support; the cell on 10
    // December in row 14 lies inside the block.
    const int Block = AddSamsBlock();
    Draw();
    const QString Question = SamsBlockQuestion;
    // No: the block stays.
    Grid().SetCurrentCell(ColOf(12, 10), RowOf(14));
    // Answering No keeps the block: it is not cancelled and its drawn cell still holds the single
    // space of a taken cell.
    Dialogs->AnswerMessage(mrNo);
    TakeMessages();
    Main->AdvToolBarButton23Click();
    EXPECT_EQ(TakeMessages(), QStringList{Question});
    EXPECT_EQ(StayField(Block, "Cancelled"), "False");
    EXPECT_EQ(Grid().Cell(ColOf(12, 10), RowOf(14)), " ");
    // Yes: the block is cancelled and its cells freed, without the dialog or a log row.
    Grid().SetCurrentCell(ColOf(12, 10), RowOf(14));
    // Yes cancels the block as the current user and frees its cells, with no merged cell, no
    // graphic and no User_Log row.
    Dialogs->AnswerMessage(mrYes);
    Main->AdvToolBarButton23Click();
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(StayField(Block, "Cancelled"), "True");
    EXPECT_EQ(StayField(Block, "CancelledUser"), "admin");
    EXPECT_EQ(StayField(Block, "CancelledDate"), "13/12/2026");
    EXPECT_EQ(StayField(Block, "CancelledTime"), "12:00:00");
    EXPECT_TRUE(Grid().Cell(ColOf(12, 10), RowOf(14)).isEmpty());
    EXPECT_FALSE(Grid().IsMergedCell(ColOf(12, 10), RowOf(14)));
    EXPECT_EQ(Grid().CellGraphic(ColOf(12, 10), RowOf(14)), nullptr);
    EXPECT_TRUE(LogRows().isEmpty());
}

// A stay that came the year before is drawn from the shown year's 1 January, in each room
// it takes: cancelled from the Calendar View or unblocked from its cell, none of its cells
// stays drawn.
TEST_F(TReservationCommandsTest, AStayFromTheYearBeforeLeavesNoCellWhenCancelled) {
    // Days in the shown year and in the year before; the drawn column of a day is FirstDayCol plus
    // its distance from 1 January, so January(3) is FirstDayCol + 2.
    const auto January = [](int D) { return Day(2026, 1, D); };
    const auto December = [](int D) { return Day(2025, 12, D); };
    const std::string SecondRoom = std::to_string(Room20);
    struct TCase {
        const char* Name;
        TDateTime Arrival;
        int Nights;
        std::vector<std::pair<std::string, std::string>> Columns;
        // For a split stay, SplittedFrom is the day the stay moves and SplittedTo the ID of the
        // room it moves to.
        bool Unblock;  // else cancelled from the Calendar View on 2 January
        // The cells that must be drawn first and empty once the stay is cancelled; for "split the
        // year before" only Room20 is listed, since the move came before 1 January.
        std::vector<std::pair<int, TDateTime>> Cells;  // room and day drawn before, empty after
    };
    const TCase Cases[] = {
        {"a single stay", December(30), 4, {}, false, {{Room12, January(1)}}},
        {"split in the shown year",
         December(28),
         7,
         {{"Splitted", "True"}, {"SplittedFrom", "03/01/2026"}, {"SplittedTo", SecondRoom}},
         false,
         {{Room12, January(1)}, {Room20, January(3)}}},
        {"split the year before",
         December(27),
         7,
         {{"Splitted", "True"}, {"SplittedFrom", "30/12/2025"}, {"SplittedTo", SecondRoom}},
         false,
         {{Room20, January(1)}}},
        {"a block",
         December(30),
         4,
         {{"GuestCode", "BLOCKED"}, {"Blocked", "True"}, {"BlockedUser", "sam"}},
         true,
         {{Room12, January(1)}}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each case starts from no stays and a freshly created sheet, so cells left by an earlier
        // case cannot pass or fail this one.
        Sql("DELETE FROM GuestReservations");
        Main->CreateSheet();
        const int Stay = AddStay(Room12, "12", Case.Arrival, Case.Nights, Case.Columns);
        Draw();
        for (const auto& [Room, On] : Case.Cells) {
            const int Col = FirstDayCol + static_cast<int>(On - January(1));
            // Checking that the cells are drawn first keeps the test from passing on cells that
            // were never drawn.
            ASSERT_NE(Grid().CellGraphic(Col, Main->RoomRow(QString::number(Room))), nullptr);
        }
        TakeMessages();
        // One Yes is queued for the one question that either path asks.
        Dialogs->AnswerMessage(mrYes);
        if (Case.Unblock) {
            // FirstDayCol + 1 is 2 January in room 12's row, a cell inside the block that runs on
            // from the year before.
            Grid().SetCurrentCell(FirstDayCol + 1, Main->RoomRow(QString::number(Room12)));
            Main->AdvToolBarButton23Click();
        } else {
            CalendarRow("InHouse", "12", January(2));
            Main->CancelReservation2Click();
        }
        // Exactly one message is expected: the question that was answered Yes.
        ASSERT_EQ(TakeMessages().size(), 1);
        ASSERT_TRUE(Cancelled(Stay));
        for (const auto& [Room, On] : Case.Cells) {
            const int Col = FirstDayCol + static_cast<int>(On - January(1));
            const int Row = Main->RoomRow(QString::number(Room));
            EXPECT_EQ(Grid().CellGraphic(Col, Row), nullptr) << Room;
            EXPECT_TRUE(Grid().Cell(Col, Row).isEmpty()) << Room;
            EXPECT_FALSE(Grid().IsMergedCell(Col, Row)) << Room;
        }
    }
}

TEST_F(TReservationCommandsTest, TheViewsEditTheStayOfTheirRoomAndDay) {
    int Refreshed = 0;
    // Counts each refresh of the Layout View, to see which Edit commands bring it up to date.
    MainWindowHooks.RefreshLayoutView = [&] { ++Refreshed; };
    // Early takes the nights of the 3rd to 5th and leaves on the 6th, the day Late arrives, so the
    // 6th belongs to both stays.
    const int Early = AddStay(Room12, "12", Day(2026, 12, 3), 3);
    const int Late = AddStay(Room12, "12", Day(2026, 12, 6), 2);

    // The 5th is inside Early, so the Layout View opens Early and refreshes itself once.
    LayoutRoom("12", Day(2026, 12, 5));
    Main->Edit7Click();
    ASSERT_TRUE(Dialog->isVisible());
    EXPECT_EQ(ReservationID, QString::number(Early));
    EXPECT_EQ(Refreshed, 1);
    Dialog->hide();

    // The calendar's row kinds: the stay arriving, staying or leaving on its date.
    struct TCase {
        const char* Kind;
        int Stay;
    };
    for (const TCase& Case :
         {TCase{"Arrival", Late}, TCase{"InHouse", Early}, TCase{"Departure", Early}}) {
        SCOPED_TRACE(Case.Kind);
        // Arrival on the 6th can only be Late and InHouse on the 4th only Early; the Departure row
        // is first set to the 4th, then CalendarDate is moved below.
        CalendarRow(Case.Kind, "12", Case.Stay == Late ? Day(2026, 12, 6) : Day(2026, 12, 4));
        // On the 6th Early leaves while Late arrives, so a Departure row on that day must open the
        // leaving stay, Early.
        if (std::string(Case.Kind) == "Departure") Main->CalendarDate = Day(2026, 12, 6);
        Main->EditReservation2Click();
        ASSERT_TRUE(Dialog->isVisible());
        EXPECT_EQ(ReservationID, QString::number(Case.Stay));
        Dialog->hide();
    }
    // The Layout View is refreshed after the calendar's Edit only while it is shown.
    EXPECT_EQ(Refreshed, 1);

    // A free room.
    TakeMessages();
    // Room 20 has no stay on the 5th, so the Layout View reports the room as free.
    LayoutRoom("20", Day(2026, 12, 5));
    Main->Edit7Click();
    EXPECT_EQ(TakeMessages(), QStringList{"No Reservation found! Room is free."});
    EXPECT_FALSE(Dialog->isVisible());
    // Early arrived on the 3rd, so an Arrival row for room 12 on the 4th matches no stay.
    CalendarRow("Arrival", "12", Day(2026, 12, 4));
    Main->EditReservation2Click();
    EXPECT_EQ(TakeMessages(), QStringList{"No Reservation found! Room is free."});

    // A group member does not open from the views either: its room line is on the head's
    // invoice.
    const int Head = AddStay(Room20, "20", Day(2026, 12, 10), 2, {{"IsGroup", "True"}});
    AddStay(Room14, "14", Day(2026, 12, 10), 2, {{"GroupID", std::to_string(Head)}});
    // Edit and Invoice from the Layout View and Edit from the Calendar View each refuse the
    // member, giving three equal messages.
    LayoutRoom("14", Day(2026, 12, 10));
    Main->Edit7Click();
    Main->Invoice1Click();
    CalendarRow("InHouse", "14", Day(2026, 12, 11));
    Main->EditReservation2Click();
    EXPECT_EQ(TakeMessages(),
              QStringList(3, "Group Reservation! To view please open the main Reservation!"));
    EXPECT_FALSE(Dialog->isVisible());
}

TEST_F(TReservationCommandsTest, InvoiceOpensTheInvoicePageOfTheStayArrivingThatDay) {
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 3), 3,
                             {{"Rate", "100"}, {"RoomTax", "13"}, {"RoomTaxCode", "A"}});
    // From the sheet, Invoice needs the cell of the arrival day, the 3rd.
    Grid().SetCurrentCell(ColOf(12, 3), RowOf(14));
    Main->ShowInvoice1->trigger();
    ASSERT_TRUE(Dialog->isVisible());
    EXPECT_EQ(ReservationID, QString::number(Stay));
    EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), TNewReservation::InvoicePage);
    Dialog->hide();

    // The views find the stay on any of its days: the 4th is a middle night of the stay.
    LayoutRoom("12", Day(2026, 12, 4));
    Main->Invoice1Click();
    ASSERT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), TNewReservation::InvoicePage);
    Dialog->hide();

    CalendarRow("InHouse", "12", Day(2026, 12, 4));
    Main->Invoice2Click();
    ASSERT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), TNewReservation::InvoicePage);
    Dialog->hide();

    // Not the arrival day: the sheet's Invoice and Cancel find nothing.
    TakeMessages();
    // The 4th is inside the stay but not its arrival day, so the sheet's Invoice and Cancel both
    // ask for a room instead.
    Grid().SetCurrentCell(ColOf(12, 4), RowOf(14));
    Main->AdvToolBarButton21Click();
    Main->AdvToolBarButton18Click();
    EXPECT_EQ(TakeMessages(),
              (QStringList{"Please select a room first!", "Please select a room first!"}));
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_FALSE(Cancelled(Stay));
}

// ---- Cancel --------------------------------------------------------------------------------

TEST_F(TReservationCommandsTest, CancellingAStayMarksItAndLogsIt) {
    // The sheet is built for 2015 so the 2015 stay below is drawn on it.
    SheetYear = 2015;
    Main->CreateSheet();
    Sql("INSERT INTO GuestReservations (ID, GuestCode, RoomID, RoomNumber, ArrivalDate, "
        "DepartureDate, NoNights) VALUES (7, 'G1', :r, '12', :a, :d, 3)",
        {{"r", Room12},
         {"a", TSQLValue::Date(Day(2015, 5, 3))},
         {"d", TSQLValue::Date(Day(2015, 5, 6))}});
    // One room line and one extra on the stay's invoice; cancelling must delete only the room
    // line.
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, IsRoom, Description) VALUES "
        "(7, 'G1', 'True', 'Room 12'), (7, 'G1', 'False', 'Minibar')");
    Draw();
    // 3 May 2015 is 31+28+31+30+2 = 122 days after 1 January, so the arrival column is FirstDayCol
    // + 122.
    const int Col = FirstDayCol + static_cast<int>(Day(2015, 5, 3) - Day(2015, 1, 1));
    ASSERT_EQ(Grid().Cell(Col, RowOf(14)), " ");
    Grid().SetCurrentCell(Col, RowOf(14));
    Dialogs->AnswerMessage(mrYes);
    Main->CancelReservation1->trigger();
    // Messages is read here without draining; nothing was shown before in this test.
    EXPECT_EQ(Messages(), QStringList{"Cancel Reservation?"});
    EXPECT_EQ(StayField(7, "Cancelled"), "True");
    EXPECT_EQ(StayField(7, "CancelledUser"), "admin");
    EXPECT_EQ(StayField(7, "CancelledDate"), "13/12/2026");
    EXPECT_EQ(StayField(7, "CancelledTime"), "12:00:00");
    // The log row's detail puts "Room:" straight after the ID with no space, and two spaces before
    // each date.
    EXPECT_EQ(LogRows(), QStringList{"Reservation Canceled|ID: 7Room: 12  03/05/2015  06/05/2015"});
    // The room line goes, the extras stay; the cells are free.
    EXPECT_EQ(Value("SELECT Description FROM RoomInvoice WHERE ReservationID = 7"), "Minibar");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM RoomInvoice"), "1");
    EXPECT_TRUE(Grid().Cell(Col, RowOf(14)).isEmpty());
    EXPECT_EQ(Grid().CellGraphic(Col, RowOf(14)), nullptr);
}

// One fixture of stays, cancelled from the sheet and the two views: the questions asked and
// the stays cancelled.
TEST_F(TReservationCommandsTest, CancelAsksAndCancelsTheStayOrTheWholeGroup) {
    // Set anew by AddFixture for every case, so each case's expected sets are built from that
    // case's fresh IDs.
    int Single = 0, Arrived = 0, Head = 0, Member1 = 0, Member2 = 0, Head2 = 0, Member3 = 0,
        Odd = 0;
    // Every case starts from the same stays and an empty User_Log, so the cancelled sets and log
    // counts of a case do not depend on earlier cases.
    auto AddFixture = [&] {
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM User_Log");
        // The single stay sits in sheet row 14 and the checked-in stay in row 13, the rows the
        // Sheet cases below select on the 3rd.
        Single = AddStay(Room12, "12", Day(2026, 12, 3), 3);
        Arrived = AddStay(Room20, "20", Day(2026, 12, 3), 3, {{"CheckedIn", "True"}});
        Head = AddStay(RoomIDOf("101"), "101", Day(2026, 12, 5), 2, {{"IsGroup", "True"}});
        const std::string Group = std::to_string(Head);
        Member1 = AddStay(RoomIDOf("102"), "102", Day(2026, 12, 5), 2, {{"GroupID", Group}});
        Member2 = AddStay(RoomIDOf("103"), "103", Day(2026, 12, 5), 2, {{"GroupID", Group}});
        Head2 = AddStay(RoomIDOf("201"), "201", Day(2026, 12, 5), 2, {{"IsGroup", "True"}});
        Member3 = AddStay(RoomIDOf("202"), "202", Day(2026, 12, 5), 2,
                          {{"GroupID", std::to_string(Head2)}, {"CheckedIn", "True"}});
        // Neither single, nor a head, nor a member: a GroupID and IsGroup "True".
        Odd = AddStay(RoomIDOf("104"), "104", Day(2026, 12, 5), 2,
                      {{"GroupID", std::to_string(Head2)}, {"IsGroup", "True"}});
        // The sheet is rebuilt and drawn after the stays are added, so cancelling clears drawn
        // cells.
        Main->CreateSheet();
        Draw();
    };
    // The two questions and the refusal every case is checked against; group cancellations ask the
    // longer question.
    const QString Ask7 = "Cancel Reservation?";
    const QString Ask9 =
        "This is a group Reservation! Please note all Reservations in this group will be "
        "cancelled! Continue cancel?";
    const QString Refused6 = "Cannot cancel Reservation which state is Checked In/Checked Out";
    struct TCase {
        const char* Name;
        std::function<void()> Run;
        // With mrNone no answer is queued, and the case expects that nothing is asked.
        TModalResult Answer;  // mrNone: nothing asked
        std::function<QStringList()> Shown;
        std::function<std::set<int>()> Cancelled;
        int LogRows;
    };
    // The returned closures copy SortNo and D because they are kept in Cases and run after Sheet
    // has returned.
    auto Sheet = [&](int SortNo, int D) {
        return [this, SortNo, D] {
            Grid().SetCurrentCell(ColOf(12, D), RowOf(SortNo));
            Main->AdvToolBarButton18Click();
        };
    };
    auto Layout = [&](const char* RoomNo, int D) {
        return [this, RoomNo, D] {
            LayoutRoom(RoomNo, Day(2026, 12, D));
            Main->Cancel1Click();
        };
    };
    // A member taken from the sheet cancels its whole group, while the same member taken from the
    // Layout View cancels only itself; group cancellations write no log row, single ones write
    // one.
    const TCase Cases[] = {
        {"single, No", Sheet(14, 3), mrNo, [&] { return QStringList{Ask7}; },
         [&] { return std::set<int>{}; }, 0},
        {"single, Yes", Sheet(14, 3), mrYes, [&] { return QStringList{Ask7}; },
         [&] { return std::set<int>{Single}; }, 1},
        {"a stay of no kind, as a single stay", Sheet(4, 5), mrYes,
         [&] { return QStringList{Ask7}; }, [&] { return std::set<int>{Odd}; }, 1},
        {"checked in", Sheet(13, 3), mrNone, [&] { return QStringList{Refused6}; },
         [&] { return std::set<int>{}; }, 0},
        {"a member from the sheet", Sheet(2, 5), mrYes, [&] { return QStringList{Ask9}; },
         [&] {
             // Selecting a member from the sheet takes the whole group, the head included.
             return std::set<int>{Head, Member1, Member2};
         },
         0},
        {"a group with a member checked in", Sheet(5, 5), mrNone,
         [&] { return QStringList{Refused6}; }, [&] { return std::set<int>{}; }, 0},
        {"not the arrival day",
         [&] {
             // Undrawn, so that the day is not part of the stay's cell.
             Main->CreateSheet();
             // CreateSheet has cleared the drawing, so the 4th of the single stay is not part of a
             // drawn cell and the sheet finds no stay there.
             Sheet(14, 4)();
         },
         mrNone, [&] { return QStringList{"Please select a room first!"}; },
         [&] { return std::set<int>{}; }, 0},
        {"a member from the Layout View", Layout("102", 6), mrYes,
         [&] { return QStringList{Ask7}; }, [&] { return std::set<int>{Member1}; }, 1},
        {"a head from the Layout View", Layout("101", 6), mrYes, [&] { return QStringList{Ask9}; },
         [&] {
             // Chosen from the Layout View, the head takes its members with it.
             return std::set<int>{Head, Member1, Member2};
         },
         0},
        {"a head from the Layout View, a member checked in", Layout("201", 5), mrNone,
         [&] { return QStringList{Refused6}; }, [&] { return std::set<int>{}; }, 0},
        {"checked in, from the Layout View", Layout("20", 4), mrNone,
         [&] { return QStringList{Refused6}; }, [&] { return std::set<int>{}; }, 0},
        {"a free room from the Layout View", Layout("12", 9), mrNone,
         [&] { return QStringList{"No Reservation found! Room is free."}; },
         [&] { return std::set<int>{}; }, 0},
        {"a stay from the Calendar View",
         [&] {
             // The Calendar View cancels the stay that is in house on the 4th, the single stay in
             // room 12.
             CalendarRow("InHouse", "12", Day(2026, 12, 4));
             Main->CancelReservation2Click();
         },
         mrYes, [&] { return QStringList{Ask7}; }, [&] { return std::set<int>{Single}; }, 1},
    };
    // The hooks count how often each view is brought up to date across all the cases.
    int LayoutRefreshes = 0, DayListRedraws = 0;
    MainWindowHooks.RefreshLayoutView = [&] { ++LayoutRefreshes; };
    MainWindowHooks.RedrawCalendarDayList = [&] { ++DayListRedraws; };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        AddFixture();
        TakeMessages();
        // The answer is queued before the command runs, so the question is answered as soon as it
        // is shown.
        if (Case.Answer != mrNone) Dialogs->AnswerMessage(Case.Answer);
        Case.Run();
        EXPECT_EQ(TakeMessages(), Case.Shown());
        EXPECT_EQ(CancelledStays(), Case.Cancelled());
        EXPECT_EQ(LogRows().size(), Case.LogRows);
        // Each cancelled stay's row must have its cells freed on both the 3rd and the 5th,
        // whichever day the stay started.
        for (int ID : Case.Cancelled()) {
            const int Row = Main->RoomRow(Q(StayField(ID, "RoomID")));
            EXPECT_TRUE(Grid().Cell(ColOf(12, 5), Row).isEmpty() &&
                        Grid().Cell(ColOf(12, 3), Row).isEmpty())
                << ID;
        }
    }
    // Each view is brought up to date after its command found a stay.
    EXPECT_EQ(LayoutRefreshes, 4);
    // Only the Calendar View case redraws the day list.
    EXPECT_EQ(DayListRedraws, 1);
}

// An error at the third stay of a group leaves the whole group as it was, on the sheet too.
TEST_F(TReservationCommandsTest, AGroupIsCancelledWholeOrNotAtAll) {
    // A head in room 101 with two members; all three arrive on the 5th.
    const int Head = AddStay(RoomIDOf("101"), "101", Day(2026, 12, 5), 2, {{"IsGroup", "True"}});
    const std::string Group = std::to_string(Head);
    const int Member1 = AddStay(RoomIDOf("102"), "102", Day(2026, 12, 5), 2, {{"GroupID", Group}});
    const int Member2 = AddStay(RoomIDOf("103"), "103", Day(2026, 12, 5), 2, {{"GroupID", Group}});
    Draw();
    // Counts posts on the writer query; the third post throws, after the first two rows have
    // already been posted.
    int Posts = 0;
    TSKNQuery& Writer = *Data->SKNUniversal3;
    // The handler in place before is kept so it can be put back, whatever the outcome.
    const TDataSetNotifyEvent Previous = Writer.BeforePost;
    Writer.BeforePost = [&](TDataSet*) {
        if (++Posts == 3) throw EDatabaseError("the disk is full");
    };
    Grid().SetCurrentCell(ColOf(12, 5), RowOf(1));
    Dialogs->AnswerMessage(mrYes);
    // The database error reaches the caller of the command, which must leave the whole group as it
    // was.
    EXPECT_THROW(Main->AdvToolBarButton18Click(), EDatabaseError);
    Writer.BeforePost = Previous;
    EXPECT_EQ(Posts, 3);
    // No transaction may be left open after the error.
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    for (int ID : {Head, Member1, Member2}) {
        EXPECT_EQ(StayField(ID, "Cancelled"), "False") << ID;
        // The cells still hold the single space of a drawn stay, so the sheet was not cleared for
        // the group either.
        EXPECT_EQ(Grid().Cell(ColOf(12, 5), Main->RoomRow(Q(StayField(ID, "RoomID")))), " ") << ID;
    }
    // Cancelled again, the group goes whole; a room taken out of the group before keeps the
    // stamps of its own cancellation, and the stay now in that room its cell.
    const int Removed = AddStay(RoomIDOf("104"), "104", Day(2026, 12, 5), 2,
                                {{"GroupID", Group},
                                 {"Cancelled", "True"},
                                 {"CancelledUser", "sam"},
                                 {"CancelledTime", "08:00:00"}});
    // A new stay in room 104 arriving on the same day; its drawn cell must survive the group's
    // cancellation.
    AddStay(RoomIDOf("104"), "104", Day(2026, 12, 5), 2);
    Draw();
    Grid().SetCurrentCell(ColOf(12, 5), RowOf(1));
    Dialogs->AnswerMessage(mrYes);
    // The post counter is no longer attached, so this cancellation goes through.
    Main->AdvToolBarButton18Click();
    for (int ID : {Head, Member1, Member2}) EXPECT_EQ(StayField(ID, "Cancelled"), "True") << ID;
    // The member removed earlier keeps its own cancellation's user and time; the group
    // cancellation does not stamp it again.
    EXPECT_EQ(StayField(Removed, "CancelledUser"), "sam");
    EXPECT_EQ(StayField(Removed, "CancelledTime"), "08:00:00");
    // Row 4 is room 104: its cell still shows the new stay there, not cleared with the group.
    EXPECT_EQ(Grid().Cell(ColOf(12, 5), RowOf(4)), " ");
}

}  // namespace
