/*
 * Tests how a stored message text is split into display lines, whole kludge lines and
 * kludge-window pieces. The fixture makes a message base in a temporary directory and opens one
 * area. store() appends a text and its header and reads the header back, and load() passes that
 * header to loadTextOfMsg, which fills the global MsgTxt, Kludges and DispKludges. A table of
 * cases fixes the exact output, and further tests cover headers that point outside the text file,
 * reloading, random texts checked against invariants at several widths, and splitmsgtext run on
 * buffers cut at every length.
 */
#include "reader/compose/textmodel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "reader/compose/quote.h"
#include "tests/support/testutil.h"

namespace {

using Lines = std::vector<std::string>;

/// Display lines as "<HardBreak><QuoteDepth><LineKind>|<Text>", e.g. "110| AB> text".
Lines shown(const std::vector<TextLine>& txt) {
    Lines out;
    for (const TextLine& l : txt)
        out.push_back(std::to_string(l.HardBreak) + std::to_string(l.QuoteDepth) +
                      std::to_string(l.LineKind) + "|" + l.Text);
    return out;
}

// Only the text of each line, for the kludge arrays and for checks that ignore the flags.
Lines texts(const std::vector<TextLine>& lines) {
    Lines out;
    for (const TextLine& l : lines) out.push_back(l.Text);
    return out;
}

/// A message base in a temporary directory with one open area.
class TextModelTest : public ::testing::Test {
protected:
    // Quote handling is set up before any text is split, and BasePath points at the temporary
    // directory, so the opened area lives there.
    void SetUp() override {
        initquote();
        BasePath = dir.path();
        ASSERT_GE(openarea("TEST"), 0);
    }
    // The arrays and MsgHdr are globals that outlive each test, so they are emptied and the area
    // closed here before the next test starts.
    void TearDown() override {
        killTextOfMsg(MsgTxt, Kludges, DispKludges);
        MsgHdr.clear();
        closearea();
    }

    /// Stores `text` as a new message and reads its header back from the base.
    MsgHdrRec store(const std::string& text) {
        // appendmsgtext fills TextBlock and TextBlocks of the new header. After the header is
        // appended, the area is opened again and every header is loaded into MsgHdr, whose last
        // entry is the one just stored, as read back from the base.
        MsgHdrRec hdr;
        EXPECT_EQ(appendmsgtext(text, &hdr.TextBlock, &hdr.TextBlocks), 1);
        EXPECT_EQ(appendmsghdr(hdr), 1);
        EXPECT_GE(openarea("TEST"), 0);
        EXPECT_EQ(loadmsghdr(MsgHdr), 1);
        return MsgHdr.back();
    }

    int load(unsigned width, const std::string& text) {
        return loadTextOfMsg(width, store(text), MsgTxt, Kludges, DispKludges);
    }

