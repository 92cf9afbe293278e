/*
 * Formats a point in time as a short ICU time of day in the locale of the given or active
 * language, using the host time zone detected at each call.
 */
#include "core/l10n/TimeOfDay.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tb::TimeOfDay {

std::string shortTime(std::chrono::system_clock::time_point time, Language language) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(
        icu::DateFormat::kShort, icu::Locale(language == Language::simplifiedChinese ? "zh-Hans" : "en")));
    // A formatter ICU could not create gives an empty text rather than a failure.
    if (!format) {
        return {};
    }
    // The zone is read afresh: ICU keeps the one it saw first as its default.
    format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch.
    format->format(static_cast<UDate>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count()),
                   text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string shortTime(std::chrono::system_clock::time_point time) {
    return shortTime(time, ActiveLanguage::get());
}

} // namespace tb::TimeOfDay
