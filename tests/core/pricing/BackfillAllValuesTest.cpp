/*
 * Drives PricingService's SQL pricing against a test database seeded with the built-in catalogue.
 * Events go in through UsageEventFixture; then either effectiveModelIdSQL is evaluated for one
 * row, or a backfill runs inside database.write and the stored value_usd is read back. The cases
 * pin down which catalogue row prices an event, the per-provider formulas and long-context
 * multipliers, which rows stay unpriced, and that a backfill writes and counts only rows whose
 * value changes.
 */
#include "core/pricing/PricingService.h"
#include "core/pricing/PricingTestDatabase.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using test::UsageEventFixture;

// Builds an event at the fixture's default provider, the one the tier and long-context rules apply
// to; tier is the service-tier string, absent when omitted.
UsageEventFixture codex(std::string model, std::int64_t input, std::int64_t cached, std::int64_t output,
                        std::optional<std::string> tier = std::nullopt) {
    UsageEventFixture event;
    event.modelId = std::move(model);
    event.inputTokens = input;
    event.cachedInputTokens = cached;
    event.outputTokens = output;
    event.serviceTier = std::move(tier);
    return event;
}

// Builds a claude event with the whole cache-creation count plus its five-minute and one-hour
// parts; output tokens stay at the fixture default.
UsageEventFixture claude(std::string model, std::int64_t input, std::int64_t cached,
                         std::int64_t cacheCreation, std::int64_t fiveMinute, std::int64_t oneHour) {
    UsageEventFixture event;
    event.provider = "claude";
    event.modelId = std::move(model);
    event.inputTokens = input;
    event.cachedInputTokens = cached;
    event.cacheCreationTokens = cacheCreation;
    event.cacheCreation5mTokens = fiveMinute;
    event.cacheCreation1hTokens = oneHour;
    return event;
}

class BackfillAllValuesTest : public ::testing::Test {
protected:
    // Runs the backfill; returns the number of rows it wrote.
    int backfill() {
        return database.write([](SQLite::Database& db) { return PricingService::backfillAllValues(db); });
    }

    test::PricingTestDatabase database;
};

