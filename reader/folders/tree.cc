/*
 * Draws the whole reply thread of the current message as an indented tree in the text window and
 * lets the user move a cursor through it to pick the current message. threadroot climbs to the top
 * of the thread, treewalk lists the thread in pre-order with depths, and buildtree adds the column
 * width per level. treerows turns a range of entries into text rows with branch lines, and
 * drawtree places those rows around the cursor. showtree owns the key loop: each cursor move sets
 * curMsg and redraws, and on leaving, the message view and menu are redrawn; TreeMode outlives
 * each opening and picks the text after each entry.
 */
#include "reader/folders/tree.h"

#include <algorithm>
#include <cstring>

#include "core/msgbase.h"
#include "reader/folders/thread.h"
#include "reader/screen/menu.h"
#include "reader/screen/screen.h"
#include "reader/shell/folder.h"
#include "reader/shell/status.h"
#include "reader/shell/view.h"

// Kept between openings of the tree; Tab cycles it through 0 to 3.
int TreeMode = 0;

// message must be a valid index; the climb stops at the first message whose MotherLink names
// nothing inside the folder.
int threadroot(int message) {
    // Damaged links may loop: no more steps than the folder has messages.
    for (int steps = 0; steps < TotalMsgs; ++steps) {
        int mother = linktarget(MsgHdr[message].MotherLink);
        if (mother < 0) break;
        message = mother;
    }
    return message;
}

void treewalk(std::vector<int>& list, std::vector<int>& depths, int message, int depth) {
    if (message < 0 || message >= TotalMsgs) return;
    // Pre-order with an explicit stack: a brother is pushed before the first
    // reply, so the reply's subtree comes out first.
    std::vector<char> seen(size_t(TotalMsgs), 0);
    std::vector<std::pair<int, int>> stack{{message, depth}};
    while (!stack.empty()) {
        auto [m, d] = stack.back();
        stack.pop_back();
        // A message reached a second time through damaged links is dropped here, so it appears in
        // at most one entry and the loop ends.
        if (seen[m]) continue;
        seen[m] = 1;
        list.push_back(m);
        depths.push_back(d);
        int brother = linktarget(MsgHdr[m].NextBrotherLink);
        int child = linktarget(MsgHdr[m].ChildLink);
        // With root R, whose first reply A has a reply A1 and a next brother B, the order comes
        // out R, A, A1, B with depths 1, 2, 3, 2.
        if (brother >= 0) stack.emplace_back(brother, d);
        if (child >= 0) stack.emplace_back(child, d + 1);
    }
}

TreeList buildtree(int message, int cols) {
    TreeList tree;
    // The walk starts at the root, so the whole thread is listed whichever of its messages is
    // current; brothers linked to the root come along at depth 1.
    treewalk(tree.list, tree.depths, threadroot(message), 1);
    for (int d : tree.depths) tree.maxdepth = std::max(tree.maxdepth, d);
    tree.width = 8;
    while (tree.width > 4 && (long(tree.maxdepth) + 1) * tree.width > cols) --tree.width;
    return tree;
}

/// The text of entry `message` in `mode`.
static std::string entrytext(int message, int mode) {
    const MsgHdrRec& h = MsgHdr[message];
    switch (mode) {
    // strnlen bounds the copy by the array size, so a name that fills its field without a NUL is
    // not read past the field.
    case 1: return std::string(h.FromName, strnlen(h.FromName, sizeof h.FromName));
    case 2: return std::string(h.ToName, strnlen(h.ToName, sizeof h.ToName));
    case 3: return std::string(h.Subject, strnlen(h.Subject, sizeof h.Subject));
    // Mode 0, and any other value, shows the 1-based message number.
    default: return std::to_string(message + 1);
    }
}

