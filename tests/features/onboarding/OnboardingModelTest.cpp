/*
 * Tests the onboarding model's screens, from the language choice through the tools and menu-bar
 * screens to finishing, and the extra folder step of the App Store build. The fixture's make()
 * builds the settings stores, gives the model a fixed channel and the app's authorization store,
 * and binds it to the harness. It then routes the settings store's and app environment's change
 * signals into the harness's shared call trace, so a test can assert the exact order of side
 * effects that finishing onboarding causes. Services start and the trace is cleared before the
 * model is returned, so only calls caused by the test are recorded.
 */
#include "features/onboarding/OnboardingModel.h"

#include "core/importer/HistoryRootAuthorizationStore.h"
#include "features/settings/SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace tb::test {
namespace {

class OnboardingTest : public ::testing::Test {
protected:
    // Must run before a test touches the model. The channel is captured by value, so the model
    // reads the same channel for its whole life. The lambdas copy the trace pointer rather than
    // the harness, so each signal appends to the one list the test later inspects.
    OnboardingModel& make(DistributionChannel channel = DistributionChannel::developerID) {
        harness.makeStores();
        model = std::make_unique<OnboardingModel>();
        model->setChannel([channel] { return channel; });
        model->setAuthorizations(harness.app.authorizationStore.get());
        harness.bind(*model);
        auto* store = harness.store.get();
        auto trace = harness.trace;
        QObject::connect(store, &SettingsStore::enabledProvidersChanged,
                         [trace] { trace->push_back("enabledProviders"); });
        QObject::connect(store, &SettingsStore::menuBarIconProvidersChanged,
                         [trace] { trace->push_back("iconProviders"); });
        QObject::connect(store, &SettingsStore::onboardingCompleted, [trace] { trace->push_back("done"); });
        auto* app = harness.app.app.get();
        QObject::connect(app, &AppEnvironment::importEngineChanged, [trace] { trace->push_back("reload"); });
        // Only the start of a scan is recorded; the change back to not scanning adds nothing, so a
        // finished scan leaves one "scan" entry.
        QObject::connect(app, &AppEnvironment::isScanningChanged, [trace, app] {
            if (app->isScanning()) {
                trace->push_back("scan");
            }
        });
        // Services start before the trace is cleared, so reloads or scans from startup never
        // appear in a test's expected sequence.
        app->ensureServices();
        harness.trace->clear();
        return *model;
    }

