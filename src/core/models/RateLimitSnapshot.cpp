#include "core/models/RateLimitSnapshot.h"

#include "core/models/CodexQuotaWindowClassifier.h"
#include "core/models/UnixTime.h"

#include <cmath>

namespace tb {

namespace {

struct NormalizedWindows {
    std::optional<RateLimitSnapshot::Window> primary;
    std::optional<RateLimitSnapshot::Window> secondary;
};

// Puts each window of a group into the slot its length names; the first
// window to fill a slot wins.
NormalizedWindows normalizedWindows(const std::optional<RateLimitGroup>& group) {
    NormalizedWindows slots;
    if (!group) {
        return slots;
    }
    for (const auto* window : {&group->primaryWindow, &group->secondaryWindow}) {
        if (!*window || (*window)->limitWindowSeconds <= 0) {
            continue;
        }
        const auto duration = static_cast<double>((*window)->limitWindowSeconds);
        const auto bucket = CodexQuotaWindowClassifier::bucketForDuration(duration);
        if (!bucket) {
            continue;
        }
        // A number the reply could not really have meant reads as no window,
        // never as NaN in the picture or the stored samples.
        const auto resetAt = UnixTime::fromSeconds((*window)->resetAt);
        if (!resetAt || !std::isfinite((*window)->usedPercent)) {
            continue;
        }
        auto& slot = *bucket == CodexQuotaWindowBucket::primary ? slots.primary : slots.secondary;
        if (!slot) {
            slot = RateLimitSnapshot::Window{(*window)->usedPercent, duration, *resetAt};
        }
    }
    return slots;
}

} // namespace

RateLimitSnapshot RateLimitSnapshot::from(const RateLimitsPayload& payload,
                                          std::chrono::system_clock::time_point capturedAt) {
    RateLimitSnapshot snapshot;
    snapshot.capturedAt = capturedAt;
    snapshot.planType = payload.planType;
    auto main = normalizedWindows(payload.rateLimit);
    snapshot.primary = std::move(main.primary);
    snapshot.secondary = std::move(main.secondary);
    if (payload.additionalRateLimits) {
        for (const auto& limit : *payload.additionalRateLimits) {
            if (!limit.limitName) {
                continue;
            }
            auto windows = normalizedWindows(limit.rateLimit);
            snapshot.additional.push_back(
                Additional{*limit.limitName, limit.meteredFeature, windows.primary, windows.secondary});
        }
    }
    snapshot.resetCreditsAvailable = payload.resetCreditsAvailable;
    return snapshot;
}

} // namespace tb
