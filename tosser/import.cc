#include "tosser/import.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "core/addr.h"
#include "core/charset.h"
#include "core/config.h"
#include "core/helpers.h"
#include "core/log.h"
#include "tosser/tosspath.h"

std::string TossError;
unsigned NetMails = 0;
unsigned EchoMails = 0;
unsigned CopiedMails = 0;
unsigned MovedMails = 0;
int Set = 1;
std::vector<std::string> StoredParts;

// ---------------------------------------------------------------------------
// Packet reading

bool PktReader::fill() {
    base_ += off_t(len_);
    pos_ = len_ = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = true;
        if (n <= 0) return false;
        len_ = size_t(n);
        return true;
    }
}

size_t PktReader::read(void* dst, size_t n) {
    char* out = static_cast<char*>(dst);
    size_t done = 0;
    while (done < n) {
        if (pos_ == len_ && !fill()) break;
        const size_t k = std::min(n - done, len_ - pos_);
        std::memcpy(out + done, buf_.data() + pos_, k);
        pos_ += k;
        done += k;
    }
    return done;
}

void PktReader::readtext(std::string& out) {
    for (;;) {
        if (pos_ == len_ && !fill()) return;
        const char* start = buf_.data() + pos_;
        const size_t avail = len_ - pos_;
        const char* nul = static_cast<const char*>(std::memchr(start, 0, avail));
        const size_t n = nul ? size_t(nul - start) : avail;
        const size_t old = out.size();
        out.append(start, n);
        if (std::memchr(start, '\n', n) || std::memchr(start, '\x8d', n)) {
            char* w = out.data() + old;
            for (size_t i = 0; i < n; ++i) {
                const char c = start[i];
                if (c != '\n' && c != '\x8d') *w++ = c;
            }
            out.resize(size_t(w - out.data()));
        }
        pos_ += n;
        if (nul) {
            ++pos_;
            return;
        }
    }
}

void PktReader::seek(off_t pos) {
    if (pos >= base_ && pos <= base_ + off_t(len_)) {
        pos_ = size_t(pos - base_);
        return;
    }
    if (lseek(fd_, pos, SEEK_SET) < 0) {
        error_ = true;
        return;
    }
    base_ = pos;
    pos_ = len_ = 0;
}

void fgetns(std::string& buffer, PktReader& packet, size_t keep) {
    buffer.clear();
    for (int c; (c = packet.get()) != -1 && c != 0 && c != '\r' && c != '\n';)
        if (buffer.size() < keep) buffer.push_back(char(c));
}

void fgetds(std::string& buffer, size_t size, PktReader& packet) {
    buffer.clear();
    while (buffer.size() + 1 < size) {
        const off_t at = packet.tell();
        const int c = packet.get();
        if (c == -1 || c == '\r') return;
        if (c == 0) {
            packet.seek(at);  // the NUL ends the text; gettext reads it
            return;
        }
        buffer.push_back(char(c));
    }
}

// ---------------------------------------------------------------------------
// Open areas

namespace {

std::unordered_map<std::string, std::unique_ptr<TossArea>> Areas;

/// An area closed while a packet was tossed, with its state before the packet.
struct RollbackRec {
    std::string Name;
    int Total;
    int32_t Blocks;
    MsgDataRec Data;
};
std::vector<RollbackRec> Rollback;
uint64_t UseClock = 0;

/// How many areas stay open at once (three descriptors each).
size_t areacap() {
    static size_t cap = 0;
    if (cap == 0) {
        rlimit rl{};
        size_t fds = 1024;
        if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) fds = rl.rlim_cur;
        cap = std::clamp<size_t>(fds > 64 ? (fds - 64) / 3 : 2, 2, 256);
    }
    return cap;
}

bool failed(const std::string& what, const std::string& area) {
    TossError = what + " (" + area + "): " + std::strerror(errno ? errno : EIO);
    return false;
}

