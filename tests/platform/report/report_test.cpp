// The report object over datasets kept in memory: grouped lists with sums and page numbers,
// nested groups and two master bands, empty datasets, memos set by name, missing and damaged
// templates, errors that name their field, row events and progress events.

#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>

#include "error_text.h"
#include "gui_test_support.h"
#include "platform/os/os_env.h"
#include "platform/report/report_engine.h"
#include "platform/ui/progress_windows.h"
#include "report_test_support.h"
#include "temp_dir.h"

namespace {

// Greece 39 + 300 + 0,5, Italy 1.234,50 + (empty), Sweden 25 x 10: three pages of CountryList.
std::vector<TGuestRow> CountryRows() {
    // Fields run FirstName, LastName, Country, City, Amount. Amount is text with a decimal comma
    // and a dot between thousands. Epsilon's empty amount adds nothing to the sums, but the row
    // still counts as a guest.
    std::vector<TGuestRow> Rows = {{"A", "Alpha", "Greece", "", "39"},
                                   {"B", "Beta", "Greece", "", "300"},
                                   {"C", "Gamma", "Greece", "", "0,5"},
                                   {"D", "Delta", "Italy", "", "1.234,50"},
                                   {"E", "Epsilon", "Italy", "", ""}};
    // Swede01 to Swede25, padded to two digits by arg's field width and fill character, each worth
    // 10. Sweden totals 250,00, and the whole list 339,50 + 1.234,50 + 250,00 = 1.824,00.
    for (int I = 1; I <= 25; ++I)
        Rows.push_back({"S", QStringLiteral("Swede%1").arg(I, 2, 10, QChar('0')).toStdString(),
                        "Sweden", "", "10"});
    return Rows;
}

// Holds the CountryList report over an in-memory Guests dataset, with Rows defaulting to
// CountryRows. Members are destroyed in reverse order: Report first, Guests next, Owner last.
struct TCountryReport {
    TComponent Owner{nullptr};
    TVectorDataSet* Data;
    TReportDataSet Guests{"Guests"};
    TReport Report{"frxMAIN"};

