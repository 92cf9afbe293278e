#include "core/importer/HistoryRootAuthorizationStore.h"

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

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
        text += base64Alphabet[(n >> 18) & 63];
        text += base64Alphabet[(n >> 12) & 63];
        text += base64Alphabet[(n >> 6) & 63];
        text += base64Alphabet[n & 63];
    }
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        const bool two = i + 1 < bytes.size();
        if (two) {
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        text += base64Alphabet[(n >> 18) & 63];
        text += base64Alphabet[(n >> 12) & 63];
        text += two ? base64Alphabet[(n >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::array<int, 4> values{};
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                values[j] = 0;
                ++padding;
                continue;
            }
            if (padding > 0 || (values[j] = sextet(c)) < 0) {
                return std::nullopt;
            }
        }
        const unsigned n = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        bytes += static_cast<char>((n >> 16) & 0xFF);
        if (padding < 2) {
            bytes += static_cast<char>((n >> 8) & 0xFF);
        }
        if (padding < 1) {
            bytes += static_cast<char>(n & 0xFF);
        }
    }
    return bytes;
}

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
    return encodeBase64(bytes);
}

std::optional<fs::path> HistoryRootAuthorizationStore::resolvedURL(HistoryRootKind kind) const {
    if (!defaults_) {
        return std::nullopt;
    }
    const std::optional<std::string> data = defaults_->stringValue(bookmarkKey(kind));
    if (!data) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = decodeBase64(*data);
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
