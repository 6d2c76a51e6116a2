// One money figure everywhere: a stay discounted 10 % under a levy of 1,50 a night, a group head
// that paid for its two member rooms, and a stay split into a second room show the same total,
// payments and balance on the reservation dialog's Invoice page, on their Arrivals and
// Departures rows, in the In House report and on the printed invoice (its PDF's text), and the
// same taxes on the invoice and in the Tax Collection report.

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

#include "app/backoffice/report_launch.h"
#include "app/backoffice/reports_manager.h"
#include "app/frontdesk/invoice_page_windows.h"
#include "app/frontdesk/tax_retrieval.h"
#include "app/shell/arrivals_departures.h"
#include "front_desk_commands_test_support.h"
#include "pdf_tools.h"
#include "platform/report/report.h"
#include "platform/ui/controls.h"
#include "platform/ui/progress_windows.h"

namespace {

// Total, payments and balance as a place shows them.
struct TFigures {
    QString Total, Paid, Balance;
    bool operator==(const TFigures&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TFigures& F) {
    return Out << F.Total.toStdString() << " / " << F.Paid.toStdString() << " / "
               << F.Balance.toStdString();
}

class TMoneyFiguresTest : public TFrontDeskCommandsTest {
protected:
    void SetUp() override {
        TFrontDeskCommandsTest::SetUp();
        // A fatal failure in the base SetUp only ends that function, so this return keeps the
        // steps below from running on a half-built fixture.
        if (HasFatalFailure()) return;
        ReportsManager.Create();
        ProgressForm.Create();
        QDir().mkpath(QStringLiteral("Reports"));
        // QFile::copy does not overwrite, so this also fails when a Reports/ReportINVOICE.fr3 is
        // already in the working folder.
        ASSERT_TRUE(QFile::copy(
            QString::fromStdString(TestSourceFolder()) + "/../app/reports/ReportINVOICE.fr3",
            QStringLiteral("Reports/ReportINVOICE.fr3")));
        // The UPDATE below needs a settings_Email row to change, so one is added when the table is
        // empty.
        if (Value("SELECT COUNT(*) FROM settings_Email") == "0")
            Sql("INSERT INTO settings_Email (SMTP) VALUES ('')");
        Sql("UPDATE settings_Email SET UseCustomInvoice = 'False', TemplateInvID = '1'");
        // Reopened so the dataset reads the settings just written; SKNQueryConfig and
        // SKNTaxProfile below are reopened for the same reason.
        Data->SKNEMAIL->Close();
        Data->SKNEMAIL->Open();
        // Prices that include the taxes; basic tax A 13 % and a levy of 1,50 a night.
        Sql("UPDATE Settings_General SET TaxIncl = 'True'");
        Data->SKNQueryConfig->Close();
        Data->SKNQueryConfig->Open();
        Sql("UPDATE Settings_TaxProfile SET FixedAEnable = 'True', FixedARate = '1,5', "
            "FixedA_perNight = 'True', FixedALabel = 'Stay tax'");
        Data->SKNTaxProfile->Close();
        Data->SKNTaxProfile->Open();
        Sql("UPDATE GuestReservations SET InvNo = NULL");
        AddGuest("G2", "Roe", "Jane");
        AddGuest("G3", "Poe", "Ed");
        WireArrivalsDepartures(*Main);
        // Save and Cancel on the dialog call its own save and cancel methods directly.
        Dialog->Hooks.Save = [this] { Dialog->SaveReservation(); };
        Dialog->Hooks.Cancel = [this] { Dialog->CancelReservationEdits(); };
    }
    // Frees the forms in the reverse order of SetUp and clears TaxBreakdown and DiscountFactor, so
    // the next test does not start with this test's tax or discount state.
    ~TMoneyFiguresTest() override {
        ProgressForm.Free();
        ReportsManager.Free();
        TaxBreakdown = {};
        DiscountFactor = 0;
    }

