// The price check: the booking sheet's, calendar's and layout page's period; the free rooms
// (or all rooms) priced from the daily rates of their types, once per type and run; "BOOK"
// opening a new stay of the room and period; a period of no nights priced at nothing.

#include "app/frontdesk/price_room_check.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "app/frontdesk/available_rooms.h"
#include "front_desk_commands_test_support.h"
#include "platform/ui/controls.h"

namespace {

class TPriceRoomCheckTest : public TFrontDeskCommandsTest {
protected:
    void SetUp() override {
        TFrontDeskCommandsTest::SetUp();
        Check = &PriceRoomCheck.Create();
        // 3 nights of the doubles (TYPE2) at 100, 100 and 130.
        SetRate(Day(2026, 12, 3), "100");
        SetRate(Day(2026, 12, 4), "100");
        SetRate(Day(2026, 12, 5), "130");
        // And the singles (TYPE1) at 50.
        Sql("UPDATE Settings_DailyRoomRates SET TYPE1 = 50 WHERE Date1 >= :a AND Date1 < :d",
            {{"a", TSQLValue::Date(Day(2026, 12, 3))}, {"d", TSQLValue::Date(Day(2026, 12, 6))}});
    }
    ~TPriceRoomCheckTest() override {
        PriceRoomCheck.Free();
        AvailableRooms.Free();
    }

    // The booking sheet's period and its "Availability".
    void Availability(TDateTime From, int Nights) {
        Main->PlannerDatePicker5->SetDate(From);
        Main->AdvSpinEdit2->SetValue(Nights);
        Main->AdvToolBarButton44->click();
    }
    TStringGrid& Prices() { return *Check->AdvStringGrid1; }
    // The grid row of a room; -1 when it is not listed.
    int RowOf(const QString& RoomNo) {
        for (int Row = Prices().FixedRows(); Row < Prices().RowCount(); ++Row)
            if (Prices().Cell(0, Row) == RoomNo) return Row;
        return -1;
    }
    // "Days|Avg/Night|Total" of a room's row.
    QString Figures(const QString& RoomNo) {
        const int Row = RowOf(RoomNo);
        if (Row < 0) return "not listed";
        return Prices().Cell(2, Row) + "|" + Prices().Cell(3, Row) + "|" + Prices().Cell(4, Row);
    }
    QStringList ListedRooms() {
        QStringList Rooms;
        for (int Row = Prices().FixedRows(); Row < Prices().RowCount(); ++Row)
            if (!Prices().Cell(0, Row).isEmpty()) Rooms << Prices().Cell(0, Row);
        return Rooms;
    }
    int Buttons() {
        int Count = 0;
        for (int Row = 0; Row < Prices().RowCount(); ++Row)
            for (int Col = 0; Col < Prices().ColCount(); ++Col)
                Count += Prices().HasCellButton(Col, Row);
        return Count;
    }
    // The rooms of the booking sheet, top down.
    QStringList SheetRooms() {
        QStringList Rooms;
        for (int Row = Grid().FixedRows(); Row < Grid().RowCount(); ++Row)
            Rooms << Grid().Cell(0, Row);
        return Rooms;
    }

    int RoomIDOf(const char* RoomNo) {
        return std::stoi(Value("SELECT ID FROM Settings_Rooms WHERE RoomNo = :n", {{"n", RoomNo}}));
    }

