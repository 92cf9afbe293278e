/*
 * Checks how an AppEnvironment behaves from construction through start-up. Each test builds the
 * state through an AppHarness, which puts fakes behind the pollers, file watcher, stored readings
 * and price list, then reads back the log events the state wrote through `count`, `last` and
 * `named`. The tests cover what a fresh state shows, when start-up tasks run, repeated and failing
 * starts, QA mode, the provider filter, stopping pollers, reloading history roots, Claude
 * callbacks and settings reset by a damaged file. Asynchronous work is settled with `drain` or
 * `waitFor` before results are checked.
 */
#include "app/AppTestSupport.h"
#include "app/LaunchAtLogin.h"
#include "core/env/BuildInfo.h"
#include "core/env/UserDefaultsMigration.h"
#include "services/claude/ClaudeUsageClient.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace tb::test {
namespace {

// The default `make()` passes no start-up tasks, so the state must come up empty and idle, logging
// `app.environment.init` exactly once.
TEST(AppEnvironmentStartTest, AFreshStateShowsNothingAndLogsItsCreation) {
    AppHarness harness;
    auto& app = harness.make();
    EXPECT_FALSE(app.latestRateLimits() || app.menuBarSnapshot() || app.dashboardSnapshot() ||
                 app.lastError());
    EXPECT_FALSE(app.isScanning() || app.isLoadingMenuBar() || app.isLoadingDashboard() ||
                 app.isRefreshingPricing());
    EXPECT_TRUE(app.lastScanAtByScope().empty());
    EXPECT_EQ(app.providerFilter(), ProviderFilter::all);
    EXPECT_EQ(harness.count("app.environment.init"), 1);
    // Made without start-up tasks, nothing runs by itself.
    AppHarness::drain();
    // Draining the queue first makes the zero counts meaningful: any start-up task that had been
    // posted would have run by now.
    EXPECT_EQ(harness.count("poller.background.start.request"), 0);
    EXPECT_EQ(harness.count("pricing.refresh_if_stale.start"), 0);
}

// `make(true)` only queues the start-up tasks. The zero count taken before `drain` shows they run
// after `make` returns, not inside the constructor.
TEST(AppEnvironmentStartTest, StartUpTasksRunAfterTheCallerAndSkipBeforeOnboarding) {
    AppHarness harness;
    harness.make(true);
    EXPECT_EQ(harness.count("poller.background.start.request"), 0);
    AppHarness::drain();
    // No `onboard()` call was made, so the request is logged with `onboarding_done` false and then
    // skipped with reason `onboarding`, and no poller factory is called.
    ASSERT_EQ(harness.count("poller.background.start.skip"), 1);
    EXPECT_EQ(harness.last("poller.background.start.skip")->field("reason"), "onboarding");
    EXPECT_EQ(harness.last("poller.background.start.request")->field("onboarding_done"), "false");
    EXPECT_TRUE(harness.codexPollers.empty());
    // The stale-price check is not held back by onboarding: no price fetched yet is stale.
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.count("pricing.refresh_if_stale.finish") == 1; }));
    EXPECT_EQ(harness.last("pricing.refresh_if_stale.refresh")->field("latest"), "");
    // `priceListFetches` counts calls to the harness's `fetchPriceList` dependency, so 1 means the
    // stale check fetched exactly once.
    EXPECT_EQ(harness.priceListFetches, 1);
}

