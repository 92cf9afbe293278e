#pragma once

#include "core/analytics/Instant.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tb {

// The immutable answers of the usage analytics. Each is built by one query
// and only copied afterwards; money is US dollars as the pricing backfill
// stored it, timestamp texts are the stored ISO 8601 text unparsed.

// One provider's totals for the menu bar.
struct ProviderStats {
    std::string provider;
    double totalValueUSD = 0;
    std::int64_t totalTokens = 0;
    std::int64_t eventCount = 0;
    std::int64_t sessionCount = 0;
    std::optional<std::string> lastActivityAt;
    double last7dValueUSD = 0;
    std::int64_t last7dTokens = 0;
    std::int64_t last7dSessionCount = 0;
    double last30dValueUSD = 0;
    std::int64_t last30dTokens = 0;
    std::int64_t last30dSessionCount = 0;

    bool operator==(const ProviderStats&) const = default;
};

// The dashboard's totals under its provider scope.
struct OverviewStats {
    double totalValueUSD = 0;
    std::int64_t totalTokens = 0;
    std::int64_t totalSessions = 0;
    std::int64_t totalEvents = 0;
    std::optional<std::string> firstEventAt;
    std::optional<std::string> lastEventAt;

    bool operator==(const OverviewStats&) const = default;
};

// One local day of a daily series; `date` is the start of the day.
struct DailyPoint {
    Instant date;
    double valueUSD = 0;
    std::int64_t tokens = 0;

    const Instant& id() const { return date; }
    bool operator==(const DailyPoint&) const = default;
};

// One local day and one breakdown key (a provider or a model id).
struct DailyBreakdownPoint {
    Instant date;
    std::string provider;
    std::string key;
    std::string label;
    double valueUSD = 0;
    std::int64_t tokens = 0;

    // provider "-" key "-" the day as seconds since 2001-01-01T00:00:00Z,
    // always with a fraction ("-757382400.0").
    std::string id() const;
    bool operator==(const DailyBreakdownPoint&) const = default;
};

// One month; `month` is its start.
struct MonthlyPoint {
    Instant month;
    double valueUSD = 0;
    std::int64_t tokens = 0;
    std::int64_t sessionCount = 0;

    const Instant& id() const { return month; }
    bool operator==(const MonthlyPoint&) const = default;
};

// One model's share of usage.
struct ModelShare {
    std::string modelId;
    std::string displayName;
    double valueUSD = 0;
    std::int64_t tokens = 0;
    std::int64_t eventCount = 0;

    const std::string& id() const { return modelId; }
    bool operator==(const ModelShare&) const = default;
};

// One provider's share of the last 30 days.
struct ProviderShare {
    std::string provider;
    double valueUSD = 0;
    std::int64_t tokens = 0;

    const std::string& id() const { return provider; }
    bool operator==(const ProviderShare&) const = default;
};

// One stored Codex rate-limit reading for the history chart.
struct RateLimitHistoryPoint {
    std::int64_t id = 0;
    Instant sampleAt;
    std::string bucket;
    // bucket " (" source kind ")".
    std::string series;
    double usedPercent = 0;

    bool operator==(const RateLimitHistoryPoint&) const = default;
};

// One Codex quota window read back from stored samples.
struct CodexQuotaWindow {
    std::string bucket;
    std::string sourceKind;
    std::optional<std::string> planType;
    Instant sampleAt;
    std::optional<Instant> windowStart;
    Instant resetsAt;
    double usedPercent = 0;
    double remainingPercent = 0;

    bool operator==(const CodexQuotaWindow&) const = default;
};

// How fast one Codex window is being used.
struct CodexBurnRate {
    double percentPerMinute = 0;
    std::int64_t sampleCount = 0;

    bool operator==(const CodexBurnRate&) const = default;
};

// The Codex quota as the dashboard shows it.
struct CodexQuotaSnapshot {
    std::optional<CodexQuotaWindow> primary;
    std::optional<CodexQuotaWindow> secondary;
    // Keyed "primary" and "secondary"; a bucket without a rate is missing.
    std::map<std::string, CodexBurnRate> burn;

    bool operator==(const CodexQuotaSnapshot&) const = default;
};

// One session as a list row.
struct SessionRow {
    std::string sessionId;
    std::optional<std::string> title;
    std::optional<std::string> projectName;
    std::optional<std::string> cwd;
    std::optional<std::string> agentNickname;
    std::optional<std::string> lastModelId;
    std::optional<std::string> startedAt;
    std::optional<std::string> updatedAt;
    // Only in the rows of one day, whose startedAt and updatedAt are the
    // session's first and last event of that day: the session's own start
    // and last update.
    std::optional<std::string> sessionStartedAt;
    std::optional<std::string> sessionUpdatedAt;
    double totalValueUSD = 0;
    std::int64_t totalTokens = 0;
    std::int64_t eventCount = 0;
    bool containsSubagents = false;
    // Only in the header of a session detail.
    std::optional<std::int64_t> subagentCount;
    bool hasInferredModel = false;

    // The trimmed title, else the trimmed project name, else "Untitled
    // session" in the active language.
    std::string displayTitle() const;
    const std::string& id() const { return sessionId; }
    bool operator==(const SessionRow&) const = default;
};

// One session in full.
struct SessionDetail {
    // One usage event of the session.
    struct Event {
        std::int64_t id = 0;
        std::string timestamp;
        std::string provider;
        std::string modelId;
        std::int64_t inputTokens = 0;
        std::int64_t cachedInputTokens = 0;
        std::int64_t cacheCreation5mTokens = 0;
        std::int64_t cacheCreation1hTokens = 0;
        std::int64_t outputTokens = 0;
        std::int64_t reasoningOutputTokens = 0;
        std::int64_t totalTokens = 0;
        double valueUSD = 0;
        bool modelInferred = false;

        bool operator==(const Event&) const = default;
    };

    SessionRow header;
    std::vector<Event> events;
    std::vector<ModelShare> modelBreakdown;
    std::vector<SessionRow> subagents;

    bool operator==(const SessionDetail&) const = default;
};

// One local day of the History view.
struct DaySummary {
    // "yyyy-MM-dd" in the query's calendar.
    std::string day;
    Instant date;
    double valueUSD = 0;
    std::int64_t tokens = 0;
    std::int64_t eventCount = 0;
    std::int64_t sessionCount = 0;

    const std::string& id() const { return day; }
    bool operator==(const DaySummary&) const = default;
};

// One local day in full.
struct DayDetail {
    DaySummary summary;
    std::vector<ModelShare> modelBreakdown;
    // The sessions active that day, with that day's sums.
    std::vector<SessionRow> sessions;

    bool operator==(const DayDetail&) const = default;
};

} // namespace tb
