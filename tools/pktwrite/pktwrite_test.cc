/*
 * Checks the packet writer by reading its bytes back. le16 and cstr decode little-endian words and
 * NUL-ended strings, and parseMessages walks the packed messages after the 58-byte header the way
 * a tosser does: it stops at a zero type word and then demands that exactly two bytes remain.
 * Header tests compare words at fixed offsets, and packet tests go through parseMessages. The rest
 * cover echoText, address parsing and printing, writing files, and the kivpkt program run as a
 * child process through the kivtest helpers. sampleHeader gives a 2+ header from 2:240/5 to point
 * 1 of the same node, with a six-character password.
 */
#include "tools/pktwrite/pktwrite.h"

#include <gtest/gtest.h>

#include "tests/support/testutil.h"

namespace {

// b.at throws when fewer than two bytes remain at `at`, so a truncated packet fails the test
// instead of reading past the end.
uint16_t le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b.at(at)) | (uint8_t(b.at(at + 1)) << 8));
}

/// One packed message read back from packet bytes the way a tosser walks them.
struct Parsed {
    // Filled from the fixed part in its packet order: type at 0, then nodes, nets, attribute and
    // cost at 2 to 12.
    uint16_t Type, OrigNode, DestNode, OrigNet, DestNet, Attr, Cost;
    std::string Date, To, From, Subject, Text;
};

// Returns the bytes from pos up to the next NUL and moves pos just past that NUL, so consecutive
// calls read consecutive fields.
std::string cstr(const std::string& b, size_t& pos) {
    size_t nul = b.find('\0', pos);
    EXPECT_NE(nul, std::string::npos);
    std::string s = b.substr(pos, nul - pos);
    pos = nul + 1;
    return s;
}

std::vector<Parsed> parseMessages(const std::string& b) {
    std::vector<Parsed> out;
    size_t pos = PktHeaderSize;
    // The type word of each message is 2; a zero word is the first of the two terminator bytes
    // that buildPacket appends.
    while (le16(b, pos) != 0) {
        Parsed p;
        p.Type = le16(b, pos);
        p.OrigNode = le16(b, pos + 2);
        p.DestNode = le16(b, pos + 4);
        p.OrigNet = le16(b, pos + 6);
        p.DestNet = le16(b, pos + 8);
        p.Attr = le16(b, pos + 10);
        p.Cost = le16(b, pos + 12);
        p.Date = b.substr(pos + 14, 20);
        // 14 fixed bytes plus the 20-byte date come before the four NUL-ended strings.
        pos += 34;
        p.To = cstr(b, pos);
        p.From = cstr(b, pos);
        p.Subject = cstr(b, pos);
        p.Text = cstr(b, pos);
        out.push_back(p);
    }
    // pos now points at the zero word, so pos + 2 == size means nothing follows the terminator;
    // for an empty packet pos is 58 and size is 60.
    EXPECT_EQ(pos + 2, b.size()) << "packet must end with exactly two NUL bytes";
    return out;
}

PktHeaderFields sampleHeader() {
    PktHeaderFields h;
    h.Orig = {2, 240, 5, 0};
    h.Dest = {2, 240, 5, 1};
    h.Password = "SECRET";
    return h;
}

TEST(PktHeader, TypeTwoPlusFieldsSitAtTheirOffsets) {
    PktHeaderFields h = sampleHeader();
    h.Orig = {3, 1001, 77, 4};
    h.Dest = {21, 65535, 6, 9};
    // Edge values: net 65535 is the largest word, and month 0 is January because months count from
    // 0.
    h.Year = 2027, h.Month = 0, h.Day = 31, h.Hour = 23, h.Minute = 59, h.Second = 58;
    const std::string b = buildPacketHeader(h);
    ASSERT_EQ(b.size(), 58u);
    // Offsets 46 to 52 repeat the zones and add the points for 2+; offset 16 (baud) is always
    // written as 0 and is not listed.
    const struct { size_t at; uint16_t want; } fields[] = {
        {0, 77}, {2, 6}, {4, 2027}, {6, 0}, {8, 31}, {10, 23}, {12, 59}, {14, 58}, {18, 2},
        {20, 1001}, {22, 65535}, {34, 3}, {36, 21}, {44, 0x0001}, {46, 3}, {48, 21}, {50, 4}, {52, 9},
    };
    for (const auto& f : fields) EXPECT_EQ(le16(b, f.at), f.want) << "offset " << f.at;
    // The validation copy is the capability word byte-swapped: 0x00 0x01.
    EXPECT_EQ(b[40], 0);
    EXPECT_EQ(b[41], 1);
    // The password field is 8 bytes at 26; the six characters are followed by two NUL bytes of the
    // zero-filled header.
    EXPECT_EQ(b.substr(26, 8), std::string("SECRET\0\0", 8));
}