    SettingsHarness harness;
    std::unique_ptr<OnboardingModel> model;
};

TEST_F(OnboardingTest, TheScreensFollowTheLanguageAndTheToolsChoice) {
    auto& onboarding = make();
    EXPECT_EQ(onboarding.screen(), "language");
    EXPECT_EQ(onboarding.contentWidth(), 340);
    // On the developer build the language screen is 340 wide; choosing a language moves to the
    // tools screen, stores the language and marks the provider step as started.
    onboarding.chooseLanguage("zh-Hans");
    EXPECT_EQ(onboarding.screen(), "tools");
    EXPECT_EQ(onboarding.texts().value("toolsTitle").toString(), "选择你使用的工具");
    EXPECT_EQ(harness.app.settings->storedBool("onboarding.providerStepStarted"), true);
    EXPECT_EQ(harness.app.settings->stringValue("app.language"), "zh-Hans");

    // Codex on, Claude off at first; no tool, no Continue.
    EXPECT_TRUE(onboarding.pickedCodex());
    EXPECT_FALSE(onboarding.pickedClaude());
    // With no tool picked, Continue is disabled and continueFromTools leaves the screen on
    // "tools".
    onboarding.setPickedCodex(false);
    EXPECT_TRUE(onboarding.providerContinueDisabled());
    onboarding.continueFromTools();
    EXPECT_EQ(onboarding.screen(), "tools");
    onboarding.setPickedClaude(true);
    EXPECT_FALSE(onboarding.providerContinueDisabled());
    onboarding.setPickedCodex(true);
    // Two picked tools lead to the menu-bar screen instead of finishing, and the empty trace shows
    // nothing was written to the stores yet.
    onboarding.continueFromTools();
    EXPECT_EQ(onboarding.screen(), "menuBar");
    EXPECT_TRUE(onboarding.iconCodex());
    EXPECT_FALSE(onboarding.iconClaude());
    EXPECT_TRUE(harness.trace->empty());

    // A new view starts again from the tools screen with the first toggles.
    OnboardingModel again;
    // The second model shares the first model's harness settings, yet it reads Claude as unpicked
    // again, so the picks made on the first model are not carried over.
    harness.bind(again);
    EXPECT_EQ(again.screen(), "tools");
    EXPECT_TRUE(again.pickedCodex());
    EXPECT_FALSE(again.pickedClaude());
}

TEST_F(OnboardingTest, ChoosingALanguageAfterOnboardingLeavesTheStartedFlagAlone) {
    // With onboarding already completed, choosing a language stores no started flag.
    harness.app.onboard();
    auto& onboarding = make();
    onboarding.chooseLanguage("en");
    EXPECT_FALSE(harness.app.settings->contains("onboarding.providerStepStarted"));
    onboarding.chooseLanguage("fr");
    // The later choice of "fr" leaves the stored "en" in place.
    EXPECT_EQ(harness.app.settings->stringValue("app.language"), "en");
}

TEST_F(OnboardingTest, OneToolFinishesAtOnceInStrictOrder) {
    auto& onboarding = make();
    onboarding.chooseLanguage("en");
    // Codex alone, the default pick, finishes straight from the tools screen and skips the
    // menu-bar screen.
    onboarding.continueFromTools();
    // The store writes and the completion signal come first, then the engine reload, the provider
    // apply, the scan, and last the window close.
    EXPECT_EQ(*harness.trace, (CallTrace{"enabledProviders", "iconProviders", "done", "reload",
                                         "applyEnabledProviders", "scan", "close:onboarding"}));
    EXPECT_EQ(harness.store->enabledProviders(), std::set<std::string>{"codex"});
    EXPECT_EQ(harness.store->menuBarIconProviders(), std::set<std::string>{"codex"});
    EXPECT_TRUE(harness.app.settings->boolValue("onboarding.providersDone"));
    // Finishing records the app version and removes the started flag.
    EXPECT_EQ(harness.app.settings->stringValue("onboarding.lastVersion"), "1.2.3");
    EXPECT_FALSE(harness.app.settings->contains("onboarding.providerStepStarted"));
    EXPECT_EQ(harness.app.count("scan.run.skip"), 0);
    // Lets the scan that finishing started settle before the fixture is torn down.
    harness.app.scanSettled();
}

TEST_F(OnboardingTest, BothToolsWithTheIconsOffFinishWithAnEmptyIconSet) {
    auto& onboarding = make();
    onboarding.chooseLanguage("en");
    onboarding.setPickedClaude(true);
    onboarding.continueFromTools();
    // Claude's icon starts off, as the first test shows, so turning Codex's off leaves no menu-bar
    // icons while both providers stay enabled.
    onboarding.setIconCodex(false);
    onboarding.continueFromMenuBar();
    EXPECT_EQ(harness.store->enabledProviders(), (std::set<std::string>{"claude", "codex"}));
    EXPECT_TRUE(harness.store->menuBarIconProviders().empty());
    EXPECT_EQ(harness.trace->back(), "close:onboarding");
    EXPECT_TRUE(harness.store->hasCompletedProviderOnboarding());
    harness.app.scanSettled();
}

TEST_F(OnboardingTest, TheStoreBuildWaitsForAResolvableFolderOfEveryPickedTool) {
    harness.app.channel = DistributionChannel::appStore;
    auto& onboarding = make(DistributionChannel::appStore);
    onboarding.chooseLanguage("en");
    // The App Store build widens the tools screen to 460 and shows the history-folder section;
    // Continue stays disabled until every picked tool's folder is granted.
    EXPECT_EQ(onboarding.contentWidth(), 460);
    EXPECT_TRUE(onboarding.historySectionVisible());
    EXPECT_TRUE(onboarding.providerContinueDisabled());

    // Grants a folder as stored authorization data: it creates the folder, stores its bookmark
    // data and path under the keys for that kind, and tells the model the folder changed.
    const auto grant = [&](HistoryRootKind kind, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        harness.app.settings->set(HistoryRootAuthorizationStore::bookmarkKey(kind),
                                  *HistoryRootAuthorizationStore::bookmarkData(folder));
        harness.app.settings->set(HistoryRootAuthorizationStore::pathKey(kind), folder.string());
        onboarding.historyFolderChanged();
    };
    grant(HistoryRootKind::codexHome, harness.app.home / ".codex");
    // The first grant raises the refresh token from 0 to 1 and reloads the import engine before
    // any other traced call.
    EXPECT_EQ(onboarding.historyRootRefreshToken(), 1);
    EXPECT_EQ(harness.trace->front(), "reload");
    EXPECT_FALSE(onboarding.providerContinueDisabled());

    // Claude Code too: its alternate folder alone is enough.
    onboarding.setPickedClaude(true);
    EXPECT_TRUE(onboarding.providerContinueDisabled());
    grant(HistoryRootKind::claudeConfigProjects, harness.app.home / ".config/claude/projects");
    EXPECT_FALSE(onboarding.providerContinueDisabled());
    // After the tools screen the width returns to 340 and the history section is hidden.
    onboarding.continueFromTools();
    EXPECT_EQ(onboarding.contentWidth(), 340);
    EXPECT_FALSE(onboarding.historySectionVisible());
}

} // namespace
} // namespace tb::test
