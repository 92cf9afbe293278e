/*
 * Builds a synthetic home of agent logs from a CorpusPlan, and can later grow one in place.
 * generateCorpus first creates every folder. A pool of threads then claims files by an atomic
 * index and writes each through a CorpusOutput with the writer for its kind, folding per-file
 * counts into one summary under a mutex. The session index and the manifest are written only when
 * no file failed. appendToCorpus accepts only a home holding that manifest, reads what each chosen
 * log already says with readTail, and appends one turn per log using a one-project plan built from
 * it.
 */
#include "CorpusGenerator.h"

#include "ClaudeLogWriter.h"
#include "CodexRolloutWriter.h"
#include "core/importer/LineReader.h"
#include "CorpusFiles.h"
#include "CorpusOutput.h"
#include "FillerText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <simdjson.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tb::bench {

namespace {

// Counts a worker hands back for one file; usage holds assistant messages for Claude logs and
// token-count increments for rollouts, and the summary splits them by kind.
struct FileResult {
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t usage = 0;
    std::int64_t lastMs = 0;
};

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::string systemError(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

// Truncates any existing file at the path. The folder must already exist, which generateCorpus
// ensures before starting the workers.
bool writeFile(const CorpusPlan& plan, const CorpusFile& file, FileResult& result, std::string& error) {
    const std::string path = plan.options.out + "/" + file.relativePath;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = systemError(path);
        return false;
    }
    bool ok = true;
    {
        CorpusOutput out(fd);
        if (file.kind == CorpusFileKind::codexRollout) {
            CodexRolloutWriter writer(plan, file);
            writer.write(out, file.targetBytes);
            result.usage = writer.increments();
            result.lastMs = writer.lastMs();
        } else {
            ClaudeLogWriter writer(plan, file);
            writer.write(out, file.targetBytes);
            result.usage = writer.messages();
            result.lastMs = writer.lastMs();
        }
        // A failed flush leaves errno from the failing write, which the message below reports.
        ok = out.flush();
        result.bytes = out.bytes();
        result.lines = out.lines();
    }
    if (!ok) {
        error = systemError(path);
    }
    // A close error is reported only when every write succeeded, so the first failure is the one
    // kept.
    if (::close(fd) != 0 && ok) {
        error = systemError(path);
        ok = false;
    }
    return ok;
}

// A request of 0 means one thread per core; hardware_concurrency may return 0 when it cannot tell,
// hence the floor of 1.
unsigned threadCount(unsigned requested) {
    if (requested > 0) {
        return requested;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// If the file cannot be opened, nothing is written and no error is raised.
void writeManifest(const CorpusOptions& options, const CorpusSummary& summary) {
    const std::string path = options.out + "/" + corpusManifestName;
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return;
    }
    // formatTimestamp fills exactly 24 bytes with no terminator, so the %.10s below prints only
    // the YYYY-MM-DD part of midnight of endDay.
    char endDay[24];
    formatTimestamp(options.endDay * 86400000, endDay);
    // One byte more than formatTimestamp writes and zero-filled, so it ends in a terminator and
    // prints with %s.
    char lastTimestamp[25] = {};
    formatTimestamp(summary.lastMs, lastTimestamp);
    std::fprintf(
        file,
        "seed %llu\nsize_mb %llu\nlean %d\nend_day %.10s\nclaude_files %llu\ncodex_files %llu\nclaude_bytes "
        "%llu\n"
        "codex_bytes %llu\nlines %llu\nclaude_messages %llu\ncodex_increments %llu\nlast_timestamp %s\n",
        static_cast<unsigned long long>(options.seed), static_cast<unsigned long long>(options.sizeMB),
        options.lean ? 1 : 0, endDay, static_cast<unsigned long long>(summary.claudeFiles),
        static_cast<unsigned long long>(summary.codexFiles),
        static_cast<unsigned long long>(summary.claudeBytes),
        static_cast<unsigned long long>(summary.codexBytes), static_cast<unsigned long long>(summary.lines),
        static_cast<unsigned long long>(summary.claudeMessages),
        static_cast<unsigned long long>(summary.codexIncrements), lastTimestamp);
    std::fclose(file);
}

// The agent keeps thread titles beside its rollouts: one line per titled session.
bool writeSessionIndex(const CorpusPlan& plan, std::string& error) {
    // Written after all rollouts, from the plan alone, so it needs no result from the workers.
    const std::string path = plan.options.out + "/.codex/session_index.jsonl";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = systemError(path);
        return false;
    }
    bool ok = true;
    {
        CorpusOutput out(fd);
        for (const CorpusFile& file : plan.files) {
            // Each rollout gets its own stream from its seed, so whether a session gets a title,
            // and the title itself, do not depend on order or threads; about four in five rollouts
            // get a line.
            BenchRandom random(BenchRandom::mix(file.seed, 0x717e));
            if (file.kind != CorpusFileKind::codexRollout || random.chance(0.2)) {
                continue;
            }
            out << R"({"id":")" << file.sessionId << R"(","thread_name":")"
                << FillerText::shared().slice(random, static_cast<std::size_t>(random.between(10, 60)))
                << R"(","updated_at":")";
            // updated_at is the session's start time.
            out.timestamp(file.startMs);
            out << "\"}";
            out.endLine();
        }
        ok = out.flush();
    }
    // Either a failed flush or a failed close becomes one error naming the path.
    if (::close(fd) != 0 || !ok) {
        error = systemError(path);
        return false;
    }
    return true;
}

} // namespace

