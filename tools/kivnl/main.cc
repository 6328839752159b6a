// kivnl: compiles a FidoNet nodelist (St. Louis format) and optionally point
// lists into the three index files that the reader's nodelist lookup reads.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/addr.h"
#include "core/file.h"
#include "reader/tools/nodelist.h"

namespace {

// Printed to standard output for -h, and to standard error together with option errors.
const char* const Usage =
    "Usage: kivnl [-z zone] [-p pointlist]... nodelist outdir\n"
    "\n"
    "Compiles a FidoNet nodelist in St. Louis format into kvnx.Userlist,\n"
    "kvnx.Nodeindex and kvnx.Nameindex in the directory outdir (the reader's\n"
    "nodelist setting).\n"
    "\n"
    "  -p, --pointlist FILE  also compile a point list (may be given repeatedly):\n"
    "                        'Boss,<zone:net/node>' lines name the boss node, the\n"
    "                        point lines after it read\n"
    "                        'Point,<point>,<system>,<location>,<sysop>,<phone>,<baud>[,<flags>]'\n"
    "                        (the keyword may also be empty, Pvt, Hold or Down)\n"
    "  -z, --zone ZONE       zone of lines before the first Zone line (for net\n"
    "                        segments that start with a Host line)\n"
    "  -h, --help            show this text\n"
    "\n"
    "Nodelist lines: Zone, Region, Host, Hub, Pvt, Hold, Down or an empty keyword,\n"
    "then number, system name, location, sysop name, phone, baud rate and flags,\n"
    "separated by commas; '_' stands for a blank; lines starting with ';' are\n"
    "comments. Bad lines are reported with their line number and skipped.\n"
    "Exit status: 0 written, 1 error (nothing replaced).\n";

/// One entry to be written: its user-list line and what the indexes need.
struct Entry {
    // The finished user-list line without its newline; writefiles records where it starts, and
    // both indexes store that offset.
    std::string line;
    std::string sysop;  ///< stored order, the name-index key
    // From getkey over "zone:net/node.point", with the point always written; it places the entry
    // in the node index and detects duplicate addresses.
    uint64_t key;
};

// Shared by every readlist call, so the nodelist and all point lists share one key set: a point
// list line that repeats an address already read is refused as a duplicate.
struct Compiler {
    // In reading order, nodelist first and then point lists as given; this is also the order of
    // the user list.
    std::vector<Entry> entries;
    std::unordered_set<uint64_t> keys;
    // Raised once per skipped line; it is only reported and never makes the run fail.
    unsigned badLines = 0;
    unsigned points = 0;
};

// Only prints; the callers count the bad line themselves.
void badline(const std::string& file, unsigned number, const std::string& why) {
    std::fprintf(stderr, "kivnl: %s line %u: %s - skipped\n", file.c_str(), number, why.c_str());
}

// Splits at every comma with no quoting, so "a,,b" gives "a", "" and "b", and a line without
// commas gives one field; f[0] therefore always exists. When find returns npos, substr takes the
// rest of the line.
std::vector<std::string> splitfields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

/// A decimal number of 0..max without anything else.
bool number(const std::string& text, unsigned long max, unsigned long& value) {
    // Empty text, signs and blanks fail, so " 5" and "+5" are no numbers. With max 65535, "65536"
    // passes the digit loop but fails the final test.
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value <= max;
}

/// Underscores become blanks; blanks at the ends go, runs of blanks become one.
std::string blanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '_') c = ' ';
        // Skipping a blank when out is empty or already ends in one drops leading blanks and
        // merges runs: "__Joe__Doe_" becomes "Joe Doe", and the one trailing blank left is popped
        // below.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

/// A full address zone:net/node, a domain after '@' ignored.
bool bossaddress(std::string text, FidoAddr& addr) {
    // text is a copy, so cutting the domain leaves the caller's field intact; "2:240/5@fidonet"
    // yields zone 2, net 240, node 5 and point 0.
    if (size_t at = text.find('@'); at != std::string::npos) text.resize(at);
    unsigned long z, n, f;
    size_t colon = text.find(':'), slash = text.find('/');
    // Both separators are needed and the colon must come first; a point part as in "2:240/5.1"
    // makes the node text "5.1" fail number().
    if (colon == std::string::npos || slash == std::string::npos || slash < colon) return false;
    if (!number(text.substr(0, colon), 65535, z) || !number(text.substr(colon + 1, slash - colon - 1), 65535, n) ||
        !number(text.substr(slash + 1), 65535, f))
        return false;
    addr = {uint16_t(z), uint16_t(n), uint16_t(f), 0};
    return true;
}

