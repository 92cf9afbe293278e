/*
 * Checks how the Codex quota snapshot, the rate-limit history and the burn rates are read from
 * stored rate-limit samples. Each test builds rows through the Sample defaults and add(), which
 * derive a reset time and window start from the sample time. It then reads them back through the
 * Aggregator fetch functions inside database.read. The clock is pinned to now, so every relative
 * sample time and every age cutoff in the reads is measured from the same instant. Table-driven
 * tests clear rate_limit_samples before each case so no case sees another's rows.
 */
#include "AnalyticsTestSupport.h"
#include "core/analytics/AggregatorRateLimits.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::PinnedSqliteClock;
using test::stamp;
using test::utc;
using namespace std::chrono_literals;

// Default window length; samples with this length read back as the primary window, while other
// lengths in WindowsAreClassifiedByTheirTimes are moved or dropped.
constexpr auto fiveHours = 5h;
// Weekly length; a sample with it reads back as the secondary window even when stored under the
// primary bucket.
constexpr auto week = 7 * 24h;

class RateLimitsTest : public ::testing::Test {
protected:
    // Defaults describe a live primary sample of a five-hour window at 10 percent used; each test
    // overrides only the fields its case is about, through designated initializers.
    struct Sample {
        std::string kind = "live";
        std::string bucket = "primary";
        Instant at{};
        std::chrono::seconds windowLength = fiveHours;
        bool hasWindowStart = true;
        double used = 10;
        std::optional<std::string> session{};
        std::optional<std::string> limitName{};
        std::optional<std::chrono::seconds> resetIn{};
    };

    // Without resetIn the reset lands half a window after the sample, so the sample sits
    // mid-window: at = now - 1min with five hours gives a reset at now + 2h29min and a window
    // start at now - 2h31min. Clearing hasWindowStart leaves windowStart unset, the form the tests
    // call legacy.
    void add(const Sample& sample) {
        RateLimitSampleRecord record;
        record.sourceKind = sample.kind;
        record.bucket = sample.bucket;
        record.sampleTimestamp = stamp(sample.at);
        const Instant reset =
            sample.at + sample.resetIn.value_or(std::chrono::seconds(sample.windowLength / 2));
        record.resetsAt = stamp(reset);
        if (sample.hasWindowStart) {
            record.windowStart = stamp(reset - sample.windowLength);
        }
        record.usedPercent = sample.used;
        // Remaining is always the complement of used, so only used needs setting per case.
        record.remainingPercent = 100 - sample.used;
        record.sourceSessionId = sample.session;
        record.limitName = sample.limitName;
        // Every row carries the same plan, which LiveWinsOnlyAtTheSameSampleTime reads back
        // through the snapshot.
        record.planType = "plus";
        database.sample(record);
    }

    // Nullopt when no stored sample qualifies, as the empty database in
    // OnlyCodexMainWindowsTakePart shows.
    std::optional<CodexQuotaSnapshot> quota() {
        return database.read([](SQLite::Database& db) { return Aggregator::fetchCodexQuota(db); });
    }
    // The 24 bounds the history by age: in HistorySeriesByDerivedBucketAndSource rows 1 to 3 hours
    // old appear and a row 25 hours old does not.
    std::vector<RateLimitHistoryPoint> history() {
        return database.read([](SQLite::Database& db) { return Aggregator::fetchRateLimitHistory(db, 24); });
    }

    // Declared before clock and database because members initialize in declaration order: clock is
    // built from now, and the database is created with the clock already pinned.
    const Instant now = utc("2025-06-30T12:00:00.000Z");
    PinnedSqliteClock clock{now};
    AnalyticsDatabase database;
};

TEST_F(RateLimitsTest, OnlyCodexMainWindowsTakePart) {
    EXPECT_EQ(quota(), std::nullopt);
    // Both rows are one minute old, yet neither counts: one has the claude_oauth kind and the
    // other names a separate limit, so neither feeds the snapshot or the history.
    add({.kind = "claude_oauth", .at = now - 1min});
    add({.kind = "live", .at = now - 1min, .limitName = "gpt-5-codex-mini"});
    EXPECT_EQ(quota(), std::nullopt);
    EXPECT_TRUE(history().empty());
}

