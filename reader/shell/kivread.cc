/*
 * Starts kivread, runs its main key loop and ends it. init loads the message base, quote settings,
 * names and groups, installs the signal handlers and builds the four windows, then draws the first
 * message and the clock. mainloop then passes each key to dispatchkey until ende is set. The clock
 * runs on SIGALRM: the handler only sets show_time_now, and showtime redraws the clock and rearms
 * the alarm for the next whole minute. endKivra and the atexit path endatexit share saveall, whose
 * saved flag limits the save to one run, and screenup keeps endwin to a screen that is actually
 * up.
 */
#include "reader/shell/kivread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "reader/shell/folder.h"
#include "reader/folders/folderlist.h"
#include "reader/folders/msglist.h"
#include "reader/shell/names.h"
#include "reader/compose/quote.h"
#include "reader/screen/colors.h"
#include "reader/screen/menu.h"
#include "reader/screen/screen.h"
#include "reader/screen/windows.h"
#include "reader/shell/keys.h"
#include "reader/shell/view.h"

int ende = 0;
volatile sig_atomic_t hangup = 0;
int force_bw = 0;
int WordWrap = 72;

// True from a successful initscreen until endwin; while it is false, endatexit does nothing, so an
// exit before the screen is up saves nothing.
static bool screenup = false;

// Tests run the clock from a given moment (seconds since the epoch) through
// this variable, so that a minute change need not be waited for.
static time_t clockshift() {
    // The offset is computed once and kept, so every call gives the same shift. Without the
    // variable it stays 0. If the variable names a moment 3600 seconds after the real time, the
    // clock runs an hour ahead but still ticks.
    static bool done = false;
    static time_t shift = 0;
    if (!done) {
        done = true;
        if (const char* fake = std::getenv("KIVRA_TEST_CLOCK")) shift = time_t(std::atoll(fake)) - time(nullptr);
    }
    return shift;
}

time_t clocknow() { return time(nullptr) + clockshift(); }

// The terminal went away: from now on standard input reads as ended, so
// whatever key loop is waiting ends the program, which saves on its way out.
static void sighangup(int) {
    hangup = 1;
    // With /dev/null on standard input, the next read sees end of input instead of a lost
    // terminal. If open fails, stdin is left as it was.
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        close(null);
    }
}

// Only sets a flag; the drawing itself is left to showtime, outside the handler.
void sigshowtime(int) { show_time_now = 1; }

/// The folder names, for completing a typed folder name.
static std::vector<std::string> foldernames() {
    std::vector<std::string> names;
    for (const FolderRec& f : Folder) names.push_back(f.FldName);
    return names;
}

