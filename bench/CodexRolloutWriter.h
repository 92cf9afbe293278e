#pragma once

#include "BenchRandom.h"
#include "CorpusOutput.h"
#include "CorpusPlan.h"

#include <cstdint>
#include <limits>
#include <string_view>

namespace tb::bench {

// Writes one Codex rollout as the agent does: the session header, then turns
// of context, reasoning, tool calls and outputs, with token-count events that
// carry the session's cumulative usage (often twice in a row) and the
// rate-limit windows. A sub-agent's rollout first replays its parent's history.
class CodexRolloutWriter {
public:
    CodexRolloutWriter(const CorpusPlan& plan, const CorpusFile& file);

    void write(CorpusOutput& out, std::uint64_t untilBytes);

    // Token-count increments of the session's own work (replays and repeats excluded).
    std::uint64_t increments() const { return increments_; }
    // The time of the last line written.
    std::int64_t lastMs() const { return now_; }

    // Appends one more turn to a rollout whose cumulative totals are given,
    // as a running session would.
    struct Totals {
        std::int64_t input = 0;
        std::int64_t cached = 0;
        std::int64_t output = 0;
        std::int64_t reasoning = 0;
    };
    void appendTurn(CorpusOutput& out, const Totals& totals, std::int64_t atMs);

private:
    // Text no importer reads; a lean corpus keeps a twentieth of it.
    std::string_view filler(std::size_t length);
    void writeSessionMeta(CorpusOutput& out);
    void writeTurn(CorpusOutput& out);
    void writeTokenCount(CorpusOutput& out, bool withInfo);
    void writeRateLimits(CorpusOutput& out);
    void writeUsage(CorpusOutput& out, std::int64_t input, std::int64_t cached, std::int64_t output,
                    std::int64_t reasoning);
    void lineStart(CorpusOutput& out, const char* type);
    // A lean session packs its many more turns into about the same time.
    void advance(std::int64_t lowMs, std::int64_t highMs) {
        now_ += random_.between(lowMs, highMs) / (plan_.options.lean ? 20 : 1) + 1;
    }

    const CorpusPlan& plan_;
    const CorpusFile& file_;
    BenchRandom random_;
    std::int64_t now_;
    const char* model_;
    const char* cliVersion_;
    const char* planType_;
    bool legacy_; // an early agent version: no turn ids, no last usage, no start times
    bool replaying_ = false;
    std::uint64_t untilBytes_ = std::numeric_limits<std::uint64_t>::max();
    std::int64_t stopAtMs_ = std::numeric_limits<std::int64_t>::max();
    Totals totals_;
    Totals last_;
    std::int64_t context_;
    std::uint64_t increments_ = 0;
    double primaryUsed_;
    double secondaryUsed_;
};

} // namespace tb::bench
