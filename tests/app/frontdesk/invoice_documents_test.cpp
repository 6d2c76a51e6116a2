// The Invoice page's Preview, Print Invoice and Send Invoice to Email on a checked-in stay of
// three nights in room 12 with a payment: the invoice number given and stored at once (and kept
// after a cancel, rolled back on a failure, never given to a stay not saved), the invoice report
// printed to PDF with the logo, and the custom DOCX template filled, saved, printed or refused.

#include "app/frontdesk/invoice_documents.h"

#include <QDate>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include "app/backoffice/letter_form.h"
#include "app/backoffice/password_form.h"
#include "app/backoffice/reports_manager.h"
#include "app/hotel/hotel_state.h"
#include "front_desk_commands_test_support.h"
#include "invoice_document_test_support.h"
#include "pdf_tools.h"
#include "platform/report_view/report_preview.h"
#include "platform/ui/progress_windows.h"
#include "platform/ui/translation.h"
#include "smtp_server.h"

namespace {

class TInvoiceDocumentsTest : public TFrontDeskCommandsTest {
protected:
    void SetUp() override {
        TFrontDeskCommandsTest::SetUp();
        // Stops here when the base fixture's setup already failed, since the dialog and data it
        // builds would be missing and every step below depends on them.
        if (HasFatalFailure()) return;
        ReportsManager.Create();
        ProgressForm.Create();
        // The euro sign set here is the one the expected texts show, as in "(1,50 € per night)"
        // and "(3 Nights x 100 €)"; the destructor clears it again.
        CurrencySymbol = QStringLiteral("€");
        // The program's own invoice templates, beside it as the build puts them.
        QDir().mkpath(QStringLiteral("Reports"));
        // Both invoice report forms are copied into a Reports folder beside the working folder; a
        // failed copy stops the setup, because every report-path test prints from one of them.
        for (const char* Name : {"ReportINVOICE.fr3", "ReportINVOICEDetail.fr3"})
            ASSERT_TRUE(
                QFile::copy(QString::fromStdString(TestSourceFolder()) + "/../app/reports/" + Name,
                            QStringLiteral("Reports/") + Name));
        // Clearing every stored invoice number leaves the other stay's 0006 as the only one, so
        // the next number given is 0007.
        Sql("UPDATE GuestReservations SET InvNo = NULL");
        // An empty log lets Log() be compared with exactly the rows one test writes.
        Sql("DELETE FROM User_Log");
        // The other stay in room 20 holds number 0006, which is why the question reads "Last
        // Invoice Number: 0006" and the first number given is 0007.
        Other = AddStay(Room20, "20", Day(2026, 11, 2), 2, {{"InvNo", "0006"}});
        // Three nights at a rate of 100 make 300 net; 39 tax brings RoomTotal to 339, and 339 less
        // the 50 paid gives a Balance of 289.
        Stay = AddStay(Room12, "12", Arrival, 3,
                       {{"CheckedIn", "True"},
                        {"Rate", "100"},
                        {"RoomDescription", "Room 12"},
                        {"RoomTotal", "339"},
                        {"Payments", "50"},
                        {"Balance", "289"}});
        // The room line is dated three days after arrival (23/12/2026), with quantity 3 at 100,
        // net 300, tax 39 and total 339; the DOCX list tests expect exactly these values.
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, [Date], RoomNo, Description, Qty, "
            "NetPrice_Item, Net_SumTotal, Discount, Tax, ExtraTaxes, AllTotal, IsRoom, "
            "IsPayment) VALUES (:id, 'G1', :d, '12', 'Room: 12', '3', '100', 300, '0', 39, 0, "
            "339, 'True', 'False')",
            {{"id", Stay}, {"d", TSQLValue::Date(Arrival + 3)}});
        // The payment line of 50 in cash is dated four days after arrival (24/12/2026) and is the
        // only row with IsPayment set.
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, [Date], Description, Payment, "
            "IsPayment) VALUES (:id, 'G1', :d, 'Payment: Cash', 50, 'True')",
            {{"id", Stay}, {"d", TSQLValue::Date(Arrival + 4)}});
        // Defaults for each test: the report path rather than a custom document, report form 1,
        // the plain invoice, and 'Maria Owner', who fills [*OWNER*].
        Email(
            "UseCustomInvoice = 'False', TemplateInvID = '1', DetailedInvoice = 'False', "
            "Name = 'Maria Owner'");
    }
    // Frees the forms made in SetUp, plus the password and letter forms that the send path may
    // bring up, and clears the currency symbol so the next test starts without it.
    ~TInvoiceDocumentsTest() override {
        Password_Form.Free();
        LetterForm.Free();
        ProgressForm.Free();
        ReportsManager.Free();
        CurrencySymbol.clear();
    }

    // Sets columns of the one e-mail settings row and has the program read them again.
    void Email(const std::string& Assignments) {
        // The UPDATE below needs a row to change, so one is inserted when the settings table is
        // empty.
        if (Value("SELECT COUNT(*) FROM settings_Email") == "0")
            Sql("INSERT INTO settings_Email (SMTP) VALUES ('')");
        Sql("UPDATE settings_Email SET " + Assignments);
        // Closing and reopening the dataset makes the program read the new values instead of those
        // it already holds.
        Data->SKNEMAIL->Close();
        Data->SKNEMAIL->Open();
    }
    // Does for the general settings what Email does for the e-mail settings, including reopening
    // the dataset so the program sees the change.
    void Config(const std::string& Assignments) {
        Sql("UPDATE Settings_General SET " + Assignments);
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
    }
    // A custom template of Body, chosen in the settings.
    std::string UseTemplate(const std::string& Body, const char* Name = "invoice.docx") {
        // The template is written into the test's temporary folder, and UseCustomInvoice switches
        // Print, Preview and Send onto the DOCX path.
        const std::string FileName = Dir.File(Name);
        WriteTemplate(FileName, Body);
        Email("UseCustomInvoice = 'True', CustomInvoice = '" + FileName + "'");
        return FileName;
    }
    void OpenStay(int ID) {
        // A failed ASSERT here only leaves this helper; the calling test goes on, so a stay that
        // did not open shows up in the checks that follow.
        ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(ID)),
                  TNewReservation::TOpenResult::Opened);
        // The totals the Invoice page shows.
        Dialog->RefreshMoney();
    }
    // Reads the column from the database, whereas Field reads the record open in the dialog, so
    // the two can be compared.
    std::string Stored(const char* Column) { return StayField(Stay, Column); }
    QStringList Log() {
        QStringList Rows;
        // Each row is returned as "Type|Action", and the shared dataset is closed afterwards.
        OpenSQL(*Data->SKNUniversal4, "SELECT [Type], [Action] FROM User_Log");
        for (Data->SKNUniversal4->First(); !Data->SKNUniversal4->Eof(); Data->SKNUniversal4->Next())
            Rows << Q(Data->SKNUniversal4->Fields()[0]->AsString() + "|" +
                      Data->SKNUniversal4->Fields()[1]->AsString());
        Data->SKNUniversal4->Close();
        return Rows;
    }
    // Only the requests made since the last ClearRequests, which is why the tests clear them just
    // before each click.
    std::vector<TDialogRequest> Requests(TDialogKind Kind) { return Dialogs->RequestsOf(Kind); }
    QString Document(const char* Name) { return InvoicesFolder() + "/" + Name; }
    // Uses the same date format in which InvDate is stored, so Stored("InvDate") can be compared
    // with it.
    static std::string Today() { return DateToStr(Date()); }

    // A stay of 3 nights from 20/12/2026 departs on 23/12/2026, the date the placeholder test
    // expects.
    const TDateTime Arrival = Day(2026, 12, 20);
    // The confirmation asked before a number is given; the 0006 comes from the other stay.
    const QString Question = "Create Invoice now?\nLast Invoice Number: 0006";
    int Stay = 0;
    int Other = 0;
};

