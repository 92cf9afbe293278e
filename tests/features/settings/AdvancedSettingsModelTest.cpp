/*
 * Tests the advanced settings model through SettingsHarness, which onboards the app, builds its
 * stores and binds the model. The model gets a fake updater, a loopback HTTP server for price
 * lists, and a call trace that records applied settings. make() replaces the model with a fresh
 * one for the given channel and providers, so table cases can vary both. Pricing sync, restore and
 * export run asynchronously, and settled() waits for all three busy flags to clear. A second
 * fixture drives the real uninstall inside a temporary home, with hooks that record messages and
 * quits.
 */
#include "features/settings/AdvancedSettingsModel.h"

#include "core/env/SettingsDomain.h"
#include "core/log/DeveloperLog.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/UsageEventRecord.h"
#include "features/settings/SettingsTestSupport.h"
#include "features/updater/UpdaterController.h"
#include "features/updater/UpdaterTestSupport.h"
#include "services/pricing/LiteLLMPricingSource.h"
#include "services/support/LoopbackHttpServer.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>
#include <QNetworkAccessManager>
#include <sstream>
#include <sys/resource.h>

namespace tb::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Counts newline characters. A CSV with a header and N rows that each end in a newline gives N+1,
// so 3 events give 4.
long lineCount(const fs::path& path) {
    const std::string text = readFile(path);
    return std::count(text.begin(), text.end(), '\n');
}

class AdvancedSettingsTest : public ::testing::Test {
protected:
    // Each call onboards, sets the channel and builds stores before creating the model. The
    // model's channel getter captures the channel by value.
    AdvancedSettingsModel& make(std::set<std::string> providers = {"codex", "claude"},
                                DistributionChannel channel = DistributionChannel::developerID) {
        harness.app.onboard(providers);
        harness.app.channel = channel;
        harness.makeStores();
        model = std::make_unique<AdvancedSettingsModel>();
        model->setChannel([channel] { return channel; });
        model->setUpdater(&updater);
        // Announcements are kept in order, so a test can see which developer-mode changes were
        // announced and which were not.
        model->setDeveloperModeAnnouncer([this](bool enabled) { announced.push_back(enabled); });
        harness.bind(*model);
        return *model;
    }
    // The real pricing source, reading the list from the loopback server named in the settings.
    void servePrices(int status, QByteArray body) {
        server.respondWith(status, std::move(body));
        // The URL setting must be written before the source is built, because defaultURL reads it
        // from the settings.
        harness.app.settings->set(LiteLLMPricingSource::urlSettingKey,
                                  server.url("/prices.json").toString().toStdString());
        source = std::make_unique<LiteLLMPricingSource>(
            LiteLLMPricingSource::defaultURL(*harness.app.settings), &network);
        // Each app refresh fetches through this source, so its request reaches the loopback
        // server.
        harness.app.priceListSource = [this]() -> QCoro::Task<std::vector<LiteLLMEntry>> {
            auto future = source->fetch();
            co_return co_await future;
        };
    }
    // Returns whether refreshing, restoring and exporting all stopped within AppHarness::waitFor.
    bool settled() {
        return AppHarness::waitFor([this] {
            return !model->refreshingPricing() && !model->restoringPricing() && !model->exporting();
        });
    }
    void load() {
        model->appeared();
        // Waits until the catalog has rows or a pricing error appears.
        AppHarness::waitFor([this] { return !model->catalogEmpty() || model->pricingErrorMessage() != ""; });
    }
    void addEvents(int count) {
        // The first member of the ensureServices pair is the database whose pool takes the write.
        auto database = harness.app.app->ensureServices().first;
        database->pool().write([count](SQLite::Database& db) {
            SessionRecord session;
            session.sessionId = "s1";
            session.rootSessionId = "s1";
            session.title = "A long enough title to make every line of the export take some room";
            session.createdAt = "2025-11-03T09:00:00.000Z";
            session.importedAt = "2025-11-03T09:00:00.000Z";
            session.insert(db);
            for (int i = 0; i < count; ++i) {
                UsageEventRecord event;
                event.sessionId = "s1";
                // The milliseconds run through 100 to 899 (i % 800), so each timestamp keeps three
                // digits however many events are added.
                event.timestamp = "2025-11-03T10:00:00." + std::to_string(100 + i % 800) + "Z";
                event.modelId = "gpt-5";
                event.inputTokens = i;
                event.totalTokens = i;
                event.insert(db);
            }
        });
    }

