#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tb {

// One progress report of a running scan. A plain value: safe to hand between
// threads.
struct ScanProgressUpdate {
    std::string provider; // "codex" or "claude"
    std::int64_t completedFiles = 0;
    std::int64_t totalFiles = 0;
    // File name (not the path) of the file about to be read; absent when none is left.
    std::optional<std::string> currentFile;

    bool operator==(const ScanProgressUpdate&) const = default;
};

// Called by a scan on its worker thread; the scan waits for each call to
// return, so reports arrive one at a time and in order.
using ScanProgressCallback = std::function<void(const ScanProgressUpdate&)>;

// Asked between two files (never inside one's transaction: a file is written
// whole or not at all); true ends the scan early, as cancelled. Must be safe to
// call from the scan's thread while another thread asks for the stop.
using ScanCancellation = std::function<bool()>;

} // namespace tb
