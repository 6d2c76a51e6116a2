// The booking sheet's zoom: the panel with the column-width and row-height bars and "Auto",
// which hides itself five seconds after the mouse last moved over it; the widths, heights and
// header fonts each position gives; the cells' font and second line by the row height; and the
// day headers with short or long day names. Each position is stored in the settings row.
// "Auto" divides the grid's height among the rooms; with no rooms it raises the division's
// error itself (EZeroDivide) and leaves both bars where they were.

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <functional>

#include "app/hotel/data_module.h"
#include "app/shell/main_window.h"
#include "app/shell/sheet_grid.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/timers.h"
#include "platform/ui/tool_icons.h"

namespace {

constexpr int SheetFixedRows = 3;

// Runs Handler at every mouse move over the watched widgets (mouse tracking on).
class TMouseMoveWatcher : public QObject {
public:
    TMouseMoveWatcher(QObject* Parent, std::function<void()> Handler)
        : QObject(Parent), FHandler(std::move(Handler)) {}
    void Watch(QWidget* Widget) {
        Widget->setMouseTracking(true);
        Widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::MouseMove) FHandler();
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void()> FHandler;
};

// Delphi's Round: halves go to the even neighbour.
int RoundHalfEven(double Value) { return static_cast<int>(std::nearbyint(Value)); }

}  // namespace

void TFormMain::CreateZoomPanel() {
    QWidget* Parent = AdvStringGrid1->parentWidget();
    ResizeSheetPanel = new QFrame(Parent);
    ResizeSheetPanel->setObjectName("ResizeSheetPanel");
    ResizeSheetPanel->setFrameShape(QFrame::StyledPanel);
    ResizeSheetPanel->setAutoFillBackground(true);
    AdvTrackBar2->setOrientation(Qt::Vertical);
    AutoButton = new QPushButton("Auto", ResizeSheetPanel);
    AutoButton->setObjectName("AutoButton");
    ZoomCloseButton = new QToolButton(ResizeSheetPanel);
    ZoomCloseButton->setObjectName("ZoomCloseButton");
    ZoomCloseButton->setIcon(ToolIcon(TToolIcon::Close));
    ZoomCloseButton->setAutoRaise(true);
    // The bars move into the panel (their old layout lets them go).
    auto* Layout = new QGridLayout(ResizeSheetPanel);
    Layout->addWidget(ZoomCloseButton, 0, 1, Qt::AlignRight);
    Layout->addWidget(AdvTrackBar2, 0, 0, 2, 1);
    Layout->addWidget(AdvTrackBar1, 1, 1);
    Layout->addWidget(AutoButton, 2, 1);
    ResizeSheetPanel->resize(220, 200);
    ResizeSheetPanel->hide();

    Timer1 = new TTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->SetInterval(5000);
    Timer1->OnTimer = [this] { Timer1Timer(); };

    AdvTrackBar1->OnChange = [this] { AdvTrackBar1Change(); };
    AdvTrackBar2->OnChange = [this] { AdvTrackBar2Change(); };
    AdvTrackBar1->OnMouseMove = [this](int, int) { Timer1->Start(); };
    AdvTrackBar2->OnMouseMove = [this](int, int) { Timer1->Start(); };
    auto* Watcher = new TMouseMoveWatcher(this, [this] { Timer1->Start(); });
    Watcher->Watch(AutoButton);
    Watcher->Watch(ResizeSheetPanel);
    connect(AutoButton, &QPushButton::clicked, this, [this] {
        // The error of a sheet without rooms goes to the application-wide handler.
        try {
            AutoButtonClick();
        } catch (const std::exception& Error) {
            HandleApplicationException(Error);
        }
    });
    connect(ZoomCloseButton, &QToolButton::clicked, ResizeSheetPanel, &QWidget::hide);
}

void TFormMain::ShowZoomPanel() {
    const QRect Grid = AdvStringGrid1->geometry();
    ResizeSheetPanel->move(std::max(Grid.left(), Grid.right() - ResizeSheetPanel->width() - 20),
                           std::max(Grid.top(), Grid.bottom() - ResizeSheetPanel->height() - 20));
    ResizeSheetPanel->show();
    ResizeSheetPanel->raise();
    Timer1->Start();
}

void TFormMain::Timer1Timer() {
    Timer1->Stop();
    ResizeSheetPanel->hide();
}

void TFormMain::SetSheetHeaderSizes(int Zoom) { SizeSheetHeaders(*AdvStringGrid1, Zoom); }

