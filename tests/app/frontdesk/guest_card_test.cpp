// The guest cards, offscreen: the card-number verdict on the cards and the dialog's picture, the
// rights, the history page and its print, the black-list box on the card's own row, the CVV,
// and Save and Cancel with and without the reservation dialog; the group member's card.

#include <QGroupBox>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/hotel/guest_lists.h"
#include "dialog_windows_test_support.h"
#include "platform/ui/card_number_edit.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/resources.h"

namespace {

// Fixture over TDialogWindowsTest with helpers for counting coloured pixels of a grabbed label,
// sending repeated backspaces, loading a guest into the card's edit query, inserting past stays,
// reading one GuestDetails column and building PDF paths under Root.
class TGuestCardTest : public TDialogWindowsTest {
protected:
    // How many pixels of the label are clearly green, and clearly red.
    static int Pixels(QLabel* Label, bool Green) {
        // The image comes from GrabAndSave, so it is the label as rendered, not its text or
        // palette.
        const QImage Image = GrabAndSave(*Label, "CreditCardCheckLabel");
        int Count = 0;
        for (int Y = 0; Y < Image.height(); ++Y)
            for (int X = 0; X < Image.width(); ++X) {
                const QColor C = Image.pixelColor(X, Y);
                // For green the main channel is green and the other is the larger of red and blue,
                // and the reverse for red. A pixel (30,200,40) counts as green, while (200,200,40)
                // counts as neither because its other channel is 200.
                const int Main = Green ? C.green() : C.red();
                const int Other =
                    Green ? std::max(C.red(), C.blue()) : std::max(C.green(), C.blue());
                // Both limits leave grey, white and anti-aliased edge pixels uncounted, so a label
                // counts as green only when it has many saturated green pixels.
                if (Main > 100 && Other < 60) ++Count;
            }
        return Count;
    }
    // With Times 0 no key is sent; larger counts than the text length are harmless because extra
    // backspaces on an empty box do nothing.
    void Backspace(QWidget* Widget, int Times = 1) {
        for (int i = 0; i < Times; ++i) QTest::keyClick(Widget, Qt::Key_Backspace);
    }
    // Loads the guest into the card's query, as the searches do.
    void LoadGuest(const char* Code) {
        // The code is bound as :c rather than pasted into the statement, so a code containing
        // quotes, as in the history test below, loads as written.
        OpenSQL(*Data->SKNQueryEDITCustomer, "select * from GuestDetails where GuestCode = :c",
                {{"c", Code}});
    }
    // Each stay has a fixed rate and booking user; the departure is derived from the arrival and
    // the night count, so it agrees with NoNights.
    void AddGuestStay(const char* Code, const char* Room, TDateTime Arrival, int Nights) {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, ArrivalDate, DepartureDate, "
            "NoNights, Rate, BookedInUser) VALUES (:g, :r, :a, :d, :n, '80,00', 'admin')",
            {{"g", Code},
             {"r", Room},
             {"a", TSQLValue::Date(Arrival)},
             {"d", TSQLValue::Date(Arrival + Nights)},
             {"n", Nights}});
    }
    std::string GuestValue(const char* Column, const char* Code) {
        // Only the column name is concatenated, and it always comes from this file's literals; the
        // guest code is bound.
        return Value(std::string("SELECT ") + Column + " FROM GuestDetails WHERE GuestCode = :c",
                     {{"c", Code}});
    }
    QString Pdf(const char* Name) { return Root + "/" + Name; }
};

