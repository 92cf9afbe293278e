#include "services/ratelimits/RateLimitErrorSigns.h"

#include "services/appserver/AppServerClient.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(RateLimitErrorSignsTest, RecognisesTheSignsOfA429) {
    struct Case {
        const char* text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"upstream HTTP 429", true},
        {"status code=429;", true},
        {"429", true},
        {"error 4290", false},
        {"error 1429", false},
        {"tOO mAnY rEqUeStS", true},
        {"you are rate-limited", true},
        {"Rate Limited, slow down", true},
        {"rate_limited", false},
        {"all good", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RateLimitErrorSigns::isRateLimitText(c.text), c.expected);
    }
}

TEST(RateLimitErrorSignsTest, ReadsTheNamedWait) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"429; Retry-After: 120", 120},        {"retry after 30", 30},
        {"RETRY-AFTER=7.25 then", 7.25},       {"please retry in ~12.5s", 12.5},
        {"retry in 3s; Retry-After: 9", 9},    {"retry later", std::nullopt},
        {"retry in 12 seconds", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RateLimitErrorSigns::retryAfterSeconds(c.text), c.expected);
    }
    auto huge = RateLimitErrorSigns::retryAfterSeconds("Retry-After: 9" + std::string(400, '9'));
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isinf(*huge));
}

TEST(RateLimitErrorSignsTest, AnRpcErrorIsSearchedByItsMessageAlone) {
    auto rpc = AppServerClient::ClientError::rpcError({429, "quota exhausted", std::nullopt});
    EXPECT_EQ(RateLimitErrorSigns::probeText(rpc), "quota exhausted");
    EXPECT_FALSE(RateLimitErrorSigns::isRateLimitText(RateLimitErrorSigns::probeText(rpc)));
    auto other = AppServerClient::ClientError::malformedResponse("HTTP 429");
    EXPECT_EQ(RateLimitErrorSigns::probeText(other), "malformed app-server response: HTTP 429");
}

} // namespace
} // namespace tb
