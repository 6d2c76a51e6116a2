// The payment and discount windows over the reservation dialog, offscreen: the proposal, the
// percentage cap, the payment line, and the discount written to room lines or to one line.

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/frontdesk/tax_retrieval.h"
#include "dialog_windows_test_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/grid.h"

namespace {

// Fixture for the payment and discount windows, with prices set to exclude tax unless a test says
// otherwise.
class TMoneyWindowsTest : public TDialogWindowsTest {
protected:
    void SetUp() override {
        TDialogWindowsTest::SetUp();
        // If the base setup failed, the settings table is not touched.
        if (HasFatalFailure()) return;
        // Net prices.
        Setting("TaxIncl", "False");
    }
    ~TMoneyWindowsTest() override { TaxBreakdown = {}; }
    void Setting(const char* Key, const char* Text) {
        // The key is inserted into the SQL text as a bracketed column name, so only fixed column
        // names are passed. The config query is reopened so the dialog reads the new value.
        Sql("UPDATE Settings_General SET [" + std::string(Key) + "] = :v", {{"v", Text}});
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
    }
    // A stay of G1 in room 12 with a room line of 200, opened in the dialog.
    int OpenStay(const char* CheckedIn = "False") {
        // The CheckedIn flag decides whether the payment proposes the deposit or the whole
        // balance.
        const int Stay = AddStay(Room12, "12", Day(2026, 12, 20), 3, {{"CheckedIn", CheckedIn}});
        AddLine(Stay, "Room", "Room: 12", "200");
        EXPECT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        return Stay;
    }
    void CloseStay() {
        Data->SKNQueryReservations->Cancel();
        Dialog->Close();
    }
    // An invoice line of the stay; Kind is "Room", "Payment" or "Extra".
    void AddLine(int Stay, const char* Kind, const char* Description, const char* Total,
                 const char* Paid = "0") {
        // Kind sets one of the three flags; any other text leaves all three False. Every line is
        // dated 20/12/2026 with no tax.
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, [Date], Description, "
            "Net_SumTotal, Tax, Payment, IsRoom, IsPayment, isProduct) VALUES (:r, 'G1', :d, "
            ":desc, :t, 0, :p, :room, :pay, :extra)",
            {{"r", Stay},
             {"d", TSQLValue::Date(Day(2026, 12, 20))},
             {"desc", Description},
             {"t", Total},
             {"p", Paid},
             {"room", std::string(Kind) == "Room" ? "True" : "False"},
             {"pay", std::string(Kind) == "Payment" ? "True" : "False"},
             {"extra", std::string(Kind) == "Extra" ? "True" : "False"}});
    }
    // The line is found by its description, so the tests give each line a distinct one.
    std::string LineValue(const char* Column, const char* Description) {
        return Value(std::string("SELECT ") + Column + " FROM RoomInvoice WHERE Description = :d",
                     {{"d", Description}});
    }
    static void SelectAllAndType(QAbstractSpinBox* Box, const QString& Text) {
        Box->setFocus();
        // Selecting all first makes the typed text replace the box's contents.
        Box->selectAll();
        TypeInto(Box, Text);
    }
    // The invoice dataset's cursor is left on the found line, which is the line Delete and
    // Discount act on. If the line is not found, the cursor ends past the last line.
    bool Locate(const char* Description) {
        TSKNQuery& Lines = *Data->SKNInvoice;
        for (Lines.First(); !Lines.Eof(); Lines.Next())
            if (Lines.FieldByName("Description")->AsString() == Description) return true;
        return false;
    }
    // The five total boxes, in this order: net, tax, total, paid and balance. For example, a total
    // of 200 with -20,50 paid shows a balance of 220,50.
    QStringList Boxes() {
        return {Dialog->Edit2->text(), Dialog->Edit3->text(), Dialog->Edit4->text(),
                Dialog->Edit5->text(), Dialog->Edit6->text()};
    }
};

// ---- Payment ---------------------------------------------------------------------------------

