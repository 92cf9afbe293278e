/*
 * Runs the live usage readings for Codex and Claude, and a file watcher on Claude's folders that
 * starts rescans. Starting a poller first restores the last stored reading from the database on a
 * worker thread. It then skips in local QA mode or when a poller is already running, and otherwise
 * builds the poller through the injected factory. Poller and watcher callbacks may come from any
 * thread, so each one hops to the GUI thread through a queued call guarded by a QPointer. Every
 * field changes through assign with its change signal. File-watch scans are merged while a scan or
 * a Claude import runs, and they are spaced at least five seconds apart by one pending trailing
 * timer.
 */
#include "app/AppEnvironment.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "core/storage/DatabaseManager.h"
#include "services/appserver/CodexRateLimitsFetching.h"
#include "services/claude/ClaudeUsageClient.h"
#include "services/platform/WorkerPool.h"

#include <cmath>
#include <QCoreApplication>
#include <qcoro/qcorofuture.h>
#include <QPointer>

namespace tb {
namespace {

// Passed to the Codex poller as the limit on one fetch.
constexpr auto codexFetchTimeout = std::chrono::seconds(30);
// Claude usage is polled every ten minutes; this interval is fixed and is not taken from the
// settings.
constexpr auto claudePollInterval = std::chrono::seconds(600);
// Passed to the watcher as its event latency, in seconds.
constexpr double fileWatchLatencySeconds = 2.0;
// Least time between two file-watch scans; a trigger that comes sooner waits for the rest of the
// gap.
constexpr double fileWatchMinimumGapSeconds = 5.0;

// Rethrows the stored exception only to learn its type: only a ClaudeUsageClient::FetchError can
// report an authorization failure, and every other type counts as not one.
bool isAuthorizationFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClaudeUsageClient::FetchError& fetchError) {
        return fetchError.isAuthorizationFailure();
    } catch (...) {
        return false;
    }
}

// Seconds between two wall times as a double, for throttles.
double secondsBetween(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    // Negative when to lies before from, for example after the clock was set back.
    return std::chrono::duration<double>(to - from).count();
}

