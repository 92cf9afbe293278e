#include "services/platform/WorkerPool.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <QApplication>

// Qt Quick 6.4 leaves the images its views loaded, and the rasteriser's
// buffers that drew them, in cycles of its own after the views are gone:
// leaks made inside Qt's GUI libraries only. (Our own leaks still show: their
// allocations start in our code.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Core.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libQt6Quick.so\n"
           "leak:libQt6Svg.so\n";
}

// View models and QML views run in a QApplication (Qt Charts needs the
// widgets one) on the offscreen platform with the software renderer. No test
// may reach a display or the user's session bus; the tests of our D-Bus calls
// get a private bus of their own through TB_TEST_SESSION_BUS. A run under a
// private X server (tests/e2e/*-xcb.sh) asks for xcb through TB_TEST_QPA.
int main(int argc, char** argv) {
    const char* platform = std::getenv("TB_TEST_QPA");
    ::setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    const char* privateBus = std::getenv("TB_TEST_SESSION_BUS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", privateBus && *privateBus ? privateBus : "disabled:", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the application's own quit does: work still on the worker threads
    // ends here, never during the static destruction after main returns.
    tb::WorkerPool::pool().waitForDone();
    return status;
}
