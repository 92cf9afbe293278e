/*
 * Checks how the app's refresh entry points throttle, bound, skip and fan out their work. Each
 * test drives an AppEnvironment built by AppHarness, whose clock, pollers, fetcher and
 * reset-credits replies are fakes that a test advances or resolves by hand. After calling
 * refreshAll, refreshRateLimits, refreshCodexResetCredits, refreshMenuBar or refreshDashboard, a
 * test reads the harness's recorded events by name and checks their result and fields to see which
 * path ran. The work runs off the calling thread, so tests drain or waitFor before each assertion.
 * Two tests swap in the real reset-credits client, to watch which thread opens the auth file and
 * whether an echoed token leaks into errors or logs.
 */
#include "app/AppTestSupport.h"
#include "core/env/OutsideFile.h"
#include "core/log/SystemLog.h"
#include "services/ratelimits/CodexResetCreditsClient.h"
#include "services/support/LoopbackHttpServer.h"

#include <fstream>
#include <mutex>
#include <QThread>
#include <sys/stat.h>

namespace tb::test {
namespace {

using std::chrono::seconds;

// Builds a complete snapshot of `count` credits taken at `at`, each with no grant time and
// expiring an hour after the one before. With count 3 the expiries are at+3600s, at+7200s and
// at+10800s; a count of 0 gives an empty list.
CodexResetCreditsSnapshot fetchedCredits(std::chrono::system_clock::time_point at, std::int64_t count) {
    std::vector<CodexResetCredit> credits;
    for (std::int64_t i = 0; i < count; ++i) {
        credits.push_back({.grantedAt = std::nullopt, .expiresAt = at + seconds(3600 * (i + 1))});
    }
    return CodexResetCreditsSnapshot(at, count, std::move(credits),
                                     CodexResetCreditsSnapshot::DetailStatus::complete);
}

// The real client over the harness's environment and clock, reading
// `codexHome`, asking the backend at `base`.
std::shared_ptr<CodexResetCreditsClient>
realResetCreditsClient(AppHarness& harness, const std::filesystem::path& codexHome, const std::string& base) {
    // The context hands the client the harness's live environment, a fixed argument list and the
    // harness clock, so its timeouts follow clock.advance() in the tests.
    CodexResetCreditsClient::Context context;
    // Captures the harness by reference, so the client must not outlive it; the tests keep the
    // client inside the harness itself.
    context.environment = [&harness] {
        return harness.environment;
    };
    context.arguments = [] {
        return Arguments{"tallybrook"};
    };
    context.clock = &harness.clock;
    // The folder-access callback grants every path with an empty second member, so only the auth
    // file's contents decide what the client can do.
    return std::make_shared<CodexResetCreditsClient>(
        [codexHome]() -> std::optional<std::filesystem::path> { return codexHome; },
        CodexResetCreditsClient::endpoint(base),
        [](const std::filesystem::path&) {
            return CodexResetCreditsClient::FolderAccess{true, {}};
        },
        CodexResetCreditsClient::Loader{}, std::move(context));
}

// The fixture owns one harness per test; started() onboards the given providers, builds the app,
// starts polling and drains, so the launch's own posts settle before a test acts.
class RefreshTest : public ::testing::Test {
protected:
    AppEnvironment& started(const std::set<std::string>& providers = {"codex", "claude"}) {
        harness.onboard(providers);
        auto& app = harness.make();
        app.startBackgroundPolling();
        AppHarness::drain();
        return app;
    }
    AppHarness harness;
};

// Follows three full refreshes in a row: a throttled one from "popover", one from "launch" and one
// from "manual", checking what each passes down to the rate limits, the scan and the pollers.
TEST_F(RefreshTest, AThrottledFullRefreshHandsDownItsIntervalsAndOnlyManualBypassesTheGap) {
    auto& app = started();
    // With the throttle on, the full refresh hands the rate limits a 30-second gap and the scan a
    // 20-second one, and reports itself as scheduled rather than finished.
    app.refreshAll(true, "popover");
    auto rateLimits = harness.last("ratelimits.refresh.start");
    ASSERT_TRUE(rateLimits);
    EXPECT_EQ(rateLimits->field("min_interval_seconds"), "30.0");
    EXPECT_EQ(rateLimits->field("bypass_minimum_gap"), "false");
    EXPECT_EQ(harness.last("scan.run.start")->field("min_interval_seconds"), "20.0");
    EXPECT_EQ(harness.last("refresh.all.finish")->result, "scheduled");
    // Every step of the fan-out hangs under the refresh's operation.
    EXPECT_EQ(rateLimits->parentID, harness.last("refresh.all.start")->operationID);
    // Both the scan and the rate-limit refresh must end before the next refreshAll; otherwise its
    // steps would be skipped as already running and the last start event would still be the old
    // one.
    ASSERT_TRUE(harness.scanSettled());
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingRateLimits(); }));

    // Without the throttle no minimum interval is sent at all ("none"), and a "launch" trigger
    // still does not bypass the gap.
    app.refreshAll(false, "launch");
    EXPECT_EQ(harness.last("ratelimits.refresh.start")->field("min_interval_seconds"), "none");
    EXPECT_EQ(harness.last("ratelimits.refresh.start")->field("bypass_minimum_gap"), "false");
    ASSERT_TRUE(harness.scanSettled());
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingRateLimits(); }));

    app.refreshAll(false, "manual");
    EXPECT_EQ(harness.last("ratelimits.refresh.start")->field("bypass_minimum_gap"), "true");
    ASSERT_TRUE(harness.scanSettled());
    // One codex poll per full refresh, so three; the last carries the trigger and a bypass of
    // true.
    const auto& polls = harness.codexPollers.at(0)->polls;
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(polls[2], (std::pair<std::string, bool>("manual", true)));
    // The Claude poll is forced past its gap only by a manual refresh.
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.claudePollers.at(0)->forcedPolls.size() == 3; }));
    // The three forced flags follow the three refreshes in order, and only the manual one is true.
    EXPECT_EQ(harness.claudePollers[0]->forcedPolls, (std::vector<bool>{false, false, true}));
}

