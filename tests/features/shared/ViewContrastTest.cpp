// Every view of every window, in both appearances: each visible text reads
// against what is drawn behind it, every icon and switch knob stands 3:1
// against its ground, a chosen segment, tab or range stands apart from the
// others, every Tab stop is on screen in reading order and shows a focus
// indicator 3:1 against its surroundings, and a disabled control never
// looks like an enabled one. Each view is loaded in one appearance and
// checked, then switched live to the other and checked again, so that a
// colour bound once fails as surely as a wrong one.

#include "features/shared/ContrastAudit.h"
#include "features/shared/Theme.h"
#include "features/shared/ViewStages.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tb::test {
namespace {

struct ViewCase {
    const char* name;
    std::function<std::unique_ptr<Stage>()> show;
};

const std::vector<ViewCase>& views() {
    static const std::vector<ViewCase> cases = {
        {"popover_content",
         [] {
             auto stage = std::make_unique<StateStage>();
             stage->open("qrc:/Tallybrook/menubar/MenuBarRootView.qml");
             return std::unique_ptr<Stage>(std::move(stage));
         }},
        {"popover_no_usage_yet",
         [] {
             auto stage = std::make_unique<StateStage>(true, false);
             stage->open("qrc:/Tallybrook/menubar/MenuBarRootView.qml");
             return std::unique_ptr<Stage>(std::move(stage));
         }},
        {"popover_expired_window",
         [] {
             // Codex's five-hour window reset an hour ago: its row is dimmed.
             auto stage = std::make_unique<StateStage>(true, true, [](AppHarness& h) {
                 h.storedRateLimits->primary->resetAt = h.clock.now() - std::chrono::hours(1);
             });
             stage->open("qrc:/Tallybrook/menubar/MenuBarRootView.qml");
             return std::unique_ptr<Stage>(std::move(stage));
         }},
        {"popover_setup_lock",
         [] {
             auto stage = std::make_unique<StateStage>(false, false);
             stage->open("qrc:/Tallybrook/menubar/MenuBarRootView.qml");
             return std::unique_ptr<Stage>(std::move(stage));
         }},
        {"popover_tooltip_open",
         [] {
             auto stage = std::make_unique<StateStage>();
             auto& view = stage->open("qrc:/Tallybrook/menubar/MenuBarRootView.qml");
             QObject* popup = findByClass(view.rootObject(), "QQuickToolTip");
             if (popup) {
                 popup->setProperty("visible", true);
                 stage->popupsOnly = true;
             }
             return std::unique_ptr<Stage>(std::move(stage));
         }},
        {"help_window",
         [] {
             auto stage = std::make_unique<StateStage>();
             stage->open("qrc:/Tallybrook/menubar/MenuBarHelpView.qml");
             return std::unique_ptr<Stage>(std::move(stage));
         }},
        {"dashboard",
         [] {
             return mainWindow(0);
         }},
        {"dashboard_first_run_hint",
         [] {
             return mainWindow(0, [](StateStage& s) { s.app->setMenuBarUnreachable(true); });
         }},
        {"filter_menu_open",
         [] {
             return mainWindow(0, [](StateStage& s) { openPopup(s, s.view->rootObject(), "QQuickMenu"); });
         }},
        {"settings_hover_help_open",
         [] {
             return mainWindow(0, [](StateStage& s) {
                 auto* button = s.view->rootObject()->findChild<QQuickItem*>("openSettingsButton");
                 ASSERT_TRUE(button);
                 QObject* popup = findByClass(button, "QQuickPopup");
                 ASSERT_TRUE(popup);
                 popup->setProperty("visible", true);
                 AppHarness::drain();
                 s.popupsOnly = true;
             });
         }},
        {"history",
         [] {
             return mainWindow(1);
         }},
        {"sessions",
         [] {
             return mainWindow(2);
         }},
        {"settings_general",
         [] {
             return settingsTab(SettingsTab::general);
         }},
        {"settings_advanced",
         [] {
             return settingsTab(SettingsTab::advanced);
         }},
        {"settings_advanced_interval_at_minimum",
         [] {
             return settingsTab(SettingsTab::advanced, [](SettingsStage& s) {
                 advanced(s).stepInterval(-100);
                 AppHarness::drain();
             });
         }},
        {"catalogue_sheet",
         [] {
             return settingsTab(SettingsTab::advanced, [](SettingsStage& s) {
                 auto& model = advanced(s);
                 AppHarness::waitFor([&] { return !model.catalogEmpty(); });
                 model.viewCatalog();
                 AppHarness::drain();
                 auto* sheet = s.root->findChild<QQuickWindow*>("pricingSheet");
                 ASSERT_TRUE(sheet);
                 s.windows = {sheet};
             });
         }},
        {"uninstall_alert",
         [] {
             return settingsTab(SettingsTab::advanced, [](SettingsStage& s) {
                 advanced(s).askUninstall();
                 AppHarness::drain();
                 auto* alert = s.root->findChild<QQuickWindow*>("uninstallAlert");
                 ASSERT_TRUE(alert);
                 s.windows = {alert};
             });
         }},
        {"onboarding_language",
         [] {
             return onboarding({});
         }},
        {"onboarding_tools_none_chosen",
         [] {
             return onboarding([](OnboardingModel& m) {
                 m.chooseLanguage("en");
                 m.setPickedCodex(false);
                 m.setPickedClaude(false);
             });
         }},
        {"onboarding_menu_bar",
         [] {
             return onboarding([](OnboardingModel& m) {
                 m.chooseLanguage("en");
                 m.setPickedClaude(true);
                 m.continueFromTools();
             });
         }},
        {"update_checking",
         [] {
             return update([](UpdateWindowState& s) { s.setPhase(Phase::checking); });
         }},
        {"update_available",
         [] {
             return update(offered);
         }},
        {"update_downloading",
         [] {
             return update([](UpdateWindowState& s) {
                 s.setPhase(Phase::downloading);
                 s.setTotalBytes(18'400'000);
                 s.setDownloadedBytes(7'300'000);
             });
         }},
        {"update_extracting",
         [] {
             return update([](UpdateWindowState& s) { s.setPhase(Phase::extracting); });
         }},
        {"update_ready",
         [] {
             return update([](UpdateWindowState& s) { s.setPhase(Phase::readyToInstall); });
         }},
        {"update_installing",
         [] {
             return update([](UpdateWindowState& s) { s.setPhase(Phase::installing); });
         }},
        {"update_up_to_date",
         [] {
             return update([](UpdateWindowState& s) { s.setPhase(Phase::upToDate); });
         }},
        {"update_failed",
         [] {
             return update([](UpdateWindowState& s) {
                 s.setPhase(Phase::failed("The update's signature does not match the feed's key."));
             });
         }},
    };
    return cases;
}

struct ContrastCase {
    std::size_t view;
    bool startDark;
};

class ViewContrast : public ::testing::TestWithParam<ContrastCase> {
protected:
    void TearDown() override {
        Theme::shared().setPortalScheme(std::nullopt);
        ActiveLanguage::set(Language::english);
    }
};

TEST_P(ViewContrast, TextsIconsChoicesAndFocusReadAndDisabledControlsLookDisabled) {
    const ViewCase& view = views()[GetParam().view];
    setAppearance(GetParam().startDark);
    std::unique_ptr<Stage> stage = view.show();
    ASSERT_TRUE(stage);
    ASSERT_FALSE(stage->windows.empty());
    for (const bool dark : {GetParam().startDark, !GetParam().startDark}) {
        setAppearance(dark);
        stage->refit();
        for (QQuickWindow* window : stage->windows) {
            ASSERT_TRUE(window && window->isVisible()) << view.name;
            // For a look by eye (tests/e2e/*-screenshots.sh set the folder).
            if (const char* folder = std::getenv("TB_SCREENSHOT_DIR"); folder && *folder) {
                window->grabWindow().save(
                    QString("%1/contrast-%2-%3.png").arg(folder, view.name, dark ? "dark" : "light"));
            }
            std::vector<std::string> faults = ContrastAudit::audit(*window, stage->popupsOnly);
            if (!stage->popupsOnly) {
                for (std::string& fault : ContrastAudit::auditFocus(*window)) {
                    faults.push_back(std::move(fault));
                }
            }
            for (const std::string& fault : faults) {
                ADD_FAILURE() << view.name << (dark ? " dark" : " light")
                              << (dark == GetParam().startDark ? "" : " (after a live switch)") << ": "
                              << fault;
            }
        }
    }
}

std::vector<ContrastCase> contrastCases() {
    std::vector<ContrastCase> cases;
    for (std::size_t view = 0; view < views().size(); ++view) {
        cases.push_back({view, false});
        cases.push_back({view, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Views, ViewContrast, ::testing::ValuesIn(contrastCases()), [](const auto& info) {
    return std::string(views()[info.param.view].name) +
           (info.param.startDark ? "_dark_first" : "_light_first");
});

} // namespace
} // namespace tb::test
