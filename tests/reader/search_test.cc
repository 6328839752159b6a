// The search of the open folder in kivread (M-s): fields, case-blind
// matching, stepping through the hits, the highlight and the reports.
#include <gtest/gtest.h>

#include "core/msgbase.h"
#include "tests/reader/point.h"
#include "tests/reader/thread_fixture.h"

using namespace kivtest;

namespace {

const char* const Echo = "FIDO.TEST";

/// A message with the given subject and text.
TestMsg msg(const std::string& subject, const std::string& text = "Nothing here.\r", uint8_t status = 0) {
    TestMsg m;
    m.Subject = subject;
    m.Text = text;
    m.Status = status;
    return m;
}

/// M-s, the pattern, Enter, the field keys, Enter.
std::string search(const std::string& pattern, const std::string& fields) {
    return key::meta('s') + pattern + key::Enter + fields + key::Enter;
}

bool sameLook(const Cell& a, const Cell& b) {
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.reverse == b.reverse;
}

TEST(Search, CaretReInSubjectsOnlyStepsThroughTheFolder) {
    Point p;
    p.addMsgs(Echo, {msg("Hello", "Re: a text line is not a subject\r"), msg("Re: Deleted", "x\r", Deleted),
                     msg("Re: Hello"), msg("Fwd: Re: Hello"), msg("Re: Again")});
    ASSERT_TRUE(p.start());
    Terminal& t = *p.term;
    t.send(search("^Re:", "s"));
    ASSERT_TRUE(waitMsg(t, 3));
    ASSERT_TRUE(t.waitFor("<CR>-change message  <ESC>^2-cancel  <M-h>-help"));
    Cell hit = t.cell(4, 4), plain = t.cell(4, 8);
    EXPECT_EQ(t.text(4, 4, 3), "Re:");
    EXPECT_FALSE(sameLook(hit, plain));
    t.send(key::Right);
    ASSERT_TRUE(waitMsg(t, 5));
    EXPECT_TRUE(p.typeBeep(key::Right));  // the last hit: bell, the highlight stays
    t.settle();
    EXPECT_EQ(shownMsg(t), 5);
    EXPECT_TRUE(sameLook(t.cell(4, 4), hit));
    for (auto [keys, expect] : std::vector<std::pair<std::string, int>>{
             {key::Left, 3}, {key::End, 5}, {key::Home, 3}, {"+", 5}, {"-", 3}}) {
        t.send(keys);
        ASSERT_TRUE(waitMsg(t, expect)) << keys;
    }
    t.send(key::Enter);  // the message stays, the highlight goes
    ASSERT_TRUE(t.waitUntil([&] { return sameLook(t.cell(4, 4), t.cell(4, 8)); }));
    EXPECT_EQ(shownMsg(t), 3);
    EXPECT_EQ(p.quit(), 0);
}

TEST(Search, IgnoreCaseCoversUmlautsAndAscii) {
    Point p;
    p.addMsgs(Echo, {msg("Start"), msg("\xDC" "BER DIES"), msg("Plain", "SAY HELLO\r")});
    ASSERT_TRUE(p.start());
    Terminal& t = *p.term;
    t.send(search("\xC3\xBC" "ber", "si"));  // a typed lower-case u-umlaut
    ASSERT_TRUE(waitMsg(t, 2));
    EXPECT_EQ(t.text(4, 4, 4), "\xC3\x9C" "BER");
    t.send(key::Enter);

    int before = t.bells();
    t.send(search("\xC3\xBC" "ber", "s"));  // the case counts now
    ASSERT_TRUE(t.waitFor("Text not found!"));
    EXPECT_TRUE(t.waitFor("<CR> to leave"));
    EXPECT_GT(t.bells(), before);
    t.send("q");  // only Enter closes the report
    t.settle();
    EXPECT_NE(t.screen().find("Text not found!"), std::string::npos);
    t.send(key::Enter);
    ASSERT_TRUE(t.waitUntil([&] { return t.screen().find("Text not found!") == std::string::npos; }));
    EXPECT_EQ(shownMsg(t), 2);

    t.send(search("hello", "XI"));
    ASSERT_TRUE(waitMsg(t, 3));
    ASSERT_TRUE(t.waitUntil([&] { return !sameLook(t.cell(7, 4), t.cell(7, 0)); }));  // "HELLO" lit
    EXPECT_TRUE(sameLook(t.cell(7, 4), t.cell(7, 8)));
    t.send(key::Enter);
    EXPECT_EQ(p.quit(), 0);
}

TEST(Search, TwoHitsInALineScrollingToAHitAndEscEscReturn) {
    Point p;
    std::string lines;
    for (int i = 1; i <= 40; ++i) lines += "Line " + std::to_string(i) + (i == 31 ? " foo" : "") + "\r";
    p.addMsgs(Echo, {msg("Start"), msg("Two", "foo bar foo\r"), msg("Long", lines)});
    ASSERT_TRUE(p.start());
    Terminal& t = *p.term;
    t.send(search("foo", "x"));
    ASSERT_TRUE(waitMsg(t, 2));
    auto lit = [&](int row, int col) { return !sameLook(t.cell(row, col), t.cell(row, 3)); };
    ASSERT_TRUE(t.waitUntil([&] { return lit(7, 0) && !lit(7, 8); }));
    t.send(key::Right);  // the second hit of the same line
    ASSERT_TRUE(t.waitUntil([&] { return lit(7, 8) && !lit(7, 0); }));
    t.send(key::Left);
    ASSERT_TRUE(t.waitUntil([&] { return lit(7, 0) && !lit(7, 8); }));
    t.send(key::Right + key::Right);
    ASSERT_TRUE(waitMsg(t, 3));
    // Line 31 is shown from the top, but no further than the last full page.
    // The text is drawn row by row: wait for the row of the hit as well.
    t.waitUntil([&] { return t.row(7) == "Line 24" && t.row(14) == "Line 31 foo" && lit(14, 8); });
    EXPECT_EQ(t.row(7), "Line 24");
    EXPECT_EQ(t.row(14), "Line 31 foo");
    EXPECT_FALSE(sameLook(t.cell(14, 8), t.cell(14, 0)));
    EXPECT_TRUE(p.typeBeep(key::Right));
    t.send(key::PageUp);  // the text scrolls inside the search
    ASSERT_TRUE(t.waitUntil([&] { return t.row(7) == "Line 8"; }));
    t.send(key::Down);
    ASSERT_TRUE(t.waitUntil([&] { return t.row(7) == "Line 9"; }));
    t.send("5");  // marks the message shown
    ASSERT_TRUE(t.waitUntil([&] { return t.text(1, 76, 3) == "MRK"; }));
    t.send(key::Esc + key::Esc);  // back to where the search began
    ASSERT_TRUE(waitMsg(t, 1));
    ASSERT_TRUE(t.waitUntil([&] { return t.row(7) == "Nothing here."; }));
    EXPECT_EQ(p.quit(), 0);
    EXPECT_TRUE(p.headers(Echo)[2].Status & Marked);
    expectCountersMatch(p, Echo);
}

TEST(Search, NoFieldBadPatternAndCancel) {
    Point p;
    p.addMsgs(Echo, {msg("foo"), msg("Second")});
    ASSERT_TRUE(p.start());
    Terminal& t = *p.term;
    t.send(search("foo", ""));  // no field chosen
    ASSERT_TRUE(t.waitFor("Text not found!"));
    t.send(key::Enter);
    ASSERT_TRUE(t.waitUntil([&] { return t.screen().find("Text not found!") == std::string::npos; }));

    t.send(search("a(", "s"));  // reported in the question window; nothing searched
    ASSERT_TRUE(t.waitFor("Bad pattern"));
    EXPECT_NE(t.screen().find("Start Search"), std::string::npos);
    // Corrected; the fields chosen before are kept (Subject is still on).
    t.send(key::Backspace + key::Backspace + "fo+" + key::Enter + key::Enter);
    ASSERT_TRUE(t.waitFor("<CR>-change message"));
    EXPECT_EQ(shownMsg(t), 1);
    t.send(key::Enter);

    t.send(key::meta('s') + "Second" + key::Enter + "s" + key::Esc + "x");  // ESC at the field question
    ASSERT_TRUE(t.waitUntil([&] { return t.screen().find("Start Search") == std::string::npos; }));
    t.settle();
    EXPECT_EQ(shownMsg(t), 1);
    t.send(key::meta('s') + key::Enter);  // an empty pattern cancels
    t.settle();
    EXPECT_EQ(t.screen().find("Start Search"), std::string::npos);
    EXPECT_EQ(p.quit(), 0);
}

TEST(Search, FindsWordsInWrappedLinesWithAndWithoutTheWholeTextSearch) {
    // A line longer than the screen wraps: "word needle" begins a display
    // line but not a stored one. (No quote prefix: a quoted line would carry
    // its prefix onto every display line.)
    std::string words;
    for (int i = 0; i < 16; ++i) words += "word ";
    std::string text = " XY: " + words + "needle lastword\r XY: firstword more\r\rMy answer.\r";
    Point p;
    p.addMsgs(Echo, {msg("Start"), msg("Quoted", text), msg("End")});
    ASSERT_TRUE(p.start());
    Terminal& t = *p.term;
    for (const char* pattern : {"needle", "NEEDLE", "ne+dle", "[n]eedle", "^word needle", "lastword$"}) {
        SCOPED_TRACE(pattern);
        t.send(search(pattern, "xi"));
        ASSERT_TRUE(waitMsg(t, 2));
        t.send(key::Esc + key::Esc);
        ASSERT_TRUE(waitMsg(t, 1));
        t.settle();
    }
    EXPECT_EQ(p.quit(), 0);
}

}  // namespace