// The gap counts from the last successful refresh: 29 seconds later the call is skipped, and at
// exactly 30 seconds it starts again, so a gap equal to the minimum is enough.
TEST_F(RefreshTest, TheRateLimitThrottleCountsThirtySecondsFromTheLastSuccess) {
    auto& app = started();
    auto& poller = *harness.codexPollers.at(0);
    // A success outcome is needed here, since the throttle counts from the last success.
    poller.outcome = {.kind = RateLimitPoller::PollOutcome::Kind::success,
                      .snapshot = codexReading(harness.clock.now())};
    app.refreshRateLimits(30, "popover", nullptr, false);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingRateLimits(); }));
    EXPECT_EQ(harness.last("ratelimits.refresh.finish")->result, "success");
    // This reading logs its secondary used percent as -1.0.
    EXPECT_EQ(harness.last("ratelimits.refresh.finish")->field("secondary_used_percent"), "-1.0");

    harness.clock.advance(seconds(29));
    app.refreshRateLimits(30, "popover", nullptr, false);
    auto skip = harness.last("ratelimits.refresh.skip");
    ASSERT_TRUE(skip);
    EXPECT_EQ(skip->field("reason"), "throttled");
    EXPECT_EQ(skip->field("min_interval_seconds"), "30.0");
    // The skip records both the gap asked for and the time passed, 30.0 against 29.0.
    EXPECT_EQ(skip->field("elapsed_seconds"), "29.0");

    harness.clock.advance(seconds(1));
    app.refreshRateLimits(30, "popover", nullptr, false);
    // Two starts: the first call and this one at 30 seconds; the skipped call at 29 seconds adds
    // none.
    EXPECT_EQ(harness.count("ratelimits.refresh.start"), 2);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingRateLimits(); }));
}

