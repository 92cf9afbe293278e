#pragma once

#include "core/l10n/Language.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tb::Formatters {

using WallTime = std::chrono::system_clock::time_point;

// A token count in compact notation ("4.3M", "425万") in the given locale,
// normally SettingsStore::tokenFormatLocale().
std::string compactInteger(std::int64_t value, const std::string& locale);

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

} // namespace tb::Formatters
