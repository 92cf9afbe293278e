/*
 * Polls Codex rate limits on a timer, hands each reading to a callback, stores it as sample rows
 * and backs off on HTTP 429. A loop scheduled on the service clock calls poll. poll first skips
 * during a 429 cooldown or within 60 seconds of the last attempt, then races the fetch against a
 * timeout through a shared FetchRace, where the first report wins. On success the backoff is
 * cleared, onSnapshot runs and the samples are written on the serial worker unless the database is
 * read-only. handleFailure turns failures into a cooldown or a plain failure. A generation counter
 * and a lifetime token let stop and destruction end pending polls without touching the poller.
 */
#include "services/ratelimits/RateLimitPoller.h"

#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/RateLimitSampleRetention.h"
#include "services/ratelimits/RateLimitErrorSigns.h"

#include <cmath>
#include <cstdio>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {

namespace {

using namespace std::chrono_literals;
using WallTime = RateLimitPoller::WallTime;

constexpr const char* category = "poller";
constexpr const char* provider = "codex";
constexpr auto firstPollDelay = 2s;
// Holds for loop polls and for pollOnce unless bypassed; the log text and skip fields spell out 60
// separately, so they must change with it.
constexpr double minimumGapSeconds = 60;
// The first 429 in a row waits five minutes and any later one thirty, unless the error names its
// own wait.
constexpr double firstBackoffSeconds = 300;
constexpr double laterBackoffSeconds = 1800;
// Named waits at or below this are raised to it.
constexpr double backoffFloorSeconds = 60;
// A wait named by an outside text is held to about 31 years, so that instants
// built from it stay within what a time point can hold.
constexpr double backoffCeilingSeconds = 1e9;
// Passed to the pruning that runs after each write of samples.
constexpr int retentionDays = 7;
constexpr const char* fetchContext = "Codex rate-limit fetch";

// source_session_id is always NULL here; insertSample binds the nine placeholders in column order.
constexpr const char* insertStatement = "INSERT INTO rate_limit_samples\n"
                                        "  (source_kind, source_session_id, bucket, sample_timestamp,\n"
                                        "   plan_type, limit_name, window_start, resets_at,\n"
                                        "   used_percent, remaining_percent)\n"
                                        "VALUES (?, NULL, ?, ?, ?, ?, ?, ?, ?, ?)";

double secondsBetween(WallTime from, WallTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// The double goes through duration_cast, so fractions below the clock's tick are cut; a negative
// count moves back in time, as the window start uses.
WallTime plusSeconds(WallTime time, double seconds) {
    return time + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::duration<double>(seconds));
}

// Rounds toward zero: 59.9 gives 59, and -0.5 gives 0.
std::int64_t truncated(double seconds) {
    return static_cast<std::int64_t>(std::trunc(seconds));
}

std::string stored(WallTime time) {
    return ISO8601::fractional.format(time);
}

// %f always prints six decimals, so 42.5 becomes "42.500000"; snprintf cuts anything longer than
// the buffer.
std::string decimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

std::string shortTypeName(const std::exception& error) {
    return DeveloperLogError::from(error).typeName;
}

void insertSample(SQLite::Database& db, const std::string& captured, const std::optional<std::string>& plan,
                  const char* bucket, const std::optional<std::string>& limitName,
                  const RateLimitSnapshot::Window& window) {
    SQLite::Statement insert(db, insertStatement);
    insert.bind(1, "live");
    insert.bind(2, bucket);
    insert.bind(3, captured);
    if (plan) {
        insert.bind(4, *plan);
    } else {
        insert.bind(4);
    }
    if (limitName) {
        insert.bind(5, *limitName);
    } else {
        insert.bind(5);
    }
    // A window with a duration gets its start as reset minus duration; a reset at 12:00 with 18000
    // s stores 07:00. Zero or less leaves the start NULL.
    if (window.windowDuration > 0) {
        insert.bind(6, stored(plusSeconds(window.resetAt, -window.windowDuration)));
    } else {
        insert.bind(6);
    }
    insert.bind(7, stored(window.resetAt));
    insert.bind(8, window.usedPercent);
    // Remaining is held at zero when usage passes 100, so 112 used stores 0 remaining.
    double remaining = 100 - window.usedPercent;
    insert.bind(9, remaining >= 0 ? remaining : 0.0);
    insert.exec();
}

} // namespace

