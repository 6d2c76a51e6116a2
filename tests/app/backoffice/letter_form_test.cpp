// The letter window over the demo database: a template filled for the guest and stay (every
// placeholder, any letter case, UTF-8 and ANSI templates, the guest of the reservation dialog
// or of the reservations query), printed, saved and opened; and its mail sent to the test SMTP
// server: recipient, subject, body and invoice, the password window, the messages of every
// failure, and the main window and progress window put back however the sending ends.

#include "app/backoffice/letter_form.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "app/backoffice/password_form.h"
#include "app/hotel/documents_folder.h"
#include "app/shell/main_window.h"
#include "code_page_scope.h"
#include "error_text.h"
#include "pdf_tools.h"
#include "platform/ui/progress_windows.h"
#include "smtp_server.h"
#include "tests/app/frontdesk/reservation_test_support.h"

namespace {

const QString TypedPassword = "typed-Πάσς-9";
const QString StoredPassword = "stored-secret-4";

// Each test starts with the same setup. The main, progress, letter and password windows are
// created. The company settings are filled in, and guest G1 gets full details. G1 has a stay in
// room 12 with a bill. The reservations query stands on that stay, and the mail settings hold a
// remembered password, so Button1 can send without asking.
class TLetterFormTest : public TReservationTest {
protected:
    // The order matters. OpenStayForLetters filters on Stay, so it must come after AddStay.
    // MailSettings reopens SKNEMAIL, so the sender reads the values written here rather than the
    // demo database's.
    void SetUp() override {
        TReservationTest::SetUp();
        FormMain.Create();
        ProgressForm.Create();
        Letter = &LetterForm.Create();
        Password = &Password_Form.Create();
        Sql("UPDATE Settings_General SET [Company.Name] = 'Hotel Athina', [Company.Address] = "
            "'1 Harbour Road', [Company.PostCode] = '84100', [Company.City] = 'Syros', "
            "[Company.State] = 'Cyclades', [Company.Country] = 'Greece', [Company.Phone] = "
            "'+30 22810 11111', [Company.Fax] = '+30 22810 22222', [Company.WebSite] = "
            "'www.athina.example', [Company.Email] = 'info@athina.example', [Company.TaxID] = "
            "'EL123456789', [Company.TaxOffice] = 'Syros Tax Office'");
        // The settings dataset keeps the row it read. Without reopening it, the company
        // placeholders would show the values from before the update.
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
        Sql("UPDATE GuestDetails SET Title = 'Mr', Address1 = '5 Elm Street', City = 'Leeds', "
            "PostCode = 'LS1 4AP', State = 'Yorkshire', Country = 'United Kingdom', Phone = "
            "'+44 113 000', Mobile = '+44 7700 900', Fax = '+44 113 001', Email = "
            "'john.doe@example.org', CompName = 'Doe Ltd', [Tax Office] = 'Leeds North', VatID = "
            "'GB999' WHERE GuestCode = 'G1'");
        // Day(2015, 5, 3) plus 4 nights gives the departure 07/05/2015 that the first test
        // expects. The Rate 60 times 4 nights gives the stored RoomTotal 240, and 240 minus
        // Payments 100 gives Balance 140. InvNo 17 is what the invoice attachment tests use to
        // name Invoice17.docx.
        Stay = AddStay(Room12, "12", Day(2015, 5, 3), 4,
                       {{"RoomDescription", "Room 12"},
                        {"Rate", "60"},
                        {"RoomTotal", "240"},
                        {"Payments", "100"},
                        {"Balance", "140"},
                        {"InvNo", "17"}});
        // Its bill: 240 for the room, 100 paid.
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Net_SumTotal, Tax, ExtraTaxes, "
            "IsRoom) VALUES (:id, 'G1', '200', '26', '14', 'True')",
            {{"id", Stay}});
        // The room row adds up to 200 + 26 + 14 = 240, and this payment row gives the 100 paid. So
        // the letter shows 240,00 / 100,00 / 140,00 from the bill, in the same format the group
        // test gets from rows of its own.
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Payment, IsPayment) VALUES (:id, "
            "'G1', '100', 'True')",
            {{"id", Stay}});
        OpenStayForLetters();
        // With UseLetter True, Button1 may send mail. With RememberPass True and Password set,
        // Button1 skips the password window. SSL False lets the plain test server take the
        // message. Name is the value that [*OWNER*] shows in the first test.
        MailSettings({{"UseLetter", "True"},
                      {"RememberPass", "True"},
                      {"Password", StoredPassword},
                      {"SSL", "False"},
                      {"Email", "reception@athina.example"},
                      {"Name", "Maria Pappa"},
                      {"Username", "reception"}});
    }
    ~TLetterFormTest() override {
        // A window still shown for the main window would be shown again as it goes.
        if (NewReservation.Assigned()) NewReservation->hide();
        // The windows are freed in the reverse of the order SetUp created them, so the main window
        // goes last.
        Password_Form.Free();
        LetterForm.Free();
        ProgressForm.Free();
        FormMain.Free();
    }

    // The stay as the sheet's letter commands load it: the stay joined with its guest.
    void OpenStayForLetters() {
        // The query uses the same join as the letter commands. Its row therefore carries the
        // stay's columns (RoomNo, InvNo) and the guest's (FirstName, Email) together. Tests that
        // change either table call this again so the letter reads the new row.
        OpenSQL(*Data->SKNQueryReservations,
                "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
                "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE GuestReservations.ID "
                "= :ID",
                {{"ID", Stay}});
    }
    // Each pair runs its own UPDATE on settings_Email. The column name is pasted between brackets,
    // so only the fixed names these tests pass reach the SQL. SKNEMAIL is then reopened so the
    // next send reads the new values.
    void MailSettings(const std::vector<std::pair<std::string, QString>>& Values) {
        for (const auto& [Column, Value] : Values)
            Sql("UPDATE settings_Email SET [" + Column + "] = :v", {{"v", Value}});
        Data->SKNEMAIL->Close();
        Data->SKNEMAIL->Open();
    }
    // The bytes are written exactly as given, with no conversion. That lets a test choose UTF-8,
    // ANSI or a leading byte order mark. A file of the same name is overwritten.
    QString WriteTemplate(const QString& Name, const QByteArray& Bytes) {
        const QString File = Root + "/" + Name;
        QFile Out(File);
        EXPECT_TRUE(Out.open(QIODevice::WriteOnly));
        Out.write(Bytes);
        return File;
    }
    // Each call rewrites letter.txt under Root, so a second Open in one test replaces the first
    // template. It returns the text the window shows once the placeholders are filled.
    QString Open(const QByteArray& Template, const QString& Caption = "Booking Confirmation") {
        Letter->OpenLetterForm(WriteTemplate("letter.txt", Template), Caption);
        return Letter->RichEdit1->toPlainText();
    }
    // The main window is enabled and the progress window gone.
    void ExpectWindowsBack() {
        EXPECT_TRUE(FormMain->isEnabled());
        EXPECT_FALSE(ProgressForm->isVisible());
    }

    // These pointers do not own the windows. The destructor frees them through their globals.
    TLetterForm* Letter = nullptr;
    TPassword_Form* Password = nullptr;
    // This is the ID AddStay returned for the room 12 stay. OpenStayForLetters and the invoice
    // rows key on it.
    int Stay = 0;
};

