#include "services/appserver/LoginShell.h"

#include "services/appserver/FakeServiceClock.h"
#include "support/ProcessTable.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono_literals;

class LoginShellTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(test::reapStoppedChildren(clock)); }

    // A stand-in login shell whose body ignores the command it is given.
    Environment shell(const std::string& body) {
        auto path = dir / ("shell" + std::to_string(++count));
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        Environment environment = ProcessEnvironment::current();
        environment["SHELL"] = path.string();
        return environment;
    }

    std::optional<std::string> run(const std::string& body) {
        auto outcome = test::start(LoginShell::run("printf %s \"$PATH\"", shell(body), clock));
        EXPECT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
        return outcome->value.value_or(std::optional<std::string>("<failed>"));
    }

    test::TempDir dir;
    test::FakeServiceClock clock;
    int count = 0;
};

TEST_F(LoginShellTest, AnswersWithTheTrimmedOutputOfASuccessfulRun) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"trimmed", R"(printf '  /usr/bin:/bin \n')", "/usr/bin:/bin"},
        {"runs the command", R"(eval "$2")", ProcessEnvironment::current()["PATH"]},
        {"non-zero exit", "echo /usr/bin/codex; exit 1", std::nullopt},
        {"not UTF-8", R"(printf '\377\376')", ""},
        // Standard input is the null device: a prompt in a startup file ends.
        {"reads standard input", "read answer; echo done", "done"},
        // Standard error is never a pipe that could fill up.
        {"chatty standard error", "head -c 1000000 /dev/zero >&2; echo ok", "ok"},
        // Read while the shell runs, up to a bound that any search path fits
        // in; a shell that writes past it is ended there, long before its
        // deadline (the clock does not move here).
        {"output up to the bound", "head -c 16384 /dev/zero | tr '\\000' a", std::string(16384, 'a')},
        {"output without end", "cat /dev/zero", std::nullopt},
        {"output without end, not exec'd", "cat /dev/zero; echo done", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body), c.expected);
    }
}

TEST_F(LoginShellTest, AShellThatNeverExitsGivesNothingAtTheDeadline) {
    auto outcome = test::start(LoginShell::run("true", shell("exec sleep 30"), clock));
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingCount() == 1; }));
    clock.advance(1999ms);
    EXPECT_FALSE(outcome->done);
    clock.advance(1ms);
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(outcome->value->has_value());
}

// Alive and not a zombie waiting for a parent that never reaps it.
bool runs(pid_t pid) {
    return test::processRuns(pid);
}

TEST_F(LoginShellTest, WhatTheShellStartedGoesWithItAtTheDeadline) {
    const auto pidFile = dir / "child.pid";
    auto outcome = test::start(
        LoginShell::run("true", shell("sleep 30 & echo $! > '" + pidFile.string() + "'; wait"), clock));
    std::error_code unwritten;
    ASSERT_TRUE(test::processEventsUntil([&] {
        return clock.pendingCount() == 1 && std::filesystem::file_size(pidFile, unwritten) > 0 && !unwritten;
    }));
    pid_t child = 0;
    std::ifstream(pidFile) >> child;
    ASSERT_GT(child, 0);
    ASSERT_TRUE(runs(child));
    clock.advance(2s);
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    EXPECT_TRUE(test::processEventsUntil([&] { return !runs(child); }));
}

TEST_F(LoginShellTest, AShellThatCannotStartGivesNothing) {
    Environment environment{{"SHELL", (dir / "missing-shell").string()}};
    auto outcome = test::start(LoginShell::run("true", environment, clock));
    ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(outcome->value->has_value());
}

} // namespace
} // namespace tb
