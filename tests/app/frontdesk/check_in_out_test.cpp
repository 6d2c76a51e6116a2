// Check-in and check-out: the single window over the sheet's current stay (its steps, undo,
// payments due, the room's status) and the multiple window for a day's arrivals and
// departures; the room-status menu.

#include <QPushButton>
#include <QTest>
#include <functional>

#include "app/frontdesk/available_rooms.h"
#include "app/shell/reservation_cells.h"
#include "front_desk_commands_test_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

namespace {

class TCheckInOutTest : public TFrontDeskCommandsTest {
protected:
    void SetUp() override {
        TFrontDeskCommandsTest::SetUp();
        Window = Guest_Checkin_out.Get();
        Multi = MultiCheckInOut.Get();
    }
    // Makes the stay the sheet's current reservation, as a click on its cell does.
    void SelectStay(int ID) {
        OpenSQL(*Data->SKNQueryReservations, "SELECT * FROM GuestReservations WHERE ID = :id",
                {{"id", ID}});
    }
    QString RoomStatus(int RoomID) {
        return Q(Value("SELECT RoomStatus FROM Settings_Rooms WHERE ID = :id", {{"id", RoomID}}));
    }
    bool RowShows(int Row, const char* Picture) {
        const QPixmap Shown = Grid().Picture(2, Row);
        return !Shown.isNull() && Shown.toImage() == NamedPicture(Picture).toImage();
    }
    // The stay's bill: a room line of Owed, or a payment of what was paid beyond it.
    void AddBill(int Stay, double Owed) {
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Net_SumTotal, Tax, ExtraTaxes, "
            "Payment) VALUES (:id, 'G1', :net, '0', '0', :paid)",
            {{"id", Stay},
             {"net", TSQLValue::Float(Owed > 0 ? Owed : 0)},
             {"paid", TSQLValue::Float(Owed < 0 ? -Owed : 0)}});
    }
    // The multiple window's rows: "room|guest|ticked".
    QStringList MultiRows() {
        QStringList Rows;
        TStringGrid& List = *Multi->AdvStringGrid1;
        for (int Row = 1; Row < List.RowCount(); ++Row)
            if (List.HasCheckBox(0, Row))
                Rows << List.Cell(1, Row) + "|" + List.Cell(2, Row) + "|" +
                            (List.IsChecked(0, Row) ? "x" : "-");
        return Rows;
    }

    // A checked-in stay of room "12" (the only stay), drawn on a fresh sheet; with a split date,
    // split into room "20" from that date on.
    int AddCheckedInStay(TDateTime Arrival, int Nights, TDateTime SplitFrom = 0) {
        Sql("DELETE FROM GuestReservations");
        Main->CreateSheet();
        std::vector<std::pair<std::string, std::string>> More = {{"CheckedIn", "True"}};
        if (SplitFrom != 0)
            More.insert(More.end(), {{"Splitted", "True"},
                                     {"SplittedFrom", S(Q(DateToStr(SplitFrom)))},
                                     {"SplittedTo", std::to_string(Room20)}});
        const int Stay = AddStay(Room12, "12", Arrival, Nights, More);
        Draw();
        return Stay;
    }

    TGuest_Checkin_out* Window = nullptr;
    TMultiCheckInOut* Multi = nullptr;
};

