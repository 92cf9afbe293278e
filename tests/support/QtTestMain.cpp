#include <QCoreApplication>
#include <gtest/gtest.h>

// Qt services need an application object on the test's main thread.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
