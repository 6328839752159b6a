// Packets written by other FidoNet software, made here at test time, tossed by
// the real kivsort; the stored messages are read back from the base files.
//
// Peers: crashmail's crashwrite (netmail and echomail packets) and ifgate's
// ifmail (a gateway that turns an RFC 822 mail into netmail and a news article
// into echomail). ifmail runs set-user-id as the user "ftn" and only root and
// the group "news" may start it, so its cases need root (CI runs as root).
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/file.h"
#include "core/msgbase.h"
#include "tests/support/testutil.h"

namespace {

using kivtest::TempDir;

const char* const CrashWrite = "/usr/bin/crashwrite";
const char* const IfMail = "/usr/lib/ifmail/ifmail";

/// One stored message: its header record and its text up to the NUL.
struct Stored {
    MsgHdrRec Hdr;
    std::string Text;
};

/// A point 2:240/5.1 ("Point User") with its own configuration, base,
/// inbound and copy directories, and the kivsort that tosses into it.
class Point : public ::testing::Test {
protected:
    TempDir root;

    void SetUp() override {
        if (!kivtest::exists(kivtest::binPath("kivsort"))) GTEST_SKIP() << "kivsort is not built";
        for (const char* d : {"base", "in", "out", "nl", "copy", "home"}) kivtest::makeDirs(root / d);
        kivtest::writeFile(root / "kivrarc",
                           "msgbasepath " + root / "base" + "\n" +
                           "inboundpath " + root / "in" + "\n" +
                           "outboundpath " + root / "out" + "\n" +
                           "nodelistpath " + root / "nl" + "\n" +
                           "copypath " + root / "copy" + "\n" +
                           "log " + root / "kivra.log" + " 0\n" +
                           "packer /bin/true\n"
                           "keeppkt no\n"
                           "profile Point User\n"
                           "2:240/5.1 fidonet.org x 00f00005.pnt 2:*\n"
                           "end\n");
    }

    /// The configuration names no unpacker: kivsort finds the default one,
    /// installed beside it, through PATH as a user's set-up would.
    kivtest::RunResult toss() {
        const std::string bin = kivtest::binPath("kivsort").substr(0, kivtest::binPath("kivsort").rfind('/'));
        return kivtest::run({kivtest::binPath("kivsort"), "--config", root / "kivrarc"},
                            {{"HOME", root / "home"},
                             {"PATH", bin + ":/usr/bin:/bin"},
                             {"TZ", "UTC"},
                             {"LANG", "C"},
                             {"LC_ALL", "C"}},
                            "", "", 60);
    }

