// The nodelist name search and its pick screen, through a driver program in a
// terminal, on a nodelist compiled by kivnl.
#include <gtest/gtest.h>

#include "tests/harness/terminal.h"
#include "tests/support/testutil.h"

namespace key = kivtest::key;

namespace {

// Palette numbers the terminal harness reports for a cell, in curses colour order; the pick-screen
// checks compare backgrounds against Blue and Cyan.
enum { Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

// Raw nodelist with CR-LF line ends, compiled by kivnl for each fixture. Three sysops contain
// "Meier" (Hans_Meier, Klaus_Meier, Otto_Meierhof), so searching "Meier" yields three entries.
// Peter_Mueller is the only "Mueller". The expected rows show names surname first and with spaces
// for underscores.
const char* const Nodelist =
    ";A test nodelist\r\n"
    "Zone,2,Europe,Europe,Zone_Coord,-Unpublished-,9600,CM\r\n"
    "Host,240,Net_240,Berlin,Hanna_Host,49-30-1,9600,CM\r\n"
    ",5,Node_Five,Berlin_Mitte,Hans_Meier,49-30-5,2400,CM,V34\r\n"
    ",9,Nine,Potsdam,Klaus_Meier,49-30-9,33600\r\n"
    ",106,Node_106,Potsdam,Otto_Meierhof,49-331-6,9600,XA\r\n"
    ",107,Other,Spandau,Peter_Mueller,49-30-7,9600\r\n";

// One driver run: a temporary directory with the nodelist and its compiled index, and an 80x25
// terminal. Members are built in declaration order, so dir exists before term.
struct Pick {
    kivtest::TempDir dir;
    kivtest::Terminal term{25, 80};

