// The toss run of kivsort: unpack bundles, toss every inbound packet, keep or
// remove the processed packets, and answer with an exit status.
#pragma once

#include <string>

#include "tosser/import.h"

/// Exit statuses of a run.
inline constexpr int TossNoMail = 0;    ///< no packet was addressed to us
inline constexpr int TossMail = 100;    ///< at least one packet was addressed to an aka
inline constexpr int TossNoInbound = 2; ///< the inbound directory could not be scanned
inline constexpr int TossFailure = 1;   ///< command line, configuration, lock or base write

/// The whole program: command line, configuration, toss, report. Returns the exit status.
int tossrun(int argc, char** argv);

/// True for the name of an archived mail bundle ("xxxxxxxx.mo1" and the other days).
bool isbundle(const std::string& name);

enum class PacketResult { Tossed, Refused, Failed };
/// Checks the header of the packet on `fd` (which may be -1 for one that could not
/// be opened) and imports its messages when it is addressed to one of the akas.
/// `ph` receives the header (zeros for what could not be read).
PacketResult tosspacket(int fd, const std::string& name, PktHeader& ph);

/// Moves `from` to `dir` + `name` without replacing anything there: a taken name
/// gets a number (before a ".pkt" ending). Works across file systems. Returns the
/// path used, or an empty text on failure (errno says why).
std::string keepfile(const std::string& from, const std::string& dir, const std::string& name);

/// Counters of the run.
extern unsigned ProcessedPkts;
