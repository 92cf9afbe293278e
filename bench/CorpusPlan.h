#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tb::bench {

struct CorpusOptions {
    std::string out;
    std::uint64_t sizeMB = 50;
    std::uint64_t seed = 1;
    // The last day the corpus covers, as days since 1970; sessions lie before it.
    std::int64_t endDay = 20787; // 2026-11-30
    unsigned threads = 0;        // 0: one per core
    // The same kind of history with a twentieth of the text around the usage:
    // many more events per MB, for a large database from a small corpus.
    bool lean = false;
};

struct CorpusProject {
    std::string name;
    std::string cwd;
    std::string claudeFolder; // the projects-folder name Claude Code derives from cwd
};

enum class CorpusFileKind { claudeMain, claudeSubagent, codexRollout };

// One file of the corpus: everything its writer needs to produce the same
// bytes again, so a resumed session or a sub-agent can replay another file.
struct CorpusFile {
    CorpusFileKind kind = CorpusFileKind::claudeMain;
    std::uint64_t seed = 0;
    std::uint64_t targetBytes = 0;
    std::size_t project = 0;
    std::int64_t startMs = 0;
    std::string sessionId;
    std::string relativePath;
    // Claude: the session a resumed log repeats the start of. Claude sub-agent: its
    // session. Codex: the parent whose history a sub-agent rollout replays. -1: none.
    int related = -1;
    std::string agentId; // Claude sub-agent logs
    int claudeRoot = 0;  // 0: .claude/projects, 1: .config/claude/projects
};

struct CorpusPlan {
    CorpusOptions options;
    std::vector<CorpusProject> projects;
    std::vector<CorpusFile> files;

    // Deterministic for the options' seed, size and end day.
    static CorpusPlan make(const CorpusOptions& options);
};

// "0199aaaa-..." style identifiers, random but fixed by the generator's stream.
std::string randomUuid(std::uint64_t high, std::uint64_t low);
// A version-7 identifier: its first 48 bits are the milliseconds since 1970.
std::string timeOrderedUuid(std::int64_t epochMs, std::uint64_t random);

} // namespace tb::bench
