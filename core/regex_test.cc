/*
 * Checks the Regex wrapper against the GNU library: case-blind matching through a translate table,
 * groups and register offsets read through Regs, and failed compiles and moves. The register test
 * reuses one Regs for two Regex objects, so registers filled for one pattern buffer are handed to
 * another.
 */
#include "core/regex.h"

#include <gtest/gtest.h>

#include "core/charset.h"

namespace {

TEST(Regex, CaseBlindWithUmlauts) {
    Regex re;
    ASSERT_EQ(re.compile("gr\xFC\xDF|\xE4rger", RE_SYNTAX_POSIX_EGREP, RE_ICASE_TRANS_MAP),
              nullptr);
    EXPECT_TRUE(
        re.found("Viele GR\xDC\xDF"
                 "E"));
    EXPECT_TRUE(re.found("\xC4RGER"));
    EXPECT_FALSE(re.found("grusse"));

    Regex exact;
    ASSERT_EQ(exact.compile("gr\xFC\xDF"), nullptr);
    // Without a translate table the upper-case bytes are a different sequence, so the same word in
    // capitals does not match.
    EXPECT_FALSE(exact.found("GR\xDC\xDF"));
    EXPECT_TRUE(exact.found("gr\xFC\xDF"));
}

TEST(Regex, IntervalsGroupsAndRegisters) {
    Regex re;
    ASSERT_EQ(re.compile("^(Re)(\\^[0-9]{1,3})?: (.*)$"), nullptr);
    Regs regs;
    std::string s = "Re^12: Hallo";
    // Group 2 is "^12" at offsets 2 to 5, and group 3 begins after ": " at offset 7, so its
    // substring is "Hallo".
    ASSERT_EQ(re.search(s.data(), int(s.size()), 0, int(s.size()), &regs), 0);
    EXPECT_EQ(regs.start(2), 2);
    EXPECT_EQ(regs.end(2), 5);
    EXPECT_EQ(s.substr(size_t(regs.start(3))), "Hallo");
    // An index past num_regs yields -1 without touching the arrays.
    EXPECT_EQ(regs.start(99), -1);
    // The interval allows at most three digits and ':' must follow them; the pattern is anchored
    // with ^, so no later start can match.
    EXPECT_FALSE(re.found("Re^1234: x"));

    // The same registers serve another pattern without leaking.
    Regex other;
    ASSERT_EQ(other.compile("l+"), nullptr);
    // "ll" of "Hallo" starts at offset 9, so match returns its length 2.
    EXPECT_EQ(other.match(s.data(), int(s.size()), 9, &regs), 2);
    EXPECT_EQ(regs.start(0), 9);
    // The whole line matches from offset 0, so the length equals the size, 12.
    EXPECT_EQ(re.match(s.data(), int(s.size()), 0, &regs), int(s.size()));
}

TEST(Regex, ErrorsAndMoves) {
    Regex re;
    // An unbalanced parenthesis fails to compile; the object stays uncompiled and found gets -1
    // from search.
    EXPECT_NE(re.compile("(ab"), nullptr);
    EXPECT_FALSE(re.compiled());
    EXPECT_FALSE(re.found("ab"));
    ASSERT_EQ(re.compile("b+", RE_SYNTAX_POSIX_EGREP, RE_ICASE_TRANS_MAP), nullptr);
    Regex moved(std::move(re));
    // The source of a move reports not compiled; the target keeps the translate table, so "BB"
    // still matches "b+".
    EXPECT_FALSE(re.compiled());
    EXPECT_TRUE(moved.found("aBBa"));
    Regex assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.found("xb"));
}

}  // namespace