TEST_F(TCheckInOutTest, CheckInStampsTheTimeShownAndUndoTakesItBack) {
    const int Stay = AddStay(Room12, "12", Today, 2);
    Draw();
    SelectStay(Stay);
    Main->GuestCheckIn1->trigger();
    ASSERT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->Caption(), "Guest Check In");
    EXPECT_EQ(Window->BitBtn1->text(), "Undo Check In");
    EXPECT_EQ(Window->BitBtn2->text(), "Check In");
    EXPECT_TRUE(Window->BitBtn2->isEnabled());
    EXPECT_FALSE(Window->BitBtn1->isEnabled());
    EXPECT_TRUE(Window->DateTimePicker1->isEnabled());
    EXPECT_EQ(Q(TimeToStr(Window->DateTimePicker1->Time())), "12:00:00");
    Window->DateTimePicker1->SetTime(EncodeTime(10, 15, 0, 0));
    // A new stay dropped in the dialog earlier does not lend the redrawn cell its guest.
    IsNewReservation = true;
    Data->SKNQueryEDITCustomer->Close();
    QTest::mouseClick(Window->BitBtn2, Qt::LeftButton);
    EXPECT_FALSE(Window->isVisible());
    const auto* Cell = dynamic_cast<TFormMain::TComplexGradientCell*>(
        Grid().CellGraphic(ColOf(12, 13), RowOf(14)).get());
    ASSERT_NE(Cell, nullptr);
    EXPECT_EQ(Cell->FLine1Txt, "Doe J");
    EXPECT_EQ(Cell->mycolor,
              StringToColor(Data->SKNQueryConfig->FieldByName("Colors.CheckIn")->AsString()));
    EXPECT_EQ(StayField(Stay, "CheckedIn"), "True");
    EXPECT_EQ(StayField(Stay, "CheckInTime"), "10:15:00");
    EXPECT_EQ(StayField(Stay, "CheckInDate"), "13/12/2026");
    EXPECT_EQ(StayField(Stay, "CheckInUser"), "admin");
    // A check-in leaves the room's status as it was.
    EXPECT_EQ(RoomStatus(Room12), "clean");

    // Shown again: the stored time, and only the undo; No to its question changes nothing.
    SelectStay(Stay);
    Main->GuestCheckIn1Click();
    EXPECT_FALSE(Window->BitBtn2->isEnabled());
    EXPECT_TRUE(Window->BitBtn1->isEnabled());
    EXPECT_FALSE(Window->DateTimePicker1->isEnabled());
    EXPECT_EQ(Q(TimeToStr(Window->DateTimePicker1->Time())), "10:15:00");
    TakeMessages();
    Dialogs->AnswerMessage(mrNo);
    QTest::mouseClick(Window->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(TakeMessages(), QStringList{"Undo? Please confirm"});
    EXPECT_EQ(StayField(Stay, "CheckedIn"), "True");
    Dialogs->AnswerMessage(mrYes);
    QTest::mouseClick(Window->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(StayField(Stay, "CheckedIn"), "False");
    EXPECT_EQ(StayField(Stay, "CheckInTime"), "");
    EXPECT_EQ(StayField(Stay, "CheckInDate"), "");
    EXPECT_EQ(StayField(Stay, "CheckInUser"), "");
}

TEST_F(TCheckInOutTest, CheckOutNeedsAnArrivalAndAsksWhenPaymentsAreDue) {
    const int Waiting = AddStay(Room12, "12", Today, 2);
    SelectStay(Waiting);
    Main->GuestCheckOut1Click();
    EXPECT_EQ(TakeMessages(), QStringList{"Customer has not arrived yet"});
    EXPECT_FALSE(Window->isVisible());

    // What is due comes from the stay's bill, not from the balance last stored with it.
    struct TCase {
        double Owed;
        const char* StoredBalance;
        TModalResult Answer;  // mrNone: nothing asked
        bool CheckedOut;
    };
    for (const TCase& Case :
         {TCase{0, "20", mrNone, true}, TCase{-5, "0", mrNone, true}, TCase{20, "0", mrNo, false},
          TCase{20, "", mrYes, true}, TCase{0.004, "0", mrNone, true}}) {
        SCOPED_TRACE(std::to_string(Case.Owed) + (Case.Answer == mrNo ? " No" : ""));
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM RoomInvoice");
        const int Stay = AddStay(Room12, "12", Today - 2, 2,
                                 {{"CheckedIn", "True"}, {"Balance", Case.StoredBalance}});
        AddBill(Stay, Case.Owed);
        SelectStay(Stay);
        Main->GuestCheckOut1->trigger();
        ASSERT_TRUE(Window->isVisible());
        EXPECT_EQ(Window->Caption(), "Guest Check Out");
        EXPECT_EQ(Window->BitBtn1->text(), "Undo Check Out");
        EXPECT_EQ(Window->BitBtn2->text(), "Check Out");
        TakeMessages();
        if (Case.Answer != mrNone) Dialogs->AnswerMessage(Case.Answer);
        QTest::mouseClick(Window->BitBtn2, Qt::LeftButton);
        EXPECT_EQ(TakeMessages(), Case.Answer == mrNone
                                      ? QStringList{}
                                      : QStringList{"Payments are due, Continue?"});
        EXPECT_EQ(StayField(Stay, "CheckedOut"), Case.CheckedOut ? "True" : "False");
        EXPECT_EQ(StayField(Stay, "CheckOutUser"), Case.CheckedOut ? "admin" : "");
        EXPECT_EQ(Window->isVisible(), !Case.CheckedOut);
        Window->hide();
    }
}

// A group member's room is on its head's bill: leaving, the member is asked while that bill is
// owed, and not once the head paid it, whatever the member's own stored balance says.
TEST_F(TCheckInOutTest, AGroupMemberLeavesOnItsHeadsBill) {
    for (const double HeadOwes : {40.0, 0.0}) {
        SCOPED_TRACE(HeadOwes);
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM RoomInvoice");
        const int Head = AddStay(Room20, "20", Today - 2, 2,
                                 {{"CheckedIn", "True"}, {"IsGroup", "True"}, {"Balance", "0"}});
        const int Member = AddStay(Room12, "12", Today - 2, 2,
                                   {{"CheckedIn", "True"},
                                    {"GroupID", std::to_string(Head)},
                                    {"Balance", HeadOwes > 0 ? "0" : "40"}});
        AddBill(Head, HeadOwes);
        SelectStay(Member);
        Main->GuestCheckOut1->trigger();
        ASSERT_TRUE(Window->isVisible());
        TakeMessages();
        if (HeadOwes > 0) Dialogs->AnswerMessage(mrNo);
        QTest::mouseClick(Window->BitBtn2, Qt::LeftButton);
        EXPECT_EQ(TakeMessages(),
                  HeadOwes > 0 ? QStringList{"Payments are due, Continue?"} : QStringList{});
        EXPECT_EQ(StayField(Member, "CheckedOut"), HeadOwes > 0 ? "False" : "True");
        Window->hide();
    }
}

// The room of the stay's RoomID turns dirty at check-out and clean at its undo, wherever its
// row is after the rooms were re-sorted.
TEST_F(TCheckInOutTest, CheckOutMarksTheStaysOwnRoomDirtyAndItsUndoClean) {
    Sql("UPDATE Settings_Rooms SET SortNo = 15 WHERE ID = :id", {{"id", Room12}});
    Sql("UPDATE Settings_Rooms SET SortNo = 14 WHERE ID = :id", {{"id", Room14}});
    Main->CreateSheet();
    const int Stay = AddStay(Room12, "12", Today - 2, 2, {{"CheckedIn", "True"}});
    Draw();
    SelectStay(Stay);
    Main->GuestCheckOut1Click();
    QTest::mouseClick(Window->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(RoomStatus(Room12), "dirty");
    EXPECT_EQ(RoomStatus(Room14), "clean");
    EXPECT_TRUE(RowShows(RowOf(15), "dirty"));
    EXPECT_TRUE(RowShows(RowOf(14), "clean"));

    // A checked-out stay: its check-in window offers no undo.
    SelectStay(Stay);
    Main->GuestCheckIn1Click();
    EXPECT_FALSE(Window->BitBtn1->isEnabled());
    EXPECT_FALSE(Window->BitBtn2->isEnabled());
    Window->BitBtn1Click();
    EXPECT_EQ(StayField(Stay, "CheckedIn"), "True");
    Window->hide();

    SelectStay(Stay);
    Main->GuestCheckOut1Click();
    EXPECT_TRUE(Window->BitBtn1->isEnabled());
    Dialogs->AnswerMessage(mrYes);
    QTest::mouseClick(Window->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(StayField(Stay, "CheckedOut"), "False");
    EXPECT_EQ(StayField(Stay, "CheckOutTime"), "");
    EXPECT_EQ(RoomStatus(Room12), "clean");
    EXPECT_TRUE(RowShows(RowOf(15), "clean"));
}

TEST_F(TCheckInOutTest, TheRoomStatusMenuMarksRoomsByHand) {
    Main->PopupRow = RowOf(14);
    Main->RoomDirty1->trigger();
    EXPECT_EQ(RoomStatus(Room12), "dirty");
    EXPECT_TRUE(RowShows(RowOf(14), "dirty"));
    Main->PopupRow = RowOf(14);
    Main->RoomClean1->trigger();
    EXPECT_EQ(RoomStatus(Room12), "clean");

    // A row without a room stores nothing (and adds no room).
    const std::string Rooms = Value("SELECT COUNT(*) FROM Settings_Rooms");
    Main->SetRoomStatus(Grid().RowCount(), "dirty");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Settings_Rooms"), Rooms);

    // Every room row, with stays or without.
    Sql("UPDATE Settings_Rooms SET RoomStatus = 'dirty'");
    Main->CreateSheet();
    AddStay(Room20, "20", Today, 2);
    Main->SetallRoomstoClean1->trigger();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Settings_Rooms WHERE RoomStatus <> 'clean'"), "0");
    for (int Row = Grid().FixedRows(); Row < Grid().RowCount(); ++Row)
        EXPECT_TRUE(RowShows(Row, "clean")) << Row;
}

TEST_F(TCheckInOutTest, MultipleCheckInListsTheDaysArrivalsAndStampsTheTicked) {
    AddGuest("G2", "Roe", "Jane");
    Sql("DELETE FROM GuestReservations");
    const int Cancelled = AddStay(Room12, "12", Today, 2, {{"Cancelled", "True"}});
    const int Twelve = AddStay(Room12, "12", Today, 2);
    const int Twenty = AddStay(Room20, "20", Today, 1);
    Sql("UPDATE GuestReservations SET GuestCode = 'G2' WHERE ID = :id", {{"id", Twenty}});
    AddStay(Room14, "14", Today, 1, {{"CheckedIn", "True"}});
    const int Tomorrow = AddStay(Room14, "14", Today + 1, 1);
    Main->MultiCheckIn1->trigger();
    ASSERT_TRUE(Multi->isVisible());
    EXPECT_FALSE(Main->isEnabled());
    EXPECT_EQ(Multi->Caption(), "Multi Check in");
    EXPECT_EQ(Multi->Button3->text(), "Check in");
    EXPECT_EQ(Multi->PlannerDatePicker1->Date(), Today);
    EXPECT_EQ(MultiRows(), (QStringList{"12|Doe John|-", "20|Roe Jane|-"}));

    // The header's box ticks and unticks every row.
    TStringGrid& List = *Multi->AdvStringGrid1;
    QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, List.CellRect(0, 0).center());
    EXPECT_EQ(MultiRows(), (QStringList{"12|Doe John|x", "20|Roe Jane|x"}));
    QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, List.CellRect(0, 0).center());
    EXPECT_EQ(MultiRows(), (QStringList{"12|Doe John|-", "20|Roe Jane|-"}));

    // Another day: its arrivals; the ticked one is stamped now and today.
    Multi->PlannerDatePicker1->SetDate(Today + 1);
    EXPECT_EQ(MultiRows(), QStringList{"14|Doe John|-"});
    QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, List.CellRect(0, 1).center());
    EXPECT_EQ(MultiRows(), QStringList{"14|Doe John|x"});
    Multi->PlannerDatePicker1->SetDate(Today);
    List.SetCheckBox(0, 1, true);
    EXPECT_EQ(MultiRows(), (QStringList{"12|Doe John|x", "20|Roe Jane|-"}));
    QTest::mouseClick(Multi->Button3, Qt::LeftButton);
    EXPECT_FALSE(Multi->isVisible());
    EXPECT_TRUE(Main->isEnabled());
    EXPECT_EQ(StayField(Twelve, "CheckedIn"), "True");
    EXPECT_EQ(StayField(Twelve, "CheckInDate"), "13/12/2026");
    EXPECT_EQ(StayField(Twelve, "CheckInTime"), "12:00:00");
    EXPECT_EQ(StayField(Twelve, "CheckInUser"), "admin");
    EXPECT_EQ(StayField(Cancelled, "CheckedIn"), "False");
    EXPECT_EQ(StayField(Twenty, "CheckedIn"), "False");
    EXPECT_EQ(StayField(Tomorrow, "CheckedIn"), "False");
    // The shared query stays on the last stay handled.
    EXPECT_EQ(Field("ID"), std::to_string(Twelve));
}

