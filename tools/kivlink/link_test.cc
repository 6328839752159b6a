/*
 * Checks the reply linker against exact expected results: linkmsgs on small hand-built tables,
 * loop cutting, the MaxLinkIndex cutoff, normsubject keys and readids on a text file laid out in
 * blocks. The helper link turns a Msg table into the MsgIdList and subject views that linkmsgs
 * takes. The helper words turns each LinkWords into plain ints, so a whole row can be compared
 * with one EXPECT_EQ.
 */
#include "tools/kivlink/link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "tests/support/testutil.h"

using namespace std::string_literals;

namespace {

// Stands for NoLink in the expected tables; words maps every NoLink word to it.
constexpr int N = -1;  // no link

struct Msg {
    const char* msgid;
    const char* reply;
    const char* subject;
    // Mother, PrevBrother, NextBrother, Child, PrevSubject, NextSubject.
    std::array<int, 6> links;
};

std::array<int, 6> words(const LinkWords& l) {
    std::array<int, 6> w;
    for (size_t i = 0; i < 6; ++i) w[i] = l[i] == NoLink ? N : int(l[i]);
    return w;
}

/// Links msgs; the subjects point into `msgs`.
LinkStats link(const std::vector<Msg>& msgs, std::vector<LinkWords>& links) {
    MsgIdList ids(msgs.size());
    std::vector<std::string_view> subjects;
    for (size_t i = 0; i < msgs.size(); ++i) {
        ids.setid(i, false, msgs[i].msgid);
        ids.setid(i, true, msgs[i].reply);
        subjects.push_back(msgs[i].subject);
    }
    // One stale entry of 7s goes in first, so the size assertion and the row checks show that
    // linkmsgs resizes the vector and overwrites every word.
    links.assign(1, LinkWords{7, 7, 7, 7, 7, 7});  // stale words are replaced
    return linkmsgs(ids, subjects, links);
}

// Message 3's reply "2:240/5   0001 " normalises to message 0's id, so 2, 3 and 6 are brothers
// under 0 in message order. Replies counts 2, 3, 4 and 6. The orphans 5 and 7 match "1:1/1 dead"
// regardless of case and are chained as brothers. Message 6 keeps its "Re^x:" prefix, so it has no
// subject neighbour. The subject chain for "hello" runs 0, 2, 3, 4.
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
    std::vector<LinkWords> links;
    LinkStats stats = link(msgs, links);
    ASSERT_EQ(links.size(), msgs.size());
    for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(words(links[i]), msgs[i].links) << "message " << i;
    EXPECT_EQ(stats.Replies, 4);
    EXPECT_EQ(stats.Orphans, 2);
    EXPECT_EQ(stats.Cycles, 0);
    EXPECT_EQ(stats.Unlinked, 0);
}

// Messages 0, 1 and 2 reply around a ring; the cut makes 0 the root, and Cycles is 1. Message 3's
// reply to itself gives it no mother and is not counted as a loop. Empty subjects join no chain.
TEST(Linker, ReplyLoopsAreCutSoEveryThreadHasARoot) {
    const std::vector<Msg> msgs = {
        /* 0 */ {"a 1", "a 3", "", {N, N, N, 1, N, N}},  // loop 0 -> 2 -> 1 -> 0, cut above 0
        /* 1 */ {"a 2", "a 1", "", {0, N, N, 2, N, N}},
        /* 2 */ {"a 3", "a 2", "", {1, N, N, N, N, N}},
        /* 3 */ {"a 4", "a 4", "", {N, N, N, N, N, N}},  // replies to itself
    };
    std::vector<LinkWords> links;
    LinkStats stats = link(msgs, links);
    for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(words(links[i]), msgs[i].links) << "message " << i;
    EXPECT_EQ(stats.Cycles, 1);
}

