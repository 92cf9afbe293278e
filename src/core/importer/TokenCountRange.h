#pragma once

#include <cstdint>

namespace tb {

// The token counts a log line may carry. Far above any real turn, and low
// enough that no sum over years of events leaves the 64-bit range: a line
// with a count outside it is broken, not clamped, so one bad line can never
// turn every total negative or overflow the read side's sums.
inline constexpr std::int64_t maximumTokenCount = 1'000'000'000'000;

constexpr bool isValidTokenCount(std::int64_t count) {
    return count >= 0 && count <= maximumTokenCount;
}

} // namespace tb
