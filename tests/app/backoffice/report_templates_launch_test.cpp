// The program's own 54 templates (the run folder's Reports/) launched through their commands
// over the fixture: each one loads, prepares with no message and is written as a PDF file under
// the build folder for review; no report prints a card number or a password, and a long note
// prints whole across a page break.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <cstdlib>

#include "platform/report/report_model.h"
#include "tests/app/backoffice/report_test_support.h"

namespace {

const QString RunReports = QStringLiteral(QUORVANE_RUN_FOLDER "/Reports");

// Where the PDF files go: the build's test folder when the tests run under CTest.
QString PdfFolder(const QString& Fallback) {
    const char* Build = std::getenv("QUORVANE_TEST_BINARY_DIR");
    const QString Folder =
        Build && *Build ? QString::fromLocal8Bit(Build) + "/report_pdfs" : Fallback + "/pdfs";
    QDir().mkpath(Folder);
    return Folder;
}

class TReportTemplatesLaunchTest : public TReportTest {
protected:
    void SetUp() override {
        TReportTest::SetUp();
        const QStringList Files = QDir(RunReports).entryList({"*.fr3"}, QDir::Files);
        ASSERT_EQ(Files.size(), 54) << RunReports.toStdString();
        for (const QString& File : Files)
            ASSERT_TRUE(QFile::copy(RunReports + "/" + File, "Reports/" + File));
    }

    // Launches Command, or runs Action, and checks the template it prepared.
    void Prepares(const char* Template, const std::function<void()>& Action) {
        SCOPED_TRACE(Template);
        Dialogs->ClearRequests();
        Action();
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
        EXPECT_EQ(LoadedTemplate(), QString::fromLatin1(Template));
        ASSERT_GT(Data->frxMAIN->PreparedPageCount(), 0);
        const QString Pdf = PdfFolder(Root) + "/" + Template + ".pdf";
        QFile::remove(Pdf);
        Data->frxMAIN->ExportToPdf(Pdf);
        QFile Written(Pdf);
        ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(Written.read(5) == "%PDF-");
        const QString Text = PreparedTexts().join("\n");
        for (const char* Secret :
             {FixtureCardNumber, "4111 1111 1111 1111", "12/29", "AdminPass42", "SecretPass99"})
            EXPECT_FALSE(Text.contains(QString::fromLatin1(Secret))) << Secret;
        Done << QString::fromLatin1(Template);
    }
    void Command(const char* Template, const char* Name) {
        Prepares(Template, [this, Name] { Run(Name); });
    }

