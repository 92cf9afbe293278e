#include "core/claude/ClaudeFileWatcher.h"

#include "core/claude/ClaudeFileEventBatcher.h"
#include "core/env/BuildInfo.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tb {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t watchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A folder above a root that is gone, watched only for the folders that lead
// back to the root. Added to whatever watch the folder has already.
constexpr std::uint32_t anchorMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

} // namespace

// The inotify descriptor, the stop signal and the folder of every watch.
class ClaudeFileWatcher::Inotify {
public:
    Inotify()
        : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), stopFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Inotify() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (stopFd >= 0) {
            ::close(stopFd);
        }
    }
    Inotify(const Inotify&) = delete;
    Inotify& operator=(const Inotify&) = delete;

    bool valid() const { return fd >= 0 && stopFd >= 0; }

    // Watches `folder` alone; its watch, or -1 when it cannot be watched.
    int add(const fs::path& folder) {
        const int wd = ::inotify_add_watch(fd, folder.c_str(), watchMask);
        if (wd < 0) {
            return -1;
        }
        std::lock_guard lock(mutex);
        folders[wd] = folder;
        return wd;
    }

    // Watches `folder` and every folder below it; false when `folder` itself
    // could not be watched.
    bool addTree(const fs::path& folder) {
        if (add(folder) < 0) {
            return false;
        }
        addBelow(folder);
        return true;
    }

    // Watches a root alone and keeps its watch as the root's; false when it
    // cannot be watched (it does not exist).
    bool addRoot(const fs::path& root) {
        const int wd = add(root);
        std::lock_guard lock(mutex);
        roots[root] = wd;
        return wd >= 0;
    }

    // Puts a root that is gone back under watch, with every folder below it,
    // when it exists again; else watches the nearest folder above it that
    // exists, whose events lead back here. True when the root is watched.
    bool reestablish(const fs::path& root) {
        if (addRoot(root)) {
            addBelow(root);
            return true;
        }
        for (fs::path above = root.parent_path(); !above.empty(); above = above.parent_path()) {
            const int wd = ::inotify_add_watch(fd, above.c_str(), anchorMask);
            if (wd >= 0) {
                std::lock_guard lock(mutex);
                anchors[wd] = above;
                break;
            }
            if (above == above.root_path()) {
                break;
            }
        }
        // Made again while the folder above was being watched: its event
        // came too early to be seen.
        if (addRoot(root)) {
            addBelow(root);
            return true;
        }
        return false;
    }

    // Roots without a watch of their own.
    std::vector<fs::path> missingRoots() const {
        std::lock_guard lock(mutex);
        std::vector<fs::path> missing;
        for (const auto& [root, wd] : roots) {
            if (wd < 0) {
                missing.push_back(root);
            }
        }
        return missing;
    }

    // The root whose own watch `wd` is.
    std::optional<fs::path> rootOf(int wd) const {
        std::lock_guard lock(mutex);
        for (const auto& [root, watch] : roots) {
            if (watch == wd) {
                return root;
            }
        }
        return std::nullopt;
    }

    bool isAnchor(int wd) const {
        std::lock_guard lock(mutex);
        return anchors.contains(wd);
    }

    // A root moved away keeps its watches, which would follow it to its new
    // name: every folder of its tree is given up, and the root counts as
    // gone.
    void dropTree(const fs::path& root) {
        std::vector<int> dropped;
        {
            std::lock_guard lock(mutex);
            roots[root] = -1;
            for (auto it = folders.begin(); it != folders.end();) {
                const auto [end, _] =
                    std::mismatch(root.begin(), root.end(), it->second.begin(), it->second.end());
                if (end == root.end()) {
                    dropped.push_back(it->first);
                    it = folders.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const int wd : dropped) {
            ::inotify_rm_watch(fd, wd);
        }
    }

    // Watches every folder below `folder`; gives up early when the watcher
    // is being stopped.
    void addBelow(const fs::path& folder) {
        std::error_code error;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code typeError;
            if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
                if (stopRequested()) {
                    return;
                }
                add(it->path());
            }
        }
    }

    // The watch is gone; a root whose own watch it was counts as gone.
    void forget(int wd) {
        std::lock_guard lock(mutex);
        folders.erase(wd);
        anchors.erase(wd);
        for (auto& [root, watch] : roots) {
            if (watch == wd) {
                watch = -1;
            }
        }
    }

    std::optional<fs::path> folderOf(int wd) const {
        std::lock_guard lock(mutex);
        const auto it = folders.find(wd);
        return it == folders.end() ? std::nullopt : std::optional(it->second);
    }

    std::size_t count() const {
        std::lock_guard lock(mutex);
        return folders.size();
    }

    const int fd;
    const int stopFd;

private:
    bool stopRequested() const {
        pollfd stop{stopFd, POLLIN, 0};
        return ::poll(&stop, 1, 0) > 0 && (stop.revents & POLLIN);
    }

    mutable std::mutex mutex;
    std::map<int, fs::path> folders;
    // Every root with its own watch, -1 while it is gone.
    std::map<fs::path, int> roots;
    std::map<int, fs::path> anchors;
};

