#include "tools/kivlink/link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "core/config.h"
#include "core/log.h"

namespace {

/// Bytes read at once from the text file.
constexpr size_t Chunk = 1 << 20;

/// A window on the text file, refilled when a wanted range is not inside it.
class TextWindow {
public:
    explicit TextWindow(int fd) : fd_(fd), buf_(Chunk) {}
    /// The bytes [off, off + len) as far as the file has them; ok() false after an error.
    std::string_view get(off_t off, size_t len) {
        if (off < start_ || off_t(off + len) > start_ + off_t(size_)) fill(off, len);
        if (off < start_ || off >= start_ + off_t(size_)) return {};
        size_t at = size_t(off - start_);
        return {buf_.data() + at, std::min(len, size_ - at)};
    }
    bool ok() const { return ok_; }

private:
    void fill(off_t off, size_t len) {
        if (buf_.size() < len) buf_.resize(len);
        start_ = off;
        size_ = 0;
        while (size_ < buf_.size()) {
            ssize_t got = pread(fd_, buf_.data() + size_, buf_.size() - size_, off + off_t(size_));
            if (got < 0) {
                if (errno == EINTR) continue;
                ok_ = false;
                break;
            }
            if (got == 0) break;
            size_ += size_t(got);
        }
    }
    int fd_;
    std::vector<char> buf_;
    off_t start_ = 0;
    size_t size_ = 0;
    bool ok_ = true;
};

bool startswith(std::string_view line, const char* word) {
    size_t n = std::strlen(word);
    return line.size() >= n && std::memcmp(line.data(), word, n) == 0;
}

/// The MSGID and REPLY kludges of one text (ended by its first NUL).
void scantext(std::string_view text, MsgIds& ids) {
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    if (text.empty()) return;
    const char* p = text.data();
    const char* end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\x01', size_t(end - p)))) != nullptr) {
        const bool linestart = p == text.data() || p[-1] == '\r' || p[-1] == '\n';
        const char* eol = p + 1;
        while (eol < end && *eol != '\r' && *eol != '\n') ++eol;
        if (linestart) {
            std::string_view line(p + 1, size_t(eol - p - 1));
            if (ids.MsgId.empty() && startswith(line, "MSGID:"))
                ids.MsgId = normid(line.data() + 6, line.size() - 6);
            else if (ids.Reply.empty() && startswith(line, "REPLY:"))
                ids.Reply = normid(line.data() + 6, line.size() - 6);
        }
        p = eol;
    }
}

unsigned char foldlatin1(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string normid(const char* text, size_t len) {
    std::string id;
    for (size_t i = 0; i < len; ++i) {
        char c = text[i];
        if (blank(c)) {
            if (!id.empty() && id.back() != ' ') id += ' ';
        } else {
            id += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        }
    }
    if (!id.empty() && id.back() == ' ') id.pop_back();
    return id;
}

std::string normsubject(const char* subject, size_t len) {
    size_t i = 0;
    for (;;) {
        while (i < len && blank(subject[i])) ++i;
        if (i + 2 < len && foldlatin1(subject[i]) == 'r' && foldlatin1(subject[i + 1]) == 'e') {
            size_t j = i + 2;
            if (subject[j] == '^') {
                size_t digits = ++j;
                while (j < len && subject[j] >= '0' && subject[j] <= '9') ++j;
                if (j == digits) break;
            }
            if (j < len && subject[j] == ':') {
                i = j + 1;
                continue;
            }
        }
        break;
    }
    while (len > i && blank(subject[len - 1])) --len;
    std::string key(subject + i, len - i);
    for (char& c : key) c = char(foldlatin1(static_cast<unsigned char>(c)));
    return key;
}

bool readids(int textfd, const std::vector<MsgHdrRec>& hdrs, size_t limit, std::vector<MsgIds>& ids) {
    ids.assign(hdrs.size(), {});
    limit = std::min(limit, hdrs.size());
    // In block order the file is read from front to back once.
    std::vector<uint32_t> order(limit);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return hdrs[a].TextBlock < hdrs[b].TextBlock; });
    TextWindow window(textfd);
    for (uint32_t i : order) {
        const MsgHdrRec& h = hdrs[i];
        if (h.TextBlock < 0 || h.TextBlocks == 0) continue;
        scantext(window.get(off_t(h.TextBlock) * off_t(BlockSize), size_t(h.TextBlocks) * BlockSize), ids[i]);
    }
    return window.ok();
}

