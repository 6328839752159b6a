// kivread as a user meets it: the real program in a terminal, on a message
// base written for each case.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include "core/msgbase.h"
#include "tests/reader/point.h"

using kivtest::Point;
using kivtest::TestMsg;
namespace key = kivtest::key;

namespace {

// Palette numbers of the curses colours.
enum { Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

// Gives the login name the top line shows in parentheses, or an empty string when getpwuid has no
// entry for the effective uid.
std::string loginName() {
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "";
}

/// An echo area the reader starts in (found by the start-up rescan).
const char* const Echo = "FIDO.TEST";

// Starts the terminal by hand rather than through start, which waits for the menu bar that never
// appears on 9 rows. The reader must exit with status 1 before drawing any header row.
TEST(Start, TooSmallTerminalEndsWithTheSizeMessage) {
    Point p;
    p.addMsgs(Echo, {TestMsg{}});
    p.term = new kivtest::Terminal(9, 80);
    ASSERT_TRUE(p.term->start({kivtest::binPath("kivread"), "-c", p.rc}, {{"HOME", p.dir.path()}}));
    EXPECT_EQ(p.term->wait(10000), 1);
    EXPECT_TRUE(p.term->contains("Terminal is to small!")) << p.term->screen();
    EXPECT_FALSE(p.term->contains("By:"));
}

// Runs kivread without a terminal. Both refusals exit with status 1 and print their message on
// stderr.
TEST(Start, BadArgumentsEndWithStatusOne) {
    Point p;
    auto r = kivtest::run({kivtest::binPath("kivread"), "--bogus"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unknown param '--bogus'!"), std::string::npos);
    r = kivtest::run({kivtest::binPath("kivread"), "-c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No config-file specified!"), std::string::npos);
}

TEST(Start, TopLineClockAndColours) {
    Point p;
    p.addMsgs(Echo, {TestMsg{}});
    // 15 Dec 2026 21:04:59 UTC: the clock turns to 21:05 one second after the start.
    ASSERT_TRUE(p.start(25, 80, {}, {{"KIVRA_TEST_CLOCK", "1797368699"}}));
    const auto& t = *p.term;
    // The status line begins with the profile user, the login name and the first aka, 2:240/5.1,
    // with its network name. The clock occupies columns 61 to 77.
    EXPECT_EQ(t.row(0).substr(0, 60).find(" Demo User(" + loginName() + ")@2:240/5.1(fidonet)"), 0u) << t.row(0);
    EXPECT_EQ(t.text(0, 61, 17), "15.12.2026  21:04");
    EXPECT_EQ(t.cell(0, 0).bg, Blue);
    EXPECT_EQ(t.cell(0, 79).bg, Blue);
    EXPECT_TRUE(p.term->waitFor("15.12.2026  21:05", 5000)) << t.row(0);
    EXPECT_EQ(p.quit(), 0);
}

// With -bw every sampled row, from the status line to the help line, reports default colours (-1).
TEST(Start, BlackWhiteDrawsWithoutColours) {
    Point p;
    p.addMsgs(Echo, {TestMsg{}});
    ASSERT_TRUE(p.start(25, 80, {"-bw"}));
    for (int r : {0, 1, 2, 7, 24}) {
        kivtest::Cell c = p.term->cell(r, 1);
        EXPECT_EQ(c.fg, -1) << r;
        EXPECT_EQ(c.bg, -1) << r;
    }
    EXPECT_TRUE(p.term->cell(0, 1).reverse);  // the status line stands out by reverse video
    EXPECT_EQ(p.quit(), 0);
}

// Ctrl-C must be ignored: the reader keeps running and still quits with status 0.
TEST(Start, CtrlCDoesNotEndTheReader) {
    Point p;
    p.addMsgs(Echo, {TestMsg{}});
    ASSERT_TRUE(p.start());
    p.term->type(key::ctrl('c'));
    EXPECT_TRUE(p.term->running());
    EXPECT_EQ(p.quit(), 0);
}

// Three messages: a local one from the profile user with no status bits, a personal one carrying
// New, Personal, Marked and Protected, and a plain one. Each picks a different colour for the name
// on the By or To row.
TEST(View, HeaderRowsAndColoursOfLocalPersonalAndPlainMessages) {
    Point p;
    TestMsg local, personal, plain;
    local.From = "Demo User";
    local.Attr = 0x0100;
    local.Status = 0;
    personal.To = "Demo User";
    personal.Status = New | Personal | Marked | Protected;
    personal.Status2 = NewPersonal;
    personal.Subject = "For you";
    plain.From = "Carl Plain";
    p.addMsgs(Echo, {local, personal, plain});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    EXPECT_EQ(t.row(1), "[1/3] 15 Dec 26  12:00:00");
    EXPECT_EQ(t.row(2), "By: Demo User");
    EXPECT_EQ(t.row(3), "To: All");
    EXPECT_EQ(t.row(4), "Re: Hello");
    EXPECT_EQ(t.row(5), "St: Local");
    // The frame row carries the area's aka on the left and the area name on the right.
    EXPECT_EQ(t.text(6, 1, 13), "<2:240/5>────");
    EXPECT_EQ(t.text(6, 68, 12), "[FIDO.TEST]─");
    EXPECT_EQ(t.row(7), "Hello there.");
    EXPECT_EQ(t.cell(2, 0).fg, Cyan);     // "By:" in Header
    EXPECT_EQ(t.cell(2, 4).fg, Yellow);   // a local message in LocalMessage
    EXPECT_FALSE(t.cell(2, 4).bold);
    EXPECT_EQ(t.cell(7, 0).fg, White);

    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[2/3]"));
    t.settle();
    // Personal, Protected and Marked appear as three-letter flags at the right end of the number
    // row, each in its own colour.
    EXPECT_EQ(t.text(1, 68, 11), "PRS PRT MRK");
    EXPECT_EQ(t.cell(1, 68).fg, Yellow);  // PRS
    EXPECT_EQ(t.cell(1, 72).fg, Red);     // PRT
    EXPECT_EQ(t.cell(1, 76).fg, Cyan);    // MRK
    EXPECT_EQ(t.cell(3, 4).fg, Yellow);   // a personal message in PrivateFlag: yellow, bold
    EXPECT_TRUE(t.cell(3, 4).bold);

    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[3/3]"));
    t.settle();
    EXPECT_EQ(t.cell(2, 4).fg, White);    // plain: HeaderText
    EXPECT_EQ(t.row(2), "By: Carl Plain");
    EXPECT_EQ(p.quit(), 0);
}

// In netmail the By and To rows add the nodelist system name and the full address. A set Arrived
// date adds a yellow "Recv:" part to the number row.
TEST(View, NetmailHeaderShowsNodelistNamesAndUnlisted) {
    Point p;
    p.addNodelist();
    TestMsg known, unknown, point;
    known.From = "Bernd Boss";
    known.Orig = {2, 240, 5, 0};
    known.To = "Demo User";
    known.Dest = {2, 240, 5, 1};
    known.Arrived = "15 Dec 26  12:05:00";
    unknown.Orig = {3, 633, 2, 0};
    unknown.Dest = {2, 240, 5, 11};  // a point not in the list: the boss node's name
    p.addMsgs("NETMAIL", {known, unknown});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    EXPECT_EQ(t.row(1), "[1/2] 15 Dec 26  12:00:00  Recv: 15 Dec 26  12:05:00");
    EXPECT_EQ(t.cell(1, 28).fg, Yellow);
    EXPECT_EQ(t.row(2), "By: Bernd Boss, Boss Board (2:240/5.0)");
    EXPECT_EQ(t.row(3), "To: Demo User, Demo Point (2:240/5.1)");
    EXPECT_EQ(t.text(6, 70, 9), "[NETMAIL]");
    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[2/2]"));
    t.settle();
    // Zone 3 is not in the nodelist, so the name part reads -Unlisted-.
    EXPECT_EQ(t.row(2), "By: Anna Sample, -Unlisted- (3:633/2.0)");
    EXPECT_EQ(t.row(3), "To: All, Boss Board (2:240/5.11)");
    EXPECT_EQ(p.quit(), 0);
}

// With showalladdr the echo header starts by showing the address. Ctrl-A then cycles to name plus
// address and back to neither.
TEST(View, AddressDisplayInEchoAreasFollowsShowAllAddr) {
    Point p("showalladdr yes\n");
    p.addNodelist();
    TestMsg m;
    m.Orig = {2, 240, 7, 3};
    p.addMsgs(Echo, {m});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    EXPECT_EQ(t.row(2), "By: Anna Sample (2:240/7.3)");
    EXPECT_EQ(t.row(3), "To: All");
    t.send(key::ctrl('a'));  // name: the point is not listed, its node is
    ASSERT_TRUE(t.waitFor("Penguin BBS"));
    EXPECT_EQ(t.row(2), "By: Anna Sample, Penguin BBS (2:240/7.3)");
    t.send(key::ctrl('a'));
    ASSERT_TRUE(t.waitUntil([&] { return t.row(2) == "By: Anna Sample"; }));
    EXPECT_EQ(p.quit(), 0);
}

// Parent has a child and a next-in-subject link; reply has a mother, a next brother and a
// previous-in-subject link. Link targets show 1-based, so index 1 appears as 2.
TEST(View, LinkMarkersAndTheWarningForLongMessages) {
    Point p;
    TestMsg parent, reply, big;
    parent.Links[3] = 1;                  // child
    parent.Links[5] = 1;                  // next in subject
    reply.Links[0] = 0;                   // mother
    reply.Links[2] = 2;                   // next brother
    reply.Links[4] = 0;                   // previous in subject
    big.Text = std::string(60 * 256 - 1, 'x');  // 60 blocks, above the 56 allowed
    p.addMsgs(Echo, {parent, reply, big});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    EXPECT_EQ(t.text(5, 72, 7), "v-    2");
    EXPECT_EQ(t.cell(5, 72).fg, Yellow);
    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[2/3]"));
    t.settle();
    EXPECT_EQ(t.text(2, 72, 7), "^-    1");
    EXPECT_EQ(t.text(4, 72, 7), "->    3");
    EXPECT_EQ(t.text(3, 72, 7), "       ");
    // In one-dimensional mode only the subject chain shows, as "<-" on the middle row. The
    // two-dimensional markers on the other rows are cleared.
    t.send(key::ctrl('l'));  // one-dimensional links: the subject chain
    ASSERT_TRUE(t.waitFor("1D-link"));
    t.settle();
    EXPECT_EQ(t.text(3, 72, 7), "<-    1");
    EXPECT_EQ(t.text(2, 72, 7), "       ");
    EXPECT_EQ(t.text(4, 72, 7), "       ");
    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[3/3]"));
    t.settle();
    EXPECT_EQ(t.text(3, 63, 9), " WARNING ");
    EXPECT_EQ(t.text(4, 63, 9), "   16K   ");  // "  %3uK   "
    EXPECT_EQ(t.cell(3, 64).fg, Yellow);
    EXPECT_EQ(p.quit(), 0);
}

// The rows run from a plain line, to quote depth one and two, to tear line and origin. They come
// out white, bold green, green, bold blue and bold blue.
TEST(View, TextColoursByQuoteDepthAndLineKind) {
    Point p;
    TestMsg m;
    m.Text = "Plain line\r> quoted once\r>> quoted twice\r--- tear line\r * Origin: Somewhere (2:240/7)\r";
    p.addMsgs(Echo, {m});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    EXPECT_EQ(t.row(8), "> quoted once");
    struct Row {
        int row, fg;
        bool bold;
    };
    for (Row r : {Row{7, White, false}, Row{8, Green, true}, Row{9, Green, false}, Row{10, Blue, true},
                  Row{11, Blue, true}}) {
        EXPECT_EQ(t.cell(r.row, 1).fg, r.fg) << r.row;
        EXPECT_EQ(t.cell(r.row, 1).bold, r.bold) << r.row;
    }
    EXPECT_EQ(p.quit(), 0);
}

TEST(View, PagingOnA25RowTerminal) {
    Point p;
    TestMsg m;
    m.Text = kivtest::numberedLines(40);
    p.addMsgs(Echo, {m});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    // The text window has rows 7..23: 17 lines; paging keeps one line.
    struct Step {
        std::string keys;
        const char* top;
    };
    const Step steps[] = {
        {key::PageDown, "Line 17"}, {key::PageDown, "Line 24"}, {key::PageDown, "Line 24"},
        {key::PageUp, "Line 8"},    {key::PageUp, "Line 1"},    {key::End, "Line 24"},
        {key::Home, "Line 1"},      {key::Down, "Line 2"},      {key::Up, "Line 1"},
    };
    for (const Step& s : steps) {
        t.send(s.keys);
        EXPECT_TRUE(t.waitUntil([&] { return t.row(7) == s.top; })) << s.top << " / " << t.row(7);
    }
    EXPECT_EQ(t.row(23), "Line 17");
    EXPECT_TRUE(p.typeBeep(key::Up));  // at the top: the bell
    t.type(key::End);
    EXPECT_EQ(t.row(23), "Line 40");
    EXPECT_TRUE(p.typeBeep(key::Down));
    EXPECT_EQ(p.quit(), 0);
}

// Ten lines fit in the 17-row window, so Down only rings and the text does not move.
TEST(View, ShortTextDoesNotScroll) {
    Point p;
    TestMsg m;
    m.Text = kivtest::numberedLines(10);
    p.addMsgs(Echo, {m});
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.typeBeep(key::Down));
    EXPECT_EQ(p.term->row(7), "Line 1");
    EXPECT_EQ(p.quit(), 0);
}

// Message 2 is deleted, so Right from message 1 goes straight to 3. At either end the arrow only
// rings and the view stays put.
TEST(View, NextAndPreviousSkipDeletedAndRingAtTheEnds) {
    Point p;
    TestMsg a, gone, b;
    a.Subject = "First";
    gone.Subject = "Gone";
    gone.Status = Deleted;
    b.Subject = "Third";
    p.addMsgs(Echo, {a, gone, b});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    EXPECT_TRUE(p.typeBeep(key::Left));
    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[3/3]"));
    t.waitFor("Re: Third");  // the subject row may follow the number row
    EXPECT_EQ(t.row(4), "Re: Third");
    EXPECT_TRUE(p.typeBeep(key::Right));
    EXPECT_TRUE(t.contains("[3/3]"));
    t.send(key::Left);
    ASSERT_TRUE(t.waitFor("[1/3]"));
    EXPECT_EQ(p.quit(), 0);
}

// Showing messages 1 and 2 clears their New bits. The personal one also loses NewPersonal but
// keeps Personal. Message 3 is never shown, so NewMsgs drops from 3 to 1. LastMsg is 0 because
// message 1 is current on quit.
TEST(View, ReadingClearsNewAndTheCountersOnDiskMatch) {
    Point p;
    TestMsg personal, plain, unread;
    personal.To = "Demo User";
    personal.Status = New | Personal;
    personal.Status2 = NewPersonal;
    p.addMsgs(Echo, {personal, plain, unread});
    ASSERT_EQ(p.data(Echo).NewMsgs, 3);
    ASSERT_TRUE(p.start());
    p.term->send(key::Right);
    ASSERT_TRUE(p.term->waitFor("[2/3]"));
    p.term->send(key::Left);  // showing a message again changes nothing
    ASSERT_TRUE(p.term->waitFor("[1/3]"));
    EXPECT_EQ(p.quit(), 0);

    MsgDataRec d = p.data(Echo);
    EXPECT_EQ(d.NewMsgs, 1);
    EXPECT_EQ(d.NewPersonalMsgs, 0);
    EXPECT_EQ(d.LastMsg, 0);
    auto h = p.headers(Echo);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].Status, Personal);
    EXPECT_EQ(h[0].Status2, 0);
    EXPECT_EQ(h[1].Status, 0);
    EXPECT_EQ(h[2].Status, New);
}

// With autodelempty on by default, displaying an empty message or one holding only kludge lines
// deletes it. The empty one was marked, so MarkedMsgs drops to 0. New is cleared in both settings.
TEST(View, AutoDelEmptyDeletesEmptyMessagesOnDisplay) {
    for (bool on : {true, false}) {
        Point p(on ? "" : "autodelempty no\n");
        TestMsg empty, kludgesOnly;
        empty.Text = "";
        empty.Status = New | Marked;
        kludgesOnly.Text = "\x01MSGID: 2:240/7 12345678\r";
        p.addMsgs(Echo, {empty, kludgesOnly});
        ASSERT_TRUE(p.start());
        p.term->send(key::Right);
        ASSERT_TRUE(p.term->waitFor("[2/2]"));
        EXPECT_EQ(p.quit(), 0);
        MsgDataRec d = p.data(Echo);
        auto h = p.headers(Echo);
        EXPECT_EQ(d.DeletedMsgs, on ? 2 : 0) << on;
        EXPECT_EQ(d.MarkedMsgs, on ? 0 : 1) << on;
        EXPECT_EQ(d.NewMsgs, 0) << on;
        EXPECT_EQ((h[0].Status & Deleted) != 0, on);
        EXPECT_EQ((h[1].Status & Deleted) != 0, on);
    }
}

// The window title reads "Kludge Line" for one line and "Kludge Lines" for several; a message with
// none opens no window. The ^A byte is shown as "@".
TEST(View, KludgeWindowTitles) {
    Point p;
    TestMsg one, two, none;
    one.Text = "\x01MSGID: 2:240/7 12345678\rHello\r";
    two.Text = "\x01MSGID: 2:240/7 12345678\rHello\r--- \r * Origin: Somewhere (2:240/7)\rSEEN-BY: 240/5 7\r";
    none.Text = "Just text\r";
    p.addMsgs(Echo, {one, two, none});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    t.send(key::meta('k'));
    ASSERT_TRUE(t.waitFor("Kludge Line"));
    t.settle();  // the title may arrive before the lines
    EXPECT_FALSE(t.contains("Kludge Lines"));
    EXPECT_TRUE(t.contains("@MSGID: 2:240/7 12345678"));
    t.send(key::Enter);
    ASSERT_TRUE(t.waitUntil([&] { return !t.contains("Kludge Line"); }));
    EXPECT_EQ(t.row(7), "Hello");

    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[2/3]"));
    t.send(key::meta('k'));
    ASSERT_TRUE(t.waitFor("Kludge Lines"));
    t.waitFor("SEEN-BY: 240/5 7");  // the title may arrive before the lines
    EXPECT_TRUE(t.contains("SEEN-BY: 240/5 7"));
    t.type(key::Enter);

    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[3/3]"));
    t.type(key::meta('k'));
    EXPECT_FALSE(t.contains("Kludge"));
    EXPECT_EQ(p.quit(), 0);
}

TEST(Shell, MetaACyclesTheAkaAndWritesAreaAka) {
    Point p;
    p.addMsgs(Echo, {TestMsg{}});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    // In an echo area meta-a rings and moves to the next aka. The area's stored node stays 5
    // because both akas share 2:240/5.
    EXPECT_TRUE(p.typeBeep(key::meta('a')));
    ASSERT_TRUE(t.waitFor("@2:240/5.11(othernet)"));
    EXPECT_EQ(t.text(6, 1, 9), "<2:240/5>");  // same zone, net and node
    MsgDataRec d = p.data(Echo);
    EXPECT_EQ(d.AreaAka[2], 5);
    t.send(key::meta('a'));
    ASSERT_TRUE(t.waitFor("@2:240/5.1(fidonet)"));
    EXPECT_EQ(p.quit(), 0);
}

// areas lists OLD.AREA but not FIDO.TEST, so the start-up rescan finds FIDO.TEST and the reader
// opens there. On quit LastMsg holds the 0-based index of the current message, and the found area
// is appended under a "-Rescan-Result:" line.
TEST(Shell, QuitWritesLastMsgAndTheRescannedAreasFile) {
    Point p;
    p.addMsgs("OLD.AREA", {TestMsg{}});
    kivtest::writeFile(p.base + "areas", "-Mine\nOLD.AREA\n");
    p.addMsgs(Echo, {TestMsg{}, TestMsg{}, TestMsg{}});
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.term->contains("[FIDO.TEST]"));  // the reader starts in the area it found
    p.term->send(key::Right);
    ASSERT_TRUE(p.term->waitFor("[2/3]"));
    EXPECT_EQ(p.quit(), 0);
    EXPECT_EQ(p.data(Echo).LastMsg, 1);
    EXPECT_EQ(kivtest::readFile(p.base + "areas"), "-Mine\nOLD.AREA\n-Rescan-Result:\nFIDO.TEST\n");
    std::string log = kivtest::readFile(p.dir / "log");
    EXPECT_NE(log.find("Kivra running Editor"), std::string::npos);
    EXPECT_NE(log.find("Leaving Editor"), std::string::npos);

