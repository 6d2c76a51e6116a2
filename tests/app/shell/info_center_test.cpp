// The Info Center on stays of the sheet's year (2026; today is 13/12/2026): which stays give
// which messages, the tab and its badge, and the buttons that open a stay or close a message.

#include <QTest>

#include "app/frontdesk/reservation_dialog.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "program_test_support.h"

namespace {

class TInfoCenterTest : public TStartedProgramTest {
protected:
    void SetUp() override {
        Start();
        Sql("DELETE FROM GuestReservations");
    }
    ~TInfoCenterTest() override { PreviousPage = 0; }

    // A stay of 01/06/2026 to 04/06/2026 in Room with its flags and balance.
    void AddStay(const char* Room, const char* CheckedIn, const char* CheckedOut,
                 const char* Balance = "0", const char* Cancelled = "False") {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, ArrivalDate, DepartureDate, "
            "CheckedIn, CheckedOut, Balance, Cancelled, Blocked, NoNights, Rate, RoomTax, "
            "RoomTaxCode, RoomExtraTax, TaxValue) VALUES ('000001', :room, :arrival, :departure, "
            ":in, :out, :balance, :cancelled, 'False', 3, '100', '13', 'A', '0', '0')",
            {{"room", Room},
             {"arrival", TSQLValue::Date(EncodeDate(2026, 6, 1))},
             {"departure", TSQLValue::Date(EncodeDate(2026, 6, 4))},
             {"in", CheckedIn},
             {"out", CheckedOut},
             {"balance", Balance},
             {"cancelled", Cancelled}});
    }
    // Shows the main window with the Info Center in use (a sign-in fills it).
    void ShowWithInfoCenter() {
        Setting("UseInfoCenter", "True");
        Show();
        Grid = Main->AdvStringGridMessages;
    }
    // Each message: its text and its action button's caption.
    QStringList Shown() const {
        QStringList Rows;
        for (int Row = 1; Row < Grid->RowCount(); ++Row)
            if (!Grid->Cell(1, Row).isEmpty())
                Rows << Grid->Cell(2, Row) + " | " + Grid->CellButton(3, Row).Caption;
        return Rows;
    }
    TPager& Pager() const { return *Main->AdvOfficePager1; }
    void ClickButton(int Col, int Row) {
        Pager().SetActivePageIndex(pgInfoCenter);
        Grid->resize(1200, 600);
        const QRect Button = Grid->CellButtonRect(Col, Row);
        ASSERT_FALSE(Button.isEmpty());
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Button.center());
    }

    TStringGrid* Grid = nullptr;
};

// A checked-out stay with money due, past its departure, gives only the payment message; a
// stay not checked in after its arrival day is asked about.
TEST_F(TInfoCenterTest, PaymentsDueAndLateArrivalsGiveTheirMessages) {
    AddStay("101", "True", "True", "50");
    AddStay("102", "False", "False");
    AddStay("103", "True", "True", "0");            // paid: nothing
    AddStay("104", "False", "False", "0", "True");  // cancelled: nothing
    ShowWithInfoCenter();
    QStringList Messages = Shown();
    Messages.sort();
    EXPECT_EQ(Messages,
              (QStringList{"Is Room 102  (01/06/2026 - 04/06/2026) not arrived yet? | View "
                           "Reservation",
                           "Payments are due for Room 101  (01/06/2026 - 04/06/2026) | Show "
                           "Invoice"}));
    EXPECT_TRUE(Pager().TabVisible(pgInfoCenter));
    EXPECT_EQ(Pager().Badge(pgInfoCenter), "2");
    // The layout: seven columns, the room and arrival hidden, a picture and a red "x".
    EXPECT_EQ(Grid->ColCount(), 7);
    EXPECT_TRUE(Grid->IsHiddenColumn(5));
    EXPECT_TRUE(Grid->IsHiddenColumn(6));
    EXPECT_EQ(Grid->Cell(1, 0), "Date & Time");
    EXPECT_FALSE(Grid->Picture(0, 1).isNull());
    const TGridCellButton Close = Grid->CellButton(4, 1);
    EXPECT_EQ(Close.Caption, "x");
    EXPECT_TRUE(Close.Bold);
    EXPECT_EQ(Close.FontColor, TColor(0xFF0000));
    EXPECT_EQ(Grid->Cell(1, 1), "13/12/2026 12:00:00");
}

