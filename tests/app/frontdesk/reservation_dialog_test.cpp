// The reservation dialog, offscreen: what it shows when it opens for a new or an existing
// stay, the nights and dates kept in step, the sheet's room, the rights, the card data, a
// Greek name, and the refusal of a group member.

#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>

#include "app/shell/main_window.h"
#include "platform/ui/card_number_edit.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pagers.h"
#include "platform/ui/status_bar.h"
#include "reservation_test_support.h"

namespace {

// Fixture for the reservation dialog tests, built on the shared reservation fixture; every test
// here opens stays around one fixed arrival date and reads the dialog's widgets and the bound
// fields directly.
class TReservationDialogTest : public TReservationTest {
protected:
    template <class T>
    T* Find(const char* Name) {
        T* Widget = Dialog->findChild<T*>(Name);
        EXPECT_NE(Widget, nullptr) << Name;
        return Widget;
    }
    // Reads the status bar text of one panel; panels 0, 1 and 2 hold the booked, checked-in and
    // checked-out lines.
    QString Panel(int Index) { return Dialog->AdvOfficeStatusBar1->PanelText(Index); }

    // The arrival that the tests count nights from, so Arrival + 4 is 24/12/2026 and the dates
    // shown are in day/month/year order.
    const TDateTime Arrival = Day(2026, 12, 20);
};

TEST_F(TReservationDialogTest, ANewStayOpensOnItsOwnWithoutTheGroupPageAndHistory) {
    // An existing stay with an invoice line, opened and closed first.
    const int Earlier = AddStay(Room12, "12", Arrival, 2);
    Sql("INSERT INTO RoomInvoice (ReservationID, Description) VALUES (:id, 'Room')",
        {{"id", Earlier}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Earlier)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_EQ(Data->SKNInvoice->RecordCount(), 1);
    // The open stay is cancelled before Close so the dialog closes from browse state. Called is
    // then emptied, so the later LoadGroup check only covers the new-stay open.
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    Called.clear();

    // Opens a new stay for guest "000007" arriving on Arrival for one night. Its ID is expected to
    // be one above the stay just added, and both data sets are put into insert mode.
    Dialog->OpenNewReservation(nullptr, "000007", Arrival, 1);
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Dialog->Caption(), "New Reservation");
    EXPECT_TRUE(IsNewReservation);
    EXPECT_EQ(ReservationID, QString::number(Earlier + 1));
    EXPECT_EQ(Data->SKNQueryReservations->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Data->SKNQueryEDITCustomer->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Dialog->DBEdit1->text(), "000007");
    EXPECT_FALSE(Dialog->DBEdit1->isEnabled());
    EXPECT_EQ(Dialog->DBPlannerDatePicker1->text(), "20/12/2026");
    // One night after 20/12 gives a departure of 21/12, and the departure field holds the same
    // date the picker shows.
    EXPECT_EQ(Dialog->DBPlannerDatePicker2->text(), "21/12/2026");
    EXPECT_EQ(Field("DepartureDate"), "21/12/2026");
    EXPECT_EQ(Dialog->Edit1->text(), "1");
    EXPECT_EQ(Dialog->DateTimePicker1->text(), "14:00");
    // No colour is picked yet, though the list holds three entries.
    EXPECT_EQ(Dialog->ColorListBox1->ItemIndex(), -1);
    EXPECT_EQ(Dialog->ColorListBox1->ItemCount(), 3);
    // The new stay's invoice lines are its own (none), not those of the stay opened before.
    EXPECT_EQ(Data->SKNInvoice->RecordCount(), 0);
    // A new stay has no group, so the group page is hidden and LoadGroup is never called for it.
    EXPECT_FALSE(Dialog->AdvOfficePager1->TabVisible(TNewReservation::GroupPage));
    EXPECT_FALSE(Dialog->Button3->isVisible());
    EXPECT_TRUE(Dialog->Button2->isVisible());
    EXPECT_FALSE(Dialog->AdvGlowButton5->isEnabled());
    EXPECT_FALSE(Called.contains("LoadGroup"));
    // Each panel shows its label and then two spaces with nothing after them, because a new stay
    // has no user or time yet.
    EXPECT_EQ(Panel(0), "Booked By:  ");
    EXPECT_EQ(Panel(1), "Checked In By:  ");
    EXPECT_EQ(Panel(2), "Checked Out By:  ");
    // The hidden controls of the page.
    for (QWidget* Hidden :
         std::initializer_list<QWidget*>{Dialog->DBEdit4, Dialog->DBEdit10, Dialog->DBEdit12,
                                         Dialog->DBCheckBox1, Dialog->DBCheckBox3})
        EXPECT_FALSE(Hidden->isVisible()) << Hidden->objectName().toStdString();
    for (QAction* Hidden :
         {Dialog->Confirmationletter1, Dialog->Quotationletter1, Dialog->AddEditDocuments1})
        EXPECT_FALSE(Hidden->isVisible());
    // A new stay opens with the rate unlocked, both on the lock button's picture and in the
    // RateLocked flag.
    EXPECT_EQ(Dialog->BitBtn3->property("Picture").toString(), "unlocked");
    EXPECT_FALSE(RateLocked);
}

// Lines outlive their stay where the program lets them (a guest deleted with a stay never
// invoiced, stays purged): a new stay's ID is above every ID the lines use, so it opens with no
// lines and its invoice page totals only its own.
TEST_F(TReservationDialogTest, ANewStayStartsWithNoLinesOfAStayNoLongerStored) {
    // One case per way the lines can be left behind: with every stay deleted, or with a gap of
    // purged IDs above the last stay still kept.
    struct TCase {
        const char* Name;
        int Above;   // the lines' stay ID, above the highest stay ID
        bool Stays;  // whether any stay is left
    };
    for (const TCase& Case :
         {TCase{"the last stay deleted", 0, false}, TCase{"a later stay purged", 3, true}}) {
        SCOPED_TRACE(Case.Name);
        // Both tables are emptied on each pass, so the two cases start from the same state.
        Sql("DELETE FROM GuestReservations");
        Sql("DELETE FROM RoomInvoice");
        const int Kept = AddStay(Room20, "20", Arrival, 2);
        // Gone is the ID that the orphaned lines carry. With Kept = 5, the first case gives 6 and
        // the second gives 5 + 1 + 3 = 9. In both cases no stored stay has that ID.
        const int Gone = Kept + 1 + Case.Above;
        // In the first case the stay just added is removed too, so the lines' ID sits above a
        // table with no stays at all.
        if (!Case.Stays) Sql("DELETE FROM GuestReservations");
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, Description, "
            "Net_SumTotal, AllTotal, IsRoom) VALUES (:id, 'G1', '12', 'Room: 12', 100, 100, "
            "'True')",
            {{"id", Gone}});
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Description, Payment, IsPayment) "
            "VALUES (:id, 'G1', 'Deposit', 50, 'True')",
            {{"id", Gone}});

        OpenNew(Arrival, 2);
        // Rate and tax are set so the new stay builds its own room line when the invoice page
        // opens, and that line is the single record expected below.
        SetField("Rate", "100,00");
        SetField("RoomTax", "13");
        SetField("RoomTaxCode", "A");
        // The new stay's ID must pass the orphaned lines' ID; if it reused Gone, the room line and
        // the 50 deposit would load as its own.
        EXPECT_GT(ReservationID.toInt(), Gone);
        Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
        EXPECT_EQ(Data->SKNInvoice->RecordCount(), 1);            // its own room line only
        EXPECT_EQ(Dialog->Edit5->text(), "0,00");                 // paid
        EXPECT_EQ(Dialog->Edit6->text(), Dialog->Edit4->text());  // the balance is the total
        Data->SKNQueryReservations->Cancel();
        Data->SKNQueryEDITCustomer->Cancel();
        Dialog->Close();
    }
}

