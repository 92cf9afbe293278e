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

} // namespace tb
