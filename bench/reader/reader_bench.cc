// Time from kivread's start to its first complete screen: an open area of
// 65,000 messages against an empty one, in the same run, with the time one
// read of the large header file takes for scale.
//   bench_reader PATH-TO-KIVREAD [MESSAGES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file.h"
#include "core/msgbase.h"
#include "tests/harness/terminal.h"
#include "tests/support/testutil.h"

void spezExt(const char*) {}

namespace {

using Clock = std::chrono::steady_clock;

// Converts a duration to milliseconds as a double.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// A point whose NETMAIL area (the one kivread opens) holds `count` messages.
std::string makePoint(const kivtest::TempDir& dir, int count) {
    std::string base = dir / "base/";
    for (const char* d : {"base", "in", "out", "copy", "nl"}) kivtest::makeDirs(dir / d);
    std::string rc = dir / "kivrarc";
    // The configuration points every path into the temporary directory and uses /bin/true as
    // packer and unpacker.
    kivtest::writeFile(rc, "msgbasepath " + base + "\ninboundpath " + (dir / "in") + "\noutboundpath " +
                               (dir / "out") + "\ncopypath " + (dir / "copy") + "\nnodelistpath " + (dir / "nl") +
                               "\nlog " + (dir / "log") + " 64\nunpacker /bin/true\npacker /bin/true\n"
                               "profile Bench User\n2:240/5.1 fidonet x out 2:*\nend\n");
    kivtest::writeFile(base + "areas", "");
    BasePath = base;
    Profile.UserName = "Bench User";
    // Opening and closing NETMAIL lays out the area and stores the new message count before its
    // text and header files are written directly below.
    if (openarea("NETMAIL") < 0) std::exit(1);
    // Cut to 16 bits, so message counts above 65535 wrap.
    MsgData.NewMsgs = uint16_t(count);
    closearea();

    // The files written directly: one block of text per message.
    std::string text(size_t(count) * BlockSize, '\0');
    // Both buffers start zeroed, one BlockSize block of text and one HdrSize record per message.
    std::string headers(size_t(count) * HdrSize, '\0');
    for (int i = 0; i < count; ++i) {
        // The limit keeps each text and its terminator inside its own block.
        std::snprintf(&text[size_t(i) * BlockSize], BlockSize, "Message %d of the benchmark.\r", i + 1);
        MsgHdrRec h;
        setfield(h.FromName, "Some Body");
        setfield(h.ToName, "Bench User");
        setfield(h.Subject, "Subject " + std::to_string(i + 1));
        setfield(h.DateWritten, "15 Dec 26  12:00:00");
        h.OrigAddr = {2, 240, 7, 0};
        h.DestAddr = {2, 240, 5, 1};
        h.Status = New;
        // Block i starts at offset i * BlockSize in the text file, matching the text written
        // above.
        h.TextBlock = i;
        h.TextBlocks = 1;
        // Each header is encoded straight into its slot, at offset i * HdrSize.
        encodeMsgHdr(h, reinterpret_cast<uint8_t*>(&headers[size_t(i) * HdrSize]));
    }
    kivtest::writeFile(base + "+NETMAIL/text", text);
    kivtest::writeFile(base + "+NETMAIL/header", headers);
    return rc;
}

/// One start of kivread up to its first complete screen; milliseconds.
double startOnce(const std::string& kivread, const std::string& rc, const std::string& home, int count) {
    kivtest::Terminal t(25, 80);
    // With messages the screen shows "[1/count]"; an empty folder shows its own notice.
    std::string header = count ? "[1/" + std::to_string(count) + "]" : "NO MESSAGES IN THIS FOLDER";
    auto begin = Clock::now();
    if (!t.start({kivread, "-c", rc}, {{"HOME", home}})) std::exit(1);
    // Complete: the header, the menu bar and, drawn last, the clock.
    bool ok = t.waitUntil(
        [&] { return t.contains(header) && t.contains("2D-link") && t.text(0, 63, 1) == "."; }, 60000);
    double took = ms(Clock::now() - begin);
    if (!ok) {
        std::fprintf(stderr, "bench_reader: no complete screen:\n%s\n", t.screen().c_str());
        std::exit(1);
    }
    // ESC x is sent to end kivread, and a nonzero exit status or a timeout ends the benchmark with
    // status 1.
    t.send("\x1bx");
    if (t.wait(60000) != 0) std::exit(1);
    return took;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // The vector is taken by copy and sorted; with five rounds the median is element 2.
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: bench_reader PATH-TO-KIVREAD [MESSAGES]\n");
        return 2;
    }
    std::string kivread = argv[1];
    int count = argc > 2 ? std::atoi(argv[2]) : 65000;
    kivtest::TempDir emptyDir, bigDir;
    std::string emptyRc = makePoint(emptyDir, 0);
    std::string bigRc = makePoint(bigDir, count);

    const int rounds = 5;
    std::vector<double> empty, big;
    // Empty and large starts alternate within each round.
    for (int i = 0; i < rounds; ++i) {
        empty.push_back(startOnce(kivread, emptyRc, emptyDir.path(), 0));
        big.push_back(startOnce(kivread, bigRc, bigDir.path(), count));
    }
    std::vector<double> reads;
    std::string headerFile = bigDir / "base/+NETMAIL/header";
    for (int i = 0; i < rounds; ++i) {
        auto begin = Clock::now();
        FileHandle f = openfile(headerFile, "rb");
        // One byte more than expected, so a longer file reads more and fails the size check.
        std::vector<char> all(size_t(count) * HdrSize + 1);
        size_t got = f ? std::fread(all.data(), 1, all.size(), f.get()) : 0;
        reads.push_back(ms(Clock::now() - begin));
        if (got != size_t(count) * HdrSize) return 1;
    }
    double e = median(empty), b = median(big), r = median(reads);
    // The large start passes if it takes at most twice the empty start plus one read of the header
    // file; for example 40 ms empty and 10 ms read allow 90 ms.
    double limit = 2 * e + r;
    std::printf("kivread start to first complete screen (median of %d, 25x80 terminal):\n", rounds);
    std::printf("  empty base              %8.1f ms\n", e);
    std::printf("  %6d messages          %8.1f ms\n", count, b);
    std::printf("  one read of its header  %8.1f ms (%.1f MB)\n", r, double(count) * HdrSize / 1e6);
    std::printf("  limit 2 x empty + read  %8.1f ms: %s\n", limit, b <= limit ? "met" : "MISSED");
    return 0;
}
