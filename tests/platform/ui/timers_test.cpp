// Timers on the OS environment's clock: driven by a test, they fire exactly at the moments the
// time moved through brings, in order; left to Qt, they fire from the event loop.

#include "platform/ui/timers.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/format.h"

namespace {

// What fired, and the tick of the clock while it ran.
struct TFirings {
    std::vector<std::string> Log;
    void Watch(TTimer& Timer, const std::string& Name) {
        Timer.OnTimer = [this, Name] {
            Log.push_back(Name + "@" + std::to_string(OSEnvironment().TickCount()));
        };
    }
};

}  // namespace

TEST(Timers, ATestMovingTheClockSeesEveryTickInTimeOrder) {
    TTimerTestScope Time;
    const uint64_t Start = Time.Clock().TickCount();
    TTimer Slow;
    TTimer Fast;
    TFirings Firings;
    Firings.Watch(Slow, "slow");
    Firings.Watch(Fast, "fast");
    Slow.SetInterval(500);
    Fast.SetInterval(200);
    Slow.Start();
    Fast.Start();
    Time.Advance(199);
    EXPECT_TRUE(Firings.Log.empty());
    Time.Advance(801);
    auto At = [&](const char* Name, uint64_t Offset) {
        return std::string(Name) + "@" + std::to_string(Start + Offset);
    };
    // At 1000 both are due: the one created first fires first.
    EXPECT_EQ(Firings.Log, (std::vector<std::string>{
                               At("fast", 200), At("fast", 400), At("slow", 500), At("fast", 600),
                               At("fast", 800), At("slow", 1000), At("fast", 1000)}));
    EXPECT_EQ(Time.Clock().TickCount(), Start + 1000);
}

TEST(Timers, AStoppedTimerOrOneOfNoIntervalNeverFires) {
    TTimerTestScope Time;
    TTimer Timer;
    int Fired = 0;
    Timer.OnTimer = [&] { ++Fired; };
    EXPECT_FALSE(Timer.Enabled());  // a new timer waits to be started
    Time.Advance(10000);
    EXPECT_EQ(Fired, 0);
    Timer.SetInterval(0);
    Timer.Start();
    Time.Advance(10000);
    EXPECT_EQ(Fired, 0);
    Timer.SetInterval(100);  // restarts the count of a running timer
    Time.Advance(100);
    EXPECT_EQ(Fired, 1);
    Timer.Stop();
    Time.Advance(1000);
    EXPECT_EQ(Fired, 1);
}

// The sheet's zoom panel: a 5-second timer, off at first, started when the panel shows,
// restarted whenever the mouse moves over it, hiding the panel and stopping itself when it
// fires.
TEST(Timers, RestartingPutsTheNextFiringOneIntervalAway) {
    TTimerTestScope Time;
    TTimer Timer1;
    Timer1.SetInterval(5000);
    bool PanelShown = true;
    int Fired = 0;
    Timer1.OnTimer = [&] {
        ++Fired;
        Timer1.Stop();
        PanelShown = false;
    };
    Timer1.Start();
    Time.Advance(4000);
    Timer1.Start();           // the mouse moved over the panel
    Timer1.SetEnabled(true);  // already running: the count goes on
    Time.Advance(4999);
    EXPECT_TRUE(PanelShown);
    Time.Advance(1);
    EXPECT_FALSE(PanelShown);
    Time.Advance(60000);
    EXPECT_EQ(Fired, 1);
}

TEST(Timers, AHandlerMayDeleteItsTimerOrStartAnother) {
    TTimerTestScope Time;
    auto Once = std::make_unique<TTimer>();
    TTimer Follower;
    TFirings Firings;
    Firings.Watch(Follower, "follower");
    Follower.SetInterval(300);
    Once->SetInterval(100);
    Once->OnTimer = [&] {
        Once.reset();  // deletes the timer that is firing
        Follower.Start();
    };
    Once->Start();
    const uint64_t Start = Time.Clock().TickCount();
    Time.Advance(1000);
    EXPECT_EQ(Once, nullptr);
    EXPECT_EQ(Firings.Log, (std::vector<std::string>{"follower@" + std::to_string(Start + 400),
                                                     "follower@" + std::to_string(Start + 700),
                                                     "follower@" + std::to_string(Start + 1000)}));
}

TEST(Timers, TheCalendarClockMovesWithTheTimers) {
    TTimerTestScope Time;
    Time.Clock().SetLocalDateTime(EncodeDate(2016, 2, 29) + EncodeTime(23, 59, 59, 0));
    TTimer Clock;
    std::vector<std::string> Shown;
    Clock.OnTimer = [&] { Shown.push_back(FormatDateTime("dd/mm/yyyy hh:nn:ss", Now())); };
    Clock.Start();
    Time.Advance(2500);
    EXPECT_EQ(Shown, (std::vector<std::string>{"01/03/2016 00:00:00", "01/03/2016 00:00:01"}));
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", Now()), "00:00:01.500");
}

TEST(Timers, QtFiresThemExceptWhileATestDrivesThem) {
    TTimer Timer;
    int Fired = 0;
    Timer.OnTimer = [&] { ++Fired; };
    Timer.SetInterval(1);
    Timer.Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Fired >= 2; }, 5000));
    {
        TTimerTestScope Time;
        const int Before = Fired;
        QTest::qWait(30);
        EXPECT_EQ(Fired, Before) << "the event loop fired a timer the test drives";
        Time.Advance(3);
        EXPECT_EQ(Fired, Before + 3);
    }
    const int AfterScope = Fired;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Fired > AfterScope; }, 5000));
    Timer.Stop();
}
