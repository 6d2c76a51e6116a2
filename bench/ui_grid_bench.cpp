// The booking sheet's grid at full size: a leap year of day columns by 200 rooms, every day
// cell coloured, 30 merged stays per room with a cell object each. Measures filling it,
// painting one screenful, and scrolling by a column with the repaint that follows. Then the
// front desk's own sheet (40 rooms, 300 stays) beside Qt's table widget, and a grid over
// 100,000 records beside reading every record.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableWidget>
#include <memory>
#include <vector>

#include "engine/storage/tables/startup.h"
#include "platform/db/data_link.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/grid.h"
#include "tests/support/generated_dataset.h"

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

// ---- The front desk's sheet: 40 rooms by a leap year, 300 stays ----------------------------
// As the booking sheet is built: day headers under merged month headers, every day cell of
// every room coloured, 300 stays merged over their nights with a name. Filling, repainting a
// 1600 x 900 view, and scrolling by one screen of days with its repaint; beside them Qt's own
// table widget with the same cells, spans and colours.

constexpr int SheetRooms = 40, SheetStays = 300;

struct TStay {
    int Room, Day, Nights;
};

// 300 stays spread over the rooms and the year, none overlapping another in its room.
std::vector<TStay> Stays() {
    std::vector<TStay> Result;
    for (int I = 0; I < SheetStays; ++I) {
        const int Room = I % SheetRooms;
        const int Turn = I / SheetRooms;  // 0 .. 7: the room's stays, 45 days apart
        Result.push_back({Room, Turn * 45 + (Room * 7) % 30, 2 + (I * 5) % 9});
    }
    return Result;
}

void FillBookingSheet(TStringGrid& Grid) {
    Grid.ClearAll();
    Grid.SetColCount(3 + Days);
    Grid.SetRowCount(3 + SheetRooms);
    Grid.SetFixedCols(3);
    Grid.SetFixedRows(3);
    Grid.SetDefaultColWidth(40);
    Grid.SetDefaultRowHeight(30);
    Grid.SetColWidth(1, 150);
    const QDate First(2028, 1, 1);
    for (int Day = 0; Day < Days; ++Day) {
        const QDate Date = First.addDays(Day);
        Grid.SetCell(3 + Day, 1, QStringLiteral("Mon\n%1").arg(Date.day()));
        if (Date.day() == 1) {
            Grid.MergeCells(3 + Day, 0, Date.daysInMonth(), 1);
            Grid.SetCell(3 + Day, 0, QStringLiteral("  Month '2028"));
        }
    }
    for (int Row = 3; Row < 3 + SheetRooms; ++Row) {
        Grid.SetCell(0, Row, QString::number(98 + Row));
        Grid.SetCell(1, Row, QStringLiteral("Double sea view"));
        for (int Col = 3; Col < 3 + Days; ++Col) Grid.SetCellColor(Col, Row, 0xF0F0FF);
    }
    for (const TStay& Stay : Stays()) {
        Grid.MergeCells(3 + Stay.Day, 3 + Stay.Room, Stay.Nights, 1);
        Grid.SetCell(3 + Stay.Day, 3 + Stay.Room, QStringLiteral("Papadopoulos K"));
        Grid.SetCellColor(3 + Stay.Day, 3 + Stay.Room, 0x9DFF9D);
    }
}

void FillReferenceTable(QTableWidget& Table) {
    Table.clear();
    Table.setColumnCount(3 + Days);
    Table.setRowCount(3 + SheetRooms);
    Table.horizontalHeader()->setDefaultSectionSize(40);
    Table.verticalHeader()->setDefaultSectionSize(30);
    Table.setColumnWidth(1, 150);
    const QDate First(2028, 1, 1);
    for (int Day = 0; Day < Days; ++Day) {
        const QDate Date = First.addDays(Day);
        Table.setItem(1, 3 + Day, new QTableWidgetItem(QStringLiteral("Mon\n%1").arg(Date.day())));
        if (Date.day() == 1) {
            Table.setSpan(0, 3 + Day, 1, Date.daysInMonth());
            Table.setItem(0, 3 + Day, new QTableWidgetItem(QStringLiteral("  Month '2028")));
        }
    }
    for (int Row = 3; Row < 3 + SheetRooms; ++Row) {
        Table.setItem(Row, 0, new QTableWidgetItem(QString::number(98 + Row)));
        Table.setItem(Row, 1, new QTableWidgetItem(QStringLiteral("Double sea view")));
        for (int Col = 3; Col < 3 + Days; ++Col) {
            auto* Item = new QTableWidgetItem;
            Item->setBackground(QColor(0xFF, 0xF0, 0xF0));
            Table.setItem(Row, Col, Item);
        }
    }
    for (const TStay& Stay : Stays()) {
        Table.setSpan(3 + Stay.Room, 3 + Stay.Day, 1, Stay.Nights);
        QTableWidgetItem* Item = Table.item(3 + Stay.Room, 3 + Stay.Day);
        Item->setText(QStringLiteral("Papadopoulos K"));
        Item->setBackground(QColor(0x9D, 0xFF, 0x9D));
    }
}

void BM_BookingSheetFill(benchmark::State& State) {
    App();
    TStringGrid Grid;
    for (auto _ : State) FillBookingSheet(Grid);
}
BENCHMARK(BM_BookingSheetFill)->Unit(benchmark::kMillisecond);

void BM_BookingSheetFill_QTableWidget(benchmark::State& State) {
    App();
    QTableWidget Table;
    for (auto _ : State) FillReferenceTable(Table);
}
BENCHMARK(BM_BookingSheetFill_QTableWidget)->Unit(benchmark::kMillisecond);

