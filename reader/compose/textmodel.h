// The text of the current message in memory: display lines cut to a width,
// the kludge and SEEN-BY lines whole, and the pieces of the kludge window.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/msgbase.h"
#include "core/textline.h"

extern std::vector<TextLine> MsgTxt;       ///< display lines of the visible text
extern std::vector<TextLine> Kludges;      ///< kludge and SEEN-BY lines, whole, in text order
extern std::vector<TextLine> DispKludges;  ///< the same cut for the kludge window, ^A shown as '@'

/// Longest piece of a kludge line in the kludge window.
inline constexpr size_t KludgePiece = 79;

/// 1 for a tear line ("--- ..." or "---"), 2 for an origin line (" * Origin:..."), else 0.
int linekind(std::string_view text);

/// Reads the text of `header` (TextBlock, TextBlocks) from the open area's text
/// file and splits it at `width` columns into `txt`, `kludges` and `dispKludges`,
/// emptied first. Returns 1 when the text was read whole; 0 when no area is open
/// or the header points outside the text file (whatever could be read is split).
int loadTextOfMsg(unsigned width, const MsgHdrRec& header, std::vector<TextLine>& txt,
                  std::vector<TextLine>& kludges, std::vector<TextLine>& dispKludges);

/// The splitting of loadTextOfMsg on a stored text in memory; the text ends at
/// its first NUL or after `size` bytes. The three arrays are emptied first.
void splitmsgtext(unsigned width, const char* text, size_t size, std::vector<TextLine>& txt,
                  std::vector<TextLine>& kludges, std::vector<TextLine>& dispKludges);

/// Empties the three arrays and frees their memory.
void killTextOfMsg(std::vector<TextLine>& txt, std::vector<TextLine>& kludges,
                   std::vector<TextLine>& dispKludges);