// ---- The report path ----

TEST_F(TInvoiceDocumentsTest, PrintGivesAndStoresTheNextNumberAndPrintsItWithTheLogo) {
    // A 40×20 logo whose size can be checked on the report picture once the report is printed.
    QImage Logo(40, 20, QImage::Format_RGB32);
    Logo.fill(Qt::red);
    const QString LogoFile = QString::fromStdString(Dir.File("logo.png"));
    ASSERT_TRUE(Logo.save(LogoFile));
    Config("[Company.Logo] = '" + S(LogoFile) + "'");
    const QString Pdf = QString::fromStdString(Dir.File("invoice.pdf"));
    Dialogs->SetPrintToPdf(Pdf);
    OpenStay(Stay);
    Dialogs->ClearRequests();
    // Answers Yes to the number question, so the click gives a number and then prints.
    Dialogs->AnswerMessage(mrYes);

    Dialog->AdvGlowButton4Click();

    ASSERT_EQ(Messages(), QStringList{Question});
    // 0006 plus one, kept at four digits.
    EXPECT_EQ(Stored("InvNo"), "0007");
    EXPECT_EQ(Stored("InvDate"), Today());
    // The number is also written into the open record, so a later Save does not overwrite it with
    // an empty value.
    EXPECT_EQ(Field("InvNo"), "0007") << "the open record shows the number";
    EXPECT_EQ(Log(), QStringList{"Invoice Created|Invoice No: 0007"});
    ASSERT_EQ(Requests(TDialogKind::Print).size(), 1u);
    EXPECT_TRUE(PdfText(Pdf).contains("0007")) << PdfText(Pdf).toStdString();
    // The report's picture holds the logo file that Config named, read back at its 40×20 size.
    TReportPicture* Picture = Data->frxMAIN->FindPicture("Picture1");
    ASSERT_NE(Picture, nullptr);
    EXPECT_EQ(Picture->Image().size(), QSize(40, 20));

    // Cancelling the dialog keeps what was given; the next print reuses it without asking.
    Dialog->CancelReservationEdits();
    EXPECT_EQ(Stored("InvNo"), "0007");
    EXPECT_EQ(Stored("InvDate"), Today());
    Dialogs->ClearRequests();
    Dialog->AdvGlowButton4Click();
    // With a number stored, Print asks nothing, gives no second number and writes no second log
    // row.
    EXPECT_EQ(Messages(), QStringList{});
    EXPECT_EQ(Field("InvNo"), "0007");
    EXPECT_EQ(Log().size(), 1);
    EXPECT_EQ(Requests(TDialogKind::Print).size(), 1u);
}

// The number is stored at once while the dialog holds the stay in edit mode: the Save that
// follows stores the stay with its number and the user's other edits.
TEST_F(TInvoiceDocumentsTest, TheSaveAfterPrintKeepsTheNumberAndTheUsersEdits) {
    Dialogs->SetPrintToPdf(QString::fromStdString(Dir.File("invoice.pdf")));
    OpenStay(Stay);
    Dialog->ColorListBox1->SetItemIndex(0);
    // An edit still pending when Print is clicked; storing the number must neither lose it nor
    // save it early.
    SetField("BookingNotes", "Late arrival");
    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrYes);
    Dialog->AdvGlowButton4Click();
    ASSERT_EQ(Messages(), QStringList{Question});
    EXPECT_EQ(Field("BookingNotes"), "Late arrival") << "the pending edit is still shown";

    Dialogs->ClearRequests();
    // The Save writes the pending edits together with the number and reports nothing, and Balance
    // stays at 289.
    EXPECT_TRUE(Dialog->SaveReservation());
    EXPECT_EQ(Messages(), QStringList{});
    EXPECT_EQ(Stored("InvNo"), "0007");
    EXPECT_EQ(Stored("InvDate"), Today());
    EXPECT_EQ(Stored("BookingNotes"), "Late arrival");
    EXPECT_EQ(Stored("Balance"), "289");
}

