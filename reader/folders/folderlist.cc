/*
 * Runs the Change Folder window over the global Folder list, whose records are folders and
 * separators; each separator heads the folders below it up to the next one. changeFolder builds a
 * FolderList, draws it through showFld centred on the cursor, and passes each key to folderkey
 * until the result is something other than Stay. After that it opens the record under the cursor
 * through enterfolder unless the window was cancelled, and redraws the view. Keys move the cursor,
 * or a record in move mode, search names by a typed prefix, toggle selections, insert, rename or
 * delete records, and call importFolders or folderinfo. Inserts and deletes adjust curFld so it
 * still names the open folder.
 */
#include "reader/folders/folderlist.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/charset.h"
#include "core/config.h"
#include "core/file.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "reader/folders/thread.h"
#include "reader/screen/inputline.h"
#include "reader/screen/menu.h"
#include "reader/shell/folder.h"
#include "reader/shell/kivread.h"
#include "reader/shell/view.h"

static int maxFld() { return int(Folder.size()); }
static bool issep(int i) { return Folder[size_t(i)].separator(); }

/// Nearest separator above record `index`, or -1.
static int grouphead(int index) {
    for (int i = index - 1; i >= 0; --i)
        if (issep(i)) return i;
    return -1;
}

/// One past the last record of the group headed by separator `head`.
static int groupend(int head) {
    // The end is the next separator or the end of the list, so the last group runs to the bottom.
    int i = head + 1;
    while (i < maxFld() && !issep(i)) ++i;
    return i;
}

// A folder counts as selected through its own flag or through the flag of its group head. A
// separator uses only its own flag, and an index out of range is never selected.
bool fldselected(int index) {
    if (index < 0 || index >= maxFld()) return false;
    if (Folder[size_t(index)].FldStatus & FldSelected) return true;
    if (issep(index)) return false;
    int head = grouphead(index);
    return head >= 0 && (Folder[size_t(head)].FldStatus & FldSelected);
}

static void setsel(int i, bool on) {
    uint8_t& s = Folder[size_t(i)].FldStatus;
    s = uint8_t(on ? (s | FldSelected) : (s & ~FldSelected));
}
static bool sel(int i) { return Folder[size_t(i)].FldStatus & FldSelected; }

/// Space: toggles the selection of record `cur`; a fully selected group is
/// held as a selected head with unselected members.
static void selectfolder(int cur) {
    // Worked example: head H with members A and B, where only H carries the flag (the whole group
    // is selected). Space on A clears H and sets A and B, then toggles A off, leaving only B.
    // Space on A again sets A; now every member is set, so H takes the flag back and A and B are
    // cleared.
    int head = grouphead(cur);
    if (head < 0) {
        setsel(cur, !sel(cur));
    } else {
        int end = groupend(head);
        if (sel(head)) {
            setsel(head, false);
            for (int i = head + 1; i < end; ++i) setsel(i, true);
        }
        setsel(cur, !sel(cur));
        bool all = true;
        for (int i = head + 1; i < end; ++i) all = all && sel(i);
        if (all) {
            setsel(head, true);
            for (int i = head + 1; i < end; ++i) setsel(i, false);
        }
    }
    // A separator left unselected also clears the flags of its members.
    if (issep(cur) && !sel(cur))
        for (int i = cur + 1, end = groupend(cur); i < end; ++i) setsel(i, false);
}

/// Opens record `index` as the open folder and chooses its aka; on failure
/// the old folder stays open and the bell rings.
static int enterfolder(int index) {
    // refreshfld and chooseAka run only after openfld succeeds.
    if (!openfld(index)) {
        Beep();
        return 0;
    }
    refreshfld();
    chooseAka();
    return 1;
}

// ---------------------------------------------------------------- drawing

