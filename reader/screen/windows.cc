/*
 * Provides the reader's centred pop-ups: a text viewer, a chooser, a wait box, and the file-name
 * and folder-name completion used by the line editor. The viewers take TextLine lists and draw
 * them on rows 1..r of a window whose border carries the title and key help. Keys come from
 * readkey, and arrow keys are decoded from ESC [ sequences. expandFilename hands the typed name to
 * a directory scan through the global expandfname, which selectfile reads. showlog turns one block
 * of the log file into a list for such a viewer.
 */
#include "reader/screen/windows.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/file.h"
#include "core/helpers.h"
#include "core/log.h"

WINDOW* EXTWin = nullptr;
std::string expandfname;
std::vector<std::string> (*FolderNames)() = nullptr;

namespace {

int len(const char* s) { return int(strlen(s)); }

/// A pop-up of r visible rows and inner width w, centred, erased in colour 10
/// with its border and title; null when it does not fit.
WINDOW* openpopup(int r, int w, const char* title) {
    // Two extra rows and columns hold the border. The top row is LINES/2 - r/2 + 2, e.g. row 9 for
    // r 10 on a 24-line screen.
    WINDOW* win = newwin(r + 2, w + 2, LINES / 2 - r / 2 + 2, COLS / 2 - w / 2 - 1);
    if (!win) return nullptr;
    wkill(win, colMenu);
    drawborder(win);
    // The title is cut to the window width and centred on the top border.
    int tl = std::min(len(title), w + 2);
    wmove(win, 0, std::max(0, (w + 2) / 2 - tl / 2));
    waddnstru(win, title, tl);
    return win;
}

/// The key help on the bottom border, ending at column w - 1 (from column 1
/// when it is longer than the window).
void keyhelp(WINDOW* win, int r, int w, const char* help) {
    // E.g. with w 30 and a 26-character help, the text starts at column 4 and fills columns 4..29.
    // The limit of w + 1 - col cells keeps a longer help inside the inner columns 1..w.
    int col = std::max(1, w - len(help));
    wmove(win, r + 1, col);
    waddnstru(win, help, std::max(0, w + 1 - col));
}

/// Draws one entry at `row`, cut to the inner width, blanks up to the border.
void drawentry(WINDOW* win, int row, const std::string& text) {
    // The inner width is the window width minus the two border columns.
    int w = getmaxx(win) - 2;
    wmove(win, row, 1);
    waddnstru(win, text.c_str(), w);
    wclrtoeoln(win);
}

// Starts from the minimum width w and grows it to the longest entry text.
int widest(const std::vector<TextLine>& list, int w) {
    for (const auto& l : list) w = std::max(w, int(l.Text.size()));
    return w;
}

/// Reads the rest of an ESC [ sequence: the final character, with the '~'
/// after a digit already consumed.
int escbracket() {
    // For ESC [ 5 ~ this returns '5' and swallows the '~'; for ESC [ A it returns 'A'.
    int c = readkey();
    if (c >= '0' && c <= '9') readkey();
    return c;
}

}  // namespace

void showscrtext(WINDOW* win, const std::vector<TextLine>& list, int first, int rows) {
    // Drawing stops at the end of the list, so rows below it are left as they were.
    for (int i = 0; i < rows && first + i < int(list.size()); ++i) drawentry(win, i + 1, list[size_t(first + i)].Text);
    wrefresh(win);
}

void showchotext(WINDOW* win, const std::vector<TextLine>& list, int s, int r) {
    int count = int(list.size());
    int first;
    // Picks the first visible entry so the selection sits mid-window when it can. E.g. with count
    // 20 and r 10: s 12 gives first 7; s 17 passes count - r/2 = 15 and gives 10; s 3 gives 0.
    if (count == r || s < r / 2) first = 0;
    else if (s > count - r / 2) first = count - r;
    else first = s - r / 2;
    for (int i = 0; i < r && first + i < count; ++i) {
        // Only the selected entry is drawn in the highlight colour.
        wcolon(win, first + i == s ? colMenuHigh : colMenu);
        drawentry(win, i + 1, list[size_t(first + i)].Text);
    }
    wcolon(win, colMenu);
    wrefresh(win);
}

