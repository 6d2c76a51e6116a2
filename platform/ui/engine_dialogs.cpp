// The engine's wait window and password window.

#include "platform/ui/engine_dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "platform/os/os_env.h"

namespace {

// The engine windows' font: 11 pixels high.
QFont EngineWindowFont() {
    QFont Font(QStringLiteral("MS Sans Serif"));
    Font.setPixelSize(11);
    return Font;
}

// The button is parented to Parent, so Qt deletes it with that window; the object name lets tests
// and lookups find it by name.
QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Caption,
                       const QRect& Place) {
    auto* Button = new QPushButton(Caption, Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setGeometry(Place);
    return Button;
}

// Enter presses the focused button, or else the window's default one.
void PressForEnter(QPushButton* DefaultButton) {
    // A focused button counts only if it sits in the same top-level window; a button focused in
    // another window must not be clicked by this window's Enter.
    auto* Focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (Focused && Focused->window() == DefaultButton->window())
        Focused->click();
    else
        DefaultButton->click();
}

}  // namespace

// ---- The wait window --------------------------------------------------------------------------

TWaitShowRule::TWaitShowRule(TClock Clock) : FClock(std::move(Clock)) {}

// An injected clock replaces the system tick count, so tests can drive the delay without waiting.
uint64_t TWaitShowRule::Now() const { return FClock ? FClock() : OSEnvironment().TickCount(); }

void TWaitShowRule::Start() { FStartTick = Now(); }

uint64_t TWaitShowRule::RemainingMS() const {
    // Before Start nothing is pending. Otherwise the wait still left is returned: with a delay of
    // 500 and 320 elapsed, 180 remains; at 500 or more it is 0.
    if (!FStartTick) return 0;
    const uint64_t Elapsed = Now() - *FStartTick;
    return Elapsed >= DelayMS ? 0 : DelayMS - Elapsed;
}

TfrmWait::TfrmWait() : TForm(QStringLiteral("TfrmWait"), QStringLiteral("frmWait")) {
    SetBorderStyle(TFormBorderStyle::bsDialog);
    setWindowFlag(Qt::WindowCloseButtonHint, false);  // no border icons
    SetStayOnTop(true);
    SetPosition(TFormPosition::poScreenCenter);
    SetCloseOnEscape(false);  // Esc is Abort
    // Closing this window must not end the application even if it is the last one visible.
    setAttribute(Qt::WA_QuitOnClose, false);
    SetCaption(QStringLiteral("Please Wait..."));
    setFixedSize(312, 118);
    setFont(EngineWindowFont());
    setCursor(Qt::WaitCursor);
    setWindowIcon(style()->standardIcon(QStyle::SP_BrowserReload));

    lMessage = new QLabel(QStringLiteral("Wait..."), this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setGeometry(0, 0, 312, 49);
    lMessage->setAlignment(Qt::AlignCenter);
    lMessage->setWordWrap(true);

    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setGeometry(16, 64, 281, 16);
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);

    btnCancel = NewButton(this, "btnCancel", QStringLiteral("Abort"), QRect(104, 89, 75, 25));
    // As default button, Abort is what Enter presses when no other button of this window has
    // focus.
    btnCancel->setDefault(true);
    btnBgMode =
        NewButton(this, "btnBgMode", QStringLiteral("Background Mode"), QRect(192, 88, 105, 25));
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnBgMode, &QPushButton::clicked, this, [this] { btnBgModeClick(); });

    ShowTimer = new TTimer(this);
    ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
    // The window does not appear at once: the timer fires ShowFormOnTimer after the delay.
    ShowTimer->SetInterval(static_cast<int>(TWaitShowRule::DelayMS));
    ShowTimer->OnTimer = [this] { ShowFormOnTimer(); };
}

TfrmWait::~TfrmWait() {
    // A window freed without Close still gives back what it took from the application.
    if (FRestoreHooked) SetApplicationOnRestore(std::move(OldOnRestore));
    // This re-enables the windows that FormShow disabled, in case the window is destroyed while
    // still shown.
    FormHide();
}

TfrmWait* CreateWaitWindow() {
    auto* Window = new TfrmWait;
    // The window must be fully built before its progress is set.
    Window->AfterConstruction();
    Window->SetProgress(0);
    return Window;
}

