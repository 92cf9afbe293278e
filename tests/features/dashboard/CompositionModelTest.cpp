/*
 * Checks how CompositionSection turns 30-day model and provider shares into chart rows and into a
 * one-line insight about the spend leader. Row tests cover order, the five-row cut, percentages,
 * labels and colours. The insight cases are driven from a table. The fixture resets the active
 * language to English after each test because the last test switches to Chinese.
 */
#include "features/dashboard/CompositionModel.h"

#include "core/l10n/Language.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

// Builds a share whose name is the id plus " name", with the given tokens and spend.
ModelShare share(const std::string& id, std::int64_t tokens, double usd) {
    return {id, id + " name", usd, tokens, 1};
}

class CompositionModelTest : public ::testing::Test {
protected:
    void TearDown() override { ActiveLanguage::set(Language::english); }
};

// The seven shares total 3600 tokens. The percent of a kept row counts the dropped rows f and g in
// that total, so row a is 900/3600 = 0.25. fractionOfMax is measured against the largest row.
TEST_F(CompositionModelTest, FiveModelRowsByTokensOfAllTokens) {
    CompositionSection section;
    section.tokenLocale = "en";
    // Arriving in spend order.
    section.modelShares30d = {share("a", 900, 9), share("b", 800, 8), share("c", 800, 7), share("d", 500, 6),
                              share("e", 300, 5), share("f", 200, 4), share("g", 100, 3)};
    const auto rows = section.modelRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].id, "a");
    EXPECT_EQ(rows[1].id, "b") << "equal tokens keep their arrival order";
    EXPECT_EQ(rows[2].id, "c");
    EXPECT_EQ(rows[4].id, "e");
    EXPECT_DOUBLE_EQ(rows[0].percent, 900.0 / 3600.0);
    EXPECT_DOUBLE_EQ(rows[0].fractionOfMax, 1.0);
    EXPECT_EQ(rows[0].label, "a name");
    EXPECT_EQ(rows[0].value, "900");
    EXPECT_EQ(rows[0].color, DashboardTheme::modelColor("a", {}));
}

// A model with spend but no tokens stays, after the token row, with value "0" and zero fractions.
// A model with neither is dropped. The token count 1500 is shown as "1.5K".
TEST_F(CompositionModelTest, SpendWithoutTokensStaysAndNothingAtAllIsDropped) {
    CompositionSection section;
    section.modelShares30d = {share("spend-only", 0, 2.0), share("tokens", 1500, 1.0),
                              share("nothing", 0, 0)};
    const auto rows = section.modelRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "tokens");
    EXPECT_EQ(rows[0].value, "1.5K");
    EXPECT_EQ(rows[1].id, "spend-only");
    EXPECT_EQ(rows[1].value, "0");
    EXPECT_DOUBLE_EQ(rows[1].percent, 0.0);
    EXPECT_DOUBLE_EQ(rows[1].fractionOfMax, 0.0);
    EXPECT_TRUE(CompositionSection{}.modelRows().empty());
}

// The provider with spend but no tokens stays, and the one with neither is dropped. Known
// providers get display names regardless of case, so "CODEX" becomes "Codex". An unknown provider
// keeps its raw name and the blue accent. Percent is 700/1000 = 0.7.
TEST_F(CompositionModelTest, ProviderRowsLabelsAndColours) {
    CompositionSection section;
    section.providerShares30d = {
        {"CODEX", 1.0, 300}, {"claude", 2.0, 700}, {"gemini", 0.5, 0}, {"none", 0, 0}};
    const auto rows = section.providerRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Claude");
    EXPECT_EQ(rows[0].color, DashboardTheme::claude);
    EXPECT_EQ(rows[1].label, "Codex");
    EXPECT_EQ(rows[1].color, DashboardTheme::codex);
    EXPECT_EQ(rows[2].label, "gemini");
    EXPECT_EQ(rows[2].color, DashboardTheme::accentBlue);
    EXPECT_DOUBLE_EQ(rows[0].percent, 0.7);
}

TEST_F(CompositionModelTest, InsightFollowsTheSpendLeader) {
    struct Case {
        const char* name;
        std::vector<ModelShare> now;
        std::vector<ModelShare> prior;
        std::optional<std::string> text;
    };
    // For "delta up", 62.4 of 100 rounds to 62% against 58% before, giving +4pp. A change of 0.3
    // points keeps its sign as -0pp or +0pp. With no prior share, or a prior spend of zero, the
    // comparison phrasing is replaced by the 30-day wording.
    const Case cases[] = {
        {"no models", {}, {}, std::nullopt},
        {"no spend", {share("a", 100, 0)}, {}, std::nullopt},
        {"delta up",
         {share("a", 1, 62.4), share("b", 1000, 37.6)},
         {share("a", 1, 58), share("b", 1, 42)},
         "a name = 62% of spend, +4pp vs prior 30d"},
        {"small drop shows minus zero",
         {share("a", 1, 40), share("b", 1, 60)},
         {share("a", 1, 40.3), share("b", 1, 59.7)},
         "a name = 40% of spend, -0pp vs prior 30d"},
        {"small rise shows plus zero",
         {share("a", 1, 40.3), share("b", 1, 59.7)},
         {share("a", 1, 40), share("b", 1, 60)},
         "a name = 40% of spend, +0pp vs prior 30d"},
        {"leader absent before",
         {share("a", 1, 5)},
         {share("b", 1, 5)},
         "a name = 100% of spend over the last 30 days"},
        {"prior spend zero",
         {share("a", 1, 5)},
         {share("a", 1, 0)},
         "a name = 100% of spend over the last 30 days"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompositionSection section;
        section.modelShares30d = c.now;
        section.modelSharesPrior30d = c.prior;
        EXPECT_EQ(section.insightText(), c.text);
    }
    // TearDown restores English after this switch.
    ActiveLanguage::set(Language::simplifiedChinese);
    CompositionSection section;
    section.modelShares30d = {share("a", 1, 5)};
    EXPECT_EQ(section.insightText(), "a name 近 30 天占花费 100%");
}

} // namespace
} // namespace tb
