/*
 * Holds the screen's color scheme: a name per entry in ColorName and, at the same index in
 * KivraColor, a foreground, a background and two attribute sets, one used with colors and one
 * without. Config lines that begin with "color" or "attribute" go through colorConfigLine to
 * setKivraColor or setKivraColorBW, which rewrite one entry by name. initKivraColors then turns
 * the table into curses color pairs, with entry i using pair i + 1. Drawing code asks for an entry
 * by index through colorattr, wcolon and wkill, which choose between the color and monochrome
 * attributes by COLON; resetKivraColors restores the table as compiled.
 */
#include "reader/screen/colors.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

// Nonzero selects color pairs and ColorAttr; zero selects MonoAttr alone and makes initKivraColors
// do nothing.
int COLON = 0;

// The order must match KivraColor, since entryname returns one index used for both tables.
const char ColorName[maxColors][20] = {
    "NormalText",     "QuoteText",          "Header",           "HeaderText",
    "ReceivedDT",     "MarkedFlag",         "PrivateFlag",      "ProtectedFlag",
    "StatusLine",     "StatusLineHigh",     "Menu",             "MenuHigh",
    "MenuKey",        "MenuKeyHigh",        "Link",             "Warning",
    "InputText",      "FoundText",          "LocalMessage",     "PrivateMsgList",
    "PrivateMsgListHigh", "ImportArea",     "ImportAreaHigh",   "NormalTextHigh",
    "QuoteTextHigh",  "WarningBox",         "HelpBox",          "FirstQuoteText",
    "CutOriginText",  "FirstQuoteTextHigh", "CutOriginTextHigh",
};

namespace {

constexpr attr_t b = A_BOLD;
constexpr attr_t r = A_REVERSE;

}  // namespace

// Each entry is foreground, background, the attribute added in color mode, then the attribute used
// without color.
KivraColorRec KivraColor[maxColors] = {
    {COLOR_WHITE, COLOR_BLACK, 0, 0},        // NormalText
    {COLOR_GREEN, COLOR_BLACK, 0, b},        // QuoteText
    {COLOR_CYAN, COLOR_BLACK, 0, 0},         // Header
    {COLOR_WHITE, COLOR_BLACK, 0, b},        // HeaderText
    {COLOR_YELLOW, COLOR_BLACK, b, 0},       // ReceivedDT
    {COLOR_CYAN, COLOR_BLACK, b, 0},         // MarkedFlag
    {COLOR_YELLOW, COLOR_BLACK, b, b},       // PrivateFlag
    {COLOR_RED, COLOR_BLACK, b, 0},          // ProtectedFlag
    {COLOR_WHITE, COLOR_BLUE, 0, r},         // StatusLine
    {COLOR_CYAN, COLOR_BLUE, 0, b | r},      // StatusLineHigh
    {COLOR_BLUE, COLOR_CYAN, 0, 0},          // Menu
    {COLOR_CYAN, COLOR_BLUE, 0, r},          // MenuHigh
    {COLOR_BLACK, COLOR_CYAN, 0, b},         // MenuKey
    {COLOR_WHITE, COLOR_BLUE, b, b | r},     // MenuKeyHigh
    {COLOR_YELLOW, COLOR_BLACK, b, b},       // Link
    {COLOR_YELLOW, COLOR_BLACK, 0, b},       // Warning
    {COLOR_GREEN, COLOR_BLACK, 0, 0},        // InputText
    {COLOR_BLACK, COLOR_RED, 0, r},          // FoundText
    {COLOR_YELLOW, COLOR_BLACK, 0, 0},       // LocalMessage
    {COLOR_YELLOW, COLOR_CYAN, b, b},        // PrivateMsgList
    {COLOR_YELLOW, COLOR_BLUE, b, b | r},    // PrivateMsgListHigh
    {COLOR_BLACK, COLOR_CYAN, 0, b},         // ImportArea
    {COLOR_BLACK, COLOR_BLUE, 0, b | r},     // ImportAreaHigh
    {COLOR_WHITE, COLOR_MAGENTA, 0, r},      // NormalTextHigh
    {COLOR_GREEN, COLOR_MAGENTA, 0, b | r},  // QuoteTextHigh
    {COLOR_RED, COLOR_BLUE, b, r},           // WarningBox
    {COLOR_BLUE, COLOR_WHITE, 0, b},         // HelpBox
    {COLOR_GREEN, COLOR_BLACK, b, r},        // FirstQuoteText
    {COLOR_BLUE, COLOR_BLACK, b, 0},         // CutOriginText
    {COLOR_GREEN, COLOR_MAGENTA, b, b | r},  // FirstQuoteTextHigh
    {COLOR_BLUE, COLOR_MAGENTA, b, r},       // CutOriginTextHigh
};

namespace {

/// The built-in table, kept for resetKivraColors.
const std::array<KivraColorRec, maxColors> DefaultColor = [] {
    // Defined after KivraColor in the same file, so it copies the values as written, before any
    // config line changes them.
    std::array<KivraColorRec, maxColors> copy;
    std::copy(std::begin(KivraColor), std::end(KivraColor), copy.begin());
    return copy;
}();

// Only blank and tab count here; newline and carriage return end a word in entryname instead.
bool isblank(char c) { return c == ' ' || c == '\t'; }

const char* skipblanks(const char* p) {
    while (isblank(*p)) ++p;
    return p;
}

/// The entry named by the first word of `text` (case-blind), or -1; `rest`
/// points behind the name.
int entryname(const char* text, const char** rest) {
    const char* end = text;
    while (*end && !isblank(*end) && *end != '\n' && *end != '\r') ++end;
    size_t len = size_t(end - text);
    *rest = end;
    for (int i = 0; i < maxColors; ++i) {
        if (strlen(ColorName[i]) == len && strncasecmp(text, ColorName[i], len) == 0) return i;
    }
    return -1;
}

bool atend(const char* p) { return *p == '\0' || *p == '\n' || *p == '\r'; }

}  // namespace

