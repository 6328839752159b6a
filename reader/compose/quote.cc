/*
 * Recognises quote prefixes with one egrep pattern compiled into a global Regex. initquote must
 * succeed first; until then every line counts as unquoted. IsQuote, GetQuotePos, GetQuote and
 * TransQuote all measure the prefix through quotelength, which matches only at the line start.
 */
#include "reader/compose/quote.h"

#include <algorithm>
#include <climits>

const char* const _QUOTE = "([[:space:]]*([A-Za-z]*)>+)+";
Regex _QUOTE_regexp;
int _QUOTE_on = 0;

int initquote() {
    _QUOTE_on = _QUOTE_regexp.compile(_QUOTE, RE_SYNTAX_POSIX_EGREP) == nullptr ? 1 : 0;
    return _QUOTE_on;
}

size_t quotelength(std::string_view line, size_t* initialsStart, size_t* initialsLength) {
    // Longer lines are refused because the library takes int sizes.
    if (!_QUOTE_on || line.empty() || line.size() > size_t(INT_MAX)) return 0;
    Regs regs;
    int m = _QUOTE_regexp.match(line.data(), int(line.size()), 0, initialsStart ? &regs : nullptr);
    // No match (-1) and an internal error (-2) both mean no prefix.
    if (m <= 0) return 0;
    if (initialsStart) {
        // Group 2 keeps the initials of the last repetition, the innermost level: in " AB>> CD>
        // text" it spans 6 to 8, "CD".
        int s = regs.start(2), e = regs.end(2);
        *initialsStart = s < 0 ? 0 : size_t(s);
        *initialsLength = s < 0 || e < s ? 0 : size_t(e - s);
    }
    return size_t(m);
}

int IsQuote(std::string_view line) {
    size_t len = quotelength(line);
    return int(std::count(line.begin(), line.begin() + len, '>'));
}

int GetQuotePos(std::string_view line) {
    size_t len = quotelength(line);
    return len ? int(len) + 1 : 0;
}

std::string GetQuote(std::string_view line) {
    return std::string(line.substr(0, quotelength(line)));
}

std::string TransQuote(std::string_view line) {
    size_t start = 0, length = 0;
    size_t len = quotelength(line, &start, &length);
    if (!len) return {};
    std::string prefix = " ";
    prefix.append(line.substr(start, length));
    prefix.append(size_t(std::count(line.begin(), line.begin() + len, '>')) + 1, '>');
    prefix += ' ';
    return prefix;
}