    /// Runs crashwrite with `args`, writing its packet into `dir`.
    void crashwrite(const std::string& dir, std::vector<std::string> args) {
        args.insert(args.begin(), {CrashWrite, "DIR", dir});
        const auto r = kivtest::run(args, {}, "", root.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    std::vector<Stored> area(const std::string& name) {
        const std::string dir = root / "base/+" + name + "/";
        const std::string headers = kivtest::readFile(dir + "header");
        const std::string text = kivtest::readFile(dir + "text");
        EXPECT_EQ(headers.size() % HdrSize, 0u) << name;
        std::vector<Stored> out;
        for (size_t at = 0; at + HdrSize <= headers.size(); at += HdrSize) {
            Stored s;
            s.Hdr = decodeMsgHdr(reinterpret_cast<const uint8_t*>(headers.data() + at));
            const size_t from = size_t(s.Hdr.TextBlock) * BlockSize;
            EXPECT_LE(from + s.Hdr.TextBlocks * BlockSize, text.size()) << name;
            if (from < text.size()) s.Text = text.substr(from, s.Hdr.TextBlocks * BlockSize).c_str();
            out.push_back(s);
        }
        return out;
    }

    MsgDataRec data(const std::string& name) {
        const std::string bytes = kivtest::readFile(root / "base/+" + name + "/data");
        EXPECT_EQ(bytes.size(), DataSize) << name;
        if (bytes.size() < DataSize) return {};
        return decodeMsgData(reinterpret_cast<const uint8_t*>(bytes.data()));
    }

    /// The names in `dir` that a toss would pick up.
    std::vector<std::string> packets(const std::string& dir) {
        std::vector<std::string> out;
        for (const std::string& n : kivtest::listDir(dir))
            if (n.find(".pkt") != std::string::npos || n.find(".PKT") != std::string::npos) out.push_back(n);
        return out;
    }
};

std::string addr(const FidoAddr& a) {
    return std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node) + "." +
           std::to_string(a.Point);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// crashwrite writes one packet per call, named by the time in 8 hex digits.
TEST_F(Point, TossesNetmailAndEchomailWrittenByCrashwrite) {
    // Code page 437 text without a CHRS kludge: converted as IBM PC text.
    kivtest::writeFile(root / "net.txt", "Hallo Punkt,\nGr\x81\xe1" "e aus M\x81nchen. \xc9\xcd\xbb\nBye\n");
    kivtest::writeFile(root / "echo.txt", "An echo line.\n\x84\x94\x81 \x8e\x99\x9a\n");
    const std::string in = root / "in";
    crashwrite(in, {"FROMNAME", "Far Away", "FROMADDR", "1:100/1.3", "TONAME", "point user", "TOADDR", "2:240/5.1",
                "PKTFROMADDR", "2:240/5", "PKTTOADDR", "2:240/5.1", "SUBJECT", "Netmail across zones", "TEXT",
                root / "net.txt"});
    crashwrite(in, {"FROMNAME", "Boss Node", "FROMADDR", "2:240/5", "TONAME", "All", "TOADDR", "2:240/5.1", "SUBJECT",
                "Echo via crashwrite", "AREA", "fido.test", "ORIGIN", "The boss (Somewhere)", "TEXT",
                root / "echo.txt"});
    ASSERT_EQ(packets(in).size(), 2u) << "crashwrite wrote " << kivtest::listDir(in).size() << " files";

    const auto r = toss();
    ASSERT_EQ(r.status, 100) << r.err;
    EXPECT_TRUE(packets(in).empty());

    const auto net = area("NETMAIL");
    ASSERT_EQ(net.size(), 1u);
    const MsgHdrRec& n = net[0].Hdr;
    EXPECT_STREQ(n.FromName, "Far Away");
    EXPECT_STREQ(n.ToName, "point user");
    EXPECT_STREQ(n.Subject, "Netmail across zones");
    // INTL gives zones, nets and nodes, FMPT and TOPT the points.
    EXPECT_EQ(addr(n.OrigAddr), "1:100/1.3");
    EXPECT_EQ(addr(n.DestAddr), "2:240/5.1");
    EXPECT_TRUE(n.Attr & 0x0004) << "received bit";
    EXPECT_EQ(n.Status, New | Personal) << "to the user's name in other case";
    EXPECT_EQ(n.Status2, NewPersonal);
    EXPECT_TRUE(has(net[0].Text, "\x01INTL 2:240/5 1:100/1\r")) << net[0].Text;
    EXPECT_TRUE(has(net[0].Text, "\x01" "FMPT 3\r"));
    EXPECT_TRUE(has(net[0].Text, "\x01MSGID: 1:100/1.3 "));
    EXPECT_TRUE(has(net[0].Text, "\rGr\xfc\xdf" "e aus M\xfcnchen. .=.\rBye\r")) << net[0].Text;
    EXPECT_EQ(data("NETMAIL").NewPersonalMsgs, 1);

    const auto echo = area("FIDO.TEST");
    ASSERT_EQ(echo.size(), 1u);
    const MsgHdrRec& e = echo[0].Hdr;
    EXPECT_STREQ(e.FromName, "Boss Node");
    EXPECT_STREQ(e.ToName, "All");
    EXPECT_STREQ(e.Subject, "Echo via crashwrite");
    EXPECT_EQ(addr(e.OrigAddr), "2:240/5.0") << "from the origin line";
    EXPECT_EQ(addr(e.DestAddr), "0:0/0.0");
    EXPECT_EQ(e.Status, New);
    EXPECT_EQ(e.Attr & ~0x0001, 0);
    EXPECT_FALSE(has(echo[0].Text, "AREA:")) << echo[0].Text;
    EXPECT_TRUE(has(echo[0].Text, "An echo line.\r\xe4\xf6\xfc \xc4\xd6\xdc\r")) << echo[0].Text;
    EXPECT_TRUE(has(echo[0].Text, "\r * Origin: The boss (Somewhere) (2:240/5.0)\r"));
    const MsgDataRec d = data("FIDO.TEST");
    EXPECT_EQ(d.NewMsgs, 1);
    EXPECT_EQ(d.AreaAka[0], 2);
    EXPECT_EQ(d.AreaAka[1], 240);
    EXPECT_EQ(d.AreaAka[2], 5);
}

// ARCmail bundles (ZIP and ARC) of crashwrite packets, unpacked by the
// default unpacker.
TEST_F(Point, UnpacksBundlesOfCrashwritePacketsWithTheDefaultUnpacker) {
    kivtest::writeFile(root / "body.txt", "In a bundle.\n");
    const std::string stage = root / "stage";
    kivtest::makeDirs(stage);
    const struct { const char* bundle; const char* pack; const char* subject; } cases[] = {
        {"0000abcd.th1", "arc a bundle *.pkt >/dev/null && mv bundle.arc bundle 2>/dev/null; rm -f *.pkt", "From ARC"},
        {"0000abcd.mo0", "zip -q -m bundle *.pkt && mv bundle.zip bundle", "From ZIP"},
    };
    for (const auto& c : cases) {
        crashwrite(stage, {"FROMNAME", "Boss Node", "FROMADDR", "2:240/5", "TONAME", "Point User", "TOADDR",
                           "2:240/5.1", "SUBJECT", c.subject, "TEXT", root / "body.txt"});
        const auto r = kivtest::run({"/bin/sh", "-c", c.pack}, {}, "", stage);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(std::rename((stage + "/bundle").c_str(), (root / "in/" + c.bundle).c_str()), 0) << c.bundle;
    }
    ASSERT_EQ(kivtest::listDir(root / "in").size(), 2u);

    const auto r = toss();
    ASSERT_EQ(r.status, 100) << r.err;
    EXPECT_TRUE(kivtest::listDir(root / "in").empty()) << "bundles and packets are gone";
    const auto net = area("NETMAIL");
    ASSERT_EQ(net.size(), 2u);
    std::vector<std::string> subjects = {net[0].Hdr.Subject, net[1].Hdr.Subject};
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{"From ARC", "From ZIP"}));
    for (const Stored& s : net) EXPECT_TRUE(has(s.Text, "\rIn a bundle.\r")) << s.Text;
}

// ifmail is a gateway: mail to Point.User@p1.f5.n240.z2.fidonet.org becomes
// netmail, an article in a gated newsgroup becomes echomail, both in one
// packet for the point's boss route.
TEST_F(Point, TossesGatewayMailAndNewsWrittenByIfmail) {
    if (geteuid() != 0) GTEST_SKIP() << "ifmail may only be started by root or the group news";
    const passwd* ftn = getpwnam("ftn");
    ASSERT_NE(ftn, nullptr) << "the user ftn comes with the ifgate package";
    // ifmail works as ftn: a scratch directory of its own, reachable from outside.
    const std::string gate = root / "gate";
    kivtest::makeDirs(gate + "/out");
    chmod(root.path().c_str(), 0755);
    kivtest::writeFile(gate + "/config",
                       "logfile " + gate + "/iflog\n"
                       "debugfile " + gate + "/ifdebug\n"
                       "verbose 0\n"
                       "address 2:240/5\n"
                       "sysalias " + gate + "/aliases\n"
                       "myfqdn gate.example.org\n"
                       "inbound " + gate + "/in\n"
                       "outbound " + gate + "/out\n"
                       "database " + gate + "/ifdbm\n"
                       "sequencer " + gate + "/seq\n"
                       "areas " + gate + "/Areas\n"
                       "maptabdir /usr/lib/ifmail/maptabs\n"
                       "defaultftnchar cp437\n"
                       "defaultrfcchar iso-8859-1\n"
                       "msgidbm " + gate + "/ifmsgids\n");
    // Area tag in mixed case: the tosser files it under the upper-case name.
    kivtest::writeFile(gate + "/Areas", "Gate.Test fido.gate.test -\n");
    kivtest::writeFile(gate + "/aliases", "");
    for (const std::string& p : {gate, gate + "/out", gate + "/config", gate + "/Areas", gate + "/aliases"})
        ASSERT_EQ(chown(p.c_str(), ftn->pw_uid, ftn->pw_gid), 0) << p;

    const std::string article =
        "Path: gate.example.org!not-for-mail\n"
        "From: Anna Sample <anna@example.org>\n"
        "Newsgroups: fido.gate.test\n"
        "Subject: Stra\xdf" "enfest am Sonntag\n"
        "Message-ID: <news1@example.org>\n"
        "Date: Tue, 15 Dec 2026 10:00:00 +0000\n"
        "MIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=iso-8859-1\n"
        "Content-Transfer-Encoding: 8bit\n"
        "\n"
        "Gr\xfc\xdf" "e an alle.\n"
        "Caf\xe9 ab 10 Uhr.\n";
    const std::string mail =
        "From: Anna Sample <anna@example.org>\n"
        "To: Point User <Point.User@p1.f5.n240.z2.fidonet.org>\n"
        "Subject: Netmail \xfc" "ber das Gateway\n"
        "Message-ID: <mail1@example.org>\n"
        "Date: Tue, 15 Dec 2026 11:00:00 +0000\n"
        "MIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=iso-8859-1\n"
        "Content-Transfer-Encoding: 8bit\n"
        "\n"
        "Hallo Punkt.\n";
    const std::vector<std::string> base = {IfMail, "-I", gate + "/config", "-r", "p1.f5.n240.z2"};
    auto news = base;
    news.push_back("-n");
    auto r = kivtest::run(news, {}, article, gate);
    ASSERT_EQ(r.status, 0) << r.out << r.err << kivtest::readFile(gate + "/iflog");
    auto netmail = base;
    netmail.push_back("Point.User@p1.f5.n240.z2.fidonet.org");
    r = kivtest::run(netmail, {}, mail, gate);
    ASSERT_EQ(r.status, 0) << r.out << r.err << kivtest::readFile(gate + "/iflog");

    // ifmail leaves its packets in the outbound as .out files for the point.
    const std::string pnt = gate + "/out/00f00005.pnt/";
    const auto made = kivtest::listDir(pnt);
    ASSERT_FALSE(made.empty()) << kivtest::readFile(gate + "/iflog");
    for (const std::string& f : made) {
        ASSERT_EQ(f.substr(f.size() - 4), ".out") << f;
        kivtest::writeFile(root / "in/" + f.substr(0, f.size() - 4) + ".pkt", kivtest::readFile(pnt + f));
    }

    r = toss();
    ASSERT_EQ(r.status, 100) << r.err;

    const auto echo = area("GATE.TEST");
    ASSERT_EQ(echo.size(), 1u);
    const MsgHdrRec& e = echo[0].Hdr;
    EXPECT_STREQ(e.FromName, "Anna Sample");
    EXPECT_STREQ(e.ToName, "All");
    EXPECT_STREQ(e.Subject, "Stra\xdf" "enfest am Sonntag") << "LATIN-1 text is stored as it is";
    EXPECT_EQ(addr(e.OrigAddr), "2:240/5.0") << "from the gateway's origin line";
    EXPECT_STREQ(e.DateWritten, "15 Dec 26  10:00:00");
    const std::string& et = echo[0].Text;
    EXPECT_TRUE(has(et, "\x01MSGID: ")) << et;
    EXPECT_TRUE(has(et, "\x01" "CHRS: LATIN-1 2\r"));
    EXPECT_TRUE(has(et, "\rGr\xfc\xdf" "e an alle.\rCaf\xe9 ab 10 Uhr.\r")) << et;
    EXPECT_TRUE(has(et, "SEEN-BY: 240/5\r")) << et;
    EXPECT_FALSE(has(et, "AREA:"));

    const auto net = area("NETMAIL");
    ASSERT_EQ(net.size(), 1u);
    const MsgHdrRec& n = net[0].Hdr;
    EXPECT_STREQ(n.FromName, "Anna Sample");
    EXPECT_STREQ(n.ToName, "Point User");
    EXPECT_STREQ(n.Subject, "Netmail \xfc" "ber das Gateway");
    EXPECT_EQ(addr(n.OrigAddr), "2:240/5.0");
    EXPECT_EQ(addr(n.DestAddr), "2:240/5.1") << "TOPT gives the point";
    EXPECT_EQ(n.Status, New | Personal);
    EXPECT_TRUE(n.Attr & 0x0004);
    EXPECT_TRUE(n.Attr & 0x0001) << "gated mail is private";
    EXPECT_TRUE(has(net[0].Text, "\x01TOPT 1\r")) << net[0].Text;
    EXPECT_TRUE(has(net[0].Text, "\rHallo Punkt.\r")) << net[0].Text;
    EXPECT_EQ(data("NETMAIL").NewPersonalMsgs, 1);
}

}  // namespace
