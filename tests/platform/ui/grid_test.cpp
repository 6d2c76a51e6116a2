// The string grid driven like a user would: mouse over cells, merged ranges, colours seen in a
// grabbed picture, the selection resizer, cell objects, hidden columns, sorting, scrolling.

#include "platform/ui/grid.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPainter>
#include <QTest>
#include <vector>

#include "gui_test_support.h"

namespace {

// A sheet like the booking sheet: 3 fixed rows and columns, a leap year of day columns.
struct TSheet {
    TStringGrid Grid;
    TSheet(int Days = 366, int Rooms = 200) {
        Grid.resize(900, 500);
        Grid.SetColCount(3 + Days);
        Grid.SetRowCount(3 + Rooms);
        Grid.SetFixedCols(3);
        Grid.SetFixedRows(3);
        Grid.SetDefaultColWidth(40);
        Grid.SetDefaultRowHeight(30);
        Grid.SetColWidth(1, 150);
        ShowAndWait(Grid);
    }
    QWidget* Viewport() { return Grid.viewport(); }
    QPoint Center(int Col, int Row) { return Grid.CellRect(Col, Row).center(); }
};

struct TEventLog {
    std::vector<QPoint> Clicks, DoubleClicks, RightClicks;
};

class TFillGraphic : public ICellGraphic {
public:
    explicit TFillGraphic(QColor Fill) : FFill(Fill) {}
    void Draw(QPainter& Canvas, const QRect& R, TStringGrid&, bool, int Row, int Col) override {
        Canvas.fillRect(R.adjusted(1, 2, -1, -1), FFill);
        LastRect = R;
        LastRow = Row;
        LastCol = Col;
        ++Draws;
    }
    int CellWidth() override { return 0; }
    int CellHeight() override { return 0; }
    bool IsBackground() override { return true; }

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

    QTest::mouseClick(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(5, 4));
    QTest::mouseDClick(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(7, 10));
    QTest::mouseClick(Sheet.Viewport(), Qt::RightButton, {}, Sheet.Center(1, 6));
    QTest::mouseClick(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(0, 0));

