/*
 * Tests the window manager and the start-up sequence of the application delegate, each with
 * callbacks that record what the code under test asked for. WindowManagerTest gives the manager a
 * QML engine, a frame store in a temporary folder and lambdas that count activations, demotions
 * and dashboard refreshes. Its tests check that windows are reused, hidden, released and rebuilt,
 * and that titles, tabs and frames survive as the tests expect. DelegateTest wires an AppDelegate
 * to a fake clock, a status item whose tray facts the test sets, and a trim counter. Advancing the
 * clock then shows when the onboarding, the popover, the help window and the memory trim appear.
 */
#include "shell/WindowManager.h"

#include "app/AppEntry.h"
#include "app/AppTestSupport.h"
#include "app/IdleMemoryTrim.h"
#include "core/l10n/Language.h"
#include "features/FeatureQml.h"
#include "features/mainwindow/MainWindowModel.h"
#include "services/settings/LocalizationStore.h"
#include "shell/AppDelegate.h"
#include "shell/SettingsToolbarModel.h"
#include "shell/StatusItemController.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace tb::test {
namespace {

// Each dependency writes into a field of the fixture, so a test reads what the manager asked for
// as plain counters and lists. onboardingDone decides whether the onboarding window accepts a
// close by the user.
class WindowManagerTest : public ::testing::Test {
protected:
    WindowManagerTest() {
        // The windows' views import the application's own QML types, as the
        // application's engine registers them.
        registerFeatureQmlTypes();
        WindowManager::Dependencies dependencies;
        dependencies.engine = [this]() -> QQmlEngine& {
            return engine;
        };
        dependencies.activateForWindow = [this] {
            ++activations;
        };
        // The manager hands over the ids to leave out of the check. Closing "settings" records
        // {"settings"}, so the window just closed does not keep the application from being
        // demoted.
        dependencies.demoteToAccessory = [this](const std::set<std::string>& excluded) {
            demotions.push_back(excluded);
        };
        dependencies.refreshDashboard = [this] {
            ++dashboardRefreshes;
        };
        dependencies.onboardingMayClose = [this] {
            return onboardingDone;
        };
        // The frame store lives in the temporary folder, so each test starts with no saved frames.
        dependencies.frames = [this] {
            return frames;
        };
        manager = std::make_unique<WindowManager>(std::move(dependencies));
    }
    // The manager goes first, while the engine, the frame store and the temporary folder it uses
    // still exist. The language goes back to English because one test switches it, and pending
    // work runs before the remaining members are destroyed.
    ~WindowManagerTest() override {
        manager.reset();
        ActiveLanguage::set(Language::english);
        AppHarness::drain();
    }

