/*
 * Derives a log's session, and whether it lies under a "subagents" folder, by walking the
 * components of its path.
 */
#include "core/importer/claude/ClaudeFile.h"

namespace tb {

std::string ClaudeFile::sessionIdForPath(const std::filesystem::path& location) {
    std::filesystem::path previous;
    bool first = true;
    for (const std::filesystem::path& component : location) {
        // For "/r/proj/abc/subagents/x.jsonl" this gives "abc". A leading "subagents" has no
        // component before it, so the stem is used instead.
        if (component == "subagents" && !first) {
            return previous.string();
        }
        previous = component;
        first = false;
    }
    return location.stem().string();
}

bool ClaudeFile::isSubagentPath(const std::filesystem::path& location) {
    for (const std::filesystem::path& component : location) {
        if (component == "subagents") {
            return true;
        }
    }
    return false;
}

} // namespace tb
