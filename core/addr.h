// FidoNet addresses, route patterns, nodelist keys and date texts.
#pragma once

#include <cstdint>
#include <string>

/// A four-part FidoNet address; Point 0 means a node.
struct FidoAddr {
    uint16_t Zone = 0;
    uint16_t Net = 0;
    uint16_t Node = 0;
    uint16_t Point = 0;
    bool operator==(const FidoAddr&) const = default;
};
static_assert(sizeof(FidoAddr) == 8);

struct RouteRec;

/// Parses `text` into `addr`, completing partial input from the current aka.
/// Returns 0 on success, 1 when the text is no address.
int Str2Addr(const char* text, FidoAddr* addr);
inline int Str2Addr(const std::string& text, FidoAddr* addr) { return Str2Addr(text.c_str(), addr); }

/// 1 when the route pattern covers `addr` (0 in net, node or point = any).
int AddrMatch(const RouteRec& route, const FidoAddr& addr);

/// The 64-bit nodelist key Zone<<48 | Net<<32 | Node<<16 | Point of a full address text.
uint64_t getkey(const char* text);

/// Writes the local time as "%d %b %y  %H:%M:%S" into buf (at least 20 bytes).
void DateTime(char* buf);

/// The printed form "%u:%u/%u.%u".
std::string addrtostr(const FidoAddr& addr);
