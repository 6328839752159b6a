/*
 * Turns FidoNet address text into FidoAddr values, tests addresses against route patterns, packs
 * address text into a 64-bit key, and formats addresses and the current time as text. Str2Addr
 * reads a number at a time with a small state machine and takes any part the text leaves out from
 * the global Aka, so a bare ".1" or "5" is read relative to that address. getkey works on the text
 * directly and needs no Aka, while AddrMatch and addrtostr work only on already parsed values.
 */
#include "core/addr.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/config.h"

namespace {

/// Reads a decimal number at p after blanks; false when no digit stands there.
bool readNumber(const char*& p, uint16_t& value) {
    while (*p == ' ') ++p;
    // A text with no digit here is rejected as a whole; leading blanks alone are allowed.
    if (*p < '0' || *p > '9') return false;
    unsigned long n = 0;
    while (*p >= '0' && *p <= '9') n = (n * 10 + unsigned(*p++ - '0')) & 0xffffffUL;
    value = uint16_t(n);
    return true;
}

/// The rest of the text must be one number and nothing else.
bool readLast(const char* p, uint16_t& value) {
    // Anything after the number, trailing blanks included, makes the address invalid.
    return readNumber(p, value) && *p == '\0';
}

}  // namespace

// Returns 0 and fills addr on success, or 1 and leaves addr unchanged on any failure, including
// null arguments.
int Str2Addr(const char* text, FidoAddr* addr) {
    if (text == nullptr || addr == nullptr) return 1;
    FidoAddr result;
    // Zone, net and node the text omits come from Aka; the point always starts at 0.
    if (Aka != nullptr) result = {Aka->Zone, Aka->Net, Aka->Node, 0};

    // A domain after the at sign is ignored; the caller's text stays as it is.
    std::string copy(text);
    if (size_t at = copy.find('@'); at != std::string::npos) copy.resize(at);

    const char* p = copy.c_str();
    while (*p != '\0' && std::strchr("0123456789:/. ", *p) == nullptr) ++p;
    if (*p == '\0') return 1;

    // A leading dot means a point of the Aka node, for example ".1" gives Aka's zone, net and node
    // with point 1.
    if (*p == '.') {
        if (!readLast(p + 1, result.Point)) return 1;
        *addr = result;
        return 0;
    }

    // Separators may only appear in this order. "2:240/5.1" gives 2, 240, 5, 1; "240/5" takes the
    // zone from Aka; "5" takes zone and net from Aka; "2:5" fails because the end of text is not
    // allowed right after a zone.
    enum { Start, ZoneSeen, NetSeen } state = Start;
    for (;;) {
        uint16_t n;
        if (!readNumber(p, n)) return 1;
        // Reading the terminator and breaking on it means p is never read past the end of the
        // copy.
        char c = *p++;
        if (c == ':' && state == Start) {
            result.Zone = n;
            state = ZoneSeen;
        } else if (c == '/' && (state == Start || state == ZoneSeen)) {
            result.Net = n;
            state = NetSeen;
        } else if (c == '\0' && (state == Start || state == NetSeen)) {
            result.Node = n;
            result.Point = 0;
            break;
        } else if (c == '.' && (state == Start || state == NetSeen)) {
            result.Node = n;
            if (!readLast(p, result.Point)) return 1;
            break;
        } else {
            return 1;
        }
    }
    *addr = result;
    return 0;
}

// Zone 0 in a route never matches; zero net, node or point act as wildcards, so 2:240/0.0 matches
// every address in net 240 of zone 2.
int AddrMatch(const RouteRec& route, const FidoAddr& addr) {
    if (route.Zone == 0 || route.Zone != addr.Zone) return 0;
    if (route.Net != 0 && route.Net != addr.Net) return 0;
    if (route.Node != 0 && route.Node != addr.Node) return 0;
    if (route.Point != 0 && route.Point != addr.Point) return 0;
    return 1;
}

// Each digit run goes into a 16-bit field, and any other character ends a run and starts the next.
// "2:240/5.1" becomes 2, 240, 5, 1 from the top field down.
uint64_t getkey(const char* text) {
    uint64_t key = 0;
    const char* p = text;
    for (;;) {
        uint64_t n = 0;
        while (*p >= '0' && *p <= '9') n = (n * 10 + uint64_t(*p++ - '0')) & 0xffff;
        key = (key << 16) | n;
        if (*p++ == '\0') break;
    }
    // Without a point the fields are moved up one slot so that "2:240/5" gets the same key as
    // "2:240/5.0".
    if (std::strchr(text, '.') == nullptr) key <<= 16;
    return key;
}

// buf must hold 20 bytes: the form "DD Mon YY  HH:MM:SS" is 19 characters, with the year taken
// modulo 100.
void DateTime(char* buf) {
    // English month names whatever the locale: the form is part of the file formats.
    static const char* const Month[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    auto two = [](int v) { return unsigned(v) % 100u; };
    std::snprintf(buf, 20, "%02u %s %02u  %02u:%02u:%02u", two(t.tm_mday),
                  Month[unsigned(t.tm_mon) % 12u], two(t.tm_year), two(t.tm_hour), two(t.tm_min),
                  two(t.tm_sec));
}

// The point is always written, so a node prints as "2:240/5.0".
std::string addrtostr(const FidoAddr& addr) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", addr.Zone, addr.Net, addr.Node, addr.Point);
    return buf;
}
