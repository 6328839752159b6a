// Finding and starting outside programs, unpacking bundles, path and string helpers.
#include "core/helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"

namespace {

// Only a regular file with at least one execute bit counts: directories, plain files and names
// that stat cannot reach all give false.
bool isprogram(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

/// Moves a pipe descriptor above the standard three, so that arranging the
/// child's standard streams cannot overwrite it.
bool highfd(int& fd) {
    if (fd > 2) return true;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // The original is closed even when the copy fails; fd is then -1, which closeall skips.
    close(fd);
    fd = moved;
    return moved >= 0;
}

void closeall(int* fds, int n) {
    // Each slot is set to -1, so closing the same array again does nothing.
    for (int i = 0; i < n; ++i) {
        if (fds[i] >= 0) close(fds[i]);
        fds[i] = -1;
    }
}

/// rename(), or copy and remove when the target lies on another file system.
bool movefile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    // Only a cross-device rename falls back to copying; any other failure is returned as it is.
    if (errno != EXDEV) return false;
    FileHandle in = openfile(from, "rbe");
    FileHandle out = openfile(to, "wbe");
    if (!in || !out) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) {
        if (std::fwrite(buf, 1, n, out.get()) != n) return false;
    }
    // A read error or a failed close of the target removes the partial copy; the source is removed
    // only after a complete copy, and the result is that removal's success.
    if (std::ferror(in.get()) || std::fclose(out.release()) != 0) {
        std::remove(to.c_str());
        return false;
    }
    return std::remove(from.c_str()) == 0;
}

}  // namespace

namespace {
/// Directory of the running program, ending with '/'; empty when unknown.
std::string owndir() {
    char buf[4096];
    // readlink adds no terminator, so the length it returns is used, with one byte of the buffer
    // kept back; without /proc the result is empty.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
}  // namespace

// The search order is the utility path first, then an absolute name as given with no PATH search,
// then each PATH element, then the program's own directory. dir gets the directory with a final
// slash, so dir + name is the program; an absolute name found as given leaves dir empty.
int findfile(const std::string& name, std::string& dir) {
    dir.clear();
    if (name.empty()) return 0;
    if (!UtilityPath.empty() && isprogram(UtilityPath + name)) {
        dir = UtilityPath;
        return 1;
    }
    if (name[0] == '/') return isprogram(name) ? 1 : 0;
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "";
    // For PATH "/usr/bin:/bin" and name sh, this tries /usr/bin/sh and then /bin/sh; an unset or
    // empty PATH skips the loop.
    for (size_t pos = 0; !path.empty();) {
        size_t colon = path.find(':', pos);
        std::string elem =
            path.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        if (elem.empty() || elem.back() != '/') elem += '/';
        if (isprogram(elem + name)) {
            dir = elem;
            return 1;
        }
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    // Last the programs installed beside this one (the default unpacker lives
    // next to kivsort), so a fresh set-up works without touching PATH.
    std::string own = owndir();
    if (!own.empty() && isprogram(own + name)) {
        dir = own;
        return 1;
    }
    return 0;
}

// On success, returns the child's pid with `in` reading the child's standard output and `out`
// writing its standard input; on any failure, it logs and returns 0 with no child left running. An
// empty argv passes the program path as the only argument, and otherwise argv is passed as given,
// including its first entry.
pid_t pipecall(const std::string& name, const std::vector<std::string>& argv, FileHandle& in,
               FileHandle& out) {
    std::string dir;
    if (!findfile(name, dir)) {
        Log("!Can't find %s in path", name.c_str());
        return 0;
    }
    std::string prog = dir + name;

    // toChild feeds the child's standard input, fromChild carries its output,
    // status reports a failed exec (it closes unread when exec succeeds).
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1}, status[2] = {-1, -1};
    // If the process had a standard descriptor closed, a pipe end could be 0 or 1, and the child's
    // dup2 calls would then overwrite one pipe with another.
    if (pipe2(toChild, O_CLOEXEC) || pipe2(fromChild, O_CLOEXEC) || !highfd(toChild[0]) ||
        !highfd(toChild[1]) || !highfd(fromChild[0]) || !highfd(fromChild[1])) {
        closeall(toChild, 2);
        closeall(fromChild, 2);
        Log("!Can't open pipes");
        return 0;
    }
    if (pipe2(status, O_CLOEXEC)) {
        closeall(toChild, 2);
        closeall(fromChild, 2);
        Log("!Can't open pipes");
        return 0;
    }

    std::vector<char*> args;
    // The pointers refer to prog and to argv's strings, which outlive the execv call.
    if (argv.empty()) args.push_back(const_cast<char*>(prog.c_str()));
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        closeall(toChild, 2);
        closeall(fromChild, 2);
        closeall(status, 2);
        Log("!Can't do vfork");
        return 0;
    }
    if (pid == 0) {
        // Only descriptor moves and exec here; every other descriptor of the
        // pipes is close-on-exec.
        if (dup2(toChild[0], 0) < 0 || dup2(fromChild[1], 1) < 0) _exit(1);
        execv(prog.c_str(), args.data());
        int err = errno;
        // Reaches the parent only when execv failed; after a successful exec, close-on-exec shuts
        // status[1] and the parent reads end of file.
        ssize_t ignored = write(status[1], &err, sizeof err);
        (void)ignored;
        _exit(1);
    }