/// Builds the user-list line of one entry from fields 2.. of a list line; an empty
/// text when even without flags it would be longer than the reader reads.
std::string userline(char type, const FidoAddr& addr, const std::vector<std::string>& f, unsigned long baud,
                     std::string& sysop) {
    char address[32];
    if (addr.Point != 0)
        std::snprintf(address, sizeof address, "%u:%u/%u.%u", addr.Zone, addr.Net, addr.Node, addr.Point);
    else
        std::snprintf(address, sizeof address, "%u:%u/%u", addr.Zone, addr.Net, addr.Node);
    // f must hold at least seven fields, which readlist checks; f[2] to f[5] are system, location,
    // sysop and phone. The sysop text written into the line is the same one handed back as the
    // name-index key.
    sysop = searchname(blanks(f[4]));
    std::string line = std::string(1, type) + address + ',' + blanks(f[2]) + ',' + blanks(f[3]) + ',' + sysop +
                       ',' + blanks(f[5]) + ',' + std::to_string(baud);
    // The caller reports such a line as too long and skips it.
    if (line.size() > MaxUserLine) return {};
    // Flags that do not fit are dropped whole, from the end.
    std::string flags;
    // Flags are kept as written, without blanks(). The 1 counts the comma before the flags; the
    // first flag that would pass MaxUserLine ends the loop, so any shorter flags after it are
    // dropped too.
    for (size_t i = 7; i < f.size(); ++i) {
        std::string more = (i == 7 ? "" : ",") + f[i];
        if (line.size() + 1 + flags.size() + more.size() > MaxUserLine) break;
        flags += more;
    }
    if (f.size() > 7) line += ',' + flags;
    return line;
}

bool addentry(Compiler& nl, char type, const FidoAddr& addr, const std::vector<std::string>& f,
              const std::string& file, unsigned lineno) {
    unsigned long baud;
    // f[6] is the baud rate, which must be a plain decimal number.
    if (!number(f[6], 0x7fffffff, baud)) {
        badline(file, lineno, "baud rate '" + f[6] + "' is no number");
        return false;
    }
    Entry e;
    e.line = userline(type, addr, f, baud, e.sysop);
    if (e.line.empty()) {
        badline(file, lineno, "line too long");
        return false;
    }
    char text[32];
    // Written with the point even for nodes, e.g. "2:240/5.0", so node and point keys come from
    // one format.
    std::snprintf(text, sizeof text, "%u:%u/%u.%u", addr.Zone, addr.Net, addr.Node, addr.Point);
    e.key = getkey(text);
    // The first entry with an address wins; the caller counts a later one as a bad line.
    if (!nl.keys.insert(e.key).second) {
        badline(file, lineno, std::string("duplicate address ") + text);
        return false;
    }
    nl.entries.push_back(std::move(e));
    return true;
}

