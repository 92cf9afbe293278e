/*
 * Opens and reads files whose paths come from outside the program, refusing directories,
 * non-regular files, files over a size cap and, when asked, links, with the reason given as a
 * POSIX error code. open checks the path's metadata before opening and the descriptor's after, so
 * a file swapped in between is still refused; readRest then reads to the end under the same cap.
 * An optional process-wide observer, replaced under a mutex, is told of every path before it is
 * opened.
 */
#include "core/env/OutsideFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace tb::OutsideFile {

namespace {

std::mutex observerMutex;
// A shared_ptr so that notifyObserver can copy it under the lock and call it after releasing the
// lock; a callback may then run while setOpenObserver replaces the observer.
std::shared_ptr<const std::function<void(const std::filesystem::path&)>> observer;

void notifyObserver(const std::filesystem::path& file) {
    std::shared_ptr<const std::function<void(const std::filesystem::path&)>> current;
    {
        std::lock_guard lock(observerMutex);
        current = observer;
    }
    if (current && *current) {
        (*current)(file);
    }
}

// Why `status` is not a file we read, or 0 when it is one.
int refusal(const struct stat& status, std::uint64_t maximumSize) {
    // The first matching check sets the code: a directory gives EISDIR, a link ELOOP, a FIFO,
    // socket or device EINVAL, and only a regular file is size-checked, e.g. 2 MiB against a 1 MiB
    // cap gives EFBIG.
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    if (S_ISLNK(status.st_mode)) {
        return ELOOP;
    }
    if (!S_ISREG(status.st_mode)) {
        return EINVAL;
    }
    if (static_cast<std::uint64_t>(status.st_size) > maximumSize) {
        return EFBIG;
    }
    return 0;
}

} // namespace

Opened::~Opened() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

Opened::Opened(Opened&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), status_(other.status_) {}

std::optional<Opened> open(const std::filesystem::path& file, std::uint64_t maximumSize,
                           std::error_code& error, Links links) {
    error.clear();
    notifyObserver(file);
    const auto fail = [&error](int code) -> std::optional<Opened> {
        error.assign(code, std::generic_category());
        return std::nullopt;
    };
    // Looked at first: opening a device may do something by itself.
    struct stat before {};
    const int looked =
        links == Links::follow ? ::stat(file.c_str(), &before) : ::lstat(file.c_str(), &before);
    if (looked != 0) {
        return fail(errno);
    }
    if (const int why = refusal(before, maximumSize)) {
        return fail(why);
    }
    // Without waiting, in case a FIFO took the file's place since.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse) {
        flags |= O_NOFOLLOW;
    }
    const int descriptor = ::open(file.c_str(), flags);
    if (descriptor < 0) {
        return fail(errno);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int code = errno;
        ::close(descriptor);
        return fail(code);
    }
    // Judges the file actually opened, so something that replaced the path after the first check,
    // or grew past the cap, is refused here.
    if (const int why = refusal(status, maximumSize)) {
        ::close(descriptor);
        return fail(why);
    }
    return Opened(descriptor, status);
}

std::optional<std::string> readRest(const Opened& file, std::size_t maximumSize, std::error_code& error) {
    error.clear();
    std::string text;
    text.reserve(std::min(static_cast<std::size_t>(file.status().st_size), maximumSize));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error.assign(errno, std::generic_category());
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        // Example: cap 1 MiB with 1,048,000 bytes held, a further 1,000-byte read would pass the
        // cap, so the result is EFBIG, not a truncated text.
        if (text.size() + static_cast<std::size_t>(got) > maximumSize) {
            error.assign(EFBIG, std::generic_category());
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> read(const std::filesystem::path& file, std::size_t maximumSize,
                                std::error_code& error, Links links) {
    const auto opened = open(file, maximumSize, error, links);
    if (!opened) {
        return std::nullopt;
    }
    return readRest(*opened, maximumSize, error);
}

void setOpenObserver(std::function<void(const std::filesystem::path&)> newObserver) {
    auto shared = newObserver ? std::make_shared<const std::function<void(const std::filesystem::path&)>>(
                                    std::move(newObserver))
                              : nullptr;
    std::lock_guard lock(observerMutex);
    observer = std::move(shared);
}

} // namespace tb::OutsideFile