// The onboarding check comes before the provider check: while not onboarded, the skip says
// "onboarding" even though codex is also disabled.
TEST_F(RefreshTest, RateLimitSkipsComeInTheirOrder) {
    harness.settings->set("settings.enabledProviders", nlohmann::json::array({"claude"}));
    auto& app = harness.make();
    app.refreshRateLimits(std::nullopt, "manual", nullptr, true);
    EXPECT_EQ(harness.last("ratelimits.refresh.skip")->field("reason"), "onboarding");
    harness.onboard({"claude"});
    app.refreshRateLimits(std::nullopt, "manual", nullptr, true);
    EXPECT_EQ(harness.last("ratelimits.refresh.skip")->field("reason"), "codex-disabled");
}

// Only the first call reaches the fetcher; the second, made while it is still pending, is skipped
// rather than queued.
TEST_F(RefreshTest, TheDirectReadIsBoundedToThirtySeconds) {
    harness.onboard({"codex"});
    auto& app = harness.make();
    app.refreshRateLimits(std::nullopt, "manual", nullptr, false);
    ASSERT_EQ(harness.fetcher->calls, 1);
    app.refreshRateLimits(std::nullopt, "manual", nullptr, false);
    EXPECT_EQ(harness.last("ratelimits.refresh.skip")->field("reason"), "already-refreshing");

    // Advancing 30 seconds trips the bound before the reply arrives, so the refresh fails even
    // though the fetcher answers afterwards.
    harness.clock.advance(seconds(30));
    // The read ignores the request to stop; its late reply is discarded.
    harness.fetcher->replies.front().resolve(RateLimitsPayload{});
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingRateLimits(); }));
    auto failure = harness.last("ratelimits.refresh.fail");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field("error_type"), "BoundedWorkTimeoutError");
    EXPECT_EQ(failure->field("error_message"), "refreshRateLimits timed out after 30s");
    // The user reads what happened; the log above keeps the wrapper's words.
    EXPECT_EQ(
        app.lastError(),
        "Codex did not answer in time, so live quotas could not be read. The next refresh tries again.");
    // The discarded late payload leaves no reading behind.
    EXPECT_FALSE(app.latestRateLimits());
}

// The first refresh succeeds with 3 credits. The second is still running at 9 seconds and times
// out at 10, and its late reply of 1 credit is dropped, so the earlier count of 3 stays shown.
TEST_F(RefreshTest, ResetCreditsAreBoundedToTenSecondsAndKeepThePreviousReading) {
    auto& app = started({"codex"});
    app.refreshCodexResetCredits(std::nullopt, "manual", nullptr);
    harness.resetCredits->replies.front().resolve(fetchedCredits(harness.clock.now(), 3));
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingCodexResetCredits(); }));
    EXPECT_EQ(app.latestCodexResetCredits()->availableCount(), 3);
    EXPECT_EQ(harness.last("codex_reset_credits.refresh.finish")->field("detail_count"), "3");

    app.refreshCodexResetCredits(std::nullopt, "manual", nullptr);
    harness.clock.advance(seconds(9));
    // At 9 seconds the 10-second bound has not yet been reached.
    EXPECT_TRUE(app.isRefreshingCodexResetCredits());
    harness.clock.advance(seconds(1));
    harness.resetCredits->replies.back().resolve(fetchedCredits(harness.clock.now(), 1));
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingCodexResetCredits(); }));
    EXPECT_EQ(app.lastCodexResetCreditsError(), "refreshCodexResetCredits timed out after 10s");
    EXPECT_EQ(app.latestCodexResetCredits()->availableCount(), 3);
    // Only the timed-out refresh counts as a failure, once; the late resolve adds no second
    // failure.
    EXPECT_EQ(harness.count("codex_reset_credits.refresh.fail"), 1);
}