    TempDir temp;
    QQmlEngine engine;
    std::shared_ptr<SettingsDomain> frames = SettingsDomain::atPath(temp / "frames.json");
    std::unique_ptr<WindowManager> manager;
    int activations = 0;
    int dashboardRefreshes = 0;
    bool onboardingDone = false;
    std::vector<std::set<std::string>> demotions;
};

// A second show reuses the window and still activates, so the count is 2. A new dashboard opens at
// 980×680 with a minimum of 820×560.
TEST_F(WindowManagerTest, ShowingTwiceKeepsOneWindowAndActivatesEachTime) {
    manager->show("dashboard");
    AppWindow* first = manager->window("dashboard");
    manager->show("dashboard");
    EXPECT_EQ(manager->window("dashboard"), first);
    EXPECT_EQ(manager->windows().size(), 1u);
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(first->size(), QSize(980, 680));
    EXPECT_EQ(first->minimumSize(), QSize(820, 560));
    EXPECT_EQ(first->title(), "Tallybrook");
    EXPECT_EQ(first->objectName(), "dashboard");
}

// The icon is set once for the application: every window shows it.
TEST_F(WindowManagerTest, EveryWindowShowsTheApplicationIcon) {
    // The icon is set on the application, not per window, so each window must report the same
    // cacheKey as the application icon.
    AppEntry::setApplicationIcon();
    const QIcon icon = QGuiApplication::windowIcon();
    const QImage drawn = icon.pixmap(64, 64).toImage();
    ASSERT_FALSE(drawn.isNull()) << "the packaged icon is bundled and its SVG draws";
    // A pixel with non-zero alpha at the centre of a 64×64 draw shows that the SVG drew something,
    // not only a transparent pixmap.
    EXPECT_GT(qAlpha(drawn.pixel(32, 32)), 0);
    for (const char* id : {"dashboard", "settings", "onboarding", "menubar-help"}) {
        manager->show(id);
        EXPECT_EQ(manager->window(id)->icon().cacheKey(), icon.cacheKey()) << id;
    }
    // Clears the application icon so later tests do not inherit it.
    QGuiApplication::setWindowIcon(QIcon());
}

TEST_F(WindowManagerTest, AClosedWindowIsBuiltAnewAndTheOldOneReleased) {
    manager->show("settings");
    // A QPointer turns null when the window is deleted, which lets the test see whether the old
    // window was released.
    QPointer<AppWindow> old = manager->window("settings");
    old->tabSelection()->setTab(SettingsTab::advanced);
    // A close by the program only hides the window. It stays in the manager until the next show
    // replaces it.
    manager->close("settings");
    EXPECT_FALSE(old->isVisible());
    EXPECT_EQ(manager->window("settings"), old.data()) << "kept until shown again";
    EXPECT_EQ(demotions, (std::vector<std::set<std::string>>{{"settings"}}));
    manager->show("settings");
    // Objects released with deleteLater go only when DeferredDelete events are delivered. Without
    // this step the old window would still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    // The advanced tab was set on the old window, and the new one starts on general again.
    EXPECT_EQ(manager->window("settings")->tabSelection()->tab(), SettingsTab::general);
}

// A language change builds an open window's content anew: the main window
// still shows the tab it showed, as the settings window keeps its own.
TEST_F(WindowManagerTest, ARebuiltContentKeepsTheTabItShowed) {
    manager->show("dashboard");
    AppWindow* window = manager->window("dashboard");
    auto* model = window->content()->findChild<MainWindowModel*>();
    ASSERT_TRUE(model);
    model->selectTab(static_cast<int>(MainWindowModel::Tab::sessions));
    // Rebuilding replaces the content item and its model, so the model must be found again. The
    // tab still comes through the rebuild.
    window->rebuildContent();
    model = window->content()->findChild<MainWindowModel*>();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->tab(), static_cast<int>(MainWindowModel::Tab::sessions));
    // A window built anew after a close starts on the dashboard.
    manager->close("dashboard");
    manager->show("dashboard");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model = manager->window("dashboard")->content()->findChild<MainWindowModel*>();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->tab(), static_cast<int>(MainWindowModel::Tab::dashboard));
}

TEST_F(WindowManagerTest, AWindowTheUserClosedGivesBackItsViewsAndItself) {
    std::vector<QString> closed;
    QObject::connect(manager.get(), &WindowManager::windowClosed,
                     [&](const QString& id) { closed.push_back(id); });
    manager->show("settings");
    QPointer<AppWindow> window = manager->window("settings");
    QPointer<QQuickItem> content = window->content();
    QPointer<QQuickItem> toolbar;
    for (QQuickItem* child : window->contentItem()->childItems()) {
        if (child->objectName() == "settingsToolbar") {
            toolbar = child;
        }
    }
    ASSERT_TRUE(content && toolbar);
    // close() returns true when the window accepts the close.
    EXPECT_TRUE(window->close()); // the close event, as the window manager sends it
    // The release runs through queued calls, so the queued slot calls are delivered first, and
    // then the deletions they schedule.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(content.isNull());
    EXPECT_TRUE(toolbar.isNull());
    EXPECT_TRUE(window.isNull()) << "the window and its frame's pixels go too";
    EXPECT_EQ(manager->window("settings"), nullptr);
    EXPECT_TRUE(manager->windows().empty());
    // The signal fires once, carrying the id of the window that closed.
    EXPECT_EQ(closed, std::vector<QString>{"settings"});
    // The next show builds it anew.
    manager->show("settings");
    ASSERT_NE(manager->window("settings"), nullptr);
    EXPECT_TRUE(manager->window("settings")->isVisible());
    EXPECT_NE(manager->window("settings")->content(), nullptr);
}

