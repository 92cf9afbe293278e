#pragma once

#include "core/storage/FileIdentity.h"

#include <cstdint>
#include <filesystem>

namespace tb {

// A log file opened for reading. The agents' folders are not ours: between
// listing and opening, a log may have become a pipe (whose open would wait
// for a writer forever), a link to a device that never ends, or anything
// else. So a log is opened without following a link and without waiting,
// must be a regular file, and is read no further than its size at opening.
class LogFile {
public:
    // The bytes the identity's hash covers.
    static constexpr std::int64_t headLength = 4096;

    // Throws std::system_error when the path cannot be opened or is not a
    // regular file.
    explicit LogFile(const std::filesystem::path& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    int fd() const { return fd_; }
    // The size seen at opening.
    std::int64_t size() const { return size_; }

    // Device, inode and the hash of the first bytes (up to headLength).
    FileIdentity identity() const;
    // Whether this is the file `stored` was taken from: same device and
    // inode, and the same first `stored.headLength` bytes.
    bool matches(const FileIdentity& stored) const;

private:
    // The hash of the first `length` bytes; `hashed` tells how many there were.
    std::int64_t headHash(std::int64_t length, std::int64_t& hashed) const;

    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t device_ = 0;
    std::int64_t inode_ = 0;
};

} // namespace tb
