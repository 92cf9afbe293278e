/*
 * Reports whether the shared theme is dark and the system locale's language code for the notes
 * page.
 */
#include "features/updater/UpdateAppearance.h"

#include "features/shared/Theme.h"

#include <QLocale>

namespace tb {

namespace UpdateAppearance {

bool isDark() {
    return Theme::shared().dark();
}

std::string pageLocale() {
    const QLocale locale = QLocale::system();
    // These two have no language code, so "en" is used.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        return "en";
    }
    const QString code = QLocale::languageToCode(locale.language());
    return code.isEmpty() ? "en" : code.toStdString();
}

} // namespace UpdateAppearance

} // namespace tb
