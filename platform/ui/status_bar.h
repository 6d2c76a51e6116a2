// The status bar: panels side by side, each a text, the live date or time (in the program's
// formats, repainted at every tick of a one-second timer), or a picture that acts as a button.
// A click reports the panel's index. The date and time come from the OS environment's calendar
// clock unless a clock is set; a test that drives the timers sees the bar follow its clock.
#pragma once

#include <QDateTime>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/ui/timers.h"
#include "platform/ui/translation.h"

enum class TStatusPanelStyle { psText, psDate, psTime, psImage };

struct TStatusPanel {
    TStatusPanelStyle Style = TStatusPanelStyle::psText;
    QString Text;
    int Width = 100;
    int ImageIndex = -1;  // into the bar's pictures, for psImage
    bool Dark = false;    // a pressed-looking, darker panel
};

class TStatusBar : public QWidget, public ITranslatableTarget {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* Parent = nullptr);

    int AddPanel(const TStatusPanel& Panel);
    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    TStatusPanel& Panel(int Index);
    void SetPanelText(int Index, const QString& Text);
    void SetPanelWidth(int Index, int Width);
    void SetPanelImage(int Index, int ImageIndex);
    void SetPanelDark(int Index, bool Dark);
    // What the panel shows now (the date or time for those panels).
    QString PanelText(int Index) const;
    QRect PanelRect(int Index) const;
    void SetImages(std::vector<QPixmap> Images);
    void SetClock(std::function<QDateTime()> Clock);

    std::function<void(int Panel)> OnPanelClick;

    QSize sizeHint() const override { return QSize(400, 26); }
    bool SetTranslatedText(const QString& Property, const QString& Text) override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    std::vector<TStatusPanel> FPanels;
    std::vector<QPixmap> FImages;
    std::function<QDateTime()> FClock;
    TTimer FTimer;
};
