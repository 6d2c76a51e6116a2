// The engine's wait and password windows, offscreen and on a virtual clock: when the wait window
// appears, what it does to the other windows, Abort, the background mode and Close; what the
// password window hands back for each way of closing it.

#include "platform/ui/engine_dialogs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "gui_test_support.h"

namespace {

// A plain 400 by 300 form that plays the application's main window, the one the wait window
// disables and minimizes.
class TMainForm : public TForm {
public:
    TMainForm() : TForm("TMainForm", "MainForm") { resize(400, 300); }
};

// Frees a window that frees itself later, as the event loop would.
void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A main window on screen, a virtual clock, and a restore handler of the application's own that
// counts its calls. Whatever a test leaves behind is put right afterwards.
class WaitWindow : public ::testing::Test {
protected:
    // The restore handler counts its calls, so tests can tell whether the application's own
    // handler or the wait window's ran on a restore.
    void SetUp() override {
        Main = std::make_unique<TMainForm>();
        Main->AfterConstruction();
        Main->show();
        SetApplicationOnRestore([this] { ++ApplicationRestores; });
    }
    // A window left open is closed, and the posted DeferredDelete events are sent so it frees
    // itself; the QPointer must then be null. The application is restored and the handler cleared,
    // so the next test starts with a normal, unhooked application.
    void TearDown() override {
        if (Wait && !Wait->IsClosed()) Wait->Close();
        RunDeferredDeletes();
        EXPECT_TRUE(Wait.isNull()) << "the wait window did not free itself";
        RestoreApplication();
        SetApplicationOnRestore(nullptr);
        Main.reset();
    }
    // A wait window as an operation starts it.
    TfrmWait& StartWait(const QString& Text) {
        // The window is held in a QPointer, which becomes null when the window deletes itself.
        Wait = CreateWaitWindow();
        Wait->Show(Text);
        return *Wait;
    }

    // The virtual clock: timers fire only when a test advances it.
    TTimerTestScope Time;
    std::unique_ptr<TMainForm> Main;
    QPointer<TfrmWait> Wait;
    int ApplicationRestores = 0;
};

}  // namespace

