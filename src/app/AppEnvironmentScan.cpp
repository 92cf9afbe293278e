/*
 * Runs the import that reads local usage history for the codex and claude providers into the
 * database, then shows the result. runScan checks on the calling thread whether a scan may start,
 * marks the environment as scanning, starts the progress state and a log operation, then queues
 * runScanTask. runScanTask runs both engines at once on the worker pool under a time bound. It
 * merges their reports, backfills pricing when owed and publishes the outcome; its settle step
 * clears the scanning flag. Progress is keyed by a run ID, and import-run counters keep an engine
 * counted busy even after its scan has returned.
 */
#include "app/AppEnvironment.h"
#include "app/BoundedWork.h"
#include "core/analytics/BillingBlocks.h"
#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/codex/ImportEngine.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "core/importer/HistoryRootKind.h"
#include "core/l10n/Language.h"
#include "core/pricing/PricingService.h"
#include "core/storage/DatabaseManager.h"
#include "services/platform/WorkerPool.h"

#include <QCoreApplication>
#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <QScopeGuard>

namespace tb {
namespace {

// Bound handed to BoundedWork::withTimeout; a scan running longer than this many seconds has its
// result dropped rather than shown.
constexpr std::int64_t scanBoundSeconds = 300;

std::string localized(const char* english, const char* chinese) {
    // Any language other than simplified Chinese gets the English text.
    return ActiveLanguage::get() == Language::simplifiedChinese ? chinese : english;
}

std::string historyRootsMissingText() {
    return localized("Choose the local history folders in Settings before importing.",
                     "请先在设置中选择本地历史目录，然后再导入。");
}

std::string scopeUnavailableText() {
    return localized(
        "Can't read an authorized history folder anymore — it may have moved. Re-select it in Settings.",
        "无法再读取已授权的历史目录（可能已被移动）。请在设置中重新选择。");
}

// The files that failed mean the figures shown may be short; the first
// failure's reason says why (a full disk, a file that cannot be read).
std::string failedFilesText(const std::vector<std::string>& errors) {
    // Callers pass a non-empty list, since front() below needs at least one entry; for three
    // errors the English text reads "Couldn't import 3 files; the figures shown may be incomplete:
    // " followed by the first error.
    const std::string count = std::to_string(errors.size());
    const std::string& first = errors.front();
    if (ActiveLanguage::get() == Language::simplifiedChinese) {
        return "有 " + count + " 个文件未能导入，显示的数字可能不完整：" + first;
    }
    return "Couldn't import " + count + (errors.size() == 1 ? " file" : " files") +
           "; the figures shown may be incomplete: " + first;
}

// Joins with a bare comma and no spaces: {"a", "b"} gives "a,b", and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) {
            text += ',';
        }
        text += part;
    }
    return text;
}

} // namespace

// Key under which a scan's time is stored for throttling; a missing set and an empty set both mean
// every provider, so they share the "all" entry.
std::string AppEnvironment::scanScopeKey(const std::optional<ProviderSet>& providers) {
    if (!providers || providers->empty()) {
        return "all";
    }
    return joinedProviders(*providers);
}

// Counters are summed, errors are concatenated with codex's first, and either side being cancelled
// or out of scope marks the merged report so.
ScanReport AppEnvironment::mergeScanReports(const ScanReport& codex, const ScanReport& claude) {
    ScanReport merged;
    merged.scannedFiles = codex.scannedFiles + claude.scannedFiles;
    merged.changedFiles = codex.changedFiles + claude.changedFiles;
    merged.importedSessions = codex.importedSessions + claude.importedSessions;
    merged.importedEvents = codex.importedEvents + claude.importedEvents;
    merged.importedRateLimitSamples = codex.importedRateLimitSamples + claude.importedRateLimitSamples;
    merged.brokenLines = codex.brokenLines + claude.brokenLines;
    merged.errors = codex.errors;
    merged.errors.insert(merged.errors.end(), claude.errors.begin(), claude.errors.end());
    merged.scopeUnavailable = codex.scopeUnavailable || claude.scopeUnavailable;
    merged.cancelled = codex.cancelled || claude.cancelled;
    return merged;
}

