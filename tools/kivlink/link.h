// The reply linker: fills the six link words of an area's header records from
// the MSGID and REPLY kludges of the texts and from the subjects.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/msgbase.h"

/// Highest message index a 16-bit link word can name (0xFFFF means none).
inline constexpr int MaxLinkIndex = 0xFFFE;

/// The link words of one message in their header order: MotherLink,
/// PrevBrotherLink, NextBrotherLink, ChildLink, PrevSubjectLink, NextSubjectLink.
using LinkWords = std::array<uint16_t, 6>;

/// Where one message's text lies in the text file.
struct TextRef {
    int32_t TextBlock = 0;
    uint8_t TextBlocks = 0;
};

/// The normalised MSGID and REPLY texts of every message, kept in one buffer
/// (an area has tens of thousands; one allocation each would dominate).
class MsgIdList {
public:
    explicit MsgIdList(size_t count = 0) : at_(4 * count, 0) { text_.reserve(40 * count); }
    size_t size() const { return at_.size() / 4; }
    /// Stores the id text of message i (normid applied); `reply` picks REPLY over MSGID.
    void setid(size_t i, bool reply, std::string_view text);
    std::string_view msgid(size_t i) const { return view(4 * i); }
    std::string_view reply(size_t i) const { return view(4 * i + 2); }

private:
    std::string_view view(size_t k) const { return std::string_view(text_).substr(at_[k], at_[k + 1]); }
    std::string text_;
    std::vector<uint32_t> at_;  ///< per message: MSGID offset and length, REPLY offset and length
};

/// What linking one area did.
struct LinkStats {
    int Messages = 0;   ///< header records of the area
    int Replies = 0;    ///< messages linked to a mother in the area
    int Orphans = 0;    ///< replies to a message not in the area, chained as brothers
    int Subjects = 0;   ///< messages with a subject chain neighbour
    int Cycles = 0;     ///< reply loops cut
    int Unlinked = 0;   ///< messages past MaxLinkIndex, left without links
};

/// An id as compared: blanks at the ends dropped, inner runs of blanks as one, lower case.
std::string normid(std::string_view text);
/// A subject as compared: "Re:" and "Re^n:" prefixes dropped, blanks at the ends
/// dropped, letters (ISO 8859-1) in lower case.
std::string normsubject(std::string_view subject);

/// Reads the MSGID and REPLY kludges of the first `limit` texts from the text
/// file `textfd`, visiting it in block order from front to back once.
/// false on a read error.
bool readids(int textfd, const std::vector<TextRef>& texts, size_t limit, MsgIdList& ids);

/// The link words of all messages: the reply tree from the ids (replies of one
/// message are brothers in message order; replies to the same message that is
/// not in the area are roots chained as brothers) and the subject chains.
/// Messages past MaxLinkIndex get no links.
LinkStats linkmsgs(const MsgIdList& ids, const std::vector<std::string_view>& subjects,
                   std::vector<LinkWords>& links);

/// Links area `name` under `path` (BasePath when null): rewrites the link words
/// of its header file and sets its Linked flag, nothing else.
/// 0 on success, 1 when the area does not exist, 2 on a read or write error.
int linkarea(const std::string& name, const char* path, LinkStats& stats);
