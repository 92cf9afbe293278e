#include "services/claude/ClaudeUsageClient.h"

#include "ClaudeTestSupport.h"
#include "core/claude/ClaudeCredentials.h"
#include "core/env/SettingsDomain.h"
#include "core/models/ISO8601.h"
#include "services/claude/ClaudeHttp.h"
#include "services/support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <sys/stat.h>

namespace tb {
namespace {

using namespace std::chrono;
using FetchError = ClaudeUsageClient::FetchError;
using Kind = FetchError::Kind;
using Response = test::LoopbackHttpServer::Response;
using Request = test::LoopbackHttpServer::Request;
namespace fs = std::filesystem;

const char* const okBody =
    R"({"rate_limit_tier":"max","five_hour":{"utilization":0.42,"resets_at":"2030-01-01T05:00:00Z"},)"
    R"("seven_day":{"utilization":57,"resets_at":"2030-01-07T00:00:00.000Z"}})";

double msFromNow(seconds offset) {
    return duration<double, std::milli>((system_clock::now() + offset).time_since_epoch()).count();
}

std::string credentialsJSON(const std::string& token, std::optional<double> expiresAtMs,
                            std::optional<std::string> refreshToken = std::nullopt,
                            std::optional<std::vector<std::string>> scopes = std::nullopt) {
    std::string json = ClaudeCredentials::serialize(token, refreshToken, expiresAtMs.value_or(0), scopes);
    if (!expiresAtMs) {
        const std::string member = R"("expiresAt":0.0)";
        const auto at = json.find(member);
        if (json[at + member.size()] == ',') {
            json.erase(at, member.size() + 1);
        } else {
            json.erase(at - 1, member.size() + 1);
        }
    }
    return json;
}

// A home folder, a data folder and a settings folder of their own, the usage
// and token endpoints on one loopback server, and a keyring stand-in.
struct ClientWorld {
    test::TempDir dir;
    test::LoopbackHttpServer server;
    fs::path home = dir / "home";
    fs::path cache = dir / "data/Tallybrook/claude-oauth.json";
    fs::path agentFile = home / ".claude/.credentials.json";
    Environment environment;

    // Usage answers per bearer token (default 401) and token-endpoint answers.
    std::map<std::string, Response> usageByToken;
    std::function<Response(const Request&)> tokenEndpoint = [](const Request&) {
        return Response{500, {}, "no token endpoint in this test", false};
    };
    std::function<void()> onUsage;
    // Where the client looks after its own file, when set.
    ClaudeUsageClient::ExternalCredentialSources externalSources;

    ClaudeUsageClient::KeychainOutcome keychain{ClaudeUsageClient::KeychainOutcome::Kind::notFound, {}, {}};
    std::shared_ptr<std::atomic<int>> keychainReads = std::make_shared<std::atomic<int>>(0);

    ClientWorld() {
        fs::create_directories(home);
        environment = {{"HOME", home.string()},
                       {"XDG_DATA_HOME", (dir / "data").string()},
                       {"XDG_CONFIG_HOME", (dir / "config").string()}};
        server.setHandler([this](const Request& request) {
            if (request.target.startsWith("/v1/oauth/token")) {
                return tokenEndpoint(request);
            }
            if (onUsage) {
                onUsage();
            }
            const std::string token = request.headers.value("authorization").mid(7).toStdString();
            const auto it = usageByToken.find(token);
            return it == usageByToken.end() ? Response{401, {}, "{}", false} : it->second;
        });
    }

    void setKeychainPolicyNever() {
        SettingsDomain::standard(environment)->set("settings.keychainPolicy", "never");
    }

    std::shared_ptr<ClaudeUsageClient> client(bool withRefresher = true,
                                              ClaudeUsageClient::VersionProvider version = {}) {
        ClaudeUsageClient::Options options;
        options.endpoint = server.url("/api/oauth/usage");
        options.tokenRefresher =
            withRefresher
                ? std::make_shared<ClaudeTokenRefresher>(nullptr, server.url("/v1/oauth/token"), "client-1")
                : nullptr;
        options.oauthCacheURL = cache;
        options.externalCredentialSources = externalSources;
        options.environment = environment;
        options.arguments = Arguments{};
        options.claudeCodeVersionProvider = version ? version : [] {
            return std::optional<std::string>();
        };
        options.keychainReader = [outcome = keychain, reads = keychainReads] {
            ++*reads;
            return outcome;
        };
        return ClaudeUsageClient::make(options);
    }

