#pragma once

#include "core/importer/codex/CodexServiceTierPreference.h"
#include "core/importer/codex/RolloutEvent.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace tb {

// One Codex token increment: a future usage event.
struct UsageDelta {
    std::string timestamp;
    std::string modelId;
    std::optional<std::string> turnId;
    std::optional<CodexServiceTierPreference> serviceTierPreference;
    std::int64_t inputTokens = 0;
    std::int64_t cachedInputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t reasoningOutputTokens = 0;
    std::int64_t totalTokens = 0;
    bool modelInferred = false; // the model is the fallback, not one the log named

    bool operator==(const UsageDelta&) const = default;
};

// One rate-limit window copied into a token-count event: a future sample.
struct RateLimitSampleDraft {
    std::string bucket;                   // "primary" or "secondary", by the window's length
    std::optional<double> windowDuration; // seconds
    std::string sampleTimestamp;
    std::optional<std::string> planType;
    std::optional<std::string> limitName;
    std::string resetsAt; // fractional ISO 8601 UTC
    double usedPercent = 0;
    double remainingPercent = 0;

    bool operator==(const RateLimitSampleDraft&) const = default;
};

// One token-count event of a log as the delta rules take it, with what the
// log had said by then about the model and the turn.
struct TokenCountReading {
    std::string timestamp;
    std::string modelId;
    bool modelInferred = false;
    std::optional<std::string> turnId;
    std::optional<CodexServiceTierPreference> serviceTierPreference;
    std::optional<TokenUsageWire> total;
    std::optional<TokenUsageWire> last;
    // False while a sub-agent log replays its parent's history: such a count
    // only primes the running total.
    bool counted = true;

    bool operator==(const TokenCountReading&) const = default;
};

// What one rollout log yields.
struct ParsedSession {
    std::string sessionId;
    std::optional<std::string> parentSessionId;
    std::string rootSessionId;
    std::optional<std::string> title; // filled by the engine from the agent's session index
    std::optional<std::string> projectName;
    std::optional<std::string> cwd;
    std::optional<std::string> startedAt;
    std::optional<std::string> updatedAt;
    std::optional<std::string> agentNickname;
    std::optional<std::string> agentRole;
    std::optional<std::string> lastModelId;
    std::optional<std::string> latestPlanType;
    std::set<std::string> modelIds;
    std::vector<UsageDelta> usageDeltas;
    std::vector<RateLimitSampleDraft> rateLimitSamples;
    // Every token count, in file order: what the deltas were made from.
    std::vector<TokenCountReading> tokenCounts;
    // Token-count lines left out: a time that cannot be read, a count out of
    // range, a payload that does not decode.
    std::int64_t brokenLines = 0;

    bool operator==(const ParsedSession&) const = default;
};

// The de-duplication key of a token-count snapshot.
struct UsageSnapshotKey {
    TokenUsageWire total;
    std::optional<TokenUsageWire> last;

    bool operator==(const UsageSnapshotKey&) const = default;
};

struct UsageSnapshotKeyHash {
    std::size_t operator()(const UsageSnapshotKey& key) const;
};

using UsageSnapshotSet = std::unordered_set<UsageSnapshotKey, UsageSnapshotKeyHash>;

// The state of a sub-agent log whose replayed parent history has not ended.
struct ChildReplayGate {
    std::optional<double> childStartedAt; // seconds since 1970

    // Whether a task-started line is the child's own work, ending the replay.
    bool isCleared(const TaskLifecyclePayload& payload, const std::optional<std::string>& lineTimestamp,
                   bool sawReplayedSessionMeta) const;
};

// Turns one Codex rollout log into a session with its per-turn token
// increments and embedded rate-limit samples, in one pass over the file.
namespace RolloutParser {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// The session of the log, or nothing when no identifier can be found in the
// log, the fallback or the file name. Throws std::system_error only when the
// file cannot be opened. `now` dates token counts whose line has no time.
std::optional<ParsedSession> parse(const std::filesystem::path& fileURL,
                                   const std::optional<std::string>& fallbackSessionId,
                                   const Clock& now = {});

// The last five dash-separated parts of the file name without its extension
// (the UUID of a standard rollout name), or nothing with fewer parts.
std::optional<std::string> sessionIdFromFilename(const std::filesystem::path& fileURL);

// The token increment of one token-count event; updates the running state.
std::optional<TokenUsageWire> usageDelta(const TokenCountInfo& info,
                                         std::optional<TokenUsageWire>& previousTotal,
                                         UsageSnapshotSet& seenUsageSnapshots);

// current - previous, or the whole current total after a reset (any count
// went down, or no previous total). Nothing for an empty result, and for a
// difference that does not fit in 64 bits.
std::optional<TokenUsageWire> computeDelta(const std::optional<TokenUsageWire>& previous,
                                           const TokenUsageWire& current);

// The five-hour and weekly windows of embedded rate limits, primary member
// first; windows are told apart by their length, never by their member.
std::vector<RateLimitSampleDraft> extractSamples(const std::optional<EmbeddedRateLimits>& rateLimits,
                                                 const std::string& sampleTimestamp);

// The increments of a sequence of token counts, by the rules of usageDelta.
std::vector<UsageDelta> usageDeltas(const std::vector<TokenCountReading>& readings);

// The token counts of several logs of one session, each counted once: a
// count with a cumulative total is the same count wherever its (total, last)
// pair occurs; one without is the same when all it holds is (as often as the
// log holding it most often has it). Sorted by time, ties by content, so the
// increments made from the result do not depend on the order of `logs`.
std::vector<TokenCountReading>
mergedTokenCounts(const std::vector<const std::vector<TokenCountReading>*>& logs);

// Whether no count but a non-negative total is set.
bool isEmpty(const TokenUsageWire& usage);

} // namespace RolloutParser

// The model a token-count event names, untrimmed, or nothing.
std::optional<std::string> extractPayloadModel(const TokenCountPayload& payload);

} // namespace tb
