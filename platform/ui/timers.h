// Timers of the windows (the status bar's clock, a panel that hides itself after a while). A
// timer counts in milliseconds of the OS environment's tick clock and fires every Interval
// while it is enabled; Qt's event loop wakes it. Under a TTimerTestScope no timer fires by
// itself: the test moves the scope's virtual clock, which carries the calendar clock along,
// and each timer fires at every moment of its own that the move passes, in the order of
// those moments, so a test sees exactly the ticks the time would bring, without waiting.
// Timers live on the user-interface thread, as the windows that own them do.
// Invariants: a stopped timer, or one with an interval of 0, never fires; a new timer is
// stopped until started.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/os/os_env.h"

class QTimer;

class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* Parent = nullptr);
    ~TTimer() override;
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    // Milliseconds between two firings (1000 for a new timer); setting it restarts the count
    // of a running timer.
    int Interval() const { return FInterval; }
    void SetInterval(int Milliseconds);
    bool Enabled() const { return FEnabled; }
    // Enabling a stopped timer starts a new count; enabling a running one changes nothing.
    void SetEnabled(bool Value);
    // Starts a new count, also when the timer runs (a restart).
    void Start();
    void Stop() { SetEnabled(false); }

    // Runs at every firing. It may stop, restart or delete the timer.
    std::function<void()> OnTimer;

private:
    friend class TTimerTestScope;
    // Counts from now on: the next firing is one interval away.
    void Schedule();
    // The moment has come: counts the next interval and runs OnTimer.
    void Fire();
    // Puts the count on Qt's event loop, or takes it off while a test drives the timers.
    void FollowClockMode();

    int FInterval = 1000;
    bool FEnabled = false;
    uint64_t FDueTick = 0;  // the tick of the next firing, while enabled
    QTimer* FQtTimer;       // a child object; idle while a test scope drives the timers
};

// Drives every timer from a test: while the scope lives, its virtual clock is the OS
// environment (ticks, date and time), and timers fire only inside Advance. Timers running
// when the scope begins start a new count on its clock; those running when it ends go back to
// Qt's event loop with a new count. Scopes do not nest.
class TTimerTestScope {
public:
    TTimerTestScope();
    ~TTimerTestScope();
    TTimerTestScope(const TTimerTestScope&) = delete;
    TTimerTestScope& operator=(const TTimerTestScope&) = delete;

    // The clock the timers and the windows read; set its date and time with SetLocalDateTime.
    TOSVirtualClockEnvironment& Clock() { return FClock; }
    // Moves the clock on by Milliseconds; each timer fires at each of its moments on the way,
    // the clock standing at that moment while it runs (the earliest first; at the same moment,
    // the timer created first).
    void Advance(uint64_t Milliseconds);

private:
    TOSVirtualClockEnvironment FClock;
    TOSEnvironment* FPreviousEnvironment;
};