TEST_F(TGuestCardTest, TheCardTellsAValidNumberInGreenAndAnInvalidOneInRed) {
    Card->ShowNewGuest(nullptr, "000050");
    ShowAndWait(*Card);
    QLabel* Label = Card->CreditCardCheckLabel;
    EXPECT_EQ(Label->text(), "");
    // The typed number is valid, and the box masks every group but the last four digits in both
    // text() and displayText().
    TypeInto(Card->DBEditCCardNumber, "4111 1111 1111 1111");
    // The number box never shows the whole number, also while it is edited.
    EXPECT_EQ(Card->DBEditCCardNumber->text(), "**** **** **** 1111");
    EXPECT_EQ(Card->DBEditCCardNumber->displayText(), "**** **** **** 1111");
    EXPECT_EQ(Label->text(), "Credit Card number is valid.");
    // The verdict colour is checked on the pixels: more than 10 green ones and no red one.
    EXPECT_GT(Pixels(Label, true), 10);
    EXPECT_EQ(Pixels(Label, false), 0);

    Backspace(Card->DBEditCCardNumber);
    // Replacing the last digit 1 with 2 turns the valid number 4111 1111 1111 1111 into an invalid
    // one.
    TypeInto(Card->DBEditCCardNumber, "2");
    EXPECT_EQ(Card->DBEditCCardNumber->text(), "**** **** **** 1112");
    EXPECT_EQ(Label->text(), "Credit Card number is invalid!");
    EXPECT_GT(Pixels(Label, false), 10);
    EXPECT_EQ(Pixels(Label, true), 0);

    // A number with a letter (written by the program; the box takes no letters) gives no
    // verdict: the label keeps the last one.
    Backspace(Card->DBEditCCardNumber);
    TypeInto(Card->DBEditCCardNumber, "1");
    ASSERT_EQ(Label->text(), "Credit Card number is valid.");
    // The field is written directly because the box rejects letters; CheckCreditCard then sees a
    // letter and leaves the previous verdict in place.
    Data->SKNQueryEDITCustomer->FieldByName("CCardNumber")->SetAsString("4111 1111 1111 111A");
    Card->CheckCreditCard();
    EXPECT_EQ(Label->text(), "Credit Card number is valid.");

    // An empty number is invalid on a card.
    Backspace(Card->DBEditCCardNumber, 25);
    EXPECT_EQ(Card->DBEditCCardNumber->Value(), "");
    EXPECT_EQ(Label->text(), "Credit Card number is invalid!");
}

TEST_F(TGuestCardTest, TheListsOfTheCardAreTheProgramsOwn) {
    // The counts and items pin the program's own country, vehicle, ID-type and title lists.
    EXPECT_EQ(Card->DBComboBoxCountry->count(), 250);
    EXPECT_EQ(Card->DBComboBoxIdNationality->itemText(0), "Afghanistan");
    EXPECT_EQ(Card->DBComboBoxVehicle->count(), 230);
    EXPECT_EQ(Card->DBComboBoxVehicle->itemText(229), "ZX AUTO");
    EXPECT_EQ(Card->DBComboBoxIdType->count(), 5);
    EXPECT_EQ(Card->DBComboBoxTitle->itemText(1), "Mrs.");
    // A country picked is the guest's.
    Card->ShowNewGuest(nullptr, "000050");
    TypeInto(Card->DBEditLastName, "Papas");
    // The index is looked up in CountryNames() so that it matches the combo's order; indexOf
    // returns a size type, hence the cast.
    Card->DBComboBoxCountry->setCurrentIndex(static_cast<int>(CountryNames().indexOf("Greece")));
    // Without a reservation dialog, SaveClick posts the guest, so the country can be read back
    // from the table.
    Card->SaveClick();
    EXPECT_EQ(Value("SELECT Country FROM GuestDetails WHERE GuestCode = '000050'"), "Greece");
}

TEST_F(TGuestCardTest, TheVerdictIsInGreekAfterALanguageSwitchAndTheLabelEmptiesOnShow) {
    SetProgramLanguage(lnGreek);
    Card->ShowNewGuest(nullptr, "000050");
    // The verdict text follows the program language that is set when the check runs.
    TypeInto(Card->DBEditCCardNumber, "6011111111111117");
    EXPECT_EQ(Card->CreditCardCheckLabel->text(),
              QString::fromUtf8("Ο αριθμός πιστωτικής κάρτας είναι έγκυρος."));
    SetProgramLanguage(lnEnglish);
    Card->CancelClick();
    // Showing the card for another new guest clears the earlier verdict.
    Card->ShowNewGuest(nullptr, "000051");
    EXPECT_EQ(Card->CreditCardCheckLabel->text(), "");
    Card->CancelClick();
}

