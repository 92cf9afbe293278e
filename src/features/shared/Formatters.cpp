/*
 * Formats numbers, currency, percentages, dates and relative times with ICU for a given locale or
 * interface language. Number formatters are cached per thread by kind and locale, skeleton date
 * formats by locale, skeleton and zone, and relative formatters by language; the medium date
 * styles are built on each call. Failures fall back: integers to plain digits, doubles and dates
 * to an empty string, and currency to "$%.2f".
 */
#include "features/shared/Formatters.h"

#include "core/l10n/TimeOfDay.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tb::Formatters {
namespace {

namespace number = icu::number;

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Turns BCP-47 hyphens into ICU underscores, so "zh-Hans" becomes "zh_Hans"; an id that ICU marks
// bogus becomes en_US.
icu::Locale icuLocale(std::string_view name) {
    std::string id(name);
    for (char& c : id) {
        if (c == '-') {
            c = '_';
        }
    }
    icu::Locale locale(id.c_str());
    return locale.isBogus() ? icu::Locale("en_US") : locale;
}

// ICU's UDate is milliseconds since the epoch, held as a double.
UDate icuDate(WallTime time) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// A value that formats as nothing sensible is written as 0.
double finite(double value) {
    return std::isfinite(value) ? value : 0.0;
}

// One localized formatter per kind and locale for the thread that asks.
template <class MakeSettings>
const number::LocalizedNumberFormatter& numberFormatter(std::string_view kind, std::string_view locale,
                                                        MakeSettings makeSettings) {
    // Keys look like "usd|en_US". Because the cache is thread_local, no lock is needed;
    // makeSettings runs only on a miss, and entries are never removed.
    thread_local std::map<std::string, number::LocalizedNumberFormatter, std::less<>> cache;
    std::string key(kind);
    key += '|';
    key += locale;
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.emplace(std::move(key), makeSettings().locale(icuLocale(locale))).first;
    }
    return found->second;
}

std::optional<std::string> formatDouble(const number::LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    // NaN and infinities are formatted as 0; a failed format yields nothing so that each caller
    // picks its own fallback.
    const icu::UnicodeString text = formatter.formatDouble(finite(value), status).toString(status);
    return U_FAILURE(status) ? std::nullopt : std::optional(utf8(text));
}

std::string formatInt(const number::LocalizedNumberFormatter& formatter, std::int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    // On failure the integer is still shown, as std::to_string's plain digits.
    return U_FAILURE(status) ? std::to_string(value) : utf8(text);
}

// The two digit modes are cached under different kinds; upToOne allows at most one fraction digit,
// so 1234 in en gives "1.2K".
const number::LocalizedNumberFormatter& compact(std::string_view locale, CompactDigits digits) {
    const bool upToOne = digits == CompactDigits::upToOne;
    return numberFormatter(upToOne ? "compact1" : "compact", locale, [upToOne] {
        auto settings = number::NumberFormatter::with().notation(number::Notation::compactShort());
        return upToOne ? settings.precision(number::Precision::minMaxFraction(0, 1)) : settings;
    });
}

std::string formatDate(WallTime time, Language language, icu::DateFormat::EStyle dateStyle,
                       icu::DateFormat::EStyle timeStyle) {
    // A fresh formatter is built on each call; if ICU cannot create one, the result is empty.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        dateStyle, timeStyle, icu::Locale(interfaceLocale(language))));
    if (!format) {
        return {};
    }
    // The zone is read afresh: ICU keeps the one it saw first as its default.
    format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString text;
    format->format(icuDate(time), text);
    return utf8(text);
}

} // namespace

std::string compactInteger(std::int64_t value, std::string_view locale, CompactDigits digits) {
    return formatInt(compact(locale, digits), value);
}

std::string compactNumber(double value, std::string_view locale, CompactDigits digits) {
    return formatDouble(compact(locale, digits), value).value_or(std::string());
}

std::string groupedInteger(std::int64_t value, std::string_view locale) {
    return formatInt(numberFormatter("integer", locale, [] { return number::NumberFormatter::with(); }), value);
}

// The power-of-ten scale turns a fraction into a percentage, so 0.1234 becomes 12.3%.
std::string percentOneDigit(double fraction, std::string_view locale) {
    const auto& formatter = numberFormatter("percent1", locale, [] {
        return number::NumberFormatter::with()
            .unit(icu::MeasureUnit::getPercent())
            .scale(number::Scale::powerOfTen(2))
            .precision(number::Precision::fixedFraction(1));
    });
    return formatDouble(formatter, fraction).value_or(std::string());
}

// llround rounds halves away from zero: 12.5 gives "13%", -12.5 gives "-13%", and NaN gives "0%".
std::string wholePercent(double percent) {
    return std::to_string(std::llround(std::isfinite(percent) ? percent : 0.0)) + "%";
}

