/*
 * Draws the message view: the header window with its folder line, flags and thread links, and the
 * text window with quote colours and the search highlight. showmsg is the usual entry point:
 * loadtxt rebuilds MsgTxt for curMsg, reading clears New and NewPersonal, and then showhdr and
 * showtxt draw. curLine is the first text line shown, and the paging functions keep it within
 * 0..msglines()-txtrows(). The MBS variables hold the last search hit so that it is drawn in the
 * highlight colour.
 */
#include "reader/shell/view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/msgbase.h"
#include "reader/shell/folder.h"
#include "reader/shell/kivread.h"
#include "reader/compose/textmodel.h"
#include "reader/screen/colors.h"
#include "reader/screen/screen.h"
#include "reader/screen/windows.h"
#include "reader/tools/nodelist.h"

int curLine = 0;

// MBSFIN asks loadtxt to scroll to the hit once. MBSActualField 1-3 are the By, To and Re header
// rows, and 4 is the text.
int MBSFIN = 0;
int MBSFoundMsg = -1;
int MBSActualField = 0;
int MBSStringPosX = 0;
int MBSStringPosY = 0;
std::string MBSFoundString;

/// Attribute names in bit order, then the three status bits of netmail.
static const char* const Flags[16] = {"Priv ", "Crash ", "Recv ", "Sent ", "File ", "Trans ",
                                      "Orph ", "Kill/Sent ", "Local ", "Hold ", "?unused? ",
                                      "FileReq ", "RRReq ", "IRRec ", "Audit ", "FUReq "};

// Bit 8 of Attr, shown as "Local " in Flags; local messages get their own name colour.
static constexpr uint16_t LocalAttr = 0x0100;

/// Rows of the text window.
static int txtrows() { return LINES - 8; }
static int msglines() { return int(MsgTxt.size()); }

bool showsmsgs() { return TotalMsgs > 0 && !pseudoEmpty && curMsg >= 0 && curMsg < int(MsgHdr.size()); }

static bool netmailarea() { return (MsgData.AreaFlags & Netmail) != 0; }

void loadtxt(unsigned width) {
    curLine = 0;
    // With nothing to show, the text and kludge lists are emptied so that no old text is drawn.
    if (!showsmsgs()) {
        killTextOfMsg(MsgTxt, Kludges, DispKludges);
        return;
    }
    // Width 0 means the full terminal width.
    loadTextOfMsg(width ? width : unsigned(COLS), MsgHdr[curMsg], MsgTxt, Kludges, DispKludges);
    if (MBSFIN) {
        MBSFIN = 0;
        if (MBSActualField == 4 && MBSFoundMsg == curMsg && msglines() > txtrows())
            curLine = std::max(0, std::min(MBSStringPosY, msglines() - txtrows()));
    }
}

void showmsg() {
    loadtxt(0);
    if (showsmsgs()) {
        MsgHdrRec& h = MsgHdr[curMsg];
        // With AutoDelEmpty, a message without text is marked deleted when viewed. Its counters
        // are adjusted here directly, guarded against going below zero, and New and NewPersonal
        // are cleared.
        if (AutoDelEmpty && MsgTxt.empty() && !(h.Status & Deleted)) {
            h.Status |= Deleted;
            ++MsgData.DeletedMsgs;
            if ((h.Status & Marked) && MsgData.MarkedMsgs) --MsgData.MarkedMsgs;
            if ((h.Status & New) && MsgData.NewMsgs) --MsgData.NewMsgs;
            if ((h.Status2 & NewPersonal) && MsgData.NewPersonalMsgs) --MsgData.NewPersonalMsgs;
            h.Status &= uint8_t(~New);
            h.Status2 &= uint8_t(~NewPersonal);
        }
        // Viewing a message clears its New and NewPersonal marks, and NewMsgs and NewPersonalMsgs
        // go down but never below zero.
        if (h.Status & New) {
            h.Status &= uint8_t(~New);
            if (MsgData.NewMsgs) --MsgData.NewMsgs;
        }
        if (h.Status2 & NewPersonal) {
            h.Status2 &= uint8_t(~NewPersonal);
            if (MsgData.NewPersonalMsgs) --MsgData.NewPersonalMsgs;
        }
    }
    showhdr();
    showtxt(0);
}