void showFld(WINDOW* win, int centre, const std::string& folderFormat, const std::string& separatorFormat,
             int moving) {
    // Record i = centre - middle + row, so the highlighted row, row == middle, always shows
    // centre. Example: height 20 gives last 18 and middle 9, so row 1 shows centre-8. Rows outside
    // the list are left cleared.
    int height = getmaxy(win);
    int last = height - 2;  // rows 1 .. LINES-4; the bottom line is row LINES-3
    int middle = (height - 2) / 2;
    for (int row = 1; row <= last; ++row) {
        int i = centre - middle + row;
        wcolon(win, colMenu);
        wmove(win, row, 1);
        wclrtoeoln(win);
        if (i < 0 || i >= maxFld()) continue;
        const FolderRec& f = Folder[size_t(i)];
        // A folder with its own FldPath comes from an imported base and gets the import colours.
        bool imported = !f.FldPath.empty() && !f.separator();
        if (row == middle)
            wcolon(win, imported ? colImportAreaHigh : colMenuHigh);
        else
            wcolon(win, imported ? colImportArea : colMenu);
        char text[128];
        if (f.separator()) {
            std::snprintf(text, sizeof text, separatorFormat.c_str(), (f.FldStatus & FldSelected) ? '+' : ' ',
                          f.FldName.c_str());
        } else {
            // A personal count of 1 to 9 shows as its digit, a larger count as 'P', and zero as a
            // blank.
            char personal = f.FldPersonal == 0 ? ' ' : f.FldPersonal <= 9 ? char('0' + f.FldPersonal) : 'P';
            std::snprintf(text, sizeof text, folderFormat.c_str(), f.FldMarked ? 'M' : ' ', personal,
                          (f.FldStatus & FldNew) ? '*' : ' ', unsigned(f.FldNumber), fldselected(i) ? '+' : ' ',
                          f.FldName.c_str());
        }
        mvwaddstru(win, row, 1, text);
    }
    wcolon(win, colMenu);
    // In move mode the bottom line keeps the "Move" text that bottom() wrote.
    if (!moving) mvwhline(win, height - 1, 2, ACS_HLINE, widFld + 5);
    wcoloff(win);
    wrefresh(win);
}

namespace {

/// Formats of a folder row and a separator row for names of width widFld.
std::string folderformat() { return " %c%c%c %3u%c%-" + std::to_string(widFld) + "s "; }
std::string separatorformat() { return "        %c%-" + std::to_string(widFld) + "s "; }

/// A question window centred one row below the middle of the screen.
WINDOW* askwindow(int rows, int cols, const char* title) {
    // The row is LINES/2 - rows/2 + 1, and the column is clamped at 0 on narrow screens.
    return openask(rows, cols, LINES / 2 - rows / 2 + 1, std::max(0, COLS / 2 - cols / 2), title, colMenu);
}

/// Reads a name of at most 39 characters in a "New Folder"-style window.
/// 0 with a name typed, otherwise nothing to do.
int askname(const char* title, std::string& name) {
    // -1 when the window cannot be opened; otherwise inputline's result.
    WINDOW* win = askwindow(3, 42, title);
    if (!win) return -1;
    wrefresh(win);
    int r = inputline(win, wHlp, 1, 1, int(MaxFldName), name, nullptr, 0);
    delwin(win);
    return r;
}

void folderhelp() {
    wkill(wHlp, colStatusLine);
    mvwaddstr(wHlp, 0, 1, "<CR>-change folder  <ESC>^2-cancel  <RIGHT>-MessageList  <M-h>-help");
    wcoloff(wHlp);
    wrefresh(wHlp);
}

/// Asks for the confirmation of a deletion; true only after y or Y.
bool confirmdelete(bool imported) {
    WINDOW* win = askwindow(3, 16, imported ? "Del Area ?" : "Kill Area ?");
    if (!win) return false;
    mvwaddstr(win, 1, 1, "Y|y to confirm");
    wrefresh(win);
    // After ESC one more key is read and dropped, so the rest of an escape sequence does not reach
    // the list.
    int key = readkey();
    if (key == 27) readkey();
    delwin(win);
    return key == 'y' || key == 'Y';
}

/// Removes an area directory of the own base with its contents.
void removearea(const std::string& name) {
    // Empty names, names containing '/', and "." or ".." are refused before remove_all. Failures
    // go into ec instead of raising an exception and are not reported.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return;
    std::error_code ec;
    std::filesystem::remove_all(areadir(name), ec);
}

/// The folder list's state while it is shown.
struct FolderList {
    // Record 0 never moves: Up stops at 1 and go() keeps targets at 1 or more, so a moving value
    // of 0 can mean "not moving". Insert and Delete are refused on record 0 as well.
    WINDOW* win = nullptr;
    int cur = 0;
    int moving = 0;  ///< index of the moved record; 0 while browsing
    std::string search;
    std::string ffmt, sfmt;

