/*
 * Turns the base file "tosspath" into TossPath, one move or copy rule per line, and finds the
 * first rule that matches a message. Each line holds an action, a field letter, a delimited
 * message pattern, a target area and an optional area pattern, which a leading "-" negates.
 * loadtosspath replaces all rules, so it must run before matchPath. Invalid lines are reported and
 * skipped, and the following lines are still read.
 */
#include "tosser/tosspath.h"

#include <strings.h>

#include <cstdio>

#include "core/charset.h"
#include "core/config.h"
#include "core/file.h"
#include "core/helpers.h"
#include "core/log.h"
#include "tosser/import.h"

std::vector<TossPathRec> TossPath;

namespace {

void invalidtosspath(const std::string& line) {
    printERR("Invalid tosspath line!\n");
    printERR("%s\n", line.c_str());
    Log("!Invalid tosspath line");
}

void skipblanks(const std::string& s, size_t& i) {
    while (i < s.size() && s[i] == ' ') ++i;
}

}  // namespace

int parsetosspath(const std::string& raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Lines starting with ';' are dropped without any message.
    if (!line.empty() && line[0] == ';') return 0;
    // Tabs become blanks so that skipblanks and the blank search below treat both alike.
    for (char& c : line)
        if (c == '\t') c = ' ';

    TossPathRec rec;
    // Only the first four characters are compared, so parsing always resumes at index 4.
    if (strncasecmp(line.c_str(), "move", 4) == 0) {
        rec.Action = 0;
    } else if (strncasecmp(line.c_str(), "copy", 4) == 0) {
        rec.Action = 1;
    } else {
        invalidtosspath(line);
        return 0;
    }
    size_t i = 4;
    skipblanks(line, i);
    if (i >= line.size()) {
        invalidtosspath(line);
        return 0;
    }
    bool icase = false;
    // A lower-case letter makes both patterns case-insensitive. F or O selects the sender, T or D
    // the addressee, and S or R the subject.
    switch (line[i]) {
    case 'f': case 'o': icase = true; [[fallthrough]];
    case 'F': case 'O': rec.Field = 0; break;
    case 't': case 'd': icase = true; [[fallthrough]];
    case 'T': case 'D': rec.Field = 1; break;
    case 's': case 'r': icase = true; [[fallthrough]];
    case 'S': case 'R': rec.Field = 2; break;
    default:
        invalidtosspath(line);
        return 0;
    }
    ++i;
    if (i >= line.size()) {
        invalidtosspath(line);
        return 0;
    }
    // Any character may delimit the pattern. For example, "copy f/Joe/ NETMAIL" gives the pattern
    // "Joe" and the target "NETMAIL", so the pattern cannot contain its own delimiter.
    const char delim = line[i++];
    const size_t close = line.find(delim, i);
    if (close == std::string::npos) {
        invalidtosspath(line);
        return 0;
    }
    const std::string pattern = line.substr(i, close - i);
    i = close + 1;
    skipblanks(line, i);
    // The target ends at the next blank, and everything after it is the area pattern.
    size_t end = line.find(' ', i);
    if (end == std::string::npos) end = line.size();
    rec.Target = line.substr(i, end - i);
    // A target that is no area directory name would stop every toss it applies to.
    if (!validareaname(rec.Target)) {
        invalidtosspath(line);
        return 0;
    }
    // Upper-casing the target and the area pattern matches the upper-case area names given to
    // matchPath.
    upperstr(rec.Target);
    i = end;
    skipblanks(line, i);
    std::string areapattern = line.substr(i);
    while (!areapattern.empty() && areapattern.back() == ' ') areapattern.pop_back();
    upperstr(areapattern);
    if (!areapattern.empty()) {
        rec.AreaTest = 1;
        // With "-BADAREA", AreaTest becomes -1 and the pattern is "BADAREA".
        if (areapattern[0] == '-') {
            rec.AreaTest = -1;
            areapattern.erase(0, 1);
        }
    }

    const unsigned char* trans = icase ? RE_ICASE_TRANS_MAP : nullptr;
    // A nonzero result means the pattern failed to compile, and the rule is not added.
    if (rec.Pattern.compile(pattern, TossSyntax, trans)) {
        printERR("\aCan't compile regex!\n");
        Log("!Can't compile toss-search regex");
        return 0;
    }
    if (rec.AreaPattern.compile(areapattern, TossSyntax, trans)) {
        printERR("\aCan't compile toss-area regex!\n");
        Log("!Can't compile regex");
        return 0;
    }
    TossPath.push_back(std::move(rec));
    return 1;
}

void loadtosspath() {
    TossPath.clear();
    FileHandle f = openfile(BasePath + "tosspath", "r");
    if (!f) return;
    char* buf = nullptr;
    size_t cap = 0;
    while (getline(&buf, &cap, f.get()) >= 0) parsetosspath(buf);
    free(buf);
}

int matchPath(const std::string& from, const std::string& to, const std::string& subject,
              const std::string& area) {
    // Rules are tried in file order, and the first match wins.
    for (size_t n = 0; n < TossPath.size(); ++n) {
        TossPathRec& rec = TossPath[n];
        // The area filter is checked before the message field, and a rule whose filter fails is
        // skipped.
        if (rec.AreaTest != 0) {
            const bool found = rec.AreaPattern.found(area);
            if ((rec.AreaTest == 1 && !found) || (rec.AreaTest == -1 && found)) continue;
        }
        const std::string& text = rec.Field == 0 ? from : rec.Field == 1 ? to : subject;
        if (rec.Pattern.found(text)) return int(n);
    }
    return -1;
}
