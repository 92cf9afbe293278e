/*
 * Checks how settings changes reach the running application: the taskbar entry policy, the poll
 * interval and the enabled providers. Each test builds an environment with harness.make(), sets
 * state on the harness, calls one environment method and reads back the activation policy, the
 * pollers and the logged events. The events are recorded by name, so count() and last() show
 * whether a step ran or was skipped. The fixture swaps in its own SettingsStore before any test
 * body runs, so store() edits the settings the environment reads.
 */
#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace tb::test {
namespace {

using Policy = ApplicationActivation::Policy;

class SettingsApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Rebuilt before each test from the harness's settings, with no second argument and a
        // callback that always answers false.
        harness.settingsStore =
            std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
    }
    SettingsStore& store() { return *harness.settingsStore; }
    AppHarness harness;
};

TEST_F(SettingsApplicationTest, ShowingAWindowActivatesAndAddsTheTaskbarEntryOnlyWhenAsked) {
    // In the accessory policy, activating for a window logs the setting but leaves the policy
    // alone until the setting asks for a taskbar entry.
    auto& env = harness.make();
    harness.activation.setPolicy(Policy::accessory);
    env.activateForWindow();
    EXPECT_EQ(harness.activation.policy(), Policy::accessory);
    ASSERT_TRUE(harness.last("window.activate"));
    EXPECT_EQ(harness.last("window.activate")->field("show_dock_icon"), "false");

    store().setShowDockIconForWindows(true);
    env.activateForWindow();
    EXPECT_EQ(harness.activation.policy(), Policy::regular);
    EXPECT_EQ(harness.last("window.activate")->field("show_dock_icon"), "true");
}

// One row of the demote table: the starting policy, whether the tray icon is out of reach, which
// windows are open, then the policy and the number of demote events expected afterwards.
struct DemoteCase {
    const char* name;
    Policy policy;
    bool unreachable;
    std::set<std::string> open;
    Policy expected;
    int events;
};

class DemoteTable : public ::testing::TestWithParam<DemoteCase> {};

TEST_P(DemoteTable, ReturnsToTrayOnlyWhenNothingElseHoldsTheEntry) {
    const auto& c = GetParam();
    AppHarness harness;
    auto& env = harness.make();
    harness.activation.setPolicy(c.policy);
    env.setMenuBarUnreachable(c.unreachable);
    harness.openWindows = c.open;
    // The environment is told the settings window is closing; any other open window keeps the
    // policy regular.
    env.demoteToAccessory({"settings"});
    EXPECT_EQ(harness.activation.policy(), c.expected);
    EXPECT_EQ(harness.count("window.demote_to_accessory"), c.events);
}

