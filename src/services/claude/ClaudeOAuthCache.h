#pragma once

#include "core/env/ProcessEnvironment.h"
#include "services/claude/ClaudeTokenRefresher.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tb {

// The application's own Claude token cache, claude-oauth.json in the
// Tallybrook data folder, in the layout of Claude Code's credentials file.
namespace ClaudeOAuthCache {

std::filesystem::path defaultFileURL();
std::filesystem::path defaultFileURL(const Environment& environment, const Arguments& arguments);

// Writes the file owner-only; a failure is logged and goes no further.
void save(const RefreshedClaudeCredentials& credentials,
          const std::optional<std::vector<std::string>>& scopes, const std::filesystem::path& fileURL);

// Removes the file; any failure is ignored.
void clear(const std::filesystem::path& fileURL);

} // namespace ClaudeOAuthCache
} // namespace tb
