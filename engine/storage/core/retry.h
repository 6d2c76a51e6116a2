// The engine's one wait loop: an attempt made up to a number of times, with a pause after each
// failure. Every wait of the engine (lock waits, opening a lost file again) runs through it and
// takes its clock, its sleep and its random numbers from the OS environment, so a test's virtual
// clock runs any wait in no time and sees every pause. A try count below 1 makes no attempt and
// answers False. An error raised by the attempt leaves the loop at once.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// How one wait loop paces its tries. The defaults give the plain loop: DelayMS after every failed
// attempt, the last one included.
struct TSKNRetryPacing {
    int32_t TryCount = 1;
    uint32_t DelayMS = 0;
    // False: no pause after the last failed attempt; the loop answers at once.
    bool PauseAfterLastTry = true;
    // Each pause lasts h + Random(h) ms with h = DelayMS div 2, so that waiters for one lock do
    // not all try again at the same moment.
    bool RandomPause = false;
    // When set, the loop also ends after a pause once the clock has moved TryCount x DelayMS ms
    // past this tick, however many attempts are left: a wait that started before the loop (for a
    // critical section, say) counts against the same budget.
    std::optional<uint64_t> BudgetStart = std::nullopt;
    // A lock held by the caller that the loop leaves for each pause and takes again after it, so
    // other threads can get on meanwhile. Not left when nullptr or not held.
    std::unique_lock<std::recursive_mutex>* LeftWhilePausing = nullptr;
    // A second such lock, taken before LeftWhilePausing: left after it, taken again before it.
    std::unique_lock<std::recursive_mutex>* OuterLeftWhilePausing = nullptr;
    // Above zero: the loop runs on the clock instead. Each pause lasts PollMS ms (DelayMS when
    // that is shorter, and never past the budget's end), and the loop ends after a pause once it
    // made TryCount attempts or more and TryCount x DelayMS ms have passed since it began (since
    // BudgetStart when given). So the wait is as long as the plain loop's, but a thing waited for
    // is seen within PollMS of its coming free. With RandomPause the wait is as long as the
    // plain loop's random pauses would add up to (TryCount of them, drawn when the first attempt
    // fails), and each pause still lasts PollMS. PauseAfterLastTry does not apply.
    uint32_t PollMS = 0;
    // With PollMS: for the first ShortPollMS ms of the loop (never past the budget) each pause
    // lasts ShortPollUS microseconds instead, where the environment pauses that briefly
    // (TOSEnvironment::SleepsShort). A lock that two sessions take in turns passes from one to
    // the other within microseconds, where a millisecond's pause would cost the better part of
    // each turn; a longer wait falls back to PollMS. 0: no short pauses.
    uint32_t ShortPollMS = 0;
    uint32_t ShortPollUS = 0;
    // With short pauses: the first SpinLooks attempts are followed by no pause at all, only a
    // yield of the processor, and the short pauses come after them. A lock let go is then seen
    // within the few microseconds a look takes, where even the shortest sleep costs tens of
    // microseconds of waking up, the better part of a short transaction's turn. A yield passes
    // no time on the environment's clock; the budget bounds the looks as it bounds the pauses.
    uint32_t SpinLooks = 0;
};

// Calls Attempt until it answers True, paced as given; answers whether it did.
bool RetryCall(const TSKNRetryPacing& Pacing, const std::function<bool()>& Attempt);
// The plain loop: up to TryCount calls, DelayMS after every failed one (the last one too).
bool RetryCall(int32_t TryCount, uint32_t DelayMS, const std::function<bool()>& Attempt);

// One attempt and, when it fails and Reopen answers True (the handle still answers, or was opened
// again), one more: the rule every file step of the engine follows, so a fault that passes costs
// no work. When Reopen answers False, errno is the failed attempt's again.
template <typename TAttempt, typename TReopen>
bool RetryOnceAfterReopen(TAttempt&& Attempt, TReopen&& Reopen) {
    if (Attempt()) return true;
    const int Error = errno;
    if (!Reopen()) {
        errno = Error;
        return false;
    }
    return Attempt();
}
