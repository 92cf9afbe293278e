/*
 * Tests how RateLimitSnapshot::from turns a rate-limits payload into a snapshot: windows are
 * placed by their length into a five-hour primary slot and a weekly secondary slot, reset times in
 * Unix seconds become system_clock time points, and additional limits, plan type and reset-credit
 * count are carried over. The helpers build a payload window and the snapshot window it should
 * become, sharing one reset time. The last test checks UnixTime's conversion between double
 * seconds and time points.
 */
#include "core/models/RateLimitSnapshot.h"

#include "core/models/UnixTime.h"

#include <gtest/gtest.h>
#include <limits>

namespace tb {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

// The half second checks that the fraction survives the conversion that resetTime expects.
constexpr double resetSeconds = 1741064767.5;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

RateLimitWindow window(std::int64_t seconds, double used = 10, double resetAt = resetSeconds) {
    return RateLimitWindow{used, seconds, resetAt};
}

system_clock::time_point resetTime() {
    return system_clock::time_point(1741064767s + 500ms);
}

// The expected window keeps the length as a double and the reset as a time point equal to
// resetSeconds.
RateLimitSnapshot::Window snapshotWindow(std::int64_t seconds, double used = 10) {
    return RateLimitSnapshot::Window{used, static_cast<double>(seconds), resetTime()};
}

TEST(RateLimitSnapshotTest, WindowsTakeTheirSlotByLength) {
    struct Case {
        const char* name;
        std::optional<RateLimitWindow> first;
        std::optional<RateLimitWindow> second;
        std::optional<RateLimitSnapshot::Window> primary;
        std::optional<RateLimitSnapshot::Window> secondary;
    };
    // The five-hour slot takes lengths from 17100 to 18900 seconds, 18000 ± 5 %, and the weekly
    // slot 574560 to 635040, 604800 ± 5 %; other lengths are dropped. Each slot keeps the first
    // window that fits, whichever payload position it came from.
    const std::vector<Case> cases = {
        {"five-hour then weekly", window(18000), window(604800), snapshotWindow(18000),
         snapshotWindow(604800)},
        {"weekly alone in first position", window(604800), std::nullopt, std::nullopt,
         snapshotWindow(604800)},
        {"weekly first, five-hour second", window(604800, 70), window(18000, 20), snapshotWindow(18000, 20),
         snapshotWindow(604800, 70)},
        {"two five-hour windows: the first wins", window(18000, 1), window(18000, 2),
         snapshotWindow(18000, 1), std::nullopt},
        {"five-hour band lower end", window(17100), std::nullopt, snapshotWindow(17100), std::nullopt},
        {"five-hour band upper end", window(18900), std::nullopt, snapshotWindow(18900), std::nullopt},
        {"below the five-hour band", window(17099), std::nullopt, std::nullopt, std::nullopt},
        {"weekly band lower end", window(574560), std::nullopt, std::nullopt, snapshotWindow(574560)},
        {"weekly band upper end", window(635040), std::nullopt, std::nullopt, snapshotWindow(635040)},
        {"above the weekly band", window(635041), std::nullopt, std::nullopt, std::nullopt},
        {"zero length", window(0), std::nullopt, std::nullopt, std::nullopt},
        {"negative length", window(-18000), std::nullopt, std::nullopt, std::nullopt},
        {"one hour", window(3600), window(18000), snapshotWindow(18000), std::nullopt},
        {"no windows", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"only the second position", std::nullopt, window(18000), snapshotWindow(18000), std::nullopt},
        {"used percent kept unclamped", window(18000, 130), std::nullopt, snapshotWindow(18000, 130),
         std::nullopt},
        // Numbers that are not finite read as no window, so a later sound one still fills the slot.
        {"NaN used percent", window(18000, nan), window(18000, 5), snapshotWindow(18000, 5), std::nullopt},
        {"infinite used percent", window(604800, inf), std::nullopt, std::nullopt, std::nullopt},
        {"NaN reset time", window(18000, 10, nan), std::nullopt, std::nullopt, std::nullopt},
        {"infinite reset time", window(604800, 10, -inf), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RateLimitsPayload payload;
        payload.rateLimit = RateLimitGroup{c.first, c.second, std::nullopt, std::nullopt, std::nullopt};
        // A zero capture time suffices since only the two slots are compared.
        const auto snapshot = RateLimitSnapshot::from(payload, system_clock::time_point{});
        EXPECT_EQ(snapshot.primary, c.primary);
        EXPECT_EQ(snapshot.secondary, c.secondary);
    }
}

TEST(RateLimitSnapshotTest, BuildsEveryFieldFromThePayload) {
    RateLimitsPayload payload;
    payload.planType = "pro";
    // The payload's top-level planType, not the group's "plus", becomes the snapshot's plan, and
    // the group's two flags do not show up in the expected snapshot.
    payload.rateLimit = RateLimitGroup{window(604800, 40), window(18000, 12), true, false, "plus"};
    // An additional limit with no first name is dropped, one with no group keeps two empty slots,
    // and each group's windows go through the same length bands, so the one-hour and one-day pair
    // leaves both slots empty.
    payload.additionalRateLimits = std::vector<AdditionalRateLimit>{
        {std::nullopt, "reviews", RateLimitGroup{window(18000), std::nullopt, {}, {}, {}}},
        {"codex_other", std::nullopt, std::nullopt},
        {"gpt-review", "code_review", RateLimitGroup{window(604800, 3), std::nullopt, {}, {}, {}}},
        {"odd", "odd_feature", RateLimitGroup{window(3600), window(86400), {}, {}, {}}},
    };
    payload.resetCreditsAvailable = 2;
    const auto capturedAt = system_clock::time_point(1741000000s);

    const auto snapshot = RateLimitSnapshot::from(payload, capturedAt);

    const RateLimitSnapshot expected{
        capturedAt,
        "pro",
        snapshotWindow(18000, 12),
        snapshotWindow(604800, 40),
        {
            {"codex_other", std::nullopt, std::nullopt, std::nullopt},
            {"gpt-review", "code_review", std::nullopt, snapshotWindow(604800, 3)},
            {"odd", "odd_feature", std::nullopt, std::nullopt},
        },
        2,
    };
    EXPECT_EQ(snapshot, expected);
}

TEST(RateLimitSnapshotTest, AbsentPartsStayAbsent) {
    // An empty payload yields a default snapshot, with the reset-credit count unset rather than
    // zero.
    const auto snapshot = RateLimitSnapshot::from(RateLimitsPayload{}, system_clock::time_point{});
    EXPECT_EQ(snapshot, RateLimitSnapshot{});
    EXPECT_EQ(snapshot.resetCreditsAvailable, std::nullopt);
}

TEST(RateLimitSnapshotTest, FarResetTimesAreClampedNotOverflowed) {
    RateLimitsPayload payload;
    // Reset times of ±1e300 seconds lie far outside system_clock's range; the window is kept with
    // its reset clamped to ±4.6e9 seconds.
    payload.rateLimit = RateLimitGroup{window(18000, 10, 1e300), window(604800, 10, -1e300), {}, {}, {}};
    const auto snapshot = RateLimitSnapshot::from(payload, system_clock::time_point{});
    ASSERT_TRUE(snapshot.primary && snapshot.secondary);
    EXPECT_EQ(snapshot.primary->resetAt, UnixTime::fromSeconds(4.6e9));
    EXPECT_EQ(snapshot.secondary->resetAt, UnixTime::fromSeconds(-4.6e9));
    // Still far enough from the ends of the clock to subtract safely.
    EXPECT_GT(snapshot.primary->resetAt - snapshot.secondary->resetAt, 0ns);
}

// Non-finite seconds give no time point, finite ones keep their fraction even before the epoch,
// and seconds converts back to a double.
TEST(UnixTimeTest, ConvertsSecondsBothWays) {
    EXPECT_EQ(UnixTime::fromSeconds(nan), std::nullopt);
    EXPECT_EQ(UnixTime::fromSeconds(inf), std::nullopt);
    EXPECT_EQ(UnixTime::fromSeconds(-inf), std::nullopt);
    EXPECT_EQ(UnixTime::fromSeconds(1.5), system_clock::time_point(1500ms));
    EXPECT_EQ(UnixTime::fromSeconds(-0.25), system_clock::time_point(-250ms));
    EXPECT_DOUBLE_EQ(UnixTime::seconds(system_clock::time_point(1741064767s + 89ms)), 1741064767.089);
}

} // namespace
} // namespace tb
