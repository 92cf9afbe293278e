/*
 * Tests the per-provider stats and the model and provider shares. Rolling 7- and 30-day windows
 * are measured from a clock pinned by PinnedSqliteClock. The fixture declares now, then the clock,
 * then the database, and C++ initializes members in that order, so the clock is pinned before the
 * database is made. The tests show where the lower bounds are inclusive, and which reads also have
 * an upper bound at now.
 */
#include "AnalyticsTestSupport.h"
#include "core/analytics/AggregatorReports.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::PinnedSqliteClock;
using test::utc;
using namespace std::chrono_literals;

// The rolling windows come from the database's clock, pinned here.
class ProviderStatsTest : public ::testing::Test {
protected:
    const Instant now = utc("2025-06-30T12:00:00.000Z");
    PinnedSqliteClock clock{now};
    AnalyticsDatabase database;
};

TEST_F(ProviderStatsTest, EmptyDatabaseHasBothZeroEntries) {
    // A session with no events leaves both providers present with all stats at zero.
    database.session("only-a-session", "claude");
    database.read([&](SQLite::Database& db) {
        const auto stats = Aggregator::fetchPerProviderStats(db);
        ASSERT_EQ(stats.size(), 2u);
        ProviderStats codex;
        codex.provider = "codex";
        ProviderStats claude;
        claude.provider = "claude";
        EXPECT_EQ(stats.at("codex"), codex);
        EXPECT_EQ(stats.at("claude"), claude);
        EXPECT_TRUE(Aggregator::fetchModelShares(db, ProviderFilter::all, std::nullopt).empty());
        // Provider shares zero-fill both providers, codex first.
        EXPECT_EQ(Aggregator::fetchProviderShares30d(db, ProviderFilter::all, std::nullopt),
                  (std::vector<ProviderShare>{{"codex", 0, 0}, {"claude", 0, 0}}));
    });
}

// Events at each window's bound are in the window; a millisecond earlier
// they are not.
TEST_F(ProviderStatsTest, SevenAndThirtyDayWindowsAtTheirBounds) {
    struct Case {
        Instant at;
        bool in7;
        bool in30;
    };
    // Each event is in its own session and carries 1 << i tokens, so each window's token sum names
    // exactly which events it took. 7d: 1 + 16 = 17. 30d: 1 + 2 + 4 + 16 = 23.
    const std::vector<Case> cases = {
        {now - 7 * 24h, true, true},   {now - 7 * 24h - 1ms, false, true},
        {now - 30 * 24h, false, true}, {now - 30 * 24h - 1ms, false, false},
        {now + 48h, true, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        database.event({.sessionId = "s" + std::to_string(i),
                        .at = cases[i].at,
                        .provider = "claude",
                        .totalTokens = 1LL << i,
                        .valueUsd = 1.0});
    }
    database.read([&](SQLite::Database& db) {
        const ProviderStats claude = Aggregator::fetchPerProviderStats(db).at("claude");
        std::int64_t tokens7 = 0, tokens30 = 0, sessions7 = 0, sessions30 = 0;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            tokens7 += cases[i].in7 ? 1LL << i : 0;
            tokens30 += cases[i].in30 ? 1LL << i : 0;
            sessions7 += cases[i].in7;
            sessions30 += cases[i].in30;
        }
        EXPECT_EQ(claude.last7dTokens, tokens7);
        EXPECT_EQ(claude.last30dTokens, tokens30);
        EXPECT_EQ(claude.last7dSessionCount, sessions7);
        EXPECT_EQ(claude.last30dSessionCount, sessions30);
        // Each event is worth 1.0 USD, so the 30-day value equals the number of events in the
        // window.
        EXPECT_EQ(claude.last30dValueUSD, static_cast<double>(sessions30));
        EXPECT_EQ(claude.totalTokens, 31);
        EXPECT_EQ(claude.eventCount, 5);
        EXPECT_EQ(claude.sessionCount, 5);
        EXPECT_EQ(claude.lastActivityAt, test::stamp(now + 48h));
    });
}

