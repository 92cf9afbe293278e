/*
 * Checks how HeatmapModel turns daily token totals into a grid of weeks and weekdays. Quartile
 * thresholds come from the days with positive totals, and each day gets a level from 0 to 4. The
 * first weekday sets the leading blanks, and month labels sit on columns. It also checks the
 * weekday numbering and the HeatmapPalette ramp. The fixture pins New York before reading the
 * calendar and restores English after each test.
 */
#include "features/dashboard/HeatmapModel.h"

#include "core/l10n/Language.h"
#include "support/ScopedTimeZone.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace tb {
namespace {

class HeatmapModelTest : public ::testing::Test {
protected:
    // Runs after every test so the Chinese set in the month-marker test never reaches the next
    // one.
    void TearDown() override { ActiveLanguage::set(Language::english); }

    // Builds count consecutive local days from the start of first, oldest first, each with no
    // dollars and the given tokens. Stepping by calendar days rather than fixed hours keeps each
    // point on a local midnight across clock changes.
    std::vector<DailyPoint> series(LocalDate first, int count, std::int64_t tokens = 0) const {
        std::vector<DailyPoint> points;
        const Instant start = *calendar.startOfDate(first);
        for (int i = 0; i < count; ++i) {
            points.push_back({*calendar.addingDays(start, i), 0, tokens});
        }
        return points;
    }