    int last() const { return maxFld() - 1; }

    /// (Re)creates the window for the current widFld.
    bool build() {
        if (win) {
            // The view shows again where the new window does not cover it.
            delwin(win);
            for (WINDOW* w : {wHdr, wTxt}) {
                touchwin(w);
                wnoutrefresh(w);
            }
        }
        // widFld may have changed since the last build, for example after an insert or an import.
        ffmt = folderformat();
        sfmt = separatorformat();
        // The window is widFld+12 wide at most COLS, centred and clamped to stay on screen. The
        // quick-search string starts empty again.
        int width = std::min(widFld + 12, COLS);
        int left = std::clamp(COLS / 2 - widFld / 2 - 6, 0, COLS - width);
        win = openask(LINES - 2, width, 1, left, "Change Folder", colMenu);
        search.clear();
        return win != nullptr;
    }
    void draw() { showFld(win, cur, ffmt, sfmt, moving); }
    /// Text on the bottom line at column 2 (after the line was redrawn).
    void bottom(const std::string& text) {
        wcolon(win, colMenu);
        mvwaddstru(win, getmaxy(win) - 1, 2, text.c_str());
        wcoloff(win);
        wrefresh(win);
    }
    /// Moves the cursor to `to`; in move mode the record goes along.
    void go(int to) {
        // movefld carries the record from cur to the target, and moving follows it, so moving
        // always equals cur in move mode.
        if (moving) {
            to = std::max(1, to);
            movefld(cur, to);
            moving = to;
        }
        cur = to;
        draw();
    }
    /// The quick-access string changed: the first matching record.
    bool quick() {
        // Case-insensitive prefix match of the search string against each name, from the top. On
        // the bottom line the name is shown with its first characters replaced by the typed ones;
        // search "ne" on NETMAIL shows "neTMAIL". With no match the cursor stays put and false is
        // returned.
        for (int i = 0; i < maxFld(); ++i) {
            const std::string& n = Folder[size_t(i)].FldName;
            if (n.size() >= search.size() && strncasecmp(n.c_str(), search.c_str(), search.size()) == 0) {
                cur = i;
                draw();
                std::string shown = n;
                shown.replace(0, search.size(), search);
                bottom(shown);
                return true;
            }
        }
        return false;
    }
};

// Results of a key: Stay keeps the loop running, Read and List leave it to open the cursor's
// folder, and Cancel leaves it without changing folders.
enum { Stay = 0, Read = -1, List = 1, Cancel = 2 };

// Called after ESC '['. The final byte is a letter for the arrows or a digit 1 to 6 that is
// followed by '~'.
int cursorkey(FolderList& l) {
    int key = readkey();
    if (key >= '1' && key <= '6') readkey();  // the closing '~'
    switch (key) {
    case 'A':  // Up
        if (l.cur == 0 || (l.moving && l.cur <= 1)) return Beep(), Stay;
        l.go(l.cur - 1);
        break;
    case 'B':  // Down
        if (l.cur >= l.last()) return Beep(), Stay;
        l.go(l.cur + 1);
        break;
    case 'C':  // Right
        // Right leaves for the message list only from a folder and never during a move.
        if (l.moving || issep(l.cur)) return Beep(), Stay;
        return List;
    case '1':  // Home
        l.go(0);
        break;
    case '4':  // End
        l.go(l.last());
        break;
    case '5': {  // PgUp: the first record of the group, or of the group before
        if (l.cur == 0 || (l.moving && l.cur <= 1)) return Beep(), Stay;
        // Worked example with 0 NETMAIL, 1 separator, 2 A, 3 B: from 3, i=2 is no separator, so
        // the second loop stops at the separator at 1 and the third steps to 2. From 2, the first
        // loop passes the separator down to 0, and i stays 0.
        int i = l.cur - 1;
        while (i > 0 && issep(i)) --i;
        while (i > 0 && !issep(i)) --i;
        while (i < l.last() && issep(i)) ++i;
        l.go(i);
        break;
    }
    case '6': {  // PgDn: the first folder of the next group
        if (l.cur >= l.last()) return Beep(), Stay;
        // Goes forward to the next separator, then past any run of separators; the loops stop at
        // the last record.
        int i = l.cur;
        while (i < l.last() && !issep(i)) ++i;
        while (i < l.last() && issep(i)) ++i;
        l.go(i);
        break;
    }
    case '2': {  // Insert
        if (l.moving || l.cur == 0) return Beep(), Stay;
        std::string name;
        int r = askname("New Folder", name);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (r == 0 && !name.empty()) {
            // A name starting with '-' becomes a separator as typed. A folder name is uppercased,
            // must contain no blank, tab or '/', must not already exist, and needs newarea to
            // succeed.
            bool sep = name[0] == '-';
            if (!sep) upperstr(name);
            // An area name is one word, and one area is one folder.
            if (!sep && (name.find_first_of(" \t/") != std::string::npos || findfld(name) >= 0 ||
                         !newarea(name, Aka))) {
                Beep();
            } else {
                FolderRec rec;
                rec.FldName = name;
                // The record goes in before the cursor, so the open folder moves down one place
                // when it is at or after the cursor.
                Folder.insert(Folder.begin() + l.cur, rec);
                if (curFld >= l.cur) ++curFld;
                renumberfld();
            }
        }
        // The window is rebuilt and redrawn whether or not a record was added.
        l.build();
        l.draw();
        break;
    }
    case '3': {  // Delete
        if (l.moving || l.cur == 0) return Beep(), Stay;
        int index = l.cur;
        // A copy, because the erase below would leave a reference to the record invalid.
        FolderRec f = Folder[size_t(index)];
        if (!f.separator()) {
            if (!confirmdelete(!f.FldPath.empty())) {
                l.draw();
                break;
            }
            // The headers are saved only when all of them are loaded, the last read message is
            // kept in MsgData, and the area is closed before its directory can be removed.
            if (index == curFld) {
                if (int(MsgHdr.size()) == TotalMsgs) savemsghdr(MsgHdr);
                if (TotalMsgs > 0) MsgData.LastMsg = uint16_t(curMsg);
                closearea();
            }
            // Only folders of the own base, those with an empty FldPath, lose their directory;
            // imported folders just leave the list.
            if (f.FldPath.empty()) removearea(f.FldName);
        }
        Folder.erase(Folder.begin() + index);
        renumberfld();
        // The record now at the deleted index, or the last one, is opened instead, moved up past
        // any separators.
        if (index == curFld && !f.separator()) {
            int open = std::min(index, l.last());
            while (open > 0 && issep(open)) --open;
            // NETMAIL is where openfld falls back to should the area fail.
            curFld = 0;
            enterfolder(open);
        } else if (curFld > index) {
            --curFld;
        }
        if (l.cur > l.last()) l.cur = l.last();
        l.search.clear();
        l.draw();
        break;
    }
    default:
        break;
    }
    return Stay;
}

// ESC ESC cancels. ESC '[' starts a cursor key, ESC m starts a move, ESC h shows help, and ESC i
// imports areas.
int folderkey(FolderList& l, int key) {
    if (key == 27) {
        int next = readkey();
        if (next == 27) return Cancel;
        if (next == '[') return cursorkey(l);
        if (next == 'm') {
            if (l.moving || l.cur == 0) return Beep(), Stay;
            l.moving = l.cur;
            l.search.clear();
            l.draw();
            l.bottom("Move  " + Folder[size_t(l.cur)].FldName);
        } else if (next == 'h') {
            runbound("showFolderHelp");
            folderhelp();
            touchwin(l.win);
            l.draw();
        } else if (next == 'i') {
            if (l.moving) return Beep(), Stay;
            l.cur = importFolders(l.cur);
            l.build();
            l.draw();
        }
        return Stay;
    }
    // Enter ends a move. On a folder it returns Read; on a separator it asks for a new name, which
    // is taken only if it still starts with '-'.
    if (key == '\n') {
        if (l.moving) {
            l.moving = 0;
            l.draw();
            return Stay;
        }
        if (!issep(l.cur)) return Read;
        std::string name = Folder[size_t(l.cur)].FldName;
        if (askname("Change Seperator", name) == 0 && !name.empty() && name[0] == '-') {
            Folder[size_t(l.cur)].FldName = name;
            renumberfld();
        }
        l.build();
        l.draw();
        return Stay;
    }
    if (key == ' ') {
        selectfolder(l.cur);
        l.draw();
        return Stay;
    }
    if (key == '\t') {
        if (issep(l.cur)) return Beep(), Stay;
        folderinfo(l.cur);
        touchwin(l.win);
        l.draw();
        return Stay;
    }
    // Only these characters extend the quick search. During a move they are ignored, and so are
    // Backspace (127) and ^Y.
    bool quickkey = key == '-' || key == '.' || key == '_' || (key >= '0' && key <= '9') || (key >= 'a' && key <= 'z');
    if (l.moving && (quickkey || key == 127 || key == ('y' & 0x1F))) return Stay;
    if (quickkey) {
        l.search.push_back(char(key));
        // A character that matches no name is removed again with a bell, so the search always
        // matches a record or is empty.
        if (!l.quick()) {
            l.search.pop_back();
            Beep();
        }
    } else if (key == 127) {
        if (!l.search.empty()) l.search.pop_back();
        l.quick();
    } else if (key == ('y' & 0x1F)) {
        l.search.clear();
        l.quick();
    }
    return Stay;
}

}  // namespace

