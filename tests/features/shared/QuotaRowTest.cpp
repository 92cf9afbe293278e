/*
 * Checks QuotaRow's display of a quota reading: the percent text, bar value and band colour, and
 * the reset line, trailing text, dimming and tooltip once the reset time has passed. It also
 * checks the same reading against the tray label and the dashboard's forecast row, which each
 * round by their own rule. All rows are built by one helper around a fixed wall time, so every
 * reset is relative to it.
 */
#include "features/shared/QuotaRow.h"

#include "core/l10n/Language.h"
#include "features/dashboard/ForecastModel.h"
#include "features/menubar/MenuBarLabelModel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

using namespace std::chrono;
using Mode = SettingsStore::QuotaDisplayMode;

// A fixed instant keeps the reset texts the same on every run.
const QuotaRow::WallTime now = QuotaRow::WallTime(seconds(1'750'000'000));

// Defaults to a reset two hours after now and no pace label.
QuotaRow row(double used, QuotaRow::WallTime resetAt = now + hours(2),
             std::optional<QuotaPaceLabel::Result> pace = std::nullopt) {
    return QuotaRow{"5-hour", used, resetAt, std::move(pace)};
}

TEST(QuotaRowTest, NumberBarAndBandColour) {
    struct Case {
        double used;
        Mode mode;
        const char* text;
        double progress;
        const char* band;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The band follows the used value: under 60 green, 60 up to 85 orange, 85 and over red, so
    // 59.9 used shown as 40% remaining stays green. Text truncates (59.99 gives 59%) and remaining
    // is 100 less used (42.5 gives 57.5, shown as 57%). Readings are clamped to 0..100. NaN and
    // +inf show as 0% used (100% remaining) in red, and -inf as 0% in green.
    const Case cases[] = {
        {59.99, Mode::used, "59%", 0.5999, "green"},    {60, Mode::used, "60%", 0.60, "orange"},
        {84.99, Mode::used, "84%", 0.8499, "orange"},   {85, Mode::used, "85%", 0.85, "red"},
        {59.6, Mode::used, "59%", 0.596, "green"},      {84.6, Mode::used, "84%", 0.846, "orange"},
        {42.5, Mode::remaining, "57%", 0.575, "green"},
        {120, Mode::used, "100%", 1.0, "red"},          {120, Mode::remaining, "0%", 0.0, "red"},
        {-5, Mode::used, "0%", 0.0, "green"},           {-5, Mode::remaining, "100%", 1.0, "green"},
        {59.9, Mode::remaining, "40%", 0.401, "green"}, {nan, Mode::used, "0%", 0.0, "red"},
        {nan, Mode::remaining, "100%", 1.0, "red"},     {inf, Mode::used, "0%", 0.0, "red"},
        {-inf, Mode::used, "0%", 0.0, "green"},
    };
    for (const Case& c : cases) {
        const auto display = row(c.used).display(c.mode, now, Language::english);
        EXPECT_EQ(display.percentText, c.text) << c.used;
        EXPECT_NEAR(display.progressValue, c.progress, 1e-9) << c.used;
        EXPECT_EQ(display.bandColor, c.band) << c.used;
    }
}

// Each view prints a reading by its own rule: the tray label rounds half
// away from zero, the popover's row truncates (its number stays in its
// colour's band), the dashboard's forecast row prints "%.0f".
TEST(QuotaRowTest, EachViewPrintsAReadingByItsOwnRule) {
    struct Case {
        double used;
        bool remaining;
        const char* label;
        const char* popover;
        const char* dashboard;
    };
    // Half values split the views: 42.5 prints 43% on the label but 42% in the popover and on the
    // dashboard, and 0.5 prints 1%, 0% and 0%. Remaining 100 - 0.49 = 99.51 prints 100%, 99% and
    // 100%.
    const Case cases[] = {
        {59.6, false, "60%", "59%", "60%"},  {84.6, false, "85%", "84%", "85%"}, {35.6, false, "36%", "35%", "36%"},
        {42.5, false, "43%", "42%", "42%"},  {0.5, false, "1%", "0%", "0%"},     {99.5, false, "100%", "99%", "100%"},
        {100, false, "100%", "100%", "100%"}, {-3, false, "0%", "0%", "0%"},     {59.9, true, "40%", "40%", "40%"},
        {42.5, true, "58%", "57%", "58%"},   {0.49, true, "100%", "99%", "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.used) + (c.remaining ? " remaining" : " used"));
        const Mode mode = c.remaining ? Mode::remaining : Mode::used;
        EXPECT_EQ(MenuBarLabelModel::format(c.used, mode), c.label);
        EXPECT_EQ(row(c.used).display(mode, now, Language::english).percentText, c.popover);
        // The forecast row takes the same reading and reset time, with its two optional fields
        // left empty.
        const QuotaProgressRowInput forecast{"5-hour", c.used, now + hours(2), std::nullopt, std::nullopt};
        EXPECT_EQ(QuotaProgressRow::render(forecast, c.remaining ? ForecastDisplayMode::remaining : ForecastDisplayMode::used,
                                           now)
                      .percentText,
                  c.dashboard);
    }
}

TEST(QuotaRowTest, ResetLineTrailingItemOpacityAndTooltip) {
    const QuotaPaceLabel::Result pace{"12% in deficit", QuotaPaceLabel::Severity::warning};

    const auto future = row(40, now + hours(2), pace).display(Mode::used, now, Language::english);
    EXPECT_EQ(future.resetText, "Resets in 2 hr.");
    EXPECT_EQ(future.trailingText, "12% in deficit");
    EXPECT_EQ(future.trailingColor, "orange");
    EXPECT_TRUE(future.trailingIsPace);
    EXPECT_EQ(future.opacity, 1);
    EXPECT_EQ(future.titleColor, "primary");
    EXPECT_EQ(future.percentColor, future.bandColor);
    EXPECT_EQ(future.tooltip, "");

    // Equal times have not passed.
    const auto equal = row(40, now, pace).display(Mode::used, now, Language::english);
    EXPECT_FALSE(equal.resetPassed);
    EXPECT_EQ(equal.opacity, 1);
    EXPECT_EQ(equal.tooltip, "");

    // Three minutes past the reset, the pace label gives way to the refresh notice, shown also as
    // the tooltip, and the row drops to 0.45 opacity.
    const auto passed = row(40, now - minutes(3), pace).display(Mode::used, now, Language::english);
    EXPECT_TRUE(passed.resetPassed);
    EXPECT_EQ(passed.resetText, "Resets 3 min. ago");
    EXPECT_EQ(passed.trailingText, "Refreshing — window reset");
    EXPECT_FALSE(passed.trailingIsPace);
    EXPECT_EQ(passed.opacity, 0.45);
    // Dimmed, but still text: the colours step down instead of fading.
    EXPECT_EQ(passed.titleColor, "secondary");
    EXPECT_EQ(passed.percentColor, "secondary");
    EXPECT_EQ(passed.tooltip, "Refreshing — window reset");

    // The refresh notice follows the display language even without a pace label.
    const auto chinese = row(40, now - minutes(3)).display(Mode::used, now, Language::simplifiedChinese);
    EXPECT_EQ(chinese.trailingText, "已重置 · 等待刷新");
    EXPECT_EQ(chinese.tooltip, "已重置 · 等待刷新");

    // No pace label and a future reset leave the trailing text empty.
    const auto plain = row(40).display(Mode::used, now, Language::english);
    EXPECT_EQ(plain.trailingText, "");
}

// Each pace severity maps to one colour name, neutral being the dimmed secondary text colour.
TEST(QuotaRowTest, PaceSeverityColours) {
    using S = QuotaPaceLabel::Severity;
    EXPECT_EQ(QuotaRow::severityColor(S::neutral), "secondary");
    EXPECT_EQ(QuotaRow::severityColor(S::good), "green");
    EXPECT_EQ(QuotaRow::severityColor(S::warning), "orange");
    EXPECT_EQ(QuotaRow::severityColor(S::danger), "red");
}

} // namespace
} // namespace tb