TEST(PktHeader, PlainTypeTwoLeavesTheTwoPlusFieldsEmpty) {
    PktHeaderFields h = sampleHeader();
    h.Plus = false;
    h.Type = 1;
    h.Password = "LONGERTHAN8";
    const std::string b = buildPacketHeader(h);
    EXPECT_EQ(le16(b, 18), 1);
    EXPECT_EQ(le16(b, 34), 2);  // FTS-0001 zones are written either way
    EXPECT_EQ(le16(b, 36), 2);
    // Bytes 38 to 57 stay zero without Plus, including byte 41, so a reader sees no 2+ marker.
    EXPECT_EQ(b.substr(38), std::string(20, '\0'));
    // A password longer than 8 characters is cut to its first 8.
    EXPECT_EQ(b.substr(26, 8), "LONGERTH");
}

TEST(PktPacket, MessagesAreWalkableAndTheFieldsSurvive) {
    PktMessageFields a;
    a.Orig = {2, 240, 5, 0};
    a.Dest = {2, 241, 1, 3};
    a.Attr = 0x0101;
    a.Cost = 7;
    a.ToName = "Point User";
    a.FromName = "Boss";
    a.Subject = "First";
    a.Text = "\x01" "INTL 2:241/1 2:240/5\rline\r";
    PktMessageFields b;
    // Longer than 19 characters: the writer keeps 19 and adds one NUL, as checked for
    // msgs[1].Date.
    b.DateTime = "01 Jan 27  00:00:00 and far too long";
    b.Text = echoText("FIDO.GER", {"Hello", "\x8e\x99"}, {2, 240, 5, 0});
    // The field is written with c_str semantics, so everything after the NUL is dropped.
    b.Subject = std::string("cut\0here", 8);  // a NUL ends a field

    const auto msgs = parseMessages(buildPacket(sampleHeader(), {a, b}));
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].Type, 2);
    EXPECT_EQ(msgs[0].OrigNode, 5);
    EXPECT_EQ(msgs[0].OrigNet, 240);
    EXPECT_EQ(msgs[0].DestNode, 1);
    EXPECT_EQ(msgs[0].DestNet, 241);
    EXPECT_EQ(msgs[0].Attr, 0x0101);
    EXPECT_EQ(msgs[0].Cost, 7);
    // The default DateTime has 19 characters, so one NUL pads it to 20.
    EXPECT_EQ(msgs[0].Date, std::string("15 Dec 26  12:00:00\0", 20));
    EXPECT_EQ(msgs[0].To, "Point User");
    EXPECT_EQ(msgs[0].From, "Boss");
    EXPECT_EQ(msgs[0].Subject, "First");
    EXPECT_EQ(msgs[0].Text, a.Text);
    EXPECT_EQ(msgs[1].Date, std::string("01 Jan 27  00:00:00\0", 20));
    EXPECT_EQ(msgs[1].Subject, "cut");
    EXPECT_EQ(msgs[1].Text, b.Text);
}

TEST(PktPacket, EmptyPacketIsHeaderAndTerminator) {
    const std::string b = buildPacket(sampleHeader(), {});
    // 58 header bytes plus the 2-byte terminator.
    EXPECT_EQ(b.size(), 60u);
    EXPECT_EQ(b.substr(58), std::string(2, '\0'));
}

