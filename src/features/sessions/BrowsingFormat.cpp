#include "features/sessions/BrowsingFormat.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <QLocale>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tb::BrowsingFormat {
namespace {

std::mutex overrideMutex;
std::optional<std::string> localeOverride;

icu::Locale icuLocale(std::string_view name) {
    std::string id(name);
    for (char& c : id) {
        if (c == '-') {
            c = '_';
        }
    }
    return icu::Locale(id.c_str());
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Formatters are costly to make and cheap to use: one per locale (and
// skeleton), kept for the GUI thread that formats every row.
const icu::number::LocalizedNumberFormatter&
numberFormatter(const std::string& key, const std::string& locale,
                icu::number::UnlocalizedNumberFormatter settings) {
    thread_local std::map<std::string, icu::number::LocalizedNumberFormatter> cache;
    const std::string id = key + "|" + locale;
    auto found = cache.find(id);
    if (found == cache.end()) {
        found = cache.emplace(id, settings.locale(icuLocale(locale))).first;
    }
    return found->second;
}

std::string formatNumber(const icu::number::LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter.formatDouble(value, status);
    auto text = formatted.toString(status);
    return U_SUCCESS(status) ? utf8(text) : std::string();
}

std::string formatInteger(const icu::number::LocalizedNumberFormatter& formatter, std::int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter.formatInt(value, status);
    auto text = formatted.toString(status);
    return U_SUCCESS(status) ? utf8(text) : std::to_string(value);
}

} // namespace

std::string systemLocale() {
    {
        std::lock_guard lock(overrideMutex);
        if (localeOverride) {
            return *localeOverride;
        }
    }
    return QLocale::system().name().toStdString();
}

void setSystemLocaleForTesting(std::optional<std::string> locale) {
    std::lock_guard lock(overrideMutex);
    localeOverride = std::move(locale);
}

std::string currencyUSD(double value) {
    UErrorCode status = U_ZERO_ERROR;
    icu::CurrencyUnit usd(u"USD", status);
    const auto& formatter =
        numberFormatter("usd", systemLocale(), icu::number::NumberFormatter::with().unit(usd));
    return formatNumber(formatter, std::isfinite(value) ? value : 0.0);
}

std::string compactTokens(std::int64_t value, std::string_view locale) {
    const auto& formatter =
        numberFormatter("compact", std::string(locale),
                        icu::number::NumberFormatter::with().notation(icu::number::Notation::compactShort()));
    return formatInteger(formatter, value);
}

std::string groupedInteger(std::int64_t value) {
    const auto& formatter = numberFormatter("integer", systemLocale(), icu::number::NumberFormatter::with());
    return formatInteger(formatter, value);
}

std::string percentOneDecimal(double fraction) {
    const auto& formatter = numberFormatter("percent1", systemLocale(),
                                            icu::number::NumberFormatter::with()
                                                .unit(icu::NoUnit::percent())
                                                .scale(icu::number::Scale::powerOfTen(2))
                                                .precision(icu::number::Precision::fixedFraction(1)));
    return formatNumber(formatter, std::isfinite(fraction) ? fraction : 0.0);
}

std::string wholePercent(double fraction) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f%%", std::isfinite(fraction) ? fraction * 100 : 0.0);
    return buffer;
}

std::string dateWithSkeleton(Instant time, std::string_view skeleton) {
    // The host zone is read at each call: TZ may change while we run (tests
    // do), and ICU's default zone is fixed at its first use.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString zoneId;
    zone->getID(zoneId);
    const std::string locale = systemLocale();
    const std::string key = locale + "|" + std::string(skeleton) + "|" + utf8(zoneId);
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
    auto found = cache.find(key);
    if (found == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icu = icuLocale(locale);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icu, status));
        if (U_FAILURE(status)) {
            return {};
        }
        const auto skeletonText = icu::UnicodeString::fromUTF8(
            icu::StringPiece(skeleton.data(), static_cast<std::int32_t>(skeleton.size())));
        const auto pattern = generator->getBestPattern(skeletonText, status);
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icu, status);
        if (U_FAILURE(status)) {
            return {};
        }
        format->adoptTimeZone(zone.release());
        found = cache.emplace(key, std::move(format)).first;
    }
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString out;
    found->second->format(static_cast<UDate>(millis), out);
    return utf8(out);
}

std::string relativeTime(Instant time, Instant now, Language language) {
    using namespace std::chrono;
    const double seconds = duration_cast<duration<double>>(time - now).count();
    const double magnitude = std::fabs(seconds);
    struct Step {
        double limit;
        double size;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {60, 1, UDAT_REL_UNIT_SECOND},
        {3600, 60, UDAT_REL_UNIT_MINUTE},
        {86400, 3600, UDAT_REL_UNIT_HOUR},
        {7 * 86400.0, 86400, UDAT_REL_UNIT_DAY},
        {30 * 86400.0, 7 * 86400.0, UDAT_REL_UNIT_WEEK},
        {365 * 86400.0, 30 * 86400.0, UDAT_REL_UNIT_MONTH},
    };
    double count = std::trunc(magnitude / (365 * 86400.0));
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_YEAR;
    for (const auto& step : steps) {
        if (magnitude < step.limit) {
            count = std::trunc(magnitude / step.size);
            unit = step.unit;
            break;
        }
    }
    // One formatter per language: making one costs more than a row's drawing.
    thread_local std::map<Language, std::unique_ptr<icu::RelativeDateTimeFormatter>> formatters;
    auto& formatter = formatters[language];
    UErrorCode status = U_ZERO_ERROR;
    if (!formatter) {
        const icu::Locale locale = icuLocale(language == Language::simplifiedChinese ? "zh_Hans" : "en");
        formatter = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_SHORT,
                                                                     UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) {
            formatter.reset();
            return {};
        }
    }
    icu::UnicodeString out;
    formatter->formatNumeric(seconds < 0 ? -count : count, unit, out, status);
    return U_SUCCESS(status) ? utf8(out) : std::string();
}

std::string describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace tb::BrowsingFormat