// Polling is requested three times: two explicit calls plus the start-up task. Each poller must be
// made and started once, and each of the two later requests must log an `already-running` skip per
// poller.
TEST(AppEnvironmentStartTest, BackgroundPollingStartsOnceAndLaterStartsOnlySkip) {
    AppHarness harness;
    harness.onboard();
    harness.storedRateLimits = codexReading(harness.clock.now(), 2);
    // One existing projects folder is why the watcher start reports `watched_dirs` as "1".
    std::filesystem::create_directories(harness.home / ".claude/projects");
    // As at launch: the caller starts polling, then the state's own start-up task runs.
    auto& app = harness.make(true);
    app.startBackgroundPolling();
    app.startBackgroundPolling();
    // The finished price check marks that the start-up task has also run, so all three requests
    // are in the log before it is read.
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.count("pricing.refresh_if_stale.finish") == 1; }));

    EXPECT_TRUE(app.hasDatabase());
    ASSERT_EQ(harness.codexPollers.size(), 1u);
    ASSERT_EQ(harness.claudePollers.size(), 1u);
    EXPECT_EQ(harness.codexPollers[0]->starts, 1);
    EXPECT_EQ(harness.claudePollers[0]->starts, 1);
    // 300 seconds is the interval the state handed to the Codex poller factory, which the fake
    // stores.
    EXPECT_EQ(harness.codexPollers[0]->interval, std::chrono::seconds(300));
    EXPECT_EQ(harness.count("services.init.start"), 1);
    EXPECT_EQ(harness.count("poller.background.start.request"), 3);
    // `onboard()` fills the providers from a `std::set`, so they are stored in sorted order,
    // claude before codex.
    EXPECT_EQ(harness.last("poller.background.start.request")->field("enabled_providers"), "claude,codex");
    EXPECT_EQ(harness.count("poller.background.start.skip"), 0);
    EXPECT_EQ(harness.count("poller.codex.start"), 1);
    EXPECT_EQ(harness.count("poller.claude.start"), 1);
    // Two skips per poller: the second explicit start and the start-up task each find the poller
    // already running.
    for (const char* skip : {"poller.codex.start.skip", "poller.claude.start.skip"}) {
        const auto skips = harness.named(skip);
        ASSERT_EQ(skips.size(), 2u) << skip;
        for (const auto& event : skips) {
            EXPECT_EQ(event.field("reason"), "already-running") << skip;
            EXPECT_EQ(event.level, DeveloperLogLevel::debug) << skip;
            EXPECT_EQ(event.result, "skipped") << skip;
        }
    }
    // Every start restores the stored reading; once it is shown, the later ones change nothing.
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.storedRateLimitsLoads.load() == 3; }));
    ASSERT_TRUE(app.latestRateLimits());
    EXPECT_EQ(app.latestRateLimits()->resetCreditsAvailable, 2);
    ASSERT_EQ(harness.watchers.size(), 1u);
    EXPECT_EQ(harness.count("claude_file_watch.start"), 1);
    EXPECT_EQ(harness.last("claude_file_watch.start")->field("watched_dirs"), "1");
}

// A state in QA mode, onboarded, with a stored Codex reading to restore.
AppEnvironment& makeQAStateWithStoredLimits(AppHarness& harness) {
    // QA mode swaps `harness.settings` for the QA suite, so it has to come first; onboarding
    // written earlier would land in the standard domain and the state would not see it.
    harness.enableQAMode();
    harness.onboard();
    harness.storedRateLimits = codexReading(harness.clock.now(), 2);
    // Made without start-up tasks, so each test chooses when polling starts.
    return harness.make();
}

// The idle trim waits for a stored reading still being read (seconds and tens
// of MB on a long history): the state counts it while, and only while, it runs.
TEST(AppEnvironmentStartTest, AStoredReadingCountsAsBeingReadWhileItRuns) {
    AppHarness harness;
    auto& app = makeQAStateWithStoredLimits(harness);
    // -1 means the hook never ran. The hook stores 1 or 0 for what the state reported from inside
    // the load on its worker thread, which is why the value is atomic.
    std::atomic<int> seenReading{-1};
    harness.duringStoredRateLimitsLoad = [&] { seenReading = app.isReadingStoredReadings() ? 1 : 0; };
    EXPECT_FALSE(app.isReadingStoredReadings());
    app.startBackgroundPolling();
    ASSERT_TRUE(AppHarness::waitFor([&] { return app.latestRateLimits().has_value(); }));
    EXPECT_EQ(seenReading.load(), 1);
    // Reset so the second check reflects only the load made by the refresh.
    seenReading = -1;
    app.refreshRateLimits(std::nullopt, "test", nullptr, false);
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.storedRateLimitsLoads.load() == 2; }));
    // The flag must drop back once the read is over; `waitFor` allows for it clearing after the
    // load returns.
    EXPECT_TRUE(AppHarness::waitFor([&] { return !app.isReadingStoredReadings(); }));
    EXPECT_EQ(seenReading.load(), 1) << "the QA refresh reads the stored limits too";
}

