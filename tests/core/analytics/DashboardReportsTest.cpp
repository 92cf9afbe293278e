/*
 * Tests the dashboard queries: daily and monthly series, per-provider and per-model daily
 * breakdowns, overview totals, model shares and activity, plus fetchDashboardSeries, which builds
 * all of them in one call. Each test seeds an AnalyticsDatabase and reads through the pool under a
 * ScopedTimeZone, so day and month bounds follow local midnights. Daily and monthly series are
 * expected to hold the requested number of periods, filled with zeros, while breakdowns hold
 * points only for days with data. Provider filters and the enabled-provider scope both restrict
 * the rows. The last test requires the single pass to equal the separate queries for each filter,
 * scope and zone.
 */
#include "AnalyticsTestSupport.h"
#include "core/analytics/AggregatorActivity.h"
#include "core/analytics/AggregatorReports.h"
#include "core/analytics/DashboardSeries.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::EventSpec;
using test::local;
using test::ScopedTimeZone;
using test::utc;
using namespace std::chrono_literals;

// Returns -1 when the day is missing from the series, so a check can tell a missing day from a day
// with zero tokens.
std::int64_t tokensOn(const std::vector<DailyPoint>& series, Instant day) {
    for (const DailyPoint& point : series) {
        if (point.date == day) {
            return point.tokens;
        }
    }
    return -1;
}

TEST(DashboardReportsTest, EmptyDatabaseGivesZeroSeries) {
    ScopedTimeZone zone("America/New_York");
    AnalyticsDatabase database;
    const LocalCalendar calendar = LocalCalendar::current();
    const Instant now = local(2025, 6, 15, 12);
    database.read([&](SQLite::Database& db) {
        // Fourteen days ending today: 2 June to 15 June, each at local midnight.
        const auto daily = Aggregator::fetchDaily(db, 14, ProviderFilter::all, std::nullopt, now, calendar);
        ASSERT_EQ(daily.size(), 14u);
        EXPECT_EQ(daily.front().date, local(2025, 6, 2));
        EXPECT_EQ(daily.back().date, local(2025, 6, 15));
        EXPECT_EQ(Aggregator::fetchDaily(db, 365, ProviderFilter::all, std::nullopt, now, calendar).size(),
                  365u);
        const auto months =
            Aggregator::fetchMonthly(db, 12, ProviderFilter::all, std::nullopt, now, calendar);
        ASSERT_EQ(months.size(), 12u);
        EXPECT_EQ(months.front().month, local(2024, 7, 1));
        EXPECT_EQ(months.back().month, local(2025, 6, 1));
        // Breakdowns list only days with data, so an empty database gives no points, unlike the
        // padded daily series.
        EXPECT_TRUE(Aggregator::fetchDailyBreakdown(db, 365, TrendBreakdownGrouping::model,
                                                    ProviderFilter::all, std::nullopt, now, calendar)
                        .empty());
        // No events gives the same result as a default OverviewStats.
        EXPECT_EQ(Aggregator::fetchOverview(db, ProviderFilter::all, std::nullopt), OverviewStats{});
        // Zero and negative lengths give empty series rather than an error.
        for (const int length : {0, -3}) {
            EXPECT_TRUE(
                Aggregator::fetchDaily(db, length, ProviderFilter::all, std::nullopt, now, calendar).empty());
            EXPECT_TRUE(Aggregator::fetchMonthly(db, length, ProviderFilter::all, std::nullopt, now, calendar)
                            .empty());
        }
    });
}

