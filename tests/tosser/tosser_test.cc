// kivsort end to end: packets in a temporary inbound, the real binary, and the
// message base files it leaves behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "core/msgbase.h"
#include "tests/support/testutil.h"
#include "tools/pktwrite/pktwrite.h"

using namespace kivtest;

namespace {

// One message area as area() reads it back: the header records in file order, each record's text,
// and the area data record.
struct Area {
    std::vector<MsgHdrRec> hdr;
    std::vector<std::string> text;
    MsgDataRec data;
};

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

/// True when the log holds a line with level mark `mark` and message `text`.
bool logged(const std::string& log, char mark, const std::string& text) {
    // Lines look like "- [15 Dec 26  04:01:00 util(11)] first line": the first character is the
    // mark and the message follows the first ")] ". For that line, mark '-' and text "first line"
    // match; the message must match exactly.
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        // A last line without a newline is still checked.
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        const size_t body = line.find(")] ");
        if (!line.empty() && line[0] == mark && body != std::string::npos && line.substr(body + 3) == text) return true;
        at = end + 1;
    }
    return false;
}

// Each test gets its own scratch directory holding the base, inbound, copy, outbound and nodelist
// directories, log and configuration. Tests change copy, keep, unpacker or extra first; toss()
// then writes the configuration from them and runs kivsort.
class Toss : public ::testing::Test {
protected:
    TempDir t;
    // Every directory path ends in '/' because TempDir::operator/ appends directly.
    std::string base = t / "base/", in = t / "in/", copy = t / "copy/", log = t / "log";
    std::string cfg = t / "kivrarc";
    bool keep = false;
    std::string unpacker = "/bin/true";
    std::string extra;  ///< more configuration lines

    // All five directories named in the configuration exist before kivsort reads it.
    void SetUp() override {
        for (const std::string& d : {base, in, copy, t / "out/", t / "nl/"}) makeDirs(d);
    }

    // The profile gives two addresses, 2:240/5.1 and 2:241/1.0; packets addressed elsewhere are
    // handled as alien. Lines in extra go in before the profile.
    void writeConfig() {
        writeFile(cfg, "msgbasepath " + base + "\ninboundpath " + in + "\ncopypath " + copy +
                           "\noutboundpath " + t / "out/" + "\nnodelistpath " + t / "nl/" + "\nlog " + log +
                           " 100\npacker /bin/true\nunpacker " + unpacker + "\nkeeppkt " +
                           (keep ? "yes" : "no") + "\n" + extra +
                           "profile Test User\n2:240/5.1 fidonet x out 2:*\n2:241/1.0 fidonet x out 1:*\nend\n");
    }

    RunResult toss(std::vector<std::string> args = {}) {
        writeConfig();
        std::vector<std::string> argv = {binPath("kivsort"), "-c", cfg};
        argv.insert(argv.end(), args.begin(), args.end());
        // TZ fixes the dates kivsort writes, and HOME points "~" at the scratch directory.
        return run(argv, {{"TZ", "UTC"}, {"LANG", "C"}, {"HOME", t.path()}});
    }

    // By default the packet goes to the first profile address, from its node 2:240/5.0.
    static PktHeaderFields header(FidoAddr dest = {2, 240, 5, 1}) {
        PktHeaderFields h;
        h.Orig = {2, 240, 5, 0};
        h.Dest = dest;
        return h;
    }

    void packet(const std::string& name, const std::vector<PktMessageFields>& msgs, const PktHeaderFields& h = header()) {
        // A failing ASSERT here ends only this helper; the calling test carries on.
        ASSERT_TRUE(writePacket(in + name, h, msgs));
    }

    // The default recipient is the profile name, which makes the message personal.
    static PktMessageFields netmail(const std::string& text, const std::string& to = "Test User",
                                  const std::string& subject = "Subject") {
        PktMessageFields m;
        m.Orig = {1, 100, 1, 0};
        m.Dest = {2, 240, 5, 0};
        m.ToName = to;
        m.FromName = "Sender";
        m.Subject = subject;
        m.Text = text;
        return m;
    }

    static PktMessageFields echo(const std::string& area, const std::string& body, const std::string& to = "All",
                               const std::string& from = "Sender", const std::string& subject = "Subject") {
        // The "AREA:<name>\r" line in front of the body is what makes the message echomail for
        // that area.
        PktMessageFields m = netmail("AREA:" + area + "\r" + body, to, subject);
        m.FromName = from;
        return m;
    }

    // Files of an area that was never created read as empty strings, giving no records and a
    // default data record.
    Area area(const std::string& name) {
        Area a;
        const std::string dir = base + "+" + name + "/";
        const std::string h = readFile(dir + "header"), txt = readFile(dir + "text"), d = readFile(dir + "data");
        for (size_t at = 0; at + HdrSize <= h.size(); at += HdrSize) {
            a.hdr.push_back(decodeMsgHdr(reinterpret_cast<const uint8_t*>(h.data() + at)));
            const MsgHdrRec& m = a.hdr.back();
            // Each record's text is TextBlocks blocks starting at block TextBlock, cut at the
            // first NUL.
            std::string s = txt.substr(size_t(m.TextBlock) * BlockSize, size_t(m.TextBlocks) * BlockSize);
            a.text.push_back(s.substr(0, s.find('\0')));
        }
        // The data record is decoded only when the file holds exactly one.
        if (d.size() == DataSize) a.data = decodeMsgData(reinterpret_cast<const uint8_t*>(d.data()));
        return a;
    }
};

