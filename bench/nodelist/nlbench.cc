// The nodelist benchmark's helper: generates a St. Louis nodelist and a point
// list, and times the reader's lookups on the compiled files.
//
//   nlbench gen NODELIST POINTLIST ENTRIES POINTS   writes both lists
//   nlbench lookup DIR COUNT                        times COUNT address and
//                                                   COUNT/10 name lookups

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "reader/tools/nodelist.h"

namespace {

// Both tables have 16 entries, which the % 16 picks in sysop and in the name lookups rely on.
const char* const First[] = {"Anna", "Bernd", "Carla", "Dieter", "Erik", "Frieda", "Gert", "Hanna", "Ingo",
                             "Jutta", "Klaus", "Lena", "Max", "Nina", "Otto", "Paula"};
const char* const Last[] = {"Abel", "Bauer", "Becker", "Fischer", "Hoffmann", "Koch", "Meier", "Meyer",
                            "Mueller", "Richter", "Schmidt", "Schneider", "Schulz", "Wagner", "Weber", "Zahn"};

unsigned next(unsigned& seed) { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffffff; }

// A quarter of the names get "-Lang" appended.
std::string sysop(unsigned& seed) {
    return std::string(First[next(seed) % 16]) + "_" + Last[next(seed) % 16] + (next(seed) % 4 ? "" : "-Lang");
}

// Prints and returns in its count every nodelist line written, including zone, region and host
// lines.
int gen(const char* nodelist, const char* pointlist, unsigned entries, unsigned points) {
    std::FILE* nl = std::fopen(nodelist, "w");
    std::FILE* pl = std::fopen(pointlist, "w");
    // If only one of the files opens, the run ends with status 1.
    if (!nl || !pl) return 1;
    unsigned seed = 1, written = 0;
    std::fprintf(nl, ";A Generated nodelist\r\n");
    // Zones, each with a region and 50 hosts; the remaining entries are nodes.
    const unsigned perhost = entries > 208 ? (entries - 208 + 199) / 200 : 0;
    // Zones 1 to 4, each region numbered ten times its zone.
    for (unsigned z = 1; z <= 4; ++z) {
        std::fprintf(nl, "Zone,%u,Zone_%u,Somewhere,%s,1-555-%04u,33600,CM,XA,IBN\r\n", z, z, sysop(seed).c_str(), z);
        std::fprintf(nl, "Region,%u,Region_%u,Somewhere,%s,1-555-1%03u,33600,CM,XA\r\n", z * 10, z,
                     sysop(seed).c_str(), z);
        written += 2;
        for (unsigned n = 100; n < 150; ++n, ++written) {
            std::fprintf(nl, "Host,%u,Net_%u,City_%u,%s,1-555-%04u,33600,CM,XA,V34,IBN:binkp.net%u.example\r\n", n,
                         n, n, sysop(seed).c_str(), n, n);
            for (unsigned i = 0; i < perhost; ++i, ++written) {
                // Six of the ten keywords are empty, so about 60 percent are plain nodes and 10
                // percent each Hub, Pvt, Hold and Down.
                static const char* const kw[] = {"", "", "", "", "", "Hub", "Pvt", "Hold", "Down", ""};
                std::fprintf(nl, "%s,%u,System_%u_%u,City_%u,%s,1-555-%u%04u,%u,CM,XA,V34,V42b,IBN,ITN\r\n",
                             kw[next(seed) % 10], i + 1, n, i + 1, n, sysop(seed).c_str(), n, i + 1,
                             next(seed) % 2 ? 33600 : 9600);
            }
        }
    }
    // Only the nodelist gets the 0x1a end mark.
    std::fputc(0x1a, nl);
    for (unsigned p = 0; p < points; ++p) {
        // Every tenth point opens a new Boss block, with zone 1 + (p/10) % 4, net 100 + (p/40) %
        // 50 and node 1 + p/2000, and the points under it are numbered 1 to 10.
        if (p % 10 == 0) std::fprintf(pl, "Boss,%u:%u/%u\r\n", 1 + (p / 10) % 4, 100 + (p / 40) % 50, 1 + p / 2000);
        std::fprintf(pl, "Point,%u,Point_%u,City,%s,-Unpublished-,9600,XA\r\n", p % 10 + 1, p, sysop(seed).c_str());
    }
    std::fclose(nl);
    std::fclose(pl);
    // The line count printed may exceed ENTRIES because nodes per host are rounded up.
    std::printf("%u\n", written);
    return 0;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int lookup(const char* dir, unsigned count) {
    NodelistPath = std::string(dir) + "/";
    unsigned seed = 7, found = 0;
    NodeEntryRec e;
    auto t0 = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < count; ++i) {
        char text[32];
        // Zones 1 to 4 and nets 100 to 149 always exist, but node numbers 0 to 399 are only partly
        // written, so the found count depends on nodes per host.
        std::snprintf(text, sizeof text, "%u:%u/%u", 1 + next(seed) % 4, 100 + next(seed) % 50, next(seed) % 400);
        // keyentry returns 0 for a found address.
        found += keyentry(text, e) == 0;
    }
    double addr = seconds(t0);
    // One name search runs for every ten address lookups.
    unsigned names = count / 10, matches = 0;
    t0 = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < names; ++i) {
        std::string name = std::string(First[next(seed) % 16]) + " " + Last[next(seed) % 16];
        if (findnames(name) != 0) return 1;
        // findnames leaves its matches in the global Entries, whose size is added up here.
        matches += unsigned(Entries.size());
    }
    double name = seconds(t0);
    std::printf("  %-28s %8.1f us each  (%u of %u found)\n", "address lookup (keyentry)", addr * 1e6 / count, found,
                count);
    std::printf("  %-28s %8.1f us each  (%.0f matches on average)\n", "name search (findnames)",
                name * 1e6 / names, double(matches) / names);
    return 0;
}

}  // namespace

void spezExt(const char*) {}

// gen needs exactly four arguments and lookup two; anything else prints the usage and returns 1.
int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "gen" && argc == 6)
        return gen(argv[2], argv[3], unsigned(std::atoi(argv[4])), unsigned(std::atoi(argv[5])));
    if (mode == "lookup" && argc == 4) return lookup(argv[2], unsigned(std::atoi(argv[3])));
    std::fprintf(stderr, "usage: nlbench gen NODELIST POINTLIST ENTRIES POINTS | lookup DIR COUNT\n");
    return 1;
}
