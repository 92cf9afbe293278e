/*
 * Runs a scripted QA pass against the live application and leaves a state report for the harness.
 * startIfConfigured builds a controller only when the process's QA configuration asks for one,
 * wiring Host callbacks to the real window manager, status item, settings operations and Qt quit
 * path. start schedules the first work on the clock, and runStep then walks the configured step
 * list one index at a time: each step acts, then schedules the next index through continueAfter
 * after that step's pause. Snapshot and quit steps gather a report from the stores, environment
 * and windows and write it to the output folder. A failed write sets snapshotFailed_, which makes
 * the final exit code 1.
 */
#include "shell/LocalQAController.h"

#include "app/AppEnvironment.h"
#include "core/env/BuildInfo.h"
#include "core/env/PrivateFile.h"
#include "core/log/DeveloperFileLogger.h"
#include "core/log/DeveloperLog.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "services/settings/LocalizationStore.h"
#include "services/settings/SettingsStore.h"
#include "shell/StatusItemController.h"
#include "shell/WindowManager.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <unistd.h>

namespace tb {

namespace {

// Copies the set into a vector for the report's JSON arrays, so {"codex","claude"} is reported as
// ["claude","codex"].
std::vector<std::string> sorted(const std::set<std::string>& values) {
    return {values.begin(), values.end()}; // std::set iterates in ascending order
}

// Builds a comma-separated log field with no leading separator: an empty set gives "", and
// {"claude","codex"} gives "claude,codex".
std::string joined(const std::set<std::string>& values) {
    std::string text;
    for (const auto& value : values) {
        text += (text.empty() ? "" : ",") + value;
    }
    return text;
}

} // namespace

LocalQAController::LocalQAController(LocalQAConfiguration configuration, AppEnvironment& environment,
                                     SettingsStore& settings, LocalizationStore& localization, Host host,
                                     ServiceClock& clock, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)), environment_(environment),
      settings_(settings), localization_(localization), host_(std::move(host)), clock_(clock) {
    // gatherReport calls host_.windows unconditionally, and an empty std::function throws
    // std::bad_function_call when called, so a Host without one reads Qt's top-level windows
    // instead.
    if (!host_.windows) {
        host_.windows = &LocalQAController::topLevelWindows;
    }
}

LocalQAController::~LocalQAController() = default;

