#include "core/models/CodexQuotaWindowClassifier.h"

#include "core/models/UnixTime.h"

namespace tb::CodexQuotaWindowClassifier {

namespace {

constexpr double fiveHourMin = 17100;
constexpr double fiveHourMax = 18900;
constexpr double weeklyMin = 574560;
constexpr double weeklyMax = 635040;
// A legacy primary sample resetting later than this cannot be a five-hour window.
constexpr double legacyFiveHourLimit = 18300;

// In double seconds: stored points may lie centuries apart, and a difference
// in nanoseconds could overflow.
double secondsBetween(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    return UnixTime::seconds(to) - UnixTime::seconds(from);
}

} // namespace

std::optional<CodexQuotaWindowBucket> bucketForDuration(double seconds) {
    if (seconds >= fiveHourMin && seconds <= fiveHourMax) {
        return CodexQuotaWindowBucket::primary;
    }
    if (seconds >= weeklyMin && seconds <= weeklyMax) {
        return CodexQuotaWindowBucket::secondary;
    }
    return std::nullopt;
}

std::optional<CodexQuotaWindowBucket>
classifyPersisted(CodexQuotaWindowBucket legacySlot,
                  std::optional<std::chrono::system_clock::time_point> windowStart,
                  std::chrono::system_clock::time_point sampleAt,
                  std::chrono::system_clock::time_point resetAt, bool hasPairedSecondary) {
    if (windowStart) {
        return bucketForDuration(secondsBetween(*windowStart, resetAt));
    }
    if (legacySlot == CodexQuotaWindowBucket::secondary) {
        return CodexQuotaWindowBucket::secondary;
    }
    if (secondsBetween(sampleAt, resetAt) > legacyFiveHourLimit) {
        return CodexQuotaWindowBucket::secondary;
    }
    if (hasPairedSecondary) {
        return CodexQuotaWindowBucket::primary;
    }
    return std::nullopt;
}

} // namespace tb::CodexQuotaWindowClassifier
