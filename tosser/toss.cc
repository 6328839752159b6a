/*
 * Runs one toss. It first expands archived bundles in the inbound directory, then passes each
 * type-2 packet, oldest first, message by message to importmsg. The base is flushed after each
 * packet; when one fails, the base is rolled back and tossing stops there. Every packet handled
 * before that, tossed or refused, is moved into CopyPath under a name that replaces no existing
 * file. At the end the areas are closed, the counters are reported, and CopyPath's packets are
 * archived with tar when KeepPkt asks for it, then removed.
 */
#include "tosser/toss.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/config.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "tosser/tosspath.h"

// Packets tossed in this run; put back to its earlier value when a packet fails.
unsigned ProcessedPkts = 0;

namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool endswith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

/// The entries of a directory, or false when it cannot be read.
bool listdir(const std::string& dir, std::vector<std::string>& names) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Every other entry is kept, including other dot files and directories; callers filter by
        // name.
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return true;
}

// The modification time is kept only to order the packets.
struct PktEntry {
    std::string Name;
    timespec MTime;
};

/// Packets of the inbound directory, oldest first. False when it cannot be scanned.
bool scanpackets(std::vector<PktEntry>& packets) {
    std::vector<std::string> names;
    if (!listdir(InboundPath, names)) return false;
    for (const std::string& name : names) {
        // The ".pkt" part may stand anywhere in the name, in either case; entries that cannot be
        // stat'ed or are not regular files are skipped.
        if (!contains(name, ".pkt") && !contains(name, ".PKT")) continue;
        struct stat st;
        if (stat((InboundPath + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        packets.push_back({name, st.st_mtim});
    }
    // Time to the nanosecond, then the name, gives a fixed order even when packets share a time
    // stamp.
    std::sort(packets.begin(), packets.end(), [](const PktEntry& a, const PktEntry& b) {
        if (a.MTime.tv_sec != b.MTime.tv_sec) return a.MTime.tv_sec < b.MTime.tv_sec;
        if (a.MTime.tv_nsec != b.MTime.tv_nsec) return a.MTime.tv_nsec < b.MTime.tv_nsec;
        return a.Name < b.Name;
    });
    return true;
}

void unpackbundles() {
    std::vector<std::string> names;
    if (!listdir(InboundPath, names)) {
        Log("!Can't stat InboundPath");
        return;
    }
    std::sort(names.begin(), names.end());
    bool first = true;
    for (const std::string& name : names) {
        if (!isbundle(name)) continue;
        // The heading is logged once, and only when at least one bundle exists.
        if (first) Log("+Unpacking archived Mail");
        first = false;
        Log("-Expanding Packet %s", name.c_str());
        printERR("Expanding Packet %s\n", name.c_str());
        fflush(stderr);
        // Quiet mode promises a silent run, so the unpacker is silenced with it.
        unpack(name, QUIET);
    }
}

/// Copies `from` into a new file `to` (which must not exist) and syncs it.
bool copyfile(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY);
    if (in < 0) return false;
    // O_EXCL makes the copy fail with EEXIST rather than overwrite, so keepfile can go on to the
    // next number.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, FILEMODE);
    if (out < 0) {
        // errno is saved so that closing the input cannot overwrite the reason.
        const int err = errno;
        close(in);
        errno = err;
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        // write may take fewer bytes than asked, so the rest of the chunk is written until all n
        // bytes are out.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    // The reason for a read or write failure is kept across fsync and close, which may change
    // errno.
    const int err = errno;
    ok = ok && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    close(in);
    if (!ok) {
        // A partial copy is removed; errno becomes EIO when no reason was recorded.
        unlink(to.c_str());
        errno = err ? err : EIO;
    }
    return ok;
}

/// `name` with number n put in before a ".pkt" ending, or appended.
std::string numbered(const std::string& name, unsigned n) {
    // "abc.pkt" with 3 gives "abc.3.pkt"; a name that does not end in ".pkt", such as
    // "abc.pkt.2.100.5.0", gets ".3" appended.
    if (n == 0) return name;
    const std::string num = "." + std::to_string(n);
    if (endswith(name, ".pkt") || endswith(name, ".PKT")) return name.substr(0, name.size() - 4) + num + name.substr(name.size() - 4);
    return name + num;
}

}  // namespace

bool isbundle(const std::string& name) {
    static const char* const days[] = {".mo", ".tu", ".we", ".th", ".fr", ".sa", ".su"};
    // A bundle name is 12 characters long, ends in a digit and holds a weekday extension anywhere,
    // e.g. "0000ffff.mo0".
    if (name.size() != 12 || name[11] < '0' || name[11] > '9') return false;
    return std::any_of(std::begin(days), std::end(days), [&](const char* d) { return contains(name, d); });
}

std::string keepfile(const std::string& from, const std::string& dir, const std::string& name) {
    // Up to 10000 numbered names are tried; each taken name (EEXIST) moves on to the next number.
    for (unsigned n = 0; n < 10000; ++n) {
        const std::string to = dir + numbered(name, n);
        // RENAME_NOREPLACE makes the rename fail on an existing target instead of replacing it.
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the no-replace flag: a hard link never replaces.
            if (link(from.c_str(), to.c_str()) == 0) {
                unlink(from.c_str());
                return to;
            }
            if (errno == EEXIST) continue;
            // Only a cross-device or refused link falls through to copying; other errors give an
            // empty result with errno set.
            if (errno != EXDEV && errno != EPERM) return "";
        } else if (errno != EXDEV) {
            return "";
        }
        // The source is removed only after the copy has been synced.
        if (copyfile(from, to)) {
            unlink(from.c_str());
            return to;
        }
        if (errno == EEXIST) continue;
        return "";
    }
    // All numbered names were taken.
    errno = EEXIST;
    return "";
}

PacketResult tosspacket(int fd, const std::string& name, PktHeader& ph) {
    // The header is zeroed first, so a refused packet that could not be opened or read gets
    // ".0.0.0.0" as its name suffix.
    std::memset(ph.Raw, 0, sizeof ph.Raw);
    if (fd < 0) return PacketResult::Refused;
    // The rollback point is set before any message is read, so a failure takes out exactly this
    // packet's messages.
    tossbegin();
    PktReader packet(fd);
    // A short header caused by a read error fails the toss; a merely short file is refused and
    // moved aside.
    if (packet.read(ph.Raw, PktHdrSize) < PktHdrSize) {
        if (packet.error()) {
            TossError = "Can't read " + name + ": " + std::strerror(errno);
            return PacketResult::Failed;
        }
        return PacketResult::Refused;
    }
    if (ph.Type() != 2) {
        Log("!%s PKT-VERSION(%u) != 2", name.c_str(), ph.Type());
        printERR("%s PKT-VERSION(%u) != 2\n", name.c_str(), ph.Type());
        return PacketResult::Refused;
    }
    const AkaRec* aka = nullptr;
    // The first aka matching net and node is taken; zone and point are compared only when the
    // header carries a 4D address.
    for (const AkaRec& a : Profile.Akas) {
        if (a.Net != ph.DestNet() || a.Node != ph.DestNode()) continue;
        if (ph.Is4D() && (a.Zone != ph.DestZone() || a.Point != ph.DestPoint())) continue;
        aka = &a;
        break;
    }
    if (!aka) {
        Log("!%s -> %u:%u/%u.%u ALIEN - not tossed", name.c_str(), ph.DestZone(), ph.DestNet(),
            ph.DestNode(), ph.DestPoint());
        printERR("%s -> %u:%u/%u.%u ALIEN - not tossed\n", name.c_str(), ph.DestZone(), ph.DestNet(),
                 ph.DestNode(), ph.DestPoint());
        return PacketResult::Refused;
    }
    char progress[512];
    // A 2D packet takes its zone and point from the matched aka, e.g. net 100 node 5 matched by
    // aka 2:100/5.0 shows "2:100/5.0 (2D)".
    snprintf(progress, sizeof progress, "%s -> %u:%u/%u.%u (%cD)", name.c_str(),
             ph.Is4D() ? ph.DestZone() : aka->Zone, ph.DestNet(), ph.DestNode(),
             ph.Is4D() ? ph.DestPoint() : aka->Point, ph.Is4D() ? '4' : '2');
    unsigned count = 0;
    for (;;) {
        // Messages are numbered from 1; End stops the loop without a failure.
        const ImportResult r = importmsg(packet, ph, progress, count + 1);
        if (r == ImportResult::End) break;
        if (r == ImportResult::Failed) {
            printERR("\n");
            return PacketResult::Failed;
        }
        ++count;
    }
    // A read error also ends the message loop, so it is checked separately after the loop.
    if (packet.error()) {
        TossError = "Can't read " + name + ": " + std::strerror(errno);
        return PacketResult::Failed;
    }
    Log("-%s [%u]", progress, count);
    if (count > 0) printERR("\n");
    ProcessedPkts++;
    return PacketResult::Tossed;
}

namespace {

/// Packs the packets of CopyPath into a dated archive. False when tar failed,
/// so that the packets are not removed.
bool packpackets() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char base[32];
    // The name holds only day, hour, minute and second, so archives from different months can
    // share it.
    snprintf(base, sizeof base, "%02u%02u%02u%02u", unsigned(tm.tm_mday), unsigned(tm.tm_hour),
             unsigned(tm.tm_min), unsigned(tm.tm_sec));
    std::string name = std::string(base) + ".tgz";
    // An archive of an earlier month with the same time stamp is not replaced.
    for (unsigned n = 1; access((CopyPath + name).c_str(), F_OK) == 0; ++n)
        name = std::string(base) + "." + std::to_string(n) + ".tgz";
    Log("+Packing Pkt to %s%s", CopyPath.c_str(), name.c_str());
    printERR("Packing Pkt to %s%s\n", CopyPath.c_str(), name.c_str());

    // Only the patterns that match anything, so that tar reports real failures only.
    std::vector<std::string> names;
    listdir(CopyPath, names);
    std::string patterns;
    for (const char* ext : {".pkt", ".PKT"}) {
        // The shell's * skips dot files, and a pattern that matches nothing would reach tar
        // literally and make it fail.
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::string& n) { return n[0] != '.' && endswith(n, ext); }))
            patterns += std::string(" *") + ext;
    }
    // Nothing to pack counts as success, so the removal still runs.
    if (patterns.empty()) return true;
    const std::string cmd = "cd " + shellquote(CopyPath) + " && tar czf " + name + patterns;
    // Buffered stderr lines are written out before tar's own output.
    fflush(stderr);
    const int st = system(cmd.c_str());
    if (st != 0) {
        Log("!Packing Pkt failed, packets kept in %s", CopyPath.c_str());
        printERR("Packing Pkt failed, packets kept in %s\n", CopyPath.c_str());
        return false;
    }
    setmode(CopyPath + name);
    return true;
}

}  // namespace

