/*
 * Tests AppServerClient, which launches an app-server child process, sends it a JSON-RPC
 * initialize and then a rate-limit read over its pipes, and decodes the answer. A fixture shell
 * script plays the server and is steered through environment variables: a canned reply fragment, a
 * mode that changes how it answers, closes or hangs, and extra standard-error text. It appends
 * every request it receives to a JSON-lines log that the tests read back. The fixture gives each
 * client an injected clock, so timeouts and stop grace periods move only when a test advances it.
 * TearDown checks that every stopped child was reaped.
 */
#include "services/appserver/AppServerClient.h"

#include "core/appserver/JSONValueCoding.h"
#include "core/log/SystemLog.h"
#include "services/appserver/ChildProcessStopper.h"
#include "services/appserver/FakeServiceClock.h"
#include "support/Fixtures.h"
#include "support/ProcessTable.h"
#include "support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <QTimer>
#include <regex>
#include <sstream>

namespace tb {
namespace {

using namespace std::chrono_literals;
using ClientError = AppServerClient::ClientError;
using Kind = AppServerClient::ClientError::Kind;

// Turns a captured exception into its message for assertion output; a null pointer reads as "no
// error".
std::string describe(const std::exception_ptr& error) {
    if (!error) {
        return "no error";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Resolved once at static initialisation; it is the default binary for every client the fixture
// makes.
const std::string fakeServer = (tb::test::fixturesDir() / "appserver/fake-app-server.sh").string();

// Collects every system-log line written while it lives.
class LogCapture {
public:
    // Every system-log line passes through the mirror. The mutex guards lines_ between the
    // callback and the readers.
    LogCapture() {
        Log::setMirror([this](const std::string& category, SystemLogType, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(category + ": " + line);
        });
    }
    // Removing the mirror on destruction limits a capture to the scope it was declared in.
    ~LogCapture() { Log::setMirror({}); }
    // Returns a copy taken under the lock, so callers can iterate without holding it.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // A substring match, so tests can look for a fragment of a line without knowing its exact
    // prefix.
    bool contains(const std::string& text) {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class AppServerClientTest : public ::testing::Test {
protected:
    // Every test ends by checking that each child the client stopped has also been reaped.
    void TearDown() override { EXPECT_TRUE(test::reapStoppedChildren(clock)); }

    // Every client made here waits 15 s per reply and runs the fixture script unless a test names
    // another binary.
    AppServerClient client(Environment variables, std::string binary = fakeServer) {
        return AppServerClient(std::move(binary), 15s, context(std::move(variables)));
    }

    // Adds the request-log variable, so every child writes to this test's temporary folder.
    AppServerClient::Context context(Environment variables) {
        variables["TB_FAKE_APP_SERVER_LOG"] = requestLog().string();
        AppServerClient::Context context;
        // The variables are captured by value and laid over the current process environment each
        // time the client asks, so a test value replaces an inherited one with the same name.
        context.environment = [variables] {
            Environment environment = ProcessEnvironment::current();
            for (const auto& [name, value] : variables) {
                environment[name] = value;
            }
            return environment;
        };
        context.arguments = [] {
            return Arguments{};
        };
        // The client gets a pointer to the fixture's clock, which outlives every client a test
        // makes.
        context.clock = &clock;
        // The closure lives in the client, so its copy outlives the call.
        context.loginShellPath = [path = loginShellPath]() -> QCoro::Task<std::optional<std::string>> {
            // The closure takes loginShellPath when context() runs, so a test must set it before
            // making its client; the default empty optional stands for no login-shell path.
            co_return std::optional<std::string>(path);
        };
        return context;
    }

    // The script appends each request it receives to this file, one JSON object per line.
    std::filesystem::path requestLog() const { return dir.path() / "requests.jsonl"; }

    // A shim in front of the stand-in server, as version managers install
    // them: it runs the server as its own child instead of exec'ing it and
    // writes its process id to `wrapperPidFile`. With
    // TB_WRAPPER_IGNORES_TERM set it ignores SIGTERM, and so does the server
    // it starts.
    std::string wrapper() const {
        const auto path = dir.path() / "codex-shim";
        // $$ is the shim's own process id. The trap line runs only when the variable is non-empty,
        // so an empty value behaves as unset.
        std::ofstream(path) << "#!/bin/sh\n"
                            << "echo $$ > '" << wrapperPidFile().string() << "'\n"
                            << "[ -n \"$TB_WRAPPER_IGNORES_TERM\" ] && trap '' TERM\n"
                            << "'" << fakeServer << "' \"$@\"\n";
        // owner_all includes execute permission, so the client can run the shim.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    std::filesystem::path wrapperPidFile() const { return dir.path() / "wrapper.pid"; }
    // Returns 0 while the file is missing or empty, because the failed read leaves pid at its
    // initial value.
    pid_t wrapperPid() const {
        pid_t pid = 0;
        std::ifstream(wrapperPidFile()) >> pid;
        return pid;
    }

    // A missing log yields an empty vector, which tests use to prove that no child ever ran.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream file(requestLog());
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Runs the event loop until the outcome completes and fails the assertion if the guard of
    // processEventsUntil runs out first.
    template <class T> void finish(const std::shared_ptr<test::TaskOutcome<T>>& outcome) {
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    }

    // Signal 0 only checks that the pid exists, so a zombie that was never reaped still counts as
    // running.
    static bool isRunning(std::int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

    // Counts the open descriptors through /proc. The iterator's own descriptor is counted in both
    // readings, so it cancels out when two counts are compared.
    static std::size_t openDescriptors() {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            ++count;
        }
        return count;
    }

    test::TempDir dir;
    test::FakeServiceClock clock;
    // Empty by default, so the login shell contributes nothing to the child's search path.
    std::optional<std::string> loginShellPath;
};

TEST_F(AppServerClientTest, ReadsTheLimitsPastNotificationsOtherIdsAndNoise) {
    // The reply variable holds only a fragment of the response object; the script adds the rest
    // around it.
    auto reader = client({{"TB_FAKE_APP_SERVER_REPLY",
                           R"("result":{"planType":"plus","rateLimits":{"primary":{"usedPercent":12.5,)"
                           R"("windowDurationMins":300,"resetsAt":1750000000}}})"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    ASSERT_TRUE(outcome->value) << (outcome->error ? "failed" : "");
    EXPECT_EQ(outcome->value->planType, "plus");
    // The 300-minute window arrives as 18000 seconds, and the percentage and reset time pass
    // through unchanged.
    EXPECT_EQ(outcome->value->rateLimit->primaryWindow, (RateLimitWindow{12.5, 18000, 1750000000}));

    auto lines = requests();
    // Exactly two requests: initialize, then the rate-limit call.
    ASSERT_EQ(lines.size(), 2u);
    // Both sides are parsed before comparing, so key order and whitespace in the sent line don't
    // matter.
    EXPECT_EQ(nlohmann::json::parse(lines[0]), nlohmann::json::parse(R"({"jsonrpc":"2.0","id":"init",
        "method":"initialize","params":{"clientInfo":{"name":"lanternfen","version":"0.1.0"},
        "protocolVersion":"0.1.0","capabilities":{}}})"));
    auto call = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(call["method"], "account/rateLimits/read");
    EXPECT_EQ(call["params"], nlohmann::json::object());
    EXPECT_EQ(call["jsonrpc"], "2.0");
    // The call's id is "call-" followed by eight uppercase hex digits, while initialize always
    // uses "init".
    EXPECT_TRUE(std::regex_match(call["id"].get<std::string>(), std::regex("call-[0-9A-F]{8}")));
}

TEST_F(AppServerClientTest, TheChildSearchesTheInstallFoldersAndTheLoginShellsPath) {
    loginShellPath = "/login/bin:/usr/bin";
    auto reader = client({{"TB_FAKE_APP_SERVER_REPLY", R"("result":{"planType":"@PATH@"})"},
                          {"HOME", "/home/someone"},
                          {"PATH", "/usr/bin:/bin"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    ASSERT_TRUE(outcome->value);
    // @PATH@ echoes the child's PATH: fixed install folders first, then folders under HOME, then
    // the login shell's path, then the inherited one. /usr/bin, present in both of the last two,
    // appears only once.
    EXPECT_EQ(outcome->value->planType,
              "/opt/homebrew/bin:/usr/local/bin:/home/someone/.npm-global/bin:"
              "/home/someone/.local/bin:/home/someone/.cargo/bin:/home/someone/.bun/bin:"
              "/login/bin:/usr/bin:/bin");
}

TEST_F(AppServerClientTest, ErrorRepliesAreSalvagedOnlyWhenTheBodyHoldsLimits) {
    struct Case {
        const char* name;
        const char* reply;
        std::optional<Kind> kind;
        std::string description;
    };
    // Salvage looks for body= inside error.message. A balanced object with a rate-limit key is
    // decoded as if it were the result. A body without that key, or with unbalanced braces, leaves
    // the rpc error as it was. A body with the key but the wrong shape fails decoding with a path
    // into result.
    const std::vector<Case> cases = {
        {"salvaged limits",
         R"("error":{"code":-32603,"message":"upstream said body={\"rate_limit\":{\"primary_window\":)"
         R"({\"used_percent\":90,\"limit_window_seconds\":18000,\"reset_at\":5}}} end"})",
         std::nullopt, ""},
        {"a quoted 429 body is no reading",
         R"("error":{"code":-32603,"message":"HTTP 429 Too Many Requests body={\"error\":)"
         R"({\"message\":\"slow down\"}}"})",
         Kind::rpcError,
         R"(rpc error -32603: HTTP 429 Too Many Requests body={"error":{"message":"slow down"}})"},
        {"undecodable body", R"("error":{"code":1,"message":"body={\"rateLimits\":5}"})",
         Kind::decodingFailed,
         "failed to decode response: salvaged body from error.message but failed to decode: "
         "result.rateLimits: "
         "expected an object"},
        {"no body", R"("error":{"code":-32600,"message":"codex account authentication required"})",
         Kind::rpcError, "rpc error -32600: codex account authentication required"},
        {"unbalanced body", R"("error":{"code":7,"message":"body={\"a\":{}"})", Kind::rpcError,
         R"(rpc error 7: body={"a":{})"},
        {"neither result nor error", R"("other":1)", Kind::malformedResponse,
         "malformed app-server response: missing both result and error"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags every failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        auto reader = client({{"TB_FAKE_APP_SERVER_REPLY", c.reply}});
        auto outcome = test::start(reader.readRateLimits());
        finish(outcome);
        // A case without a kind expects a successful salvage, with the snake_case fields of the
        // embedded body read as 90 percent, 18000 s and reset 5.
        if (!c.kind) {
            ASSERT_TRUE(outcome->value);
            EXPECT_EQ(outcome->value->rateLimit->primaryWindow, (RateLimitWindow{90, 18000, 5}));
            continue;
        }
        auto error = outcome->errorAs<ClientError>();
        ASSERT_TRUE(error) << describe(outcome->error);
        EXPECT_EQ(error->kind(), *c.kind);
        // The whole message is compared, so the code, the text and the quoted body must all be
        // kept as received.
        EXPECT_EQ(std::string(error->what()), c.description);
    }
}

TEST_F(AppServerClientTest, AReplyToTheCallThatCannotBeDecodedFailsAtOnce) {
    struct Case {
        const char* reply;
        const char* fault;
    };
    // In each case the error member is present but cannot be decoded, which fails the reply to the
    // call at once instead of waiting for another line.
    const std::vector<Case> cases = {
        {R"("error":{"message":"no code"})", R"(response.error: missing "code")"},
        {R"("error":{"code":1.5,"message":"m"})", "response.error.code: expected a whole number"},
        {R"("error":"busy")", "response.error: expected an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        auto reader = client({{"TB_FAKE_APP_SERVER_REPLY", c.reply}});
        auto outcome = test::start(reader.readRateLimits());
        // No clock advance: the 15 s wait never runs out.
        finish(outcome);
        auto error = outcome->errorAs<ClientError>();
        ASSERT_TRUE(error) << describe(outcome->error);
        EXPECT_EQ(error->kind(), Kind::malformedResponse);
        // The hex part of the id differs from run to run, so only the prefix and the decoder's
        // trailing fault text are compared.
        const std::string prefix = "malformed app-server response: undecodable reply to id=call-";
        const std::string text = error->what();
        EXPECT_EQ(text.substr(0, prefix.size()), prefix);
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.fault)), c.fault) << text;
    }
}

TEST_F(AppServerClientTest, RpcErrorCarriesTheServersErrorUnchanged) {
    auto reader =
        client({{"TB_FAKE_APP_SERVER_REPLY", R"("error":{"code":429,"message":"m","data":{"x":[1]}})"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    auto error = outcome->errorAs<ClientError>();
    ASSERT_TRUE(error && error->rpc()) << describe(outcome->error);
    EXPECT_EQ(*error->rpc(), (JSONRPCError{429, "m", JSONValueCoding::parse(R"({"x":[1]})")}));
}

TEST_F(AppServerClientTest, AResultThatIsNoPayloadFailsWithTheDecodersError) {
    auto reader = client({{"TB_FAKE_APP_SERVER_REPLY", R"("result":{"planType":7})"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    // A result that decodes to the wrong type surfaces as the decoder's own JSONDecodingError, not
    // as a ClientError.
    EXPECT_TRUE(outcome->errorAs<JSONDecodingError>());
}

TEST_F(AppServerClientTest, InitializeErrorStopsBeforeTheCall) {
    auto reader = client({{"TB_FAKE_APP_SERVER_MODE", "init-error"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    auto error = outcome->errorAs<ClientError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), "initialize failed: not ready");
    // Only initialize was logged, so the client never sent the call after initialize failed.
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(AppServerClientTest, AChildThatExitsAfterInitializeEndsTheStream) {
    auto reader = client({{"TB_FAKE_APP_SERVER_MODE", "exit-after-init"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    auto error = outcome->errorAs<ClientError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::malformedResponse);
    // When the child exits, the end of its output fails the pending call at once, naming the id
    // that went unanswered.
    EXPECT_TRUE(
        std::regex_match(error->what(), std::regex("malformed app-server response: stream ended before "
                                                   "id=call-[0-9A-F]{8}")));
}

TEST_F(AppServerClientTest, AChildThatClosesItsOutputButRunsOnFailsTheWaitAtOnce) {
    struct Case {
        const char* mode;
        const char* id;
    };
    // One mode closes the output before answering initialize, the other after answering it, so the
    // unanswered id is "init" in the first and a call id in the second.
    const std::vector<Case> cases = {
        {"close-output", "init"},
        {"close-after-init", "call-[0-9A-F]{8}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        LogCapture log;
        // Counted before the client exists, so the count after reaping must come back to exactly
        // this number.
        const std::size_t descriptorsBefore = openDescriptors();
        auto reader = client({{"TB_FAKE_APP_SERVER_MODE", c.mode}});
        auto outcome = test::start(reader.readRateLimits());
        // The clock stays put and the child sleeps far past the guard of
        // `finish`: only the end of its output can end the wait.
        finish(outcome);
        auto error = outcome->errorAs<ClientError>();
        ASSERT_TRUE(error) << describe(outcome->error);
        EXPECT_EQ(error->kind(), Kind::malformedResponse);
        EXPECT_TRUE(std::regex_match(
            error->what(),
            std::regex(std::string("malformed app-server response: stream ended before id=") + c.id)))
            << error->what();
        EXPECT_EQ(requests().size(), 1u);
        // The client also logs that the output ended early, along with the id it was waiting for.
        EXPECT_TRUE(log.contains(" output ended before id="));
        // The child, still running, is stopped and reaped, and no end of
        // its pipes stays open here.
        EXPECT_TRUE(test::reapStoppedChildren(clock));
        // Every pipe end the client opened for this child is closed again once the child is
        // reaped.
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
        // The log is removed so the next case counts its own requests from zero.
        std::filesystem::remove(requestLog());
    }
}

TEST_F(AppServerClientTest, TheChildHoldsItsOutputPipeOnlyAsItsStandardOutput) {
    // Neither end may reach the program under another descriptor: a stray
    // copy of the writing end would keep the stream from ever ending.
    auto reader = client({{"TB_FAKE_APP_SERVER_REPLY", R"("result":{"planType":"@OUTPUT_COPIES@"})"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    ASSERT_TRUE(outcome->value) << describe(outcome->error);
    // @OUTPUT_COPIES@ becomes the number of the child's descriptors that lead to the output pipe;
    // 1 means only its standard output.
    EXPECT_EQ(outcome->value->planType, "1");
}

TEST_F(AppServerClientTest, ACancelledReadStopsWaitingForASilentChild) {
    auto reader = client({{"TB_FAKE_APP_SERVER_MODE", "silent"}});
    auto stop = std::make_shared<CancellationFlag>();
    auto outcome = test::start(reader.readRateLimits(stop));
    // Waiting for the logged initialize ensures the read is in flight before it is cancelled.
    ASSERT_TRUE(test::processEventsUntil([&] { return requests().size() == 1; }));
    EXPECT_FALSE(outcome->done);
    // Cancelling ends the wait without any clock advance, and the read fails with a ClientError.
    stop->cancel();
    finish(outcome);
    EXPECT_TRUE(outcome->errorAs<ClientError>());
}

TEST_F(AppServerClientTest, EachWaitHasItsOwnTimeout) {
    {
        auto reader = client({{"TB_FAKE_APP_SERVER_MODE", "silent"}});
        auto outcome = test::start(reader.readRateLimits());
        ASSERT_TRUE(test::processEventsUntil([&] { return requests().size() == 1; }));
        // One pending timer: the wait for the initialize reply.
        EXPECT_EQ(clock.pendingCount(), 1);
        // 14'999 ms is 1 ms short of the 15 s timeout; the last 1 ms makes it fire.
        clock.advance(14'999ms);
        EXPECT_FALSE(outcome->done);
        clock.advance(1ms);
        finish(outcome);
        auto error = outcome->errorAs<ClientError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(std::string(error->what()), "app-server did not respond in time");
        // The call was never sent, since initialize never got an answer.
        EXPECT_EQ(requests().size(), 1u);
    }
    {
        // init-only answers initialize but never the call, so the second wait is the one that runs
        // out.
        auto reader = client({{"TB_FAKE_APP_SERVER_MODE", "init-only"}});
        auto outcome = test::start(reader.readRateLimits());
        // Once initialize is answered its wait is gone and the call has a
        // whole wait of its own. (When the answer is read, compared with the
        // fake clock, depends on the machine's load, so the test does not
        // move the clock before it.)
        ASSERT_TRUE(test::processEventsUntil([&] { return requests().size() == 2; }));
        ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingCount() == 1; }));
        // The call's wait is a full 15 s, not whatever remained of the first one.
        EXPECT_EQ(clock.latestPendingDelay(), std::optional<ServiceClock::Duration>(15s));
        clock.advance(14s);
        EXPECT_FALSE(outcome->done);
        clock.advance(1s);
        finish(outcome);
        auto error = outcome->errorAs<ClientError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::timeout);
        EXPECT_EQ(requests().size(), 2u);
    }
}

TEST_F(AppServerClientTest, OverlappingCallsEachGetTheirOwnChild) {
    auto reader = client({{"TB_FAKE_APP_SERVER_REPLY", R"("result":{"planType":"pid-@PID@"})"}});
    auto first = test::start(reader.readRateLimits());
    auto second = test::start(reader.readRateLimits());
    finish(first);
    finish(second);
    ASSERT_TRUE(first->value && second->value) << describe(first->error) << " / " << describe(second->error);
    // The @PID@ placeholder shows two distinct children served the two reads.
    EXPECT_NE(first->value->planType, second->value->planType);
    // Four requests: an initialize and a call for each child.
    EXPECT_EQ(requests().size(), 4u);
}

TEST_F(AppServerClientTest, LaunchFailsForMissingFilesAndNeverRunsARelativePath) {
    LogCapture log;
    // A `codex` in the working folder must not run in place of a missing one.
    // The working folder is this test's own, never one other tests share.
    struct WorkingFolder {
        // Restores the previous working folder on scope exit, even when an assertion ends the test
        // early.
        std::filesystem::path previous = std::filesystem::current_path();
        explicit WorkingFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
        ~WorkingFolder() { std::filesystem::current_path(previous); }
    } workingFolder(dir.path());
    // A copy of the script under the bare name makes the relative-path case a real trap: running
    // "codex" by path search would find it.
    std::filesystem::copy_file(fakeServer, dir.path() / "codex");
    struct Case {
        std::string binary;
        std::string description;
    };
    // A relative name is refused before any search. A missing absolute path also fails to launch,
    // with a message the test does not pin.
    const std::vector<Case> cases = {
        {"codex", R"(failed to launch codex app-server: not an absolute executable path: "codex")"},
        {"/nonexistent/codex", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binary);
        auto reader = client({{"TB_FAKE_APP_SERVER_REPLY", R"("result":{})"}}, c.binary);
        auto outcome = test::start(reader.readRateLimits());
        finish(outcome);
        auto error = outcome->errorAs<ClientError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::launchFailed);
        if (!c.description.empty()) {
            EXPECT_EQ(std::string(error->what()), c.description);
        }
    }
    // No request log exists, so the script never ran in either case.
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(log.contains("appserver: launch failed: "));
}

TEST_F(AppServerClientTest, AClientMadeWithoutABinaryLooksItUpAtItsFirstCallOnly) {
    struct Case {
        const char* name;
        std::function<std::optional<std::string>()> lookUp;
        std::optional<Kind> kind;
        int lookUpsForTwoCalls;
    };
    // A found binary and a failed search are both remembered, so two calls make one look-up. A
    // look-up that throws is not remembered and runs again on the second call.
    const std::vector<Case> cases = {
        {"found", [] { return std::optional(fakeServer); }, std::nullopt, 1},
        {"nothing found", [] { return std::optional<std::string>(); }, Kind::binaryNotFound, 1},
        // A look-up that throws fails the call, never hangs it, and is asked again.
        {"look-up fails", []() -> std::optional<std::string> { throw std::runtime_error("no shell"); },
         Kind::binaryNotFound, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lookUps = std::make_shared<int>(0);
        auto settings = context({{"TB_FAKE_APP_SERVER_REPLY", R"("result":{"planType":"plus"})"}});
        // lookUps is shared, so the closure copied into the client still updates the count this
        // test reads.
        settings.resolveBinary = [lookUps, lookUp = c.lookUp]() -> QCoro::Task<std::optional<std::string>> {
            ++*lookUps;
            co_return lookUp();
        };
        // This constructor takes no binary, so the path comes from resolveBinary on the first
        // call.
        AppServerClient reader(15s, std::move(settings));
        EXPECT_EQ(*lookUps, 0); // making the client asks nothing
        for (int call = 0; call < 2; ++call) {
            auto outcome = test::start(reader.readRateLimits());
            finish(outcome);
            if (!c.kind) {
                ASSERT_TRUE(outcome->value) << describe(outcome->error);
                EXPECT_EQ(outcome->value->planType, "plus");
                continue;
            }
            auto error = outcome->errorAs<ClientError>();
            ASSERT_TRUE(error) << describe(outcome->error);
            EXPECT_EQ(error->kind(), *c.kind);
            EXPECT_STREQ(error->what(), "codex binary not found in PATH");
        }
        EXPECT_EQ(*lookUps, c.lookUpsForTwoCalls);
        // binaryPath stays empty unless a look-up found the binary.
        EXPECT_EQ(reader.binaryPath(), c.kind ? "" : fakeServer);
    }
}

TEST_F(AppServerClientTest, TheLoginShellsPathIsLookedUpOnceAndEveryCallerGetsIt) {
    const auto runs = dir.path() / "runs";
    const auto shell = dir.path() / "login-shell";
    // The script appends one line to `runs` each time it runs and prints the path without a
    // trailing newline.
    std::ofstream(shell) << "#!/bin/sh\necho run >>'" << runs.string() << "'\nprintf /login/bin:/usr/bin\n";
    std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
    ::setenv("SHELL", shell.c_str(), 1);
    // Two at once, then two more once it is known.
    auto first = test::start(AppServerClient::loginShellPATH(clock));
    // Both start before either finishes, so the second must join the first one's pending look-up
    // instead of running the shell again.
    auto second = test::start(AppServerClient::loginShellPATH(clock));
    finish(first);
    finish(second);
    auto third = test::start(AppServerClient::loginShellPATH(clock));
    auto fourth = test::start(AppServerClient::loginShellPATH(clock));
    finish(third);
    finish(fourth);
    // All four callers, the two that waited together and the two that came later, get the same
    // path.
    for (const auto& outcome : {first, second, third, fourth}) {
        ASSERT_TRUE(outcome->value);
        EXPECT_EQ(*outcome->value, std::optional<std::string>("/login/bin:/usr/bin"));
    }
    std::ifstream log(runs);
    int count = 0;
    for (std::string line; std::getline(log, line);) {
        ++count;
    }
    // One line in `runs` means the shell ran once for all four callers.
    EXPECT_EQ(count, 1);
}

TEST_F(AppServerClientTest, LocalQAModeStartsNoChild) {
    // The QA variable is read from the injected environment, not from the test process's own.
    auto reader = client({{"TALLYBROOK_QA_MODE", "1"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    auto error = outcome->errorAs<ClientError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), "codex app-server is disabled in local QA");
    // No request log, so no child was started.
    EXPECT_FALSE(std::filesystem::exists(requestLog()));
}

TEST_F(AppServerClientTest, AChildIgnoringSIGTERMIsKilledAfterTwentyChecks) {
    LogCapture log;
    // ignore-term answers and then keeps running with SIGTERM ignored, so the client must escalate
    // when it stops it.
    auto reader = client({{"TB_FAKE_APP_SERVER_MODE", "ignore-term"},
                          {"TB_FAKE_APP_SERVER_REPLY", R"("result":{"planType":"@PID@"})"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    ASSERT_TRUE(outcome->value);
    // The reply carries the child's pid in place of the plan type.
    const std::int64_t pid = std::stoll(*outcome->value->planType);
    // Nineteen 100 ms steps, 1.9 s in all, stay below the twentieth check that triggers the kill.
    for (int check = 1; check < 20; ++check) {
        clock.advance(100ms);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(isRunning(pid));
    // The twentieth step reaches the kill, and the pid disappears.
    clock.advance(100ms);
    EXPECT_TRUE(test::processEventsUntil([&] { return !isRunning(pid); }));
    EXPECT_TRUE(log.contains("sending SIGKILL"));
}

TEST_F(AppServerClientTest, AChildThatHonoursSIGTERMGetsNoKill) {
    LogCapture log;
    // hold keeps the child alive after it replies, until a SIGTERM ends it.
    auto reader = client({{"TB_FAKE_APP_SERVER_MODE", "hold"},
                          {"TB_FAKE_APP_SERVER_REPLY", R"("result":{"planType":"@PID@"})"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    ASSERT_TRUE(outcome->value);
    const std::int64_t pid = std::stoll(*outcome->value->planType);
    EXPECT_TRUE(test::processEventsUntil([&] { return !isRunning(pid); }));
    // Three seconds is past the twenty 100 ms checks, so any leftover escalation would have logged
    // by now.
    clock.advance(3s);
    EXPECT_FALSE(log.contains("sending SIGKILL"));
}

TEST_F(AppServerClientTest, AServerBehindAWrapperThatDoesNotExecItIsStoppedWithTheWrapper) {
    const std::string shim = wrapper();
    for (const char* mode : {"hold", "ignore-term"}) {
        SCOPED_TRACE(mode);
        auto reader = client({{"TB_FAKE_APP_SERVER_MODE", mode},
                              {"TB_FAKE_APP_SERVER_REPLY", R"("result":{"planType":"@PID@"})"}},
                             shim);
        auto outcome = test::start(reader.readRateLimits());
        finish(outcome);
        ASSERT_TRUE(outcome->value) << describe(outcome->error);
        // The server's pid from the reply differs from the shim's, which shows the shim started it
        // as a separate child.
        const auto server = static_cast<pid_t>(std::stol(*outcome->value->planType));
        const pid_t shimPid = wrapperPid();
        ASSERT_GT(shimPid, 0);
        ASSERT_NE(server, shimPid);
        // Stopping the shim must also end the server under it, including in the mode where the
        // server ignores SIGTERM.
        ASSERT_TRUE(test::reapStoppedChildren(clock));
        EXPECT_FALSE(test::processRuns(server));
        EXPECT_FALSE(test::processRuns(shimPid));
        // Nothing is left in the process group whose id is the shim's pid.
        EXPECT_TRUE(test::runningMembersOf(shimPid).empty());
    }
}

TEST_F(AppServerClientTest, AHungRequestsProcessesEndWhenTheClientGoesOrTheApplicationQuits) {
    struct Case {
        const char* name;
        bool quit;
        bool ignoresTerm;
    };
    const std::vector<Case> cases = {
        {"client destroyed", false, false},
        {"client destroyed, SIGTERM ignored", false, true},
        {"application quits", true, false},
        {"application quits, SIGTERM ignored", true, true},
    };
    const std::string shim = wrapper();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the previous case are removed, so the wait below sees this case's shim and
        // request.
        std::filesystem::remove(wrapperPidFile());
        std::filesystem::remove(requestLog());
        // Held in a unique_ptr so the client can be destroyed while its request is still pending.
        auto reader = std::make_unique<AppServerClient>(
            shim, 15s,
            context({{"TB_FAKE_APP_SERVER_MODE", "silent"},
                     {"TB_WRAPPER_IGNORES_TERM", c.ignoresTerm ? "1" : ""}}));
        auto outcome = test::start(reader->readRateLimits());
        // The server has the request and will never answer it.
        ASSERT_TRUE(test::processEventsUntil([&] { return !requests().empty() && wrapperPid() > 0; }));
        const pid_t group = wrapperPid();
        // The shim and the server it runs (the server's own short-lived
        // helpers may come and go).
        const std::vector<pid_t> started = test::runningTreeOf(group);
        // At least the shim and the server must be running at this point.
        ASSERT_GE(started.size(), 2u) << test::describeProcesses(started);
        // Builds a process listing for failure messages, from both the original members and any
        // current members of the group.
        const auto leftOver = [&] {
            std::vector<pid_t> all = started;
            for (const pid_t member : test::runningMembersOf(group)) {
                all.push_back(member);
            }
            return "group " + std::to_string(group) + ":\n" + test::describeProcesses(all);
        };
        // Only the processes present at the start are checked here; later helpers are covered by
        // noMemberRuns.
        const auto noneRuns = [&started] {
            return std::none_of(started.begin(), started.end(), test::processRuns);
        };
        // A helper the group's signal reached is gone a moment later: the
        // kernel ends a killed process on its own time.
        const auto noMemberRuns = [group] { return test::runningMembersOf(group).empty(); };
        if (c.quit) {
            // The application's own quit: the event loop ends and no clock
            // moves.
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
            QCoreApplication::exec();
            EXPECT_TRUE(noneRuns()) << leftOver();
            EXPECT_TRUE(test::processEventsUntil(noMemberRuns)) << leftOver();
        } else {
            // Destroying the client must stop its hung child.
            reader.reset();
            // Long enough for SIGKILL after an ignored SIGTERM, far short of
            // the request's own timeout.
            std::chrono::milliseconds advanced{0};
            EXPECT_TRUE(test::processEventsUntil(
                [&] {
                    if (noneRuns()) {
                        return true;
                    }
                    // The clock moves in 100 ms steps, up to 3 s in total, enough for SIGKILL to
                    // follow an ignored SIGTERM.
                    if (advanced < 3s) {
                        clock.advance(100ms);
                        advanced += 100ms;
                    }
                    return false;
                }))
                << leftOver();
            EXPECT_TRUE(test::processEventsUntil(noMemberRuns)) << leftOver();
        }
        // The pending read still completes, and it completes without a value.
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; })) << leftOver();
        EXPECT_FALSE(outcome->value);
        ASSERT_TRUE(test::reapStoppedChildren(clock))
            << ChildProcessStopper::pendingCount() << " stopped children not reaped; " << leftOver();
    }
}

TEST_F(AppServerClientTest, StandardErrorLinesAreRedactedAndAnUnterminatedOneIsDropped) {
    LogCapture log;
    // Four pieces: a line with a token, an empty line, an authorization header, and a tail with no
    // newline.
    auto reader =
        client({{"TB_FAKE_APP_SERVER_STDERR",
                 "warning access_token=sekrit-123 seen\n\nAuthorization: Bearer abc.def\ntail-unended"},
                {"TB_FAKE_APP_SERVER_REPLY", R"("result":{})"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    // Standard error is read apart from the reply, so the test waits for the header line and
    // prints every captured line if it never shows up.
    ASSERT_TRUE(test::processEventsUntil([&] { return log.contains("Bearer"); })) << [&] {
        std::string all;
        for (const auto& line : log.lines()) {
            all += line + "\n";
        }
        return all;
    }();
    EXPECT_TRUE(log.contains("appserver: stderr: warning access_token=<redacted> seen"));
    EXPECT_TRUE(log.contains("appserver: stderr: Authorization: Bearer <redacted>"));
    // No line contains either secret or the unterminated tail, which is dropped rather than logged
    // when the child ends.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("sekrit-123"), std::string::npos) << line;
        EXPECT_EQ(line.find("abc.def"), std::string::npos) << line;
        EXPECT_EQ(line.find("tail-unended"), std::string::npos) << line;
    }
}

// A child that floods its standard error, in the colours of the real CLI:
// the first 20 lines reach the logs without their escape codes, the rest
// only as one count, once the interval has passed or once the child is gone.
TEST_F(AppServerClientTest, AFloodOfStandardErrorIsLoggedAtABoundedRateWithoutTerminalEscapes) {
    struct Case {
        const char* name;
        const char* mode;
        // The clock moves past the interval while the child still runs.
        bool intervalPasses;
    };
    const std::vector<Case> cases = {
        {"reported when the interval ends", "ignore-term", true},
        {"reported when the child is gone", "reply", false},
    };
    std::string flood;
    // 500 lines with terminal colour escapes around the timestamp, the level and the source.
    for (int line = 1; line <= 500; ++line) {
        flood +=
            "\x1b[2m2025-06-01T10:00:00.000Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mcodex_core\x1b[0m: line " +
            std::to_string(line) + "\n";
    }
    std::vector<std::string> expected;
    // Expected: the first 20 lines with their escapes removed, then one count of 500 − 20 = 480.
    for (int line = 1; line <= 20; ++line) {
        expected.push_back("appserver: stderr: 2025-06-01T10:00:00.000Z ERROR codex_core: line " +
                           std::to_string(line));
    }
    expected.push_back("appserver: stderr: 480 more lines not logged");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const auto standardErrorLines = [&log] {
            std::vector<std::string> lines;
            for (const std::string& line : log.lines()) {
                if (line.rfind("appserver: stderr: ", 0) == 0) {
                    lines.push_back(line);
                }
            }
            return lines;
        };
        auto reader = client({{"TB_FAKE_APP_SERVER_MODE", c.mode},
                              {"TB_FAKE_APP_SERVER_STDERR", flood},
                              {"TB_FAKE_APP_SERVER_REPLY", R"("result":{})"}});
        auto outcome = test::start(reader.readRateLimits());
        finish(outcome);
        ASSERT_TRUE(outcome->value) << describe(outcome->error);
        if (c.intervalPasses) {
            // Written before the reply, so in the pipe now: one pass reads
            // it. The child ignores SIGTERM and outlives the interval.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            // Before the interval passes, only the first 20 lines are logged.
            ASSERT_EQ(standardErrorLines().size(), 20u);
            // Moving 10 s passes the interval while the child still runs, which brings out the
            // count line.
            clock.advance(10s);
            EXPECT_EQ(standardErrorLines(), expected);
        }
        // In the reply case the count is logged only once the child is gone, so the comparison is
        // made after reaping.
        ASSERT_TRUE(test::reapStoppedChildren(clock));
        EXPECT_EQ(standardErrorLines(), expected);
        for (const std::string& line : log.lines()) {
            // No escape byte reaches any log line.
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        }
    }
}

// The shapes a secret takes when an agent prints an object, a header or a
// redirect on its standard error: none of the secrets reaches the log.
TEST_F(AppServerClientTest, EveryShapeOfASecretAChildPrintsIsRedacted) {
    // Each printed line is paired with the text its log line must hold. The whole cookie value is
    // replaced, and of the query parameters only session_id and code are redacted while state
    // stays.
    const std::vector<std::pair<std::string, std::string>> shapes = {
        {"{ access_token: 'S3CRET-A', token_type: 'Bearer' }",
         "{ access_token: '<redacted>', token_type: 'Bearer' }"},
        {"{'id_token': 'S3CRET-B', 'expires_in': 3600}", "{'id_token': '<redacted>', 'expires_in': 3600}"},
        {"headers { 'x-api-key': 'S3CRET-C' }", "headers { 'x-api-key': '<redacted>' }"},
        {"{ cookie: 'sid=S3CRET-D; theme=dark' }", "{ cookie: '<redacted>' }"},
        {R"({"clientSecret":"S3CRET-E","private_key":"S3CRET-F"})",
         R"({"clientSecret":"<redacted>","private_key":"<redacted>"})"},
        {"Authorization: Basic S3CRET-G", "Authorization: Basic <redacted>"},
        {"Proxy-Authorization: Basic S3CRET-H", "Proxy-Authorization: Basic <redacted>"},
        {"GET /cb?session_id=S3CRET-I&code=S3CRET-J&state=1",
         "GET /cb?session_id=<redacted>&code=<redacted>&state=1"},
    };
    std::string printed;
    for (const auto& [line, redacted] : shapes) {
        printed += line + "\n";
    }
    LogCapture log;
    auto reader =
        client({{"TB_FAKE_APP_SERVER_STDERR", printed}, {"TB_FAKE_APP_SERVER_REPLY", R"("result":{})"}});
    auto outcome = test::start(reader.readRateLimits());
    finish(outcome);
    // The wait is on the last line printed; the loop below then expects every earlier one.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return log.contains("appserver: stderr: " + shapes.back().second); }));
    for (const auto& [line, redacted] : shapes) {
        EXPECT_TRUE(log.contains("appserver: stderr: " + redacted)) << redacted;
    }
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("S3CRET"), std::string::npos) << line;
    }
}

// A child that floods its standard error (`yes`, here) without end: once the
// interval's lines are logged, the rest is drained in large pieces once per
// pause and only counted, so while the clock stands still nothing is read
// and the child waits on its full pipe instead of costing a core.
TEST_F(AppServerClientTest, AFloodingChildIsDrainedOncePerPauseAndOnlyCounted) {
    const auto pidFile = dir.path() / "flood.pid";
    const auto shim = dir.path() / "codex-flood";
    // The shim starts the flooder in the background on its own standard error, records the
    // flooder's pid from $!, then execs the server, so the server takes over the shim's pid.
    std::ofstream(shim) << "#!/bin/sh\n"
                        << "yes 'flood access_token=S3CRET-FLOOD' >&2 &\n"
                        << "echo $! > '" << pidFile.string() << "'\n"
                        << "exec '" << fakeServer << "' \"$@\"\n";
    std::filesystem::permissions(shim, std::filesystem::perms::owner_all);
    LogCapture log;
    const auto standardErrorLines = [&log] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("appserver: stderr: ", 0) == 0;
        });
    };
    auto reader = client({{"TB_FAKE_APP_SERVER_MODE", "silent"}}, shim.string());
    auto outcome = test::start(reader.readRateLimits());
    // At least the first 20 lines are logged before the test looks further.
    ASSERT_TRUE(test::processEventsUntil([&] { return standardErrorLines() >= 20; }));
    // The pid file can exist while still empty, so the wait is for it to have bytes.
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(pidFile, error) > 0 && !error;
        }));
    pid_t flooder = 0;
    std::ifstream(pidFile) >> flooder;
    ASSERT_GT(flooder, 0);
    // The bytes the flooding child has written so far.
    const auto written = [flooder] {
        std::ifstream io("/proc/" + std::to_string(flooder) + "/io");
        for (std::string name; io >> name;) {
            std::uint64_t value = 0;
            io >> value;
            if (name == "wchar:") {
                return value;
            }
        }
        return std::uint64_t(0);
    };
    // Stalled: a pass of the event loop reads nothing and the child writes no more.
    const auto stalled = [&] {
        const auto before = written();
        for (int pass = 0; pass < 5; ++pass) {
            QCoreApplication::processEvents();
        }
        return written() == before;
    };
    ASSERT_TRUE(test::processEventsUntil(stalled))
        << "the flood is read while the clock stands still";
    const auto stalledAt = written();
    // Only the 20 interval lines reached the log; everything after them is only counted.
    EXPECT_EQ(standardErrorLines(), 20);

    // Each pause ends with one drain of what the pipe holds.
    clock.advance(100ms);
    // One 100 ms step lets one drain run. That frees pipe space, so the flooder writes again
    // before stalling once more.
    ASSERT_TRUE(test::processEventsUntil([&] { return written() > stalledAt; }));
    ASSERT_TRUE(test::processEventsUntil(stalled));

    // Fifteen seconds ends the silent request's wait, so the read fails with a timeout.
    clock.advance(15s);
    finish(outcome);
    EXPECT_EQ(outcome->errorAs<ClientError>()->kind(), Kind::timeout);
    ASSERT_TRUE(test::reapStoppedChildren(clock));
    bool counted = false;
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("S3CRET"), std::string::npos) << line;
        // The flood ends in a count line with some number of unlogged lines, and no line holds the
        // secret.
        counted = counted ||
                  std::regex_search(line, std::regex("^appserver: stderr: [0-9]+ more lines not logged$"));
    }
    EXPECT_TRUE(counted);
}

TEST(AppServerClientRealPeerTest, AnAccountlessCodexAnswersWithTheAuthenticationError) {
    const char* binary = std::getenv("TB_TEST_CODEX_BINARY");
    // The test runs only when the variable names a binary.
    if (!binary || !*binary) {
        GTEST_SKIP() << "TB_TEST_CODEX_BINARY is not set: install the Codex CLI with `npm install --prefix "
                        "<dir> @openai/codex` and point it at <dir>/node_modules/.bin/codex";
    }
    // A temporary home with an empty config folder and the key variables removed leaves the child
    // with no credentials.
    test::TempDir home;
    std::filesystem::create_directories(home.path() / ".codex");
    AppServerClient::Context context;
    context.environment = [&home] {
        Environment environment = ProcessEnvironment::current();
        environment["HOME"] = home.path().string();
        environment["CODEX_HOME"] = (home.path() / ".codex").string();
        environment.erase("OPENAI_API_KEY");
        environment.erase("CODEX_API_KEY");
        return environment;
    };
    context.arguments = [] {
        return Arguments{};
    };
    // No login-shell path is added to the child's search path.
    context.loginShellPath = []() -> QCoro::Task<std::optional<std::string>> {
        co_return std::nullopt;
    };
    // Made absolute, because the client refuses a relative path.
    AppServerClient client(std::filesystem::absolute(binary).string(), 15s, std::move(context));
    auto outcome = test::start(client.readRateLimits());
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    // The real clock runs the stop; wait for the child to be gone.
    EXPECT_TRUE(test::processEventsUntil([] {
        // Deferred deletions are flushed on each pass so the stopper can finish, and the wait ends
        // when no stopped child is pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ChildProcessStopper::pendingCount() == 0;
    }));
    auto error = outcome->errorAs<ClientError>();
    ASSERT_TRUE(error) << "the read should fail without an account";
    ASSERT_EQ(error->kind(), Kind::rpcError) << error->what();
    // The server's own message is passed through unchanged in the rpc error.
    EXPECT_EQ(error->rpc()->message, "codex account authentication required to read rate limits");
}

} // namespace
} // namespace tb
