// The folder list and the folder steps of the message view on the real
// kivread: quick access, selection, moving, inserting, deleting, importing,
// paging and the folder information.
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

// On a 25-row screen the list's bar is row 11 and its bottom line row 23.
constexpr int BarRow = 11, BottomRow = 23;

/// A base whose `areas` file is `areas`; every area named there exists with
/// one message (so the start-up rescan finds nothing and the reader starts in
/// NETMAIL).
void makeBase(Point& p, const std::vector<std::string>& areas) {
    std::string file;
    for (const std::string& a : areas) {
        file += a + "\n";
        if (a[0] != '-') p.addMsgs(a, {TestMsg{}});
    }
    kivtest::writeFile(p.base + "areas", file);
}

bool openFolders(Point& p) {
    p.term->send(key::meta('f'));
    return p.term->waitFor("Change Folder") && p.term->settle();
}

/// True when the bar stands on the record named `name`.
bool barOn(Point& p, const std::string& name) {
    std::string row = p.term->row(BarRow);
    size_t at = row.find(name);
    return at != std::string::npos && (at + name.size() == row.size() || row[at + name.size()] == ' ');
}

/// The selection mark shown in front of record `name` ('+' or ' ').
char markOf(Point& p, const std::string& name) {
    for (int r = 2; r < BottomRow; ++r) {
        std::string row = p.term->row(r);
        size_t at = row.find(" " + name + " ");
        if (at == std::string::npos) at = row.find("+" + name + " ");
        if (at != std::string::npos) return row[at];
    }
    ADD_FAILURE() << name << " not shown\n" << p.term->screen();
    return '?';
}

TEST(FolderList, QuickAccessIsCaseBlindAndBeepsOnNoMatch) {
    Point p;
    makeBase(p, {"-Fido", "FIDO.GER", "FIDO.TEST", "-Local", "LOCAL.X"});
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(openFolders(p));
    auto& t = *p.term;
    EXPECT_TRUE(barOn(p, "NETMAIL"));
    t.type("f");
    EXPECT_TRUE(barOn(p, "FIDO.GER")) << t.screen();
    EXPECT_NE(t.row(BottomRow).find("fIDO.GER"), std::string::npos) << t.row(BottomRow);
    t.type("ido.t");
    EXPECT_TRUE(barOn(p, "FIDO.TEST"));
    EXPECT_TRUE(p.typeBeep("x"));  // no name begins so: the x is dropped again
    EXPECT_TRUE(barOn(p, "FIDO.TEST"));
    t.type("e");
    EXPECT_TRUE(barOn(p, "FIDO.TEST"));
    EXPECT_NE(t.row(BottomRow).find("fido.teST"), std::string::npos) << t.row(BottomRow);
    t.type(key::Backspace + key::Backspace);
    EXPECT_TRUE(barOn(p, "FIDO.GER"));
    t.type(key::ctrl('y'));
    EXPECT_TRUE(barOn(p, "NETMAIL"));
    t.type("-l");  // separators take part
    EXPECT_TRUE(barOn(p, "-Local"));
    // Enter on a folder opens it.
    t.type(key::ctrl('y') + "lo");
    t.send(key::Enter);
    ASSERT_TRUE(t.waitFor("[LOCAL.X]"));
    EXPECT_FALSE(t.contains("Change Folder"));
    EXPECT_EQ(p.quit(), 0);
}

TEST(FolderList, GroupSelectionIsHeldByTheHead) {
    Point p;
    makeBase(p, {"A1", "-G1", "B1", "B2", "-G2", "C1"});
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(openFolders(p));
    auto& t = *p.term;
    auto marks = [&] {
        return std::string{markOf(p, "A1"), markOf(p, "-G1"), markOf(p, "B1"), markOf(p, "B2"), markOf(p, "C1")};
    };
    t.type("a1 ");  // no head above: only A1
    EXPECT_EQ(marks(), "+    ");
    t.type(key::ctrl('y') + "b1 ");
    EXPECT_EQ(marks(), "+ +  ");
    t.type(key::Down + " ");  // the last member: the head takes the group
    EXPECT_EQ(marks(), "++++ ");
    t.type(key::Up + " ");  // one member off: the others keep theirs
    EXPECT_EQ(marks(), "+  + ");
    t.type(key::Up + " ");  // the head on: every member counts
    EXPECT_EQ(marks(), "++++ ");
    t.type(" ");  // the head off: the whole group off
    EXPECT_EQ(marks(), "+    ");
    t.send(key::Esc + key::Esc);
    EXPECT_EQ(p.quit(), 0);
}

