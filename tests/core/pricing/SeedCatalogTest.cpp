/*
 * Runs PricingService::seedCatalog against the real database and checks what it writes to
 * pricing_catalog. An emptied catalogue gets one row per PricingSeed entry with that entry's
 * values and the given time. A reseed rewrites rows whose price_source is seed, while rows marked
 * litellm or local and rows the seed does not name stay as they were. A reseed over unchanged data
 * moves only updated_at, a call with no time stamps every row with one fractional UTC time, and
 * the writes belong to the caller's transaction.
 */
#include "core/models/ISO8601.h"
#include "core/pricing/PricingCatalogRow.h"
#include "core/pricing/PricingSeed.h"
#include "core/pricing/PricingService.h"
#include "core/pricing/PricingTestDatabase.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

class SeedCatalogTest : public ::testing::Test {
protected:
    // Seeds inside one write with a fixed time, so tests can compare updated_at exactly.
    void seed(const std::string& time) {
        database.write([&](SQLite::Database& db) { PricingService::seedCatalog(db, time); });
    }

    test::PricingTestDatabase database;
};

TEST_F(SeedCatalogTest, AnEmptyCatalogueGetsEveryBuiltInRow) {
    // The fixture database opens already seeded, so its rows are removed first to test a seed into
    // an empty table.
    database.exec("DELETE FROM pricing_catalog");
    seed("2025-03-01T09:30:00.250Z");

    const auto rows = database.write([](SQLite::Database& db) { return PricingCatalogRow::loadAll(db); });
    ASSERT_EQ(rows.size(), 38u);
    // Seed rows carry price_source seed, no fetch time, and neither the above-200k prices nor the
    // token limits.
    EXPECT_EQ(
        database.count("SELECT COUNT(*) FROM pricing_catalog WHERE price_source = 'seed' AND fetched_at IS "
                       "NULL AND above_200k_input_price_per_million IS NULL AND max_input_tokens IS NULL"),
        38);
    for (const PricingEntry& entry : PricingSeed::entries()) {
        SCOPED_TRACE(entry.modelId);
        auto row =
            std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.modelId == entry.modelId; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->displayName, entry.displayName);
        EXPECT_EQ(row->inputPrice, entry.inputPricePerMillion);
        EXPECT_EQ(row->cachedInputPrice, entry.cachedInputPricePerMillion);
        EXPECT_EQ(row->outputPrice, entry.outputPricePerMillion);
        EXPECT_EQ(row->cacheCreationPrice, entry.cacheCreationPricePerMillion);
        EXPECT_EQ(row->isOfficial, entry.isOfficial);
        EXPECT_EQ(row->note, entry.note);
        EXPECT_EQ(row->sourceUrl, entry.sourceUrl);
        EXPECT_EQ(row->updatedAt, "2025-03-01T09:30:00.250Z");
    }
    // effective_model_id is checked with SQL because the loop above does not compare it.
    EXPECT_EQ(
        database.count("SELECT COUNT(*) FROM pricing_catalog WHERE model_id = 'gpt-5.3-codex-spark' AND "
                       "effective_model_id = 'gpt-5.3-codex'"),
        1);
}

