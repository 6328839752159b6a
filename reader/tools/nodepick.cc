/*
 * Shows the matches of a name search in a scrolling window and returns the one picked. listnl
 * draws the window with the current entry on the middle row, and chooseone reads keys, including
 * escape sequences, until Enter or Escape twice. Tab opens an information window for the current
 * entry. nameentry runs findnames, then chooseone, then takeentry, and Entries stays full only
 * while the pick screen is open.
 */
#include "reader/tools/nodepick.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "reader/screen/colors.h"
#include "reader/screen/inputline.h"
#include "reader/screen/menu.h"
#include "reader/screen/screen.h"

namespace {

/// Rows of the list (window rows 1 .. LINES - 9).
int listrows() { return LINES - 9; }
/// The window row of the current entry.
int middlerow() { return (LINES - 9) / 2 + 1; }

/// One list row: sysop and system name, each cut to the column width, and the address.
std::string listline(const NodeEntryRec& e) {
    // With 80 columns each text column is 28 wide, giving the format "%-28s %-28s %u:%u/%u.%u".
    int width = std::max(1, COLS / 2 - 12);
    char format[64];
    std::snprintf(format, sizeof format, "%%-%us %%-%us %%u:%%u/%%u.%%u", unsigned(width), unsigned(width));
    // The column cut is applied here; the format's width only pads, and does not shorten.
    std::string sysop = e.Sysop.substr(0, size_t(width));
    std::string system = e.System.substr(0, size_t(width));
    char line[512];
    std::snprintf(line, sizeof line, format, sysop.c_str(), system.c_str(), e.Addr.Zone, e.Addr.Net, e.Addr.Node,
                  e.Addr.Point);
    return line;
}

/// Writes `text` so that its last character is in column COLS - 3.
void rightaligned(WINDOW* win, int row, const std::string& text) {
    if (text.empty()) return;
    // Starting at COLS - 2 - size puts the last character at COLS - 3; for example, 10 characters
    // in 80 columns start at column 68. The start never goes left of column 1.
    mvwaddstru(win, row, std::max(1, COLS - 2 - int(text.size())), text.c_str());
}

/// The node information window for `e`; any key closes it.
void nodeinfo(const NodeEntryRec& e) {
    WINDOW* win = openask(6, 0, LINES / 2 + 3, 0, "Node-Info", colMenuHigh);
    if (!win) {
        Beep();
        return;
    }
    wcolon(win, colMenuHigh);
    // NoType (255) and any other code past the table show an empty type line.
    mvwaddstru(win, 1, 1, e.Type < 9 ? NodeType[e.Type] : "");
    mvwaddstru(win, 2, 1, e.Sysop.c_str());
    mvwaddstru(win, 3, 1, e.System.c_str());
    mvwaddstru(win, 4, 1, e.Location.c_str());
    char addr[48], baud[16];
    std::snprintf(addr, sizeof addr, "%u:%u/%u.%u", e.Addr.Zone, e.Addr.Net, e.Addr.Node, e.Addr.Point);
    std::snprintf(baud, sizeof baud, "%u", unsigned(e.Baud));
    rightaligned(win, 1, addr);
    rightaligned(win, 2, e.Phone);
    rightaligned(win, 3, baud);
    rightaligned(win, 4, e.Flags);
    wrefresh(win);
    // The window is deleted after the key; chooseone then touches its own window so the covered
    // rows are redrawn.
    readkey();
    delwin(win);
}

/// Key help of the pick screen on the help line.
void pickhelp() {
    wkill(wHlp, colStatusLine);
    mvwaddstr(wHlp, 0, 1, "<CR>-choose  <ESC>^2-cancel  <TAB>-info");
    wrefresh(wHlp);
}

}  // namespace

void listnl(WINDOW* win, int current) {
    int rows = listrows();
    int count = int(Entries.size());
    for (int r = 1; r <= rows; ++r) {
        int i = current + (r - middlerow());
        wcolon(win, i == current ? colMenuHigh : colMenu);
        wmove(win, r, 0);
        wclrtoeolu(win);
        if (i >= 0 && i < count) mvwaddstru(win, r, 0, listline(Entries[size_t(i)]).c_str());
    }
    wcolon(win, colMenu);
    wrefresh(win);
}

int chooseone() {
    int count = int(Entries.size());
    if (count == 0) return -1;
    // Row 0 holds the title line; rows 1 .. LINES - 9 hold the list.
    WINDOW* win = newwin(LINES - 8, COLS, 7, 0);
    if (!win) return -1;
    wkill(win, colMenu);
    wcolon(win, colMenu);
    mvwhline(win, 0, 0, ACS_HLINE, COLS);
    mvwaddstr(win, 0, COLS / 2 - 9, "Choose one Address");
    pickhelp();
    int current = 0;
    int result = -1;
    bool done = false;
    while (!done) {
        listnl(win, current);
        int key = readkey();
        if (key == '\n') {
            result = current;
            done = true;
        } else if (key == '\t') {
            nodeinfo(Entries[size_t(current)]);
            touchwin(win);
        } else if (key == 27) {
            key = readkey();
            if (key == 27) {
                done = true;
            } else if (key == '[') {
                key = readkey();
                // Keys 1 to 6 arrive as ESC [ n ~; codes 2 and 3 are read but do nothing.
                if (key >= '1' && key <= '6') readkey();  // the closing '~'
                switch (key) {
                case 'A':
                    if (current > 0) --current; else Beep();
                    break;
                case 'B':
                    if (current < count - 1) ++current; else Beep();
                    break;
                case '5':
                    // Page keys move by 10 and stop at the ends; for example, current 4 goes to 0.
                    if (current > 0) current = std::max(0, current - 10); else Beep();
                    break;
                case '6':
                    if (current < count - 1) current = std::min(count - 1, current + 10); else Beep();
                    break;
                case '1':
                    current = 0;
                    break;
                case '4':
                    current = count - 1;
                    break;
                default:
                    break;
                }
            }
        }
    }
    delwin(win);
    // The help line and the text window underneath are redrawn after the window is deleted.
    initmenu();
    touchwin(wTxt);
    wrefresh(wTxt);
    return result;
}

int nameentry(const std::string& name, NodeEntryRec& entry) {
    if (findnames(name) != 0 || Entries.empty()) {
        Entries.clear();
        return 1;
    }
    // A cancel returns -1, which takeentry turns into 1 while emptying Entries.
    return takeentry(chooseone(), entry);
}
