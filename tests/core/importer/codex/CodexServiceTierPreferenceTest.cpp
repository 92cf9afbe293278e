/*
 * Checks how the agent's service-tier text maps to Tier values: rollout text is trimmed and read
 * without regard to case, while raw stored values must match exactly, so each tier survives a
 * round trip through rawValue.
 */
#include "core/importer/codex/CodexServiceTierPreference.h"

#include <gtest/gtest.h>
#include <vector>

namespace tb {
namespace {

using Tier = CodexServiceTierPreference;

TEST(CodexServiceTierPreferenceTest, ReadsRolloutValues) {
    struct Case {
        std::optional<std::string> text;
        std::optional<Tier> expected;
    };
    // "Fast" maps to priority and "Default" to standard, yet the word "standard" itself, blanks
    // and a missing value give nothing.
    const std::vector<Case> cases = {
        {"Fast", Tier::priority},    {"PRIORITY", Tier::priority}, {" priority\n", Tier::priority},
        {"Default", Tier::standard}, {"flex", Tier::flex},         {"standard", std::nullopt},
        {"", std::nullopt},          {"   ", std::nullopt},        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codexServiceTierPreferenceFromRolloutValue(c.text), c.expected)
            << c.text.value_or("(none)");
    }
}

TEST(CodexServiceTierPreferenceTest, StoresRawValuesExactly) {
    for (const Tier tier : {Tier::priority, Tier::standard, Tier::flex}) {
        EXPECT_EQ(codexServiceTierPreferenceFromRawValue(rawValue(tier)), tier);
    }
    EXPECT_STREQ(rawValue(Tier::standard), "default");
    EXPECT_EQ(codexServiceTierPreferenceFromRawValue("fast"), std::nullopt);
    EXPECT_EQ(codexServiceTierPreferenceFromRawValue("Default"), std::nullopt);
}

} // namespace
} // namespace tb
