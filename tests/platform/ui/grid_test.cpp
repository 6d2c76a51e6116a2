// The string grid driven like a user would: mouse over cells, merged ranges, colours seen in a
// grabbed picture, the selection resizer, cell objects, hidden columns, sorting, scrolling,
// buttons in cells, a header check box, the sort indicator and the picture of the whole grid.

#include "platform/ui/grid.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "temp_dir.h"

namespace {

// A sheet like the booking sheet: 3 fixed rows and columns, a leap year of day columns.
struct TSheet {
    TStringGrid Grid;
    // With the defaults, 3 + 366 = 369 columns and 3 + 200 = 203 rows.
    TSheet(int Days = 366, int Rooms = 200) {
        // A 900 by 500 widget shows only part of the sheet, which the scrolling and visible-count
        // tests rely on.
        Grid.resize(900, 500);
        Grid.SetColCount(3 + Days);
        Grid.SetRowCount(3 + Rooms);
        Grid.SetFixedCols(3);
        Grid.SetFixedRows(3);
        Grid.SetDefaultColWidth(40);
        Grid.SetDefaultRowHeight(30);
        // The wide room column sets the widths the picture test adds up: 40 + 150 + 40 before the
        // days.
        Grid.SetColWidth(1, 150);
        // Shown and laid out before any test reads CellRect or clicks, so the geometry is the one
        // on screen.
        ShowAndWait(Grid);
    }
    // Mouse events go to the viewport, and Center gives the cell's centre in its coordinates.
    QWidget* Viewport() { return Grid.viewport(); }
    QPoint Center(int Col, int Row) { return Grid.CellRect(Col, Row).center(); }
};

// Records the cells reported for each kind of click, in the order they came.
struct TEventLog {
    std::vector<QPoint> Clicks, DoubleClicks, RightClicks;
};

// A cell graphic for the tests: it fills the rectangle it is given and records the last rectangle,
// row and column, and how often it was drawn.
class TFillGraphic : public ICellGraphic {
public:
    explicit TFillGraphic(QColor Fill) : FFill(Fill) {}
    // Draw receives Row before Col, the reverse of the grid's Col, Row order elsewhere.
    void Draw(QPainter& Canvas, const QRect& R, TStringGrid&, bool, int Row, int Col) override {
        // The fill is inset by a pixel or two, so checks sample the middle of a spanned cell.
        Canvas.fillRect(R.adjusted(1, 2, -1, -1), FFill);
        LastRect = R;
        LastRow = Row;
        LastCol = Col;
        ++Draws;
    }
    // Reports no size of its own and IsBackground as true.
    int CellWidth() override { return 0; }
    int CellHeight() override { return 0; }
    bool IsBackground() override { return true; }

    // Filled in by Draw and read by the test's expectations.
    QRect LastRect;
    int LastRow = -1, LastCol = -1, Draws = 0;

private:
    QColor FFill;
};

}  // namespace

TEST(StringGrid, ClickDoubleClickAndRightClickReportTheirCells) {
    TSheet Sheet;
    TEventLog Log;
    Sheet.Grid.OnClickCell = [&](int Col, int Row) { Log.Clicks.push_back({Col, Row}); };
    Sheet.Grid.OnDblClickCell = [&](int Col, int Row) { Log.DoubleClicks.push_back({Col, Row}); };
    Sheet.Grid.OnRightClickCell = [&](int Col, int Row) { Log.RightClicks.push_back({Col, Row}); };

    // Press and release at the centre of body cell (5,4).
    QTest::mouseClick(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(5, 4));
    // Clicks is checked only at its two ends below, since a double click may also add entries for
    // (7,10).
    QTest::mouseDClick(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(7, 10));
    // A right click on fixed column 1 is reported too.
    QTest::mouseClick(Sheet.Viewport(), Qt::RightButton, {}, Sheet.Center(1, 6));
    QTest::mouseClick(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(0, 0));

    ASSERT_GE(Log.Clicks.size(), 2u);
    EXPECT_EQ(Log.Clicks.front(), QPoint(5, 4));
    EXPECT_EQ(Log.Clicks.back(), QPoint(0, 0));  // fixed cells report too; handlers decide
    ASSERT_EQ(Log.DoubleClicks.size(), 1u);
    EXPECT_EQ(Log.DoubleClicks[0], QPoint(7, 10));
    ASSERT_EQ(Log.RightClicks.size(), 1u);
    EXPECT_EQ(Log.RightClicks[0], QPoint(1, 6));
    // The current cell is the double-clicked one: the right click and the click on fixed cell
    // (0,0) did not move it.
    EXPECT_EQ(Sheet.Grid.Col(), 7);
    EXPECT_EQ(Sheet.Grid.Row(), 10);
}

TEST(StringGrid, DragWithRangeSelectionSelectsTheCellsCrossed) {
    TSheet Sheet;
    std::vector<QPoint> Moves;
    QPoint Down(-1, -1), Up(-1, -1);
    // The handler gets viewport pixels; MouseToCell turns them into a column and a row.
    Sheet.Grid.OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
        int Col, Row;
        Sheet.Grid.MouseToCell({X, Y}, Col, Row);
        Down = {Col, Row};
        Sheet.Grid.SetRangeSelect(true);  // as the sheet does on a press
    };
    Sheet.Grid.OnMouseUp = [&](Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
        int Col, Row;
        Sheet.Grid.MouseToCell({X, Y}, Col, Row);
        Up = {Col, Row};
    };
    QTest::mousePress(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(4, 5));
    // Each move is built by hand with LeftButton among its buttons, so the grid sees the button
    // held while the pointer crosses columns 5 to 8 of row 5.
    for (int Col = 5; Col <= 8; ++Col) {
        QMouseEvent Move(QEvent::MouseMove, Sheet.Center(Col, 5),
                         Sheet.Viewport()->mapToGlobal(Sheet.Center(Col, 5)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Sheet.Viewport(), &Move);
    }
    QTest::mouseRelease(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(8, 5));

    EXPECT_EQ(Down, QPoint(4, 5));
    EXPECT_EQ(Up, QPoint(8, 5));
    // TGridRect is Left, Top, Right, Bottom: columns 4 to 8 of row 5, five columns.
    EXPECT_EQ(Sheet.Grid.Selection(), (TGridRect{4, 5, 8, 5}));
    EXPECT_EQ(Sheet.Grid.SelectedColCount(), 5);
    // The current cell stays on the cell where the press began.
    EXPECT_EQ(Sheet.Grid.Col(), 4);
}

TEST(StringGrid, MergedCellPaintsAcrossItsSpanAndReadsAsOneCell) {
    TSheet Sheet;
    const QColor Red(255, 0, 0);
    // Columns 5 to 8 of row 4: start column, start row, then four columns by one row.
    Sheet.Grid.MergeCells(5, 4, 4, 1);
    // The space is the text that the check below reads back through a non-base cell.
    Sheet.Grid.SetCell(5, 4, " ");
    Sheet.Grid.SetCellColor(5, 4, clRed);
    Sheet.Grid.SetCellColor(10, 4, clRed);  // a single red cell for the grid line between

    EXPECT_EQ(Sheet.Grid.Cell(7, 4), " ");  // every cell of the range reads its base
    EXPECT_TRUE(Sheet.Grid.IsMergedCell(8, 4));
    EXPECT_FALSE(Sheet.Grid.IsMergedCell(9, 4));
    EXPECT_EQ(Sheet.Grid.BaseCell(8, 4), QPoint(5, 4));
    const QRect Whole = Sheet.Grid.CellRect(7, 4);
    EXPECT_EQ(Whole, Sheet.Grid.CellRect(5, 4));
    // Four columns at the default 40 pixels.
    EXPECT_EQ(Whole.width(), 4 * 40);

    // GrabAndSave returns the picture it saves under that name.
    QImage Image = GrabAndSave(Sheet.Grid, "grid_merged_cell");
    // The picture is of the whole grid widget, so viewport coordinates shift by the viewport's
    // place inside it.
    const QPoint ViewOffset = Sheet.Viewport()->pos();
    const int Y = Whole.center().y();
    // Red from the first to the last spanned column, also where column lines would be.
    for (int Col = 5; Col <= 8; ++Col) {
        // Boundary is the last pixel of column Col; for Col 5 that is left + 39. Boundary - 20
        // lies mid-column, and Boundary is where a column line would be drawn; for Col 8 it is the
        // range's own right edge, so only its middle is checked.
        const int Boundary = Whole.left() + (Col - 5 + 1) * 40 - 1;
        EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + QPoint(Boundary - 20, Y)), Red)) << Col;
        if (Col < 8) {
            EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + QPoint(Boundary, Y)), Red)) << Col;
        }
    }
    // An unmerged cell keeps its grid line on the right edge.
    const QRect Single = Sheet.Grid.CellRect(10, 4);
    // The single red cell's rightmost pixel is its grid line, not red.
    EXPECT_FALSE(SameColor(PixelAt(Image, ViewOffset + QPoint(Single.right(), Y)), Red));
    EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + Single.center()), Red));
}

