#include "core/models/UnixTime.h"

#include <algorithm>
#include <cmath>

namespace tb::UnixTime {

std::optional<std::chrono::system_clock::time_point> fromSeconds(double seconds) {
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    // Below 2^62, so the difference of two clamped points fits 63 bits.
    constexpr double limitNanoseconds = 4.6e18;
    const double nanoseconds = std::clamp(std::round(seconds * 1e9), -limitNanoseconds, limitNanoseconds);
    const auto duration = std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(duration));
}

double seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

} // namespace tb::UnixTime