// The last stored reading of one agent, read on a worker; nothing when there is
// no loader or the read fails (a failed restore is left to the first live poll).
template <typename Snapshot, typename Load>
QCoro::Task<std::optional<Snapshot>> readStoredReading(Load load, std::shared_ptr<DatabaseManager> database) {
    if (!load) {
        co_return std::nullopt;
    }
    try {
        // The database shared_ptr and the loader are copied into the worker lambda, so the
        // database stays alive while the worker reads.
        auto read = WorkerPool::run([database, load] { return load(*database); });
        co_return co_await read;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

// The QPointer is checked after the await, because the instance may be destroyed while the worker
// reads.
QCoro::Task<void> AppEnvironment::restoreCodexReading(std::shared_ptr<DatabaseManager> database) {
    QPointer<AppEnvironment> self(this);
    const auto restored = co_await readStoredReading<RateLimitSnapshot>(
        countedRead(dependencies_.liveSources.loadLatestRateLimits), std::move(database));
    // A live reading that arrived meanwhile wins over the stored one.
    if (!self || !restored || latestRateLimits_) {
        co_return;
    }
    assign(latestRateLimits_, restored, &AppEnvironment::latestRateLimitsChanged);
    applyCodexResetCreditsCountFallback(restored->resetCreditsAvailable, restored->capturedAt);
}

// Unlike restoreCodexReading, this replaces a live reading when the stored one is strictly newer.
// A stored reading captured at 10:05 replaces one from 10:00, but an equal capturedAt keeps the
// current one.
QCoro::Task<void> AppEnvironment::adoptNewerStoredCodexReading(std::shared_ptr<DatabaseManager> database) {
    QPointer<AppEnvironment> self(this);
    const auto stored = co_await readStoredReading<RateLimitSnapshot>(
        countedRead(dependencies_.liveSources.loadLatestRateLimits), std::move(database));
    // Re-checked after the read: a live reading may have come meanwhile.
    if (!self || !stored || (latestRateLimits_ && latestRateLimits_->capturedAt >= stored->capturedAt)) {
        co_return;
    }
    assign(latestRateLimits_, stored, &AppEnvironment::latestRateLimitsChanged);
    applyCodexResetCreditsCountFallback(stored->resetCreditsAvailable, stored->capturedAt);
}

QCoro::Task<void> AppEnvironment::restoreClaudeReading(std::shared_ptr<DatabaseManager> database) {
    QPointer<AppEnvironment> self(this);
    const auto restored = co_await readStoredReading<ClaudeUsageSnapshot>(
        countedRead(dependencies_.liveSources.loadLatestClaudeUsage), std::move(database));
    if (!self || !restored || latestClaudeUsage_) {
        co_return;
    }
    assign(latestClaudeUsage_, restored, &AppEnvironment::latestClaudeUsageChanged);
}

void AppEnvironment::startCodexPoller(const std::shared_ptr<DatabaseManager>& database) {
    // The stored reading is restored on every call, also one that skips, so
    // that the limits show at once (and in QA mode, where nothing polls).
    restoreCodexReading(database);
    // Skipping comes after the restore, so QA mode still shows the stored limits.
    if (isLocalQAActive()) {
        log_.event("poller.codex.start.skip", DeveloperLogLevel::info, "poller",
                   {.provider = "codex", .result = "skipped", .fields = {{"reason", "local-qa"}}});
        return;
    }
    if (poller_) {
        log_.event("poller.codex.start.skip", DeveloperLogLevel::debug, "poller",
                   {.provider = "codex", .result = "skipped", .fields = {{"reason", "already-running"}}});
        return;
    }
    log_.event("poller.codex.start", DeveloperLogLevel::info, "poller", {.provider = "codex"});
    if (!dependencies_.liveSources.makeCodexPoller) {
        return;
    }
    // The interval comes from the saved settings and is converted by codexPollInterval before the
    // poller sees it.
    const auto interval = codexPollInterval(settingsSnapshot().pollIntervalSeconds);
    QPointer<AppEnvironment> self(this);
    // appServer_ is handed over as the fetcher; the default factory returns null when it or the
    // database is missing.
    auto poller = dependencies_.liveSources.makeCodexPoller(
        appServer_, database, interval, codexFetchTimeout, [self](RateLimitSnapshot snapshot) {
            // Callbacks may come from any thread; the fields are touched only on the GUI thread.
            QMetaObject::invokeMethod(
                qApp,
                [self, snapshot = std::move(snapshot)] {
                    if (self) {
                        self->handleCodexSnapshot(snapshot);
                    }
                },
                Qt::QueuedConnection);
        });
    if (!poller) {
        return;
    }
    // The handle is stored before its start is queued, so a second startCodexPoller in between
    // already sees it and skips.
    assign(poller_, poller, &AppEnvironment::pollerChanged);
    queueOnMainThread([poller] { poller->start(); });
}

void AppEnvironment::startClaudePoller(const std::shared_ptr<DatabaseManager>& database) {
    // Same order as for Codex: restore first, then skip for QA mode or for a poller that already
    // runs.
    restoreClaudeReading(database);
    if (isLocalQAActive()) {
        log_.event("poller.claude.start.skip", DeveloperLogLevel::info, "poller",
                   {.provider = "claude", .result = "skipped", .fields = {{"reason", "local-qa"}}});
        return;
    }
    if (claudeUsagePoller_) {
        log_.event("poller.claude.start.skip", DeveloperLogLevel::debug, "poller",
                   {.provider = "claude", .result = "skipped", .fields = {{"reason", "already-running"}}});
        return;
    }
    log_.event("poller.claude.start", DeveloperLogLevel::info, "poller", {.provider = "claude"});
    if (!dependencies_.liveSources.makeClaudePoller) {
        return;
    }
    QPointer<AppEnvironment> self(this);
    // A read-only database keeps no readings: the poller gets none to store them in.
    auto poller = dependencies_.liveSources.makeClaudePoller(
        database->pool().isReadOnly() ? nullptr : database, claudePollInterval,
        [self](const ClaudeUsagePoller::SnapshotResult& result) {
            QMetaObject::invokeMethod(
                qApp,
                [self, result] {
                    if (self) {
                        self->handleClaudeResult(result);
                    }
                },
                Qt::QueuedConnection);
        },
        [self](std::optional<WallTime> until) {
            QMetaObject::invokeMethod(
                qApp,
                [self, until] {
                    if (self) {
                        self->handleClaudeCooldown(until);
                    }
                },
                Qt::QueuedConnection);
        });
    if (!poller) {
        return;
    }
    assign(claudeUsagePoller_, poller, &AppEnvironment::claudeUsagePollerChanged);
    queueOnMainThread([poller] { poller->start(); });
}

// A live snapshot always replaces the latest reading and the refresh time, whether or not a
// restored reading is shown.
void AppEnvironment::handleCodexSnapshot(const RateLimitSnapshot& snapshot) {
    assign(latestRateLimits_, snapshot, &AppEnvironment::latestRateLimitsChanged);
    assign(lastRateLimitsRefreshAt_, snapshot.capturedAt, &AppEnvironment::lastRateLimitsRefreshAtChanged);
    applyCodexResetCreditsCountFallback(snapshot.resetCreditsAvailable, snapshot.capturedAt);
    // A reading, also one of the poller's own loop, disproves the last failure.
    clearError(ErrorSource::rateLimits);
    // Every snapshot also starts a reset-credit refresh, triggered as "poller".
    refreshCodexResetCredits(300, "poller", nullptr);
}

// The result holds either a snapshot or the exception of a failed poll. On success the error and
// its authorization flag are cleared. On failure the last reading stays shown, and only the error
// text and the flag change.
void AppEnvironment::handleClaudeResult(const ClaudeUsagePoller::SnapshotResult& result) {
    if (const auto* snapshot = std::get_if<ClaudeUsageSnapshot>(&result)) {
        assign(latestClaudeUsage_, snapshot->preservingStaleFiveHour(latestClaudeUsage_),
               &AppEnvironment::latestClaudeUsageChanged);
        assign(lastClaudeUsageError_, std::nullopt, &AppEnvironment::lastClaudeUsageErrorChanged);
        assign(lastClaudeUsageErrorIsAuthClass_, false,
               &AppEnvironment::lastClaudeUsageErrorIsAuthClassChanged);
        return;
    }
    // The variant holds an exception_ptr here, since the snapshot case returned above.
    const std::exception_ptr error = std::get<std::exception_ptr>(result);
    assign(lastClaudeUsageError_, AppLog::describe(error), &AppEnvironment::lastClaudeUsageErrorChanged);
    assign(lastClaudeUsageErrorIsAuthClass_, isAuthorizationFailure(error),
           &AppEnvironment::lastClaudeUsageErrorIsAuthClassChanged);
}

// The cooldown time is always stored; the error is cleared only when a cooldown is set, not when
// it ends.
void AppEnvironment::handleClaudeCooldown(std::optional<WallTime> until) {
    assign(latestClaudeUsageCooldownUntil_, until, &AppEnvironment::latestClaudeUsageCooldownUntilChanged);
    if (until) {
        assign(lastClaudeUsageError_, std::nullopt, &AppEnvironment::lastClaudeUsageErrorChanged);
        assign(lastClaudeUsageErrorIsAuthClass_, false,
               &AppEnvironment::lastClaudeUsageErrorIsAuthClassChanged);
    }
}

// Keeps a count of reset credits even when no full details were fetched, using the count that
// comes with a rate-limit reading.
void AppEnvironment::applyCodexResetCreditsCountFallback(std::optional<std::int64_t> count,
                                                         WallTime capturedAt) {
    if (!count) {
        return;
    }
    // A complete detail snapshot that agrees on the count is kept, so a count-only value never
    // replaces fuller data with the same number.
    if (latestCodexResetCredits_ &&
        latestCodexResetCredits_->detailStatus() == CodexResetCreditsSnapshot::DetailStatus::complete &&
        latestCodexResetCredits_->availableCount() == *count) {
        return;
    }
    // A negative count is clamped, so -2 becomes 0; the snapshot carries no detail entries and is
    // marked count-only.
    assign(latestCodexResetCredits_,
           CodexResetCreditsSnapshot(capturedAt, std::max<std::int64_t>(0, *count), {},
                                     CodexResetCreditsSnapshot::DetailStatus::countOnly),
           &AppEnvironment::latestCodexResetCreditsChanged);
}

// Clears the poller field and every Codex reading at once, and stops the old poller only
// afterwards.
void AppEnvironment::stopCodexPoller() {
    if (!poller_) {
        return;
    }
    log_.event("poller.codex.stop", DeveloperLogLevel::info, "poller", {.provider = "codex"});
    // The copy keeps the old poller alive after the field is cleared, until the queued stop has
    // run.
    auto old = poller_;
    assign(poller_, nullptr, &AppEnvironment::pollerChanged);
    assign(latestRateLimits_, std::nullopt, &AppEnvironment::latestRateLimitsChanged);
    assign(latestCodexResetCredits_, std::nullopt, &AppEnvironment::latestCodexResetCreditsChanged);
    assign(lastCodexResetCreditsError_, std::nullopt, &AppEnvironment::lastCodexResetCreditsErrorChanged);
    assign(lastCodexResetCreditsRefreshAttemptAt_, std::nullopt,
           &AppEnvironment::lastCodexResetCreditsRefreshAttemptAtChanged);
    // Codex is no longer read: its last failure says nothing about now.
    clearError(ErrorSource::rateLimits);
    // The stop runs later on the main thread, after this call and its change signals have
    // finished.
    queueOnMainThread([old] { old->stop(); });
}

// Like stopCodexPoller, but it also resets the Claude error, its authorization flag and the
// cooldown.
void AppEnvironment::stopClaudePoller() {
    if (!claudeUsagePoller_) {
        return;
    }
    log_.event("poller.claude.stop", DeveloperLogLevel::info, "poller", {.provider = "claude"});
    auto old = claudeUsagePoller_;
    assign(claudeUsagePoller_, nullptr, &AppEnvironment::claudeUsagePollerChanged);
    assign(latestClaudeUsage_, std::nullopt, &AppEnvironment::latestClaudeUsageChanged);
    assign(lastClaudeUsageError_, std::nullopt, &AppEnvironment::lastClaudeUsageErrorChanged);
    assign(lastClaudeUsageErrorIsAuthClass_, false, &AppEnvironment::lastClaudeUsageErrorIsAuthClassChanged);
    assign(latestClaudeUsageCooldownUntil_, std::nullopt,
           &AppEnvironment::latestClaudeUsageCooldownUntilChanged);
    queueOnMainThread([old] { old->stop(); });
}

// --- The Claude file watcher and its scans ----------------------------------

void AppEnvironment::ensureClaudeFileWatcher() {
    // At most one watcher exists, and none in local QA mode.
    if (claudeFileWatcher_ || isLocalQAActive()) {
        return;
    }
    const auto settings = settingsSnapshot();
    // Needs finished provider onboarding and Claude among the enabled providers; otherwise nothing
    // is watched.
    if (!settings.hasCompletedProviderOnboarding || !settings.enabledProviders.contains("claude")) {
        return;
    }
    std::vector<std::filesystem::path> folders;
    std::shared_ptr<const SecurityScopedResourceAccessing> access;
    // App Store builds watch the import roots the user has authorized and pass a security-scoped
    // accessor; other builds watch the factory's folders under the home directory.
    if (dependencies_.distribution() == DistributionChannel::appStore) {
        folders = ClaudeImportEngine::defaultRoots(DistributionChannel::appStore, authorizations(),
                                                   environment(), arguments());
        access = std::make_shared<FoundationSecurityScopedResourceAccessing>();
    } else {
        folders = dependencies_.liveSources.watchedDirectories(
            LocalQAEnvironment::homeDirectory(environment(), arguments()));
    }
    // An empty list is logged as skipped, and no watcher is made.
    if (folders.empty()) {
        log_.event(
            "claude_file_watch.start.skip", DeveloperLogLevel::info, "scan",
            {.provider = "claude", .result = "skipped", .fields = {{"reason", "no-claude-directory"}}});
        return;
    }
    if (!dependencies_.liveSources.makeClaudeFileWatcher) {
        return;
    }
    QPointer<AppEnvironment> self(this);
    auto watcher =
        dependencies_.liveSources.makeClaudeFileWatcher(folders, fileWatchLatencySeconds, access, [self] {
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    if (self) {
                        self->triggerClaudeFileWatchScan();
                    }
                },
                Qt::QueuedConnection);
        });
    // A watcher that fails to start is not stored, so the next call to ensureClaudeFileWatcher
    // tries again.
    if (!watcher || !watcher->start()) {
        log_.event("claude_file_watch.start.skip", DeveloperLogLevel::info, "scan",
                   {.provider = "claude", .result = "failed", .fields = {{"reason", "stream-start-failed"}}});
        return;
    }
    assign(claudeFileWatcher_, watcher, &AppEnvironment::claudeFileWatcherChanged);
    log_.event("claude_file_watch.start", DeveloperLogLevel::info, "scan",
               {.provider = "claude",
                .result = "success",
                .fields = {{"watched_dirs", static_cast<std::int64_t>(folders.size())}}});
}