/// ", System (addr)" or ", -Unlisted- (addr)" from the nodelist.
static std::string lookedup(const FidoAddr& a) {
    char full[64];
    std::snprintf(full, sizeof full, "%u:%u/%u.%u", a.Zone, a.Net, a.Node, a.Point);
    NodeEntryRec entry;
    bool found = keyentry(full, entry) == 0;
    // A point with no entry of its own is looked up again as its node, with the address cut at the
    // '.'.
    if (!found && a.Point != 0) {
        std::string node(full, std::strchr(full, '.'));
        found = keyentry(node.c_str(), entry) == 0;
    }
    // Example: ", -Unlisted- (2:240/5.1)".
    return ", " + (found ? entry.System : std::string("-Unlisted-")) + " (" + full + ")";
}

void showfld() {
    int cols = COLS;
    wcolon(wHdr, 2);
    mvwhline(wHdr, 5, 0, ACS_HLINE, cols);
    // Folder 0 shows neither an area aka nor the read-only mark; the aka shows zone:net/node only.
    if (curFld != 0) {
        char aka[48];
        std::snprintf(aka, sizeof aka, "<%u:%u/%u>", MsgData.AreaAka[0], MsgData.AreaAka[1],
                      MsgData.AreaAka[2]);
        mvwaddstr(wHdr, 5, 1, aka);
        if (MsgData.AreaFlags & ReadOnly) waddstr(wHdr, "<RD>");
    }
    if (curFld >= 0 && curFld < int(Folder.size())) {
        std::string name = "[" + Folder[curFld].FldName + "]";
        // The name is right-aligned one column from the edge; a name wider than the screen starts
        // at column 0.
        int col = std::max(0, cols - 1 - int(name.size()));
        mvwaddstru(wHdr, 5, col, name.c_str());
    }
}

void showflags(const MsgHdrRec& header) {
    wmove(wHdr, 4, 4);
    wclrtoeol(wHdr);
    wmove(wHdr, 4, 4);
    // Each set Attr bit prints its name in bit order; Attr 0x0101 prints "Priv Local ".
    for (int bit = 0; bit < 16; ++bit)
        if (header.Attr & (1u << bit)) waddstr(wHdr, Flags[bit]);
    if (header.Status & TruncSent) waddstr(wHdr, "Trunc/Sent ");
    if (header.Status & DelSent) waddstr(wHdr, "Del/Sent ");
    if (header.Status & Direct) waddstr(wHdr, "Direct ");
    wrefresh(wHdr);
}

/// A fixed text field as a string (never reads past the field).
template <size_t N>
static std::string field(const char (&f)[N]) {
    return std::string(f, strnlen(f, N));
}

static void linkmarker(int row, const char* arrow, uint16_t link) {
    if (link == NoLink) return;
    char text[16];
    // Link indices are zero-based and shown one-based: link 41 shows as "<-   42".
    std::snprintf(text, sizeof text, "%s%5u", arrow, unsigned(link) + 1);
    mvwaddstr(wHdr, row, COLS - 8, text);
}