// Only the first row demotes. The second has another window open, the third has an unreachable
// tray icon and no windows at all, and the fourth is already accessory; none of these logs an
// event.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoteTable,
    ::testing::Values(
        DemoteCase{"last_window_closed", Policy::regular, false, {"settings"}, Policy::accessory, 1},
        DemoteCase{
            "dashboard_stays_open", Policy::regular, false, {"settings", "dashboard"}, Policy::regular, 0},
        DemoteCase{"tray_icon_clipped", Policy::regular, true, {}, Policy::regular, 0},
        DemoteCase{"already_accessory", Policy::accessory, false, {}, Policy::accessory, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsApplicationTest, TheTaskbarSettingActsOnlyWhileAWindowIsOpen) {
    auto& env = harness.make();
    harness.activation.setPolicy(Policy::accessory);
    store().setShowDockIconForWindows(true);
    env.applyDockIconPolicy();
    // With no window open the setting is not applied at all, so it logs nothing and the policy
    // stays accessory.
    EXPECT_EQ(harness.count("settings.dock_icon_policy.apply"), 0);
    EXPECT_EQ(harness.activation.policy(), Policy::accessory);

    harness.openWindows = {"dashboard"};
    env.applyDockIconPolicy();
    EXPECT_EQ(harness.activation.policy(), Policy::regular);
    store().setShowDockIconForWindows(false);
    // The setting is now off, but with the tray icon unreachable the taskbar entry stays, so the
    // user keeps a way back into the app.
    env.setMenuBarUnreachable(true);
    env.applyDockIconPolicy();
    EXPECT_EQ(harness.activation.policy(), Policy::regular);
    env.setMenuBarUnreachable(false);
    env.applyDockIconPolicy();
    EXPECT_EQ(harness.activation.policy(), Policy::accessory);
    // The three calls made while the dashboard was open are counted; the first call, made with no
    // window open, is not.
    EXPECT_EQ(harness.count("settings.dock_icon_policy.apply"), 3);
}

TEST(CodexPollInterval, ClampsBeforeAnyConversion) {
    using std::chrono::seconds;
    // Zero becomes 60 seconds. Very large values, even the int64 maximum, come back as one year
    // (31,536,000 seconds) instead of overflowing.
    EXPECT_EQ(AppEnvironment::codexPollInterval(0), seconds(60));
    EXPECT_EQ(AppEnvironment::codexPollInterval(900), seconds(900));
    EXPECT_EQ(AppEnvironment::codexPollInterval(10'000'000'000LL), seconds(365LL * 24 * 3600));
    EXPECT_EQ(AppEnvironment::codexPollInterval(std::numeric_limits<std::int64_t>::max()),
              seconds(365LL * 24 * 3600));
}

TEST_F(SettingsApplicationTest, AHugeStoredIntervalReachesThePollerAsAYearAndStaysStored) {
    harness.onboard({"codex"});
    auto& env = harness.make();
    // Stored as ten billion seconds, far beyond the one-year clamp.
    harness.settings->set("settings.pollIntervalSeconds", 10'000'000'000LL);
    env.startBackgroundPolling();
    ASSERT_EQ(harness.codexPollers.size(), 1u);
    EXPECT_EQ(harness.codexPollers[0]->interval, std::chrono::seconds(365LL * 24 * 3600));
    env.applySettings();
    // drain() runs the pending work, so the poller's interval update has arrived before it is
    // checked.
    AppHarness::drain();
    ASSERT_EQ(harness.codexPollers[0]->intervals.size(), 1u);
    EXPECT_EQ(harness.codexPollers[0]->intervals[0], std::chrono::seconds(365LL * 24 * 3600));
    // Only the poller sees the clamped value: the log shows the raw number and the setting keeps
    // it unchanged.
    EXPECT_EQ(harness.last("settings.runtime.apply")->field("poll_interval_seconds"), "10000000000");
    EXPECT_EQ(harness.settings->integerValue("settings.pollIntervalSeconds"), 10'000'000'000LL);
}

TEST_F(SettingsApplicationTest, TurningClaudeOffStopsItsSourcesAndResetsItsFilter) {
    harness.onboard({"codex", "claude"});
    auto& env = harness.make();
    env.startBackgroundPolling();
    env.setProviderFilter(ProviderFilter::claude);
    // Earlier events are cleared, so the counts below cover only the change of providers.
    harness.events.clear();
    harness.settings->set("settings.enabledProviders", nlohmann::json::array({"codex"}));
    env.applyEnabledProviders();
    EXPECT_FALSE(env.hasClaudePoller());
    EXPECT_FALSE(env.hasClaudeFileWatcher());
    EXPECT_TRUE(env.hasCodexPoller());
    // The filter pointed at the provider that was turned off, so it falls back to all, and exactly
    // one filter change is logged.
    EXPECT_EQ(env.providerFilter(), ProviderFilter::all);
    EXPECT_EQ(harness.count("settings.provider_filter.change"), 1);
    EXPECT_EQ(harness.last("settings.enabled_providers.apply")->field("enabled_providers"), "codex");
}

TEST_F(SettingsApplicationTest, QAModeStopsEveryLiveSourceAndNeverTouchesTheLoginItem) {
    harness.enableQAMode();
    harness.onboard();
    auto& env = harness.make();
    env.applyEnabledProviders();
    // In QA mode, applying providers starts no live source and applying launch at login does
    // nothing; each logs its skip with the reason local-qa.
    EXPECT_EQ(harness.last("settings.enabled_providers.apply.skip_live_sources")->field("reason"),
              "local-qa");
    env.applyLaunchAtLoginPreference();
    EXPECT_EQ(harness.last("settings.launch_at_login.skip")->field("reason"), "local-qa");
}

} // namespace
} // namespace tb::test