TEST_F(SeedCatalogTest, ReseedingRestoresSeedRowsAndLeavesLiteLLMAndLocalRowsAlone) {
    seed("2025-03-01T00:00:00.000Z");
    // A seed row priced by an older table, a LiteLLM row, a local row with a
    // seeded id, and a row the seed does not know.
    database.exec("UPDATE pricing_catalog SET input_price_per_million = 99 WHERE model_id = 'gpt-5.5'");
    // Marked litellm, so every changed field, the NULL note included, must survive the reseed.
    database.exec(
        "UPDATE pricing_catalog SET input_price_per_million = 7, display_name = 'Mine', note = NULL, "
        "is_official = 1, price_source = 'litellm', fetched_at = '2025-02-01T00:00:00.000Z', "
        "updated_at = '2025-02-01T00:00:00.000Z' WHERE model_id = 'claude-sonnet-4-6'");
    // Marked local while keeping a seeded id: price_source, not the id, decides whether the seed
    // may touch the row.
    database.exec("UPDATE pricing_catalog SET output_price_per_million = 1, price_source = 'local', "
                  "updated_at = 'local time' WHERE model_id = 'gpt-5.4-fast'");
    // An id the seed does not know; it stays, and 38 seeded rows plus this one give the count of
    // 39.
    database.exec("INSERT INTO pricing_catalog (model_id, display_name, input_price_per_million, "
                  "cached_input_price_per_million, output_price_per_million, effective_model_id, updated_at) "
                  "VALUES ('custom', 'Custom', 1, 0, 2, 'custom', 'then')");

    seed("2025-03-02T00:00:00.000Z");

    const auto restored = database.row("gpt-5.5");
    EXPECT_EQ(restored->input, 5);
    EXPECT_EQ(restored->updatedAt, "2025-03-02T00:00:00.000Z");
    EXPECT_EQ(restored->priceSource, "seed");

    const auto litellm = database.row("claude-sonnet-4-6");
    EXPECT_EQ(litellm->input, 7);
    EXPECT_EQ(litellm->displayName, "Mine");
    EXPECT_EQ(litellm->note, std::nullopt);
    EXPECT_TRUE(litellm->isOfficial);
    EXPECT_EQ(litellm->fetchedAt, "2025-02-01T00:00:00.000Z");
    EXPECT_EQ(litellm->updatedAt, "2025-02-01T00:00:00.000Z");

    const auto local = database.row("gpt-5.4-fast");
    EXPECT_EQ(local->output, 1);
    EXPECT_EQ(local->priceSource, "local");
    EXPECT_EQ(local->updatedAt, "local time");

    EXPECT_TRUE(database.row("custom").has_value());
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM pricing_catalog"), 39);
}

TEST_F(SeedCatalogTest, ASecondSeedOnlyMovesTheUpdateTimeOfSeedRows) {
    seed("2025-03-01T00:00:00.000Z");
    // Every row before and after a second seed that differs only in its time.
    const auto before = database.write([](SQLite::Database& db) { return PricingCatalogRow::loadAll(db); });
    seed("2025-03-02T00:00:00.000Z");
    auto after = database.write([](SQLite::Database& db) { return PricingCatalogRow::loadAll(db); });

    ASSERT_EQ(after.size(), before.size());
    for (auto& row : after) {
        EXPECT_EQ(row.updatedAt, "2025-03-02T00:00:00.000Z");
        // Putting the first time back lets any other change show up in the whole-row comparison
        // below.
        row.updatedAt = "2025-03-01T00:00:00.000Z";
    }
    EXPECT_EQ(after, before);
}

TEST_F(SeedCatalogTest, TheSeedStampsEveryRowWithOneFractionalTime) {
    // No time is passed, so seedCatalog takes its own.
    database.write([](SQLite::Database& db) { PricingService::seedCatalog(db); });

    // One distinct value means the time is taken once for the whole seed, not once per row.
    EXPECT_EQ(database.count("SELECT COUNT(DISTINCT updated_at) FROM pricing_catalog"), 1);
    const std::string stamp = database.row("gpt-5")->updatedAt;
    EXPECT_TRUE(ISO8601::fractional.parse(stamp).has_value()) << stamp;
    EXPECT_TRUE(stamp.ends_with("Z")) << stamp;
}

TEST_F(SeedCatalogTest, TheSeedRunsInTheCallersTransaction) {
    database.exec("DELETE FROM pricing_catalog");
    // The throw after seeding makes write roll back, and the seeded rows must go with it, so
    // seedCatalog must not commit on its own.
    EXPECT_THROW(database.write([](SQLite::Database& db) {
        PricingService::seedCatalog(db);
        throw std::runtime_error("caller fails later in the same write");
    }),
                 std::runtime_error);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM pricing_catalog"), 0);
}

} // namespace
} // namespace tb
