/*
 * Shows the open folder's headers one per row in the text window, with the message under the bar
 * on the middle row and its header in the header window. listMsgs checks the folder and screen,
 * sets up a MsgList and passes each key to listkey, which hands ESC '[' sequences to cursorkey.
 * Both return Stay to go on, or a Leave value that ends the loop. Status changes go straight into
 * the shared MsgHdr records, and each key that is handled redraws the whole list through listmsgs.
 * On leaving, curMsg and pseudoEmpty are set and the message view is redrawn before the menu bar.
 */
#include "reader/folders/msglist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "reader/folders/thread.h"
#include "reader/screen/menu.h"
#include "reader/shell/folder.h"
#include "reader/shell/status.h"
#include "reader/shell/view.h"

// At 80 columns cols/5 is 16, which gives 20; from 155 columns on (cols/5 of 31 or more) the width
// is 35.
int listnamewidth(int cols) { return cols / 5 < 32 ? cols / 5 + 4 : 35; }
// What is left after two name columns and 20 fixed columns (flags, number, gaps, date): at 80
// columns 80 - 40 - 20 = 20.
int listsubjectwidth(int cols) { return cols - 2 * listnamewidth(cols) - 20; }

// A lone message with no replies is not a root; the list marks roots with '>' and the 2 and 8 keys
// jump between them.
bool threadroot(const MsgHdrRec& hdr) {
    return hdr.MotherLink == NoLink && hdr.PrevBrotherLink == NoLink && hdr.NextBrotherLink == NoLink &&
           hdr.ChildLink != NoLink;
}

/// Length of a fixed text field up to its NUL.
template <size_t N>
static int fieldlen(const char (&f)[N]) {
    // strnlen stops at N, so a field filled to its end without a NUL counts as N bytes.
    return int(strnlen(f, N));
}

/// Writes at most `n` bytes of a fixed field at the cursor.
template <size_t N>
static void putfield(WINDOW* win, int row, int col, const char (&f)[N], int n) {
    wmove(win, row, col);
    waddnstru(win, f, std::min(n, fieldlen(f)));
}

/// The cursor row of the list window: the middle of rows 1 to M.
static int cursorrow(WINDOW* win) { return (getmaxy(win) - 1) / 2; }

// With W = S = 20, From takes columns 11 to 30, To 32 to 51, Subject 53 to 72 and the date 74 to
// 79; in ListMode Subject takes To's place with width W + S + 1, here 41.
void listonemsg(WINDOW* win, int index, int row, std::vector<MsgHdrRec>& headers, int W, int S) {
    const MsgHdrRec& h = headers[size_t(index)];
    bool personal = h.Status & Personal;
    if (row == cursorrow(win))
        wcolon(win, personal ? colPrivateMsgListHigh : colMenuHigh);
    else
        wcolon(win, personal ? colPrivateMsgList : colMenu);
    char lead[32];
    std::snprintf(lead, sizeof lead, "%c%c%c%c%c%5u", (h.Status & Deleted) ? 'D' : ' ',
                  (h.Status & Marked) ? 'M' : ' ', (h.Status & Protected) ? 'P' : ' ', (h.Status & New) ? 'N' : ' ',
                  threadroot(h) ? '>' : ' ', unsigned(index + 1));
    mvwaddstr(win, row, 0, lead);
    // Clears the rest of the row, because putfield writes only a field's own length and shorter
    // fields would otherwise leave the previous row's text.
    wclrtoeolu(win);
    putfield(win, row, 11, h.FromName, W);
    if (ListMode) {
        putfield(win, row, W + 12, h.Subject, std::min(W + S + 1, 71));
    } else {
        putfield(win, row, W + 12, h.ToName, W);
        putfield(win, row, 2 * W + 13, h.Subject, std::min(S, 71));
    }
    putfield(win, row, S + 2 * W + 14, h.DateWritten, 6);
    wcoloff(win);
}

/// The column title on row 0.
static void listtitle(WINDOW* win, int W, int S) {
    // Padding puts each word where listonemsg writes its column (From 11, To 32, Subject 53, Date
    // 74 at W = S = 20); max(0, …) keeps small widths from giving negative counts.
    std::string title = "DMPN     # From" + std::string(size_t(std::max(0, W - 3)), ' ');
    title += ListMode ? "Subject" : "To     ";
    title += std::string(size_t(std::max(0, W - 6)), ' ');
    title += ListMode ? "       " : "Subject";
    title += std::string(size_t(std::max(0, S - 6)), ' ');
    title += "Date  ";
    wcolon(win, colStatusLine);
    mvwaddstr(win, 0, 0, title.c_str());
    wclrtoeolu(win);
    wcoloff(win);
}

