// kivlink: links the replies and subjects of message areas so that the reader
// can follow threads. Run it after kivsort.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/file.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "tools/kivlink/link.h"

namespace {

// Printed by -h; an option that is not listed, or -c without a file, gives exit status 1.
const char* const Usage =
    "Usage: kivlink [-c config] [-q] [area ...]\n"
    "\n"
    "Links the messages of the named areas (all areas when none is named) by\n"
    "their MSGID and REPLY kludges into reply trees and by their subjects into\n"
    "subject chains, for the reader's thread commands. Run it after kivsort.\n"
    "\n"
    "  -c, --config FILE  read FILE instead of ~/.kivrarc\n"
    "  -q, --quiet        no console messages\n"
    "  -h, --help         show this text\n"
    "\n"
    "Exit status: 0 all areas linked, 1 an error (unknown area, locked base,\n"
    "bad configuration, unreadable area).\n";

using AreaList = std::vector<std::pair<std::string, std::string>>;  // name, own path or empty

// Area directories are "+NAME"; a bare "+" is not an area.
bool areadirname(const std::string& name) { return name.size() > 1 && name[0] == '+'; }

/// Every area of the base: the "+NAME" directories of BasePath, then the areas
/// that the areas file places under a path of their own.
AreaList allareas() {
    // An area can be found twice, by directory scan and in the areas file; the name-and-path pair
    // is kept once, in the order it was first found.
    AreaList areas;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& entry : scandirentries(BasePath, areadirname)) {
        std::pair<std::string, std::string> area{entry.substr(1), ""};
        if (seen.insert(area).second) areas.push_back(area);
    }
    // Without an areas file, list tests false and only the scanned directories are returned.
    FileHandle list = openfile(BasePath + "areas", "r");
    char line[256];
    while (list && std::fgets(line, sizeof line, list.get()) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        // Lines starting with "-" and empty lines name no area; lines without a blank are skipped
        // too, since they have no path.
        if (line[0] == '-' || line[0] == '\0') continue;
        char* blank = std::strchr(line, ' ');
        if (blank == nullptr) continue;
        *blank = '\0';
        std::string name = line, path = blank + 1;
        while (!path.empty() && path[0] == ' ') path.erase(0, 1);
        while (!path.empty() && path.back() == ' ') path.pop_back();
        if (path.empty()) continue;
        extendhome(path);
        // A trailing slash, and a name upper-cased like the command-line names, let both be
        // compared as plain strings.
        if (path.back() != '/') path += '/';
        upperstr(name);
        // An entry pointing at BasePath itself is left out, because the directory scan already
        // found the areas there.
        if (path == BasePath) continue;
        std::pair<std::string, std::string> area{name, path};
        if (seen.insert(area).second) areas.push_back(area);
    }
    return areas;
}

}  // namespace

/// kivlink knows no configuration lines of its own.
void spezExt(const char*) {}

// Reads options first, then the configuration, so -c takes effect in loadrc. An area that fails
// sets status 1, but the remaining areas are still linked.
int main(int argc, char** argv) {
    ProgName = "kivlink";
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--config" || a == "-c") {
            if (i + 1 >= argc) {
                printERR("No config-file specified!\n");
                return 1;
            }
            ConfigName = argv[++i];
        } else if (a == "--quiet" || a == "-q") {
            QUIET = 1;
        } else if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            printERR("Unknown param '%s'!\n", a.c_str());
            return 1;
        } else {
            upperstr(a);
            names.push_back(a);
        }
    }
    // loadrc returns 0 when the configuration cannot be parsed.
    if (loadrc(1) == 0) {
        printERR("\nError while parsing ~/.kivrarc\n");
        return 1;
    }
    Log("*Kivra running in LinkMode");

    AreaList areas;
    if (names.empty()) {
        areas = allareas();
    } else {
        // A named area is looked for in the base, then under its own path.
        AreaList all = allareas();
        for (const auto& name : names) {
            auto it = std::find_if(all.begin(), all.end(), [&](const auto& a) { return a.first == name; });
            areas.emplace_back(name, it != all.end() ? it->second : "");
        }
    }

    int status = 0;
    for (const auto& [name, path] : areas) {
        LinkStats stats;
        // An empty path becomes nullptr, which linkarea takes as BasePath.
        int r = linkarea(name, path.empty() ? nullptr : path.c_str(), stats);
        if (r == 1) {
            printERR("No area %s!\n", name.c_str());
            Log("!No area %s", name.c_str());
            status = 1;
            continue;
        }
        if (r != 0) {
            printERR("Can't link %s!\n", name.c_str());
            Log("!Can't link %s", name.c_str());
            status = 1;
            continue;
        }
        // Orphans are replies too, so both counts are reported together.
        printERR("%s: %d messages, %d replies, %d in subject chains\n", name.c_str(), stats.Messages,
                 stats.Replies + stats.Orphans, stats.Subjects);
        Log("-Linked %s: %d messages, %d replies, %d in subject chains", name.c_str(), stats.Messages,
            stats.Replies + stats.Orphans, stats.Subjects);
        if (stats.Cycles != 0) Log("!%s: %d reply loops cut", name.c_str(), stats.Cycles);
        if (stats.Unlinked != 0) {
            printERR("%s: %d messages past index %d left unlinked\n", name.c_str(), stats.Unlinked, MaxLinkIndex);
            Log("!%s: %d messages past index %d left unlinked", name.c_str(), stats.Unlinked, MaxLinkIndex);
        }
    }
    Log("*Leaving LinkMode\n");
    return status;
}
