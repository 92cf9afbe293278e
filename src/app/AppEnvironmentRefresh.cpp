/*
 * Schedules background refreshes of Codex rate limits, Codex reset credits, Claude usage, the menu
 * bar and the dashboard. Each public refresh method runs its guards synchronously (local QA mode,
 * provider settings, throttle interval, in-flight flag, and for some a stop reason). When a guard
 * applies, it logs a skip event with a reason; otherwise it sets a busy flag, starts a log
 * operation and launches a coroutine that is not awaited. The coroutines keep a QPointer to this
 * across suspension, store results through assign so that change signals fire, set or clear the
 * error line for their source, and finish or fail the operation. Menu-bar and dashboard requests
 * that arrive while a load runs are remembered and replayed from a main-thread callback once the
 * flag drops.
 */
#include "app/AppEnvironment.h"
#include "app/BoundedWork.h"
#include "core/analytics/Aggregator.h"
#include "core/analytics/AggregatorReports.h"
#include "core/appserver/AppServerFailureText.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "services/appserver/CodexRateLimitsFetching.h"
#include "services/platform/WorkerPool.h"

#include <cmath>
#include <QCoreApplication>
#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <stdexcept>

namespace tb {

// A failed poll of the Codex poller, as the rate-limit refresh reports it.
class RateLimitsRefreshError : public std::runtime_error {
public:
    // Built from the poller's failure text so that log.fail receives an exception object rather
    // than a bare string.
    explicit RateLimitsRefreshError(const std::string& message) : std::runtime_error(message) {}
};

namespace {

// These intervals, in seconds, apply only when refreshAll is called with throttle set; without it,
// no interval is passed and no throttling happens.
constexpr double throttledRateLimitsInterval = 30;
constexpr double throttledResetCreditsInterval = 30;
constexpr double throttledScanInterval = 20;

// Returns elapsed time in fractional seconds. For example, a reading taken 12.5 s ago against a 20
// s interval counts as throttled.
double secondsSince(std::chrono::system_clock::time_point since, std::chrono::system_clock::time_point now) {
    return std::chrono::duration<double>(now - since).count();
}

// An absent interval is logged as the text "none" instead of a number.
DeveloperLogValue intervalField(std::optional<double> interval) {
    if (interval) {
        return *interval;
    }
    return "none";
}

// A missing primary or secondary window is logged as -1.0, and a missing plan type as an empty
// string.
DeveloperLogFields snapshotFields(const RateLimitSnapshot& snapshot) {
    return {{"plan_type", snapshot.planType.value_or("")},
            {"primary_used_percent", snapshot.primary ? snapshot.primary->usedPercent : -1.0},
            {"secondary_used_percent", snapshot.secondary ? snapshot.secondary->usedPercent : -1.0}};
}

} // namespace

// --- Full refresh ------------------------------------------------------------

void AppEnvironment::refreshAll(bool throttle, const std::string& trigger) {
    // For example, with throttle on, rate limits wait 30 s and the scan waits 20 s since its last
    // run; with throttle off, both run unconditionally.
    const std::optional<double> rateLimitsInterval =
        throttle ? std::optional(throttledRateLimitsInterval) : std::nullopt;
    const std::optional<double> scanInterval = throttle ? std::optional(throttledScanInterval) : std::nullopt;
    // A stop reason cancels the whole refresh before any child refresh or operation is started.
    if (const char* reason = stopReason()) {
        log_.event("refresh.all.skip", DeveloperLogLevel::info, "app",
                   {.trigger = trigger, .result = "skipped", .fields = {{"reason", reason}}});
        return;
    }
    // In local QA mode, only rate limits (read back from the local database) and the scan run,
    // with no parent operation and no bypass of the minimum gap.
    if (isLocalQAActive()) {
        log_.event("refresh.all.qa_local_only", DeveloperLogLevel::info, "app",
                   {.trigger = trigger, .fields = {{"throttle", throttle}}});
        refreshRateLimits(rateLimitsInterval, trigger, nullptr, false);
        runScan(scanInterval, std::nullopt, trigger, nullptr);
        return;
    }
    const auto operation =
        log_.start("refresh.all", "app", trigger, std::nullopt, nullptr, {{"throttle", throttle}});
    // The poller's minimum gap is bypassed only for an unthrottled refresh with the trigger
    // "manual".
    refreshRateLimits(rateLimitsInterval, trigger, &operation, !throttle && trigger == "manual");
    refreshCodexResetCredits(throttle ? std::optional(throttledResetCreditsInterval) : std::nullopt, trigger,
                             &operation);
    refreshClaudeUsage(trigger, &operation);
    ensureClaudeFileWatcher();
    runScan(scanInterval, std::nullopt, trigger, &operation);
    // Finished as "scheduled" at once, because the child refreshes only launched their coroutines;
    // their own finish events arrive later.
    log_.finish(operation, {}, "scheduled");
}

// --- Rate limits --------------------------------------------------------------

void AppEnvironment::refreshRateLimits(std::optional<double> minInterval, const std::string& trigger,
                                       const DeveloperLogOperation* parentOperation, bool bypassMinimumGap) {
    // QA mode reads the stored snapshot instead of polling, and this check runs before the
    // in-flight and throttle checks, so neither of them applies to it.
    if (isLocalQAActive()) {
        const auto operation = log_.start("ratelimits.hydrate", "poller", trigger, "codex", parentOperation,
                                          {{"source", "local-db"}});
        std::shared_ptr<DatabaseManager> database;
        try {
            database = ensureServices().first;
        } catch (...) {
            setError(ErrorSource::rateLimits, describeFailure(std::current_exception()));
            log_.fail(operation, std::current_exception());
            return;
        }
        runRateLimitsHydratePath(database, operation);
        return;
    }
    // The reason is written into the fields last and overrides any "reason" key the caller passed.
    const auto skip = [&](const char* reason, DeveloperLogFields fields) {
        fields.insert_or_assign("reason", reason);
        log_.event("ratelimits.refresh.skip", DeveloperLogLevel::info, "poller",
                   {.operation = parentOperation,
                    .trigger = trigger,
                    .provider = "codex",
                    .result = "skipped",
                    .fields = std::move(fields)});
    };
    if (isRefreshingRateLimits_) {
        skip("already-refreshing", {});
        return;
    }
    if (const auto reason = providerSkipReason(settingsSnapshot(), "codex")) {
        skip(reason->c_str(), {});
        return;
    }
    // The interval is measured from lastRateLimitsRefreshAt_, which the paths below move only when
    // a reading arrives. A failed poll therefore does not delay the next attempt: with a 30 s
    // interval and a reading 12 s old, the call is skipped and logs 12 s elapsed.
    if (minInterval && lastRateLimitsRefreshAt_ &&
        secondsSince(*lastRateLimitsRefreshAt_, now()) < *minInterval) {
        skip("throttled", {{"min_interval_seconds", *minInterval},
                           {"elapsed_seconds", secondsSince(*lastRateLimitsRefreshAt_, now())}});
        return;
    }
    // The last failure stands until a reading disproves it: a poll that the
    // poller skips (minimum gap, back-off) says nothing new.
    assign(isRefreshingRateLimits_, true, &AppEnvironment::isRefreshingRateLimitsChanged);
    const auto operation = log_.start(
        "ratelimits.refresh", "poller", trigger, "codex", parentOperation,
        {{"min_interval_seconds", intervalField(minInterval)}, {"bypass_minimum_gap", bypassMinimumGap}});
    // With a poller, the poll goes through it, including its back-off and minimum gap; without
    // one, the app server is asked directly.
    if (poller_) {
        runRateLimitsPollerPath(poller_, operation, trigger, bypassMinimumGap);
    } else {
        runRateLimitsDirectPath(operation);
    }
}

// Parameters are taken by value, so the coroutine frame keeps its own poller, operation and
// trigger after refreshRateLimits has returned. Unlike the direct path, the busy flag is cleared
// here, immediately after the poll and before the outcome is logged.
QCoro::Task<void> AppEnvironment::runRateLimitsPollerPath(std::shared_ptr<RateLimitPolling> poller,
                                                          DeveloperLogOperation operation,
                                                          std::string trigger, bool bypassMinimumGap) {
    QPointer<AppEnvironment> self(this);
    const AppLog log = log_;
    RateLimitPoller::PollOutcome outcome;
    // An exception from pollOnce is turned into a failure outcome, so the branches below handle it
    // like a failure the poller reported itself.
    try {
        auto poll = poller->pollOnce(std::move(trigger), bypassMinimumGap);
        outcome = co_await std::move(poll);
    } catch (...) {
        outcome.kind = RateLimitPoller::PollOutcome::Kind::failure;
        outcome.failure = AppLog::describe(std::current_exception());
    }
    // If the environment was destroyed during the poll, the coroutine returns without touching any
    // member or logging.
    if (!self) {
        co_return;
    }
    assign(isRefreshingRateLimits_, false, &AppEnvironment::isRefreshingRateLimitsChanged);
    using Kind = RateLimitPoller::PollOutcome::Kind;
    if (outcome.kind == Kind::success && outcome.snapshot) {
        const RateLimitSnapshot& snapshot = *outcome.snapshot;
        assign(latestRateLimits_, snapshot, &AppEnvironment::latestRateLimitsChanged);
        // The refresh time is the snapshot's capture time, not the moment the result was handled.
        assign(lastRateLimitsRefreshAt_, snapshot.capturedAt,
               &AppEnvironment::lastRateLimitsRefreshAtChanged);
        applyCodexResetCreditsCountFallback(snapshot.resetCreditsAvailable, snapshot.capturedAt);
        clearError(ErrorSource::rateLimits);
        log.finish(operation, snapshotFields(snapshot));
    } else if (outcome.kind == Kind::skipped && outcome.skipReason) {
        const auto& reason = *outcome.skipReason;
        // Any skip other than a rate-limit cooldown is logged as "minimum-gap", with the elapsed
        // and minimum seconds reported by the poller.
        if (reason.kind == RateLimitPoller::SkipReason::Kind::rateLimitCooldown) {
            log.finish(operation,
                       {{"reason", "rate-limit-cooldown"},
                        {"remaining_seconds", reason.remainingSeconds},
                        {"cooldown_until", ISO8601::fractional.format(reason.until)}},
                       "skipped");
        } else {
            log.finish(operation,
                       {{"reason", "minimum-gap"},
                        {"elapsed_seconds", reason.elapsedSeconds},
                        {"minimum_gap_seconds", reason.minimumSeconds}},
                       "skipped");
        }
    } else {
        // A reading that could not be stored fails the poll with SQLite's words.
        const int storage = storageFailureCodeIn(outcome.failure);
        // A nonzero SQLite code produces the storage line; otherwise the poller's failure text is
        // turned into user-facing wording.
        setError(ErrorSource::rateLimits, storage != 0 ? storageFailureLine(storage)
                                                       : AppServerFailureText::forUser(outcome.failure));
        log.fail(operation, RateLimitsRefreshError(outcome.failure));
    }
    // Emitted after every outcome handled here, whatever its kind, once the results above have
    // been stored.
    emit codexCooldownChanged();
}

// Used when there is no poller: it reads rate limits straight from the app server. A missing
// client is thrown into the same failure path as a failed read.
QCoro::Task<void> AppEnvironment::runRateLimitsDirectPath(DeveloperLogOperation operation) {
    QPointer<AppEnvironment> self(this);
    auto appServer = appServer_;
    std::optional<RateLimitsPayload> payload;
    std::exception_ptr error;
    try {
        if (!appServer) {
            throw std::runtime_error("codex app-server client is not available");
        }
        // The read is bounded by BoundedWork::withTimeout at 30 on the injected clock, and the
        // callback receives a cancellation flag that it passes to readRateLimits.
        auto bounded = BoundedWork::withTimeout<RateLimitsPayload>(
            *clock_, 30, "refreshRateLimits",
            [appServer](std::shared_ptr<CancellationFlag> stop) { return appServer->readRateLimits(stop); });
        payload = co_await std::move(bounded);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (payload) {
        // Here the snapshot's capture time is taken from now(), because the payload is converted
        // on arrival.
        const auto snapshot = RateLimitSnapshot::from(*payload, now());
        assign(latestRateLimits_, snapshot, &AppEnvironment::latestRateLimitsChanged);
        assign(lastRateLimitsRefreshAt_, now(), &AppEnvironment::lastRateLimitsRefreshAtChanged);
        applyCodexResetCreditsCountFallback(snapshot.resetCreditsAvailable, snapshot.capturedAt);
        clearError(ErrorSource::rateLimits);
        log_.finish(operation, snapshotFields(snapshot));
    } else {
        // A storage failure is described first; only if there is none does the app-server failure
        // text become the user message.
        setError(ErrorSource::rateLimits, describeStorageFailure(error).value_or(
                                              AppServerFailureText::forUser(AppLog::describe(error))));
        log_.fail(operation, error);
    }
    // The flag falls only in a later turn, after the finish or fail event.
    queueOnMainThread(
        [this] { assign(isRefreshingRateLimits_, false, &AppEnvironment::isRefreshingRateLimitsChanged); });
}

// Restores the latest rate-limit snapshot saved in the local database, reading it on a worker.
// When the loader is empty, no read happens and the operation finishes as "no-data". This path
// never sets or clears isRefreshingRateLimits_.
QCoro::Task<void> AppEnvironment::runRateLimitsHydratePath(std::shared_ptr<DatabaseManager> database,
                                                           DeveloperLogOperation operation) {
    QPointer<AppEnvironment> self(this);
    const AppLog log = log_;
    auto load = countedRead(dependencies_.liveSources.loadLatestRateLimits);
    std::optional<RateLimitSnapshot> restored;
    try {
        if (load) {
            auto read = WorkerPool::run([database, load] { return load(*database); });
            restored = co_await read;
        }
    } catch (...) {
        // The error line is set only if the environment still exists, but the failure is always
        // logged through the copied log.
        const auto error = std::current_exception();
        if (self) {
            setError(ErrorSource::rateLimits, describeFailure(error));
        }
        log.fail(operation, error);
        co_return;
    }
    if (self) {
        // An empty result is also assigned, so the displayed rate limits are cleared when nothing
        // was stored; the refresh time moves only when a snapshot was found.
        assign(latestRateLimits_, restored, &AppEnvironment::latestRateLimitsChanged);
        if (restored) {
            assign(lastRateLimitsRefreshAt_, now(), &AppEnvironment::lastRateLimitsRefreshAtChanged);
        }
        // With nothing restored, the fallback receives no count and the current time.
        applyCodexResetCreditsCountFallback(restored ? restored->resetCreditsAvailable : std::nullopt,
                                            restored ? restored->capturedAt : now());
    }
    log.finish(
        operation,
        {{"primary_used_percent", restored && restored->primary ? restored->primary->usedPercent : -1.0},
         {"secondary_used_percent",
          restored && restored->secondary ? restored->secondary->usedPercent : -1.0}},
        restored ? "success" : "no-data");
}

// Returns nothing without a poller. A cooldown end at or before now counts as already over.
std::optional<AppEnvironment::WallTime> AppEnvironment::codexCooldownUntil() const {
    auto until = poller_ ? poller_->cooldownUntil() : std::nullopt;
    if (until && *until <= now()) {
        until.reset();
    }
    return until;
}

// Onboarding is checked first, so an unfinished onboarding is reported even when the provider is
// also disabled; otherwise a disabled provider yields, for example, "codex-disabled".
std::optional<std::string> AppEnvironment::providerSkipReason(const SettingsStore::Snapshot& settings,
                                                              const std::string& provider) {
    if (!settings.hasCompletedProviderOnboarding) {
        return "onboarding";
    }
    if (!settings.enabledProviders.contains(provider)) {
        return provider + "-disabled";
    }
    return std::nullopt;
}

// --- Reset credits and Claude usage --------------------------------------------

void AppEnvironment::refreshCodexResetCredits(std::optional<double> minInterval, const std::string& trigger,
                                              const DeveloperLogOperation* parentOperation) {
    const auto skip = [&](const char* reason) {
        log_.event("codex_reset_credits.refresh.skip", DeveloperLogLevel::info, "poller",
                   {.operation = parentOperation,
                    .trigger = trigger,
                    .provider = "codex",
                    .result = "skipped",
                    .fields = {{"reason", reason}}});
    };
    // The checks run in this order: stop reason, QA mode, provider, throttle, in-flight. Each skip
    // logs only its reason.
    if (const char* reason = stopReason()) {
        // A token renewal would write the token cache back after its deletion,
        // or beside a new version that now owns the data folder.
        skip(reason);
        return;
    }
    if (isLocalQAActive()) {
        skip("local-qa");
        return;
    }
    if (const auto reason = providerSkipReason(settingsSnapshot(), "codex")) {
        skip(reason->c_str());
        return;
    }
    // The throttle counts from the last attempt, not the last success. For example, if a fetch
    // started at t fails, a throttled call at t+10 s is still skipped.
    if (minInterval && lastCodexResetCreditsRefreshAttemptAt_ &&
        secondsSince(*lastCodexResetCreditsRefreshAttemptAt_, now()) < *minInterval) {
        skip("throttled");
        return;
    }
    if (isRefreshingCodexResetCredits_) {
        skip("already-refreshing");
        return;
    }
    assign(isRefreshingCodexResetCredits_, true, &AppEnvironment::isRefreshingCodexResetCreditsChanged);
    assign(lastCodexResetCreditsRefreshAttemptAt_, now(),
           &AppEnvironment::lastCodexResetCreditsRefreshAttemptAtChanged);
    const auto operation =
        log_.start("codex_reset_credits.refresh", "poller", trigger, "codex", parentOperation);
    runCodexResetCreditsFetch(operation);
}

// The fetch is bounded by BoundedWork::withTimeout at 10. Member writes happen only while the
// environment exists, but the operation is always finished or failed through the copied log.
QCoro::Task<void> AppEnvironment::runCodexResetCreditsFetch(DeveloperLogOperation operation) {
    QPointer<AppEnvironment> self(this);
    const AppLog log = log_;
    auto client = codexResetCreditsClient_;
    std::optional<CodexResetCreditsSnapshot> snapshot;
    std::exception_ptr error;
    try {
        if (!client) {
            throw std::runtime_error("Codex reset-credits client is not available");
        }
        auto bounded = BoundedWork::withTimeout<CodexResetCreditsSnapshot>(
            *clock_, 10, "refreshCodexResetCredits",
            [client](std::shared_ptr<CancellationFlag> stop) { return client->fetchResetCredits(stop); });
        snapshot = co_await std::move(bounded);
    } catch (...) {
        error = std::current_exception();
    }
    // Success replaces the credits and clears the error. Failure records only the error text and
    // leaves the last credits in place.
    if (snapshot) {
        if (self) {
            assign(latestCodexResetCredits_, snapshot, &AppEnvironment::latestCodexResetCreditsChanged);
            assign(lastCodexResetCreditsError_, std::nullopt,
                   &AppEnvironment::lastCodexResetCreditsErrorChanged);
        }
        // available_count comes from the snapshot's own count, while detail_count is the number of
        // credit entries it lists.
        log.finish(operation, {{"available_count", snapshot->availableCount()},
                               {"detail_count", static_cast<std::int64_t>(snapshot->credits().size())}});
    } else {
        if (self) {
            assign(lastCodexResetCreditsError_, AppLog::describe(error),
                   &AppEnvironment::lastCodexResetCreditsErrorChanged);
        }
        log.fail(operation, error);
    }
    if (self) {
        queueOnMainThread([this] {
            assign(isRefreshingCodexResetCredits_, false,
                   &AppEnvironment::isRefreshingCodexResetCreditsChanged);
        });
    }
}

// No stop reason or throttle is checked here, and the request does not wait for the poll. A
// "manual" trigger forces the poll, and the poll starts from a queued main-thread callback.
void AppEnvironment::refreshClaudeUsage(const std::string& trigger,
                                        const DeveloperLogOperation* parentOperation) {
    const auto skip = [&](const char* reason) {
        log_.event("claude_usage.refresh.skip", DeveloperLogLevel::info, "poller",
                   {.operation = parentOperation,
                    .trigger = trigger,
                    .provider = "claude",
                    .result = "skipped",
                    .fields = {{"reason", reason}}});
    };
    if (isLocalQAActive()) {
        skip("local-qa");
        return;
    }
    if (const auto reason = providerSkipReason(settingsSnapshot(), "claude")) {
        skip(reason->c_str());
        return;
    }
    if (!claudeUsagePoller_) {
        skip("poller-not-started");
        return;
    }
    log_.event("claude_usage.refresh.request", DeveloperLogLevel::info, "poller",
               {.operation = parentOperation, .trigger = trigger, .provider = "claude"});
    auto poller = claudeUsagePoller_;
    const bool force = trigger == "manual";
    queueOnMainThread([poller, force] {
        // The coroutine lambda receives poller and force as parameters, so they live in its frame.
        // Captures would belong to the lambda object, which ends when the queued callback returns.
        [](std::shared_ptr<ClaudeUsagePolling> poller, bool force) -> QCoro::Task<void> {
            try {
                auto poll = poller->pollOnce(force);
                co_await std::move(poll);
            } catch (...) {
                // The poller reports its own failures through its callbacks.
            }
        }(poller, force);
    });
}

// Installs two credits: one granted an hour ago that expires in two hours, and one granted a day
// ago that expires in five days. The declared count of 2 matches the list, the detail is marked
// complete, and any previous error is cleared.
void AppEnvironment::installLocalQAMockCodexResetCredits(WallTime now) {
    using std::chrono::seconds;
    std::vector<CodexResetCredit> credits{
        {.grantedAt = now - seconds(3600), .expiresAt = now + seconds(7200)},
        {.grantedAt = now - seconds(86400), .expiresAt = now + seconds(432000)},
    };
    assign(latestCodexResetCredits_,
           CodexResetCreditsSnapshot(now, 2, std::move(credits),
                                     CodexResetCreditsSnapshot::DetailStatus::complete),
           &AppEnvironment::latestCodexResetCreditsChanged);
    assign(lastCodexResetCreditsError_, std::nullopt, &AppEnvironment::lastCodexResetCreditsErrorChanged);
    log_.event("codex_reset_credits.qa_mock.install", DeveloperLogLevel::info, "poller",
               {.trigger = "qa", .provider = "codex", .fields = {{"available_count", 2}}});
}

// --- Menu-bar and dashboard snapshots ------------------------------------------

void AppEnvironment::refreshMenuBar(std::optional<BillingBlocks::Snapshot> precomputedBlocks,
                                    const std::string& trigger,
                                    const DeveloperLogOperation* parentOperation) {
    // While a load runs, further requests only set the pending flag, so any number of them
    // collapse into one follow-up. That follow-up carries no precomputed blocks, so blocks passed
    // with a request made during a load are not used.
    if (isLoadingMenuBar_) {
        assign(menuBarRefreshPending_, true, &AppEnvironment::menuBarRefreshPendingChanged);
        log_.event("menubar.refresh.skip", DeveloperLogLevel::info, "ui",
                   {.operation = parentOperation,
                    .trigger = trigger,
                    .result = "queued",
                    .fields = {{"reason", "already-loading"}}});
        return;
    }
    assign(isLoadingMenuBar_, true, &AppEnvironment::isLoadingMenuBarChanged);
    const auto operation = log_.start("menubar.refresh", "ui", trigger, std::nullopt, parentOperation,
                                      {{"precomputed_blocks", precomputedBlocks.has_value()}});
    runMenuBarRefresh(std::move(precomputedBlocks), operation);
}

QCoro::Task<void> AppEnvironment::runMenuBarRefresh(std::optional<BillingBlocks::Snapshot> precomputedBlocks,
                                                    DeveloperLogOperation operation) {
    QPointer<AppEnvironment> self(this);
    try {
        auto database = ensureServices().first;
        const auto at = now();
        // The time is taken before handing off, so the aggregation uses the moment the refresh
        // began.
        auto read = WorkerPool::run([database, precomputedBlocks, at] {
            return database->pool().read(
                [&](SQLite::Database& db) { return Aggregator::fetchMenuBar(db, precomputedBlocks, at); });
        });
        auto snapshot = co_await read;
        if (!self) {
            co_return;
        }
        assign(menuBarSnapshot_, std::move(snapshot), &AppEnvironment::menuBarSnapshotChanged);
        // Also brings the database's own line up to date: a write of a
        // poller may have found room, or met a full disk, since.
        clearError(ErrorSource::menuBar);
        log_.finish(operation);
    } catch (...) {
        // If the environment was destroyed during the read, the coroutine returns without setting
        // the error line or logging.
        if (!self) {
            co_return;
        }
        setError(ErrorSource::menuBar, describeFailure(std::current_exception()));
        log_.fail(operation, std::current_exception());
    }
    // The flag is cleared before the pending check, so the follow-up refresh passes the
    // isLoadingMenuBar_ guard.
    queueOnMainThread([this] {
        assign(isLoadingMenuBar_, false, &AppEnvironment::isLoadingMenuBarChanged);
        if (menuBarRefreshPending_) {
            assign(menuBarRefreshPending_, false, &AppEnvironment::menuBarRefreshPendingChanged);
            refreshMenuBar(std::nullopt, "coalesced", nullptr);
        }
    });
}

void AppEnvironment::refreshDashboard(const std::string& trigger,
                                      const DeveloperLogOperation* parentOperation) {
    // The pending flag is a plain field with no change signal, and the skip is logged as "skipped"
    // rather than "queued".
    if (isLoadingDashboard_) {
        // Remembered, so that a filter chosen meanwhile is not left showing the old figures.
        dashboardRefreshPending_ = true;
        log_.event("dashboard.refresh.skip", DeveloperLogLevel::info, "ui",
                   {.operation = parentOperation,
                    .trigger = trigger,
                    .result = "skipped",
                    .fields = {{"reason", "already-loading"}}});
        return;
    }
    assign(isLoadingDashboard_, true, &AppEnvironment::isLoadingDashboardChanged);
    const ProviderFilter filter = providerFilter_;
    // The enabled providers are copied together with the filter, so the recorded scope and the
    // later comparison describe what was actually loaded.
    const ProviderSet enabledProviders = settingsSnapshot().enabledProviders;
    const auto operation =
        log_.start("dashboard.refresh", "ui", trigger, std::nullopt, parentOperation,
                   {{"filter", rawValue(filter)}, {"enabled_providers", joinedProviders(enabledProviders)}});
    runDashboardRefresh(filter, enabledProviders, operation);
}

QCoro::Task<void> AppEnvironment::runDashboardRefresh(ProviderFilter filter, ProviderSet enabledProviders,
                                                      DeveloperLogOperation operation) {
    QPointer<AppEnvironment> self(this);
    try {
        auto database = ensureServices().first;
        const auto at = now();
        auto dashboardRead = WorkerPool::run([database, filter, enabledProviders, at] {
            return Aggregator::loadDashboard(database->pool(), filter, EnabledProviders(enabledProviders), at,
                                             LocalCalendar::current());
        });
        auto dashboard = co_await dashboardRead;
        std::optional<BillingBlocks::Snapshot> blocks;
        // Billing blocks are loaded only when the filter is not codex and claude is enabled;
        // otherwise the empty optional is stored, which clears any previous blocks.
        if (filter != ProviderFilter::codex && enabledProviders.contains("claude")) {
            auto blocksRead = WorkerPool::run([database, at] {
                return database->pool().read([&](SQLite::Database& db) {
                    return BillingBlocks::loadSnapshot(db, ProviderFilter::claude, at, 3);
                });
            });
            blocks = co_await blocksRead;
        }
        if (!self) {
            co_return;
        }
        // The scope is stored without a signal, just before the snapshot it describes.
        dashboardSnapshotScope_ = DashboardSnapshotScope{filter, enabledProviders};
        assign(dashboardSnapshot_, std::move(dashboard), &AppEnvironment::dashboardSnapshotChanged);
        assign(billingBlocks_, blocks, &AppEnvironment::billingBlocksChanged);
        clearError(ErrorSource::dashboard);
        // The blocks just loaded are handed to the menu bar so it can skip loading them again. If
        // the menu bar is already loading, only its pending flag is set and these blocks are
        // dropped.
        refreshMenuBar(blocks, "dashboard", &operation);
        log_.finish(operation, {{"filter", rawValue(filter)}, {"has_billing_blocks", blocks.has_value()}});
    } catch (...) {
        if (!self) {
            co_return;
        }
        setError(ErrorSource::dashboard, describeFailure(std::current_exception()));
        log_.fail(operation, std::current_exception(), {{"filter", rawValue(filter)}});
    }
    // Queued on both the success and failure paths, so the loading flag always drops unless the
    // environment was destroyed.
    queueOnMainThread([this, filter, enabledProviders] { finishDashboardRefresh(filter, enabledProviders); });
}

// For example, if a load ran for the filter all and the user chose claude meanwhile, the filters
// differ and one "coalesced" refresh follows. If neither the filter nor the providers changed, the
// pending request is dropped because the loaded figures already match.
void AppEnvironment::finishDashboardRefresh(ProviderFilter loadedFilter, const ProviderSet& loadedProviders) {
    assign(isLoadingDashboard_, false, &AppEnvironment::isLoadingDashboardChanged);
    if (!dashboardRefreshPending_) {
        return;
    }
    dashboardRefreshPending_ = false;
    if (providerFilter_ != loadedFilter || settingsSnapshot().enabledProviders != loadedProviders) {
        refreshDashboard("coalesced", nullptr);
    }
}

} // namespace tb
