/*
 * Removes the installed program from disk and quiets the application state around that removal and
 * around an update install. runUninstall validates the home folder and derives every target from
 * its layout. It then stops all background work through stopBackgroundWork, shuts off log and
 * settings writes, deletes each target and recycles each app bundle. Whatever could not be removed
 * is collected for one closing message. An update install also goes through stopBackgroundWork but
 * lets a running scan end; it records which sources were live in stoppedForInstall_ so that
 * resumeAfterUpdateInstall restarts just those. uninstalling_ blocks a second uninstall and any
 * update preparation, and installingUpdate_ blocks a second preparation.
 */
#include "app/AppEnvironment.h"
#include "app/BoundedWork.h"
#include "app/ShellTexts.h"
#include "app/Uninstaller.h"
#include "core/env/BuildInfo.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/log/DeveloperLog.h"
#include "services/platform/WorkerPool.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>
#include <QFile>
#include <QMessageBox>
#include <QPointer>

namespace tb {

namespace {

// Every target and bundle lookup below gets both identifiers, the current one and the legacy one.
std::vector<std::string> bundleIDs() {
    return {BuildInfo::bundleIdentifier, Uninstaller::legacyBundleIdentifier};
}

// The comma goes only between parts: {"a", "b"} gives "a,b", and an empty list gives empty text.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : ",") + part;
    }
    return text;
}

} // namespace

// A plain entry point over the coroutine; the caller gets no task to await.
void AppEnvironment::performUninstall() {
    runUninstall();
}

