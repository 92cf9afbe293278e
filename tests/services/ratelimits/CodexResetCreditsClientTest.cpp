/*
 * Exercises CodexResetCreditsClient, which reads an access token and account id from auth.json in
 * the Codex home folder, asks a backend for the reset credits on offer, and turns the reply into a
 * CodexResetCreditsSnapshot. The fixture builds clients with the home lookup, folder-access grant,
 * environment, distribution channel and clock all injected. It records each folder access and each
 * stop of that access, and points the client at a LoopbackHttpServer. The tests follow the fetch
 * from refusals made before any request, through credential reading and header checks, to decoding
 * and error texts. They also check that the token never appears in a failure's kept text.
 */
#include "services/ratelimits/CodexResetCreditsClient.h"

#include "core/env/OutsideFile.h"
#include "core/env/SettingsDomain.h"
#include "core/log/SystemLog.h"
#include "core/models/ISO8601.h"
#include "services/appserver/FakeServiceClock.h"
#include "services/support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace tb {
namespace {

using FetchError = CodexResetCreditsClient::FetchError;
using Kind = CodexResetCreditsClient::FetchError::Kind;
using Time = std::chrono::system_clock::time_point;

// This is the fixed value returned by context.now, and every snapshot is expected to carry it as
// its capture time.
const Time capturedAt = *ISO8601::parse("2025-06-15T10:00:00Z");

class CodexResetCreditsClientTest : public ::testing::Test {
protected:
    // Each test starts with a valid auth.json holding token tok-123 and account acct-9. Tests that
    // need other credentials overwrite it through writeAuth.
    CodexResetCreditsClientTest() {
        std::filesystem::create_directories(codexHome());
        writeAuth(R"({"tokens":{"access_token":"tok-123","account_id":"acct-9"}})");
    }

    std::filesystem::path codexHome() const { return dir.path() / ".codex"; }
    void writeAuth(const std::string& text) { std::ofstream(codexHome() / "auth.json") << text; }

    // Builds a client whose collaborators are lambdas over fixture state. hasHome decides whether
    // a Codex home is found. Each grant of folder access appends the folder to accessedFolders and
    // returns a stop callback that counts into stops. The lambdas capture this, so a client must
    // not outlive the fixture.
    CodexResetCreditsClient client(QUrl endpoint, Environment environment = {},
                                   DistributionChannel channel = DistributionChannel::developerID,
                                   bool accessStarts = true) {
        CodexResetCreditsClient::Context context;
        context.environment = [environment] {
            return environment;
        };
        context.arguments = [] {
            return Arguments{};
        };
        context.distribution = [channel] {
            return channel;
        };
        context.now = [] {
            return capturedAt;
        };
        auto home = codexHome();
        return CodexResetCreditsClient(
            [home, this]() -> std::optional<std::filesystem::path> {
                return hasHome ? std::optional(home) : std::nullopt;
            },
            std::move(endpoint),
            [this, accessStarts](const std::filesystem::path& folder) {
                accessedFolders.push_back(folder);
                return CodexResetCreditsClient::FolderAccess{accessStarts, [this] {
                                                                 ++stops;
                                                             }};
            },
            {}, std::move(context));
    }

    // Starts the coroutine and pumps the event loop until it completes. If processEventsUntil
    // gives up first, the EXPECT fails, and the outcome is returned either way.
    template <class T> std::shared_ptr<test::TaskOutcome<T>> run(QCoro::Task<T> task) {
        auto outcome = test::start(std::move(task));
        EXPECT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
        return outcome;
    }

    // endpoint() appends the reset-credits path to the given base, so a base of /backend-api
    // yields the target the first test expects.
    QUrl serverEndpoint() {
        return CodexResetCreditsClient::endpoint(server.url("/backend-api").toString().toStdString());
    }

