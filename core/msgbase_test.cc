/*
 * Exercises the message base in a scratch base directory per test: creating and opening areas, the
 * byte layout of header and data records, appending and reading messages, recovery from cut files,
 * write errors, name checks, and the origin, alias and address helpers. The fixture points
 * BasePath, the log and the profile at the scratch directory and resets every open-area global
 * before and after each test, so no test sees another's state. Records built byte by byte check
 * the disk layout independently of the encoders. Forked children cover the path that ends the
 * program, and symlinks to /dev/full stand for a full disk.
 */
#include "core/msgbase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "core/config.h"
#include "core/log.h"
#include "tests/support/testutil.h"

using kivtest::readFile;
using kivtest::writeFile;

namespace {

/// A scratch message base with the open-area globals reset around each test.
class MsgBaseTest : public ::testing::Test {
  protected:
    kivtest::TempDir tmp;

    void SetUp() override {
        BasePath = tmp.path();
        LogFile = tmp / "log";
        Profile = ProfileRec();
        Profile.UserName = "Petra Punkt";
        // The globals are reset in SetUp too, so leftovers from a test that stopped early do not
        // leak in.
        resetArea();
    }
    void TearDown() override {
        // closearea runs before the reset so that open streams close and the data record is
        // written while BasePath still points at the scratch directory.
        closearea();
        resetArea();
        BasePath.clear();
        LogFile.clear();
        Profile = ProfileRec();
    }
    // Clears the globals directly, without writing anything to disk.
    static void resetArea() {
        OpenArea.clear();
        OpenAreaPath.clear();
        mhf.reset();
        mtf.reset();
        TotalMsgs = 0;
        MsgData = MsgDataRec();
        MsgHdr.clear();
        OrigLine.clear();
        Origchoose = -1;
        BaseOrig = false;
        Alias.clear();
        BaseAlias = false;
    }
    std::string file(const std::string& area, const char* name) {
        return areadir(area) + "/" + name;
    }
};

// Builds a string from byte values, so expected disk bytes can be written out literally.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += char(b);
    return s;
}

/// A header record built byte by byte, as another program would have written it.
std::string handmadeHeader() {
    std::string r(HdrSize, '\0');
    // Stores a 16-bit value low byte first, as the disk format expects.
    auto put16 = [&](size_t off, unsigned v) {
        r[off] = char(v & 0xFF);
        r[off + 1] = char(v >> 8);
    };
    put16(0, 0x0102);
    put16(2, 0xFFFF);
    put16(4, 0x0003);
    put16(6, 0xFFFF);
    put16(8, 0x0405);
    put16(10, 0xFFFF);
    r[12] = char(New | Personal);
    r[13] = char(NewPersonal);
    put16(16, 0x0304);
    put16(18, 0x0102);  // TextBlock 0x01020304
    r[20] = char(200);
    put16(22, 2), put16(24, 240), put16(26, 5), put16(28, 1);        // DestAddr 2:240/5.1
    put16(30, 21), put16(32, 1), put16(34, 100), put16(36, 0x1234);  // OrigAddr
    put16(38, 0x0181);
    std::memcpy(&r[40], "01 Jan 99  12:00:00", 19);
    std::memcpy(&r[80], "Petra Punkt", 11);
    std::memcpy(&r[116], "Hans Huber", 10);
    // A byte above 0x7F checks that text fields are copied unchanged.
    std::memcpy(&r[152], "Re: \xE4rger", 9);
    return r;
}

struct ChildResult {
    int status = -1;
    std::string err;
};

/// Runs fn in a forked child with standard error caught; the child's exit status.
ChildResult inChild(const std::string& errfile, const std::function<void()>& fn) {
    // Buffered output is flushed before fork so that parent and child do not both write it. The
    // child exits with 99 when stderr cannot be redirected and with 98 when fn returns; death by a
    // signal is reported as 128 plus the signal number.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(errfile.c_str(), "w", stderr)) _exit(99);
        fn();
        _exit(98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(errfile)};
}

