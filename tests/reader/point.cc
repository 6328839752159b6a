/*
 * Sets up one sandboxed point for a kivread test and drives the reader in a terminal. The
 * constructor lays out directories and a configuration file in a temporary directory. addMsgs and
 * addNodelist then fill the message base in-process through the core library and through kivnl,
 * before start launches kivread. After the reader quits, data and headers decode what it left on
 * disk. Point owns the Terminal: start replaces it, and the destructor stops a reader that is
 * still running and deletes it.
 */
#include "tests/reader/point.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "core/config.h"
#include "core/file.h"
#include "core/log.h"

namespace kivtest {

// Nodes 2:240/5 and 2:240/7, plus Pointlist's point 1 under boss 2:240/5, supply the header names
// the view tests expect: Boss Board, Penguin BBS and Demo Point.
static const char* const Nodelist =
    ";A test nodelist\r\n"
    "Zone,2,Europe,Europe,Zone_Coord,-Unpublished-,9600,CM\r\n"
    "Host,240,Net_240,Berlin,Hanna_Host,49-30-1,9600,CM\r\n"
    ",5,Boss_Board,Berlin,Bernd_Boss,49-30-5,33600,CM\r\n"
    ",7,Penguin_BBS,Potsdam,Lena_Linux,49-331-7,33600,CM\r\n";
static const char* const Pointlist =
    "Boss,2:240/5\n"
    "Point,1,Demo_Point,Berlin,Demo_User,-Unpublished-,9600\n";

// base keeps its trailing slash because later paths append to it directly, as in "+" + area,
// "areas" and "LOCK". The profile's two akas, 2:240/5.1 on fidonet and 2:240/5.11 on othernet, are
// the ones the aka tests cycle between.
Point::Point(const std::string& extra) {
    base = dir / "base/";
    for (const char* d : {"base", "in", "out", "copy", "nodelist"}) makeDirs(dir / d);
    rc = dir / "kivrarc";
    writeFile(rc, "msgbasepath " + base + "\ninboundpath " + (dir / "in") + "\noutboundpath " + (dir / "out") +
                      "\ncopypath " + (dir / "copy") + "\nnodelistpath " + (dir / "nodelist") + "\nlog " +
                      (dir / "log") + " 64\nunpacker /bin/true\npacker /bin/true\n" + extra +
                      "profile Demo User\n2:240/5.1 fidonet x out 2:*\n2:240/5.11 othernet x out\nend\n");
}

// ESC x asks a reader that is still running to quit. If it has not exited within 3 s, it is killed
// by the pid found in LOCK, so it cannot outlive the test.
Point::~Point() {
    if (term) {
        if (term->running()) {
            term->send("\x1bx");
            if (term->wait(3000) < 0 && pid() > 0) kill(pid(), SIGKILL);
        }
        delete term;
    }
}

// Points the core library's globals in this test process at this point's base, log and user name,
// so openarea and the append calls write into this sandbox.
void Point::useBase() {
    BasePath = base;
    LogFile = dir / "log";
    Profile.UserName = "Demo User";
}

void Point::addMsgs(const std::string& area, const std::vector<TestMsg>& msgs, FidoAddr areaAka) {
    useBase();
    ASSERT_GE(openarea(area), 0);
    for (const TestMsg& m : msgs) {
        MsgHdrRec h;
        setfield(h.FromName, m.From);
        setfield(h.ToName, m.To);
        setfield(h.Subject, m.Subject);
        setfield(h.DateWritten, "15 Dec 26  12:00:00");
        setfield(h.DateArrived, m.Arrived);
        h.OrigAddr = m.Orig;
        h.DestAddr = m.Dest;
        h.Attr = m.Attr;
        h.Status = m.Status;
        h.Status2 = m.Status2;
        h.MotherLink = m.Links[0];
        h.PrevBrotherLink = m.Links[1];
        h.NextBrotherLink = m.Links[2];
        h.ChildLink = m.Links[3];
        h.PrevSubjectLink = m.Links[4];
        h.NextSubjectLink = m.Links[5];
        // The text is stored first so that TextBlock and TextBlocks in the header are filled
        // before the header itself is appended.
        ASSERT_EQ(appendmsgtext(m.Text, &h.TextBlock, &h.TextBlocks), 1);
        ASSERT_EQ(appendmsghdr(h), 1);
        // Counters follow the status bits in the way the tests assume. A deleted message adds only
        // to DeletedMsgs, so Deleted|New|Marked raises DeletedMsgs alone. Otherwise New,
        // NewPersonal and Marked each add one.
        if (m.Status & Deleted) {
            ++MsgData.DeletedMsgs;
            continue;
        }
        if (m.Status & New) ++MsgData.NewMsgs;
        if (m.Status2 & NewPersonal) ++MsgData.NewPersonalMsgs;
        if (m.Status & Marked) ++MsgData.MarkedMsgs;
    }
    // Only zone, net and node of areaAka are recorded; the point is not.
    MsgData.AreaAka[0] = areaAka.Zone;
    MsgData.AreaAka[1] = areaAka.Net;
    MsgData.AreaAka[2] = areaAka.Node;
    closearea();
}

void Point::addNodelist() {
    writeFile(dir / "nodelist.txt", Nodelist);
    writeFile(dir / "points", Pointlist);
    // -p merges the point list, so 2:240/5.1 gets its own name.
    RunResult r = run({binPath("kivnl"), "-p", dir / "points", dir / "nodelist.txt", dir / "nodelist"});
    ASSERT_EQ(r.status, 0) << r.err;
}

// A size mismatch is reported. The string is still padded or cut to DataSize, so decodeMsgData
// reads only within the buffer.
MsgDataRec Point::data(const std::string& area) {
    std::string raw = readFile(base + "+" + area + "/data");
    EXPECT_EQ(raw.size(), DataSize);
    raw.resize(DataSize);
    return decodeMsgData(reinterpret_cast<const uint8_t*>(raw.data()));
}

std::vector<MsgHdrRec> Point::headers(const std::string& area) {
    std::string raw = readFile(base + "+" + area + "/header");
    std::vector<MsgHdrRec> out;
    // Decodes only whole HdrSize records. A trailing partial record is dropped.
    for (size_t i = 0; i + HdrSize <= raw.size(); i += HdrSize)
        out.push_back(decodeMsgHdr(reinterpret_cast<const uint8_t*>(raw.data() + i)));
    return out;
}

bool Point::start(int rows, int cols, std::vector<std::string> args, std::map<std::string, std::string> env) {
    // Deleting the old terminal first lets a test start the reader again in the same point.
    delete term;
    term = new Terminal(rows, cols);
    args.insert(args.begin(), {binPath("kivread"), "-c", rc});
    env["HOME"] = dir.path();
    if (!term->start(args, env, dir.path())) return false;
    // The first complete screen ends with the menu bar. When the start-up
    // rescan finds areas the folder list comes first: Enter takes its folder.
    if (rescanFinds()) {
        if (!term->waitFor("<CR>-change folder")) return false;
        term->send("\r");
    }
    return term->waitFor("Global") && term->settle();
}

// Follows the reader's start-up rescan. A "+NAME" directory counts as found when NAME is not the
// first word of any line in areas. A bare "+" and "+NETMAIL" never count, and a missing base
// directory gives false.
bool Point::rescanFinds() {
    std::set<std::string> listed;
    std::istringstream areas(readFile(base + "areas"));
    for (std::string line; std::getline(areas, line);) listed.insert(line.substr(0, line.find(' ')));
    DIR* d = opendir(base.c_str());
    bool found = false;
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] == '+' && e->d_name[1] && !listed.count(e->d_name + 1) && std::string(e->d_name) != "+NETMAIL")
            found = true;
    if (d) closedir(d);
    return found;
}

// Returns the exit status. If the reader does not exit within 10 s, the value is negative, which
// is what the destructor tests for.
int Point::quit() {
    term->send("\x1bx");
    return term->wait(10000);
}

// Gives -1 when LOCK cannot be opened or does not begin with a number.
int Point::pid() {
    FileHandle f = openfile(base + "LOCK", "r");
    unsigned p = 0;
    if (f && std::fscanf(f.get(), "%u", &p) == 1) return int(p);
    return -1;
}

bool Point::typeBeep(const std::string& keys) {
    int before = term->bells();
    term->send(keys);
    return term->waitUntil([&] { return term->bells() > before; }, 3000);
}

// Ends each line with CR, the line end used by the message texts in these tests.
std::string numberedLines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "Line " + std::to_string(i) + "\r";
    return text;
}

}  // namespace kivtest
