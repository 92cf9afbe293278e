/*
 * Table-driven checks of the static DashboardRules helpers and the DashboardFormat formatters.
 * They cover which providers a filter and an enabled set let through, the headline statline, the
 * eight activity metrics, the four-cell activity strip fallback, the hint, empty-state and scope
 * checks, and compact figures in the token locales. Labels come from the process-wide active
 * language. Some tests switch it to simplified Chinese, so the fixture switches it back to English
 * after each test. Number and date formats are picked separately, through the explicit
 * token-locale and system-locale arguments.
 */
#include "features/dashboard/DashboardRules.h"

#include "core/l10n/Language.h"
#include "features/dashboard/DashboardFormat.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

class DashboardRulesTest : public ::testing::Test {
protected:
    // The active language outlives a test, so a test that leaves it on simplified Chinese would
    // make every later English label comparison fail without this reset.
    void TearDown() override { ActiveLanguage::set(Language::english); }
};

TEST_F(DashboardRulesTest, ProviderVisibility) {
    struct Case {
        ProviderFilter filter;
        std::set<std::string> enabled;
        bool codex;
        bool claude;
        int count;
    };
    // With the all filter every enabled provider shows. A named filter shows its own provider
    // only, and only while that provider is in the enabled set: codex with just claude enabled
    // shows nothing and counts 0.
    const Case cases[] = {
        {ProviderFilter::all, {"codex", "claude"}, true, true, 2},
        {ProviderFilter::all, {"codex"}, true, false, 1},
        {ProviderFilter::codex, {"codex", "claude"}, true, false, 1},
        {ProviderFilter::codex, {"claude"}, false, false, 0},
        {ProviderFilter::claude, {"claude"}, false, true, 1},
    };
    for (const auto& c : cases) {
        // Filter name plus enabled-set size tells a failing row apart, since no two rows share
        // both.
        SCOPED_TRACE(std::string(rawValue(c.filter)) + std::to_string(c.enabled.size()));
        EXPECT_EQ(DashboardRules::providerIsVisible("codex", c.filter, c.enabled), c.codex);
        EXPECT_EQ(DashboardRules::providerIsVisible("claude", c.filter, c.enabled), c.claude);
        EXPECT_EQ(DashboardRules::visibleProviderCount(c.filter, c.enabled), c.count);
    }
    const std::vector<ProviderShare> shares{{"claude", 1, 1}, {"codex", 2, 2}};
    // Shares of providers the filter and enabled set hide are dropped: codex filter with only
    // claude enabled keeps neither share.
    EXPECT_EQ(DashboardRules::visibleProviderShares(shares, ProviderFilter::codex, {"claude"}).size(), 0u);
    EXPECT_EQ(DashboardRules::visibleProviderShares(shares, ProviderFilter::all, {"claude", "codex"}).size(),
              2u);
}

TEST_F(DashboardRulesTest, StatlineCountsTheFilteredProvidersOverTheWindow) {
    MenuBarSnapshot menuBar;
    menuBar.codex.last7dValueUSD = 12.5;
    menuBar.codex.last7dTokens = 56'789;
    menuBar.codex.last7dSessionCount = 3;
    menuBar.claude.last7dValueUSD = 1;
    menuBar.claude.last7dTokens = 1000;
    menuBar.claude.last7dSessionCount = 2;
    // Codex's 30-day fields stay at their defaults, which gives the "no usage" row below. Claude's
    // 30-day window has only a session and no cost or tokens.
    menuBar.claude.last30dSessionCount = 1;

    struct Case {
        const char* name;
        std::optional<MenuBarSnapshot> snapshot;
        ProviderFilter filter;
        std::set<std::string> enabled;
        HeadlineWindow window;
        std::string text;
        bool hasUsage;
    };
    // The all filter sums the enabled providers: $12.50 + $1 = $13.50, 56,789 + 1,000 = 57,789
    // tokens shown as 58K, and 3 + 2 = 5 sessions. A named filter takes that provider's figures
    // even when it is not enabled, unlike providerIsVisible. A lone session with $0 and 0 tokens
    // still counts as usage.
    const Case cases[] = {
        {"both",
         menuBar,
         ProviderFilter::all,
         {"codex", "claude"},
         HeadlineWindow::last7d,
         "Last 7 days · $13.50 · 58K tokens · 5 sessions",
         true},
        {"codex only enabled",
         menuBar,
         ProviderFilter::all,
         {"codex"},
         HeadlineWindow::last7d,
         "Last 7 days · $12.50 · 57K tokens · 3 sessions",
         true},
        {"codex filter ignores the enabled set",
         menuBar,
         ProviderFilter::codex,
         {"claude"},
         HeadlineWindow::last7d,
         "Last 7 days · $12.50 · 57K tokens · 3 sessions",
         true},
        {"one session with nothing else",
         menuBar,
         ProviderFilter::claude,
         {"claude"},
         HeadlineWindow::last30d,
         "Last 30 days · $0.00 · 0 tokens · 1 sessions",
         true},
        {"no usage",
         menuBar,
         ProviderFilter::codex,
         {"codex"},
         HeadlineWindow::last30d,
         "Last 30 days · no usage yet",
         false},
        {"no snapshot",
         std::nullopt,
         ProviderFilter::all,
         {"codex", "claude"},
         HeadlineWindow::last7d,
         "Last 7 days · no usage yet",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = DashboardRules::statline(c.snapshot, c.filter, c.enabled, c.window, "en", "en_US");
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.hasUsage, c.hasUsage);
        // Help text is present exactly when the line reports usage, and is empty for "no usage
        // yet".
        EXPECT_EQ(line.help.empty(), !c.hasUsage);
    }
    // Chinese labels with the zh-Hans figures: 56,789 tokens become 5.7万 (56,789 / 10,000).
    // TearDown restores English.
    ActiveLanguage::set(Language::simplifiedChinese);
    const auto chinese = DashboardRules::statline(menuBar, ProviderFilter::codex, {"codex"},
                                                  HeadlineWindow::last7d, "zh-Hans", "en_US");
    EXPECT_EQ(chinese.text, "近 7 天 · $12.50 · 5.7万 Token · 3 会话");
}

