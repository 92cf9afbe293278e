#pragma once

// moc cannot parse <concepts>, which the developer log brings in; it needs
// none of these declarations.
#ifndef Q_MOC_RUN
#include "app/AppLog.h"
#include "app/DashboardSnapshotScope.h"
#include "app/ScanProgress.h"
#include "app/seams/LiveSources.h"
#include "app/seams/UsageQuerying.h"
#include "core/analytics/BillingBlocks.h"
#include "core/analytics/DashboardSnapshot.h"
#include "core/analytics/MenuBarSnapshot.h"
#include "core/analytics/ProviderFilter.h"
#include "core/analytics/ReadModels.h"
#include "core/analytics/SessionSort.h"
#include "core/claude/ClaudeUsageSnapshot.h"
#include "core/env/DistributionChannel.h"
#include "core/env/ProcessEnvironment.h"
#include "core/importer/ImportEngineScanProgress.h"
#include "core/importer/ImportEngineScanReport.h"
#include "core/models/CodexResetCreditsSnapshot.h"
#include "core/models/RateLimitSnapshot.h"
#include "core/pricing/LiteLLMEntry.h"
#include "core/pricing/PricingCatalogRow.h"
#include "services/platform/ServiceClock.h"
#include "services/ratelimits/CodexResetCreditsFetching.h"
#include "services/settings/SettingsStore.h"
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace SQLite {
class Database;
}

namespace tb {

class ApplicationActivation;
class CancellationFlag;
class ClaudeImportEngine;
class CodexRateLimitsFetching;
class LaunchAtLoginControlling;
class DatabaseManager;
class HistoryRootAuthorizationStore;
class ImportEngine;
class LiteLLMPricingSource;

// What the state asks of its surroundings. Every member has a default
// that reaches the real system; tests pass their own.
struct AppEnvironmentDependencies {
    ServiceClock* clock = nullptr;
    std::function<Environment()> environment;
    std::function<Arguments()> arguments;
    std::function<DistributionChannel()> distribution;
    std::function<const HistoryRootAuthorizationStore&()> authorizations;
    LiveSourceFactories liveSources;
    // Whether a window with the identifier "dashboard" is visible (the
    // window manager's dashboard by default).
    std::function<bool()> isDashboardVisible;
    // The LiteLLM price list; by default through the state's pricing source.
    std::function<QCoro::Task<std::vector<LiteLLMEntry>>()> fetchPriceList;
    AppLog::Observer logObserver;
    // Called on the worker as each import of a scan begins, with its
    // provider ("codex", "claude"); tests hold or fail an import here.
    std::function<void(const std::string& provider)> onImportStart;
    // What the uninstall reaches on the system; real by default.
    struct UninstallHooks {
        // The home folder to clean; by default the program's own.
        std::function<std::filesystem::path()> home;
        std::function<std::optional<std::filesystem::path>()> runningExecutable;
        std::function<bool(const std::filesystem::path&)> moveToTrash;
        // Tells the user what could not be removed, before the end.
        std::function<void(const std::string& text)> showMessage;
        std::function<void()> quit;
    } uninstall;
    // Whether an application window other than the excluded ones is open
    // (the window manager's answer by default).
    std::function<bool(const std::set<std::string>&)> hasVisibleWindow;
    // Taskbar presence of the windows; the process-wide one by default.
    ApplicationActivation* activation = nullptr;
    // The observable settings the window rules read; the shared store by default.
    std::function<SettingsStore&()> settingsStore;
    // The login-item registration; the desktop's autostart entry by default.
    std::shared_ptr<LaunchAtLoginControlling> launchAtLoginController;
};

// The one application state: it owns every long-lived service, holds every
// value the interface shows, and is where every refresh, scan, query, price
// update and export starts. It lives on the GUI thread; its fields are
// written only there, and every write announces itself through the field's
// change signal, also a write of an equal value. Heavy work runs on worker
// threads and comes back as immutable values.
class AppEnvironment : public QObject, public UsageQuerying {
    Q_OBJECT

public:
    using WallTime = std::chrono::system_clock::time_point;
    using ProviderSet = std::set<std::string>;

