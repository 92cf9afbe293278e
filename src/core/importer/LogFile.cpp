/*
 * Opens a log through OutsideFile without following links and records the size, device and inode
 * taken at opening. The descriptor stays open until destruction. identity() and matches() hash the
 * file's head through headHash. headHash uses pread from offset 0, so the descriptor's own offset,
 * from which fd() readers continue, is left untouched.
 */
#include "core/importer/LogFile.h"

#include "core/env/OutsideFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tb {

LogFile::LogFile(const std::filesystem::path& path) {
    std::error_code error;
    auto opened = OutsideFile::open(path, OutsideFile::unbounded, error, OutsideFile::Links::refuse);
    if (!opened) {
        // An invalid_argument or is_a_directory error is reported as "not a regular file"; any
        // other error is reported as "cannot open the file".
        throw std::system_error(error,
                                error == std::errc::invalid_argument || error == std::errc::is_a_directory
                                    ? "not a regular file"
                                    : "cannot open the file");
    }
    const struct stat& attributes = opened->status();
    size_ = static_cast<std::int64_t>(attributes.st_size);
    device_ = static_cast<std::int64_t>(attributes.st_dev);
    inode_ = static_cast<std::int64_t>(attributes.st_ino);
    fd_ = opened->release();
}

LogFile::~LogFile() {
    ::close(fd_); // an error on closing changes nothing read
}

std::int64_t LogFile::headHash(std::int64_t length, std::int64_t& hashed) const {
    // A negative length hashes nothing.
    std::vector<char> head(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    std::size_t have = 0;
    while (have < head.size()) {
        const ssize_t count = ::pread(fd_, head.data() + have, head.size() - have, static_cast<off_t>(have));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A file shorter than length, or a read error, stops the loop early; hashed then reports
        // fewer bytes than asked.
        if (count <= 0) {
            break;
        }
        have += static_cast<std::size_t>(count);
    }
    hashed = static_cast<std::int64_t>(have);
    // FNV-1a: stable across builds and runs, as a stored value must be.
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < have; ++i) {
        hash = (hash ^ static_cast<unsigned char>(head[i])) * 1099511628211ull;
    }
    std::int64_t stored = 0;
    // The unsigned hash's bits are copied unchanged into a signed value that fits a 64-bit integer
    // column.
    std::memcpy(&stored, &hash, sizeof stored);
    return stored;
}

FileIdentity LogFile::identity() const {
    std::int64_t hashed = 0;
    // A 100-byte file hashes 100 bytes; a 10000-byte file hashes its first 4096.
    const std::int64_t hash = headHash(std::min(size_, headLength), hashed);
    return FileIdentity{device_, inode_, hashed, hash};
}

bool LogFile::matches(const FileIdentity& stored) const {
    // A file smaller than its stored head cannot be the same one. A file stored at 100 bytes that
    // has grown to 500 still hashes only its first 100 bytes, so appending keeps the match.
    if (stored.device != device_ || stored.inode != inode_ || stored.headLength > size_) {
        return false;
    }
    std::int64_t hashed = 0;
    const std::int64_t hash = headHash(stored.headLength, hashed);
    return hashed == stored.headLength && hash == stored.headHash;
}

} // namespace tb