/// Reads one nodelist (pointlist false) or point list. False when it cannot be read.
bool readlist(Compiler& nl, const std::string& file, bool pointlist, int defaultZone) {
    FileHandle in = openfile(file, "r");
    if (!in) {
        std::fprintf(stderr, "kivnl: can't read %s: %s\n", file.c_str(), std::strerror(errno));
        return false;
    }
    // With zone -1 (no -z), Region, Host and node lines before the first Zone line are refused;
    // haveNet stays false until a Zone, Region or Host line.
    int zone = defaultZone, net = defaultZone;  // a Host line sets the net
    bool haveNet = false, haveBoss = false;
    FidoAddr boss;
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t len;
    unsigned lineno = 0;
    // getline reuses and grows buf across lines; it is freed after the loop.
    while ((len = getline(&buf, &cap, in.get())) != -1) {
        ++lineno;
        std::string line(buf, size_t(len));
        // Strips CR, LF and trailing \x1a bytes, so they leave no stray text in the last field.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '\x1a'))
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '\x1a') continue;
        // Remaining control bytes, such as tabs, become blanks before splitting.
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        std::vector<std::string> f = splitfields(line);
        std::string keyword = f[0];
        // Keywords match in any case; f[0] keeps its case for the error message.
        std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });

        if (pointlist && keyword == "boss") {
            // A bad Boss line clears haveBoss, so the points after it are refused until the next
            // valid Boss line. Boss lines need no seven fields.
            haveBoss = f.size() >= 2 && bossaddress(f[1], boss);
            if (!haveBoss) {
                ++nl.badLines;
                badline(file, lineno, "bad boss address");
            }
            continue;
        }
        unsigned long num;
        // Every line except a point list's Boss line needs seven fields, whatever its keyword.
        if (f.size() < 7) {
            ++nl.badLines;
            badline(file, lineno, "fewer than 7 fields");
            continue;
        }
        if (!number(f[1], 65535, num)) {
            ++nl.badLines;
            badline(file, lineno, "number '" + f[1] + "' is no number of 0 to 65535");
            continue;
        }
        FidoAddr addr;
        char type = 0;
        // In a point list only the point keywords set type; any other keyword, Zone or Host
        // included, stays type 0 and is reported as unknown.
        if (pointlist) {
            if (keyword == "point" || keyword.empty() || keyword == "pvt" || keyword == "hold" ||
                keyword == "down") {
                if (!haveBoss) {
                    ++nl.badLines;
                    badline(file, lineno, "point without a valid Boss line before it");
                    continue;
                }
                if (num == 0) {
                    ++nl.badLines;
                    badline(file, lineno, "point number 0");
                    continue;
                }
                // The point takes the boss's zone, net and node: Boss 2:240/5 with point 7 gives
                // 2:240/5.7.
                addr = boss;
                addr.Point = uint16_t(num);
                type = 'P';
            }
        } else if (keyword == "zone") {
            // A Zone line is entered as zone:zone/0 and also sets the current net, so node lines
            // right after it take net = zone.
            zone = net = int(num);
            haveNet = true;
            addr = {uint16_t(num), uint16_t(num), 0, 0};
            type = 'Z';
        } else if (keyword == "region" || keyword == "host") {
            if (zone < 0) {
                ++nl.badLines;
                badline(file, lineno, "no Zone line before it (see -z)");
                continue;
            }
            // Region and Host lines set the net of the node lines that follow, while the zone
            // stays that of the last Zone line or -z.
            net = int(num);
            haveNet = true;
            addr = {uint16_t(zone), uint16_t(num), 0, 0};
            type = keyword == "region" ? 'R' : 'H';
        } else if (keyword.empty() || keyword == "hub" || keyword == "pvt" || keyword == "hold" ||
                   keyword == "down") {
            if (zone < 0 || !haveNet) {
                ++nl.badLines;
                badline(file, lineno, "no Zone or Host line before it");
                continue;
            }
            addr = {uint16_t(zone), uint16_t(net), uint16_t(num), 0};
            // N plain, U Hub, V Pvt, O Hold, D Down.
            type = keyword.empty() ? 'N' : keyword == "hub" ? 'U' : keyword == "pvt" ? 'V' : keyword == "hold" ? 'O' : 'D';
        }
        if (type == 0) {
            ++nl.badLines;
            badline(file, lineno, "unknown keyword '" + f[0] + "'");
            continue;
        }
        if (!addentry(nl, type, addr, f, file, lineno))
            ++nl.badLines;
        else if (type == 'P')
            ++nl.points;
    }
    std::free(buf);
    // getline also returns -1 on a read error; ferror tells that from the end of the file.
    if (std::ferror(in.get())) {
        std::fprintf(stderr, "kivnl: error reading %s\n", file.c_str());
        return false;
    }
    return true;
}

