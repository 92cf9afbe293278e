#include "services/claude/ClaudeChildProcess.h"

#include "ClaudeTestSupport.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono_literals;

TEST(ClaudeChildProcessTest, CollectsBothStreamsAndTheExitCode) {
    test::TempDir dir;
    const auto script = test::writeScript(dir / "tool", "echo out; echo err >&2; exit 3");
    const auto result = ClaudeChildProcess::run(script, {}, {}, {.readStandardError = true});
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, "out\n");
    EXPECT_EQ(result.standardError, "err\n");
}

TEST(ClaudeChildProcessTest, DrainsLargeOutputWhileWaiting) {
    test::TempDir dir;
    // 1 MB is far more than a pipe holds: the child only ends if we read.
    const auto script = test::writeScript(dir / "chatty", "head -c 1048576 /dev/zero");
    const auto result = ClaudeChildProcess::run(script, {}, {}, {.deadline = 10s});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.size(), 1048576u);
}

TEST(ClaudeChildProcessTest, AnOverrunningChildThatIgnoresTerminateIsKilledAndReaped) {
    test::TempDir dir;
    const auto pidFile = dir / "pid";
    const auto script = test::writeScript(dir / "stubborn", "trap '' TERM; echo $$ > '" + pidFile.string() +
                                                                "'; while :; do :; done");
    const auto result = ClaudeChildProcess::run(script, {}, {}, {.deadline = 300ms, .terminateGrace = 100ms});
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, std::nullopt);
    const pid_t pid = std::stoi(test::readFile(pidFile));
    // Reaped: the pid no longer names a process (not even a zombie of ours).
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(ClaudeChildProcessTest, RefusesRelativeAndMissingPrograms) {
    EXPECT_FALSE(ClaudeChildProcess::run("sh", {"-c", "true"}, {}, {}).started);
    EXPECT_FALSE(ClaudeChildProcess::run("/nonexistent/tool", {}, {}, {}).started);
}

} // namespace
} // namespace tb
