// The toolkit's parts that need no terminal: configuration lines of the colour
// table, folder and file name completion, the log of an outside run.
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/log.h"
#include "reader/screen/colors.h"
#include "reader/screen/windows.h"
#include "tests/support/testutil.h"

// This binary's configuration hook hands each line to colorConfigLine, so the colour and attribute
// lines of a configuration file reach the colour table.
void spezExt(const char* line) { colorConfigLine(line); }

namespace {

// Each case gives a line, the table entry it should change and the four fields expected
// afterwards. The cases show the parsing rules: '+' after a colour adds A_BOLD and '!' adds
// A_BLINK to ColorAttr; an unknown colour word such as "grey" or "pink" keeps the default for that
// side; "white,green" without a blank and "onblue" leave the background black; keywords, entry
// names and colours ignore case; attribute lists split only at commas with no blank, so "BOLD,
// REVERSE" gives just A_BOLD and an unknown word like "nothing" adds nothing.
TEST(ColorLines, SetEntries) {
    struct Case {
        const char* line;
        int entry, fg, bg;
        attr_t color, mono;
    };
    // Colour lines are expected to leave entry 1's MonoAttr at A_BOLD whatever colours they set.
    const attr_t keepQuoteMono = A_BOLD;
    for (const auto& c : std::vector<Case>{
             {"color QuoteText cyan on blue", 1, COLOR_CYAN, COLOR_BLUE, 0, keepQuoteMono},
             {"color QuoteText cyan+ on blue", 1, COLOR_CYAN, COLOR_BLUE, A_BOLD, keepQuoteMono},
             {"color QuoteText cyan+! on blue", 1, COLOR_CYAN, COLOR_BLUE, A_BOLD | A_BLINK, keepQuoteMono},
             {"color QuoteText", 1, COLOR_RED, COLOR_BLACK, 0, keepQuoteMono},
             {"color QuoteText cyan on grey", 1, COLOR_CYAN, COLOR_BLACK, 0, keepQuoteMono},
             {"color QuoteText pink on blue", 1, COLOR_RED, COLOR_BLUE, 0, keepQuoteMono},
             {"color QuoteText white,green", 1, COLOR_WHITE, COLOR_BLACK, 0, keepQuoteMono},  // no blank after the comma
             {"color QuoteText white, green", 1, COLOR_WHITE, COLOR_GREEN, 0, keepQuoteMono},
             {"color QuoteText yellow onblue", 1, COLOR_YELLOW, COLOR_BLACK, 0, keepQuoteMono},
             {"COLOR   quotetext   Magenta on  WHITE", 1, COLOR_MAGENTA, COLOR_WHITE, 0, keepQuoteMono},
             {"attribute StatusLine BOLD,REVERSE", 8, COLOR_WHITE, COLOR_BLUE, 0, A_BOLD | A_REVERSE},
             {"attribute StatusLine BOLD, REVERSE", 8, COLOR_WHITE, COLOR_BLUE, 0, A_BOLD},
             {"attribute statusline NORMAL", 8, COLOR_WHITE, COLOR_BLUE, 0, 0},
             {"attribute StatusLine", 8, COLOR_WHITE, COLOR_BLUE, 0, 0},
             {"attribute StatusLine underlined,dimmer,nothing", 8, COLOR_WHITE, COLOR_BLUE, 0, A_UNDERLINE | A_DIM},
         }) {
        // Resetting before each case keeps one case's changes out of the next.
        resetKivraColors();
        // A recognised color or attribute line returns 1, even when its colour words are unknown;
        // an unrelated line returns 0, as shown below.
        EXPECT_EQ(colorConfigLine(c.line), 1);
        const KivraColorRec& e = KivraColor[c.entry];
        EXPECT_EQ(e.Foreground, c.fg) << c.line;
        EXPECT_EQ(e.Background, c.bg) << c.line;
        EXPECT_EQ(e.ColorAttr, c.color) << c.line;
        EXPECT_EQ(e.MonoAttr, c.mono) << c.line;
    }
}

// An unknown entry, a missing entry name, a keyword run together with the name and the spelling
// "colour" are all ignored; ColorAttr is not compared here.
TEST(ColorLines, IgnoredLinesChangeNothing) {
    for (const char* line : {"color NoSuchEntry cyan on blue", "color", "colorQuoteText", "attribute",
                             "attribute Bogus BOLD", "colour QuoteText cyan"}) {
        resetKivraColors();
        // A copy of the whole table, so a change to any entry, not just the named one, is caught.
        KivraColorRec before[maxColors];
        std::copy(KivraColor, KivraColor + maxColors, before);
        colorConfigLine(line);
        for (int i = 0; i < maxColors; ++i) {
            EXPECT_EQ(KivraColor[i].Foreground, before[i].Foreground) << line;
            EXPECT_EQ(KivraColor[i].Background, before[i].Background) << line;
            EXPECT_EQ(KivraColor[i].MonoAttr, before[i].MonoAttr) << line;
        }
    }
    // A line about something other than colours is reported as not handled.
    EXPECT_EQ(colorConfigLine("beep yes"), 0);
    // The later line for an entry wins.
    resetKivraColors();
    // The second line replaces the whole entry: the background goes back to black rather than
    // keeping the red set just before.
    colorConfigLine("color Link green on red");
    colorConfigLine("color Link blue");
    EXPECT_EQ(KivraColor[colLink].Foreground, COLOR_BLUE);
    EXPECT_EQ(KivraColor[colLink].Background, COLOR_BLACK);
    // Later tests start from the default table.
    resetKivraColors();
}

// A name counts when the word begins with it, so "magentaish" and "blinking" match; a shortened
// name ("Blu") gives -1 for a colour, and a word with a name later in it ("xbold") gives A_NORMAL
// for an attribute.
TEST(ColorLines, NameLookups) {
    EXPECT_EQ(strtocolor("magentaish"), COLOR_MAGENTA);
    EXPECT_EQ(strtocolor("Blu"), -1);
    EXPECT_EQ(strtoattribute("blinking"), attr_t(A_BLINK));
    EXPECT_EQ(strtoattribute("xbold"), attr_t(A_NORMAL));
}

// fldlm matches the prefix against folder names ignoring case, then writes the longest common
// start of all matches, compared with case, into out. "net" matches NETMAIL and NET_LOCAL, giving
// "NET"; "fido" matches two names that differ at their first letter's case, giving ""; an empty
// prefix matches all six, giving "".
TEST(Fldlm, CompletesFolderNames) {
    const std::vector<std::string> names = {"NETMAIL", "NET_LOCAL", "Other", "-Group", "FIDO.GER", "fido.ger.2"};
    struct Case {
        const char* prefix;
        const char* expect;  // null: no folder
    };
    for (const auto& c : std::vector<Case>{
             {"net", "NET"},
             {"oth", "Other"},
             {"NETM", "NETMAIL"},
             {"zz", nullptr},
             {"fido", ""},  // FIDO.GER and fido.ger.2 share nothing when case counts
             {"-", "-Group"},
             {"", ""},
         }) {
        // out starts non-empty to show a failed lookup clears it.
        std::string out = "old";
        const char* r = fldlm(c.prefix, out, names);
        if (!c.expect) {
            EXPECT_EQ(r, nullptr) << c.prefix;
            EXPECT_EQ(out, "") << c.prefix;
        } else {
            EXPECT_NE(r, nullptr) << c.prefix;
            EXPECT_EQ(out, c.expect) << c.prefix;
        }
    }
    // Without a folder table nothing matches.
    std::string out;
    // The overload without a folder list finds nothing.
    EXPECT_EQ(fldlm("net", out), nullptr);
}

// The cases show the completion rules: "~/" expands to HomePath, a unique directory match gets a
// trailing '/', a directory holding one entry completes to it from an empty prefix, and no match
// or a missing directory leaves the path unchanged. The "/tm" case needs a /tmp on the machine.
TEST(ExpandFilename, CompletesAgainstTheDirectory) {
    kivtest::TempDir home;
    kivtest::makeDirs(home / "mail");
    kivtest::makeDirs(home / "d");
    kivtest::writeFile(home / "d/notes.txt", "");
    kivtest::writeFile(home / "single", "");
    std::string oldHome = HomePath;
    // HomePath is swapped so "~/" lands in the scratch directory; it is put back at the end of the
    // test.
    HomePath = home.path();
    BeepOn = 0;
    // TempDir paths end in '/', so base + "mail/" needs no separator.
    std::string base = home.path();  // ends with '/'
    struct Case {
        std::string in, out;
    };
    for (const auto& c : std::vector<Case>{
             {"~/mai", base + "mail/"},
             {base + "d/no", base + "d/notes.txt"},
             {base + "d", base + "d/"},
             {base + "d/", base + "d/notes.txt"},  // one entry: an empty prefix takes it
             {base + "sin", base + "single"},
             {base + "zzz", base + "zzz"},          // nothing fits
             {base + "nodir/x", base + "nodir/x"},  // unreadable directory
             {"/tm", "/tmp/"},
         }) {
        std::string path = c.in;
        expandFilename(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
    // expandFilename leaves expandfname empty after it returns.
    EXPECT_TRUE(expandfname.empty());
    // Without a slash the current directory is searched and no slash added.
    char cwd[4096];
    // The working directory is saved before chdir and restored afterwards, so later tests keep
    // theirs.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((home / "d").c_str()), 0);
    std::string path = "not";
    expandFilename(path);
    EXPECT_EQ(path, "notes.txt");
    ASSERT_EQ(chdir(cwd), 0);
    HomePath = oldHome;
}

// selectfile accepts a name starting with expandfname, compared with case; an empty expandfname
// accepts every name except "." and "..", hidden files included.
TEST(Selectfile, MatchesThePrefix) {
    expandfname = "ma";
    EXPECT_TRUE(selectfile("mail"));
    EXPECT_FALSE(selectfile("Mail"));
    EXPECT_FALSE(selectfile("m"));
    expandfname = "";
    EXPECT_TRUE(selectfile(".hidden"));
    EXPECT_FALSE(selectfile("."));
    EXPECT_FALSE(selectfile(".."));
}

// showlog reads LogFile from byte offset logpos and collects the lines between the run's '*' start
// line and its '*' end line. Each entry keeps only the text after ")] ", so the '!' line with
// nothing after it gives "". The line after the end is left out, and the earlier entry in list is
// replaced.
TEST(Showlog, CollectsTheLinesOfTheLastRun) {
    kivtest::TempDir dir;
    const std::string before = "* [15 Dec 26  04:00:00 kivread(10)] Kivra running Editor\n";
    kivtest::writeFile(dir / "log",
                       before +
                           "* [15 Dec 26  04:01:00 util(11)] start\n"
                           "- [15 Dec 26  04:01:00 util(11)] first line\n"
                           "! [15 Dec 26  04:01:01 util(11)] \n"
                           "* [15 Dec 26  04:01:02 util(11)] end\n"
                           "- [15 Dec 26  04:01:03 util(11)] after\n");
    // LogFile and logpos are globals; both are restored at the end.
    std::string oldLog = LogFile;
    long oldPos = logpos;
    LogFile = dir / "log";
    // Starting at the length of the first line skips the earlier run's line.
    logpos = long(before.size());
    std::vector<TextLine> list = {{"stale"}};
    ASSERT_EQ(showlog(list), 2);
    EXPECT_EQ(list[0].Text, "first line");
    EXPECT_EQ(list[1].Text, "");
    LogFile = dir / "missing";
    // A log that can't be read gives 0 and empties the list.
    EXPECT_EQ(showlog(list), 0);
    EXPECT_TRUE(list.empty());
    LogFile = oldLog;
    logpos = oldPos;
}

}  // namespace
