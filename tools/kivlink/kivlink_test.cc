// The kivlink program on a real base.

#include <gtest/gtest.h>

#include <array>

#include "core/config.h"
#include "core/msgbase.h"
#include "tests/support/testutil.h"

namespace {

// N stands for a link word that holds NoLink, as links() maps it, so the expected tables read -1
// where there is no link.
constexpr int N = -1;
using Words = std::array<int, 6>;

// Each test gets a fresh temporary root holding the base and the other directories the config
// names, and kivlink runs as a child process against that config.
class Base : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"base", "in", "out", "nl", "copy", "home", "elsewhere"}) kivtest::makeDirs(root / d);
        // The config puts every path under root and uses /bin/true as packer and unpacker. Its log
        // goes to kivra.log, which the first test searches for a kivlink( entry.
        kivtest::writeFile(root / "kivrarc", "msgbasepath " + root / "base" + "\ninboundpath " + root / "in" +
                                                 "\noutboundpath " + root / "out" + "\nnodelistpath " + root / "nl" +
                                                 "\ncopypath " + root / "copy" + "\nlog " + root / "kivra.log" +
                                                 " 0\npacker /bin/true\nunpacker /bin/true\n"
                                                 "profile Point User\n2:240/5.1 fidonet x 00f00005.pnt 2:*\nend\n");
        // The test process's own globals point at the same base the config names, so areas that
        // addmsgs writes here are the ones the child reads.
        BasePath = root / "base/";
        Profile.UserName = "Point User";
    }
    // An ASSERT that fails inside addmsgs returns with the area still open, so it is closed here.
    void TearDown() override { closearea(); }

    /// Appends messages (kludge text, subject) to area `name` under `path`.
    void addmsgs(const std::string& name, const char* path,
                 const std::vector<std::pair<std::string, std::string>>& msgs) {
        ASSERT_GE(openarea(name, path), 0);
        for (const auto& [kludges, subject] : msgs) {
            MsgHdrRec h;
            // Each text is its kludge lines followed by one body line, so any MSGID or REPLY
            // kludge starts a line of the text.
            ASSERT_EQ(appendmsgtext(kludges + "Some text\r", &h.TextBlock, &h.TextBlocks), 1);
            setfield(h.Subject, subject);
            setfield(h.FromName, "Sender");
            h.Status = New;
            ASSERT_EQ(appendmsghdr(h), 1);
        }
        // NewMsgs is set to the number of appended messages before closearea.
        MsgData.NewMsgs = uint16_t(msgs.size());
        ASSERT_EQ(closearea(), 1);
    }
    kivtest::RunResult kivlink(std::vector<std::string> args) {
        // The binary path and "-c <config>" go in front of the caller's arguments.
        args.insert(args.begin(), {kivtest::binPath("kivlink"), "-c", root / "kivrarc"});
        // HOME points inside root for the child process.
        return kivtest::run(args, {{"HOME", root / "home"}});
    }
    std::vector<Words> links(const std::string& dir) {
        std::string raw = kivtest::readFile(dir + "/header");
        std::vector<Words> words;
        auto w = [](uint16_t v) { return v == NoLink ? N : int(v); };
        // A trailing partial record is skipped, because each loop step needs a whole HdrSize
        // record.
        for (size_t at = 0; at + HdrSize <= raw.size(); at += HdrSize) {
            MsgHdrRec h = decodeMsgHdr(reinterpret_cast<const uint8_t*>(raw.data() + at));
            // The six words keep the record's order: mother, previous and next brother, child,
            // previous and next subject.
            words.push_back({w(h.MotherLink), w(h.PrevBrotherLink), w(h.NextBrotherLink), w(h.ChildLink),
                             w(h.PrevSubjectLink), w(h.NextSubjectLink)});
        }
        return words;
    }
    kivtest::TempDir root;
};

