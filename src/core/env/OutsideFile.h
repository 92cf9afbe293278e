#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace tb {

// Files we read but do not own: the agents' credentials and databases, the
// settings, the update tool's keys and releases, release notes given on the
// command line. Any of them may be a FIFO nobody writes (whose open would
// wait forever), a link to /dev/zero (which never ends), a device whose open
// does something, or simply huge. So each is looked at before it is opened,
// opened without waiting, checked again on what was opened (a file swapped
// in between is not read), and read no further than a bound.
namespace OutsideFile {

enum class Links { follow, refuse };

inline constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

// An open regular file; closes on destruction.
class Opened {
public:
    Opened(int descriptor, const struct stat& status) : descriptor_(descriptor), status_(status) {}
    ~Opened();
    Opened(Opened&& other) noexcept;
    Opened& operator=(Opened&&) = delete;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    int descriptor() const { return descriptor_; }
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(descriptor_, -1); }
    // What fstat said of the opened file.
    const struct stat& status() const { return status_; }

private:
    int descriptor_;
    struct stat status_;
};

// The file opened for reading, when it is a regular file of at most
// `maximumSize` bytes; otherwise nothing, with `error` saying why: EISDIR for
// a folder, ELOOP for a link that may not be followed, EINVAL for anything
// else that is not a regular file, EFBIG for one too large.
std::optional<Opened> open(const std::filesystem::path& file, std::uint64_t maximumSize,
                           std::error_code& error, Links links = Links::follow);

// The rest of an opened file, refused (EFBIG) when more than `maximumSize`
// bytes come: the file may grow after the check.
std::optional<std::string> readRest(const Opened& file, std::size_t maximumSize, std::error_code& error);

// The whole file under the rules of `open`.
std::optional<std::string> read(const std::filesystem::path& file, std::size_t maximumSize,
                                std::error_code& error, Links links = Links::follow);

// Called with each file about to be opened, on the thread that opens it: a
// test sees which thread touches which file. Process-wide; empty to stop.
void setOpenObserver(std::function<void(const std::filesystem::path&)> observer);

} // namespace OutsideFile
} // namespace tb
