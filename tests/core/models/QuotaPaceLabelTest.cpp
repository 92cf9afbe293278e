/*
 * Tests the pace label for a usage quota: read turns a used percent, a pace ratio and the seconds
 * until reset into a reading of kind, percent, severity and run-out time, and describe or make
 * turn a reading into text through caller-supplied Texts callbacks. Ratios from 0.85 to 1.15 read
 * as on pace; outside that band the percent is the ratio's distance from 1, as a reserve below it
 * and a deficit above it, with a run-out time only when the quota reaches 100 before the reset.
 * formatDuration writes the run-out time in days, hours and minutes in English or Simplified
 * Chinese.
 */
#include "core/models/QuotaPaceLabel.h"

#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

using Kind = QuotaPaceLabel::Reading::Kind;
using Severity = QuotaPaceLabel::Severity;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
// The percent saturates at the int64 maximum once the ratio is too large to convert.
constexpr auto maxPercent = std::numeric_limits<std::int64_t>::max();

// The English forms of the composed texts.
const QuotaPaceLabel::Texts englishTexts{
    [](std::int64_t p) { return std::to_string(p) + "% in deficit"; },
    [](std::int64_t p, std::string_view eta) {
        // The run-out callback receives the duration already formatted, so the callback owns the
        // wording and separator while formatDuration owns the units.
        return std::to_string(p) + "% in deficit · Runs out in " + std::string(eta);
    },
    [](std::int64_t p) { return std::to_string(p) + "% in reserve"; },
};

