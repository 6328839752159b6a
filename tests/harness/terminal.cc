/*
 * Runs a program on a pseudo terminal and keeps a libvterm model of its screen, so tests can type
 * keys and read back text, colours and attributes. start forks the child with a fixed environment,
 * send writes key bytes to it, and pump moves its output into the model. settle, waitUntil,
 * waitFor and wait repeat pump against a deadline. The callbacks store cursor state and bell count
 * in the Terminal and send terminal replies back as the child's input. When a read fails, master_
 * becomes -1 and every later pump returns false.
 */
#include "tests/harness/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vterm.h>

#include "tests/support/testutil.h"

namespace kivtest {

namespace {
using Clock = std::chrono::steady_clock;

// Never negative, so callers can test it against 0 and pass it as a poll timeout.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Encodes one code point as UTF-8; for example, 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Colours that are not indexed, such as RGB colours, report -1.
int colorIndex(const VTermColor& c) {
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return -1;
}
}  // namespace

// libvterm calls these with the Terminal as the user pointer; each handler returns 1 to mark the
// event as handled.
struct TerminalCallbacks {
    static int movecursor(VTermPos pos, VTermPos, int visible, void* user) {
        auto* t = static_cast<Terminal*>(user);
        t->curRow_ = pos.row;
        t->curCol_ = pos.col;
        t->curVisible_ = visible;
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Terminal*>(user)->curVisible_ = val->boolean;
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<Terminal*>(user)->bells_;
        return 1;
    }
    static void output(const char* s, size_t len, void* user) {
        auto* t = static_cast<Terminal*>(user);
        // Answers to the program's queries go back as its input.
        if (t->master_ >= 0 && write(t->master_, s, len) < 0) {
        }
    }
};

namespace {
// The entries follow the member order of VTermScreenCallbacks, so the handlers must stay in these
// positions.
const VTermScreenCallbacks screenCallbacks = {
    nullptr,                           // damage
    nullptr,                           // moverect
    TerminalCallbacks::movecursor,
    TerminalCallbacks::settermprop,
    TerminalCallbacks::bell,
    nullptr,                           // resize
    nullptr,                           // sb_pushline
    nullptr,                           // sb_popline
};
}  // namespace

Terminal::Terminal(int rows, int cols, bool utf8) : rows_(rows), cols_(cols), utf8_(utf8) {
    vt_ = vterm_new(rows, cols);
    // A Latin-1 terminal is emulated by turning its bytes into UTF-8 (pump).
    vterm_set_utf8(vt_, 1);
    vs_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(vs_, &screenCallbacks, this);
    vterm_output_set_callback(vt_, TerminalCallbacks::output, this);
    vterm_screen_enable_altscreen(vs_, 1);
    vterm_screen_reset(vs_, 1);
}

Terminal::~Terminal() {
    if (running()) {
        // A child still running is killed and reaped so that no process outlives the test.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
}

bool Terminal::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& cwd) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    std::string supp = srcPath("tests/harness/lsan.supp");
    // forkpty gives the child the pseudo terminal, sized to the model, as its controlling
    // terminal.
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // Keep only what the sanitizers need from the test's environment.
        std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        std::string ubsan = getenv("UBSAN_OPTIONS") ? getenv("UBSAN_OPTIONS") : "";
        clearenv();
        if (!asan.empty()) setenv("ASAN_OPTIONS", asan.c_str(), 1);
        if (!ubsan.empty()) setenv("UBSAN_OPTIONS", ubsan.c_str(), 1);
        // The curses library keeps its allocations until exit on purpose.
        setenv("LSAN_OPTIONS", ("suppressions=" + supp).c_str(), 1);
        setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", utf8_ ? "C.UTF-8" : "C", 1);
        setenv("TZ", "UTC", 1);
        setenv("HOME", "/tmp", 1);
        // Caller variables are set last, so they can override any default above.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        // Codes 126 and 127 let the test tell a bad directory from a program that could not be
        // started.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv takes argv[0] as a path, with no PATH search.
        execv(args[0], args.data());
        _exit(127);
    }
    return true;
}

