/*
 * Checks how the trend chart's data is shaped. TrendsSection takes a daily series, provider and
 * model breakdowns, a range and a stacking choice. From these it yields the window of recent days,
 * stacked bar sets, the chosen day's rows, legend shares, dollar sums and the chart's time domain.
 * TrendSeriesBuilder folds models beyond a limit into one Other series per day. Series are built
 * in New York local days, so the 2025 clock changes fall inside the data.
 */
#include "features/dashboard/TrendSeries.h"

#include "core/l10n/Language.h"
#include "support/ScopedTimeZone.h"

#include <chrono>
#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono_literals;

// New York, in a year with both daylight-saving changes in the data.
class TrendSeriesTest : public ::testing::Test {
protected:
    // Both hooks set English, so each test starts and ends in English whatever ran before it,
    // including this suite's Chinese label test.
    void SetUp() override { ActiveLanguage::set(Language::english); }
    void TearDown() override { ActiveLanguage::set(Language::english); }

    Instant dayStart(int year, unsigned month, unsigned day) const {
        return *calendar.startOfDate({year, month, day});
    }
    // `count` consecutive local days ending with `last`, each with the given tokens.
    std::vector<DailyPoint> series(Instant last, int count, std::int64_t tokens = 0, double usd = 0) const {
        std::vector<DailyPoint> points;
        // Counts down so the points come out oldest first and the last one lands on last.
        for (int i = count - 1; i >= 0; --i) {
            points.push_back({*calendar.addingDays(last, -i), usd, tokens});
        }
        return points;
    }
    // The key doubles as the label, and the provider defaults to codex.
    static DailyBreakdownPoint point(Instant date, const std::string& key, std::int64_t tokens,
                                     double usd = 0, const std::string& provider = "codex") {
        return {date, provider, key, key, usd, tokens};
    }

    // Declared before calendar so the zone is in force when calendar is initialized.
    test::ScopedTimeZone zone{"America/New_York"};
    LocalCalendar calendar = LocalCalendar::current();
};

TEST_F(TrendSeriesTest, AnEmptySeriesGivesNothingAndAZeroLengthDomain) {
    TrendsSection section;
    const Instant now = dayStart(2025, 3, 9) + 15h;
    EXPECT_TRUE(section.activeSeries(calendar).empty());
    section.selectedDay = now;
    EXPECT_FALSE(section.selectedTrendSelection(calendar).has_value());
    EXPECT_TRUE(section.legendRows(calendar).empty());
    EXPECT_EQ(section.lastNDaysUSD(7), 0.0);
    EXPECT_EQ(section.priorNDaysUSD(30, 30), 0.0);
    // With no points, the domain collapses to the given instant at both ends.
    EXPECT_EQ(section.xDomain(now, calendar), std::pair(now, now));
    EXPECT_FALSE(section.hasContent());
    EXPECT_EQ(section.todayUSD(now, calendar), 0.0);
}

// Both ends are given at mid-day, and the domain snaps to the first day's local midnight and the
// end of the last day. 8 to 10 March holds the 23-hour 9 March, so the three days last 71 hours,
// while 2 November alone lasts 25.
TEST_F(TrendSeriesTest, TheDomainCoversWholeLocalDaysAcrossTheClockChanges) {
    struct Case {
        const char* name;
        LocalDate first;
        LocalDate last;
        std::chrono::hours length;
    };
    const Case cases[] = {
        {"spring forward inside", {2025, 3, 8}, {2025, 3, 10}, 71h},
        {"ends on the 23-hour day", {2025, 3, 9}, {2025, 3, 9}, 23h},
        {"ends on the 25-hour day", {2025, 11, 2}, {2025, 11, 2}, 25h},
        {"ordinary week", {2025, 6, 2}, {2025, 6, 8}, 168h},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Instant first = *calendar.startOfDate(c.first) + 13h;
        const Instant last = *calendar.startOfDate(c.last) + 20h;
        const auto domain = TrendChartDomain::domain({first, last}, calendar);
        ASSERT_TRUE(domain.has_value());
        EXPECT_EQ(domain->first, *calendar.startOfDate(c.first));
        EXPECT_EQ(domain->second - domain->first, c.length);
    }
    EXPECT_FALSE(TrendChartDomain::domain({}, calendar).has_value());
    EXPECT_FALSE(TrendChartDomain::domain({dayStart(2025, 6, 3), dayStart(2025, 6, 1)}, calendar).has_value())
        << "the list's ends are used, not its extremes";
}

