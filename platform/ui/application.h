// The application object of the GUI: a QApplication that catches every error an event handler
// lets escape and hands it to one application-wide handler, so that an unhandled error is shown
// (and logged, once the program plugs in its handler) instead of ending the program.
// The handler runs on the user-interface thread; an error raised by the handler itself is
// swallowed so that it can never recurse.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

// The class name an error is shown with: the program's own errors name their kind
// ("EConvertError"), other C++ errors their demangled type name.
std::string ExceptionClassName(const std::exception& Error);
// "<class name> error raised, with message : <message>": the technical text the error log keeps.
std::string ExceptionTechnicalText(const std::exception& Error);
// What a user is shown (UTF-8, in the active language): a plain sentence that a step was not
// finished, the error's own message where it is meant for people (without class names or
// engine codes), and what to do. Never holds a class name or an engine code.
std::string ExceptionDisplayText(const std::exception& Error);

using TExceptionHandler = std::function<void(const std::exception& Error)>;

class TQuorvaneApplication : public QApplication {
    Q_OBJECT
public:
    TQuorvaneApplication(int& argc, char** argv);

    bool notify(QObject* Receiver, QEvent* Event) override;

    // The application-wide handler; an empty handler restores the default, which shows
    // ExceptionDisplayText in an error box through the dialog service.
    void SetExceptionHandler(TExceptionHandler Handler);
    // Hands an error to the handler as if an event handler had let it escape.
    void HandleException(const std::exception& Error);

    // The running application object; null when none is a TQuorvaneApplication.
    static TQuorvaneApplication* Instance();

private:
    TExceptionHandler FHandler;
    bool FHandling = false;
};

// The application as a whole on the taskbar. MinimizeApplication minimises every visible
// top-level window together; RestoreApplication, or the user bringing back any one of them, shows
// them all again and then runs the application's restore handler (from a copy, so that the
// handler may replace itself). Restoring an application that is not minimised does nothing.
// User-interface thread only.
using TApplicationRestoreHandler = std::function<void()>;
void MinimizeApplication();
void RestoreApplication();
bool ApplicationMinimized();
const TApplicationRestoreHandler& ApplicationOnRestore();
void SetApplicationOnRestore(TApplicationRestoreHandler Handler);

// Routes an error to the application-wide handler when there is an application, otherwise
// shows it through the dialog service. For code that catches everything at its own edge.
void HandleApplicationException(const std::exception& Error);