std::vector<std::string> treerows(const TreeList& tree, int first, int last, int mode, int offset, int cols) {
    std::vector<std::string> rows;
    int count = int(tree.list.size());
    // Both bounds are clamped to the list; when last ends below first, no rows come back.
    last = std::min(last, count - 1);
    if (first < 0) first = 0;
    const int w = tree.width;
    // branch[k]: the last entry of depth k + 1 so far has a next brother, so
    // level k continues down with '|'. The prefixes are made only for the
    // rows asked for: a deep thread's full prefixes would not fit in memory.
    std::vector<char> branch(size_t(tree.maxdepth) + 1, 0);
    // Starts at entry 0 rather than at first, because the branch state at row first depends on
    // every entry above it.
    for (int i = 0; i <= last; ++i) {
        int d = tree.depths[i];
        // In pre-order the latest entry at depth k + 1 is an ancestor of the current entry, so
        // branch[k] says whether that ancestor still has a brother to come and its line must pass
        // this row.
        if (d >= 2) branch[d - 1] = linktarget(MsgHdr[tree.list[i]].NextBrotherLink) >= 0;
        if (i < first) continue;
        std::string text = entrytext(tree.list[i], mode);
        long prefix = long(d) * w;
        long length = prefix + long(text.size());
        std::string row;
        // Only columns offset to offset + cols - 1 of the full line are built; a row is empty when
        // offset lies past its end.
        for (long p = offset; p < length && p < long(offset) + cols; ++p) {
            if (p >= prefix) {
                row += text[size_t(p - prefix)];
                continue;
            }
            // Column p lies in level k at position r within it. Level d - 1 holds the connector,
            // so with width 4 an entry of depth 3 gets four blanks, then either '|' and three
            // blanks or four blanks, then '+---' before its text; level 0 is always blank.
            long k = p / w, r = p % w;
            char c = ' ';
            if (k >= 1 && k == d - 1)
                c = r == 0 ? '+' : '-';
            else if (k >= 1 && k < d - 1 && r == 0 && branch[k])
                c = '|';
            row += c;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

/// Rows of the list in the tree window (window rows 1 to LINES - 9).
static int treelines() { return LINES - 9; }

void drawtree(const TreeList& tree, int cursor, int mode, int offset) {
    int lines = treelines();
    int middle = lines / 2 + 1;
    wkill(wTxt, colMenu);
    mvwhline(wTxt, 0, 0, ACS_HLINE, COLS);
    mvwaddstr(wTxt, 0, std::max(0, COLS / 2 - 6), "2D-Linktree");
    int first = std::max(0, cursor - (middle - 1));
    int last = cursor + (lines - middle);
    std::vector<std::string> rows = treerows(tree, first, last, mode, offset, COLS);
    for (size_t n = 0; n < rows.size(); ++n) {
        int entry = first + int(n);
        int row = middle + entry - cursor;
        // Row 0 holds the title line; entries that land outside rows 1 to lines are skipped.
        if (row < 1 || row > lines) continue;
        wcolon(wTxt, entry == cursor ? colMenuHigh : colMenu);
        wmove(wTxt, row, 0);
        waddnstru(wTxt, rows[n].c_str(), COLS);
    }
    wcolon(wTxt, colMenu);
    wrefresh(wTxt);
}

/// The tree help line with the label of TreeMode.
static void treehelpline() {
    static const char* const Label[4] = {" Number", "   From", "     To", "Subject"};
    wkill(wHlp, colStatusLine);
    mvwaddstr(wHlp, 0, 0, "<CR>-change message  <ESC>^2-cancel  <M-h>-help");
    // TreeMode & 3 keeps the index inside the table whatever value TreeMode holds.
    mvwaddstr(wHlp, 0, std::max(0, COLS - 8), Label[TreeMode & 3]);
    wrefresh(wHlp);
}

/// The entry of `message` in the tree, or -1.
static int entryof(const TreeList& tree, int message) {
    // A linear search over the entries.
    auto it = std::find(tree.list.begin(), tree.list.end(), message);
    return it == tree.list.end() ? -1 : int(it - tree.list.begin());
}

void showtree() {
    if (TotalMsgs <= 0 || pseudoEmpty || SimpleLink || curMsg < 0 || curMsg >= int(MsgHdr.size())) {
        Beep();
        return;
    }
    const MsgHdrRec& cur = MsgHdr[curMsg];
    // A message with no link word set has no thread to show. The raw words are compared here, so
    // links that point outside the folder pass this test and are caught by the count below.
    if (cur.MotherLink == NoLink && cur.ChildLink == NoLink && cur.PrevBrotherLink == NoLink &&
        cur.NextBrotherLink == NoLink) {
        Beep();
        return;
    }
    treehelpline();
    TreeList tree = buildtree(curMsg, COLS);
    int count = int(tree.list.size());
    // The help line has already been replaced, so initmenu restores the menu bar before leaving.
    if (count < 2) {
        Beep();
        initmenu();
        return;
    }
    const int start = curMsg;
    // curMsg is normally part of its own thread's walk; max keeps the cursor at 0 if it is not.
    int cursor = std::max(0, entryof(tree, curMsg));
    int offset = 0;
    const int w = tree.width;
    // PgUp and PgDn move half the list rows, and at least one.
    const int page = std::max(1, treelines() / 2);
    drawtree(tree, cursor, TreeMode, offset);

    // Makes entry `to` the cursor and the current message.
    auto moveto = [&](int to) {
        // The header follows every cursor move, so the message under the cursor stays current when
        // the loop ends by Enter or by the end of input.
        cursor = to;
        curMsg = tree.list[cursor];
        showhdr();
        drawtree(tree, cursor, TreeMode, offset);
    };
    // A step along a link word of the current message (deleted ones included).
    auto linkstep = [&](uint16_t link) {
        int target = linktarget(link);
        // Only messages inside this tree can be reached; a link that leads out of the thread
        // beeps.
        int entry = target < 0 ? -1 : entryof(tree, target);
        if (entry < 0)
            Beep();
        else
            moveto(entry);
    };

    for (;;) {
        int key = readkey();
        if (key < 0) break;  // input ended
        if (key == 10) {
            // Enter keeps the message under the cursor and clears its deleted flag.
            setdeleted(MsgHdr[curMsg], false);
            break;
        }
        if (key == '\t') {
            static const char* const Short[4] = {" NUM", "FROM", "  TO", "SUBJ"};
            TreeMode = (TreeMode + 1) % 4;
            drawtree(tree, cursor, TreeMode, offset);
            wcolon(wHlp, colStatusLine);
            mvwaddstr(wHlp, 0, std::max(0, COLS - 8), "   ");  // what is left of the long label
            // The long label covers columns COLS - 8 to COLS - 2; the three blanks and the
            // four-letter short label together overwrite all seven.
            mvwaddstr(wHlp, 0, std::max(0, COLS - 5), Short[TreeMode]);
            wrefresh(wHlp);
            continue;
        }
        // h belongs to the message that was current before the key; at most one of the four digits
        // matches, so no later step reads it.
        const MsgHdrRec& h = MsgHdr[curMsg];
        if (key == '8') linkstep(h.MotherLink);
        if (key == '2') linkstep(h.ChildLink);
        if (key == '4') linkstep(h.PrevBrotherLink);
        if (key == '6') linkstep(h.NextBrotherLink);
        // Every other key except ESC is ignored.
        if (key != 27) continue;

        key = readkey();
        if (key == 27) {  // ESC ESC: back to where the tree was opened
            curMsg = start;
            break;
        }
        if (key == 'h') {
            // The tree help, once the help screens are bound in the menu bar.
            if (runbound("showTreeHelp")) {
                treehelpline();
                drawtree(tree, cursor, TreeMode, offset);
            }
            continue;
        }
        if (key != '[') continue;
        key = readkey();
        // ESC [ 1~ to ESC [ 6~ end in a tilde, which is read and dropped; 2~ and 3~ fall to the
        // default case and do nothing.
        if (key >= '1' && key <= '6') readkey();  // the closing '~'
        switch (key) {
        case 'A':
            if (cursor == 0) Beep(); else moveto(cursor - 1);
            break;
        case 'B':
            if (cursor == count - 1) Beep(); else moveto(cursor + 1);
            break;
        case '5':
            if (cursor == 0) Beep(); else moveto(std::max(0, cursor - page));
            break;
        case '6':
            if (cursor == count - 1) Beep(); else moveto(std::min(count - 1, cursor + page));
            break;
        // Home goes to the thread's root and beeps when the current message has no mother in the
        // folder.
        case '1': {
            int m = curMsg;
            if (linktarget(MsgHdr[m].MotherLink) < 0) {
                Beep();
                break;
            }
            // The root index is passed as a link word so that linkstep checks it and finds its
            // entry.
            linkstep(uint16_t(threadroot(m)));
            break;
        }
        case '4': {
            int m = curMsg;
            if (linktarget(MsgHdr[m].ChildLink) < 0) {
                Beep();
                break;
            }
            // End follows the chain of first replies, bounded by the folder size in case links
            // loop.
            for (int steps = 0; steps < TotalMsgs; ++steps) {
                int child = linktarget(MsgHdr[m].ChildLink);
                if (child < 0) break;
                m = child;
            }
            linkstep(uint16_t(m));
            break;
        }
        case 'C':
            // Right scrolls one level at a time up to treeprefixlen, the point where the text of
            // the deepest entries starts at column 0.
            if (offset >= treeprefixlen(tree)) {
                Beep();
            } else {
                offset = std::min(offset + w, treeprefixlen(tree));
                drawtree(tree, cursor, TreeMode, offset);
            }
            break;
        case 'D':
            if (offset == 0) {
                Beep();
            } else {
                offset = std::max(0, offset - w);
                drawtree(tree, cursor, TreeMode, offset);
            }
            break;
        default:
            break;
        }
    }
    // Clears the tree drawing with normal text colors before the message view and the menu are
    // redrawn over it.
    wkill(wTxt, colNormalText);
    wcoloff(wTxt);
    showmsg();
    initmenu();
}
