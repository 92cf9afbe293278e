#include "core/importer/HistoryRootWalker.h"

#include "core/log/DeveloperLog.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <variant>

namespace tb::HistoryRootWalker {

namespace {

constexpr unsigned maximumThreads = 4;

// What one folder holds, in listing order: its files and its subfolders,
// each subfolder by its index among all folders of the walk.
struct Folder {
    std::string path;
    std::vector<std::variant<HistoryRootEntry, std::size_t>> items;
};

// The folders met so far, and the ones still to be read. A folder's slot is
// taken when it is met, so the walk's order never depends on which thread
// read which folder.
class Walk {
public:
    explicit Walk(const NameFilter& accept) : accept_(accept) {}

    // Adds a root to read; returns its folder's index.
    std::size_t addRoot(std::string root) {
        pending_.push_back(folders_.size());
        folders_.push_back(std::make_unique<Folder>());
        folders_.back()->path = std::move(root);
        return pending_.back();
    }

    // Reads folders until none is pending and none is being read.
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !pending_.empty() || busy_ == 0; });
            if (pending_.empty()) {
                return;
            }
            const std::size_t index = pending_.front();
            pending_.pop_front();
            Folder& folder = *folders_[index];
            ++busy_;
            lock.unlock();
            try {
                read(folder);
            } catch (...) {
                // Out of memory, say: the walk stops, and walk() rethrows.
                lock.lock();
                if (!failure_) {
                    failure_ = std::current_exception();
                }
                pending_.clear();
                lock.unlock();
            }
            lock.lock();
            --busy_;
            if (pending_.empty() && busy_ == 0) {
                wake_.notify_all();
            }
        }
    }

    // Rethrows what stopped the walk, once every thread is done.
    void rethrowFailure() const {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

    // The folders that could not be read, in the order they were met.
    std::vector<UnreadableFolder> unreadable() {
        std::sort(unreadable_.begin(), unreadable_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<UnreadableFolder> result;
        for (auto& [index, folder] : unreadable_) {
            result.push_back(std::move(folder));
        }
        return result;
    }

    std::vector<HistoryRootEntry> files(std::size_t root) {
        std::vector<HistoryRootEntry> result;
        collect(root, result);
        return result;
    }

private:
    void noteUnreadable(const std::string& path, int error) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::size_t index = 0;
        while (index < folders_.size() && folders_[index]->path != path) {
            ++index;
        }
        unreadable_.emplace_back(index, UnreadableFolder{path, std::generic_category().message(error)});
    }

    void read(Folder& folder) {
        const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // Passed over; one that is there but cannot be read is named.
            if (errno != ENOENT && errno != ENOTDIR) {
                noteUnreadable(folder.path, errno);
            }
            return;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
        if (!listing) {
            noteUnreadable(folder.path, errno);
            ::close(fd);
            return;
        }
        std::vector<std::string> subfolders;
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name(entry->d_name);
            if (name.empty() || name[0] == '.') {
                continue; // hidden, and "." and ".."
            }
            unsigned char type = entry->d_type;
            struct stat attributes {};
            bool examined = false;
            if (type == DT_UNKNOWN) {
                if (::fstatat(fd, entry->d_name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                examined = true;
                type = S_ISDIR(attributes.st_mode)   ? DT_DIR
                       : S_ISREG(attributes.st_mode) ? DT_REG
                                                     : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                subfolders.push_back(joined(folder.path, name));
                folder.items.emplace_back(std::size_t{0}); // the index is set below
                continue;
            }
            if (type != DT_REG || !accept_(name)) {
                continue;
            }
            // The entry itself, never what a link names.
            if (!examined && ::fstatat(fd, entry->d_name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (!S_ISREG(attributes.st_mode)) {
                continue;
            }
            folder.items.emplace_back(HistoryRootEntry{
                joined(folder.path, name), static_cast<std::int64_t>(attributes.st_size),
                millisecondsSinceEpoch(attributes.st_mtim.tv_sec, attributes.st_mtim.tv_nsec)});
        }
        if (subfolders.empty()) {
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        auto next = subfolders.begin();
        for (auto& item : folder.items) {
            if (std::holds_alternative<std::size_t>(item)) {
                std::get<std::size_t>(item) = folders_.size();
                pending_.push_back(folders_.size());
                folders_.push_back(std::make_unique<Folder>());
                folders_.back()->path = std::move(*next++);
            }
        }
        wake_.notify_all();
    }

    void collect(std::size_t index, std::vector<HistoryRootEntry>& result) {
        for (auto& item : folders_[index]->items) {
            if (auto* file = std::get_if<HistoryRootEntry>(&item)) {
                result.push_back(std::move(*file));
            } else {
                collect(std::get<std::size_t>(item), result);
            }
        }
    }

    // As std::filesystem::path appends a name: no separator after one.
    static std::string joined(const std::string& folder, std::string_view name) {
        std::string path;
        path.reserve(folder.size() + 1 + name.size());
        path = folder;
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path += name;
        return path;
    }

    const NameFilter& accept_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Owned one by one, so a folder being read never moves when others are met.
    std::vector<std::unique_ptr<Folder>> folders_;
    std::deque<std::size_t> pending_;
    unsigned busy_ = 0;
    std::exception_ptr failure_;
    std::vector<std::pair<std::size_t, UnreadableFolder>> unreadable_;
};

// A folder that cannot be read hides every log below it, so the developer
// log names it at every scan.
void logUnreadable(const std::vector<UnreadableFolder>& folders) {
    for (const UnreadableFolder& folder : folders) {
        DeveloperLogEventDetails details;
        details.result = "skipped";
        details.message = "history folder cannot be read: " + folder.path;
        details.fields = {{"path", folder.path}, {"error_message", folder.reason}};
        DeveloperLog::eventRecord("importer.scan.folder.unreadable", DeveloperLogLevel::warning, "importer",
                                  details);
    }
}

} // namespace

std::int64_t millisecondsSinceEpoch(std::int64_t seconds, std::int64_t nanoseconds) {
    const __int128 total = static_cast<__int128>(seconds) * 1'000'000'000 + nanoseconds;
    const __int128 milliseconds = total / 1'000'000; // truncated toward zero
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp<__int128>(milliseconds, lowest, highest));
}

std::vector<std::vector<HistoryRootEntry>> walk(const std::vector<std::filesystem::path>& roots,
                                                const NameFilter& accept, unsigned threads) {
    std::vector<UnreadableFolder> unreadable;
    auto result = walk(roots, accept, unreadable, threads);
    logUnreadable(unreadable);
    return result;
}

std::vector<std::vector<HistoryRootEntry>> walk(const std::vector<std::filesystem::path>& roots,
                                                const NameFilter& accept,
                                                std::vector<UnreadableFolder>& unreadable, unsigned threads) {
    Walk walk(accept);
    std::vector<std::optional<std::size_t>> started;
    for (const std::filesystem::path& root : roots) {
        struct stat attributes {};
        if (::stat(root.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode)) {
            started.push_back(walk.addRoot(root.string()));
        } else {
            started.push_back(std::nullopt); // a missing root lists nothing
        }
    }
    if (threads == 0) {
        threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, maximumThreads);
    }
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back([&walk] { walk.work(); });
        } catch (const std::system_error&) {
            break; // no more threads to be had: the others do the work
        }
    }
    walk.work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    walk.rethrowFailure();
    unreadable = walk.unreadable();
    std::vector<std::vector<HistoryRootEntry>> result;
    for (const auto& root : started) {
        result.push_back(root ? walk.files(*root) : std::vector<HistoryRootEntry>());
    }
    return result;
}

} // namespace tb::HistoryRootWalker
