/*
 * Checks how a usage snapshot decides whether to carry a previous reading's five-hour window into
 * staleFiveHour, and how snapshots compare for equality. Small builders make windows and empty
 * readings at offsets from the fixed instant t0. Each table case compares the whole result with a
 * copy of the current reading where only staleFiveHour is replaced, so a change to any other field
 * also fails.
 */
#include "core/claude/ClaudeUsageSnapshot.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tb {
namespace {

using namespace std::chrono;
using Window = ClaudeUsageSnapshot::Window;

// A fixed instant instead of now, so boundary cases compare exactly equal times.
const system_clock::time_point t0 = system_clock::time_point(seconds(1'700'000'000));

Window fiveHourEndingAt(system_clock::time_point resetAt, double percent = 40) {
    return {percent, resetAt, ClaudeUsageSnapshot::fiveHourDuration};
}
Window sevenDay(double percent = 10) {
    return {percent, t0 + hours(100), ClaudeUsageSnapshot::sevenDayDuration};
}

ClaudeUsageSnapshot reading(system_clock::time_point capturedAt) {
    ClaudeUsageSnapshot snapshot;
    snapshot.capturedAt = capturedAt;
    return snapshot;
}

TEST(ClaudeUsageSnapshotTest, StaleFiveHourCarryOverRules) {
    ClaudeUsageSnapshot previous = reading(t0 - hours(1));
    previous.fiveHour = fiveHourEndingAt(t0);

    ClaudeUsageSnapshot onlySevenDay = reading(t0);
    onlySevenDay.tier = "max";
    onlySevenDay.sevenDay = sevenDay();

    ClaudeUsageSnapshot onlySonnet = reading(t0);
    onlySonnet.sevenDaySonnet = sevenDay();

    ClaudeUsageSnapshot withFiveHour = onlySevenDay;
    withFiveHour.fiveHour = fiveHourEndingAt(t0 + hours(4));

    ClaudeUsageSnapshot previousStaleOnly = reading(t0 - hours(1));
    previousStaleOnly.staleFiveHour = fiveHourEndingAt(t0 - hours(2), 77);

    ClaudeUsageSnapshot previousBoth = previous;
    previousBoth.staleFiveHour = fiveHourEndingAt(t0 - hours(3), 5);

    ClaudeUsageSnapshot previousNotEnded = reading(t0 - hours(1));
    // Ends one second after the current capture at t0, so this window is still running.
    previousNotEnded.fiveHour = fiveHourEndingAt(t0 + seconds(1));

    struct Case {
        const char* name;
        ClaudeUsageSnapshot current;
        std::optional<ClaudeUsageSnapshot> previous;
        std::optional<Window> expectedStale;
    };
    // Read from the table: nothing is carried without a previous reading, when the current reading
    // has its own five-hour window, or when it has no window at all. Either seven-day window alone
    // is enough. A previous window ending at or before the capture is carried, with fiveHour taken
    // before staleFiveHour, which can be carried again.
    const Case cases[] = {
        {"no previous", onlySevenDay, std::nullopt, std::nullopt},
        {"running five-hour wins", withFiveHour, previousStaleOnly, std::nullopt},
        {"no window at all", reading(t0), previous, std::nullopt},
        {"only sonnet counts", onlySonnet, previous, previous.fiveHour},
        {"reset exactly at capture", onlySevenDay, previous, previous.fiveHour},
        {"reset one second later", onlySevenDay, previousNotEnded, std::nullopt},
        {"stale carried again", onlySevenDay, previousStaleOnly, previousStaleOnly.staleFiveHour},
        {"five-hour is the candidate", onlySevenDay, previousBoth, previousBoth.fiveHour},
    };
    for (const auto& c : cases) {
        const ClaudeUsageSnapshot result = c.current.preservingStaleFiveHour(c.previous);
        ClaudeUsageSnapshot expected = c.current;
        expected.staleFiveHour = c.expectedStale;
        EXPECT_EQ(result, expected) << c.name;
    }
}

TEST(ClaudeUsageSnapshotTest, EqualityComparesEveryFieldAndNaNNeverEquals) {
    ClaudeUsageSnapshot a = reading(t0);
    a.sevenDay = sevenDay();
    ClaudeUsageSnapshot b = a;
    EXPECT_EQ(a, b);
    // Changing one text field alone must break equality.
    b.tier = "pro";
    EXPECT_NE(a, b);

    ClaudeUsageSnapshot nan = reading(t0);
    nan.fiveHour = fiveHourEndingAt(t0, std::nan(""));
    // A NaN percent makes a snapshot unequal even to itself, as with ordinary double comparison.
    EXPECT_NE(nan, nan);
}

} // namespace
} // namespace tb