TEST(PktEchoText, HasTheLinesOfAnEchomailInOrder) {
    const std::string t = echoText("LOCAL.TEST", {"one", "two"}, {2, 240, 5, 3}, "My place");
    // rfind(x, 0) == 0 tests for a prefix; the point 3 is nonzero, so the address in the MSGID
    // carries ".3".
    EXPECT_EQ(t.rfind("AREA:LOCAL.TEST\r\x01MSGID: 2:240/5.3 ", 0), 0u) << t;
    const size_t body = t.find("\rone\rtwo\r--- kivpkt\r * Origin: My place (2:240/5.3)\r");
    ASSERT_NE(body, std::string::npos) << t;
    // SEEN-BY and PATH use only net and node, so the zone and point are absent.
    EXPECT_EQ(t.substr(t.find("SEEN-BY:")), "SEEN-BY: 240/5\r\x01PATH: 240/5\r");
    // Every call gets its own MSGID, even for the same content.
    const std::string again = echoText("LOCAL.TEST", {"one", "two"}, {2, 240, 5, 3}, "My place");
    EXPECT_NE(t, again);
}

TEST(PktAddr, ParsesFullAddressesOnly) {
    // "2:240" has only two parts and at least three are needed; "2:240/5." fails because a digit
    // must follow each separator; the fifth part of "2:240/5.1.2" stops the parse with '.' left
    // over; 70000 exceeds 0xFFFF.
    const struct { const char* text; bool ok; FidoAddr want; } cases[] = {
        {"2:240/5", true, {2, 240, 5, 0}},
        {"2:240/5.1", true, {2, 240, 5, 1}},
        {"65535:0/0.65535", true, {65535, 0, 0, 65535}},
        {"240/5", false, {}},
        {"2:240", false, {}},
        {"2:240/5.", false, {}},
        {"2:240/5.1.2", false, {}},
        {"2:70000/5", false, {}},
        {"2:240/5x", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // Pre-filled with 9s so that a success must overwrite all four parts, including point 0
        // for a three-part address.
        FidoAddr a{9, 9, 9, 9};
        EXPECT_EQ(parsePktAddr(c.text, a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a, c.want) << c.text;
        }
    }
    EXPECT_EQ(pktAddrText({2, 240, 5, 0}), "2:240/5");
    EXPECT_EQ(pktAddrText({2, 240, 5, 1}), "2:240/5.1");
}

TEST(PktWrite, WritesTheBytesAndReportsAFailure) {
    kivtest::TempDir dir;
    PktMessageFields m;
    m.Text = "x";
    ASSERT_TRUE(writePacket(dir / "a.pkt", sampleHeader(), {m}));
    EXPECT_EQ(kivtest::readFile(dir / "a.pkt"), buildPacket(sampleHeader(), {m}));
    // fopen fails because the subdirectory does not exist.
    EXPECT_FALSE(writePacket(dir / "missing/a.pkt", sampleHeader(), {m}));
    // /dev/full opens, but the write or the close fails with ENOSPC, and writePacket then reports
    // false.
    EXPECT_FALSE(writePacket("/dev/full", sampleHeader(), {m}));
}

// The command-line tool, run as a user would.
TEST(PktCli, WritesEchomailAndNetmailFromOptionsAndFiles) {
    kivtest::TempDir dir;
    kivtest::writeFile(dir / "body.txt", "first line\r\nsecond \x84 line\nlast");
    // The first --echo starts message one with its subject, CHRS and text file; --netmail starts
    // message two with its own origin, recipient, attribute and text, where a backslash-n becomes
    // CR.
    const auto r = kivtest::run({kivtest::binPath("kivpkt"), "--from", "2:240/5", "--to", "2:240/5.1", "--out",
                                 dir / "t.pkt", "--password", "pw", "--date", "2026-03-04 05:06:07",
                                 "--echo", "FIDO.GER", "--msg-from", "Anna Sample", "--msg-to", "All",
                                 "--subject", "Hello", "--chrs", "IBMPC 2", "--text-file", dir / "body.txt",
                                 "--netmail", "--msg-orig", "1:100/1.3", "--msg-to", "Point User", "--attr",
                                 "1", "--text", "a\\nb"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string b = kivtest::readFile(dir / "t.pkt");
    EXPECT_EQ(le16(b, 4), 2026);
    // The date 2026-03-04 05:06:07 gives month word 2, since months count from 0; offset 52 holds
    // the destination point 1 taken from --to.
    EXPECT_EQ(le16(b, 6), 2);  // month counts from 0
    EXPECT_EQ(le16(b, 14), 7);
    EXPECT_EQ(le16(b, 52), 1);
    // "pw" is followed by the zero padding of the 8-byte field.
    EXPECT_EQ(b.substr(26, 3), std::string("pw\0", 3));

    const auto msgs = parseMessages(b);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].Date, std::string("04 Mar 26  05:06:07\0", 20));
    EXPECT_EQ(msgs[0].From, "Anna Sample");
    EXPECT_EQ(msgs[0].Subject, "Hello");
    const std::string& e = msgs[0].Text;
    // CHRS comes before MSGID, directly after the AREA line.
    EXPECT_EQ(e.rfind("AREA:FIDO.GER\r\x01" "CHRS: IBMPC 2\r\x01MSGID: 2:240/5 ", 0), 0u) << e;
    // CRLF and lone LF line ends of the text file both become a single CR.
    EXPECT_NE(e.find("\rfirst line\rsecond \x84 line\rlast\r--- kivpkt\r * Origin: "), std::string::npos) << e;

    // The fixed part takes net and node from --msg-orig, and the destination 240/5 from --to
    // without its point.
    EXPECT_EQ(msgs[1].OrigNet, 100);
    EXPECT_EQ(msgs[1].OrigNode, 1);
    EXPECT_EQ(msgs[1].DestNet, 240);
    EXPECT_EQ(msgs[1].DestNode, 5);
    EXPECT_EQ(msgs[1].Attr, 1);
    EXPECT_EQ(msgs[1].To, "Point User");
    // No --msg-from was given for this message, so the sender is "Sysop".
    EXPECT_EQ(msgs[1].From, "Sysop");
    // INTL lists destination then origin without points; FMPT and TOPT carry the origin point 3
    // and the destination point 1.
    EXPECT_EQ(msgs[1].Text.rfind("\x01INTL 2:240/5 1:100/1\r\x01" "FMPT 3\r\x01" "TOPT 1\r\x01MSGID: 1:100/1.3 ", 0),
              0u)
        << msgs[1].Text;
    EXPECT_NE(msgs[1].Text.find("\ra\rb\r--- kivpkt\r"), std::string::npos);
}

TEST(PktCli, RawTextAndPlainHeader) {
    kivtest::TempDir dir;
    const auto r = kivtest::run({kivtest::binPath("kivpkt"), "--from", "2:240/5", "--to", "2:240/5.1", "--out",
                                 dir / "r.pkt", "--2d", "--type", "1", "--netmail", "--raw", "--text", "just\\nthis"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string b = kivtest::readFile(dir / "r.pkt");
    EXPECT_EQ(le16(b, 18), 1);
    // --2d leaves byte 41 zero, so the header is plain type 2 even though the type word is 1.
    EXPECT_EQ(b[41], 0);
    const auto msgs = parseMessages(b);
    ASSERT_EQ(msgs.size(), 1u);
    // --raw stores the text as given, with no kludges, tear line or trailing CR.
    EXPECT_EQ(msgs[0].Text, "just\rthis");
}

TEST(PktCli, RefusesBadInputWithoutWritingAFile) {
    kivtest::TempDir dir;
    const std::string pkt = dir / "x.pkt";
    const std::vector<std::string> base = {kivtest::binPath("kivpkt"), "--from", "2:240/5", "--to", "2:240/5.1"};
    // "required" is reported because no --out is given, and "before the first --echo" because
    // --subject comes before any message starts.
    const struct { std::vector<std::string> extra; const char* says; } cases[] = {
        {{"--out", pkt, "--echo", "A", "--text-file", dir / "nope"}, "cannot read"},
        {{"--out", pkt, "--subject", "x"}, "before the first --echo"},
        {{"--echo", "A"}, "required"},
        {{"--out", pkt, "--to", "240/5"}, "bad address"},
        {{"--out", pkt, "--bogus"}, "unknown option"},
        {{"--out", pkt, "--echo"}, "needs a value"},
        {{"--out", pkt, "--password", "123456789"}, "at most 8"},
        {{"--out", pkt, "--date", "yesterday"}, "bad date"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = base;
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        const auto r = kivtest::run(argv);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // This holds even for the unreadable text file, which is found only after the options are
        // parsed.
        EXPECT_FALSE(kivtest::exists(pkt)) << c.says;
    }
    const auto help = kivtest::run({kivtest::binPath("kivpkt"), "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: kivpkt"), std::string::npos);
}

}  // namespace
