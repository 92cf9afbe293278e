/*
 * Builds Claude Code log lines and writes them to disk for tests. assistantLine renders one
 * assistant entry with a usage block as a single JSON line. writeFile and appendFile put such text
 * into a log file. Usage holds the four counters that line carries, each zero by default.
 */
#pragma once

#include "support/ScopedTimeZone.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tb::test {

// Token usage of one assistant line.
struct Usage {
    std::int64_t input = 0;
    std::int64_t output = 0;
    std::int64_t cacheRead = 0;
    std::int64_t cacheCreation = 0;
};

// One assistant line of a Claude Code log, with a line feed.
inline std::string assistantLine(const std::optional<std::string>& messageId, const std::string& timestamp,
                                 Usage usage, const std::string& sessionId = "session-1",
                                 const std::string& model = "claude-sonnet-4-5") {
    // The usage block always carries all four counters, zeros included, and the content is a fixed
    // text item.
    nlohmann::json message = {{"model", model},
                              {"role", "assistant"},
                              {"content", nlohmann::json::array({{{"type", "text"}, {"text", "hello"}}})},
                              {"usage",
                               {{"input_tokens", usage.input},
                                {"output_tokens", usage.output},
                                {"cache_read_input_tokens", usage.cacheRead},
                                {"cache_creation_input_tokens", usage.cacheCreation}}}};
    // Without an id the message has no id key at all, so tests can produce usage entries that
    // cannot be matched with later snapshots.
    if (messageId) {
        message["id"] = *messageId;
    }
    nlohmann::json line = {{"type", "assistant"},
                           {"sessionId", sessionId},
                           {"timestamp", timestamp},
                           {"cwd", "/home/dev/projects/alpha"},
                           {"message", message}};
    // dump gives single-line JSON, so each call yields exactly one line ending in a line feed.
    return line.dump() + "\n";
}

// Creates parent folders, then replaces any content; binary mode keeps line feeds exactly as
// written.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Append mode creates the file if its folder exists, but creates no folders.
inline void appendFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::app) << content;
}

} // namespace tb::test