TEST_F(TCheckInOutTest, MultipleCheckInStampsTodayWhateverDayThePickerShows) {
    const int Tomorrow = AddStay(Room14, "14", Today + 1, 1);
    Main->MultiCheckIn1Click();
    Multi->PlannerDatePicker1->SetDate(Today + 1);
    Multi->AdvStringGrid1->SetCheckBox(0, 1, true);
    Clock.SetLocalDateTime(Today + 0.75);
    Multi->Button3Click();
    EXPECT_EQ(StayField(Tomorrow, "CheckedIn"), "True");
    EXPECT_EQ(StayField(Tomorrow, "CheckInDate"), "13/12/2026");
    EXPECT_EQ(StayField(Tomorrow, "CheckInTime"), "18:00:00");
}

TEST_F(TCheckInOutTest, MultipleCheckOutAsksForEachRoomWithPaymentsDueAndLeavesRoomStatus) {
    Sql("DELETE FROM GuestReservations");
    const int Paid =
        AddStay(Room20, "20", Today - 2, 2, {{"CheckedIn", "True"}, {"Balance", "15"}});
    const int Due = AddStay(Room12, "12", Today - 2, 2, {{"CheckedIn", "True"}});
    const int DueToo = AddStay(Room14, "14", Today - 2, 2, {{"CheckedIn", "True"}});
    AddBill(Paid, 0);
    AddBill(Due, 30);
    AddBill(DueToo, 10);
    AddStay(Room14, "14", Today - 3, 3, {{"CheckedIn", "True"}, {"CheckedOut", "True"}});
    AddStay(Room12, "12", Today - 1, 1);  // not checked in
    Main->MultiCheckOut1->trigger();
    EXPECT_EQ(Multi->Caption(), "Multi Check out");
    EXPECT_EQ(Multi->Button3->text(), "Check out");
    EXPECT_EQ(MultiRows(), (QStringList{"12|Doe John|-", "14|Doe John|-", "20|Doe John|-"}));
    TStringGrid& List = *Multi->AdvStringGrid1;
    QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, List.CellRect(0, 0).center());
    TakeMessages();
    Dialogs->AnswerMessage(mrYes);
    Dialogs->AnswerMessage(mrNo);
    QTest::mouseClick(Multi->Button3, Qt::LeftButton);
    EXPECT_EQ(TakeMessages(), (QStringList{"Payments are due for Room 12, Continue?",
                                           "Payments are due for Room 14, Continue?"}));
    EXPECT_EQ(StayField(Due, "CheckedOut"), "True");
    EXPECT_EQ(StayField(DueToo, "CheckedOut"), "False");
    EXPECT_EQ(StayField(Paid, "CheckedOut"), "True");
    EXPECT_EQ(StayField(Paid, "CheckOutUser"), "admin");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Settings_Rooms WHERE RoomStatus = 'dirty' AND ID IN "
                    "(:a, :b, :c)",
                    {{"a", Room12}, {"b", Room14}, {"c", Room20}}),
              "0");
}