// The message as it arrived, its parts, and what the login carried.
struct TArrived {
    TConversation Conversation;
    TMimePart Mail;
    std::vector<TMimePart> Parts;
    std::string Login;  // the password of AUTH PLAIN

    // The server's conversation is read once, here. So a TArrived must be built only after the
    // action that sends. A test that sends twice needs a new TArrived.
    explicit TArrived(TSmtpServer& Server) : Conversation(Server.Conversation()) {
        Mail = ParsePart(Conversation.Data);
        Parts = ParseParts(Mail);
        for (const std::string& Command : Conversation.Commands)
            if (Command.rfind("AUTH PLAIN ", 0) == 0) {
                // The 11 skips the "AUTH PLAIN " prefix: ten letters and the space.
                const std::string Plain = DecodeBase64(Command.substr(11));
                // The decoded payload is identity, NUL, user, NUL, password, so the text after the
                // last NUL is the password. If there is no NUL, rfind gives npos, and npos + 1
                // wraps to 0, which keeps the whole string.
                Login = Plain.substr(Plain.rfind('\0') + 1);
            }
    }
};

}  // namespace

// ---- Filling a template ----------------------------------------------------------------------

TEST_F(TLetterFormTest, EveryPlaceholderTakesItsValue) {
    // [*…*] placeholders take the company settings. [*OWNER*] takes the mail settings' Name. {…}
    // placeholders take the guest and the stay. Dates show as day/month/year. RoomRate shows the
    // stored 60 as it is, while the three money values come formatted with a decimal comma: 240,00
    // and 100,00 from the bill rows, and 140,00 as their difference.
    const QString Text = Open(
        "[*HOTEL NAME*]|[*ADDRESS*]|[*POST_CODE*]|[*CITY*]|[*STATE*]|[*COUNTRY*]|[*PHONE*]|"
        "[*FAX*]|[*WEBSITE*]|[*EMAIL*]|[*TAX_ID*]|[*TAX_OFFICE*]|[*OWNER*]\n"
        "{GuestCode}|{Title}|{FirstName}|{LastName}|{Address}|{City}|{PostCode}|{State}|"
        "{Country}|{Phone}|{Mobile}|{Fax}|{Email}|{Company}|{Tax_ID}|{Tax_Office}\n"
        "{ArrivalDate}|{DepartureDate}|{RoomDescription}|{RoomRate}|{RoomTotal}|{RoomPayments}|"
        "{RoomBalance}|{RoomNo}|{TodayDate}");
    EXPECT_EQ(Text,
              "Hotel Athina|1 Harbour Road|84100|Syros|Cyclades|Greece|+30 22810 11111|"
              "+30 22810 22222|www.athina.example|info@athina.example|EL123456789|"
              "Syros Tax Office|Maria Pappa\n"
              "G1|Mr|John|Doe|5 Elm Street|Leeds|LS1 4AP|Yorkshire|United Kingdom|+44 113 000|"
              "+44 7700 900|+44 113 001|john.doe@example.org|Doe Ltd|GB999|Leeds North\n"
              "03/05/2015|07/05/2015|Room 12|60|240,00|100,00|140,00|12|13/12/2026");
}