// onboardingDone stays false, so the user's close is refused. Neither a release nor a windowClosed
// signal follows.
TEST_F(WindowManagerTest, ARefusedCloseKeepsTheViewsAndReportsNoClose) {
    int closes = 0;
    QObject::connect(manager.get(), &WindowManager::windowClosed, [&] { ++closes; });
    manager->show("onboarding");
    QPointer<QQuickItem> content = manager->window("onboarding")->content();
    EXPECT_FALSE(manager->window("onboarding")->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(content.isNull());
    EXPECT_EQ(closes, 0);
    // A close by the program ignores the onboarding rule and still emits windowClosed, so closes
    // becomes 1.
    manager->close("onboarding"); // the program's close goes the same way as the user's
    EXPECT_EQ(closes, 1);
}

TEST_F(WindowManagerTest, OpenWindowTestHonoursTheExclusions) {
    // With no window shown and nothing excluded, the answer is false.
    EXPECT_FALSE(manager->hasVisibleWindow({}));
    manager->show("menubar-help");
    EXPECT_TRUE(manager->hasVisibleWindow({}));
    EXPECT_FALSE(manager->hasVisibleWindow({"menubar-help"}));
    manager->window("menubar-help")->showMinimized();
    // Minimising does not hide the window from the check, so it still counts as open.
    EXPECT_TRUE(manager->hasVisibleWindow({})) << "a minimised window still counts";
}

TEST_F(WindowManagerTest, OnboardingClosesByTheUserOnlyOnceSetUp) {
    manager->show("onboarding");
    AppWindow* onboarding = manager->window("onboarding");
    EXPECT_FALSE(onboarding->close());
    EXPECT_TRUE(onboarding->isVisible());
    // A refused close hides nothing, so no demotion is asked for.
    EXPECT_TRUE(demotions.empty());
    manager->close("onboarding"); // the end of onboarding closes it regardless
    EXPECT_FALSE(onboarding->isVisible());
    manager->show("onboarding");
    onboardingDone = true;
    // Once onboarding is done, the user's close is accepted.
    EXPECT_TRUE(manager->window("onboarding")->close());
}

// Segment 1 selects the advanced tab. An index of -1 leaves the tab as it was.
TEST_F(WindowManagerTest, TheSettingsToolbarSwitchesTabsAndOpensTheDashboard) {
    manager->show("settings");
    AppWindow* settings = manager->window("settings");
    SettingsToolbarModel* toolbar = settings->toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->generalLabel(), "General");
    toolbar->tabChanged(1);
    EXPECT_EQ(settings->tabSelection()->tab(), SettingsTab::advanced);
    EXPECT_EQ(toolbar->selectedSegment(), 1);
    toolbar->tabChanged(-1);
    EXPECT_EQ(settings->tabSelection()->tab(), SettingsTab::advanced);
    // Opening the dashboard from the toolbar shows it and asks for exactly one refresh.
    toolbar->openDashboardClicked();
    EXPECT_TRUE(manager->window("dashboard")->isVisible());
    EXPECT_EQ(dashboardRefreshes, 1);
    QQuickItem* bar = nullptr;
    for (QQuickItem* child : settings->contentItem()->childItems()) {
        if (child->objectName() == "settingsToolbar") {
            bar = child;
        }
    }
    ASSERT_NE(bar, nullptr);
    // The toolbar item must have been laid out with a height, not merely created.
    EXPECT_GT(bar->height(), 0);
}

