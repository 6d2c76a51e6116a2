// The booking sheet's print copy "Form3": a window that is never shown, whose grid is built,
// drawn and counted as the main window's sheet is, and then narrowed to one month and some
// rooms to be pictured for printing. It differs from the main sheet in two ways only: its
// reservation cells write their texts in PrintFontSize points, and money due (Balance above 0)
// colours a stay whatever its state.
// Invariant: the grid fills the window's client area of ClientWidth x ClientHeight, which the
// printed columns and rows share.
#pragma once

#include <QImage>

#include "app/shell/reservation_cells.h"
#include "platform/ui/grid.h"
#include "platform/ui/window.h"

class TForm3 : public TForm {
    Q_OBJECT
public:
    // A reservation cell of the print copy.
    class TComplexGradientCell;

    TForm3();

    static constexpr int ClientWidth = 1494;
    static constexpr int ClientHeight = 1031;

    // The empty sheet of SheetYear as the main sheet builds it (no month tabs).
    void createsheet1();
    // Every stay of SheetYear drawn as on the main sheet, but for the money-due colouring.
    void InsertReservationsBETA_GDI_PLUS();
    // The occupancy row as the main sheet counts it; the main window's two occupancy-row menu
    // items are ticked to match.
    void CalculateSheetOccLevels1();
    // A picture of the whole grid windowHandle at full size, whatever would be in view, into
    // bmp; false, with bmp unchanged, when the grid is too large for a picture.
    bool WindowSnap(TStringGrid& windowHandle, QImage& bmp);

    void AdvStringGrid1DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& R);
    void AdvStringGrid1GetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign);

    TStringGrid* AdvStringGrid1 = nullptr;
};

class TForm3::TComplexGradientCell : public TFormMain::TComplexGradientCell {
public:
    // Paints with the print copy's font size PrintFontSize.
    void Draw(QPainter& Canvas, const QRect& R, TStringGrid& Grid, bool Selected, int Row,
              int Col) override;
};

inline TFormHolder<TForm3> Form3;
