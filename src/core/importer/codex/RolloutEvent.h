#pragma once

#include "core/importer/codex/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tb {

// The payloads of the rollout records the import reads. Each is decoded
// strictly from its payload object alone: a missing or null member is
// absent, unlisted members are ignored, and a listed member of another JSON
// kind fails the whole payload.

struct SessionMetaPayload {
    std::optional<std::string> id;
    std::optional<std::string> timestamp;
    std::optional<std::string> cwd;
    std::optional<std::string> originator;
    std::optional<std::string> cliVersion;
    std::optional<JSONValue> source;
    std::optional<std::string> parentSessionId;
    std::optional<std::string> forkedFromId;
    std::optional<std::string> parentThreadId;
    std::optional<std::string> threadSource;
    std::optional<std::string> agentNickname;
    std::optional<std::string> agentRole;

    // A sub-agent's links live in several places; each gives the first
    // non-empty one, the source.subagent.thread_spawn object last.
    std::optional<std::string> resolvedParentSessionId() const;
    std::optional<std::string> resolvedAgentNickname() const;
    std::optional<std::string> resolvedAgentRole() const;

    bool operator==(const SessionMetaPayload&) const = default;
};

struct TurnContextPayload {
    std::optional<std::string> model;
    std::optional<std::string> turnId;

    bool operator==(const TurnContextPayload&) const = default;
};

struct TaskLifecyclePayload {
    std::optional<std::string> turnId;
    std::optional<double> startedAt; // seconds since 1970

    // The start time a version-7 UUID turn identifier encodes, in seconds
    // since 1970.
    std::optional<double> uuidV7StartedAt() const;

    bool operator==(const TaskLifecyclePayload&) const = default;
};

struct ThreadSettingsAppliedPayload {
    struct ThreadSettings {
        std::optional<std::string> serviceTier;
        bool operator==(const ThreadSettings&) const = default;
    };
    std::optional<ThreadSettings> threadSettings;
    std::optional<std::string> serviceTier;

    bool operator==(const ThreadSettingsAppliedPayload&) const = default;
};

// Five signed 64-bit token counts, all required.
struct TokenUsageWire {
    std::int64_t inputTokens = 0;
    std::int64_t cachedInputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t reasoningOutputTokens = 0;
    std::int64_t totalTokens = 0;

    bool operator==(const TokenUsageWire&) const = default;
};

struct TokenCountInfo {
    std::optional<TokenUsageWire> totalTokenUsage; // cumulative
    std::optional<TokenUsageWire> lastTokenUsage;  // the latest increment
    std::optional<std::int64_t> modelContextWindow;
    std::optional<std::string> model;
    std::optional<std::string> modelName;
    std::optional<JSONValue> metadata;

    bool operator==(const TokenCountInfo&) const = default;
};

struct EmbeddedRateLimits {
    struct Window {
        double usedPercent = 0; // 0 to 100
        std::optional<std::int64_t> windowMinutes;
        std::optional<double> resetsAt; // seconds since 1970
        bool operator==(const Window&) const = default;
    };
    std::optional<Window> primary;
    std::optional<Window> secondary;
    std::optional<std::string> planType;
    std::optional<std::string> limitId;
    std::optional<std::string> limitName;

    bool operator==(const EmbeddedRateLimits&) const = default;
};

struct TokenCountPayload {
    std::optional<TokenCountInfo> info;
    std::optional<EmbeddedRateLimits> rateLimits;
    std::optional<std::string> model;
    std::optional<JSONValue> metadata;

    bool operator==(const TokenCountPayload&) const = default;
};

// One decoded rollout line: a recognised record with its payload, or any
// other record by its type. Every case carries the line's timestamp text.
struct RolloutEvent {
    struct SessionMeta {
        SessionMetaPayload payload;
        std::optional<std::string> timestamp;
    };
    struct TurnContext {
        TurnContextPayload payload;
        std::optional<std::string> timestamp;
    };
    struct ThreadSettingsApplied {
        ThreadSettingsAppliedPayload payload;
        std::optional<std::string> timestamp;
    };
    struct TaskStarted {
        TaskLifecyclePayload payload;
        std::optional<std::string> timestamp;
    };
    struct TaskComplete {
        TaskLifecyclePayload payload;
        std::optional<std::string> timestamp;
    };
    struct TokenCount {
        TokenCountPayload payload;
        std::optional<std::string> timestamp;
    };
    // Any unrecognised record, and a recognised one whose payload is unusable.
    struct Other {
        std::string type;
        std::optional<std::string> timestamp;
        // A token count that could not be used (a count out of range, a
        // payload that does not decode): a broken line, not just another record.
        bool unusableTokenCount = false;
    };

    std::variant<SessionMeta, TurnContext, ThreadSettingsApplied, TaskStarted, TaskComplete, TokenCount,
                 Other>
        value;

    const std::optional<std::string>& timestamp() const;

    // The event of one line (without its line break), or nothing when the
    // line is no event. Keeps no state between calls.
    static std::optional<RolloutEvent> decode(std::string_view line);
};

// Decodes rollout lines with one reused JSON parser. A caller that knows how
// many readable bytes follow the line in memory (a LineReader's padding)
// passes that number, and payloads are then parsed in place without a copy.
class RolloutEventDecoder {
public:
    RolloutEventDecoder();
    ~RolloutEventDecoder();
    RolloutEventDecoder(const RolloutEventDecoder&) = delete;
    RolloutEventDecoder& operator=(const RolloutEventDecoder&) = delete;

    // The decoder of the calling thread, kept for the thread's life so that
    // its parser's buffers serve every file the thread reads.
    static RolloutEventDecoder& forThisThread();

    std::optional<RolloutEvent> decode(std::string_view line, std::size_t readableBytesAfterLine = 0);

    // As decode(), but an unrecognised record comes back as Other without its
    // type and timestamp: callers that skip those lines save the work.
    std::optional<RolloutEvent> decodeRecognised(std::string_view line,
                                                 std::size_t readableBytesAfterLine = 0);

    // As decodeRecognised(), but only a session-meta record is decoded; every
    // other record comes back as a bare Other.
    std::optional<RolloutEvent> decodeSessionMeta(std::string_view line,
                                                  std::size_t readableBytesAfterLine = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tb