// A member of a group is charged on its head's bill: its letter shows that bill, paid in full
// on the head, not a bill of nothing.
TEST_F(TLetterFormTest, AGroupMembersLetterShowsTheBillItIsOn) {
    // Worked numbers: the head's bill gains 400 + 52 + 8 = 460 on top of the fixture's 240, which
    // makes 700. Payments become 100 + 600 = 700, so the balance is 0,00. The member's own letter
    // must show these figures, not zeros, while {RoomNo} stays each stay's own room, 12 or 20.
    const int Member =
        AddStay(Room20, "20", Day(2015, 5, 3), 4, {{"GroupID", std::to_string(Stay)}});
    Sql("UPDATE GuestReservations SET IsGroup = 'True' WHERE ID = :id", {{"id", Stay}});
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Net_SumTotal, Tax, ExtraTaxes, "
        "IsRoom) VALUES (:id, 'G1', '400', '52', '8', 'True')",
        {{"id", Stay}});
    Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, Payment, IsPayment) VALUES (:id, "
        "'G1', '600', 'True')",
        {{"id", Stay}});
    const struct {
        int Stay;
        const char* Letter;
    } Cases[] = {{Stay, "20:12 Total: 700,00 / Paid: 700,00 / Balance: 0,00"},
                 {Member, "20:20 Total: 700,00 / Paid: 700,00 / Balance: 0,00"}};
    for (const auto& Case : Cases) {
        // The same join as OpenStayForLetters, pointed at the stay of this case.
        OpenSQL(*Data->SKNQueryReservations,
                "SELECT * FROM GuestReservations INNER JOIN GuestDetails ON "
                "GuestReservations.GuestCode=GuestDetails.GuestCode WHERE GuestReservations.ID "
                "= :ID",
                {{"ID", Case.Stay}});
        EXPECT_EQ(Open("20:{RoomNo} Total: {RoomTotal} / Paid: {RoomPayments} / Balance: "
                       "{RoomBalance}"),
                  Case.Letter);
        // Button3 closes the letter before the next case opens it again.
        Letter->Button3->click();
    }
}

// Placeholders match in any letter case, and every occurrence is replaced, not just the first.
TEST_F(TLetterFormTest, PlaceholdersInAnotherCaseOrUsedTwiceAreReplacedEverywhere) {
    EXPECT_EQ(Open("Dear {firstname} {LASTNAME},\n{FirstName} stays at [*hotel name*] "
                   "from {arrivaldate}.\n[*Hotel Name*] thanks {FIRSTNAME}."),
              "Dear John Doe,\nJohn stays at Hotel Athina from 03/05/2015.\n"
              "Hotel Athina thanks John.");
}

// Neither "{to}" nor "[*our*]" is a known placeholder, so both stay as typed. "<b>" stays literal,
// which shows the template is loaded as plain text, not markup. While the letter is up, the main
// window is disabled, and Button3 gives it back.
TEST_F(TLetterFormTest, ATemplateWithoutPlaceholdersShowsUnchangedAsPlainText) {
    const QByteArray Template = "Dear guest,\n\n\tWelcome {to} [*our*] <b>hotel</b>!\n";
    const QString File = WriteTemplate("plain.txt", Template);
    Letter->OpenLetterForm(File, "Quotation");
    EXPECT_EQ(Letter->RichEdit1->toPlainText(), QString::fromUtf8(Template));
    EXPECT_EQ(Letter->AdvEdit1->text(), File);
    EXPECT_TRUE(Letter->AdvEdit1->isReadOnly());
    EXPECT_EQ(Letter->Caption(), "Quotation");
    EXPECT_TRUE(Letter->isVisible());
    EXPECT_FALSE(FormMain->isEnabled());
    Letter->Button3->click();
    EXPECT_FALSE(Letter->isVisible());
    EXPECT_TRUE(FormMain->isEnabled());
}

// Tab goes into the text as a character instead of moving the focus. Escape closes the window like
// Button3 and enables the main window again.
TEST_F(TLetterFormTest, TheTextTakesTabsAndEscClosesTheWindow) {
    Open("Dear {FirstName}");
    Letter->RichEdit1->moveCursor(QTextCursor::End);
    QTest::keyClick(Letter->RichEdit1, Qt::Key_Tab);
    EXPECT_EQ(Letter->RichEdit1->toPlainText(), "Dear John\t");
    EXPECT_TRUE(Letter->isVisible());
    QTest::keyClick(Letter->RichEdit1, Qt::Key_Escape);
    EXPECT_FALSE(Letter->isVisible());
    EXPECT_TRUE(FormMain->isEnabled());
}

