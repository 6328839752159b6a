// Loading message texts of 15, 30 and 60 KB: the time per load should grow
// in step with the size (one pass over the text).
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/msgbase.h"
#include "reader/compose/quote.h"
#include "reader/compose/textmodel.h"

void spezExt(const char*) {}

namespace {

// Cycles through the three paragraphs until within 400 bytes of size, then adds the tear and
// origin lines, fills with SEEN-BY lines and cuts to at most size - 1 bytes.
std::string mixedtext(size_t size) {
    std::string text = "\1MSGID: 2:240/5.1 1234abcd\r";
    const char* para[] = {
        " AB> A quoted line that is rather long and will be re-flowed under its prefix, with "
        "more words than a screen line holds.\r",
        "An answer line, followed by a longer one that wraps at the width of the screen, "
        "with commas, dashes-here and there.\r",
        "\r"};
    for (int i = 0; text.size() < size - 400; ++i) text += para[i % 3];
    text += "--- Kivra\r * Origin: Somewhere (2:240/5.1)\r";
    while (text.size() < size - 2) text += "SEEN-BY: 240/1 2 3 4 5 6 7 8 9 10 11 12\r";
    return text.substr(0, size - 1);
}

// One single quoted line of about size bytes, whose only CR comes at its end.
std::string quotedline(size_t size) {
    std::string text = " AB>";
    while (text.size() < size - 8) text += " word,x-y";
    return text + "\r";
}

double perload(const MsgHdrRec& hdr, unsigned width) {
    const int rounds = 100;
    auto t0 = std::chrono::steady_clock::now();
    // Each load fills the globals MsgTxt, Kludges and DispKludges from the same header.
    for (int i = 0; i < rounds; ++i) loadTextOfMsg(width, hdr, MsgTxt, Kludges, DispKludges);
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
    return ms.count() / rounds;
}

}  // namespace

int main() {
    // mkdtemp replaces the X's in tmpl, which then names the directory removed at the end.
    char tmpl[] = "/tmp/kivbench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    BasePath = std::string(tmpl) + "/";
    initquote();
    if (openarea("BENCH") < 0) return 1;
    std::printf("%-22s %8s %12s %10s\n", "text", "bytes", "ms per load", "MB/s");
    for (auto [name, make] : {std::pair{"mixed, width 80", &mixedtext},
                              std::pair{"one quoted line, 65", &quotedline}}) {
        for (size_t size : {15000u, 30000u, 60000u}) {
            MsgHdrRec hdr;
            // Every text is appended to the same area, so later texts follow the earlier ones in
            // the file.
            if (!appendmsgtext(make(size), &hdr.TextBlock, &hdr.TextBlocks)) return 1;
            // The mixed texts load at width 80, the quoted line at 65.
            double ms = perload(hdr, name[0] == 'm' ? 80 : 65);
            // Bytes per millisecond divided by 1000 gives MB/s; 30000 bytes in 0.5 ms shows 60.0.
            std::printf("%-22s %8zu %12.3f %10.1f\n", name, size, ms, size / ms / 1000.0);
        }
    }
    closearea();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
