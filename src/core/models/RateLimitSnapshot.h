#pragma once

#include "core/models/RateLimitsPayload.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tb {

// The live Codex rate limits as read at one moment, with every window put in
// its role by its length: `primary` is the five-hour window and `secondary`
// the weekly one, whatever position the reply gave them.
struct RateLimitSnapshot {
    struct Window {
        // As reported (0 to 100); not clamped.
        double usedPercent = 0;
        // Seconds, as reported.
        double windowDuration = 0;
        std::chrono::system_clock::time_point resetAt;

        bool operator==(const Window&) const = default;
    };

    struct Additional {
        std::string limitName;
        std::optional<std::string> meteredFeature;
        std::optional<Window> primary;
        std::optional<Window> secondary;

        bool operator==(const Additional&) const = default;
    };

    std::chrono::system_clock::time_point capturedAt;
    std::optional<std::string> planType;
    std::optional<Window> primary;
    std::optional<Window> secondary;
    // In payload order.
    std::vector<Additional> additional;
    std::optional<std::int64_t> resetCreditsAvailable;

    bool operator==(const RateLimitSnapshot&) const = default;

    // Never fails: windows without a role are dropped, as are windows whose
    // used percent or reset time is not a finite number.
    static RateLimitSnapshot from(const RateLimitsPayload& payload,
                                  std::chrono::system_clock::time_point capturedAt);
};

} // namespace tb
