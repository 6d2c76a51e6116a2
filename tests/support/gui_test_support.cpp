// Helpers of the GUI tests.

#include "gui_test_support.h"

#include <QPixmap>
#include <QTest>
#include <cstdlib>

#include "temp_dir.h"

void ShowAndWait(QWidget& Widget) {
    Widget.show();
    if (!QTest::qWaitForWindowExposed(&Widget)) QTest::qWait(20);
    QCoreApplication::processEvents();
}

QImage GrabAndSave(QWidget& Widget, const QString& Name) {
    QCoreApplication::processEvents();
    QImage Image = Widget.grab().toImage();
    Image.save(QString::fromStdString(TestArtefactFolder()) + '/' + Name + ".png");
    return Image;
}

QColor PixelAt(const QImage& Image, QPoint Point) {
    const qreal Ratio = Image.devicePixelRatio();
    return Image.pixelColor(QPoint(int(Point.x() * Ratio), int(Point.y() * Ratio)));
}

bool SameColor(const QColor& A, const QColor& B, int Tolerance) {
    return std::abs(A.red() - B.red()) <= Tolerance &&
           std::abs(A.green() - B.green()) <= Tolerance &&
           std::abs(A.blue() - B.blue()) <= Tolerance;
}