// The window and settings steps wait 0.8 s, the popover 0.6 s, refreshAll 2 s and wait 1 s. Quit's
// zero is never used, because runStep schedules quit's terminate after quitPause instead. The
// return after the switch covers a value outside the listed enumerators.
std::chrono::nanoseconds LocalQAController::pauseAfter(LocalQAStep step) {
    using std::chrono::nanoseconds;
    switch (step) {
    case LocalQAStep::openDashboard:
    case LocalQAStep::openSettings:
    case LocalQAStep::openMenuBarHelp:
    case LocalQAStep::exerciseSettings:
        return nanoseconds(800'000'000);
    case LocalQAStep::showPopover:
        return nanoseconds(600'000'000);
    case LocalQAStep::refreshAll:
        return nanoseconds(2'000'000'000);
    case LocalQAStep::wait:
        return nanoseconds(1'000'000'000);
    case LocalQAStep::snapshot:
    case LocalQAStep::quit:
        return nanoseconds(0);
    }
    return nanoseconds(0);
}

void LocalQAController::start() {
    // A second call does nothing, so one controller never runs its script twice.
    if (started_) {
        return;
    }
    started_ = true;
    // The run begins on the event loop, after the launch work that follows
    // this call; its first effects come before the opening pause.
    continueAfter(std::chrono::nanoseconds(0), [this] {
        // Owner-only whatever the umask: the report refuses a folder others
        // may write. A failure here is reported by every snapshot that follows.
        std::error_code ignored;
        PrivateFile::createPrivateDirectories(configuration_.outputDirectory, ignored);
        // The mock credits are stamped with the clock's current time before the opening pause, so
        // every step already sees them.
        if (configuration_.mockCodexResetCredits) {
            environment_.installLocalQAMockCodexResetCredits(clock_.now());
        }
        // After the 0.8 s opening pause the script starts at index 0.
        continueAfter(openingPause, [this] { runStep(0); });
    });
}

void LocalQAController::continueAfter(std::chrono::nanoseconds pause, std::function<void()> next) {
    // pending_ holds only the newest scheduled call's handle, and this assignment releases
    // whatever handle it held before.
    pending_ = clock_.schedule(pause, std::move(next));
}

// Advances the script one index per call. For example, with steps [openDashboard, snapshot, quit]:
// index 0 shows the dashboard and waits 0.8 s. Index 1 writes a snapshot and runs index 2 at once.
// Index 2 writes another snapshot, waits 0.2 s and terminates.
void LocalQAController::runStep(std::size_t index) {
    // An empty step list finishes on the first call, right after the opening pause.
    if (index >= configuration_.steps.size()) {
        // Dropping the handle leaves nothing pending once isFinished reports true.
        pending_.reset();
        finished_ = true;
        return;
    }
    const LocalQAStep step = configuration_.steps[index];
    // Capturing the index by value makes each scheduled call advance exactly one step.
    const auto next = [this, index] {
        runStep(index + 1);
    };
    switch (step) {
    case LocalQAStep::openDashboard:
        host_.showWindow("dashboard");
        break;
    case LocalQAStep::openSettings:
        host_.showWindow("settings");
        break;
    case LocalQAStep::openMenuBarHelp:
        host_.showWindow("menubar-help");
        break;
    case LocalQAStep::showPopover:
        host_.showPopover();
        break;
    case LocalQAStep::refreshAll:
        environment_.refreshAll(false, "qa");
        break;
    case LocalQAStep::exerciseSettings:
        exerciseSettings();
        break;
    // A wait step acts on nothing; its whole effect is the 1 s pause scheduled below.
    case LocalQAStep::wait:
        break;
    case LocalQAStep::snapshot:
        writeSnapshot();
        // The next step starts at once, without a turn of the event loop.
        return runStep(index + 1);
    case LocalQAStep::quit:
        // The final snapshot is written before terminating, so its own failure also counts toward
        // the exit code.
        writeSnapshot();
        // Waits quitPause, 0.2 s, between writing the report and asking the application to quit.
        continueAfter(quitPause, [this, index] {
            // A run whose report could not be written does not end as a
            // success.
            host_.terminate(snapshotFailed_ ? 1 : 0);
            // Only a refused quit comes back here; the script goes on.
            runStep(index + 1);
        });
        // Returning here keeps the generic pause below from scheduling a second call on top of
        // quit's own.
        return;
    }
    // Every step that breaks out of the switch waits its pauseAfter time and then runs the next
    // index.
    continueAfter(pauseAfter(step), next);
}

// Sets a fixed set of values: a 900 s poll interval, the remaining-quota mode, no dock icon, and
// the codex menu-bar icon and provider both off. It then pushes them to the application and logs
// what the store holds afterwards.
void LocalQAController::exerciseSettings() {
    settings_.setPollIntervalSeconds(900);
    settings_.setQuotaDisplayMode(SettingsStore::QuotaDisplayMode::remaining);
    settings_.setShowDockIconForWindows(false);
    settings_.setMenuBarIconProviderEnabled("codex", false);
    // Refused when Codex is the only tracked tool; the logged field shows it.
    settings_.setProviderEnabled("codex", false);
    // The apply callbacks are optional: an unset one is skipped, whereas the constructor gives
    // windows a default.
    if (host_.applySettings) {
        host_.applySettings();
    }
    if (host_.applyDockIconPolicy) {
        host_.applyDockIconPolicy();
    }
    if (host_.applyEnabledProviders) {
        host_.applyEnabledProviders();
    }
    // The fields are read back from the store after the setters, so the log records the values the
    // store accepted rather than the values requested.
    environment_.log().event(
        "qa.settings.exercise", DeveloperLogLevel::info, "settings",
        {.trigger = "qa",
         .result = "success",
         .fields = {
             {"enabled_providers", joined(settings_.enabledProviders())},
             {"menu_bar_icon_providers", joined(settings_.menuBarIconProviders())},
             {"quota_display_mode", std::string(SettingsStore::rawValue(settings_.quotaDisplayMode()))},
             {"show_dock_icon", settings_.showDockIconForWindows()},
             {"poll_interval_seconds", settings_.pollIntervalSeconds()}}});
}

LocalQAReport LocalQAController::gatherReport() const {
    LocalQAReport report;
    // Without a visibility callback the status item is reported as "clipped".
    report.statusItemVisibility = host_.statusItemVisibility ? host_.statusItemVisibility() : "clipped";
    report.generatedAt = ISO8601::fractional.format(clock_.now());
    report.pid = static_cast<std::int64_t>(::getpid());
    report.bundleIdentifier = BuildInfo::bundleIdentifier;
    for (const LocalQAStep step : configuration_.steps) {
        report.qaSteps.emplace_back(rawValue(step));
    }
    report.databasePath = DatabaseManager::defaultURL().string();
    // The log path is the default directory plus a fixed file name; no logger is asked for it.
    report.developerLogPath = (DeveloperFileLogger::defaultLogDirectory() / "tallybrook-dev.log").string();
    report.lastError = environment_.lastError();
    const auto language = localization_.language();
    // Any language other than simplified Chinese is reported as "en".
    report.settings = {
        .language = language == Language::simplifiedChinese ? "zh-Hans" : "en",
        .enabledProviders = sorted(settings_.enabledProviders()),
        .menuBarIconProviders = sorted(settings_.menuBarIconProviders()),
        .menuBarLabelStyle = SettingsStore::rawValue(settings_.menuBarLabelStyle()),
        .quotaDisplayMode = SettingsStore::rawValue(settings_.quotaDisplayMode()),
        .showDockIconForWindows = settings_.showDockIconForWindows(),
        .developerModeEnabled = settings_.developerModeEnabled(),
        .pollIntervalSeconds = settings_.pollIntervalSeconds(),
    };
    report.windows = host_.windows();
    // menuBar stays empty when the environment has no snapshot, and encoded then leaves the key
    // out.
    if (const auto& snapshot = environment_.menuBarSnapshot()) {
        report.menuBar = LocalQAMenuBarReport{
            .codexEvents = snapshot->codex.eventCount,
            .codexSessions = snapshot->codex.sessionCount,
            .codexTokens = snapshot->codex.totalTokens,
            .claudeEvents = snapshot->claude.eventCount,
            .claudeSessions = snapshot->claude.sessionCount,
            .claudeTokens = snapshot->claude.totalTokens,
        };
    }
    return report;
}

void LocalQAController::writeSnapshot() {
    // The report is gathered outside the try, so an exception while gathering propagates to the
    // caller. Only the write and its success log are caught.
    const LocalQAReport report = gatherReport();
    try {
        report.write(configuration_.outputDirectory);
        environment_.log().event(
            "qa.snapshot.write", DeveloperLogLevel::info, "app",
            {.trigger = "qa",
             .result = "success",
             .fields = {{"path", (configuration_.outputDirectory / LocalQAReport::fileName).string()}}});
    } catch (const std::exception& error) {
        // The flag is never cleared, so any failed snapshot in the run makes the final exit code
        // 1.
        snapshotFailed_ = true;
        // The harness reads stderr, not the developer log, to learn why no
        // report came.
        std::fprintf(stderr, "tallybrook: %s\n", error.what());
        environment_.log().event("qa.snapshot.write", DeveloperLogLevel::error, "app",
                                 {.trigger = "qa", .result = "failure", .message = error.what()});
    }
}

std::vector<LocalQAWindowReport> LocalQAController::topLevelWindows() {
    std::vector<LocalQAWindowReport> windows;
    // focusWindow is null when the application has no focus, and then no window is marked as key.
    const QWindow* focus = QGuiApplication::focusWindow();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        LocalQAWindowReport entry;
        entry.title = window->title().toStdString();
        // An empty objectName leaves identifier unset, so the encoded window has no identifier
        // key.
        if (!window->objectName().isEmpty()) {
            entry.identifier = window->objectName().toStdString();
        }
        entry.isVisible = window->isVisible();
        entry.isKeyWindow = window == focus;
        windows.push_back(std::move(entry));
    }
    return windows;
}

// Returns null when no QA run is configured. The Host lambdas capture environment, statusItem and
// windows by reference, so all three must outlive the returned controller.
std::unique_ptr<LocalQAController> LocalQAController::startIfConfigured(AppEnvironment& environment,
                                                                        StatusItemController& statusItem,
                                                                        WindowManager& windows) {
    auto configuration = LocalQAConfiguration::make(environment.environment(), environment.arguments());
    if (!configuration) {
        return nullptr;
    }
    Host host;
    host.showWindow = [&windows](const std::string& identifier) {
        windows.show(identifier);
    };
    host.showPopover = [&statusItem] {
        statusItem.showPopover();
    };
    host.statusItemVisibility = [&statusItem] {
        return std::string(rawValue(statusItem.currentVisibility()));
    };
    host.applySettings = [&environment] {
        environment.applySettings();
    };
    host.applyDockIconPolicy = [&environment] {
        environment.applyDockIconPolicy();
    };
    host.applyEnabledProviders = [&environment] {
        environment.applyEnabledProviders();
    };
    // Qt asks every window to close first: one that refuses cancels the quit,
    // and the call returns. A failed run ends with its code whatever the
    // windows say.
    host.terminate = [](int exitCode) {
        // A zero code quits normally through quit(); any other code goes through exit() so the
        // code reaches the process.
        if (exitCode == 0) {
            QCoreApplication::quit();
        } else {
            QCoreApplication::exit(exitCode);
        }
    };
    auto controller = std::make_unique<LocalQAController>(
        std::move(*configuration), environment, SettingsStore::shared(), LocalizationStore::shared(),
        std::move(host), environment.clock());
    // start only schedules work, so the controller is returned before any step runs.
    controller->start();
    return controller;
}

} // namespace tb
