/*
 * Tests the folder table against a temporary base directory: reading `areas`, rescanning '+NAME'
 * directories, saving, moving records, and findundel. Each test works through the globals of
 * folder.h and the core, so SetUp resets them and TearDown closes any open area so that no test
 * inherits another's state. names and numbers flatten Folder into vectors for whole-table
 * comparisons.
 */
#include "reader/shell/folder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/config.h"
#include "core/msgbase.h"
#include "tests/support/testutil.h"

using kivtest::TempDir;

namespace {

/// A base directory with an optional `areas` file and the log in it.
class FolderTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The `areas` file, the area directories and the log all live in the temporary directory.
        BasePath = dir.path();
        LogFile = dir / "log";
        Profile = ProfileRec{};
        Profile.UserName = "Test User";
        Profile.Akas.push_back(AkaRec{});
        Profile.Akas[0].Zone = 2;
        Aka = &Profile.Akas[0];
        // Folder and curFld are globals and would otherwise carry over from the previous test.
        Folder.clear();
        curFld = 0;
    }
    void TearDown() override {
        closearea();
        MsgHdr.clear();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const FolderRec& f : Folder) out.push_back(f.FldName);
        return out;
    }
    std::vector<int> numbers() const {
        std::vector<int> out;
        for (const FolderRec& f : Folder) out.push_back(f.FldNumber);
        return out;
    }
    TempDir dir;
};

TEST_F(FolderTable, ReadsAreasWithSeparatorsPathsAndUpperCase) {
    TempDir other;
    // The path's trailing '/' is removed here to check that readareas adds it back. "fido.ger"
    // must come back uppercased and the empty line must be skipped.
    kivtest::writeFile(dir / "areas", "-Fido group\nfido.ger\n\nLOCAL " + other.path().substr(0, other.path().size() - 1) +
                                          "\n");
    ASSERT_EQ(initmb(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"NETMAIL", "-Fido group", "FIDO.GER", "LOCAL"}));
    EXPECT_EQ(numbers(), (std::vector<int>{0, -1, 1, 2}));
    EXPECT_EQ(Folder[3].FldPath, other.path());
    EXPECT_TRUE(Folder[2].FldPath.empty());
    EXPECT_EQ(reFld, 0);
    EXPECT_EQ(curFld, 0);
    EXPECT_EQ(OpenArea, "NETMAIL");
    // 11 is the length of "-Fido group", so separator text counts toward widFld.
    EXPECT_EQ(widFld, 11);
}

TEST_F(FolderTable, MissingPathDropsTheAreaAndLogsIt) {
    kivtest::writeFile(dir / "areas", "FIDO.GER\nLOCAL /nonexistent/kivra\n");
    ASSERT_EQ(initmb(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"NETMAIL", "FIDO.GER"}));
    // The logged path already has the '/' that readareas appends.
    EXPECT_NE(kivtest::readFile(dir / "log").find("Can't stat /nonexistent/kivra/"), std::string::npos);
}

TEST_F(FolderTable, MissingAreasFileIsLoggedAndNetmailRemains) {
    ASSERT_EQ(initmb(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"NETMAIL"}));
    EXPECT_NE(kivtest::readFile(dir / "log").find("Can't stat area-file"), std::string::npos);
}

TEST_F(FolderTable, LongLinesAreCutNotSplit) {
    // The 100-character line is cut to 79 by readareasline and then to 39 by MaxFldName; "B" as
    // the next entry shows the rest did not become a record.
    kivtest::writeFile(dir / "areas", std::string(100, 'A') + "\nB\n");
    ASSERT_EQ(initmb(), 1);
    ASSERT_EQ(Folder.size(), 3u);
    EXPECT_EQ(Folder[1].FldName, std::string(39, 'A'));
    EXPECT_EQ(Folder[2].FldName, "B");
}

TEST_F(FolderTable, RescanAddsUnlistedAreasSortedAndStartsInTheFirst) {
    kivtest::writeFile(dir / "areas", "FIDO.GER\n");
    // +FIDO.GER is already listed and +NOTADIR is a plain file, so both are skipped; noplus lacks
    // the '+'.
    kivtest::makeDirs(dir / "+FIDO.GER");
    kivtest::makeDirs(dir / "+ZZZ");
    kivtest::makeDirs(dir / "+NEWAREA");
    kivtest::writeFile(dir / "+NOTADIR", "");
    kivtest::makeDirs(dir / "noplus");
    ASSERT_EQ(initmb(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"NETMAIL", "FIDO.GER", "-Rescan-Result:", "NEWAREA", "ZZZ"}));
    EXPECT_EQ(reFld, 2);
    // 3 is the size 5 minus reFld 2.
    EXPECT_EQ(curFld, 3);
    EXPECT_EQ(OpenArea, "NEWAREA");
    ASSERT_EQ(savefolder(), 1);
    EXPECT_EQ(kivtest::readFile(dir / "areas"), "FIDO.GER\n-Rescan-Result:\nNEWAREA\nZZZ\n");
}

