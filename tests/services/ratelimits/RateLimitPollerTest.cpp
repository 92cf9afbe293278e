/*
 * Exercises RateLimitPoller's single polls (minimum gap, 429 back-off, fetch timeout), its
 * delivery-then-storage of readings and its start/stop loop. A ScriptedFetcher stands in for the
 * Codex read. A FakeServiceClock fires sleeps and timeouts only when the test advances it, and a
 * DatabaseManager in a temporary directory holds rate_limit_samples. The callback each poller gets
 * records the snapshot together with the row count at that moment, which shows whether rows were
 * written before or after delivery.
 */
#include "services/ratelimits/RateLimitPoller.h"

#include "core/log/SystemLog.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "services/appserver/AppServerClient.h"
#include "services/appserver/FakeServiceClock.h"
#include "support/TempDir.h"
#include "support/UnprivilegedChild.h"

#include <deque>
#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/stat.h>

// Payloads are spelled with designated initializers; unnamed members stay empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tb {
namespace {

using namespace std::chrono_literals;
using Outcome = RateLimitPoller::PollOutcome;
using Skip = RateLimitPoller::SkipReason;

// Answers each read with the next scripted step; a held step waits until the
// test releases it.
class ScriptedFetcher final : public CodexRateLimitsFetching {
public:
    // By default a step returns an empty payload. Setting error makes the read throw instead, and
    // hold parks the read until releaseAll.
    struct Step {
        std::optional<RateLimitsPayload> payload = RateLimitsPayload{};
        std::exception_ptr error = nullptr;
        bool hold = false;
    };

    // Each call is counted. Once the script is used up, every read is a default success.
    QCoro::Task<RateLimitsPayload> readRateLimits() override {
        ++calls;
        // The step is copied before pop_front, so it stays valid after it leaves the deque.
        Step step = steps.empty() ? Step{} : steps.front();
        if (!steps.empty()) {
            steps.pop_front();
        }
        if (step.hold) {
            auto wake = std::make_shared<WakeUp>();
            held.push_back(wake);
            co_await wake->wait();
        }
        if (step.error) {
            std::rethrow_exception(step.error);
        }
        co_return *step.payload;
    }

    void releaseAll() {
        // std::exchange empties held before any wake fires, so a hold added while firing goes into
        // the fresh vector rather than the one being walked.
        for (auto& wake : std::exchange(held, {})) {
            wake->fire();
        }
    }

    std::deque<Step> steps;
    std::vector<std::shared_ptr<WakeUp>> held;
    int calls = 0;
};

// The code -32000 is not 429, so only the message text can mark this error as a rate limit.
ScriptedFetcher::Step rateLimited(const std::string& message) {
    return {std::nullopt,
            std::make_exception_ptr(AppServerClient::ClientError::rpcError({-32000, message, {}}))};
}

// A launch failure is a failure that is not a rate limit, which lets tests check that the back-off
// count stays unchanged.
ScriptedFetcher::Step failing(const std::string& message) {
    return {std::nullopt, std::make_exception_ptr(AppServerClient::ClientError::launchFailed(message))};
}

// Builds a main group and one named "GPT-5" group, each with an 18000 s and a 604800 s window. The
// main used values 112.5 and -5 fall outside 0..100, so the tests can see how storage treats them.
RateLimitsPayload fullReading() {
    auto group = [](double primaryUsed, double secondaryUsed) {
        return RateLimitGroup{.primaryWindow = RateLimitWindow{primaryUsed, 18000, 1750003600},
                              .secondaryWindow = RateLimitWindow{secondaryUsed, 604800, 1750500000}};
    };
    return RateLimitsPayload{
        .planType = "plus",
        .rateLimit = group(112.5, -5),
        .additionalRateLimits = std::vector<AdditionalRateLimit>{{"GPT-5", "codex", group(10, 20)}},
    };
}

class RateLimitPollerTest : public ::testing::Test {
protected:
    // The database file sits under a Tallybrook subdirectory, the same path the read-only test
    // changes the mode of.
    RateLimitPollerTest() : database(dir.path() / "Tallybrook" / "tallybrook.sqlite") {}

