#pragma once

#include "core/l10n/Language.h"

#include <QString>
#include <string>

namespace tb {

// One short interface text in both languages, chosen when it is read.
struct LocalizedText {
    const char* en;
    const char* zh;

    std::string in(Language language) const { return language == Language::simplifiedChinese ? zh : en; }
    std::string get() const { return in(ActiveLanguage::get()); }
    QString q() const { return QString::fromUtf8(get()); }
};

inline QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace tb
