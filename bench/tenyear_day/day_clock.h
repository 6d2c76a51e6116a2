// The clock of the timed day: the time from an input to the settled program, step by step, and
// the table of the steps beside their targets.
//
// Settled means: every event the input caused has been handled and the windows it changed are
// drawn. After the input returns, the program's events are processed until, for a quiet spell,
// none but timers' ticks and the clock's own repaint of a status bar comes (a repaint of any
// other widget counts); the time taken is that of the last event handled before the spell, so
// the spell itself is never counted. A step may also name what must hold once settled (a
// window shown); the events are processed on until it does.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <vector>

namespace quorvane::e2e {
class TJourney;
}

namespace quorvane::bench {

// A step's target: its kind and the time it must stay under.
struct TTarget {
    const char* Kind;
    double Ms;
};
inline constexpr TTarget kClick{"click", 50};
inline constexpr TTarget kPage{"page", 300};
inline constexpr TTarget kStartUp{"start-up", 1500};
inline constexpr TTarget kSheet{"sheet", 300};
inline constexpr TTarget kBackup{"backup", 10000};

struct TStepTime {
    QString Step;
    TTarget Target;
    double Ms;
    // What went wrong in the step (an error the program showed), empty when nothing did.
    QString Error;
    // The program's resident memory once the step settled, in kilobytes (0 when unknown).
    long long ResidentKB = 0;
};

class TDayClock {
public:
    // How long the program must stay idle to count as settled, and the longest a step may take.
    static constexpr int kQuietMs = 60;
    static constexpr int kLongestStepMs = 600000;
    // The idle spell of a run that only checks that every step completes (its times are not
    // read): shorter, as each step still waits for its own events and for what it must show.
    static constexpr int kCheckQuietMs = 15;

    explicit TDayClock(e2e::TJourney& Journey);
    ~TDayClock();
    TDayClock(const TDayClock&) = delete;
    TDayClock& operator=(const TDayClock&) = delete;

    // Runs Input, waits until the program has settled and Done holds (when given), and records
    // the time from the start of Input to the last event handled; answers it in milliseconds.
    double Time(const QString& Step, TTarget Target, const std::function<void()>& Input,
                const std::function<bool()>& Done = {});
    // Records a time measured otherwise (the start-up).
    void Record(const QString& Step, TTarget Target, double Ms);
    // Notes an error of the step recorded last.
    void NoteError(const QString& Error);
    // Waits until the program has settled; answers the milliseconds from StartNs (of Clock())
    // to the last event handled.
    double SettleFrom(qint64 StartNs, const std::function<bool()>& Done = {});
    // Processes events until the program is settled, untimed (between steps). A step's input
    // must not wait for this: the quiet spell it waits for would count in the step's time.
    void Settle();

    const QElapsedTimer& Clock() const { return FClock; }
    const std::vector<TStepTime>& Steps() const { return FSteps; }

    // The idle spell that counts as settled (kQuietMs unless a run chooses otherwise).
    int QuietMs = kQuietMs;

private:
    class TWorkWatch;
    e2e::TJourney& J;
    QElapsedTimer FClock;
    std::vector<TStepTime> FSteps;
    TWorkWatch* FWatch;
    // The step whose input is running, empty between steps.
    QString FTimedStep;
};

// The memory of the process: its resident size now and its peak, in kilobytes (0 when unknown).
struct TMemory {
    long long ResidentKB = 0;
    long long PeakKB = 0;
};
TMemory ProcessMemory();

// The table of the steps: step, time, target, how far over or under it the step was, and the
// resident memory once it settled.
QString StepTable(const std::vector<TStepTime>& Steps);

}  // namespace quorvane::bench