// With an empty caption, the window takes the program's name.
TEST_F(TLetterFormTest, AnEmptyCaptionGivesTheProgramsName) {
    Open("Hello", "");
    EXPECT_EQ(Letter->Caption(), "Quorvane");
}

// TCodePageScope makes windows-1253 the ANSI code page for the rest of the test. The ASSERT_NE
// proves the ANSI bytes really differ from UTF-8. Without it, both Opens could read the same
// bytes, and the test would check nothing.
TEST_F(TLetterFormTest, AnAnsiTemplateAndAUtf8TemplateShowTheSameText) {
    TCodePageScope Greek("windows-1253");
    const QString Text = "Αγαπητέ {LastName}, Καλώς ήρθατε στο [*HOTEL NAME*] – 5€";
    const QByteArray Ansi = QByteArray::fromStdString(Utf8ToAnsi(S(Text)));
    ASSERT_NE(Ansi, Text.toUtf8());
    const QString FromUtf8 = Open(Text.toUtf8());
    const QString FromAnsi = Open(Ansi);
    EXPECT_EQ(FromUtf8, "Αγαπητέ Doe, Καλώς ήρθατε στο Hotel Athina – 5€");
    EXPECT_EQ(FromAnsi, FromUtf8);
    // A byte order mark is not part of the letter.
    EXPECT_EQ(Open("\xEF\xBB\xBF" + Text.toUtf8()), FromUtf8);
}

