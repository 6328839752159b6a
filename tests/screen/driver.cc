// Opens one widget of the screen toolkit on a reader-like screen, so that the
// tests can use it through a terminal. Usage: screen_driver <widget> [args...]
// The widget's result goes to the file named by KIVSCREEN_OUT; configuration
// lines in the file named by KIVSCREEN_CONFIG are read first.
#include <sys/time.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "reader/screen/inputline.h"
#include "reader/screen/menu.h"
#include "reader/screen/screen.h"
#include "reader/screen/windows.h"

void spezExt(const char* line) { colorConfigLine(line); }

namespace {

std::string Result;

/// Entries from arguments: "@N" stands for N lines "Entry i", "#N" for one
/// line of N letters x; anything else is taken as it is.
std::vector<TextLine> entries(int argc, char** argv, int from) {
    std::vector<TextLine> list;
    for (int i = from; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 1 && a[0] == '@') {
            for (int k = 1; k <= atoi(a.c_str() + 1); ++k) list.push_back({"Entry " + std::to_string(k)});
        } else if (a.size() > 1 && a[0] == '#') {
            list.push_back({std::string(size_t(atoi(a.c_str() + 1)), 'x')});
        } else {
            list.push_back({a});
        }
    }
    return list;
}

int choiceKeys(int key, int meta) {
    if (meta && key == 'q') return 100;
    if (!meta && key == 'k') return 200;
    return -1;
}

int ende = 0;

void record() {
    const char* name = Menu[curMen].Command[curMenpos];
    Result += std::string("ran ") + name + "\n";
    wkill(wTxt, colNormalText);
    mvwaddstr(wTxt, 0, 0, (std::string("RAN ") + name).c_str());
    wrefresh(wTxt);
}

void quit() { ende = 1; }

/// The part of the reader's main loop that goes through the menu bar.
void menuloop() {
    for (MenuRec& m : Menu)
        for (int i = 0; i < m.Count; ++i)
            if (m.Command[i]) bindmenu(m.Command[i], record);
    bindmenu("showKludges", nullptr);  // a command that is not there yet
    bindmenu("quitKivra", quit);
    while (!ende) {
        int c = readkey();
        if (c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            menukey(c);
        } else if (c == '\n') {
            if (menuarrow(1)) Result += "list\n";
        } else if (c >= '0' && c <= '9') {
            if (menuarrow(0)) Result += std::string("number ") + char(c) + "\n";
        } else if (c == 27) {
            c = readkey();
            if (c == 27) {
                menukey(' ');
            } else if (c == '[') {
                c = readkey();
                int kind = c == 'A' ? 2 : c == 'B' ? 4 : c == 'C' ? 8 : c == 'D' ? 16 : 0;
                if (kind == 0) readkey();
                if (menuarrow(kind)) Result += std::string("key ") + char(c) + "\n";
            } else {
                killmenu();
                if (c == 'x') ende = 1;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    setlocale(LC_ALL, "");
    ProgName = "screen_driver";
    BeepOn = getenv("KIVSCREEN_NOBEEP") ? 0 : 1;
    if (const char* cfg = getenv("KIVSCREEN_CONFIG")) {
        std::ifstream in(cfg);
        for (std::string line; std::getline(in, line);) spezExt(line.c_str());
    }
    if (const char* log = getenv("KIVSCREEN_LOG")) LogFile = log;
    if (!initscreen(getenv("KIVSCREEN_BW") != nullptr)) return 3;
    wTop = newwin(1, COLS, 0, 0);
    wHdr = newwin(6, COLS, 1, 0);
    wTxt = newwin(LINES - 8, COLS, 7, 0);
    wHlp = newwin(1, COLS, LINES - 1, 0);
    clear();
    refresh();
    wkill(wTop, colStatusLine);
    mvwaddstr(wTop, 0, 1, "Screen driver");
    wrefresh(wTop);
    wkill(wHdr, colHeader);
    wrefresh(wHdr);
    wkill(wTxt, colNormalText);
    wrefresh(wTxt);
    initmenu();

    std::string w = argv[1];
    int rc = 0;
    if (w == "text") {  // text <yesno> <title> entries...
        rc = scrolltext(entries(argc, argv, 4), argv[3], atoi(argv[2]));
    } else if (w == "choice") {  // choice <handler 0/1> <title> entries...
        rc = scrollchoice(entries(argc, argv, 4), argv[3], atoi(argv[2]) ? choiceKeys : nullptr);
    } else if (w == "input") {  // input <len> <filemode> <initial> list...
        std::string buffer = argv[4];
        std::vector<std::string> list;
        for (int i = 5; i < argc; ++i) addhistory(list, argv[i]);
        wcolon(wTxt, colInputText);
        rc = inputline(wTxt, wHlp, 2, 5, atoi(argv[2]), buffer, argc > 5 ? &list : nullptr, atoi(argv[3]));
        Result = buffer;
    } else if (w == "menu") {
        SimpleLink = argc > 2 && atoi(argv[2]);
        initmenu();
        menuloop();
    } else if (w == "colors") {  // every entry's name in its own look, then a key
        WINDOW* all = newwin(LINES, COLS, 0, 0);
        wkill(all, colNormalText);
        for (int i = 0; i < maxColors; ++i) {
            wcolon(all, i);
            mvwaddstr(all, i % LINES, 40 * (i / LINES), ColorName[i]);
        }
        wrefresh(all);
        readkey();
        delwin(all);
    } else if (w == "latin1") {  // the argument's bytes, framed, then a key
        WINDOW* box = openask(5, 40, 3, 2, argv[2], colMenu);
        mvwaddstru(box, 2, 2, argv[2]);
        wrefresh(box);
        readkey();
        delwin(box);
    } else if (w == "extwait") {
        EXTWait(argv[2]);
        readkey();
        EXTEnd();
    } else if (w == "clock") {  // an alarm every 20 ms while a key is awaited
        struct sigaction sa {};
        sa.sa_handler = [](int) { show_time_now = 1; };
        sa.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &sa, nullptr);
        sigprocmask(SIG_BLOCK, &allmask, nullptr);
        ShowClock = [] {
            static int ticks = 0;
            show_time_now = 0;
            mvwprintw(wTop, 0, 40, "tick %d", ++ticks);
            wrefresh(wTop);
        };
        itimerval every{{0, 20000}, {0, 20000}};
        setitimer(ITIMER_REAL, &every, nullptr);
        rc = readkey();
    }
    endwin();
    if (const char* out = getenv("KIVSCREEN_OUT")) {
        if (FILE* f = fopen(out, "w")) {
            fprintf(f, "%d\n%s", rc, Result.c_str());
            fclose(f);
        }
    }
    return 0;
}
