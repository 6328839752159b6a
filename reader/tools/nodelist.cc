/*
 * Looks up entries of the compiled nodelist in two ways. By address, it probes the hashed slot
 * table until the key of a user-list line matches or an empty slot ends the search. By sysop name,
 * it walks the B-tree and collects every prefix match into Entries. Both read user-list lines at
 * byte positions taken from an index file and parse them with getentry. Entries is shared state:
 * findnames empties and refills it, and takeentry moves one match out and empties it again, so
 * callers run findnames, pick an index, then takeentry.
 */
#include "reader/tools/nodelist.h"

#include <cstring>

#include "core/config.h"
#include "core/file.h"

// Seven bytes per name leave room for the terminating zero of the longest names, "Region" and
// "Change"-length words of six letters.
const char NodeType[9][7] = {"Zone", "Region", "Host", "Hub", "Pvt", "Hold", "Down", "Node", "Point"};

// Filled only by searchnode through findnames; takeentry and nameentry empty it.
std::vector<NodeEntryRec> Entries;

namespace {

/// A damaged name index could make a node its own descendant; no real tree of
/// four keys per node is anywhere near this deep.
constexpr int MaxNameDepth = 64;

// Folds only ASCII letters, so bytes above 127 compare by their raw value.
int fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

/// Reads the user-list line at pos into buf (line feed removed). False when unreadable.
bool readline(std::FILE* userlist, long pos, char (&buf)[MaxUserLine + 2]) {
    // A negative position would come from a damaged index; it is treated like an unreadable line.
    if (pos < 0 || std::fseek(userlist, pos, SEEK_SET) != 0) return false;
    if (std::fgets(buf, sizeof buf, userlist) == nullptr) return false;
    // A line longer than MaxUserLine is cut there, and the rest of it is never read.
    buf[std::strcspn(buf, "\n")] = '\0';
    return true;
}

bool readint(std::FILE* f, long offset, int32_t& value) {
    uint8_t b[4];
    // Index files are little-endian whatever the host order, hence the byte-wise getLE32.
    if (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(b, 1, 4, f) != 4) return false;
    value = int32_t(getLE32(b));
    return true;
}

void searchnode(std::FILE* nameindex, std::FILE* userlist, const std::string& text, int32_t node,
                int depth) {
    // Negative child numbers end the descent, and the depth bound stops a damaged index that
    // loops.
    if (node < 0 || depth > MaxNameDepth) return;
    uint8_t raw[NameNodeSize];
    // Node k starts after the 4-byte root number at 4 + 40·k, so node 2 is read from byte 84.
    if (std::fseek(nameindex, 4 + long(NameNodeSize) * node, SEEK_SET) != 0 ||
        std::fread(raw, 1, sizeof raw, nameindex) != sizeof raw)
        return;
    int32_t v[10];
    for (int i = 0; i < 10; ++i) v[i] = int32_t(getLE32(raw + 4 * i));
    const int32_t count = v[0];
    if (count < 0 || count > NameKeys) return;  // not a node of this format
    // With the layout count, child0, key0, child1, ..., key3, child4, child(i) is v[1+2i] and
    // key(i) is v[2+2i]; child(4) is v[9].
    auto child = [&](int i) { return v[1 + 2 * i]; };
    auto key = [&](int i) { return v[2 + 2 * i]; };
    // This is an in-order walk. A key below the prefix skips its left subtree. A matching key
    // visits its left subtree before it is stored, so Entries stays in name order. The first key
    // above the prefix visits only its left subtree and stops, because everything to its right is
    // greater too.
    for (int i = 0; i < count; ++i) {
        NodeEntryRec entry;
        // A key whose line cannot be read is skipped, but its subtrees are still walked.
        if (getentry(userlist, key(i), entry) != 0) continue;
        int c = namecmp(entry.Sysop.c_str(), text.c_str(), text.size());
        if (c == 0) {
            searchnode(nameindex, userlist, text, child(i), depth + 1);
            Entries.push_back(std::move(entry));
        } else if (c > 0) {
            searchnode(nameindex, userlist, text, child(i), depth + 1);
            return;
        }
    }
    // The rightmost child is reached only when no key in this node was above the prefix.
    searchnode(nameindex, userlist, text, child(count), depth + 1);
}

}  // namespace

int namecmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int ca = fold(static_cast<unsigned char>(a[i]));
        int cb = fold(static_cast<unsigned char>(b[i]));
        // namecmp("Meier Hans", "meier", 5) returns 0, which is how a typed start of a name
        // matches a longer sysop name.
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both strings ended together; bytes beyond a terminator are never read.
        if (ca == 0) break;
    }
    return 0;
}

// The key is taken as a signed number; keys of zones from 32768 up are negative
// there, and the remainder is brought into range so that every slot is valid.
int32_t firstslot(uint64_t key, int32_t n) {
    // The remainder can be negative for a negative key. For example, key -5 with n 4 gives -1,
    // which becomes 3, so slot 4.
    int64_t r = int64_t(key) % n;
    if (r < 0) r += n;
    return int32_t(r) + 1;
}

int32_t slotstep(uint64_t key) {
    // Steps run from 1 to 79, and the +1 keeps a step from ever being 0.
    int64_t r = int64_t(key) % 79;
    if (r < 0) r += 79;
    return int32_t(r) + 1;
}

