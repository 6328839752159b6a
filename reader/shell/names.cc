/*
 * Loads the base's names and groups files into the global lists used by address input. readlines
 * splits a file into lines, drops a trailing CR and cuts each line at MaxLine. initnames turns
 * lines into names with optional abbreviations, and initgroups builds groups whose member fields
 * are kept in parallel vectors. Both only append, so a reload must call freenames or freegroups
 * first.
 */
#include "reader/shell/names.h"

#include <cctype>
#include <cstdio>

#include "core/config.h"
#include "core/file.h"

std::vector<std::string> Names;
std::vector<std::string> ShortNames;
std::vector<GroupRec> Groups;

/// Longest line of the names and groups files that is read.
static constexpr size_t MaxLine = 1023;

/// The lines of a base file, each without its line break and cut to MaxLine.
static std::vector<std::string> readlines(const std::string& name) {
    std::vector<std::string> lines;
    FileHandle f = openfile(BasePath + name, "r");
    // A missing file gives no lines, which leaves the lists as they were.
    if (!f) return lines;
    std::string line;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = std::fgetc(f.get())) != EOF && c != '\n') line.push_back(char(c));
        // A last line without a line break is kept, but the empty piece after a closing newline is
        // not: "a\nb" and "a\nb\n" both give two lines.
        more = c != EOF;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > MaxLine) line.resize(MaxLine);
        if (more || !line.empty()) lines.push_back(line);
    }
    return lines;
}

void initnames() {
    // The empty entry 0 is added on each call, so Names and ShortNames start parallel.
    Names.emplace_back();
    ShortNames.emplace_back();
    for (const std::string& line : readlines("names")) {
        if (line.empty()) continue;
        // A starred line holds the abbreviation, star included, before the first comma and the
        // name after it. A starred line with no comma is dropped.
        if (line[0] == '*') {
            size_t comma = line.find(',');
            if (comma == std::string::npos) continue;
            ShortNames.push_back(line.substr(0, comma));
            Names.push_back(line.substr(comma + 1));
        } else {
            ShortNames.emplace_back();
            Names.push_back(line);
        }
    }
}

void freenames() {
    Names.clear();
    ShortNames.clear();
}

uint16_t parseflags(const std::string& letters) {
    uint16_t flags = 0;
    // Letters are taken in pairs, so a lone last letter is ignored; a pair that matches no
    // NAMEFLAG entry adds nothing.
    for (size_t i = 0; i + 1 < letters.size(); i += 2) {
        char a = char(std::tolower(static_cast<unsigned char>(letters[i])));
        char b = char(std::tolower(static_cast<unsigned char>(letters[i + 1])));
        for (int bit = 0; bit < 16; ++bit)
            if (NAMEFLAG[bit][0] == a && NAMEFLAG[bit][1] == b) {
                flags |= uint16_t(1u << bit);
                break;
            }
    }
    return flags;
}

void initgroups() {
    bool any = false;  // member lines before the first group line are ignored
    for (const std::string& line : readlines("groups")) {
        if (!line.empty() && line[0] == '!') {
            GroupRec group;
            // The name keeps its '!' and is cut to MaxGroupName characters.
            group.GroupName = line.substr(0, MaxGroupName);
            Groups.push_back(std::move(group));
            any = true;
            continue;
        }
        if (!any) continue;
        // Member line: name,address[,subject[,flags]]. A line without a comma, or with an address
        // that Str2Addr rejects, is skipped.
        size_t c1 = line.find(',');
        if (c1 == std::string::npos) continue;
        std::string name = line.substr(0, c1);
        size_t c2 = line.find(',', c1 + 1);
        std::string addr = line.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
        std::string subject;
        uint16_t flags = 0;
        if (c2 != std::string::npos) {
            size_t c3 = line.find(',', c2 + 1);
            subject = line.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1);
            if (c3 != std::string::npos) flags = parseflags(line.substr(c3 + 1));
        }
        FidoAddr fa;
        if (Str2Addr(addr, &fa) != 0) continue;
        // Members go to the last group read, and each of the four vectors gets one entry so they
        // stay the same length.
        GroupRec& group = Groups.back();
        group.MemberNames.push_back(name);
        group.MemberAddrs.push_back(fa);
        group.MemberSubjects.push_back(subject);
        group.MemberFlags.push_back(flags);
    }
}

void freegroups() { Groups.clear(); }
