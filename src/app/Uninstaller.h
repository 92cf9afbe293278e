#pragma once

#include "core/env/ProcessEnvironment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tb {

// The path arithmetic and the careful deletions of the uninstall.
namespace Uninstaller {

inline constexpr const char* legacyBundleIdentifier = "io.lanternfen.Lanternfen";

struct Target {
    enum class Kind { file, folder, folderIfEmpty };
    std::filesystem::path path;
    Kind kind;
    friend bool operator==(const Target&, const Target&) = default;
};

// The user's folders that the targets live in.
struct Layout {
    std::filesystem::path dataHome;
    std::filesystem::path configHome;
    std::filesystem::path cacheHome;
};

// XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME when absolute, else the
// standard folders under `home`.
Layout layoutFor(const std::filesystem::path& home, const Environment& environment);

// Both data folders; then per identifier its settings file, its cache folder
// and its login item; last the two settings folders, removed only when empty.
std::vector<Target> uninstallTargets(const Layout& layout, const std::vector<std::string>& bundleIDs);

// The home folder to clean: `home` when it is absolute, exists, is a folder
// owned by this user and is not "/"; else nothing.
std::optional<std::filesystem::path> validatedHome(const std::filesystem::path& home);

// The identifier an installed copy's "current/Info.json" names, when it is
// one of the allowed ones.
std::optional<std::string> trustedBundleID(const std::filesystem::path& bundle,
                                           const std::vector<std::string>& allowedBundleIDs);

// The per-user install that holds `executable` (…/<name>/versions/<v>/bin/…),
// if it lies in one.
std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable);

// A bundle to recycle, with its command link and menu entry.
struct AppBundle {
    std::filesystem::path bundle;
    std::string bundleID;
    std::filesystem::path commandLink; // ~/.local/bin/<command>, removed only when it points into the bundle
    std::filesystem::path desktopEntry;
    friend bool operator==(const AppBundle&, const AppBundle&) = default;
};

// The running copy's install (when it is one), then ~/.local/opt/Tallybrook
// and ~/.local/opt/Lanternfen, each once and only when its Info.json names
// an allowed identifier. Package copies and build trees never qualify.
std::vector<AppBundle> trustedAppBundleTargets(const std::filesystem::path& home, const Layout& layout,
                                               const std::optional<std::filesystem::path>& runningExecutable,
                                               const std::vector<std::string>& allowedBundleIDs);

struct Removal {
    // kept: a settings folder that still holds other files (a QA suite's).
    enum class Result { removed, absent, linkRemoved, kept, failed };
    Result result = Result::absent;
    std::string error; // for failed
};
const char* rawValue(Removal::Result result);

// Deletes one target without ever following a link: a link is removed as a
// link (its target is spared), a folder is walked through descriptors and
// never left for another file system (what lies there stays, and the
// removal fails).
Removal remove(const Target& target);

} // namespace Uninstaller
} // namespace tb
