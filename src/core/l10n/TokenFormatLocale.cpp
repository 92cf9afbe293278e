/*
 * Picks the locale for compact figures: the "english" token-unit setting forces "en_US", and any
 * other value follows the language passed in or read once.
 */
#include "core/l10n/TokenFormatLocale.h"

#include "core/env/SettingsDomain.h"

namespace tb {

std::string tokenFormatLocaleNonisolated(const SettingsDomain& domain) {
    return tokenFormatLocaleNonisolated(domain, ActiveLanguage::get());
}

std::string tokenFormatLocaleNonisolated(const SettingsDomain& domain, Language language) {
    if (domain.stringValue("settings.tokenUnitLanguage") == "english") {
        return "en_US";
    }
    return language == Language::simplifiedChinese ? "zh-Hans" : "en";
}

} // namespace tb