    // Declared before calendar so the zone is already in force when calendar's initializer reads
    // the current calendar; members initialize in declaration order.
    test::ScopedTimeZone zone{"America/New_York"};
    LocalCalendar calendar = LocalCalendar::current();
};

// Days at or below zero take no part, and no active day gives all zeros. The other cases fit
// picking the sorted active values at p·(n−1), rounded. For example, {4,1,3,2} sorts to 1,2,3,4,
// and p of 0.25, 0.5 and 0.75 give 0.75, 1.5 and 2.25, rounding to positions 1, 2 and 2, which
// hold 2, 3 and 3.
TEST_F(HeatmapModelTest, ThresholdsAreNearestRankQuartilesOfTheActiveDays) {
    struct Case {
        std::vector<double> values;
        std::array<double, 3> expected;
    };
    const Case cases[] = {
        {{}, {0, 0, 0}},        {{0, 0, -3}, {0, 0, 0}},   {{7}, {7, 7, 7}},
        {{5, 0, 2}, {2, 5, 5}}, {{4, 1, 3, 2}, {2, 3, 3}}, {{5, 4, 3, 2, 1, 0}, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.size());
        EXPECT_EQ(HeatmapModel::thresholds(c.values), c.expected);
    }
}

// The cases read as 0 for a value at or below zero, else 1 plus the boundaries strictly below it.
// So 1.5 over {1,2,3} is 2, a value equal to a boundary does not pass it, and nothing exceeds 4.
TEST_F(HeatmapModelTest, LevelsCountTheBoundariesStrictlyBelow) {
    struct Case {
        double value;
        std::array<double, 3> boundaries;
        int level;
    };
    const Case cases[] = {
        {0, {1, 2, 3}, 0},   {-5, {1, 2, 3}, 0}, {1, {1, 2, 3}, 1}, {1.5, {1, 2, 3}, 2},  {3, {1, 2, 3}, 3},
        {3.1, {1, 2, 3}, 4}, {2, {1, 2, 2}, 2},  {5, {5, 5, 5}, 1}, {1e12, {1, 2, 3}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HeatmapModel::level(c.value, c.boundaries), c.level);
    }
    // Four distinct totals a < b < c < d: levels 1, 1, 2 and 4.
    const auto boundaries = HeatmapModel::thresholds({10, 20, 30, 40});
    EXPECT_EQ(HeatmapModel::level(10, boundaries), 1);
    EXPECT_EQ(HeatmapModel::level(20, boundaries), 1);
    EXPECT_EQ(HeatmapModel::level(30, boundaries), 2);
    EXPECT_EQ(HeatmapModel::level(40, boundaries), 4);
}

// Weekdays run from 1 for Sunday to 7 for Saturday.
TEST_F(HeatmapModelTest, WeekdaysOfKnownDates) {
    EXPECT_EQ(weekday({1970, 1, 1}), 5); // Thursday
    EXPECT_EQ(weekday({2025, 3, 9}), 1); // Sunday
    EXPECT_EQ(weekday({2024, 2, 29}), 5);
    EXPECT_EQ(weekday({2000, 1, 1}), 7); // Saturday
}

// 365 days are 52 weeks and one day, so they need at least 53 columns, and even six leading blanks
// give 371 cells, exactly 53 columns.
TEST_F(HeatmapModelTest, A365DaySeriesAlwaysFills53ColumnsFromEachWeekday) {
    // 2025-03-02 is a Sunday; the next six days start on every other weekday.
    for (int shift = 0; shift < 7; ++shift) {
        for (int firstWeekday : {1, 2}) {
            SCOPED_TRACE(shift * 10 + firstWeekday);
            const auto points = series({2025, 3, static_cast<unsigned>(2 + shift)}, 365, 1);
            const HeatmapModel model(points, calendar, firstWeekday);
            EXPECT_EQ(model.weeks.size(), 53u);
            // The start falls on weekday 1 + shift, and the blanks are its distance forward from
            // the first weekday. For example, shift 0 with Monday first gives (1 − 2 + 7) % 7 = 6.
            const int leading = (1 + shift - firstWeekday + 7) % 7;
            int blanks = 0;
            for (const auto& cell : model.weeks.front()) {
                blanks += cell.point ? 0 : 1;
                if (cell.point) {
                    break;
                }
            }
            EXPECT_EQ(blanks, leading);
        }
    }
    // Monday first, starting on a Sunday: six leading blanks.
    const HeatmapModel monday(series({2025, 3, 2}, 10, 1), calendar, 2);
    EXPECT_FALSE(monday.weeks[0][5].point.has_value());
    EXPECT_TRUE(monday.weeks[0][6].point.has_value());
}

TEST_F(HeatmapModelTest, EmptyAndAllZeroSeries) {
    const HeatmapModel empty({}, calendar, 1);
    EXPECT_TRUE(empty.weeks.empty());
    EXPECT_TRUE(empty.monthMarkers.empty());

    const HeatmapModel zeros(series({2025, 1, 5}, 14), calendar, 1);
    for (const auto& week : zeros.weeks) {
        for (const auto& cell : week) {
            EXPECT_EQ(cell.level, 0);
        }
    }
    // Fourteen days from a Sunday with Sunday first have no leading blanks, so week 0 row 3 is the
    // day set to 99. As the only active day, its thresholds all equal 99 and none lies strictly
    // below it.
    auto one = series({2025, 1, 5}, 14);
    one[3].tokens = 99;
    const HeatmapModel single(one, calendar, 1);
    EXPECT_EQ(single.weeks[0][3].level, 1) << "one active day is level 1, not 4";
}

TEST_F(HeatmapModelTest, MonthMarkersFollowTheTopmostDayOfEachColumn) {
    // Sunday-first weeks from Sunday 2025-01-26: column 0 is January, the week
    // of Sunday 2025-02-02 starts February, and March 1 (a Saturday, the last
    // row) falls in a column whose top day is still February.
    const auto points = series({2025, 1, 26}, 42);
    // Six columns cover the 42 days, and column 5 begins on Sunday 2025-03-02, the first top day
    // in March.
    const HeatmapModel model(points, calendar, 1);
    ASSERT_GE(model.monthMarkers.size(), 3u);
    EXPECT_EQ(model.monthMarkers[0], (HeatmapModel::MonthMarker{0, "Jan"}));
    EXPECT_EQ(model.monthMarkers[1], (HeatmapModel::MonthMarker{1, "Feb"}));
    EXPECT_EQ(model.monthMarkers[2], (HeatmapModel::MonthMarker{5, "Mar"}));

    // A series ending a few days into a month that began mid-column: no label for it.
    const HeatmapModel shortTail(series({2025, 1, 26}, 35), calendar, 1);
    // With 35 days the last column begins on 2025-02-23, so March owns no top day and gets no
    // marker.
    for (const auto& marker : shortTail.monthMarkers) {
        EXPECT_NE(marker.label, "Mar");
    }

    ActiveLanguage::set(Language::simplifiedChinese);
    const HeatmapModel chinese(points, calendar, 1);
    EXPECT_EQ(chinese.monthMarkers[0].label, "1月");
}

TEST_F(HeatmapModelTest, PaletteLevels) {
    const ThemeRgba primary{1, 1, 1, 0.85};
    // Level 0 and any level below it share the faintest alpha, and levels 1 and 3 rise from there.
    EXPECT_DOUBLE_EQ(HeatmapPalette::color(0, primary, true).alpha, 0.045);
    EXPECT_DOUBLE_EQ(HeatmapPalette::color(-2, primary, true).alpha, 0.045);
    EXPECT_DOUBLE_EQ(HeatmapPalette::color(1, primary, true).alpha, 0.22);
    EXPECT_DOUBLE_EQ(HeatmapPalette::color(3, primary, true).alpha, 0.75);
    // Level 4 and above give one fixed opaque color on dark, whatever the primary is.
    EXPECT_EQ(HeatmapPalette::color(4, primary, true), (ThemeRgba{0.72, 0.90, 1.0, 1}));
    EXPECT_EQ(HeatmapPalette::color(9, primary, true), (ThemeRgba{0.72, 0.90, 1.0, 1}));
}

// Drawn on the card of either appearance, every level stands clearly apart
// from the one below it and moves away from the card: darker on light,
// lighter on dark.
TEST_F(HeatmapModelTest, TheRampRisesWithTheLevelInBothAppearances) {
    struct Appearance {
        const char* name;
        bool dark;
        ThemeRgba primary;
        ThemeRgba card;
    };
    const Appearance appearances[] = {
        {"light", false, {0, 0, 0, 0.85}, {0.98, 0.98, 0.98, 1}},
        {"dark", true, {1, 1, 1, 0.85}, {0.16, 0.16, 0.16, 1}},
    };
    // Relative luminance of top drawn over ground. Each channel is mixed by top's alpha,
    // linearized with the sRGB curve, then weighted 0.2126, 0.7152 and 0.0722.
    const auto luminance = [](const ThemeRgba& top, const ThemeRgba& ground) {
        const auto channel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        const auto mix = [&](double a, double b) {
            return channel(a * top.alpha + b * (1 - top.alpha));
        };
        return 0.2126 * mix(top.red, ground.red) + 0.7152 * mix(top.green, ground.green) +
               0.0722 * mix(top.blue, ground.blue);
    };
    for (const auto& a : appearances) {
        double previous = luminance(HeatmapPalette::color(0, a.primary, a.dark), a.card);
        for (int level = 1; level <= 4; ++level) {
            SCOPED_TRACE(testing::Message() << a.name << " level " << level);
            const double current = luminance(HeatmapPalette::color(level, a.primary, a.dark), a.card);
            // Contrast ratio of the two luminances: the larger over the smaller, each offset by
            // 0.05, so it never falls below 1.
            const double step = (std::max(current, previous) + 0.05) / (std::min(current, previous) + 0.05);
            EXPECT_EQ(current > previous, a.dark) << "the level must move away from the card";
            EXPECT_GE(step, 1.35) << "too close to the level below";
            previous = current;
        }
    }
}

} // namespace
} // namespace tb
