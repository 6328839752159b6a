// The key tables of the message view: each key names an operation and the
// function that runs it. A null function means the command is not built yet:
// the key does nothing. Later screens bind their commands by filling the
// entry of their key in keys.cc.
#pragma once

#include <cstdint>

/// How a key meets an open menu bar before its own work.
enum class MenuRule : uint8_t {
    Closes,  ///< Control and Meta commands: close an open menu, then run
    Pad,     ///< number block and plain command keys: bell while a menu is open
    Enter,   ///< Enter: runs the menu item while a menu is open
    Arrow,   ///< cursor keys: move in the open menu, else their own work
    Page,    ///< Home, End, Insert, Delete, Page keys: bell while a menu is open
    MenuKey, ///< blank and letters: the menu bar's hot keys
};

struct KeyCommand {
    int Key;             ///< byte read (after ESC or ESC '[' for those tables)
    const char* Name;    ///< the operation, as shown in help and menus
    void (*Run)();       ///< null: not bound yet
    MenuRule Rule;
    int ArrowKind = 0;   ///< menuarrow kind of a cursor key
};

/// Keys read directly in the message view.
extern KeyCommand MainKeys[];
extern const int maxMainKeys;
/// Keys after ESC.
extern KeyCommand MetaKeys[];
extern const int maxMetaKeys;
/// Keys after ESC '[' (the digits read and skip one more key, normally '~').
extern KeyCommand CursorKeys[];
extern const int maxCursorKeys;

/// The entry of `key` in `table`, or null when the key has none.
KeyCommand* findkey(KeyCommand* table, int count, int key);
/// Runs an entry with its menu rule; returns false when it has no function.
bool runkey(const KeyCommand& cmd);
/// Binds the menu bar's items to the commands that exist.
void bindcommands();
