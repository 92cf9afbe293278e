#include "features/shared/Formatters.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tb::Formatters {
namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

UDate icuDate(WallTime time) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string formatDate(WallTime time, Language language, icu::DateFormat::EStyle dateStyle,
                       icu::DateFormat::EStyle timeStyle) {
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

std::string compactInteger(std::int64_t value, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                                        .notation(icu::number::Notation::compactShort())
                                        .formatInt(value, status)
                                        .toString(status);
    if (U_FAILURE(status)) {
        return std::to_string(value);
    }
    return utf8(text);
}

std::string userCurrencyLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    const char* language = locale.getLanguage();
    const bool posix = std::strcmp(locale.getVariant(), "POSIX") == 0 || language[0] == '\0' ||
                       std::strcmp(language, "c") == 0 || std::strcmp(language, "posix") == 0;
    return posix ? "en_US" : locale.getName();
}

std::string currencyUSD(double value, const std::optional<std::string>& locale) {
    const std::string name = locale ? *locale : userCurrencyLocale();
    UErrorCode status = U_ZERO_ERROR;
    const icu::CurrencyUnit usd(u"USD", status);
    const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icu::Locale(name.c_str()))
                                        .unit(usd)
                                        .formatDouble(std::isfinite(value) ? value : 0.0, status)
                                        .toString(status);
    if (U_FAILURE(status)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "$%.2f", std::isfinite(value) ? value : 0.0);
        return buffer;
    }
    return utf8(text);
}

const char* interfaceLocale(Language language) {
    return language == Language::simplifiedChinese ? "zh-Hans" : "en";
}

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
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter format(icu::Locale(interfaceLocale(language)), nullptr, UDAT_STYLE_SHORT,
                                          UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    format.formatNumeric(seconds < 0 ? -count : count, unit, text, status);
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
    return formatDate(time, language, icu::DateFormat::kNone, icu::DateFormat::kShort);
}

} // namespace tb::Formatters
