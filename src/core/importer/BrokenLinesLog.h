#pragma once

#include <cstdint>
#include <string>

namespace tb {

// Tells the system log and the developer log that a log file had lines the
// import left out, and how many: why a total can be short of what a log holds.
void logBrokenLines(const std::string& provider, const std::string& path, std::int64_t count);

} // namespace tb
