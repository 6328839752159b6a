// The base's `names` and `groups` files: addressee history with abbreviations,
// and named groups of recipients.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/addr.h"

/// Names offered by the address input; entry 0 is empty. Names.size() is the count.
extern std::vector<std::string> Names;
/// Abbreviation of each name ("*jd"), empty when it has none; parallel to Names.
extern std::vector<std::string> ShortNames;

/// Longest group name kept, the '!' included.
inline constexpr size_t MaxGroupName = 19;

struct GroupRec {
    std::string GroupName;                 ///< the group line, '!' included
    std::vector<std::string> MemberNames;
    std::vector<FidoAddr> MemberAddrs;
    std::vector<std::string> MemberSubjects;  ///< empty when none given
    std::vector<uint16_t> MemberFlags;        ///< attribute word, 0 when none given
    int Members() const { return int(MemberNames.size()); }
};

extern std::vector<GroupRec> Groups;  ///< Groups.size() is the number of groups

/// Appends the entries of `names` (the empty entry first).
void initnames();
/// Appends the groups of `groups`.
void initgroups();
/// Empties both name arrays and the groups, before a reload.
void freenames();
void freegroups();
/// Attribute word of flag letters taken two at a time ("crpr" -> bits 1 and 0).
uint16_t parseflags(const std::string& letters);
