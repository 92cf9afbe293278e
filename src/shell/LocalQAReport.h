#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tb {

struct LocalQASettingsReport {
    std::string language = "en";
    std::vector<std::string> enabledProviders;
    std::vector<std::string> menuBarIconProviders;
    std::string menuBarLabelStyle;
    std::string quotaDisplayMode;
    bool showDockIconForWindows = false;
    bool developerModeEnabled = false;
    std::int64_t pollIntervalSeconds = 0;
    bool operator==(const LocalQASettingsReport&) const = default;
};

struct LocalQAWindowReport {
    std::string title;
    std::optional<std::string> identifier;
    bool isVisible = false;
    bool isKeyWindow = false;
    bool operator==(const LocalQAWindowReport&) const = default;
};

struct LocalQAMenuBarReport {
    std::int64_t codexEvents = 0;
    std::int64_t codexSessions = 0;
    std::int64_t codexTokens = 0;
    std::int64_t claudeEvents = 0;
    std::int64_t claudeSessions = 0;
    std::int64_t claudeTokens = 0;
    bool operator==(const LocalQAMenuBarReport&) const = default;
};

// The state report a QA run leaves for the harness that started it.
struct LocalQAReport {
    static constexpr const char* fileName = "app-state.json";

    std::string generatedAt;
    std::int64_t pid = 0;
    std::string bundleIdentifier = "unknown";
    std::vector<std::string> qaSteps;
    std::string databasePath;
    std::string developerLogPath;
    std::string statusItemVisibility;
    std::optional<std::string> lastError;
    LocalQASettingsReport settings;
    std::vector<LocalQAWindowReport> windows;
    std::optional<LocalQAMenuBarReport> menuBar;
    bool operator==(const LocalQAReport&) const = default;

    // Pretty JSON with sorted keys; absent optionals are left out, never
    // null; text that is not UTF-8 (a byte path, a title) is replaced
    // rather than failing the report.
    std::string encoded() const;
    // Throws std::runtime_error on a malformed or mistyped document.
    static LocalQAReport decoded(const std::string& json);

    // Writes app-state.json into `folder`, creating it (0700) with its
    // parents. The folder must be this user's own and writable by no one
    // else, and the file is replaced whole (a private temporary file,
    // synced, renamed over it): a reader never sees half a report, a failed
    // write leaves the previous one, and nothing is written through a link.
    // Throws std::system_error naming the folder or file.
    void write(const std::filesystem::path& folder) const;
};

} // namespace tb
