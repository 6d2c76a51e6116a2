// The booking sheet's grid at full size: a leap year of day columns by 200 rooms, every day
// cell coloured, 30 merged stays per room with a cell object each. Measures filling it,
// painting one screenful, and scrolling by a column with the repaint that follows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "platform/ui/grid.h"

namespace {

QApplication& App() {
    static int Argc = 1;
    static char Name[] = "ui_grid_bench";
    static char* Argv[] = {Name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication Application(Argc, Argv);
    return Application;
}

class TBox : public ICellGraphic {
public:
    void Draw(QPainter& Canvas, const QRect& R, TStringGrid&, bool, int, int) override {
        Canvas.setBrush(QColor(120, 200, 120));
        Canvas.drawRoundedRect(R.adjusted(1, 2, -1, -1), 12, 12);
        Canvas.drawText(R.adjusted(20, 3, 0, 0), QStringLiteral("Smith J"));
    }
    int CellWidth() override { return 0; }
    int CellHeight() override { return 0; }
    bool IsBackground() override { return true; }
};

constexpr int Days = 366, Rooms = 200;

void FillSheet(TStringGrid& Grid) {
    Grid.ClearAll();
    Grid.SetColCount(3 + Days);
    Grid.SetRowCount(3 + Rooms);
    Grid.SetFixedCols(3);
    Grid.SetFixedRows(3);
    Grid.SetDefaultColWidth(40);
    Grid.SetDefaultRowHeight(30);
    for (int Row = 3; Row < 3 + Rooms; ++Row)
        for (int Col = 3; Col < 3 + Days; ++Col) Grid.SetCellColor(Col, Row, 0xF0F0FF);
    auto Box = std::make_shared<TBox>();
    for (int Row = 3; Row < 3 + Rooms; ++Row)
        for (int Stay = 0; Stay < 30; ++Stay) {
            const int Col = 3 + Stay * 12 + Row % 5;
            Grid.MergeCells(Col, Row, 4, 1);
            Grid.SetCell(Col, Row, QStringLiteral(" "));
            Grid.SetCellGraphic(Col, Row, Box);
        }
}

void BM_FillSheet(benchmark::State& State) {
    App();
    TStringGrid Grid;
    for (auto _ : State) FillSheet(Grid);
}
BENCHMARK(BM_FillSheet)->Unit(benchmark::kMillisecond);

// A full sheet in a window of 1600 x 900 and a picture to paint it into.
struct TScreenful {
    TStringGrid Grid;
    QImage Image;
    TScreenful() {
        App();
        Grid.resize(1600, 900);
        FillSheet(Grid);
        Image = QImage(Grid.size(), QImage::Format_ARGB32);
    }
};

void BM_PaintScreenful(benchmark::State& State) {
    TScreenful Screen;
    for (auto _ : State) Screen.Grid.render(&Screen.Image);
}
BENCHMARK(BM_PaintScreenful)->Unit(benchmark::kMillisecond);

void BM_ScrollOneColumnAndRepaint(benchmark::State& State) {
    TScreenful Screen;
    int Left = 3;
    for (auto _ : State) {
        Left = Left >= 300 ? 3 : Left + 1;
        Screen.Grid.SetLeftCol(Left);
        Screen.Grid.render(&Screen.Image);
    }
}
BENCHMARK(BM_ScrollOneColumnAndRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
