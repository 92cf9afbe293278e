#include "app/AppTestSupport.h"
#include "features/menubar/MenuBarContentModel.h"
#include "services/settings/SettingsStore.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono;

// The popover's model over a real application state in a temporary home.
class MenuBarContentModelLiveTest : public ::testing::Test {
protected:
    void start(bool onboarded = true) {
        if (onboarded) {
            harness.onboard();
        }
        env = &harness.make();
        store = std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        store->setLanguageSource([] { return std::optional(Language::english); });
        model.setQuitAction([this] { ++quits; });
        model.setEnvironment(env);
        model.setSettings(store.get());
    }
    void loadMenuBar() {
        env->refreshMenuBar(std::nullopt, "test", nullptr);
        ASSERT_TRUE(harness.waitFor([this] { return !env->isLoadingMenuBar(); }));
    }
    QString area() const { return model.content()["providerArea"].toString(); }

    test::AppHarness harness;
    AppEnvironment* env = nullptr;
    std::unique_ptr<SettingsStore> store;
    MenuBarContentModel model;
    int quits = 0;
};

// When the database cannot be opened no snapshot ever arrives; the row said
// "Loading…" for ever. It now says that loading failed, with the reason.
TEST_F(MenuBarContentModelLiveTest, AFailedLoadIsShownAsAFailureNotAsProgress) {
    // A file where the data folder should be: the database cannot be created.
    std::filesystem::create_directories(harness.temp / "data");
    std::ofstream(harness.temp / "data" / "Tallybrook") << "not a folder";
    start();
    EXPECT_EQ(area(), "loading");
    loadMenuBar();
    ASSERT_TRUE(env->lastError().has_value());
    EXPECT_FALSE(env->menuBarSnapshot().has_value());
    EXPECT_EQ(area(), "failure");
    EXPECT_EQ(model.content()["failureText"], "Couldn't load usage data");
    EXPECT_EQ(model.content()["failureDetail"].toString().toStdString(), *env->lastError());
    EXPECT_TRUE(model.content()["refreshEnabled"].toBool());
}

TEST_F(MenuBarContentModelLiveTest, TheLoadingRowTurnsIntoCards) {
    start();
    EXPECT_EQ(area(), "loading");
    loadMenuBar();
    EXPECT_EQ(area(), "cards");
    EXPECT_EQ(model.content()["cards"].toList().size(), 2);
}

TEST_F(MenuBarContentModelLiveTest, TheBackOffNoticeTicksOnTheClock) {
    start();
    loadMenuBar();
    env->startBackgroundPolling();
    harness.drain();
    ASSERT_FALSE(harness.claudePollers.empty());
    harness.claudePollers.back()->onCooldownChange(harness.clock.now() + milliseconds(90'500));
    harness.drain();
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 2 min");
    harness.clock.advance(seconds(31));
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 1 min");
    harness.clock.advance(seconds(1));
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 59s");
    harness.clock.advance(seconds(58));
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 1s");
    harness.clock.advance(seconds(1));
    EXPECT_EQ(model.claudeNotice(), "");
    harness.clock.advance(seconds(5));
    EXPECT_EQ(harness.clock.pendingCount(), 0) << "the notice stops ticking once it is over";
}

// A scan reports progress file by file; the popover builds once per turn of
// the event loop, not once per report.
TEST_F(MenuBarContentModelLiveTest, ChangesInOneTurnBuildOnce) {
    start();
    loadMenuBar();
    int builds = 0;
    QObject::connect(&model, &MenuBarContentModel::contentChanged, [&] { ++builds; });
    for (int i = 0; i < 200; ++i) {
        emit env->scanProgressChanged();
    }
    EXPECT_EQ(builds, 0);
    harness.drain();
    EXPECT_EQ(builds, 1);
    emit env->isScanningChanged();
    EXPECT_EQ(model.content()["mode"], "content") << "a read before the turn ends sees the new values";
    harness.drain();
    EXPECT_EQ(builds, 2);
}

TEST_F(MenuBarContentModelLiveTest, ButtonsActOnTheStateOfTheirMoment) {
    start();
    std::vector<std::string> requested;
    MenuBarWindowActions::setWindowRequester([&](const std::string& id) { requested.push_back(id); });
    model.openDashboard();
    EXPECT_EQ(requested, (std::vector<std::string>{"dashboard"}));
    const auto refresh = harness.last("dashboard.refresh.start");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->trigger, "internal");
    model.openSettings();
    EXPECT_EQ(requested, (std::vector<std::string>{"dashboard", "settings"}));
    EXPECT_EQ(harness.count("dashboard.refresh.start"), 1) << "settings opens no dashboard refresh";
    model.openSetup();
    EXPECT_EQ(requested.size(), 2u) << "setup is only offered by the lock";
    model.quit();
    EXPECT_EQ(quits, 1);
    MenuBarWindowActions::setWindowRequester({});
}

TEST_F(MenuBarContentModelLiveTest, TheLockOffersOnlySetupAndQuit) {
    start(false);
    EXPECT_EQ(model.content()["mode"], "lock");
    std::vector<std::string> requested;
    MenuBarWindowActions::setWindowRequester([&](const std::string& id) { requested.push_back(id); });
    model.openDashboard();
    model.openSettings();
    model.refresh();
    model.openSetup();
    EXPECT_EQ(requested, (std::vector<std::string>{"onboarding"}));
    EXPECT_EQ(harness.count("refresh.all.start") + harness.count("dashboard.refresh.start"), 0);
    store->markProviderOnboardingDone();
    EXPECT_EQ(model.content()["mode"], "content") << "the lock gives way at once";
    MenuBarWindowActions::setWindowRequester({});
}

} // namespace
} // namespace tb
