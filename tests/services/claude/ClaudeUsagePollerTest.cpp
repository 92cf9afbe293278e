/*
 * Tests ClaudeUsagePoller's scheduling, back-off, callback order and storage, driven by a scripted
 * fetcher and a fake service clock. PollerWorld builds a poller with a 600 s interval and records
 * each callback as a word in calls. Each test pushes fetch results in the order the polls will
 * take them, then calls poll or runs the loop by advancing the clock. The loop tests read the
 * timer lengths the poller asked for from clock->requested. The storage tests read back the rows
 * written to rate_limit_samples.
 */
#include "services/claude/ClaudeUsagePoller.h"

#include "ClaudeFakes.h"
#include "services/appserver/FakeServiceClock.h"
#include "ClaudeTestSupport.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "support/TempDir.h"

#include <cmath>
#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {
namespace {

using namespace std::chrono;
using FetchError = ClaudeUsageClient::FetchError;

// A fixed start time, so that back-off ends and stored timestamps can be compared exactly.
const system_clock::time_point t0 = system_clock::time_point(seconds(1'900'000'000));

// A typical successful reading: 42% used of the five-hour window and 10% of the seven-day one,
// captured at t0.
ClaudeUsageSnapshot reading(std::optional<std::string> tier = "max") {
    ClaudeUsageSnapshot snapshot;
    snapshot.capturedAt = t0;
    snapshot.tier = std::move(tier);
    snapshot.fiveHour = ClaudeUsageSnapshot::Window{42, t0 + hours(3), 18000};
    snapshot.sevenDay = ClaudeUsageSnapshot::Window{10, t0 + hours(100), 604800};
    return snapshot;
}

// A poller over a scripted fetcher and a fake clock, with its callbacks
// recorded in order.
struct PollerWorld {
    // clock and fetcher are declared before poller, so they are destroyed after it; the poller
    // holds the clock only as a raw pointer.
    std::shared_ptr<test::FakeServiceClock> clock = std::make_shared<test::FakeServiceClock>(t0);
    std::shared_ptr<test::ScriptedFetcher> fetcher = std::make_shared<test::ScriptedFetcher>();
    std::vector<std::string> calls;
    std::vector<std::optional<system_clock::time_point>> cooldowns;
    std::shared_ptr<ClaudeUsagePoller> poller;

    // Defaults to no database, because most tests check only scheduling and callbacks.
    explicit PollerWorld(std::shared_ptr<DatabaseManager> database = nullptr) {
        // 600 s is the normal interval. The tests below expect it as the delay after a success.
        poller = ClaudeUsagePoller::make(
            fetcher, std::move(database), seconds(600),
            [this](const ClaudeUsagePoller::SnapshotResult& result) {
                // Any result that is not a snapshot counts as "error", so these tests can check
                // only the order and the kind of each result.
                calls.push_back(std::holds_alternative<ClaudeUsageSnapshot>(result) ? "snapshot" : "error");
            },
            [this](std::optional<system_clock::time_point> until) {
                // An end time means a back-off has begun, and an empty value means it has been
                // lifted; cooldowns keeps the actual times.
                calls.push_back(until ? "cooldown" : "cooldown-cleared");
                cooldowns.push_back(until);
            },
            clock.get());
    }

    // Runs one poll coroutine to completion on the spot, so each call either fetches or is skipped
    // before it returns.
    void poll(bool force = false) { QCoro::waitFor(poller->pollOnce(force)); }
};

// Expected rule: an unforced poll within 60 s of the last attempt is skipped and logged (59 s is
// skipped, 60 s is not), while a forced poll 5 s later still fetches.
TEST(ClaudeUsagePollerTest, MinimumGapBetweenUnforcedAttempts) {
    PollerWorld world;
    world.fetcher->push(reading());
    test::LogCapture log;
    world.poll();
    world.clock->advance(seconds(59));
    world.poll();
    EXPECT_EQ(world.fetcher->calls, 1);
    EXPECT_EQ(world.poller->lastAttemptAtForTest(), t0);
    EXPECT_EQ(log.count({"event=claude_usage.poll.skip", "reason=minimum-gap"}), 1u);
    EXPECT_TRUE(log.contains("last attempt 59s ago, min gap 60s"));
    world.clock->advance(seconds(1));
    world.poll();
    EXPECT_EQ(world.fetcher->calls, 2);
    world.clock->advance(seconds(5));
    world.poll(true);
    EXPECT_EQ(world.fetcher->calls, 3);
}

// Expected back-off lengths: 300 s for a first 429 without Retry-After and 1800 s for a second in
// a row. A given wait is raised to at least 60 s and capped at 7 days. NaN is treated like a
// too-short wait and becomes 60 s.
TEST(ClaudeUsagePollerTest, RateLimitBackOffs) {
    struct Case {
        const char* name;
        std::vector<std::optional<double>> retryAfters; // one 429 per entry, each after the last back-off
        double expectedLastBackoff;
    };
    const Case cases[] = {
        {"first default", {std::nullopt}, 300},
        {"second in a row", {std::nullopt, std::nullopt}, 1800},
        {"short wait floored", {30}, 60},
        {"long wait kept", {7200}, 7200},
        {"infinite wait capped", {HUGE_VAL}, 7 * 24 * 3600},
        {"not a number floored", {std::nan("")}, 60},
    };
    for (const auto& c : cases) {
        PollerWorld world;
        for (const auto& retryAfter : c.retryAfters) {
            world.fetcher->push(FetchError::rateLimited(retryAfter));
        }
        world.fetcher->push(FetchError::rateLimited(c.retryAfters.back()));
        // Every poll is forced, so only the back-off can hold it back.
        for (std::size_t i = 0; i < c.retryAfters.size(); ++i) {
            const auto before = world.clock->now();
            world.poll(true);
            ASSERT_TRUE(world.poller->cooldownUntilForTest()) << c.name;
            // Only the final 429's back-off is measured, in whole seconds from the moment just
            // before the poll.
            if (i + 1 == c.retryAfters.size()) {
                EXPECT_EQ(duration_cast<seconds>(*world.poller->cooldownUntilForTest() - before).count(),
                          static_cast<long>(c.expectedLastBackoff))
                    << c.name;
            } else {
                // Moving the clock exactly to the back-off end lets the next forced poll through,
                // so 429s follow one another and the consecutive count keeps rising.
                world.clock->advance(
                    duration_cast<milliseconds>(*world.poller->cooldownUntilForTest() - before));
            }
        }
        EXPECT_EQ(world.poller->consecutiveRateLimitsForTest(),
                  static_cast<std::int64_t>(c.retryAfters.size()));
        // A 429 reaches the owner only as a back-off end.
        EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "error"), 0) << c.name;
    }
}

// A 429 with no Retry-After starts a 300 s back-off. At 100 s, even a forced poll is turned away
// with 200 s left. At 300 s the poll runs, and its success lifts the back-off and resets the
// count.
TEST(ClaudeUsagePollerTest, ABackOffSkipsEvenAForcedPollAndASuccessClearsIt) {
    PollerWorld world;
    world.fetcher->push(FetchError::rateLimited(std::nullopt));
    world.fetcher->push(reading());
    test::LogCapture log;
    world.poll();
    world.clock->advance(seconds(100));
    world.poll(true);
    EXPECT_EQ(world.fetcher->calls, 1);
    EXPECT_EQ(log.count({"event=claude_usage.poll.skip", "reason=rate-limit-cooldown"}), 1u);
    EXPECT_TRUE(log.contains("in 429 cooldown for 200s more"));
    EXPECT_EQ(log.count({"event=claude_usage.poll.rate_limited", "result=rate_limited"}), 1u);

    world.clock->advance(seconds(200));
    world.poll(true);
    // The owner first hears of the back-off, then of its lifting, then gets the snapshot; the
    // lifting is announced before the reading.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"cooldown", "cooldown-cleared", "snapshot"}));
    EXPECT_EQ(world.poller->consecutiveRateLimitsForTest(), 0);
    EXPECT_EQ(world.poller->cooldownUntilForTest(), std::nullopt);
    EXPECT_EQ(log.count({"event=claude_usage.poll.finish", "result=success"}), 1u);
}

// Two missing-credential failures raise the auth count to 2 and the next delay to 1800 s. A
// transport error leaves the count alone, and each of these three failures reaches the owner as
// "error".
TEST(ClaudeUsagePollerTest, AuthorisationFailuresLengthenTheSleepUntilASuccess) {
    PollerWorld world;
    world.fetcher->push(FetchError::noCredentials());
    world.fetcher->push(FetchError::noCredentials());
    world.fetcher->push(FetchError::transport("offline"));
    world.fetcher->push(FetchError::rateLimited(120));
    world.fetcher->push(reading());
    test::LogCapture log;
    world.poll(true);
    world.poll(true);
    EXPECT_EQ(world.poller->consecutiveAuthFailuresForTest(), 2);
    EXPECT_EQ(world.poller->nextDelayForTest(), seconds(1800));
    world.poll(true);
    EXPECT_EQ(world.poller->consecutiveAuthFailuresForTest(), 2);
    EXPECT_EQ(log.count({"event=claude_usage.poll.fail", "error_type=FetchError"}), 3u);
    // The 429 with a 120 s Retry-After replaces the 1800 s delay with 120 s and reaches the owner
    // only as "cooldown".
    world.poll(true);
    // A running back-off wins over the authorisation sleep.
    EXPECT_EQ(world.poller->nextDelayForTest(), seconds(120));
    EXPECT_EQ(world.poller->nextDelayOverrideSecondsForTest(), 120);
    world.clock->advance(seconds(120));
    // The success 120 s later sets the auth count back to 0 and the delay back to the normal 600
    // s.
    world.poll(true);
    EXPECT_EQ(world.poller->consecutiveAuthFailuresForTest(), 0);
    EXPECT_EQ(world.poller->nextDelayForTest(), seconds(600));
    EXPECT_EQ(world.calls, (std::vector<std::string>{"error", "error", "error", "cooldown",
                                                     "cooldown-cleared", "snapshot"}));
}

// The back-off end is moved into the past without being cleared, and the minimum gap is removed.
// The next poll must still announce "cooldown-cleared" before its snapshot, so the owner never
// keeps a stale end time.
TEST(ClaudeUsagePollerTest, AnExpiredButUnclearedBackOffIsStillReportedAsCleared) {
    PollerWorld world;
    world.fetcher->push(FetchError::rateLimited(std::nullopt));
    world.fetcher->push(reading());
    world.poll();
    world.poller->setCooldownToPastForTest();
    world.poller->clearLastAttemptForTest();
    world.poll();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"cooldown", "cooldown-cleared", "snapshot"}));
}

