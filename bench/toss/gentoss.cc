// gentoss: writes a realistic inbound for the toss benchmark — echomail over
// many areas with typical sizes, kludges, SEEN-BY and PATH lines, some code
// page 437 text, and a little netmail — as packets named like a mailer's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/pktwrite/pktwrite.h"

namespace {

const char* const Words[] = {
    "the", "point", "node", "mail", "echo", "packet", "and", "with", "from", "area", "message", "boss",
    "modem", "tosser", "reader", "nodelist", "is", "was", "not", "today", "system", "linux", "binkley",
    "ifcico", "zone", "net", "of", "to", "in", "for", "that", "it", "on", "as", "have", "this", "old",
    "new", "file", "request", "archive", "sysop", "moderator", "rules", "topic", "question", "answer",
    "thanks", "regards", "weekend", "connection", "baud", "poll", "crash", "hold", "route", "origin",
};
const char* const Names[] = {"Anna Sample", "Bert Mueller", "Carla Rossi", "Dieter Krause", "Eva Lind",
                             "Frank Berg",  "Gina Novak",   "Hans Weber",  "Ines Vogel",    "Jon Pike",
                             "Karl Otto",   "Lena Roth",    "Point User",  "Max Kern",      "Nora Falk"};
// Code page 437 letters and box drawing, as IBM PC systems send them.
const char* const Cp437[] = {"\x84", "\x94", "\x81", "\xe1", "\x8e", "\x99", "\x9a", "\x82", "\x8a", "\xc4\xc4\xc4"};

// Draws every random choice from one seeded engine, so a seed repeats the same output on the same
// standard library.
struct Gen {
    std::mt19937 rng;
    explicit Gen(unsigned seed) : rng(seed) {}
    // Returns 0 to n - 1; n must be at least 1.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // pick(15) is drawn anew at each check, so the line grows until it reaches a limit between 60
    // and 74 characters, and its last word may run past it.
    std::string sentenceLine(bool cp437) {
        std::string line;
        while (line.size() < 60 + pick(15)) {
            if (!line.empty()) line += ' ';
            // An 8 percent chance per word to put a code page 437 character directly before it.
            if (cp437 && chance(0.08)) line += Cp437[pick(std::size(Cp437))];
            line += Words[pick(std::size(Words))];
        }
        return line;
    }

    // 2 to 4 SEEN-BY lines, for nets 240 and up, each filled with node numbers until it reaches 70
    // characters, then a PATH kludge.
    std::string seenBy() {
        std::string out;
        unsigned lines = 2 + pick(3);
        for (unsigned l = 0; l < lines; ++l) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "SEEN-BY: %u/5", 240 + l);
            std::string line = buf;
            while (line.size() < 70) {
                std::snprintf(buf, sizeof buf, " %u", 1 + pick(999));
                line += buf;
            }
            out += line;
            out += '\r';
        }
        char path[40];
        std::snprintf(path, sizeof path, "\x01PATH: 240/5 %u/%u\r", 100 + pick(900), 1 + pick(99));
        return out + path;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help")) {
        std::fprintf(stderr,
                     "Usage: gentoss OUTDIR [MESSAGES [AREAS [PACKETS [SEED]]]]\n"
                     "Writes PACKETS packets (default 20) holding MESSAGES messages (default 100000)\n"
                     "over AREAS echo areas (default 200) from 2:240/5 to 2:240/5.1 into OUTDIR,\n"
                     "named with 8 hex digits and .pkt. Prints the number of bytes written.\n");
        // --help exits with 0, a missing directory with 1.
        return argc < 2 ? 1 : 0;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const unsigned messages = argc > 2 ? unsigned(std::atoi(argv[2])) : 100000;
    const unsigned areas = argc > 3 ? unsigned(std::atoi(argv[3])) : 200;
    const unsigned packets = argc > 4 ? unsigned(std::atoi(argv[4])) : 20;
    Gen g(argc > 5 ? unsigned(std::atoi(argv[5])) : 4711);
    // A count that is not a number reads as 0 and is rejected here.
    if (!messages || !areas || !packets) {
        std::fprintf(stderr, "gentoss: counts must be positive\n");
        return 1;
    }

