// The window base: Esc, key preview, disabling the caller, close events, global instances;
// the dialog service scripted; the application-wide error hook.

#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "gui_test_support.h"
#include "platform/os/exception.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {

// A plain window that only serves as the caller a dialog is shown for, so a test can check that it
// is disabled and enabled again.
class TCallerForm : public TForm {
public:
    TCallerForm() : TForm("TCallerForm", "CallerForm") { resize(300, 200); }
};

// A dialog like most of the program's: key preview, an edit, a close query that can refuse.
class TDialogForm : public TForm {
public:
    TDialogForm() : TForm("TDialogForm", "DialogForm") {
        // With key preview on, FormKeyPress sees each key before the focused edit does, so the Esc
        // handling and the key log below work even while the edit has focus.
        SetKeyPreview(true);
        resize(200, 100);
        // Parented to the form, so the edit is deleted with it and needs no delete of its own.
        Edit = new QLineEdit(this);
        Edit->setObjectName("Edit1");
    }
    QLineEdit* Edit;
    // Key codes in the order FormKeyPress saw them: 'a' is 97 and Esc is 27.
    std::vector<int> Keys;
    // Count the calls of each hook, so a test can tell the hook ran exactly once.
    int Shows = 0, Closes = 0, Creates = 0;
    bool AllowClose = true;
    // When set, FormKeyPress zeroes Esc, which consumes it and keeps the window open.
    bool SwallowEscape = false;
    // The close action FormClose hands back: caHide by default, caFree when a test wants the
    // window freed on close.
    TCloseAction Action = TCloseAction::caHide;

protected:
    void FormCreate() override { ++Creates; }
    void FormShow() override { ++Shows; }
    void FormKeyPress(int& Key) override {
        Keys.push_back(Key);
        // Setting Key to 0 consumes it, so an Esc with SwallowEscape set never reaches the closing
        // step.
        if (Key == 27 && SwallowEscape) Key = 0;
    }
    // A refusal here stops the close before FormClose runs, which is why Closes stays 0 in the
    // refused case.
    void FormCloseQuery(bool& CanClose) override { CanClose = AllowClose; }
    void FormClose(TCloseAction& CloseAction) override {
        ++Closes;
        CloseAction = Action;
    }
};

}  // namespace

TEST(WindowBase, EscClosesTheWindowAndEnablesItsCaller) {
    TFormHolder<TCallerForm> Caller;
    TFormHolder<TDialogForm> Dialog;
    Caller.Create();
    Dialog.Create();
    ShowAndWait(*Caller);
    // ShowFor disables the caller while the dialog is shown, as the next check shows.
    Dialog->ShowFor(Caller.Get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog.Get()));
    EXPECT_FALSE(Caller->isEnabled());
    EXPECT_EQ(Dialog->Shows, 1);
    EXPECT_EQ(Dialog->Creates, 1);

    Dialog->Edit->setFocus();
    QApplication::setActiveWindow(Dialog.Get());
    QTest::keyClick(Dialog->Edit, Qt::Key_A);
    QTest::keyClick(Dialog->Edit, Qt::Key_Escape);
    EXPECT_EQ(Dialog->Keys, (std::vector<int>{'a', 27}));  // the window saw them first
    EXPECT_EQ(Dialog->Edit->text(), "a");                  // and the edit still got "a"
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Dialog->Closes, 1);
    EXPECT_TRUE(Caller->isEnabled());
    // The dialog is freed before its caller.
    Dialog.Free();
    Caller.Free();
}

TEST(WindowBase, AConsumedEscOrARefusedCloseKeepsTheWindowAndTheCallerDisabled) {
    TCallerForm Caller;
    TDialogForm Dialog;
    ShowAndWait(Caller);
    Dialog.ShowFor(&Caller);
    Dialog.SwallowEscape = true;
    // The first Esc is swallowed by FormKeyPress, so the dialog stays visible.
    QTest::keyClick(&Dialog, Qt::Key_Escape);
    EXPECT_TRUE(Dialog.isVisible());
    Dialog.SwallowEscape = false;
    Dialog.AllowClose = false;
    // This Esc reaches the close, but the close query answers false, so FormClose never runs and
    // the caller stays disabled.
    QTest::keyClick(&Dialog, Qt::Key_Escape);
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_FALSE(Caller.isEnabled());
    EXPECT_EQ(Dialog.Closes, 0);
    Dialog.AllowClose = true;
    // Once the query allows it, Close reports success and the caller is enabled again.
    EXPECT_TRUE(Dialog.Close());
    EXPECT_TRUE(Caller.isEnabled());
}

