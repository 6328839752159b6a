// Writes FTS-0001 type 2 and type 2+ packets: for tests, benchmarks, the demo
// and users who want to feed their own set-up with a packet of known content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/addr.h"

inline constexpr size_t PktHeaderSize = 58;     ///< bytes of the packet header
inline constexpr size_t PktMsgFixedSize = 14;   ///< fixed part of a packed message
inline constexpr size_t PktDateSize = 20;       ///< date field of a packed message

struct PktHeaderFields {
    FidoAddr Orig;              ///< packet origin (zone:net/node.point)
    FidoAddr Dest;              ///< packet destination
    uint16_t Type = 2;          ///< packet type word (1 makes a foreign packet)
    bool Plus = true;           ///< type 2+: capability word, validation copy, 2+ zones and points
    std::string Password;       ///< up to 8 characters
    int Year = 2026, Month = 11 /*0-based*/, Day = 15, Hour = 12, Minute = 0, Second = 0;
};

struct PktMessageFields {
    FidoAddr Orig, Dest;        ///< only net/node go into the packed message header
    uint16_t Attr = 0;
    uint16_t Cost = 0;
    std::string DateTime = "15 Dec 26  12:00:00";  ///< written into the 20-byte field, NUL-padded
    std::string ToName, FromName, Subject;
    /// Raw text exactly as packed (CR line ends, \x01 kludges, "AREA:..." first line
    /// for echomail), without the final NUL.
    std::string Text;
};

/// The 58 header bytes alone.
std::string buildPacketHeader(const PktHeaderFields& hdr);
/// One packed message (fixed part, date, names, subject, text and its NUL).
std::string buildPackedMessage(const PktMessageFields& msg);
/// The packet bytes: 58-byte header, packed messages, two NUL bytes at the end.
std::string buildPacket(const PktHeaderFields& hdr, const std::vector<PktMessageFields>& msgs);
/// Writes buildPacket() to `path`. true on success.
bool writePacket(const std::string& path, const PktHeaderFields& hdr, const std::vector<PktMessageFields>& msgs);

/// Convenience: an echomail text "AREA:<area>\r" + kludges (MSGID etc. from `orig`) + body lines joined with \r
/// + tear line + " * Origin: <origin> (<orig address>)\r" + "SEEN-BY: ...\r" + "\x01PATH: ...\r".
std::string echoText(const std::string& area, const std::vector<std::string>& body, const FidoAddr& orig,
                     const std::string& origin = "Kivra test point");

/// Parses a full address "zone:net/node" or "zone:net/node.point" (no defaults
/// from an aka: the writer must know every part). true on success.
bool parsePktAddr(const std::string& text, FidoAddr& addr);
/// "zone:net/node", with ".point" only for a point (the form used in kludges and origin lines).
std::string pktAddrText(const FidoAddr& addr);