    kivtest::TempDir dir;
};

// One table row. txt is in the format of shown(), while kludges and disp are plain texts; both
// default to empty for texts that have no kludges.
struct SplitCase {
    const char* name;
    unsigned width;
    std::string stored;
    Lines txt;
    Lines kludges = {};
    Lines disp = {};
};

// A line quoted under " AB> " that is longer than 65 columns, so at width 65 it must wrap and
// leave room that the following quoted line can fill.
const std::string Q1 =
    " AB> The quick brown fox jumps over the lazy dog and keeps running far "
    "into the night.\r";

// Two worked rows. At width 20, "aaaa bbbb cccc ddddd" is exactly 20 long, yet it still gives a
// soft-broken "aaaa bbbb cccc" (flags 000) and a hard-broken "ddddd" (100); the same line ending
// in a blank stays one line and loses the blank. The 100-character SEEN-BY line (9+70+4+17) is cut
// at the blank before column 79 into "SEEN-BY: " plus seventy 1s, then "22 " plus seventeen 3s.
const SplitCase Cases[] = {
    {"plain lines keep their breaks", 79, "Hello\rWorld\r\rBye\r",
     {"100|Hello", "100|World", "100|", "100|Bye"}},
    {"a line of exactly the width gives back its last word", 20, "aaaa bbbb cccc ddddd\rx\r",
     {"000|aaaa bbbb cccc", "100|ddddd", "100|x"}},
    {"a line of the width ending in a blank stays whole", 20, "aaaa bbbb cccc dddd \r",
     {"100|aaaa bbbb cccc dddd"}},
    {"long lines wrap at blanks, dashes and commas", 16,
     "The quick brown fox jumps,over the well-known lazy dog\r",
     {"000|The quick brown", "000|fox jumps,over", "000|the well-known", "100|lazy dog"}},
    {"a dash or comma after the cut is kept", 10, "abcd efgh -ijk\rabcd efgh ,ijk\r",
     {"000|abcd efgh", "100|-ijk", "000|abcd efgh", "100|,ijk"}},
    {"a word longer than the width is cut hard", 10, "abcdefghijklmnopqrstuvw\r",
     {"000|abcdefghij", "000|klmnopqrst", "100|uvw"}},
    {"tear and origin lines", 79,
     "--- Kivra 0.9\r---\r----\r---x\r * Origin: Somewhere (2:240/5.1)\r* Origin: no\r",
     {"101|--- Kivra 0.9", "101|---", "100|----", "100|---x",
      "102| * Origin: Somewhere (2:240/5.1)", "100|* Origin: no"}},
    {"kludges and SEEN-BY lines are gathered", 79,
     "\1MSGID: 2:240/5.1 1234abcd\rHello\rseen-by: 240/5 6\r\1PATH: 240/5\r",
     {"100|Hello"},
     {"\1MSGID: 2:240/5.1 1234abcd", "seen-by: 240/5 6", "\1PATH: 240/5"},
     {"@MSGID: 2:240/5.1 1234abcd", "seen-by: 240/5 6", "@PATH: 240/5"}},
    {"a kludge longer than 79 characters is one line and several pieces", 40,
     "\1PATH: " + std::string(72, 'x') + " " + std::string(30, 'y') + "  \rText\r",
     {"100|Text"},
     {"\1PATH: " + std::string(72, 'x') + " " + std::string(30, 'y') + "  "},
     {"@PATH: " + std::string(72, 'x'), std::string(30, 'y')}},
    {"a 100-character SEEN-BY line", 79,
     "SEEN-BY: " + std::string(70, '1') + " 22 " + std::string(17, '3') + "\r",
     {},
     {"SEEN-BY: " + std::string(70, '1') + " 22 " + std::string(17, '3')},
     {"SEEN-BY: " + std::string(70, '1'), "22 " + std::string(17, '3')}},
    {"a quoted paragraph is re-flowed under its prefix", 65,
     Q1 + " AB> Second line of the quote, long enough to fill the gap.\r"
          " AB>   Third one.\r AB> Fourth line, which is not needed.\r\rMy answer.\r",
     {"110| AB> The quick brown fox jumps over the lazy dog and keeps",
      "110| AB> running far into the night. Second line of the quote, long",
      "110| AB> enough to fill the gap. Third one.", "110| AB> Fourth line, which is not needed.",
      "100|", "100|My answer."}},
    {"a line under another prefix is never pulled up", 65,
     Q1 + " AB>> Deeper.\r" + Q1 + " CD> Other initials.\r" + Q1 + "> Bare.\r",
     {"110| AB> The quick brown fox jumps over the lazy dog and keeps",
      "110| AB> running far into the night.", "120| AB>> Deeper.",
      "110| AB> The quick brown fox jumps over the lazy dog and keeps",
      "110| AB> running far into the night.", "110| CD> Other initials.",
      "110| AB> The quick brown fox jumps over the lazy dog and keeps",
      "110| AB> running far into the night.", "110|> Bare."}},
    {"an empty quoted line ends the quoted paragraph", 65, Q1 + " AB>\r AB> Next paragraph.\r",
     {"110| AB> The quick brown fox jumps over the lazy dog and keeps",
      "110| AB> running far into the night.", "110| AB>", "110| AB> Next paragraph."}},
    {"a quoted word longer than the room is cut to fit", 20,
     ">> " + std::string(40, 'w') + "\r",
     {"120|>> " + std::string(17, 'w'), "120|>> " + std::string(17, 'w'),
      "120|>> " + std::string(6, 'w')}},
    {"a quote sign inside a long quoted line stays text", 12, "> aaaa bbbb cccccccccc >dd\r",
     {"110|> aaaa bbbb", "110|> cccccccccc", "110|> >dd"}},
    {"a prefix as wide as the screen is not carried", 5, " AB>> abc def\r",
     {"120| AB>>", "000|abc", "100|def"}},
    {"a text ending without a line break", 79, "First\rLast words", {"100|First", "000|Last words"}},
    {"kludges without a final line break", 79, "Text\r\1TID: " + std::string(120, 't'),
     {"100|Text"},
     {"\1TID: " + std::string(120, 't')},
     {"@TID: " + std::string(73, 't'), std::string(47, 't')}},
    {"an empty text", 79, "", {}},
};

// Every case loads into the same globals, so each load must replace the previous message's arrays.
// The width check applies to every display line, whatever its kind.
TEST_F(TextModelTest, StoredTextsSplitIntoDisplayLines) {
    for (const SplitCase& c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.width, c.stored), 1);
        EXPECT_EQ(shown(MsgTxt), c.txt);
        EXPECT_EQ(texts(Kludges), c.kludges);
        EXPECT_EQ(texts(DispKludges), c.disp);
        for (const TextLine& l : MsgTxt) EXPECT_LE(l.Text.size(), c.width) << l.Text;
    }
}

