// The stay's room line, its totals and the invoice numbers: the columns a three-night line
// stores, with and without a discount; "Auto Update Invoice"; a stay without identifier or
// without nights; a group member's line left alone; malformed money; the deletion of room
// lines; the numbers given out.

#include <QFile>
#include <QLineEdit>

#include "app/frontdesk/tax_retrieval.h"
#include "app/shell/main_window.h"
#include "platform/os/exception.h"
#include "reservation_test_support.h"

namespace {

class TInvoiceLinesTest : public TReservationTest {
protected:
    void SetUp() override {
        TReservationTest::SetUp();
        if (HasFatalFailure()) return;
        // Net prices; basic tax A at 13 %, as the stay's room is taxed.
        Sql("UPDATE Settings_General SET TaxIncl = 'False'");
        // Closing and reopening the settings query makes it reread the row just changed, so the
        // dialog computes with net prices.
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
        // Clearing every stored invoice number makes numbering start from nothing, which the
        // prompt "Last Invoice Number: 0000" depends on.
        Sql("UPDATE GuestReservations SET InvNo = NULL");
    }
    // Resets the shared tax breakdown, discount factor and next-number state the dialog may leave
    // set, so one test's values cannot leak into the next.
    ~TInvoiceLinesTest() override {
        TaxBreakdown = {};
        DiscountFactor = 0;
        NextInvoiceNo.clear();
    }
    // A new stay of three nights in room 12 at "100,00", taxed A 13 %.
    void OpenPricedStay(int Nights = 3) {
        OpenNew(Arrival, Nights);
        SetField("Rate", "100,00");
        SetField("RoomTax", "13");
        SetField("RoomTaxCode", "A");
    }
    // Reads one column of the stay's own room line only; the description filter 'Room: 12' keeps
    // out group members' lines such as 'GROUP Room: 14'.
    std::string Line(const char* Column) {
        return Value(std::string("SELECT [") + Column +
                         "] FROM RoomInvoice WHERE ReservationID = :id AND IsRoom = 'True' "
                         "AND Description = 'Room: 12'",
                     {{"id", ReservationID.toInt()}});
    }
    int Lines() {
        return std::stoi(Value("SELECT COUNT(*) FROM RoomInvoice WHERE ReservationID = :id",
                               {{"id", ReservationID.toInt()}}));
    }
    // Returns the five money boxes in the order net, tax, total, paid, balance, as the expected
    // lists below show.
    QStringList Boxes() {
        return {Dialog->Edit2->text(), Dialog->Edit3->text(), Dialog->Edit4->text(),
                Dialog->Edit5->text(), Dialog->Edit6->text()};
    }

