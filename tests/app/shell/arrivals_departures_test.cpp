// The Arrivals and Departures pages on stays around 01/06/2026 (today is 13/12/2026): which
// stays each day lists and in which room, the totals and balances, the guarantee's colour box,
// the double click that opens the row's own stay, and today's counts on the tabs.

#include "app/shell/arrivals_departures.h"

#include <QTest>
#include <map>

#include "app/frontdesk/find_guest_form.h"
#include "app/frontdesk/reservation_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/status_bar.h"
#include "program_test_support.h"

namespace {

class TArrivalsDeparturesTest : public TStartedProgramTest {
protected:
    void SetUp() override {
        Start();
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM RoomInvoice");
        Sql("DELETE FROM GuestDetails WHERE GuestCode <> 'BLOCKED'");
        Sql("DELETE FROM Settings_Rooms");
        for (const char* Room : {"101", "102", "103", "110", "201"})
            Sql("INSERT INTO Settings_Rooms (RoomNo, SortNo) VALUES (:room, 1)", {{"room", Room}});
        AddGuest("000001", "Anna", "Zeta");
        AddGuest("000002", "Bill", "Young");
        AddGuest("000003", "Carl", "Xu");
    }

    void AddGuest(const QString& Code, const QString& First, const QString& Last) {
        Sql("INSERT INTO GuestDetails (GuestCode, FirstName, LastName, CompName) VALUES (:code, "
            ":first, :last, 'Acme')",
            {{"code", Code}, {"first", First}, {"last", Last}});
    }
    static TSQLValue June(int Day) { return TSQLValue::Date(EncodeDate(2026, 6, Day)); }
    QString RoomID(const char* Room) {
        return Q(
            Rows("SELECT ID FROM Settings_Rooms WHERE RoomNo = :room", {{"room", Room}}).front());
    }
    // A stay of Guest in Room from Arrival to Departure; returns its ID.
    QString AddStay(const QString& Guest, const char* Room, TSQLValue Arrival, TSQLValue Departure,
                    const char* Cancelled = "False", const char* Blocked = "False") {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, ArrivalDate, DepartureDate, "
            "Cancelled, Blocked, Gurantee, CustomColor, NoNights) VALUES (:guest, :room, "
            ":arrival, :departure, :cancelled, :blocked, 'Credit Card', 'clRed', 3)",
            {{"guest", Guest},
             {"room", Room},
             {"arrival", Arrival},
             {"departure", Departure},
             {"cancelled", Cancelled},
             {"blocked", Blocked}});
        return Q(Rows("SELECT MAX(ID) FROM GuestReservations").front());
    }
    // The stay moves into ToRoom on Day.
    void Split(const QString& ID, TSQLValue Day, const char* ToRoom) {
        Sql("UPDATE GuestReservations SET Splitted = 'True', SplittedFrom = :day, SplittedTo = "
            ":to WHERE ID = :id",
            {{"day", Day}, {"to", RoomID(ToRoom)}, {"id", ID.toInt()}});
    }
    // A line of the stay ID with Total as its net amount and its total (no taxes).
    void AddInvoiceLine(const QString& ID, const QString& Guest, const char* Total,
                        const char* Payment) {
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Net_SumTotal, Tax, ExtraTaxes, "
            "AllTotal, Payment) VALUES (:id, :guest, :total, '0', '0', :total, :payment)",
            {{"id", ID.toInt()}, {"guest", Guest}, {"total", Total}, {"payment", Payment}});
    }

    TStringGrid& Grid(bool Arrivals) const {
        return Arrivals ? *Main->AdvStringGridArrivals : *Main->AdvStringGridDepartures;
    }
    // Lists the day on the page and returns each row's room.
    QStringList List(bool Arrivals, int Day) {
        // (Activating the page lists today.)
        Main->AdvOfficePager1->SetActivePageIndex(Arrivals ? pgArrivals : pgDepartures);
        if (Arrivals) {
            Main->PlannerDatePicker1->SetDate(EncodeDate(2026, 6, Day));
            PlannerDatePicker1DaySelect(*Main);
        } else {
            Main->PlannerDatePicker2->SetDate(EncodeDate(2026, 6, Day));
            PlannerDatePicker2DaySelect(*Main);
        }
        QStringList Rooms;
        for (int Row = 1; Row < Grid(Arrivals).RowCount(); ++Row)
            if (!Grid(Arrivals).Cell(12, Row).isEmpty()) Rooms << Grid(Arrivals).Cell(7, Row);
        return Rooms;
    }
    void DoubleClick(bool Arrivals, int Row) {
        TStringGrid& G = Grid(Arrivals);
        G.resize(1400, 500);
        QTest::mouseDClick(G.viewport(), Qt::LeftButton, {}, G.CellRect(3, Row).center());
    }
};

