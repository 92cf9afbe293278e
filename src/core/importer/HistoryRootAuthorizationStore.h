#pragma once

#include "core/importer/HistoryRootKind.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tb {

class SettingsDomain;

// The folders the user granted a store build, kept as bookmarks in the
// settings domain under "historyRoots.<kind>.bookmark" (and the folder's path
// for display under "historyRoots.<kind>.path").
//
// A bookmark here is our own record of the folder's absolute path (Linux has
// no security-scoped bookmarks); it resolves while the folder exists and can
// be read. A bookmark whose path is not in normal form ("/a/./b", "/a/b/")
// resolves but is stale, and is renewed in normal form.
class HistoryRootAuthorizationStore final {
public:
    explicit HistoryRootAuthorizationStore(std::shared_ptr<SettingsDomain> defaults);

    // Built once, on the application's settings domain (the QA one when the
    // QA environment names it).
    static HistoryRootAuthorizationStore& shared();

    static std::string bookmarkKey(HistoryRootKind kind);
    static std::string pathKey(HistoryRootKind kind);

    // The bookmark data to store for `folder` (as the settings value of the
    // bookmark key), or nothing when it is not an absolute path.
    static std::optional<std::string> bookmarkData(const std::filesystem::path& folder);

    // The folder the stored bookmark points to; nothing when there is none or
    // it no longer resolves (the keys are then left as they are).
    std::optional<std::filesystem::path> resolvedURL(HistoryRootKind kind) const;

    // The kinds still to be picked for the tracked agents ("codex",
    // "claude"): codexHome, then claudeProjects when neither Claude folder resolves.
    std::vector<HistoryRootKind> missingRequiredKinds(const std::set<std::string>& providers) const;

    // The providers whose folders are all granted; unknown names always stay.
    std::set<std::string> authorizedProviders(const std::set<std::string>& providers) const;

    const std::shared_ptr<SettingsDomain>& defaults() const { return defaults_; }

private:
    std::shared_ptr<SettingsDomain> defaults_;
};

} // namespace tb