TEST_F(TLetterFormTest, GuestValuesComeFromTheReservationsQueryUnlessTheDialogIsShown) {
    // The stay's row carries the guest; the guest query stands on another guest.
    AddGuest("G2", "Other", "Anna");
    // The guest query is pointed at G2. The expected "John Doe" then shows the letter ignores that
    // query while the dialog is hidden.
    OpenSQL(*Data->SKNQueryEDITCustomer, "select * from GuestDetails where GuestCode = 'G2'");
    EXPECT_EQ(Open("{FirstName} {LastName} in {RoomNo}"), "John Doe in 12");
    Letter->Close();

    // With the dialog shown, the guest is the one being edited there; the stay stays the
    // reservations query's.
    ASSERT_EQ(NewReservation->OpenReservation(FormMain.Get(), QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // The field is changed without Post. The letter showing "Johnny" means it reads the dialog's
    // current, unsaved values.
    TSKNQuery& Guest = *Data->SKNQueryEDITCustomer;
    if (Guest.State() == TDataSetState::dsBrowse) Guest.Edit();
    Guest.FieldByName("FirstName")->SetAsString("Johnny");
    EXPECT_EQ(Open("{FirstName} {LastName} in {RoomNo}"), "Johnny Doe in 12");
}

TEST_F(TLetterFormTest, ATemplateThatCannotBeReadLeavesTheLetterAsItWas) {
    // A letter is left in the window so the test can show that a failed open does not clear it.
    Open("Dear {FirstName}");
    Letter->Close();
    const QString Missing = Root + "/missing.txt";
    // The message must begin with the path, followed by ": " and the reason. Only the prefix is
    // compared, since the reason comes from the file system.
    const std::string Error = MessageOf<EReadError>([&] { Letter->OpenLetterForm(Missing, ""); });
    EXPECT_EQ(Error.rfind("Cannot open the letter template \"" + S(Missing) + "\": ", 0), 0u)
        << Error;
    EXPECT_FALSE(Letter->isVisible());
    EXPECT_EQ(Letter->RichEdit1->toPlainText(), "Dear John");

    // A file far larger than any letter is refused before it fills the memory.
    const QString Huge = Root + "/huge.txt";
    {
        QFile File(Huge);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // This is 16 MB plus one byte, the smallest size over the limit in the message below.
        ASSERT_TRUE(File.resize(16 * 1024 * 1024 + 1));
    }
    EXPECT_EQ(MessageOf<EReadError>([&] { Letter->OpenLetterForm(Huge, ""); }),
              "The letter template \"" + S(Huge) + "\" is larger than 16 MB");
    EXPECT_EQ(Letter->RichEdit1->toPlainText(), "Dear John");
}

// ---- Print, save and open --------------------------------------------------------------------

TEST_F(TLetterFormTest, PrintPrintsTheLetterWithAnEmptyDocumentTitle) {
    Open("Dear {FirstName} {LastName},\nwelcome to [*HOTEL NAME*].");
    const QString Pdf = Root + "/letter.pdf";
    // Dialogs sends the print to this PDF, so the test can read back the title and the text.
    Dialogs->SetPrintToPdf(Pdf);
    Letter->Button2->click();
    ASSERT_EQ(Dialogs->RequestsOf(TDialogKind::Print).size(), 1u);
    ASSERT_TRUE(QFileInfo::exists(Pdf));
    EXPECT_EQ(PdfInfo(Pdf, "Title"), "");
    const QString Printed = PdfText(Pdf);
    EXPECT_TRUE(Printed.contains("Dear John Doe,")) << Printed.toStdString();
    EXPECT_TRUE(Printed.contains("welcome to Hotel Athina.")) << Printed.toStdString();

    // A cancelled print dialog prints nothing.
    QFile::remove(Pdf);
    // With the print dialog answered No, Button2 must write no file.
    Dialogs->AnswerPrint(false);
    Letter->Button2->click();
    EXPECT_FALSE(QFileInfo::exists(Pdf));
}

TEST_F(TLetterFormTest, SaveToFileWritesThePlainTextInUtf8) {
    Open("Αγαπητέ {FirstName},\n\tκαλώς ήρθατε!");
    const QString Saved = Root + "/saved";
    // The answer has no extension. The file found below is named with ".txt", which shows the save
    // adds the default extension.
    Dialogs->AnswerFile(Saved);
    Letter->Button5->click();
    const std::vector<TDialogRequest> Asked = Dialogs->RequestsOf(TDialogKind::SaveFile);
    ASSERT_EQ(Asked.size(), 1u);
    // The filter is given as description|pattern.
    EXPECT_EQ(Asked[0].Filter, "Text File (*.txt)|*.txt");
    EXPECT_EQ(Asked[0].FileName, "Letter");
    // The default extension is added to a name without one.
    QFile File(Saved + ".txt");
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    EXPECT_EQ(File.readAll(), QString("Αγαπητέ John,\n\tκαλώς ήρθατε!").toUtf8());

    // Cancelled: nothing is written.
    Dialogs->AnswerFile(std::nullopt);
    Letter->Button5->click();
    // Only letter.txt and saved.txt are there, so the cancelled save wrote no file.
    EXPECT_EQ(QDir(Root).entryList({"*.txt"}), QStringList({"letter.txt", "saved.txt"}));
}

// Opening a template by the button replaces the caption "Invoice" with the program's name, as an
// empty caption would.
TEST_F(TLetterFormTest, TheOpenButtonOpensTheChosenTemplateWithTheProgramsName) {
    Open("First letter", "Invoice");
    const QString Other = WriteTemplate("other.txt", "Hello {LastName}");
    Dialogs->AnswerFile(Other);
    Letter->Button4->click();
    const std::vector<TDialogRequest> Asked = Dialogs->RequestsOf(TDialogKind::OpenFile);
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Filter, "Text File (*.txt)|*.txt");
    EXPECT_EQ(Letter->RichEdit1->toPlainText(), "Hello Doe");
    EXPECT_EQ(Letter->AdvEdit1->text(), Other);
    EXPECT_EQ(Letter->Caption(), "Quorvane");
    // Cancelled: the letter stays.
    Dialogs->AnswerFile(std::nullopt);
    Letter->Button4->click();
    EXPECT_EQ(Letter->RichEdit1->toPlainText(), "Hello Doe");
}

// ---- Mail ------------------------------------------------------------------------------------

TEST_F(TLetterFormTest, SendByMailWithARememberedPasswordSendsTheLetterToTheGuest) {
    // OfferLogin makes the server announce AUTH, so the sender logs in. That is why Login below is
    // filled.
    TSmtpServer Server({.OfferLogin = true});
    MailSettings({{"SMTP", Q(Server.Address())}});
    Open("Dear {FirstName},\nwelcome to [*HOTEL NAME*].");
    Letter->Button1->click();
    TArrived Arrived(Server);

    EXPECT_EQ(Messages(), QStringList({"Email was sent successfully!"}));
    EXPECT_FALSE(Password->isVisible());
    // There are six commands, with MAIL FROM third and RCPT TO fourth. The first 35 characters
    // cover exactly "MAIL FROM:<" plus the 24-character address, so the closing ">" and anything
    // after it are not compared.
    ASSERT_EQ(Arrived.Conversation.Commands.size(), 6u);
    EXPECT_EQ(Arrived.Conversation.Commands[2].substr(0, 35),
              "MAIL FROM:<reception@athina.example");
    EXPECT_EQ(Arrived.Conversation.Commands[3], "RCPT TO:<john.doe@example.org>");
    EXPECT_EQ(Arrived.Login, S(StoredPassword));
    EXPECT_EQ(Arrived.Mail.Header("from"), "reception@athina.example");
    EXPECT_EQ(Arrived.Mail.Header("to"), "john.doe@example.org");
    // The subject is the company name followed by a space.
    EXPECT_EQ(DecodeHeaderText(Arrived.Mail.Header("subject")), "Hotel Athina ");
    ASSERT_EQ(Arrived.Parts.size(), 1u) << Arrived.Conversation.Data;
    // The template's "\n" arrives as "\r\n" in the sent body.
    EXPECT_EQ(Arrived.Parts[0].Decoded(), "Dear John,\r\nwelcome to Hotel Athina.");
    // The letter window is still up, over the main window.
    EXPECT_TRUE(Letter->isVisible());
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_TRUE(FormMain->isEnabled());
}

TEST_F(TLetterFormTest, ThePasswordWindowsOkWithTheDialogShownAttachesTheInvoice) {
    TSmtpServer Server({.OfferLogin = true});
    // RememberPass False means a password must be typed for this send.
    MailSettings({{"SMTP", Q(Server.Address())}, {"RememberPass", "False"}});
    const QString Document = InvoiceDocumentPath("17");
    ASSERT_TRUE(QDir().mkpath(InvoicesFolder()));
    // This byte string is only file content. The test checks the attachment arrives byte for byte.
    const QByteArray Invoice = QByteArray("PK\x03\x04", 4) + " invoice 17 of John Doe";
    {
        QFile File(Document);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Invoice);
    }
    ASSERT_EQ(NewReservation->OpenReservation(FormMain.Get(), QString::number(Stay)),
              TNewReservation::TOpenResult::Opened);
    // The dialog's invoice command: the letter is made, its window closed, and the password
    // asked for.
    Open("Your invoice, {FirstName}.", "Invoice");
    // The letter window is closed before the password window is shown. The send must therefore
    // work from the password window alone, with the letter's text kept.
    Letter->Close();
    Password->ShowPassword();
    ASSERT_TRUE(Password->isVisible());
    EXPECT_EQ(Password->Caption(), "Email");
    EXPECT_EQ(Password->Edit1->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Password->StayOnTop());
    TypeInto(Password->Edit1, TypedPassword);
    // Return in the password field works as OK.
    QTest::keyClick(Password->Edit1, Qt::Key_Return);
    TArrived Arrived(Server);

    EXPECT_FALSE(Password->isVisible());
    EXPECT_EQ(Messages(), QStringList({"Email was sent successfully!"}));
    EXPECT_EQ(Arrived.Login, S(TypedPassword));
    // The typed password does not stay behind.
    EXPECT_EQ(Password->Edit1->text(), "");
    ASSERT_EQ(Arrived.Parts.size(), 2u) << Arrived.Conversation.Data;
    EXPECT_EQ(Arrived.Parts[0].Decoded(), "Your invoice, John.");
    // The attachment's name is built from the stay's InvNo of 17.
    EXPECT_NE(Arrived.Parts[1].Header("content-disposition").find("filename=\"Invoice17.docx\""),
              std::string::npos);
    EXPECT_EQ(Arrived.Parts[1].Decoded(), Invoice.toStdString());
}

