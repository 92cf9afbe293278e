#pragma once

#include "BenchRandom.h"
#include "CorpusOutput.h"
#include "CorpusPlan.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tb::bench {

// Writes one Claude Code project log as the agent does: prompts, tool
// results, and assistant messages whose content blocks are logged one line
// each, every line carrying the message's usage so far.
class ClaudeLogWriter {
public:
    ClaudeLogWriter(const CorpusPlan& plan, const CorpusFile& file);

    // Lines until the output holds `untilBytes`; a resumed session first
    // repeats the start of the session it resumes, under its own session id.
    void write(CorpusOutput& out, std::uint64_t untilBytes);

    // One more turn at `atMs`, as a running session adds to its log.
    void appendTurn(CorpusOutput& out, std::int64_t atMs);

    // Assistant messages with usage written so far (not counting synthetic ones).
    std::uint64_t messages() const { return messages_; }
    // The time of the last line written.
    std::int64_t lastMs() const { return now_; }

private:
    // Text no importer reads; a lean corpus keeps a twentieth of it.
    std::string_view filler(std::size_t length);
    void writeTurn(CorpusOutput& out);
    void writeAssistantMessage(CorpusOutput& out, bool last);
    void lineStart(CorpusOutput& out);
    void lineEnd(CorpusOutput& out);
    void advance(std::int64_t lowMs, std::int64_t highMs);
    void uuid(CorpusOutput& out);
    void writeSideLines(CorpusOutput& out);

    const CorpusPlan& plan_;
    const CorpusFile& file_;
    BenchRandom random_;
    std::string sessionId_;
    std::int64_t now_;
    std::string model_;
    const char* version_;
    bool typeBeforeMessage_;
    int cacheBreakdown_; // 0 full, 1 one-hour only, 2 none, 3 partial
    bool growingSnapshots_;
    bool titled_ = false;
    std::int64_t context_ = 0;
    std::uint64_t messages_ = 0;
    std::uint64_t lines_ = 0;
    std::uint64_t untilBytes_ = std::numeric_limits<std::uint64_t>::max();
};

} // namespace tb::bench
