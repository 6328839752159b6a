/*
 * Tests the helpers against the real system. Scripts and directories are written into a temporary
 * directory, PATH and the settings are pointed at them, and each result is checked against what
 * the files, the log and the child processes show. The fixture saves PATH and the working
 * directory before each test and restores them afterwards, and it clears the settings the helpers
 * read. Tests that start children reap them with waitpid, so a later check that the process has no
 * children at all can hold.
 */
#include "core/helpers.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "tests/support/testutil.h"

using kivtest::readFile;
using kivtest::writeFile;

namespace {

/// Saves and restores what the helpers read and change: PATH, the working
/// directory and the settings.
class HelpersTest : public ::testing::Test {
  protected:
    // Holds each test's files; tmp / "x" gives a path inside it, used as a std::string.
    kivtest::TempDir tmp;
    std::string oldPath, oldCwd;

    void SetUp() override {
        const char* p = std::getenv("PATH");
        oldPath = p ? p : "";
        char buf[4096];
        // If getcwd fails, "/" is stored so that TearDown still has a directory to return to;
        // unpack leaves the process in InboundPath.
        oldCwd = getcwd(buf, sizeof buf) ? buf : "/";
        // Helper messages land in this file, and log() reads them back.
        LogFile = tmp / "log";
        UtilityPath.clear();
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        // The empty body only consumes chdir's result, because TearDown has no way to act on a
        // failed restore.
        if (chdir(oldCwd.c_str()) != 0) {
        }
        LogFile.clear();
        UtilityPath.clear();
        InboundPath.clear();
        CopyPath.clear();
        Unpacker = "unpack";
        HomePath.clear();
    }
    std::string log() { return readFile(tmp / "log"); }
};

// Each name is placed so that only the search order yields the expected directory. "both" is in
// UtilityPath and in PATH's first directory, and UtilityPath wins. "plain" in bin1 has no execute
// bit, so bin2's copy is found. "grouponly" has only the group execute bit and still counts.
// "adir" is a directory in bin1 and is skipped for the file in bin2.
TEST_F(HelpersTest, FindFileSearchOrder) {
    for (const char* d : {"util", "bin1", "bin2"}) kivtest::makeDirs(tmp / d);
    writeFile(tmp / "util/both", "#!/bin/sh\n", 0755);
    writeFile(tmp / "bin1/both", "#!/bin/sh\n", 0755);
    writeFile(tmp / "bin1/plain", "#!/bin/sh\n",
              0644);  // no execute bit (root could still read it)
    writeFile(tmp / "bin2/plain", "#!/bin/sh\n", 0750);
    writeFile(tmp / "bin2/grouponly", "#!/bin/sh\n", 0010);
    kivtest::makeDirs(tmp / "bin1/adir");
    writeFile(tmp / "bin2/adir", "#!/bin/sh\n", 0755);
    UtilityPath = tmp / "util/";
    // One PATH entry has a trailing slash and one has none; hits in bin2 come back with exactly
    // one '/'.
    setenv("PATH", (tmp / "bin1:").append(tmp / "bin2/").c_str(), 1);

    struct Case {
        std::string name;
        int found;
        std::string dir;
    } cases[] = {
        {"both", 1, tmp / "util/"},
        {"plain", 1, tmp / "bin2/"},
        {"grouponly", 1, tmp / "bin2/"},
        {"adir", 1, tmp / "bin2/"},
        {"missing", 0, ""},
        {tmp / "bin1/both", 1, ""},
        {tmp / "bin1/plain", 0, ""},
        {"/plain", 0, ""},  // absolute names are not looked up in PATH
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from "junk" shows that a successful findfile overwrote dir. After a miss, dir
        // is not checked.
        std::string dir = "junk";
        EXPECT_EQ(findfile(c.name, dir), c.found);
        if (c.found) {
            EXPECT_EQ(dir, c.dir);
        }
    }

    // "plain" exists only in PATH directories, so both an unset and an empty PATH give 0.
    unsetenv("PATH");
    std::string dir;
    EXPECT_EQ(findfile("plain", dir), 0);
    setenv("PATH", "", 1);
    EXPECT_EQ(findfile("plain", dir), 0);

    // Programs beside the running one are found last, without PATH.
    char self[4096];
    // readlink does not terminate the buffer, so the string is built from the returned length n.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string exe(self, size_t(n));
    const size_t slash = exe.rfind('/');
    EXPECT_EQ(findfile(exe.substr(slash + 1), dir), 1);
    EXPECT_EQ(dir, exe.substr(0, slash + 1));
}

// cat copies its input back. Closing out gives cat end of input, so both lines and then EOF
// arrive. The caller reaps cat and checks its exit status.
TEST_F(HelpersTest, PipecallTalksToARealChild) {
    FileHandle in, out;
    pid_t pid = pipecall("/bin/cat", {"cat"}, in, out);
    ASSERT_GT(pid, 0);
    std::fputs("first line\nsecond\n", out.get());
    out.reset();  // end of input: cat ends
    char buf[64];
    // fgets may pull both lines into the stream buffer at once. The canread check that follows
    // then has to count buffered data, not only the descriptor.
    ASSERT_TRUE(std::fgets(buf, sizeof buf, in.get()));
    EXPECT_STREQ(buf, "first line\n");
    EXPECT_EQ(canread(in.get()), 1);  // the rest waits in the stream's buffer
    ASSERT_TRUE(std::fgets(buf, sizeof buf, in.get()));
    EXPECT_STREQ(buf, "second\n");
    EXPECT_EQ(std::fgetc(in.get()), EOF);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(HelpersTest, PipecallChildInheritsOnlyItsPipes) {
    // Files the parent holds open (like an area's streams) and the pipes of an
    // earlier child must not reach a new child.
    FileHandle held = openfile(tmp / "held", "we");
    ASSERT_TRUE(held);
    FileHandle catIn, catOut;
    pid_t cat = pipecall("/bin/cat", {"cat"}, catIn, catOut);
    ASSERT_GT(cat, 0);
    // exec makes ls the process whose /proc/self/fd is listed, so the listing shows what the child
    // inherited from pipecall.
    writeFile(tmp / "fds", "#!/bin/sh\nexec ls -l /proc/self/fd/\n", 0755);
    FileHandle in, out;
    pid_t pid = pipecall(tmp / "fds", {"fds"}, in, out);
    ASSERT_GT(pid, 0);
    out.reset();
    std::string listing;
    char buf[512];
    while (std::fgets(buf, sizeof buf, in.get())) listing += buf;
    // Both children are reaped here. The later failure test expects this process to have no
    // children left.
    waitpid(pid, nullptr, 0);
    catOut.reset();
    waitpid(cat, nullptr, 0);

    // Builds the "pipe:[inode]" text that /proc shows for a pipe, from cat's reading stream, so
    // the listing can be searched for cat's pipe.
    auto pipeOf = [](std::FILE* f) {
        struct stat st;
        fstat(fileno(f), &st);
        return "pipe:[" + std::to_string(st.st_ino) + "]";
    };
    EXPECT_NE(listing.find(" 0 -> pipe:["), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 1 -> pipe:["), std::string::npos) << listing;
    EXPECT_EQ(listing.find("held"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(pipeOf(catIn.get())), std::string::npos) << listing;
}

// "missing" fails during the lookup. "garbage" is found and is executable, but it cannot be
// executed. In both cases pipecall must return 0 with both handles empty, and must leave no
// unreaped child.
TEST_F(HelpersTest, PipecallFailuresLeaveNoChild) {
    writeFile(tmp / "garbage",
              std::string("\x7F"
                          "ELF garbage",
                          11),
              0755);
    for (const std::string& name : {tmp / "missing", tmp / "garbage"}) {
        SCOPED_TRACE(name);
        FileHandle in, out;
        EXPECT_EQ(pipecall(name, {"x"}, in, out), 0);
        EXPECT_FALSE(in);
        EXPECT_FALSE(out);
        // errno is cleared so that ECHILD can only come from this waitpid.
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    // Only the lookup failure writes this line; the failed exec is checked by its return value
    // alone.
    EXPECT_NE(log().find("Can't find " + tmp / "missing in path"), std::string::npos);
}

// An empty pipe is not readable but is writable. After one flushed byte, the pipe is readable.
TEST_F(HelpersTest, CanReadAndCanWriteOnAPipe) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    FileHandle r(fdopen(fds[0], "r")), w(fdopen(fds[1], "w"));
    EXPECT_EQ(canread(r.get()), 0);
    EXPECT_EQ(canwrite(w.get()), 1);
    std::fputs("x", w.get());
    std::fflush(w.get());
    EXPECT_EQ(canread(r.get()), 1);

    // A full pipe cannot take more.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    while (write(fds[1], block, sizeof block) > 0) {
    }
    EXPECT_EQ(canwrite(w.get()), 0);
    // The other end closed: reading answers at once (end of file).
    w.reset();
    EXPECT_EQ(canread(r.get()), 1);
    // A null stream answers 0.
    EXPECT_EQ(canread(nullptr), 0);
}

TEST_F(HelpersTest, UnpackByExitStatus) {
    InboundPath = tmp / "in/";
    CopyPath = tmp / "copy/";
    UtilityPath = tmp / "util/";
    kivtest::makeDirs(InboundPath);
    kivtest::makeDirs(CopyPath);
    kivtest::makeDirs(UtilityPath);
    Unpacker = "unp";
    // The blank, quote and semicolon must reach the unpacker as one argument ("1|...|"). The text
    // after the semicolon must never run, which the check for pwned.pkt shows.
    const std::string hostile = "a b'c;touch pwned.pkt";

    struct Case {
        const char* what;
        std::string script;  // run with the archive name as $1
        std::string file;
        int result;
        bool stays;
        std::string logline;
    } cases[] = {
        {"unpacked", "exit 0", hostile, 0, false, ""},
        {"not an archive", "exit 100", "bundle.mo0", 100, true, "bundle.mo0 is not packed"},
        {"unpack error", "exit 3", hostile, 1, false, "Error while unpacking " + hostile},
        {"odd status", "exit 150", "bundle.tu1", 1, true, "General unpack error"},
        {"killed", "kill -9 $$", "bundle.we2", 1, true, "General unpack error"},
        {"option-like name", "exit 0", "-rf", 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((tmp / "log").c_str());
        writeFile(UtilityPath + "unp",
                  "#!/bin/sh\nprintf '%s|' \"$#\" \"$1\" > " + tmp / "args\n" + c.script + "\n",
                  0755);
        writeFile(InboundPath + c.file, "archive");
        // An older copy is planted so that a failed unpack can be seen replacing it with the
        // archive's content.
        writeFile(CopyPath + c.file + ".unpackerr", "older copy");
        EXPECT_EQ(unpack(c.file, 1), c.result);
        // A name starting with '-' is expected with "./" in front, so the unpacker cannot take it
        // for an option.
        std::string expectedArg = c.file[0] == '-' ? "./" + c.file : c.file;
        EXPECT_EQ(readFile(tmp / "args"), "1|" + expectedArg + "|");
        EXPECT_EQ(kivtest::exists(InboundPath + c.file), c.stays);
        EXPECT_FALSE(kivtest::exists(InboundPath + "pwned.pkt"));
        if (c.result == 1 && !c.stays) {
            EXPECT_EQ(readFile(CopyPath + c.file + ".unpackerr"), "archive");
        }
        // An empty logline always matches, so only the cases that name a line really check the
        // log.
        EXPECT_NE(log().find(c.logline), std::string::npos) << log();
        std::remove((CopyPath + c.file + ".unpackerr").c_str());
        std::remove((InboundPath + c.file).c_str());
    }
    // After unpack, the working directory is InboundPath, with one '/' added here to compare.
    char buf[4096];
    EXPECT_EQ(std::string(getcwd(buf, sizeof buf)) + "/", InboundPath);

    // An unpacker that cannot be found gives 1 and leaves the archive in place.
    Unpacker = "nosuchunpacker";
    writeFile(InboundPath + "x.pkt", "archive");
    EXPECT_EQ(unpack("x.pkt", 1), 1);
    EXPECT_TRUE(kivtest::exists(InboundPath + "x.pkt"));
}

// "~/" takes HomePath and "~user/" takes that user's passwd home. A tilde without a slash after
// it, an unknown user, a tilde that is not at the start and an empty path stay unchanged and give
// 0.
TEST_F(HelpersTest, ExtendHome) {
    HomePath = "/home/petra";
    passwd* root = getpwnam("root");
    ASSERT_TRUE(root);
    std::string rootHome = root->pw_dir;
    // A home of "/" is cleared, so "~root/x" is expected as "/x", not "//x".
    if (rootHome == "/") rootHome.clear();
    struct Case {
        std::string in;
        int result;
        std::string out;
    } cases[] = {
        {"~/mail/", 1, "/home/petra/mail/"},
        {"~root/x", 1, rootHome + "/x"},
        {"~", 0, "~"},
        {"~root", 0, "~root"},
        {"~nosuchuser.kv/x", 0, "~nosuchuser.kv/x"},
        {"/abs/~/x", 0, "/abs/~/x"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        std::string p = c.in;
        EXPECT_EQ(extendhome(p), c.result) << c.in;
        EXPECT_EQ(p, c.out) << c.in;
    }
    // A HomePath with a trailing slash still gives one '/' before the rest.
    HomePath = "/home/petra/";
    std::string p = "~/x";
    EXPECT_EQ(extendhome(p), 1);
    EXPECT_EQ(p, "/home/petra/x");
}

// The files are written with b first, yet the filtered result comes back in ascending order. The
// unfiltered list holds exactly the four names, with no "." or "..". A missing directory gives an
// empty vector.
TEST_F(HelpersTest, ScanDirEntriesFiltersAndSorts) {
    for (const char* n : {"b.pkt", "a.pkt", "c.txt", "+AREA"}) writeFile(tmp / n, "");
    auto list = scandirentries(
        tmp.path(), [](const std::string& n) { return n.size() > 4 && n.ends_with(".pkt"); });
    EXPECT_EQ(list, (std::vector<std::string>{"a.pkt", "b.pkt"}));
    list = scandirentries(tmp.path(), nullptr,
                          [](const std::string& a, const std::string& b) { return a > b; });
    // With the reversing comparator, "+AREA" comes last because '+' sorts below lowercase letters.
    EXPECT_EQ(list, (std::vector<std::string>{"c.txt", "b.pkt", "a.pkt", "+AREA"}));
    freedirentries(list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(scandirentries(tmp / "missing").empty());
}

// The terminating NUL does not count as a member of the set. upperstr changes ASCII letters and
// leaves the non-ASCII byte alone. An empty word still quotes to '' so that it stays one argument.
TEST(StringHelpers, StrlocUpperstrShellquote) {
    EXPECT_EQ(strloc('b', "abc"), 1);
    EXPECT_EQ(strloc('x', "abc"), 0);
    EXPECT_EQ(strloc(0, "abc"), 0);
    char text[] = "fido.ger \xE4x";
    upperstr(text);
    EXPECT_STREQ(text, "FIDO.GER \xE4X");
    std::string s = "net_mail";
    upperstr(s);
    EXPECT_EQ(s, "NET_MAIL");
    EXPECT_EQ(shellquote("it's"), "'it'\\''s'");
    EXPECT_EQ(shellquote(""), "''");
}

}  // namespace
