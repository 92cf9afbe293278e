#pragma once

#include "core/analytics/LocalCalendar.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

// The number and date texts of the dashboard, in the shared Formatters. Locales are ICU or
// BCP 47 names ("en_US", "en", "zh-Hans"); the token-format locale is the
// settings' choice, the system locale the user's own (QLocale::system()).
namespace DashboardFormat {

// Compact-name notation (K, M, B, T; 万, 亿) with 0 to 1 fraction digits:
// 56,789 gives 56.8K in English and 5.7万 in Chinese; 950 stays 950.
std::string compactNumber(double value, std::string_view locale);
std::string compactTokens(std::int64_t value, std::string_view locale);
// The same notation with its own default precision.
std::string compactDefault(double value, std::string_view locale);
// The literal "$" before compactNumber.
std::string compactUSD(double value, std::string_view locale);

// A whole number in the locale's decimal format, with its grouping.
std::string groupedInteger(std::int64_t value, std::string_view locale);
// US dollars in the locale's currency style and its default digits.
std::string currencyUSD(double value, std::string_view locale);
// A fraction (0.4234) as a percentage with exactly one fraction digit (42.3%).
std::string percentOneDigit(double fraction, std::string_view locale);

// A local date written from a skeleton ("MMMd" gives Jan 5, "yMMMd" Jan 5,
// 2025, "MMM" Jan) in the locale; the date is never shifted by a time zone.
std::string date(const LocalDate& day, std::string_view skeleton, std::string_view locale);

// "en_US" for the C and POSIX locales, else the name as given.
std::string normalisedSystemLocale(std::string_view name);

} // namespace DashboardFormat
} // namespace tb