    test::TempDir dir;
    test::LoopbackHttpServer server;
    // The home lookup reads this each time it is called, so a test can change it between clients.
    bool hasHome = true;
    std::vector<std::filesystem::path> accessedFolders;
    // Counts calls to the stop callback of granted folder access.
    int stops = 0;
};

TEST_F(CodexResetCreditsClientTest, SendsTheTokenAndReadsTheCredits) {
    server.respondWith(200, R"({"availableCount":2,"credits":[
        {"status":"AVAILABLE","granted_at":"2025-06-01T00:00:00Z","expires_at":"2025-07-02T00:00:00.500Z"},
        {"status":"available","expiresAt":"2025-07-01T00:00:00Z"}]})");
    auto fetcher = client(serverEndpoint());
    auto outcome = run(fetcher.fetchResetCredits());
    ASSERT_TRUE(outcome->value);
    // The credits come out sorted by expiry, earliest first, not in body order. expires_at and
    // expiresAt are both read, status matches regardless of case, a missing granted_at stays
    // empty, and fractional seconds in an expiry are kept.
    EXPECT_EQ(*outcome->value,
              CodexResetCreditsSnapshot(
                  capturedAt, 2,
                  {{std::nullopt, *ISO8601::parse("2025-07-01T00:00:00Z")},
                   {ISO8601::parse("2025-06-01T00:00:00Z"), *ISO8601::parse("2025-07-02T00:00:00.500Z")}},
                  CodexResetCreditsSnapshot::DetailStatus::complete));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/backend-api/wham/rate-limit-reset-credits");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer tok-123");
    EXPECT_EQ(request.headers.value("openai-beta"), "codex-1");
    EXPECT_EQ(request.headers.value("originator"), "Codex Desktop");
    EXPECT_EQ(request.headers.value("chatgpt-account-id"), "acct-9");
    // The home folder was accessed once, and that access was stopped once after the request.
    EXPECT_EQ(accessedFolders, std::vector<std::filesystem::path>{codexHome()});
    EXPECT_EQ(stops, 1);
}

TEST_F(CodexResetCreditsClientTest, CredentialsAreReadInBothKeyStylesAndTrimmed) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<CodexResetCreditsClient::CodexAuth> expected;
    };
    // Snake-case keys win when both styles are given, and surrounding whitespace is trimmed. An
    // account id that is blank after trimming becomes absent. A blank or non-string token, a
    // missing tokens object, or text that isn't JSON each throw FetchError.
    const std::vector<Case> cases = {
        {"snake case wins",
         R"({"tokens":{"access_token":"a","accessToken":"b","account_id":"x","accountID":"y"}})",
         CodexResetCreditsClient::CodexAuth{"a", "x"}},
        {"camel case", R"({"tokens":{"accessToken":" b\n","accountID":"y"}})",
         CodexResetCreditsClient::CodexAuth{"b", "y"}},
        {"empty account id is absent", R"({"tokens":{"access_token":"a","account_id":" \n "}})",
         CodexResetCreditsClient::CodexAuth{"a", std::nullopt}},
        {"blank token", R"({"tokens":{"access_token":" \n\t"}})", std::nullopt},
        {"no tokens", R"({"OPENAI_API_KEY":"sk"})", std::nullopt},
        {"wrong kind", R"({"tokens":{"access_token":5}})", std::nullopt},
        {"not JSON", "access_token=a", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAuth(c.json);
        if (c.expected) {
            EXPECT_EQ(CodexResetCreditsClient::loadAuth(codexHome() / "auth.json"), *c.expected);
        } else {
            EXPECT_THROW(CodexResetCreditsClient::loadAuth(codexHome() / "auth.json"), FetchError);
        }
    }
    // A missing file is a FetchError as well, not an empty result.
    EXPECT_THROW(CodexResetCreditsClient::loadAuth(codexHome() / "missing.json"), FetchError);
}

TEST_F(CodexResetCreditsClientTest, WithoutAnAccountIdTheHeaderIsLeftOut) {
    writeAuth(R"({"tokens":{"access_token":"tok","account_id":""}})");
    server.respondWith(200, "{}");
    auto fetcher = client(serverEndpoint());
    auto outcome = run(fetcher.fetchResetCredits());
    ASSERT_TRUE(outcome->value);
    // An empty object decodes to a count of zero with no credits instead of failing.
    EXPECT_EQ(outcome->value->availableCount(), 0);
    EXPECT_FALSE(server.requests().front().headers.contains("chatgpt-account-id"));
}