    ASSERT_GE(Log.Clicks.size(), 2u);
    EXPECT_EQ(Log.Clicks.front(), QPoint(5, 4));
    EXPECT_EQ(Log.Clicks.back(), QPoint(0, 0));  // fixed cells report too; handlers decide
    ASSERT_EQ(Log.DoubleClicks.size(), 1u);
    EXPECT_EQ(Log.DoubleClicks[0], QPoint(7, 10));
    ASSERT_EQ(Log.RightClicks.size(), 1u);
    EXPECT_EQ(Log.RightClicks[0], QPoint(1, 6));
    EXPECT_EQ(Sheet.Grid.Col(), 7);
    EXPECT_EQ(Sheet.Grid.Row(), 10);
}

TEST(StringGrid, DragWithRangeSelectionSelectsTheCellsCrossed) {
    TSheet Sheet;
    std::vector<QPoint> Moves;
    QPoint Down(-1, -1), Up(-1, -1);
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
    for (int Col = 5; Col <= 8; ++Col) {
        QMouseEvent Move(QEvent::MouseMove, Sheet.Center(Col, 5),
                         Sheet.Viewport()->mapToGlobal(Sheet.Center(Col, 5)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Sheet.Viewport(), &Move);
    }
    QTest::mouseRelease(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(8, 5));

    EXPECT_EQ(Down, QPoint(4, 5));
    EXPECT_EQ(Up, QPoint(8, 5));
    EXPECT_EQ(Sheet.Grid.Selection(), (TGridRect{4, 5, 8, 5}));
    EXPECT_EQ(Sheet.Grid.SelectedColCount(), 5);
    EXPECT_EQ(Sheet.Grid.Col(), 4);
}

TEST(StringGrid, MergedCellPaintsAcrossItsSpanAndReadsAsOneCell) {
    TSheet Sheet;
    const QColor Red(255, 0, 0);
    Sheet.Grid.MergeCells(5, 4, 4, 1);
    Sheet.Grid.SetCell(5, 4, " ");
    Sheet.Grid.SetCellColor(5, 4, clRed);
    Sheet.Grid.SetCellColor(10, 4, clRed);  // a single red cell for the grid line between

    EXPECT_EQ(Sheet.Grid.Cell(7, 4), " ");  // every cell of the range reads its base
    EXPECT_TRUE(Sheet.Grid.IsMergedCell(8, 4));
    EXPECT_FALSE(Sheet.Grid.IsMergedCell(9, 4));
    EXPECT_EQ(Sheet.Grid.BaseCell(8, 4), QPoint(5, 4));
    const QRect Whole = Sheet.Grid.CellRect(7, 4);
    EXPECT_EQ(Whole, Sheet.Grid.CellRect(5, 4));
    EXPECT_EQ(Whole.width(), 4 * 40);

    QImage Image = GrabAndSave(Sheet.Grid, "grid_merged_cell");
    const QPoint ViewOffset = Sheet.Viewport()->pos();
    const int Y = Whole.center().y();
    // Red from the first to the last spanned column, also where column lines would be.
    for (int Col = 5; Col <= 8; ++Col) {
        const int Boundary = Whole.left() + (Col - 5 + 1) * 40 - 1;
        EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + QPoint(Boundary - 20, Y)), Red)) << Col;
        if (Col < 8) {
            EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + QPoint(Boundary, Y)), Red)) << Col;
        }
    }
    // An unmerged cell keeps its grid line on the right edge.
    const QRect Single = Sheet.Grid.CellRect(10, 4);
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
        EXPECT_TRUE(SameColor(Seen, ToQColor(Case.Color)))
            << Case.Col << "," << Case.Row << " " << Seen.name().toStdString();
    }
    // An uncoloured body cell is the grid's colour (white).
    EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + Sheet.Center(6, 6)), Qt::white));
}

TEST(StringGrid, CellObjectIsDrawnOverItsWholeRange) {
    TSheet Sheet;
    auto Graphic = std::make_shared<TFillGraphic>(QColor(0, 0, 200));
    Sheet.Grid.MergeCells(6, 5, 3, 1);
    Sheet.Grid.SetCellGraphic(6, 5, Graphic);
    QImage Image = GrabAndSave(Sheet.Grid, "grid_cell_object");
    ASSERT_GE(Graphic->Draws, 1);
    EXPECT_EQ(Graphic->LastRect, Sheet.Grid.CellRect(6, 5));
    EXPECT_EQ(Graphic->LastRow, 5);
    EXPECT_EQ(Graphic->LastCol, 6);
    const QPoint ViewOffset = Sheet.Viewport()->pos();
    EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + Sheet.Center(8, 5)), QColor(0, 0, 200)));
    // Clearing the cell drops the object and the merge.
    Sheet.Grid.ClearCell(7, 5);
    EXPECT_EQ(Sheet.Grid.CellGraphic(6, 5), nullptr);
    EXPECT_FALSE(Sheet.Grid.IsMergedCell(7, 5));
    EXPECT_EQ(Graphic.use_count(), 1);
}

TEST(StringGrid, DrawHookRunsAfterEachVisibleCellOnly) {
    TSheet Sheet;  // 369 x 203 cells
    int Calls = 0;
    std::vector<QPoint> Seen;
    Sheet.Grid.OnDrawCell = [&](QPainter& Canvas, int Col, int Row, const QRect& R) {
        ++Calls;
        Seen.push_back({Col, Row});
        if (Col == 4 && Row == 4) Canvas.fillRect(R, Qt::green);
    };
    QImage Image = GrabAndSave(Sheet.Grid, "grid_draw_hook");
    const int VisibleCells =
        (Sheet.Grid.VisibleColCount() + 4) * (Sheet.Grid.VisibleRowCount() + 4);
    EXPECT_GT(Calls, 0);
    EXPECT_LE(Calls, VisibleCells);
    EXPECT_LT(Calls, 369 * 203 / 20);
    const QPoint ViewOffset = Sheet.Viewport()->pos();
    EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + Sheet.Center(4, 4)), Qt::green));
}

