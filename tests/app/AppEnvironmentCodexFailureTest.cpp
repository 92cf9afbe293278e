/*
 * Drives one manual rate-limit refresh per language through the application's real Codex poller
 * and a real AppServerClient, which talks to a shell-script server from the fixtures, with one
 * table row per kind of failure. Each FailureCase supplies the script's mode and reply through
 * environment variables, and a binary path, where an empty path means the look-up found nothing.
 * It also gives a fragment that must appear in the logged failure message, plus the exact English
 * and Simplified Chinese sentences the app must show as its last error. The fixture builds the
 * client; the test onboards codex, starts polling and refreshes; TearDown restores English and
 * reaps child processes.
 */
#include "app/AppTestSupport.h"
#include "core/l10n/Language.h"
#include "services/appserver/AppServerClient.h"
#include "support/Fixtures.h"

#include <fstream>

namespace tb::test {
namespace {

using namespace std::chrono_literals;

const std::string fakeServer = (fixturesDir() / "appserver/fake-app-server.sh").string();

struct FailureCase {
    const char* name;
    // The stand-in server's mode and reply; an empty binary is one the
    // look-up did not find.
    const char* mode;
    const char* reply;
    std::string binary;
    // What the server or the client said, kept in the developer log.
    const char* raw;
    const char* english;
    const char* chinese;
};

class CodexFailureTable : public ::testing::TestWithParam<FailureCase> {
protected:
    // The language is reset first because each case switches it. The app is then dropped so that
    // its children stop, and finally the test checks that stopped children were reaped under the
    // harness clock.
    void TearDown() override {
        ActiveLanguage::set(Language::english);
        harness.app.reset();
        EXPECT_TRUE(reapStoppedChildren(harness.clock));
    }

    // The environment lambda copies the case, so it does not depend on the caller's reference, and
    // it puts the three TB_FAKE_APP_SERVER_* variables over the current process environment.
    // Binary resolution always yields nothing, so an empty binary selects the constructor without
    // a path, and the not_found row expects "codex binary not found in PATH". A non-empty binary
    // is passed to the client as its path, with the same 15-second timeout.
    std::shared_ptr<AppServerClient> client(const FailureCase& c) {
        AppServerClient::Context context;
        context.environment = [this, c] {
            Environment environment = ProcessEnvironment::current();
            environment["TB_FAKE_APP_SERVER_MODE"] = c.mode;
            environment["TB_FAKE_APP_SERVER_REPLY"] = c.reply;
            environment["TB_FAKE_APP_SERVER_LOG"] = requestLog().string();
            return environment;
        };
        context.arguments = [] {
            return Arguments{};
        };
        context.clock = &harness.clock;
        context.loginShellPath = []() -> QCoro::Task<std::optional<std::string>> {
            co_return std::optional<std::string>("/usr/bin:/bin");
        };
        context.resolveBinary = []() -> QCoro::Task<std::optional<std::string>> {
            co_return std::nullopt;
        };
        if (c.binary.empty()) {
            return std::make_shared<AppServerClient>(15s, context);
        }
        return std::make_shared<AppServerClient>(c.binary, 15s, context);
    }

    std::filesystem::path requestLog() const { return harness.temp.path() / "requests.jsonl"; }

    // A missing file opens as a failed stream and counts 0 lines, which is the count before the
    // server has logged anything.
    std::size_t requestsSeen() const {
        std::ifstream log(requestLog());
        std::size_t lines = 0;
        for (std::string line; std::getline(log, line);) {
            ++lines;
        }
        return lines;
    }

