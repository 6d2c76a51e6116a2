// The hotel core's user interface in windows.

#include "app/backoffice/hotel_windows.h"

#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include "app/hotel/hotel_user_interface.h"
#include "platform/formats/formats.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress_windows.h"

namespace {

// Carries the hotel core's messages, errors, progress and busy state to the program's dialogs, the
// shared progress window and the main window.
class THotelWindows : public THotelUserInterface {
public:
    void SetMainWindow(QWidget* Window) { FMainWindow = Window; }

    void Tell(const QString& Text) override { ShowMessage(Text); }
    void TellError(const std::exception& Error) override {
        // Errors the core only reports are shown as an error box with their display text, while
        // HandleError passes them to the program-wide exception handler.
        MessageDlg(Q(ExceptionDisplayText(Error)), TMsgDlgType::mtError, mbOK);
    }
    void HandleError(const std::exception& Error) override { HandleApplicationException(Error); }
    // The progress window's bar is set back to zero before it is shown, so a new piece of work
    // never starts from the last one's position.
    void ProgressStart(THotelWork Work, const QString& Caption) override {
        TProgressForm& Progress = ProgressForm.Create();
        Progress.SetCaption(Caption);
        Progress.ProgressBar1->setValue(0);
        Progress.Show();
        // Only a compaction's window is also raised above the others.
        if (Work == THotelWork::hwCompact) Progress.raise();
    }
    void ProgressStep(int Percent) override {
        ProgressForm.Create().ProgressBar1->setValue(Percent);
    }
    // A compaction's window is closed, while any other work's window is only hidden.
    void ProgressStop(THotelWork Work) override {
        TProgressForm& Progress = ProgressForm.Create();
        if (Work == THotelWork::hwCompact)
            Progress.Close();
        else
            Progress.hide();
    }
    void SetBusy(bool Busy) override {
        if (FMainWindow) FMainWindow->setEnabled(!Busy);
    }

private:
    // A guarded pointer: once the main window is destroyed it reads as null, so SetBusy then does
    // nothing.
    QPointer<QWidget> FMainWindow;
};

// The one instance handed to the core; it lives for the whole run, so the pointer passed in
// InstallHotelWindows stays valid.
THotelWindows HotelWindows;

}  // namespace

void InstallHotelWindows(QWidget* MainWindow) {
    HotelWindows.SetMainWindow(MainWindow);
    SetHotelUserInterface(&HotelWindows);
}