    std::vector<std::string> usageTokens() const {
        std::vector<std::string> tokens;
        for (const auto& request : server.requests()) {
            if (request.target.startsWith("/api/oauth/usage")) {
                tokens.push_back(request.headers.value("authorization").mid(7).toStdString());
            }
        }
        return tokens;
    }
    int tokenRequests() const {
        int n = 0;
        for (const auto& request : server.requests()) {
            n += request.target.startsWith("/v1/oauth/token") ? 1 : 0;
        }
        return n;
    }
};

Response ok() {
    return {200, {}, okBody, false};
}

TEST(ClaudeUsageClientTest, SendsTheIdentifiedRequestAndDecodesTheReply) {
    ClientWorld world;
    test::writeFile(world.agentFile, credentialsJSON("agent-token", msFromNow(hours(1))));
    world.usageByToken["agent-token"] = ok();
    auto client = world.client(true, [] { return std::optional<std::string>(" 2.1.15 (Claude Code)\n"); });
    const auto outcome = test::outcomeOf(client->fetch());
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->tier, "max");
    EXPECT_EQ(outcome.value->fiveHour->usedPercent, 42);
    EXPECT_EQ(outcome.value->fiveHour->windowDuration, 18000);
    EXPECT_EQ(outcome.value->sevenDay->usedPercent, 57);
    EXPECT_EQ(outcome.value->sevenDay->windowDuration, 604800);

    const Request& request = world.server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer agent-token");
    EXPECT_EQ(request.headers.value("anthropic-beta"), "oauth-2025-04-20");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("user-agent"), "claude-code/2.1.15");

    // The token stays in memory: the next reading reads no file.
    fs::remove(world.agentFile);
    EXPECT_TRUE(test::outcomeOf(client->fetch()).value);
    EXPECT_EQ(world.keychainReads->load(), 0);

    ClientWorld noVersion;
    test::writeFile(noVersion.agentFile, credentialsJSON("t", std::nullopt));
    noVersion.usageByToken["t"] = ok();
    test::outcomeOf(noVersion.client()->fetch());
    EXPECT_EQ(noVersion.server.requests().at(0).headers.value("user-agent"), "claude-code/2.1.0");
}

