// The tree window and the search on a folder of 65,000 messages: one tree
// draw of a 1,000-message thread against the same thread in a folder of 1,000
// messages (the thread itself), and a search for a word that
// only the last message's text holds, next to grep -E -c of the same pattern
// over the area's text file. Prints figures; nothing passes or fails on time.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/config.h"
#include "core/msgbase.h"
#include "reader/folders/search.h"
#include "reader/folders/tree.h"
#include "reader/screen/screen.h"
#include "reader/shell/folder.h"
#include "reader/shell/view.h"

void spezExt(const char*) {}

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

/// A text of about 1 KB: kludges, a few quoted and plain lines, tear and origin.
std::string bodytext(int i, bool last) {
    std::string t = "\x01MSGID: 2:240/7 " + std::to_string(i) + "\r\x01PID: Bench 1\r";
    t += "Hello All,\r\r";
    for (int k = 0; k < 8; ++k)
        t += " XY> a quoted line of an earlier message number " + std::to_string(i + k) +
             " with some more words in it\r";
    t += "\rAn answer that goes on for a while, so that the text has the size of a usual\r"
         "echomail message, with a few longer lines than the screen is wide and therefore "
         "some wrapping when it is split into display lines at eighty columns.\r";
    if (last) t += "The only zebraquux of the folder.\r";
    t += "\r--- Bench\r * Origin: Somewhere (2:240/7)\rSEEN-BY: 240/1 5 7\r";
    return t;
}

/// Creates area `name` with `count` messages; the first `thread` form one
/// thread (message i replies to (i - 1) / 3: wide and about seven deep).
void makearea(const std::string& name, int count, int thread) {
    openarea(name);
    std::vector<MsgHdrRec> hdrs(count);
    for (int i = 0; i < count; ++i) {
        MsgHdrRec& h = hdrs[i];
        setfield(h.FromName, "Sender " + std::to_string(i % 97));
        setfield(h.ToName, "All");
        setfield(h.Subject, "Subject " + std::to_string(i / 10));
        appendmsgtext(bodytext(i, i == count - 1), &h.TextBlock, &h.TextBlocks);
    }
    for (int i = 1; i < thread; ++i) {
        int mother = (i - 1) / 3;
        hdrs[i].MotherLink = uint16_t(mother);
        if (hdrs[mother].ChildLink == NoLink) {
            hdrs[mother].ChildLink = uint16_t(i);
        } else {
            int b = hdrs[mother].ChildLink;
            while (hdrs[b].NextBrotherLink != NoLink) b = hdrs[b].NextBrotherLink;
            hdrs[b].NextBrotherLink = uint16_t(i);
            hdrs[i].PrevBrotherLink = uint16_t(b);
        }
    }
    for (const MsgHdrRec& h : hdrs) appendmsghdr(h);
    closearea();
}

void openfolder(const std::string& name) {
    openarea(name);
    loadmsghdr(MsgHdr);
    pseudoEmpty = 0;
}

/// Best time of one tree build and draw around message `message`.
double treedraw(int message) {
    double best = 1e9;
    for (int round = 0; round < 50; ++round) {
        auto t0 = Clock::now();
        TreeList tree = buildtree(message, COLS);
        int cursor = int(std::find(tree.list.begin(), tree.list.end(), message) - tree.list.begin());
        drawtree(tree, cursor, 3, 0);
        best = std::min(best, msSince(t0));
    }
    return best;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/kivbench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    BasePath = std::string(tmpl) + "/";
    const int big = 65000, small = 1000, thread = 1000;
    makearea("BIG", big, thread);
    makearea("SMALL", small, thread);

    // A screen of 25 x 80 whose output goes nowhere.
    setenv("TERM", "xterm", 1);
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    FILE* out = std::fopen("/dev/null", "w");
    FILE* in = std::fopen("/dev/null", "r");
    SCREEN* scr = newterm(nullptr, out, in);
    if (!scr) return 1;
    wTop = newwin(1, COLS, 0, 0);
    wHdr = newwin(6, COLS, 1, 0);
    wTxt = newwin(LINES - 8, COLS, 7, 0);
    wHlp = newwin(1, COLS, LINES - 1, 0);

    const int deep = 900;  // a message about seven levels down
    openfolder("SMALL");
    double smallms = treedraw(deep);
    openfolder("BIG");
    double bigms = treedraw(deep);

    // The search: one forward step from the first message.
    initsearch("zebraquux", 0, 0, 0, 1, 0);
    double searchms = 1e9;
    int found = -1;
    for (int round = 0; round < 3; ++round) {
        MBSFoundMsg = -1;
        auto t0 = Clock::now();
        found = searchnext(0, 1);
        searchms = std::min(searchms, msSince(t0));
        initsearch("zebraquux", 0, 0, 0, 1, 0);
    }
    // The same search with patterns that take the slower roads: an operator
    // (each 1 MB chunk through the regex) and a '.' (every text split into lines).
    auto timed = [](const char* pattern) {
        initsearch(pattern, 0, 0, 0, 1, 0);
        auto t0 = Clock::now();
        int hit = searchnext(0, 1);
        double ms = msSince(t0);
        return hit >= 0 ? ms : -ms;
    };
    double regexms = timed("zebra(quux)+");
    double splitms = timed("zebra.uux");
    std::string text = BasePath + "+BIG/text";
    std::string grep = "grep -E -c zebraquux " + text + " >/dev/null";
    double grepms = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto t0 = Clock::now();
        if (std::system(grep.c_str()) != 0) return 1;
        grepms = std::min(grepms, msSince(t0));
    }
    double mb = double(std::filesystem::file_size(text)) / 1048576.0;
    closearea();
    endwin();
    delscreen(scr);
    std::filesystem::remove_all(tmpl);

    std::printf("Tree draw of a %d-message thread (best of 50):\n", thread);
    std::printf("  folder of %5d messages %8.3f ms\n", small, smallms);
    std::printf("  folder of %5d messages %8.3f ms   (%.2f x; target: within 1.5)\n", big, bigms,
                bigms / smallms);
    std::printf("Search for a word only in the last text (%d messages, %.1f MB, best of 3):\n", big, mb);
    std::printf("  searchnext                %8.1f ms   found message %d\n", searchms, found + 1);
    std::printf("  grep -E -c                %8.1f ms\n", grepms);
    std::printf("  search takes %.2f x grep (target: at most 3)\n", searchms / grepms);
    std::printf("  zebra(quux)+              %8.1f ms   (regex over the raw text)\n", regexms);
    std::printf("  zebra.uux                 %8.1f ms   (every text split into lines)\n", splitms);
    return 0;
}
