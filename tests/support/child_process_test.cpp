/*
 * Checks TChildProcess from the test's side: the status a body answers, the statuses the helper
 * gives for a raised exception, a failed assertion or a signal, messages both ways, and that Wait,
 * Kill or the destructor lets a blocked child end. Several tests finish with NoChildLeft, which
 * holds only when every child started was also reaped.
 */
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/os/os_file.h"
#include "temp_dir.h"

namespace {

// Whether this process has no child left, running or unreaped.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

}  // namespace

// Each form of body that Adapt accepts: no argument with a status, no argument without one, and
// one taking the channel.
TEST(ChildProcess, AnswersTheBodysStatus) {
    EXPECT_EQ(TChildProcess::Run([] { return 0; }), 0);
    EXPECT_EQ(TChildProcess::Run([] { return 37; }), 37);
    EXPECT_EQ(TChildProcess::Run([] {}), 0) << "a body without a status ends with 0";
    EXPECT_EQ(TChildProcess::Run([](TChildProcess&) { return 5; }), 5);
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcess, ABodyThatRaisesEndsTheChildWithAFailure) {
    // Raised into the test program, the exception would be reported as a failed test and the
    // child would go on running the rest of the suite, ending with the suite's status.
    EXPECT_EQ(TChildProcess::Run([]() -> int { throw std::runtime_error("expected in a child"); }),
              TChildProcess::RaisedStatus);
    // An int is not a std::exception, so it reaches the catch (...) of RunAsChild and still ends
    // with RaisedStatus.
    EXPECT_EQ(TChildProcess::Run([] { throw 42; }), TChildProcess::RaisedStatus);
}

TEST(ChildProcess, AFailedAssertionInTheChildEndsItWithAFailure) {
    EXPECT_EQ(TChildProcess::Run([] { ADD_FAILURE() << "expected in a child"; }),
              TChildProcess::FailedAssertionStatus);
    EXPECT_EQ(TChildProcess::Run([] {
                  // On failure ASSERT_EQ returns from the body, so the _exit is skipped and
                  // RunAsChild finds the failure recorded since the body began.
                  ASSERT_EQ(1, 2) << "expected in a child";
                  _exit(0);  // not reached
              }),
              TChildProcess::FailedAssertionStatus);
    // A failed assertion replaces only a status of 0; the body's own 9 is kept.
    EXPECT_EQ(TChildProcess::Run([] {
                  EXPECT_TRUE(false) << "expected in a child";
                  return 9;
              }),
              9)
        << "a status of the body's own is kept";
    // The child records its failures in its own copy of the process and leaves with _exit, so none
    // reach this test.
    EXPECT_FALSE(HasFailure()) << "the child's failures are its own";
}

TEST(ChildProcess, TalksBothWays) {
    TChildProcess Child([](TChildProcess& Parent) {
        for (char Message = Parent.Receive(); Message != 'q'; Message = Parent.Receive())
            Parent.Send(static_cast<char>(Message + 1));
        return 3;
    });
    // Started fails only if fork answered an error, which the constructor raises instead.
    ASSERT_TRUE(Child.Started());
    Child.Send('a');
    EXPECT_EQ(Child.Receive(), 'b');
    Child.Send('x');
    EXPECT_EQ(Child.Receive(), 'y');
    Child.Send('q');
    EXPECT_EQ(Child.Wait(), 3);
    EXPECT_EQ(Child.Wait(), 3) << "the status stays";
    // Wait closed the channel and set it to -1, so Receive answers 0 without reading.
    EXPECT_EQ(Child.Receive(), 0) << "the channel is closed";
    // With the channel at -1, Send returns before calling send.
    Child.Send('z');  // to a child that has gone: no error, no signal
}

TEST(ChildProcess, WaitLetsAChildWaitingForAMessageEnd) {
    // Receive answers 0 only once Wait closes the test's end; any byte would give 1.
    TChildProcess Child([](TChildProcess& Parent) { return Parent.Receive() == 0 ? 0 : 1; });
    EXPECT_EQ(Child.Wait(), 0);
}

TEST(ChildProcess, AChildSeesItsChannelCloseWhileAnotherChildLives) {
    TChildProcess First([](TChildProcess& Parent) { return Parent.Receive() == 0 ? 0 : 1; });
    // Forked after First, this child closes First's test end among the inherited TestEnds, so it
    // cannot hold that end open.
    TChildProcess Second([](TChildProcess& Parent) {
        Parent.Receive();
        return 0;
    });
    // Were the test's end of the first channel open in the second child, this would not end.
    EXPECT_EQ(First.Wait(), 0);
    // Any byte releases the Receive of the second child.
    Second.Send('q');
    EXPECT_EQ(Second.Wait(), 0);
}

TEST(ChildProcess, TheTestNeverLeavesAChildBehind) {
    {
        TChildProcess Blocked([] {
            // No message ends this body; only the destructor's SIGKILL does.
            for (;;) pause();
        });
        ASSERT_TRUE(Blocked.Started());
    }
    EXPECT_TRUE(NoChildLeft()) << "killed and reaped";
    {
        // The destructor closes the channel, then kills and reaps the child whether or not it has
        // already left its Receive.
        TChildProcess Waiting([](TChildProcess& Parent) { Parent.Receive(); });
        // The test gives up here, as a failed assertion would.
    }
    EXPECT_TRUE(NoChildLeft());
}

TEST(ChildProcess, AChildKilledBySignalHasNoExitStatus) {
    // The child kills itself, so WIFEXITED is false and Wait maps the status to NoExitStatus.
    EXPECT_EQ(TChildProcess::Run([] { kill(getpid(), SIGKILL); }), TChildProcess::NoExitStatus);
}

TEST(ChildProcess, AKilledChildsMessagesCanStillBeRead) {
    TTempDir Dir;
    const std::string Sent = Dir.File("sent");
    TChildProcess Child([&](TChildProcess& Parent) {
        Parent.Send('a');
        Parent.Send('b');
        WriteWholeFile(Sent, "");
        for (;;) pause();
    });
    while (!OSFileExists(Sent)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Child.Kill();
    EXPECT_TRUE(NoChildLeft()) << "killed and reaped";
    // Kill leaves the channel open: queued bytes are read first, then recv answers 0 at the end
    // and Receive gives 0.
    EXPECT_EQ(Child.Receive(), 'a');
    EXPECT_EQ(Child.Receive(), 'b');
    EXPECT_EQ(Child.Receive(), 0) << "then the end of the channel";
    EXPECT_EQ(Child.Wait(), TChildProcess::NoExitStatus);
    // FWaited is set, so Kill returns at once.
    Child.Kill();  // once more: nothing
}

TEST(ChildProcess, AKillAfterTheChildEndedByItselfKeepsItsExitStatus) {
    TChildProcess Child([](TChildProcess& Parent) {
        Parent.Send('e');
        return 7;
    });
    EXPECT_EQ(Child.Receive(), 'e');
    // The 0 shows the child has closed its end by exiting; it is not yet reaped, so the kill finds
    // it ended and waitpid still yields exit status 7.
    EXPECT_EQ(Child.Receive(), 0) << "the child has ended";
    Child.Kill();
    EXPECT_EQ(Child.Wait(), 7);
}
