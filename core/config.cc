/*
 * Loads the configuration file into global settings. loadrc resets everything with setDefaults and
 * reads the file in pieces of at most 79 characters. It hands each line to configLine, which
 * passes it to the profile block (akaLine), a keyword (keywordLine), a yes/no switch
 * (parseswitch), or else the program's spezExt hook. LoadState carries the open profile depth and
 * the result across lines. After reading, loadrc checks the log file, the addresses, the
 * directories and the programs, setting the result to 0 for each failure, and takes the base lock
 * on request.
 */
#include "core/config.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/helpers.h"
#include "core/log.h"

// Settings, with the values they hold before the configuration is read.
std::string BasePath;
std::string InboundPath;
std::string OutboundPath;
std::string CopyPath;
std::string NodelistPath;
std::string UtilityPath;
std::string LogFile;
int32_t LogSize = 0;
std::string Editor;
std::string Packer;
// An Unpacker line cannot set this empty, because keywordLine refuses an empty argument for it, so
// findfile must find some unpacker at the end of loadrc.
std::string Unpacker = "unpack";
std::string PrintMsg = "printmsg";
std::string ExportMsg = "exportmsg";
std::string ImportText = "importtext";
int32_t QuoteLength = 70;
// Counted in 256-byte blocks: 56 blocks is 14336 bytes.
int32_t MaxMsgLength = 56;
int ShowAllAddr = 0;
int Mailer = 1;
// Bit 8, which NAMEFLAG names "lo".
uint16_t StandardFlags = 0x0100;
std::string HomePath;
std::string ConfigName;

int BeepOn = 1;
int AutoDelEmpty = 1;
int AskForOrigName = 0;
int KeepPkt = 1;
int KeepNl = 1;
int KeepBackups = 1;
int ListMode = 0;
int AutoNextFolder = 0;
int SkipDeleted = 0;
int ReplySubject = 0;
int ConvertChars = 0;
int ClearMarks = 0;

// configLine tries these in order, only after no keyword matched. Note that "verbosesubject" sets
// ListMode.
const SwitchRec Switches[maxSwitches] = {
    {"beep", &BeepOn},
    {"autodelempty", &AutoDelEmpty},
    {"askfororigname", &AskForOrigName},
    {"keeppkt", &KeepPkt},
    {"keepnl", &KeepNl},
    {"keepbackups", &KeepBackups},
    {"verbosesubject", &ListMode},
    {"autonextfolder", &AutoNextFolder},
    {"skipdeleted", &SkipDeleted},
    {"replysubject", &ReplySubject},
    {"convertchars", &ConvertChars},
    {"clearmarks", &ClearMarks},
};

// The index is the bit number; standardFlags compares pairs of letters against these names.
const char NAMEFLAG[16][3] = {"pr", "cr", "rc", "se", "fa", "it", "or", "ks",
                              "lo", "hp", "--", "fr", "rr", "ir", "ar", "fu"};

ProfileRec Profile;
AkaRec* Aka = nullptr;

/// Longest user name of the profile.
static constexpr size_t MaxUserName = 35;
/// The configuration file is read in pieces of at most this many characters.
static constexpr int MaxLine = 79;

void invalidLine(const char* line, unsigned number) {
    printERR("\aInvalid Line in .kivrarc!\n");
    printERR("%u: %s\n\n", number, line);
    Log("!.kivrarc: error in line %u", number);
}

/// The argument of a keyword line: after the first blank, leading and
/// trailing blanks dropped. False when the line has no blank.
static bool argumentOf(const char* line, std::string& arg) {
    // loadrc turns tabs into blanks before parsing, so a tab also separates the keyword from its
    // argument.
    const char* blank = std::strchr(line, ' ');
    if (blank == nullptr) return false;
    while (*blank == ' ') ++blank;
    arg = blank;
    while (!arg.empty() && arg.back() == ' ') arg.pop_back();
    return true;
}