    SettingsHarness harness;
    FakeUpdater updater;
    std::vector<bool> announced;
    LoopbackHttpServer server;
    QNetworkAccessManager network;
    std::unique_ptr<LiteLLMPricingSource> source;
    std::unique_ptr<AdvancedSettingsModel> model;
};

TEST_F(AdvancedSettingsTest, SectionsFollowTheChannelAndTheTrackedTools) {
    struct Case {
        DistributionChannel channel;
        std::set<std::string> providers;
        bool updates, codex, claude, history, codexRow, claudeRows;
    };
    // In the developerID channel the updates section shows and the history rows hide. In the App
    // Store channel updates hide, history shows, and the codex and claude rows follow the tracked
    // providers.
    const Case cases[] = {
        {DistributionChannel::developerID, {"codex", "claude"}, true, true, true, false, false, false},
        {DistributionChannel::appStore, {"codex", "claude"}, false, true, true, true, true, true},
        {DistributionChannel::appStore, {"claude"}, false, false, true, true, false, true},
        {DistributionChannel::appStore, {"codex"}, false, true, false, true, true, false},
        {DistributionChannel::developerID, {"codex"}, true, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        auto& advanced = make(c.providers, c.channel);
        // The label joins the channel's raw value, the provider count and the first provider name,
        // so a failing expectation names its case.
        const std::string label = std::string(c.channel.rawValue()) + "/" +
                                  std::to_string(c.providers.size()) + *c.providers.begin();
        EXPECT_EQ(advanced.updatesVisible(), c.updates) << label;
        EXPECT_EQ(advanced.codexVisible(), c.codex) << label;
        EXPECT_EQ(advanced.claudeVisible(), c.claude) << label;
        EXPECT_EQ(advanced.historyVisible(), c.history) << label;
        EXPECT_EQ(advanced.codexRowVisible(), c.codexRow) << label;
        EXPECT_EQ(advanced.claudeRowsVisible(), c.claudeRows) << label;
    }
}

TEST_F(AdvancedSettingsTest, TheIntervalShowsWhatThePollerUsesAndStepsStayInWholeMinutes) {
    struct Case {
        std::int64_t stored;
        const char* shown;
        std::int64_t afterUp, afterDown; // stored after one step each way (from `stored`)
    };
    // Worked row: 300 shows "5 min" and steps one whole minute each way, to 360 and 240. 90 shows
    // "1 min", so up gives 120, the shown minute plus one, not 150. 5000 shows "83 min" (5000/60
    // rounded down), and both steps land on the 3600 ceiling.
    const Case cases[] = {
        {30, "1 min", 120, 30}, // the poller never runs faster than once a minute
        {60, "1 min", 120, 60},       {90, "1 min", 120, 90},       {300, "5 min", 360, 240},
        {3600, "60 min", 3600, 3540}, {5000, "83 min", 3600, 3600}, // a stored value out of range comes back
                                                                    // into it
    };
    for (const auto& c : cases) {
        harness.app.settings->set("settings.pollIntervalSeconds", c.stored);
        auto& advanced = make();
        // The trace is cleared after make(), so only the reading and the steps below are measured.
        harness.trace->clear();
        EXPECT_EQ(advanced.intervalText(), c.shown) << c.stored;
        EXPECT_TRUE(harness.trace->empty()) << "showing never writes or applies";
        EXPECT_EQ(harness.app.settings->integerValue("settings.pollIntervalSeconds"), c.stored);

        advanced.stepInterval(1);
        EXPECT_EQ(harness.store->pollIntervalSeconds(), c.afterUp) << c.stored;
        // The reset write makes the down step start from `stored` too. When the up step changed
        // the value, this reset is a second apply, hence the 2. For 300 that is up, reset and
        // down, 3 applies in all.
        harness.store->setPollIntervalSeconds(c.stored);
        advanced.stepInterval(-1);
        EXPECT_EQ(harness.store->pollIntervalSeconds(), c.afterDown) << c.stored;
        // One apply per change of value, none for a write that changes nothing.
        const int changes = (c.afterUp != c.stored ? 2 : 0) + (c.afterDown != c.stored ? 1 : 0);
        EXPECT_EQ(std::count(harness.trace->begin(), harness.trace->end(), "applySettings"), changes)
            << c.stored;
    }
    harness.store->setPollIntervalSeconds(300);
    // Writing the same value twice must not break the shown text. Switching the language then
    // renders the same minutes in Chinese.
    harness.store->setPollIntervalSeconds(300);
    harness.localization->set(Language::simplifiedChinese);
    EXPECT_EQ(model->intervalText(), "5 分钟");
}

TEST_F(AdvancedSettingsTest, TheUpdateRowAndItsButtonFollowTheAvailability) {
    auto& advanced = make();
    EXPECT_FALSE(advanced.updateRowVisible());
    // With no last check recorded, the label reads "Never" in English.
    EXPECT_EQ(advanced.lastCheckedLabel(), "Never");
    updater.version = "1.4.0";
    updater.action = UpdaterControlling::PrimaryAction::install;
    // announce() publishes the fake's version and action to the model.
    updater.announce();
    EXPECT_TRUE(advanced.updateRowVisible());
    EXPECT_EQ(advanced.updateRowText(), "Update to 1.4.0");
    EXPECT_EQ(advanced.updateActionTitle(), "Install Update");
    updater.action = UpdaterControlling::PrimaryAction::installAndRelaunch;
    EXPECT_EQ(advanced.updateActionTitle(), "Install & Relaunch");
    // Once the unpacked copy is gone (a failed install removed it), the
    // button says that it checks again.
    updater.staged = false;
    EXPECT_EQ(advanced.updateActionTitle(), "Check Again…");
    harness.localization->set(Language::simplifiedChinese);
    EXPECT_EQ(advanced.updateActionTitle(), "重新检查…");
    harness.localization->set(Language::english);
    updater.staged = true;
    updater.version.reset();
    updater.action = UpdaterControlling::PrimaryAction::install;
    EXPECT_EQ(advanced.updateRowText(), "Update available");
    advanced.installAvailableUpdate();
    // The install goes to the updater whether or not a version string is known.
    EXPECT_EQ(updater.installs, 1);

    updater.canCheck = false;
    EXPECT_FALSE(advanced.canCheckForUpdates());
    advanced.checkForUpdatesNow();
    // With canCheck false the model does not forward the check to the updater.
    EXPECT_EQ(updater.checks, 0);
    advanced.setAutomaticChecks(false);
    EXPECT_EQ(updater.requestedAutomatic, std::vector<bool>{false});
    EXPECT_TRUE(advanced.automaticChecks()); // until the controller's mirror follows

    updater.lastCheck = harness.app.clock.now() - std::chrono::minutes(5);
    // lastCheck sits 5 minutes before the app clock's now, so the relative label reads five
    // minutes ago.
    EXPECT_EQ(advanced.lastCheckedLabel(), "5 min. ago");
    harness.localization->set(Language::simplifiedChinese);
    EXPECT_EQ(advanced.lastCheckedLabel(), "5分钟前");
    updater.lastCheck.reset();
    EXPECT_EQ(advanced.lastCheckedLabel(), "从未检查");
}

// The real update controller over a copy that can or cannot update itself:
// the automatic-check toggle is off and disabled where it could change
// nothing, with the reason in one line under it, in both languages.
TEST_F(AdvancedSettingsTest, ACopyThatCannotUpdateItselfSaysWhyUnderADisabledToggle) {
    using Kind = updates::NotUpdatableKind;
    struct Case {
        const char* name;
        std::optional<Kind> kind; // none: an updatable copy
        std::string english;
        std::string chinese;
    };
    const std::vector<Case> cases = {
        {"updatable", std::nullopt, "", ""},
        {"package", Kind::package, "This copy was installed by a package; your package manager updates it.",
         "此副本由软件包安装，请用包管理器更新。"},
        {"build tree", Kind::buildTree, "This copy runs from a build folder and does not update itself.",
         "此副本从构建目录运行，不会自行更新。"},
        {"no update key", Kind::noUpdateKey, "This build has no update key, so it cannot check for updates.",
         "此版本没有更新密钥，无法检查更新。"},
        {"another copy", Kind::other, "Only the per-user install in ~/.local/opt/Tallybrook updates itself.",
         "只有 ~/.local/opt/Tallybrook 中的用户安装会自行更新。"},
    };
    // One model serves every case. Each case gives it a controller local to the loop, and hands
    // back the fake updater at the end, before that controller is destroyed.
    auto& advanced = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.localization->set(Language::english);
        PersistentUpdateAvailability availability;
        UpdaterController::Dependencies dependencies;
        dependencies.isAppStoreChannel = [] { return false; };
        // A case with a kind gets a setup with only a reason and a kind, and no updater layer. The
        // updatable case gets a fake layer with automatic checks off, so the toggle starts off in
        // every case.
        dependencies.makeUpdater = [&c](updates::UpdateUserDriver&) {
            updates::UpdaterSetup setup;
            if (c.kind) {
                setup.notUpdatableReason = "for the log";
                setup.notUpdatableKind = *c.kind;
            } else {
                auto layer = std::make_unique<FakeUpdateLayer>();
                layer->automatic = false;
                setup.updater = std::move(layer);
            }
            return setup;
        };
        dependencies.driver.engine = &updaterEngine();
        dependencies.log = [](bool, const std::string&) {};
        UpdaterController controller(availability, [] {}, dependencies);
        advanced.setUpdater(&controller);
        EXPECT_EQ(advanced.automaticChecksAvailable(), !c.kind);
        EXPECT_EQ(advanced.notUpdatableText().toStdString(), c.english);
        EXPECT_FALSE(advanced.automaticChecks());
        advanced.setAutomaticChecks(true);
        // Processing events lets the controller's change reach the model. Only the updatable copy
        // ends with automatic checks on.
        QCoreApplication::processEvents();
        EXPECT_EQ(advanced.automaticChecks(), !c.kind);
        harness.localization->set(Language::simplifiedChinese);
        EXPECT_EQ(advanced.notUpdatableText().toStdString(), c.chinese);
        EXPECT_EQ(advanced.texts().value("automaticChecks").toString().toStdString(), "自动检查更新");
        advanced.setUpdater(&updater);
    }
}

