// Every view of every window, in both appearances: each visible text reads
// against what is drawn behind it, every icon and switch knob stands 3:1
// against its ground, a chosen segment, tab or range stands apart from the
// others, every Tab stop is on screen in reading order and shows a focus
// indicator 3:1 against its surroundings, and a disabled control never
// looks like an enabled one. Each view is loaded in one appearance and
// checked, then switched live to the other and checked again, so that a
// colour bound once fails as surely as a wrong one.
//
// The same table of views, loaded in each language, holds the layout: no two
// interactive items overlap and none lies outside its window.

#include "features/shared/ContrastAudit.h"
#include "features/shared/LayoutAudit.h"
#include "features/shared/Theme.h"
#include "features/shared/ViewStages.h"
#include "features/updater/PersistentUpdateAvailability.h"
#include "features/updater/UpdaterController.h"
#include "services/updater/UpdateMessages.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <QElapsedTimer>

namespace tb::test {
namespace {

// The Advanced tab of a copy that cannot update itself (a package): its
// automatic-check switch is shown disabled, with the reason under it.
struct NotUpdatableStage : SettingsStage {
    NotUpdatableStage() {
        controller = std::make_unique<UpdaterController>(availability, [] {}, packageCopyUpdater(engine));
        selection.setTab(SettingsTab::advanced);
        host("qrc:/Tallybrook/settings/SettingsView.qml", {620, 1750});
        advanced(*this).setUpdater(controller.get());
        AppHarness::drain();
    }
    // The tab goes before the controller it reads.
    ~NotUpdatableStage() override {
        delete root;
        root = nullptr;
        window.reset();
    }
    PersistentUpdateAvailability availability;
    std::unique_ptr<UpdaterController> controller;
};

struct ViewCase {
    const char* name;
    std::function<std::unique_ptr<Stage>()> show;
    // A page dimmed on purpose while its new figures come is held to its
    // layout only: its texts read again once they are current.
    bool dimmed = false;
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
             stage->afterBuild = [](StateStage& s) {
                 if (QObject* popup = findByClass(s.view->rootObject(), "QQuickToolTip")) {
                     popup->setProperty("visible", true);
                     s.popupsOnly = true;
                 }
             };
             stage->open("qrc:/Tallybrook/menubar/MenuBarRootView.qml");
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
        {"dashboard_updating",
         [] {
             // The tools changed and no snapshot for them came yet: the
             // page stays, dimmed, with the toolbar's spinner.
             return mainWindow(0, [](StateStage& s) {
                 const auto settled = [&s] { return !s.app->isLoadingDashboard(); };
                 AppHarness::waitFor(settled);
                 s.settings->setEnabledProviders({"codex", "claude"});
                 s.app->refreshDashboard("internal", nullptr);
                 AppHarness::waitFor(settled);
                 s.settings->setEnabledProviders({"codex"});
                 AppHarness::drain();
             });
         },
         true},
        {"dashboard_first_run_hint",
         [] {
             return mainWindow(0, [](StateStage& s) { s.app->setMenuBarUnreachable(true); });
         }},
        {"filter_menu_open",
         [] {
             return mainWindow(0, [](StateStage& s) { openPopup(s, s.view->rootObject(), "QQuickMenu"); });
         }},
        {"filter_menu_keyboard_highlight",
         [] {
             // The entry the arrow keys are on reads apart from the others.
             return mainWindow(0, [](StateStage& s) {
                 openPopup(s, s.view->rootObject(), "QQuickMenu");
                 findByClass(s.view->rootObject(), "QQuickMenu")->setProperty("currentIndex", 1);
                 AppHarness::drain();
             });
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
        {"settings_window_general",
         [] {
             return settingsWindow(SettingsTab::general);
         }},
        {"settings_window_advanced",
         [] {
             return settingsWindow(SettingsTab::advanced);
         }},
        {"settings_advanced_keychain_never",
         [] {
             return settingsTab(SettingsTab::advanced, [](SettingsStage& s) {
                 s.harness.store->setKeychainPolicy(SettingsStore::KeychainPolicy::never);
                 AppHarness::drain();
             });
         }},
        {"settings_advanced_keychain_never_at_launch",
         [] {
             // An earlier run chose "never": the window opens with the warning.
             return settingsTab(SettingsTab::advanced, {}, [](SettingsDomain& stored) {
                 stored.set("settings.keychainPolicy", std::string("never"));
             });
         }},
        {"settings_advanced_not_updatable",
         [] {
             return std::unique_ptr<Stage>(std::make_unique<NotUpdatableStage>());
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
                 m.chooseLanguage(code(freshLanguage()));
                 m.setPickedCodex(false);
                 m.setPickedClaude(false);
             });
         }},
        {"onboarding_menu_bar",
         [] {
             return onboarding([](OnboardingModel& m) {
                 m.chooseLanguage(code(freshLanguage()));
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
                 const auto text = updates::UpdateMessages::signatureInvalid();
                 s.setPhase(Phase::failed(text.english, text.chinese));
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
        if (views()[view].dimmed) {
            continue;
        }
        cases.push_back({view, false});
        cases.push_back({view, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Views, ViewContrast, ::testing::ValuesIn(contrastCases()), [](const auto& info) {
    return std::string(views()[info.param.view].name) +
           (info.param.startDark ? "_dark_first" : "_light_first");
});

// Every view in each language, loaded fresh in it: each visible interactive
// item lies inside its window and overlaps no other, so a click always lands
// on what it was aimed at.
struct LayoutCase {
    std::size_t view;
    Language language;
};

class LayoutOverlap : public ::testing::TestWithParam<LayoutCase> {
protected:
    void TearDown() override {
        freshLanguage() = Language::english;
        ActiveLanguage::set(Language::english);
    }
};

TEST_P(LayoutOverlap, NoInteractiveItemsOverlapOrLeaveTheirWindow) {
    const ViewCase& view = views()[GetParam().view];
    freshLanguage() = GetParam().language;
    std::unique_ptr<Stage> stage = view.show();
    ASSERT_TRUE(stage);
    ASSERT_FALSE(stage->windows.empty());
    for (QQuickWindow* window : stage->windows) {
        ASSERT_TRUE(window && window->isVisible()) << view.name;
        for (const std::string& fault : LayoutAudit::audit(*window, stage->popupsOnly)) {
            ADD_FAILURE() << view.name << " (" << code(GetParam().language) << "): " << fault;
        }
    }
    // For a look by eye in this language (tests/e2e/*-screenshots.sh set the folder).
    if (const char* folder = std::getenv("TB_SCREENSHOT_DIR"); folder && *folder) {
        for (const bool dark : {false, true}) {
            setAppearance(dark);
            stage->refit();
            for (std::size_t w = 0; w < stage->windows.size(); ++w) {
                ContrastAudit::settle(*stage->windows[w]);
                stage->windows[w]->grabWindow().save(QString("%1/layout-%2%3-%4-%5.png")
                                                         .arg(folder, view.name, w ? QString::number(w) : "",
                                                              code(GetParam().language), dark ? "dark" : "light"));
            }
        }
        Theme::shared().setPortalScheme(std::nullopt);
    }
}

// What a window draws where: every visible text and control, in tree order
// with the open popups last (their layer is made once per window, so it
// stands before a content built anew), read once three frames agree.
std::vector<std::string> geometry(QQuickWindow& window) {
    const auto read = [&] {
        std::vector<std::string> drawn;
        // Only what shows: a list makes rows past its end as time allows.
        const std::function<void(QQuickItem*, QRectF)> walk = [&](QQuickItem* item, QRectF clip) {
            if (!item->isVisible() || item->opacity() <= 0.01) {
                return;
            }
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if (item->clip()) {
                clip &= r;
            }
            if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit") ||
                 item->inherits("QQuickTextInput") || item->inherits("QQuickControl")) &&
                r.intersects(clip)) {
                // The type's own name: a QML type's generated suffix differs per load.
                std::string type = item->metaObject()->className();
                type = type.substr(0, type.find("_QML"));
                // Where and how large, then what it says (a temporary path differs per load).
                drawn.push_back(type + " " + std::to_string(qRound(r.x())) + "," + std::to_string(qRound(r.y())) +
                                " " + std::to_string(qRound(r.width())) + "x" + std::to_string(qRound(r.height())) +
                                " \"" + item->property("text").toString().left(32).toStdString() + "\"");
            }
            for (QQuickItem* child : item->childItems()) {
                walk(child, clip);
            }
        };
        const QRectF shown(QPointF(0, 0), window.size());
        const QList<QQuickItem*> layers = window.contentItem()->childItems();
        for (const bool overlays : {false, true}) {
            for (QQuickItem* layer : layers) {
                if (layer->inherits("QQuickOverlay") == overlays) {
                    walk(layer, shown);
                }
            }
        }
        return drawn;
    };
    // Three reads in a row that agree: a list places its rows over a few frames
    // (over many on a busy machine: the bound is time, not a count of frames).
    std::vector<std::string> drawn;
    int agreeing = 0;
    QElapsedTimer waited;
    waited.start();
    for (int round = 0; (round < 16 || waited.elapsed() < 60'000) && agreeing < 2; ++round) {
        ContrastAudit::settle(window);
        (void)window.grabWindow();
        std::vector<std::string> now = read();
        agreeing = round > 0 && now == drawn ? agreeing + 1 : 0;
        drawn = std::move(now);
    }
    return drawn;
}

// A live switch of the language leaves every view as a fresh launch in that
// language draws it: the same texts at the same places and sizes.
TEST_P(LayoutOverlap, ALiveLanguageSwitchDrawsAsAFreshLoad) {
    const ViewCase& view = views()[GetParam().view];
    const Language target = GetParam().language;
    const Language other = target == Language::english ? Language::simplifiedChinese : Language::english;
    freshLanguage() = target;
    std::vector<std::vector<std::string>> fresh;
    {
        std::unique_ptr<Stage> stage = view.show();
        ASSERT_TRUE(stage);
        if (!stage->switchLanguage) {
            GTEST_SKIP() << view.name << " follows the language of the moment it opens";
        }
        for (QQuickWindow* window : stage->windows) {
            fresh.push_back(geometry(*window));
        }
    }
    freshLanguage() = other;
    std::unique_ptr<Stage> stage = view.show();
    ASSERT_TRUE(stage && stage->switchLanguage);
    stage->switchLanguage(target);
    ASSERT_EQ(stage->windows.size(), fresh.size());
    for (std::size_t w = 0; w < fresh.size(); ++w) {
        const std::vector<std::string> switched = geometry(*stage->windows[w]);
        EXPECT_EQ(switched.size(), fresh[w].size()) << view.name;
        int reported = 0;
        for (std::size_t i = 0; i < std::min(switched.size(), fresh[w].size()) && reported < 8; ++i) {
            const auto placed = [](const std::string& entry) { return entry.substr(0, entry.find(" \"")); };
            if (placed(switched[i]) != placed(fresh[w][i])) {
                ADD_FAILURE() << view.name << ": after a live switch " << switched[i] << ", fresh "
                              << fresh[w][i];
                ++reported;
            }
        }
    }
}

std::vector<LayoutCase> layoutCases() {
    std::vector<LayoutCase> cases;
    for (std::size_t view = 0; view < views().size(); ++view) {
        cases.push_back({view, Language::english});
        cases.push_back({view, Language::simplifiedChinese});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Views, LayoutOverlap, ::testing::ValuesIn(layoutCases()), [](const auto& info) {
    return std::string(views()[info.param.view].name) +
           (info.param.language == Language::english ? "_en" : "_zh");
});

} // namespace
} // namespace tb::test