TEST(ClaudeUsageClientTest, DecodesWindowsAndRejectsWrongTypes) {
    const auto at = system_clock::time_point(seconds(1'800'000'000));
    const auto empty = ClaudeUsageClient::decode("{}", at);
    EXPECT_EQ(empty, (ClaudeUsageSnapshot{at, std::nullopt, {}, {}, {}, {}, {}}));

    struct Case {
        const char* window;
        std::optional<double> percent;
    };
    const Case cases[] = {
        {R"({"utilization":0.42,"resets_at":"2030-01-01T00:00:00Z"})", 42},
        {R"({"utilization":1.0,"resets_at":"2030-01-01T00:00:00Z"})", 100},
        {R"({"utilization":1.5,"resets_at":"2030-01-01T00:00:00Z"})", 150},
        {R"({"utilization":1.51,"resets_at":"2030-01-01T00:00:00Z"})", 1.51},
        {R"({"utilization":null,"used_percent":30,"reset_at":"2030-01-01T00:00:00.5Z"})", 30},
        {R"({"utilization":10})", std::nullopt},
        {R"({"utilization":10,"resets_at":"soon"})", std::nullopt},
        {R"({"utilization":10,"resets_at":"","reset_at":"2030-01-01T00:00:00Z"})", std::nullopt},
        {R"({"resets_at":"2030-01-01T00:00:00Z"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string body =
            std::string(R"({"seven_day_opus":)") + c.window +
            R"(,"seven_day_sonnet":{"utilization":5,"resets_at":"2030-01-01T00:00:00Z"}})";
        const auto snapshot = ClaudeUsageClient::decode(body, at);
        EXPECT_EQ(snapshot.sevenDayOpus ? std::optional(snapshot.sevenDayOpus->usedPercent) : std::nullopt,
                  c.percent)
            << c.window;
        EXPECT_TRUE(snapshot.sevenDaySonnet) << c.window;
    }
    for (const char* bad : {R"({"five_hour":{"utilization":"42","resets_at":"2030-01-01T00:00:00Z"}})",
                            R"({"five_hour":3})", R"({"rate_limit_tier":1})", "[1]", "not json"}) {
        try {
            ClaudeUsageClient::decode(bad, at);
            ADD_FAILURE() << bad;
        } catch (const FetchError& error) {
            EXPECT_EQ(error.kind(), Kind::malformed);
            EXPECT_EQ(std::string(error.what()).rfind("malformed /usage response: ", 0), 0u) << error.what();
        }
    }
}

TEST(ClaudeUsageClientTest, RetryAfterNumbersAndDates) {
    const auto now =
        system_clock::time_point(seconds(1'736'848'800)) - milliseconds(90'400); // 10:00:00 GMT - 90.4 s
    const std::pair<std::optional<std::string>, std::optional<double>> cases[] = {
        {std::nullopt, std::nullopt},
        {" 120 ", 120},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"90.9", 90.9},
        {"Tue, 14 Jan 2025 10:00:00 GMT", 90},
        {"Mon, 13 Jan 2025 10:00:00 GMT", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(ClaudeUsageClient::retryAfterSeconds(header, now), expected) << header.value_or("<none>");
    }
    const auto huge = ClaudeUsageClient::retryAfterSeconds("1e400", now);
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isinf(*huge));
    EXPECT_TRUE(std::isinf(*ClaudeUsageClient::retryAfterSeconds("inf", now)));
    // Shown without failing, as the largest whole number of seconds.
    EXPECT_STREQ(FetchError::rateLimited(*huge).what(),
                 "Anthropic /usage rate-limited (HTTP 429); retry in ~9223372036854775807s");
}

TEST(ClaudeUsageClientTest, EveryStatusIsClassified) {
    struct Case {
        Response response;
        Kind kind;
        std::string description;
    };
    const std::string longBody(300, 'y');
    const Case cases[] = {
        {{403, {}, "missing SCOPE user:profile", false},
         Kind::insufficientScope,
         "Claude token lacks the `user:profile` scope \u2014 re-run `claude login`"},
        {{403, {}, "forbidden", false}, Kind::http, "Anthropic /usage HTTP 403: forbidden"},
        {{204, {}, "", false}, Kind::http, "Anthropic /usage HTTP 204: "},
        {{500, {}, QByteArray::fromStdString(longBody), false},
         Kind::http,
         "Anthropic /usage HTTP 500: " + std::string(120, 'y')},
        {{429, {}, "", false}, Kind::rateLimited, "Anthropic /usage rate-limited (HTTP 429)"},
        {{429, {{"Retry-After", "120"}}, "", false},
         Kind::rateLimited,
         "Anthropic /usage rate-limited (HTTP 429); retry in ~120s"},
        {{429, {{"Retry-After", "90.9"}}, "", false},
         Kind::rateLimited,
         "Anthropic /usage rate-limited (HTTP 429); retry in ~90s"},
    };
    for (const auto& c : cases) {
        ClientWorld world;
        test::writeFile(world.agentFile, credentialsJSON("t", std::nullopt));
        world.usageByToken["t"] = c.response;
        const auto error = test::outcomeOf(world.client()->fetch()).errorAs<FetchError>();
        ASSERT_TRUE(error) << c.description;
        EXPECT_EQ(error->kind(), c.kind) << c.description;
        EXPECT_EQ(error->what(), c.description);
    }
}

TEST(ClaudeUsageClientTest, ARejectedTokenIsSetAsideAndTheRetryUsesTheNextSource) {
    ClientWorld world;
    test::writeFile(world.cache, credentialsJSON("cache-token", std::nullopt));
    test::writeFile(world.agentFile, credentialsJSON("agent-token", msFromNow(hours(2))));
    world.usageByToken["agent-token"] = ok();
    auto client = world.client();
    const auto outcome = test::outcomeOf(client->fetch());
    ASSERT_TRUE(outcome.value) << (outcome.error ? "failed" : "");
    EXPECT_EQ(world.usageTokens(), (std::vector<std::string>{"cache-token", "agent-token"}));
    EXPECT_EQ(client->cachedTokenForTest(), "agent-token");
    EXPECT_TRUE(client->rejectedTokensForTest().empty());
    EXPECT_EQ(world.keychainReads->load(), 0);
}

TEST(ClaudeUsageClientTest, ARejectedTokenIsRenewedAndTheRequestRetriedExactlyOnce) {
    ClientWorld world;
    world.setKeychainPolicyNever();
    // No expiry: usable until the endpoint says otherwise.
    test::writeFile(world.cache, credentialsJSON("revoked", std::nullopt, "rt"));
    world.tokenEndpoint = [](const Request&) {
        return Response{200, {}, R"({"access_token":"renewed","expires_in":3600})", false};
    };
    world.usageByToken["renewed"] = ok();
    auto client = world.client();
    const auto outcome = test::outcomeOf(client->fetch());
    ASSERT_TRUE(outcome.value) << outcome.errorAs<FetchError>()->what();
    EXPECT_EQ(world.usageTokens(), (std::vector<std::string>{"revoked", "renewed"}));
    EXPECT_EQ(world.tokenRequests(), 1);
    EXPECT_TRUE(client->rejectedTokensForTest().empty());
    EXPECT_EQ(ClaudeCredentials::parse(test::readFile(world.cache))->accessToken, "renewed");
}

TEST(ClaudeUsageClientTest, ExternalSourcesReplaceTheAgentFileAndTheKeyring) {
    ClientWorld world;
    test::writeFile(world.agentFile, credentialsJSON("agent-token", std::nullopt));
    world.usageByToken["external-2"] = ok();
    ClaudeUsageClient::Options options;
    options.endpoint = world.server.url("/api/oauth/usage");
    options.tokenRefresher = nullptr;
    options.oauthCacheURL = world.cache;
    options.environment = world.environment;
    options.arguments = Arguments{};
    options.claudeCodeVersionProvider = [] {
        return std::optional<std::string>();
    };
    options.keychainReader = [reads = world.keychainReads] {
        ++*reads;
        return ClaudeUsageClient::KeychainOutcome{};
    };
    options.externalCredentialSources = []() -> QCoro::Task<std::vector<ClaudeStoredCredentials>> {
        co_return std::vector<ClaudeStoredCredentials>{
            {"external-1", 1000.0, std::nullopt, std::nullopt},
            {"external-2", std::nullopt, std::nullopt, std::nullopt}};
    };
    ASSERT_TRUE(test::outcomeOf(ClaudeUsageClient::make(options)->fetch()).value);
    EXPECT_EQ(world.usageTokens(), std::vector<std::string>{"external-2"});
    EXPECT_EQ(world.keychainReads->load(), 0);
}

TEST(ClaudeUsageClientTest, TwoRejectionsAreUnauthorizedAndVanishedCredentialsAreNoCredentials) {
    ClientWorld world;
    test::writeFile(world.agentFile, credentialsJSON("only-token", std::nullopt));
    world.setKeychainPolicyNever();
    const auto twice = test::outcomeOf(world.client()->fetch()).errorAs<FetchError>();
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->kind(), Kind::unauthorized);
    EXPECT_STREQ(twice->what(), "Claude token rejected (expired or revoked)");
    EXPECT_EQ(world.usageTokens(), (std::vector<std::string>{"only-token", "only-token"}));

    ClientWorld vanishing;
    test::writeFile(vanishing.agentFile, credentialsJSON("only-token", std::nullopt));
    vanishing.onUsage = [&] {
        fs::remove(vanishing.agentFile);
    };
    const auto gone = test::outcomeOf(vanishing.client()->fetch()).errorAs<FetchError>();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->kind(), Kind::noCredentials);
    EXPECT_STREQ(gone->what(), "No Claude Code credentials found (run `claude login`)");
}

TEST(ClaudeUsageClientTest, AnExpiredCacheIsRenewedAndSavedWithItsScopes) {
    ClientWorld world;
    world.setKeychainPolicyNever();
    const double expired = msFromNow(seconds(30));
    test::writeFile(world.cache,
                    credentialsJSON("old", expired, "rt/+=", std::vector<std::string>{"user:profile"}));
    world.tokenEndpoint = [](const Request&) {
        return Response{
            200, {}, R"({"access_token":"renewed","refresh_token":"rt2","expires_in":3600})", false};
    };
    world.usageByToken["renewed"] = ok();
    test::LogCapture log;
    auto client = world.client();
    ASSERT_TRUE(test::outcomeOf(client->fetch()).value);
    EXPECT_EQ(world.usageTokens(), (std::vector<std::string>{"renewed"}));
    ASSERT_EQ(world.tokenRequests(), 1);
    for (const auto& request : world.server.requests()) {
        if (request.target.startsWith("/v1/oauth/token")) {
            EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=rt%2F%2B%3D&client_id=client-1");
        }
    }
    const auto saved = ClaudeCredentials::parse(test::readFile(world.cache));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->accessToken, "renewed");
    EXPECT_EQ(saved->refreshToken, "rt2");
    EXPECT_EQ(saved->scopes, std::vector<std::string>{"user:profile"});
    struct stat info {};
    ASSERT_EQ(::stat(world.cache.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(world.keychainReads->load(), 0);
    EXPECT_EQ(log.count({"event=claude_credentials.expired"}), 1u);
    EXPECT_EQ(log.count({"event=claude_token.refresh.finish", "result=success"}), 1u);
    EXPECT_EQ(log.count({"event=claude_oauth_cache.write"}), 1u);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("renewed"), std::string::npos) << line;
        EXPECT_EQ(line.find("rt2"), std::string::npos) << line;
    }
}

