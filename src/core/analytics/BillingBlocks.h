#pragma once

#include "core/analytics/Instant.h"
#include "core/analytics/ProviderFilter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb::BillingBlocks {

// Five-hour billing blocks: a block starts on the whole UTC hour of the first
// event after a pause and holds the events of the next 18,000 seconds.

inline constexpr std::int64_t blockSeconds = 18000;

// Sums over a block's events; the four kinds are disjoint amounts.
struct TokenCounts {
    std::int64_t input = 0;
    std::int64_t output = 0;
    std::int64_t cacheCreation = 0;
    std::int64_t cacheRead = 0;

    bool operator==(const TokenCounts&) const = default;
};

struct Block {
    // The start's fractional ISO 8601 text; "gap-" and that text for a gap.
    std::string id;
    Instant startTime;
    Instant endTime;
    std::optional<Instant> firstEntryAt;
    std::optional<Instant> lastEntryAt;
    bool isActive = false;
    bool isGap = false;
    std::int64_t entryCount = 0;
    TokenCounts tokenCounts;
    double costUSD = 0;
    // Distinct model ids in the order they first occur.
    std::vector<std::string> models;

    bool operator==(const Block&) const = default;
};

struct BurnRate {
    double tokensPerMinute = 0;
    double nonCacheTokensPerMinute = 0;
    double costPerHour = 0;

    bool operator==(const BurnRate&) const = default;
};

struct Projection {
    std::int64_t totalTokens = 0;
    double totalCost = 0;
    std::int64_t remainingMinutes = 0;

    bool operator==(const Projection&) const = default;
};

struct Snapshot {
    std::optional<Block> currentBlock;
    std::optional<BurnRate> burnRate;
    std::optional<Projection> projection;
    // Newest first; never a gap.
    std::vector<Block> recentBlocks;

    bool operator==(const Snapshot&) const = default;
};

// One usage event as the blocks see it.
struct RawEntry {
    Instant timestamp;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    std::int64_t cacheReadTokens = 0;
    double costUSD = 0;
    std::string modelId;
};

// The blocks of the provider's events of the last `recentDays` + 1 days of 24
// hours, the running one with its rate and projection.
Snapshot loadSnapshot(SQLite::Database& db, ProviderFilter provider, Instant now, int recentDays);

std::optional<BurnRate> burnRate(const Block& block);
std::optional<Projection> projection(const Block& block, const BurnRate& rate, Instant now);
Instant floorToHour(Instant time);

// The entries at or after `since` (all without it), oldest first.
std::vector<RawEntry> fetchEntries(SQLite::Database& db, ProviderFilter provider,
                                   std::optional<Instant> since);
// Activity blocks in time order, with a gap block wherever the events pause
// for more than five hours.
std::vector<Block> identifyBlocks(std::vector<RawEntry> entries, Instant now);

} // namespace tb::BillingBlocks