TEST_F(TGuestCardTest, TheDialogShowsTheValidOrInvalidPictureAndNoneForAnEmptyNumber) {
    // The stored number of G1 is checked when the dialog opens, so the picture is set before any
    // typing.
    Sql("UPDATE GuestDetails SET CCardNumber = '343434343434343' WHERE GuestCode = 'G1'");
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 20), 2);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    QLabel* Image = Dialog->Image1;
    // Shown with the dialog.
    EXPECT_EQ(Image->property("Picture").toString(), "valid");
    EXPECT_FALSE(Image->pixmap().isNull());

    // Emptying the box removes the picture: unlike the card's label, the dialog gives no verdict
    // for an empty number.
    Backspace(Dialog->DBEdit32, 20);
    EXPECT_EQ(Image->property("Picture").toString(), "");
    EXPECT_TRUE(Image->pixmap().isNull());
    const struct {
        const char* Number;
        const char* Picture;
    } Cases[] = {{"4111 1111 1111 1111", "valid"},
                 {"4111 1111 1111 1112", "invalid"},
                 {"353434343434340", "invalid"},
                 {"6511111111111112", "invalid"},
                 {"6011111111111117", "valid"}};
    // Each number is typed into an emptied box, and both the Picture property and the pixmap,
    // compared as images with NamedPicture, must agree.
    for (const auto& Case : Cases) {
        Backspace(Dialog->DBEdit32, 20);
        TypeInto(Dialog->DBEdit32, Case.Number);
        EXPECT_EQ(Image->property("Picture").toString(), Case.Picture) << Case.Number;
        EXPECT_EQ(Image->pixmap().toImage(), NamedPicture(Case.Picture).toImage()) << Case.Number;
    }
    // A number with a letter leaves the picture.
    TNewGuestForm::CheckCreditCard2("6011 x");
    EXPECT_EQ(Image->property("Picture").toString(), "valid");
    // The dialog's stay and guest queries are cancelled before it closes, so nothing from this
    // test is posted.
    Data->SKNQueryReservations->Cancel();
    Data->SKNQueryEDITCustomer->Cancel();
    Dialog->Close();
}

TEST_F(TGuestCardTest, WithoutARightItsPartOfTheCardIsHidden) {
    LoadGuest("G1");
    struct TCase {
        int Right;
        bool Card, History, Blacklist;
    };
    // A case with Right 0 removes no right. Right 15 hides only the black-list box, 16 only the
    // history tab and 17 only the card data.
    const TCase Cases[] = {{0, true, true, true},
                           {15, true, true, false},
                           {16, true, false, true},
                           {17, false, true, true}};
    for (const TCase& Case : Cases) {
        UserPermissions = QString(27, '1');
        // Right N is character N-1 of the 27-character string; for Right 16, index 15 becomes '0'.
        if (Case.Right > 0) UserPermissions[Case.Right - 1] = '0';
        Card->ShowCard(nullptr);
        // isVisibleTo measures visibility relative to the card itself, so it holds whether or not
        // the window is on screen.
        EXPECT_EQ(Card->GroupBoxCard->isVisibleTo(Card), Case.Card) << Case.Right;
        EXPECT_EQ(Card->AdvOfficePager1->TabVisible(TNewGuestForm::HistoryPage), Case.History)
            << Case.Right;
        EXPECT_EQ(Card->DBCheckBoxBlacklist->isVisibleTo(Card), Case.Blacklist) << Case.Right;
        Card->CancelClick();
        // The group member's card hides the card data and the black-list box the same way.
        GroupCard->ShowNewGroupGuest(nullptr);
        EXPECT_EQ(GroupCard->GroupBoxCard->isVisibleTo(GroupCard), Case.Card) << Case.Right;
        EXPECT_EQ(GroupCard->DBCheckBoxBlacklist->isVisibleTo(GroupCard), Case.Blacklist)
            << Case.Right;
        GroupCard->CancelClick();
    }
    // Without right 16 the history is not shown even when asked for.
    UserPermissions = QString(27, '1');
    UserPermissions[15] = '0';
    // ShowCard with true asks for the history page, but without right 16 the card stays on the
    // details page.
    Card->ShowCard(nullptr, true);
    EXPECT_EQ(Card->AdvOfficePager1->ActivePageIndex(), TNewGuestForm::DetailsPage);
    Card->CancelClick();
}

