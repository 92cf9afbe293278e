#include "core/importer/HistoryRootAuthorizationStore.h"

#include "core/env/Base64.h"

#include "core/env/SettingsDomain.h"
#include "core/importer/SecurityScopedResourceAccessing.h"

#include <array>
#include <string_view>

namespace tb {

namespace fs = std::filesystem;

namespace {

// Bookmark bytes: this header, then the folder's absolute path. Stored as
// Base64 text, since a path need not be valid UTF-8 and the settings file is JSON.
constexpr std::string_view bookmarkHeader = "tallybrook-bookmark-1\n";

// "/a/./b/" and "/a/b" name the same folder; the second is the normal form.
fs::path normalForm(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return fs::path(text);
}

} // namespace

HistoryRootAuthorizationStore::HistoryRootAuthorizationStore(std::shared_ptr<SettingsDomain> defaults)
    : defaults_(std::move(defaults)) {}

HistoryRootAuthorizationStore& HistoryRootAuthorizationStore::shared() {
    static HistoryRootAuthorizationStore store(SettingsDomain::application());
    return store;
}

std::string HistoryRootAuthorizationStore::bookmarkKey(HistoryRootKind kind) {
    return std::string("historyRoots.") + rawValue(kind) + ".bookmark";
}

std::string HistoryRootAuthorizationStore::pathKey(HistoryRootKind kind) {
    return std::string("historyRoots.") + rawValue(kind) + ".path";
}

std::optional<std::string> HistoryRootAuthorizationStore::bookmarkData(const fs::path& folder) {
    if (!folder.is_absolute()) {
        return std::nullopt;
    }
    std::string bytes(bookmarkHeader);
    bytes += folder.string();
    return Base64::encode(bytes);
}

std::optional<fs::path> HistoryRootAuthorizationStore::resolvedURL(HistoryRootKind kind) const {
    if (!defaults_) {
        return std::nullopt;
    }
    const std::optional<std::string> data = defaults_->stringValue(bookmarkKey(kind));
    if (!data) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = Base64::decode(*data);
    if (!bytes || std::string_view(*bytes).substr(0, bookmarkHeader.size()) != bookmarkHeader) {
        return std::nullopt;
    }
    const fs::path folder(bytes->substr(bookmarkHeader.size()));
    if (!folder.is_absolute() || !FoundationSecurityScopedResourceAccessing::isReadableDirectory(folder)) {
        return std::nullopt;
    }
    const fs::path normal = normalForm(folder);
    if (normal != folder) {
        // Renewal writes the folder's current form; the access it needs is
        // opened and closed as a pair, as any other user of the folder does.
        const FoundationSecurityScopedResourceAccessing accessing;
        SecurityScopedResourceAccess access = accessing.access(normal);
        if (const std::optional<std::string> fresh = bookmarkData(normal)) {
            defaults_->set(bookmarkKey(kind), *fresh);
        }
        try {
            defaults_->set(pathKey(kind), normal.string());
        } catch (const std::exception&) {
            // A path that is not UTF-8 cannot be shown from the settings file.
        }
        if (access.stopHandler) {
            access.stopHandler();
        }
    }
    return normal;
}

std::vector<HistoryRootKind>
HistoryRootAuthorizationStore::missingRequiredKinds(const std::set<std::string>& providers) const {
    std::vector<HistoryRootKind> missing;
    if (providers.count("codex") && !resolvedURL(HistoryRootKind::codexHome)) {
        missing.push_back(HistoryRootKind::codexHome);
    }
    if (providers.count("claude") && !resolvedURL(HistoryRootKind::claudeProjects) &&
        !resolvedURL(HistoryRootKind::claudeConfigProjects)) {
        missing.push_back(HistoryRootKind::claudeProjects);
    }
    return missing;
}

std::set<std::string>
HistoryRootAuthorizationStore::authorizedProviders(const std::set<std::string>& providers) const {
    std::set<std::string> authorized;
    for (const std::string& provider : providers) {
        if (missingRequiredKinds({provider}).empty()) {
            authorized.insert(provider);
        }
    }
    return authorized;
}

} // namespace tb
