#include "app/AppEntry.h"
#include "app/AppEnvironment.h"
#include "app/AppUpdateInstallHost.h"
#include "app/IdleMemoryTrim.h"
#include "app/PrivateStartup.h"
#include "app/SingleInstance.h"
#include "core/env/BuildInfo.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/ProcessEnvironment.h"
#include "core/env/UserDefaultsMigration.h"
#include "core/log/DeveloperFileLogger.h"
#include "core/log/DeveloperLog.h"
#include "features/FeatureQml.h"
#include "features/menubar/MenuBarLabelInputs.h"
#include "features/menubar/MenuBarWindowActions.h"
#include "features/updater/PersistentUpdateAvailability.h"
#include "features/updater/UpdaterController.h"
#include "features/updater/UpdateWindowPreviewLauncher.h"
#include "services/platform/ChildProcessGroup.h"
#include "services/platform/OrderlyEnd.h"
#include "services/platform/SessionBusProbe.h"
#include "services/platform/TerminationSignal.h"
#include "services/platform/WorkerPool.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "services/updater/UpdaterFactory.h"
#include "shell/AppDelegate.h"
#include "shell/LocalQAController.h"
#include "shell/QmlHost.h"
#include "shell/StatusItemController.h"
#include "shell/WindowManager.h"

#include <cstdio>
#include <cstdlib>
#include <QApplication>

namespace {

// Prefer X11 where a display is set: the tray and the taskbar rules rely on
// it, and Wayland gives a client no say over either.
void choosePlatform(const tb::Environment& environment) {
    const bool platformChosen = environment.contains("QT_QPA_PLATFORM");
    const auto display = environment.find("DISPLAY");
    if (!platformChosen && display != environment.end() && !display->second.empty()) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // The software renderer needs about half the memory of Mesa's.
    if (!environment.contains("QT_QUICK_BACKEND")) {
        ::setenv("QT_QUICK_BACKEND", "software", 1);
    }
}

// How long a quit waits for the work under way on the worker threads.
constexpr int quitWorkBoundMs = 10000;

// The import threads must not run on into the static destruction after
// main returns or exit() is called: a scan stops between two files, and the
// work under way gets a bounded time to end.
void stopWork(tb::AppEnvironment& env) {
    env.cancelRunningScan();
    tb::WorkerPool::pool().waitForDone(quitWorkBoundMs);
}

// Everything of a run that the view engine's objects may reach: all of it is
// gone when this returns, windows first.
int runApplication(QApplication& app, tb::SingleInstance& instance, const tb::Arguments& arguments) {
    tb::UserDefaultsMigration::runIfNeeded();
    tb::AppEntry::recordStart(tb::ProcessEnvironment::current(), arguments);

    auto& env = tb::AppEnvironment::shared();
    tb::AppDelegate::Dependencies dependencies;
    dependencies.env = &env;
    dependencies.localization = &tb::LocalizationStore::shared();
    dependencies.settings = &tb::SettingsStore::shared();
    dependencies.windows = &tb::WindowManager::shared();
    dependencies.makeStatusItem = [&env](QObject* updater) {
        auto controller = std::make_unique<tb::StatusItemController>(env, tb::LocalizationStore::shared(),
                                                                     tb::SettingsStore::shared(), updater);
        auto label = std::make_shared<tb::MenuBarLabelSource>(
            env, tb::SettingsStore::shared(), [item = controller.get()] { item->renderLabel(); });
        controller->setRowsSource([label] { return label->rows(); });
        return controller;
    };
    dependencies.releaseIdleMemory = [&env] {
        tb::releaseIdleMemory(tb::QmlHost::sharedEngine(), env);
    };
    std::unique_ptr<tb::LocalQAController> localQA;
    dependencies.startLocalQA = [&env, &localQA](tb::StatusItemController& statusItem) {
        localQA = tb::LocalQAController::startIfConfigured(env, statusItem, tb::WindowManager::shared());
    };
    // The one availability record and update controller of the run; closing
    // the update window lets the application leave the taskbar again.
    tb::AppUpdateInstallHost installHost(env);
    tb::PersistentUpdateAvailability updateAvailability;
    std::unique_ptr<tb::UpdaterController> updaterController;
    dependencies.makeUpdater = [&]() -> QObject* {
        tb::UpdaterController::Dependencies updaterDependencies;
        updaterDependencies.installHost = &installHost;
        updaterController = std::make_unique<tb::UpdaterController>(
            updateAvailability, [&env] { env.demoteToAccessory({}); }, std::move(updaterDependencies));
        return updaterController.get();
    };
    // QA only: the update window over a local notes file, 0.7 s after launch.
    std::unique_ptr<tb::UpdateWindowPreviewLauncher> updateWindowPreview;
    if (auto preview =
            tb::UpdateWindowPreviewLauncher::configuration(tb::ProcessEnvironment::current(), arguments)) {
        updateWindowPreview = std::make_unique<tb::UpdateWindowPreviewLauncher>(std::move(*preview));
        dependencies.startUpdateWindowPreview = [launcher = updateWindowPreview.get()] {
            launcher->show();
        };
    }
    // From here the workers may run: a display that goes away, or an exit()
    // from anywhere, ends the process only once they have stopped.
    tb::OrderlyEnd::install([&env] {
        stopWork(env);
        tb::ChildProcessGroup::endAll(std::chrono::milliseconds(300));
        tb::DeveloperLog::logger().flush();
    });
    tb::MenuBarWindowActions::setWindowRequester(
        [](const std::string& id) { tb::WindowManager::shared().show(id); });
    tb::MenuBarWindowActions::setWindowCloser(
        [](const std::string& id) { tb::WindowManager::shared().close(id); });
    tb::AppDelegate delegate(std::move(dependencies));
    QObject::connect(&instance, &tb::SingleInstance::reopenRequested, &delegate,
                     [&delegate](const QString& activationToken) {
                         delegate.applicationShouldHandleReopen(tb::WindowManager::shared().hasVisibleWindow({}),
                                                                activationToken.toStdString());
                     });
    delegate.applicationDidFinishLaunching();
    // From here a termination signal is a quit like the menu's.
    tb::TerminationSignal::deliverTo(&app);
    const int status = app.exec();
    // No view is prepared or shown once the quit is under way, and every
    // window and prepared view goes while what they show still exists.
    tb::WindowManager::shared().shutDown();
    stopWork(env);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    tb::TerminationSignal::install();
    tb::limitAllocatorArenas();
    tb::ProcessEnvironment::setArguments(argc, argv);
    // The QA overrides come first: they may move HOME and CODEX_HOME before
    // anything reads a folder or a setting.
    tb::LocalQAEnvironment::applyProcessEnvironmentOverridesIfNeeded(tb::ProcessEnvironment::current(),
                                                                     tb::ProcessEnvironment::arguments());
    const auto environment = tb::ProcessEnvironment::current();
    // A QA run that cannot run as asked says why and starts nothing.
    if (const auto refusal =
            tb::LocalQAConfiguration::refusal(environment, tb::ProcessEnvironment::arguments())) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 2;
    }
    // Before anything is written: without a window system, say how to get one.
    tb::AppEntry::XDisplayHold display;
    if (!tb::AppEntry::hasGraphicalSession(
            environment, [&display](const std::string& name) { return display.connect(name); })) {
        std::fprintf(stderr, "%s\n", tb::AppEntry::noDisplayMessage);
        return 1;
    }
    tb::PrivateStartup::apply(environment);
    choosePlatform(environment);
    // Before anything connects to the session bus: a bus that accepts the
    // connection and never answers would hold Qt's connection, on the main
    // thread, for good.
    tb::SessionBusProbe::checkSessionBus();

