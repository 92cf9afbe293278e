#pragma once

#include "core/env/ProcessEnvironment.h"

#include <string>

namespace tb {

class SettingsDomain;

// Where the Claude OAuth and usage requests go, and as which OAuth client.
// Settings (so tests and other deployments can point them elsewhere) with
// Claude Code's own values as defaults.
struct ClaudeServiceSettings {
    static constexpr const char* builtInClientID = "9d1c250a-e61b-44d9-88ed-5944d1962f5e";
    static constexpr const char* builtInTokenEndpoint = "https://platform.claude.com/v1/oauth/token";
    static constexpr const char* builtInUsageEndpoint = "https://api.anthropic.com/api/oauth/usage";

    static constexpr const char* clientIDKey = "claude.oauthClientId";
    static constexpr const char* tokenEndpointKey = "claude.oauthTokenEndpoint";
    static constexpr const char* usageEndpointKey = "claude.usageEndpoint";

    std::string oauthClientID = builtInClientID;
    std::string tokenEndpoint = builtInTokenEndpoint;
    std::string usageEndpoint = builtInUsageEndpoint;

    bool operator==(const ClaudeServiceSettings&) const = default;

    // TB_CLAUDE_OAUTH_CLIENT_ID (used as given, even empty) beats the stored
    // client id; a stored value counts only when it is a non-empty text.
    static ClaudeServiceSettings read(const SettingsDomain* domain, const Environment& environment);

    // Read once per process from the application's settings (the QA suite
    // when one applies) and the process environment.
    static const ClaudeServiceSettings& current();
};

} // namespace tb