    PktHeaderFields hdr;
    hdr.Orig = {2, 240, 5, 0};
    hdr.Dest = {2, 240, 5, 1};
    unsigned long long total = 0;
    unsigned done = 0;
    for (unsigned p = 0; p < packets; ++p) {
        char name[32];
        // Names run 6b000000.pkt, 6b000001.pkt and so on, one per packet.
        std::snprintf(name, sizeof name, "%08x.pkt", 0x6b000000u + p);
        std::FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (!f) {
            std::perror((dir + name).c_str());
            return 1;
        }
        std::string bytes = buildPacketHeader(hdr);
        // The remainder goes to the first packets: 101 messages in 20 packets puts 6 in the first
        // and 5 in each other.
        const unsigned inThis = messages / packets + (p < messages % packets ? 1 : 0);
        for (unsigned m = 0; m < inThis; ++m, ++done) {
            PktMessageFields msg;
            msg.Orig = hdr.Orig;
            msg.Dest = hdr.Dest;
            msg.FromName = Names[g.pick(std::size(Names))];
            msg.ToName = g.chance(0.7) ? "All" : Names[g.pick(std::size(Names))];
            msg.Subject = g.chance(0.4) ? "Re: " : "";
            msg.Subject += g.sentenceLine(false).substr(0, 20 + g.pick(30));
            const bool cp437 = g.chance(0.2);
            // About 0.5 percent are netmail, with INTL and TOPT instead of an AREA line and no
            // SEEN-BY or PATH.
            const bool netmail = g.chance(0.005);
            char kl[160];
            std::string text;
            if (netmail) {
                msg.Attr = 0x0001;
                std::snprintf(kl, sizeof kl, "\x01INTL 2:240/5 2:%u/%u\r\x01TOPT 1\r", 100 + g.pick(900),
                              1 + g.pick(99));
                text = kl;
            } else {
                // Busy areas get more mail: a skewed choice.
                double u = std::uniform_real_distribution<double>(0, 1)(g.rng);
                // Squaring u favours low numbers: half of all echomail goes to the first quarter
                // of areas, since u < 0.5 gives an index below areas / 4, and u < 1 keeps the
                // index below areas.
                std::snprintf(kl, sizeof kl, "AREA:BENCH.AREA%03u\r", unsigned(areas * u * u));
                text = kl;
            }
            // done counts messages over all packets, so every MSGID serial is distinct.
            std::snprintf(kl, sizeof kl, "\x01MSGID: 2:%u/%u %08x\r", 100 + g.pick(900), 1 + g.pick(99), done);
            text += kl;
            if (g.chance(0.5)) {
                std::snprintf(kl, sizeof kl, "\x01REPLY: 2:%u/%u %08x\r", 100 + g.pick(900), 1 + g.pick(99),
                              unsigned(g.rng()));
                text += kl;
            }
            // The string is split so that the C of CHRS is not read as a further hex digit of the
            // escape.
            if (cp437) text += "\x01" "CHRS: IBMPC 2\r";
            text += "\x01TZUTC: 0100\r\x01PID: GoldED+ 1.1.5\r";
            // 1 to 3 KB in all: body lines, some of them quoted.
            const size_t target = 768 + g.pick(2048);
            while (text.size() < target) {
                if (g.chance(0.2)) text += (g.chance(0.5) ? " AS> " : " > ");
                text += g.sentenceLine(cp437) + "\r";
                if (g.chance(0.1)) text += "\r";
            }
            std::snprintf(kl, sizeof kl, "--- GoldED+/LNX 1.1.5\r * Origin: Somewhere in zone 2 (2:%u/%u)\r",
                          100 + g.pick(900), 1 + g.pick(99));
            text += kl;
            if (!netmail) text += g.seenBy();
            msg.Text = std::move(text);
            bytes += buildPackedMessage(msg);
        }
        // Two zero bytes end the packet after its last message.
        bytes.append(2, '\0');
        // A failed write or a failed close both end the run with status 1.
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::perror((dir + name).c_str());
            return 1;
        }
        total += bytes.size();
    }
    // Prints the total bytes over all packets.
    std::printf("%llu\n", total);
    return 0;
}
