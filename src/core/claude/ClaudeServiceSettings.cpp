#include "core/claude/ClaudeServiceSettings.h"

#include "core/env/LocalQAEnvironment.h"
#include "core/env/SettingsDomain.h"

namespace tb {

ClaudeServiceSettings ClaudeServiceSettings::read(const SettingsDomain* domain,
                                                  const Environment& environment) {
    ClaudeServiceSettings settings;
    const auto stored = [domain](const char* key, std::string& into) {
        if (!domain) {
            return;
        }
        if (auto text = domain->stringValue(key); text && !text->empty()) {
            into = *text;
        }
    };
    stored(clientIDKey, settings.oauthClientID);
    stored(tokenEndpointKey, settings.tokenEndpoint);
    stored(usageEndpointKey, settings.usageEndpoint);
    if (const auto it = environment.find("TB_CLAUDE_OAUTH_CLIENT_ID"); it != environment.end()) {
        settings.oauthClientID = it->second;
    }
    return settings;
}

const ClaudeServiceSettings& ClaudeServiceSettings::current() {
    static const ClaudeServiceSettings settings = [] {
        const Environment environment = ProcessEnvironment::current();
        const Arguments arguments = ProcessEnvironment::arguments();
        std::shared_ptr<SettingsDomain> domain;
        try {
            domain = LocalQAEnvironment::userDefaults(environment, arguments);
            if (!domain) {
                domain = SettingsDomain::standard(environment);
            }
        } catch (...) {
            domain.reset();
        }
        return read(domain.get(), environment);
    }();
    return settings;
}

} // namespace tb
