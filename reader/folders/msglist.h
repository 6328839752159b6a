// The message list: the open folder one message per row in the text window,
// with a bar to choose the message to read and keys that change status flags
// singly or for the whole folder.
#pragma once

#include <vector>

#include "core/msgbase.h"
#include "reader/screen/screen.h"

/// Runs the list until the user leaves it: 0 goes on to the folder list,
/// -1 back to the message view.
int listMsgs();
/// Draws the list with message `centre` on the cursor row, the column title,
/// and that message's header in wHdr. Only the visible rows are drawn.
void listmsgs(WINDOW* win, int centre, std::vector<MsgHdrRec>& headers, int W, int S, int scroll);
/// Draws message `index` on `row` of `win` (highlighted on the cursor row).
void listonemsg(WINDOW* win, int index, int row, std::vector<MsgHdrRec>& headers, int W, int S);

/// Name column width for a screen of `cols` columns (20 at 80).
int listnamewidth(int cols);
/// Subject column width for a screen of `cols` columns (20 at 80).
int listsubjectwidth(int cols);
/// A thread root: it has replies but no mother and no brothers.
bool threadroot(const MsgHdrRec& hdr);
