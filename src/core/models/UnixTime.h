#pragma once

#include "core/models/WideInstant.h"

#include <chrono>
#include <optional>

namespace tb {

// Conversions between points in time and seconds since 1970-01-01T00:00:00Z
// as outside sources give them (doubles).
namespace UnixTime {

// Nothing for a non-finite number. Finite numbers are clamped to within about
// 145 years of 1970 (4.6e9 s), so that any two converted points can still be
// subtracted in nanoseconds without overflow.
std::optional<std::chrono::system_clock::time_point> fromSeconds(double seconds);

double seconds(std::chrono::system_clock::time_point time);
double seconds(WideInstant time);

} // namespace UnixTime
} // namespace tb