QCoro::Task<void> AppEnvironment::runUninstall() {
    auto& hooks = dependencies_.uninstall;
    // Under local QA nothing is removed, and the skip is logged even when an uninstall is already
    // running.
    if (isLocalQAActive()) {
        log_.event("uninstall.perform.skip", DeveloperLogLevel::warning, "uninstall",
                   {.trigger = "user", .result = "skipped", .fields = {{"reason", "local-qa"}}});
        co_return;
    }
    // A second request while one runs ends here with no log. uninstalling_ is set only after the
    // home is validated, so a failed validation leaves the next request free to try again.
    if (uninstalling_) {
        co_return;
    }
    const AppLog log = log_;
    const auto operation = log_.start("uninstall.perform", "uninstall", "user", std::nullopt, nullptr);
    const auto startedAt = std::chrono::steady_clock::now();

    // The one home every other path of the program is under (HOME when it is
    // absolute, else the account's), so that every target is this install's
    // own; a root home, or one that is not the user's folder, is never the
    // base of a recursive delete.
    const auto home = Uninstaller::validatedHome(
        hooks.home ? hooks.home() : LocalQAEnvironment::homeDirectory(environment(), arguments()));
    // Without a usable home the operation is logged as failed and the user is told when a message
    // hook is set. Nothing is stopped or removed.
    if (!home) {
        log.fail(operation, std::runtime_error("no usable home folder"), {{"reason", "home"}});
        if (hooks.showMessage) {
            hooks.showMessage(ShellTexts::uninstallNoHome());
        }
        co_return;
    }
    const auto layout = Uninstaller::layoutFor(*home, environment());
    // The targets are fixed before anything is stopped, and their count is logged under the
    // operation.
    const auto targets = Uninstaller::uninstallTargets(layout, bundleIDs());
    log_.event("uninstall.targets", DeveloperLogLevel::warning, "uninstall",
               {.operation = &operation, .trigger = "user", .fields = {{"targets", targets.size()}}});

    // Nothing may write into the folders once they are gone: refuse new work,
    // stop every source, let running work end, then cut the log file and the
    // settings files loose.
    QPointer<AppEnvironment> self(this);
    // Set before the await, so a request arriving during the wait returns at the guard above, and
    // stopReason answers "uninstalling" from here on.
    uninstalling_ = true;
    co_await stopBackgroundWork(true);
    // The environment can be destroyed while the stop is awaited. The QPointer is null then, and
    // the uninstall ends without touching any member.
    if (!self) {
        co_return;
    }
    DeveloperLog::setFileWritesStopped(true);
    SettingsDomain::setPersistenceStopped(true);

    // Gathers every path that stayed: targets, bundles, command links and desktop entries, shown
    // together at the end.
    std::vector<std::string> leftBehind;
    for (const auto& target : targets) {
        // Each target's result is logged. Only a failed one carries its error and lands in
        // leftBehind; any other result counts as gone.
        const auto removal = Uninstaller::remove(target);
        DeveloperLogFields fields{{"path", target.path.string()},
                                  {"result", Uninstaller::rawValue(removal.result)}};
        if (removal.result == Uninstaller::Removal::Result::failed) {
            fields.emplace("error", removal.error);
            leftBehind.push_back(target.path.string());
        }
        log_.event("uninstall.target.remove", DeveloperLogLevel::info, "uninstall",
                   {.operation = &operation, .trigger = "user", .fields = std::move(fields)});
    }

    // The bundles come from the home, the layout, the running executable when the hook gives one,
    // and both identifiers. Their paths are logged as one comma-joined field before any is moved.
    const auto bundles = Uninstaller::trustedAppBundleTargets(
        *home, layout, hooks.runningExecutable ? hooks.runningExecutable() : std::nullopt, bundleIDs());
    std::vector<std::string> bundlePaths;
    for (const auto& bundle : bundles) {
        bundlePaths.push_back(bundle.bundle.string());
    }
    log_.event(
        "uninstall.app_bundles.recycle", DeveloperLogLevel::warning, "uninstall",
        {.operation = &operation, .trigger = "user", .fields = {{"app_bundles", joined(bundlePaths)}}});
    for (const auto& bundle : bundles) {
        // Bundles are moved to the trash, not deleted: through the hook when it is set, else
        // through QFile::moveToTrash. A false return keeps the path in leftBehind.
        const bool trashed = hooks.moveToTrash
                                 ? hooks.moveToTrash(bundle.bundle)
                                 : QFile::moveToTrash(QString::fromStdString(bundle.bundle.string()));
        if (!trashed) {
            leftBehind.push_back(bundle.bundle.string());
        }
        // The command link goes only when it leads into this install.
        std::error_code error;
        const auto link = std::filesystem::read_symlink(bundle.commandLink, error);
        // A relative link target is joined to the link's own folder and normalised: a link at
        // /a/bin/tb pointing to ../app/tb resolves to /a/app/tb. An absolute target replaces the
        // folder whole.
        const auto resolvedLink = (bundle.commandLink.parent_path() / link).lexically_normal().string();
        // The trailing "/" keeps a sibling such as /a/app2 from matching a bundle at /a/app. A
        // link that cannot be read sets error and stays.
        if (!error && resolvedLink.starts_with(bundle.bundle.lexically_normal().string() + "/")) {
            if (Uninstaller::remove({bundle.commandLink, Uninstaller::Target::Kind::file}).result ==
                Uninstaller::Removal::Result::failed) {
                leftBehind.push_back(bundle.commandLink.string());
            }
        }
        // The desktop entry is removed for each bundle whether or not the trash move worked.
        if (Uninstaller::remove({bundle.desktopEntry, Uninstaller::Target::Kind::file}).result ==
            Uninstaller::Removal::Result::failed) {
            leftBehind.push_back(bundle.desktopEntry.string());
        }
    }

    // Complete only when nothing at all stayed; otherwise the finish is logged at warning level
    // with result "partial".
    const bool complete = leftBehind.empty();
    log_.event("uninstall.perform.finish", complete ? DeveloperLogLevel::info : DeveloperLogLevel::warning,
               "uninstall",
               {.operation = &operation,
                .trigger = "user",
                .durationMilliseconds = DeveloperLog::durationMilliseconds(startedAt),
                .result = complete ? "success" : "partial",
                .fields = {{"targets", targets.size()}, {"app_bundles", bundles.size()}}});
    if (!complete && hooks.showMessage) {
        hooks.showMessage(ShellTexts::uninstallLeftBehind(leftBehind));
    }
    // The quit hook runs after a partial uninstall as well, once the message has been shown.
    if (hooks.quit) {
        hooks.quit();
    }
}