TEST(ClaudeUsageClientTest, ARefusedRefreshTokenDeletesTheCacheAndTriesTheNextDistinctOne) {
    ClientWorld world;
    world.setKeychainPolicyNever();
    test::writeFile(world.cache, credentialsJSON("old-cache", msFromNow(seconds(10)), "rt-cache"));
    test::writeFile(world.agentFile, credentialsJSON("old-agent", msFromNow(seconds(10)), "rt-agent"));
    std::vector<std::string> tried;
    world.tokenEndpoint = [&](const Request& request) {
        tried.push_back(request.body.toStdString());
        return Response{400, {}, R"({"error":"invalid_grant"})", false};
    };
    // The endpoint takes the expired token, so exactly one resolution runs.
    world.usageByToken["old-cache"] = ok();
    test::LogCapture log;
    auto client = world.client();
    ASSERT_TRUE(test::outcomeOf(client->fetch()).value);
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_NE(tried[0].find("refresh_token=rt-cache"), std::string::npos);
    EXPECT_NE(tried[1].find("refresh_token=rt-agent"), std::string::npos);
    EXPECT_FALSE(fs::exists(world.cache));
    EXPECT_TRUE(fs::exists(world.agentFile));
    // The expired first candidate is sent when nothing better is left.
    EXPECT_EQ(world.usageTokens(), std::vector<std::string>{"old-cache"});
    EXPECT_EQ(client->cachedTokenForTest(), "old-cache");
    EXPECT_EQ(log.count({"event=claude_token.refresh.fail", "error_type=RefreshError"}), 2u);
}