// total - 3 equals MaxLinkIndex, the last message that can be named. The two messages after it
// count as Unlinked and get no words, even though their reply and subject match linkable messages.
TEST(Linker, MessagesPastTheLastLinkIndexStayUnlinked) {
    const size_t total = MaxLinkIndex + 3;
    MsgIdList ids(total);
    std::vector<std::string_view> subjects(total);
    ids.setid(0, false, "a 1");
    for (size_t i : {total - 3, total - 2, total - 1}) {
        ids.setid(i, true, "a 1");
        subjects[i] = "Same";
    }
    subjects[1] = "Same";
    std::vector<LinkWords> links;
    LinkStats stats = linkmsgs(ids, subjects, links);
    EXPECT_EQ(stats.Unlinked, 2);
    EXPECT_EQ(words(links[0]), (std::array<int, 6>{N, N, N, MaxLinkIndex, N, N}));
    EXPECT_EQ(words(links[1]), (std::array<int, 6>{N, N, N, N, N, MaxLinkIndex}));
    EXPECT_EQ(words(links[MaxLinkIndex]), (std::array<int, 6>{0, N, N, N, 1, N}));
    for (size_t i : {total - 2, total - 1}) EXPECT_EQ(words(links[i]), (std::array<int, 6>{N, N, N, N, N, N}));
}

// A prefix needs digits after "^", so "Re^:" stays. "Reply" and an inner "Re:" are not prefixes. A
// bare "Re:" leaves an empty key. The ISO 8859-1 capital letter is lowered.
TEST(Linker, SubjectsComparedWithoutReplyPrefixes) {
    struct {
        const char* subject;
        const char* key;
    } cases[] = {
        {"Re: Hello", "hello"},          {"re:Hello ", "hello"},       {"Re^12: Re: Hello", "hello"},
        {"  RE:  \xC4rger", "\xE4rger"}, {"Re^: Hello", "re^: hello"}, {"Reply", "reply"},
        {"Re:", ""},                     {"Hello Re: x", "hello re: x"},
    };
    for (const auto& c : cases) EXPECT_EQ(normsubject(c.subject), c.key) << c.subject;
}

}  // namespace

namespace {

// Only kludges at a line start count, so "Body \x01REPLY: no" is ignored. A NUL ends a text, so
// block 3's later MSGID is ignored. A text past the end of the file reads as empty without
// failing, and the entry past the limit of 4 stays empty.
TEST(Linker, ReadsKludgesAtLineStartsUpToTheTextEnd) {
    kivtest::TempDir dir;
    // Texts in blocks 2, 0 (two blocks) and 3; header order differs from block order.
    std::string text(4 * BlockSize, '\0');
    auto put = [&](size_t block, const std::string& t) { text.replace(block * BlockSize, t.size(), t); };
    put(0, "AREA:X\r\x01MSGID: 2:240/5 b\rBody \x01REPLY: no\r" + std::string(300, 'x') + "\r\x01REPLY: 2:240/5 a\r");
    put(2, "\x01MSGID: 2:240/5 a\r\x01REPLY: 1:1/1 z\r");
    put(3, "Body\r\0\x01MSGID: after the end\r"s);
    kivtest::writeFile(dir / "text", text);
    std::vector<TextRef> texts = {{2, 1}, {0, 2}, {3, 1}, {40, 1} /* beyond the file */, {0, 2} /* past the limit */};
    int fd = open((dir / "text").c_str(), O_RDONLY);
    MsgIdList ids;
    ASSERT_TRUE(readids(fd, texts, 4, ids));
    close(fd);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids.msgid(0), "2:240/5 a");
    EXPECT_EQ(ids.reply(0), "1:1/1 z");
    EXPECT_EQ(ids.msgid(1), "2:240/5 b");
    EXPECT_EQ(ids.reply(1), "2:240/5 a");
    for (size_t i : {2, 3, 4}) EXPECT_EQ(ids.msgid(i), "") << i;

    // A text that fills its blocks without a NUL ends with them: here the file.
    std::string full = "\x01MSGID: 2:240/5 c\r";
    // 18 bytes of MSGID line, the filler and the 18-byte REPLY tail make a file one byte short of
    // a block, with no NUL and no CR after the REPLY. The reply must therefore still be taken when
    // the text ends at the end of the file.
    full += std::string(BlockSize - full.size() - 19, 'x') + "\r\x01REPLY: 2:240/5 b";
    kivtest::writeFile(dir / "full", full);
    fd = open((dir / "full").c_str(), O_RDONLY);
    ASSERT_TRUE(readids(fd, {{0, 1}}, 1, ids));
    close(fd);
    EXPECT_EQ(ids.msgid(0), "2:240/5 c");
    EXPECT_EQ(ids.reply(0), "2:240/5 b");
}

}  // namespace