    // Listed now, the area is no news to the next start, which opens NETMAIL.
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.term->contains("[NETMAIL]")) << p.term->screen();
    EXPECT_TRUE(p.term->contains("NO MESSAGES IN THIS FOLDER"));
}

// The folder order is A.AREA, a "-Group" separator, then B.AREA. "/" steps back and rings at the
// first folder, while "*" steps forward over the separator. Coming back to A.AREA restores its
// place at 2/2.
TEST(Shell, NextAndPreviousFolderKeepEachAreasPlace) {
    Point p;
    TestMsg gone;
    gone.Status = Deleted;
    p.addMsgs("A.AREA", {TestMsg{}, TestMsg{}});
    p.addMsgs("B.AREA", {gone});
    kivtest::writeFile(p.base + "areas", "A.AREA\n-Group\nB.AREA\n");
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    EXPECT_TRUE(t.contains("[NETMAIL]"));
    EXPECT_TRUE(p.typeBeep("/"));
    t.send("*");
    ASSERT_TRUE(t.waitFor("[A.AREA]"));
    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[2/2]"));
    t.send("*");  // over the separator; every message there is deleted
    ASSERT_TRUE(t.waitFor("[B.AREA]"));
    EXPECT_TRUE(t.waitFor("NO MESSAGES IN THIS FOLDER"));
    EXPECT_TRUE(p.typeBeep("*"));
    t.send("/");
    ASSERT_TRUE(t.waitFor("[A.AREA]"));
    EXPECT_TRUE(t.waitFor("[2/2]"));
    EXPECT_EQ(p.quit(), 0);
    // Both messages of A.AREA were shown, so NewMsgs is 0 and LastMsg is the index of the second.
    EXPECT_EQ(p.data("A.AREA").LastMsg, 1);
    EXPECT_EQ(p.data("A.AREA").NewMsgs, 0);
}

