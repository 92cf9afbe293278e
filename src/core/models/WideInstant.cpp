/*
 * Converts wide instants back to the system clock, giving nothing for any instant its nanosecond
 * count cannot hold.
 */
#include "core/models/WideInstant.h"

namespace tb {

std::optional<std::chrono::system_clock::time_point> clockTime(WideInstant time) {
    using Clock = std::chrono::system_clock;
    // The clock's span in whole microseconds, inside both of its ends.
    constexpr auto earliest = std::chrono::ceil<std::chrono::microseconds>(Clock::time_point::min());
    constexpr auto latest = std::chrono::floor<std::chrono::microseconds>(Clock::time_point::max());
    // Outside these bounds the conversion below would overflow the clock's count.
    if (time < earliest || time > latest) {
        return std::nullopt;
    }
    return Clock::time_point(time);
}

std::optional<std::chrono::system_clock::time_point> clockTime(std::optional<WideInstant> time) {
    // An absent instant stays absent.
    return time ? clockTime(*time) : std::nullopt;
}

} // namespace tb
