// The windows of the components: the wait window of a long operation (repair, compact,
// password and settings change of a database; copy, import, export, restructure and batch move
// of a table), the prompt for a database password, and the message boxes of opening a database
// (the repair question, the conversion notice, the repair log). The engine draws no window: the
// application installs a wait-window factory, a password prompt and a message box, and the
// components reach them only through this unit. With nothing installed the components behave as
// silent ones: no wait window (every progress report lets the work go on), no password prompt
// (the answer is Cancel) and no message box (a question is answered No, a notice is not shown).
// Invariants: a password the user typed reaches the caller's text only when the prompt answered
// OK; the engine's own copy is wiped before it goes. Hooks run on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What an installed wait window offers. The window is created hidden; after Show it decides
// itself whether and when to appear (it stays hidden while a quick job runs) and it lets the user
// abort or send the application to the taskbar.
class TSKNWaitWindow {
public:
    virtual ~TSKNWaitWindow() = default;
    // Starts the window with its text; it is not visible yet.
    virtual void Show(const std::string& Text) = 0;
    // Makes the window visible at once (an operation that wants it seen from the start).
    virtual void ShowNow() = 0;
    // Sets the progress bar; PercentDone is in 0..100.
    virtual void SetProgress(int32_t PercentDone) = 0;
    // Lets the window work that is waiting run (repaints, clicks on Abort).
    virtual void ProcessMessages() = 0;
    // True once the user pressed Abort.
    virtual bool Terminated() const = 0;
    // Undoes everything the window did to the application and lets the window go.
    virtual void Close() = 0;
};

// Makes a new wait window for one operation.
using TSKNWaitWindowFactory = std::function<std::unique_ptr<TSKNWaitWindow>()>;
// Asks for the password of a database, with a name line (empty for the database component).
// Answers true when the user pressed OK, with the typed text (also an empty one) in Password;
// on false Password is not read by the caller.
using TSKNPasswordPrompt = std::function<bool(const std::string& Name, std::string& Password)>;

// The kinds of message box: a question with Yes and No, a notice and a warning with OK.
enum class TSKNMessageKind : uint8_t { mkConfirmation = 0, mkInformation = 1, mkWarning = 2 };
// Shows a message box; answers true when the user chose Yes (a question) or OK.
using TSKNMessageBox = std::function<bool(TSKNMessageKind Kind, const std::string& Text)>;

// Installs a hook for the rest of the run and answers the one it replaces; an empty function
// removes the hook.
TSKNWaitWindowFactory SetWaitWindowFactory(TSKNWaitWindowFactory Factory);
TSKNPasswordPrompt SetPasswordPrompt(TSKNPasswordPrompt Prompt);
TSKNMessageBox SetMessageBox(TSKNMessageBox Box);
void RemoveWaitWindowFactory();
void RemovePasswordPrompt();
void RemoveMessageBox();
bool WaitWindowInstalled();
bool PasswordPromptInstalled();
bool MessageBoxInstalled();

// The wait window of one operation as a component drives it: made from the installed factory
// with its progress at 0 and shown with Text; nothing at all when no factory is installed or it
// made no window. Closed on destruction when the operation ends without Close.
class TSKNWaitDialog {
public:
    explicit TSKNWaitDialog(const std::string& Text);
    ~TSKNWaitDialog();
    TSKNWaitDialog(const TSKNWaitDialog&) = delete;
    TSKNWaitDialog& operator=(const TSKNWaitDialog&) = delete;

    // True while a window stands behind this dialog (installed and not closed).
    bool HasWindow() const { return FWindow != nullptr; }
    void ShowNow();
    // A progress report: sets the bar (PercentDone held to 0..100), lets waiting window work run
    // and answers whether the operation may go on (false once the user aborted).
    bool Progress(int32_t PercentDone);
    void ProcessMessages();
    bool Terminated() const;
    // Closes the window; later calls do nothing.
    void Close();

private:
    std::unique_ptr<TSKNWaitWindow> FWindow;
};

// Asks the installed prompt for a database password. True when the user pressed OK: Password
// then holds the typed text, even an empty one. False, with Password unchanged, when the user
// cancelled or no prompt is installed.
bool RequestUserPassword(const std::string& Name, std::string& Password);

// Shows Text in the installed message box; false, showing nothing, when none is installed.
bool ShowEngineMessage(TSKNMessageKind Kind, const std::string& Text);