    int RoomID(const char* Room) {
        return std::stoi(Value("SELECT ID FROM Settings_Rooms WHERE RoomNo = :r", {{"r", Room}}));
    }
    // A stay in house from 11/12 to 14/12 at 60,00 a night, taxed A 13 %.
    int AddHouseStay(int Room, const char* RoomNo, const char* Guest = "G1",
                     const std::string& GroupID = "") {
        // Three nights from Arrival, so departure is Arrival + 3; an empty GroupID means a stay
        // without a group head.
        const int Stay = AddStay(Room, RoomNo, Arrival, 3,
                                 {{"CheckedIn", "True"},
                                  {"CheckedOut", "False"},
                                  {"Rate", "60,00"},
                                  {"RoomTax", "13"},
                                  {"RoomTaxCode", "A"},
                                  {"GroupID", GroupID},
                                  {"RoomDescription", RoomNo}});
        Sql("UPDATE GuestReservations SET GuestCode = :g WHERE ID = :id",
            {{"g", Guest}, {"id", Stay}});
        return Stay;
    }
    // The stay's room line built by the dialog, with Percent off (0 for none).
    void BuildRoomLine(int Stay, int Percent) {
        // Opens the stay and has CreateUpdateInv write its room line. A discount is written onto
        // the line and the line is rebuilt, so its amounts take the discount. On a failed save,
        // the collected messages are printed.
        ASSERT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        SetField("UpdInvoice", "True");
        ASSERT_TRUE(Dialog->CreateUpdateInv());
        if (Percent) {
            Sql("UPDATE RoomInvoice SET Discount = :d WHERE ReservationID = :id",
                {{"d", std::to_string(Percent)}, {"id", Stay}});
            ASSERT_TRUE(Dialog->CreateUpdateInv());
        }
        Dialog->ColorListBox1->SetItemIndex(0);
        const bool Saved = Dialog->SaveReservation();
        ASSERT_TRUE(Saved) << Messages().join("\n").toStdString();
    }
    // A line as the room-line builder writes it, for a room of Nights at 60,00 (taxes
    // included, 13 % and 1,50 a night) under the stay Stay.
    void AddRoomLine(int Stay, const char* Guest, const char* Room, const char* Description,
                     int Nights) {
        // For 3 nights: levy 4,50, net (180,00 - 4,50) / 1,13 ≈ 155,31, tax ≈ 20,19, and the line
        // total is 180,00.
        const double Levy = 1.5 * Nights;
        const double Net = (60.0 * Nights - Levy) / 1.13;
        // :tax fills both Basic_TaxA and Tax, and :levy fills both Fixed_TaxA and ExtraTaxes. The
        // line is dated on the departure day.
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, [Date], Description, Qty, "
            "Net_SumTotal, Basic_TaxA, Fixed_TaxA, Tax, ExtraTaxes, AllTotal, IsRoom, "
            "IsPayment, Cancelled) VALUES (:id, :g, :room, :d, :desc, :q, :net, :tax, :levy, "
            ":tax, :levy, :all, 'True', 'False', 'False')",
            {{"id", Stay},
             {"g", Guest},
             {"room", Room},
             {"d", TSQLValue::Date(Arrival + 3)},
             {"desc", Description},
             {"q", std::to_string(Nights)},
             {"net", TSQLValue::Float(Net)},
             {"tax", TSQLValue::Float(Net * 0.13)},
             {"levy", TSQLValue::Float(Levy)},
             {"all", TSQLValue::Float(60.0 * Nights)}});
    }
    // A cash payment line dated on arrival. Amount is bound as text.
    void Pay(int Stay, const char* Guest, const char* Amount) {
        Sql("INSERT INTO RoomInvoice (ReservationID, GuestCode, [Date], Description, Payment, "
            "PaymentType, IsPayment, IsRoom, Cancelled) VALUES (:id, :g, :d, 'Payment:  CASH', "
            ":p, 'Cash', 'True', 'False', 'False')",
            {{"id", Stay}, {"g", Guest}, {"d", TSQLValue::Date(Arrival)}, {"p", Amount}});
    }