TEST_F(AdvancedSettingsTest, RestoringAutomaticModeStoresFallbackAndKeepsTheDiskCopyFlag) {
    harness.app.settings->set("settings.keychainPolicy", "never");
    harness.app.settings->set("settings.mirrorClaudeKeychainToFile", false);
    auto& advanced = make();
    EXPECT_TRUE(advanced.keychainNever());
    // Restoring writes the "fallback" policy and leaves the mirror-to-file flag false. The empty
    // trace shows no settings apply was triggered.
    advanced.restoreAutomaticMode();
    EXPECT_FALSE(advanced.keychainNever());
    EXPECT_EQ(harness.app.settings->stringValue("settings.keychainPolicy"), "fallback");
    EXPECT_FALSE(advanced.mirrorToFile());
    EXPECT_TRUE(harness.trace->empty());
}

TEST_F(AdvancedSettingsTest, AHistoryFolderChangeReloadsScansAndRaisesTheCounterInThatOrder) {
    auto& advanced = make({"codex"}, DistributionChannel::appStore);
    harness.app.app->ensureServices();
    std::vector<std::string> order;
    // Each importEngineChanged emission is recorded as "reload". The counter is read right after
    // historyFolderChanged returns, so the reload must come first and the counter must reach 1.
    QObject::connect(harness.app.app.get(), &AppEnvironment::importEngineChanged,
                     [&] { order.push_back("reload"); });
    const auto before = harness.app.events.size();
    advanced.historyFolderChanged();
    order.push_back("counter=" + std::to_string(advanced.historyGrantVersion()));
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "reload");
    EXPECT_EQ(order.back(), "counter=1");
    bool scanAsked = false;
    // Only events logged after the change are scanned. rfind(prefix, 0) == 0 is a prefix test for
    // any "scan.run" event.
    for (auto i = before; i < harness.app.events.size(); ++i) {
        scanAsked = scanAsked || harness.app.events[i].event.rfind("scan.run", 0) == 0;
    }
    EXPECT_TRUE(scanAsked);
    // Waits for the scan the change started to settle before the fixture is torn down.
    harness.app.scanSettled();
}

