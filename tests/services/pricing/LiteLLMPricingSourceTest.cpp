/*
 * Exercises LiteLLMPricingSource against a LoopbackHttpServer on this machine. fetch() returns a
 * QFuture, which is driven to completion by running a local event loop; then its value, or the
 * exception it carries, is checked. The tests cover decoding a price document into LiteLLMEntry
 * values, and how HTTP status, malformed bodies, out-of-range numbers, timeouts and refused
 * connections surface as errors. They also cover the serialising of overlapping fetches and how
 * defaultURL reads the address setting.
 */
#include "services/pricing/LiteLLMPricingSource.h"

#include "core/env/SettingsDomain.h"
#include "core/pricing/LiteLLMError.h"
#include "services/support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QTimer>
#include <simdjson.h>

namespace tb {
namespace {

using test::LoopbackHttpServer;

// The document has three top-level keys, yet two entries are expected from it, so sample_spec is
// dropped. gpt-5 carries the optional provider and max-input-token fields that the first test
// reads.
const QByteArray priceDocument = R"({
  "sample_spec": {"input_cost_per_token": 0, "output_cost_per_token": 0},
  "gpt-5": {"input_cost_per_token": 1.25e-06, "output_cost_per_token": 1e-05, "litellm_provider": "openai",
            "max_input_tokens": 272000},
  "azure/gpt-5.4": {"input_cost_per_token": 2.5e-06, "output_cost_per_token": 1.5e-05}
})";

// Runs the event loop until the future is done. The guard only keeps a broken
// build from hanging; no result depends on it.
template <typename T> void waitFor(const QFuture<T>& future) {
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    // The timer and the watcher both quit the same loop, so whichever fires first ends exec().
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // The watcher is attached before the isFinished check, so a finish that falls between the two
    // still reaches the loop's quit.
    watcher.setFuture(future);
    if (!future.isFinished()) {
        loop.exec();
    }
    ASSERT_TRUE(future.isFinished());
}

// The what() of the exception the future failed with, and whether it was an E.
template <typename E, typename T> std::optional<std::string> failureOf(const QFuture<T>& future) {
    // result() rethrows the exception stored in the future. Another exception type and no
    // exception at all both give nullopt, so a caller can't tell those two apart.
    try {
        future.result();
    } catch (const E& error) {
        return std::string(error.what());
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

// Each test gets its own network manager and loopback server, and both are torn down after the
// test.
class LiteLLMPricingSourceTest : public ::testing::Test {
protected:
    QNetworkAccessManager session;
    LoopbackHttpServer server;
};

TEST_F(LiteLLMPricingSourceTest, FetchesAndDecodesTheListWithAFreshGet) {
    server.respondWith(200, priceDocument);
    LiteLLMPricingSource source(server.url("/BerriAI/litellm/main/model_prices_and_context_window.json"),
                                &session);

    auto future = source.fetch();
    waitFor(future);

    const std::vector<LiteLLMEntry> entries = future.result();
    // The result has two entries, not three: sample_spec is left out, and the rest keep the
    // document's order.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].modelId, "gpt-5");
    EXPECT_EQ(entries[0].provider, "openai");
    EXPECT_EQ(entries[0].inputCostPerToken, 1.25e-06);
    EXPECT_EQ(entries[0].maxInputTokens, 272000);
    EXPECT_EQ(entries[1].modelId, "azure/gpt-5.4");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/BerriAI/litellm/main/model_prices_and_context_window.json");
    // The local cache is bypassed.
    EXPECT_EQ(server.requests()[0].headers.value("cache-control"), "no-cache");
}

TEST_F(LiteLLMPricingSourceTest, StatusOutsideTheSuccessRangeFailsWithItsCode) {
    // 301 is included, so a redirect also counts as a failure carrying its code. Each pass calls
    // respondWith again, which replaces the previous answer.
    for (int status : {404, 503, 301}) {
        SCOPED_TRACE(status);
        server.respondWith(status, priceDocument);
        LiteLLMPricingSource source(server.url("/prices.json"), &session);

        auto future = source.fetch();
        waitFor(future);

        EXPECT_EQ(failureOf<LiteLLMError>(future),
                  "LiteLLM fetch failed with HTTP " + std::to_string(status) + ".");
    }
}

TEST_F(LiteLLMPricingSourceTest, BodiesThatAreNotAPriceListFail) {
    // A truncated document surfaces as simdjson's own exception type, while a well-formed array
    // root becomes a LiteLLMError. One source object serves both fetches.
    server.respondWith(200, R"({"gpt-5": {"input_cost_per_token": )");
    LiteLLMPricingSource source(server.url("/prices.json"), &session);
    auto malformed = source.fetch();
    waitFor(malformed);
    EXPECT_TRUE(failureOf<simdjson::simdjson_error>(malformed).has_value());

    server.respondWith(200, R"([{"gpt-5": {}}])");
    auto notAnObject = source.fetch();
    waitFor(notAnObject);
    EXPECT_EQ(failureOf<LiteLLMError>(notAnObject), "LiteLLM decode failed: root is not an object");
}

TEST_F(LiteLLMPricingSourceTest, AModelWithANumberOutOfRangeCostsOnlyThatModel) {
    // 1e400 lies beyond the range of a double, so that one model's cost cannot be read.
    server.respondWith(200, R"({
      "gpt-5": {"input_cost_per_token": 1.25e-06, "output_cost_per_token": 1e-05},
      "vendor/huge": {"input_cost_per_token": 1e400, "output_cost_per_token": 1e-05},
      "claude-sonnet-4-5": {"input_cost_per_token": 3e-06, "output_cost_per_token": 1.5e-05}
    })");
    LiteLLMPricingSource source(server.url("/prices.json"), &session);

    auto future = source.fetch();
    waitFor(future);

    ASSERT_FALSE(failureOf<simdjson::simdjson_error>(future));
    const std::vector<LiteLLMEntry> entries = future.result();
    // The out-of-range model is dropped, the others keep their document order, and the fetch as a
    // whole does not fail.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].modelId, "gpt-5");
    EXPECT_EQ(entries[1].modelId, "claude-sonnet-4-5");
}

TEST_F(LiteLLMPricingSourceTest, AnUnansweredRequestTimesOut) {
    // With hold set, the connection stays open with no reply, so only the source's own 50 ms
    // timeout can end the request.
    server.setHandler([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response silence;
        silence.hold = true;
        return silence;
    });
    LiteLLMPricingSource source(server.url("/prices.json"), &session);
    source.setTimeout(std::chrono::milliseconds(50));

    auto future = source.fetch();
    waitFor(future);

    try {
        future.result();
        FAIL() << "the fetch succeeded";
    } catch (const LiteLLMPricingSource::TransportError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::TimeoutError);
        EXPECT_STREQ(error.what(), "The request timed out.");
    }
}

