// Threads for the reader tests: areas whose replies kivlink links, and the
// current message chosen before the reader starts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/msgbase.h"
#include "tests/reader/point.h"

namespace kivtest {

/// Marks a reply to a message that is not in the area.
inline constexpr int Outside = -2;

/// Messages for kivlink: message i has the MSGID "2:240/7 <i+1>"; when
/// mothers[i] is a message index it replies to that message (Outside: to a
/// message not in the area). Subjects "Topic" and "Re: Topic", senders "User <i+1>".
inline std::vector<TestMsg> threadMsgs(const std::vector<int>& mothers) {
    std::vector<TestMsg> msgs;
    for (size_t i = 0; i < mothers.size(); ++i) {
        TestMsg m;
        m.From = "User " + std::to_string(i + 1);
        m.Subject = mothers[i] == -1 ? "Topic" : "Re: Topic";
        m.Status = 0;
        m.Text = "\x01MSGID: 2:240/7 " + std::to_string(i + 1) + "\r";
        if (mothers[i] >= 0) m.Text += "\x01REPLY: 2:240/7 " + std::to_string(mothers[i] + 1) + "\r";
        if (mothers[i] == Outside) m.Text += "\x01REPLY: 2:240/9 ffff\r";
        m.Text += "Message " + std::to_string(i + 1) + ".\r";
        msgs.push_back(m);
    }
    return msgs;
}

/// Runs kivlink on `area`.
inline void linkArea(Point& p, const std::string& area) {
    RunResult r = run({binPath("kivlink"), "-c", p.rc, "-q", area});
    ASSERT_EQ(r.status, 0) << r.err;
}

/// Makes message `index` the one the reader opens the area on.
inline void setLastMsg(Point& p, const std::string& area, int index) {
    MsgDataRec d = p.data(area);
    d.LastMsg = uint16_t(index);
    uint8_t raw[DataSize];
    encodeMsgData(d, raw);
    writeFile(p.base + "+" + area + "/data", std::string(reinterpret_cast<char*>(raw), DataSize));
}

/// Replaces the header file of `area`.
inline void writeHeaders(Point& p, const std::string& area, const std::vector<MsgHdrRec>& hdrs) {
    std::string out;
    out.reserve(hdrs.size() * HdrSize);
    uint8_t raw[HdrSize];
    for (const MsgHdrRec& h : hdrs) {
        encodeMsgHdr(h, raw);
        out.append(reinterpret_cast<char*>(raw), HdrSize);
    }
    writeFile(p.base + "+" + area + "/header", out);
}

/// The message number the header shows ("[n/total]"), or 0.
inline int shownMsg(Terminal& t) {
    std::string r = t.row(1);
    if (r.empty() || r[0] != '[') return 0;
    return std::atoi(r.c_str() + 1);
}

/// Waits until the header shows message number `n` (counted from 1).
inline bool waitMsg(Terminal& t, int n) {
    if (!t.waitUntil([&] { return shownMsg(t) == n; }, 5000)) return false;
    // The number may show before the rest of the view is drawn.
    t.settle();
    return shownMsg(t) == n;
}

/// Counters of the data record against the status bits of the headers.
inline void expectCountersMatch(Point& p, const std::string& area) {
    MsgDataRec d = p.data(area);
    int deleted = 0, fresh = 0, freshPersonal = 0, marked = 0;
    for (const MsgHdrRec& h : p.headers(area)) {
        if (h.Status & Deleted) {
            ++deleted;
            continue;
        }
        fresh += (h.Status & New) != 0;
        freshPersonal += (h.Status2 & NewPersonal) != 0;
        marked += (h.Status & Marked) != 0;
    }
    EXPECT_EQ(d.DeletedMsgs, deleted);
    EXPECT_EQ(d.NewMsgs, fresh);
    EXPECT_EQ(d.NewPersonalMsgs, freshPersonal);
    EXPECT_EQ(d.MarkedMsgs, marked);
}

}  // namespace kivtest
