/*
 * Tests MainWindowModel against an onboarded harness environment and a settings store, both handed
 * to the model in SetUp before any test runs. The tests cover the filter entries built from the
 * enabled providers and whether the filter menu shows. They check contentIdentity, which combines
 * the filter with a reload counter, and its change signal. They also cover tabs, the update badge,
 * the settings opener and the localized texts.
 */
#include "features/mainwindow/MainWindowModel.h"

#include "app/AppTestSupport.h"
#include "core/l10n/Language.h"
#include "features/mainwindow/WindowOpener.h"
#include "services/settings/SettingsStore.h"

#include <gtest/gtest.h>

namespace tb::test {
namespace {

class MainWindowModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ActiveLanguage::set(Language::english);
        harness.onboard();
        app = &harness.make();
        settings = std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        model.setEnvironment(app);
        model.setSettings(settings.get());
    }
    void TearDown() override {
        ActiveLanguage::set(Language::english);
        WindowOpener::install(nullptr);
        // Waits until no dashboard or menu bar load is running, so the harness is not destroyed
        // while a load a test started is still in flight.
        AppHarness::waitFor([&] { return !app->isLoadingDashboard() && !app->isLoadingMenuBar(); });
    }

    // Each filter entry is a map; this keeps only the "title" values, in the order the model lists
    // them.
    QStringList entryTitles() const {
        QStringList titles;
        for (const auto& entry : model.filterEntries()) {
            titles.append(entry.toMap().value("title").toString());
        }
        return titles;
    }

    AppHarness harness;
    AppEnvironment* app = nullptr;
    std::unique_ptr<SettingsStore> settings;
    MainWindowModel model;
};

TEST_F(MainWindowModelTest, TheFilterMenuOffersTheEnabledProviders) {
    struct Case {
        std::set<std::string> enabled;
        QStringList titles;
        bool shown;
    };
    // Only Codex and Claude get entries after "All providers", so enabling Gemini alone leaves
    // just that entry and hides the menu.
    const Case cases[] = {
        {{"codex", "claude"}, {"All providers", "Codex", "Claude"}, true},
        {{"codex"}, {"All providers", "Codex"}, true},
        {{"claude"}, {"All providers", "Claude"}, true},
        {{"gemini"}, {"All providers"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.titles.join(",").toStdString());
        settings->setEnabledProviders(c.enabled);
        EXPECT_EQ(entryTitles(), c.titles);
        EXPECT_EQ(model.showFilterMenu(), c.shown);
    }
}

// contentIdentity reads "<filter>-<reload count>": two reloads give "all-2", and each change to it
// emits contentIdentityChanged once.
TEST_F(MainWindowModelTest, ContentIdentityFollowsTheFilterAndTheReloadCounter) {
    int rebuilds = 0;
    QObject::connect(&model, &MainWindowModel::contentIdentityChanged, [&] { ++rebuilds; });
    EXPECT_EQ(model.contentIdentity(), "all-0");
    model.reload();
    model.reload();
    EXPECT_EQ(model.contentIdentity(), "all-2");
    EXPECT_EQ(rebuilds, 2);

    model.selectFilter("claude");
    EXPECT_EQ(model.contentIdentity(), "claude-2");
    EXPECT_EQ(model.filterTitle(), "Claude");
    // Index 2 is Claude's entry when both providers are listed, in the order the first case of the
    // test above shows.
    EXPECT_TRUE(model.filterEntries()[2].toMap().value("checked").toBool());
    EXPECT_EQ(harness.count("settings.provider_filter.change"), 1);
    EXPECT_EQ(harness.last("settings.provider_filter.change")->field("new_value"), "claude");
    EXPECT_EQ(rebuilds, 3);

    // The same entry again: nothing logged, refreshed or rebuilt.
    const int refreshes = harness.count("dashboard.refresh.start") + harness.count("dashboard.refresh.skip");
    model.selectFilter("claude");
    EXPECT_EQ(harness.count("settings.provider_filter.change"), 1);
    EXPECT_EQ(harness.count("dashboard.refresh.start") + harness.count("dashboard.refresh.skip"), refreshes);
    EXPECT_EQ(rebuilds, 3);

    // The state puts the filter back to all (a provider was disabled).
    app->setProviderFilter(ProviderFilter::all);
    EXPECT_EQ(model.filterTitle(), "All providers");
    EXPECT_TRUE(model.filterEntries()[0].toMap().value("checked").toBool());
    EXPECT_EQ(rebuilds, 4);
    // An unknown raw value is ignored, so the identity stays "all-2".
    model.selectFilter("bogus");
    EXPECT_EQ(model.contentIdentity(), "all-2");
}

TEST_F(MainWindowModelTest, TabsButtonsAndTexts) {
    EXPECT_EQ(model.tabLabels(), (QStringList{"Dashboard", "History", "Sessions"}));
    EXPECT_EQ(model.tabSymbols(), (QStringList{"chart.bar.xaxis", "calendar", "list.bullet.rectangle"}));
    EXPECT_EQ(model.contentSource(), "qrc:/Tallybrook/dashboard/DashboardView.qml");
    model.selectTab(1);
    EXPECT_EQ(model.tab(), 1);
    EXPECT_TRUE(model.contentSource().endsWith(".qml"));
    // An index with no tab leaves the current tab at 1.
    model.selectTab(7);
    EXPECT_EQ(model.tab(), 1);
    EXPECT_FALSE(model.showUpdateBadge()) << "no update waiting";
    QObject availability;
    QObject updater;
    // The badge reads the updater's updateAvailability object and shows when it has either a
    // version or a primaryAction.
    updater.setProperty("updateAvailability", QVariant::fromValue(&availability));
    model.setUpdater(&updater);
    EXPECT_FALSE(model.showUpdateBadge()) << "neither a version nor an action";
    availability.setProperty("version", "1.4.0");
    EXPECT_TRUE(model.showUpdateBadge());
    availability.setProperty("version", QVariant());
    availability.setProperty("primaryAction", "install");
    EXPECT_TRUE(model.showUpdateBadge());
    // The updater is local to this test body, while the model lives on in the fixture, so it is
    // detached before the updater goes.
    model.setUpdater(nullptr);

    std::vector<std::string> opened;
    // Records window ids instead of opening windows; TearDown removes the recorder again.
    WindowOpener::install([&](const std::string& id) { opened.push_back(id); });
    model.openSettings();
    EXPECT_EQ(opened, std::vector<std::string>{"settings"});
    EXPECT_EQ(model.openSettingsHelp(), "Open Settings to adjust tracking, display, and advanced options.");

    // The model's texts follow the active language without being set up again, while provider
    // names such as "Codex" stay as they are.
    ActiveLanguage::set(Language::simplifiedChinese);
    EXPECT_EQ(model.filterTitle(), "全部 Provider");
    EXPECT_EQ(MainWindowModel::filterTitle(ProviderFilter::codex), "Codex");
    EXPECT_EQ(model.tabLabels(), (QStringList{"仪表盘", "历史", "会话"}));
    EXPECT_EQ(model.reloadLabel(), "重新加载");
    EXPECT_EQ(model.filterHelp(), "选择这个页面要显示哪些工具。");
}

} // namespace
} // namespace tb::test