// Trial division; the 64-bit square keeps d*d from overflowing near the 32-bit limit.
bool isprime(uint32_t n) {
    if (n < 2) return false;
    for (uint32_t d = 2; uint64_t(d) * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

/// Slots of the node index: a prime with a third of the slots free. It stays
/// above the largest probe step, so every probe sequence reaches every slot.
int32_t tablesize(size_t entries) {
    // Entries times 1.5 plus one, at least 101, then up to the next prime: 10 entries give 101;
    // 1000 entries give 1501 = 19 * 79, so the loop goes on to 1511.
    uint32_t n = uint32_t(std::max<size_t>(entries + entries / 2 + 1, 101));
    while (!isprime(n)) ++n;
    return int32_t(n);
}

/// Name-index nodes of keys[lo, hi) from `next` on; the number of the subtree's root.
int32_t buildtree(const std::vector<int32_t>& keys, size_t lo, size_t hi, std::vector<std::array<int32_t, 10>>& nodes) {
    // -1 marks a missing child or an empty tree.
    if (lo >= hi) return -1;
    // The number is reserved before the children's, so nodes are numbered in preorder and a
    // non-empty tree's root is 0.
    const int32_t self = int32_t(nodes.size());
    nodes.push_back({});
    // Filled locally and copied in at the end, because the recursive push_back calls may
    // reallocate nodes.
    std::array<int32_t, 10> node;
    node.fill(-1);
    const size_t n = hi - lo;
    // node[0] is the key count, node[2 + 2i] key i and node[1 + 2c] child c; a leaf keeps all its
    // children at -1.
    if (n <= size_t(NameKeys)) {
        node[0] = int32_t(n);
        for (size_t i = 0; i < n; ++i) node[2 + 2 * i] = keys[lo + i];
    } else {
        // Four keys here, the rest shared out evenly among the five children.
        node[0] = NameKeys;
        const size_t rest = n - NameKeys;
        size_t at = lo;
        for (size_t c = 0; c <= size_t(NameKeys); ++c) {
            // The remainder goes to the first children: 13 keys leave rest 9, giving sizes 2, 2,
            // 2, 2, 1 with keys 2, 5, 8 and 11 as separators, so an in-order walk meets the keys
            // in sorted order.
            size_t size = rest / (NameKeys + 1) + (c < rest % (NameKeys + 1) ? 1 : 0);
            node[1 + 2 * c] = buildtree(keys, at, at + size, nodes);
            at += size;
            if (c < size_t(NameKeys)) node[2 + 2 * c] = keys[at++];
        }
    }
    nodes[size_t(self)] = node;
    return self;
}

// Closes the file and removes it on destruction unless path was cleared, so an early return from
// writefiles leaves no temporary file behind.
struct TempFile {
    std::string path;
    FileHandle file;
    bool keep = false;
    ~TempFile() {
        file.reset();
        if (!keep && !path.empty()) std::remove(path.c_str());
    }
};

// Four little-endian bytes per value, all in one fwrite; false on a short write.
bool putints(std::FILE* f, const int32_t* values, size_t count) {
    std::vector<uint8_t> raw(4 * count);
    for (size_t i = 0; i < count; ++i) putLE32(raw.data() + 4 * i, uint32_t(values[i]));
    return std::fwrite(raw.data(), 1, raw.size(), f) == raw.size();
}

bool writefiles(const Compiler& nl, const std::string& dir) {
    TempFile tmp[3];
    const char* names[3] = {UserlistName, NodeindexName, NameindexName};
    for (int i = 0; i < 3; ++i) {
        // Kept in the output directory so that rename stays within one file system; the process id
        // keeps concurrent runs apart.
        tmp[i].path = dir + names[i] + "." + std::to_string(getpid()) + ".tmp";
        // Text mode for the user list, binary for the indexes.
        tmp[i].file = openfile(tmp[i].path, i == 0 ? "w" : "wb");
        if (!tmp[i].file) {
            std::fprintf(stderr, "kivnl: can't write %s: %s\n", tmp[i].path.c_str(), std::strerror(errno));
            tmp[i].path.clear();
            return false;
        }
    }
    bool ok = true;

    // User list, remembering where each line starts.
    std::vector<int32_t> pos(nl.entries.size());
    long at = 0;
    for (size_t i = 0; i < nl.entries.size(); ++i) {
        // Leaves room for one line of the longest length plus its newline, so no offset leaves
        // int32 range.
        if (at > INT32_MAX - long(MaxUserLine) - 1) {
            std::fprintf(stderr, "kivnl: the user list would exceed 2 GB\n");
            return false;
        }
        pos[i] = int32_t(at);
        const std::string& line = nl.entries[i].line;
        // Once a write fails, ok stays false and && skips all further writes.
        ok = ok && std::fwrite(line.data(), 1, line.size(), tmp[0].file.get()) == line.size() &&
             std::fputc('\n', tmp[0].file.get()) != EOF;
        at += long(line.size()) + 1;
    }

    // Node index.
    const int32_t n = tablesize(nl.entries.size());
    // Slots are numbered 1..n, hence s - 1; -1 marks a free slot, and others hold the entry's
    // user-list offset.
    std::vector<int32_t> slots(size_t(n), -1);
    for (size_t i = 0; i < nl.entries.size(); ++i) {
        const uint64_t key = nl.entries[i].key;
        const int32_t step = slotstep(key);
        int32_t s = firstslot(key, n);
        while (slots[size_t(s - 1)] != -1) s = nextslot(s, step, n);
        slots[size_t(s - 1)] = pos[i];
    }
    ok = ok && putints(tmp[1].file.get(), slots.data(), slots.size());

    // Name index: entries in name order, equal names in list order.
    std::vector<size_t> order(nl.entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // SIZE_MAX lets namecmp compare whole names.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return namecmp(nl.entries[a].sysop.c_str(), nl.entries[b].sysop.c_str(), SIZE_MAX) < 0;
    });
    std::vector<int32_t> keys(order.size());
    // The tree's keys are user-list offsets, not names.
    for (size_t i = 0; i < order.size(); ++i) keys[i] = pos[order[i]];
    std::vector<std::array<int32_t, 10>> nodes;
    const int32_t root = buildtree(keys, 0, keys.size(), nodes);
    // The root number (-1 with no entries) comes first, then the nodes in numbered order, ten ints
    // each.
    ok = ok && putints(tmp[2].file.get(), &root, 1);
    for (const auto& node : nodes) ok = ok && putints(tmp[2].file.get(), node.data(), node.size());

    // The order "(...) && ok" makes every file get flushed and closed even after a failure;
    // release stops TempFile from closing a file a second time.
    for (auto& t : tmp) ok = (std::fflush(t.file.get()) == 0) && ok;
    for (auto& t : tmp) ok = (std::fclose(t.file.release()) == 0) && ok;
    if (!ok) {
        std::fprintf(stderr, "kivnl: error writing into %s\n", dir.c_str());
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        const std::string final = dir + names[i];
        if (std::rename(tmp[i].path.c_str(), final.c_str()) != 0) {
            std::fprintf(stderr, "kivnl: can't rename %s: %s\n", tmp[i].path.c_str(), std::strerror(errno));
            return false;
        }
        // Cleared so the destructor does not remove anything under the old temporary name.
        tmp[i].path.clear();
    }
    return true;
}

}  // namespace