TEST(StringGrid, SelectionResizerReportsOldAndNewBlocks) {
    TSheet Sheet;
    Sheet.Grid.MergeCells(5, 4, 3, 1);
    QTest::mouseClick(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(6, 4));
    EXPECT_EQ(Sheet.Grid.Selection(), (TGridRect{5, 4, 7, 4}));  // the whole merged range
    Sheet.Grid.SetSelectionResizer(true);
    TGridRect Old, New;
    int Reports = 0;
    Sheet.Grid.OnSelectionResize = [&](const TGridRect& O, const TGridRect& N) {
        Old = O;
        New = N;
        ++Reports;
    };
    const QRect Range = Sheet.Grid.CellRect(5, 4);
    const QPoint Edge(Range.right() + 1, Range.center().y());
    QTest::mousePress(Sheet.Viewport(), Qt::LeftButton, {}, Edge);
    QMouseEvent Move(QEvent::MouseMove, Sheet.Center(9, 4),
                     Sheet.Viewport()->mapToGlobal(Sheet.Center(9, 4)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Sheet.Viewport(), &Move);
    QTest::mouseRelease(Sheet.Viewport(), Qt::LeftButton, {}, Sheet.Center(9, 4));
    ASSERT_EQ(Reports, 1);
    EXPECT_EQ(Old, (TGridRect{5, 4, 7, 4}));
    EXPECT_EQ(New, (TGridRect{5, 4, 9, 4}));
    GrabAndSave(Sheet.Grid, "grid_selection_resized");
}

TEST(StringGrid, MergingOverAnotherRangeSplitsItAndStopsAtTheEdge) {
    TSheet Sheet(10, 5);
    Sheet.Grid.MergeCells(3, 3, 4, 1);
    Sheet.Grid.MergeCells(5, 3, 3, 1);  // overlaps the first
    EXPECT_FALSE(Sheet.Grid.IsMergedCell(3, 3));
    EXPECT_EQ(Sheet.Grid.CellRange(6, 3), (TGridRect{5, 3, 7, 3}));
    Sheet.Grid.MergeCells(10, 4, 30, 1);  // runs past the last column
    EXPECT_EQ(Sheet.Grid.CellRange(12, 4), (TGridRect{10, 4, 12, 4}));
    Sheet.Grid.SetColCount(12);  // cuts that range: it is split
    EXPECT_FALSE(Sheet.Grid.IsMergedCell(10, 4));
}

TEST(StringGrid, HiddenColumnsTakeNoRoomAndKeepTheirIndex) {
    TSheet Sheet(20, 5);
    Sheet.Grid.SetCell(4, 3, "hidden");
    const QPoint Before = Sheet.Center(5, 3);
    Sheet.Grid.HideColumn(4);
    EXPECT_TRUE(Sheet.Grid.IsHiddenColumn(4));
    int Col, Row;
    ASSERT_TRUE(Sheet.Grid.MouseToCell(Before, Col, Row));
    EXPECT_EQ(Col, 6);  // column 5 moved left into column 4's place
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
    const char* Amounts[] = {"Amount", "10,5", "2", "100", "x"};
    for (int Row = 0; Row < 5; ++Row) {
        Grid.SetCell(0, Row, Names[Row]);
        Grid.SetCell(1, Row, Amounts[Row]);
    }
    Grid.SetSortOnHeaderClick(true);
    Grid.SetSortKind(1, TGridSortKind::Number);
    bool Veto = true;
    std::vector<int> Asked;
    Grid.OnCanSort = [&](int Col, bool& Allow) {
        Asked.push_back(Col);
        Allow = !Veto;
    };
    ShowAndWait(Grid);
    auto Column = [&](int Col) {
        QStringList Texts;
        for (int Row = 1; Row < 5; ++Row) Texts << Grid.Cell(Col, Row);
        return Texts.join(',');
    };
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 0).center());
    EXPECT_EQ(Column(1), "10,5,2,100,x");  // vetoed: untouched
    Veto = false;
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 0).center());
    EXPECT_EQ(Column(1), "x,2,10,5,100");          // numbers with the decimal comma; text first
    EXPECT_EQ(Column(0), "dave,alice,Carol,Bob");  // whole rows move
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, Grid.CellRect(1, 0).center());
    EXPECT_EQ(Column(1), "100,10,5,2,x");
    EXPECT_EQ(Asked, (std::vector<int>{1, 1, 1}));
}

