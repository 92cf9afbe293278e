/*
 * Checks UnixTime::fromSeconds against ISO8601::fractional: fractional seconds survive to the
 * millisecond, times before the epoch count back from it, NaN and infinity give no time, and a
 * huge count is clamped to 4.6e9 seconds rather than refused.
 */
#include "core/models/ISO8601.h"
#include "core/models/UnixTime.h"

#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

TEST(UnixTimeTest, KeepsTheMillisecondsOfPresentDayTimes) {
    struct Case {
        double seconds;
        const char* expected;
    };
    // The last case lies half a second before the epoch, so the time moves back into the previous
    // day with .500 left over instead of showing a negative fraction.
    const Case cases[] = {
        {1767225600.25, "2026-01-01T00:00:00.250Z"},
        {1767225600.123, "2026-01-01T00:00:00.123Z"},
        {1767225600.999, "2026-01-01T00:00:00.999Z"},
        {0, "1970-01-01T00:00:00.000Z"},
        {-0.5, "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        const auto time = UnixTime::fromSeconds(c.seconds);
        ASSERT_TRUE(time.has_value()) << c.seconds;
        EXPECT_EQ(ISO8601::fractional.format(*time), c.expected) << c.seconds;
    }
}

TEST(UnixTimeTest, NonFiniteIsNothingAndHugeIsClamped) {
    EXPECT_FALSE(UnixTime::fromSeconds(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(UnixTime::fromSeconds(std::numeric_limits<double>::infinity()).has_value());
    const auto far = UnixTime::fromSeconds(1e300);
    ASSERT_TRUE(far.has_value());
    EXPECT_DOUBLE_EQ(UnixTime::seconds(*far), 4.6e9);
}

} // namespace
} // namespace tb
