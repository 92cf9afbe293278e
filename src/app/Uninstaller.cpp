/*
 * Works out what an uninstall deletes and deletes it. layoutFor resolves the three per-user base
 * folders, and uninstallTargets turns them and the identifiers into an ordered list of Targets.
 * trustedAppBundleTargets accepts an installed bundle only when its Info.json names an allowed
 * identifier. remove deletes one Target through lstat and descriptor-relative calls so that no
 * symbolic link is followed, and validatedHome checks the home folder these paths start from.
 */
#include "app/Uninstaller.h"

#include "core/env/BuildInfo.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tb::Uninstaller {

namespace fs = std::filesystem;

namespace {

fs::path xdgFolder(const Environment& environment, const char* name, const fs::path& fallback) {
    const auto found = environment.find(name);
    // A relative or missing value falls back; XDG_DATA_HOME set to "data" gives home/.local/share.
    if (found != environment.end() && fs::path(found->second).is_absolute()) {
        return found->second;
    }
    return fallback;
}

// The folder name an identifier's files live under.
std::string productFolder(const std::string& bundleID) {
    // The legacy identifier has its own folder name; every other identifier shares the other one.
    return bundleID == legacyBundleIdentifier ? "Lanternfen" : "Tallybrook";
}

std::string commandName(const std::string& bundleID) {
    // The same split, for the command name under ~/.local/bin.
    return bundleID == legacyBundleIdentifier ? "lanternfen" : "tallybrook";
}

std::string errorText(int code) {
    return std::strerror(code);
}

// Empties and removes the folder `name` inside `parentFd`, staying on `device`.
// Returns 0 or the first error.
int removeTree(int parentFd, const char* name, dev_t device) {
    // O_NOFOLLOW makes the open fail when `name` is a symbolic link, so the walk never enters a
    // linked folder.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        const int code = errno;
        ::close(fd);
        return code;
    }
    int firstError = 0;
    // All names are read first and only then removed, so unlinking never changes the folder while
    // readdir is still going through it.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    // An error does not stop the loop. Later siblings are still removed, and only the first error
    // code is kept.
    for (const auto& child : names) {
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW reports a link to a folder as a link, so it is unlinked by the file
        // branch below and its target is left alone.
        if (::fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            firstError = firstError ? firstError : errno;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (info.st_dev != device) {
                firstError = firstError ? firstError : EXDEV; // a mount point: leave what lies there
                continue;
            }
            const int code = removeTree(fd, child.c_str(), device);
            firstError = firstError ? firstError : code;
        } else if (::unlinkat(fd, child.c_str(), 0) != 0) {
            firstError = firstError ? firstError : errno;
        }
    }
    ::closedir(folder);
    // The folder itself goes last. If anything was left inside, this fails too, but the earlier
    // and more telling error is the one returned.
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
        firstError = firstError ? firstError : errno;
    }
    return firstError;
}

} // namespace

Layout layoutFor(const fs::path& home, const Environment& environment) {
    return {xdgFolder(environment, "XDG_DATA_HOME", home / ".local" / "share"),
            xdgFolder(environment, "XDG_CONFIG_HOME", home / ".config"),
            xdgFolder(environment, "XDG_CACHE_HOME", home / ".cache")};
}

std::vector<Target> uninstallTargets(const Layout& layout, const std::vector<std::string>& bundleIDs) {
    using Kind = Target::Kind;
    // Both data folders are listed whatever identifiers are given.
    std::vector<Target> targets{{layout.dataHome / "Tallybrook", Kind::folder},
                                {layout.dataHome / "Lanternfen", Kind::folder}};
    for (const auto& id : bundleIDs) {
        targets.push_back({layout.configHome / productFolder(id) / (id + ".json"), Kind::file});
        targets.push_back({layout.cacheHome / id, Kind::folder});
        targets.push_back({layout.configHome / "autostart" / (id + ".desktop"), Kind::file});
    }
    // Identifiers that map to the same settings folder yield one folderIfEmpty target. These come
    // after the file targets, so a folder is emptied before its removal is tried.
    std::set<std::string> seen;
    for (const auto& id : bundleIDs) {
        const auto folder = layout.configHome / productFolder(id);
        if (seen.insert(folder.string()).second) {
            targets.push_back({folder, Kind::folderIfEmpty});
        }
    }
    return targets;
}