TEST(StringGrid, ScrollsAColumnToTheLeadingTrailingEdgeOrCentre) {
    TSheet Sheet;
    Sheet.Grid.ScrollToColumnLeading(100);
    EXPECT_EQ(Sheet.Grid.LeftCol(), 100);
    Sheet.Grid.ScrollToColumnTrailing(200);
    const int Visible = Sheet.Grid.VisibleColCount();
    EXPECT_EQ(Sheet.Grid.LeftCol() + Visible - 1, 200);
    Sheet.Grid.ScrollToColumnCenter(150);
    const int Left = Sheet.Grid.LeftCol();
    EXPECT_LE(std::abs((150 - Left) - (Left + Visible - 1 - 150)), 1);
    Sheet.Grid.SetLeftCol(10000);  // past the end: the last columns fill the view
    EXPECT_EQ(Sheet.Grid.LeftCol() + Sheet.Grid.VisibleColCount() - 1, 368);
    Sheet.Grid.SetLeftCol(0);  // never under the fixed columns
    EXPECT_EQ(Sheet.Grid.LeftCol(), 3);
    // Scrolled, the mouse still finds the right cells.
    Sheet.Grid.ScrollToColumnLeading(300);
    int Col, Row;
    ASSERT_TRUE(Sheet.Grid.MouseToCell(Sheet.Center(302, 7), Col, Row));
    EXPECT_EQ(QPoint(Col, Row), QPoint(302, 7));
    ASSERT_TRUE(Sheet.Grid.MouseToCell(Sheet.Center(1, 7), Col, Row));
    EXPECT_EQ(QPoint(Col, Row), QPoint(1, 7));
}

TEST(StringGrid, RightClickShowsTheContextMenu) {
    TSheet Sheet;
    QMenu Menu;
    Menu.addAction("Block Room");
    Sheet.Grid.SetPopupMenu(&Menu);
    Sheet.Grid.OnRightClickCell = [&](int Col, int) {
        if (Col < 3) Sheet.Grid.SetPopupMenu(nullptr);  // no menu on fixed cells
    };
    QTest::mouseClick(Sheet.Viewport(), Qt::RightButton, {}, Sheet.Center(1, 5));
    EXPECT_FALSE(Menu.isVisible());
    Sheet.Grid.SetPopupMenu(&Menu);
    QTest::mouseClick(Sheet.Viewport(), Qt::RightButton, {}, Sheet.Center(6, 5));
    EXPECT_TRUE(Menu.isVisible());
    Menu.close();
}

