// The application object and its application-wide error handler.

#include "platform/ui/application.h"

#include <cxxabi.h>

#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

#include "platform/os/exception.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/translation.h"

// The program's own Exception reports its kind directly; any other error's type name is demangled,
// and the raw mangled name is returned when demangling fails or yields nothing.
std::string ExceptionClassName(const std::exception& Error) {
    if (auto* Own = dynamic_cast<const Exception*>(&Error)) return Own->ClassName();
    int Status = 0;
    const char* Mangled = typeid(Error).name();
    // __cxa_demangle returns a buffer it allocated with malloc, so the pointer is released with
    // std::free.
    std::unique_ptr<char, void (*)(void*)> Demangled(
        abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status), std::free);
    return Status == 0 && Demangled ? Demangled.get() : Mangled;
}

std::string ExceptionTechnicalText(const std::exception& Error) {
    // For example, an EConvertError whose message is "Bad date" gives "EConvertError error raised,
    // with message : Bad date".
    return ExceptionClassName(Error) + " error raised, with message : " + Error.what();
}

namespace {

// Looks the key up among the messages of the "TQuorvaneApplication" window; a key with no entry is
// returned as it stands, so an untranslated text shows its key instead of nothing.
QString ApplicationText(const QString& Key) {
    const auto& Messages =
        TTranslationTable::ForWindow(QStringLiteral("TQuorvaneApplication")).Messages();
    auto Found = Messages.constFind(Key);
    if (Found == Messages.constEnd()) return Key;
    return Found->In(TLanguageDispatcher::Instance().ActiveLanguage());
}

// The error's own message when it is written for people: the engine's code dropped; a message
// naming a class or a program type is not.
QString PlainMessage(const std::exception& Error) {
    QString Text = QString::fromUtf8(Error.what());
    // Compiled once and kept; it strips phrases such as " - Native error: -5" in any letter case,
    // so "Disk full - Native error: -5" becomes "Disk full" after the trim.
    static const QRegularExpression NativeCode(QStringLiteral("\\s*-?\\s*Native error:?\\s*-?\\d+"),
                                               QRegularExpression::CaseInsensitiveOption);
    Text.remove(NativeCode);
    Text = Text.trimmed();
    // A message that still names an error kind such as EConvertError, a scope with "::", the
    // technical "error raised" wording or a bare "Native error" counts as technical, and an empty
    // result tells ExceptionDisplayText to show none of it.
    static const QRegularExpression Technical(QStringLiteral(
        "\\bE[A-Z][A-Za-z]*(Error|Exception)\\b|::|error raised|\\bNative error\\b"));
    if (Text.contains(Technical) || Text == QString::fromStdString(ExceptionClassName(Error)))
        return {};
    return Text;
}

}  // namespace

std::string ExceptionDisplayText(const std::exception& Error) {
    const QString Own = PlainMessage(Error);
    QString Shown = ApplicationText(QStringLiteral("IDS_1"));
    if (!Own.isEmpty()) {
        // A full stop is added only when the message does not already end in ".", "!" or "?":
        // "Disk full" is shown as "Disk full." between the two fixed texts.
        const bool Ends = Own.endsWith('.') || Own.endsWith('!') || Own.endsWith('?');
        Shown += "\n\n" + Own + (Ends ? QString() : QStringLiteral("."));
    }
    Shown += "\n\n" + ApplicationText(QStringLiteral("IDS_2"));
    return Shown.toStdString();
}

namespace {

void ShowExceptionBox(const std::exception& Error) {
    DialogService().MessageDlg(Q(ExceptionDisplayText(Error)), TMsgDlgType::mtError, mbOK, mrOk);
}

}  // namespace

TQuorvaneApplication::TQuorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// An exception escaping an event handler is stopped here, before it reaches Qt's event loop;
// anything not derived from std::exception is wrapped so that the handler always gets a
// std::exception, and false reports the event as not handled.
bool TQuorvaneApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& Error) {
        HandleException(Error);
    } catch (...) {
        HandleException(Exception("Unknown error"));
    }
    return false;
}

void TQuorvaneApplication::SetExceptionHandler(TExceptionHandler Handler) {
    FHandler = std::move(Handler);
}