TEST_F(FolderTable, RescanReadsTheCountersOfEveryArea) {
    kivtest::writeFile(dir / "areas", "FIDO.GER\n");
    // Counters written to FIDO.GER's message data here are what rescanfld must read back.
    ASSERT_GE(openarea("FIDO.GER"), 0);
    MsgData.NewMsgs = 3;
    MsgData.NewPersonalMsgs = 2;
    MsgData.MarkedMsgs = 1;
    closearea();
    Folder = {FolderRec{}, FolderRec{}};
    Folder[0].FldName = "NETMAIL";
    Folder[1].FldName = "FIDO.GER";
    // The selection must be cleared, while FldNew is set because NewMsgs is 3.
    Folder[1].FldStatus = FldSelected;
    EXPECT_EQ(rescanfld(), 0);
    EXPECT_EQ(Folder[1].FldStatus, FldNew);
    EXPECT_EQ(Folder[1].FldPersonal, 2);
    EXPECT_EQ(Folder[1].FldMarked, 1);
    EXPECT_EQ(Folder[0].FldStatus, 0);
}

TEST_F(FolderTable, SaveWritesEverythingButNetmailAndReplacesTheFile) {
    Folder.resize(4);
    Folder[0].FldName = "NETMAIL";
    Folder[1].FldName = "-Group";
    Folder[2].FldName = "LOCAL";
    Folder[2].FldPath = "/some/where/";
    Folder[3].FldName = "FIDO.GER";
    kivtest::writeFile(dir / "areas", "OLD\n");
    ASSERT_EQ(savefolder(), 1);
    EXPECT_EQ(kivtest::readFile(dir / "areas"), "-Group\nLOCAL /some/where/\nFIDO.GER\n");
    // Only `areas` is left, so the temporary file was renamed rather than left behind.
    EXPECT_EQ(kivtest::listDir(dir.path()), (std::vector<std::string>{"areas"}));
}

TEST_F(FolderTable, FailedSaveKeepsTheOldFile) {
    Folder.resize(2);
    Folder[0].FldName = "NETMAIL";
    Folder[1].FldName = "NEW";
    kivtest::writeFile(dir / "areas", "OLD\n");
    // A directory named areas.new makes the temporary file impossible to open for writing.
    kivtest::makeDirs(dir / "areas.new");  // the new file cannot be created
    EXPECT_EQ(savefolder(), 0);
    EXPECT_EQ(kivtest::readFile(dir / "areas"), "OLD\n");
}

TEST_F(FolderTable, MoveKeepsTheOpenFolderAndRenumbers) {
    struct Case {
        int from, to, cur;
        std::string order;
        int curAfter;
    };
    const Case cases[] = {
        {1, 3, 2, "N B C A D", 1},  // the open one moves up as A leaves before it
        {3, 1, 2, "N C A B D", 3},  // the open one moves down as C comes before it
        {2, 4, 2, "N A C D B", 4},  // the open one itself moves
        {4, 1, 0, "N D A B C", 0},  // NETMAIL stays put
        {1, 1, 1, "N A B C D", 1},  // nothing to do
    };
    for (const Case& c : cases) {
        Folder.clear();
        for (const char* n : {"N", "A", "B", "C", "D"}) {
            FolderRec r;
            r.FldName = n;
            Folder.push_back(r);
        }
        curFld = c.cur;
        movefld(c.from, c.to);
        std::string order;
        for (const FolderRec& f : Folder) order += (order.empty() ? "" : " ") + f.FldName;
        EXPECT_EQ(order, c.order) << c.from << "->" << c.to;
        EXPECT_EQ(curFld, c.curAfter) << c.from << "->" << c.to;
        // Without separators, renumberfld gives each record its index as its number.
        EXPECT_EQ(Folder[4].FldNumber, 4);
    }
}

TEST_F(FolderTable, FindUndelSettlesOnAMessageThatIsNotDeleted) {
    struct Case {
        std::string deleted;  // one letter per message: d deleted, . not
        int cur;
        int curAfter;
        int pseudo;
    };
    const Case cases[] = {
        {"..d..", 2, 3, 0},  // forward first
        {"..ddd", 3, 1, 0},  // else backward
        {"ddddd", 2, 2, 1},  // none: shown as empty, curMsg stays
        {".....", 9, 4, 0},  // beyond the end: the last one
        {"d....", 0, 1, 0},
    };
    for (const Case& c : cases) {
        MsgHdr.assign(c.deleted.size(), MsgHdrRec{});
        for (size_t i = 0; i < c.deleted.size(); ++i)
            if (c.deleted[i] == 'd') MsgHdr[i].Status = Deleted;
        TotalMsgs = int(c.deleted.size());
        curMsg = c.cur;
        // pseudoEmpty starts opposite to the expected value, so each case shows that findundel set
        // it.
        pseudoEmpty = 1 - c.pseudo;
        findundel();
        EXPECT_EQ(curMsg, c.curAfter) << c.deleted;
        EXPECT_EQ(pseudoEmpty, c.pseudo) << c.deleted;
    }
    TotalMsgs = 0;
    MsgHdr.clear();
}

}  // namespace