std::optional<fs::path> validatedHome(const fs::path& home) {
    if (home.empty() || !home.is_absolute()) {
        return std::nullopt;
    }
    fs::path normal = home.lexically_normal();
    // lexically_normal keeps a trailing slash as an empty filename; dropping it lets the root
    // check below see the real folder.
    if (normal.filename().empty() && normal.has_relative_path()) {
        normal = normal.parent_path(); // "/home/u/" names "/home/u"
    }
    // Rejects "/" and any path that is nothing but a root.
    if (normal == "/" || normal.relative_path().empty()) {
        return std::nullopt;
    }
    struct stat info {};
    // stat follows links, so a home given as a link is judged by the folder it points to, which
    // must be owned by the current user.
    if (::stat(normal.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return std::nullopt;
    }
    return normal;
}

std::optional<std::string> trustedBundleID(const fs::path& bundle,
                                           const std::vector<std::string>& allowedBundleIDs) {
    // A missing file, or one without the identifier key, gives nullopt.
    const auto info = BuildInfo::readInfoFile(bundle / "current" / "Info.json");
    const auto text = info ? BuildInfo::text(*info, BuildInfo::bundleIdentifierKey) : std::nullopt;
    if (!text) {
        return std::nullopt;
    }
    for (const auto& allowed : allowedBundleIDs) {
        if (*text == allowed) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> bundleOfExecutable(const fs::path& executable) {
    // <bundle>/versions/<version>/bin/<program>
    const fs::path bin = executable.parent_path();
    const fs::path version = bin.parent_path();
    const fs::path versions = version.parent_path();
    // For example, /h/.local/opt/B/versions/2/bin/app gives bin, then 2, then versions, and so the
    // bundle /h/.local/opt/B. Any other shape is rejected.
    if (bin.filename() != "bin" || versions.filename() != "versions" || version.filename().empty()) {
        return std::nullopt;
    }
    return versions.parent_path();
}

std::vector<AppBundle> trustedAppBundleTargets(const fs::path& home, const Layout& layout,
                                               const std::optional<fs::path>& runningExecutable,
                                               const std::vector<std::string>& allowedBundleIDs) {
    std::vector<fs::path> candidates;
    if (runningExecutable) {
        if (auto running = bundleOfExecutable(*runningExecutable)) {
            candidates.push_back(*running);
        }
    }
    candidates.push_back(home / ".local" / "opt" / "Tallybrook");
    candidates.push_back(home / ".local" / "opt" / "Lanternfen");
    std::vector<AppBundle> bundles;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        // Comparison uses normalized paths, so a running install that is also one of the fixed
        // locations is checked only once.
        if (!seen.insert(candidate.lexically_normal().string()).second) {
            continue;
        }
        const auto id = trustedBundleID(candidate, allowedBundleIDs);
        if (!id) {
            continue;
        }
        bundles.push_back({candidate, *id, home / ".local" / "bin" / commandName(*id),
                           layout.dataHome / "applications" / (*id + ".desktop")});
    }
    return bundles;
}

const char* rawValue(Removal::Result result) {
    switch (result) {
    case Removal::Result::removed:
        return "removed";
    case Removal::Result::absent:
        return "absent";
    case Removal::Result::linkRemoved:
        return "link-removed";
    case Removal::Result::kept:
        return "kept";
    case Removal::Result::failed:
        break;
    }
    return "failed";
}

Removal remove(const Target& target) {
    const fs::path& path = target.path;
    struct stat info {};
    // lstat rather than stat, so the entry itself is judged and not what a link points to.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return {Removal::Result::absent, ""};
        }
        return {Removal::Result::failed, errorText(errno)};
    }
    if (S_ISLNK(info.st_mode)) {
        if (::unlink(path.c_str()) != 0) {
            return {Removal::Result::failed, errorText(errno)};
        }
        return {Removal::Result::linkRemoved, ""};
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) != 0) {
            return {Removal::Result::failed, errorText(errno)};
        }
        return {Removal::Result::removed, ""};
    }
    const fs::path parent = path.parent_path();
    // The parent is opened once, and the folder is then removed relative to that descriptor. Its
    // device from lstat confines the walk to one file system.
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        return {Removal::Result::failed, errorText(errno)};
    }
    int code = 0;
    if (target.kind == Target::Kind::folderIfEmpty) {
        if (::unlinkat(parentFd, path.filename().c_str(), AT_REMOVEDIR) != 0) {
            code = errno;
        }
    } else {
        code = removeTree(parentFd, path.filename().c_str(), info.st_dev);
    }
    ::close(parentFd);
    // rmdir on a non-empty folder reports ENOTEMPTY or EEXIST depending on the system. For
    // folderIfEmpty that means kept; for a full folder it falls through to failed.
    if (code == ENOTEMPTY || code == EEXIST) {
        if (target.kind == Target::Kind::folderIfEmpty) {
            return {Removal::Result::kept, ""};
        }
    }
    if (code != 0) {
        return {Removal::Result::failed, errorText(code)};
    }
    return {Removal::Result::removed, ""};
}

} // namespace tb::Uninstaller
