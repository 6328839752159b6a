// The message base: area directories with their header, text and data files,
// origin and alias lists, and the one open area of a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/addr.h"
#include "core/file.h"
#include "core/textline.h"

struct AkaRec;

inline constexpr size_t HdrSize = 224;   ///< bytes of one header record on disk
inline constexpr size_t DataSize = 104;  ///< bytes of the area data record on disk
inline constexpr size_t BlockSize = 256; ///< bytes of one text block
inline constexpr int MaxTextBlocks = 255;
inline constexpr uint16_t NoLink = 0xFFFF;

// Status bits of a header record.
inline constexpr uint8_t Personal = 0x01;
inline constexpr uint8_t Deleted = 0x02;
inline constexpr uint8_t TruncSent = 0x04;
inline constexpr uint8_t DelSent = 0x08;
inline constexpr uint8_t Direct = 0x10;
inline constexpr uint8_t Marked = 0x20;
inline constexpr uint8_t New = 0x40;
inline constexpr uint8_t Protected = 0x80;
// Status2 bits.
inline constexpr uint8_t NewPersonal = 0x01;
// AreaFlags bits of the data record.
inline constexpr uint8_t ReadOnly = 0x01;
inline constexpr uint8_t Netmail = 0x02;
inline constexpr uint8_t Linked = 0x04;

/// One message's header record; the in-memory layout mirrors the 224 disk bytes,
/// but reading and writing always go through encode/decode (little-endian).
struct MsgHdrRec {
    uint16_t MotherLink = NoLink;
    uint16_t PrevBrotherLink = NoLink;
    uint16_t NextBrotherLink = NoLink;
    uint16_t ChildLink = NoLink;
    uint16_t PrevSubjectLink = NoLink;
    uint16_t NextSubjectLink = NoLink;
    uint8_t Status = 0;
    uint8_t Status2 = 0;
    uint16_t Reserved1 = 0;
    int32_t TextBlock = 0;
    uint8_t TextBlocks = 0;
    uint8_t Reserved2 = 0;
    FidoAddr DestAddr;
    FidoAddr OrigAddr;
    uint16_t Attr = 0;
    char DateWritten[20] = {};
    char DateArrived[20] = {};
    char ToName[36] = {};
    char FromName[36] = {};
    char Subject[72] = {};
};
static_assert(sizeof(MsgHdrRec) == HdrSize);

/// The area data record.
struct MsgDataRec {
    uint8_t Signature[3] = {};
    uint8_t Version[3] = {};
    uint16_t LastMsg = 0;
    int16_t DeletedMsgs = 0;
    uint16_t NewMsgs = 0;
    uint16_t NewPersonalMsgs = 0;
    uint16_t MarkedMsgs = 0;
    int32_t Charset = 0;
    uint8_t AreaFlags = 0;
    uint8_t Reserved = 0;
    uint16_t AreaAka[3] = {};  ///< zone, net, node
    char Owner[36] = {};
    char AreaName[40] = {};
};
static_assert(sizeof(MsgDataRec) == DataSize);

/// Signature and version that open the data record of this base format.
extern const uint8_t PCODE[6];

void encodeMsgHdr(const MsgHdrRec& hdr, uint8_t out[HdrSize]);
MsgHdrRec decodeMsgHdr(const uint8_t in[HdrSize]);
void encodeMsgData(const MsgDataRec& data, uint8_t out[DataSize]);
MsgDataRec decodeMsgData(const uint8_t in[DataSize]);

// State of the open area.
extern std::string OpenArea;        ///< name of the open area; empty when none
extern std::string OpenAreaPath;    ///< base path of the open area, ends with '/'
extern FileHandle mhf;              ///< header file, read-write
extern FileHandle mtf;              ///< text file, read-write
extern int TotalMsgs;               ///< header records when the area was opened
extern MsgDataRec MsgData;          ///< the open area's data record
extern std::vector<MsgHdrRec> MsgHdr; ///< header records when loaded
extern std::vector<TextLine> OrigLine; ///< origin lines in use (only Text is used)
extern int Origchoose;              ///< chosen origin line, -1 none
extern bool BaseOrig;               ///< OrigLine came from the base-wide file
extern std::vector<std::string> Alias; ///< [0] edit slot, aliases, then UserName
extern bool BaseAlias;              ///< Alias came from the base-wide file
extern const char* StandardOrig;    ///< origin text when an area has none

/// Run before the program ends on a foreign data file, so that a screen can be
/// put away first and the message is seen (the reader sets it).
extern void (*FatalHook)();

/// Directory of area `name` under `path` ("%s+%s").
std::string areadir(const std::string& name, const char* path = nullptr);

/// Opens area `name` (under BasePath when path is null), closing the open one.
/// Returns the number of text blocks (the next free block; a torn last block
/// counts as whole), or -1 when a base file cannot be created, opened or read
/// or the name holds a '/'. A data file cut short is rebuilt. Ends the program
/// (status 1) on a foreign data file.
int openarea(const std::string& name, const char* path = nullptr);
/// Closes the open area and writes its data record. 1 on success, 0 on a write error.
int closearea();
/// Rewrites the open area's data file. 1 on success (or no area open), 0 on error.
int savemsgdata();
/// Reads TotalMsgs header records into `array`. 1 on success, 0 on a short read.
int loadmsghdr(std::vector<MsgHdrRec>& array);
/// Writes TotalMsgs records from `array` to the header file and empties it. 1 / 0.
int savemsghdr(std::vector<MsgHdrRec>& array);
/// The data record of any area; all zero when missing or short.
void getmsgdata(MsgDataRec& record, const std::string& name, const char* path = nullptr);
/// Header records and text blocks of any area; 0 for a missing file.
void getsizes(const std::string& name, const char* path, int* messages, int* blocks);
/// Creates area `name` under BasePath sending from `aka`. 1 on success, 0 on error.
int newarea(const std::string& name, const AkaRec* aka);
/// Loads the origin lines (area file, else base-wide file) for area `name`.
void loadorig(const std::string& name);
/// Loads the alias list for area `name`.
void loadalias(const std::string& name);
/// Chooses the originating aka of `hdr` and writes it into hdr.OrigAddr.
void MatchAddr(MsgHdrRec& hdr, int force);

// Appending and reading messages of the open area (shared by tosser and reader).

/// Appends `text` and its terminating NUL as NUL-padded blocks at the end of
/// the text file. Sets `block` and `blocks`. 1 on success, 0 on a write error
/// or a text that does not fit 255 blocks with its NUL (nothing is written then).
int appendmsgtext(const std::string& text, int32_t* block, uint8_t* blocks);
/// Appends one header record to the header file and raises TotalMsgs. 1 / 0.
int appendmsghdr(const MsgHdrRec& hdr);
/// Reads the raw text blocks of `hdr` from the open area (up to the first NUL). 1 / 0.
int readmsgtext(const MsgHdrRec& hdr, std::string& text);
/// Rewrites header record `index` of the open area in place. 1 / 0.
int writemsghdr(int index, const MsgHdrRec& hdr);

/// Copies `src` into the fixed field `dst` of size n, NUL-terminated and padded.
void setfield(char* dst, size_t n, const std::string& src);
template <size_t N>
void setfield(char (&dst)[N], const std::string& src) {
    setfield(dst, N, src);
}