TEST_F(TMoneyWindowsTest, ThePaymentProposesTheDepositBeforeCheckInAndTheWholeBalanceAfter) {
    // A deposit of 30 % of the 200 balance proposes 60 before check-in. After check-in it proposes
    // 100 %, that is 200.
    Setting("DefaultDeposit", "30");
    OpenStay("False");
    // The button recomputes the totals first: the balance due is the room line's 200.
    QTest::mouseClick(Dialog->AdvGlowButton2, Qt::LeftButton);
    EXPECT_EQ(Dialog->Edit6->text(), "200,00");
    ASSERT_TRUE(PaymentWindow->isVisible());
    EXPECT_FALSE(Dialog->isEnabled());
    EXPECT_EQ(PaymentWindow->AdvSpinEdit1->Value(), 30);
    EXPECT_DOUBLE_EQ(PaymentWindow->AdvEdit1->Value(), 60);
    EXPECT_EQ(PaymentWindow->AdvEdit1->text(), QString::fromUtf8("€60,00"));
    // The payment types, one a row, by name.
    EXPECT_EQ(PaymentWindow->AdvStringGrid1->RowCount(), 3);
    EXPECT_EQ(PaymentWindow->AdvStringGrid1->Cell(0, 0), "Cash");
    EXPECT_EQ(PaymentWindow->AdvStringGrid1->Cell(0, 2), "Visa");
    QTest::keyClick(PaymentWindow, Qt::Key_Escape);
    EXPECT_FALSE(PaymentWindow->isVisible());
    EXPECT_TRUE(Dialog->isEnabled());

    SetField("CheckedIn", "True");
    // ShowPayment reads the balance box as it is, without recomputing the totals the way the
    // button does.
    PaymentWindow->ShowPayment();
    EXPECT_EQ(PaymentWindow->AdvSpinEdit1->Value(), 100);
    EXPECT_DOUBLE_EQ(PaymentWindow->AdvEdit1->Value(), 200);
    PaymentWindow->Close();

    // Neither: the percentage stays as it was, and the amount follows it.
    SetField("CheckedIn", "");
    Dialog->Edit6->setText("50,00");
    PaymentWindow->ShowPayment();
    EXPECT_EQ(PaymentWindow->AdvSpinEdit1->Value(), 100);
    EXPECT_DOUBLE_EQ(PaymentWindow->AdvEdit1->Value(), 50);
    PaymentWindow->Close();
    CloseStay();
}

TEST_F(TMoneyWindowsTest, APercentageOver100IsSetBackTo100AndTheAmountFollowsIt) {
    OpenStay("True");
    // The balance is written with a thousands dot. 50 % of 1.250,00 is 625, and 150 is set back to
    // 100, which gives 1250.
    Dialog->Edit6->setText("1.250,00");
    PaymentWindow->ShowPayment();
    SelectAllAndType(PaymentWindow->AdvSpinEdit1, "50");
    EXPECT_DOUBLE_EQ(PaymentWindow->AdvEdit1->Value(), 625);
    SelectAllAndType(PaymentWindow->AdvSpinEdit1, "150");
    EXPECT_EQ(PaymentWindow->AdvSpinEdit1->Value(), 100);
    EXPECT_DOUBLE_EQ(PaymentWindow->AdvEdit1->Value(), 1250);
    PaymentWindow->Close();
    CloseStay();
}