TEST_F(DashboardRulesTest, TheEightActivityMetrics) {
    DashboardSnapshot snapshot;
    snapshot.activity.lifetimeTokens = 123'456;
    snapshot.activity.activeDays = 1234;
    snapshot.activity.currentStreakDays = 1;
    snapshot.activity.longestStreakDays = 12;
    snapshot.activity.peakDayTokens = 2'000'000;
    snapshot.overview.totalValueUSD = 1234.5;
    snapshot.overview.totalEvents = 45'678;
    // The metrics come in a fixed order, and index 6 is the top model. 123,456 → 123.5K, $1,234.5
    // → $1.2K, 1,234 active days keep their grouping separator, and streaks read "1 days" with no
    // singular form.
    snapshot.modelShares = {{"m-all", "All-time model", 1, 1, 1}};
    const auto metrics = DashboardRules::activityMetrics(snapshot, "en");
    const std::vector<ActivityMetric> expected{
        {"123.5K", "Lifetime tokens", ""},   {"$1.2K", "Total cost", ""},
        {"1,234", "Active days", ""},        {"1 days", "Current streak", ""},
        {"12 days", "Longest streak", ""},   {"2M", "Peak tokens", ""},
        {"All-time model", "Top model", ""}, {"46K", "Events", ""},
    };
    EXPECT_EQ(metrics, expected);

    // A 30-day model list wins over the all-time one. With both empty the top model shows an em
    // dash.
    snapshot.modelShares30d = {{"m-30", "Recent model", 1, 1, 1}};
    EXPECT_EQ(DashboardRules::activityMetrics(snapshot, "en")[6].value, "Recent model");
    snapshot.modelShares30d.clear();
    snapshot.modelShares.clear();
    EXPECT_EQ(DashboardRules::activityMetrics(snapshot, "en")[6].value, "—");

    // Labels follow the interface language, but figures follow the locale argument. "en_US" keeps
    // 123.5K, while "zh-Hans" gives 12.3万 for 123,456.
    ActiveLanguage::set(Language::simplifiedChinese);
    const auto chinese = DashboardRules::activityMetrics(snapshot, "en_US");
    EXPECT_EQ(chinese[0], (ActivityMetric{"123.5K", "累计 tokens", ""}))
        << "English units under a Chinese interface";
    EXPECT_EQ(chinese[3].value, "1 天");
    EXPECT_EQ(DashboardRules::activityMetrics(snapshot, "zh-Hans")[0].value, "12.3万");
}