TEST(ClaudeUsageClientTest, APassingRefreshFailureStopsAndDeletesNothing) {
    ClientWorld world;
    world.setKeychainPolicyNever();
    test::writeFile(world.cache, credentialsJSON("old-cache", msFromNow(seconds(10)), "rt-shared"));
    test::writeFile(world.agentFile, credentialsJSON("old-agent", msFromNow(seconds(10)), "rt-shared"));
    world.tokenEndpoint = [](const Request&) {
        return Response{500, {}, "down", false};
    };
    world.usageByToken["old-cache"] = ok();
    auto client = world.client();
    ASSERT_TRUE(test::outcomeOf(client->fetch()).value);
    EXPECT_EQ(world.tokenRequests(), 1);
    EXPECT_TRUE(fs::exists(world.cache));
    EXPECT_EQ(client->cachedTokenForTest(), "old-cache");
}

// Our own cached token, about to expire, with its refresh token; the token
// endpoint renews it and the usage endpoint takes the renewed one.
void prepareRenewal(ClientWorld& world) {
    world.setKeychainPolicyNever();
    test::writeFile(world.cache, credentialsJSON("old", msFromNow(seconds(10)), "rt"));
    world.tokenEndpoint = [](const Request&) {
        return Response{200, {}, R"({"access_token":"renewed","expires_in":3600})", false};
    };
    world.usageByToken["renewed"] = ok();
}

