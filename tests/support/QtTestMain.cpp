#include "services/platform/WorkerPool.h"

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <gtest/gtest.h>

// Qt services need an application object on the test's main thread. No test
// may reach a display or the user's session bus (which could auto-launch a
// bus that outlives the run), whatever the caller's environment holds. The
// keyring tests re-run this binary inside a private bus of their own
// (TB_KEYRING_SESSION), which keeps its address.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    const char* ownSession = std::getenv("TB_KEYRING_SESSION");
    if (!ownSession || std::string(ownSession) != "1") {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the application's own quit does: work still on the worker threads
    // ends here, never during the static destruction after main returns.
    tb::WorkerPool::pool().waitForDone();
    return status;
}
