#include "tools/pktwrite/pktwrite.h"

#include <cstdio>
#include <cstdlib>

namespace {

void put16(std::string& out, size_t at, uint16_t v) {
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}

void append16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

/// A name field ends at its NUL; a NUL inside the name would end it early,
/// so the name is cut there (the reader of the packet would do the same).
void appendName(std::string& out, const std::string& name) {
    out.append(name.c_str());
    out.push_back('\0');
}

uint16_t clamp16(int v) { return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

}  // namespace

std::string buildPacketHeader(const PktHeaderFields& hdr) {
    std::string out(PktHeaderSize, '\0');
    put16(out, 0, hdr.Orig.Node);
    put16(out, 2, hdr.Dest.Node);
    put16(out, 4, clamp16(hdr.Year));
    put16(out, 6, clamp16(hdr.Month));
    put16(out, 8, clamp16(hdr.Day));
    put16(out, 10, clamp16(hdr.Hour));
    put16(out, 12, clamp16(hdr.Minute));
    put16(out, 14, clamp16(hdr.Second));
    put16(out, 16, 0);  // baud
    put16(out, 18, hdr.Type);
    put16(out, 20, hdr.Orig.Net);
    put16(out, 22, hdr.Dest.Net);
    out[24] = char(0xFE);  // product code low byte: "no product code assigned"
    out[25] = 0;           // serial / major revision
    for (size_t i = 0; i < 8 && i < hdr.Password.size(); ++i) out[26 + i] = hdr.Password[i];
    put16(out, 34, hdr.Orig.Zone);  // FTS-0001 zones, filled by most software
    put16(out, 36, hdr.Dest.Zone);
    if (hdr.Plus) {
        // Capability word 0x0001 at 44; its byte-swapped copy at 40-41, so that
        // byte 41 holds the 1 and tells a 2+ packet from a plain one.
        put16(out, 38, 0);  // auxiliary net: the real net stays at offset 20
        out[40] = 0x00;
        out[41] = 0x01;
        out[42] = 0;  // product code high byte
        out[43] = 0;  // minor revision
        put16(out, 44, 0x0001);
        put16(out, 46, hdr.Orig.Zone);
        put16(out, 48, hdr.Dest.Zone);
        put16(out, 50, hdr.Orig.Point);
        put16(out, 52, hdr.Dest.Point);
    }
    return out;
}

std::string buildPackedMessage(const PktMessageFields& msg) {
    std::string out;
    out.reserve(PktMsgFixedSize + PktDateSize + msg.ToName.size() + msg.FromName.size() + msg.Subject.size() +
                msg.Text.size() + 4);
    append16(out, 2);  // packed message type
    append16(out, msg.Orig.Node);
    append16(out, msg.Dest.Node);
    append16(out, msg.Orig.Net);
    append16(out, msg.Dest.Net);
    append16(out, msg.Attr);
    append16(out, msg.Cost);
    std::string date = msg.DateTime.substr(0, PktDateSize - 1);
    date.resize(PktDateSize, '\0');
    out += date;
    appendName(out, msg.ToName);
    appendName(out, msg.FromName);
    appendName(out, msg.Subject);
    out += msg.Text;
    out.push_back('\0');
    return out;
}

std::string buildPacket(const PktHeaderFields& hdr, const std::vector<PktMessageFields>& msgs) {
    std::string out = buildPacketHeader(hdr);
    for (const PktMessageFields& m : msgs) out += buildPackedMessage(m);
    out.append(2, '\0');
    return out;
}

bool writePacket(const std::string& path, const PktHeaderFields& hdr, const std::vector<PktMessageFields>& msgs) {
    const std::string bytes = buildPacket(hdr, msgs);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

std::string echoText(const std::string& area, const std::vector<std::string>& body, const FidoAddr& orig,
                     const std::string& origin) {
    // A serial that differs for every message of a run, so that tossers with
    // a duplicate check keep them all.
    static uint32_t counter = 0;
    uint32_t serial = 2166136261u ^ ++counter * 0x9E3779B9u;
    for (unsigned char c : area) serial = (serial ^ c) * 16777619u;
    for (const std::string& line : body)
        for (unsigned char c : line) serial = (serial ^ c) * 16777619u;

    const std::string addr = pktAddrText(orig);
    char msgid[80];
    std::snprintf(msgid, sizeof msgid, "\x01MSGID: %s %08x\r", addr.c_str(), serial);
    char seenby[64];
    std::snprintf(seenby, sizeof seenby, "SEEN-BY: %u/%u\r\x01PATH: %u/%u\r", orig.Net, orig.Node, orig.Net,
                  orig.Node);

    std::string text = "AREA:" + area + "\r" + msgid;
    for (const std::string& line : body) text += line + "\r";
    text += "--- kivpkt\r * Origin: " + origin + " (" + addr + ")\r";
    text += seenby;
    return text;
}

bool parsePktAddr(const std::string& text, FidoAddr& addr) {
    unsigned long part[4] = {0, 0, 0, 0};
    const char* p = text.c_str();
    static const char seps[3] = {':', '/', '.'};
    int parts = 0;
    while (parts < 4) {
        if (*p < '0' || *p > '9') return false;
        char* end;
        part[parts] = std::strtoul(p, &end, 10);
        if (part[parts] > 0xFFFF) return false;
        p = end;
        ++parts;
        if (*p == '\0' || parts == 4) break;
        if (*p != seps[parts - 1]) return false;
        ++p;
    }
    if (*p != '\0' || parts < 3) return false;
    addr = FidoAddr{uint16_t(part[0]), uint16_t(part[1]), uint16_t(part[2]), uint16_t(part[3])};
    return true;
}

std::string pktAddrText(const FidoAddr& a) {
    char buf[32];
    if (a.Point)
        std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", a.Zone, a.Net, a.Node, a.Point);
    else
        std::snprintf(buf, sizeof buf, "%u:%u/%u", a.Zone, a.Net, a.Node);
    return buf;
}