TEST(StringGrid, CellColoursAreThoseSet) {
    TSheet Sheet;
    struct {
        int Col, Row;
        TColor Color;
    } Cases[] = {{3, 3, 0x9DFF9D}, {4, 3, 0x80FFFF}, {5, 2, 0x6F9DFF}, {0, 5, clYellow}};
    for (const auto& Case : Cases) Sheet.Grid.SetCellColor(Case.Col, Case.Row, Case.Color);
    QImage Image = GrabAndSave(Sheet.Grid, "grid_cell_colours");
    const QPoint ViewOffset = Sheet.Viewport()->pos();
    for (const auto& Case : Cases) {
        QColor Seen = PixelAt(Image, ViewOffset + Sheet.Grid.CellRect(Case.Col, Case.Row).center());
        // ToQColor turns the grid's colour value into a QColor for the comparison.
        EXPECT_TRUE(SameColor(Seen, ToQColor(Case.Color)))
            << Case.Col << "," << Case.Row << " " << Seen.name().toStdString();
    }
    // An uncoloured body cell is the grid's colour (white).
    EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + Sheet.Center(6, 6)), Qt::white));
}

TEST(StringGrid, CellObjectIsDrawnOverItsWholeRange) {
    TSheet Sheet;
    // Held by shared_ptr so the test keeps its own reference; use_count later shows whether the
    // grid still holds one.
    auto Graphic = std::make_shared<TFillGraphic>(QColor(0, 0, 200));
    Sheet.Grid.MergeCells(6, 5, 3, 1);
    Sheet.Grid.SetCellGraphic(6, 5, Graphic);
    QImage Image = GrabAndSave(Sheet.Grid, "grid_cell_object");
    ASSERT_GE(Graphic->Draws, 1);
    // The rectangle drawn is the whole merged range, the same that CellRect gives for its base.
    EXPECT_EQ(Graphic->LastRect, Sheet.Grid.CellRect(6, 5));
    EXPECT_EQ(Graphic->LastRow, 5);
    EXPECT_EQ(Graphic->LastCol, 6);
    const QPoint ViewOffset = Sheet.Viewport()->pos();
    // The centre of column 8, the last spanned column, shows the fill.
    EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + Sheet.Center(8, 5)), QColor(0, 0, 200)));
    // Clearing the cell drops the object and the merge.
    Sheet.Grid.ClearCell(7, 5);
    EXPECT_EQ(Sheet.Grid.CellGraphic(6, 5), nullptr);
    EXPECT_FALSE(Sheet.Grid.IsMergedCell(7, 5));
    // Only the test's own pointer is left.
    EXPECT_EQ(Graphic.use_count(), 1);
}

TEST(StringGrid, DrawHookRunsAfterEachVisibleCellOnly) {
    TSheet Sheet;  // 369 x 203 cells
    int Calls = 0;
    std::vector<QPoint> Seen;
    Sheet.Grid.OnDrawCell = [&](QPainter& Canvas, int Col, int Row, const QRect& R) {
        ++Calls;
        Seen.push_back({Col, Row});
        // Green over one cell shows that the hook paints after the grid's own drawing of that
        // cell.
        if (Col == 4 && Row == 4) Canvas.fillRect(R, Qt::green);
    };
    QImage Image = GrabAndSave(Sheet.Grid, "grid_draw_hook");
    // Four rows and columns to spare on each axis allow for the fixed cells and the ones partly in
    // view.
    const int VisibleCells =
        (Sheet.Grid.VisibleColCount() + 4) * (Sheet.Grid.VisibleRowCount() + 4);
    EXPECT_GT(Calls, 0);
    EXPECT_LE(Calls, VisibleCells);
    // 369 × 203 = 74907 cells, and 74907 / 20 = 3745: far fewer calls than cells proves that cells
    // out of view are not drawn.
    EXPECT_LT(Calls, 369 * 203 / 20);
    const QPoint ViewOffset = Sheet.Viewport()->pos();
    EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + Sheet.Center(4, 4)), Qt::green));
}

TEST(StringGrid, SelectionResizerReportsOldAndNewBlocks) {
    TSheet Sheet;
    Sheet.Grid.MergeCells(5, 4, 3, 1);
    // A click in the middle of a merged range selects all of it.
    QTest::mouseClick(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(6, 4));
    EXPECT_EQ(Sheet.Grid.Selection(), (TGridRect{5, 4, 7, 4}));  // the whole merged range
    // Turned on after the click, so the click above selected in the ordinary way.
    Sheet.Grid.SetSelectionResizer(true);
    TGridRect Old, New;
    int Reports = 0;
    Sheet.Grid.OnSelectionResize = [&](const TGridRect& O, const TGridRect& N) {
        Old = O;
        New = N;
        ++Reports;
    };
    const QRect Range = Sheet.Grid.CellRect(5, 4);
    // One pixel right of the selected block's right edge, at its middle height.
    const QPoint Edge(Range.right() + 1, Range.center().y());
    QTest::mousePress(Sheet.Viewport(), Qt::LeftButton, {}, Edge);
    // Built by hand so the button is held during the move.
    QMouseEvent Move(QEvent::MouseMove, Sheet.Center(9, 4),
                     Sheet.Viewport()->mapToGlobal(Sheet.Center(9, 4)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Sheet.Viewport(), &Move);
    QTest::mouseRelease(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(9, 4));
    // A single report for the whole drag.
    ASSERT_EQ(Reports, 1);
    EXPECT_EQ(Old, (TGridRect{5, 4, 7, 4}));
    EXPECT_EQ(New, (TGridRect{5, 4, 9, 4}));
    GrabAndSave(Sheet.Grid, "grid_selection_resized");
}

TEST(StringGrid, MergingOverAnotherRangeSplitsItAndStopsAtTheEdge) {
    // 13 columns (0 to 12) and 8 rows.
    TSheet Sheet(10, 5);
    Sheet.Grid.MergeCells(3, 3, 4, 1);
    Sheet.Grid.MergeCells(5, 3, 3, 1);  // overlaps the first
    // The first range, columns 3 to 6, is split as a whole, not just where the ranges overlap.
    EXPECT_FALSE(Sheet.Grid.IsMergedCell(3, 3));
    EXPECT_EQ(Sheet.Grid.CellRange(6, 3), (TGridRect{5, 3, 7, 3}));
    Sheet.Grid.MergeCells(10, 4, 30, 1);  // runs past the last column
    EXPECT_EQ(Sheet.Grid.CellRange(12, 4), (TGridRect{10, 4, 12, 4}));
    // Twelve columns leave only 0 to 11, so the range ending at column 12 no longer fits.
    Sheet.Grid.SetColCount(12);  // cuts that range: it is split
    EXPECT_FALSE(Sheet.Grid.IsMergedCell(10, 4));
}

// With heads that fit, a column is at least as wide as its head in either language, whatever
// width is set later (0 still hides it), and the head is drawn whole, with no ellipsis.
TEST(StringGrid, ColumnsWithHeadsThatFitShowTheirHeadsWhole) {
    const char* Heads[] = {"Frequency (days)",     "Συχνότητα (ημέρες)",
                           "Κωδικός Συνεργάτη",    "Χωρίς ενέργεια την τελευταία νύχτα",
                           "Τιμή Επιπλέον Νύχτας", "Ελάχιστη Διαμονή",
                           "Πιστωτική Κάρτα",      "Προμήθεια (%)"};
    TStringGrid Grid;
    Grid.SetColCount(2);
    Grid.SetRowCount(3);
    Grid.SetFixedRows(1);
    // Set before the heads are written, so every head below is fitted as it is set.
    Grid.SetHeadsFit(true);
    for (const char* Head : Heads) {
        const QString Text = QString::fromUtf8(Head);
        SCOPED_TRACE(Head);
        // Narrowed before the text is written, so each head starts from a column that is too
        // narrow.
        Grid.SetColWidth(0, 20);
        Grid.SetCell(0, 0, Text);
        const QFontMetrics Metrics(Grid.CellFont(0, 0));
        // 20 is too narrow, 400 is kept as asked, and 30 narrows back to no less than the head
        // needs.
        for (int Width : {20, 400, 30}) {
            Grid.SetColWidth(0, Width);
            EXPECT_GE(Grid.ColWidth(0), Width);
            // The room the painter gives the text, its margins aside.
            EXPECT_EQ(Metrics.elidedText(Text, Qt::ElideRight, Grid.ColWidth(0) - 4), Text);
        }
        Grid.SetColWidth(0, 0);
        EXPECT_EQ(Grid.ColWidth(0), 0);
        // A body cell widens nothing.
        Grid.SetColWidth(1, 20);
        Grid.SetCell(1, 1, Text);
        EXPECT_EQ(Grid.ColWidth(1), 20);
    }
}

// A head fitted to its text keeps room beside it beyond the cell's margins: a text that
// touches the line between two heads reads as cut.
TEST(StringGrid, AFittedHeadKeepsRoomBesideItsText) {
    TStringGrid Grid;
    Grid.SetColCount(1);
    Grid.SetRowCount(2);
    Grid.SetFixedRows(1);
    Grid.SetHeadsFit(true);
    for (const char* Head : {"Κωδικός Πελάτη", "Επιπλέον Φόροι", "Συνολική Τιμή", "Extra Taxes"}) {
        const QString Text = QString::fromUtf8(Head);
        Grid.SetColWidth(0, 20);
        Grid.SetCell(0, 0, Text);
        // Set again after the text, to show that a later narrow width cannot undercut the fitted
        // one.
        Grid.SetColWidth(0, 20);
        // The text's own room, then the cell's two margins of 2, then 4 to spare.
        EXPECT_GE(Grid.ColWidth(0), Grid.CellTextSize(0, 0).width() + 4) << Head;
        // E.g. a text 100 pixels wide needs a column of at least 100 + 2 × 2 + 4 = 108.
        EXPECT_GE(Grid.ColWidth(0),
                  QFontMetrics(Grid.CellFont(0, 0)).horizontalAdvance(Text) + 2 * 2 + 4)
            << Head;
    }
}

TEST(StringGrid, HiddenColumnsTakeNoRoomAndKeepTheirIndex) {
    TSheet Sheet(20, 5);
    Sheet.Grid.SetCell(4, 3, "hidden");
    // The centre of column 5 while column 4 still shows, in viewport coordinates.
    const QPoint Before = Sheet.Center(5, 3);
    Sheet.Grid.HideColumn(4);
    EXPECT_TRUE(Sheet.Grid.IsHiddenColumn(4));
    int Col, Row;
    ASSERT_TRUE(Sheet.Grid.MouseToCell(Before, Col, Row));
    EXPECT_EQ(Col, 6);  // column 5 moved left into column 4's place
    // The hidden cell keeps its text under its own index.
    EXPECT_EQ(Sheet.Grid.Cell(4, 3), "hidden");
    Sheet.Grid.UnHideColumn(4);
    ASSERT_TRUE(Sheet.Grid.MouseToCell(Before, Col, Row));
    EXPECT_EQ(Col, 5);
}

TEST(StringGrid, HeaderClickSortsUnlessVetoed) {
    TStringGrid Grid;
    Grid.resize(400, 300);
    Grid.SetColCount(3);
    Grid.SetRowCount(5);
    Grid.SetFixedCols(0);
    Grid.SetFixedRows(1);
    const char* Names[] = {"Room", "Carol", "alice", "Bob", "dave"};
    // "10,5" uses a decimal comma, and "x" is not a number at all.
    const char* Amounts[] = {"Amount", "10,5", "2", "100", "x"};
    for (int Row = 0; Row < 5; ++Row) {
        Grid.SetCell(0, Row, Names[Row]);
        Grid.SetCell(1, Row, Amounts[Row]);
    }
    Grid.SetSortOnHeaderClick(true);
    // Only the amounts sort as numbers; the names keep the grid's default kind.
    Grid.SetSortKind(1, TGridSortKind::Number);
    bool Veto = true;
    std::vector<int> Asked;
    Grid.OnCanSort = [&](int Col, bool& Allow) {
        Asked.push_back(Col);
        // Each click asks the handler, and Veto decides whether the sort may run.
        Allow = !Veto;
    };
    ShowAndWait(Grid);
    auto Column = [&](int Col) {
        QStringList Texts;
        for (int Row = 1; Row < 5; ++Row) Texts << Grid.Cell(Col, Row);
        return Texts.join(',');
    };
    // A click on the fixed header row of column 1.
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 0).center());
    EXPECT_EQ(Column(1), "10,5,2,100,x");  // vetoed: untouched
    Veto = false;
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 0).center());
    // Joined with commas, the four cells read x, 2, 10,5 and 100: ascending, with the text that is
    // no number first.
    EXPECT_EQ(Column(1), "x,2,10,5,100");          // numbers with the decimal comma; text first
    // Each name follows its amount: x was dave's, 2 alice's, 10,5 Carol's and 100 Bob's.
    EXPECT_EQ(Column(0), "dave,alice,Carol,Bob");  // whole rows move
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 0).center());
    // The second click on the same header sorts descending, and the text goes last.
    EXPECT_EQ(Column(1), "100,10,5,2,x");
    // The handler is asked on every click, the vetoed one too.
    EXPECT_EQ(Asked, (std::vector<int>{1, 1, 1}));
}

