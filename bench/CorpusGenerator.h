#pragma once

#include "CorpusPlan.h"

#include <cstdint>
#include <string>

namespace tb::bench {

struct CorpusSummary {
    std::uint64_t claudeFiles = 0;
    std::uint64_t codexFiles = 0;
    std::uint64_t claudeBytes = 0;
    std::uint64_t codexBytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t claudeMessages = 0;  // assistant messages with usage
    std::uint64_t codexIncrements = 0; // distinct token-count increments of the sessions' own work
    std::int64_t lastMs = 0;           // the latest line of any file: "now" for the queries
    std::string error;                 // empty on success
};

// Writes the synthetic home of a plan under options.out: Claude Code logs
// under .claude/projects (a few under .config/claude/projects) and Codex
// rollouts under .codex/sessions/YYYY/MM/DD (a few under archived_sessions),
// with the agent's thread titles in .codex/session_index.jsonl.
// Files are written in parallel, each from its own seeded stream, so the
// bytes depend on the seed and size alone, not on the number of threads.
// Memory stays constant whatever the size. Refuses a folder that is not empty.
CorpusSummary generateCorpus(const CorpusOptions& options);

// Appends one turn to `count` Claude Code main logs and `count` rollouts of a
// generated home (one with the manifest), chosen by the seed, as running
// sessions do. Returns the bytes added.
struct AppendSummary {
    std::uint64_t claudeFiles = 0;
    std::uint64_t codexFiles = 0;
    std::uint64_t claudeBytes = 0;
    std::uint64_t codexBytes = 0;
    std::string error;
};
AppendSummary appendToCorpus(const std::string& home, std::uint64_t seed, std::size_t count);

// The name of the summary file written at the top of a generated home.
inline constexpr const char* corpusManifestName = "tb-bench-corpus.txt";

} // namespace tb::bench
