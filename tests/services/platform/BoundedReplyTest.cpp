/*
 * Tests that BoundedReply caps the body size and the total time of every outside reply, along each
 * request path that uses it. roads() builds four paths (Claude usage, Claude token refresh, Codex
 * reset credits and the price list), each pointed at a loopback server and given the fake clock.
 * Each path returns a Probe that shows whether its request has ended and with what text. The tests
 * serve bodies at and over the limit and trickling bodies, and they delete the session as the
 * reader resumes. BoundedReplyDescribeTest checks the failure texts that describe produces on its
 * own.
 */
#include "services/platform/BoundedReply.h"

#include "core/pricing/LiteLLMEntry.h"
#include "services/appserver/FakeServiceClock.h"
#include "services/claude/ClaudeHttp.h"
#include "services/claude/ClaudeTokenRefresher.h"
#include "services/claude/ClaudeUsageClient.h"
#include "services/pricing/LiteLLMPricingSource.h"
#include "services/ratelimits/CodexResetCreditsClient.h"
#include "services/support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QNetworkAccessManager>

namespace tb {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;

// What one request ended with: nothing while it runs, then its failure text
// ("" for a success).
using Probe = std::function<std::optional<std::string>()>;

// The closure shares the started task's outcome, so the probe can be checked any number of times
// while Qt events run. Any std::exception becomes its what() text.
template <class T> Probe probeOf(QCoro::Task<T> task) {
    auto outcome = test::start(std::move(task));
    return [outcome]() -> std::optional<std::string> {
        if (!outcome->done) {
            return std::nullopt;
        }
        if (!outcome->error) {
            return std::string();
        }
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
}

// Every road by which a reply from outside comes in, with its limits and the
// texts its overruns fail with.
struct Road {
    const char* name;
    std::int64_t maximumBodyBytes;
    std::chrono::milliseconds deadline;
    std::string tooLargeText;
    std::string timedOutText;
    std::function<Probe(const QUrl&, ServiceClock&)> start;
};

class BoundedReplyTest : public ::testing::Test {
protected:
    // Gives the Codex reset-credits path an auth file with an access token, in a temporary Codex
    // home that roads() passes to the client.
    BoundedReplyTest() {
        std::filesystem::create_directories(dir.path() / ".codex");
        std::ofstream(dir.path() / ".codex/auth.json") << R"({"tokens":{"access_token":"tok"}})";
    }

    // One network session is shared by the paths that take it. Each start lambda holds it by
    // shared_ptr, so it lives as long as the returned roads.
    std::vector<Road> roads() {
        auto session = std::make_shared<QNetworkAccessManager>();
        const auto codexHome = dir.path() / ".codex";
        return {
            {"Claude usage", 8 * BoundedReply::mebibyte, 60s, "the reply is larger than 8 MiB",
             "no complete reply within 60 s",
             [session](const QUrl& url, ServiceClock& clock) {
                 // A transport error, including a BoundedReply overrun, is thrown as its text, so
                 // the probe reports it like the other paths. The HTTP status is returned but not
                 // checked.
                 auto send = [](std::shared_ptr<QNetworkAccessManager> session, QUrl url,
                                ServiceClock& clock) -> QCoro::Task<int> {
                     const auto request =
                         ClaudeUsageClient::makeUsageRequest(url, "tok", "claude-code/2.1.0");
                     const auto reply = co_await ClaudeHttp::send(*session, request, "GET", {}, clock);
                     if (reply.transportError) {
                         throw std::runtime_error(*reply.transportError);
                     }
                     co_return reply.status.value_or(0);
                 };
                 return probeOf(send(session, url, clock));
             }},
            {"Claude token refresh", 8 * BoundedReply::mebibyte, 60s,
             "token-refresh transport error: the reply is larger than 8 MiB",
             "token-refresh transport error: no complete reply within 60 s",
             [session](const QUrl& url, ServiceClock& clock) {
                 // The refresher gets the fake clock, so its deadline follows clock.advance rather
                 // than real time.
                 auto refresher = std::make_shared<ClaudeTokenRefresher>(
                     session, url, "client", ClaudeTokenRefresher::defaultTimeout, clock);
                 auto refresh = [](std::shared_ptr<ClaudeTokenRefresher> refresher) -> QCoro::Task<int> {
                     co_await refresher->refresh("refresh-token");
                     co_return 0;
                 };
                 return probeOf(refresh(refresher));
             }},
            {"Codex reset credits", 8 * BoundedReply::mebibyte, 60s,
             "Codex reset credits transport error: the reply is larger than 8 MiB",
             "Codex reset credits transport error: no complete reply within 60 s",
             [codexHome](const QUrl& url, ServiceClock& clock) {
                 // Empty environment, arguments and loader, and a folder access that allows all,
                 // so the client's only outside call is to the loopback URL.
                 CodexResetCreditsClient::Context context;
                 context.environment = [] {
                     return Environment{};
                 };
                 context.arguments = [] {
                     return Arguments{};
                 };
                 context.clock = &clock;
                 auto client = std::make_shared<CodexResetCreditsClient>(
                     [codexHome] { return std::optional(codexHome); }, url,
                     [](const std::filesystem::path&) { return CodexResetCreditsClient::FolderAccess{}; },
                     CodexResetCreditsClient::Loader{}, std::move(context));
                 auto fetch = [](std::shared_ptr<CodexResetCreditsClient> client) -> QCoro::Task<int> {
                     co_await client->fetchResetCredits();
                     co_return 0;
                 };
                 return probeOf(fetch(client));
             }},
            {"price list", 64 * BoundedReply::mebibyte, LiteLLMPricingSource::defaultTimeout,
             "The price list is larger than 64 MiB.", "The request timed out.",
             [session](const QUrl& url, ServiceClock& clock) -> Probe {
                 // This path returns a QFuture instead of a coroutine. Its probe polls isFinished,
                 // and result() rethrows a stored failure as the text.
                 auto source = std::make_shared<LiteLLMPricingSource>(url, session.get(), nullptr, clock);
                 auto future = source->fetch();
                 return [source, future]() -> std::optional<std::string> {
                     if (!future.isFinished()) {
                         return std::nullopt;
                     }
                     try {
                         future.result();
                         return std::string();
                     } catch (const std::exception& error) {
                         return std::string(error.what());
                     }
                 };
             }},
        };
    }

    // Runs Qt events until the probe reports an end. If it never does, the test fails and "(still
    // running)" is returned, so the text checks that follow fail clearly.
    static std::string finished(const Probe& probe) {
        std::optional<std::string> text;
        EXPECT_TRUE(test::processEventsUntil([&] { return (text = probe()).has_value(); }));
        return text.value_or("(still running)");
    }

    test::TempDir dir;
    test::LoopbackHttpServer server;
    test::FakeServiceClock clock;
};

// For each path, a body of exactly the limit must not fail for size. A body one byte over must
// fail with the path's own text. So must a response that only announces an over-limit length and
// sends no body, which shows that the announced length is checked before any reading.
TEST_F(BoundedReplyTest, ABodyOverItsLimitFailsClearlyAndIsNeverHeldWhole) {
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        struct Case {
            const char* name;
            std::int64_t bytes;
            std::optional<qsizetype> stallAfter;
            bool tooLarge;
        };
        const std::vector<Case> cases = {
            {"at the limit", road.maximumBodyBytes, std::nullopt, false},
            {"one byte over", road.maximumBodyBytes + 1, std::nullopt, true},
            // The announced length alone fails it, before any body comes.
            {"announced over, never sent", road.maximumBodyBytes + 1, 0, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            LoopbackHttpServer::Response response;
            // The body is plain 'x' bytes. Paths that expect JSON may still fail at the limit, so
            // that case checks only that the text does not mention size.
            response.body = QByteArray(c.bytes, 'x');
            response.stallAfter = c.stallAfter;
            server.setHandler([&response](const LoopbackHttpServer::Request&) { return response; });
            const std::string text = finished(road.start(server.url("/backend-api"), clock));
            if (c.tooLarge) {
                EXPECT_EQ(text, road.tooLargeText);
            } else {
                EXPECT_EQ(text.find("larger than"), std::string::npos) << text;
            }
        }
    }
}

// The server sends one byte and then stalls. After the server has seen the request and 20 event
// rounds have passed, the request must still be running 1 ms before the deadline on the fake
// clock. It must end with the path's time-out text exactly at the deadline, so steady trickling
// does not extend it.
TEST_F(BoundedReplyTest, AServerThatTricklesIsCutOffAtTheWholeRequestDeadline) {
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        LoopbackHttpServer::Response trickle;
        trickle.body = R"({"a":1})";
        trickle.stallAfter = 1;
        server.setHandler([&trickle](const LoopbackHttpServer::Request&) { return trickle; });
        const auto requestsBefore = server.requests().size();
        const Probe probe = road.start(server.url("/backend-api"), clock);
        ASSERT_TRUE(test::processEventsUntil([&] { return server.requests().size() > requestsBefore; }));
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        clock.advance(road.deadline - 1ms);
        QCoreApplication::processEvents();
        EXPECT_FALSE(probe());
        clock.advance(1ms);
        EXPECT_EQ(finished(probe), road.timedOutText);
    }
}

// The reader resumes outside the reply's own signals, so that it may delete
// the network session, and the reply with it, as soon as it has its result.
TEST_F(BoundedReplyTest, TheReaderMayDeleteTheSessionThatOwnsTheReplyAsItResumes) {
    struct Case {
        const char* name;
        std::optional<qsizetype> stallAfter;
        BoundedReply::Overrun overrun;
    };
    const Case cases[] = {
        {"a finished reply", std::nullopt, BoundedReply::Overrun::none},
        {"a reply cut off at its deadline", 1, BoundedReply::Overrun::deadlinePassed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer::Response response;
        response.body = R"({"a":1})";
        response.stallAfter = c.stallAfter;
        server.setHandler([&response](const LoopbackHttpServer::Request&) { return response; });
        const auto requestsBefore = server.requests().size();
        auto* session = new QNetworkAccessManager;
        QNetworkReply* reply = session->get(QNetworkRequest(server.url("/backend-api")));
        bool inSignal = false;
        QObject::connect(reply, &QNetworkReply::finished, [&] { inSignal = true; });
        // A 1 MiB body limit and a 60 s deadline; the small JSON body stays far inside the size
        // limit.
        const BoundedReply::Limits limits{BoundedReply::mebibyte, 60s};
        auto readThenDelete = [](QNetworkReply* reply, QNetworkAccessManager* session,
                                 BoundedReply::Limits limits, ServiceClock& clock,
                                 bool& inSignal) -> QCoro::Task<std::pair<BoundedReply::Overrun, bool>> {
            const BoundedReply::Result result = co_await BoundedReply::read(reply, limits, clock);
            const bool resumedInSignal = inSignal;
            delete session;
            co_return std::pair{result.overrun, resumedInSignal};
        };
        auto outcome = test::start(readThenDelete(reply, session, limits, clock, inSignal));
        QObject::connect(reply, &QNetworkReply::finished, [&] { inSignal = false; });
        if (c.stallAfter) {
            ASSERT_TRUE(test::processEventsUntil([&] { return server.requests().size() > requestsBefore; }));
            // In the stalled case, advancing the fake clock by the full deadline must end the read
            // with deadlinePassed.
            clock.advance(limits.deadline);
        }
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
        ASSERT_FALSE(outcome->error);
        ASSERT_TRUE(outcome->value);
        EXPECT_EQ(outcome->value->first, c.overrun);
        EXPECT_FALSE(outcome->value->second);
    }
}

// Sizes that are whole multiples of a mebibyte are named in MiB, and any other size in bytes.
// Deadlines are given in seconds with a fraction (1500 ms is 1.5 s), and Overrun::none gives an
// empty text.
TEST(BoundedReplyDescribeTest, NamesTheLimitThatWasPassed) {
    using BoundedReply::Overrun;
    EXPECT_EQ(BoundedReply::describe(Overrun::bodyTooLarge, {64 * BoundedReply::mebibyte, 20s}),
              "the reply is larger than 64 MiB");
    EXPECT_EQ(BoundedReply::describe(Overrun::bodyTooLarge, {1000, 20s}),
              "the reply is larger than 1000 bytes");
    EXPECT_EQ(BoundedReply::describe(Overrun::deadlinePassed, {1000, 1500ms}),
              "no complete reply within 1.5 s");
    EXPECT_EQ(BoundedReply::describe(Overrun::none, {1000, 1s}), "");
}

} // namespace
} // namespace tb
