/*
 * Tests the configuration loader loadrc and the switch parser parseswitch. Each test writes rc
 * text into a scratch home directory, then checks the globals that were loaded, the text sent to
 * standard error and the lines added to the log. The ConfigTest fixture points HOME at that
 * directory, creates the directories and programs the final checks stat, and names the rc file
 * through ConfigName. load() writes the text and captures standard error around one loadrc(0). All
 * settings are globals, so the tests rely on each load starting from the defaults; the lock tests
 * run loadrc(1) in forked children, which keeps its exit handlers and any exit() out of the test
 * process.
 */
#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/coretest.h"
#include "core/log.h"
#include "tests/support/testutil.h"

using coretest::StderrCapture;
using kivtest::readFile;
using kivtest::writeFile;

namespace {

/// A home directory with every directory a configuration names, and HOME
/// pointing at it while the test runs.
class ConfigTest : public ::testing::Test {
  protected:
    // Both the value of HOME and whether it existed are saved, so TearDown can restore it or unset
    // it rather than leave the scratch path behind.
    void SetUp() override {
        const char* home = std::getenv("HOME");
        savedHome_ = home ? home : "";
        hadHome_ = home != nullptr;
        // The scratch path ends with '/', as home() + "base/" shows elsewhere. The slash is cut so
        // HOME looks like a usual value, and the first test checks that HomePath comes back as
        // this path without it.
        setenv("HOME", home_.path().substr(0, home_.path().size() - 1).c_str(), 1);
        // Every directory that basics() names must exist, or the final checks of loadrc fail the
        // load with "Can't stat ...".
        for (const char* d : {"base", "in", "out", "nodelist", "copy", "utils"})
            kivtest::makeDirs(home_ / d);
        // Both scripts get mode 0755: unpack sits in the utility directory basics() names, and
        // pack in the home directory serves the editor and packer lines of the first test.
        writeFile(home_ / "utils/unpack", "#!/bin/sh\n", 0755);
        writeFile(home_ / "pack", "#!/bin/sh\n", 0755);
        ConfigName = home_ / "rc";
        // ProgName reappears in the lock file, whose text the lock test expects to begin with
        // "<pid> kivtest ".
        ProgName = "kivtest";
        QUIET = 0;
    }
    void TearDown() override {
        if (hadHome_)
            setenv("HOME", savedHome_.c_str(), 1);
        else
            unsetenv("HOME");
        // The loader state is global, so clearing these names keeps one test's rc file, log and
        // base out of the next test.
        ConfigName.clear();
        LogFile.clear();
        BasePath.clear();
    }

    /// The lines every working configuration needs, in the home directory.
    std::string basics() const {
        // These ten lines fix the line numbers that later tests expect. The aka line gives an
        // address, a domain, a reserved word, an outbound directory and then routes, and the final
        // checks need such an address.
        return "msgbasepath ~/base\n"
               "inboundpath ~/in\n"
               "outboundpath ~/out\n"
               "nodelistpath ~/nodelist\n"
               "copypath ~/copy\n"
               "utilitypath ~/utils\n"
               "log ~/kivra.log 100\n"
               "profile Joe User\n"
               "2:240/5.1 fidonet.org x pnt 2:*\n"
               "end\n";
    }

    /// Loads `text` as the configuration; what went to standard error lands in `err`.
    int load(const std::string& text, std::string* err = nullptr) {
        // The capture lives only for this call, so the text read back holds exactly what loadrc
        // wrote.
        writeFile(ConfigName, text);
        StderrCapture capture;
        int result = loadrc(0);
        std::string said = capture.text();
        if (err) *err = said;
        return result;
    }
    // Reads the log that basics() names; tests that read it several times empty it between loads.
    std::string log() { return readFile(home_ / "kivra.log"); }
    std::string home() const { return home_.path(); }

