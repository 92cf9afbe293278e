#pragma once

#include <cstdint>

namespace tb {

// What tells one log file from another that later took its name: the file's
// device and inode, and a hash of its first bytes (a file truncated and
// written again keeps its inode but not its first bytes).
struct FileIdentity {
    std::int64_t device = 0;
    std::int64_t inode = 0;
    // How many of the first bytes the hash covers (fewer when the file was shorter).
    std::int64_t headLength = 0;
    std::int64_t headHash = 0;

    bool operator==(const FileIdentity&) const = default;
};

} // namespace tb
