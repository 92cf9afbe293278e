/*
 * Polls the Claude usage client on a timer, stores each reading and backs off on rate limits.
 * start schedules the first poll on the service clock; each loopStep awaits poll and schedules the
 * next sleep from nextDelay, while a generation counter bumped by start and stop lets callbacks
 * and steps from an earlier run end quietly. poll enforces a minimum gap between attempts and a
 * 429 cooldown, then fetches; a snapshot goes to onSnapshot, into rate_limit_samples on a worker
 * thread and into the logs, and failures go to rateLimited or failed. The cooldown end and the
 * rate-limit and auth-failure counts are the state nextDelay reads to pick the next wait.
 */
#include "services/claude/ClaudeUsagePoller.h"

#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/RateLimitSampleRetention.h"
#include "services/platform/WorkerPool.h"
#include "services/claude/ClaudeHttp.h"

#include <cmath>
#include <cstdio>
#include <qcoro/qcorofuture.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {

using Clock = std::chrono::system_clock;
using namespace std::chrono;

namespace {

// Every event is tagged with the "poller" category and the "claude" provider.
void pollerEvent(const char* event, DeveloperLogLevel level, const char* result, DeveloperLogFields fields,
                 std::optional<std::string> message = std::nullopt) {
    DeveloperLog::eventRecord(
        event, level, "poller",
        {.provider = "claude", .result = result, .message = std::move(message), .fields = std::move(fields)});
}

std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Truncates toward zero: 1.9 s reports as 1.
std::int64_t wholeSeconds(Clock::duration duration) {
    return duration_cast<seconds>(duration).count();
}

struct ErrorText {
    std::string typeName;
    std::string description;
};

// Rethrowing recovers the concrete type; anything not derived from std::exception reports as
// "unknown".
ErrorText describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {ClaudeHttp::errorTypeName(e), e.what()};
    } catch (...) {
    }
    return {"unknown", "unknown error"};
}

} // namespace

std::shared_ptr<ClaudeUsagePoller> ClaudeUsagePoller::make(std::shared_ptr<ClaudeUsageFetching> client,
                                                           std::shared_ptr<DatabaseManager> database,
                                                           std::chrono::seconds interval,
                                                           OnSnapshot onSnapshot,
                                                           OnCooldownChange onCooldownChange,
                                                           ServiceClock* clock) {
    // Held by a shared_ptr so shared_from_this works in sleepThenPoll, loopStep and poll.
    return std::shared_ptr<ClaudeUsagePoller>(
        new ClaudeUsagePoller(std::move(client), std::move(database), interval, std::move(onSnapshot),
                              std::move(onCooldownChange), clock));
}

ClaudeUsagePoller::ClaudeUsagePoller(std::shared_ptr<ClaudeUsageFetching> client,
                                     std::shared_ptr<DatabaseManager> database, std::chrono::seconds interval,
                                     OnSnapshot onSnapshot, OnCooldownChange onCooldownChange,
                                     ServiceClock* clock)
    : client_(client ? std::move(client) : ClaudeUsageClient::make()), database_(std::move(database)),
      interval_(interval), onSnapshot_(std::move(onSnapshot)), onCooldownChange_(std::move(onCooldownChange)),
      clock_(clock ? clock : &ServiceClock::system()) {}

void ClaudeUsagePoller::start() {
    // A second start while running is a no-op, so two loops never run at once.
    if (running_) {
        return;
    }
    running_ = true;
    // Bumping the generation makes any callback left from a stopped run ignore itself after a
    // restart.
    ++generation_;
    sleepThenPoll(firstPollDelay);
}

void ClaudeUsagePoller::stop() {
    running_ = false;
    ++generation_;
    // An in-flight poll still finishes, but its loopStep sees the new generation and does not
    // reschedule.
    sleep_.reset();
}

void ClaudeUsagePoller::sleepThenPoll(milliseconds delay) {
    // The loop keeps the poller alive between polls, as its owner expects;
    // stop() ends it by dropping the sleep.
    sleep_ = clock_->schedule(delay, [self = shared_from_this(), generation = generation_] {
        // Both checks are needed: after stop then start, running_ is true again, and only the
        // generation tells the old callback apart.
        if (self->running_ && self->generation_ == generation) {
            self->loopStep(generation);
        }
    });
}

QCoro::Task<> ClaudeUsagePoller::loopStep(std::uint64_t generation) {
    // Holds the poller alive across the await even if its owner drops it meanwhile.
    const auto self = shared_from_this();
    const PollResult result = co_await poll(false);
    if (running_ && generation_ == generation) {
        sleepThenPoll(nextDelay(result == PollResult::skippedForBackoff));
    }
}

