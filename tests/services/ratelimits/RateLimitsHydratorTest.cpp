/*
 * Tests RateLimitsHydrator::loadLatest, which rebuilds the newest RateLimitSnapshot from stored
 * rate_limit_samples rows. A Sample gives a row as offsets from a fixed base time. record turns it
 * into a RateLimitSampleRecord and derives resets_at, window_start and remaining_percent, and load
 * replaces the table with those rows before reading them back.
 */
#include "services/ratelimits/RateLimitsHydrator.h"

#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/RateLimitSampleRecord.h"
#include "services/appserver/FakeServiceClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;
using Window = RateLimitSnapshot::Window;

const Time base = *ISO8601::parse("2025-06-15T10:00:00Z");

std::string at(std::chrono::seconds offset) {
    return ISO8601::fractional.format(base + offset);
}

// The defaults describe a live primary row sampled at base, resetting in 18000 s with an 18000 s
// window, and 10% used.
struct Sample {
    std::string kind = "live";
    std::string bucket = "primary";
    std::chrono::seconds sampledAt{0};
    std::chrono::seconds resetIn{18000};
    std::optional<std::chrono::seconds> windowLength = std::chrono::seconds(18000);
    double used = 10;
    std::optional<std::string> limitName{};
    std::optional<std::string> plan{};
    std::optional<std::string> session{};
};

RateLimitSampleRecord record(const Sample& s) {
    RateLimitSampleRecord r;
    r.sourceKind = s.kind;
    r.sourceSessionId = s.session;
    r.bucket = s.bucket;
    r.sampleTimestamp = at(s.sampledAt);
    r.planType = s.plan;
    r.limitName = s.limitName;
    // window_start is written only when a window length is set, and leaving it empty gives the
    // legacy rows. With the defaults it is 0 + 18000 − 18000, which is base itself.
    if (s.windowLength) {
        r.windowStart = at(s.sampledAt + s.resetIn - *s.windowLength);
    }
    r.resetsAt = at(s.sampledAt + s.resetIn);
    r.usedPercent = s.used;
    r.remainingPercent = 100 - s.used;
    return r;
}

Sample weekly(Sample s) {
    s.bucket = "secondary";
    s.resetIn = 604800s;
    s.windowLength = 604800s;
    return s;
}

class RateLimitsHydratorTest : public ::testing::Test {
protected:
    RateLimitsHydratorTest() : database(dir.path() / "tallybrook.sqlite") {}

    std::optional<RateLimitSnapshot> load(const std::vector<Sample>& samples) {
        database.pool().write([&](SQLite::Database& db) {
            db.exec("DELETE FROM rate_limit_samples");
            for (const Sample& sample : samples) {
                record(sample).insert(db);
            }
        });
        // The time passed in lies 999 hours after base, later than every sample.
        return RateLimitsHydrator::loadLatest(database.pool(), base + 999h);
    }

    test::TempDir dir;
    DatabaseManager database;
};

// The expected window resets 18000 s after its sample, matching record's resets_at for the
// defaults.
Window fiveHour(double used, std::chrono::seconds sampledAt = 0s) {
    return Window{used, 18000, base + sampledAt + 18000s};
}

Window week(double used, std::chrono::seconds sampledAt = 0s) {
    return Window{used, 604800, base + sampledAt + 604800s};
}

