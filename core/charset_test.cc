/*
 * Checks the character set tables and conversions: both transstr overloads, that every converted
 * byte is allowed by PRINTABLECHAR, that BACK undoes SETS for the PC set, that CONVERTCHAR matches
 * the class-2 bytes, and lookup by set name.
 */
#include "core/charset.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Takes the text by value so the std::string overload can be run on a copy of the same input that
// the char* overload gets.
std::string conv(std::string text, int set) {
    transstr(text, set);
    return text;
}

// Each case runs through both overloads and expects the same output. Refused bytes become '#', and
// set 7, outside 0..1, behaves like Latin-1.
TEST(Charset, TransstrConvertsAndFilters) {
    struct Case {
        const char* what;
        int set;
        std::string in, out;
    } cases[] = {
        {"umlauts from the PC", IBMPC, "\x84\x94\x81\xE1", "\xE4\xF6\xFC\xDF"},
        {"capitals and accents", IBMPC, "\x8E\x99\x9A\x82\x80", "\xC4\xD6\xDC\xE9\xC7"},
        {"box corner and line", IBMPC, "\xC9\xCD\xBB", ".=."},
        {"box look-alikes", IBMPC, "\xB3\xC5\xC0\xD9\xC4\xDB", "|+`'-#"},
        {"pilcrow and section", IBMPC, "\x14\x15", "\xB6\xA7"},
        {"no Latin-1 glyph", IBMPC, "\x9E\x9F\xA9\xE0\xE3\xFE\xFF", "#######"},
        {"signs", IBMPC, "\xF8\xF1\xFD\xE6\xED", "\xB0\xB1\xB2\xB5\xAD"},
        {"controls kept", IBMPC, "a\tb\rc\nd\x01", "a\tb\rc\nd\x01"},
        {"escape refused", IBMPC, "\x1B[1m", "#[1m"},
        {"Latin-1 refused letter", LATIN1, "\xC0", "#"},
        {"Latin-1 allowed letter", LATIN1, "\xE9\xE4\xDF", "\xE9\xE4\xDF"},
        {"Latin-1 controls", LATIN1, "\t\r\n\x01\x1B\x7F\x85", "\t\r\n\x01###"},
        {"unknown set is Latin-1", 7, "\xC0\xE9", "#\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(conv(c.in, c.set), c.out);
        std::string buf = c.in;
        transstr(buf.data(), c.set);
        EXPECT_EQ(buf, c.out);
    }
}

// For every nonzero byte in both sets, the converted byte must have a nonzero PRINTABLECHAR class,
// so the '#' replacement must itself be allowed.
TEST(Charset, EveryConvertedByteIsAllowed) {
    for (int set : {LATIN1, IBMPC}) {
        for (int b = 1; b < 256; ++b) {
            std::string s(1, char(b));
            transstr(s, set);
            EXPECT_NE(PRINTABLECHAR[(unsigned char)s[0]], 0) << set << " " << b;
        }
    }
}

// Each PC byte from 0x80 whose translation is not '#' and lies at 0x80 or above must come back
// unchanged through BACK. The samples show ASCII and '#' kept, and a Latin-1 round trip leaving
// the text as it was.
TEST(Charset, BackReversesTheIbmTable) {
    for (int b = 0x80; b < 256; ++b) {
        unsigned char latin = SETS[IBMPC][b];
        if (latin != '#' && latin >= 0x80) {
            EXPECT_EQ(BACK[IBMPC][latin], b) << b;
        }
    }
    char text[] = "\xE4\xF6\xFC\xDF x#";
    transback(text, IBMPC);
    EXPECT_STREQ(text, "\x84\x94\x81\xE1 x#");
    char same[] = "\xE4\xC0";
    transback(same, LATIN1);
    EXPECT_STREQ(same, "\xE4\xC0");
}

// Exactly maxCONVERTCHAR (7) bytes are in class 2, each CONVERTCHAR entry names one of them, and
// every replacement is two characters long.
TEST(Charset, ConvertCharCoversTheTwoLetterClass) {
    int twos = 0;
    for (int b = 0; b < 256; ++b) twos += PRINTABLECHAR[b] == 2;
    EXPECT_EQ(twos, maxCONVERTCHAR);
    for (const auto& c : CONVERTCHAR) {
        EXPECT_EQ(PRINTABLECHAR[c.Char], 2) << c.Char;
        EXPECT_EQ(std::strlen(c.Repl), 2u);
    }
}

// Lookup ignores case and accepts any name of a set, the display name "IBMPC 2" included; unknown
// and empty names give -1.
TEST(Charset, FindCharsetByName) {
    struct Case {
        const char* name;
        int set;
    } cases[] = {{"LATIN-1", 0}, {"latin-1", 0}, {"Latin1", 0}, {"LATIN-1 2", 0},
                 {"IBMPC", 1},   {"ibmpc 2", 1}, {"CP437", -1}, {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(findcharset(c.name), c.set) << c.name;
    EXPECT_STREQ(CHRSETS[IBMPC][0], "IBMPC 2");
}

}  // namespace
