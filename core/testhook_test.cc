// The core's configuration hook for the core's own test binary: it only
// remembers the lines it was handed.
#include <string>
#include <vector>

std::vector<std::string> spezExtLines;

void spezExt(const char* line) {
    spezExtLines.push_back(line);
}