// The keyword is matched case-blind as a prefix, so "beeps yes" sets BeepOn. A value other than
// yes or no leaves the target unchanged, and a missing argument is reported, yet both still return
// 1 so the line counts as handled.
int parseswitch(unsigned number, const char* line, const char* keyword, int* target) {
    if (strncasecmp(line, keyword, std::strlen(keyword)) != 0) return 0;
    std::string value;
    if (!argumentOf(line, value)) {
        invalidLine(line, number);
        return 1;
    }
    if (strcasecmp(value.c_str(), "yes") == 0)
        *target = 1;
    else if (strcasecmp(value.c_str(), "no") == 0)
        *target = 0;
    return 1;
}

namespace {

// Must mirror the initial values above so that a second loadrc starts from the same state; it also
// empties the profile and drops the current aka.
void setDefaults() {
    BasePath.clear();
    InboundPath.clear();
    OutboundPath.clear();
    CopyPath.clear();
    NodelistPath.clear();
    UtilityPath.clear();
    LogFile.clear();
    LogSize = 0;
    Editor.clear();
    Packer.clear();
    Unpacker = "unpack";
    PrintMsg = "printmsg";
    ExportMsg = "exportmsg";
    ImportText = "importtext";
    QuoteLength = 70;
    MaxMsgLength = 56;
    ShowAllAddr = 0;
    Mailer = 1;
    StandardFlags = 0x0100;
    BeepOn = 1;
    AutoDelEmpty = 1;
    AskForOrigName = 0;
    KeepPkt = 1;
    KeepNl = 1;
    KeepBackups = 1;
    ListMode = 0;
    AutoNextFolder = 0;
    SkipDeleted = 0;
    ReplySubject = 0;
    ConvertChars = 0;
    ClearMarks = 0;
    Profile = ProfileRec{};
    Aka = nullptr;
}

/// Reads a decimal number (optional sign) at the start of `text`; `rest`
/// points behind it. False when no digit stands there.
bool readDecimal(const char* text, long long& value, const char** rest = nullptr) {
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long n = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits beyond the limit are still consumed but no longer added, so an overlong number
        // stops growing instead of overflowing.
        if (n < (LLONG_MAX - 9) / 10) n = n * 10 + (*p - '0');
        ++p;
    }
    value = negative ? -n : n;
    if (rest != nullptr) *rest = p;
    return true;
}

int32_t clamp32(long long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

/// A directory setting: "~" expanded, always ending with '/'.
void setDirectory(std::string& target, std::string value) {
    // An empty value would become "/".
    extendhome(value);
    if (value.empty() || value.back() != '/') value += '/';
    target = value;
}

/// The words of a line, split at runs of blanks.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> list;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) list.push_back(line.substr(start, i - start));
    }
    return list;
}

/// One address part of 0..65535 at p.
bool readPart(const char*& p, uint16_t& value) {
    // The limit is checked after each digit, so "70000" fails as soon as its fifth digit lifts n
    // past 65535.
    if (*p < '0' || *p > '9') return false;
    unsigned long n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + unsigned(*p++ - '0');
        if (n > 0xffff) return false;
    }
    value = uint16_t(n);
    return true;
}

/// The aka's own address: zone:net/node.point (".point" may be left out for a node).
bool parseAkaAddr(const std::string& word, AkaRec& aka) {
    // Zone, net and node are required; only ".point" may follow, and any other trailing character
    // fails. On failure aka may be partly filled, and akaLine then drops it.
    const char* p = word.c_str();
    if (!readPart(p, aka.Zone) || *p++ != ':' || !readPart(p, aka.Net) || *p++ != '/' ||
        !readPart(p, aka.Node))
        return false;
    aka.Point = 0;
    if (*p == '\0') return true;
    return *p++ == '.' && readPart(p, aka.Point) && *p == '\0';
}

