// The folder list: choosing the open folder, keeping the folder table in
// order (select, move, insert, delete, import) and the folder information
// window.
#pragma once

#include <string>

#include "reader/screen/screen.h"

/// Runs the folder list: -1 back to the message view, 1 on to the message list.
int changeFolder();
/// Draws the list with record `centre` on the cursor row; a non-zero `moving`
/// leaves the bottom line (the move text) alone.
void showFld(WINDOW* win, int centre, const std::string& folderFormat, const std::string& separatorFormat,
             int moving);
/// Asks for another base's path and appends its areas after "-Import-Result:".
/// Returns the index of that separator, or `index` when nothing was imported.
int importFolders(int index);
/// The folder information window for record `index`.
void folderinfo(int index);
/// The folder information of the open folder (M-i).
void folderInfo();
/// True when record `index` counts as selected: its own mark or its group head's.
bool fldselected(int index);
