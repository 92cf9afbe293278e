#pragma once

#include "core/storage/FileIdentity.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tb {

// One Claude Code log found on disk.
struct ClaudeFile {
    std::filesystem::path url;
    std::string path; // the import-state key
    std::int64_t fileSize = 0;
    std::int64_t fileMtimeMs = 0;
    // The file a parse read, stored with the import state; unknown for a
    // listed file.
    std::optional<FileIdentity> identity;

    // The session the file belongs to by its place: for a log under a
    // "subagents" folder, the folder above it (the parent session's folder);
    // otherwise the file name without its extension.
    std::string sessionId() const { return sessionIdForPath(url); }

    static std::string sessionIdForPath(const std::filesystem::path& location);
    // Whether any component of the path is "subagents".
    static bool isSubagentPath(const std::filesystem::path& location);

    bool operator==(const ClaudeFile&) const = default;
};

} // namespace tb