void listmsgs(WINDOW* win, int centre, std::vector<MsgHdrRec>& headers, int W, int S, int scroll) {
    (void)scroll;  // the list always redraws in full
    int last = getmaxy(win) - 1;
    int middle = cursorrow(win);
    int total = int(headers.size());
    for (int row = 1; row <= last; ++row) {
        // Row 0 holds the title. With 21 window rows the cursor row is 10, so row 1 shows centre -
        // 9; rows before the first or after the last message are cleared.
        int index = centre - middle + row;
        if (index >= 0 && index < total) {
            listonemsg(win, index, row, headers, W, S);
        } else {
            wcolon(win, colMenu);
            wmove(win, row, 0);
            wclrtoeolu(win);
            wcoloff(win);
        }
    }
    listtitle(win, W, S);
    wnoutrefresh(win);
    // The header window shows the message under the bar.
    int saved = curMsg;
    int savedEmpty = pseudoEmpty;
    curMsg = centre;
    pseudoEmpty = 0;
    showhdr();
    curMsg = saved;
    pseudoEmpty = savedEmpty;
    doupdate();
}

namespace {

/// The list's state while it is shown.
struct MsgList {
    WINDOW* win = wTxt;
    int cur = 0;  ///< message under the bar
    int W = 20, S = 20;
    int last() const { return TotalMsgs - 1; }
    MsgHdrRec& hdr() { return MsgHdr[size_t(cur)]; }
    void draw() { listmsgs(win, cur, MsgHdr, W, S, 0); }
    /// Down by one unless at the last message.
    void stepdown() {
        if (cur < last()) ++cur;
    }
    /// The next (dir 1) or previous (dir -1) message after the bar that `pred`
    /// accepts; beeps and stays when there is none.
    template <typename Pred>
    void seek(int dir, Pred pred) {
        // Starts one past the bar, so the message under it is never its own match.
        for (int i = cur + dir; i >= 0 && i <= last(); i += dir)
            if (pred(MsgHdr[size_t(i)])) {
                cur = i;
                return;
            }
        Beep();
    }
};

/// The first message that is not deleted at or after `from`, else the last
/// one before it; `from` itself when every message is deleted.
int undelfrom(int from) {
    // Example: of messages 0 to 4 with 3 and 4 deleted, undelfrom(3) finds nothing forward and
    // returns 2.
    for (int i = from; i < TotalMsgs; ++i)
        if (!(MsgHdr[size_t(i)].Status & Deleted)) return i;
    for (int i = from - 1; i >= 0; --i)
        if (!(MsgHdr[size_t(i)].Status & Deleted)) return i;
    return from;
}

void listhelp() {
    wkill(wHlp, colStatusLine);
    mvwaddstr(wHlp, 0, 1, "<CR|RIGHT>-change to message  <ESC>^2-cancel  <LEFT>-FolderList  <M-h>-help");
    wcoloff(wHlp);
    wrefresh(wHlp);
}

enum class Leave { Stay, Read, Folders, Cancel };

/// Keys after ESC '[': the cursor and editing keys.
Leave cursorkey(MsgList& l) {
    int key = readkey();
    // Keys '1' to '6' are followed by '~', which is read and dropped so it is not taken as the
    // next key.
    if (key >= '1' && key <= '6') readkey();  // the closing '~'
    // Page moves go by the cursor row number: a 21-row window moves 10 messages, and max(1, …)
    // still moves a tiny window by one.
    int half = (getmaxy(l.win) - 1) / 2;
    switch (key) {
    case 'A':
        if (l.cur == 0) return Beep(), Leave::Stay;
        --l.cur;
        break;
    case 'B':
        if (l.cur == l.last()) return Beep(), Leave::Stay;
        ++l.cur;
        break;
    case 'C':
        return Leave::Read;
    case 'D':
        return Leave::Folders;
    case '1':
        // With SkipDeleted on, the first and last jumps land on the nearest message that is not
        // deleted, searching inward from that end.
        l.cur = SkipDeleted ? undelfrom(0) : 0;
        break;
    case '4':
        l.cur = SkipDeleted ? undelfrom(l.last()) : l.last();
        break;
    case '5':
        if (l.cur == 0) return Beep(), Leave::Stay;
        l.cur = std::max(0, l.cur - std::max(1, half));
        break;
    case '6':
        if (l.cur == l.last()) return Beep(), Leave::Stay;
        l.cur = std::min(l.last(), l.cur + std::max(1, half));
        break;
    case '3':
        // Toggles the deleted flag and steps down, so repeated presses work down the list.
        setdeleted(l.hdr(), !(l.hdr().Status & Deleted));
        l.stepdown();
        break;
    default:
        return Leave::Stay;
    }
    l.draw();
    return Leave::Stay;
}

/// A plain key; Stay when the list goes on.
Leave listkey(MsgList& l, int key) {
    // has(bit) builds a predicate for seek that accepts headers carrying that status bit.
    auto has = [](uint8_t bit) { return [bit](const MsgHdrRec& h) { return (h.Status & bit) != 0; }; };
    switch (key) {
    case 27: {
        int next = readkey();
        // ESC ESC cancels; ESC s switches between the To plus Subject columns and a wide Subject.
        if (next == 27) return Leave::Cancel;
        if (next == '[') return cursorkey(l);
        if (next == 's') {
            ListMode = !ListMode;
        } else if (next == 'h') {
            runbound("showMessageHelp");
            listhelp();
        } else {
            return Leave::Stay;
        }
        break;
    }
    case '\n':
        return Leave::Read;
    case ' ':
        setmarked(l.hdr(), !(l.hdr().Status & Marked));
        l.stepdown();
        break;
    case '5':
        setmarked(l.hdr(), !(l.hdr().Status & Marked));
        break;
    case '*':
        for (MsgHdrRec& h : MsgHdr) setmarked(h, !(h.Status & Marked));
        break;
    case 's':
        for (MsgHdrRec& h : MsgHdr) setmarked(h, true);
        break;
    case 'c':
        // Clears the bit directly rather than through setmarked, so the marked count is zeroed by
        // hand.
        for (MsgHdrRec& h : MsgHdr) h.Status &= uint8_t(~Marked);
        MsgData.MarkedMsgs = 0;
        break;
    case '0':
        l.hdr().Status ^= Protected;
        break;
    case 'N':
        // Clears New and NewPersonal in every header, then zeroes both counters to match.
        for (MsgHdrRec& h : MsgHdr) {
            h.Status &= uint8_t(~New);
            h.Status2 &= uint8_t(~NewPersonal);
        }
        MsgData.NewMsgs = 0;
        MsgData.NewPersonalMsgs = 0;
        break;
    case 'u':
        setnew(l.hdr(), !(l.hdr().Status & New));
        l.stepdown();
        break;
    case '+': l.seek(1, has(Protected)); break;
    case '-': l.seek(-1, has(Protected)); break;
    case '3': l.seek(1, has(Personal)); break;
    case '1': l.seek(-1, has(Personal)); break;
    case '9': l.seek(1, has(Marked)); break;
    case '7': l.seek(-1, has(Marked)); break;
    case '2': l.seek(1, threadroot); break;
    case '8': l.seek(-1, threadroot); break;
    default:
        return Leave::Stay;
    }
    l.draw();
    return Leave::Stay;
}

}  // namespace