TEST_F(MsgBaseTest, OpeningANewAreaCreatesItsFiles) {
    for (std::string name : {"FIDO.GER", "NETMAIL"}) {
        SCOPED_TRACE(name);
        // A new area has an empty text file, so the returned block count is 0.
        EXPECT_EQ(openarea(name), 0);
        EXPECT_EQ(OpenArea, name);
        EXPECT_EQ(OpenAreaPath, BasePath);
        EXPECT_EQ(TotalMsgs, 0);
        ASSERT_EQ(closearea(), 1);
        EXPECT_TRUE(OpenArea.empty());

        struct stat st;
        ASSERT_EQ(stat(areadir(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0775u);
        EXPECT_EQ(readFile(file(name, "header")), "");
        EXPECT_EQ(readFile(file(name, "text")), "");
        ASSERT_EQ(stat(file(name, "data").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0664u);
        // The group is checked only when running as root.
        if (geteuid() == 0) {
            EXPECT_EQ(st.st_gid, 501u);
        }

        std::string data = readFile(file(name, "data"));
        ASSERT_EQ(data.size(), DataSize);
        EXPECT_EQ(data.substr(0, 6), bytes({0xFE, 0xDD, 0x10, 0x00, 0x09, 0x00}));
        EXPECT_EQ(std::string(data.c_str() + 28), "Petra Punkt");
        EXPECT_EQ(std::string(data.c_str() + 64), name);
        // Byte 20 holds the AreaFlags; only NETMAIL gets the Netmail bit.
        EXPECT_EQ(data[20], name == "NETMAIL" ? char(Netmail) : 0);
    }
}

TEST_F(MsgBaseTest, ForeignDataFileEndsTheProgram) {
    struct Case {
        std::string head;
        std::string version;
    } cases[] = {
        {bytes({0xFE, 0xDD, 0x10, 0x00, 0x08, 0x00}), "V0.8\n"},
        {"OLDBASE", "V0.6pl3 or lower\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        kivtest::makeDirs(areadir("OLD"));
        std::string data = c.head;
        data.resize(DataSize, '\0');
        writeFile(file("OLD", "data"), data);
        // openarea runs in a child because a foreign data file ends the process.
        ChildResult r = inChild(tmp / "stderr", [] { openarea("OLD"); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "\nWrong MsgBase-Version!\n" + c.version + "\nPlease call 'kivmaint update'\n\n");
        EXPECT_EQ(readFile(file("OLD", "data")), data);  // left for the maintenance program
    }
}

TEST_F(MsgBaseTest, LastMsgIsClampedToTheMessages) {
    struct Case {
        uint16_t last;
        int records;
        uint16_t expected;
    } cases[] = {{7, 5, 4}, {7, 0, 0}, {3, 5, 3}, {5, 5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        ASSERT_EQ(openarea("AREA"), 0);
        MsgData.LastMsg = c.last;
        closearea();
        // The header file is replaced while the area is closed, so the next open counts the new
        // records.
        writeFile(file("AREA", "header"), std::string(size_t(c.records) * HdrSize, '\0'));
        ASSERT_EQ(openarea("AREA"), 0);
        EXPECT_EQ(TotalMsgs, c.records);
        EXPECT_EQ(MsgData.LastMsg, c.expected);
        closearea();
    }
}

TEST_F(MsgBaseTest, HandmadeHeaderRecordDecodesAndRewritesByteForByte) {
    std::string rec = handmadeHeader();
    MsgHdrRec h = decodeMsgHdr(reinterpret_cast<const uint8_t*>(rec.data()));
    EXPECT_EQ(h.MotherLink, 0x0102);
    EXPECT_EQ(h.PrevBrotherLink, NoLink);
    EXPECT_EQ(h.NextBrotherLink, 3);
    EXPECT_EQ(h.PrevSubjectLink, 0x0405);
    EXPECT_EQ(h.Status, New | Personal);
    EXPECT_EQ(h.Status2, NewPersonal);
    EXPECT_EQ(h.TextBlock, 0x01020304);
    EXPECT_EQ(h.TextBlocks, 200);
    EXPECT_EQ(h.DestAddr, (FidoAddr{2, 240, 5, 1}));
    EXPECT_EQ(h.OrigAddr, (FidoAddr{21, 1, 100, 0x1234}));
    EXPECT_EQ(h.Attr, 0x0181);
    EXPECT_STREQ(h.DateWritten, "01 Jan 99  12:00:00");
    EXPECT_STREQ(h.DateArrived, "");
    EXPECT_STREQ(h.ToName, "Petra Punkt");
    EXPECT_STREQ(h.FromName, "Hans Huber");
    EXPECT_STREQ(h.Subject, "Re: \xE4rger");

    // Two records on disk: loading and saving without changes rewrites the file identically.
    std::string second = rec;
    // The second record differs in Status and has MotherLink set to NoLink.
    second[12] = char(Deleted | Protected);
    second[0] = second[1] = char(0xFF);
    kivtest::makeDirs(areadir("AREA"));
    writeFile(file("AREA", "header"), rec + second);
    ASSERT_EQ(openarea("AREA"), 0);
    ASSERT_EQ(loadmsghdr(MsgHdr), 1);
    ASSERT_EQ(MsgHdr.size(), 2u);
    EXPECT_EQ(MsgHdr[1].Status, Deleted | Protected);
    EXPECT_EQ(MsgHdr[1].MotherLink, NoLink);
    ASSERT_EQ(savemsghdr(MsgHdr), 1);
    EXPECT_TRUE(MsgHdr.empty());
    closearea();
    // The output equals the input because the handmade records have zero reserved bytes and only
    // the NewPersonal bit in Status2.
    EXPECT_EQ(readFile(file("AREA", "header")), rec + second);
}

TEST_F(MsgBaseTest, DataRecordFieldsAtTheirOffsets) {
    std::string d(DataSize, '\0');
    std::memcpy(&d[0], bytes({0xFE, 0xDD, 0x10, 0x00, 0x09, 0x00}).data(), 6);
    d[6] = 3;                              // LastMsg
    // 0xFFFE read as int16_t is -2.
    d[8] = char(0xFE), d[9] = char(0xFF);  // DeletedMsgs -2
    d[10] = 1, d[11] = 1;                  // NewMsgs 257
    d[12] = 2, d[14] = 4;
    d[16] = 1;  // Charset
    d[20] = char(ReadOnly | Linked);
    d[22] = 2, d[24] = char(240), d[26] = 5;
    std::memcpy(&d[28], "Owner", 5);
    std::memcpy(&d[64], "FIDO.GER", 8);
    MsgDataRec r = decodeMsgData(reinterpret_cast<const uint8_t*>(d.data()));
    EXPECT_EQ(r.LastMsg, 3);
    EXPECT_EQ(r.DeletedMsgs, -2);
    EXPECT_EQ(r.NewMsgs, 257);
    EXPECT_EQ(r.NewPersonalMsgs, 2);
    EXPECT_EQ(r.MarkedMsgs, 4);
    EXPECT_EQ(r.Charset, 1);
    EXPECT_EQ(r.AreaFlags, ReadOnly | Linked);
    EXPECT_EQ(r.AreaAka[0], 2);
    EXPECT_EQ(r.AreaAka[1], 240);
    EXPECT_EQ(r.AreaAka[2], 5);
    EXPECT_STREQ(r.Owner, "Owner");
    EXPECT_STREQ(r.AreaName, "FIDO.GER");
    uint8_t out[DataSize];
    encodeMsgData(r, out);
    // The encoder reproduces the bytes because the flags are all known bits and the reserved bytes
    // are zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), DataSize), d);
}

TEST_F(MsgBaseTest, DamagedTextFieldsAreCutToTheirSize) {
    std::string rec(HdrSize, 'x');  // no NUL anywhere
    MsgHdrRec h = decodeMsgHdr(reinterpret_cast<const uint8_t*>(rec.data()));
    // Each length is the field size minus one for the NUL that getText forces: 36, 72 and 20.
    EXPECT_EQ(std::strlen(h.ToName), 35u);
    EXPECT_EQ(std::strlen(h.Subject), 71u);
    EXPECT_EQ(std::strlen(h.DateArrived), 19u);
}

TEST_F(MsgBaseTest, LargeAreaLoadsAcrossReadPieces) {
    ASSERT_GE(openarea("BIG"), 0);
    // 600 records force the loader through three pieces of 256, 256 and 88.
    for (int i = 0; i < 600; ++i) {  // more than two pieces of the loader
        MsgHdrRec h;
        setfield(h.Subject, "Subject " + std::to_string(i));
        h.TextBlock = i;
        ASSERT_EQ(appendmsghdr(h), 1);
    }
    closearea();
    ASSERT_GE(openarea("BIG"), 0);
    ASSERT_EQ(loadmsghdr(MsgHdr), 1);
    ASSERT_EQ(MsgHdr.size(), 600u);
    for (int i = 0; i < 600; ++i) {
        EXPECT_EQ(MsgHdr[size_t(i)].TextBlock, i);
        EXPECT_STREQ(MsgHdr[size_t(i)].Subject, ("Subject " + std::to_string(i)).c_str());
    }
}

TEST_F(MsgBaseTest, AppendedMessagesReadBack) {
    ASSERT_EQ(openarea("AREA"), 0);
    struct Case {
        std::string text;
        int32_t block;
        uint8_t blocks;
    } cases[] = {
        {"Hello\r", 0, 1},
        {std::string(300, 'a') + "\r", 1, 2},
        {"", 3, 1},
        {std::string(256, 'b'), 4, 2},  // its NUL needs a block of its own
        {std::string(255 * 256 - 1, 'c'), 6, 255},
    };
    // The expected blocks are consecutive: "Hello\r" takes 1 block at 0, 301 bytes take 2 at 1,
    // the empty text 1 at 3, 256 bytes 2 at 4, and 255*256-1 bytes 255 at 6, ending at 261.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        MsgHdrRec h;
        ASSERT_EQ(appendmsgtext(c.text, &h.TextBlock, &h.TextBlocks), 1);
        EXPECT_EQ(h.TextBlock, c.block);
        EXPECT_EQ(h.TextBlocks, c.blocks);
        setfield(h.Subject, "text of " + std::to_string(c.text.size()));
        ASSERT_EQ(appendmsghdr(h), 1);
    }
    EXPECT_EQ(TotalMsgs, 5);

    // Too long for one message: refused, nothing written.
    int32_t block = -1;
    uint8_t blocks = 0;
    // 255*256 bytes would need 256 blocks with their NUL, so the call fails and the outputs stay
    // unset.
    EXPECT_EQ(appendmsgtext(std::string(255 * 256, 'd'), &block, &blocks), 0);
    EXPECT_EQ(block, -1);

    closearea();
    EXPECT_EQ(readFile(file("AREA", "text")).size(), 261u * 256);
    // 261 blocks are in the file, and openarea returns that count.
    ASSERT_EQ(openarea("AREA"), 261);
    ASSERT_EQ(TotalMsgs, 5);
    ASSERT_EQ(loadmsghdr(MsgHdr), 1);
    for (int i = 0; i < 5; ++i) {
        std::string text;
        EXPECT_EQ(readmsgtext(MsgHdr[size_t(i)], text), 1);
        EXPECT_EQ(text, cases[i].text);
        EXPECT_EQ(MsgHdr[size_t(i)].MotherLink, NoLink);
    }
    EXPECT_STREQ(MsgHdr[1].Subject, "text of 301");

    MsgHdr[2].Status = Deleted;
    ASSERT_EQ(writemsghdr(2, MsgHdr[2]), 1);
    EXPECT_EQ(writemsghdr(5, MsgHdr[2]), 0);  // past the end: not a way to append
    closearea();
    EXPECT_EQ(readFile(file("AREA", "header")).size(), 5 * HdrSize);
    // Byte 12 of the third record is its Status.
    EXPECT_EQ(readFile(file("AREA", "header"))[2 * HdrSize + 12], char(Deleted));
}

TEST_F(MsgBaseTest, DamagedFilesOpenWithoutLoss) {
    std::string rec = handmadeHeader();
    // A header file cut at any length opens with its whole records; the next
    // record replaces the torn one.
    for (size_t len = 0; len <= 2 * HdrSize; len += 37) {
        SCOPED_TRACE(len);
        kivtest::makeDirs(areadir("CUT"));
        writeFile(file("CUT", "header"), (rec + rec).substr(0, len));
        ASSERT_EQ(openarea("CUT"), 0);
        EXPECT_EQ(TotalMsgs, int(len / HdrSize));
        EXPECT_EQ(loadmsghdr(MsgHdr), 1);
        EXPECT_EQ(MsgHdr.size(), len / HdrSize);
        ASSERT_EQ(appendmsghdr(MsgHdrRec()), 1);
        closearea();
        std::string hdr = readFile(file("CUT", "header"));
        EXPECT_EQ(hdr.size(), (len / HdrSize + 1) * HdrSize);
        EXPECT_EQ(hdr.substr(0, len / HdrSize * HdrSize),
                  (rec + rec).substr(0, len / HdrSize * HdrSize));
    }

    // A text file ending in a torn block: the new text starts after it.
    writeFile(file("CUT", "text"), std::string(300, 'x'));
    ASSERT_EQ(openarea("CUT"), 2);
    MsgHdrRec h;
    ASSERT_EQ(appendmsgtext("new", &h.TextBlock, &h.TextBlocks), 1);
    EXPECT_EQ(h.TextBlock, 2);
    // A header pointing past the end of the text file reads what is there.
    h.TextBlock = 2;
    // 9 blocks are asked for, but only block 2 exists after the 300 bytes. Its NUL is found in
    // what was read, so the call succeeds.
    h.TextBlocks = 9;
    std::string text;
    EXPECT_EQ(readmsgtext(h, text), 1);
    EXPECT_EQ(text, "new");
    // Block 100 lies past the end, nothing is read, and the call fails with empty text.
    h.TextBlock = 100;
    EXPECT_EQ(readmsgtext(h, text), 0);
    EXPECT_EQ(text, "");
    closearea();
    EXPECT_EQ(readFile(file("CUT", "text")).substr(0, 300), std::string(300, 'x'));

    // A data file cut short is rebuilt; getmsgdata reports it as zeros.
    for (size_t len : {size_t(0), size_t(6), DataSize - 1}) {
        SCOPED_TRACE(len);
        std::string data = bytes({0xFE, 0xDD, 0x10, 0x00, 0x09, 0x00}) + std::string(200, '\x07');
        writeFile(file("CUT", "data"), data.substr(0, len));
        MsgDataRec d;
        d.NewMsgs = 5;
        getmsgdata(d, "CUT");
        EXPECT_EQ(d.NewMsgs, 0);
        EXPECT_EQ(d.Signature[0], 0);
        ASSERT_EQ(openarea("CUT"), 3);
        EXPECT_STREQ(MsgData.AreaName, "CUT");
        closearea();
        EXPECT_EQ(readFile(file("CUT", "data")).size(), DataSize);
    }
}

TEST_F(MsgBaseTest, WriteErrorsAreReported) {
    // /dev/full accepts writes into the stream buffer and fails them at the flush, which checks
    // that flush errors are caught.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(openarea("FULL"), 0);
    closearea();
    // A disk that is full: every write fails at the flush.
    for (const char* name : {"header", "text"}) {
        std::remove(file("FULL", name).c_str());
        ASSERT_EQ(symlink("/dev/full", file("FULL", name).c_str()), 0);
    }
    ASSERT_EQ(openarea("FULL"), 0);
    MsgHdrRec h;
    EXPECT_EQ(appendmsgtext("text", &h.TextBlock, &h.TextBlocks), 0);
    EXPECT_EQ(appendmsghdr(h), 0);
    // A failed append leaves TotalMsgs unchanged.
    EXPECT_EQ(TotalMsgs, 0);
    EXPECT_NE(readFile(tmp / "log").find("] Can't write"), std::string::npos)
        << readFile(tmp / "log");

    std::remove(file("FULL", "data").c_str());
    ASSERT_EQ(symlink("/dev/full", file("FULL", "data").c_str()), 0);
    EXPECT_EQ(savemsgdata(), 0);
    // closearea reports the failed data write but still clears OpenArea.
    EXPECT_EQ(closearea(), 0);
    EXPECT_TRUE(OpenArea.empty());
}

TEST_F(MsgBaseTest, AreaNamesCannotLeaveTheBase) {
    // "+.." exists so that a name reaching it would leave a trace inside it.
    kivtest::makeDirs(areadir(".."));
    for (std::string name : {"../../escaped", "A/B", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openarea(name), -1);
        EXPECT_TRUE(OpenArea.empty());
        EXPECT_EQ(newarea(name, nullptr), 0);
        int msgs = -1;
        getsizes(name, nullptr, &msgs, nullptr);
        EXPECT_EQ(msgs, 0);
    }
    // Only "+.." and the log remain in the base, so no refused name created a directory.
    EXPECT_EQ(kivtest::listDir(tmp.path()), (std::vector<std::string>{"+..", "log"}));
    EXPECT_TRUE(kivtest::listDir(areadir("..")).empty());
}

TEST_F(MsgBaseTest, SizesAndDataOfOtherAreas) {
    std::string other = tmp / "other/";
    kivtest::makeDirs(other + "+FAR");
    writeFile(other + "+FAR/header", std::string(3 * HdrSize + 10, '\0'));
    writeFile(other + "+FAR/text", std::string(5 * BlockSize + 1, '\0'));
    int msgs = -1, blocks = -1;
    // 3*224+10 bytes give 3 records and 5*256+1 bytes give 5 blocks; partial tails are dropped.
    getsizes("FAR", other.c_str(), &msgs, &blocks);
    EXPECT_EQ(msgs, 3);
    EXPECT_EQ(blocks, 5);
    getsizes("MISSING", nullptr, &msgs, &blocks);
    EXPECT_EQ(msgs, 0);
    EXPECT_EQ(blocks, 0);

    // The area's messages live under its own path, the data record with them.
    ASSERT_EQ(openarea("FAR", other.c_str()), 6);  // the torn block is not reused
    EXPECT_EQ(OpenAreaPath, other);
    EXPECT_EQ(TotalMsgs, 3);
    MsgData.NewMsgs = 2;
    closearea();
    MsgDataRec d;
    getmsgdata(d, "FAR", other.c_str());
    EXPECT_EQ(d.NewMsgs, 2);
    // Nothing was created under BasePath for the area opened under the other path.
    EXPECT_FALSE(kivtest::exists(areadir("FAR")));
}

TEST_F(MsgBaseTest, NewAreaTakesTheAkaAndKeepsAnExistingArea) {
    AkaRec aka;
    aka.Zone = 21, aka.Net = 1, aka.Node = 100, aka.Point = 3;
    // newarea stores the aka's zone, net and node but not its point. It also leaves AreaFlags at
    // 0, even for NETMAIL.
    ASSERT_EQ(newarea("NETMAIL", &aka), 1);
    MsgDataRec d;
    getmsgdata(d, "NETMAIL");
    EXPECT_EQ(d.AreaFlags, 0);
    EXPECT_EQ(d.AreaAka[0], 21);
    EXPECT_EQ(d.AreaAka[1], 1);
    EXPECT_EQ(d.AreaAka[2], 100);
    EXPECT_STREQ(d.Owner, "Petra Punkt");
    EXPECT_EQ(readFile(file("NETMAIL", "header")), "");
    EXPECT_EQ(readFile(file("NETMAIL", "text")), "");

    ASSERT_EQ(openarea("NETMAIL"), 0);
    ASSERT_EQ(appendmsghdr(MsgHdrRec()), 1);
    MsgData.NewMsgs = 1;
    closearea();
    aka.Zone = 2;
    // The second newarea keeps the existing data record and header, so NewMsgs and the first zone
    // survive.
    ASSERT_EQ(newarea("NETMAIL", &aka), 1);
    getmsgdata(d, "NETMAIL");
    EXPECT_EQ(d.NewMsgs, 1);
    EXPECT_EQ(d.AreaAka[0], 21);
    EXPECT_EQ(readFile(file("NETMAIL", "header")).size(), HdrSize);
}

std::vector<std::string> origins() {
    std::vector<std::string> v;
    for (const auto& l : OrigLine) v.push_back(l.Text);
    return v;
}

TEST_F(MsgBaseTest, OriginLinesComeFromTheAreaOrTheBase) {
    using V = std::vector<std::string>;
    for (const char* a : {"OWN", "A", "B"}) kivtest::makeDirs(areadir(a));
    loadorig("A");
    EXPECT_TRUE(OrigLine.empty());
    EXPECT_EQ(Origchoose, -1);

    // Both "\r\n" and "\n" line endings are stripped.
    writeFile(file("OWN", "origin"), "Own origin\r\nSecond\n");
    writeFile(BasePath + "origin", "Base one\nBase two\n");
    loadorig("OWN");
    EXPECT_EQ(origins(), (V{"Own origin", "Second"}));
    EXPECT_FALSE(BaseOrig);
    Origchoose = 1;
    loadorig("A");
    EXPECT_EQ(origins(), (V{"Base one", "Base two"}));
    EXPECT_TRUE(BaseOrig);
    EXPECT_EQ(Origchoose, -1);

    // The base-wide list in memory is kept for the next area without its own.
    writeFile(BasePath + "origin", "Changed\n");
    Origchoose = 0;
    loadorig("B");
    EXPECT_EQ(origins(), (V{"Base one", "Base two"}));
    EXPECT_EQ(Origchoose, 0);
    // Loading OWN clears BaseOrig, so B rereads the changed base-wide file.
    loadorig("OWN");
    loadorig("B");
    EXPECT_EQ(origins(), (V{"Changed"}));

    // Long lines are cut to what an origin line holds.
    writeFile(file("OWN", "origin"), std::string(1500, 'o') + "\n");
    loadorig("OWN");
    ASSERT_EQ(OrigLine.size(), 1u);
    EXPECT_EQ(OrigLine[0].Text.size(), 1023u);
}

TEST_F(MsgBaseTest, AliasListHasEditSlotAndUserName) {
    using V = std::vector<std::string>;
    for (const char* a : {"OWN", "A"}) kivtest::makeDirs(areadir(a));
    loadalias("A");
    // Even without files, the list holds the empty edit slot and the user name.
    EXPECT_EQ(Alias, (V{"", "Petra Punkt"}));
    EXPECT_FALSE(BaseAlias);

    writeFile(BasePath + "alias", "P. Punkt\nPetra\n");
    writeFile(file("OWN", "alias"), "Sysop\n");
    loadalias("A");
    EXPECT_EQ(Alias, (V{"", "P. Punkt", "Petra", "Petra Punkt"}));
    EXPECT_TRUE(BaseAlias);
    loadalias("OWN");
    EXPECT_EQ(Alias, (V{"", "Sysop", "Petra Punkt"}));
    EXPECT_FALSE(BaseAlias);
}

TEST_F(MsgBaseTest, MatchAddrPicksTheSendingAka) {
    AkaRec a1, a2;
    a1.Zone = 2, a1.Net = 240, a1.Node = 5, a1.Point = 1;
    a1.Routes = {{2, 0, 0, 0}};
    a2.Zone = 21, a2.Net = 1, a2.Node = 100, a2.Point = 3;
    a2.Routes = {{21, 1, 0, 0}, {2, 240, 7, 0}};
    Profile.Akas = {a1, a2};
    const FidoAddr keep{9, 9, 9, 9};

    // In the first case a1 is tried first, and its route matches the destination, so a1's address
    // wins although a2 lists the exact address. In the last case force applies the netmail rule to
    // an echo area.
    struct Case {
        const char* what;
        uint8_t flags;
        uint16_t aka[3];
        int force;
        FidoAddr dest;
        FidoAddr expected;
    } cases[] = {
        {"netmail, first aka's route", Netmail, {}, 0, {2, 240, 7, 0}, {2, 240, 5, 1}},
        {"netmail, second aka", Netmail, {}, 0, {21, 1, 5, 0}, {21, 1, 100, 3}},
        {"netmail, no route", Netmail, {}, 0, {3, 1, 1, 0}, keep},
        {"echo AreaAka", 0, {21, 1, 100}, 0, {2, 240, 7, 0}, {21, 1, 100, 3}},
        {"echo, no matching aka", 0, {21, 1, 101}, 0, {2, 240, 7, 0}, keep},
        {"echo, forced netmail rule", 0, {21, 1, 100}, 1, {2, 240, 7, 0}, {2, 240, 5, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MsgData = MsgDataRec();
        MsgData.AreaFlags = c.flags;
        std::memcpy(MsgData.AreaAka, c.aka, sizeof c.aka);
        MsgHdrRec h;
        h.DestAddr = c.dest;
        h.OrigAddr = keep;
        MatchAddr(h, c.force);
        EXPECT_EQ(h.OrigAddr, c.expected);
    }
}

TEST(SetField, CutsAndPads) {
    char f[6];
    std::memset(f, 'x', sizeof f);
    setfield(f, "ab");
    EXPECT_EQ(std::string(f, 6), std::string("ab\0\0\0\0", 6));
    // A 6-byte field keeps 5 characters and its NUL.
    setfield(f, "abcdefgh");
    EXPECT_EQ(std::string(f, 6), std::string("abcde\0", 6));
}

}  // namespace
