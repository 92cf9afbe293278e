#include "services/platform/ServiceClock.h"

#include "services/appserver/FakeServiceClock.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono_literals;

TEST(ServiceClockTest, SystemCallsRunDueAndCancelledOrFarOnesDoNot) {
    ServiceClock& clock = ServiceClock::system();
    int due = 0;
    int cancelled = 0;
    int far = 0;
    auto dueCall = clock.schedule(0s, [&] { ++due; });
    auto cancelledCall = clock.schedule(0s, [&] { ++cancelled; });
    cancelledCall->cancel();
    // Longer than a Qt timer can hold in one go.
    auto farCall = clock.schedule(std::chrono::hours(24 * 40), [&] { ++far; });
    // A call may drop its own handle.
    std::unique_ptr<ServiceClock::ScheduledCall> selfDropping;
    bool dropped = false;
    selfDropping = clock.schedule(0s, [&] {
        selfDropping.reset();
        dropped = true;
    });
    ASSERT_TRUE(test::processEventsUntil([&] { return due == 1 && dropped; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(far, 0);
    EXPECT_GT(clock.continuousNow().count(), 0);
}

} // namespace
} // namespace tb