/// Writes everything of a pwrite, retrying short writes.
bool pwriteall(int fd, const char* data, size_t len, off_t at) {
    while (len > 0) {
        const ssize_t w = pwrite(fd, data, len, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        data += w;
        len -= size_t(w);
        at += w;
    }
    return true;
}

/// Writes the buffered texts, then the buffered header records of `a`. On a
/// failure the files are cut back to what they held before, and the area
/// forgets the messages that were not written.
bool flusharea(TossArea& a) {
    if (a.TxtBuf.empty() && a.HdrBuf.empty()) return true;
    const int tfd = fileno(a.Txt.get()), hfd = fileno(a.Hdr.get());
    const off_t textat = off_t(a.FlushedBlocks) * off_t(BlockSize);
    const off_t hdrat = off_t(a.FlushedTotal) * off_t(HdrSize);
    if (pwriteall(tfd, a.TxtBuf.data(), a.TxtBuf.size(), textat) &&
        pwriteall(hfd, a.HdrBuf.data(), a.HdrBuf.size(), hdrat)) {
        // A long text leaves no large buffer behind in every area it went to.
        if (a.TxtBuf.capacity() > 2 * FlushSize) std::string().swap(a.TxtBuf);
        a.TxtBuf.clear();
        a.HdrBuf.clear();
        a.FlushedBlocks = a.Blocks;
        a.FlushedTotal = a.Total;
        a.FlushedData = a.Data;
        return true;
    }
    const int err = errno;
    // Cut off what of the failed writes reached the files; the area is then as
    // it was after its last complete write.
    if (ftruncate(hfd, hdrat) != 0 || ftruncate(tfd, textat) != 0) Log("!Can't cut back %s", a.Name.c_str());
    a.TxtBuf.clear();
    a.HdrBuf.clear();
    a.Blocks = a.FlushedBlocks;
    a.Total = a.FlushedTotal;
    a.Data = a.FlushedData;
    errno = err;
    return failed("Can't write", a.Name);
}

/// Writes the area's buffers and its data record when they changed.
bool writedata(TossArea& a) {
    if (!flusharea(a)) return false;
    if (!a.Dirty) return true;
    const std::string path = areadir(a.Name) + "/data";
    if (!a.Dat) a.Dat = openfile(path, "r+be");
    if (!a.Dat) return failed("Can't write data file", a.Name);
    uint8_t raw[DataSize];
    encodeMsgData(a.Data, raw);
    if (!pwriteall(fileno(a.Dat.get()), reinterpret_cast<const char*>(raw), DataSize, 0))
        return failed("Can't write data file", a.Name);
    if (!a.ModeSet) setmode(path);
    a.ModeSet = true;
    a.Dirty = false;
    return true;
}

void closeall() {
    for (auto& [name, a] : Areas) writedata(*a);
    Areas.clear();
}

/// Buffers the text of `len` bytes with NUL padding up to `blocks` whole blocks
/// at the next free block of `a` (which does not move until its header follows).
void writetext(TossArea& a, const char* text, size_t len, int blocks) {
    a.TxtBuf.append(text, len);
    a.TxtBuf.append(size_t(blocks) * BlockSize - len, '\0');
}

/// Appends the header record of the text just buffered and counts the message.
/// The buffers go to the files when they have grown; false when that failed.
bool appendhdr(TossArea& a, const MsgHdrRec& hdr, int blocks) {
    uint8_t raw[HdrSize];
    encodeMsgHdr(hdr, raw);
    a.HdrBuf.append(reinterpret_cast<const char*>(raw), HdrSize);
    a.Total++;
    a.Blocks += blocks;
    a.Data.NewMsgs++;
    a.Data.AreaFlags &= uint8_t(~Linked);
    if (hdr.Status & Personal) a.Data.NewPersonalMsgs++;
    a.Dirty = true;
    return a.TxtBuf.size() < FlushSize || flusharea(a);
}

}  // namespace

