/*
 * Builds the settings windows' user texts in English or Simplified Chinese according to the active
 * language. relativeTime creates a fresh ICU formatter for zh_Hans or en on each call and returns
 * an empty string on any ICU failure. The message helpers join the picked prefix with UTF-8 text
 * from the caller.
 */
#include "features/settings/SettingsTexts.h"

#include "core/l10n/Language.h"

#include <cmath>
#include <memory>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace tb::SettingsTexts {

QString pick(const char* english, const char* chinese) {
    return QString::fromUtf8(ActiveLanguage::get() == Language::simplifiedChinese ? chinese : english);
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString relativeTime(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    const bool chinese = ActiveLanguage::get() == Language::simplifiedChinese;
    const icu::Locale locale(chinese ? "zh_Hans" : "en");
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status)) {
        return {};
    }
    // The largest unit that fits, as the system's relative formatter does.
    const double seconds = std::chrono::duration<double>(date - now).count();
    const double magnitude = std::fabs(seconds);
    icu::UnicodeString text;
    // Anything under one second either way is shown as "now", with no number.
    if (magnitude < 1) {
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
        std::string utf8;
        text.toUTF8String(utf8);
        return U_FAILURE(status) ? QString() : fromUtf8(utf8);
    }
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Largest first, so the first unit that fits wins; a month counts as 30 days and a year as
    // 365.
    static constexpr Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double value = seconds;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& candidate : units) {
        if (magnitude >= candidate.seconds) {
            value = seconds / candidate.seconds;
            unit = candidate.unit;
            break;
        }
    }
    // Truncation toward zero keeps the sign: -90 s becomes -1.5 minutes and then -1, "1 min. ago";
    // +125 s becomes about 2.08 and then 2, "in 2 min.".
    value = std::trunc(value);
    formatter.formatNumeric(value, unit, text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return fromUtf8(utf8);
}

QString launchAtLoginFailed(const std::string& reason) {
    return pick("Could not register the login item: ", "无法注册登录项：") + fromUtf8(reason);
}

// The sentence and its final full stop are each picked separately, so the path sits between two
// parts in the same language.
QString settingsWereReset(const std::string& keptAs) {
    return pick("Your settings could not be read and were reset to their defaults. The old file was kept as ",
                "无法读取你的设置，已恢复为默认值。原文件保存为 ") +
           fromUtf8(keptAs) + pick(".", "。");
}

} // namespace tb::SettingsTexts
