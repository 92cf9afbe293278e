/*
 * Tests LocalCalendar, which answers calendar questions in the zone captured by
 * LocalCalendar::current(): start of a day, date or month, adding days or months, and day keys. It
 * also tests LocalDayCache, which memoizes startOfDay and must agree with the calendar at every
 * sampled instant. Each case sets TZ with ScopedTimeZone before taking the calendar, and the zones
 * chosen have 23-, 25- and half-hour-shifted days and midnight transitions.
 */
#include "core/analytics/LocalCalendar.h"

#include "AnalyticsTestSupport.h"
#include "core/analytics/LocalDayCache.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using test::local;
using test::ScopedTimeZone;
using test::utc;
using namespace std::chrono_literals;

// length is the expected time from the date's local midnight to the next one.
struct DayLengthCase {
    const char* zone;
    LocalDate date;
    std::chrono::minutes length;
};

// Each local day is one calendar day, whatever its length in hours.
TEST(LocalCalendarTest, DaysLastFromMidnightToMidnight) {
    // Lord Howe moves its clocks by 30 minutes, so its transition days last 24h30 in April and
    // 23h30 in October.
    const std::vector<DayLengthCase> cases = {
        {"America/New_York", {2025, 3, 9}, 23h},
        {"America/New_York", {2025, 11, 2}, 25h},
        {"America/New_York", {2025, 6, 1}, 24h},
        {"Asia/Kolkata", {2025, 3, 9}, 24h},
        {"Australia/Lord_Howe", {2025, 4, 6}, 24h + 30min},
        {"Australia/Lord_Howe", {2025, 10, 5}, 23h + 30min},
    };
    for (const DayLengthCase& c : cases) {
        ScopedTimeZone zone(c.zone);
        const LocalCalendar calendar = LocalCalendar::current();
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.date.month) + "/" +
                     std::to_string(c.date.day));
        const auto start = calendar.startOfDate(c.date);
        ASSERT_TRUE(start);
        EXPECT_EQ(*start, local(c.date.year, static_cast<int>(c.date.month), static_cast<int>(c.date.day)));
        const auto next = calendar.addingDays(*start, 1);
        ASSERT_TRUE(next);
        EXPECT_EQ(*next - *start, c.length);
        // The day runs from start up to but not including next: one millisecond before next still
        // belongs to start's day, and next begins the following day.
        EXPECT_EQ(calendar.startOfDay(*next - 1ms), *start);
        EXPECT_EQ(calendar.startOfDay(*next), *next);
    }
}

TEST(LocalCalendarTest, MidnightThatIsSkippedOrRepeated) {
    // Havana moves its clocks at midnight: 00:00 becomes 01:00 in March, and
    // 01:00 falls back to 00:00 in November, so midnight happens twice.
    ScopedTimeZone zone("America/Havana");
    const LocalCalendar calendar = LocalCalendar::current();
    const auto spring = calendar.startOfDate({2025, 3, 9});
    ASSERT_TRUE(spring);
    // Midnight does not exist on this day, so the day begins at 01:00 CDT (05:00Z), the same
    // instant 00:00 CST would have been.
    EXPECT_EQ(*spring, utc("2025-03-09T05:00:00Z"));
    // One second before that start still falls on March 8.
    EXPECT_EQ(calendar.startOfDay(*spring - 1s), *calendar.startOfDate({2025, 3, 8}));
    const auto autumn = calendar.startOfDate({2025, 11, 2});
    ASSERT_TRUE(autumn);
    // With midnight repeated, the day starts at the first 00:00, in CDT (04:00Z).
    EXPECT_EQ(*autumn, utc("2025-11-02T04:00:00Z"));
    // 05:30Z is 00:30 in the second, CST pass through the midnight hour, and still maps to the
    // earlier start.
    EXPECT_EQ(calendar.startOfDay(utc("2025-11-02T05:30:00Z")), *autumn);
}

