// The reader's 31 colour entries, their defaults and the configuration lines
// ("color", "attribute") that change them.
#pragma once

#include "reader/screen/curseslib.h"

/// One colour entry: a pair for colour terminals and an attribute for the rest.
struct KivraColorRec {
    int Foreground;      ///< curses colour number 0..7
    int Background;      ///< curses colour number 0..7
    attr_t ColorAttr;    ///< used with the entry's pair on colour terminals
    attr_t MonoAttr;     ///< used alone on terminals without colours
};

inline constexpr int maxColors = 31;

/// Entry indexes by name; entry i draws with colour pair i + 1.
enum KivraColorIndex : int {
    colNormalText = 0,
    colQuoteText,
    colHeader,
    colHeaderText,
    colReceivedDT,
    colMarkedFlag,
    colPrivateFlag,
    colProtectedFlag,
    colStatusLine,
    colStatusLineHigh,
    colMenu,
    colMenuHigh,
    colMenuKey,
    colMenuKeyHigh,
    colLink,
    colWarning,
    colInputText,
    colFoundText,
    colLocalMessage,
    colPrivateMsgList,
    colPrivateMsgListHigh,
    colImportArea,
    colImportAreaHigh,
    colNormalTextHigh,
    colQuoteTextHigh,
    colWarningBox,
    colHelpBox,
    colFirstQuoteText,
    colCutOriginText,
    colFirstQuoteTextHigh,
    colCutOriginTextHigh,
};

extern const char ColorName[maxColors][20];
extern KivraColorRec KivraColor[maxColors];
/// Colour names; the index is the curses colour number.
extern const char validColor[8][8];

struct AttributeNameRec {
    char Name[10];
    attr_t Attr;
};
extern const AttributeNameRec validAttribute[7];

/// 1 when the screen draws in colour (set when the screen is set up).
extern int COLON;

/// Defines colour pair 0 (white on black) and pair i + 1 for every entry.
void initKivraColors();
/// Sets the drawing attribute of `win` to entry `index`.
void wcolon(WINDOW* win, int index);
/// Erases `win` and gives every cell the look of entry `index`.
void wkill(WINDOW* win, int index);
/// Sets the drawing attribute of `win` to none.
void wcoloff(WINDOW* win);
/// The attribute entry `index` draws with on this terminal.
attr_t colorattr(int index);

/// Index of the first colour name `text` begins with (case-blind), or -1.
int strtocolor(const char* text);
/// Attribute of the first attribute name `text` begins with (case-blind), or none.
attr_t strtoattribute(const char* text);
/// Handles the text of a "color" line after its keyword.
void setKivraColor(const char* text);
/// Handles the text of an "attribute" line after its keyword.
void setKivraColorBW(const char* text);

/// Feeds a configuration line to the colour table when it is a "color" or
/// "attribute" line (the reader's spezExt calls this). 1 when it was one.
int colorConfigLine(const char* line);

/// Resets every entry to its built-in default.
void resetKivraColors();