TEST_F(TrendSeriesTest, TheWindowIsTheLastDaysOfTheSeries) {
    const Instant today = dayStart(2025, 3, 12);
    TrendsSection section;
    section.dailyExtended = series(today, 20, 5, 1.0);
    for (TrendRange range : allTrendRanges) {
        section.range = range;
        SCOPED_TRACE(days(range));
        // Twenty points of 1 USD and 5 tokens: each range's window is its day count, capped at the
        // 20 points there are.
        EXPECT_EQ(section.windowPoints().size(),
                  std::min<std::size_t>(20, static_cast<std::size_t>(days(range))));
    }
    section.range = TrendRange::last30d;
    EXPECT_EQ(section.lastNDaysUSD(30), 20.0) << "a shorter series gives all its days";
    // The domain starts at the oldest of the 20 days, 19 days before today.
    EXPECT_EQ(section.xDomain(today, calendar).first, *calendar.addingDays(today, -19));

    // Tokens only 7 to 29 days back: the 7-day window has nothing to draw.
    section.dailyExtended = series(today, 30);
    // Index i lies 29 − i days back, so indices 0 to 22 cover 29 to 7 days back. The range here is
    // still last30d, which reaches them, while a 7-day window holds only indices 23 to 29.
    for (int i = 0; i < 23; ++i) {
        section.dailyExtended[static_cast<std::size_t>(i)].tokens = 10;
    }
    EXPECT_TRUE(section.hasContent());
    section.range = TrendRange::last7d;
    EXPECT_FALSE(section.hasContent());
}

TEST_F(TrendSeriesTest, TheActiveSeriesKeepsTheBreakdownPointsOfTheWindowsDays) {
    const Instant today = dayStart(2025, 3, 10);
    TrendsSection section;
    section.range = TrendRange::last7d;
    section.dailyExtended = series(today, 10, 1);
    // The 7-day window spans 6 days back through today. The point 8 days back drops out, while the
    // one at 5 in the morning of yesterday stays because it matches by local date. That leaves 6,
    // 7 and 8 tokens in date order.
    section.providerBreakdown = {point(*calendar.addingDays(today, -8), "codex", 5),
                                 point(*calendar.addingDays(today, -6), "codex", 6),
                                 point(*calendar.addingDays(today, -1) + 5h, "claude", 7, 0, "claude"),
                                 point(today, "codex", 8)};
    const auto active = section.activeSeries(calendar);
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0].tokens, 6);
    EXPECT_EQ(active[2].tokens, 8);
}

