/*
 * Decides whether the running program may update itself in place. It resolves the executable and
 * requires it to sit under the canonical target of <root>/current, which must be a folder directly
 * inside <root>/versions. It then checks owner and group or other write bits on that link and on
 * each folder from the program up to the root. A copy that fails the first test is sorted as a
 * package, a build tree or other.
 */
#include "services/updater/InstallLocation.h"

#include <sys/stat.h>

namespace tb::updates {

namespace fs = std::filesystem;

namespace {

// Purely lexical, and a path equal to the folder counts as inside. For example /usr2/x against
// /usr gives ../usr2/x and is outside, where a plain string-prefix test would call it inside.
bool isInside(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Why `path` is not this user's own, or nothing when it is.
std::optional<std::string> foreignOrShared(const fs::path& path, uid_t uid, bool followLink) {
    struct stat status {};
    const int result = followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) {
        return path.string() + " cannot be read";
    }
    if (status.st_uid != uid) {
        return path.string() + " belongs to another user";
    }
    // Only lstat can report a link, and a link's own mode bits are not judged; a followed path is
    // judged by its target's mode.
    if (!S_ISLNK(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return path.string() + " is writable by other users";
    }
    return std::nullopt;
}

// A build tree keeps its CMake cache in one of the folders above the program.
bool isInBuildTree(const fs::path& executable) {
    std::error_code error;
    // The filesystem root itself is never searched; a relative path's empty parent also ends the
    // loop.
    for (fs::path folder = executable.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        if (fs::exists(folder / "CMakeCache.txt", error)) {
            return true;
        }
    }
    return false;
}

} // namespace

fs::path InstallLocation::perUserRoot(const Environment& environment) {
    return ProcessEnvironment::homeDirectory(environment) / ".local" / "opt" / "Tallybrook";
}

InstallLocationCheck InstallLocation::check(const fs::path& executable, const fs::path& root, uid_t uid) {
    const InstallLocation location{root};
    std::error_code error;
    const fs::path program = fs::weakly_canonical(executable, error);
    if (error || program.empty()) {
        return {std::nullopt, "the running program's path cannot be resolved"};
    }
    // A missing or dangling link sets error and falls through to the classification below.
    const fs::path current = fs::canonical(location.currentLink(), error);
    if (error || !isInside(program, current)) {
        if (isInside(program, "/usr") || isInside(program, "/opt") || isInside(program, "/app") ||
            isInside(program, "/snap")) {
            return {std::nullopt, "the running copy at " + program.string() + " belongs to a package",
                    NotUpdatableKind::package};
        }
        if (isInBuildTree(program)) {
            return {std::nullopt, "the running copy at " + program.string() + " is a build tree",
                    NotUpdatableKind::buildTree};
        }
        return {std::nullopt, "the running copy at " + program.string() + " is not the per-user install in " +
                                  location.currentLink().string()};
    }
    const fs::path canonicalRoot = fs::canonical(root, error);
    // current must name a folder directly inside versions, not one nested deeper.
    if (error || current.parent_path() != canonicalRoot / "versions") {
        return {std::nullopt, location.currentLink().string() + " does not name a folder of " +
                                  location.versionsFolder().string()};
    }
    if (auto reason = foreignOrShared(location.currentLink(), uid, false)) {
        return {std::nullopt, *reason};
    }
    // Walks up from the resolved program through its version folder to the canonical root
    // inclusive. The self-parent test stops the walk at / should it never meet the root's parent.
    for (fs::path path = program; path != canonicalRoot.parent_path(); path = path.parent_path()) {
        if (auto reason = foreignOrShared(path, uid, true)) {
            return {std::nullopt, *reason};
        }
        if (path == path.parent_path()) {
            break;
        }
    }
    return {location, {}};
}

} // namespace tb::updates
