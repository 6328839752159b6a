/*
 * Changes the status bits of the current message and of the open area while keeping MsgData's
 * counters in step. setdeleted, setmarked and setnew are the single steps, and each changes a
 * counter only when its bit really changes. The commands act on MsgHdr[curMsg] only when showsmsgs
 * reports a shown message, then redraw the header or the whole message.
 */
#include "reader/shell/status.h"

#include <cstdint>
#include <cstring>

#include "core/charset.h"
#include "core/msgbase.h"
#include "reader/screen/inputline.h"
#include "reader/screen/screen.h"
#include "reader/shell/folder.h"
#include "reader/shell/view.h"

// The counters never wrap below zero, even over a base whose counts were
// already off when it was opened.
template <typename T>
static void down(T& counter) {
    if (counter > 0) --counter;
}
template <typename T>
static void up(T& counter) {
    ++counter;
}

void setdeleted(MsgHdrRec& hdr, bool on) {
    // Deleting keeps the New, NewPersonal and Marked bits but takes the message out of their
    // counts, so undeleting can restore the counts from the same bits.
    if (bool(hdr.Status & Deleted) == on) return;
    if (on) {
        hdr.Status |= Deleted;
        up(MsgData.DeletedMsgs);
        if (hdr.Status & New) down(MsgData.NewMsgs);
        if (hdr.Status2 & NewPersonal) down(MsgData.NewPersonalMsgs);
        if (hdr.Status & Marked) down(MsgData.MarkedMsgs);
    } else {
        hdr.Status &= uint8_t(~Deleted);
        down(MsgData.DeletedMsgs);
        if (hdr.Status & New) up(MsgData.NewMsgs);
        if (hdr.Status2 & NewPersonal) up(MsgData.NewPersonalMsgs);
        if (hdr.Status & Marked) up(MsgData.MarkedMsgs);
    }
}

void setmarked(MsgHdrRec& hdr, bool on) {
    if (bool(hdr.Status & Marked) == on) return;
    // A deleted message is outside MarkedMsgs, so only its bit changes.
    bool counted = !(hdr.Status & Deleted);
    if (on) {
        hdr.Status |= Marked;
        if (counted) up(MsgData.MarkedMsgs);
    } else {
        hdr.Status &= uint8_t(~Marked);
        if (counted) down(MsgData.MarkedMsgs);
    }
}

void setnew(MsgHdrRec& hdr, bool on) {
    bool counted = !(hdr.Status & Deleted);
    if (on) {
        if (!(hdr.Status & New)) {
            hdr.Status |= New;
            if (counted) up(MsgData.NewMsgs);
        }
        // NewPersonal is set only for a message that also has Personal. Calling this on a message
        // that is already New can still add a missing NewPersonal.
        if ((hdr.Status & Personal) && !(hdr.Status2 & NewPersonal)) {
            hdr.Status2 |= NewPersonal;
            if (counted) up(MsgData.NewPersonalMsgs);
        }
    } else {
        if (hdr.Status & New) {
            hdr.Status &= uint8_t(~New);
            if (counted) down(MsgData.NewMsgs);
        }
        // NewPersonal never outlives New.
        if (hdr.Status2 & NewPersonal) {
            hdr.Status2 &= uint8_t(~NewPersonal);
            if (counted) down(MsgData.NewPersonalMsgs);
        }
    }
}

void deleteMsg() {
    if (!showsmsgs()) return;
    MsgHdrRec& h = MsgHdr[curMsg];
    // A protected message is not deleted, and the key does nothing.
    if (h.Status & Protected) return;
    setdeleted(h, true);
    findundel();
    showmsg();
}

void toggleMark() {
    if (!showsmsgs()) return;
    MsgHdrRec& h = MsgHdr[curMsg];
    setmarked(h, !(h.Status & Marked));
    showhdr();
}

void toggleNew() {
    if (!showsmsgs()) return;
    MsgHdrRec& h = MsgHdr[curMsg];
    setnew(h, !(h.Status & New));
    showhdr();
}

void toggleProtect() {
    if (!showsmsgs()) return;
    // No counter tracks Protected, so only the bit flips.
    MsgHdr[curMsg].Status ^= Protected;
    showhdr();
}

void toggleReadOnly() {
    // Netmail areas cannot be made read-only; the key beeps instead.
    if (MsgData.AreaFlags & Netmail) {
        Beep();
        return;
    }
    MsgData.AreaFlags ^= ReadOnly;
    showhdr();
}

void clearmarks(int index) {
    // An index outside MsgHdr is ignored.
    if (index < 0 || index >= int(MsgHdr.size())) return;
    MsgHdrRec& h = MsgHdr[index];
    setmarked(h, false);
    setnew(h, false);
}

/// Number of charsets the dialog steps through.
static int charsets() { return int(sizeof CHRSETS / sizeof CHRSETS[0]); }

static void showcharset(WINDOW* win, int set) {
    wmove(win, 1, 1);
    wclrtoeoln(win);
    const char* name = CHRSETS[set][0];
    mvwaddstru(win, 1, 10 - int(std::strlen(name)) / 2, name);
    wrefresh(win);
}

void changeCharset() {
    int set = MsgData.Charset;
    // A stored charset out of range starts the dialog at the first one.
    if (set < 0 || set >= charsets()) set = 0;
    WINDOW* win = openask(3, 20, LINES / 2 + 3, COLS / 2 - 10, "Charset", colMenu);
    if (!win) return;
    showcharset(win, set);
    mvwaddstr(win, 2, 8, "<SPC>/<CR>");
    wrefresh(win);
    for (;;) {
        int key = readkey();
        if (key == ' ') {
            // Space cycles through the charsets and wraps; with four charsets, set 3 goes back to
            // 0.
            set = (set + 1) % charsets();
            showcharset(win, set);
        } else if (key == '\n' || key == '\r') {
            // Enter stores and saves the choice at once; ESC or a negative key leaves the area's
            // charset unchanged.
            MsgData.Charset = set;
            savemsgdata();
            break;
        } else if (key == 27 || key < 0) {
            break;
        }
    }
    delwin(win);
    // The text window is touched and refreshed so the area under the dialog is repainted.
    touchwin(wTxt);
    wrefresh(wTxt);
}