void SizeSheetHeaders(TStringGrid& Grid, int Zoom) {
    // The later rule wins.
    int FontSize = 6, Row0 = 30, Row1 = 25, Row2 = 15;
    if (Zoom >= -4) FontSize = 8, Row1 = 35, Row2 = 20;
    if (Zoom > 5) FontSize = 10, Row1 = 40, Row2 = 25;
    for (int Col = FirstDayCol; Col < Grid.ColCount(); ++Col) {
        Grid.SetFontSize(Col, 1, FontSize);
        Grid.SetFontSize(Col, 2, FontSize);
    }
    Grid.SetRowHeight(0, Row0);
    Grid.SetRowHeight(1, Row1);
    Grid.SetRowHeight(2, Row2);
}

void TFormMain::AdvTrackBar1Change() {
    TStringGrid& Grid = *AdvStringGrid1;
    const int P = AdvTrackBar1->Position();
    Grid.SetDefaultColWidth(3 * P + 40);
    Grid.SetColWidth(0, 50);
    Grid.SetColWidth(1, 150);
    Grid.SetColWidth(2, 30);
    FitSheetRoomColumns(Grid);
    SetSheetHeaderSizes(P);
    StoreConfig("Main.TrackBarChange", QString::number(P));
    ResizeSheetColumns(P > 9);
}

void TFormMain::AdvTrackBar2Change() {
    TStringGrid& Grid = *AdvStringGrid1;
    const int Q = AdvTrackBar2->Position();
    Grid.SetDefaultRowHeight(RoundHalfEven(1.2 * Q) + 40);
    Grid.SetRowHeight(0, 30);
    Grid.SetRowHeight(1, 30);
    Grid.SetRowHeight(2, 25);
    StoreConfig("Main.RowHeights", QString::number(Q));
    SetSheetHeaderSizes(AdvTrackBar1->Position());
    // Each later rule overrides; above 30 the cells keep what they had.
    if (Q <= 30) CellFontSize = 12, SecondLineTop = 32, ShowSecondLine = true;
    if (Q <= 20) CellFontSize = 10, SecondLineTop = 26;
    if (Q <= 10) CellFontSize = 9, SecondLineTop = 20;
    if (Q <= 6) CellFontSize = 8, SecondLineTop = 18;
    if (Q < -1) CellFontSize = 8, SecondLineTop = 15;
    if (Q < -8) CellFontSize = 7, ShowSecondLine = false;
    if (Q < -17) CellFontSize = 6, ShowSecondLine = false;
    Grid.viewport()->update();
}

void TFormMain::ResizeSheetColumns(bool LongNames) { WriteDayHeaders(*AdvStringGrid1, LongNames); }

void WriteDayHeaders(TStringGrid& Grid, bool LongNames) {
    const TFormatSettings& Formats = FormatSettings();
    const TColor Weekend =
        StringToColor(DATAForm->SKNQueryConfig->FieldByName("Colors.Weekend")->AsString());
    const TDateTime First = EncodeDate(SheetYear, 1, 1);
    for (int Col = FirstDayCol; Col < Grid.ColCount(); ++Col) {
        const TDateTime Day = First + (Col - FirstDayCol);
        int Year = 0, Month = 0, DayOfMonth = 0;
        DecodeDate(Day, Year, Month, DayOfMonth);
        const int WeekDay = DayOfWeek(Day);  // 1 Sunday ... 7 Saturday
        const std::string& Name =
            LongNames ? Formats.LongDayNames[WeekDay - 1] : Formats.ShortDayNames[WeekDay - 1];
        Grid.SetCell(Col, 1, Q(Name) + "\n" + QString::number(DayOfMonth));
        if (WeekDay != 1 && WeekDay != 7) continue;
        Grid.SetFontBold(Col, 1, true);
        Grid.SetFontColor(Col, 1, clRed);
        Grid.SetFontBold(Col, 2, LongNames);
        Grid.SetFontColor(Col, 2, LongNames ? clRed : clBlack);
        for (int Row = SheetFixedRows; Row < Grid.RowCount(); ++Row)
            Grid.SetCellColor(Col, Row, Weekend);
    }
}

void TFormMain::AutoButtonClick() {
    TStringGrid& Grid = *AdvStringGrid1;
    TSKNQuery& Rooms = *DATAForm->SKNRooms;
    if (!Rooms.Active()) Rooms.Open();
    const int RoomCount = Rooms.RecordCount();
    if (RoomCount <= 0) throw EZeroDivide("Floating point division by zero");
    const double Height =
        Grid.viewport()->height() - (Grid.RowHeight(0) + Grid.RowHeight(1) + Grid.RowHeight(2));
    AdvTrackBar2->SetPosition(RoundHalfEven((Height / RoomCount - 1.8 - 40) / 1.2));
    AdvTrackBar1->SetPosition(0);
    StoreConfig("Main.RowHeights", QString::number(AdvTrackBar2->Position()));
    StoreConfig("Main.TrackBarChange", QString::number(AdvTrackBar1->Position()));
    ResizeSheetPanel->hide();
    Timer1->Stop();
}
