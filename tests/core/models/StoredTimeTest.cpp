/*
 * Tests the stored time form, UTC with exactly three fraction digits and a Z, and the calendar
 * helpers behind it. normalised and assignNormalised rewrite readable ISO 8601 text into that form
 * and return unreadable text as written; parse is a fast reader for the exact stored form that
 * must agree with ISO8601::fractional, while read also takes other ISO forms and the
 * space-separated database form. The civil date helpers convert between year-month-day and days
 * since 1970-01-01.
 */
#include "core/models/StoredTime.h"

#include "core/models/ISO8601.h"

#include <gtest/gtest.h>
#include <string>

namespace tb {
namespace {

TEST(StoredTimeTest, LogTimesAreNormalisedIntoTheStoredForm) {
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        {"2025-03-01T09:30:00.250Z", "2025-03-01T09:30:00.250Z"}, // already stored: byte for byte
        {"2025-03-01T10:30:00.250+01:00", "2025-03-01T09:30:00.250Z"},
        {"2025-03-01T09:30:00Z", "2025-03-01T09:30:00.000Z"},
        {"2025-03-01T09:30:00.123456Z", "2025-03-01T09:30:00.123Z"},
        {"2025-03-01t09:30:00.250z", "2025-03-01T09:30:00.250Z"},
        {"2016-12-31T23:59:60.000Z", "2017-01-01T00:00:00.000Z"}, // a leap second counts on
        {"2025-02-30T00:00:00.000Z", "2025-02-30T00:00:00.000Z"}, // no such day: kept as written
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:59.999999Z", "9999-12-31T23:59:59.999Z"},
        {"0000-06-01T00:00:00Z", "0000-06-01T00:00:00Z"}, // no year 0000: kept as written
        {"yesterday", "yesterday"},
        {"", ""},
    };
    // Offsets are applied, fractions cut to milliseconds and leap seconds carried, while text the
    // full reader refuses, such as February 30 or year 0000, comes back byte for byte.
    for (const auto& c : cases) {
        EXPECT_EQ(StoredTime::normalised(c.text), c.stored) << c.text;
        std::string reused = "something longer than any stored time";
        // The target starts longer than any result, so assignNormalised must replace the whole
        // content, not just overwrite a prefix.
        StoredTime::assignNormalised(c.text, reused);
        EXPECT_EQ(reused, c.stored) << c.text;
    }
}

TEST(StoredTimeTest, TheFastReaderAcceptsOnlyTheStoredFormAndAgreesWithTheFullOne) {
    const struct {
        const char* text;
        bool reads;
    } cases[] = {
        {"1970-01-01T00:00:00.000Z", true},  {"1969-12-31T23:59:59.999Z", true},
        {"2000-02-29T12:00:00.001Z", true},  {"0001-01-01T00:00:00.000Z", true},
        {"9999-12-31T23:59:59.999Z", true},  {"0000-12-31T23:59:59.999Z", false},
        {"2250-12-31T23:59:59.999Z", true},  {"2100-02-29T00:00:00.000Z", false},
        {"2025-03-01T24:00:00.000Z", false}, {"2025-03-01T09:30:00.2500", false},
        {"2025-03-01T09:30:00Z", false},     {"2025-03-01 09:30:00.250Z", false},
    };
    // The fast reader checks layout and calendar, refusing February 29 of 2100, year 0000 and hour
    // 24; when it accepts, formatting the result must give back the same bytes.
    for (const auto& c : cases) {
        const auto fast = StoredTime::parse(c.text);
        EXPECT_EQ(fast.has_value(), c.reads) << c.text;
        if (fast) {
            EXPECT_EQ(fast, ISO8601::fractional.parse(c.text)) << c.text;
            EXPECT_EQ(StoredTime::format(*fast), c.text);
        }
    }
}

TEST(StoredTimeTest, EveryFormAStoredTimeWasWrittenInIsRead) {
    const struct {
        const char* text;
        const char* stored; // nothing: unreadable
    } cases[] = {
        {"2025-03-01T09:30:00.250Z", "2025-03-01T09:30:00.250Z"},
        {"2025-03-01T10:30:00+01:00", "2025-03-01T09:30:00.000Z"},
        {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00.000Z"},
        {"2025-03-01 09:30:00", "2025-03-01T09:30:00.000Z"}, // the database's own form, as UTC
        {"0001-01-01 00:00:00", "0001-01-01T00:00:00.000Z"},
        {"2025-03-01 09:30:60", nullptr},
        {"2025-02-30 09:30:00", nullptr},
        {"0000-01-01 00:00:00", nullptr},
        {"2025-03-01 09:30", nullptr},
        {" 2025-03-01T09:30:00Z", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
    };
    // read accepts offsets, missing fractions, leap seconds and the database's space form as UTC,
    // but refuses a space form without seconds, with second 60 at 09:30, or on a date that does
    // not exist.
    for (const auto& c : cases) {
        const auto time = StoredTime::read(c.text);
        ASSERT_EQ(time.has_value(), c.stored != nullptr) << c.text;
        if (time) {
            EXPECT_EQ(StoredTime::format(*time), c.stored) << c.text;
        }
    }
}

TEST(StoredTimeTest, TheSpanIsTheFourDigitYears) {
    // The span runs from the first second of 0001-01-01 to the last second of 9999-12-31, counted
    // in seconds from the Unix epoch.
    EXPECT_EQ(StoredTime::earliestSecond, StoredTime::daysSinceEpoch({1, 1, 1}) * 86400);
    EXPECT_EQ(StoredTime::latestSecond, StoredTime::daysSinceEpoch({10000, 1, 1}) * 86400 - 1);
}

TEST(StoredTimeTest, CivilDatesRoundTripThroughDayNumbers) {
    // Days 11017 for 2000-03-01 and -719468 for 0000-03-01 pin the day count; the loop steps by
    // 997 days from before year 0 to past 9999, so isValid and the round trip hold beyond the
    // stored span.
    EXPECT_EQ(StoredTime::daysSinceEpoch({1970, 1, 1}), 0);
    EXPECT_EQ(StoredTime::daysSinceEpoch({2000, 3, 1}), 11017);
    EXPECT_EQ(StoredTime::daysSinceEpoch({1969, 12, 31}), -1);
    EXPECT_EQ(StoredTime::daysSinceEpoch({0, 3, 1}), -719468);
    for (std::int64_t day = -800'000; day <= 3'000'000; day += 997) {
        const StoredTime::CivilDate date = StoredTime::dateOfDay(day);
        ASSERT_TRUE(StoredTime::isValid(date)) << day;
        ASSERT_EQ(StoredTime::daysSinceEpoch(date), day);
    }
    EXPECT_EQ(StoredTime::addingDays({2024, 2, 28}, 1), (StoredTime::CivilDate{2024, 2, 29}));
    EXPECT_EQ(StoredTime::addingDays({2023, 12, 31}, 1), (StoredTime::CivilDate{2024, 1, 1}));
    EXPECT_EQ(StoredTime::addingDays({2024, 3, 1}, -1), (StoredTime::CivilDate{2024, 2, 29}));
    // Century years are leap only when divisible by 400, so 1900 has 28 days in February and 2000
    // has 29.
    EXPECT_EQ(StoredTime::daysInMonth(1900, 2), 28u);
    EXPECT_EQ(StoredTime::daysInMonth(2000, 2), 29u);
    EXPECT_FALSE(StoredTime::isValid({2025, 13, 1}));
    EXPECT_FALSE(StoredTime::isValid({2025, 4, 31}));
}

} // namespace
} // namespace tb
