// Pop-up windows: the list viewer with its yes/no mode, the chooser, the wait
// box for outside programs, name completion and the log of the last outside run.
#pragma once

#include <string>
#include <vector>

#include "core/textline.h"
#include "reader/screen/screen.h"

/// The window of the current wait box, or null.
extern WINDOW* EXTWin;
/// The name prefix selectfile compares with during one directory scan.
extern std::string expandfname;
/// The folder names fldlm completes from (the shell sets it to its folder table).
extern std::vector<std::string> (*FolderNames)();

/// Shows `list` in a framed window until Enter; in yes/no mode until y or n.
/// 1 after "yes", else 0 (also when no window could be made).
int scrolltext(const std::vector<TextLine>& list, const char* title, int yesno);

/// A key handler of scrollchoice: (key, 1 when typed after ESC) -> result or -1.
using ChoiceKeyHandler = int (*)(int key, int meta);
/// Lets the user choose an entry of `list`: its index, the handler's result,
/// or -1 when cancelled or when no window could be made.
int scrollchoice(const std::vector<TextLine>& list, const char* title, ChoiceKeyHandler handler);

/// Draws entries first .. first + rows - 1 of `list` on rows 1.. of `win`.
void showscrtext(WINDOW* win, const std::vector<TextLine>& list, int first, int rows);
/// Draws the visible part of a chooser list with entry `selected` highlighted.
void showchotext(WINDOW* win, const std::vector<TextLine>& list, int selected, int rows);

/// Opens the wait box shown while an outside program runs.
void EXTWait(const char* text);
/// Closes the wait box.
void EXTEnd();

/// Completes a folder name from its first letters (case-blind): `out` becomes
/// the name, or the longest common beginning of several. Null (and `out`
/// empty) when no folder matches.
const char* fldlm(const char* prefix, std::string& out);
/// The same over the given folder names.
const char* fldlm(const char* prefix, std::string& out, const std::vector<std::string>& names);

/// Completes the file name in `path` against its directory (a chooser when
/// several names fit); a directory gets a final '/'.
void expandFilename(std::string& path);
/// True for a directory entry that begins with expandfname and is not . or ..
bool selectfile(const std::string& name);

/// The log lines written by the last outside run (between its two '*' lines,
/// from the remembered log position), without their prefix. Returns the count.
int showlog(std::vector<TextLine>& list);