TEST_F(AdvancedSettingsTest, DatabaseAndLogRowsShowTheirPathsAndRevealThem) {
    auto& advanced = make();
    const auto database = DatabaseManager::defaultURL(harness.app.environment, {"tallybrook"});
    EXPECT_EQ(advanced.databasePath().toStdString(), database.string());
    const fs::path log = database.parent_path() / "Logs" / "tallybrook-dev.log";
    EXPECT_EQ(advanced.logFilePath().toStdString(), log.string());

    advanced.revealDatabase();
    // No log yet: its folder is made (owner-only) and shown.
    advanced.revealDeveloperLog();
    // Only the owner's permission bits are set on the newly made log folder.
    EXPECT_EQ(fs::status(log.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ofstream(log) << "{}\n";
    // Once the file exists, revealing shows the log file itself. The revealed list is therefore
    // the database, the folder, and the file.
    advanced.revealDeveloperLog();
    EXPECT_EQ(harness.revealer->revealed, (std::vector<fs::path>{database, log.parent_path(), log}));

    // A change of developer mode is announced; its first reading is not.
    EXPECT_TRUE(announced.empty());
    advanced.setDeveloperMode(true);
    // Repeating true is no change, so only the switches to true and back to false are announced.
    advanced.setDeveloperMode(true);
    advanced.setDeveloperMode(false);
    EXPECT_EQ(announced, (std::vector<bool>{true, false}));
    EXPECT_EQ(advanced.logFilePath().toStdString(), log.string());
}

TEST_F(AdvancedSettingsTest, SyncResultLinesNameWhatHappened) {
    struct Case {
        const char* body;
        int status;
        const char* line;
        bool error;
    };
    const Case cases[] = {
        {R"({"unknown-model": {"input_cost_per_token": 1e-06, "output_cost_per_token": 2e-06}})", 200,
         "LiteLLM responded but matched no catalog rows.", false},
        {R"({"claude-opus-4-8": {"input_cost_per_token": 6e-06, "output_cost_per_token": 3e-05}})", 200,
         "Updated 1 model from LiteLLM.", false},
        {R"({"claude-opus-4-8": {"input_cost_per_token": 7e-06, "output_cost_per_token": 3e-05},
             "claude-opus-4-7": {"input_cost_per_token": 7e-06, "output_cost_per_token": 3e-05},
             "claude-fable-5": {"input_cost_per_token": 7e-06, "output_cost_per_token": 3e-05}})",
         200, "Updated 3 models from LiteLLM.", false},
        // One number out of range costs only its own model.
        {R"({"claude-opus-4-8": {"input_cost_per_token": 8e-06, "output_cost_per_token": 3e-05},
             "claude-fable-5": {"input_cost_per_token": 1e400, "output_cost_per_token": 3e-05},
             "claude-opus-4-7": {"input_cost_per_token": 8e-06, "output_cost_per_token": 3e-05}})",
         200, "Updated 2 models from LiteLLM.", false},
        {"{}", 500, "LiteLLM refresh failed: ", true},
    };
    auto& advanced = make();
    // The seed catalog must be present before syncing, so a sync has rows to match.
    load();
    EXPECT_FALSE(advanced.catalogEmpty());
    EXPECT_EQ(advanced.lastPricingRefreshedLabel(), "Never refreshed — click to fetch the live catalog.");
    for (const auto& c : cases) {
        // All cases share one model and catalog, and each serves its own response from the
        // loopback server.
        servePrices(c.status, c.body);
        advanced.syncPricing();
        EXPECT_TRUE(advanced.refreshingPricing());
        ASSERT_TRUE(settled()) << c.line;
        // Success cases read the status line and the failure reads the error line; the other line
        // must be empty each time.
        const QString shown = c.error ? advanced.pricingErrorMessage() : advanced.pricingStatusMessage();
        EXPECT_TRUE(shown.startsWith(c.line)) << shown.toStdString();
        EXPECT_EQ(c.error ? advanced.pricingStatusMessage() : advanced.pricingErrorMessage(), "");
    }
    // The sync set fetched times: the line says when.
    EXPECT_EQ(advanced.lastPricingRefreshedLabel(), "Last refreshed now");

    // Restore keeps the synced rows (and so the line) and says so.
    advanced.restorePricingDefaults();
    ASSERT_TRUE(settled());
    EXPECT_EQ(advanced.pricingStatusMessage(), "Restored seed prices.");
    EXPECT_EQ(advanced.pricingErrorMessage(), "");
    EXPECT_EQ(advanced.lastPricingRefreshedLabel(), "Last refreshed now");
    bool live = false;
    // At least one synced model must still carry the LiteLLM source after the restore.
    for (const auto& row : advanced.catalogModel().rows()) {
        live = live || (row.modelId == "claude-opus-4-8" && row.priceSource == "litellm");
    }
    EXPECT_TRUE(live);

    advanced.viewCatalog();
    EXPECT_TRUE(advanced.showingPricingSheet());
    advanced.dismissCatalog();
    EXPECT_FALSE(advanced.showingPricingSheet());
}