// The comparison is case-insensitive, but a name that is not POSIX is returned unchanged:
// "C.UTF-8", "" and "POSIX" give en_US, and "de_DE" stays "de_DE".
std::string normalisedLocale(std::string_view name) {
    const auto lowered = [&] {
        std::string out(name);
        for (char& c : out) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return out;
    }();
    const bool posix = lowered.empty() || lowered == "c" || lowered == "posix" || lowered.starts_with("c.") ||
                       lowered.starts_with("c@") || lowered.ends_with("_posix");
    return posix ? "en_US" : std::string(name);
}

std::string userCurrencyLocale() {
    return normalisedLocale(icu::Locale::getDefault().getName());
}

// Each locale name gets its own cached formatter; if ICU fails, the two-decimal dollar form below
// is used.
std::string currencyUSD(double value, const std::optional<std::string>& locale) {
    const std::string name = locale ? *locale : userCurrencyLocale();
    const auto& formatter = numberFormatter("usd", name, [] {
        UErrorCode status = U_ZERO_ERROR;
        return number::NumberFormatter::with().unit(icu::CurrencyUnit(u"USD", status));
    });
    if (auto text = formatDouble(formatter, value)) {
        return *text;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "$%.2f", finite(value));
    return buffer;
}

const char* interfaceLocale(Language language) {
    return language == Language::simplifiedChinese ? "zh-Hans" : "en";
}

// Picks the largest unit that fits the magnitude, floors the count and then puts the sign back:
// -90 s gives magnitude 90, one minute, -1 and then "1 min. ago". Below a minute it counts whole
// seconds, so 0.4 s gives 0 seconds.
std::string relativeShort(WallTime target, WallTime now, Language language) {
    const double seconds = std::chrono::duration<double>(target - now).count();
    const double magnitude = std::fabs(seconds);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Largest first; a month is taken as 30 days and a year as 365.
    static constexpr Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double count = std::floor(magnitude);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& candidate : units) {
        if (magnitude >= candidate.seconds) {
            count = std::floor(magnitude / candidate.seconds);
            unit = candidate.unit;
            break;
        }
    }
    // One formatter per language per thread; a failed construction is reset so that the next call
    // tries again instead of keeping a null entry.
    thread_local std::map<Language, std::unique_ptr<icu::RelativeDateTimeFormatter>> formats;
    auto& format = formats[language];
    UErrorCode status = U_ZERO_ERROR;
    if (!format) {
        format = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale(interfaceLocale(language)), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
            status);
        if (U_FAILURE(status)) {
            format.reset();
            return {};
        }
    }
    icu::UnicodeString text;
    format->formatNumeric(seconds < 0 ? -count : count, unit, text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    return utf8(text);
}

std::string mediumDate(WallTime time, Language language) {
    return formatDate(time, language, icu::DateFormat::kMedium, icu::DateFormat::kNone);
}

std::string mediumDateShortTime(WallTime time, Language language) {
    return formatDate(time, language, icu::DateFormat::kMedium, icu::DateFormat::kShort);
}

std::string mediumDateMediumTime(WallTime time, Language language) {
    return formatDate(time, language, icu::DateFormat::kMedium, icu::DateFormat::kMedium);
}

std::string shortTime(WallTime time, Language language) {
    return TimeOfDay::shortTime(time, language);
}

std::string skeletonDate(WallTime time, std::string_view skeleton, std::string_view locale, DateZone zone) {
    // The host zone is read at each call: TZ may change while we run (tests
    // do), and ICU's default zone is fixed at its first use.
    std::unique_ptr<icu::TimeZone> timeZone(zone == DateZone::utc ? icu::TimeZone::createTimeZone(u"UTC")
                                                                  : icu::TimeZone::detectHostTimeZone());
    // The zone id is part of the cache key, so a changed TZ gets a new format instead of one bound
    // to the old zone; a key looks like "en|yMMMd|UTC".
    icu::UnicodeString zoneId;
    timeZone->getID(zoneId);
    std::string key(locale);
    key += '|';
    key += skeleton;
    key += '|';
    key += utf8(zoneId);
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
    auto found = cache.find(key);
    if (found == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale loc = icuLocale(locale);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(loc, status));
        if (U_FAILURE(status)) {
            return {};
        }
        // Asks the locale's pattern generator for its best pattern for the skeleton, so "yMMMd" in
        // en gives a pattern like "MMM d, y".
        const icu::UnicodeString pattern = generator->getBestPattern(
            icu::UnicodeString::fromUTF8(
                icu::StringPiece(skeleton.data(), static_cast<std::int32_t>(skeleton.size()))),
            status);
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, loc, status);
        if (U_FAILURE(status)) {
            return {};
        }
        // The format takes ownership of the zone. On a cache hit this step is skipped, and the
        // unique_ptr deletes the zone that was just detected.
        format->adoptTimeZone(timeZone.release());
        found = cache.emplace(std::move(key), std::move(format)).first;
    }
    icu::UnicodeString text;
    found->second->format(icuDate(time), text);
    return utf8(text);
}

} // namespace tb::Formatters
