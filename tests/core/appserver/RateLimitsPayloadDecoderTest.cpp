/*
 * Checks RateLimitsPayloadDecoder, which reads a rate-limit reply written in either camelCase or
 * snake_case into one RateLimitsPayload. Each field is looked up under several keys, and the first
 * non-null key wins. Window lengths are converted to seconds. A map keyed by limit id replaces the
 * additional_rate_limits list. A member of the wrong JSON kind throws JSONDecodingError for the
 * whole reply. The decode helper here only forwards to the decoder.
 */
#include "core/appserver/RateLimitsPayloadDecoder.h"

#include "core/appserver/AppServerTypes.h"

#include <gtest/gtest.h>

// Payloads are spelled with designated initializers; unnamed members stay empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tb {
namespace {

RateLimitsPayload decode(const std::string& json) {
    return RateLimitsPayloadDecoder::decode(json);
}

TEST(RateLimitsPayloadDecoderTest, EmptyObjectHasEveryFieldAbsent) {
    // An empty object leaves every optional empty, including additionalRateLimits, which stays
    // absent rather than becoming an empty vector.
    EXPECT_EQ(decode("{}"), RateLimitsPayload{});
    EXPECT_FALSE(decode("{}").additionalRateLimits.has_value());
}

TEST(RateLimitsPayloadDecoderTest, ReadsTheCamelCaseReply) {
    auto payload = decode(R"({"planType":"plus","rateLimits":{"allowed":true,"limitReached":false,
        "primary":{"usedPercent":12.5,"windowDurationMins":300,"resetsAt":1741064767.5},
        "secondary":{"usedPercent":40,"windowDurationMins":10080,"resetsAt":1741600000}},
        "rateLimitResetCredits":{"availableCount":2}})");
    EXPECT_EQ(payload.planType, "plus");
    ASSERT_TRUE(payload.rateLimit);
    EXPECT_EQ(payload.rateLimit->allowed, true);
    EXPECT_EQ(payload.rateLimit->limitReached, false);
    // windowDurationMins is in minutes: 300 × 60 = 18000 seconds, and for the secondary window
    // 10080 × 60 = 604800.
    EXPECT_EQ(payload.rateLimit->primaryWindow, (RateLimitWindow{12.5, 18000, 1741064767.5}));
    EXPECT_EQ(payload.rateLimit->secondaryWindow, (RateLimitWindow{40, 604800, 1741600000}));
    EXPECT_EQ(payload.resetCreditsAvailable, 2);
}

TEST(RateLimitsPayloadDecoderTest, ReadsTheSnakeCaseReply) {
    // In snake case, limit_window_seconds is already in seconds. A window holding only reset_at
    // gets 0 for its percent and length. A negative available_count of -3 is read as 0.
    auto payload = decode(R"({"plan_type":"pro","rate_limit":{"limit_reached":true,"planType":"inner",
        "primary_window":{"used_percent":5,"limit_window_seconds":18000,"reset_at":100},
        "secondary_window":{"reset_at":7}},
        "additional_rate_limits":[{"limit_name":"GPT-5","metered_feature":"codex_other",
        "rate_limit":{"primary_window":{"used_percent":1,"limit_window_seconds":18000,"reset_at":5}}}],
        "rate_limit_reset_credits":{"available_count":-3}})");
    EXPECT_EQ(payload.planType, "pro");
    ASSERT_TRUE(payload.rateLimit);
    EXPECT_EQ(payload.rateLimit->limitReached, true);
    // A plan type inside the snake-case group stays there.
    EXPECT_EQ(payload.rateLimit->inlinePlanType, "inner");
    EXPECT_EQ(payload.rateLimit->primaryWindow, (RateLimitWindow{5, 18000, 100}));
    EXPECT_EQ(payload.rateLimit->secondaryWindow, (RateLimitWindow{0, 0, 7}));
    ASSERT_TRUE(payload.additionalRateLimits);
    ASSERT_EQ(payload.additionalRateLimits->size(), 1u);
    EXPECT_EQ(payload.additionalRateLimits->at(0).limitName, "GPT-5");
    EXPECT_EQ(payload.additionalRateLimits->at(0).meteredFeature, "codex_other");
    EXPECT_EQ(payload.additionalRateLimits->at(0).rateLimit->primaryWindow, (RateLimitWindow{1, 18000, 5}));
    EXPECT_EQ(payload.resetCreditsAvailable, 0);
}

TEST(RateLimitsPayloadDecoderTest, TheFirstKeyOfAFieldWins) {
    struct Case {
        const char* name;
        const char* json;
        RateLimitsPayload expected;
    };
    // Both group cases expect this: primary window at 1 percent, 1 minute written as 60 seconds,
    // reset at 2.
    RateLimitGroup both;
    both.primaryWindow = RateLimitWindow{1, 60, 2};
    // Key precedence cases. The camel rateLimits group wins whole over rate_limit, so usedPercent
    // 9 is never read. Inside a window, camel keys beat snake ones, giving 60 seconds rather than
    // 99. An inline planType inside rateLimits replaces the top-level one. An empty camel credit
    // object lets the snake count through, but a camel count beats it.
    const std::vector<Case> cases = {
        {"plan type", R"({"planType":"a","plan_type":"b"})", {.planType = "a"}},
        {"null falls back", R"({"planType":null,"plan_type":"b"})", {.planType = "b"}},
        {"inline plan of rateLimits replaces",
         R"({"planType":"a","rateLimits":{"planType":"c"}})",
         {.planType = "c", .rateLimit = RateLimitGroup{.inlinePlanType = "c"}}},
        {"group",
         R"({"rateLimits":{"primary":{"usedPercent":1,"windowDurationMins":1,"resetsAt":2}},
                      "rate_limit":{"primary":{"usedPercent":9}}})",
         {.rateLimit = both}},
        {"window members",
         R"({"rateLimits":{"primary":{"usedPercent":1,"used_percent":7,
                      "windowDurationMins":1,"limit_window_seconds":99,"resetsAt":2,"reset_at":8}}})",
         {.rateLimit = both}},
        {"both credit summaries are read",
         R"({"rateLimitResetCredits":{},"rate_limit_reset_credits":
                      {"available_count":2}})",
         {.resetCreditsAvailable = 2}},
        {"camel credit count first",
         R"({"rateLimitResetCredits":{"availableCount":3},
                      "rate_limit_reset_credits":{"available_count":5}})",
         {.resetCreditsAvailable = 3}},
        {"null result members", R"({"rateLimits":null,"rateLimitsByLimitId":null})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.json), c.expected);
    }
}

