// A child process for multi-process tests: it runs a body and talks with the test over two
// pipes, so the test can hold it at a point (a lock taken) while it probes, then let it end.
// The child must open files afresh: descriptors inherited from the test share its locks.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

class TChildProcess {
public:
    // Body answers the child's exit status (200 when it raised).
    explicit TChildProcess(const std::function<int(TChildProcess&)>& Body) {
        int Up[2] = {-1, -1};
        int Down[2] = {-1, -1};
        if (pipe(Up) != 0 || pipe(Down) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            close(Up[0]);
            close(Down[1]);
            FRead = Down[0];
            FWrite = Up[1];
            int Status = 1;
            try {
                Status = Body(*this);
            } catch (...) {
                Status = 200;
            }
            _exit(Status);
        }
        close(Up[1]);
        close(Down[0]);
        FRead = Up[0];
        FWrite = Down[1];
    }
    ~TChildProcess() {
        if (FPid > 0 && !FWaited) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FRead >= 0) close(FRead);
        if (FWrite >= 0) close(FWrite);
    }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const { return FPid > 0; }
    void Send(char Message) { (void)!write(FWrite, &Message, 1); }
    // The next message of the other side; 0 when it has gone.
    char Receive() {
        char Message = 0;
        return read(FRead, &Message, 1) == 1 ? Message : 0;
    }
    // Waits for the child's end and answers its exit status (255 when it did not exit).
    int Wait() {
        int Status = 0;
        waitpid(FPid, &Status, 0);
        FWaited = true;
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : 255;
    }

private:
    pid_t FPid = -1;
    int FRead = -1;
    int FWrite = -1;
    bool FWaited = false;
};
