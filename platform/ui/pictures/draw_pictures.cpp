// Draws the program's named pictures into PNG files, and the resource list pictures.qrc that
// builds them into the program, in the folder given (default the current one). Run by hand
// after changing a drawing: the files are kept in the repository. Every picture is a simple
// drawing of our own.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QString>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// One picture: its file name without ".png", its size in pixels, and the function that paints it;
// Draw gets the painter of a transparent image of exactly Width by Height, with those two values.
struct TDrawing {
    const char* Name;
    int Width;
    int Height;
    std::function<void(QPainter&, int, int)> Draw;
};

// Inset by 1 px so the 1 px outline stays inside the image: on 16 by 16 the ellipse is (1, 1, 14,
// 14). The outline is Fill darkened by a factor of 1.5.
void Disc(QPainter& P, QColor Fill, int W, int H) {
    P.setPen(QPen(Fill.darker(150), 1));
    P.setBrush(Fill);
    P.drawEllipse(QRectF(1, 1, W - 2, H - 2));
}

// A round head above a rounded body, both placed about At: at Scale 1 the head is 4.4 px across
// with its top 6 px above At, and the body 7 by 6 px starting 1 px above At.
void Person(QPainter& P, QPointF At, double Scale, QColor Color) {
    P.setPen(Qt::NoPen);
    P.setBrush(Color);
    P.drawEllipse(QRectF(At.x() - 2.2 * Scale, At.y() - 6 * Scale, 4.4 * Scale, 4.4 * Scale));
    P.drawRoundedRect(QRectF(At.x() - 3.5 * Scale, At.y() - 1 * Scale, 7 * Scale, 6 * Scale),
                      2 * Scale, 2 * Scale);
}

