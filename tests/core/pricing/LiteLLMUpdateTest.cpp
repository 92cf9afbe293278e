/*
 * Tests PricingService::applyLiteLLMUpdate, which merges decoded LiteLLM entries into
 * pricing_catalog and returns how many catalogue rows changed. Per-token costs become prices per
 * million, a bare model id outranks provider-prefixed aliases, and a changed base row carries its
 * fast and flex tier rows where it has them, at twice and half its prices. Local rows,
 * out-of-range costs and entries without an output cost are left out. A change re-prices stored
 * usage; an unchanged list only refreshes fetch times.
 */
#include "core/pricing/LiteLLMPriceList.h"
#include "core/pricing/PricingService.h"
#include "core/pricing/PricingTestDatabase.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace tb {
namespace {

// Fixed clock values passed as now, so fetched_at and updated_at can be compared exactly.
constexpr const char* firstFetch = "2025-03-01T00:00:00.000Z";
constexpr const char* secondFetch = "2025-03-02T00:00:00.000Z";

// Costs are per token, as in the list; the catalogue stores them per million, so 2e-6 reads back
// as 2.
LiteLLMEntry priced(std::string modelId, double input, double output) {
    LiteLLMEntry entry;
    entry.modelId = std::move(modelId);
    entry.inputCostPerToken = input;
    entry.outputCostPerToken = output;
    return entry;
}

// An entry lacking an output cost is not applied at all, as the alias and new-model cases show.
LiteLLMEntry withoutOutputCost(LiteLLMEntry entry) {
    entry.outputCostPerToken.reset();
    return entry;
}

class LiteLLMUpdateTest : public ::testing::Test {
protected:
    int apply(const std::vector<LiteLLMEntry>& entries, const char* now = firstFetch) {
        return database.write(
            [&](SQLite::Database& db) { return PricingService::applyLiteLLMUpdate(entries, db, now); });
    }

    test::PricingTestDatabase database;
};

TEST_F(LiteLLMUpdateTest, APricedEntryMakesItsRowOfficialLiteLLMAndKeepsTheCachedPriceItLacks) {
    const auto entries = LiteLLMPriceList::decode(R"({"sample_spec": {"input_cost_per_token": 9},
        "gpt-5": {"input_cost_per_token": 1.25e-06, "output_cost_per_token": 1e-05,
                  "max_input_tokens": 8.0, "max_output_tokens": "128000"}})");
    ASSERT_EQ(entries.size(), 1u);

    // Only one row changes: this model gets no tier rows, and sample_spec's price is not an entry.
    EXPECT_EQ(apply(entries), 1);

    const auto row = database.row("gpt-5");
    EXPECT_DOUBLE_EQ(row->input, 1.25);
    EXPECT_DOUBLE_EQ(row->output, 10);
    // The entry has no cache-read cost, so the row keeps its earlier cached price instead of
    // losing it.
    EXPECT_EQ(row->cached, 0.125);
    EXPECT_EQ(row->cacheCreation, 0);
    EXPECT_EQ(row->above200kInput, std::nullopt);
    // The limit decoded from 8.0 is stored as an SQLite integer, as the typeof check confirms,
    // while the limit given as a string stays absent.
    EXPECT_EQ(row->maxInputTokens, 8);
    EXPECT_EQ(row->maxOutputTokens, std::nullopt);
    EXPECT_EQ(row->priceSource, "litellm");
    EXPECT_TRUE(row->isOfficial);
    EXPECT_EQ(row->fetchedAt, firstFetch);
    EXPECT_EQ(row->updatedAt, firstFetch);
    EXPECT_EQ(row->displayName, "GPT-5 (legacy fallback)");
    EXPECT_EQ(
        database.count("SELECT typeof(max_input_tokens) = 'integer' FROM pricing_catalog WHERE model_id = "
                       "'gpt-5'"),
        1);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM pricing_catalog WHERE price_source = 'litellm'"), 1);
}

