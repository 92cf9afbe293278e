/*
 * Collects the session log files under a home directory. Two project-log roots and two rollout
 * roots are walked recursively, and each matching file is recorded with its size and kind. The
 * list is then sorted by path, with a byte total.
 */
#include "CorpusFiles.h"

#include <algorithm>
#include <filesystem>

namespace tb::bench {

namespace {

void walk(const std::filesystem::path& root, bool codex, CorpusFileList& list) {
    std::error_code ec;
    // A missing root, or one that is not a directory, adds nothing.
    if (!std::filesystem::is_directory(root, ec)) {
        return;
    }
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, ec);
    // Any iteration error ends the walk of this root, keeping what was already found.
    for (const std::filesystem::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden entries are skipped, and hidden directories are not descended into.
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(ec)) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!it->is_regular_file(ec) || it->path().extension() != ".jsonl") {
            continue;
        }
        // Rollout roots also require the name to start with rollout-.
        if (codex && name.rfind("rollout-", 0) != 0) {
            continue;
        }
        // A file whose size can't be read is skipped, and the error is cleared so the walk
        // continues.
        const auto size = it->file_size(ec);
        if (ec) {
            ec.clear();
            continue;
        }
        list.entries.push_back({it->path().string(), size, codex});
        list.bytes += size;
    }
}

} // namespace

CorpusFileList listCorpusFiles(const std::string& home) {
    CorpusFileList list;
    const std::filesystem::path base(home);
    walk(base / ".claude/projects", false, list);
    walk(base / ".config/claude/projects", false, list);
    walk(base / ".codex/sessions", true, list);
    walk(base / ".codex/archived_sessions", true, list);
    // Sorting by path gives the same order whatever order the directories were iterated in.
    std::sort(list.entries.begin(), list.entries.end(),
              [](const CorpusFileEntry& a, const CorpusFileEntry& b) { return a.path < b.path; });
    return list;
}

} // namespace tb::bench
