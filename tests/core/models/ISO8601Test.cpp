/*
 * Tests the ISO 8601 reader and its two writers, fractional and plain, over a wide instant that
 * reaches beyond what system_clock's nanoseconds can hold. Reading accepts only full date-times
 * with seconds and a Z or ±hh:mm zone, whose UTC value lies in the years 0001 to 9999, and turns a
 * leap second into the next second. Writing always emits UTC, floors to milliseconds or seconds,
 * and clamps to the ends of the four-digit years. The last test checks that clockTime narrows a
 * wide instant back to system_clock only when the value fits.
 */
#include "core/models/ISO8601.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using std::chrono::system_clock;
using namespace std::chrono;

// Builds each expected instant from civil UTC fields through sys_days, so no expectation depends
// on the parser under test; the fraction adds sub-second precision down to microseconds.
WideInstant utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0,
                microseconds fraction = 0us) {
    return WideInstant(sys_days(year(y) / month(mo) / day(d)).time_since_epoch() + hours(h) + minutes(mi) +
                       seconds(s) + fraction);
}

TEST(ISO8601Test, ParseAccepts) {
    struct Case {
        const char* text;
        WideInstant expected;
    };
    // The offset is subtracted to reach UTC: 07:06:07+02:00 is 05:06:07Z, and 23:59:00+23:59 on
    // January 1 lands on midnight of that same day. Lowercase t and z are accepted, and a fraction
    // of any length is cut, not rounded, to microseconds, so .1234567899999 reads as 123456us.
    const std::vector<Case> cases = {
        {"2025-03-04T05:06:07.089Z", utc(2025, 3, 4, 5, 6, 7, 89ms)},
        {"2025-03-04T05:06:07Z", utc(2025, 3, 4, 5, 6, 7)},
        {"2025-03-04T07:06:07+02:00", utc(2025, 3, 4, 5, 6, 7)},
        {"2025-03-04T10:36:07.5+05:30", utc(2025, 3, 4, 5, 6, 7, 500ms)},
        {"2025-03-03T23:06:07-06:00", utc(2025, 3, 4, 5, 6, 7)},
        {"2025-03-04T05:06:07-00:00", utc(2025, 3, 4, 5, 6, 7)},
        {"2025-01-01T23:59:00+23:59", utc(2025, 1, 1, 0, 0, 0)},
        {"2025-03-04t05:06:07.089z", utc(2025, 3, 4, 5, 6, 7, 89ms)},
        {"2025-03-04T05:06:07.1Z", utc(2025, 3, 4, 5, 6, 7, 100ms)},
        {"2025-03-04T05:06:07.123456789Z", utc(2025, 3, 4, 5, 6, 7, 123456us)},
        {"2025-03-04T05:06:07.1234567899999Z", utc(2025, 3, 4, 5, 6, 7, 123456us)},
        {"2024-02-29T12:00:00Z", utc(2024, 2, 29, 12)},
        {"2000-02-29T00:00:00Z", utc(2000, 2, 29)},
        {"2025-12-31T23:59:59.999Z", utc(2025, 12, 31, 23, 59, 59, 999ms)},
        // A leap second is the next second of the clock, which has none.
        {"2016-12-31T23:59:60Z", utc(2017, 1, 1)},
        {"2017-01-01T00:59:60+01:00", utc(2017, 1, 1)},
        {"1969-12-31T23:59:59.500Z", utc(1970, 1, 1) - 500ms},
        {"1901-01-01T00:00:00Z", utc(1901, 1, 1)},
        {"2262-04-11T23:47:16.854Z", utc(2262, 4, 11, 23, 47, 16, 854ms)},
        {"1677-09-21T00:12:43.146Z", utc(1677, 9, 21, 0, 12, 43, 146ms)},
        // Past what the system clock holds, to the ends of the four-digit years.
        {"2262-04-11T23:47:16.855Z", utc(2262, 4, 11, 23, 47, 16, 855ms)},
        {"1677-09-21T00:12:43.145Z", utc(1677, 9, 21, 0, 12, 43, 145ms)},
        {"1600-01-01T00:00:00Z", utc(1600, 1, 1)},
        {"0001-01-01T00:00:00Z", utc(1, 1, 1)},
        {"0001-01-01T01:00:00+01:00", utc(1, 1, 1)},
        {"0004-02-29T12:00:00.000001Z", utc(4, 2, 29, 12, 0, 0, 1us)},
        {"9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
        {"9999-12-31T23:59:59.999999Z", utc(9999, 12, 31, 23, 59, 59, 999999us)},
        {"9999-12-31T22:59:59-01:00", utc(9999, 12, 31, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // parse yields an optional wide instant, so each accepted text must match its expected
        // instant exactly, with no tolerance.
        EXPECT_EQ(ISO8601::parse(c.text), c.expected);
    }
}

TEST(ISO8601Test, ParseRejects) {
    // The rejections cover a missing time, seconds or zone, a space for T, a comma fraction,
    // unpadded or signed years, the compact form, offsets without a colon or beyond 23:59,
    // impossible dates such as February 29 of 1900, hour 24, and second 60 anywhere but 23:59:60
    // in UTC. So 2016-12-31T23:59:60+01:00 fails because in UTC it is 22:59:60, and
    // 9999-12-31T23:59:60Z fails because its next second falls in year 10000.
    const std::vector<const char*> cases = {
        "",
        "2025-03-04",
        "2025-03-04 05:06:07",
        "2025-03-04 05:06:07Z",
        "2025-03-04T05:06:07",
        "2025-03-04T05:06:07.089",
        "2025-03-04T05:06:07.Z",
        "2025-03-04T05:06:07,089Z",
        "2025-03-04T05:06Z",
        "2025-3-04T05:06:07Z",
        "25-03-04T05:06:07Z",
        "+2025-03-04T05:06:07Z",
        "20250304T050607Z",
        "2025-03-04T05:06:07+0200",
        "2025-03-04T05:06:07+02",
        "2025-03-04T05:06:07+24:00",
        "2025-03-04T05:06:07+02:60",
        "2025-03-04T05:06:07 +02:00",
        "2025-03-04T05:06:07ZZ",
        "2025-03-04T05:06:07Z ",
        " 2025-03-04T05:06:07Z",
        "2025-03-04T05:06:07UTC",
        "2025-00-04T05:06:07Z",
        "2025-13-04T05:06:07Z",
        "2025-03-00T05:06:07Z",
        "2025-02-30T05:06:07Z",
        "2023-02-29T05:06:07Z",
        "1900-02-29T05:06:07Z",
        "2025-04-31T05:06:07Z",
        "2025-03-04T24:00:00Z",
        "2025-03-04T05:60:07Z",
        "2025-03-04T05:06:61Z",
        "2025-03-04T12:00:60Z",
        "2016-12-31T23:59:60+01:00",
        "2025-03-04T-5:06:07Z",
        "2025-03-04T05:06:07.-89Z",
        // Outside the years 0001 to 9999, in UTC.
        "0000-01-01T00:00:00Z",
        "0000-12-31T23:59:59.999Z",
        "10000-01-01T00:00:00Z",
        "0001-01-01T00:00:00+00:01",
        "9999-12-31T23:59:59-00:01",
        "9999-12-31T23:59:60Z",
    };
    for (const auto* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ISO8601::parse(text), std::nullopt);
    }
}

// ISO8601::parse takes both variants, but each named formatter reads only its own: fractional
// needs a fraction and plain refuses one, while both accept any offset.
TEST(ISO8601Test, EachFormatterReadsOnlyItsOwnVariant) {
    EXPECT_EQ(ISO8601::fractional.parse("2025-03-04T05:06:07Z"), std::nullopt);
    EXPECT_EQ(ISO8601::plain.parse("2025-03-04T05:06:07.089Z"), std::nullopt);
    EXPECT_EQ(ISO8601::plain.parse("2025-03-04T07:06:07+02:00"), utc(2025, 3, 4, 5, 6, 7));
    EXPECT_EQ(ISO8601::fractional.parse("2025-03-04T05:06:07.089Z"), utc(2025, 3, 4, 5, 6, 7, 89ms));
}

// Both writers floor rather than round, so 89999us writes as .089 and one microsecond before the
// epoch writes as 23:59:59.999 of the previous day.
TEST(ISO8601Test, WritesUTCWithMilliseconds) {
    struct Case {
        WideInstant time;
        const char* fractional;
        const char* plain;
    };
    // system_clock's minimum writes as .145 although a parsed .145 lies before that minimum,
    // because writing floors its fraction toward the earlier millisecond.
    const std::vector<Case> cases = {
        {utc(2025, 3, 4, 5, 6, 7, 89ms), "2025-03-04T05:06:07.089Z", "2025-03-04T05:06:07Z"},
        {utc(2025, 3, 4, 5, 6, 7, 89999us), "2025-03-04T05:06:07.089Z", "2025-03-04T05:06:07Z"},
        {utc(1970, 1, 1), "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
        {utc(1970, 1, 1) - 1us, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z"},
        {utc(1969, 7, 20, 20, 17, 40, 250ms), "1969-07-20T20:17:40.250Z", "1969-07-20T20:17:40Z"},
        {utc(2024, 2, 29, 23, 59, 59, 999ms), "2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59Z"},
        {wideInstant(system_clock::time_point::max()), "2262-04-11T23:47:16.854Z", "2262-04-11T23:47:16Z"},
        {wideInstant(system_clock::time_point::min()), "1677-09-21T00:12:43.145Z", "1677-09-21T00:12:43Z"},
        {utc(1, 1, 1), "0001-01-01T00:00:00.000Z", "0001-01-01T00:00:00Z"},
        {utc(9999, 12, 31, 23, 59, 59, 999999us), "9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59Z"},
        // Past the ends the form can write: the nearest end, never a longer text.
        {utc(1, 1, 1) - 1us, "0001-01-01T00:00:00.000Z", "0001-01-01T00:00:00Z"},
        {utc(10000, 1, 1), "9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59Z"},
        {WideInstant::min(), "0001-01-01T00:00:00.000Z", "0001-01-01T00:00:00Z"},
        {WideInstant::max(), "9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59Z"},
    };
    // Every case is checked against both writers, so the plain text always equals the fractional
    // one with its fraction dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fractional);
        EXPECT_EQ(ISO8601::fractional.format(c.time), c.fractional);
        EXPECT_EQ(ISO8601::plain.format(c.time), c.plain);
    }
    // The system clock's own time points are written the same.
    EXPECT_EQ(ISO8601::fractional.format(system_clock::time_point(utc(2025, 3, 4, 5, 6, 7, 89ms)) + 999ns),
              "2025-03-04T05:06:07.089Z");
}

// Writing then reading loses exactly the part the writer cut, so the round trip equals the instant
// floored to milliseconds or to seconds; the case 1'500'001us before the epoch checks that
// flooring moves toward the past, not toward zero.
TEST(ISO8601Test, WritingThenReadingKeepsTheMillisecond) {
    const std::vector<WideInstant> times = {
        wideInstant(system_clock::time_point(utc(2025, 3, 4, 5, 6, 7)) + 89'654'321ns),
        utc(1970, 1, 1) - 1'500'001us,
        utc(2100, 12, 31, 23, 59, 59, 999ms),
        wideInstant(system_clock::time_point::max()),
        utc(1, 1, 1, 0, 0, 0, 1us),
        utc(9999, 12, 31, 23, 59, 59, 999'999us),
        utc(1000, 6, 15, 12, 30, 45, 678'901us),
    };
    for (const auto& time : times) {
        SCOPED_TRACE(ISO8601::fractional.format(time));
        EXPECT_EQ(ISO8601::parse(ISO8601::fractional.format(time)), floor<milliseconds>(time));
        EXPECT_EQ(ISO8601::parse(ISO8601::plain.format(time)), floor<seconds>(time));
    }
}

// clockTime narrows a wide instant only when system_clock's nanosecond count can hold it; the
// lower bound used here is the clock's minimum rounded up to a whole microsecond, so one
// microsecond below it is out of range, as are both ends of the four-digit years.
TEST(ISO8601Test, TheClockTakesOnlyWhatItsNanosecondsHold) {
    using Clock = system_clock;
    const struct {
        WideInstant time;
        bool held;
    } cases[] = {
        {utc(2025, 3, 4), true},
        {wideInstant(Clock::time_point::max()), true},
        {wideInstant(Clock::time_point::max()) + 1us, false},
        {ceil<microseconds>(Clock::time_point::min()), true},
        {ceil<microseconds>(Clock::time_point::min()) - 1us, false},
        {utc(1, 1, 1), false},
        {utc(9999, 12, 31), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ISO8601::fractional.format(c.time));
        const auto clock = clockTime(c.time);
        ASSERT_EQ(clock.has_value(), c.held);
        if (clock) {
            // A value that is held must widen back unchanged, so the narrowing loses nothing.
            EXPECT_EQ(wideInstant(*clock), c.time);
        }
    }
    // The optional overload maps an empty input to an empty result.
    EXPECT_EQ(clockTime(std::optional<WideInstant>()), std::nullopt);
}

} // namespace
} // namespace tb