    AppHarness harness;
};

// A manual refresh through the application's poller and the real client
// over a stand-in `codex app-server`: the popover and the dashboard read a
// sentence in the user's language that says what to do, and the developer
// log keeps what the server said.
TEST_P(CodexFailureTable, AKnownFailureIsSaidInTheUsersLanguage) {
    const auto& c = GetParam();
    harness.realCodexPoller = true;
    harness.appServer = client(c);
    harness.onboard({"codex"});
    auto& app = harness.make();
    app.startBackgroundPolling();
    AppHarness::drain();
    ASSERT_TRUE(app.hasCodexPoller());

    // One app serves both languages, so the counts are taken before each refresh, and each wait is
    // for one more than before rather than for an absolute number.
    for (const auto language : {Language::english, Language::simplifiedChinese}) {
        ActiveLanguage::set(language);
        const std::size_t seenBefore = requestsSeen();
        const int failuresBefore = harness.count("ratelimits.refresh.fail");
        app.refreshRateLimits(std::nullopt, "manual", nullptr, true);
        // The test first waits until the server has logged a new request, which ensures the client
        // is already waiting when the fake clock jumps by the 15 seconds given to its constructor.
        if (std::string(c.mode) == "silent") {
            // The server has the greeting and says nothing: the client's own
            // deadline ends the wait.
            ASSERT_TRUE(AppHarness::waitFor([&] { return requestsSeen() > seenBefore; }));
            harness.clock.advance(15s);
        }
        ASSERT_TRUE(
            AppHarness::waitFor([&] { return harness.count("ratelimits.refresh.fail") > failuresBefore; }));
        const auto failure = harness.last("ratelimits.refresh.fail");
        ASSERT_TRUE(failure->message);
        // The raw text is matched as a substring, so the too_old row needs only the code and
        // "method not found", and the unreadable row only the field name usedPercent.
        EXPECT_NE(failure->message->find(c.raw), std::string::npos) << *failure->message;
        ASSERT_TRUE(app.lastError());
        // The shown error is compared whole, against the sentence for the language set in this
        // pass.
        EXPECT_EQ(*app.lastError(), language == Language::english ? c.english : c.chinese);
    }
}

// The last lambda turns each row's name into the test's suffix. The not_found and gone rows expect
// the same sentences, so a binary that was not found and one that fails to launch read alike to
// the user. In the "other" row the raw text is expected unchanged in both languages.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodexFailureTable,
    ::testing::Values(
        FailureCase{
            "not_signed_in", "reply",
            R"("error":{"code":-32600,"message":"codex account authentication required to read rate limits"})",
            fakeServer, "rpc error -32600: codex account authentication required to read rate limits",
            "Codex is not signed in. Run codex login in a terminal, then refresh to see live quotas.",
            "Codex 尚未登录。请在终端中运行 codex login，然后刷新以查看实时配额。"},
        FailureCase{"too_old", "reply",
                    R"("error":{"code":-32601,"message":"method not found: account/rateLimits/read"})",
                    fakeServer, "rpc error -32601: method not found",
                    "The installed codex CLI is too old to report live quotas. Update it (npm install -g "
                    "@openai/codex@latest), then refresh.",
                    "已安装的 codex CLI 版本过旧，无法提供实时配额。请更新它（npm install -g "
                    "@openai/codex@latest），然后刷新。"},
        FailureCase{
            "not_found", "reply", "", "", "codex binary not found in PATH",
            "The codex CLI was not found. Install it (npm install -g @openai/codex), then refresh to see "
            "live quotas.",
            "找不到 codex CLI。请安装它（npm install -g @openai/codex），然后刷新以查看实时配额。"},
        FailureCase{
            "gone", "reply", "", "/nonexistent/codex", "failed to launch codex app-server",
            "The codex CLI was not found. Install it (npm install -g @openai/codex), then refresh to see "
            "live quotas.",
            "找不到 codex CLI。请安装它（npm install -g @openai/codex），然后刷新以查看实时配额。"},
        FailureCase{
            "timed_out", "silent", "", fakeServer, "app-server did not respond in time",
            "Codex did not answer in time, so live quotas could not be read. The next refresh tries again.",
            "Codex 未及时响应，未能读取实时配额。下次刷新时会再试。"},
        // A server that ends before it answers the greeting is no old version.
        FailureCase{"ended", "reply", "", "/bin/false", "stream ended before id=init",
                    "The Codex app server ended before it answered, so live quotas could not be read. The next "
                    "refresh tries again.",
                    "Codex app server 在应答之前就结束了，未能读取实时配额。下次刷新时会再试。"},
        // A reply that is not what the call returns: the decoder's words stay in the developer log.
        FailureCase{"unreadable", "reply", R"("result":{"rateLimits":{"primary":{"usedPercent":"high"}}})",
                    fakeServer, "usedPercent",
                    "Codex sent live quotas that could not be read, so they were not updated. The next refresh "
                    "tries again.",
                    "Codex 返回的实时配额无法读取，因此没有更新。下次刷新时会再试。"},
        // Anything else is shown as it is.
        FailureCase{"other", "reply", R"("error":{"code":-32000,"message":"upstream exploded"})", fakeServer,
                    "rpc error -32000: upstream exploded", "rpc error -32000: upstream exploded",
                    "rpc error -32000: upstream exploded"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tb::test