TEST(FolderList, MovingCarriesTheRecordAndKeepsTheOpenFolder) {
    Point p;
    makeBase(p, {"A1", "A2", "A3"});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    ASSERT_TRUE(openFolders(p));
    EXPECT_TRUE(p.typeBeep(key::meta('m')));  // NETMAIL stays first
    t.type("a2");
    t.send(key::Enter);
    ASSERT_TRUE(t.waitFor("[A2]"));
    ASSERT_TRUE(openFolders(p));
    t.type("a3");
    t.type(key::meta('m'));
    EXPECT_NE(t.row(BottomRow).find("Move  A3"), std::string::npos) << t.row(BottomRow);
    t.type("a");  // quick access is off while moving
    EXPECT_TRUE(barOn(p, "A3"));
    t.type(key::Home);
    EXPECT_TRUE(barOn(p, "A3"));
    EXPECT_TRUE(t.row(BarRow - 1).find("NETMAIL") != std::string::npos) << t.screen();
    EXPECT_TRUE(p.typeBeep(key::Up));
    EXPECT_TRUE(p.typeBeep(key::Right));
    t.type(key::Enter);  // ends the move, the list stays
    EXPECT_EQ(t.row(BottomRow).find("Move"), std::string::npos);
    t.type(key::Down + key::Down + key::meta('m') + key::Up);  // A2 above A1
    t.send(key::Esc + key::Esc);  // leaves also while moving
    ASSERT_TRUE(backInView(t));
    EXPECT_TRUE(t.contains("[A2]"));
    EXPECT_EQ(p.quit(), 0);
    EXPECT_EQ(kivtest::readFile(p.base + "areas"), "A3\nA2\nA1\n");
}

TEST(FolderList, PagingByGroupsAndOntoAFinalSeparator) {
    Point p;
    makeBase(p, {"A1", "-G1", "B1", "B2", "-End"});
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(openFolders(p));
    auto& t = *p.term;
    EXPECT_TRUE(p.typeBeep(key::PageUp));
    t.type(key::PageDown);
    EXPECT_TRUE(barOn(p, "B1"));
    t.type(key::PageDown);
    EXPECT_TRUE(barOn(p, "-End"));
    EXPECT_TRUE(p.typeBeep(key::PageDown));
    EXPECT_TRUE(p.typeBeep(key::Right));  // a separator holds no messages
    EXPECT_TRUE(p.typeBeep(key::Tab));
    t.type(key::Up);
    t.type(key::PageUp);
    EXPECT_TRUE(barOn(p, "B1"));  // the first record of the group
    t.type(key::PageUp);
    EXPECT_TRUE(barOn(p, "NETMAIL"));  // the group before: the first group starts at NETMAIL
    t.type(key::End);
    EXPECT_TRUE(barOn(p, "-End"));
    t.send(key::Esc + key::Esc);
    EXPECT_EQ(p.quit(), 0);
}

