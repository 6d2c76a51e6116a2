// Pictures, printing and PDF: the printed booking sheet's picture drawn whole on its own paper
// and on A4, a logo fitted into its frame, PDF pages and titles read back with poppler, copies,
// and printing through the dialog service.

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>

#include "gui_test_support.h"
#include "platform/report/report.h"
#include "platform/report_view/report_printing.h"
#include "platform/ui/dialogs.h"
#include "report_test_support.h"
#include "temp_dir.h"

namespace {

// A photograph of the print copy's grid: white with a red border, a green square in the
// top-left corner and a blue one in the bottom-right corner.
QImage SheetPhotograph() {
    // The image is 1495 by 1032 pixels, about 1.45 wide to 1 high. That is wider than the 1018.2
    // by 778.2 frame that CornersOn fits it into (about 1.31 to 1), so the fitted picture is
    // limited by the frame's width.
    QImage Image(1495, 1032, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    // Each border strip is 8 pixels thick. The squares sit just inside it and are 120 pixels wide,
    // so their centres lie 8 + 60 = 68 pixels in from their corners, the points CornersOn maps.
    Painter.fillRect(0, 0, Image.width(), 8, Qt::red);
    Painter.fillRect(0, Image.height() - 8, Image.width(), 8, Qt::red);
    Painter.fillRect(0, 0, 8, Image.height(), Qt::red);
    Painter.fillRect(Image.width() - 8, 0, 8, Image.height(), Qt::red);
    Painter.fillRect(8, 8, 120, 120, Qt::green);
    Painter.fillRect(Image.width() - 128, Image.height() - 128, 120, 120, Qt::blue);
    return Image;
}

// Where the photograph's corner squares land on a page drawn into PageRect.
struct TCorners {
    QPointF Green, Blue;
};

// Maps the centres of the two squares from photograph pixels to pixels of an image in which a
// PageSize page was drawn into PageRect. It goes first into page units, through the rectangle
// FitPage gives the photograph inside Frame, then scales by PageRect's width over the page width.
// With the photograph filling the frame's width, one pixel is 1018.205 / 1495, about 0.681 units.
// On the 1056-wide page drawn 1056 pixels wide, the green centre lands 18.9 + 68 × 0.681, about
// 65.2 pixels across.
TCorners CornersOn(const QRectF& PageRect, const QSizeF& PageSize, const QSizeF& Photo) {
    // Only the width ratio is used, so PageRect is taken to have the page's proportions.
    const double Scale = PageRect.width() / PageSize.width();
    const QRectF Frame(18.8976, 18.8976, 1018.205382, 778.205227);
    const QRectF Drawn = FitPage(Photo, Frame);
    const double PerPixel = Drawn.width() / Photo.width();
    auto Map = [&](double X, double Y) {
        return QPointF(PageRect.left() + (Drawn.left() + X * PerPixel) * Scale,
                       PageRect.top() + (Drawn.top() + Y * PerPixel) * Scale);
    };
    return {Map(68, 68), Map(Photo.width() - 68, Photo.height() - 68)};
}

// Builds the booking sheet for one test. The template is loaded, Picture1 gets the test photograph
// and Page1 is switched to landscape, all before PrepareReport, so the one prepared page is made
// with that picture and orientation.
struct TSheetReport {
    TReport Report{"frxReport1"};
    // Kept as a member so the tests can compute where its corners should land.
    QImage Photo = SheetPhotograph();

    TSheetReport() {
        EXPECT_TRUE(Report.LoadFromFile(TestTemplate("BookingSheet.fr3")));
        TReportPicture* Picture = Report.FindPicture("Picture1");
        EXPECT_NE(Picture, nullptr);
        Picture->SetImage(Photo);
        Report.FindPage("Page1")->Orientation = TReportOrientation::Landscape;
        Report.PrepareReport();
    }
};

TEST(ReportOutput, TheSheetPictureFillsALandscapeLetterPageInsideItsMargins) {
    TSheetReport Sheet;
    ASSERT_EQ(Sheet.Report.PreparedPageCount(), 1);
    const TPreparedPage& Page = Sheet.Report.PreparedReport().Pages[0];
    // The checks treat one page unit as one pixel at zoom 1.0, so the corners are mapped with
    // PageRect equal to the whole 1056 by 816 page.
    EXPECT_EQ(Page.Size(), QSizeF(1056, 816));
    const QImage Image = RenderPreparedPage(Page, 1.0);
    // The rendered sheet is saved to the artefact folder so it can be looked at when a check
    // fails. The checks themselves read the image in memory.
    Image.save(QString::fromStdString(TestArtefactFolder()) + "/report_booking_sheet.png");
    const TCorners Corners =
        CornersOn(QRectF(0, 0, 1056, 816), QSizeF(1056, 816), QSizeF(Sheet.Photo.size()));
    EXPECT_TRUE(SameColor(Image.pixelColor(Corners.Green.toPoint()), Qt::green));
    EXPECT_TRUE(SameColor(Image.pixelColor(Corners.Blue.toPoint()), Qt::blue));
    // The photograph is wider than its frame: it fills the width, between the side margins.
    EXPECT_TRUE(SameColor(Image.pixelColor(20, 408), Qt::red));
    EXPECT_TRUE(SameColor(Image.pixelColor(1035, 408), Qt::red));
    // x = 10 and x = 1046 lie outside the frame, in the page margins, which stay white.
    EXPECT_TRUE(SameColor(Image.pixelColor(10, 408), Qt::white));
    EXPECT_TRUE(SameColor(Image.pixelColor(1046, 408), Qt::white));
}

TEST(ReportOutput, TheSheetPictureIsDrawnWholeWhenPrintedOnA4Landscape) {
    TSheetReport Sheet;
    TTempDir Dir;
    const QString File = QString::fromStdString(Dir.File("sheet.pdf"));
    // A high-resolution PDF printer with zero margins, so the fitted report page can use the whole
    // A4 landscape sheet.
    QPrinter Printer(QPrinter::HighResolution);
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(File);
    Printer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
    // PrintReportTo is given the configured printer and writes through it into the PDF file set
    // above.
    PrintReportTo(Sheet.Report, Printer);
    ASSERT_EQ(PdfPageCount(File), 1);
    // pdfinfo's page size line names the paper, so A4 must have reached the PDF.
    EXPECT_TRUE(PdfInfo(File, "Page size").contains("(A4)"));
    // The page as poppler draws it, at 72 dots per inch.
    RunTool("pdftoppm", {"-r", "72", "-png", "-singlefile", File, Dir.File("sheet").c_str()});
    const QImage Image(QString::fromStdString(Dir.File("sheet.png")));
    ASSERT_FALSE(Image.isNull());
    Image.save(QString::fromStdString(TestArtefactFolder()) + "/report_booking_sheet_a4.png");
    // At 72 dots per inch one PDF point is one pixel. A4 landscape, about 842 by 595 points,
    // therefore gives that many pixels, give or take one for rounding.
    EXPECT_NEAR(Image.width(), 842, 1);
    EXPECT_NEAR(Image.height(), 595, 1);
    // The 1056 by 816 page is fitted into the 842 by 595 image. Its 1.29 ratio is narrower than
    // the paper's 1.42, so the height limits it and one page unit becomes 595 / 816, about 0.73
    // pixels, which CornersOn takes from PageRect's width.
    const QRectF PageRect = FitPage(QSizeF(1056, 816), QRectF(0, 0, Image.width(), Image.height()));
    const TCorners Corners = CornersOn(PageRect, QSizeF(1056, 816), QSizeF(Sheet.Photo.size()));
    // SameColor is given 8 here, where the on-screen test uses its default, since these pixels
    // come back through the PDF and pdftoppm.
    EXPECT_TRUE(SameColor(Image.pixelColor(Corners.Green.toPoint()), Qt::green, 8));
    EXPECT_TRUE(SameColor(Image.pixelColor(Corners.Blue.toPoint()), Qt::blue, 8));
}

TEST(ReportOutput, ALogoGoesIntoPicture1WithItsAspectKept) {
    TTempDir Dir;
    // A 2:1 orange logo, 200 by 100 pixels, in one fixed colour so any pixel inside it can be
    // checked against it.
    QImage Logo(200, 100, QImage::Format_RGB32);
    Logo.fill(QColor(255, 128, 0));
    ASSERT_TRUE(Logo.save(QString::fromStdString(Dir.File("logo.png"))));
    // A .png name holding plain text, and further down a name with no file behind it: both loads
    // must fail.
    WriteWholeFile(Dir.File("not-a-picture.png"), "plain text");
    WriteWholeFile(Dir.File("Invoice.fr3"), R"(<report>
  <page width="300" height="200" left="10" top="10" right="10" bottom="10">
    <reporttitle height="120">
      <picture name="Picture1" left="0" top="0" width="100" height="100"/>
    </reporttitle>
  </page>
</report>)");
    TReport Report("frxMAIN");
    ASSERT_TRUE(Report.LoadFromFile(QString::fromStdString(Dir.File("Invoice.fr3"))));
    // The name is looked up in lower case though the template says Picture1, so the lookup must
    // ignore case.
    TReportPicture* Picture = Report.FindPicture("picture1");
    ASSERT_NE(Picture, nullptr);
    EXPECT_FALSE(Picture->LoadFromFile(QString::fromStdString(Dir.File("not-a-picture.png"))));
    EXPECT_FALSE(Picture->LoadFromFile(QString::fromStdString(Dir.File("missing.png"))));
    // Neither failed load leaves an image behind, so the picture still has none before the real
    // logo is loaded.
    EXPECT_TRUE(Picture->Image().isNull());
    ASSERT_TRUE(Picture->LoadFromFile(QString::fromStdString(Dir.File("logo.png"))));
    Report.PrepareReport();
    // Zoom 2.0 makes every page unit two pixels, hence the doubled coordinates below.
    const QImage Page = RenderPreparedPage(Report.PreparedReport().Pages[0], 2.0);
    Page.save(QString::fromStdString(TestArtefactFolder()) + "/report_logo.png");
    // The frame is 10..110 both ways; the 2:1 logo takes 10..110 across and 35..85 down.
    EXPECT_TRUE(SameColor(Page.pixelColor(2 * 60, 2 * 60), QColor(255, 128, 0)));
    // (12, 37) is just inside the logo's top-left corner at (10, 35). (60, 30) and (60, 90) lie
    // inside the frame but above and below the logo, where the page stays white.
    EXPECT_TRUE(SameColor(Page.pixelColor(2 * 12, 2 * 37), QColor(255, 128, 0)));
    EXPECT_TRUE(SameColor(Page.pixelColor(2 * 60, 2 * 30), Qt::white));
    EXPECT_TRUE(SameColor(Page.pixelColor(2 * 60, 2 * 90), Qt::white));
}

// Rows of 20 units whose texts are too long for their memos: the name wraps onto a second
// line the row has no room for, the city (no word wrap) runs past the memo's right edge.
struct TClippedRows {
    TTempDir Dir;
    // Members are destroyed in reverse order: Report first, then Guests, then Owner, then the
    // temporary folder holding the template.
    TComponent Owner{nullptr};
    TReportDataSet Guests{"Guests"};
    TReport Report{"frxMAIN"};

    TClippedRows() {
        WriteWholeFile(Dir.File("Clipped.fr3"), R"(<report title="Clipped">
  <page width="400" height="300" left="20" top="20" right="20" bottom="20">
    <masterdata dataset="Guests" height="20">
      <memo left="0" top="0" width="150" height="20">[Guests.FirstName] [Guests.LastName]</memo>
      <memo name="City" left="200" top="0" width="100" height="20" wordwrap="false">[Guests.City]</memo>
    </masterdata>
  </page>
</report>)");
        // Only the first guest's texts are too long. Anna Berg from Oslo fits her memos and shows
        // that short text is left whole.
        Guests.SetDataSet(MakeGuests(
            Owner, {{"Konstantinos", "Papadopoulos-Georgiou", "", "Thessaloniki Makedonia"},
                    {"Anna", "Berg", "", "Oslo"}}));
        Report.AddDataSet(&Guests);
        EXPECT_TRUE(Report.LoadFromFile(QString::fromStdString(Dir.File("Clipped.fr3"))));
    }
    QString File(const char* Name) const { return QString::fromStdString(Dir.File(Name)); }
};

TEST(ReportOutput, TextCutByItsMemoIsNeitherDrawnNorWrittenToThePdf) {
    TClippedRows Rows;
    Rows.Report.PrepareReport();
    ASSERT_EQ(Rows.Report.PreparedPageCount(), 1);
    const QString File = Rows.File("clipped.pdf");
    Rows.Report.ExportToPdf(File);
    // Page 1's text as the PDF holds it, so the checks cover what is written to the file and not
    // only what is drawn.
    const QString Text = PdfPageText(File, 1);
    EXPECT_TRUE(Text.contains("Konstantinos")) << Text.toStdString();
    EXPECT_TRUE(Text.contains("Thessaloniki")) << Text.toStdString();
    EXPECT_TRUE(Text.contains("Anna Berg")) << Text.toStdString();
    // Papadopoulos-Georgiou goes to the name memo's hidden second line, and Makedonia runs past
    // the city memo's right edge at 20 + 200 + 100 = 320 units. None of it may reach the PDF.
    EXPECT_FALSE(Text.contains("Papadopoulos")) << Text.toStdString();
    EXPECT_FALSE(Text.contains("Georgiou")) << Text.toStdString();
    EXPECT_FALSE(Text.contains("Makedonia")) << Text.toStdString();
    // The first row's text line ends near 36 units down; its hidden second line would begin
    // above the row's bottom at 40. Nothing may be drawn between them.
    const double Zoom = 4;
    const QImage Page = RenderPreparedPage(Rows.Report.PreparedReport().Pages[0], Zoom);
    Page.save(QString::fromStdString(TestArtefactFolder()) + "/report_clipped_rows.png");
    int Inked = 0;
    // 36.5 to 39.75 units down, times zoom 4, are pixel rows 146 to 158. Across, 20 to 320 units
    // covers both memos, and any pixel darker than lightness 200 counts as ink.
    for (int Y = int(36.5 * Zoom); Y < int(39.75 * Zoom); ++Y)
        for (int X = int(20 * Zoom); X < int(320 * Zoom); ++X)
            if (Page.pixelColor(X, Y).lightness() < 200) ++Inked;
    EXPECT_EQ(Inked, 0);
    // The first line itself is there.
    int FirstLine = 0;
    // Rows 22 to 34 units, over the name memo's 20 to 170 units, must hold more than 100 clearly
    // dark pixels. This shows the band checked above is empty because of clipping, not because
    // nothing was drawn at all.
    for (int Y = int(22 * Zoom); Y < int(34 * Zoom); ++Y)
        for (int X = int(20 * Zoom); X < int(170 * Zoom); ++X)
            if (Page.pixelColor(X, Y).lightness() < 128) ++FirstLine;
    EXPECT_GT(FirstLine, 100);
}

TEST(ReportOutput, AMegabyteMemoPrintsOnlyTheLinesItsBoxHolds) {
    TClippedRows Rows;
    TReportMemo* City = Rows.Report.FindMemo("City");
    ASSERT_NE(City, nullptr);
    // Word wrap is switched on for the city memo, so the megabyte text is broken into lines, of
    // which the 20-unit row has room for one.
    City->WordWrap = true;
    QString Huge = QStringLiteral("first ");
    while (Huge.size() < 1024 * 1024) Huge += QStringLiteral("filler ");
    // SetText replaces [Guests.City], so both rows print the same huge text.
    City->SetText(Huge + QStringLiteral("last"));
    Rows.Report.PrepareReport();
    const QString File = Rows.File("huge.pdf");
    Rows.Report.ExportToPdf(File);
    // Each row's box holds one line, the text's first.
    const QString Text = RunTool("pdftotext", {File, "-"});
    // Two rows, each showing the text's first line, make exactly two occurrences of first.
    EXPECT_EQ(Text.count("first"), 2) << Text.toStdString();
    EXPECT_FALSE(Text.contains("last"));
    // Any line with filler in it must be the start of a row's text, so no later line of the huge
    // text reaches the PDF.
    for (const QString& Line : Text.split('\n'))
        if (Line.contains("filler")) {
            EXPECT_TRUE(Line.startsWith("first")) << Text.toStdString();
        }
}

// Loads TwoPages.fr3 and prepares it at once. The tests rely on its two pages, whose texts and
// papers they read back.
struct TTwoPageReport {
    TReport Report{"frxMAIN"};
    TTempDir Dir;
    TTwoPageReport() {
        EXPECT_TRUE(Report.LoadFromFile(TestTemplate("TwoPages.fr3")));
        Report.PrepareReport();
        EXPECT_EQ(Report.PreparedPageCount(), 2);
    }
    QString File(const char* Name) const { return QString::fromStdString(Dir.File(Name)); }
};

TEST(ReportOutput, PdfPagesTitlesAndPaperReadBack) {
    TTwoPageReport Two;
    const QString File = Two.File("two.pdf");
    Two.Report.ExportToPdf(File);
    // A copy of the PDF is kept with the test artefacts.
    WriteWholeFile(TestArtefactFolder() + "/report_two_pages.pdf",
                   ReadWholeFile(File.toStdString()));
    EXPECT_EQ(PdfPageCount(File), 2);
    // Before any SetReportName call the PDF title reads Two pages.
    EXPECT_EQ(PdfInfo(File, "Title"), "Two pages");
    EXPECT_TRUE(PdfPageText(File, 1).contains("First page"));
    EXPECT_FALSE(PdfPageText(File, 1).contains("Second page"));
    EXPECT_TRUE(PdfPageText(File, 2).contains("Second page"));
    // Each page keeps its own paper: A4 portrait, then A4 landscape.
    const QString Sizes = RunTool("pdfinfo", {"-f", "1", "-l", "2", File});
    // Portrait A4 is 595 by 841 or 842 points, and landscape the reverse. The [.\d]* parts allow
    // for fractions pdfinfo may print.
    EXPECT_TRUE(Sizes.contains(
        QRegularExpression("Page +1 size: +595[.\\d]* x 84[12][.\\d]* pts \\(A4\\)")))
        << Sizes.toStdString();
    EXPECT_TRUE(Sizes.contains(
        QRegularExpression("Page +2 size: +84[12][.\\d]* x 595[.\\d]* pts \\(A4\\)")))
        << Sizes.toStdString();
    // On other paper the pages are fitted to it.
    Two.Report.SetReportName("Booking Sheet JAN 2026");
    const QString OnLetter = Two.File("letter.pdf");
    // Passing Letter asks for that paper in place of each page's own, and pdfinfo then names
    // letter as the page size.
    Two.Report.ExportToPdf(OnLetter, QPageSize(QPageSize::Letter));
    EXPECT_EQ(PdfInfo(OnLetter, "Title"), "Booking Sheet JAN 2026");
    EXPECT_TRUE(PdfInfo(OnLetter, "Page size").contains("letter"));
    EXPECT_TRUE(PdfPageText(OnLetter, 2).contains("Second page"));
}

TEST(ReportOutput, ArialTemplatesEmbedTheMetricCompatibleLiberationSans) {
    // Arial is the templates' default font; another face with other widths would move every
    // column that was measured for it.
    TTwoPageReport Two;
    const QString File = Two.File("fonts.pdf");
    Two.Report.ExportToPdf(File);
    // pdffonts lists each font in the file. The regex takes the name at a line's start or after a
    // +, since embedded subsets carry a prefix ending in +.
    const QString Fonts = RunTool("pdffonts", {File});
    EXPECT_TRUE(Fonts.contains(
        QRegularExpression("(^|\\+)LiberationSans-Bold ", QRegularExpression::MultilineOption)))
        << Fonts.toStdString();
    EXPECT_FALSE(Fonts.contains("DejaVu")) << Fonts.toStdString();
}

TEST(ReportOutput, ThreeCopiesOfATwoPageReportGiveSixPages) {
    TTwoPageReport Two;
    const QString File = Two.File("copies.pdf");
    // With the dialog off, Print writes straight to FileName, and Copies 3 asks for the report
    // three times.
    Two.Report.PrintOptions().ShowDialog = false;
    Two.Report.PrintOptions().Copies = 3;
    Two.Report.PrintOptions().FileName = File;
    Two.Report.SetReportName("Booking Sheet FEB 2026");
    ASSERT_TRUE(Two.Report.Print());
    EXPECT_EQ(PdfPageCount(File), 6);
    EXPECT_EQ(PdfInfo(File, "Title"), "Booking Sheet FEB 2026");
    // Odd pages must read First page and even pages Second page. The copies follow one another
    // whole, 1 2 1 2 1 2, not 1 1 1 2 2 2.
    for (int Page = 1; Page <= 6; ++Page)
        EXPECT_TRUE(PdfPageText(File, Page).contains(Page % 2 == 1 ? "First page" : "Second page"))
            << "page " << Page;
}

TEST(ReportOutput, PrintingAsksThePrintDialogAndStopsWhenItIsCancelled) {
    TTwoPageReport Two;
    // For this test's scope, the dialog service is one whose answers are scripted and whose
    // requests are recorded.
    TScriptedDialogScope Dialogs;
    const QString File = Two.File("printed.pdf");
    Dialogs->SetPrintToPdf(File);
    // The first print dialog answers no, so Print returns false and writes nothing. The second
    // Print, with no answer scripted again, goes through to File.
    Dialogs->AnswerPrint(false);
    EXPECT_FALSE(Two.Report.Print());
    EXPECT_FALSE(QFile::exists(File));
    EXPECT_TRUE(Two.Report.Print());
    // Both prints asked the dialog, the cancelled one as well.
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::Print).size(), 2u);
    EXPECT_EQ(PdfPageCount(File), 2);
    // An empty report has nothing to print and asks nothing.
    Two.Report.Clear();
    EXPECT_FALSE(Two.Report.Print());
    // Still two requests: the cleared report refuses before any dialog is asked.
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::Print).size(), 2u);
}

TEST(ReportOutput, AnUnwritableFileRaisesForPdfAndPrinting) {
    TTwoPageReport Two;
    // no-such-folder does not exist inside the temporary folder, so the file cannot be created.
    const QString File = Two.File("no-such-folder/two.pdf");
    try {
        Two.Report.ExportToPdf(File);
        // Reached only if ExportToPdf returns without raising.
        FAIL() << "no error";
    } catch (const EReportError& E) {
        EXPECT_NE(E.Message().find("Cannot write the PDF file"), std::string::npos);
    }
    Two.Report.PrintOptions().ShowDialog = false;
    Two.Report.PrintOptions().FileName = File;
    try {
        Two.Report.Print();
        FAIL() << "no error";
    } catch (const EReportError& E) {
        // Printing's message is exactly the quoted path after Cannot print to.
        EXPECT_EQ(E.Message(), "Cannot print to \"" + File.toStdString() + '"');
    }
}

}  // namespace
