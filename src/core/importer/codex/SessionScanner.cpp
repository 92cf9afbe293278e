#include "core/importer/codex/SessionScanner.h"

#include "core/env/LocalQAEnvironment.h"
#include "core/importer/HistoryRootAuthorizationStore.h"

#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tb::SessionScanner {

namespace {

struct Bucket {
    const char* folder;
    const char* label;
};

constexpr Bucket buckets[] = {{"sessions", "active"}, {"archived_sessions", "archived"}};

std::filesystem::path expandTilde(const std::string& path, const Environment& environment) {
    if (path.empty() || path[0] != '~') {
        return path;
    }
    const auto slash = path.find('/');
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    std::filesystem::path home;
    if (user.empty()) {
        home = ProcessEnvironment::homeDirectory(environment);
    } else {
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

bool isRolloutName(const std::string& name) {
    constexpr std::string_view prefix = "rollout-";
    constexpr std::string_view extension = ".jsonl";
    return name.size() > extension.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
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
        auto absolute = std::filesystem::absolute(path, error);
        return error ? path : absolute;
    }
    return ProcessEnvironment::homeDirectory(environment) / ".codex";
}

std::optional<std::filesystem::path> defaultCodexHome(DistributionChannel distribution,
                                                      const HistoryRootAuthorizationStore& authorizations,
                                                      const Environment& environment,
                                                      const Arguments& arguments) {
    return defaultCodexHome(
        distribution, [&authorizations] { return authorizations.resolvedURL(HistoryRootKind::codexHome); },
        environment, arguments);
}

std::vector<SessionFile> scan(const std::filesystem::path& codexHome) {
    std::vector<SessionFile> files;
    for (const auto& bucket : buckets) {
        auto found = walk(codexHome / bucket.folder, bucket.label);
        files.insert(files.end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
    }
    return files;
}

std::vector<SessionFile> walk(const std::filesystem::path& root, const std::string& bucket) {
    std::vector<SessionFile> files;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(root, error))) {
        return files;
    }
    std::filesystem::recursive_directory_iterator entries(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) {
        return files;
    }
    const std::filesystem::recursive_directory_iterator end;
    while (entries != end) {
        const auto& entry = *entries;
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] == '.') {
            entries.disable_recursion_pending(); // a hidden folder is not entered
        } else if (isRolloutName(name)) {
            struct stat attributes {};
            if (::lstat(entry.path().c_str(), &attributes) == 0 && S_ISREG(attributes.st_mode)) {
                const std::int64_t nanoseconds =
                    static_cast<std::int64_t>(attributes.st_mtim.tv_sec) * 1'000'000'000 +
                    attributes.st_mtim.tv_nsec;
                files.push_back(SessionFile{
                    .url = entry.path(),
                    .path = entry.path().string(),
                    .fileSize = static_cast<std::int64_t>(attributes.st_size),
                    .fileMtimeMs = nanoseconds / 1'000'000, // integer division truncates toward zero
                    .bucket = bucket,
                });
            }
        }
        entries.increment(error);
        if (error) {
            break; // the listing cannot go on; keep what was found
        }
    }
    return files;
}

} // namespace tb::SessionScanner
