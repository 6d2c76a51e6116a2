// The booking sheet's print copy.

#include "app/shell/print_copy_form.h"

#include <QAction>

#include "app/backoffice/program_resources.h"
#include "app/shell/main_window.h"
#include "app/shell/print_sheet_form.h"
#include "app/shell/sheet_grid.h"
#include "platform/ui/controls.h"

// Ignores the grid, selection, row and column and paints with PrintFontSize, which the print
// dialog sets from its font-size list before each "Print", so cells drawn after a new choice use
// the new size.
void TForm3::TComplexGradientCell::Draw(QPainter& Canvas, const QRect& R, TStringGrid& Grid,
                                        bool Selected, int Row, int Col) {
    (void)Grid, (void)Selected, (void)Row, (void)Col;
    Paint(Canvas, R, PrintFontSize);
}

// The window and its grid both take the fixed ClientWidth x ClientHeight area with scroll bars
// off, so every pixel goes to cells; the 3 fixed columns and rows set here are replaced by the
// main sheet's counts before each printed month.
TForm3::TForm3() : TForm(ProgramWindowClass("TForm3"), "Form3") {
    SetBorderStyle(TFormBorderStyle::bsDialog);
    resize(ClientWidth, ClientHeight);
    AdvStringGrid1 = new TStringGrid(this);
    AdvStringGrid1->setObjectName("AdvStringGrid1");
    AdvStringGrid1->setGeometry(0, 0, ClientWidth, ClientHeight);
    AdvStringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AdvStringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AdvStringGrid1->SetDefaultColWidth(40);
    AdvStringGrid1->SetDefaultRowHeight(30);
    AdvStringGrid1->SetFixedCols(3);
    AdvStringGrid1->SetFixedRows(3);
    AdvStringGrid1->SetDefaultAlignment(THAlign::Center, TVAlign::Center);
    AdvStringGrid1->SetGridLines(true, true);
    AdvStringGrid1->OnDrawCell = [this](QPainter& Canvas, int Col, int Row, const QRect& R) {
        AdvStringGrid1DrawCell(Canvas, Col, Row, R);
    };
    AdvStringGrid1->OnGetAlignment = [this](int Col, int Row, THAlign& H, TVAlign& V) {
        AdvStringGrid1GetAlignment(Col, Row, H, V);
    };
}

// The main window's AdvTrackBar1 position goes to BuildSheetGrid, so the copy is built with
// whatever that bar shows when printing starts.
void TForm3::createsheet1() { BuildSheetGrid(*AdvStringGrid1, FormMain->AdvTrackBar1->Position()); }

void TForm3::InsertReservationsBETA_GDI_PLUS() {
    TStayDrawing Drawing;
    // Each reservation cell is made as this form's TComplexGradientCell, which is how the print
    // font size reaches the stays; DueMarksEveryStay turns on the money-due colouring for every
    // stay.
    Drawing.NewCell = [] { return std::make_shared<TComplexGradientCell>(); };
    Drawing.DueMarksEveryStay = true;
    DrawYearStays(*FormMain, *AdvStringGrid1, Drawing);
}

void TForm3::CalculateSheetOccLevels1() {
    // The two main-window menu items are set as opposites from the one result.
    const bool ShowPercent = CountSheetOccupancy(*AdvStringGrid1);
    FormMain->ShowOccupancyLevels->setChecked(ShowPercent);
    FormMain->ShowAvailableRooms->setChecked(!ShowPercent);
}

bool TForm3::WindowSnap(TStringGrid& windowHandle, QImage& bmp) {
    // The grid paints itself into the picture at full size, so the window is never shown.
    try {
        // When PictureOfWholeGrid throws, the assignment never happens, so bmp keeps its old
        // contents and the caller gets false.
        bmp = windowHandle.PictureOfWholeGrid();
    } catch (const EGridError&) {
        return false;
    }
    return true;
}

void TForm3::AdvStringGrid1DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& R) {
    DrawSheetCellLines(*AdvStringGrid1, Canvas, ACol, ARow, R);
}

void TForm3::AdvStringGrid1GetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign) {
    SheetCellAlignment(ACol, ARow, HAlign, VAlign);
}