// A second start must not add a second timer, since only one 4 s wait is requested. The loop then
// sleeps 600 s after a success, 1800 s after an unauthorized reply, the 90 s Retry-After after a
// 429, and 600 s again.
TEST(ClaudeUsagePollerTest, TheLoopPollsAfterFourSecondsThenByTheRules) {
    PollerWorld world;
    world.fetcher->push(reading());
    world.fetcher->push(FetchError::unauthorized());
    world.fetcher->push(FetchError::rateLimited(90));
    world.fetcher->push(reading());
    world.poller->start();
    world.poller->start();
    EXPECT_EQ(world.clock->requested, (std::vector<ServiceClock::Duration>{seconds(4)}));
    world.clock->advance(seconds(4));
    EXPECT_EQ(world.fetcher->calls, 1);
    world.clock->advance(seconds(600));
    EXPECT_EQ(world.fetcher->calls, 2);
    world.clock->advance(seconds(1800));
    EXPECT_EQ(world.fetcher->calls, 3);
    world.clock->advance(seconds(90));
    EXPECT_EQ(world.fetcher->calls, 4);
    EXPECT_EQ(world.clock->requested, (std::vector<ServiceClock::Duration>{seconds(4), seconds(600), seconds(1800),
                                                                 seconds(90), seconds(600)}));
    // stop must cancel the pending timer, so no fetch happens even a day later.
    world.poller->stop();
    EXPECT_EQ(world.clock->pendingCount(), 0);
    world.clock->advance(hours(24));
    EXPECT_EQ(world.fetcher->calls, 4);
    // Stopping keeps the counters; a new start waits 4 seconds again.
    world.poller->start();
    world.clock->advance(seconds(4));
    EXPECT_EQ(world.fetcher->calls, 5);
    // A running loop keeps its poller alive; its owner stops it.
    world.poller->stop();
}

