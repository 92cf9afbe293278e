/*
 * Checks how the aggregator turns dated usage into day streaks, a peak day, lifetime totals and a
 * fixed-length daily heatmap, using the process's local zone as set by ScopedTimeZone. Streaks are
 * tested directly on lists of instants. The whole activity summary is tested through a seeded
 * database read, and the series builders on empty input. Each test picks a zone with an unusual
 * day, such as a 25-hour day, a 24.5-hour day or a half-hour offset, so day boundaries must come
 * from the local calendar rather than from fixed 24-hour steps.
 */
#include "AnalyticsTestSupport.h"
#include "core/analytics/AggregatorActivity.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::local;
using test::ScopedTimeZone;
using namespace std::chrono_literals;

// One streak scenario: the days that had activity, and the expected current and longest run
// lengths in days.
struct StreakCase {
    const char* name;
    // Days before today that had activity.
    std::vector<int> daysAgo;
    std::int64_t current;
    std::int64_t longest;
};

TEST(ActivityTest, StreaksAnchorOnTodayOrYesterday) {
    // The current run counts only if it reaches today or yesterday: {2} gives current 0 but
    // longest 1, and {0, 2, 3, 4} gives current 1 (today alone, yesterday empty) and longest 3.
    const std::vector<StreakCase> cases = {
        {"none", {}, 0, 0},
        {"today, yesterday and the day before", {0, 1, 2}, 3, 3},
        {"yesterday and the day before", {1, 2}, 2, 2},
        {"only two days ago", {2}, 0, 1},
        {"Monday, Tuesday and Thursday", {3, 4, 6}, 0, 2},
        {"a long run that ended last week", {8, 9, 10, 11, 12}, 0, 5},
        {"today after a gap", {0, 2, 3, 4}, 1, 3},
    };
    // Today is the day after the autumn change, so the runs cross a 25-hour day.
    ScopedTimeZone zone("America/New_York");
    const LocalCalendar calendar = LocalCalendar::current();
    const Instant now = local(2025, 11, 3, 0, 30);
    for (const StreakCase& c : cases) {
        // Each active day adds two instants, at 00:05 and 23:00 after that day's local midnight;
        // both stay inside the same local day, even on the 25-hour day.
        std::vector<Instant> active;
        for (const int ago : c.daysAgo) {
            // Any instant of the day counts for its day; two on one day count once.
            active.push_back(*calendar.addingDays(now, -ago) + 23h);
            active.push_back(*calendar.addingDays(now, -ago) + 5min);
        }
        // streaks gets the raw instants out of time order and with repeats, so it must group them
        // into local days itself.
        const auto runs = Aggregator::streaks(active, now, calendar);
        EXPECT_EQ(runs.current, c.current) << c.name;
        EXPECT_EQ(runs.longest, c.longest) << c.name;
    }
}

TEST(ActivityTest, DaysPeakAndLifetimeOverTheWholeHistory) {
    ScopedTimeZone zone("Australia/Lord_Howe");
    AnalyticsDatabase database;
    const LocalCalendar calendar = LocalCalendar::current();
    const Instant now = local(2025, 4, 8, 9);
    // Across the April change (a 24.5-hour day on the 6th).
    database.event({.at = local(2025, 4, 8, 1), .totalTokens = 10});
    database.event({.at = local(2025, 4, 7, 23, 59), .totalTokens = 10});
    database.event({.at = local(2025, 4, 6, 0, 1), .totalTokens = 30});
    database.event({.at = local(2025, 4, 6, 23, 59), .totalTokens = 20});
    database.event({.at = local(2025, 4, 5, 12), .totalTokens = 50});
    // Zero tokens but a value: not active, breaks the run.
    database.event({.at = local(2025, 4, 4, 12), .totalTokens = 0, .valueUsd = 9});
    database.event({.at = local(2025, 4, 3, 12), .totalTokens = 50});
    // Older than the heatmap; still counted.
    database.event({.at = local(2024, 1, 1, 12), .totalTokens = 7});
    // A timestamp text that cannot be parsed, so its 1000 tokens appear in none of the totals
    // below.
    database.eventWithTimestamp({.totalTokens = 1000}, "yesterday");

    database.read([&](SQLite::Database& db) {
        const auto activity =
            Aggregator::fetchActivity(db, ProviderFilter::all, std::nullopt, 7, now, calendar);
        // 10 + 10 + 30 + 20 + 50 + 0 + 50 + 7 = 177.
        EXPECT_EQ(activity.lifetimeTokens, 177);
        // 3, 5, 6, 7 and 8 April plus 1 January 2024; the 4th has no tokens, so it is not active.
        EXPECT_EQ(activity.activeDays, 6);
        // The run from 5 to 8 April reaches today; 3 April stands alone after the empty 4th.
        EXPECT_EQ(activity.currentStreakDays, 4);
        EXPECT_EQ(activity.longestStreakDays, 4);
        // Three days tie at 50: the earliest is the peak.
        EXPECT_EQ(activity.peakDay, local(2025, 4, 3));
        // 3, 5 and 6 April each total 50, the 6th as 30 + 20.
        EXPECT_EQ(activity.peakDayTokens, 50);
        ASSERT_EQ(activity.daily.size(), 7u);
        // Seven days ending today: 2 April to 8 April.
        EXPECT_EQ(activity.daily.front().date, local(2025, 4, 2));
        // A DailyPoint holds date, dollar value and tokens: the 4th keeps its $9 with 0 tokens.
        EXPECT_EQ(activity.daily[2], (DailyPoint{local(2025, 4, 4), 9, 0}));
        // Both events of the 24.5-hour 6th, at 00:01 and 23:59, fall on that day: $2 and 50
        // tokens.
        EXPECT_EQ(activity.daily[4], (DailyPoint{local(2025, 4, 6), 2, 50}));
        EXPECT_EQ(activity.daily.back(), (DailyPoint{local(2025, 4, 8), 1, 10}));
    });
}

TEST(ActivityTest, HeatmapLengths) {
    ScopedTimeZone zone("Asia/Kolkata");
    const LocalCalendar calendar = LocalCalendar::current();
    const Instant now = local(2025, 4, 8, 9);
    // A length of zero yields no days; a length of one yields only today's local midnight.
    EXPECT_TRUE(Aggregator::dailySeries({}, {}, 0, now, calendar).empty());
    const auto one = Aggregator::dailySeries({}, {}, 1, now, calendar);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front().date, local(2025, 4, 8));
    // With no data there is no peak day, but the heatmap still has the three requested days.
    const auto empty = Aggregator::makeActivity({}, {}, 0, 3, now, calendar);
    EXPECT_EQ(empty.peakDay, std::nullopt);
    EXPECT_EQ(empty.daily.size(), 3u);
}

} // namespace
} // namespace tb
