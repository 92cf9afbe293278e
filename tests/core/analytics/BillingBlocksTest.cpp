/*
 * Tests the billing-block logic, which groups usage entries into five-hour blocks that start on
 * whole UTC hours, adds gap blocks for long pauses, and derives burn rates and end-of-block
 * projections. identifyBlocks, burnRate and projection are driven with hand-built RawEntry values.
 * loadSnapshot is driven through a seeded database and a provider filter. A snapshot is expected
 * to carry the current block with its rate and, only while that block is active, a projection.
 */
#include "core/analytics/BillingBlocks.h"

#include "AnalyticsTestSupport.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using test::AnalyticsDatabase;
using test::utc;
using namespace std::chrono_literals;

// Each entry has output twice its input, 3 cache-creation and 4 cache-read tokens, so the token
// totals in the checks follow from the inputs alone.
BillingBlocks::RawEntry entry(const char* at, std::int64_t input = 10, double cost = 0.5,
                              std::string model = "model-a") {
    BillingBlocks::RawEntry raw;
    raw.timestamp = utc(at);
    raw.inputTokens = input;
    raw.outputTokens = 2 * input;
    raw.cacheCreationTokens = 3;
    raw.cacheReadTokens = 4;
    raw.costUSD = cost;
    raw.modelId = std::move(model);
    return raw;
}

// Comparing ids as a list checks order and gap blocks in one assertion.
std::vector<std::string> blockIds(const std::vector<BillingBlocks::Block>& blocks) {
    std::vector<std::string> ids;
    for (const auto& block : blocks) {
        ids.push_back(block.id);
    }
    return ids;
}

TEST(BillingBlocksTest, BlocksStartOnUtcHoursAndSplitAfterFiveHours) {
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        std::vector<std::string> ids;
    };
    // A block runs five hours from the UTC hour of its first entry. 10:00 and 15:00 share one
    // block, but 10:30 and 15:30 do not, since 15:30 is past the 15:00 end. A pause of more than
    // five hours also adds a gap block, marked by a gap- prefix.
    const std::vector<Case> cases = {
        {"one event", {"2025-03-01T14:37:12Z"}, {"2025-03-01T14:00:00.000Z"}},
        {"exactly 18,000 s apart",
         {"2025-03-01T10:00:00Z", "2025-03-01T15:00:00Z"},
         {"2025-03-01T10:00:00.000Z"}},
        {"past the block's end, no pause",
         {"2025-03-01T10:30:00Z", "2025-03-01T15:30:00Z"},
         {"2025-03-01T10:00:00.000Z", "2025-03-01T15:00:00.000Z"}},
        {"a pause one second longer than five hours",
         {"2025-03-01T10:00:00Z", "2025-03-01T15:00:01Z"},
         {"2025-03-01T10:00:00.000Z", "gap-2025-03-01T15:00:00.000Z", "2025-03-01T15:00:00.000Z"}},
        {"out of order",
         {"2025-03-01T15:00:01Z", "2025-03-01T10:00:00Z"},
         {"2025-03-01T10:00:00.000Z", "gap-2025-03-01T15:00:00.000Z", "2025-03-01T15:00:00.000Z"}},
    };
    const Instant now = utc("2025-03-01T15:10:00Z");
    for (const Case& c : cases) {
        std::vector<BillingBlocks::RawEntry> entries;
        for (const char* at : c.entries) {
            entries.push_back(entry(at));
        }
        // Entries arrive in the case's order; the out-of-order case shows they are sorted before
        // grouping.
        EXPECT_EQ(blockIds(BillingBlocks::identifyBlocks(entries, now)), c.ids) << c.name;
    }

    // The gap runs from the first block's end at 15:00 to the next entry at 15:00:01 and has no
    // entries, so it has no burn rate.
    const auto gapped =
        BillingBlocks::identifyBlocks({entry("2025-03-01T10:00:00Z"), entry("2025-03-01T15:00:01Z")}, now);
    ASSERT_EQ(gapped.size(), 3u);
    EXPECT_TRUE(gapped[1].isGap);
    EXPECT_EQ(gapped[1].startTime, utc("2025-03-01T15:00:00Z"));
    EXPECT_EQ(gapped[1].endTime, utc("2025-03-01T15:00:01Z"));
    EXPECT_EQ(gapped[1].entryCount, 0);
    EXPECT_EQ(BillingBlocks::burnRate(gapped[1]), std::nullopt);

    // 14:37:12 opens a block at 14:00 that ends at 19:00 and is still running at 15:00; a single
    // entry spans no time, so burnRate gives nothing.
    const auto single =
        BillingBlocks::identifyBlocks({entry("2025-03-01T14:37:12Z")}, utc("2025-03-01T15:00:00Z"));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].endTime, utc("2025-03-01T19:00:00Z"));
    EXPECT_TRUE(single[0].isActive);
    EXPECT_EQ(BillingBlocks::burnRate(single[0]), std::nullopt);
}

