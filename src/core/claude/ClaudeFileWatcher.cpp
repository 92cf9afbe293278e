#include "core/claude/ClaudeFileWatcher.h"

#include "core/claude/ClaudeFileEventBatcher.h"
#include "core/env/BuildInfo.h"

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

    // Watches `folder` alone; false when it cannot be watched.
    bool add(const fs::path& folder) {
        const int wd = ::inotify_add_watch(fd, folder.c_str(), watchMask);
        if (wd < 0) {
            return false;
        }
        std::lock_guard lock(mutex);
        folders[wd] = folder;
        return true;
    }

    // Watches `folder` and every folder below it; false when `folder` itself
    // could not be watched.
    bool addTree(const fs::path& folder) {
        if (!add(folder)) {
            return false;
        }
        addBelow(folder);
        return true;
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

    void forget(int wd) {
        std::lock_guard lock(mutex);
        folders.erase(wd);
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
            if (walk == Walk::beforeStartReturns) {
                anyWatched = inotify->addTree(directory) || anyWatched;
            } else if (inotify->add(directory)) {
                anyWatched = true;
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
                    sawEvents = true;
                    if (event->mask & IN_IGNORED) {
                        inotify->forget(event->wd);
                        continue;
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