// Formats an address as zone:net/node.point, the form kivsort prints.
std::string addr(const FidoAddr& a) {
    return std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node) + "." +
           std::to_string(a.Point);
}

// --- The run -----------------------------------------------------------------

TEST_F(Toss, CommandLineErrors) {
    // Each error exits with 1. A missing file named with -c gives the message that names
    // ~/.kivrarc, not the given path.
    writeConfig();
    RunResult r = run({binPath("kivsort"), "--bogus"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Unknown param '--bogus'!"));
    r = run({binPath("kivsort"), "-c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "No config-file specified!"));
    r = run({binPath("kivsort"), "-c", t / "missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Error while parsing ~/.kivrarc"));
}

TEST_F(Toss, NothingToToss) {
    // With an empty inbound the run exits with 0, not 100.
    RunResult r = toss();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.err, "Nothing to toss!\n"));
    const std::string l = readFile(log);
    // rfind with start 0 tests that the log begins with a '*' line.
    EXPECT_EQ(l.rfind("* [", 0), 0u) << l;
    EXPECT_TRUE(contains(l, " kivsort(")) << l;
    EXPECT_TRUE(logged(l, '*', "Kivra running in TossMode"));
    EXPECT_TRUE(logged(l, '+', "Nothing to toss"));
    // The run's last log line is followed by an empty line.
    EXPECT_TRUE(contains(l, ")] Leaving TossMode\n\n"));
    // The lock is removed when the run ends.
    EXPECT_FALSE(exists(base + "LOCK"));
}

// A packet for an address outside the profile is moved to the copy path with its destination
// appended, and nothing of it is tossed.
TEST_F(Toss, AlienPacketIsRenamedWithItsAddress) {
    packet("0000alie.pkt", {netmail("hello\r")}, header({2, 240, 6, 0}));
    RunResult r = toss();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.err, "0000alie.pkt -> 2:240/6.0 ALIEN - not tossed\n"));
    EXPECT_TRUE(logged(readFile(log), '!', "0000alie.pkt -> 2:240/6.0 ALIEN - not tossed"));
    EXPECT_EQ(listDir(copy), std::vector<std::string>{"0000alie.pkt.2.240.6.0"});
    EXPECT_TRUE(listDir(in).empty());
    EXPECT_FALSE(exists(base + "+NETMAIL"));
}

// When the target name is taken, ".1" is appended and the earlier file is left as it was.
TEST_F(Toss, RefusedPacketNeverReplacesOneKeptEarlier) {
    writeFile(copy + "0000alie.pkt.2.240.6.0", "earlier");
    packet("0000alie.pkt", {netmail("hello\r")}, header({2, 240, 6, 0}));
    EXPECT_EQ(toss().status, 0);
    EXPECT_EQ(readFile(copy + "0000alie.pkt.2.240.6.0"), "earlier");
    EXPECT_TRUE(exists(copy + "0000alie.pkt.2.240.6.0.1"));
}

// A type 1 packet is refused but kept in the copy path under the name an alien packet would get,
// with its destination appended.
TEST_F(Toss, Type1PacketIsRefused) {
    PktHeaderFields h = header();
    h.Type = 1;
    packet("0000typ1.pkt", {netmail("hello\r")}, h);
    RunResult r = toss();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.err, "0000typ1.pkt PKT-VERSION(1) != 2\n"));
    EXPECT_TRUE(logged(readFile(log), '!', "0000typ1.pkt PKT-VERSION(1) != 2"));
    EXPECT_EQ(listDir(copy), std::vector<std::string>{"0000typ1.pkt.2.240.5.1"});
}

// A 2D packet (Plus false) with zone 0 and no point is matched to the point address 2:240/5.1.
// Tossing mail gives exit status 100; the progress line on stderr starts with a carriage return.
TEST_F(Toss, TwoDPacketMatchesThePointAka) {
    PktHeaderFields h = header({0, 240, 5, 0});
    h.Plus = false;
    packet("0000two.pkt", {netmail("hello\r")}, h);
    RunResult r = toss();
    EXPECT_EQ(r.status, 100);
    EXPECT_TRUE(contains(r.err, "\r0000two.pkt -> 2:240/5.1 (2D) [1]\n")) << r.err;
    EXPECT_TRUE(logged(readFile(log), '-', "0000two.pkt -> 2:240/5.1 (2D) [1]"));
    EXPECT_TRUE(logged(readFile(log), '-', "Processed 1 Packets"));
    EXPECT_EQ(area("NETMAIL").hdr.size(), 1u);
}

// Zone 3 doesn't match zone 2, so the first packet is alien; the empty packet to the second
// address is still accepted and gives 100.
TEST_F(Toss, FourDPacketNeedsZoneAndPoint) {
    packet("0000four.pkt", {netmail("hello\r")}, header({3, 240, 5, 1}));
    packet("0000ok.pkt", {}, header({2, 241, 1, 0}));
    RunResult r = toss();
    EXPECT_EQ(r.status, 100);  // addressed, even without a message
    EXPECT_TRUE(contains(r.err, "0000four.pkt -> 3:240/5.1 ALIEN - not tossed"));
    EXPECT_TRUE(logged(readFile(log), '-', "0000ok.pkt -> 2:241/1.0 (4D) [0]"));
}