TEST_F(TReservationDialogTest, NightsAndDatesKeepInStep) {
    OpenNew(Arrival, 2);
    // Equal dates: no nights.
    Dialog->DBPlannerDatePicker2->SetDate(Arrival);
    EXPECT_EQ(Dialog->Edit1->text(), "0");
    Dialog->DBPlannerDatePicker2->SetDate(Arrival + 4);
    EXPECT_EQ(Dialog->Edit1->text(), "4");
    // An arrival moved past the departure: no nights either, the departure stays.
    Dialog->DBPlannerDatePicker1->SetDate(Arrival + 6);
    EXPECT_EQ(Dialog->Edit1->text(), "0");
    EXPECT_EQ(Dialog->DBPlannerDatePicker2->Date(), Arrival + 4);
    Dialog->DBPlannerDatePicker1->SetDate(Arrival);

    // A departure chosen in the calendar before the arrival moves to the day after it.
    Dialog->DBPlannerDatePicker2->DropDown();
    ASSERT_TRUE(Dialog->DBPlannerDatePicker2->DroppedDown());
    ASSERT_TRUE(
        ClickCalendarDay(*Dialog->DBPlannerDatePicker2->calendarWidget(), QDate(2026, 12, 15)));
    EXPECT_EQ(Dialog->DBPlannerDatePicker2->text(), "21/12/2026");
    EXPECT_EQ(Field("DepartureDate"), "21/12/2026");
    EXPECT_EQ(Dialog->Edit1->text(), "1");
    // An arrival chosen on the departure pushes the departure a day on.
    Dialog->DBPlannerDatePicker1->DropDown();
    // Clicking 21/12 as arrival, the same day as the departure, pushes the departure to 22/12 so
    // the stay keeps one night.
    ASSERT_TRUE(
        ClickCalendarDay(*Dialog->DBPlannerDatePicker1->calendarWidget(), QDate(2026, 12, 21)));
    EXPECT_EQ(Dialog->DBPlannerDatePicker2->text(), "22/12/2026");
    EXPECT_EQ(Dialog->Edit1->text(), "1");
}

