#pragma once

#include "core/env/DistributionChannel.h"
#include "core/env/ProcessEnvironment.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tb {

class HistoryRootAuthorizationStore;

// One rollout log found on disk.
struct SessionFile {
    std::filesystem::path url; // as the listing delivered it
    std::string path;          // the key of the file's stored import state
    std::int64_t fileSize = 0;
    std::int64_t fileMtimeMs = 0; // truncated toward zero
    std::string bucket;           // "active" or "archived"

    bool operator==(const SessionFile&) const = default;
};

// Finds the Codex home and the rollout logs below it. Stateless; discovery
// reads folder listings and file attributes only, never a file.
namespace SessionScanner {

// The folder the user authorised for the Codex history in the store build,
// or nothing when none is authorised or it no longer resolves.
using AuthorizedCodexHome = std::function<std::optional<std::filesystem::path>()>;

// The QA Codex home, else in the store build the authorised folder (or none
// at all), else CODEX_HOME when set and not empty (a leading tilde expanded),
// else ".codex" in the user's home folder.
std::optional<std::filesystem::path> defaultCodexHome(DistributionChannel distribution,
                                                      const AuthorizedCodexHome& authorizedCodexHome,
                                                      const Environment& environment,
                                                      const Arguments& arguments);
// The same, with the folder the store granted for the Codex home.
std::optional<std::filesystem::path> defaultCodexHome(DistributionChannel distribution,
                                                      const HistoryRootAuthorizationStore& authorizations,
                                                      const Environment& environment,
                                                      const Arguments& arguments);

// Every "rollout-*.jsonl" regular file below "sessions" (active), then below
// "archived_sessions" (archived); hidden entries are skipped. Never fails:
// what cannot be listed or read is left out.
std::vector<SessionFile> scan(const std::filesystem::path& codexHome);

// The rollout logs below one bucket's folder.
std::vector<SessionFile> walk(const std::filesystem::path& root, const std::string& bucket);

} // namespace SessionScanner
} // namespace tb