TEST_F(TInvoiceDocumentsTest, AMissingLogoLeavesThePictureEmptyWithoutError) {
    // A logo path naming a file that does not exist.
    Config("[Company.Logo] = '" + Dir.File("none.png") + "'");
    // With a number already stored, the question is never asked and 0005 stays as it was.
    Sql("UPDATE GuestReservations SET InvNo = '0005' WHERE ID = :id", {{"id", Stay}});
    Dialogs->SetPrintToPdf(QString::fromStdString(Dir.File("invoice.pdf")));
    OpenStay(Stay);
    Dialogs->ClearRequests();
    Dialog->AdvGlowButton4Click();
    EXPECT_EQ(Messages(), QStringList{}) << "a stay with a number is printed without asking";
    EXPECT_EQ(Requests(TDialogKind::Print).size(), 1u);
    EXPECT_TRUE(Data->frxMAIN->FindPicture("Picture1")->Image().isNull());
    EXPECT_EQ(Stored("InvNo"), "0005");
}

TEST_F(TInvoiceDocumentsTest, NoAnswerOrAStayNotCheckedInGivesNoNumber) {
    OpenStay(Stay);
    Dialogs->ClearRequests();
    // Answering No gives no number.
    Dialogs->AnswerMessage(mrNo);
    Dialog->AdvGlowButton4Click();
    EXPECT_EQ(Messages(), QStringList{Question});
    EXPECT_EQ(Stored("InvNo"), "");

    // The same stay reopened as not checked in is refused before any question is asked, so nothing
    // is printed and no log row is written.
    Sql("UPDATE GuestReservations SET CheckedIn = 'False' WHERE ID = :id", {{"id", Stay}});
    OpenStay(Stay);
    Dialogs->ClearRequests();
    Dialog->AdvGlowButton4Click();
    EXPECT_EQ(Messages(), QStringList{"Cannot create invoice for not checked in Reservation"});
    EXPECT_EQ(Stored("InvNo"), "");
    EXPECT_TRUE(Requests(TDialogKind::Print).empty());
    EXPECT_TRUE(Log().isEmpty());
}

TEST_F(TInvoiceDocumentsTest, AStayNotCheckedInIsRefusedInGreek) {
    Sql("UPDATE GuestReservations SET CheckedIn = 'False' WHERE ID = :id", {{"id", Stay}});
    OpenStay(Stay);
    Dialogs->ClearRequests();
    // The language is set back to English straight after the click, so nothing after it runs in
    // Greek.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    Dialog->AdvGlowButton4Click();
    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    EXPECT_EQ(
        Messages(),
        QStringList{QString::fromUtf8("Δεν μπορεί να εκδοθεί τιμολόγιο για κράτηση χωρίς άφιξη")});
    EXPECT_EQ(Stored("InvNo"), "");
}

TEST_F(TInvoiceDocumentsTest, AFailedWriteRollsTheNumberBackAndPrintsNothing) {
    // The log row cannot be written: the number written with it goes too.
    Sql("DROP TABLE User_Log");
    OpenStay(Stay);
    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrYes);
    Dialog->AdvGlowButton4Click();
    // Two messages: the question, then the failure.
    ASSERT_EQ(Messages().size(), 2);
    EXPECT_EQ(Messages()[0], Question);
    EXPECT_EQ(Stored("InvNo"), "");
    EXPECT_EQ(Field("InvNo"), "");
    // No transaction is left open after the rollback.
    EXPECT_FALSE(Data->SKNDatabase1->InTransaction());
    EXPECT_TRUE(Requests(TDialogKind::Print).empty());
}

TEST_F(TInvoiceDocumentsTest, AnUnknownTemplateIdPreviewsAnEmptyReportAndPrintsNothing) {
    // Report form 3 names no known report.
    Email("TemplateInvID = '3'");
    OpenStay(Stay);
    Dialog->AdvGlowButton3Click();
    EXPECT_TRUE(ReportsManager->isVisible());
    // The preview appears in its own undocked reports window, even with no report to show.
    EXPECT_FALSE(ReportsManager->Docked());
    EXPECT_EQ(ReportsManager->windowTitle(), "Quorvane Reports Manager  ➔ Preview");
    // No report is loaded and no page is prepared, and Print then prints nothing.
    EXPECT_EQ(Data->frxMAIN->Template(), nullptr);
    EXPECT_EQ(Data->frxMAIN->PreparedPageCount(), 0);

    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrYes);
    Dialog->AdvGlowButton4Click();
    EXPECT_TRUE(Requests(TDialogKind::Print).empty());
}

TEST_F(TInvoiceDocumentsTest, PreviewShowsTheInvoiceReportInTheReportsWindow) {
    // Report form 2 is previewed inside the reports window's own preview.
    Email("TemplateInvID = '2'");
    OpenStay(Stay);
    Dialog->AdvGlowButton3Click();
    EXPECT_TRUE(ReportsManager->isVisible());
    ASSERT_NE(Data->frxMAIN->Template(), nullptr);
    EXPECT_GE(Data->frxMAIN->PreparedPageCount(), 1);
    EXPECT_EQ(Data->frxMAIN->Preview(), ReportsManager->frxPreview1);
    // A preview never gives a number.
    EXPECT_EQ(Stored("InvNo"), "") << "Preview gives no number";
}

TEST_F(TInvoiceDocumentsTest, ShowDetailedReportSwitchesThePreviewedInvoiceOnly) {
    OpenStay(Stay);
    Dialog->AdvGlowButton3Click();
    // The reports window's detail toggle starts visible and unchecked.
    QPushButton& Toggle = *ReportsManager->AdvGlowButton6;
    EXPECT_TRUE(Toggle.isVisibleTo(ReportsManager.Get()));
    EXPECT_FALSE(Toggle.isChecked());
    // The first click shows the detailed report and the second brings back the plain one, each
    // prepared into the same preview.
    for (const char* Shown : {"ReportINVOICEDetail.fr3", "ReportINVOICE.fr3"}) {
        SCOPED_TRACE(Shown);
        Toggle.click();
        ASSERT_NE(Data->frxMAIN->Template(), nullptr);
        EXPECT_TRUE(Data->frxMAIN->Template()->FileName.endsWith(Shown));
        EXPECT_GE(Data->frxMAIN->PreparedPageCount(), 1);
        EXPECT_EQ(Data->frxMAIN->Preview(), ReportsManager->frxPreview1);
    }
    EXPECT_TRUE(Messages().isEmpty());
}