// In QA mode the database opens but no poller or watcher is made. Each provider skips with
// `local-qa`, and the very last event logged is the background-start skip itself.
TEST(AppEnvironmentStartTest, QAModeOpensTheDatabaseButStartsNoPollerAndRestoresStoredReadings) {
    AppHarness harness;
    auto& app = makeQAStateWithStoredLimits(harness);
    app.startBackgroundPolling();
    ASSERT_TRUE(AppHarness::waitFor([&] { return app.latestRateLimits().has_value(); }));

    EXPECT_TRUE(app.hasDatabase());
    EXPECT_TRUE(harness.codexPollers.empty() && harness.claudePollers.empty() && harness.watchers.empty());
    EXPECT_EQ(harness.last("poller.codex.start.skip")->field("reason"), "local-qa");
    EXPECT_EQ(harness.last("poller.claude.start.skip")->field("reason"), "local-qa");
    EXPECT_EQ(harness.events.back().event, "poller.background.start.skip");
    EXPECT_EQ(harness.events.back().field("reason"), "local-qa");
    // The restore leaves the refresh time alone and keeps the count it carried.
    EXPECT_FALSE(app.lastRateLimitsRefreshAt());
    // The restored reading held 2 credits; a snapshot built from it has only a count, so the
    // detail status is `countOnly`.
    ASSERT_TRUE(app.latestCodexResetCredits());
    EXPECT_EQ(app.latestCodexResetCredits()->availableCount(), 2);
    EXPECT_EQ(app.latestCodexResetCredits()->detailStatus(),
              CodexResetCreditsSnapshot::DetailStatus::countOnly);
}

TEST(AppEnvironmentStartTest, ADatabaseThatCannotBeOpenedIsReportedAndTriedAgainLater) {
    AppHarness harness;
    harness.onboard();
    // A file where the data folder should be: the database cannot be created.
    std::ofstream(harness.temp / "data") << "not a folder";
    // The harness points XDG_DATA_HOME at `temp/data`, so the plain file written there blocks the
    // data folder.
    auto& app = harness.make();
    app.startBackgroundPolling();
    // The failure is visible right after the call, with no waiting, so the database open happens
    // within `startBackgroundPolling`.
    EXPECT_FALSE(app.hasDatabase());
    EXPECT_TRUE(app.lastError());
    EXPECT_EQ(harness.count("services.init.fail"), 1);
    EXPECT_EQ(harness.count("poller.background.start.fail"), 1);
    EXPECT_TRUE(harness.codexPollers.empty());

    // Once the file is gone, the next explicit start opens the database and makes the poller; the
    // retry happens on a later call, not on its own.
    std::filesystem::remove(harness.temp / "data");
    app.startBackgroundPolling();
    EXPECT_TRUE(app.hasDatabase());
    EXPECT_EQ(harness.codexPollers.size(), 1u);
}

TEST(AppEnvironmentStartTest, TheProviderFilterLogsAndRefreshesOnlyOnAChange) {
    AppHarness harness;
    auto& app = harness.make();
    int notifications = 0;
    QObject::connect(&app, &AppEnvironment::providerFilterChanged, [&] { ++notifications; });
    app.setProviderFilter(ProviderFilter::all);
    EXPECT_EQ(notifications, 1); // an equal write still notifies
    // `all` is already the value, so there is neither a change event nor a dashboard refresh.
    EXPECT_EQ(harness.count("settings.provider_filter.change"), 0);
    EXPECT_EQ(harness.count("dashboard.refresh.start"), 0);

    app.setProviderFilter(ProviderFilter::codex);
    auto change = harness.last("settings.provider_filter.change");
    ASSERT_TRUE(change);
    EXPECT_EQ(change->field("old_value"), "all");
    EXPECT_EQ(change->field("new_value"), "codex");
    // A real change logs the old and new values and starts a dashboard refresh tagged `settings`.
    EXPECT_EQ(harness.last("dashboard.refresh.start")->trigger, "settings");
    // The wait lets the refresh finish before the harness is torn down; its result is not checked.
    AppHarness::waitFor([&] { return !app.isLoadingDashboard() && !app.isLoadingMenuBar(); });
}

