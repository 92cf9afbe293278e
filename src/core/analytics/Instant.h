#pragma once

#include <chrono>

namespace tb {

// An absolute point in time, as the read models carry it.
using Instant = std::chrono::system_clock::time_point;

} // namespace tb