    std::unique_ptr<RateLimitPoller> makePoller(std::chrono::seconds interval = 300s,
                                                DatabaseManager* storedIn = nullptr) {
        // The 30s argument is the fetch bound that the timeout test runs into.
        return std::make_unique<RateLimitPoller>(
            fetcher, storedIn != nullptr ? *storedIn : database, interval, 30s,
            [this](RateLimitSnapshot snapshot) -> QCoro::Task<void> {
                delivered.push_back(snapshot);
                // After the table is dropped, the count query throws, and -1 is recorded in its
                // place.
                try {
                    rowsAtDelivery.push_back(rowCount());
                } catch (const std::exception&) {
                    rowsAtDelivery.push_back(-1);
                }
                co_return;
            },
            clock);
    }

    // Drives pollOnce to completion through the event loop. If it produced no value, a default
    // Outcome is returned.
    Outcome poll(RateLimitPoller& poller, bool forced = false) {
        auto outcome = test::start(poller.pollOnce(std::string("test"), forced));
        EXPECT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
        // gtest builds the streamed message only when the check fails, so the rethrow runs only
        // when an error was captured.
        EXPECT_FALSE(outcome->error) << "pollOnce must not throw: " << [&]() -> std::string {
            try {
                std::rethrow_exception(outcome->error);
            } catch (const std::exception& e) {
                return e.what();
            } catch (...) {
                return "?";
            }
        }();
        return outcome->value.value_or(Outcome{});
    }

    std::int64_t rowCount() {
        return database.pool().read([](SQLite::Database& db) {
            return db.execAndGet("SELECT COUNT(*) FROM rate_limit_samples").getInt64();
        });
    }

    static void expectSkip(const Outcome& outcome, const Skip& expected) {
        ASSERT_EQ(outcome.kind, Outcome::Kind::skipped) << outcome.failure;
        ASSERT_TRUE(outcome.skipReason);
        EXPECT_EQ(*outcome.skipReason, expected);
    }

    Skip cooldown(std::int64_t remaining, ServiceClock::WallTime until) {
        return Skip{.kind = Skip::Kind::rateLimitCooldown, .remainingSeconds = remaining, .until = until};
    }