// A centring asked for before the grid shows (its view not yet at its own width) holds once the
// grid shows at its size; a scroll in between wins.
TEST(StringGrid, ACentringAskedForBeforeShowingHoldsAtTheShownWidth) {
    for (const bool ScrolledBetween : {false, true}) {
        SCOPED_TRACE(ScrolledBetween ? "scrolled in between" : "centred only");
        TStringGrid Grid;
        // A small size, so the view is not at its final width when the centring is asked for.
        Grid.resize(100, 100);
        Grid.SetColCount(3 + 365);
        Grid.SetRowCount(3 + 12);
        Grid.SetFixedCols(3);
        Grid.SetFixedRows(3);
        Grid.SetDefaultColWidth(40);
        // Asked for before the grid is shown.
        Grid.ScrollToColumnCenter(150);
        // In the second round a scroll comes after the centring and must win over it.
        if (ScrolledBetween) Grid.SetLeftCol(40);
        Grid.resize(900, 500);
        ShowAndWait(Grid);
        if (ScrolledBetween) {
            EXPECT_EQ(Grid.LeftCol(), 40);
            continue;
        }
        const int Left = Grid.LeftCol();
        const int Visible = Grid.VisibleColCount();
        EXPECT_GT(Visible, 10);
        // The columns in view to the left and right of 150 differ by at most one; e.g. Left 140
        // with 21 visible puts 10 on each side.
        EXPECT_LE(std::abs((150 - Left) - (Left + Visible - 1 - 150)), 1);
    }
}

TEST(StringGrid, ScrollsAColumnToTheLeadingTrailingEdgeOrCentre) {
    TSheet Sheet;
    Sheet.Grid.ScrollToColumnLeading(100);
    EXPECT_EQ(Sheet.Grid.LeftCol(), 100);
    Sheet.Grid.ScrollToColumnTrailing(200);
    const int Visible = Sheet.Grid.VisibleColCount();
    // Trailing puts column 200 at the last visible place.
    EXPECT_EQ(Sheet.Grid.LeftCol() + Visible - 1, 200);
    Sheet.Grid.ScrollToColumnCenter(150);
    const int Left = Sheet.Grid.LeftCol();
    // Visible from the trailing scroll still holds, since every day column is 40 wide.
    EXPECT_LE(std::abs((150 - Left) - (Left + Visible - 1 - 150)), 1);
    Sheet.Grid.SetLeftCol(10000);  // past the end: the last columns fill the view
    // 368 is the last column index, 3 + 366 - 1.
    EXPECT_EQ(Sheet.Grid.LeftCol() + Sheet.Grid.VisibleColCount() - 1, 368);
    Sheet.Grid.SetLeftCol(0);  // never under the fixed columns
    EXPECT_EQ(Sheet.Grid.LeftCol(), 3);
    // Scrolled, the mouse still finds the right cells.
    Sheet.Grid.ScrollToColumnLeading(300);
    int Col, Row;
    ASSERT_TRUE(Sheet.Grid.MouseToCell(Sheet.Center(302, 7), Col, Row));
    EXPECT_EQ(QPoint(Col, Row), QPoint(302, 7));
    // Fixed column 1 stays in place under the same point however far the days are scrolled.
    ASSERT_TRUE(Sheet.Grid.MouseToCell(Sheet.Center(1, 7), Col, Row));
    EXPECT_EQ(QPoint(Col, Row), QPoint(1, 7));
}

TEST(StringGrid, RightClickShowsTheContextMenu) {
    TSheet Sheet;
    QMenu Menu;
    Menu.addAction("Block Room");
    Sheet.Grid.SetPopupMenu(&Menu);
    Sheet.Grid.OnRightClickCell = [&](int Col, int) {
        // The handler runs before the menu would show, so removing the menu there keeps it closed.
        if (Col < 3) Sheet.Grid.SetPopupMenu(nullptr);  // no menu on fixed cells
    };
    QTest::mouseClick(Sheet.Viewport(), Qt::RightButton, {}, Sheet.Center(1, 5));
    // The right click on a fixed cell showed no menu.
    EXPECT_FALSE(Menu.isVisible());
    // Put back, since the handler removed it.
    Sheet.Grid.SetPopupMenu(&Menu);
    QTest::mouseClick(Sheet.Viewport(), Qt::RightButton, {}, Sheet.Center(6, 5));
    EXPECT_TRUE(Menu.isVisible());
    // Closed so that the open menu does not carry over into later tests.
    Menu.close();
}