TEST_F(TGuestCardTest, TheHistoryListsTheGuestsStaysAndPrintsWithItsTitle) {
    AddGuest("000042", "Smith", "John");
    AddGuestStay("000042", "12", Day(2015, 5, 3), 3);
    AddGuestStay("000042", "20", Day(2015, 8, 1), 2);
    // This stay belongs to G1 and must not appear in the history of 000042.
    AddGuestStay("G1", "14", Day(2015, 6, 1), 1);
    LoadGuest("000042");
    Card->ShowCard(nullptr, true);
    ASSERT_EQ(Card->AdvOfficePager1->ActivePageIndex(), TNewGuestForm::HistoryPage);
    TDBGrid& Grid = *Card->DBAdvGrid1;
    // Rows are loaded explicitly before any cell is read.
    Grid.LoadRows(0, 100);
    // Row 0 is the header, so three rows are the header plus the two stays of 000042. Cells are
    // read as (column, row); dates use day/month/year, and column 3 is the night count.
    ASSERT_EQ(Grid.RowCount(), 3);
    EXPECT_EQ(Grid.Cell(0, 0), "Room");
    EXPECT_EQ(Grid.Cell(0, 1), "12");
    EXPECT_EQ(Grid.Cell(1, 1), "03/05/2015");
    EXPECT_EQ(Grid.Cell(3, 1), "3");
    EXPECT_EQ(Grid.Cell(0, 2), "20");

    const QString File = Pdf("history.pdf");
    // Printing goes to the PDF file, after exactly one printer setup request.
    Dialogs->SetPrintToPdf(File);
    QTest::mouseClick(Card->ButtonPrint, Qt::LeftButton);
    ASSERT_EQ(Dialogs->RequestsOf(TDialogKind::PrinterSetup).size(), 1u);
    ASSERT_TRUE(QFile::exists(File));
    // The title puts the code, then the first name, then the last name, both in the document info
    // and in the printed text.
    EXPECT_EQ(PdfInfo(File, "Title"), "Guest History Report (000042 John Smith)");
    const QString Text = PdfText(File);
    EXPECT_TRUE(Text.contains("Guest History Report (000042 John Smith)")) << Text.toStdString();
    EXPECT_TRUE(Text.contains("03/05/2015"));
    // An empty message list means the print raised no message box.
    EXPECT_TRUE(Messages().isEmpty());
    Card->CancelClick();
}

TEST_F(TGuestCardTest, ThePrintJobsNameHasNoSlashesAndACancelledSetUpPrintsNothing) {
    AddGuest("000043", "Lee/Park", "Anna");
    AddGuestStay("000043", "12", Day(2015, 5, 3), 3);
    LoadGuest("000043");
    Card->ShowCard(nullptr, true);
    // A cancelled printer setup writes no file.
    Dialogs->AnswerPrint(false);
    const QString Cancelled = Pdf("cancelled.pdf");
    Dialogs->SetPrintToPdf(Cancelled);
    Card->PrintHistory();
    EXPECT_FALSE(QFile::exists(Cancelled));
    const QString File = Pdf("slash.pdf");
    Dialogs->SetPrintToPdf(File);
    Card->PrintHistory();
    // The job title replaces the slash of "Lee/Park" with a dash, while the printed heading keeps
    // the slash.
    EXPECT_EQ(PdfInfo(File, "Title"), "Guest History Report (000043 Anna Lee-Park)");
    EXPECT_TRUE(PdfText(File).contains("Guest History Report (000043 Anna Lee/Park)"));
    Card->CancelClick();
}

