// The preview: pages and thumbnails, zoom steps and fitting, scrolling by wheel and hand, the
// zoom tool, printing, and several previews at once. Grabbed pictures go to the build folder.

#include "platform/report_view/report_preview.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include "gui_test_support.h"
#include "platform/ui/dialogs.h"
#include "temp_dir.h"
#include "tests/platform/report/report_test_support.h"

namespace {

// Three pages of guests (or as many as Count guests take) shown in a preview of 800 x 600.
struct TPreviewFixture {
    // Members are built in declaration order, so Owner exists before the constructor hands it to
    // MakeGuests, and Preview exists before Report.SetPreview takes its address.
    TComponent Owner{nullptr};
    TReportDataSet Guests{"Guests"};
    TReport Report{"frxMAIN"};
    TReportPreview Preview;

    // Guests 1 to 12 are in Greece and the rest in Italy, so the report has two country groups;
    // with the default Count of 30 the template makes three pages. The preview is sized and shown
    // before PrepareReport, and processEvents then runs the queued events, so sizes and thumbnails
    // are in place before any test reads them.
    explicit TPreviewFixture(int Count = 30) {
        std::vector<TGuestRow> Rows;
        for (int I = 1; I <= Count; ++I)
            Rows.push_back({"", QStringLiteral("Guest%1").arg(I).toStdString(),
                            I <= 12 ? "Greece" : "Italy", "", "10"});
        Guests.SetDataSet(MakeGuests(Owner, Rows));
        Report.AddDataSet(&Guests);
        EXPECT_TRUE(Report.LoadFromFile(TestTemplate("CountryList.fr3")));
        Report.SetPreview(&Preview);
        Preview.resize(800, 600);
        ShowAndWait(Preview);
        Report.PrepareReport();
        QCoreApplication::processEvents();
    }
    // PageRect values are in the viewport's coordinates, so the fitting checks compare them with
    // this rectangle.
    QRect Viewport() const { return Preview.PageView()->viewport()->rect(); }
};

TEST(ReportPreview, PreparingShowsEveryPageWithOneThumbnailEach) {
    TPreviewFixture Fixture;
    EXPECT_EQ(Fixture.Report.Preview(), &Fixture.Preview);
    EXPECT_EQ(Fixture.Preview.PageCount(), 3);
    EXPECT_EQ(Fixture.Preview.ThumbnailCount(), 3);
    EXPECT_TRUE(Fixture.Preview.ThumbnailsVisible());
    EXPECT_EQ(Fixture.Preview.PageNo(), 1);
    // Rows count from 0 while their labels count pages from 1, so row 1 reads "2".
    EXPECT_EQ(Fixture.Preview.Thumbnails()->item(1)->text(), "2");
    EXPECT_FALSE(Fixture.Preview.Thumbnails()->item(0)->icon().isNull());
    const QImage Image = GrabAndSave(Fixture.Preview, "report_preview");
    // The first page at zoom 1.0: 500 x 400 pixels, white, on the grey backdrop.
    const QRect Page = Fixture.Preview.PageRect(0);
    EXPECT_EQ(Page.size(), QSize(500, 400));
    // The grab covers the whole preview while PageRect is relative to the viewport, so every pixel
    // read adds this offset. The point (250, 300) lies inside the 500 x 400 page, and (-5, -5)
    // lies just outside its top left corner.
    const QPoint Offset = Fixture.Preview.PageView()->viewport()->mapTo(&Fixture.Preview, QPoint());
    EXPECT_TRUE(SameColor(PixelAt(Image, Offset + Page.topLeft() + QPoint(250, 300)), Qt::white));
    EXPECT_TRUE(
        SameColor(PixelAt(Image, Offset + Page.topLeft() - QPoint(5, 5)), QColor(128, 128, 128)));
    // The group header's silver band of the first row, 20 units below the title and header.
    EXPECT_TRUE(SameColor(PixelAt(Image, Offset + Page.topLeft() + QPoint(400, 80)),
                          QColor(192, 192, 192)));
}

TEST(ReportPreview, EveryThumbnailHasABorderThatSetsItOffTheWhiteList) {
    TPreviewFixture Fixture;
    QListWidget* List = Fixture.Preview.Thumbnails();
    ASSERT_EQ(List->count(), 3);
    GrabAndSave(Fixture.Preview, "report_preview_thumbnails");
    for (int Row = 0; Row < List->count(); ++Row) {
        const QImage Icon = List->item(Row)->icon().pixmap(List->iconSize()).toImage();
        ASSERT_FALSE(Icon.isNull());
        // For a 100 x 80 icon these are 99 and 79, the last pixel in each direction.
        const int Right = Icon.width() - 1, Bottom = Icon.height() - 1;
        // Pages of 500 x 400 make thumbnails of 100 x 80.
        EXPECT_EQ(Icon.size(), QSize(100, 80));
        // The middle of each side and two opposite corners must all be darker than lightness 160,
        // so a border runs all the way round every icon.
        const QPoint Edges[] = {{0, Bottom / 2}, {Right, Bottom / 2},
                                {Right / 2, 0},  {Right / 2, Bottom},
                                {0, 0},          {Right, Bottom}};
        for (const QPoint& Edge : Edges)
            EXPECT_LT(Icon.pixelColor(Edge).lightness(), 160)
                << "page " << Row + 1 << " at " << Edge.x() << ',' << Edge.y();
        // Two pixels in from the left edge is already past the border, where the white page shows.
        EXPECT_TRUE(SameColor(Icon.pixelColor(2, Bottom / 2), Qt::white)) << "page " << Row + 1;
    }
}

// A long report lists every page at once, but draws only the thumbnails in view; each one
// drawn later shows its own page.
TEST(ReportPreview, ThumbnailsOutOfViewAreDrawnWhenShownAndShowTheirOwnPages) {
    // The layout counter keeps running across tests, so each check uses the difference from this
    // starting value.
    const long long Before = PreparedPageLayoutCount();
    TPreviewFixture Fixture(600);
    TReportPreview& Preview = Fixture.Preview;
    QListWidget* List = Preview.Thumbnails();
    const int Pages = Preview.PageCount();
    ASSERT_GE(Pages, 30);
    ASSERT_EQ(List->count(), Pages);
    // Only the rows visible after preparing are laid out, so fewer than half of the 30 or more
    // pages may have been counted.
    const long long Shown = PreparedPageLayoutCount() - Before;
    EXPECT_GE(Shown, 1);
    EXPECT_LT(Shown, Pages / 2) << "the thumbnails laid every page out";
    // Scrolled to the end, the list draws the last pages.
    List->scrollToBottom();
    // repaint paints at once, not on a later event, so the count can be checked on the next line.
    List->viewport()->repaint();
    EXPECT_GT(PreparedPageLayoutCount() - Before, Shown);
    const std::vector<TPreparedPage>& Prepared = Preview.Report()->Pages;
    for (int Row : {0, Pages / 2, Pages - 1}) {
        const QImage Icon = List->item(Row)->icon().pixmap(List->iconSize()).toImage();
        const TPreparedPage& Page = Prepared[size_t(Row)];
        // Scaling by 100 / width draws the page 100 pixels wide, the same width as its thumbnail.
        const QImage Drawn = RenderPreparedPage(Page, 100.0 / Page.Size().width());
        ASSERT_EQ(Icon.size(), Drawn.size()) << "page " << Row + 1;
        // Inside its border the thumbnail is the page drawn at its size.
        const QRect Inside = Icon.rect().adjusted(1, 1, -1, -1);
        // Both images are converted to one format so that the comparison looks only at pixels.
        EXPECT_EQ(Icon.copy(Inside).convertToFormat(QImage::Format_RGB32),
                  Drawn.copy(Inside).convertToFormat(QImage::Format_RGB32))
            << "page " << Row + 1;
    }
    EXPECT_EQ(Preview.PageNo(), 1);
    // The current row follows the page number and is one lower.
    Preview.SetPageNo(Pages);
    EXPECT_EQ(Preview.PageNo(), Pages);
    EXPECT_EQ(List->currentRow(), Pages - 1);
}

// Scrolled through from the first page to the last, a long report keeps only the latest
// thumbnails; one dropped and shown again is the same picture as before.
TEST(ReportPreview, ALongReportKeepsTheLatestThumbnailsAndDrawsDroppedOnesAgainAlike) {
    TPreviewFixture Fixture(1200);
    TReportPreview& Preview = Fixture.Preview;
    QListWidget* List = Preview.Thumbnails();
    const int Pages = Preview.PageCount();
    // Ten pages beyond the limit mean that scrolling through them all has to drop thumbnails.
    ASSERT_GT(Pages, int(TReportPreview::KeptThumbnails) + 10);
    const auto Icon = [List](int Row) {
        return List->item(Row)->icon().pixmap(List->iconSize()).toImage();
    };
    const std::vector<int> Rows = {0, 1, Pages / 2};
    std::vector<QImage> First;
    for (int Row : Rows) First.push_back(Icon(Row));
    // The limit is checked after every step, not only at the end, so it cannot be exceeded even
    // for a moment.
    for (int Row = 0; Row < Pages; ++Row) {
        List->scrollToItem(List->item(Row));
        List->viewport()->repaint();
        ASSERT_LE(Preview.KeptThumbnailCount(), int(TReportPreview::KeptThumbnails))
            << "scrolled to page " << Row + 1;
    }
    EXPECT_EQ(Preview.KeptThumbnailCount(), int(TReportPreview::KeptThumbnails));
    List->scrollToTop();
    List->viewport()->repaint();
    for (size_t I = 0; I < Rows.size(); ++I) {
        ASSERT_FALSE(First[I].isNull());
        // Page 1, page 2 and the middle page were dropped on the way down. Redrawn, they must
        // match their first pictures exactly.
        EXPECT_EQ(Icon(Rows[I]), First[I]) << "page " << Rows[I] + 1;
    }
    EXPECT_LE(Preview.KeptThumbnailCount(), int(TReportPreview::KeptThumbnails));
    // The pages themselves are all still there to print.
    TTempDir Dir;
    const std::string File = Dir.File("long.pdf");
    // Dropping thumbnails must not drop pages, so the PDF has as many pages as the preview.
    Fixture.Report.ExportToPdf(QString::fromStdString(File));
    EXPECT_EQ(PdfPageCount(QString::fromStdString(File)), Pages);
}

TEST(ReportPreview, ZoomStepsByTwoTenthsAndComesBack) {
    TPreviewFixture Fixture;
    TReportPreview& Preview = Fixture.Preview;
    EXPECT_DOUBLE_EQ(Preview.Zoom(), 1.0);
    Preview.ZoomIn();
    EXPECT_DOUBLE_EQ(Preview.Zoom(), 1.2);
    // 500 x 400 at zoom 1.2 is 600 x 480.
    EXPECT_EQ(Preview.PageRect(0).size(), QSize(600, 480));
    GrabAndSave(Preview, "report_preview_zoom_1_2");
    Preview.ZoomOut();
    EXPECT_DOUBLE_EQ(Preview.Zoom(), 1.0);
    EXPECT_EQ(Preview.PageRect(0).size(), QSize(500, 400));
    // Twenty steps down and a hundred up are more than enough to reach each limit. The zoom stops
    // there and does not pass it.
    for (int I = 0; I < 20; ++I) Preview.ZoomOut();
    EXPECT_DOUBLE_EQ(Preview.Zoom(), TReportPreview::MinZoom);
    for (int I = 0; I < 100; ++I) Preview.ZoomIn();
    EXPECT_DOUBLE_EQ(Preview.Zoom(), TReportPreview::MaxZoom);
}

TEST(ReportPreview, PageWidthFillsTheWidgetAndFollowsItsSize) {
    TPreviewFixture Fixture;
    TReportPreview& Preview = Fixture.Preview;
    Preview.SetZoomMode(TPreviewZoomMode::zmPageWidth);
    // The fitted page leaves a PageGap margin on both sides. The 1 pixel tolerance allows for
    // rounding the zoom to whole pixels.
    const int Wanted = Fixture.Viewport().width() - 2 * TReportPreview::PageGap;
    EXPECT_NEAR(Preview.PageRect(0).width(), Wanted, 1);
    EXPECT_GT(Preview.Zoom(), 1.0);
    // A maximum of 0 means there is nothing to scroll sideways, so the page fits across.
    EXPECT_EQ(Preview.PageView()->horizontalScrollBar()->maximum(), 0);
    GrabAndSave(Preview, "report_preview_page_width");
    Preview.resize(600, 500);
    // The resize takes effect through events, so they are processed before the page width is
    // measured again.
    QCoreApplication::processEvents();
    EXPECT_NEAR(Preview.PageRect(0).width(),
                Fixture.Viewport().width() - 2 * TReportPreview::PageGap, 1);
    // Whole page: the page fits the view both ways.
    Preview.SetZoomMode(TPreviewZoomMode::zmWholePage);
    // Going to page 1 scrolls the first page into view, so its rectangle can lie inside the
    // viewport.
    Preview.SetPageNo(1);
    const QRect Whole = Preview.PageRect(0);
    EXPECT_TRUE(Fixture.Viewport().contains(Whole));
    const int SpareAcross =
        Fixture.Viewport().width() - 2 * TReportPreview::PageGap - Whole.width();
    const int SpareDown =
        Fixture.Viewport().height() - 2 * TReportPreview::PageGap - Whole.height();
    // At most one pixel is spare in at least one direction, so the page is as large as the tighter
    // direction allows.
    EXPECT_LE(std::min(SpareAcross, SpareDown), 1);
    GrabAndSave(Preview, "report_preview_whole_page");
    // A zoom step leaves the fitting mode.
    Preview.ZoomIn();
    EXPECT_EQ(Preview.ZoomMode(), TPreviewZoomMode::zmDefault);
}

TEST(ReportPreview, WheelThumbnailsAndPageNumbersMoveTogether) {
    TPreviewFixture Fixture;
    TReportPreview& Preview = Fixture.Preview;
    QScrollBar* Bar = Preview.PageView()->verticalScrollBar();
    std::vector<int> Changes;
    QObject::connect(&Preview, &TReportPreview::PageChanged,
                     [&](int PageNo) { Changes.push_back(PageNo); });
    // A negative delta scrolls down, moving the bar by the same 120 pixels.
    Preview.MouseWheelScroll(-120);
    EXPECT_EQ(Bar->value(), 120);
    Preview.MouseWheelScroll(120);
    EXPECT_EQ(Bar->value(), 0);
    // The two wheel moves above stay on page 1 and emit no PageChanged. Only this change and the
    // thumbnail change below are recorded.
    Preview.SetPageNo(3);
    EXPECT_EQ(Preview.PageNo(), 3);
    EXPECT_EQ(Preview.Thumbnails()->currentRow(), 2);
    Preview.Thumbnails()->setCurrentRow(1);
    EXPECT_EQ(Preview.PageNo(), 2);
    // Choosing a thumbnail scrolls so that its page starts PageGap below the top of the view.
    EXPECT_EQ(Preview.PageRect(1).top(), TReportPreview::PageGap);
    EXPECT_EQ(Changes, (std::vector<int>{3, 2}));
    // A real wheel turn scrolls the same way.
    QWheelEvent Wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const int Before = Bar->value();
    QCoreApplication::sendEvent(Preview.PageView()->viewport(), &Wheel);
    EXPECT_EQ(Bar->value(), Before + 120);
}

TEST(ReportPreview, TheHandDragsThePagesAndTheZoomToolZooms) {
    TPreviewFixture Fixture;
    TReportPreview& Preview = Fixture.Preview;
    QWidget* View = Preview.PageView()->viewport();
    EXPECT_EQ(Preview.Tool(), TPreviewTool::ptHand);
    // Pressing at y 300 and moving to y 100 drags the pages up by 200 pixels, which scrolls down
    // by 200. The move event carries LeftButton among its held buttons, so it counts as part of a
    // drag.
    QTest::mousePress(View, Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    QMouseEvent Move(QEvent::MouseMove, QPointF(200, 100), QPointF(200, 100), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(View, &Move);
    QTest::mouseRelease(View, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_EQ(Preview.PageView()->verticalScrollBar()->value(), 200);
    Preview.SetTool(TPreviewTool::ptZoom);
    // Under the zoom tool, a left click zooms in one step and a right click zooms out one step.
    QTest::mouseClick(View, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_DOUBLE_EQ(Preview.Zoom(), 1.2);
    QTest::mouseClick(View, Qt::RightButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_DOUBLE_EQ(Preview.Zoom(), 1.0);
}

TEST(ReportPreview, EachPageIsLaidOutOnceForRepaintsThumbnailsAndPrinting) {
    const long long Before = PreparedPageLayoutCount();
    TPreviewFixture Fixture;
    TReportPreview& Preview = Fixture.Preview;
    GrabAndSave(Preview, "report_preview_layouts");
    // Showing the preview and its thumbnails lays each of the 3 pages out exactly once.
    EXPECT_EQ(PreparedPageLayoutCount() - Before, 3) << "the thumbnails laid every page out";
    // Zooming, repainting, exporting to PDF and drawing each page at half size all reuse those
    // layouts, so the count stays at 3.
    for (int Page = 1; Page <= 3; ++Page) {
        Preview.SetPageNo(Page);
        Preview.ZoomIn();
        Preview.PageView()->viewport()->repaint();
    }
    TTempDir Dir;
    Fixture.Report.ExportToPdf(QString::fromStdString(Dir.File("layouts.pdf")));
    for (const TPreparedPage& Page : Fixture.Report.PreparedReport().Pages)
        RenderPreparedPage(Page, 0.5);
    EXPECT_EQ(PreparedPageLayoutCount() - Before, 3);
    // Preparing again makes new pages, laid out anew.
    Fixture.Report.PrepareReport();
    // A second PrepareReport makes three new pages, which adds three layouts.
    EXPECT_EQ(PreparedPageLayoutCount() - Before, 6);
}

TEST(ReportPreview, SeveralPreviewsKeepTheirOwnPages) {
    TPreviewFixture Fixture;
    TReportPreview Housekeeping;
    Housekeeping.resize(400, 300);
    // Switching the report to a second preview and preparing a different template fills only the
    // new preview. The first keeps its three pages from the earlier template.
    Fixture.Report.SetPreview(&Housekeeping);
    ASSERT_TRUE(Fixture.Report.LoadFromFile(TestTemplate("TwoPages.fr3")));
    Fixture.Report.PrepareReport();
    EXPECT_EQ(Housekeeping.PageCount(), 2);
    EXPECT_EQ(Fixture.Preview.PageCount(), 3) << "the first preview keeps its pages";
    EXPECT_EQ(Fixture.Preview.Report()->Pages[0].Texts().front(), "Guests");
    // Once the report is detached, preparing it again does not touch Housekeeping's two pages.
    Fixture.Report.SetPreview(nullptr);
    Fixture.Report.PrepareReport();
    EXPECT_EQ(Housekeeping.PageCount(), 2);
    Housekeeping.Clear();
    EXPECT_EQ(Housekeeping.PageCount(), 0);
    // An empty preview reports page 0, not 1.
    EXPECT_EQ(Housekeeping.PageNo(), 0);
    EXPECT_EQ(Housekeeping.ThumbnailCount(), 0);
}

TEST(ReportPreview, PrintingFromThePreviewGoesThroughThePrintDialog) {
    TPreviewFixture Fixture;
    // The scripted dialogs answer the print dialog by printing to File. The request count shows
    // that Print opened that dialog exactly once.
    TScriptedDialogScope Dialogs;
    TTempDir Dir;
    const QString File = QString::fromStdString(Dir.File("preview.pdf"));
    Dialogs->SetPrintToPdf(File);
    ASSERT_TRUE(Fixture.Preview.Print());
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::Print).size(), 1u);
    EXPECT_EQ(PdfPageCount(File), 3);
    EXPECT_EQ(PdfInfo(File, "Title"), "Guests by Country");
    EXPECT_TRUE(PdfPageText(File, 2).contains("Page 2 of 3"));
}

}  // namespace