    test::TempDir dir;
    DatabaseManager database;
    test::FakeServiceClock clock;
    ScriptedFetcher fetcher;
    std::vector<RateLimitSnapshot> delivered;
    std::vector<std::int64_t> rowsAtDelivery;
};

// A failed fetch at t0 still sets the last attempt, so at 10 s an unforced poll is skipped. The
// forced poll at 10 s becomes the new last attempt, and 60 s later the gap is exactly met. Skipped
// polls never fetch, which leaves 3 calls.
TEST_F(RateLimitPollerTest, UnforcedPollsKeepSixtySecondsApartFromTheLastAttempt) {
    auto poller = makePoller();
    fetcher.steps = {failing("boom")};
    EXPECT_EQ(poll(*poller).kind, Outcome::Kind::failure);
    clock.advance(10s);
    expectSkip(poll(*poller),
               Skip{.kind = Skip::Kind::minimumGap, .elapsedSeconds = 10, .minimumSeconds = 60});
    // A failed attempt counts too; a forced poll ignores the gap.
    EXPECT_EQ(poll(*poller, true).kind, Outcome::Kind::success);
    clock.advance(60s);
    EXPECT_EQ(poll(*poller).kind, Outcome::Kind::success);
    EXPECT_EQ(fetcher.calls, 3);

    // A wall clock set back: negative elapsed time until it has caught up.
    clock.setWall(clock.now() - 100s);
    expectSkip(poll(*poller),
               Skip{.kind = Skip::Kind::minimumGap, .elapsedSeconds = -100, .minimumSeconds = 60});
    EXPECT_EQ(poll(*poller, true).kind, Outcome::Kind::success);
}

// Each step clears any back-off and moves 61 s, so neither rule skips the poll before it fetches.
// The count of consecutive 429s gives 300 s for the first and 1800 s after that. A named wait
// overrides this but is raised to at least 60 s, and an infinite wait is capped at 1,000,000,000
// s.
TEST_F(RateLimitPollerTest, BackOffIs300Then1800NeverUnder60AndASuccessClearsIt) {
    auto poller = makePoller();
    struct Step {
        const char* name;
        ScriptedFetcher::Step fetch;
        std::optional<std::int64_t> backoff; // none: not a rate-limit skip
        std::int64_t countAfter;
    };
    const std::vector<Step> steps = {
        {"first 429", rateLimited("HTTP 429 Too Many Requests"), 300, 1},
        {"second", rateLimited("rate limited"), 1800, 2},
        {"another kind of failure keeps the count", failing("boom"), std::nullopt, 2},
        {"third", rateLimited("429"), 1800, 3},
        {"success clears", {}, std::nullopt, 0},
        {"first again", rateLimited("Too many requests"), 300, 1},
        {"named wait", rateLimited("429 Retry-After: 120"), 120, 2},
        {"named wait under the floor", rateLimited("429 retry after 30"), 60, 3},
        {"fractional wait under the floor", rateLimited("429, retry in ~12.5s"), 60, 4},
        {"a wait too large to hold is bounded", rateLimited("429 Retry-After: 9" + std::string(400, '9')),
         1'000'000'000, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        poller->setCooldownToPastForTest();
        clock.advance(61s);
        fetcher.steps = {step.fetch};
        const auto startedAt = clock.now();
        Outcome outcome = poll(*poller);
        if (step.backoff) {
            // The back-off runs from the poll's start time, and the skip reports both its length
            // and its end.
            expectSkip(outcome, cooldown(*step.backoff, startedAt + std::chrono::seconds(*step.backoff)));
            EXPECT_EQ(poller->cooldownUntilForTest(), startedAt + std::chrono::seconds(*step.backoff));
        } else {
            EXPECT_NE(outcome.kind, Outcome::Kind::skipped);
        }
        EXPECT_EQ(poller->consecutiveRateLimitsForTest(), step.countAfter);
    }
    // One fetch per step shows that no step was turned away before fetching.
    EXPECT_EQ(fetcher.calls, static_cast<int>(steps.size()));
}

// The 429 arrives 20 s into the fetch, yet the back-off ends 300 s after the poll began, not 320
// s. Then 220.1 s more brings the clock to 240.1 s, so 59.9 s remain. That is reported as 59 whole
// seconds and also becomes the loop's next delay. Another 59.9 s lands exactly on the end, and the
// forced poll runs.
TEST_F(RateLimitPollerTest, ARunningBackOffSkipsForcedPollsAndRunsFromThePollsStart) {
    auto poller = makePoller();
    fetcher.steps = {
        {std::nullopt,
         std::make_exception_ptr(AppServerClient::ClientError::rpcError({-32000, "HTTP 429", {}})), true}};
    const auto startedAt = clock.now();
    auto outcome = test::start(poller->pollOnce(std::nullopt, true));
    ASSERT_TRUE(test::processEventsUntil([&] { return fetcher.held.size() == 1; }));
    clock.advance(20s);
    fetcher.releaseAll();
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    expectSkip(*outcome->value, cooldown(300, startedAt + 300s));

    clock.advance(std::chrono::milliseconds(280'000 - 59'900));
    expectSkip(poll(*poller, true), cooldown(59, startedAt + 300s));
    EXPECT_EQ(poller->nextDelayOverrideSecondsForTest(), 59);
    EXPECT_EQ(fetcher.calls, 1);
    clock.advance(59'900ms);
    EXPECT_EQ(poll(*poller, true).kind, Outcome::Kind::success);
}

// The fetch is still pending at 29 s and fails exactly at the 30 s bound. An answer released
// afterwards reaches no callback.
TEST_F(RateLimitPollerTest, AFetchThatOutlastsItsBoundFailsAtTheBound) {
    auto poller = makePoller();
    fetcher.steps = {{RateLimitsPayload{}, nullptr, true}};
    auto outcome = test::start(poller->pollOnce());
    ASSERT_TRUE(test::processEventsUntil([&] { return fetcher.held.size() == 1; }));
    clock.advance(29s);
    EXPECT_FALSE(outcome->done);
    clock.advance(1s);
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value->kind, Outcome::Kind::failure);
    EXPECT_EQ(outcome->value->failure, "Codex rate-limit fetch timed out");
    // The late answer is dropped.
    fetcher.releaseAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.empty());
}

// An eight-day-old live row is seeded. The callback sees 1 row, so delivery happens before the
// write. Afterwards only the four new rows remain, so the old row was pruned.
TEST_F(RateLimitPollerTest, AReadingIsDeliveredThenStoredAsLiveRowsAndOldRowsPruned) {
    const std::string old = ISO8601::fractional.format(clock.now() - std::chrono::hours(24 * 8));
    database.pool().write([&](SQLite::Database& db) {
        db.exec(
            "INSERT INTO rate_limit_samples (source_kind, bucket, sample_timestamp, resets_at, used_percent, "
            "remaining_percent) VALUES ('live', 'primary', '" +
            old + "', '" + old + "', 1, 99)");
    });
    auto poller = makePoller();
    fetcher.steps = {{fullReading()}};
    Outcome outcome = poll(*poller);
    ASSERT_EQ(outcome.kind, Outcome::Kind::success) << outcome.failure;
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(rowsAtDelivery, std::vector<std::int64_t>{1});
    EXPECT_EQ(delivered[0].capturedAt, clock.now());

    const std::string captured = ISO8601::fractional.format(clock.now());
    auto rows = database.pool().read([](SQLite::Database& db) {
        std::vector<std::string> rows;
        SQLite::Statement query(
            db, "SELECT source_kind, IFNULL(source_session_id, 'NULL'), bucket, sample_timestamp, "
                "plan_type, IFNULL(limit_name, 'NULL'), window_start, resets_at, used_percent, "
                "remaining_percent FROM rate_limit_samples ORDER BY id");
        // Joins the ten columns with '|', with NULLs shown as the word NULL, so each row compares
        // as one string.
        while (query.executeStep()) {
            std::string row;
            for (int i = 0; i < 10; ++i) {
                row += query.getColumn(i).getString() + (i < 9 ? "|" : "");
            }
            rows.push_back(row);
        }
        return rows;
    });
    // window_start is resets_at minus the window length. remaining_percent is 100 minus used,
    // floored at 0: 112.5 gives 0.0 and -5 gives 105.0. Used values are stored unclamped,
    // limit_name is NULL for the main group and the name for the named group, and source_kind is
    // live.
    const std::string fiveHourReset = "2025-06-15T16:06:40.000Z|";
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "live|NULL|primary|" + captured + "|plus|NULL|2025-06-15T11:06:40.000Z|" +
                            fiveHourReset + "112.5|0.0",
                        "live|NULL|secondary|" + captured +
                            "|plus|NULL|2025-06-14T10:00:00.000Z|"
                            "2025-06-21T10:00:00.000Z|-5.0|105.0",
                        "live|NULL|primary|" + captured + "|plus|GPT-5|2025-06-15T11:06:40.000Z|" +
                            fiveHourReset + "10.0|90.0",
                        "live|NULL|secondary|" + captured +
                            "|plus|GPT-5|2025-06-14T10:00:00.000Z|"
                            "2025-06-21T10:00:00.000Z|20.0|80.0",
                    }));
}