/// A route word: zone:*, zone:net/*, zone:net/node.* or zone:net/node.point.
bool parseRoute(const std::string& word, RouteRec& route) {
    route = RouteRec{};
    const char* p = word.c_str();
    if (!readPart(p, route.Zone) || *p++ != ':') return false;
    if (*p == '*') return p[1] == '\0';
    if (!readPart(p, route.Net) || *p++ != '/') return false;
    if (*p == '*') return p[1] == '\0';
    if (!readPart(p, route.Node) || *p++ != '.') return false;
    if (*p == '*') return p[1] == '\0';
    return readPart(p, route.Point) && *p == '\0';
}

/// One line of the profile block: address domain reserved outbounddir route...
void akaLine(const std::string& line, unsigned number) {
    // At least address, domain, reserved word and outbound directory are needed. A bad route is
    // skipped and the line reported, but the aka is still added with its valid routes.
    std::vector<std::string> w = words(line);
    AkaRec aka;
    if (w.size() < 4 || !parseAkaAddr(w[0], aka)) {
        invalidLine(line.c_str(), number);
        return;
    }
    aka.Domain = w[1];
    aka.Reserved = w[2].substr(0, 8);
    aka.OutboundDir = w[3].substr(0, 82);
    bool bad = false;
    for (size_t i = 4; i < w.size(); ++i) {
        RouteRec route;
        if (parseRoute(w[i], route))
            aka.Routes.push_back(route);
        else
            bad = true;
    }
    if (bad) invalidLine(line.c_str(), number);
    Profile.Akas.push_back(std::move(aka));
}

// The converted value is in 256-byte blocks. A 'b' suffix means bytes (10000b gives 10000/256+1 =
// 40), 'f' means blocks and 'k' means kilobytes times 4. Only the first character after the digits
// is checked, so "56 k" has a blank there and is guessed instead.
void maxMsgLength(const std::string& arg, unsigned number, const char* line) {
    long long n;
    const char* rest;
    if (!readDecimal(arg.c_str(), n, &rest) || n < 0) {
        invalidLine(line, number);
        return;
    }
    switch (std::tolower((unsigned char)*rest)) {
        case 'b':
            MaxMsgLength = clamp32(n / 256 + 1);
            return;
        case 'f':
            MaxMsgLength = clamp32(n);
            return;
        case 'k':
            MaxMsgLength = clamp32(n * 4);
            return;
        default:
            break;
    }
    // The size of the number decides the unit: 14 gives 56 as KB, 100 stays 100 blocks, and 20000
    // gives 79 as bytes.
    if (n <= 64) {
        MaxMsgLength = clamp32(n * 4);
        printERR("\aMaxMsgLength: Guessed KBytes\n");
        Log("!MaxMsgLength: Guessed KBytes");
    } else if (n <= 255) {
        MaxMsgLength = clamp32(n);
        printERR("\aMaxMsgLength: Guessed Kivra-Blocks\n");
        Log("!MaxMsgLength: Guessed Kivra-Blocks");
    } else {
        MaxMsgLength = clamp32(n / 256 + 1);
        printERR("\aMaxMsgLength: Guessed Bytes\n");
        Log("!MaxMsgLength: Guessed Bytes");
    }
}

// Pairs are taken at even offsets with no separator: "prcr" sets bits 0 and 1. In "pr cr" the
// pairs are "pr" and " c", so only bit 0 is set. Unknown pairs and an odd last letter are ignored,
// and an empty argument clears every flag.
void standardFlags(const std::string& arg) {
    StandardFlags = 0;
    for (size_t i = 0; i + 1 < arg.size(); i += 2)
        for (unsigned bit = 0; bit < 16; ++bit)
            if (strncasecmp(arg.c_str() + i, NAMEFLAG[bit], 2) == 0) {
                StandardFlags = uint16_t(StandardFlags | (1u << bit));
                break;
            }
}