TEST_F(CodexResetCreditsClientTest, KeepsOnlyAvailableCreditsWithAReadableExpiry) {
    struct Case {
        const char* name;
        const char* body;
        std::int64_t count;
        std::vector<std::string> expiries;
    };
    // In the kept-credits case only two of seven credits survive. The status must read available
    // regardless of case and surrounding spaces, and expires_at must parse. With no count field
    // the count is the number kept, 2. A given count of 7 stands even though only one credit is
    // listed, and a negative count becomes 0.
    const std::vector<Case> cases = {
        {"camel count first", R"({"availableCount":3,"available_count":5})", 3, {}},
        {"snake count", R"({"available_count":5})", 5, {}},
        {"negative count", R"({"availableCount":-2})", 0, {}},
        {"count of kept credits",
         R"({"credits":[{"status":"Available","expires_at":"2025-07-03T00:00:00Z"},
            {"status":" available","expires_at":"2025-07-01T00:00:00Z"},
            {"status":"used","expires_at":"2025-07-01T00:00:00Z"},
            {"expires_at":"2025-07-01T00:00:00Z"},
            {"status":"available"},
            {"status":"available","expires_at":"soon"},
            {"status":"available","granted_at":"yesterday","expires_at":"2025-07-02T00:00:00.25Z"}]})",
         2,
         {"2025-07-02T00:00:00.250Z", "2025-07-03T00:00:00.000Z"}},
        {"count and list are not reconciled",
         R"({"availableCount":7,"credits":[{"status":"available","expires_at":"2025-07-01T00:00:00Z"}]})",
         7,
         {"2025-07-01T00:00:00.000Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = CodexResetCreditsClient::snapshot(c.body, capturedAt);
        EXPECT_EQ(snapshot.availableCount(), c.count);
        std::vector<std::string> expiries;
        for (const CodexResetCredit& credit : snapshot.credits()) {
            expiries.push_back(ISO8601::fractional.format(credit.expiresAt));
            // No credit in these bodies has a readable granted_at, and the unreadable one leaves
            // grantedAt empty without dropping the credit.
            EXPECT_FALSE(credit.grantedAt);
        }
        EXPECT_EQ(expiries, c.expiries);
    }
    // A count given as a string, or credits that are not an array, fail the whole body, unlike a
    // single bad credit, which is only dropped.
    for (const char* body : {"not json", R"({"availableCount":"3"})", R"({"credits":{}})"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(CodexResetCreditsClient::snapshot(body, capturedAt), FetchError);
    }
}

TEST_F(CodexResetCreditsClientTest, FailuresCarryTheirDescriptions) {
    const std::string longBody(300, 'x');
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        Kind kind;
        std::string description;
    };
    // The description keeps the first 120 characters of the body, so the 300-character body is
    // cut. A 200 that isn't JSON is malformed, not http. Only a prefix of what() is compared, so
    // any text after it is not checked.
    const std::vector<Case> cases = {
        {"401 with a long body", 401, QByteArray::fromStdString(longBody), Kind::http,
         "Codex reset credits HTTP 401: " + longBody.substr(0, 120)},
        {"200 that is not JSON", 200, "<html>", Kind::malformed, "malformed Codex reset credits response: "},
        // A body that echoes credentials keeps only their labels.
        {"400 echoing the token", 400,
         R"({"error":"bad request","access_token":"tok-123","echo":"Authorization: Bearer tok-123"})",
         Kind::http,
         R"(Codex reset credits HTTP 400: {"error":"bad request","access_token":"<redacted>",)"
         R"("echo":"Authorization: Bearer <redacted>"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.respondWith(c.status, c.body);
        auto fetcher = client(serverEndpoint());
        auto outcome = run(fetcher.fetchResetCredits());
        auto error = outcome->errorAs<FetchError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(std::string(error->what()).substr(0, c.description.size()), c.description);
    }
    // Each of the three fetches reached a request and stopped its folder access once, failures
    // included.
    EXPECT_EQ(stops, 3);
}

// A server that repeats what it was sent: the opaque token (no label, no
// known shape) must be in none of the texts the failure keeps.
TEST_F(CodexResetCreditsClientTest, ATokenTheServerEchoesIsInNoTextTheFailureKeeps) {
    // Redaction can't find this token by a label or a pattern, so the expected <redacted> shows
    // the client replacing the value it actually sent.
    const std::string token = "opaqueAccessTokenValueForTesting";
    writeAuth(R"({"tokens":{"access_token":")" + token + R"(","account_id":"acct-9"}})");
    struct Case {
        const char* name;
        int status;
        Kind kind;
    };
    const std::vector<Case> cases = {{"400", 400, Kind::http},
                                     {"500", 500, Kind::http},
                                     {"200 that does not decode", 200, Kind::malformed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setHandler([&c](const test::LoopbackHttpServer::Request& request) {
            // Strips the Bearer prefix so the server echoes exactly the token it received. sizeof
            // counts the terminating nul, hence the minus one.
            const QByteArray sent = request.headers.value("authorization").mid(int(sizeof("Bearer ") - 1));
            test::LoopbackHttpServer::Response response;
            response.status = c.status;
            // A 200 puts the token into the count as a string, which makes decoding fail, so the
            // malformed path is checked for leaks too.
            response.body = c.status == 200 ? R"({"availableCount":")" + sent + R"("})"
                                            : "bad token " + sent + " for account";
            return response;
        });
        auto fetcher = client(serverEndpoint());
        auto outcome = run(fetcher.fetchResetCredits());
        auto error = outcome->errorAs<FetchError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(std::string(error->what()).find(token), std::string::npos) << error->what();
        // text() is checked as well as what(), since the failure keeps both.
        EXPECT_EQ(error->text().find(token), std::string::npos) << error->text();
        if (c.kind == Kind::http) {
            EXPECT_EQ(std::string(error->what()), "Codex reset credits HTTP " + std::to_string(c.status) +
                                                      ": bad token <redacted> for account");
        }
    }
}

TEST_F(CodexResetCreditsClientTest, RefusalsComeBeforeAnyRequest) {
    struct Case {
        const char* name;
        Environment environment;
        DistributionChannel channel;
        bool accessStarts;
        bool hasHome;
        Kind kind;
    };
    // QA mode disables the fetch first. A missing home, or a store build whose folder access does
    // not start, both count as an unauthorised folder.
    const std::vector<Case> cases = {
        {"local QA",
         {{"TALLYBROOK_QA_MODE", "1"}},
         DistributionChannel::developerID,
         true,
         true,
         Kind::disabledInLocalQA},
        {"no Codex home", {}, DistributionChannel::developerID, true, false, Kind::folderNotAuthorized},
        {"store build without access",
         {},
         DistributionChannel::appStore,
         false,
         true,
         Kind::folderNotAuthorized},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hasHome = c.hasHome;
        auto fetcher = client(serverEndpoint(), c.environment, c.channel, c.accessStarts);
        auto outcome = run(fetcher.fetchResetCredits());
        auto error = outcome->errorAs<FetchError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
    }
    // No refusal reached the server or left a folder access to stop.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(stops, 0);

    // The direct build reads auth.json whatever the access reported.
    hasHome = true;
    server.respondWith(200, "{}");
    auto direct = client(serverEndpoint(), {}, DistributionChannel::developerID, false);
    EXPECT_TRUE(run(direct.fetchResetCredits())->value);
}

// The agent's home is not ours: whatever sits at auth.json, the fetch gives
// up at once without a request, and the file is looked at on a worker, never
// on the thread that asked (the interface thread, in the application).
TEST_F(CodexResetCreditsClientTest, AHostileAuthFileIsRefusedAtOnceAndReadOffTheCallingThread) {
    const std::string valid = R"({"tokens":{"access_token":"tok-123"}})";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& file)> make;
        bool read;
    };
    // A FIFO, a link to an endless device and a folder must each be refused without blocking or
    // reading endlessly. Setting the first valid case against the one over it shows the size limit
    // is inclusive: a file of exactly maximumAuthFileBytes is read.
    const std::vector<Case> cases = {
        {"a FIFO nobody writes", [](const std::filesystem::path& file) { ::mkfifo(file.c_str(), 0600); },
         false},
        {"a link to /dev/zero",
         [](const std::filesystem::path& file) { std::filesystem::create_symlink("/dev/zero", file); },
         false},
        {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
         false},
        {"a file over 1 MiB",
         [&](const std::filesystem::path& file) {
             // The valid JSON plus maximumAuthFileBytes spaces puts the file over the limit by the
             // JSON's length.
             std::ofstream(file) << valid << std::string(CodexResetCreditsClient::maximumAuthFileBytes, ' ');
         },
         false},
        {"a file of exactly 1 MiB",
         [&](const std::filesystem::path& file) {
             std::ofstream(file) << valid
                                 << std::string(CodexResetCreditsClient::maximumAuthFileBytes - valid.size(),
                                                ' ');
         },
         true},
    };
    server.respondWith(200, "{}");
    const auto file = codexHome() / "auth.json";
    const std::thread::id caller = std::this_thread::get_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.make(file);
        std::vector<std::thread::id> readers;
        std::mutex mutex;
        // The observer may run on any thread, so the list is guarded by a mutex, and only opens of
        // this auth.json are recorded.
        OutsideFile::setOpenObserver([&](const std::filesystem::path& path) {
            if (path == file) {
                std::lock_guard lock(mutex);
                readers.push_back(std::this_thread::get_id());
            }
        });
        const auto requestsBefore = server.requests().size();
        auto fetcher = client(serverEndpoint());
        auto outcome = run(fetcher.fetchResetCredits());
        // Cleared right after the fetch, because the observer refers to this iteration's locals.
        OutsideFile::setOpenObserver({});
        if (c.read) {
            EXPECT_TRUE(outcome->value);
            EXPECT_EQ(server.requests().size(), requestsBefore + 1);
        } else {
            ASSERT_TRUE(outcome->errorAs<FetchError>());
            // Every refused kind of file is reported as noCredentials, and no request is sent.
            EXPECT_EQ(outcome->errorAs<FetchError>()->kind(), Kind::noCredentials);
            EXPECT_EQ(server.requests().size(), requestsBefore);
        }
        std::lock_guard lock(mutex);
        // Exactly one open happens per case, on a thread other than the test's, whether the file
        // was accepted or refused.
        ASSERT_EQ(readers.size(), 1u);
        EXPECT_NE(readers[0], caller);
    }
}

