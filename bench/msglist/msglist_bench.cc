// One message-list key (the list redrawn around the bar, with the header of
// the message under it) on a folder of 100 and one of 65,000 messages, in the
// same run. The list draws only the rows it shows, so both cost the same.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "core/msgbase.h"
#include "reader/folders/msglist.h"
#include "reader/screen/screen.h"
#include "reader/shell/folder.h"

void spezExt(const char*) {}

namespace {

void fillfolder(int n) {
    MsgHdr.assign(size_t(n), MsgHdrRec{});
    for (int i = 0; i < n; ++i) {
        MsgHdrRec& h = MsgHdr[size_t(i)];
        setfield(h.FromName, "Sender " + std::to_string(i));
        setfield(h.ToName, "All");
        setfield(h.Subject, "Subject of message " + std::to_string(i));
        setfield(h.DateWritten, "15 Dec 26  12:00:00");
        h.Status = uint8_t(i % 3 == 0 ? New : 0);
        if (i % 10 == 0) h.ChildLink = uint16_t(i + 1);
    }
    TotalMsgs = n;
}

/// Milliseconds per key: the bar walks down and up through the folder's middle.
double perkey(int n, int keys) {
    fillfolder(n);
    int W = listnamewidth(COLS), S = listsubjectwidth(COLS);
    int cur = n / 2;
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < keys; ++k) {
        cur += (k / 40) % 2 ? -1 : 1;
        listmsgs(wTxt, cur, MsgHdr, W, S, 0);
    }
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
    return ms.count() / keys;
}

}  // namespace

int main() {
    setenv("LINES", "50", 1);
    setenv("COLUMNS", "132", 1);
    std::FILE* out = std::fopen("/dev/null", "w");
    if (!out || !newterm("xterm", out, stdin)) {
        std::fprintf(stderr, "no terminal for the benchmark\n");
        return 1;
    }
    wTop = newwin(1, COLS, 0, 0);
    wHdr = newwin(6, COLS, 1, 0);
    wTxt = newwin(LINES - 8, COLS, 7, 0);
    wHlp = newwin(1, COLS, LINES - 1, 0);
    FolderRec netmail, bench;
    netmail.FldName = "NETMAIL";
    bench.FldName = "BENCH";
    Folder = {netmail, bench};
    curFld = 1;
    const int keys = 2000;
    perkey(100, 200);  // warm up
    double small = perkey(100, keys);
    double large = perkey(65000, keys);
    endwin();
    std::printf("%-28s %12s\n", "folder", "ms per key");
    std::printf("%-28s %12.4f\n", "100 messages", small);
    std::printf("%-28s %12.4f\n", "65,000 messages", large);
    std::printf("%-28s %12.2f  (target: at most 1.5)\n", "ratio large / small", large / small);
    return 0;
}
