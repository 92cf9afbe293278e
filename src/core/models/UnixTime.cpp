#include "core/models/UnixTime.h"

#include <algorithm>
#include <cmath>

namespace tb::UnixTime {

std::optional<std::chrono::system_clock::time_point> fromSeconds(double seconds) {
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    // About ±145 years, so the difference of two clamped points fits 63 bits.
    constexpr double limitSeconds = 4.6e9;
    const double clamped = std::clamp(seconds, -limitSeconds, limitSeconds);
    // Whole seconds and the fraction apart: scaling the whole value to
    // nanoseconds in a double would lose the milliseconds of present-day
    // times. A double holds a present-day time to about a microsecond.
    const double whole = std::floor(clamped);
    const auto micros = static_cast<std::int64_t>(std::round((clamped - whole) * 1e6));
    const auto duration =
        std::chrono::seconds(static_cast<std::int64_t>(whole)) + std::chrono::microseconds(micros);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(duration));
}

double seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

double seconds(WideInstant time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

} // namespace tb::UnixTime
