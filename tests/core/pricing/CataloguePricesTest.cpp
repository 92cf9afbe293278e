/*
 * Cross-checks the two pricing paths. Each case event is stored unpriced, the SQL backfill prices
 * it, and CataloguePrices, loaded from the same catalogue, prices the stored row again through
 * pricedUsage. The effective model id and the value must agree bit for bit, and writing the
 * in-code values back must leave the backfill nothing to change.
 */
#include "core/pricing/CataloguePrices.h"

#include "core/pricing/PricingService.h"
#include "core/pricing/PricingTestDatabase.h"
#include "core/storage/StatementCache.h"
#include "core/storage/UsageEventRecord.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

using test::UsageEventFixture;

UsageEventFixture event(std::string provider, std::string model, std::int64_t input, std::int64_t cached,
                        std::int64_t output, std::optional<std::string> tier = std::nullopt) {
    UsageEventFixture fixture;
    fixture.provider = std::move(provider);
    fixture.modelId = std::move(model);
    fixture.inputTokens = input;
    fixture.cachedInputTokens = cached;
    fixture.outputTokens = output;
    fixture.serviceTier = std::move(tier);
    return fixture;
}

// Gives nonzero input, cached and output counts, so the cache-creation terms are checked alongside
// the ordinary ones.
UsageEventFixture claudeCache(std::string model, std::int64_t whole, std::int64_t fiveMinute,
                              std::int64_t oneHour) {
    UsageEventFixture fixture = event("claude", std::move(model), 1234, 5678, 910);
    fixture.cacheCreationTokens = whole;
    fixture.cacheCreation5mTokens = fiveMinute;
    fixture.cacheCreation1hTokens = oneHour;
    return fixture;
}

// Compares raw bytes, so both paths must produce the identical double, with no rounding tolerance
// and +0 distinct from -0.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Each effective-model rule and each formula, priced as the importers price
// an event they write, against what the backfill stores for the same event.
TEST(CataloguePricesTest, PricesEveryEventAsTheBackfillDoes) {
    // With input at the largest int64 and cached at its negation, input minus cached does not fit
    // in 64 bits, yet both paths must still agree on that event.
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        UsageEventFixture event;
        const char* effective;
    };
    const Case cases[] = {
        {"claude plain", event("claude", "claude-sonnet-4-6", 1200, 800, 300), "claude-sonnet-4-6"},
        {"claude cache writes without the split", claudeCache("claude-sonnet-4-6", 1000, 0, 0),
         "claude-sonnet-4-6"},
        {"claude five-minute and one-hour writes", claudeCache("claude-opus-4-6", 1000, 600, 400),
         "claude-opus-4-6"},
        {"claude long prompt and a tier: no codex rule",
         event("claude", "gpt-5.4", 300000, 0, 10, "priority"), "gpt-5.4"},
        {"codex without a preference", event("codex", "gpt-5.4", 1000000, 200000, 10000), "gpt-5.4"},
        {"codex at the long-context threshold", event("codex", "gpt-5.4", 272000, 1000, 10), "gpt-5.4"},
        {"codex default tier", event("codex", "gpt-5.5", 1000, 10, 10, "default"), "gpt-5.5"},
        {"codex priority", event("codex", "gpt-5.5", 100000, 10, 10, "priority"), "gpt-5.5-fast"},
        {"codex priority without a fast row", event("codex", "gpt-5.4-mini", 1000, 10, 10, "priority"),
         "gpt-5.4-mini"},
        {"codex flex", event("codex", "gpt-5.4-mini", 1000, 10, 10, "flex"), "gpt-5.4-mini-flex"},
        {"codex flex without a flex row", event("codex", "gpt-5.3-codex", 1000, 10, 10, "flex"),
         "gpt-5.3-codex"},
        {"codex long context, priority", event("codex", "gpt-5.5", 300000, 5000, 700, "priority"), "gpt-5.5"},
        {"codex long context, flex", event("codex", "gpt-5.5", 300000, 5000, 700, "flex"), "gpt-5.5-flex"},
        {"codex long context outside the set", event("codex", "gpt-5.4-mini", 300000, 0, 7), "gpt-5.4-mini"},
        {"codex cached beyond the input", event("codex", "gpt-5.4", 1000, 5000, 10), "gpt-5.4"},
        {"codex difference beyond 64 bits", event("codex", "gpt-5.4", big, -big, 1), "gpt-5.4"},
        {"another provider, long prompt", event("gemini", "gpt-5.4", 300000, 100, 1), "gpt-5.4"},
        {"a model the catalogue lacks", event("codex", "no-such-model", 1000, 0, 10), "no-such-model"},
    };
    test::PricingTestDatabase database;
    // Sentinel value: the backfill leaves it in place when it cannot price an event, as for the
    // model the catalogue lacks.
    constexpr double untouched = -1;
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) {
        UsageEventFixture unpriced = c.event;
        unpriced.valueUsd = untouched;
        ids.push_back(database.insertEvent(unpriced));
    }
    database.write([](SQLite::Database& db) { PricingService::backfillAllValues(db); });

    // The prices are loaded from the database the backfill just priced from, so both paths see one
    // catalogue.
    const CataloguePrices prices = database.write([](SQLite::Database& db) {
        StatementCache statements;
        return CataloguePrices::load(db, statements);
    });
    // Each event as stored, priced by the columns the importers price it by.
    const std::vector<UsageEventRecord> stored = database.write([&](SQLite::Database& db) {
        std::vector<UsageEventRecord> rows;
        for (const std::int64_t id : ids) {
            SQLite::Statement row(db, "SELECT * FROM usage_events WHERE id = ?");
            row.bind(1, id);
            EXPECT_TRUE(row.executeStep());
            rows.push_back(UsageEventRecord::fetch(row));
        }
        return rows;
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const PricedUsage usage = pricedUsage(stored[i]);
        EXPECT_EQ(CataloguePrices::effectiveModelId(usage), cases[i].effective);
        const double backfilled = database.value(ids[i]);
        const std::optional<double> priced = prices.value(usage);
        // A row the backfill left at -1 had no catalogue price, so CataloguePrices must refuse it
        // too rather than return a number.
        if (backfilled == untouched) {
            EXPECT_FALSE(priced.has_value());
            continue;
        }
        ASSERT_TRUE(priced.has_value());
        EXPECT_TRUE(sameBits(*priced, backfilled)) << *priced << " != " << backfilled;
        // Every priced case is positive, so agreement cannot come from both sides producing zero.
        EXPECT_GT(backfilled, 0);
    }
    // Stored at those prices, the events leave the backfill nothing to do.
    database.write([&](SQLite::Database& db) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SQLite::Statement set(db, "UPDATE usage_events SET value_usd = ? WHERE id = ?");
            // value_or puts -1 back for the unpriced event, so the backfill could only find work
            // if some in-code value differed in its bits from its own.
            set.bind(1, prices.value(pricedUsage(stored[i])).value_or(untouched));
            set.bind(2, ids[i]);
            set.exec();
        }
        EXPECT_EQ(PricingService::backfillAllValues(db), 0);
    });
}

} // namespace
} // namespace tb