void showhdr() {
    wkill(wHdr, 3);
    showfld();
    if (!showsmsgs()) {
        wcolon(wHdr, 15);
        mvwaddstr(wHdr, 2, 10, "NO MESSAGES IN THIS FOLDER");
        touchwin(wHdr);
        wrefresh(wHdr);
        return;
    }
    const MsgHdrRec& h = MsgHdr[curMsg];
    char buf[128];

    wcolon(wHdr, 2);
    mvwaddstr(wHdr, 0, 0, "[");
    wcolon(wHdr, 3);
    // The position is one-based: curMsg 2 of 120 shows as "[3/120]".
    std::snprintf(buf, sizeof buf, "%u/%u", unsigned(curMsg + 1), unsigned(TotalMsgs));
    waddstr(wHdr, buf);
    wcolon(wHdr, 2);
    waddstr(wHdr, "]");
    wcolon(wHdr, 3);
    waddstr(wHdr, " ");
    waddstru(wHdr, field(h.DateWritten).c_str());
    if (netmailarea() && h.DateArrived[0]) {
        wcolon(wHdr, 4);
        waddstr(wHdr, "  Recv: ");
        waddstru(wHdr, field(h.DateArrived).c_str());
    }
    if (h.Status & Personal) {
        wcolon(wHdr, 6);
        mvwaddstr(wHdr, 0, COLS - 12, "PRS");
    }
    if (h.Status & Protected) {
        wcolon(wHdr, 7);
        mvwaddstr(wHdr, 0, COLS - 8, "PRT");
    }
    if (h.Status & Marked) {
        wcolon(wHdr, 5);
        mvwaddstr(wHdr, 0, COLS - 4, "MRK");
    }

    wcolon(wHdr, 2);
    mvwaddstr(wHdr, 1, 0, "By:");
    mvwaddstr(wHdr, 2, 0, "To:");
    mvwaddstr(wHdr, 3, 0, "Re:");
    mvwaddstr(wHdr, 4, 0, "St:");

    // The name colour checks Local first, then Personal, else uses the normal colour.
    int namecolour = (h.Attr & LocalAttr) ? 18 : (h.Status & Personal) ? 6 : 3;
    wcolon(wHdr, namecolour);
    std::string from = field(h.FromName);
    mvwaddstru(wHdr, 1, 4, from.c_str());
    std::string orig;
    // Netmail always shows the nodelist lookup. Elsewhere ShowAllAddr chooses nothing (0), the
    // bare address (1) or the lookup (2).
    if (netmailarea() || ShowAllAddr == 2)
        orig = lookedup(h.OrigAddr);
    else if (ShowAllAddr == 1)
        orig = " (" + addrtostr(h.OrigAddr) + ")";
    if (!orig.empty()) mvwaddstru(wHdr, 1, 4 + int(from.size()), orig.c_str());
    std::string to = field(h.ToName);
    mvwaddstru(wHdr, 2, 4, to.c_str());
    if (netmailarea()) mvwaddstru(wHdr, 2, 4 + int(to.size()), lookedup(h.DestAddr).c_str());
    mvwaddstru(wHdr, 3, 4, field(h.Subject).c_str());

    // The hit is redrawn over the By, To or Re row: MBSActualField gives the row and MBSStringPosX
    // the column after the four-column label.
    if (MBSFoundMsg == curMsg && MBSActualField >= 1 && MBSActualField <= 3 && !MBSFoundString.empty()) {
        wcolon(wHdr, 17);
        mvwaddstru(wHdr, MBSActualField, 4 + MBSStringPosX, MBSFoundString.c_str());
    }

    wcolon(wHdr, 3);
    showflags(h);

    // The size shown is TextBlocks/4+1: 50 blocks shows as 13K.
    if (h.TextBlocks > MaxMsgLength) {
        wcolon(wHdr, 15);
        mvwaddstr(wHdr, 2, COLS - 17, " WARNING ");
        std::snprintf(buf, sizeof buf, "  %3uK   ", unsigned(h.TextBlocks / 4 + 1));
        mvwaddstr(wHdr, 3, COLS - 17, buf);
    }

    wcolon(wHdr, 14);
    // SimpleLink shows only the previous and next subject links on rows 2 and 3. Otherwise the
    // mother, brother and child links fill rows 1-4.
    if (SimpleLink) {
        linkmarker(2, "<-", h.PrevSubjectLink);
        linkmarker(3, "->", h.NextSubjectLink);
    } else {
        linkmarker(1, "^-", h.MotherLink);
        linkmarker(2, "<-", h.PrevBrotherLink);
        linkmarker(3, "->", h.NextBrotherLink);
        linkmarker(4, "v-", h.ChildLink);
    }
    wcoloff(wHdr);
    touchwin(wHdr);
    wrefresh(wHdr);
}

