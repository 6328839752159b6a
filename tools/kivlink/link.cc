#include "tools/kivlink/link.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/config.h"
#include "core/log.h"

namespace {

/// Longer ids are cut; real ones are an address and eight hex digits.
constexpr size_t MaxIdLength = 255;

/// The text file, mapped for reading.
class TextFile {
public:
    explicit TextFile(int fd) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            ok_ = false;
            return;
        }
        size_ = size_t(st.st_size);
        if (size_ == 0) return;
        void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map == MAP_FAILED) {
            ok_ = false;
            size_ = 0;
            return;
        }
        map_ = static_cast<const char*>(map);
        madvise(map, size_, MADV_SEQUENTIAL);
    }
    ~TextFile() {
        if (map_ != nullptr) munmap(const_cast<char*>(map_), size_);
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    /// Starts loading the byte at off into the cache.
    void prefetch(size_t off) const {
        if (off < size_) __builtin_prefetch(map_ + off);
    }
    /// True when the file's last byte is NUL.
    bool nulended() const { return size_ != 0 && map_[size_ - 1] == '\0'; }
    /// The bytes [off, off + len) as far as the file has them.
    std::string_view get(size_t off, size_t len) const {
        if (off >= size_) return {};
        return {map_ + off, std::min(len, size_ - off)};
    }
    bool ok() const { return ok_; }

private:
    size_t size_ = 0;
    const char* map_ = nullptr;
    bool ok_ = true;
};

