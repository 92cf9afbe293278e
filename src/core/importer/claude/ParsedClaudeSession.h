#pragma once

#include "core/importer/claude/ClaudeUsageEvent.h"

#include <optional>
#include <string>
#include <vector>

namespace tb {

// What one read of a Claude Code log yields.
struct ParsedClaudeSession {
    std::string sessionId;
    std::optional<std::string> title;
    std::optional<std::string> projectName;
    std::optional<std::string> cwd;
    std::optional<std::string> startedAt;
    std::optional<std::string> updatedAt;
    std::optional<std::string> lastModelId;
    std::vector<ClaudeUsageEvent> events; // in first-appearance order

    bool operator==(const ParsedClaudeSession&) const = default;
};

} // namespace tb
