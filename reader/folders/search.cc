#include "reader/folders/search.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/charset.h"
#include "core/msgbase.h"
#include "reader/compose/textmodel.h"
#include "reader/folders/thread.h"
#include "reader/screen/inputline.h"
#include "reader/screen/menu.h"
#include "reader/screen/screen.h"
#include "reader/shell/folder.h"
#include "reader/shell/status.h"
#include "reader/shell/view.h"

std::string MBSSearchString;
int MBSFields = 0;
Regex MBSExpression;
std::optional<Regs> MBSRegisters;
std::string MBSString;
std::string MBSError;

namespace {

/// Longest match kept for the highlight.
constexpr size_t MaxFound = 79;
/// Bytes of the text file read at once.
constexpr size_t ChunkSize = size_t(1) << 20;

/// Display lines of the message searched last (the view's own MsgTxt stays
/// untouched by the search).
std::vector<TextLine> SearchTxt, SearchKludges, SearchDisp;
int SearchTxtMsg = -1;

/// A window on the text file: texts are taken from big sequential reads
/// instead of one seek and read per message.
std::vector<char> Chunk;
off_t ChunkStart = 0;
size_t ChunkLen = 0;
/// -1 not known yet, 0 the pattern occurs nowhere in the chunk, 1 it does.
int ChunkMatch = -1;

void dropcache() {
    SearchTxtMsg = -1;
    SearchTxt.clear();
    SearchKludges.clear();
    SearchDisp.clear();
    Chunk.clear();
    Chunk.shrink_to_fit();
    ChunkStart = 0;
    ChunkLen = 0;
    ChunkMatch = -1;
}

/// The raw blocks of `h`; `forward` tells which way the search moves, so
/// that the next chunk holds the texts it will visit next.
const char* rawtext(const MsgHdrRec& h, bool forward, size_t& size) {
    size = 0;
    if (!mtf || h.TextBlock < 0 || h.TextBlocks == 0) return nullptr;
    off_t off = off_t(h.TextBlock) * off_t(BlockSize);
    size_t len = size_t(h.TextBlocks) * BlockSize;
    if (off < ChunkStart || off + off_t(len) > ChunkStart + off_t(ChunkLen)) {
        size_t want = std::max(ChunkSize, len);
        off_t start = forward ? off : std::max<off_t>(0, off + off_t(len) - off_t(want));
        Chunk.resize(want);
        std::fflush(mtf.get());
        ssize_t got = pread(fileno(mtf.get()), Chunk.data(), want, start);
        ChunkStart = start;
        ChunkLen = got > 0 ? size_t(got) : 0;
        ChunkMatch = -1;
        if (off < ChunkStart || off >= ChunkStart + off_t(ChunkLen)) return nullptr;
    }
    size = std::min(len, size_t(ChunkStart + off_t(ChunkLen) - off));
    return Chunk.data() + (off - ChunkStart);
}

/// Makes SearchTxt the display lines of message `m` at the screen width.
void searchtext(int m, bool forward) {
    if (SearchTxtMsg == m) return;
    size_t size = 0;
    const char* raw = rawtext(MsgHdr[m], forward, size);
    splitmsgtext(unsigned(COLS), raw ? raw : "", size, SearchTxt, SearchKludges, SearchDisp);
    SearchTxtMsg = m;
}

/// The pattern cannot match a blank, a line end or a position (no '.',
/// lists, escapes or anchors): then every match in a display line lies in a
/// run of non-blanks that the stored text holds as it is, and the stored
/// text can be searched whole before it is split into lines.
bool RawPrefilter = false;

bool rawsafe(const std::string& pattern) {
    return pattern.find_first_of(" \r\n.[]\\^$") == std::string::npos;
}

/// The pattern is a plain word (no operators either): its bytes (translated
/// when case does not count) are looked for with memmem.
std::string Literal;
const unsigned char* LiteralMap = nullptr;
std::vector<char> Folded;

/// Whether the pattern occurs in buf[0..size), at the speed of memmem for a plain word.
bool occurs(const char* buf, size_t size) {
    if (Literal.empty()) return MBSExpression.search(buf, int(size), 0, int(size), nullptr) >= 0;
    if (LiteralMap) {
        Folded.resize(size);
        for (size_t i = 0; i < size; ++i) Folded[i] = char(LiteralMap[static_cast<unsigned char>(buf[i])]);
        buf = Folded.data();
    }
    return memmem(buf, size, Literal.data(), Literal.size()) != nullptr;
}

/// False when message `m` has no display line the pattern occurs in; true
/// when it may have one (SearchTxt then holds its lines). Texts are first
/// searched whole: the stored text when RawPrefilter allows, else the
/// display lines joined by newlines (where ^ and $ match at every line and
/// no list or '.' crosses a line end, so a match inside a line is a match
/// there with the same context). One search instead of one per line.
bool textmaymatch(int m, bool forward) {
    if (RawPrefilter && SearchTxtMsg != m) {
        size_t size = 0;
        const char* raw = rawtext(MsgHdr[m], forward, size);
        // A chunk without the pattern anywhere has none in any text it holds.
        if (raw && ChunkMatch < 0)
            ChunkMatch = occurs(Chunk.data(), ChunkLen);
        if (raw && ChunkMatch == 0) return false;
        if (raw) {
            const void* nul = std::memchr(raw, 0, size);
            if (nul) size = size_t(static_cast<const char*>(nul) - raw);
        }
        if (!raw || MBSExpression.search(raw, int(size), 0, int(size), nullptr) < 0) return false;
    }
    searchtext(m, forward);
    static std::string joined;
    joined.clear();
    for (const TextLine& l : SearchTxt) {
        joined += l.Text;
        joined += '\n';
    }
    MBSExpression.buffer()->newline_anchor = 1;
    return MBSExpression.search(joined.data(), int(joined.size()), 0, int(joined.size()), nullptr) >= 0;
}

/// The header field `field` (1 From, 2 To, 3 Subject) of message `m`.
std::string headerfield(int m, int field) {
    const MsgHdrRec& h = MsgHdr[m];
    const char* f = field == 1 ? h.FromName : field == 2 ? h.ToName : h.Subject;
    size_t n = field == 1 ? sizeof h.FromName : field == 2 ? sizeof h.ToName : sizeof h.Subject;
    return std::string(f, strnlen(f, n));
}

bool chosen(int field) { return MBSFields & (1 << (field - 1)); }

int firstfield() {
    for (int f = 1; f <= 4; ++f)
        if (chosen(f)) return f;
    return 1;
}

int lastfield() {
    for (int f = 4; f >= 1; --f)
        if (chosen(f)) return f;
    return 4;
}

/// Searches MBSString from `start` forward (range > 0) or backward to 0;
/// on a match sets MBSStringPosX and the registers and returns true.
bool searchstring(int start, bool forward) {
    int len = int(MBSString.size());
    if (start < 0 || start > len) return false;
    MBSRegisters.emplace();
    int range = forward ? len - start : -start;
    int at = MBSExpression.search(MBSString.data(), len, start, range, &*MBSRegisters);
    if (at < 0) return false;
    MBSStringPosX = at;
    return true;
}

/// The position of a search step, kept to be restored when it finds nothing.
struct SearchState {
    int field, msg, x, y;
    std::string string;
};

SearchState savestate() {
    return {MBSActualField, MBSFoundMsg, MBSStringPosX, MBSStringPosY, MBSString};
}

int notfound(const SearchState& s) {
    MBSActualField = s.field;
    MBSFoundMsg = s.msg;
    MBSStringPosX = s.x;
    MBSStringPosY = s.y;
    MBSString = s.string;
    freeRegs();
    return -1;
}

int found() {
    int start = MBSRegisters ? MBSRegisters->start(0) : -1;
    int end = MBSRegisters ? MBSRegisters->end(0) : -1;
    if (start >= 0 && end >= start && size_t(end) <= MBSString.size())
        MBSFoundString = MBSString.substr(size_t(start), std::min(size_t(end - start), MaxFound));
    else
        MBSFoundString.clear();
    freeRegs();
    return MBSFoundMsg;
}

bool searchable() {
    return !MBSSearchString.empty() && MBSFields && MBSExpression.compiled() &&
           int(MsgHdr.size()) >= TotalMsgs;
}

}  // namespace

