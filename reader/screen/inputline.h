// The one-line text entry of the reader, its pop-up frame and value lists.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "reader/screen/screen.h"

/// Longest text the edit buffer holds.
inline constexpr int maxInputLine = 1023;

/// Edits `buffer` in a field of `len` cells at `row`, `col` of `win`, with the
/// key help on `help`. `list` (may be null) is stepped with Page Up/Down from
/// entry 0; in `filemode` TAB completes file names. 0 accepted (buffer set),
/// -1 accepted empty, -2 cancelled (buffer unchanged in both).
int inputline(WINDOW* win, WINDOW* help, int row, int col, int len, std::string& buffer,
              const std::vector<std::string>* list, int filemode);
/// The same for a fixed text field; the result is cut to fit it.
template <size_t N>
int inputline(WINDOW* win, WINDOW* help, int row, int col, int len, char (&buffer)[N],
              const std::vector<std::string>* list, int filemode) {
    std::string text(buffer, strnlen(buffer, N));
    int r = inputline(win, help, row, col, len, text, list, filemode);
    if (r == 0) {
        size_t n = std::min(text.size(), N - 1);
        memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return r;
}

/// A framed pop-up (`columns` 0 = to the right edge) erased in colour entry
/// `colour`, with `title` centred on the top border. Null when it cannot be made.
WINDOW* openask(int rows, int columns, int row, int column, const char* title, int colour);

/// Appends a copy of `text` to a value list for inputline.
std::vector<std::string>& addhistory(std::vector<std::string>& list, const char* text);