// A guest who leaves before the booked departure (after a first night) frees the room from
// today: the stay ends today, and the sheet and its occupancy row show the nights not used free
// at once; a split stay that leaves before its second room is a stay in its first room only.
TEST_F(TCheckInOutTest, AnEarlyCheckOutEndsTheStayTodayOnTheSheetToo) {
    struct TCase {
        const char* Name;
        int FromToday;  // the arrival, in days from today
        int Nights;
        bool Split;  // into room "20" from 14/12
        const char* Departure;
        const char* NightsLeft;
    };
    const TCase Cases[] = {
        {"early", -2, 5, false, "13/12/2026", "2"},
        {"early, split later", -2, 5, true, "13/12/2026", "2"},
        {"on the day booked", -2, 2, false, "13/12/2026", "2"},
        {"on the day of arrival", 0, 3, false, "16/12/2026", "3"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const int Stay =
            AddCheckedInStay(Today + Case.FromToday, Case.Nights, Case.Split ? Today + 1 : 0);
        const QString Free = Grid().Cell(ColOf(12, 30), 2);  // a day without stays
        SelectStay(Stay);
        Main->GuestCheckOut1Click();
        QTest::mouseClick(Window->BitBtn2, Qt::LeftButton);
        EXPECT_EQ(StayField(Stay, "CheckedOut"), "True");
        EXPECT_EQ(StayField(Stay, "DepartureDate"), Case.Departure);
        EXPECT_EQ(StayField(Stay, "NoNights"), Case.NightsLeft);
        EXPECT_EQ(StayField(Stay, "Splitted"), "False");
        const bool Ended = std::string(Case.Departure) == "13/12/2026";
        for (int Day = 13; Day <= 15; ++Day) {
            SCOPED_TRACE(Day);
            EXPECT_EQ(Grid().Cell(ColOf(12, Day), 2) == Free, Ended);
            EXPECT_EQ(Grid().Cell(ColOf(12, Day), RowOf(13)), "");  // the split's second room
        }
        Window->hide();
    }
}

// The multiple check-out of a later day's departures ends those stays today as the single
// window does: the nights not used are free on the sheet and in the occupancy row at once.
TEST_F(TCheckInOutTest, AnEarlyMultipleCheckOutEndsTheStaysToday) {
    Sql("DELETE FROM GuestReservations");
    Main->CreateSheet();
    const int Stay = AddStay(Room12, "12", Today - 2, 3, {{"CheckedIn", "True"}});
    Draw();
    const QString Free = Grid().Cell(ColOf(12, 30), 2);  // a day without stays
    ASSERT_NE(Grid().Cell(ColOf(12, 13), 2), Free);
    Main->MultiCheckOut1Click();
    Multi->PlannerDatePicker1->SetDate(Today + 1);
    ASSERT_EQ(MultiRows(), QStringList{"12|Doe John|-"});
    Multi->AdvStringGrid1->SetCheckBox(0, 1, true);
    QTest::mouseClick(Multi->Button3, Qt::LeftButton);
    EXPECT_EQ(StayField(Stay, "CheckedOut"), "True");
    EXPECT_EQ(StayField(Stay, "DepartureDate"), "13/12/2026");
    EXPECT_EQ(StayField(Stay, "NoNights"), "2");
    EXPECT_EQ(Grid().Cell(ColOf(12, 13), 2), Free);
}

// Check-out marks the room the guest leaves dirty: a split stay's second room once it is
// reached, its first room when an early departure ends the stay before the split date; the undo
// marks that same room clean again, and leaves the other room as it was.
TEST_F(TCheckInOutTest, CheckOutMarksTheRoomTheGuestLeaves) {
    struct TCase {
        const char* Name;
        int Nights;     // from the day before yesterday
        int SplitFrom;  // the split date in days from today
        bool Split;
        int Dirty;  // the room marked dirty
    };
    const TCase Cases[] = {
        {"one room", 2, 0, false, Room12},
        {"split from the second night", 2, -1, true, Room20},
        {"early, on the split date", 3, 0, true, Room12},
        {"early, in the second room", 4, -1, true, Room20},
        {"early, the second room not reached", 4, 1, true, Room12},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sql("UPDATE Settings_Rooms SET RoomStatus = 'clean'");
        const int Stay =
            AddCheckedInStay(Today - 2, Case.Nights, Case.Split ? Today + Case.SplitFrom : 0);
        SelectStay(Stay);
        Main->GuestCheckOut1Click();
        QTest::mouseClick(Window->BitBtn2, Qt::LeftButton);
        ASSERT_EQ(StayField(Stay, "CheckedOut"), "True");
        const int Clean = Case.Dirty == Room12 ? Room20 : Room12;
        EXPECT_EQ(RoomStatus(Case.Dirty), "dirty");
        EXPECT_EQ(RoomStatus(Clean), "clean");

        Sql("UPDATE Settings_Rooms SET RoomStatus = 'dirty'");
        SelectStay(Stay);
        Main->GuestCheckOut1Click();
        Dialogs->AnswerMessage(mrYes);
        QTest::mouseClick(Window->BitBtn1, Qt::LeftButton);
        EXPECT_EQ(StayField(Stay, "CheckedOut"), "False");
        EXPECT_EQ(RoomStatus(Case.Dirty), "clean");
        EXPECT_EQ(RoomStatus(Clean), "dirty");
        Window->hide();
    }
}

// Undo Check Out after an early check-out gives the stay back as it was booked: its departure,
// its nights and the split the check-out ended; its later nights are taken again on the sheet
// and in the free-room search.
TEST_F(TCheckInOutTest, UndoOfAnEarlyCheckOutGivesBackTheBookedEnd) {
    struct TCase {
        const char* Name;
        bool Multiple;  // checked out in the multiple window
        bool Split;     // into room "20" from 14/12
    };
    const TCase Cases[] = {
        {"one room", false, false},
        {"split not reached", false, true},
        {"from the multiple window", true, false},
    };
    AvailableRooms.Create();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const int Stay = AddCheckedInStay(Today - 2, 5, Case.Split ? Today + 1 : 0);
        if (Case.Multiple) {
            Main->MultiCheckOut1Click();
            Multi->PlannerDatePicker1->SetDate(Today + 3);
            Multi->AdvStringGrid1->SetCheckBox(0, 1, true);
            QTest::mouseClick(Multi->Button3, Qt::LeftButton);
        } else {
            SelectStay(Stay);
            Main->GuestCheckOut1Click();
            QTest::mouseClick(Window->BitBtn2, Qt::LeftButton);
        }
        ASSERT_EQ(StayField(Stay, "DepartureDate"), "13/12/2026");
        ASSERT_EQ(StayField(Stay, "Splitted"), "False");
        AvailableRooms->CalculateEmtyRooms(Today, Today + 3);
        EXPECT_TRUE(AvailableRooms->ListedRooms().contains("12"));

        SelectStay(Stay);
        Main->GuestCheckOut1Click();
        Dialogs->AnswerMessage(mrYes);
        QTest::mouseClick(Window->BitBtn1, Qt::LeftButton);
        EXPECT_EQ(StayField(Stay, "CheckedOut"), "False");
        EXPECT_EQ(StayField(Stay, "DepartureDate"), "16/12/2026");
        EXPECT_EQ(StayField(Stay, "NoNights"), "5");
        EXPECT_EQ(StayField(Stay, "Splitted"), Case.Split ? "True" : "False");
        EXPECT_EQ(StayField(Stay, "SplittedFrom"), Case.Split ? "14/12/2026" : "");
        EXPECT_EQ(StayField(Stay, "SplittedTo"), Case.Split ? std::to_string(Room20) : "");
        AvailableRooms->CalculateEmtyRooms(Today, Today + 3);
        const QStringList Free = AvailableRooms->ListedRooms();
        EXPECT_FALSE(Free.contains("12"));
        EXPECT_EQ(Free.contains("20"), !Case.Split);
        const QString Empty = Grid().Cell(ColOf(12, 30), 2);  // a day without stays
        EXPECT_NE(Grid().Cell(ColOf(12, 15), 2), Empty);      // the night counts again
        // Drawn again: the later nights in the room held, the first room's up to the split.
        EXPECT_NE(Grid().Cell(ColOf(12, 15), RowOf(Case.Split ? 13 : 14)), "");
        EXPECT_EQ(Grid().Cell(ColOf(12, 15), RowOf(Case.Split ? 14 : 13)), "");
        Window->hide();

        // Checked out early again, the stay ends today again.
        SelectStay(Stay);
        Main->GuestCheckOut1Click();
        Dialogs->AnswerMessage(mrYes);
        QTest::mouseClick(Window->BitBtn2, Qt::LeftButton);
        EXPECT_EQ(StayField(Stay, "DepartureDate"), "13/12/2026");
        Window->hide();
    }
    AvailableRooms.Free();
}

