// The link benchmark's generator: one area of COUNT echomail messages written
// straight into a message base, a third of them new topics and the rest
// replies (MSGID/REPLY kludges, "Re:" subjects), 1-3 KB of text each.
//
//   genlink BASEDIR AREA COUNT      prints the size of the text file

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/msgbase.h"

namespace {

// A linear congruential step: the seed is updated in place, and the result is bits 8 to 31 of the
// new seed, a value from 0 to 16777215.
unsigned next(unsigned& seed) { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffffff; }

}  // namespace

void spezExt(const char*) {}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: genlink BASEDIR AREA COUNT\n");
        return 1;
    }
    // The trailing slash lets the message base append its file names directly.
    BasePath = std::string(argv[1]) + "/";
    Profile.UserName = "Point User";
    // Text that is not a number gives 0, which writes an empty area.
    const unsigned count = unsigned(std::atoi(argv[3]));
    if (openarea(argv[2]) < 0) return 1;

    unsigned seed = 42;
    // topic[i] holds the index of the first message of i's thread, so a reply to a reply still
    // names the root topic in its subject.
    std::vector<unsigned> topic(count);
    std::string line(69, 'x');
    for (unsigned i = 0; i < count; ++i) {
        MsgHdrRec h;
        char buf[160];
        std::string text;
        // The address runs over zones 2, nets 240 to 246 and nodes 1 to 300, all derived from i
        // alone so a reply can rebuild it.
        std::snprintf(buf, sizeof buf, "\x01MSGID: 2:%u/%u %08x\r", 240 + i % 7, 1 + i % 300, i * 2654435761u);
        text += buf;
        std::string subject;
        // The first three messages are always topics, so the else branch only sees i of 3 or more
        // and its modulo never divides by zero.
        if (i < 3 || next(seed) % 3 == 0) {
            topic[i] = i;
            std::snprintf(buf, sizeof buf, "Topic number %u", i);
            subject = buf;
        } else {
            // back lies between 1 and min(i, 2000), so j is one of the last 2000 messages; for
            // example i = 5 with a draw of 8 gives back 4 and j = 1.
            const unsigned back = 1 + next(seed) % std::min(i, 2000u);
            const unsigned j = i - back;
            topic[i] = topic[j];
            // The REPLY uses the same formula as message j's MSGID, so it points at that message.
            std::snprintf(buf, sizeof buf, "\x01REPLY: 2:%u/%u %08x\r", 240 + j % 7, 1 + j % 300, j * 2654435761u);
            text += buf;
            std::snprintf(buf, sizeof buf, "Re: Topic number %u", topic[i]);
            subject = buf;
        }
        text += "\x01PID: Bench 1.0\r\x01TZUTC: 0100\r";
        // 14 to 41 lines of 70 bytes each (69 letters and a CR).
        const unsigned lines = 14 + next(seed) % 28;
        for (unsigned l = 0; l < lines; ++l) {
            // line lives outside the loop, so the changed letters carry over into later messages.
            line[l % 69] = char('a' + l % 26);
            text += line + "\r";
        }
        text += "--- Bench\r * Origin: A generated system (2:240/1)\r";
        text += "SEEN-BY: 240/1 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26\r";
        text += "SEEN-BY: 241/1 2 3 4 5 6 7 8 9 10\r\x01PATH: 240/1 241/1\r";
        // The text goes in first because its block position and count are stored in the header.
        if (appendmsgtext(text, &h.TextBlock, &h.TextBlocks) != 1) return 1;
        setfield(h.Subject, subject);
        setfield(h.FromName, "Some Body");
        setfield(h.ToName, "All");
        setfield(h.DateWritten, "15 Dec 26  12:00:00");
        h.Status = New;
        if (appendmsghdr(h) != 1) return 1;
    }
    // The count is cut to 16 bits, so more than 65535 messages wrap.
    MsgData.NewMsgs = uint16_t(count);
    closearea();
    int msgs, blocks;
    getsizes(argv[2], nullptr, &msgs, &blocks);
    // The printed size counts 256 bytes per block.
    std::printf("%ld\n", long(blocks) * 256);
    return 0;
}