LinkStats linkmsgs(std::vector<MsgHdrRec>& hdrs, const std::vector<MsgIds>& ids) {
    LinkStats stats;
    stats.Messages = int(hdrs.size());
    const int n = std::min(int(hdrs.size()), MaxLinkIndex + 1);
    stats.Unlinked = int(hdrs.size()) - n;
    for (auto& h : hdrs)
        h.MotherLink = h.PrevBrotherLink = h.NextBrotherLink = h.ChildLink = h.PrevSubjectLink =
            h.NextSubjectLink = NoLink;

    // The first message carrying an id answers for it (dupes share ids).
    std::unordered_map<std::string_view, int> byid;
    byid.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        if (!ids[size_t(i)].MsgId.empty()) byid.emplace(ids[size_t(i)].MsgId, i);

    std::vector<int> mother(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        const std::string& reply = ids[size_t(i)].Reply;
        if (reply.empty()) continue;
        if (auto it = byid.find(reply); it != byid.end() && it->second != i) mother[size_t(i)] = it->second;
    }

    // Replies that name each other in a loop would leave no root for the reader
    // to find; the loop is cut above its earliest message.
    std::vector<int> walk(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        int j = i;
        while (j != -1 && walk[size_t(j)] == -1) {
            walk[size_t(j)] = i;
            j = mother[size_t(j)];
        }
        if (j == -1 || walk[size_t(j)] != i) continue;
        int first = j;
        for (int k = mother[size_t(j)]; k != j; k = mother[size_t(k)]) first = std::min(first, k);
        mother[size_t(first)] = -1;
        ++stats.Cycles;
    }

    // Brother chains in message order: replies of one mother, and the replies to
    // one message that is not in the area (roots chained as brothers).
    std::vector<int> lastchild(size_t(n), -1);
    std::unordered_map<std::string_view, int> lastorphan;
    auto chain = [&](int prev, int i) {
        if (prev == -1) return;
        hdrs[size_t(prev)].NextBrotherLink = uint16_t(i);
        hdrs[size_t(i)].PrevBrotherLink = uint16_t(prev);
    };
    for (int i = 0; i < n; ++i) {
        const int m = mother[size_t(i)];
        if (m != -1) {
            hdrs[size_t(i)].MotherLink = uint16_t(m);
            if (lastchild[size_t(m)] == -1) hdrs[size_t(m)].ChildLink = uint16_t(i);
            chain(lastchild[size_t(m)], i);
            lastchild[size_t(m)] = i;
            ++stats.Replies;
        } else if (const std::string& reply = ids[size_t(i)].Reply; !reply.empty() && !byid.contains(reply)) {
            auto [it, added] = lastorphan.try_emplace(reply, i);
            if (!added) {
                chain(it->second, i);
                it->second = i;
            }
            ++stats.Orphans;
        }
    }

    std::unordered_map<std::string, int> lastsubject;
    lastsubject.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        MsgHdrRec& h = hdrs[size_t(i)];
        std::string key = normsubject(h.Subject, strnlen(h.Subject, sizeof h.Subject));
        if (key.empty()) continue;
        auto [it, added] = lastsubject.try_emplace(std::move(key), i);
        if (added) continue;
        hdrs[size_t(it->second)].NextSubjectLink = uint16_t(i);
        h.PrevSubjectLink = uint16_t(it->second);
        it->second = i;
    }
    for (int i = 0; i < n; ++i)
        if (hdrs[size_t(i)].PrevSubjectLink != NoLink || hdrs[size_t(i)].NextSubjectLink != NoLink) ++stats.Subjects;
    return stats;
}

int linkarea(const std::string& name, const char* path, LinkStats& stats) {
    stats = {};
    const std::string dir = areadir(name, path);
    struct stat st;
    if (stat((dir + "/header").c_str(), &st) != 0) return 1;
    if (openarea(name, path) < 0) return 2;
    if (loadmsghdr(MsgHdr) == 0) {
        closearea();
        return 2;
    }
    const int textfd = open((dir + "/text").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<MsgIds> ids;
    const bool read = textfd >= 0 && readids(textfd, MsgHdr, size_t(MaxLinkIndex) + 1, ids);
    if (textfd >= 0) close(textfd);
    if (!read) {
        Log("!Can't read %s/text", dir.c_str());
        MsgHdr.clear();
        closearea();
        return 2;
    }
    stats = linkmsgs(MsgHdr, ids);
    if (savemsghdr(MsgHdr) == 0) {
        closearea();
        return 2;
    }
    MsgData.AreaFlags |= Linked;
    return closearea() == 1 ? 0 : 2;
}
