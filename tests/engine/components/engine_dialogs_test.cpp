// The hooks of the wait and password windows, driven through fakes: what a component sees with
// and without a hook, and what reaches the window.

#include "engine/components/engine_dialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records every call; the test plays the user by setting UserAborted.
struct TWaitWindowLog {
    // Calls keeps each window call in order as one string, so a test compares the whole sequence
    // at once; Windows goes up when a fake window is made and down when it is destroyed, so 0 at
    // the end means every window made was also freed.
    std::vector<std::string> Calls;
    bool UserAborted = false;
    int Windows = 0;
};

// Draws nothing and only writes each call to the shared log; Terminated reads UserAborted, so a
// test acts as the user pressing abort in the middle of an operation.
class TFakeWaitWindow : public TSKNWaitWindow {
public:
    explicit TFakeWaitWindow(TWaitWindowLog& Log) : FLog(Log) { ++FLog.Windows; }
    ~TFakeWaitWindow() override { --FLog.Windows; }
    void Show(const std::string& Text) override { FLog.Calls.push_back("Show " + Text); }
    void ShowNow() override { FLog.Calls.push_back("ShowNow"); }
    void SetProgress(int32_t PercentDone) override {
        FLog.Calls.push_back("Progress " + std::to_string(PercentDone));
    }
    void ProcessMessages() override { FLog.Calls.push_back("Messages"); }
    bool Terminated() const override { return FLog.UserAborted; }
    void Close() override { FLog.Calls.push_back("Close"); }

private:
    TWaitWindowLog& FLog;
};

// Every test starts and ends without hooks, whatever it installs.
class EngineDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveWaitWindowFactory();
        RemovePasswordPrompt();
    }
    void TearDown() override {
        RemoveWaitWindowFactory();
        RemovePasswordPrompt();
        RemoveMessageBox();
    }
    // The factory captures this, so every window it makes logs into this fixture's Log; TearDown
    // removes the hook before the fixture and its Log go away.
    void InstallFakeWaitWindow() {
        SetWaitWindowFactory([this] { return std::make_unique<TFakeWaitWindow>(Log); });
    }
    TWaitWindowLog Log;
};

}  // namespace

// With no hooks the dialog has no window, Progress answers true so the work goes on, Terminated
// stays false and Close does nothing; the password request answers false and leaves the caller's
// text as it was.
TEST_F(EngineDialogs, WithoutHooksTheComponentsAreSilent) {
    EXPECT_FALSE(WaitWindowInstalled());
    EXPECT_FALSE(PasswordPromptInstalled());
    TSKNWaitDialog Wait("Compacting Database...");
    EXPECT_FALSE(Wait.HasWindow());
    Wait.ShowNow();
    EXPECT_TRUE(Wait.Progress(10));
    EXPECT_TRUE(Wait.Progress(100));
    EXPECT_FALSE(Wait.Terminated());
    Wait.Close();

    std::string Password = "old";
    EXPECT_FALSE(RequestUserPassword("", Password));
    EXPECT_EQ(Password, "old");
}

TEST_F(EngineDialogs, WaitWindowIsDrivenFromStartToClose) {
    InstallFakeWaitWindow();
    ASSERT_TRUE(WaitWindowInstalled());
    {
        TSKNWaitDialog Wait("Repairing Database...");
        ASSERT_TRUE(Wait.HasWindow());
        Wait.ShowNow();
        EXPECT_TRUE(Wait.Progress(40));
        Wait.ProcessMessages();
        Wait.Close();
        EXPECT_FALSE(Wait.HasWindow());
        Wait.Close();  // a second close reaches no window
        EXPECT_TRUE(Wait.Progress(90));
    }
    // Building the dialog already logs "Progress 0" and then Show with its text. Progress(40) logs
    // the bar and a Messages entry, and the explicit ProcessMessages adds the second one. The
    // later Close and Progress(90) add nothing because the window is already gone.
    EXPECT_EQ(Log.Calls,
              (std::vector<std::string>{"Progress 0", "Show Repairing Database...", "ShowNow",
                                        "Progress 40", "Messages", "Messages", "Close"}));
    // 0 shows that Close destroyed the fake window while the dialog itself was still in scope.
    EXPECT_EQ(Log.Windows, 0);
}

TEST_F(EngineDialogs, ProgressIsHeldToTheBarsRange) {
    InstallFakeWaitWindow();
    TSKNWaitDialog Wait("Copy Table...");
    // Drops the "Progress 0" and Show entries made while the dialog was built, leaving only what
    // the loop causes.
    Log.Calls.clear();
    // Values are clamped to 0..100: -7 logs "Progress 0", and 101 and INT32_MAX each log "Progress
    // 100".
    for (int32_t Percent : {-7, 0, 50, 100, 101, INT32_MAX}) Wait.Progress(Percent);
    std::vector<std::string> Bars;
    // Each Progress also logs a Messages entry, so those are filtered out to leave only the bar
    // values.
    for (const std::string& Call : Log.Calls)
        if (Call != "Messages") Bars.push_back(Call);
    EXPECT_EQ(Bars, (std::vector<std::string>{"Progress 0", "Progress 0", "Progress 50",
                                              "Progress 100", "Progress 100", "Progress 100"}));
}

