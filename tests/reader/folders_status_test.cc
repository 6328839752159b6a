// The status commands of the message view on the real kivread: deletion,
// the New, Marked and Protected marks, the read-only flag and the charset
// dialog, with the counters on disk after quitting.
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

const char* const Echo = "FIDO.TEST";

TEST(Status, DeleteMarkNewAndProtect) {
    Point p;
    TestMsg guarded, mine, plain;
    guarded.Status = New | Protected;
    guarded.Subject = "Guarded";
    mine.Status = New | Personal | Marked;
    mine.Status2 = NewPersonal;
    mine.Subject = "Mine";
    plain.Subject = "Plain";
    p.addMsgs(Echo, {guarded, mine, plain});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    EXPECT_EQ(t.text(1, 72, 3), "PRT");
    t.type(key::Delete);  // protected: nothing happens
    EXPECT_EQ(t.row(1).substr(0, 5), "[1/3]");
    t.type("0");
    EXPECT_EQ(t.text(1, 72, 3), "   ");
    t.type("5");
    EXPECT_EQ(t.text(1, 76, 3), "MRK");
    t.type("5");
    EXPECT_EQ(t.text(1, 76, 3), "   ");
    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("Re: Mine"));
    // Reading cleared New; Ctrl-U twice gives it back and takes it again,
    // a third time leaves it new (and personal) for the deletion.
    t.type(key::ctrl('u') + key::ctrl('u') + key::ctrl('u'));
    t.send(key::Delete);  // new, personal and marked: three counters fall
    ASSERT_TRUE(t.waitFor("Re: Plain"));
    EXPECT_EQ(t.row(1).substr(0, 5), "[3/3]");
    t.send(key::Delete);  // the last one: the view steps back
    ASSERT_TRUE(t.waitFor("Re: Guarded"));
    EXPECT_EQ(p.quit(), 0);
    kivtest::expectConsistent(p, Echo);
    MsgDataRec d = p.data(Echo);
    EXPECT_EQ(d.DeletedMsgs, 2);
    EXPECT_EQ(d.NewMsgs, 0);
    EXPECT_EQ(d.NewPersonalMsgs, 0);
    EXPECT_EQ(d.MarkedMsgs, 0);
    std::vector<MsgHdrRec> h = p.headers(Echo);
    EXPECT_EQ(h[1].Status, Deleted | New | Personal | Marked);
    EXPECT_EQ(h[1].Status2, NewPersonal);
}

TEST(Status, DeletingTheLastMessageLeavesAnEmptyFolder) {
    Point p;
    p.addMsgs(Echo, {TestMsg{}});
    ASSERT_TRUE(p.start());
    p.term->send(key::Delete);
    ASSERT_TRUE(p.term->waitFor("NO MESSAGES IN THIS FOLDER"));
    p.term->type(key::Delete + "5" + key::ctrl('u'));  // nothing to act on
    EXPECT_EQ(p.quit(), 0);
    kivtest::expectConsistent(p, Echo);
    EXPECT_EQ(p.data(Echo).DeletedMsgs, 1);
}

TEST(Status, ReadOnlyFlagOfEchoAreasOnly) {
    Point p;
    p.addMsgs(Echo, {TestMsg{}});
    ASSERT_TRUE(p.start());
    p.term->type(key::ctrl('o'));
    EXPECT_EQ(p.term->text(6, 10, 4), "<RD>");
    EXPECT_EQ(p.quit(), 0);
    EXPECT_TRUE(p.data(Echo).AreaFlags & ReadOnly);

    ASSERT_TRUE(p.start());  // in NETMAIL now; the area is still read-only
    p.term->send("*");
    ASSERT_TRUE(p.term->waitFor("[FIDO.TEST]"));
    EXPECT_EQ(p.term->text(6, 10, 4), "<RD>");
    p.term->type(key::ctrl('o'));
    EXPECT_EQ(p.term->text(6, 10, 4), "────");
    p.term->send("/");
    ASSERT_TRUE(p.term->waitFor("[NETMAIL]"));
    EXPECT_TRUE(p.typeBeep(key::ctrl('o')));
    EXPECT_EQ(p.quit(), 0);
    EXPECT_FALSE(p.data(Echo).AreaFlags & ReadOnly);
    EXPECT_FALSE(p.data("NETMAIL").AreaFlags & ReadOnly);
}

TEST(Status, CharsetDialog) {
    struct Case {
        std::string keys;
        int charset;
    };
    for (const Case& c : {Case{"  " + key::Enter, 0}, Case{" " + key::Esc, 0}, Case{" " + key::Enter, 1}}) {
        SCOPED_TRACE(c.keys);
        Point p;
        p.addMsgs(Echo, {TestMsg{}});
        ASSERT_TRUE(p.start());
        auto& t = *p.term;
        t.send(key::ctrl('h'));
        ASSERT_TRUE(t.waitFor("Charset"));
        t.settle();
        EXPECT_TRUE(t.contains("<SPC>/<CR>"));
        EXPECT_TRUE(t.contains("LATIN-1 2"));
        t.type(c.keys.substr(0, 1));
        EXPECT_TRUE(t.contains("IBMPC 2"));
        t.send(c.keys.substr(1));
        ASSERT_TRUE(t.waitUntil([&] { return !t.contains("<SPC>/<CR>"); }));
        EXPECT_EQ(p.data(Echo).Charset, c.charset);  // written at once
        EXPECT_EQ(p.quit(), 0);
    }
}

}  // namespace
