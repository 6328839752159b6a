// Runs the nodelist name search with its pick screen for the tests:
//   nodepick_driver NODELISTDIR NAME OUTFILE
// and writes the result and the picked entry to OUTFILE.
#include <clocale>
#include <cstdio>

#include "core/addr.h"
#include "core/config.h"
#include "reader/screen/menu.h"
#include "reader/screen/screen.h"
#include "reader/tools/nodepick.h"

void spezExt(const char*) {}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::setlocale(LC_ALL, "");
    NodelistPath = argv[1];
    if (!initscreen(0)) return 2;
    wTop = newwin(1, COLS, 0, 0);
    wHdr = newwin(6, COLS, 1, 0);
    wTxt = newwin(LINES - 8, COLS, 7, 0);
    wHlp = newwin(1, COLS, LINES - 1, 0);
    clear();
    refresh();
    mvwaddstr(wTxt, 0, 0, "text window");
    wrefresh(wTxt);
    initmenu();
    NodeEntryRec entry;
    int result = nameentry(argv[2], entry);
    mvwaddstr(wTxt, 1, 0, "picked");
    wrefresh(wTxt);
    readkey();
    endwin();
    std::FILE* out = std::fopen(argv[3], "w");
    if (!out) return 2;
    std::fprintf(out, "%d\n%s|%s|%s\n", result, entry.Sysop.c_str(), entry.System.c_str(),
                 addrtostr(entry.Addr).c_str());
    std::fclose(out);
    return 0;
}
