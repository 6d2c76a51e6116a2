// The reservation cell: the object that paints one stay over its nights on the booking sheet,
// a rounded box in the stay's colour with one or two lines of text and up to two small
// pictures (top left and bottom right). The grid shares its ownership and drops it when the
// cell is cleared. The drawing of every stay of the year serves any grid laid out as the
// booking sheet (the main window's, and the printed copy with its own cell class).
#pragma once

#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>

#include "app/shell/main_window.h"
#include "platform/formats/formats.h"
#include "platform/ui/grid.h"

class TFormMain::TComplexGradientCell : public ICellGraphic {
public:
    TColor mycolor = clWhite;
    QString FLine1Txt;
    QString FLine2Txt;
    QPixmap FPicture;
    QPixmap FPictureRight;

    // Paints with the cells' font size CellFontSize.
    void Draw(QPainter& Canvas, const QRect& R, TStringGrid& Grid, bool Selected, int Row,
              int Col) override;
    // The cell over the range R with its texts in FontSize points.
    void Paint(QPainter& Canvas, const QRect& R, int FontSize) const;
    int CellWidth() override { return 0; }
    int CellHeight() override { return 0; }
    bool IsBackground() override { return true; }
    // The same picture at both places.
    void SetPicture(const QPixmap& Picture) {
        FPicture = Picture;
        FPictureRight = Picture;
    }
};

// How the drawing of every stay of the year makes its cells and marks money due.
struct TStayDrawing {
    // A new cell of the grid's own class; none: TFormMain::TComplexGradientCell.
    std::function<std::shared_ptr<TFormMain::TComplexGradientCell>()> NewCell;
    // False (the main sheet): money due (Balance above 0) gives the pending-payment colour and
    // the picture "notpaid" only to a checked-out stay. True (the printed copy): the colour goes
    // to every whole stay and to the first piece of a split stay, whatever its state; the
    // whole stay also gets the picture, the first piece none; the second piece keeps the
    // main sheet's rule.
    bool DueMarksEveryStay = false;
};

// Draws every stay of SheetYear that is not cancelled on Grid, a sheet of SheetYear with the
// rows of the main sheet (Main finds a room's row and the existing rooms); adds cells, clears
// none. Sets RoomIdFilter.
void DrawYearStays(TFormMain& Main, TStringGrid& Grid, const TStayDrawing& Drawing = {});
// Reads what DrawYearStays reads and converts, without drawing: raises what the drawing would
// raise for a stored value that does not convert. Sets RoomIdFilter; makes the general
// settings row when there is none.
void CheckYearStays(TFormMain& Main);