TEST_F(TLetterFormTest, ThePasswordWindowsOkWithoutTheDialogSendsNoAttachment) {
    TSmtpServer Server({.OfferLogin = true});
    MailSettings({{"SMTP", Q(Server.Address())}, {"RememberPass", "False"}});
    Open("Dear {FirstName}");
    // With no remembered password, Button1 opens the password window and disables the letter until
    // it closes.
    Letter->Button1->click();
    ASSERT_TRUE(Password->isVisible());
    EXPECT_FALSE(Letter->isEnabled());
    // Esc closes the window; showing it again empties what was typed before.
    Password->Edit1->setText("left over");
    // Escape cancels. Nothing is sent, and the letter is enabled again.
    QTest::keyClick(Password->Edit1, Qt::Key_Escape);
    EXPECT_FALSE(Password->isVisible());
    EXPECT_TRUE(Letter->isEnabled());
    Letter->Button1->click();
    EXPECT_EQ(Password->Edit1->text(), "");
    Password->Edit1->setText(TypedPassword);
    // The letter is enabled again after OK. With the dialog not shown, the mail carries the letter
    // only.
    Password->Button1->click();
    EXPECT_TRUE(Letter->isEnabled());
    TArrived Arrived(Server);
    EXPECT_EQ(Arrived.Login, S(TypedPassword));
    EXPECT_EQ(Arrived.Parts.size(), 1u);
    EXPECT_EQ(Messages(), QStringList({"Email was sent successfully!"}));
}

TEST_F(TLetterFormTest, AMissingInvoiceDocumentIsReportedAndTheMailStillGoes) {
    TSmtpServer Server({.OfferLogin = true});
    MailSettings({{"SMTP", Q(Server.Address())}});
    Open("Dear {FirstName}");
    // The stay's invoice 17 has no file in this test, so the attachment step fails.
    Letter->SendInvoiceMail();
    TArrived Arrived(Server);
    // The failed attachment is reported first, and the mail is still sent, so two messages come in
    // this order.
    EXPECT_EQ(Messages(),
              QStringList({"Failed to add attachment with error: " + InvoiceDocumentPath("17") +
                               ": No such file or directory",
                           "Email was sent successfully!"}));
    EXPECT_EQ(Arrived.Parts.size(), 1u);
    ExpectWindowsBack();
}

TEST_F(TLetterFormTest, AnInvoiceNumberThatIsNotANumberNamesNoFile) {
    TSmtpServer Server({.OfferLogin = true});
    MailSettings({{"SMTP", Q(Server.Address())}});
    // The invoice number must be a number before any path is built from it. This value is refused
    // with its own message, and the mail still goes without an attachment.
    Sql("UPDATE GuestReservations SET InvNo = '../../17' WHERE ID = :ID", {{"ID", Stay}});
    OpenStayForLetters();
    Open("Dear {FirstName}");
    Letter->SendInvoiceMail();
    TArrived Arrived(Server);
    EXPECT_EQ(Messages(), QStringList({"Failed to add attachment with error: The invoice number "
                                       "\"../../17\" is not a number",
                                       "Email was sent successfully!"}));
    EXPECT_EQ(Arrived.Parts.size(), 1u);
}

