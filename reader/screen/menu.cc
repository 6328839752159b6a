/*
 * Holds the menu bar's table and drives its pull-up menus. The constant MenuTable gives each menu
 * its items, the offset of each item's hotkey letter and a command name, and a compile-time check
 * ties every offset to its expected letter. Menu is the writable copy whose Action slots bindmenu
 * fills by command name. menukey and menuarrow take keys from the main loop and share curMen,
 * curMenpos, MenuIsActive and wMen. showmenu opens the window, highlight draws it, killmenu closes
 * it and repaints what it hid, and runitem calls the chosen action.
 */
#include "reader/screen/menu.h"

#include <cctype>
#include <cstring>

namespace {
// Each entry holds the item count, width, bar column, title, item texts, hotkey offsets and
// command names, with actions left null for bindmenu. The Utility menu starts with no items.
constexpr MenuRec MenuTable[maxMenus] = {
    {8, 21, 1, "Global",
     {"About (Who?)      M-w", "Cycle lookup mode C-a", "Get files         C-g", "Toggle link       C-l", "Toggle ClearMarks C-m", "Redraw screen     C-d", "Call Utility      M-u", "Exit Kivra        M-x"},
     {7, 7, 0, 7, 12, 2, 5, 1},
     {"showAbout", "changeShowAll", "requestFilesfromAddr", "toggleLink", "toggleClearMarks", "redrawScreen", "callUtility", "quitKivra"},
     {}},
    {7, 19, 9, "Folder",
     {"List            M-f", "Cycle aka/route M-a", "Change charset  C-h", "Folder-info     M-i", "Search regex    M-s", "Toggle readonly C-r", "Choose orgin    M-o"},
     {0, 6, 7, 7, 0, 7, 7},
     {"FolderShell", "cycleAka", "changeCharset", "folderInfo", "startSearch", "toggleReadOnly", "chooseOrigin"},
     {}},
    {15, 18, 17, "Message",
     {"List           M-l", "Change by      M-b", "Change dest    M-d", "Change subject M-j", "Change status  M-y", "Insert message INS", "Reply          M-r", "Netmail reply  M-n", "Crosspost      M-c", "Forward        C-f", "Edit text      M-t", "Export         M-e", "Print          M-p", "Get files      M-g", "Show kludges   M-k"},
     {0, 7, 7, 10, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0, 5},
     {"ListShell", "changeFrom", "changeTo", "changeSubj", "changeFlags", "enterMsg", "replyMsg", "netreplyMsg", "crosspost", "forward", "changeText", "exportMsg", "printMsg", "requestFiles", "showKludges"},
     {}},
    {10, 12, 26, "Help",
     {"Global   M-1", "Keyboard M-2", "FastNum  M-3", "Folders  M-4", "Messages M-5", "Tree     M-6", "Request  M-7", "Search   M-8", "Regex    M-9", "Editor   M-0"},
     {0, 0, 4, 0, 0, 0, 0, 0, 4, 0},
     {"showGlobalHelp", "showKeyboardHelp", "showNumblockHelp", "showFolderHelp", "showMessageHelp", "showTreeHelp", "showRequestHelp", "showSearchHelp", "showRegexHelp", "showEditorHelp"},
     {}},
    {0, 7, 32, "Utility",
     {},
     {},
     {},
     {}},
};

/// Every item's letter, as the table's hotkey indexes must point at them.
constexpr const char* HotkeyLetters[maxMenus] = {"WoGlMdUx", "LaciSro", "LbdjsIRNCFtEPGk", "GKNFMTRSxE", ""};

// Compares the character at every item's hotkey offset with its letter in HotkeyLetters. E.g.
// Global item 1, "Cycle lookup mode C-a", has offset 7, the 'o' of "lookup", and
// HotkeyLetters[0][1] is 'o'.
constexpr bool hotkeysMatch() {
    for (int m = 0; m < maxMenus; ++m) {
        for (int i = 0; i < MenuTable[m].Count; ++i) {
            if (MenuTable[m].Items[i][MenuTable[m].Hotkey[i]] != HotkeyLetters[m][i]) return false;
        }
    }
    return true;
}
// An edited item text or offset that no longer lines up with its letter fails the build.
static_assert(hotkeysMatch(), "a hotkey index does not point at its letter");
}  // namespace

// Copies the constant table into the writable array whose Action slots bindmenu sets; the Command
// pointers still refer to the table's string literals.
MenuRec Menu[maxMenus] = {MenuTable[0], MenuTable[1], MenuTable[2], MenuTable[3], MenuTable[4]};
// While maxMen is 4, the Utility menu is neither drawn on the bar nor reached by the arrow keys.
int maxMen = 4;
int MenuIsActive = 0;
int curMen = 0;
int curMenpos = 0;
WINDOW* wMen = nullptr;

int bindmenu(const char* command, MenuAction action) {
    int bound = 0;
    // Searches all five menus, not only those on the bar, and binds every match, so a command
    // listed twice gets the action in both places.
    for (auto& menu : Menu) {
        for (int i = 0; i < maxMenuItems; ++i) {
            // Unused item slots have a null command and are skipped.
            if (menu.Command[i] && strcmp(menu.Command[i], command) == 0) {
                menu.Action[i] = action;
                ++bound;
            }
        }
    }
    return bound;
}