// The 429 poll delivers nothing. The next poll fetches, delivers and then fails to write, and its
// outcome carries the SQLite error. Because the fetch itself succeeded, the back-off and the 429
// count are still cleared.
TEST_F(RateLimitPollerTest, AFailedWriteFailsThePollAfterTheCallbackAndClearsTheBackOff) {
    auto poller = makePoller();
    fetcher.steps = {rateLimited("429")};
    poll(*poller);
    ASSERT_TRUE(poller->cooldownUntilForTest());
    database.pool().write([](SQLite::Database& db) { db.exec("DROP TABLE rate_limit_samples"); });
    poller->setCooldownToPastForTest();
    clock.advance(61s);
    fetcher.steps = {{fullReading()}};
    Outcome outcome = poll(*poller);
    EXPECT_EQ(outcome.kind, Outcome::Kind::failure);
    EXPECT_NE(outcome.failure.find("no such table"), std::string::npos) << outcome.failure;
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(poller->cooldownUntilForTest());
    EXPECT_EQ(poller->consecutiveRateLimitsForTest(), 0);
}

TEST_F(RateLimitPollerTest, WhileTheDatabaseIsReadOnlyAReadingIsDeliveredAndNoWriteIsTried) {
    // Mode 0400 refuses writes only to a process that the permission bits bind, so the body is
    // skipped whenever ranAgainUnprivileged reports true.
    if (test::ranAgainUnprivileged()) {
        return;
    }
    const std::filesystem::path url = dir.path() / "Tallybrook" / "tallybrook.sqlite";
    ASSERT_EQ(::chmod(url.c_str(), 0400), 0);
    DatabaseManager readOnly(url);
    ASSERT_TRUE(readOnly.pool().isReadOnly());
    auto poller = makePoller(300s, &readOnly);
    fetcher.steps = {{fullReading()}};
    Outcome outcome = poll(*poller);
    EXPECT_EQ(outcome.kind, Outcome::Kind::success) << outcome.failure;
    EXPECT_EQ(delivered.size(), 1u);
    // The count is read through the writable manager on the same file, so zero rows shows that the
    // read-only poller never wrote.
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(RateLimitPollerTest, AReadingWithoutWindowsWritesNoRow) {
    auto poller = makePoller();
    // The default payload has no windows. The poll succeeds, and there is nothing to store.
    Outcome outcome = poll(*poller);
    EXPECT_EQ(outcome.kind, Outcome::Kind::success);
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(RateLimitPollerTest, TheLoopPollsAfterTwoSecondsThenAnIntervalAfterEachPoll) {
    auto poller = makePoller(300s);
    auto waitForSleep = [&] {
        // The loop is asleep when exactly one timer is pending and no fetch is held.
        return test::processEventsUntil([&] { return clock.pendingCount() == 1 && fetcher.held.empty(); });
    };
    // A second start adds no second loop: only one timer is ever pending.
    poller->start();
    poller->start();
    clock.advance(1999ms);
    EXPECT_EQ(fetcher.calls, 0);
    fetcher.steps = {{fullReading(), nullptr, true}};
    clock.advance(1ms);
    ASSERT_TRUE(test::processEventsUntil([&] { return fetcher.held.size() == 1; }));
    // A fetch of 5 s pushes the next poll back by as long.
    clock.advance(5s);
    fetcher.releaseAll();
    ASSERT_TRUE(waitForSleep());
    // The 300 s sleep starts only after the held fetch ends.
    EXPECT_EQ(clock.latestPendingDelay(), ServiceClock::Duration(300s));

    // A new interval applies from the next sleep.
    poller->updateInterval(600s);
    fetcher.steps = {rateLimited("429")};
    clock.advance(300s);
    ASSERT_TRUE(test::processEventsUntil([&] { return fetcher.calls == 2; }));
    ASSERT_TRUE(waitForSleep());
    // After a 429 the loop sleeps until the back-off ends, not the interval.
    EXPECT_EQ(clock.latestPendingDelay(), ServiceClock::Duration(300s));
    clock.advance(300s);
    ASSERT_TRUE(test::processEventsUntil([&] { return fetcher.calls == 3; }));
    ASSERT_TRUE(waitForSleep());
    EXPECT_EQ(clock.latestPendingDelay(), ServiceClock::Duration(600s));
    EXPECT_EQ(fetcher.calls, 3);
}

// After a back-off the loop polls at its end. A wake that the back-off turns
// away (a wall clock stepped back while the loop slept) waits for the end,
// even when the end passes while the skip is being logged; it never sleeps
// the whole interval.
TEST_F(RateLimitPollerTest, AfterABackOffTheLoopPollsAtItsEndNotAnIntervalLater) {
    // In the first case the fractional back-off is slept out and the poll runs at its end with no
    // skip. In the second case the wall is set back 500 µs mid-sleep, so the wake lands just
    // before the end and is turned away. The log mirror then moves the wall 1 ms past the end, and
    // the loop must wait out only that remainder.
    struct Case {
        const char* name;
        const char* error;
        std::chrono::nanoseconds wallSteppedBack; // while the loop sleeps
        int skips;                                // wakes that the back-off turns away
    };
    const Case cases[] = {
        {"a back-off of fractional seconds", "429 Too Many Requests, retry-after: 61.2345678", 0ns, 0},
        {"a wall clock stepped back while the loop sleeps", "429 Too Many Requests, retry-after: 61", 500us,
         1},
    };
    // Clears the log mirror even when an ASSERT leaves the test early, so the lambda holding
    // references to locals is not left installed.
    struct MirrorReset {
        ~MirrorReset() { Log::setMirror({}); }
    } mirrorReset;
    for (const auto& c : cases) {
        auto poller = makePoller(600s);
        // Each case makes a new poller, but the fetcher and the delivered list carry over, so
        // counts are taken relative to this baseline.
        const int before = fetcher.calls;
        const std::size_t deliveredBefore = delivered.size();
        fetcher.steps = {rateLimited(c.error), {fullReading()}};
        int skips = 0;
        // The clock goes on while a line is logged, as a real one does.
        Log::setMirror([&](const std::string&, SystemLogType, const std::string& line) {
            if (line.find("in 429 cooldown") != std::string::npos) {
                ++skips;
                clock.setWall(clock.now() + 1ms);
            }
        });
        poller->start();
        clock.advance(2s);
        ASSERT_TRUE(test::processEventsUntil([&] {
            return fetcher.calls == before + 1 && clock.pendingCount() == 1;
        })) << c.name;
        // This delay is the back-off the loop chose after the 429.
        const auto sleep = *clock.latestPendingDelay();
        clock.advance(30s);
        // Splitting the advance puts the wall step in the middle of the sleep.
        clock.setWall(clock.now() - c.wallSteppedBack);
        clock.advance(sleep - 30s);
        EXPECT_EQ(skips, c.skips) << c.name;
        EXPECT_EQ(fetcher.calls, before + (c.skips == 0 ? 2 : 1)) << c.name;
        // One more second is enough for a short wait after the skip. A 600 s interval sleep would
        // leave the reading undelivered.
        clock.advance(1s);
        ASSERT_TRUE(test::processEventsUntil([&] {
            return delivered.size() == deliveredBefore + 1 && clock.pendingCount() == 1;
        })) << c.name
            << ": the poll waited for an interval";
        EXPECT_EQ(fetcher.calls, before + 2) << c.name;
        EXPECT_EQ(clock.latestPendingDelay(), ServiceClock::Duration(600s)) << c.name;
        poller->stop();
        Log::setMirror({});
    }
}

// A stop during the initial 2 s wait cancels it, so nothing fetches even 11 s later. After a
// restart the 2 s wait begins again. A stop during a held fetch clears every timer and drops the
// late reading, but lastAttemptAt is already set.
TEST_F(RateLimitPollerTest, StopEndsTheLoopAndARestartWaitsTwoSecondsAgain) {
    auto poller = makePoller();
    poller->start();
    clock.advance(1s);
    poller->stop();
    clock.advance(10s);
    EXPECT_EQ(fetcher.calls, 0);

    poller->start();
    fetcher.steps = {{RateLimitsPayload{}, nullptr, true}};
    clock.advance(2s);
    ASSERT_TRUE(test::processEventsUntil([&] { return fetcher.held.size() == 1; }));
    poller->stop();
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_TRUE(poller->lastAttemptAtForTest());
    fetcher.releaseAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(poller->isRunning());
}

// Destroying the poller while its fetch is held still lets the task finish. It reports a failure
// and calls no callback.
TEST_F(RateLimitPollerTest, APollOutlivingItsPollerTouchesNothingOfIt) {
    auto poller = makePoller();
    fetcher.steps = {{fullReading(), nullptr, true}};
    auto outcome = test::start(poller->pollOnce());
    ASSERT_TRUE(test::processEventsUntil([&] { return fetcher.held.size() == 1; }));
    poller.reset();
    fetcher.releaseAll();
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value->kind, Outcome::Kind::failure);
    EXPECT_TRUE(delivered.empty());
}

} // namespace
} // namespace tb
