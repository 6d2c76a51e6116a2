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
#include <QTest>
#include <cstdlib>
#include <tuple>

#include "platform/report/report_engine.h"
#include "platform/report/report_model.h"
#include "platform/ui/db_controls.h"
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

// The Guests Blacklist prints exactly the guests of the Customers page marked "True", in the
// page's order (here by last name, backwards, as a click on its header sorts it): the band's row
// condition narrows the page's query while the report walks it, and the query stands after it
// as it stood. Walked whole, the report prints the same rows.
TEST_F(TReportTemplatesLaunchTest,
       TheGuestsBlacklistShowsExactlyTheBlacklistedGuestsInThePagesOrder) {
    for (const auto& [Code, Last, Black] :
         {std::tuple{"000010", "Zorba", "True"}, std::tuple{"000011", "Alpha", "False"},
          std::tuple{"000012", "Alpha", "True"}, std::tuple{"000013", "Alpha", "true"},
          std::tuple{"000014", "Mid", ""}, std::tuple{"000015", "Beta", "True "},
          std::tuple{"000016", "Alpha", "True"}})
        Sql("INSERT INTO GuestDetails (GuestCode, FirstName, LastName, Blacklist) VALUES "
            "(:code, 'Guest', :last, :black)",
            {{"code", Code}, {"last", Last}, {"black", Black}});
    Main->AdvOfficePager1->SetActivePageIndex(pgCustomers);
    TDBGrid* Grid = Main->DBAdvGridCustomers;
    const int LastName = 4;
    ASSERT_EQ(Grid->Cell(LastName, 0), "Last Name");
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Grid->CellRect(LastName, 0).center());
    Main->AdvOfficePager1->SetActivePageIndex(pgReports);
    TSKNQuery& Customers = *Data->SKNQueryCustomers;
    const auto Code = [&Customers] { return Q(Customers.FieldByName("GuestCode")->AsString()); };
    QStringList Listed, Names;
    for (Customers.First(); !Customers.Eof(); Customers.Next()) {
        Names << Q(Customers.FieldByName("LastName")->AsString());
        if (Customers.FieldByName("Blacklist")->AsString() == "True") Listed << Code();
    }
    ASSERT_EQ(Names.first(), "Zorba");
    EXPECT_EQ(QSet<QString>(Listed.begin(), Listed.end()),
              (QSet<QString>{"000003", "000010", "000012", "000016"}));
    Customers.First();
    Customers.MoveBy(3);
    const QString Standing = Code();
    const int Count = Customers.RecordCount();
    for (const bool Narrowed : {true, false}) {
        SCOPED_TRACE(Narrowed ? "narrowed" : "walked whole");
        const bool Before = SetReportWalksNarrowedByFilters(Narrowed);
        const long long Walks = ReportWalksNarrowedByFilters();
        Run("ReportBlackList");
        SetReportWalksNarrowedByFilters(Before);
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join("\n").toStdString();
        EXPECT_EQ(ReportWalksNarrowedByFilters() - Walks, Narrowed ? 1 : 0);
        const QStringList Printed =
            PreparedTexts().filter(QRegularExpression(QStringLiteral("^\\d{6}$")));
        EXPECT_EQ(Printed, Listed);
        EXPECT_TRUE(PreparedTexts().contains(QStringLiteral("Total: 4 guests")));
        EXPECT_FALSE(Customers.Filtered());
        EXPECT_EQ(Customers.RecordCount(), Count);
        EXPECT_EQ(Code(), Standing);
    }
}
