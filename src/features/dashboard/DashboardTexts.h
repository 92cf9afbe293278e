#pragma once

#include "core/l10n/Language.h"

#include <string>

namespace tb {

// An inline English and Simplified Chinese pair, chosen by the active
// language at the moment the text is built.
inline std::string pickText(const char* english, const char* chinese) {
    return ActiveLanguage::get() == Language::simplifiedChinese ? chinese : english;
}

inline bool activeLanguageIsChinese() {
    return ActiveLanguage::get() == Language::simplifiedChinese;
}

} // namespace tb