// A zero amount is refused with a message, the window stays open and no payment line is written. A
// negative amount is taken: paid becomes -20,50 and the balance 200 - (-20,50) = 220,50.
TEST_F(TMoneyWindowsTest, AZeroAmountIsRefusedAndANegativeOneIsTaken) {
    const int Stay = OpenStay("True");
    Dialog->Edit6->setText("0,00");
    PaymentWindow->ShowPayment();
    QTest::mouseClick(PaymentWindow->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(LastMessage(), "Payment field can not be blank!");
    EXPECT_TRUE(PaymentWindow->isVisible());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM RoomInvoice WHERE IsPayment = 'True'"), "0");
    // The amount is typed after the currency symbol, with the decimal comma.
    SelectAllAndType(PaymentWindow->AdvEdit1, "-20,5");
    EXPECT_DOUBLE_EQ(PaymentWindow->AdvEdit1->Value(), -20.5);
    QTest::mouseClick(PaymentWindow->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(PaymentWindow->isVisible());
    EXPECT_EQ(Value("SELECT Payment FROM RoomInvoice WHERE ReservationID = :r AND IsPayment = "
                    "'True'",
                    {{"r", Stay}}),
              "-20,5");
    EXPECT_EQ(Boxes(), (QStringList{"200,00", "0,00", "200,00", "-20,50", "220,50"}));
    CloseStay();
}

TEST_F(TMoneyWindowsTest, PayWritesAPaymentLineOfTheChosenTypeWithTheCashier) {
    Setting("DefaultDeposit", "30");
    const int Stay = OpenStay("False");
    QTest::mouseClick(Dialog->AdvGlowButton2, Qt::LeftButton);
    // Row 2 of the payment types is Visa. The amount stays at the proposed 60, so the balance
    // becomes 200 - 60 = 140.
    PaymentWindow->AdvStringGrid1->SetCurrentCell(0, 2);
    QTest::mouseClick(PaymentWindow->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(PaymentWindow->isVisible());
    EXPECT_TRUE(Dialog->isEnabled());
    // The dialog's totals are recomputed.
    EXPECT_EQ(Boxes(), (QStringList{"200,00", "0,00", "200,00", "60,00", "140,00"}));
    const std::string Where =
        " FROM RoomInvoice WHERE IsPayment = 'True' AND ReservationID = " + std::to_string(Stay);
    EXPECT_EQ(Value("SELECT COUNT(*)" + Where), "1");
    // The description uses the type in capitals after two spaces, while PaymentType keeps the
    // grid's spelling. The time is eight characters long, and no quantity is written.
    EXPECT_EQ(Value("SELECT Description" + Where), "Payment:  VISA");
    EXPECT_EQ(Value("SELECT PaymentType" + Where), "Visa");
    EXPECT_EQ(Value("SELECT Payment" + Where), "60");
    EXPECT_EQ(Value("SELECT Cashier" + Where), "admin");
    EXPECT_EQ(Value("SELECT IsPayment" + Where), "True");
    EXPECT_EQ(Value("SELECT IsRoom" + Where), "False");
    EXPECT_EQ(Value("SELECT Cancelled" + Where), "False");
    EXPECT_EQ(Value("SELECT GuestCode" + Where), "G1");
    EXPECT_EQ(Value("SELECT [Date]" + Where), DateToStr(Date()));
    EXPECT_EQ(Value("SELECT [Time]" + Where).size(), 8u);
    EXPECT_EQ(Value("SELECT Qty" + Where), "");
    // The dialog's grid lists the new line.
    Dialog->DBAdvGrid1->LoadRows(0, 100);
    bool Listed = false;
    for (int Row = 1; Row < Dialog->DBAdvGrid1->RowCount(); ++Row)
        Listed |= Dialog->DBAdvGrid1->Cell(2, Row) == "Payment:  VISA";
    EXPECT_TRUE(Listed);
    CloseStay();
}

// ---- Discount --------------------------------------------------------------------------------

TEST_F(TMoneyWindowsTest, ApplyToAllDiscountsTheRoomLinesOnly) {
    // The window opens at 20 % with steps of 5 up to 100, so one step up gives 25. Only the room
    // line gets it; the payment and extra lines keep an empty Discount.
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 20), 3);
    AddLine(Stay, "Room", "Room: 12", "300");
    AddLine(Stay, "Payment", "Payment:  CASH", "0", "100");
    AddLine(Stay, "Extra", "Breakfast", "60");
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    QTest::mouseClick(Dialog->AdvToolBarButton1, Qt::LeftButton);
    ASSERT_TRUE(Discount->isVisible());
    EXPECT_TRUE(Discount->RadioButton1->isChecked());
    EXPECT_EQ(Discount->AdvSmoothSpinner1->Value(), 20);
    EXPECT_EQ(Discount->AdvSmoothSpinner1->singleStep(), 5);
    EXPECT_EQ(Discount->AdvSmoothSpinner1->maximum(), 100);
    Discount->AdvSmoothSpinner1->stepUp();
    QTest::mouseClick(Discount->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(Discount->isVisible());
    EXPECT_EQ(LineValue("Discount", "Room: 12"), "25");
    EXPECT_EQ(LineValue("Discount", "Payment:  CASH"), "");
    EXPECT_EQ(LineValue("Discount", "Breakfast"), "");
    CloseStay();
}

// A line transferred in from another stay is listed with the stay's own but is the other
// stay's to change: Delete and Discount on it are refused with a plain message, and a discount
// for all leaves it as it is.
TEST_F(TMoneyWindowsTest, ALineTransferredInIsNeitherDeletedNorDiscounted) {
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 20), 3);
    const int Other = AddStay(Room20, "20", Day(2026, 12, 20), 3);
    AddLine(Stay, "Room", "Room: 12", "300");
    AddLine(Other, "Room", "TRANSFER FROM: 20 Room: 20", "200");
    Sql("UPDATE RoomInvoice SET IsTransferred = 'True', TranferReservID = :s WHERE "
        "ReservationID = :o",
        {{"s", std::to_string(Stay)}, {"o", Other}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // The same plain message is shown for Delete and for Discount on a transferred line.
    const QString Refused = "This line belongs to the invoice of another stay; change it there.";
    ASSERT_TRUE(Locate("TRANSFER FROM: 20 Room: 20"));
    // The delete confirmation is answered Yes, so the refusal comes from the check and not from
    // the answer. Two lines remain afterwards.
    Dialogs->AnswerMessage(mrYes);
    QTest::mouseClick(Dialog->AdvToolBarButton3, Qt::LeftButton);
    EXPECT_EQ(LastMessage(), Refused);
    ASSERT_TRUE(Locate("TRANSFER FROM: 20 Room: 20"));
    QTest::mouseClick(Dialog->AdvToolBarButton1, Qt::LeftButton);
    EXPECT_EQ(LastMessage(), Refused);
    EXPECT_FALSE(Discount->isVisible());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM RoomInvoice"), "2");

    // On the stay's own room line, a discount for all writes the default 20 there and leaves the
    // transferred line empty.
    ASSERT_TRUE(Locate("Room: 12"));
    QTest::mouseClick(Dialog->AdvToolBarButton1, Qt::LeftButton);
    ASSERT_TRUE(Discount->isVisible());
    QTest::mouseClick(Discount->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(LineValue("Discount", "Room: 12"), "20");
    EXPECT_EQ(LineValue("Discount", "TRANSFER FROM: 20 Room: 20"), "");
    CloseStay();
}

TEST_F(TMoneyWindowsTest, ApplyToSelectionWritesTheSelectedLineWhateverItsKind) {
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 20), 3);
    AddLine(Stay, "Room", "Room: 12", "300");
    AddLine(Stay, "Payment", "Payment:  CASH", "0", "100");
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // The dialog offers the selection only off a payment line.
    ASSERT_TRUE(Locate("Payment:  CASH"));
    QTest::mouseClick(Dialog->AdvToolBarButton1, Qt::LeftButton);
    // On a payment line the selection choice is disabled. On the room line it is enabled.
    EXPECT_FALSE(Discount->RadioButton2->isEnabled());
    Discount->Close();
    ASSERT_TRUE(Locate("Room: 12"));
    QTest::mouseClick(Dialog->AdvToolBarButton1, Qt::LeftButton);
    EXPECT_TRUE(Discount->RadioButton2->isEnabled());
    Discount->RadioButton2->click();
    Discount->Close();
    // Shown again, "Apply to all" is the choice.
    Discount->ShowDiscount(true);
    EXPECT_TRUE(Discount->RadioButton1->isChecked());
    // On a payment line the discount is written and changes no amount.
    ASSERT_TRUE(Locate("Payment:  CASH"));
    Discount->RadioButton2->click();
    QTest::mouseClick(Discount->BitBtn1, Qt::LeftButton);
    // A discount written on a payment line leaves its payment of 100 and the room line untouched.
    // The totals stay at 300 net, 100 paid and 200 balance.
    EXPECT_EQ(LineValue("Discount", "Payment:  CASH"), "20");
    EXPECT_EQ(LineValue("Payment", "Payment:  CASH"), "100");
    EXPECT_EQ(LineValue("Discount", "Room: 12"), "");
    EXPECT_EQ(LineValue("Net_SumTotal", "Room: 12"), "300");
    EXPECT_EQ(Boxes(), (QStringList{"300,00", "0,00", "300,00", "100,00", "200,00"}));
    CloseStay();
}

TEST_F(TMoneyWindowsTest, ARoomLineTakesItsDiscountAtOnceAndKeepsItAtItsNextRebuild) {
    OpenNew(Day(2026, 12, 20), 3);
    SetField("Rate", "100,00");
    SetField("RoomTax", "13");
    SetField("RoomTaxCode", "A");
    // 3 nights at 100,00 give a net of 300, and 13 % tax is 39, so the total is 339.
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    ASSERT_EQ(Dialog->Edit4->text(), "339,00");
    // Each discount is taken from the amounts before the last one; the line and the totals
    // always show the same figures. A line discounted in full cannot be worked back.
    struct TCase {
        int Percentage;
        const char* Net;
        const char* Tax;
        const char* TaxA;
        const char* All;
        QStringList Boxes;
    };
    // Each percentage is taken from 300: 10 % gives 270 net, 35,1 tax and 305,1 in all, and 20 %
    // gives 240 and 31,2. 0 % restores 300, 39 and 339. After 100 % every amount is 0, and the
    // next 50 % is refused with a message, leaving 0 and a stored discount of 100.
    // NetPrice_Items_Total stays at 300 throughout.
    const TCase Cases[] = {
        {10, "270", "35,1", "35,1", "305,1", {"270,00", "35,10", "305,10", "0,00", "305,10"}},
        {20, "240", "31,2", "31,2", "271,2", {"240,00", "31,20", "271,20", "0,00", "271,20"}},
        {0, "300", "39", "39", "339", {"300,00", "39,00", "339,00", "0,00", "339,00"}},
        {100, "0", "0", "0", "0", {"0,00", "0,00", "0,00", "0,00", "0,00"}},
        {50, "0", "0", "0", "0", {"0,00", "0,00", "0,00", "0,00", "0,00"}}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Percentage);
        Discount->ShowDiscount(true);
        Discount->AdvSmoothSpinner1->SetValue(Case.Percentage);
        QTest::mouseClick(Discount->BitBtn1, Qt::LeftButton);
        EXPECT_EQ(LineValue("Net_SumTotal", "Room: 12"), Case.Net);
        EXPECT_EQ(LineValue("Tax", "Room: 12"), Case.Tax);
        EXPECT_EQ(LineValue("Basic_TaxA", "Room: 12"), Case.TaxA);
        EXPECT_EQ(LineValue("AllTotal", "Room: 12"), Case.All);
        EXPECT_EQ(LineValue("NetPrice_Items_Total", "Room: 12"), "300");
        EXPECT_EQ(Boxes(), Case.Boxes);
    }
    EXPECT_EQ(LineValue("Discount", "Room: 12"), "100");
    EXPECT_EQ(Messages(),
              QStringList{"A line discounted in full cannot be discounted again: its amounts "
                          "before the discount are not known. Delete the line and add it again."});
    // Built again, the line keeps the discount it shows.
    Sql("UPDATE RoomInvoice SET Discount = '10' WHERE Description = 'Room: 12'");
    SetField("UpdInvoice", "True");
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    EXPECT_EQ(LineValue("Net_SumTotal", "Room: 12"), "270");
    EXPECT_EQ(LineValue("Tax", "Room: 12"), "35,1");
    EXPECT_EQ(Dialog->Edit4->text(), "305,10");
    CloseStay();
}