    // The Invoice page; leaving it by Cancel stores the figures the lists print.
    std::pair<TFigures, QString> InvoicePage(int Stay) {
        // EXPECT rather than ASSERT, because this method returns a value.
        EXPECT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        // As the Invoice page shows the stay's lines.
        Dialog->CreateUpdateInv();
        // Edit4, Edit5 and Edit6 give total, payments and balance. Edit3 gives the taxes, which
        // are basic tax plus levy.
        const TFigures Shown{Dialog->Edit4->text(), Dialog->Edit5->text(), Dialog->Edit6->text()};
        const QString Taxes = Dialog->Edit3->text();
        // Leaving by Cancel stores the figures the Arrivals and Departures lists print, so
        // InvoicePage must run before ListRows for a stay.
        Dialog->BitBtn2Click();
        return {Shown, Taxes};
    }
    // Every row of the stay on the Arrivals or Departures page of Day: total and balance, the
    // payments being their difference.
    std::vector<TFigures> ListRows(int Stay, bool Arrivals, TDateTime Day) {
        // The date is set and the day-select handler is then called explicitly, as a user's pick
        // would call it, before the grid is read.
        Main->AdvOfficePager1->SetActivePageIndex(Arrivals ? pgArrivals : pgDepartures);
        TStringGrid& Grid =
            Arrivals ? *Main->AdvStringGridArrivals : *Main->AdvStringGridDepartures;
        if (Arrivals) {
            Main->PlannerDatePicker1->SetDate(Day);
            PlannerDatePicker1DaySelect(*Main);
        } else {
            Main->PlannerDatePicker2->SetDate(Day);
            PlannerDatePicker2DaySelect(*Main);
        }
        std::vector<TFigures> Rows;
        // Row 0 is skipped as the header. Column 12 holds the stay ID, column 9 the total and
        // column 10 the balance. Payments are total minus balance: 162,45 - 62,45 = 100,00.
        for (int Row = 1; Row < Grid.RowCount(); ++Row)
            if (Grid.Cell(12, Row) == QString::number(Stay)) {
                const double Paid = ReadMoney(Grid.Cell(9, Row)) - ReadMoney(Grid.Cell(10, Row));
                Rows.push_back(
                    {Grid.Cell(9, Row), Q(FormatFixed(Paid, 2, false)), Grid.Cell(10, Row)});
            }
        return Rows;
    }
    // A report template of its own whose one line per record is Row.
    static void WriteTemplate(const QString& Name, const QString& DataSet, const QString& Row) {
        // Written as Reports/Name.fr3 and truncated, so it replaces any earlier template. The
        // single memo named "row" sits in a masterdata band on DataSet, and Row is HTML-escaped
        // before it goes into the XML.
        QFile File(QStringLiteral("Reports/%1.fr3").arg(Name));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><report><page><masterdata "
                           "dataset=\"%1\" height=\"20\"><memo name=\"row\" left=\"0\" top=\"0\" "
                           "width=\"700\" height=\"20\">%2</memo></masterdata></page></report>")
                .arg(DataSet, Row.toHtmlEscaped())
                .toUtf8());
    }
    // Runs the named report command and collects the text of every prepared object named "row" on
    // every page. When the command or its Run is missing, the failed EXPECT is recorded and an
    // empty list is returned.
    QStringList ReportRows(const char* Command) {
        const TReportCommand* Found = FindReportCommand(QString::fromLatin1(Command));
        EXPECT_TRUE(Found && Found->Run);
        if (!Found || !Found->Run) return {};
        Found->Run();
        QStringList Rows;
        for (const TPreparedPage& Page : Data->frxMAIN->PreparedReport().Pages)
            for (const TPreparedObject& Object : Page.Objects)
                if (Object.Name() == "row") Rows << Object.Text;
        return Rows;
    }
    // The printed invoice's total, payments and balance, and its levy (Fixed A).
    std::pair<TFigures, QString> PrintedInvoice(int Stay) {
        // Printing is redirected to a PDF in the test folder, one file per stay. A Yes answer is
        // queued for the message shown while printing, before the print button is clicked.
        const QString Pdf =
            QString::fromStdString(Dir.File("invoice" + std::to_string(Stay) + ".pdf"));
        Dialogs->SetPrintToPdf(Pdf);
        EXPECT_EQ(Dialog->OpenReservation(nullptr, QString::number(Stay)),
                  TNewReservation::TOpenResult::Opened);
        Dialog->CreateUpdateInv();
        Dialogs->AnswerMessage(mrYes);
        Dialog->AdvGlowButton4Click();
        Dialog->BitBtn2Click();
        const QString Text = PdfText(Pdf);
        // Label is a regular expression, which is why the levy label escapes its parentheses. The
        // pattern takes an amount with comma decimals, an optional minus and dot thousands, so
        // "Balance due   1.062,45" gives "1.062,45". With no matching line it gives "missing",
        // which fails the comparison.
        auto Amount = [&Text](const QString& Label) {
            const QRegularExpression Line("^\\s*" + Label + "\\s+(-?[0-9.]*[0-9],[0-9][0-9])",
                                          QRegularExpression::MultilineOption);
            const QRegularExpressionMatch Match = Line.match(Text);
            return Match.hasMatch() ? Match.captured(1) : QStringLiteral("missing");
        };
        return {{Amount("Total"), Amount("Payments"), Amount("Balance due")},
                Amount("Stay tax \\(1,50 per night\\)")};
    }

    const TDateTime Arrival = Day(2026, 12, 11);
};