void initsig() {
    // Hooks the screen and input code call for the clock and for folder-name completion.
    ShowClock = showtime;
    FolderNames = foldernames;
    // The signals in allmask stay blocked while the reader runs; endKivra and failKivra unblock
    // them again.
    sigprocmask(SIG_BLOCK, &allmask, nullptr);
    struct sigaction sa {};
    sa.sa_handler = sigshowtime;
    sigfillset(&sa.sa_mask);
    // SA_RESTART lets a read interrupted by the minute alarm resume instead of failing.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &sa, nullptr);
    struct sigaction hup {};
    hup.sa_handler = sighangup;
    sigfillset(&hup.sa_mask);
    // SIGHUP gets no SA_RESTART, so a read that is blocked when the hangup arrives is interrupted
    // rather than resumed.
    sigaction(SIGHUP, &hup, nullptr);
    // Interrupt, suspend, quit and terminate signals are ignored, so none of them ends or stops
    // the reader.
    signal(SIGINT, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
}

void showtime() {
    time_t now = clocknow();
    struct tm t;
    localtime_r(&now, &t);
    // Rearms for the next minute boundary: at 12:30:45 it waits 15 seconds, so the shown minute
    // changes on time.
    alarm(unsigned(60 - t.tm_sec));
    char text[64];
    // The text "dd.mm.yyyy  hh:mm" is 17 characters; starting at COLS - 19, it ends two columns
    // before the right edge.
    std::snprintf(text, sizeof text, "%02d.%02d.%04d  %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min);
    wcolon(wTop, 8);
    mvwaddstr(wTop, 0, COLS - 19, text);
    wcoloff(wTop);
    wrefresh(wTop);
    show_time_now = 0;
}

/// Makes the clock be redrawn at the next key wait.
static void pokeclock() {
    alarm(0);
    sigset_t pending;
    sigpending(&pending);
    // Checking the pending set avoids raising a second SIGALRM on top of one that is already
    // waiting.
    if (!sigismember(&pending, SIGALRM)) raise(SIGALRM);
}

void showtopline(bool matching) {
    char text[256];
    // Without a current aka, or when chooseAka found no matching one, only the user and login
    // names are shown, with "No matching Profile".
    if (matching && Aka)
        std::snprintf(text, sizeof text, "%s(%s)@%u:%u/%u.%u(%s)", Profile.UserName.c_str(),
                      Profile.LoginName.c_str(), Aka->Zone, Aka->Net, Aka->Node, Aka->Point, Aka->Domain.c_str());
    else
        std::snprintf(text, sizeof text, "%s(%s) No matching Profile", Profile.UserName.c_str(),
                      Profile.LoginName.c_str());
    wkill(wTop, 8);
    mvwaddstru(wTop, 0, 1, text);
    wcoloff(wTop);
    wrefresh(wTop);
}

void cycleAka() {
    if (Profile.Akas.empty()) return;
    // Steps to the next profile aka and wraps after the last; with no current aka it starts at the
    // first. With three akas and the third current, i is 3 and wraps to 0.
    size_t i = Aka ? size_t(Aka - Profile.Akas.data()) + 1 : 0;
    Aka = &Profile.Akas[i < Profile.Akas.size() ? i : 0];
    showtopline();
    pokeclock();
    // In an open echo area, the chosen aka also becomes the area's aka and is saved at once;
    // netmail areas keep their own.
    if (!(MsgData.AreaFlags & Netmail) && !OpenArea.empty()) {
        MsgData.AreaAka[0] = Aka->Zone;
        MsgData.AreaAka[1] = Aka->Net;
        MsgData.AreaAka[2] = Aka->Node;
        savemsgdata();
        showhdr();
        Beep();
    }
}

void chooseAka() {
    bool matching = true;
    // When the open echo area's aka differs from the current one, the profile aka with the same
    // zone, net and node becomes current. If no profile aka has them, the current aka stays and
    // the top line reports no match.
    if (!(MsgData.AreaFlags & Netmail) && Aka &&
        (MsgData.AreaAka[0] != Aka->Zone || MsgData.AreaAka[1] != Aka->Net || MsgData.AreaAka[2] != Aka->Node)) {
        matching = false;
        for (AkaRec& a : Profile.Akas)
            if (a.Zone == MsgData.AreaAka[0] && a.Net == MsgData.AreaAka[1] && a.Node == MsgData.AreaAka[2]) {
                Aka = &a;
                matching = true;
                break;
            }
    }
    showtopline(matching);
    pokeclock();
}

void quitKivra() { ende = 1; }

void redrawScreen() {
    // clearok on curscr forces a full repaint. Each window is then touched and queued with
    // wnoutrefresh, so that doupdate sends them all in one pass.
    clearok(curscr, TRUE);
    wrefresh(curscr);
    touchwin(wTop);
    touchwin(wHdr);
    touchwin(wTxt);
    touchwin(wHlp);
    wnoutrefresh(wTop);
    wnoutrefresh(wHdr);
    wnoutrefresh(wTxt);
    wnoutrefresh(wHlp);
    doupdate();
    curs_set(0);
}

void initscrs() {
    if (!initscreen(force_bw)) {
        printERR("\nCan't start the terminal screen!\n\n");
        std::exit(1);
    }
    screenup = true;
    // Below 10 lines the text window (LINES - 8) would have fewer than two rows. The screen is
    // ended before the message so that it prints on the normal terminal.
    if (LINES < 10 || COLS < 20) {
        endwin();
        screenup = false;
        printERR("\nTerminal is to small!\n\n");
        std::exit(1);
    }
    // An 80-column terminal wraps at 72.
    WordWrap = COLS - 8;
    // Layout: the top line is row 0, the header takes rows 1-6, the text runs from row 7 to LINES
    // - 2 and help is on the last row. With 25 lines the text window has 17 rows.
    wTop = newwin(1, COLS, 0, 0);
    wHdr = newwin(6, COLS, 1, 0);
    wTxt = newwin(LINES - 8, COLS, 7, 0);
    wHlp = newwin(1, COLS, LINES - 1, 0);
    meta(wHdr, TRUE);
    meta(wTxt, TRUE);
    wclear(stdscr);
    wrefresh(stdscr);
    showtopline();
    // Commands are bound before initmenu builds the menu, and showmsg then draws the first message
    // into the new windows.
    bindcommands();
    initmenu();
    showmsg();
}

// The windows are not recreated. Names and groups are emptied before they are reloaded, because
// their loaders only append.
void reinit() {
    initscreen(force_bw);
    WordWrap = COLS - 8;
    meta(wHdr, TRUE);
    meta(wTxt, TRUE);
    wclear(stdscr);
    wrefresh(stdscr);
    showtopline();
    pokeclock();
    freenames();
    initnames();
    freegroups();
    initgroups();
    initsig();
    initmenu();
}

void FolderListShell(int mode) {
    while (mode >= 0) mode = mode == 0 ? changeFolder() : listMsgs();
}
void FolderShell() { FolderListShell(0); }
void ListShell() { FolderListShell(1); }

static void endatexit();

int init() {
    std::srand(unsigned(time(nullptr)));
    // The exit handler and FatalHook are installed first, so any later exit passes through
    // endatexit, which waits until the screen is up before acting.
    std::atexit(endatexit);
    FatalHook = endatexit;
    // The first profile aka is current until chooseAka or cycleAka changes it; with no akas it
    // stays null.
    Aka = Profile.Akas.empty() ? nullptr : &Profile.Akas[0];
    if (!initmb()) {
        printERR("\nNo messagebase!\n\n");
        // Fails before any screen exists; main then calls failKivra.
        return 0;
    }
    initquote();
    initnames();
    initgroups();
    initsig();
    initscrs();
    showtime();
    return 1;
}

void mainloop() {
    while (!ende) dispatchkey(readkey());
}

static bool saved = false;

/// Saves the open area, its LastMsg and the folder table, once.
static void saveall() {
    if (saved) return;
    saved = true;
    refreshfld();
    if (!OpenArea.empty()) {
        // Headers are written back only when the loaded list holds exactly TotalMsgs entries.
        if (int(MsgHdr.size()) == TotalMsgs) savemsghdr(MsgHdr);
        // LastMsg stores curMsg cut to 16 bits; an empty area keeps its stored value.
        if (TotalMsgs > 0) MsgData.LastMsg = uint16_t(curMsg);
        closearea();
    }
    savefolder();
}

/// The end of a run that did not pass through the quit command (input ended,
/// the terminal went away): save as on quit.
static void endatexit() {
    // Returns at once when the quit path has already saved or the screen never came up.
    if (saved || !screenup) return;
    alarm(0);
    saveall();
    endwin();  // the terminal gets its modes back whatever ended the run
    screenup = false;
    Log("*Leaving Editor\n");
    EndLog();
}

void endKivra() {
    alarm(0);
    saveall();
    sigprocmask(SIG_UNBLOCK, &allmask, nullptr);
    if (screenup) {
        // Gives back the cursor that redrawScreen hid.
        curs_set(1);
        endwin();
        screenup = false;
    }
    Log("*Leaving Editor\n");
    EndLog();
}

void failKivra() {
    alarm(0);
    // Unlike endKivra, this saves nothing: it only closes the area and ends the screen if it was
    // up.
    closearea();
    sigprocmask(SIG_UNBLOCK, &allmask, nullptr);
    if (screenup) {
        endwin();
        screenup = false;
    }
    Log("!Error while starting kivread");
    Log("*Leaving Editor\n");
    EndLog();
}