// The printed invoice as a guest and a tax inspector read it, in both report forms: the charges
// first, then the payments, then the totals; a discount shown as the amount before it, the
// discount and the net; only the taxes charged, each named and rated as the settings name it;
// a group head's member rooms and guests; the hotel named once and no label left without a
// value; and the document printed and saved under the invoice's number.
TEST_F(TInvoiceDocumentsTest, ThePrintedInvoiceReadsInOrderWithWhatIsCharged) {
    // Fax and tax ID are NULL, so the Absent lists check that their labels are not printed without
    // a value.
    Config(
        "[Company.Name] = 'Hotel Aurora', [Company.Phone] = '22850-1', [Company.Fax] = NULL, "
        "[Company.TaxID] = NULL, [Company.TaxOffice] = 'Naxos TO'");
    // Basic tax A is "VAT" at 13%, and fixed tax A is a flat 1,5 per night labelled "Stay tax"; B
    // and C have rates, but no line uses them, so "24 %" and "C 6" must not print.
    Sql("UPDATE Settings_TaxProfile SET BasicALabel = 'A', BasicADescription = 'VAT', "
        "BasicARate = '13', BasicBLabel = 'B', BasicBRate = '24', BasicCLabel = 'C', "
        "BasicCRate = '6', ExtraAEnable = 'False', ExtraBEnable = 'False', FixedALabel = 'F', "
        "FixedADescription = 'Stay tax', FixedAEnable = 'True', FixedARate = '1,5', "
        "FixedAisPercent = 'False', FixedA_perNight = 'True', FixedA_perStay = 'False', "
        "FixedA_perPerson = 'False', FixedBEnable = 'False'");
    // The tax profile dataset is reopened so the new rates are read.
    Data->SKNTaxProfile->Close();
    Data->SKNTaxProfile->Open();
    AddGuest("G2", "Roe", "Jane");
    AddGuest("G3", "Poe", "Ed");
    // The stay's two member rooms, once it heads a group.
    auto AddMembers = [this] {
        // Both member stays get GroupID set to the head stay, and their guests are Jane Roe and Ed
        // Poe; the head is then marked IsGroup.
        const int Member1 = AddStay(Room20, "20", Arrival, 3, {{"GroupID", std::to_string(Stay)}});
        const int Member2 = AddStay(Room20, "21", Arrival, 3, {{"GroupID", std::to_string(Stay)}});
        Sql("UPDATE GuestReservations SET GuestCode = 'G2' WHERE ID = :id", {{"id", Member1}});
        Sql("UPDATE GuestReservations SET GuestCode = 'G3' WHERE ID = :id", {{"id", Member2}});
        Sql("UPDATE GuestReservations SET IsGroup = 'True' WHERE ID = :id", {{"id", Stay}});
    };
    // A line of the stay: net, basic tax A, the levy, discount percentage, the net before it.
    // Amounts are texts as the program stores them.
    auto Line = [this](const char* Description, int Days, const char* Net, const char* TaxA,
                       const char* Levy, const char* Discount, const char* Before,
                       const char* Total, const char* Kind) {
        // Before goes into NetPrice_Items_Total and Net into Net_SumTotal; TaxA fills both
        // Basic_TaxA and Tax, and Levy fills both Fixed_TaxA and ExtraTaxes; quantity is always 3;
        // a Kind of "room" sets IsRoom, and any other Kind sets IsProduct.
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, [Date], Description, Qty, "
            "NetPrice_Items_Total, Net_SumTotal, Discount, Basic_TaxA, Basic_TaxB, Basic_TaxC, "
            "Fixed_TaxA, Tax, ExtraTaxes, AllTotal, IsRoom, IsProduct, IsPayment) VALUES (:id, "
            "'G1', :d, :desc, '3', :before, :net, :disc, :a, 0, 0, :levy, :a, :levy, :all, :room, "
            ":product, 'False')",
            {{"id", Stay},
             {"d", TSQLValue::Date(Arrival + Days)},
             {"desc", Description},
             {"before", Before},
             {"net", Net},
             {"disc", Discount},
             {"a", TaxA},
             {"levy", Levy},
             {"all", Total},
             {"room", std::string(Kind) == "room" ? "True" : "False"},
             {"product", std::string(Kind) == "room" ? "False" : "True"}});
    };
    // InOrder lists patterns that must match one after another down the text; Absent lists
    // patterns that must match nowhere in it.
    const struct {
        const char* Name;
        std::function<void()> Lines;
        std::vector<const char*> InOrder;  // what is read, top to bottom
        std::vector<const char*> Absent;
    } Cases[] = {
        {"a discounted stay with an extra and a payment",
         [&] {
             // 300 less 10% gives 270 net; 13% of 270 is 35,1; 1,5 × 3 nights is 4,5; 270 + 35,1 +
             // 4,5 = 309,6.
             Line("Room: 12", 3, "270", "35,1", "4,5", "10", "300", "309,6", "room");
             // Breakfast: 20 net plus 13% (2,6) makes 22,6, so the totals are 320 before discount,
             // −30, 290 net, 37,70 VAT and 332,20 in all, and less the 50 paid, 282,20 due.
             Line("Breakfast", 1, "20", "2,6", "0", "0", "20", "22,6", "extra");
         },
         {"Hotel Aurora", "Phone: 22850-1", "Tax office: Naxos TO", "Room: 12", "Breakfast",
          "Payments", "Payment: Cash", "Amount before discount\\s+320,00", "Discount\\s+-30,00",
          "Net total\\s+290,00", "VAT 13 %\\s+37,70", "Stay tax \\(1,50 € per night\\)\\s+4,50",
          "Total\\s+332,20", "Payments\\s+50,00", "Balance due\\s+282,20"},
         {"Fax:", "Tax ID:", "VAT ID:", "Booking No:", "\\bF \\(", "\\bC 6", "\\b24 %", "\\(0\\)",
          "Group rooms"}},
        {"a group head with two member rooms",
         [&] {
             AddMembers();
             // Three rooms at 300 with 39 tax and 4,5 levy each make 900 net, 117 VAT, 13,50 stay
             // tax and 1030,50 in all, and less the 50 paid, 980,50 due.
             Line("Room: 12", 3, "300", "39", "4,5", "0", "300", "343,5", "room");
             Line("GROUP Room: 20", 3, "300", "39", "4,5", "0", "300", "343,5", "room");
             Line("GROUP Room: 21", 3, "300", "39", "4,5", "0", "300", "343,5", "room");
         },
         {"Hotel Aurora", "Group rooms:", "Room: 20\\s+Jane Roe", "Room: 21\\s+Ed Poe",
          "GROUP Room: 20", "Payment: Cash", "Net total\\s+900,00", "VAT 13 %\\s+117,00",
          "Stay tax \\(1,50 € per night\\)\\s+13,50", "Total\\s+1030,50", "Payments\\s+50,00",
          "Balance due\\s+980,50"},
         {"Amount before discount", "Discount\\s+-", "\\bC 6", "Fax:"}},
    };
    const QString Pdf = QString::fromStdString(Dir.File("invoice.pdf"));
    Dialogs->SetPrintToPdf(Pdf);
    // A stored number lets each print run without the question.
    Sql("UPDATE GuestReservations SET InvNo = '0007' WHERE ID = :id", {{"id", Stay}});
    for (const auto& Case : Cases) {
        // Only the charge lines are replaced between cases; the 50 payment stays. Member stays
        // added by a case are not removed.
        Sql("DELETE FROM RoomInvoice WHERE ReservationID = :id AND IsPayment = 'False'",
            {{"id", Stay}});
        Case.Lines();
        for (const char* Form : {"1", "2"}) {
            SCOPED_TRACE(std::string(Case.Name) + ", form " + Form);
            Email(std::string("TemplateInvID = '") + Form + "'");
            OpenStay(Stay);
            Dialogs->ClearRequests();
            // The PDF is removed first so that text left from an earlier print cannot satisfy the
            // checks.
            QFile::remove(Pdf);
            Dialog->AdvGlowButton4Click();
            ASSERT_EQ(Requests(TDialogKind::Print).size(), 1u);
            const QString Text = PdfText(Pdf);
            // Each search starts where the previous match ended, which is how the order of the
            // printed text is enforced.
            qsizetype From = 0;
            for (const char* Expected : Case.InOrder) {
                const QRegularExpressionMatch Match =
                    QRegularExpression(QString::fromUtf8(Expected)).match(Text, From);
                ASSERT_TRUE(Match.hasMatch()) << Expected << " after " << From << " in\n"
                                              << Text.toStdString();
                From = Match.capturedEnd();
            }
            for (const char* Unwanted : Case.Absent)
                EXPECT_FALSE(QRegularExpression(QString::fromUtf8(Unwanted)).match(Text).hasMatch())
                    << Unwanted << " in\n"
                    << Text.toStdString();
            EXPECT_EQ(Text.count("Hotel Aurora"), 1);
            // The PDF's Title is the name the document is saved under: "Invoice" followed by the
            // number.
            EXPECT_EQ(PdfInfo(Pdf, "Title"), "Invoice0007") << "the name the file is saved by";
        }
    }
    // In Greek the labels the program writes print in Greek too.
    TLanguageDispatcher::Instance().SetActiveLanguage(lnGreek);
    // Prints again with what the loop last left in place, the group case in form 2, now with Greek
    // labels.
    Dialog->AdvGlowButton4Click();
    TLanguageDispatcher::Instance().SetActiveLanguage(lnEnglish);
    const QString Greek = PdfText(Pdf);
    for (const char* Shown : {"Αρ. τιμολογίου: 0007", "Τηλ.: 22850-1", "ΔΟΥ: Naxos TO",
                              "Δωμάτια ομάδας:", "Δωμάτιο: 20", "(1,50 € ανά νύχτα)"})
        EXPECT_TRUE(Greek.contains(QString::fromUtf8(Shown))) << Shown << " in\n"
                                                              << Greek.toStdString();
    // None of the labels the program writes may stay in English.
    for (const char* English : {"Invoice No:", "Phone:", "Group rooms:", "per night"})
        EXPECT_FALSE(Greek.contains(English)) << English;
}

