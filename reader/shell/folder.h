// The folder table: one entry per area plus separator lines, kept in the
// base's `areas` file, and the open area's current message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/msgbase.h"

// FldStatus bits.
inline constexpr uint8_t FldNew = 0x01;       ///< the area has new messages
inline constexpr uint8_t FldSelected = 0x02;  ///< selected in the folder list

/// Longest area name a folder holds.
inline constexpr size_t MaxFldName = 39;
/// Longest line of the `areas` file that is read.
inline constexpr size_t MaxAreasLine = 79;

struct FolderRec {
    uint8_t FldStatus = 0;
    uint16_t FldPersonal = 0;  ///< NewPersonalMsgs of the area when last read
    uint16_t FldMarked = 0;    ///< MarkedMsgs of the area when last read
    std::string FldName;       ///< area name, or separator text beginning with '-'
    std::string FldPath;       ///< the area's base path; empty means BasePath
    int32_t FldNumber = 0;     ///< display number of an area; -1 for a separator

    bool separator() const { return !FldName.empty() && FldName[0] == '-'; }
    /// FldPath for the core's path arguments (null means BasePath).
    const char* path() const { return FldPath.empty() ? nullptr : FldPath.c_str(); }
};

extern std::vector<FolderRec> Folder;  ///< the table; entry 0 is always NETMAIL (size: the count)
extern int curFld;     ///< index of the open area
extern int widFld;     ///< length of the longest FldName
extern int reFld;      ///< areas added by the start-up rescan
extern int TotalRecs;  ///< text blocks of the open area as openarea returned them
extern int curMsg;     ///< index of the current message
extern int pseudoEmpty;  ///< 1 when the open area has messages but all are deleted

/// Builds the table from `areas` and the base directory, opens the current area
/// and settles on a message. 1 on success, 0 when the area cannot be opened.
int initmb();
/// Writes the table to `areas` through a new file renamed over the old one, so
/// a failed write never costs the old list. 1 on success.
int savefolder();
/// Numbers the areas from 0 (separators -1) and sets widFld.
void renumberfld();
/// Moves record `from` to index `to`; curFld keeps naming the same folder.
void movefld(int from, int to);
/// Appends base directories that are not folders yet; returns how many.
int rescanfld();
/// Filter of the rescan: a "+NAME" entry whose NAME is no folder yet.
bool selectfld(const std::string& entry);
/// Order of the rescan: byte order of the entry names.
bool sortfld(const std::string& a, const std::string& b);
/// Settles curMsg on a message that is not deleted (at or after it first),
/// or sets pseudoEmpty when there is none.
void findundel();
/// Switches the open area to folder `fld`: the open area's headers and
/// LastMsg are saved, the other is opened with its headers, aliases and
/// origins, and curMsg settles on its LastMsg. 0 (with the old area open
/// again) when the folder cannot be opened.
int openfld(int fld);
/// Copies the open area's counters into its folder record.
void refreshfld();
/// The message view's steps to the next and previous folder (keys * and /).
void nextfolder();
void prevfolder();
/// One line of an `areas` file: without its line end, cut to `max` characters,
/// trailing blanks removed. false at the end of the file.
bool readareasline(std::FILE* f, std::string& line, size_t max = std::string::npos);
/// Folder index of area `name` (exact), or -1.
int findfld(const std::string& name);