TEST(StringGrid, AlignmentEventAndCellTextsAsPainted) {
    TSheet Sheet(31, 3);
    std::vector<QPoint> Asked;
    // Both alignments are set only for row 1; other cells keep theirs.
    Sheet.Grid.OnGetAlignment = [&](int Col, int Row, THAlign& H, TVAlign& V) {
        Asked.push_back({Col, Row});
        if (Row == 1) {
            H = THAlign::Center;
            V = TVAlign::Center;
        }
    };
    // A line break in the text, wrapped by the word-wrap setting.
    Sheet.Grid.SetCell(3, 1, "Mon\n1");
    Sheet.Grid.SetWordWrap(3, 1, true);
    Sheet.Grid.SetFontBold(4, 1, true);
    Sheet.Grid.SetFontColor(4, 1, clRed);
    Sheet.Grid.SetCell(4, 1, "Sat\n6");
    // Row 1 raised from 30 to 40.
    Sheet.Grid.SetRowHeight(1, 40);
    THAlign H;
    TVAlign V;
    // CellAlignment returns the alignment in effect, with the event's answer applied.
    Sheet.Grid.CellAlignment(3, 1, H, V);
    EXPECT_EQ(H, THAlign::Center);
    Sheet.Grid.SetAlignment(5, 1, THAlign::Right, TVAlign::Bottom);
    Sheet.Grid.CellAlignment(5, 1, H, V);
    EXPECT_EQ(H, THAlign::Right);  // the cell's own alignment wins
    QImage Image = GrabAndSave(Sheet.Grid, "grid_headers");
    // Red text was painted somewhere in the Saturday header.
    const QRect R = Sheet.Grid.CellRect(4, 1).translated(Sheet.Viewport()->pos());
    bool FoundRed = false;
    // The whole header cell is scanned for one strongly red pixel; the thresholds leave room for
    // edges blended into the background.
    for (int X = R.left(); X <= R.right() && !FoundRed; ++X)
        for (int Y = R.top(); Y <= R.bottom() && !FoundRed; ++Y) {
            QColor C = PixelAt(Image, {X, Y});
            FoundRed = C.red() > 200 && C.green() < 80 && C.blue() < 80;
        }
    EXPECT_TRUE(FoundRed);
}

TEST(StringGrid, RowSizingDragsARowsLowerEdgeInTheFixedColumns) {
    TSheet Sheet(31, 10);
    std::vector<int> Resized;
    Sheet.Grid.OnRowResized = [&](int Row) { Resized.push_back(Row); };
    const QRect Room = Sheet.Grid.CellRect(0, 5);
    // One pixel below the bottom of row 5, in fixed column 0.
    const QPoint Edge(Room.center().x(), Room.bottom() + 1);
    QTest::mousePress(Sheet.Viewport(), Qt::LeftButton, {}, Edge);  // sizing off: a press
    QTest::mouseRelease(Sheet.Viewport(), Qt::LeftButton, {}, Edge + QPoint(0, 20));
    // Still the default 30.
    EXPECT_EQ(Sheet.Grid.RowHeight(5), 30);
    Sheet.Grid.SetRowSizing(true);
    QTest::mousePress(Sheet.Viewport(), Qt::LeftButton, {}, Edge);
    // Built by hand so the button is held while the edge moves 20 pixels down.
    QMouseEvent Move(QEvent::MouseMove, Edge + QPoint(0, 20),
                     Sheet.Viewport()->mapToGlobal(Edge + QPoint(0, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Sheet.Viewport(), &Move);
    QTest::mouseRelease(Sheet.Viewport(), Qt::LeftButton, {}, Edge + QPoint(0, 20));
    // 30 + 20 pixels of drag gives 50.
    EXPECT_EQ(Sheet.Grid.RowHeight(5), 50);
    // Reported once, for row 5.
    EXPECT_EQ(Resized, std::vector<int>{5});
}

TEST(StringGrid, ArrowKeysStepOverMergedRangesAndHiddenColumns) {
    TSheet Sheet(31, 10);
    Sheet.Grid.MergeCells(5, 4, 3, 1);
    // Column 9 hidden, so Right from 8 goes on to 10.
    Sheet.Grid.HideColumn(9);
    Sheet.Grid.SetCurrentCell(4, 4);
    // Keys go straight to the grid widget, whatever has the focus.
    QTest::keyClick(&Sheet.Grid, Qt::Key_Right);
    // Into the merged range, at its base column.
    EXPECT_EQ(QPoint(Sheet.Grid.Col(), Sheet.Grid.Row()), QPoint(5, 4));
    QTest::keyClick(&Sheet.Grid, Qt::Key_Right);
    EXPECT_EQ(Sheet.Grid.Col(), 8);  // past the merged range
    QTest::keyClick(&Sheet.Grid, Qt::Key_Right);
    EXPECT_EQ(Sheet.Grid.Col(), 10);  // past the hidden column
    QTest::keyClick(&Sheet.Grid, Qt::Key_Down);
    // Down keeps the column, 10.
    EXPECT_EQ(Sheet.Grid.Row(), 5);
    Sheet.Grid.SetCurrentCell(3, 3);
    QTest::keyClick(&Sheet.Grid, Qt::Key_Left);  // never into the fixed columns
    EXPECT_EQ(Sheet.Grid.Col(), 3);
}

TEST(StringGrid, AMergedRangeScrolledHalfOutOfViewStillPaintsItsVisiblePart) {
    TSheet Sheet;
    Sheet.Grid.MergeCells(3, 0, 31, 1);  // January's header over its days
    Sheet.Grid.SetCellColor(3, 0, clAqua);
    Sheet.Grid.SetCell(3, 0, "  January '2024");
    // The range's base column 3 is out of view; columns 20 to 33 of the range are still shown.
    Sheet.Grid.ScrollToColumnLeading(20);
    QImage Image = GrabAndSave(Sheet.Grid, "grid_scrolled_merge");
    const QPoint ViewOffset = Sheet.Viewport()->pos();
    // Above the text, which starts where the range comes into view.
    const int Y = Sheet.Grid.CellRect(3, 0).top() + 3;
    // The first January column in view, one in the middle, and the last, 3 + 31 - 1 = 33.
    for (int Col : {20, 25, 33}) {
        const int X = Sheet.Grid.CellRect(Col, 1).center().x();
        EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + QPoint(X, Y)), QColor(0, 255, 255)))
            << Col;
    }
    // The last fixed column keeps its width and colour while the days are scrolled.
    EXPECT_EQ(Sheet.Grid.CellRect(2, 5).width(), 40);
    // The fixed column keeps the grid's fixed colour, not the range's aqua.
    EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + Sheet.Grid.CellRect(2, 5).center()),
                          ToQColor(Sheet.Grid.FixedColor())));
    // The first day of February is not part of it.
    const int February = Sheet.Grid.CellRect(34, 1).center().x();
    EXPECT_FALSE(SameColor(PixelAt(Image, ViewOffset + QPoint(February, Y)), QColor(0, 255, 255)));
}

namespace {

// Whether every pixel of two equally sized blocks of a picture is the same.
bool SameBlock(const QImage& Image, const QRect& A, const QRect& B) {
    // Compares pixel by pixel over A's size and stops at the first difference, so B must be at
    // least as large as A.
    for (int Y = 0; Y < A.height(); ++Y)
        for (int X = 0; X < A.width(); ++X)
            if (PixelAt(Image, A.topLeft() + QPoint(X, Y)) !=
                PixelAt(Image, B.topLeft() + QPoint(X, Y)))
                return false;
    return true;
}

// How far apart two colours are (sum over the channels, 0 to 765).
int Contrast(const QColor& A, const QColor& B) {
    // E.g. black against white is 255 × 3 = 765.
    return std::abs(A.red() - B.red()) + std::abs(A.green() - B.green()) +
           std::abs(A.blue() - B.blue());
}

// The strongest contrast to Against among the pixels of a block.
int StrongestContrast(const QImage& Image, const QRect& Block, const QColor& Against) {
    // Starts at 0, and the block's edges are included.
    int Best = 0;
    for (int Y = Block.top(); Y <= Block.bottom(); ++Y)
        for (int X = Block.left(); X <= Block.right(); ++X)
            Best = std::max(Best, Contrast(PixelAt(Image, {X, Y}), Against));
    return Best;
}

}  // namespace

