/*
 * Fills in default factories for the live sources that are not already set: the Codex rate-limit
 * poller, the Claude usage poller, the Claude file watcher, the list of folders to watch, and the
 * loaders of each agent's last stored reading. Factories that are already set are kept, so a
 * caller can inject its own. Small handle classes adapt the concrete pollers and the watcher to
 * the polling interfaces. Their start and stop calls are synchronous, and each is wrapped in a
 * task that finishes at once.
 */
#include "app/seams/LiveSources.h"
#include "core/claude/ClaudeFileWatcher.h"
#include "core/storage/DatabaseManager.h"
#include "services/appserver/CodexRateLimitsFetching.h"
#include "services/claude/ClaudeUsageHydrator.h"
#include "services/claude/ClaudeUsagePoller.h"
#include "services/ratelimits/RateLimitPoller.h"
#include "services/ratelimits/RateLimitsHydrator.h"

namespace tb {
namespace {

// The Codex poller with the fetcher and the database it reads through kept alive.
class RateLimitPollerHandle final : public RateLimitPolling {
public:
    // fetcher_ and database_ are declared before poller_, so they are built before the poller
    // takes references to them and destroyed after it.
    RateLimitPollerHandle(std::shared_ptr<CodexRateLimitsFetching> fetcher,
                          std::shared_ptr<DatabaseManager> database, std::chrono::seconds interval,
                          std::chrono::seconds fetchTimeout, LiveSourceFactories::SnapshotCallback onSnapshot,
                          ServiceClock& clock)
        : fetcher_(std::move(fetcher)), database_(std::move(database)),
          poller_(
              *fetcher_, *database_, interval, fetchTimeout,
              [onSnapshot = std::move(onSnapshot)](RateLimitSnapshot snapshot) -> QCoro::Task<void> {
                  // Turns the plain snapshot callback into the task-returning callback the poller
                  // expects; the task ends as soon as the callback returns.
                  onSnapshot(std::move(snapshot));
                  co_return;
              },
              clock) {}
    // The poller's own start is synchronous, so the returned task has nothing left to wait for.
    QCoro::Task<void> start() override {
        poller_.start();
        co_return;
    }
    QCoro::Task<void> stop() override {
        poller_.stop();
        co_return;
    }
    QCoro::Task<void> updateInterval(std::chrono::seconds interval) override {
        poller_.updateInterval(interval);
        co_return;
    }
    // Unlike start and stop, a single poll returns the poller's own task, so the caller can await
    // the real outcome.
    QCoro::Task<RateLimitPoller::PollOutcome> pollOnce(std::string trigger, bool bypassMinimumGap) override {
        return poller_.pollOnce(std::move(trigger), bypassMinimumGap);
    }
    std::optional<std::chrono::system_clock::time_point> cooldownUntil() const override {
        return poller_.cooldownUntil();
    }

private:
    // Shared ownership keeps the fetcher alive for as long as poller_ holds its reference to it.
    std::shared_ptr<CodexRateLimitsFetching> fetcher_;
    std::shared_ptr<DatabaseManager> database_;
    RateLimitPoller poller_;
};

// Wraps a shared Claude poller; the poller comes from ClaudeUsagePoller::make, and the handle only
// forwards start, stop and pollOnce to it.
class ClaudeUsagePollerHandle final : public ClaudeUsagePolling {
public:
    explicit ClaudeUsagePollerHandle(std::shared_ptr<ClaudeUsagePoller> poller)
        : poller_(std::move(poller)) {}
    QCoro::Task<void> start() override {
        poller_->start();
        co_return;
    }
    QCoro::Task<void> stop() override {
        poller_->stop();
        co_return;
    }
    QCoro::Task<void> pollOnce(bool force) override { return poller_->pollOnce(force); }

private:
    std::shared_ptr<ClaudeUsagePoller> poller_;
};

class ClaudeFileWatcherHandle final : public ClaudeFileWatching {
public:
    // Passes every argument straight to the ClaudeFileWatcher constructor, so the handle builds
    // the watcher in place.
    template <class... Args>
    explicit ClaudeFileWatcherHandle(Args&&... args) : watcher_(std::forward<Args>(args)...) {}
    // The interface thread starts the watcher: the walk of the project
    // folders (thousands on a long history) runs on the watcher's thread.
    bool start() override { return watcher_.start(ClaudeFileWatcher::Walk::onWatcherThread); }
    // Forwards stop directly to the watcher; unlike the poller handles, start and stop here are
    // plain calls, not tasks.
    void stop() override { watcher_.stop(); }

private:
    ClaudeFileWatcher watcher_;
};

} // namespace

LiveSourceFactories LiveSourceFactories::withDefaults(LiveSourceFactories factories) {
    if (!factories.makeCodexPoller) {
        // The clock pointer is captured by value into the factory, so a supplied clock must
        // outlive every poller the factory makes.
        ServiceClock* clock = factories.clock ? factories.clock : &ServiceClock::system();
        factories.makeCodexPoller = [clock](std::shared_ptr<CodexRateLimitsFetching> fetcher,
                                            std::shared_ptr<DatabaseManager> database,
                                            std::chrono::seconds interval, std::chrono::seconds fetchTimeout,
                                            SnapshotCallback onSnapshot) -> std::shared_ptr<RateLimitPolling> {
            // A missing fetcher or database gives no poller; startCodexPoller treats a null result
            // as nothing to start.
            if (!fetcher || !database) {
                return nullptr;
            }
            return std::make_shared<RateLimitPollerHandle>(std::move(fetcher), std::move(database), interval,
                                                           fetchTimeout, std::move(onSnapshot), *clock);
        };
    }
    // The default loader reads the last stored Codex limits through the database pool.
    if (!factories.loadLatestRateLimits) {
        factories.loadLatestRateLimits = [](DatabaseManager& database) {
            return RateLimitsHydrator::loadLatest(database.pool());
        };
    }
    if (!factories.makeClaudePoller) {
        factories.makeClaudePoller = [](std::shared_ptr<DatabaseManager> database,
                                        std::chrono::seconds interval, ClaudeResultCallback onSnapshot,
                                        CooldownCallback onCooldownChange) {
            // The database may be null here: startCodexPoller's Claude counterpart passes none
            // when the database is read-only.
            auto poller = ClaudeUsagePoller::make(nullptr, std::move(database), interval,
                                                  std::move(onSnapshot), std::move(onCooldownChange));
            return std::make_shared<ClaudeUsagePollerHandle>(std::move(poller));
        };
    }
    if (!factories.makeClaudeFileWatcher) {
        factories.makeClaudeFileWatcher = [](std::vector<std::filesystem::path> directories, double latency,
                                             std::shared_ptr<const SecurityScopedResourceAccessing> access,
                                             std::function<void()> onChange) {
            return std::make_shared<ClaudeFileWatcherHandle>(std::move(directories), latency,
                                                             std::move(access), std::move(onChange));
        };
    }
    if (!factories.watchedDirectories) {
        factories.watchedDirectories = [](const std::filesystem::path& home) {
            return ClaudeFileWatcher::watchedDirectories(home);
        };
    }
    if (!factories.loadLatestClaudeUsage) {
        factories.loadLatestClaudeUsage = [](DatabaseManager& database) {
            // The stored Claude reading is read against the current wall time, taken when the
            // worker runs the read.
            return database.pool().read([](SQLite::Database& db) {
                return ClaudeUsageHydrator::read(db, std::chrono::system_clock::now());
            });
        };
    }
    // The result is a filled-in copy; the caller's original factories are left unchanged.
    return factories;
}

} // namespace tb