// The strip shows the metrics it is given; with none it falls back to four
// figures of its own, the peak day's date in the system locale on the peak cell.
TEST_F(DashboardRulesTest, TheActivityStripFallsBackToFourFigures) {
    // Pinning the zone lets the peak day built from a calendar date format back as the same day,
    // Mar 5, 2025, on any machine.
    test::ScopedTimeZone zone{"America/New_York"};
    const LocalCalendar calendar = LocalCalendar::current();
    ActivitySnapshot busy;
    busy.lifetimeTokens = 123'456;
    busy.peakDayTokens = 2'000'000;
    busy.peakDay = calendar.startOfDate({2025, 3, 5});
    busy.currentStreakDays = 1;
    busy.longestStreakDays = 12;
    ActivitySnapshot idle;
    // A negative lifetime total is shown as 0, and with no peak day set the peak cell gets no
    // tooltip.
    idle.lifetimeTokens = -3;
    struct Case {
        const char* name;
        Language language;
        std::vector<ActivityMetric> metrics;
        ActivitySnapshot activity;
        std::string tokenLocale;
        std::string systemLocale;
        std::vector<ActivityMetric> expected;
    };
    // Only the peak cell carries a tooltip, the peak date. It is written in the system locale even
    // when the figures use zh-Hans (2,000,000 → 200万). The idle row passes a zh-Hans system
    // locale, yet shows no date because none is recorded.
    const std::vector<Case> cases = {
        {"given metrics are shown as they are, without tooltips",
         Language::english,
         {{"1", "One", ""}},
         busy,
         "en",
         "en_US",
         {{"1", "One", ""}}},
        {"no metrics: four cells, the peak day as tooltip",
         Language::english,
         {},
         busy,
         "en",
         "en_US",
         {{"123.5K", "Lifetime tokens", ""},
          {"2M", "Peak tokens", "Mar 5, 2025"},
          {"1 days", "Current streak", ""},
          {"12 days", "Longest streak", ""}}},
        {"the date follows the system locale, the figures the token locale",
         Language::simplifiedChinese,
         {},
         busy,
         "zh-Hans",
         "en_US",
         {{"12.3万", "累计 tokens", ""},
          {"200万", "单日峰值", "Mar 5, 2025"},
          {"1 天", "当前连续", ""},
          {"12 天", "最长连续", ""}}},
        {"nothing recorded: zeros and no tooltip",
         Language::english,
         {},
         idle,
         "en",
         "zh-Hans",
         {{"0", "Lifetime tokens", ""},
          {"0", "Peak tokens", ""},
          {"0 days", "Current streak", ""},
          {"0 days", "Longest streak", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its own language, since one needs Chinese labels. TearDown puts English
        // back after the loop.
        ActiveLanguage::set(c.language);
        EXPECT_EQ(
            DashboardRules::activityStrip(c.metrics, c.activity, calendar, c.tokenLocale, c.systemLocale),
            c.expected);
    }
}

TEST_F(DashboardRulesTest, HintEmptyStateAndScope) {
    // The hint shows only when the first flag is set and the second is not.
    EXPECT_TRUE(DashboardRules::hiddenIconHintVisible(true, false));
    EXPECT_FALSE(DashboardRules::hiddenIconHintVisible(true, true));
    EXPECT_FALSE(DashboardRules::hiddenIconHintVisible(false, false));
    EXPECT_EQ(DashboardRules::emptyStateTitle(true), "Loading dashboard…");
    EXPECT_EQ(DashboardRules::emptyStateTitle(false), "No data yet");

    // A stored scope matches only when both filter and enabled set are equal. A missing scope
    // never matches, even against the all filter with an empty set.
    const DashboardSnapshotScope scope{ProviderFilter::claude, {"codex", "claude"}};
    EXPECT_TRUE(DashboardRules::snapshotMatchesScope(scope, ProviderFilter::claude, {"codex", "claude"}));
    EXPECT_FALSE(DashboardRules::snapshotMatchesScope(scope, ProviderFilter::codex, {"codex", "claude"}));
    EXPECT_FALSE(DashboardRules::snapshotMatchesScope(scope, ProviderFilter::claude, {"claude"}));
    EXPECT_FALSE(DashboardRules::snapshotMatchesScope(std::nullopt, ProviderFilter::all, {}));
}

TEST(DashboardFormatTest, CompactFiguresInTheTokenLocales) {
    struct Case {
        std::int64_t value;
        const char* locale;
        const char* text;
    };
    // Below 1,000 the value is printed whole. Above that there is one decimal with a trailing .0
    // dropped (1,000 → 1K, 2,000,000 → 2M). zh-Hans groups by 万 (10⁴) and 亿 (10⁸): 150,000,000 →
    // 1.5亿.
    const Case cases[] = {
        {950, "en", "950"},           {999, "en", "999"},
        {1000, "en", "1K"},           {1234, "en_US", "1.2K"},
        {56'789, "en", "56.8K"},      {123'456, "en", "123.5K"},
        {2'000'000, "en", "2M"},      {12'345, "zh-Hans", "1.2万"},
        {56'789, "zh-Hans", "5.7万"}, {150'000'000, "zh-Hans", "1.5亿"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DashboardFormat::compactTokens(c.value, c.locale), c.text);
    }
    EXPECT_EQ(DashboardFormat::compactUSD(1234.5, "en"), "$1.2K");
    EXPECT_EQ(DashboardFormat::compactUSD(0, "en"), "$0");
    EXPECT_EQ(DashboardFormat::compactNumber(2.5, "en"), "2.5");
    EXPECT_EQ(DashboardFormat::currencyUSD(1234.5, "en_US"), "$1,234.50");
    EXPECT_EQ(DashboardFormat::percentOneDigit(0.4234, "en_US"), "42.3%");
    // The second argument is a date skeleton, and the locale orders the fields: "MMM" in zh-Hans
    // gives 3月.
    EXPECT_EQ(DashboardFormat::date({2025, 1, 5}, "MMMd", "en_US"), "Jan 5");
    EXPECT_EQ(DashboardFormat::date({2025, 3, 5}, "yMMMd", "en_US"), "Mar 5, 2025");
    EXPECT_EQ(DashboardFormat::date({2025, 3, 5}, "MMM", "zh-Hans"), "3月");
    // The bare "C" locale maps to en_US, and a real locale name passes through unchanged.
    EXPECT_EQ(DashboardFormat::normalisedSystemLocale("C"), "en_US");
    EXPECT_EQ(DashboardFormat::normalisedSystemLocale("de_DE"), "de_DE");
}

} // namespace
} // namespace tb
