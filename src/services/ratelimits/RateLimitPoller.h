#pragma once

#include "core/models/RateLimitSnapshot.h"
#include "services/appserver/CodexRateLimitsFetching.h"
#include "services/platform/ServiceClock.h"
#include "services/ratelimits/SerialWorker.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <stdexcept>
#include <string>

namespace SQLite {
class Database;
}

namespace tb {

class DatabaseManager;
class DatabasePool;

// A fetch that outlasted its bound.
class RateLimitPollerTimeoutError : public std::runtime_error {
public:
    explicit RateLimitPollerTimeoutError(const std::string& context)
        : std::runtime_error(context + " timed out") {}
};

// The loop's poll, ended by stop().
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("cancelled") {}
};

// Keeps the live Codex limits current: polls 2 s after start, then one
// interval after the end of each poll; hands every reading to the owner and
// stores its windows as "live" samples. Unforced polls keep 60 s apart, and
// after an HTTP 429 every poll waits out a back-off. Lives on the GUI thread;
// the database work runs on a worker of its own.
class RateLimitPoller : public QObject {
    Q_OBJECT

public:
    using Seconds = std::chrono::seconds;
    using WallTime = ServiceClock::WallTime;

    struct SkipReason {
        enum class Kind { minimumGap, rateLimitCooldown };
        Kind kind = Kind::minimumGap;
        // minimumGap
        std::int64_t elapsedSeconds = 0;
        std::int64_t minimumSeconds = 60;
        // rateLimitCooldown
        std::int64_t remainingSeconds = 0;
        WallTime until{};

        // "minimum-gap" or "rate-limit-cooldown".
        const char* text() const;
        bool operator==(const SkipReason&) const = default;
    };

    struct PollOutcome {
        enum class Kind { success, skipped, failure };
        Kind kind = Kind::failure;
        std::optional<RateLimitSnapshot> snapshot{};
        std::optional<SkipReason> skipReason{};
        // The error's description, for a failure.
        std::string failure{};
    };

    // Awaited before the reading is stored.
    using SnapshotCallback = std::function<QCoro::Task<void>(RateLimitSnapshot)>;

    RateLimitPoller(CodexRateLimitsFetching& fetcher, DatabaseManager& database, Seconds interval,
                    Seconds fetchTimeout, SnapshotCallback onSnapshot,
                    ServiceClock& clock = ServiceClock::system(), QObject* parent = nullptr);
    ~RateLimitPoller() override;

    // A second start leaves the running loop alone.
    void start();
    // Ends the loop: a pending sleep at once, the loop's own poll with a
    // cancellation. The throttle is kept for a later start.
    void stop();
    bool isRunning() const { return running_; }
    // Applies from the next sleep.
    void updateInterval(Seconds interval) { interval_ = interval; }
    Seconds interval() const { return interval_; }

    // One poll; `bypassMinimumGap` lifts the 60 s rule, never the back-off.
    // Never throws.
    QCoro::Task<PollOutcome> pollOnce(std::optional<std::string> trigger = std::nullopt,
                                      bool bypassMinimumGap = false);

    // The end of the back-off after the last HTTP 429; kept after it passed
    // until the next success or 429.
    std::optional<WallTime> cooldownUntil() const { return cooldownUntil_; }
    std::optional<WallTime> cooldownUntilForTest() const { return cooldownUntil_; }
    std::int64_t consecutiveRateLimitsForTest() const { return consecutiveRateLimits_; }
    std::optional<WallTime> lastAttemptAtForTest() const { return lastAttemptAt_; }
    // The wait a running back-off puts on the loop's next sleep, in seconds.
    std::optional<std::int64_t> nextDelayOverrideSecondsForTest() const;
    void clearLastAttemptForTest() { lastAttemptAt_.reset(); }
    void setCooldownToPastForTest();
    void resetThrottleForTest();

    // The rows of one reading, inserted in one write with the pruning.
    static std::int64_t persist(SQLite::Database& db, const RateLimitSnapshot& snapshot);

private:
    struct FetchRace;
    struct StoreOutcome {
        std::exception_ptr failure;
    };

    // Runs outside the poller: a fetch that ignores its time-out goes on here
    // and its late answer is dropped by the race.
    static QCoro::Task<StoreOutcome> store(SerialWorker& worker, DatabasePool& pool,
                                           RateLimitSnapshot reading);
    static QCoro::Task<void> runFetch(CodexRateLimitsFetching& fetcher, std::shared_ptr<FetchRace> race);

    QCoro::Task<PollOutcome> poll(std::optional<std::string> trigger, bool bypassMinimumGap, bool fromLoop);
    QCoro::Task<void> runLoopPoll(std::uint64_t generation);
    void scheduleLoop(ServiceClock::Duration delay, std::uint64_t generation);
    // After a poll that a back-off held back (or that began one), the wait runs
    // to the back-off's end even when the clock has reached it meanwhile.
    ServiceClock::Duration nextLoopWait(bool heldByBackoff) const;
    PollOutcome handleFailure(const std::exception& error, WallTime startedAt,
                              const std::optional<std::string>& trigger, bool bypassMinimumGap);

    CodexRateLimitsFetching& fetcher_;
    DatabaseManager& database_;
    Seconds interval_;
    Seconds fetchTimeout_;
    SnapshotCallback onSnapshot_;
    ServiceClock& clock_;

    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::unique_ptr<ServiceClock::ScheduledCall> loopSleep_;
    std::weak_ptr<FetchRace> loopRace_;

    std::optional<WallTime> cooldownUntil_;
    std::optional<WallTime> lastAttemptAt_;
    std::int64_t consecutiveRateLimits_ = 0;

    // Polls in flight check it after every wait: the poller may be gone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    std::unique_ptr<SerialWorker> worker_ = std::make_unique<SerialWorker>();
};

} // namespace tb