// The full refresh only starts its work: nothing of it opens a file of the
// agents' homes on the interface thread. A FIFO at auth.json (whose open
// would wait for a writer forever) or a link to /dev/zero (which never ends)
// fails the reset credits at once, while the interface thread goes on.
TEST(RefreshHostileFilesTest, AFullRefreshOpensNoOutsideFileOnTheInterfaceThread) {
    // Each case turns the auth file into something whose open or read would block or never end if
    // done on the interface thread.
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& file);
    };
    const Case cases[] = {
        {"a FIFO nobody writes",
         [](const std::filesystem::path& file) {
             ::mkfifo(file.c_str(), 0600);
         }},
        {"a link to /dev/zero",
         [](const std::filesystem::path& file) {
             std::filesystem::create_symlink("/dev/zero", file);
         }},
    };
    // Each case gets a fresh harness, so the first case's files and app cannot affect the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness harness;
        harness.onboard();
        const auto codexHome = harness.home / ".codex";
        std::filesystem::create_directories(codexHome);
        c.make(codexHome / "auth.json");
        harness.resetCreditsClient =
            realResetCreditsClient(harness, codexHome, "http://127.0.0.1:1/backend-api");
        auto& app = harness.make();
        app.startBackgroundPolling();
        AppHarness::drain();

        // The interface thread is the thread of the Qt application object; the observer compares
        // every open against it.
        const QThread* interfaceThread = QCoreApplication::instance()->thread();
        std::mutex mutex;
        std::vector<std::filesystem::path> onInterfaceThread;
        bool authFileOpened = false;
        // The observer runs on whichever thread opens a file, so the mutex guards both shared
        // values.
        OutsideFile::setOpenObserver([&](const std::filesystem::path& path) {
            std::lock_guard lock(mutex);
            authFileOpened = authFileOpened || path == codexHome / "auth.json";
            if (QThread::currentThread() == interfaceThread) {
                onInterfaceThread.push_back(path);
            }
        });
        app.refreshAll(false, "manual");
        const bool settled =
            AppHarness::waitFor([&] { return !app.isRefreshingCodexResetCredits() && !app.isScanning(); });
        // Cleared before the asserts and before the loop ends, since the observer refers to locals
        // of this pass.
        OutsideFile::setOpenObserver({});
        ASSERT_TRUE(settled);
        EXPECT_EQ(app.lastCodexResetCreditsError(), "No Codex ChatGPT credentials found (run `codex login`)");
        std::lock_guard lock(mutex);
        // Proves the auth file really was opened, so an empty interface-thread list means the open
        // ran elsewhere and not that it never happened.
        EXPECT_TRUE(authFileOpened);
        // gtest evaluates the streamed front() only when the expectation fails, and then the list
        // is not empty.
        EXPECT_TRUE(onInterfaceThread.empty()) << onInterfaceThread.front();
    }
}