// After a back-off the loop polls at its end. A wake that a back-off turns
// away (a sleep cut a fraction short, a wall clock stepped back meanwhile)
// waits for the end, even when the end passes while the skip is being logged;
// it never sleeps the whole interval.
TEST(ClaudeUsagePollerTest, AfterABackOffTheLoopPollsAtItsEndNotAnIntervalLater) {
    struct Case {
        const char* name;
        double retryAfter;
        nanoseconds wallSteppedBack; // while the loop sleeps
        int skips;                   // wakes that the back-off turns away
    };
    const Case cases[] = {
        {"a back-off of fractional seconds", 61.2345678, 0ns, 0},
        {"a wall clock stepped back while the loop sleeps", 61, 500us, 1},
    };
    // Clears the log mirror even when an ASSERT leaves the test early, so the hook cannot outlive
    // world.
    struct MirrorReset {
        ~MirrorReset() { Log::setMirror({}); }
    } mirrorReset;
    for (const auto& c : cases) {
        PollerWorld world;
        world.fetcher->push(FetchError::rateLimited(c.retryAfter));
        world.fetcher->push(reading());
        int skips = 0;
        // The clock goes on while a line is logged, as a real one does.
        Log::setMirror([&](const std::string&, SystemLogType, const std::string& line) {
            if (line.find("in 429 cooldown") != std::string::npos) {
                ++skips;
                world.clock->setWall(world.clock->now() + 1ms);
            }
        });
        world.poller->start();
        world.clock->advance(4s);
        ASSERT_EQ(world.fetcher->calls, 1) << c.name;
        // The last timer the loop asked for is the sleep after the 429.
        const auto sleep = world.clock->requested.back();
        EXPECT_GE(sleep, duration<double>(c.retryAfter)) << c.name;
        world.clock->advance(30s);
        // The wall clock is stepped back part way through the sleep. The timer still fires after
        // the same total duration, but the wall time is then behind the back-off end.
        world.clock->setWall(world.clock->now() - c.wallSteppedBack);
        world.clock->advance(sleep - 30s);
        EXPECT_EQ(skips, c.skips) << c.name;
        // Just after a turned-away wake, no fetch has happened yet. The next line expects it
        // within 1 s rather than 600 s, and the timer after the successful poll is the normal 600
        // s.
        EXPECT_EQ(world.fetcher->calls, c.skips == 0 ? 2 : 1) << c.name;
        world.clock->advance(1s);
        EXPECT_EQ(world.fetcher->calls, 2) << c.name << ": the poll waited for an interval";
        EXPECT_EQ(world.clock->requested.back(), ServiceClock::Duration(600s)) << c.name;
        world.poller->stop();
        Log::setMirror({});
    }
}

