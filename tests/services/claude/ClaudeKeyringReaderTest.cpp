#include "services/claude/ClaudeKeyringReader.h"

#include "ClaudeTestSupport.h"
#include "services/claude/ClaudeUsageClient.h"
#include "services/support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <QProcess>
#include <QStandardPaths>

namespace tb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = ClaudeKeychainOutcome::Kind;

const char* const storedPassword =
    R"({"claudeAiOauth":{"accessToken":"keyring-token","expiresAt":4102444800000}})";

bool insideKeyringSession() {
    const char* flag = std::getenv("TB_KEYRING_SESSION");
    return flag && std::string(flag) == "1";
}

// Runs the ClaudeKeyringSession tests of this binary inside a private D-Bus
// session whose gnome-keyring is unlocked with a known password and holds the
// Claude Code item, stored with secret-tool. Nothing touches the user's own
// keyring: home, data and runtime folders are temporary.
TEST(ClaudeKeyringReaderTest, ReadsAnItemFromARealSecretService) {
    if (insideKeyringSession()) {
        GTEST_SKIP() << "the outer half of the keyring test";
    }
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(dir.path().string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.path().string()));
    environment.insert("TB_KEYRING_SESSION", "1");
    environment.insert("TB_KEYRING_PASSWORD", storedPassword);
    environment.insert("TB_SELF", QString::fromStdString(fs::read_symlink("/proc/self/exe").string()));
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");

    QProcess session;
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start("dbus-run-session",
                  {"--", "sh", "-c",
                   "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                   "printf %s \"$TB_KEYRING_PASSWORD\" | "
                   "secret-tool store --label='Claude Code' service 'Claude Code-credentials' && "
                   "exec \"$TB_SELF\" --gtest_filter='ClaudeKeyringSession*'"});
    ASSERT_TRUE(session.waitForFinished(120'000)) << "the keyring session did not end";
    const QString output = QString::fromUtf8(session.readAll());
    EXPECT_EQ(session.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
    EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
}

TEST(ClaudeKeyringSessionTest, FindsTheStoredItemAndReportsAMissingOne) {
    if (!insideKeyringSession()) {
        GTEST_SKIP() << "runs inside the private keyring session only";
    }
    const auto found = ClaudeKeyringReader::read(5s);
    EXPECT_EQ(found.kind, Kind::credentials);
    EXPECT_EQ(found.accessToken, "keyring-token");
    EXPECT_EQ(found.passwordData, storedPassword);
    EXPECT_EQ(ClaudeKeyringReader::read(5s, "No Such Service").kind, Kind::notFound);
}

// The whole road: no credential file, so the client reads the keyring item
// through the Secret Service, mirrors it into Claude Code's credentials file
// and sends its token.
TEST(ClaudeKeyringSessionTest, TheClientUsesAndMirrorsTheKeyringItem) {
    if (!insideKeyringSession()) {
        GTEST_SKIP() << "runs inside the private keyring session only";
    }
    test::TempDir dir;
    test::LoopbackHttpServer server;
    server.respondWith(200, "{}");
    ClaudeUsageClient::Options options;
    options.endpoint = server.url("/api/oauth/usage");
    options.tokenRefresher = nullptr;
    options.oauthCacheURL = dir / "claude-oauth.json";
    options.environment =
        Environment{{"HOME", (dir / "home").string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
    options.arguments = Arguments{};
    options.claudeCodeVersionProvider = [] {
        return std::optional<std::string>("2.1.15");
    };
    auto client = ClaudeUsageClient::make(options);
    const auto outcome = test::outcomeOf(client->fetch());
    ASSERT_TRUE(outcome.value);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer keyring-token");
    EXPECT_EQ(test::readFile(dir / "home/.claude/.credentials.json"), storedPassword);
}

TEST(ClaudeKeyringReaderTest, NoSessionBusMeansNotFound) {
    if (insideKeyringSession()) {
        GTEST_SKIP() << "needs a process without a session bus";
    }
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && std::string(address) == "disabled:") {
        EXPECT_EQ(ClaudeKeyringReader::read(2s).kind, Kind::notFound);
        return;
    }
    // Runs itself again in a process that has no session bus at all.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                {"--gtest_filter=ClaudeKeyringReaderTest.NoSessionBusMeansNotFound"});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace tb