TEST(BillingBlocksTest, BurnRateAndProjectionRounding) {
    const auto blocks = BillingBlocks::identifyBlocks({entry("2025-03-01T14:00:00Z", 10, 0.5),
                                                       entry("2025-03-01T14:05:00Z", 20, 1.0, "model-b"),
                                                       entry("2025-03-01T14:05:00Z", 0, 0, "model-a")},
                                                      utc("2025-03-01T14:06:00Z"));
    ASSERT_EQ(blocks.size(), 1u);
    const auto& block = blocks[0];
    // Models are deduplicated and sorted, though model-a appears twice.
    EXPECT_EQ(block.models, (std::vector<std::string>{"model-a", "model-b"}));
    // Input 10 + 20 + 0 = 30, output 60, cache creation 3 × 3 = 9, cache read 3 × 4 = 12.
    EXPECT_EQ(block.tokenCounts, (BillingBlocks::TokenCounts{30, 60, 9, 12}));
    const auto rate = BillingBlocks::burnRate(block);
    ASSERT_TRUE(rate);
    // 111 tokens over the 5 minutes between the first and last entry; $1.50 over 5 minutes is $18
    // an hour.
    EXPECT_DOUBLE_EQ(rate->tokensPerMinute, 111.0 / 5);
    // Non-cache tokens are input plus output only: 30 + 60 = 90.
    EXPECT_DOUBLE_EQ(rate->nonCacheTokensPerMinute, 90.0 / 5);
    EXPECT_DOUBLE_EQ(rate->costPerHour, 18.0);

    struct Case {
        std::chrono::seconds beforeEnd;
        std::int64_t remainingMinutes;
    };
    // Remaining minutes round half up: 29 s is about 0.48 min and gives 0, 30 s is 0.5 and gives
    // 1, 90 s is 1.5 and gives 2.
    for (const Case& c : {Case{29s, 0}, Case{30s, 1}, Case{90s, 2}}) {
        const auto projection = BillingBlocks::projection(block, *rate, block.endTime - c.beforeEnd);
        ASSERT_TRUE(projection);
        EXPECT_EQ(projection->remainingMinutes, c.remainingMinutes) << c.beforeEnd.count();
        const double minutes = static_cast<double>(c.beforeEnd.count()) / 60.0;
        // Projections use the exact remaining time, not the rounded minutes: at 90 s, 1.5 × 22.2 +
        // 111 = 144.3, rounded to 144 tokens.
        EXPECT_EQ(projection->totalTokens, std::llround(minutes * 111.0 / 5 + 111));
        EXPECT_DOUBLE_EQ(projection->totalCost, 18.0 / 60 * minutes + 1.5);
    }
    BillingBlocks::Block ended = block;
    ended.isActive = false;
    // A block that is no longer active gets no projection, whatever time is passed in.
    EXPECT_EQ(BillingBlocks::projection(ended, *rate, block.endTime), std::nullopt);
}

// Each test gets its own fresh database from the fixture.
class BillingSnapshotTest : public ::testing::Test {
protected:
    AnalyticsDatabase database;
};

TEST_F(BillingSnapshotTest, EmptyUsageGivesAnEmptySnapshot) {
    const auto snapshot = database.read([](SQLite::Database& db) {
        return BillingBlocks::loadSnapshot(db, ProviderFilter::claude, utc("2025-03-01T15:00:00Z"), 3);
    });
    // With no events the result equals a default-constructed snapshot: no current block, rate or
    // projection.
    EXPECT_EQ(snapshot, BillingBlocks::Snapshot{});
}