// The payments' heading heads payments: an invoice with none prints no heading of nothing (its
// totals still say what was paid), one with payments prints it above them, in both forms.
TEST_F(TInvoiceDocumentsTest, ThePaymentsHeadingPrintsOnlyOverPayments) {
    const QString Pdf = QString::fromStdString(Dir.File("invoice.pdf"));
    Dialogs->SetPrintToPdf(Pdf);
    Sql("UPDATE GuestReservations SET InvNo = '0007' WHERE ID = :id", {{"id", Stay}});
    // The heading stands on a line of its own; the totals' "Payments" has its amount beside it.
    const QRegularExpression Heading(QStringLiteral("^[ \\t]*Payments[ \\t]*$"),
                                     QRegularExpression::MultilineOption);
    // The paid run has to come first, because the delete that follows removes the payment for
    // good.
    for (const bool Paid : {true, false}) {
        if (!Paid)
            Sql("DELETE FROM RoomInvoice WHERE ReservationID = :id AND IsPayment = 'True'",
                {{"id", Stay}});
        for (const char* Form : {"1", "2"}) {
            SCOPED_TRACE(std::string(Paid ? "paid" : "nothing paid") + ", form " + Form);
            Email(std::string("TemplateInvID = '") + Form + "'");
            OpenStay(Stay);
            QFile::remove(Pdf);
            Dialog->AdvGlowButton4Click();
            const QString Text = PdfText(Pdf);
            ASSERT_TRUE(Text.contains("Room: 12")) << Text.toStdString();
            // Only the heading sits on a line of its own; the totals' "Payments" always has an
            // amount beside it.
            EXPECT_EQ(Text.count(Heading), Paid ? 1 : 0) << Text.toStdString();
            EXPECT_EQ(Text.contains("Payment: Cash"), Paid) << Text.toStdString();
            // The totals show what was paid even when no payment lines are printed.
            EXPECT_TRUE(QRegularExpression(Paid ? "Payments\\s+50,00" : "Payments\\s+0,00")
                            .match(Text)
                            .hasMatch())
                << Text.toStdString();
        }
    }
}