// A read counts in the zone it started with, even if TZ changes meanwhile.
TEST(LocalCalendarTest, TakesTheZoneWhenMade) {
    ScopedTimeZone zone("America/New_York");
    const LocalCalendar calendar = LocalCalendar::current();
    setenv("TZ", "Asia/Kolkata", 1);
    // The calendar keeps New York: 12:00Z is 08:00 EDT, and the day starts at 04:00Z.
    EXPECT_EQ(calendar.startOfDay(utc("2025-06-01T12:00:00Z")), utc("2025-06-01T04:00:00Z"));
    EXPECT_EQ(calendar.addingDays(utc("2025-06-01T12:00:00Z"), 1), utc("2025-06-02T04:00:00Z"));
    // A fresh calendar picks up Kolkata: 12:00Z is 17:30 local, and the day starts at 18:30Z the
    // day before.
    EXPECT_EQ(LocalCalendar::current().startOfDay(utc("2025-06-01T12:00:00Z")), utc("2025-05-31T18:30:00Z"));
}

TEST(LocalCalendarTest, DayKeysRoundTripAndRejectNonDates) {
    ScopedTimeZone zone("Asia/Kolkata");
    const LocalCalendar calendar = LocalCalendar::current();
    // 20:00 UTC is already the next day in India.
    EXPECT_EQ(calendar.dayKey(utc("2025-03-01T20:00:00Z")), "2025-03-02");
    EXPECT_EQ(calendar.startOfDayKey("2025-03-02"), utc("2025-03-01T18:30:00Z"));
    // Rejected keys include an empty string, month 13, February 30, unpadded fields, a trailing
    // space and a placeholder pattern.
    for (const char* bad : {"", "2025-13-01", "2025-02-30", "2025-3-1", "2025-03-01 ", "yyyy-MM-dd"}) {
        EXPECT_EQ(calendar.startOfDayKey(bad), std::nullopt) << bad;
    }
}

TEST(LocalCalendarTest, MonthsCountInTheZone) {
    ScopedTimeZone zone("America/New_York");
    const LocalCalendar calendar = LocalCalendar::current();
    // The first hour of March in UTC is still February in New York.
    EXPECT_EQ(calendar.startOfMonth(utc("2025-03-01T00:30:00Z")), local(2025, 2, 1));
    // Adding months carries across years: thirteen months back from January 2025 gives December
    // 2023.
    EXPECT_EQ(calendar.addingMonths(local(2025, 1, 1), -1), local(2024, 12, 1));
    EXPECT_EQ(calendar.addingMonths(local(2025, 1, 1), -13), local(2023, 12, 1));
    EXPECT_EQ(calendar.addingMonths(local(2025, 11, 1), 2), local(2026, 1, 1));
}

// The memo answers exactly what the calendar answers, minute by minute
// through days with a transition.
TEST(LocalDayCacheTest, AgreesWithTheCalendarAcrossTransitions) {
    struct Span {
        const char* zone;
        const char* from;
    };
    for (const Span& span :
         {Span{"America/New_York", "2025-03-08T00:00:00Z"}, Span{"America/New_York", "2025-11-01T00:00:00Z"},
          Span{"Australia/Lord_Howe", "2025-04-04T00:00:00Z"},
          Span{"Australia/Lord_Howe", "2025-10-03T00:00:00Z"}, Span{"Asia/Kolkata", "2025-03-08T00:00:00Z"},
          Span{"America/Havana", "2025-11-01T00:00:00Z"}}) {
        ScopedTimeZone zone(span.zone);
        const LocalCalendar calendar = LocalCalendar::current();
        LocalDayCache cache(calendar);
        const Instant from = utc(span.from);
        // Stepping 7.5 minutes over 72 hours takes about 576 samples at varied offsets around each
        // transition.
        for (Instant time = from; time < from + 72h; time += 7min + 500ms) {
            ASSERT_EQ(cache.startOfDay(time), calendar.startOfDay(time))
                << span.zone << " " << test::stamp(time);
        }
    }
}

} // namespace
} // namespace tb
