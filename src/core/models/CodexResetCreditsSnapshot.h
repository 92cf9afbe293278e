#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tb {

// One rate-limit reset credit.
struct CodexResetCredit {
    // Absent when the source did not say.
    std::optional<std::chrono::system_clock::time_point> grantedAt;
    std::chrono::system_clock::time_point expiresAt;

    bool operator==(const CodexResetCredit&) const = default;
};

// One reading of the user's reset credits. The constructor is the only way to
// make one, so every builder gets its two rules: the count is never negative
// and the credits are in ascending order of expiry.
class CodexResetCreditsSnapshot {
public:
    enum class DetailStatus {
        // From the reset-credits reply: every credit it kept is listed.
        complete,
        // Only the count is known (from a rate-limit reading); no credits.
        countOnly,
    };

    // Stores max(0, availableCount) and the credits sorted by expiry; credits
    // expiring together keep the order given.
    CodexResetCreditsSnapshot(std::chrono::system_clock::time_point capturedAt, std::int64_t availableCount,
                              std::vector<CodexResetCredit> credits, DetailStatus detailStatus);

    std::chrono::system_clock::time_point capturedAt() const { return capturedAt_; }
    std::int64_t availableCount() const { return availableCount_; }
    const std::vector<CodexResetCredit>& credits() const { return credits_; }
    DetailStatus detailStatus() const { return detailStatus_; }

    bool operator==(const CodexResetCreditsSnapshot&) const = default;

private:
    std::chrono::system_clock::time_point capturedAt_;
    std::int64_t availableCount_;
    std::vector<CodexResetCredit> credits_;
    DetailStatus detailStatus_;
};

} // namespace tb