// A levy of 1,50 a night is owed whatever the room is sold at: with prices that include the
// taxes, 3 nights at 60,00 keep their 4,50 through a discount, written at once or at the next
// rebuild, and through a discount in full; the price's own taxes follow the discount.
TEST_F(TMoneyWindowsTest, ADiscountLeavesTheNightlyLevyWhole) {
    Setting("TaxIncl", "True");
    // A fixed levy of 1,5 per night over 3 nights is 4,5.
    Sql("UPDATE Settings_TaxProfile SET FixedAEnable = 'True', FixedARate = '1,5', "
        "FixedA_perNight = 'True'");
    // The tax profile query is reopened so the new levy settings are read.
    Data->SKNTaxProfile->Close();
    Data->SKNTaxProfile->Open();
    OpenNew(Day(2026, 12, 20), 3);
    SetField("Rate", "60,00");
    SetField("RoomTax", "13");
    SetField("RoomTaxCode", "A");
    SetField("UpdInvoice", "True");
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    ASSERT_EQ(LineValue("ExtraTaxes", "Room: 12"), "4,5");
    ASSERT_EQ(Dialog->Edit4->text(), "180,00");
    struct TCase {
        int Percentage;
        bool Rebuild;
        const char* Net;
        const char* Total;
    };
    // The net amount is (180 - 4,50) / 1,13 before the discount.
    const TCase Cases[] = {{10, false, "139,78", "162,45"},
                           {10, true, "139,78", "162,45"},
                           {0, false, "155,31", "180,00"},
                           {100, false, "0,00", "4,50"}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Percentage) + (Case.Rebuild ? " rebuilt" : ""));
        if (Case.Rebuild) {
            ASSERT_TRUE(Dialog->CreateUpdateInv());
        } else {
            ASSERT_TRUE(Locate("Room: 12"));
            Discount->ShowDiscount(true);
            Discount->RadioButton2->click();
            Discount->AdvSmoothSpinner1->SetValue(Case.Percentage);
            QTest::mouseClick(Discount->BitBtn1, Qt::LeftButton);
        }
        EXPECT_EQ(LineValue("Fixed_TaxA", "Room: 12"), "4,5");
        EXPECT_EQ(LineValue("ExtraTaxes", "Room: 12"), "4,5");
        EXPECT_EQ(Dialog->Edit2->text(), Case.Net);
        EXPECT_EQ(Dialog->Edit4->text(), Case.Total);
        EXPECT_EQ(Dialog->Edit6->text(), Case.Total);
    }
    CloseStay();
}

}  // namespace