// Without a printer (none chosen, none installed) the history is offered as a PDF file; a
// cancelled file dialog writes nothing.
TEST_F(TGuestCardTest, WithoutAPrinterTheHistoryGoesToAPdfFile) {
    // With an installed default printer the file route is not taken, so the test cannot run.
    if (!QPrinter().printerName().isEmpty()) GTEST_SKIP() << "a printer is installed here";
    AddGuest("000042", "Smith", "John");
    AddGuestStay("000042", "12", Day(2015, 5, 3), 3);
    LoadGuest("000042");
    Card->ShowCard(nullptr, true);
    const QString File = Pdf("history");
    // A cancelled save dialog, given as nullopt, writes nothing.
    Dialogs->AnswerFile(std::nullopt);
    Card->PrintHistory();
    EXPECT_FALSE(QFile::exists(File + ".pdf"));
    // The name is given without an extension, and the file appears with ".pdf" added.
    Dialogs->AnswerFile(File);
    Card->PrintHistory();
    ASSERT_EQ(Dialogs->RequestsOf(TDialogKind::SaveFile).size(), 2u);
    // The save dialog offers the report title as the file name.
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::SaveFile)[0].FileName,
              "Guest History Report (000042 John Smith)");
    EXPECT_TRUE(QFile::exists(File + ".pdf"));
    EXPECT_TRUE(PdfText(File + ".pdf").contains("03/05/2015"));
    EXPECT_TRUE(Messages().isEmpty());
    Card->CancelClick();
}

TEST_F(TGuestCardTest, AnEmptyHistoryPrintsNothingAndSaysSo) {
    LoadGuest("G1");
    // G1 has no stays in this test.
    Card->ShowCard(nullptr, true);
    QTest::mouseClick(Card->ButtonPrint, Qt::LeftButton);
    EXPECT_EQ(Messages(), QStringList{"Nothing to Print found."});
    // With nothing to print, the printer setup is never opened.
    EXPECT_TRUE(Dialogs->RequestsOf(TDialogKind::PrinterSetup).empty());
    Card->CancelClick();
}

TEST_F(TGuestCardTest, TheHistoryBindsTheGuestCodeAndFollowsThePages) {
    // The code holds a double quote and "OR 1". Only one stay is counted because the history query
    // binds the code, so the stay of G1 is left out.
    const char* Code = "Q\" OR 1";
    AddGuest(Code, "Quote", "Anna");
    AddGuestStay(Code, "12", Day(2015, 5, 3), 3);
    AddGuestStay("G1", "14", Day(2015, 6, 1), 1);
    LoadGuest(Code);
    Card->ShowCard(nullptr, true);
    EXPECT_EQ(Card->SKNHistory->RecordCount(), 1);
    Card->DBAdvGrid1->LoadRows(0, 100);
    EXPECT_EQ(Card->DBAdvGrid1->Cell(0, 1), "12");
    // A stay made meanwhile shows when the history page is shown again.
    AddGuestStay(Code, "20", Day(2015, 9, 1), 1);
    // Leaving the history page and returning to it reloads the query, so the stay added meanwhile
    // brings the count to 2.
    Card->AdvOfficePager1->SetActivePageIndex(TNewGuestForm::NotesPage);
    Card->AdvOfficePager1->SetActivePageIndex(TNewGuestForm::HistoryPage);
    EXPECT_EQ(Card->SKNHistory->RecordCount(), 2);
    Card->CancelClick();
}