TEST_F(WaitWindow, IsBuiltAsDescribedAndStartsHidden) {
    TfrmWait& Form = StartWait("Compacting Database...");
    EXPECT_EQ(Form.objectName(), "frmWait");
    EXPECT_EQ(Form.Caption(), "Please Wait...");
    EXPECT_EQ(Form.size(), QSize(312, 118));
    EXPECT_EQ(Form.minimumSize(), Form.maximumSize());
    EXPECT_TRUE(Form.StayOnTop());
    EXPECT_FALSE(Form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(Form.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(Form.font().family(), "MS Sans Serif");
    EXPECT_EQ(Form.font().pixelSize(), 11);
    EXPECT_FALSE(Form.windowIcon().isNull());

    EXPECT_EQ(Form.lMessage->text(), "Compacting Database...");
    EXPECT_EQ(Form.lMessage->geometry(), QRect(0, 0, 312, 49));
    EXPECT_EQ(Form.lMessage->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(Form.lMessage->wordWrap());
    EXPECT_EQ(Form.pb->geometry(), QRect(16, 64, 281, 16));
    EXPECT_EQ(Form.pb->minimum(), 0);
    EXPECT_EQ(Form.pb->maximum(), 100);
    EXPECT_EQ(Form.btnCancel->text(), "Abort");
    EXPECT_EQ(Form.btnCancel->geometry(), QRect(104, 89, 75, 25));
    EXPECT_TRUE(Form.btnCancel->isDefault());
    EXPECT_EQ(Form.btnBgMode->text(), "Background Mode");
    EXPECT_EQ(Form.btnBgMode->geometry(), QRect(192, 88, 105, 25));
    EXPECT_EQ(Form.ShowTimer->Interval(), 500);

    // After Show the window is built but hidden, with its show timer running at the half-second
    // interval and focus on Abort.
    EXPECT_FALSE(Form.isVisible());
    EXPECT_TRUE(Form.ShowTimer->Enabled());
    EXPECT_EQ(Form.focusWidget(), Form.btnCancel);

    // A window built directly, without Show, keeps its default text and leaves its timer off. It
    // is a stack object, freed at the end of the test.
    TfrmWait Fresh;  // a window not yet shown: the default text, the timer stopped
    EXPECT_EQ(Fresh.lMessage->text(), "Wait...");
    EXPECT_FALSE(Fresh.ShowTimer->Enabled());
}

TEST_F(WaitWindow, AppearsAfterHalfASecondOnlyWhileAtMostHalfDone) {
    struct TCase {
        int Progress;
        bool Shows;
    };
    // At 499 ms nothing shows. At 500 ms the timer fires once and stops, showing the window only
    // if progress is at most 50, so 50 shows and 51 does not, and 5000 more ms change nothing.
    // Each case closes and frees its window so the next starts fresh.
    for (const TCase& Case :
         {TCase{0, true}, TCase{50, true}, TCase{51, false}, TCase{100, false}}) {
        StartWait("Repairing Database...");
        Wait->SetProgress(Case.Progress);
        Time.Advance(499);
        EXPECT_FALSE(Wait->isVisible()) << Case.Progress;
        Time.Advance(1);
        EXPECT_EQ(Wait->isVisible(), Case.Shows) << Case.Progress;
        EXPECT_EQ(Wait->IsShown(), Case.Shows) << Case.Progress;
        EXPECT_FALSE(Wait->ShowTimer->Enabled());
        Time.Advance(5000);
        EXPECT_EQ(Wait->isVisible(), Case.Shows) << Case.Progress;
        Wait->Close();
        RunDeferredDeletes();
        ASSERT_TRUE(Wait.isNull());
    }
}

// Progress passes 50 at 400 ms, before the timer's 500 ms, so when the timer fires the window
// stays hidden and the main window is never disabled. ProcessMessages lets the window handle
// pending events as a running job would.
TEST_F(WaitWindow, AJobPastHalfWayWithinHalfASecondNeverShowsIt) {
    StartWait("Copy Table...");
    for (int Percent : {10, 25, 40, 51}) {
        Time.Advance(100);
        Wait->SetProgress(Percent);
        TfrmWait::ProcessMessages();
    }
    Time.Advance(2000);
    EXPECT_FALSE(Wait->isVisible());
    EXPECT_TRUE(Main->isEnabled());
}

TEST_F(WaitWindow, ClosedBeforeItsTimeItNeverAppearsAndFreesItself) {
    StartWait("Import Table...");
    Time.Advance(200);
    Wait->Close();
    // Closed at 200 ms, the window may already be gone or only marked closed until its deferred
    // delete runs. Either way the timer must not show it later.
    EXPECT_TRUE(Wait.isNull() || Wait->IsClosed());
    Time.Advance(1000);
    EXPECT_TRUE(Wait.isNull() || !Wait->isVisible());
    RunDeferredDeletes();
    EXPECT_TRUE(Wait.isNull());
    EXPECT_TRUE(Main->isEnabled());
}

TEST_F(WaitWindow, WhileShownTheOtherWindowsAreDisabled) {
    TMainForm Other;
    Other.show();
    // AlreadyDisabled was disabled before the window showed, so it must stay disabled when the
    // window gives back what it took.
    TMainForm AlreadyDisabled;
    AlreadyDisabled.show();
    AlreadyDisabled.setEnabled(false);

    StartWait("Export Table...");
    Time.Advance(500);
    ASSERT_TRUE(Wait->isVisible());
    EXPECT_FALSE(Main->isEnabled());
    EXPECT_FALSE(Other.isEnabled());
    EXPECT_TRUE(Wait->isEnabled());

    // Shown again over itself, it still gives back exactly what it took.
    Wait->Show("Export Table...");
    Time.Advance(500);
    // The user cannot close it: only the operation that opened it can.
    EXPECT_FALSE(Wait->TForm::Close());
    EXPECT_TRUE(Wait->isVisible());

    // Hiding alone re-enables the windows it disabled.
    Wait->hide();
    EXPECT_TRUE(Main->isEnabled());
    EXPECT_TRUE(Other.isEnabled());
    EXPECT_FALSE(AlreadyDisabled.isEnabled());

    // ShowNow shows the window at once, without waiting on the timer, and disables the other
    // windows again.
    Wait->ShowNow();
    EXPECT_FALSE(Main->isEnabled());
    Wait->Close();
    EXPECT_TRUE(Main->isEnabled());
    EXPECT_TRUE(Other.isEnabled());
    EXPECT_FALSE(AlreadyDisabled.isEnabled());
}

TEST_F(WaitWindow, AbortAndEscStopTheWorkAndShowStartsAfresh) {
    StartWait("Compacting Database...");
    Time.Advance(500);
    ASSERT_TRUE(Wait->isVisible());
    EXPECT_FALSE(Wait->Terminated());
    // Abort only sets Terminated. The window stays up so the running operation can see the flag
    // and close it.
    QTest::mouseClick(Wait->btnCancel, Qt::LeftButton);
    EXPECT_TRUE(Wait->Terminated());
    EXPECT_TRUE(Wait->isVisible());  // the operation closes it when it stops

    // Show clears Terminated, so a reused window starts its new job not aborted. Esc on the button
    // aborts just as a click does.
    Wait->Show("Compacting Database...");
    EXPECT_FALSE(Wait->Terminated());
    QTest::keyClick(Wait->btnCancel, Qt::Key_Escape);
    EXPECT_TRUE(Wait->Terminated());
    EXPECT_TRUE(Wait->isVisible());
}

TEST_F(WaitWindow, BackgroundModeHidesUntilTheApplicationIsRestored) {
    StartWait("Changing Database Password...");
    Wait->SetProgress(30);
    Time.Advance(500);
    ASSERT_TRUE(Wait->isVisible());

    // Background mode hides the window, minimizes the application and leaves the main window
    // enabled while the work goes on.
    QTest::mouseClick(Wait->btnBgMode, Qt::LeftButton);
    EXPECT_FALSE(Wait->isVisible());
    EXPECT_TRUE(ApplicationMinimized());
    EXPECT_TRUE(Main->isMinimized());
    EXPECT_TRUE(Main->isEnabled());
    // The work goes on with no window.
    Wait->SetProgress(40);
    Time.Advance(2000);
    EXPECT_FALSE(Wait->isVisible());

    // Restoring runs the window's handler instead of the application's, and it restarts the
    // half-second wait. Progress 40 is at most 50, so at 500 ms the window reappears with its text
    // and latest progress and disables the main window again.
    Main->showNormal();  // the user brings the application back
    EXPECT_FALSE(ApplicationMinimized());
    EXPECT_EQ(ApplicationRestores, 0);  // the window's handler ran in place of the application's
    Time.Advance(499);
    EXPECT_FALSE(Wait->isVisible());
    Time.Advance(1);
    ASSERT_TRUE(Wait->isVisible());
    EXPECT_EQ(Wait->lMessage->text(), "Changing Database Password...");
    EXPECT_EQ(Wait->Progress(), 40);
    EXPECT_FALSE(Main->isEnabled());

    // Close gives the application's handler back, and calling it directly raises the count to 1.
    Wait->Close();
    EXPECT_TRUE(Main->isEnabled());
    ASSERT_TRUE(ApplicationOnRestore());
    ApplicationOnRestore()();  // the application's own handler is back in place
    EXPECT_EQ(ApplicationRestores, 1);
}

TEST_F(WaitWindow, CloseInBackgroundModeRestoresTheApplication) {
    StartWait("Changing Database Settings...");
    Time.Advance(500);
    QTest::mouseClick(Wait->btnBgMode, Qt::LeftButton);
    ASSERT_TRUE(Main->isMinimized());

    // Closing while in the background restores the application itself, and the application's own
    // handler sees that restore exactly once.
    Wait->Close();
    EXPECT_FALSE(ApplicationMinimized());
    EXPECT_FALSE(Main->isMinimized());
    EXPECT_TRUE(Main->isEnabled());
    EXPECT_EQ(ApplicationRestores, 1);  // the application's own handler saw the restore
    Time.Advance(1000);
    EXPECT_TRUE(Wait.isNull() || !Wait->isVisible());
    RunDeferredDeletes();
    EXPECT_TRUE(Wait.isNull());
}

// The window goes to the background, comes back after 500 ms, goes to the background again and is
// then deleted directly. Its destructor must re-enable the main window and give back the
// application's handler, which the final restore calls once.
TEST_F(WaitWindow, AWindowFreedWithoutCloseGivesBackWhatItTook) {
    StartWait("Batch Moving...");
    Time.Advance(500);
    QTest::mouseClick(Wait->btnBgMode, Qt::LeftButton);
    Main->showNormal();
    Time.Advance(500);
    ASSERT_TRUE(Wait->isVisible());
    QTest::mouseClick(Wait->btnBgMode, Qt::LeftButton);
    delete Wait.data();
    EXPECT_TRUE(Main->isEnabled());
    Main->showNormal();
    EXPECT_EQ(ApplicationRestores, 1);
}

// ---- The password window ----------------------------------------------------------------------

namespace {

// Runs ShowPasswordDialog while User plays the user in the open dialog; the dialog is closed
// afterwards in any case, so that a failing test never hangs on it.
bool AskPassword(const QString& Name, QString& Password,
                 const std::function<void(TSKNPassDialog&)>& User) {
    // The queued call runs only after ShowPasswordDialog has opened its dialog and entered its
    // modal loop, and it picks the password dialog from among all forms. ASSERT_NE only leaves
    // this lambda, and a dialog that User left open is cancelled so the modal call can return.
    QMetaObject::invokeMethod(
        qApp,
        [&User] {
            TSKNPassDialog* Dialog = nullptr;
            for (TForm* Form : TForm::Forms())
                if (auto* Candidate = dynamic_cast<TSKNPassDialog*>(Form)) Dialog = Candidate;
            ASSERT_NE(Dialog, nullptr);
            User(*Dialog);
            if (Dialog->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                Dialog->cbCancel->click();
            }
        },
        Qt::QueuedConnection);
    // Blocks until the dialog closes; Password is read and written through the reference.
    return ShowPasswordDialog(Name, Password);
}

// True while any password dialog still exists as a form. The tests use it to check that the dialog
// freed itself after closing.
bool PasswordDialogAlive() {
    for (TForm* Form : TForm::Forms())
        if (dynamic_cast<TSKNPassDialog*>(Form)) return true;
    return false;
}

}  // namespace

TEST(PasswordWindow, IsBuiltAsDescribedAndOpensEmpty) {
    QString Password = "old";
    AskPassword("Hotel", Password, [](TSKNPassDialog& Dialog) {
        EXPECT_TRUE(Dialog.isVisible());
        EXPECT_EQ(Dialog.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(Dialog.objectName(), "SKNPassDialog");
        EXPECT_EQ(Dialog.Caption(), "Database authentication");
        EXPECT_EQ(Dialog.size(), QSize(216, 118));
        EXPECT_EQ(Dialog.font().family(), "MS Sans Serif");
        EXPECT_EQ(Dialog.Label1->text(), "Password:");
        EXPECT_EQ(Dialog.Label1->pos(), QPoint(8, 36));
        EXPECT_EQ(Dialog.lbName->text(), "Hotel");
        EXPECT_EQ(Dialog.lbName->geometry().left(), 8);
        EXPECT_EQ(Dialog.lbName->width(), 193);
        EXPECT_EQ(Dialog.lbName->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        EXPECT_EQ(Dialog.Pass->geometry(), QRect(72, 32, 130, 21));
        EXPECT_EQ(Dialog.Pass->echoMode(), QLineEdit::Password);
        // The password field starts empty even though Password held "old".
        EXPECT_TRUE(Dialog.Pass->text().isEmpty());
        EXPECT_EQ(Dialog.cbOk->text(), "OK");
        EXPECT_EQ(Dialog.cbOk->geometry(), QRect(8, 72, 75, 25));
        EXPECT_TRUE(Dialog.cbOk->isDefault());
        EXPECT_EQ(Dialog.cbCancel->text(), "Cancel");
        EXPECT_EQ(Dialog.cbCancel->geometry(), QRect(128, 72, 75, 25));
        Dialog.cbCancel->click();
    });
    EXPECT_FALSE(PasswordDialogAlive());
}

TEST(PasswordWindow, OnlyOkHandsOverTheTypedTextAndTheWindowForgetsIt) {
    struct TCase {
        const char* Name;
        QString Typed;
        std::function<void(TSKNPassDialog&)> Finish;
        bool Ok;
    };
    // Click turns a pointer to one of the dialog's button members into a finisher that clicks that
    // button.
    const auto Click = [](QPushButton* TSKNPassDialog::*Button) {
        return
            [Button](TSKNPassDialog& Dialog) { QTest::mouseClick(Dialog.*Button, Qt::LeftButton); };
    };
    // OK, including OK with nothing typed, and Enter in the field accept the dialog. Cancel, Esc
    // and closing the window refuse it and leave Password at "old".
    const TCase Cases[] = {
        {"OK", "s3cret", Click(&TSKNPassDialog::cbOk), true},
        {"OK with nothing typed", "", Click(&TSKNPassDialog::cbOk), true},
        {"Enter in the edit", "pa ss",
         [](TSKNPassDialog& D) { QTest::keyClick(D.Pass, Qt::Key_Return); }, true},
        {"Cancel", "s3cret", Click(&TSKNPassDialog::cbCancel), false},
        {"Esc", "s3cret", [](TSKNPassDialog& D) { QTest::keyClick(D.Pass, Qt::Key_Escape); },
         false},
        {"the window closed", "s3cret", [](TSKNPassDialog& D) { D.close(); }, false},
    };
    for (const TCase& Case : Cases) {
        QString Password = "old";
        bool Forgotten = false;
        const bool Answer = AskPassword("", Password, [&](TSKNPassDialog& Dialog) {
            QTest::keyClicks(Dialog.Pass, Case.Typed);
            ASSERT_EQ(Dialog.Pass->text(), Case.Typed);
            Case.Finish(Dialog);
            // This is checked inside the callback while the dialog still exists: the dialog must
            // be hidden and its field cleared, so the typed text is not kept in the window.
            Forgotten = !Dialog.isVisible() && Dialog.Pass->text().isEmpty();
        });
        EXPECT_EQ(Answer, Case.Ok) << Case.Name;
        EXPECT_EQ(Password, Case.Ok ? Case.Typed : QString("old")) << Case.Name;
        EXPECT_TRUE(Forgotten) << Case.Name;
        EXPECT_FALSE(PasswordDialogAlive()) << Case.Name;
    }
}

TEST(WaitShowRule, AppearsHalfASecondAfterTheStartOnlyWhileAtMostHalfDone) {
    uint64_t Now = 1000;
    // The rule reads the time through the given function, so Now drives it, and elapsed time is
    // measured from Start.
    TWaitShowRule Rule([&] { return Now; });
    EXPECT_FALSE(Rule.ShouldShow(0)) << "not started";
    Rule.Start();
    struct TCase {
        uint64_t Elapsed;
        int Percent;
        bool Shows;
        uint64_t Left;
    };
    // RemainingMS counts down to 0 at 500 ms and stays there. Percent is checked on every call, so
    // at 5000 ms a value of 100 gives no and 10 gives yes.
    for (const TCase& Case :
         {TCase{0, 0, false, 500}, TCase{499, 0, false, 1}, TCase{500, 0, true, 0},
          TCase{500, 50, true, 0}, TCase{500, 51, false, 0}, TCase{5000, 100, false, 0},
          TCase{5000, 10, true, 0}}) {
        Now = 1000 + Case.Elapsed;
        EXPECT_EQ(Rule.ShouldShow(Case.Percent), Case.Shows) << Case.Elapsed << " " << Case.Percent;
        EXPECT_EQ(Rule.RemainingMS(), Case.Left) << Case.Elapsed;
    }
    // Stop turns the rule off. A new Start measures from the current Now, 6000, so it waits
    // another 500 ms.
    Rule.Stop();
    EXPECT_FALSE(Rule.ShouldShow(0)) << "closed";
    Rule.Start();
    EXPECT_FALSE(Rule.ShouldShow(0)) << "a new start waits its own half second";
    Now += 500;
    EXPECT_TRUE(Rule.ShouldShow(0));
}
