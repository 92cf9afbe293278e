/*
 * Checks the text heuristics that decide whether an app-server error means a rate limit and how
 * long it asks the caller to wait. isRateLimitText and retryAfterSeconds scan a string, and
 * probeText picks which text of a ClientError gets scanned. Each test runs a table of inputs
 * against an expected result.
 */
#include "services/ratelimits/RateLimitErrorSigns.h"

#include "services/appserver/AppServerClient.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tb {
namespace {

// The table shows that 429 must stand as a whole number, so 4290 and 1429 do not count. The
// phrases match in any letter case, and both "rate-limited" and "rate limited" count, but the
// underscore form does not.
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
        // SCOPED_TRACE adds the case's text to any failure, so a failing row of the table can be
        // found.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RateLimitErrorSigns::isRateLimitText(c.text), c.expected);
    }
}

// A retry-after label, with a hyphen, a space or nothing between the words, needs at least one
// separator before its number, and it wins over an earlier "retry in". A "retry in" wait may start
// with ~ and must end in s or S right after the number. A trailing "2." or a unit word gives no
// value, and reading stops at a second dot, so 3.5.1 reads as 3.5.
TEST(RateLimitErrorSignsTest, ReadsTheNamedWait) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"429; Retry-After: 120", 120},
        {"retry after 30", 30},
        {"RETRY-AFTER=7.25 then", 7.25},
        {"please retry in ~12.5s", 12.5},
        {"retry in 3s; Retry-After: 9", 9},
        {"retry later", std::nullopt},
        {"retry in 12 seconds", std::nullopt},
        {"Retry-After120", std::nullopt},
        {"retryafter: 5", 5},
        {"RETRY IN 2.S", std::nullopt},
        {"retry in ~4S", 4},
        {"retry-after::= 3.5.1", 3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RateLimitErrorSigns::retryAfterSeconds(c.text), c.expected);
    }
    // A 401-digit number is too large for a double and comes back as infinity rather than as no
    // value.
    auto huge = RateLimitErrorSigns::retryAfterSeconds("Retry-After: 9" + std::string(400, '9'));
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isinf(*huge));
}

TEST(RateLimitErrorSignsTest, AHugeTextIsReadOnlyAtItsStart) {
    // 200,000 digits once overflowed the stack of a recursive matcher.
    auto digits = RateLimitErrorSigns::retryAfterSeconds("429 Retry-After: " + std::string(200'000, '7'));
    ASSERT_TRUE(digits);
    EXPECT_TRUE(std::isinf(*digits));
    // The 5 placed after 200,000 spaces is never reached, so no wait is read.
    auto spaces = RateLimitErrorSigns::retryAfterSeconds("retry after" + std::string(200'000, ' ') + "5");
    EXPECT_FALSE(spaces);

    // The filler leaves 20 bytes of the examined start. "Retry-After: 42" is 15 bytes and fits.
    // Six more dots push it to 21 bytes, so the final 2 is cut and 4 is read. Twenty dots fill the
    // start completely, which leaves "retry in 9s" unread.
    const std::string filler(RateLimitErrorSigns::examinedBytes - 20, '.');
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {filler + "Retry-After: 42", 42},      // ends within the examined start
        {filler + "......Retry-After: 42", 4}, // cut after its first digit
        {filler + std::string(20, '.') + "retry in 9s", std::nullopt},
        {std::string(1'000'000, 'x') + "retry in 9s", std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the last 20 characters go into the trace, because the texts run up to a million
        // bytes.
        SCOPED_TRACE(c.text.substr(c.text.size() - 20));
        EXPECT_EQ(RateLimitErrorSigns::retryAfterSeconds(c.text), c.expected);
    }
}

// For an RPC error only the message is scanned, so a 429 in the numeric code field does not count.
// Other errors are scanned by their full description, prefix included.
TEST(RateLimitErrorSignsTest, AnRpcErrorIsSearchedByItsMessageAlone) {
    auto rpc = AppServerClient::ClientError::rpcError({429, "quota exhausted", std::nullopt});
    EXPECT_EQ(RateLimitErrorSigns::probeText(rpc), "quota exhausted");
    EXPECT_FALSE(RateLimitErrorSigns::isRateLimitText(RateLimitErrorSigns::probeText(rpc)));
    auto other = AppServerClient::ClientError::malformedResponse("HTTP 429");
    EXPECT_EQ(RateLimitErrorSigns::probeText(other), "malformed app-server response: HTTP 429");
}

} // namespace
} // namespace tb
