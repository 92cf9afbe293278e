#include <cstdlib>
#include <gtest/gtest.h>
#include <QApplication>

// View models and QML views run in a QApplication (Qt Charts needs the
// widgets one) on the offscreen platform with the software renderer. No test
// may reach a display or the user's session bus.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
