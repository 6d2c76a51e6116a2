// The status bar.

#include "platform/ui/status_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include "platform/formats/formats.h"

// The default clock turns the program's Now() into a QDateTime. The timer only schedules a repaint
// each second, and the date and time panels read the clock again while painting.
TStatusBar::TStatusBar(QWidget* Parent)
    : QWidget(Parent), FClock([] {
          const TDateTime Moment = Now();
          return QDateTime(DateTimeToQDate(Moment), DateTimeToQTime(Moment));
      }) {
    setMinimumHeight(22);
    FTimer.SetInterval(1000);
    FTimer.OnTimer = [this] { update(); };
    FTimer.Start();
}

int TStatusBar::AddPanel(const TStatusPanel& Panel) {
    FPanels.push_back(Panel);
    update();
    // The new panel's index is the count less one, so the third panel added gets 2.
    return PanelCount() - 1;
}

TStatusPanel& TStatusBar::Panel(int Index) {
    // The setters check the index themselves and silently drop a bad one; only direct callers of
    // Panel reach this assertion.
    assert(Index >= 0 && Index < PanelCount());
    return FPanels[static_cast<size_t>(Index)];
}

void TStatusBar::SetPanelText(int Index, const QString& Text) {
    if (Index < 0 || Index >= PanelCount()) return;
    Panel(Index).Text = Text;
    update();
}

void TStatusBar::SetPanelWidth(int Index, int Width) {
    if (Index < 0 || Index >= PanelCount()) return;
    // A negative width becomes 0. Painting skips any panel 2 pixels wide or less, because its
    // inset rectangle then has no width.
    Panel(Index).Width = std::max(Width, 0);
    update();
}

void TStatusBar::SetPanelImage(int Index, int ImageIndex) {
    if (Index < 0 || Index >= PanelCount()) return;
    Panel(Index).ImageIndex = ImageIndex;
    update();
}

void TStatusBar::SetPanelDark(int Index, bool Dark) {
    if (Index < 0 || Index >= PanelCount()) return;
    Panel(Index).Dark = Dark;
    update();
}

QString TStatusBar::PanelText(int Index) const {
    if (Index < 0 || Index >= PanelCount()) return QString();
    const TStatusPanel& Panel = FPanels[static_cast<size_t>(Index)];
    // Date and time panels ignore their Text and ask the clock on every call, which is how their
    // text changes from one timer tick to the next.
    switch (Panel.Style) {
        case TStatusPanelStyle::psDate:
            return DateText(FClock().date());
        case TStatusPanelStyle::psTime:
            return TimeText(FClock().time());
        default:
            return Panel.Text;
    }
}

QRect TStatusBar::PanelRect(int Index) const {
    int Left = 0;
    // Panels are laid out left to right with no gaps. With widths 100 and 150, panel 1 starts at x
    // = 100 and is 150 wide. An index past the end gives an empty rectangle at the bar's total
    // width.
    for (int I = 0; I < Index && I < PanelCount(); ++I)
        Left += FPanels[static_cast<size_t>(I)].Width;
    const int Width = Index < PanelCount() ? FPanels[static_cast<size_t>(Index)].Width : 0;
    return QRect(Left, 0, Width, height());
}

void TStatusBar::SetImages(std::vector<QPixmap> Images) {
    FImages = std::move(Images);
    update();
}

void TStatusBar::SetClock(std::function<QDateTime()> Clock) {
    FClock = std::move(Clock);
    update();
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.fillRect(rect(), QColor(240, 240, 240));
    for (int I = 0; I < PanelCount(); ++I) {
        const TStatusPanel& Panel = FPanels[static_cast<size_t>(I)];
        // The rectangle is inset by 1 pixel on each side and 2 at the top and bottom, so the dark
        // fill and the separator line stay off the bar's edges.
        const QRect R = PanelRect(I).adjusted(1, 2, -1, -2);
        if (R.width() <= 0) continue;
        if (Panel.Dark) Painter.fillRect(R, QColor(200, 205, 215));
        Painter.setPen(QColor(190, 190, 190));
        Painter.drawLine(R.topRight(), R.bottomRight());
        if (Panel.Style == TStatusPanelStyle::psImage) {
            // An image index out of range draws no picture, but the panel still gets its separator
            // and its dark fill.
            if (Panel.ImageIndex >= 0 && Panel.ImageIndex < static_cast<int>(FImages.size())) {
                const QPixmap& Picture = FImages[static_cast<size_t>(Panel.ImageIndex)];
                // The picture is centred by taking half its size away from the panel's centre.
                Painter.drawPixmap(R.center() - QPoint(Picture.width() / 2, Picture.height() / 2),
                                   Picture);
            }
            continue;
        }
        Painter.setPen(Qt::black);
        // The text keeps 4 pixels from each side of the panel and is centred vertically.
        Painter.drawText(R.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, PanelText(I));
    }
}

void TStatusBar::mouseReleaseEvent(QMouseEvent* Event) {
    // Only a release of the left button counts. The first panel containing the point is reported;
    // a click to the right of the last panel reports nothing.
    if (Event->button() != Qt::LeftButton) return;
    for (int I = 0; I < PanelCount(); ++I)
        if (PanelRect(I).contains(Event->position().toPoint())) {
            if (OnPanelClick) OnPanelClick(I);
            return;
        }
}

bool TStatusBar::SetTranslatedText(const QString& Property, const QString& Text) {
    // Property names such as "Panels[2]" set the text of panel 2. Any other name returns false and
    // is left to the caller. A matching name returns true even when the index is out of range and
    // the text is dropped.
    static const QRegularExpression PanelProperty(QStringLiteral("^Panels\\[(\\d+)\\]$"));
    const QRegularExpressionMatch Match = PanelProperty.match(Property);
    if (!Match.hasMatch()) return false;
    SetPanelText(Match.captured(1).toInt(), Text);
    return true;
}