TEST(Shell, ForeignAreaOnSwitchEndsWithoutTouchingOtherAreas) {
    Point p;
    p.addMsgs("A.AREA", {TestMsg{}, TestMsg{}});
    p.addMsgs("OLD.AREA", {TestMsg{}});
    kivtest::writeFile(p.base + "areas", "A.AREA\nOLD.AREA\n");
    std::string data = kivtest::readFile(p.base + "+OLD.AREA/data");
    // The data record's leading bytes are overwritten so that the reader refuses OLD.AREA when
    // switching to it.
    data.replace(0, 6, std::string("\xFE\xDD\x10\x00\x08\x00", 6));  // an older base version
    kivtest::writeFile(p.base + "+OLD.AREA/data", data);
    const std::string headersA = kivtest::readFile(p.base + "+A.AREA/header");
    const std::string headersOld = kivtest::readFile(p.base + "+OLD.AREA/header");
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    t.send("*");
    ASSERT_TRUE(t.waitFor("[A.AREA]"));
    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[2/2]"));
    t.send("*");
    // The refused switch ends the reader with status 1. A.AREA is still saved as on quit,
    // OLD.AREA's files stay byte-identical, and LOCK is removed.
    EXPECT_EQ(t.wait(10000), 1);
    EXPECT_NE(t.screen().find("Wrong MsgBase-Version"), std::string::npos) << t.screen();
    // The area left was saved as on quit; the foreign one is untouched.
    EXPECT_EQ(p.data("A.AREA").LastMsg, 1);
    EXPECT_EQ(kivtest::readFile(p.base + "+OLD.AREA/data"), data);
    EXPECT_EQ(kivtest::readFile(p.base + "+OLD.AREA/header"), headersOld);
    EXPECT_EQ(kivtest::readFile(p.base + "+A.AREA/header").size(), headersA.size());
    EXPECT_FALSE(kivtest::exists(p.base + "LOCK"));
}

