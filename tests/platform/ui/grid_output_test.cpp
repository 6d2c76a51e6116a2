// The grid written to xlsx, HTML and PDF, and read back.

#include "platform/ui/grid_output.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>

#include "gui_test_support.h"
#include "pdf_tools.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "temp_dir.h"

namespace {

// A small arrivals list: a header row, a merged title cell, colours, a hidden column.
void FillList(TStringGrid& Grid) {
    // Four columns by five rows match the Texts table below; row 0 becomes the header, and with no
    // fixed column the room numbers are written as ordinary cells.
    Grid.SetColCount(4);
    Grid.SetRowCount(5);
    Grid.SetFixedCols(0);
    Grid.SetFixedRows(1);
    const char* Texts[5][4] = {{"Room", "Guest", "secret", "Nights"},
                               {"101", "Παπαδόπουλος Γ", "x", "3"},
                               {"102", "Smith & Sons <Ltd>", "y", "1"},
                               {"103", "", "z", "2"},
                               {"Total", "", "", "6"}};
    for (int Row = 0; Row < 5; ++Row)
        for (int Col = 0; Col < 4; ++Col)
            Grid.SetCell(Col, Row, QString::fromUtf8(Texts[Row][Col]));
    // The span starts at column 0 of row 4 and covers columns 0 to 2; because column 2 is hidden
    // below, the xlsx test expects the merge A5:B5 and the HTML test colspan 2, two shown columns.
    Grid.MergeCells(0, 4, 3, 1);        // "Total" over three columns, one of them hidden
    // Cell (1,1) holds the Greek name; the xlsx styles must hold FFFFFF80 and the HTML #ffff80,
    // the same colour with its channels turned round.
    Grid.SetCellColor(1, 1, 0x80FFFF);  // yellow-ish in blue-green-red order: RGB FFFF80
    Grid.SetFontBold(0, 0, true);
    // The red font goes on the nights of the "Smith & Sons" row; the xlsx styles must then hold
    // FFFF0000.
    Grid.SetFontColor(3, 2, clRed);
    // Hiding comes after the texts and the merge, so the "secret" texts are in the grid and the
    // merge crosses a hidden column; both outputs must leave the column out.
    Grid.HideColumn(2);
}

// A year's booking sheet: 40 rooms by 366 days under month headers, as the front desk prints it.
void FillYearSheet(TStringGrid& Grid) {
    // Three fixed columns for the room, its description and a narrow third, then one column per
    // day of 2028.
    Grid.SetColCount(3 + 366);
    Grid.SetRowCount(3 + 40);
    Grid.SetFixedCols(3);
    // Row 0 takes the merged month names and row 1 the day numbers; row 2 is fixed but stays
    // empty.
    Grid.SetFixedRows(3);
    Grid.SetDefaultColWidth(40);
    Grid.SetDefaultRowHeight(30);
    Grid.SetColWidth(0, 50);
    Grid.SetColWidth(1, 150);
    Grid.SetColWidth(2, 30);
    // 2028 is a leap year, so Day runs from 0 (1 January) to 365 (31 December).
    const QDate First(2028, 1, 1);
    for (int Day = 0; Day < 366; ++Day) {
        const QDate Date = First.addDays(Day);
        Grid.SetCell(3 + Day, 1, QString::number(Date.day()));
        // On the first of each month a merge of daysInMonth columns starts on row 0; e.g. 1
        // February is Day 31, column 34, and its merge spans 29 columns, to column 62.
        if (Date.day() == 1) {
            Grid.MergeCells(3 + Day, 0, Date.daysInMonth(), 1);
            // An English locale gives the month names that the print test searches for, whatever
            // the system's locale.
            Grid.SetCell(3 + Day, 0, QLocale(QLocale::English).monthName(Date.month()));
        }
    }
    for (int Room = 0; Room < 40; ++Room) {
        // Rooms R101 to R140, which the print test matches page by page with R1[0-4]\d.
        Grid.SetCell(0, 3 + Room, QStringLiteral("R%1").arg(101 + Room));
        Grid.SetCell(1, 3 + Room, QStringLiteral("Double sea view"));
    }
}

}  // namespace

