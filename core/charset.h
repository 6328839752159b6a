// Character sets: Latin-1 in the base, IBM PC code page 437 on import.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int LATIN1 = 0;
inline constexpr int IBMPC = 1;

/// Names of the two sets; the first is the display name, the list ends at an empty name.
extern const char CHRSETS[2][5][10];
/// Translation into Latin-1 by (set, byte).
extern const unsigned char SETS[2][256];
/// 0 not allowed, 1 printable ASCII, 2 letter with an ASCII spelling, 0xFF other allowed.
extern const unsigned char PRINTABLECHAR[256];

struct ConvertCharRec {
    int32_t Char;
    char Repl[8];
};
inline constexpr int maxCONVERTCHAR = 7;
extern const ConvertCharRec CONVERTCHAR[maxCONVERTCHAR];

/// Translate table for matching without regard to case (with umlauts).
extern const unsigned char RE_ICASE_TRANS_MAP[256];
/// Latin-1 back to each set.
extern const unsigned char BACK[2][256];

/// In place: each byte through SETS[set], bytes that are not allowed become '#'.
void transstr(char* text, int set);
void transstr(std::string& text, int set);
/// In place: each byte through BACK[set].
void transback(char* text, int set);

/// The set whose names contain `name` (case-blind), set 0 first; -1 for none.
int findcharset(const char* name);