TEST_F(LiteLLMPricingSourceTest, ARefusedConnectionIsATransportError) {
    QUrl closed;
    {
        // The server is destroyed at the end of this block, so the URL names a port on which
        // nothing listens.
        LoopbackHttpServer gone;
        closed = gone.url("/prices.json");
    }
    LiteLLMPricingSource source(closed, &session);

    auto future = source.fetch();
    waitFor(future);

    try {
        future.result();
        FAIL() << "the fetch succeeded";
    } catch (const LiteLLMPricingSource::TransportError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::ConnectionRefusedError);
    }
}

TEST_F(LiteLLMPricingSourceTest, OverlappingFetchesAreSentOneAfterTheOther) {
    LiteLLMPricingSource source(server.url("/prices.json"), &session);
    QFuture<std::vector<LiteLLMEntry>> first;
    std::optional<bool> firstDoneWhenSecondArrived;
    // The handler runs once per request. When the second request arrives it records whether the
    // first future had already finished, which is true only if fetch() sends after the earlier
    // fetch completes.
    server.setHandler([&](const LoopbackHttpServer::Request&) {
        if (server.requests().size() == 2) {
            firstDoneWhenSecondArrived = first.isFinished();
        }
        return LoopbackHttpServer::Response{200, {}, priceDocument, false};
    });

    first = source.fetch();
    auto second = source.fetch();
    // Only the second future is waited on, and the first is read afterwards.
    waitFor(second);

    EXPECT_EQ(firstDoneWhenSecondArrived, true);
    EXPECT_EQ(first.result().size(), 2u);
    EXPECT_EQ(second.result().size(), 2u);
}

TEST(LiteLLMPricingSourceURLTest, TheSettingNamesTheAddressWhenItIsAnHttpURL) {
    const QString builtIn =
        "https://raw.githubusercontent.com/BerriAI/litellm/main/model_prices_and_context_window.json";
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        QString expected;
    };
    // Only an http or https URL overrides the built-in address. Text that isn't a URL, a file URL,
    // an empty string and a non-string value all fall back to it.
    const Case cases[] = {
        {"unset", std::nullopt, builtIn},
        {"loopback mirror", "http://127.0.0.1:8080/prices.json", "http://127.0.0.1:8080/prices.json"},
        {"https mirror", "https://prices.example/list.json", "https://prices.example/list.json"},
        {"not a URL", "prices", builtIn},
        {"local file", "file:///etc/passwd", builtIn},
        {"empty", "", builtIn},
        {"not a text", 42, builtIn},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own settings file, named after it, so a value stored in one case
        // can't carry into the next.
        auto settings = SettingsDomain::atPath(dir / (std::string(c.name) + ".json"));
        if (c.stored) {
            settings->set("settings.litellmPricingURL", *c.stored);
        }
        EXPECT_EQ(LiteLLMPricingSource::defaultURL(*settings).toString(), c.expected);
    }
}

} // namespace
} // namespace tb
