// The reservation cell: the object that paints one stay over its nights on the booking sheet,
// a rounded box in the stay's colour with one or two lines of text and up to two small
// pictures (top left and bottom right). The grid shares its ownership and drops it when the
// cell is cleared.
#pragma once

#include <QPixmap>
#include <QString>

#include "app/shell/main_window.h"
#include "platform/ui/formats.h"
#include "platform/ui/grid.h"

class TFormMain::TComplexGradientCell : public ICellGraphic {
public:
    TColor mycolor = clWhite;
    QString FLine1Txt;
    QString FLine2Txt;
    QPixmap FPicture;
    QPixmap FPictureRight;

    void Draw(QPainter& Canvas, const QRect& R, TStringGrid& Grid, bool Selected, int Row,
              int Col) override;
    int CellWidth() override { return 0; }
    int CellHeight() override { return 0; }
    bool IsBackground() override { return true; }
    // The same picture at both places.
    void SetPicture(const QPixmap& Picture) {
        FPicture = Picture;
        FPictureRight = Picture;
    }
};