// ---- The DOCX path ----

TEST_F(TInvoiceDocumentsTest, EveryPlaceholderIsFilledFromTheStay) {
    Config(
        "[Company.Name] = 'Hotel Aurora', [Company.Address] = '1 Sea Road', "
        "[Company.PostCode] = '84100', [Company.City] = 'Naxos', [Company.State] = 'Cyclades', "
        "[Company.Phone] = '22850-1', [Company.Fax] = '22850-2', "
        "[Company.WebSite] = 'aurora.example', [Company.Email] = 'desk@aurora.example', "
        "[Company.TaxID] = 'EL123', [Company.TaxOffice] = 'Naxos TO', "
        "[Company.Country] = 'Greece'");
    // Every guest field is set to a distinct value, so any placeholder filled from the wrong field
    // shows.
    Sql("UPDATE GuestDetails SET Title = 'Mr', Address1 = '5 Elm St', City = 'Leeds', "
        "PostCode = 'LS1', State = 'Yorks', Country = 'UK', Phone = '0113', Mobile = '0777', "
        "Fax = '0114', Email = 'john@doe.example', CompName = 'Doe Ltd', VatID = 'GB9', "
        "[Tax Office] = 'Leeds TO' WHERE GuestCode = 'G1'");
    const std::vector<std::pair<const char*, QString>> Expected = {
        {"[*HOTEL NAME*]", "Hotel Aurora"},
        {"[*ADDRESS*]", "1 Sea Road"},
        {"[*POST_CODE*]", "84100"},
        {"[*CITY*]", "Naxos"},
        {"[*STATE*]", "Cyclades"},
        {"[*PHONE*]", "22850-1"},
        {"[*FAX*]", "22850-2"},
        {"[*WEBSITE*]", "aurora.example"},
        {"[*EMAIL*]", "desk@aurora.example"},
        {"[*OWNER*]", "Maria Owner"},
        {"[*TAX_ID*]", "EL123"},
        {"[*TAX_OFFICE*]", "Naxos TO"},
        {"[*COUNTRY*]", "Greece"},
        {"{GuestCode}", "G1"},
        {"{Title}", "Mr"},
        {"{FirstName}", "John"},
        {"{LastName}", "Doe"},
        {"{Address}", "5 Elm St"},
        {"{City}", "Leeds"},
        {"{PostCode}", "LS1"},
        {"{State}", "Yorks"},
        {"{Country}", "UK"},
        {"{Phone}", "0113"},
        {"{Mobile}", "0777"},
        {"{Fax}", "0114"},
        {"{Email}", "john@doe.example"},
        {"{Company}", "Doe Ltd"},
        {"{Tax_ID}", "GB9"},
        {"{Tax_Office}", "Leeds TO"},
        {"{ArrivalDate}", "20/12/2026"},
        {"{DepartureDate}", "23/12/2026"},
        {"{RoomDescription}", "Room 12"},
        {"{RoomRate}", "100"},
        {"{RoomTotal}", "339"},
        {"{RoomPayments}", "50"},
        {"{RoomBalance}", "289"},
        {"{TodayDate}", Q(Today())},
        {"{InvNo}", "0007"},
        {"{RoomNo}", "12"},
        {"{TotalExcl}", "300,00"},
        {"{Tax}", "39,00"},
        {"{InvDate}", Q(Today())},
    };
    // Every placeholder the program fills must be listed here; adding one without an entry fails
    // this check.
    ASSERT_EQ(Expected.size(), size_t(InvoicePlaceholderCount));
    std::string Body;
    QString Whole;
    int Number = 0;
    for (const auto& [Placeholder, Text] : Expected) {
        ++Number;
        // A running number before each placeholder shows which paragraph went wrong. The expected
        // text puts "¶" after each paragraph, as DocumentText does.
        Body += Paragraph(std::to_string(Number) + "=" + Placeholder);
        Whole += QString::number(Number) + "=" + Text + QStringLiteral("¶");
    }
    UseTemplate(Body);
    OpenStay(Stay);
    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrYes);

    // The DOCX path asks the same question and gives 0007.
    Dialog->AdvGlowButton4Click();

    const QString Written = Document("Invoice0007.docx");
    EXPECT_EQ(DocumentText(S(Written)), Whole);
    EXPECT_EQ(Stored("InvNo"), "0007");
    // Unlike the report path, no log row is written.
    EXPECT_TRUE(Log().isEmpty()) << "the document path writes no log row";
    // The written document is sent to print as a file; no report is printed.
    ASSERT_EQ(Requests(TDialogKind::PrintFile).size(), 1u);
    EXPECT_EQ(Requests(TDialogKind::PrintFile)[0].FileName, Written);
    EXPECT_TRUE(Requests(TDialogKind::Print).empty());
    EXPECT_EQ(ProgressForm->windowTitle(), "Creating the invoice document...");
    // The progress bar runs from 1 to 42, one step for each of the 42 placeholders, ends full and
    // is hidden afterwards.
    EXPECT_EQ(ProgressForm->ProgressBar1->minimum(), 1);
    EXPECT_EQ(ProgressForm->ProgressBar1->maximum(), 42);
    EXPECT_EQ(ProgressForm->ProgressBar1->value(), 42);
    EXPECT_FALSE(ProgressForm->isVisible());
}

