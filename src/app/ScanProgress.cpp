/*
 * Combines the per-provider import reports into one scan progress. Counts are summed with negative
 * values treated as 0 and the total capped at INT64_MAX. The current file is taken from the first
 * provider, by name, whose file is not blank.
 */
#include "app/ScanProgress.h"

#include <algorithm>
#include <string_view>

namespace tb {
namespace {

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

std::int64_t saturatingAdd(std::int64_t sum, std::int64_t value) {
    // For example, a sum of INT64_MAX - 1 plus 5 stays at INT64_MAX instead of overflowing. A
    // value of -3 adds nothing.
    const std::int64_t part = std::max<std::int64_t>(0, value);
    return sum > INT64_MAX - part ? INT64_MAX : sum + part;
}

} // namespace

ScanProgress ScanProgress::aggregate(const std::map<std::string, ScanProviderProgress>& states, Phase phase) {
    ScanProgress progress;
    progress.phase = phase;
    // The map is ordered by provider name, so "claude" comes before "codex".
    for (const auto& [provider, state] : states) {
        progress.completedFiles = saturatingAdd(progress.completedFiles, state.completedFiles);
        progress.totalFiles = saturatingAdd(progress.totalFiles, state.totalFiles);
        // Once a file is chosen, later providers never replace it.
        if (!progress.currentFile && state.currentFile && !isBlank(*state.currentFile)) {
            progress.currentFile = state.currentFile;
        }
    }
    return progress;
}

} // namespace tb