TEST_F(TrendSeriesTest, ModelsOutsideTheTopEightFoldIntoOtherPerDay) {
    const Instant day1 = dayStart(2025, 3, 8);
    const Instant day2 = dayStart(2025, 3, 9);
    std::vector<DailyBreakdownPoint> points;
    // Twelve models "m01".."m12" with tokens 1200 down to 100 on day 1; the
    // four smallest also appear on day 2, and m12 alone on day 2 sums nothing.
    for (int i = 1; i <= 12; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "m%02d", i);
        // Day 1 gives m01 1200 tokens down to m12 100, each at 0.5 USD, so the top eight by total
        // are m01 to m08.
        points.push_back(point(day1, key, (13 - i) * 100, 0.5));
    }
    // On day 2, m01 stays itself while m09 and m10 are folded, giving an Other of 40 + 0.
    points.push_back(point(day2, "m09", 40, 0.1));
    points.push_back(point(day2, "m10", 0, 0.0));
    points.push_back(point(day2, "m01", 3));
    const auto collapsed = TrendSeriesBuilder::collapsedModelSeries(points, 8, "Other");
    std::vector<std::string> keys;
    for (const auto& p : collapsed) {
        keys.push_back(p.key);
    }
    const std::vector<std::string> expected{"m01", "m02", "m03",       "m04", "m05",      "m06",
                                            "m07", "m08", "__other__", "m01", "__other__"};
    EXPECT_EQ(keys, expected) << "by day, then label, Other placed by its label";
    // Day 1's Other sums m09 to m12: 1000 tokens and 4 × 0.5 = 2.0 USD. Its key and provider are
    // both __other__, and its label is the one passed in.
    EXPECT_EQ(collapsed[8].tokens, 400 + 300 + 200 + 100);
    EXPECT_DOUBLE_EQ(collapsed[8].valueUSD, 2.0);
    EXPECT_EQ(collapsed[8].label, "Other");
    EXPECT_EQ(collapsed[8].provider, "__other__");
    EXPECT_EQ(collapsed[10].tokens, 40);

    // A ninth model with nothing on any day makes no Other point.
    std::vector<DailyBreakdownPoint> nine(points.begin(), points.begin() + 8);
    // The ninth model has zero tokens and dollars, so folding it adds nothing and no Other point
    // appears.
    nine.push_back(point(day1, "zero", 0, 0.0));
    for (const auto& p : TrendSeriesBuilder::collapsedModelSeries(nine, 8, "Other")) {
        EXPECT_NE(p.key, "__other__");
    }

    // A limit below 1 folds everything.
    const auto all = TrendSeriesBuilder::collapsedModelSeries(points, 0, "其他");
    // With limit 0 every model is folded, giving one Other point per day, two in all, with the
    // given label.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].label, "其他");
}

TEST_F(TrendSeriesTest, TheChosenDayListsItsRowsLargestFirst) {
    const Instant today = dayStart(2025, 11, 2);
    TrendsSection section;
    section.stackBy = TrendStack::model;
    section.dailyExtended = series(today, 30, 1);
    // One model from two tools on the same day: two rows, one legend row.
    section.modelBreakdown = {point(today, "gpt-5", 10, 0, "codex"), point(today, "gpt-5", 30, 0, "claude"),
                              point(today, "haiku", 30, 0, "claude"), point(today, "opus", 5, 0, "claude")};
    section.selectedDay = today + 23h + 30min; // late on the 25-hour day
    // 2 November has 25 hours in New York, so 23 h 30 after its midnight is still that day and the
    // selection is dated today.
    const auto selection = section.selectedTrendSelection(calendar);
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->date, today);
    ASSERT_EQ(selection->rows.size(), 4u);
    // Rows sort by tokens, largest first. The 30-token gpt-5 row from claude precedes haiku
    // because it comes earlier in the breakdown. The total is 10 + 30 + 30 + 5 = 75.
    EXPECT_EQ(selection->rows[0].id, section.modelBreakdown[1].id()) << "equal tokens keep series order";
    EXPECT_EQ(selection->rows[1].label, "haiku");
    EXPECT_EQ(selection->rows[3].tokens, 5);
    EXPECT_EQ(selection->totalTokens, 75);
    EXPECT_EQ(selection->rows[0].color, DashboardTheme::modelColor("gpt-5", section.otherGrey));

    const auto legend = section.legendRows(calendar);
    ASSERT_EQ(legend.size(), 3u);
    EXPECT_EQ(legend[0].key, "gpt-5");
    // The legend merges rows by key across tools, so gpt-5 has 10 + 30 = 40. Its percent is a
    // fraction of 75, not scaled by 100.
    EXPECT_EQ(legend[0].tokens, 40);
    EXPECT_NEAR(legend[0].percent, 40.0 / 75.0, 1e-12);

    // Three days back has a daily point but no breakdown point, so nothing is selected.
    section.selectedDay = *calendar.addingDays(today, -3);
    EXPECT_FALSE(section.selectedTrendSelection(calendar).has_value()) << "a day without points";
}

