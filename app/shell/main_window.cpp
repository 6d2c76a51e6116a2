#include "app/shell/main_window.h"

#include <QAction>
#include <QHBoxLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/shell/program_resources.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

TFormMain::TFormMain() : TForm(ProgramWindowClass("TFormMain"), "FormMain") {
    if (TQuorvaneApplication* Application = TQuorvaneApplication::Instance())
        Application->SetExceptionHandler(
            [this](const std::exception& Error) { ApplicationEvents1Exception(Error); });

    AdvStringGrid1 = new TStringGrid(this);
    AdvStringGrid1->setObjectName("AdvStringGrid1");
    AdvStringGrid1->SetFixedCols(3);
    AdvStringGrid1->SetFixedRows(3);
    AdvStringGrid1->SetRowCount(4);  // the design's one room row
    AdvStringGrid1->SetDefaultColWidth(40);
    AdvStringGrid1->SetDefaultRowHeight(30);
    AdvStringGrid1->SetDefaultAlignment(THAlign::Center, TVAlign::Center);
    AdvStringGrid1->SetGridLines(true, true);
    AdvStringGrid1->SetRangeSelect(true);
    AdvStringGrid1->OnDrawCell = [this](QPainter& Canvas, int Col, int Row, const QRect& R) {
        AdvStringGrid1DrawCell(Canvas, Col, Row, R);
    };
    AdvStringGrid1->OnGetAlignment = [this](int Col, int Row, THAlign& H, TVAlign& V) {
        AdvStringGrid1GetAlignment(Col, Row, H, V);
    };
    FirstDayCol = AdvStringGrid1->FixedCols();

    TabControl1 = new QTabBar(this);
    TabControl1->setObjectName("TabControl1");
    TabControl1->setShape(QTabBar::RoundedSouth);
    TabControl1->setExpanding(false);
    TabControl1->setStyleSheet("QTabBar::tab { width: 60px; }");

    AdvTrackBar1 = new TTrackBar(Qt::Horizontal, this);
    AdvTrackBar1->setObjectName("AdvTrackBar1");
    AdvTrackBar1->SetRange(-6, 20);
    AdvTrackBar1->SetPosition(0);
    AdvTrackBar2 = new TTrackBar(Qt::Horizontal, this);
    AdvTrackBar2->setObjectName("AdvTrackBar2");
    AdvTrackBar2->SetRange(-21, 35);
    AdvTrackBar2->SetPosition(0);

    ShowOccupancyLevels = new QAction("Show Occupancy levels", this);
    ShowOccupancyLevels->setObjectName("ShowOccupancyLevels");
    ShowOccupancyLevels->setCheckable(true);
    ShowAvailableRooms = new QAction("Show Available Rooms", this);
    ShowAvailableRooms->setObjectName("ShowAvailableRooms");
    ShowAvailableRooms->setCheckable(true);

    auto* Bottom = new QHBoxLayout;
    Bottom->addWidget(TabControl1, 1);
    Bottom->addWidget(AdvTrackBar1);
    Bottom->addWidget(AdvTrackBar2);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(AdvStringGrid1, 1);
    Layout->addLayout(Bottom);
    resize(1200, 700);
}

TFormMain::~TFormMain() {
    if (TQuorvaneApplication* Application = TQuorvaneApplication::Instance())
        Application->SetExceptionHandler({});
}
