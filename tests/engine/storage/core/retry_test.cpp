// The wait loop: how many attempts, which pauses and how long, the budget that ends a wait early,
// the loop that runs on the clock with short pauses, the caller's locks left for each pause, and
// errors of an attempt passing straight through.

#include "engine/storage/core/retry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/os/os_env.h"

namespace {

// A virtual clock that notes each pause and answers Random with a fixed part of its range.
class TPauseRecorder : public TOSVirtualClockEnvironment {
public:
    void Sleep(uint32_t Milliseconds) override {
        Pauses.push_back(Milliseconds);
        if (OnSleep) OnSleep();
        TOSVirtualClockEnvironment::Sleep(Milliseconds);
    }
    uint32_t Random(uint32_t Range) override {
        RandomRanges.push_back(Range);
        return Range == 0 ? 0 : Range - 1;
    }

    std::vector<uint32_t> Pauses;
    std::vector<uint32_t> RandomRanges;
    std::function<void()> OnSleep;
};

class RetryTest : public ::testing::Test {
protected:
    // An attempt that fails until its SucceedAt-th call (never when 0) and counts its calls.
    std::function<bool()> FailingUntil(int SucceedAt) {
        return [this, SucceedAt] { return ++Calls == SucceedAt; };
    }

    TPauseRecorder Clock;
    TOSEnvironmentScope Scope{Clock};
    int Calls = 0;
};

}  // namespace

