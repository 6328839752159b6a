/*
 * Maps keystrokes to shell commands through three tables: MainKeys for single keys, MetaKeys for
 * keys typed after ESC, and CursorKeys for the last character of ESC '[' terminal sequences.
 * dispatchkey sends ESC to metakey, space and letters to the menu, and all other keys to MainKeys.
 * findkey looks a key up, and runkey applies the entry's MenuRule against the menu before calling
 * the command. bindcommands registers thirteen commands with the menu under their names.
 */
#include "reader/shell/keys.h"

#include <cctype>

#include "reader/shell/folder.h"
#include "reader/folders/search.h"
#include "reader/folders/thread.h"
#include "reader/folders/tree.h"
#include "reader/shell/kivread.h"
#include "reader/screen/menu.h"
#include "reader/screen/screen.h"
#include "reader/shell/view.h"
#include "reader/shell/status.h"
#include "reader/folders/folderlist.h"

// Keeps the low five bits: ctrl('A') is 0x41 & 0x1F = 1, and ctrl('H') is 8.
static constexpr int ctrl(char c) { return c & 0x1F; }

// clang-format off
KeyCommand MainKeys[] = {
    {ctrl('A'), "cycle address display",  changeShowAll, MenuRule::Closes},
    {ctrl('D'), "redraw screen",          redrawScreen,  MenuRule::Closes},
    {ctrl('F'), "forward",                nullptr,       MenuRule::Closes},
    {ctrl('G'), "file request from address", nullptr,    MenuRule::Closes},
    {ctrl('H'), "change charset",         changeCharset, MenuRule::Closes},
    {'\t',      "reply tree",             showtree,      MenuRule::Closes},
    {'\n',      "message list",           ListShell,     MenuRule::Enter},
    {ctrl('L'), "toggle 1D/2D links",     toggleLink,    MenuRule::Closes},
    {ctrl('M'), "toggle clearing of marks", toggleClearMarks, MenuRule::Closes},
    {ctrl('N'), "net-reply to destination", nullptr,     MenuRule::Closes},
    {ctrl('O'), "toggle read-only",       toggleReadOnly, MenuRule::Closes},
    {ctrl('R'), "reply to destination",   nullptr,       MenuRule::Closes},
    {ctrl('U'), "toggle new",             toggleNew,     MenuRule::Closes},
    {'*',       "next folder",            nextfolder,    MenuRule::Pad},
    {'/',       "previous folder",        prevfolder,    MenuRule::Pad},
    {'+',       "next protected",         nextprotected, MenuRule::Pad},
    {'-',       "previous protected",     prevprotected, MenuRule::Pad},
    {'0',       "toggle protected",       toggleProtect, MenuRule::Pad},
    {'1',       "previous personal",      prevpersonal,  MenuRule::Pad},
    {'3',       "next personal",          nextpersonal,  MenuRule::Pad},
    {'7',       "previous marked",        prevmarked,    MenuRule::Pad},
    {'9',       "next marked",            nextmarked,    MenuRule::Pad},
    {'5',       "toggle marked",          toggleMark,    MenuRule::Pad},
    {'2',       "first reply",            childlink,     MenuRule::Pad},
    {'8',       "parent message",         motherlink,    MenuRule::Pad},
    {'4',       "previous in thread",     prevlink,      MenuRule::Pad},
    {'6',       "next in thread",         nextlink,      MenuRule::Pad},
    {127,       "delete thread",          deleteThread,  MenuRule::Pad},
};
const int maxMainKeys = int(sizeof MainKeys / sizeof MainKeys[0]);

KeyCommand MetaKeys[] = {
    {'0', "editor help",          nullptr,     MenuRule::Closes},
    {'1', "global help",          nullptr,     MenuRule::Closes},
    {'2', "keyboard help",        nullptr,     MenuRule::Closes},
    {'h', "keyboard help",        nullptr,     MenuRule::Closes},
    {'3', "numeric pad help",     nullptr,     MenuRule::Closes},
    {'4', "folder help",          nullptr,     MenuRule::Closes},
    {'5', "message help",         nullptr,     MenuRule::Closes},
    {'6', "tree help",            nullptr,     MenuRule::Closes},
    {'7', "file request help",    nullptr,     MenuRule::Closes},
    {'8', "search help",          nullptr,     MenuRule::Closes},
    {'9', "regular expression help", nullptr,  MenuRule::Closes},
    {'a', "next aka",             cycleAka,    MenuRule::Closes},
    {'b', "change sender",        nullptr,     MenuRule::Closes},
    {'c', "crosspost",            nullptr,     MenuRule::Closes},
    {'d', "change addressee",     nullptr,     MenuRule::Closes},
    {'e', "export",               nullptr,     MenuRule::Closes},
    {'f', "folder list",          FolderShell, MenuRule::Closes},
    {'g', "file request",         nullptr,     MenuRule::Closes},
    {'i', "folder information",   folderInfo,  MenuRule::Closes},
    {'j', "change subject",       nullptr,     MenuRule::Closes},
    {'k', "kludge lines",         showKludges, MenuRule::Closes},
    {'l', "message list",         ListShell,   MenuRule::Closes},
    {'n', "net-reply",            nullptr,     MenuRule::Closes},
    {'o', "choose origin",        nullptr,     MenuRule::Closes},
    {'p', "print",                nullptr,     MenuRule::Closes},
    {'r', "reply",                nullptr,     MenuRule::Closes},
    {'s', "search",               startSearch, MenuRule::Closes},
    {'t', "change text",          nullptr,     MenuRule::Closes},
    {'u', "user utility",         nullptr,     MenuRule::Closes},
    {'w', "about",                nullptr,     MenuRule::Closes},
    {'x', "quit",                 quitKivra,   MenuRule::Closes},
    {'y', "change attributes",    nullptr,     MenuRule::Closes},
};
const int maxMetaKeys = int(sizeof MetaKeys / sizeof MetaKeys[0]);