void AppEnvironment::runScan(std::optional<double> minInterval, std::optional<ProviderSet> providers,
                             const std::string& trigger, const DeveloperLogOperation* parentOperation) {
    // Every early return below logs through this with its own reason and starts nothing.
    const auto skip = [&](DeveloperLogFields fields) {
        log_.event("scan.run.skip", DeveloperLogLevel::info, "scan",
                   {.operation = parentOperation,
                    .trigger = trigger,
                    .result = "skipped",
                    .fields = std::move(fields)});
    };
    // A scan already marked running is not joined or queued; this call is simply dropped.
    if (isScanning_) {
        skip({{"reason", "already-scanning"}});
        return;
    }
    if (const char* reason = stopReason()) {
        skip({{"reason", reason}});
        return;
    }
    // The scan's own error is cleared first, so an older scan message does not sit beside the
    // database's line.
    if (isDatabaseReadOnly()) {
        // Nothing may be imported into a file that cannot be written; the
        // database's own line says why.
        clearError(ErrorSource::scan);
        skip({{"reason", "database-read-only"}});
        return;
    }
    // Engines still counted busy here include imports from an earlier scan that outlived its bound
    // and kept running.
    if (const ProviderSet busy = busyImportEngines(providers); !busy.empty()) {
        skip({{"reason", "import-still-running"}, {"busy_providers", joinedProviders(busy)}});
        return;
    }
    const auto settings = settingsSnapshot();
    if (!settings.hasCompletedProviderOnboarding) {
        skip({{"reason", "onboarding"}});
        return;
    }
    // In the App Store build, a scan with none of the enabled providers authorized shows the
    // settings prompt. If at least one is authorized, the scan goes on and is narrowed to those
    // providers later in runScanTask.
    if (dependencies_.distribution() == DistributionChannel::appStore &&
        authorizations().authorizedProviders(settings.enabledProviders).empty()) {
        std::vector<std::string> missing;
        for (HistoryRootKind kind : authorizations().missingRequiredKinds(settings.enabledProviders)) {
            missing.emplace_back(rawValue(kind));
        }
        setError(ErrorSource::scan, historyRootsMissingText());
        skip({{"reason", "history-roots-missing"}, {"missing_roots", joined(missing)}});
        return;
    }
    const std::string scopeKey = scanScopeKey(providers);
    // Throttling applies only when an interval is given, and a scope with no recorded scan always
    // runs; with a 30-second interval and a last scan 12 seconds ago, the call is skipped with
    // elapsed_seconds 12.
    if (minInterval) {
        if (auto last = lastScanAtByScope_.find(scopeKey); last != lastScanAtByScope_.end()) {
            const double elapsed = std::chrono::duration<double>(now() - last->second).count();
            if (elapsed < *minInterval) {
                skip({{"reason", "throttled"},
                      {"scan_scope", scopeKey},
                      {"min_interval_seconds", *minInterval},
                      {"elapsed_seconds", std::chrono::duration<double>(now() - last->second).count()}});
                return;
            }
        }
    }
    // Set before the task is queued, so a second runScan arriving in the meantime already sees a
    // scan in progress.
    assign(isScanning_, true, &AppEnvironment::isScanningChanged);
    clearError(ErrorSource::scan);
    // The new run ID tags this scan's progress; updates carrying another ID are ignored.
    const std::string runID = beginScanProgress();
    DeveloperLogValue interval = minInterval ? DeveloperLogValue(*minInterval) : DeveloperLogValue("none");
    const auto operation = log_.start("scan.run", "scan", trigger, std::nullopt, parentOperation,
                                      {{"scan_run_id", runID}, {"min_interval_seconds", interval}});
    // If the environment is destroyed before the queued lambda runs, the lambda does nothing.
    QPointer<AppEnvironment> self(this);
    queueOnMainThread([self, runID, providers, operation, trigger, scopeKey] {
        if (self) {
            self->runScanTask(runID, providers, operation, trigger, scopeKey);
        }
    });
}