TEST(ClaudeUsageClientTest, TwoFetchesNeedingARefreshShareOneRequest) {
    ClientWorld world;
    prepareRenewal(world);
    auto client = world.client();
    auto both = [](std::shared_ptr<ClaudeUsageClient> c) -> QCoro::Task<int> {
        auto first = test::capture(c->fetch());
        auto second = test::capture(c->fetch());
        const auto a = co_await std::move(first);
        const auto b = co_await std::move(second);
        co_return (a.value ? 1 : 0) + (b.value ? 1 : 0);
    };
    EXPECT_EQ(QCoro::waitFor(both(client)), 2);
    EXPECT_EQ(world.tokenRequests(), 1);
}

// A fetch whose read of the credentials ends after another fetch's refresh
// has come back still holds the refresh token that refresh spent. The hook
// orders it: the first fetch starts the second and waits for its read to
// end, and the second goes on only once the first has finished.
TEST(ClaudeUsageClientTest, ARefreshTokenAlreadySpentBuysNoSecondRequest) {
    ClientWorld world;
    prepareRenewal(world);
    std::shared_ptr<ClaudeUsageClient> client;
    int reads = 0;
    int finished = 0;
    std::optional<QCoro::Task<bool>> second;
    const auto run = [&finished](std::shared_ptr<ClaudeUsageClient> c) -> QCoro::Task<bool> {
        const auto outcome = co_await test::capture(c->fetch());
        ++finished;
        co_return outcome.value.has_value();
    };
    world.externalSources = [&]() -> QCoro::Task<std::vector<ClaudeStoredCredentials>> {
        if (++reads == 1) {
            second.emplace(run(client));
            while (reads < 2) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            }
        } else {
            while (finished == 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            }
        }
        co_return std::vector<ClaudeStoredCredentials>{};
    };
    client = world.client();
    EXPECT_TRUE(QCoro::waitFor(run(client)));
    ASSERT_TRUE(second);
    EXPECT_TRUE(QCoro::waitFor(std::move(*second)));
    EXPECT_EQ(world.tokenRequests(), 1);
    EXPECT_EQ(world.usageTokens(), (std::vector<std::string>{"renewed", "renewed"}));
}