// Stops the watcher before dropping it, then cancels any waiting trailing scan so that no scan
// follows the stop.
void AppEnvironment::stopClaudeFileWatcher() {
    if (!claudeFileWatcher_) {
        return;
    }
    claudeFileWatcher_->stop();
    assign(claudeFileWatcher_, nullptr, &AppEnvironment::claudeFileWatcherChanged);
    // Only the trailing timer is cancelled; a pending coalesced scan flag is left as it is.
    if (claudeFileWatchTrailingTask_) {
        claudeFileWatchTrailingTask_->cancel();
        assign(claudeFileWatchTrailingTask_, nullptr, &AppEnvironment::claudeFileWatchTrailingTaskChanged);
    }
    log_.event("claude_file_watch.stop", DeveloperLogLevel::info, "scan", {.provider = "claude"});
}

void AppEnvironment::triggerClaudeFileWatchScan() {
    // While a scan or a Claude import runs, the trigger only sets the pending flag;
    // runPendingClaudeFileWatchScanIfNeeded runs the scan later.
    if (isScanning_ || !busyImportEngines(ProviderSet{"claude"}).empty()) {
        assign(claudeFileWatchScanPending_, true, &AppEnvironment::claudeFileWatchScanPendingChanged);
        log_.event("claude_file_watch.scan.coalesced", DeveloperLogLevel::info, "scan",
                   {.trigger = "claude-file-watch", .provider = "claude", .result = "coalesced"});
        return;
    }
    // The first scan of the Claude scope has no earlier time, so it runs at once.
    if (auto last = lastScanAtByScope_.find("claude"); last != lastScanAtByScope_.end()) {
        // A time in the future (the clock went back) waits for the difference too.
        const double elapsed = secondsBetween(last->second, now());
        // For example, a scan 2 seconds ago gives 2 < 5, so a trailing scan is scheduled in 3
        // seconds.
        if (elapsed < fileWatchMinimumGapSeconds) {
            scheduleClaudeFileWatchTrailingScan(fileWatchMinimumGapSeconds - elapsed);
            return;
        }
    }
    runScan(std::nullopt, ProviderSet{"claude"}, "claude-file-watch", nullptr);
}