TEST_F(TLetterFormTest, ARefusedLoginIsShownWithoutThePasswordAndTheWindowsComeBack) {
    // AcceptLogin false makes the server refuse the login. The failure must still reach the
    // message, clear the typed password and put the windows back.
    TSmtpServer Server({.OfferLogin = true, .AcceptLogin = false});
    MailSettings({{"SMTP", Q(Server.Address())}, {"RememberPass", "False"}});
    Open("Dear {FirstName}");
    Letter->Button1->click();
    Password->Edit1->setText(TypedPassword);
    Password->Button1->click();
    Server.Conversation();

    const QStringList Shown = Messages();
    ASSERT_EQ(Shown.size(), 1);
    const QString Expected = "Failed to send email with the following error: The server " +
                             Q(Server.Address()) + " refused the user name or the password";
    // Only the start is compared, since text may follow the reason. The whole message is then
    // checked for the password.
    EXPECT_TRUE(Shown[0].startsWith(Expected)) << Shown[0].toStdString();
    EXPECT_FALSE(Shown[0].contains(TypedPassword));
    EXPECT_EQ(Password->Edit1->text(), "");
    ExpectWindowsBack();
}

TEST_F(TLetterFormTest, AnErrorRaisedWhileSendingStillPutsTheWindowsBack) {
    // A yes/no setting that is neither raises while the progress window is up.
    MailSettings({{"SSL", "maybe"}});
    Open("Dear {FirstName}");
    Password->Edit1->setText(TypedPassword);
    // The exception leaves SendMail, so no message box is shown. The checks below show the windows
    // and the password field were still restored.
    EXPECT_EQ(MessageOf<EConvertError>([&] { Letter->SendMail(QString()); }),
              "'maybe' is not a valid boolean value");
    ExpectWindowsBack();
    EXPECT_EQ(Password->Edit1->text(), "");
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(TLetterFormTest, WithSslAServerWithoutEncryptionGetsNothing) {
    TSmtpServer Server({.OfferLogin = true});
    MailSettings({{"SMTP", Q(Server.Address())}, {"SSL", "True"}});
    Open("Dear {FirstName}");
    Letter->Button1->click();
    for (const std::string& Verb : Verbs(Server.Conversation()))
        EXPECT_TRUE(Verb == "EHLO" || Verb == "QUIT") << Verb;
    const QStringList Shown = Messages();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Shown[0].startsWith("Failed to send email with the following error: The server " +
                                    Q(Server.Address()) +
                                    " offers no encrypted connection (STARTTLS); nothing was sent"))
        << Shown[0].toStdString();
    ExpectWindowsBack();
}

TEST_F(TLetterFormTest, NoHeaderCanBeSlippedInThroughTheGuestOrTheHotelName) {
    struct TCase {
        const char* Column;
        const char* Table;
        QString Value;
        QString Reason;
    };
    // A comma list would send to more than one address, and a line break could add a header. Both
    // are refused as an address, and a line break in the company name is refused as a subject.
    const std::vector<TCase> Cases = {
        {"Email", "GuestDetails", "john@example.org, all@example.org",
         "The recipient's address \"john@example.org, all@example.org\" is not an e-mail "
         "address"},
        {"Email", "GuestDetails", "john@example.org\r\nBcc: all@example.org",
         "The recipient's address \"john@example.org\r\nBcc: all@example.org\" is not an e-mail "
         "address"},
        {"Company.Name", "Settings_General", "Hotel\r\nBcc: all@example.org",
         "The subject of a message is one line"},
    };
    for (const TCase& Case : Cases) {
        Dialogs->ClearRequests();
        // There is no WHERE here, so every row of the table changes. The restore at the end of the
        // loop also has no WHERE.
        Sql(std::string("UPDATE ") + Case.Table + " SET [" + Case.Column + "] = :v",
            {{"v", Case.Value}});
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
        OpenStayForLetters();
        // The port 1 server is never reached. The expected reason is the check on the values, so
        // the refusal comes before any connection.
        MailSettings({{"SMTP", "127.0.0.1:1"}});
        Letter->SendMail(QString());
        EXPECT_EQ(Messages(),
                  QStringList({"Failed to send email with the following error: " + Case.Reason}));
        ExpectWindowsBack();
        Sql("UPDATE GuestDetails SET Email = 'john.doe@example.org'");
        Sql("UPDATE Settings_General SET [Company.Name] = 'Hotel Athina'");
    }
}