// A stay that began off-screen shows the start of its name where it comes into view, cut
// with an ellipsis; the month header of the scrolled month reads from its start too.
TEST(StringGrid, ARangeBegunOffScreenReadsFromTheStartOfItsText) {
    TSheet Sheet;
    const QString Name = QString::fromUtf8("Παπαδόπουλος Κωνσταντίνος");
    Sheet.Grid.MergeCells(3, 0, 31, 1);
    Sheet.Grid.SetCell(3, 0, QString::fromUtf8("  Ιανουάριος '2028"));
    Sheet.Grid.MergeCells(34, 0, 29, 1);
    Sheet.Grid.SetCell(34, 0, QString::fromUtf8("  Φεβρουάριος '2028"));
    // Row 5 began three nights before the view; row 6 begins at it; both show two nights.
    Sheet.Grid.MergeCells(17, 5, 5, 1);
    // Rows 6 and 7 span just those two columns.
    Sheet.Grid.MergeCells(20, 6, 2, 1);
    Sheet.Grid.MergeCells(20, 7, 2, 1);
    for (int Row : {5, 6, 7}) {
        // Each row's base is the first column of its range.
        Sheet.Grid.SetCellColor(Row == 5 ? 17 : 20, Row, 0x9DFF9D);
        Sheet.Grid.SetCell(Row == 5 ? 17 : 20, Row, Name);
    }
    // Row 7 holds the name already cut to the two nights, as the grid should cut it.
    QFont Font = Sheet.Grid.font();
    // The point size turned into pixels at 96 per inch, e.g. 9 points gives lround(12.0) = 12
    // pixels; the cut is measured with this font.
    Font.setPixelSize(static_cast<int>(std::lround(Font.pointSizeF() * 96.0 / 72.0)));
    // Two columns of 40 make 80, less 4 for the margins: 76.
    const int TextWidth = Sheet.Grid.CellRect(20, 6).width() - 4;
    const QString Cut = QFontMetrics(Font).elidedText(Name, Qt::ElideRight, TextWidth);
    // U+2026 is the ellipsis character.
    ASSERT_TRUE(Cut.endsWith(QChar(0x2026)));
    Sheet.Grid.SetCell(20, 7, Cut);
    // A checked-in stay in navy with white text, begun off-screen and picked by the user.
    Sheet.Grid.MergeCells(15, 9, 12, 1);
    Sheet.Grid.SetCellColor(15, 9, 0x800000);
    Sheet.Grid.SetFontColor(15, 9, clWhite);
    Sheet.Grid.SetCell(15, 9, QString::fromUtf8("Νικολαΐδης Μ • 6944 123456"));
    Sheet.Grid.ScrollToColumnLeading(20);
    // The current cell lies inside the navy range.
    Sheet.Grid.SetCurrentCell(24, 9);
    QImage Image = GrabAndSave(Sheet.Grid, "grid_scrolled_readable");
    const QPoint ViewOffset = Sheet.Viewport()->pos();

    // Row 5's range, moved up by one 30-pixel row against row 6's rectangle, leaves the part of it
    // over columns 20 and 21.
    const QRect Shown5 = Sheet.Grid.CellRect(17, 5)
                             .intersected(Sheet.Grid.CellRect(20, 6).translated(0, -30))
                             .translated(ViewOffset);
    const QRect Shown6 = Sheet.Grid.CellRect(20, 6).translated(ViewOffset);
    const QRect Shown7 = Sheet.Grid.CellRect(20, 7).translated(ViewOffset);
    // SameBlock needs blocks of the same size.
    ASSERT_EQ(Shown5.size(), Shown6.size());
    EXPECT_TRUE(SameBlock(Image, Shown5, Shown6));  // begun off-screen reads like begun here
    EXPECT_TRUE(SameBlock(Image, Shown6, Shown7));  // cut with an ellipsis
    // January's header has text within the first columns in view.
    const QRect Header = Sheet.Grid.CellRect(20, 0).united(Sheet.Grid.CellRect(21, 0));
    // More than 300 out of 765 against the fixed colour means dark text is painted there, not just
    // the background.
    EXPECT_GT(
        StrongestContrast(Image, Header.translated(ViewOffset), ToQColor(Sheet.Grid.FixedColor())),
        300);
}

