/*
 * Checks ClaudeCredentials. parse reads the claudeAiOauth object of a credentials document into
 * ClaudeStoredCredentials, and serialize writes one back with sorted keys. isUsable and
 * resolveToken choose a token given a clock and a set of rejected tokens.
 * decodeKeychainPasswordData reads keychain password bytes as either that JSON or a bare token. A
 * fixed now, with nowMs the same instant in milliseconds, makes the expiry checks exact.
 */
#include "core/claude/ClaudeCredentials.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono;
using Kind = ClaudeTokenResolution::Kind;

const system_clock::time_point now = system_clock::time_point(seconds(1'700'000'000));
constexpr double nowMs = 1'700'000'000'000.0;

ClaudeStoredCredentials creds(std::string token, std::optional<double> expiresAtMs,
                              std::optional<std::string> refresh = std::nullopt) {
    // Fills token, expiry in milliseconds, no scopes and the refresh token, in the struct's member
    // order.
    return {std::move(token), expiresAtMs, std::nullopt, std::move(refresh)};
}

TEST(ClaudeCredentialsTest, ParsesTheLayoutAndRefusesWrongTypes) {
    const auto full = ClaudeCredentials::parse(
        R"({"other":1,"claudeAiOauth":{"accessToken":"at","refreshToken":"rt","expiresAt":1700000000123.5,)"
        R"("scopes":["user:inference","user:profile"],"subscriptionType":"max"}})");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full,
              (ClaudeStoredCredentials{"at", 1700000000123.5,
                                       std::vector<std::string>{"user:inference", "user:profile"}, "rt"}));
    // An empty access token still parses, and members outside claudeAiOauth are ignored.
    EXPECT_EQ(ClaudeCredentials::parse(R"({"claudeAiOauth":{"accessToken":""}})"), creds("", std::nullopt));

    // A missing access token fails, and so does any member of the wrong type, even a single
    // non-string scope. Each makes the whole parse give nullopt rather than dropping that member.
    for (const char* bad : {"", "not json", "[]", R"({"claudeAiOauth":{}})", R"({"other":{}})",
                            R"({"claudeAiOauth":"x"})", R"({"claudeAiOauth":{"accessToken":5}})",
                            R"({"claudeAiOauth":{"accessToken":"a","expiresAt":"1"}})",
                            R"({"claudeAiOauth":{"accessToken":"a","scopes":["a",1]}})",
                            R"({"claudeAiOauth":{"accessToken":"a","refreshToken":false}})"}) {
        EXPECT_EQ(ClaudeCredentials::parse(bad), std::nullopt) << bad;
    }
}

TEST(ClaudeCredentialsTest, SerializesWithSortedKeysAndOptionalMembers) {
    // An absent refresh token and absent scopes are left out. expiresAt is written as 1500.0,
    // keeping a fraction even when whole.
    EXPECT_EQ(ClaudeCredentials::serialize("at", std::nullopt, 1500.0, std::nullopt),
              R"({"claudeAiOauth":{"accessToken":"at","expiresAt":1500.0}})");
    const std::string full =
        ClaudeCredentials::serialize("at", "rt", 1700000000123.5, std::vector<std::string>{"a", "b"});
    EXPECT_EQ(full, R"({"claudeAiOauth":{"accessToken":"at","expiresAt":1700000000123.5,)"
                    R"("refreshToken":"rt","scopes":["a","b"]}})");
    EXPECT_EQ(ClaudeCredentials::parse(full),
              (ClaudeStoredCredentials{"at", 1700000000123.5, std::vector<std::string>{"a", "b"}, "rt"}));
}

TEST(ClaudeCredentialsTest, UsableMeansNotRejectedAndMoreThanSixtySecondsLeft) {
    // A token is usable only with more than 60 seconds left: now + 61000 ms passes and now + 60000
    // ms fails. With no expiry it is usable unless the token itself is in the rejected set.
    EXPECT_TRUE(creds("a", nowMs + 61'000).isUsable(now, {}));
    EXPECT_FALSE(creds("a", nowMs + 60'000).isUsable(now, {}));
    EXPECT_TRUE(creds("a", std::nullopt).isUsable(now, {}));
    EXPECT_FALSE(creds("a", std::nullopt).isUsable(now, {"a"}));
}

TEST(ClaudeCredentialsTest, ResolveTokenPrefersUsableThenFirstRefreshToken) {
    struct Case {
        const char* name;
        std::vector<ClaudeStoredCredentials> candidates;
        std::set<std::string> rejected;
        ClaudeTokenResolution expected;
    };
    // A usable token anywhere in the list wins. Otherwise the first non-empty refresh token is
    // returned as needsRefresh. With neither, the result is none with an empty string. An expiry
    // equal to now is not usable.
    const Case cases[] = {
        {"empty", {}, {}, {Kind::none, ""}},
        {"second usable",
         {creds("old", nowMs, "r1"), creds("good", std::nullopt)},
         {},
         {Kind::usable, "good"}},
        {"rejected skipped", {creds("bad", std::nullopt, "r1")}, {"bad"}, {Kind::needsRefresh, "r1"}},
        {"empty refresh skipped",
         {creds("a", nowMs, ""), creds("b", nowMs, "r2")},
         {},
         {Kind::needsRefresh, "r2"}},
        {"nothing to refresh with", {creds("a", nowMs), creds("b", nowMs, "")}, {}, {Kind::none, ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeCredentials::resolveToken(c.candidates, c.rejected, now), c.expected) << c.name;
    }
}

TEST(ClaudeCredentialsTest, KeychainPasswordDecoding) {
    using K = ClaudeKeychainOutcome::Kind;
    const std::string json = R"({"claudeAiOauth":{"accessToken":"kt","expiresAt":1}})";
    struct Case {
        std::string data;
        ClaudeKeychainOutcome expected;
    };
    // Surrounding whitespace is trimmed. Credentials JSON yields its access token and keeps the
    // trimmed JSON. Text that does not parse is taken as a bare token. JSON without claudeAiOauth
    // fails, as does blank data, and so do the two bytes \xff\xfe, which are not UTF-8.
    const Case cases[] = {
        {json + "\n", {K::credentials, "kt", json}},
        {"  bare-token\n", {K::credentials, "bare-token", "bare-token"}},
        {R"({"other":1})", {K::failed, "", ""}},
        {" \n\t", {K::failed, "", ""}},
        {std::string("\xff\xfe", 2), {K::failed, "", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeCredentials::decodeKeychainPasswordData(c.data), c.expected) << c.data;
    }
}

} // namespace
} // namespace tb
