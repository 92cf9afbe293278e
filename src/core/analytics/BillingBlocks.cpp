/*
 * Groups usage events into five-hour billing blocks and works out the running block's burn rate
 * and projection. loadSnapshot drives the flow: fetchEntries reads events from a window one day
 * longer than the recent window, and identifyBlocks cuts them into blocks and gap blocks. A
 * current block is then chosen, and burnRate and projection are computed for it. A block starts at
 * its first entry floored to the hour, and it closes when an entry falls more than blockSeconds
 * after that start or after the previous entry. Token sums saturate rather than overflow, while
 * cost and rates are doubles.
 */
#include "core/analytics/BillingBlocks.h"

#include "core/analytics/AggregatorTimestamp.h"
#include "core/analytics/QueryStatement.h"
#include "core/analytics/SaturatingSum.h"
#include "core/models/ISO8601.h"

#include <algorithm>
#include <cmath>

namespace tb::BillingBlocks {

namespace {

constexpr auto blockLength = std::chrono::seconds(blockSeconds);

// Fractional seconds from `from` to `to`, negative when `to` is earlier.
double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

// The entries must be in time order, because the first and last become firstEntryAt and
// lastEntryAt.
Block makeBlock(Instant start, const std::vector<RawEntry>& entries, Instant now) {
    Block block;
    block.id = ISO8601::fractional.format(start);
    block.startTime = start;
    block.endTime = start + blockLength;
    if (!entries.empty()) {
        block.firstEntryAt = entries.front().timestamp;
        block.lastEntryAt = entries.back().timestamp;
    }
    // Entries stamped after now count as recent.
    block.isActive =
        block.lastEntryAt && secondsBetween(*block.lastEntryAt, now) < blockSeconds && now < block.endTime;
    block.entryCount = static_cast<std::int64_t>(entries.size());
    for (const RawEntry& entry : entries) {
        addSaturating(block.tokenCounts.input, entry.inputTokens);
        addSaturating(block.tokenCounts.output, entry.outputTokens);
        addSaturating(block.tokenCounts.cacheCreation, entry.cacheCreationTokens);
        addSaturating(block.tokenCounts.cacheRead, entry.cacheReadTokens);
        block.costUSD += entry.costUSD;
        // The linear search keeps models in the order they first appear, without needing a set.
        if (std::find(block.models.begin(), block.models.end(), entry.modelId) == block.models.end()) {
            block.models.push_back(entry.modelId);
        }
    }
    return block;
}

std::optional<Block> makeGap(Instant lastActivity, Instant nextActivity) {
    // A pause of exactly five hours gives no gap. For example, a last activity at 08:20 and the
    // next at 16:00 give a gap from 13:20 to 16:00.
    if (!(secondsBetween(lastActivity, nextActivity) > blockSeconds)) {
        return std::nullopt;
    }
    Block gap;
    gap.startTime = lastActivity + blockLength;
    gap.id = "gap-" + ISO8601::fractional.format(gap.startTime);
    gap.endTime = nextActivity;
    gap.isGap = true;
    return gap;
}

std::int64_t totalTokens(const TokenCounts& counts) {
    return counts.input + counts.output + counts.cacheCreation + counts.cacheRead;
}

// Rounds half away from zero into the signed 64-bit range; not a number is 0.
std::int64_t roundedToInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);
    // The bounds sit a little inside the 64-bit range, so the cast below never receives a value it
    // cannot hold.
    if (rounded >= 9.2e18) {
        return INT64_MAX;
    }
    if (rounded <= -9.2e18) {
        return INT64_MIN;
    }
    return static_cast<std::int64_t>(rounded);
}

} // namespace

// 14:37:12 becomes 14:00:00; the hour is counted from the system clock's epoch.
Instant floorToHour(Instant time) {
    return std::chrono::floor<std::chrono::hours>(time);
}

std::vector<RawEntry> fetchEntries(SQLite::Database& db, ProviderFilter provider,
                                   std::optional<Instant> since) {
    std::string condition = whereClause(provider, "usage_events");
    if (since) {
        // The bound is compared as text against the fractional ISO 8601 form of `since`, which is
        // bound as the only parameter.
        condition += condition.empty() ? " WHERE timestamp >= ?" : " AND timestamp >= ?";
    }
    QueryStatement query(db, "SELECT timestamp, model_id, input_tokens, output_tokens, cached_input_tokens, "
                             "cache_creation_tokens, value_usd FROM usage_events" +
                                 condition + " ORDER BY timestamp ASC, id ASC");
    if (since) {
        query.bind(1, ISO8601::fractional.format(*since));
    }
    const int timestampColumn = query.column("timestamp");
    const int modelColumn = query.column("model_id");
    const int inputColumn = query.column("input_tokens");
    const int outputColumn = query.column("output_tokens");
    const int cachedColumn = query.column("cached_input_tokens");
    const int creationColumn = query.column("cache_creation_tokens");
    const int valueColumn = query.column("value_usd");
    std::vector<RawEntry> entries;
    while (query.step()) {
        // Rows whose timestamp is NULL, unreadable or outside the countable years are skipped.
        const auto time = Aggregator::parseTimestamp(query.text(timestampColumn).value_or(""));
        if (!time) {
            continue;
        }
        // The fields follow RawEntry's member order, so cache_creation_tokens goes to
        // cacheCreationTokens and cached_input_tokens to cacheReadTokens.
        entries.push_back({*time, query.integerOr(inputColumn), query.integerOr(outputColumn),
                           query.integerOr(creationColumn), query.integerOr(cachedColumn),
                           query.realOr(valueColumn), query.textOr(modelColumn, "unknown")});
    }
    return entries;
}

