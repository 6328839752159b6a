// Small helpers shared by the core's own tests: console capture and forked children.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testutil.h"

/// Lines the test binary's configuration hook received.
extern std::vector<std::string> spezExtLines;

namespace coretest {

/// Sends file descriptor 2 to a scratch file while alive; text() returns what was written.
class StderrCapture {
  public:
    StderrCapture() : path_(dir_ / "stderr") {
        std::fflush(stderr);
        saved_ = dup(2);
        std::FILE* f = std::fopen(path_.c_str(), "w");
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        return kivtest::readFile(path_);
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    kivtest::TempDir dir_;
    std::string path_;
    int saved_ = -1;
};

/// Runs `body` in a forked child that ends through exit() with its result, so
/// exit handlers run there and nothing of the child's state reaches the test.
/// Returns the exit status, or -1 for a child killed after `seconds`.
inline int inChild(const std::function<int()>& body, int seconds = 20) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) std::exit(body());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The id of a process that has ended and been reaped.
inline pid_t deadPid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status;
    waitpid(pid, &status, 0);
    return pid;
}

}  // namespace coretest