// Shared by poll, the timeout timer, runFetch and (for loop polls) stop, so whichever of fetch,
// timeout or stop reports first decides the outcome; the timer and stop hold it only weakly.
struct RateLimitPoller::FetchRace {
    std::optional<RateLimitsPayload> payload;
    std::exception_ptr error;
    bool finished = false;
    WakeUp done;
    std::unique_ptr<ServiceClock::ScheduledCall> timer;

    // The first report wins; later ones are dropped.
    void finish(std::optional<RateLimitsPayload> value, std::exception_ptr failure) {
        if (finished) {
            return;
        }
        finished = true;
        payload = std::move(value);
        error = std::move(failure);
        // Fires at most once, because finished is set before it; this wakes the poll waiting on
        // done.
        done.fire();
    }
};

const char* RateLimitPoller::SkipReason::text() const {
    return kind == Kind::minimumGap ? "minimum-gap" : "rate-limit-cooldown";
}

RateLimitPoller::RateLimitPoller(CodexRateLimitsFetching& fetcher, DatabaseManager& database,
                                 Seconds interval, Seconds fetchTimeout, SnapshotCallback onSnapshot,
                                 ServiceClock& clock, QObject* parent)
    : QObject(parent), fetcher_(fetcher), database_(database), interval_(interval),
      fetchTimeout_(fetchTimeout), onSnapshot_(std::move(onSnapshot)), clock_(clock) {}

RateLimitPoller::~RateLimitPoller() {
    // Polls still waiting find the poller gone and touch nothing of it.
    lifetime_.reset();
    // Runs after lifetime is gone, so a loop poll woken here by the cancellation returns
    // "cancelled" without touching members.
    stop();
}

// A second start while running keeps the existing schedule; each start opens a new generation, so
// callbacks from an earlier run stop rescheduling.
void RateLimitPoller::start() {
    if (running_) {
        return;
    }
    running_ = true;
    scheduleLoop(firstPollDelay, ++generation_);
}

// Can be called repeatedly. Bumping the generation makes a loop poll already in flight end without
// scheduling again. Only the loop's race is cancelled; a fetch started by pollOnce runs on until
// it finishes or times out.
void RateLimitPoller::stop() {
    running_ = false;
    ++generation_;
    loopSleep_.reset();
    if (auto race = loopRace_.lock()) {
        race->finish(std::nullopt, std::make_exception_ptr(CancellationError()));
    }
}

void RateLimitPoller::scheduleLoop(ServiceClock::Duration delay, std::uint64_t generation) {
    // Only one loop call is kept; assigning loopSleep_ releases the previous one.
    loopSleep_ = clock_.schedule(delay, [this, generation] { runLoopPoll(generation); });
}

QCoro::Task<void> RateLimitPoller::runLoopPoll(std::uint64_t generation) {
    std::weak_ptr<int> alive = lifetime_;
    const PollOutcome outcome = co_await poll(std::nullopt, false, true);
    // The lifetime check comes first because `this` may have been destroyed while poll was
    // suspended, and then running_ and generation_ must not be read.
    if (alive.expired() || !running_ || generation != generation_) {
        co_return;
    }
    const bool heldByBackoff =
        outcome.skipReason && outcome.skipReason->kind == SkipReason::Kind::rateLimitCooldown;
    scheduleLoop(nextLoopWait(heldByBackoff), generation);
}

// Waits for the cooldown's end, at least one second, if the poll was held by backoff or the
// cooldown is still ahead; with 90 s left that is 90 s, otherwise the regular interval.
ServiceClock::Duration RateLimitPoller::nextLoopWait(bool heldByBackoff) const {
    WallTime now = clock_.now();
    if (cooldownUntil_ && (heldByBackoff || *cooldownUntil_ > now)) {
        return std::max<ServiceClock::Duration>(1s, *cooldownUntil_ - now);
    }
    return interval_;
}