    explicit TCountryReport(const std::vector<TGuestRow>& Rows = CountryRows()) {
        Data = MakeGuests(Owner, Rows);
        Guests.SetDataSet(Data);
        Report.AddDataSet(&Guests);
        EXPECT_TRUE(Report.LoadFromFile(TestTemplate("CountryList.fr3")));
    }
};

// Returns the message of the EReportError that PrepareReport raises, read through MessageOf, for
// tests that check a failure's wording.
std::string PrepareError(TReport& Report) {
    return MessageOf<EReportError>([&] { Report.PrepareReport(); });
}

TEST(Report, AGroupedListPrintsHeadersRowsSumsWithADecimalCommaAndPageNumbers) {
    TCountryReport Fixture;
    Fixture.Report.PrepareReport();
    const TPreparedReport& Prepared = Fixture.Report.PreparedReport();
    ASSERT_EQ(Fixture.Report.PreparedPageCount(), 3);
    EXPECT_EQ(Prepared.Name, "Guests by Country");
    const QStringList First = Prepared.Pages[0].Texts();
    // Page 1 holds Greece, Italy and Swede01 to Swede04. Its page total is 339,50 + 1.234,50 + 4 ×
    // 10 = 1.614,00.
    EXPECT_TRUE(InOrder(First, {"Guests",
                                "Guest",
                                "Amount",
                                "Country: Greece",
                                "Alpha",
                                "39,00",
                                "Beta",
                                "300,00",
                                "Gamma",
                                "0,50",
                                "Total Greece",
                                "339,50",
                                "Country: Italy",
                                "Delta",
                                "1.234,50",
                                "Epsilon",
                                "",
                                "Total Italy",
                                "1.234,50",
                                "Country: Sweden",
                                "Swede04",
                                "Page 1 of 3",
                                "Page total 1.614,00"}))
        << First.join('|').toStdString();
    EXPECT_FALSE(First.contains("Swede05"));
    const QStringList Second = Prepared.Pages[1].Texts();
    // Page 2 opens with the repeated column heads, then Swede05. It holds Swede05 to Swede20, 16 ×
    // 10 = 160,00.
    EXPECT_EQ(Second.mid(0, 4), QStringList({"Guest", "Amount", "Swede05", "10,00"}));
    EXPECT_TRUE(Second.contains("Page 2 of 3"));
    EXPECT_TRUE(Second.contains("Page total 160,00"));
    EXPECT_FALSE(Second.contains("Guests")) << "the title belongs to the first page";
    const QStringList Third = Prepared.Pages[2].Texts();
    // Page 3 holds the last five Swedes (50,00), then the group total, the summary counting all 30
    // rows including Epsilon, and the footer.
    EXPECT_TRUE(InOrder(Third, {"Swede25", "Total Sweden", "250,00", "Report total (30 guests)",
                                "1.824,00", "Page 3 of 3", "Page total 50,00"}))
        << Third.join('|').toStdString();
    // The page footer sits at the bottom of each page, the rows end above it.
    for (const TPreparedPage& Page : Prepared.Pages)
        for (const TPreparedObject& Object : Page.Objects) {
            // Both footer texts begin with Page: the page number and the page total. They must sit
            // at 360, and every other object must end by 360, with 1e-9 allowing for rounding in
            // the bounds.
            if (Object.Text.startsWith("Page "))
                EXPECT_DOUBLE_EQ(Object.Bounds.top(), 400 - 20 - 20);
            else
                EXPECT_LE(Object.Bounds.bottom(), 360 + 1e-9) << Object.Text.toStdString();
        }
}

// The amount texts a prepared report prints in the rows of CountryList, and what its totals
// print: every group footer, the summary and every page total must be the sum of the
// amounts printed above them.
TEST(Report, TotalsAreTheSumsOfThePrintedAmounts) {
    // One case is one country's list of amounts: the amounts as stored, the texts the rows must
    // print, and the total every footer must print.
    struct TCase {
        std::vector<const char*> Amounts;  // one country
        QStringList Rows;
        QString Total;
    };
    // In several cases, summing the stored amounts would give another total than summing the
    // printed ones. 1,005 + 1,005 = 2,01, but the rows print 1,01 twice and the totals 2,02.
    // -0,125 twice prints -0,13 and totals -0,26. 4,35 + 0,015 + 1.000,10 = 1.004,465, but it
    // prints 1.004,47. Halves round away from zero, and 2,675 must give 2,68.
    const std::vector<TCase> Cases = {
        {{"2,675"}, {"2,68"}, "2,68"},
        {{"0,20", "1,005"}, {"0,20", "1,01"}, "1,21"},
        {{"1,005", "1,005"}, {"1,01", "1,01"}, "2,02"},
        {{"0,30", "2,675"}, {"0,30", "2,68"}, "2,98"},
        {{"-0,125", "-0,125"}, {"-0,13", "-0,13"}, "-0,26"},
        {{"4,35", "0,015", "1.000,10"}, {"4,35", "0,02", "1.000,10"}, "1.004,47"},
    };
    for (const TCase& Case : Cases) {
        std::vector<TGuestRow> Rows;
        for (const char* Amount : Case.Amounts) Rows.push_back({"", "Guest", "Greece", "", Amount});
        // Every guest is in Greece, so the one group, the summary and the single page all add the
        // same amounts and print Case.Total.
        TCountryReport Fixture(Rows);
        Fixture.Report.PrepareReport();
        ASSERT_EQ(Fixture.Report.PreparedPageCount(), 1);
        QStringList Wanted = {"Country: Greece"};
        // Each row prints the name Guest, then its amount.
        for (const QString& Row : Case.Rows) Wanted << "Guest" << Row;
        Wanted << "Total Greece" << Case.Total
               << "Report total (" + QString::number(Case.Rows.size()) + " guests)" << Case.Total
               << "Page total " + Case.Total;
        const QStringList Texts = AllTexts(Fixture.Report.PreparedReport());
        EXPECT_TRUE(InOrder(Texts, Wanted)) << Texts.join('|').toStdString();
    }
}

TEST(Report, ARowConditionComparesDatesAsDates) {
    TTempDir Dir;
    // The filter's &lt; is the XML escape for <, so the condition keeps rows whose arrival date
    // comes before the one quoted.
    WriteWholeFile(Dir.File("EarlyArrivals.fr3"), R"(<report>
  <page paper="A4">
    <masterdata dataset="Guests" height="20" filter="Guests.ArrivalDate &lt; '01/06/2028'">
      <memo left="0" top="0" width="300" height="20">[Guests.LastName]</memo>
    </masterdata>
  </page>
</report>)");
    TComponent Owner(nullptr);
    // The sixth field is the arrival date, day first. Compared as text, no row would pass, since
    // each string equals or sorts after the filter's. Compared as dates, the first and third come
    // before it, the second equals it and the fourth is later.
    TReportDataSet Guests("Guests", MakeGuests(Owner, {{"", "May", "", "", "", "15/05/2028"},
                                                       {"", "June", "", "", "", "01/06/2028"},
                                                       {"", "December", "", "", "", "31/12/2027"},
                                                       {"", "July", "", "", "", "02/07/2028"}}));
    TReport Report("frxMAIN");
    Report.AddDataSet(&Guests);
    ASSERT_TRUE(Report.LoadFromFile(QString::fromStdString(Dir.File("EarlyArrivals.fr3"))));
    Report.PrepareReport();
    ASSERT_EQ(Report.PreparedPageCount(), 1);
    EXPECT_EQ(Report.PreparedReport().Pages[0].Texts().join('|').toStdString(), "May|December");
}

// A template whose row fills its sheet, repeated on Pages design pages: every record of the
// dataset makes Pages sheets.
std::string SheetPerRowTemplate(int Pages) {
    // Each design page is 200 by 100 with no margins, and its master band is 100 high, so one
    // record fills one sheet. Every design page runs over all records, giving Pages × records
    // sheets.
    std::string Text = "<report>\n";
    for (int Page = 0; Page < Pages; ++Page)
        Text += R"(<page width="200" height="100" left="0" top="0" right="0" bottom="0">
  <masterdata dataset="Guests" height="100"><memo width="100" height="20">[Guests.LastName]</memo></masterdata>
</page>
)";
    return Text + "</report>\n";
}

TEST(Report, PreparingStopsWithAClearErrorBeyondThePageCap) {
    struct TCase {
        int DesignPages;
        int Rows;
        bool Fits;
    };
    // The first case lands exactly on MaxPreparedPages and must prepare. One row more goes over
    // the cap by one page. The last case has 60 design pages over 200 rows, 12000 sheets, and is
    // expected not to fit.
    const TCase Cases[] = {
        {1, MaxPreparedPages, true}, {1, MaxPreparedPages + 1, false}, {60, 200, false}};
    for (const TCase& Case : Cases) {
        TTempDir Dir;
        WriteWholeFile(Dir.File("Sheets.fr3"), SheetPerRowTemplate(Case.DesignPages));
        TComponent Owner(nullptr);
        TReportDataSet Guests(
            "Guests",
            MakeGuests(Owner, std::vector<TGuestRow>(size_t(Case.Rows), TGuestRow{"", "Guest"})));
        TReport Report("frxMAIN");
        Report.AddDataSet(&Guests);
        ASSERT_TRUE(Report.LoadFromFile(QString::fromStdString(Dir.File("Sheets.fr3"))));
        if (Case.Fits) {
            Report.PrepareReport();
            // With one design page, pages equal rows.
            EXPECT_EQ(Report.PreparedPageCount(), Case.DesignPages * Case.Rows);
            continue;
        }
        const std::string Error = PrepareError(Report);
        // rfind from position 0 checks that the message starts with the template's file name.
        EXPECT_EQ(Error.rfind("Report \"Sheets.fr3\"", 0), 0u) << Error;
        EXPECT_NE(Error.find("more than " + std::to_string(MaxPreparedPages) + " pages"),
                  std::string::npos)
            << Error;
        // A failed preparing keeps none of the pages made before the cap was reached.
        EXPECT_EQ(Report.PreparedPageCount(), 0);
    }
}

