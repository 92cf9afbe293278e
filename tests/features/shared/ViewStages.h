#pragma once

// The windows of the application as tests put them on screen: over a real
// state, real stores and real view models, one stage per window.

#include "app/AppTestSupport.h"
#include "features/dashboard/DashboardFixture.h"
#include "features/FeatureQml.h"
#include "features/mainwindow/MainWindowModel.h"
#include "features/onboarding/OnboardingModel.h"
#include "features/settings/AdvancedSettingsModel.h"
#include "features/settings/SettingsTabSelection.h"
#include "features/settings/SettingsTestSupport.h"
#include "features/shared/Theme.h"
#include "features/updater/ReleaseNotesCSS.h"
#include "features/updater/UpdaterTestSupport.h"
#include "features/updater/UpdateWindowController.h"
#include "features/updater/UpdateWindowState.h"
#include "shell/SettingsToolbarModel.h"
#include "shell/WindowManager.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

namespace tb::test {

using Phase = UpdateWindowState::Phase;

// The language every stage is loaded in, as a fresh launch in it would be:
// the stored choice the stores read when they are made.
inline Language& freshLanguage() {
    static Language language = Language::english;
    return language;
}
inline void storeFreshLanguage(SettingsDomain& settings) {
    settings.set(LocalizationStore::userDefaultsKey, std::string(code(freshLanguage())));
    ActiveLanguage::set(freshLanguage());
}

inline void setAppearance(bool dark) {
    Theme::shared().setPortalScheme(dark ? Theme::PortalScheme::preferDark
                                         : Theme::PortalScheme::preferLight);
    AppHarness::drain();
}

inline QObject* findByClass(QObject* root, const char* className) {
    if (root->inherits(className)) {
        return root;
    }
    for (QObject* child : root->children()) {
        if (QObject* found = findByClass(child, className)) {
            return found;
        }
    }
    return nullptr;
}

// What one row of the table puts on screen, and keeps alive while it is read.
struct Stage {
    virtual ~Stage() = default;
    // The windows to read, and whether only their open popups are in view.
    std::vector<QQuickWindow*> windows;
    bool popupsOnly = false;
    // Switches the language of the running stage as Settings does, and does
    // what the window's host does after it: the settings, onboarding and
    // update windows live through a switch; the main window's and the
    // popover's content is built anew in the new language.
    std::function<void(Language)> switchLanguage;
    // A window that follows its content takes its content's size again.
    virtual void refit() {}
};

// A real state over a year of fixture usage with live quota, as the
// dashboard and the popover read it.
struct StateStage : Stage {
    explicit StateStage(bool onboarded = true, bool filled = true,
                        const std::function<void(AppHarness&)>& adjust = {}) {
        storeFreshLanguage(*harness.settings);
        if (onboarded) {
            harness.onboard();
        }
        // One moment for every stage of a run: two loads of a view, seconds
        // apart, count down to the same reset.
        static const auto launched = std::chrono::system_clock::now();
        harness.clock.setWall(launched);
        storeLiveQuota(harness, 92);
        if (adjust) {
            adjust(harness);
        }
        app = &harness.make(true);
        settings = std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        localization = std::make_unique<LocalizationStore>(harness.settings);
        settings->setLanguageSource([this] { return localization->language(); });
        if (filled) {
            fillDashboardFixture(*app, harness.clock.now());
        }
        // As the launch's first refresh does: the popover opens on figures.
        app->refreshMenuBar(std::nullopt, "internal", nullptr);
        AppHarness::waitFor([&] { return !app->isLoadingMenuBar(); });
    }
    ~StateStage() override {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppHarness::waitFor([&] { return !app->isLoadingDashboard() && !app->isLoadingMenuBar(); });
    }
    QQuickView& open(const char* url, QSize size = {}) {
        view = std::make_unique<QQuickView>();
        installFeatureContext(*view->engine(), app, localization.get(), settings.get(), nullptr);
        // As the application's windows do: a memory that outlives the content.
        view->rootContext()->setContextProperty("windowMemory", new QObject(view.get()));
        view->setResizeMode(size.isEmpty() ? QQuickView::SizeViewToRootObject
                                           : QQuickView::SizeRootObjectToView);
        build(QUrl(url));
        if (!size.isEmpty()) {
            view->resize(size);
        }
        view->show();
        fitsContent = size.isEmpty();
        settle();
        windows = {view.get()};
        switchLanguage = [this, source = QUrl(url)](Language language) {
            localization->set(language);
            AppHarness::drain();
            // The host's later pass: the content built anew in the new language.
            build(source);
            settle();
        };
        return *view;
    }
    void build(const QUrl& url) {
        view->setSource(url);
        EXPECT_EQ(view->status(), QQuickView::Ready);
        for (const auto& error : view->errors()) {
            ADD_FAILURE() << error.toString().toStdString();
        }
    }
    // Loaded, fitted, and the stage's own step taken on every content built.
    void settle() {
        AppHarness::waitFor([&] { return !app->isLoadingDashboard() && !app->isLoadingMenuBar(); });
        refit();
        if (afterBuild) {
            afterBuild(*this);
        }
    }
    void refit() override {
        if (fitsContent && view && view->rootObject()) {
            AppHarness::waitFor([&] { return !app->isLoadingDashboard() && !app->isLoadingMenuBar(); });
            view->resize(qRound(view->rootObject()->implicitWidth()),
                         qRound(view->rootObject()->implicitHeight()));
            AppHarness::drain();
        }
    }
    MainWindowModel* mainWindow() { return view->rootObject()->findChild<MainWindowModel*>(); }