TEST(ClaudeUsageClientTest, KeychainIsAskedLastBlockedWhenMissingAndMirroredWhenFound) {
    ClientWorld missing;
    test::LogCapture log;
    auto client = missing.client();
    EXPECT_EQ(test::outcomeOf(client->fetch()).errorAs<FetchError>()->kind(), Kind::noCredentials);
    EXPECT_EQ(test::outcomeOf(client->fetch()).errorAs<FetchError>()->kind(), Kind::noCredentials);
    EXPECT_EQ(missing.keychainReads->load(), 1);
    EXPECT_TRUE(client->keychainBlockedForTest());
    EXPECT_EQ(log.count({"event=claude_credentials.keychain.unavailable", "result=skipped"}), 1u);

    ClientWorld never;
    never.setKeychainPolicyNever();
    test::outcomeOf(never.client()->fetch());
    EXPECT_EQ(never.keychainReads->load(), 0);

    ClientWorld found;
    const std::string password = credentialsJSON("keyring-token", msFromNow(hours(3)));
    found.keychain = {ClaudeUsageClient::KeychainOutcome::Kind::credentials, "keyring-token", password};
    found.usageByToken["keyring-token"] = ok();
    ASSERT_TRUE(test::outcomeOf(found.client()->fetch()).value);
    EXPECT_EQ(test::readFile(found.agentFile), password);
    struct stat info {};
    ASSERT_EQ(::stat(found.agentFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ClaudeUsageClientTest, OnlyARegularCredentialsFileOfSaneSizeIsReadAndALinkToOneIsFollowed) {
    struct Case {
        const char* name;
        // Puts something at the agent's credentials file; `real` is a valid file elsewhere.
        void (*make)(const fs::path& file, const fs::path& real);
        bool read;
    };
    const Case cases[] = {
        {"a link to a regular file",
         [](const fs::path& file, const fs::path& real) { fs::create_symlink(real, file); }, true},
        {"a FIFO nobody writes", [](const fs::path& file, const fs::path&) { ::mkfifo(file.c_str(), 0600); },
         false},
        {"a link to /dev/zero",
         [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); }, false},
        {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }, false},
        {"a file over 1 MiB",
         [](const fs::path& file, const fs::path& real) {
             test::writeFile(file, test::readFile(real) + std::string(1024 * 1024, ' '));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientWorld world;
        world.setKeychainPolicyNever();
        const fs::path real = world.dir / "dotfiles/credentials.json";
        test::writeFile(real, credentialsJSON("linked-token", msFromNow(hours(1))));
        fs::create_directories(world.agentFile.parent_path());
        c.make(world.agentFile, real);
        world.usageByToken["linked-token"] = ok();
        const auto outcome = test::outcomeOf(world.client()->fetch());
        if (c.read) {
            EXPECT_TRUE(outcome.value);
        } else {
            ASSERT_TRUE(outcome.errorAs<FetchError>());
            EXPECT_EQ(outcome.errorAs<FetchError>()->kind(), Kind::noCredentials);
        }
    }
}

// A line break in the token would end the Authorization header and start one
// of the credentials file's choosing: no request leaves with it.
TEST(ClaudeUsageClientTest, ATokenWithALineBreakIsRefusedBeforeAnyRequest) {
    ClientWorld world;
    world.setKeychainPolicyNever();
    const std::string token = "agent-token\r\nX-Injected: yes";
    test::writeFile(world.agentFile, credentialsJSON(token, msFromNow(hours(1))));
    world.usageByToken[token] = ok();
    const auto outcome = test::outcomeOf(world.client()->fetch());
    const auto error = outcome.errorAs<FetchError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::transport);
    EXPECT_NE(
        std::string(error->what()).find("the value of the header Authorization holds a control character"),
        std::string::npos)
        << error->what();
    EXPECT_EQ(std::string(error->what()).find("X-Injected"), std::string::npos) << error->what();
    EXPECT_TRUE(world.server.requests().empty());
}

TEST(ClaudeUsageClientTest, AnErrorBodyEchoingTheRequestsTokenOrAnyTokenKeepsNeither) {
    ClientWorld world;
    const std::string token = "agent-token-0123";
    test::writeFile(world.agentFile, credentialsJSON(token, msFromNow(hours(1))));
    world.usageByToken[token] = {
        500, {}, QByteArray::fromStdString("no session for " + token + " near sk-ant-oat01-Zz9_xYw-8q"), false};
    const auto outcome = test::outcomeOf(world.client()->fetch());
    const auto error = outcome.errorAs<FetchError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::http);
    for (const std::string& kept : {std::string(error->what()), error->body()}) {
        EXPECT_EQ(kept.find(token), std::string::npos) << kept;
        EXPECT_EQ(kept.find("sk-ant-"), std::string::npos) << kept;
    }
    EXPECT_EQ(error->body(), "no session for <redacted> near <redacted>");
}