TEST_F(TInvoiceDocumentsTest, TheInvoiceTextListsTheLinesPlainOrDetailed) {
    // Only the run between the InvoiceText bookmark's start and end is replaced by the list of
    // invoice lines.
    UseTemplate(Paragraph("Invoice {InvNo}") +
                "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"InvoiceText\"/>"
                "<w:r><w:t>lines</w:t></w:r><w:bookmarkEnd w:id=\"1\"/></w:p>");
    Sql("UPDATE GuestReservations SET InvNo = '0007' WHERE ID = :id", {{"id", Stay}});
    OpenStay(Stay);
    Dialog->AdvGlowButton4Click();
    const std::string Written = S(Document("Invoice0007.docx"));
    // In the plain form each line gives date, description, net and payment: the room reads 300 and
    // 0, and the cash payment reads 0 and 50.
    EXPECT_EQ(DocumentText(Written, "InvoiceText"),
              "\n23/12/2026\tRoom: 12 (3 Nights x 100 €)\t300\t0"
              "\n24/12/2026\tPayment: Cash\t0\t50");
    // The archive reads back with the ZIP unit as well.
    bool HasBody = false;
    // The raw body holds "Invoice 0007", so the placeholder was filled in the stored XML itself.
    for (const TZipEntry& Entry : ReadZipEntries(Written))
        HasBody = HasBody || (Entry.Name == "word/document.xml" &&
                              Entry.Bytes.find("Invoice 0007") != std::string::npos);
    EXPECT_TRUE(HasBody);

    // The detailed form fills the same file again. Its columns are date, description, quantity,
    // price, net, discount, tax, extra taxes, total and payment; the payment row leaves quantity,
    // price and discount empty.
    Email("DetailedInvoice = 'True'");
    Dialog->AdvGlowButton4Click();
    EXPECT_EQ(DocumentText(Written, "InvoiceText"),
              "\n23/12/2026\tRoom: 12\t3\t100\t300\t0\t39\t0\t339\t0"
              "\n24/12/2026\tPayment: Cash\t\t\t0\t\t0\t0\t0\t50");
}

TEST_F(TInvoiceDocumentsTest, ATemplateWithoutTheBookmarkIsFilledWithoutTheList) {
    // '&' and '<' in a filled value must still read back as well-formed XML.
    Sql("UPDATE GuestDetails SET LastName = 'Smith & <Sons>' WHERE GuestCode = 'G1'");
    UseTemplate(Paragraph("{FirstName} {LastName}") +
                "<w:p><w:r><w:t>{First</w:t></w:r><w:r><w:t>Name}/{firstname}</w:t></w:r></w:p>");
    Sql("UPDATE GuestReservations SET InvNo = '0007' WHERE ID = :id", {{"id", Stay}});
    OpenStay(Stay);
    Dialog->AdvGlowButton4Click();
    QString Error;
    EXPECT_EQ(DocumentText(S(Document("Invoice0007.docx")), QString(), &Error),
              QStringLiteral("John Smith & <Sons>¶John/John¶"));
    EXPECT_EQ(Error, "");
    EXPECT_EQ(Messages(), QStringList{});
}

TEST_F(TInvoiceDocumentsTest, ARefusedPrintIsToldAndChangesNothingElse) {
    UseTemplate(Paragraph("{InvNo}"));
    OpenStay(Stay);
    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrYes);
    // The print request is refused.
    Dialogs->AnswerPrintFile(false);
    Dialog->AdvGlowButton4Click();
    const QString Written = Document("Invoice0007.docx");
    // The refusal is reported, while the written document and the number given stay in place.
    EXPECT_EQ(Messages(), (QStringList{Question, "The invoice document " + Written +
                                                     " could not be printed."}));
    EXPECT_TRUE(QFile::exists(Written));
    EXPECT_EQ(Stored("InvNo"), "0007");
}

TEST_F(TInvoiceDocumentsTest, AMissingOrDamagedTemplateIsNamedAndNothingIsPrintedOrSent) {
    // An older document of the number stays as it was.
    ASSERT_TRUE(QDir().mkpath(InvoicesFolder()));
    const QString Older = Document("Invoice0007.docx");
    WriteTemplate(S(Older), Paragraph("older"));
    const std::string OlderBytes = ReadWholeFile(S(Older));
    // Begins with the ZIP local-file signature but holds nothing after it.
    WriteWholeFile(Dir.File("damaged.docx"), "PK\x03\x04 not really");
    for (const std::string& Template : {Dir.File("missing.docx"), Dir.File("damaged.docx")}) {
        Email("UseCustomInvoice = 'True', CustomInvoice = '" + Template + "'");
        OpenStay(Stay);
        // Print and Send alike are stopped before any number is given.
        const std::vector<std::function<void()>> Clicks = {
            [this] { Dialog->AdvGlowButton4Click(); }, [this] { Dialog->AdvGlowButton6Click(); }};
        for (const auto& Click : Clicks) {
            Dialogs->ClearRequests();
            Click();
            ASSERT_EQ(Messages().size(), 1) << Template;
            EXPECT_TRUE(Messages()[0].startsWith("The invoice template " + Q(Template) +
                                                 " cannot be read; nothing is printed or sent."))
                << Messages()[0].toStdString();
            EXPECT_TRUE(Requests(TDialogKind::PrintFile).empty());
            EXPECT_EQ(Stored("InvNo"), "") << "no number is given";
        }
    }
    // The earlier document with the same number is left byte for byte as it was.
    EXPECT_EQ(ReadWholeFile(S(Older)), OlderBytes);
}

TEST_F(TInvoiceDocumentsTest, ADocumentThatCannotBeWrittenIsToldAndNotPrinted) {
    UseTemplate(Paragraph("{InvNo}"));
    Sql("UPDATE GuestReservations SET InvNo = '0007' WHERE ID = :id", {{"id", Stay}});
    // A folder stands where the document would go.
    const QString Blocked = Document("Invoice0007.docx");
    // A folder with something inside it stands at the document's path, so the document cannot be
    // written there.
    ASSERT_TRUE(QDir().mkpath(Blocked + "/kept"));
    OpenStay(Stay);
    Dialogs->ClearRequests();
    Dialog->AdvGlowButton4Click();
    ASSERT_EQ(Messages().size(), 1);
    // The message starts with the ZIP error's class name, followed by the archive's own reason.
    EXPECT_TRUE(
        Messages()[0].startsWith("EZipArchiveError\nThe invoice document could not be "
                                 "written:\nThe archive " +
                                 Blocked + " cannot be written: "))
        << Messages()[0].toStdString();
    EXPECT_TRUE(Requests(TDialogKind::PrintFile).empty());
    EXPECT_TRUE(QDir(Blocked + "/kept").exists());
    // No temporary or partial file is left in the invoices folder.
    EXPECT_EQ(QDir(InvoicesFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"Invoice0007.docx"})
        << "nothing is left beside it";
}

