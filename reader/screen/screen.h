// The reader's screen: its four windows, the shared key reader, the bell and
// the drawing primitives for Latin-1 text. Everything on screen goes through
// these; the rest of the reader includes this header instead of curses.
#pragma once

#include <csignal>
#include <string>

#include "reader/screen/colors.h"
#include "reader/screen/curseslib.h"

extern WINDOW* wTop;  ///< row 0: user, aka and clock
extern WINDOW* wHdr;  ///< rows 1..6: message header
extern WINDOW* wTxt;  ///< rows 7..LINES-2: message text
extern WINDOW* wHlp;  ///< last row: key help, prompts and the menu bar

extern sigset_t allmask;                    ///< the signals delivered only while a key is awaited
extern volatile sig_atomic_t show_time_now; ///< set by the clock alarm
/// Draws the clock (the shell sets it to its showtime); null draws nothing.
extern void (*ShowClock)();
/// 1 in a UTF-8 locale: Latin-1 bytes are shown and typed as Unicode characters.
extern int UTF8Term;
/// 1 for one-dimensional reply links, 0 for two (shown on the menu bar).
extern int SimpleLink;

/// Sets up curses for the reader: 8-bit raw keys (no keypad translation,
/// no echo, no line buffering), colours unless `forceBW` or the terminal has
/// none (COLON), the colour pairs, a hidden cursor. 0 when the terminal
/// cannot be used.
int initscreen(int forceBW);

/// Sounds the bell when the beep switch is on. Always 0.
int Beep();

/// Reads one key as a byte, the way every key loop of the reader does:
/// signals of allmask are let in (and the clock redrawn) only while waiting;
/// Enter arrives as 10. In a UTF-8 locale a typed Latin-1 character arrives
/// as its single byte and any other non-ASCII character as 0 (refused).
int readkey();
/// Puts a byte back; the next readkey returns it first.
void unreadkey(int key);

/// Adds each byte of `text` as a Latin-1 character at the cursor.
void waddstru(WINDOW* win, const char* text);
inline void waddstru(WINDOW* win, const std::string& text) { waddstru(win, text.c_str()); }
/// As waddstru, but at most `n` bytes.
void waddnstru(WINDOW* win, const char* text, int n);
/// Moves the cursor, then as waddstru.
void mvwaddstru(WINDOW* win, int row, int col, const char* text);
inline void mvwaddstru(WINDOW* win, int row, int col, const std::string& text) {
    mvwaddstru(win, row, col, text.c_str());
}
/// Blanks from the cursor up to, not including, the last column (keeps a border).
void wclrtoeoln(WINDOW* win);
/// Blanks from the cursor through the last column.
void wclrtoeolu(WINDOW* win);
/// `n` blanks at the cursor.
void wclrnumn(WINDOW* win, int n);

/// Draws the default border in the window's current drawing attribute.
void drawborder(WINDOW* win);
