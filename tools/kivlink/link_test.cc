#include "tools/kivlink/link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "tests/support/testutil.h"

using namespace std::string_literals;

namespace {

constexpr int N = -1;  // no link

struct Msg {
    const char* msgid;
    const char* reply;
    const char* subject;
    // Mother, PrevBrother, NextBrother, Child, PrevSubject, NextSubject.
    std::array<int, 6> links;
};

std::array<int, 6> words(const MsgHdrRec& h) {
    auto w = [](uint16_t v) { return v == NoLink ? N : int(v); };
    return {w(h.MotherLink), w(h.PrevBrotherLink), w(h.NextBrotherLink), w(h.ChildLink), w(h.PrevSubjectLink),
            w(h.NextSubjectLink)};
}

void build(const std::vector<Msg>& msgs, std::vector<MsgHdrRec>& hdrs, std::vector<MsgIds>& ids) {
    for (const auto& m : msgs) {
        MsgHdrRec h;
        h.MotherLink = h.ChildLink = 7;  // stale words are replaced
        setfield(h.Subject, m.subject);
        hdrs.push_back(h);
        ids.push_back({normid(m.msgid, strlen(m.msgid)), normid(m.reply, strlen(m.reply))});
    }
}

TEST(Linker, KnownRepliesGiveExactlyTheseWords) {
    const std::vector<Msg> msgs = {
        /* 0 */ {"2:240/5 0001", "", "Hello", {N, N, N, 2, N, 2}},
        /* 1 */ {"2:240/6 0001", "", "Other", {N, N, N, N, N, 5}},
        /* 2 */ {"2:240/6 0002", "2:240/5 0001", "Re: Hello", {0, N, 3, 4, 0, 3}},
        /* 3 */ {"2:240/7 0001", "2:240/5   0001 ", "RE^2: hello", {0, 2, 6, N, 2, 4}},  // blanks, case
        /* 4 */ {"2:240/5 0002", "2:240/6 0002", "Re: Re: HELLO ", {2, N, N, N, 3, N}},
        /* 5 */ {"2:240/8 0001", "1:1/1 dead", "Re: Other", {N, N, 7, N, 1, 7}},  // mother not here
        /* 6 */ {"2:240/8 0002", "2:240/5 0001", "Re^x: Hello", {0, 3, N, N, N, N}},  // not a Re prefix
        /* 7 */ {"2:240/9 0001", "1:1/1 DEAD", "Other", {N, 5, N, N, 5, N}},  // same missing mother
        /* 8 */ {"", "", "", {N, N, N, N, N, N}},  // no ids, no subject
        /* 9 */ {"2:240/5 0001", "", "Dupe", {N, N, N, N, N, N}},  // a dupe's id answers for nothing
    };
    std::vector<MsgHdrRec> hdrs;
    std::vector<MsgIds> ids;
    build(msgs, hdrs, ids);
    LinkStats stats = linkmsgs(hdrs, ids);
    for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(words(hdrs[i]), msgs[i].links) << "message " << i;
    EXPECT_EQ(stats.Replies, 4);
    EXPECT_EQ(stats.Orphans, 2);
    EXPECT_EQ(stats.Cycles, 0);
    EXPECT_EQ(stats.Unlinked, 0);
}

TEST(Linker, ReplyLoopsAreCutSoEveryThreadHasARoot) {
    const std::vector<Msg> msgs = {
        /* 0 */ {"a 1", "a 3", "", {N, N, N, 1, N, N}},  // loop 0 -> 2 -> 1 -> 0, cut above 0
        /* 1 */ {"a 2", "a 1", "", {0, N, N, 2, N, N}},
        /* 2 */ {"a 3", "a 2", "", {1, N, N, N, N, N}},
        /* 3 */ {"a 4", "a 4", "", {N, N, N, N, N, N}},  // replies to itself
    };
    std::vector<MsgHdrRec> hdrs;
    std::vector<MsgIds> ids;
    build(msgs, hdrs, ids);
    hdrs[0].Status = Deleted;
    LinkStats stats = linkmsgs(hdrs, ids);
    for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(words(hdrs[i]), msgs[i].links) << "message " << i;
    EXPECT_EQ(stats.Cycles, 1);
    EXPECT_EQ(hdrs[0].Status, Deleted);
}

TEST(Linker, MessagesPastTheLastLinkIndexStayUnlinked) {
    std::vector<MsgHdrRec> hdrs(MaxLinkIndex + 3);
    std::vector<MsgIds> ids(hdrs.size());
    ids[0].MsgId = "a 1";
    for (size_t i : {size_t(MaxLinkIndex), size_t(MaxLinkIndex) + 1, size_t(MaxLinkIndex) + 2}) {
        ids[i].Reply = "a 1";
        setfield(hdrs[i].Subject, "Same");
    }
    setfield(hdrs[1].Subject, "Same");
    LinkStats stats = linkmsgs(hdrs, ids);
    EXPECT_EQ(stats.Unlinked, 2);
    EXPECT_EQ(words(hdrs[0]), (std::array<int, 6>{N, N, N, MaxLinkIndex, N, N}));
    EXPECT_EQ(words(hdrs[1]), (std::array<int, 6>{N, N, N, N, N, MaxLinkIndex}));
    EXPECT_EQ(words(hdrs[MaxLinkIndex]), (std::array<int, 6>{0, N, N, N, 1, N}));
    for (size_t i : {size_t(MaxLinkIndex) + 1, size_t(MaxLinkIndex) + 2})
        EXPECT_EQ(words(hdrs[i]), (std::array<int, 6>{N, N, N, N, N, N}));
}

TEST(Linker, SubjectsComparedWithoutReplyPrefixes) {
    struct {
        const char* subject;
        const char* key;
    } cases[] = {
        {"Re: Hello", "hello"},          {"re:Hello ", "hello"},       {"Re^12: Re: Hello", "hello"},
        {"  RE:  \xC4rger", "\xE4rger"}, {"Re^: Hello", "re^: hello"}, {"Reply", "reply"},
        {"Re:", ""},                     {"Hello Re: x", "hello re: x"},
    };
    for (const auto& c : cases) EXPECT_EQ(normsubject(c.subject, strlen(c.subject)), c.key) << c.subject;
}

}  // namespace

