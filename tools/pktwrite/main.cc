// kivpkt: writes one FidoNet packet from command-line options and text files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/pktwrite/pktwrite.h"

namespace {

const char* const Usage =
    "Usage: kivpkt --from ADDR --to ADDR --out FILE [packet options] MESSAGE...\n"
    "\n"
    "Writes one FidoNet packet (FTS-0001 type 2+, or plain type 2) holding the\n"
    "messages described on the command line, for instance to feed kivsort with\n"
    "mail of known content. Addresses are zone:net/node or zone:net/node.point.\n"
    "\n"
    "Packet options:\n"
    "  --from ADDR         packet origin (the boss node that sends the mail)\n"
    "  --to ADDR           packet destination (your point address)\n"
    "  --out FILE          file to write; kivsort tosses names ending in .pkt\n"
    "  --password PW       packet password (at most 8 characters)\n"
    "  --type N            packet type word (default 2; anything else is refused by tossers)\n"
    "  --2d                plain type 2 header without 2+ zones and points\n"
    "  --date 'YYYY-MM-DD HH:MM:SS'\n"
    "                      date of the packet and its messages (default: now)\n"
    "\n"
    "Each message starts with --echo or --netmail; the options after it, up to\n"
    "the next --echo or --netmail, describe that message:\n"
    "  --echo AREA         an echomail message in AREA (first text line AREA:AREA)\n"
    "  --netmail           a netmail message (INTL, FMPT and TOPT kludges added)\n"
    "  --msg-from NAME     sender (default: Sysop)\n"
    "  --msg-to NAME       addressee (default: All)\n"
    "  --subject TEXT      subject (default: empty)\n"
    "  --msg-orig ADDR     address of the message's sender (default: --from)\n"
    "  --msg-dest ADDR     netmail addressee's address (default: --to)\n"
    "  --attr N            attribute word (1 = private; default 0)\n"
    "  --chrs NAME         add a CHRS kludge, e.g. 'IBMPC 2' for CP437 text\n"
    "  --origin TEXT       text of the origin line of echomail\n"
    "  --text TEXT         message body; \\n in TEXT is a line break\n"
    "  --text-file FILE    message body from FILE ('-' for standard input);\n"
    "                      LF and CR LF line ends become CR, other bytes stay\n"
    "  --raw               pack the body exactly as given: no AREA line, kludges,\n"
    "                      tear line, origin or SEEN-BY are added\n"
    "\n"
    "  --help              show this text\n"
    "\n"
    "Example:\n"
    "  kivpkt --from 2:240/5 --to 2:240/5.1 --out /var/spool/fido/in/00000001.pkt \\\n"
    "         --echo FIDO.GER --msg-from 'Anna Sample' --subject Hello --text 'Hi all' \\\n"
    "         --netmail --msg-to 'Your Name' --subject Test --text-file note.txt\n"
    "\n"
    "Exit status: 0 written, 1 bad options, unreadable text file or write error.\n";

// Gathered from the options after one --echo or --netmail; main turns it into PktMessageFields
// once all options are read.
struct CliMessage {
    bool Echo = false;
    std::string Area;
    std::string From = "Sysop", To = "All", Subject;
    // Without --msg-orig or --msg-dest, the packet's --from and --to addresses are used.
    bool HaveOrig = false, HaveDest = false;
    FidoAddr Orig, Dest;
    uint16_t Attr = 0;
    std::string Chrs, Origin = "Kivra test point";
    std::string Body;
    bool Raw = false;
};

// Returns 1 so main can end with return fail(...).
int fail(const std::string& text) {
    std::cerr << "kivpkt: " << text << "\n";
    return 1;
}

/// LF and CR LF line ends become CR, as packets carry them.
std::string toPacketLines(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // A CR right before an LF is dropped and the LF becomes CR: "a\r\nb\n" becomes "a\rb\r",
        // while a lone CR stays.
        if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
        out.push_back(in[i] == '\n' ? '\r' : in[i]);
    }
    return out;
}

bool readBody(const std::string& name, std::string& body) {
    std::ostringstream s;
    if (name == "-") {
        s << std::cin.rdbuf();
        if (std::cin.bad()) return false;
    } else {
        // Binary mode keeps CR LF pairs intact for toPacketLines.
        std::ifstream f(name, std::ios::binary);
        if (!f) return false;
        s << f.rdbuf();
        // An empty file gives an empty body; errno is left for the caller's message.
        if (f.bad()) return false;
    }
    body = s.str();
    return true;
}

