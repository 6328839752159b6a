/*
 * Tests the address helpers with gtest tables: Str2Addr parsing against a fixed current aka,
 * AddrMatch route patterns, getkey packing and ordering, the shape of the DateTime text, and
 * addrtostr. The Str2Addr fixture points the global Aka at its own AkaRec before each test and
 * sets it back to null afterwards, so only tests inside that fixture see a current aka to complete
 * partial input from.
 */
#include "core/addr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>

#include "core/config.h"

namespace {

// One table row: the input text, the expected return code, and the address, which is compared only
// when the code is 0.
struct Str2AddrCase {
    const char* text;
    int result;
    FidoAddr addr;  // expected when result is 0
};

class Str2AddrTest : public ::testing::Test {
  protected:
    // The current aka 2:240/5.1 supplies the missing parts, so "12" becomes 2:240/12.0 and ".7"
    // becomes 2:240/5.7.
    void SetUp() override {
        aka_.Zone = 2;
        aka_.Net = 240;
        aka_.Node = 5;
        aka_.Point = 1;
        Aka = &aka_;
    }
    // Aka must not keep pointing at aka_, which is destroyed with the fixture.
    void TearDown() override { Aka = nullptr; }
    AkaRec aka_;
};

TEST_F(Str2AddrTest, CompletesPartialInputFromCurrentAka) {
    // Rows cover full addresses, partial forms completed from the aka, a name before the address
    // and a domain after it, blanks after separators, and a net above 16 bits that wraps (70000 &
    // 0xffff = 4464). They also cover rejected shapes such as a trailing blank, a leading '@',
    // repeated separators and a zone with no node.
    const Str2AddrCase cases[] = {
        {"2:240/5", 0, {2, 240, 5, 0}},
        {"1:105/42.7", 0, {1, 105, 42, 7}},
        {"12", 0, {2, 240, 12, 0}},
        {"241/3", 0, {2, 241, 3, 0}},
        {"241/3.9", 0, {2, 241, 3, 9}},
        {"5.3", 0, {2, 240, 5, 3}},
        {".7", 0, {2, 240, 5, 7}},
        {"Bloggs 2:240/5@fidonet", 0, {2, 240, 5, 0}},
        {"  2:  240/ 5", 0, {2, 240, 5, 0}},
        {"3:70000/1", 0, {3, 70000 & 0xffff, 1, 0}},
        {"", 1, {}},
        {"abc", 1, {}},
        {"2:", 1, {}},
        {"2:240/", 1, {}},
        {"2:240/5.x", 1, {}},
        {"2:5", 1, {}},
        {"2:240/5 ", 1, {}},
        {".", 1, {}},
        {".7x", 1, {}},
        {"2/3/4", 1, {}},
        {"2:3:4", 1, {}},
        {"@2:240/5", 1, {}},
    };
    for (const auto& c : cases) {
        // Filled with 9s so that a failed parse can be checked to leave every field untouched.
        FidoAddr addr{9, 9, 9, 9};
        std::string text = c.text;
        EXPECT_EQ(Str2Addr(text.c_str(), &addr), c.result) << c.text;
        // Comparing the buffer after the call pins that Str2Addr does not change the text it
        // parses.
        EXPECT_EQ(text, c.text);
        if (c.result == 0)
            EXPECT_EQ(addr, c.addr) << c.text << " gave " << addrtostr(addr);
        else
            EXPECT_EQ(addr, (FidoAddr{9, 9, 9, 9}))
                << c.text << ": a failed parse leaves the address";
    }
}

// With no current aka, the missing zone and net come out as 0: "7.2" gives 0:0/7.2.
TEST_F(Str2AddrTest, WithoutAkaMissingPartsAreZero) {
    Aka = nullptr;
    FidoAddr addr;
    ASSERT_EQ(Str2Addr("7.2", &addr), 0);
    EXPECT_EQ(addr, (FidoAddr{0, 0, 7, 2}));
}

// Zero in net, node or point matches any value, but the zone is always compared. A route with zone
// 0 matches nothing, not even an equal address, and a route with point 3 does not match point 0.
TEST(AddrMatch, ZeroIsAnyExceptInZone) {
    const struct {
        RouteRec route;
        FidoAddr addr;
        int match;
    } cases[] = {
        {{2, 0, 0, 0}, {2, 240, 5, 1}, 1},   {{2, 0, 0, 0}, {1, 240, 5, 1}, 0},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0},     {{0, 240, 5, 0}, {0, 240, 5, 0}, 0},
        {{2, 240, 0, 0}, {2, 240, 9, 0}, 1}, {{2, 240, 0, 0}, {2, 241, 9, 0}, 0},
        {{2, 240, 5, 0}, {2, 240, 5, 8}, 1}, {{2, 240, 5, 3}, {2, 240, 5, 3}, 1},
        {{2, 240, 5, 3}, {2, 240, 5, 0}, 0}, {{2, 240, 5, 3}, {2, 240, 6, 3}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddrMatch(c.route, c.addr), c.match)
            << c.route.Zone << ":" << c.route.Net << "/" << c.route.Node << "." << c.route.Point
            << " vs " << addrtostr(c.addr);
}

// Each part fills its own 16-bit field: 2:240/5 is 2<<48 | 240<<32 | 5<<16, point 3 adds 3, and
// all parts at 65535 set every bit. Because zone and net sit highest, keys sort by net before
// node, so 2:240/5 comes before 2:1000/1.
TEST(GetKey, PacksFourPartsAndTreatsMissingPointAsZero) {
    const uint64_t node = (uint64_t(2) << 48) | (uint64_t(240) << 32) | (uint64_t(5) << 16);
    EXPECT_EQ(getkey("2:240/5"), node);
    EXPECT_EQ(getkey("2:240/5.0"), node);
    EXPECT_EQ(getkey("2:240/5.3"), node | 3);
    EXPECT_EQ(getkey("65535:65535/65535.65535"), ~uint64_t(0));
    EXPECT_LT(getkey("2:240/5"), getkey("2:1000/1"));
}

// TZ is forced to UTC for the call and then restored or unset, with tzset after each change so the
// time conversion picks it up.
TEST(DateTimeText, FtsFormWithEnglishMonth) {
    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    char buf[32];
    // Filling with 'x' lets byte 20 show whether DateTime wrote past its 19 characters and
    // terminator.
    std::memset(buf, 'x', sizeof buf);
    DateTime(buf);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(buf[19], '\0');
    EXPECT_EQ(buf[20], 'x');  // never writes past the 20 bytes
    EXPECT_TRUE(std::regex_match(
        std::string(buf), std::regex("[0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                     "[0-9]{2}  [0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << buf;
}

TEST(AddrToStr, PrintedForm) {
    // The point is printed even when it is 0.
    EXPECT_EQ(addrtostr({2, 240, 1, 0}), "2:240/1.0");
}

}  // namespace
