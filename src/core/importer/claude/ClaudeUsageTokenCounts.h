#pragma once

#include <cstdint>

namespace tb {

// The six token counters of one Claude usage event.
struct ClaudeUsageTokenCounts {
    std::int64_t inputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    std::int64_t cacheCreation5mTokens = 0;
    std::int64_t cacheCreation1hTokens = 0;
    std::int64_t outputTokens = 0;

    // Counter by counter, this minus `other`, never below 0.
    ClaudeUsageTokenCounts subtracting(const ClaudeUsageTokenCounts& other) const;
    // Counter by counter; saturates instead of overflowing.
    ClaudeUsageTokenCounts adding(const ClaudeUsageTokenCounts& other) const;

    bool allZero() const;
    // Input + cache read + cache creation + output (the lifetime split is part
    // of cache creation already); saturates instead of overflowing.
    std::int64_t total() const;

    bool operator==(const ClaudeUsageTokenCounts&) const = default;
};

// Addition and subtraction that stop at the ends of the 64-bit range: token
// counts come from outside and must not overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b);

} // namespace tb
