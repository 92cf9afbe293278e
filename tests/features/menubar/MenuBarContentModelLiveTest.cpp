/*
 * Tests run MenuBarContentModel against an application environment that test::AppHarness builds in
 * a temporary home, and check the content map it publishes for the popover. The fixture's start()
 * may onboard, then builds the environment and a SettingsStore and hands both to the model.
 * loadMenuBar() then asks for a menu bar refresh and waits for it to end. Each test then acts
 * through the environment, the harness's fake clock, its pollers and fetchers, and loopback HTTP
 * servers. It checks the model's content, its notices and the harness's logged events.
 */
#include "app/AppTestSupport.h"
#include "features/menubar/MenuBarContentModel.h"
#include "features/shared/Formatters.h"
#include "services/appserver/AppServerClient.h"
#include "services/pricing/LiteLLMPricingSource.h"
#include "services/ratelimits/CodexResetCreditsClient.h"
#include "services/settings/SettingsStore.h"
#include "services/support/LoopbackHttpServer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <QNetworkAccessManager>
#include <qcoro/qcorofuture.h>
#include <QHostAddress>
#include <QTcpServer>

namespace tb {
namespace {

using namespace std::chrono;

// The popover's model over a real application state in a temporary home.
class MenuBarContentModelLiveTest : public ::testing::Test {
protected:
    // Pass false to leave the model in lock mode. Tests that onboard with their own provider list
    // do so first and then call start(false), so the default onboarding does not overwrite it.
    // When onboarding is asked for, it is applied before harness.make() builds the environment.
    void start(bool onboarded = true) {
        if (onboarded) {
            harness.onboard();
        }
        env = &harness.make();
        store = std::make_unique<SettingsStore>(harness.settings, std::nullopt, [] { return false; });
        store->setLanguageSource([] { return std::optional(Language::english); });
        // Quitting only counts into quits, so a test can call quit() and check it ran once while
        // the test process keeps running.
        model.setQuitAction([this] { ++quits; });
        model.setEnvironment(env);
        model.setSettings(store.get());
    }
    // An ASSERT inside a void helper ends only this helper. If loading never finishes, the calling
    // test goes on and its later expectations fail.
    void loadMenuBar() {
        env->refreshMenuBar(std::nullopt, "test", nullptr);
        ASSERT_TRUE(harness.waitFor([this] { return !env->isLoadingMenuBar(); }));
    }
    // The values the tests see here are "loading" before any snapshot, "cards" once one arrives,
    // and "failure" when loading failed.
    QString area() const { return model.content()["providerArea"].toString(); }
    // A reset-credits client whose address comes from the harness's settings,
    // as the application's comes from its own; with a Codex login in the home.
    std::shared_ptr<CodexResetCreditsClient> resetCreditsClientFromSettings(const std::string& backendBase) {
        // The token written here is the one the backend test later expects to receive as "Bearer
        // tok-1".
        const auto codexHome = harness.home / ".codex";
        std::filesystem::create_directories(codexHome);
        std::ofstream(codexHome / "auth.json") << R"({"tokens":{"access_token":"tok-1"}})";
        // The address is written into the harness settings before SettingsDomain::application
        // reads them, so endpoint(*settings) resolves it the way the application would.
        harness.settings->set(CodexResetCreditsClient::backendBaseSettingKey, backendBase);
        const auto settings = SettingsDomain::application(harness.environment, Arguments{"tallybrook"});
        CodexResetCreditsClient::Context context;
        // Environment and time are read through lambdas at call time, so a fetch sees the fake
        // clock as it stands after any advance.
        context.environment = [this] {
            return harness.environment;
        };
        context.now = [this] {
            return harness.clock.now();
        };
        context.clock = &harness.clock;
        return std::make_shared<CodexResetCreditsClient>(
            [codexHome]() -> std::optional<std::filesystem::path> { return codexHome; },
            CodexResetCreditsClient::endpoint(*settings), CodexResetCreditsClient::platformFolderAccess,
            CodexResetCreditsClient::Loader{}, std::move(context));
    }
    // An empty map comes back when no card is labelled "Codex". Lookups on it then yield empty
    // variants, and expectations fail without a crash.
    QVariantMap codexTail() const {
        for (const QVariant& card : model.content()["cards"].toList()) {
            if (card.toMap()["label"] == "Codex") {
                return card.toMap()["tail"].toMap();
            }
        }
        return {};
    }