// The reset-credits server answers with what it was sent: the token, of no
// known shape, reaches neither the kept error nor the log.
TEST_F(RefreshTest, AResetCreditsTokenTheServerEchoesIsNeitherKeptNorLogged) {
    // The token is written into auth.json, and the server echoes it back in its error body.
    const std::string token = "opaqueAccessTokenValueForTesting";
    const auto codexHome = harness.home / ".codex";
    std::filesystem::create_directories(codexHome);
    std::ofstream(codexHome / "auth.json") << R"({"tokens":{"access_token":")" << token << R"("}})";
    LoopbackHttpServer server;
    // Shared by reference with the handler, so each pass of the loop below changes the status the
    // server answers with.
    int status = 400;
    // mid(7) drops the seven characters of the "Bearer " scheme in front of the token, so the body
    // contains the bare token.
    server.setHandler([&status](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        response.status = status;
        response.body = "bad token " + request.headers.value("authorization").mid(7) + " for account";
        return response;
    });
    harness.resetCreditsClient =
        realResetCreditsClient(harness, codexHome, server.url("/backend-api").toString().toStdString());
    std::mutex mutex;
    std::vector<std::string> logged;
    // Mirrors every log line into `logged`, from any thread, so the whole log can be searched for
    // the token at the end.
    Log::setMirror([&](const std::string&, SystemLogType, const std::string& line) {
        std::lock_guard lock(mutex);
        logged.push_back(line);
    });
    auto& app = started({"codex"});
    // Both a 4xx and a 5xx answer are tried, since the client may build its error differently for
    // each.
    for (const int answer : {400, 500}) {
        SCOPED_TRACE(answer);
        status = answer;
        // Counted before each call, so each pass checks that its own refresh added exactly one
        // failure.
        const int before = harness.count("codex_reset_credits.refresh.fail");
        app.refreshCodexResetCredits(std::nullopt, "manual", nullptr);
        ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingCodexResetCredits(); }));
        ASSERT_EQ(harness.count("codex_reset_credits.refresh.fail"), before + 1);
        const auto failure = *harness.last("codex_reset_credits.refresh.fail");
        ASSERT_TRUE(app.lastCodexResetCreditsError());
        EXPECT_EQ(app.lastCodexResetCreditsError()->find(token), std::string::npos)
            << *app.lastCodexResetCreditsError();
        // value_or("") turns a missing message into a passing check; the stream is only evaluated
        // if the check fails.
        EXPECT_EQ(failure.message.value_or("").find(token), std::string::npos) << *failure.message;
        EXPECT_EQ(failure.field("error_message").value_or("").find(token), std::string::npos);
    }
    Log::setMirror({});
    // One request per answer: neither attempt was skipped or retried.
    ASSERT_EQ(server.requests().size(), 2);
    std::lock_guard lock(mutex);
    for (const auto& line : logged) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
}

// A poller reading starts a reset-credits fetch only when the last attempt, failed or not, is at
// least 300 seconds old: at 100 seconds it is throttled, and at 300 seconds it fetches again.
TEST_F(RefreshTest, APollerReadingFetchesResetCreditsOnlyWhenTheLastAttemptIsThreeHundredSecondsOld) {
    auto& app = started({"codex"});
    auto& poller = *harness.codexPollers.at(0);
    const auto deliver = [&] {
        // Each delivered reading carries a credit count of 2.
        poller.onSnapshot(codexReading(harness.clock.now(), 2));
        AppHarness::drain();
    };
    deliver();
    ASSERT_EQ(harness.resetCredits->calls, 1);
    EXPECT_EQ(app.lastRateLimitsRefreshAt(), harness.clock.now());
    // The count of the reading shows until the details arrive.
    EXPECT_EQ(app.latestCodexResetCredits()->detailStatus(),
              CodexResetCreditsSnapshot::DetailStatus::countOnly);
    // A failed attempt also counts as an attempt: the throttle below runs from this moment, not
    // from a success.
    harness.resetCredits->replies.back().fail(std::make_exception_ptr(std::runtime_error("HTTP 500")));
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingCodexResetCredits(); }));
    EXPECT_EQ(app.lastCodexResetCreditsError(), "HTTP 500");

    harness.clock.advance(seconds(100));
    deliver();
    EXPECT_EQ(harness.resetCredits->calls, 1);
    EXPECT_EQ(harness.last("codex_reset_credits.refresh.skip")->field("reason"), "throttled");

    // 100 + 200 = 300 seconds after the failed attempt, so the gap is met exactly and a second
    // fetch starts.
    harness.clock.advance(seconds(200));
    deliver();
    EXPECT_EQ(harness.resetCredits->calls, 2);
    harness.resetCredits->replies.back().resolve(fetchedCredits(harness.clock.now(), 2));
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingCodexResetCredits(); }));
    EXPECT_FALSE(app.lastCodexResetCreditsError());

    // A complete reading with the same count keeps its details; another count replaces them.
    deliver();
    EXPECT_EQ(app.latestCodexResetCredits()->detailStatus(),
              CodexResetCreditsSnapshot::DetailStatus::complete);
    // A count of -1 is shown as 0 available, and because the count changed the details drop back
    // to count-only.
    poller.onSnapshot(codexReading(harness.clock.now(), -1));
    AppHarness::drain();
    EXPECT_EQ(app.latestCodexResetCredits()->availableCount(), 0);
    EXPECT_EQ(app.latestCodexResetCredits()->detailStatus(),
              CodexResetCreditsSnapshot::DetailStatus::countOnly);
}