    using Dependencies = AppEnvironmentDependencies;

    AppEnvironment(std::shared_ptr<CodexRateLimitsFetching> appServer,
                   std::shared_ptr<CodexResetCreditsFetching> codexResetCreditsClient,
                   bool startBackgroundTasks, Dependencies dependencies = {}, QObject* parent = nullptr);
    ~AppEnvironment() override;

    // The single instance of the process, made on first use on the GUI thread.
    static AppEnvironment& shared();

    // --- Observed fields -------------------------------------------------
    const std::optional<RateLimitSnapshot>& latestRateLimits() const { return latestRateLimits_; }
    const std::optional<CodexResetCreditsSnapshot>& latestCodexResetCredits() const {
        return latestCodexResetCredits_;
    }
    const std::optional<std::string>& lastCodexResetCreditsError() const {
        return lastCodexResetCreditsError_;
    }
    const std::optional<ClaudeUsageSnapshot>& latestClaudeUsage() const { return latestClaudeUsage_; }
    const std::optional<std::string>& lastClaudeUsageError() const { return lastClaudeUsageError_; }
    bool lastClaudeUsageErrorIsAuthClass() const { return lastClaudeUsageErrorIsAuthClass_; }
    const std::optional<WallTime>& latestClaudeUsageCooldownUntil() const {
        return latestClaudeUsageCooldownUntil_;
    }
    const std::optional<ScanReport>& lastScanReport() const { return lastScanReport_; }
    const std::optional<ScanProgress>& scanProgress() const { return scanProgress_; }
    const std::optional<DashboardSnapshot>& dashboardSnapshot() const { return dashboardSnapshot_; }
    // Written with the snapshot, before its change signal.
    const std::optional<DashboardSnapshotScope>& dashboardSnapshotScope() const { return dashboardSnapshotScope_; }
    const std::optional<BillingBlocks::Snapshot>& billingBlocks() const { return billingBlocks_; }
    const std::optional<MenuBarSnapshot>& menuBarSnapshot() const { return menuBarSnapshot_; }
    bool isLoadingMenuBar() const { return isLoadingMenuBar_; }
    const std::map<std::string, ScanProviderProgress>& scanProgressStates() const {
        return scanProgressStates_;
    }
    const std::optional<std::string>& scanProgressRunID() const { return scanProgressRunID_; }
    bool isRefreshingRateLimits() const { return isRefreshingRateLimits_; }
    bool isRefreshingCodexResetCredits() const { return isRefreshingCodexResetCredits_; }
    bool isScanning() const { return isScanning_; }
    bool isLoadingDashboard() const { return isLoadingDashboard_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    bool menuBarUnreachable() const { return menuBarUnreachable_; }
    const std::optional<WallTime>& lastRateLimitsRefreshAt() const { return lastRateLimitsRefreshAt_; }
    // The end of the Codex poller's back-off after an HTTP 429, while it is
    // later than now; announced by codexCooldownChanged after every poll the
    // state asked for.
    std::optional<WallTime> codexCooldownUntil() const;
    const std::map<std::string, WallTime>& lastScanAtByScope() const { return lastScanAtByScope_; }
    ProviderFilter providerFilter() const { return providerFilter_; }

    // Not observed: changing it re-renders nothing.
    bool isRefreshingPricing() const { return isRefreshingPricing_; }
    // Whether a stored reading (the latest rate limits or Claude usage) is
    // being read from the database now: on a long history one takes seconds
    // and tens of MB, which the idle trim should see freed. Any thread.
    bool isReadingStoredReadings() const { return storedReadingsInFlight_->load() > 0; }
    // A scan, a dashboard or menu-bar load, or a stored reading still running:
    // what it holds is freed only once it ends.
    bool hasWorkInFlight() const {
        return isScanning() || isLoadingDashboard() || isLoadingMenuBar() || isReadingStoredReadings();
    }

    // Every assignment that changes the case logs the change and refreshes the dashboard.
    void setProviderFilter(ProviderFilter filter);
    void setMenuBarUnreachable(bool unreachable);

    // Present exactly while the service runs (read by the interface and tests).
    bool hasDatabase() const { return database_ != nullptr; }
    bool hasCodexPoller() const { return poller_ != nullptr; }
    bool hasClaudePoller() const { return claudeUsagePoller_ != nullptr; }
    bool hasClaudeFileWatcher() const { return claudeFileWatcher_ != nullptr; }
    bool hasClaudeFileWatchTrailingCheck() const { return claudeFileWatchTrailingTask_ != nullptr; }
    bool claudeFileWatchScanPending() const { return claudeFileWatchScanPending_; }
    bool menuBarRefreshPending() const { return menuBarRefreshPending_; }
    const ClaudeImportEngine* claudeEngine() const { return claudeEngine_.get(); }

    // --- Services ----------------------------------------------------------
    // Opens the database and makes both import engines the first time; throws
    // when the database cannot be opened or migrated (and keeps nothing).
    std::pair<std::shared_ptr<DatabaseManager>, std::shared_ptr<ImportEngine>> ensureServices();
    // Whether the database is open read-only: its figures are shown, and
    // nothing writes to it (no scan, price update or stored reading).
    bool isDatabaseReadOnly() const;
    // Said once the database was found damaged and rebuilt in this run:
    // which file the damaged one was kept as. Nothing otherwise.
    std::optional<std::string> databaseNotice() const;
    // The database, or null after recording why it cannot open: `lastError`
    // and a failure event named `failEvent`.
    std::shared_ptr<DatabaseManager> databaseOrReport(const std::string& failEvent, const std::string& category,
                                                      const std::string& trigger);
    // The launch's start of the pollers and the file watcher. A later call
    // (the state's own start-up task runs after the launch's) finds the
    // services made and each running poller skips its start, so there is
    // still one database, one pair of engines and one of each poller.
    void startBackgroundPolling();
    void reloadHistoryImportRoots();

    // --- Pollers and the file watcher -------------------------------------
    void startCodexPoller(const std::shared_ptr<DatabaseManager>& database);
    void startClaudePoller(const std::shared_ptr<DatabaseManager>& database);
    void stopCodexPoller();
    void stopClaudePoller();
    void applyCodexResetCreditsCountFallback(std::optional<std::int64_t> count, WallTime capturedAt);
    void ensureClaudeFileWatcher();
    void stopClaudeFileWatcher();
    void triggerClaudeFileWatchScan();
    void runPendingClaudeFileWatchScanIfNeeded();

    // --- Refreshes ----------------------------------------------------------
    void refreshAll(bool throttle, const std::string& trigger);
    void refreshRateLimits(std::optional<double> minInterval, const std::string& trigger,
                           const DeveloperLogOperation* parentOperation, bool bypassMinimumGap);
    void refreshCodexResetCredits(std::optional<double> minInterval, const std::string& trigger,
                                  const DeveloperLogOperation* parentOperation);
    void refreshClaudeUsage(const std::string& trigger, const DeveloperLogOperation* parentOperation);
    void installLocalQAMockCodexResetCredits(WallTime now);
    void refreshMenuBar(std::optional<BillingBlocks::Snapshot> precomputedBlocks, const std::string& trigger,
                        const DeveloperLogOperation* parentOperation);
    void refreshDashboard(const std::string& trigger, const DeveloperLogOperation* parentOperation);

    // --- Scans ------------------------------------------------------------
    void runScan(std::optional<double> minInterval, std::optional<ProviderSet> providers,
                 const std::string& trigger, const DeveloperLogOperation* parentOperation);
    static ScanReport mergeScanReports(const ScanReport& codex, const ScanReport& claude);
    // "all" for no providers, else the names sorted and joined with ",".
    static std::string scanScopeKey(const std::optional<ProviderSet>& providers);

    std::string beginScanProgress();
    void handleScanProgressUpdate(const ScanProgressUpdate& update, const std::string& runID);
    void markScanPricing(const std::string& runID);
    void clearScanProgress(const std::string& runID);

    // --- Queries (throw the database's error) --------------------------------
    QCoro::Task<std::vector<SessionRow>> fetchSessionsList(SessionSort sort, std::string search) override;
    QCoro::Task<std::optional<SessionDetail>> fetchSessionDetail(std::string sessionId) override;
    QCoro::Task<std::vector<DaySummary>> fetchDaysList(int limit) override;
    QCoro::Task<std::optional<DayDetail>> fetchDayDetail(std::string day) override;
    QCoro::Task<std::vector<SessionDetail::Event>> fetchSessionEventsOnDay(std::string sessionId,
                                                                           std::string day) override;

    // --- Pricing -------------------------------------------------------------
    QCoro::Task<void> refreshPricingIfStale(double maxAgeSeconds);
    QCoro::Task<int> refreshPricingFromLiteLLM();
    QCoro::Task<void> restorePricingDefaults();
    QCoro::Task<std::vector<PricingCatalogRow>> loadPricingCatalog();
    // Why a price refresh failed, in the user's language: the database's
    // line for a failure to store, else the reason of the reason table.
    std::string pricingFailureReason(const std::exception_ptr& error) const;
    // When the failed refresh of the prices at start is tried again, if it is.
    const std::optional<WallTime>& pricingRetryAt() const { return pricingRetryAt_; }

    // --- Export --------------------------------------------------------------
    // The number of data rows written.
    QCoro::Task<std::int64_t> exportUsageEventsCSV(std::filesystem::path destination);
    static std::int64_t writeUsageEventsCSV(DatabaseManager& database,
                                            const std::filesystem::path& destination);

    // --- Windows, taskbar presence and settings that take effect at once ------
    // Before a window shows: the taskbar entry when the setting asks for it.
    void activateForWindow();
    // After a window closes: back to tray-only unless another window is open
    // or the tray icon cannot be reached.
    void demoteToAccessory(const std::set<std::string>& excludingWindowIDs);
    void applyDockIconPolicy();
    void applyEnabledProviders();
    void applySettings();
    void applyLaunchAtLoginPreference();
    void applyLaunchAtLoginPreference(bool enabled, bool allowSystemRegistration);
    // The Codex poll interval a stored value asks for, kept within 60 s and a year.
    static std::chrono::seconds codexPollInterval(std::int64_t storedSeconds);
    LaunchAtLoginControlling& launchAtLoginController() const { return *launchAtLoginController_; }
    ApplicationActivation& activation() const { return *activation_; }

    // --- Uninstall -------------------------------------------------------------
    // Removes the application's settings, data, caches, login item and its
    // per-user install, then quits; never in QA mode.
    void performUninstall();
    QCoro::Task<void> runUninstall();
    bool isUninstalling() const { return uninstalling_; }

    // --- Update installation -----------------------------------------------------
    // Before a new version takes over the data folder: refuses new work,
    // stops the pollers and the file watcher, lets a running scan and every
    // other running job end, closes the database, then calls `ready`.
    void prepareForUpdateInstall(std::function<void()> ready);
    QCoro::Task<void> runPrepareForUpdateInstall(std::function<void()> ready);
    // The installation failed: the sources that ran before start again.
    void resumeAfterUpdateInstall();
    bool isInstallingUpdate() const { return installingUpdate_; }
    // Why new work is refused ("uninstalling", "installing-update"), or null.
    const char* stopReason() const;
    // Shared by the uninstall and the update installation: stops every
    // source, waits for running work (cancelling a running scan when asked)
    // and closes the database.
    QCoro::Task<void> stopBackgroundWork(bool cancelScan);
    // At quit: a running scan stops between two files, so that its threads
    // are done before the process ends (then nothing they read is gone).
    void cancelRunningScan();

    // --- Helpers shared by the operations -------------------------------------
    Environment environment() const;
    Arguments arguments() const;
    bool isLocalQAActive() const;
    SettingsStore::Snapshot settingsSnapshot() const;
    // Why a live refresh of `provider` may not run now: "onboarding" before
    // onboarding is complete, "<provider>-disabled" when it is not tracked.
    static std::optional<std::string> providerSkipReason(const SettingsStore::Snapshot& settings,
                                                         const std::string& provider);
    ServiceClock& clock() const { return *clock_; }
    const AppLog& log() const { return log_; }
    WallTime now() const { return clock_->now(); }
    // The enabled providers sorted and joined with ",".
    static std::string joinedProviders(const ProviderSet& providers);

signals:
    void latestRateLimitsChanged();
    void latestCodexResetCreditsChanged();
    void lastCodexResetCreditsErrorChanged();
    void latestClaudeUsageChanged();
    void lastClaudeUsageErrorChanged();
    void lastClaudeUsageErrorIsAuthClassChanged();
    void latestClaudeUsageCooldownUntilChanged();
    void lastScanReportChanged();
    void scanProgressChanged();
    void dashboardSnapshotChanged();
    void billingBlocksChanged();
    void menuBarSnapshotChanged();
    void isLoadingMenuBarChanged();
    void menuBarRefreshPendingChanged();
    void scanProgressStatesChanged();
    void scanProgressRunIDChanged();
    void isRefreshingRateLimitsChanged();
    void isRefreshingCodexResetCreditsChanged();
    void isScanningChanged();
    void claudeFileWatchScanPendingChanged();
    void claudeFileWatchTrailingTaskChanged();
    void isLoadingDashboardChanged();
    void lastErrorChanged();
    void menuBarUnreachableChanged();
    void lastRateLimitsRefreshAtChanged();
    void codexCooldownChanged();
    void lastScanAtByScopeChanged();
    void providerFilterChanged();
    void databaseChanged();
    void databaseNoticeChanged();
    void importEngineChanged();
    void claudeEngineChanged();
    void pollerChanged();
    void claudeUsagePollerChanged();
    void claudeFileWatcherChanged();
    void lastCodexResetCreditsRefreshAttemptAtChanged();
    // A price refresh or an export ended (neither is observed otherwise).
    void backgroundWorkEnded();

private:
    // Stores the value and announces the write, whether or not it changed.
    template <class T, class U> void assign(T& field, U&& value, void (AppEnvironment::*changed)()) {
        field = std::forward<U>(value);
        emit(this->*changed)();
    }

    // The sources whose failures `lastError` shows. Each keeps its own line,
    // which only that source sets and clears, so that one refresh's success
    // does not hide another's failure; the lines are shown in this order.
    enum class ErrorSource { services, scan, rateLimits, menuBar, dashboard, pricing };
    void setError(ErrorSource source, std::optional<std::string> text);
    void clearError(ErrorSource source) { setError(source, std::nullopt); }
    // Writes `lastError`: first what the database itself says (a failure to
    // store that lasts until a write succeeds, the file found damaged, the
    // file open read-only), then the sources' lines, each text once.
    void showErrors();
    // The line for a failure to store data that the open database met
    // (damage included), or none.
    std::optional<std::string> storageFailureLine() const;
    // The line for SQLite's code of a failure to store (DatabasePool::storageFailureCode).
    std::string storageFailureLine(int code) const;
    // A failure as the user reads it: a failure to store or a damaged file
    // in the user's language, naming the data folder; anything else as described.
    std::string describeFailure(const std::exception_ptr& error) const;
    // The same for a failure to store or a damaged file only; none for any other.
    std::optional<std::string> describeStorageFailure(const std::exception_ptr& error) const;
    // The code of a failure to store whose SQLite words end `text`, or 0.
    static int storageFailureCodeIn(std::string_view text);
    // The database file, also before it could be opened.
    std::filesystem::path databaseFile() const;
    // The line that says the database is open read-only, which file and why.
    std::optional<std::string> databaseReadOnlyText() const;

    // Runs `step` on the GUI thread after the current work, unless the state is gone by then.
    void queueOnMainThread(std::function<void()> step);

    const HistoryRootAuthorizationStore& authorizations() const;
    std::shared_ptr<ImportEngine> makeCodexEngine(DatabaseManager& database) const;
    std::shared_ptr<ClaudeImportEngine> makeClaudeEngine(DatabaseManager& database) const;

    QCoro::Task<void> restoreCodexReading(std::shared_ptr<DatabaseManager> database);
    QCoro::Task<void> restoreClaudeReading(std::shared_ptr<DatabaseManager> database);
    // A scan that stored rate-limit samples: the newest stored reading
    // replaces the shown one when it was captured later, so that the quota
    // rows follow the imported windows (in QA mode they are the only source).
    QCoro::Task<void> adoptNewerStoredCodexReading(std::shared_ptr<DatabaseManager> database);
    void handleCodexSnapshot(const RateLimitSnapshot& snapshot);
    void handleClaudeResult(const ClaudeUsagePoller::SnapshotResult& result);
    void handleClaudeCooldown(std::optional<WallTime> until);
    void scheduleClaudeFileWatchTrailingScan(double delaySeconds);

    QCoro::Task<void> runRateLimitsPollerPath(std::shared_ptr<RateLimitPolling> poller,
                                              DeveloperLogOperation operation, std::string trigger,
                                              bool bypassMinimumGap);
    QCoro::Task<void> runRateLimitsDirectPath(DeveloperLogOperation operation);
    QCoro::Task<void> runRateLimitsHydratePath(std::shared_ptr<DatabaseManager> database,
                                               DeveloperLogOperation operation);
    QCoro::Task<void> runCodexResetCreditsFetch(DeveloperLogOperation operation);
    QCoro::Task<void> runMenuBarRefresh(std::optional<BillingBlocks::Snapshot> precomputedBlocks,
                                        DeveloperLogOperation operation);
    QCoro::Task<void> runDashboardRefresh(ProviderFilter filter, ProviderSet enabledProviders,
                                          DeveloperLogOperation operation);
    void finishDashboardRefresh(ProviderFilter loadedFilter, const ProviderSet& loadedProviders);
    QCoro::Task<void> runScanTask(std::string runID, std::optional<ProviderSet> providers,
                                  DeveloperLogOperation operation, std::string trigger, std::string scopeKey);
    // Counts an import run of the provider's engine as begun; the returned
    // call, made on the worker when the run ends, counts it as ended.
    std::function<void()> beginImportRun(const std::string& provider);
    void endImportRun(const std::string& provider);
    // The providers among `providers` (all when none) whose engine still runs.
    ProviderSet busyImportEngines(const std::optional<ProviderSet>& providers) const;
    QCoro::Task<std::optional<WallTime>> latestPriceTime(std::shared_ptr<DatabaseManager> database);

    template <class T>
    QCoro::Task<T>
    runQuery(std::string event, DeveloperLogFields startFields, std::function<T(SQLite::Database&)> query,
             std::function<DeveloperLogFields(const T&)> finishFields, DeveloperLogFields failFields);

    Dependencies dependencies_;
    ServiceClock* clock_;
    AppLog log_;
    ApplicationActivation* activation_;
    std::shared_ptr<LaunchAtLoginControlling> launchAtLoginController_;

    // Constant services.
    std::shared_ptr<CodexRateLimitsFetching> appServer_;
    std::shared_ptr<CodexResetCreditsFetching> codexResetCreditsClient_;
    std::unique_ptr<QNetworkAccessManager> pricingSession_;
    std::unique_ptr<LiteLLMPricingSource> pricingSource_;

    std::optional<RateLimitSnapshot> latestRateLimits_;
    std::optional<CodexResetCreditsSnapshot> latestCodexResetCredits_;
    std::optional<std::string> lastCodexResetCreditsError_;
    std::optional<ClaudeUsageSnapshot> latestClaudeUsage_;
    std::optional<std::string> lastClaudeUsageError_;
    bool lastClaudeUsageErrorIsAuthClass_ = false;
    std::optional<WallTime> latestClaudeUsageCooldownUntil_;
    std::optional<ScanReport> lastScanReport_;
    std::optional<ScanProgress> scanProgress_;
    std::optional<DashboardSnapshot> dashboardSnapshot_;
    std::optional<DashboardSnapshotScope> dashboardSnapshotScope_;
    std::optional<BillingBlocks::Snapshot> billingBlocks_;
    std::optional<MenuBarSnapshot> menuBarSnapshot_;
    bool isLoadingMenuBar_ = false;
    bool menuBarRefreshPending_ = false;
    std::map<std::string, ScanProviderProgress> scanProgressStates_;
    std::optional<std::string> scanProgressRunID_;
    bool isRefreshingRateLimits_ = false;
    bool isRefreshingCodexResetCredits_ = false;
    bool isScanning_ = false;
    bool claudeFileWatchScanPending_ = false;
    std::unique_ptr<ServiceClock::ScheduledCall> claudeFileWatchTrailingTask_;
    bool isLoadingDashboard_ = false;
    bool isRefreshingPricing_ = false;
    // The price list this run last fetched: a model that imports after the
    // fetch bring in and the catalogue lacks gets its row from it when the
    // scan prices what it wrote.
    struct FetchedPriceList {
        std::vector<LiteLLMEntry> entries;
        std::string fetchedAt;
    };
    std::shared_ptr<const FetchedPriceList> lastPriceList_;
    // The refresh of the prices at start that failed is tried again: after
    // a back-off that doubles from 5 min to 1 h, and at once after a scan
    // whose writes show that a failure to store has gone.
    WallTime schedulePricingRetry();
    void retryPricing();
    void pricingSucceeded();
    // After a scan: a price refresh that failed to store is tried again once
    // the scan's writes show that the database stores again.
    void retryPricingIfStorageRecovered(DatabaseManager* database, bool scanStored);
    std::unique_ptr<ServiceClock::ScheduledCall> pricingRetry_;
    std::optional<WallTime> pricingRetryAt_;
    int pricingFailures_ = 0;
    bool pricingFailedToStore_ = false;
    // Shared with the worker jobs that read them, which may outlive the state.
    std::shared_ptr<std::atomic<int>> storedReadingsInFlight_ = std::make_shared<std::atomic<int>>(0);
    // `load` (a stored reading's loader), counted in isReadingStoredReadings()
    // while it runs.
    template <class Load> Load countedRead(Load load) const {
        if (!load) {
            return load;
        }
        return [load, inFlight = storedReadingsInFlight_](auto& database) {
            struct Counted {
                std::atomic<int>& count;
                explicit Counted(std::atomic<int>& c) : count(c) { ++count; }
                ~Counted() { --count; }
            } counted(*inFlight);
            return load(database);
        };
    }
    std::optional<std::string> lastError_;
    std::map<ErrorSource, std::string> errors_;
    bool menuBarUnreachable_ = false;
    std::optional<WallTime> lastRateLimitsRefreshAt_;
    std::map<std::string, WallTime> lastScanAtByScope_;
    ProviderFilter providerFilter_ = ProviderFilter::all;
    std::shared_ptr<DatabaseManager> database_;
    std::shared_ptr<ImportEngine> importEngine_;
    std::shared_ptr<ClaudeImportEngine> claudeEngine_;
    std::shared_ptr<RateLimitPolling> poller_;
    std::shared_ptr<ClaudeUsagePolling> claudeUsagePoller_;
    std::shared_ptr<ClaudeFileWatching> claudeFileWatcher_;
    std::optional<WallTime> lastCodexResetCreditsRefreshAttemptAt_;

    int activeExports_ = 0;
    bool uninstalling_ = false;
    bool installingUpdate_ = false;
    // The sources that ran when an update installation stopped them.
    struct StoppedSources {
        bool codexPoller = false;
        bool claudePoller = false;
        bool claudeFileWatcher = false;
    } stoppedForInstall_;
    std::shared_ptr<CancellationFlag> scanCancellation_;

    // A dashboard refresh asked for while one ran; one trailing refresh runs
    // when the running one ends and its filter or providers are out of date.
    bool dashboardRefreshPending_ = false;

    // The launch could not start the pollers because the database did not
    // open; they start once it does.
    bool backgroundPollingOwed_ = false;

    // The settings reset at start was logged and its login item settled.
    bool settingsResetNoted_ = false;

    // Import runs not yet ended, by provider. A run can outlive its scan (the
    // Claude import goes on after the Codex import fails), and a new scan
    // must not start a second run on the same engine meanwhile.
    std::map<std::string, int> importRunsInFlight_;
};

} // namespace tb