    TPriceRoomCheck* Check = nullptr;
};

TEST_F(TPriceRoomCheckTest, TheFreeRoomsArePricedFromTheDailyRates) {
    AddStay(RoomIDOf("102"), "102", Day(2026, 12, 5), 2);  // taken on the last night
    AddStay(RoomIDOf("103"), "103", Day(2026, 12, 1), 2);  // gone before
    Availability(Day(2026, 12, 3), 3);
    ASSERT_TRUE(Check->isVisible());
    EXPECT_FALSE(Main->isEnabled());
    EXPECT_TRUE(Check->RadioButton1->isChecked());
    const QStringList Free = AvailableRooms->ListedRooms();
    EXPECT_EQ(ListedRooms(), Free);
    EXPECT_FALSE(Free.contains("102"));
    EXPECT_TRUE(Free.contains("103"));
    EXPECT_EQ(Check->Caption(),
              "Availability and Prices  |  Period (03/12/2026 - 06/12/2026)  |  "
              "Available Rooms: " +
                  QString::number(Free.size()));
    EXPECT_EQ(Main->AvailabilityFrom, Day(2026, 12, 3));
    EXPECT_EQ(Main->AvailabilityTo, Day(2026, 12, 6));
    // The headers; the doubles, priced alike; a type without a rate column unpriced.
    QStringList Headers;
    for (int Col = 0; Col < Prices().ColCount(); ++Col) Headers << Prices().Cell(Col, 0);
    EXPECT_EQ(Headers, (QStringList{"Room", "Description", "Days", "Avg/Night", "Total", "Book"}));
    for (const char* Double : {"12", "20", "103", "202"})
        EXPECT_EQ(Figures(Double), "3|110,00|330,00") << Double;
    EXPECT_EQ(Figures("101"), "3|50,00|150,00");
    EXPECT_EQ(Figures("14"), "3||");
    // A "BOOK" button on every row, 80 pixels wide and 3 less high than its row.
    EXPECT_EQ(Buttons(), Free.size());
    const int Row = RowOf("12");
    const TGridCellButton Book = Prices().CellButton(5, Row);
    EXPECT_EQ(Book.Caption, "BOOK");
    EXPECT_EQ(Book.Width, 80);
    EXPECT_EQ(Book.Height, Prices().RowHeight(Row) - 3);
    // The run's cache is emptied at its end.
    EXPECT_EQ(Check->AdvStringGrid2.RowCount(), 0);
}

TEST_F(TPriceRoomCheckTest, ATypeIsPricedOncePerRun) {
    Main->AvailabilityFrom = Day(2026, 12, 3);
    Main->AvailabilityTo = Day(2026, 12, 6);
    Check->ResetGrid(6);
    Prices().SetRowCount(4);
    Check->CalculateRoomPrice(Day(2026, 12, 3), Day(2026, 12, 6), "12", 1);
    // The rate changes within the run: the second double takes the first one's figures.
    Sql("UPDATE Settings_DailyRoomRates SET TYPE2 = 200 WHERE Date1 = :d",
        {{"d", TSQLValue::Date(Day(2026, 12, 4))}});
    Check->CalculateRoomPrice(Day(2026, 12, 3), Day(2026, 12, 6), "20", 2);
    Check->CalculateRoomPrice(Day(2026, 12, 3), Day(2026, 12, 6), "101", 3);
    EXPECT_EQ(Figures("12"), "not listed");  // only the figures were written
    auto RowFigures = [&](int Row) {
        return Prices().Cell(2, Row) + "|" + Prices().Cell(3, Row) + "|" + Prices().Cell(4, Row);
    };
    EXPECT_EQ(RowFigures(1), "3|110,00|330,00");
    EXPECT_EQ(RowFigures(2), "3|110,00|330,00");
    EXPECT_EQ(RowFigures(3), "3|50,00|150,00");
    EXPECT_EQ(Check->AdvStringGrid2.RowCount(), 2);
    // A new run prices again.
    Availability(Day(2026, 12, 3), 3);
    EXPECT_EQ(Figures("20"), "3|143,33|430,00");
}

TEST_F(TPriceRoomCheckTest, AllRoomsListsTheOccupiedRoomsTooWithoutButtons) {
    AddStay(Room20, "20", Day(2026, 12, 4), 1);
    Availability(Day(2026, 12, 3), 3);
    EXPECT_EQ(RowOf("20"), -1);
    Check->RadioButton2->click();
    EXPECT_EQ(Prices().ColCount(), 5);
    EXPECT_EQ(ListedRooms(), SheetRooms());
    EXPECT_EQ(Figures("20"), "3|110,00|330,00");
    EXPECT_EQ(Figures("14"), "3||");
    EXPECT_EQ(Buttons(), 0);
    EXPECT_EQ(Check->AdvStringGrid2.RowCount(), 0);
    // Back to the free rooms, with their buttons again.
    Check->RadioButton1->click();
    EXPECT_EQ(Prices().ColCount(), 6);
    EXPECT_EQ(RowOf("20"), -1);
    EXPECT_EQ(Figures("12"), "3|110,00|330,00");
    EXPECT_EQ(Buttons(), ListedRooms().size());
    EXPECT_EQ(Prices().CellButton(5, RowOf("12")).Caption, "BOOK");
}

TEST_F(TPriceRoomCheckTest, BookOpensANewStayOfTheRoomAndPeriodPricedByTheDialog) {
    Sql("UPDATE Settings_General SET [General.CheckInTime] = '15:30:00'");
    Data->SKNQueryConfig->Close();
    Data->SKNQueryConfig->Open();
    Availability(Day(2026, 12, 3), 3);
    ShowAndWait(*Check);
    const int Row = RowOf("12");
    ASSERT_GT(Row, 0);
    Prices().ScrollInView(5, Row);
    QTest::mouseClick(Prices().viewport(), Qt::LeftButton, {},
                      Prices().CellButtonRect(5, Row).center());
    EXPECT_FALSE(Check->isVisible());
    ASSERT_TRUE(Dialog->isVisible());
    EXPECT_FALSE(Main->isEnabled());
    EXPECT_TRUE(IsNewReservation);
    EXPECT_EQ(Dialog->DBPlannerDatePicker1->Date(), Day(2026, 12, 3));
    EXPECT_EQ(Dialog->DBPlannerDatePicker2->Date(), Day(2026, 12, 6));
    EXPECT_EQ(Dialog->Edit1->text(), "3");
    EXPECT_EQ(Dialog->DateTimePicker1->time(), QTime(15, 30));
    EXPECT_EQ(Field("RoomNumber"), "12");
    EXPECT_EQ(Field("RoomID"), std::to_string(Room12));
    EXPECT_EQ(Field("RoomDescription"), "Room 12");
    EXPECT_EQ(Field("RoomTax"), "13");
    EXPECT_EQ(Field("RoomTaxCode"), "B");
    EXPECT_EQ(Field("Rate"), "110,00");
    // Nothing is stored until the dialog saves.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM GuestReservations"), "0");
    DropNewStay();
}

// Over no nights nothing is divided: both lists show Days 0 and leave the figures empty.
TEST_F(TPriceRoomCheckTest, APeriodOfNoNightsIsPricedAtNothing) {
    AddStay(Room20, "20", Day(2026, 12, 2), 3);
    Availability(Day(2026, 12, 3), 0);
    ASSERT_TRUE(Check->isVisible());
    EXPECT_EQ(Main->AvailabilityTo, Day(2026, 12, 3));
    // No night is taken over no nights: every room is listed, and none can be booked.
    EXPECT_EQ(ListedRooms(), SheetRooms());
    EXPECT_TRUE(
        Check->Caption().endsWith("Available Rooms: " + QString::number(SheetRooms().size())));
    for (const QString& Room : SheetRooms()) EXPECT_EQ(Figures(Room), "0||") << Room.toStdString();
    EXPECT_EQ(Buttons(), 0);
    Check->RadioButton2->click();
    EXPECT_EQ(ListedRooms(), SheetRooms());
    for (const QString& Room : SheetRooms()) EXPECT_EQ(Figures(Room), "0||") << Room.toStdString();
}

// A room's type becomes part of the sum's statement only when it names a rate column.
TEST_F(TPriceRoomCheckTest, ATypeNamesARateColumnOnlyWhenItIsOne) {
    struct TCase {
        const char* Type;
        const char* Figures;
    };
    const TCase Cases[] = {
        {"TYPE2", "3|110,00|330,00"},
        {"type2", "3|110,00|330,00"},
        {" TYPE2 ", "3|110,00|330,00"},
        {"TYPE99", "3||"},
        {"Date1", "3||"},
        {"", "3||"},
        {"TYPE2]) FROM Settings_Rooms; DELETE FROM GuestReservations; --", "3||"},
        {"TYPE2) AS TotalPrice FROM Settings_DailyRoomRates --", "3||"},
    };
    const int Stay = AddStay(Room14, "14", Day(2026, 12, 20), 1);
    Check->ResetGrid(6);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Type);
        Sql("UPDATE Settings_Rooms SET [TYPE] = :t WHERE RoomNo = '14'", {{"t", Case.Type}});
        Check->AdvStringGrid2.Clear();
        Check->CalculateRoomPrice(Day(2026, 12, 3), Day(2026, 12, 6), "14", 1);
        EXPECT_EQ(Prices().Cell(2, 1) + "|" + Prices().Cell(3, 1) + "|" + Prices().Cell(4, 1),
                  Case.Figures);
    }
    EXPECT_EQ(StayField(Stay, "RoomNumber"), "14");
}

