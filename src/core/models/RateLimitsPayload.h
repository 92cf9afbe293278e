#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tb {

// The decoded reply of the Codex app server's rate-limit read. Plain values:
// the decoder fills them, the snapshot reads them.

// One window of a limit group.
struct RateLimitWindow {
    double usedPercent = 0;
    // Whole seconds; the decoder converts a length given in minutes.
    std::int64_t limitWindowSeconds = 0;
    // Seconds since 1970-01-01T00:00:00Z.
    double resetAt = 0;

    bool operator==(const RateLimitWindow&) const = default;
};

// One limit group. The reply's primary window is not necessarily the
// five-hour one: the positions are the reply's, not roles.
struct RateLimitGroup {
    std::optional<RateLimitWindow> primaryWindow;
    std::optional<RateLimitWindow> secondaryWindow;
    std::optional<bool> allowed;
    std::optional<bool> limitReached;
    std::optional<std::string> inlinePlanType;

    bool operator==(const RateLimitGroup&) const = default;
};

// One extra named limit of the reply.
struct AdditionalRateLimit {
    std::optional<std::string> limitName;
    std::optional<std::string> meteredFeature;
    std::optional<RateLimitGroup> rateLimit;

    bool operator==(const AdditionalRateLimit&) const = default;
};

struct RateLimitsPayload {
    std::optional<std::string> planType;
    // The main limit group.
    std::optional<RateLimitGroup> rateLimit;
    // In reply order.
    std::optional<std::vector<AdditionalRateLimit>> additionalRateLimits;
    std::optional<std::int64_t> resetCreditsAvailable;

    bool operator==(const RateLimitsPayload&) const = default;
};

} // namespace tb