enum class Kw {
    MsgBasePath,
    InboundPath,
    Log,
    CopyPath,
    NodelistPath,
    OutboundPath,
    Editor,
    Packer,
    Unpacker,
    PrintMsg,
    ExportMsg,
    ImportText,
    QuoteLength,
    MaxMsgLength,
    ShowAllAddr,
    UtilityPath,
    Mailer,
    StandardFlags,
    Profile
};

// Compared is how many leading characters are compared, case-blind, so any line that begins with
// them matches.
struct KeywordRec {
    const char* Keyword;
    size_t Compared;
    Kw Id;
};

// In this order: the first keyword the line begins with decides.
constexpr KeywordRec Keywords[] = {
    {"msgbasepath", 11, Kw::MsgBasePath},
    {"inboundpath", 11, Kw::InboundPath},
    {"log", 3, Kw::Log},
    {"copypath", 8, Kw::CopyPath},
    {"nodelistpath", 12, Kw::NodelistPath},
    {"outboundpath", 12, Kw::OutboundPath},
    {"editor", 6, Kw::Editor},
    {"packer", 6, Kw::Packer},
    {"unpacker", 8, Kw::Unpacker},
    {"printmsg", 8, Kw::PrintMsg},
    {"exportmsg", 9, Kw::ExportMsg},
    {"importtext", 9, Kw::ImportText},
    {"quotelength", 11, Kw::QuoteLength},
    {"maxmsglength", 12, Kw::MaxMsgLength},
    {"showalladdr", 11, Kw::ShowAllAddr},
    {"utilitypath", 10, Kw::UtilityPath},
    {"mailer", 6, Kw::Mailer},
    {"standardflags", 13, Kw::StandardFlags},
    {"profile", 7, Kw::Profile},
};

// result starts at 1 and only ever drops to 0.
struct LoadState {
    unsigned profileDepth = 0;  ///< open profile blocks
    int result = 1;
};

void keywordLine(const KeywordRec& kw, const char* line, unsigned number, LoadState& st) {
    std::string arg;
    // An empty argument means nothing except for these three: it clears the flags
    // or selects the internal editor / no packer.
    bool emptyOk = kw.Id == Kw::StandardFlags || kw.Id == Kw::Editor || kw.Id == Kw::Packer;
    // A line with no blank after the keyword is refused even for the three keywords that allow an
    // empty argument.
    if (!argumentOf(line, arg) || (arg.empty() && !emptyOk)) {
        invalidLine(line, number);
        return;
    }
    long long n;
    switch (kw.Id) {
        case Kw::MsgBasePath:
            setDirectory(BasePath, arg);
            break;
        case Kw::InboundPath:
            setDirectory(InboundPath, arg);
            break;
        case Kw::CopyPath:
            setDirectory(CopyPath, arg);
            break;
        case Kw::NodelistPath:
            setDirectory(NodelistPath, arg);
            break;
        case Kw::OutboundPath:
            setDirectory(OutboundPath, arg);
            break;
        case Kw::UtilityPath:
            setDirectory(UtilityPath, arg);
            break;
        // Needs file and size, in that order; the size must be digits with an optional sign and
        // nothing after it, and further words are ignored. "log ~/kivra.log 100" sets LogSize to
        // 100.
        case Kw::Log: {
            std::vector<std::string> w = words(arg);
            const char* rest;
            if (w.size() < 2 || !readDecimal(w[1].c_str(), n, &rest) || *rest != '\0') {
                invalidLine(line, number);
                break;
            }
            LogFile = w[0];
            extendhome(LogFile);
            LogSize = clamp32(n);
            break;
        }
        case Kw::Editor:
            Editor = arg;
            break;
        case Kw::Packer:
            Packer = arg;
            break;
        case Kw::Unpacker:
            Unpacker = arg;
            break;
        case Kw::PrintMsg:
            PrintMsg = arg;
            break;
        case Kw::ExportMsg:
            ExportMsg = arg;
            break;
        case Kw::ImportText:
            ImportText = arg;
            break;
        case Kw::QuoteLength:
            // Text after the digits is accepted and ignored.
            if (readDecimal(arg.c_str(), n))
                QuoteLength = clamp32(n);
            else
                invalidLine(line, number);
            break;
        case Kw::MaxMsgLength:
            maxMsgLength(arg, number, line);
            break;
        case Kw::ShowAllAddr:
            // Any other value leaves the setting unchanged without a report.
            if (strcasecmp(arg.c_str(), "no") == 0)
                ShowAllAddr = 0;
            else if (strcasecmp(arg.c_str(), "yes") == 0)
                ShowAllAddr = 1;
            else if (strcasecmp(arg.c_str(), "name") == 0)
                ShowAllAddr = 2;
            break;
        case Kw::Mailer:
            if (strcasecmp(arg.c_str(), "binkley") == 0)
                Mailer = 1;
            else if (strcasecmp(arg.c_str(), "ifcico") == 0)
                Mailer = 0;
            break;
        case Kw::StandardFlags:
            standardFlags(arg);
            break;
        case Kw::Profile:
            // Once akas exist, a second block is only logged and no block opens, so its lines go
            // through keyword, switch and spezExt matching instead of akaLine. A name that is too
            // long is cut to 35 characters and fails the load, but reading goes on.
            if (!Profile.Akas.empty()) {
                Log("!Double Profile in ~/.kivrarc");
                break;
            }
            ++st.profileDepth;
            Profile.UserName = arg.substr(0, MaxUserName);
            Profile.Akas.clear();
            if (arg.size() > MaxUserName) {
                printERR("\nUserName to long!\n");
                st.result = 0;
            }
            break;
    }
}