// The nights an early check-out freed may be sold again before the check-out is undone: the
// undo then takes nothing back from the new guest, says which night is booked, and leaves the
// stay checked out.
TEST_F(TCheckInOutTest, UndoOfAnEarlyCheckOutLeavesNightsSoldMeanwhile) {
    struct TCase {
        const char* Name;
        bool Split;    // into room "20" from 14/12
        int SoldRoom;  // the room sold meanwhile for the night of 15/12
        bool Undone;
    };
    const TCase Cases[] = {
        {"its room sold", false, Room12, false},
        {"another room sold", false, Room20, true},
        {"the second room of its split sold", true, Room20, false},
        {"its first room sold after the split date", true, Room12, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const int Stay = AddCheckedInStay(Today - 2, 5, Case.Split ? Today + 1 : 0);
        SelectStay(Stay);
        Main->GuestCheckOut1Click();
        QTest::mouseClick(Window->BitBtn2, Qt::LeftButton);
        ASSERT_EQ(StayField(Stay, "DepartureDate"), "13/12/2026");
        AddStay(Case.SoldRoom, Case.SoldRoom == Room12 ? "12" : "20", Today + 2, 1);

        SelectStay(Stay);
        Main->GuestCheckOut1Click();
        TakeMessages();
        Dialogs->AnswerMessage(mrYes);
        QTest::mouseClick(Window->BitBtn1, Qt::LeftButton);
        QStringList Told = {"Undo? Please confirm"};
        if (!Case.Undone)
            Told << "The night of 15/12/2026 is booked again since the check-out: the check-out "
                    "is not undone.";
        EXPECT_EQ(TakeMessages(), Told);
        EXPECT_EQ(StayField(Stay, "CheckedOut"), Case.Undone ? "False" : "True");
        EXPECT_EQ(StayField(Stay, "DepartureDate"), Case.Undone ? "16/12/2026" : "13/12/2026");
        Window->hide();
    }
}

TEST_F(TCheckInOutTest, WithoutARightNothingOpens) {
    const int Stay = AddStay(Room12, "12", Today, 2, {{"CheckedIn", "True"}});
    SelectStay(Stay);
    struct TCase {
        int Right;
        std::function<void(TFormMain&)> Command;
    };
    for (const TCase& Case : {TCase{9, [](TFormMain& M) { M.GuestCheckIn1Click(); }},
                              TCase{10, [](TFormMain& M) { M.GuestCheckOut1Click(); }},
                              TCase{9, [](TFormMain& M) { M.MultiCheckIn1Click(); }},
                              TCase{10, [](TFormMain& M) { M.MultiCheckOut1Click(); }}}) {
        UserPermissions = WithoutRight(Case.Right);
        TakeMessages();
        Case.Command(*Main);
        EXPECT_EQ(TakeMessages(), QStringList{"You have no rights to access this page!"});
        EXPECT_FALSE(Window->isVisible());
        EXPECT_FALSE(Multi->isVisible());
    }
}

}  // namespace
