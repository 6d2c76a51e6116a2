// The engine's wait loop.

#include "engine/storage/core/retry.h"

#include <algorithm>
#include <thread>

#include "platform/os/os_env.h"

namespace {

using TLock = std::unique_lock<std::recursive_mutex>;

// Kind decides the unit of Length: milliseconds or microseconds. Yield ignores Length and passes
// no time on the environment's clock.
enum class TPauseKind { Milliseconds, Microseconds, Yield };

// Sleeps (Milliseconds, or Microseconds) or yields the processor once, with the caller's locks
// left, those it holds.
void Pause(const TSKNRetryPacing& Pacing, uint32_t Length,
           TPauseKind Kind = TPauseKind::Milliseconds) {
    TLock* Inner = Pacing.LeftWhilePausing;
    TLock* Outer = Pacing.OuterLeftWhilePausing;
    // A lock is left only when this thread holds it, so after the pause the caller holds exactly
    // what it held before.
    const bool LeaveInner = Inner != nullptr && Inner->owns_lock();
    const bool LeaveOuter = Outer != nullptr && Outer->owns_lock();
    // The inner lock is left first and taken again last, so on return the two are taken outer then
    // inner, in the caller's own order.
    if (LeaveInner) Inner->unlock();
    if (LeaveOuter) Outer->unlock();
    switch (Kind) {
        case TPauseKind::Milliseconds:
            OSEnvironment().Sleep(Length);
            break;
        case TPauseKind::Microseconds:
            OSEnvironment().ShortSleep(Length);
            break;
        case TPauseKind::Yield:
            std::this_thread::yield();
            break;
    }
    if (LeaveOuter) Outer->lock();
    if (LeaveInner) Inner->lock();
}

// What the pauses of the plain loop add up to: TryCount times DelayMS, or with RandomPause
// TryCount pauses of h + Random(h) ms each.
int64_t PlainLoopTime(const TSKNRetryPacing& Pacing) {
    // The product is widened to 64 bits before multiplying: TryCount 3 and DelayMS 100 give 300.
    if (!Pacing.RandomPause) return int64_t{Pacing.TryCount} * Pacing.DelayMS;
    // Each of the TryCount draws adds Half plus Random(Half). With DelayMS 100, Half is 50, and
    // each pause is 50 plus a random part.
    const uint32_t Half = Pacing.DelayMS / 2;
    int64_t Time = 0;
    for (int32_t Try = 0; Try < Pacing.TryCount; ++Try) Time += Half + OSEnvironment().Random(Half);
    return Time;
}

bool PollingCall(const TSKNRetryPacing& Pacing, const std::function<bool()>& Attempt) {
    if (Pacing.TryCount < 1) return false;
    // A given BudgetStart puts time spent before this loop against the same budget.
    const uint64_t Start = Pacing.BudgetStart.value_or(OSEnvironment().TickCount());
    int64_t Budget = 0;
    const uint32_t Step = std::min(Pacing.PollMS, Pacing.DelayMS);
    auto Elapsed = [&] { return static_cast<int64_t>(OSEnvironment().TickCount() - Start); };
    const bool ShortPolls =
        Pacing.ShortPollMS > 0 && Pacing.ShortPollUS > 0 && OSEnvironment().SleepsShort();
    // The short-poll window counts from this loop's own start, not from BudgetStart, so an earlier
    // wait does not use it up.
    const uint64_t LoopStart = ShortPolls ? OSEnvironment().TickCount() : 0;
    for (int64_t Tries = 1;; ++Tries) {
        if (Attempt()) return true;
        // The budget is worked out only after the first failure, so a first-try success draws no
        // random numbers. With RandomPause it is drawn once and kept.
        if (Tries == 1) Budget = PlainLoopTime(Pacing);
        if (ShortPolls && Tries <= Pacing.SpinLooks && Elapsed() < Budget) {
            Pause(Pacing, 0, TPauseKind::Yield);
            continue;
        }
        if (ShortPolls && OSEnvironment().TickCount() - LoopStart < Pacing.ShortPollMS &&
            Elapsed() < Budget) {
            Pause(Pacing, Pacing.ShortPollUS, TPauseKind::Microseconds);
            continue;
        }
        // With short polls the loop ends before pausing once the tries and the budget are both
        // spent. Without them it pauses first and checks at 76.
        if (ShortPolls && Tries >= Pacing.TryCount && Elapsed() >= Budget) return false;
        const int64_t Left = Budget - Elapsed();
        // Each pause is cut to the budget's end: Step 10 with 4 ms left gives 4. Once the budget
        // is spent but tries remain, the loop pauses a full Step.
        Pause(Pacing, Left > 0 ? static_cast<uint32_t>(std::min<int64_t>(Step, Left)) : Step);
        // Both conditions must hold, so spare tries outlast the budget and spare budget outlasts
        // the tries.
        if (Tries >= Pacing.TryCount && Elapsed() >= Budget) return false;
    }
}

}  // namespace

bool RetryCall(const TSKNRetryPacing& Pacing, const std::function<bool()>& Attempt) {
    if (Pacing.PollMS > 0) return PollingCall(Pacing, Attempt);
    // Used only with BudgetStart, as an end on the clock checked after each pause.
    const int64_t Budget = int64_t{Pacing.TryCount} * Pacing.DelayMS;
    for (int32_t Try = 0; Try < Pacing.TryCount; ++Try) {
        if (Attempt()) return true;
        // Without PauseAfterLastTry, the last failed attempt returns at once instead of sleeping
        // first.
        if (!Pacing.PauseAfterLastTry && Try + 1 >= Pacing.TryCount) break;
        uint32_t Milliseconds = Pacing.DelayMS;
        if (Pacing.RandomPause) {
            const uint32_t Half = Pacing.DelayMS / 2;
            Milliseconds = Half + OSEnvironment().Random(Half);
        }
        Pause(Pacing, Milliseconds);
        if (Pacing.BudgetStart &&
            static_cast<int64_t>(OSEnvironment().TickCount() - *Pacing.BudgetStart) >= Budget)
            break;
    }
    return false;
}

bool RetryCall(int32_t TryCount, uint32_t DelayMS, const std::function<bool()>& Attempt) {
    // Every field not named keeps its default, which gives the plain loop.
    return RetryCall(TSKNRetryPacing{.TryCount = TryCount, .DelayMS = DelayMS}, Attempt);
}
