// The default unpacker, run as kivsort runs it: in the inbound directory with
// the bundle's name as its one argument. Archives are made with the real zip
// and arc programs.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/testutil.h"

namespace {

using kivtest::TempDir;

/// Runs a shell command line in `dir` (for making archives); fails the test on error.
void sh(const std::string& dir, const std::string& cmd) {
    const auto r = kivtest::run({"/bin/sh", "-c", cmd}, {}, "", dir);
    // On failure the command and both outputs are shown, so a missing zip or arc program can be
    // seen in the log.
    ASSERT_EQ(r.status, 0) << cmd << "\n" << r.out << r.err;
}

kivtest::RunResult unpack(const std::string& dir, const std::string& archive) {
    // Runs unpack with `dir` as the working directory and the bundle name as its only argument;
    // LC_ALL=C fixes the language of the messages the tests search for.
    return kivtest::run({kivtest::binPath("unpack"), archive}, {{"LC_ALL", "C"}}, "", dir, 30);
}

/// Replaces every `from` in the file by `to` (same length): member names in
/// archive headers, which the archivers themselves would not write.
void patch(const std::string& path, const std::string& from, const std::string& to) {
    std::string b = kivtest::readFile(path);
    size_t hits = 0;
    // The search resumes one byte after each hit and counts it; the replacement has the length of
    // `to`, so `to` must be as long as `from` to keep every archive offset valid.
    for (size_t p = b.find(from); p != std::string::npos; p = b.find(from, p + 1), ++hits) b.replace(p, to.size(), to);
    // A name that never appears in the archive would make the test prove nothing, so it fails
    // here.
    ASSERT_GT(hits, 0u);
    kivtest::writeFile(path, b);
}

/// A source directory with two small packets, from which archives are made.
struct Members {
    TempDir src;
    Members() {
        kivtest::writeFile(src / "0000abcd.pkt", "first packet");
        // The second member holds a NUL and a byte above 0x7f, so extraction must keep the bytes
        // exactly.
        kivtest::writeFile(src / "1234ffff.pkt", std::string("second\0packet\x8e", 14));
    }
};

struct Case {
    const char* format;   // "zip" or "arc"
    const char* bundle;   // the name it lies under in the inbound directory
};

class UnpackFormats : public ::testing::TestWithParam<Case> {};

TEST_P(UnpackFormats, UnpacksIntoTheCurrentDirectoryWhateverTheName) {
    Members m;
    TempDir in;
    const Case& c = GetParam();
    if (std::string(c.format) == "zip")
        sh(m.src.path(), "zip -q b.tmp 0000abcd.pkt 1234ffff.pkt");
    else
        sh(m.src.path(), "arc a b.tmp 0000abcd.pkt 1234ffff.pkt >/dev/null && test -f b.tmp || mv b.tmp.arc b.tmp");
    kivtest::writeFile(in / c.bundle, kivtest::readFile(m.src / "b.tmp"));

    const auto r = unpack(in.path(), c.bundle);
    ASSERT_EQ(r.status, 0) << r.err;
    // The bundle itself stays next to its members; want is sorted before it is compared with the
    // listing.
    std::vector<std::string> want{"0000abcd.pkt", "1234ffff.pkt", c.bundle};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(kivtest::listDir(in.path()), want);
    EXPECT_EQ(kivtest::readFile(in / "0000abcd.pkt"), "first packet");
    EXPECT_EQ(kivtest::readFile(in / "1234ffff.pkt"), kivtest::readFile(m.src / "1234ffff.pkt"));
}

INSTANTIATE_TEST_SUITE_P(Bundles, UnpackFormats,
                         ::testing::Values(Case{"zip", "0000abcd.mo0"}, Case{"arc", "0000abcd.th1"},
                                           // told by content, not by name
                                           Case{"arc", "looks-like.zip"}, Case{"zip", "plain"},
                                           // names a shell would take apart
                                           Case{"zip", "it's a; b.fr0"}, Case{"arc", "-x \"$(q)*.su1"}));

TEST(Unpack, LeavesAFileThatIsNoArchiveAlone) {
    TempDir in;
    const std::string pkt = std::string("\x05\x00\x05\x00", 4) + std::string(60, 'p');
    // A packet-like start, an empty file and the two bytes "PK" are all no archive: status 100,
    // and the file stays as it was.
    for (const std::string& content : {pkt, std::string(), std::string("PK")}) {
        kivtest::writeFile(in / "0000abcd.we2", content);
        const auto r = unpack(in.path(), "0000abcd.we2");
        EXPECT_EQ(r.status, 100) << r.err;
        EXPECT_EQ(kivtest::listDir(in.path()), std::vector<std::string>{"0000abcd.we2"});
        EXPECT_EQ(kivtest::readFile(in / "0000abcd.we2"), content);
    }
    // A bundle that does not exist gives status 1.
    EXPECT_EQ(unpack(in.path(), "missing.we2").status, 1);
}

TEST(Unpack, DamagedArchivesAreErrorsAndUnpackNothing) {
    Members m;
    sh(m.src.path(), "zip -q b.zip 0000abcd.pkt 1234ffff.pkt && arc a b.arc 0000abcd.pkt 1234ffff.pkt >/dev/null");
    const std::string zip = kivtest::readFile(m.src / "b.zip");
    std::string arcCrc = kivtest::readFile(m.src / "b.arc");
    // XOR with 0x20 flips one bit of the stored member data while its CRC stays the same.
    arcCrc[arcCrc.find("first packet")] ^= 0x20;  // data no longer matches its CRC
    const std::string arc = kivtest::readFile(m.src / "b.arc");
    const std::string damaged[] = {zip.substr(0, zip.size() / 2), arcCrc, arc.substr(0, 40),
                                   std::string("\x1a\x02garbage", 9)};
    for (const std::string& bytes : damaged) {
        TempDir in;
        kivtest::writeFile(in / "0000abcd.tu0", bytes);
        const auto r = unpack(in.path(), "0000abcd.tu0");
        // Damage is reported with a status from 1 to 99 and a message on stderr, and no member is
        // left behind.
        EXPECT_GE(r.status, 1);
        EXPECT_LE(r.status, 99);
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(kivtest::listDir(in.path()), std::vector<std::string>{"0000abcd.tu0"});
    }
}

TEST(Unpack, RefusesMembersThatLeaveTheDirectory) {
    Members m;
    kivtest::writeFile(m.src / "ZZZevil.pkt", "evil");
    kivtest::writeFile(m.src / "Zroot.pkt", "evil");
    kivtest::writeFile(m.src / "A@\\@evil.pkt", "evil");
    // The members get placeholder names of the same length, which patch then turns into "../evil",
    // "/root" and "..\\..evil"; zip -y stores link.pkt as a symbolic link.
    sh(m.src.path(),
       "zip -q dots.zip 0000abcd.pkt ZZZevil.pkt && zip -q abs.zip Zroot.pkt 0000abcd.pkt &&"
       "zip -q back.zip 'A@\\@evil.pkt' && arc a dots.arc ZZZevil.pkt 0000abcd.pkt >/dev/null &&"
       "arc a abs.arc Zroot.pkt >/dev/null && ln -s /etc/passwd link.pkt && zip -q -y link.zip link.pkt 1234ffff.pkt");
    patch(m.src / "dots.zip", "ZZZevil", "../evil");
    patch(m.src / "abs.zip", "Zroot", "/root");
    patch(m.src / "back.zip", "A@\\@evil", "..\\..evil");
    patch(m.src / "dots.arc", "ZZZevil", "../evil");
    patch(m.src / "abs.arc", "Zroot", "/root");
    for (const char* bundle : {"dots.zip", "abs.zip", "back.zip", "dots.arc", "abs.arc", "link.zip"}) {
        TempDir top;
        // The inbound directory sits inside `top`, so a member that climbed one level would show
        // up in the listing of `top`.
        kivtest::makeDirs(top / "in");
        kivtest::writeFile(top / "in/0000abcd.sa0", kivtest::readFile(m.src / bundle));
        const auto r = unpack(top / "in", "0000abcd.sa0");
        // Each archive holds at least one such member, and the whole bundle is refused with status
        // 3 even where it also holds ordinary packets.
        EXPECT_EQ(r.status, 3) << bundle << ": " << r.err;
        EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
        EXPECT_EQ(kivtest::listDir(top / "in"), std::vector<std::string>{"0000abcd.sa0"}) << bundle;
        EXPECT_EQ(kivtest::listDir(top.path()), std::vector<std::string>{"in"}) << bundle;
    }
}

TEST(Unpack, NeverOverwritesAPacketAlreadyThere) {
    Members m;
    sh(m.src.path(), "zip -q b.zip 0000abcd.pkt 1234ffff.pkt");
    TempDir in;
    kivtest::writeFile(in / "0000abcd.pkt", "older");
    kivtest::writeFile(in / "0000abcd-1.pkt", "older too");
    kivtest::writeFile(in / "bundle.mo1", kivtest::readFile(m.src / "b.zip"));
    const auto r = unpack(in.path(), "bundle.mo1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kivtest::readFile(in / "0000abcd.pkt"), "older");
    EXPECT_EQ(kivtest::readFile(in / "0000abcd-1.pkt"), "older too");
    // 0000abcd.pkt and 0000abcd-1.pkt already exist, so the new member takes the next free suffix
    // -2 and neither older file is touched.
    EXPECT_EQ(kivtest::readFile(in / "0000abcd-2.pkt"), "first packet");
    EXPECT_TRUE(kivtest::exists(in / "1234ffff.pkt"));
    // The new name is reported on stderr.
    EXPECT_NE(r.err.find("unpacked as 0000abcd-2.pkt"), std::string::npos) << r.err;
}

}  // namespace