// In QA mode "local-qa" is the first reason checked for both live refreshes; a plain harness with
// codex disabled and no polling started shows the next reasons instead.
TEST_F(RefreshTest, LiveRefreshSkipReasonsComeInTheirOrder) {
    harness.enableQAMode();
    harness.onboard({"claude"});
    auto& app = harness.make();
    app.refreshCodexResetCredits(30, "popover", nullptr);
    EXPECT_EQ(harness.last("codex_reset_credits.refresh.skip")->field("reason"), "local-qa");
    app.refreshClaudeUsage("popover", nullptr);
    EXPECT_EQ(harness.last("claude_usage.refresh.skip")->field("reason"), "local-qa");

    AppHarness direct;
    direct.onboard({"claude"});
    auto& other = direct.make();
    other.refreshCodexResetCredits(30, "popover", nullptr);
    EXPECT_EQ(direct.last("codex_reset_credits.refresh.skip")->field("reason"), "codex-disabled");
    other.refreshClaudeUsage("popover", nullptr);
    // startBackgroundPolling was never called on this app, so the Claude poller does not exist.
    EXPECT_EQ(direct.last("claude_usage.refresh.skip")->field("reason"), "poller-not-started");
}

// In QA mode a full refresh only reads back what the database holds: no refresh.all.start, no
// fetcher call and no reset-credits skip. The hydrate finds nothing ("no-data"), so no refresh
// time is set.
TEST_F(RefreshTest, QAModeRefreshesOnlyFromTheDatabase) {
    harness.enableQAMode();
    harness.onboard();
    auto& app = harness.make();
    app.refreshAll(false, "qa");
    EXPECT_EQ(harness.count("refresh.all.qa_local_only"), 1);
    EXPECT_EQ(harness.count("refresh.all.start"), 0);
    EXPECT_EQ(harness.count("codex_reset_credits.refresh.skip"), 0);
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.count("ratelimits.hydrate.finish") == 1; }));
    auto hydrate = harness.last("ratelimits.hydrate.finish");
    EXPECT_EQ(hydrate->result, "no-data");
    EXPECT_EQ(hydrate->field("primary_used_percent"), "-1.0");
    EXPECT_FALSE(app.lastRateLimitsRefreshAt());
    EXPECT_EQ(harness.fetcher->calls, 0);
    EXPECT_TRUE(harness.scanSettled());
}

// Three menu-bar requests made while the first refresh runs are each skipped as queued, and all
// three fold into a single rerun. That rerun is marked "coalesced" and has no parent operation.
TEST_F(RefreshTest, MenuBarRequestsDuringARefreshCoalesceIntoOneRerun) {
    auto& app = harness.make();
    app.refreshMenuBar(std::nullopt, "launch", nullptr);
    for (int i = 0; i < 3; ++i) {
        app.refreshMenuBar(std::nullopt, "settings", nullptr);
    }
    EXPECT_EQ(harness.count("menubar.refresh.skip"), 3);
    EXPECT_EQ(harness.last("menubar.refresh.skip")->result, "queued");
    // Two finishes: the first refresh and the one coalesced rerun, not one per request.
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.count("menubar.refresh.finish") == 2; }));
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isLoadingMenuBar(); }));
    const auto starts = harness.named("menubar.refresh.start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].trigger, "coalesced");
    EXPECT_FALSE(starts[1].parentID);
    ASSERT_TRUE(app.menuBarSnapshot());
    EXPECT_EQ(app.menuBarSnapshot()->codex.provider, "codex");
    EXPECT_EQ(app.menuBarSnapshot()->claude.eventCount, 0);
}

