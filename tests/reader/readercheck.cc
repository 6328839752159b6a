/*
 * Helpers for the reader tests that work on one area's files on disk. setLinks rewrites the four
 * link words of a single header record in place. expectConsistent recounts the headers' status
 * bits and compares them with the data record's counters.
 */
#include "tests/reader/readercheck.h"

#include <gtest/gtest.h>

#include "core/msgbase.h"

namespace kivtest {

void setLinks(Point& p, const std::string& area, int index, uint16_t mother, uint16_t prev, uint16_t next,
              uint16_t child) {
    std::string file = p.base + "+" + area + "/header";
    std::string raw = readFile(file);
    // Records are HdrSize bytes each, so index 2 needs at least 3*HdrSize bytes; a shorter file
    // makes the assertion return before anything is written.
    ASSERT_GE(raw.size(), size_t(index + 1) * HdrSize);
    auto* at = reinterpret_cast<uint8_t*>(raw.data() + size_t(index) * HdrSize);
    MsgHdrRec h = decodeMsgHdr(at);
    h.MotherLink = mother;
    h.PrevBrotherLink = prev;
    h.NextBrotherLink = next;
    h.ChildLink = child;
    // Encoding into the same bytes leaves the other fields and records unchanged when the whole
    // file is written back.
    encodeMsgHdr(h, at);
    writeFile(file, raw);
}

void expectConsistent(Point& p, const std::string& area) {
    int deleted = 0, news = 0, personal = 0, marked = 0;
    for (const MsgHdrRec& h : p.headers(area)) {
        // A deleted message adds only to DeletedMsgs; continue keeps its New, NewPersonal and
        // Marked bits out of the other counts.
        if (h.Status & Deleted) {
            ++deleted;
            continue;
        }
        news += (h.Status & New) != 0;
        // NewPersonal is a Status2 bit, not a Status bit.
        personal += (h.Status2 & NewPersonal) != 0;
        marked += (h.Status & Marked) != 0;
    }
    MsgDataRec d = p.data(area);
    EXPECT_EQ(d.DeletedMsgs, deleted) << area;
    EXPECT_EQ(d.NewMsgs, news) << area;
    EXPECT_EQ(d.NewPersonalMsgs, personal) << area;
    EXPECT_EQ(d.MarkedMsgs, marked) << area;
}

}  // namespace kivtest