int getentry(std::FILE* userlist, long pos, NodeEntryRec& entry) {
    char buf[MaxUserLine + 2];
    if (!readline(userlist, pos, buf)) return 1;
    entry = NodeEntryRec{};
    // strchr also finds the terminator of NodeTypeLetters when given '\0', hence the extra test of
    // buf[0] below.
    const char* type = std::strchr(NodeTypeLetters, buf[0]);
    entry.Type = (buf[0] != '\0' && type != nullptr) ? uint8_t(type - NodeTypeLetters) : NoType;
    // An empty line gives an entry of NoType with empty fields, but still counts as read.
    if (buf[0] == '\0') return 0;

    const char* p = buf + 1;
    auto field = [&p]() {
        const char* end = std::strchr(p, ',');
        std::string text = end ? std::string(p, end) : std::string(p);
        // Once no comma is left, p stays at the end, so every later field comes out empty.
        p = end ? end + 1 : p + std::strlen(p);
        return text;
    };
    std::string address = field();
    Str2Addr(address, &entry.Addr);
    entry.System = field();
    entry.Location = field();
    entry.Sysop = field();
    entry.Phone = field();
    const char* comma = std::strchr(p, ',');
    // Example: the remainder "9600,CM" gives Baud 9600 and Flags "CM". Without a comma, Flags
    // stays empty.
    entry.Baud = int(std::strtol(p, nullptr, 10));
    if (comma != nullptr) entry.Flags = comma + 1;
    return 0;
}

int keyentry(const char* text, NodeEntryRec& entry) {
    FileHandle index = openfile(NodelistPath + NodeindexName, "rb");
    FileHandle users = openfile(NodelistPath + UserlistName, "r");
    if (!index || !users) return 1;
    if (std::fseek(index.get(), 0, SEEK_END) != 0) return 1;
    const long size = std::ftell(index.get());
    // n is one slot per 4 bytes; files under one slot, or too large for int32 slot numbers, count
    // as no index.
    if (size < 4 || size / 4 > INT32_MAX) return 1;
    const int32_t n = int32_t(size / 4);

    const uint64_t key = getkey(text);
    const int32_t step = slotstep(key);
    int32_t slot = firstslot(key, n);
    // At most n probes, so a full table without the key still ends.
    for (int32_t probe = 0; probe < n; ++probe, slot = nextslot(slot, step, n)) {
        int32_t pos;
        // An empty slot (-1) ends the search, because the key would have been stored there.
        if (!readint(index.get(), 4L * (slot - 1), pos) || pos == -1) return 1;
        char line[MaxUserLine + 2];
        if (!readline(users.get(), pos, line)) continue;
        // Only the address part is compared, and line + 1 skips the type letter.
        line[std::strcspn(line, ",")] = '\0';
        if (line[0] != '\0' && getkey(line + 1) == key) return getentry(users.get(), pos, entry);
    }
    return 1;
}

int addrentry(const FidoAddr& addr, NodeEntryRec& entry) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%u/%u.%u", addr.Zone, addr.Net, addr.Node, addr.Point);
    // A point-0 address is looked up only in its ".0" form.
    if (keyentry(text, entry) == 0) return 0;
    if (addr.Point == 0) return 1;
    std::snprintf(text, sizeof text, "%u:%u/%u", addr.Zone, addr.Net, addr.Node);
    return keyentry(text, entry);
}

void searchstr(std::FILE* nameindex, std::FILE* userlist, const std::string& text, int32_t node) {
    searchnode(nameindex, userlist, text, node, 0);
}

void freeentry(NodeEntryRec& entry) {
    entry.System.clear();
    entry.System.shrink_to_fit();
    entry.Location.clear();
    entry.Location.shrink_to_fit();
    entry.Sysop.clear();
    entry.Sysop.shrink_to_fit();
    entry.Phone.clear();
    entry.Phone.shrink_to_fit();
    entry.Flags.clear();
    entry.Flags.shrink_to_fit();
}

std::string searchname(const std::string& name) {
    // Blanks around and between the words do not count.
    std::string words;
    // Runs of blanks collapse to one, so "  Hans   Meier " becomes "Hans Meier" before the swap.
    for (char c : name) {
        if (c == ' ' || c == '\t') {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += c;
        }
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    const size_t blank = words.find(' ');
    if (blank == std::string::npos) return words;
    // Only the first word moves, so "Hans Peter Meier" searches as "Peter Meier Hans".
    return words.substr(blank + 1) + ' ' + words.substr(0, blank);
}

int findnames(const std::string& name) {
    FileHandle index = openfile(NodelistPath + NameindexName, "rb");
    FileHandle users = openfile(NodelistPath + UserlistName, "r");
    if (!index || !users) return 1;
    Entries.clear();
    int32_t root;
    // An unreadable root leaves Entries empty but still reports the index as present.
    if (!readint(index.get(), 0, root)) return 0;
    searchstr(index.get(), users.get(), searchname(name), root);
    return 0;
}

int takeentry(int index, NodeEntryRec& entry) {
    int result = 1;
    if (index >= 0 && size_t(index) < Entries.size()) {
        entry = std::move(Entries[size_t(index)]);
        result = 0;
    }
    // Entries is emptied in every case, including when the index is out of range.
    Entries.clear();
    return result;
}