    kivtest::TempDir home_;
    std::string savedHome_;
    bool hadHome_ = false;
};

TEST_F(ConfigTest, EveryKeywordAndSwitch) {
    std::string err;
    // The hook's list is global and only grows, so it is emptied before the one load whose lines
    // are compared.
    spezExtLines.clear();
    // Keywords match without regard to case and may be followed by a tab or several blanks. Paths
    // given as ~/x, or as absolute paths with or without a final slash, all come back absolute
    // with exactly one final slash.
    ASSERT_EQ(load("; a comment\n"
                   "\n"
                   "MsgBasePath\t~/base\n"
                   "inboundpath   " +
                       home() +
                       "in/\n"
                       "outboundpath ~/out\n"
                       "nodelistpath ~/nodelist\n"
                       "copypath ~/copy\n"
                       "utilitypath ~/utils\n"
                       "logfile ~/kivra.log 64\n"
                       "editor " +
                       home() +
                       "pack -x +%d\n"
                       "packer ~/pack a -m\n"
                       "unpacker unpack\n"
                       "printmsg lpr -h\n"
                       "exportmsg exp out\n"
                       "importtext imp in\n"
                       "quotelength 60\n"
                       "maxmsglength 64k\n"
                       "showalladdr Name\n"
                       "mailer ifcico\n"
                       "standardflags prcrlo\n"
                       "frobnicate 7\n"
                       "Color\tnormal white black\n"
                       "beep no\n"
                       "autodelempty no\n"
                       "askfororigname yes\n"
                       "keeppkt no\n"
                       "keepnl no\n"
                       "keepbackups no\n"
                       "verbosesubject yes\n"
                       "autonextfolder yes\n"
                       "skipdeleted yes\n"
                       "replysubject yes\n"
                       "convertchars yes\n"
                       "clearmarks YES\n"
                       "profile Joe User\n"
                       "2:240/5.1 fidonet.org x pnt 2:* 1:105/*\n"
                       "21:1/100.7   fsxnet    res   fsx    21:1/100.* 21:3/4.5\n"
                       "END\n",
                   &err),
              1)
        << err;
    // With ConfigName set, the loader names the file it reads after its version line; a clean file
    // prints nothing else.
    EXPECT_EQ(err, "Kivra V0.9pl7\nReading config from " + ConfigName + "\n");
    EXPECT_EQ(BasePath, home() + "base/");
    EXPECT_EQ(InboundPath, home() + "in/");
    EXPECT_EQ(OutboundPath, home() + "out/");
    EXPECT_EQ(NodelistPath, home() + "nodelist/");
    EXPECT_EQ(CopyPath, home() + "copy/");
    EXPECT_EQ(UtilityPath, home() + "utils/");
    EXPECT_EQ(LogFile, home() + "kivra.log");
    EXPECT_EQ(LogSize, 64);
    // The editor line is kept as written after its path, while the packer's ~/pack stays
    // unexpanded in Packer even though the final checks found the program.
    EXPECT_EQ(Editor, home() + "pack -x +%d");
    EXPECT_EQ(Packer, "~/pack a -m");
    EXPECT_EQ(Unpacker, "unpack");
    EXPECT_EQ(PrintMsg, "lpr -h");
    EXPECT_EQ(ExportMsg, "exp out");
    EXPECT_EQ(ImportText, "imp in");
    EXPECT_EQ(QuoteLength, 60);
    // 64k is 65536 bytes, stored as 256 blocks, so one block is 256 bytes.
    EXPECT_EQ(MaxMsgLength, 256);
    EXPECT_EQ(ShowAllAddr, 2);
    // "mailer ifcico" selects 0; the default, seen in the second load, is 1.
    EXPECT_EQ(Mailer, 0);
    // Flags are read in letter pairs: pr gives 0x0001, cr gives 0x0002 and lo gives 0x0100, for a
    // sum of 0x0103.
    EXPECT_EQ(StandardFlags, 0x0103);
    // Each of the seven yes switches sets one of these, with verbosesubject the one left for
    // ListMode; "clearmarks YES" shows that values ignore case too.
    for (int* on : {&AskForOrigName, &ListMode, &AutoNextFolder, &SkipDeleted, &ReplySubject,
                    &ConvertChars, &ClearMarks})
        EXPECT_EQ(*on, 1);
    // All five were set to no in this file and default to on, as the second load checks.
    for (int* off : {&BeepOn, &AutoDelEmpty, &KeepPkt, &KeepNl, &KeepBackups}) EXPECT_EQ(*off, 0);
    EXPECT_EQ(HomePath + "/", home());
    // Only the lines nobody knows reach the hook, tabs already blanks.
    EXPECT_EQ(spezExtLines, (std::vector<std::string>{"frobnicate 7", "Color normal white black"}));
    EXPECT_EQ(Aka, nullptr);

    EXPECT_EQ(Profile.UserName, "Joe User");
    EXPECT_FALSE(Profile.LoginName.empty());
    ASSERT_EQ(Profile.Akas.size(), 2u);
    const AkaRec& a = Profile.Akas[0];
    EXPECT_EQ(a.addr(), (FidoAddr{2, 240, 5, 1}));
    EXPECT_EQ(a.Domain, "fidonet.org");
    EXPECT_EQ(a.Reserved, "x");
    EXPECT_EQ(a.OutboundDir, "pnt");
    ASSERT_EQ(a.Routes.size(), 2u);
    EXPECT_TRUE(AddrMatch(a.Routes[0], {2, 1, 2, 3}));
    EXPECT_TRUE(AddrMatch(a.Routes[1], {1, 105, 7, 0}));
    EXPECT_FALSE(AddrMatch(a.Routes[1], {1, 106, 7, 0}));
    const AkaRec& b = Profile.Akas[1];
    EXPECT_EQ(b.addr(), (FidoAddr{21, 1, 100, 7}));
    EXPECT_EQ(b.Domain, "fsxnet");
    EXPECT_EQ(b.Reserved, "res");
    EXPECT_EQ(b.OutboundDir, "fsx");
    ASSERT_EQ(b.Routes.size(), 2u);
    // A point wildcard such as 21:1/100.* is kept with point 0 in its fields; the fields of an aka
    // line may be separated by several blanks.
    EXPECT_EQ((FidoAddr{b.Routes[0].Zone, b.Routes[0].Net, b.Routes[0].Node, b.Routes[0].Point}),
              (FidoAddr{21, 1, 100, 0}));
    EXPECT_EQ((FidoAddr{b.Routes[1].Zone, b.Routes[1].Net, b.Routes[1].Node, b.Routes[1].Point}),
              (FidoAddr{21, 3, 4, 5}));

    // A second load starts from the defaults again.
    ConfigName.clear();
    // With ConfigName empty, the loader reads .kivrarc in HOME and prints no "Reading config"
    // line.
    writeFile(home() + ".kivrarc", basics());
    StderrCapture capture;
    ASSERT_EQ(loadrc(0), 1) << capture.text();
    EXPECT_EQ(capture.text(), "Kivra V0.9pl7\n");
    // Each value set only in the first file is back at its default: log size 100 from basics(), an
    // empty editor and packer, the command names themselves for the three command settings, quote
    // length 70 and 56 blocks.
    EXPECT_EQ(LogSize, 100);
    EXPECT_EQ(Editor, "");
    EXPECT_EQ(Packer, "");
    EXPECT_EQ(PrintMsg, "printmsg");
    EXPECT_EQ(ExportMsg, "exportmsg");
    EXPECT_EQ(ImportText, "importtext");
    EXPECT_EQ(QuoteLength, 70);
    EXPECT_EQ(MaxMsgLength, 56);
    EXPECT_EQ(ShowAllAddr, 0);
    EXPECT_EQ(Mailer, 1);
    EXPECT_EQ(StandardFlags, 0x0100);
    for (int* on : {&BeepOn, &AutoDelEmpty, &KeepPkt, &KeepNl, &KeepBackups}) EXPECT_EQ(*on, 1);
    for (int* off : {&AskForOrigName, &ListMode, &AutoNextFolder, &SkipDeleted, &ReplySubject,
                     &ConvertChars, &ClearMarks})
        EXPECT_EQ(*off, 0);
    // The second file names one aka, so the two akas of the first load were dropped rather than
    // kept.
    EXPECT_EQ(Profile.Akas.size(), 1u);
}

TEST_F(ConfigTest, UtilityPathDefaultsToHome) {
    std::string text = basics();
    // The erased length is exactly that of the utilitypath line, newline included.
    text.erase(text.find("utilitypath"), std::string("utilitypath ~/utils\n").size());
    // With no utility path, the unpacker is named by its full path so the final checks can still
    // find it.
    text += "unpacker " + home() + "utils/unpack\n";
    ASSERT_EQ(load(text), 1);
    EXPECT_EQ(UtilityPath, home());
}

TEST_F(ConfigTest, MaxMsgLengthUnitsAndGuesses) {
    // Numbers without a unit are guessed: up to 64 as kilobytes times 4 (20 gives 80), 65 to 255
    // as blocks, and 256 and above as bytes divided by 256 plus one (16384 gives 65, 256 gives 2).
    // A b, k or f suffix states the unit and suppresses the note, and "20 k" shows the unit must
    // follow the number directly.
    const struct {
        const char* value;
        int32_t blocks;
        const char* guess;  // empty: no guess
    } cases[] = {
        {"20", 80, "KBytes"},
        {"64", 256, "KBytes"},
        {"65", 65, "Kivra-Blocks"},
        {"100", 100, "Kivra-Blocks"},
        {"255", 255, "Kivra-Blocks"},
        {"256", 2, "Bytes"},
        {"16384", 65, "Bytes"},
        {"16384b", 65, ""},
        {"16384B", 65, ""},
        {"20k", 80, ""},
        {"30f", 30, ""},
        {"20 k", 80, "KBytes"},
    };
    for (const auto& c : cases) {
        std::string err;
        ASSERT_EQ(load(basics() + "maxmsglength " + c.value + "\n", &err), 1) << err;
        EXPECT_EQ(MaxMsgLength, c.blocks) << c.value;
        // The note goes to standard error after a bell, and into the log after the "] " that ends
        // each log line's prefix.
        std::string note = std::string("MaxMsgLength: Guessed ") + c.guess;
        if (*c.guess) {
            EXPECT_NE(err.find("\a" + note + "\n"), std::string::npos) << c.value << ": " << err;
            EXPECT_NE(log().find("] " + note + "\n"), std::string::npos) << c.value;
        } else {
            EXPECT_EQ(err.find("Guessed"), std::string::npos) << c.value;
        }
        // The log is emptied so that a note from one case cannot satisfy the search for the next.
        writeFile(home() + "kivra.log", "");
    }
}

TEST_F(ConfigTest, StandardFlagsByPairs) {
    // Pairs are taken two letters at a time from the start, without regard to case. Unknown pairs
    // such as xx are skipped, and so is a lone last letter: prl gives only the 0x0001 of pr, rl
    // gives 0, and an empty value clears every flag.
    const struct {
        const char* value;
        uint16_t flags;
    } cases[] = {
        {"prlo", 0x0101}, {"PrLo", 0x0101},   {"", 0},   {"xxcr", 0x0002}, {"prl", 0x0001},
        {"fu", 0x8000},   {"kshpfr", 0x0a80}, {"rl", 0},
    };
    for (const auto& c : cases) {
        // The blanks after the keyword show that only the value counts.
        ASSERT_EQ(load(basics() + "standardflags   " + c.value + "\n"), 1);
        EXPECT_EQ(StandardFlags, c.flags) << c.value;
    }
}

TEST(ParseSwitch, KeywordValueAndReport) {
    // parseswitch returns 0 only when the line's first word does not begin with the keyword, as
    // with bee; a longer word such as beeper still matches. Yes and no set the target, any other
    // value leaves it alone silently, and only a missing value is reported, under the line number
    // passed in.
    const struct {
        const char* line;
        int result;
        int target;  // starts at 5
        bool reported;
    } cases[] = {
        {"beep yes", 1, 1, false},   {"BEEP   No", 1, 0, false}, {"beep maybe", 1, 5, false},
        {"beeper yes", 1, 1, false}, {"beep", 1, 5, true},       {"bee yes", 0, 5, false},
        {"beep no  ", 1, 0, false},
    };
    for (const auto& c : cases) {
        // The target starts at 5 so that an untouched value can be told apart from both 0 and 1.
        int target = 5;
        StderrCapture err;
        EXPECT_EQ(parseswitch(12, c.line, "beep", &target), c.result) << c.line;
        EXPECT_EQ(target, c.target) << c.line;
        std::string said = err.text();
        EXPECT_EQ(said, c.reported
                            ? "\aInvalid Line in .kivrarc!\n12: " + std::string(c.line) + "\n\n"
                            : "")
            << c.line;
    }
}

TEST_F(ConfigTest, BadLinesAreReportedWithTheirNumbersAndLoadingGoesOn) {
    // Line 2 is 83 characters: read as lines 2 and 3. Line 3 ("beep") has no value.
    const std::string longLine = "printmsg " + std::string(70, 'a') + "beep";
    std::string err;
    // Each bad line is reported, yet the load still returns 1 and later lines such as "beep no"
    // take effect; settings on rejected lines keep their earlier values.
    ASSERT_EQ(load(basics() + "; 12\n" + longLine +
                       "\nmsgbasepath\nlog ~/other.log\nquotelength\n"
                       "quotelength many\ncopypath   \nbeep no\n",
                   &err),
              1);
    EXPECT_EQ(PrintMsg, std::string(70, 'a'));
    EXPECT_EQ(BasePath, home() + "base/");
    EXPECT_EQ(LogFile, home() + "kivra.log");
    EXPECT_EQ(BeepOn, 0);
    const unsigned first = 12;  // basics() has 10 lines, then the comment
    std::string expected;
    const char* lines[] = {"beep",        "msgbasepath",      "log ~/other.log",
                           "quotelength", "quotelength many", "copypath   "};
    unsigned numbers[] = {first + 1, first + 2, first + 3, first + 4, first + 5, first + 6};
    for (int i = 0; i < 6; ++i) {
        std::string report =
            "\aInvalid Line in .kivrarc!\n" + std::to_string(numbers[i]) + ": " + lines[i] + "\n\n";
        EXPECT_NE(err.find(report), std::string::npos) << report << "\nin\n" << err;
        // Besides the report on standard error, each bad line is logged by its number.
        EXPECT_NE(log().find("] .kivrarc: error in line " + std::to_string(numbers[i]) + "\n"),
                  std::string::npos);
    }
}

TEST_F(ConfigTest, ProfileBlock) {
    std::string err;
    // A second profile after an aka is logged and ignored; its lines are then ordinary lines.
    ASSERT_EQ(load(basics() + "profile Someone Else\n3:1/1 dom r out\nend\n", &err), 1) << err;
    // The first profile's user name and single aka stay; the lines of the second profile did not
    // reach it, and the double profile is logged.
    EXPECT_EQ(Profile.UserName, "Joe User");
    EXPECT_EQ(Profile.Akas.size(), 1u);
    EXPECT_NE(log().find("] Double Profile in ~/.kivrarc\n"), std::string::npos);

    // Opened twice before any aka: two "end" lines close it.
    std::string text = basics();
    // 17 is the length of "profile Joe User\n".
    text.replace(text.find("profile Joe User\n"), 17, "profile First\nprofile Second\n");
    // Both profile lines count as openings, so the first end from basics() leaves the block open.
    // 4:4/4.4 is then taken as a second aka, the appended end closes the block, and quotelength is
    // read as an ordinary line.
    ASSERT_EQ(load(text + "4:4/4.4 d r o\nend\nquotelength 33\n", &err), 1) << err;
    EXPECT_EQ(Profile.UserName, "Second");
    ASSERT_EQ(Profile.Akas.size(), 2u);
    EXPECT_EQ(Profile.Akas[1].addr(), (FidoAddr{4, 4, 4, 4}));
    EXPECT_TRUE(Profile.Akas[1].Routes.empty());
    EXPECT_EQ(QuoteLength, 33);

    // Bad aka lines are reported; a bad route is dropped, the aka kept.
    text = basics();
    text.replace(text.find("end\n"), 4, "2:240 d r o\n2:240/5 d r\n1:2/3 d r o 1:2 1:2/*\nEnd\n");
    ASSERT_EQ(load(text, &err), 1) << err;
    EXPECT_NE(err.find("10: 2:240 d r o\n"), std::string::npos) << err;
    EXPECT_NE(err.find("11: 2:240/5 d r\n"), std::string::npos) << err;
    EXPECT_NE(err.find("12: 1:2/3 d r o 1:2 1:2/*\n"), std::string::npos) << err;
    ASSERT_EQ(Profile.Akas.size(), 2u);
    EXPECT_EQ(Profile.Akas[1].addr(), (FidoAddr{1, 2, 3, 0}));
    EXPECT_EQ(Profile.Akas[1].Routes.size(), 1u);

    // Too long a user name fails the load but the block is read.
    text = basics();
    // The name has 36 characters; it is cut to 35, the rest of the block is still read, and the
    // load returns 0.
    text.replace(text.find("Joe User"), 8, std::string(36, 'n'));
    ASSERT_EQ(load(text, &err), 0);
    EXPECT_NE(err.find("\nUserName to long!\n"), std::string::npos);
    EXPECT_EQ(Profile.Akas.size(), 1u);
    EXPECT_EQ(Profile.UserName.size(), 35u);
}

TEST_F(ConfigTest, FinalChecksReportEveryFailure) {
    std::string err;
    // Only a profile: no log file and none of the five directories (the
    // unpacker is found in the home directory, the default utility path).
    writeFile(home() + "unpack", "#!/bin/sh\n", 0755);
    // Every final check runs even after one fails, each message after a blank line, in the order
    // log file then the five directories.
    ASSERT_EQ(load("profile Joe\n2:240/5.1 d r o\nend\n", &err), 0);
    EXPECT_EQ(err,
              "Kivra V0.9pl7\nReading config from " + ConfigName +
                  "\n\nUnable to open Log-File\n"
                  "\nCan't stat MsgBasePath\n\nCan't stat InboundPath\n\nCan't stat OutboundPath\n"
                  "\nCan't stat NodelistPath\n\nCan't stat CopyPath\n");

    // No address; programs that cannot be found.
    std::string text = basics();
    text.erase(text.find("profile"));
    // The missing address comes first, then each program that cannot be found, in the order
    // packer, unpacker, editor.
    ASSERT_EQ(load(text + "packer ~/nopack -a\nunpacker nounpack\neditor /no/editor -x\n", &err),
              0);
    EXPECT_EQ(
        err,
        "Kivra V0.9pl7\nReading config from " + ConfigName +
            "\n\nYou have no Address in any Net!\n\nPlease check " + ConfigName +
            " for user entry\n\nCan't stat Packer\n\nCan't stat Unpacker\n\nCan't stat Editor\n");

    // Programs found through the search path, or named with a path.
    ASSERT_EQ(load(basics() + "packer sh -c\neditor ~/pack\n", &err), 1) << err;
}

TEST_F(ConfigTest, MissingFileEndsTheLoadAtOnce) {
    ConfigName = "~/nothing";
    StderrCapture capture;
    // A missing rc file stops loadrc at once with 0, with the ~ already expanded in both messages,
    // and before any lock is taken in the base.
    EXPECT_EQ(loadrc(1), 0);
    EXPECT_EQ(capture.text(), "Kivra V0.9pl7\nReading config from " + home() +
                                  "nothing\n\nCan't stat " + home() + "nothing !\n\n");
    EXPECT_FALSE(kivtest::exists(home() + "base/LOCK"));
}

TEST_F(ConfigTest, LockTakenAtTheEndAndReleasedAtExit) {
    writeFile(ConfigName, basics());
    const std::string lock = home() + "base/LOCK";
    // Taken even when a check failed, released by the exit handler.
    int status = coretest::inChild([&] {
        writeFile(ConfigName, basics() + "editor /no/editor\n");
        StderrCapture quiet;
        int r = loadrc(1);
        const std::string held = readFile(lock);
        return r == 0 && held.rfind(std::to_string(getpid()) + " kivtest ", 0) == 0 ? 7 : 3;
    });
    EXPECT_EQ(status, 7);
    // The exit() that ended the child ran loadrc's exit handler, which removed the lock.
    EXPECT_FALSE(kivtest::exists(lock));

    // A base locked by a live process ends the program with status 1.
    writeFile(lock, "1 kivread elsewhere 07 Mar 96  21:04:13");
    status = coretest::inChild([&] {
        writeFile(ConfigName, basics());
        StderrCapture quiet;
        loadrc(1);
        return 0;
    });
    // The body would have returned 0, so status 1 means loadrc ended the child itself; the foreign
    // lock is left unchanged byte for byte.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(readFile(lock), "1 kivread elsewhere 07 Mar 96  21:04:13");
}

}  // namespace