TEST_F(AdvancedSettingsTest, TheDatabaseSectionSaysOnceTheDatabaseWasRebuiltAndWhereTheOldOneIs) {
    auto& advanced = make();
    EXPECT_EQ(advanced.databaseNotice(), "");
    // An 8 KiB file of non-database bytes sits where the database is expected. Opening the
    // services sets it aside and builds a new one, which the notice then reports.
    const fs::path url = harness.app.temp / "data/Tallybrook/tallybrook.sqlite";
    fs::create_directories(url.parent_path());
    std::ofstream(url, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    int changes = 0;
    // Counting change signals shows that setting the file aside reached the bound model.
    QObject::connect(&advanced, &StoreBoundModel::changed, [&] { ++changes; });

    const auto database = harness.app.app->ensureServices().first;

    ASSERT_TRUE(database->setAsideCopy());
    EXPECT_GE(changes, 1);
    EXPECT_EQ(
        advanced.databaseNotice().toStdString(),
        "The database was damaged, so Tallybrook built a new one from the agents' logs. The damaged file "
        "was kept as " +
            database->setAsideCopy()->string() + ".");
    harness.localization->set(Language::simplifiedChinese);
    EXPECT_EQ(advanced.databaseNotice().toStdString(),
              "数据库已损坏，Tallybrook 已从代理日志重新建立了数据库。损坏的文件保留为 " +
                  database->setAsideCopy()->string() + "。");
    harness.localization->set(Language::english);
}

TEST_F(AdvancedSettingsTest, ASkippedSyncSaysItWasSkippedAndSendsNothing) {
    // A refresh already running (the start-up one, say).
    auto& advanced = make();
    servePrices(200, "{}");
    // The held price list keeps the app's own refresh running until heldPriceList is resolved, so
    // both syncs below find one already in progress.
    harness.app.holdPriceList = true;
    harness.app.priceListSource = nullptr;
    auto running = start(harness.app.app->refreshPricingFromLiteLLM());
    AppHarness::drain();
    ASSERT_TRUE(harness.app.app->isRefreshingPricing());
    advanced.syncPricing();
    ASSERT_TRUE(settled());
    EXPECT_EQ(advanced.pricingStatusMessage(), "A LiteLLM sync is already running.");
    harness.localization->set(Language::simplifiedChinese);
    advanced.syncPricing();
    ASSERT_TRUE(settled());
    EXPECT_EQ(advanced.pricingStatusMessage(), "LiteLLM 同步已在进行中。");
    harness.app.heldPriceList.resolve({});
    AppHarness::waitFor([&] { return running->done; });
    // The single fetch is the held one. The skipped syncs never fetched, and no request reached
    // the loopback server.
    EXPECT_EQ(harness.app.priceListFetches, 1);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(AdvancedSettingsQATest, ASyncInQAModeSaysItWasSkipped) {
    SettingsHarness harness;
    harness.app.enableQAMode();
    harness.app.onboard();
    harness.makeStores();
    AdvancedSettingsModel advanced;
    harness.bind(advanced);
    advanced.syncPricing();
    AppHarness::waitFor([&] { return !advanced.refreshingPricing(); });
    EXPECT_EQ(advanced.pricingStatusMessage(), "LiteLLM sync skipped in local QA mode.");
    EXPECT_EQ(advanced.pricingErrorMessage(), "");
    // In QA mode the sync is answered without fetching the price list at all.
    EXPECT_EQ(harness.app.priceListFetches, 0);
    // The alert's Uninstall closes it; the shell decides what QA mode allows.
    advanced.askUninstall();
    EXPECT_TRUE(advanced.showingUninstallConfirm());
    advanced.confirmUninstall();
    EXPECT_FALSE(advanced.showingUninstallConfirm());
    advanced.askUninstall();
    advanced.cancelUninstall();
    // Only the confirmed alert reaches the shell's performUninstall; cancelling adds nothing to
    // the trace.
    EXPECT_EQ(*harness.trace, CallTrace{"performUninstall"});
}

// The confirmed alert runs the application's real uninstall, here inside a
// temporary home; the state's hooks stand in only for the trash and the quit.
class AdvancedSettingsUninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& hooks = harness.app.uninstallHooks;
        hooks.home = [this] { return harness.app.home; };
        hooks.runningExecutable = [] { return std::optional<fs::path>(); };
        hooks.moveToTrash = [](const fs::path&) { return true; };
        hooks.showMessage = [this](const std::string& text) { messages.push_back(text); };
        hooks.quit = [this] { ++quits; };
        dataFolder = harness.app.temp / "data" / "Tallybrook";
        // The comma expression creates the data folder, then names the canary file inside it.
        // Whether the canary survives shows whether the data was removed.
        std::ofstream((fs::create_directories(dataFolder), dataFolder / "canary.txt")) << "x";
    }
    void TearDown() override {
        // These switches are process-wide. Turning them back on keeps a stopped state left by an
        // uninstall from reaching later tests.
        SettingsDomain::setPersistenceStopped(false);
        DeveloperLog::setFileWritesStopped(false);
    }
    void confirm() {
        harness.app.onboard();
        harness.makeStores();
        harness.bind(advanced);
        // A real ApplicationShell over the app carries out the uninstall, with the hooks standing
        // in for the trash and the quit.
        advanced.setShell(std::make_shared<ApplicationShell>(harness.app.app.get()));
        advanced.askUninstall();
        advanced.confirmUninstall();
        EXPECT_FALSE(advanced.showingUninstallConfirm());
    }

    SettingsHarness harness;
    AdvancedSettingsModel advanced;
    fs::path dataFolder;
    std::vector<std::string> messages;
    int quits = 0;
};