int scrolltext(const std::vector<TextLine>& list, const char* title, int yesno) {
    int count = int(list.size());
    // Lists longer than LINES - 10 rows get a scrolling view driven by the arrow keys; shorter
    // ones are shown whole.
    bool scrolling = count > LINES - 10;
    const char* help = scrolling ? (yesno ? "<UP>/<DOWN> yes/no" : "<UP>/<DOWN> <CR> to leave")
                                 : (yesno ? "yes/no" : "<CR> to leave");
    int w = std::max(21, len(title) + 2);
    // A scrolling viewer is made wide enough for its key help.
    if (scrolling) w = std::max(w, len(help) + 1);
    // The width grows to the longest line but never past COLS - 2; drawentry cuts longer lines.
    w = std::min(widest(list, w), COLS - 2);
    int r = std::min(count, LINES - 10);
    WINDOW* win = openpopup(r, w, title);
    if (!win) {
        // When the pop-up cannot be made, it beeps and returns 0, the same result as no or leave.
        Beep();
        return 0;
    }
    int result = 0;
    keyhelp(win, r, w, help);
    if (!scrolling) {
        showscrtext(win, list, 0, r);
        for (;;) {
            int c = readkey();
            // Without yesno only Enter leaves; with yesno only y or n leaves, in either case, and
            // Enter does nothing.
            if (!yesno && c == '\n') break;
            if (yesno && (c == 'y' || c == 'Y')) {
                result = 1;
                break;
            }
            if (yesno && (c == 'n' || c == 'N')) break;
        }
    } else {
        int top = 0;
        showscrtext(win, list, top, r);
        for (;;) {
            int c = readkey();
            if (c == '\n' && !yesno) break;
            if (yesno && (c == 'y' || c == 'Y')) {
                result = 1;
                break;
            }
            if (yesno && (c == 'n' || c == 'N')) break;
            // Other keys are ignored unless ESC [ follows; the second readkey takes a byte even
            // when that byte is not '['.
            if (c != 27 || readkey() != '[') continue;
            int old = top;
            switch (escbracket()) {
                case 'A':
                    if (top > 0) --top;
                    else Beep();
                    break;
                case 'B':
                    // top stops at count - r, so the last page is always full.
                    if (top < count - r) ++top;
                    else Beep();
                    break;
                case '1': top = 0; break;
                // End ('4') jumps to the last full page and Home ('1') to the first.
                case '4': top = count - r; break;
                default: continue;
            }
            // Redraws only when the view moved, so a beep at an edge draws nothing.
            if (top != old) showscrtext(win, list, top, r);
        }
    }
    delwin(win);
    return result;
}

int scrollchoice(const std::vector<TextLine>& list, const char* title, ChoiceKeyHandler handler) {
    int count = int(list.size());
    // The chooser is at least 30 inner columns wide and returns -1 without a window when its
    // widest entry plus the border exceeds COLS.
    int w = widest(list, std::max(30, len(title) + 2));
    int r = std::min(count, LINES - 10);
    if (w + 2 > COLS) return -1;
    WINDOW* win = openpopup(r, w, title);
    if (!win) return -1;
    keyhelp(win, r, w, "<UP>/<DOWN> <CR> to choose");
    int s = 0;
    showchotext(win, list, s, r);
    int result = -1;
    for (;;) {
        int c = readkey();
        if (c == '\n') {
            // Enter returns the selected index, or -1 when the list is empty.
            if (count > 0) result = s;
            break;
        }
        int meta = 0;
        if (c == 27) {
            c = readkey();
            // ESC ESC leaves with -1.
            if (c == 27) break;
            if (c == '[') {
                int old = s;
                switch (escbracket()) {
                    case 'A':
                        if (s > 0) --s;
                        else Beep();
                        break;
                    case 'B':
                        if (s < count - 1) ++s;
                        else Beep();
                        break;
                    case '1': s = 0; break;
                    case '4': s = std::max(0, count - 1); break;
                    default: break;
                }
                if (s != old) showchotext(win, list, s, r);
                continue;
            }
            // ESC followed by any other key reaches the handler as that key with meta set.
            meta = 1;
        }
        // A handler result other than -1 ends the choice with that value, while -1 keeps the
        // chooser open. Without a handler only Enter and ESC ESC leave.
        if (handler) {
            int h = handler(c, meta);
            if (h != -1) {
                result = h;
                break;
            }
        }
    }
    delwin(win);
    return result;
}

void EXTWait(const char* text) {
    // 22 columns give 20 for the text plus the border; the box stays on screen until EXTEnd
    // deletes it.
    EXTWin = newwin(3, 22, LINES / 2 + 1, COLS / 2 - 11);
    if (!EXTWin) return;
    wkill(EXTWin, colMenu);
    drawborder(EXTWin);
    const char* title = "External Call:";
    mvwaddstru(EXTWin, 0, 11 - len(title) / 2, title);
    int tl = std::min(len(text), 20);
    // The text is cut to 20 characters and centred around column 11.
    wmove(EXTWin, 1, std::max(1, 11 - tl / 2));
    waddnstru(EXTWin, text, tl);
    mvwaddstru(EXTWin, 2, 4, "Please Wait...");
    wrefresh(EXTWin);
}