ClaudeFileWatcher::ClaudeFileWatcher(
    std::vector<fs::path> directories, double latency,
    std::shared_ptr<const SecurityScopedResourceAccessing> securityScopedAccess,
    std::function<void()> onChange)
    : directories_(std::move(directories)), latency_(latency),
      securityScopedAccess_(std::move(securityScopedAccess)), onChange_(std::move(onChange)) {}

ClaudeFileWatcher::~ClaudeFileWatcher() {
    stop();
}

bool ClaudeFileWatcher::start(Walk walk) {
    if (inotify_) {
        return true;
    }
    if (directories_.empty()) {
        return false;
    }
    if (securityScopedAccess_) {
        for (const auto& directory : directories_) {
            scopedAccesses_.push_back(securityScopedAccess_->access(directory));
        }
    }
    auto inotify = std::make_shared<Inotify>();
    bool anyWatched = false;
    std::vector<fs::path> walkBelow;
    if (inotify->valid()) {
        for (const auto& directory : directories_) {
            if (!inotify->addRoot(directory)) {
                continue;
            }
            anyWatched = true;
            if (walk == Walk::beforeStartReturns) {
                inotify->addBelow(directory);
            } else {
                walkBelow.push_back(directory);
            }
        }
    }
    if (!anyWatched) {
        releaseScopes();
        return false;
    }
    inotify_ = inotify;
    thread_ = std::thread(
        [this, inotify, walkBelow = std::move(walkBelow)]() mutable { run(inotify, std::move(walkBelow)); });
    return true;
}

void ClaudeFileWatcher::stop() {
    if (inotify_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(inotify_->stopFd, &one, sizeof one);
        if (thread_.joinable()) {
            thread_.join();
        }
        inotify_.reset();
    }
    releaseScopes();
}

void ClaudeFileWatcher::releaseScopes() {
    while (!scopedAccesses_.empty()) {
        auto access = std::move(scopedAccesses_.back());
        scopedAccesses_.pop_back();
        if (access.stopHandler) {
            access.stopHandler();
        }
    }
}

void ClaudeFileWatcher::run(std::shared_ptr<Inotify> inotify, std::vector<fs::path> walkBelow) {
    // A folder made during the walk is either listed by it or reported by
    // its parent's watch, which is in place before the parent is listed.
    for (const auto& root : walkBelow) {
        inotify->addBelow(root);
    }
    // A root missing now is watched once it is made.
    for (const auto& root : inotify->missingRoots()) {
        inotify->reestablish(root);
    }
    using Clock = std::chrono::steady_clock;
    const double seconds = std::isfinite(latency_) ? std::clamp(latency_, 0.0, 3600.0) : 0.0;
    ClaudeFileEventBatcher batcher(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        int timeout = -1;
        if (const auto due = batcher.deadline()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 3'600'000));
        }
        pollfd fds[2] = {{inotify->fd, POLLIN, 0}, {inotify->stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            return;
        }
        bool sawEvents = false;
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const ssize_t length = ::read(inotify->fd, buffer, sizeof buffer);
                if (length <= 0) {
                    break;
                }
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    if (inotify->isAnchor(event->wd)) {
                        // Only the way back to a root that is gone counts;
                        // other folders and files up here are no change.
                        const bool leadsBack =
                            (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO));
                        if (event->mask & IN_IGNORED) {
                            inotify->forget(event->wd);
                        }
                        if (leadsBack || (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
                            for (const auto& root : inotify->missingRoots()) {
                                sawEvents = inotify->reestablish(root) || sawEvents;
                            }
                        }
                        if (!inotify->folderOf(event->wd)) {
                            continue;
                        }
                    }
                    sawEvents = true;
                    if (event->mask & IN_IGNORED) {
                        const auto root = inotify->rootOf(event->wd);
                        inotify->forget(event->wd);
                        // Removed: watched again from above until it returns
                        // (it may be back already).
                        if (root) {
                            inotify->reestablish(*root);
                        }
                        continue;
                    }
                    if (event->mask & IN_MOVE_SELF) {
                        if (const auto root = inotify->rootOf(event->wd)) {
                            inotify->dropTree(*root);
                            inotify->reestablish(*root);
                            continue;
                        }
                    }
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                        event->len > 0) {
                        if (const auto parent = inotify->folderOf(event->wd)) {
                            inotify->addTree(*parent / event->name);
                        }
                    }
                }
            }
        }
        const auto now = Clock::now();
        const bool deliver = (sawEvents && batcher.eventsArrived(now)) || batcher.timePassed(now);
        if (deliver && onChange_) {
            onChange_();
        }
    }
}

std::vector<fs::path> ClaudeFileWatcher::watchedDirectories(const fs::path& home, const ExistsTest& exists) {
    std::vector<fs::path> folders;
    for (const fs::path& candidate :
         {home / ".claude" / "projects", home / ".config" / "claude" / "projects"}) {
        if (exists(candidate)) {
            folders.push_back(candidate);
        }
    }
    return folders;
}

bool ClaudeFileWatcher::defaultExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::string ClaudeFileWatcher::queueLabel() {
    return std::string(BuildInfo::bundleIdentifier) + ".claude-file-watch";
}

std::size_t ClaudeFileWatcher::watchedFolderCountForTest() const {
    return inotify_ ? inotify_->count() : 0;
}

} // namespace tb