    AppHarness harness;
    AppEnvironment* app = nullptr;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<LocalizationStore> localization;
    std::unique_ptr<QQuickView> view;
    bool fitsContent = false;
    // What the stage shows over each content it builds (an open popup).
    std::function<void(StateStage&)> afterBuild;
};

inline std::unique_ptr<Stage> mainWindow(int tab, const std::function<void(StateStage&)>& then = {}) {
    auto stage = std::make_unique<StateStage>();
    stage->open("qrc:/Tallybrook/mainwindow/MainWindowView.qml", {1320, 1900});
    stage->mainWindow()->selectTab(tab);
    AppHarness::waitFor([&] { return !stage->app->isLoadingDashboard(); });
    if (then) {
        then(*stage);
        stage->afterBuild = then;
    }
    return stage;
}

// Opens the first popup of `className` under `root` as its owner would.
inline void openPopup(StateStage& stage, QObject* root, const char* className) {
    QObject* popup = findByClass(root, className);
    ASSERT_TRUE(popup) << className;
    QMetaObject::invokeMethod(popup, "open");
    AppHarness::drain();
    stage.popupsOnly = true;
}

// The settings window's views over a real state and real stores.
struct SettingsStage : Stage {
    // `stored` writes what an earlier run left in the settings.
    explicit SettingsStage(const std::function<void(SettingsDomain&)>& stored = {}) {
        harness.app.onboard();
        storeFreshLanguage(*harness.app.settings);
        if (stored) {
            stored(*harness.app.settings);
        }
        harness.makeStores();
        installFeatureContext(engine, harness.app.app.get(), harness.localization.get(), harness.store.get(),
                              nullptr);
        switchLanguage = [this](Language language) { harness.localization->set(language); };
    }
    ~SettingsStage() override {
        delete root;
        window.reset();
    }
    QQuickItem& host(const char* url, QSize size) {
        window = std::make_unique<QQuickWindow>();
        auto* context = new QQmlContext(engine.rootContext(), window.get());
        context->setContextProperty("settingsTabSelection", &selection);
        QQmlComponent component(&engine, QUrl(url));
        root = qobject_cast<QQuickItem*>(component.create(context));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(window->contentItem());
        if (size.isEmpty()) {
            size = QSize(qRound(root->implicitWidth()), qRound(root->implicitHeight()));
        }
        window->resize(size);
        root->setSize(size);
        window->show();
        AppHarness::drain();
        windows = {window.get()};
        return *root;
    }

