// Move and copy rules of the tosser, read from the base file "tosspath".
#pragma once

#include <string>
#include <vector>

#include "core/regex.h"

/// One rule: messages whose header text matches `Pattern` go to `Target`.
struct TossPathRec {
    int Field = 0;       ///< 0 sender (FromName), 1 addressee (ToName), 2 subject
    Regex Pattern;       ///< the message pattern
    int Action = 0;      ///< 0 move, 1 copy
    std::string Target;  ///< upper-case area name
    int AreaTest = 0;    ///< 0 any area, 1 area must match AreaPattern, -1 must not
    Regex AreaPattern;   ///< upper-case area pattern (empty when none was given)
};

/// The rules in file order.
extern std::vector<TossPathRec> TossPath;
inline size_t numTossPath() { return TossPath.size(); }

/// Syntax of both patterns of a rule: POSIX egrep with intervals.
inline constexpr reg_syntax_t TossSyntax = RE_SYNTAX_POSIX_EGREP | RE_INTERVALS;

/// Reads BasePath's "tosspath" into TossPath; a missing file leaves no rule.
void loadtosspath();
/// Parses one line of "tosspath" and appends its rule. 1 when a rule was added.
int parsetosspath(const std::string& line);
/// Index of the first rule that applies to a message with these texts in the
/// (upper-case) area, or -1.
int matchPath(const std::string& from, const std::string& to, const std::string& subject,
              const std::string& area);