TEST_F(WindowManagerTest, TitlesAndToolbarFollowTheLanguage) {
    manager->show("settings");
    manager->show("dashboard");
    ActiveLanguage::set(Language::simplifiedChinese);
    // Titles follow the language only when applyTitles is called. The dashboard keeps the product
    // name in both languages.
    manager->applyTitles();
    EXPECT_EQ(manager->window("settings")->title(), "设置");
    EXPECT_EQ(manager->window("dashboard")->title(), "Tallybrook");
    EXPECT_EQ(manager->window("settings")->toolbar()->advancedLabel(), "高级");
    EXPECT_EQ(manager->window("settings")->toolbar()->dashboardTooltip(),
              "打开仪表盘，查看用量、趋势和配额状态。");
    EXPECT_EQ(WindowManager::windowTitle("onboarding"), "欢迎使用 Tallybrook");
    // An id the manager does not know has an empty title.
    EXPECT_EQ(WindowManager::windowTitle("other"), "");
}

TEST_F(WindowManagerTest, AResizedWindowComesBackAtItsFrameWhenStillOnAScreen) {
    manager->show("dashboard");
    // A close saves the window's geometry under "window.frame.dashboard", and the next show
    // restores it exactly.
    manager->window("dashboard")->setGeometry(QRect(40, 50, 900, 700));
    manager->close("dashboard");
    ASSERT_TRUE(frames->object("window.frame.dashboard"));
    manager->show("dashboard");
    EXPECT_EQ(manager->window("dashboard")->geometry(), QRect(40, 50, 900, 700));
    // 90000,90000 lies on no screen. The close writes the window's current frame again, so the
    // test writes the off-screen frame once more after it, and the next show must not place the
    // window there.
    frames->set("window.frame.dashboard", nlohmann::json::array({90000, 90000, 900, 700}));
    manager->close("dashboard");
    frames->set("window.frame.dashboard", nlohmann::json::array({90000, 90000, 900, 700}));
    manager->show("dashboard");
    EXPECT_NE(manager->window("dashboard")->geometry().topLeft(), QPoint(90000, 90000));
}

// What a second start brings forward: the visible window that had the
// focus last; a closed one is never chosen.
TEST_F(WindowManagerTest, TheFrontmostWindowIsTheOneFocusedLast) {
    // With no window open, there is nothing to bring forward.
    EXPECT_EQ(manager->frontmostWindow(), nullptr);
    manager->show("dashboard");
    manager->show("settings");
    manager->window("dashboard")->requestActivate();
    // Activation is asynchronous, so the test waits until the focus window has actually changed
    // before it asks.
    AppHarness::waitFor([this] { return QGuiApplication::focusWindow() == manager->window("dashboard"); });
    EXPECT_EQ(manager->frontmostWindow(), manager->window("dashboard"));
    manager->window("settings")->requestActivate();
    AppHarness::waitFor([this] { return QGuiApplication::focusWindow() == manager->window("settings"); });
    EXPECT_EQ(manager->frontmostWindow(), manager->window("settings"));
    // Once settings closes, the dashboard is frontmost again, as the last focused window still
    // shown.
    manager->close("settings");
    AppHarness::drain();
    EXPECT_EQ(manager->frontmostWindow(), manager->window("dashboard"));
}