// OTHER.NET's area aka, zone 3 net 1 node 1, matches no profile aka, so the status line reports
// "No matching Profile". FIDO.NET's default 2:240/5 already matches the current othernet aka.
TEST(Shell, OpeningAFolderChoosesItsAka) {
    Point p;
    p.addMsgs("OTHER.NET", {TestMsg{}}, {3, 1, 1, 0});
    p.addMsgs("FIDO.NET", {TestMsg{}});
    kivtest::writeFile(p.base + "areas", "OTHER.NET\nFIDO.NET\n");
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    t.send(key::meta('a'));  // netmail: the aka changes, no area record is written
    ASSERT_TRUE(t.waitFor("@2:240/5.11(othernet)"));
    t.send("*");
    ASSERT_TRUE(t.waitFor("[OTHER.NET]"));
    EXPECT_TRUE(t.waitFor(" Demo User(" + loginName() + ") No matching Profile")) << t.row(0);
    t.send("*");
    ASSERT_TRUE(t.waitFor("[FIDO.NET]"));
    // The current aka already has the area's zone, net and node: it stays.
    EXPECT_TRUE(t.waitFor("@2:240/5.11(othernet)")) << t.row(0);
    EXPECT_EQ(p.quit(), 0);
    EXPECT_EQ(p.data("OTHER.NET").AreaAka[0], 3);
}