TEST(RateLimitsPayloadDecoderTest, KeyedMapIsSortedNamedAndSkipsTheMainLimit) {
    // The entry keyed codex is dropped, and the additional_rate_limits list is ignored. alpha has
    // no limitName, so its key becomes its name, and alpha is listed ahead of zeta. In these
    // entries, a length in seconds is cut to whole minutes: 90 gives 60 and 59 gives 0. zeta's 300
    // minutes gives 18000.
    auto payload = decode(R"({"rateLimitsByLimitId":{
        "zeta":{"limitName":"Zeta","meteredFeature":"f","limitReached":true,
                "primary":{"usedPercent":3,"windowDurationMins":300,"resetsAt":9},
                "secondary":{"usedPercent":4,"limit_window_seconds":90,"resetsAt":10}},
        "codex":{"primary":{"usedPercent":50}},
        "alpha":{"secondary":{"used_percent":1,"limit_window_seconds":59}}},
        "additional_rate_limits":[{"limit_name":"ignored"}]})");
    ASSERT_TRUE(payload.additionalRateLimits);
    ASSERT_EQ(payload.additionalRateLimits->size(), 2u);
    const AdditionalRateLimit& alpha = payload.additionalRateLimits->at(0);
    EXPECT_EQ(alpha.limitName, "alpha");
    EXPECT_EQ(alpha.rateLimit, (RateLimitGroup{.secondaryWindow = RateLimitWindow{1, 0, 0}}));
    const AdditionalRateLimit& zeta = payload.additionalRateLimits->at(1);
    EXPECT_EQ(zeta.limitName, "Zeta");
    EXPECT_EQ(zeta.meteredFeature, "f");
    EXPECT_EQ(zeta.rateLimit, (RateLimitGroup{.primaryWindow = RateLimitWindow{3, 18000, 9},
                                              .secondaryWindow = RateLimitWindow{4, 60, 10},
                                              .limitReached = true}));

    // With only the codex entry in the map, the result is an empty list rather than an absent one,
    // and the list is still ignored.
    auto onlyMain = decode(R"({"rateLimitsByLimitId":{"codex":{}},"additional_rate_limits":[{}]})");
    ASSERT_TRUE(onlyMain.additionalRateLimits);
    EXPECT_TRUE(onlyMain.additionalRateLimits->empty());

    // A null map counts as missing, so the snake list is used instead.
    auto fallback = decode(R"({"rateLimitsByLimitId":null,"additional_rate_limits":[{"limit_name":"x"}]})");
    ASSERT_TRUE(fallback.additionalRateLimits);
    EXPECT_EQ(fallback.additionalRateLimits->at(0).limitName, "x");
}

TEST(RateLimitsPayloadDecoderTest, AMemberOfTheWrongKindFailsTheWholeDecode) {
    // Every present member is type-checked, even one that would lose to another key: planType 3
    // fails before plan_type "b" is considered, and so does a bad snake credit count after a valid
    // camel one. Also refused are the length 300.5, the count 1.5, and a minute count whose
    // conversion to seconds would overflow.
    const std::vector<const char*> cases = {
        R"({"planType":3,"plan_type":"b"})",
        R"({"rateLimits":[]})",
        R"({"rateLimits":{"allowed":1}})",
        R"({"rateLimits":{"primary":{"usedPercent":"5"}}})",
        R"({"rateLimits":{"primary":{"usedPercent":true}}})",
        R"({"rateLimits":{"primary":{"windowDurationMins":300.5}}})",
        R"({"rateLimits":{"primary":{"windowDurationMins":9223372036854775807}}})",
        R"({"rate_limit":{"primary_window":{"limit_window_seconds":"18000"}}})",
        R"({"rateLimitsByLimitId":[]})",
        R"({"rateLimitsByLimitId":{"a":5}})",
        R"({"additional_rate_limits":{}})",
        R"({"rateLimitResetCredits":{"availableCount":2},"rate_limit_reset_credits":{"available_count":"x"}})",
        R"({"rateLimitResetCredits":{"availableCount":1.5}})",
        "[]",
        "not json",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(decode(json), JSONDecodingError);
    }
}

TEST(RateLimitsPayloadDecoderTest, WholeNumbersMayBeWrittenWithAZeroFraction) {
    // 300.0 has a zero fraction, so it is accepted as 300 minutes, giving 18000 seconds.
    auto payload = decode(R"({"rateLimits":{"primary":{"windowDurationMins":300.0}}})");
    EXPECT_EQ(payload.rateLimit->primaryWindow->limitWindowSeconds, 18000);
}

} // namespace
} // namespace tb
