// The calendar clock of the OS environment: the system's reads the real local time, the test
// environment's is set by hand and runs on its virtual ticks. Its random numbers stay in range
// on every thread.

#include "platform/os/os_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/format.h"

namespace {

const char* const MomentFormat = "yyyy-mm-dd hh:nn:ss.zzz";

std::string ClockText(TOSEnvironment& Environment) {
    return FormatDateTime(MomentFormat, Environment.LocalDateTime());
}

// The real local time by another road than the seam's: seconds since the Unix epoch moved by
// the zone's offset, counted from the epoch's day number.
double RealLocalDateTime() {
    timespec Real{};
    clock_gettime(CLOCK_REALTIME, &Real);
    std::tm Local{};
    const time_t Seconds = Real.tv_sec;
    localtime_r(&Seconds, &Local);
    const double LocalSeconds = static_cast<double>(Real.tv_sec + Local.tm_gmtoff) +
                                static_cast<double>(Real.tv_nsec) / 1e9;
    return 25569 + LocalSeconds / 86400;
}

}  // namespace

TEST(OSEnvCalendarClock, TheSystemClockIsTheRealLocalTime) {
    const double Before = RealLocalDateTime();
    const double Seen = OSEnvironment().LocalDateTime();
    const double After = RealLocalDateTime();
    const double OneSecond = 1.0 / 86400;
    EXPECT_GE(Seen, Before - OneSecond) << FormatDateTime(MomentFormat, Seen);
    EXPECT_LE(Seen, After + OneSecond) << FormatDateTime(MomentFormat, Seen);
    EXPECT_LT(std::fabs(Now() - Seen), 2 * OneSecond);
}

TEST(OSEnvCalendarClock, TheTestClockStartsAtAKnownMomentAndIsSetToTheMillisecond) {
    TOSVirtualClockEnvironment Clock;
    EXPECT_EQ(ClockText(Clock), "2000-01-01 00:00:00.000");
    Clock.SetLocalDateTime(EncodeDate(2024, 3, 9) + EncodeTime(14, 30, 5, 123));
    EXPECT_EQ(ClockText(Clock), "2024-03-09 14:30:05.123");
    // Less than half a millisecond is dropped, not carried into the next second.
    Clock.SetLocalDateTime(EncodeDate(2024, 3, 9) + EncodeTime(23, 59, 59, 999) + 0.4 / 86400000);
    EXPECT_EQ(ClockText(Clock), "2024-03-09 23:59:59.999");
}

TEST(OSEnvCalendarClock, TheTestClockMovesWithTheVirtualTicks) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    Clock.SetLocalDateTime(EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 500));
    OSEnvironment().Sleep(499);
    EXPECT_EQ(ClockText(OSEnvironment()), "2024-12-31 23:59:59.999");
    OSEnvironment().Sleep(1);
    EXPECT_EQ(ClockText(OSEnvironment()), "2025-01-01 00:00:00.000");
    EXPECT_EQ(Date(), EncodeDate(2025, 1, 1));

    // A day of one-second sleeps is exactly one day: the clock keeps whole milliseconds.
    for (int Second = 0; Second < 86400; ++Second) Clock.Sleep(1000);
    EXPECT_EQ(Clock.LocalDateTime(), EncodeDate(2025, 1, 2));

    // Ticks moved by hand move the calendar too; setting it again starts from the present tick.
    Clock.FNow += 90 * 60 * 1000;
    EXPECT_EQ(ClockText(Clock), "2025-01-02 01:30:00.000");
    Clock.SetLocalDateTime(EncodeDate(2016, 2, 28) + EncodeTime(12, 0, 0, 0));
    Clock.Sleep(36 * 60 * 60 * 1000);
    EXPECT_EQ(ClockText(Clock), "2016-03-01 00:00:00.000");
}

TEST(OSEnvCalendarClock, BeforeDayZeroTheTimeOfDayStillRunsForward) {
    TOSVirtualClockEnvironment Clock;
    Clock.SetLocalDateTime(-1.25);  // 1899-12-29 06:00
    EXPECT_EQ(Clock.LocalDateTime(), -1.25);
    Clock.Sleep(12 * 60 * 60 * 1000);
    EXPECT_EQ(Clock.LocalDateTime(), -1.75);
    Clock.Sleep(6 * 60 * 60 * 1000);
    EXPECT_EQ(Clock.LocalDateTime(), 0);
    Clock.Sleep(6 * 60 * 60 * 1000);
    EXPECT_EQ(Clock.LocalDateTime(), 0.25);
}

TEST(OSEnvCalendarClock, NowDateAndTimeFollowTheInstalledEnvironmentOnly) {
    {
        TOSVirtualClockEnvironment Clock;
        TOSEnvironmentScope Scope(Clock);
        Clock.SetLocalDateTime(EncodeDate(1999, 12, 31) + 0.75);
        EXPECT_EQ(Date(), EncodeDate(1999, 12, 31));
        EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", Time()), "18:00:00.000");
    }
    // The scope is gone: the real clock again, which is far from the last day of 1999.
    EXPECT_GT(Date(), EncodeDate(2020, 1, 1));
}

TEST(OSEnvRandom, EveryThreadDrawsEveryValueOfTheRangeAndNoOther) {
    // Each thread has a generator of its own: none waits for another, and each still covers
    // the range. Threads that started together do not draw the same sequence.
    constexpr uint32_t Range = 7;
    constexpr int Threads = 4;
    std::vector<std::vector<uint32_t>> Drawn(Threads);
    std::vector<std::thread> Workers;
    for (auto& Values : Drawn)
        Workers.emplace_back([&Values] {
            for (int i = 0; i < 2000; ++i) Values.push_back(OSEnvironment().Random(Range));
        });
    for (auto& Worker : Workers) Worker.join();
    for (const auto& Values : Drawn) {
        std::set<uint32_t> Seen(Values.begin(), Values.end());
        EXPECT_EQ(Seen.size(), Range);
        EXPECT_LT(*Seen.rbegin(), Range);
    }
    EXPECT_NE(Drawn[0], Drawn[1]);
    EXPECT_EQ(OSEnvironment().Random(0), 0u);
}
