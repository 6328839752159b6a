// The pick screen of the nodelist name search: the matches in a scrolling
// list with a node information window, and the name search built on it.
#pragma once

#include <string>

#include "reader/screen/screen.h"
#include "reader/tools/nodelist.h"

/// Lets the user pick one of Entries; its index, or -1 when cancelled.
int chooseone();
/// Draws the pick list in `win` with entry `current` on the middle row.
void listnl(WINDOW* win, int current);
/// Searches `name` (first name first) in the name index and lets the user pick
/// a match, which is moved into `entry`. 0 when an entry was picked; 1 when the
/// index is missing, nothing matches or the user cancelled.
int nameentry(const std::string& name, NodeEntryRec& entry);
