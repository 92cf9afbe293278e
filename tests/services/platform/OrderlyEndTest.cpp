/*
 * Checks, in death tests that run the code in a child process, that the guard set up by
 * OrderlyEnd::install runs its stop routine before the process ends, both on a lost-display
 * warning and on any std::exit. It also checks that once OrderlyEnd::completed has been called, an
 * exit is an ordinary one again. Each child writes to a journal file in a temporary folder, and
 * the parent reads it afterwards. The lines present, and their order, show which of worker end,
 * stop routine and static destructors ran.
 */
#include "services/platform/OrderlyEnd.h"

#include "services/platform/WorkerPool.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <QtGlobal>
#include <thread>

namespace tb {
namespace {

// Notes in a file that it was destroyed: whether static destructors ran.
struct Witness {
    std::filesystem::path file;
    ~Witness() { std::ofstream(file, std::ios::app) << "destroyed\n"; }
};

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In the child: a worker that runs until the stop asks it to end, a static
// object, and the guard.
void startGuardedWork(const std::filesystem::path& journal) {
    // These are statics so the worker lambda and the stop routine share the flag without capturing
    // it, and so the Witness writes only if static destructors run at exit.
    static std::atomic<bool> stopRequested{false};
    static Witness witness{journal};
    WorkerPool::run([journal] {
        while (!stopRequested.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::ofstream(journal, std::ios::app) << "worker ended\n";
    });
    OrderlyEnd::install([journal] {
        stopRequested = true;
        // Waiting for the pool before writing puts "worker ended" ahead of "stopped" in the
        // journal.
        WorkerPool::pool().waitForDone(10000);
        std::ofstream(journal, std::ios::app) << "stopped\n";
    });
}

TEST(OrderlyEndTest, TheLostDisplayAndAnyExitStopTheWorkAndSkipTheStaticDestructors) {
    struct Case {
        const char* name;
        void (*end)();
        int status;
    };
    const Case cases[] = {
        {"Qt's word for a lost display",
         [] { qWarning("The X11 connection broke (error 1). Did the X11 server die?"); }, 1},
        {"Xlib's word for it", [] { qWarning("The X11 connection broke: I/O error (code 1)"); }, 1},
        {"an exit from anywhere", [] { std::exit(3); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto journal = dir.path() / "journal";
        // The trailing std::exit(9) runs only if c.end() returns, so a status of 9 would show that
        // the case did not end the process itself.
        EXPECT_EXIT(
            {
                startGuardedWork(journal);
                c.end();
                std::exit(9);
            },
            ::testing::ExitedWithCode(c.status), "");
        // There is no "destroyed" line: the guard's exit skipped the static destructors.
        EXPECT_EQ(contents(journal), "worker ended\nstopped\n");
    }
}

TEST(OrderlyEndTest, OnceTheQuitHasRunAnExitIsTheOrdinaryOne) {
    test::TempDir dir;
    const auto journal = dir.path() / "journal";
    EXPECT_EXIT(
        {
            OrderlyEnd::install([journal] { std::ofstream(journal, std::ios::app) << "stopped\n"; });
            static Witness witness{journal};
            OrderlyEnd::completed();
            qWarning("an ordinary warning");
            std::exit(4);
        },
        ::testing::ExitedWithCode(4), "an ordinary warning");
    // Only the witness line is present: after completed() the stop routine did not run, while the
    // static destructors did.
    EXPECT_EQ(contents(journal), "destroyed\n");
}

} // namespace
} // namespace tb