TEST(ClaudeUsageClientTest, MirrorNeverReplacesFresherCredentials) {
    test::TempDir dir;
    const Environment environment = {{"HOME", dir.path().string()}};
    const fs::path file = dir / ".claude/.credentials.json";
    const std::string later = credentialsJSON("file", 2000);
    test::writeFile(file, later);
    ClaudeUsageClient::writeStoredCredentialsFile(credentialsJSON("keyring", 1000), environment, {});
    EXPECT_EQ(test::readFile(file), later);
    const std::string same = credentialsJSON("keyring", 2000);
    ClaudeUsageClient::writeStoredCredentialsFile(same, environment, {});
    EXPECT_EQ(test::readFile(file), same);
    ClaudeUsageClient::writeStoredCredentialsFile(R"({"other":1})", environment, {});
    EXPECT_EQ(test::readFile(file), same);
}

TEST(ClaudeUsageClientTest, QAModeRefusesBeforeReadingAnything) {
    ClientWorld world;
    world.environment["TALLYBROOK_QA_MODE"] = "1";
    world.environment["TALLYBROOK_QA_HOME"] = world.home.string();
    test::writeFile(world.agentFile, credentialsJSON("t", std::nullopt));
    std::atomic<int> versionCalls = 0;
    auto client = world.client(true, [&] {
        ++versionCalls;
        return std::optional<std::string>();
    });
    EXPECT_EQ(test::outcomeOf(client->fetch()).errorAs<FetchError>()->kind(), Kind::noCredentials);
    EXPECT_TRUE(world.server.requests().empty());
    EXPECT_EQ(versionCalls.load(), 0);
    EXPECT_EQ(world.keychainReads->load(), 0);
}

TEST(ClaudeUsageClientTest, TokensTravelOnlyOverHttpsOrToThisMachine) {
    EXPECT_TRUE(ClaudeHttp::mayCarryToken(QUrl("https://api.anthropic.com/api/oauth/usage")));
    EXPECT_TRUE(ClaudeHttp::mayCarryToken(QUrl("http://127.0.0.1:8080/u")));
    EXPECT_TRUE(ClaudeHttp::mayCarryToken(QUrl("http://[::1]:8080/u")));
    EXPECT_TRUE(ClaudeHttp::mayCarryToken(QUrl("http://localhost/u")));
    EXPECT_FALSE(ClaudeHttp::mayCarryToken(QUrl("http://api.anthropic.com/api/oauth/usage")));
    EXPECT_FALSE(ClaudeHttp::mayCarryToken(QUrl("http://10.0.0.1/u")));
    EXPECT_FALSE(ClaudeHttp::mayCarryToken(QUrl("ftp://127.0.0.1/u")));
    EXPECT_FALSE(ClaudeHttp::mayCarryToken(QUrl("https://user:pw@api.anthropic.com/")));
}

TEST(ClaudeUsageClientTest, ACrossOriginRedirectIsNotFollowedWithTheToken) {
    ClientWorld world;
    test::LoopbackHttpServer elsewhere;
    elsewhere.respondWith(200, okBody);
    test::writeFile(world.agentFile, credentialsJSON("t", std::nullopt));
    world.usageByToken["t"] = {302, {{"Location", elsewhere.url("/api/oauth/usage").toEncoded()}}, "", false};
    const auto outcome = test::outcomeOf(world.client()->fetch());
    EXPECT_TRUE(outcome.error);
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(ClaudeUsageClientTest, ASlowReplyEndsAsATransportError) {
    ClientWorld world;
    test::writeFile(world.agentFile, credentialsJSON("t", std::nullopt));
    world.usageByToken["t"] = {200, {}, {}, true};
    ClaudeUsageClient::Options options;
    options.endpoint = world.server.url("/api/oauth/usage");
    options.tokenRefresher = nullptr;
    options.oauthCacheURL = world.cache;
    options.environment = world.environment;
    options.arguments = Arguments{};
    options.claudeCodeVersionProvider = [] {
        return std::optional<std::string>();
    };
    options.keychainReader = [] {
        return ClaudeUsageClient::KeychainOutcome{};
    };
    options.requestTimeout = milliseconds(200);
    const auto error = test::outcomeOf(ClaudeUsageClient::make(options)->fetch()).errorAs<FetchError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::transport);
    EXPECT_EQ(std::string(error->what()).rfind("Anthropic /usage transport error: ", 0), 0u);
}

} // namespace
} // namespace tb
