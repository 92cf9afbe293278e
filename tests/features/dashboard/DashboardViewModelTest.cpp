#include "features/dashboard/DashboardViewModel.h"

#include "app/AppTestSupport.h"
#include "core/analytics/LocalCalendar.h"
#include "core/l10n/Language.h"
#include "services/settings/SettingsStore.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace tb::test {
namespace {

using namespace std::chrono_literals;

// The view model over a real application state on a temporary home.
class DashboardViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ActiveLanguage::set(Language::english);
        harness.onboard();
        app = &harness.make();
        settings = std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        model.setEnvironment(app);
        model.setSettings(settings.get());
        model.setSystemLocale("en_US", 1);
    }
    void TearDown() override {
        AppHarness::waitFor([&] { return !app->isLoadingDashboard() && !app->isLoadingMenuBar(); });
    }

    bool refreshSettled() {
        return AppHarness::waitFor([&] { return !app->isLoadingDashboard() && !app->isLoadingMenuBar(); });
    }

    ScopedTimeZone zone{"America/New_York"};
    AppHarness harness;
    AppEnvironment* app = nullptr;
    std::unique_ptr<SettingsStore> settings;
    DashboardViewModel model;
};

TEST_F(DashboardViewModelTest, ShowingTheTabAsksForOneInternalRefreshAndDrawsTheOverview) {
    EXPECT_FALSE(model.hasOverview());
    EXPECT_EQ(model.emptyTitle(), "No data yet");
    model.shown();
    EXPECT_EQ(harness.last("dashboard.refresh.start")->trigger, "internal");
    EXPECT_EQ(model.emptyTitle(), "Loading dashboard…");
    ASSERT_TRUE(refreshSettled());
    EXPECT_TRUE(model.hasOverview());
    EXPECT_EQ(model.metrics().size(), 8);
    EXPECT_EQ(model.statline().value("text").toString(), "Last 7 days · no usage yet");
    EXPECT_FALSE(model.showHeatmap());
    EXPECT_FALSE(model.trendsHasContent());
}

// A new filter shows no figures of the old one: until the snapshot of the new
// scope arrives the tab shows the empty state. The new filter's refresh is
// held behind one already running (a query that finishes before it is awaited
// stores its snapshot at once, under the new filter), so the old scope's
// snapshot is surely still the state's when the filter changes.
TEST_F(DashboardViewModelTest, AnotherFiltersSnapshotIsNeverDrawnUnderTheNewFilter) {
    app->setProviderFilter(ProviderFilter::claude);
    ASSERT_TRUE(refreshSettled());
    ASSERT_TRUE(model.hasOverview());
    ASSERT_EQ(app->dashboardSnapshotScope()->filter, ProviderFilter::claude);

    // Whatever the view reads at any moment belongs to the filter in force,
    // or is marked as updating: the old scope's figures never pass for the new one's.
    int drawnUnderAnotherFilter = 0;
    QObject counting; // ends the connection with the test
    QObject::connect(&model, &DashboardViewModel::changed, &counting, [&] {
        if (model.hasOverview() && !model.updating() &&
            app->dashboardSnapshotScope()->filter != app->providerFilter()) {
            ++drawnUnderAnotherFilter;
        }
    });
    const QVariantList claudeMetrics = model.metrics();
    const QVariantMap claudeComposition = model.composition();
    const bool claudeTrends = model.trendsHasContent();
    EXPECT_FALSE(model.updating());

    app->refreshDashboard("internal", nullptr);
    app->setProviderFilter(ProviderFilter::codex);
    ASSERT_TRUE(app->isLoadingDashboard());
    ASSERT_EQ(app->dashboardSnapshotScope()->filter, ProviderFilter::claude)
        << "the Claude snapshot is still the state's";
    // The page stays as it was, for the scope it was read for, marked as updating.
    EXPECT_TRUE(model.hasOverview());
    EXPECT_TRUE(model.updating());
    EXPECT_EQ(model.metrics(), claudeMetrics);
    EXPECT_EQ(model.composition(), claudeComposition);
    EXPECT_EQ(model.trendsHasContent(), claudeTrends);

    ASSERT_TRUE(refreshSettled());
    EXPECT_TRUE(model.hasOverview());
    EXPECT_FALSE(model.updating());
    EXPECT_EQ(app->dashboardSnapshotScope()->filter, ProviderFilter::codex);
    EXPECT_EQ(app->dashboardSnapshotScope()->enabledProviders, (std::set<std::string>{"claude", "codex"}));
    EXPECT_EQ(drawnUnderAnotherFilter, 0);
}

