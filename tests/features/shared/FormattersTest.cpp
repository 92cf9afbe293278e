/*
 * Checks the locale-aware formatting helpers in Formatters against exact output strings: compact
 * and grouped numbers, percentages, locale-name normalisation, dates by skeleton or by fixed
 * style, US dollar amounts and short relative times. Most tests run a table of cases and stream
 * the input into each failure message, so a failing row names itself. Time tests fix one instant
 * and set the zone with test::ScopedTimeZone, so the expected wall-clock text follows that zone
 * rather than the machine's. The dollar test changes ICU's process-wide default locale and puts
 * the saved one back at its end.
 */
#include "features/shared/Formatters.h"

#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace tb {
namespace {

using namespace std::chrono;
using Formatters::WallTime;

// Both "en" and "en_US" give the same text, and the hyphenated "zh-Hans" form is accepted. Chinese
// groups by 万 and 亿 instead of thousands and millions: 4,250,000 reads 425万 where English reads
// 4.2M.
TEST(FormattersTest, CompactIntegersFollowTheTokenLocale) {
    struct Case {
        std::int64_t value;
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {4'250'000, "en", "4.2M"},       {4'250'000, "en_US", "4.2M"},
        {4'250'000, "zh-Hans", "425万"}, {999, "en", "999"},
        {12'300, "en", "12K"},           {0, "zh-Hans", "0"},
        {300'000'000, "zh-Hans", "3亿"},
    };
    for (const Case& c : cases) {
        // The value and locale are appended to the failure message so the failing row can be told
        // apart.
        EXPECT_EQ(Formatters::compactInteger(c.value, c.locale), c.expected) << c.value << " " << c.locale;
    }
}

// upToOne keeps one fraction digit where standard shows fewer: 56,789 gives 56.8K against 57K.
// Values under a thousand stay plain (950), and a small value keeps its fraction (2.5).
TEST(FormattersTest, CompactNumbersWithAtMostOneFractionDigit) {
    using Formatters::CompactDigits;
    struct Case {
        double value;
        const char* locale;
        CompactDigits digits;
        const char* expected;
    };
    const Case cases[] = {
        {56'789, "en", CompactDigits::upToOne, "56.8K"}, {56'789, "zh-Hans", CompactDigits::upToOne, "5.7万"},
        {56'789, "en", CompactDigits::standard, "57K"},  {950, "en", CompactDigits::upToOne, "950"},
        {2.5, "en", CompactDigits::upToOne, "2.5"},      {12'300, "en_US", CompactDigits::upToOne, "12.3K"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Formatters::compactNumber(c.value, c.locale, c.digits), c.expected) << c.value << " " << c.locale;
    }
    // compactInteger also takes the digits choice: with upToOne, 12,300 gives 12.3K where the
    // default in the previous test gives 12K.
    EXPECT_EQ(Formatters::compactInteger(12'300, "en", CompactDigits::upToOne), "12.3K");
}

// Grouping follows the locale (comma for en_US, dot for de_DE); percentOneDigit takes a fraction,
// scales it by 100 and keeps one decimal even when it is zero (1.0 gives 100.0%).
TEST(FormattersTest, GroupedIntegersPercentagesAndLocaleNames) {
    EXPECT_EQ(Formatters::groupedInteger(1'234'567, "en_US"), "1,234,567");
    EXPECT_EQ(Formatters::groupedInteger(1'234'567, "de_DE"), "1.234.567");
    EXPECT_EQ(Formatters::percentOneDigit(0.4234, "en_US"), "42.3%");
    EXPECT_EQ(Formatters::percentOneDigit(1.0, "en-US"), "100.0%");
    struct Case {
        const char* name;
        const char* expected;
    };
    // C, POSIX, C.UTF-8, the empty name, en_US_POSIX and lowercase c all map to en_US; real locale
    // names come back unchanged, the hyphenated zh-Hans included.
    const Case names[] = {{"C", "en_US"},       {"POSIX", "en_US"},   {"C.UTF-8", "en_US"}, {"", "en_US"},
                          {"en_US_POSIX", "en_US"}, {"c", "en_US"}, {"de_DE", "de_DE"},     {"zh-Hans", "zh-Hans"}};
    for (const Case& c : names) {
        EXPECT_EQ(Formatters::normalisedLocale(c.name), c.expected) << c.name;
    }
}

// Without a zone argument the host zone applies; DateZone::utc makes the same instant fall on
// another day. The "jm" skeleton lets the locale choose the clock: 12-hour with a narrow no-break
// space before PM for en_US, 24-hour for zh-Hans.
TEST(FormattersTest, SkeletonDatesInTheHostZoneOrUtc) {
    // 2025-06-15 03:06:40 UTC: still the 14th in New York.
    const WallTime time = WallTime(seconds(1'749'956'800));
    test::ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(Formatters::skeletonDate(time, "MMMd", "en_US"), "Jun 14");
    EXPECT_EQ(Formatters::skeletonDate(time, "MMMd", "en_US", Formatters::DateZone::utc), "Jun 15");
    EXPECT_EQ(Formatters::skeletonDate(time, "jm", "en_US"), "11:06\u202fPM");
    EXPECT_EQ(Formatters::skeletonDate(time, "jm", "zh-Hans"), "23:06");
    // A second zone is set while the first is still alive; the expectation below shows the newer
    // one in force.
    test::ScopedTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(Formatters::skeletonDate(time, "jm", "zh-Hans"), "12:06");
}

// The symbol's place follows the locale, before the amount for en_US and after a no-break space
// for de_DE; zero still shows two decimals.
TEST(FormattersTest, DollarsFollowTheUsersLocaleAndPosixReadsAsUnitedStates) {
    EXPECT_EQ(Formatters::currencyUSD(1234.5, std::string("en_US")), "$1,234.50");
    EXPECT_EQ(Formatters::currencyUSD(1234.5, std::string("de_DE")), "1.234,50\u00a0$");
    EXPECT_EQ(Formatters::currencyUSD(0, std::string("en_US")), "$0.00");

    // The default locale is shared by the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // With either of these as ICU's default, userCurrencyLocale reports en_US and the one-argument
    // currencyUSD formats through it.
    for (const char* posix : {"en_US_POSIX", "c"}) {
        icu::Locale::setDefault(icu::Locale(posix), status);
        EXPECT_EQ(Formatters::userCurrencyLocale(), "en_US") << posix;
        EXPECT_EQ(Formatters::currencyUSD(2.5), "$2.50") << posix;
    }
    // A real default locale passes through as it is.
    icu::Locale::setDefault(icu::Locale("fr_FR"), status);
    EXPECT_EQ(Formatters::userCurrencyLocale(), "fr_FR");
    icu::Locale::setDefault(previous, status);
}

// The unit is the largest that fits whole: 2 h 59 min gives "in 2 hr.", not 3, and 8 days gives
// "in 1 wk."; future offsets read "in …", past ones "… ago".
TEST(FormattersTest, RelativeTimesNameTheLargestWholeUnit) {
    const WallTime now = WallTime(seconds(1'750'000'000));
    struct Case {
        seconds offset;
        Language language;
        const char* expected;
    };
    const Case cases[] = {
        {hours(2) + minutes(59), Language::english, "in 2 hr."},
        {minutes(42), Language::english, "in 42 min."},
        {seconds(30), Language::english, "in 30 sec."},
        {-hours(3), Language::english, "3 hr. ago"},
        {days(3) + hours(5), Language::english, "in 3 days"},
        {days(8), Language::english, "in 1 wk."},
        {hours(2), Language::simplifiedChinese, "2小时后"},
        {-minutes(5), Language::simplifiedChinese, "5分钟前"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Formatters::relativeShort(now + c.offset, now, c.language), c.expected) << c.offset.count();
    }
}

// These fixed styles are chosen by the interface Language, not by a locale string, and use the
// zone set here.
TEST(FormattersTest, DatesUseTheInterfaceLanguageAndTheProcessZone) {
    test::ScopedTimeZone zone("UTC");
    // 2025-06-15 15:06:40 UTC.
    const WallTime time = WallTime(seconds(1'750'000'000));
    EXPECT_EQ(Formatters::mediumDate(time, Language::english), "Jun 15, 2025");
    EXPECT_EQ(Formatters::mediumDateMediumTime(time, Language::english), "Jun 15, 2025, 3:06:40\u202fPM");
    EXPECT_EQ(Formatters::shortTime(time, Language::english), "3:06\u202fPM");
    EXPECT_EQ(Formatters::shortTime(time, Language::simplifiedChinese), "15:06");
    EXPECT_EQ(Formatters::mediumDate(time, Language::simplifiedChinese), "2025年6月15日");

    // In Tokyo the same instant is just past midnight, shown as 00:06 with a two-digit hour.
    test::ScopedTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(Formatters::shortTime(time, Language::simplifiedChinese), "00:06");
}

} // namespace
} // namespace tb
