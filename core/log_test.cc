/*
 * Tests the log and the base lock, using files in a temporary directory. The fixture points
 * LogFile and BasePath there, names the program kivtest, and clears the quiet flag, the remembered
 * log size and the in-memory lock. Log lines are matched by regular expressions on the date layout
 * and the process id. Lock tests write LOCK files by hand to stand for other holders, and one test
 * forks several processes that try for the lock at the same moment.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <vector>

#include "core/config.h"
#include "core/file.h"
#include "core/coretest.h"
#include "tests/support/testutil.h"

using coretest::StderrCapture;
using kivtest::readFile;
using kivtest::writeFile;

namespace {

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LogFile = dir / "kivra.log";
        // LogSize 0 disables trimming unless a test sets a size.
        LogSize = 0;
        BasePath = dir.path();
        ProgName = "kivtest";
        QUIET = 0;
        logpos = 0;
        // UNLOCKBase acts on Lock when its Pid is this process. Clearing it keeps one test's lock
        // from being released by another.
        Lock = LockRec{};
    }
    void TearDown() override {
        LogFile.clear();
        BasePath.clear();
        QUIET = 0;
        Lock = LockRec{};
    }
    std::string log() { return readFile(LogFile); }
    kivtest::TempDir dir;
};

TEST_F(LogTest, LineFormatModeAndGroup) {
    Log("+Tossing %d packets from %s", 3, "in");
    Log("*Leaving TossMode\n");
    std::string pid = std::to_string(getpid());
    // The second format already ends in "\n" and Log adds another, so an empty line follows. The
    // date has two blanks before the time.
    std::regex line(R"(\+ \[\d\d [A-Z][a-z]{2} \d\d  \d\d:\d\d:\d\d kivtest\()" + pid +
                    R"(\)\] Tossing 3 packets from in\n\* \[[^\]]+\] Leaving TossMode\n\n)");
    EXPECT_TRUE(std::regex_match(log(), line)) << log();
    struct stat st;
    ASSERT_EQ(stat(LogFile.c_str(), &st), 0);
    // Mode and group come from setlogmode, which runs after each write.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(st.st_gid, 501u);
}

// The directory does not exist, so Log returns quietly and creates nothing.
TEST_F(LogTest, UnopenableLogSwallowsTheLine) {
    LogFile = dir / "missing/dir/log";
    Log("!nobody hears this");
    EXPECT_FALSE(kivtest::exists(LogFile));
}

TEST_F(LogTest, LogToADeviceLeavesTheDeviceAlone) {
    // A private copy of /dev/null, so that a fault cannot touch the real one.
    LogFile = dir / "null";
    if (mknod(LogFile.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot create a device here";
    // chmod sets 0666 regardless of umask. The check after Log then shows that setlogmode left a
    // file that is not a regular file untouched.
    chmod(LogFile.c_str(), 0666);
    Log("-into the void");
    struct stat st;
    ASSERT_EQ(stat(LogFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

// printERR obeys QUIET, while Log writes regardless of it.
TEST_F(LogTest, QuietSilencesConsoleButNotLog) {
    {
        StderrCapture err;
        printERR("shown %d\n", 1);
        EXPECT_EQ(err.text(), "shown 1\n");
    }
    QUIET = 1;
    StderrCapture err;
    printERR("hidden\n");
    Log("-still logged");
    EXPECT_EQ(err.text(), "");
    EXPECT_NE(log().find("] still logged\n"), std::string::npos);
}

TEST_F(LogTest, LogPosSeesOnlyNewLines) {
    Log("-before");
    savelogpos();
    EXPECT_EQ(logposchanged(), 0);
    Log("-utility wrote");
    EXPECT_EQ(logposchanged(), 1);
    // With no log file, stat fails, so logpos becomes 0 and logposchanged answers 0.
    LogFile = dir / "none";
    savelogpos();
    EXPECT_EQ(logpos, 0);
    EXPECT_EQ(logposchanged(), 0);
}

/// A run of `lines` log lines of 40 characters each, ended by an empty line.
std::string run(char tag, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += std::string(39, tag) + "\n";
    return text + "\n";
}

// Worked numbers for EndLog. At 2 KB, the limit of 2048 against 2803 bytes needs 755 bytes
// dropped: 19 lines of a, then the rest of a up to its empty line. At 1 KB, 1779 bytes must go:
// all of a (1201) plus 15 lines of b (1801), then the rest of b. The last case drops its only line
// and finds no empty line, so the file ends up empty.
TEST_F(LogTest, TrimmingCutsBetweenRuns) {
    const std::string a = run('a', 30), b = run('b', 20), c = run('c', 20);  // 1201, 801, 801 bytes
    const std::string all = a + b + c;
    const struct {
        int32_t sizeKB;
        std::string before, after;
    } cases[] = {
        {0, all, all},                           // never trims
        {3, all, all},                           // 2803 bytes fit in 3 KB
        {2, all, b + c},                         // cut inside the first run, up to its empty line
        {1, all, c},                             // needs part of the second run removed
        {1, std::string(1100, 'x') + "\n", ""},  // no empty line: nothing remains
    };
    for (const auto& t : cases) {
        writeFile(LogFile, t.before);
        LogSize = t.sizeKB;
        EndLog();
        EXPECT_EQ(log(), t.after) << "LogSize " << t.sizeKB;
    }
}

TEST_F(LogTest, TrimmingKeepsTheNextRunWhenTheCutFallsOnItsBoundary) {
    // Runs b and c are exactly 1 KB: dropping all of run a, empty line included,
    // is enough, and run b must not go with it.
    const std::string a = run('a', 30), b = run('b', 10), c = std::string(621, 'c') + "\n\n";
    // a is 1201 bytes and b+c is 1024. After a's 30 lines, 1025 bytes remain, so a's empty line is
    // dropped too. That leaves exactly 1024 with the cut on a run boundary, and b stays.
    ASSERT_EQ(b.size() + c.size(), 1024u);
    writeFile(LogFile, a + b + c);
    LogSize = 1;
    EndLog();
    EXPECT_EQ(log(), b + c);
}

std::string lockFile() {
    return BasePath + "LOCK";
}

// The lock line is pid, program, host name and date separated by single blanks, with no newline,
// since regex_match must cover the whole file.
TEST_F(LogTest, LockIsTakenWrittenAndReleased) {
    ASSERT_EQ(LOCKBase(1), 0);
    char host[401] = {};
    gethostname(host, 400);
    std::regex content(std::to_string(getpid()) + " kivtest " + host +
                       R"( \d\d [A-Z][a-z]{2} \d\d  \d\d:\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(readFile(lockFile()), content)) << readFile(lockFile());
    struct stat st;
    ASSERT_EQ(stat(lockFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(st.st_gid, 501u);

    // Our own lock is a live process: a second attempt is refused and told.
    StderrCapture err;
    EXPECT_EQ(LOCKBase(1), 1);
    std::string said = err.text();
    EXPECT_NE(said.find("\nMsgBase already locked by:\n\nkivtest (PID " + std::to_string(getpid()) +
                        " from " + host + ") since "),
              std::string::npos)
        << said;
    // The holder is logged as three separate lines.
    EXPECT_NE(log().find("] MsgBase already locked by:\n"), std::string::npos);
    EXPECT_NE(log().find("] kivtest (PID " + std::to_string(getpid()) + " from " + host + ")\n"),
              std::string::npos);
    EXPECT_NE(log().find("] since "), std::string::npos);

    UNLOCKBase();
    EXPECT_FALSE(kivtest::exists(lockFile()));
}

TEST_F(LogTest, LockOfLiveProcessHolds) {
    // Process 1 always exists; the lock is quiet unless asked to speak.
    const std::string held = "1 kivread otherhost 07 Mar 96  21:04:13";
    writeFile(lockFile(), held);
    StderrCapture err;
    // With verbose 0, nothing reaches stderr, but the holder is still logged.
    EXPECT_EQ(LOCKBase(0), 1);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(readFile(lockFile()), held);
    EXPECT_NE(log().find("] kivread (PID 1 from otherhost)\n"), std::string::npos);
    EXPECT_NE(log().find("] since 07 Mar 96  21:04:13\n"), std::string::npos);
    UNLOCKBase();  // not ours: stays
    EXPECT_EQ(readFile(lockFile()), held);
}

// The four cases are: a holder that kill reports as gone, a line with no blank after the number,
// pid 0 (refused by readLOCK), and a line with no number. Each is removed and replaced by this
// process's lock.
TEST_F(LogTest, StaleLocksAreReplaced) {
    const pid_t dead = coretest::deadPid();
    // A dead holder, a single word, a process id that is none, no process id at all.
    const std::string cases[] = {
        std::to_string(dead) + " kivsort host 07 Mar 96  21:04:13",
        "garbage",
        "0 kivsort host 07 Mar 96  21:04:13",
        "kivsort host 07 Mar 96  21:04:13",
    };
    for (const auto& c : cases) {
        // The log is emptied each round, so the removal line must be its first line ("& [" at
        // position 0).
        writeFile(LogFile, "");
        writeFile(lockFile(), c);
        ASSERT_EQ(LOCKBase(1), 0) << c;
        EXPECT_EQ(readFile(lockFile()).rfind(std::to_string(getpid()) + " kivtest ", 0), 0u) << c;
        EXPECT_EQ(log().rfind("& [", 0), 0u) << c;
        UNLOCKBase();
    }
    // The dead-holder case again, this time checking that the removal line names the old program
    // and pid.
    writeFile(LogFile, "");
    writeFile(lockFile(), cases[0]);
    ASSERT_EQ(LOCKBase(1), 0);
    EXPECT_NE(log().find("] Removed expired LOCK 'kivsort' [" + std::to_string(dead) + "]\n"),
              std::string::npos)
        << log();
    UNLOCKBase();
}

TEST_F(LogTest, LockThatCannotBeCreatedIsReported) {
    // The directory is missing, so the temporary lock file cannot be created, and the failure is
    // reported on stderr and in the log.
    BasePath = dir / "no/such/base/";
    StderrCapture err;
    EXPECT_EQ(LOCKBase(1), 1);
    EXPECT_EQ(err.text(), "\nCan't lock Base!!\n\n");
    EXPECT_NE(log().find("] Can't lock Base\n"), std::string::npos);
}

// UNLOCKBase in a process with another id must leave the file, because Lock.Pid still holds the
// parent's id.
TEST_F(LogTest, ForkedChildLeavesTheParentsLock) {
    ASSERT_EQ(LOCKBase(1), 0);
    EXPECT_EQ(coretest::inChild([] {
                  UNLOCKBase();
                  return 0;
              }),
              0);
    EXPECT_TRUE(kivtest::exists(lockFile()));
    UNLOCKBase();
}

// Six processes per round; exactly one may get 0. Every racer stays alive until end is closed, so
// the losers see a live holder, not a stale lock.
TEST_F(LogTest, OfProcessesStartingTogetherOnlyOneGetsTheLock) {
    constexpr int Racers = 6;
    for (int round = 0; round < 10; ++round) {
        // Everybody starts when `start` closes, reports on `results` and stays
        // alive (a live holder) until `end` closes.
        int start[2], results[2], end[2];
        ASSERT_EQ(pipe(start), 0);
        ASSERT_EQ(pipe(results), 0);
        ASSERT_EQ(pipe(end), 0);
        std::vector<pid_t> racers;
        for (int i = 0; i < Racers; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                close(start[1]);
                close(end[1]);
                char c;
                (void)!read(start[0], &c, 1);
                c = char('0' + LOCKBase(0));
                (void)!write(results[1], &c, 1);
                (void)!read(end[0], &c, 1);
                _exit(0);
            }
            racers.push_back(pid);
        }
        // Closing the write end of start gives every child end of file at once, which is the
        // shared starting signal. Closing results[1] lets the read loop end if children die early.
        close(start[0]);
        close(start[1]);
        close(results[1]);
        close(end[0]);
        int holders = 0;
        char c;
        // Each child reports '0' for a lock taken. The loop stops early if fewer reports arrive.
        for (int i = 0; i < Racers && read(results[0], &c, 1) == 1; ++i) holders += c == '0';
        close(results[0]);
        // Closing end releases the children, and the round then reaps them all.
        close(end[1]);
        for (pid_t pid : racers) waitpid(pid, nullptr, 0);
        EXPECT_EQ(holders, 1) << "round " << round;
        // Every holder has ended: odd rounds start from a stale lock.
        if (round % 2 == 0) std::remove(lockFile().c_str());
    }
    // Only LOCK and the log may remain, so the losers have removed their LOCK.XXXXXX files.
    for (const std::string& name : kivtest::listDir(dir.path()))
        EXPECT_TRUE(name == "LOCK" || name == "kivra.log") << name << " left behind";
}

// Incomplete lines fill the fields they have but count as unreadable. Pid 0, and 4294967295 (above
// INT_MAX), are stored but make the line unreadable. A trailing newline is stripped from the date.
TEST(ReadLock, LineFields) {
    const struct {
        const char* line;
        int readable;
        uint32_t pid;
        const char *program, *host, *date;
    } cases[] = {
        {"4711 kivread box 07 Mar 96  21:04:13", 1, 4711, "kivread", "box", "07 Mar 96  21:04:13"},
        {"4711 kivread box 07 Mar 96  21:04:13\n", 1, 4711, "kivread", "box",
         "07 Mar 96  21:04:13"},
        {"4711 kivread box", 0, 4711, "kivread", "box", ""},
        {"4711 kivread", 0, 4711, "kivread", "", ""},
        {"4711", 0, 4711, "", "", ""},
        {"", 0, 0, "", "", ""},
        {"0 kivread box date", 0, 0, "kivread", "box", "date"},
        {"4294967295 kivread box date", 0, 4294967295u, "kivread", "box", "date"},
    };
    kivtest::TempDir dir;
    for (const auto& c : cases) {
        writeFile(dir / "LOCK", c.line);
        FileHandle f = openfile(dir / "LOCK", "r");
        LockRec r;
        EXPECT_EQ(readLOCK(r, f.get()), c.readable) << c.line;
        EXPECT_EQ(r.Pid, c.pid) << c.line;
        EXPECT_STREQ(r.Program, c.program) << c.line;
        EXPECT_STREQ(r.Host, c.host) << c.line;
        EXPECT_STREQ(r.Date, c.date) << c.line;
    }
    // What is written reads back the same.
    LockRec w;
    w.Pid = 42;
    std::strcpy(w.Program, "kivsort");
    std::strcpy(w.Host, "box");
    std::strcpy(w.Date, "07 Mar 96  21:04:13");
    {
        FileHandle f = openfile(dir / "LOCK", "w");
        EXPECT_EQ(writeLOCK(w, f.get()), 1);
    }
    // writeLOCK adds no newline; the line has the same layout as the first case above.
    EXPECT_EQ(readFile(dir / "LOCK"), "42 kivsort box 07 Mar 96  21:04:13");
}

}  // namespace