TEST(StringGrid, FineWheelAndTouchpadDeltasAddUpToWholeRowsAndColumns) {
    struct TCase {
        const char* Name;
        QPoint Pixels, Angle;
        int Events;
        Qt::KeyboardModifiers Modifiers;
        // Expected change of TopRow and LeftCol; positive means further down or right.
        int Rows, Cols;  // expected movement
    } Cases[] = {
        {"fine wheel", {}, {0, -40}, 6, Qt::NoModifier, 6, 0},
        {"fine wheel with shift", {}, {0, -40}, 6, Qt::ShiftModifier, 0, 2},
        {"notched wheel", {}, {0, -120}, 2, Qt::NoModifier, 6, 0},
        {"touchpad down", {0, -10}, {0, -12}, 9, Qt::NoModifier, 3, 0},
        {"touchpad sideways", {-10, 0}, {-12, 0}, 8, Qt::NoModifier, 0, 2},
        {"touchpad back up", {0, 7}, {0, 8}, 9, Qt::NoModifier, -2, 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSheet Sheet;
        // Starting at 20 in both directions leaves room to move either way.
        Sheet.Grid.SetTopRow(20);
        Sheet.Grid.SetLeftCol(20);
        for (int I = 0; I < Case.Events; ++I) {
            const QPointF At = Sheet.Center(25, 25);
            QWheelEvent Wheel(At, Sheet.Viewport()->mapToGlobal(At), Case.Pixels, Case.Angle,
                              Qt::NoButton, Case.Modifiers, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(Sheet.Viewport(), &Wheel);
        }
        EXPECT_EQ(Sheet.Grid.TopRow(), 20 + Case.Rows);
        EXPECT_EQ(Sheet.Grid.LeftCol(), 20 + Case.Cols);
    }
}

TEST(StringGrid, TheCurrentCellAndTheSelectionAreFramedOnAnyColour) {
    const TColor Colours[] = {
        clBlack, clWhite, 0x800000 /* navy */, 0x00FFFF /* yellow */, 0x808080, 0x0000C0, 0x9DFF9D};
    for (TColor Colour : Colours) {
        SCOPED_TRACE(Colour);
        TSheet Sheet(31, 20);
        for (int Col = 3; Col < 15; ++Col) Sheet.Grid.SetCellColor(Col, 6, Colour);
        Sheet.Grid.SetCurrentCell(5, 6);
        QImage Image = GrabAndSave(Sheet.Grid, "grid_current_cell");
        const QPoint ViewOffset = Sheet.Viewport()->pos();
        const QColor Cell = ToQColor(Colour);
        const QRect R = Sheet.Grid.CellRect(5, 6).translated(ViewOffset);
        const int Y = R.center().y();
        // Four pixels in from the left edge, from the right edge and from the top must each hold
        // one pixel far from the cell's colour; on white, a black pixel gives 765.
        EXPECT_GT(StrongestContrast(Image, QRect(R.left(), Y, 4, 1), Cell), 300);
        EXPECT_GT(StrongestContrast(Image, QRect(R.right() - 4, Y, 4, 1), Cell), 300);
        EXPECT_GT(StrongestContrast(Image, QRect(R.center().x(), R.top(), 1, 4), Cell), 300);

        // A selected block is framed around its outside.
        Sheet.Grid.SetSelection(TGridRect{8, 6, 11, 6});
        Image = GrabAndSave(Sheet.Grid, "grid_selected_block");
        const QRect Block =
            Sheet.Grid.CellRect(8, 6).united(Sheet.Grid.CellRect(11, 6)).translated(ViewOffset);
        EXPECT_GT(StrongestContrast(Image, QRect(Block.left(), Y, 4, 1), Cell), 300);
        EXPECT_GT(StrongestContrast(Image, QRect(Block.right() - 4, Y, 4, 1), Cell), 300);
    }
}

TEST(StringGrid, PageHomeEndMoveTheCurrentCellAndShiftExtendsTheSelection) {
    TSheet Sheet(31, 200);
    Sheet.Grid.SetCurrentCell(5, 5);
    // The number of rows in view is the page size.
    const int Page = Sheet.Grid.VisibleRowCount();
    ASSERT_GT(Page, 5);
    QTest::keyClick(&Sheet.Grid, Qt::Key_PageDown);
    // PageDown moves the current cell exactly one page and scrolls the view.
    EXPECT_EQ(Sheet.Grid.Row(), 5 + Page);
    EXPECT_GT(Sheet.Grid.TopRow(), 3);
    QTest::keyClick(&Sheet.Grid, Qt::Key_PageUp);
    EXPECT_EQ(Sheet.Grid.Row(), 5);
    QTest::keyClick(&Sheet.Grid, Qt::Key_End);
    // End goes to the last column, 3 + 31 - 1 = 33, and scrolls it into view.
    EXPECT_EQ(QPoint(Sheet.Grid.Col(), Sheet.Grid.Row()), QPoint(33, 5));
    EXPECT_EQ(Sheet.Grid.LeftCol() + Sheet.Grid.VisibleColCount() - 1, 33);
    QTest::keyClick(&Sheet.Grid, Qt::Key_Home);
    EXPECT_EQ(QPoint(Sheet.Grid.Col(), Sheet.Grid.Row()), QPoint(3, 5));
    QTest::keyClick(&Sheet.Grid, Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End goes to the last column and the last row, 3 + 200 - 1 = 202.
    EXPECT_EQ(QPoint(Sheet.Grid.Col(), Sheet.Grid.Row()), QPoint(33, 202));
    QTest::keyClick(&Sheet.Grid, Qt::Key_Home, Qt::ControlModifier);
    // Ctrl+Home goes to the first cell that is not fixed.
    EXPECT_EQ(QPoint(Sheet.Grid.Col(), Sheet.Grid.Row()), QPoint(3, 3));

    Sheet.Grid.SetCurrentCell(5, 4);
    for (int I = 0; I < 3; ++I) QTest::keyClick(&Sheet.Grid, Qt::Key_Right, Qt::ShiftModifier);
    // The anchor is (5,4), and three shifted Rights take the block to column 8.
    EXPECT_EQ(Sheet.Grid.Selection(), (TGridRect{5, 4, 8, 4}));
    QTest::keyClick(&Sheet.Grid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Sheet.Grid.Selection(), (TGridRect{5, 4, 8, 5}));
    QTest::keyClick(&Sheet.Grid, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(Sheet.Grid.Selection(), (TGridRect{5, 4, 7, 5}));
    EXPECT_EQ(Sheet.Grid.SelectedColCount(), 3);
    // Back past the anchor, the block turns round it.
    for (int I = 0; I < 3; ++I) QTest::keyClick(&Sheet.Grid, Qt::Key_Left, Qt::ShiftModifier);
    // From Right 7, three shifted Lefts go to 6, 5 and 4; the anchor at 5 becomes the right edge.
    EXPECT_EQ(Sheet.Grid.Selection(), (TGridRect{4, 4, 5, 5}));
    // A plain arrow drops the block.
    QTest::keyClick(&Sheet.Grid, Qt::Key_Right);
    EXPECT_EQ(Sheet.Grid.SelectedColCount(), 1);
}

TEST(StringGrid, TheMenuKeyOpensTheContextMenuAtTheCurrentCell) {
    TSheet Sheet;
    QMenu Menu;
    Menu.addAction("Check in");
    Sheet.Grid.SetPopupMenu(&Menu);
    std::vector<QPoint> Asked;
    Sheet.Grid.OnRightClickCell = [&](int Col, int Row) { Asked.push_back({Col, Row}); };
    Sheet.Grid.SetCurrentCell(200, 50);  // out of view
    Sheet.Grid.setFocus();
    QTest::keyClick(&Sheet.Grid, Qt::Key_Menu);
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0], QPoint(200, 50));
    EXPECT_TRUE(Menu.isVisible());
    // The current cell is scrolled into view before the menu opens.
    EXPECT_TRUE(Sheet.Viewport()->rect().contains(Sheet.Grid.CellRect(200, 50).center()));
    Menu.close();
    // The menu opens over the cell.
    Sheet.Grid.SetCurrentCell(Sheet.Grid.LeftCol() + 2, Sheet.Grid.TopRow() + 2);
    QTest::keyClick(&Sheet.Grid, Qt::Key_Menu);
    const QRect Cell = Sheet.Grid.CellRect(Sheet.Grid.Col(), Sheet.Grid.Row());
    EXPECT_TRUE(Menu.isVisible());
    // The menu's top-left corner lies inside the cell, in screen coordinates.
    EXPECT_TRUE(
        QRect(Sheet.Viewport()->mapToGlobal(Cell.topLeft()), Cell.size()).contains(Menu.pos()))
        << Menu.pos().x() << "," << Menu.pos().y();
    // The menu key also asks OnRightClickCell.
    EXPECT_EQ(Asked.size(), 2u);
    Menu.close();
}

TEST(StringGrid, DraggingASelectionPastTheEdgeScrollsTheSheet) {
    TSheet Sheet;
    Sheet.Grid.SetRangeSelect(true);
    const int LastInView = Sheet.Grid.LeftCol() + Sheet.Grid.VisibleColCount() - 1;
    QTest::mousePress(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(10, 5));
    // Thirty pixels past the viewport's right edge, on row 5.
    const QPoint Outside(Sheet.Viewport()->width() + 30, Sheet.Center(10, 5).y());
    QMouseEvent Move(QEvent::MouseMove, Outside, Sheet.Viewport()->mapToGlobal(Outside),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Sheet.Viewport(), &Move);
    // Only one move is sent; the wait lets the sheet keep scrolling while the pointer stays
    // outside.
    QTest::qWait(500);
    QTest::mouseRelease(Sheet.Viewport(), Qt::LeftButton, {}, Outside);
    const int Scrolled = Sheet.Grid.LeftCol();
    EXPECT_GT(Scrolled, 3);
    const TGridRect Selected = Sheet.Grid.Selection();
    EXPECT_EQ(Selected.Left, 10);
    EXPECT_EQ(Selected.Top, 5);
    EXPECT_EQ(Selected.Bottom, 5);
    EXPECT_GT(Selected.Right, LastInView);  // a stay longer than one screen
    // To the column at the view's right edge.
    EXPECT_GE(Selected.Right, Sheet.Grid.LeftCol() + Sheet.Grid.VisibleColCount() - 1);
    EXPECT_LE(Selected.Right, Sheet.Grid.LeftCol() + Sheet.Grid.VisibleColCount());
    // A further wait after the release, in which the left column must not change.
    QTest::qWait(100);
    EXPECT_EQ(Sheet.Grid.LeftCol(), Scrolled);  // released: the scrolling stops
    GrabAndSave(Sheet.Grid, "grid_dragged_past_edge");
}

namespace {

// A message list like the info center's: a header row, rows 50 pixels high, a date column,
// a wide button per row and a small "x" button in the top right of the next cell.
struct TMessageList {
    TStringGrid Grid;
    // Column indices; Count is seven.
    enum { Picture, Date, Message, Action, Close, Room, Arrival, Count };
    TMessageList() {
        Grid.resize(900, 300);
        Grid.SetColCount(Count);
        Grid.SetRowCount(4);
        Grid.SetFixedCols(0);
        Grid.SetFixedRows(1);
        // Rows 50 high, the header 24.
        Grid.SetDefaultRowHeight(50);
        Grid.SetRowHeight(0, 24);
        Grid.SetRowSelect(true);
        Grid.SetColWidth(Action, 200);
        Grid.SetColWidth(Message, 250);
        // Written as day/month text, so a text sort orders them by day: 03/03 is newest, then
        // 02/03, then 01/03.
        const char* Dates[] = {"01/03/2024 10:00", "03/03/2024 09:30", "02/03/2024 18:15"};
        const char* Rooms[] = {"12", "14", "21"};
        const char* Captions[] = {"Show Invoice", "View Reservation", "View Reservation"};
        for (int Row = 1; Row <= 3; ++Row) {
            Grid.SetCell(Date, Row, Dates[Row - 1]);
            Grid.SetCell(Room, Row, Rooms[Row - 1]);
            // Caption, width and height; the alignment is left at its default.
            Grid.SetCellButton(Action, Row, {Captions[Row - 1], 180, 40});
            // A 20 × 20 button set to the right and top of its cell.
            TGridCellButton X{"x", 20, 20, THAlign::Right, TVAlign::Top};
            X.Bold = true;
            X.FontColor = 0xFF0000;
            Grid.SetCellButton(Close, Row, X);
        }
        ShowAndWait(Grid);
    }
    QWidget* Viewport() { return Grid.viewport(); }
};

// Dark ignores blue, so black and navy both count.
bool Dark(const QColor& Color) { return Color.red() < 120 && Color.green() < 120; }

}  // namespace

TEST(StringGrid, ButtonsInCellsReportTheirCellAndTravelWithTheirRows) {
    TMessageList List;
    std::vector<QPoint> Clicks, CellClicks;
    List.Grid.OnButtonClick = [&](int Col, int Row) { Clicks.push_back({Col, Row}); };
    List.Grid.OnClickCell = [&](int Col, int Row) { CellClicks.push_back({Col, Row}); };

    const QRect Wide = List.Grid.CellButtonRect(TMessageList::Action, 2);
    EXPECT_EQ(Wide.size(), QSize(180, 40));
    // The wide button lies wholly inside its cell.
    EXPECT_TRUE(List.Grid.CellRect(TMessageList::Action, 2).contains(Wide));
    const QRect Small = List.Grid.CellButtonRect(TMessageList::Close, 1);
    const QRect CloseCell = List.Grid.CellRect(TMessageList::Close, 1);
    EXPECT_EQ(Small.size(), QSize(20, 20));
    EXPECT_LE(CloseCell.right() - Small.right(), 3);  // top right
    EXPECT_LE(Small.top() - CloseCell.top(), 2);
    QImage Image = GrabAndSave(List.Grid, "grid_cell_buttons");
    // The picture is of the whole grid, so viewport points shift by the viewport's offset in it.
    const QPoint ViewOffset = List.Viewport()->mapTo(&List.Grid, QPoint(0, 0));
    int Bluish = 0;  // the bold "x" in $FF0000, which is blue in blue-green-red order
    for (int Y = Small.top(); Y <= Small.bottom(); ++Y)
        for (int X = Small.left(); X <= Small.right(); ++X) {
            const QColor C = PixelAt(Image, ViewOffset + QPoint(X, Y));
            // Each bool adds 0 or 1.
            Bluish += C.blue() > 150 && C.green() < 100 && C.red() < 100;
        }
    EXPECT_GT(Bluish, 3);
    int Framed = 0;  // the wide button stands out from the white cell around it
    for (int X = Wide.left(); X <= Wide.right(); ++X)
        Framed += !SameColor(PixelAt(Image, ViewOffset + QPoint(X, Wide.bottom())), Qt::white);
    EXPECT_GT(Framed, 150);

    QTest::mouseClick(List.Viewport(), Qt::LeftButton, {}, Wide.center());
    QTest::mouseClick(List.Viewport(), Qt::LeftButton, {}, Small.center());
    EXPECT_EQ(Clicks, (std::vector<QPoint>{{TMessageList::Action, 2}, {TMessageList::Close, 1}}));
    EXPECT_TRUE(CellClicks.empty());  // a button takes its click
    // Beside the button, the cell is clicked as any other.
    QTest::mouseClick(List.Viewport(), Qt::LeftButton, {},
                      List.Grid.CellRect(TMessageList::Action, 3).topLeft() + QPoint(3, 3));
    EXPECT_EQ(CellClicks, std::vector<QPoint>{QPoint(TMessageList::Action, 3)});
    // Still two button clicks.
    EXPECT_EQ(Clicks.size(), 2u);

    // Pressed on a button and released off it, or on a disabled one: no click.
    QTest::mousePress(List.Viewport(), Qt::LeftButton, {}, Wide.center());
    // Pressed on the wide button and released five pixels past its bottom-right corner.
    QTest::mouseRelease(List.Viewport(), Qt::LeftButton, {}, Wide.bottomRight() + QPoint(5, 5));
    // CellButton hands back a value that is changed here and written back with SetCellButton.
    TGridCellButton Disabled = List.Grid.CellButton(TMessageList::Action, 1);
    Disabled.Enabled = false;
    List.Grid.SetCellButton(TMessageList::Action, 1, Disabled);
    QTest::mouseClick(List.Viewport(), Qt::LeftButton, {},
                      List.Grid.CellButtonRect(TMessageList::Action, 1).center());
    EXPECT_EQ(Clicks.size(), 2u);

    // Sorted newest first, each button stays in its message's row.
    List.Grid.SortByColumn(TMessageList::Date, false, TGridSortKind::Text);
    for (int Row = 1; Row <= 3; ++Row) {
        const QString Room = List.Grid.Cell(TMessageList::Room, Row);
        EXPECT_EQ(List.Grid.CellButton(TMessageList::Action, Row).Caption,
                  Room == "12" ? "Show Invoice" : "View Reservation")
            << Row;
        // The disabled flag moved with room 12's row.
        EXPECT_EQ(List.Grid.CellButton(TMessageList::Action, Row).Enabled, Room != "12") << Row;
    }
    EXPECT_EQ(List.Grid.Cell(TMessageList::Room, 1), "14");
    QTest::mouseClick(List.Viewport(), Qt::LeftButton, {},
                      List.Grid.CellButtonRect(TMessageList::Close, 1).center());
    EXPECT_EQ(Clicks.back(), QPoint(TMessageList::Close, 1));
    List.Grid.RemoveCellButton(TMessageList::Close, 1);
    EXPECT_FALSE(List.Grid.HasCellButton(TMessageList::Close, 1));
    // Without a button, the button's rectangle is empty.
    EXPECT_TRUE(List.Grid.CellButtonRect(TMessageList::Close, 1).isEmpty());
}

// The "x" of a message removes its row: the rows under it move up with their buttons, and the
// last message removed leaves the header and one blank row.
TEST(StringGrid, AButtonMayRemoveItsRow) {
    TMessageList List;
    // Row 2 (room 14) is 60 high, to see the height travel with its row.
    List.Grid.SetRowHeight(2, 60);
    // Room and Arrival of row 3 (room 21) merged.
    List.Grid.MergeCells(TMessageList::Room, 3, 2, 1);
    List.Grid.OnButtonClick = [&](int Col, int Row) {
        // The row is removed from inside the button's own handler.
        if (Col == TMessageList::Close) List.Grid.RemoveRow(Row);
    };
    auto CloseMessage = [&](int Row) {
        QTest::mouseClick(List.Viewport(), Qt::LeftButton, {},
                          List.Grid.CellButtonRect(TMessageList::Close, Row).center());
    };
    // The current cell is on room 21's row.
    List.Grid.SetCurrentCell(TMessageList::Date, 3);
    // Removing room 12's row moves room 14 up to row 1 with its height of 60, and room 21 up to
    // row 2 with its merge.
    CloseMessage(1);
    ASSERT_EQ(List.Grid.RowCount(), 3);
    EXPECT_EQ(List.Grid.Cell(TMessageList::Room, 1), "14");
    EXPECT_EQ(List.Grid.RowHeight(1), 60);
    EXPECT_EQ(List.Grid.Cell(TMessageList::Room, 2), "21");
    EXPECT_EQ(List.Grid.CellRange(TMessageList::Arrival, 2),
              (TGridRect{TMessageList::Room, 2, TMessageList::Arrival, 2}));
    // Arrival reads the merged range's base, the room.
    EXPECT_EQ(List.Grid.Cell(TMessageList::Arrival, 2), "21");
    EXPECT_EQ(List.Grid.CellButton(TMessageList::Action, 2).Caption, "View Reservation");
    EXPECT_EQ(List.Grid.Row(), 2);  // the current row stays on its message
    // Room 21 goes, then room 14, leaving the header and one blank row.
    CloseMessage(2);
    CloseMessage(1);
    EXPECT_EQ(List.Grid.RowCount(), 2);
    EXPECT_FALSE(List.Grid.HasCellButton(TMessageList::Close, 1));
    EXPECT_EQ(List.Grid.Cell(TMessageList::Room, 1), "");
}

TEST(StringGrid, ABookButtonFillsItsRowsHeightLessThree) {
    TStringGrid Grid;
    Grid.resize(500, 200);
    Grid.SetColCount(6);
    Grid.SetRowCount(3);
    Grid.SetFixedCols(0);
    Grid.SetColWidth(5, 90);
    // Before showing, the row height is read for the button's height.
    Grid.SetCellButton(5, 1, {"BOOK", 80, Grid.RowHeight(1) - 3});
    ShowAndWait(Grid);
    EXPECT_EQ(Grid.CellButtonRect(5, 1).size(), QSize(80, Grid.RowHeight(1) - 3));
    int Booked = 0;
    // Only clicks on (5,1) count.
    Grid.OnButtonClick = [&](int Col, int Row) { Booked += Col == 5 && Row == 1; };
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellButtonRect(5, 1).center());
    EXPECT_EQ(Booked, 1);
    GrabAndSave(Grid, "grid_book_button");
}

TEST(StringGrid, AHeaderCheckBoxTicksAndUnticksEveryRow) {
    TStringGrid Grid;
    Grid.resize(400, 250);
    Grid.SetColCount(3);
    Grid.SetRowCount(5);
    Grid.SetFixedCols(0);
    // Sorting on header clicks is turned on to show that the header box does not sort.
    Grid.SetSortOnHeaderClick(true);
    Grid.SetCell(1, 0, "Room");
    Grid.SetCell(2, 0, "Guest");
    // The header's own box sits at (0,0).
    Grid.SetCheckBox(0, 0, false);
    const char* Rooms[] = {"14", "12", "21", "16"};
    for (int Row = 1; Row < 5; ++Row) {
        Grid.SetCheckBox(0, Row, false);
        Grid.SetCell(1, Row, Rooms[Row - 1]);
    }
    ShowAndWait(Grid);
    struct TTick {
        int Col, Row;
        bool Checked;
        bool operator==(const TTick&) const = default;
    };
    std::vector<TTick> Ticks;
    Grid.OnCheckBoxClick = [&](int Col, int Row, bool Checked) {
        Ticks.push_back({Col, Row, Checked});
    };
    auto Ticked = [&] {
        QString States;
        // 'x' for a ticked row, '-' for an unticked one.
        for (int Row = 1; Row < 5; ++Row) States += Grid.IsChecked(0, Row) ? 'x' : '-';
        return States;
    };
    // A click on row 2's box ticks only that row.
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, 2).center());
    EXPECT_EQ(Ticked(), "-x--");
    // The header box ticks every row.
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, 0).center());
    EXPECT_EQ(Ticked(), "xxxx");
    EXPECT_TRUE(Grid.IsChecked(0, 0));
    GrabAndSave(Grid, "grid_header_check_box");
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(0, 0).center());
    EXPECT_EQ(Ticked(), "----");
    // Only the clicked boxes are reported: the header box's clicks once each, not once per row.
    EXPECT_EQ(Ticks, (std::vector<TTick>{{0, 2, true}, {0, 0, true}, {0, 0, false}}));
    EXPECT_EQ(Grid.Cell(1, 1), "14");  // the header box does not sort its column
    // -1: no column is sorted.
    EXPECT_EQ(Grid.SortColumn(), -1);
}

