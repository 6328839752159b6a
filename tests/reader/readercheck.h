// Checks of a message base after the reader ran, and link words for fixtures.
#pragma once

#include <cstdint>
#include <string>

#include "tests/reader/point.h"

namespace kivtest {

/// Rewrites the reply links of message `index` of `area` on disk.
void setLinks(Point& p, const std::string& area, int index, uint16_t mother, uint16_t prev, uint16_t next,
              uint16_t child);
/// The data record's counters agree with the status bits of the headers
/// (they count the messages that are not deleted).
void expectConsistent(Point& p, const std::string& area);

}  // namespace kivtest