    test::AppHarness harness;
    AppEnvironment* env = nullptr;
    std::unique_ptr<SettingsStore> store;
    // Members are destroyed in reverse order, so the model goes before the store and the harness
    // it points into.
    MenuBarContentModel model;
    int quits = 0;
};

// When the database cannot be opened no snapshot ever arrives; the row said
// "Loading…" for ever. It now says that loading failed, with the reason.
TEST_F(MenuBarContentModelLiveTest, AFailedLoadIsShownAsAFailureNotAsProgress) {
    // A file where the data folder should be: the database cannot be created.
    std::filesystem::create_directories(harness.temp / "data");
    // A regular file takes the path where the data folder must be created, so opening the database
    // fails.
    std::ofstream(harness.temp / "data" / "Tallybrook") << "not a folder";
    start();
    EXPECT_EQ(area(), "loading");
    loadMenuBar();
    ASSERT_TRUE(env->lastError().has_value());
    EXPECT_FALSE(env->menuBarSnapshot().has_value());
    EXPECT_EQ(area(), "failure");
    EXPECT_EQ(model.content()["failureText"], "Couldn't load usage data");
    // The detail shows the environment's error text unchanged, not a shortened form.
    EXPECT_EQ(model.content()["failureDetail"].toString().toStdString(), *env->lastError());
    // Refresh stays enabled after a failure, so the user can try again.
    EXPECT_TRUE(model.content()["refreshEnabled"].toBool());
}

TEST_F(MenuBarContentModelLiveTest, TheLoadingRowTurnsIntoCards) {
    start();
    EXPECT_EQ(area(), "loading");
    loadMenuBar();
    EXPECT_EQ(area(), "cards");
    // Default onboarding yields two cards here.
    EXPECT_EQ(model.content()["cards"].toList().size(), 2);
}

TEST_F(MenuBarContentModelLiveTest, TheBackOffNoticeTicksOnTheClock) {
    start();
    loadMenuBar();
    env->startBackgroundPolling();
    harness.drain();
    ASSERT_FALSE(harness.claudePollers.empty());
    // The cooldown ends 90.5 s from now. The half second keeps each reading below off whole-second
    // edges: 90.5 s shows "2 min", 59.5 s shows "1 min", 58.5 s shows "59s", 0.5 s shows "1s", and
    // past the end the notice is empty.
    harness.claudePollers.back()->onCooldownChange(harness.clock.now() + milliseconds(90'500));
    harness.drain();
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 2 min");
    harness.clock.advance(seconds(31));
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 1 min");
    harness.clock.advance(seconds(1));
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 59s");
    harness.clock.advance(seconds(58));
    EXPECT_EQ(model.claudeNotice().toStdString(), "Claude live quota API rate limited, retry in 1s");
    harness.clock.advance(seconds(1));
    EXPECT_EQ(model.claudeNotice(), "");
    harness.clock.advance(seconds(5));
    // Once the cooldown has passed, the notice leaves no timer on the fake clock.
    EXPECT_EQ(harness.clock.pendingCount(), 0) << "the notice stops ticking once it is over";
}

// A scan reports progress file by file; the popover builds once per turn of
// the event loop, not once per report.
TEST_F(MenuBarContentModelLiveTest, ChangesInOneTurnBuildOnce) {
    start();
    loadMenuBar();
    int builds = 0;
    QObject::connect(&model, &MenuBarContentModel::contentChanged, [&] { ++builds; });
    // Two hundred progress signals in one turn must collapse into one pending build.
    for (int i = 0; i < 200; ++i) {
        emit env->scanProgressChanged();
    }
    EXPECT_EQ(builds, 0);
    harness.drain();
    EXPECT_EQ(builds, 1);
    emit env->isScanningChanged();
    // A read of content() before the turn ends must already reflect the scanning change.
    EXPECT_EQ(model.content()["mode"], "content") << "a read before the turn ends sees the new values";
    harness.drain();
    EXPECT_EQ(builds, 2);
}

TEST_F(MenuBarContentModelLiveTest, ButtonsActOnTheStateOfTheirMoment) {
    start();
    std::vector<std::string> requested;
    // The requester is static, so every test that installs one clears it at the end. Otherwise the
    // lambda would be left holding a reference to a local that no longer exists.
    MenuBarWindowActions::setWindowRequester([&](const std::string& id) { requested.push_back(id); });
    model.openDashboard();
    EXPECT_EQ(requested, (std::vector<std::string>{"dashboard"}));
    const auto refresh = harness.last("dashboard.refresh.start");
    ASSERT_TRUE(refresh);
    // Opening the dashboard also starts one dashboard refresh, logged with trigger "internal".
    EXPECT_EQ(refresh->trigger, "internal");
    model.openSettings();
    EXPECT_EQ(requested, (std::vector<std::string>{"dashboard", "settings"}));
    EXPECT_EQ(harness.count("dashboard.refresh.start"), 1) << "settings opens no dashboard refresh";
    // Outside lock mode, openSetup requests no window.
    model.openSetup();
    EXPECT_EQ(requested.size(), 2u) << "setup is only offered by the lock";
    model.quit();
    EXPECT_EQ(quits, 1);
    MenuBarWindowActions::setWindowRequester({});
}

TEST_F(MenuBarContentModelLiveTest, TheLockOffersOnlySetupAndQuit) {
    // Without onboarding the model starts in lock mode.
    start(false);
    EXPECT_EQ(model.content()["mode"], "lock");
    std::vector<std::string> requested;
    MenuBarWindowActions::setWindowRequester([&](const std::string& id) { requested.push_back(id); });
    model.openDashboard();
    model.openSettings();
    model.refresh();
    model.openSetup();
    // In lock mode, openDashboard, openSettings and refresh do nothing, and only openSetup
    // requests a window.
    EXPECT_EQ(requested, (std::vector<std::string>{"onboarding"}));
    EXPECT_EQ(harness.count("refresh.all.start") + harness.count("dashboard.refresh.start"), 0);
    store->markProviderOnboardingDone();
    // No drain is needed: marking onboarding done switches the mode on the next read.
    EXPECT_EQ(model.content()["mode"], "content") << "the lock gives way at once";
    MenuBarWindowActions::setWindowRequester({});
}

// The reset-credits address comes from the settings, as the application reads
// them, and is checked like every address that carries a token; what the
// backend answers reaches the popover, its failures the state's error text.
TEST_F(MenuBarContentModelLiveTest, ResetCreditsComeFromTheBackendTheSettingsName) {
    test::LoopbackHttpServer backend;
    harness.resetCreditsClient =
        resetCreditsClientFromSettings(backend.url("/backend-api/").toString().toStdString());
    // Each opening waits until the reset-credits refresh ends and the scan settles, so the model's
    // content reflects both.
    const auto openPopover = [&] {
        harness.clock.advance(seconds(31));
        env->refreshAll(true, "popover");
        ASSERT_TRUE(harness.waitFor([&] { return !env->isRefreshingCodexResetCredits(); }));
        ASSERT_TRUE(harness.scanSettled());
    };

    // Only Codex is onboarded; start(false) then skips the default onboarding.
    harness.onboard({"codex"});
    start(false);
    loadMenuBar();
    // The two credits both have status "available". Their expiry order does not matter for the
    // count text checked below.
    backend.respondWith(200, R"({"credits":[{"status":"available","expires_at":"2030-01-02T00:00:00Z"},
                                            {"status":"available","expires_at":"2030-01-01T00:00:00Z"}]})");
    openPopover();
    ASSERT_EQ(backend.requests().size(), 1);
    // The request path is the configured base with "wham/rate-limit-reset-credits" appended.
    EXPECT_EQ(backend.requests().front().target, "/backend-api/wham/rate-limit-reset-credits");
    EXPECT_EQ(backend.requests().front().headers.value("authorization"), "Bearer tok-1");
    EXPECT_FALSE(env->lastCodexResetCreditsError());
    EXPECT_EQ(codexTail()["resetCredits"].toMap()["countText"], "2 available");

    // A 200-character body shows that the error keeps only the first 120 characters after the
    // status.
    const std::string longBody(200, 'x');
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string error;
        // Told beside the cards as the Claude card tells its sign-in failures.
        std::string hint;
    };
    // The HTTP 401 case also carries a sign-in hint. The malformed case expects no hint, which is
    // the empty string.
    const Case cases[] = {
        {"an HTTP error shows its status and the start of its body", 401, longBody,
         "Codex reset credits HTTP 401: " + std::string(120, 'x'),
         "Codex sign-in rejected — re-run `codex login` to see reset cards"},
        {"a body that is not JSON is malformed", 200, "<html>", "malformed Codex reset credits response: ", ""},
    };
    for (const auto& c : cases) {
        backend.respondWith(c.status, QByteArray::fromStdString(c.body));
        openPopover();
        ASSERT_TRUE(env->lastCodexResetCreditsError()) << c.name;
        // Only a prefix of the error is compared, so parser detail after the colon may vary.
        EXPECT_EQ(env->lastCodexResetCreditsError()->substr(0, c.error.size()), c.error) << c.name;
        // A failed fetch keeps the last good count instead of clearing it.
        EXPECT_EQ(codexTail()["resetCredits"].toMap()["countText"], "2 available")
            << c.name << ": the last good reading stays";
        EXPECT_EQ(codexTail()["hint"].toMap()["text"].toString().toStdString(), c.hint) << c.name;
    }