    SettingsHarness harness;
    QQmlEngine engine;
    SettingsTabSelection selection;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};

inline std::unique_ptr<Stage> settingsTab(SettingsTab tab,
                                          const std::function<void(SettingsStage&)>& then = {},
                                          const std::function<void(SettingsDomain&)>& stored = {}) {
    auto stage = std::make_unique<SettingsStage>(stored);
    stage->selection.setTab(tab);
    stage->host("qrc:/Tallybrook/settings/SettingsView.qml", {620, 1750});
    if (then) {
        then(*stage);
    }
    return stage;
}

// The settings window as the window manager builds it for the application:
// its toolbar (tab switch and dashboard button) over the chosen tab.
struct SettingsWindowStage : SettingsStage {
    explicit SettingsWindowStage(SettingsTab tab) {
        WindowManager::Dependencies dependencies;
        dependencies.engine = [this]() -> QQmlEngine& {
            return engine;
        };
        dependencies.refreshDashboard = [this] {
            ++dashboardRefreshes;
        };
        manager = std::make_unique<WindowManager>(std::move(dependencies));
        manager->show("settings");
        settingsWindow = manager->window("settings");
        settingsWindow->tabSelection()->setTab(tab);
        AppHarness::drain();
        windows = {settingsWindow};
        // As the window manager does after a change of language: the toolbar
        // takes the new labels and the content is built anew.
        switchLanguage = [this](Language language) {
            harness.localization->set(language);
            settingsWindow->toolbar()->refreshLabels();
            settingsWindow->rebuildContent();
            AppHarness::drain();
        };
    }
    ~SettingsWindowStage() override {
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::unique_ptr<WindowManager> manager;
    AppWindow* settingsWindow = nullptr;
    int dashboardRefreshes = 0;
};

inline std::unique_ptr<Stage> settingsWindow(SettingsTab tab) {
    return std::make_unique<SettingsWindowStage>(tab);
}

inline AdvancedSettingsModel& advanced(SettingsStage& stage) {
    auto* model = stage.root->findChild<AdvancedSettingsModel*>("advancedModel");
    EXPECT_TRUE(model);
    return *model;
}

inline std::unique_ptr<Stage> onboarding(const std::function<void(OnboardingModel&)>& step) {
    auto stage = std::make_unique<SettingsStage>();
    stage->host("qrc:/Tallybrook/onboarding/OnboardingView.qml", {});
    if (step) {
        step(*stage->root->findChild<OnboardingModel*>("onboardingModel"));
        AppHarness::drain();
        // The window follows its content, as the application's does, until
        // the content's wrapped lines settle at the window's width.
        for (int round = 0; round < 4; ++round) {
            const QSize fitted(qRound(stage->root->implicitWidth()), qRound(stage->root->implicitHeight()));
            stage->window->resize(fitted);
            stage->root->setSize(fitted);
            AppHarness::drain();
        }
    }
    return stage;
}

// The update window in one phase, as its controller shows it.
struct UpdateStage : Stage {
    explicit UpdateStage(const std::function<void(UpdateWindowState&)>& fill) {
        ActiveLanguage::set(freshLanguage());
        // The application's engine carries its localisation store.
        installFeatureContext(engine, nullptr, &localization, nullptr, nullptr);
        fill(state);
        controller = std::make_unique<UpdateWindowController>(state);
        controller->setEngine(&engine);
        controller->show();
        windows = {controller->window()};
        switchLanguage = [this](Language language) {
            localization.set(language);
            AppHarness::drain();
        };
    }
    ~UpdateStage() override {
        controller->closeWindow();
        // The closed window goes before the engine it was built in.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    LocalizationStore localization{nullptr};
    QQmlEngine engine;
    UpdateWindowState state;
    std::unique_ptr<UpdateWindowController> controller;
};

inline std::unique_ptr<Stage> update(const std::function<void(UpdateWindowState&)>& fill) {
    return std::make_unique<UpdateStage>(fill);
}

inline void offered(UpdateWindowState& s) {
    s.setNewVersion("1.4.0");
    s.setCurrentVersion("1.3.2");
    s.setHasReleaseNotes(true);
    s.setReleaseNotesHTML(ReleaseNotesCSS::wrapHTML(
        "<ul><li><b>Faster imports</b> of long sessions</li><li>Prices follow the list</li></ul>",
        Theme::shared().dark(), "en"));
    s.setPhase(Phase::updateAvailable);
}

} // namespace tb::test
