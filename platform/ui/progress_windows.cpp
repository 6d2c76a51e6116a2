// The splash window and the shared progress window.

#include "platform/ui/progress_windows.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/formats/formats.h"
#include "platform/ui/resources.h"

TSPLASH_FORM::TSPLASH_FORM()
    : TForm(QStringLiteral("TSPLASH_FORM"), QStringLiteral("SPLASH_FORM")) {
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetPosition(TFormPosition::poScreenCenter);
    SetCloseOnEscape(false);
    setFixedSize(500, 326);
    // Without automatic background filling the widget would not paint its palette's Window colour,
    // so the light grey set just below would never show behind or around the picture.
    setAutoFillBackground(true);
    QPalette Colours = palette();
    Colours.setColor(QPalette::Window, QColor(250, 250, 250));
    setPalette(Colours);
    // The program's own picture fills the window; the texts over its dark foot are light.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 500, 326);
    // A picture name with no built-in file gives an empty pixmap, and the label then shows nothing
    // over the light background.
    Image1->setPixmap(NamedPicture(QStringLiteral("Splash")));
    CloseButton = new QToolButton(this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setText(QStringLiteral("✕"));
    CloseButton->setAutoRaise(true);
    // The button sits 4 pixels from the top and right edges: x is 500 - 28 = 472, and 472 + 24 =
    // 496.
    CloseButton->setGeometry(500 - 28, 4, 24, 24);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // The status line starts at y = 326 - 60 = 266, with a 20-pixel margin on each side (20 + 460
    // = 480).
    StatusLabel->setGeometry(20, 326 - 60, 460, 20);
    StatusLabel->setStyleSheet(QStringLiteral("color: white;"));
    CloseButton->setStyleSheet(QStringLiteral("color: white;"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The bar runs from y = 292 to 306, leaving 20 pixels below it, the same as the side margins.
    ProgressBar1->setGeometry(20, 326 - 34, 460, 14);
    // StepBy clamps against this maximum, so the bar can never pass 100.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // The bar's colour is orange ($0080FF in blue-green-red order).
    ProgressBar1->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #c0c0c0; background: white; }"
                       "QProgressBar::chunk { background-color: %1; }")
            .arg(ToQColor(0x0080FF).name()));
    // The flag is set before OnTerminate runs, so the handler, and any later call to Terminated(),
    // already see true.
    connect(CloseButton, &QToolButton::clicked, this, [this] {
        FTerminated = true;
        if (OnTerminate) OnTerminate();
        QCoreApplication::quit();
    });
}

void TSPLASH_FORM::SetStatus(const QString& Text) {
    StatusLabel->setText(Text);
    // repaint() paints at once instead of queueing a paint event, so the new text appears even
    // while start-up work keeps the event loop from running.
    repaint();
}

QString TSPLASH_FORM::Status() const { return StatusLabel->text(); }

void TSPLASH_FORM::StepBy(int Step) {
    // The sum is clamped to the maximum: at 95, a step of 10 gives min(100, 105) = 100.
    ProgressBar1->setValue(std::min(ProgressBar1->maximum(), ProgressBar1->value() + Step));
    repaint();
}

int TSPLASH_FORM::Position() const { return ProgressBar1->value(); }

TProgressForm::TProgressForm()
    : TForm(QStringLiteral("TProgressForm"), QStringLiteral("ProgressForm")) {
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    // The layout's 8-pixel margins leave the bar an area of 353 x 22.
    setFixedSize(369, 38);
    SetCaption(QStringLiteral("Creating Back up! Please Wait"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(8, 8, 8, 8);
    Layout->addWidget(ProgressBar1);
}

// ---- The progress window for the time of one piece of work ----

TProgressShown::TProgressShown(const QString& Caption, int Maximum) {
    // The guard does nothing when no progress window exists, and every later member repeats the
    // same check on its own.
    if (!ProgressForm.Assigned()) return;
    ProgressForm->SetCaption(Caption);
    // The range and value are reset on every use, so an earlier use's position never carries over:
    // with Maximum 250, SetPosition(125) shows the bar half full.
    ProgressForm->ProgressBar1->setRange(0, Maximum);
    ProgressForm->ProgressBar1->setValue(0);
    ProgressForm->Show();
}

TProgressShown::~TProgressShown() {
    // Only the window closes; the bar keeps its range and value until the next guard resets them.
    if (ProgressForm.Assigned()) ProgressForm->Close();
}

void TProgressShown::SetPosition(int Position) {
    if (ProgressForm.Assigned()) ProgressForm->ProgressBar1->setValue(Position);
}

void TProgressShown::SetMaximum(int Maximum) {
    // Only the upper end changes; the minimum stays at 0 from the constructor.
    if (ProgressForm.Assigned()) ProgressForm->ProgressBar1->setMaximum(Maximum);
}