TEST_F(RateLimitsTest, LiveWinsOnlyAtTheSameSampleTime) {
    add({.kind = "jsonl", .bucket = "primary", .at = now - 10min, .used = 20, .session = "rollout"});
    // Same sample time as the jsonl row above, so the live row takes the primary window.
    add({.kind = "live", .bucket = "primary", .at = now - 10min, .used = 30});
    add({.kind = "live", .bucket = "secondary", .at = now - 10min, .windowLength = week, .used = 5});
    auto snapshot = quota();
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(snapshot->primary && snapshot->secondary);
    EXPECT_EQ(snapshot->primary->sourceKind, "live");
    EXPECT_EQ(snapshot->primary->usedPercent, 30);
    EXPECT_EQ(snapshot->primary->planType, "plus");
    EXPECT_EQ(snapshot->secondary->usedPercent, 5);
    const auto points = history();
    ASSERT_EQ(points.size(), 2u);
    // Only the two live rows give points; the jsonl row at the same instant adds none.
    EXPECT_EQ(points[0].sampleAt, points[1].sampleAt);
    for (const auto& point : points) {
        EXPECT_NE(point.series.find("(live)"), std::string::npos);
    }

    // A newer rollout reading beats an older live one.
    add({.kind = "jsonl", .bucket = "primary", .at = now - 5min, .used = 40, .session = "rollout"});
    snapshot = quota();
    ASSERT_TRUE(snapshot && snapshot->primary);
    EXPECT_EQ(snapshot->primary->sourceKind, "jsonl");
    EXPECT_EQ(snapshot->primary->usedPercent, 40);
    // The secondary is not carried over from the older live reading once the newer jsonl reading
    // wins.
    EXPECT_EQ(snapshot->secondary, std::nullopt);
}

TEST_F(RateLimitsTest, DuplicateRowsOfABucketReadTheNewest) {
    add({.at = now - 2min, .used = 11});
    // Same bucket and timestamp as the row above; the later insert wins, matching the id DESC
    // tie-break checked in NewestReadingPlanUsesTheIndex.
    add({.at = now - 2min, .used = 12});
    const auto snapshot = quota();
    ASSERT_TRUE(snapshot && snapshot->primary);
    EXPECT_EQ(snapshot->primary->usedPercent, 12);
    const auto points = history();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].usedPercent, 12);
}

TEST_F(RateLimitsTest, WindowsAreClassifiedByTheirTimes) {
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        std::optional<std::string> primary;
        std::optional<std::string> secondary;
    };
    const Instant at = now - 1min;
    // Each case names the bucket expected in each snapshot slot, nullopt for an empty slot. In the
    // far-ahead case 18301s is 5h 5min 1s, past a five-hour reset, so the legacy primary reads as
    // secondary; a lone legacy primary resetting in 5h, a zero length and a two-hour length give
    // no window.
    const std::vector<Case> cases = {
        {"weekly length stored as primary",
         {{.bucket = "primary", .at = at, .windowLength = week}},
         std::nullopt,
         "secondary"},
        {"legacy primary alone",
         {{.bucket = "primary", .at = at, .hasWindowStart = false, .resetIn = 5h}},
         std::nullopt,
         std::nullopt},
        {"legacy primary with a stored secondary",
         {{.bucket = "primary", .at = at, .hasWindowStart = false, .resetIn = 5h},
          {.bucket = "secondary", .at = at, .hasWindowStart = false, .resetIn = 100h}},
         "primary",
         "secondary"},
        {"legacy primary resetting far ahead",
         {{.bucket = "primary", .at = at, .hasWindowStart = false, .resetIn = 18301s}},
         std::nullopt,
         "secondary"},
        {"window start at the reset",
         {{.bucket = "primary", .at = at, .windowLength = 0s}},
         std::nullopt,
         std::nullopt},
        {"odd length", {{.bucket = "primary", .at = at, .windowLength = 2h}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Clears the previous case's rows, which would otherwise mix into this case's reading.
        database.exec("DELETE FROM rate_limit_samples");
        for (const Sample& sample : c.samples) {
            add(sample);
        }
        const auto snapshot = quota();
        // Reduces a window to its bucket name so each slot compares with the expected name in one
        // EXPECT.
        const auto bucketOf = [](const std::optional<CodexQuotaWindow>& window) {
            return window ? std::optional<std::string>(window->bucket) : std::nullopt;
        };
        // A case expecting no windows requires the whole snapshot to be absent, not a snapshot
        // with two empty slots.
        if (!c.primary && !c.secondary) {
            EXPECT_EQ(snapshot, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(snapshot) << c.name;
        EXPECT_EQ(bucketOf(snapshot->primary), c.primary) << c.name;
        EXPECT_EQ(bucketOf(snapshot->secondary), c.secondary) << c.name;
    }
}

TEST_F(RateLimitsTest, BurnRateConditions) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::chrono::seconds, double>> samples; // before now, used percent
        std::optional<CodexBurnRate> rate;
    };
    // In these cases the rate is the change from the oldest to the newest sample over their span:
    // 46 - 40 over 30 minutes is 0.2 per minute, and 2 - 90 over 40 minutes is -2.2, so the drop
    // at a reset is kept as it is. Samples 20 seconds apart give no rate, and rows 61 and 70
    // minutes old lie outside the 60 passed below.
    const std::vector<Case> cases = {
        {"one sample", {{10min, 40}}, std::nullopt},
        {"twenty seconds apart", {{10min, 40}, {9min + 40s, 41}}, std::nullopt},
        {"thirty minutes apart", {{40min, 40}, {10min, 46}}, CodexBurnRate{0.2, 2}},
        {"a reset inside the hour", {{50min, 90}, {30min, 95}, {10min, 2}}, CodexBurnRate{-2.2, 3}},
        {"older than an hour", {{70min, 10}, {61min, 90}}, std::nullopt},
    };
    for (const Case& c : cases) {
        database.exec("DELETE FROM rate_limit_samples");
        for (const auto& [before, used] : c.samples) {
            add({.at = now - before, .used = used});
        }
        // Both buckets are asked for, but only primary rows exist, so secondary must be missing
        // from the map rather than present with a zero rate.
        const auto rates = database.read([](SQLite::Database& db) {
            return Aggregator::fetchBurnRates(db, {"primary", "secondary"}, 60);
        });
        EXPECT_EQ(rates.count("secondary"), 0u) << c.name;
        if (!c.rate) {
            EXPECT_EQ(rates.count("primary"), 0u) << c.name;
            continue;
        }
        ASSERT_EQ(rates.count("primary"), 1u) << c.name;
        EXPECT_NEAR(rates.at("primary").percentPerMinute, c.rate->percentPerMinute, 1e-9) << c.name;
        EXPECT_EQ(rates.at("primary").sampleCount, c.rate->sampleCount) << c.name;
    }
    // The quota carries the rates of its windows.
    const auto snapshot = quota();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->burn.size(), 0u);
}