void configLine(const char* line, unsigned number, LoadState& st) {
    // "profile" is known inside the block as well: a block opened twice needs two "end" lines.
    const KeywordRec& profile = Keywords[std::size(Keywords) - 1];
    // This relies on "profile" being the last Keywords entry. Inside a block every other line is
    // either "end" (with trailing blanks trimmed) or an aka line; keywords and switches are not
    // recognised there.
    if (st.profileDepth > 0 && strncasecmp(line, profile.Keyword, profile.Compared) != 0) {
        std::string trimmed = line;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        if (strcasecmp(trimmed.c_str(), "end") == 0)
            --st.profileDepth;
        else
            akaLine(trimmed, number);
        return;
    }
    for (const KeywordRec& kw : Keywords)
        if (strncasecmp(line, kw.Keyword, kw.Compared) == 0) {
            keywordLine(kw, line, number, st);
            return;
        }
    for (const SwitchRec& sw : Switches)
        if (parseswitch(number, line, sw.Keyword, sw.Target)) return;
    // Reached by every line that no keyword or switch took, unknown words included.
    spezExt(line);
}

/// The program of a command (the part before the first blank) can be started:
/// a name with a '/' must exist, a bare name is looked for like any program.
bool programExists(const std::string& command) {
    // Only existence is checked, not whether the file can be run. A bare name counts only when
    // findfile returns 1.
    std::string program = command.substr(0, command.find(' '));
    if (program.find('/') != std::string::npos) {
        extendhome(program);
        struct stat st;
        return stat(program.c_str(), &st) == 0;
    }
    std::string dir;
    return !program.empty() && findfile(program, dir) == 1;
}

bool directoryOpens(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return false;
    closedir(d);
    return true;
}

}  // namespace

