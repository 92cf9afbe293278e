#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// One regular file found below a history root.
struct HistoryRootEntry {
    std::string path;             // the root's path joined with the names below it
    std::int64_t fileSize = 0;    // bytes
    std::int64_t fileMtimeMs = 0; // milliseconds since 1970, truncated toward zero
};

// A folder below a root that is there but cannot be read.
struct UnreadableFolder {
    std::string path;
    std::string reason; // the system's description of the error
};

// Lists the log files below a history root with their sizes and modification
// times. A rescan mostly finds nothing new, so the listing is the whole cost
// of an unchanged file: every folder is read once, every file is examined
// relative to its open folder, and folders are read on several threads.
namespace HistoryRootWalker {

// Decides from a file's name whether it is listed.
using NameFilter = std::function<bool(std::string_view name)>;

// For each root, every regular file below it whose name passes `accept`, in the order a
// depth-first walk of the folder listings meets them (a folder's entries in
// the order the file system returns them, a subfolder's files where the
// subfolder is met). Hidden entries are skipped and hidden folders not
// entered; links are neither listed nor followed (the root itself may be a
// link). A folder that cannot be read is passed over, and a warning naming
// it goes to the developer log. Never fails: a missing root lists nothing.
// `threads` 0 picks a count from the machine.
std::vector<std::vector<HistoryRootEntry>> walk(const std::vector<std::filesystem::path>& roots,
                                                const NameFilter& accept, unsigned threads = 0);

// The same without logging: the folders that could not be read go to
// `unreadable`, in walk order.
std::vector<std::vector<HistoryRootEntry>> walk(const std::vector<std::filesystem::path>& roots,
                                                const NameFilter& accept,
                                                std::vector<UnreadableFolder>& unreadable,
                                                unsigned threads = 0);

// Milliseconds since 1970 of a file time, truncated toward zero.
std::int64_t millisecondsSinceEpoch(std::int64_t seconds, std::int64_t nanoseconds);

} // namespace HistoryRootWalker
} // namespace tb