TEST_F(ProviderStatsTest, SessionsCountOncePerWindow) {
    // Nine events in one session, one hour into each of the last ten days except day 4.
    for (int day = 0; day < 10; ++day) {
        if (day != 4) {
            database.event({.sessionId = "long", .at = now - std::chrono::hours(24 * day + 1)});
        }
    }
    // A session with no events adds to sessionCount but to neither window.
    database.session("idle", "codex");
    database.read([&](SQLite::Database& db) {
        const ProviderStats codex = Aggregator::fetchPerProviderStats(db).at("codex");
        EXPECT_EQ(codex.last7dSessionCount, 1);
        EXPECT_EQ(codex.last30dSessionCount, 1);
        EXPECT_EQ(codex.sessionCount, 2);
        EXPECT_EQ(codex.eventCount, 9);
    });
}

TEST_F(ProviderStatsTest, ModelShareWindowsSplitAtThirtyDays) {
    database.catalogue("model-b", "Model B");
    // Exactly 30 days back is inside the last-30 window; 1ms earlier belongs to the prior window.
    database.event({.sessionId = "a", .at = now - 30 * 24h, .modelId = "model-a", .valueUsd = 2});
    database.event({.sessionId = "a", .at = now - 30 * 24h - 1ms, .modelId = "model-b", .valueUsd = 3});
    database.event({.sessionId = "a", .at = now - 60 * 24h - 1ms, .modelId = "model-b", .valueUsd = 5});
    database.event(
        {.sessionId = "b", .at = now + 1h, .provider = "claude", .modelId = "model-c", .valueUsd = 7});
    database.event({.sessionId = "a", .at = now - 1h, .modelId = "model-a", .valueUsd = 1});
    database.read([&](SQLite::Database& db) {
        const auto last30 = Aggregator::fetchModelShares(db, ProviderFilter::all, 30, 0, std::nullopt);
        // The future event is past the upper bound "now".
        EXPECT_EQ(last30, (std::vector<ModelShare>{{"model-a", "model-a", 3, 200, 2}}));
        const auto prior = Aggregator::fetchModelShares(db, ProviderFilter::all, 60, 30, std::nullopt);
        // The 60-to-30-day window takes only the model-b event 1ms past 30 days. The one 1ms past
        // 60 days falls outside.
        EXPECT_EQ(prior, (std::vector<ModelShare>{{"model-b", "Model B", 3, 100, 1}}));
        const auto all = Aggregator::fetchModelShares(db, ProviderFilter::all, std::nullopt);
        ASSERT_EQ(all.size(), 3u);
        // Shares are ordered by value: model-b's 3 + 5 = 8 comes before model-c's 7 and model-a's
        // 3.
        EXPECT_EQ(all[0], (ModelShare{"model-b", "Model B", 8, 200, 2}));
        EXPECT_EQ(all[1].modelId, "model-c");
        const auto shares = Aggregator::fetchProviderShares30d(db, ProviderFilter::all, std::nullopt);
        // Unlike the model window above, the 30-day provider shares include the claude event at
        // now + 1h.
        EXPECT_EQ(shares, (std::vector<ProviderShare>{{"codex", 3, 200}, {"claude", 7, 100}}));
        // Codex chosen but disabled: nothing matches, nothing is listed.
        const EnabledProviders claudeOnly = std::set<std::string>{"claude"};
        EXPECT_TRUE(Aggregator::fetchProviderShares30d(db, ProviderFilter::codex, claudeOnly).empty());
        EXPECT_TRUE(Aggregator::fetchModelShares(db, ProviderFilter::codex, claudeOnly).empty());
        // With only claude enabled, the all filter keeps just the claude event's model-c.
        EXPECT_EQ(Aggregator::fetchModelShares(db, ProviderFilter::all, claudeOnly).size(), 1u);
    });
}

} // namespace
} // namespace tb
