#include "core/log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/addr.h"
#include "core/config.h"
#include "core/file.h"

std::string ProgName;
int QUIET = 0;
long logpos = 0;
LockRec Lock;

void setlogmode() {
    // Only a log file of our own: "log /dev/null 0" must not change the device.
    struct stat st;
    if (stat(LogFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) setmode(LogFile);
}

void Log(const char* format, ...) {
    if (format == nullptr || *format == '\0') return;
    char date[20];
    DateTime(date);
    char head[128];
    std::snprintf(head, sizeof head, "%c [%s %s(%u)] ", format[0], date, ProgName.c_str(),
                  unsigned(getpid()));

    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format + 1, copy);
    va_end(copy);
    std::string line = head;
    if (n > 0) {
        std::string body(size_t(n) + 1, '\0');
        std::vsnprintf(body.data(), body.size(), format + 1, ap);
        body.resize(size_t(n));
        line += body;
    }
    va_end(ap);
    line += '\n';

    // One open, one write, one close per line: other processes append too.
    FileHandle f = openfile(LogFile, "a");
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f.get());
    f.reset();
    setlogmode();
}

void printERR(const char* format, ...) {
    if (QUIET) return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
}

void EndLog() {
    struct stat st;
    if (LogSize <= 0 || stat(LogFile.c_str(), &st) != 0) return;
    const long long limit = (long long)LogSize * 1024;
    const long long size = st.st_size;
    if (size <= limit) return;

    FileHandle in = openfile(LogFile, "r");
    if (!in) return;
    char tmpname[] = "/tmp/log.kivraXXXXXX";
    int fd = mkstemp(tmpname);
    if (fd < 0) return;
    FileHandle tmp(fdopen(fd, "w+"));
    if (!tmp) {
        close(fd);
        unlink(tmpname);
        return;
    }
    unlink(tmpname);  // the open stream is all we need of it

    char* buf = nullptr;
    size_t cap = 0;
    ssize_t len = 0;
    long long sum = 0;
    bool cutBetweenRuns = false;
    // Drop whole lines from the front until the rest fits ...
    while (size - sum > limit && (len = getline(&buf, &cap, in.get())) > 0) {
        sum += len;
        cutBetweenRuns = (len == 1 && buf[0] == '\n');
    }
    // ... then up to the end of that run, so the log starts with a whole run.
    while (!cutBetweenRuns && (len = getline(&buf, &cap, in.get())) > 0)
        cutBetweenRuns = (len == 1 && buf[0] == '\n');
    bool ok = true;
    while ((len = getline(&buf, &cap, in.get())) > 0)
        if (std::fwrite(buf, 1, size_t(len), tmp.get()) != size_t(len)) ok = false;
    in.reset();
    if (std::fflush(tmp.get()) != 0 || !ok) {
        std::free(buf);
        return;  // the log stays as it was
    }

    std::rewind(tmp.get());
    FileHandle out = openfile(LogFile, "w");
    if (out) {
        while ((len = getline(&buf, &cap, tmp.get())) > 0)
            std::fwrite(buf, 1, size_t(len), out.get());
        out.reset();
        setlogmode();
    }
    std::free(buf);
}

void savelogpos() {
    sync();
    struct stat st;
    logpos = stat(LogFile.c_str(), &st) == 0 ? long(st.st_size) : 0;
}

int logposchanged() {
    sync();
    struct stat st;
    return stat(LogFile.c_str(), &st) == 0 && long(st.st_size) != logpos;
}

static std::string lockName() {
    return BasePath + "LOCK";
}

static void copyField(char* dst, size_t size, const char* begin, size_t len) {
    if (len >= size) len = size - 1;
    std::memcpy(dst, begin, len);
    dst[len] = '\0';
}