CorpusSummary generateCorpus(const CorpusOptions& options) {
    CorpusSummary summary;
    std::error_code ec;
    // Synthetic logs must never mix with a real history, nor with another corpus.
    if (std::filesystem::exists(options.out, ec) && !std::filesystem::is_empty(options.out, ec)) {
        summary.error = options.out + ": the folder is not empty; the corpus needs a new or empty folder";
        return summary;
    }
    // The plan fixes every file's path, size and seed before anything is written.
    const CorpusPlan plan = CorpusPlan::make(options);

    // Folders are collected, sorted and deduplicated so each is created once, before any thread
    // opens a file in it.
    std::vector<std::string> folders;
    for (const CorpusFile& file : plan.files) {
        folders.push_back(std::filesystem::path(file.relativePath).parent_path().string());
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) {
        std::filesystem::create_directories(options.out + "/" + folder, ec);
        if (ec) {
            summary.error = options.out + "/" + folder + ": " + ec.message();
            return summary;
        }
    }

    // Workers claim files by index from this counter. Which thread writes a file changes nothing
    // in its bytes, since each writer draws only from its file's seed.
    std::atomic<std::size_t> nextFile{0};
    std::mutex mutex;
    const auto work = [&] {
        for (;;) {
            const std::size_t index = nextFile.fetch_add(1);
            if (index >= plan.files.size()) {
                return;
            }
            const CorpusFile& file = plan.files[index];
            FileResult result;
            std::string error;
            const bool ok = writeFile(plan, file, result, error);
            // Taken only to fold results after the file is written, so the writing itself runs in
            // parallel.
            std::lock_guard lock(mutex);
            if (!ok) {
                if (summary.error.empty()) {
                    summary.error = error;
                }
                // Pushing the counter past the end makes every other worker stop at its next
                // claim. Files already being written still finish, and only the first error is
                // kept.
                nextFile = plan.files.size();
                return;
            }
            summary.lines += result.lines;
            summary.lastMs = std::max(summary.lastMs, result.lastMs);
            if (file.kind == CorpusFileKind::codexRollout) {
                ++summary.codexFiles;
                summary.codexBytes += result.bytes;
                summary.codexIncrements += result.usage;
            } else {
                ++summary.claudeFiles;
                summary.claudeBytes += result.bytes;
                summary.claudeMessages += result.usage;
            }
        }
    };
    std::vector<std::thread> threads;
    // Never more threads than files. The plan always holds at least one Claude log and one
    // rollout, so count is at least 1.
    const unsigned count =
        std::min<unsigned>(threadCount(options.threads), static_cast<unsigned>(plan.files.size()));
    for (unsigned i = 0; i < count; ++i) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // On failure writeSessionIndex fills summary.error itself, which also keeps the manifest from
    // being written.
    if (summary.error.empty() && summary.codexFiles > 0) {
        writeSessionIndex(plan, summary.error);
    }
    // The manifest is written last and only on success, so a failed run leaves a home that
    // appendToCorpus refuses.
    if (summary.error.empty()) {
        writeManifest(options, summary);
    }
    return summary;
}