    close(toChild[0]);
    close(fromChild[1]);
    close(status[1]);
    int err = 0;
    ssize_t got;
    do {
        got = read(status[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    close(status[0]);
    // Four bytes of errno mean the exec failed; zero bytes mean the program is running.
    if (got > 0) {
        // The program could not be started: collect the child here so that
        // the caller is left with neither a zombie nor open pipes.
        waitpid(pid, nullptr, 0);
        close(toChild[1]);
        close(fromChild[0]);
        Log("!Can't execute %s: %s", prog.c_str(), std::strerror(err));
        return 0;
    }

    in.reset(fdopen(fromChild[0], "r"));
    out.reset(fdopen(toChild[1], "w"));
    if (!in || !out) {
        if (!in) close(fromChild[0]);
        if (!out) close(toChild[1]);
        in.reset();
        out.reset();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        Log("!Can't open pipes");
        return 0;
    }
    // Line buffering sends each complete line to the child without an explicit flush.
    setvbuf(out.get(), nullptr, _IOLBF, 0);
    return pid;
}

namespace {
int ready(std::FILE* stream, short events) {
    if (!stream) return 0;
    pollfd p{fileno(stream), events, 0};
    // A poll timeout of 0 makes this a check that never waits.
    if (poll(&p, 1, 0) <= 0) return 0;
    // A hung-up or failed descriptor answers at once (end of file, or an error).
    return (p.revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}
}  // namespace

int canread(std::FILE* stream) {
    if (!stream) return 0;
    // Bytes already in the stream's buffer can be read without asking the descriptor.
    if (stream->_IO_read_ptr < stream->_IO_read_end) return 1;
    return ready(stream, POLLIN);
}

int canwrite(std::FILE* stream) {
    return ready(stream, POLLOUT);
}

int unpack(const std::string& file, int quiet) {
    // The working directory stays at InboundPath after the call, and the unpacker runs there.
    if (chdir(InboundPath.c_str()) != 0) {
        Log("!Can't change to %s", InboundPath.c_str());
        return 1;
    }
    std::string dir;
    if (!findfile(Unpacker, dir)) {
        Log("!Can't find %s in path", Unpacker.c_str());
        return 1;
    }
    // The name comes from another system: one quoted argument, and never
    // taken for an option.
    std::string arg = file;
    // After the chdir, a leading ./ names the same file relative to InboundPath.
    if (!arg.empty() && arg[0] == '-') arg = "./" + arg;
    std::string command = shellquote(dir + Unpacker) + " " + shellquote(arg);
    if (quiet) command += " >/dev/null 2>&1";
    // Pending stdio output is flushed first, so it is not written after, or twice around, the
    // unpacker's own output.
    std::fflush(nullptr);
    int status = std::system(command.c_str());
    // A signal, a failed system() or an unknown exit status becomes -1, which falls through to the
    // general error below.
    int code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    if (code == 0) {
        if (std::remove(file.c_str()) != 0) Log("!Can't remove %s", file.c_str());
        return 0;
    }
    // Exit codes 1 to 99 move the bundle aside, for example in/x.su0 to CopyPath +
    // "x.su0.unpackerr"; code 100 leaves it in place and is passed back to the caller.
    if (code >= 1 && code <= 99) {
        size_t slash = file.rfind('/');
        std::string target =
            CopyPath + (slash == std::string::npos ? file : file.substr(slash + 1)) + ".unpackerr";
        if (!movefile(file, target)) Log("!Can't move %s to %s", file.c_str(), target.c_str());
        Log("!Error while unpacking %s", file.c_str());
        return 1;
    }
    if (code == 100) {
        Log("-%s is not packed", file.c_str());
        return 100;
    }
    Log("!General unpack error");
    return 1;
}

int extendhome(std::string& path) {
    // "~/x" uses HomePath or else $HOME, and "~user/x" uses that user's password entry; a bare "~"
    // or "~user" without a slash is left untouched and gives 0.
    if (path.size() < 2 || path[0] != '~') return 0;
    size_t slash = path.find('/');
    if (slash == std::string::npos) return 0;
    std::string home;
    if (slash == 1) {
        home = HomePath;
        if (home.empty()) {
            const char* env = std::getenv("HOME");
            home = env ? env : "";
        }
        if (home.empty()) return 0;
    } else {
        std::string user = path.substr(1, slash - 1);
        passwd pw;
        passwd* found = nullptr;
        std::vector<char> buf(16384);
        if (getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found ||
            !pw.pw_dir)
            return 0;
        home = pw.pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // Final slashes were stripped above, and a home of "/" becomes empty, so "~/x" yields "/x"
    // rather than "//x"; HOME "/home/joe/" turns "~/base" into "/home/joe/base".
    if (home == "/") home.clear();
    path = home + path.substr(slash);
    return 1;
}

std::vector<std::string> scandirentries(const std::string& dir,
                                        bool (*filter)(const std::string& name),
                                        bool (*less)(const std::string&, const std::string&)) {
    // A directory that cannot be opened gives an empty list. Without a filter every name except
    // "." and ".." is kept, and without a comparison the names are sorted bytewise.
    std::vector<std::string> list;
    DIR* d = opendir(dir.c_str());
    if (!d) return list;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!filter || filter(name)) list.push_back(std::move(name));
    }
    closedir(d);
    if (less)
        std::sort(list.begin(), list.end(), less);
    else
        std::sort(list.begin(), list.end());
    return list;
}

void freedirentries(std::vector<std::string>& list) {
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<std::string>().swap(list);
}

int strloc(int c, const char* set) {
    // A zero character is refused, since strchr would find the terminator of any set.
    return c != 0 && set && std::strchr(set, c) ? 1 : 0;
}

void upperstr(char* text) {
    for (; text && *text; ++text) {
        // Only ASCII a to z change, whatever the locale; a null pointer is accepted and left
        // alone.
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
    }
}

void upperstr(std::string& text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
}

std::string shellquote(const std::string& word) {
    // The word is wrapped in single quotes and each quote inside becomes '\'' (close, escaped
    // quote, reopen), so "it's" becomes 'it'\''s' and reaches the shell as one literal word.
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}