TEST(FolderList, DeletingAsksAndOpensTheFolderAbove) {
    Point p;
    makeBase(p, {"A1", "-S", "A2"});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    ASSERT_TRUE(openFolders(p));
    EXPECT_TRUE(p.typeBeep(key::Delete));  // NETMAIL cannot go
    t.type("a2");
    t.send(key::Enter);
    ASSERT_TRUE(t.waitFor("[A2]"));
    ASSERT_TRUE(openFolders(p));
    ASSERT_TRUE(barOn(p, "A2"));
    for (const std::string& answer : {std::string("n"), key::Esc + "x"}) {
        t.send(key::Delete);
        ASSERT_TRUE(t.waitFor("Kill Area ?"));
        EXPECT_TRUE(t.waitFor("Y|y to confirm"));
        t.type(answer);
        EXPECT_TRUE(barOn(p, "A2")) << t.screen();
        EXPECT_TRUE(kivtest::exists(p.base + "+A2/header"));
    }
    t.send(key::Delete);
    ASSERT_TRUE(t.waitFor("Kill Area ?"));
    t.type("Y");
    EXPECT_FALSE(kivtest::exists(p.base + "+A2"));
    EXPECT_TRUE(barOn(p, "-S"));  // the last record went: the bar moves up
    t.send(key::Esc + key::Esc);
    ASSERT_TRUE(backInView(t));
    EXPECT_TRUE(t.contains("[A1]")) << t.screen();
    // A separator goes without a question.
    ASSERT_TRUE(openFolders(p));
    t.type("-" + key::Delete);
    EXPECT_FALSE(t.contains("-S "));
    t.send(key::Esc + key::Esc);
    EXPECT_EQ(p.quit(), 0);
    EXPECT_EQ(kivtest::readFile(p.base + "areas"), "A1\n");
}

TEST(FolderList, ImportAddsOnlyNewAreasAndDeletingOneKeepsItsFiles) {
    Point p;
    makeBase(p, {"FIDO.GER"});
    std::string other = p.dir / "other/";
    kivtest::makeDirs(other + "+NEW.ONE");
    kivtest::writeFile(other + "areas", "FIDO.GER\nnew.one\nTHIRD /elsewhere\n-Theirs\n");
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    ASSERT_TRUE(openFolders(p));
    t.send(key::meta('i'));
    ASSERT_TRUE(t.waitFor("Import areas (enter MsgBasePath)"));
    t.send(other.substr(0, other.size() - 1) + key::Enter);
    ASSERT_TRUE(t.waitFor("-Import-Result:"));
    t.settle();
    EXPECT_TRUE(barOn(p, "-Import-Result:"));
    EXPECT_TRUE(t.contains("NEW.ONE"));
    EXPECT_FALSE(t.contains("THIRD"));
    // An imported folder is only taken out of the list.
    t.type(key::Down + key::Delete);
    ASSERT_TRUE(t.waitFor("Del Area ?"));
    t.type("y");
    EXPECT_TRUE(kivtest::exists(other + "+NEW.ONE"));
    t.send(key::Esc + key::Esc);
    EXPECT_EQ(p.quit(), 0);
    EXPECT_EQ(kivtest::readFile(p.base + "areas"), "FIDO.GER\n-Import-Result:\n-Theirs\n");
}

TEST(FolderList, InsertingFoldersAndSeparators) {
    Point p;
    makeBase(p, {"A1"});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    ASSERT_TRUE(openFolders(p));
    EXPECT_TRUE(p.typeBeep(key::Insert));  // nothing goes before NETMAIL
    t.type("a1");
    t.send(key::Enter);
    ASSERT_TRUE(t.waitFor("[A1]"));
    ASSERT_TRUE(openFolders(p));
    t.send(key::Insert);
    ASSERT_TRUE(t.waitFor("New Folder"));
    t.send("new.area" + key::Enter);
    ASSERT_TRUE(t.waitFor("NEW.AREA"));
    t.settle();
    EXPECT_TRUE(barOn(p, "NEW.AREA"));
    EXPECT_TRUE(kivtest::exists(p.base + "+NEW.AREA/data"));
    t.send(key::Insert);
    ASSERT_TRUE(t.waitFor("New Folder"));
    t.send("-My Group" + key::Enter);
    ASSERT_TRUE(t.waitFor("-My Group"));
    // A name some folder has already is refused.
    t.send(key::Insert);
    ASSERT_TRUE(t.waitFor("New Folder"));
    EXPECT_TRUE(p.typeBeep("a1" + key::Enter));
    // Enter on a separator renames it; a name without '-' is not taken.
    t.type("-m");
    t.send(key::Enter);
    ASSERT_TRUE(t.waitFor("Change Seperator"));
    t.send(key::ctrl('y') + "-Renamed" + key::Enter);
    ASSERT_TRUE(t.waitFor("-Renamed"));
    t.send(key::Esc + key::Esc);
    ASSERT_TRUE(backInView(t));
    EXPECT_TRUE(t.contains("[A1]"));  // the open folder moved down and stays open
    EXPECT_EQ(p.quit(), 0);
    EXPECT_EQ(kivtest::readFile(p.base + "areas"), "-Renamed\nNEW.AREA\nA1\n");
}