void TfrmWait::Show(const QString& Text) {
    lMessage->setText(Text);
    FTerminated = false;
    btnCancel->setFocus();
    // While this window's own restore handler is in place the application's is kept already.
    if (!FRestoreHooked) OldOnRestore = ApplicationOnRestore();
    FIsClosed = false;
    // Show only arms the delay; the window appears later, from ShowFormOnTimer.
    FShowRule.Start();
    ShowTimer->SetInterval(static_cast<int>(TWaitShowRule::DelayMS));
    ShowTimer->Start();
}

void TfrmWait::ShowNow() {
    // This skips the delay, but a closed window stays hidden.
    if (!FIsClosed) TForm::Show();
}

// Out-of-range values are pinned: 150 shows as 100 and -5 as 0.
void TfrmWait::SetProgress(int PercentDone) { pb->setValue(std::clamp(PercentDone, 0, 100)); }

int TfrmWait::Progress() const { return pb->value(); }

void TfrmWait::ProcessMessages() { QCoreApplication::processEvents(); }

void TfrmWait::ShowFormOnTimer() {
    ShowTimer->Stop();
    // A timer may wake a little early: it waits out the rest of the half second.
    if (const uint64_t Left = FShowRule.RemainingMS(); Left > 0 && !FIsClosed) {
        ShowTimer->SetInterval(static_cast<int>(Left));
        ShowTimer->Start();
        return;
    }
    // Even after the delay the rule may decide, from the progress reached, that the window is not
    // worth showing.
    if (!FIsClosed && FShowRule.ShouldShow(pb->value())) TForm::Show();
    ProcessMessages();
}

void TfrmWait::FormShow() {
    ShowTimer->Stop();
    // A second show must not record the already disabled windows as ones to re-enable.
    if (FIsShown) return;
    EActiveWindow = QApplication::activeWindow();
    for (QWidget* Window : QApplication::topLevelWidgets()) {
        // Only windows the user could use now are disabled and listed, so hiding re-enables just
        // those.
        if (Window == this || !Window->isVisible() || !Window->isEnabled()) continue;
        Window->setEnabled(false);
        EWindowList.emplace_back(Window);
    }
    FIsShown = true;
}

void TfrmWait::hideEvent(QHideEvent* Event) {
    TForm::hideEvent(Event);
    // Only a hide the program asked for gives the other windows back; a spontaneous hide from the
    // window system leaves them disabled.
    if (!Event->spontaneous()) FormHide();
}

void TfrmWait::FormHide() {
    ShowTimer->Stop();
    if (!FIsShown) return;
    FIsShown = false;
    // QPointer drops windows deleted while the wait window was up.
    for (const QPointer<QWidget>& Window : EWindowList)
        if (Window) Window->setEnabled(true);
    EWindowList.clear();
    if (EActiveWindow) EActiveWindow->activateWindow();
    EActiveWindow = nullptr;
}

// Nothing stops here; the running operation must read the flag and end itself.
void TfrmWait::btnCancelClick() { FTerminated = true; }

void TfrmWait::btnBgModeClick() {
    const QPointer<TfrmWait> Self(this);
    // The QPointer keeps the handler from touching a wait window that was already deleted.
    SetApplicationOnRestore([Self] {
        if (Self) Self->ApplicationRestore();
    });
    FRestoreHooked = true;
    // Hiding re-enables the other windows through hideEvent before the application is minimized.
    hide();
    MinimizeApplication();
    ProcessMessages();
}

void TfrmWait::ApplicationRestore() {
    FRestoreHooked = false;
    // The previous handler goes back first, so a later restore does not call this window again.
    SetApplicationOnRestore(OldOnRestore);
    // Showing again with the same text restarts the delay.
    Show(lMessage->text());
    ProcessMessages();
}

void TfrmWait::Close() {
    // The restore hook must be undone before the window goes, or a later restore would reach a
    // closed window.
    if (FRestoreHooked) {
        FRestoreHooked = false;
        SetApplicationOnRestore(OldOnRestore);
    }
    hide();
    RestoreApplication();
    // This must be set before TForm::Close, because FormCloseQuery allows closing only when it is
    // true.
    FIsClosed = true;
    FShowRule.Stop();
    ShowTimer->Stop();
    TForm::Close();
}