    QApplication app(argc, argv);
    // Qt's own connection is up: the server has a client all along.
    display.release();
    // The identifier names the caches Qt keeps (~/.cache/<identifier>), which
    // the uninstall then finds.
    QApplication::setApplicationName(tb::BuildInfo::bundleIdentifier);
    QApplication::setDesktopFileName(tb::BuildInfo::bundleIdentifier);
    tb::AppEntry::setApplicationIcon();
    QApplication::setQuitOnLastWindowClosed(
        tb::AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    // A copy started by an update waits until the one it replaces has quit,
    // before it claims the data folder.
    tb::updates::waitForPredecessorIfAsked(environment);

    // One copy per data folder: a second start brings the first forward.
    const auto arguments = tb::ProcessEnvironment::arguments();
    tb::SingleInstance instance(tb::LocalQAEnvironment::applicationSupportDirectory(environment, arguments) /
                                    "Tallybrook",
                                tb::ProcessEnvironment::temporaryDirectory(environment) / "Tallybrook");
    // A copy that is quitting may hold the folder a while longer (its work
    // gets up to quitWorkBoundMs to end): a new start waits for it.
    const auto role = instance.claim(quitWorkBoundMs * 2, tb::SingleInstance::activationToken(environment));
    if (role == tb::SingleInstance::Role::secondary) {
        return 0;
    }
    if (role != tb::SingleInstance::Role::primary) {
        // Said in the language the user chose, where the user can see it.
        tb::LocalizationStore::shared();
        tb::AppEntry::reportLaunchFailure(tb::AppEntry::launchFailureText(instance, role).value_or(""),
                                          environment, arguments);
        return 1;
    }

    const int status = runApplication(app, instance, arguments);
    // The views' engine goes last but before the application object: its
    // destructor stops the loader thread, which would otherwise run on into
    // the static destruction after main returns.
    tb::releaseSharedViewEngine();
    tb::OrderlyEnd::completed();
    return status;
}
