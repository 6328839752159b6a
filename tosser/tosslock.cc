/*
 * Takes the base lock by writing our lock record into a file of our own, named after our pid, and
 * then hard-linking that file to LOCK, so LOCK appears either complete or not at all. writeown
 * fills the record and writes the file. tosslock then tries the link up to five times, removing a
 * LOCK whose process is gone, or an unreadable one at least FreshLock seconds old. On a file
 * system without hard links it falls back to LOCKBase. On success the global Lock holds our
 * record.
 */
#include "tosser/tosslock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/addr.h"
#include "core/config.h"
#include "core/file.h"
#include "core/log.h"

namespace {

/// A LOCK that cannot be read is taken for another program's lock being
/// written until it is this many seconds old.
constexpr time_t FreshLock = 10;

/// Writes our lock line into a new file beside LOCK. Its name, or empty.
std::string writeown(LockRec& mine) {
    std::snprintf(mine.Program, sizeof mine.Program, "%s", ProgName.c_str());
    mine.Pid = uint32_t(getpid());
    if (gethostname(mine.Host, sizeof mine.Host - 1) != 0) mine.Host[0] = '\0';
    DateTime(mine.Date);
    const std::string tmp = BasePath + "LOCK." + std::to_string(mine.Pid);
    // A leftover file from an earlier process with the same pid would make the O_EXCL open fail.
    unlink(tmp.c_str());
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, FILEMODE);
    if (fd < 0) return "";
    FileHandle f(fdopen(fd, "w"));
    if (!f) {
        close(fd);
        unlink(tmp.c_str());
        return "";
    }
    // release hands the FILE to fclose so FileHandle does not close it a second time; a failed
    // write or close drops the file.
    const bool ok = writeLOCK(mine, f.get()) == 1 && std::fclose(f.release()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return "";
    }
    setmode(tmp);
    return tmp;
}

}  // namespace

int tosslock(int verbose) {
    const std::string name = BasePath + "LOCK";
    LockRec mine;
    const std::string tmp = writeown(mine);
    for (int attempt = 0; !tmp.empty() && attempt < 5; ++attempt) {
        // link fails with EEXIST while any LOCK exists, so only one process can win.
        if (link(tmp.c_str(), name.c_str()) == 0) {
            unlink(tmp.c_str());
            Lock = mine;
            return 0;
        }
        if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP) {
            // A file system without hard links: the plain exclusive lock.
            unlink(tmp.c_str());
            return LOCKBase(verbose);
        }
        // Any other link error ends the loop and reports "Can't lock Base".
        if (errno != EEXIST) break;
        FileHandle f = openfile(name, "r");
        // This retry still uses up one of the five attempts.
        if (!f) continue;  // gone in between: try again
        LockRec held;
        const int readable = readLOCK(held, f.get());
        struct stat st {};
        const bool fresh = fstat(fileno(f.get()), &st) == 0 && time(nullptr) - st.st_mtime < FreshLock;
        f.reset();
        // A readable lock is stale only when kill reports ESRCH; EPERM means the process exists,
        // so the lock is kept. An unreadable LOCK modified 12 seconds ago is stale, and one
        // modified 3 seconds ago is not.
        const bool stale = readable ? (kill(pid_t(held.Pid), 0) != 0 && errno == ESRCH) : !fresh;
        if (!stale) {
            unlink(tmp.c_str());
            Log("!MsgBase already locked by:");
            Log("!%s (PID %u from %s)", held.Program, held.Pid, held.Host);
            Log("!since %s", held.Date);
            if (verbose)
                printERR("\nMsgBase already locked by:\n\n%s (PID %u from %s) since %s\n\n", held.Program,
                         held.Pid, held.Host, held.Date);
            return 1;
        }
        // If removal fails, the next attempt links again and meets the same LOCK.
        if (std::remove(name.c_str()) == 0) Log("&Removed expired LOCK '%s' [%u]", held.Program, held.Pid);
    }
    if (!tmp.empty()) unlink(tmp.c_str());
    Log("!Can't lock Base");
    if (verbose) printERR("\nCan't lock Base!!\n\n");
    return 1;
}