void TfrmWait::FormCloseQuery(bool& CanClose) {
    // The operation that opened the window holds it: only its Close may close it.
    CanClose = FIsClosed;
}

// The window deletes itself on close, so a caller must not use the pointer after Close.
void TfrmWait::FormClose(TCloseAction& Action) { Action = TCloseAction::caFree; }

void TfrmWait::FormKeyPress(int& Key) {
    // 27 is Esc and presses Abort; 13 is Enter. Setting Key to 0 consumes the key.
    if (Key == 27) {
        btnCancel->click();
        Key = 0;
    } else if (Key == 13) {
        PressForEnter(btnCancel);
        Key = 0;
    }
}

// ---- The password window ----------------------------------------------------------------------

TSKNPassDialog::TSKNPassDialog(QString& Password)
    : TForm(QStringLiteral("TSKNPassDialog"), QStringLiteral("SKNPassDialog")),
      LPassword(Password) {
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TFormPosition::poScreenCenter);
    setAttribute(Qt::WA_QuitOnClose, false);
    SetCaption(QStringLiteral("Database authentication"));
    setFixedSize(216, 118);
    setFont(EngineWindowFont());

    Label1 = new QLabel(QStringLiteral("Password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 36);
    Label1->adjustSize();
    lbName = new QLabel(this);
    lbName->setObjectName(QStringLiteral("lbName"));
    lbName->setGeometry(8, 8, 193, 13);
    lbName->setAlignment(Qt::AlignCenter);

    Pass = new QLineEdit(this);
    Pass->setObjectName(QStringLiteral("Pass"));
    Pass->setGeometry(72, 32, 130, 21);
    Pass->setEchoMode(QLineEdit::Password);
    // The character code 42 makes the mask character '*'.
    Pass->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*'

    cbOk = NewButton(this, "cbOk", QStringLiteral("OK"), QRect(8, 72, 75, 25));
    cbOk->setDefault(true);
    cbCancel = NewButton(this, "cbCancel", QStringLiteral("Cancel"), QRect(128, 72, 75, 25));
    connect(cbOk, &QPushButton::clicked, this, [this] { cbOkClick(); });
    connect(cbCancel, &QPushButton::clicked, this, [this] { cbCancelClick(); });
}

// The typed text is cleared even if the window is destroyed without being closed.
TSKNPassDialog::~TSKNPassDialog() { Pass->clear(); }

TModalResult TSKNPassDialog::ShowModal() {
    FModalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    Pass->setFocus();
    TForm::Show();
    QEventLoop Loop;
    FModalLoop = &Loop;
    // If the window failed to become visible, no hide would ever quit the loop, so it is not
    // entered.
    if (isVisible()) Loop.exec(QEventLoop::DialogExec);
    FModalLoop = nullptr;
    // Any close other than OK, such as the title bar's close button, counts as Cancel.
    if (FModalResult != mrOk) FModalResult = mrCancel;
    return FModalResult;
}

void TSKNPassDialog::cbOkClick() {
    // Only OK writes to the caller's string; Cancel leaves it untouched.
    LPassword = Pass->text();
    FModalResult = mrOk;
    TForm::Close();
}

void TSKNPassDialog::cbCancelClick() {
    FModalResult = mrCancel;
    TForm::Close();
}

void TSKNPassDialog::FormClose(TCloseAction& Action) {
    // The typed text stays in the window no longer than the window is open.
    Pass->clear();
    // Hide rather than free, since the caller owns the dialog.
    Action = TCloseAction::caHide;
}

void TSKNPassDialog::FormKeyPress(int& Key) {
    if (Key == 13) {
        PressForEnter(cbOk);
        Key = 0;
    }
}

void TSKNPassDialog::hideEvent(QHideEvent* Event) {
    TForm::hideEvent(Event);
    if (FModalLoop) FModalLoop->quit();
}

bool ShowPasswordDialog(const QString& Name, QString& Password) {
    // The dialog is deleted on return; Password changes only when the answer is OK.
    auto Dialog = std::make_unique<TSKNPassDialog>(Password);
    Dialog->AfterConstruction();
    Dialog->Pass->clear();
    Dialog->lbName->setText(Name);
    return Dialog->ShowModal() == mrOk;
}