    // Compiles the index into dir/nl when constructed. A failing kivnl is reported with its stderr
    // through EXPECT, so construction still completes.
    Pick() {
        kivtest::writeFile(dir / "nodelist.txt", Nodelist);
        kivtest::makeDirs(dir / "nl");
        auto r = kivtest::run({kivtest::binPath("kivnl"), dir / "nodelist.txt", dir / "nl"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Passes the index directory, the search name and dir/out to the driver, with dir as working
    // directory. Passing "missing/" points the driver at a directory that is never created.
    bool start(const std::string& name, const std::string& nldir = "nl/") {
        return term.start({NODEPICK_DRIVER, dir / nldir, name, dir / "out"}, {}, dir.path());
    }
    // The bell count is taken before sending, so a bell rung earlier does not count as the answer.
    // Waits at most 3000 ms for the count to rise.
    bool typeBeep(const std::string& keys) {
        int before = term.bells();
        term.send(keys);
        return term.waitUntil([&] { return term.bells() > before; }, 3000);
    }
    /// Ends the driver; its result line and picked entry.
    std::string result() {
        // "picked" is drawn only after nameentry has returned. The "x" answers the driver's final
        // readkey, and the driver must exit with status 0 within 10 s before OUTFILE is read.
        EXPECT_TRUE(term.waitFor("picked")) << term.screen();
        term.send("x");
        EXPECT_EQ(term.wait(10000), 0);
        return kivtest::readFile(dir / "out");
    }
};

TEST(NodePick, SeveralMatchesInNameOrderPickedWithTheBar) {
    Pick p;
    ASSERT_TRUE(p.start("Meier"));
    auto& t = p.term;
    ASSERT_TRUE(t.waitFor("Choose one Address"));
    t.settle();
    EXPECT_EQ(t.text(7, 31, 18), "Choose one Address");
    EXPECT_EQ(t.row(24), " <CR>-choose  <ESC>^2-cancel  <TAB>-info");
    // 16 list rows; the current entry stands on the middle one (screen row 16).
    EXPECT_EQ(t.row(16), "Meier Hans                   Node Five                    2:240/5.0");
    EXPECT_EQ(t.row(17), "Meier Klaus                  Nine                         2:240/9.0");
    EXPECT_EQ(t.row(18), "Meierhof Otto                Node 106                     2:240/106.0");
    // Row 15, above the first match, stays blank because nothing precedes it in the list.
    EXPECT_EQ(t.row(15), "");
    EXPECT_EQ(t.cell(16, 0).bg, Blue);  // MenuHigh
    EXPECT_EQ(t.cell(17, 0).bg, Cyan);  // Menu

    // Up on the first entry only rings. After Down the list scrolls so the current entry stays on
    // row 16 and the previous one moves up to row 15.
    EXPECT_TRUE(p.typeBeep(key::Up));
    t.send(key::Down);
    ASSERT_TRUE(t.waitUntil([&] { return t.row(16).rfind("Meier Klaus", 0) == 0; }));
    EXPECT_EQ(t.row(15).substr(0, 10), "Meier Hans");
    // PageDown from the second of three entries lands on the last. Another PageDown or Down there
    // only rings.
    t.send(key::PageDown);
    ASSERT_TRUE(t.waitUntil([&] { return t.row(16).rfind("Meierhof Otto", 0) == 0; }));
    EXPECT_TRUE(p.typeBeep(key::PageDown));
    EXPECT_TRUE(p.typeBeep(key::Down));
    t.send(key::Home);
    ASSERT_TRUE(t.waitUntil([&] { return t.row(16).rfind("Meier Hans", 0) == 0; }));
    t.send(key::End);
    ASSERT_TRUE(t.waitUntil([&] { return t.row(16).rfind("Meierhof Otto", 0) == 0; }));

    t.send(key::Tab);
    ASSERT_TRUE(t.waitFor("Node-Info"));
    t.settle();
    // A 6-row window at row LINES/2 + 3; texts on the right end at column COLS - 3.
    EXPECT_EQ(t.text(16, 1, 4), "Node");
    EXPECT_EQ(t.text(17, 1, 13), "Meierhof Otto");
    EXPECT_EQ(t.text(18, 1, 8), "Node 106");
    EXPECT_EQ(t.text(19, 1, 7), "Potsdam");
    // Right-hand texts end at column 77. For example, " 2:240/106.0" is 12 wide and starts at 66,
    // and " 49-331-6" is 9 wide and starts at 69.
    EXPECT_EQ(t.text(16, 66, 12), " 2:240/106.0");
    EXPECT_EQ(t.text(17, 69, 9), " 49-331-6");
    EXPECT_EQ(t.text(18, 73, 5), " 9600");
    EXPECT_EQ(t.text(19, 75, 3), " XA");
    t.send("q");
    ASSERT_TRUE(t.waitUntil([&] { return !t.contains("Node-Info"); }));

    t.send(key::Up);
    ASSERT_TRUE(t.waitUntil([&] { return t.row(16).rfind("Meier Klaus", 0) == 0; }));
    t.send(key::Enter);
    // Line one holds the result, 0 for a pick. Line two holds sysop, system and address of the
    // entry under the bar, separated by "|".
    EXPECT_EQ(p.result(), "0\nMeier Klaus|Nine|2:240/9.0\n");
}

TEST(NodePick, OneMatchStillShowsThePickScreenAndCancelLeavesNothing) {
    Pick p;
    ASSERT_TRUE(p.start("Peter Mueller"));
    auto& t = p.term;
    ASSERT_TRUE(t.waitFor("Choose one Address"));
    t.settle();
    EXPECT_EQ(t.row(16).substr(0, 13), "Mueller Peter");
    EXPECT_EQ(t.row(17), "");
    // Peter_Mueller's nodelist line ends after the baud rate, so the flags field on the info
    // window's fourth row is empty.
    t.send(key::Tab);  // no flags: nothing on the right of row 4
    ASSERT_TRUE(t.waitFor("Node-Info"));
    t.settle();
    EXPECT_EQ(t.text(19, 60, 18), std::string(18, ' '));
    t.send("q");
    ASSERT_TRUE(t.waitUntil([&] { return !t.contains("Node-Info"); }));
    t.send(key::Esc + key::Esc);
    ASSERT_TRUE(t.waitFor("picked"));
    EXPECT_TRUE(t.contains("text window"));  // the text window shows again
    EXPECT_FALSE(t.contains("Choose one Address"));
    // Cancelling gives result 1 and leaves the entry as default-constructed, so the names are
    // empty.
    EXPECT_EQ(p.result(), "1\n||0:0/0.0\n");
}

TEST(NodePick, NoMatchOrNoIndexShowsNothing) {
    // A name with no match in a valid index and an index directory that does not exist end the
    // same way: no pick screen and result 1.
    for (const char* nldir : {"nl/", "missing/"}) {
        Pick p;
        ASSERT_TRUE(p.start("Nobody Here", nldir));
        EXPECT_EQ(p.result(), "1\n||0:0/0.0\n") << nldir;
        EXPECT_FALSE(p.term.contains("Choose one Address"));
    }
}

}  // namespace