TossArea* tossopen(const std::string& name) {
    auto it = Areas.find(name);
    if (it != Areas.end()) {
        it->second->LastUse = ++UseClock;
        return it->second.get();
    }
    if (Areas.size() >= areacap()) {
        auto lru = std::min_element(Areas.begin(), Areas.end(), [](const auto& x, const auto& y) {
            return x.second->LastUse < y.second->LastUse;
        });
        if (!writedata(*lru->second)) return nullptr;
        const TossArea& gone = *lru->second;
        if (gone.Total != gone.PktTotal || gone.Dirty || std::memcmp(&gone.Data, &gone.PktData, sizeof gone.Data))
            Rollback.push_back({gone.Name, gone.PktTotal, gone.PktBlocks, gone.PktData});

        Areas.erase(lru);
    }
    // A foreign data file ends the program inside openarea: the records of the
    // areas held open must be on disk before.
    static bool atexitset = false;
    if (!atexitset) {
        atexitset = true;
        atexit(closeall);
    }
    errno = 0;
    const int blocks = openarea(name, nullptr);
    if (blocks < 0 || !mhf || !mtf) {
        closearea();
        failed("Can't open area", name);
        return nullptr;
    }
    auto a = std::make_unique<TossArea>();
    a->Name = name;
    a->Hdr = std::move(mhf);
    a->Txt = std::move(mtf);
    a->Total = TotalMsgs;
    a->Blocks = blocks;
    a->Data = MsgData;
    a->FlushedBlocks = a->Blocks;
    a->FlushedTotal = a->Total;
    a->FlushedData = a->Data;
    a->PktBlocks = a->Blocks;
    a->PktTotal = a->Total;
    a->PktData = a->Data;
    // An area closed earlier in this packet and opened again: a rollback must
    // still cut it back to its state before the packet, not to the reopening.
    auto was = std::find_if(Rollback.begin(), Rollback.end(), [&](const RollbackRec& r) { return r.Name == name; });
    if (was != Rollback.end()) {
        a->PktBlocks = was->Blocks;
        a->PktTotal = was->Total;
        a->PktData = was->Data;
        Rollback.erase(was);
    }
    loadalias(name);
    a->Alias = Alias;
    a->LastUse = ++UseClock;
    // The streams now belong to the tosser; the core has no area open.
    OpenArea.clear();
    OpenAreaPath.clear();
    TossArea* p = a.get();
    Areas.emplace(name, std::move(a));
    return p;
}

bool tossflush() {
    bool ok = true;
    for (auto& [name, a] : Areas) ok = writedata(*a) && ok;
    return ok;
}

void tossbegin() {
    for (auto& [name, a] : Areas) {
        a->PktBlocks = a->Blocks;
        a->PktTotal = a->Total;
        a->PktData = a->Data;
    }
    Rollback.clear();
}

bool tossrollback() {
    bool ok = true;
    auto cut = [&](const std::string& name, int total, int32_t blocks, int hfd, int tfd) {
        if (ftruncate(hfd, off_t(total) * off_t(HdrSize)) || ftruncate(tfd, off_t(blocks) * off_t(BlockSize)))
            ok = failed("Can't cut back", name);
    };
    for (auto& [name, a] : Areas) {
        a->TxtBuf.clear();
        a->HdrBuf.clear();
        if (a->FlushedTotal != a->PktTotal || a->FlushedBlocks != a->PktBlocks)
            cut(name, a->PktTotal, a->PktBlocks, fileno(a->Hdr.get()), fileno(a->Txt.get()));
        a->Blocks = a->FlushedBlocks = a->PktBlocks;
        a->Total = a->FlushedTotal = a->PktTotal;
        a->Data = a->FlushedData = a->PktData;
        a->Dirty = true;
    }
    // Areas closed while the packet was tossed: their files are opened again.
    for (const RollbackRec& r : Rollback) {
        const std::string dir = areadir(r.Name) + "/";
        FileHandle h = openfile(dir + "header", "r+be"), t = openfile(dir + "text", "r+be"),
                   d = openfile(dir + "data", "r+be");
        if (!h || !t || !d) {
            ok = failed("Can't cut back", r.Name);
            continue;
        }
        cut(r.Name, r.Total, r.Blocks, fileno(h.get()), fileno(t.get()));
        uint8_t raw[DataSize];
        encodeMsgData(r.Data, raw);
        if (!pwriteall(fileno(d.get()), reinterpret_cast<const char*>(raw), DataSize, 0))
            ok = failed("Can't write data file", r.Name);
    }
    Rollback.clear();
    return ok;
}

