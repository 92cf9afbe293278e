#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tb {

// The history folders a store build must be granted, in their listing order.
enum class HistoryRootKind {
    codexHome,            // the Codex home, holding "sessions" and "archived_sessions"
    claudeProjects,       // ".claude/projects"
    claudeConfigProjects, // ".config/claude/projects"
};

inline constexpr std::array<HistoryRootKind, 3> allHistoryRootKinds = {
    HistoryRootKind::codexHome, HistoryRootKind::claudeProjects, HistoryRootKind::claudeConfigProjects};

// "codexHome", "claudeProjects", "claudeConfigProjects"; also the kind's id.
const char* rawValue(HistoryRootKind kind);
std::optional<HistoryRootKind> historyRootKindFromRawValue(std::string_view text);

// Tells whether a location is an existing folder.
using DirectoryExists = std::function<bool(const std::filesystem::path&)>;
bool directoryExistsOnDisk(const std::filesystem::path& location);

// The folder to store for `kind` when the user picked `picked`, or nothing
// when the pick does not fit the kind: a Claude kind accepts its "projects"
// folder or the folder holding it; the Codex home accepts the home itself, a
// folder holding its session folders, or the user's home folder above it.
std::optional<std::filesystem::path>
resolveSelectedFolder(HistoryRootKind kind, const std::filesystem::path& picked,
                      const DirectoryExists& directoryExists = directoryExistsOnDisk);

} // namespace tb
