// Draws the program's named pictures into PNG files (the folder given, default the current
// one). Run by hand after changing a drawing: the PNG files are kept in the repository and
// built into the program as Qt resources. Every picture is a simple drawing of our own.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <functional>
#include <vector>

namespace {

struct TDrawing {
    const char* Name;
    int Width;
    int Height;
    std::function<void(QPainter&, int, int)> Draw;
};

void Disc(QPainter& P, QColor Fill, int W, int H) {
    P.setPen(QPen(Fill.darker(150), 1));
    P.setBrush(Fill);
    P.drawEllipse(QRectF(1, 1, W - 2, H - 2));
}

void Person(QPainter& P, QPointF At, double Scale, QColor Color) {
    P.setPen(Qt::NoPen);
    P.setBrush(Color);
    P.drawEllipse(QRectF(At.x() - 2.2 * Scale, At.y() - 6 * Scale, 4.4 * Scale, 4.4 * Scale));
    P.drawRoundedRect(QRectF(At.x() - 3.5 * Scale, At.y() - 1 * Scale, 7 * Scale, 6 * Scale),
                      2 * Scale, 2 * Scale);
}

void Arrow(QPainter& P, QPointF From, QPointF To, QColor Color) {
    P.setPen(QPen(Color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.drawLine(From, To);
    QPointF D = To - From;
    double L = std::hypot(D.x(), D.y());
    QPointF U = D / L, N(-U.y(), U.x());
    P.drawLine(To, To - U * 4 + N * 3);
    P.drawLine(To, To - U * 4 - N * 3);
}

void Padlock(QPainter& P, int W, int H, bool Open) {
    P.setPen(QPen(QColor(90, 90, 90), 2));
    P.setBrush(Qt::NoBrush);
    QRectF Shackle(W * 0.28, H * 0.08, W * 0.44, H * 0.5);
    if (Open) Shackle.translate(W * 0.22, -H * 0.05);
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
    P.drawRoundedRect(QRectF(2, 2, W - 4, H - 4), 10, 10);
    P.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    for (int I = 0; I < 3; ++I) P.drawLine(12, 15 + I * 9, W - 12, 15 + I * 9);
}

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
             P.drawText(QRect(0, 0, W, H), Qt::AlignCenter, QStringLiteral("$"));
         }},
        {"clean", 16, 16,
         [](QPainter& P, int W, int H) {
             Disc(P, QColor(40, 170, 60), W, H);
             P.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
             P.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(W / 2.0, 18), QPointF(W - 3, 8)}));
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication App(argc, argv);
    const QString Folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (const TDrawing& Drawing : Drawings()) {
        QImage Image(Drawing.Width, Drawing.Height, QImage::Format_ARGB32);
        Image.fill(Qt::transparent);
        QPainter Painter(&Image);
        Painter.setRenderHint(QPainter::Antialiasing);
        Drawing.Draw(Painter, Drawing.Width, Drawing.Height);
        Painter.end();
        if (!Image.save(Folder + '/' + QString::fromLatin1(Drawing.Name) + ".png")) return 1;
    }
    return 0;
}
