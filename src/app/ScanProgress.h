#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tb {

// The latest progress report of one provider's import.
struct ScanProviderProgress {
    std::int64_t completedFiles = 0;
    std::int64_t totalFiles = 0;
    std::optional<std::string> currentFile;

    bool operator==(const ScanProviderProgress&) const = default;
};

// The published progress of a running scan.
struct ScanProgress {
    enum class Phase { discovering, indexing, pricing };

    Phase phase = Phase::discovering;
    std::int64_t completedFiles = 0;
    std::int64_t totalFiles = 0;
    std::optional<std::string> currentFile;

    bool operator==(const ScanProgress&) const = default;

    // Sums over the providers (negative counts as 0); the file of the first
    // provider, by name, whose file is not blank, shown as reported.
    static ScanProgress aggregate(const std::map<std::string, ScanProviderProgress>& states, Phase phase);
};

} // namespace tb
