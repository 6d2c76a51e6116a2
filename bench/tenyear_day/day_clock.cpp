// The clock of the timed day.

#include "day_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "journey.h"
#include "platform/ui/status_bar.h"

namespace quorvane::bench {

// Notes whether the program handled anything but timers' ticks and the status bars' repaints
// (their clock redraws them every second, whatever the user does).
class TDayClock::TWorkWatch : public QObject {
public:
    // Set by the filter and cleared by SettleFrom before each round of event processing.
    bool Worked = false;

protected:
    // Timer ticks and update requests never count as work, and a paint counts unless it lands in a
    // status bar. Every other event counts. The filter always answers false, so each event still
    // reaches its receiver.
    bool eventFilter(QObject* Receiver, QEvent* Event) override {
        switch (Event->type()) {
            case QEvent::Timer:
            case QEvent::ZeroTimerEvent:
            // A window's request to draw what changed: the paints it makes tell what it drew.
            case QEvent::UpdateRequest:
                break;
            case QEvent::Paint:
                if (!InStatusBar(Receiver)) Worked = true;
                break;
            default:
                Worked = true;
        }
        return false;
    }

private:
    // Walks up the parent chain, so a paint of any widget inside a status bar is also ignored.
    static bool InStatusBar(QObject* Receiver) {
        for (QObject* Object = Receiver; Object; Object = Object->parent())
            if (qobject_cast<TStatusBar*>(Object)) return true;
        return false;
    }
};

TDayClock::TDayClock(e2e::TJourney& Journey) : J(Journey), FWatch(new TWorkWatch) {
    FClock.start();
    // Installed on the application object, so the watch sees the events of every object in the
    // application's thread.
    QCoreApplication::instance()->installEventFilter(FWatch);
}

TDayClock::~TDayClock() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(FWatch);
    delete FWatch;
}

double TDayClock::SettleFrom(qint64 StartNs, const std::function<bool()>& Done) {
    // LastWork starts at the moment settling begins. If nothing happens afterwards, the answer is
    // the time from StartNs to this moment.
    qint64 LastWork = FClock.nsecsElapsed();
    const qint64 Quiet = qint64(QuietMs) * 1000000;
    // The limit counts from the start of settling, not from StartNs: kLongestStepMs of 600000
    // gives ten minutes.
    const qint64 Limit = LastWork + qint64(kLongestStepMs) * 1000000;
    for (;;) {
        FWatch->Worked = false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 Now = FClock.nsecsElapsed();
        // Work restarts the quiet spell, and the loop goes straight back to processing without
        // sleeping.
        if (FWatch->Worked) {
            LastWork = Now;
            continue;
        }
        // Done is asked only once the spell has passed. For example, with QuietMs 60 and work last
        // seen 10 ms after StartNs, the loop leaves at about 70 ms and answers 10 ms.
        if (Now - LastWork >= Quiet && (!Done || Done())) break;
        if (Now > Limit)
            J.Fail(QStringLiteral("The program did not settle within %1 s")
                       .arg(kLongestStepMs / 1000));
        // Sleeps 200 microseconds between idle rounds rather than spinning.
        QThread::usleep(200);
    }
    if (J.Failed()) J.Fail(J.Failure());
    // Nanoseconds to milliseconds; the quiet spell is left out because LastWork marks the last
    // event handled.
    return double(LastWork - StartNs) / 1e6;
}

void TDayClock::Settle() {
    // FTimedStep is set only while a step's input runs, so a Settle called from inside an input
    // fails the journey.
    if (!FTimedStep.isEmpty())
        J.Fail(QStringLiteral("The input of the step \"%1\" waits for the program to settle: "
                              "the wait would count in its time")
                   .arg(FTimedStep));
    // The time answered is dropped: waits between steps are never recorded.
    SettleFrom(FClock.nsecsElapsed());
}

double TDayClock::Time(const QString& Step, TTarget Target, const std::function<void()>& Input,
                       const std::function<bool()>& Done) {
    // Settling before taking Start keeps the previous step's leftover events out of this step's
    // time.
    Settle();
    const qint64 Start = FClock.nsecsElapsed();
    FTimedStep = Step;
    Input();
    FTimedStep.clear();
    // The time runs from before Input, so the input's own work counts as well.
    const double Ms = SettleFrom(Start, Done);
    Record(Step, Target, Ms);
    return Ms;
}