// A report of Rows sheets, one guest on each, with the shared progress window shown while it
// works and named as the window that cancels it.
struct TPagedReport {
    TTempDir Dir;
    TComponent Owner{nullptr};
    TVectorDataSet* Data;
    TReportDataSet Guests{"Guests"};
    TReport Report{"frxMAIN"};
    // ProgressForm.Create() hands back the shared form, kept here by reference. The destructor
    // frees it with ProgressForm.Free(), so each fixture's form lasts only as long as the fixture.
    TProgressForm& Progress = ProgressForm.Create();
    std::vector<std::string> Events;

    explicit TPagedReport(int Rows) {
        WriteWholeFile(Dir.File("Sheets.fr3"), SheetPerRowTemplate(1));
        std::vector<TGuestRow> Guests_;
        for (int Row = 1; Row <= Rows; ++Row)
            Guests_.push_back({"", "Guest" + std::to_string(Row)});
        Data = MakeGuests(Owner, Guests_);
        Guests.SetDataSet(Data);
        Report.AddDataSet(&Guests);
        EXPECT_TRUE(Report.LoadFromFile(QString::fromStdString(Dir.File("Sheets.fr3"))));
        // The form becomes the window whose Esc key or close request cancels the running work, as
        // the tests below show.
        Report.SetCancelWindow(&Progress);
        Report.OnProgressStart = [this](TReport&) {
            Events.push_back("start");
            Progress.SetCaption("Generating Report...");
            Progress.Show();
        };
        Report.OnProgressStop = [this](TReport&) {
            Events.push_back("stop");
            Progress.hide();
        };
    }
    ~TPagedReport() { ProgressForm.Free(); }
    QString File(const char* Name) const { return QString::fromStdString(Dir.File(Name)); }
    // The message of the cancel that Work ends with; empty when it ends otherwise.
    template <class TWork>
    std::string CancelMessage(TWork&& Work) {
        // Returns the cancel's message. Any other exception passes through to the test.
        try {
            Work();
        } catch (const EReportCancelled& E) {
            return E.Message();
        }
        return {};
    }
};

TEST(Report, EscOnTheProgressWindowCancelsPreparingBeforeTheNextPage) {
    TPagedReport Paged(20);
    Paged.Data->First();
    // The dataset is left on Guest4 before preparing, and the report must put it back there
    // afterwards.
    Paged.Data->MoveBy(3);
    // The user presses Esc while the sixth guest is being reached, after five pages.
    Paged.Guests.OnNext = [&](TReportDataSet& Sender) {
        if (Sender.FindField("LastName")->AsString() == "Guest6")
            QCoreApplication::postEvent(
                &Paged.Progress, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier,
                                               QStringLiteral("\x1b")));
    };
    // Five sheets, Guest1 to Guest5, were made when the cancel took effect. Preparing's message
    // names the template file.
    EXPECT_EQ(Paged.CancelMessage([&] { Paged.Report.PrepareReport(); }),
              "Report \"Sheets.fr3\": preparing was cancelled after 5 pages");
    // A cancel keeps no pages, closes the start and stop bracket, hides the form, ends the work
    // and restores the dataset's record and controls.
    EXPECT_EQ(Paged.Report.PreparedPageCount(), 0);
    EXPECT_EQ(Paged.Events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_FALSE(Paged.Progress.isVisible());
    EXPECT_EQ(Paged.Report.Work(), TReportWork::rwNone);
    EXPECT_EQ(Paged.Data->FieldByName("LastName")->AsString(), "Guest4");
    EXPECT_FALSE(Paged.Data->ControlsDisabled());
    // The next run goes to the end.
    Paged.Guests.OnNext = nullptr;
    Paged.Report.PrepareReport();
    EXPECT_EQ(Paged.Report.PreparedPageCount(), 20);
    // While the report is idle the window closes as any other.
    Paged.Progress.Show();
    EXPECT_TRUE(Paged.Progress.Close());
}

TEST(Report, ClosingTheProgressWindowCancelsPdfWritingAndPrintingAndKeepsTheOldFile) {
    TPagedReport Paged(20);
    Paged.Report.PrepareReport();
    ASSERT_EQ(Paged.Report.PreparedPageCount(), 20);
    const QString Pdf = Paged.File("Guests.pdf");
    // A previous export whose text must survive a cancelled one byte for byte.
    WriteWholeFile(Pdf.toStdString(), "the last export");
    // The window's close button, pressed when a quarter of the pages are done.
    std::vector<int> Bars;
    Paged.Report.OnProgress = [&](TReport&, int Percent) {
        Bars.push_back(Percent);
        // Twenty pages make each page worth 5 percent, so 25 arrives after the fifth page. The
        // close request is posted there, and the bars read 5 to 25 before writing stops.
        if (Percent == 25) QCoreApplication::postEvent(&Paged.Progress, new QCloseEvent);
    };
    EXPECT_EQ(Paged.CancelMessage([&] { Paged.Report.ExportToPdf(Pdf); }),
              "Report \"Sheets\": writing the PDF file \"" + Pdf.toStdString() +
                  "\" was cancelled after 5 of 20 pages; the file was left as it was");
    EXPECT_EQ(ReadWholeFile(Pdf.toStdString()), "the last export");
    // Hidden files are listed too, so no temporary file from the cancelled write may remain beside
    // the two expected ones.
    EXPECT_EQ(QDir(Paged.File("")).entryList(QDir::Files | QDir::Hidden),
              QStringList({"Guests.pdf", "Sheets.fr3"}))
        << "no part of the cancelled file is left";
    EXPECT_EQ(Bars, (std::vector<int>{5, 10, 15, 20, 25}));
    EXPECT_FALSE(Paged.Progress.isVisible());

    const QString Printed = Paged.File("Printed.pdf");
    Paged.Report.PrintOptions().ShowDialog = false;
    Paged.Report.PrintOptions().FileName = Printed;
    // OnProgress still posts a close at 25 percent, so printing stops after 5 of 20 pages the same
    // way and no file is created.
    EXPECT_EQ(Paged.CancelMessage([&] { Paged.Report.Print(); }),
              "Report \"Sheets\": printing was cancelled after 5 of 20 pages");
    EXPECT_FALSE(QFile::exists(Printed));
    // Three bracketed runs: the preparing at the start of the test, the PDF export and the print.
    EXPECT_EQ(Paged.Events,
              (std::vector<std::string>{"start", "stop", "start", "stop", "start", "stop"}));

    // Without a cancel the file is replaced whole.
    Paged.Report.OnProgress = nullptr;
    // Without the cancel, the previous file is replaced by all 20 pages.
    Paged.Report.ExportToPdf(Pdf);
    EXPECT_EQ(PdfPageCount(Pdf), 20);
    EXPECT_TRUE(PdfPageText(Pdf, 20).contains("Guest20"));
}

