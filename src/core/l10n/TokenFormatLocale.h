#pragma once

#include "core/l10n/Language.h"

#include <string>

namespace tb {

class SettingsDomain;

// The locale that formats token counts and other compact figures, for code
// off the GUI thread: "en_US" when "settings.tokenUnitLanguage" is "english",
// else "en" or "zh-Hans" after the active language.
std::string tokenFormatLocaleNonisolated(const SettingsDomain& domain);

// The same rule for a language the caller has already read, so one text never
// mixes two readings of the active language.
std::string tokenFormatLocaleNonisolated(const SettingsDomain& domain, Language language);

} // namespace tb
