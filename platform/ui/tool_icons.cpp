// The tool bars' symbols as drawings.

#include "platform/ui/tool_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Draws on a 24 x 24 grid, scaled to the rectangle asked for.
void DrawSymbol(QPainter& P, TToolIcon Kind) {
    // All coordinates lie on the 24-unit grid. The pen width scales with them, so a stroke 2 units
    // wide becomes 4 pixels on a 48-pixel icon.
    const QColor Ink(0x33, 0x44, 0x55);
    P.setRenderHint(QPainter::Antialiasing);
    QPen Pen(Ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    P.setPen(Pen);
    P.setBrush(Qt::NoBrush);
    // The lens is a circle centred at (9, 9) with radius 6. The handle starts at (13.5, 13.5),
    // about 6.4 units from that centre, so it begins just outside the rim.
    auto Magnifier = [&P] {
        P.drawEllipse(QRectF(3, 3, 12, 12));
        P.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
    };
    auto Page = [&P](const QRectF& R) { P.drawRect(R); };
    switch (Kind) {
        case TToolIcon::ZoomIn:
            Magnifier();
            // The plus sign is centred on the lens, spanning 6 to 12 on both axes; ZoomOut keeps
            // only its horizontal stroke.
            P.drawLine(QPointF(6, 9), QPointF(12, 9));
            P.drawLine(QPointF(9, 6), QPointF(9, 12));
            break;
        case TToolIcon::ZoomOut:
            Magnifier();
            P.drawLine(QPointF(6, 9), QPointF(12, 9));
            break;
        case TToolIcon::Zoom:
            Magnifier();
            break;
        // The outline goes down and back up at x = 10, 12.5 and 15, so the closed path draws the
        // lines between the fingers inside the palm.
        case TToolIcon::Hand: {
            QPainterPath Hand;
            Hand.moveTo(7, 21);
            Hand.lineTo(4, 13);
            Hand.lineTo(6, 12);
            Hand.lineTo(8, 15);
            Hand.lineTo(8, 5);
            Hand.lineTo(10, 5);
            Hand.lineTo(10, 12);
            Hand.lineTo(10, 3);
            Hand.lineTo(12.5, 3);
            Hand.lineTo(12.5, 12);
            Hand.lineTo(12.5, 4);
            Hand.lineTo(15, 4);
            Hand.lineTo(15, 12);
            Hand.lineTo(15, 6);
            Hand.lineTo(17.5, 6);
            Hand.lineTo(17.5, 16);
            Hand.lineTo(15.5, 21);
            Hand.closeSubpath();
            // A thinner pen and a skin-toned fill are used here. They last only for this call,
            // because paint restores the painter's state afterwards.
            P.setPen(QPen(Ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            P.setBrush(QColor(0xF2, 0xD7, 0xB6));
            P.drawPath(Hand);
            break;
        }
        case TToolIcon::PageWidth:
            Page(QRectF(3, 4, 18, 16));
            P.drawLine(QPointF(6, 12), QPointF(18, 12));
            // The two arrowheads sit at the ends of the horizontal line and point outwards,
            // towards the page's sides.
            P.drawPolyline(QPolygonF({QPointF(8, 10), QPointF(6, 12), QPointF(8, 14)}));
            P.drawPolyline(QPolygonF({QPointF(16, 10), QPointF(18, 12), QPointF(16, 14)}));
            break;
        case TToolIcon::WholePage:
            Page(QRectF(6, 3, 12, 18));
            P.drawLine(QPointF(9, 8), QPointF(15, 8));
            P.drawLine(QPointF(9, 12), QPointF(15, 12));
            P.drawLine(QPointF(9, 16), QPointF(13, 16));
            break;
        case TToolIcon::Print:
            Page(QRectF(7, 3, 10, 6));
            P.drawRoundedRect(QRectF(3, 9, 18, 8), 2, 2);
            // The order matters: the white fill of the lower sheet, drawn last, covers the body's
            // outline where the two overlap.
            P.setBrush(Qt::white);
            Page(QRectF(7, 14, 10, 7));
            break;
        case TToolIcon::Export:
            P.drawLine(QPointF(12, 3), QPointF(12, 15));
            // The arrow points down onto an open tray drawn below it.
            P.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
            P.drawPolyline(
                QPolygonF({QPointF(4, 15), QPointF(4, 20), QPointF(20, 20), QPointF(20, 15)}));
            break;
        case TToolIcon::Dock:
            // There are two arrows: the upper one points right and the lower one points left.
            P.drawLine(QPointF(4, 8), QPointF(20, 8));
            P.drawPolyline(QPolygonF({QPointF(16, 4), QPointF(20, 8), QPointF(16, 12)}));
            P.drawLine(QPointF(4, 16), QPointF(20, 16));
            P.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(4, 16), QPointF(8, 20)}));
            break;
        case TToolIcon::Close:
            P.drawLine(QPointF(6, 6), QPointF(18, 18));
            P.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
    }
}

class TSymbolEngine : public QIconEngine {
public:
    explicit TSymbolEngine(TToolIcon Kind) : FKind(Kind) {}

    // Translating and then scaling maps the 24-unit grid onto Rect, so a rectangle that is not
    // square stretches the symbol. At 16 x 16 the factor is 2/3, and a 2-unit pen draws about 1.33
    // pixels. The disabled mode draws at 40% opacity, and every other mode draws the same. save
    // and restore leave the caller's painter as it was.
    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State) override {
        Painter->save();
        Painter->translate(Rect.topLeft());
        Painter->scale(Rect.width() / 24.0, Rect.height() / 24.0);
        if (Mode == QIcon::Disabled) Painter->setOpacity(0.4);
        DrawSymbol(*Painter, FKind);
        Painter->restore();
    }

    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        // A plain pixmap is the scaled one at a ratio of 1.
        return scaledPixmap(Size, Mode, State, 1.0);
    }

    QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State,
                         qreal Scale) override {
        // The pixmap holds physical pixels: 16 x 16 at a scale of 2.0 gives 32 x 32, drawn with a
        // factor of 32/24. The device pixel ratio then lays it out as 16 x 16. The inner block
        // ends the painter before the pixmap is returned.
        QPixmap Picture(Size * Scale);
        Picture.fill(Qt::transparent);
        {
            QPainter Painter(&Picture);
            paint(&Painter, QRect(QPoint(0, 0), Size * Scale), Mode, State);
        }
        Picture.setDevicePixelRatio(Scale);
        return Picture;
    }

    // QIcon clones its engine when a copy of the icon is detached. Reporting never null keeps the
    // icon from counting as empty, even though it has no image files.
    QIconEngine* clone() const override { return new TSymbolEngine(FKind); }
    bool isNull() override { return false; }

private:
    TToolIcon FKind;
};

}  // namespace

// The icon takes ownership of the engine.
QIcon ToolIcon(TToolIcon Kind) { return QIcon(new TSymbolEngine(Kind)); }