namespace {

// What appending needs to know of an existing log: read from its lines.
struct LogTail {
    std::string sessionId;
    std::string cwd;
    std::int64_t lastMs = 0;
    // Running maxima of the rollout's cumulative token totals, so an appended turn can keep
    // counting up from them.
    CodexRolloutWriter::Totals totals;
};

// Reads the whole file line by line, not only its end, and skips lines that are empty or not valid
// JSON. Returns false when the file cannot be opened or no session id was found, and the caller
// then leaves that log alone.
bool readTail(const std::string& path, bool codex, LogTail& tail) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    simdjson::dom::parser parser;
    LineReader reader(fd);
    while (auto line = reader.next()) {
        simdjson::dom::element document;
        if (line->empty() ||
            parser.parse(line->data(), line->size(), false).get(document) != simdjson::SUCCESS) {
            continue;
        }
        std::string_view text;
        // The latest timestamp on any line, not the last line's, becomes the start of the appended
        // turn.
        if (document["timestamp"].get(text) == simdjson::SUCCESS) {
            tail.lastMs = std::max(tail.lastMs, parseTimestamp(text));
        }
        if (!codex) {
            // For Claude logs, the first line carrying each field wins.
            if (tail.sessionId.empty() && document["sessionId"].get(text) == simdjson::SUCCESS) {
                tail.sessionId = text;
            }
            if (tail.cwd.empty() && document["cwd"].get(text) == simdjson::SUCCESS) {
                tail.cwd = text;
            }
            continue;
        }
        simdjson::dom::element payload;
        if (document["payload"].get(payload) != simdjson::SUCCESS) {
            continue;
        }
        // The first payload with an id sets the session id, and the cwd is taken from that same
        // payload only.
        if (tail.sessionId.empty() && payload["id"].get(text) == simdjson::SUCCESS) {
            tail.sessionId = text;
            if (payload["cwd"].get(text) == simdjson::SUCCESS) {
                tail.cwd = text;
            }
        }
        simdjson::dom::element total;
        // Each field keeps its maximum across lines, since these totals only grow within a
        // rollout.
        if (payload["info"]["total_token_usage"].get(total) == simdjson::SUCCESS) {
            std::int64_t value = 0;
            if (total["input_tokens"].get(value) == simdjson::SUCCESS) {
                tail.totals.input = std::max(tail.totals.input, value);
            }
            if (total["cached_input_tokens"].get(value) == simdjson::SUCCESS) {
                tail.totals.cached = std::max(tail.totals.cached, value);
            }
            if (total["output_tokens"].get(value) == simdjson::SUCCESS) {
                tail.totals.output = std::max(tail.totals.output, value);
            }
            if (total["reasoning_output_tokens"].get(value) == simdjson::SUCCESS) {
                tail.totals.reasoning = std::max(tail.totals.reasoning, value);
            }
        }
    }
    ::close(fd);
    return !tail.sessionId.empty();
}

} // namespace

// Nothing is created here: logs are opened for appending without O_CREAT, so only files already
// listed in the home are touched.
AppendSummary appendToCorpus(const std::string& home, std::uint64_t seed, std::size_t count) {
    AppendSummary summary;
    // Only a generated home is ever written to: a real history stays untouched.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(home + "/" + corpusManifestName, ec)) {
        summary.error = home + ": not a generated corpus (no " + corpusManifestName + ")";
        return summary;
    }
    const CorpusFileList files = listCorpusFiles(home);
    std::vector<const CorpusFileEntry*> claude;
    std::vector<const CorpusFileEntry*> codex;
    // Sub-agent logs are left out of the Claude candidates, so turns go only to main logs.
    for (const CorpusFileEntry& entry : files.entries) {
        if (entry.codex) {
            codex.push_back(&entry);
        } else if (entry.path.find("/subagents/") == std::string::npos) {
            claude.push_back(&entry);
        }
    }
    // One stream picks the Claude logs first, then the rollouts, and seeds each appended file, so
    // the result is fixed by the seed and the path-sorted file list.
    BenchRandom random(BenchRandom::mix(seed, 0xa99e7d));
    // Draws without replacement: each chosen entry is erased, so no log gets two turns, and fewer
    // than count come back when the list is shorter.
    const auto pick = [&](std::vector<const CorpusFileEntry*>& from) {
        std::vector<const CorpusFileEntry*> chosen;
        while (chosen.size() < count && !from.empty()) {
            const std::size_t index = static_cast<std::size_t>(random.next() % from.size());
            chosen.push_back(from[index]);
            from.erase(from.begin() + static_cast<std::ptrdiff_t>(index));
        }
        return chosen;
    };

    for (const bool isCodex : {false, true}) {
        for (const CorpusFileEntry* entry : pick(isCodex ? codex : claude)) {
            LogTail tail;
            // A log whose session id cannot be read is skipped silently and not counted.
            if (!readTail(entry->path, isCodex, tail)) {
                continue;
            }
            // A one-project plan carrying the log's cwd; file.project keeps its default 0, which
            // points at that project.
            CorpusPlan plan;
            plan.projects.push_back({"appended", tail.cwd, ""});
            CorpusFile file;
            file.kind = isCodex ? CorpusFileKind::codexRollout : CorpusFileKind::claudeMain;
            file.seed = random.next();
            file.sessionId = tail.sessionId;
            // The new turn starts from the latest time the log already holds.
            file.startMs = tail.lastMs;
            const int fd = ::open(entry->path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0) {
                summary.error = systemError(entry->path);
                return summary;
            }
            std::uint64_t bytes = 0;
            {
                CorpusOutput out(fd);
                if (isCodex) {
                    // The rollout writer gets the existing totals so its cumulative counters keep
                    // rising from them.
                    CodexRolloutWriter(plan, file).appendTurn(out, tail.totals, tail.lastMs);
                } else {
                    ClaudeLogWriter(plan, file).appendTurn(out, tail.lastMs);
                }
                out.flush();
                bytes = out.bytes();
                // The first failed append ends the run with an error; turns already appended to
                // other logs stay in place.
                if (out.failed()) {
                    summary.error = systemError(entry->path);
                }
            }
            ::close(fd);
            if (!summary.error.empty()) {
                return summary;
            }
            (isCodex ? summary.codexBytes : summary.claudeBytes) += bytes;
            ++(isCodex ? summary.codexFiles : summary.claudeFiles);
        }
    }
    return summary;
}

} // namespace tb::bench
