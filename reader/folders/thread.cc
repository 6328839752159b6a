#include "reader/folders/thread.h"

#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/msgbase.h"
#include "reader/folders/tree.h"
#include "reader/screen/inputline.h"
#include "reader/screen/menu.h"
#include "reader/screen/screen.h"
#include "reader/shell/folder.h"
#include "reader/shell/status.h"
#include "reader/shell/view.h"

int linktarget(uint16_t link) {
    if (link == NoLink || int(link) >= TotalMsgs || int(link) >= int(MsgHdr.size())) return -1;
    return int(link);
}

/// True when the folder has a message to work on.
static bool hasmsgs() { return TotalMsgs > 0 && !pseudoEmpty && curMsg >= 0 && curMsg < int(MsgHdr.size()); }

/// Follows the link word `field` from the current message, passing deleted
/// messages by following the same word from them.
static void followlink(uint16_t MsgHdrRec::*field) {
    if (!hasmsgs()) {
        Beep();
        return;
    }
    int target = linktarget(MsgHdr[curMsg].*field);
    // Damaged links can form a loop of deleted messages: never take more
    // steps than the folder has messages.
    for (int steps = 0; target >= 0 && (MsgHdr[target].Status & Deleted) && steps < TotalMsgs; ++steps) {
        int next = linktarget(MsgHdr[target].*field);
        if (next < 0) break;
        target = next;
    }
    if (target < 0 || (MsgHdr[target].Status & Deleted)) {
        Beep();
        return;
    }
    curMsg = target;
    showmsg();
}

void Mother() { followlink(&MsgHdrRec::MotherLink); }
void Child() { followlink(&MsgHdrRec::ChildLink); }
void prevBrother() { followlink(&MsgHdrRec::PrevBrotherLink); }
void nextBrother() { followlink(&MsgHdrRec::NextBrotherLink); }
void prevSubject() { followlink(&MsgHdrRec::PrevSubjectLink); }
void nextSubject() { followlink(&MsgHdrRec::NextSubjectLink); }

void prevlink() { SimpleLink ? prevSubject() : prevBrother(); }
void nextlink() { SimpleLink ? nextSubject() : nextBrother(); }
void motherlink() {
    if (!SimpleLink) Mother();
}
void childlink() {
    if (!SimpleLink) Child();
}

/// The nearest message after (step 1) or before (step -1) the current one
/// with `flag` and not deleted becomes current.
static void flagstep(uint8_t flag, int step) {
    if (!hasmsgs()) {
        Beep();
        return;
    }
    for (int i = curMsg + step; i >= 0 && i < TotalMsgs; i += step)
        if ((MsgHdr[i].Status & flag) && !(MsgHdr[i].Status & Deleted)) {
            curMsg = i;
            showmsg();
            return;
        }
    Beep();
}

void nextmarked() { flagstep(Marked, 1); }
void prevmarked() { flagstep(Marked, -1); }
void nextpersonal() { flagstep(Personal, 1); }
void prevpersonal() { flagstep(Personal, -1); }
void nextprotected() { flagstep(Protected, 1); }
void prevprotected() { flagstep(Protected, -1); }

int deltree(int message) {
    if (message < 0 || message >= TotalMsgs) return 0;
    // Depth-first over brothers and replies with a stack of its own: a
    // thread may be as deep or as wide as the folder is long. Every message
    // is visited once, so damaged links that loop end the walk.
    std::vector<char> seen(size_t(TotalMsgs), 0);
    std::vector<int> stack{message};
    int count = 0;
    while (!stack.empty()) {
        int m = stack.back();
        stack.pop_back();
        if (seen[m]) continue;
        seen[m] = 1;
        MsgHdrRec& h = MsgHdr[m];
        if (!(h.Status & Deleted)) {
            setdeleted(h, true);
            ++count;
        }
        int child = linktarget(h.ChildLink);
        int brother = linktarget(h.NextBrotherLink);
        if (child >= 0) stack.push_back(child);
        if (brother >= 0) stack.push_back(brother);
    }
    return count;
}

/// The small "Kill Thread ?" question; true when the user answered y.
static bool confirmkill() {
    WINDOW* w = openask(3, 16, LINES / 2, (COLS - 16) / 2, "Kill Thread ?", colMenuHigh);
    if (!w) {
        Beep();
        return false;
    }
    mvwaddstr(w, 1, 1, "Y/y to Confirm");
    wrefresh(w);
    int key = readkey();
    if (key == 27) readkey();
    delwin(w);
    touchwin(wHdr);
    touchwin(wTxt);
    wnoutrefresh(wHdr);
    wnoutrefresh(wTxt);
    doupdate();
    return key == 'y' || key == 'Y';
}

void deleteThread() {
    if (!hasmsgs() || SimpleLink) {
        Beep();
        return;
    }
    if (!confirmkill()) return;
    const MsgHdrRec& h = MsgHdr[curMsg];
    if (linktarget(h.MotherLink) < 0 && linktarget(h.PrevBrotherLink) < 0 &&
        linktarget(h.NextBrotherLink) < 0 && linktarget(h.ChildLink) < 0) {
        // A message on its own: the single delete, which spares protected ones.
        deleteMsg();
        return;
    }
    deltree(threadroot(curMsg));
    findundel();
    showmsg();
}

void toggleLink() {
    if (!hasmsgs()) return;
    SimpleLink = !SimpleLink;
    wcolon(wHlp, colStatusLine);
    mvwaddstr(wHlp, 0, COLS - 8, SimpleLink ? "1D-link" : "2D-link");
    wcoloff(wHlp);
    wrefresh(wHlp);
    showmsg();
}

void toggleClearMarks() {
    ClearMarks = !ClearMarks;
    Beep();
}

bool runbound(const char* name) {
    for (const MenuRec& menu : Menu)
        for (int i = 0; i < menu.Count; ++i)
            if (menu.Command[i] && std::strcmp(menu.Command[i], name) == 0 && menu.Action[i]) {
                menu.Action[i]();
                return true;
            }
    return false;
}
