/*
 * Finds the Codex home folder and lists the rollout logs below its two bucket folders.
 * defaultCodexHome tries a QA override first, then, in the store build, only the authorised
 * folder, then the CODEX_HOME variable, then .codex in the home folder. scan and walk pass their
 * roots with the rollout name filter to HistoryRootWalker. Each entry it returns becomes a
 * SessionFile carrying its bucket label.
 */
#include "core/importer/codex/SessionScanner.h"

#include "core/env/LocalQAEnvironment.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "core/importer/HistoryRootWalker.h"

#include <pwd.h>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tb::SessionScanner {

namespace {

struct Bucket {
    const char* folder;
    const char* label;
};

// scan pairs the walker's result lists with this array by position, so this order sets both the
// folder order and the label order of the output.
constexpr Bucket buckets[] = {{"sessions", "active"}, {"archived_sessions", "archived"}};

// Expands a leading '~' to the current home folder and '~name' to that account's home folder
// through the password database; any other path is returned as written.
std::filesystem::path expandTilde(const std::string& path, const Environment& environment) {
    if (path.empty() || path[0] != '~') {
        return path;
    }
    const auto slash = path.find('/');
    // The name runs from after the tilde to the first slash, or to the end; rest is what follows
    // that slash, so '~' and '~/' both yield the bare home folder.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    std::filesystem::path home;
    if (user.empty()) {
        home = ProcessEnvironment::homeDirectory(environment);
    } else {
        // getpwnam_r stores the entry's strings in this buffer; a buffer that is too small makes
        // the call fail, and the path is then kept unexpanded.
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
            found == nullptr || found->pw_dir == nullptr) {
            return path; // an unknown user keeps the text as written
        }
        home = found->pw_dir;
    }
    return rest.empty() ? home : home / rest;
}

bool isRolloutName(std::string_view name) {
    constexpr std::string_view prefix = "rollout-";
    constexpr std::string_view extension = ".jsonl";
    return name.size() > extension.size() && name.starts_with(prefix) && name.ends_with(extension);
}

} // namespace

std::optional<std::filesystem::path> defaultCodexHome(DistributionChannel distribution,
                                                      const AuthorizedCodexHome& authorizedCodexHome,
                                                      const Environment& environment,
                                                      const Arguments& arguments) {
    if (auto qaHome = LocalQAEnvironment::codexHomeDirectory(environment, arguments)) {
        return qaHome;
    }
    if (distribution == DistributionChannel::appStore) {
        // The sandbox reaches only what the user authorised.
        return authorizedCodexHome ? authorizedCodexHome() : std::nullopt;
    }
    if (const auto found = environment.find("CODEX_HOME");
        found != environment.end() && !found->second.empty()) {
        std::error_code error;
        auto path = expandTilde(found->second, environment);
        // If the absolute form cannot be made, the expanded path is returned instead, and it may
        // still be relative.
        auto absolute = std::filesystem::absolute(path, error);
        return error ? path : absolute;
    }
    return ProcessEnvironment::homeDirectory(environment) / ".codex";
}

std::optional<std::filesystem::path> defaultCodexHome(DistributionChannel distribution,
                                                      const HistoryRootAuthorizationStore& authorizations,
                                                      const Environment& environment,
                                                      const Arguments& arguments) {
    // The lambda holds the store by reference; it is called only inside this call, so the store
    // need not outlive it.
    return defaultCodexHome(
        distribution, [&authorizations] { return authorizations.resolvedURL(HistoryRootKind::codexHome); },
        environment, arguments);
}

namespace {

// Moves each entry's path into the new SessionFile after the url is built from it, so the entries
// are left with emptied paths.
void append(std::vector<SessionFile>& files, std::vector<HistoryRootEntry>& found,
            const std::string& bucket) {
    for (HistoryRootEntry& entry : found) {
        std::filesystem::path url(entry.path);
        files.push_back(SessionFile{
            .url = std::move(url),
            .path = std::move(entry.path),
            .fileSize = entry.fileSize,
            .fileMtimeMs = entry.fileMtimeMs,
            .bucket = bucket,
        });
    }
}

} // namespace

std::vector<SessionFile> scan(const std::filesystem::path& codexHome) {
    // Both buckets in one walk, so their folders are read side by side.
    std::vector<std::filesystem::path> roots;
    for (const auto& bucket : buckets) {
        roots.push_back(codexHome / bucket.folder);
    }
    // found[i] lists the files below roots[i], which is what lets the labels line up with their
    // folders.
    auto found = HistoryRootWalker::walk(roots, isRolloutName);
    std::vector<SessionFile> files;
    for (std::size_t i = 0; i < std::size(buckets); ++i) {
        append(files, found[i], buckets[i].label);
    }
    return files;
}

std::vector<SessionFile> walk(const std::filesystem::path& root, const std::string& bucket) {
    auto found = HistoryRootWalker::walk({root}, isRolloutName);
    std::vector<SessionFile> files;
    append(files, found.front(), bucket);
    return files;
}

} // namespace tb::SessionScanner