// The window starts at local midnight of its first day; DST days are whole
// days; an event stamped tomorrow is read but not charted.
TEST(DashboardReportsTest, DailyWindowFollowsLocalMidnights) {
    for (const char* zoneName : {"America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"}) {
        ScopedTimeZone zone(zoneName);
        SCOPED_TRACE(zoneName);
        AnalyticsDatabase database;
        const LocalCalendar calendar = LocalCalendar::current();
        // Both 14-day windows hold a daylight-saving change where the zone has one.
        const Instant now =
            zoneName == std::string("Australia/Lord_Howe") ? local(2025, 4, 10, 15) : local(2025, 3, 15, 15);
        // Local midnight 13 days before today: the first day of the window.
        const Instant firstDay = *calendar.addingDays(now, -13);
        // 30 minutes into the first day, so it is counted.
        database.event({.at = firstDay + 30min, .totalTokens = 1});
        // One minute before the window, so it is not counted and the first day totals 1, not 3.
        database.event({.at = firstDay - 1min, .totalTokens = 2});
        // An hour into tomorrow, outside the daily series.
        database.event({.at = *calendar.addingDays(now, 1) + 1h, .totalTokens = 4});
        // Offsets -12 to 0 put 10 tokens in the last minute of each of the other 13 days, DST days
        // included; each lands on the right day only if every day ends at its own local midnight.
        for (long offset = -12; offset <= 0; ++offset) {
            // One minute before each next local midnight.
            database.event({.at = *calendar.addingDays(now, offset + 1) - 1min, .totalTokens = 10});
        }
        database.read([&](SQLite::Database& db) {
            const auto daily =
                Aggregator::fetchDaily(db, 14, ProviderFilter::all, std::nullopt, now, calendar);
            ASSERT_EQ(daily.size(), 14u);
            EXPECT_EQ(daily.front().date, firstDay);
            EXPECT_EQ(daily.front().tokens, 1);
            for (std::size_t i = 1; i < daily.size(); ++i) {
                EXPECT_EQ(daily[i].tokens, 10) << i;
                EXPECT_EQ(daily[i].date, calendar.addingDays(firstDay, static_cast<long>(i)));
            }
            // The future event is in the breakdown, which has no upper bound.
            const auto breakdown = Aggregator::fetchDailyBreakdown(
                db, 14, TrendBreakdownGrouping::provider, ProviderFilter::all, std::nullopt, now, calendar);
            // Fourteen window days, all codex, plus tomorrow: one point per provider per day with
            // data.
            ASSERT_EQ(breakdown.size(), 15u);
            EXPECT_EQ(breakdown.back().date, calendar.addingDays(now, 1));
            EXPECT_EQ(breakdown.back().tokens, 4);
            // The event one minute before the window is still left out, so the breakdown does have
            // a lower bound.
            EXPECT_EQ(breakdown.front().date, firstDay);
        });
    }
}

TEST(DashboardReportsTest, MonthsBelongToTheLocalMonth) {
    ScopedTimeZone zone("America/New_York");
    AnalyticsDatabase database;
    const LocalCalendar calendar = LocalCalendar::current();
    // 01:00 UTC on 1 March is 20:00 on 28 February in New York, so its 5 tokens go to February.
    database.event({.sessionId = "a", .at = utc("2025-03-01T01:00:00Z"), .totalTokens = 5});
    database.event({.sessionId = "a", .at = utc("2025-03-10T12:00:00Z"), .totalTokens = 7});
    database.event({.sessionId = "b", .at = utc("2025-03-11T12:00:00Z"), .totalTokens = 9});
    database.read([&](SQLite::Database& db) {
        const auto months =
            Aggregator::fetchMonthly(db, 2, ProviderFilter::all, std::nullopt, local(2025, 3, 20), calendar);
        ASSERT_EQ(months.size(), 2u);
        EXPECT_EQ(months[0], (MonthlyPoint{local(2025, 2, 1), 1.0, 5, 1}));
        // March holds the events of the 10th and 11th: $2 and 7 + 9 = 16 tokens; its last field is
        // 2, matching two events in two sessions.
        EXPECT_EQ(months[1], (MonthlyPoint{local(2025, 3, 1), 2.0, 16, 2}));
    });
}

TEST(DashboardReportsTest, BreakdownKeysLabelsAndOrder) {
    ScopedTimeZone zone("Asia/Kolkata");
    AnalyticsDatabase database;
    const LocalCalendar calendar = LocalCalendar::current();
    const Instant now = local(2025, 5, 2, 12);
    // model-b is labelled "beta" and model-c "Alpha"; a model not in the catalogue keeps its id as
    // its label.
    database.catalogue("model-b", "beta");
    database.catalogue("model-c", "Alpha");
    const Instant day = local(2025, 5, 2, 9);
    database.event({.sessionId = "x", .at = day, .provider = "codex", .modelId = "model-b"});
    database.event({.sessionId = "y", .at = day, .provider = "claude", .modelId = "model-b"});
    database.event({.sessionId = "x", .at = day, .provider = "codex", .modelId = "model-c"});
    // A model id of only whitespace is grouped under the key and label unknown.
    database.event({.sessionId = "x", .at = day, .provider = "codex", .modelId = " \n"});
    database.event({.sessionId = "x", .at = day, .provider = "codex", .modelId = "zeta-model"});
    database.read([&](SQLite::Database& db) {
        const auto points = Aggregator::fetchDailyBreakdown(db, 7, TrendBreakdownGrouping::model,
                                                            ProviderFilter::all, std::nullopt, now, calendar);
        std::vector<std::string> seen;
        for (const auto& point : points) {
            seen.push_back(point.provider + "/" + point.key + "/" + point.label);
        }
        // Case-insensitive label order; one point per provider and model.
        EXPECT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen[0], "codex/model-c/Alpha");
        EXPECT_EQ(seen[3], "codex/unknown/unknown");
        EXPECT_EQ(seen[4], "codex/zeta-model/zeta-model");
        // The two beta points tie on label, so their order is not fixed and either order is
        // accepted.
        EXPECT_TRUE((seen[1] == "codex/model-b/beta" && seen[2] == "claude/model-b/beta") ||
                    (seen[2] == "codex/model-b/beta" && seen[1] == "claude/model-b/beta"));
    });
}