QCoro::Task<void> AppEnvironment::stopBackgroundWork(bool cancelScan) {
    QPointer<AppEnvironment> self(this);
    // The pollers are held here so they can still be awaited after stopCodexPoller and
    // stopClaudePoller have run.
    auto codexPoller = poller_;
    auto claudePoller = claudeUsagePoller_;
    stopCodexPoller();
    stopClaudePoller();
    stopClaudeFileWatcher();
    // With cancelScan false (an update install) a running scan goes on, and the loop below waits
    // for it to end.
    if (cancelScan && scanCancellation_) {
        scanCancellation_->cancel();
    }
    if (codexPoller) {
        co_await codexPoller->stop();
    }
    if (claudePoller) {
        co_await claudePoller->stop();
    }
    // Each pass connects a fresh WakeUp to every listed signal, sleeps until one fires, drops the
    // connections and checks all the flags again. A signal for one flag while another is still set
    // just loops once more. The ends of isRefreshingPricing_ and activeExports_ are seen only when
    // one of the listed signals fires, backgroundWorkEnded included.
    while (self && (isScanning_ || isLoadingDashboard_ || isLoadingMenuBar_ || isRefreshingRateLimits_ ||
                    isRefreshingCodexResetCredits_ || isRefreshingPricing_ || activeExports_ > 0)) {
        auto wake = std::make_shared<WakeUp>();
        std::vector<QMetaObject::Connection> connections;
        for (auto signal :
             {&AppEnvironment::isScanningChanged, &AppEnvironment::isLoadingDashboardChanged,
              &AppEnvironment::isLoadingMenuBarChanged, &AppEnvironment::isRefreshingRateLimitsChanged,
              &AppEnvironment::isRefreshingCodexResetCreditsChanged, &AppEnvironment::backgroundWorkEnded}) {
            connections.push_back(connect(this, signal, this, [wake] { wake->fire(); }));
        }
        co_await wake->wait();
        for (const auto& connection : connections) {
            disconnect(connection);
        }
    }
    // If the environment was destroyed during the wait, nothing more is touched.
    if (!self) {
        co_return;
    }
    // The worker pool drains first. Only then are the engines and the database released, each with
    // its change signal.
    WorkerPool::pool().waitForDone();
    assign(importEngine_, nullptr, &AppEnvironment::importEngineChanged);
    assign(claudeEngine_, nullptr, &AppEnvironment::claudeEngineChanged);
    assign(database_, nullptr, &AppEnvironment::databaseChanged);
}

void AppEnvironment::cancelRunningScan() {
    if (scanCancellation_) {
        scanCancellation_->cancel();
    }
}

// An uninstall wins when both flags are set. nullptr means no stop is under way.
const char* AppEnvironment::stopReason() const {
    if (uninstalling_) {
        return "uninstalling";
    }
    return installingUpdate_ ? "installing-update" : nullptr;
}

void AppEnvironment::prepareForUpdateInstall(std::function<void()> ready) {
    runPrepareForUpdateInstall(std::move(ready));
}

QCoro::Task<void> AppEnvironment::runPrepareForUpdateInstall(std::function<void()> ready) {
    // Refused during an uninstall and during another preparation, so the first caller's ready is
    // the only one called.
    if (uninstalling_ || installingUpdate_) {
        co_return;
    }
    QPointer<AppEnvironment> self(this);
    log_.event("update.install.prepare", DeveloperLogLevel::info, "app", {.trigger = "updater"});
    installingUpdate_ = true;
    // Records which sources were live before they are stopped, so that resume restarts only those.
    stoppedForInstall_ = {.codexPoller = poller_ != nullptr,
                          .claudePoller = claudeUsagePoller_ != nullptr,
                          .claudeFileWatcher = claudeFileWatcher_ != nullptr};
    // A running scan ends on its own: its imports stay whole.
    co_await stopBackgroundWork(false);
    // A resumeAfterUpdateInstall during the wait clears installingUpdate_; ready is then never
    // called.
    if (!self || !installingUpdate_) {
        co_return;
    }
    log_.event("update.install.ready", DeveloperLogLevel::info, "app", {.trigger = "updater"});
    if (ready) {
        ready();
    }
}

void AppEnvironment::resumeAfterUpdateInstall() {
    if (!installingUpdate_) {
        return;
    }
    installingUpdate_ = false;
    // std::exchange takes the record and leaves it empty for the next preparation.
    const StoppedSources stopped = std::exchange(stoppedForInstall_, {});
    log_.event("update.install.resume", DeveloperLogLevel::info, "app", {.trigger = "updater"});
    // Nothing was running, so no database is needed.
    if (!stopped.codexPoller && !stopped.claudePoller && !stopped.claudeFileWatcher) {
        return;
    }
    // When no database can be had, the failure is reported under update.install.resume.fail and no
    // source restarts.
    const auto database = databaseOrReport("update.install.resume.fail", "app", "updater");
    if (!database) {
        return;
    }
    if (stopped.codexPoller) {
        startCodexPoller(database);
    }
    if (stopped.claudePoller) {
        startClaudePoller(database);
    }
    if (stopped.claudeFileWatcher) {
        ensureClaudeFileWatcher();
    }
}

} // namespace tb
