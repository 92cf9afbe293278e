#pragma once

#include "core/env/ProcessEnvironment.h"
#include "services/updater/Updater.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tb::updates {

struct InstallLocationCheck;

// The per-user install the updater replaces:
//   <root>/versions/<version>/{bin/tallybrook,Info.json,…}
//   <root>/current -> versions/<version>
// with the downloads kept in <root>/.downloads.
struct InstallLocation {
    std::filesystem::path root;

    std::filesystem::path versionsFolder() const { return root / "versions"; }
    std::filesystem::path currentLink() const { return root / "current"; }
    std::filesystem::path downloadsFolder() const { return root / ".downloads"; }
    // The program inside a version folder.
    static std::filesystem::path programIn(const std::filesystem::path& versionFolder) {
        return versionFolder / "bin" / "tallybrook";
    }

    // ~/.local/opt/Tallybrook of the environment's home.
    static std::filesystem::path perUserRoot(const Environment& environment);

    // Whether the program at `executable` (the resolved /proc/self/exe) runs
    // from `root`'s current version, and that install is the user's own:
    // every folder from the root down to the program, the `current` link and
    // the program itself owned by `uid` and writable by nobody else.
    static InstallLocationCheck check(const std::filesystem::path& executable,
                                      const std::filesystem::path& root, uid_t uid);
};

struct InstallLocationCheck {
    std::optional<InstallLocation> location;
    // Why the copy at the executable's path cannot be updated.
    std::string notUpdatableReason;
    NotUpdatableKind notUpdatableKind = NotUpdatableKind::other;
};

} // namespace tb::updates
