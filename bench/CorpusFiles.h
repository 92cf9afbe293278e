#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tb::bench {

struct CorpusFileEntry {
    std::string path;
    std::uint64_t size = 0;
    bool codex = false;
};

struct CorpusFileList {
    std::vector<CorpusFileEntry> entries;
    std::uint64_t bytes = 0;
};

// The logs the importers read in a home: *.jsonl under .claude/projects and
// .config/claude/projects, rollout-*.jsonl under .codex/sessions and
// .codex/archived_sessions; hidden entries skipped; sorted by path. Works on
// any real home too.
CorpusFileList listCorpusFiles(const std::string& home);

} // namespace tb::bench