    // A backend that never answers is cut off by the state's own bound.
    backend.setHandler([](const test::LoopbackHttpServer::Request&) {
        test::LoopbackHttpServer::Response response;
        response.hold = true;
        return response;
    });
    harness.clock.advance(seconds(31));
    env->refreshAll(true, "popover");
    // There are four requests in all: the first good reading, the two failure cases, and this held
    // one.
    ASSERT_TRUE(harness.waitFor([&] { return backend.requests().size() == 4; }));
    // Advancing the fake clock by 10 s reaches the state's own bound, which the error text names.
    harness.clock.advance(seconds(10));
    ASSERT_TRUE(harness.waitFor([&] { return !env->isRefreshingCodexResetCredits(); }));
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(env->lastCodexResetCreditsError(), "refreshCodexResetCredits timed out after 10s");
}

// Opening the popover asks for a throttled refresh; the poller, which keeps
// 60 s between attempts and waits out a back-off after HTTP 429, skips it.
// A skip says nothing new: the standing failure stays, a back-off says until
// when, and a reading older than its interval plus a back-off says its age.
TEST_F(MenuBarContentModelLiveTest, ASkippedPollLeavesTheFailureAndSaysHowOldTheReadingIs) {
    // A real Codex poller runs here, with its gap and back-off. Its fetches go to harness.fetcher,
    // whose pending replies the test settles by hand.
    harness.realCodexPoller = true;
    harness.onboard({"codex"});
    start(false);
    env->startBackgroundPolling();
    harness.drain();
    ASSERT_TRUE(env->hasCodexPoller());
    loadMenuBar();
    const std::string notSignedIn =
        "Codex is not signed in. Run codex login in a terminal, then refresh to see live quotas.";
    // The helper waits until the nth fetch has been issued, then returns its pending reply for the
    // test to resolve or fail.
    const auto reply = [&](std::size_t n) -> test::PendingReply<RateLimitsPayload>& {
        EXPECT_TRUE(harness.waitFor([&] { return harness.fetcher->replies.size() >= n; }));
        return harness.fetcher->replies.at(n - 1);
    };
    // Skipped attempts also log a finish event with a reason. The helper therefore waits for the
    // finish-plus-fail count to rise rather than for a fetch.
    const auto openPopover = [&] {
        const int finished = harness.count("ratelimits.refresh.finish") + harness.count("ratelimits.refresh.fail");
        env->refreshAll(true, "popover");
        ASSERT_TRUE(harness.waitFor([&] {
            return harness.count("ratelimits.refresh.finish") + harness.count("ratelimits.refresh.fail") > finished;
        }));
        ASSERT_TRUE(harness.scanSettled());
        model.rebuild();
    };
    const auto note = [&] { return codexTail()["statusNote"].toString().toStdString(); };

    // Not signed in, from the popover's Refresh.
    model.refresh();
    // An RPC error with this authentication message is expected to become the not-signed-in text
    // below.
    reply(1).fail(std::make_exception_ptr(AppServerClient::ClientError::rpcError(
        JSONRPCError{-32600, "codex account authentication required to read rate limits", std::nullopt})));
    ASSERT_TRUE(harness.waitFor([&] { return harness.count("ratelimits.refresh.fail") == 1; }));
    ASSERT_TRUE(harness.scanSettled());
    EXPECT_EQ(env->lastError(), notSignedIn);

    // Reopened within the minimum gap: skipped, and the failure stands.
    harness.clock.advance(seconds(10));
    // Only 10 s have passed since the failed attempt, which is within the 60 s minimum gap, so the
    // poll is skipped.
    openPopover();
    EXPECT_EQ(harness.last("ratelimits.refresh.finish")->field("reason"), "minimum-gap");
    EXPECT_EQ(env->lastError(), notSignedIn);
    model.rebuild();
    EXPECT_EQ(model.content()["errorLine"].toString().toStdString(), notSignedIn);

    // A reading clears it.
    harness.clock.advance(seconds(60));
    env->refreshAll(true, "popover");
    RateLimitsPayload payload;
    payload.rateLimit = RateLimitGroup{};
    payload.rateLimit->primaryWindow = RateLimitWindow{42, 18000, 1'900'000'000};
    payload.rateLimit->secondaryWindow = RateLimitWindow{17, 604800, 1'900'000'000};
    reply(2).resolve(payload);
    ASSERT_TRUE(harness.waitFor([&] { return harness.count("ratelimits.refresh.finish") == 2; }));
    ASSERT_TRUE(harness.scanSettled());
    // The clock at this moment is the reading time that later notes report.
    const auto readAt = harness.clock.now();
    EXPECT_FALSE(env->lastError());
    model.rebuild();
    EXPECT_EQ(note(), "") << "a fresh reading needs no word";

    // An HTTP 429: the poller backs off for 300 s and the popover says until when.
    harness.clock.advance(seconds(61));
    env->refreshAll(true, "popover");
    // An error whose message contains "HTTP 429" starts the 300 s back-off, counted from now.
    reply(3).fail(std::make_exception_ptr(std::runtime_error("HTTP 429 Too Many Requests")));
    ASSERT_TRUE(harness.waitFor([&] { return harness.count("ratelimits.refresh.finish") == 3; }));
    ASSERT_TRUE(harness.scanSettled());
    const auto until = harness.clock.now() + seconds(300);
    ASSERT_EQ(env->codexCooldownUntil(), until);
    model.rebuild();
    EXPECT_EQ(note(), "Codex live quota reads are rate limited; next try at " +
                          Formatters::shortTime(until, Language::english) + " · updated " +
                          Formatters::shortTime(readAt, Language::english));
    // The note follows the active language on rebuild. The language is set back to English
    // afterwards so later expectations stay in English.
    ActiveLanguage::set(Language::simplifiedChinese);
    model.rebuild();
    EXPECT_EQ(note(), "Codex 实时配额读取被限速，将于 " + Formatters::shortTime(until, Language::simplifiedChinese) +
                          " 重试 · 上次更新 " + Formatters::shortTime(readAt, Language::simplifiedChinese));
    ActiveLanguage::set(Language::english);
    // Reopened during the back-off: skipped, the reading kept, the word kept.
    harness.clock.advance(seconds(40));
    openPopover();
    EXPECT_EQ(harness.last("ratelimits.refresh.finish")->field("reason"), "rate-limit-cooldown");
    EXPECT_EQ(codexTail()["rows"].toList().size(), 2);
    EXPECT_NE(note().find("next try at"), std::string::npos);

    // The back-off ends; the loop's poll fails, and the reading grows old.
    harness.clock.advance(seconds(270));
    reply(4).fail(std::make_exception_ptr(std::runtime_error("app-server did not respond in time")));
    ASSERT_TRUE(harness.waitFor([&] { return !env->codexCooldownUntil(); }));
    // Since the reading, 61 + 40 + 270 + 260 = 631 s have passed, which the next assertion
    // requires to exceed 600 s.
    harness.clock.advance(seconds(260));
    ASSERT_GT(harness.clock.now() - readAt, seconds(600));
    model.rebuild();
    EXPECT_EQ(note(), "Codex live quotas last read " +
                          Formatters::relativeShort(readAt, harness.clock.now(), Language::english));
    EXPECT_NE(note().find("min"), std::string::npos) << note();
    ActiveLanguage::set(Language::simplifiedChinese);
    model.rebuild();
    EXPECT_EQ(note(), "Codex 实时配额读取于 " +
                          Formatters::relativeShort(readAt, harness.clock.now(), Language::simplifiedChinese));
    ActiveLanguage::set(Language::english);
    // The poller is stopped so its loop does not outlive the test.
    env->stopCodexPoller();
}

// Offline, the price refresh at start says in one calm line, in the user's
// language, that the list could not be fetched and when it is tried again;
// the network's own words (with the host) stay in the developer log. The
// retry comes after its back-off, and a list that arrives clears the line.
TEST_F(MenuBarContentModelLiveTest, AnUnreachablePriceListSaysWhenItIsTriedAgain) {
    test::LoopbackHttpServer prices;
    // The test listens on a free port, takes the port number, and closes the listener. Connections
    // to that port are then refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    QUrl refused(QStringLiteral("http://127.0.0.1/prices.json"));
    refused.setPort(closed.serverPort());
    closed.close();
    QNetworkAccessManager session;
    std::unique_ptr<LiteLLMPricingSource> source;
    // The lambda reads source on each call, so replacing source per case changes where the next
    // fetch goes.
    harness.priceListSource = [&]() -> QCoro::Task<std::vector<LiteLLMEntry>> {
        auto fetch = source->fetch();
        co_return co_await fetch;
    };
    start();
    loadMenuBar();
    struct Case {
        Language language;
        QUrl url;
        std::string reason;
        std::string line;
    };
    // Only the third case uses this server, and it answers 503 "busy".
    prices.respondWith(503, "busy");
    const Case cases[] = {
        {Language::english, refused, "the server refused the connection",
         "The LiteLLM price list could not be fetched (the server refused the connection). It is tried again "
         "at "},
        {Language::simplifiedChinese, refused, "服务器拒绝了连接", "无法获取 LiteLLM 价格表（服务器拒绝了连接），将于 "},
        {Language::simplifiedChinese, prices.url("/prices.json"), "服务器返回 503",
         "无法获取 LiteLLM 价格表（服务器返回 503），将于 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        source = std::make_unique<LiteLLMPricingSource>(c.url, &session, nullptr, harness.clock);
        const int failures = harness.count("pricing.refresh_if_stale.fail");
        ActiveLanguage::set(c.language);
        // The first case starts the refresh directly. Each later case moves the fake clock to
        // pricingRetryAt so the scheduled retry runs by itself.
        if (failures == 0) {
            env->refreshPricingIfStale(86400);
        } else {
            // The back-off runs out: the retry needs no launch.
            ASSERT_TRUE(env->pricingRetryAt());
            harness.clock.advance(*env->pricingRetryAt() - harness.clock.now());
        }
        ASSERT_TRUE(harness.waitFor([&] { return harness.count("pricing.refresh_if_stale.fail") > failures; }));
        // The language is set back to English before the line is read, yet the line is still
        // expected in the case's language.
        ActiveLanguage::set(Language::english);
        ASSERT_TRUE(env->pricingRetryAt());
        const std::string line = model.content()["errorLine"].toString().toStdString();
        EXPECT_EQ(line.substr(0, c.line.size()), c.line) << line;
        // The line names the retry time formatted in the case's language.
        EXPECT_NE(line.find(Formatters::shortTime(*env->pricingRetryAt(), c.language)), std::string::npos) << line;
        // Neither the host nor the generic words "refresh failed" may appear in the user-facing
        // line.
        EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
        EXPECT_EQ(line.find("refresh failed"), std::string::npos) << line;
        // The developer log keeps the network's own words.
        const auto raw = harness.last("pricing.refresh_if_stale.fail")->field("error_message");
        ASSERT_TRUE(raw);
        EXPECT_FALSE(raw->empty());
    }
    // Two retries ran, one each for the second and third cases.
    EXPECT_EQ(harness.count("pricing.refresh_if_stale.retry"), 2);

    prices.respondWith(200, R"({"gpt-5": {"input_cost_per_token": 1.25e-06, "output_cost_per_token": 1e-05}})");
    // The retry after the third failure gets a valid list, logged as one successful finish.
    harness.clock.advance(*env->pricingRetryAt() - harness.clock.now());
    ASSERT_TRUE(harness.waitFor([&] { return harness.count("pricing.refresh_if_stale.finish") == 1; }));
    EXPECT_EQ(harness.last("pricing.refresh_if_stale.finish")->result, "success");
    EXPECT_FALSE(env->lastError());
    EXPECT_FALSE(env->pricingRetryAt());
    model.rebuild();
    // With nothing to report, the key is absent from the content rather than empty.
    EXPECT_FALSE(model.content().contains("errorLine"));
}

// The token goes only over https, or plain http to this machine: a setting
// that names anything else is refused before a byte is sent.
TEST_F(MenuBarContentModelLiveTest, AResetCreditsBackendThatMayNotCarryTheTokenIsRefused) {
    test::LoopbackHttpServer backend;
    backend.respondWith(200, "{}");
    // This is the host and port of the live loopback backend, so a refusal can only come from the
    // address check and never from an unreachable server.
    const std::string local = "127.0.0.1:" + std::to_string(backend.url().port());
    // Refused cases: plain http to another host, ftp to this machine, http to this machine with
    // credentials in the address, and text that is not an address.
    const std::string refused[] = {"http://chatgpt.example/backend-api", "ftp://" + local + "/backend-api",
                                   "http://user:secret@" + local + "/backend-api", "not an address"};
    for (const std::string& base : refused) {
        auto client = resetCreditsClientFromSettings(base);
        auto outcome = test::start(client->fetchResetCredits());
        ASSERT_TRUE(harness.waitFor([&] { return outcome->done; })) << base;
        auto error = outcome->errorAs<CodexResetCreditsClient::FetchError>();
        ASSERT_TRUE(error) << base;
        // Each refusal is a transport error saying https is required, including the local case
        // with credentials.
        EXPECT_EQ(error->kind(), CodexResetCreditsClient::FetchError::Kind::transport) << base;
        EXPECT_NE(std::string(error->what()).find("https is required"), std::string::npos) << error->what();
        // The error text must not repeat the password taken from the address.
        EXPECT_EQ(std::string(error->what()).find("secret"), std::string::npos) << error->what();
    }
    // No refused address reaches the backend at all.
    EXPECT_TRUE(backend.requests().empty());
}

} // namespace
} // namespace tb