TEST_F(LiteLLMUpdateTest, ABareKeyWinsOverAliasesAndTheFirstAliasWinsOverLaterOnes) {
    struct Case {
        const char* name;
        std::vector<LiteLLMEntry> entries;
        std::optional<double> input; // gpt-5.4's new input price, absent when untouched
    };
    // The text before the first slash is an alias prefix. When a bare key and an alias both exist,
    // the bare key wins in either order, and of two aliases the first wins. A key with two slashes
    // loses only its first prefix, so it names no catalogue row, and matching is case-sensitive.
    const Case cases[] = {
        {"alias then bare key", {priced("azure/gpt-5.4", 3e-6, 1e-5), priced("gpt-5.4", 2e-6, 1e-5)}, 2.0},
        {"bare key then alias", {priced("gpt-5.4", 2e-6, 1e-5), priced("azure/gpt-5.4", 3e-6, 1e-5)}, 2.0},
        {"two aliases", {priced("azure/gpt-5.4", 3e-6, 1e-5), priced("openrouter/gpt-5.4", 4e-6, 1e-5)}, 3.0},
        {"only the first slash splits", {priced("a/b/gpt-5.4", 3e-6, 1e-5)}, std::nullopt},
        {"keys are case-sensitive", {priced("GPT-5.4", 3e-6, 1e-5)}, std::nullopt},
        {"input cost without output cost", {withoutOutputCost(priced("gpt-5.4", 3e-6, 1e-5))}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PricingTestDatabase fresh;
        const int changed = fresh.write([&](SQLite::Database& db) {
            return PricingService::applyLiteLLMUpdate(c.entries, db, firstFetch);
        });
        const auto row = fresh.row("gpt-5.4");
        if (c.input) {
            // A change touches three rows: the base row and its fast and flex tiers.
            EXPECT_EQ(changed, 3);
            EXPECT_DOUBLE_EQ(row->input, *c.input);
        } else {
            EXPECT_EQ(changed, 0);
            EXPECT_EQ(row->input, 2.5);
            EXPECT_EQ(row->priceSource, "seed");
        }
    }
}

TEST_F(LiteLLMUpdateTest, TierRowsFollowTheirBaseModelTimesTheirMultiplier) {
    LiteLLMEntry entry = priced("gpt-5.4", 2.5e-6, 1.5e-5);
    entry.cacheReadInputTokenCost = 2.5e-7;
    entry.inputCostAbove200kTokens = 5e-6;
    entry.maxInputTokens = 1050000;

    // Tier rows multiply the base by 2 for fast and 0.5 for flex. Input 2.5 gives 5.0 and 1.25,
    // cache read 0.25 gives 0.5, output 15 gives 7.5 for flex, and the above-200k input 5 gives
    // 10. Absent prices stay absent and the token limit is copied unchanged.
    EXPECT_EQ(apply({entry}), 3);

    const auto fast = database.row("gpt-5.4-fast");
    const auto flex = database.row("gpt-5.4-flex");
    EXPECT_DOUBLE_EQ(fast->input, 5.0);
    EXPECT_DOUBLE_EQ(flex->input, 1.25);
    EXPECT_DOUBLE_EQ(fast->cached, 0.5);
    EXPECT_DOUBLE_EQ(flex->output, 7.5);
    EXPECT_EQ(fast->cacheCreation, 0);
    EXPECT_DOUBLE_EQ(*fast->above200kInput, 10.0);
    EXPECT_EQ(flex->above200kOutput, std::nullopt);
    EXPECT_EQ(flex->maxInputTokens, 1050000);
    for (const auto& tier : {fast, flex}) {
        EXPECT_EQ(tier->priceSource, "litellm");
        EXPECT_EQ(tier->fetchedAt, firstFetch);
        // Tier rows are derived, so they carry the list's source and fetch time but are not
        // official.
        EXPECT_FALSE(tier->isOfficial);
    }
    EXPECT_EQ(fast->displayName, "GPT-5.4 (Fast)");
    EXPECT_NE(flex->note, std::nullopt);
}

TEST_F(LiteLLMUpdateTest, ATierRowTheListNamesItselfTakesItsOwnPrices) {
    // The tier's own entry wins whichever order it comes in, while the other tier is still derived
    // from the base: 2 × 0.5 = 1.
    for (const auto& entries :
         {std::vector{priced("gpt-5.4", 2e-6, 1e-5), priced("gpt-5.4-fast", 7e-6, 1e-5)},
          std::vector{priced("gpt-5.4-fast", 7e-6, 1e-5), priced("gpt-5.4", 2e-6, 1e-5)}}) {
        test::PricingTestDatabase fresh;
        fresh.write([&](SQLite::Database& db) {
            return PricingService::applyLiteLLMUpdate(entries, db, firstFetch);
        });

        EXPECT_DOUBLE_EQ(fresh.row("gpt-5.4-fast")->input, 7.0);
        EXPECT_TRUE(fresh.row("gpt-5.4-fast")->isOfficial);
        EXPECT_DOUBLE_EQ(fresh.row("gpt-5.4-flex")->input, 1.0);
    }
}

TEST_F(LiteLLMUpdateTest, AnUnchangedListChangesNothingAndDoesNotReprice) {
    const auto event = database.insertEvent({.modelId = "gpt-5.4", .inputTokens = 100000});
    const std::vector<LiteLLMEntry> entries{priced("gpt-5.4", 3e-6, 1.5e-5)};

    EXPECT_EQ(apply(entries, firstFetch), 3);
    // Re-pricing: 100000 input tokens at 3 per million gives 0.3.
    EXPECT_DOUBLE_EQ(database.value(event), 0.3) << "a change re-prices the history";

    database.exec("UPDATE usage_events SET value_usd = 42");
    // The stored 42 is a marker that a re-pricing of history after this second, identical update
    // would overwrite.
    EXPECT_EQ(apply(entries, secondFetch), 0);
    EXPECT_EQ(database.value(event), 42) << "nothing changed, so no re-pricing";
    // The rows are confirmed as fresh, so the next staleness check waits.
    EXPECT_EQ(database.row("gpt-5.4")->fetchedAt, secondFetch);
    EXPECT_EQ(database.row("gpt-5.4-flex")->fetchedAt, secondFetch);

    EXPECT_EQ(apply({}, secondFetch), 0);
    EXPECT_EQ(database.value(event), 42);
}

TEST_F(LiteLLMUpdateTest, LocalRowsAreNeverChanged) {
    database.exec(
        "UPDATE pricing_catalog SET price_source = 'local' WHERE model_id IN ('gpt-5.5', 'gpt-5.4-fast')");

    // Two rows change: the non-local base and its flex tier. The local base and the local fast
    // tier are skipped.
    EXPECT_EQ(apply({priced("gpt-5.5", 1e-6, 1e-5), priced("gpt-5.4", 1e-6, 1e-5)}), 2);

    // A local base row keeps its tier rows as they were too.
    EXPECT_EQ(database.row("gpt-5.5")->input, 5);
    EXPECT_EQ(database.row("gpt-5.5-fast")->priceSource, "seed");
    EXPECT_EQ(database.row("gpt-5.5-flex")->priceSource, "seed");
    // A local tier row stays as it was while its base row changes.
    EXPECT_DOUBLE_EQ(database.row("gpt-5.4")->input, 1.0);
    EXPECT_EQ(database.row("gpt-5.4-fast")->input, 5);
    EXPECT_EQ(database.row("gpt-5.4-fast")->fetchedAt, std::nullopt);
    EXPECT_DOUBLE_EQ(database.row("gpt-5.4-flex")->input, 0.5);
}

TEST_F(LiteLLMUpdateTest, CostsThatAreNegativeOrTooLargeAreTreatedAsAbsent) {
    LiteLLMEntry negativeInput = priced("gpt-5", -1e-6, 1e-5);
    LiteLLMEntry overflowingOutput = priced("gpt-5.5", 1e-6, 1e303);
    LiteLLMEntry negativeCacheRead = priced("glm-4.7", 1e-6, 2e-6);
    negativeCacheRead.cacheReadInputTokenCost = -1e-7;
    negativeCacheRead.cacheCreationInputTokenCost = -1e-7;
    // Finite, even per million, but no model costs anything like it.
    LiteLLMEntry absurd = priced("gpt-5.4", 1e300, 1e-5);
    LiteLLMEntry aboveTheBound = priced("gpt-5.2", 2e-2, 1e-5);
    LiteLLMEntry atTheBound = priced("gpt-5.4-nano", 1e-5, 1e-2);
    const auto event = database.insertEvent({.modelId = "gpt-5.4", .inputTokens = 10});

    // glm-4.7, and gpt-5.4-nano with its flex tier.
    EXPECT_EQ(apply({negativeInput, overflowingOutput, negativeCacheRead, absurd, aboveTheBound, atTheBound}),
              3);

    for (const char* untouched : {"gpt-5", "gpt-5.5", "gpt-5.4", "gpt-5.4-fast", "gpt-5.4-flex", "gpt-5.2"}) {
        EXPECT_EQ(database.row(untouched)->priceSource, "seed") << untouched;
    }
    EXPECT_EQ(database.row("glm-4.7")->cached, 0.11);
    EXPECT_EQ(database.row("glm-4.7")->cacheCreation, 0);
    EXPECT_DOUBLE_EQ(database.row("gpt-5.4-nano")->output, 10000);
    // The rejected price never reaches stored usage, so the event stays finite.
    EXPECT_TRUE(std::isfinite(database.value(event)));
}

// As an earlier copy left a database after taking 1e300 per token from the
// list: the row marked as from the list, the event, its slot and its
// provider's totals infinite.
void poisonWithAnInfinitePrice(test::PricingTestDatabase& database, std::int64_t event) {
    database.exec("UPDATE pricing_catalog SET input_price_per_million = 1e306, price_source = 'litellm' "
                  "WHERE model_id = 'gpt-5.4'");
    // 1e999 overflows SQLite's real range and is stored as infinity.
    database.exec("UPDATE usage_events SET value_usd = 1e999 WHERE id = " + std::to_string(event));
    ASSERT_EQ(database.value(event), INFINITY);
    // The provider total has taken on the infinite value too, which each healing case must undo.
    ASSERT_EQ(database.count("SELECT value = 1e999 FROM usage_provider_totals WHERE provider = 'codex'"), 1);
}

TEST_F(LiteLLMUpdateTest, AnInfiniteValueStoredBeforeIsHealedByASaneUpdateOrByTheDefaultPrices) {
    struct Case {
        const char* name;
        std::function<void()> heal;
        double value;
    };
    // A sane update prices the event at 100000 × 2 / 1e6 = 0.2. Restoring the defaults gives
    // 100000 × 2.5 / 1e6 = 0.25, even though the poisoned row is marked as from the list and
    // seeding leaves a sane list row alone.
    const Case cases[] = {
        {"a sane list update", [&] { apply({priced("gpt-5.4", 2e-6, 1e-5)}); }, 0.2},
        {"restoring the default prices",
         [&] {
             database.write([](SQLite::Database& db) {
                 PricingService::seedCatalog(db);
                 PricingService::backfillAllValues(db);
             });
         },
         0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        database.exec("DELETE FROM usage_events");
        database.exec("UPDATE pricing_catalog SET price_source = 'seed'");
        database.write([](SQLite::Database& db) { PricingService::seedCatalog(db); });
        const auto event = database.insertEvent({.modelId = "gpt-5.4", .inputTokens = 100000});
        database.insertEvent({.modelId = "gpt-5.5", .inputTokens = 100000, .valueUsd = 0.5});
        poisonWithAnInfinitePrice(database, event);

        c.heal();

        EXPECT_DOUBLE_EQ(database.value(event), c.value);
        // No catalogue input price is left outside 0 to 10000 per million, so the 1e306 row is
        // gone.
        EXPECT_EQ(database.count("SELECT COUNT(*) FROM pricing_catalog WHERE NOT (input_price_per_million "
                                 "BETWEEN 0 AND 10000)"),
                  0);
        // The sums follow the events exactly again.
        EXPECT_EQ(
            database.count("SELECT (SELECT TOTAL(value_usd) FROM usage_events WHERE provider = 'codex') "
                           "= (SELECT value FROM usage_provider_totals WHERE provider = 'codex')"),
            1);
        // Since infinity minus infinity is NaN, these totals can only match once they come back to
        // exact finite sums, both per provider and across usage_event_slots.
        EXPECT_EQ(database.count("SELECT (SELECT TOTAL(value_usd) FROM usage_events) = (SELECT "
                                 "TOTAL(value) FROM usage_event_slots)"),
                  1);
    }
}

TEST_F(LiteLLMUpdateTest, AModelTheCatalogueLacksGetsARowFromTheListAndIsPriced) {
    const auto sonnet = database.insertEvent({.provider = "claude",
                                              .modelId = "claude-sonnet-4-20250514",
                                              .inputTokens = 1000,
                                              .outputTokens = 100});
    const auto mini =
        database.insertEvent({.modelId = "gpt-5-codex-mini", .inputTokens = 1000000, .outputTokens = 0});
    const auto unknown = database.insertEvent({.modelId = "made-up-model", .inputTokens = 1000});
    const std::int64_t rowsBefore = database.count("SELECT COUNT(*) FROM pricing_catalog");

    // The prefixed key yields a row under its bare id, and a model new to the catalogue gets one
    // too, but only when a stored event uses it. The unused entry and the one without an output
    // cost add no row, hence two changes and two new rows.
    EXPECT_EQ(apply({priced("anthropic/claude-sonnet-4-20250514", 3e-6, 1.5e-5),
                     priced("gpt-5-codex-mini", 2.5e-7, 2e-6), priced("never-used", 1e-6, 1e-6),
                     withoutOutputCost(priced("made-up-model", 1e-6, 1e-6))}),
              2);

    // 1000 input at 3 per million plus 100 output at 15 gives 0.0045; 1000000 input at 0.25 per
    // million gives 0.25.
    EXPECT_DOUBLE_EQ(database.value(sonnet), 0.0045);
    EXPECT_DOUBLE_EQ(database.value(mini), 0.25);
    EXPECT_EQ(database.value(unknown), 0);
    const auto row = database.row("claude-sonnet-4-20250514");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->priceSource, "litellm");
    EXPECT_TRUE(row->isOfficial);
    EXPECT_EQ(row->fetchedAt, firstFetch);
    EXPECT_DOUBLE_EQ(row->output, 15);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM pricing_catalog"), rowsBefore + 2);
    // The built-in prices leave a row of the list alone.
    database.write([](SQLite::Database& db) { PricingService::seedCatalog(db); });
    EXPECT_EQ(database.row("gpt-5-codex-mini")->priceSource, "litellm");
}

} // namespace
} // namespace tb