std::vector<Block> identifyBlocks(std::vector<RawEntry> entries, Instant now) {
    std::vector<Block> blocks;
    if (entries.empty()) {
        return blocks;
    }
    // Stable, so entries of one instant keep the query's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RawEntry& a, const RawEntry& b) { return a.timestamp < b.timestamp; });
    std::optional<Instant> start;
    std::vector<RawEntry> open;
    for (RawEntry& entry : entries) {
        if (start) {
            const double sinceStart = secondsBetween(*start, entry.timestamp);
            const double sincePrevious = secondsBetween(open.back().timestamp, entry.timestamp);
            // For example, with a start at 10:00 and entries at 14:59 and 15:10, the 15:10 entry
            // is 5 h 10 min after the start, so it closes the block even though it came only 11
            // minutes after the previous entry. The next block then starts at 15:00.
            if (sinceStart > blockSeconds || sincePrevious > blockSeconds) {
                blocks.push_back(makeBlock(*start, open, now));
                // A gap follows only when the pause itself is over five hours; a block that closes
                // by age alone is followed directly by the next block.
                if (sincePrevious > blockSeconds) {
                    // makeGap repeats the same test, so here it always returns a gap.
                    if (auto gap = makeGap(open.back().timestamp, entry.timestamp)) {
                        blocks.push_back(std::move(*gap));
                    }
                }
                open.clear();
                start.reset();
            }
        }
        if (!start) {
            start = floorToHour(entry.timestamp);
        }
        open.push_back(std::move(entry));
    }
    // The entries are not empty, so `start` is set and the last open block holds at least one
    // entry.
    blocks.push_back(makeBlock(*start, open, now));
    return blocks;
}

std::optional<BurnRate> burnRate(const Block& block) {
    // A rate needs entries spread over time: a block whose entries all share one instant has none.
    // For example, 1,200 tokens and $0.50 over 10 minutes give 120 tokens per minute and $3.00 per
    // hour.
    if (block.isGap || block.entryCount < 1 || !block.firstEntryAt || !block.lastEntryAt) {
        return std::nullopt;
    }
    const double minutes = secondsBetween(*block.firstEntryAt, *block.lastEntryAt) / 60.0;
    if (!(minutes > 0)) {
        return std::nullopt;
    }
    const TokenCounts& counts = block.tokenCounts;
    BurnRate rate;
    rate.tokensPerMinute = static_cast<double>(totalTokens(counts)) / minutes;
    rate.nonCacheTokensPerMinute = static_cast<double>(counts.input + counts.output) / minutes;
    rate.costPerHour = block.costUSD / minutes * 60.0;
    return rate;
}

std::optional<Projection> projection(const Block& block, const BurnRate& rate, Instant now) {
    if (!block.isActive || block.isGap) {
        return std::nullopt;
    }
    // Adds what the current rate would use by the block's end to what the block has already used.
    // For example, 90 minutes left at 120 tokens per minute with 6,000 tokens used projects 16,800
    // tokens.
    double remaining = secondsBetween(now, block.endTime);
    if (!(remaining > 0)) {
        remaining = 0;
    }
    const double minutes = remaining / 60.0;
    Projection result;
    result.totalTokens = roundedToInteger(minutes * rate.tokensPerMinute +
                                          static_cast<double>(totalTokens(block.tokenCounts)));
    result.totalCost = rate.costPerHour / 60.0 * minutes + block.costUSD;
    result.remainingMinutes = roundedToInteger(minutes);
    return result;
}

Snapshot loadSnapshot(SQLite::Database& db, ProviderFilter provider, Instant now, int recentDays) {
    const auto day = std::chrono::hours(24);
    // Reading one day past the recent window lets blocks near the cutoff be cut from their true
    // first entry rather than from the first entry inside the window.
    const Instant since = now - (recentDays + 1) * day;
    const std::vector<Block> blocks = identifyBlocks(fetchEntries(db, provider, since), now);

    Snapshot snapshot;
    // The first active block that is not a gap wins; otherwise the newest block that is not a gap
    // is used, so any entry at all yields a current block.
    for (const Block& block : blocks) {
        if (block.isActive && !block.isGap) {
            snapshot.currentBlock = block;
            break;
        }
    }
    if (!snapshot.currentBlock) {
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
            if (!block->isGap) {
                snapshot.currentBlock = *block;
                break;
            }
        }
    }
    // A projection needs a rate, and projection() gives one only for an active block.
    if (snapshot.currentBlock) {
        snapshot.burnRate = burnRate(*snapshot.currentBlock);
        if (snapshot.burnRate) {
            snapshot.projection = projection(*snapshot.currentBlock, *snapshot.burnRate, now);
        }
    }
    // A recent block either starts within recentDays of now or is still active; walking in reverse
    // lists the newest first.
    const Instant cutoff = now - recentDays * day;
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        if (!block->isGap && (block->startTime >= cutoff || block->isActive)) {
            snapshot.recentBlocks.push_back(*block);
        }
    }
    return snapshot;
}

} // namespace tb::BillingBlocks