TEST(WindowBase, AWindowFreedOnCloseLeavesItsHolderUnassigned) {
    TFormHolder<TDialogForm> Dialog;
    Dialog.Create();
    EXPECT_TRUE(Dialog.Assigned());
    Dialog->Action = TCloseAction::caFree;
    Dialog->Show();
    // With caFree, the delete is posted rather than done at once, so the posted DeferredDelete
    // events must be flushed before the holder can see the window gone.
    Dialog->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(Dialog.Assigned());
    EXPECT_EQ(Dialog.Get(), nullptr);
}

TEST(WindowBase, AWindowDestroyedWhileShownStillEnablesItsCaller) {
    TCallerForm Caller;
    {
        TDialogForm Dialog;
        // Destroying the dialog while it is still shown, without a Close, must enable its caller.
        Dialog.ShowFor(&Caller);
        EXPECT_FALSE(Caller.isEnabled());
    }
    EXPECT_TRUE(Caller.isEnabled());
}

TEST(WindowBase, StayOnTopAndTheListOfLiveWindows) {
    TDialogForm Dialog;
    Dialog.SetStayOnTop(true);
    EXPECT_TRUE(Dialog.StayOnTop());
    Dialog.SetBorderStyle(TFormBorderStyle::bsDialog);
    EXPECT_TRUE(Dialog.StayOnTop());  // kept through a change of border
    // The list holds a stack-allocated window too, not just windows made through a holder.
    auto Forms = TForm::Forms();
    EXPECT_NE(std::find(Forms.begin(), Forms.end(), &Dialog), Forms.end());
}

// ---- Dialog service --------------------------------------------------------------------------

namespace {
// A command in the program's style: asks Yes/No and acts on the answer.
QString DeleteGuest(const QString& Name) {
    // Only a Yes answer deletes; a No, or no answer at all with No as the default, keeps the
    // guest.
    if (MessageDlg("Delete Guest: " + Name + " ?", TMsgDlgType::mtWarning, mbYesNo, mrNo) != mrYes)
        return "kept";
    // This is itself a message request, with only an OK button.
    ShowMessage(Name + " deleted");
    return "deleted";
}
}  // namespace