// Worked numbers: 200 'a', a break, 40 'b', a blank and 14 'c' make 256 bytes, and the stored NUL
// ends up in a second block. With TextBlocks set to 1, the text must end at the block's last byte.
// At width 79 the 200 'a' become lines of 79, 79 and 42, and the last line keeps all 55
// characters.
TEST_F(TextModelTest, TextFillingItsBlocksWithoutNul) {
    // A header that counts only the first of the two blocks (its NUL stands in
    // the second): nothing marks the end but the block.
    std::string text = std::string(200, 'a') + "\r" + std::string(40, 'b') + " " + std::string(14, 'c');
    ASSERT_EQ(text.size(), 256u);
    MsgHdrRec hdr = store(text);
    ASSERT_EQ(hdr.TextBlocks, 2);
    hdr.TextBlocks = 1;
    EXPECT_EQ(loadTextOfMsg(79, hdr, MsgTxt, Kludges, DispKludges), 1);
    EXPECT_EQ(texts(MsgTxt), (Lines{std::string(79, 'a'), std::string(79, 'a'), std::string(42, 'a'),
                                    std::string(40, 'b') + " " + std::string(14, 'c')}));
}

// The second message fills blocks 1 and 2, so the first message lies before them.
TEST_F(TextModelTest, DamagedHeadersLoadWhatTheTextFileHolds) {
    MsgHdrRec hdr = store("One\rTwo\r");
    store(std::string(300, 'x'));  // blocks 1 and 2

    // A start block past the end of the file reads nothing: the result is 0 and the arrays stay
    // empty.
    MsgHdrRec past = hdr;
    past.TextBlock = 50;
    EXPECT_EQ(loadTextOfMsg(79, past, MsgTxt, Kludges, DispKludges), 0);
    EXPECT_TRUE(MsgTxt.empty());

    MsgHdrRec negative = hdr;
    negative.TextBlock = -3;
    EXPECT_EQ(loadTextOfMsg(79, negative, MsgTxt, Kludges, DispKludges), 0);
    EXPECT_TRUE(MsgTxt.empty());

    // Reading 200 blocks from block 1 runs out after block 2. The 300 'x' read so far are still
    // split into three lines of 100, while the result is 0.
    MsgHdrRec tooLong = hdr;
    tooLong.TextBlock = 1;
    tooLong.TextBlocks = 200;  // the file ends after block 2
    EXPECT_EQ(loadTextOfMsg(100, tooLong, MsgTxt, Kludges, DispKludges), 0);
    EXPECT_EQ(texts(MsgTxt), (Lines{std::string(100, 'x'), std::string(100, 'x'), std::string(100, 'x')}));

    // Zero blocks counts as a whole, empty text: the result is 1 and all three arrays are empty.
    MsgHdrRec none = hdr;
    none.TextBlocks = 0;
    EXPECT_EQ(loadTextOfMsg(79, none, MsgTxt, Kludges, DispKludges), 1);
    EXPECT_TRUE(MsgTxt.empty() && Kludges.empty() && DispKludges.empty());

    // With no area open, loading fails even for a valid header.
    closearea();
    EXPECT_EQ(loadTextOfMsg(79, hdr, MsgTxt, Kludges, DispKludges), 0);
    EXPECT_TRUE(MsgTxt.empty());
}

