#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tb {

// What one import scan did, as both import engines report it to the
// application core. A plain value: safe to hand between threads.
struct ScanReport {
    std::int64_t scannedFiles = 0;
    std::int64_t changedFiles = 0;
    std::int64_t importedSessions = 0;
    std::int64_t importedEvents = 0;
    std::int64_t importedRateLimitSamples = 0;
    // One text per failed file, in processing order, then any scope texts.
    std::vector<std::string> errors;
    // A store build could not open scoped access to a history folder.
    bool scopeUnavailable = false;
    // The scan was asked to stop and ended after the file it was writing;
    // the files after it wait for the next scan.
    bool cancelled = false;
    // Log lines read but left out (not JSON, a count out of range, a time
    // that cannot be read): why a total can be short of what a log holds.
    std::int64_t brokenLines = 0;

    // Every counter 0, no errors.
    static ScanReport empty() { return {}; }

    bool operator==(const ScanReport&) const = default;
};

} // namespace tb
