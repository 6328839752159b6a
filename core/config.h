// The configuration file (~/.kivrarc): settings, switches and the user's profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/addr.h"

/// Product name and version printed in the banner and used by the built-in origin.
inline constexpr const char* ProductName = "Kivra";
inline constexpr const char* ProductVersion = "0.9pl7";

/// Longest path text a setting holds.
inline constexpr size_t MaxPath = 1023;

extern std::string BasePath;      ///< message base directory, ends with '/'
extern std::string InboundPath;   ///< mailer's inbound directory
extern std::string OutboundPath;  ///< mailer's outbound directory
extern std::string CopyPath;      ///< processed and refused packets go here
extern std::string NodelistPath;  ///< directory of the compiled nodelist index
extern std::string UtilityPath;   ///< user utilities; home directory by default
extern std::string LogFile;       ///< log file (no trailing '/')
extern int32_t LogSize;           ///< log trim size in kilobytes; 0 never trims
extern std::string Editor;        ///< outside editor command; empty = internal editor
extern std::string Packer;        ///< packer command (only checked for existence)
extern std::string Unpacker;      ///< unpacker program name, default "unpack"
extern std::string PrintMsg;      ///< print command
extern std::string ExportMsg;     ///< export command
extern std::string ImportText;    ///< import filter command
extern int32_t QuoteLength;       ///< width of quoted lines
extern int32_t MaxMsgLength;      ///< longest message in 256-byte blocks
extern int ShowAllAddr;           ///< 0 no, 1 yes, 2 name
extern int Mailer;                ///< 1 BinkleyTerm, 0 ifcico
extern uint16_t StandardFlags;    ///< attribute word of new messages
extern std::string HomePath;      ///< $HOME
extern std::string ConfigName;    ///< configuration file named on the command line

// Switches ("yes"/"no" lines).
extern int BeepOn;
extern int AutoDelEmpty;
extern int AskForOrigName;
extern int KeepPkt;
extern int KeepNl;
extern int KeepBackups;
extern int ListMode;
extern int AutoNextFolder;
extern int SkipDeleted;
extern int ReplySubject;
extern int ConvertChars;
extern int ClearMarks;

struct SwitchRec {
    char Keyword[20];
    int* Target;
};
inline constexpr int maxSwitches = 12;
extern const SwitchRec Switches[maxSwitches];

/// FTS-0001 attribute bit names, two letters each, bit 0 first.
extern const char NAMEFLAG[16][3];

/// A destination reached through an aka; 0 in Net, Node or Point means any.
struct RouteRec {
    uint16_t Zone = 0;
    uint16_t Net = 0;
    uint16_t Node = 0;
    uint16_t Point = 0;
};

/// One of the user's own addresses with its routes.
struct AkaRec {
    uint16_t Zone = 0;
    uint16_t Net = 0;
    uint16_t Node = 0;
    uint16_t Point = 0;
    std::string Domain;
    std::string Reserved;     ///< at most 8 characters; stored, not used
    std::string OutboundDir;  ///< at most 82 characters
    std::vector<RouteRec> Routes;
    FidoAddr addr() const { return {Zone, Net, Node, Point}; }
};

struct ProfileRec {
    std::string LoginName;
    std::string UserName;       ///< at most 35 characters
    std::vector<AkaRec> Akas;   ///< file order; the first is the main address
};

extern ProfileRec Profile;
/// The current aka (set by the reader; null after loading).
extern AkaRec* Aka;

/// Reads and checks the configuration; takes the base lock when `lock` is non-zero.
/// Returns 1 when everything was read and checked, 0 otherwise.
int loadrc(int lock);

/// Reports a bad configuration line on the console and in the log.
void invalidLine(const char* line, unsigned number);

/// 0 if `line` does not begin with `keyword`; else 1, after setting `target` for yes/no.
int parseswitch(unsigned number, const char* line, const char* keyword, int* target);

/// Hook for lines the core does not know. Each program defines its own.
void spezExt(const char* line);
