/*
 * Sets up curses and reads keys straight from standard input. readkey takes bytes from readbyte,
 * which sleeps in ppoll with the allmask signals let in, so the clock alarm fires only during that
 * wait. readkey also turns UTF-8 sequences back into Latin-1 bytes, and unreadkey stores one byte
 * for it to return first. The drawing helpers do the reverse, showing Latin-1 bytes as wide
 * characters on UTF-8 terminals.
 */
#include "reader/screen/screen.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <cwchar>

#include "core/config.h"

WINDOW* wTop = nullptr;
WINDOW* wHdr = nullptr;
WINDOW* wTxt = nullptr;
WINDOW* wHlp = nullptr;

// SIGALRM is the only signal in the set.
sigset_t allmask = [] {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGALRM);
    return s;
}();
volatile sig_atomic_t show_time_now = 0;
void (*ShowClock)() = nullptr;
int UTF8Term = 0;
int SimpleLink = 0;

namespace {
// The one byte put back by unreadkey or left over from a broken UTF-8 sequence; -1 when there is
// none.
int pendingKey = -1;

void clockIfDue() {
    if (show_time_now && ShowClock) ShowClock();
}

/// Waits for one byte of standard input with allmask let in, redrawing the
/// clock whenever the alarm came. -1 when the input is gone.
int readbyte() {
    sigset_t waitmask;
    // Builds the wait mask as the current mask minus allmask. ppoll then lets the alarm in only
    // while it sleeps, so no tick can slip in between the clock check and the wait.
    sigprocmask(SIG_SETMASK, nullptr, &waitmask);
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(&allmask, s)) sigdelset(&waitmask, s);
    sigset_t old;
    // Blocks allmask for the rest and keeps the caller's mask to restore on leaving.
    sigprocmask(SIG_BLOCK, &allmask, &old);
    int result = -1;
    for (;;) {
        clockIfDue();
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        // Waits with no timeout, until input arrives or an unblocked signal comes. EINTR loops
        // back so the clock is redrawn when the alarm asked for it.
        int n = ppoll(&pfd, 1, nullptr, &waitmask);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        unsigned char c;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got == 1) {
            result = c;
            break;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A read of 0 means end of file; the result stays -1 and nextbyte ends the program.
        break;  // end of input
    }
    clockIfDue();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

[[noreturn]] void inputgone() {
    // The terminal went away: nothing can be asked any more.
    endwin();
    std::exit(1);
}

int nextbyte() {
    int c = readbyte();
    if (c < 0) inputgone();
    // Carriage return becomes '\n', so Enter compares the same in every key loop.
    return c == '\r' ? '\n' : c;
}
}  // namespace

int initscreen(int forceBW) {
    const char* codeset = nl_langinfo(CODESET);
    // Only these two spellings of the code set count as UTF-8.
    UTF8Term = codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
    if (!initscr()) return 0;
    // Keys are read from the descriptor by readkey; curses must not hold
    // back screen updates because input is waiting.
    typeahead(-1);
    if (!UTF8Term) use_legacy_coding(1);  // Latin-1 bytes 160..255 are characters
    COLON = 0;
    if (!forceBW && has_colors()) {
        start_color();
        COLON = 1;
    }
    initKivraColors();
    cbreak();
    noecho();
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    curs_set(0);
    return 1;
}

int Beep() {
    if (BeepOn) {
        beep();
        doupdate();
    }
    return 0;
}

void unreadkey(int key) { pendingKey = key & 0xFF; }

int readkey() {
    if (pendingKey >= 0) {
        int k = pendingKey;
        pendingKey = -1;
        return k;
    }
    int c = nextbyte();
    if (!UTF8Term || c < 0x80) return c;
    int follow;
    if (c >= 0xC2 && c <= 0xDF) follow = 1;
    else if (c >= 0xE0 && c <= 0xEF) follow = 2;
    else if (c >= 0xF0 && c <= 0xF4) follow = 3;
    else return 0;  // a stray continuation or invalid byte
    // The lead byte keeps 6 - follow payload bits. E.g. for 0xC3 0xA9, follow is 1 and code starts
    // as 0x03, then becomes (3 << 6) | 0x29 = 0xE9.
    int code = c & (0x3F >> follow);
    for (int i = 0; i < follow; ++i) {
        int d = nextbyte();
        if ((d & 0xC0) != 0x80) {  // broken sequence: the byte is a key of its own
            pendingKey = d;
            return 0;
        }
        code = (code << 6) | (d & 0x3F);
    }
    // A character above 0xFF has no Latin-1 byte and comes back as 0.
    return code <= 0xFF ? code : 0;
}

void waddnstru(WINDOW* win, const char* text, int n) {
    if (!win || !text) return;
    for (int i = 0; (n < 0 || i < n) && text[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (UTF8Term && c >= 0x80) {
            // Each byte from 0xA0 up is passed as the wide character of the same value, which in
            // Unicode is the same Latin-1 character.
            wchar_t wc[2] = {wchar_t(c), 0};
            if (c < 0xA0) wc[0] = L'?';  // C1 controls have no picture
            waddnwstr(win, wc, 1);
        } else {
            waddch(win, chtype(c));
        }
    }
}

void waddstru(WINDOW* win, const char* text) { waddnstru(win, text, -1); }

void mvwaddstru(WINDOW* win, int row, int col, const char* text) {
    if (!win) return;
    wmove(win, row, col);
    waddstru(win, text);
}

void wclrnumn(WINDOW* win, int n) {
    if (!win) return;
    for (int i = 0; i < n; ++i) waddch(win, ' ');
}

void wclrtoeoln(WINDOW* win) {
    if (!win) return;
    // Stops one cell short of the right edge, so a border in the last column stays.
    wclrnumn(win, getmaxx(win) - 1 - getcurx(win));
}

void wclrtoeolu(WINDOW* win) {
    if (!win) return;
    wclrnumn(win, getmaxx(win) - getcurx(win));
}

void drawborder(WINDOW* win) {
    if (!win) return;
    // ORs the window's current attribute into each line-drawing character, so the frame takes the
    // colour set by wcolon or wkill.
    chtype a = chtype(getattrs(win));
    wborder(win, ACS_VLINE | a, ACS_VLINE | a, ACS_HLINE | a, ACS_HLINE | a, ACS_ULCORNER | a,
            ACS_URCORNER | a, ACS_LLCORNER | a, ACS_LRCORNER | a);
}