    const TDateTime Arrival = Day(2026, 12, 20);
};

// Worked case: 3 nights × 100 = 300 net; 13 % of 300 = 39 tax on code A; 300 + 39 = 339 total,
// with nothing paid so the balance is 339 too.
TEST_F(TInvoiceLinesTest, AThreeNightLineStoresNetTaxAndTotalsAndADiscountIsTakenOff) {
    OpenPricedStay();
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    EXPECT_EQ(Lines(), 1);
    const std::pair<const char*, const char*> Expected[] = {{"Qty", "3"},
                                                            {"NetPrice_Item", "100"},
                                                            {"NetPrice_Items_Total", "300"},
                                                            {"Basic_TaxA", "39"},
                                                            {"Basic_TaxB", "0"},
                                                            {"Tax", "39"},
                                                            {"ExtraTaxes", "0"},
                                                            {"Net_SumTotal", "300"},
                                                            {"AllTotal", "339"},
                                                            {"IsRoom", "True"},
                                                            {"IsPayment", "False"},
                                                            {"Cancelled", "False"},
                                                            {"GuestCode", "G1"},
                                                            {"RoomNo", "12"},
                                                            {"Date", "23/12/2026"},
                                                            {"Arrival", "20/12/2026"},
                                                            {"Payment", ""}};
    // Date holds the departure: the arrival on 20/12 plus 3 nights gives 23/12.
    for (const auto& [Column, Text] : Expected) EXPECT_EQ(Line(Column), Text) << Column;
    EXPECT_EQ(Boxes(), (QStringList{"300,00", "39,00", "339,00", "0,00", "339,00"}));
    // The dialog's invoice dataset sees the single new line.
    EXPECT_EQ(Data->SKNInvoice->RecordCount(), 1);

    // A discount of 10 % on the line, rebuilt with "Auto Update Invoice" ticked.
    Sql("UPDATE RoomInvoice SET Discount = '10' WHERE ReservationID = :id",
        {{"id", ReservationID.toInt()}});
    SetField("UpdInvoice", "True");
    // The rebuild keeps one line. The 10 % comes off the net, 300 × 0,9 = 270, and tax is taken
    // after it, 270 × 13 % = 35,1, giving 305,1. NetPrice_Items_Total keeps the undiscounted 300.
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    EXPECT_EQ(Lines(), 1);
    EXPECT_EQ(Line("Net_SumTotal"), "270");
    EXPECT_EQ(Line("Tax"), "35,1");
    EXPECT_EQ(Line("AllTotal"), "305,1");
    EXPECT_EQ(Line("NetPrice_Items_Total"), "300");
    EXPECT_EQ(Line("Discount"), "10");
    EXPECT_EQ(Boxes(), (QStringList{"270,00", "35,10", "305,10", "0,00", "305,10"}));
}

TEST_F(TInvoiceLinesTest, WithoutAutoUpdateALineStaysAndAStayWithoutOneGetsOne) {
    OpenPricedStay();
    // With auto update off, only the first call writes a line.
    SetField("UpdInvoice", "False");
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    SetField("Rate", "80,00");
    // The second call returns false and leaves the line at 300, although the rate is now 80.
    EXPECT_FALSE(Dialog->CreateUpdateInv());
    EXPECT_EQ(Lines(), 1);
    EXPECT_EQ(Line("Net_SumTotal"), "300");
    // A payment of the stay counts in the totals.
    Sql("INSERT INTO RoomInvoice (ReservationID, Description, Payment, IsPayment) VALUES (:id, "
        "'Cash', '100,5', 'True')",
        {{"id", ReservationID.toInt()}});
    // RefreshMoney recomputes the boxes from the stored lines. Paid is 100,5 and the balance is
    // 339 − 100,5 = 238,5; the payment also lands in InvoicePaymentTotal.
    Dialog->RefreshMoney();
    EXPECT_EQ(Boxes(), (QStringList{"300,00", "39,00", "339,00", "100,50", "238,50"}));
    EXPECT_DOUBLE_EQ(InvoicePaymentTotal, 100.5);
}

TEST_F(TInvoiceLinesTest, AGroupMembersLineIsNotTheStaysOwn) {
    OpenPricedStay();
    SetField("UpdInvoice", "True");
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, Description, IsRoom, "
        "Net_SumTotal) VALUES (:id, 'G2', '14', 'GROUP Room: 14', 'True', '50')",
        {{"id", ReservationID.toInt()}});
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    // Two rebuilds with auto update still leave just the stay's own line beside the group line, so
    // the update replaces that line rather than adding one.
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    EXPECT_EQ(Lines(), 2);
    EXPECT_EQ(Value("SELECT Net_SumTotal FROM RoomInvoice WHERE Description = 'GROUP Room: 14'"),
              "50");
    EXPECT_EQ(Line("Net_SumTotal"), "300");
    // The group line counts in the net box: 300 + 50 = 350.
    EXPECT_EQ(Dialog->Edit2->text(), "350,00");
}

TEST_F(TInvoiceLinesTest, NoLineForAStayWithoutNightsOrWithoutIdentifier) {
    OpenPricedStay(0);
    // With zero nights the call returns false, writes no line and shows no message.
    EXPECT_FALSE(Dialog->CreateUpdateInv());
    EXPECT_EQ(Lines(), 0);
    EXPECT_TRUE(Messages().isEmpty());

    // E45: the new record has no ID and none was predicted.
    Dialog->Edit1->setText("3");
    ReservationID.clear();
    EXPECT_FALSE(Dialog->CreateUpdateInv());
    EXPECT_EQ(LastMessage(), "An error is occurred. Please restart software. (code#E45)");
    // No orphan line without a ReservationID is written.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM RoomInvoice WHERE ReservationID IS NULL"), "0");
}

TEST_F(TInvoiceLinesTest, MalformedMoneyIsAnErrorAndWritesNothing) {
    // Each rate is malformed in a different way: a letter inside, empty, two decimal commas, a
    // dangling exponent.
    for (const char* Rate : {"1x0", "", "100,00,0", "1e"}) {
        SCOPED_TRACE(Rate);
        OpenPricedStay();
        SetField("Rate", Rate);
        // The conversion error escapes CreateUpdateInv before any line is stored.
        EXPECT_THROW(Dialog->CreateUpdateInv(), EConvertError);
        EXPECT_EQ(Lines(), 0);
        // Dropping pending edits on both datasets and closing the dialog lets the next iteration
        // open a fresh stay.
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
        Dialog->Close();
    }
}

