/*
 * Checks two helpers. One pulls a JSON object out of an error message; the other decides whether a
 * rate-limit payload holds any window. extract finds the first case-sensitive "body=" marker and
 * skips to the next opening brace. It then returns the balanced object, counting braces only
 * outside strings, or nullopt when there is no marker, no brace or no balance.
 * carriesRateLimitData is false until the main group or an additional group holds a primary or
 * secondary window.
 */
#include "core/appserver/ErrorBodySalvage.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(ErrorBodySalvageTest, ExtractsTheOuterObjectAfterBody) {
    struct Case {
        const char* name;
        const char* message;
        std::optional<std::string> expected;
    };
    // Braces and the escaped quote inside the string "x}\"{y" do not count, so extraction ends at
    // the object's own closing brace and the trailing {junk} is dropped.
    const std::vector<Case> cases = {
        {"nested object and braces in strings",
         R"(upstream 429 body={"a":{"b":1},"s":"x}\"{y"} trailing {junk})",
         std::string(R"({"a":{"b":1},"s":"x}\"{y"})")},
        {"text between marker and brace", R"(body= status {"k":1})", std::string(R"({"k":1})")},
        {"first marker only", R"(body={"a":1} body={"b":2})", std::string(R"({"a":1})")},
        {"no marker", R"(error {"a":1})", std::nullopt},
        {"marker is case-sensitive", R"(Body={"a":1})", std::nullopt},
        {"no brace", "body=nothing here", std::nullopt},
        {"unbalanced", R"(body={"a":{"b":1})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorBodySalvage::extract(c.message), c.expected);
    }
}

TEST(ErrorBodySalvageTest, OnlyAPayloadWithAWindowCarriesData) {
    RateLimitsPayload payload;
    // A plan type alone does not count as data, and neither do empty groups, whether main or
    // additional. A window in either group does.
    EXPECT_FALSE(ErrorBodySalvage::carriesRateLimitData(payload));
    payload.planType = "plus";
    payload.rateLimit = RateLimitGroup{};
    EXPECT_FALSE(ErrorBodySalvage::carriesRateLimitData(payload));
    payload.additionalRateLimits = std::vector<AdditionalRateLimit>{{"x", std::nullopt, RateLimitGroup{}}};
    EXPECT_FALSE(ErrorBodySalvage::carriesRateLimitData(payload));
    payload.additionalRateLimits->at(0).rateLimit->primaryWindow = RateLimitWindow{};
    EXPECT_TRUE(ErrorBodySalvage::carriesRateLimitData(payload));
    payload.additionalRateLimits.reset();
    payload.rateLimit->secondaryWindow = RateLimitWindow{};
    EXPECT_TRUE(ErrorBodySalvage::carriesRateLimitData(payload));
}

} // namespace
} // namespace tb