namespace {

TEST(Linker, ReadsKludgesAtLineStartsUpToTheTextEnd) {
    kivtest::TempDir dir;
    // Texts in blocks 2, 0 (two blocks) and 3; header order differs from block order.
    std::string text(4 * BlockSize, '\0');
    auto put = [&](size_t block, const std::string& t) { text.replace(block * BlockSize, t.size(), t); };
    put(0, "AREA:X\r\x01MSGID: 2:240/5 b\rBody \x01REPLY: no\r" + std::string(300, 'x') + "\r\x01REPLY: 2:240/5 a\r");
    put(2, "\x01MSGID: 2:240/5 a\r\x01REPLY: 1:1/1 z\r");
    put(3, "Body\r\0\x01MSGID: after the end\r"s);
    kivtest::writeFile(dir / "text", text);
    std::vector<MsgHdrRec> hdrs(5);
    hdrs[0].TextBlock = 2, hdrs[0].TextBlocks = 1;
    hdrs[1].TextBlock = 0, hdrs[1].TextBlocks = 2;
    hdrs[2].TextBlock = 3, hdrs[2].TextBlocks = 1;
    hdrs[3].TextBlock = 40, hdrs[3].TextBlocks = 1;  // beyond the file
    hdrs[4].TextBlock = 0, hdrs[4].TextBlocks = 2;   // not read: past the limit
    int fd = open((dir / "text").c_str(), O_RDONLY);
    std::vector<MsgIds> ids;
    ASSERT_TRUE(readids(fd, hdrs, 4, ids));
    close(fd);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[0].MsgId, "2:240/5 a");
    EXPECT_EQ(ids[0].Reply, "1:1/1 z");
    EXPECT_EQ(ids[1].MsgId, "2:240/5 b");
    EXPECT_EQ(ids[1].Reply, "2:240/5 a");
    EXPECT_EQ(ids[2].MsgId, "");
    EXPECT_EQ(ids[3].MsgId, "");
    EXPECT_EQ(ids[4].MsgId, "");
}

}  // namespace
