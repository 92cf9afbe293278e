/*
 * Binds the shared Formatters to the system locale, with a mutex-guarded override that tests set
 * to pin the locale. Compact token counts and relative times take their locale or language from
 * the caller instead.
 */
#include "features/sessions/BrowsingFormat.h"

#include "features/shared/Formatters.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <QLocale>

namespace tb::BrowsingFormat {
namespace {

std::mutex overrideMutex;
std::optional<std::string> localeOverride;

} // namespace

std::string systemLocale() {
    {
        // Only the override read is locked; the QLocale query runs outside the lock.
        std::lock_guard lock(overrideMutex);
        if (localeOverride) {
            return *localeOverride;
        }
    }
    return Formatters::normalisedLocale(QLocale::system().name().toStdString());
}

void setSystemLocaleForTesting(std::optional<std::string> locale) {
    std::lock_guard lock(overrideMutex);
    localeOverride = std::move(locale);
}

std::string currencyUSD(double value) {
    return Formatters::currencyUSD(value, systemLocale());
}

std::string compactTokens(std::int64_t value, std::string_view locale) {
    return Formatters::compactInteger(value, locale);
}

std::string groupedInteger(std::int64_t value) {
    return Formatters::groupedInteger(value, systemLocale());
}

std::string percentOneDecimal(double fraction) {
    return Formatters::percentOneDigit(fraction, systemLocale());
}

std::string wholePercent(double fraction) {
    char buffer[64];
    // Non-finite input prints 0% rather than nan or inf; 0.456 gives 46% through printf's
    // rounding.
    std::snprintf(buffer, sizeof buffer, "%.0f%%", std::isfinite(fraction) ? fraction * 100 : 0.0);
    return buffer;
}

std::string dateWithSkeleton(Instant time, std::string_view skeleton) {
    return Formatters::skeletonDate(time, skeleton, systemLocale());
}

std::string relativeTime(Instant time, Instant now, Language language) {
    return Formatters::relativeShort(time, now, language);
}

std::string describeFailure(const std::exception_ptr& failure) {
    try {
        // Rethrowing is the way to reach the exception inside an exception_ptr; anything not
        // derived from std::exception gets a fixed English text. The pointer must hold a failure,
        // since rethrowing a null exception_ptr is undefined.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace tb::BrowsingFormat