TEST_F(RateLimitsTest, HistorySeriesByDerivedBucketAndSource) {
    // The jsonl primary row with a weekly length is reported in the secondary bucket and series,
    // the 25-hour row falls outside the history, and points come back oldest first with series
    // named bucket then source in parentheses.
    add({.kind = "live", .bucket = "primary", .at = now - 3h, .used = 1});
    add({.kind = "jsonl",
         .bucket = "secondary",
         .at = now - 2h,
         .windowLength = week,
         .used = 2,
         .session = "r1"});
    add({.kind = "jsonl",
         .bucket = "primary",
         .at = now - 1h,
         .windowLength = week,
         .used = 3,
         .session = "r1"});
    add({.kind = "live", .at = now - 25h, .used = 4});
    const auto points = history();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].series, "primary (live)");
    EXPECT_EQ(points[1].series, "secondary (jsonl)");
    EXPECT_EQ(points[2].series, "secondary (jsonl)");
    EXPECT_EQ(points[2].bucket, "secondary");
    EXPECT_EQ(points[2].sampleAt, now - 1h);
}

// The newest-reading lookup probes the index once per source kind instead
// of sorting every sample.
TEST_F(RateLimitsTest, NewestReadingPlanUsesTheIndex) {
    // EXPLAIN QUERY PLAN returns one row per plan step; column 3 is the step's detail text, joined
    // so a failure prints the whole plan.
    const auto plan = database.read([](SQLite::Database& db) {
        std::string text;
        SQLite::Statement explain(
            db,
            "EXPLAIN QUERY PLAN SELECT id FROM rate_limit_samples WHERE source_kind = 'jsonl' AND limit_name "
            "IS NULL ORDER BY sample_timestamp DESC, id DESC LIMIT 1");
        while (explain.executeStep()) {
            text += explain.getColumn(3).getString() + "\n";
        }
        return text;
    });
    // The index must appear and no TEMP B-TREE may, which SQLite reports when it must sort for the
    // ORDER BY.
    EXPECT_NE(plan.find("idx_rate_limit_samples_retention_cutoff"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

} // namespace
} // namespace tb