TEST_F(TInfoCenterTest, AStayInHouseAfterItsDepartureIsAskedAbout) {
    AddStay("105", "True", "False");
    ShowWithInfoCenter();
    EXPECT_EQ(Shown(), QStringList{"Is Room 105  (01/06/2026 - 04/06/2026) not departed yet? | "
                                   "View Reservation"});
}

TEST_F(TInfoCenterTest, OnlyTheFirstTenStaysAreExamined) {
    for (int i = 0; i < 12; ++i) AddStay(i < 10 ? "110" : "120", "False", "False");
    ShowWithInfoCenter();
    EXPECT_EQ(Shown().size(), 10);
    EXPECT_EQ(Shown().filter("Room 120").size(), 0);
    EXPECT_EQ(Pager().Badge(pgInfoCenter), "10");
}

TEST_F(TInfoCenterTest, WithoutMessagesTheTabStaysHidden) {
    AddStay("103", "True", "True", "0");
    ShowWithInfoCenter();
    EXPECT_EQ(Shown(), QStringList{});
    EXPECT_FALSE(Pager().TabVisible(pgInfoCenter));
}

// Closing the last message hides the tab and returns to the page left last.
TEST_F(TInfoCenterTest, ClosingTheLastMessageHidesTheTabAndGoesBack) {
    AddStay("101", "True", "True", "50");
    AddStay("102", "False", "False");
    ShowWithInfoCenter();
    Pager().SetActivePageIndex(pgArrivals);
    ClickButton(4, 1);
    EXPECT_EQ(Shown().size(), 1);
    EXPECT_EQ(Pager().Badge(pgInfoCenter), "1");
    EXPECT_EQ(Pager().ActivePageIndex(), pgInfoCenter);
    ClickButton(4, 1);
    EXPECT_EQ(Shown(), QStringList{});
    EXPECT_FALSE(Pager().TabVisible(pgInfoCenter));
    EXPECT_EQ(Pager().ActivePageIndex(), pgArrivals);
}

TEST_F(TInfoCenterTest, AStayMovedMeanwhileIsNotFound) {
    AddStay("102", "False", "False");
    ShowWithInfoCenter();
    Sql("UPDATE GuestReservations SET RoomNumber = '103'");
    ClickButton(3, 1);
    EXPECT_EQ(Messages(), QStringList{"Reservation not found!"});
    EXPECT_FALSE(NewReservation->isVisible());
}

TEST_F(TInfoCenterTest, ShowInvoiceOpensTheDialogOnItsInvoicePage) {
    AddStay("101", "True", "True", "50");
    ShowWithInfoCenter();
    ClickButton(3, 1);
    EXPECT_EQ(Messages(), QStringList{});
    ASSERT_TRUE(NewReservation->isVisible());
    EXPECT_EQ(NewReservation->AdvOfficePager1->ActivePageIndex(), 3);
    EXPECT_EQ(Q(Data->SKNQueryReservations->FieldByName("RoomNumber")->AsString()), "101");
    NewReservation->Close();
}

TEST_F(TInfoCenterTest, ViewReservationOpensTheDialogOnItsFirstPage) {
    AddStay("102", "False", "False");
    ShowWithInfoCenter();
    ClickButton(3, 1);
    ASSERT_TRUE(NewReservation->isVisible());
    EXPECT_EQ(NewReservation->AdvOfficePager1->ActivePageIndex(), 0);
    EXPECT_EQ(Q(Data->SKNQueryReservations->FieldByName("RoomNumber")->AsString()), "102");
    NewReservation->Close();
}

}  // namespace
