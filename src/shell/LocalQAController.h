#pragma once

#include "core/env/LocalQAEnvironment.h"
#include "services/platform/ServiceClock.h"
#include "shell/LocalQAReport.h"

#include <functional>
#include <memory>
#include <QObject>
#include <string>
#include <vector>

namespace tb {

class AppEnvironment;
class LocalizationStore;
class SettingsStore;
class StatusItemController;
class WindowManager;

// Drives the running application through the scripted QA run and writes
// its state report, through the same operations the interface uses.
class LocalQAController : public QObject {
    Q_OBJECT

public:
    // What the run drives besides the application state and the stores: the
    // window manager, the status item, the settings operations and the quit
    // path. The application delegate fills it in; tests pass fakes.
    struct Host {
        std::function<void(const std::string& identifier)> showWindow;
        std::function<void()> showPopover;
        // "visible" or "clipped"
        std::function<std::string()> statusItemVisibility;
        std::function<void()> applySettings;
        std::function<void()> applyDockIconPolicy;
        std::function<void()> applyEnabledProviders;
        // The normal quit path, ending the process with `exitCode`; returns
        // when the quit was refused (or queued).
        std::function<void(int exitCode)> terminate;
        // The application's windows in order, hidden ones too; by default
        // every top-level window.
        std::function<std::vector<LocalQAWindowReport>()> windows;
    };

    LocalQAController(LocalQAConfiguration configuration, AppEnvironment& environment,
                      SettingsStore& settings, LocalizationStore& localization, Host host,
                      ServiceClock& clock, QObject* parent = nullptr);
    ~LocalQAController() override;

    // Begins the run on the event loop and returns at once. Destroying the
    // controller drops a pending pause, so a quit mid-run never resumes the
    // script on freed objects.
    void start();

    void exerciseSettings();
    void writeSnapshot();
    LocalQAReport gatherReport() const;

    // The pause after a step, in nanoseconds; none after "snapshot".
    static std::chrono::nanoseconds pauseAfter(LocalQAStep step);
    static constexpr std::chrono::nanoseconds openingPause{800'000'000};
    static constexpr std::chrono::nanoseconds quitPause{200'000'000};

    bool isFinished() const { return finished_; }

    static std::vector<LocalQAWindowReport> topLevelWindows();

    // The launch's QA runner: made and started only when the process's QA
    // configuration asks for a run, driving the real window manager, status
    // item, settings operations and quit path.
    static std::unique_ptr<LocalQAController>
    startIfConfigured(AppEnvironment& environment, StatusItemController& statusItem, WindowManager& windows);

private:
    void runStep(std::size_t index);
    void continueAfter(std::chrono::nanoseconds pause, std::function<void()> next);

    LocalQAConfiguration configuration_;
    AppEnvironment& environment_;
    SettingsStore& settings_;
    LocalizationStore& localization_;
    Host host_;
    ServiceClock& clock_;
    std::unique_ptr<ServiceClock::ScheduledCall> pending_;
    bool started_ = false;
    bool finished_ = false;
    bool snapshotFailed_ = false;
};

} // namespace tb
