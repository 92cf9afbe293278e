/*
 * Thin dashboard wrappers over the shared Formatters. Each one fixes the digit rule, style or zone
 * that a dashboard figure uses and passes the value and locale through. The three compact helpers
 * differ only in their CompactDigits choice. compactUSD puts its prefix on compactNumber's text.
 * date pins a local day to an instant before formatting it.
 */
#include "features/dashboard/DashboardFormat.h"

#include "features/shared/Formatters.h"

#include <chrono>

namespace tb::DashboardFormat {

using Formatters::CompactDigits;

std::string compactNumber(double value, std::string_view locale) {
    return Formatters::compactNumber(value, locale, CompactDigits::upToOne);
}

std::string compactTokens(std::int64_t value, std::string_view locale) {
    return Formatters::compactInteger(value, locale, CompactDigits::upToOne);
}

std::string compactDefault(double value, std::string_view locale) {
    return Formatters::compactNumber(value, locale, CompactDigits::standard);
}

std::string compactUSD(double value, std::string_view locale) {
    // The dollar sign is literal and always leads, whatever the locale. currencyUSD instead takes
    // the locale's own currency layout.
    return "$" + compactNumber(value, locale);
}

std::string groupedInteger(std::int64_t value, std::string_view locale) {
    return Formatters::groupedInteger(value, locale);
}

std::string currencyUSD(double value, std::string_view locale) {
    return Formatters::currencyUSD(value, std::string(locale));
}

std::string percentOneDigit(double fraction, std::string_view locale) {
    return Formatters::percentOneDigit(fraction, locale);
}

std::string date(const LocalDate& day, std::string_view skeleton, std::string_view locale) {
    using namespace std::chrono;
    // The day is written at noon UTC by a UTC formatter: no zone can move it.
    const sys_days midnight{year{day.year} / month{day.month} / std::chrono::day{day.day}};
    // Noon leaves twelve hours either side of the instant. A 2025-01-05 day becomes
    // 2025-01-05T12:00 UTC and is formatted as that same calendar day.
    return Formatters::skeletonDate(midnight + hours(12), skeleton, locale, Formatters::DateZone::utc);
}

std::string normalisedSystemLocale(std::string_view name) {
    return Formatters::normalisedLocale(name);
}

} // namespace tb::DashboardFormat
