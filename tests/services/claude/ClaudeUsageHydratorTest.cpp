/*
 * Tests that ClaudeUsageHydrator::loadLatest rebuilds the newest Claude usage snapshot from rows
 * in rate_limit_samples. HydratorWorld owns a temporary database. Its insert writes raw rows, so a
 * test can store any mix of kinds, buckets, limit names and malformed reset times. Its load runs
 * loadLatest, fails the test on any error and returns the snapshot or nothing. The cases cover an
 * empty or foreign table, a round trip through ClaudeUsagePoller::persist, how rows are placed
 * into slots, a five-hour window that has already ended, and a dropped table.
 */
#include "services/claude/ClaudeUsageHydrator.h"

#include "ClaudeTestSupport.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "services/claude/ClaudeUsagePoller.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {
namespace {

using namespace std::chrono;
using Window = ClaudeUsageSnapshot::Window;

// A fixed instant keeps every stored timestamp and expected window the same on every run.
const system_clock::time_point t0 = system_clock::time_point(seconds(1'900'000'000));

// Uses the same fractional ISO 8601 form that the poller tests expect in sample_timestamp, so
// hand-written rows look like stored ones.
std::string at(system_clock::time_point time) {
    return ISO8601::fractional.format(time);
}

struct HydratorWorld {
    test::TempDir dir;
    // Declared after dir, so the directory exists before the database file is opened and is
    // removed only after the database is destroyed.
    std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>(dir / "tallybrook.sqlite");

    // A null bucket detail (limitName, planType) or an empty used value is stored as SQL NULL, and
    // remaining_percent is always 0. resetsAt is a raw string so that tests can store values that
    // cannot be parsed.
    void insert(const std::string& kind, const char* bucket, const char* limitName, const char* planType,
                system_clock::time_point sampleTime, const std::string& resetsAt,
                std::optional<double> used = 10) {
        database->pool().write([&](SQLite::Database& db) {
            SQLite::Statement statement(
                db, "INSERT INTO rate_limit_samples (source_kind, bucket, sample_timestamp, "
                    "plan_type, limit_name, resets_at, used_percent, remaining_percent) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, 0)");
            statement.bind(1, kind);
            statement.bind(2, bucket);
            statement.bind(3, at(sampleTime));
            // The overload of bind that takes only an index binds NULL, so a null pointer becomes
            // a NULL column rather than an empty string.
            planType ? statement.bind(4, planType) : statement.bind(4);
            limitName ? statement.bind(5, limitName) : statement.bind(5);
            statement.bind(6, resetsAt);
            used ? statement.bind(7, *used) : statement.bind(7);
            statement.exec();
        });
    }

    // outcomeOf runs the task to its end. An error counts as a test failure, but the value is
    // still returned. value_or flattens the task's optional result into a single optional
    // snapshot.
    std::optional<ClaudeUsageSnapshot> load() {
        const auto outcome = test::outcomeOf(ClaudeUsageHydrator::loadLatest(database));
        EXPECT_FALSE(outcome.error);
        return outcome.value.value_or(std::nullopt);
    }
};

// Rows whose source_kind is "live" or "jsonl" are expected to be ignored, just as an empty table
// is, so loadLatest reads only its own kind.
TEST(ClaudeUsageHydratorTest, NothingStoredOrOnlyOtherKindsGiveNothing) {
    HydratorWorld world;
    EXPECT_EQ(world.load(), std::nullopt);
    world.insert("live", "primary", nullptr, nullptr, t0, at(t0 + hours(1)));
    world.insert("jsonl", "secondary", nullptr, nullptr, t0, at(t0 + hours(1)));
    EXPECT_EQ(world.load(), std::nullopt);
}

TEST(ClaudeUsageHydratorTest, RebuildsWhatThePollerStored) {
    HydratorWorld world;
    ClaudeUsageSnapshot stored;
    stored.capturedAt = t0;
    stored.tier = "max";
    stored.fiveHour = Window{42, t0 + hours(3), 18000};
    stored.sevenDay = Window{10, t0 + hours(100), 604800};
    stored.sevenDayOpus = Window{20, t0 + hours(90), 604800};
    stored.sevenDaySonnet = Window{30, t0 + hours(80), 604800};
    // Writes through the poller's own persist, so this checks that persist and loadLatest agree on
    // every field, including tier and all four windows.
    world.database->pool().write([&](SQLite::Database& db) { ClaudeUsagePoller::persist(db, stored); });
    EXPECT_EQ(world.load(), stored);
}

// Expected picks: the secondary row with no limit name fills sevenDay with its used value 5 and a
// 604800 s length. The tier comes from the "pro" row. Neither the "Opus" nor the "haiku" row fills
// a model slot, and the sonnet row with an unparseable reset is skipped.
TEST(ClaudeUsageHydratorTest, SlotsTierAndSkippedRows) {
    HydratorWorld world;
    world.insert("claude_oauth", "secondary", nullptr, nullptr, t0, at(t0 + hours(9)), 5);
    world.insert("claude_oauth", "secondary", "Opus", "pro", t0, at(t0 + hours(9)));
    world.insert("claude_oauth", "secondary", "haiku", "max", t0, at(t0 + hours(9)));
    world.insert("claude_oauth", "secondary", "sonnet", nullptr, t0, "not a date");
    const auto snapshot = world.load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->tier, "pro");
    EXPECT_EQ(snapshot->sevenDay, (Window{5, t0 + hours(9), 604800}));
    EXPECT_EQ(snapshot->sevenDayOpus, std::nullopt);
    EXPECT_EQ(snapshot->sevenDaySonnet, std::nullopt);
    EXPECT_EQ(snapshot->capturedAt, t0);
}

// An older primary row, sampled five hours before the latest capture at t0, must move to
// staleFiveHour once its reset is at or before t0. It must also move there when the latest reading
// has no usable window. While the reset is still ahead of t0, the row is dropped.
TEST(ClaudeUsageHydratorTest, AnEarlierEndedFiveHourWindowBecomesStale) {
    struct Case {
        const char* name;
        bool latestHasUsableWindow;
        system_clock::time_point earlierReset;
        bool expectStale;
    };
    const Case cases[] = {
        {"ended before the latest capture", true, t0 - minutes(10), true},
        {"ended exactly at the capture", true, t0, true},
        {"still running at the capture", true, t0 + minutes(10), false},
        {"latest reading has no usable window", false, t0 - minutes(10), true},
    };
    for (const auto& c : cases) {
        HydratorWorld world;
        // Primary bucket rows become five-hour windows, so the stale window expected below has the
        // 18000 s length and the stored used value 66.
        world.insert("claude_oauth", "primary", nullptr, nullptr, t0 - hours(5), at(c.earlierReset), 66);
        world.insert("claude_oauth", "secondary", nullptr, nullptr, t0,
                     c.latestHasUsableWindow ? at(t0 + hours(50)) : "garbage");
        const auto snapshot = world.load();
        if (!c.expectStale && !c.latestHasUsableWindow) {
            EXPECT_EQ(snapshot, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(snapshot) << c.name;
        EXPECT_EQ(snapshot->fiveHour, std::nullopt) << c.name;
        EXPECT_EQ(snapshot->staleFiveHour,
                  c.expectStale ? std::optional(Window{66, c.earlierReset, 18000}) : std::nullopt)
            << c.name;
        // A "garbage" reset on the latest row leaves sevenDay empty while the stale five-hour
        // window is still reported.
        EXPECT_EQ(snapshot->sevenDay.has_value(), c.latestHasUsableWindow) << c.name;
    }
}

// With the table dropped, loadLatest must fail the task rather than report that nothing is stored.
TEST(ClaudeUsageHydratorTest, AMissingTableIsThrownToTheCaller) {
    HydratorWorld world;
    world.database->pool().write([](SQLite::Database& db) { db.exec("DROP TABLE rate_limit_samples"); });
    const auto outcome = test::outcomeOf(ClaudeUsageHydrator::loadLatest(world.database));
    EXPECT_TRUE(outcome.error);
}

} // namespace
} // namespace tb