TEST(DashboardReportsTest, ScopeThatAdmitsNothingMatchesNothing) {
    ScopedTimeZone zone("America/New_York");
    AnalyticsDatabase database;
    const LocalCalendar calendar = LocalCalendar::current();
    const Instant now = local(2025, 5, 2, 12);
    database.event({.at = local(2025, 5, 2, 9), .provider = "codex"});
    // The filter asks for codex while the scope admits only claude, so the scoped queries see
    // nothing.
    const EnabledProviders claudeOnly = std::set<std::string>{"claude"};
    database.read([&](SQLite::Database& db) {
        EXPECT_EQ(Aggregator::fetchOverview(db, ProviderFilter::codex, claudeOnly), OverviewStats{});
        const auto daily = Aggregator::fetchDaily(db, 3, ProviderFilter::codex, claudeOnly, now, calendar);
        // The day is present with 0 tokens; -1 would mean it was missing.
        EXPECT_EQ(tokensOn(daily, local(2025, 5, 2)), 0);
        const auto activity =
            Aggregator::fetchActivity(db, ProviderFilter::codex, claudeOnly, 3, now, calendar);
        EXPECT_EQ(activity.lifetimeTokens, 0);
        // The heatmap keeps its length even when no row is in scope.
        EXPECT_EQ(activity.daily.size(), 3u);
        // Without filter or scope the same event is seen, so the empty results above come from
        // scoping.
        const auto overview = Aggregator::fetchOverview(db, ProviderFilter::all, std::nullopt);
        EXPECT_EQ(overview.totalEvents, 1);
        EXPECT_EQ(overview.totalSessions, 1);
    });
}

TEST(DashboardReportsTest, OverviewCountsScopedEventsAndSessions) {
    AnalyticsDatabase database;
    database.event(
        {.sessionId = "c1", .at = utc("2025-01-02T00:00:00Z"), .provider = "codex", .valueUsd = 0.5});
    database.event(
        {.sessionId = "c1", .at = utc("2025-01-03T00:00:00Z"), .provider = "codex", .valueUsd = 0.25});
    database.event({.sessionId = "k1", .at = utc("2025-01-01T00:00:00Z"), .provider = "claude"});
    // A claude session with no events.
    database.session("k2", "claude");
    database.read([&](SQLite::Database& db) {
        const auto codex = Aggregator::fetchOverview(db, ProviderFilter::codex, std::nullopt);
        // Two codex events in one session: $0.75, 2 × 100 tokens, and the first and last event
        // times.
        EXPECT_EQ(codex,
                  (OverviewStats{0.75, 200, 1, 2, "2025-01-02T00:00:00.000Z", "2025-01-03T00:00:00.000Z"}));
        const auto all = Aggregator::fetchOverview(db, ProviderFilter::all, std::nullopt);
        // Counts k2 as well, though it has no events.
        EXPECT_EQ(all.totalSessions, 3);
        // k1's event on 1 January is the earliest across providers.
        EXPECT_EQ(all.firstEventAt, "2025-01-01T00:00:00.000Z");
    });
}

TEST(DashboardReportsTest, TextInADollarColumnFailsTheQuery) {
    ScopedTimeZone zone("Asia/Kolkata");
    AnalyticsDatabase database;
    const LocalCalendar calendar = LocalCalendar::current();
    const Instant now = local(2025, 5, 2, 12);
    database.event({.at = local(2025, 5, 2, 9)});
    // Writes text into the dollar column directly, bypassing the record types.
    database.exec("UPDATE usage_events SET value_usd = 'lots'");
    database.read([&](SQLite::Database& db) {
        // The query must throw rather than return a series.
        EXPECT_THROW(Aggregator::fetchDaily(db, 3, ProviderFilter::all, std::nullopt, now, calendar),
                     std::runtime_error);
    });
}

