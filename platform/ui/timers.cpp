// Timers on the OS environment's clock, fired by Qt or by a test.

#include "platform/ui/timers.h"

#include <QTimer>
#include <algorithm>
#include <cassert>
#include <vector>

namespace {

// Every live timer, in creation order (the order of firing at the same moment).
std::vector<TTimer*>& LiveTimers() {
    static std::vector<TTimer*> Timers;
    return Timers;
}

// The scope driving the timers, if a test installed one.
TTimerTestScope* DrivingScope = nullptr;

}  // namespace

TTimer::TTimer(QObject* Parent) : QObject(Parent), FQtTimer(new QTimer(this)) {
    connect(FQtTimer, &QTimer::timeout, this, [this] { Fire(); });
    LiveTimers().push_back(this);
}

TTimer::~TTimer() {
    auto& Timers = LiveTimers();
    Timers.erase(std::remove(Timers.begin(), Timers.end(), this), Timers.end());
}

void TTimer::SetInterval(int Milliseconds) {
    FInterval = std::max(Milliseconds, 0);
    if (FEnabled) Schedule();
}

void TTimer::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    if (FEnabled)
        Schedule();
    else
        FQtTimer->stop();
}

void TTimer::Start() {
    FEnabled = true;
    Schedule();
}

void TTimer::Schedule() {
    FDueTick = OSEnvironment().TickCount() + static_cast<uint64_t>(FInterval);
    FollowClockMode();
}

void TTimer::FollowClockMode() {
    if (FEnabled && FInterval > 0 && DrivingScope == nullptr)
        FQtTimer->start(FInterval);
    else
        FQtTimer->stop();
}

void TTimer::Fire() {
    if (!FEnabled || FInterval <= 0) return;
    FDueTick += static_cast<uint64_t>(FInterval);
    // Qt's wake-ups come late now and then; the next count starts from now, as QTimer's does.
    FDueTick = std::max(FDueTick, OSEnvironment().TickCount());
    // OnTimer may delete this timer, and with it the handler being run: the handler runs from a
    // copy, and nothing of the timer is touched afterwards.
    if (!OnTimer) return;
    const std::function<void()> Handler = OnTimer;
    Handler();
}

// ---- Test scope ------------------------------------------------------------------------------

TTimerTestScope::TTimerTestScope() : FPreviousEnvironment(&OSEnvironment()) {
    assert(DrivingScope == nullptr && "timer test scopes do not nest");
    SetOSEnvironment(&FClock);
    DrivingScope = this;
    for (TTimer* Timer : LiveTimers())
        if (Timer->FEnabled) Timer->Schedule();
}

TTimerTestScope::~TTimerTestScope() {
    DrivingScope = nullptr;
    SetOSEnvironment(FPreviousEnvironment);
    for (TTimer* Timer : LiveTimers())
        if (Timer->FEnabled) Timer->Schedule();
}

void TTimerTestScope::Advance(uint64_t Milliseconds) {
    const uint64_t Target = FClock.FNow + Milliseconds;
    for (;;) {
        // The list is searched afresh for every firing: a timer's handler may start, stop,
        // create or delete timers.
        TTimer* Next = nullptr;
        for (TTimer* Timer : LiveTimers())
            if (Timer->FEnabled && Timer->FInterval > 0 && Timer->FDueTick <= Target &&
                (Next == nullptr || Timer->FDueTick < Next->FDueTick))
                Next = Timer;
        if (Next == nullptr) break;
        FClock.FNow = std::max(FClock.FNow, Next->FDueTick);
        Next->Fire();
    }
    FClock.FNow = Target;
}
