// Import of packed messages from FTS-0001 type-2 packets into the message base.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/msgbase.h"

inline constexpr size_t PktHdrSize = 58;  ///< bytes of the packet header
inline constexpr size_t PktMsgFixed = 14; ///< fixed part of a packed message

/// The 58-byte packet header with the fields the tosser reads.
struct PktHeader {
    uint8_t Raw[PktHdrSize] = {};
    uint16_t word(size_t offset) const { return getLE16(Raw + offset); }
    uint16_t OrigNode() const { return word(0); }
    uint16_t DestNode() const { return word(2); }
    uint16_t Type() const { return word(18); }
    uint16_t OrigNet() const { return word(20); }
    uint16_t DestNet() const { return word(22); }
    uint16_t DestZone1() const { return word(36); }  ///< FTS-0001 destination zone
    bool Is4D() const { return Raw[41] != 0; }       ///< type 2+ capability copy present
    uint16_t OrigZone() const { return word(46); }
    uint16_t DestZone() const { return word(48); }
    uint16_t DestPoint() const { return word(52); }
};

/// Buffered reading of one packet, so that a message costs no system call per
/// field and memory stays at one buffer whatever the packet's size.
class PktReader {
public:
    explicit PktReader(int fd) : fd_(fd), buf_(BufSize) {}
    PktReader(const PktReader&) = delete;
    PktReader& operator=(const PktReader&) = delete;
    /// The next byte, or -1 at the end of the packet.
    int get() {
        if (pos_ == len_ && !fill()) return -1;
        return static_cast<unsigned char>(buf_[pos_++]);
    }
    /// Reads up to n bytes; returns how many were read.
    size_t read(void* dst, size_t n);
    /// Appends the bytes up to the next NUL (consumed) or the end of the packet,
    /// leaving out LF and soft CR (0x8D).
    void readtext(std::string& out);
    off_t tell() const { return base_ + off_t(pos_); }
    void seek(off_t pos);
    /// True after a read error (not the end of the packet).
    bool error() const { return error_; }

private:
    static constexpr size_t BufSize = 256 * 1024;
    bool fill();
    int fd_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
    off_t base_ = 0;  ///< file offset of buf_[0]
    bool error_ = false;
};

/// Name of the area that receives echomail whose AREA: line names no usable
/// area directory; the original line is kept at the top of the text.
inline constexpr const char* BadAreaName = "BADAREA";

/// True when `name` can be an area directory below the base.
bool validareaname(const std::string& name);

/// An area the tosser keeps open between messages: its streams, counters and
/// alias list. New texts and header records are collected and written in
/// large pieces; they and the data record are on disk when a packet is done.
struct TossArea {
    std::string Name;
    FileHandle Hdr, Txt;  ///< header and text file, written with pwrite at known offsets
    FileHandle Dat;       ///< data file, opened when the record is first written
    bool ModeSet = false; ///< the data file's mode and group were set in this run
    int Total = 0;        ///< header records, with those not written yet
    int32_t Blocks = 0;   ///< text blocks, the next free block
    MsgDataRec Data;
    std::string TxtBuf, HdrBuf;  ///< texts and header records not written yet
    int FlushedTotal = 0;        ///< Total, Blocks and Data as far as they are on disk
    int32_t FlushedBlocks = 0;
    MsgDataRec FlushedData;
    int PktTotal = 0;            ///< Total, Blocks and Data when the packet began
    int32_t PktBlocks = 0;
    MsgDataRec PktData;
    std::vector<std::string> Alias;
    bool Dirty = false;   ///< Data changed since the data file was written
    uint64_t LastUse = 0;
};

/// Texts collected for one area before they are written.
inline constexpr size_t FlushSize = 32 * 1024;

/// Opens `name` through openarea, or finds it open already. Null on a failure
/// (TossError says why).
TossArea* tossopen(const std::string& name);
/// Writes the collected messages and the data records of every changed area.
/// false on a failure (the failed area is cut back to its state before).
bool tossflush();
/// Marks the start of a packet: tossrollback returns every area to this state.
void tossbegin();
/// Takes every message of the packet being tossed out of the base again (the
/// packet stays in the inbound directory and is tossed whole next time).
/// false when an area could not be cut back.
bool tossrollback();
/// Flushes and closes every area. false on a failure.
bool tossclose();

/// Why the last base write failed (empty when none did).
extern std::string TossError;

// Counters of a run.
extern unsigned NetMails;     ///< messages tossed as netmail
extern unsigned EchoMails;    ///< messages tossed as echomail
extern unsigned CopiedMails;  ///< messages copied by a toss path rule
extern unsigned MovedMails;   ///< messages moved by a toss path rule
/// Charset of the message being imported (CHRS kludge; 1 when none names a known set).
extern int Set;

/// Reads a name field up to NUL, CR or LF; keeps the first `keep` characters.
void fgetns(std::string& buffer, PktReader& packet, size_t keep);
/// Reads one line of at most size - 1 characters up to a CR (consumed, not
/// stored); stops before a NUL, which ends the message text.
void fgetds(std::string& buffer, size_t size, PktReader& packet);
/// Reads the text of one message, applies its kludges to `header`, converts it and
/// puts it at the next free block of `area`. Returns the number of blocks. The
/// stored text is StoredParts[0]; a text too long for one message is cut into
/// parts, of which the further ones are left in StoredParts for messages of their
/// own. `keptline` is an AREA: line kept at the top of the text.
int gettext(MsgHdrRec& header, PktReader& packet, TossArea& area, const std::string& movedfrom,
            const std::string& keptline = "");
/// The last text as stored, in parts of at most 255 blocks each.
extern std::vector<std::string> StoredParts;

enum class ImportResult { Stored, End, Failed };
/// Imports the packed message at the packet's position. `progress` is the packet's
/// progress line, `number` the message's number in the packet from 1.
ImportResult importmsg(PktReader& packet, const PktHeader& ph, const std::string& progress,
                       unsigned number);