// The cursor starts on the open folder, clamped to the list. Only the List result returns 1; Read,
// Cancel and a failed window return -1.
int changeFolder() {
    refreshfld();
    FolderList l;
    if (!l.build()) {
        Beep();
        return -1;
    }
    folderhelp();
    l.cur = std::clamp(curFld, 0, l.last());
    l.draw();
    int how = Stay;
    while (how == Stay) how = folderkey(l, readkey());
    delwin(l.win);
    // The folder is opened after the window is gone and only when the cursor moved off the open
    // folder.
    if (how != Cancel && l.cur != curFld) enterfolder(l.cur);
    touchwin(wHdr);
    touchwin(wTxt);
    // The menu bar last: when it shows, the view is complete.
    showmsg();
    initmenu();
    return how == List ? 1 : -1;
}

// ---------------------------------------------------------------- import

int importFolders(int index) {
    // Any early exit returns index unchanged. Otherwise the result is the index of the
    // "-Import-Result:" record appended at the end, where the cursor then lands, even when the
    // file adds no area.
    WINDOW* win = askwindow(3, 80 < COLS ? 80 : COLS, "Import areas (enter MsgBasePath)");
    if (!win) return index;
    wrefresh(win);
    std::string path;
    int r = inputline(win, wHlp, 1, 1, std::min(78, getmaxx(win) - 2), path, nullptr, 1);
    delwin(win);
    if (r != 0 || path.empty()) return index;
    extendhome(path);
    // The path ends in '/' because it is joined with "areas" here and stored as FldPath of each
    // imported folder.
    if (path.back() != '/') path.push_back('/');
    FileHandle f = openfile(path + "areas", "r");
    if (!f) return index;
    FolderRec head;
    head.FldName = "-Import-Result:";
    Folder.push_back(head);
    int result = maxFld() - 1;
    std::string line;
    while (readareasline(f.get(), line)) {
        if (line.empty()) continue;
        bool sep = line[0] == '-';
        // Folder names with blanks or tabs are skipped. Kept names are cut to MaxFldName and
        // uppercased, and names already in the list are skipped, so each area appears once.
        if (!sep && line.find_first_of(" \t") != std::string::npos) continue;  // an area of a third base
        if (line.size() > MaxFldName) line.resize(MaxFldName);
        if (!sep) upperstr(line);
        if (findfld(line) >= 0) continue;
        FolderRec rec;
        rec.FldName = line;
        if (!sep) rec.FldPath = path;
        Folder.push_back(rec);
    }
    renumberfld();
    return result;
}