TEST_F(TPriceRoomCheckTest, ThePeriodComesFromThePageShown) {
    struct TCase {
        int Page;
        TDatePicker* Picker;
        TSpinEdit* Nights;
        QToolButton* Button;
        TDateTime From;
        int Count;
        const char* Figures;
    };
    // The doubles cost 70 a night outside the three days above.
    const TCase Cases[] = {
        {pgBookingSheet, Main->PlannerDatePicker5, Main->AdvSpinEdit2, Main->AdvToolBarButton44,
         Day(2026, 12, 4), 1, "1|100,00|100,00"},
        {pgCalendarView, Main->PlannerDatePicker7, Main->AdvSpinEdit3, Main->AdvToolBarButton48,
         Day(2026, 12, 5), 2, "2|100,00|200,00"},
        {pgLayoutView, Main->PlannerDatePicker9, Main->AdvSpinEdit1, Main->AdvToolBarButton59,
         Day(2026, 12, 2), 3, "3|90,00|270,00"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Page);
        Main->AdvOfficePager1->SetActivePageIndex(Case.Page);
        Case.Picker->SetDate(Case.From);
        Case.Nights->SetValue(Case.Count);
        Case.Button->click();
        ASSERT_TRUE(Check->isVisible());
        EXPECT_EQ(Main->AvailabilityFrom, Case.From);
        EXPECT_EQ(Main->AvailabilityTo, Case.From + Case.Count);
        EXPECT_EQ(Figures("12"), Case.Figures);
        Check->Button1->click();
        EXPECT_FALSE(Check->isVisible());
        EXPECT_TRUE(Main->isEnabled());
    }
}

}  // namespace