void EXTEnd() {
    if (EXTWin) delwin(EXTWin);
    EXTWin = nullptr;
}

// Builds in out the longest common prefix of all names that begin with prefix. The prefix match
// ignores case, but the comparison between names does not. E.g. prefix "co" with "Comp" and "Cook"
// gives "Co". Returns null when nothing matches.
const char* fldlm(const char* prefix, std::string& out, const std::vector<std::string>& names) {
    out.clear();
    size_t plen = strlen(prefix);
    bool any = false;
    for (const auto& name : names) {
        if (name.size() < plen || strncasecmp(name.c_str(), prefix, plen) != 0) continue;
        if (!any) {
            out = name;
            any = true;
            continue;
        }
        size_t i = 0;
        while (i < out.size() && i < name.size() && out[i] == name[i]) ++i;
        out.resize(i);
    }
    return any ? out.c_str() : nullptr;
}

const char* fldlm(const char* prefix, std::string& out) {
    // Takes the folder names from the FolderNames callback; with none set, nothing matches and the
    // result is null.
    return fldlm(prefix, out, FolderNames ? FolderNames() : std::vector<std::string>{});
}

bool selectfile(const std::string& name) {
    if (name == "." || name == "..") return false;
    // Keeps entries that start with the typed part in expandfname, case-sensitively, and never .
    // or ..
    return name.compare(0, expandfname.size(), expandfname) == 0;
}

namespace {
bool isdir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool alphaless(const std::string& a, const std::string& b) { return strcoll(a.c_str(), b.c_str()) < 0; }
}  // namespace

void expandFilename(std::string& path) {
    // A leading ~ is expanded first, so the directory part is a real path.
    if (!path.empty() && path[0] == '~') extendhome(path);
    size_t slash = path.rfind('/');
    std::string dir, name;
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        // E.g. "/etc" splits into dir "/" and name "etc", "a/b" into "a" and "b"; a name with no
        // slash is looked up in ".".
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    // selectfile reads the typed name from expandfname during the scan; it is cleared right after.
    expandfname = name;
    std::vector<std::string> found = scandirentries(dir, selectfile, alphaless);
    expandfname.clear();
    // No match beeps and keeps the typed name, one match takes it, and several open a chooser in
    // which directories end in a slash.
    if (found.empty()) {
        Beep();
    } else if (found.size() == 1) {
        name = found[0];
    } else {
        std::vector<TextLine> list;
        for (const auto& f : found) {
            TextLine l;
            l.Text = isdir(dir + "/" + f) ? f + "/" : f;
            list.push_back(std::move(l));
        }
        std::string title = ("Select file from " + dir).substr(0, 78);
        int choice = scrollchoice(list, title.c_str(), nullptr);
        // Cancelling the chooser beeps and keeps the typed name.
        if (choice >= 0) name = found[size_t(choice)];
        else Beep();
        if (wTxt) {
            touchwin(wTxt);
            wrefresh(wTxt);
        }
    }
    // Rebuilds the path around the chosen name, e.g. dir "/" with "etc" gives "/etc". A slash is
    // then added when the result is a directory, so the next TAB looks inside it.
    if (slash == std::string::npos) path = name;
    else if (dir == "/") path = "/" + name;
    else path = dir + "/" + name;
    if (isdir(path) && path.back() != '/') path += '/';
    // The result is cut to MaxPath characters.
    if (path.size() > MaxPath) path.resize(MaxPath);
}

int showlog(std::vector<TextLine>& list) {
    list.clear();
    FileHandle f = openfile(LogFile, "r");
    if (!f) return 0;
    // Reads from logpos on. The first line starting with '*' opens a block and the next one ends
    // it, so only one block is collected.
    if (fseek(f.get(), logpos, SEEK_SET) != 0) return 0;
    char line[150];
    bool collecting = false;
    size_t prefix = 0;
    while (fgets(line, sizeof line, f.get())) {
        if (line[0] == '*') {
            if (collecting) break;
            collecting = true;
            const char* bracket = strchr(line, ']');
            // Each following line loses the header's characters up to two past its ']', e.g. 22
            // when ']' is at 20; with no ']', nothing is stripped.
            prefix = bracket ? size_t(bracket - line) + 2 : 0;
            continue;
        }
        if (!collecting) continue;
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        TextLine l;
        // A line no longer than the prefix becomes an empty entry.
        l.Text = text.size() > prefix ? text.substr(prefix) : std::string();
        list.push_back(std::move(l));
    }
    return int(list.size());
}