template <class TWidget, void (*Fill)(TWidget&)>
struct TSheetView {
    TWidget Widget;
    QImage Image;
    TSheetView() {
        App();
        Widget.resize(1600, 900);
        Fill(Widget);
        Image = QImage(Widget.size(), QImage::Format_ARGB32);
    }
};

void BM_BookingSheetRepaint(benchmark::State& State) {
    TSheetView<TStringGrid, FillBookingSheet> View;
    View.Widget.SetCurrentCell(10, 10);
    for (auto _ : State) View.Widget.render(&View.Image);
}
BENCHMARK(BM_BookingSheetRepaint)->Unit(benchmark::kMillisecond);

void BM_BookingSheetRepaint_QTableWidget(benchmark::State& State) {
    TSheetView<QTableWidget, FillReferenceTable> View;
    for (auto _ : State) View.Widget.render(&View.Image);
}
BENCHMARK(BM_BookingSheetRepaint_QTableWidget)->Unit(benchmark::kMillisecond);

void BM_BookingSheetScrollOneScreen(benchmark::State& State) {
    TSheetView<TStringGrid, FillBookingSheet> View;
    for (auto _ : State) {
        const int Screen = std::max(1, View.Widget.VisibleColCount());
        const int Next = View.Widget.LeftCol() + Screen;
        View.Widget.SetLeftCol(Next + Screen > 3 + Days ? 3 : Next);
        View.Widget.render(&View.Image);
    }
}
BENCHMARK(BM_BookingSheetScrollOneScreen)->Unit(benchmark::kMillisecond);

void BM_BookingSheetScrollOneScreen_QTableWidget(benchmark::State& State) {
    TSheetView<QTableWidget, FillReferenceTable> View;
    QScrollBar* Bar = View.Widget.horizontalScrollBar();
    for (auto _ : State) {
        const int Next = Bar->value() + Bar->pageStep();
        Bar->setValue(Next > Bar->maximum() ? 0 : Next);
        View.Widget.render(&View.Image);
    }
}
BENCHMARK(BM_BookingSheetScrollOneScreen_QTableWidget)->Unit(benchmark::kMillisecond);

// ---- A grid over 100,000 records ------------------------------------------------------------
// Opening the guest list (binding the grid and painting its first screen) and scrolling it by
// one screen, with the records read as a counter; the reference reads every record once, which
// is what showing a table cost before its rows were read as they came into view.

constexpr int Records = 100000;

struct TGuestList {
    TSKNEngineScope Engine;
    TComponent Owner{nullptr};
    TGeneratedDataSet* Data;
    TDataSource* Source;
    TGuestList() {
        App();
        Data = new TGeneratedDataSet(&Owner, Records, true);
        Source = new TDataSource(&Owner);
        Source->SetDataSet(Data);
        Data->Open();
    }
};

std::vector<TDBGridColumn> GuestColumns() {
    return {{"ID", "ID", 60},
            {"Name", "Guest", 160},
            {"Rate", "Rate", 90, false, 2},
            {"CheckedIn", "In", 40, true}};
}

void BM_DBGridOpen(benchmark::State& State) {
    TGuestList List;
    QImage Image(QSize(800, 600), QImage::Format_ARGB32);
    int64_t Reads = 0;
    for (auto _ : State) {
        List.Data->ResetReads();
        TDBGrid Grid;
        Grid.resize(Image.size());
        Grid.SetColumns(GuestColumns());
        Grid.SetDataSource(List.Source);
        Grid.render(&Image);
        Reads = List.Data->Reads();
    }
    State.counters["records read"] = static_cast<double>(Reads);
}
BENCHMARK(BM_DBGridOpen)->Unit(benchmark::kMillisecond);

void BM_DBGridScrollOneScreen(benchmark::State& State) {
    TGuestList List;
    QImage Image(QSize(800, 600), QImage::Format_ARGB32);
    TDBGrid Grid;
    Grid.resize(Image.size());
    Grid.SetColumns(GuestColumns());
    Grid.SetDataSource(List.Source);
    Grid.render(&Image);
    int64_t Reads = 0, Scrolls = 0;
    List.Data->ResetReads();
    for (auto _ : State) {
        const int Screen = std::max(1, Grid.VisibleRowCount());
        const int Next = Grid.TopRow() + Screen;
        Grid.SetTopRow(Next + Screen >= Grid.RowCount() ? 1 : Next);
        Grid.render(&Image);
        ++Scrolls;
    }
    Reads = List.Data->Reads();
    State.counters["records read per screen"] =
        Scrolls ? static_cast<double>(Reads) / static_cast<double>(Scrolls) : 0.0;
}
BENCHMARK(BM_DBGridScrollOneScreen)->Unit(benchmark::kMillisecond);

void BM_ReadEveryRecord_Reference(benchmark::State& State) {
    TGuestList List;
    int64_t Reads = 0;
    for (auto _ : State) {
        List.Data->ResetReads();
        List.Data->DisableControls();
        QStringList Names;
        for (List.Data->First(); !List.Data->Eof(); List.Data->Next())
            Names << Q(List.Data->FieldByName("Name")->DisplayText());
        List.Data->EnableControls();
        benchmark::DoNotOptimize(Names);
        Reads = List.Data->Reads();
    }
    State.counters["records read"] = static_cast<double>(Reads);
}
BENCHMARK(BM_ReadEveryRecord_Reference)->Unit(benchmark::kMillisecond);

}  // namespace