// Without a refresh for the new scope (none asked, or it failed) the page
// keeps the old scope's figures, still marked as updating, never as the new
// scope's.
TEST_F(DashboardViewModelTest, ChangedProvidersWithoutANewSnapshotKeepTheOldPageMarked) {
    model.shown();
    ASSERT_TRUE(refreshSettled());
    ASSERT_TRUE(model.hasOverview());
    const QVariantList before = model.metrics();
    settings->setEnabledProviders({"codex"});
    EXPECT_TRUE(model.hasOverview());
    EXPECT_TRUE(model.updating());
    EXPECT_EQ(model.metrics(), before);
}

// A refresh changes several values of the state in a row: each notifies what
// reads it, and only a new snapshot or scope redraws the whole tab and chart.
TEST_F(DashboardViewModelTest, EachStateChangeNotifiesTheFiguresThatReadIt) {
    struct Case {
        const char* name;
        std::function<void(AppEnvironment&)> emitIt;
        bool all;
        bool status;
        bool forecast;
    };
    const Case cases[] = {
        {"snapshot", [](AppEnvironment& a) { emit a.dashboardSnapshotChanged(); }, true, true, true},
        {"filter", [](AppEnvironment& a) { emit a.providerFilterChanged(); }, true, true, true},
        {"live limits", [](AppEnvironment& a) { emit a.latestRateLimitsChanged(); }, false, false, true},
        {"Claude usage", [](AppEnvironment& a) { emit a.latestClaudeUsageChanged(); }, false, false, true},
        {"billing blocks", [](AppEnvironment& a) { emit a.billingBlocksChanged(); }, false, false, true},
        {"menu-bar snapshot", [](AppEnvironment& a) { emit a.menuBarSnapshotChanged(); }, false, true, false},
        {"loading", [](AppEnvironment& a) { emit a.isLoadingDashboardChanged(); }, false, true, false},
        {"unreachable", [](AppEnvironment& a) { emit a.menuBarUnreachableChanged(); }, false, true, false},
    };
    int changed = 0;
    int trends = 0;
    int status = 0;
    int forecast = 0;
    QObject counting; // ends the connections with the test
    QObject::connect(&model, &DashboardViewModel::changed, &counting, [&] { ++changed; });
    QObject::connect(&model, &DashboardViewModel::trendsChanged, &counting, [&] { ++trends; });
    QObject::connect(&model, &DashboardViewModel::statusChanged, &counting, [&] { ++status; });
    QObject::connect(&model, &DashboardViewModel::forecastChanged, &counting, [&] { ++forecast; });
    for (const Case& c : cases) {
        changed = trends = status = forecast = 0;
        c.emitIt(*app);
        EXPECT_EQ(changed, c.all ? 1 : 0) << c.name;
        EXPECT_EQ(trends, c.all ? 1 : 0) << c.name;
        EXPECT_EQ(status, c.status ? 1 : 0) << c.name;
        EXPECT_EQ(forecast, c.forecast ? 1 : 0) << c.name;
    }
}

// A window left open past local midnight asks for one refresh at the day's
// start, and again at the next one.
TEST_F(DashboardViewModelTest, TheNextLocalMidnightAsksForOneInternalRefresh) {
    const auto calendar = LocalCalendar::current();
    const auto tomorrow = *calendar.addingDays(harness.clock.now(), 1);
    harness.clock.setWall(tomorrow - 90s);
    model.shown();
    ASSERT_TRUE(refreshSettled());
    const int before = harness.count("dashboard.refresh.start");
    harness.clock.advance(60s);
    EXPECT_EQ(harness.count("dashboard.refresh.start"), before) << "not before midnight";
    harness.clock.advance(31s);
    ASSERT_EQ(harness.count("dashboard.refresh.start"), before + 1);
    EXPECT_EQ(harness.last("dashboard.refresh.start")->trigger, "internal");
    ASSERT_TRUE(refreshSettled());
    harness.clock.advance(24h);
    AppHarness::drain();
    EXPECT_EQ(harness.count("dashboard.refresh.start"), before + 2) << "re-armed for the following day";
}

TEST_F(DashboardViewModelTest, TrendControlsAndHintDismissal) {
    model.shown();
    ASSERT_TRUE(refreshSettled());
    EXPECT_EQ(model.rangeButtons().size(), 4);
    EXPECT_TRUE(model.rangeButtons()[1].toMap().value("selected").toBool()) << "30 days at first";
    model.setRange(0);
    EXPECT_TRUE(model.rangeButtons()[0].toMap().value("selected").toBool());
    EXPECT_EQ(model.trendDayCount(), 7);
    model.setStack(1);
    EXPECT_EQ(model.stackIndex(), 1);
    EXPECT_EQ(model.trendStatline(), "Today $0.00 · 7d $0.00 · 30d $0.00");

    EXPECT_FALSE(model.hintVisible());
    app->setMenuBarUnreachable(true);
    EXPECT_TRUE(model.hintVisible());
    model.dismissHint();
    EXPECT_FALSE(model.hintVisible());
    EXPECT_TRUE(settings->firstRunHintDismissed());
}

} // namespace
} // namespace tb::test
