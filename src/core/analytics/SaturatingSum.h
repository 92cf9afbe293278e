#pragma once

#include <cstdint>
#include <limits>

namespace tb {

// Adds to a running token or event total, stopping at the 64-bit limits
// instead of overflowing: a file written before counts were checked may hold
// counts whose sum leaves the range, and no total may break a view for it.
inline void addSaturating(std::int64_t& sum, std::int64_t value) {
    if (__builtin_add_overflow(sum, value, &sum)) {
        sum = value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
}

} // namespace tb
