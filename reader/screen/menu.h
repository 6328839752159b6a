// The menu bar on the last screen row: five pull-up menus that offer the
// reader's commands next to their Meta and Control keys.
#pragma once

#include "reader/screen/screen.h"

/// A menu command; null until the command is bound (the item then only beeps).
using MenuAction = void (*)();

inline constexpr int maxMenuItems = 15;
inline constexpr int maxUtilityItems = 10;

struct MenuRec {
    int Count;                        ///< number of items
    int Width;                        ///< columns of the item texts
    int Column;                       ///< bar column of the title
    char Title[8];
    char Items[maxMenuItems][24];
    int Hotkey[maxMenuItems];         ///< index in the item text of its letter
    const char* Command[maxMenuItems];///< name of the command each item runs
    MenuAction Action[maxMenuItems];  ///< the command itself, once bound
};

inline constexpr int maxMenus = 5;
extern MenuRec Menu[maxMenus];
extern int maxMen;        ///< menus on the bar: 4, or 5 with utilities
extern int MenuIsActive;  ///< a menu is open
extern int curMen;        ///< the open or last opened menu
extern int curMenpos;     ///< the current item of the open menu
extern WINDOW* wMen;      ///< the pull-up window

/// Binds `action` to every item whose command is named `command`
/// (e.g. bindmenu("quitKivra", quitKivra)). Returns the number of items bound.
int bindmenu(const char* command, MenuAction action);

/// Draws the bar on wHlp.
void initmenu();
/// A letter or the space bar from the main loop.
void menukey(int key);
/// Movement keys from the main loop: 0 other, 1 Enter, 2 Up, 4 Down, 8 Right,
/// 16 Left. 1 when no menu is open (the caller acts on the key), else 0.
int menuarrow(int kind);
/// Opens menu curMen.
void showmenu();
/// Draws the open menu's items.
void highlight();
/// Closes the open menu, if any.
void killmenu();