void freeRegs() { MBSRegisters.reset(); }

void donesearch() {
    MBSSearchString.clear();
    MBSString.clear();
    MBSFields = 0;
    MBSActualField = 0;
    freeRegs();
    dropcache();
}

int initsearch(const std::string& pattern, int from, int to, int subject, int text, int ignoreCase) {
    int fields = (from ? MBSFrom : 0) | (to ? MBSTo : 0) | (subject ? MBSSubject : 0) | (text ? MBSText : 0);
    if (!fields) return 1;
    MBSFields = fields;
    MBSActualField = firstfield();
    MBSSearchString = pattern.substr(0, 79);
    MBSString.clear();
    MBSFoundMsg = -1;
    MBSStringPosX = -1;
    MBSStringPosY = 0;
    MBSError.clear();
    dropcache();
    RawPrefilter = rawsafe(MBSSearchString);
    Literal.clear();
    LiteralMap = ignoreCase ? RE_ICASE_TRANS_MAP : nullptr;
    if (RawPrefilter && MBSSearchString.find_first_of("*+?|(){}") == std::string::npos)
        for (char c : MBSSearchString)
            Literal += LiteralMap ? char(LiteralMap[static_cast<unsigned char>(c)]) : c;
    const char* err = MBSExpression.compile(MBSSearchString, RE_SYNTAX_POSIX_EGREP,
                                            ignoreCase ? RE_ICASE_TRANS_MAP : nullptr);
    if (err) {
        MBSError = err;
        return 2;
    }
    return 0;
}

