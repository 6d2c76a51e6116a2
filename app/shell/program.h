// The program block: the order in which the program comes up and goes down. QuorvaneMain is
// the whole program (main calls it); TQuorvaneProgram is its middle, the windows' creation
// behind the splash window and the main window's showing, which tests also drive one step at a
// time on an application object and engine of their own.
#pragma once

#include <QString>
#include <functional>

class TSPLASH_FORM;

// The program: the application object (unless one exists), the built-in resources, the engine
// for the whole run with its window hooks, the windows, and the message loop. Answers the
// process's exit status.
int QuorvaneMain(int argc, char** argv);

class TQuorvaneProgram {
public:
    TQuorvaneProgram() = default;
    // Frees every window the program created, the main window last.
    ~TQuorvaneProgram();
    TQuorvaneProgram(const TQuorvaneProgram&) = delete;
    TQuorvaneProgram& operator=(const TQuorvaneProgram&) = delete;

    // The splash window and the windows that live for the whole run, in the program's order.
    // False when the program is to end instead of entering its loop: another start holds the
    // program (status 0, the database untouched), the database file is missing (status 1), or
    // the splash window's close button was pressed (status 0), or the database file is
    // damaged or no database: the user is told once, and on a repair (a copy kept beside the
    // file) the program starts again (status 0), else it ends with nothing written (status 1).
    bool Start();
    // Shows the main window maximised, which runs its first showing; the splash goes then.
    void ShowMainWindow();
    int ExitCode() const { return FExitCode; }

    // Runs right after the splash window is made (before its first step).
    std::function<void(TSPLASH_FORM& Splash)> OnSplashCreated;
    // Starts the program again after a repair, detached; true when it started. QuorvaneMain
    // sets it; left empty, a repair ends the run without a new one.
    std::function<bool(const QString& Program)> StartDetached;

private:
    bool StartWindows();
    bool SplashTerminated() const;
    int FExitCode = 0;
};
