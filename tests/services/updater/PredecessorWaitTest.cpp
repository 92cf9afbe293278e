#include "services/updater/FeedUpdater.h"
#include "services/updater/UpdaterFactory.h"

#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tb::updates {
namespace {

using namespace std::chrono_literals;

// A child that runs until its stdin closes.
struct Child {
    pid_t pid = -1;
    int input = -1;

    Child() {
        int pipe[2];
        if (::pipe(pipe) != 0) {
            throw std::runtime_error("no pipe");
        }
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipe[0], 0);
            ::close(pipe[1]);
            ::execl("/bin/sh", "sh", "-c", "read line", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[0]);
        input = pipe[1];
    }
    void end() {
        if (input >= 0) {
            ::close(input);
            input = -1;
        }
    }
    ~Child() {
        end();
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST(PredecessorWaitTest, ReturnsOnceTheNamedProcessHasEnded) {
    Child child;
    std::thread ender([&] { child.end(); });
    waitForPredecessorIfAsked({{FeedUpdater::predecessorVariable, std::to_string(child.pid)}});
    ender.join();
    // Ended, maybe not yet reaped: the wait does not depend on its parent.
    int status = 0;
    EXPECT_EQ(::waitpid(child.pid, &status, WNOHANG), child.pid);
}

TEST(PredecessorWaitTest, IsBoundedWhileTheProcessRuns) {
    Child child;
    EXPECT_FALSE(waitForProcessToEnd(child.pid, 50ms));
    child.end();
    EXPECT_TRUE(waitForProcessToEnd(child.pid, 20s));
}

TEST(PredecessorWaitTest, IgnoresAMissingOrMalformedValue) {
    const std::string self = std::to_string(::getpid());
    for (const std::string& value :
         std::vector<std::string>{"", "abc", "12x", "-5", "0", "1", "99999999999999999999", self, " 42"}) {
        const auto started = std::chrono::steady_clock::now();
        waitForPredecessorIfAsked({{FeedUpdater::predecessorVariable, value}});
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << value;
    }
    waitForPredecessorIfAsked({});
}

} // namespace
} // namespace tb::updates
