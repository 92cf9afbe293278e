#include "services/claude/ClaudeOAuthCache.h"

#include "core/claude/ClaudeCredentials.h"
#include "core/env/PrivateFile.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"

namespace tb::ClaudeOAuthCache {

std::filesystem::path defaultFileURL() {
    return defaultFileURL(ProcessEnvironment::current(), ProcessEnvironment::arguments());
}

std::filesystem::path defaultFileURL(const Environment& environment, const Arguments& arguments) {
    return LocalQAEnvironment::applicationSupportDirectory(environment, arguments) / "Tallybrook" /
           "claude-oauth.json";
}

void save(const RefreshedClaudeCredentials& credentials,
          const std::optional<std::vector<std::string>>& scopes, const std::filesystem::path& fileURL) {
    std::string bytes;
    try {
        bytes = ClaudeCredentials::serialize(credentials.accessToken, credentials.refreshToken,
                                             credentials.expiresAtMs, scopes);
    } catch (...) {
        return;
    }
    std::error_code error;
    PrivateFile::writeAtomically(fileURL, bytes, error);
    if (error) {
        Log::poller().error("failed to write Claude OAuth cache: " + error.message());
        return;
    }
    DeveloperLog::eventRecord(
        "claude_oauth_cache.write", DeveloperLogLevel::info, "poller",
        {.provider = "claude", .result = "success", .fields = {{"expires_at_ms", credentials.expiresAtMs}}});
}

void clear(const std::filesystem::path& fileURL) {
    std::error_code ignored;
    std::filesystem::remove(fileURL, ignored);
}

} // namespace tb::ClaudeOAuthCache
