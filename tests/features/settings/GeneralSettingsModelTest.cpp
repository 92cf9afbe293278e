/*
 * Tests GeneralSettingsModel through SettingsHarness. Each model is bound only after the harness
 * has onboarded a provider set and built its stores, so the model sees the provider set present at
 * binding time. Assertions read the model's getters and its localized texts map. They also check
 * the settings keys the model writes and the CallTrace of app actions it triggers, which shows
 * each write followed by its apply in call order.
 */
#include "features/settings/GeneralSettingsModel.h"

#include "features/settings/SettingsTestSupport.h"
#include "features/settings/SignalCounter.h"

#include <gtest/gtest.h>

namespace tb::test {
namespace {

class GeneralSettingsTest : public ::testing::Test {
protected:
    // Onboarding comes before makeStores and bind. The model is owned by the fixture, so the
    // returned reference stays valid for the whole test.
    GeneralSettingsModel& make(std::set<std::string> providers = {"codex", "claude"}) {
        harness.app.onboard(providers);
        harness.makeStores();
        model = std::make_unique<GeneralSettingsModel>();
        harness.bind(*model);
        return *model;
    }
    // Reads one key of the model's texts map; a missing key gives an empty string.
    QString text(const char* role) const { return model->texts().value(role).toString(); }

    SettingsHarness harness;
    std::unique_ptr<GeneralSettingsModel> model;
};

TEST_F(GeneralSettingsTest, TheTokenUnitRowShowsOnlyInChinese) {
    auto& general = make();
    // With no language chosen, the language picker still shows index 0.
    EXPECT_FALSE(harness.localization->language());
    EXPECT_FALSE(general.tokenUnitRowVisible());
    EXPECT_EQ(general.languageIndex(), 0); // "English" while nothing is chosen

    // Counts emissions of changed, the signal the view redraws on.
    tb::test::SignalCounter redraw(&general, &StoreBoundModel::changed);
    // Index 1 is the second option, simplified Chinese, which shows the token unit row and
    // switches the page texts.
    general.setLanguageIndex(1);
    EXPECT_GE(redraw.count(), 1);
    EXPECT_TRUE(general.tokenUnitRowVisible());
    EXPECT_EQ(text("displayLanguage"), "显示语言");
    EXPECT_EQ(general.languageOptions(), (QStringList{"English", "简体中文"}));

    general.setLanguageIndex(0);
    EXPECT_FALSE(general.tokenUnitRowVisible());
    EXPECT_EQ(text("displayLanguage"), "Display language");
    // Choosing index 0 writes "en" explicitly rather than leaving the key unset.
    EXPECT_EQ(harness.app.settings->stringValue("app.language"), "en");
}

TEST_F(GeneralSettingsTest, TrackedToolsDecideTheNoteTheCheckboxesAndTheHelp) {
    struct Case {
        std::set<std::string> providers;
        bool note, codexBox, claudeBox;
        const char* helpStart;
    };
    // With two providers the one-tool note is hidden and the help text uses the plural form. With
    // one provider the note shows and only that provider's box is ticked.
    const Case cases[] = {
        {{"codex", "claude"}, false, true, true, "Pick which tools'"},
        {{"codex"}, true, true, false, "Toggle whether this tool's"},
        {{"claude"}, true, false, true, "Toggle whether this tool's"},
    };
    for (const auto& c : cases) {
        // Each case re-onboards the same harness and binds a fresh local model.
        harness.app.onboard(c.providers);
        harness.makeStores();
        GeneralSettingsModel general;
        harness.bind(general);
        // The label is the alphabetically first key plus the set's size, so a failing row can be
        // told apart.
        const std::string label = *c.providers.begin() + std::to_string(c.providers.size());
        EXPECT_EQ(general.oneToolNoteVisible(), c.note) << label;
        EXPECT_EQ(general.codexEnabled(), c.codexBox) << label;
        EXPECT_EQ(general.claudeEnabled(), c.claudeBox) << label;
        EXPECT_TRUE(general.texts().value("showInMenuBarHelp").toString().startsWith(c.helpStart)) << label;
    }
}

TEST_F(GeneralSettingsTest, TheLastToolCannotBeTurnedOffAndTheToggleIsToldToSnapBack) {
    auto& general = make({"codex"});
    tb::test::SignalCounter redraw(&general, &StoreBoundModel::changed);
    // Refusing to turn off the last tool returns false and still emits changed, so the toggle
    // redraws in its old state. No app action runs and the stored list keeps the tool.
    EXPECT_FALSE(general.setProviderEnabled("codex", false));
    EXPECT_TRUE(general.codexEnabled());
    EXPECT_GE(redraw.count(), 1);
    EXPECT_TRUE(harness.trace->empty());
    EXPECT_EQ(harness.app.settings->stringArrayValue("settings.enabledProviders"),
              (std::vector<std::string>{"codex"}));
}

TEST_F(GeneralSettingsTest, TurningAToolOffHidesItsCheckboxButKeepsItsIconChoice) {
    auto& general = make();
    general.setIconProviderEnabled("claude", true);
    ASSERT_TRUE(general.claudeIcon());
    // Turning off one of two tools succeeds and applies exactly once.
    EXPECT_TRUE(general.setProviderEnabled("claude", false));
    EXPECT_EQ(*harness.trace, (CallTrace{"applyEnabledProviders"}));
    EXPECT_FALSE(general.claudeEnabled());
    // The icon provider set keeps the disabled tool, so re-enabling it brings back its icon
    // choice.
    EXPECT_EQ(harness.store->menuBarIconProviders().count("claude"), 1u);
    EXPECT_TRUE(general.setProviderEnabled("claude", true));
    EXPECT_TRUE(general.claudeIcon());

    // Unticking every box is allowed.
    general.setIconProviderEnabled("codex", false);
    general.setIconProviderEnabled("claude", false);
    EXPECT_TRUE(harness.store->menuBarIconProviders().empty());
}

TEST_F(GeneralSettingsTest, PickersWriteTheStoreAndIgnoreIndicesOutsideTheirOptions) {
    auto& general = make();
    // Each picker's index 1 maps to its second enum value.
    general.setHeadlineIndex(1);
    general.setLabelStyleIndex(1);
    general.setQuotaModeIndex(1);
    general.setTokenUnitIndex(1);
    EXPECT_EQ(harness.store->menuBarHeadlineWindow(), HeadlineWindow::last30d);
    EXPECT_EQ(harness.store->menuBarLabelStyle(), SettingsStore::MenuBarLabelStyle::native);
    EXPECT_EQ(harness.store->quotaDisplayMode(), SettingsStore::QuotaDisplayMode::remaining);
    EXPECT_EQ(harness.store->tokenUnitLanguage(), SettingsStore::TokenUnitLanguage::english);
    // -1, 2 and 99 all fall outside two-option pickers. Every setter ignores them, so the earlier
    // values stay and the language stays unset.
    for (int index : {-1, 2, 99}) {
        general.setHeadlineIndex(index);
        general.setLabelStyleIndex(index);
        general.setQuotaModeIndex(index);
        general.setTokenUnitIndex(index);
        general.setLanguageIndex(index);
    }
    EXPECT_EQ(general.headlineIndex(), 1);
    EXPECT_EQ(general.labelStyleIndex(), 1);
    EXPECT_EQ(general.quotaModeIndex(), 1);
    EXPECT_EQ(general.tokenUnitIndex(), 1);
    EXPECT_FALSE(harness.localization->language());
}

TEST_F(GeneralSettingsTest, StartupAndAppearanceWriteThenApply) {
    auto& general = make();
    general.setLaunchAtLogin(false);
    general.setShowDockIcon(true);
    general.openGuide();
    EXPECT_FALSE(harness.app.settings->boolValue("settings.launchAtLoginEnabled"));
    EXPECT_TRUE(harness.app.settings->boolValue("settings.showDockIconForWindows"));
    // The trace order matches the call order, so each setter applies right after its write.
    EXPECT_EQ(*harness.trace,
              (CallTrace{"applyLaunchAtLoginPreference", "applyDockIconPolicy", "show:menubar-help"}));
}

TEST_F(GeneralSettingsTest, AFailedLoginItemRegistrationShowsItsReasonUnderTheToggle) {
    auto& general = make();
    EXPECT_EQ(general.launchAtLoginError(), "");
    tb::test::SignalCounter redraw(&general, &StoreBoundModel::changed);
    // A failure reported by the shell emits changed once. The localized prefix is joined to the
    // reason, which is kept verbatim.
    harness.shell->failLoginItem("autostart folder is read-only");
    EXPECT_EQ(redraw.count(), 1);
    EXPECT_EQ(general.launchAtLoginError(),
              "Could not register the login item: autostart folder is read-only");
    EXPECT_TRUE(general.launchAtLogin()); // the preference stays
    // Switching language re-renders the prefix without a new failure.
    harness.localization->set(Language::simplifiedChinese);
    EXPECT_EQ(general.launchAtLoginError(), "无法注册登录项：autostart folder is read-only");
    // Reporting no failure clears the message.
    harness.shell->failLoginItem(std::nullopt);
    EXPECT_EQ(general.launchAtLoginError(), "");
}

} // namespace
} // namespace tb::test
