// The reply linker: fills the six link words of an area's header records from
// the MSGID and REPLY kludges of the texts and from the subjects.
#pragma once

#include <string>
#include <vector>

#include "core/msgbase.h"

/// Highest message index a 16-bit link word can name (0xFFFF means none).
inline constexpr int MaxLinkIndex = 0xFFFE;

/// The message ids of one message, normalised (see normid); empty when absent.
struct MsgIds {
    std::string MsgId;
    std::string Reply;
};

/// What linking one area did.
struct LinkStats {
    int Messages = 0;   ///< header records of the area
    int Replies = 0;    ///< messages linked to a mother in the area
    int Orphans = 0;    ///< replies to a message not in the area, chained as brothers
    int Subjects = 0;   ///< messages with a subject chain neighbour
    int Cycles = 0;     ///< reply loops broken
    int Unlinked = 0;   ///< messages past MaxLinkIndex, left without links
};

/// An id as compared: blanks at the ends dropped, inner runs of blanks as one, lower case.
std::string normid(const char* text, size_t len);
/// A subject as compared: "Re:" and "Re^n:" prefixes dropped, blanks at the ends
/// dropped, letters (ISO 8859-1) in lower case.
std::string normsubject(const char* subject, size_t len);

/// Reads the MSGID and REPLY kludges of every text of the open area through the
/// descriptor `textfd`, visiting the text file in block order. ids gets one entry
/// per record of hdrs; records past `limit` are not read.
bool readids(int textfd, const std::vector<MsgHdrRec>& hdrs, size_t limit, std::vector<MsgIds>& ids);

/// Sets the six link words of all records: the reply tree from the ids (replies
/// of one message are brothers in message order; replies to the same message
/// that is not in the area are roots chained as brothers) and the subject chains.
LinkStats linkmsgs(std::vector<MsgHdrRec>& hdrs, const std::vector<MsgIds>& ids);

/// Links area `name` under `path` (BasePath when null) and sets its Linked flag.
/// 0 on success, 1 when the area does not exist, 2 on a read or write error.
int linkarea(const std::string& name, const char* path, LinkStats& stats);