namespace {
void runitem() {
    // Runs the item at curMenpos of curMen; its callers close the menu before calling, so the
    // window is gone while the command runs.
    MenuAction action = Menu[curMen].Action[curMenpos];
    if (action) action();
    else Beep();
}
}  // namespace

void initmenu() {
    if (!wHlp) return;
    wkill(wHlp, colStatusLine);
    // Writes each title on the status row, then repaints its first letter in the highlight colour
    // as the key that opens it.
    for (int m = 0; m < maxMen; ++m) mvwaddstr(wHlp, 0, Menu[m].Column, Menu[m].Title);
    wcolon(wHlp, colStatusLineHigh);
    for (int m = 0; m < maxMen; ++m) mvwaddch(wHlp, 0, Menu[m].Column, chtype(Menu[m].Title[0]));
    wcolon(wHlp, colStatusLine);
    // The last eight columns show the reply-link mode.
    mvwaddstr(wHlp, 0, COLS - 8, SimpleLink ? "1D-link" : "2D-link");
    wrefresh(wHlp);
}

void highlight() {
    if (!wMen) return;
    const MenuRec& menu = Menu[curMen];
    for (int i = 0; i < menu.Count; ++i) {
        bool current = i == curMenpos;
        wcolon(wMen, current ? colMenuHigh : colMenu);
        mvwaddstru(wMen, i + 1, 1, menu.Items[i]);
        wcolon(wMen, current ? colMenuKeyHigh : colMenuKey);
        // Repaints the hotkey letter in the key colour at offset + 1, because the item text starts
        // one column after the left border.
        mvwaddch(wMen, i + 1, menu.Hotkey[i] + 1, chtype(static_cast<unsigned char>(menu.Items[i][menu.Hotkey[i]])));
    }
    wcolon(wMen, colMenu);
    drawborder(wMen);
    wrefresh(wMen);
}

void showmenu() {
    const MenuRec& menu = Menu[curMen];
    curMenpos = 0;
    if (wMen) delwin(wMen);
    // The window has two rows more than the menu has items, for the border. Its bottom edge falls
    // on row LINES - 2, just above the bar, and its left border sits one column left of the title.
    wMen = newwin(menu.Count + 2, menu.Width + 2, LINES - menu.Count - 3, menu.Column - 1);
    if (!wMen) {
        // The screen is too small for this menu.
        Beep();
        return;
    }
    wkill(wMen, colMenu);
    highlight();
    // MenuIsActive is set only after the window exists, so a failed opening leaves menukey looking
    // for a title letter.
    MenuIsActive = 1;
}

void killmenu() {
    if (!MenuIsActive) return;
    if (wMen) delwin(wMen);
    wMen = nullptr;
    MenuIsActive = 0;
    // A tall menu also covers the header and the top line.
    for (WINDOW* w : {wTop, wHdr, wTxt}) {
        if (!w) continue;
        touchwin(w);
        wnoutrefresh(w);
    }
    doupdate();
}

void menukey(int key) {
    if (MenuIsActive) {
        // With a menu open, space closes it and a letter runs the item whose hotkey matches,
        // ignoring case; any other key beeps.
        if (key == ' ') {
            killmenu();
            return;
        }
        const MenuRec& menu = Menu[curMen];
        for (int i = 0; i < menu.Count; ++i) {
            if (tolower(static_cast<unsigned char>(menu.Items[i][menu.Hotkey[i]])) == tolower(key & 0xFF)) {
                killmenu();
                curMenpos = i;
                runitem();
                return;
            }
        }
        Beep();
        return;
    }
    // With no menu open, space reopens the last menu and a letter opens the first menu on the bar
    // whose title starts with it.
    if (key != ' ') {
        int found = -1;
        for (int m = 0; m < maxMen && found < 0; ++m)
            if (tolower(static_cast<unsigned char>(Menu[m].Title[0])) == tolower(key & 0xFF)) found = m;
        if (found < 0) {
            Beep();
            return;
        }
        curMen = found;
    }
    showmenu();
}

int menuarrow(int kind) {
    if (!MenuIsActive) return 1;
    const int count = Menu[curMen].Count;
    switch (kind) {
        case 0: Beep(); break;
        case 1:
            killmenu();
            runitem();
            break;
        case 2:
            // Up and Down wrap: Up from item 0 goes to the last item, and Down from the last goes
            // to 0.
            curMenpos = curMenpos > 0 ? curMenpos - 1 : count - 1;
            highlight();
            break;
        case 4:
            curMenpos = curMenpos < count - 1 ? curMenpos + 1 : 0;
            highlight();
            break;
        case 8:
            killmenu();
            // Right and Left wrap over the maxMen menus on the bar. Adding maxMen - 1 keeps the
            // value non-negative: from menu 0 with four menus, Left gives 3.
            curMen = (curMen + 1) % maxMen;
            showmenu();
            break;
        case 16:
            killmenu();
            curMen = (curMen + maxMen - 1) % maxMen;
            showmenu();
            break;
        // Other kinds return 1, as when no menu is open, so the caller handles the key.
        default: return 1;
    }
    return 0;
}