// The report layer prints only through the viewer the program registers; without one, printing
// is refused by the report's name and nothing is printed.
TEST(Report, PrintingWithoutARegisteredViewerIsRefused) {
    TPagedReport Paged(2);
    Paged.Report.PrepareReport();
    const QString Printed = Paged.File("Printed.pdf");
    Paged.Report.PrintOptions().ShowDialog = false;
    Paged.Report.PrintOptions().FileName = Printed;
    // The viewer is taken out only around the Print call and put back right away, so the rest of
    // this test and later tests print through it again.
    TReportViewer* Registered = ReportViewer();
    ASSERT_NE(Registered, nullptr) << "the test programs' main registers the program's viewer";
    SetReportViewer(nullptr);
    const std::string Refused = MessageOf([&] { Paged.Report.Print(); });
    SetReportViewer(Registered);
    // The refusal names the report by its component name, frxMAIN, not by its template.
    EXPECT_EQ(Refused, "Report \"frxMAIN\" cannot be printed: no printing is set up");
    EXPECT_FALSE(QFile::exists(Printed));
    // The refused print leaves the report idle, and with the viewer back the same Print succeeds.
    EXPECT_EQ(Paged.Report.Work(), TReportWork::rwNone);
    ASSERT_TRUE(Paged.Report.Print());
    EXPECT_EQ(PdfPageCount(Printed), 2);
}

TEST(Report, AReportAtWorkRefusesOtherWork) {
    TPagedReport Paged(3);
    std::vector<std::string> Refusals;
    // Inside the row event the report is still preparing. Each of the four calls must be refused
    // with an EReportError rather than run, and preparing then goes on to all 3 pages.
    Paged.Guests.OnNext = [&](TReportDataSet&) {
        for (const auto& Work : std::vector<std::function<void()>>{
                 [&] { Paged.Report.PrepareReport(); }, [&] { Paged.Report.Clear(); },
                 [&] { Paged.Report.ExportToPdf(Paged.File("x.pdf")); },
                 [&] { Paged.Report.RemoveDataSet(&Paged.Guests); }}) {
            try {
                Work();
                Refusals.push_back("done");
            } catch (const EReportError& E) {
                Refusals.push_back(E.Message());
            }
        }
    };
    Paged.Report.PrepareReport();
    EXPECT_EQ(Paged.Report.PreparedPageCount(), 3);
    // With three rows, OnNext fires for the second and third only, so 2 × 4 = 8 refusals.
    ASSERT_EQ(Refusals.size(), 8u);
    for (const std::string& Refusal : Refusals)
        EXPECT_EQ(Refusal, "Report \"frxMAIN\" is being prepared already");
}

// Arrivals and departures, each its own master band over its own dataset.
struct TArrivalsDepartures {
    TComponent Owner{nullptr};
    TReportDataSet Arrivals{"Arrivals"}, Departures{"Departures"};
    TReport Report{"frxMAIN"};

    // Both datasets are made under the same Owner and added before the template is loaded.
    // Template defaults to ArrivalsDepartures.fr3, and the tests below pass variants of it.
    TArrivalsDepartures(const std::vector<TGuestRow>& ArrivalRows,
                        const std::vector<TGuestRow>& DepartureRows,
                        const QString& Template = TestTemplate("ArrivalsDepartures.fr3")) {
        Arrivals.SetDataSet(MakeGuests(Owner, ArrivalRows));
        Departures.SetDataSet(MakeGuests(Owner, DepartureRows));
        Report.AddDataSet(&Arrivals);
        Report.AddDataSet(&Departures);
        EXPECT_TRUE(Report.LoadFromFile(Template));
    }
    // Prepares the report and returns every text in it, expecting a single page.
    QStringList PreparedTexts() {
        Report.PrepareReport();
        EXPECT_EQ(Report.PreparedPageCount(), 1);
        return AllTexts(Report.PreparedReport());
    }
};

TEST(Report, NestedGroupsAndTwoMasterBandsPrintInOrder) {
    // Arrivals group by country, then by city inside it. The inner footer sums amounts (10 + 20 =
    // 30,00), and the outer one counts rows (Greece: 3).
    TArrivalsDepartures Fixture(
        {{"", "Alpha", "Greece", "Centre", "10"},
         {"", "Beta", "Greece", "Centre", "20"},
         {"", "Gamma", "Greece", "Harbour", "5"},
         {"", "Delta", "Italy", "Harbour", "7"}},
        {{"", "Epsilon", "Spain", "", "1"}, {"", "Zeta", "Spain", "", "2"}});
    // clang-format off
    EXPECT_EQ(Fixture.PreparedTexts(),
              QStringList({"Arrivals and Departures",
                           "Arrivals",
                           "Greece", "- Centre", "Alpha", "Beta", "- Centre: 30,00",
                                     "- Harbour", "Gamma", "- Harbour: 5,00", "Greece: 3",
                           "Italy", "- Harbour", "Delta", "- Harbour: 7,00", "Italy: 1",
                           "4 arrivals",
                           "Departures", "Epsilon", "Zeta", "2 departures",
                           "4 + 2 = 6"}));
    // clang-format on
}