int searchnext(int message, int restart) {
    SearchState saved = savestate();
    if (message != MBSFoundMsg || restart) {
        MBSActualField = firstfield();
        MBSString.clear();
        MBSFoundMsg = MBSStringPosX = MBSStringPosY = -1;
    }
    if (!searchable() || message < 0) return notfound(saved);
    for (int m = message; m < TotalMsgs; ++m) {
        MBSFoundMsg = m;
        if (!(MsgHdr[m].Status & Deleted)) {
            for (int f = std::max(1, MBSActualField); f <= 4; ++f) {
                if (!chosen(f)) continue;
                MBSActualField = f;
                if (f < 4) {
                    int start = MBSString.empty() ? 0 : MBSStringPosX + 1;
                    if (MBSString.empty()) MBSString = headerfield(m, f);
                    if (searchstring(start, true)) return found();
                    MBSString.clear();
                    continue;
                }
                if (MBSString.empty() && !textmaymatch(m, true)) continue;
                searchtext(m, true);
                int line = MBSString.empty() ? 0 : std::max(0, MBSStringPosY);
                for (; line < int(SearchTxt.size()); ++line) {
                    int start = MBSString.empty() ? 0 : MBSStringPosX + 1;
                    if (MBSString.empty()) MBSString = SearchTxt[line].Text;
                    if (searchstring(start, true)) {
                        MBSStringPosY = line;
                        return found();
                    }
                    MBSString.clear();
                }
            }
        }
        MBSActualField = firstfield();
        MBSString.clear();
    }
    return notfound(saved);
}

int searchprev(int message, int restart) {
    SearchState saved = savestate();
    if (message != MBSFoundMsg || restart) {
        MBSActualField = lastfield();
        MBSString.clear();
        MBSFoundMsg = MBSStringPosX = MBSStringPosY = -1;
    }
    if (!searchable() || message >= TotalMsgs) return notfound(saved);
    for (int m = message; m >= 0; --m) {
        MBSFoundMsg = m;
        if (!(MsgHdr[m].Status & Deleted)) {
            for (int f = std::min(4, MBSActualField); f >= 1; --f) {
                if (!chosen(f)) continue;
                MBSActualField = f;
                if (f < 4) {
                    bool fresh = MBSString.empty();
                    if (fresh) MBSString = headerfield(m, f);
                    int start = fresh ? int(MBSString.size()) : MBSStringPosX - 1;
                    if (searchstring(start, false)) return found();
                    MBSString.clear();
                    continue;
                }
                if (MBSString.empty() && !textmaymatch(m, false)) continue;
                searchtext(m, false);
                int line = MBSString.empty() ? int(SearchTxt.size()) - 1
                                             : std::min(MBSStringPosY, int(SearchTxt.size()) - 1);
                for (; line >= 0; --line) {
                    bool fresh = MBSString.empty();
                    if (fresh) MBSString = SearchTxt[line].Text;
                    int start = fresh ? int(MBSString.size()) : MBSStringPosX - 1;
                    if (searchstring(start, false)) {
                        MBSStringPosY = line;
                        return found();
                    }
                    MBSString.clear();
                }
            }
        }
        MBSActualField = lastfield();
        MBSString.clear();
    }
    return notfound(saved);
}

namespace {

/// The field words of the question window: key, column, text.
struct FieldWord {
    int key, column;
    const char* text;
};
constexpr FieldWord Words[5] = {
    {'f', 5, "From"}, {'t', 10, "To"}, {'s', 13, "Subject"}, {'x', 21, "teXt"}, {'i', 27, "Ignore case"}};

void closeask(WINDOW* w) {
    delwin(w);
    touchwin(wHdr);
    touchwin(wTxt);
    wnoutrefresh(wHdr);
    wnoutrefresh(wTxt);
    doupdate();
}

/// The report of a search that found nothing; only Enter closes it.
void textnotfound() {
    WINDOW* w = openask(3, 20, LINES / 2 - 2, COLS / 2 - 10, "Search", colMenu);
    if (!w) return;
    mvwaddstr(w, 1, 2, "Text not found!");
    mvwaddstr(w, 2, 5, "<CR> to leave");
    wrefresh(w);
    while (readkey() != 10) {
    }
    closeask(w);
}

void searchhelpline() {
    wkill(wHlp, colStatusLine);
    mvwaddstr(wHlp, 0, 0, "<CR>-change message  <ESC>^2-cancel  <M-h>-help");
    wrefresh(wHlp);
}

}  // namespace

