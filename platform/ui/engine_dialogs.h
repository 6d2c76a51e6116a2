// The database engine's two windows, drawn by the GUI layer: the wait window of a long operation
// and the prompt for a database password. The program hands them to the engine's hooks; this
// layer knows nothing of the engine.
// The wait window appears only when, half a second after Show, the work is still at most half
// done; while it shows, every other window of the application is disabled, and whenever it hides
// they are enabled again. It frees itself when closed, and only its Close closes it.
// The password window hands the typed text to its caller once, on OK, and clears its own copy
// when it closes.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/timers.h"
#include "platform/ui/window.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QEventLoop;

// When a wait window appears: half a second after the operation started, only while the work
// is at most half done, and never once the window was closed. It reads the OS environment's tick
// count unless it is given another clock.
class TWaitShowRule {
public:
    using TClock = std::function<uint64_t()>;
    static constexpr uint64_t DelayMS = 500;
    static constexpr int UpToPercent = 50;

    explicit TWaitShowRule(TClock Clock = {});

    // The operation starts (again) now.
    void Start();
    // The window was closed: it never appears until the next Start.
    void Stop() { FStartTick.reset(); }
    // Milliseconds left until the half second is over; 0 once it is, and while stopped.
    uint64_t RemainingMS() const;
    bool ShouldShow(int PercentDone) const {
        return FStartTick && RemainingMS() == 0 && PercentDone <= UpToPercent;
    }

private:
    uint64_t Now() const;

    TClock FClock;
    std::optional<uint64_t> FStartTick;
};

class TfrmWait : public TForm {
    Q_OBJECT
public:
    // The window starts hidden; Show starts it.
    TfrmWait();
    ~TfrmWait() override;

    // Starts the window with Text: it becomes visible when the show timer fires, unless the work
    // has passed half-way or the window was closed by then. Clears Terminated.
    void Show(const QString& Text);
    // Makes the window visible at once (not after a Close).
    void ShowNow();
    // The bar's position, held to 0..100.
    void SetProgress(int PercentDone);
    int Progress() const;
    // Runs the window events waiting, so that the window repaints and Abort can be pressed.
    static void ProcessMessages();
    // True once the user pressed Abort (or Esc) since the last Show.
    bool Terminated() const { return FTerminated; }
    bool IsShown() const { return FIsShown; }
    bool IsClosed() const { return FIsClosed; }
    // Undoes the background mode and everything the window did while shown, and closes the
    // window, which then frees itself.
    void Close();

    QLabel* lMessage;
    QProgressBar* pb;
    QPushButton* btnCancel;
    QPushButton* btnBgMode;
    TTimer* ShowTimer;

protected:
    void FormShow() override;
    void FormCloseQuery(bool& CanClose) override;
    void FormClose(TCloseAction& Action) override;
    void FormKeyPress(int& Key) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void FormHide();
    void btnCancelClick();
    void btnBgModeClick();
    void ShowFormOnTimer();
    // The application's restore handler while the window waits in background mode.
    void ApplicationRestore();

    TWaitShowRule FShowRule;
    std::vector<QPointer<QWidget>> EWindowList;  // the windows FormShow disabled
    QPointer<QWidget> EActiveWindow;             // the active window before showing
    TApplicationRestoreHandler OldOnRestore;
    bool FRestoreHooked = false;  // the application's restore handler is this window's
    bool FIsShown = false;
    bool FIsClosed = false;
    bool FTerminated = false;
};

// A new wait window without owner, as an operation opens it: hidden, its progress at 0. It frees
// itself on Close; hold it by a QPointer.
TfrmWait* CreateWaitWindow();

class TSKNPassDialog : public TForm {
    Q_OBJECT
public:
    // OK stores the typed text in Password, which must outlive the dialog.
    explicit TSKNPassDialog(QString& Password);
    ~TSKNPassDialog() override;

    // Shows the dialog application-modal and waits until it closes: mrOk after OK, otherwise
    // mrCancel (Cancel, Esc or the close button).
    TModalResult ShowModal();
    TModalResult ModalResult() const { return FModalResult; }

    QLabel* Label1;
    QLabel* lbName;
    QLineEdit* Pass;
    QPushButton* cbOk;
    QPushButton* cbCancel;

protected:
    void FormClose(TCloseAction& Action) override;
    void FormKeyPress(int& Key) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void cbOkClick();
    void cbCancelClick();

    QString& LPassword;
    TModalResult FModalResult = mrNone;
    QEventLoop* FModalLoop = nullptr;
};

// Asks for a database password under the name line Name. True when the user pressed OK:
// Password then holds the typed text, even an empty one. False, with Password unchanged, after
// Cancel or closing the window.
bool ShowPasswordDialog(const QString& Name, QString& Password);