// Loading the kludge-free second message after the first must leave no kludges behind, which shows
// the arrays are emptied before each split. killTextOfMsg must also give the memory back, which
// the capacity of 0 checks.
TEST_F(TextModelTest, LoadReplacesAndKillEmpties) {
    MsgHdrRec first = store("\1MSGID: 1\rFirst\r");
    MsgHdrRec second = store("Second\r");
    loadTextOfMsg(79, first, MsgTxt, Kludges, DispKludges);
    loadTextOfMsg(79, second, MsgTxt, Kludges, DispKludges);
    EXPECT_EQ(texts(MsgTxt), Lines{"Second"});
    EXPECT_TRUE(Kludges.empty() && DispKludges.empty());
    loadTextOfMsg(79, first, MsgTxt, Kludges, DispKludges);
    killTextOfMsg(MsgTxt, Kludges, DispKludges);
    EXPECT_TRUE(MsgTxt.empty() && Kludges.empty() && DispKludges.empty());
    EXPECT_EQ(MsgTxt.capacity(), 0u);
}

/// Non-blank characters of the text lines, each line without its quote prefix.
std::string words(const Lines& lines) {
    // Comparing only this string lets re-flow move words across lines, drop blanks and repeat
    // prefixes, while any lost, doubled or reordered character still shows as a difference.
    std::string out;
    for (const std::string& l : lines)
        for (char c : l.substr(GetQuote(l).size()))
            if (c != ' ') out += c;
    return out;
}

