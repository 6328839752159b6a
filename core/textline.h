// One line of text in memory; every list of lines in the system is a vector of it.
#pragma once

#include <string>

struct TextLine {
    std::string Text;   ///< the line itself, without line break
    int QuoteDepth = 0; ///< number of '>' in its quote prefix
    int HardBreak = 1;  ///< 1 a real line end, 0 a soft wrap
    int LineKind = 0;   ///< 0 text, 1 tear line, 2 origin line
};