/// Draws text line `index` on window row `row`, clearing the rest of the row.
static void drawline(int row, int index) {
    wmove(wTxt, row, 0);
    wcolon(wTxt, 0);
    wclrtoeol(wTxt);
    if (index < 0 || index >= msglines()) return;
    const TextLine& line = MsgTxt[index];
    // The colour checks a non-zero LineKind first, then single quotes, then deeper quotes, else
    // plain.
    int colour = line.LineKind ? 28 : line.QuoteDepth == 1 ? 27 : line.QuoteDepth > 1 ? 1 : 0;
    wcolon(wTxt, colour);
    mvwaddstru(wTxt, row, 0, line.Text.c_str());
    if (MBSActualField == 4 && MBSFoundMsg == curMsg && MBSStringPosY == index && !MBSFoundString.empty()) {
        wcolon(wTxt, 17);
        mvwaddstru(wTxt, row, MBSStringPosX, MBSFoundString.c_str());
    }
    wcolon(wTxt, 0);
}

void showtxt(int step) {
    int rows = txtrows();
    // Step 0 redraws the whole window from curLine. Any other step scrolls the window and draws a
    // single line at the exposed edge, which fills the gap for the ±1 steps that lineon and
    // lineback use.
    if (step == 0) {
        wkill(wTxt, 0);
        for (int r = 0; r < rows; ++r)
            if (curLine + r < msglines()) drawline(r, curLine + r);
        wcoloff(wTxt);
        wrefresh(wTxt);
        return;
    }
    int next = curLine + step;
    if (next < 0 || next > msglines() - rows) {
        Beep();
        return;
    }
    // Scrolling is allowed only around wscrl, so drawing on the bottom row never scrolls the
    // window.
    scrollok(wTxt, TRUE);
    wscrl(wTxt, step);
    scrollok(wTxt, FALSE);
    curLine = next;
    if (step > 0)
        drawline(rows - 1, curLine + rows - 1);
    else
        drawline(0, curLine);
    wcoloff(wTxt);
    wrefresh(wTxt);
}

void lineback() { showtxt(-1); }
void lineon() { showtxt(1); }

void firstpage() {
    curLine = 0;
    showtxt(0);
}

void lastpage() {
    if (msglines() > txtrows()) curLine = msglines() - txtrows();
    showtxt(0);
}

void pageback() {
    // Pages overlap by one line: with 17 rows, a page moves 16 lines.
    curLine = std::max(0, curLine - (txtrows() - 1));
    showtxt(0);
}

void pageon() {
    if (msglines() <= txtrows()) return;
    curLine = std::min(curLine + (txtrows() - 1), msglines() - txtrows());
    showtxt(0);
}

void nextmsg() {
    // Moves forward past deleted messages. At the end, with AutoNextFolder, findundel runs and the
    // folder list opens instead of a beep.
    if (showsmsgs() && curMsg < TotalMsgs - 1) {
        for (int i = curMsg + 1; i < TotalMsgs; ++i)
            if (!(MsgHdr[i].Status & Deleted)) {
                curMsg = i;
                showmsg();
                return;
            }
    }
    if (AutoNextFolder) {
        findundel();
        FolderShell();
    } else {
        Beep();
    }
}

void prevmsg() {
    if (showsmsgs())
        for (int i = curMsg - 1; i >= 0; --i)
            if (!(MsgHdr[i].Status & Deleted)) {
                curMsg = i;
                showmsg();
                return;
            }
    Beep();
}

static TextLine plainline(const char* text) {
    TextLine line;
    line.Text = text;
    return line;
}

void lastline(const char* text) {
    if (!MsgTxt.empty()) MsgTxt.back().HardBreak = 1;
    MsgTxt.push_back(plainline(text));
}

void firstline(const char* text) { MsgTxt.insert(MsgTxt.begin(), plainline(text)); }

void showKludges() {
    // Exactly one displayed kludge line gets the singular title. When Kludges is empty, nothing is
    // shown and the text window is left as it is.
    if (DispKludges.size() == 1)
        scrolltext(DispKludges, "Kludge Line", 0);
    else if (!Kludges.empty())
        scrolltext(DispKludges, "Kludge Lines", 0);
    else
        return;
    touchwin(wTxt);
    wrefresh(wTxt);
}

void changeShowAll() {
    // Cycles 0, 1, 2, then back to 0.
    ShowAllAddr = (ShowAllAddr + 1) % 3;
    showhdr();
}
