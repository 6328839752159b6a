#include "core/config.h"

#include <cstdlib>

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
std::string Unpacker = "unpack";
std::string PrintMsg = "printmsg";
std::string ExportMsg = "exportmsg";
std::string ImportText = "importtext";
int32_t QuoteLength = 70;
int32_t MaxMsgLength = 56;
int ShowAllAddr = 0;
int Mailer = 1;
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

const char NAMEFLAG[16][3] = {"pr", "cr", "rc", "se", "fa", "it", "or", "ks",
                              "lo", "hp", "--", "fr", "rr", "ir", "ar", "fu"};

ProfileRec Profile;
AkaRec* Aka = nullptr;