TEST_F(AdvancedSettingsUninstallTest, ConfirmingRemovesTheDataAndQuits) {
    confirm();
    // The uninstall finishes asynchronously, so the test waits for its finish event before
    // checking the folder and the quit.
    ASSERT_TRUE(AppHarness::waitFor([this] { return harness.app.count("uninstall.perform.finish") > 0; }));
    EXPECT_FALSE(fs::exists(dataFolder));
    EXPECT_EQ(harness.app.last("uninstall.perform.finish")->result, "success");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(quits, 1);
}

TEST_F(AdvancedSettingsUninstallTest, InQAModeConfirmingKeepsEverything) {
    harness.app.enableQAMode();
    confirm();
    AppHarness::drain();
    // QA mode logs a skip with reason "local-qa", and the data folder and the quit count stay
    // untouched.
    EXPECT_EQ(harness.app.last("uninstall.perform.skip")->field("reason"), "local-qa");
    EXPECT_TRUE(fs::exists(dataFolder / "canary.txt"));
    EXPECT_EQ(quits, 0);
}

TEST_F(AdvancedSettingsTest, ExportLinesNameTheFileAndTheCount) {
    auto& advanced = make();
    addEvents(3);
    // Cancelled: nothing changes.
    harness.panels->answers.push_back(std::nullopt);
    advanced.exportCSV();
    // The panel's proposed file name and title are recorded even when the save is cancelled.
    EXPECT_EQ(harness.panels->proposedNames, std::vector<QString>{"codex-events.csv"});
    EXPECT_EQ(harness.panels->saveTitles, std::vector<QString>{"Export usage events as CSV"});
    EXPECT_FALSE(advanced.exporting());
    EXPECT_EQ(advanced.exportStatus(), "");

    const fs::path report = harness.app.temp / "report.csv";
    harness.panels->answers.push_back(QUrl::fromLocalFile(QString::fromStdString(report.string())));
    advanced.exportCSV();
    EXPECT_TRUE(advanced.exporting());
    ASSERT_TRUE(settled());
    EXPECT_EQ(advanced.exportStatus(), "Exported 3 events to report.csv");
    // A header line plus one line for each of the 3 events.
    EXPECT_EQ(lineCount(report), 4);

    const fs::path missing = harness.app.temp / "missing" / "out.csv";
    harness.localization->set(Language::simplifiedChinese);
    // exportTo bypasses the save panel. The parent folder does not exist, so the failure message
    // carries the full path after the localized prefix.
    advanced.exportTo(missing);
    ASSERT_TRUE(settled());
    EXPECT_EQ(advanced.exportStatus().toStdString(),
              "导出失败：Could not create file at " + missing.string());

    // A remote location cannot be written.
    harness.panels->answers.push_back(QUrl("sftp://host/report.csv"));
    advanced.exportCSV();
    // A non-local URL from the panel ends in the failure status rather than a write.
    EXPECT_TRUE(advanced.exportStatus().startsWith("导出失败："));
}