TEST(QuotaPaceLabelTest, Readings) {
    struct Case {
        const char* name;
        double used;
        std::optional<double> ratio;
        double untilReset;
        std::optional<Kind> kind;
        std::int64_t percent = 0;
        Severity severity = Severity::neutral;
        double runsOutIn = 0;
    };
    // A reading needs a used percent of at least 3 and a finite positive ratio. Run-out time is
    // untilReset·(1/ratio − elapsed)/(1 − elapsed) with elapsed = used/100/ratio: for 60 used at
    // 1.2 with 7200s left, elapsed is 0.5 and 7200·(0.8333 − 0.5)/0.5 = 4800s.
    const std::vector<Case> cases = {
        {"below the minimum used percent", 2.9, 1.0, 3600, std::nullopt},
        {"below the minimum, far ahead", 2.9, 3.0, 3600, std::nullopt},
        {"used percent not a number", nan, 2.0, 3600, std::nullopt},
        {"no ratio", 50, std::nullopt, 3600, std::nullopt},
        {"ratio not a number", 50, nan, 3600, std::nullopt},
        {"infinite ratio", 50, inf, 3600, std::nullopt},
        {"negative infinite ratio", 50, -inf, 3600, std::nullopt},
        {"zero ratio", 50, 0.0, 3600, std::nullopt},
        {"negative ratio", 50, -1.0, 3600, std::nullopt},
        {"minimum used percent on pace", 3.0, 1.0, 3600, Kind::onPace},
        {"on-pace band lower end", 50, 0.85, 3600, Kind::onPace},
        {"on-pace band upper end", 50, 1.15, 3600, Kind::onPace},
        {"just below the band", 50, 0.84, 3600, Kind::reserve, 16, Severity::good},
        {"deep reserve", 10, 0.1, 3600, Kind::reserve, 90, Severity::good},
        {"just above the band, quota used up", 100, 1.16, 3600, Kind::deficit, 16, Severity::warning},
        {"runs out before the reset", 60, 1.2, 7200, Kind::deficitRunsOut, 20, Severity::warning, 4800},
        {"runs out soon, large deficit", 90, 2.0, 9000, Kind::deficitRunsOut, 100, Severity::danger,
         9000.0 / 11},
        {"used up: never danger", 100, 1.5, 3600, Kind::deficit, 50, Severity::warning},
        {"51 % runs out: danger", 50, 1.51, 3600, Kind::deficitRunsOut, 51, Severity::danger,
         3600 * (1 / 1.51 - 0.5 / 1.51) / (1 - 0.5 / 1.51)},
        {"50 % runs out: warning", 50, 1.5, 3600, Kind::deficitRunsOut, 50, Severity::warning, 1800},
        {"1.505 rounds down in double precision", 100, 1.505, 3600, Kind::deficit, 50, Severity::warning},
        {"infinite used percent", inf, 2.0, 3600, Kind::deficit, 100, Severity::warning},
        {"time until reset not a number", 60, 1.2, nan, Kind::deficit, 20, Severity::warning},
        {"infinite time until reset", 60, 1.2, inf, Kind::deficit, 20, Severity::warning},
        {"ratio too large for the percent", 100, 1e300, 3600, Kind::deficit, maxPercent, Severity::warning},
        {"largest ratio", 100, std::numeric_limits<double>::max(), 3600, Kind::deficit, maxPercent,
         Severity::warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reserve is always good and deficit warning; danger needs both a run-out before the reset
        // and a deficit above 50. A used-up quota or a non-finite time until reset gives a plain
        // deficit with no run-out time.
        const auto reading = QuotaPaceLabel::read(c.used, c.ratio, c.untilReset);
        ASSERT_EQ(reading.has_value(), c.kind.has_value());
        if (!reading) {
            continue;
        }
        EXPECT_EQ(reading->kind, *c.kind);
        EXPECT_EQ(reading->percent, c.percent);
        EXPECT_EQ(reading->severity, c.severity);
        // runsOutIn is compared with a tolerance because it is computed in floating point;
        // readings without a run-out expect 0.
        EXPECT_NEAR(reading->runsOutIn, c.runsOutIn, 1e-6);
    }
}

// Each input is built so the elapsed fraction is exactly used/100/ratio of an 18000s window, so
// any ratio above the band with under 100 used must reach 100 strictly inside the remaining time.
TEST(QuotaPaceLabelTest, EveryDeficitBelowHundredRunsOutBeforeTheReset) {
    for (double used : {3.0, 25.0, 50.0, 99.9}) {
        for (double ratio : {1.16, 1.5, 3.0, 20.0}) {
            SCOPED_TRACE(std::to_string(used) + " at " + std::to_string(ratio));
            const double elapsed = (used / 100) / ratio;
            const double untilReset = 18000 * (1 - elapsed);
            const auto eta = QuotaPaceLabel::etaToHundred(used, ratio, untilReset);
            ASSERT_TRUE(eta);
            EXPECT_GT(*eta, 0);
            EXPECT_LT(*eta, untilReset);
        }
    }
}

TEST(QuotaPaceLabelTest, FormatsDurations) {
    struct Case {
        double seconds;
        const char* english;
        const char* chinese;
    };
    // Durations floor to whole minutes and show at most two units: minutes alone under an hour,
    // hours with non-zero minutes under a day, then days with non-zero hours, so 86400 + 3599 is
    // just 1d. NaN formats as 0m.
    const std::vector<Case> cases = {
        {59, "0m", "0分"},
        {2520, "42m", "42分"},
        {3600, "1h", "1小时"},
        {3660, "1h 1m", "1小时 1分"},
        {7500, "2h 5m", "2小时 5分"},
        {86399, "23h 59m", "23小时 59分"},
        {86400, "1d", "1天"},
        {86400 + 3599, "1d", "1天"},
        {90000, "1d 1h", "1天 1小时"},
        {93600, "1d 2h", "1天 2小时"},
        {3 * 86400 + 4 * 3600 + 59 * 60, "3d 4h", "3天 4小时"},
        {nan, "0m", "0分"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(QuotaPaceLabel::formatDuration(c.seconds, Language::english), c.english);
        EXPECT_EQ(QuotaPaceLabel::formatDuration(c.seconds, Language::simplifiedChinese), c.chinese);
    }
    // Saturates rather than overflowing.
    EXPECT_EQ(QuotaPaceLabel::formatDuration(1e300, Language::english), "6405119470038038d 18h");
}

TEST(QuotaPaceLabelTest, WorkedExamples) {
    // make takes no language argument and reads the active one, so the test sets English before
    // composing texts.
    ActiveLanguage::set(Language::english);
    struct Case {
        double used;
        std::optional<double> ratio;
        double untilReset;
        std::optional<QuotaPaceLabel::Result> expected;
    };
    // The run-out of 4800s shows as 1h 20m and 9000/11 ≈ 818s as 13m; the on-pace text is built-in
    // wording rather than a Texts callback.
    const std::vector<Case> cases = {
        {3.0, 1.0, 3600, QuotaPaceLabel::Result{"On pace", Severity::neutral}},
        {50, 0.84, 3600, QuotaPaceLabel::Result{"16% in reserve", Severity::good}},
        {60, 1.2, 7200, QuotaPaceLabel::Result{"20% in deficit · Runs out in 1h 20m", Severity::warning}},
        {90, 2.0, 9000, QuotaPaceLabel::Result{"100% in deficit · Runs out in 13m", Severity::danger}},
        {100, 1.5, 3600, QuotaPaceLabel::Result{"50% in deficit", Severity::warning}},
        {2.9, 1.0, 3600, std::nullopt},
        {50, nan, 3600, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        EXPECT_EQ(QuotaPaceLabel::make(c.used, c.ratio, c.untilReset, englishTexts), c.expected);
    }
}

TEST(QuotaPaceLabelTest, ChineseTextsAndUnits) {
    std::string etaSeen;
    // Each callback returns a fixed marker so the test can tell which one describe chose, and the
    // run-out callback records the duration text it was given.
    const QuotaPaceLabel::Texts texts{
        [](std::int64_t) { return std::string("deficit"); },
        [&etaSeen](std::int64_t, std::string_view eta) {
            etaSeen = eta;
            return std::string("runs out");
        },
        [](std::int64_t) { return std::string("reserve"); },
    };
    const auto onPace = QuotaPaceLabel::read(50, 1.0, 3600);
    ASSERT_TRUE(onPace);
    // The on-pace text is localized by describe itself, since Texts has no callback for it.
    EXPECT_EQ(QuotaPaceLabel::describe(*onPace, Language::simplifiedChinese, texts),
              (QuotaPaceLabel::Result{"节奏正常", Severity::neutral}));

    const auto runsOut = QuotaPaceLabel::read(60, 1.2, 7200);
    ASSERT_TRUE(runsOut);
    EXPECT_EQ(QuotaPaceLabel::describe(*runsOut, Language::simplifiedChinese, texts),
              (QuotaPaceLabel::Result{"runs out", Severity::warning}));
    // The duration handed to the callback is formatted in the language passed to describe.
    EXPECT_EQ(etaSeen, "1小时 20分");
}

} // namespace
} // namespace tb