TEST_F(BackfillAllValuesTest, TheEffectiveModelFollowsTheTierAndLongContextRules) {
    struct Case {
        const char* name;
        UsageEventFixture event;
        const char* expected;
    };
    UsageEventFixture claudeEvent = codex("gpt-5.4", 300000, 0, 0, "priority");
    claudeEvent.provider = "claude";
    // Input above 272000 tokens is long context: there a priority tier falls back to the base row,
    // while flex still selects its flex row, and 272000 itself is not long. A tier with no row of
    // its own, and any tier other than priority or flex, keeps the base id.
    const Case cases[] = {
        {"not codex", claudeEvent, "gpt-5.4"},
        {"long flex", codex("gpt-5.4", 272001, 0, 0, "flex"), "gpt-5.4-flex"},
        {"long priority", codex("gpt-5.5", 272001, 0, 0, "priority"), "gpt-5.5"},
        {"priority at the threshold", codex("gpt-5.5", 272000, 0, 0, "priority"), "gpt-5.5-fast"},
        {"priority", codex("gpt-5.6-sol", 1000, 0, 0, "priority"), "gpt-5.6-sol-fast"},
        {"priority without a fast row", codex("gpt-5.4-mini", 1000, 0, 0, "priority"), "gpt-5.4-mini"},
        {"flex", codex("gpt-5.4-nano", 1000, 0, 0, "flex"), "gpt-5.4-nano-flex"},
        {"long flex outside the long set", codex("gpt-5.4-mini", 300000, 0, 0, "flex"), "gpt-5.4-mini-flex"},
        {"flex without a flex row", codex("gpt-5.3-codex", 1000, 0, 0, "flex"), "gpt-5.3-codex"},
        {"default", codex("gpt-5.4", 1000, 0, 0, "default"), "gpt-5.4"},
        {"no preference", codex("gpt-5.4", 1000, 0, 0), "gpt-5.4"},
        {"unknown preference", codex("gpt-5.4", 1000, 0, 0, "turbo"), "gpt-5.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = database.insertEvent(c.event);
        const std::string effective = database.write([&](SQLite::Database& db) {
            SQLite::Statement query(db, "SELECT " + PricingService::effectiveModelIdSQL() +
                                            " FROM usage_events WHERE id = ?");
            query.bind(1, id);
            query.executeStep();
            return query.getColumn(0).getString();
        });
        EXPECT_EQ(effective, c.expected);
    }
}

TEST_F(BackfillAllValuesTest, ModelListsAreSortedQuotedAndCommaJoined) {
    const std::string sql = PricingService::effectiveModelIdSQL();
    EXPECT_NE(sql.find("IN ('gpt-5.4','gpt-5.5','gpt-5.6-luna','gpt-5.6-sol','gpt-5.6-terra')"),
              std::string::npos);
    EXPECT_NE(sql.find("IN ('gpt-5.4','gpt-5.4-mini','gpt-5.4-nano','gpt-5.5','gpt-5.6-luna','gpt-5.6-sol',"
                       "'gpt-5.6-terra')"),
              std::string::npos);
    EXPECT_NE(PricingService::longContextMultiplierSQL(1.5).find("THEN 1.5 ELSE 1.0 END"), std::string::npos);
}

// Long priority is priced from the base row at 5 × 2.0 for input. A cached count above input
// leaves uncached input at zero rather than negative: 100 input with 300 cached costs only 300 ×
// 0.125.
TEST_F(BackfillAllValuesTest, ValuesFollowTheProviderFormulasWithTheSeedPrices) {
    struct Case {
        const char* name;
        UsageEventFixture event;
        double expected;
    };
    // At exactly 272000 input the long multipliers stay off: 72000 uncached × 2.5 + 200000 × 0.25
    // + 10000 × 15 = 380000, i.e. 0.38. A claude() event prices its input whole, and cache writes
    // without a split all take the 3.75 rate.
    const Case cases[] = {
        // (800000 × 2.5 × 2.0 + 200000 × 0.25 × 2.0 + 10000 × 15 × 1.5) / 1e6
        {"long context", codex("gpt-5.4", 1000000, 200000, 10000), 4.325},
        {"at the threshold", codex("gpt-5.4", 272000, 200000, 10000),
         (72000 * 2.5 + 200000 * 0.25 + 10000 * 15) / 1e6},
        {"just above it", codex("gpt-5.4", 272001, 200000, 10000),
         (72001 * 2.5 * 2 + 200000 * 0.25 * 2 + 10000 * 15 * 1.5) / 1e6},
        {"long priority from the base row", codex("gpt-5.5", 300000, 0, 0, "priority"),
         300000 * 5 * 2.0 / 1e6},
        {"priority from the fast row", codex("gpt-5.5", 100000, 0, 0, "priority"), 100000 * 12.5 / 1e6},
        {"priority without a fast row", codex("gpt-5.4-mini", 1000000, 0, 0, "priority"), 0.75},
        {"flex from the flex row", codex("gpt-5.4-mini", 1000000, 0, 0, "flex"), 0.375},
        {"long flex from the flex row with multipliers", codex("gpt-5.4", 300000, 0, 1000, "flex"),
         (300000 * 1.25 * 2.0 + 1000 * 7.5 * 1.5) / 1e6},
        {"cached above input", codex("gpt-5", 100, 300, 0), 300 * 0.125 / 1e6},
        {"claude without the split", claude("claude-sonnet-4-6", 0, 0, 1000, 0, 0), 1000 * 3.75 / 1e6},
        {"claude with the split", claude("claude-sonnet-4-6", 0, 0, 1000, 600, 400),
         (600 * 3.75 + 400 * 6.0) / 1e6},
        {"claude input is not reduced by cached", claude("claude-sonnet-4-6", 1000, 500, 0, 0, 0),
         (1000 * 3 + 500 * 0.3) / 1e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = database.insertEvent(c.event);
        backfill();
        EXPECT_DOUBLE_EQ(database.value(id), c.expected);
    }
}

TEST_F(BackfillAllValuesTest, EventsWithoutACatalogueRowKeepTheirValue) {
    UsageEventFixture unknown = codex("gpt-9", 1000, 0, 1000);
    const auto fresh = database.insertEvent(unknown);
    unknown.valueUsd = 0.5;
    const auto priced = database.insertEvent(unknown);
    // The missing tier row does not fall back to the base model.
    database.exec("DELETE FROM pricing_catalog WHERE model_id = 'gpt-5.5-fast'");
    const auto tier = database.insertEvent(codex("gpt-5.5", 1000, 0, 0, "priority"));

    backfill();

    EXPECT_EQ(database.value(fresh), 0.0);
    EXPECT_EQ(database.value(priced), 0.5);
    EXPECT_EQ(database.value(tier), 0.0);
}

TEST_F(BackfillAllValuesTest, OnlyRowsWhoseValueChangesAreWritten) {
    const auto a = database.insertEvent(codex("gpt-5.4", 1000, 0, 0));
    const auto b = database.insertEvent(codex("gpt-5.5", 1000, 0, 0));
    database.insertEvent(codex("gpt-9", 1000, 0, 0));

    // Two events have catalogue rows and the third does not, so two rows are written; a second run
    // finds every stored value already equal to its computed one.
    EXPECT_EQ(backfill(), 2);
    EXPECT_EQ(backfill(), 0);

    database.exec("UPDATE pricing_catalog SET input_price_per_million = 3 WHERE model_id = 'gpt-5.4'");
    // Only the event on the repriced model changes, to 1000 × 3 / 1e6 = 0.003, while the other
    // keeps 1000 × 5 / 1e6.
    EXPECT_EQ(backfill(), 1);
    EXPECT_DOUBLE_EQ(database.value(a), 1000 * 3 / 1e6);
    EXPECT_DOUBLE_EQ(database.value(b), 1000 * 5 / 1e6);
}

// After a scan the backfill prices what this connection wrote since its
// first run; what it did not write it leaves alone.
TEST_F(BackfillAllValuesTest, TheScanBackfillPricesOnlyWhatWasWritten) {
    const auto writtenValues = [&] {
        return database.write([](SQLite::Database& db) { return PricingService::backfillWrittenValues(db); });
    };
    const auto early = database.insertEvent(codex("gpt-5.4", 1000, 0, 0));
    const auto elsewhere = database.insertEvent(codex("gpt-5.4", 3000, 0, 0));
    EXPECT_EQ(writtenValues(), 2); // the first run prices every event
    EXPECT_DOUBLE_EQ(database.value(early), 1000 * 2.5 / 1e6);
    EXPECT_EQ(writtenValues(), 0);

    const auto inserted = database.insertEvent(codex("gpt-5.4", 2000, 0, 0));
    // Changing a token count through this connection marks the event as written, so it is
    // re-priced: 1000 × 2.5 + 100 × 15 = 4000 per million, i.e. 0.004.
    database.exec("UPDATE usage_events SET output_tokens = 100 WHERE id = " + std::to_string(early));
    {
        // Another connection's write is not this connection's to note.
        SQLite::Database other((database.dir / "tallybrook.sqlite").string(), SQLite::OPEN_READWRITE);
        // The other connection closes at the end of this block, before the next backfill, and the
        // 9 it stored must survive the written-only pass.
        other.exec("UPDATE usage_events SET value_usd = 9 WHERE id = " + std::to_string(elsewhere));
    }
    EXPECT_EQ(writtenValues(), 2);
    EXPECT_DOUBLE_EQ(database.value(early), (1000 * 2.5 + 100 * 15) / 1e6);
    EXPECT_DOUBLE_EQ(database.value(inserted), 2000 * 2.5 / 1e6);
    EXPECT_EQ(database.value(elsewhere), 9);
    EXPECT_EQ(writtenValues(), 0);

    // The full backfill still reaches every event.
    EXPECT_EQ(backfill(), 1);
    // The full backfill recomputes every event and puts 3000 × 2.5 / 1e6 = 0.0075 back over the 9.
    EXPECT_DOUBLE_EQ(database.value(elsewhere), 3000 * 2.5 / 1e6);

    // Prices that moved, by whatever path, re-price every event.
    database.exec("UPDATE pricing_catalog SET input_price_per_million = 3 WHERE model_id = 'gpt-5.4'");
    // A catalogue change makes the written-only pass reach all three events, not just those
    // written through this connection.
    EXPECT_EQ(writtenValues(), 3);
    EXPECT_DOUBLE_EQ(database.value(elsewhere), 3000 * 3 / 1e6);
    EXPECT_EQ(writtenValues(), 0);
}

} // namespace
} // namespace tb