// The position of each name is its curses color number, from BLACK 0 to WHITE 7, and strtocolor
// returns that position directly.
const char validColor[8][8] = {"BLACK", "RED", "GREEN", "YELLOW", "BLUE", "MAGENTA", "CYAN", "WHITE"};

const AttributeNameRec validAttribute[7] = {
    {"NORMAL", A_NORMAL}, {"STANDOUT", A_STANDOUT}, {"UNDERLINE", A_UNDERLINE},
    {"REVERSE", A_REVERSE}, {"BLINK", A_BLINK},     {"DIM", A_DIM},
    {"BOLD", A_BOLD},
};

void resetKivraColors() {
    for (int i = 0; i < maxColors; ++i) KivraColor[i] = DefaultColor[i];
}

void initKivraColors() {
    if (!COLON) return;
    // Pair 0 cannot be redefined; making the terminal's default white on
    // black gives it the same look.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int i = 0; i < maxColors; ++i)
        init_pair(short(i + 1), short(KivraColor[i].Foreground), short(KivraColor[i].Background));
}

attr_t colorattr(int index) {
    if (index < 0 || index >= maxColors) return A_NORMAL;
    // Pair index + 1 matches the pairs made by initKivraColors.
    if (COLON) return attr_t(COLOR_PAIR(index + 1)) | KivraColor[index].ColorAttr;
    return KivraColor[index].MonoAttr;
}

void wcolon(WINDOW* win, int index) {
    if (win) wattrset(win, int(colorattr(index)));
}

void wkill(WINDOW* win, int index) {
    if (!win || index < 0 || index >= maxColors) return;
    wcolon(win, index);
    werase(win);
    // werase fills with the window background rather than the attribute just set, so every row is
    // then repainted with the entry's attribute and pair to color the whole window.
    attr_t attr = COLON ? KivraColor[index].ColorAttr : KivraColor[index].MonoAttr;
    short pair = COLON ? short(index + 1) : 0;
    for (int y = 0; y < getmaxy(win); ++y) mvwchgat(win, y, 0, -1, attr, pair, nullptr);
    wmove(win, 0, 0);
}

void wcoloff(WINDOW* win) {
    if (win) wattrset(win, A_NORMAL);
}

int strtocolor(const char* text) {
    for (int i = 0; i < 8; ++i) {
        // A case-blind prefix match: "Yellow+" gives YELLOW, and text that does not begin with a
        // color name gives -1.
        if (strncasecmp(text, validColor[i], strlen(validColor[i])) == 0) return i;
    }
    return -1;
}

attr_t strtoattribute(const char* text) {
    for (const auto& a : validAttribute) {
        // Also a prefix match; an unknown word adds nothing, since A_NORMAL is zero when OR-ed in.
        if (strncasecmp(text, a.Name, strlen(a.Name)) == 0) return a.Attr;
    }
    return A_NORMAL;
}

void setKivraColor(const char* text) {
    const char* p;
    int i = entryname(text, &p);
    if (i < 0) return;
    KivraColorRec& c = KivraColor[i];
    // A named entry is first reset to red on black without attributes, so a name with nothing
    // after it, or a foreground that names no color, shows up red.
    c.Foreground = COLOR_RED;
    c.Background = COLOR_BLACK;
    c.ColorAttr = A_NORMAL;
    p = skipblanks(p);
    if (atend(p)) return;

    // The lowercase word "on" separates the two colors, or a comma when there is no "on": "yellow+
    // on blue" gives the foreground text "yellow+ " and the background BLUE.
    const char* sep = strstr(p, "on");
    if (!sep) sep = strchr(p, ',');
    std::string fore = sep ? std::string(p, size_t(sep - p)) : std::string(p);
    if (sep) {
        // The background is read after the first blank behind the separator; without such a blank
        // it stays black.
        if (const char* blank = strchr(sep + 1, ' ')) {
            int bg = strtocolor(skipblanks(blank));
            c.Background = bg < 0 ? COLOR_BLACK : bg;
        }
    }
    int fg = strtocolor(fore.c_str());
    c.Foreground = fg < 0 ? COLOR_RED : fg;
    // '+' sets bold and '!' adds blink, anywhere in the foreground text: "red+!" gives A_BOLD |
    // A_BLINK.
    if (fore.find('+') != std::string::npos) c.ColorAttr = A_BOLD;
    if (fore.find('!') != std::string::npos) c.ColorAttr |= A_BLINK;
}

void setKivraColorBW(const char* text) {
    const char* p;
    int i = entryname(text, &p);
    if (i < 0) return;
    KivraColorRec& c = KivraColor[i];
    c.MonoAttr = A_NORMAL;
    p = skipblanks(p);
    // Comma-separated words are OR-ed together, so "bold,reverse" gives A_BOLD | A_REVERSE; each
    // word is matched from the character right after its comma.
    while (!atend(p)) {
        c.MonoAttr |= strtoattribute(p);
        p = strchr(p, ',');
        if (!p) break;
        ++p;
    }
}

int colorConfigLine(const char* line) {
    void (*handler)(const char*) = nullptr;
    // Returns 1 for any line that starts with either keyword, even when it names no entry, and 0
    // for any other line.
    if (strncasecmp(line, "color", 5) == 0) handler = setKivraColor;
    else if (strncasecmp(line, "attribute", 9) == 0) handler = setKivraColorBW;
    else return 0;
    // A line without a blank names no entry and is ignored.
    const char* blank = strpbrk(line, " \t");
    if (blank) handler(skipblanks(blank));
    return 1;
}
