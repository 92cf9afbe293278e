/*
 * Builds single JSON lines shaped like the agent's rollout log and writes them to a file for
 * importer tests. usage gives a token-usage object, which tokenCount nests under
 * info.total_token_usage. sessionMeta and eventMessage wrap a payload with a timestamp and a line
 * type. Tests compose these strings into a list and pass it to write.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tb::test {

// Rollout lines as the Codex agent writes them, for tests.
namespace CodexRolloutLines {

inline std::string usage(std::int64_t in, std::int64_t cached, std::int64_t out, std::int64_t reasoning,
                         std::int64_t total) {
    return R"({"input_tokens":)" + std::to_string(in) + R"(,"cached_input_tokens":)" +
           std::to_string(cached) + R"(,"output_tokens":)" + std::to_string(out) +
           R"(,"reasoning_output_tokens":)" + std::to_string(reasoning) + R"(,"total_tokens":)" +
           std::to_string(total) + "}";
}

inline std::string sessionMeta(const std::string& payload,
                               const std::string& time = "2025-11-03T10:00:00.000Z") {
    return R"({"timestamp":")" + time + R"(","type":"session_meta","payload":)" + payload + "}";
}

// Text in total after its object stays inside info, as last_token_usage does in the tests; rest
// lands in the payload after info, so it must begin with a comma.
inline std::string tokenCount(const std::string& time, const std::string& total,
                              const std::string& rest = "") {
    return R"({"timestamp":")" + time +
           R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)" + total +
           "}" + rest + "}}";
}

inline std::string eventMessage(const std::string& payload,
                                const std::string& time = "2025-11-03T10:00:01.000Z") {
    return R"({"timestamp":")" + time + R"(","type":"event_msg","payload":)" + payload + "}";
}

// Writes the lines, each ended by a line feed, creating missing folders.
inline void write(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps each line feed a single byte, and truncation makes a rewrite replace the
    // old lines.
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) {
        stream << line << '\n';
    }
}

} // namespace CodexRolloutLines
} // namespace tb::test
