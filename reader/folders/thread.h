// Reply threads of the open folder: steps along the link words of the header
// records (2D: mother, first reply, brothers; 1D: subject chains), the steps
// to the next or previous marked, personal or protected message, deleting a
// whole thread, and the link mode and clear-marks switches.
#pragma once

#include <cstdint>

struct MsgHdrRec;

/// The message a link word names, or -1 for none (or an index outside the folder).
int linktarget(uint16_t link);

// Steps along one link word; beep when the link leads nowhere. Deleted
// messages on the way are passed by following the same link word from them.
void Mother();
void Child();
void prevBrother();
void nextBrother();
void prevSubject();
void nextSubject();
/// Keys 4 and 6: the brother in 2D mode, the subject chain in 1D mode.
void prevlink();
void nextlink();
/// Keys 8 and 2: Mother and Child in 2D mode; nothing in 1D mode.
void motherlink();
void childlink();

// Steps to the next or previous message with a flag that is not deleted.
void nextmarked();
void prevmarked();
void nextpersonal();
void prevpersonal();
void nextprotected();
void prevprotected();

/// Deletes the thread of the current message after a confirmation.
void deleteThread();
/// Deletes `message` with every brother after it and all their replies
/// (protected ones too); counters follow. Returns the number newly deleted.
int deltree(int message);

void toggleLink();
void toggleClearMarks();

/// Runs the command the menu bar binds under `name` (e.g. "showTreeHelp");
/// false when nothing is bound to it.
bool runbound(const char* name);
