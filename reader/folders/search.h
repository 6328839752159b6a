// The search of the open folder (M-s): a regular expression in the sender,
// addressee, subject and text of the messages, stepping from match to match.
// The result of a step is in the message view's MBS* globals (view.h), which
// the view highlights and scrolls to.
#pragma once

#include <optional>
#include <string>

#include "core/regex.h"

inline constexpr int MBSFrom = 1;
inline constexpr int MBSTo = 2;
inline constexpr int MBSSubject = 4;
inline constexpr int MBSText = 8;

extern std::string MBSSearchString;  ///< the pattern as typed (at most 79 characters)
extern int MBSFields;                ///< fields searched: MBSFrom | MBSTo | MBSSubject | MBSText
extern Regex MBSExpression;          ///< the compiled pattern
extern std::optional<Regs> MBSRegisters;  ///< registers of the last match; freed after every step
extern std::string MBSString;        ///< the field or text line being searched; empty: start a new one
extern std::string MBSError;         ///< why the last pattern did not compile

/// The M-s command.
void startSearch();
/// The question window; 1 when confirmed with Enter, else 0.
int startsearch();
/// Sets up a search. 0 ready; 1 (and nothing done) when no field is chosen;
/// 2 when the pattern does not compile (MBSError says why; nothing to search).
int initsearch(const std::string& pattern, int from, int to, int subject, int text, int ignoreCase);
/// The message of the next match from `message` on (from its first field
/// when `restart` is set or the last match was elsewhere), or -1.
int searchnext(int message, int restart);
/// The message of the previous match from `message` back, or -1. `restart`
/// starts at the end of `message` even when the last match lies in it.
int searchprev(int message, int restart = 0);
/// Ends the search: pattern, fields and position cleared.
void donesearch();
/// Releases the match registers.
void freeRegs();
