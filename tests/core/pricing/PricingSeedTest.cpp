/*
 * Checks the built-in pricing table that PricingSeed exposes. base() holds the listed rows,
 * fastVariants() and flexVariants() hold tier rows derived from base rows, and entries() joins the
 * three groups in that order. The tests pin the counts, the ids at each group boundary, id
 * uniqueness, the notes and borrowed ids of rows that are not official, each tier row's prices,
 * note and source link, and the text form of a tier multiplier. find is the shared lookup used by
 * every test and gives null when no row has the id.
 */
#include "core/pricing/PricingSeed.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace tb {
namespace {

// Linear search on modelId; the returned pointer points into rows, so it is only valid while that
// vector lives.
const PricingEntry* find(const std::vector<PricingEntry>& rows, const std::string& modelId) {
    auto found =
        std::find_if(rows.begin(), rows.end(), [&](const PricingEntry& e) { return e.modelId == modelId; });
    return found == rows.end() ? nullptr : &*found;
}

TEST(PricingSeedTest, EntriesAreTheBaseRowsThenTheFastThenTheFlexVariants) {
    const auto& entries = PricingSeed::entries();
    // 26 + 5 + 7 = 38, so entries() holds every row of the three groups, with none dropped or
    // repeated.
    ASSERT_EQ(PricingSeed::base().size(), 26u);
    ASSERT_EQ(PricingSeed::fastVariants().size(), 5u);
    ASSERT_EQ(PricingSeed::flexVariants().size(), 7u);
    ASSERT_EQ(entries.size(), 38u);

    EXPECT_EQ(entries.front().modelId, "gpt-5");
    // Index 25 is the last of the 26 base rows, 26 the first fast row, and 31 = 26 + 5 the first
    // flex row, which fixes the order base, fast, flex.
    EXPECT_EQ(entries[25].modelId, "glm-4.7");
    EXPECT_EQ(entries[26].modelId, "gpt-5.4-fast");
    EXPECT_EQ(entries[31].modelId, "gpt-5.4-flex");
    EXPECT_EQ(entries.back().modelId, "gpt-5.6-terra-flex");

    // A set drops repeats, so its size equals the entry count only when every model id is
    // distinct.
    std::set<std::string> ids;
    for (const auto& entry : entries) {
        ids.insert(entry.modelId);
    }
    EXPECT_EQ(ids.size(), entries.size()) << "model ids are unique";
}

TEST(PricingSeedTest, BorrowedAndUnofficialBaseRowsSayWhy) {
    const auto& base = PricingSeed::base();
    // A row with no price of its own: effectiveModelId names the row it borrows from, and the note
    // says so.
    const PricingEntry* spark = find(base, "gpt-5.3-codex-spark");
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(spark->effectiveModelId, "gpt-5.3-codex");
    EXPECT_FALSE(spark->isOfficial);
    EXPECT_EQ(spark->note, "No public Spark API price was found. Using GPT-5.3 Codex pricing.");

    // The fallback row borrows from itself, so its effectiveModelId equals its own id.
    const PricingEntry* fallback = find(base, "gpt-5");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->effectiveModelId, "gpt-5");
    EXPECT_EQ(fallback->note, "Used for sessions that lack turn_context model metadata.");

    const PricingEntry* sonnet = find(base, "claude-sonnet-4-6");
    ASSERT_NE(sonnet, nullptr);
    // An exact compare is sound here because 3.75 is exactly representable as a double.
    EXPECT_EQ(sonnet->cacheCreationPricePerMillion, 3.75);
    EXPECT_FALSE(sonnet->isOfficial);
    EXPECT_EQ(sonnet->note, "Seeded from public list price; refresh from LiteLLM for authoritative values.");
    EXPECT_EQ(find(base, "gpt-5.4")->sourceUrl, "https://developers.openai.com/api/docs/models/gpt-5.4");
}