void TQuorvaneApplication::HandleException(const std::exception& Error) {
    // While one error is being handled, any further error that reaches here, from the handler
    // itself or from events processed while it runs, is dropped.
    if (FHandling) return;
    FHandling = true;
    try {
        if (FHandler)
            FHandler(Error);
        else
            ShowExceptionBox(Error);
    } catch (...) {
        // An error in the error handler is dropped: reporting it could only recurse.
    }
    // Reached even when the handler throws, because the catch above swallows it, so the next error
    // is handled again.
    FHandling = false;
}

TQuorvaneApplication* TQuorvaneApplication::Instance() {
    // qobject_cast yields null both when there is no application and when the application is a
    // plain QApplication.
    return qobject_cast<TQuorvaneApplication*>(QCoreApplication::instance());
}

void HandleApplicationException(const std::exception& Error) {
    if (TQuorvaneApplication* App = TQuorvaneApplication::Instance())
        App->HandleException(Error);
    else
        ShowExceptionBox(Error);
}

// ---- The application on the taskbar -----------------------------------------------------------

namespace {

struct TApplicationWindowState {
    // Minimized is true from MinimizeApplication until RestoreApplication; Restoring is true only
    // while RestoreApplication shows the windows; MinimizedWindows holds guarded pointers, so a
    // window deleted in between reads as null and is skipped.
    bool Minimized = false;
    bool Restoring = false;
    std::vector<QPointer<QWidget>> MinimizedWindows;
    TApplicationRestoreHandler OnRestore;
};

TApplicationWindowState& WindowState() {
    static TApplicationWindowState State;
    return State;
}

// Restores the whole application when the user brings back one of its minimised windows.
class TRestoreWatcher : public QObject {
public:
    // Installs the filter at most once, parented to the application so that it is destroyed with
    // it; with no application yet nothing is installed, and a later minimise tries again.
    static void Install() {
        static TRestoreWatcher* Watcher = nullptr;
        if (!Watcher && qApp) {
            Watcher = new TRestoreWatcher;
            Watcher->setParent(qApp);
            qApp->installEventFilter(Watcher);
        }
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // The filter sees every window's state change; only a top-level window that is no longer
        // minimised, while the application is minimised and not already restoring, triggers a
        // restore of all of them. It returns false so the event still reaches its window.
        if (Event->type() != QEvent::WindowStateChange) return false;
        const TApplicationWindowState& State = WindowState();
        auto* Window = qobject_cast<QWidget*>(Watched);
        if (State.Minimized && !State.Restoring && Window && Window->isWindow() &&
            !Window->isMinimized())
            RestoreApplication();
        return false;
    }
};

}  // namespace

void MinimizeApplication() {
    TApplicationWindowState& State = WindowState();
    TRestoreWatcher::Install();
    State.Minimized = true;
    for (QWidget* Window : QApplication::topLevelWidgets()) {
        // Hidden windows and those already minimised are not recorded, so a later restore leaves
        // them as they were; a second call therefore adds no window twice.
        if (!Window->isVisible() || Window->isMinimized()) continue;
        State.MinimizedWindows.emplace_back(Window);
        Window->showMinimized();
    }
}

void RestoreApplication() {
    TApplicationWindowState& State = WindowState();
    if (!State.Minimized || State.Restoring) return;
    State.Restoring = true;
    // The list is taken out before any window is shown, and the moved-from vector is cleared to a
    // known empty state, so events raised by showNormal find no list to walk.
    const std::vector<QPointer<QWidget>> Windows = std::move(State.MinimizedWindows);
    State.MinimizedWindows.clear();
    for (const QPointer<QWidget>& Window : Windows)
        if (Window && Window->isMinimized()) Window->showNormal();
    State.Minimized = false;
    State.Restoring = false;
    // Calling a copy lets the handler replace or clear itself through SetApplicationOnRestore
    // while it runs.
    const TApplicationRestoreHandler Handler = State.OnRestore;
    if (Handler) Handler();
}

bool ApplicationMinimized() { return WindowState().Minimized; }

const TApplicationRestoreHandler& ApplicationOnRestore() { return WindowState().OnRestore; }

void SetApplicationOnRestore(TApplicationRestoreHandler Handler) {
    WindowState().OnRestore = std::move(Handler);
}