/// kivnl reads no configuration file.
void spezExt(const char*) {}

int main(int argc, char** argv) {
    std::vector<std::string> pointlists, args;
    int zone = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (a == "-p" || a == "--pointlist" || a == "-z" || a == "--zone") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kivnl: %s needs a value\n%s", a.c_str(), Usage);
                return 1;
            }
            std::string value = argv[++i];
            if (a == "-p" || a == "--pointlist") {
                pointlists.push_back(value);
            } else {
                unsigned long z;
                if (!number(value, 65535, z)) {
                    std::fprintf(stderr, "kivnl: bad zone '%s'\n", value.c_str());
                    return 1;
                }
                zone = int(z);
            }
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "kivnl: unknown option '%s'\n%s", a.c_str(), Usage);
            return 1;
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) {
        std::fputs(Usage, stderr);
        return 1;
    }
    std::string dir = args[1];
    // Lets file names be appended directly.
    if (dir.back() != '/') dir += '/';
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kivnl: %s is no directory\n", args[1].c_str());
        return 1;
    }

    Compiler nl;
    // Point lists get no default zone, since points take the zone from their Boss line.
    if (!readlist(nl, args[0], false, zone)) return 1;
    for (const auto& p : pointlists)
        if (!readlist(nl, p, true, -1)) return 1;
    // Bad lines alone never give exit status 1.
    if (!writefiles(nl, dir)) return 1;
    std::printf("kivnl: %zu entries (%u points) written to %s", nl.entries.size(), nl.points, dir.c_str());
    if (nl.badLines != 0) std::printf(", %u bad lines skipped", nl.badLines);
    std::printf("\n");
    return 0;
}
