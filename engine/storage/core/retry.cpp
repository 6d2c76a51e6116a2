// The engine's wait loop.

#include "engine/storage/core/retry.h"

#include "platform/os/os_env.h"

namespace {

// Sleeps with the caller's lock left, when it holds one.
void Pause(std::unique_lock<std::recursive_mutex>* Lock, uint32_t Milliseconds) {
    const bool Leave = Lock != nullptr && Lock->owns_lock();
    if (Leave) Lock->unlock();
    OSEnvironment().Sleep(Milliseconds);
    if (Leave) Lock->lock();
}

}  // namespace

bool RetryCall(const TSKNRetryPacing& Pacing, const std::function<bool()>& Attempt) {
    const int64_t Budget = int64_t{Pacing.TryCount} * Pacing.DelayMS;
    for (int32_t Try = 0; Try < Pacing.TryCount; ++Try) {
        if (Attempt()) return true;
        if (!Pacing.PauseAfterLastTry && Try + 1 >= Pacing.TryCount) break;
        uint32_t Milliseconds = Pacing.DelayMS;
        if (Pacing.RandomPause) {
            const uint32_t Half = Pacing.DelayMS / 2;
            Milliseconds = Half + OSEnvironment().Random(Half);
        }
        Pause(Pacing.LeftWhilePausing, Milliseconds);
        if (Pacing.BudgetStart &&
            static_cast<int64_t>(OSEnvironment().TickCount() - *Pacing.BudgetStart) >= Budget)
            break;
    }
    return false;
}

bool RetryCall(int32_t TryCount, uint32_t DelayMS, const std::function<bool()>& Attempt) {
    return RetryCall(TSKNRetryPacing{.TryCount = TryCount, .DelayMS = DelayMS}, Attempt);
}