std::optional<std::int64_t> RateLimitPoller::nextDelayOverrideSecondsForTest() const {
    WallTime now = clock_.now();
    if (cooldownUntil_ && *cooldownUntil_ > now) {
        return truncated(std::max(1.0, secondsBetween(now, *cooldownUntil_)));
    }
    return std::nullopt;
}

void RateLimitPoller::setCooldownToPastForTest() {
    if (cooldownUntil_) {
        cooldownUntil_ = clock_.now() - 1s;
    }
}

void RateLimitPoller::resetThrottleForTest() {
    cooldownUntil_.reset();
    lastAttemptAt_.reset();
    consecutiveRateLimits_ = 0;
}

QCoro::Task<RateLimitPoller::PollOutcome> RateLimitPoller::pollOnce(std::optional<std::string> trigger,
                                                                    bool bypassMinimumGap) {
    co_return co_await poll(std::move(trigger), bypassMinimumGap, false);
}

QCoro::Task<RateLimitPoller::PollOutcome> RateLimitPoller::poll(std::optional<std::string> trigger,
                                                                bool bypassMinimumGap, bool fromLoop) {
    std::weak_ptr<int> alive = lifetime_;
    const WallTime startedAt = clock_.now();

    // A cooldown blocks every poll, including those with bypassMinimumGap.
    if (cooldownUntil_ && *cooldownUntil_ > startedAt) {
        const double remaining = secondsBetween(startedAt, *cooldownUntil_);
        Log::poller().info("codex usage skipped — in 429 cooldown for " +
                           std::to_string(truncated(remaining)) + "s more");
        DeveloperLog::eventRecord("ratelimits.poll.skip", DeveloperLogLevel::info, category,
                                  {.trigger = trigger,
                                   .provider = provider,
                                   .result = "skipped",
                                   .fields = {{"reason", "rate-limit-cooldown"},
                                              {"remaining_seconds", truncated(remaining)},
                                              {"cooldown_until", stored(*cooldownUntil_)}}});
        PollOutcome outcome{PollOutcome::Kind::skipped};
        outcome.skipReason = SkipReason{.kind = SkipReason::Kind::rateLimitCooldown,
                                        .remainingSeconds = truncated(remaining),
                                        .until = *cooldownUntil_};
        co_return outcome;
    }

    // bypassMinimumGap skips only this check; with the last attempt 45 s ago, the poll is skipped
    // with elapsed 45.
    if (!bypassMinimumGap && lastAttemptAt_) {
        const double elapsed = secondsBetween(*lastAttemptAt_, startedAt);
        if (elapsed < minimumGapSeconds) {
            Log::poller().info("codex usage skipped — last attempt " + std::to_string(truncated(elapsed)) +
                               "s ago, min gap 60s");
            DeveloperLog::eventRecord("ratelimits.poll.skip", DeveloperLogLevel::info, category,
                                      {.trigger = trigger,
                                       .provider = provider,
                                       .result = "skipped",
                                       .fields = {{"reason", "minimum-gap"},
                                                  {"elapsed_seconds", truncated(elapsed)},
                                                  {"minimum_gap_seconds", 60}}});
            PollOutcome outcome{PollOutcome::Kind::skipped};
            outcome.skipReason = SkipReason{.kind = SkipReason::Kind::minimumGap,
                                            .elapsedSeconds = truncated(elapsed),
                                            .minimumSeconds = 60};
            co_return outcome;
        }
    }

    // Counts for the gap whatever the outcome.
    lastAttemptAt_ = startedAt;

    // Only loop polls register their race, so stop can cut short a loop fetch but not one started
    // by pollOnce.
    auto race = std::make_shared<FetchRace>();
    if (fromLoop) {
        loopRace_ = race;
    }
    std::weak_ptr<FetchRace> weakRace = race;
    // The timer captures the race weakly and is destroyed once done fires, so a late tick either
    // finds nothing or is ignored by finish.
    race->timer = clock_.schedule(fetchTimeout_, [weakRace] {
        if (auto race = weakRace.lock()) {
            race->finish(std::nullopt, std::make_exception_ptr(RateLimitPollerTimeoutError(fetchContext)));
        }
    });
    // Started without being awaited; runFetch holds its own strong reference, so a fetch that ends
    // after the timeout reports to a race that has already finished and is ignored.
    runFetch(fetcher_, race);
    co_await race->done.wait();
    race->timer.reset();
    if (alive.expired()) {
        co_return PollOutcome{PollOutcome::Kind::failure, std::nullopt, std::nullopt, "cancelled"};
    }

    std::exception_ptr failure = race->error;
    std::optional<RateLimitSnapshot> snapshot;
    if (!failure) {
        // Success clears the 429 streak and the cooldown before the callback, so a later 429
        // starts again from the five-minute backoff.
        snapshot = RateLimitSnapshot::from(*race->payload, clock_.now());
        consecutiveRateLimits_ = 0;
        cooldownUntil_.reset();
        // A copy is awaited, so the callback in use does not depend on onSnapshot_ during the
        // suspension.
        SnapshotCallback callback = onSnapshot_;
        if (callback) {
            co_await callback(*snapshot);
        }
        if (alive.expired()) {
            co_return PollOutcome{PollOutcome::Kind::failure, std::nullopt, std::nullopt, "cancelled"};
        }
        // A read-only database keeps no readings; the reading is still shown.
        if (!database_.pool().isReadOnly()) {
            // A storage failure goes through handleFailure like a fetch failure, even though the
            // callback has already received the reading.
            StoreOutcome stored = co_await store(*worker_, database_.pool(), *snapshot);
            failure = stored.failure;
        }
        if (alive.expired()) {
            co_return PollOutcome{PollOutcome::Kind::failure, std::nullopt, std::nullopt, "cancelled"};
        }
    }

    if (failure) {
        try {
            // Rethrown so that the failure can be handled as a std::exception; anything else
            // becomes a plain runtime_error.
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            co_return handleFailure(error, startedAt, trigger, bypassMinimumGap);
        } catch (...) {
            co_return handleFailure(std::runtime_error("unknown error"), startedAt, trigger,
                                    bypassMinimumGap);
        }
    }

    // -1 marks a missing window in the log line and the event fields.
    const double primary = snapshot->primary ? snapshot->primary->usedPercent : -1;
    const double secondary = snapshot->secondary ? snapshot->secondary->usedPercent : -1;
    Log::poller().info("poll ok primary=" + decimal(primary) + "% secondary=" + decimal(secondary) + "%");
    DeveloperLog::eventRecord("ratelimits.poll.finish", DeveloperLogLevel::info, category,
                              {.provider = provider,
                               .result = "success",
                               .fields = {{"plan_type", snapshot->planType.value_or("")},
                                          {"primary_used_percent", primary},
                                          {"secondary_used_percent", secondary}}});
    PollOutcome outcome{PollOutcome::Kind::success};
    outcome.snapshot = std::move(snapshot);
    co_return outcome;
}