TEST_F(TInvoiceDocumentsTest, PreviewSavesTheDocumentAndOpensIt) {
    UseTemplate(Paragraph("No {InvNo} total {RoomTotal}"));
    OpenStay(Stay);
    Dialogs->ClearRequests();
    // Preview writes the document and asks for it to be opened, without giving a number.
    Dialog->AdvGlowButton3Click();
    // Without a number the document is "Invoice.docx"; the boxes' total is written first.
    const QString Written = Document("Invoice.docx");
    ASSERT_EQ(Requests(TDialogKind::OpenDocument).size(), 1u);
    EXPECT_EQ(Requests(TDialogKind::OpenDocument)[0].Text, Written);
    // The empty number leaves a double space; 339 comes from the totals that RefreshMoney put on
    // the page.
    EXPECT_EQ(DocumentText(S(Written)), QStringLiteral("No  total 339¶"));
    EXPECT_EQ(Stored("InvNo"), "");
}

TEST_F(TInvoiceDocumentsTest, ANumberThatIsNotAllDigitsWritesNoDocument) {
    UseTemplate(Paragraph("{InvNo}"));
    // The number becomes part of the file name, and one that is not all digits is refused.
    Sql("UPDATE GuestReservations SET InvNo = '../7' WHERE ID = :id", {{"id", Stay}});
    OpenStay(Stay);
    Dialogs->ClearRequests();
    Dialog->AdvGlowButton3Click();
    EXPECT_EQ(Messages(), QStringList{"The invoice number ../7 is not a number; no document is "
                                      "written."});
    EXPECT_TRUE(Requests(TDialogKind::OpenDocument).empty());
    // The invoices folder either does not exist or holds no files.
    EXPECT_FALSE(QDir(InvoicesFolder()).exists() &&
                 !QDir(InvoicesFolder()).entryList(QDir::Files).isEmpty());
}

// ---- Send ----

TEST_F(TInvoiceDocumentsTest, SendOnAStayNeverSavedGivesNoNumber) {
    UseTemplate(Paragraph("{InvNo}"));
    // A new stay that has never been saved.
    OpenNew(Arrival, 3);
    Dialogs->ClearRequests();
    Dialog->AdvGlowButton6Click();
    EXPECT_EQ(Messages(), QStringList{"Please save the reservation first."});
    EXPECT_EQ(Field("InvNo"), "");
    // No stay in the database received 0007.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM GuestReservations WHERE InvNo = '0007'"), "0");
    EXPECT_FALSE(QFile::exists(Document("Invoice0007.docx")));
}

TEST_F(TInvoiceDocumentsTest, SendMakesTheDocumentThenMailsItAttached) {
    // A local SMTP server that offers login and records the conversation.
    TSmtpServer Server({.OfferLogin = true});
    const std::string Letter = Dir.File("invoice letter.txt");
    // A letter file whose placeholder is filled in for the mail's text.
    WriteWholeFile(Letter, "Your invoice, {FirstName}.");
    Sql("UPDATE GuestDetails SET Email = 'john.doe@example.org' WHERE GuestCode = 'G1'");
    // Letters on, a remembered password, no SSL, and the invoice letter set as the default.
    Email(
        "UseLetter = 'True', RememberPass = 'True', [Password] = 'secret', SSL = 'False', "
        "Email = 'desk@aurora.example', SMTP = '" +
        Server.Address() + "', DefaultInvoice = '" + Letter + "'");
    UseTemplate(Paragraph("Invoice {InvNo} for {LastName}"));
    OpenStay(Stay);
    Dialogs->ClearRequests();
    Dialogs->AnswerMessage(mrYes);

    Dialog->AdvGlowButton6Click();
    const TConversation Conversation = Server.Conversation();

    const QString Written = Document("Invoice0007.docx");
    EXPECT_EQ(DocumentText(S(Written)), QStringLiteral("Invoice 0007 for Doe¶"));
    EXPECT_EQ(Messages(), (QStringList{Question, "Email was sent successfully!"}));
    EXPECT_EQ(LetterForm->windowTitle(), "Invoice");
    EXPECT_EQ(Stored("InvNo"), "0007");
    EXPECT_TRUE(Log().isEmpty());
    // Two parts: the filled letter, then the document attached under its own name with exactly the
    // bytes written to disk.
    const std::vector<TMimePart> Parts = ParseParts(ParsePart(Conversation.Data));
    ASSERT_EQ(Parts.size(), 2u) << Conversation.Data;
    EXPECT_EQ(Parts[0].Decoded(), "Your invoice, John.");
    EXPECT_NE(Parts[1].Header("content-disposition").find("filename=\"Invoice0007.docx\""),
              std::string::npos);
    EXPECT_EQ(Parts[1].Decoded(), ReadWholeFile(S(Written)));
    EXPECT_TRUE(Requests(TDialogKind::PrintFile).empty());
}

TEST_F(TInvoiceDocumentsTest, SendWithLettersDisabledMakesTheDocumentAndSaysSo) {
    Email("UseLetter = 'False'");
    UseTemplate(Paragraph("{InvNo}"));
    Sql("UPDATE GuestReservations SET InvNo = '0007' WHERE ID = :id", {{"id", Stay}});
    OpenStay(Stay);
    Dialogs->ClearRequests();
    // The document is still written, but the mail is not sent and the message says why.
    Dialog->AdvGlowButton6Click();
    EXPECT_EQ(Messages(),
              QStringList{"Option disabled! Please go to Settings -> Letters to enable."});
    EXPECT_EQ(DocumentText(S(Document("Invoice0007.docx"))), QStringLiteral("0007¶"));
}

}  // namespace