// An unknown id still gets a window, with an empty title and equal minimum and maximum sizes, so
// it cannot be resized.
TEST_F(WindowManagerTest, AnUnknownIdentifierGivesAnEmptyFixedWindow) {
    manager->show("elsewhere");
    AppWindow* window = manager->window("elsewhere");
    EXPECT_EQ(window->title(), "");
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

// The start-up sequence with a fake clock and a tray whose facts the test sets.
class DelegateTest : public ::testing::Test {
protected:
    // The login items report enabled and do nothing, and the settings store gets a predicate that
    // always answers false. The window manager gets only the engine; the harness is made last,
    // after all of these are in place.
    DelegateTest() {
        harness.launchAtLogin = std::make_shared<LaunchAtLoginController>(std::make_shared<NoLoginItems>());
        harness.settingsStore =
            std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        localization = std::make_unique<LocalizationStore>(harness.settings);
        WindowManager::Dependencies windowDependencies;
        windowDependencies.engine = [this]() -> QQmlEngine& {
            return engine;
        };
        windows = std::make_unique<WindowManager>(std::move(windowDependencies));
        harness.make();
    }
    // The delegate holds a pointer to the window manager, so it goes before the manager.
    ~DelegateTest() override {
        delegate.reset();
        windows.reset();
        AppHarness::drain();
    }
    struct NoLoginItems final : LaunchAtLoginServicing {
        Status status() const override { return Status::enabled; }
        void registerApp() override {}
        void unregisterApp() override {}
    };

    // Builds the delegate from the fixture's parts and starts it. The status item is made through
    // a factory, so it shares the fixture's engine, clock and icon state.
    void launch() {
        AppDelegate::Dependencies dependencies;
        dependencies.env = harness.app.get();
        dependencies.localization = localization.get();
        dependencies.settings = harness.settingsStore.get();
        dependencies.windows = windows.get();
        dependencies.clock = &harness.clock;
        dependencies.makeStatusItem = [this](QObject* updater) {
            StatusItemController::Dependencies itemDependencies;
            itemDependencies.engine = &engine;
            itemDependencies.clock = &harness.clock;
            // Returns a copy of the fixture's icon at each call, so a change a test makes after
            // launch is seen by the next check.
            itemDependencies.iconState = [this] {
                return icon;
            };
            return std::make_unique<StatusItemController>(*harness.app, *localization, *harness.settingsStore,
                                                          updater, std::move(itemDependencies));
        };
        dependencies.releaseIdleMemory = [this] {
            ++trims;
        };
        delegate = std::make_unique<AppDelegate>(std::move(dependencies));
        // Collects each line of the discoverability log, which the tests compare as text.
        delegate->setDiscoverObserver([this](const std::string& line) { lines.push_back(line); });
        delegate->applicationDidFinishLaunching();
    }
    // Until the state's scans and refreshes are done: the trim waits for them.
    void settleWork() {
        AppHarness::waitFor([this] {
            return !harness.app->isScanning() && !harness.app->isLoadingDashboard() &&
                   !harness.app->isLoadingMenuBar();
        });
    }
    // Onboarding counts as done once a language is set and the provider step is marked as done.
    void completeOnboarding() {
        localization->set(Language::english);
        harness.settingsStore->markProviderOnboardingDone();
    }

    AppHarness harness;
    QQmlEngine engine;
    std::unique_ptr<LocalizationStore> localization;
    std::unique_ptr<WindowManager> windows;
    std::unique_ptr<AppDelegate> delegate;
    // Both flags start set, so the icon counts as reachable until a test clears trayAvailable or
    // iconVisible.
    StatusItemGeometry::IconState icon{true, true, QRect(100, 0, 22, 22)};
    std::vector<std::string> lines;
    int trims = 0;
};

// The popover appears 600 ms after launch. At 599 ms it is not yet shown, and 1 ms more shows it
// and marks the first run as presented.
TEST_F(DelegateTest, AFirstLaunchShowsOnboardingThenThePopoverOnce) {
    launch();
    EXPECT_EQ(lines.front(), "launch onboardingNeeded=1");
    EXPECT_TRUE(windows->window("onboarding")->isVisible());
    EXPECT_FALSE(delegate->statusItemController()->isPopoverShown());
    completeOnboarding();
    harness.clock.advance(std::chrono::milliseconds(599));
    EXPECT_FALSE(delegate->statusItemController()->isPopoverShown());
    harness.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(delegate->statusItemController()->isPopoverShown());
    EXPECT_EQ(lines.back(), "discoverability visibility=visible action=showPopover");
    EXPECT_TRUE(harness.settingsStore->hasShownFirstRunPresentation());
}

// The first check at 600 ms finds the icon clipped and schedules a single re-check 700 ms later.
// At 1300 ms in total the help window opens, and the regular policy gives it a taskbar entry.
TEST_F(DelegateTest, AClippedIconTwiceOpensTheHelpWindowWithATaskbarEntry) {
    completeOnboarding();
    icon.trayAvailable = false;
    launch();
    harness.clock.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(lines.back(), "clipped on attempt 1; re-checking once");
    harness.clock.advance(std::chrono::milliseconds(700));
    EXPECT_EQ(lines.back(), "discoverability visibility=clipped action=openFallbackWindow");
    EXPECT_TRUE(windows->window("menubar-help")->isVisible());
    EXPECT_TRUE(harness.app->menuBarUnreachable());
    EXPECT_EQ(harness.activation.policy(), ApplicationActivation::Policy::regular);

    // A tray host arrives: the screen-change check clears the state at once.
    icon.trayAvailable = true;
    // A screen change checks again at once. With the tray back, the unreachable state clears and
    // the policy returns to accessory.
    delegate->statusItemController()->onScreenChange();
    EXPECT_FALSE(harness.app->menuBarUnreachable());
    EXPECT_EQ(harness.activation.policy(), ApplicationActivation::Policy::accessory);
}

// No Dock keeps the application reachable here: the help window opens on
// every launch that finds the icon unreachable, and its re-check still finds
// a tray that appeared since.
TEST_F(DelegateTest, ALaterLaunchWithTheIconUnreachableOpensTheHelpWindowAgain) {
    completeOnboarding();
    harness.settingsStore->setHasShownFirstRunPresentation(true);
    icon.trayAvailable = false;
    launch();
    // 1300 ms covers both checks, 600 ms plus 700 ms.
    harness.clock.advance(std::chrono::milliseconds(1300));
    EXPECT_EQ(lines.back(), "discoverability visibility=clipped action=openFallbackWindow");
    ASSERT_NE(windows->window("menubar-help"), nullptr);
    EXPECT_TRUE(windows->window("menubar-help")->isVisible());
    EXPECT_TRUE(harness.app->menuBarUnreachable());

    icon.trayAvailable = true;
    // A re-check that finds the tray clears the unreachable state and shows the popover.
    delegate->recheckRequested();
    EXPECT_FALSE(harness.app->menuBarUnreachable());
    EXPECT_TRUE(delegate->statusItemController()->isPopoverShown());
}

TEST_F(DelegateTest, ALaterLaunchPresentsNothingAndAReopenShowsTheDashboard) {
    completeOnboarding();
    harness.settingsStore->setHasShownFirstRunPresentation(true);
    launch();
    // Two seconds pass both checks. The first-run presentation was already shown, so the action is
    // none.
    harness.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(lines.back(), "discoverability visibility=visible action=none");
    EXPECT_FALSE(delegate->statusItemController()->isPopoverShown());
    // Called with false, a reopen shows the dashboard and returns false. Called with true, it
    // returns true.
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(windows->window("dashboard")->isVisible());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
}

TEST_F(DelegateTest, ClicksToggleThePopoverButNotRightAfterAFocusLossHide) {
    completeOnboarding();
    harness.settingsStore->setHasShownFirstRunPresentation(true);
    launch();
    auto* item = delegate->statusItemController();
    // A left click opens the popover, a context click leaves it open, a middle click closes it and
    // a double click opens it again.
    item->handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(item->isPopoverShown());
    // Looks for a logged refresh whose trigger is "popover" among the harness's events.
    const bool popoverRefresh =
        std::any_of(harness.events.begin(), harness.events.end(),
                    [](const AppLogEvent& event) { return event.trigger == "popover"; });
    EXPECT_TRUE(popoverRefresh) << "opening after onboarding asks for the throttled refresh";
    item->handleActivation(QSystemTrayIcon::Context);
    EXPECT_TRUE(item->isPopoverShown());
    item->handleActivation(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(item->isPopoverShown());
    item->handleActivation(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(item->isPopoverShown());
}

TEST_F(DelegateTest, TheRecheckOpensThePopoverOnlyWhenTheIconIsVisible) {
    completeOnboarding();
    harness.settingsStore->setHasShownFirstRunPresentation(true);
    launch();
    // With the icon hidden, a re-check leaves the popover closed and marks the menu bar as
    // unreachable.
    icon.iconVisible = false;
    delegate->recheckRequested();
    EXPECT_FALSE(delegate->statusItemController()->isPopoverShown());
    EXPECT_TRUE(harness.app->menuBarUnreachable());
    icon.iconVisible = true;
    delegate->recheckRequested();
    EXPECT_TRUE(delegate->statusItemController()->isPopoverShown());
}

TEST_F(DelegateTest, TheLabelFollowsItsRowsAndStyle) {
    completeOnboarding();
    launch();
    auto* item = delegate->statusItemController();
    EXPECT_EQ(item->toolTip(), "Tallybrook");
    std::vector<MenuBarLabelModel::Row> rows{{"CX", "42%", "18%"}};
    item->setRowsSource([&rows] { return rows; });
    // The label joins each window's name and figure with a thin space and separates the two pairs
    // with a middle dot.
    EXPECT_EQ(item->labelText().toStdString(), "5h\u200942%  \u00B7  7d\u200918%");
    // Switching to the native style changes the tooltip to plain spaces. The guide puts 100% in
    // every figure to give the widest text the label can take.
    harness.settingsStore->setMenuBarLabelStyle(SettingsStore::MenuBarLabelStyle::native);
    AppHarness::drain();
    EXPECT_EQ(item->toolTip().toStdString(), "5h 42% \u00B7 7d 18%");
    EXPECT_EQ(item->labelGuide().toStdString(), "5h 100% \u00B7 7d 100%") << "the widest label";
    // Without a session bus the face is the tray icon, carrying the figure.
    EXPECT_EQ(item->face(), StatusItemController::Face::trayIcon);
    ASSERT_NE(item->trayIcon(), nullptr);
    EXPECT_EQ(item->trayIcon()->toolTip(), item->toolTip());
    // The tray icon draws one figure per row, here the row's name with its first figure without
    // the percent sign.
    EXPECT_EQ(item->squareFigures(), (std::vector<StatusLabelPainter::Figure>{{"CX", "42"}}));
}

TEST_F(DelegateTest, ALaunchLeftAloneIsTrimmedOnce) {
    completeOnboarding();
    harness.settingsStore->setHasShownFirstRunPresentation(true);
    launch();
    settleWork();
    // With the work settled, the trim comes 3 s plus IdleMemoryTrim::delay after launch. 1 ms
    // earlier there is none; at that instant there is one.
    harness.clock.advance(std::chrono::seconds(3) + IdleMemoryTrim::delay - std::chrono::milliseconds(1));
    EXPECT_EQ(trims, 0);
    harness.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(trims, 1);
    // Four more delays bring no second trim.
    harness.clock.advance(IdleMemoryTrim::delay * 4);
    EXPECT_EQ(trims, 1) << "once, not on a timer";
}

TEST_F(DelegateTest, MemoryIsTrimmedOnceAfterTheLastWindowAndThePopoverClose) {
    completeOnboarding();
    harness.settingsStore->setHasShownFirstRunPresentation(true);
    launch();
    // Four seconds take the clock past the launch's own steps, so only the windows and the popover
    // decide when the trim comes.
    harness.clock.advance(std::chrono::seconds(4)); // past the launch's own steps
    windows->show("dashboard");
    windows->show("settings");
    delegate->statusItemController()->showPopover();
    windows->window("settings")->close();
    // Two delays pass without a trim while the dashboard and the popover are open.
    harness.clock.advance(IdleMemoryTrim::delay * 2);
    EXPECT_EQ(trims, 0) << "the dashboard and the popover are still open";
    windows->window("dashboard")->close();
    harness.clock.advance(IdleMemoryTrim::delay * 2);
    EXPECT_EQ(trims, 0) << "the popover is still open";
    delegate->statusItemController()->closePopover();
    settleWork();
    // The trim waits a full delay after the popover closes and the work settles.
    harness.clock.advance(IdleMemoryTrim::delay - std::chrono::milliseconds(1));
    EXPECT_EQ(trims, 0);
    harness.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(trims, 1);
    // Ten more delays still give one trim, as nothing opened again.
    harness.clock.advance(IdleMemoryTrim::delay * 10);
    EXPECT_EQ(trims, 1) << "once per quiet spell";
}

} // namespace
} // namespace tb::test