RateLimitPoller::PollOutcome RateLimitPoller::handleFailure(const std::exception& error, WallTime startedAt,
                                                            const std::optional<std::string>& trigger,
                                                            bool bypassMinimumGap) {
    // The cooldown is measured from startedAt, not from when the failure arrived, so a slow fetch
    // shortens it. A second 429 in a row naming "Retry-After: 30" waits 60 s (the floor); one
    // naming nothing waits 1800 s.
    const std::string probe = RateLimitErrorSigns::probeText(error);
    if (RateLimitErrorSigns::isRateLimitText(probe)) {
        const std::int64_t count = ++consecutiveRateLimits_;
        double backoff = RateLimitErrorSigns::retryAfterSeconds(probe).value_or(
            count == 1 ? firstBackoffSeconds : laterBackoffSeconds);
        // Written as a negation so that a NaN wait also falls to the floor.
        if (!(backoff > backoffFloorSeconds)) {
            backoff = backoffFloorSeconds;
        }
        // An infinite or huge named wait is cut to the ceiling before it is added to a time point.
        backoff = std::min(backoff, backoffCeilingSeconds);
        cooldownUntil_ = plusSeconds(startedAt, backoff);
        Log::poller().info("codex usage 429 (#" + std::to_string(count) + "), backing off " +
                           decimal(backoff) + "s");
        DeveloperLog::eventRecord("ratelimits.poll.rate_limited", DeveloperLogLevel::info, category,
                                  {.trigger = trigger,
                                   .provider = provider,
                                   .result = "rate_limited",
                                   .fields = {{"count", count},
                                              {"backoff_seconds", backoff},
                                              {"bypass_minimum_gap", bypassMinimumGap},
                                              {"cooldown_until", stored(*cooldownUntil_)}}});
        // A 429 is reported as skipped with the cooldown, not as failure, so the loop's next wait
        // runs to the cooldown's end.
        PollOutcome outcome{PollOutcome::Kind::skipped};
        outcome.skipReason = SkipReason{.kind = SkipReason::Kind::rateLimitCooldown,
                                        .remainingSeconds = truncated(backoff),
                                        .until = *cooldownUntil_};
        return outcome;
    }
    const DeveloperLogError described = DeveloperLogError::from(error);
    Log::poller().error(std::string("poll failed: ") + error.what());
    DeveloperLog::eventRecord(
        "ratelimits.poll.fail", DeveloperLogLevel::error, category,
        {.provider = provider,
         .result = "failure",
         .message = std::string(error.what()),
         .fields = {{"error_type", shortTypeName(error)}, {"error_message", described.userDescription}}});
    // Other errors leave the cooldown and the 429 streak untouched.
    return PollOutcome{PollOutcome::Kind::failure, std::nullopt, std::nullopt, error.what()};
}