std::string unescape(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // Only a backslash followed by n becomes a line feed; every other backslash stays.
        if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A final CR adds no empty line, two CRs in a row give an empty one, and empty text gives no
    // lines.
    while (start < text.size()) {
        size_t cr = text.find('\r', start);
        if (cr == std::string::npos) cr = text.size();
        lines.push_back(text.substr(start, cr - start));
        start = cr + 1;
    }
    return lines;
}

std::string msgText(const CliMessage& m, const FidoAddr& orig, const FidoAddr& dest) {
    std::string body = toPacketLines(m.Body);
    // Raw bodies get only the line-end conversion.
    if (m.Raw) return body;
    std::string chrs = m.Chrs.empty() ? "" : "\x01" "CHRS: " + m.Chrs + "\r";
    if (m.Echo) {
        std::string text = echoText(m.Area, splitLines(body), orig, m.Origin);
        // Puts the CHRS kludge right after the first line from echoText.
        size_t firstLine = text.find('\r') + 1;
        return text.insert(firstLine, chrs);
    }
    // Seeded once from the clock and incremented before each use, so the netmails of one run get
    // consecutive MSGID serials.
    static unsigned serial = unsigned(std::time(nullptr)) * 4;
    char kl[200];
    // INTL gives destination and then origin without points; the points go into FMPT and TOPT,
    // which appear only when nonzero.
    std::snprintf(kl, sizeof kl, "\x01INTL %u:%u/%u %u:%u/%u\r", dest.Zone, dest.Net, dest.Node, orig.Zone,
                  orig.Net, orig.Node);
    std::string text = kl;
    if (orig.Point) text += "\x01" "FMPT " + std::to_string(orig.Point) + "\r";
    if (dest.Point) text += "\x01" "TOPT " + std::to_string(dest.Point) + "\r";
    // Eight hex digits, e.g. 0000002a for serial 42.
    std::snprintf(kl, sizeof kl, "\x01MSGID: %s %08x\r", pktAddrText(orig).c_str(), ++serial);
    text += kl + chrs;
    text += body;
    // Makes the tear line start on a line of its own.
    if (!body.empty() && body.back() != '\r') text += "\r";
    text += "--- kivpkt\r";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    PktHeaderFields hdr;
    bool haveFrom = false, haveTo = false;
    std::string out;
    std::vector<CliMessage> msgs;
    // The default date is local time at startup; --date replaces it.
    std::time_t now = std::time(nullptr);
    std::tm when = *std::localtime(&now);

    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::cout << Usage;
            return 0;
        }
        static const char* const valued[] = {"--from", "--to", "--out", "--password", "--type", "--date",
                                             "--echo", "--msg-from", "--msg-to", "--subject", "--msg-orig",
                                             "--msg-dest", "--attr", "--chrs", "--origin", "--text",
                                             "--text-file"};
        bool needsValue = false;
        // The value check comes before value() is called, so value() never reads past argv.
        for (const char* v : valued) needsValue |= opt == v;
        if (needsValue && i + 1 >= argc) return fail("option " + opt + " needs a value");
        // Each call takes the next argument by advancing i.
        auto value = [&]() { return std::string(argv[++i]); };
        auto addr = [&](FidoAddr& a) {
            std::string v = value();
            if (!parsePktAddr(v, a)) {
                std::cerr << "kivpkt: bad address '" << v << "' (want zone:net/node[.point])\n";
                return false;
            }
            return true;
        };
        // Taken before the option is handled, so message options edit the latest message; the
        // --echo and --netmail branches push new messages without using m.
        CliMessage* m = msgs.empty() ? nullptr : &msgs.back();
        auto needMsg = [&]() {
            if (!m) std::cerr << "kivpkt: " << opt << " before the first --echo or --netmail\n";
            return m != nullptr;
        };

        if (opt == "--from") {
            if (!addr(hdr.Orig)) return 1;
            haveFrom = true;
        } else if (opt == "--to") {
            if (!addr(hdr.Dest)) return 1;
            haveTo = true;
        } else if (opt == "--out") {
            out = value();
        } else if (opt == "--password") {
            hdr.Password = value();
            if (hdr.Password.size() > 8) return fail("the password has at most 8 characters");
        } else if (opt == "--type") {
            std::string v = value();
            char* end;
            unsigned long t = std::strtoul(v.c_str(), &end, 10);
            // Base 10; an empty text or trailing text such as "2x" is refused.
            if (v.empty() || *end || t > 0xFFFF) return fail("bad packet type '" + v + "'");
            hdr.Type = uint16_t(t);
        } else if (opt == "--2d") {
            hdr.Plus = false;
        } else if (opt == "--date") {
            std::string v = value();
            std::tm t{};
            // The whole text must match; any leftover characters make *end nonzero.
            const char* end = strptime(v.c_str(), "%Y-%m-%d %H:%M:%S", &t);
            if (!end || *end) return fail("bad date '" + v + "' (want 'YYYY-MM-DD HH:MM:SS')");
            when = t;
        } else if (opt == "--echo") {
            CliMessage n;
            n.Echo = true;
            n.Area = value();
            if (n.Area.empty()) return fail("--echo needs an area name");
            msgs.push_back(n);
        } else if (opt == "--netmail") {
            msgs.emplace_back();
        } else if (opt == "--msg-from") {
            if (!needMsg()) return 1;
            m->From = value();
        } else if (opt == "--msg-to") {
            if (!needMsg()) return 1;
            m->To = value();
        } else if (opt == "--subject") {
            if (!needMsg()) return 1;
            m->Subject = value();
        } else if (opt == "--msg-orig") {
            if (!needMsg() || !addr(m->Orig)) return 1;
            m->HaveOrig = true;
        } else if (opt == "--msg-dest") {
            if (!needMsg() || !addr(m->Dest)) return 1;
            m->HaveDest = true;
        } else if (opt == "--attr") {
            if (!needMsg()) return 1;
            std::string v = value();
            char* end;
            // Base 0, so 1, 0x1 and 01 are all accepted.
            unsigned long a = std::strtoul(v.c_str(), &end, 0);
            if (v.empty() || *end || a > 0xFFFF) return fail("bad attribute word '" + v + "'");
            m->Attr = uint16_t(a);
        } else if (opt == "--chrs") {
            if (!needMsg()) return 1;
            m->Chrs = value();
        } else if (opt == "--origin") {
            if (!needMsg()) return 1;
            m->Origin = value();
        } else if (opt == "--text") {
            if (!needMsg()) return 1;
            // A later --text or --text-file replaces an earlier body of the same message.
            m->Body = unescape(value());
        } else if (opt == "--text-file") {
            if (!needMsg()) return 1;
            std::string name = value();
            if (!readBody(name, m->Body)) return fail("cannot read '" + name + "': " + std::strerror(errno));
        } else if (opt == "--raw") {
            if (!needMsg()) return 1;
            m->Raw = true;
        } else {
            std::cerr << "kivpkt: unknown option '" << opt << "' (see kivpkt --help)\n";
            return 1;
        }
    }
    // Messages are not required; a packet with none passes these checks.
    if (!haveFrom || !haveTo || out.empty()) return fail("--from, --to and --out are required (see kivpkt --help)");

    hdr.Year = when.tm_year + 1900;
    // tm_mon is 0-based and is passed on unchanged.
    hdr.Month = when.tm_mon;
    hdr.Day = when.tm_mday;
    hdr.Hour = when.tm_hour;
    hdr.Minute = when.tm_min;
    hdr.Second = when.tm_sec;
    char date[32];
    // No locale is set, so %b gives the C locale's English month abbreviations; the two blanks are
    // part of the format.
    std::strftime(date, sizeof date, "%d %b %y  %H:%M:%S", &when);

    std::vector<PktMessageFields> packed;
    for (const CliMessage& m : msgs) {
        PktMessageFields p;
        // These addresses also feed the INTL, point and MSGID kludges in msgText.
        p.Orig = m.HaveOrig ? m.Orig : hdr.Orig;
        p.Dest = m.HaveDest ? m.Dest : hdr.Dest;
        p.Attr = m.Attr;
        p.DateTime = date;
        p.ToName = m.To;
        p.FromName = m.From;
        p.Subject = m.Subject;
        p.Text = msgText(m, p.Orig, p.Dest);
        packed.push_back(std::move(p));
    }
    // Shows errno from the failed write.
    if (!writePacket(out, hdr, packed)) return fail("cannot write '" + out + "': " + std::strerror(errno));
    return 0;
}