QCoro::Task<void> AppEnvironment::runScanTask(std::string runID, std::optional<ProviderSet> providers,
                                              DeveloperLogOperation operation, std::string trigger,
                                              std::string scopeKey) {
    // After each co_await, self is checked, since the environment may be destroyed while the task
    // is suspended. The early returns on that check skip settle and all reporting.
    QPointer<AppEnvironment> self(this);
    const AppLog log = log_;
    std::optional<ScanReport> report;
    std::exception_ptr failure;
    std::shared_ptr<DatabaseManager> database;
    // Queued on the main thread at the end of every path that still has the environment. It resets
    // the scanning flag, clears this run's progress and starts a Claude file-watch scan held while
    // this one ran.
    const auto settle = [this, runID] {
        assign(isScanning_, false, &AppEnvironment::isScanningChanged);
        clearScanProgress(runID);
        runPendingClaudeFileWatchScanIfNeeded();
    };
    try {
        auto services = ensureServices();
        database = services.first;
        // A database open read-only imports nothing, so the views are refreshed from what is
        // stored and the run is logged as skipped.
        if (database->pool().isReadOnly()) {
            // Opened read-only by this scan: it imports nothing, and the
            // stored figures are all there is to show.
            log.finish(operation, {{"scan_run_id", runID}, {"reason", "database-read-only"}}, "skipped");
            refreshMenuBar(std::nullopt, "scan", &operation);
            if (dependencies_.isDashboardVisible()) {
                refreshDashboard("scan", &operation);
            }
            queueOnMainThread(settle);
            co_return;
        }
        if (database->fileWasReplaced()) {
            // The open file was deleted or replaced behind our back: writes
            // would go on into a file nobody sees. Open the file at the path
            // (made and migrated anew when missing); this scan then imports
            // into it from the logs.
            log.event("storage.database.reopen", DeveloperLogLevel::warning, "storage",
                      {.operation = &operation,
                       .trigger = trigger,
                       .fields = {{"path", database->url().string()}, {"reason", "file-replaced"}}});
            // The reopen runs on the worker pool, and the task resumes once it has finished.
            auto reopen = WorkerPool::run([database] { database->reopen(); });
            co_await reopen;
            if (!self) {
                co_return;
            }
            // What replaced it may have been damaged and set aside.
            emit databaseNoticeChanged();
        }
        std::shared_ptr<ImportEngine> codexEngine = services.second;
        std::shared_ptr<ClaudeImportEngine> claudeEngine = claudeEngine_;

        const auto settings = settingsSnapshot();
        // Enabled providers narrowed to the requested ones, where a missing or empty request means
        // all: with codex and claude enabled and only claude requested, only claude is scanned. A
        // request naming no enabled provider leaves the set empty, and both imports return empty
        // reports.
        ProviderSet effective;
        for (const auto& provider : settings.enabledProviders) {
            if (!providers || providers->empty() || providers->contains(provider)) {
                effective.insert(provider);
            }
        }
        // The App Store build keeps only providers whose history folders are authorized.
        if (dependencies_.distribution() == DistributionChannel::appStore) {
            effective = authorizations().authorizedProviders(effective);
        }
        log.event("scan.providers", DeveloperLogLevel::info, "scan",
                  {.operation = &operation,
                   .trigger = trigger,
                   .fields = {{"enabled_providers", joinedProviders(settings.enabledProviders)},
                              {"scan_providers", joinedProviders(effective)}}});

        // Reports come from the engines' threads; each hops to the GUI thread.
        const ScanProgressCallback progress = [self, runID](const ScanProgressUpdate& update) {
            // Queued to the application object, so handleScanProgressUpdate runs on the GUI thread
            // and is skipped if the environment is gone.
            QMetaObject::invokeMethod(
                qApp,
                [self, runID, update] {
                    if (self) {
                        self->handleScanProgressUpdate(update, runID);
                    }
                },
                Qt::QueuedConnection);
        };
        const bool scanCodex = effective.contains("codex");
        // Claude is scanned only when it is in the set and an engine exists.
        const bool scanClaude = effective.contains("claude") && claudeEngine;
        const auto onImportStart = dependencies_.onImportStart;
        // Each provider's in-flight count goes up here, before the work starts. The returned
        // function, run by a scope guard inside the worker, lowers it again even if performScan
        // throws.
        const auto claudeRunEnded = scanClaude ? beginImportRun("claude") : std::function<void()>();
        const auto codexRunEnded = scanCodex ? beginImportRun("codex") : std::function<void()>();

        // What an uninstall sets: both imports stop between two files. The
        // time bound's own cancellation does not reach them: a scan past its
        // bound runs to its end, and only its result is dropped.
        const auto uninstallStop = std::make_shared<CancellationFlag>();
        // Kept on the environment so an uninstall can set it; the bound's own flag, passed as the
        // unnamed parameter, is not used.
        scanCancellation_ = uninstallStop;
        const ScanCancellation stop = [uninstallStop] {
            return uninstallStop->isCancelled();
        };

        auto bounded = BoundedWork::withTimeout<ScanReport>(
            *clock_, scanBoundSeconds, "runScan",
            [self, runID, database, codexEngine, claudeEngine, scanCodex, scanClaude, progress, stop,
             onImportStart, claudeRunEnded,
             codexRunEnded](std::shared_ptr<CancellationFlag>) -> QCoro::Task<ScanReport> {
                // The Claude import runs on its own; the bound does not stop it.
                // Each import holds the database its engine writes to, also
                // when it outlives the scan.
                auto claudeImport = WorkerPool::run(
                    [database, claudeEngine, scanClaude, progress, stop, onImportStart, claudeRunEnded] {
                        if (!scanClaude) {
                            return ScanReport::empty();
                        }
                        const auto ended = qScopeGuard(claudeRunEnded);
                        if (onImportStart) {
                            onImportStart("claude");
                        }
                        return claudeEngine->performScan(progress, stop);
                    });
                auto codexImport = WorkerPool::run(
                    [database, codexEngine, scanCodex, progress, stop, onImportStart, codexRunEnded] {
                        if (!scanCodex) {
                            return ScanReport::empty();
                        }
                        const auto ended = qScopeGuard(codexRunEnded);
                        if (onImportStart) {
                            onImportStart("codex");
                        }
                        return codexEngine->performScan(progress, stop);
                    });
                const ScanReport codex = co_await codexImport;
                const ScanReport claude = co_await claudeImport;
                ScanReport merged = mergeScanReports(codex, claude);
                // A backfill that an earlier run was stopped before is owed
                // even when nothing changed since.
                // A cancelled scan leaves the backfill owed to the next one.
                bool owed = merged.changedFiles >= 1 && !merged.cancelled;
                if (!owed && !merged.cancelled) {
                    auto owedRead = WorkerPool::run([database] {
                        return database->pool().read(
                            [](SQLite::Database& db) { return PricingService::isBackfillOwed(db); });
                    });
                    owed = co_await owedRead;
                }
                if (owed) {
                    std::shared_ptr<const FetchedPriceList> priceList;
                    // With the environment gone or no price list fetched yet, priceList stays null
                    // and only the written values are backfilled.
                    if (self) {
                        self->markScanPricing(runID);
                        priceList = self->lastPriceList_;
                    }
                    auto backfill = WorkerPool::run([database, priceList] {
                        database->pool().write([&](SQLite::Database& db) {
                            // A model the refresh could not give a row yet,
                            // since no usage named it, gets one now.
                            if (priceList) {
                                PricingService::applyLiteLLMUpdateForUnlistedModels(priceList->entries, db,
                                                                                    priceList->fetchedAt);
                            }
                            PricingService::backfillWrittenValues(db);
                        });
                    });
                    co_await backfill;
                }
                // The log is truncated whenever this run wrote, either by importing changed files
                // or by a backfill.
                if (owed || merged.changedFiles >= 1) {
                    // The import let the log grow for speed; at rest it need
                    // not stay that large beside the file.
                    auto truncate = WorkerPool::run([database] { return database->pool().truncateLog(); });
                    co_await truncate;
                }
                co_return merged;
            });
        // An exception from ensureServices, the reopen or the bounded work lands in failure below,
        // leaving report empty.
        report = co_await std::move(bounded);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (report) {
        assign(lastScanReport_, report, &AppEnvironment::lastScanReportChanged);
        // The scope's time is recorded only for a scan that produced a report, so a failed scan
        // never throttles the next request.
        lastScanAtByScope_[scopeKey] = now();
        emit lastScanAtByScopeChanged();
        // Later checks override earlier ones: an unavailable scope comes first, then failed files.
        // A storage failure code found in any error replaces both, and a pool still reporting a
        // storage failure or damage replaces everything.
        std::optional<std::string> line;
        if (report->scopeUnavailable) {
            line = scopeUnavailableText();
        } else if (!report->errors.empty()) {
            line = failedFilesText(report->errors);
        }
        // SQLite's own words ("database or disk is full") say neither where
        // nor that new usage is being lost. The database's line says it while
        // no write has succeeded since; a file's write that failed says it
        // for this scan, also when a later write found room.
        bool failedToStore = false;
        for (const auto& error : report->errors) {
            if (const int code = storageFailureCodeIn(error); code != 0) {
                line = storageFailureLine(code);
                failedToStore = true;
                break;
            }
        }
        if (database && (database->pool().storageFailure() != 0 || database->pool().isDamaged())) {
            line = storageFailureLine();
        }
        setError(ErrorSource::scan, line);
        // Files imported without a failure to store show that the disk takes writes again.
        retryPricingIfStorageRecovered(database.get(), !failedToStore && report->changedFiles > 0);
        // The run is logged as partial when any file reported an error, even though the report was
        // published.
        log.finish(operation,
                   {{"scan_run_id", runID},
                    {"scanned_files", report->scannedFiles},
                    {"changed_files", report->changedFiles},
                    {"imported_sessions", report->importedSessions},
                    {"imported_events", report->importedEvents},
                    {"imported_rate_limit_samples", report->importedRateLimitSamples},
                    {"broken_lines", report->brokenLines},
                    {"errors", static_cast<std::int64_t>(report->errors.size())}},
                   report->errors.empty() ? "success" : "partial");
        // A failed read leaves blocks empty and the menu bar is still refreshed.
        std::optional<BillingBlocks::Snapshot> blocks;
        try {
            const auto at = now();
            auto blocksRead = WorkerPool::run([database, at] {
                return database->pool().read([&](SQLite::Database& db) {
                    return BillingBlocks::loadSnapshot(db, ProviderFilter::claude, at, 3);
                });
            });
            blocks = co_await blocksRead;
        } catch (...) {
            // The menu-bar refresh reads the blocks itself.
        }
        // Checked again, because the blocks read suspended the task.
        if (!self) {
            co_return;
        }
        const bool dashboardVisible = dependencies_.isDashboardVisible();
        // The stored codex reading is considered only when this scan imported rate-limit samples.
        if (database && report->importedRateLimitSamples > 0) {
            adoptNewerStoredCodexReading(database);
        }
        refreshMenuBar(blocks, "scan", &operation);
        if (dashboardVisible) {
            refreshDashboard("scan", &operation);
        }
    } else {
        // No report: the failure's description becomes the scan error, and the scope's last-scan
        // time is left as it was.
        setError(ErrorSource::scan, describeFailure(failure));
        log.fail(operation, failure, {{"scan_run_id", runID}});
    }
    queueOnMainThread(settle);
}

// --- Import runs ----------------------------------------------------------------

std::function<void()> AppEnvironment::beginImportRun(const std::string& provider) {
    // Counts runs per provider so busyImportEngines can see them. The returned function may be
    // called on a worker thread; it posts endImportRun to the GUI thread and does nothing if the
    // environment is gone.
    ++importRunsInFlight_[provider];
    QPointer<AppEnvironment> self(this);
    return [self, provider] {
        QMetaObject::invokeMethod(
            qApp,
            [self, provider] {
                if (self) {
                    self->endImportRun(provider);
                }
            },
            Qt::QueuedConnection);
    };
}

void AppEnvironment::endImportRun(const std::string& provider) {
    // The entry is erased once its count drops to zero or below, so a provider with no runs has no
    // entry.
    if (auto runs = importRunsInFlight_.find(provider);
        runs != importRunsInFlight_.end() && --runs->second <= 0) {
        importRunsInFlight_.erase(runs);
    }
    // A file-watch request held while the Claude import outlived its scan.
    if (provider == "claude" && !isScanning_) {
        runPendingClaudeFileWatchScanIfNeeded();
    }
}

AppEnvironment::ProviderSet
AppEnvironment::busyImportEngines(const std::optional<ProviderSet>& providers) const {
    ProviderSet busy;
    for (const auto& [provider, runs] : importRunsInFlight_) {
        // A missing or empty request counts every provider with a run in flight.
        if (runs > 0 && (!providers || providers->empty() || providers->contains(provider))) {
            busy.insert(provider);
        }
    }
    return busy;
}

// --- Progress -------------------------------------------------------------------

std::string AppEnvironment::beginScanProgress() {
    // A fresh UUID becomes the current run ID, and both the per-provider states and the aggregate
    // are reset to empty.
    std::string runID = DeveloperLog::newUUID();
    log_.event("scan.progress.begin", DeveloperLogLevel::debug, "scan", {.fields = {{"scan_run_id", runID}}});
    assign(scanProgressRunID_, runID, &AppEnvironment::scanProgressRunIDChanged);
    assign(scanProgressStates_, std::map<std::string, ScanProviderProgress>{},
           &AppEnvironment::scanProgressStatesChanged);
    assign(scanProgress_, ScanProgress{}, &AppEnvironment::scanProgressChanged);
    return runID;
}

void AppEnvironment::handleScanProgressUpdate(const ScanProgressUpdate& update, const std::string& runID) {
    // Updates still queued from another run, or arriving after settle has cleared the scanning
    // flag, are dropped.
    if (scanProgressRunID_ != runID || !isScanning_) {
        return;
    }
    log_.event("scan.progress.update", DeveloperLogLevel::debug, "scan",
               {.provider = update.provider,
                .fields = {{"scan_run_id", runID},
                           {"completed_files", update.completedFiles},
                           {"total_files", update.totalFiles},
                           {"current_file", update.currentFile.value_or("")}}});
    // Each provider keeps only its latest update, and the aggregate is recomputed over all
    // providers in the indexing phase.
    scanProgressStates_[update.provider] =
        ScanProviderProgress{update.completedFiles, update.totalFiles, update.currentFile};
    emit scanProgressStatesChanged();
    assign(scanProgress_, ScanProgress::aggregate(scanProgressStates_, ScanProgress::Phase::indexing),
           &AppEnvironment::scanProgressChanged);
}

void AppEnvironment::markScanPricing(const std::string& runID) {
    // Same guard as for updates; only the phase changes to pricing, over the counts already
    // gathered.
    if (scanProgressRunID_ != runID || !isScanning_) {
        return;
    }
    log_.event("scan.progress.pricing", DeveloperLogLevel::debug, "scan",
               {.fields = {{"scan_run_id", runID}}});
    assign(scanProgress_, ScanProgress::aggregate(scanProgressStates_, ScanProgress::Phase::pricing),
           &AppEnvironment::scanProgressChanged);
}

void AppEnvironment::clearScanProgress(const std::string& runID) {
    // A settle from an older run cannot wipe the progress of a newer run that has already started.
    if (scanProgressRunID_ != runID) {
        return;
    }
    log_.event("scan.progress.clear", DeveloperLogLevel::debug, "scan", {.fields = {{"scan_run_id", runID}}});
    assign(scanProgressStates_, std::map<std::string, ScanProviderProgress>{},
           &AppEnvironment::scanProgressStatesChanged);
    assign(scanProgressRunID_, std::nullopt, &AppEnvironment::scanProgressRunIDChanged);
    assign(scanProgress_, std::nullopt, &AppEnvironment::scanProgressChanged);
}

} // namespace tb