/// An open-addressing table from texts to message indexes. Slots hold only a
/// hash tag and the index; the text of an index comes from `keyof`, so the
/// table stays small enough for the caches.
template <class KeyOf>
class ViewIndex {
public:
    ViewIndex(size_t count, KeyOf keyof) : keyof_(keyof) {
        size_t cap = 16;
        while (cap < 2 * count + 2) cap *= 2;
        slots_.assign(cap, Slot{0, Empty});
        mask_ = cap - 1;
    }
    /// The index stored under key; a new slot (added true) gets `value`.
    int& slot(std::string_view key, int value, bool& added) {
        const uint64_t h = hash(key);
        for (size_t s = size_t(h) & mask_;; s = (s + 1) & mask_) {
            Slot& e = slots_[s];
            if (e.value == Empty) {
                e = {uint32_t(h >> 32), value};
                added = true;
                return e.value;
            }
            if (e.tag == uint32_t(h >> 32) && keyof_(e.value) == key) {
                added = false;
                return e.value;
            }
        }
    }
    /// The index stored under key, or -1.
    int find(std::string_view key) const {
        const uint64_t h = hash(key);
        for (size_t s = size_t(h) & mask_;; s = (s + 1) & mask_) {
            const Slot& e = slots_[s];
            if (e.value == Empty) return -1;
            if (e.tag == uint32_t(h >> 32) && keyof_(e.value) == key) return e.value;
        }
    }

private:
    static constexpr int Empty = -2;
    struct Slot {
        uint32_t tag;
        int value;
    };
    static uint64_t hash(std::string_view key) {
        uint64_t h = 14695981039346656037ull;  // FNV-1a, spread over the low bits
        for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
        return h ^ (h >> 31);
    }
    KeyOf keyof_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

/// The MSGID and REPLY kludges of message i, whose text ends at its first NUL.
/// `nulended`: the file ends in a NUL byte, so a string search stops inside it.
void scantext(std::string_view text, bool nulended, size_t i, MsgIdList& ids) {
    if (text.empty()) return;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // One strchr pass finds the next kludge or the end of the text.
    auto nextkludge = [&](const char* p) -> const char* {
        if (nulended) {
            const char* soh = std::strchr(p, '\x01');
            return soh != nullptr && soh < end ? soh : nullptr;
        }
        const void* soh = std::memchr(p, '\x01', size_t(end - p));
        if (soh == nullptr || std::memchr(p, '\0', size_t(static_cast<const char*>(soh) - p)) != nullptr)
            return nullptr;
        return static_cast<const char*>(soh);
    };
    bool haveId = false, haveReply = false;
    const char* p = begin;
    while (!(haveId && haveReply) && p < end && (p = nextkludge(p)) != nullptr) {
        const bool linestart = p == begin || p[-1] == '\r' || p[-1] == '\n';
        ++p;
        if (!linestart || end - p < 6) continue;
        const bool msgid = !haveId && std::memcmp(p, "MSGID:", 6) == 0;
        const bool reply = !msgid && !haveReply && std::memcmp(p, "REPLY:", 6) == 0;
        if (!msgid && !reply) continue;
        const char* eol = p + 6;
        while (eol < end && *eol != '\r' && *eol != '\n' && *eol != '\0') ++eol;
        ids.setid(i, reply, std::string_view(p + 6, size_t(eol - p - 6)));
        (reply ? haveReply : haveId) = true;
        if (eol < end && *eol == '\0') return;
        p = eol;
    }
}

unsigned char foldlatin1(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

/// Appends the normalised id to out.
void appendid(std::string& out, std::string_view text) {
    char buf[MaxIdLength];
    size_t n = 0;
    for (char c : text) {
        if (n == MaxIdLength) break;
        if (blank(c)) {
            if (n != 0 && buf[n - 1] != ' ') buf[n++] = ' ';
        } else {
            buf[n++] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        }
    }
    if (n != 0 && buf[n - 1] == ' ') --n;
    out.append(buf, n);
}

/// Appends the normalised subject to out.
void appendsubject(std::string& out, std::string_view subject) {
    size_t i = 0, len = subject.size();
    for (;;) {
        while (i < len && blank(subject[i])) ++i;
        if (i + 2 < len && foldlatin1(subject[i]) == 'r' && foldlatin1(subject[i + 1]) == 'e') {
            size_t j = i + 2;
            if (subject[j] == '^') {
                const size_t digits = ++j;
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
    const size_t start = out.size();
    out.resize(start + (len - i));
    for (size_t k = 0; i < len; ++i, ++k) out[start + k] = char(foldlatin1(static_cast<unsigned char>(subject[i])));
}

}  // namespace

void MsgIdList::setid(size_t i, bool reply, std::string_view text) {
    const size_t k = 4 * i + (reply ? 2 : 0);
    at_[k] = uint32_t(text_.size());
    appendid(text_, text);
    at_[k + 1] = uint32_t(text_.size() - at_[k]);
}

std::string normid(std::string_view text) {
    std::string id;
    appendid(id, text);
    return id;
}

std::string normsubject(std::string_view subject) {
    std::string key;
    appendsubject(key, subject);
    return key;
}

bool readids(int textfd, const std::vector<TextRef>& texts, size_t limit, MsgIdList& ids) {
    limit = std::min(limit, texts.size());
    ids = MsgIdList(texts.size());
    // In block order the file is read from front to back once.
    std::vector<uint32_t> order(limit);
    std::iota(order.begin(), order.end(), 0u);
    auto byblock = [&](uint32_t a, uint32_t b) { return texts[a].TextBlock < texts[b].TextBlock; };
    if (!std::is_sorted(order.begin(), order.end(), byblock)) std::stable_sort(order.begin(), order.end(), byblock);
    TextFile file(textfd);
    const bool nulended = file.nulended();
    for (size_t k = 0; k < order.size(); ++k) {
        const uint32_t i = order[k];
        const TextRef& t = texts[i];
        // The head of a text further on is fetched while this one is read;
        // the texts are small and each starts on a page not touched yet.
        constexpr size_t Ahead = 16;
        if (k + Ahead < order.size()) file.prefetch(size_t(texts[order[k + Ahead]].TextBlock) * BlockSize);
        if (t.TextBlock < 0 || t.TextBlocks == 0) continue;
        scantext(file.get(size_t(t.TextBlock) * BlockSize, size_t(t.TextBlocks) * BlockSize), nulended, i, ids);
    }
    return file.ok();
}

LinkStats linkmsgs(const MsgIdList& ids, const std::vector<std::string_view>& subjects,
                   std::vector<LinkWords>& links) {
    LinkStats stats;
    const size_t total = subjects.size();
    stats.Messages = int(total);
    LinkWords none;
    none.fill(NoLink);
    links.assign(total, none);
    const int n = int(std::min({total, ids.size(), size_t(MaxLinkIndex) + 1}));
    stats.Unlinked = int(total) - n;
    enum { Mother, PrevBrother, NextBrother, Child, PrevSubject, NextSubject };

    // The first message carrying an id answers for it (dupes share ids).
    ViewIndex byid(size_t(n), [&](int i) { return ids.msgid(size_t(i)); });
    for (int i = 0; i < n; ++i) {
        bool added;
        if (!ids.msgid(size_t(i)).empty()) byid.slot(ids.msgid(size_t(i)), i, added);
    }

    // -1 no mother, -2 a mother that is not in the area.
    std::vector<int> mother(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        if (ids.reply(size_t(i)).empty()) continue;
        const int m = byid.find(ids.reply(size_t(i)));
        mother[size_t(i)] = m < 0 ? -2 : m != i ? m : -1;
    }

    // Replies that name each other in a loop would leave no root for the reader
    // to find; the loop is cut above its earliest message.
    std::vector<int> walk(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        int j = i;
        while (j >= 0 && walk[size_t(j)] == -1) {
            walk[size_t(j)] = i;
            j = mother[size_t(j)];
        }
        if (j < 0 || walk[size_t(j)] != i) continue;
        int first = j;
        for (int k = mother[size_t(j)]; k != j; k = mother[size_t(k)]) first = std::min(first, k);
        mother[size_t(first)] = -1;
        ++stats.Cycles;
    }

    // Brother chains in message order: replies of one mother, and the replies to
    // one message that is not in the area (roots chained as brothers).
    std::vector<int> lastchild(size_t(n), -1);
    ViewIndex lastorphan(size_t(n), [&](int i) { return ids.reply(size_t(i)); });
    auto chain = [&](int prev, int i) {
        links[size_t(prev)][NextBrother] = uint16_t(i);
        links[size_t(i)][PrevBrother] = uint16_t(prev);
    };
    for (int i = 0; i < n; ++i) {
        const int m = mother[size_t(i)];
        if (m >= 0) {
            links[size_t(i)][Mother] = uint16_t(m);
            if (lastchild[size_t(m)] == -1)
                links[size_t(m)][Child] = uint16_t(i);
            else
                chain(lastchild[size_t(m)], i);
            lastchild[size_t(m)] = i;
            ++stats.Replies;
        } else if (m == -2) {
            bool added;
            int& last = lastorphan.slot(ids.reply(size_t(i)), i, added);
            if (!added) chain(last, i);
            last = i;
            ++stats.Orphans;
        }
    }

    // Subject chains, keys made first so that the table can point into them.
    std::string keys;
    keys.reserve(40 * size_t(n));
    std::vector<uint32_t> at(size_t(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        appendsubject(keys, subjects[size_t(i)]);
        at[size_t(i) + 1] = uint32_t(keys.size());
    }
    auto key = [&](int i) {
        return std::string_view(keys).substr(at[size_t(i)], at[size_t(i) + 1] - at[size_t(i)]);
    };
    ViewIndex lastsubject(size_t(n), key);
    for (int i = 0; i < n; ++i) {
        if (key(i).empty()) continue;
        bool added;
        int& last = lastsubject.slot(key(i), i, added);
        if (!added) {
            links[size_t(last)][NextSubject] = uint16_t(i);
            links[size_t(i)][PrevSubject] = uint16_t(last);
        }
        last = i;
    }
    for (int i = 0; i < n; ++i)
        if (links[size_t(i)][PrevSubject] != NoLink || links[size_t(i)][NextSubject] != NoLink) ++stats.Subjects;
    return stats;
}

int linkarea(const std::string& name, const char* path, LinkStats& stats) {
    stats = {};
    const std::string dir = areadir(name, path);
    struct stat st;
    if (stat((dir + "/header").c_str(), &st) != 0) return 1;
    if (openarea(name, path) < 0) return 2;
    auto fail = [&](const char* what) {
        Log("!Can't %s", what);
        closearea();
        return 2;
    };

    // Only the first twelve bytes of each record, the link words, are
    // replaced, in place in the mapped header file.
    const size_t count = size_t(std::max(TotalMsgs, 0));
    uint8_t* raw = nullptr;
    if (count != 0) {
        void* map = mmap(nullptr, count * HdrSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                         fileno(mhf.get()), 0);
        if (map == MAP_FAILED) return fail(("read " + dir + "/header").c_str());
        raw = static_cast<uint8_t*>(map);
    }
    struct Unmap {
        uint8_t* p;
        size_t n;
        ~Unmap() {
            if (p != nullptr) munmap(p, n);
        }
    } unmap{raw, count * HdrSize};
    std::vector<TextRef> texts(count);
    std::vector<std::string_view> subjects(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* rec = raw + i * HdrSize;
        texts[i] = {int32_t(getLE32(rec + 16)), rec[20]};
        const char* subject = reinterpret_cast<const char*>(rec + 152);
        subjects[i] = std::string_view(subject, strnlen(subject, 72));
    }

    MsgIdList ids;
    const int textfd = open((dir + "/text").c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = textfd >= 0 && readids(textfd, texts, size_t(MaxLinkIndex) + 1, ids);
    if (textfd >= 0) close(textfd);
    if (!read) return fail(("read " + dir + "/text").c_str());

    std::vector<LinkWords> links;
    stats = linkmsgs(ids, subjects, links);
    // Words that are already right are not written, so that relinking after a
    // toss dirties only the pages of records whose links changed.
    for (size_t i = 0; i < count; ++i)
        for (size_t w = 0; w < 6; ++w)
            if (getLE16(raw + i * HdrSize + 2 * w) != links[i][w]) putLE16(raw + i * HdrSize + 2 * w, links[i][w]);
    MsgData.AreaFlags |= Linked;
    return closearea() == 1 ? 0 : 2;
}
