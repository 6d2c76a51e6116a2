// The child-process helper of the multi-process tests.

#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// The test's ends of the channels of the children still alive. A new child closes them, so a
// child waiting on its own channel reads the end as soon as the test closes it, not only once
// every later child has ended too.
std::set<int>& TestEnds() {
    static std::set<int> Ends;
    return Ends;
}

// Where the assertions of the running test are recorded (outside a test: the ad hoc result).
const ::testing::TestResult& CurrentTestResult() {
    const ::testing::UnitTest& Unit = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo* Info = Unit.current_test_info();
    return Info != nullptr ? *Info->result() : Unit.ad_hoc_test_result();
}

bool FailedSince(const ::testing::TestResult& Result, int FirstPart) {
    for (int i = FirstPart; i < Result.total_part_count(); ++i)
        if (Result.GetTestPartResult(i).failed()) return true;
    return false;
}

void WaitFor(pid_t Pid, int* Status) {
    while (waitpid(Pid, Status, 0) < 0) {
        if (errno != EINTR) {
            if (Status != nullptr) *Status = -1;
            return;
        }
    }
}

}  // namespace

TChildProcess::TChildProcess(const TBody& Body, int) {
    int Ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends) != 0)
        throw std::runtime_error(std::string("cannot open a channel to a child process: ") +
                                 std::strerror(errno));
    // Whatever the test has buffered is written once, not once more by the child.
    std::fflush(nullptr);
    const pid_t Pid = fork();
    if (Pid < 0) {
        const int Error = errno;
        close(Ends[0]);
        close(Ends[1]);
        throw std::runtime_error(std::string("cannot start a child process: ") +
                                 std::strerror(Error));
    }
    if (Pid == 0) {
        for (int End : TestEnds()) close(End);
        TestEnds().clear();
        close(Ends[0]);
        FChannel = Ends[1];
        RunAsChild(Body);
    }
    close(Ends[1]);
    FPid = Pid;
    FChannel = Ends[0];
    TestEnds().insert(FChannel);
}

void TChildProcess::RunAsChild(const TBody& Body) {
    const ::testing::TestResult& Result = CurrentTestResult();
    const int PartsBefore = Result.total_part_count();
    int Status = 0;
    try {
        Status = Body(*this);
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "child process raised: %s\n", Error.what());
        Status = RaisedStatus;
    } catch (...) {
        std::fprintf(stderr, "child process raised\n");
        Status = RaisedStatus;
    }
    if (Status == 0 && FailedSince(Result, PartsBefore)) Status = FailedAssertionStatus;
    std::fflush(nullptr);
    // Never back into the test program: the rest of the suite and every destructor belong to
    // the test's process.
    _exit(Status);
}

TChildProcess::~TChildProcess() {
    if (FChannel >= 0) {
        TestEnds().erase(FChannel);
        close(FChannel);
    }
    if (FPid > 0 && !FWaited) {
        kill(FPid, SIGKILL);
        WaitFor(FPid, nullptr);
    }
}

void TChildProcess::Send(char Message) {
    if (FChannel < 0) return;
    while (send(FChannel, &Message, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

char TChildProcess::Receive() {
    if (FChannel < 0) return 0;
    char Message = 0;
    ssize_t Count = 0;
    while ((Count = recv(FChannel, &Message, 1, 0)) < 0 && errno == EINTR) {
    }
    return Count == 1 ? Message : 0;
}

int TChildProcess::Wait() {
    if (FWaited) return FStatus;
    if (FPid <= 0) return NoExitStatus;
    // A child still waiting for a message reads the end instead of waiting forever.
    if (FChannel >= 0) {
        TestEnds().erase(FChannel);
        close(FChannel);
        FChannel = -1;
    }
    int Raw = 0;
    WaitFor(FPid, &Raw);
    FWaited = true;
    FStatus = Raw != -1 && WIFEXITED(Raw) ? WEXITSTATUS(Raw) : NoExitStatus;
    return FStatus;
}

void TChildProcess::Kill() {
    if (FWaited || FPid <= 0) return;
    kill(FPid, SIGKILL);
    int Raw = 0;
    WaitFor(FPid, &Raw);
    FWaited = true;
    // A child that had ended by itself keeps the status it ended with.
    FStatus = Raw != -1 && WIFEXITED(Raw) ? WEXITSTATUS(Raw) : NoExitStatus;
}