TEST_F(TrendSeriesTest, ProviderLabelsAndAnAllZeroLegend) {
    const Instant today = dayStart(2025, 6, 1);
    TrendsSection section;
    section.dailyExtended = series(today, 7, 1);
    section.providerBreakdown = {point(today, "CODEX", 0), point(today, "Claude", 0, 0, "claude"),
                                 point(today, "gemini", 0, 0, "gemini")};
    EXPECT_TRUE(section.legendRows(calendar).empty()) << "shares never divide by zero";
    // CODEX displays as Codex and Claude stays as given, while gemini keeps its own key. The color
    // lookup for CODEX still gives the codex color.
    EXPECT_EQ(section.displayLabel(section.providerBreakdown[0]), "Codex");
    EXPECT_EQ(section.displayLabel(section.providerBreakdown[1]), "Claude");
    EXPECT_EQ(section.displayLabel(section.providerBreakdown[2]), "gemini");
    EXPECT_EQ(section.seriesColor("CODEX"), DashboardTheme::codex);
}

TEST_F(TrendSeriesTest, DollarWindows) {
    const Instant today = dayStart(2025, 3, 20);
    TrendsSection section;
    section.dailyExtended = series(today, 40);
    for (std::size_t i = 0; i < 40; ++i) {
        section.dailyExtended[i].valueUSD = static_cast<double>(i + 1);
    }
    // Values run 1 to 40, oldest first. Offset 30 skips the newest thirty (11 to 40), and only ten
    // of the thirty asked remain: 1 to 10, summing to 55.
    EXPECT_DOUBLE_EQ(section.priorNDaysUSD(30, 30), 55.0) << "the first ten points";
    EXPECT_DOUBLE_EQ(section.lastNDaysUSD(7), 34 + 35 + 36 + 37 + 38 + 39 + 40);
    struct Case {
        int points;
        int n;
        int offset;
        double expected;
    };
    // An offset that leaves nothing, an offset past the series, an n of 0 or a negative offset all
    // give 0. With 40 points, n 5 and offset 30 take the five points just before the newest
    // thirty, 6 to 10.
    const Case cases[] = {{30, 30, 30, 0.0}, {20, 30, 30, 0.0}, {40, 5, 30, 6 + 7 + 8 + 9 + 10},
                          {40, 30, 45, 0.0}, {40, 0, 10, 0.0},  {40, 30, -1, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        // Each case resizes a copy, which keeps its oldest points, so section stays whole for the
        // next case.
        TrendsSection sub = section;
        sub.dailyExtended.resize(static_cast<std::size_t>(c.points));
        EXPECT_DOUBLE_EQ(sub.priorNDaysUSD(c.n, c.offset), c.expected);
    }
}

// A window left open past midnight: the last point is yesterday's, and
// today's dollars are 0 until the next refresh.
TEST_F(TrendSeriesTest, TodayIsThePointDatedTodayElseZero) {
    const Instant yesterday = dayStart(2025, 3, 8);
    TrendsSection section;
    section.dailyExtended = series(yesterday, 30, 10, 4.5);
    // 22 hours after yesterday's midnight is still 8 March, so its 4.5 counts. Ten minutes into 9
    // March, no point is dated today.
    EXPECT_DOUBLE_EQ(section.todayUSD(yesterday + 22h, calendar), 4.5);
    EXPECT_DOUBLE_EQ(section.todayUSD(dayStart(2025, 3, 9) + 10min, calendar), 0.0);
}

TEST_F(TrendSeriesTest, BarSetsHoldOneValuePerDayOfTheWindow) {
    const Instant today = dayStart(2025, 3, 10);
    TrendsSection section;
    section.range = TrendRange::last7d;
    section.dailyExtended = series(today, 7, 1);
    section.providerBreakdown = {point(*calendar.addingDays(today, -6), "claude", 3, 0, "claude"),
                                 point(*calendar.addingDays(today, -6), "codex", 4),
                                 point(today, "codex", 9)};
    const auto sets = section.barSets(calendar);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].label, "Claude");
    // One value per window day, oldest first, with 0 on days a series has no point; Claude's set
    // precedes Codex's.
    EXPECT_EQ(sets[0].values, (std::vector<std::int64_t>{3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sets[1].values, (std::vector<std::int64_t>{4, 0, 0, 0, 0, 0, 9}));
}

// Each day stacks its series in label order, whichever key the range
// happens to meet first: Claude under Codex in every range.
TEST_F(TrendSeriesTest, BarSetsStackInTheSameOrderInEveryRange) {
    const Instant today = dayStart(2025, 3, 10);
    const auto daysAgo = [&](int days) {
        return *calendar.addingDays(today, -days);
    };
    TrendsSection section;
    // With 100 days, the longer windows reach 80 days back. Codex is met first there, at 80 or 20
    // days back, but only at 5 days back in the 7-day window, beside claude.
    section.dailyExtended = series(today, 100, 1);
    section.providerBreakdown = {point(daysAgo(80), "codex", 5), point(daysAgo(20), "codex", 6),
                                 point(daysAgo(5), "claude", 7, 0, "claude"), point(daysAgo(5), "codex", 8),
                                 point(today, "claude", 9, 0, "claude")};
    // The 7-day and 30-day windows see only the two model points 3 days back. The longer ones meet
    // opus first, yet gpt-5 still stacks first.
    section.modelBreakdown = {point(daysAgo(80), "opus", 5, 0, "claude"), point(daysAgo(3), "gpt-5", 6),
                              point(daysAgo(3), "opus", 7, 0, "claude")};
    struct Case {
        TrendStack stack;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {TrendStack::provider, {"Claude", "Codex"}},
        {TrendStack::model, {"gpt-5", "opus"}},
    };
    for (const Case& c : cases) {
        for (TrendRange range :
             {TrendRange::last7d, TrendRange::last30d, TrendRange::last90d, TrendRange::lastYear}) {
            SCOPED_TRACE(label(range) + " " + label(c.stack));
            section.stackBy = c.stack;
            section.range = range;
            std::vector<std::string> labels;
            for (const auto& set : section.barSets(calendar)) {
                labels.push_back(set.label);
            }
            EXPECT_EQ(labels, c.labels);
        }
    }
}

TEST_F(TrendSeriesTest, RangeAndStackLabelsInBothLanguages) {
    EXPECT_EQ(label(TrendRange::last30d), "30d");
    EXPECT_EQ(label(TrendStack::provider), "By tool");
    EXPECT_EQ(axisStrideDays(TrendRange::lastYear), 45);
    ActiveLanguage::set(Language::simplifiedChinese);
    EXPECT_EQ(label(TrendRange::lastYear), "1 年");
    EXPECT_EQ(label(TrendStack::model), "按模型");
}

TEST(TrendAxisTest, TicksAreRoundStepsFromZeroPastTheMaximum) {
    struct Case {
        double max;
        std::vector<double> ticks;
    };
    // Ticks step from 0 by a round size until one reaches or passes the maximum. So 7 steps by 2
    // to 8, 100 ends exactly on 100, 1,234,567 steps by 500,000 to 1,500,000, and 0 still gives a
    // 0 to 1 axis.
    const Case cases[] = {
        {0, {0, 1}},
        {7, {0, 2, 4, 6, 8}},
        {1'234'567, {0, 500'000, 1'000'000, 1'500'000}},
        {100, {0, 25, 50, 75, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        EXPECT_EQ(niceAxisTicks(c.max), c.ticks);
    }
}

} // namespace
} // namespace tb