int listMsgs() {
    // Refuses with a beep when the folder is empty, the header table is shorter than TotalMsgs, or
    // the screen is narrower than the 80 columns the layout needs.
    if (TotalMsgs <= 0 || int(MsgHdr.size()) < TotalMsgs || COLS < 80) {
        Beep();
        return -1;
    }
    MsgList l;
    l.W = listnamewidth(COLS);
    l.S = listsubjectwidth(COLS);
    l.cur = std::clamp(curMsg, 0, l.last());
    listhelp();
    l.draw();
    Leave how = Leave::Stay;
    while (how == Leave::Stay) how = listkey(l, readkey());
    switch (how) {
    case Leave::Read:
        curMsg = l.cur;
        // The message chosen for reading loses its deleted flag.
        setdeleted(l.hdr(), false);
        pseudoEmpty = 0;
        break;
    case Leave::Folders:
        // Going on to the folders keeps the bar's message as current; a cancel leaves curMsg as it
        // was before the list.
        curMsg = l.cur;
        pseudoEmpty = 0;
        findundel();
        break;
    default:
        // The current message may have been deleted in the list.
        pseudoEmpty = 0;
        findundel();
        break;
    }
    showmsg();
    initmenu();  // last: when the menu bar shows, the view is complete
    // 0 only for the folder list; reading and cancelling both return -1 to the message view.
    return how == Leave::Folders ? 0 : -1;
}
