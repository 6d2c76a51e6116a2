// The start-up splash window and the one shared progress window. The splash is borderless,
// 500 x 326, centred, showing the program's splash picture, with a status text and an orange bar
// from 0 to 100 that repaints at every step; its close button asks the application to end instead
// of entering its loop. The progress window is a centred 369 x 38 dialog holding only its bar (0 to
// 100 unless a user sets another maximum); every user sets its caption before showing it.
#pragma once

#include <functional>

#include "platform/ui/window.h"

class QLabel;
class QProgressBar;
class QToolButton;

class TSPLASH_FORM : public TForm {
    Q_OBJECT
public:
    TSPLASH_FORM();
    void SetStatus(const QString& Text);
    QString Status() const;
    // Moves the bar on by Step (stops at 100) and repaints at once.
    void StepBy(int Step);
    int Position() const;
    // True once the close button asked the application to end.
    bool Terminated() const { return FTerminated; }
    // What the close button runs besides ending the application's loop.
    std::function<void()> OnTerminate;

    QProgressBar* ProgressBar1;
    QLabel* StatusLabel;
    QToolButton* CloseButton;
    QLabel* Image1;  // the splash picture behind the texts

private:
    bool FTerminated = false;
};

class TProgressForm : public TForm {
    Q_OBJECT
public:
    TProgressForm();
    QProgressBar* ProgressBar1;
};

inline TFormHolder<TSPLASH_FORM> SPLASH_FORM;
inline TFormHolder<TProgressForm> ProgressForm;

// The shared progress window for the time of one piece of work: shown with its caption and a
// bar from 0 to Maximum, closed when the guard goes, whichever way the work ends (the bar keeps
// its last range and position). Nothing is shown when the program has no progress window.
class TProgressShown {
public:
    TProgressShown(const QString& Caption, int Maximum);
    ~TProgressShown();
    TProgressShown(const TProgressShown&) = delete;
    TProgressShown& operator=(const TProgressShown&) = delete;
    void SetPosition(int Position);
    void SetMaximum(int Maximum);
};
