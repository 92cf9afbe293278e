#pragma once

#include "core/importer/claude/ClaudeUsageTokenCounts.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tb {

// One assistant message's token usage as read from a Claude Code log, or the
// growth of such a message on a later local day.
struct ClaudeUsageEvent {
    std::string timestamp;
    std::string modelId; // trimmed, lower-cased
    std::int64_t inputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    std::int64_t cacheCreation5mTokens = 0;
    std::int64_t cacheCreation1hTokens = 0;
    std::int64_t outputTokens = 0;
    // The message's id, or "<id>#tallybrook-day-delta:<day>" for a day's growth.
    std::optional<std::string> messageId;
    // The session that made the request, as the line names it: a forked or
    // resumed log copies earlier messages and marks them with their origin.
    std::optional<std::string> requestSessionId;

    ClaudeUsageTokenCounts counts() const {
        return {inputTokens,           cacheReadTokens,       cacheCreationTokens,
                cacheCreation5mTokens, cacheCreation1hTokens, outputTokens};
    }
    void setCounts(const ClaudeUsageTokenCounts& counts) {
        inputTokens = counts.inputTokens;
        cacheReadTokens = counts.cacheReadTokens;
        cacheCreationTokens = counts.cacheCreationTokens;
        cacheCreation5mTokens = counts.cacheCreation5mTokens;
        cacheCreation1hTokens = counts.cacheCreation1hTokens;
        outputTokens = counts.outputTokens;
    }
    // Input + cache read + cache creation + output: what every comparison uses.
    std::int64_t total() const { return counts().total(); }

    bool operator==(const ClaudeUsageEvent&) const = default;
};

} // namespace tb