TEST(GridOutput, XlsxOpensWithTextsMergesAndColours) {
    TStringGrid Grid;
    FillList(Grid);
    TTempDir Dir;
    // Asked for a .xls name, the function returns the file it wrote; the test reads that returned
    // path, which must end in .xlsx.
    const QString Written = GridSaveToXLS(Grid, QString::fromStdString(Dir.File("arrivals.xls")));
    EXPECT_TRUE(Written.endsWith("arrivals.xlsx"));
    const std::string Archive = ReadWholeFile(Written.toStdString());
    // More than 1000 bytes is a rough sign that a whole archive was written and not an empty or
    // cut file.
    ASSERT_GT(Archive.size(), 1000u);
    std::vector<std::string> Names;
    ASSERT_TRUE(ZipEntryNames(Archive, Names));
    EXPECT_NE(std::find(Names.begin(), Names.end(), "xl/workbook.xml"), Names.end());
    std::string Sheet, Strings, Styles;
    ASSERT_TRUE(ReadZipEntry(Archive, "xl/worksheets/sheet1.xml", Sheet));
    ASSERT_TRUE(ReadZipEntry(Archive, "xl/sharedStrings.xml", Strings));
    ASSERT_TRUE(ReadZipEntry(Archive, "xl/styles.xml", Styles));
    // The entry is searched as raw bytes, which works because both the source literal and the XML
    // entry hold UTF-8.
    EXPECT_NE(Strings.find("Παπαδόπουλος Γ"), std::string::npos);
    // The ampersand and angle brackets must be written as XML entities.
    EXPECT_NE(Strings.find("Smith &amp; Sons &lt;Ltd&gt;"), std::string::npos);
    EXPECT_EQ(Strings.find("secret"), std::string::npos);  // hidden column left out
    EXPECT_NE(Sheet.find("<mergeCell ref=\"A5:B5\"/>"), std::string::npos);  // 3 shown as 2
    EXPECT_NE(Styles.find("FFFFFF80"), std::string::npos);  // the cell's colour as RGB
    EXPECT_NE(Styles.find("FFFF0000"), std::string::npos);  // red font
    EXPECT_NE(Styles.find("<b/>"), std::string::npos);
}

TEST(GridOutput, HtmlTableReadsBack) {
    TStringGrid Grid;
    FillList(Grid);
    TTempDir Dir;
    const QString File = QString::fromStdString(Dir.File("list.html"));
    GridSaveToHTML(Grid, File, "Arrival Report 01-02-2024");
    const QString Html = QString::fromUtf8(ReadWholeFile(File.toStdString()));
    // The three-column merge shows as two columns here too, since one of them is hidden.
    EXPECT_TRUE(Html.contains("colspan=\"2\""));
    EXPECT_TRUE(Html.contains("background-color:#ffff80"));
    EXPECT_TRUE(Html.contains("Smith &amp; Sons &lt;Ltd&gt;"));
    EXPECT_FALSE(Html.contains("secret"));
    // QTextDocument parses the written HTML back, so the plain-text checks show the escaped
    // entities decode to the original texts.
    QTextDocument Document;
    Document.setHtml(Html);
    const QString Text = Document.toPlainText();
    EXPECT_TRUE(Text.contains(QString::fromUtf8("Παπαδόπουλος Γ")));
    EXPECT_TRUE(Text.contains("Smith & Sons <Ltd>"));
    // One table row per grid row, header included: a title row or a row for the hidden data would
    // raise the count.
    EXPECT_EQ(Html.count("<tr"), 5);
}

TEST(GridOutput, PdfHasTheTitleAndOnePagePerScreenfulOfRows) {
    TStringGrid Grid;
    Grid.SetColCount(6);
    // A header row and 120 numbered rows, each 30 pixels high.
    Grid.SetRowCount(121);
    Grid.SetFixedRows(1);
    Grid.SetDefaultRowHeight(30);
    for (int Row = 1; Row < 121; ++Row) Grid.SetCell(1, Row, QString::number(Row));
    TTempDir Dir;
    const QString File = QString::fromStdString(Dir.File("sheet.pdf"));
    GridPrintToPdf(Grid, File, "Customers List", "Customers List");
    const std::string Pdf = ReadWholeFile(File.toStdString());
    ASSERT_GT(Pdf.size(), 1000u);
    // rfind from position 0 can only match at the start, so this asks whether the file begins with
    // "%PDF-".
    EXPECT_EQ(Pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(Pdf.find("%%EOF"), std::string::npos);
    // The job name is the document's title (UTF-16 after a byte-order mark).
    std::string Title = "\xFE\xFF";
    // Each ASCII character is preceded by a zero byte, giving big-endian UTF-16; e.g. 'C' becomes
    // the two bytes 0 and 'C'.
    for (char C : std::string("Customers List")) Title += std::string(1, '\0') + C;
    EXPECT_NE(Pdf.find("/Title (" + Title + ")"), std::string::npos);
    size_t Pages = 0;
    // The newline in the pattern keeps "/Type /Pages", the page tree, from being counted as a
    // page.
    for (size_t At = Pdf.find("/Type /Page\n"); At != std::string::npos;
         At = Pdf.find("/Type /Page\n", At + 1))
        ++Pages;
    // 121 rows of 30 pixels do not fit on one page.
    EXPECT_GE(Pages, 2u);
    // A copy kept among the test's artefacts for a person to look at.
    WriteWholeFile(TestArtefactFolder() + "/grid_print.pdf", Pdf);
}

TEST(GridOutput, AFolderThatDoesNotExistIsAnError) {
    TStringGrid Grid;
    // An empty grid is enough: the error comes from the folder, not from the contents.
    EXPECT_THROW(GridSaveToHTML(Grid, "/nonexistent-folder/x.html"), EGridOutputError);
    EXPECT_THROW(GridSaveToXLS(Grid, "/nonexistent-folder/x.xlsx"), EGridOutputError);
}

TEST(GridOutput, PrintingThroughTheScriptedPrintDialogWritesThePdf) {
    // The scope object lives for the whole test, and its settings through Dialogs-> decide how the
    // print dialogs below are answered.
    TScriptedDialogScope Dialogs;
    TTempDir Dir;
    const QString File = QString::fromStdString(Dir.File("printed.pdf"));
    Dialogs->SetPrintToPdf(File);
    // The first print dialog is answered with cancel; the second call is expected to go through,
    // so only that one answer is a cancel.
    Dialogs->AnswerPrint(false);
    TStringGrid Grid;
    FillList(Grid);
    auto PrintList = [&] {
        QPrinter Printer(QPrinter::HighResolution);
        // GridPrint runs only when the dialog is accepted, which is what the file check after the
        // cancelled call relies on.
        if (!DialogService().PrintDialog(Printer)) return false;
        GridPrint(Grid, Printer, "Arrival Report 01-03-2024", "Arrival Report 01-03-2024");
        return true;
    };
    EXPECT_FALSE(PrintList());  // cancelled: nothing printed
    EXPECT_FALSE(QFileInfo::exists(File));
    EXPECT_TRUE(PrintList());
    EXPECT_EQ(ReadWholeFile(File.toStdString()).rfind("%PDF-", 0), 0u);
    // Both calls asked for a print dialog, the cancelled one too.
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::Print).size(), 2u);
}

