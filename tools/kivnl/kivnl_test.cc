// kivnl is checked through the reader's own lookups on the files it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/file.h"
#include "reader/tools/nodelist.h"
#include "tests/support/testutil.h"

using kivtest::TempDir;

namespace {

// Nodes 5 and 106 of net 240 have the same first slot in a table of 101 slots.
const char* const Nodelist =
    ";A Nodelist for Friday, December 11, 2026\r\n"
    "Zone,2,Europe,Europe,Zone_Coord,-Unpublished-,9600,CM\r\n"
    "Region,24,Germany,Germany,Region_Coord,49-1,9600,CM\r\n"
    "Host,240,Net_240,Berlin,Hans_Meier,49-30-1,9600,CM,XA\r\n"
    "Hub,1,Hub_One,Berlin,Anna_Schulz,49-30-2,9600\r\n"
    ",5,Node_Five,Berlin_Mitte,Hans_Meier,49-30-5,2400,CM,V34,IBN\r\n"
    "Bogus,7,Bad,Bad,Bad_Line,-Unpublished-,300\r\n"
    ",106,Node_106,Potsdam,Otto_Meierhof,49-331-6,33600\r\n"
    "Pvt,6,Private,Berlin,Peter_Mueller,-Unpublished-,300\r\n"
    "Hold,8,Held,Spandau,Karl_Heinz_Otto,49-30-8,9600,CM\r\n"
    ",9,Nine,Berlin,Klaus_Meier,49-30-9,fast\r\n"
    ",5,Again,Berlin,Duplicate,49-30-5,2400\r\n"
    "\x1a";

const char* const Pointlist =
    ";S Points of 2:240/5\n"
    "Boss,2:240/5\n"
    "Point,1,Point_One,Berlin,Klaus_Meier,-Unpublished-,9600\n"
    ",2,Point_Two,Berlin,Hans_Meierhof,-Unpublished-,9600,XA\n"
    "Boss,2:240\n"
    "Point,3,Lost,Nowhere,Nobody,-Unpublished-,300\n";

// Each test compiles the fixture lists into dir/nl and points NodelistPath there. The lookups read
// that global path and leave their results in the global Entries, so both are reset for every
// test.
class Compiled : public ::testing::Test {
protected:
    void SetUp() override {
        kivtest::writeFile(dir / "nodelist.350", Nodelist);
        kivtest::writeFile(dir / "points", Pointlist);
        kivtest::makeDirs(dir / "nl");
        result = kivtest::run({kivtest::binPath("kivnl"), "-p", dir / "points", dir / "nodelist.350", dir / "nl"});
        // The trailing slash is needed because lookups append file names to NodelistPath directly.
        NodelistPath = dir / "nl/";
        Entries.clear();
    }
    std::vector<std::string> sysops() {
        std::vector<std::string> names;
        for (const auto& e : Entries) names.push_back(e.Sysop);
        return names;
    }
    TempDir dir;
    kivtest::RunResult result;
};

TEST_F(Compiled, ReportsBadLinesAndWritesOnlyTheThreeFiles) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("nodelist.350 line 7: unknown keyword 'Bogus'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("line 11: baud rate 'fast'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("line 12: duplicate address 2:240/5.0"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("points line 5: bad boss address"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("points line 6: point without a valid Boss"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("10 entries (2 points)"), std::string::npos) << result.out;
    EXPECT_EQ(kivtest::listDir(dir / "nl"),
              (std::vector<std::string>{"kvnx.Nameindex", "kvnx.Nodeindex", "kvnx.Userlist"}));
}

// Underscores become blanks, the sysop's first word moves to the end, and everything after the
// baud rate is kept as flags. freeentry empties the strings. The Hub line ends at its baud rate,
// so it has no flags.
TEST_F(Compiled, KeyentryParsesEveryField) {
    NodeEntryRec e;
    ASSERT_EQ(keyentry("2:240/5", e), 0);
    EXPECT_EQ(e.Type, NodeEntryType);
    EXPECT_EQ(e.Addr, (FidoAddr{2, 240, 5, 0}));
    EXPECT_EQ(e.System, "Node Five");
    EXPECT_EQ(e.Location, "Berlin Mitte");
    EXPECT_EQ(e.Sysop, "Meier Hans");
    EXPECT_EQ(e.Phone, "49-30-5");
    EXPECT_EQ(e.Baud, 2400);
    EXPECT_EQ(e.Flags, "CM,V34,IBN");
    freeentry(e);
    EXPECT_TRUE(e.System.empty() && e.Flags.empty());

    ASSERT_EQ(keyentry("2:240/1", e), 0);
    EXPECT_EQ(e.Flags, "");  // no flags at all
}

TEST_F(Compiled, EveryEntryTypeIsFoundUnderItsAddress) {
    struct Case {
        const char* text;
        uint8_t type;
        const char* system;
    } cases[] = {
        {"2:2/0", ZoneType, "Europe"},        {"2:24/0", RegionType, "Germany"},
        {"2:240/0", HostType, "Net 240"},     {"2:240/1.0", HubType, "Hub One"},
        {"2:240/6", PvtType, "Private"},      {"2:240/8", HoldType, "Held"},
        {"2:240/106", NodeEntryType, "Node 106"}, {"2:240/5.1", PointType, "Point One"},
        {"2:240/5.2", PointType, "Point Two"},
    };
    for (const auto& c : cases) {
        NodeEntryRec e;
        ASSERT_EQ(keyentry(c.text, e), 0) << c.text;
        EXPECT_EQ(e.Type, c.type) << c.text;
        EXPECT_EQ(e.System, c.system) << c.text;
        // The type-name table gives "Point" for points.
        EXPECT_STREQ(NodeType[e.Type], c.type == PointType ? "Point" : NodeType[c.type]);
    }
    NodeEntryRec e;
    // 7 and 9 were dropped for bad lines, 5.3 was dropped for its missing Boss, and the last two
    // lie in another zone or net.
    for (const char* missing : {"2:240/7", "2:240/9", "2:240/5.3", "1:240/5", "2:241/5"})
        EXPECT_EQ(keyentry(missing, e), 1) << missing;
}

// The node index is a table of 4-byte little-endian offsets into the user list. firstslot counts
// from 1, hence the -1. Reading the slot directly finds node 5, and keyentry must follow the chain
// past it to reach node 106.
TEST_F(Compiled, CollisionChainIsFollowed) {
    // The first slot of node 106 holds node 5, which was listed before it.
    FileHandle index = openfile(dir / "nl/kvnx.Nodeindex", "rb");
    FileHandle users = openfile(dir / "nl/kvnx.Userlist", "r");
    std::fseek(index.get(), 0, SEEK_END);
    const int32_t n = int32_t(std::ftell(index.get()) / 4);
    ASSERT_EQ(n, 101);
    uint8_t raw[4];
    std::fseek(index.get(), 4L * (firstslot(getkey("2:240/106"), n) - 1), SEEK_SET);
    ASSERT_EQ(std::fread(raw, 1, 4, index.get()), 4u);
    NodeEntryRec first;
    ASSERT_EQ(getentry(users.get(), long(getLE32(raw)), first), 0);
    EXPECT_EQ(first.Addr, (FidoAddr{2, 240, 5, 0}));

    NodeEntryRec e;
    ASSERT_EQ(keyentry("2:240/106", e), 0);
    EXPECT_EQ(e.Sysop, "Meierhof Otto");
}

// An unknown point falls back to its Boss node. An unknown node has no fallback and returns 1.
TEST_F(Compiled, PointFallsBackToItsBoss) {
    NodeEntryRec e;
    ASSERT_EQ(addrentry({2, 240, 5, 2}, e), 0);
    EXPECT_EQ(e.System, "Point Two");
    ASSERT_EQ(addrentry({2, 240, 5, 7}, e), 0);
    EXPECT_EQ(e.System, "Node Five");
    EXPECT_EQ(addrentry({2, 240, 7, 0}, e), 1);
}

// The query is trimmed and reordered like the stored names, then matched as a case-blind prefix,
// so "Meier" also finds "Meierhof". Results are in name order, with equal names in list order. A
// point sysop is found like any other.
TEST_F(Compiled, NameSearches) {
    struct Case {
        const char* name;
        std::vector<std::string> sysops;
    } cases[] = {
        {"Anna Schulz", {"Schulz Anna"}},
        {"hans MEIER", {"Meier Hans", "Meier Hans"}},  // host and node, list order
        {"Meier", {"Meier Hans", "Meier Hans", "Meier Klaus", "Meierhof Hans", "Meierhof Otto"}},
        {"  Karl Heinz Otto ", {"Heinz Otto Karl"}},
        {"Nobody", {}},
        {"Zz", {}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(findnames(c.name), 0);
        EXPECT_EQ(sysops(), c.sysops) << c.name;
    }
    ASSERT_EQ(findnames("Hans Meier"), 0);
    EXPECT_EQ(Entries[0].Addr, (FidoAddr{2, 240, 0, 0}));
    EXPECT_EQ(Entries[1].Addr, (FidoAddr{2, 240, 5, 0}));

    NodeEntryRec picked;
    // takeentry copies the chosen result and clears Entries. An index out of range returns 1 and
    // still clears it.
    EXPECT_EQ(takeentry(1, picked), 0);
    EXPECT_EQ(picked.System, "Node Five");
    EXPECT_TRUE(Entries.empty());
    ASSERT_EQ(findnames("Meier"), 0);
    EXPECT_EQ(takeentry(-1, picked), 1);
    EXPECT_TRUE(Entries.empty());
}

// Each index file is removed in turn: name searches need the user list and the name index, and
// address lookups need the user list and the node index. A missing file makes the lookup return 1
// instead of failing.
TEST_F(Compiled, MissingFilesFindNothing) {
    NodeEntryRec e;
    for (const char* file : {"kvnx.Userlist", "kvnx.Nodeindex", "kvnx.Nameindex"}) {
        TempDir other;
        for (const char* f : {"kvnx.Userlist", "kvnx.Nodeindex", "kvnx.Nameindex"})
            if (std::strcmp(f, file) != 0) kivtest::writeFile(other / f, kivtest::readFile(dir / "nl/" + f));
        NodelistPath = other.path();
        const bool nameSide = std::strcmp(file, "kvnx.Nodeindex") != 0;
        const bool addrSide = std::strcmp(file, "kvnx.Nameindex") != 0;
        EXPECT_EQ(findnames("Meier") == 1, nameSide) << file;
        EXPECT_EQ(keyentry("2:240/5", e) == 1, addrSide) << file;
    }
    NodelistPath = dir / "missing/";
    EXPECT_EQ(addrentry({2, 240, 5, 0}, e), 1);
}

// Neither a missing input nor a missing output argument touches the earlier output. The directory
// holds only nl.txt and the three files.
TEST(Kivnl, FailedRunKeepsTheOldFiles) {
    TempDir dir;
    kivtest::writeFile(dir / "nl.txt", "Zone,2,Europe,Europe,Zone_Coord,-Unpublished-,9600\n");
    auto first = kivtest::run({kivtest::binPath("kivnl"), dir / "nl.txt", dir.path()});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string users = kivtest::readFile(dir / "kvnx.Userlist");

    auto missing = kivtest::run({kivtest::binPath("kivnl"), dir / "nope.txt", dir.path()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("can't read"), std::string::npos);
    auto usage = kivtest::run({kivtest::binPath("kivnl"), dir / "nl.txt"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_NE(usage.err.find("Usage: kivnl"), std::string::npos);
    EXPECT_EQ(kivtest::readFile(dir / "kvnx.Userlist"), users);
    EXPECT_EQ(kivtest::listDir(dir.path()).size(), 4u);  // no temporary file left
}

// The node after "Zone,40000" gets net 40000, above the 16-bit signed range. With -z a segment can
// start at a Host line; lines before any Zone or Host are reported and skipped, and the run still
// exits 0.
TEST(Kivnl, ZonesAbove32767AndNetSegments) {
    TempDir dir;
    kivtest::writeFile(dir / "nl.txt",
                       "Zone,40000,Far,Away,Far_Coord,-Unpublished-,9600\n"
                       ",3,Far_Node,Away,Far_Sysop,-Unpublished-,9600\n");
    kivtest::writeFile(dir / "seg.txt",
                       ",1,Orphan,Nowhere,No_Net,-Unpublished-,9600\n"
                       "Host,250,Net_250,Hamburg,Host_Sysop,-Unpublished-,9600\n"
                       ",1,One,Hamburg,One_Sysop,-Unpublished-,9600\n");
    kivtest::makeDirs(dir / "far");
    kivtest::makeDirs(dir / "seg");
    ASSERT_EQ(kivtest::run({kivtest::binPath("kivnl"), dir / "nl.txt", dir / "far"}).status, 0);
    auto seg = kivtest::run({kivtest::binPath("kivnl"), "-z", "2", dir / "seg.txt", dir / "seg"});
    ASSERT_EQ(seg.status, 0);
    EXPECT_NE(seg.err.find("line 1: no Zone or Host line"), std::string::npos) << seg.err;

    NodeEntryRec e;
    NodelistPath = dir / "far/";
    ASSERT_EQ(keyentry("40000:40000/3", e), 0);
    EXPECT_EQ(e.System, "Far Node");
    NodelistPath = dir / "seg/";
    ASSERT_EQ(keyentry("2:250/1", e), 0);
    EXPECT_EQ(e.System, "One");
}

// 400 generated sysops plus the zone coordinator fill several index levels. The expected result
// for each word is every stored name that matches the normalised query as a prefix under namecmp,
// in namecmp order. So "" must return all of them and "X" none.
TEST(Kivnl, NameIndexOfManyEntriesFindsEveryPrefix) {
    // Enough entries for several tree levels, many names shared.
    const char* first[] = {"Anna", "Bernd", "Carla", "Dieter", "Erik", "Frieda", "Gert"};
    const char* last[] = {"Abel", "Abels", "Baum", "Bauer", "Beck", "Meier", "Meyer", "Mueller", "Zahn"};
    std::string list = "Zone,2,Europe,Europe,Zone_Coord,-Unpublished-,9600\n";
    std::vector<std::string> stored;
    for (int i = 1; i <= 400; ++i) {
        std::string f = first[(i * 3) % 7], l = last[(i * 5 + i / 9) % 9];
        list += "," + std::to_string(i) + ",Sys,Loc," + f + "_" + l + ",-Unpublished-,9600\n";
        stored.push_back(l + " " + f);
    }
    stored.push_back("Coord Zone");
    TempDir dir;
    kivtest::writeFile(dir / "nl.txt", list);
    ASSERT_EQ(kivtest::run({kivtest::binPath("kivnl"), dir / "nl.txt", dir.path()}).status, 0);
    NodelistPath = dir.path();
    std::sort(stored.begin(), stored.end(),
              [](const std::string& a, const std::string& b) { return namecmp(a.c_str(), b.c_str(), SIZE_MAX) < 0; });
    for (const char* word : {"a", "Abel", "abels", "Bau", "Meier Anna", "M", "Mueller Gert", "Zahn", "Coord", "X", ""}) {
        std::vector<std::string> want;
        const std::string text = searchname(word);
        for (const auto& s : stored)
            if (namecmp(s.c_str(), text.c_str(), text.size()) == 0) want.push_back(s);
        ASSERT_EQ(findnames(word), 0);
        std::vector<std::string> got;
        for (const auto& e : Entries) got.push_back(e.Sysop);
        EXPECT_EQ(got, want) << word;
    }
}

// The 40 flags overflow the Zone's user-list line, so whole flags are dropped from the end. The
// line stays within MaxUserLine and less than 8 characters short of it, since each flag with its
// comma is at most 7 characters. The kept flags must be a prefix of the list that ends at a comma,
// and the next entry must keep its own flags.
TEST(Kivnl, FlagsThatDoNotFitTheLineAreDroppedWhole) {
    TempDir dir;
    std::string flags;
    for (int i = 0; i < 40; ++i) flags += ",FLAG" + std::to_string(i);
    kivtest::writeFile(dir / "nl.txt", "Zone,2,Europe,Europe,Zone_Coord,-Unpublished-,9600" + flags + "\n" +
                                           ",1,Next,Place,Next_Sysop,-Unpublished-,300,CM\n");
    ASSERT_EQ(kivtest::run({kivtest::binPath("kivnl"), dir / "nl.txt", dir.path()}).status, 0);
    NodelistPath = dir.path();
    NodeEntryRec e;
    ASSERT_EQ(keyentry("2:2/0", e), 0);
    const std::string line = "Z2:2/0,Europe,Europe,Coord Zone,-Unpublished-,9600," + e.Flags;
    EXPECT_LE(line.size(), MaxUserLine);
    EXPECT_GT(line.size(), MaxUserLine - 8);
    EXPECT_EQ(flags.substr(1, e.Flags.size() + 1), e.Flags + ",");
    ASSERT_EQ(keyentry("2:2/1", e), 0);
    EXPECT_EQ(e.Flags, "CM");
}

// getentry parses the user-list line at a byte offset: an unknown type letter gives NoType,
// missing fields come back empty or 0, and an offset past the end returns 1.
TEST(Nodelist, ShortUserListLineGivesEmptyFields) {
    TempDir dir;
    kivtest::writeFile(dir / "u", "X2:240/5,Sys\n");
    FileHandle users = openfile(dir / "u", "r");
    NodeEntryRec e;
    ASSERT_EQ(getentry(users.get(), 0, e), 0);
    EXPECT_EQ(e.Type, NoType);
    EXPECT_EQ(e.Addr, (FidoAddr{2, 240, 5, 0}));
    EXPECT_EQ(e.System, "Sys");
    EXPECT_EQ(e.Sysop, "");
    EXPECT_EQ(e.Baud, 0);
    EXPECT_EQ(getentry(users.get(), 500, e), 1);
}

}  // namespace

/// The configuration hook of this test binary.
void spezExt(const char*) {}