TEST(FolderList, FolderInformation) {
    Point p;
    makeBase(p, {"A1", "A2"});
    std::vector<TestMsg> msgs(3, TestMsg{});
    msgs[1].Status = Marked;
    p.addMsgs("A2", msgs);  // four messages with the one of makeBase
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    ASSERT_TRUE(openFolders(p));
    t.type("a2");
    t.send(key::Tab);
    ASSERT_TRUE(t.waitFor("Folder Info"));
    t.settle();
    for (const char* line : {"Folder Name: A2", "TotalMsgs  : 4", "New        : 3", "Marked     : 1",
                             "Deleted    : 0", "Linked     : No", "Size       : 2 kB", "Charset    : LATIN-1 2",
                             "Originline :", "<CR> to leave"})
        EXPECT_TRUE(t.contains(line)) << line << "\n" << t.screen();
    t.type("x");
    EXPECT_TRUE(t.contains("Folder Info"));  // only Enter closes it
    t.send(key::Enter);
    ASSERT_TRUE(t.waitUntil([&] { return !t.contains("Folder Info"); }));
    t.send(key::Esc + key::Esc);
    ASSERT_TRUE(backInView(t));
    t.send(key::meta('i'));  // the open folder: NETMAIL has no origin line
    ASSERT_TRUE(t.waitFor("Folder Name: NETMAIL"));
    EXPECT_FALSE(t.contains("Originline"));
    t.send(key::Enter);
    ASSERT_TRUE(t.waitUntil([&] { return !t.contains("Folder Info"); }));
    EXPECT_EQ(p.quit(), 0);
}

TEST(FolderSteps, NextAndPreviousFolderSkipSeparators) {
    Point p;
    makeBase(p, {"-G", "A1", "-Tail"});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    EXPECT_TRUE(p.typeBeep("/"));  // nothing before NETMAIL
    t.send("*");
    ASSERT_TRUE(t.waitFor("[A1]"));
    EXPECT_TRUE(p.typeBeep("*"));  // only a separator follows
    EXPECT_TRUE(t.contains("[A1]"));
    t.send("/");
    ASSERT_TRUE(t.waitFor("[NETMAIL]"));
    EXPECT_EQ(p.quit(), 0);
}

TEST(FolderSteps, LeavingAFolderKeepsItsReadPositionAndStatus) {
    Point p;
    makeBase(p, {"A1"});
    p.addMsgs("A1", {TestMsg{}, TestMsg{}});
    ASSERT_TRUE(p.start());
    auto& t = *p.term;
    t.send("*");
    ASSERT_TRUE(t.waitFor("[A1]"));
    t.send(key::Right);
    ASSERT_TRUE(t.waitFor("[2/3]"));
    t.send("/");
    ASSERT_TRUE(t.waitFor("[NETMAIL]"));
    ASSERT_TRUE(openFolders(p));
    EXPECT_NE(t.row(BarRow + 1).find("*   1 A1"), std::string::npos) << t.row(BarRow + 1);  // one still new
    t.type(key::Down);
    t.send(key::Enter);
    ASSERT_TRUE(t.waitFor("[2/3]"));
    EXPECT_EQ(p.quit(), 0);
    kivtest::expectConsistent(p, "A1");
    EXPECT_EQ(p.data("A1").NewMsgs, 1);
}

}  // namespace