TEST_F(TLetterFormTest, AGuestWithoutAnAddressGetsNoMail) {
    Sql("UPDATE GuestDetails SET Email = NULL WHERE GuestCode = 'G1'");
    OpenStayForLetters();
    Open("Dear {FirstName}");
    // The letter window holds the main window disabled; the refusal changes nothing of it.
    ASSERT_FALSE(FormMain->isEnabled());
    Letter->Button1->click();
    // With no address the mail is refused before any sending starts: no progress window, and the
    // main window stays as the letter left it.
    EXPECT_EQ(Messages(), QStringList({"Guest Email not found!"}));
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_FALSE(FormMain->isEnabled());
}

TEST_F(TLetterFormTest, MailIsRefusedWhileLettersAreDisabled) {
    MailSettings({{"UseLetter", "False"}});
    Open("Dear {FirstName}");
    // With UseLetter False, the refusal comes before the password window could be shown.
    Letter->Button1->click();
    EXPECT_EQ(Messages(),
              QStringList({"Option disabled! Please go to Settings -> Letters to enable."}));
    EXPECT_FALSE(Password->isVisible());
}

TEST_F(TLetterFormTest, TheProgressWindowShowsTheSending) {
    TSmtpServer Server({.OfferLogin = true});
    MailSettings({{"SMTP", Q(Server.Address())}});
    Open("Dear {FirstName}");
    // The message box of the outcome comes while the progress window still stands.
    QString Caption;
    int Position = -1;
    bool MainEnabled = true;
    // TWatch takes a snapshot of the windows the moment the outcome message box is asked for, then
    // shows the box as the scripted service would.
    struct TWatch : TScriptedDialogService {
        std::function<void()> OnMessage;
        TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                                TModalResult DefaultButton) override {
            OnMessage();
            return TScriptedDialogService::MessageDlg(Text, Type, Buttons, DefaultButton);
        }
    };
    // The watch is installed as the dialog service until the end of the test.
    TDialogServiceScope<TWatch> Watch;
    Watch->OnMessage = [&] {
        Caption = ProgressForm->Caption();
        Position = ProgressForm->ProgressBar1->value();
        MainEnabled = FormMain->isEnabled();
    };
    Letter->Button1->click();
    Server.Conversation();
    EXPECT_EQ(Caption, "Sending email...");
    // The bar is full and the main window still disabled when the outcome is shown. The windows
    // only come back after the message box.
    EXPECT_EQ(Position, 100);
    EXPECT_FALSE(MainEnabled);
    ExpectWindowsBack();
}

// A template with a Greek one beside it gives the Greek letter while the program speaks Greek;
// one without gives itself in either language.
TEST_F(TLetterFormTest, TheLetterComesFromTheTemplateOfTheProgramsLanguage) {
    const QString Confirmation = WriteTemplate("Confirmation.txt", "Dear {LastName}");
    // A Greek template is looked up by putting ".el" before the extension. A name without an
    // extension gets ".el" appended, as "Plain.el" shows.
    const QString GreekConfirmation = WriteTemplate("Confirmation.el.txt", "Αγαπητέ {LastName}");
    const QString Own = WriteTemplate("Own.txt", "Hello {LastName}");
    const QString NoSuffix = WriteTemplate("Plain", "Hi {LastName}");
    WriteTemplate("Plain.el", "Γεια {LastName}");
    const struct {
        int Language;
        QString File;
        QString Read;
        QString Shown;
    } Cases[] = {
        {lnEnglish, Confirmation, Confirmation, "Dear Doe"},
        {lnGreek, Confirmation, GreekConfirmation, "Αγαπητέ Doe"},
        {lnEnglish, Own, Own, "Hello Doe"},
        {lnGreek, Own, Own, "Hello Doe"},
        {lnGreek, NoSuffix, NoSuffix + ".el", "Γεια Doe"},
    };
    for (const auto& Case : Cases) {
        SetProgramLanguage(Case.Language);
        Letter->OpenLetterForm(Case.File, "Booking Confirmation");
        EXPECT_EQ(Letter->RichEdit1->toPlainText(), Case.Shown) << Case.File.toStdString();
        // AdvEdit1 shows the file that was actually read. In Greek that is Confirmation.el.txt,
        // not the file that was passed.
        EXPECT_EQ(Letter->AdvEdit1->text(), Case.Read);
    }
    // The language is set back to English so the tests that follow read English texts.
    SetProgramLanguage(lnEnglish);
}

TEST_F(TLetterFormTest, TheWindowsSpeakGreek) {
    SetProgramLanguage(lnGreek);
    MailSettings({{"UseLetter", "False"}});
    Open("x");
    EXPECT_EQ(Letter->Button1->text(), "Αποστολή με Email");
    EXPECT_EQ(Password->Label1->text(), "Πληκτρολογήστε τον κωδικό σας:");
    // The refusal message also comes in the program's language.
    Letter->Button1->click();
    EXPECT_EQ(Messages(), QStringList({"Η επιλογή είναι απενεργοποιημένη! Ενεργοποιήστε την "
                                       "από Ρυθμίσεις -> Επιστολές."}));
    // English again, for the tests that follow.
    SetProgramLanguage(lnEnglish);
}
