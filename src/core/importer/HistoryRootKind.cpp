/*
 * Maps each history root kind to and from its text id, and turns a folder the user picked into the
 * folder stored for that kind, probing for subfolders through a replaceable existence test.
 */
#include "core/importer/HistoryRootKind.h"

#include <system_error>

namespace tb {

namespace fs = std::filesystem;

const char* rawValue(HistoryRootKind kind) {
    switch (kind) {
    case HistoryRootKind::codexHome:
        return "codexHome";
    case HistoryRootKind::claudeProjects:
        return "claudeProjects";
    case HistoryRootKind::claudeConfigProjects:
        return "claudeConfigProjects";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

std::optional<HistoryRootKind> historyRootKindFromRawValue(std::string_view text) {
    for (HistoryRootKind kind : allHistoryRootKinds) {
        if (text == rawValue(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

bool directoryExistsOnDisk(const fs::path& location) {
    // An error such as denied permission counts as no folder instead of throwing.
    std::error_code error;
    return fs::is_directory(location, error);
}

namespace {

// The last component, ignoring trailing separators ("/a/b/" gives "b").
std::string lastComponent(const fs::path& location) {
    fs::path trimmed = location;
    // A trailing separator leaves an empty filename, so parents are taken until a name appears; a
    // bare "/" ends with an empty name.
    while (!trimmed.has_filename() && trimmed.has_relative_path()) {
        trimmed = trimmed.parent_path();
    }
    return trimmed.filename().string();
}

} // namespace

std::optional<fs::path> resolveSelectedFolder(HistoryRootKind kind, const fs::path& picked,
                                              const DirectoryExists& directoryExists) {
    // An empty test falls back to directoryExistsOnDisk.
    const DirectoryExists& exists =
        directoryExists ? directoryExists : DirectoryExists(directoryExistsOnDisk);
    switch (kind) {
    case HistoryRootKind::claudeProjects:
    case HistoryRootKind::claudeConfigProjects:
        // A folder named "projects" is taken as is, unchecked; otherwise "~/.claude" gives
        // "~/.claude/projects" when that exists.
        if (lastComponent(picked) == "projects") {
            return picked;
        }
        if (exists(picked / "projects")) {
            return picked / "projects";
        }
        return std::nullopt;
    case HistoryRootKind::codexHome:
        if (lastComponent(picked) == ".codex") {
            return picked;
        }
        // A folder holding either session folder counts as the home under any name; only then is a
        // ".codex" child tried, so "/home/u" gives "/home/u/.codex".
        if (exists(picked / "sessions") || exists(picked / "archived_sessions")) {
            return picked;
        }
        if (exists(picked / ".codex") || exists(picked / ".codex" / "sessions") ||
            exists(picked / ".codex" / "archived_sessions")) {
            return picked / ".codex";
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tb