int loadrc(int lock) {
    // SIGALRM is ignored from here on; SA_RESTART only matters for handlers, which SIG_IGN never
    // runs.
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);

    // Resets before LoginName and HomePath are filled in, so a repeated load starts fresh.
    setDefaults();
    printERR("%s V%s\n", ProductName, ProductVersion);

    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr)
        Profile.LoginName = pw->pw_name;
    const char* home = std::getenv("HOME");
    HomePath = home != nullptr ? home : "";

    std::string name;
    // With no name given, $HOME/.kivrarc is used. "~" and "~/..." are replaced by HomePath (with
    // HOME=/home/u, "~/alt.rc" becomes "/home/u/alt.rc"), and other "~" forms go to extendhome.
    if (ConfigName.empty()) {
        name = HomePath + "/.kivrarc";
    } else {
        name = ConfigName;
        if (name == "~" || name.starts_with("~/"))
            name = HomePath + name.substr(1);
        else if (name.starts_with("~"))
            extendhome(name);
        printERR("Reading config from %s\n", name.c_str());
    }
    FileHandle rc = openfile(name, "r");
    // Returns before any other check and without taking the lock.
    if (!rc) {
        printERR("\nCan't stat %s !\n\n", name.c_str());
        return 0;
    }

    // Defaults to the home directory with a trailing '/'; set before reading so a UtilityPath line
    // can override it.
    UtilityPath = HomePath;
    if (UtilityPath.empty() || UtilityPath.back() != '/') UtilityPath += '/';

    LoadState st;
    // fgets reads at most 79 characters, so a longer file line arrives as several pieces. Each
    // piece is numbered and parsed on its own, and a piece starting with ';' is skipped.
    char buf[MaxLine + 1];
    unsigned number = 0;
    while (std::fgets(buf, sizeof buf, rc.get()) != nullptr) {
        ++number;
        if (buf[0] == ';') continue;
        size_t len = std::strlen(buf);
        // The newline is stripped before the carriage return so that CRLF lines end cleanly.
        if (len > 0 && buf[len - 1] == '\n') buf[--len] = '\0';
        if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
        if (len == 0) continue;
        for (char* p = buf; *p != '\0'; ++p)
            if (*p == '\t') *p = ' ';
        configLine(buf, number, st);
    }
    rc.reset();

    // Final checks: each one reported, all of them run.
    if (FileHandle log = openfile(LogFile, "a"); log) {
        log.reset();
        setlogmode();
    } else {
        printERR("\nUnable to open Log-File\n");
        st.result = 0;
    }
    if (Profile.Akas.empty()) {
        printERR("\nYou have no Address in any Net!\n\nPlease check %s for user entry\n",
                 name.c_str());
        st.result = 0;
    }
    // Each path is tried as a directory, and opendir fails on an empty path, so a path setting the
    // file never gave fails here.
    const struct {
        const std::string& Path;
        const char* Message;
    } dirs[] = {
        {BasePath, "\nCan't stat MsgBasePath\n"},
        {InboundPath, "\nCan't stat InboundPath\n"},
        {OutboundPath, "\nCan't stat OutboundPath\n"},
        {NodelistPath, "\nCan't stat NodelistPath\n"},
        {CopyPath, "\nCan't stat CopyPath\n"},
    };
    for (const auto& d : dirs)
        if (!directoryOpens(d.Path)) {
            printERR("%s", d.Message);
            st.result = 0;
        }
    if (!Packer.empty() && !programExists(Packer)) {
        printERR("\nCan't stat Packer\n");
        st.result = 0;
    }
    // Unlike Packer and Editor, the whole Unpacker text is looked up by findfile, so a path
    // containing '/' is never tested with stat.
    if (!Unpacker.empty()) {
        std::string dir;
        if (findfile(Unpacker, dir) != 1) {
            printERR("\nCan't stat Unpacker\n");
            st.result = 0;
        }
    }
    if (!Editor.empty() && !programExists(Editor)) {
        printERR("\nCan't stat Editor\n");
        st.result = 0;
    }

    if (lock) {
        // A failed lock ends the process with status 1. UNLOCKBase is registered only once per
        // process, even across repeated loads.
        if (LOCKBase(1) != 0) std::exit(1);
        static bool registered = false;
        if (!registered) {
            std::atexit(UNLOCKBase);
            registered = true;
        }
    }
    // Settings stay loaded even when the result is 0.
    return st.result;
}
