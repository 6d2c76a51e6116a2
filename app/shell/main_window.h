// The main window: the program's one window for the whole run. It writes the user log (a row of
// User_Log per logged action) and is the application-wide error handler: every error no code
// catches is shown to the user and appended to the error log file under the documents folder.
// Invariant: while the window exists it is the application's error handler.
#pragma once

#include <QString>
#include <exception>

#include "app/shell/main_window_state.h"
#include "platform/ui/window.h"

class TFormMain : public TForm {
    Q_OBJECT
public:
    TFormMain();
    ~TFormMain() override;

    // Appends a row to the user log: today, the time of day, the signed-in user, the action's
    // kind and its details (which may be empty).
    void AddUserLog(const QString& mytype, const QString& action);
    // The application's error handler: shows the error, then appends its record to the error
    // log (the folder made when missing). Writing the log never raises.
    void ApplicationEvents1Exception(const std::exception& Error);
    // Appends the record's message lines ("Exception: " and the message, the closing rule).
    void WriteLog(const QString& Message);

    // The error log's folder and file: "<documents>/Quorvane/LOG/error.log".
    static QString ErrorLogFolder();
    static QString ErrorLogPath();
};

inline TFormHolder<TFormMain> FormMain;