milliseconds ClaudeUsagePoller::nextDelay(bool skippedForBackoff) const {
    const Clock::time_point now = clock_->now();
    // Rounded up: a wake a fraction early would find the back-off still on.
    if (cooldownUntil_ && (skippedForBackoff || *cooldownUntil_ > now)) {
        return std::max(std::chrono::ceil<milliseconds>(*cooldownUntil_ - now),
                        milliseconds(shortestBackoffSleep));
    }
    if (consecutiveAuthFailures_ > 0) {
        // Stays on authFailureDelay until a successful fetch resets the count; other failures
        // leave the count unchanged.
        return authFailureDelay;
    }
    return interval_;
}

std::optional<std::int64_t> ClaudeUsagePoller::nextDelayOverrideSecondsForTest() const {
    const Clock::time_point now = clock_->now();
    // Same as the cooldown branch of nextDelay but in truncated whole seconds, and nullopt when no
    // cooldown is active.
    if (cooldownUntil_ && *cooldownUntil_ > now) {
        return std::max(wholeSeconds(*cooldownUntil_ - now), std::int64_t(shortestBackoffSleep.count()));
    }
    return std::nullopt;
}

QCoro::Task<> ClaudeUsagePoller::pollOnce(bool force) {
    // The result is dropped; force bypasses only the minimum gap, never the cooldown.
    co_await poll(force);
}