TEST_F(RetryTest, AttemptsAndPausesFollowTheCountAndTheLastPauseRule) {
    struct TCase {
        int32_t TryCount;
        int SucceedAt;
        bool PauseAfterLastTry;
        bool Result;
        int Calls;
        std::vector<uint32_t> Pauses;
    };
    const TCase Cases[] = {
        {3, 0, true, false, 3, {20, 20, 20}},  // the last failure pauses too
        {3, 0, false, false, 3, {20, 20}},     // only between attempts
        {3, 2, true, true, 2, {20}},           // no pause after the success
        {3, 3, false, true, 3, {20, 20}},      // success at the last attempt
        {1, 1, true, true, 1, {}},
        {1, 0, false, false, 1, {}},
        {0, 1, true, false, 0, {}},  // no attempt at all
        {-4, 1, true, false, 0, {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.TryCount << " tries, success at " << Case.SucceedAt
                                        << ", last pause " << Case.PauseAfterLastTry);
        Calls = 0;
        Clock.Pauses.clear();
        const TSKNRetryPacing Pacing{
            .TryCount = Case.TryCount, .DelayMS = 20, .PauseAfterLastTry = Case.PauseAfterLastTry};
        EXPECT_EQ(RetryCall(Pacing, FailingUntil(Case.SucceedAt)), Case.Result);
        EXPECT_EQ(Calls, Case.Calls);
        EXPECT_EQ(Clock.Pauses, Case.Pauses);
    }
    EXPECT_TRUE(Clock.RandomRanges.empty()) << "a plain pause asks for no random number";
}

TEST_F(RetryTest, ThePlainFormPausesAfterEveryFailure) {
    EXPECT_FALSE(RetryCall(4, 7, FailingUntil(0)));
    EXPECT_EQ(Calls, 4);
    EXPECT_EQ(Clock.Pauses, (std::vector<uint32_t>{7, 7, 7, 7}));
    EXPECT_EQ(Clock.FNow, 1028u);
}

TEST_F(RetryTest, ARandomPauseIsHalfTheDelayPlusARandomPartOfHalf) {
    // This clock's Random answers its range - 1: every pause is the longest one possible.
    EXPECT_FALSE(RetryCall({.TryCount = 3, .DelayMS = 41, .RandomPause = true}, FailingUntil(0)));
    EXPECT_EQ(Clock.RandomRanges, (std::vector<uint32_t>{20, 20, 20}));
    EXPECT_EQ(Clock.Pauses, (std::vector<uint32_t>{39, 39, 39}));

    Clock.Pauses.clear();
    EXPECT_FALSE(RetryCall({.TryCount = 2, .DelayMS = 1, .RandomPause = true}, FailingUntil(0)));
    EXPECT_EQ(Clock.Pauses, (std::vector<uint32_t>{0, 0}));
}

TEST_F(RetryTest, ABudgetEndsTheWaitOnceTheClockHasSpentTheTries) {
    // Ten tries of 100 ms: 1000 ms in all, of which 450 went before the loop began.
    const TSKNRetryPacing Late{.TryCount = 10, .DelayMS = 100, .BudgetStart = Clock.FNow - 450};
    EXPECT_FALSE(RetryCall(Late, FailingUntil(0)));
    EXPECT_EQ(Calls, 6);
    EXPECT_EQ(Clock.Pauses.size(), 6u);

    // Started now, the budget and the count end the wait together.
    Calls = 0;
    Clock.Pauses.clear();
    const TSKNRetryPacing OnTime{.TryCount = 10, .DelayMS = 100, .BudgetStart = Clock.FNow};
    EXPECT_FALSE(RetryCall(OnTime, FailingUntil(0)));
    EXPECT_EQ(Calls, 10);

    // A clock that jumps (a slow attempt) ends the wait after the first pause.
    Calls = 0;
    Clock.OnSleep = [this] { Clock.FNow += 5000; };
    EXPECT_FALSE(
        RetryCall({.TryCount = 10, .DelayMS = 100, .BudgetStart = Clock.FNow}, FailingUntil(0)));
    EXPECT_EQ(Calls, 1);
}

TEST_F(RetryTest, TheCallersLockIsLeftForEachPauseOnly) {
    std::recursive_mutex Mutex;
    std::unique_lock<std::recursive_mutex> Lock(Mutex);
    std::vector<bool> OthersGotIn;
    Clock.OnSleep = [&] {
        std::thread Other([&] {
            const bool Got = Mutex.try_lock();
            if (Got) Mutex.unlock();
            OthersGotIn.push_back(Got);
        });
        Other.join();
    };
    std::vector<bool> HeldInAttempt;
    auto Attempt = [&] {
        HeldInAttempt.push_back(Lock.owns_lock());
        return false;
    };
    EXPECT_FALSE(RetryCall({.TryCount = 2, .DelayMS = 5, .LeftWhilePausing = &Lock}, Attempt));
    EXPECT_EQ(OthersGotIn, (std::vector<bool>{true, true}));
    EXPECT_EQ(HeldInAttempt, (std::vector<bool>{true, true}));
    EXPECT_TRUE(Lock.owns_lock());

    // Without the lock given, other threads wait through the pauses.
    OthersGotIn.clear();
    EXPECT_FALSE(RetryCall({.TryCount = 2, .DelayMS = 5}, Attempt));
    EXPECT_EQ(OthersGotIn, (std::vector<bool>{false, false}));

    // A lock the caller does not hold stays as it is.
    Lock.unlock();
    EXPECT_FALSE(RetryCall({.TryCount = 1, .DelayMS = 5, .LeftWhilePausing = &Lock}, Attempt));
    EXPECT_FALSE(Lock.owns_lock());
}

TEST_F(RetryTest, APollingLoopWaitsAsLongAsTheTriesButLooksMoreOften) {
    struct TCase {
        int32_t TryCount;
        uint32_t DelayMS;
        uint32_t PollMS;
        int SucceedAt;
        bool Result;
        int Calls;
        std::vector<uint32_t> Pauses;
    };
    const TCase Cases[] = {
        // 3 x 10 ms looked at every 4 ms; the last pause ends with the budget.
        {3, 10, 4, 0, false, 8, {4, 4, 4, 4, 4, 4, 4, 2}},
        {3, 10, 4, 3, true, 3, {4, 4}},
        // A delay below the look's pause: the plain loop's count and pauses.
        {3, 2, 4, 0, false, 3, {2, 2, 2}},
        // No delay: just the tries, with empty pauses between them.
        {3, 0, 4, 0, false, 3, {0, 0, 0}},
        {0, 10, 4, 1, false, 0, {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.TryCount << " x " << Case.DelayMS << " ms, looks "
                                        << Case.PollMS << " ms apart");
        Calls = 0;
        Clock.Pauses.clear();
        const uint64_t Start = Clock.FNow;
        const TSKNRetryPacing Pacing{
            .TryCount = Case.TryCount, .DelayMS = Case.DelayMS, .PollMS = Case.PollMS};
        EXPECT_EQ(RetryCall(Pacing, FailingUntil(Case.SucceedAt)), Case.Result);
        EXPECT_EQ(Calls, Case.Calls);
        EXPECT_EQ(Clock.Pauses, Case.Pauses);
        if (!Case.Result) {
            EXPECT_EQ(Clock.FNow - Start, uint64_t{Case.DelayMS} * Case.TryCount);
        }
    }
    EXPECT_TRUE(Clock.RandomRanges.empty()) << "looks are not spread at random";

    // With random pauses the wait is as long as the plain loop's random pauses would be (three
    // of 5 + Random(5) ms, 9 ms each here), drawn once the first look failed; the looks keep
    // their own pause.
    Calls = 0;
    Clock.Pauses.clear();
    uint64_t Start = Clock.FNow;
    EXPECT_FALSE(RetryCall({.TryCount = 3, .DelayMS = 10, .RandomPause = true, .PollMS = 4},
                           FailingUntil(0)));
    EXPECT_EQ(Calls, 7);
    EXPECT_EQ(Clock.Pauses, (std::vector<uint32_t>{4, 4, 4, 4, 4, 4, 3}));
    EXPECT_EQ(Clock.FNow - Start, 27u);
    EXPECT_EQ(Clock.RandomRanges, (std::vector<uint32_t>{5, 5, 5}));
    Clock.RandomRanges.clear();
    Start = Clock.FNow;
    EXPECT_TRUE(RetryCall({.TryCount = 3, .DelayMS = 10, .RandomPause = true, .PollMS = 4},
                          [] { return true; }));
    EXPECT_EQ(Clock.FNow, Start);
    EXPECT_TRUE(Clock.RandomRanges.empty()) << "nothing drawn for a wait that never began";

    // Time spent in the attempts counts too, and so does a start given before the loop.
    Calls = 0;
    Clock.Pauses.clear();
    Clock.OnSleep = [this] { Clock.FNow += 6; };
    EXPECT_FALSE(RetryCall({.TryCount = 2, .DelayMS = 20, .PollMS = 1}, FailingUntil(0)));
    EXPECT_EQ(Calls, 6);
    Calls = 0;
    Clock.OnSleep = nullptr;
    EXPECT_FALSE(
        RetryCall({.TryCount = 2, .DelayMS = 20, .BudgetStart = Clock.FNow - 30, .PollMS = 5},
                  FailingUntil(0)));
    EXPECT_EQ(Calls, 2);
}

// A virtual clock that pauses for microseconds as the system's own environment does: each
// short pause is noted and moves the clock by whole milliseconds as they add up.
class TShortPauseRecorder : public TPauseRecorder {
public:
    bool SleepsShort() const override { return true; }
    void ShortSleep(uint32_t Microseconds) override {
        ShortPauses.push_back(Microseconds);
        FMicroseconds += Microseconds;
        FNow += FMicroseconds / 1000;
        FMicroseconds %= 1000;
    }
    std::vector<uint32_t> ShortPauses;

private:
    uint64_t FMicroseconds = 0;
};

TEST_F(RetryTest, APollingLoopLooksEveryFewMicrosecondsAtFirstWhereTheSystemPausesThatBriefly) {
    struct TCase {
        int32_t TryCount;
        uint32_t DelayMS;
        int SucceedAt;
        bool Result;
        size_t ShortPauses;
        std::vector<uint32_t> Pauses;
    };
    const TCase Cases[] = {
        // Found within the short window: microsecond pauses only.
        {3, 10, 50, true, 49, {}},
        // Never found: 2 ms of 10 us pauses, then the millisecond looks up to the budget.
        {3, 10, 0, false, 200, std::vector<uint32_t>(28, 1)},
        // A budget shorter than the window ends the short pauses with it.
        {1, 1, 0, false, 100, {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.TryCount << " x " << Case.DelayMS << " ms");
        TShortPauseRecorder Short;
        TOSEnvironmentScope ShortScope{Short};
        Calls = 0;
        const uint64_t Start = Short.FNow;
        const TSKNRetryPacing Pacing{.TryCount = Case.TryCount,
                                     .DelayMS = Case.DelayMS,
                                     .PollMS = 1,
                                     .ShortPollMS = 2,
                                     .ShortPollUS = 10};
        EXPECT_EQ(RetryCall(Pacing, FailingUntil(Case.SucceedAt)), Case.Result);
        EXPECT_EQ(Short.ShortPauses.size(), Case.ShortPauses);
        EXPECT_EQ(Short.Pauses, Case.Pauses);
        if (!Case.Result) {
            EXPECT_EQ(Short.FNow - Start, uint64_t{Case.DelayMS} * Case.TryCount)
                << "the wait stays tries times delay";
        }
    }
    // An environment that does not pause briefly (a test's clock) sees the millisecond looks
    // alone, as before short pauses came.
    TOSEnvironmentScope Again{Clock};
    Calls = 0;
    EXPECT_FALSE(
        RetryCall({.TryCount = 2, .DelayMS = 2, .PollMS = 1, .ShortPollMS = 2, .ShortPollUS = 10},
                  FailingUntil(0)));
    EXPECT_EQ(Clock.Pauses, (std::vector<uint32_t>{1, 1, 1, 1}));
}

TEST_F(RetryTest, TheFirstLooksOfAShortPollingLoopFollowOneAnotherWithoutAPause) {
    struct TCase {
        uint32_t SpinLooks;
        int SucceedAt;
        bool Result;
        size_t ShortPauses;
    };
    const TCase Cases[] = {
        // Found among the first looks: no pause at all.
        {8, 5, true, 0},
        // Found after them: short pauses from the ninth failed look on.
        {8, 12, true, 3},
        // Never found: the short pauses still fill their 2 ms, and the wait stays its budget.
        {8, 0, false, 200},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.SpinLooks << " looks, found at " << Case.SucceedAt);
        TShortPauseRecorder Short;
        TOSEnvironmentScope ShortScope{Short};
        Calls = 0;
        const uint64_t Start = Short.FNow;
        const TSKNRetryPacing Pacing{.TryCount = 3,
                                     .DelayMS = 10,
                                     .PollMS = 1,
                                     .ShortPollMS = 2,
                                     .ShortPollUS = 10,
                                     .SpinLooks = Case.SpinLooks};
        EXPECT_EQ(RetryCall(Pacing, FailingUntil(Case.SucceedAt)), Case.Result);
        EXPECT_EQ(Short.ShortPauses.size(), Case.ShortPauses);
        if (Case.Result) {
            EXPECT_TRUE(Short.Pauses.empty());
        } else {
            EXPECT_EQ(Short.Pauses, std::vector<uint32_t>(28, 1));
            EXPECT_EQ(Short.FNow - Start, 30u) << "the wait stays tries times delay";
        }
    }
    // An environment that does not pause briefly (a test's clock) makes no such looks: its
    // waits are paced as before.
    TOSEnvironmentScope Again{Clock};
    Calls = 0;
    EXPECT_FALSE(RetryCall({.TryCount = 2,
                            .DelayMS = 2,
                            .PollMS = 1,
                            .ShortPollMS = 2,
                            .ShortPollUS = 10,
                            .SpinLooks = 8},
                           FailingUntil(0)));
    EXPECT_EQ(Calls, 4);
    EXPECT_EQ(Clock.Pauses, (std::vector<uint32_t>{1, 1, 1, 1}));
}

TEST_F(RetryTest, AnOuterLockIsLeftAfterTheInnerAndTakenBeforeIt) {
    std::recursive_mutex InnerMutex, OuterMutex;
    std::unique_lock<std::recursive_mutex> Outer(OuterMutex);
    std::unique_lock<std::recursive_mutex> Inner(InnerMutex);
    std::vector<bool> OthersGotBoth;
    Clock.OnSleep = [&] {
        std::thread Other([&] {
            // Another thread takes them in the same order, outer first.
            std::unique_lock<std::recursive_mutex> O(OuterMutex, std::try_to_lock);
            std::unique_lock<std::recursive_mutex> I(InnerMutex, std::try_to_lock);
            OthersGotBoth.push_back(O.owns_lock() && I.owns_lock());
        });
        Other.join();
    };
    std::vector<bool> HeldInAttempt;
    auto Attempt = [&] {
        HeldInAttempt.push_back(Outer.owns_lock() && Inner.owns_lock());
        return false;
    };
    EXPECT_FALSE(RetryCall(
        {.TryCount = 2, .DelayMS = 5, .LeftWhilePausing = &Inner, .OuterLeftWhilePausing = &Outer},
        Attempt));
    EXPECT_EQ(OthersGotBoth, (std::vector<bool>{true, true}));
    EXPECT_EQ(HeldInAttempt, (std::vector<bool>{true, true}));
    EXPECT_TRUE(Outer.owns_lock() && Inner.owns_lock());
}

TEST_F(RetryTest, AnErrorOfAnAttemptEndsTheWaitWithoutAPause) {
    auto Attempt = [this]() -> bool {
        if (++Calls == 2) throw std::runtime_error("lost");
        return false;
    };
    EXPECT_THROW(RetryCall(5, 10, Attempt), std::runtime_error);
    EXPECT_EQ(Calls, 2);
    EXPECT_EQ(Clock.Pauses, (std::vector<uint32_t>{10}));
}
