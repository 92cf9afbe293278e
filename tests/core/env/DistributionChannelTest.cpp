/*
 * Checks how DistributionChannel::from chooses between developerID and appStore from an optional
 * bundle dictionary and the environment. Read from the table: a string TBDistributionChannel value
 * decides alone, and any text other than exactly app-store gives developerID. A missing key, a
 * number or a null falls through to TB_DISTRIBUTION, which is matched exactly and
 * case-sensitively. With neither source, the result is developerID.
 */
#include "core/env/DistributionChannel.h"

#include <gtest/gtest.h>
#include <optional>

namespace tb {
namespace {

TEST(DistributionChannelTest, ResolvesFromBundleThenEnvironment) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> info; // nothing: no information dictionary at all
        Environment environment;
        DistributionChannel::Value expected;
    };
    const nlohmann::json empty = nlohmann::json::object();
    const std::vector<Case> cases = {
        {"no dictionary, no variable", std::nullopt, {}, DistributionChannel::developerID},
        {"no key, no variable", empty, {}, DistributionChannel::developerID},
        {"variable app-store", empty, {{"TB_DISTRIBUTION", "app-store"}}, DistributionChannel::appStore},
        {"variable without dictionary",
         std::nullopt,
         {{"TB_DISTRIBUTION", "app-store"}},
         DistributionChannel::appStore},
        {"variable in other case",
         empty,
         {{"TB_DISTRIBUTION", "App-Store"}},
         DistributionChannel::developerID},
        {"variable without hyphen",
         empty,
         {{"TB_DISTRIBUTION", "appstore"}},
         DistributionChannel::developerID},
        {"variable empty", empty, {{"TB_DISTRIBUTION", ""}}, DistributionChannel::developerID},
        {"bundle app-store",
         nlohmann::json{{"TBDistributionChannel", "app-store"}},
         {},
         DistributionChannel::appStore},
        {"bundle developer-id wins over variable",
         nlohmann::json{{"TBDistributionChannel", "developer-id"}},
         {{"TB_DISTRIBUTION", "app-store"}},
         DistributionChannel::developerID},
        {"unknown bundle text wins over variable",
         nlohmann::json{{"TBDistributionChannel", "beta"}},
         {{"TB_DISTRIBUTION", "app-store"}},
         DistributionChannel::developerID},
        {"bundle number counts as absent",
         nlohmann::json{{"TBDistributionChannel", 1}},
         {{"TB_DISTRIBUTION", "app-store"}},
         DistributionChannel::appStore},
        {"bundle null counts as absent",
         nlohmann::json{{"TBDistributionChannel", nullptr}},
         {{"TB_DISTRIBUTION", "app-store"}},
         DistributionChannel::appStore},
    };
    for (const auto& c : cases) {
        // Turns the optional into the nullable pointer that from takes, so the cases without a
        // dictionary exercise the null path.
        const nlohmann::json* info = c.info ? &*c.info : nullptr;
        EXPECT_EQ(DistributionChannel::from(info, c.environment), c.expected) << c.name;
    }
}

TEST(DistributionChannelTest, RawValues) {
    // The raw values are lower-case hyphenated texts, and app-store is also the text that from
    // accepts.
    EXPECT_STREQ(DistributionChannel(DistributionChannel::developerID).rawValue(), "developer-id");
    EXPECT_STREQ(DistributionChannel(DistributionChannel::appStore).rawValue(), "app-store");
}

} // namespace
} // namespace tb