bool tossclose() {
    const bool ok = tossflush();
    Areas.clear();
    return ok;
}

// ---------------------------------------------------------------------------
// Import

bool validareaname(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/') return false;
    return true;
}

namespace {

/// Longest text one message holds: (length + 1) / 256 + 1 must stay within 255 blocks.
constexpr size_t MaxText = MaxTextBlocks * BlockSize - 2;
/// Room kept in each part of a split text for its "part n of m" line.
constexpr size_t PartNoteRoom = 48;

void skipblanks(const std::string& s, size_t& i) {
    while (i < s.size() && s[i] == ' ') ++i;
}

/// The rest of the line from `i` (up to CR), without trailing blanks.
std::string restofline(const std::string& s, size_t i) {
    size_t end = s.find('\r', i);
    if (end == std::string::npos) end = s.size();
    while (end > i && s[end - 1] == ' ') --end;
    return s.substr(i, end - i);
}

/// Zone, net and node of an address word; false when it is none.
bool parse3(const std::string& word, FidoAddr& into) {
    FidoAddr a;
    if (word.empty() || Str2Addr(word, &a) != 0) return false;
    into.Zone = a.Zone;
    into.Net = a.Net;
    into.Node = a.Node;
    return true;
}

/// The point number after a FMPT/TOPT kludge at `i`.
bool parsepoint(const std::string& s, size_t i, uint16_t& point) {
    skipblanks(s, i);
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    unsigned long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = (v * 10 + unsigned(s[i++] - '0')) & 0xFFFFF;
    point = uint16_t(v);
    return true;
}

/// Applies the CHRS, origin, INTL, FMPT and TOPT rules of `text` (which begins with CR).
void applykludges(const std::string& text, MsgHdrRec& header, bool netmailarea) {
    // One pass over the line starts finds the first line of each kind.
    constexpr size_t none = std::string::npos;
    size_t chrs = none, originat = none, intl = none, fmpt = none, topt = none;
    const char* d = text.data();
    const char* end = d + text.size();
    for (const char* p = d; (p = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)))); ++p) {
        const size_t left = size_t(end - p), at = size_t(p - d);
        if (left > 6 && p[1] == '\x01') {
            if (chrs == none && left > 6 && std::memcmp(p + 2, "CHRS:", 5) == 0) chrs = at;
            else if (intl == none && std::memcmp(p + 2, "INTL", 4) == 0) intl = at;
            else if (fmpt == none && std::memcmp(p + 2, "FMPT", 4) == 0) fmpt = at;
            else if (topt == none && std::memcmp(p + 2, "TOPT", 4) == 0) topt = at;
        } else if (originat == none && left >= 11 && std::memcmp(p + 1, " * Origin:", 10) == 0) {
            originat = at;
        }
    }
    Set = 1;
    size_t i = chrs;
    if (i != std::string::npos) {
        i += 7;
        skipblanks(text, i);
        const int s = findcharset(restofline(text, i).c_str());
        if (s >= 0) Set = s;
    }
    bool origin = false;
    i = originat;
    if (i != std::string::npos) {
        origin = true;
        const size_t lp = text.rfind('(');
        if (lp != std::string::npos && lp > i) {
            size_t rp = text.find_first_of(")\r", lp);
            if (rp == std::string::npos) rp = text.size();
            FidoAddr a;
            if (Str2Addr(text.substr(lp + 1, rp - lp - 1), &a) == 0) header.OrigAddr = a;
        }
    }
    i = intl;
    if (i != std::string::npos) {
        i += 6;
        skipblanks(text, i);
        size_t wordend = text.find_first_of(" \r", i);
        if (wordend == std::string::npos) wordend = text.size();
        parse3(text.substr(i, wordend - i), header.DestAddr);
        i = wordend;
        skipblanks(text, i);
        parse3(restofline(text, i), header.OrigAddr);
    }
    if (fmpt != none) parsepoint(text, fmpt + 6, header.OrigAddr.Point);
    if (topt != none) parsepoint(text, topt + 6, header.DestAddr.Point);
    if (!netmailarea && !origin) header.OrigAddr = FidoAddr{};
}

