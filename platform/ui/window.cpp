// The window base: events, key preview, Esc, and disabling the caller while shown.

#include "platform/ui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <map>

namespace {

std::vector<TForm*>& LiveForms() {
    static std::vector<TForm*> Forms;
    return Forms;
}

int KeyCharacter(const QKeyEvent* Event) {
    switch (Event->key()) {
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        default:
            break;
    }
    const QString Text = Event->text();
    return Text.isEmpty() ? 0 : Text[0].unicode();
}

// The main window that windows without a caller open centred on.
QPointer<QWidget>& MainWindow() {
    static QPointer<QWidget> Window;
    return Window;
}

// Where a window of each class was last closed, for the next window of that class.
std::map<QString, QPoint>& LastPlaces() {
    static std::map<QString, QPoint> Places;
    return Places;
}

}  // namespace

// Gives windows with key preview every key press of their controls first.
class TKeyPreviewFilter : public QObject {
public:
    static void Install() {
        static TKeyPreviewFilter* Filter = nullptr;
        if (!Filter && qApp) {
            Filter = new TKeyPreviewFilter;
            Filter->setParent(qApp);
            qApp->installEventFilter(Filter);
        }
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::KeyPress) return false;
        auto* Widget = qobject_cast<QWidget*>(Watched);
        if (!Widget) return false;
        // A key event travels from the focused control up to its parents; the window sees it
        // once, at the focused control. Keys that reach the window itself go to keyPressEvent.
        if (Widget != QApplication::focusWidget()) return false;
        auto* Form = qobject_cast<TForm*>(Widget->window());
        if (!Form || Form == Widget || !Form->KeyPreview()) return false;
        return Form->PreviewKey(static_cast<QKeyEvent*>(Event));
    }
};

TForm::TForm(const QString& ClassName, const QString& Name)
    : QWidget(nullptr, Qt::Window), FClassName(ClassName) {
    setObjectName(Name);
    FTranslator = std::make_unique<TTranslator>(this, ClassName);
    LiveForms().push_back(this);
    TKeyPreviewFilter::Install();
}

TForm::~TForm() {
    ReleaseCaller(false);
    std::erase(LiveForms(), this);
    // Windows shown for this one are let go, not deleted with it: their holders own them.
    for (TForm* Form : LiveForms())
        if (Form->FCaller && Form->parentWidget() == this) Form->ReleaseCaller();
}

void TForm::AfterConstruction() {
    FormCreate();
    FTranslator->Apply();
}

std::vector<TForm*> TForm::Forms() { return LiveForms(); }

void TForm::SetStayOnTop(bool Value) { setWindowFlag(Qt::WindowStaysOnTopHint, Value); }

bool TForm::StayOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void TForm::SetBorderStyle(TFormBorderStyle Style) {
    const bool OnTop = StayOnTop();
    Qt::WindowFlags Flags = Qt::Window;
    switch (Style) {
        case TFormBorderStyle::bsSizeable:
            break;
        case TFormBorderStyle::bsDialog:
            Flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowCloseButtonHint;
            break;
        case TFormBorderStyle::bsSingle:
            Flags |= Qt::MSWindowsFixedSizeDialogHint;
            break;
        case TFormBorderStyle::bsNone:
            Flags |= Qt::FramelessWindowHint;
            break;
        case TFormBorderStyle::bsToolWindow:
            Flags = Qt::Tool;
            break;
    }
    if (OnTop) Flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(Flags);
}

void TForm::ShowFor(QWidget* Caller) {
    assert(Caller != this);
    if (Caller && Caller != FCaller) {
        ReleaseCaller();
        FCaller = Caller;
        // A window of the caller's, modal to it: the window system keeps it above the caller
        // and hands it the focus, so a disabled caller never hides the window it waits for.
        QWidget* Owner = Caller->window();
        const bool WasVisible = isVisible();
        setParent(Owner, windowFlags() | Qt::Window);
        setWindowModality(Qt::WindowModal);
        Caller->setEnabled(false);
        // Disabling the caller disabled its windows too; this one is what the user works in.
        setEnabled(true);
        if (WasVisible) show();
    }
    if (!isVisible()) PlaceBeforeShowing();
    show();
    raise();
    activateWindow();
}

void TForm::SetMainWindow(QWidget* Window) { MainWindow() = Window; }

void TForm::PlaceBeforeShowing() {
    QScreen* Screen = QGuiApplication::primaryScreen();
    if (FPosition == TFormPosition::poScreenCenter) {
        if (Screen) move(Screen->availableGeometry().center() - rect().center());
        return;
    }
    // A window its own code moved keeps that place.
    if (testAttribute(Qt::WA_Moved)) return;
    const auto Remembered = LastPlaces().find(FClassName);
    if (Remembered != LastPlaces().end()) {
        QPoint Place = Remembered->second;
        // Still on the screen, as far as the window fits: the screen may have shrunk since.
        if (Screen) {
            const QRect Area = Screen->availableGeometry();
            Place.setX(
                std::clamp(Place.x(), Area.left(), std::max(Area.left(), Area.right() - width())));
            Place.setY(
                std::clamp(Place.y(), Area.top(), std::max(Area.top(), Area.bottom() - height())));
        }
        move(Place);
        return;
    }
    QWidget* Over = FCaller ? FCaller->window() : MainWindow().data();
    if (Over && Over != this && Over->isVisible())
        move(Over->frameGeometry().center() - rect().center());
}

void TForm::ReleaseCaller(bool KeepShown) {
    if (FCaller) FCaller->setEnabled(true);
    const bool Owned = FCaller && parentWidget();
    FCaller = nullptr;
    if (Owned) {
        // Free of the caller again, so that it never deletes this window with itself.
        const bool WasVisible = isVisible();
        setParent(nullptr, windowFlags() | Qt::Window);
        setWindowModality(Qt::NonModal);
        if (WasVisible && KeepShown) show();
    }
}

void TForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (!Event->spontaneous()) FormShow();
}

void TForm::closeEvent(QCloseEvent* Event) {
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (!CanClose) {
        Event->ignore();
        return;
    }
    TCloseAction Action = TCloseAction::caHide;
    FormClose(Action);
    if (Action == TCloseAction::caNone) {
        Event->ignore();
        return;
    }
    Event->accept();
    if (FPosition == TFormPosition::poDesigned && MainWindow() != this)
        LastPlaces()[FClassName] = pos();
    ReleaseCaller(false);
    if (Action == TCloseAction::caFree) deleteLater();
}

void TForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    FormResize();
}

bool TForm::PreviewKey(QKeyEvent* Event) {
    int Key = KeyCharacter(Event);
    if (Key == 0) return false;
    FormKeyPress(Key);
    if (Key == 0) return true;
    if (Key == 27 && FCloseOnEscape) {
        Close();
        return true;
    }
    return false;
}

void TForm::keyPressEvent(QKeyEvent* Event) {
    QWidget* Focus = QApplication::focusWidget();
    const bool Previewed = FKeyPreview && Focus && Focus != this && Focus->window() == this;
    if (Previewed) {
        QWidget::keyPressEvent(Event);
        return;
    }
    int Key = KeyCharacter(Event);
    if (Key != 0) {
        FormKeyPress(Key);
        if (Key == 0) {
            Event->accept();
            return;
        }
    }
    if (Key == 27 && FCloseOnEscape) {
        Close();
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}