TEST(Report, EmptyDatasetsGiveTheTitleHeadersFootersAndNoRows) {
    TArrivalsDepartures Fixture({}, {});
    int Events = 0;
    // Row events are counted to show that an empty dataset is never walked.
    Fixture.Arrivals.OnFirst = [&](TReportDataSet&) { ++Events; };
    Fixture.Arrivals.OnNext = [&](TReportDataSet&) { ++Events; };
    EXPECT_EQ(Fixture.PreparedTexts(),
              QStringList({"Arrivals and Departures", "Arrivals", "0 arrivals", "Departures",
                           "0 departures", "0 + 0 = 0"}));
    EXPECT_EQ(Events, 0) << "no first-row event without rows";
}

// A master band's header and footer frame its rows: over no row (none in the dataset, or none
// its filter lets through) neither prints, and the other bands close up; "printifempty" asks for
// them whatever the rows.
TEST(Report, AMasterBandWithoutRowsPrintsNoHeaderOrFooterUnlessTheTemplateAsks) {
    const TTempDir Dir;
    const std::string Asked = ReadWholeFile(TestTemplate("ArrivalsDepartures.fr3").toStdString());
    std::string Plain = Asked;
    // Removes every printifempty attribute. The ASSERT below checks that at least one was there,
    // so the Plain cases really differ from the template.
    for (size_t At; (At = Plain.find(" printifempty=\"true\"")) != std::string::npos;)
        Plain.erase(At, std::string(" printifempty=\"true\"").size());
    ASSERT_NE(Plain, Asked);
    WriteWholeFile(Dir.File("Plain.fr3"), Plain);
    const QString PlainTemplate = QString::fromStdString(Dir.File("Plain.fr3"));
    // With a filter that lets no row through, over departures that are there.
    std::string Filtered = Plain;
    const std::string Band = "dataset=\"Departures\"";
    // The filter is inserted right after the Departures band's dataset attribute, and Mars matches
    // no country.
    Filtered.insert(Filtered.find(Band) + Band.size(), " filter=\"Departures.Country = 'Mars'\"");
    WriteWholeFile(Dir.File("Filtered.fr3"), Filtered);
    const QString FilteredTemplate = QString::fromStdString(Dir.File("Filtered.fr3"));

    const std::vector<TGuestRow> Two = {{"", "Alpha", "Greece", "Centre", "10"},
                                        {"", "Beta", "Greece", "Centre", "20"}};
    const std::vector<TGuestRow> One = {{"", "Epsilon", "Spain", "", "1"}};
    struct TCase {
        const char* Name;
        QString Template;
        std::vector<TGuestRow> ArrivalRows, DepartureRows;
        QStringList Texts;
    };
    // Without printifempty, a band over no row loses its header and footer, while the title and
    // the summary remain. The last case keeps the attribute and gets every header and footer back.
    const TCase Cases[] = {
        {"no rows at all", PlainTemplate, {}, {}, {"Arrivals and Departures", "0 + 0 = 0"}},
        {"departures only",
         PlainTemplate,
         {},
         One,
         {"Arrivals and Departures", "Departures", "Epsilon", "1 departures", "0 + 1 = 1"}},
        {"arrivals only",
         PlainTemplate,
         Two,
         {},
         {"Arrivals and Departures", "Arrivals", "Greece", "- Centre", "Alpha", "Beta",
          "- Centre: 30,00", "Greece: 2", "2 arrivals", "2 + 0 = 2"}},
        {"departures all filtered out",
         FilteredTemplate,
         {},
         One,
         {"Arrivals and Departures", "0 + 0 = 0"}},
        {"asked for over no rows",
         TestTemplate("ArrivalsDepartures.fr3"),
         {},
         {},
         {"Arrivals and Departures", "Arrivals", "0 arrivals", "Departures", "0 departures",
          "0 + 0 = 0"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TArrivalsDepartures Fixture(Case.ArrivalRows, Case.DepartureRows, Case.Template);
        EXPECT_EQ(Fixture.PreparedTexts(), Case.Texts);
    }
}

// An address made of fields: a memo that skips blank lines prints no gap for an empty field
// (no leading space before the city, no empty line for an empty company); one that does not
// prints the text as computed.
TEST(Report, AMemoThatSkipsBlankLinesLeavesOutTheGapsOfEmptyFields) {
    const TTempDir Dir;
    const auto Template = [&Dir](const char* Name, const char* Skip) {
        // Writes a one-memo template with Skip spliced into the memo's attributes and returns its
        // path. Each &#10; is an XML newline, so the memo text has three lines: name, city, and
        // amount with country.
        const std::string Text =
            std::string(
                "<report title=\"Address\"><page name=\"Page1\" paper=\"A4\">"
                "<masterdata name=\"MasterData1\" dataset=\"Arrivals\" height=\"60\">"
                "<memo left=\"0\" top=\"0\" width=\"300\" height=\"60\" grow=\"true\"") +
            Skip +
            ">[Arrivals.FirstName] [Arrivals.LastName]&#10;[Arrivals.City]&#10;"
            "[Arrivals.Amount] [Arrivals.Country]</memo></masterdata></page></report>";
        WriteWholeFile(Dir.File(Name), Text);
        return QString::fromStdString(Dir.File(Name));
    };
    const QString Skipping = Template("Skipping.fr3", " skipblanklines=\"true\"");
    const QString Plain = Template("Plain.fr3", "");
    struct TCase {
        const char* Name;
        QString Template;
        TGuestRow Row;
        QString Text;
    };
    // Without skipping, the empty FirstName leaves a leading space, the empty City an empty line
    // and the empty Amount another leading space. Skipping drops the empty line and the leading
    // spaces, and an all-empty row prints one empty text.
    const TCase Cases[] = {
        {"every field",
         Skipping,
         {"Anna", "Alpha", "Greece", "Athens", "10"},
         "Anna Alpha\nAthens\n10 Greece"},
        {"empty fields", Skipping, {"", "Alpha", "Greece", "", ""}, "Alpha\nGreece"},
        {"nothing at all", Skipping, {"", "", "", "", ""}, ""},
        {"as computed", Plain, {"", "Alpha", "Greece", "", ""}, " Alpha\n\n Greece"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TArrivalsDepartures Fixture({Case.Row}, {}, Case.Template);
        const QStringList Texts = Fixture.PreparedTexts();
        EXPECT_EQ(Texts, QStringList(Case.Text)) << Texts.join("|").toStdString();
    }
}

TEST(Report, AMemoSetByNameShowsItsTextAsItStands) {
    TCountryReport Fixture;
    TReportMemo* Title = Fixture.Report.FindMemo("memo2");
    ASSERT_NE(Title, nullptr);
    // The lookup ignores case, and a memo's name is not found as a picture.
    EXPECT_EQ(Fixture.Report.FindMemo("Memo2"), Title);
    EXPECT_EQ(Fixture.Report.FindPicture("memo2"), nullptr) << "a memo is no picture";
    EXPECT_EQ(Fixture.Report.FindMemo("memo17"), nullptr);
    // Text, colour and size set on the memo before PrepareReport show on the first prepared
    // object.
    Title->SetText("Report: Arrivals | 01/06/2026 - 07/06/2026");
    Title->Color = clYellow;
    Title->Font.Size = 20;
    Fixture.Report.PrepareReport();
    const TPreparedPage& Page = Fixture.Report.PreparedReport().Pages[0];
    EXPECT_EQ(Page.Texts().front(), "Report: Arrivals | 01/06/2026 - 07/06/2026");
    EXPECT_EQ(Page.Objects.front().Look().Color, clYellow);
    EXPECT_EQ(Page.Objects.front().Look().Font.Size, 20);
    // A text from the program is never read as an expression.
    Title->SetText("[Guests.Country] [[x]");
    Fixture.Report.PrepareReport();
    EXPECT_EQ(Fixture.Report.PreparedReport().Pages[0].Texts().front(), "[Guests.Country] [[x]");
}

TEST(Report, ATemplateWithoutTheTitleMemoStillPrepares) {
    TComponent Owner(nullptr);
    TReportDataSet Guests("Guests", MakeGuests(Owner, {{"", "Alpha"}, {"", "Beta"}}));
    TReport Report("frxMAIN");
    Report.AddDataSet(&Guests);
    ASSERT_TRUE(Report.LoadFromFile(TestTemplate("NoTitle.fr3")));
    EXPECT_EQ(Report.FindMemo("memo2"), nullptr);
    // With no title memo, the report name is the template's file name without its extension.
    EXPECT_EQ(Report.ReportName(), "NoTitle");
    Report.PrepareReport();
    ASSERT_EQ(Report.PreparedPageCount(), 1);
    EXPECT_EQ(Report.PreparedReport().Pages[0].Texts(), QStringList({"Alpha", "Beta"}));
}

TEST(Report, AMissingTemplateAnswersFalseOrRaisesAndLeavesTheReportEmpty) {
    TCountryReport Fixture;
    Fixture.Report.PrepareReport();
    ASSERT_EQ(Fixture.Report.PreparedPageCount(), 3);
    TTempDir Dir;
    const QString Missing = QString::fromStdString(Dir.File("Reports/Missing.fr3"));
    // The second argument false turns the missing file into a false answer instead of an error.
    // The previous template and its three prepared pages are dropped by the load.
    EXPECT_FALSE(Fixture.Report.LoadFromFile(Missing, false));
    EXPECT_EQ(Fixture.Report.Template(), nullptr);
    EXPECT_EQ(Fixture.Report.PreparedPageCount(), 0) << "cleared by the load";
    EXPECT_EQ(Fixture.Report.FindMemo("memo2"), nullptr);
    Fixture.Report.PrepareReport();
    // With no template, preparing makes no page and raises nothing.
    EXPECT_EQ(Fixture.Report.PreparedPageCount(), 0);
    try {
        // With the default second argument, the same missing file raises an error naming the path.
        Fixture.Report.LoadFromFile(Missing);
        FAIL() << "no error";
    } catch (const EReportError& E) {
        EXPECT_EQ(E.Message(), "Report template \"" + Missing.toStdString() + "\" not found");
    }
}

TEST(Report, ADamagedTemplateNamesItsLineAndLeavesTheReportEmpty) {
    TCountryReport Fixture;
    TTempDir Dir;
    WriteWholeFile(Dir.File("Damaged.fr3"),
                   "<report>\n<page>\n<summary height=\"20\">\n"
                   "<memo>[SUM(Guests.Amount]</memo>\n</summary>\n"
                   "</page>\n</report>\n");
    try {
        Fixture.Report.LoadFromFile(QString::fromStdString(Dir.File("Damaged.fr3")));
        FAIL() << "no error";
    } catch (const EReportError& E) {
        EXPECT_NE(E.Message().find("Damaged.fr3\" line 4: "), std::string::npos) << E.Message();
    }
    // The damaged load leaves no template behind, not even the CountryList one loaded before.
    EXPECT_EQ(Fixture.Report.Template(), nullptr);
}

TEST(Report, ANonNumberInASumNamesTemplateBandAndField) {
    std::vector<TGuestRow> Rows = CountryRows();
    // Rows[3] is Delta, in Italy. The error names the template, the master band and the text the
    // field holds.
    Rows[3].Amount = "n/a";
    TCountryReport Fixture(Rows);
    EXPECT_EQ(PrepareError(Fixture.Report),
              "Report \"CountryList.fr3\", band \"MasterData1\": the field Guests.Amount holds "
              "\"n/a\", which is not a number");
    EXPECT_EQ(Fixture.Report.PreparedPageCount(), 0);
}

TEST(Report, UnknownOrClosedDatasetsAndUnknownFieldsStopPreparing) {
    TCountryReport Fixture;
    // Renaming the dataset leaves the template's Guests unknown, and the error names the band that
    // uses it.
    Fixture.Guests.SetUserName("Customers");
    EXPECT_EQ(PrepareError(Fixture.Report),
              "Report \"CountryList.fr3\", band \"MasterData1\": unknown dataset \"Guests\"");
    Fixture.Guests.SetUserName("Guests");
    // Closing the dataset fails preparing with its own message, and the check matches only that
    // part.
    Fixture.Data->Close();
    EXPECT_NE(PrepareError(Fixture.Report).find("the dataset \"Guests\" is not open"),
              std::string::npos);
    // A field the dataset lacks.
    TComponent Owner(nullptr);
    // A dataset with LastName only. The error names the group header band, where Country is asked
    // for.
    auto* Narrow = new TVectorDataSet(&Owner, {{"LastName", TFieldType::ftString, 20}});
    Narrow->Open();
    Fixture.Guests.SetDataSet(Narrow);
    EXPECT_EQ(PrepareError(Fixture.Report),
              "Report \"CountryList.fr3\", band \"GroupCountry header\": the dataset \"Guests\" "
              "has no field \"Country\"");
}

TEST(Report, RowEventsColourTheMemoOfEachRow) {
    TComponent Owner(nullptr);
    // The eighth field holds the colour as text, read by StringToColor. The checks below expect
    // green, red and blue.
    TVectorDataSet* Data = MakeGuests(Owner, {{"", "Lime", "", "", "", "", "", "clLime"},
                                              {"", "Red", "", "", "", "", "", "$000000FF"},
                                              {"", "Blue", "", "", "", "", "", "$00FF0000"}});
    TReportDataSet Rows("ArrivalsDepartures", Data);
    TReport Report("frxMAIN");
    Report.AddDataSet(&Rows);
    ASSERT_TRUE(Report.LoadFromFile(TestTemplate("RowColours.fr3")));
    std::vector<std::string> Calls;
    // Sets memo5's colour from the current row, so each row prints in its own colour, as the pixel
    // checks show.
    auto Colour = [&](TReportDataSet& Sender) {
        if (TReportMemo* Memo = Report.FindMemo("memo5"))
            Memo->Color = StringToColor(Sender.FindField("CustomColor")->AsString());
    };
    // OnFirst runs for the first row and OnNext for each later one.
    Rows.OnFirst = [&](TReportDataSet& Sender) {
        Calls.push_back("first:" + Sender.FindField("LastName")->AsString());
        Colour(Sender);
    };
    Rows.OnNext = [&](TReportDataSet& Sender) {
        Calls.push_back("next:" + Sender.FindField("LastName")->AsString());
        Colour(Sender);
    };
    Report.PrepareReport();
    EXPECT_EQ(Calls, (std::vector<std::string>{"first:Lime", "next:Red", "next:Blue"}));
    ASSERT_EQ(Report.PreparedPageCount(), 1);
    const QImage Page = RenderPreparedPage(Report.PreparedReport().Pages[0], 1.0);
    Page.save(QString::fromStdString(TestArtefactFolder()) + "/report_row_colours.png");
    // memo5 spans 10..110 across; rows start at 10, 30 and 50.
    EXPECT_TRUE(SameColor(Page.pixelColor(60, 20), QColor(0, 255, 0)));
    EXPECT_TRUE(SameColor(Page.pixelColor(60, 40), QColor(255, 0, 0)));
    EXPECT_TRUE(SameColor(Page.pixelColor(60, 60), QColor(0, 0, 255)));
    // (60, 80) is below the three rows, where nothing is coloured.
    EXPECT_TRUE(SameColor(Page.pixelColor(60, 80), QColor(255, 255, 255)));
}

TEST(Report, TheDocumentedExampleLeavesOutFilteredRowsAndPrintsTheDate) {
    TTempDir Dir;
    QFile Doc(SourceRoot() + "/platform/report/TEMPLATES.md");
    ASSERT_TRUE(Doc.open(QIODevice::ReadOnly));
    const QString Text = QString::fromUtf8(Doc.readAll());
    // Takes the first ```xml block after the Complete example heading. The + 7 skips the seven
    // characters of ```xml and its newline.
    const qsizetype Begin = Text.indexOf("```xml\n", Text.indexOf("## Complete example")) + 7;
    WriteWholeFile(Dir.File("GuestList.fr3"),
                   Text.mid(Begin, Text.indexOf("```", Begin) - Begin).toStdString());
    TComponent Owner(nullptr);
    TVectorDataSet* Data =
        MakeGuests(Owner, {{"Anna", "Alpha", "Greece", "", "100", "1/6/2026"},
                           {"Boris", "Beta", "Greece", "", "50,25", "02/06/2026", "True"},
                           {"Carla", "Gamma", "Italy", "", "1.000", "03/06/2026"}});
    TReportDataSet Guests("Guests", Data);
    TReport Report("frxMAIN");
    Report.AddDataSet(&Guests);
    ASSERT_TRUE(Report.LoadFromFile(QString::fromStdString(Dir.File("GuestList.fr3"))));
    // A virtual clock stands in for the system one for this scope, set to 23:59:59.999 on its day.
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope ClockScope(Clock);
    Clock.SetLocalDateTime(EncodeDate(2026, 6, 30) + EncodeTime(23, 59, 59, 999));
    Report.PrepareReport();
    ASSERT_EQ(Report.PreparedPageCount(), 1);
    const QStringList Texts = Report.PreparedReport().Pages[0].Texts();
    EXPECT_TRUE(InOrder(Texts, {"Guests by Country", "Printed on " + DateText(QDate(2026, 6, 30)),
                                "Guest", "Greece", "Anna Alpha", "01/06/2026", "100,00", "1 guests",
                                "100,00", "Italy", "Carla Gamma", "1.000,00", "1 guests",
                                "1.000,00", "Total", "1.100,00", "Page 1 of 1"}))
        << Texts.join('|').toStdString();
    EXPECT_FALSE(Texts.contains("Boris Beta")) << "the row condition leaves cancelled guests out";
    // Each preparing reads the day afresh.
    Clock.Sleep(1);
    Report.PrepareReport();
    ASSERT_EQ(Report.PreparedPageCount(), 1);
    EXPECT_TRUE(Report.PreparedReport().Pages[0].Texts().contains("Printed on 01/07/2026"));
}

TEST(Report, AfterPreparingEachDatasetIsBackOnItsRecordWithControlsEnabled) {
    TCountryReport Fixture;
    // The record before preparing is Gamma, the third row.
    Fixture.Data->First();
    Fixture.Data->MoveBy(2);
    ASSERT_EQ(Fixture.Data->FieldByName("LastName")->AsString(), "Gamma");
    bool DisabledWhileWalking = false;
    // Records whether the dataset's controls were disabled while the report walked it.
    Fixture.Guests.OnNext = [&](TReportDataSet& Sender) {
        DisabledWhileWalking = Sender.DataSet()->ControlsDisabled();
    };
    Fixture.Report.PrepareReport();
    EXPECT_TRUE(DisabledWhileWalking);
    EXPECT_EQ(Fixture.Data->FieldByName("LastName")->AsString(), "Gamma");
    EXPECT_FALSE(Fixture.Data->ControlsDisabled());
}

TEST(Report, ProgressEventsBracketPreparingAlsoWhenItFails) {
    std::vector<TGuestRow> Rows = CountryRows();
    TCountryReport Fixture(Rows);
    std::vector<std::string> Events;
    Fixture.Report.OnProgressStart = [&](TReport& Sender) {
        Events.push_back("start:" + Sender.Name().toStdString());
    };
    Fixture.Report.OnProgress = [&](TReport&, int Percent) {
        // No progress may be told after stop.
        EXPECT_TRUE(Events.empty() || Events.back() != "stop");
        Events.push_back("progress:" + std::to_string(Percent));
    };
    Fixture.Report.OnProgressStop = [&](TReport&) { Events.push_back("stop"); };
    Fixture.Report.PrepareReport();
    ASSERT_GE(Events.size(), 3u);
    EXPECT_EQ(Events.front(), "start:frxMAIN");
    EXPECT_EQ(Events[Events.size() - 2], "progress:100");
    EXPECT_EQ(Events.back(), "stop");
    // With these rows the steps pass through 50 on the way to 100.
    EXPECT_NE(std::find(Events.begin(), Events.end(), "progress:50"), Events.end());

    // A failing report: the events still end, the dataset is back where it was.
    Fixture.Data->First();
    Fixture.Data->MoveBy(1);
    Fixture.Data->Edit();
    Fixture.Data->FieldByName("Amount")->SetAsString("abc");
    Fixture.Data->Post();
    Fixture.Data->Last();
    Events.clear();
    EXPECT_NE(PrepareError(Fixture.Report).find("\"abc\""), std::string::npos);
    ASSERT_GE(Events.size(), 2u);
    EXPECT_EQ(Events.front(), "start:frxMAIN");
    EXPECT_EQ(Events.back(), "stop");
    // A failed preparing ends before reporting 100 percent.
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "progress:100"), 0);
    EXPECT_EQ(Fixture.Data->FieldByName("LastName")->AsString(), "Swede25");
    EXPECT_FALSE(Fixture.Data->ControlsDisabled());
}

// A progress window repaints itself at each step: a long report goes in steps of five percent,
// each told once, then 100.
TEST(Report, PreparingTellsItsProgressInStepsOfFivePercent) {
    std::vector<TGuestRow> Rows;
    // 333 rows, so each 5 percent step spans several rows and must be told once, not once per row:
    // 0 to 95, then 100, 21 calls in all.
    for (int I = 1; I <= 333; ++I)
        Rows.push_back({"G", QStringLiteral("Guest%1").arg(I).toStdString(), "Greece", "", "1"});
    TCountryReport Fixture(Rows);
    std::vector<int> Steps;
    Fixture.Report.OnProgress = [&](TReport&, int Percent) { Steps.push_back(Percent); };
    Fixture.Report.PrepareReport();
    std::vector<int> Expected;
    for (int Percent = 0; Percent <= 95; Percent += 5) Expected.push_back(Percent);
    Expected.push_back(100);
    EXPECT_EQ(Steps, Expected);
}

TEST(Report, TheProgressWindowFollowsTheEvents) {
    TCountryReport Fixture;
    TProgressForm& Progress = ProgressForm.Create();
    std::vector<int> Bars;
    Fixture.Report.OnProgressStart = [&](TReport&) {
        Progress.SetCaption("Generating Report...");
        // The bar is reset at start, so the values recorded come only from this run.
        Progress.ProgressBar1->setValue(0);
        Progress.Show();
    };
    Fixture.Report.OnProgress = [&](TReport&, int Value) {
        Progress.ProgressBar1->setValue(Value);
        Bars.push_back(Progress.ProgressBar1->value());
        EXPECT_TRUE(Progress.isVisible());
    };
    Fixture.Report.OnProgressStop = [&](TReport&) { Progress.hide(); };
    Fixture.Report.PrepareReport();
    EXPECT_FALSE(Progress.isVisible());
    EXPECT_EQ(Progress.Caption(), "Generating Report...");
    ASSERT_FALSE(Bars.empty());
    // The bar only moves forward and ends full.
    EXPECT_TRUE(std::is_sorted(Bars.begin(), Bars.end()));
    EXPECT_EQ(Bars.back(), 100);
    ProgressForm.Free();
}

TEST(Report, ClearDropsTemplatePagesAndName) {
    TCountryReport Fixture;
    // The name set here survives preparing but not Clear.
    Fixture.Report.SetReportName("Booking Sheet JAN 2026");
    Fixture.Report.PrepareReport();
    EXPECT_EQ(Fixture.Report.ReportName(), "Booking Sheet JAN 2026");
    Fixture.Report.Clear();
    EXPECT_EQ(Fixture.Report.Template(), nullptr);
    EXPECT_EQ(Fixture.Report.PreparedPageCount(), 0);
    EXPECT_EQ(Fixture.Report.ReportName(), "");
    EXPECT_EQ(Fixture.Report.FindObject("memo2"), nullptr);
}

}  // namespace
