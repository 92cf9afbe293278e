#include "services/claude/ClaudeCodeVersionDetector.h"

#include "ClaudeTestSupport.h"
#include "core/claude/ClaudeBinaryLocator.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A home folder, a login shell that answers the two questions from files,
// and nothing else on the search path.
struct VersionWorld {
    test::TempDir dir;
    fs::path home = dir / "home";
    fs::path shell;
    fs::path shellLog = dir / "shell.log";

    explicit VersionWorld(const std::string& commandVAnswer = "") {
        fs::create_directories(home);
        shell = test::writeScript(dir / "fake-shell", "echo \"$2\" >> '" + shellLog.string() +
                                                          "'\n"
                                                          "case \"$2\" in\n"
                                                          "  printf*) printf %s '" +
                                                          (dir / "shellbin").string() +
                                                          "' ;;\n"
                                                          "  command*) printf %s '" +
                                                          commandVAnswer +
                                                          "' ;;\n"
                                                          "esac");
    }

    Environment environment() const {
        return {{"HOME", home.string()}, {"SHELL", shell.string()}, {"PATH", (dir / "procbin").string()}};
    }
};

TEST(ClaudeCodeVersionDetectorTest, ExplicitBinaryVersionOnStandardErrorOnly) {
    VersionWorld world;
    auto env = world.environment();
    env["CLAUDE_BINARY"] =
        test::writeScript(world.dir / "x/claude", "echo '2.1.15 (Claude Code)' >&2").string();
    EXPECT_EQ(ClaudeCodeVersionDetector::detectVersionUncached(env, {}), "2.1.15");
    // The login shell is asked for the path and for the executable all the same.
    EXPECT_EQ(test::readFile(world.shellLog), "printf %s \"$PATH\"\ncommand -v claude\n");
}

TEST(ClaudeCodeVersionDetectorTest, LoginShellAnswerAndSearchPathFolders) {
    VersionWorld world("alias claude='nope'");
    // Found through the login shell's own search path, which the child PATH includes.
    test::writeScript(world.dir / "shellbin/claude", "echo \"claude $PATH\"; echo 'v 3.7'");
    auto version = ClaudeCodeVersionDetector::detectVersionUncached(world.environment(), {});
    EXPECT_EQ(version, "3.7");
}

TEST(ClaudeCodeVersionDetectorTest, DesktopBundleVersionComesFromItsPathWithoutRunningIt) {
    VersionWorld world;
    const auto marker = world.dir / "ran";
    test::writeScript(
        world.home / "Library/Application Support/Claude/claude-code/2.1.15/claude.app/Contents/MacOS/claude",
        "touch '" + marker.string() + "'; echo 9.9.9");
    EXPECT_EQ(ClaudeCodeVersionDetector::detectVersionUncached(world.environment(), {}), "2.1.15");
    EXPECT_FALSE(fs::exists(marker));
}

TEST(ClaudeCodeVersionDetectorTest, FailingOrOverrunningVersionGivesNothing) {
    VersionWorld world;
    auto env = world.environment();
    env["CLAUDE_BINARY"] = test::writeScript(world.dir / "a/claude", "echo 2.1.15; exit 1").string();
    EXPECT_EQ(ClaudeCodeVersionDetector::detectVersionUncached(env, {}), std::nullopt);
    env["CLAUDE_BINARY"] = test::writeScript(world.dir / "b/claude", "while :; do :; done").string();
    EXPECT_EQ(ClaudeCodeVersionDetector::detectVersionUncached(env, {}, 300ms), std::nullopt);
}

TEST(ClaudeCodeVersionDetectorTest, QAModeStartsNoChild) {
    VersionWorld world;
    auto env = world.environment();
    env["TALLYBROOK_QA_MODE"] = "1";
    env["TALLYBROOK_QA_HOME"] = world.home.string();
    env["CLAUDE_BINARY"] = test::writeScript(world.dir / "x/claude", "echo 2.1.15").string();
    EXPECT_EQ(ClaudeCodeVersionDetector::detectVersionUncached(env, {}), std::nullopt);
    EXPECT_FALSE(fs::exists(world.shellLog));
}

TEST(ClaudeCodeVersionDetectorTest, LoginShellFallsBackWhenShellIsUnsetOrRelative) {
    EXPECT_EQ(ClaudeCodeVersionDetector::loginShell({{"SHELL", "/bin/bash"}}), "/bin/bash");
    const std::string fallback = ClaudeCodeVersionDetector::loginShell({{"SHELL", "zsh"}});
    EXPECT_EQ(fallback.front(), '/');
    EXPECT_EQ(ClaudeCodeVersionDetector::loginShell({}), fallback);
}

// The real Claude Code from npm; the path comes from TB_TEST_CLAUDE_BINARY.
TEST(ClaudeCodeVersionDetectorTest, RealClaudeCodeReportsItsVersion) {
    const char* binary = std::getenv("TB_TEST_CLAUDE_BINARY");
    if (!binary || !*binary) {
        GTEST_SKIP() << "TB_TEST_CLAUDE_BINARY is not set (npm install @anthropic-ai/claude-code)";
    }
    VersionWorld world;
    auto env = world.environment();
    env["CLAUDE_BINARY"] = fs::absolute(binary).string();
    env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const auto version = ClaudeCodeVersionDetector::detectVersionUncached(env, {}, 20s);
    ASSERT_TRUE(version);
    EXPECT_EQ(ClaudeBinaryLocator::normalizedVersion(*version), version);
    EXPECT_NE(version->find('.'), std::string::npos);
}

} // namespace
} // namespace tb
