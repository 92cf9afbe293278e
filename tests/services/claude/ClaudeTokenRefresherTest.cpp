#include "services/claude/ClaudeTokenRefresher.h"

#include "ClaudeTestSupport.h"
#include "core/claude/ClaudeCredentials.h"
#include "core/claude/ClaudeServiceSettings.h"
#include "core/env/SettingsDomain.h"
#include "services/claude/ClaudeOAuthCache.h"
#include "services/support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace tb {
namespace {

using namespace std::chrono;
using RefreshError = ClaudeTokenRefresher::RefreshError;

const system_clock::time_point replyTime = system_clock::time_point(seconds(1'700'000'000));

TEST(ClaudeTokenRefresherTest, FormBodyEncodesEverythingButUnreservedCharacters) {
    const auto request = ClaudeTokenRefresher::makeRefreshRequest(QUrl("https://example.test/v1/oauth/token"),
                                                                  "a/b+c=d e-._~Z9", "client-1");
    EXPECT_EQ(request.body.toStdString(),
              "grant_type=refresh_token&refresh_token=a%2Fb%2Bc%3Dd%20e-._~Z9&client_id=client-1");
    EXPECT_EQ(request.request.rawHeader("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.request.rawHeader("Accept"), "application/json");
    EXPECT_FALSE(request.request.hasRawHeader("Authorization"));
    EXPECT_EQ(ClaudeTokenRefresher::makeRefreshRequest(QUrl("https://x.test"), "r", "").body.toStdString(),
              "grant_type=refresh_token&refresh_token=r&client_id=");
    EXPECT_EQ(ClaudeTokenRefresher::formURLEncoded({{"k", "\xc3\xa9"}}), "k=%C3%A9");
}

TEST(ClaudeTokenRefresherTest, ServiceSettingsDefaultsStoredValuesAndTheClientIdVariable) {
    test::TempDir dir;
    const ClaudeServiceSettings defaults = ClaudeServiceSettings::read(nullptr, {});
    EXPECT_EQ(defaults.oauthClientID, "9d1c250a-e61b-44d9-88ed-5944d1962f5e");
    EXPECT_EQ(defaults.tokenEndpoint, "https://platform.claude.com/v1/oauth/token");
    EXPECT_EQ(defaults.usageEndpoint, "https://api.anthropic.com/api/oauth/usage");

    SettingsDomain domain(dir / "settings.json");
    domain.set(ClaudeServiceSettings::clientIDKey, "stored-client");
    domain.set(ClaudeServiceSettings::usageEndpointKey, "https://usage.example.test/u");
    domain.set(ClaudeServiceSettings::tokenEndpointKey, 42);
    const ClaudeServiceSettings stored = ClaudeServiceSettings::read(&domain, {});
    EXPECT_EQ(stored.oauthClientID, "stored-client");
    EXPECT_EQ(stored.usageEndpoint, "https://usage.example.test/u");
    EXPECT_EQ(stored.tokenEndpoint, defaults.tokenEndpoint);
    EXPECT_EQ(
        ClaudeServiceSettings::read(&domain, {{"TB_CLAUDE_OAUTH_CLIENT_ID", "env-client"}}).oauthClientID,
        "env-client");
    EXPECT_EQ(ClaudeServiceSettings::read(&domain, {{"TB_CLAUDE_OAUTH_CLIENT_ID", ""}}).oauthClientID, "");
}

TEST(ClaudeTokenRefresherTest, ParsesReplies) {
    const auto parsed = ClaudeTokenRefresher::parseRefreshResponse(
        R"({"access_token":"new","expires_in":3600,"token_type":"bearer"})", replyTime);
    EXPECT_EQ(parsed, (RefreshedClaudeCredentials{"new", std::nullopt, 1'700'003'600'000.0}));
    EXPECT_EQ(
        ClaudeTokenRefresher::parseRefreshResponse(R"({"access_token":"n","refresh_token":""})", replyTime),
        (RefreshedClaudeCredentials{"n", "", 1'700'028'800'000.0}));

    const std::pair<const char*, const char*> failures[] = {
        {R"({"access_token":""})", "malformed token-refresh response: missing access_token"},
        {R"({"expires_in":5})", "malformed token-refresh response: missing access_token"},
        {"not json", "malformed token-refresh response: "},
        {R"({"access_token":"a","expires_in":"60"})", "malformed token-refresh response: "},
        {"[]", "malformed token-refresh response: "},
    };
    for (const auto& [body, prefix] : failures) {
        try {
            ClaudeTokenRefresher::parseRefreshResponse(body, replyTime);
            ADD_FAILURE() << body;
        } catch (const RefreshError& error) {
            EXPECT_EQ(error.kind(), RefreshError::Kind::malformed);
            EXPECT_EQ(std::string(error.what()).rfind(prefix, 0), 0u) << error.what();
        }
    }
}

struct RefreshOutcome {
    std::optional<RefreshedClaudeCredentials> credentials;
    std::optional<RefreshError> error;
};

RefreshOutcome refreshAgainst(test::LoopbackHttpServer& server, std::chrono::milliseconds timeout = 60s) {
    ClaudeTokenRefresher refresher(nullptr, server.url("/v1/oauth/token"), "client-1", timeout);
    const auto outcome = test::outcomeOf(refresher.refresh("rt"));
    return {outcome.value, outcome.errorAs<RefreshError>()};
}

TEST(ClaudeTokenRefresherTest, OnlyA200Succeeds) {
    test::LoopbackHttpServer server;
    server.respondWith(200, R"({"access_token":"fresh","refresh_token":"rotated","expires_in":60})");
    const auto ok = refreshAgainst(server);
    ASSERT_TRUE(ok.credentials);
    EXPECT_EQ(ok.credentials->accessToken, "fresh");
    EXPECT_EQ(ok.credentials->refreshToken, "rotated");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].body, "grant_type=refresh_token&refresh_token=rt&client_id=client-1");

    server.respondWith(201, R"({"access_token":"fresh"})");
    const auto created = refreshAgainst(server);
    ASSERT_TRUE(created.error);
    EXPECT_EQ(created.error->kind(), RefreshError::Kind::http);
    EXPECT_EQ(created.error->status(), 201);
}

TEST(ClaudeTokenRefresherTest, HttpFailuresKeepTheBodyAndCutTheDescription) {
    test::LoopbackHttpServer server;
    const std::string longBody(500, 'x');
    server.respondWith(400, QByteArray::fromStdString(longBody), "text/plain");
    const auto rejected = refreshAgainst(server);
    ASSERT_TRUE(rejected.error);
    EXPECT_EQ(rejected.error->body(), longBody);
    EXPECT_STREQ(rejected.error->what(), ("Claude token refresh HTTP 400: " + std::string(120, 'x')).c_str());

    server.respondWith(503, QByteArray("\xff\xfe\xfd", 3), "text/plain");
    const auto unavailable = refreshAgainst(server);
    ASSERT_TRUE(unavailable.error);
    EXPECT_STREQ(unavailable.error->what(), "Claude token refresh HTTP 503: ");

    // A body that echoes a token never carries it into the description.
    server.respondWith(400, R"({"error":"invalid_grant","refresh_token":"sk-ant-ort01-secret"})");
    const auto echoed = refreshAgainst(server);
    ASSERT_TRUE(echoed.error);
    EXPECT_EQ(std::string(echoed.error->what()).find("sk-ant-ort01-secret"), std::string::npos)
        << echoed.error->what();
}

TEST(ClaudeTokenRefresherTest, TransportFailuresAndRefusedDestinations) {
    test::LoopbackHttpServer server;
    server.setHandler([](const auto&) { return test::LoopbackHttpServer::Response{200, {}, {}, true}; });
    const auto slow = refreshAgainst(server, 200ms);
    ASSERT_TRUE(slow.error);
    EXPECT_EQ(slow.error->kind(), RefreshError::Kind::transport);
    EXPECT_EQ(std::string(slow.error->what()).rfind("token-refresh transport error: ", 0), 0u);

    ClaudeTokenRefresher plain(nullptr, QUrl("http://example.com/v1/oauth/token"), "c");
    const auto refused = test::outcomeOf(plain.refresh("rt")).errorAs<RefreshError>();
    ASSERT_TRUE(refused) << "a refresh token went over plain http";
    EXPECT_EQ(refused->kind(), RefreshError::Kind::transport);
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(ClaudeOAuthCacheTest, SaveWritesTheCredentialsLayoutOwnerOnlyAndLogsTheWrite) {
    test::TempDir dir;
    test::LogCapture log;
    const auto file = dir / "data/Tallybrook/claude-oauth.json";
    ClaudeOAuthCache::save({"at", std::nullopt, 1500.5}, std::nullopt, file);
    EXPECT_EQ(test::readFile(file), R"({"claudeAiOauth":{"accessToken":"at","expiresAt":1500.5}})");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(dir / "data/Tallybrook"), 0700u);
    EXPECT_EQ(log.count({"event=claude_oauth_cache.write", "provider=claude", "result=success"}), 1u);

    ClaudeOAuthCache::save({"at2", "rt", 2.0}, std::vector<std::string>{"user:profile"}, file);
    EXPECT_EQ(ClaudeCredentials::parse(test::readFile(file)),
              (ClaudeStoredCredentials{"at2", 2.0, std::vector<std::string>{"user:profile"}, "rt"}));

    ClaudeOAuthCache::clear(file);
    EXPECT_FALSE(std::filesystem::exists(file));
    ClaudeOAuthCache::clear(file);
}

TEST(ClaudeOAuthCacheTest, AFolderThatCannotBeMadeIsLoggedAndNothingElse) {
    test::TempDir dir;
    test::writeFile(dir / "blocker", "file");
    test::LogCapture log;
    ClaudeOAuthCache::save({"at", std::nullopt, 1.0}, std::nullopt,
                           dir / "blocker/Tallybrook/claude-oauth.json");
    EXPECT_TRUE(log.contains("failed to write Claude OAuth cache: "));
    EXPECT_FALSE(log.contains("claude_oauth_cache.write"));
}

TEST(ClaudeOAuthCacheTest, DefaultLocationIsTheDataFolder) {
    test::TempDir dir;
    const Environment environment = {{"HOME", dir.path().string()},
                                     {"XDG_DATA_HOME", (dir / "xdg").string()}};
    EXPECT_EQ(ClaudeOAuthCache::defaultFileURL(environment, {}), dir / "xdg/Tallybrook/claude-oauth.json");
}

} // namespace
} // namespace tb