void Terminal::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried; any other error drops the rest of the
            // bytes.
            if (errno == EINTR) continue;
            return;
        }
        done += size_t(n);
    }
}

bool Terminal::pump(int ms) {
    if (master_ < 0) return false;
    pollfd pfd{master_, POLLIN, 0};
    int r = poll(&pfd, 1, ms);
    // Returns false on timeout or error, so callers treat false as "no output within ms".
    if (r <= 0) return false;
    char buf[65536];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
        // The program closed the terminal (EIO): it is gone.
        close(master_);
        master_ = -1;
        return false;
    }
    if (utf8_) {
        vterm_input_write(vt_, buf, size_t(n));
    } else {
        std::string text;
        // Each Latin-1 byte is taken as the code point of the same value.
        for (ssize_t i = 0; i < n; ++i) appendUtf8(text, static_cast<unsigned char>(buf[i]));
        vterm_input_write(vt_, text.data(), text.size());
    }
    vterm_screen_flush_damage(vs_);
    return true;
}

bool Terminal::settle(int quietMs, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (msLeft(deadline) > 0) {
        // Returns true after quietMs without output, or once the terminal is closed. Returns false
        // if output keeps arriving until the timeout.
        if (!pump(std::min(quietMs, msLeft(deadline)))) return true;
    }
    return false;
}

bool Terminal::waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (pred()) return true;
        int left = msLeft(deadline);
        if (left == 0) return false;
        // After the terminal closes, the predicate is checked once more on the final screen.
        if (!pump(left) && master_ < 0) return pred();
    }
}

bool Terminal::waitFor(const std::string& text, int timeoutMs) {
    return waitUntil([&] { return contains(text); }, timeoutMs);
}

std::string Terminal::text(int r, int c, int n) const {
    std::string out;
    for (int col = c; col < c + n && col < cols_; ++col) {
        VTermScreenCell cell;
        // Unreadable positions are skipped and add no character.
        if (!vterm_screen_get_cell(vs_, VTermPos{r, col}, &cell)) continue;
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) appendUtf8(out, cell.chars[i]);
        // A wide character covers the next cell too, so that cell is skipped.
        if (cell.width > 1) col += cell.width - 1;
    }
    return out;
}

std::string Terminal::row(int r) const {
    std::string s = text(r, 0, cols_);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string Terminal::screen() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) out += row(r) + "\n";
    return out;
}

bool Terminal::contains(const std::string& t) const {
    for (int r = 0; r < rows_; ++r)
        if (row(r).find(t) != std::string::npos) return true;
    return false;
}

Cell Terminal::cell(int r, int c) const {
    Cell out;
    VTermScreenCell cell;
    // A position outside the screen gives a default Cell.
    if (!vterm_screen_get_cell(vs_, VTermPos{r, c}, &cell)) return out;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) appendUtf8(out.text, cell.chars[i]);
    out.fg = colorIndex(cell.fg);
    out.bg = colorIndex(cell.bg);
    out.bold = cell.attrs.bold;
    out.underline = cell.attrs.underline;
    out.blink = cell.attrs.blink;
    out.reverse = cell.attrs.reverse;
    return out;
}

void Terminal::reap() {
    if (pid_ <= 0 || exited_) return;
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        // Death by a signal is reported as 128 plus the signal number, so SIGKILL gives 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
}

int Terminal::wait(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        reap();
        if (exited_) {
            // Output still buffered after the exit is drained so the final screen is complete.
            while (pump(0)) {
            }
            return status_;
        }
        if (msLeft(deadline) == 0) return -1;
        // Output keeps the wait short; once the terminal is closed poll the child.
        if (!pump(std::min(20, msLeft(deadline))) && master_ < 0) {
            pollfd none{-1, 0, 0};
            // Once the terminal is closed, poll with no descriptors works only as a sleep of up to
            // 10 ms between checks of the child.
            poll(&none, 0, std::min(10, msLeft(deadline)));
        }
    }
}

}  // namespace kivtest
