#include "features/dashboard/DashboardFormat.h"

#include <cmath>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tb::DashboardFormat {

namespace {

namespace number = icu::number;

icu::Locale icuLocale(std::string_view name) {
    std::string tag(name);
    for (char& c : tag) {
        if (c == '_') {
            c = '-';
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus()) {
        return icu::Locale("en_US");
    }
    return locale;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A value that formats as nothing sensible is written as 0.
double finite(double value) {
    return std::isfinite(value) ? value : 0.0;
}

template <class Formatter> std::string formatDouble(const Formatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    const auto text = formatter.formatDouble(finite(value), status).toString(status);
    return U_FAILURE(status) ? std::string() : utf8(text);
}

template <class Formatter> std::string formatInt(const Formatter& formatter, std::int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    const auto text = formatter.formatInt(value, status).toString(status);
    return U_FAILURE(status) ? std::to_string(value) : utf8(text);
}

number::LocalizedNumberFormatter compact(std::string_view locale) {
    return number::NumberFormatter::withLocale(icuLocale(locale))
        .notation(number::Notation::compactShort())
        .precision(number::Precision::minMaxFraction(0, 1));
}

} // namespace

std::string compactNumber(double value, std::string_view locale) {
    return formatDouble(compact(locale), value);
}

std::string compactTokens(std::int64_t value, std::string_view locale) {
    return formatInt(compact(locale), value);
}

std::string compactDefault(double value, std::string_view locale) {
    return formatDouble(
        number::NumberFormatter::withLocale(icuLocale(locale)).notation(number::Notation::compactShort()),
        value);
}

std::string compactUSD(double value, std::string_view locale) {
    return "$" + compactNumber(value, locale);
}

std::string groupedInteger(std::int64_t value, std::string_view locale) {
    return formatInt(number::NumberFormatter::withLocale(icuLocale(locale)), value);
}

std::string currencyUSD(double value, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::CurrencyUnit usd(u"USD", status);
    if (U_FAILURE(status)) {
        return {};
    }
    return formatDouble(number::NumberFormatter::withLocale(icuLocale(locale)).unit(usd), value);
}

std::string percentOneDigit(double fraction, std::string_view locale) {
    return formatDouble(number::NumberFormatter::withLocale(icuLocale(locale))
                            .unit(icu::MeasureUnit::getPercent())
                            .scale(number::Scale::powerOfTen(2))
                            .precision(number::Precision::fixedFraction(1)),
                        fraction);
}

std::string date(const LocalDate& day, std::string_view skeleton, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale loc = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    if (U_FAILURE(status)) {
        return {};
    }
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                      skeleton.data(), static_cast<std::int32_t>(skeleton.size()))),
                                  status);
    icu::SimpleDateFormat format(pattern, loc, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // The day is written at noon UTC by a UTC formatter: no zone can move it.
    auto* utc = icu::TimeZone::createTimeZone(u"UTC");
    format.adoptTimeZone(utc);
    icu::GregorianCalendar calendar(*utc, status);
    calendar.clear();
    calendar.set(day.year, static_cast<std::int32_t>(day.month) - 1, static_cast<std::int32_t>(day.day), 12,
                 0, 0);
    const UDate when = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString text;
    format.format(when, text);
    return utf8(text);
}

std::string normalisedSystemLocale(std::string_view name) {
    if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) {
        return "en_US";
    }
    return std::string(name);
}

} // namespace tb::DashboardFormat