int readLOCK(LockRec& record, std::FILE* stream) {
    record = LockRec{};
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t len = getline(&buf, &cap, stream);
    if (len <= 0) {
        std::free(buf);
        return 0;
    }
    std::string line(buf, size_t(len));
    std::free(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

    const char* p = line.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long pid = std::strtoul(p, &end, 10);
    bool number = end != p && std::isdigit((unsigned char)*p) && errno == 0;
    record.Pid = uint32_t(pid);
    // A process id that is no real process id (0 or past pid_t) would make the
    // liveness test ask about a whole process group: such a line is unreadable.
    bool validPid = number && pid > 0 && pid <= (unsigned long)INT_MAX;

    if (*end != ' ') return 0;
    const char* prog = end + 1;
    const char* blank = std::strchr(prog, ' ');
    if (blank == nullptr) {
        copyField(record.Program, sizeof record.Program, prog, std::strlen(prog));
        return 0;
    }
    copyField(record.Program, sizeof record.Program, prog, size_t(blank - prog));
    const char* host = blank + 1;
    blank = std::strchr(host, ' ');
    if (blank == nullptr) {
        copyField(record.Host, sizeof record.Host, host, std::strlen(host));
        return 0;
    }
    copyField(record.Host, sizeof record.Host, host, size_t(blank - host));
    const char* date = blank + 1;
    copyField(record.Date, sizeof record.Date, date, std::strlen(date));
    return validPid ? 1 : 0;
}

int writeLOCK(const LockRec& record, std::FILE* stream) {
    return std::fprintf(stream, "%u %s %s %s", record.Pid, record.Program, record.Host,
                        record.Date) > 0
               ? 1
               : 0;
}

namespace {

/// This process's lock record.
LockRec ownLock() {
    LockRec mine;
    copyField(mine.Program, sizeof mine.Program, ProgName.c_str(), ProgName.size());
    mine.Pid = uint32_t(getpid());
    char host[sizeof mine.Host] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    copyField(mine.Host, sizeof mine.Host, host, std::strlen(host));
    DateTime(mine.Date);
    return mine;
}

/// Writes the lock line to the open descriptor and closes it; false when
/// anything failed, since a lock that did not reach the disk protects nothing.
bool writeLockFile(int fd, const LockRec& mine) {
    FileHandle f(fdopen(fd, "w"));
    if (!f) {
        close(fd);
        return false;
    }
    bool ok = writeLOCK(mine, f.get()) == 1;
    return std::fclose(f.release()) == 0 && ok;
}

int cantLock(int verbose) {
    Log("!Can't lock Base");
    if (verbose) printERR("\nCan't lock Base!!\n\n");
    return 1;
}

int lockedBy(const LockRec& held, int verbose) {
    Log("!MsgBase already locked by:");
    Log("!%s (PID %u from %s)", held.Program, held.Pid, held.Host);
    Log("!since %s", held.Date);
    if (verbose)
        printERR("\nMsgBase already locked by:\n\n%s (PID %u from %s) since %s\n\n", held.Program,
                 held.Pid, held.Host, held.Date);
    return 1;
}

}  // namespace

int LOCKBase(int verbose) {
    const std::string name = lockName();
    const LockRec mine = ownLock();

    // The line is written to a file of its own and then linked to LOCK: the
    // link is exclusive, and nobody ever sees a LOCK without its line (which
    // would count as a stale lock and be removed under its owner).
    std::string tmp = BasePath + "LOCK.XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return cantLock(verbose);
    if (!writeLockFile(fd, mine)) {
        unlink(tmp.c_str());
        return cantLock(verbose);
    }
    setmode(tmp);

    LockRec held;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (link(tmp.c_str(), name.c_str()) == 0) {
            unlink(tmp.c_str());
            Lock = mine;
            return 0;
        }
        if (errno != EEXIST) {
            // A file system without hard links: create LOCK itself, exclusively.
            unlink(tmp.c_str());
            fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, FILEMODE);
            if (fd < 0) return cantLock(verbose);
            if (!writeLockFile(fd, mine)) {
                std::remove(name.c_str());
                return cantLock(verbose);
            }
            setmode(name);
            Lock = mine;
            return 0;
        }

        FileHandle f = openfile(name, "r");
        if (!f) continue;  // released in between
        const bool readable = readLOCK(held, f.get()) == 1;
        struct stat seen {};
        const bool statted = fstat(fileno(f.get()), &seen) == 0;
        f.reset();
        const bool stale = !readable || (kill(pid_t(held.Pid), 0) != 0 && errno == ESRCH);
        if (!stale) break;
        // Remove only the lock judged stale, not one another process put there since.
        struct stat now {};
        if (stat(name.c_str(), &now) != 0) continue;
        if (!statted || now.st_ino != seen.st_ino || now.st_dev != seen.st_dev) continue;
        if (std::remove(name.c_str()) != 0) break;
        Log("&Removed expired LOCK '%s' [%u]", held.Program, held.Pid);
    }
    unlink(tmp.c_str());
    return lockedBy(held, verbose);
}

void UNLOCKBase() {
    // Only the process that took the lock removes it: a forked child that
    // leaves through exit() runs the exit handlers too.
    if (Lock.Pid == 0 || Lock.Pid != uint32_t(getpid())) return;
    std::remove(lockName().c_str());
    Lock = LockRec{};
}