/// Cuts `text` into parts of at most `room` characters, at line ends where one
/// lies within reach, each headed by "*** kivsort: part n of m".
std::vector<std::string> splittext(const char* text, size_t len, size_t room) {
    std::vector<std::pair<size_t, size_t>> cuts;
    for (size_t at = 0; at < len;) {
        size_t n = std::min(room, len - at);
        if (at + n < len) {
            const void* cr = nullptr;
            for (size_t k = n; k > room / 2 && !cr; --k)
                if (text[at + k - 1] == '\r') cr = text + at + k - 1;
            if (cr) n = size_t(static_cast<const char*>(cr) - (text + at)) + 1;
        }
        cuts.emplace_back(at, n);
        at += n;
    }
    std::vector<std::string> parts;
    char note[64];
    for (size_t p = 0; p < cuts.size(); ++p) {
        snprintf(note, sizeof note, "*** kivsort: part %zu of %zu\r", p + 1, cuts.size());
        parts.push_back(note + std::string(text + cuts[p].first, cuts[p].second));
    }
    return parts;
}

int blocksfor(size_t len) { return int((len + 1) / BlockSize + 1); }

/// Room for a "copied from" note when the message will be copied too.
size_t copyroom = 0;

}  // namespace

int gettext(MsgHdrRec& header, PktReader& packet, TossArea& area, const std::string& movedfrom,
            const std::string& keptline) {
    std::string text = "\r";
    if (!movedfrom.empty()) text += "\r*** kivsort: moved from " + movedfrom + "\r\r";
    if (!keptline.empty()) text += keptline + "\r";
    packet.readtext(text);

    applykludges(text, header, area.Data.AreaFlags & Netmail);
    transstr(text, Set);

    StoredParts.clear();
    if (text.size() - 1 > MaxText - copyroom) {
        StoredParts = splittext(text.data() + 1, text.size() - 1, MaxText - copyroom - PartNoteRoom);
    } else {
        text.erase(0, 1);
        StoredParts.push_back(std::move(text));
    }
    const std::string& stored = StoredParts.front();
    const int blocks = blocksfor(stored.size());
    header.TextBlock = area.Blocks;
    header.TextBlocks = uint8_t(blocks);
    writetext(area, stored.data(), stored.size(), blocks);
    return blocks;
}

namespace {

/// DateArrived text, formatted again only when the second changes.
const char* arrived() {
    static time_t last = -1;
    static char buf[20];
    const time_t now = time(nullptr);
    if (now != last) {
        last = now;
        DateTime(buf);
    }
    return buf;
}

bool ispersonal(const char* to, const TossArea& a) {
    if (!*to) return false;
    if (strcasecmp(to, Profile.UserName.c_str()) == 0) return true;
    for (const std::string& alias : a.Alias)
        if (!alias.empty() && strcasecmp(to, alias.c_str()) == 0) return true;
    return false;
}

/// Stores a further text as a message of its own with the fields of `hdr`.
bool storepart(TossArea& a, const std::string& text, MsgHdrRec hdr, int blocks) {
    hdr.TextBlock = a.Blocks;
    hdr.TextBlocks = uint8_t(blocks);
    writetext(a, text.data(), text.size(), blocks);
    return appendhdr(a, hdr, blocks);
}

/// Stores the copy of a message (its stored texts) in the rule's target area.
bool copymsg(const std::vector<std::string>& texts, const MsgHdrRec& hdr, const std::string& from,
             const std::string& target) {
    TossArea* t = tossopen(target);
    if (!t) return false;
    for (const std::string& stored : texts) {
        const std::string copy = "\r*** kivsort: copied from " + from + "\r\r" + stored;
        if (!storepart(*t, copy, hdr, int(copy.size() / BlockSize + 1))) return false;
    }
    return true;
}

}  // namespace

