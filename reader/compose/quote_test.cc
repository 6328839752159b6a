/*
 * Runs each table case through the four prefix functions after compiling the pattern, and checks
 * that no line is quoted while _QUOTE_on is cleared.
 */
#include "reader/compose/quote.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char* line;
    int depth;
    int pos;
    const char* prefix;
    const char* deeper;
};

// Example: "  >  > x" has the six-byte prefix "  >  >", so its position is 7, and the deeper
// prefix keeps only the empty innermost initials. Digits are outside [A-Za-z], so "12>" does not
// match.
const QuoteCase Cases[] = {
    {" JS> text", 1, 5, " JS>", " JS>> "},
    {">text", 1, 2, ">", " >> "},
    {"", 0, 0, "", ""},
    {" text without quote", 0, 0, "", ""},
    {" AB>> text", 2, 6, " AB>>", " AB>>> "},
    {" AB>> CD> text", 3, 10, " AB>> CD>", " CD>>>> "},
    {"AB>", 1, 4, "AB>", " AB>> "},
    {"  >  > x", 2, 7, "  >  >", " >>> "},
    {"a -> b", 0, 0, "", ""},
    {"Ab> CD>> ef", 3, 9, "Ab> CD>>", " CD>>>> "},
    {"12> digits are no initials", 0, 0, "", ""},
};

class QuoteTest : public ::testing::Test {
protected:
    // Compiled anew for each test because the second test clears _QUOTE_on.
    void SetUp() override { ASSERT_EQ(initquote(), 1); }
};

TEST_F(QuoteTest, PrefixFunctions) {
    for (const QuoteCase& c : Cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(IsQuote(c.line), c.depth);
        EXPECT_EQ(GetQuotePos(c.line), c.pos);
        EXPECT_EQ(GetQuote(c.line), c.prefix);
        EXPECT_EQ(TransQuote(c.line), c.deeper);
    }
}

TEST_F(QuoteTest, NothingIsQuotedWithoutThePattern) {
    _QUOTE_on = 0;
    EXPECT_EQ(IsQuote(" JS> text"), 0);
    EXPECT_EQ(GetQuotePos(" JS> text"), 0);
    EXPECT_EQ(GetQuote(" JS> text"), "");
    EXPECT_EQ(TransQuote(" JS> text"), "");
    // Recompiling sets _QUOTE_on back to 1, and the same line then counts as quoted again.
    initquote();
    EXPECT_EQ(IsQuote(" JS> text"), 1);
}

}  // namespace
