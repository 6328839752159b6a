// Nodelist lookup: the compiled index files in NodelistPath, looked up by
// address (hash index) and by sysop name (B-tree index).
//
// The files, written by kivnl and only read here:
//   kvnx.Userlist   text, one line per entry:
//                   <type letter><address>,<system>,<location>,<sysop>,<phone>,<baud>[,<flags>]
//                   the sysop name with its first word moved to the end
//                   ("Hans Meier" is stored as "Meier Hans").
//   kvnx.Nodeindex  N slots of int32 (little-endian): -1 empty, else the byte
//                   position of a user-list line; open addressing keyed by getkey.
//   kvnx.Nameindex  int32 root node number, then nodes of ten int32 each:
//                   count, child0, key0, child1, key1, ..., key3, child4.
//                   Keys are user-list positions ordered by sysop name, case-blind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/addr.h"

/// File names of the compiled nodelist, relative to NodelistPath.
inline constexpr const char* UserlistName = "kvnx.Userlist";
inline constexpr const char* NodeindexName = "kvnx.Nodeindex";
inline constexpr const char* NameindexName = "kvnx.Nameindex";

/// Longest user-list line the reader reads, without its line feed.
inline constexpr size_t MaxUserLine = 254;
/// Keys per name-index node, and the node size in bytes.
inline constexpr int NameKeys = 4;
inline constexpr int NameNodeSize = 40;

/// Type codes of nodelist entries (index into NodeType); NoType for unknown letters.
enum : uint8_t { ZoneType, RegionType, HostType, HubType, PvtType, HoldType, DownType, NodeEntryType, PointType };
inline constexpr uint8_t NoType = 255;
/// Type names shown for the codes above.
extern const char NodeType[9][7];
/// Type letters of the user list, same order as NodeType.
inline constexpr char NodeTypeLetters[] = "ZRHUVODNP";

/// One nodelist entry as looked up.
struct NodeEntryRec {
    uint8_t Type = NoType;  ///< NodeType index, NoType when unknown
    FidoAddr Addr;
    std::string System;     ///< system name
    std::string Location;
    std::string Sysop;      ///< stored order: last name first
    std::string Phone;
    int Baud = 0;
    std::string Flags;      ///< empty when the line has none
};

/// Matches of the last name search, in name order (maxEntries is its size).
extern std::vector<NodeEntryRec> Entries;

/// Looks up one full address text ("2:240/5" or "2:240/5.3"); 0 found, 1 not found
/// or no index.
int keyentry(const char* text, NodeEntryRec& entry);
/// keyentry on the address, then on its boss node when the point is not listed.
int addrentry(const FidoAddr& addr, NodeEntryRec& entry);
/// Reads and parses the user-list line at byte `pos`; 0 on success, 1 when unreadable.
int getentry(std::FILE* userlist, long pos, NodeEntryRec& entry);
/// Appends to Entries every line below name-index node `node` whose sysop name
/// begins with `text` (case-blind), in name order.
void searchstr(std::FILE* nameindex, std::FILE* userlist, const std::string& text, int32_t node);
/// Releases the texts of one record.
void freeentry(NodeEntryRec& entry);

/// The search text for a typed name: "First Last" becomes "Last First";
/// a single word stays as it is.
std::string searchname(const std::string& name);
/// The non-screen part of a name search: empties Entries and fills it with the
/// matches of `name` (first name first). Returns 1 when the index files are missing.
int findnames(const std::string& name);
/// Moves Entries[index] into `entry` and releases all other matches. Returns 0,
/// or 1 (only releasing) when index is out of range, e.g. -1 for a cancelled pick.
int takeentry(int index, NodeEntryRec& entry);

// Shared with the compiler, which must write exactly what is read here.

/// Case-blind comparison of the first n bytes (ASCII letters folded; other bytes as
/// unsigned values), the order of the name index.
int namecmp(const char* a, const char* b, size_t n);
/// First probe slot (counted from 1) of key in a table of n slots.
int32_t firstslot(uint64_t key, int32_t n);
/// Probe step of key.
int32_t slotstep(uint64_t key);
/// The slot probed after slot s.
inline int32_t nextslot(int32_t s, int32_t step, int32_t n) { return (s + step) % n + 1; }
