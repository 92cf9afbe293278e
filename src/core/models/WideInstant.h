#pragma once

#include <chrono>
#include <optional>

namespace tb {

// A point in time as the program reads and writes it as text: every instant
// of the years 0001 to 9999, to the microsecond. The system clock's own time
// point counts nanoseconds in 64 bits and holds only about 1678 to 2262, so
// it cannot carry what a log may say.
using WideInstant = std::chrono::sys_time<std::chrono::microseconds>;

// The system clock's time point of a wide instant; nothing for one outside
// the clock's span. The one way from a wide instant to the clock: converting
// implicitly would overflow without a word.
std::optional<std::chrono::system_clock::time_point> clockTime(WideInstant time);
std::optional<std::chrono::system_clock::time_point> clockTime(std::optional<WideInstant> time);

// Any point of the system clock, cut down to its microsecond (always fits).
template <class Duration> WideInstant wideInstant(std::chrono::sys_time<Duration> time) {
    return std::chrono::floor<std::chrono::microseconds>(time);
}

} // namespace tb
