// A point set up for one test of kivread: configuration, message base,
// optionally a compiled nodelist, and the reader in a terminal.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "tests/harness/terminal.h"
#include "tests/support/testutil.h"

namespace kivtest {

/// One message to store: the header fields that matter and the raw text.
struct TestMsg {
    std::string From = "Anna Sample", To = "All", Subject = "Hello";
    FidoAddr Orig{2, 240, 7, 0}, Dest{2, 240, 5, 1};
    uint16_t Attr = 0;
    uint8_t Status = New;
    uint8_t Status2 = 0;
    std::string Text = "Hello there.\r";
    std::string Arrived;
    /// Mother, previous brother, next brother, child, previous and next in subject.
    uint16_t Links[6] = {NoLink, NoLink, NoLink, NoLink, NoLink, NoLink};
};

class Point {
public:
    /// `extra` lines go into the configuration before the profile block.
    explicit Point(const std::string& extra = "");
    ~Point();

    /// Appends messages to `area` (created when missing) and sets its counters
    /// from their status bits.
    void addMsgs(const std::string& area, const std::vector<TestMsg>& msgs, FidoAddr areaAka = {2, 240, 5, 0});
    /// Compiles a small nodelist with kivnl into the nodelist directory.
    void addNodelist();
    /// The data record and header records of an area, read from disk.
    MsgDataRec data(const std::string& area);
    std::vector<MsgHdrRec> headers(const std::string& area);

    /// Starts kivread in a `rows` x `cols` terminal; waits for the first screen.
    bool start(int rows = 25, int cols = 80, std::vector<std::string> args = {},
               std::map<std::string, std::string> env = {});
    /// ESC x and the exit status.
    int quit();
    /// The reader's process id, from the base lock.
    int pid();
    /// True when kivread's start-up rescan will find areas that `areas` does
    /// not list (the reader then opens the folder list first).
    bool rescanFinds();
    /// Sends keys and waits for one more bell.
    bool typeBeep(const std::string& keys);

    TempDir dir;
    std::string base;  ///< the message base directory
    std::string rc;    ///< the configuration file
    Terminal* term = nullptr;

private:
    void useBase();
};

/// Lines of the lines "Line 1" .. "Line n", CR-ended.
std::string numberedLines(int n);

}  // namespace kivtest
