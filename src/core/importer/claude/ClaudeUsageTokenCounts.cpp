/*
 * Counter arithmetic that cannot overflow. The two saturating helpers clamp at the 64-bit ends.
 * subtracting also clamps each counter at 0, so a day's growth is never negative. adding and total
 * build on saturatingAdd.
 */
#include "core/importer/claude/ClaudeUsageTokenCounts.h"

#include <limits>

namespace tb {

// Overflow of a + b can only go in the direction of b's sign: INT64_MAX + 1 gives INT64_MAX, and
// INT64_MIN + (-1) gives INT64_MIN.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Overflow of a - b goes upward only when b is negative: INT64_MAX - (-1) gives INT64_MAX, and
// INT64_MIN - 1 gives INT64_MIN.
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

namespace {

// Negative differences become 0, so 5 minus 8 gives 0, not -3.
std::int64_t positiveDifference(std::int64_t a, std::int64_t b) {
    const std::int64_t difference = saturatingSubtract(a, b);
    return difference > 0 ? difference : 0;
}

} // namespace

// Each counter is clamped on its own: input 10, output 3 minus input 4, output 5 gives input 6,
// output 0.
ClaudeUsageTokenCounts ClaudeUsageTokenCounts::subtracting(const ClaudeUsageTokenCounts& other) const {
    return {positiveDifference(inputTokens, other.inputTokens),
            positiveDifference(cacheReadTokens, other.cacheReadTokens),
            positiveDifference(cacheCreationTokens, other.cacheCreationTokens),
            positiveDifference(cacheCreation5mTokens, other.cacheCreation5mTokens),
            positiveDifference(cacheCreation1hTokens, other.cacheCreation1hTokens),
            positiveDifference(outputTokens, other.outputTokens)};
}

ClaudeUsageTokenCounts ClaudeUsageTokenCounts::adding(const ClaudeUsageTokenCounts& other) const {
    return {saturatingAdd(inputTokens, other.inputTokens),
            saturatingAdd(cacheReadTokens, other.cacheReadTokens),
            saturatingAdd(cacheCreationTokens, other.cacheCreationTokens),
            saturatingAdd(cacheCreation5mTokens, other.cacheCreation5mTokens),
            saturatingAdd(cacheCreation1hTokens, other.cacheCreation1hTokens),
            saturatingAdd(outputTokens, other.outputTokens)};
}

bool ClaudeUsageTokenCounts::allZero() const {
    return inputTokens == 0 && cacheReadTokens == 0 && cacheCreationTokens == 0 &&
           cacheCreation5mTokens == 0 && cacheCreation1hTokens == 0 && outputTokens == 0;
}

std::int64_t ClaudeUsageTokenCounts::total() const {
    return saturatingAdd(saturatingAdd(inputTokens, cacheReadTokens),
                         saturatingAdd(cacheCreationTokens, outputTokens));
}

} // namespace tb