TEST_F(TReservationDialogTest, TypingTheNightsMovesTheDepartureAndReprices) {
    // Day rates for the three nights are 100, 100 and 101. Their mean, 301 / 3 = 100,333…, is
    // shown to two decimals as 100,33 once three nights are typed.
    SetRate(Arrival, "100");
    SetRate(Arrival + 1, "100");
    SetRate(Arrival + 2, "101");
    // The false argument passed to OpenNew leaves the stay without a room, so TakeSheetRoom(14) is
    // what brings in the room and its first-night rate of 100,00.
    OpenNew(Arrival, 1, false);
    Dialog->TakeSheetRoom(14);
    EXPECT_EQ(Field("Rate"), "100,00");
    // The box is emptied first so the typed "3" replaces the 1, instead of making 13.
    Dialog->Edit1->clear();
    TypeInto(Dialog->Edit1, "3");
    EXPECT_EQ(Dialog->DBPlannerDatePicker2->text(), "23/12/2026");
    EXPECT_EQ(Field("DepartureDate"), "23/12/2026");
    EXPECT_EQ(Field("Rate"), "100,33");
    EXPECT_EQ(Dialog->DBEdit31->text(), "100,33");
    // Only whole numbers of nights are taken.
    TypeInto(Dialog->Edit1, "x-");
    EXPECT_EQ(Dialog->Edit1->text(), "3");
    EXPECT_EQ(Messages(), QStringList{});
}

TEST_F(TReservationDialogTest, TheRateBoxTakesOnlyDigitsAndTheDecimalComma) {
    OpenNew(Arrival, 1);
    Dialog->DBEdit31->clear();
    // Each character outside digits and the comma is dropped as typed: the a, the dot, the euro
    // sign and the space. That leaves 1 2 3 , 5 0, which reads 123,50.
    TypeInto(Dialog->DBEdit31, "1a2.3,5€ 0");
    EXPECT_EQ(Dialog->DBEdit31->text(), "123,50");
    // Backspace removes only the final character and nothing is padded back, so the box shows
    // 123,5.
    QTest::keyClick(Dialog->DBEdit31, Qt::Key_Backspace);
    EXPECT_EQ(Dialog->DBEdit31->text(), "123,5");
}

// A letter in a number box is refused where it is typed, told in a plain sentence beside the
// box; no conversion error reaches the receptionist.
TEST_F(TReservationDialogTest, AdultsAndChildrenTakeWholeNumbersOnly) {
    OpenNew(Arrival, 1);
    // The same check is run on both the adults box and the children box.
    for (TDBEdit* Box : {Dialog->DBEdit7, Dialog->DBEdit6}) {
        SCOPED_TRACE(S(Box->objectName()));
        Box->clear();
        // No character of "two" is accepted, so the box stays empty, and the tooltip beside it
        // states the allowed range.
        TypeInto(Box, "two");
        EXPECT_EQ(Box->text(), "");
        EXPECT_EQ(QToolTip::text(), "Adults and children are whole numbers from 0 to 99.");
        TypeInto(Box, "2");
        EXPECT_EQ(Box->text(), "2");
        // Return commits the value, so the NoAdults field reads 2 afterwards.
        QTest::keyClick(Box, Qt::Key_Return);
    }
    EXPECT_EQ(Field("NoAdults"), "2");
    EXPECT_EQ(Messages(), QStringList{});
}