// These are the final characters of the VT sequences ESC [ A to D for the arrows and ESC [ 1~ to
// 6~ for Home, Insert, Delete, End, Page Up and Page Down. The fifth field is passed to menuarrow.
KeyCommand CursorKeys[] = {
    {'A', "line back",            lineback,  MenuRule::Arrow, 2},
    {'B', "line on",              lineon,    MenuRule::Arrow, 4},
    {'C', "next message",         nextmsg,   MenuRule::Arrow, 8},
    {'D', "previous message",     prevmsg,   MenuRule::Arrow, 16},
    {'1', "first page",           firstpage, MenuRule::Page},
    {'2', "new message",          nullptr,   MenuRule::Page},
    {'3', "delete message",       deleteMsg, MenuRule::Page},
    {'4', "last page",            lastpage,  MenuRule::Page},
    {'5', "page back",            pageback,  MenuRule::Page},
    {'6', "page on",              pageon,    MenuRule::Page},
};
const int maxCursorKeys = int(sizeof CursorKeys / sizeof CursorKeys[0]);
// clang-format on

KeyCommand* findkey(KeyCommand* table, int count, int key) {
    // Linear search in which the first matching entry wins, so both '2' and 'h' in MetaKeys work.
    for (int i = 0; i < count; ++i)
        if (table[i].Key == key) return &table[i];
    return nullptr;
}

bool runkey(const KeyCommand& cmd) {
    // The rule is applied before the command. When menuarrow returns false or a Page key is
    // pressed with a menu open, the key counts as handled and the command is not run.
    switch (cmd.Rule) {
    case MenuRule::Closes:
        killmenu();
        break;
    case MenuRule::Pad:
        if (!menuarrow(0)) return true;
        break;
    case MenuRule::Page:
        if (MenuIsActive) {
            Beep();
            return true;
        }
        break;
    case MenuRule::Enter:
        if (!menuarrow(1)) return true;
        break;
    case MenuRule::Arrow:
        if (!menuarrow(cmd.ArrowKind)) return true;
        break;
    case MenuRule::MenuKey:
        menukey(cmd.Key);
        return true;
    }
    // An entry without a function still applies its menu rule, then reports false.
    if (!cmd.Run) return false;
    cmd.Run();
    return true;
}

void metakey() {
    int key = readkey();
    // ESC ESC opens the menu bar as a space would.
    if (key == 27) {  // ESC ESC: the menu bar
        menukey(' ');
        return;
    }
    if (key == '[') {
        key = readkey();
        KeyCommand* cmd = findkey(CursorKeys, maxCursorKeys, key);
        // An unknown sequence is dropped before its '~' is read.
        if (!cmd) return;
        // For the digit keys the '~' that ends the sequence is consumed so it is not read as a
        // separate key.
        if (key >= '1' && key <= '6') readkey();  // the closing '~', not examined
        runkey(*cmd);
        return;
    }
    // The lookup is case-sensitive, so an uppercase letter after ESC finds nothing and is ignored.
    if (KeyCommand* cmd = findkey(MetaKeys, maxMetaKeys, key)) runkey(*cmd);
}

void dispatchkey(int key) {
    if (key == 27) {
        metakey();
        return;
    }
    // Space and ASCII letters always go to the menu and so never reach MainKeys. The key < 128
    // test keeps larger codes away from isalpha.
    if (key == ' ' || (key < 128 && std::isalpha(key))) {
        menukey(key);
        return;
    }
    // 127 (DEL) and the control keys are looked up here; other keys are ignored.
    if (KeyCommand* cmd = findkey(MainKeys, maxMainKeys, key)) runkey(*cmd);
}

void bindcommands() {
    // Registers each command with bindmenu under its identifier spelled as a string. Only these
    // thirteen are registered here.
    bindmenu("quitKivra", quitKivra);
    bindmenu("cycleAka", cycleAka);
    bindmenu("redrawScreen", redrawScreen);
    bindmenu("changeShowAll", changeShowAll);
    bindmenu("showKludges", showKludges);
    bindmenu("startSearch", startSearch);
    bindmenu("toggleClearMarks", toggleClearMarks);
    bindmenu("toggleLink", toggleLink);
    bindmenu("FolderShell", FolderShell);
    bindmenu("ListShell", ListShell);
    bindmenu("changeCharset", changeCharset);
    bindmenu("toggleReadOnly", toggleReadOnly);
    bindmenu("folderInfo", folderInfo);
}