TEST(PricingSeedTest, TierVariantsArePricedFromTheirBaseRowTimesTheMultiplier) {
    struct Case {
        const char* modelId;
        const char* displayName;
        double input, cached, output;
        const char* multiplier;
    };
    // Expected values for each tier row; in every case the cached price is a tenth of the input
    // price, and multiplier is the exact text the note must carry.
    const Case cases[] = {
        {"gpt-5.4-fast", "GPT-5.4 (Fast)", 5, 0.5, 30, "2.0"},
        {"gpt-5.5-fast", "GPT-5.5 (Fast)", 12.5, 1.25, 75, "2.5"},
        {"gpt-5.6-luna-fast", "GPT-5.6 Luna (Fast)", 2, 0.2, 12, "2.0"},
        {"gpt-5.6-sol-fast", "GPT-5.6 Sol (Fast)", 10, 1, 60, "2.0"},
        {"gpt-5.6-terra-fast", "GPT-5.6 Terra (Fast)", 5, 0.5, 30, "2.0"},
        {"gpt-5.4-flex", "GPT-5.4 (Flex)", 1.25, 0.125, 7.5, "0.5"},
        {"gpt-5.4-mini-flex", "GPT-5.4 Mini (Flex)", 0.375, 0.0375, 2.25, "0.5"},
        {"gpt-5.4-nano-flex", "GPT-5.4 Nano (Flex)", 0.1, 0.01, 0.625, "0.5"},
        {"gpt-5.5-flex", "GPT-5.5 (Flex)", 2.5, 0.25, 15, "0.5"},
        {"gpt-5.6-luna-flex", "GPT-5.6 Luna (Flex)", 0.5, 0.05, 3, "0.5"},
        {"gpt-5.6-sol-flex", "GPT-5.6 Sol (Flex)", 2.5, 0.25, 15, "0.5"},
        {"gpt-5.6-terra-flex", "GPT-5.6 Terra (Flex)", 1.25, 0.125, 7.5, "0.5"},
    };
    const auto& entries = PricingSeed::entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modelId);
        const PricingEntry* row = find(entries, c.modelId);
        ASSERT_NE(row, nullptr);
        // Both suffixes, -fast and -flex, are five characters, so dropping the last five leaves
        // the base row's id; a 12-character id keeps its first 7.
        const std::string baseId(row->modelId, 0, row->modelId.size() - 5);
        const bool fast = row->modelId.ends_with("-fast");
        EXPECT_EQ(row->displayName, c.displayName);
        EXPECT_DOUBLE_EQ(row->inputPricePerMillion, c.input);
        EXPECT_DOUBLE_EQ(row->cachedInputPricePerMillion, c.cached);
        EXPECT_DOUBLE_EQ(row->outputPricePerMillion, c.output);
        // Tier rows carry no cache-creation price, whatever their base row holds.
        EXPECT_EQ(row->cacheCreationPricePerMillion, 0.0);
        EXPECT_EQ(row->effectiveModelId, baseId);
        EXPECT_FALSE(row->isOfficial);
        if (fast) {
            // Fast rows reuse their base row's source link, while flex rows below all point at one
            // shared flex pricing page.
            EXPECT_EQ(row->note, std::string("Codex Fast-Mode tier (= ") + c.multiplier +
                                     "\u00d7 standard). Synthetic row used for turns recorded as Priority.");
            EXPECT_EQ(row->sourceUrl, find(entries, baseId)->sourceUrl);
        } else {
            EXPECT_EQ(row->note, std::string("Codex Flex tier (= ") + c.multiplier +
                                     "\u00d7 standard). Synthetic row selected by recorded flex preference.");
            EXPECT_EQ(row->sourceUrl, "https://developers.openai.com/api/docs/pricing?latest-pricing=flex");
        }
    }
    // There are seven flex rows but only five fast ones; these two ids have a flex row and no fast
    // row, so find must give null for them.
    EXPECT_EQ(find(entries, "gpt-5.4-mini-fast"), nullptr);
    EXPECT_EQ(find(entries, "gpt-5.4-nano-fast"), nullptr);
}

// multiplierText gives the shortest decimal but always keeps one fractional digit, so a whole 10
// comes out as 10.0, not 10.
TEST(PricingSeedTest, MultipliersAreWrittenAsShortestDecimalsWithAFraction) {
    EXPECT_EQ(PricingSeed::multiplierText(2.0), "2.0");
    EXPECT_EQ(PricingSeed::multiplierText(2.5), "2.5");
    EXPECT_EQ(PricingSeed::multiplierText(0.5), "0.5");
    EXPECT_EQ(PricingSeed::multiplierText(1.5), "1.5");
    EXPECT_EQ(PricingSeed::multiplierText(0.1), "0.1");
    EXPECT_EQ(PricingSeed::multiplierText(10), "10.0");
}

} // namespace
} // namespace tb