// Each present window becomes one row. Additional limits reuse the bucket names "primary" and
// "secondary" and are told apart by limit_name. The pruning runs on the same database handle right
// after the inserts, and its result is returned.
std::int64_t RateLimitPoller::persist(SQLite::Database& db, const RateLimitSnapshot& snapshot) {
    const std::string captured = stored(snapshot.capturedAt);
    if (snapshot.primary) {
        insertSample(db, captured, snapshot.planType, "primary", std::nullopt, *snapshot.primary);
    }
    if (snapshot.secondary) {
        insertSample(db, captured, snapshot.planType, "secondary", std::nullopt, *snapshot.secondary);
    }
    for (const RateLimitSnapshot::Additional& limit : snapshot.additional) {
        if (limit.primary) {
            insertSample(db, captured, snapshot.planType, "primary", limit.limitName, *limit.primary);
        }
        if (limit.secondary) {
            insertSample(db, captured, snapshot.planType, "secondary", limit.limitName, *limit.secondary);
        }
    }
    return RateLimitSampleRetention::prune(db, retentionDays);
}

// The reading is taken by value and copied into the job, so it stays valid for as long as the
// worker runs the job; failures are returned rather than thrown, so that poll can pass them to
// handleFailure.
QCoro::Task<RateLimitPoller::StoreOutcome> RateLimitPoller::store(SerialWorker& worker, DatabasePool& pool,
                                                                  RateLimitSnapshot reading) {
    // Named, not a temporary of the co_await: g++ 12 mishandles those.
    auto work = [pool = &pool, reading] {
        return pool->write([&reading](SQLite::Database& db) { return persist(db, reading); });
    };
    std::exception_ptr failure;
    try {
        co_await worker.run(work);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return StoreOutcome{failure};
}

// Any exception, including non-standard ones, is passed on to the race rather than escaping this
// detached coroutine.
QCoro::Task<void> RateLimitPoller::runFetch(CodexRateLimitsFetching& fetcher,
                                            std::shared_ptr<FetchRace> race) {
    std::exception_ptr failure;
    std::optional<RateLimitsPayload> payload;
    try {
        payload = co_await fetcher.readRateLimits();
    } catch (...) {
        failure = std::current_exception();
    }
    race->finish(std::move(payload), failure);
}

} // namespace tb