TEST_F(TGuestCardTest, TheBlackListBoxMarksTheGuestOfTheCardNotTheCustomersRow) {
    TSKNQuery& Customers = *Data->SKNQueryCustomers;
    Customers.First();
    // The customers query sits on G1, and that row must not receive the black-list mark.
    ASSERT_EQ(Customers.FieldByName("GuestCode")->AsString(), "G1");
    Card->ShowNewGuest(nullptr, "000050");
    TypeInto(Card->DBEditLastName, "Brown");
    Card->DBCheckBoxBlacklist->click();
    EXPECT_TRUE(Card->DBCheckBoxBlacklist->isChecked());
    // BitBtn1 saves and closes the card. The box is stored as the text "True" or "False".
    QTest::mouseClick(Card->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(Card->isVisible());
    EXPECT_EQ(GuestValue("Blacklist", "000050"), "True");
    EXPECT_EQ(GuestValue("LastName", "000050"), "Brown");
    EXPECT_EQ(GuestValue("Blacklist", "G1"), "False");
}

TEST_F(TGuestCardTest, TheCVVIsNeverStoredAndTheBoxEmptiesOnClose) {
    Card->ShowNewGuest(nullptr, "000051");
    TypeInto(Card->DBEditLastName, "Grey");
    TypeInto(Card->EditCCardCVV, "123");
    // Whatever put a CVV into the row, the post writes it empty.
    Data->SKNQueryEDITCustomer->FieldByName("CCardCVV")->SetAsString("999");
    Card->SaveClick();
    EXPECT_EQ(GuestValue("LastName", "000051"), "Grey");
    EXPECT_EQ(GuestValue("CCardCVV", "000051"), "");
    // After saving, the CVV box is emptied as well.
    EXPECT_EQ(Card->EditCCardCVV->text(), "");
}

TEST_F(TGuestCardTest, CancelDropsANewGuest) {
    Card->ShowNewGuest(nullptr, "000052");
    TypeInto(Card->DBEditLastName, "Gone");
    // Escape acts as Cancel: the card closes, no row is written and the edit query returns to
    // browse.
    QTest::keyClick(Card, Qt::Key_Escape);
    EXPECT_FALSE(Card->isVisible());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM GuestDetails WHERE GuestCode = '000052'"), "0");
    EXPECT_EQ(Data->SKNQueryEDITCustomer->State(), TDataSetState::dsBrowse);
}

TEST_F(TGuestCardTest, SaveOverTheDialogLeavesTheGuestToTheDialogsSaveAndHandsItTheCode) {
    OpenNew(Day(2026, 12, 20), 2);
    // Button2 opens the card for the stay's guest and disables the dialog while the card is shown.
    QTest::mouseClick(Dialog->Button2, Qt::LeftButton);
    ASSERT_TRUE(Card->isVisible());
    EXPECT_FALSE(Dialog->isEnabled());
    EXPECT_EQ(Card->DBEditGuestCode->text(), "G1");
    TypeInto(Card->DBEditCity, "Athens");
    // With the dialog behind it, BitBtn1 closes the card without posting and re-enables the
    // dialog.
    QTest::mouseClick(Card->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(Card->isVisible());
    EXPECT_TRUE(Dialog->isEnabled());
    // Nothing posted yet: the dialog's Save writes the guest, the card's change with it.
    EXPECT_EQ(Data->SKNQueryEDITCustomer->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Card->DBEditCity->text(), "Athens");
    // The city edit is still pending and marked modified, to be written by the dialog's Save.
    EXPECT_TRUE(Card->DBEditCity->DataLink().Modified());
    EXPECT_EQ(Field("GuestCode"), "G1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM GuestDetails WHERE City = 'Athens'"), "0");
    Data->SKNQueryReservations->Cancel();
    Data->SKNQueryEDITCustomer->Cancel();
    Dialog->Close();
}

TEST_F(TGuestCardTest, CancellingANewGuestOfTheDialogPutsThePreviousGuestBack) {
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 20), 2);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // The dialog's search started a new guest for the stay.
    PrevGuestCode = "G1";
    Card->ShowNewGuest(Dialog, "000060");
    SetField("GuestCode", "000060");
    TypeInto(Card->DBEditLastName, "New");
    // Cancelling the new guest restores G1 on the stay and writes no row for 000060.
    QTest::mouseClick(Card->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(Field("GuestCode"), "G1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM GuestDetails WHERE GuestCode = '000060'"), "0");

    // The card of the stay's own guest, cancelled, leaves the stay's guest as it is, whatever
    // an earlier search left behind.
    PrevGuestCode = "ZZ";
    LoadGuest("G1");
    QTest::mouseClick(Dialog->Button2, Qt::LeftButton);
    TypeInto(Card->DBEditCity, "Paris");
    QTest::mouseClick(Card->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(Field("GuestCode"), "G1");
    // The Paris edit is dropped, so the city of G1 is empty again.
    EXPECT_EQ(Data->SKNQueryEDITCustomer->FieldByName("City")->AsString(), "");
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
}

