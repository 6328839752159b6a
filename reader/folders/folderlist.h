// The folder list: choosing the open folder, keeping the folder table in
// order (select, move, insert, delete, import), the folder information
// window, and the message view's steps to the next and previous folder.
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
/// The message view's steps to the next and previous folder.
void nextfolder();
void prevfolder();

/// True when record `index` counts as selected: its own mark or its group head's.
bool fldselected(int index);
/// Makes record `index` the open folder: saves the open one (unless
/// `saveopen` is 0, when it was closed already), opens the other, loads its
/// headers, alias and origin lines, settles on a message that is not deleted
/// and chooses the aka. 0 (and the old folder open again) when it cannot be opened.
int switchfolder(int index, int saveopen = 1);
/// Copies the open area's counters into its folder record.
void refreshfld();
