#pragma once

#include "core/analytics/Instant.h"
#include "core/l10n/Language.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// The number and date forms of the History and Sessions tabs (the shared
// Formatters bound to the system locale).
// Dollar amounts, grouped counts, percentages and dates follow the system
// locale and time zone; compact token counts take the locale the caller
// passes (SettingsStore::tokenFormatLocale); relative times take the
// interface language. Every function is pure apart from reading the system
// locale and the TZ environment.
namespace BrowsingFormat {

// The ICU locale of the system (the user's region settings), as QLocale::system()
// names it; tests replace it.
std::string systemLocale();
void setSystemLocaleForTesting(std::optional<std::string> locale);

// The currency form of `value` US dollars: "$1,234.50" in en_US.
std::string currencyUSD(double value);
// Compact-name notation in `locale`: "1.2K", "3.4M" in en; "1.2万" in zh-Hans.
std::string compactTokens(std::int64_t value, std::string_view locale);
// The full count with the system locale's digit grouping: "1,234,567".
std::string groupedInteger(std::int64_t value);
// A fraction as a percentage with one fraction digit: 0.4567 -> "45.7%".
std::string percentOneDecimal(double fraction);
// A fraction as a whole percentage, printf "%.0f%%": 0.5 -> "50%".
std::string wholePercent(double fraction);

// `time` with the fields of a CLDR skeleton ("yMMMMEEEEd", "EEEEEEMMMd",
// "MMMdjm", "jm", "jms") in the system locale and time zone.
std::string dateWithSkeleton(Instant time, std::string_view skeleton);

// "5 min. ago", "in 2 hr." (en) or "5分钟前" (zh-Hans): short units, always
// numeric, the largest unit that fits.
std::string relativeTime(Instant time, Instant now, Language language);

// The description a failed query shows, untranslated.
std::string describeFailure(const std::exception_ptr& failure);

} // namespace BrowsingFormat
} // namespace tb
