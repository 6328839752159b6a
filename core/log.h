// The shared log file, console error output and the message base lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

/// Program name written into log lines and the lock ("kivread", "kivsort", ...).
extern std::string ProgName;
/// Non-zero suppresses console messages (the tosser's quiet option).
extern int QUIET;
/// Log size remembered by savelogpos.
extern long logpos;

/// Appends one line "%c [date prog(pid)] message"; the first character of
/// `format` is the level mark. Never fails its caller.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Gives the log file the base's mode and group (a regular file only).
void setlogmode();
/// printf to standard error unless QUIET.
void printERR(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Trims the log to LogSize kilobytes, cutting between two runs.
void EndLog();
void savelogpos();
int logposchanged();

/// The lock record as held in memory.
struct LockRec {
    uint32_t Pid = 0;
    char Program[20] = {};
    char Date[20] = {};
    char Host[400] = {};
};
extern LockRec Lock;

/// Takes the base lock. 0 when held by this process now, 1 when not.
int LOCKBase(int verbose);
/// Removes the lock file.
void UNLOCKBase();
/// Reads the lock line. 1 when it was readable, 0 otherwise.
int readLOCK(LockRec& record, std::FILE* stream);
/// Writes the lock line "%u %s %s %s". 1 on success.
int writeLOCK(const LockRec& record, std::FILE* stream);