// A filter change while the dashboard is loading is skipped, and the next request then brings one
// trailing refresh under the new filter. Billing blocks appear under "all" and not under "codex".
TEST_F(RefreshTest, AFilterChangedDuringADashboardRefreshGetsOneTrailingRefresh) {
    harness.onboard();
    auto& app = harness.make();
    app.refreshDashboard("internal", nullptr);
    app.setProviderFilter(ProviderFilter::codex);
    EXPECT_EQ(harness.last("dashboard.refresh.skip")->field("reason"), "already-loading");
    app.refreshDashboard("internal", nullptr);
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.count("dashboard.refresh.finish") == 2; }));
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isLoadingDashboard() && !app.isLoadingMenuBar(); }));
    const auto finishes = harness.named("dashboard.refresh.finish");
    EXPECT_EQ(finishes[0].field("filter"), "all");
    EXPECT_EQ(finishes[0].field("has_billing_blocks"), "true");
    EXPECT_EQ(finishes[1].field("filter"), "codex");
    EXPECT_EQ(finishes[1].field("has_billing_blocks"), "false");
    EXPECT_EQ(harness.named("dashboard.refresh.start")[0].field("enabled_providers"), "claude,codex");
    // The last refresh ran with the codex filter, which has no billing blocks, so none are kept.
    EXPECT_FALSE(app.billingBlocks());

    // A request while loading that changes nothing is not repeated.
    app.refreshDashboard("internal", nullptr);
    app.refreshDashboard("internal", nullptr);
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.count("dashboard.refresh.finish") == 3; }));
    AppHarness::waitFor([&] { return !app.isLoadingDashboard() && !app.isLoadingMenuBar(); });
    EXPECT_EQ(harness.count("dashboard.refresh.start"), 3);
}

// With the real poller, a manual refresh reaches the fetcher, and the resolved payload becomes
// both the finish event and the latest reading.
TEST_F(RefreshTest, TheRealPollerAnswersAManualRefreshAndFeedsTheSnapshotCallback) {
    harness.realCodexPoller = true;
    auto& app = started({"codex"});
    ASSERT_TRUE(app.hasCodexPoller());
    app.refreshRateLimits(std::nullopt, "manual", nullptr, true);
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.fetcher->calls == 1; }));
    RateLimitsPayload payload;
    payload.planType = "plus";
    payload.rateLimit = RateLimitGroup{};
    payload.rateLimit->primaryWindow =
        RateLimitWindow{.usedPercent = 25, .limitWindowSeconds = 18000, .resetAt = 1'750'010'000};
    harness.fetcher->replies.front().resolve(payload);
    ASSERT_TRUE(AppHarness::waitFor([&] { return !app.isRefreshingRateLimits(); }));
    auto finish = harness.last("ratelimits.refresh.finish");
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->result, "success");
    EXPECT_EQ(finish->field("plan_type"), "plus");
    EXPECT_EQ(finish->field("primary_used_percent"), "25.0");
    ASSERT_TRUE(app.latestRateLimits());
    EXPECT_EQ(app.latestRateLimits()->primary->usedPercent, 25);
    // The reading also reached the snapshot callback, which asks for the reset credits.
    ASSERT_TRUE(AppHarness::waitFor([&] { return harness.resetCredits->calls == 1; }));
    // Stopped before the harness is destroyed, so the real poller's work does not outlive the
    // test.
    app.stopCodexPoller();
}

// The QA mock installs two complete credits, the first expiring two hours (7200 seconds) after the
// given time, and records its install under the "qa" trigger.
TEST_F(RefreshTest, QAMockResetCreditsAreTwoCompleteCredits) {
    auto& app = harness.make();
    const auto now = harness.clock.now();
    app.installLocalQAMockCodexResetCredits(now);
    ASSERT_TRUE(app.latestCodexResetCredits());
    EXPECT_EQ(app.latestCodexResetCredits()->availableCount(), 2);
    EXPECT_EQ(app.latestCodexResetCredits()->credits().front().expiresAt, now + seconds(7200));
    EXPECT_EQ(harness.last("codex_reset_credits.qa_mock.install")->trigger, "qa");
}

} // namespace
} // namespace tb::test
