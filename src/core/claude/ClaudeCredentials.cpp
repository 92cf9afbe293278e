#include "core/claude/ClaudeCredentials.h"

#include <nlohmann/json.hpp>

namespace tb {

using nlohmann::json;

bool ClaudeStoredCredentials::isUsable(std::chrono::system_clock::time_point now,
                                       const std::set<std::string>& rejected) const {
    if (rejected.contains(accessToken)) {
        return false;
    }
    if (!expiresAtMs) {
        return true;
    }
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    return *expiresAtMs / 1000.0 - 60.0 > nowSeconds;
}

namespace ClaudeCredentials {
namespace {

// A present member must have its type; null counts as absent.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

} // namespace

std::optional<ClaudeStoredCredentials> parse(std::string_view jsonData) {
    const json document = json::parse(jsonData, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    const json* oauth = member(document, "claudeAiOauth");
    if (!oauth || !oauth->is_object()) {
        return std::nullopt;
    }
    ClaudeStoredCredentials credentials;
    const json* accessToken = member(*oauth, "accessToken");
    if (!accessToken || !accessToken->is_string()) {
        return std::nullopt;
    }
    credentials.accessToken = accessToken->get<std::string>();
    if (const json* refreshToken = member(*oauth, "refreshToken")) {
        if (!refreshToken->is_string()) {
            return std::nullopt;
        }
        credentials.refreshToken = refreshToken->get<std::string>();
    }
    if (const json* expiresAt = member(*oauth, "expiresAt")) {
        if (!expiresAt->is_number()) {
            return std::nullopt;
        }
        credentials.expiresAtMs = expiresAt->get<double>();
    }
    if (const json* scopes = member(*oauth, "scopes")) {
        if (!scopes->is_array()) {
            return std::nullopt;
        }
        std::vector<std::string> list;
        for (const json& scope : *scopes) {
            if (!scope.is_string()) {
                return std::nullopt;
            }
            list.push_back(scope.get<std::string>());
        }
        credentials.scopes = std::move(list);
    }
    return credentials;
}

std::string serialize(const std::string& accessToken, const std::optional<std::string>& refreshToken,
                      double expiresAtMs, const std::optional<std::vector<std::string>>& scopes) {
    json oauth = json::object();
    oauth["accessToken"] = accessToken;
    oauth["expiresAt"] = expiresAtMs;
    if (refreshToken) {
        oauth["refreshToken"] = *refreshToken;
    }
    if (scopes) {
        oauth["scopes"] = *scopes;
    }
    json document = json::object();
    document["claudeAiOauth"] = std::move(oauth);
    // Texts that are not UTF-8 are written with replacement characters
    // rather than failing the write.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

ClaudeTokenResolution resolveToken(const std::vector<ClaudeStoredCredentials>& candidates,
                                   const std::set<std::string>& rejected,
                                   std::chrono::system_clock::time_point now) {
    for (const auto& candidate : candidates) {
        if (candidate.isUsable(now, rejected)) {
            return {ClaudeTokenResolution::Kind::usable, candidate.accessToken};
        }
    }
    for (const auto& candidate : candidates) {
        if (candidate.refreshToken && !candidate.refreshToken->empty()) {
            return {ClaudeTokenResolution::Kind::needsRefresh, *candidate.refreshToken};
        }
    }
    return {};
}

ClaudeKeychainOutcome decodeKeychainPasswordData(std::string_view data) {
    using Kind = ClaudeKeychainOutcome::Kind;
    if (!isValidUTF8(data)) {
        return {Kind::failed, {}, {}};
    }
    const std::string_view text = trimmed(data);
    if (text.empty()) {
        return {Kind::failed, {}, {}};
    }
    if (auto credentials = parse(text)) {
        return {Kind::credentials, credentials->accessToken, std::string(text)};
    }
    if (!json::accept(text)) {
        return {Kind::credentials, std::string(text), std::string(text)};
    }
    return {Kind::failed, {}, {}};
}

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) {
        return static_cast<unsigned char>(text[at]);
    };
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
        }
        const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace ClaudeCredentials
} // namespace tb
