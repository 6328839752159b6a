/*
 * Runs the reader's one-line editor. inputline blocks the alarm signals and draws key help. It
 * then loops on readkey, editing a Field that holds the text, the cursor offset and the field's
 * place on screen. ESC [ x sequences move the cursor, delete, or step through the optional value
 * list, and in file mode TAB hands the text to expandFilename. On leaving it restores the cursor
 * and the menu bar and reports accept, empty or cancel; openask frames pop-ups for such prompts
 * and addhistory grows a value list.
 */
#include "reader/screen/inputline.h"

#include <algorithm>

#include "core/charset.h"
#include "reader/screen/menu.h"
#include "reader/screen/windows.h"

namespace {

// Word moves treat only ASCII letters and digits as word characters; Latin-1 letters count as
// separators.
bool isword(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

/// The field being edited: text, cursor and where it is on screen.
struct Field {
    WINDOW* win;
    int row, col, len;
    std::string text;
    // Cursor offset in text, kept in 0..n(); the screen column is col + p.
    int p = 0;

    int n() const { return int(text.size()); }
    // Reading past the end gives NUL, which isword treats as a separator, so the word loops may
    // look one past the text.
    char at(int i) const { return i < n() ? text[size_t(i)] : '\0'; }

    void clear() {
        wmove(win, row, col);
        // Blanks all len cells before a redraw so that longer old text leaves nothing behind.
        wclrnumn(win, len);
    }
    /// Redraws the text from position `from` on.
    void showfrom(int from) {
        wmove(win, row, col + from);
        waddstru(win, text.c_str() + from);
    }
    // Used by Page Up/Down: the list entry is cut to max characters, shown in full, and the cursor
    // is put at its end.
    void replace(const std::string& t, size_t max) {
        text = t.substr(0, max);
        clear();
        showfrom(0);
        p = n();
    }
    /// Removes the character at `i`, redraws the rest, blanks the freed cell.
    void remove(int i) {
        text.erase(size_t(i), 1);
        showfrom(i);
        waddch(win, ' ');
    }
    // Steps back over the current word, the gap and the previous word, then forward over any gap.
    // E.g. "ab cd" with p at 4 ('d'): p runs to 2, then 1, then 0, and ends at 0.
    void wordleft() {
        if (p == 0) return;
        while (p > 0 && isword(at(p))) --p;
        while (p > 0 && !isword(at(p))) --p;
        while (p > 0 && isword(at(p))) --p;
        while (p < n() && !isword(at(p))) ++p;
    }
    // Runs to the end of the word under or after the cursor, then over the gap after it. E.g. "ab
    // cd" with p at 0: q goes 1, 2, then 3, the start of "cd".
    void wordright() {
        if (p >= n()) return;
        int q = p + 1;
        if (isword(at(q)) || !isword(at(p)))
            while (q < n() && isword(at(q))) ++q;
        while (q < n() && !isword(at(q))) ++q;
        p = q;
    }
};

}  // namespace

int inputline(WINDOW* win, WINDOW* help, int row, int col, int len, std::string& buffer,
              const std::vector<std::string>* list, int filemode) {
    // The alarm stays blocked for the whole edit; readkey lets it in only while waiting for a
    // byte.
    sigprocmask(SIG_BLOCK, &allmask, nullptr);
    // Caps the field at maxInputLine cells; a negative width becomes 0, so no typed character is
    // taken.
    len = std::clamp(len, 0, maxInputLine);
    if (help) {
        wkill(help, colStatusLine);
        mvwaddstr(help, 0, 1,
                  filemode ? "<CR>-accept <ESC>^2-cancel <C-y>-kill line <TAB>-expandfile <PGUP|PGDN>-history"
                           : "<CR>-accept <ESC>^2-cancel <C-y>-kill line <UP|DOWN>-words <PGUP|PGDN>-history");
        wrefresh(help);
    }
    // Starts from the first maxInputLine characters of buffer, with the cursor at the end.
    Field f{win, row, col, len, buffer.substr(0, maxInputLine)};
    // curs_set returns the previous visibility, or -1 when it cannot; -1 is restored as 0 at the
    // end.
    int oldcursor = curs_set(1);
    f.clear();
    f.showfrom(0);
    f.p = f.n();
    // pos starts at entry 0, so Page Down first shows entry 1 and Page Up at 0 beeps.
    int pos = 0;  // position in the value list
    int count = list ? int(list->size()) : 0;
    bool cancelled = false;

    for (;;) {
        wmove(win, row, col + f.p);
        wrefresh(win);
        // Only the low byte is used; readkey already turns CR into '\n'.
        int c = readkey() & 0xFF;
        if (c == '\n') break;
        if (c == 25) {  // ^Y
            f.text.clear();
            f.clear();
            f.p = 0;
        } else if (c == '\t') {
            if (!filemode) continue;
            expandFilename(f.text);
            // Expansion may grow the text past the buffer limit, so it is cut back before the
            // redraw.
            if (f.n() > maxInputLine) f.text.resize(maxInputLine);
            f.showfrom(0);
            touchwin(win);
            f.p = f.n();
        } else if (c == 127) {
            if (f.n() > 0 && f.p > 0) {
                --f.p;
                f.remove(f.p);
            }
        } else if (c == 27) {
            // ESC ESC cancels and ESC Enter accepts; only ESC [ x is decoded, and any other pair
            // is dropped.
            c = readkey();
            if (c == 27) {
                cancelled = true;
                break;
            }
            if (c == '\n') break;
            if (c != '[') continue;
            c = readkey();
            // Sequences with a digit end in '~', which is read and dropped.
            if (c >= '1' && c <= '6') readkey();  // the closing '~'
            switch (c) {
                case '1': f.p = 0; break;
                case '3':
                    if (f.p != f.n() && f.n() > 0) f.remove(f.p);
                    break;
                case '4': f.p = f.n(); break;
                case '5':
                    if (list && pos > 0) f.replace((*list)[size_t(--pos)], size_t(len));
                    else Beep();
                    break;
                case '6':
                    if (list && pos < count - 1) f.replace((*list)[size_t(++pos)], size_t(len));
                    else Beep();
                    break;
                case 'A': f.wordleft(); break;
                case 'B': f.wordright(); break;
                case 'C':
                    if (f.p < f.n()) ++f.p;
                    break;
                case 'D':
                    if (f.p > 0) --f.p;
                    break;
                default: break;
            }
        } else if (c >= 32 && PRINTABLECHAR[c] && f.n() < len) {
            f.text.insert(size_t(f.p), 1, char(c));
            f.showfrom(f.p);
            ++f.p;
        }
    }

    curs_set(oldcursor < 0 ? 0 : oldcursor);
    // Redraws the menu bar on wHlp, which the key help overwrote.
    if (wHlp) initmenu();
    setsyx(0, 0);
    doupdate();
    // Cancel and empty leave buffer untouched; only accepted text replaces it.
    if (cancelled) return -2;
    if (f.text.empty()) return -1;
    buffer = f.text;
    return 0;
}

WINDOW* openask(int rows, int columns, int row, int column, const char* title, int colour) {
    WINDOW* win = newwin(rows, columns, row, column);
    if (!win) return nullptr;
    wkill(win, colour);
    drawborder(win);
    // With columns 0, newwin reaches the right edge, so the title is centred on COLS.
    int width = columns == 0 ? COLS : columns;
    mvwaddstru(win, 0, std::max(0, width / 2 - int(strlen(title)) / 2), title);
    return win;
}

std::vector<std::string>& addhistory(std::vector<std::string>& list, const char* text) {
    // A null text is stored as an empty entry.
    list.emplace_back(text ? text : "");
    return list;
}