// Arrivals list the day's arrivals and the split stays moving into their second room that
// day; departures the day's departures (a split stay from its second room) and the split stays
// leaving their first room. Cancelled stays and blocks never appear.
TEST_F(TArrivalsDeparturesTest, EachDayListsItsStaysInTheirRoomsSortedByRoom) {
    AddStay("000001", "102", June(1), June(4));
    Split(AddStay("000002", "101", June(1), June(5)), June(3), "201");
    Split(AddStay("000003", "103", TSQLValue::Date(EncodeDate(2026, 5, 28)), June(6)), June(1),
          "110");
    AddStay("000001", "104", June(1), June(4), "True");
    AddStay("000002", "105", June(1), June(4), "False", "True");
    AddStay("000003", "106", June(3), June(5), "True");
    const struct {
        bool Arrivals;
        int Day;
        QStringList Rooms;
    } Cases[] = {
        {true, 1, {"101", "102", "110"}},  // Carl moves into 110 on 01/06
        {true, 3, {"201"}},                // Bill moves into 201
        {true, 2, {}},
        {false, 1, {"103"}},  // Carl leaves his first room
        {false, 3, {"101"}},  // Bill leaves his first room
        {false, 4, {"102"}},
        {false, 5, {"201"}},  // Bill leaves from his second room
        {false, 6, {"110"}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(List(Case.Arrivals, Case.Day), Case.Rooms)
            << (Case.Arrivals ? "arrivals " : "departures ") << Case.Day;

    List(true, 1);
    EXPECT_EQ(Main->AdvOfficeStatusBar1->PanelText(2),
              QString::fromUtf8("Total Arrivals for 01/06/2026  ➜   3"));
    const TStringGrid& Arrivals = Grid(true);
    const QStringList Headers{"",          "Guest Code", "Company",   "First Name",
                              "Last Name", "Arrival",    "Departure", "Room",
                              "Guarantee", "Total",      "Balance",   "Requirements"};
    for (int Col = 0; Col < Headers.size(); ++Col) EXPECT_EQ(Arrivals.Cell(Col, 0), Headers[Col]);
    const QStringList Row{"000002",     "Acme",       "Bill", "Young",
                          "01/06/2026", "05/06/2026", "101",  "Credit Card"};
    for (int Col = 1; Col <= 8; ++Col) EXPECT_EQ(Arrivals.Cell(Col, 1), Row[Col - 1]) << Col;
    EXPECT_EQ(Arrivals.Cell(11, 1), "");
    EXPECT_TRUE(Arrivals.IsHiddenColumn(12));
    EXPECT_EQ(Arrivals.Cell(12, 1),
              Q(Rows("SELECT ID FROM GuestReservations WHERE RoomNumber = '101'").front()));

    List(false, 5);
    EXPECT_EQ(Main->AdvOfficeStatusBar1->PanelText(2),
              QString::fromUtf8("Total Departures for 05/06/2026  ➜   1"));
    List(true, 2);
    EXPECT_EQ(Grid(true).RowCount(), 2);  // the header and a blank row
    EXPECT_EQ(Grid(true).Cell(1, 1), "");
    EXPECT_EQ(Main->AdvOfficeStatusBar1->PanelText(2),
              QString::fromUtf8("Total Arrivals for 02/06/2026  ➜   0"));
}

// Total and balance from the stay's invoice lines: nothing, lines with a payment, lines without.
// Every line of the stay counts, whoever's guest code it carries (a group member's room line
// carries the member's).
TEST_F(TArrivalsDeparturesTest, TotalAndBalanceComeFromTheInvoiceLines) {
    const QString Bare = AddStay("000001", "101", June(1), June(4));
    const QString Paid = AddStay("000002", "102", June(1), June(4));
    const QString Unpaid = AddStay("000003", "103", June(1), June(4));
    AddInvoiceLine(Paid, "000002", "300", "0");
    AddInvoiceLine(Paid, "000002", "39", "0");
    AddInvoiceLine(Paid, "000002", "0", "100");
    AddInvoiceLine(Unpaid, "000003", "339", "0");
    AddInvoiceLine(Unpaid, "000001", "500", "0");  // another guest's line on this stay's bill
    (void)Bare;
    ASSERT_EQ(List(true, 1), (QStringList{"101", "102", "103"}));
    const QStringList Expected[] = {{"0,00", "0,00"}, {"339,00", "239,00"}, {"839,00", "839,00"}};
    for (int Row = 1; Row <= 3; ++Row)
        EXPECT_EQ((QStringList{Grid(true).Cell(9, Row), Grid(true).Cell(10, Row)}),
                  Expected[Row - 1])
            << Row;
}

// A group paid in full on its head: the head's row shows the whole bill (its room and its
// members' rooms) as paid, and the members, whose rooms are on that bill, owe nothing of their
// own; the arrival and the departure day agree.
TEST_F(TArrivalsDeparturesTest, AGroupPaidOnItsHeadOwesNothing) {
    const QString Head = AddStay("000001", "101", June(1), June(4));
    for (const auto& [Guest, Room] : {std::pair{"000002", "102"}, std::pair{"000003", "103"}}) {
        const QString Member = AddStay(Guest, Room, June(1), June(4));
        Sql("UPDATE GuestReservations SET GroupID = :head WHERE ID = :id",
            {{"head", Head}, {"id", Member.toInt()}});
        AddInvoiceLine(Head, Guest, "255", "0");
    }
    Sql("UPDATE GuestReservations SET IsGroup = 'True' WHERE ID = :id", {{"id", Head.toInt()}});
    AddInvoiceLine(Head, "000001", "188", "0");
    AddInvoiceLine(Head, "000001", "0", "698");
    for (const bool Arrivals : {true, false}) {
        SCOPED_TRACE(Arrivals ? "arrivals" : "departures");
        ASSERT_EQ(List(Arrivals, Arrivals ? 1 : 4), (QStringList{"101", "102", "103"}));
        const QStringList Expected[] = {{"698,00", "0,00"}, {"0,00", "0,00"}, {"0,00", "0,00"}};
        for (int Row = 1; Row <= 3; ++Row)
            EXPECT_EQ((QStringList{Grid(Arrivals).Cell(9, Row), Grid(Arrivals).Cell(10, Row)}),
                      Expected[Row - 1])
                << Row;
    }
}

// Quotes and Greek letters in guest codes and names are listed as typed.
TEST_F(TArrivalsDeparturesTest, QuotesAndGreekNamesAreListedAsTyped) {
    const QString Code = QString::fromUtf8("O\"N'1");
    AddGuest(Code, QString::fromUtf8("Γιώργος"), "O\"Neil");
    const QString ID = AddStay(Code, "101", June(1), June(4));
    AddInvoiceLine(ID, Code, "50", "20");
    ASSERT_EQ(List(false, 4), QStringList{"101"});
    EXPECT_EQ(Grid(false).Cell(1, 1), Code);
    EXPECT_EQ(Grid(false).Cell(3, 1), QString::fromUtf8("Γιώργος"));
    EXPECT_EQ(Grid(false).Cell(4, 1), "O\"Neil");
    EXPECT_EQ(Grid(false).Cell(10, 1), "30,00");
}

TEST_F(TArrivalsDeparturesTest, TheGuaranteeShowsABoxOfItsColour) {
    AddStay("000001", "101", June(1), June(4));
    Show();
    List(true, 1);
    TStringGrid& G = Grid(true);
    G.resize(1400, 400);
    const QImage Picture = G.viewport()->grab().toImage();
    const QRect Cell = G.CellRect(8, 1);
    EXPECT_EQ(Picture.pixelColor(Cell.right() - 5, Cell.center().y()), QColor(Qt::red));
    EXPECT_NE(Picture.pixelColor(Cell.left() + Cell.width() / 2 - 30, Cell.top() + 2),
              QColor(Qt::red));
}

// One guest with two rooms for the same dates: each row opens its own stay.
TEST_F(TArrivalsDeparturesTest, ADoubleClickOpensTheRowsOwnStay) {
    AddStay("000001", "101", June(1), June(4));
    AddStay("000001", "102", June(1), June(4));
    Show();
    for (bool Arrivals : {true, false}) {
        ASSERT_EQ(List(Arrivals, Arrivals ? 1 : 4), (QStringList{"101", "102"}));
        DoubleClick(Arrivals, 2);
        ASSERT_TRUE(NewReservation->isVisible());
        EXPECT_EQ(Q(Data->SKNQueryReservations->FieldByName("RoomNumber")->AsString()), "102");
        NewReservation->Close();
        DoubleClick(Arrivals, 1);
        ASSERT_TRUE(NewReservation->isVisible());
        EXPECT_EQ(Q(Data->SKNQueryReservations->FieldByName("RoomNumber")->AsString()), "101");
        NewReservation->Close();
    }
}

// The lists of pages and windows not shown are not read again when a stay is opened and
// closed: the Arrivals and Departures pages list again whenever they are shown, the customers'
// list is read again once when its page is shown.
TEST_F(TArrivalsDeparturesTest, HiddenListsAreNotReadAgainWhenAStayIsOpenedAndClosed) {
    const QString Stay = AddStay("000001", "101", June(1), June(4));
    Show();
    ASSERT_EQ(List(true, 1), QStringList{"101"});
    ASSERT_EQ(List(false, 4), QStringList{"101"});
    Main->AdvOfficePager1->SetActivePageIndex(pgBookingSheet);
    TSKNQuery* const Lists[] = {Data->SKNQueryArrivals, Data->SKNQueryDepartures,
                                Data->SKNQueryCustomers, Data->FindGuest};
    std::map<TSKNQuery*, int> Runs;
    for (TSKNQuery* List : Lists) {
        List->BeforeOpen = [&Runs, List](TDataSet*) { ++Runs[List]; };
        List->BeforeRefresh = [&Runs, List](TDataSet*) { ++Runs[List]; };
    }
    for (int Time = 0; Time < 2; ++Time) {
        NewReservation->OpenReservation(Main, Stay);
        EXPECT_TRUE(NewReservation->isVisible());
        NewReservation->Close();
    }
    EXPECT_EQ(Runs, (std::map<TSKNQuery*, int>{}));
    Main->AdvOfficePager1->SetActivePageIndex(pgCustomers);
    EXPECT_EQ(Runs, (std::map<TSKNQuery*, int>{{Data->SKNQueryCustomers, 1}}));
    // Each list statement of the page runs once per listing: the page shown lists today, then
    // the day chosen.
    Runs.clear();
    EXPECT_EQ(List(true, 1), QStringList{"101"});
    EXPECT_EQ(Runs[Data->SKNQueryArrivals], 4);
    EXPECT_EQ(Runs[Data->SKNQueryDepartures], 0);
    for (TSKNQuery* List : Lists) List->BeforeOpen = List->BeforeRefresh = nullptr;
}

// The lists their page or window reads for itself when shown are not read at the start (nor
// by the refresh while hidden) and show their rows once shown.
TEST_F(TArrivalsDeparturesTest, ListsReadByTheirPagesAreNotReadAtTheStart) {
    AddStay("000001", "101", June(1), June(4));
    TSKNQuery* const Lists[] = {Data->SKNQueryArrivals, Data->SKNQueryDepartures, Data->FindGuest,
                                Data->SKNQueryCustomers};
    std::map<TSKNQuery*, int> Opened;
    for (TSKNQuery* List : Lists) List->BeforeOpen = [&Opened, List](TDataSet*) { ++Opened[List]; };
    Show();
    Data->RefreshQueries();
    EXPECT_EQ(Opened, (std::map<TSKNQuery*, int>{{Data->SKNQueryCustomers, 1}}));
    for (TSKNQuery* List : Lists) List->BeforeOpen = nullptr;
    EXPECT_EQ(List(true, 1), QStringList{"101"});
    EXPECT_EQ(List(false, 4), QStringList{"101"});
    FindGuestForm.Create();
    FindGuestForm->Show();
    ASSERT_TRUE(Data->FindGuest->Active());
    // The three guests and the pseudo-guest of the blocked rooms.
    EXPECT_EQ(Data->FindGuest->RecordCount(), 4);
    FindGuestForm.Free();
}

// A stay moved since the list was made opens as it is now; one cancelled since opens nothing;
// a group member's row answers with the group message.
TEST_F(TArrivalsDeparturesTest, ChangedCancelledAndGroupStays) {
    const QString Moved = AddStay("000001", "101", June(1), June(4));
    const QString Cancelled = AddStay("000002", "102", June(1), June(4));
    const QString Member = AddStay("000003", "103", June(1), June(4));
    Sql("UPDATE GuestReservations SET GroupID = :head WHERE ID = :id",
        {{"head", Moved}, {"id", Member.toInt()}});
    Show();
    ASSERT_EQ(List(true, 1), (QStringList{"101", "102", "103"}));
    Sql("UPDATE GuestReservations SET RoomNumber = '110', DepartureDate = :d WHERE ID = :id",
        {{"d", June(5)}, {"id", Moved.toInt()}});
    Sql("UPDATE GuestReservations SET Cancelled = 'True' WHERE ID = :id",
        {{"id", Cancelled.toInt()}});
    // (The rows opening no dialog first: a dialog closed lists the day anew.)
    DoubleClick(true, 2);
    EXPECT_FALSE(NewReservation->isVisible());
    EXPECT_EQ(Messages(), QStringList{});
    DoubleClick(true, 3);
    EXPECT_FALSE(NewReservation->isVisible());
    EXPECT_EQ(Messages(),
              QStringList{"Group Reservation! To view please open the main Reservation!"});
    // The header row opens nothing.
    DoubleClick(true, 0);
    EXPECT_FALSE(NewReservation->isVisible());
    DoubleClick(true, 1);
    ASSERT_TRUE(NewReservation->isVisible());
    EXPECT_EQ(Q(Data->SKNQueryReservations->FieldByName("RoomNumber")->AsString()), "110");
    NewReservation->Close();
    // Closed, the dialog leaves the list as the day is now.
    EXPECT_EQ(List(true, 1), (QStringList{"103", "110"}));
}

// The tabs count today's arrivals and departures, cancelled stays and blocks left out.
TEST_F(TArrivalsDeparturesTest, TheTabsShowTodaysCounts) {
    const TSQLValue ThisDay = TSQLValue::Date(EncodeDate(2026, 12, 13));
    const TSQLValue After = TSQLValue::Date(EncodeDate(2026, 12, 16));
    const TSQLValue Before = TSQLValue::Date(EncodeDate(2026, 12, 10));
    AddStay("000001", "101", ThisDay, After);
    AddStay("000002", "102", ThisDay, After);
    AddStay("000003", "103", ThisDay, After, "True");
    AddStay("000003", "104", ThisDay, After, "False", "True");
    AddStay("000001", "105", Before, ThisDay);
    AddStay("000002", "106", Before, ThisDay, "True");
    Show();
    TPager& Pager = *Main->AdvOfficePager1;
    EXPECT_EQ(Pager.Badge(pgArrivals), "2");
    EXPECT_EQ(Pager.Badge(pgDepartures), "1");
    AddStay("000003", "107", Before, ThisDay);
    Pager.SetActivePageIndex(pgDepartures);
    EXPECT_EQ(Pager.Badge(pgDepartures), "2");
    // The page lists today's departures on activation.
    EXPECT_EQ(Grid(false).RowCount(), 3);
}

// A stay stored without a cancelled flag (null or empty) is a live stay: listed like any other.
TEST_F(TArrivalsDeparturesTest, AStayWithoutACancelledFlagIsListed) {
    const QString Null = AddStay("000001", "101", June(1), June(4));
    const QString Empty = AddStay("000002", "102", June(1), June(4));
    Sql("UPDATE GuestReservations SET Cancelled = NULL WHERE ID = :id", {{"id", Null.toInt()}});
    Sql("UPDATE GuestReservations SET Cancelled = '' WHERE ID = :id", {{"id", Empty.toInt()}});
    Show();
    EXPECT_EQ(List(true, 1), (QStringList{"101", "102"}));
    EXPECT_EQ(List(false, 4), (QStringList{"101", "102"}));
}

// A day without arrivals or departures has nothing to export or print.
TEST_F(TArrivalsDeparturesTest, AnEmptyDayHasNothingToExportOrPrint) {
    AddStay("000001", "101", June(1), June(4));
    Show();
    for (const bool Arrivals : {true, false}) {
        ASSERT_EQ(List(Arrivals, 2), QStringList{});
        Dialogs->ClearRequests();
        if (Arrivals) {
            Main->ArrivalsExportClick();
            Main->ArrivalsPrintClick();
        } else {
            Main->DeparturesExportClick();
            Main->DeparturesPrintClick();
        }
        EXPECT_EQ(Messages(), QStringList({"Nothing to Export found.", "Nothing to Print found."}));
        EXPECT_EQ(Dialogs->Requests().size(), 2u);  // the messages and no dialog
    }
}

TEST_F(TArrivalsDeparturesTest, ThePickersDropDown) {
    Show();
    Main->AdvOfficePager1->SetActivePageIndex(pgArrivals);
    PlannerDatePicker1Click(*Main);
    EXPECT_TRUE(Main->PlannerDatePicker1->DroppedDown());
    Main->AdvOfficePager1->SetActivePageIndex(pgDepartures);
    PlannerDatePicker2Click(*Main);
    EXPECT_TRUE(Main->PlannerDatePicker2->DroppedDown());
}

}  // namespace