TEST(StringGrid, AlignmentEventAndCellTextsAsPainted) {
    TSheet Sheet(31, 3);
    std::vector<QPoint> Asked;
    Sheet.Grid.OnGetAlignment = [&](int Col, int Row, THAlign& H, TVAlign& V) {
        Asked.push_back({Col, Row});
        if (Row == 1) {
            H = THAlign::Center;
            V = TVAlign::Center;
        }
    };
    Sheet.Grid.SetCell(3, 1, "Mon\n1");
    Sheet.Grid.SetWordWrap(3, 1, true);
    Sheet.Grid.SetFontBold(4, 1, true);
    Sheet.Grid.SetFontColor(4, 1, clRed);
    Sheet.Grid.SetCell(4, 1, "Sat\n6");
    Sheet.Grid.SetRowHeight(1, 40);
    THAlign H;
    TVAlign V;
    Sheet.Grid.CellAlignment(3, 1, H, V);
    EXPECT_EQ(H, THAlign::Center);
    Sheet.Grid.SetAlignment(5, 1, THAlign::Right, TVAlign::Bottom);
    Sheet.Grid.CellAlignment(5, 1, H, V);
    EXPECT_EQ(H, THAlign::Right);  // the cell's own alignment wins
    QImage Image = GrabAndSave(Sheet.Grid, "grid_headers");
    // Red text was painted somewhere in the Saturday header.
    const QRect R = Sheet.Grid.CellRect(4, 1).translated(Sheet.Viewport()->pos());
    bool FoundRed = false;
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
    const QPoint Edge(Room.center().x(), Room.bottom() + 1);
    QTest::mousePress(Sheet.Viewport(), Qt::LeftButton, {}, Edge);  // sizing off: a press
    QTest::mouseRelease(Sheet.Viewport(), Qt::LeftButton, {}, Edge + QPoint(0, 20));
    EXPECT_EQ(Sheet.Grid.RowHeight(5), 30);
    Sheet.Grid.SetRowSizing(true);
    QTest::mousePress(Sheet.Viewport(), Qt::LeftButton, {}, Edge);
    QMouseEvent Move(QEvent::MouseMove, Edge + QPoint(0, 20),
                     Sheet.Viewport()->mapToGlobal(Edge + QPoint(0, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Sheet.Viewport(), &Move);
    QTest::mouseRelease(Sheet.Viewport(), Qt::LeftButton, {}, Edge + QPoint(0, 20));
    EXPECT_EQ(Sheet.Grid.RowHeight(5), 50);
    EXPECT_EQ(Resized, std::vector<int>{5});
}

TEST(StringGrid, ArrowKeysStepOverMergedRangesAndHiddenColumns) {
    TSheet Sheet(31, 10);
    Sheet.Grid.MergeCells(5, 4, 3, 1);
    Sheet.Grid.HideColumn(9);
    Sheet.Grid.SetCurrentCell(4, 4);
    QTest::keyClick(&Sheet.Grid, Qt::Key_Right);
    EXPECT_EQ(QPoint(Sheet.Grid.Col(), Sheet.Grid.Row()), QPoint(5, 4));
    QTest::keyClick(&Sheet.Grid, Qt::Key_Right);
    EXPECT_EQ(Sheet.Grid.Col(), 8);  // past the merged range
    QTest::keyClick(&Sheet.Grid, Qt::Key_Right);
    EXPECT_EQ(Sheet.Grid.Col(), 10);  // past the hidden column
    QTest::keyClick(&Sheet.Grid, Qt::Key_Down);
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
    Sheet.Grid.ScrollToColumnLeading(20);
    QImage Image = GrabAndSave(Sheet.Grid, "grid_scrolled_merge");
    const QPoint ViewOffset = Sheet.Viewport()->pos();
    const int Y = Sheet.Grid.CellRect(3, 0).center().y();
    for (int Col : {20, 25, 33}) {
        const int X = Sheet.Grid.CellRect(Col, 1).center().x();
        EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + QPoint(X, Y)), QColor(0, 255, 255)))
            << Col;
    }
    // The last fixed column keeps its width and colour while the days are scrolled.
    EXPECT_EQ(Sheet.Grid.CellRect(2, 5).width(), 40);
    EXPECT_TRUE(SameColor(PixelAt(Image, ViewOffset + Sheet.Grid.CellRect(2, 5).center()),
                          ToQColor(Sheet.Grid.FixedColor())));
    // The first day of February is not part of it.
    const int February = Sheet.Grid.CellRect(34, 1).center().x();
    EXPECT_FALSE(SameColor(PixelAt(Image, ViewOffset + QPoint(February, Y)), QColor(0, 255, 255)));
}
