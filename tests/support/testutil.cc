/*
 * Test helpers that touch the real system. TempDir makes a unique scratch directory with mkdtemp
 * and deletes it, with everything in it, when it goes out of scope. The file helpers write, read,
 * test and list paths. run forks the program with three pipes, feeds its standard input and drains
 * both outputs through poll until they close or a deadline passes, then reaps the child and turns
 * its wait status into one number.
 */
#include "tests/support/testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kivtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and non-empty; mkdtemp replaces the trailing XXXXXX.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kivtest.XXXXXX";
    // mkdtemp changes its argument in place, so it gets a writable copy ending in NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    // The stored path ends in '/' so that operator/ can append a bare name.
    path_ = std::string(buf.data()) + "/";
}

TempDir::~TempDir() {
    // Errors go into ec rather than exceptions, so the destructor never throws.
    std::error_code ec;
    // Make everything writable again so that tests of unwritable files clean up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Each entry gets owner rwx added when visited, before the iterator goes into it, so
        // directories and files a test made unreadable or unwritable can still be listed and
        // removed.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& content, unsigned mode) {
    // An existing file is truncated; content is written as is.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f << content;
    f.close();
    // The mode is set after writing, so a read-only or executable mode still lets the content be
    // written first.
    chmod(path.c_str(), mode);
}

// A file that can't be opened inserts nothing, so the result is an empty string; the tests read
// missing message-base files this way.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// Creates missing parents as well; an existing directory is accepted.
void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

// A directory that can't be opened gives an empty list; sorting makes the result comparable with a
// literal vector.
std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& input, const std::string& cwd, int timeoutSeconds) {
    RunResult r;
    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC drops every pipe end in the child at exec except the three copied onto 0, 1 and 2,
    // which dup2 leaves open. Without it the child would keep the write end of its own stdin and
    // never see end of input.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // A failed chdir exits with 127, the same code as a failed exec.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // The given variables are added to, or replace those in, the inherited environment.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does no PATH search, so argv[0] must be a path such as binPath gives.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent closes the child's ends, so reads see end of file once the child and anything it
    // started close the outputs.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Feed the input, then read both outputs until they close or time runs out.
    size_t written = 0;
    int inFd = inPipe[1];
    // With no input, stdin is closed at once so the child sees end of file straight away.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        // Non-blocking writes keep a large input from blocking while the child waits for its
        // output to be read.
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    // A child that exits without reading all its input then makes write fail with EPIPE instead of
    // killing the test process; this setting stays for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    timespec startTs;
    clock_gettime(CLOCK_MONOTONIC, &startTs);
    bool outOpen = true, errOpen = true;
    bool killed = false;
    char buf[65536];
    // The loop ends when both outputs are closed; unwritten input does not keep it going.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsedMs = (now.tv_sec - startTs.tv_sec) * 1000 + (now.tv_nsec - startTs.tv_nsec) / 1000000;
        long leftMs = long(timeoutSeconds) * 1000 - elapsedMs;
        // Past the deadline the child is killed and whatever output it gave so far is kept.
        if (leftMs <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // Each poll waits at most one second, so the deadline is checked again regularly; an
        // interrupted poll just goes round again.
        if (poll(fds, n, int(std::min(leftMs, 1000L))) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += size_t(w);
                // A write error or the last byte written closes stdin.
                if (w < 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            // A read error is treated like end of file for that stream.
            if (got <= 0) {
                if (fds[i].fd == outPipe[0]) outOpen = false;
                else errOpen = false;
            } else if (fds[i].fd == outPipe[0]) {
                r.out.append(buf, size_t(got));
            } else {
                r.err.append(buf, size_t(got));
            }
        }
    }
    // stdin can still be open here after a timeout or a poll failure.
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A killed child reports 137 whatever waitpid returned; a status that is neither an exit nor a
    // signal keeps the default -1.
    if (killed) r.status = 128 + 9;
    else if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
    return r;
}

// Both join a compile-time macro with the given name.
std::string binPath(const std::string& name) { return std::string(KIVRA_BIN) + "/" + name; }
std::string srcPath(const std::string& rel) { return std::string(KIVRA_SRC) + "/" + rel; }

}  // namespace kivtest