QCoro::Task<ClaudeUsagePoller::PollResult> ClaudeUsagePoller::poll(bool force) {
    const auto self = shared_from_this();
    const Clock::time_point now = clock_->now();
    // A gap skip does not stamp lastAttemptAt_, so the gap is always measured from the last real
    // attempt.
    if (!force && lastAttemptAt_ && now - *lastAttemptAt_ < minimumGap) {
        const std::int64_t elapsed = wholeSeconds(now - *lastAttemptAt_);
        Log::poller().info("claude /usage skipped \u2014 last attempt " + std::to_string(elapsed) +
                           "s ago, min gap " + std::to_string(minimumGap.count()) + "s");
        pollerEvent("claude_usage.poll.skip", DeveloperLogLevel::info, "skipped",
                    {{"reason", "minimum-gap"},
                     {"elapsed_seconds", elapsed},
                     {"minimum_gap_seconds", std::int64_t(minimumGap.count())}});
        co_return PollResult::skippedForGap;
    }
    if (cooldownUntil_ && *cooldownUntil_ > now) {
        const std::int64_t remaining = wholeSeconds(*cooldownUntil_ - now);
        Log::poller().info("claude /usage skipped \u2014 in 429 cooldown for " + std::to_string(remaining) +
                           "s more");
        pollerEvent("claude_usage.poll.skip", DeveloperLogLevel::info, "skipped",
                    {{"reason", "rate-limit-cooldown"},
                     {"remaining_seconds", remaining},
                     {"cooldown_until", ISO8601::fractional.format(*cooldownUntil_)}});
        // Reported separately so nextDelay sleeps until the cooldown ends rather than a full
        // interval.
        co_return PollResult::skippedForBackoff;
    }
    // Stamped before the fetch, so failed and rate-limited attempts also count toward the minimum
    // gap.
    lastAttemptAt_ = now;

    std::optional<ClaudeUsageSnapshot> snapshot;
    std::exception_ptr error;
    // The local copy keeps the client alive across the await even if client_ changes.
    const auto client = client_;
    try {
        snapshot = co_await client->fetch();
    } catch (...) {
        error = std::current_exception();
    }

    if (snapshot) {
        consecutiveAuthFailures_ = 0;
        consecutiveRateLimits_ = 0;
        if (cooldownUntil_) {
            cooldownUntil_.reset();
            // Listeners hear about a cleared cooldown only when one was set.
            if (onCooldownChange_) {
                onCooldownChange_(std::nullopt);
            }
        }
        if (onSnapshot_) {
            // Delivered before the write, so listeners get the reading even if storing it fails; a
            // failed write then also calls failed, so onSnapshot_ can receive both a snapshot and
            // an error in one poll.
            onSnapshot_(*snapshot);
        }
        if (database_) {
            const auto database = database_;
            const ClaudeUsageSnapshot reading = *snapshot;
            // The reading is copied into the task because the write runs on a worker thread after
            // this frame suspends.
            const QFuture<void> write = WorkerPool::run([database, reading] {
                database->pool().write([&](SQLite::Database& db) { persist(db, reading); });
            });
            try {
                co_await write;
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (!error) {
            // -1 marks a missing window in the logs.
            const double fiveHour = snapshot->fiveHour ? snapshot->fiveHour->usedPercent : -1;
            const double sevenDay = snapshot->sevenDay ? snapshot->sevenDay->usedPercent : -1;
            Log::poller().info("claude /usage ok 5h=" + printed("%f", fiveHour) +
                               "% 7d=" + printed("%f", sevenDay) + "%");
            pollerEvent("claude_usage.poll.finish", DeveloperLogLevel::info, "success",
                        {{"five_hour_used_percent", fiveHour},
                         {"seven_day_used_percent", sevenDay},
                         {"tier", snapshot->tier.value_or("")}});
            co_return PollResult::attempted;
        }
        failed(error);
        co_return PollResult::attempted;
    }

    try {
        // Rethrown only to inspect the type. A 429 goes to rateLimited and never reaches
        // onSnapshot_ as an error; authorization failures raise the count nextDelay reads; every
        // other error, FetchError or not, falls through to failed.
        std::rethrow_exception(error);
    } catch (const ClaudeUsageClient::FetchError& fetchError) {
        if (fetchError.kind() == ClaudeUsageClient::FetchError::Kind::rateLimited) {
            rateLimited(fetchError, now);
            co_return PollResult::attempted;
        }
        if (fetchError.isAuthorizationFailure()) {
            ++consecutiveAuthFailures_;
            failed(error);
            co_return PollResult::attempted;
        }
    } catch (...) {
    }
    failed(error);
    co_return PollResult::attempted;
}

void ClaudeUsagePoller::rateLimited(const ClaudeUsageClient::FetchError& error, Clock::time_point now) {
    ++consecutiveRateLimits_;
    // Without Retry-After, the first consecutive 429 uses firstRateLimitBackoff and later ones
    // laterRateLimitBackoff; the count resets only on success.
    double backoff =
        error.retryAfter()
            ? *error.retryAfter()
            : double((consecutiveRateLimits_ == 1 ? firstRateLimitBackoff : laterRateLimitBackoff).count());
    // Clamped before it becomes a duration: the peer's number may be huge,
    // infinite or not a number at all.
    if (!(backoff > double(shortestBackoff.count()))) {
        // Written as a negated comparison so NaN, which fails every comparison, also lands on the
        // floor.
        backoff = double(shortestBackoff.count());
    }
    backoff = std::min(backoff, double(longestBackoff.count()));
    // Converted from fractional seconds to the clock's own duration.
    cooldownUntil_ = now + duration_cast<Clock::duration>(duration<double>(backoff));
    if (onCooldownChange_) {
        onCooldownChange_(cooldownUntil_);
    }
    Log::poller().info("claude /usage 429 (#" + std::to_string(consecutiveRateLimits_) + "), backing off " +
                       printed("%f", backoff) + "s");
    pollerEvent("claude_usage.poll.rate_limited", DeveloperLogLevel::info, "rate_limited",
                {{"count", consecutiveRateLimits_},
                 {"backoff_seconds", backoff},
                 {"cooldown_until", ISO8601::fractional.format(*cooldownUntil_)}});
}

void ClaudeUsagePoller::failed(std::exception_ptr error) {
    // Errors reach the same callback as snapshots; no counter or cooldown changes here.
    if (onSnapshot_) {
        onSnapshot_(error);
    }
    const ErrorText text = describe(error);
    Log::poller().error("claude /usage failed: " + text.description);
    pollerEvent("claude_usage.poll.fail", DeveloperLogLevel::error, "failure",
                {{"error_type", text.typeName}, {"error_message", text.description}}, text.description);
}

void ClaudeUsagePoller::persist(SQLite::Database& db, const ClaudeUsageSnapshot& snapshot) {
    // All rows share one formatted timestamp, which is what the hydrator groups a sample by.
    const std::string captured = ISO8601::fractional.format(snapshot.capturedAt);
    const auto insert = [&](const char* bucket, const char* limitName,
                            const ClaudeUsageSnapshot::Window& window) {
        SQLite::Statement statement(db,
                                    "INSERT INTO rate_limit_samples (source_kind, source_session_id, bucket, "
                                    "sample_timestamp, plan_type, "
                                    "limit_name, window_start, resets_at, used_percent, remaining_percent) "
                                    "VALUES (?, NULL, ?, ?, ?, ?, NULL, ?, ?, ?)");
        statement.bind(1, "claude_oauth");
        statement.bind(2, bucket);
        statement.bind(3, captured);
        if (snapshot.tier) {
            statement.bind(4, *snapshot.tier);
        } else {
            statement.bind(4);
        }
        if (limitName) {
            statement.bind(5, limitName);
        } else {
            statement.bind(5);
        }
        statement.bind(6, ISO8601::fractional.format(window.resetAt));
        statement.bind(7, window.usedPercent);
        const double remaining = 100.0 - window.usedPercent;
        // Remaining is clamped at 0: used 40 stores 60, used 130 stores 0.
        statement.bind(8, remaining > 0 ? remaining : 0.0);
        statement.exec();
    };
    if (snapshot.fiveHour) {
        insert("primary", nullptr, *snapshot.fiveHour);
    }
    if (snapshot.sevenDay) {
        insert("secondary", nullptr, *snapshot.sevenDay);
    }
    if (snapshot.sevenDayOpus) {
        insert("secondary", "opus", *snapshot.sevenDayOpus);
    }
    if (snapshot.sevenDaySonnet) {
        insert("secondary", "sonnet", *snapshot.sevenDaySonnet);
    }
    // Pruning runs inside the same write, after the new rows are inserted.
    RateLimitSampleRetention::prune(db, sampleRetentionDays);
}

} // namespace tb