// ---------------------------------------------------------------- information

void folderinfo(int index) {
    // The open folder is described from the live MsgData, TotalMsgs and TotalRecs. Any other
    // folder is read from its area files, and its origin lines are loaded into the shared
    // OrigLine, Origchoose and BaseOrig, which are restored afterwards.
    if (index < 0 || index >= maxFld() || issep(index)) return;
    const FolderRec& f = Folder[size_t(index)];
    bool open = index == curFld && !OpenArea.empty();
    MsgDataRec data;
    int messages = 0, blocks = 0;
    std::vector<TextLine> keptOrig;
    int keptChoose = Origchoose;
    bool keptBase = BaseOrig;
    if (open) {
        data = MsgData;
        messages = TotalMsgs;
        blocks = TotalRecs;
    } else {
        getmsgdata(data, f.FldName, f.path());
        getsizes(f.FldName, f.path(), &messages, &blocks);
        keptOrig = OrigLine;
        loadorig(f.FldName);
    }
    const char* from = BaseOrig ? "BASE--> " : "AREA--> ";
    std::string origin;
    // A valid chosen index shows that line; no lines show StandardOrig; a single line shows that
    // line; several lines with no choice show a count, such as "AREA--> RANDOM[3]" for three.
    if (Origchoose >= 0 && Origchoose < int(OrigLine.size()))
        origin = from + OrigLine[size_t(Origchoose)].Text;
    else if (OrigLine.empty())
        origin = StandardOrig;
    else if (OrigLine.size() == 1)
        origin = from + OrigLine[0].Text;
    else
        origin = std::string(from) + "RANDOM[" + std::to_string(OrigLine.size()) + "]";
    if (!open) {
        OrigLine = std::move(keptOrig);
        Origchoose = keptChoose;
        BaseOrig = keptBase;
    }

    // The window is at least 54 columns wide, wider for a long origin, and at most COLS.
    int b = std::max(50, int(origin.size()));
    int width = std::min(b + 4, COLS);
    WINDOW* win = openask(17, width, 7, std::max(0, COLS / 2 - b / 2 - 2), "Folder Info", colMenuHigh);
    if (!win) return;
    auto line = [&](int row, const std::string& text) {
        wmove(win, row, 2);
        waddnstru(win, text.c_str(), width - 3);
    };
    char buf[64];
    line(2, "Folder Name: " + f.FldName);
    // Owner is a fixed array, so strnlen bounds the copy when it holds no NUL.
    line(3, std::string("Owner      : ") + std::string(data.Owner, strnlen(data.Owner, sizeof data.Owner)));
    line(4, "MsgBase    : " + (f.FldPath.empty() ? BasePath : f.FldPath));
    line(5, "TotalMsgs  : " + std::to_string(messages));
    line(6, "NewPersonal: " + std::to_string(data.NewPersonalMsgs));
    line(7, "New        : " + std::to_string(data.NewMsgs));
    line(8, "Marked     : " + std::to_string(data.MarkedMsgs));
    line(9, "Deleted    : " + std::to_string(data.DeletedMsgs));
    line(10, std::string("Linked     : ") + ((data.AreaFlags & Linked) ? "Yes" : "No"));
    // Worked example: 10 blocks and 4 messages give (2560 + 896 + 104) / 1024 + 1 = 4 kB.
    std::snprintf(buf, sizeof buf, "Size       : %u kB",
                  unsigned((long(blocks) * 256 + long(messages) * 224 + 104) / 1024 + 1));
    line(11, buf);
    // A charset outside 0 and 1 is shown as entry 0.
    int set = data.Charset >= 0 && data.Charset < 2 ? data.Charset : 0;
    line(12, std::string("Charset    : ") + CHRSETS[set][0]);
    // The origin rows are left out for netmail areas.
    if (!(data.AreaFlags & Netmail)) {
        line(13, "Originline :");
        line(14, origin);
    }
    mvwaddstr(win, 16, std::max(1, b - 11), "<CR> to leave");
    wrefresh(win);
    // Only Enter closes the window; every other key is read and dropped.
    while (readkey() != '\n') {
    }
    delwin(win);
    touchwin(wTxt);
    wrefresh(wTxt);
}

// Shows the information of the open folder, then restores the header window it covered.
void folderInfo() {
    refreshfld();
    folderinfo(curFld);
    touchwin(wHdr);
    wrefresh(wHdr);
}
