#pragma once

#include "core/l10n/Language.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one set of ICU number and date formats every view uses. Locales are ICU
// or BCP 47 names ("en_US", "en", "zh-Hans"); a name ICU cannot read formats
// as en_US. Formatters are cached per thread: making one costs more than the
// row it writes.
namespace tb::Formatters {

using WallTime = std::chrono::system_clock::time_point;

// How many fraction digits a compact number may show: ICU's own choice (two
// significant digits below 100 of the unit, whole units above) or at most one.
enum class CompactDigits { standard, upToOne };

// A count in compact notation ("4.3M", "425万") in the given locale, normally
// SettingsStore::tokenFormatLocale().
std::string compactInteger(std::int64_t value, std::string_view locale,
                           CompactDigits digits = CompactDigits::standard);
std::string compactNumber(double value, std::string_view locale, CompactDigits digits = CompactDigits::standard);

// A whole number in the locale's decimal format, with its grouping.
std::string groupedInteger(std::int64_t value, std::string_view locale);

// A fraction (0.4234) as a percentage with exactly one fraction digit (42.3%).
std::string percentOneDigit(double fraction, std::string_view locale);

// A rate-limit reading as the tray label prints it ("43%" for 42.5): rounded
// half away from zero. `percent` is already clamped to 0–100 and turned to
// the shown (used or remaining) side.
std::string wholePercent(double percent);

// "en_US" for the C and POSIX locales (as Qt, glibc or ICU name them), else
// the name as given.
std::string normalisedLocale(std::string_view name);

// The locale that dollar values follow: the user's (ICU's default, from
// LC_ALL / LC_MONETARY / LANG), with "C" and "POSIX" read as en_US.
std::string userCurrencyLocale();

// A dollar amount as currency with the code "USD" in `locale` (by default the
// user's), which decides symbol, separators and fraction digits.
std::string currencyUSD(double value, const std::optional<std::string>& locale = std::nullopt);

// The locale of interface-language dates: "zh-Hans" or "en".
const char* interfaceLocale(Language language);

// A short relative phrase of `target` seen from `now`, naming the largest
// whole unit ("in 2 hr.", "3 days ago", "2小时后"), in the interface language.
std::string relativeShort(WallTime target, WallTime now, Language language);

// Dates in the interface language and the process's time zone.
std::string mediumDate(WallTime time, Language language);
std::string mediumDateShortTime(WallTime time, Language language);
std::string mediumDateMediumTime(WallTime time, Language language);
std::string shortTime(WallTime time, Language language);

// Which zone a skeleton date is written in: the host's (read at each call,
// so a changed TZ is followed) or UTC.
enum class DateZone { host, utc };

// `time` with the fields of a CLDR skeleton ("yMMMMEEEEd", "MMMd", "jm") in
// `locale`, the pattern and field order being the locale's.
std::string skeletonDate(WallTime time, std::string_view skeleton, std::string_view locale,
                         DateZone zone = DateZone::host);

} // namespace tb::Formatters