// While a menu is open, keys go to it first: Right moves to the next menu, and the number block
// keys only ring. After ESC ESC closes it, Right again moves between messages, and "gx" leaves
// through the Global menu.
TEST(Shell, KeysGoToAnOpenMenuFirst) {
    Point p;
    p.addMsgs(Echo, {TestMsg{}, TestMsg{}});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    t.send("g");  // a menu bar hot key
    ASSERT_TRUE(t.waitFor("About (Who?)"));
    t.send(key::Right);  // the next menu, not the next message
    ASSERT_TRUE(t.waitFor("Cycle aka/route"));
    EXPECT_TRUE(t.contains("[1/2]"));
    EXPECT_TRUE(p.typeBeep("5"));  // number block keys only ring while a menu is open
    EXPECT_TRUE(t.contains("Cycle aka/route"));
    t.send(key::Esc + key::Esc);  // closes it
    ASSERT_TRUE(t.waitUntil([&] { return !t.contains("Cycle aka/route"); }));
    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[2/2]"));
    t.send("gx");  // Global, "Exit Kivra"
    EXPECT_EQ(t.wait(10000), 0);
    EXPECT_EQ(p.data(Echo).LastMsg, 1);
}

// SIGHUP, sent to the pid read from LOCK, must save as quitting does. LastMsg is 1, one unread
// message stays New, the rescan result is written to areas, and LOCK is removed. Any exit status
// is accepted.
TEST(Shell, HangupSavesAsOnQuit) {
    Point p;
    p.addMsgs(Echo, {TestMsg{}, TestMsg{}, TestMsg{}});
    ASSERT_TRUE(p.start());
    p.term->send(key::Right);
    ASSERT_TRUE(p.term->waitFor("[2/3]"));
    int pid = p.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    EXPECT_GE(p.term->wait(10000), 0);
    MsgDataRec d = p.data(Echo);
    EXPECT_EQ(d.LastMsg, 1);
    EXPECT_EQ(d.NewMsgs, 1);
    EXPECT_EQ(kivtest::readFile(p.base + "areas"), "-Rescan-Result:\nFIDO.TEST\n");
    EXPECT_FALSE(kivtest::exists(p.base + "LOCK"));
}

