// A child process for multi-process tests. The child runs a body and talks with the test over
// a channel, so the test can hold it at a point (a lock taken) while it probes, then let it end.
// The child never returns into the test program: it leaves with _exit after its body, with a
// failure status when the body raised or failed a test assertion. The test side never leaves a
// child behind: the destructor closes the channel (a child waiting on it reads its end) and
// kills and reaps a child still running, so a failed assertion in the test cannot block it.
// The child must open files afresh: descriptors inherited from the test share its locks.
#pragma once

#include <sys/types.h>

#include <functional>
#include <type_traits>
#include <utility>

class TChildProcess {
public:
    // Exit statuses the helper gives for a body that did not finish normally.
    static constexpr int RaisedStatus = 200;           // the body raised an exception
    static constexpr int FailedAssertionStatus = 201;  // a test assertion failed in the child
    static constexpr int NoExitStatus = 255;           // the child was ended by a signal

    // Starts the child. Body takes this object (the child's end of the channel) or nothing, and
    // answers the child's exit status (0 to 255) or nothing (0). Raises std::runtime_error when
    // no process can be started.
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TChildProcess>) explicit TChildProcess(
        F&& Body)
        : TChildProcess(Adapt(std::forward<F>(Body)), 0) {}
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Runs Body in a child process, waits for its end and answers its exit status.
    template <typename F>
    static int Run(F&& Body) {
        TChildProcess Child(std::forward<F>(Body));
        return Child.Wait();
    }

    bool Started() const { return FPid > 0; }
    // Sends one message to the other side; a side that has gone is not an error.
    void Send(char Message);
    // The next message of the other side; 0 when it has gone.
    char Receive();
    // Closes the channel, waits for the child's end and answers its exit status (NoExitStatus
    // when it did not exit). Later calls answer the same status.
    int Wait();
    // Ends the child at once with SIGKILL, wherever it is, and waits for its end. The channel
    // stays open: the messages the child sent before it died can still be received, then 0.
    // Wait answers NoExitStatus afterwards, or the exit status of a child that had ended by
    // itself before the kill.
    void Kill();

private:
    using TBody = std::function<int(TChildProcess&)>;

    template <typename F>
    static TBody Adapt(F&& Body) {
        using TFunction = std::decay_t<F>;
        if constexpr (std::is_invocable_v<TFunction&, TChildProcess&>) {
            if constexpr (std::is_void_v<std::invoke_result_t<TFunction&, TChildProcess&>>)
                return [Body = TFunction(std::forward<F>(Body))](TChildProcess& Parent) mutable {
                    Body(Parent);
                    return 0;
                };
            else
                return TBody(std::forward<F>(Body));
        } else if constexpr (std::is_void_v<std::invoke_result_t<TFunction&>>) {
            return [Body = TFunction(std::forward<F>(Body))](TChildProcess&) mutable {
                Body();
                return 0;
            };
        } else {
            return [Body = TFunction(std::forward<F>(Body))](TChildProcess&) mutable {
                return static_cast<int>(Body());
            };
        }
    }

    TChildProcess(const TBody& Body, int);
    [[noreturn]] void RunAsChild(const TBody& Body);

    pid_t FPid = -1;
    int FChannel = -1;
    bool FWaited = false;
    int FStatus = 0;
};