// Only rows at the newest sample time are used, and at equal times live beats jsonl. Among
// duplicate rows the highest id wins. The slot is chosen by window length rather than bucket name,
// and a 3600 s window fits neither. A legacy primary fills the five-hour slot only beside a paired
// secondary. A reset 21600 s away, more than a five-hour window holds, puts it in the weekly slot
// with length 604800.
TEST_F(RateLimitsHydratorTest, RestoresTheNewestReadingOfEachLimit) {
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        std::optional<Window> primary;
        std::optional<Window> secondary;
    };
    const std::vector<Case> cases = {
        {"newer jsonl beats older live",
         {{.used = 1},
          weekly({.used = 2}),
          {.kind = "jsonl", .sampledAt = 300s, .used = 3},
          weekly({.kind = "jsonl", .sampledAt = 300s, .used = 4})},
         fiveHour(3, 300s),
         week(4, 300s)},
        {"the newest time may be one bucket's alone",
         {{.used = 1}, weekly({.sampledAt = 300s, .used = 2})},
         std::nullopt,
         week(2, 300s)},
        {"live beats jsonl at the same time",
         {{.kind = "jsonl", .used = 3}, {.used = 1}, weekly({.used = 2})},
         fiveHour(1),
         week(2)},
        {"a reading written twice reads its highest id",
         {{.used = 1}, {.used = 7}},
         fiveHour(7),
         std::nullopt},
        {"window length decides the slot",
         {{.bucket = "secondary", .resetIn = 18000s, .windowLength = 18000s, .used = 5}},
         fiveHour(5),
         std::nullopt},
        {"a one-hour window is skipped",
         {{.resetIn = 3600s, .windowLength = 3600s}},
         std::nullopt,
         std::nullopt},
        {"legacy primary with a paired secondary",
         {{.kind = "jsonl", .windowLength = std::nullopt, .used = 5},
          weekly({.kind = "jsonl", .windowLength = std::nullopt, .used = 6})},
         fiveHour(5),
         week(6)},
        {"legacy primary alone is skipped",
         {{.kind = "jsonl", .windowLength = std::nullopt}},
         std::nullopt,
         std::nullopt},
        {"legacy primary resetting in six hours is weekly",
         {{.kind = "jsonl", .resetIn = 21600s, .windowLength = std::nullopt, .used = 8}},
         std::nullopt,
         Window{8, 604800, base + 21600s}},
        {"an empty limit name is a main window", {{.used = 9, .limitName = ""}}, fiveHour(9), std::nullopt},
        {"claude rows are never read", {{.kind = "claude_oauth"}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = load(c.samples);
        if (!c.primary && !c.secondary) {
            EXPECT_FALSE(snapshot);
            continue;
        }
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->primary, c.primary);
        EXPECT_EQ(snapshot->secondary, c.secondary);
        // None of these rows sets the reset-credits flag.
        EXPECT_FALSE(snapshot->resetCreditsAvailable);
    }
    // An empty table gives no snapshot at all.
    EXPECT_FALSE(load({}));
}

// The main windows come from the newest main rows at 600 s, which also set capturedAt and
// planType. Each named limit takes its own newest rows, here at 0 s and 60 s, even though they are
// older.
TEST_F(RateLimitsHydratorTest, NamedLimitsComeFromTheirOwnNewestReadings) {
    auto snapshot = load({
        {.sampledAt = 600s, .used = 1, .plan = "pro"},
        weekly({.sampledAt = 600s, .used = 2, .plan = "pro"}),
        {.sampledAt = 0s, .used = 3, .limitName = "GPT-5", .plan = "old"},
        weekly({.sampledAt = 60s, .used = 4, .limitName = "Spark", .session = "s1"}),
    });
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->capturedAt, base + 600s);
    EXPECT_EQ(snapshot->planType, "pro");
    EXPECT_EQ(snapshot->primary, fiveHour(1, 600s));
    ASSERT_EQ(snapshot->additional.size(), 2u);
    EXPECT_EQ(snapshot->additional[0],
              (RateLimitSnapshot::Additional{"GPT-5", std::nullopt, fiveHour(3), std::nullopt}));
    EXPECT_EQ(snapshot->additional[1],
              (RateLimitSnapshot::Additional{"Spark", std::nullopt, std::nullopt, week(4, 60s)}));

    // A snapshot is still returned when only named limits exist, with both main slots empty.
    auto onlyNamed = load({weekly({.limitName = "Spark"})});
    ASSERT_TRUE(onlyNamed);
    EXPECT_FALSE(onlyNamed->primary || onlyNamed->secondary);
    EXPECT_EQ(onlyNamed->additional.size(), 1u);
}

// The three rows have an unparseable resets_at, the bucket "weekly" and a non-numeric
// used_percent. Each is skipped, so nothing loads.
TEST_F(RateLimitsHydratorTest, RowsThatCannotBeReadAreSkipped) {
    database.pool().write([&](SQLite::Database& db) {
        db.exec(
            "INSERT INTO rate_limit_samples (source_kind, bucket, sample_timestamp, resets_at, used_percent, "
            "remaining_percent) VALUES ('live', 'primary', '" +
            at(0s) +
            "', 'not a time', 1, 99), "
            "('live', 'weekly', '" +
            at(0s) + "', '" + at(18000s) +
            "', 1, 99), "
            "('live', 'primary', '" +
            at(0s) + "', '" + at(18000s) + "', 'lots', 99)");
    });
    EXPECT_FALSE(RateLimitsHydrator::loadLatest(database.pool()));
}

// The overload taking a SerialWorker yields a task whose value is itself optional, hence the
// double check.
TEST_F(RateLimitsHydratorTest, LoadsOffTheCallingThread) {
    load({{.used = 42}, weekly({.used = 43})});
    SerialWorker worker;
    auto outcome = test::start(RateLimitsHydrator::loadLatest(database, worker));
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value && *outcome->value);
    EXPECT_EQ((*outcome->value)->primary->usedPercent, 42);
}

} // namespace
} // namespace tb
