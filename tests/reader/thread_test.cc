// Reply threads in kivread: link steps, flag steps, the tree window and
// thread deletion, on areas linked by kivlink.
#include <gtest/gtest.h>

#include "core/msgbase.h"
#include "tests/reader/point.h"
#include "tests/reader/thread_fixture.h"

using namespace kivtest;

namespace {

const char* const Echo = "FIDO.TEST";

/// One key and what it must do: show message `expect` (from 1), or beep when 0.
struct Step {
    std::string keys;
    int expect;
};

void runSteps(Point& p, const std::vector<Step>& steps) {
    Terminal& t = *p.term;
    for (const Step& s : steps) {
        SCOPED_TRACE("keys '" + s.keys + "' from message " + std::to_string(shownMsg(t)));
        if (s.expect == 0) {
            int before = shownMsg(t);
            ASSERT_TRUE(p.typeBeep(s.keys));
            t.settle();
            EXPECT_EQ(shownMsg(t), before);
        } else {
            t.send(s.keys);
            ASSERT_TRUE(waitMsg(t, s.expect));
        }
    }
}

TEST(Thread, LinkStepsPassDeletedMessagesIn2DAnd1D) {
    Point p;
    // 1 <- 2 (deleted) <- 3 (deleted) <- 4; 5 and 6 are later replies to 1.
    auto msgs = threadMsgs({-1, 0, 1, 2, 0, 0});
    msgs[1].Status = msgs[2].Status = Deleted;
    p.addMsgs(Echo, msgs);
    linkArea(p, Echo);
    setLastMsg(p, Echo, 3);
    ASSERT_TRUE(p.start());
    ASSERT_EQ(shownMsg(*p.term), 4);
    runSteps(p, {
                    {"8", 1},                  // mother and grandmother deleted: great-grandmother
                    {"2", 4},                  // first reply and its first reply deleted
                    {"6", 0},                  // no next brother
                    {key::Right, 5},
                    {"4", 0},                  // the previous brother is deleted and has none before it
                    {"6", 6},
                    {"6", 0},
                    {key::ctrl('l'), 6},       // 1D: the subject chain
                    {"4", 5},
                    {"4", 4},
                    {"4", 1},                  // passes the two deleted ones
                    {"4", 0},
                    {key::ctrl('l'), 1},
                    {"2", 4},
                });
    EXPECT_NE(p.term->row(24).find("2D-link"), std::string::npos);
    p.term->send(key::ctrl('l'));
    ASSERT_TRUE(p.term->waitUntil([&] { return p.term->row(24).find("1D-link") != std::string::npos; }));
    p.term->send("8");  // no mother steps in 1D mode
    p.term->settle();
    EXPECT_EQ(shownMsg(*p.term), 4);
    EXPECT_EQ(p.quit(), 0);
}

TEST(Thread, FlagStepsSkipDeletedMessages) {
    Point p;
    std::vector<TestMsg> msgs(7);
    for (auto& m : msgs) m.Status = 0;
    msgs[1].Status = Marked;
    msgs[2].Status = Marked | Personal | Protected | Deleted;
    msgs[3].Status = Personal;
    msgs[4].Status = Protected;
    msgs[5].Status = Marked | Personal;
    p.addMsgs(Echo, msgs);
    ASSERT_TRUE(p.start());
    runSteps(p, {
                    {"7", 0}, {"9", 2}, {"9", 6}, {"9", 0}, {"7", 2},  // marked
                    {"3", 4}, {"3", 6}, {"3", 0}, {"1", 4}, {"1", 0},  // personal
                    {"+", 5}, {"+", 0}, {"-", 0},                      // protected
                });
    EXPECT_EQ(p.quit(), 0);
}

TEST(Tree, DrawsTheKivlinkThreadAndCyclesItsText) {
    Point p;
    // 1 with replies 2 (which has reply 3) and 4; 5 stands alone.
    p.addMsgs(Echo, threadMsgs({-1, 0, 1, 0, -1}));
    linkArea(p, Echo);
    ASSERT_TRUE(p.start());
    Terminal& t = *p.term;
    t.send(key::Tab);
    ASSERT_TRUE(t.waitUntil([&] { return t.row(19) == "        +-------4"; }));
    EXPECT_EQ(t.text(7, 34, 11), "2D-Linktree");
    EXPECT_EQ(t.row(15), "");
    EXPECT_EQ(t.row(16), "        1");
    EXPECT_EQ(t.row(17), "        +-------2");
    EXPECT_EQ(t.row(18), "        |       +-------3");
    EXPECT_EQ(t.row(19), "        +-------4");
    EXPECT_EQ(t.row(20), "");
    EXPECT_NE(t.row(24).find("<CR>-change message  <ESC>^2-cancel  <M-h>-help"), std::string::npos);
    EXPECT_EQ(t.text(24, 72, 7), " Number");
    Cell cursor = t.cell(16, 8), other = t.cell(17, 16);
    EXPECT_TRUE(cursor.fg != other.fg || cursor.bg != other.bg || cursor.bold != other.bold);

    t.send(key::Tab);  // From
    ASSERT_TRUE(t.waitUntil([&] { return t.row(18) == "        |       +-------User 3"; }));
    ASSERT_TRUE(t.waitUntil([&] { return t.text(24, 72, 7) == "   FROM"; }));
    t.send(key::Down);
    ASSERT_TRUE(waitMsg(t, 2));
    ASSERT_TRUE(t.waitUntil([&] { return t.row(16) == "        +-------User 2"; }));
    t.send(key::Right);  // the rows scroll by one level
    ASSERT_TRUE(t.waitUntil([&] { return t.row(16) == "+-------User 2"; }));
    t.send(key::Enter);
    ASSERT_TRUE(t.waitFor("Message 2."));
    EXPECT_EQ(shownMsg(t), 2);

    t.send(key::Tab + key::Tab + key::Tab + key::Tab);  // back to numbers (the mode stays)
    ASSERT_TRUE(t.waitUntil([&] { return t.row(16) == "        +-------2"; }));
    t.send(key::Esc + key::Esc);
    ASSERT_TRUE(t.waitFor("Message 2."));
    t.send(key::Right + key::Right + key::Right);
    ASSERT_TRUE(waitMsg(t, 5));
    EXPECT_TRUE(p.typeBeep(key::Tab));  // no links at all
    t.settle();
    EXPECT_EQ(t.row(7), "Message 5.");
    EXPECT_EQ(p.quit(), 0);
}

TEST(Tree, ColumnWidthAtDepthNineAndTen) {
    for (int depth : {9, 10}) {
        SCOPED_TRACE(depth);
        Point p;
        std::vector<int> mothers;
        for (int i = 0; i < depth; ++i) mothers.push_back(i - 1);
        p.addMsgs(Echo, threadMsgs(mothers));
        linkArea(p, Echo);
        setLastMsg(p, Echo, depth - 1);
        ASSERT_TRUE(p.start());
        p.term->send(key::Tab);
        // (9 + 1) x 8 = 80 fits; at depth 10 the width drops to 7.
        if (depth == 9)
            ASSERT_TRUE(p.term->waitUntil([&] { return p.term->text(16, 64, 9) == "+-------9"; }));
        else
            ASSERT_TRUE(p.term->waitUntil([&] { return p.term->text(16, 63, 9) == "+------10"; }));
        EXPECT_EQ(p.term->text(15, 56, 8), depth == 9 ? "+-------" : "+------9");
        p.term->send(key::Esc + key::Esc);
        ASSERT_TRUE(p.term->waitFor("Message " + std::to_string(depth) + "."));
        EXPECT_EQ(p.quit(), 0);
    }
}

TEST(Tree, CursorKeysEscEscAndEnterOnADeletedEntry) {
    Point p;
    // 1 with replies 2 (reply 4) and 3; 3 is deleted, new and marked.
    auto msgs = threadMsgs({-1, 0, 0, 1});
    msgs[2].Status = Deleted | New | Marked;
    p.addMsgs(Echo, msgs);
    linkArea(p, Echo);
    ASSERT_TRUE(p.start());
    Terminal& t = *p.term;
    t.send(key::Tab);
    ASSERT_TRUE(t.waitFor("2D-Linktree"));
    runSteps(p, {
                    {key::Up, 0},
                    {key::Down, 2},
                    {key::Down, 4},      // pre-order: 1, 2, 4, 3
                    {key::Down, 3},      // deleted entries are shown and reached
                    {key::Down, 0},
                    {key::Home, 1},
                    {key::Home, 0},      // the root has no mother
                    {key::End, 4},       // first replies down as far as they go
                    {key::End, 0},
                    {"8", 2},
                    {"6", 3},
                    {"6", 0},
                    {"4", 2},
                    {key::PageDown, 3},
                    {key::PageUp, 1},
                    {key::Left, 0},      // no horizontal offset yet
                });
    t.send(key::Esc + key::Esc);  // back to where the tree was opened
    ASSERT_TRUE(t.waitFor("Message 1."));
    EXPECT_EQ(shownMsg(t), 1);
    EXPECT_EQ(t.row(7), "Message 1.");

    t.send(key::Tab);
    ASSERT_TRUE(t.waitFor("2D-Linktree"));
    t.send(key::Down + key::Down + key::Down);
    ASSERT_TRUE(waitMsg(t, 3));
    t.send(key::Enter);  // a deleted message chosen is undeleted
    ASSERT_TRUE(t.waitFor("Message 3."));
    t.send(key::Left);
    ASSERT_TRUE(waitMsg(t, 2));  // now an ordinary message between 2 and 4
    EXPECT_EQ(p.quit(), 0);
    auto h = p.headers(Echo);
    EXPECT_EQ(h[2].Status & Deleted, 0);
    expectCountersMatch(p, Echo);
    EXPECT_EQ(p.data(Echo).MarkedMsgs, 1);
}

TEST(Thread, DeleteThreadTakesProtectedMembersAndSparesEarlierRoots) {
    Point p;
    // 1 and 2 reply to a message not in the area (roots chained as brothers);
    // 3 (protected) replies to 2, 4 to 3; 5 and 6 stand alone, 5 protected.
    auto msgs = threadMsgs({Outside, Outside, 1, 2, -1, -1});
    msgs[1].Status = New | Marked;
    msgs[2].Status = Protected;
    msgs[3].Status = New | Personal;
    msgs[3].Status2 = NewPersonal;
    msgs[4].Status = Protected;
    msgs[4].Subject = msgs[5].Subject = "Alone";
    p.addMsgs(Echo, msgs);
    linkArea(p, Echo);
    setLastMsg(p, Echo, 2);
    ASSERT_TRUE(p.start());
    Terminal& t = *p.term;
    t.send(key::Backspace);
    ASSERT_TRUE(t.waitFor("Kill Thread ?"));
    EXPECT_TRUE(t.waitFor("Y/y to Confirm"));
    t.send("n");
    ASSERT_TRUE(t.waitUntil([&] { return t.screen().find("Kill Thread") == std::string::npos; }));
    t.settle();
    EXPECT_EQ(shownMsg(t), 3);
    EXPECT_EQ(t.row(7), "Message 3.");

    t.send(key::Backspace);
    ASSERT_TRUE(t.waitFor("Kill Thread ?"));
    t.send("Y");
    ASSERT_TRUE(waitMsg(t, 5));  // the next message left
    t.send(key::Backspace);
    ASSERT_TRUE(t.waitFor("Kill Thread ?"));
    t.send("y");  // alone and protected: the single delete refuses
    ASSERT_TRUE(t.waitUntil([&] { return t.screen().find("Kill Thread") == std::string::npos; }));
    t.settle();
    EXPECT_EQ(shownMsg(t), 5);
    t.send(key::Right);
    ASSERT_TRUE(waitMsg(t, 6));
    t.send(key::Backspace + "y");
    ASSERT_TRUE(waitMsg(t, 5));
    EXPECT_EQ(p.quit(), 0);

    auto h = p.headers(Echo);
    std::vector<bool> deleted;
    for (auto& m : h) deleted.push_back(m.Status & Deleted);
    EXPECT_EQ(deleted, (std::vector<bool>{false, true, true, true, false, true}));
    expectCountersMatch(p, Echo);
    EXPECT_EQ(p.data(Echo).DeletedMsgs, 4);
}

TEST(Thread, DeepThreadsOf65000MessagesAreDrawnAndDeleted) {
    const int n = 65000;
    for (bool chain : {false, true}) {
        SCOPED_TRACE(chain ? "reply chain" : "brother chain");
        Point p;
        p.addMsgs(Echo, {TestMsg{}});
        MsgHdrRec one = p.headers(Echo)[0];
        one.Status = 0;
        std::vector<MsgHdrRec> hdrs(n, one);
        for (int i = 0; i < n; ++i) {
            uint16_t prev = i > 0 ? uint16_t(i - 1) : NoLink, next = i + 1 < n ? uint16_t(i + 1) : NoLink;
            if (chain) {
                hdrs[i].MotherLink = prev;
                hdrs[i].ChildLink = next;
            } else {
                hdrs[i].PrevBrotherLink = prev;
                hdrs[i].NextBrotherLink = next;
            }
        }
        writeHeaders(p, Echo, hdrs);
        // A thread is a root with the brothers after it: open the brother
        // chain on its first message and the reply chain on its last.
        const int start = chain ? n : 1;
        setLastMsg(p, Echo, start - 1);
        ASSERT_TRUE(p.start());
        Terminal& t = *p.term;
        ASSERT_TRUE(waitMsg(t, start));
        t.send(key::Tab);
        ASSERT_TRUE(t.waitFor("2D-Linktree", 20000));
        if (!chain) {
            ASSERT_TRUE(t.waitUntil([&] { return t.row(17) == "        2"; }));
        }
        t.send(chain ? key::Up : key::Down);
        ASSERT_TRUE(t.waitUntil([&] { return shownMsg(t) == (chain ? n - 1 : 2); }, 20000));
        t.send(key::Esc + key::Esc);
        ASSERT_TRUE(waitMsg(t, start));
        t.send(key::Backspace + "y");
        ASSERT_TRUE(t.waitFor("NO MESSAGES IN THIS FOLDER", 20000));
        EXPECT_EQ(p.quit(), 0);
        EXPECT_EQ(uint16_t(p.data(Echo).DeletedMsgs), n);  // the count is 16 bits wide
    }
}

}  // namespace
