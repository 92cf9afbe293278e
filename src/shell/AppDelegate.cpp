#include "shell/AppDelegate.h"

#include "app/AppEnvironment.h"
#include "app/ApplicationActivation.h"
#include "app/AppNotifications.h"
#include "app/IdleMemoryTrim.h"
#include "core/log/SystemLog.h"
#include "features/mainwindow/WindowOpener.h"
#include "services/platform/ServiceClock.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "shell/StatusItemController.h"
#include "shell/WindowManager.h"

#include <chrono>

namespace tb {

struct PendingStep {
    std::unique_ptr<ServiceClock::ScheduledCall> call;
};

AppDelegate::AppDelegate(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
    if (!dependencies_.clock) {
        dependencies_.clock = &ServiceClock::system();
    }
}

AppDelegate::~AppDelegate() {
    // The popover hides as it goes, which reaches the idle trim: the status
    // item goes first, while the trim still exists.
    statusItemController_.reset();
}

void AppDelegate::discover(const std::string& line) const {
    Log::discover().info(line);
    if (discoverObserver_) {
        discoverObserver_(line);
    }
}

void AppDelegate::after(double seconds, std::function<void()> step) {
    QPointer<AppDelegate> self(this);
    auto pending = std::make_unique<PendingStep>();
    const auto delay =
        std::chrono::duration_cast<ServiceClock::Duration>(std::chrono::duration<double>(seconds));
    pending->call = dependencies_.clock->schedule(delay, [self, step = std::move(step)] {
        if (self) {
            step();
        }
    });
    pending_.push_back(std::move(pending));
}

bool AppDelegate::onboardingNeeded() const {
    return !dependencies_.localization->language().has_value() ||
           !dependencies_.settings->hasCompletedProviderOnboarding();
}

void AppDelegate::applicationDidFinishLaunching() {
    AppEnvironment& env = *dependencies_.env;
    // 2. The login item follows the setting.
    env.applyLaunchAtLoginPreference();
    // 3-4. The update controller (none until the updater exists) and the windows.
    updater_ = dependencies_.makeUpdater ? dependencies_.makeUpdater() : nullptr;
    dependencies_.windows->configure(updater_);
    // The views ask for other windows ("settings", "menubar-help") through the opener.
    WindowOpener::install([windows = dependencies_.windows](const std::string& id) { windows->show(id); });
    // 5. The tray icon and its popover.
    statusItemController_ = dependencies_.makeStatusItem(updater_);
    QPointer<AppDelegate> self(this);
    statusItemController_->onScreenChange = [self] {
        if (self) {
            self->enforceClipFallback(1);
        }
    };
    // What the windows held goes back once they have all closed.
    idleTrim_ = std::make_unique<IdleMemoryTrim>(IdleMemoryTrim::Dependencies{
        dependencies_.clock,
        [this] {
            return dependencies_.windows->hasVisibleWindow({}) ||
                   (statusItemController_ && statusItemController_->isPopoverShown());
        },
        [state = &env] { return state->hasWorkInFlight(); },
        dependencies_.releaseIdleMemory});
    const auto opened = [this] {
        idleTrim_->windowOpened();
    };
    const auto closed = [this] {
        idleTrim_->windowClosed();
    };
    connect(dependencies_.windows, &WindowManager::windowShown, this, opened);
    connect(dependencies_.windows, &WindowManager::windowClosed, this, closed);
    connect(statusItemController_.get(), &StatusItemController::popoverShown, this, opened);
    connect(statusItemController_.get(), &StatusItemController::popoverHidden, this, closed);
    // 6. The help window's re-check.
    connect(&AppNotifications::shared(), &AppNotifications::recheckVisibility, this,
            &AppDelegate::recheckRequested);
    // 7-10. Polling and the first refreshes.
    env.startBackgroundPolling();
    env.refreshAll(false, "launch");
    env.refreshDashboard("internal", nullptr);
    env.refreshMenuBar(std::nullopt, "launch", nullptr);
    // 11. No placeholder window exists here, so there is nothing stray to close.
    // 12-13. Onboarding, or the discoverability check.
    const bool needed = onboardingNeeded();
    discover(std::string("launch onboardingNeeded=") + (needed ? "1" : "0"));
    if (needed) {
        dependencies_.windows->show("onboarding");
        onboardingConnection_ = connect(dependencies_.settings, &SettingsStore::onboardingCompleted, this,
                                        &AppDelegate::onboardingCompleted);
    } else {
        scheduleDiscoverabilityCheck();
    }
    // 14-15. The QA runner and the update-window preview, when asked for.
    if (dependencies_.startLocalQA) {
        dependencies_.startLocalQA(*statusItemController_);
    }
    if (dependencies_.startUpdateWindowPreview) {
        after(0.7, dependencies_.startUpdateWindowPreview);
    }
    // Once the launch's own work is done, the dashboard's views are compiled
    // (a third of a second, with the charts module) so that its first
    // opening only makes them.
    after(3, [this, windows = QPointer<WindowManager>(dependencies_.windows)] {
        if (windows) {
            windows->prepare({WindowConfig::forID("dashboard").content,
                              QUrl(QStringLiteral("qrc:/Tallybrook/dashboard/DashboardView.qml"))});
        }
        // The launch's scan and refreshes leave the allocator holding what
        // they freed (hundreds of MB over a long history).
        idleTrim_->launchFinished();
    });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows, const std::string& activationToken) {
    if (hasVisibleWindows) {
        if (QWindow* frontmost = dependencies_.windows->frontmostWindow()) {
            WindowManager::bringForward(*frontmost, activationToken);
        }
        return true;
    }
    const std::string id = onboardingNeeded() ? "onboarding" : "dashboard";
    dependencies_.windows->show(id);
    if (!activationToken.empty()) {
        if (AppWindow* shown = dependencies_.windows->window(id)) {
            WindowManager::bringForward(*shown, activationToken);
        }
    }
    return false;
}

void AppDelegate::recheckRequested() {
    if (!statusItemController_) {
        return;
    }
    const auto visibility = statusItemController_->currentVisibility();
    applyUnreachableState(visibility == StatusItemVisibility::clipped);
    if (visibility == StatusItemVisibility::visible) {
        statusItemController_->showPopover();
    }
}

void AppDelegate::onboardingCompleted() {
    disconnect(onboardingConnection_);
    scheduleDiscoverabilityCheck();
}

void AppDelegate::scheduleDiscoverabilityCheck() {
    after(0.6, [this] { runDiscoverabilityCheck(1); });
}

void AppDelegate::runDiscoverabilityCheck(int attempt) {
    if (!statusItemController_) {
        return;
    }
    const auto visibility = statusItemController_->currentVisibility();
    const bool clipped = visibility == StatusItemVisibility::clipped;
    if (clipped && attempt <= 1) {
        discover("clipped on attempt " + std::to_string(attempt) + "; re-checking once");
        after(0.7, [this, attempt] { runDiscoverabilityCheck(attempt + 1); });
        return;
    }
    applyUnreachableState(clipped);
    const bool alreadyShown = dependencies_.settings->hasShownFirstRunPresentation();
    // Here no Dock keeps an application reachable: while the icon cannot be
    // seen, the help window (with its ways to the dashboard and settings)
    // opens on every launch, not only on the first.
    const MenuBarPresentation presentation = clipped        ? MenuBarPresentation::openFallbackWindow
                                             : alreadyShown ? MenuBarPresentation::none
                                                            : MenuBarPresentation::showPopover;
    discover(std::string("discoverability visibility=") + rawValue(visibility) +
             " action=" + rawValue(presentation));
    switch (presentation) {
    case MenuBarPresentation::showPopover:
        statusItemController_->showPopover();
        break;
    case MenuBarPresentation::openFallbackWindow:
        dependencies_.windows->show("menubar-help");
        break;
    case MenuBarPresentation::none:
        break;
    }
    if (!alreadyShown) {
        dependencies_.settings->setHasShownFirstRunPresentation(true);
    }
}

void AppDelegate::enforceClipFallback(int attempt) {
    if (!statusItemController_) {
        return;
    }
    const bool clipped = statusItemController_->currentVisibility() == StatusItemVisibility::clipped;
    if (clipped && attempt <= 1) {
        discover("screen-change clipped on attempt " + std::to_string(attempt) + "; re-checking once");
        after(0.7, [this, attempt] { enforceClipFallback(attempt + 1); });
        return;
    }
    applyUnreachableState(clipped);
}

void AppDelegate::applyUnreachableState(bool clipped) {
    AppEnvironment& env = *dependencies_.env;
    env.setMenuBarUnreachable(clipped);
    using Policy = ApplicationActivation::Policy;
    const bool wantRegular = clipped || (dependencies_.settings->showDockIconForWindows() &&
                                         dependencies_.windows->hasVisibleWindow({}));
    const Policy wanted = wantRegular ? Policy::regular : Policy::accessory;
    if (env.activation().policy() != wanted) {
        env.activation().setPolicy(wanted);
    }
}

} // namespace tb
