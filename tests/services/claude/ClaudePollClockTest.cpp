#include "services/claude/ClaudePollClock.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace tb {
namespace {

using namespace std::chrono;

TEST(ClaudePollClockTest, ASleepLongerThanAQtTimerCanHoldDoesNotFireEarly) {
    auto clock = ClaudePollClock::system();
    bool longWoke = false;
    bool shortWoke = false;
    QEventLoop loop;
    auto longSleep = clock->sleep(duration_cast<milliseconds>(hours(24 * 40)), [&] { longWoke = true; });
    auto shortSleep = clock->sleep(milliseconds(0), [&] {
        shortWoke = true;
        loop.quit();
    });
    // A guard against a hang only; the zero sleep ends the loop at once.
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(shortWoke);
    EXPECT_FALSE(longWoke);
}

TEST(ClaudePollClockTest, ADroppedSleepNeverWakes) {
    auto clock = ClaudePollClock::system();
    bool droppedWoke = false;
    QEventLoop loop;
    auto dropped = clock->sleep(milliseconds(0), [&] { droppedWoke = true; });
    dropped.reset();
    auto marker = clock->sleep(milliseconds(0), [&] { loop.quit(); });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(droppedWoke);
}

} // namespace
} // namespace tb