TEST_F(TInvoiceLinesTest, CancelInvDeletesTheRoomLinesOnly) {
    OpenPricedStay();
    ASSERT_TRUE(Dialog->CreateUpdateInv());
    const int ID = ReservationID.toInt();
    Sql("INSERT INTO RoomInvoice (ReservationID, Description, IsRoom) VALUES (:id, 'GROUP Room: "
        "14', 'True'), (:id, 'Minibar', 'False'), (:other, 'Room: 20', 'True')",
        {{"id", ID}, {"other", ID + 1}});
    // Only this stay's lines marked IsRoom go, its own and the group one. The minibar line stays,
    // and so does the other stay's room line.
    TNewReservation::CancelInv(QString::number(ID));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM RoomInvoice WHERE ReservationID = :id", {{"id", ID}}),
              "1");
    EXPECT_EQ(Value("SELECT Description FROM RoomInvoice WHERE ReservationID = :id", {{"id", ID}}),
              "Minibar");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM RoomInvoice WHERE ReservationID = :id", {{"id", ID + 1}}),
              "1");
}

TEST_F(TInvoiceLinesTest, InvoiceNumbersCountOnWithAtLeastFourDigits) {
    OpenPricedStay();
    // The queued answer Yes goes to the "Create Invoice now?" prompt that the button raises.
    Dialogs->AnswerMessage(mrYes);
    Dialog->SpeedButton12Click();
    ASSERT_EQ(Messages().size(), 1);
    const TDialogRequest Asked = Dialogs->RequestsOf(TDialogKind::Message)[0];
    EXPECT_EQ(Asked.Text, "Create Invoice now?\nLast Invoice Number: 0000");
    EXPECT_EQ(Asked.DefaultButton, mrYes);
    // From no stored number the first one handed out is 0001, padded to four digits, and today's
    // date is stored with it.
    EXPECT_EQ(Field("InvNo"), "0001");
    EXPECT_EQ(Field("InvDate"), "13/12/2026");
    // A stay with a number is not asked again.
    Dialog->SpeedButton12Click();
    // Still one message: a stay that already has a number gets no prompt.
    EXPECT_EQ(Messages().size(), 1);
    Data->SKNQueryReservations->Cancel();

    // Stay is the one to number. Numbered holds the stored number the next one counts on from.
    const int Stay = AddStay(Room20, "20", Arrival, 1);
    const int Numbered = AddStay(Room14, "14", Arrival, 1);
    // The padding is a minimum width, not a cap: 0099 is followed by 0100, and 9999 by 10000,
    // which grows to five digits.
    for (const auto& [Stored, Next] : {std::pair{"0099", "0100"}, std::pair{"9999", "10000"}}) {
        SCOPED_TRACE(Stored);
        Sql("UPDATE GuestReservations SET InvNo = :n WHERE ID = :id",
            {{"n", Stored}, {"id", Numbered}});
        ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        Dialogs->AnswerMessage(mrYes);
        Dialog->SpeedButton12Click();
        EXPECT_EQ(Field("InvNo"), Next);
        Data->SKNQueryReservations->Cancel();
    }
    // No: nothing given.
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // Answering No leaves the stay without a number.
    Dialogs->AnswerMessage(mrNo);
    Dialog->SpeedButton12Click();
    EXPECT_EQ(Field("InvNo"), "");
}

// A stored number that is not all digits is left out and told in the error log, so every stay
// can still be numbered.
TEST_F(TInvoiceLinesTest, TheNextNumberSkipsStoredNumbersThatAreNotAllDigits) {
    const int Stay = AddStay(Room20, "20", Arrival, 1);
    const int Other = AddStay(Room14, "14", Arrival, 1);
    // Told says whether the error log is expected to name the skipped number.
    struct TCase {
        const char* Stored;
        const char* Next;
        bool Told;
    };
    // Only "0005" is all digits and counts on to 0006. The letters, slash and sign make the others
    // skipped, and so is the twenty-digit string, so numbering starts again at 0001 and each of
    // these is logged.
    const TCase Cases[] = {{"A12", "0001", true},
                           {"0005", "0006", false},
                           {"12/2026", "0001", true},
                           {"+40", "0001", true},
                           {"99999999999999999999", "0001", true}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Stored);
        // Removing the log first means each case sees only its own entries.
        QFile::remove(TFormMain::ErrorLogPath());
        Sql("UPDATE GuestReservations SET InvNo = :n WHERE ID = :id",
            {{"n", Case.Stored}, {"id", Other}});
        ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        Dialogs->AnswerMessage(mrYes);
        Dialog->SpeedButton12Click();
        EXPECT_EQ(Field("InvNo"), Case.Next);
        Data->SKNQueryReservations->Cancel();
        QFile Log(TFormMain::ErrorLogPath());
        // A missing log file reads as empty, which counts as not told.
        const QString Text = Log.open(QIODevice::ReadOnly) ? QString::fromUtf8(Log.readAll()) : "";
        EXPECT_EQ(Text.contains(QStringLiteral("The invoice number \"%1\" of reservation %2")
                                    .arg(Case.Stored)
                                    .arg(Other)),
                  Case.Told);
    }
}

}  // namespace