TEST_F(EngineDialogs, AbortMakesTheNextProgressReportStopTheWork) {
    InstallFakeWaitWindow();
    TSKNWaitDialog Wait("Compacting Database...");
    EXPECT_TRUE(Wait.Progress(10));
    // The abort arrives after a report that went through: Terminated reads it from the window at
    // once, and the next Progress answers false so the operation stops.
    Log.UserAborted = true;
    EXPECT_TRUE(Wait.Terminated());
    EXPECT_FALSE(Wait.Progress(20));
}

TEST_F(EngineDialogs, AnOperationThatEndsWithoutCloseStillClosesItsWindow) {
    InstallFakeWaitWindow();
    {
        TSKNWaitDialog Wait("Export Table...");
        EXPECT_EQ(Log.Windows, 1);
    }
    // Leaving scope without Close still calls Close on the window and destroys it.
    EXPECT_EQ(Log.Calls.back(), "Close");
    EXPECT_EQ(Log.Windows, 0);
}

TEST_F(EngineDialogs, AFactoryThatMakesNoWindowLeavesTheOperationSilent) {
    // This factory hands back an empty pointer, so the dialog gets no window and behaves as if no
    // hook were installed, Progress still answering true.
    SetWaitWindowFactory([] { return std::unique_ptr<TSKNWaitWindow>(); });
    TSKNWaitDialog Wait("Batch Moving...");
    EXPECT_FALSE(Wait.HasWindow());
    EXPECT_TRUE(Wait.Progress(30));
}

TEST_F(EngineDialogs, InstallingAnswersTheHookReplacedAndRemovingSilences) {
    InstallFakeWaitWindow();
    // Setting returns the factory it replaced, so passing nullptr removes the hook and hands back
    // the old one, which is then installed again unchanged.
    TSKNWaitWindowFactory Previous = SetWaitWindowFactory(nullptr);
    EXPECT_FALSE(WaitWindowInstalled());
    ASSERT_TRUE(Previous);
    SetWaitWindowFactory(Previous);
    {
        TSKNWaitDialog Wait("Import Table...");
        EXPECT_TRUE(Wait.HasWindow());
    }
    RemoveWaitWindowFactory();
    TSKNWaitDialog Silent("Import Table...");
    EXPECT_FALSE(Silent.HasWindow());

    SetPasswordPrompt([](const std::string&, std::string&) { return true; });
    EXPECT_TRUE(PasswordPromptInstalled());
    // The password hook follows the same rule: setting nullptr returns the prompt that was
    // installed.
    TSKNPasswordPrompt Prompt = SetPasswordPrompt(nullptr);
    EXPECT_TRUE(Prompt);
    EXPECT_FALSE(PasswordPromptInstalled());
}

TEST_F(EngineDialogs, PasswordReachesTheCallerOnlyOnOk) {
    struct TCase {
        bool PressOk;
        std::string Typed;
        std::string Expected;
    };
    // The three cases are OK with text, OK with empty text (the empty password still reaches the
    // caller) and Cancel after typing. In the last case the caller keeps "old" even though the
    // prompt wrote into its argument, so the prompt must write to a separate string that is copied
    // back only on OK.
    for (const TCase& Case : {TCase{true, "s3cret", "s3cret"}, TCase{true, "", ""},
                              TCase{false, "typed then cancelled", "old"}}) {
        std::string NameSeen = "unset";
        // Each pass installs a new prompt in place of the last one; it captures Case and NameSeen
        // by reference and records the name it was given.
        SetPasswordPrompt([&](const std::string& Name, std::string& Password) {
            NameSeen = Name;
            Password = Case.Typed;
            return Case.PressOk;
        });
        std::string Password = "old";
        EXPECT_EQ(RequestUserPassword("Hotel", Password), Case.PressOk);
        EXPECT_EQ(Password, Case.Expected) << Case.Typed;
        EXPECT_EQ(NameSeen, "Hotel");
    }
}

TEST_F(EngineDialogs, APromptThatFailsLeavesThePasswordAlone) {
    // Writes part of a value and then throws; the exception leaves RequestUserPassword unchanged
    // and the caller's password is not touched.
    SetPasswordPrompt([](const std::string&, std::string& Password) -> bool {
        Password = "half typed";
        throw std::runtime_error("window failed");
    });
    std::string Password = "old";
    EXPECT_THROW(RequestUserPassword("", Password), std::runtime_error);
    EXPECT_EQ(Password, "old");
}

TEST_F(EngineDialogs, AMessageBoxAnswersOnlyWhenInstalled) {
    EXPECT_FALSE(MessageBoxInstalled());
    EXPECT_FALSE(ShowEngineMessage(TSKNMessageKind::mkConfirmation, "Repair?"))
        << "without a box a question is answered No";
    std::vector<std::string> Shown;
    SetMessageBox([&](TSKNMessageKind Kind, const std::string& Text) {
        // Kind is logged by number; the expected strings show mkConfirmation as 0 and mkWarning as
        // 2.
        Shown.push_back(std::to_string(static_cast<int>(Kind)) + " " + Text);
        return Kind == TSKNMessageKind::mkWarning;
    });
    ASSERT_TRUE(MessageBoxInstalled());
    // The box's answer is returned as it is: false for the confirmation and true for the warning.
    EXPECT_FALSE(ShowEngineMessage(TSKNMessageKind::mkConfirmation, "Repair?"));
    EXPECT_TRUE(ShowEngineMessage(TSKNMessageKind::mkWarning, "Lost table"));
    EXPECT_EQ(Shown, (std::vector<std::string>{"0 Repair?", "2 Lost table"}));
}