// The single pass that feeds the dashboard gives what the separate queries
// give, on a fixture that crosses months, DST changes, providers, models (one
// of them empty), unreadable timestamps and an event in the future. In
// Kathmandu (UTC+5:45) local midnight falls inside a ten-minute slot.
TEST(DashboardSeriesTest, OnePassMatchesTheSeparateQueries) {
    for (const char* zoneName :
         {"America/New_York", "Asia/Kolkata", "Australia/Lord_Howe", "Asia/Kathmandu"}) {
        ScopedTimeZone zone(zoneName);
        SCOPED_TRACE(zoneName);
        AnalyticsDatabase database;
        database.catalogue("model-b", "Model B");
        const LocalCalendar calendar = LocalCalendar::current();
        const Instant now = local(2025, 11, 3, 10, 15);
        const char* models[] = {"model-a", "model-b", "", "model-c"};
        const char* providers[] = {"codex", "claude"};
        // Values are multiples of 1/8 so that sums are exact in any order.
        for (int i = 0; i < 900; ++i) {
            // Times step back from 26 hours after now, about 613 minutes apart with a small
            // jitter. i = 0 is 26 hours ahead and i = 899 is about 382 days before now, so the
            // data reaches past every window and into the future.
            const Instant at = now - std::chrono::minutes(i * 613 + (i % 7) * 97) + 26h;
            // 23 sessions, alternating providers, four models including an empty id, tokens from 0
            // to 40 and values from 0 to 1 dollar in eighths.
            database.event({.sessionId = "s" + std::to_string(i % 23),
                            .at = at,
                            .provider = providers[i % 2],
                            .modelId = models[i % 4],
                            .totalTokens = (i % 5) * 10,
                            .valueUsd = (i % 9) * 0.125});
        }
        // Either side of a local midnight, in one slot where the zone's
        // offset is not a multiple of ten minutes.
        for (const Instant at : {local(2025, 10, 30, 23, 57), local(2025, 10, 31, 0, 3)}) {
            database.event({.sessionId = "s3", .at = at, .provider = "claude", .totalTokens = 7});
        }
        // Timestamps that are unreadable, space-separated or carry a +05:30 offset; the one pass
        // must read each of them the way the separate queries do.
        database.eventWithTimestamp({.sessionId = "s1"}, "not a time");
        database.eventWithTimestamp({.sessionId = "s1", .totalTokens = 3}, "2025-11-02 14:05:00");
        database.eventWithTimestamp({.sessionId = "s2", .totalTokens = 5}, "2025-10-20T08:00:00+05:30");

        // The four lengths match the 14-day, 200-day, 5-month and 150-day separate calls below.
        const Aggregator::DashboardSeriesLengths lengths{14, 200, 5, 150};
        // Every provider filter, each with no scope and with a claude-only scope.
        for (const ProviderFilter filter : allProviderFilters) {
            for (const EnabledProviders& enabled :
                 {EnabledProviders{}, EnabledProviders{std::set<std::string>{"claude"}}}) {
                database.read([&](SQLite::Database& db) {
                    const auto combined =
                        Aggregator::fetchDashboardSeries(db, filter, enabled, now, calendar, lengths);
                    Aggregator::DashboardSeries separate;
                    separate.overview = Aggregator::fetchOverview(db, filter, enabled);
                    separate.modelShares = Aggregator::fetchModelShares(db, filter, enabled);
                    // Shares of equal value come in no defined order from SQL.
                    std::sort(separate.modelShares.begin(), separate.modelShares.end(),
                              [](const ModelShare& a, const ModelShare& b) {
                                  // Highest value first, ties broken by model id; the combined
                                  // result must come in this order for the comparison to pass.
                                  return a.valueUSD != b.valueUSD ? a.valueUSD > b.valueUSD
                                                                  : a.modelId < b.modelId;
                              });
                    separate.daily = Aggregator::fetchDaily(db, 14, filter, enabled, now, calendar);
                    separate.dailyExtended = Aggregator::fetchDaily(db, 200, filter, enabled, now, calendar);
                    separate.dailyProviderExtended = Aggregator::fetchDailyBreakdown(
                        db, 200, TrendBreakdownGrouping::provider, filter, enabled, now, calendar);
                    separate.dailyModelExtended = Aggregator::fetchDailyBreakdown(
                        db, 200, TrendBreakdownGrouping::model, filter, enabled, now, calendar);
                    separate.monthly = Aggregator::fetchMonthly(db, 5, filter, enabled, now, calendar);
                    separate.activity = Aggregator::fetchActivity(db, filter, enabled, 150, now, calendar);
                    EXPECT_EQ(combined, separate) << rawValue(filter);
                    // Guards against a vacuous pass: with the all filter, the model breakdown must
                    // have points.
                    EXPECT_FALSE(combined.dailyModelExtended.empty() && filter == ProviderFilter::all);
                });
            }
        }
    }
}

} // namespace
} // namespace tb