TEST(Demo, SetsUpAPointWithTossedMailThatTheReaderShows) {
    kivtest::TempDir dir;
    std::string bin = kivtest::binPath("kivread");
    // Drops the program name from kivread's path, leaving the directory the demo script gets as
    // KIVRA_BIN.
    bin.resize(bin.size() - std::string("kivread").size());
    std::string demo = dir / "demo";
    auto r = kivtest::run({kivtest::srcPath("scripts/demo")},
                          {{"KIVRA_BIN", bin}, {"KIVRA_DEMO_DIR", demo}, {"KIVRA_DEMO_NOREAD", "1"}}, "", "", 120);
    ASSERT_EQ(r.status, 0) << r.err;
    // After the script has run, every demo area has headers and the inbound directory is empty, so
    // all mail was tossed. The reader then starts on the demo's netmail and ends with meta-x and
    // status 0.
    for (const char* area : {"NETMAIL", "POINT.CHAT", "LINUX.HELP", "FIDO.NEWS"})
        EXPECT_GT(kivtest::readFile(demo + "/base/+" + std::string(area) + "/header").size(), 0u) << area;
    EXPECT_TRUE(kivtest::listDir(demo + "/in").empty());

    kivtest::Terminal t(25, 80);
    ASSERT_TRUE(t.start({kivtest::binPath("kivread"), "-c", demo + "/kivrarc"}, {{"HOME", dir.path()}}));
    ASSERT_TRUE(t.waitFor("Boss Board (2:240/5.0)")) << t.screen();
    t.send("*");
    ASSERT_TRUE(t.waitFor("[POINT.CHAT]"));
    t.send(key::meta('x'));
    EXPECT_EQ(t.wait(10000), 0);
}

}  // namespace