TEST_F(TMoneyFiguresTest, EveryPlaceShowsTheSameFigures) {
    const int Discounted = AddHouseStay(Room12, "12");
    BuildRoomLine(Discounted, 10);
    Pay(Discounted, "G1", "100");

    const int Head = AddHouseStay(Room20, "20");
    // The member stays point to the head through GroupID, and their room lines are written under
    // the head: 3 × 180,00 = 540,00, fully paid, balance 0,00.
    Sql("UPDATE GuestReservations SET IsGroup = 'True' WHERE ID = :id", {{"id", Head}});
    BuildRoomLine(Head, 0);
    AddHouseStay(RoomID("101"), "101", "G2", std::to_string(Head));
    AddHouseStay(RoomID("102"), "102", "G3", std::to_string(Head));
    AddRoomLine(Head, "G2", "101", "GROUP Room: 101", 3);
    AddRoomLine(Head, "G3", "102", "GROUP Room: 102", 3);
    Pay(Head, "G1", "540");

    // Moved from 103 to 104 after its first night.
    const int Split = AddHouseStay(RoomID("103"), "103");
    // From Arrival + 1 the stay is in room 104. Its lines of 1 and 2 nights total 180,00; with
    // 50,00 paid the balance is 130,00.
    Sql("UPDATE GuestReservations SET Splitted = 'True', SplittedFrom = :d, SplittedTo = :to "
        "WHERE ID = :id",
        {{"d", TSQLValue::Date(Arrival + 1)},
         {"to", std::to_string(RoomID("104"))},
         {"id", Split}});
    AddRoomLine(Split, "G1", "103", "Room: 103", 1);
    AddRoomLine(Split, "G1", "104", "Room: 104", 2);
    Pay(Split, "G1", "50");

    // The discount leaves the levy whole: (180,00 - 4,50) × 0,9 + 4,50 = 162,45. The taxes are
    // 157,95 / 1,13 × 0,13 ≈ 18,17, plus 4,50 levy, giving 22,67.
    const struct {
        const char* Name;
        int Stay;
        TFigures Figures;
        const char* Taxes;  // basic and other taxes, as the Invoice page shows them
        const char* Levy;   // the fixed tax A
    } Cases[] = {
        {"discounted", Discounted, {"162,45", "100,00", "62,45"}, "22,67", "4,50"},
        {"group head", Head, {"540,00", "540,00", "0,00"}, "74,07", "13,50"},
        {"split", Split, {"180,00", "50,00", "130,00"}, "24,69", "4,50"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto [Page, Taxes] = InvoicePage(Case.Stay);
        EXPECT_EQ(Page, Case.Figures) << "Invoice page";
        EXPECT_EQ(Taxes, Case.Taxes);
        // Each stay is expected on its arrival row and its departure row. The split stay is also
        // looked up on both lists of Arrival + 1, which makes four rows in all.
        std::vector<TFigures> Rows = ListRows(Case.Stay, true, Arrival);
        for (const TFigures& Row : ListRows(Case.Stay, false, Arrival + 3)) Rows.push_back(Row);
        if (Case.Stay == Split) {
            for (const TFigures& Row : ListRows(Case.Stay, true, Arrival + 1)) Rows.push_back(Row);
            for (const TFigures& Row : ListRows(Case.Stay, false, Arrival + 1)) Rows.push_back(Row);
        }
        EXPECT_EQ(Rows.size(), Case.Stay == Split ? 4u : 2u);
        for (const TFigures& Row : Rows) EXPECT_EQ(Row, Case.Figures) << "list row";
    }

    // The In House command prints through this MainArrivals template, one
    // "room|total|payments|balance" line per record.
    WriteTemplate("MainArrivals", "ReportArrivalsDepartures",
                  "[ReportArrivalsDepartures.RoomNumber]|[ReportArrivalsDepartures.RoomTotal "
                  "#n2]|[ReportArrivalsDepartures.Payments #n2]|[ReportArrivalsDepartures.Balance "
                  "#n2]");
    const QStringList InHouse = ReportRows("ReportInHouse");
    for (const auto& Case : Cases) {
        // The split stay is looked for under its first room, 103.
        const QString Room = Case.Stay == Discounted ? "12" : Case.Stay == Head ? "20" : "103";
        EXPECT_TRUE(InHouse.contains(Room + "|" + Case.Figures.Total + "|" + Case.Figures.Paid +
                                     "|" + Case.Figures.Balance))
            << Case.Name << ": " << InHouse.join("\n").toStdString();
    }

    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto [Printed, Levy] = PrintedInvoice(Case.Stay);
        EXPECT_EQ(Printed, Case.Figures) << "printed invoice";
        EXPECT_EQ(Levy, Case.Levy);
    }

    // Left, the stays' taxes are collected: per stay, the sums of its lines.
    Sql("UPDATE GuestReservations SET CheckedOut = 'True'");
    // The report period runs from the arrival day to the departure day.
    ReportsManager->PlannerDatePicker6->SetDate(Arrival);
    ReportsManager->PlannerDatePicker7->SetDate(Arrival + 3);
    WriteTemplate("EstimatedTax", "SKNQuery4",
                  "[SKNQuery4.ReservationID]|[SKNQuery4.Tax]|[SKNQuery4.ExtraTaxes]|"
                  "[SKNQuery4.Fixed_TaxA]");
    const QStringList Collected = ReportRows("ReportCollectedTax");
    for (const auto& Case : Cases) {
        double Taxes = 0;
        double Levy = 0;
        for (const QString& Row : Collected) {
            const QStringList Parts = Row.split('|');
            // Rows of other stays and rows without four parts are skipped. Tax plus ExtraTaxes is
            // summed over the stay's lines and compared with the Invoice page taxes; Fixed_TaxA is
            // summed and compared with the levy.
            if (Parts.size() != 4 || Parts[0] != QString::number(Case.Stay)) continue;
            Taxes += ReadMoney(Parts[1]) + ReadMoney(Parts[2]);
            Levy += ReadMoney(Parts[3]);
        }
        // Rounded to currency before formatting, so the summed amounts compare as two-decimal
        // text.
        EXPECT_EQ(Q(FormatFixed(RoundToCurrency(Taxes), 2, false)), Case.Taxes) << Case.Name;
        EXPECT_EQ(Q(FormatFixed(RoundToCurrency(Levy), 2, false)), Case.Levy) << Case.Name;
    }
}

}  // namespace