// Packets are taken in order of modification time, not name: bbbb, set to 1000000, is tossed
// before aaaa at 2000000.
TEST_F(Toss, PacketsAreTossedOldestFirst) {
    packet("0000aaaa.pkt", {echo("ORDER", "newer\r")});
    packet("0000bbbb.pkt", {echo("ORDER", "older\r")});
    timespec times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (in + "0000bbbb.pkt").c_str(), times, 0), 0);
    times[0].tv_sec = times[1].tv_sec = 2000000;
    ASSERT_EQ(utimensat(AT_FDCWD, (in + "0000aaaa.pkt").c_str(), times, 0), 0);
    ASSERT_EQ(toss().status, 100);
    Area a = area("ORDER");
    ASSERT_EQ(a.text.size(), 2u);
    EXPECT_EQ(a.text[0], "older\r");
    EXPECT_EQ(a.text[1], "newer\r");
    EXPECT_TRUE(logged(readFile(log), '-', "tossed 0 Net and 2 Echo mails"));
}

// Both keeppkt settings run in one test; the copy path is emptied at the start of each pass.
TEST_F(Toss, KeepPktPacksProcessedPacketsThenRemovesThem) {
    for (bool k : {false, true}) {
        SCOPED_TRACE(k);
        keep = k;
        for (const std::string& f : listDir(copy)) unlink((copy + f).c_str());
        packet("0000keep.pkt", {netmail("hi\r")});
        packet("0000alie.pkt", {netmail("hi\r")}, header({2, 240, 6, 0}));
        RunResult r = toss();
        EXPECT_EQ(r.status, 100);
        std::vector<std::string> files = listDir(copy);
        // A name with ".pkt" at offset 8 and length 12 is a plain processed packet; the alien one
        // has its address appended and is not counted.
        EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto& f) { return f.find(".pkt") == 8 && f.size() == 12; }), 0);
        EXPECT_TRUE(exists(copy + "0000alie.pkt.2.240.6.0"));
        const auto tgz = std::find_if(files.begin(), files.end(), [](auto& f) { return contains(f, ".tgz"); });
        // Only keeppkt yes produces an archive, and it holds just the tossed packet, not the alien
        // one.
        EXPECT_EQ(tgz != files.end(), k);
        if (tgz != files.end()) {
            EXPECT_TRUE(contains(r.err, "Packing Pkt to " + copy + *tgz));
            RunResult l = run({"/bin/tar", "tzf", copy + *tgz});
            EXPECT_EQ(l.out, "0000keep.pkt\n");
        }
        EXPECT_TRUE(logged(readFile(log), '+', "Mail processed"));
    }
}

TEST_F(Toss, PacketsStayWhenPackingFails) {
    keep = true;
    packet("0000keep.pkt", {netmail("hi\r")});
    // The configuration is written here because run is called directly instead of toss().
    writeConfig();
    // No tar to be found: the archive cannot be made, so nothing is removed.
    RunResult r = run({binPath("kivsort"), "-c", cfg}, {{"TZ", "UTC"}, {"HOME", t.path()}, {"PATH", t / "nowhere"}});
    EXPECT_EQ(r.status, 100);
    EXPECT_TRUE(exists(copy + "0000keep.pkt"));
    EXPECT_TRUE(logged(readFile(log), '!', "Packing Pkt failed, packets kept in " + copy));
}

// The copy path holds a blank, a quote and "$(touch x)". If the shell ran it, x would appear in
// the working directory; the checks look for it in the scratch and inbound directories.
TEST_F(Toss, CopyPathIsQuotedForTheShell) {
    copy = t / "co py'$(touch x)/";
    makeDirs(copy);
    keep = true;
    packet("0000keep.pkt", {netmail("hi\r")});
    EXPECT_EQ(toss().status, 100);
    std::vector<std::string> files = listDir(copy);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(contains(files[0], ".tgz"));
    EXPECT_FALSE(exists(t / "x"));
    EXPECT_FALSE(exists(in + "x"));
}