TEST(GridOutput, AYearSheetPrintsAcrossLandscapePagesAtALegibleSize) {
    TStringGrid Grid;
    FillYearSheet(Grid);
    TTempDir Dir;
    const QString File = QString::fromStdString(Dir.File("sheet.pdf"));
    GridPrintToPdf(Grid, File, "Booking Sheet 2028", "Booking Sheet 2028");
    WriteWholeFile(TestArtefactFolder() + "/grid_year_sheet.pdf",
                   ReadWholeFile(File.toStdString()));
    // pdfinfo reports, among other lines, "Pages:" and "Page size: W x H", which the two
    // expressions below pick out.
    const QString Info = RunTool("pdfinfo", {File});
    const QRegularExpressionMatch Pages = QRegularExpression("Pages:\\s+(\\d+)").match(Info);
    const QRegularExpressionMatch Size =
        QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)").match(Info);
    ASSERT_TRUE(Pages.hasMatch() && Size.hasMatch()) << Info.toStdString();
    // Width greater than height is landscape.
    EXPECT_GT(Size.captured(1).toDouble(), Size.captured(2).toDouble());  // landscape
    const int PageCount = Pages.captured(1).toInt();
    EXPECT_GE(PageCount, 8);  // a year of days does not fit legibly on a few pages
    EXPECT_LE(PageCount, 60);
    // Every page repeats the rooms and the month headers beside and above its days.
    const QStringList Months = {"January",   "February", "March",    "April",
                                "May",       "June",     "July",     "August",
                                "September", "October",  "November", "December"};
    QStringList MonthsSeen;
    for (int Page = 1; Page <= PageCount; ++Page) {
        // With -f and -l equal, pdftotext extracts only that page; -layout keeps the column layout
        // and "-" sends the text to standard output.
        const QString Text = RunTool("pdftotext", {"-layout", "-f", QString::number(Page), "-l",
                                                   QString::number(Page), File, "-"});
        // R1[0-4] followed by a digit matches R100 to R149, a span that includes all forty rooms,
        // R101 to R140.
        EXPECT_TRUE(Text.contains(QRegularExpression("\\bR1[0-4]\\d\\b"))) << "page " << Page;
        EXPECT_TRUE(Text.contains("Double sea view")) << "page " << Page;
        bool AnyMonth = false;
        for (const QString& Month : Months)
            if (Text.contains(Month)) {
                AnyMonth = true;
                if (!MonthsSeen.contains(Month)) MonthsSeen << Month;
            }
        EXPECT_TRUE(AnyMonth) << "page " << Page;
    }
    // All twelve months seen across the pages means no month's days were left unprinted.
    EXPECT_EQ(MonthsSeen.size(), 12);
    // The smallest word printed is still a few points tall (9-point cell text).
    const QString Boxes = RunTool("pdftotext", {"-bbox", File, "-"});
    double Smallest = 1e9;
    int Words = 0;
    QRegularExpression Word(
        "<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">");
    // Words is counted by the loop's own increment; yMax minus yMin is a word's height in points.
    for (auto It = Word.globalMatch(Boxes); It.hasNext(); ++Words) {
        const QRegularExpressionMatch Match = It.next();
        Smallest = std::min(Smallest, Match.captured(2).toDouble() - Match.captured(1).toDouble());
    }
    // More than 366 words: the day numbers alone are 366.
    EXPECT_GT(Words, 366);
    EXPECT_GE(Smallest, 6.0) << "points";
}