// A carriage return and line feed in the token would end the Authorization
// header and start one of the file's choosing.
TEST_F(CodexResetCreditsClientTest, ACredentialWithAControlCharacterIsRefusedBeforeAnyRequest) {
    struct Case {
        const char* name;
        const char* auth;
        const char* header;
    };
    // Each case names the header that would have carried the bad value.
    const std::vector<Case> cases = {
        {"line break in the token", R"({"tokens":{"access_token":"tok-123\r\nX-Injected: yes"}})",
         "Authorization"},
        {"line feed in the account id",
         R"({"tokens":{"access_token":"tok-123","account_id":"acct\nX-Injected: yes"}})",
         "ChatGPT-Account-ID"},
        {"another control character", R"({"tokens":{"access_token":"tok\u0001-123"}})", "Authorization"},
    };
    server.respondWith(200, "{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAuth(c.auth);
        std::vector<std::string> logged;
        // The mirror captures every line logged during the fetch. The test then checks that the
        // refusal is logged once and that neither the injected text nor the token appears in any
        // line.
        Log::setMirror([&logged](const std::string&, SystemLogType, const std::string& line) {
            logged.push_back(line);
        });
        auto fetcher = client(serverEndpoint());
        auto outcome = run(fetcher.fetchResetCredits());
        Log::setMirror({});
        auto error = outcome->errorAs<FetchError>();
        ASSERT_TRUE(error);
        // The refusal is a transport error raised before anything is sent, as the empty request
        // list after the loop confirms.
        EXPECT_EQ(error->kind(), Kind::transport);
        EXPECT_EQ(
            std::string(error->what()),
            std::string("Codex reset credits transport error: refusing to send the request: the value of the "
                        "header ") +
                c.header + " holds a control character");
        const std::string refusal = std::string("refused to send a request: the value of the header ") +
                                    c.header + " holds a control character";
        EXPECT_EQ(std::count(logged.begin(), logged.end(), refusal), 1);
        for (const std::string& line : logged) {
            EXPECT_EQ(line.find("X-Injected"), std::string::npos) << line;
            EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CodexResetCreditsClientTest, TheTokenTravelsOnlyOverHttpsOrToThisMachine) {
    // A plain-http address on another host is refused as a transport error, with no token in its
    // message. Loopback http is accepted, as the other tests show.
    auto fetcher = client(QUrl("http://chatgpt.example/backend-api/wham/rate-limit-reset-credits"));
    auto outcome = run(fetcher.fetchResetCredits());
    auto error = outcome->errorAs<FetchError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::transport);
    EXPECT_EQ(std::string(error->what()).find("tok-123"), std::string::npos);
    EXPECT_EQ(CodexResetCreditsClient::endpoint().toString().toStdString(),
              "https://chatgpt.com/backend-api/wham/rate-limit-reset-credits");
}

TEST_F(CodexResetCreditsClientTest, ARedirectToAnotherOriginIsNotFollowed) {
    test::LoopbackHttpServer elsewhere;
    elsewhere.respondWith(200, "{}");
    // The only answer is a 302 to a second loopback server on another port, which makes it another
    // origin.
    server.setHandler([&](const test::LoopbackHttpServer::Request&) {
        test::LoopbackHttpServer::Response response;
        response.status = 302;
        response.headers = {{"Location", elsewhere.url("/steal").toEncoded()}};
        return response;
    });
    auto fetcher = client(serverEndpoint());
    auto outcome = run(fetcher.fetchResetCredits());
    // The fetch fails without following the redirect, so the other server gets no request.
    EXPECT_TRUE(outcome->errorAs<FetchError>());
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(CodexResetCreditsClientTest, AnUnreachableServerIsATransportError) {
    QUrl endpoint = serverEndpoint();
    // Port 1 on the loopback host is expected to have no listener, so the connection fails.
    endpoint.setPort(1);
    auto fetcher = client(endpoint);
    auto outcome = run(fetcher.fetchResetCredits());
    auto error = outcome->errorAs<FetchError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::transport);
    // Folder access is still stopped once after the transport failure.
    EXPECT_EQ(stops, 1);
}

TEST_F(CodexResetCreditsClientTest, ACancelledFetchAbortsItsRequestToASilentServer) {
    server.setHandler([](const test::LoopbackHttpServer::Request&) {
        test::LoopbackHttpServer::Response response;
        response.hold = true;
        return response;
    });
    auto fetcher = client(serverEndpoint());
    // The flag is shared with the fetch. cancel() is called only after the server has seen the
    // request, so what gets aborted is the request in flight.
    auto stop = std::make_shared<CancellationFlag>();
    auto outcome = test::start(fetcher.fetchResetCredits(stop));
    ASSERT_TRUE(test::processEventsUntil([&] { return !server.requests().empty(); }));
    // The held response keeps the fetch pending until it is cancelled.
    EXPECT_FALSE(outcome->done);
    stop->cancel();
    // The loop's guard is well below the request's own minute.
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    auto error = outcome->errorAs<FetchError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::transport);
}

TEST_F(CodexResetCreditsClientTest, TheBackendBaseIsASetting) {
    auto settings = SettingsDomain::atPath(dir.path() / "settings.json");
    // With nothing stored, the setting-based endpoint is the built-in one.
    EXPECT_EQ(CodexResetCreditsClient::endpoint(*settings).toString().toStdString(),
              "https://chatgpt.com/backend-api/wham/rate-limit-reset-credits");
    // The trailing slash on the base is not doubled: api/ followed by the path gives a single
    // slash.
    settings->set(CodexResetCreditsClient::backendBaseSettingKey, std::string("http://127.0.0.1:8080/api/"));
    EXPECT_EQ(CodexResetCreditsClient::endpoint(*settings).toString().toStdString(),
              "http://127.0.0.1:8080/api/wham/rate-limit-reset-credits");
}

} // namespace
} // namespace tb
