#pragma once

#include "core/claude/ClaudeUsageSnapshot.h"
#include "services/platform/ServiceClock.h"
#include "services/claude/ClaudeUsageClient.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace SQLite {
class Database;
}

namespace tb {

class DatabaseManager;

// Reads the Claude usage on a timer, stores each reading as "claude_oauth"
// rate-limit samples and reports readings, failures and back-off changes to
// its owner. Lives on its owner's thread; the database write runs off it.
class ClaudeUsagePoller final : public std::enable_shared_from_this<ClaudeUsagePoller> {
public:
    using SnapshotResult = std::variant<ClaudeUsageSnapshot, std::exception_ptr>;
    using OnSnapshot = std::function<void(const SnapshotResult&)>;
    using OnCooldownChange = std::function<void(std::optional<std::chrono::system_clock::time_point>)>;

    static constexpr std::chrono::seconds firstPollDelay{4};
    static constexpr std::chrono::seconds minimumGap{60};
    static constexpr std::chrono::seconds authFailureDelay{1800};
    static constexpr std::chrono::seconds firstRateLimitBackoff{300};
    static constexpr std::chrono::seconds laterRateLimitBackoff{1800};
    static constexpr std::chrono::seconds shortestBackoff{60};
    // A peer's Retry-After can be anything up to infinity; a week is as long
    // as a back-off gets.
    static constexpr std::chrono::seconds longestBackoff{7 * 24 * 3600};
    static constexpr std::chrono::seconds shortestBackoffSleep{1};
    static constexpr int sampleRetentionDays = 7;

    // `client` defaults to a new ClaudeUsageClient with its defaults, `clock`
    // to the system clock; a given clock must outlive the poller.
    static std::shared_ptr<ClaudeUsagePoller>
    make(std::shared_ptr<ClaudeUsageFetching> client, std::shared_ptr<DatabaseManager> database,
         std::chrono::seconds interval, OnSnapshot onSnapshot, OnCooldownChange onCooldownChange,
         ServiceClock* clock = nullptr);

    void start();
    void stop();
    void updateInterval(std::chrono::seconds interval) { interval_ = interval; }
    bool isRunning() const { return running_; }

    // One poll; its outcome goes only to the callbacks and the logs.
    QCoro::Task<> pollOnce(bool force);

    // Writes the rows of one reading and prunes old samples, in one write.
    static void persist(SQLite::Database& db, const ClaudeUsageSnapshot& snapshot);

    std::int64_t consecutiveRateLimitsForTest() const { return consecutiveRateLimits_; }
    std::int64_t consecutiveAuthFailuresForTest() const { return consecutiveAuthFailures_; }
    std::optional<std::chrono::system_clock::time_point> cooldownUntilForTest() const {
        return cooldownUntil_;
    }
    std::chrono::seconds intervalForTest() const { return interval_; }
    std::optional<std::int64_t> nextDelayOverrideSecondsForTest() const;
    std::optional<std::chrono::system_clock::time_point> lastAttemptAtForTest() const {
        return lastAttemptAt_;
    }
    void clearLastAttemptForTest() { lastAttemptAt_.reset(); }
    void setCooldownToPastForTest() {
        if (cooldownUntil_) {
            cooldownUntil_ = clock_->now() - std::chrono::seconds(1);
        }
    }
    void resetThrottleForTest() {
        lastAttemptAt_.reset();
        cooldownUntil_.reset();
    }
    // The delay the loop would sleep after a poll now.
    std::chrono::milliseconds nextDelayForTest() const { return nextDelay(false); }

private:
    ClaudeUsagePoller(std::shared_ptr<ClaudeUsageFetching> client, std::shared_ptr<DatabaseManager> database,
                      std::chrono::seconds interval, OnSnapshot onSnapshot, OnCooldownChange onCooldownChange,
                      ServiceClock* clock);

    // What became of one poll, for the loop's next sleep.
    enum class PollResult { attempted, skippedForGap, skippedForBackoff };

    void sleepThenPoll(std::chrono::milliseconds delay);
    QCoro::Task<> loopStep(std::uint64_t generation);
    QCoro::Task<PollResult> poll(bool force);
    // After a poll that a back-off turned away, the sleep runs to the
    // back-off's end even when the clock has reached it meanwhile.
    std::chrono::milliseconds nextDelay(bool skippedForBackoff) const;
    void rateLimited(const ClaudeUsageClient::FetchError& error, std::chrono::system_clock::time_point now);
    void failed(std::exception_ptr error);

    std::shared_ptr<ClaudeUsageFetching> client_;
    std::shared_ptr<DatabaseManager> database_;
    std::chrono::seconds interval_;
    OnSnapshot onSnapshot_;
    OnCooldownChange onCooldownChange_;
    ServiceClock* clock_;

    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::unique_ptr<ServiceClock::ScheduledCall> sleep_;

    std::int64_t consecutiveAuthFailures_ = 0;
    std::optional<std::chrono::system_clock::time_point> cooldownUntil_;
    std::optional<std::chrono::system_clock::time_point> lastAttemptAt_;
    std::int64_t consecutiveRateLimits_ = 0;
};

} // namespace tb
