#pragma once

#include "core/importer/SecurityScopedResourceAccess.h"
#include "core/importer/SecurityScopedResourceAccessing.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tb {

// Tells its owner when anything changes under the Claude Code project
// folders: a recursive inotify watch (new folders are watched as they
// appear), one callback per batch of events, batched over `latency`. A root
// that is removed or moved aside is watched again when it comes back (the
// nearest folder above it is watched meanwhile), with a batch for its
// return. The callback runs on the watcher's own thread, never the caller's.
class ClaudeFileWatcher {
public:
    using ExistsTest = std::function<bool(const std::filesystem::path&)>;

    ClaudeFileWatcher(std::vector<std::filesystem::path> directories, double latency,
                      std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess,
                      std::function<void()> onChange);
    ~ClaudeFileWatcher();
    ClaudeFileWatcher(const ClaudeFileWatcher&) = delete;
    ClaudeFileWatcher& operator=(const ClaudeFileWatcher&) = delete;

    // Where the folders below the roots get their watches: before start()
    // returns, or first thing on the watcher's thread, so that a caller on
    // the interface thread does not wait for a walk of every project folder.
    enum class Walk { beforeStartReturns, onWatcherThread };

    // True when watching afterwards (also when it already was); false when
    // there is nothing to watch or no root could be watched.
    bool start(Walk walk = Walk::beforeStartReturns);
    // Ends watching and gives back the folder grants; no callback runs after.
    void stop();

    // <home>/.claude/projects, then <home>/.config/claude/projects, each only
    // when `exists` says so.
    static std::vector<std::filesystem::path> watchedDirectories(const std::filesystem::path& home,
                                                                 const ExistsTest& exists = defaultExists);
    static bool defaultExists(const std::filesystem::path& path);

    // The label of the watcher's delivery thread: the bundle identifier and
    // ".claude-file-watch".
    static std::string queueLabel();

    // Folders under watch right now (roots and everything below them).
    std::size_t watchedFolderCountForTest() const;

private:
    class Inotify;

    void releaseScopes();
    void run(std::shared_ptr<Inotify> inotify, std::vector<std::filesystem::path> walkBelow);

    const std::vector<std::filesystem::path> directories_;
    const double latency_;
    const std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess_;
    const std::function<void()> onChange_;

    std::vector<SecurityScopedResourceAccess> scopedAccesses_;
    std::shared_ptr<Inotify> inotify_;
    std::thread thread_;
};

} // namespace tb
