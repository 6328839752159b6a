// Quote prefixes: the blanks, initials and '>' that begin a quoted line
// (" JS> ", ">>", " AB>> CD> "), recognised by one regular expression.
#pragma once

#include <string>
#include <string_view>

#include "core/regex.h"

/// The quote prefix pattern: group 1 one level, group 2 the initials of a level.
extern const char* const _QUOTE;
/// _QUOTE compiled by initquote (egrep syntax, case counts).
extern Regex _QUOTE_regexp;
/// 1 when the pattern compiled; while 0 no line counts as quoted.
extern int _QUOTE_on;

/// Compiles the quote pattern; called once at start-up. Returns _QUOTE_on.
int initquote();

/// Number of '>' in the quote prefix at the start of `line`; 0 when none.
int IsQuote(std::string_view line);
/// Length of the quote prefix plus 1; 0 when the line has none.
int GetQuotePos(std::string_view line);
/// The quote prefix (up to its last '>', without the blank after it); empty when none.
std::string GetQuote(std::string_view line);
/// The prefix one level deeper than the line's: blank, innermost initials,
/// one more '>' than the line has, blank. Empty when the line is not quoted.
std::string TransQuote(std::string_view line);

/// Length of the quote prefix at the start of `line`; 0 when none. With
/// `initials` set, also the start and length of the innermost initials.
size_t quotelength(std::string_view line, size_t* initialsStart = nullptr,
                   size_t* initialsLength = nullptr);