// Only one trailing scan waits at a time; triggers during the wait return here and are covered by
// it.
void AppEnvironment::scheduleClaudeFileWatchTrailingScan(double delaySeconds) {
    if (claudeFileWatchTrailingTask_) {
        return;
    }
    // Clamped before the conversion: a clock set far back must not overflow it.
    const double bounded = std::isfinite(delaySeconds) ? std::clamp(delaySeconds, 0.0, 86400.0 * 365) : 0.0;
    const auto delay =
        std::chrono::duration_cast<ServiceClock::Duration>(std::chrono::duration<double>(bounded));
    QPointer<AppEnvironment> self(this);
    auto call = clock_->schedule(delay, [self] {
        if (!self) {
            return;
        }
        // Dropping the handle from inside its own callback is safe: the call has run.
        auto finished = std::move(self->claudeFileWatchTrailingTask_);
        emit self->claudeFileWatchTrailingTaskChanged();
        self->triggerClaudeFileWatchScan();
        finished.reset();
    });
    assign(claudeFileWatchTrailingTask_, std::move(call),
           &AppEnvironment::claudeFileWatchTrailingTaskChanged);
}

void AppEnvironment::runPendingClaudeFileWatchScanIfNeeded() {
    // Still held while the Claude import outlives its scan; its end asks again.
    if (!claudeFileWatchScanPending_ || !busyImportEngines(ProviderSet{"claude"}).empty()) {
        return;
    }
    // The flag is cleared before the scan starts, so a change during that scan sets it again.
    assign(claudeFileWatchScanPending_, false, &AppEnvironment::claudeFileWatchScanPendingChanged);
    runScan(std::nullopt, ProviderSet{"claude"}, "claude-file-watch-trailing", nullptr);
}

} // namespace tb
