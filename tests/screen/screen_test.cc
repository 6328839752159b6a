// The screen toolkit as a user meets it: the driver program in a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/harness/terminal.h"
#include "tests/support/testutil.h"

using kivtest::Terminal;
namespace key = kivtest::key;

namespace {

/// One run of the driver: its terminal, its result file and scratch directory.
struct Driver {
    // Scratch directory of one run. It holds the result file "out", serves as the child's HOME and
    // is also passed to term.start, so tests can put files there before starting, as the
    // completion test does.
    kivtest::TempDir dir;
    Terminal term;
    // Environment handed to the child at start; tests add entries such as KIVSCREEN_CONFIG,
    // KIVSCREEN_BW or LANG here, and these must be set before start is called.
    std::map<std::string, std::string> env;

    // utf8 goes to the Terminal, and the Latin-1 tests pass false. HOME points at the scratch
    // directory so that "~/" typed into a completing input line expands there.
    Driver(int rows, int cols, bool utf8 = true) : term(rows, cols, utf8) {
        env["KIVSCREEN_OUT"] = dir / "out";
        env["HOME"] = dir.path();
    }
    // SCREEN_DRIVER becomes argv[0], so callers give only the widget and its arguments, e.g.
    // {"text", "0", "T", "one"}.
    bool start(std::vector<std::string> args) {
        args.insert(args.begin(), SCREEN_DRIVER);
        return term.start(args, env, dir.path());
    }
    /// Sends keys and waits until `text` shows.
    bool typeFor(const std::string& keys, const std::string& text) {
        term.send(keys);
        return term.waitFor(text);
    }
    /// Waits until the `n` cells at row `r`, column `c` show `text`.
    bool at(int r, int c, int n, const std::string& text) {
        // On timeout the failure names the position, the expected and the seen text, and prints
        // the whole screen.
        if (term.waitUntil([&] { return term.text(r, c, n) == text; })) return true;
        ADD_FAILURE() << "row " << r << " col " << c << ": '" << term.text(r, c, n) << "' not '" << text << "'\n"
                      << term.screen();
        return false;
    }
    /// Waits until row `r` holds `text`.
    bool inRow(int r, const std::string& text) {
        // Matches anywhere in the row. Callers add a trailing blank, as in "Entry 2 ", when a
        // shorter number must not match a longer one such as "Entry 25".
        return term.waitUntil([&] { return term.row(r).find(text) != std::string::npos; });
    }
    /// Sends keys and waits for one more bell.
    bool typeBeep(const std::string& keys) {
        // Counting from the total before sending makes the check independent of bells that rang
        // earlier in the same run.
        int before = term.bells();
        term.send(keys);
        return term.waitUntil([&] { return term.bells() > before; });
    }
    /// Waits for the driver to end; its result code and the recorded text.
    std::pair<int, std::string> result() {
        // The driver writes the file only after endwin, so the exit is awaited first; a non-zero
        // wait value fails the test and prints the last screen.
        EXPECT_EQ(term.wait(10000), 0) << term.screen();
        std::string out = kivtest::readFile(dir / "out");
        size_t nl = out.find('\n');
        // Content without a newline, e.g. when the driver never wrote it, gives code -99 with the
        // raw content. "0\nabc" gives {0, "abc"}, and an accepted empty line gives "0\n", which is
        // {0, ""}.
        if (nl == std::string::npos) return {-99, out};
        return {std::stoi(out.substr(0, nl)), out.substr(nl + 1)};
    }
};

// Palette numbers of the curses colours.
enum { Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

// The extwait mode never assigns rc, so the run ends with 0 once a key ends its readkey.
TEST(Harness, WaitBoxAndExitStatus) {
    Driver d(25, 80);
    ASSERT_TRUE(d.start({"extwait", "editor"}));
    ASSERT_TRUE(d.term.waitFor("Please Wait..."));
    // 3 x 22 box at row LINES/2 + 1, column COLS/2 - 11.
    EXPECT_TRUE(d.at(13, 29, 1, "┌"));
    // Worked for 25x80: LINES/2 + 1 = 13 and COLS/2 - 11 = 29. The caption shares row 13 with the
    // corner, the command name is on row 14 and the wait text on row 15.
    EXPECT_TRUE(d.at(13, 33, 14, "External Call:"));
    EXPECT_TRUE(d.at(14, 37, 6, "editor"));
    EXPECT_TRUE(d.at(15, 33, 14, "Please Wait..."));
    // The cursor stays hidden while the wait box is up.
    EXPECT_FALSE(d.term.cursorVisible());
    d.term.send(key::Enter);
    EXPECT_EQ(d.result().first, 0);
}

TEST(Readkey, ClockRunsWhileWaitingForAKey) {
    Driver d(24, 80);
    ASSERT_TRUE(d.start({"clock"}));
    // Waiting for the third tick shows that the alarm keeps redrawing the top line while readkey
    // blocks. The key read becomes rc, so 'k' comes back as its character value.
    ASSERT_TRUE(d.term.waitFor("tick 3"));
    d.term.send("k");
    EXPECT_EQ(d.result().first, 'k');
}

// ---------------------------------------------------------------- scrolltext

struct Size {
    int rows, cols;
};
class Popups : public ::testing::TestWithParam<Size> {};

TEST_P(Popups, ScrolltextFitsAndLeavesOnEnterOnly) {
    auto [rows, cols] = GetParam();
    Driver d(rows, cols);
    ASSERT_TRUE(d.start({"text", "0", "T", "one", "two", "three"}));
    ASSERT_TRUE(d.term.waitFor("<CR> to leave"));
    // Worked for 25x80 and 24x80: three entries give r = 3, top = 12 - 1 + 2 = 13 and left = 40 -
    // 10 - 1 = 29, so the right corner lies at 29 + 22 = 51.
    int r = 3, w = 21, top = rows / 2 - r / 2 + 2, left = cols / 2 - w / 2 - 1;
    EXPECT_TRUE(d.at(top, left, 1, "┌"));
    EXPECT_TRUE(d.at(top, left + w + 1, 1, "┐"));
    EXPECT_TRUE(d.at(top, left + 11, 1, "T"));  // (w + 2) / 2 - 1 / 2
    EXPECT_TRUE(d.at(top + 1, left + 1, 5, "one  "));
    EXPECT_TRUE(d.at(top + 3, left + 1, 5, "three"));
    // The footer lies on the bottom border and ends at left + w - 1, one inner cell before the
    // right border.
    EXPECT_TRUE(d.at(top + r + 1, left + w - 13, 13, "<CR> to leave"));
    auto c = d.term.cell(top + 1, left + 1);
    // Entry cells are blue on cyan in the default colours.
    EXPECT_EQ(c.fg, Blue);
    EXPECT_EQ(c.bg, Cyan);
    // With yesno 0, y, n and Up leave the widget open; only Enter ends it, with 0.
    d.term.type("yn" + key::Up);
    EXPECT_TRUE(d.term.running());
    d.term.send(key::Enter);
    EXPECT_EQ(d.result().first, 0);
}

TEST_P(Popups, ScrolltextScrollsLongLists) {
    auto [rows, cols] = GetParam();
    Driver d(rows, cols);
    ASSERT_TRUE(d.start({"text", "0", "Many", "@45"}));
    ASSERT_TRUE(d.term.waitFor("<UP>/<DOWN> <CR> to leave"));
    // Worked: r is 15, 14 or 30 visible lines for 25, 24 or 40 rows, and top = rows/2 - r/2 + 2
    // comes to 7 in each of the three sizes.
    int r = rows - 10, top = rows / 2 - r / 2 + 2;
    EXPECT_TRUE(d.term.waitFor("Entry " + std::to_string(r)));
    EXPECT_FALSE(d.term.contains("Entry " + std::to_string(r + 1) + " "));
    EXPECT_TRUE(d.typeBeep(key::Up));  // already at the top
    // One Down scrolls by a single line: Entry r + 1 appears at the bottom and Entry 2 becomes the
    // first inner row.
    ASSERT_TRUE(d.typeFor(key::Down, "Entry " + std::to_string(r + 1)));
    EXPECT_TRUE(d.inRow(top + 1, "Entry 2 "));
    ASSERT_TRUE(d.typeFor(key::End, "Entry 45"));
    // End shows the last entry on the last inner row, top + r.
    EXPECT_TRUE(d.inRow(top + r, "Entry 45"));
    EXPECT_TRUE(d.typeBeep(key::Down));  // already at the end
    d.term.send(key::Home);
    // Home scrolls back to the start; the trailing blank keeps Entry 10 to 19 from counting.
    ASSERT_TRUE(d.term.waitUntil([&] { return d.term.row(top + 1).find("Entry 1 ") != std::string::npos; }));
    d.term.send(key::Enter);
    EXPECT_EQ(d.result().first, 0);
}

TEST_P(Popups, ScrollchoiceMovesAndChooses) {
    auto [rows, cols] = GetParam();
    Driver d(rows, cols);
    ASSERT_TRUE(d.start({"choice", "0", "Pick", "@40"}));
    ASSERT_TRUE(d.term.waitFor("<UP>/<DOWN> <CR> to choose"));
    int r = rows - 10, w = 30, top = rows / 2 - r / 2 + 2, left = cols / 2 - w / 2 - 1;
    // r and top are as in the text test, and the inner width is 30 here. selected() reads the
    // background of the first inner cell of a visible row, counted from 0; blue marks the current
    // entry.
    auto selected = [&](int row) { return d.term.cell(top + 1 + row, left + 1).bg == Blue; };
    EXPECT_TRUE(selected(0));
    EXPECT_FALSE(selected(1));
    EXPECT_TRUE(d.typeBeep(key::Up));
    d.term.send(key::Down + key::Down);
    // The list starts at its top, so two Downs move the mark down two rows without scrolling.
    ASSERT_TRUE(d.term.waitUntil([&] { return selected(2); }));
    EXPECT_FALSE(selected(0));
    // End shows the last entry selected on the last row.
    d.term.send(key::End);
    ASSERT_TRUE(d.term.waitUntil([&] { return selected(r - 1); }));
    EXPECT_TRUE(d.inRow(top + r, "Entry 40"));
    EXPECT_TRUE(d.typeBeep(key::Down));
    // Moving up from the end keeps the selection near the middle.
    d.term.send(key::Home);
    ASSERT_TRUE(d.term.waitUntil([&] { return selected(0); }));
    d.term.send(key::Down + key::Enter);
    // Home and then Down make the second entry current; the result is its zero-based index, 1.
    EXPECT_EQ(d.result().first, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Popups, ::testing::Values(Size{25, 80}, Size{24, 80}, Size{40, 132}),
                         [](const auto& info) {
                             // Each instance is named after its size, e.g. 25x80.
                             return std::to_string(info.param.rows) + "x" + std::to_string(info.param.cols);
                         });

TEST(Scrolltext, YesNoAnswersOnlyToYOrN) {
    // With yesno 1 the footer shows yes/no. Enter, another letter and ESC ESC leave the widget
    // open, both for a list that fits (3) and one that scrolls (30). Y or y gives 1, N or n gives
    // 0.
    for (auto [answer, expect] : {std::pair{"Y", 1}, {"y", 1}, {"n", 0}, {"N", 0}}) {
        for (const char* entries : {"@3", "@30"}) {
            Driver d(24, 80);
            ASSERT_TRUE(d.start({"text", "1", "Delete?", entries}));
            ASSERT_TRUE(d.term.waitFor("yes/no"));
            d.term.type(key::Enter + "x" + key::Esc + key::Esc);
            EXPECT_TRUE(d.term.running()) << entries;
            d.term.send(answer);
            EXPECT_EQ(d.result().first, expect) << answer << " " << entries;
        }
    }
}

TEST(Scrolltext, WidthFollowsTitleAndScreen) {
    {
        // A 30-character title makes the inner width 32.
        Driver d(25, 80);
        std::string title(30, 'T');
        ASSERT_TRUE(d.start({"text", "0", title, "a"}));
        ASSERT_TRUE(d.term.waitFor(title));
        // Worked: inner width 32, left = 40 - 16 - 1 = 23, top = 12 - 0 + 2 = 14. The right corner
        // is at left + 33, and the title starts at (32 + 2)/2 - 30/2 = 2 cells right of left.
        int left = 80 / 2 - 32 / 2 - 1, top = 25 / 2 - 0 + 2;
        EXPECT_TRUE(d.at(top, left, 1, "┌"));
        EXPECT_TRUE(d.at(top, left + 33, 1, "┐"));
        EXPECT_TRUE(d.at(top, left + 2, 30, title));
        d.term.send(key::Enter);
        d.result();
    }
    for (int cols : {80, 132}) {
        // An entry longer than the screen: inner width COLS - 2, the entry cut.
        Driver d(24, cols);
        ASSERT_TRUE(d.start({"text", "0", "Long", "#300", "short"}));
        ASSERT_TRUE(d.term.waitFor("<CR> to leave"));
        // "#300" is one line of 300 x, and with "short" there are two entries, so top = 12 - 1 + 2
        // = 13. The box spans column 0 to cols - 1, and the long line is cut to cols - 2 cells
        // with the border after it.
        int top = 24 / 2 - 1 + 2;
        EXPECT_TRUE(d.at(top, 0, 1, "┌"));
        EXPECT_TRUE(d.at(top, cols - 1, 1, "┐"));
        EXPECT_TRUE(d.at(top + 1, 1, cols - 2, std::string(size_t(cols - 2), 'x')));
        EXPECT_TRUE(d.at(top + 1, cols - 1, 1, "│"));
        d.term.send(key::Enter);
        EXPECT_EQ(d.result().first, 0);
    }
}

TEST(Scrollchoice, KeyHandlerAndCancel) {
    struct Case {
        std::string keys;
        int handler;
        int expect;
    };
    // Handler 1 passes choiceKeys, which maps Meta-q to 100 and plain k to 200, and the widget
    // returns those codes. Without a handler, k is ignored and Enter returns 0 for the first
    // entry; ESC ESC returns -1.
    for (const auto& c : std::vector<Case>{
             {key::meta('q'), 1, 100},
             {"k", 1, 200},
             {"zk", 1, 200},            // keys nobody wants are ignored
             {"k" + key::Enter, 0, 0},  // without a handler k means nothing
             {key::Esc + key::Esc, 1, -1},
         }) {
        Driver d(24, 80);
        ASSERT_TRUE(d.start({"choice", std::to_string(c.handler), "Utilities", "@3"}));
        ASSERT_TRUE(d.term.waitFor("Entry 3"));
        d.term.send(c.keys);
        EXPECT_EQ(d.result().first, c.expect) << c.keys;
    }
}

TEST(Scrollchoice, TooWideListReturnsAtOnce) {
    Driver d(24, 80);
    // No key is sent. On 80 columns a 79-letter entry is too wide, and the widget returns -1
    // without waiting; on 132 columns the same list opens and Enter picks entry 0.
    ASSERT_TRUE(d.start({"choice", "0", "Wide", "#79"}));
    EXPECT_EQ(d.result().first, -1);
    Driver wide(24, 132);
    ASSERT_TRUE(wide.start({"choice", "0", "Wide", "#79"}));
    ASSERT_TRUE(wide.term.waitFor("<CR> to choose"));
    wide.term.send(key::Enter);
    EXPECT_EQ(wide.result().first, 0);
}

// ----------------------------------------------------------------- inputline

/// The field of the driver's input line: row 2, column 5 of the text window.
constexpr int FieldRow = 7 + 2, FieldCol = 5;

TEST(Inputline, EditingKeys) {
    struct Case {
        const char* initial;
        std::string keys;
        const char* expect;
    };
    const std::string U = key::Up, D = key::Down, L = key::Left, R = key::Right;
    // In this widget Up and Down move by words. The cases cover edits at both ends, insertion at
    // the cursor, and keys that must change nothing.
    for (const auto& c : std::vector<Case>{
             {"hello world", key::Home + key::Delete, "ello world"},
             {"hello world", key::End + key::Delete, "hello world"},  // Delete at the end: nothing
             {"hello world", key::Home + key::Backspace, "hello world"},  // DEL at the start: nothing
             {"hello world", key::Backspace, "hello worl"},
             {"hello world", L + L + "X", "hello worXld"},
             {"hello world", key::Home + R + R + key::Backspace + "Y", "hYllo world"},
             {"hello world", L + key::End + "!", "hello world!"},
             {"hello", R + "!", "hello!"},  // Right at the end stays there
             {"", "abc", "abc"},
             // Word left goes to the first letter of the word before.
             {"one two three", U + "X", "one two Xthree"},
             {"one two three", U + U + "X", "one Xtwo three"},
             {"one, two", U + U + U + "X", "Xone, two"},
             {"  one", U + "X", "  Xone"},
             // Word right from a blank before a word passes that word.
             {"one two three", key::Home + R + R + R + D + "X", "one two Xthree"},
             {"one two three", key::Home + D + "X", "one Xtwo three"},
             {"one two", key::Home + D + D + "X", "one twoX"},
             {"ab", key::meta('a') + "c", "abc"},  // ESC and a letter is ignored
             {"ab", key::ctrl('a') + key::ctrl('b') + std::string(1, '\0') + "c", "abc"},  // control keys too
         }) {
        Driver d(24, 80);
        // Field length 40, file mode 0, and the initial text. The help line ending in
        // "<UP|DOWN>-words" shows that the field is ready.
        ASSERT_TRUE(d.start({"input", "40", "0", c.initial}));
        ASSERT_TRUE(d.term.waitFor("<UP|DOWN>-words"));
        d.term.send(c.keys + key::Enter);
        auto [rc, text] = d.result();
        // The driver copies the buffer into its result, so text is what inputline left in it; each
        // case accepts with Enter, giving 0.
        EXPECT_EQ(text, c.expect) << "initial '" << c.initial << "'";
        EXPECT_EQ(rc, 0);
    }
}

TEST(Inputline, ShowsFieldCursorAndHelp) {
    Driver d(25, 80);
    ASSERT_TRUE(d.start({"input", "10", "0", "abc"}));
    // The whole help line for file mode 0. It is on the last row, 24 on this 25-row screen, after
    // one blank.
    ASSERT_TRUE(d.term.waitFor("<CR>-accept <ESC>^2-cancel <C-y>-kill line <UP|DOWN>-words <PGUP|PGDN>-history"));
    EXPECT_EQ(d.term.row(24).substr(0, 2), " <");
    EXPECT_TRUE(d.at(FieldRow, FieldCol, 3, "abc"));
    auto field = d.term.cell(FieldRow, FieldCol);
    EXPECT_EQ(field.fg, Green);  // the caller's colour, InputText
    // The cursor starts after the initial text, three cells in for "abc"; Home brings it back to
    // FieldCol.
    ASSERT_TRUE(d.term.waitUntil([&] { return d.term.cursorCol() == FieldCol + 3; }));
    EXPECT_EQ(d.term.cursorRow(), FieldRow);
    EXPECT_TRUE(d.term.cursorVisible());
    d.term.send(key::Home);
    ASSERT_TRUE(d.term.waitUntil([&] { return d.term.cursorCol() == FieldCol; }));
    d.term.send(key::Enter);
    EXPECT_EQ(d.result().first, 0);
}

TEST(Inputline, FullFieldTakesNoMore) {
    Driver d(24, 80);
    ASSERT_TRUE(d.start({"input", "5", "0", "abcde"}));
    ASSERT_TRUE(d.term.waitFor("abcde"));
    // On a full 5-cell field, neither appended letters nor one inserted at the start go in, and no
    // bell sounds.
    d.term.type("xy" + key::Home + "z");
    EXPECT_EQ(d.term.bells(), 0);
    EXPECT_TRUE(d.at(FieldRow, FieldCol, 6, "abcde "));
    d.term.send(key::Enter);
    EXPECT_EQ(d.result(), std::make_pair(0, std::string("abcde")));
}

TEST(Inputline, AcceptCancelAndEmpty) {
    struct Case {
        std::string keys;
        int rc;
        const char* buffer;
    };
    // ESC then Enter still accepts with 0. ESC ESC cancels with -2, and the typed X never reaches
    // the buffer. After Ctrl-y empties the field, accepting gives -1 with the buffer still
    // "start", while text typed after Ctrl-y is kept.
    for (const auto& c : std::vector<Case>{
             {key::Esc + key::Enter, 0, "start"},
             {"X" + key::Esc + key::Esc, -2, "start"},
             {key::ctrl('y') + key::Enter, -1, "start"},  // emptied: the buffer is not written back
             {key::ctrl('y') + "new" + key::Enter, 0, "new"},
         }) {
        Driver d(24, 80);
        ASSERT_TRUE(d.start({"input", "20", "0", "start"}));
        ASSERT_TRUE(d.term.waitFor("start"));
        d.term.send(c.keys);
        EXPECT_EQ(d.result(), std::make_pair(c.rc, std::string(c.buffer)));
    }
}

TEST(Inputline, ValueListStepsAndBeeps) {
    Driver d(24, 80);
    // The list holds "", "alpha" and "a-long-entry" after the initial "typed", with a field length
    // of 6. PageUp and PageDown step through it from entry 0, the empty one.
    ASSERT_TRUE(d.start({"input", "6", "0", "typed", "", "alpha", "a-long-entry"}));
    ASSERT_TRUE(d.term.waitFor("typed"));
    EXPECT_TRUE(d.typeBeep(key::PageUp));  // at entry 0
    ASSERT_TRUE(d.typeFor(key::PageDown, "alpha"));
    EXPECT_TRUE(d.at(FieldRow, FieldCol, 6, "alpha "));
    ASSERT_TRUE(d.typeFor(key::PageDown, "a-long"));  // cut to the field
    EXPECT_TRUE(d.at(FieldRow, FieldCol, 7, "a-long "));
    EXPECT_TRUE(d.typeBeep(key::PageDown));  // the last entry
    // After the cut entry the cursor sits at the field's end, six cells in.
    ASSERT_TRUE(d.term.waitUntil([&] { return d.term.cursorCol() == FieldCol + 6; }));
    d.term.send(key::PageUp);
    ASSERT_TRUE(d.term.waitUntil([&] { return d.term.text(FieldRow, FieldCol, 6) == "alpha "; }));
    d.term.send(key::PageUp);  // entry 0 is empty
    // Stepping back to the empty entry blanks the field, and q is then typed into it, so the
    // result is just "q".
    ASSERT_TRUE(d.term.waitUntil([&] { return d.term.text(FieldRow, FieldCol, 6) == "      "; }));
    d.term.send("q" + key::Enter);
    EXPECT_EQ(d.result(), std::make_pair(0, std::string("q")));
    // Without a list both keys beep.
    Driver none(24, 80);
    // With no list arguments the driver passes a null list, so both keys beep.
    ASSERT_TRUE(none.start({"input", "6", "0", "x"}));
    ASSERT_TRUE(none.term.waitFor("x"));
    EXPECT_TRUE(none.typeBeep(key::PageDown));
    EXPECT_TRUE(none.typeBeep(key::PageUp));
    none.term.send(key::Enter);
    none.result();
}

TEST(Inputline, FileNameCompletion) {
    struct Case {
        const char* typed;
        std::string keys;  // after TAB
        const char* expect;
    };
    // The scratch directory, which is also HOME, holds mailbox, mailer and news/today. TAB with
    // one match completes at once, and a directory gets a slash. With two matches a chooser lists
    // both: Down and Enter pick mailer, while ESC ESC keeps the typed text.
    for (const auto& c : std::vector<Case>{
             {"mailb", "", "mailbox"},
             {"n", "", "news/"},                 // a directory gets its slash
             {"news/", "", "news/today"},        // in a subdirectory
             {"zz", "", "zz"},                   // nothing fits: beep, stays
             {"mai", key::Down + key::Enter, "mailer"},  // two fit: the chooser
             {"mai", key::Esc + key::Esc, "mai"},  // chooser cancelled
             {"~/mai", key::Enter, "HOME/mailbox"},
         }) {
        Driver d(24, 80);
        kivtest::writeFile(d.dir / "mailbox", "");
        kivtest::writeFile(d.dir / "mailer", "");
        kivtest::makeDirs(d.dir / "news");
        kivtest::writeFile(d.dir / "news/today", "");
        // File mode 1 adds TAB completion, which the help line announces.
        ASSERT_TRUE(d.start({"input", "60", "1", c.typed}));
        ASSERT_TRUE(d.term.waitFor("<TAB>-expandfile"));
        int before = d.term.bells();
        d.term.send(key::Tab);
        // Only the cases with two matches bring up the chooser and need its keys.
        if (!c.keys.empty()) {
            ASSERT_TRUE(d.term.waitFor("Select file from ")) << c.typed;
            EXPECT_TRUE(d.term.waitFor("mailbox"));
            EXPECT_TRUE(d.term.waitFor("mailer"));
            d.term.send(c.keys);
        }
        // This Enter accepts the input line itself, after any chooser has closed.
        d.term.send(key::Enter);
        std::string expect = c.expect;
        // Replaces the "HOME/" prefix with the scratch directory's path string: "HOME/mailbox"
        // becomes that path followed by "mailbox", since "~/" completes to the full path.
        if (expect.rfind("HOME/", 0) == 0) expect = d.dir.path() + expect.substr(5);
        EXPECT_EQ(d.result(), std::make_pair(0, expect)) << c.typed;
        // A bell is expected only when nothing matches or the chooser is cancelled.
        EXPECT_EQ(d.term.bells() > before, std::string(c.typed) == "zz" || c.keys == key::Esc + key::Esc)
            << c.typed;
    }
}

// ------------------------------------------------------------------ menu bar

struct MenuDriver : Driver {
    explicit MenuDriver(int rows = 24, int cols = 80, const char* link = "0") : Driver(rows, cols) {
        EXPECT_TRUE(start({"menu", link}));
        // The link argument sets SimpleLink, and the bar then shows "1D-link" or "2D-link"; seeing
        // either means the bar is drawn.
        EXPECT_TRUE(term.waitUntil([&] { return term.contains("2D-link") || term.contains("1D-link"); }));
    }
    /// Quits through ESC x and returns what the commands recorded.
    std::string finish() {
        // In menuloop, ESC x calls killmenu and ends the loop, so the driver writes its recorded
        // text and exits.
        term.send(key::meta('x'));
        return result().second;
    }
};

TEST(Menu, BarLayout) {
    for (auto [cols, link] : {std::pair{80, "0"}, {132, "1"}}) {
        MenuDriver d(24, cols, link);
        // The bar is on the last row, with the link indicator 8 cells from the right edge. Column
        // 9 is the F of Folder: the hot letter is cyan on blue, and the rest is white on blue.
        EXPECT_TRUE(d.at(23, 0, 33, " Global  Folder  Message  Help   "));
        EXPECT_TRUE(d.at(23, cols - 8, 7, *link == '1' ? "1D-link" : "2D-link"));
        auto first = d.term.cell(23, 9), rest = d.term.cell(23, 10);
        EXPECT_EQ(first.fg, Cyan);
        EXPECT_EQ(first.bg, Blue);
        EXPECT_EQ(rest.fg, White);
        EXPECT_EQ(rest.bg, Blue);
        d.finish();
    }
}

TEST(Menu, OpensByLetterAndRunsByHotkey) {
    MenuDriver d;
    // No menu starts with z, so the letter only beeps.
    EXPECT_TRUE(d.typeBeep("z"));  // no menu begins with z
    ASSERT_TRUE(d.typeFor("h", "Keyboard M-2"));
    // Help: 10 items above the bar, window at column 25.
    EXPECT_TRUE(d.at(24 - 10 - 3, 25, 1, "┌"));
    // The top corner is at row 24 - 10 - 3 = 11 and the first item on row 12, which is current;
    // the row under it is not.
    EXPECT_TRUE(d.at(24 - 10 - 2, 26, 12, "Global   M-1"));
    auto cur = d.term.cell(24 - 10 - 2, 27), other = d.term.cell(24 - 10 - 1, 27);
    EXPECT_EQ(cur.bg, Blue);  // MenuHigh
    EXPECT_EQ(other.bg, Cyan);  // Menu
    auto hot = d.term.cell(24 - 10 - 1, 26);  // the K of Keyboard
    EXPECT_EQ(hot.fg, Black);  // MenuKey
    d.term.send(" ");  // closes
    ASSERT_TRUE(d.term.waitUntil([&] { return !d.term.contains("Keyboard M-2"); }));
    ASSERT_TRUE(d.typeFor("m", "Show kludges   M-k"));
    // s is a hotkey of Message: it runs changeFlags through record, which prints "RAN changeFlags"
    // in the text window, and the menu closes.
    ASSERT_TRUE(d.typeFor("s", "RAN changeFlags"));
    EXPECT_FALSE(d.term.contains("Show kludges"));  // the menu closed
    // An upper-case letter opens a menu too, and J runs its command in the same way.
    ASSERT_TRUE(d.typeFor("M", "Show kludges   M-k"));
    ASSERT_TRUE(d.typeFor("J", "RAN changeSubj"));
    ASSERT_TRUE(d.typeFor("m", "Show kludges   M-k"));
    // x is no hotkey in Message, so it beeps and the menu stays open.
    EXPECT_TRUE(d.typeBeep("x"));
    EXPECT_TRUE(d.term.waitFor("Show kludges"));  // still open
    EXPECT_TRUE(d.typeBeep("k"));  // an item whose command is not there yet
    // Only the commands that actually ran are recorded, in order.
    EXPECT_EQ(d.finish(), "ran changeFlags\nran changeSubj\n");
}

TEST(Menu, ArrowsWrapAround) {
    MenuDriver d;
    // Up from the first item is the last; Down from the last the first.
    ASSERT_TRUE(d.typeFor("h", "Editor   M-0"));
    d.term.send(key::Up + key::Enter);
    ASSERT_TRUE(d.term.waitFor("RAN showEditorHelp"));
    ASSERT_TRUE(d.typeFor("h", "Editor   M-0"));
    // Up reaches the last item, Down wraps to the first, and the next Down reaches the second,
    // Keyboard.
    d.term.send(key::Up + key::Down + key::Down + key::Enter);
    ASSERT_TRUE(d.term.waitFor("RAN showKeyboardHelp"));
    // Right on the last menu of the bar opens Global, Left on Global Help.
    ASSERT_TRUE(d.typeFor("h", "Editor   M-0"));
    // Global's items include "Exit Kivra"; opening it must remove the Help list.
    ASSERT_TRUE(d.typeFor(key::Right, "Exit Kivra        M-x"));
    EXPECT_FALSE(d.term.contains("Editor   M-0"));
    ASSERT_TRUE(d.typeFor(key::Left, "Editor   M-0"));
    // Left from Global returns to Help, and Left again opens Message; Down and Enter then run
    // changeFrom.
    ASSERT_TRUE(d.typeFor(key::Left, "Netmail reply  M-n"));
    d.term.send(key::Down + key::Enter);
    ASSERT_TRUE(d.term.waitFor("RAN changeFrom"));
    EXPECT_EQ(d.finish(), "ran showEditorHelp\nran showKeyboardHelp\nran changeFrom\n");
}

TEST(Menu, SpaceReopensAndNumbersBeep) {
    MenuDriver d;
    ASSERT_TRUE(d.typeFor("f", "Toggle readonly"));
    // With a menu open, the space bar closes it; pressed again, it reopens the last menu.
    d.term.send(key::Down + key::Down + " ");
    ASSERT_TRUE(d.term.waitUntil([&] { return !d.term.contains("Toggle readonly"); }));
    ASSERT_TRUE(d.typeFor(" ", "Toggle readonly"));  // the last menu, first item current
    // Digits and PageDown mean nothing inside an open menu and beep.
    EXPECT_TRUE(d.typeBeep("5"));
    EXPECT_TRUE(d.typeBeep(key::PageDown));
    // Enter runs the current item, FolderShell, and closes the menu.
    d.term.send(key::Enter);
    ASSERT_TRUE(d.term.waitFor("RAN FolderShell"));
    // With no menu open the keys are the main loop's own.
    d.term.type("5" + key::Up + key::Enter);
    // ESC ESC opens the last menu like the space bar.
    ASSERT_TRUE(d.typeFor(key::Esc + key::Esc, "Toggle readonly"));
    // With no menu open, menuarrow returns true for 5, Up and Enter, so the driver records "number
    // 5", "key A" (from ESC [ A) and "list"; the final ESC ESC records nothing.
    EXPECT_EQ(d.finish(), "ran FolderShell\nnumber 5\nkey A\nlist\n");
}

TEST(Menu, SmallScreenStillWorks) {
    // The Message menu needs 18 rows; on a 12-row terminal it cannot open.
    MenuDriver d(12, 40);
    // Message cannot open on 12 rows and beeps; Global fits, and Enter runs its current item,
    // showAbout.
    EXPECT_TRUE(d.typeBeep("m"));
    ASSERT_TRUE(d.typeFor("g", "About"));
    d.term.send(key::Enter);
    ASSERT_TRUE(d.term.waitFor("RAN showAbout"));
    d.finish();
}

// ------------------------------------------------------- colours and Latin-1

TEST(Colours, ConfigurationLinesChangeTheScreen) {
    Driver d(24, 80);
    // The driver reads these lines before the screen starts. They mix upper- and lower-case
    // keywords and names, use "+" after a colour and include a line with no colours.
    kivtest::writeFile(d.dir / "rc",
                       "color QuoteText cyan on blue\n"
                       "COLOR header yellow+ on red\n"
                       "color Menu\n"
                       "attribute StatusLine BOLD,UNDERLINE\n");
    d.env["KIVSCREEN_CONFIG"] = d.dir / "rc";
    ASSERT_TRUE(d.start({"colors"}));
    ASSERT_TRUE(d.at(23, 0, 14, "NormalTextHigh"));  // the last row drawn
    struct Expect {
        int entry, fg, bg;
        bool bold;
    };
    // Entry i is drawn at row i % 24, column 40 * (i / 24), so entry 26 is read at row 2, column
    // 40. Entries 1 and 2 show the first two lines: cyan on blue, and yellow on red, bold from
    // "yellow+".
    for (auto e : {Expect{0, White, Black, false}, {1, Cyan, Blue, false}, {2, Yellow, Red, true},
                   {4, Yellow, Black, true}, {10, Red, Black, false}, {26, Blue, White, false}}) {
        auto c = d.term.cell(e.entry % 24, 40 * (e.entry / 24));
        EXPECT_EQ(c.fg, e.fg) << e.entry;
        EXPECT_EQ(c.bg, e.bg) << e.entry;
        EXPECT_EQ(c.bold, e.bold) << e.entry;
    }
    d.term.send(key::Enter);
    d.result();
}

TEST(Colours, BlackAndWhiteUsesTheAttributes) {
    Driver d(24, 80);
    kivtest::writeFile(d.dir / "rc", "attribute StatusLine BOLD,UNDERLINE\nattribute quotetext NORMAL\n");
    d.env["KIVSCREEN_CONFIG"] = d.dir / "rc";
    // KIVSCREEN_BW makes initscreen start without colours, so each look comes from its attributes
    // alone.
    d.env["KIVSCREEN_BW"] = "1";
    ASSERT_TRUE(d.start({"colors"}));
    ASSERT_TRUE(d.at(23, 0, 14, "NormalTextHigh"));  // the last row drawn
    // Cells are read from the rows where the colors mode drew entries 8, 1, 11 and 3.
    auto status = d.term.cell(8, 0), quote = d.term.cell(1, 0), menuhigh = d.term.cell(11, 0),
         header = d.term.cell(3, 0);
    EXPECT_TRUE(status.bold && status.underline && !status.reverse);
    EXPECT_FALSE(quote.bold || quote.reverse);
    EXPECT_TRUE(menuhigh.reverse && !menuhigh.bold);
    EXPECT_TRUE(header.bold);  // HeaderText keeps its default
    EXPECT_EQ(status.bg, -1);
    d.term.send(key::Enter);
    d.result();
}

TEST(Latin1, ShownAsUnicodeInUtf8AndTypedAsOneByte) {
    Driver d(24, 80);
    // Latin-1 bytes as the argument. In a UTF-8 terminal, both the box title and the text line
    // show them as the characters awaited below.
    ASSERT_TRUE(d.start({"latin1", "Gr\xfc\xdf" "e \xe4\xf6\xfc \xa9"}));
    ASSERT_TRUE(d.term.waitFor("Grüße äöü ©"));
    // openask puts the frame at row 3, column 2, drawn with line-drawing characters.
    EXPECT_TRUE(d.at(3, 2, 1, "┌"));
    EXPECT_TRUE(d.at(4, 2, 1, "│"));
    d.term.send(key::Enter);
    d.result();

    Driver in(24, 80);
    ASSERT_TRUE(in.start({"input", "20", "0", "\xe4"}));
    // A one-byte initial buffer appears as its Unicode character.
    ASSERT_TRUE(in.term.waitFor("ä"));
    // ä and ß arrive as Latin-1 bytes; the euro sign is refused.
    in.term.send("\xc3\xa4" "b\xe2\x82\xac" "\xc3\x9f" + key::Enter);
    // The initial byte stays first, followed by the typed ones converted to single bytes.
    EXPECT_EQ(in.result(), std::make_pair(0, std::string("\xe4\xe4" "b\xdf")));
}

TEST(Latin1, BytesPassInALatin1Locale) {
    Driver d(24, 80, false);
    // A Latin-1 locale of our own, as few machines have one installed.
    auto made = kivtest::run({"/usr/bin/localedef", "-i", "en_US", "-f", "ISO-8859-1", d.dir / "en_US.ISO-8859-1"});
    ASSERT_EQ(made.status, 0) << made.err;
    d.env["LOCPATH"] = d.dir.path();
    d.env["LANG"] = "en_US.ISO-8859-1";
    ASSERT_TRUE(d.start({"latin1", "Gr\xfc\xdf" "e"}));
    // The bytes reach the terminal unchanged, and it shows them as the expected text.
    ASSERT_TRUE(d.term.waitFor("Grüße")) << d.term.screen();
    EXPECT_TRUE(d.at(3, 2, 1, "┌"));  // line drawing without UTF-8
    d.term.send(key::Enter);
    d.result();

    // Typed bytes arrive as they are, in the C locale as well.
    for (bool latin1 : {true, false}) {
        Driver in(24, 80, false);
        // Copying d's environment brings LANG and LOCPATH, but also d's result path, so
        // KIVSCREEN_OUT is set again to this run's own directory.
        if (latin1) in.env = d.env;
        in.env["KIVSCREEN_OUT"] = in.dir / "out";
        ASSERT_TRUE(in.start({"input", "20", "0", ""}));
        ASSERT_TRUE(in.term.waitFor("<CR>-accept"));
        // A raw byte and an x are typed; the buffer keeps both exactly as sent, with or without
        // the Latin-1 locale.
        in.term.send("\xe4x" + key::Enter);
        EXPECT_EQ(in.result(), std::make_pair(0, std::string("\xe4x")));
    }
}

}  // namespace