TEST(AppEnvironmentStartTest, StoppingAPollerClearsWhatItProduced) {
    AppHarness harness;
    harness.onboard();
    auto& app = harness.make();
    app.startBackgroundPolling();
    AppHarness::drain();
    // `onSnapshot` is the callback the state passed to the poller factory, so calling it delivers
    // a reading as though the poller had polled.
    harness.codexPollers[0]->onSnapshot(codexReading(harness.clock.now()));
    ASSERT_TRUE(AppHarness::waitFor([&] { return app.latestRateLimits().has_value(); }));
    app.stopCodexPoller();
    AppHarness::drain();
    // Stopping clears the reading, the reset credits and their error, but
    // `lastRateLimitsRefreshAt` keeps the time of the last reading.
    EXPECT_FALSE(app.latestRateLimits() || app.latestCodexResetCredits() || app.lastCodexResetCreditsError());
    EXPECT_TRUE(app.lastRateLimitsRefreshAt());
    EXPECT_EQ(harness.codexPollers[0]->stops, 1);
    EXPECT_EQ(harness.count("poller.codex.stop"), 1);
    // A second stop with no poller running logs nothing, so the count stays at 1.
    app.stopCodexPoller();
    EXPECT_EQ(harness.count("poller.codex.stop"), 1);
}

TEST(AppEnvironmentStartTest, ReloadingTheHistoryFoldersRebuildsTheEnginesAndRestartsTheWatcher) {
    AppHarness harness;
    harness.onboard();
    std::filesystem::create_directories(harness.home / ".claude/projects");
    auto& app = harness.make();
    // Before any start there is no database and no watcher, so a reload has nothing to rebuild.
    app.reloadHistoryImportRoots();
    EXPECT_FALSE(app.hasDatabase());
    EXPECT_TRUE(harness.watchers.empty());

    app.startBackgroundPolling();
    const ClaudeImportEngine* before = app.claudeEngine();
    app.reloadHistoryImportRoots();
    EXPECT_NE(app.claudeEngine(), before);
    // The reload stops the first watcher once and makes a second one, which is now the state's
    // watcher.
    ASSERT_EQ(harness.watchers.size(), 2u);
    EXPECT_EQ(harness.watchers[0]->stops, 1);
    EXPECT_TRUE(app.hasClaudeFileWatcher());
    EXPECT_EQ(harness.count("claude_file_watch.stop"), 1);
}

TEST(AppEnvironmentStartTest, ClaudeCallbacksRecordReadingsErrorsAndBackOff) {
    AppHarness harness;
    harness.onboard();
    auto& app = harness.make();
    app.startBackgroundPolling();
    AppHarness::drain();
    auto& poller = *harness.claudePollers.at(0);

    // An unauthorized fetch error yields this fixed message and sets the auth-class flag.
    poller.onSnapshot(std::make_exception_ptr(ClaudeUsageClient::FetchError::unauthorized()));
    AppHarness::drain();
    EXPECT_EQ(app.lastClaudeUsageError(), "Claude token rejected (expired or revoked)");
    EXPECT_TRUE(app.lastClaudeUsageErrorIsAuthClass());

    // A cooldown change records its end time and clears both the error and the auth-class flag.
    poller.onCooldownChange(harness.clock.now() + std::chrono::seconds(300));
    AppHarness::drain();
    EXPECT_TRUE(app.latestClaudeUsageCooldownUntil());
    EXPECT_FALSE(app.lastClaudeUsageError());
    EXPECT_FALSE(app.lastClaudeUsageErrorIsAuthClass());

    // Any other exception is shown through its message text and is not auth-class.
    poller.onSnapshot(std::make_exception_ptr(std::runtime_error("socket closed")));
    AppHarness::drain();
    EXPECT_EQ(app.lastClaudeUsageError(), "socket closed");
    EXPECT_FALSE(app.lastClaudeUsageErrorIsAuthClass());

    // A successful reading is stored and clears the last error.
    poller.onSnapshot(claudeReading(harness.clock.now()));
    AppHarness::drain();
    EXPECT_TRUE(app.latestClaudeUsage());
    EXPECT_FALSE(app.lastClaudeUsageError());
}