ImportResult importmsg(PktReader& packet, const PktHeader& ph, const std::string& progress,
                       unsigned number) {
    uint8_t fixed[PktMsgFixed];
    if (packet.read(fixed, PktMsgFixed) < PktMsgFixed) return ImportResult::End;
    const uint16_t orignode = getLE16(fixed + 2), destnode = getLE16(fixed + 4);
    const uint16_t orignet = getLE16(fixed + 6), destnet = getLE16(fixed + 8);
    const uint16_t attr = getLE16(fixed + 10);

    MsgHdrRec hdr;
    packet.read(hdr.DateWritten, sizeof hdr.DateWritten);
    hdr.DateWritten[sizeof hdr.DateWritten - 1] = 0;
    std::string to, from, subject;
    fgetns(to, packet, sizeof hdr.ToName - 1);
    fgetns(from, packet, sizeof hdr.FromName - 1);
    fgetns(subject, packet, sizeof hdr.Subject - 1);

    // Echomail names its area in the first line; netmail has none.
    const off_t textstart = packet.tell();
    std::string line, area, keptline;
    fgetds(line, 80, packet);
    const bool echo = line.compare(0, 5, "AREA:") == 0;
    if (echo) {
        size_t b = line.find(':') + 1, e = line.size();
        while (b < e && line[b] == ' ') ++b;
        while (e > b && line[e - 1] == ' ') --e;
        area = line.substr(b, e - b);
        upperstr(area);
        if (!validareaname(area)) {
            keptline = line;
            area = BadAreaName;
        }
        EchoMails++;
    } else {
        area = "NETMAIL";
        packet.seek(textstart);
        NetMails++;
    }

    std::string movedfrom;
    const int rule = matchPath(from, to, subject, area);
    const TossPathRec* r = rule >= 0 ? &TossPath[size_t(rule)] : nullptr;
    if (r && r->Action == 0) {
        (area == "NETMAIL" ? NetMails : EchoMails)--;
        movedfrom = area;
        area = r->Target;
        (area == "NETMAIL" ? NetMails : EchoMails)++;
        MovedMails++;
    }
    copyroom = r && r->Action == 1 ? 32 + area.size() : 0;

    printERR("\r%s [%u]", progress.c_str(), number);

    TossArea* a = tossopen(area);
    if (!a) return ImportResult::Failed;
    if (a->Blocks == 0 && echo) {
        a->Data.AreaAka[0] = ph.DestZone();
        a->Data.AreaAka[1] = ph.DestNet();
        a->Data.AreaAka[2] = ph.DestNode();
    }

    hdr.OrigAddr = {ph.OrigZone(), echo ? ph.OrigNet() : orignet, echo ? ph.OrigNode() : orignode, 0};
    if (!echo) hdr.DestAddr = {ph.DestZone() ? ph.DestZone() : ph.DestZone1(), destnet, destnode, 0};

    const int blocks = gettext(hdr, packet, *a, movedfrom, keptline);

    setfield(hdr.ToName, to);
    setfield(hdr.FromName, from);
    setfield(hdr.Subject, subject);
    transstr(hdr.ToName, Set);
    transstr(hdr.FromName, Set);
    transstr(hdr.Subject, Set);
    hdr.Status = New;
    hdr.Status2 = 0;
    if (ispersonal(hdr.ToName, *a)) {
        hdr.Status |= Personal;
        hdr.Status2 |= NewPersonal;
    }
    hdr.Attr = echo ? (attr & 0x0001) : (attr | 0x0004);
    setfield(hdr.DateArrived, arrived());

    if (!appendhdr(*a, hdr, blocks)) return ImportResult::Failed;
    std::vector<std::string> parts = std::move(StoredParts);
    StoredParts.clear();
    for (size_t p = 1; p < parts.size(); ++p)
        if (!storepart(*a, parts[p], hdr, blocksfor(parts[p].size()))) return ImportResult::Failed;

    if (r && r->Action == 1) {
        if (!copymsg(parts, hdr, area, r->Target)) return ImportResult::Failed;
        CopiedMails++;
    }
    return ImportResult::Stored;
}