TEST_F(TReservationDialogTest, TheSheetsDragFillsTheRoomAndPricesUnlessTheRateIsLocked) {
    // Only the arrival night has a rate, and that rate is 80,00. It is the rate the sheet drop
    // should copy in when the rate is unlocked.
    SetRate(Arrival, "80,00");
    OpenNew(Arrival, 1, false);
    // In this fixture, sheet index 14 lands on room 12. The room's number, description, tax, tax
    // code and ID are copied into the stay, together with the party of 2 adults and 1 child.
    Dialog->TakeSheetRoom(14);
    EXPECT_EQ(Field("RoomNumber"), "12");
    EXPECT_EQ(Field("RoomDescription"), "Room 12");
    EXPECT_EQ(Field("RoomTax"), "13");
    EXPECT_EQ(Field("RoomTaxCode"), "B");
    EXPECT_EQ(Field("RoomID"), std::to_string(Room12));
    EXPECT_EQ(Dialog->DBEdit15->text(), "12");
    EXPECT_EQ(Field("Rate"), "80,00");
    EXPECT_EQ(Field("NoAdults"), "2");
    EXPECT_EQ(Field("NoChildren"), "1");
    // The helper query used for the lookup must be closed again once the room is taken.
    EXPECT_FALSE(Data->SKNUniversal->Active());

    Data->SKNQueryReservations->Cancel();
    Data->SKNQueryEDITCustomer->Cancel();
    OpenNew(Arrival, 1, false);
    // The rate is typed in and then locked. The drop of index 13, which lands on room 20, must
    // change the room but leave the 55,00 rate as it is, with no message shown.
    SetField("Rate", "55,00");
    Dialog->SetRateLocked(true);
    Dialog->TakeSheetRoom(13);
    EXPECT_EQ(Field("RoomNumber"), "20");
    EXPECT_EQ(Field("RoomID"), std::to_string(Room20));
    EXPECT_EQ(Field("Rate"), "55,00");
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(TReservationDialogTest, AnExistingStayShowsWhoBookedCheckedInAndOut) {
    const int Stay = AddStay(Room12, "12", Arrival, 2,
                             {{"BookedInUser", "anna"},
                              {"BookedInTime", "10:15:00"},
                              {"Splitted", "False"},
                              {"EstimatedArrivaltime", "16:30"}});
    // BookedInDate is set through SQL as a typed date value, because AddStay's field list is only
    // given text here.
    Sql("UPDATE GuestReservations SET BookedInDate = :d WHERE ID = :id",
        {{"d", TSQLValue::Date(Day(2026, 12, 1))}, {"id", Stay}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_FALSE(IsNewReservation);
    EXPECT_EQ(ReservationID, QString::number(Stay));
    EXPECT_EQ(Data->SKNQueryReservations->State(), TDataSetState::dsEdit);
    // The booked panel joins user, date and time with two spaces between each, and the other two
    // panels fall back to "not yet" wording while those fields are empty.
    EXPECT_EQ(Panel(0), "Booked By:  anna  01/12/2026  10:15:00");
    EXPECT_EQ(Panel(1), "Checked In By:  Not Checked In yet");
    EXPECT_EQ(Panel(2), "Checked out By:  Not Checked Out yet");
    EXPECT_EQ(Dialog->Edit1->text(), "2");
    EXPECT_EQ(Dialog->DateTimePicker1->text(), "16:30");
    EXPECT_EQ(Dialog->DBEdit2->text(), "John");
    // OldArrivalDate holds the arrival that was loaded, so a later change to the arrival can be
    // compared with it.
    EXPECT_EQ(OldArrivalDate, Arrival);
    EXPECT_TRUE(Dialog->AdvOfficePager1->TabVisible(TNewReservation::GroupPage));
    EXPECT_TRUE(Dialog->Button3->isVisible());
    EXPECT_TRUE(Called.contains("LoadGroup"));
    EXPECT_TRUE(Dialog->AdvGlowButton5->isEnabled());
    // Splitted is "False" here, so splitting is offered and undoing a split is not.
    EXPECT_TRUE(Dialog->SplitReservation1->isEnabled());
    EXPECT_FALSE(Dialog->UndoSplit1->isEnabled());
    // The menu button works only over the booking sheet.
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    // MainPage is set before the dialog reopens, because the dialog reads it while opening. With
    // MainPage 3 the menu button is enabled, and with MainPage 4 it is not.
    MainPage = 3;
    // Checking the stay in and marking it split flips each toggle tested above. The glow button is
    // disabled, and undo-split replaces split.
    Sql("UPDATE GuestReservations SET CheckedIn = 'True', CheckInUser = 'bob', CheckInTime = "
        "'14:05:00', Splitted = 'True', CheckInDate = :d WHERE ID = :id",
        {{"d", TSQLValue::Date(Arrival)}, {"id", Stay}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_EQ(Panel(1), "Checked In By:  bob  20/12/2026  14:05:00");
    EXPECT_FALSE(Dialog->AdvGlowButton5->isEnabled());
    EXPECT_TRUE(Dialog->SpeedButton6->isEnabled());
    EXPECT_FALSE(Dialog->SplitReservation1->isEnabled());
    EXPECT_TRUE(Dialog->UndoSplit1->isEnabled());
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    MainPage = 4;
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_FALSE(Dialog->SpeedButton6->isEnabled());
}

TEST_F(TReservationDialogTest, TheSheetCellOfAnExistingStayIsRemembered) {
    // The main window is created here because this test passes it as the owner. While the dialog
    // is open the window is disabled, and Close enables it again.
    FormMain.Create();
    const int Stay = AddStay(Room12, "12", Day(2026, 2, 3), 2);
    ASSERT_EQ(Dialog->OpenReservation(FormMain.Get(), QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_FALSE(FormMain->isEnabled());
    // Room 12 sorts 14th; 3 February is day 34.
    EXPECT_EQ(ReservationRow, FormMain->AdvStringGrid1->FixedRows() + 14 - 1);
    EXPECT_EQ(ReservationCol, FirstDayCol + 34 - 1);
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    EXPECT_TRUE(FormMain->isEnabled());
    FormMain.Free();
}

TEST_F(TReservationDialogTest, ABookingSourceIsFoundByItsIDWhereverItStands) {
    Sql("INSERT INTO GuestReservations_Source (Source) VALUES ('Zeta')");
    // Zeta is inserted first, so its ID is lower than Alpha's. The combo lists sources by name,
    // not by ID, so Alpha comes first.
    const int Zeta = LastID("GuestReservations_Source");
    Sql("INSERT INTO GuestReservations_Source (Source) VALUES ('Alpha')");
    const struct {
        std::string SourceID;
        QString Shown;
    } Cases[] = {{std::to_string(Zeta), "Zeta"}, {"1", "Direct"}, {"99", ""}, {"", ""}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.SourceID);
        const int Stay = AddStay(Room12, "12", Arrival, 1, {{"SourceID", Case.SourceID}});
        ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        QStringList Items;
        for (int i = 0; i < Dialog->AdvDBComboBox1->count(); ++i)
            Items << Dialog->AdvDBComboBox1->itemText(i);
        EXPECT_EQ(Items, (QStringList{"Alpha", "Direct", "Zeta"}));
        // A combo with no selection is read as an empty string, so that it can be compared with
        // the cases whose Shown is empty.
        EXPECT_EQ(Dialog->AdvDBComboBox1->currentIndex() < 0
                      ? QString()
                      : Dialog->AdvDBComboBox1->currentText(),
                  Case.Shown);
        // The stay's SourceID field is left as loaded, including when no row matches it.
        EXPECT_EQ(Field("SourceID"), Case.SourceID);
        Data->SKNQueryReservations->Cancel();
        Dialog->Close();
    }
}

TEST_F(TReservationDialogTest, RightsHideTheInvoicePageHistoryAndPaymentDetails) {
    const int Stay = AddStay(Room12, "12", Arrival, 1);
    for (bool Granted : {false, true}) {
        SCOPED_TRACE(Granted);
        // Rights are a string with one character per right, and '1' means granted. Right n is
        // stored at index n − 1, so turning off rights 4, 16 and 17 sets indexes 3, 15 and 16 to
        // '0'.
        UserPermissions = QString(27, '1');
        if (!Granted)
            for (int Right : {4, 16, 17}) UserPermissions[Right - 1] = '0';
        ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        EXPECT_EQ(Dialog->AdvOfficePager1->TabVisible(TNewReservation::InvoicePage), Granted);
        EXPECT_EQ(Dialog->Button3->isVisible(), Granted);
        EXPECT_EQ(Dialog->GroupBox3->isVisible(), Granted);
        // Button2 does not depend on these rights and stays visible in both passes.
        EXPECT_TRUE(Dialog->Button2->isVisible());
        Data->SKNQueryReservations->Cancel();
        Dialog->Close();
    }
}

TEST_F(TReservationDialogTest, TheCardNumberIsNeverShownWholeAndIsStoredWhole) {
    const int Stay = AddStay(Room12, "12", Arrival, 1);
    QStringList Checked;
    // The hook records every number that the card check is given, so the test can see what the
    // check reads.
    Dialog->Hooks.CheckCardNumber = [&](const QString& Number) { Checked << Number; };
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    const QString Number = "4111 1111 1111 1111";
    Dialog->DBEdit32->setFocus();
    // The number is typed one character at a time. After each key the box must show exactly the
    // mask of its stored value and never more than four digits.
    for (QChar C : Number) {
        TypeInto(Dialog->DBEdit32, QString(C));
        const QString Shown = Dialog->DBEdit32->text();
        EXPECT_EQ(Shown, MaskedCardNumber(Dialog->DBEdit32->Value()));
        // At most the last four digits show.
        EXPECT_LE(Shown.count(QRegularExpression("[0-9]")), 4) << Shown.toStdString();
    }
    EXPECT_EQ(Dialog->DBEdit32->text(), "**** **** **** 1111");
    // Value() holds the whole number, spaces included, while text() shows only the mask. Posting
    // saves the whole number to GuestDetails.
    EXPECT_EQ(Dialog->DBEdit32->Value(), Number);
    // The card check reads the whole number at every key.
    ASSERT_FALSE(Checked.isEmpty());
    EXPECT_EQ(Checked.back(), Number);
    Data->SKNQueryEDITCustomer->Post();
    EXPECT_EQ(Value("SELECT CCardNumber FROM GuestDetails WHERE GuestCode = 'G1'"), S(Number));
    // Opened again, it is shown masked.
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    Checked.clear();
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_EQ(Dialog->DBEdit32->text(), "**** **** **** 1111");
    // Reopening runs the card check once, on the whole stored number, even though the box shows it
    // masked.
    EXPECT_EQ(Checked, QStringList{Number});
}

TEST_F(TReservationDialogTest, TheCVVIsNeverStored) {
    // A CVV is placed in the table before the stay opens. The dialog still shows an empty CVV box,
    // and posting clears the stored value.
    Sql("UPDATE GuestDetails SET CCardCVV = '999' WHERE GuestCode = 'G1'");
    const int Stay = AddStay(Room12, "12", Arrival, 1);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_EQ(Dialog->DBEdit22->text(), "");
    TypeInto(Dialog->DBEdit22, "123");
    // The cardholder name is typed in the same post so the test shows that other card fields are
    // still saved.
    TypeInto(Dialog->DBEdit21, "J DOE");
    Data->SKNQueryEDITCustomer->Post();
    EXPECT_EQ(Value("SELECT CCardCVV FROM GuestDetails WHERE GuestCode = 'G1'"), "");
    EXPECT_EQ(Value("SELECT CCardName FROM GuestDetails WHERE GuestCode = 'G1'"), "J DOE");
    // Closing forgets it.
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    // The CVV box is empty after Close even though 123 was typed into it.
    EXPECT_EQ(Dialog->DBEdit22->text(), "");
}

TEST_F(TReservationDialogTest, AGreekGuestNameIsStoredAndShownAsTyped) {
    const int Stay = AddStay(Room12, "12", Arrival, 1);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    const QString First = QString::fromUtf8("Γιώργος");
    const QString Last = QString::fromUtf8("Παπαδόπουλος");
    Dialog->DBEdit2->clear();
    TypeInto(Dialog->DBEdit2, First);
    // The last name is selected first so the typed text replaces it; the first-name box is cleared
    // instead.
    Dialog->DBEdit3->selectAll();
    TypeInto(Dialog->DBEdit3, Last);
    Data->SKNQueryEDITCustomer->Post();
    EXPECT_EQ(Value("SELECT LastName FROM GuestDetails WHERE GuestCode = 'G1'"), S(Last));
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    // Reopening reads both names back from the table, so the Greek text must survive both the save
    // and the load without change.
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    EXPECT_EQ(Dialog->DBEdit2->text(), First);
    EXPECT_EQ(Dialog->DBEdit3->text(), Last);
}

TEST_F(TReservationDialogTest, AGroupMemberNeverOpens) {
    const int Head = AddStay(Room12, "12", Arrival, 2, {{"IsGroup", "True"}});
    const int Member = AddStay(Room20, "20", Arrival, 2, {{"GroupID", std::to_string(Head)}});
    // ReservationID is given a known value beforehand, so the test can prove that a refused open
    // leaves it as it was.
    ReservationID = "77";
    EXPECT_EQ(Dialog->OpenReservation(nullptr, QString::number(Member)),
              TNewReservation::TOpenResult::GroupMember);
    EXPECT_EQ(Messages(),
              QStringList{"Group Reservation! To view please open the main Reservation!"});
    EXPECT_FALSE(Dialog->isVisible());
    // Refusing a group member shows its message and leaves the reservations set in browse. The
    // dialog is never shown.
    EXPECT_EQ(Data->SKNQueryReservations->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ReservationID, "77");
    // The head opens; an unknown ID and a room block open nothing.
    EXPECT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
    EXPECT_EQ(Dialog->OpenReservation(nullptr, "9999"), TNewReservation::TOpenResult::NotFound);
    // An ID string that is not a plain number is treated as unknown and returns NotFound, the same
    // as a number that matches no stay.
    EXPECT_EQ(Dialog->OpenReservation(nullptr, "1 OR 1=1"), TNewReservation::TOpenResult::NotFound);
    const int Block = AddStay(Room12, "12", Arrival + 5, 1);
    // A stay whose GuestCode is BLOCKED counts as a room block. It returns RoomBlock rather than
    // opening.
    Sql("UPDATE GuestReservations SET GuestCode = 'BLOCKED' WHERE ID = :id", {{"id", Block}});
    EXPECT_EQ(Dialog->OpenReservation(nullptr, QString::number(Block)),
              TNewReservation::TOpenResult::RoomBlock);
    EXPECT_FALSE(Dialog->isVisible());
    // Even though the block does not open, its record is left as the current row of the
    // reservations set.
    EXPECT_EQ(Field("ID"), std::to_string(Block));
}

TEST_F(TReservationDialogTest, EscRunsCancelAndClosingReturnsToTheFirstPage) {
    QStringList Refreshed;
    Dialog->Hooks.RefreshMainPage = [&](int Page) { Refreshed << QString::number(Page); };
    Dialog->Hooks.CloseHelperWindows = [this] { Called << "CloseHelperWindows"; };
    OpenNew(Arrival, 1);
    // Escape runs Cancel once but does not close the dialog.
    QTest::keyClick(Dialog->DBEdit2, Qt::Key_Escape);
    EXPECT_EQ(Called.count("Cancel"), 1);
    EXPECT_TRUE(Dialog->isVisible());
    // The dialog is moved to the notes page before it closes, to show that Close sends the pager
    // back to the details page.
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::NotesPage);
    Data->SKNQueryReservations->Cancel();
    Data->SKNQueryEDITCustomer->Cancel();
    // Close passes MainPage to RefreshMainPage, so setting it to 4 here is what makes Refreshed
    // read "4".
    MainPage = 4;
    Dialog->Close();
    EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), TNewReservation::DetailsPage);
    EXPECT_TRUE(Called.contains("CloseHelperWindows"));
    EXPECT_EQ(Refreshed, QStringList{"4"});
    // BitBtn1 runs Save, and it still does so after the dialog has closed.
    Dialog->BitBtn1->click();
    EXPECT_EQ(Called.count("Save"), 1);
}

TEST_F(TReservationDialogTest, TheInvoicePageNeedsARoom) {
    QStringList Built;
    Dialog->Hooks.CreateUpdateInv = [&] { Built << "lines"; };
    Dialog->Hooks.RefreshMoney = [&] { Built << "totals"; };
    OpenNew(Arrival, 1, false);
    // With no room number, asking for the invoice page shows a message and keeps the details page
    // open. Neither hook runs.
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
    EXPECT_EQ(Messages(), QStringList{"Room Number cannot be empty!"});
    EXPECT_EQ(Dialog->AdvOfficePager1->ActivePageIndex(), TNewReservation::DetailsPage);
    EXPECT_TRUE(Built.isEmpty());
    SetField("RoomNumber", "12");
    Dialog->AdvOfficePager1->SetActivePageIndex(TNewReservation::InvoicePage);
    // Once a room is set, the lines are built before the totals, and the invoice page's labels
    // show the room and the guest as last name then first name.
    EXPECT_EQ(Built, (QStringList{"lines", "totals"}));
    EXPECT_EQ(Dialog->LabelRoomNo->text(), "12");
    EXPECT_EQ(Dialog->LabelGuestName->text(), "Doe John");
}

TEST_F(TReservationDialogTest, ClearingTheTravelAgentClearsItsID) {
    Sql("INSERT INTO Settings_TravelAgents (TravelAgentName) VALUES ('Sun Tours')");
    const int Agent = LastID("Settings_TravelAgents");
    // The agents data set is refreshed after the SQL insert so that the combo's list includes Sun
    // Tours.
    Data->SKN_TravelAgents->Refresh();
    const int Stay = AddStay(Room12, "12", Arrival, 1);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    const int Index = Dialog->DBLookupComboBox2->findText("Sun Tours");
    ASSERT_GE(Index, 0);
    Dialog->DBLookupComboBox2->setCurrentIndex(Index);
    // setCurrentIndex does not emit activated, since Qt emits that signal only for user choices,
    // so it is emitted by hand to run the handler that copies the name and ID.
    emit Dialog->DBLookupComboBox2->activated(Index);
    EXPECT_EQ(Field("TravelAgent"), "Sun Tours");
    EXPECT_EQ(Field("TravelAgentID"), std::to_string(Agent));
    // The clear button blanks both the agent name and the agent ID.
    Dialog->SpeedButton3->click();
    EXPECT_EQ(Field("TravelAgent"), "");
    EXPECT_EQ(Field("TravelAgentID"), "");
}

TEST_F(TReservationDialogTest, TheWindowSpeaksGreek) {
    // The language is switched before the dialog opens, so the caption, the buttons, the status
    // panel and the grid headers all load in Greek.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    OpenNew(Arrival, 1);
    EXPECT_EQ(Dialog->Caption(), QString::fromUtf8("Νέα Κράτηση"));
    EXPECT_EQ(Dialog->BitBtn1->text(), QString::fromUtf8("Αποθήκευση"));
    EXPECT_EQ(Panel(0), QString::fromUtf8("Κράτηση από:  "));
    EXPECT_EQ(Dialog->DBAdvGrid1->Cell(2, 0), QString::fromUtf8("Περιγραφή"));
    EXPECT_EQ(Dialog->DBAdvGrid1->Cell(9, 0), QString::fromUtf8("Συνολική Τιμή"));
    // Room "99" has no day rates for the night, so pricing shows the Greek message that no rates
    // exist and that the price is unchanged.
    Dialog->CalculateRoomPrice(Arrival, Arrival + 1, "99");
    EXPECT_EQ(LastMessage(), QString::fromUtf8("Δεν υπάρχουν ημερήσιες τιμές για αυτό το δωμάτιο "
                                               "και την περίοδο· η τιμή δεν άλλαξε."));
    // Switching back to English relabels the open dialog straight away. This also puts the
    // language back for the other tests.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    EXPECT_EQ(Dialog->BitBtn1->text(), "Save");
}

}  // namespace

namespace {

// A separate fixture name that groups the button and menu tests; it adds nothing to the dialog
// fixture.
class TReservationDialogButtonsTest : public TReservationDialogTest {};

TEST_F(TReservationDialogButtonsTest, TheRoomButtonSearchesTheNightsOfTheStayOrOfItsFirstRoom) {
    std::vector<std::pair<TDateTime, TDateTime>> Searched;
    Dialog->Hooks.ShowFreeRooms = [&](TDateTime From, TDateTime To) {
        Searched.push_back({From, To});
    };
    const struct {
        const char* Splitted;
        std::vector<std::pair<TDateTime, TDateTime>> Expected;
    } Cases[] = {
        {"False", {{Arrival, Arrival + 4}}}, {"True", {{Arrival, Arrival + 2}}}, {"Maybe", {}}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Splitted);
        const int Stay = AddStay(Room12, "12", Arrival, 4,
                                 {{"Splitted", Case.Splitted}, {"SplittedFrom", "22/12/2026"}});
        ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        Searched.clear();
        Dialog->SpeedButton1->click();
        EXPECT_EQ(Searched, Case.Expected);
        Data->SKNQueryReservations->Cancel();
        Dialog->Close();
    }
}

TEST_F(TReservationDialogButtonsTest, RoomsExtraFillsAnEmptyPartyFirst) {
    int Shown = 0;
    Dialog->Hooks.ShowExtras = [&] { ++Shown; };
    OpenNew(Arrival, 1);
    // Adults and children are emptied, so the button has to fill the party before the extras are
    // shown.
    Data->SKNQueryReservations->FieldByName("NoAdults")->Clear();
    Data->SKNQueryReservations->FieldByName("NoChildren")->Clear();
    Dialog->AdvGlowButton1->click();
    EXPECT_EQ(Field("NoAdults"), "2");
    EXPECT_EQ(Field("NoChildren"), "0");
    // Once adults is set to 3, a second click keeps that number, so only empty values are filled.
    // Both clicks show the extras.
    SetField("NoAdults", "3");
    Dialog->AdvGlowButton1->click();
    EXPECT_EQ(Field("NoAdults"), "3");
    EXPECT_EQ(Shown, 2);
}

TEST_F(TReservationDialogButtonsTest, AnInvoiceLineIsDeletedOnlyWhenTheUserSaysYes) {
    const int Stay = AddStay(Room12, "12", Arrival, 1);
    Sql("INSERT INTO RoomInvoice (ReservationID, Description, IsPayment) VALUES (:id, 'Room', "
        "'False')",
        {{"id", Stay}});
    int Totals = 0;
    Dialog->Hooks.RefreshMoney = [&] { ++Totals; };
    std::vector<bool> PercentAllowed;
    Dialog->Hooks.ShowDiscount = [&](bool Allowed) { PercentAllowed.push_back(Allowed); };
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // The discount: with right 8, per cent allowed on a line that is not a payment.
    Dialog->AdvToolBarButton1->click();
    UserPermissions[8 - 1] = '0';
    Dialog->AdvToolBarButton1->click();
    EXPECT_EQ(PercentAllowed, std::vector<bool>{true});
    EXPECT_EQ(LastMessage(), "You have no rights to access this page!");

    Dialogs->ClearRequests();
    // The first delete is answered No, so the Yes/No prompt, which defaults to No, leaves the line
    // in the table.
    Dialogs->AnswerMessage(mrNo);
    Dialog->AdvToolBarButton3->click();
    ASSERT_EQ(Dialogs->RequestsOf(TDialogKind::Message).size(), 1u);
    const TDialogRequest Asked = Dialogs->RequestsOf(TDialogKind::Message)[0];
    EXPECT_EQ(Asked.Text, "Delete Invoice Record?");
    EXPECT_EQ(Asked.Buttons, mbYesNo);
    EXPECT_EQ(Asked.DefaultButton, mrNo);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM RoomInvoice"), "1");
    Dialogs->AnswerMessage(mrYes);
    Dialog->AdvToolBarButton3->click();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM RoomInvoice"), "0");
    // The totals are refreshed only after a delete that goes through, not after the one refused.
    EXPECT_EQ(Totals, 1);
    // Without lines nothing is asked.
    Dialogs->ClearRequests();
    // With the only line gone, a click asks nothing and deletes nothing.
    Dialog->AdvToolBarButton3->click();
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(TReservationDialogButtonsTest, TheGroupGridHidesItsWorkColumnsAndFollowsTheGroupBox) {
    const int Head = AddStay(Room12, "12", Arrival, 1, {{"IsGroup", "True"}});
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Head)),
              TNewReservation::TOpenResult::Opened);
    TStringGrid& Grid = *Dialog->AdvStringGrid1;
    // Columns 10 to 14 are hidden and column 9 is not. Cell (5,1) is read-only, cell (6,1) can be
    // edited, and column 8 uses a number editor.
    for (int Col = 10; Col <= 14; ++Col) EXPECT_TRUE(Grid.IsHiddenColumn(Col)) << Col;
    EXPECT_FALSE(Grid.IsHiddenColumn(9));
    EXPECT_TRUE(Grid.isEnabled());
    EXPECT_FALSE(Grid.CanEditCell(5, 1));
    EXPECT_TRUE(Grid.CanEditCell(6, 1));
    EXPECT_EQ(Grid.ColumnEditor(8), TGridEditorKind::Number);
    // Clicking the group box off disables the grid and writes False to IsGroup.
    Dialog->DBCheckBox3->click();
    EXPECT_FALSE(Grid.isEnabled());
    EXPECT_EQ(Field("IsGroup"), "False");
}

TEST_F(TReservationDialogButtonsTest, TheMenuCancelsTheStayThroughTheMainWindowWithRight3) {
    Dialog->Hooks.CancelReservation = [this] { Called << "CancelReservation"; };
    Dialog->Hooks.SplitReservation = [this] { Called << "SplitReservation"; };
    const int Stay = AddStay(Room12, "12", Arrival, 1);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    Called.clear();
    // With right 3 removed, the menu entry does nothing. Neither Cancel nor the hook runs.
    UserPermissions[3 - 1] = '0';
    Dialog->CancelReservation1->trigger();
    EXPECT_TRUE(Called.isEmpty());
    UserPermissions[3 - 1] = '1';
    Dialog->CancelReservation1->trigger();
    Dialog->SplitReservation1->trigger();
    // With the right back on, each menu action runs the dialog's Cancel first and then its own
    // hook. Split has no rights check here.
    EXPECT_EQ(Called, (QStringList{"Cancel", "CancelReservation", "Cancel", "SplitReservation"}));
}

}  // namespace