int startsearch() {
    WINDOW* w = openask(4, 80, LINES / 2 + 2, 0, "Start Search", colMenu);
    if (!w) {
        Beep();
        return 0;
    }
    std::string pattern = MBSSearchString;
    bool on[5] = {};
    for (;;) {
        wcolon(w, colMenu);
        wmove(w, 2, 1);
        wclrtoeoln(w);
        mvwaddstr(w, 2, 2, "enter empty line to cancel search");
        if (!MBSError.empty()) {
            // The pattern did not compile: say why and let it be corrected.
            wmove(w, 2, 1);
            wclrtoeoln(w);
            std::string why = "Bad pattern: " + MBSError;
            wmove(w, 2, 2);
            waddnstru(w, why.c_str(), 76);
        }
        int r = inputline(w, wHlp, 1, 1, 78, pattern, nullptr, 0);
        MBSError.clear();
        if (r != 0 || pattern.empty()) {
            closeask(w);
            donesearch();
            return 0;
        }
        wcolon(w, colMenu);
        wmove(w, 2, 1);
        wclrtoeoln(w);
        mvwaddstr(w, 2, 2, "in From To Subject teXt (Ignore case)");
        for (int i = 0; i < 5; ++i) {
            wcolon(w, on[i] ? colMenuHigh : colMenu);
            mvwaddstr(w, 2, Words[i].column, Words[i].text);
        }
        wrefresh(w);
        for (;;) {
            int key = readkey();
            if (key == 10) break;
            if (key == 27) {
                readkey();
                closeask(w);
                donesearch();
                return 0;
            }
            int lower = key >= 'A' && key <= 'Z' ? key + 32 : key;
            for (int i = 0; i < 5; ++i)
                if (lower == Words[i].key) {
                    on[i] = !on[i];
                    wcolon(w, on[i] ? colMenuHigh : colMenu);
                    mvwaddstr(w, 2, Words[i].column, Words[i].text);
                    wrefresh(w);
                }
        }
        int r2 = initsearch(pattern, on[0], on[1], on[2], on[3], on[4]);
        if (r2 == 1) {  // no field chosen: nothing to find
            donesearch();
            break;
        }
        if (r2 == 0) break;
        // r2 == 2: back to the pattern with the reason on row 2.
    }
    closeask(w);
    return 1;
}

void startSearch() {
    const int before = curMsg;
    if (!startsearch()) {
        showmsg();
        return;
    }
    int hit = -1;
    if (TotalMsgs > 0 && !pseudoEmpty) {
        hit = searchnext(curMsg, 1);
        if (hit < 0) hit = searchprev(curMsg, 1);
    }
    if (hit < 0) {
        Beep();
        textnotfound();
        donesearch();
        initmenu();
        showmsg();
        return;
    }
    auto show = [&](int m) {
        if (m < 0) {
            Beep();
            return;
        }
        curMsg = m;
        MBSFIN = 1;
        showmsg();
    };
    show(hit);
    searchhelpline();

    for (;;) {
        int key = readkey();
        if (key < 0 || key == 10) break;
        if (key == '+') {
            if (curMsg < TotalMsgs - 1) show(searchnext(curMsg + 1, 1));
        } else if (key == '-') {
            if (curMsg > 0) show(searchprev(curMsg - 1, 1));
        } else if (key == '0') {
            toggleProtect();
        } else if (key == '5') {
            toggleMark();
        }
        if (key != 27) continue;
        key = readkey();
        if (key == 27) {
            curMsg = before;
            break;
        }
        if (key == 'h') {
            if (runbound("showSearchHelp")) {
                searchhelpline();
                showmsg();
            }
            continue;
        }
        if (key != '[') continue;
        key = readkey();
        if (key >= '1' && key <= '6') readkey();  // the closing '~'
        switch (key) {
        case 'C': show(searchnext(curMsg, 0)); break;
        case 'D': show(searchprev(curMsg)); break;
        case '1': show(searchnext(0, 1)); break;
        case '4': show(searchprev(TotalMsgs - 1, 1)); break;
        case 'A': lineback(); break;
        case 'B': lineon(); break;
        case '5': pageback(); break;
        case '6': pageon(); break;
        default: break;
        }
    }
    donesearch();
    initmenu();
    showmsg();
}