TEST_F(BillingSnapshotTest, CurrentAndRecentBlocks) {
    const Instant now = utc("2025-03-10T12:00:00Z");
    // Read (3 + 1 days back) but too old to be recent.
    database.event({.sessionId = "k", .at = utc("2025-03-06T13:00:00Z"), .provider = "claude"});
    database.event({.sessionId = "k", .at = utc("2025-03-08T09:10:00Z"), .provider = "claude"});
    database.event({.sessionId = "k",
                    .at = utc("2025-03-10T10:10:00Z"),
                    .provider = "claude",
                    .valueUsd = 0.25,
                    .inputTokens = 5});
    database.event({.sessionId = "k",
                    .at = utc("2025-03-10T10:40:00Z"),
                    .provider = "claude",
                    .valueUsd = 0.25,
                    .inputTokens = 5});
    // A codex event inside the current block; the claude filter drops it.
    database.event({.sessionId = "c", .at = utc("2025-03-10T11:00:00Z"), .provider = "codex"});
    // Older than the read window.
    database.event({.sessionId = "k", .at = utc("2025-03-05T11:00:00Z"), .provider = "claude"});
    // A space-separated timestamp is still read, as UTC, and becomes the block's last entry at
    // 11:50.
    database.eventWithTimestamp({.sessionId = "k", .provider = "claude"}, "2025-03-10 11:50:00");

    const auto snapshot = database.read([&](SQLite::Database& db) {
        return BillingBlocks::loadSnapshot(db, ProviderFilter::claude, now, 3);
    });
    ASSERT_TRUE(snapshot.currentBlock);
    EXPECT_EQ(snapshot.currentBlock->id, "2025-03-10T10:00:00.000Z");
    EXPECT_TRUE(snapshot.currentBlock->isActive);
    // 10:10, 10:40 and 11:50; the codex event at 11:00 is not counted.
    EXPECT_EQ(snapshot.currentBlock->entryCount, 3);
    EXPECT_EQ(snapshot.currentBlock->lastEntryAt, utc("2025-03-10T11:50:00Z"));
    ASSERT_TRUE(snapshot.burnRate && snapshot.projection);
    // The block ends at 15:00 and now is 12:00, so 180 minutes remain.
    EXPECT_EQ(snapshot.projection->remainingMinutes, 180);
    // Newest first; neither the 6 March block nor the 5 March event appears.
    EXPECT_EQ(blockIds(snapshot.recentBlocks),
              (std::vector<std::string>{"2025-03-10T10:00:00.000Z", "2025-03-08T09:00:00.000Z"}));

    // Past every block's end: the latest block, inactive, without projection.
    const auto later = database.read([&](SQLite::Database& db) {
        // At 16:00 the 10:00 block has already ended at 15:00.
        return BillingBlocks::loadSnapshot(db, ProviderFilter::claude, utc("2025-03-10T16:00:00Z"), 3);
    });
    ASSERT_TRUE(later.currentBlock);
    EXPECT_EQ(later.currentBlock->id, "2025-03-10T10:00:00.000Z");
    EXPECT_FALSE(later.currentBlock->isActive);
    // The rate is kept after the block ends; only the projection needs an active block.
    EXPECT_TRUE(later.burnRate);
    EXPECT_EQ(later.projection, std::nullopt);
}

// India is UTC+5:30, so a block that starts on the UTC hour starts at half past the hour in local
// time; the start is not moved to a local hour.
TEST_F(BillingSnapshotTest, HalfHourZonesSeeBlocksOnTheUtcHour) {
    test::ScopedTimeZone zone("Asia/Kolkata");
    database.event({.sessionId = "k", .at = utc("2025-03-10T10:10:00Z"), .provider = "claude"});
    const auto snapshot = database.read([&](SQLite::Database& db) {
        return BillingBlocks::loadSnapshot(db, ProviderFilter::all, utc("2025-03-10T11:00:00Z"), 3);
    });
    ASSERT_TRUE(snapshot.currentBlock);
    EXPECT_EQ(snapshot.currentBlock->startTime, utc("2025-03-10T10:00:00Z"));
    EXPECT_EQ(snapshot.currentBlock->startTime, test::local(2025, 3, 10, 15, 30));
}

} // namespace
} // namespace tb