TEST_F(Base, LinksAKnownAreaAndChangesNothingElse) {
    // Message 0 holds id a1. Messages 1 and 2 reply to a1, so 1 is 0's child and 2 is 1's next
    // brother, while 3 replies to a2 and so hangs under 1. "Topic", "Re: Topic" and "Re^2: topic"
    // all reduce to one subject key, so messages 0 to 3 form one subject chain. Message 4 gets no
    // links.
    addmsgs("FIDO.TEST", nullptr,
            {
                {"\x01MSGID: 2:240/5 a1\r", "Topic"},
                {"\x01MSGID: 2:240/6 a2\r\x01REPLY: 2:240/5 a1\r", "Re: Topic"},
                {"\x01MSGID: 2:240/7 a3\r\x01REPLY: 2:240/5 a1\r", "Re: Topic"},
                {"\x01MSGID: 2:240/5 a4\r\x01REPLY: 2:240/6 a2\r", "Re^2: topic"},
                {"", "Other"},
            });
    const std::string dir = root / "base/+FIDO.TEST";
    const std::string before = kivtest::readFile(dir + "/header");
    const std::string text = kivtest::readFile(dir + "/text");
    const std::string data = kivtest::readFile(dir + "/data");

    // The area is named in lower case but still found.
    auto r = kivlink({"fido.test"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("FIDO.TEST: 5 messages, 3 replies"), std::string::npos) << r.err;
    EXPECT_EQ(links(dir), (std::vector<Words>{
                              {N, N, N, 1, N, 1},
                              {0, N, 2, 3, 0, 2},
                              {0, 1, N, N, 1, 3},
                              {1, N, N, N, 2, N},
                              {N, N, N, N, N, N},
                          }));

    // Only the link words and the Linked flag differ.
    std::string after = kivtest::readFile(dir + "/header");
    ASSERT_EQ(after.size(), before.size());
    // The first twelve bytes of each record are the six 16-bit link words; every byte after them
    // must be unchanged.
    for (size_t at = 0; at < after.size(); at += HdrSize)
        EXPECT_EQ(after.substr(at + 12, HdrSize - 12), before.substr(at + 12, HdrSize - 12));
    EXPECT_EQ(kivtest::readFile(dir + "/text"), text);
    std::string newdata = kivtest::readFile(dir + "/data");
    ASSERT_EQ(newdata.size(), DataSize);
    // Byte 20 of the data file must gain the Linked bit, and every other byte must stay the same.
    EXPECT_EQ(uint8_t(newdata[20]), uint8_t(data[20]) | Linked);
    newdata[20] = data[20];
    EXPECT_EQ(newdata, data);
    EXPECT_NE(kivtest::readFile(root / "kivra.log").find("kivlink("), std::string::npos);
    // A finished run must leave no LOCK file in the base.
    EXPECT_FALSE(kivtest::exists(root / "base/LOCK"));
}

TEST_F(Base, AllAreasIncludeThoseWithAPathOfTheirOwn) {
    addmsgs("LOCAL", nullptr, {{"\x01MSGID: 1:1/1 1\r", "A"}, {"\x01REPLY: 1:1/1 1\r", "Re: a"}});
    const std::string elsewhere = root / "elsewhere/";
    addmsgs("FAR", elsewhere.c_str(), {{"\x01MSGID: 1:1/1 1\r", "B"}, {"\x01REPLY: 1:1/1 1\r", "b"}});
    // The areas file lists a group line, LOCAL, and far with a path of its own. With no arguments,
    // kivlink must link both areas.
    kivtest::writeFile(root / "base/areas", "-Group\nLOCAL\nfar " + root / "elsewhere" + "\n");

    auto r = kivlink({});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& dir : {root / "base/+LOCAL", root / "elsewhere/+FAR"}) {
        EXPECT_EQ(links(dir), (std::vector<Words>{{N, N, N, 1, N, 1}, {0, N, N, N, 0, N}})) << dir;
        EXPECT_TRUE(kivtest::readFile(dir + "/data")[20] & Linked) << dir;
    }
}

TEST_F(Base, UnknownAreaOrOptionIsAnError) {
    addmsgs("LOCAL", nullptr, {{"", "A"}});
    // An unknown name gives exit status 1, but the known area given with it is still linked.
    auto r = kivlink({"NOPE", "LOCAL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No area NOPE!"), std::string::npos) << r.err;
    EXPECT_FALSE(kivtest::exists(root / "base/+NOPE"));
    EXPECT_TRUE(kivtest::readFile(root / "base/+LOCAL/data")[20] & Linked);

    r = kivlink({"-x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unknown param '-x'!"), std::string::npos) << r.err;
}

}  // namespace
