// A real program in a pseudo-terminal, seen through a terminal emulator:
// tests send the bytes a user's keys produce and read back what is on screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace kivtest {

/// Byte sequences of named keys as an xterm sends them (keypad translation off).
namespace key {
inline const std::string Enter = "\r";
inline const std::string Esc = "\x1b";
inline const std::string Tab = "\t";
inline const std::string Backspace = "\x7f";
inline const std::string Up = "\x1b[A";
inline const std::string Down = "\x1b[B";
inline const std::string Right = "\x1b[C";
inline const std::string Left = "\x1b[D";
inline const std::string Home = "\x1b[1~";
inline const std::string Insert = "\x1b[2~";
inline const std::string Delete = "\x1b[3~";
inline const std::string End = "\x1b[4~";
inline const std::string PageUp = "\x1b[5~";
inline const std::string PageDown = "\x1b[6~";
/// Control-`c` (a letter).
inline std::string ctrl(char c) { return std::string(1, char(c & 0x1F)); }
/// ESC followed by `c` (a Meta key).
inline std::string meta(char c) { return std::string("\x1b") + c; }
}  // namespace key

/// What one screen cell shows.
struct Cell {
    std::string text;  ///< the character as UTF-8 ("" for an empty cell)
    int fg = -1;       ///< palette index, -1 for the terminal's default
    int bg = -1;
    bool bold = false, underline = false, blink = false, reverse = false;
};

class Terminal {
public:
    /// A terminal of `rows` x `cols`; `utf8` makes it decode UTF-8 (else Latin-1 bytes).
    Terminal(int rows, int cols, bool utf8 = true);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    /// Starts argv[0] (a path) with TERM=xterm-256color, LANG=C.UTF-8 (or C
    /// for a Latin-1 terminal), TZ=UTC and `env` on top. false when it cannot start.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               const std::string& cwd = "");

    /// Sends bytes as if typed.
    void send(const std::string& bytes);
    /// Sends bytes and waits until the screen has settled again.
    void type(const std::string& bytes) {
        send(bytes);
        settle();
    }

    /// Waits until no output arrived for `quietMs` (bounded by `timeoutMs`).
    bool settle(int quietMs = 120, int timeoutMs = 5000);
    /// Waits until `text` appears on the screen. false on timeout.
    bool waitFor(const std::string& text, int timeoutMs = 5000);
    /// Waits until `pred` holds (checked after each piece of output). false on timeout.
    bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    /// Text of row `r` as UTF-8, trailing blanks removed.
    std::string row(int r) const;
    /// Text of row `r` from column `c`, `n` cells, blanks kept.
    std::string text(int r, int c, int n) const;
    /// All rows joined with '\n'.
    std::string screen() const;
    /// True when `text` is on some row.
    bool contains(const std::string& text) const;
    Cell cell(int r, int c) const;
    /// Cursor row and column.
    int cursorRow() const { return curRow_; }
    int cursorCol() const { return curCol_; }
    bool cursorVisible() const { return curVisible_; }
    /// How often the bell rang so far.
    int bells() const { return bells_; }

    /// Waits for the program to end; its exit status, 128 + signal, or -1 on timeout.
    int wait(int timeoutMs = 5000);
    bool running() const { return pid_ > 0 && !exited_; }

private:
    /// Reads pending output for at most `ms`; false when nothing arrived.
    bool pump(int ms);
    void reap();

    int rows_, cols_;
    VTerm* vt_ = nullptr;
    VTermScreen* vs_ = nullptr;
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
    int curRow_ = 0, curCol_ = 0;
    bool curVisible_ = true;
    int bells_ = 0;
    bool utf8_;

    friend struct TerminalCallbacks;
};

}  // namespace kivtest