int tossrun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--config" || arg == "-c") {
            if (i + 1 >= argc) {
                printERR("No config-file specified!\n");
                return TossFailure;
            }
            ConfigName = argv[++i];
        } else if (arg == "--quiet" || arg == "-q") {
            QUIET = 1;
        } else {
            printERR("Unknown param '%s'!\n", arg.c_str());
            return TossFailure;
        }
    }
    // Progress lines are collected and written in pieces, not byte by byte.
    static char errbuf[4096];
    // The buffer is static because stderr keeps using it until the program ends.
    setvbuf(stderr, errbuf, _IOLBF, sizeof errbuf);

    // Reads the configuration and takes the base lock (ending with 1 when
    // another program holds it).
    const int loaded = loadrc(1);
    // Zero means the configuration could not be parsed.
    if (loaded == 0) {
        printERR("\nError while parsing ~/.kivrarc\n");
        return TossFailure;
    }
    Log("*Kivra running in TossMode");
    loadtosspath();
    sync();

    unpackbundles();
    sync();

    int status = TossNoMail;
    std::vector<PktEntry> packets;
    if (!scanpackets(packets)) {
        Log("!Can't stat InboundPath");
        status = TossNoInbound;
    } else if (packets.empty()) {
        Log("+Nothing to toss");
        printERR("Nothing to toss!\n");
    } else {
        Log("+Searching for Mail");
        bool failure = false;
        for (const PktEntry& p : packets) {
            const std::string path = InboundPath + p.Name;
            const int fd = open(path.c_str(), O_RDONLY);
            PktHeader ph;
            // The counters are saved so that a failed packet leaves them as they were before it.
            const unsigned counts[] = {ProcessedPkts, NetMails, EchoMails, CopiedMails, MovedMails};
            PacketResult r = tosspacket(fd, p.Name, ph);
            // The descriptor is closed whatever the result; a failed open has already made
            // tosspacket refuse the packet.
            if (fd >= 0) close(fd);
            // A packet counts as tossed only once its messages and data records are on disk.
            if (r == PacketResult::Tossed && !tossflush()) r = PacketResult::Failed;
            if (r == PacketResult::Failed) {
                // Nothing of this packet counts as tossed: it stays where it is,
                // and the base is cut back to what it held before it.
                const std::string error = TossError;
                if (!tossrollback()) Log("!%s", TossError.c_str());
                TossError = error;
                ProcessedPkts = counts[0], NetMails = counts[1], EchoMails = counts[2];
                CopiedMails = counts[3], MovedMails = counts[4];
                printERR("Error while writing to the message base: %s\n", TossError.c_str());
                Log("!%s", TossError.c_str());
                Log("!Tossing stopped, %s left in InboundPath", p.Name.c_str());
                failure = true;
                break;
            }
            if (r == PacketResult::Tossed) status = TossMail;
            char suffix[32] = "";
            if (r == PacketResult::Refused)
                snprintf(suffix, sizeof suffix, ".%u.%u.%u.%u", ph.DestZone(), ph.DestNet(),
                         ph.DestNode(), ph.DestPoint());
            // A failed move is only logged; the packet then stays in the inbound directory.
            if (keepfile(path, CopyPath, p.Name + suffix).empty()) Log("!rename: %s", std::strerror(errno));
        }
        // A close error is reported only when no earlier failure was, so the first reason stays in
        // the log.
        if (!tossclose() && !failure) {
            printERR("Error while writing to the message base: %s\n", TossError.c_str());
            Log("!%s", TossError.c_str());
            failure = true;
        }
        Log("-Processed %u Packets", ProcessedPkts);
        printERR("Processed %u Packets\n", ProcessedPkts);
        Log("-tossed %u Net and %u Echo mails", NetMails, EchoMails);
        printERR("tossed %u Net and %u Echo mails\n", NetMails, EchoMails);
        if (CopiedMails || MovedMails) {
            Log("!copied %u and moved %u mails", CopiedMails, MovedMails);
            printERR("copied %u and moved %u mails\n", CopiedMails, MovedMails);
        }
        // After a failure, CopyPath is left untouched.
        if (failure) {
            status = TossFailure;
        } else if (!CopyPath.empty()) {
            // With KeepPkt, the packets are removed only after tar succeeded; without it, they are
            // removed directly.
            if (!KeepPkt || packpackets()) {
                const std::string q = shellquote(CopyPath);
                const std::string cmd = "rm -f " + q + "*.pkt " + q + "*.PKT";
                fflush(stderr);
                if (system(cmd.c_str()) != 0) Log("!Can't remove the packets in %s", CopyPath.c_str());
            }
            Log("+Mail processed");
        }
    }
    Log("*Leaving TossMode\n");
    fflush(stderr);
    return status;
}