// The shaft is drawn From to To, then two strokes back from To: 4 px along the unit direction U
// and 3 px either side along its normal N. From (1, 8) to (9, 8) gives U (1, 0), N (0, 1) and head
// ends at (5, 11) and (5, 5).
void Arrow(QPainter& P, QPointF From, QPointF To, QColor Color) {
    P.setPen(QPen(Color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.drawLine(From, To);
    QPointF D = To - From;
    double L = std::hypot(D.x(), D.y());
    QPointF U = D / L, N(-U.y(), U.x());
    P.drawLine(To, To - U * 4 + N * 3);
    P.drawLine(To, To - U * 4 - N * 3);
}

// A grey shackle over a gold body with a dark keyhole. When Open, the shackle moves right by 22%
// of the width and up by 5% of the height and keeps only its left leg, so it looks lifted off the
// body.
void Padlock(QPainter& P, int W, int H, bool Open) {
    P.setPen(QPen(QColor(90, 90, 90), 2));
    P.setBrush(Qt::NoBrush);
    QRectF Shackle(W * 0.28, H * 0.08, W * 0.44, H * 0.5);
    if (Open) Shackle.translate(W * 0.22, -H * 0.05);
    // Qt measures arcs in sixteenths of a degree: 0 to 180 * 16 is the upper half of the ellipse.
    P.drawArc(Shackle, 0, 180 * 16);
    P.drawLine(QPointF(Shackle.left(), Shackle.center().y()), QPointF(Shackle.left(), H * 0.45));
    if (!Open)
        P.drawLine(QPointF(Shackle.right(), Shackle.center().y()),
                   QPointF(Shackle.right(), H * 0.45));
    P.setPen(QPen(QColor(150, 110, 20), 1));
    P.setBrush(QColor(230, 180, 40));
    P.drawRoundedRect(QRectF(W * 0.18, H * 0.45, W * 0.64, H * 0.48), 2, 2);
    P.setBrush(QColor(90, 60, 10));
    P.drawEllipse(QPointF(W * 0.5, H * 0.66), 1.5, 1.5);
}

// The tool bar's menu button: a rounded square with three white bars.
void MenuButton(QPainter& P, int W, int H, QColor Fill) {
    P.setPen(Qt::NoPen);
    P.setBrush(Fill);
    // On 48 by 48 the square runs from 2 to 46 and the bars lie at y 15, 24 and 33, from x 12 to
    // 36.
    P.drawRoundedRect(QRectF(2, 2, W - 4, H - 4), 10, 10);
    P.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    for (int I = 0; I < 3; ++I) P.drawLine(12, 15 + I * 9, W - 12, 15 + I * 9);
}

// The program's colours: the blue of its buttons, a darker blue, and the orange of a hover.
const QColor Blue(0, 120, 200);
const QColor DeepBlue(0, 70, 140);
const QColor Orange(255, 140, 0);

// Pixel size rather than point size, so the text comes out the same size in the image whatever the
// screen's resolution.
QFont PixelFont(int Pixels, bool Bold) {
    QFont Font(QStringLiteral("Liberation Sans"));
    Font.setPixelSize(Pixels);
    Font.setBold(Bold);
    return Font;
}

// A hotel: a block with rows of windows, a few of them lit, a door and a flag on the roof.
void Hotel(QPainter& P, const QRectF& R, QColor Wall, QColor Window, QColor Lit) {
    P.setPen(Qt::NoPen);
    P.setBrush(Wall);
    P.drawRect(R);
    const double PoleX = R.center().x();
    // The flag pole is drawn in the wall colour, a fortieth of the block's width thick but never
    // under 1 px, rising 18% of the height above the roof.
    P.setPen(QPen(Wall, std::max(1.0, R.width() / 40)));
    P.drawLine(QPointF(PoleX, R.top()), QPointF(PoleX, R.top() - R.height() * 0.18));
    P.setPen(Qt::NoPen);
    P.setBrush(Orange);
    // The flag is a triangle from the pole's top reaching right by 16% of the width and back to
    // the pole 8% of the height lower.
    P.drawPolygon(QPolygonF({QPointF(PoleX, R.top() - R.height() * 0.18),
                             QPointF(PoleX + R.width() * 0.16, R.top() - R.height() * 0.14),
                             QPointF(PoleX, R.top() - R.height() * 0.10)}));
    const int Columns = 4, Rows = 4;
    // Four rows of windows share the top 75% of the height; the rest is left for the door.
    const double CellW = R.width() / Columns, CellH = R.height() * 0.75 / Rows;
    for (int Row = 0; Row < Rows; ++Row)
        for (int Column = 0; Column < Columns; ++Column) {
            // The pattern picks one lit window in each row, on a diagonal: row 0 column 1, row 1
            // column 2, row 2 column 3 and row 3 column 0 (e.g. 1 * 3 + 2 * 5 = 13, and 13 % 4 =
            // 1).
            P.setBrush((Row * 3 + Column * 5) % 4 == 1 ? Lit : Window);
            P.drawRect(QRectF(R.left() + Column * CellW + CellW * 0.25,
                              R.top() + R.height() * 0.06 + Row * CellH, CellW * 0.5, CellH * 0.6));
        }
    P.setBrush(Window);
    // The door is 0.7 of a window cell wide, centred, and fills the bottom 16% of the block.
    P.drawRect(QRectF(R.center().x() - CellW * 0.35, R.bottom() - R.height() * 0.16, CellW * 0.7,
                      R.height() * 0.16));
}

// A key lying across, its ring at the left.
void Key(QPainter& P, const QRectF& R, QColor Color) {
    // The ring is half the rectangle's height across, centred on its left end; its radius is cut
    // by half the pen width (8% of the height) so the stroke stays within the ring's square.
    const double Ring = R.height() * 0.5;
    const QPointF RingCentre(R.left() + Ring / 2, R.center().y());
    P.setPen(QPen(Color, R.height() * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(Qt::NoBrush);
    P.drawEllipse(RingCentre, Ring / 2 - R.height() * 0.08, Ring / 2 - R.height() * 0.08);
    const double ShaftY = R.center().y();
    // The shaft runs from the ring's right edge to the rectangle's right end; two bits hang from
    // it at 5% and 20% of the width from that end, 30% and 22% of the height long.
    P.drawLine(QPointF(R.left() + Ring, ShaftY), QPointF(R.right(), ShaftY));
    P.drawLine(QPointF(R.right() - R.width() * 0.05, ShaftY),
               QPointF(R.right() - R.width() * 0.05, ShaftY + R.height() * 0.3));
    P.drawLine(QPointF(R.right() - R.width() * 0.2, ShaftY),
               QPointF(R.right() - R.width() * 0.2, ShaftY + R.height() * 0.22));
}

// A sheet of paper with its top-right corner folded.
void Sheet(QPainter& P, int W, int H) {
    // The cut corner is 18% of the width on each side: 21.6 px on a 120 px sheet.
    const double Fold = W * 0.18;
    QPainterPath Paper;
    Paper.moveTo(2, 2);
    Paper.lineTo(W - 2 - Fold, 2);
    Paper.lineTo(W - 2, 2 + Fold);
    Paper.lineTo(W - 2, H - 2);
    Paper.lineTo(2, H - 2);
    Paper.closeSubpath();
    P.setPen(QPen(QColor(150, 150, 150), 1.5));
    P.setBrush(Qt::white);
    P.drawPath(Paper);
    P.setBrush(QColor(225, 225, 225));
    // The grey triangle under the cut corner makes the fold show.
    P.drawPolygon(QPolygonF(
        {QPointF(W - 2 - Fold, 2), QPointF(W - 2 - Fold, 2 + Fold), QPointF(W - 2, 2 + Fold)}));
}

// Grey lines of text, one every Step pixels from Top, each Width wide (shorter every third).
void TextLines(QPainter& P, double Left, double Top, double Width, int Count, double Step) {
    P.setPen(QPen(QColor(170, 170, 170), 2, Qt::SolidLine, Qt::RoundCap));
    for (int Line = 0; Line < Count; ++Line) {
        const double Length = Line % 3 == 2 ? Width * 0.6 : Width;
        P.drawLine(QPointF(Left, Top + Line * Step), QPointF(Left + Length, Top + Line * Step));
    }
}

// An invoice on a sheet: the hotel's band at the top, its title, a table of Columns columns
// and Rows rows, and the total framed at the bottom right.
void Invoice(QPainter& P, int W, int H, int Columns, int Rows) {
    Sheet(P, W, H);
    P.setPen(Qt::NoPen);
    P.setBrush(Blue);
    // The hotel's band and title lie in the top 40 px, above the table, which starts at y 66.
    P.drawRect(QRectF(10, 12, W * 0.42, 12));
    P.setPen(QPen(DeepBlue, 3, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(10, 36), QPointF(W * 0.5, 36));
    TextLines(P, 10, 46, W * 0.4, 2, 7);
    // The table reaches to 44 px above the sheet's foot: on 170 px it is 60 px high. Rows body
    // rows plus one header row share that height, the header tinted.
    const QRectF Table(10, 66, W - 20, H - 110);
    // For Invoice1, four rows give 60 / 5 = 12 px per row.
    const double RowH = Table.height() / (Rows + 1);
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(200, 225, 250));
    P.drawRect(QRectF(Table.left(), Table.top(), Table.width(), RowH));
    P.setPen(QPen(QColor(150, 150, 150), 1));
    P.setBrush(Qt::NoBrush);
    P.drawRect(Table);
    for (int Row = 1; Row <= Rows; ++Row)
        P.drawLine(QPointF(Table.left(), Table.top() + Row * RowH),
                   QPointF(Table.right(), Table.top() + Row * RowH));
    // The description takes the widest column; the amounts share the rest.
    const double First = Table.width() * (Columns > 4 ? 0.3 : 0.5);
    // For Invoice1 on 120 px: the table is 100 wide, First 50 and Other (100 - 50) / 2 = 25, so
    // the column lines stand at x 60 and 85.
    const double Other = (Table.width() - First) / (Columns - 1);
    for (int Column = 1; Column < Columns; ++Column) {
        const double X = Table.left() + First + (Column - 1) * Other;
        P.drawLine(QPointF(X, Table.top()), QPointF(X, Table.bottom()));
    }
    P.setPen(QPen(QColor(120, 120, 120), 1.5, Qt::SolidLine, Qt::RoundCap));
    for (int Row = 1; Row <= Rows; ++Row) {
        // Each body row gets its text stroke at the middle of the row, the header row staying
        // empty.
        const double Y = Table.top() + (Row + 0.5) * RowH;
        P.drawLine(QPointF(Table.left() + 3, Y), QPointF(Table.left() + First * 0.7, Y));
        for (int Column = 1; Column < Columns; ++Column) {
            const double Right = Table.left() + First + Column * Other - 3;
            // Amount strokes are half a column wide and end 3 px inside each column's right edge,
            // as right-aligned figures would.
            P.drawLine(QPointF(Right - Other * 0.5, Y), QPointF(Right, Y));
        }
    }
    // The total box sits 36 px above the sheet's foot, from 55% of the width to 10 px short of the
    // right edge, with a stroke for the figure across its middle.
    const QRectF Total(W * 0.55, H - 36, W * 0.45 - 10, 16);
    P.setPen(QPen(DeepBlue, 1.5));
    P.setBrush(QColor(255, 235, 200));
    P.drawRect(Total);
    P.setPen(QPen(DeepBlue, 2.5, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(Total.left() + 5, Total.center().y()),
               QPointF(Total.right() - 5, Total.center().y()));
}

// The names become the PNG file names and the resource entries, and this order is the order of
// pictures.qrc.
std::vector<TDrawing> Drawings() {
    return {
        {"MenuQV", 48, 48,
         [](QPainter& P, int W, int H) { MenuButton(P, W, H, QColor(0, 120, 200)); }},
        {"MenuQV_hover", 48, 48,
         [](QPainter& P, int W, int H) { MenuButton(P, W, H, QColor(255, 140, 0)); }},
        {"notpaid", 16, 16,
         [](QPainter& P, int W, int H) {
             Disc(P, QColor(220, 30, 30), W, H);
             P.setPen(QPen(Qt::white, 2));
             QFont F = P.font();
             F.setBold(true);
             F.setPixelSize(11);
             P.setFont(F);
             // The sign is drawn in the image's default font set to bold 11 px, centred on the red
             // disc.
             P.drawText(QRect(0, 0, W, H), Qt::AlignCenter, QStringLiteral("$"));
         }},
        {"clean", 16, 16,
         [](QPainter& P, int W, int H) {
             Disc(P, QColor(40, 170, 60), W, H);
             P.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             // A white tick on green, drawn as one polyline with round joins.
             P.drawPolyline(QPolygonF({QPointF(4, 8.5), QPointF(7, 11.5), QPointF(12, 5)}));
         }},
        {"dirty", 16, 16,
         [](QPainter& P, int W, int H) {
             Disc(P, QColor(150, 100, 50), W, H);
             P.setPen(Qt::NoPen);
             P.setBrush(QColor(90, 55, 20));
             P.drawEllipse(QPointF(6, 6), 2, 2);
             P.drawEllipse(QPointF(10.5, 9), 2.3, 2.3);
             P.drawEllipse(QPointF(6, 11), 1.5, 1.5);
         }},
        {"arrival", 16, 16,
         [](QPainter& P, int, int) {
             // An arrow from the left into a narrow frame: coming in; the departure picture
             // mirrors it, the frame left and the arrow leaving right.
             Arrow(P, QPointF(1, 8), QPointF(9, 8), QColor(30, 140, 40));
             P.setPen(QPen(QColor(80, 80, 80), 1.5));
             P.drawRect(QRectF(10.5, 2.5, 4, 11));
         }},
        {"inhouse", 16, 16,
         [](QPainter& P, int, int) {
             P.setPen(QPen(QColor(0, 90, 170), 1.5));
             P.setBrush(QColor(200, 225, 250));
             P.drawPolygon(QPolygonF(
                 {QPointF(2, 8), QPointF(8, 2), QPointF(14, 8), QPointF(14, 14), QPointF(2, 14)}));
             // A house outline with a small person inside, at 0.6 of the person's size.
             Person(P, QPointF(8, 10.5), 0.6, QColor(0, 90, 170));
         }},
        {"departure", 16, 16,
         [](QPainter& P, int, int) {
             P.setPen(QPen(QColor(80, 80, 80), 1.5));
             P.drawRect(QRectF(1.5, 2.5, 4, 11));
             Arrow(P, QPointF(7, 8), QPointF(15, 8), QColor(200, 50, 30));
         }},
        {"group", 16, 16,
         [](QPainter& P, int, int) {
             Person(P, QPointF(5, 9), 0.8, QColor(70, 70, 160));
             Person(P, QPointF(11, 9), 0.8, QColor(70, 70, 160));
         }},
        {"MainGroup", 16, 16,
         [](QPainter& P, int, int) {
             Person(P, QPointF(4, 10), 0.7, QColor(70, 70, 160));
             Person(P, QPointF(12, 10), 0.7, QColor(70, 70, 160));
             // A larger orange person drawn last, so it stands in front of and between the two
             // others.
             Person(P, QPointF(8, 8.5), 0.95, QColor(200, 120, 0));
         }},
        {"Blocked", 16, 16,
         [](QPainter& P, int W, int H) {
             Disc(P, QColor(200, 30, 30), W, H);
             P.setPen(QPen(Qt::white, 2.5));
             P.drawLine(4, 8, 12, 8);
         }},
        {"SplittRight", 16, 16,
         [](QPainter& P, int, int) {
             Arrow(P, QPointF(2, 12), QPointF(13, 4), QColor(120, 40, 160));
         }},
        {"SplittLeft", 16, 16,
         [](QPainter& P, int, int) {
             Arrow(P, QPointF(3, 4), QPointF(13, 12), QColor(120, 40, 160));
         }},
        {"locked", 16, 16, [](QPainter& P, int W, int H) { Padlock(P, W, H, false); }},
        {"unlocked", 16, 16, [](QPainter& P, int W, int H) { Padlock(P, W, H, true); }},
        {"valid", 24, 24,
         [](QPainter& P, int W, int H) {
             Disc(P, QColor(40, 170, 60), W, H);
             P.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             P.drawPolyline(QPolygonF({QPointF(6, 12.5), QPointF(10.5, 17), QPointF(18, 7)}));
         }},
        {"invalid", 24, 24,
         [](QPainter& P, int W, int H) {
             Disc(P, QColor(210, 40, 40), W, H);
             P.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
             P.drawLine(8, 8, 16, 16);
             P.drawLine(16, 8, 8, 16);
         }},
        {"MyMsgBmp", 32, 32,
         [](QPainter& P, int W, int H) {
             P.setPen(QPen(QColor(0, 90, 170), 1.5));
             P.setBrush(QColor(220, 235, 250));
             P.drawRoundedRect(QRectF(2, 6, W - 4, H - 12), 3, 3);
             // The envelope's flap: a V from the top corners down to the middle at y 18.
             P.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(W / 2.0, 18), QPointF(W - 3, 8)}));
         }},
        // The status bar's legend button: a key of colours.
        {"legend", 16, 16,
         [](QPainter& P, int, int) {
             const QColor Colours[] = {QColor(40, 170, 60), Orange, Blue};
             for (int Row = 0; Row < 3; ++Row) {
                 P.setPen(Qt::NoPen);
                 P.setBrush(Colours[Row]);
                 // Three coloured squares 4 px wide, each with a grey line beside it, one row
                 // every 5 px.
                 P.drawRect(QRectF(1.5, 1.5 + Row * 5, 4, 4));
                 P.setPen(QPen(QColor(90, 90, 90), 1.5, Qt::SolidLine, Qt::RoundCap));
                 P.drawLine(QPointF(8, 3.5 + Row * 5), QPointF(14.5, 3.5 + Row * 5));
             }
         }},
        // The status bar's zoom button: a magnifying glass with a plus.
        {"zoom", 16, 16,
         [](QPainter& P, int, int) {
             P.setPen(QPen(QColor(90, 90, 90), 2.6, Qt::SolidLine, Qt::RoundCap));
             // The handle is drawn before the lens, so the filled lens covers its inner end.
             P.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
             P.setPen(QPen(QColor(0, 90, 170), 1.6));
             P.setBrush(QColor(220, 235, 250));
             P.drawEllipse(QPointF(6.5, 6.5), 5, 5);
             P.setPen(QPen(QColor(0, 90, 170), 1.6, Qt::SolidLine, Qt::RoundCap));
             P.drawLine(QPointF(4.2, 6.5), QPointF(8.8, 6.5));
             P.drawLine(QPointF(6.5, 4.2), QPointF(6.5, 8.8));
         }},
        // The splash window's face; its foot is left plain for the status line and the bar.
        {"Splash", 500, 326,
         [](QPainter& P, int W, int H) {
             QLinearGradient Sky(0, 0, 0, H);
             Sky.setColorAt(0, DeepBlue);
             Sky.setColorAt(1, Blue);
             // The sky runs from the deep blue at the top to the lighter blue at the foot.
             P.fillRect(QRect(0, 0, W, H), Sky);
             // Both blocks end at y 240 (90 + 150 and 150 + 90), so they stand on the orange line
             // drawn there.
             Hotel(P, QRectF(W - 170, 90, 110, 150), QColor(255, 255, 255, 60),
                   QColor(255, 255, 255, 90), QColor(255, 210, 110));
             Hotel(P, QRectF(W - 230, 150, 60, 90), QColor(255, 255, 255, 40),
                   QColor(255, 255, 255, 70), QColor(255, 210, 110));
             // The foot from y 240 down is one dark colour, with a 3 px orange line at its top.
             P.fillRect(QRect(0, 240, W, H - 240), QColor(0, 50, 100));
             P.fillRect(QRect(0, 240, W, 3), Orange);
             P.setPen(Qt::white);
             P.setFont(PixelFont(52, true));
             P.drawText(QRect(32, 96, 300, 64), Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("Quorvane"));
             P.setPen(Orange);
             QFont Spaced = PixelFont(22, true);
             // Eight pixels are added between the letters, so the smaller word spreads wide under
             // the name.
             Spaced.setLetterSpacing(QFont::AbsoluteSpacing, 8);
             P.setFont(Spaced);
             P.drawText(QRect(36, 160, 300, 32), Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("HOTEL"));
         }},
        // The about window's picture.
        {"About", 96, 96,
         [](QPainter& P, int W, int H) {
             QLinearGradient Face(0, 0, 0, H);
             Face.setColorAt(0, Blue);
             Face.setColorAt(1, DeepBlue);
             P.setPen(Qt::NoPen);
             P.setBrush(Face);
             P.drawRoundedRect(QRectF(2, 2, W - 4, H - 4), 16, 16);
             // The white hotel is centred across (0.27 + 0.46 / 2 = 0.5) on the rounded blue face.
             Hotel(P, QRectF(W * 0.27, H * 0.3, W * 0.46, H * 0.56), Qt::white, QColor(0, 90, 170),
                   QColor(255, 210, 110));
         }},
        // The login page's picture beside the user list: a key on the program's blue.
        {"LoginLogo", 128, 128,
         [](QPainter& P, int W, int H) {
             // The gradient runs along the diagonal, from blue at the top left to deep blue at the
             // bottom right.
             QLinearGradient Face(0, 0, W, H);
             Face.setColorAt(0, Blue);
             Face.setColorAt(1, DeepBlue);
             P.setPen(QPen(QColor(0, 50, 100), 2));
             P.setBrush(Face);
             P.drawEllipse(QRectF(3, 3, W - 6, H - 6));
             // The key spans 72% of the width and 36% of the height, centred on the disc.
             Key(P, QRectF(W * 0.14, H * 0.32, W * 0.72, H * 0.36), QColor(240, 190, 50));
         }},
        // The band above the login page's panel: the program's name over a row of houses.
        {"LoginBanner", 800, 120,
         [](QPainter& P, int W, int H) {
             QLinearGradient Band(0, 0, W, 0);
             Band.setColorAt(0, DeepBlue);
             Band.setColorAt(1, Blue);
             P.fillRect(QRect(0, 0, W, H), Band);
             for (int House = 0; House < 6; ++House) {
                 // The heights come out as 40, 77, 69, 61, 53 and 45 px; every house stands on the
                 // band's foot, one every 58 px, the row ending 26 px short of the right edge.
                 const double Height = 40 + (House * 37) % 45;
                 Hotel(P, QRectF(W - 360 + House * 58, H - Height, 44, Height),
                       QColor(255, 255, 255, 45), QColor(255, 255, 255, 70),
                       QColor(255, 210, 110, 200));
             }
             // The orange line is drawn after the houses, so it covers their foot.
             P.fillRect(QRect(0, H - 4, W, 4), Orange);
             P.setPen(Qt::white);
             P.setFont(PixelFont(40, true));
             // The text is centred in the band above the orange line, not over it.
             P.drawText(QRect(28, 0, 400, H - 4), Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("Quorvane | HOTEL"));
         }},
        // The settings' invoice pictures: 0 for a word-processor invoice of the hotel's own,
        // 1 for the built-in invoice, 2 for the built-in detailed invoice.
        {"Invoice0", 120, 170,
         [](QPainter& P, int W, int H) {
             Sheet(P, W, H);
             TextLines(P, 12, 22, W - 40, 3, 9);
             TextLines(P, 12, 62, W - 24, 8, 9);
             // A pen across the page: the hotel writes this one itself.
             P.save();
             P.translate(W * 0.62, H * 0.72);
             P.rotate(-40);
             P.setPen(QPen(QColor(150, 90, 0), 1));
             P.setBrush(Orange);
             // The pen's body is 56 by 10 px about the turned origin, at 62% across and 72% down
             // the page; the light tip and the dark lead point to the right end of its axis.
             P.drawRect(QRectF(-34, -5, 56, 10));
             P.setBrush(QColor(250, 220, 170));
             P.drawPolygon(QPolygonF({QPointF(22, -5), QPointF(36, 0), QPointF(22, 5)}));
             P.setBrush(QColor(60, 60, 60));
             P.drawPolygon(QPolygonF({QPointF(31, -1.8), QPointF(36, 0), QPointF(31, 1.8)}));
             P.restore();
         }},
        {"Invoice1", 120, 170, [](QPainter& P, int W, int H) { Invoice(P, W, H, 3, 4); }},
        {"Invoice2", 120, 170, [](QPainter& P, int W, int H) { Invoice(P, W, H, 7, 8); }},
    };
}

// The resource list of every picture drawn, in the order drawn.
QByteArray ResourceList(const std::vector<TDrawing>& Pictures) {
    // Files are listed relative to the .qrc under the prefix /pictures, so "valid.png" is read by
    // the program as ":/pictures/valid.png".
    QByteArray List = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/pictures\">\n";
    for (const TDrawing& Drawing : Pictures)
        List += QByteArray("    <file>") + Drawing.Name + ".png</file>\n";
    return List + "</qresource>\n</RCC>\n";
}

}  // namespace

int main(int argc, char** argv) {
    // A QGuiApplication must exist before fonts are used to draw text into the images.
    QGuiApplication App(argc, argv);
    // The first argument, in the local 8-bit encoding, names the output folder; without one the
    // current folder is used.
    const QString Folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const std::vector<TDrawing> Pictures = Drawings();
    for (const TDrawing& Drawing : Pictures) {
        // The image is cleared to transparent, so every pixel a drawing leaves untouched stays
        // see-through in the PNG.
        QImage Image(Drawing.Width, Drawing.Height, QImage::Format_ARGB32);
        Image.fill(Qt::transparent);
        QPainter Painter(&Image);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setRenderHint(QPainter::TextAntialiasing);
        Drawing.Draw(Painter, Drawing.Width, Drawing.Height);
        // Painting is ended before the image is saved, so the file gets the finished drawing.
        Painter.end();
        // The first picture that cannot be saved ends the run with 1; pictures saved before it
        // stay written and pictures.qrc is not touched.
        if (!Image.save(Folder + '/' + QString::fromLatin1(Drawing.Name) + ".png")) return 1;
    }
    // QSaveFile writes beside the target and replaces it only on commit, so a failed write leaves
    // the old pictures.qrc in place.
    QSaveFile List(Folder + QStringLiteral("/pictures.qrc"));
    if (!List.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        List.write(ResourceList(Pictures)) < 0 || !List.commit())
        return 1;
    return 0;
}
