#pragma once

#include "core/claude/ClaudeUsageSnapshot.h"
#include "core/importer/SecurityScopedResourceAccessing.h"
#include "core/models/RateLimitSnapshot.h"
#include "services/claude/ClaudeUsagePoller.h"
#include "services/platform/ServiceClock.h"
#include "services/ratelimits/RateLimitPoller.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace tb {

class CodexRateLimitsFetching;
class DatabaseManager;

// What the application state asks of the two pollers, the Claude file
// watcher and the two hydrators. The state makes each through a factory of
// AppEnvironment::Dependencies, so the same orchestration runs over the real
// services and over fakes.

class RateLimitPolling {
public:
    virtual ~RateLimitPolling() = default;
    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<RateLimitPoller::PollOutcome> pollOnce(std::string trigger,
                                                               bool bypassMinimumGap) = 0;
    virtual QCoro::Task<void> updateInterval(std::chrono::seconds interval) = 0;
    // The end of the back-off after an HTTP 429 (also once passed), if any.
    virtual std::optional<std::chrono::system_clock::time_point> cooldownUntil() const { return std::nullopt; }
};

class ClaudeUsagePolling {
public:
    virtual ~ClaudeUsagePolling() = default;
    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop() = 0;
    // The outcome reaches the state through the poller's callbacks.
    virtual QCoro::Task<void> pollOnce(bool force) = 0;
};

class ClaudeFileWatching {
public:
    virtual ~ClaudeFileWatching() = default;
    // Whether the event stream runs.
    virtual bool start() = 0;
    virtual void stop() = 0;
};

struct LiveSourceFactories {
    using SnapshotCallback = std::function<void(RateLimitSnapshot)>;
    using ClaudeResultCallback = ClaudeUsagePoller::OnSnapshot;
    using CooldownCallback = std::function<void(std::optional<std::chrono::system_clock::time_point>)>;

    std::function<std::shared_ptr<RateLimitPolling>(
        std::shared_ptr<CodexRateLimitsFetching> fetcher, std::shared_ptr<DatabaseManager> database,
        std::chrono::seconds interval, std::chrono::seconds fetchTimeout, SnapshotCallback onSnapshot)>
        makeCodexPoller;
    std::function<std::shared_ptr<ClaudeUsagePolling>(
        std::shared_ptr<DatabaseManager> database, std::chrono::seconds interval,
        ClaudeResultCallback onSnapshot, CooldownCallback onCooldownChange)>
        makeClaudePoller;
    std::function<std::shared_ptr<ClaudeFileWatching>(
        std::vector<std::filesystem::path> directories, double latencySeconds,
        std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess,
        std::function<void()> onChange)>
        makeClaudeFileWatcher;
    // The clock the default Codex poller keeps its gap and back-off on: the
    // state's own, so that both count the same time.
    ServiceClock* clock = nullptr;
    // The candidate Claude log folders under a home folder that exist.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& home)> watchedDirectories;
    // The newest stored readings; called on a worker thread, may throw.
    std::function<std::optional<RateLimitSnapshot>(DatabaseManager& database)> loadLatestRateLimits;
    std::function<std::optional<ClaudeUsageSnapshot>(DatabaseManager& database)> loadLatestClaudeUsage;

    // The factories left empty filled with the real services: both pollers
    // (the Claude one with its default client), both hydrators and the Claude
    // file watcher.
    static LiveSourceFactories withDefaults(LiveSourceFactories factories);
};

} // namespace tb