    QSet<QString> Done;
};

TEST_F(TReportTemplatesLaunchTest, EveryTemplatePreparesThroughItsLauncherAndIsWrittenAsPdf) {
    // Reservation lists and "Reservation By".
    Command("MainArrivals", "ReportArrivals");
    EXPECT_TRUE(PreparedTexts().join(" ").contains("Alpha"));
    Command("ReportArrivalDepartures", "ReportArrivalDepartures");
    Command("POLICEREPORT", "ReportPolice");
    Command("BlockedRooms", "ReportBlockedRooms");
    Command("ReservationMade", "ReportReservationMade");
    Command("OutstandingPayment", "ReportOutstandingPayments");
    Command("GuestTrialBalance", "ReportGuestTrialBalance");
    Command("ByTravelAgent", "ReservationByTravelAgent");
    Command("ByPackage", "ReservationByPackage");
    Command("ByCompany", "ReservationByCompany");
    Command("ByCountry", "ReservationByCountry");
    Command("ByGuarantee", "ReservationByGuarantee");
    Command("BySource", "ReservationBySource");
    // Financial and income.
    Command("EstimatedIncome", "ReportEstimatedIncome");
    Command("EstimatedTax", "ReportCollectedTax");
    Command("TravelAgentCommision", "CommisionTravelAgent");
    Command("CardsCommision", "CommisionPaymentType");
    Command("IncomeBySource", "IncomeBySource");
    Command("IncomeByCancellation", "IncomeByCancellation");
    Command("IncomeByCountry", "IncomeByCountry");
    Command("IncomeByGuarantee", "IncomeByGuarantee");
    Command("IncomeByPackage", "IncomeByPackage");
    Command("IncomeByPaymentDate", "IncomeByPaymentDate");
    Command("IncomeByPaymentType", "IncomeByPaymentType");
    Command("IncomeByRooms", "IncomeByRooms");
    Command("IncomeByTravelAgents", "IncomeByTravelAgents");
    Command("IncomeByUser", "IncomeByUser");
    // Day reports, on the fixture's busiest day.
    for (const auto& [Template, Name] : {std::pair{"HouseKeeping", "ReportHouseKeeping"},
                                         std::pair{"DailySummary", "ReportDailySummary"},
                                         std::pair{"DailyActivity", "ReportDailyActivity"}})
        Prepares(Template, [this, Name = Name] {
            Run(Name);
            Reports->PlannerDatePicker3->SetDate(EncodeDate(2026, 6, 5));
            Reports->PlannerDatePicker3DaySelect();
        });
    // Occupancy and statistics.
    Command("ReportAvailableRooms", "ReportAvailableRooms");
    Command("SoldOutRooms", "ReportSoldOutRooms");
    Command("XeniosZeus", "ReservationByXeniosZeus");
    Command("DailyOccupancy", "ReportDailyOccupancy");
    Command("MonthlyOccupancy", "ReportMonthlyOccupancy");
    Command("ReportMonthlyComparison", "ReportMonthlyComparison");
    Command("ReportYealyComparison", "ReportYearlyComparison");
    Command("ReportTOPCountry", "ReportTopCountry");
    Command("ReportTOPSource", "ReportTopSource");
    // Lists.
    Command("BlackList", "ReportBlackList");
    Command("ReportRooms", "ReportRooms");
    Command("ReportPackages", "ReportPackages");
    Command("ReportCustomers", "ReportCustomers");
    Prepares("ReportCustomersDetailed", [this] { Reports->AdvGlowButton6->click(); });
    Command("ReportTravelAgents", "ReportTravelAgents");
    Command("ReportPaymentTypes", "ReportPaymentTypes");
    Command("ReportGuarantee", "ReportGuarantee");
    Command("ReportHouseKeeeping", "ReportHouseKeepingTypes");
    Command("ReportUsers", "ReportUsers");
    EXPECT_TRUE(PreparedTexts().join(" ").contains("maria"));
    Command("ReportRoomExtras", "ReportRoomExtras");
    Command("ReportRoomTypes", "ReportRoomTypes");
    Command("ReportDailyRate", "ReportDailyRoomRates");
    // The invoices, as the invoice documents prepare them: the stay's lines.
    for (const char* Template : {"ReportINVOICE", "ReportINVOICEDetail"})
        Prepares(Template, [this, Template] {
            OpenSQL(*Data->SKNInvoice, "select * from RoomInvoice where ReservationID = :id",
                    {{"id", 1}});
            ASSERT_TRUE(Data->frxMAIN->LoadFromFile(
                QStringLiteral("Reports/%1.fr3").arg(QString::fromLatin1(Template)), false));
            Data->frxMAIN->PrepareReport();
        });
    EXPECT_EQ(Done.size(), 54);
}

TEST_F(TReportTemplatesLaunchTest, ALongNoteInTheArrivalsPrintsWholeAcrossAPageBreak) {
    // Enough short rows to fill the first sheet, then the stay with the long note.
    for (int Row = 1; Row <= 34; ++Row)
        Stay({"000002", qPrintable(QStringLiteral("A%1").arg(Row, 2, 10, QLatin1Char('0'))),
              "02/06/2026", "03/06/2026", 1, 1, 0, "50,00"});
    QString Note;
    for (int Sentence = 1; Sentence <= 11; ++Sentence)
        Note += QStringLiteral("Sentence %1 of the long note. ").arg(Sentence);
    Note = Note.trimmed();
    ASSERT_LE(Note.size(), 500);
    Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, ArrivalDate, DepartureDate, "
        "NoNights, Blocked, Cancelled, BookingNotes) VALUES ('000001', 'B01', '02/06/2026', "
        "'03/06/2026', 1, 'False', 'False', :note)",
        {{"note", Note}});
    Run("ReportArrivals");
    const TPreparedReport& Prepared = Data->frxMAIN->PreparedReport();
    ASSERT_GE(Prepared.Pages.size(), 2u);
    // The note's drawn lines, from every page, in order.
    QStringList Lines;
    std::vector<size_t> PagesOfNote;
    for (size_t PageNo = 0; PageNo < Prepared.Pages.size(); ++PageNo) {
        const TPreparedPage& Page = Prepared.Pages[PageNo];
        const TPageTextLayout& Layout = Page.TextLayout();
        for (size_t i = 0; i < Page.Objects.size(); ++i) {
            if (!Page.Objects[i].Text.startsWith("Sentence")) continue;
            PagesOfNote.push_back(PageNo);
            for (const TMemoTextLine& Line : Layout.Lines[i]) Lines << Line.Text.trimmed();
        }
    }
    ASSERT_FALSE(PagesOfNote.empty());
    EXPECT_GE(PagesOfNote.front(), 1u);  // the row did not fit the first sheet
    EXPECT_EQ(Lines.join(" ").simplified(), Note);
}

}  // namespace