// The customers list orders its rows in the database: the grid only shows the order, which
// the program flips before each use and reads back.
TEST(StringGrid, TheSortStateIsSetByTheProgramReadBackAndShownInTheHeader) {
    TStringGrid Grid;
    Grid.resize(500, 200);
    Grid.SetColCount(4);
    Grid.SetRowCount(4);
    Grid.SetFixedCols(0);
    Grid.SetDefaultColWidth(110);
    const char* Names[] = {"Last Name", "Carol", "Alice", "Bob"};
    for (int Row = 0; Row < 4; ++Row) Grid.SetCell(1, Row, Names[Row]);
    Grid.SetSortOnHeaderClick(true);
    Grid.SetShowSortIndicator(true);
    // The handler refuses the grid's own sort and only flips the state; it starts ascending, so
    // the first click gives descending.
    Grid.OnCanSort = [&](int Col, bool& DoSort) {
        DoSort = false;
        Grid.SetSortState(Col, !Grid.SortAscending());
    };
    ShowAndWait(Grid);
    EXPECT_EQ(Grid.SortColumn(), -1);
    EXPECT_TRUE(Grid.SortAscending());

    struct TStep {
        int Col;
        bool Ascending;
    };
    // The flip ignores which column was clicked: column 3 after ascending on column 1 turns
    // descending.
    for (TStep Step : {TStep{1, false}, TStep{1, true}, TStep{3, false}}) {
        SCOPED_TRACE(Step.Col);
        QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(Step.Col, 0).center());
        EXPECT_EQ(Grid.SortColumn(), Step.Col);
        EXPECT_EQ(Grid.SortAscending(), Step.Ascending);
        EXPECT_EQ(Grid.Cell(1, 1), "Carol");  // no row moved
        QImage Image = GrabAndSave(Grid, Step.Ascending ? "grid_sorted_up" : "grid_sorted_down");
        const QPoint ViewOffset = Grid.viewport()->mapTo(&Grid, QPoint(0, 0));
        // The triangle at the header's right end: wide at the bottom when ascending, at the
        // top when descending; no other header has one.
        for (int Col = 0; Col < 4; ++Col) {
            const QRect Header = Grid.CellRect(Col, 0);
            // Samples 4 pixels in from the header's right end, 6 further left, 2 pixels above and
            // below its middle.
            const int Right = Header.right() - 4, Middle = Header.center().y();
            const bool Top = Dark(PixelAt(Image, ViewOffset + QPoint(Right - 6, Middle - 2)));
            const bool Bottom = Dark(PixelAt(Image, ViewOffset + QPoint(Right - 6, Middle + 2)));
            // Dark below the middle: a triangle wide at the bottom, when ascending.
            EXPECT_EQ(Bottom, Col == Step.Col && Step.Ascending) << Col;
            EXPECT_EQ(Top, Col == Step.Col && !Step.Ascending) << Col;
        }
    }
    // Sorting by the grid itself sets the same state.
    Grid.OnCanSort = nullptr;
    // With no handler the grid sorts itself, ascending first, so Alice comes to row 1.
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 0).center());
    EXPECT_EQ(Grid.SortColumn(), 1);
    EXPECT_TRUE(Grid.SortAscending());
    EXPECT_EQ(Grid.Cell(1, 1), "Alice");
    // -1 clears the sort column.
    Grid.SetSortState(-1, true);
    EXPECT_EQ(Grid.SortColumn(), -1);
}

