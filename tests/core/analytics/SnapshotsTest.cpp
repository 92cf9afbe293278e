/*
 * Tests the dashboard and menu bar snapshots over one Codex event, one Claude event and one live
 * Codex rate-limit sample, all within three hours before a pinned now in a fixed time zone.
 * Dashboards are built with loadDashboard on the pool. The tests check that the provider filter
 * and the enabled-provider set act separately, that each series equals the query it comes from,
 * and that snapshots compare by value.
 */
#include "AnalyticsTestSupport.h"
#include "core/analytics/Aggregator.h"
#include "core/analytics/AggregatorReports.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::local;
using test::PinnedSqliteClock;
using test::ScopedTimeZone;
using test::utc;
using namespace std::chrono_literals;

class SnapshotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Codex is worth 2 USD two hours back and Claude 3 USD one hour back; the last dashboard
        // day sums them to 5.
        database.event({.sessionId = "c", .at = now - 2h, .provider = "codex", .valueUsd = 2});
        database.event({.sessionId = "k", .at = now - 1h, .provider = "claude", .valueUsd = 3});
        RateLimitSampleRecord sample;
        sample.sourceKind = "live";
        sample.bucket = "primary";
        sample.sampleTimestamp = test::stamp(now - 10min);
        sample.resetsAt = test::stamp(now + 2h);
        sample.windowStart = test::stamp(now - 3h);
        sample.usedPercent = 40;
        sample.remainingPercent = 60;
        database.sample(sample);
    }

    // A named zone, so day boundaries come from the local calendar rather than UTC.
    ScopedTimeZone zone{"America/New_York"};
    const Instant now = local(2025, 11, 2, 12);
    PinnedSqliteClock clock{now};
    AnalyticsDatabase database;
};

TEST_F(SnapshotsTest, ClaudeFilterLeavesTheCodexLimitsOut) {
    const LocalCalendar calendar = LocalCalendar::current();
    const auto claude =
        Aggregator::loadDashboard(database.pool(), ProviderFilter::claude, std::nullopt, now, calendar);
    // The Claude filter drops the Codex rate limits and quota, yet each series keeps its full
    // fixed length though only one day has data.
    EXPECT_TRUE(claude.recentRateLimits.empty());
    EXPECT_EQ(claude.codexQuota, std::nullopt);
    EXPECT_EQ(claude.overview.totalValueUSD, 3);
    EXPECT_EQ(claude.daily.size(), 14u);
    EXPECT_EQ(claude.dailyExtended.size(), 365u);
    EXPECT_EQ(claude.monthly.size(), 12u);
    EXPECT_EQ(claude.activity.daily.size(), 365u);
    EXPECT_EQ(claude.providerShares30d, (std::vector<ProviderShare>{{"claude", 3, 100}}));

    // Under "all" the Codex limits show even with Codex disabled.
    const EnabledProviders claudeOnly = std::set<std::string>{"claude"};
    const auto all =
        Aggregator::loadDashboard(database.pool(), ProviderFilter::all, claudeOnly, now, calendar);
    EXPECT_EQ(all.recentRateLimits.size(), 1u);
    ASSERT_TRUE(all.codexQuota);
    EXPECT_EQ(all.codexQuota->primary->usedPercent, 40);
    // Disabling Codex in the enabled set still removes its 2 USD from the overview, which stays at
    // 3.
    EXPECT_EQ(all.overview.totalValueUSD, 3);

    const auto again =
        Aggregator::loadDashboard(database.pool(), ProviderFilter::all, claudeOnly, now, calendar);
    // Two loads of unchanged data compare equal, and one token changed deep in the activity series
    // breaks equality, so the comparison covers nested series.
    EXPECT_EQ(all, again);
    DashboardSnapshot changed = again;
    changed.activity.daily.back().tokens += 1;
    EXPECT_NE(all, changed);
}

TEST_F(SnapshotsTest, DashboardSeriesMatchTheirQueries) {
    const LocalCalendar calendar = LocalCalendar::current();
    const auto snapshot =
        Aggregator::loadDashboard(database.pool(), ProviderFilter::all, std::nullopt, now, calendar);
    database.read([&](SQLite::Database& db) {
        // Each dashboard series must equal the standalone query called with the same filter, span
        // and calendar.
        EXPECT_EQ(snapshot.daily,
                  Aggregator::fetchDaily(db, 14, ProviderFilter::all, std::nullopt, now, calendar));
        EXPECT_EQ(snapshot.monthly,
                  Aggregator::fetchMonthly(db, 12, ProviderFilter::all, std::nullopt, now, calendar));
        EXPECT_EQ(snapshot.modelShares30d,
                  Aggregator::fetchModelShares(db, ProviderFilter::all, 30, 0, std::nullopt));
    });
    EXPECT_EQ(snapshot.daily.back().valueUSD, 5);
}

TEST_F(SnapshotsTest, MenuBarHasBothProvidersAndTheClaudeBlocks) {
    const auto snapshot =
        database.read([&](SQLite::Database& db) { return Aggregator::fetchMenuBar(db, {}, now); });
    EXPECT_EQ(snapshot.codex.totalValueUSD, 2);
    EXPECT_EQ(snapshot.claude.last7dValueUSD, 3);
    // With no blocks handed in, they are computed from the one Claude event, giving a current
    // block of one entry.
    ASSERT_TRUE(snapshot.anthropicBlocks.currentBlock);
    EXPECT_EQ(snapshot.anthropicBlocks.currentBlock->entryCount, 1);

    BillingBlocks::Snapshot handed;
    handed.recentBlocks.resize(2);
    const auto given =
        database.read([&](SQLite::Database& db) { return Aggregator::fetchMenuBar(db, handed, now); });
    // Blocks handed in come back unchanged instead of being recomputed.
    EXPECT_EQ(given.anthropicBlocks, handed);
}

TEST(MenuBarSnapshotTest, EmptyDatabase) {
    AnalyticsDatabase database;
    // Both providers are present and named even when the database holds no rows.
    const auto snapshot = Aggregator::loadMenuBar(database.pool(), std::nullopt);
    EXPECT_EQ(snapshot.codex.provider, "codex");
    EXPECT_EQ(snapshot.claude.provider, "claude");
    EXPECT_EQ(snapshot.codex.eventCount, 0);
    EXPECT_EQ(snapshot.claude.lastActivityAt, std::nullopt);
    EXPECT_EQ(snapshot.anthropicBlocks, BillingBlocks::Snapshot{});
}

} // namespace
} // namespace tb
