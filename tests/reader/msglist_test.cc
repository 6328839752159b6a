// The message list on the real kivread: layout, refusals, every kind of key,
// and the counters on disk after quitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/msgbase.h"
#include "tests/reader/point.h"
#include "tests/reader/readercheck.h"

using kivtest::Point;
using kivtest::TestMsg;
namespace key = kivtest::key;

namespace {

/// Waits for the message view: its menu bar is drawn last.
bool backInView(kivtest::Terminal& t) { return t.waitFor(" Global "); }

const char* const Echo = "FIDO.TEST";

// On a 25-row screen the list's title is row 7 and the bar row 15.
constexpr int TitleRow = 7, BarRow = 15;

/// Messages "From 1" .. "From n", all new.
std::vector<TestMsg> numbered(int n) {
    std::vector<TestMsg> msgs(size_t(n), TestMsg{});
    for (int i = 0; i < n; ++i) {
        msgs[size_t(i)].From = "From " + std::to_string(i + 1);
        msgs[size_t(i)].Subject = "Subject " + std::to_string(i + 1);
    }
    return msgs;
}

/// Opens the list and waits for its title.
bool openList(Point& p) {
    p.term->send(key::Enter);
    return p.term->waitFor("DMPN     # From") && p.term->settle();
}

/// The message number under the bar.
int barNumber(Point& p) { return std::stoi(p.term->text(BarRow, 5, 5)); }

TEST(MsgList, ColumnsAt80AndWiderScreens) {
    struct Case {
        int cols, W, S;
    };
    for (Case c : {Case{80, 20, 20}, Case{132, 30, 52}}) {
        SCOPED_TRACE(c.cols);
        Point p;
        std::vector<TestMsg> msgs = numbered(2);
        msgs[0].To = "Bert Receiver";
        msgs[0].Subject = std::string(71, 's');
        p.addMsgs(Echo, msgs);
        kivtest::setLinks(p, Echo, 0, NoLink, NoLink, NoLink, 1);  // a thread root
        kivtest::setLinks(p, Echo, 1, 0, NoLink, NoLink, NoLink);
        ASSERT_TRUE(p.start(25, c.cols));
        ASSERT_TRUE(openList(p)) << p.term->screen();
        auto& t = *p.term;
        std::string title = "DMPN     # From" + std::string(size_t(c.W - 3), ' ') + "To     " +
                            std::string(size_t(c.W - 6), ' ') + "Subject" + std::string(size_t(c.S - 6), ' ') + "Date";
        EXPECT_EQ(t.row(TitleRow), title);
        EXPECT_EQ(t.text(BarRow, 0, 10), "    >    1");  // read at start-up
        EXPECT_EQ(t.text(BarRow, 11, 7), "From 1 ");
        EXPECT_EQ(t.text(BarRow, c.W + 12, 13), "Bert Receiver");
        EXPECT_EQ(t.text(BarRow, 2 * c.W + 13, c.S + 1), std::string(size_t(c.S), 's') + " ");
        EXPECT_EQ(t.text(BarRow, c.S + 2 * c.W + 14, 6), "15 Dec");
        EXPECT_EQ(t.text(BarRow + 1, 0, 10), "   N     2");
        EXPECT_EQ(t.row(BarRow - 1), "");  // nothing before the first message
        // Long subjects: the subject takes the To column.
        t.send(key::meta('s'));
        ASSERT_TRUE(t.waitUntil([&] { return t.text(TitleRow, c.W + 12, 7) == "Subject"; }));
        t.settle();  // the rows follow the title
        const int n = std::min(71, c.W + c.S + 1);
        EXPECT_EQ(t.text(BarRow, c.W + 12, n + 1), std::string(size_t(n), 's') + " ");
        t.send(key::Esc + key::Esc);
        EXPECT_EQ(p.quit(), 0);
    }
}

TEST(MsgList, RefusedOnNarrowScreensAndInEmptyFolders) {
    Point p;
    p.addMsgs(Echo, numbered(2));
    ASSERT_TRUE(p.start(25, 79));
    EXPECT_TRUE(p.typeBeep(key::Enter));
    EXPECT_FALSE(p.term->contains("DMPN"));
    EXPECT_EQ(p.quit(), 0);

    Point empty;
    empty.addMsgs(Echo, {});
    ASSERT_TRUE(empty.start(25, 80));
    EXPECT_TRUE(empty.typeBeep(key::Enter));
    EXPECT_FALSE(empty.term->contains("DMPN"));
    EXPECT_EQ(empty.quit(), 0);
}

TEST(MsgList, MovingTheBar) {
    Point p("skipdeleted yes\n");
    std::vector<TestMsg> msgs = numbered(30);
    for (int i : {0, 1, 29}) msgs[size_t(i)].Status = Deleted;
    msgs[4].Status = Protected;
    msgs[9].Status = Personal;
    msgs[14].Status = Marked;
    p.addMsgs(Echo, msgs);
    kivtest::setLinks(p, Echo, 5, NoLink, NoLink, NoLink, 6);
    kivtest::setLinks(p, Echo, 20, NoLink, NoLink, NoLink, 21);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(openList(p));
    auto& t = *p.term;
    EXPECT_EQ(barNumber(p), 3);  // the reader starts on the first message that is not deleted
    EXPECT_TRUE(p.typeBeep(key::PageUp + key::Up)) << "PgUp lands on the first message, Up then rings";
    EXPECT_EQ(barNumber(p), 1);
    t.type(key::Home);  // skipdeleted: the first message that is not deleted
    EXPECT_EQ(barNumber(p), 3);
    t.type(key::End);
    EXPECT_EQ(barNumber(p), 29);
    t.type(key::PageDown);  // half a window back and forth, not beyond the ends
    EXPECT_EQ(barNumber(p), 30);
    EXPECT_TRUE(p.typeBeep(key::PageDown));
    t.type(key::PageUp);
    EXPECT_EQ(barNumber(p), 22);
    // Jumps: '-'/'+' protected, '1'/'3' personal, '7'/'9' marked, '8'/'2' thread roots.
    struct Jump {
        std::string keys;
        int to;
    };
    for (const Jump& j : {Jump{"8", 21}, Jump{"8", 6}, Jump{"-", 5}, Jump{"3", 10}, Jump{"9", 15}, Jump{"1", 10},
                          Jump{"7", -1}, Jump{"2", 21}, Jump{"2", -1}, Jump{"+", -1}}) {
        SCOPED_TRACE(j.keys);
        int before = barNumber(p);
        if (j.to < 0) {
            EXPECT_TRUE(p.typeBeep(j.keys));
            EXPECT_EQ(barNumber(p), before);
        } else {
            t.type(j.keys);
            EXPECT_EQ(barNumber(p), j.to);
        }
    }
    // The header window follows the bar; Enter makes it current.
    EXPECT_EQ(t.row(1).substr(0, 7), "[21/30]");
    t.send(key::Enter);
    ASSERT_TRUE(backInView(t));
    EXPECT_TRUE(t.contains("Subject 21"));
    EXPECT_EQ(p.quit(), 0);
    EXPECT_EQ(p.data(Echo).LastMsg, 20);
}

TEST(MsgList, FlagKeysKeepTheCountersInStep) {
    Point p;
    std::vector<TestMsg> msgs = numbered(10);
    for (int i : {2, 5, 8}) msgs[size_t(i)].Status = Deleted | New | Marked;
    msgs[0].Status = New | Personal | Marked;
    msgs[0].Status2 = NewPersonal;
    msgs[1].Status = Personal;
    msgs[3].Status = Protected;
    p.addMsgs(Echo, msgs);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(openList(p));
    auto& t = *p.term;
    auto flags = [&](int row) { return t.text(row, 0, 4); };
    // Delete toggles and steps down; the first message was read at start-up.
    t.type(key::Delete);
    EXPECT_EQ(flags(BarRow - 1), "DM  ");
    EXPECT_EQ(barNumber(p), 2);
    t.type(key::Up + key::Delete);
    EXPECT_EQ(flags(BarRow - 1), " M  ");
    // 'u' on a personal message sets New (and NewPersonal) and steps down.
    t.type("u");
    EXPECT_EQ(flags(BarRow - 1), "   N");
    t.type(key::Down + key::Delete);  // message 4 is protected: deleted all the same
    EXPECT_EQ(flags(BarRow - 1), "D P ");
    t.type("5");  // marks in place
    EXPECT_EQ(flags(BarRow), " M N");
    t.type(" ");  // unmarks and steps down
    EXPECT_EQ(flags(BarRow - 1), "   N");
    t.type("0");  // message 6 is deleted, new and marked
    EXPECT_EQ(flags(BarRow), "DMPN");
    t.type(key::Esc + key::Esc);
    EXPECT_EQ(p.quit(), 0);
    kivtest::expectConsistent(p, Echo);
    MsgDataRec d = p.data(Echo);
    EXPECT_EQ(d.DeletedMsgs, 4);
    EXPECT_EQ(d.NewMsgs, 5);
    EXPECT_EQ(d.NewPersonalMsgs, 1);
    EXPECT_EQ(d.MarkedMsgs, 1);
}

TEST(MsgList, WholeFolderKeys) {
    struct Case {
        std::string keys;
        int marked, news, markedFlags;
    };
    // 10 messages, 3 of them deleted; 4 marked of which one is deleted; the
    // first message is read at start-up.
    for (const Case& c : {Case{"s", 7, 6, 10}, Case{"c", 0, 6, 0}, Case{"*", 4, 6, 6}, Case{"**", 3, 6, 4},
                          Case{"N", 3, 0, 4}}) {
        SCOPED_TRACE(c.keys);
        Point p;
        std::vector<TestMsg> msgs = numbered(10);
        for (int i : {1, 4, 7}) msgs[size_t(i)].Status = Deleted;
        for (int i : {0, 2, 7, 9}) msgs[size_t(i)].Status |= Marked;
        p.addMsgs(Echo, msgs);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(openList(p));
        p.term->type(c.keys + key::Esc + key::Esc);
        EXPECT_EQ(p.quit(), 0);
        kivtest::expectConsistent(p, Echo);
        MsgDataRec d = p.data(Echo);
        EXPECT_EQ(d.MarkedMsgs, c.marked);
        EXPECT_EQ(d.NewMsgs, c.news);  // the first message was read at start-up
        int flagged = 0;
        for (const MsgHdrRec& h : p.headers(Echo)) flagged += (h.Status & Marked) != 0;
        EXPECT_EQ(flagged, c.markedFlags);
    }
}

TEST(MsgList, LeavingOnADeletedMessage) {
    Point p;
    std::vector<TestMsg> msgs = numbered(4);
    msgs[2].Status = Deleted;
    p.addMsgs(Echo, msgs);
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    // Enter on a deleted message undeletes it.
    ASSERT_TRUE(openList(p));
    t.type(key::Down + key::Down);
    t.send(key::Enter);
    ASSERT_TRUE(backInView(t));
    EXPECT_EQ(t.row(1).substr(0, 5), "[3/4]");
    // Left on a deleted message goes on to the folder list from the nearest
    // message that is not deleted.
    ASSERT_TRUE(openList(p));
    t.type(key::Delete + key::Up);
    EXPECT_EQ(t.text(BarRow, 0, 1), "D");
    t.send(key::Left);
    ASSERT_TRUE(t.waitFor("Change Folder"));
    t.send(key::Esc + key::Esc);
    ASSERT_TRUE(backInView(t));
    EXPECT_EQ(t.row(1).substr(0, 5), "[4/4]");
    // ESC ESC keeps the current message.
    ASSERT_TRUE(openList(p));
    t.type(key::Home);
    t.send(key::Esc + key::Esc);
    ASSERT_TRUE(backInView(t));
    EXPECT_EQ(t.row(1).substr(0, 5), "[4/4]");
    EXPECT_EQ(p.quit(), 0);
    kivtest::expectConsistent(p, Echo);
}

TEST(MsgList, CtrlACyclesTheAddressDisplay) {
    Point p;
    p.addMsgs(Echo, numbered(1));
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    const std::string plain = t.row(2);
    t.type(key::ctrl('a'));
    EXPECT_EQ(t.row(2), plain + " (2:240/7.0)");
    t.type(key::ctrl('a'));
    EXPECT_NE(t.row(2).find("-Unlisted- (2:240/7.0)"), std::string::npos) << t.row(2);
    t.type(key::ctrl('a'));
    EXPECT_EQ(t.row(2), plain);
    EXPECT_EQ(p.quit(), 0);
}

}  // namespace
