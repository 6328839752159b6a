/*
 * Tests the loading of the names and groups files from a temporary base directory. The fixture
 * points BasePath at that directory, makes 2:240/5.1 the only and current aka, and empties both
 * lists, because initnames and initgroups only append.
 */
#include "reader/shell/names.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "tests/support/testutil.h"

namespace {

class NamesAndGroups : public ::testing::Test {
protected:
    void SetUp() override {
        BasePath = dir.path();
        Profile = ProfileRec{};
        Profile.Akas.push_back(AkaRec{});
        Profile.Akas[0].Zone = 2;
        Profile.Akas[0].Net = 240;
        Profile.Akas[0].Node = 5;
        Profile.Akas[0].Point = 1;
        Aka = &Profile.Akas[0];
        freenames();
        freegroups();
    }
    kivtest::TempDir dir;
};

TEST_F(NamesAndGroups, NamesWithAndWithoutAbbreviation) {
    // The blank line and the starred line without a comma are dropped, and the plain name gets an
    // empty abbreviation.
    kivtest::writeFile(dir / "names", "Jane Doe\n\n*jd,John Doe\n*nocomma\n");
    initnames();
    EXPECT_EQ(Names, (std::vector<std::string>{"", "Jane Doe", "John Doe"}));
    EXPECT_EQ(ShortNames, (std::vector<std::string>{"", "", "*jd"}));
}

TEST_F(NamesAndGroups, MissingNamesFileGivesTheEmptyEntryOnly) {
    initnames();
    EXPECT_EQ(Names, (std::vector<std::string>{""}));
    EXPECT_EQ(ShortNames.size(), 1u);
}

// Without freenames between the loads, the second initnames would append a second empty entry and
// a second copy of the name.
TEST_F(NamesAndGroups, ReloadAfterFreeReplaces) {
    kivtest::writeFile(dir / "names", "Jane Doe\n");
    initnames();
    freenames();
    initnames();
    EXPECT_EQ(Names.size(), 2u);
}

TEST_F(NamesAndGroups, GroupsWithMembersSubjectsAndFlags) {
    // Covers the member line before any group, a line without a comma, a rejected address, a group
    // name cut to 19 characters and a point address completed from the current aka.
    kivtest::writeFile(dir / "groups",
                       "Early Bird,1:1/1\n"                   // before any group: ignored
                       "!friends\n"
                       "Jane Doe,2:240/5\n"
                       "no comma here\n"
                       "John Doe,1:100/1,Meeting,crpr\n"
                       "Bad Addr,not an address,Subj\n"
                       "!a-group-name-longer-than-nineteen\n"
                       "Point,.7\n");
    initgroups();
    ASSERT_EQ(Groups.size(), 2u);
    const GroupRec& g = Groups[0];
    EXPECT_EQ(g.GroupName, "!friends");
    ASSERT_EQ(g.Members(), 2);
    EXPECT_EQ(g.MemberNames[0], "Jane Doe");
    EXPECT_EQ(g.MemberAddrs[0], (FidoAddr{2, 240, 5, 0}));
    EXPECT_EQ(g.MemberSubjects[0], "");
    EXPECT_EQ(g.MemberFlags[0], 0);
    EXPECT_EQ(g.MemberNames[1], "John Doe");
    EXPECT_EQ(g.MemberAddrs[1], (FidoAddr{1, 100, 1, 0}));
    EXPECT_EQ(g.MemberSubjects[1], "Meeting");
    EXPECT_EQ(g.MemberFlags[1], 0x0003);
    EXPECT_EQ(Groups[1].GroupName, "!a-group-name-longe");
    ASSERT_EQ(Groups[1].Members(), 1);
    EXPECT_EQ(Groups[1].MemberAddrs[0], (FidoAddr{2, 240, 5, 7}));  // completed from the aka
}

TEST_F(NamesAndGroups, FlagLettersAreReadInPairsWithoutRegardToCase) {
    // "crpr" sets bits 1 and 0, and "PRLO" sets bits 0 and 8 in upper case; the unknown pair "xx"
    // adds nothing next to "fu".
    EXPECT_EQ(parseflags("crpr"), 0x0003);
    EXPECT_EQ(parseflags("PRLO"), 0x0101);
    EXPECT_EQ(parseflags("xxfu"), 0x8000);
    EXPECT_EQ(parseflags("prl"), 0x0001);  // a lone letter is no pair
}

}  // namespace
