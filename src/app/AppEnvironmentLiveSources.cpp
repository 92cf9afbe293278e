#include "app/seams/LiveSources.h"
#include "core/claude/ClaudeFileWatcher.h"
#include "core/storage/DatabaseManager.h"
#include "services/claude/ClaudeUsageHydrator.h"
#include "services/claude/ClaudeUsagePoller.h"

namespace tb {
namespace {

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
    template <class... Args>
    explicit ClaudeFileWatcherHandle(Args&&... args) : watcher_(std::forward<Args>(args)...) {}
    bool start() override { return watcher_.start(); }
    void stop() override { watcher_.stop(); }

private:
    ClaudeFileWatcher watcher_;
};

} // namespace

LiveSourceFactories LiveSourceFactories::withDefaults(LiveSourceFactories factories) {
    if (!factories.makeClaudePoller) {
        factories.makeClaudePoller = [](std::shared_ptr<DatabaseManager> database,
                                        std::chrono::seconds interval, ClaudeResultCallback onSnapshot,
                                        CooldownCallback onCooldownChange) {
            auto poller = ClaudeUsagePoller::make(
                nullptr, std::move(database), interval,
                [onSnapshot](const ClaudeUsagePoller::SnapshotResult& result) {
                    if (const auto* snapshot = std::get_if<ClaudeUsageSnapshot>(&result)) {
                        onSnapshot(*snapshot, nullptr);
                    } else {
                        onSnapshot(std::nullopt, std::get<std::exception_ptr>(result));
                    }
                },
                std::move(onCooldownChange));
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
            return database.pool().read([](SQLite::Database& db) {
                return ClaudeUsageHydrator::read(db, std::chrono::system_clock::now());
            });
        };
    }
    return factories;
}

} // namespace tb