TEST_F(TGuestCardTest, TheDialogsButtonsOpenTheCardOnItsPageWithTheStaysGuest) {
    AddGuestStay("G1", "14", Day(2015, 6, 1), 1);
    const int Stay = AddStay(Room12, "12", Day(2026, 12, 20), 2);
    ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // Button3 opens the card on its history page for the stay's guest.
    QTest::mouseClick(Dialog->Button3, Qt::LeftButton);
    ASSERT_TRUE(Card->isVisible());
    EXPECT_EQ(Card->AdvOfficePager1->ActivePageIndex(), TNewGuestForm::HistoryPage);
    EXPECT_EQ(Card->DBEditGuestCode->text(), "G1");
    Card->DBAdvGrid1->LoadRows(0, 100);
    // Three rows are the header plus two stays of G1: the 2015 stay and the stay of the open
    // reservation.
    EXPECT_EQ(Card->DBAdvGrid1->RowCount(), 3);
    QTest::mouseClick(Card->BitBtn2, Qt::LeftButton);
    // Closed, the card is back on its first page.
    EXPECT_EQ(Card->AdvOfficePager1->ActivePageIndex(), TNewGuestForm::DetailsPage);
    EXPECT_TRUE(Dialog->isEnabled());
    Data->SKNQueryReservations->Cancel();
    Dialog->Close();
}

TEST_F(TGuestCardTest, TheGroupCardSavesANewMemberWithTheNextCode) {
    AddGuest("A1", "Able", "Ann");
    const int Largest = LastID("GuestDetails");
    // The next code is the largest ID plus one, padded to six decimal digits; for a largest ID of
    // 42 the code is "000043".
    const QString Expected = QStringLiteral("%1").arg(Largest + 1, 6, 10, QLatin1Char('0'));
    QString Saved;
    // The callback records the code that the group card reports on save.
    GroupCard->OnGuestSaved = [&](const QString& Code) { Saved = Code; };
    GroupCard->ShowNewGroupGuest(nullptr);
    EXPECT_EQ(NewGroupGuestCode, Expected);
    EXPECT_EQ(GroupCard->DBEditGuestCode->text(), Expected);
    EXPECT_EQ(GroupCard->CreditCardCheckLabel->text(), "");
    TypeInto(GroupCard->DBEditLastName, "Member");
    TypeInto(GroupCard->DBEditCCardNumber, "5555 5555 5555 4444");
    EXPECT_EQ(GroupCard->CreditCardCheckLabel->text(), "Credit Card number is valid.");
    EXPECT_EQ(GroupCard->DBEditCCardNumber->text(), "**** **** **** 4444");
    TypeInto(GroupCard->EditCCardCVV, "321");
    QTest::mouseClick(GroupCard->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(GroupCard->isVisible());
    EXPECT_EQ(Saved, Expected);
    EXPECT_EQ(GuestValue("LastName", S(Expected).c_str()), "Member");
    // The full number is stored with its spaces, while the box showed only the last four digits.
    EXPECT_EQ(GuestValue("CCardNumber", S(Expected).c_str()), "5555 5555 5555 4444");
    EXPECT_EQ(GuestValue("CCardCVV", S(Expected).c_str()), "");
    // After saving, the group query is closed and the CVV box is empty.
    EXPECT_FALSE(GroupCard->SKNQueryGroup->Active());
    EXPECT_EQ(GroupCard->EditCCardCVV->text(), "");
}

TEST_F(TGuestCardTest, TheGroupCardsCancelAndEscDropTheNewMember) {
    const std::string Before = Value("SELECT COUNT(*) FROM GuestDetails");
    GroupCard->ShowNewGroupGuest(nullptr);
    TypeInto(GroupCard->DBEditLastName, "Nobody");
    // BitBtn2 cancels: the card closes and its group query is closed.
    QTest::mouseClick(GroupCard->BitBtn2, Qt::LeftButton);
    EXPECT_FALSE(GroupCard->isVisible());
    EXPECT_FALSE(GroupCard->SKNQueryGroup->Active());
    GroupCard->ShowNewGroupGuest(nullptr);
    TypeInto(GroupCard->DBEditLastName, "Nobody");
    QTest::keyClick(GroupCard, Qt::Key_Escape);
    EXPECT_FALSE(GroupCard->isVisible());
    // Neither Cancel nor Escape added a guest, so the count is unchanged.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM GuestDetails"), Before);
}

}  // namespace