// Random texts of words, dashes, commas, quoted lines under several prefixes,
// kludges and long words: at every width no character of the text is lost,
// doubled or moved, no display line is wider than the width, and kludges stay whole.
TEST_F(TextModelTest, RandomTextsLoseNothingAtAnyWidth) {
    // The seed is fixed, so a failing round can be repeated from the traced round and width.
    std::mt19937 rng(4711);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* prefixes[] = {">", " AB>", " AB>>", ">>", " CD>", " AB> CD>"};
    for (int round = 0; round < 60; ++round) {
        Lines plain, kludges;
        std::string text;
        int nlines = 1 + pick(12);
        for (int i = 0; i < nlines; ++i) {
            std::string line;
            // One line in ten is a kludge. Kinds 1 to 4 start with a random prefix, sometimes
            // followed by a blank, and the rest are plain lines.
            int kind = pick(10);
            if (kind == 0) {
                line = "\1KLUDGE:";
                for (int w = pick(30); w > 0; --w) line += " " + std::string(1 + pick(9), 'k');
                kludges.push_back(line);
            } else {
                if (kind < 5) line = prefixes[pick(6)] + std::string(pick(2) ? " " : "");
                for (int w = pick(25); w > 0; --w) {
                    // Seven words in eight are 1 to 9 letters long; the rest are 20 to 109
                    // letters, longer than the narrow widths. One word in six gets a dash or comma
                    // at a random place, and each word is followed by one blank or, one time in
                    // eight, two.
                    std::string word(pick(8) ? 1 + pick(9) : 20 + pick(90), 'a' + char(pick(26)));
                    if (!pick(6)) word[pick(int(word.size()))] = "-,"[pick(2)];
                    line += word + std::string(1 + (pick(8) == 0), ' ');
                }
                plain.push_back(line);
            }
            text += line;
            // The last line gets its break only half the time, so texts that end without a break
            // are covered too.
            if (i + 1 < nlines || pick(2)) text += '\r';
        }
        MsgHdrRec hdr = store(text);
        // The same stored message is loaded again at each width, from narrow ones where a prefix
        // and a long word cannot share a line up to widths wider than 79.
        for (unsigned width : {15u, 21u, 40u, 65u, 79u, 132u}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " width " << width);
            loadTextOfMsg(width, hdr, MsgTxt, Kludges, DispKludges);
            // Plain and quoted lines are compared as characters without blanks or prefixes,
            // kludges are compared exactly, and kludge pieces are checked against KludgePiece.
            ASSERT_EQ(words(texts(MsgTxt)), words(plain));
            ASSERT_EQ(texts(Kludges), kludges);
            for (const TextLine& l : MsgTxt) ASSERT_LE(l.Text.size(), width) << l.Text;
            for (const TextLine& l : DispKludges) ASSERT_LE(l.Text.size(), KludgePiece);
        }
    }
}

// A text cut off at any byte, with no NUL after it, is split without reading
// past its end (the buffer has exactly the text's size for the sanitizer).
TEST(SplitTest, TextCutAtEveryLength) {
    // This test uses no fixture and opens no area; only quote handling is set up.
    initquote();
    const std::string text = "\1MSGID: 2:240/5.1 1234abcd\r AB> " + std::string(70, 'q') +
                             " tail, of-the quote\r AB> joined line\r\rSEEN-BY: " +
                             std::string(90, '7') + "\r--- x\r * Origin: y\r\1PATH: 240/5\r";
    std::vector<TextLine> txt, kludges, disp;
    for (size_t n = 0; n <= text.size(); ++n) {
        for (unsigned width : {20u, 79u}) {
            // A fresh vector of exactly n bytes is made each time, so any read past the text runs
            // off the end of the allocation.
            std::vector<char> buf(text.begin(), text.begin() + long(n));
            splitmsgtext(width, buf.data(), buf.size(), txt, kludges, disp);
            for (const TextLine& l : txt) ASSERT_LE(l.Text.size(), width) << n;
        }
    }
    // Checked after the final round, where n is the full length: both kludges and the SEEN-BY line
    // come out whole and in text order.
    EXPECT_EQ(texts(kludges), (Lines{"\1MSGID: 2:240/5.1 1234abcd", "SEEN-BY: " + std::string(90, '7'),
                                     "\1PATH: 240/5"}));
}

TEST_F(TextModelTest, TinyWidthsEnd) {
    MsgHdrRec hdr = store(" AB>> quoted words, and-more\r\1K: x\rplain text\r");
    // Widths 0 to 6 are at or below the width of the six-character " AB>> " prefix. The split must
    // still end, give at least one display line and keep the kludge whole.
    for (unsigned width : {0u, 1u, 2u, 3u, 6u}) {
        loadTextOfMsg(width, hdr, MsgTxt, Kludges, DispKludges);
        EXPECT_FALSE(MsgTxt.empty());
        EXPECT_EQ(texts(Kludges), Lines{"\1K: x"});
    }
}

}  // namespace