TEST(DialogService, ScriptedAnswersDriveTheYesNoBranch) {
    TScriptedDialogScope Dialogs;
    // Answers are queued in order.
    Dialogs->AnswerMessage(mrYes);
    Dialogs->AnswerMessage(mrNo);
    EXPECT_EQ(DeleteGuest("Smith"), "deleted");
    EXPECT_EQ(DeleteGuest("Jones"), "kept");
    EXPECT_EQ(DeleteGuest("Brown"), "kept");  // no answer scripted: the default button, No
    const auto Messages = Dialogs->RequestsOf(TDialogKind::Message);
    // There are four requests, not three: Smith's question, Smith's notice, then the questions for
    // Jones and Brown.
    ASSERT_EQ(Messages.size(), 4u);
    EXPECT_EQ(Messages[0].Text, "Delete Guest: Smith ?");
    EXPECT_EQ(Messages[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(Messages[0].Buttons, mbYesNo);
    EXPECT_EQ(Messages[0].DefaultButton, mrNo);
    EXPECT_EQ(Messages[1].Text, "Smith deleted");
    EXPECT_EQ(Messages[1].Buttons, mbOK);
}

TEST(DialogService, FileChoosersPrintAndDocumentsAreScripted) {
    TScriptedDialogScope Dialogs;
    // The file answers queue the same way; nullopt stands for a cancelled chooser.
    Dialogs->AnswerFile(QString("/tmp/list.xlsx"));
    Dialogs->AnswerFile(std::nullopt);
    EXPECT_EQ(DialogService().SaveFile("Export", "Excel 97-2003|*.xls|Excel|*.xlsx", "Arrivals"),
              QString("/tmp/list.xlsx"));
    EXPECT_FALSE(DialogService().OpenFile("Logo", "JPEG|*.jpg", "").has_value());
    // Nothing is left in the queue, so this chooser gives no file either.
    EXPECT_FALSE(DialogService().OpenFile("Logo", "JPEG|*.jpg", "").has_value());
    // Scripted false makes the print dialog report a cancel; the printer setup that follows gets
    // no scripted answer.
    Dialogs->AnswerPrint(false);
    QPrinter Printer;
    EXPECT_FALSE(DialogService().PrintDialog(Printer));
    EXPECT_TRUE(DialogService().PrinterSetup(Printer));  // confirms unless told otherwise
    EXPECT_TRUE(DialogService().OpenDocument("/tmp/error.log"));
    const auto Saves = Dialogs->RequestsOf(TDialogKind::SaveFile);
    ASSERT_EQ(Saves.size(), 1u);
    EXPECT_EQ(Saves[0].Filter, "Excel 97-2003|*.xls|Excel|*.xlsx");
    EXPECT_EQ(Saves[0].FileName, "Arrivals");
    EXPECT_EQ(Dialogs->RequestsOf(TDialogKind::OpenDocument)[0].Text, "/tmp/error.log");
}

TEST(DialogService, FilterListsInQtForm) {
    EXPECT_EQ(FilterToQt("Excel 97-2003|*.xls|Excel|*.xlsx"),
              "Excel 97-2003 (*.xls);;Excel (*.xlsx)");
    // A label that already shows its pattern in parentheses is used as it stands.
    EXPECT_EQ(FilterToQt("Text File (*.txt)|*.txt"), "Text File (*.txt)");
    // Patterns separated by ';' become a space-separated list.
    EXPECT_EQ(FilterToQt("Pictures|*.jpg;*.png"), "Pictures (*.jpg *.png)");
    EXPECT_EQ(FilterToQt(""), "");
}

// ---- Application-wide error hook -------------------------------------------------------------

TEST(ApplicationErrors, AnErrorEscapingAHandlerReachesTheApplicationHandler) {
    auto* App = TQuorvaneApplication::Instance();
    ASSERT_NE(App, nullptr);
    std::vector<std::string> Seen;
    App->SetExceptionHandler(
        [&](const std::exception& Error) { Seen.push_back(ExceptionDisplayText(Error)); });
    QPushButton Button("Go");
    // The exception leaves a slot inside Qt's event dispatch; the test expects it to come out in
    // the application's handler and not end the process.
    QObject::connect(&Button, &QPushButton::clicked,
                     [] { throw EConvertError("'abc' is not a valid integer value"); });
    ShowAndWait(Button);
    QTest::mouseClick(&Button, Qt::LeftButton);
    ASSERT_EQ(Seen.size(), 1u);
    // The expected text is the message with a full stop, passed through ShownError.
    EXPECT_EQ(Seen[0], ShownError("'abc' is not a valid integer value.").toStdString());
    // The handler is cleared, so later tests fall back to the error box.
    App->SetExceptionHandler(nullptr);
}

TEST(ApplicationErrors, WithoutAHandlerTheErrorIsShownInAnErrorBox) {
    TScriptedDialogScope Dialogs;
    // No handler is set, so the error goes to the dialog service as an mtError message, which the
    // scripted scope records.
    HandleApplicationException(std::runtime_error("disk full"));
    const auto Messages = Dialogs->RequestsOf(TDialogKind::Message);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, ShownError("disk full."));
    EXPECT_EQ(Messages[0].Type, TMsgDlgType::mtError);
}

TEST(ApplicationErrors, AnErrorInTheHandlerItselfIsDropped) {
    auto* App = TQuorvaneApplication::Instance();
    int Calls = 0;
    App->SetExceptionHandler([&](const std::exception&) {
        ++Calls;
        throw std::runtime_error("handler failed");
    });
    // The exception thrown by the handler is dropped, and the handler is not called again.
    EXPECT_NO_THROW(App->HandleException(Exception("first")));
    EXPECT_EQ(Calls, 1);
    App->SetExceptionHandler(nullptr);
}

TEST(WindowBase, AWindowShownForACallerIsModalToItAndStaysAboveIt) {
    TCallerForm Caller;
    TDialogForm Dialog;
    ShowAndWait(Caller);
    Dialog.ShowFor(&Caller);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    EXPECT_FALSE(Caller.isEnabled());
    EXPECT_TRUE(Dialog.isEnabled());  // the one window the user can work in
    EXPECT_TRUE(Dialog.isWindow());
    // ShowFor makes the dialog a window of its own, parented to the caller, modal to that window
    // only, and transient for the caller's native window.
    EXPECT_EQ(Dialog.parentWidget(), &Caller);
    EXPECT_EQ(Dialog.windowModality(), Qt::WindowModal);
    ASSERT_NE(Dialog.windowHandle(), nullptr);
    EXPECT_EQ(Dialog.windowHandle()->transientParent(), Caller.windowHandle());
    EXPECT_EQ(QApplication::activeModalWidget(), &Dialog);
    Dialog.Edit->setFocus();
    QTest::keyClicks(Dialog.Edit, "ok");
    EXPECT_EQ(Dialog.Edit->text(), "ok");
    EXPECT_TRUE(Dialog.Close());
    EXPECT_TRUE(Caller.isEnabled());
    // Close undoes all of this: no parent and no modality.
    EXPECT_EQ(Dialog.parentWidget(), nullptr);
    EXPECT_EQ(Dialog.windowModality(), Qt::NonModal);
    // Still one show, counted before the modeless Show below.
    EXPECT_EQ(Dialog.Shows, 1);
    // Shown for no one, it is modeless.
    Dialog.Show();
    EXPECT_EQ(Dialog.windowModality(), Qt::NonModal);
    EXPECT_TRUE(Caller.isEnabled());
    Dialog.Close();
}

// A window its code does not place opens centred on its caller's window (or on the main window
// when shown for no one), and a later window of its class opens where the last one was closed.
// A window placed by its own code keeps that place.
TEST(WindowBase, AWindowOpensCentredOnItsCallerAndLaterWhereItWasLastClosed) {
    // The centre on the screen, give or take a window frame.
    const auto CentreOf = [](const QWidget& Window) {
        return Window.mapToGlobal(Window.rect().center());
    };
    // A Manhattan tolerance of 8 pixels allows for the window frame.
    const auto Near = [](QPoint A, QPoint B) { return (A - B).manhattanLength() <= 8; };
    TCallerForm Main;
    Main.setGeometry(100, 80, 800, 600);
    ShowAndWait(Main);
    // The main window is the centring fallback for a window shown for no one.
    TForm::SetMainWindow(&Main);
    const QPoint Centre = CentreOf(Main);
    {
        // Classes of their own: a place remembered by another test must not count here.
        TForm Dialog("TPlacedDialog", "PlacedDialog");
        Dialog.resize(200, 100);
        Dialog.ShowFor(&Main);
        EXPECT_TRUE(Near(CentreOf(Dialog), Centre)) << "centred on the caller";
        // The window is moved off the centre by (40, 30), so the remembered place differs from the
        // centred one.
        Dialog.move(Dialog.pos() + QPoint(40, 30));
        const QPoint Left = Dialog.pos();
        Dialog.Close();
        // Same class name, so the place remembered from the last close of that class applies.
        TForm Next("TPlacedDialog", "PlacedDialog");
        Next.resize(200, 100);
        Next.Show();
        EXPECT_EQ(Next.pos(), Left) << "where the last one was closed";
        Next.Close();
    }
    {
        TForm Other("TPlacedOther", "PlacedOther");
        Other.resize(300, 200);
        Other.Show();
        EXPECT_TRUE(Near(CentreOf(Other), Centre)) << "no caller: on the main window";
        Other.Close();
        TForm Placed("TPlacedByItsCode", "PlacedByItsCode");
        // Moving the window before Show counts as a place set by its own code, so no centring or
        // remembered place replaces it.
        Placed.move(10, 20);
        Placed.Show();
        EXPECT_EQ(Placed.pos(), QPoint(10, 20)) << "placed by its own code";
        Placed.Close();
    }
    // The main window is cleared, so later tests are not centred on a destroyed window.
    TForm::SetMainWindow(nullptr);
}

TEST(WindowBase, ACallerDestroyedFirstLetsItsWindowGo) {
    TDialogForm Dialog;
    auto* Caller = new TCallerForm;
    Dialog.ShowFor(Caller);
    // Deleting the caller detaches the dialog instead of deleting it, and the dialog's Caller()
    // becomes null.
    delete Caller;  // the dialog is not deleted with it
    EXPECT_EQ(Dialog.parentWidget(), nullptr);
    EXPECT_EQ(Dialog.Caller(), nullptr);
    // With no caller left, the close still succeeds and has nothing to enable.
    EXPECT_TRUE(Dialog.Close());
}