TEST(StringGrid, APictureOfTheWholeGridHoldsTheCellsOutOfView) {
    // 63 columns and 43 rows; (62,42) is the last cell.
    TSheet Sheet(60, 40);
    Sheet.Grid.SetCellColor(62, 42, clRed);
    Sheet.Grid.SetCell(62, 42, "FAR");
    Sheet.Grid.SetAlignment(62, 42, THAlign::Left, TVAlign::Center);
    Sheet.Grid.SetCell(1, 42, "Room 40");
    // The far cell is out of view.
    ASSERT_FALSE(Sheet.Viewport()->rect().intersects(Sheet.Grid.CellRect(62, 42)));

    const QImage Picture = Sheet.Grid.PictureOfWholeGrid();
    Picture.save(QString::fromStdString(TestArtefactFolder()) + "/grid_whole_picture.png");
    // One pixel more each way for the frame line.
    ASSERT_EQ(Picture.size(), QSize(Sheet.Grid.TotalWidth() + 1, Sheet.Grid.TotalHeight() + 1));
    // 40 + 150 + 40 + 2400 + 1 = 2631.
    EXPECT_EQ(Picture.width(), 40 + 150 + 40 + 60 * 40 + 1);
    // Laid out from the grid's first cell whatever the scroll position, behind a frame line.
    const QRect Far = Sheet.Grid.CellRect(62, 42).translated(1, 1);
    EXPECT_TRUE(SameColor(Picture.pixelColor(Far.right() - 3, Far.bottom() - 3), Qt::red));
    int Text = 0;
    for (int Y = Far.top(); Y < Far.bottom(); ++Y)
        for (int X = Far.left(); X < Far.left() + 25; ++X) Text += Dark(Picture.pixelColor(X, Y));
    EXPECT_GT(Text, 10);  // "FAR" written on red
    // The frame line is silver at the corners and on the right edge.
    EXPECT_TRUE(SameColor(Picture.pixelColor(0, 0), ToQColor(clSilver)));
    EXPECT_TRUE(SameColor(Picture.pixelColor(0, Picture.height() - 1), ToQColor(clSilver)));
    EXPECT_TRUE(SameColor(Picture.pixelColor(Picture.width() - 1, Picture.height() / 2),
                          ToQColor(clSilver)));

    // Narrowed to one month as the printed sheet is: the other days take no room.
    for (int Col = 3; Col < 63; ++Col) Sheet.Grid.SetColWidth(Col, Col >= 33 ? 40 : 0);
    const QImage Month = Sheet.Grid.PictureOfWholeGrid();
    EXPECT_EQ(Month.width(), 40 + 150 + 40 + 30 * 40 + 1);
    // 1 + 40 + 150 + 40 + 29 × 40 = 1391, the left edge of column 62 after 29 other days.
    const int FarX = 1 + 40 + 150 + 40 + 29 * 40;
    EXPECT_TRUE(SameColor(Month.pixelColor(FarX + 37, Far.bottom() - 3), Qt::red));
}

TEST(StringGrid, AGridTooLargeForAPictureIsRefusedWithItsSize) {
    struct TCase {
        int Cols, ColWidth, Rows, RowHeight;
    };
    const TCase Cases[] = {
        {1000, 40, 5, 24},    // wider than a picture may be
        {5, 40, 2000, 24},    // higher
        {250, 80, 1000, 24},  // 20001 x 24001: each side allowed, too many pixels in all
    };
    for (const TCase& Case : Cases) {
        TStringGrid Grid;
        Grid.SetColCount(Case.Cols);
        Grid.SetRowCount(Case.Rows);
        Grid.SetDefaultColWidth(Case.ColWidth);
        Grid.SetDefaultRowHeight(Case.RowHeight);
        // The size expected in the message, count × size + 1 for each side, e.g. 1000 × 40 + 1 =
        // 40001.
        const std::string Size = std::to_string(Case.Cols * Case.ColWidth + 1) + " x " +
                                 std::to_string(Case.Rows * Case.RowHeight + 1);
        try {
            Grid.PictureOfWholeGrid();
            // Reached only if no exception was thrown.
            ADD_FAILURE() << Size;
        } catch (const EGridError& Error) {
            EXPECT_NE(std::string(Error.what()).find(Size), std::string::npos) << Error.what();
        }
    }
}

TEST(StringGrid, AGridOfManyRowsHoldsOnlyTheRowsWrittenAndKeepsWhatTheyHold) {
    TStringGrid Grid;
    Grid.SetColCount(6);
    // 20001 rows, most of them never written.
    Grid.SetRowCount(20001);
    Grid.SetFixedRows(1);
    // The rows the grid holds before anything is written.
    const int Empty = Grid.MadeRowCount();
    EXPECT_LE(Empty, 1);
    Grid.SetCell(0, 5000, QStringLiteral("b"));
    Grid.SetCell(0, 7000, QStringLiteral("a"));
    Grid.MergeCells(1, 7000, 3, 1);
    Grid.SetCell(1, 7000, QStringLiteral("merged"));
    // Reading and clearing what was never written make nothing.
    EXPECT_EQ(Grid.Cell(4, 9000), QString());
    Grid.ClearCell(2, 8000);
    Grid.SplitCells(3, 6000);
    const int Written = Grid.MadeRowCount();
    // Only rows 5000 and 7000 were added; the read, the clear and the split made nothing.
    EXPECT_EQ(Written, Empty + 2);

    struct TStep {
        const char* What;
        std::function<void()> Do;
        int RowOfA;  // where the row that holds "a" and the merged range's base is then
    };
    // Removing row 10 moves 7000 to 6999; a descending sort puts "b" on row 1 and "a" on row 2,
    // with the empty rows after them.
    const TStep Steps[] = {
        {"more columns", [&] { Grid.SetColCount(8); }, 7000},
        {"a row above removed", [&] { Grid.RemoveRow(10); }, 6999},
        {"sorted by the first column", [&] { Grid.SortByColumn(0, false); }, 2},
        {"more rows", [&] { Grid.SetRowCount(40001); }, 2},
    };
    for (const TStep& Step : Steps) {
        Step.Do();
        SCOPED_TRACE(Step.What);
        // No step makes more rows than were written.
        EXPECT_LE(Grid.MadeRowCount(), Written);
        EXPECT_EQ(Grid.Cell(0, Step.RowOfA), QStringLiteral("a"));
        EXPECT_EQ(Grid.Cell(3, Step.RowOfA), QStringLiteral("merged"));
        // The merged range follows its row wherever it moves.
        EXPECT_EQ(Grid.BaseCell(3, Step.RowOfA), QPoint(1, Step.RowOfA));
    }
    EXPECT_EQ(Grid.Cell(0, 1), QStringLiteral("b"));
    // ClearAll empties the texts and drops the merges.
    Grid.ClearAll();
    EXPECT_EQ(Grid.Cell(0, 2), QString());
    EXPECT_FALSE(Grid.IsMergedCell(2, 2));
}