TEST_F(AdvancedSettingsTest, AnExportThatFailsMidwayLeavesTheEarlierFileWhole) {
    auto& advanced = make();
    addEvents(2000);
    const fs::path report = harness.app.temp / "report.csv";
    const std::string earlier = "id,earlier export\n1,kept\n";
    std::ofstream(report) << earlier;

    // A disk that fills up after 16 KiB.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, to 16 KiB, which 2000 events with long titles exceed.
    small.rlim_cur = 16 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    advanced.exportTo(report);
    // The wait's result is stored so the limit and the signal handler are restored before the
    // assertion can end the test.
    const bool done = settled();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(done);

    EXPECT_EQ(advanced.exportStatus().toStdString(), "Export failed: Could not write to " + report.string());
    // The earlier file's contents survive byte for byte, although the export failed partway
    // through writing.
    EXPECT_EQ(readFile(report), earlier);
    int files = 0;
    // Counts only regular files at the top of the temporary folder, where report.csv is expected
    // to be the only one.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(harness.app.temp.path())) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

TEST_F(AdvancedSettingsTest, WorkEndingAfterTheTabIsGoneCompletesWithoutIt) {
    make();
    addEvents(5);
    const fs::path report = harness.app.temp / "late.csv";
    model->exportTo(report);
    model.reset();
    // The export goes on after its model is destroyed. The file appears, and waiting for the
    // worker pool lets the write finish.
    AppHarness::waitFor([&] { return fs::exists(report); });
    WorkerPool::pool().waitForDone();
    AppHarness::drain();
    // A header line plus one line for each of the 5 events.
    EXPECT_EQ(lineCount(report), 6);
}

} // namespace
} // namespace tb::test
