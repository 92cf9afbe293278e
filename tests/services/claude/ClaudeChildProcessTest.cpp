#include "services/claude/ClaudeChildProcess.h"

#include "ClaudeTestSupport.h"
#include "services/claude/ClaudeCodeVersionDetector.h"
#include "support/ProcessTable.h"
#include "support/TempDir.h"

#include <csignal>
#include <fstream>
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
    const auto result =
        ClaudeChildProcess::run(script, {}, {}, {.deadline = 10s, .maximumOutputBytes = 2 << 20});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.size(), 1048576u);
}

// A `claude` that runs `cat /dev/zero`: read up to the bound, then ended
// with everything it started, long before the deadline.
TEST(ClaudeChildProcessTest, AChildThatWritesWithoutEndIsEndedAtTheBound) {
    struct Case {
        const char* name;
        std::string body;
        bool readStandardError;
    };
    test::TempDir dir;
    const std::string pidFile = (dir / "pid").string();
    const std::vector<Case> cases = {
        {"standard output", "cat /dev/zero", false},
        {"standard error", "cat /dev/zero >&2", true},
        {"both", "cat /dev/zero & cat /dev/zero >&2", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = test::writeScript(dir / ("claude" + std::to_string(++index)),
                                              "echo $$ > '" + pidFile + "'; " + c.body);
        const auto result = ClaudeChildProcess::run(
            script, {"--version"}, {}, {.deadline = 60s, .readStandardError = c.readStandardError});
        EXPECT_TRUE(result.started);
        EXPECT_TRUE(result.outputOverLimit);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, std::nullopt);
        EXPECT_LE(result.standardOutput.size() + result.standardError.size(),
                  ChildProcessGroup::probeOutputLimit + 1);
        EXPECT_TRUE(test::runningMembersOf(std::stoi(test::readFile(pidFile))).empty());
    }
    // The probe itself gives no version for such a child.
    const auto claude = test::writeScript(dir / "claude", "echo 2.1.15; cat /dev/zero");
    EXPECT_EQ(ClaudeCodeVersionDetector::versionFromProcess(claude, {}, 60s), std::nullopt);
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

// A `claude` shell script whose `sleep` outlives the version probe's
// deadline, and one that leaves a process behind when it exits: neither the
// script nor anything it started is left running once the probe returns.
TEST(ClaudeChildProcessTest, WhatAChildStartedEndsWithItAtTheDeadlineAndAtItsExit) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> version;
    };
    test::TempDir dir;
    const std::string pids = (dir / "pids").string();
    const std::vector<Case> cases = {
        {"foreground sleep past the deadline",
         "echo $$ >> '" + pids + "'; sh -c 'echo $$ >> \"$0\"; exec sleep 30' '" + pids + "'; echo 2.1.15",
         std::nullopt},
        {"SIGTERM ignored",
         "trap '' TERM; echo $$ >> '" + pids + "'; sh -c 'echo $$ >> \"$0\"; exec sleep 30' '" + pids +
             "'; echo 2.1.15",
         std::nullopt},
        {"background process left at exit",
         "echo $$ >> '" + pids + "'; sh -c 'echo $$ >> \"$0\"; exec sleep 30' '" + pids +
             "' >/dev/null 2>&1 & while [ $(wc -l < '" + pids +
             "') -lt 2 ]; do sleep 0.01; done; echo 2.1.15",
         "2.1.15"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(pids);
        const auto claude = test::writeScript(dir / ("claude" + std::to_string(++index)), c.body);
        const auto version = ClaudeCodeVersionDetector::versionFromProcess(claude, {}, 300ms);
        EXPECT_EQ(version, c.version);
        std::vector<pid_t> started;
        std::ifstream file(pids);
        for (pid_t pid = 0; file >> pid;) {
            started.push_back(pid);
        }
        ASSERT_EQ(started.size(), 2u);
        for (const pid_t pid : started) {
            EXPECT_FALSE(test::processRuns(pid)) << pid;
        }
        EXPECT_TRUE(test::runningMembersOf(started.front()).empty());
    }
}

TEST(ClaudeChildProcessTest, RefusesRelativeAndMissingPrograms) {
    EXPECT_FALSE(ClaudeChildProcess::run("sh", {"-c", "true"}, {}, {}).started);
    EXPECT_FALSE(ClaudeChildProcess::run("/nonexistent/tool", {}, {}, {}).started);
}

} // namespace
} // namespace tb