// One stored sample, with NULL text columns read as the string "NULL" so that rows compare as
// plain values.
struct Row {
    std::string bucket;
    std::string limitName;
    std::string planType;
    std::string sampleTimestamp;
    double used;
    double remaining;
    bool operator==(const Row&) const = default;
};

// Reads only this poller's rows, in insertion order, so each expected row matches the order in
// which windows were written.
std::vector<Row> claudeRows(DatabaseManager& database) {
    return database.pool().read([](SQLite::Database& db) {
        std::vector<Row> rows;
        SQLite::Statement query(db,
                                "SELECT bucket, IFNULL(limit_name, 'NULL'), IFNULL(plan_type, 'NULL'), "
                                "sample_timestamp, used_percent, remaining_percent FROM rate_limit_samples "
                                "WHERE source_kind = 'claude_oauth' ORDER BY id");
        while (query.executeStep()) {
            rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(),
                            query.getColumn(2).getString(), query.getColumn(3).getString(),
                            query.getColumn(4).getDouble(), query.getColumn(5).getDouble()});
        }
        return rows;
    });
}

// The first snapshot has no tier and no five-hour window, so only two rows are written. Its stale
// five-hour window is not stored, and plan_type is NULL. Used 104 is stored with remaining 0, and
// used 20 with remaining 80.
TEST(ClaudeUsagePollerTest, StoresOneRowPerWindowAfterTellingTheOwner) {
    test::TempDir dir;
    auto database = std::make_shared<DatabaseManager>(dir / "tallybrook.sqlite");
    PollerWorld world(database);
    ClaudeUsageSnapshot snapshot;
    snapshot.capturedAt = t0;
    snapshot.sevenDay = ClaudeUsageSnapshot::Window{104, t0 + hours(100), 604800};
    snapshot.sevenDaySonnet = ClaudeUsageSnapshot::Window{20, t0 + hours(90), 604800};
    snapshot.staleFiveHour = ClaudeUsageSnapshot::Window{50, t0 - hours(1), 18000};
    world.fetcher->push(snapshot);
    world.fetcher->push(reading("pro"));
    test::LogCapture log;
    world.poll();
    // The samples carry the reading's capturedAt, t0, not the clock time of the poll; the second
    // poll happens 60 s later and its rows still show t0.
    const std::string at = ISO8601::fractional.format(t0);
    EXPECT_EQ(claudeRows(*database), (std::vector<Row>{{"secondary", "NULL", "NULL", at, 104, 0},
                                                       {"secondary", "sonnet", "NULL", at, 20, 80}}));
    // The owner is told of the snapshot, and the success is logged, only once the rows exist.
    EXPECT_EQ(world.calls, std::vector<std::string>{"snapshot"});
    EXPECT_EQ(log.count({"event=claude_usage.poll.finish", "result=success"}), 1u);

    world.clock->advance(seconds(60));
    world.poll();
    const auto rows = claudeRows(*database);
    // The second reading adds a primary and a secondary row after the first two, so rows[2] is its
    // five-hour window: plan "pro", 42 used and 58 remaining.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2], (Row{"primary", "NULL", "pro", at, 42, 58}))
        << rows[2].bucket << " " << rows[2].limitName << " " << rows[2].planType << " " << rows[2].used;
}

// With the table gone, the owner still gets the reading first and then a storage error. The poll
// logs a failure and no finish event.
TEST(ClaudeUsagePollerTest, AStorageFailureReachesTheOwnerAfterTheReading) {
    test::TempDir dir;
    auto database = std::make_shared<DatabaseManager>(dir / "tallybrook.sqlite");
    database->pool().write([](SQLite::Database& db) { db.exec("DROP TABLE rate_limit_samples"); });
    PollerWorld world(database);
    world.fetcher->push(reading());
    test::LogCapture log;
    world.poll();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"snapshot", "error"}));
    EXPECT_EQ(log.count({"event=claude_usage.poll.fail", "result=failure"}), 1u);
    EXPECT_EQ(log.count({"event=claude_usage.poll.finish"}), 0u);
}

} // namespace
} // namespace tb