void TDayClock::Record(const QString& Step, TTarget Target, double Ms) {
    const long long ResidentKB = ProcessMemory().ResidentKB;
    FSteps.push_back({Step, Target, Ms, QString(), ResidentKB});
    // Beside the resident memory, what the program's allocations hold of it: the rest is memory
    // freed but kept by the allocator.
    long long AllocatedMB = -1;
#ifdef __GLIBC__
    const struct mallinfo2 Heap = mallinfo2();
    // uordblks is the bytes in use from the heap and hblkhd the bytes in mapped blocks; the shift
    // by 20 turns bytes into MB. Without glibc, -1 is printed.
    AllocatedMB = static_cast<long long>((Heap.uordblks + Heap.hblkhd) >> 20);
#endif
    std::printf("  %-58s %9.1f ms %6lld MB resident, %6lld MB allocated\n",
                Step.toUtf8().constData(), Ms, ResidentKB / 1024, AllocatedMB);
    std::fflush(stdout);
}

void TDayClock::NoteError(const QString& Error) {
    // An error noted before any step is recorded is dropped.
    if (FSteps.empty()) return;
    FSteps.back().Error = Error;
    // simplified folds newlines and runs of spaces, so the note stays on one line.
    std::printf("  (the step showed an error: %s)\n", Error.simplified().toUtf8().constData());
    std::fflush(stdout);
}

TMemory ProcessMemory() {
    TMemory Memory;
    QFile Status(QStringLiteral("/proc/self/status"));
    if (!Status.open(QIODevice::ReadOnly | QIODevice::Text)) return Memory;
    for (const QByteArray& Line : Status.readAll().split('\n')) {
        const auto Kilobytes = [&Line] {
            // Takes the first word after the colon, e.g. "VmRSS:   123456 kB" gives 123456.
            return Line.mid(Line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        };
        if (Line.startsWith("VmRSS:")) Memory.ResidentKB = Kilobytes();
        if (Line.startsWith("VmHWM:")) Memory.PeakKB = Kilobytes();
    }
    return Memory;
}

QString StepTable(const std::vector<TStepTime>& Steps) {
    QStringList Lines;
    Lines << QStringLiteral("%1 %2 %3  %4")
                 .arg(QStringLiteral("step"), -58)
                 .arg(QStringLiteral("time (ms)"), 10)
                 .arg(QStringLiteral("target"), 18)
                 .arg(QStringLiteral("over/under   resident MB"));
    int Over = 0;
    int Errors = 0;
    for (const TStepTime& Step : Steps) {
        // Over only when strictly above the target; a time equal to it counts as under.
        const bool IsOver = Step.Ms > Step.Target.Ms;
        Over += IsOver ? 1 : 0;
        Errors += Step.Error.isEmpty() ? 0 : 1;
        const QString Target = QStringLiteral("%1 ms %2")
                                   .arg(Step.Target.Ms, 0, 'f', 0)
                                   .arg(QString::fromLatin1(Step.Target.Kind));
        Lines << QStringLiteral("%1 %2 %3  %4 %5x %6")
                         .arg(Step.Step, -58)
                         .arg(Step.Ms, 10, 'f', 1)
                         .arg(Target, 18)
                         .arg(IsOver ? QStringLiteral("OVER ") : QStringLiteral("under"))
                         .arg(Step.Ms / Step.Target.Ms, 5, 'f', 2)
                         .arg(Step.ResidentKB / 1024, 6) +
                     (Step.Error.isEmpty() ? QString() : QStringLiteral("  (an error showed)"));
    }
    Lines << QStringLiteral("%1 of %2 steps over their target").arg(Over).arg(Steps.size());
    if (Errors > 0)
        Lines << QStringLiteral("%1 steps showed an error (the program's error box)").arg(Errors);
    return Lines.join(QLatin1Char('\n'));
}

}  // namespace quorvane::bench