TEST_F(Toss, MovingPacketsAcrossFileSystems) {
    copy = t / "mnt/";
    makeDirs(copy);
    // Mounting needs privileges the test may lack; then it is skipped.
    if (mount("tmpfs", copy.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    packet("0000alie.pkt", {netmail("hello\r")}, header({2, 240, 6, 0}));
    const std::string bytes = readFile(in + "0000alie.pkt");
    const RunResult r = toss();
    const std::string moved = readFile(copy + "0000alie.pkt.2.240.6.0");
    // The tmpfs is unmounted after its file is read and before the checks, so it is gone even when
    // a check fails.
    umount(copy.c_str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(moved, bytes);
    EXPECT_TRUE(listDir(in).empty());
}

TEST_F(Toss, BundlesAreUnpacked) {
    unpacker = t / "unpacker";
    // The fake unpacker appends each argument it gets to the calls file.
    writeFile(unpacker, "#!/bin/sh\necho \"$1\" >> " + t / "calls" + "\nexit 0\n", 0755);
    // Only the mo0 and th1 bundles with eight-character names are unpacked: the ".thx" file and
    // the short "abcd.th1" are not passed to the unpacker.
    for (const char* f : {"0000abcd.th1", "0000abcd.thx", "abcd.th1", "0000abcd.mo0"}) writeFile(in + f, "x");
    RunResult r = toss();
    EXPECT_EQ(readFile(t / "calls"), "0000abcd.mo0\n0000abcd.th1\n");
    EXPECT_TRUE(contains(r.err, "Expanding Packet 0000abcd.th1\n"));
    const std::string l = readFile(log);
    EXPECT_TRUE(logged(l, '+', "Unpacking archived Mail"));
    EXPECT_TRUE(logged(l, '-', "Expanding Packet 0000abcd.th1"));
    // A file that isn't a bundle stays in the inbound; an unpacked one is removed.
    EXPECT_TRUE(exists(in + "0000abcd.thx"));
    EXPECT_FALSE(exists(in + "0000abcd.th1"));
}

TEST_F(Toss, UnscannableInboundEndsWith2) {
    // The unpacker takes the inbound directory away before the packets are scanned.
    unpacker = t / "unpacker";
    writeFile(unpacker, "#!/bin/sh\nrm -rf " + in + "\nexit 0\n", 0755);
    writeFile(in + "0000abcd.th1", "x");
    // A missing inbound at scan time exits with 2.
    EXPECT_EQ(toss().status, 2);
    EXPECT_TRUE(logged(readFile(log), '!', "Can't stat InboundPath"));
}

TEST_F(Toss, QuietPrintsNothingButLogs) {
    packet("0000quie.pkt", {netmail("hello\r")});
    // With -q nothing goes to standard output or error; the log is still written.
    RunResult r = toss({"-q"});
    EXPECT_EQ(r.status, 100);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(logged(readFile(log), '-', "0000quie.pkt -> 2:240/5.1 (4D) [1]"));
}

// --- Import --------------------------------------------------------------------

TEST_F(Toss, NetmailAndEchomailFields) {
    // INTL sets zone, net and node of both ends, and FMPT and TOPT add the points, giving
    // 1:100/1.3 and 2:240/5.7.
    PktMessageFields net = netmail("first line\r\x01INTL 2:240/5 1:100/1\r\x01" "FMPT 3\r\x01TOPT 7\rbody\r");
    net.Attr = 0x0101;  // private, local
    net.DateTime = "01 Jan 26  10:00:00";
    // The area name "ftest" and "FTEST" below go to the same area, stored as FTEST.
    PktMessageFields noorigin = echo("ftest", "no origin here\r");
    noorigin.Attr = 0x0103;
    // The recipient name differs from the profile only in case; the origin line supplies the
    // echomail's sender address.
    PktMessageFields origin = echo("FTEST", "text\r * Origin: Somewhere (Berlin) (2:240/5.1)\rSEEN-BY: 240/5\r", "test USER");
    packet("0000flds.pkt", {net, noorigin, origin});
    RunResult r = toss();
    ASSERT_EQ(r.status, 100) << r.err;

    Area n = area("NETMAIL");
    ASSERT_EQ(n.hdr.size(), 1u);
    EXPECT_EQ(n.text[0], net.Text);  // the first line stays in the text
    EXPECT_EQ(addr(n.hdr[0].DestAddr), "2:240/5.7");
    EXPECT_EQ(addr(n.hdr[0].OrigAddr), "1:100/1.3");
    // The stored attribute is 0x0105 for the packet's 0x0101, and 0x0001 for the echomail's 0x0103
    // below.
    EXPECT_EQ(n.hdr[0].Attr, 0x0105);
    EXPECT_STREQ(n.hdr[0].DateWritten, "01 Jan 26  10:00:00");
    // Nineteen characters, the length of the written date above.
    EXPECT_EQ(std::strlen(n.hdr[0].DateArrived), 19u);
    EXPECT_STREQ(n.hdr[0].ToName, "Test User");
    EXPECT_STREQ(n.hdr[0].FromName, "Sender");
    EXPECT_EQ(n.hdr[0].Status, New | Personal);
    EXPECT_EQ(n.hdr[0].Status2, NewPersonal);
    // A single message has both links at 0xFFFF.
    EXPECT_EQ(n.hdr[0].MotherLink, 0xFFFF);
    EXPECT_EQ(n.hdr[0].NextSubjectLink, 0xFFFF);
    EXPECT_TRUE(n.data.AreaFlags & Netmail);
    EXPECT_EQ(n.data.NewMsgs, 1);
    EXPECT_EQ(n.data.NewPersonalMsgs, 1);

    Area e = area("FTEST");
    ASSERT_EQ(e.hdr.size(), 2u);
    EXPECT_EQ(e.text[0], "no origin here\r");  // the AREA line is not stored
    // Echomail without an origin line keeps both addresses all zero.
    EXPECT_EQ(addr(e.hdr[0].OrigAddr), "0:0/0.0");
    EXPECT_EQ(addr(e.hdr[0].DestAddr), "0:0/0.0");
    EXPECT_EQ(e.hdr[0].Attr, 0x0001);
    EXPECT_EQ(e.hdr[0].Status, New);
    EXPECT_EQ(addr(e.hdr[1].OrigAddr), "2:240/5.1");
    EXPECT_EQ(e.hdr[1].Status, New | Personal);  // the user's name in other case
    // Texts are stored one after another: the second starts at the block after the first one's
    // last.
    EXPECT_EQ(e.hdr[1].TextBlock, e.hdr[0].TextBlock + e.hdr[0].TextBlocks);
    EXPECT_EQ(e.data.NewMsgs, 2);
    EXPECT_EQ(e.data.NewPersonalMsgs, 1);
    // AreaAka holds zone, net and node of the first profile address.
    EXPECT_EQ(e.data.AreaAka[0], 2);
    EXPECT_EQ(e.data.AreaAka[1], 240);
    EXPECT_EQ(e.data.AreaAka[2], 5);
    EXPECT_STREQ(e.data.AreaName, "FTEST");
    EXPECT_TRUE(logged(readFile(log), '-', "tossed 1 Net and 2 Echo mails"));
}

// With a 2D header and no INTL, the destination zone comes from the header's zone field.
TEST_F(Toss, NetmailDestinationZoneFallsBackToTheOldHeaderField) {
    PktHeaderFields h = header({2, 240, 5, 0});
    h.Plus = false;
    packet("0000zone.pkt", {netmail("hi\r")}, h);
    ASSERT_EQ(toss().status, 100);
    EXPECT_EQ(addr(area("NETMAIL").hdr[0].DestAddr), "2:240/5.0");
}

// Each case gives a CHRS kludge, the input bytes and the bytes expected afterwards. The text and
// subject are both converted, the kludge stays in the text, the set name ignores case, and both an
// unknown set and a missing kludge are handled like IBMPC.
TEST_F(Toss, CharsetsAreConverted) {
    struct Case {
        const char* kludge;
        std::string in, out;
    } cases[] = {
        {"\x01" "CHRS: IBMPC 2\r", "\x84\x94\x81\xE1\xC9\xCD\x1B", "\xE4\xF6\xFC\xDF.=#"},
        {"\x01" "CHRS: LATIN-1 2\r", "\xE4\xE9\xC0\x1B", "\xE4\xE9##"},
        {"\x01" "CHRS: latin-1 2\r", "\xE9", "\xE9"},
        {"\x01" "CHRS: UTF-8 4\r", "\x84", "\xE4"},  // unknown set: IBM PC
        {"", "\x84", "\xE4"},
    };
    std::vector<PktMessageFields> msgs;
    for (const Case& c : cases) msgs.push_back(echo("CHARS", std::string(c.kludge) + c.in + "\r", "All", "Sender", c.in));
    packet("0000char.pkt", msgs);
    ASSERT_EQ(toss().status, 100);
    Area a = area("CHARS");
    ASSERT_EQ(a.hdr.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        std::string k = cases[i].kludge;
        EXPECT_EQ(a.text[i], k + cases[i].out + "\r");
        EXPECT_EQ(std::string(a.hdr[i].Subject), cases[i].out);
    }
}

TEST_F(Toss, TextBlockEdges) {
    std::vector<PktMessageFields> msgs;
    // Texts of 0, 254, 255 and 511 bytes give 1, 1, 2 and 3 blocks, the count (length + 1) /
    // BlockSize + 1 that the next test checks too.
    for (size_t len : {0, 254, 255, 511}) msgs.push_back(netmail(std::string(len, 'x')));
    packet("0000blks.pkt", msgs);
    ASSERT_EQ(toss().status, 100);
    Area a = area("NETMAIL");
    ASSERT_EQ(a.hdr.size(), 4u);
    EXPECT_EQ(a.hdr[0].TextBlocks, 1);
    EXPECT_EQ(a.hdr[1].TextBlocks, 1);
    EXPECT_EQ(a.hdr[2].TextBlocks, 2);
    EXPECT_EQ(a.hdr[3].TextBlocks, 3);
    EXPECT_EQ(a.text[2], std::string(255, 'x'));
    // The text file holds the 1 + 1 + 2 + 3 = 7 blocks and nothing more.
    EXPECT_EQ(readFile(base + "+NETMAIL/text").size(), 7 * BlockSize);
}

TEST_F(Toss, LongTextIsSplitIntoParts) {
    // The first text is many short lines of about 150000 bytes in all; the second is one
    // 140000-byte line with no line end.
    std::string lines, oneline(140000, 'y');
    for (int i = 0; lines.size() < 150000; ++i) lines += "line " + std::to_string(i) + " of a long text\r";
    // A copy rule leaves room in every part for its note, so the copies fit too.
    writeFile(base + "tosspath", "copy S/long/ COPIES\n");
    packet("0000long.pkt", {netmail(lines), netmail(oneline, "Test User", "long")});
    ASSERT_EQ(toss().status, 100);
    const Area a = area("NETMAIL"), c = area("COPIES");
    // Both texts are split into three parts, six messages in all; only the second one's parts are
    // copied.
    ASSERT_EQ(a.hdr.size(), 6u);
    ASSERT_EQ(c.hdr.size(), 3u);
    for (size_t m = 0; m < 2; ++m) {
        std::string joined;
        for (size_t p = 0; p < 3; ++p) {
            SCOPED_TRACE(m * 3 + p);
            const std::string& t = a.text[m * 3 + p];
            const std::string note = "*** kivsort: part " + std::to_string(p + 1) + " of 3\r";
            // Each part starts with "*** kivsort: part N of 3\r", N counting from 1.
            ASSERT_EQ(t.compare(0, note.size(), note), 0);
            if (m == 0) {
                EXPECT_EQ(t.back(), '\r');  // cut at a line end
            }
            EXPECT_GE(a.hdr[m * 3 + p].TextBlocks, 1);
            // For example a 100000-byte part takes 100001 / BlockSize + 1 blocks.
            EXPECT_EQ(size_t(a.hdr[m * 3 + p].TextBlocks), (t.size() + 1) / BlockSize + 1);
            joined += t.substr(note.size());
            if (m == 1) {
                // Each copy has the copy note in front of the part, note and all.
                EXPECT_EQ(c.text[p], "\r*** kivsort: copied from NETMAIL\r\r" + t);
            }
        }
        // Without their notes the parts joined give back the original text.
        EXPECT_EQ(joined, m == 0 ? lines : oneline);
    }
    EXPECT_EQ(a.data.NewMsgs, 6);
}

TEST_F(Toss, TruncatedPacketsStoreWhatTheyHold) {
    const std::string full = buildPacket(header(), {echo("CUT", "some text\r"), echo("CUT", "more\r")});
    // Cut inside the header, the fixed part, the names, the AREA line and the text.
    const size_t cuts[] = {0, 10, 57, 58, 65, 80, 95, 100, 110, full.size() - 3};
    for (size_t cut : cuts) writeFile(in + "cut" + std::to_string(1000 + cut) + ".pkt", full.substr(0, cut));
    RunResult r = toss();
    EXPECT_EQ(r.status, 100) << r.err;
    // Every cut packet leaves the inbound, and the run still ends with 100.
    EXPECT_TRUE(listDir(in).empty());
    Area a = area("CUT");
    EXPECT_FALSE(a.hdr.empty());
    // The cut three bytes short of the end still gives the whole text of the second message.
    EXPECT_EQ(a.text.back(), "more\r");  // the last cut ends in the text
}

TEST_F(Toss, BadAreaNamesStayInsideTheBase) {
    // Names with path separators, dots, control characters, nothing or blanks are all stored in
    // BADAREA.
    const std::string names[] = {"../../escape", "a/b", "", "..", "X\x01Y", "   "};
    std::vector<PktMessageFields> msgs;
    for (const std::string& n : names) msgs.push_back(echo(n, "text\r"));
    packet("0000badn.pkt", msgs);
    writeConfig();
    // The log and configuration exist before the listing, so rewriting them during the run doesn't
    // change it.
    writeFile(log, "");
    const std::vector<std::string> before = listDir(t.path());
    ASSERT_EQ(toss().status, 100);
    EXPECT_EQ(listDir(t.path()), before);
    // Only BADAREA is created, and no lock is left.
    EXPECT_EQ(listDir(base), (std::vector<std::string>{"+BADAREA"}));
    Area a = area("BADAREA");
    ASSERT_EQ(a.hdr.size(), std::size(names));
    // In BADAREA the AREA line stays in the text, unlike in a normal area.
    EXPECT_EQ(a.text[0], "AREA:../../escape\rtext\r");
    EXPECT_EQ(a.text[2], "AREA:\rtext\r");
    EXPECT_EQ(a.text[4], "AREA:X\x01Y\rtext\r");
    EXPECT_TRUE(logged(readFile(log), '-', "tossed 0 Net and 6 Echo mails"));
}

// --- Toss path rules ---------------------------------------------------------------

TEST_F(Toss, TossPathRules) {
    // Rule lines read: verb, field letter with a pattern between a delimiter of its own choosing,
    // target area, then an optional area filter ("-NAME" to exclude, or a pattern the source area
    // must match). The results show lowercase 'f' ignores case while uppercase 'S' does not
    // ("URGENT" stays in FOO). '#' as delimiter lets T match "a/b". The last six rules are
    // rejected: a bad pattern, a bad area pattern, an unknown verb, an unknown field, an unclosed
    // pattern and a target with "../". The valid rules still apply.
    writeFile(base + "tosspath",
              "; comment\n"
              "move f/^john doe$/ PRIVATE\n"
              "copy\tS/urgent/ important -NETMAIL\n"
              "move T#a/b# OTHER\n"
              "copy F/Bob/ BOBS ^FOO$\n"
              "move F/(/ BROKEN\n"
              "move F/x/ XAREA -(\n"
              "jump F/x/ NOWHERE\n"
              "move X/x/ NOWHERE\n"
              "move F/unclosed NOWHERE\n"
              "move F/x/ ../UP\n"
              "\n");
    // Expected: one moved to PRIVATE; two copied to IMPORTANT; three kept, as -NETMAIL excludes
    // it; four moved to OTHER; five copied to BOBS; six not, as FOOBAR fails ^FOO$; seven kept.
    packet("0000rule.pkt", {
        echo("FOO", "one\r", "All", "JOHN DOE"),
        echo("FOO", "two\r", "All", "Sender", "urgent matter"),
        netmail("three\r", "Test User", "urgent too"),
        netmail("four\r", "a/b"),
        echo("FOO", "five\r", "All", "Bob"),
        echo("FOOBAR", "six\r", "All", "Bob"),
        echo("FOO", "seven\r", "All", "Sender", "URGENT"),
    });
    RunResult r = toss();
    ASSERT_EQ(r.status, 100);
    EXPECT_TRUE(contains(r.err, "\aCan't compile regex!\n"));
    EXPECT_TRUE(contains(r.err, "\aCan't compile toss-area regex!\n"));
    EXPECT_TRUE(contains(r.err, "Invalid tosspath line!\njump F/x/ NOWHERE\n"));
    EXPECT_TRUE(contains(r.err, "Invalid tosspath line!\nmove X/x/ NOWHERE\n"));
    EXPECT_TRUE(contains(r.err, "Invalid tosspath line!\nmove F/unclosed NOWHERE\n"));
    EXPECT_TRUE(contains(r.err, "Invalid tosspath line!\nmove F/x/ ../UP\n"));
    const std::string l = readFile(log);
    EXPECT_TRUE(logged(l, '!', "Can't compile toss-search regex"));
    EXPECT_TRUE(logged(l, '!', "Can't compile regex"));
    EXPECT_TRUE(logged(l, '!', "Invalid tosspath line"));

    // Each moved or copied text starts with a note naming the source area.
    EXPECT_EQ(area("PRIVATE").text, std::vector<std::string>{"\r*** kivsort: moved from FOO\r\rone\r"});
    EXPECT_EQ(area("IMPORTANT").text, std::vector<std::string>{"\r*** kivsort: copied from FOO\r\rtwo\r"});
    EXPECT_EQ(area("OTHER").text, std::vector<std::string>{"\r*** kivsort: moved from NETMAIL\r\rfour\r"});
    EXPECT_EQ(area("BOBS").text, std::vector<std::string>{"\r*** kivsort: copied from FOO\r\rfive\r"});
    EXPECT_EQ(area("NETMAIL").text, std::vector<std::string>{"three\r"});
    EXPECT_EQ(area("FOO").text, (std::vector<std::string>{"two\r", "five\r", "seven\r"}));
    EXPECT_EQ(area("FOOBAR").text, std::vector<std::string>{"six\r"});
    EXPECT_FALSE(exists(base + "+BROKEN"));
    EXPECT_FALSE(exists(base + "+XAREA"));
    Area imp = area("IMPORTANT");
    EXPECT_EQ(imp.data.NewMsgs, 1);
    // In the newly created area the first text starts at block 0.
    EXPECT_EQ(imp.hdr[0].TextBlock, 0);
    // moved: one echomail out of FOO, one netmail into OTHER (an echo area)
    EXPECT_TRUE(logged(l, '-', "tossed 1 Net and 6 Echo mails")) << l;
    // Two copies (two, five) and two moves (one, four).
    EXPECT_TRUE(logged(l, '!', "copied 2 and moved 2 mails"));
    EXPECT_TRUE(contains(r.err, "copied 2 and moved 2 mails\n"));
}

// --- Failures -----------------------------------------------------------------------

TEST_F(Toss, FullFileSystemKeepsThePacket) {
    // Mounting needs privileges; when it fails the file size limit below is used instead.
    const bool mounted = mount("tmpfs", base.c_str(), "tmpfs", 0, "size=64k") == 0;
    std::string text;
    while (text.size() < 30000) text += "a line of a message that fills the disk\r";
    // The first message reaches the disk (its area's collected text is large
    // enough to be written at once); the disk fills with the netmail after it.
    std::string first;
    while (first.size() < 34000) first += "the first message goes to an echo area\r";
    packet("0000full.pkt", {echo("FIRST", first), netmail("small\r"), netmail(text), netmail(text), netmail(text)});
    const std::string bytes = readFile(in + "0000full.pkt");
    RunResult r;
    if (mounted) {
        r = toss();
    } else {
        // No mount here: a file size limit makes the base's writes fail instead.
        writeConfig();
        // prlimit makes writes past 40000 bytes in any one file fail.
        r = run({"/usr/bin/prlimit", "--fsize=40000", binPath("kivsort"), "-c", cfg}, {{"TZ", "UTC"}, {"HOME", t.path()}});
    }
    const std::string hdr = readFile(base + "+NETMAIL/header"), txt = readFile(base + "+NETMAIL/text");
    const Area firstarea = area("FIRST");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Error while writing to the message base")) << r.err;
    // A failed run leaves the packet's bytes in the inbound unchanged, and nothing in the copy
    // path.
    EXPECT_EQ(readFile(in + "0000full.pkt"), bytes);
    EXPECT_TRUE(listDir(copy).empty());
    EXPECT_TRUE(logged(readFile(log), '!', "Tossing stopped, 0000full.pkt left in InboundPath"));
    // Nothing of the packet is in the base, not even its first messages.
    EXPECT_EQ(hdr.size(), 0u);
    EXPECT_EQ(txt.size(), 0u);
    EXPECT_TRUE(firstarea.hdr.empty());
    EXPECT_EQ(readFile(base + "+FIRST/text").size(), 0u);
    EXPECT_EQ(firstarea.data.NewMsgs, 0);

    // With room again the next run tosses the whole packet.
    if (mounted) mount("tmpfs", base.c_str(), "tmpfs", MS_REMOUNT, "size=4m");
    r = toss();
    const Area a = area("NETMAIL"), f = area("FIRST");
    if (mounted) umount(base.c_str());
    EXPECT_EQ(r.status, 100) << r.err;
    ASSERT_EQ(a.text.size(), 4u);
    EXPECT_EQ(a.text[0], "small\r");
    EXPECT_EQ(a.text[3], text);
    // FIRST holds exactly one message, so the first run left nothing that the second would
    // duplicate.
    EXPECT_EQ(f.text, std::vector<std::string>{first});
    EXPECT_EQ(f.data.NewMsgs, 1);
    EXPECT_TRUE(listDir(in).empty());
}

TEST_F(Toss, FailedPacketCutsBackAnAreaClosedAndOpenedAgain) {
    // Few descriptors keep two areas open at once: A is closed for C and opened
    // again for its second message before the netmail fills the file size limit.
    std::string first, text;
    while (first.size() < 34000) first += "the first message goes to an echo area\r";
    while (text.size() < 30000) text += "a line of a message that fills the disk\r";
    packet("0000evct.pkt", {echo("AAA", first), echo("BBB", "b\r"), echo("CCC", "c\r"), echo("AAA", "again\r"),
                            netmail(text), netmail(text)});
    writeConfig();
    // With at most 70 open descriptors and the same 40000-byte file limit, the run ends with
    // status 1.
    const RunResult r = run({"/usr/bin/prlimit", "--nofile=70", "--fsize=40000", binPath("kivsort"), "-c", cfg},
                            {{"TZ", "UTC"}, {"HOME", t.path()}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(listDir(copy).empty());
    // Every area, AAA included, is cut back to empty, even though it was closed and opened again
    // between its two messages.
    for (const char* name : {"AAA", "BBB", "CCC"}) {
        const Area a = area(name);
        EXPECT_TRUE(a.hdr.empty()) << name;
        EXPECT_EQ(readFile(base + "+" + name + "/text").size(), 0u) << name;
        EXPECT_EQ(a.data.NewMsgs, 0) << name;
    }
}

// A lock file holds a process id, program, host and date. A lock is left in place only when its
// process is alive; the test's own id stands in for a live process. Otherwise the run removes it,
// logs so and, with no packets, ends with 0.
TEST_F(Toss, LockLeftBehind) {
    const std::string live = std::to_string(getpid()) + " kivread host 15 Dec 26  12:00:00";
    struct Case {
        std::string content;
        time_t age;
        int status;
    } cases[] = {
        {"999999999 kivsort host 15 Dec 26  12:00:00", 0, 0},  // no such process: stale
        {live, 0, 1},                                          // held by a live process
        {"", 3600, 0},                                         // unreadable: stale
        {"garbage", 3600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content + " " + std::to_string(c.age));
        writeFile(base + "LOCK", c.content);
        // Both access and modification times are set age seconds in the past; the empty and
        // garbage cases are an hour old.
        const timespec old[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
        utimensat(AT_FDCWD, (base + "LOCK").c_str(), old, 0);
        const RunResult r = toss();
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 1) {
            EXPECT_TRUE(contains(r.err, "MsgBase already locked by:")) << r.err;
            EXPECT_EQ(readFile(base + "LOCK"), c.content);
        } else {
            EXPECT_TRUE(contains(readFile(log), "] Removed expired LOCK"));
            EXPECT_FALSE(exists(base + "LOCK"));
        }
        // Afterwards the base holds LOCK only in the held case, and nothing else.
        EXPECT_EQ(listDir(base), std::vector<std::string>(c.status ? 1 : 0, "LOCK"));
    }
}

/// A child started without waiting for it.
pid_t spawn(const std::vector<std::string>& argv, const std::string& errfile) {
    // The child's stderr goes to errfile and TZ is set to UTC; the parent returns at once without
    // waiting, with -1 if fork fails.
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* f = freopen(errfile.c_str(), "w", stderr);
        (void)f;
        setenv("TZ", "UTC", 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int waitstatus(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    // Exit code, or 128 plus the signal, the same scheme as RunResult.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Two kivsort runs start together on the same base. The bundle makes the run holding the lock call
// the unpacker, which records its start in a started.<pid> file and waits up to 600 × 0.05 = 30
// seconds for the release file. So the loser must finish while the winner still holds the lock.
TEST_F(Toss, OnlyOneOfTwoRunsTosses) {
    // The unpacker holds the run that got the lock until the test lets it go.
    unpacker = t / "unpacker";
    writeFile(unpacker,
              "#!/bin/sh\ntouch " + t / "started.$$" + "\ni=0\nwhile [ ! -e " + t / "release" +
                  " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\nexit 0\n",
              0755);
    writeFile(in + "0000abcd.th1", "x");
    packet("0000race.pkt", {netmail("hello\r")});
    writeConfig();
    const std::vector<std::string> argv = {binPath("kivsort"), "-c", cfg};
    const pid_t a = spawn(argv, t / "err.a"), b = spawn(argv, t / "err.b");
    // The loser ends by itself; the winner waits in the unpacker.
    pid_t loser = -1;
    int lstatus = -1;
    for (;;) {
        int st = 0;
        // waitpid(-1) can reap any child, so the loop goes on until one of the two runs ends.
        const pid_t p = waitpid(-1, &st, 0);
        if (p == a || p == b) {
            loser = p;
            lstatus = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
    }
    writeFile(t / "release", "");
    const pid_t winner = loser == a ? b : a;
    EXPECT_EQ(waitstatus(winner), 100);
    EXPECT_EQ(lstatus, 1);
    EXPECT_TRUE(contains(readFile(loser == a ? t / "err.a" : t / "err.b"), "MsgBase already locked by:") ||
                contains(readFile(loser == a ? t / "err.a" : t / "err.b"), "Can't lock Base"));
    std::vector<std::string> files = listDir(t.path());
    // Exactly one started file shows that only one run got as far as the unpacker.
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](auto& f) { return f.rfind("started.", 0) == 0; }), 1);
    EXPECT_EQ(area("NETMAIL").hdr.size(), 1u);
}

}  // namespace
