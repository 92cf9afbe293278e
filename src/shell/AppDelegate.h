#pragma once

#include "app/StatusItemGeometry.h"

#include <functional>
#include <memory>
#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

namespace tb {

class AppEnvironment;
class IdleMemoryTrim;
class LocalizationStore;
class ServiceClock;
class SettingsStore;
class StatusItemController;
class WindowManager;

// Owns the start-up sequence after the application object exists, the
// first-run discoverability check, the reaction to screen and tray-host
// changes, and the reopen request of a second start.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        AppEnvironment* env = nullptr;
        LocalizationStore* localization = nullptr;
        SettingsStore* settings = nullptr;
        WindowManager* windows = nullptr;
        ServiceClock* clock = nullptr;
        // Makes the status item; the real tray icon by default.
        std::function<std::unique_ptr<StatusItemController>(QObject* updater)> makeStatusItem;
        // The update controller and the QA runner, when their parts exist.
        std::function<QObject*()> makeUpdater;
        std::function<void(StatusItemController&)> startLocalQA;
        std::function<void()> startUpdateWindowPreview;
        // Gives memory back a while after the last window closed; none trims nothing.
        std::function<void()> releaseIdleMemory;
    };

    explicit AppDelegate(Dependencies dependencies, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // A second start asked this one to come forward, with the activation
    // token or startup id it was given (may be empty). With a window open,
    // the frontmost one is raised and activated: no system does that here.
    bool applicationShouldHandleReopen(bool hasVisibleWindows, const std::string& activationToken = {});
    // Closing the last window never quits.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    bool onboardingNeeded() const;
    StatusItemController* statusItemController() const { return statusItemController_.get(); }
    QObject* updater() const { return updater_; }

    void recheckRequested();
    void onboardingCompleted();
    void applyUnreachableState(bool clipped);

    // The discover channel's lines, for tests.
    using DiscoverObserver = std::function<void(const std::string&)>;
    void setDiscoverObserver(DiscoverObserver observer) { discoverObserver_ = std::move(observer); }

private:
    void scheduleDiscoverabilityCheck();
    void runDiscoverabilityCheck(int attempt);
    void enforceClipFallback(int attempt);
    void after(double seconds, std::function<void()> step);
    void discover(const std::string& line) const;

    Dependencies dependencies_;
    std::unique_ptr<StatusItemController> statusItemController_;
    QPointer<QObject> updater_;
    QMetaObject::Connection onboardingConnection_;
    std::vector<std::unique_ptr<struct PendingStep>> pending_;
    std::unique_ptr<IdleMemoryTrim> idleTrim_;
    DiscoverObserver discoverObserver_;
};

} // namespace tb