TEST(AppEnvironmentStartTest, SettingsResetByADamagedFileTakeLaunchAtLoginFromTheLoginItemAndAreLoggedOnce) {
    // Each case runs once with the login item absent and once with it registered.
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        AppHarness harness;
        const std::filesystem::path file =
            harness.temp / "config/Tallybrook/io.tallybrook.Tallybrook.reset.json";
        std::filesystem::create_directories(file.parent_path());
        // Truncated JSON: the settings cannot be parsed, so the domain resets them and sets the
        // damaged file aside.
        std::ofstream(file) << R"({"settings.launchAtLoginEnabled": fal)";
        harness.settings = std::make_shared<SettingsDomain>(file);
        harness.settingsStore =
            std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return true; });
        const std::filesystem::path executable = "/usr/bin/tallybrook";
        auto service = std::make_shared<SystemLaunchAtLoginService>(harness.environment, executable);
        if (registered) {
            service->registerApp();
        }
        harness.launchAtLogin = std::make_shared<LaunchAtLoginController>(service);
        auto& app = harness.make();

        app.applyLaunchAtLoginPreference();
        app.applyLaunchAtLoginPreference();

        // After the reset, the setting follows whether the login item is registered, not the
        // default value.
        EXPECT_EQ(harness.settingsStore->launchAtLoginEnabled(), registered);
        EXPECT_EQ(std::filesystem::exists(service->path()), registered);
        ASSERT_EQ(harness.count("settings.reset"), 1);
        const auto aside = harness.settingsStore->settingsSetAsideCopy();
        ASSERT_TRUE(aside);
        // The log names the aside copy, and that copy holds exactly the damaged bytes.
        EXPECT_EQ(harness.last("settings.reset")->field("set_aside_as"), aside->string());
        std::ifstream kept(*aside);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}),
                  R"({"settings.launchAtLoginEnabled": fal)");
    }
}

// The real start-up order: the migration opens the settings on its own and
// its first write moves the damaged file aside; the domain the application
// opens afterwards reads the fresh file and must still learn of the reset.
TEST(AppEnvironmentStartTest, ADamagedSettingsFileMetFirstByTheStartUpMigrationStillResetsLaunchAtLogin) {
    const std::string damaged = R"({"settings.launchAtLoginEnabled": fal)";
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        AppHarness harness;
        // Nothing may hold the standard domain open before start-up does.
        harness.authorizationStore.reset();
        harness.settings.reset();
        // The standard domain's file is the bundle identifier plus `.json` in the settings
        // directory.
        const std::filesystem::path file = SettingsDomain::directory(harness.environment) /
                                           (std::string(BuildInfo::bundleIdentifier) + ".json");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << damaged;
        auto service =
            std::make_shared<SystemLaunchAtLoginService>(harness.environment, "/usr/bin/tallybrook");
        if (registered) {
            service->registerApp();
        }

        const Arguments arguments{"tallybrook"};
        std::ostringstream standardError;
        // The migration runs first and opens the settings on its own; the application domain is
        // opened only afterwards.
        UserDefaultsMigration::runIfNeeded(harness.environment, arguments, &BuildInfo::infoDictionary(),
                                           standardError);
        harness.settings = SettingsDomain::application(harness.environment, arguments);
        // Both openings must resolve to the same file, or the test would not cover the reset being
        // met first by the migration.
        ASSERT_EQ(harness.settings->path(), file);
        // The authorization store and settings store are rebuilt over the new domain so the state
        // sees the same settings the migration left.
        harness.authorizationStore = std::make_unique<HistoryRootAuthorizationStore>(harness.settings);
        harness.settingsStore =
            std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return true; });
        harness.launchAtLogin = std::make_shared<LaunchAtLoginController>(service);
        auto& app = harness.make();
        app.applyLaunchAtLoginPreference();

        EXPECT_EQ(harness.settingsStore->launchAtLoginEnabled(), registered);
        EXPECT_EQ(std::filesystem::exists(service->path()), registered);
        EXPECT_EQ(harness.count("settings.reset"), 1);
        // What the Settings notice names.
        const auto aside = harness.settingsStore->settingsSetAsideCopy();
        ASSERT_TRUE(aside);
        std::ifstream kept(*aside);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), damaged);
        // Parsing succeeds here only because the file was rewritten as valid JSON after the
        // damaged copy was moved aside.
        const auto stored = nlohmann::json::parse(std::ifstream(file));
        // Missing reads as the default, on.
        EXPECT_EQ(stored.value("settings.launchAtLoginEnabled", true), registered);
        // The migration-done flag in the rewritten file shows the migration's write produced it.
        EXPECT_TRUE(stored.value(UserDefaultsMigration::legacyMigrationDoneKey, false));
    }
}

} // namespace
} // namespace tb::test
